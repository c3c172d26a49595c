// The stop path: message, flush and close every unit, unwind to the entry.
#include "util/stop.h"

#include <sys/stat.h>
#include <unistd.h>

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

// Lines of a stop's error text written to standard output by a routine
// itself (show_error_text), kept so that standard error, when it is the same
// screen, leaves them out.
std::vector<std::string>& shown_lines() {
  static std::vector<std::string> lines;
  return lines;
}

// Whether standard output and standard error are one screen: one file (both
// streams sent to one file or pipe, or one terminal, as in a terminal window,
// under `script` or in a terminal multiplexer), or one terminal device
// reached through two paths.  What was written to the one is then on the
// screen already and is not repeated on the other.
bool one_screen() {
  struct stat out {}, err {};
  if (::fstat(1, &out) != 0 || ::fstat(2, &err) != 0) return false;
  if (out.st_dev == err.st_dev && out.st_ino == err.st_ino) return true;
  return S_ISCHR(out.st_mode) && S_ISCHR(err.st_mode) && out.st_rdev == err.st_rdev && ::isatty(1) == 1 &&
         ::isatty(2) == 1;
}

// The kept text for standard error; pieces already on standard output are
// left out when both streams reach one screen.
std::string kept_for_error_stream(bool skip_console) {
  std::string s;
  for (const KeptPiece& p : kept())
    if (!(skip_console && p.on_console)) s += p.text;
  return s;
}

// Whether a line of `text` is `line`, or begins with it: the message in a
// fuller form ("... DOMINANT" in "... DOMINANT.  CHECK INPUT FILES.").
bool starts_a_line(const std::string& text, const std::string& line) {
  for (std::size_t a = 0; a < text.size();) {
    if (text.compare(a, line.size(), line) == 0) return true;
    const std::size_t b = text.find('\n', a);
    if (b == std::string::npos) break;
    a = b + 1;
  }
  return false;
}

// Whether a kept piece that is on standard output already holds `line` as
// one of its lines.
bool on_console_already(const std::string& line) {
  for (const KeptPiece& p : kept()) {
    if (!p.on_console) continue;
    for (std::size_t a = 0; a < p.text.size();) {
      std::size_t b = p.text.find('\n', a);
      if (b == std::string::npos) b = p.text.size();
      if (std::string_view(p.text).substr(a, b - a) == line) return true;
      a = b + 1;
    }
  }
  for (const std::string& l : shown_lines())
    if (l == line) return true;
  return false;
}

// `text` without the lines (each once, blank lines kept) that stand in
// `shown`.
std::string without_lines(const std::string& text, std::vector<std::string> shown) {
  std::string s;
  for (std::size_t a = 0; a < text.size();) {
    std::size_t b = text.find('\n', a);
    const bool ended = b != std::string::npos;
    if (!ended) b = text.size();
    const std::string_view line = std::string_view(text).substr(a, b - a);
    bool drop = false;
    if (line.find_first_not_of(' ') != std::string_view::npos)
      for (auto it = shown.begin(); it != shown.end(); ++it)
        if (*it == line) {
          shown.erase(it);
          drop = true;
          break;
        }
    if (!drop) {
      s.append(line);
      if (ended) s.push_back('\n');
    }
    a = b + 1;
  }
  return s;
}

bool is_console(const Unit& out) { return &out == &units().console(); }

std::vector<const StopNote*>& live_notes() {
  static std::vector<const StopNote*> notes;
  return notes;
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

StopNote::StopNote(Text text, const void* data, Text lead) : text_(text), data_(data), lead_(lead) {
  live_notes().push_back(this);
}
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

std::string stop_lead_notes() {
  std::string s;
  for (const StopNote* n : live_notes()) {
    if (!n->lead_) continue;
    std::string t = n->lead_(n->data_);
    if (!t.empty() && t.back() != '\n') t.push_back('\n');
    s += t;
  }
  return s;
}

std::string with_stop_notes(std::string text) {
  std::string more = stop_notes();
  const std::string lead = stop_lead_notes();
  if (more.empty()) return lead + text;
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  return lead + text + more;
}

void keep_error_text(std::string_view text) { keep(text, false); }

void show_on_screen(std::string_view text) {
  std::string t(text);
  if (!t.empty() && t.back() != '\n') t.push_back('\n');
  units().console().write(t);
  for (std::size_t a = 0; a < t.size();) {
    const std::size_t b = t.find('\n', a);
    shown_lines().emplace_back(t, a, b - a);
    a = b + 1;
  }
}

void show_error_text(Unit& out, std::string_view text) {
  std::string t(text);
  if (!t.empty() && t.back() != '\n') t.push_back('\n');
  keep_and_write(out, t);
  if (!is_console(out)) show_on_screen(t);
}

void write_error_text(Unit& out, std::string_view text) { keep_and_write(out, std::string(text)); }

void USTOPMSG(std::string_view message, int status) {
  Unit& con = units().console();
  const bool blank = message.find_first_not_of(' ') == std::string_view::npos;
  const bool same = status != kExitNormal && one_screen();
  std::string line;
  if (!blank) {
    line = " ";
    line.append(message);
    // Once on the screen: not again where the error text shown already
    // holds it, nor where standard error, the same screen, is to write it
    // (or a line that begins with it) among the lines around it.
    const bool on_error_stream = same && starts_a_line(kept_for_error_stream(true), line);
    if (!on_console_already(line) && !on_error_stream) {
      con.write_line(line);
      shown_lines().push_back(line);
    }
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
    std::string err = kept_for_error_stream(same);
    // the screen message too, when no helper kept it already (and it is not
    // on this screen already)
    if (!blank && !same && kept_for_error_stream(false).find(line) == std::string::npos) err = line + "\n" + err;
    if (same) err = without_lines(err, shown_lines());
    if (!listing_path.empty()) err += " See the listing file: " + listing_path + "\n";
    if (!err.empty()) {
      std::fwrite(err.data(), 1, err.size(), stderr);
      std::fflush(stderr);
    }
  }
  kept().clear();
  shown_lines().clear();
  throw RunStop{status, std::string(message)};
}

void stop_with_message(Unit& out, std::string_view message, int status) {
  keep_and_write(out, with_stop_notes(fstr("1X,A", message)));
  USTOPMSG(" ", status);
}

void stop_with_spaced_message(Unit& out, std::string_view message, int status) {
  keep_and_write(out, with_stop_notes(fstr("1X,/,1X,A", message)));
  USTOPMSG(" ", status);
}

void stop_with_listing_message(std::string_view message, int status) {
  stop_with_message(units().listing(), message, status);
}

void stop_with_text(Unit& out, std::string_view text, int status) {
  std::string t(text);
  if (!t.empty() && t.back() != '\n') t.push_back('\n');
  keep_and_write(out, with_stop_notes(std::move(t)));
  USTOPMSG(" ", status);
}

void stop_with_text_at(Unit& out, std::string_view text, const InputPlace& where, int status) {
  std::string t(text);
  if (!t.empty() && t.back() != '\n') t.push_back('\n');
  stop_with_text(out, t + fstr("1X,A", " at " + place_text(where)), status);
}

void stop_with_message_at(Unit& out, std::string_view message, const InputPlace& where, int status) {
  keep_and_write(out, with_stop_notes(fstr("1X,A,/,1X,A", message, " at " + place_text(where))));
  USTOPMSG(" ", status);
}

void stop_input(const InputPlace& where, std::string_view expected, std::string_view value, int status) {
  stop_with_message(units().listing(), input_message(where, expected, value), status);
}

}  // namespace pel
