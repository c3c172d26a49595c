// Word parser, comment lines and the two message routines.
#include "util/words.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <vector>

#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {
namespace {

bool is_separator(char c) { return c == ' ' || c == ',' || c == '\t'; }

// Locate the word (steps 1-5); returns false when the word is empty.
void locate(std::string& line, int& col, int& start, int& stop) {
  if (line.empty()) line = " ";
  const int L = static_cast<int>(line.size());
  line[L - 1] = ' ';
  if (col < 1 || col > L - 1) {
    start = stop = L;
    return;
  }
  int i = col;
  while (i <= L - 1 && is_separator(line[i - 1])) ++i;
  if (i > L - 1) {
    start = stop = L;
    col = L;
    return;
  }
  if (line[i - 1] == '\'') {
    int j = i + 1;
    while (j <= L - 1 && line[j - 1] != '\'') ++j;
    if (j > L - 1) j = L;
    if (j == i + 1) {
      start = stop = L;
    } else {
      start = i + 1;
      stop = j - 1;
    }
    col = j + 1;
    return;
  }
  int j = i + 1;
  while (j <= L - 1 && !is_separator(line[j - 1])) ++j;
  if (j > L - 1) j = L;
  start = i;
  stop = j - 1;
  col = j + 1;
}

// The word parser's text for a word that is not the number asked for, then,
// where the place is known, a line naming the file and line.
[[noreturn]] void conversion_failure(const std::string& line, int start, int stop, int code, int iout, int in,
                                     const InputPlace& where) {
  const std::string_view word = std::string_view(line).substr(start - 1, stop - start + 1);
  const char* kind = code == kWordInt ? "AN INTEGER" : "A REAL NUMBER";
  // The line as read: a line read past its columns ends in the parser's own
  // blank end position, which is not shown.
  std::string_view shown = line;
  if (shown.size() > kLineLength) shown.remove_suffix(1);
  std::string text =
      in > 0 ? fstr("1X,/,1X,\"FILE UNIT \",I4,\" : ERROR CONVERTING \"\"\",A,\"\"\" TO \",A,\" IN LINE:\",/,1X,A", in, word,
                    kind, shown)
             : fstr("1X,/,1X,\"KEYBOARD INPUT : ERROR CONVERTING \"\"\",A,\"\"\" TO \",A,\" IN LINE:\",/,1X,A", word, kind,
                    shown);
  if (!where.file.empty()) text += fstr("1X,A", " at " + place_text(where));
  stop_with_text(units().output_or_console(iout), text);
}

// Locate the word and convert it under `code`; false when the conversion
// failed (n and r are then left as they were).
template <class Real>
bool getword(std::string& line, int& col, int& start, int& stop, int code, int& n, Real& r) {
  locate(line, col, start, stop);
  const int L = static_cast<int>(line.size());
  const bool empty = start == L && stop == L;
  if (code == kWordUpper) {
    if (!empty)
      for (int k = start; k <= stop; ++k) {
        char& c = line[k - 1];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
    return true;
  }
  if (code != kWordInt && code != kWordReal) return true;
  const std::string_view word = std::string_view(line).substr(start - 1, stop - start + 1);
  if (word.size() > 30) return false;
  // The plain short forms exactly in a few operations (the bits of the
  // field conversion), every other form by the field conversion.
  if (code == kWordInt) {
    std::int32_t v = 0;
    if (!plain_integer(word, v) && !parse_int_field(word, v)) return false;
    n = v;
  } else {
    Real v = 0;
    if (!plain_decimal(word, v) && !parse_real_field(word, v)) return false;
    r = v;
  }
  return true;
}

InputPlace unit_place(int in) {
  if (in <= 0) return {};
  const Unit* u = units().get(in);
  return u ? place_of(*u) : InputPlace{};
}

template <class Real>
void ugetword(std::string& line, int& col, int& start, int& stop, int code, int& n, Real& r, int iout, int in) {
  if (getword(line, col, start, stop, code, n, r)) return;
  if (iout < 0) {
    n = 0;
    r = 0;
    line[line.size() - 1] = 'E';
    return;
  }
  conversion_failure(line, start, stop, code, iout, in, unit_place(in));
}

}  // namespace

void UGETWORD(std::string& line, int& col, int& start, int& stop, int code, int& n, float& r, int iout, int in) {
  ugetword(line, col, start, stop, code, n, r, iout, in);
}
void UGETWORD(std::string& line, int& col, int& start, int& stop, int code, int& n, double& r, int iout, int in) {
  ugetword(line, col, start, stop, code, n, r, iout, in);
}

// ---- word reader ----------------------------------------------------------------

WordReader::WordReader(std::string& line, int in, int iout)
    : line_(line), in_(in), iout_(iout), place_(unit_place(in)) {}

WordReader::WordReader(std::string& line, InputPlace where, int in, int iout)
    : line_(line), in_(in), iout_(iout), place_(std::move(where)) {}

std::string_view WordReader::next(bool upper) {
  int n = 0;
  float r = 0;
  getword(line_, col_, start_, stop_, upper ? kWordUpper : kWordLocate, n, r);
  return word_text(line_, start_, stop_);
}

int WordReader::next_int() {
  int n = 0;
  float r = 0;
  if (!getword(line_, col_, start_, stop_, kWordInt, n, r))
    conversion_failure(line_, start_, stop_, kWordInt, iout_, in_, place_);
  return n;
}

template <class R>
R WordReader::checked_real() {
  int n = 0;
  R r = 0;
  if (!getword(line_, col_, start_, stop_, kWordReal, n, r))
    conversion_failure(line_, start_, stop_, kWordReal, iout_, in_, place_);
  return r;
}

float WordReader::next_real() { return checked_real<float>(); }
double WordReader::next_real8() { return checked_real<double>(); }

int WordReader::next_int_silent(std::string_view* word) {
  int n = 0;
  float r = 0;
  ok_ = getword(line_, col_, start_, stop_, kWordInt, n, r);
  if (!ok_) n = 0;
  if (word) *word = word_text(line_, start_, stop_);
  return n;
}

float WordReader::next_real_silent(std::string_view* word) {
  int n = 0;
  float r = 0;
  ok_ = getword(line_, col_, start_, stop_, kWordReal, n, r);
  if (!ok_) r = 0;
  if (word) *word = word_text(line_, start_, stop_);
  return r;
}

bool WordReader::take_keyword(std::string_view keyword) {
  const int col = col_;
  if (next_upper() == keyword) return true;
  col_ = col;
  return false;
}

bool WordReader::has_word() {
  int col = col_, start = 0, stop = 0;
  locate(line_, col, start, stop);
  const int L = static_cast<int>(line_.size());
  return !(start == L && stop == L);
}

std::string_view WordReader::last_word() const { return word_text(line_, start_, stop_); }

namespace {
// The word alone on a line of blanks, converted under `code`.
template <class Real>
bool lone_word(std::string_view word, int code, int& n, Real& r) {
  n = 0;
  r = 0;
  if (word.empty()) return false;
  std::string probe = std::string(word) + std::string(kLineLength, ' ');
  int col = 1, start = 0, stop = 0;
  if (getword(probe, col, start, stop, code, n, r)) return true;
  n = 0;
  r = 0;
  return false;
}
}  // namespace

bool word_int(std::string_view word, int& n) {
  float r = 0;
  return lone_word(word, kWordInt, n, r);
}

bool word_real(std::string_view word, double& r) {
  int n = 0;
  return lone_word(word, kWordReal, n, r);
}

Unit& input_unit(int number, const InputPlace& from, std::string_view purpose) {
  Unit* u = number > 0 ? units().get(number) : nullptr;
  if (u) { u->claim(FileUse::Input, purpose, from); return *u; }
  std::string what = "unit " + std::to_string(number);
  if (!purpose.empty()) {
    what += " (";
    what.append(purpose);
    what += ")";
  }
  what += " is not open";
  if (from.file.empty()) stop_with_listing_message(what);
  stop_input(from, what);
}

namespace {

// The cut lines warned of, per open file: the first in full (listing and
// screen), the further ones of the same reading in the listing only, so a
// stored model whose every line runs past the columns says so once on the
// screen and yet loses no value in silence.  A file is known by its unit
// and its path.  The last cut line named read again (a reader that goes
// back a line) is not named twice; a cut line before it, or a different one
// at its place, means the file was opened or rewound anew, and is warned of
// in full again.
struct CutFile {
  const Unit* unit = nullptr;
  std::string path;
  long last = 0;           // line number of the last cut line named
  std::size_t text = 0;    // and the hash of its text
};
std::vector<CutFile>& cut_files() {
  static std::vector<CutFile> files;
  return files;
}

}  // namespace

void warn_cut_line(const Unit& u, std::string_view line, std::size_t length) {
  if (line.size() <= length || line.front() == '#') return;
  const std::size_t first = line.find_first_not_of(" \t", length);
  if (first == std::string_view::npos) return;
  constexpr std::size_t kShown = 40;
  std::string_view rest = rtrim(line.substr(first));
  std::string shown(rest.substr(0, kShown));
  if (rest.size() > kShown) shown += "...";
  std::string text = "a line is read to column " + std::to_string(length) + ": the text from column " +
                     std::to_string(first + 1) + " on is not read, got " + quoted_text(shown);
  const InputPlace at = place_of(u);
  std::error_code ec;
  const std::string path = u.path().empty() ? std::string() : std::filesystem::absolute(u.path(), ec).string();
  std::vector<CutFile>& files = cut_files();
  const std::size_t hash = std::hash<std::string_view>{}(line);
  auto f = std::find_if(files.begin(), files.end(), [&](const CutFile& c) { return c.unit == &u && c.path == path; });
  if (f != files.end() && at.line > 0 && at.line == f->last && hash == f->text) return;
  if (f != files.end() && at.line > f->last) {
    f->last = at.line;
    f->text = hash;
    units().listing().write_line(" WARNING: " + input_message(at, text));
    return;
  }
  if (f == files.end()) f = files.insert(files.end(), CutFile{&u, path, 0, 0});
  f->last = at.line;
  f->text = hash;
  warn_input(units().listing(), at,
             text + " (further lines of this file cut so are named in the listing file only)");
}

bool read_line_fixed(Unit& u, std::string& line, std::size_t length) {
  if (!u.read_line(line)) return false;
  if (length == kWholeLine) {
    line.resize(std::max(kLineLength, rtrim(line).size() + 1), ' ');
    return true;
  }
  warn_cut_line(u, line, length);
  // One blank past the last column read: the word parser takes the last
  // position of its line as the end of the line, so column `length` keeps
  // its character.
  line.resize(length, ' ');
  line.push_back(' ');
  return true;
}

void USKIPCOMMENTS(int in, int iout, std::string& line, std::size_t length) {
  Unit* u = &input_unit(in, {}, "input file");
  for (;;) {
    if (!read_line_fixed(*u, line, length))
      stop_input(place_of(*u), "a data line after the comment lines expected", kEndOfFile);
    if (line[0] != '#') return;
    if (iout > 0)
      if (Unit* out = units().get(iout)) out->write_line(" " + std::string(rtrim(line)));
  }
}

void USTRUPPER(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

std::string upper_case(std::string_view text) {
  std::string u(text);
  USTRUPPER(u);
  return u;
}

void UMESSAGE(std::string_view first, std::string_view second, int iout) {
  Unit& dst = units().output_or_console(iout);
  dst.write_line("");
  std::string s = " ";
  s.append(first);
  s.append(second);
  dst.write_line(s);
}

std::string_view rtrim(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

std::string_view trim(std::string_view s) {
  s = rtrim(s);
  const std::size_t b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string_view{} : s.substr(b);
}

std::string fixed_width(std::string_view s, std::size_t width) {
  std::string out;
  assign_fixed_width(out, s, width);
  return out;
}

void assign_fixed_width(std::string& out, std::string_view s, std::size_t width) {
  out.assign(s.substr(0, std::min(s.size(), width)));
  out.resize(width, ' ');
}

std::string value_text(double v, int digits) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

std::string cell_text(int layer, int row, int column) {
  return "layer " + std::to_string(layer) + ", row " + std::to_string(row) + ", column " + std::to_string(column);
}

}  // namespace pel
