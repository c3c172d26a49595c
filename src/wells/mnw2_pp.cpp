// Multi-node wells, partial penetration: the extra head loss of a node open
// over part of its cell, the difference between the dimensionless drawdown
// of a partially penetrating well and of a fully penetrating line source,
// each inverted from its Laplace-domain solution by the Gaver-Stehfest
// method with eight terms, with the polynomial approximations of the
// modified Bessel functions I0, I1, K0 and K1.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "wells/mnw2.h"

namespace pel {
namespace {

// SGWF2MNW27PPTERM turns the node's geometry into dimensionless form and raises dimensionless time
// by decades. At each step it subtracts the line-source drawdown of SGWF2MNW27THEIS from that of
// SGWF2MNW27PARTPEN, and it returns early once the scaled difference settles. Both functions sum
// kTerms Laplace-space samples taken at p = i ln2 / TD, weighted by one shared table that
// SGWF2MNW27COEF fills on first use. The Bessel routines serve each sample, with K0 and K1 calling
// I0 and I1 for arguments up to 2.
constexpr int kTerms = 8;
constexpr double kLn2 = 0.6931471805599453;
// Arguments are cut to this before K0 and K1 are called: exp(-708) is about 3e-308, still a
// nonzero double, while much larger arguments would underflow to 0.
constexpr double kMaxArg = 708.0;

struct Weights {
  double v[kTerms];
  Weights() { SGWF2MNW27COEF(v, kTerms); }
};
const Weights& weights() {
  static const Weights w;
  return w;
}

double factorial(int n) {
  double f = 1.0;
  for (int i = 2; i <= n; ++i) f *= i;
  return f;
}

}  // namespace

void SGWF2MNW27COEF(double* V, int N) {
  const int h = N / 2;
  for (int i = 1; i <= N; ++i) {
    double s = 0.0;
    // The bounds on k keep i - k, 2k - i, h - k and k - 1 at 0 or above, as the factorials need.
    // For N = 8 and i = 1 just k = 1 runs: w = 2!/3! = 1/3, and since h + i = 5 is odd, V[0] =
    // -1/3.
    for (int k = (i + 1) / 2; k <= std::min(i, h); ++k) {
      const double w = std::pow(static_cast<double>(k), h) * factorial(2 * k) /
                       (factorial(h - k) * factorial(k) * factorial(k - 1));
      s += w / (factorial(i - k) * factorial(2 * k - i));
    }
    V[i - 1] = (h + i) % 2 == 0 ? s : -s;
  }
}

double SGWF2MNW27BESSI0(double X) {
  const double ax = std::abs(X);
  if (ax < 3.75) {
    const double y = (X / 3.75) * (X / 3.75);
    return 1.0 + y * (3.5156229 + y * (3.0899424 + y * (1.2067492 + y * (0.2659732 + y * (0.360768e-1 +
                                                                                         y * 0.45813e-2)))));
  }
  const double y = 3.75 / ax;
  return (std::exp(ax) / std::sqrt(ax)) *
         (0.39894228 + y * (0.1328592e-1 + y * (0.225319e-2 + y * (-0.157565e-2 + y * (0.916281e-2 +
          y * (-0.2057706e-1 + y * (0.2635537e-1 + y * (-0.1647633e-1 + y * 0.392377e-2))))))));
}

double SGWF2MNW27BESSI1(double X) {
  const double ax = std::abs(X);
  if (ax < 3.75) {
    const double y = (X / 3.75) * (X / 3.75);
    return X * (0.5 + y * (0.87890594 + y * (0.51498869 + y * (0.15084934 + y * (0.2658733e-1 +
                                                                               y * (0.301532e-2 + y * 0.32411e-3))))));
  }
  const double y = 3.75 / ax;
  const double r = (std::exp(ax) / std::sqrt(ax)) *
                   (0.39894228 + y * (-0.3988024e-1 + y * (-0.362018e-2 + y * (0.163801e-2 + y * (-0.1031555e-1 +
                    y * (0.2282967e-1 + y * (-0.2895312e-1 + y * (0.1787654e-1 - y * 0.420059e-2))))))));
  // I1 is odd. The branch for small arguments gets its sign from the factor X, but this one worked
  // with the absolute value, so the sign is put back here.
  return X < 0.0 ? -r : r;
}

double SGWF2MNW27BESSK0(double X) {
  if (X <= 2.0) {
    const double y = X * X / 4.0;
    return -std::log(X / 2.0) * SGWF2MNW27BESSI0(X) +
           (-0.57721566 + y * (0.42278420 + y * (0.23069756 + y * (0.3488590e-1 + y * (0.262698e-2 +
                                                                                    y * (0.10750e-3 + y * 0.74e-5))))));
  }
  const double y = 2.0 / X;
  return (std::exp(-X) / std::sqrt(X)) *
         (1.25331414 + y * (-0.7832358e-1 + y * (0.2189568e-1 + y * (-0.1062446e-1 + y * (0.587872e-2 +
                                                                                         y * (-0.251540e-2 + y * 0.53208e-3))))));
}

double SGWF2MNW27BESSK1(double X) {
  if (X <= 2.0) {
    const double y = X * X / 4.0;
    return std::log(X / 2.0) * SGWF2MNW27BESSI1(X) +
           (1.0 / X) * (1.0 + y * (0.15443144 + y * (-0.67278579 + y * (-0.18156897 + y * (-0.1919402e-1 +
                                                                                         y * (-0.110404e-2 + y * -0.4686e-4))))));
  }
  const double y = 2.0 / X;
  return (std::exp(-X) / std::sqrt(X)) *
         (1.25331414 + y * (0.23498619 + y * (-0.3655620e-1 + y * (0.1504268e-1 + y * (-0.780353e-2 +
                                                                                      y * (0.325614e-2 + y * -0.68245e-3))))));
}

double SGWF2MNW27THEIS(double TD) {
  const Weights& w = weights();
  double s = 0.0;
  for (int i = 1; i <= kTerms; ++i) {
    const double p = i * kLn2 / TD;
    s += w.v[i - 1] * SGWF2MNW27BESSK0(std::min(kMaxArg, std::sqrt(p))) / p;
  }
  return 2.0 * kLn2 / TD * s;
}

double SGWF2MNW27PARTPEN(double TD, double dD, double lD, double betaW) {
  const Weights& w = weights();
  const double len = lD - dD;
  double sum = 0.0;
  for (int i = 1; i <= kTerms; ++i) {
    const double p = i * kLn2 / TD;
    const double q0 = p <= 1e-14 ? 0.0 : std::sqrt(p);
    const double x0 = std::min(kMaxArg, q0);
    // At x0 = 0 K1 multiplies log(0) by I1(0) = 0 and yields NaN. For small x0 the product is
    // close to 1, so a0 / len approaches K0(x0), the sample SGWF2MNW27THEIS uses.
    const double xk1 = x0 * SGWF2MNW27BESSK1(x0);
    const double a0 = std::abs(xk1) > 1e-14 ? len * SGWF2MNW27BESSK0(x0) / xk1 : 0.0;  // NaN fails the test too
    double s = 0.0;
    for (int n = 1; n < 200; ++n) {
      const double a = n * std::numbers::pi;
      const double qq = betaW * a * a + p;
      const double xn = std::min(kMaxArg, qq <= 1e-14 ? 0.0 : std::sqrt(qq));
      const double sn = std::sin(a * (1.0 - dD)) - std::sin(a * (1.0 - lD));
      const double d1 = a * len, d2 = (a / 2.0) * xn * SGWF2MNW27BESSK1(xn);
      const double t1 = std::abs(d1) > 1e-14 ? sn * sn * SGWF2MNW27BESSK0(xn) / d1 : 0.0;
      // K1 decays exponentially, so for large xn the divisor falls under 1e-14 and the term is
      // dropped rather than formed from two vanishing numbers.
      const double term = std::abs(d2) > 1e-14 ? t1 / d2 : 0.0;
      s += term;
      // A single tiny term does not prove convergence: with dD = 0 and lD = 0.5, sn vanishes at n
      // = 2. Without the minimum of 25 terms the series would stop there.
      if (n >= 25 && std::abs(term) < 1e-7 * std::abs(s)) break;
    }
    const double e = a0 + s;
    sum += w.v[i - 1] * (std::abs(p) > 1e-14 ? e / p : 0.0);
  }
  const double d = len * TD;
  return std::abs(d) > 1e-14 ? 2.0 * sum * kLn2 / d : 0.0;
}

void SGWF2MNW27PPTERM(double& DPP, int& FLAG, double THICK, double KH, double KZ, double MQ, double RW, double DTOP,
                      double DBOT) {
  // With zero thickness or zero KH the factor c is 0, so each trial gives d = 0 and the caller
  // gets DPP = 0 with FLAG = 0.
  double dD = 0.0, lD = 0.0, betaW = 0.0;
  if (std::abs(THICK) > 1e-14) {
    dD = DTOP / THICK;
    lD = DBOT / THICK;
    const double ratio = std::abs(KH) > 1e-14 ? KZ / KH : 0.0;
    betaW = ratio * (RW / THICK) * (RW / THICK);
  }
  const double c = std::abs(KH * THICK) > 1e-14 ? MQ / (4.0 * std::numbers::pi * KH * THICK) : 0.0;
  FLAG = 0;
  DPP = 0.0;
  double d0 = 0.0, td = 1e4;
  for (int trial = 1; trial <= 10; ++trial) {
    // The trials run from TD = 1e5 to at most 1e14.
    td *= 10.0;
    double spp = SGWF2MNW27PARTPEN(td, dD, lD, betaW);
    double sls = SGWF2MNW27THEIS(td);
    if (spp < 0.01) spp = 0.0;
    if (sls < 0.01) sls = 0.0;
    const double d = (spp - sls) * c;
    DPP = d;
    // A negligible difference leaves FLAG as it was and clears d0. FLAG therefore ends at 0 if no
    // trial reached 0.001, and at -1 if one did but no two successive trials agreed.
    if (std::abs(d) < 0.001) {
      d0 = 0.0;
      continue;
    }
    // With d0 = 0 the ratio is 1, so convergence takes two consecutive trials of at least 0.001 in
    // size.
    const double r = std::abs(d) > 1e-14 ? std::abs(d - d0) / std::abs(d) : 0.0;
    if (r < 1e-5) {
      FLAG = 1;
      return;
    }
    FLAG = -1;
    d0 = d;
  }
}

}  // namespace pel
