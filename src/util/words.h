// Words on input lines, comment lines and messages.
//
// Every input file is read as lines of a fixed length (200 characters unless
// a reader says otherwise: shorter lines are padded with blanks, longer ones
// cut with a warning when the cut holds more than blanks) that are split
// into words by UGETWORD.  Positions are 1-based, as in the input
// descriptions: the word of a call is line[start-1 .. stop-1].
// Packages do not call UGETWORD on their lines: they read them through
// WordReader, which knows the file and line of what it reads and names them
// when a word is not the number asked for, and find their units with
// input_unit.
#pragma once

#include <limits>
#include <string>
#include <string_view>

#include "util/stop.h"

namespace pel {

// The magnitude of a signed number read from a file whose sign is a flag (a
// unit, a print code, a count): |v|, the largest integer standing in for
// the most negative one, which has no positive twin.
inline int code_magnitude(int v) {
  return v == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : (v < 0 ? -v : v);
}

class Unit;

inline constexpr std::size_t kLineLength = 200;
// A length for read_line_fixed and USKIPCOMMENTS: the whole line, nothing
// cut, padded with blanks to at least kLineLength and one blank past its end
// (so the word after the last is the blank end word).
inline constexpr std::size_t kWholeLine = 0;

// UGETWORD conversion codes.
inline constexpr int kWordLocate = 0;
inline constexpr int kWordUpper = 1;
inline constexpr int kWordInt = 2;
inline constexpr int kWordReal = 3;

// Find the next word of `line` from position `col`.  Separators are blank,
// comma and tab; a word in apostrophes may hold them.  At the end of the line
// the word is the blank at position L (start = stop = L), which converts to 0.
// Code 1 upper-cases the word in the line; code 2 converts it to `n`, code 3 to
// `r`.  A conversion failure writes the message to listing unit `iout` (the
// screen when 0) and stops the run; with `iout` < 0 it sets n = 0, r = 0 and
// the last character of the line to 'E' and returns.  `in` names the input
// unit in the message.
void UGETWORD(std::string& line, int& col, int& start, int& stop, int code, int& n, float& r, int iout, int in);
// The same with a double-precision real result.
void UGETWORD(std::string& line, int& col, int& start, int& stop, int code, int& n, double& r, int iout, int in);

// The words of one input line read from a unit, which knows where the line
// stands (the unit's file and the number of the line last read from it when
// the reader is made).  Every input line that packages split into words goes
// through this reader.  A word that is not the number asked for stops the run
// with the word parser's text, followed by a line naming the file and line.
class WordReader {
 public:
  // Over `line`, read from unit `in`; messages go to listing unit `iout` (the
  // screen when it is not open).  The line is referenced, not copied: it must
  // outlive the reader, and upper-casing changes it.
  WordReader(std::string& line, int in, int iout);
  // Over `line` whose place is given (a line not read from a unit).
  WordReader(std::string& line, InputPlace where, int in, int iout);

  // Next word as written (code 0) or upper-cased in the line (code 1); empty
  // at the end of the line.
  std::string_view next(bool upper = false);
  std::string_view next_upper() { return next(true); }
  // Whether the next word, upper-cased in the line, is `keyword` (given in
  // upper case): taken when it is, else the reader stays where it was.
  [[nodiscard]] bool take_keyword(std::string_view keyword);
  int next_int();        // stops the run on a word that is not an integer
  float next_real();     // stops the run on a word that is not a real number
  double next_real8();
  // Silent integer: 0 for a word that is not an integer; `word` receives the
  // word as written.
  int next_int_silent(std::string_view* word = nullptr);
  // Silent real: 0 for a word that is not a real number.
  float next_real_silent(std::string_view* word = nullptr);
  // Whether the last word converted (next_int_silent, next_real_silent) was a number.
  bool last_ok() const { return ok_; }
  // Whether a word is left on the line (a quoted empty word counts as none);
  // the reader stays where it is.
  [[nodiscard]] bool has_word();

