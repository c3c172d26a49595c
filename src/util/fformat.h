// Format texts: the edit-descriptor notation in which users give the layout
// of arrays they read and save, and in which every listing line is stated.
//
//   Iw Iw.m Fw.d Ew.d Ew.dEe ESw.d ENw.d Dw.d Gw.d Gw.dEe Lw Aw A nX Tn TLn TRn
//   kP / : BN BZ SP SS S, repeat counts, nested groups, and literal texts
//   between apostrophes (user formats) or double quotes (layouts in code).
//
// A text is compiled once (Format::get caches by text), then driven by a
// writer or a reader that applies the resumption rule: when the items are used
// up and data remain, the line ends and the text starts again at the group
// that opens the last top-level group (with its repeat count).
//
// Writing:   std::string s = fstr("1X,\"UNIT \",I4,2X,1P,E12.4", unit, value);
//            units().listing().write(s);   // or fput(unit, fmt, ...)
// Reading:   FormatReader r(Format::get("(10F7.2)"), unit);  r.read(x); ...
//
// Number fields on input follow the rules of the notation: blanks ignored
// (BZ: read as zeros), an all-blank field is 0, an implied decimal point from
// d when the field has none, an exponent letter E, D or Q (either case) or a
// signed exponent with no letter, the scale factor applied only when the
// field has no exponent, and a comma ending a field early.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pel {

class Unit;

// One value handed to a format writer.  Reals are written from double; a
// float converts exactly, so single-precision data print as they are
// (`single` keeps the kind for the G choice between fixed and exponent form,
// which is made in the precision of the value).
struct FmtArg {
  enum class Kind { Int, Real, Text, Logical };
  Kind kind;
  std::int64_t i = 0;
  double r = 0.0;
  std::string_view s;
  bool b = false;
  bool single = false;
  FmtArg(int v) : kind(Kind::Int), i(v) {}
  FmtArg(long v) : kind(Kind::Int), i(v) {}
  FmtArg(long long v) : kind(Kind::Int), i(v) {}
  FmtArg(unsigned v) : kind(Kind::Int), i(v) {}
  FmtArg(unsigned long v) : kind(Kind::Int), i(static_cast<std::int64_t>(v)) {}
  FmtArg(float v) : kind(Kind::Real), r(v), single(true) {}
  FmtArg(double v) : kind(Kind::Real), r(v) {}
  FmtArg(bool v) : kind(Kind::Logical), b(v) {}
  FmtArg(std::string_view v) : kind(Kind::Text), s(v) {}
  FmtArg(const std::string& v) : kind(Kind::Text), s(v) {}
  FmtArg(const char* v) : kind(Kind::Text), s(v) {}
};

// A compiled format text.
class Format {
 public:
  struct Item;  // opaque compiled item
  // Compile `text` (with or without the outer parentheses), cached by text.
  // An invalid text ends the run through the stop path with a message that
  // shows the text and where it went wrong.
  static const Format& get(std::string_view text);
  // Compile without stopping: false and a reason when the text is invalid.
  static bool try_compile(std::string_view text, Format& out, std::string& error);

  Format();
  ~Format();
  Format(Format&&) noexcept;
  Format& operator=(Format&&) noexcept;

  const std::string& text() const { return text_; }
  const std::vector<Item>& items() const;
  int reversion_point() const { return reversion_; }  // item index where resumption starts

 private:
  std::string text_;
  std::unique_ptr<std::vector<Item>> items_;
  int reversion_ = 0;
  int reversion_repeat_ = 1;
  friend class FormatWriter;
  friend class FormatReader;
  friend struct FormatCompiler;
};

// Writes values under a format.  Lines are collected in a string, each ended
// by "\n".  A value that does not fit its field is written as w asterisks.
// Output editing follows gfortran (rounding to nearest, ties to even, of the
// exact binary value; "Infinity"/"NaN"; a minus sign on negative zero).
// Columns passed over by X or TR at the end of a line are not written, except
// on a line that holds nothing else, so "1X,/" writes a line of one blank.
// An integer under a real descriptor is written as its real value; any other
// value the descriptor cannot write ends the run with a message.
class FormatWriter {
 public:
  explicit FormatWriter(const Format& f);
  void put(const FmtArg& a);
  void put(std::span<const float> v);
  void put(std::span<const double> v);
  void put(std::span<const int> v);
  // Ends the statement: the items up to the next data item or colon are
  // written, the last line ended.  Returns all lines.
  std::string finish();

 private:
  struct State;
  std::shared_ptr<State> st_;
};

