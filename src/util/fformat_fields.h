// One numeric input field converted under the rules of the format notation.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace pel {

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

namespace format_detail {

// Eight bytes of text from p as one word, the first byte lowest.
[[gnu::always_inline]] inline std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}
// Of eight bytes w (first byte lowest), the number of leading digits (0 to
// 8); x gets w with each digit byte turned into its value.  A byte after
// the first non-digit may be counted wrongly (a carry out of that byte),
// which the count never looks at.
[[gnu::always_inline]] inline int digit_run(std::uint64_t w, std::uint64_t& x) {
  x = w ^ 0x3030303030303030u;  // a digit byte becomes 0..9, any other byte something else
  const std::uint64_t over9 = ((x + 0x7676767676767676u) | x) & 0x8080808080808080u;
  return std::countr_zero(over9) >> 3;  // 8 when every byte is a digit
}
// The value of the first n (1 to 8) digit values of x, the first the most
// significant: the other bytes are shifted out, then pairs, fours and the
// eight are combined in three multiplications.
[[gnu::always_inline]] inline std::uint64_t digits_value(std::uint64_t x, int n) {
  x <<= 8 * (8 - n);
  x = ((x & 0x0F0F0F0F0F0F0F0Fu) * 2561) >> 8;
  x = ((x & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
  return ((x & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32;
}

// The plain number that starts at p (and ends at e at the latest): its
// value in v and the end of its text, or nullptr when the text is none of
// the plain forms below or not one that converts exactly by these few
// operations (v then unchanged).  The text may go on after the end returned;
// the callers decide whether what follows may end a value.  kPadded: at
// least 16 bytes that are no digits (zero bytes) follow e, so the words
// read from the text may run past its end.
template <class T, bool kPadded = false>
[[gnu::always_inline]] inline const char* plain_decimal_prefix(const char* p, const char* const e, T& v) {
  static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>);
  constexpr std::uint64_t kMaxMantissa = std::is_same_v<T, float> ? (std::uint64_t{1} << 24) : (std::uint64_t{1} << 53);
  constexpr int kMaxPower = std::is_same_v<T, float> ? 10 : 22;
  // Powers of ten exact in T (10^10 and 10^22 are the largest exact in float and double).
  static constexpr T kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const bool neg = (kPadded || p < e) && *p == '-';
  p += neg ? 1 : 0;
  const char* const first = p;
  std::uint64_t m = 0;
  int frac = 0;
  int count = -1;
  // The usual short form, digits, a point and digits with eight digits at
  // most, read from two words: the bytes before the point from the first,
  // those after it from the second (one byte on), as if the point were not
  // there, and their digits converted at once.  Without a power after it the
  // value is one exact division, 10^frac being at most 10^8.  Other texts,
  // and the end of an unpadded text, go digit by digit, to the same m.
  if (kPadded || e - p >= 10) {
    std::uint64_t x;
    const std::uint64_t w = load8(p);
    const int whole = digit_run(w, x);
    if (whole < 8) {
      if (p[whole] != '.') {
        if (whole > 0) m = digits_value(x, whole);
        count = whole;
        p += whole;
      } else {
        static constexpr std::uint64_t kBelow[8] = {0,          0xFF,         0xFFFF,         0xFFFFFF,
                                                    0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF};
        const std::uint64_t below = kBelow[whole];  // the bytes before the point
        const int all = digit_run((w & below) | (load8(p + 1) & ~below), x);
        if (all < 8 || static_cast<unsigned>(p[9] - '0') >= 10u) {
          if (all > 0) m = digits_value(x, all);
          frac = all - whole;
          count = all;
          p += all + 1;
        }
      }
      if (count > 0 && !((kPadded || p < e) && (*p | 0x20) == 'e')) {
        if (m > kMaxMantissa) return nullptr;
        const T y = static_cast<T>(static_cast<std::int64_t>(m)) / kPow10[frac];
        v = neg ? -y : y;
        return p;
      }
    }
  }
  if (count < 0) {
    for (; p < e && static_cast<unsigned>(*p - '0') < 10u; ++p) m = m * 10 + static_cast<unsigned>(*p - '0');
    count = static_cast<int>(p - first);
    if (p < e && *p == '.') {
      const char* const f = ++p;
      for (; p < e && static_cast<unsigned>(*p - '0') < 10u; ++p) m = m * 10 + static_cast<unsigned>(*p - '0');
      frac = static_cast<int>(p - f);
      count += frac;
    }
    // m is exact for up to 19 digits (leading zeros too); more go the general way
    if (count > 19) return nullptr;
  }
  if (count == 0) return nullptr;
  int ex = 0;
  if (p < e && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool eneg = p < e && *p == '-';
    if (p < e && (*p == '-' || *p == '+')) ++p;
    const char* const f = p;
    for (; p < e && static_cast<unsigned>(*p - '0') < 10u; ++p) {
      if (p - f >= 4) return nullptr;
      ex = ex * 10 + (*p - '0');
    }
    if (p == f) return nullptr;
    if (eneg) ex = -ex;
  }
  T x = 0;
  if (m != 0) {  // zero is zero whatever the power
    const int e10 = ex - frac;
    if (m > kMaxMantissa || e10 < -kMaxPower || e10 > kMaxPower) return nullptr;
    x = static_cast<T>(static_cast<std::int64_t>(m));  // m is small: one signed conversion
    if (e10 < 0)
      x = x / kPow10[-e10];
    else if (e10 > 0)
      x = x * kPow10[e10];
  }
  v = neg ? -x : x;
  return p;
}

// The same for [-]digits: at most ten digits, within the range.
[[gnu::always_inline]] inline const char* plain_integer_prefix(const char* p, const char* const e, std::int32_t& v) {
  const bool neg = p < e && *p == '-';
  p += neg ? 1 : 0;
  const char* const first = p;
  std::uint64_t m = 0;
  for (; p < e && static_cast<unsigned>(*p - '0') < 10u; ++p) {
    if (p - first >= 10) return nullptr;
    m = m * 10 + static_cast<unsigned>(*p - '0');
  }
  if (p == first || m > (neg ? std::uint64_t{2147483648u} : std::uint64_t{2147483647u})) return nullptr;
  v = neg ? static_cast<std::int32_t>(0 - m) : static_cast<std::int32_t>(m);
  return p;
}

}  // namespace format_detail

// The plain decimal forms, [-]digits[.digits][(E|e)[+|-]digits], with few
// enough significant digits and a small enough power of ten that the value
// is one correctly rounded product or quotient of two exact operands (at
// most 2^24 and 10^10 for a float, 2^53 and 10^22 for a double), so it is,
// to the bit, the value the general conversion gives.  They return false,
// leaving v unchanged, for every other text (a leading plus sign, an exponent letter
// D or Q, a sign without a letter, blanks, many digits, a large exponent):
// the caller then converts the text the general way.  The free-form reader
// takes most of its values this way.
// (T: float or double.)
template <class T>
inline bool plain_decimal(std::string_view text, T& v) {
  const char* const e = text.data() + text.size();
  T x;
  if (text.empty() || format_detail::plain_decimal_prefix(text.data(), e, x) != e) return false;
  v = x;
  return true;
}
// [-]digits, at most ten, within the range; false (v unchanged) otherwise.
inline bool plain_integer(std::string_view text, std::int32_t& v) {
  const char* const e = text.data() + text.size();
  std::int32_t x;
  if (text.empty() || format_detail::plain_integer_prefix(text.data(), e, x) != e) return false;
  v = x;
  return true;
}

}  // namespace pel
