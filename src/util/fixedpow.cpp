// The fixed-exponent powers of fixedpow.h.  For the exponent a / b,
// x = 2^e m with m in [1, 2) and e = b k + r (0 <= r < b), so that
// x^(a/b) = 2^(a k) * 2^(r a / b) * m^(a/b).  A table over the leading seven
// bits of m holds c ~ 1/m_i and (1/c)^(a/b) as a sum of two doubles, so that
// m^(a/b) = (1/c)^(a/b) (1 + d)^(a/b) with d = m c - 1 below 2^-8, whose
// binomial series to d^7 is exact to 3e-22; 2^(r a / b) is another sum of
// two doubles.  The double exponent differs from a / b by eta (a few 1e-17),
// which multiplies the power by 1 + eta ln x; that term joins the series
// before the final rounding.  The sum before that rounding is within a few
// thousandths of a unit in the last place of the exact power, so the result
// is the correctly rounded one but for some 0.2 % of arguments, which are
// one unit off (as std::pow is for some 0.1 %).
#include "util/fixedpow.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace pel {
namespace {

constexpr double kFiveThirds = 5.0 / 3.0;
constexpr double kThreeFifths = 0.6;

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define PEL_FIXEDPOW_FAST 1
#define PEL_FMA_TARGET __attribute__((target("fma")))

const bool kHaveFma = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma") != 0;
}();

std::uint64_t bits_of(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}
double of_bits(std::uint64_t u) {
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

constexpr int kBits = 7;
constexpr int kEntries = 1 << kBits;
constexpr int kTerms = 7;  // series terms d^1 .. d^7

struct Entry {
  double c, hi, lo, ln;  // c ~ 1/m_i; (1/c)^p = hi + lo; ln(1/c)
};

// The tables of the exponent a / b.
template <int A, int B>
struct Tables {
  std::array<Entry, kEntries> e{};
  std::array<double, B> rhi{}, rlo{};  // 2^(r a / b) = rhi + rlo
  std::array<double, kTerms> q{};      // (1 + d)^p = 1 + d (q0 + q1 d + ...)
  double eta = 0.0;                    // the double exponent less a / b
  Tables(double pd) {
    // Taken through a volatile so that every build computes the tables with
    // the same library calls at start-up (a compiler folding them at build
    // time would round some entries differently).
    volatile long double unit = 1.0L;
    const long double one = unit;
    const long double p = one * A / B;
    for (int i = 0; i < kEntries; ++i) {
      const double mi = 1.0 + (i + 0.5) / kEntries;
      const double c = 1.0 / mi;
      const long double t = std::pow(one * c, -p);
      e[static_cast<std::size_t>(i)] = {c, static_cast<double>(t), static_cast<double>(t - static_cast<double>(t)),
                                        static_cast<double>(-std::log(one * c))};
    }
    for (int r = 0; r < B; ++r) {
      const long double t = std::pow(2.0L * one, r * p);
      rhi[static_cast<std::size_t>(r)] = static_cast<double>(t);
      rlo[static_cast<std::size_t>(r)] = static_cast<double>(t - static_cast<double>(t));
    }
    long double binom = one;
    for (int j = 1; j <= kTerms; ++j) {
      binom = binom * (p - (j - 1)) / j;
      q[static_cast<std::size_t>(j - 1)] = static_cast<double>(binom);
    }
    // pd B - A is exact in long double; 5/3 itself is not
    eta = static_cast<double>((one * pd * B - A) / B);
  }
};

const Tables<5, 3> kT53(kFiveThirds);
const Tables<3, 5> kT35(kThreeFifths);
constexpr double kLn2 = 0.6931471805599453;

PEL_FMA_TARGET inline double fmadd(double a, double b, double c) { return __builtin_fma(a, b, c); }

template <int A, int B>
PEL_FMA_TARGET double power(const Tables<A, B>& t, double x) {
  const std::uint64_t u = bits_of(x);
  const int e = static_cast<int>(u >> 52) - 1023;
  const int k = e >= 0 ? e / B : -((-e + B - 1) / B);
  const int r = e - B * k;
  const double m = of_bits((u & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
  const Entry& en = t.e[static_cast<std::size_t>((u >> (52 - kBits)) & (kEntries - 1))];
  const double d = fmadd(m, en.c, -1.0);
  // (1 + d)^p - 1 = d Q(d), Estrin's scheme
  const double d2 = d * d, d4 = d2 * d2;
  const double q01 = fmadd(t.q[1], d, t.q[0]), q23 = fmadd(t.q[3], d, t.q[2]), q45 = fmadd(t.q[5], d, t.q[4]);
  const double Q = fmadd(fmadd(t.q[6], d2, q45), d4, fmadd(q23, d2, q01));
  // 2^(a k) 2^(r a / b) (1/c)^p as ph + pl
  const double s = of_bits(static_cast<std::uint64_t>(A * k + 1023) << 52);
  const double rh = t.rhi[static_cast<std::size_t>(r)] * s, rl = t.rlo[static_cast<std::size_t>(r)] * s;
  const double ph = rh * en.hi;
  const double pl = fmadd(rh, en.hi, -ph) + fmadd(rh, en.lo, rl * en.hi);
  // the terms of pl and eta ln x scale with the whole power, (1 + d)^p of
  // ph: to first order in d, taken while Q is formed
  const double lnx = e * kLn2 + en.ln + d;
  const double grow = fmadd(t.q[0], d, 1.0);
  const double small = fmadd(ph, t.eta * lnx * grow, pl * grow);
  return ph + fmadd(ph, d * Q, small);
}
#endif

// Binary exponent within +-600 for a positive x: every scaled value stays normal.
bool in_range(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  const std::uint64_t biased = u >> 52;  // a negative x has its sign bit here
  return biased >= 1023 - 600 && biased <= 1023 + 600;
}

}  // namespace

double pow_five_thirds(double x) {
#ifdef PEL_FIXEDPOW_FAST
  if (kHaveFma && in_range(x)) return power(kT53, x);
#endif
  return std::pow(x, kFiveThirds);
}

double pow_three_fifths(double x) {
#ifdef PEL_FIXEDPOW_FAST
  if (kHaveFma && in_range(x)) return power(kT35, x);
#endif
  return std::pow(x, kThreeFifths);
}

}  // namespace pel