namespace detail {
inline void put_all(FormatWriter&) {}
template <class T>
void put_one(FormatWriter& w, const T& v) {
  if constexpr (requires { std::span<const float>(v); })
    w.put(std::span<const float>(v));
  else if constexpr (requires { std::span<const double>(v); })
    w.put(std::span<const double>(v));
  else if constexpr (requires { std::span<const int>(v); })
    w.put(std::span<const int>(v));
  else
    w.put(FmtArg(v));
}
template <class T, class... R>
void put_all(FormatWriter& w, const T& v, const R&... rest) {
  put_one(w, v);
  put_all(w, rest...);
}
}  // namespace detail

// Values (scalars, texts, or spans/vectors of float, double or int) written
// under `fmt`; returns the lines, each ended by "\n".
template <class... A>
std::string fstr(std::string_view fmt, const A&... args) {
  FormatWriter w(Format::get(fmt));
  detail::put_all(w, args...);
  return w.finish();
}
// The same, written to a unit.
void fwrite_unit(Unit& u, const std::string& text);
template <class... A>
void fput(Unit& u, std::string_view fmt, const A&... args) {
  fwrite_unit(u, fstr(fmt, args...));
}

// A source of text lines for the readers: a unit, or lines in memory (tests).
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual bool next_line(std::string& line) = 0;  // false at end of file
  virtual std::string describe() const = 0;       // "file 'x' (unit 3), line 7"
};
class UnitLines : public LineSource {
 public:
  explicit UnitLines(Unit& u) : u_(u) {}
  bool next_line(std::string& line) override;
  std::string describe() const override;
 private:
  Unit& u_;
};
class StringLines : public LineSource {
 public:
  explicit StringLines(std::string text, std::string name = "input");
  bool next_line(std::string& line) override;
  std::string describe() const override;
 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  std::string name_;
};

// Reads values under a format, one data item per call; a statement starts on
// a new line.  End of file, or a field its descriptor cannot read, ends the
// run through the stop path with a message naming the source, the line and
// the field.
class FormatReader {
 public:
  FormatReader(const Format& f, LineSource& src);
  ~FormatReader();
  void read(std::int32_t& v);
  void read(float& v);
  void read(double& v);
  // Aw reads w characters (blank-padded at the end of the line); A reads
  // v.size() characters, or the rest of the line when v is empty.
  void read(std::string& v);
  void read(std::span<float> v);
  void read(std::span<double> v);
  void read(std::span<std::int32_t> v);
  // End the statement: the rest of the current line is passed over.  A
  // reader serves one statement; the next statement takes a new reader.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> st_;
};

// List-directed (free-form) reading: values separated by blanks, tabs or a
// comma, across as many lines as needed; r*v repeats v r times, r* and an
// empty field between two commas leave items unchanged; a slash ends the
// read leaving the remaining items unchanged.  The read starts on a new line
// and whatever stands on the line after the last item is passed over.
// Integer items must be integers; real items accept every numeric input form.
// A text item is a word, ended by a blank, tab, comma or slash, or a text
// between apostrophes or double quotes that may hold them (a doubled quote
// stands for one; a text whose closing quote is missing ends with its line).
// The text is returned in its own length; the caller fits it to its width.
//
// read() ends the run through the stop path on a value its item cannot take
// and at the end of the file, with a message naming the source, the line and
// the value.  try_read() reports the failure instead: it returns false and
// leaves the item unchanged, error() holds the message read() would have
// written and end_of_file() tells whether the file ended.  Callers that owe
// their own message for a failed read use it.
class FreeReader {
 public:
  explicit FreeReader(LineSource& src);
  ~FreeReader();
  void read(std::int32_t& v);
  void read(float& v);
  void read(double& v);
  void read(std::string& v);
  void read(std::span<float> v);
  void read(std::span<double> v);
  void read(std::span<std::int32_t> v);
  bool try_read(std::int32_t& v);
  bool try_read(float& v);
  bool try_read(double& v);
  bool try_read(std::string& v);
  // Of the last failed try_read.
  const std::string& error() const;
  bool end_of_file() const;
  // Pass over the rest of the current line and end the read; the next read
  // takes a new reader.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> st_;
};

// ---- number fields ----------------------------------------------------------
// The input rules of the notation applied to one field (no format context).
// `implied_decimals` is d of Fw.d, `scale` the kP factor in force, `blank_zero`
// the BZ mode.  They return false when the field is not a valid number of its
// kind or is out of range of the target type.
bool parse_int_field(std::string_view field, std::int64_t& v, bool blank_zero = false);
bool parse_int_field(std::string_view field, std::int32_t& v, bool blank_zero = false);
bool parse_real_field(std::string_view field, double& v, int implied_decimals = 0, int scale = 0,
                      bool blank_zero = false);
bool parse_real_field(std::string_view field, float& v, int implied_decimals = 0, int scale = 0,
                      bool blank_zero = false);

}  // namespace pel
