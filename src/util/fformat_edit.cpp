// Output editing of one value: fixed, exponent and engineering forms, the G
// choice between them, integers, and infinities and NaNs.
#include "util/fformat_edit.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace pel::format_detail {

namespace {

// The sign of an output field: '-' for a negative value, '+' under SP.
// Returns the characters written.
inline int put_sign(char* s, bool neg, bool plus) {
  if (neg) {
    s[0] = '-';
  } else if (plus) {
    s[0] = '+';
  } else {
    return 0;
  }
  return 1;
}

int edit_nonfinite(char* out, int w, double x, bool plus) {
  int nb = w;
  const bool neg = std::signbit(x);
  if (nb == 0) nb = (std::isnan(x) || (!neg && !plus)) ? 3 : 4;
  if (nb < 3) {
    std::memset(out, '*', static_cast<std::size_t>(nb));
    return nb;
  }
  std::memset(out, ' ', static_cast<std::size_t>(nb));
  if (std::isnan(x)) {
    std::memcpy(out + nb - 3, "NaN", 3);
    return nb;
  }
  const bool show_sign = neg || plus;
  if (neg && nb == 3) {
    std::memset(out, '*', 3);
    return nb;
  }
  const int mark = show_sign ? 8 : 7;
  if (nb > mark)
    std::memcpy(out + nb - 8, "Infinity", 8);
  else
    std::memcpy(out + nb - 3, "Inf", 3);
  if (show_sign) {
    const char fin = neg ? '-' : '+';
    if (nb < 9 && nb > 3)
      out[nb - 4] = fin;
    else if (nb > 8)
      out[nb - 9] = fin;
  }
  return nb;
}

// Digits of round(ax * 10^p) (ax >= 0) into dig, leading zeros dropped.
int rounded_digits(double ax, int p, char* dig) {
  char buf[kBuf];
  int len;
  if (p >= 0) {
    auto r = std::to_chars(buf, buf + kBuf, ax, std::chars_format::fixed, p);
    len = static_cast<int>(r.ptr - buf);
  } else {
    const double y = std::nearbyint(ax / std::pow(10.0, -p));
    auto r = std::to_chars(buf, buf + kBuf, y, std::chars_format::fixed, 0);
    len = static_cast<int>(r.ptr - buf);
  }
  int nd = 0;
  bool lead = true;
  for (int k = 0; k < len; ++k) {
    const char c = buf[k];
    if (c < '0' || c > '9') continue;
    if (lead && c == '0') continue;
    lead = false;
    dig[nd++] = c;
  }
  return nd;
}

// Fixed form: [sign][int].[frac] with d decimals of ax*10^k.  Returns the
// length built into s, or -1 when it cannot fit w (w > 0).
int build_f(char* s, double x, int w, int d, int k, bool plus) {
  const bool neg = std::signbit(x);
  const double ax = std::fabs(x);
  if (ax != 0.0) {
    const int e2 = std::ilogb(ax);
    const long e10 = static_cast<long>(std::floor(e2 * 0.30102999566398120));
    if (e10 + 1 + k > (w > 0 ? w : kMaxWidth) + 1) return -1;
  }
  char dig[kBuf];
  const int nd = ax == 0.0 ? 0 : rounded_digits(ax, d + k, dig);
  int len = put_sign(s, neg, plus);
  const int nint = nd > d ? nd - d : 0;
  // width so far without the optional zero: sign + nint + 1 + d
  const int need = len + nint + 1 + d;
  if (nint == 0) {
    const bool zero = w == 0 ? d == 0 : need + 1 <= w;
    if (zero)
      s[len++] = '0';
    else if (d == 0)
      return -1;  // "." alone is no number
  } else {
    std::memcpy(s + len, dig, static_cast<std::size_t>(nint));
    len += nint;
  }
  s[len++] = '.';
  const int fr = nd - nint;  // digits of the fraction that are in dig
  for (int j = 0; j < d - fr; ++j) s[len++] = '0';
  std::memcpy(s + len, dig + nint, static_cast<std::size_t>(fr));
  len += fr;
  return len;
}

// Significant digits: sig digits of ax (> 0) rounded, into dig; returns the
// decimal exponent of the rounded value (d.ddd x 10^e).
int sci_digits(double ax, int sig, char* dig) {
  char buf[kBuf];
  auto r = std::to_chars(buf, buf + kBuf, ax, std::chars_format::scientific, sig - 1);
  const char* q = buf;
  int nd = 0;
  while (q < r.ptr && *q != 'e') {
    if (*q >= '0' && *q <= '9') dig[nd++] = *q;
    ++q;
  }
  int ex = 0;
  std::from_chars(q + 1 + (q[1] == '+' ? 1 : 0), r.ptr, ex);
  return ex;
}

// Exponent part ("E+05", "+105", "E+005"); false when it does not fit.
bool put_exponent(char* s, int& len, int ex, int e, char letter) {
  const int a = ex < 0 ? -ex : ex;
  const char sign = ex < 0 ? '-' : '+';
  int digits;
  if (e < 0) {
    if (a <= 99) {
      s[len++] = letter;
      digits = 2;
    } else if (a <= 999) {
      digits = 3;
    } else {
      return false;
    }
  } else {
    long lim = 1;
    for (int j = 0; j < e; ++j) lim *= 10;
    if (a >= lim) return false;
    s[len++] = letter;
    digits = e;
  }
  s[len++] = sign;
  for (int j = digits - 1, v = a; j >= 0; --j, v /= 10) s[len + j] = static_cast<char>('0' + v % 10);
  len += digits;
  return true;
}

// The digits of an EN field of ax (> 0) with d decimals into dig: the
// exponent is the multiple of 3 at or below the value's, so 1 to 3 digits
// stand before the point (nint) and nint + d are significant (sig).
// Returns the exponent.
int en_digits(double ax, int d, char* dig, int& nint, int& sig) {
  // exponent of the exact value, then the multiple of 3 below it
  char tmp[kBuf];
  int e10 = sci_digits(ax, 31, tmp);
  auto floor3 = [](int v) { return v >= 0 ? v / 3 * 3 : -((-v + 2) / 3 * 3); };
  int e3 = floor3(e10);
  nint = e10 - e3 + 1;
  sig = nint + d;
  const int er = sci_digits(ax, sig, dig);
  if (er > e10) {  // rounded up to 10^(e10+1)
    e10 += 1;
    e3 = floor3(e10);
    nint = e10 - e3 + 1;
    sig = nint + d;
    dig[0] = '1';
    std::memset(dig + 1, '0', static_cast<std::size_t>(sig - 1));
  }
  return e3;
}

enum class EKind { E, ES, EN };

// Exponent forms: [sign][nint digits].[nlead zeros][digits][exponent].
// Returns the length built into s, or -1 when the form cannot be written.
int build_e(char* s, double x, int w, int d, int e, int k, bool plus, char letter, EKind kind) {
  const bool neg = std::signbit(x);
  const double ax = std::fabs(x);
  char dig[kBuf];
  int nint = 1, nlead = 0, sig = d + 1, ex = 0;  // ES, and EN of zero
  if (kind == EKind::E) {
    if (k <= -d || k > d + 1) return -1;
    sig = k <= 0 ? d + k : d + 1;
    nint = k > 0 ? k : 0;
    nlead = k < 0 ? -k : 0;
  }
  if (ax == 0.0)
    std::memset(dig, '0', static_cast<std::size_t>(sig));
  else if (kind == EKind::E)
    ex = sci_digits(ax, sig, dig) + 1 - k;
  else if (kind == EKind::ES)
    ex = sci_digits(ax, sig, dig);
  else
    ex = en_digits(ax, d, dig, nint, sig);
  int len = put_sign(s, neg, plus);
  if (nint > 0) {
    std::memcpy(s + len, dig, static_cast<std::size_t>(nint));
    len += nint;
  }
  const int zero_at = len;
  s[len++] = '.';
  for (int j = 0; j < nlead; ++j) s[len++] = '0';
  std::memcpy(s + len, dig + nint, static_cast<std::size_t>(sig - nint));
  len += sig - nint;
  if (!put_exponent(s, len, ex, e, letter)) return -1;
  if (nint == 0 && w > 0 && len + 1 <= w) {
    std::memmove(s + zero_at + 1, s + zero_at, static_cast<std::size_t>(len - zero_at));
    s[zero_at] = '0';
    ++len;
  }
  return len;
}

// The G choice, made as gfortran makes it: in the precision of the value,
// against the bounds 0.1*(1-r/10^d), 10^d-r and 10^(s-1)*(1-r/10^d) with
// r = 0.5.  Returns the digits before the point of the fixed form, or -1 for
// the exponent form.  Exact decimal bounds would differ from gfortran only for
// values within an ulp of a bound.
template <class R>
int g_fixed_digits(R m, int d) {
  auto exp10 = [](int n) {
    R r = 1;
    for (int j = 0; j < (n >= 0 ? n : -n); ++j) r *= 10;
    return n >= 0 ? r : R(1) / r;
  };
  const R r = R(0.5);
  const R exp_d = exp10(d);
  const R r_sc = R(1) - r / exp_d;
  const R low = static_cast<R>(0.1 * r_sc);
  if (m > 0 && (m < low || r >= exp_d - m)) return -1;
  if (m == 0) return 1;
  int mid = 0, lo = 0, hi = d + 1, lbound = 0, ubound = d + 1;
  while (lo <= hi) {
    mid = (lo + hi) / 2;
    const R t = exp10(mid - 1) * r_sc;
    if (m < t) {
      ubound = mid;
      if (ubound == lbound + 1) break;
      hi = mid - 1;
    } else if (m > t) {
      lbound = mid;
      if (ubound == lbound + 1) {
        ++mid;
        break;
      }
      lo = mid + 1;
    } else {
      ++mid;
      break;
    }
  }
  return mid - 1;
}

// Gw.d of a finite real: the fixed form in w less the exponent's columns,
// followed by blanks there, when the value's size allows it; else Ew.d.
int edit_g(char* out, const Item& it, double x, int k, bool plus, bool single) {
  char s[kBuf];
  const double ax = std::fabs(x);
  int nblank = it.e < 0 ? 4 : it.e + 2;
  if (nblank >= it.w) nblank = it.w - 1;
  // d = 0: the exponent form (under 0P no digit fits: asterisks)
  const int nint = it.d == 0 ? -1 : single ? g_fixed_digits(static_cast<float>(ax), it.d) : g_fixed_digits(ax, it.d);
  if (nint < 0) return place(out, it.w, s, build_e(s, x, it.w, it.d, it.e, k, plus, 'E', EKind::E));
  const int fw = it.w - nblank;
  if (fw <= 0) return place(out, it.w, s, -1);
  const int len = build_f(s, x, fw, it.d - nint, 0, plus);
  if (len < 0 || len > fw) return place(out, it.w, s, -1);
  const int n = place(out, fw, s, len);
  std::memset(out + n, ' ', static_cast<std::size_t>(nblank));
  return n + nblank;
}

}  // namespace

