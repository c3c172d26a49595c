// The stop path: message, flush and close every unit, unwind to the entry.
#include "util/stop.h"

#include <cstdio>

#include "util/fformat.h"
#include "util/units.h"

namespace pel {
namespace {

// Error text written to the listing by the helpers since the run started
// (a run stops once, so it is never cleared but by a new run in tests).
std::string& kept() {
  static std::string text;
  return text;
}

void keep_and_write(Unit& out, const std::string& text) {
  keep_error_text(text);
  fwrite_unit(out, text);
}

}  // namespace

InputPlace place_of(const Unit& u) {
  InputPlace p{u.path(), 0};
  if (u.number() != 0 && !u.is_binary() && u.can_read()) p.line = u.line_number();
  return p;
}

std::string place_text(const InputPlace& p) {
  std::string s = p.file.empty() ? std::string("(input)") : p.file;
  if (p.line > 0) s += ":" + std::to_string(p.line);
  return s;
}

std::string input_message(const InputPlace& p, std::string_view expected, std::string_view value) {
  std::string s = place_text(p);
  s += ": ";
  s.append(expected);
  if (!value.empty()) {
    s += ", got ";
    s.append(value);
  }
  return s;
}

std::string quoted_text(std::string_view text) {
  std::string s = "\"";
  s.append(text);
  s += '"';
  return s;
}

void keep_error_text(std::string_view text) {
  std::string& k = kept();
  k.append(text);
  if (!k.empty() && k.back() != '\n') k.push_back('\n');
}

void USTOPMSG(std::string_view message, int status) {
  Unit& con = units().console();
  const bool blank = message.find_first_not_of(' ') == std::string_view::npos;
  std::string line;
  if (!blank) {
    line = " ";
    line.append(message);
    con.write_line(line);
  }
  con.flush();
  std::string listing_path;
  if (Unit* lst = units().get(units().listing_unit())) listing_path = lst->path();
  // A file whose last data did not reach it turns even a normal end into a
  // failed one: the text is on the listing file (unless that failed) and on
  // both screens.
  const std::string close_error = units().close_every_unit();
  if (!close_error.empty()) {
    if (status == kExitNormal) status = kExitInputError;
    const std::string l = " " + close_error;
    con.write_line(l);
    con.flush();
    keep_error_text(l);
  }
  if (status != kExitNormal) {
    std::string err = kept();
    // the screen message too, when no helper kept it already
    if (!blank && err.find(line) == std::string::npos) err = line + "\n" + err;
    if (!listing_path.empty()) err += " See the listing file: " + listing_path + "\n";
    if (!err.empty()) {
      std::fwrite(err.data(), 1, err.size(), stderr);
      std::fflush(stderr);
    }
  }
  kept().clear();
  throw RunStop{status, std::string(message)};
}

void stop_with_message(Unit& out, std::string_view message, int status) {
  keep_and_write(out, fstr("1X,A", message));
  USTOPMSG(" ", status);
}

void stop_with_spaced_message(Unit& out, std::string_view message, int status) {
  keep_and_write(out, fstr("1X,/,1X,A", message));
  USTOPMSG(" ", status);
}

void stop_with_listing_message(std::string_view message, int status) {
  stop_with_message(units().listing(), message, status);
}

void stop_with_text(Unit& out, std::string_view text, int status) {
  std::string t(text);
  if (!t.empty() && t.back() != '\n') t.push_back('\n');
  keep_and_write(out, t);
  USTOPMSG(" ", status);
}

void stop_with_message_at(Unit& out, std::string_view message, const InputPlace& where, int status) {
  keep_and_write(out, fstr("1X,A,/,1X,A", message, " at " + place_text(where)));
  USTOPMSG(" ", status);
}

void stop_input(const InputPlace& where, std::string_view expected, std::string_view value, int status) {
  stop_with_message(units().listing(), input_message(where, expected, value), status);
}

}  // namespace pel
