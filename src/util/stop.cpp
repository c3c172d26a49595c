// The stop path: message, flush and close every unit, unwind to the entry.
#include "util/stop.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "util/fformat.h"
#include "util/units.h"

namespace pel {
namespace {

// Error text written by the helpers since the run started (a run stops
// once, so it is never cleared but by a new run in tests), each piece marked
// when it went to standard output already.
struct KeptPiece {
  std::string text;
  bool on_console;
};
std::vector<KeptPiece>& kept() {
  static std::vector<KeptPiece> pieces;
  return pieces;
}

void keep(std::string_view text, bool on_console) {
  std::string t(text);
  if (!t.empty() && t.back() != '\n') t.push_back('\n');
  if (!t.empty()) kept().push_back({std::move(t), on_console});
}

// Whether standard output and standard error are one file (one terminal, or
// both streams sent to one file): what was written to the one is then on the
// screen already and is not repeated on the other.
bool one_screen() {
  struct stat out {}, err {};
  if (::fstat(1, &out) != 0 || ::fstat(2, &err) != 0) return false;
  return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

// The kept text for standard error; pieces already on standard output are
// left out when both streams reach one screen.
std::string kept_for_error_stream(bool skip_console) {
  std::string s;
  for (const KeptPiece& p : kept())
    if (!(skip_console && p.on_console)) s += p.text;
  return s;
}

bool is_console(const Unit& out) { return &out == &units().console(); }

std::vector<const StopNote*>& live_notes() {
  static std::vector<const StopNote*> notes;
  return notes;
}

// A stop's message with the notes after it.
std::string with_notes(std::string text) {
  std::string more = stop_notes();
  if (more.empty()) return text;
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  return text + more;
}

void keep_and_write(Unit& out, const std::string& text) {
  keep(text, is_console(out));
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

void warn_input(Unit& out, const InputPlace& where, std::string_view text) {
  const std::string line = " WARNING: " + input_message(where, text);
  out.write_line(" ");
  out.write_line(line);
  Unit& con = units().console();
  if (&con != &out) con.write_line(line);
}

std::string quoted_text(std::string_view text) {
  std::string s = "\"";
  s.append(text);
  s += '"';
  return s;
}

StopNote::StopNote(Text text, const void* data) : text_(text), data_(data) { live_notes().push_back(this); }
StopNote::~StopNote() {
  auto& n = live_notes();
  if (!n.empty() && n.back() == this) n.pop_back();
}

std::string stop_notes() {
  std::string s;
  for (const StopNote* n : live_notes()) {
    std::string t = n->text_(n->data_);
    if (!t.empty() && t.back() != '\n') t.push_back('\n');
    s += t;
  }
  return s;
}

void keep_error_text(std::string_view text) { keep(text, false); }

void write_error_text(Unit& out, std::string_view text) { keep_and_write(out, std::string(text)); }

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
    keep(l, true);
  }
  if (status != kExitNormal) {
    const bool same = one_screen();
    std::string err = kept_for_error_stream(same);
    // the screen message too, when no helper kept it already (and it is not
    // on this screen already)
    if (!blank && !same && kept_for_error_stream(false).find(line) == std::string::npos) err = line + "\n" + err;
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
  keep_and_write(out, with_notes(fstr("1X,A", message)));
  USTOPMSG(" ", status);
}

void stop_with_spaced_message(Unit& out, std::string_view message, int status) {
  keep_and_write(out, with_notes(fstr("1X,/,1X,A", message)));
  USTOPMSG(" ", status);
}

void stop_with_listing_message(std::string_view message, int status) {
  stop_with_message(units().listing(), message, status);
}

void stop_with_text(Unit& out, std::string_view text, int status) {
  std::string t(text);
  if (!t.empty() && t.back() != '\n') t.push_back('\n');
  keep_and_write(out, with_notes(std::move(t)));
  USTOPMSG(" ", status);
}

void stop_with_text_at(Unit& out, std::string_view text, const InputPlace& where, int status) {
  std::string t(text);
  if (!t.empty() && t.back() != '\n') t.push_back('\n');
  stop_with_text(out, t + fstr("1X,A", " at " + place_text(where)), status);
}

void stop_with_message_at(Unit& out, std::string_view message, const InputPlace& where, int status) {
  keep_and_write(out, with_notes(fstr("1X,A,/,1X,A", message, " at " + place_text(where))));
  USTOPMSG(" ", status);
}

void stop_input(const InputPlace& where, std::string_view expected, std::string_view value, int status) {
  stop_with_message(units().listing(), input_message(where, expected, value), status);
}

}  // namespace pel