int edit_real(char* out, const Item& it, double x, int k, bool plus, bool single) {
  if (!std::isfinite(x)) return edit_nonfinite(out, it.w, x, plus);
  char s[kBuf];
  switch (it.op) {
    case Op::F:
      return place(out, it.w, s, build_f(s, x, it.w, it.d, k, plus));
    case Op::E:
    case Op::D:
      return place(out, it.w, s, build_e(s, x, it.w, it.d, it.e, k, plus, it.op == Op::D ? 'D' : 'E', EKind::E));
    case Op::ES:
      return place(out, it.w, s, build_e(s, x, it.w, it.d, it.e, 0, plus, 'E', EKind::ES));
    case Op::EN:
      return place(out, it.w, s, build_e(s, x, it.w, it.d, it.e, 0, plus, 'E', EKind::EN));
    case Op::G:
      return edit_g(out, it, x, k, plus, single);
    default:
      return 0;
  }
}

int edit_int(char* out, int w, int m, std::int64_t v, bool plus) {
  char s[kBuf];
  const bool neg = v < 0;
  int len = put_sign(s, neg, plus);
  char dig[32];
  int nd = 0;
  if (!(v == 0 && m == 0)) {
    std::uint64_t u = neg ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    auto r = std::to_chars(dig, dig + 32, u);
    nd = static_cast<int>(r.ptr - dig);
  }
  if (m > 0 && nd < m) {
    if (w > 0 && len + m > w) return place(out, w, s, -1);
    for (int j = 0; j < m - nd; ++j) s[len++] = '0';
  }
  std::memcpy(s + len, dig, static_cast<std::size_t>(nd));
  len += nd;
  if (v == 0 && m == 0) len = 0;  // Iw.0 writes 0 as blanks
  return place(out, w, s, len);
}

}  // namespace pel::format_detail
