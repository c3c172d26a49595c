// Values written under a format: the writer, and fstr/fput that build a
// statement's lines from scalars, texts and arrays in one call.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "util/fformat_compile.h"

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
// The same without the line ends after the last value: a field, or a record,
// to put inside a line of text.
template <class... A>
std::string fstr_field(std::string_view fmt, const A&... args) {
  std::string s = fstr(fmt, args...);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}
// The same, written to a unit.
void fwrite_unit(Unit& u, const std::string& text);
template <class... A>
void fput(Unit& u, std::string_view fmt, const A&... args) {
  fwrite_unit(u, fstr(fmt, args...));
}

}  // namespace pel
