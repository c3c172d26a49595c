// List-directed reading: values and separators on the lines of a source,
// repeat counts and null values, and each value converted for its item.
#include "util/fformat_free.h"

#include <array>
#include <charconv>
#include <type_traits>

#include "util/fformat_fields.h"
#include "util/fformat_text.h"
#include "util/stop.h"

namespace pel {

using format_detail::is_digit;
using format_detail::scan_quoted;

namespace {

bool is_quote(char c) { return c == '\'' || c == '"'; }

// Character classes of the hot loop: the blanks between values, and the
// characters that end a value (the blanks, a comma, a slash).
enum : unsigned char { kBlank = 1, kEndsValue = 2 };
constexpr std::array<unsigned char, 256> kClass = [] {
  std::array<unsigned char, 256> t{};
  for (unsigned char c : {' ', '\t', '\r'}) t[c] = kBlank | kEndsValue;
  for (unsigned char c : {',', '/'}) t[c] = kEndsValue;
  return t;
}();
inline unsigned char char_class(char c) { return kClass[static_cast<unsigned char>(c)]; }

// Zero bytes kept after each line: the number words read near its end
// stay in the string, and a zero byte is neither a blank nor a digit.
constexpr std::size_t kPad = 16;

// A value token as a number: the plain short forms exactly by a few
// operations, the other plain forms by from_chars, every other numeric input
// form by the field parsers.
bool convert(std::string_view tok, std::int32_t& x) {
  if (plain_integer(tok, x)) return true;
  const auto r = std::from_chars(tok.data(), tok.data() + tok.size(), x);
  return (r.ec == std::errc() && r.ptr == tok.data() + tok.size()) || parse_int_field(tok, x);
}
// from_chars also takes "inf" and "nan", which are not numbers here, so
// only a token that starts like a number goes the fast way.
template <class T>
bool convert(std::string_view tok, T& x) {
  if (plain_decimal(tok, x)) return true;
  const std::size_t s = tok[0] == '-' ? 1 : 0;
  if (s < tok.size() && (is_digit(tok[s]) || tok[s] == '.')) {
    const auto r = std::from_chars(tok.data(), tok.data() + tok.size(), x, std::chars_format::general);
    if (r.ec == std::errc() && r.ptr == tok.data() + tok.size()) return true;
  }
  return parse_real_field(tok, x);
}

// The plain number that starts at p, padded text (see kPad): its end, or
// nullptr when it is none of the plain forms (the general way reads it).
template <class T>
const char* plain_prefix(const char* p, const char* e, T& x) {
  if constexpr (std::is_integral_v<T>)
    return format_detail::plain_integer_prefix(p, e, x);
  else
    return format_detail::plain_decimal_prefix<T, true>(p, e, x);
}

}  // namespace

struct FreeReader::State {
  LineSource& src;
  std::string line;          // the current line, then kPad zero bytes
  std::size_t len = 0;       // of the line without them
  bool have_line = false;
  std::size_t pos = 0;
  bool after_value = false;  // a comma now would be the separator of the last value
  bool ended = false;        // a slash was read
  long rep_left = 0;         // repeats still due of rep_tok (or of a null value)
  bool rep_null = false;
  std::string_view rep_tok;
  std::string error;         // of the last failure
  bool eof = false;          // the last failure was the end of the file
  unsigned long loads = 0;   // lines loaded
  std::size_t taken = 0;     // values of the last read() taken before it failed

  explicit State(LineSource& s) : src(s) {}

  // Every failure comes here, so read() and try_read() report the same text.
  bool fail(const std::string& what, std::string_view value, bool at_end = false) {
    error = input_message(src.place(), what + " (free format)", value);
    eof = at_end;
    return false;
  }
  [[noreturn]] void stop() const { stop_with_listing_message(error); }
  bool load() {
    if (!src.next_line(line)) return fail("another line of values expected", kEndOfFile, true);
    len = line.size();
    line.append(kPad, '\0');  // room for the number words read at the end of the line
    have_line = true;
    pos = 0;
    ++loads;
    return true;
  }

