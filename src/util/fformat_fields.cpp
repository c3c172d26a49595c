// Numeric input fields: integers and the real number forms of the notation.
#include "util/fformat_fields.h"

#include <charconv>
#include <limits>

#include "util/fformat_text.h"

namespace pel {

using format_detail::is_digit;

namespace {

// A numeric input field as the number parsers take it: its characters in
// buf with blanks (and tabs) dropped (BN) or read as zeros after the first
// non-blank (BZ), and the sign taken off.  `blank`: the field held nothing
// but blanks.
template <int N>
struct SqueezedField {
  char buf[N];
  const char* p = buf;  // the characters after the sign ..
  const char* e = buf;  // .. up to here
  bool neg = false;
  bool blank = true;

  SqueezedField() = default;
  SqueezedField(const SqueezedField&) = delete;  // p and e point into buf
  SqueezedField& operator=(const SqueezedField&) = delete;

  // False when the field has more than N characters.
  bool load(std::string_view field, bool blank_zero) {
    int len = 0;
    for (char c : field) {
      if (c == ' ' || c == '\t') {
        if (!blank_zero || blank) continue;
        c = '0';
      }
      blank = false;
      if (len >= N) return false;
      buf[len++] = c;
    }
    e = buf + len;
    if (p < e && (*p == '+' || *p == '-')) {
      neg = *p == '-';
      ++p;
    }
    return true;
  }
};

template <class T>
bool parse_int_impl(std::string_view field, T& v, bool blank_zero) {
  SqueezedField<256> f;
  if (!f.load(field, blank_zero)) return false;
  if (f.blank) {
    v = 0;
    return true;
  }
  const char* p = f.p;
  const char* const e = f.e;
  const bool neg = f.neg;
  if (p == e) return false;
  // magnitude limit: |min| for a negative value, max otherwise
  const std::uint64_t lim = static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + (neg ? 1u : 0u);
  std::uint64_t acc = 0;
  for (; p < e; ++p) {
    if (!is_digit(*p)) return false;
    const std::uint64_t dgt = static_cast<std::uint64_t>(*p - '0');
    if (acc > (lim - dgt) / 10) return false;
    acc = acc * 10 + dgt;
  }
  v = neg ? static_cast<T>(0 - acc) : static_cast<T>(acc);
  return true;
}

// The real number forms.  Builds "[-]digits e exp" for from_chars, so a
// float is rounded once from the decimal text.
template <class T>
bool parse_real_impl(std::string_view field, T& v, int implied, int scale, bool blank_zero) {
  SqueezedField<512> f;
  if (!f.load(field, blank_zero)) return false;
  if (f.blank) {
    v = 0;
    return true;
  }
  const char* p = f.p;
  const char* const e = f.e;
  const bool neg = f.neg;
  // Only digits, a point and an exponent make a number: words such as Inf or
  // NaN are not values of an input field.
  if (p < e && !is_digit(*p) && *p != '.') return false;
  char num[600];
  int nn = 0;
  if (neg) num[nn++] = '-';
  int ndig = 0;
  int frac = 0;
  bool point = false;
  for (; p < e; ++p) {
    if (is_digit(*p)) {
      if (nn >= 540) return false;
      num[nn++] = *p;
      ++ndig;
      if (point) ++frac;
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // a sign or a point alone reads as zero, as the field were blank
  if (ndig == 0) {
    if (p != e) return false;
    v = neg ? -T(0) : T(0);
    return true;
  }
  // the exponent: a letter E, D or Q (either case) or a sign without a
  // letter, then digits
  long ex = 0;
  bool has_exp = false;
  if (p < e) {
    char c = *p;
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q') {
      ++p;
      has_exp = true;
    } else if (c == '+' || c == '-') {
      has_exp = true;
    } else {
      return false;
    }
    bool eneg = false;
    if (p < e && (*p == '+' || *p == '-')) {
      eneg = *p == '-';
      ++p;
    }
    if (p == e) return false;
    for (; p < e; ++p) {
      if (!is_digit(*p)) return false;
      if (ex < 100000) ex = ex * 10 + (*p - '0');
    }
    if (eneg) ex = -ex;
  }
  long total = ex - frac;
  if (!point) total -= implied;
  if (!has_exp) total -= scale;
  num[nn++] = 'e';
  auto r = std::to_chars(num + nn, num + sizeof(num), total);
  nn = static_cast<int>(r.ptr - num);
  T out{};
  auto res = std::from_chars(num, num + nn, out, std::chars_format::scientific);
  if (res.ec == std::errc::result_out_of_range) {
    // underflow reads as zero, overflow is an error; the magnitude is
    // told by the significant digits and the exponent (leading zeros, as
    // in 0.000...01, do not count)
    const char* first = num + (neg ? 1 : 0);
    int lead = 0;
    while (lead < ndig && first[lead] == '0') ++lead;
    if (static_cast<long>(ndig - lead) + total < 0) {
      v = neg ? -T(0) : T(0);
      return true;
    }
    return false;
  }
  if (res.ec != std::errc() || res.ptr != num + nn) return false;
  v = out;
  return true;
}

}  // namespace

bool parse_int_field(std::string_view field, std::int64_t& v, bool blank_zero) {
  return parse_int_impl(field, v, blank_zero);
}
bool parse_int_field(std::string_view field, std::int32_t& v, bool blank_zero) {
  return parse_int_impl(field, v, blank_zero);
}
bool parse_real_field(std::string_view field, double& v, int implied_decimals, int scale, bool blank_zero) {
  return parse_real_impl(field, v, implied_decimals, scale, blank_zero);
}
bool parse_real_field(std::string_view field, float& v, int implied_decimals, int scale, bool blank_zero) {
  return parse_real_impl(field, v, implied_decimals, scale, blank_zero);
}

}  // namespace pel