  // Where the line stands and the last word found.
  const InputPlace& place() const { return place_; }
  std::string_view last_word() const;
  std::string& line() { return line_; }
  int column() const { return col_; }
  void set_column(int col) { col_ = col; }
  int word_start() const { return start_; }
  int word_stop() const { return stop_; }

 private:
  // The next word as a real of type R (float or double), or the stop.
  template <class R>
  R checked_real();

  std::string& line_;
  int in_, iout_;
  InputPlace place_;
  int col_ = 1, start_ = 0, stop_ = 0;
  bool ok_ = true;
};

// The number that one word already taken from a line stands for, without a
// message: false, with 0, when the word is empty or not a number of the kind
// (a word from a table, or the part of a word after a keyword).
[[nodiscard]] bool word_int(std::string_view word, int& n);
[[nodiscard]] bool word_real(std::string_view word, double& r);

// The open unit `number`, which the record at `from` names for `purpose`
// (the input file of a package, an EXTERNAL array ...); a unit that is not
// open stops the run with the one message for it:
//     model.bcf:4: unit 44 (EXTERNAL array TRANSMIS. ALONG ROWS) is not open
// A place with no file (a package unit given by the name file) names the
// purpose alone.
Unit& input_unit(int number, const InputPlace& from, std::string_view purpose);

// The text of the word found by the last UGETWORD call (empty at end of line).
inline std::string_view word_text(const std::string& line, int start, int stop) {
  if (start >= static_cast<int>(line.size()) && start == stop) return {};
  return std::string_view(line).substr(static_cast<std::size_t>(start - 1),
                                       static_cast<std::size_t>(stop - start + 1));
}

// Read the next line of `u` into `line`: its first `length` columns, padded
// with blanks, and one blank past them (the end position of the word
// parser, so the last column is read too); false at end of file.  A longer
// line is cut after column `length`, with a warning naming the file, the
// line and the column when the part cut off holds more than blanks (a
// comment line, "#" first, is cut silently; see warn_cut_line).
// kWholeLine: nothing cut.
bool read_line_fixed(Unit& u, std::string& line, std::size_t length = kLineLength);

// The warning of read_line_fixed for `line`, the last line read from `u`,
// when it is cut after column `length` and the part cut off holds more than
// blanks (nothing for a "#" line), for a reader that cuts its lines itself.
// The first cut line of a reading of a file is named in the listing file and
// on the screen, the further ones in the listing file only.
void warn_cut_line(const Unit& u, std::string_view line, std::size_t length);

// Pass over the lines that start with "#" (echoing each to listing unit
// `iout` as 1X,A without trailing blanks when iout > 0) and return with the
// first other line in `line` (cut or padded to `length`; 0 keeps it whole).  End of file stops
// the run with a message naming the file.
void USKIPCOMMENTS(int in, int iout, std::string& line, std::size_t length = kLineLength);

// Upper-case the letters a-z of `text` in place.
void USTRUPPER(std::string& text);

// A blank line, then 1X,A,A with both texts, to listing unit `iout`.
void UMESSAGE(std::string_view first, std::string_view second, int iout);

// `text` with the letters a-z upper-cased, as a copy.
std::string upper_case(std::string_view text);

// Whether `s` holds nothing but blanks (or nothing at all).
inline bool is_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }
// Trailing blanks removed.
std::string_view rtrim(std::string_view s);
// Leading and trailing blanks removed (a right-aligned label as it reads in
// a message).
std::string_view trim(std::string_view s);
// Blank-padded or cut to exactly `width` characters (fixed-width texts and
// 16-character labels).
std::string fixed_width(std::string_view s, std::size_t width);
// The same into `out`, reusing its storage: no allocation once `out` has
// held `width` characters (a table's names rewritten every step).
void assign_fixed_width(std::string& out, std::string_view s, std::size_t width);

// A value as it stands in a message: the shortest natural form with at most
// `digits` significant digits (C "%.*g": 7 suits single-precision input
// values, 9 shows every digit of one).
std::string value_text(double v, int digits = 7);

// A cell as a message names it: "layer K, row I, column J".
std::string cell_text(int layer, int row, int column);

}  // namespace pel