  // The quick way of a numeric item: a plain number on the current line that
  // ends where a value may end and that converts exactly in a few operations
  // (util/fformat_fields.h) is taken at once.  Any other case (a repeat or a
  // slash in force, the line used up, a separator, a repeat count, a quote, a
  // text that is no plain number or needs the general conversion) returns
  // false with only the blanks before the value passed over, and the general
  // way (next, convert) reads the item, as it would have read the number
  // taken here: the same token, converted to the same bits.
  template <class T>
  bool quick(T& v) {
    if (rep_left > 0 || ended || !have_line) return false;
    const char* const b = line.data();
    const char* const e = b + len;
    const char* p = b + pos;
    while (p < e && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
    pos = static_cast<std::size_t>(p - b);
    T x;
    const char* const q = plain_prefix(p, e, x);
    if (q == nullptr || q == p) return false;
    if (q < e && !(*q == ' ' || *q == ',' || *q == '\t' || *q == '/' || *q == '\r')) return false;
    pos = static_cast<std::size_t>(q - b);
    after_value = true;
    v = x;
    return true;
  }

  // Moves pos past the quoted text that starts at pos: to just after its
  // closing quote, or to the end of the line when it has none.
  void pass_quoted() {
    bool closed = false;
    pos = scan_quoted(std::string_view(line.data(), len), pos, closed);
  }

  enum class Tok { Value, Null, End, Fail };

  // The next value (tok set), a null value, the end of the read or a failure.
  Tok next(std::string_view& tok) {
    if (ended) return Tok::End;
    if (rep_left > 0) {
      --rep_left;
      if (rep_null) return Tok::Null;
      tok = rep_tok;
      return Tok::Value;
    }
    if (!have_line && !load()) return Tok::Fail;
    while (true) {
      const char* b = line.data();
      const std::size_t n = len;
      while (pos < n && (b[pos] == ' ' || b[pos] == '\t' || b[pos] == '\r')) ++pos;
      if (pos >= n) {
        if (!load()) return Tok::Fail;
        continue;
      }
      const char c = b[pos];
      if (c == ',') {
        ++pos;
        if (after_value) {
          after_value = false;
          continue;
        }
        return Tok::Null;  // a comma right after a separator: the item is left as it is
      }
      if (c == '/') {
        ended = true;
        return Tok::End;
      }
      const std::size_t start = pos;
      if (is_quote(c)) {
        pass_quoted();
        after_value = true;
        tok = std::string_view(b + start, pos - start);
        return Tok::Value;
      }
      std::size_t star = std::string_view::npos;
      while (pos < n) {
        const char d = b[pos];
        if (d == ' ' || d == ',' || d == '\t' || d == '/' || d == '\r') break;
        if (d == '*' && star == std::string_view::npos) star = pos - start;
        ++pos;
      }
      after_value = true;
      tok = std::string_view(b + start, pos - start);
      if (star == std::string_view::npos || !is_digit(tok[0])) return Tok::Value;
      return repeated(tok, start, star);
    }
  }

  // A token that starts with a digit and holds a star at k is r*v or r*:
  // the first of r values (tok becomes v) or nulls, the others kept for
  // the reads that follow.
  Tok repeated(std::string_view& tok, std::size_t start, std::size_t k) {
    long r = 0;
    auto res = std::from_chars(tok.data(), tok.data() + k, r);
    if (res.ptr != tok.data() + k || r < 1) {
      fail("cannot read a repeat count", quoted_text(tok));
      return Tok::Fail;
    }
    if (k + 1 == tok.size()) {
      rep_null = true;
      rep_left = r - 1;
      return Tok::Null;
    }
    if (is_quote(tok[k + 1])) {  // r*'text': the text may hold blanks
      pos = start + k + 1;
      pass_quoted();
      tok = std::string_view(line.data() + start, pos - start);
    }
    rep_null = false;
    rep_tok = tok.substr(k + 1);
    rep_left = r - 1;
    tok = rep_tok;
    return Tok::Value;
  }

  // Each read returns false on a failure (error set) and true otherwise,
  // with the item unchanged for a null value or after a slash.
  template <class T>
  bool read_number(T& v) {
    if (quick(v)) return true;
    std::string_view tok;
    const Tok t = next(tok);
    if (t != Tok::Value) return t != Tok::Fail;
    T x{};
    if (!convert(tok, x))
      return fail(std::is_integral_v<T> ? "cannot read a value as an integer" : "cannot read a value as a real number",
                  quoted_text(tok));
    v = x;
    return true;
  }
  bool read_text(std::string& v) {
    std::string_view tok;
    const Tok t = next(tok);
    if (t != Tok::Value) return t != Tok::Fail;
    if (!is_quote(tok[0])) {
      v.assign(tok);
      return true;
    }
    // tok lies in the line, so the text can go straight into v's buffer
    bool closed = false;
    v.clear();
    scan_quoted(tok, 0, closed, &v);
    return true;
  }

  // The values of v from index k on that stand on the current line as
  // plain numbers, each ended where a value may end, with the blanks and
  // the one comma that may follow a value passed over between them: the
  // index of the first value not taken.  It stops, with the state that of
  // a read of one value at a time, at the first thing the general way must
  // read (the end of the line, a null value, a slash, a repeat count, a
  // quote, a number of another form), so that value goes the general way.
  // The hot loop of every large free-form array: it keeps the line and the
  // position in registers and allocates nothing.
  template <class T>
  std::size_t take_plain(std::span<T> v, std::size_t k) {
    if (rep_left > 0 || ended || !have_line) return k;
    const char* const b = line.data();
    const char* const e = b + len;
    const char* p = b + pos;
    bool after = after_value;
    const std::size_t n = v.size();
    // The zero byte at e stops the scans of blanks and is no comma.
    while (k < n) {
      while (char_class(*p) & kBlank) ++p;
      if (*p == ',' && after) {  // the separator of the value before
        ++p;
        after = false;
        while (char_class(*p) & kBlank) ++p;
      }
      T x;
      const char* const q = plain_prefix(p, e, x);
      if (q == nullptr || q == p) break;
      if (q < e && !(char_class(*q) & kEndsValue)) break;
      v[k++] = x;
      p = q;
      after = true;
    }
    pos = static_cast<std::size_t>(p - b);
    after_value = after;
    return k;
  }

  // read(): a failure ends the run.  Runs of plain values are taken from
  // the line at once, every other value the general way.
  template <class T>
  void must_read(std::span<T> v, FreeReader::NewLines* lines = nullptr) {
    unsigned long seen = loads;
    std::size_t k = 0;
    while (k < v.size()) {
      const std::size_t from = k;
      k = take_plain(v, k);
      if (k > from && lines && (from == 0 || loads != seen)) {
        seen = loads;
        lines->first_value(from);
      }
      if (k == v.size()) break;
      if ((!have_line || pos >= len) && rep_left == 0 && !ended) {
        // no line yet, or the line is used up: the next, as the general way would load it
        if (!load()) {
          taken = k;
          stop();
        }
        continue;
      }
      if (!read_number(v[k])) {
        taken = k;
        stop();
      }
      if (lines && (k == 0 || loads != seen)) {
        seen = loads;
        lines->first_value(k);
      }
      ++k;
    }
  }
};

namespace {

template <class T>
long line_values(const char* const b, const std::size_t len, T* out) {
  const char* const e = b + len;
  const char* p = b;
  long n = 0;
  bool after = false;
  for (;;) {
    while (char_class(*p) & kBlank) ++p;  // the zero byte at e is no blank
    if (p >= e) return n;
    const char c = *p;
    if (c == ',') {  // the separator of the value before, or a null value
      if (!after) return -1;
      ++p;
      after = false;
      continue;
    }
    if (c == '/' || is_quote(c)) return -1;
    T x;
    const char* q = plain_prefix(p, e, x);
    if (q == nullptr || q == p || (q < e && !(char_class(*q) & kEndsValue))) {
      // the general way: the word up to a separator, converted as a whole
      q = p;
      bool star = false;
      while (q < e && !(char_class(*q) & kEndsValue)) star |= *q++ == '*';
      const std::string_view tok(p, static_cast<std::size_t>(q - p));
      if ((star && is_digit(tok[0])) || !convert(tok, x)) return -1;
    }
    out[n++] = x;
    p = q;
    after = true;
  }
}

}  // namespace

long free_line_values(const char* b, std::size_t len, float* out) { return line_values(b, len, out); }
long free_line_values(const char* b, std::size_t len, std::int32_t* out) { return line_values(b, len, out); }

FreeReader::FreeReader(LineSource& src) : st_(std::make_unique<State>(src)) {}
FreeReader::~FreeReader() = default;
void FreeReader::read(std::int32_t& v) { st_->must_read(std::span(&v, 1)); }
void FreeReader::read(float& v) { st_->must_read(std::span(&v, 1)); }
void FreeReader::read(double& v) { st_->must_read(std::span(&v, 1)); }
void FreeReader::read(std::string& v) {
  if (!st_->read_text(v)) st_->stop();
}
void FreeReader::read(std::span<float> v) { st_->must_read(v); }
void FreeReader::read(std::span<double> v) { st_->must_read(v); }
void FreeReader::read(std::span<std::int32_t> v) { st_->must_read(v); }
void FreeReader::read(std::span<float> v, NewLines& lines) { st_->must_read(v, &lines); }
void FreeReader::read(std::span<std::int32_t> v, NewLines& lines) { st_->must_read(v, &lines); }
std::size_t FreeReader::values_taken() const { return st_->taken; }
bool FreeReader::try_read(std::int32_t& v) { return st_->read_number(v); }
bool FreeReader::try_read(float& v) { return st_->read_number(v); }
bool FreeReader::try_read(double& v) { return st_->read_number(v); }
bool FreeReader::try_read(std::string& v) { return st_->read_text(v); }
const std::string& FreeReader::error() const { return st_->error; }
bool FreeReader::end_of_file() const { return st_->eof; }
void FreeReader::finish() {
  State& s = *st_;
  s.have_line = false;
  s.rep_left = 0;
  s.ended = true;
}

}  // namespace pel
