// The fixed-exponent powers against std::pow: within one unit in the last
// place everywhere and equal for nearly every argument, over the range the
// stream packages use and far beyond it; std::pow's own values at the edges
// (zero, negative, infinite, NaN, subnormal and huge arguments).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "util/fixedpow.h"

namespace pel {
namespace {

std::int64_t ulps_apart(double a, double b) {
  std::int64_t x = 0, y = 0;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x > y ? x - y : y - x;
}

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

struct Power {
  const char* name;
  double (*fast)(double);
  double exponent;
};
const Power kPowers[] = {{"5/3", pow_five_thirds, 5.0 / 3.0}, {"3/5", pow_three_fifths, 0.6}};

TEST(FixedPow, WithinOneUnitOfStdPowAndEqualForNearlyAll) {
  struct Range {
    double lo, hi;  // natural logarithms of the arguments
  };
  for (const Power& p : kPowers) {
    for (const Range r : {Range{-12.0, 8.0}, Range{-400.0, 400.0}}) {
      SCOPED_TRACE(testing::Message() << p.name << " over e^" << r.lo << " .. e^" << r.hi);
      std::mt19937_64 rng(17);
      std::uniform_real_distribution<double> u(r.lo, r.hi);
      const int n = 200000;
      int differ = 0;
      std::int64_t worst = 0;
      for (int i = 0; i < n; ++i) {
        const double x = std::exp(u(rng));
        const std::int64_t d = ulps_apart(p.fast(x), std::pow(x, p.exponent));
        worst = std::max(worst, d);
        differ += d != 0;
      }
      EXPECT_LE(worst, 1);
      EXPECT_LT(differ, n / 100);
    }
  }
}

TEST(FixedPow, ExactPowersAndTheEdgesAreStdPows) {
  const double inf = std::numeric_limits<double>::infinity();
  const double edges[] = {0.0,     -0.0,   -1.0,   -8.0,  1.0,   2.0,  8.0,    27.0,   32.0,   0.125,
                          1e-310,  1e-300, 1e-200, 1e200, 1e300, inf,  -inf,   std::numeric_limits<double>::quiet_NaN(),
                          0x1p-600, 0x1p-601, 0x1p600, 0x1.fffffffffffffp600, 0x1p601, std::numeric_limits<double>::max()};
  for (const Power& p : kPowers)
    for (double x : edges) {
      SCOPED_TRACE(testing::Message() << p.name << " of " << x);
      const double want = std::pow(x, p.exponent), got = p.fast(x);
      if (std::isfinite(want) && want != 0.0)
        EXPECT_LE(ulps_apart(got, want), 1);
      else
        EXPECT_TRUE(same(got, want)) << got << " " << want;
    }
  // whole powers come out whole
  EXPECT_EQ(pow_five_thirds(1.0), 1.0);
  EXPECT_EQ(pow_three_fifths(1.0), 1.0);
  EXPECT_EQ(pow_three_fifths(32.0), std::pow(32.0, 0.6));
}

}  // namespace
}  // namespace pel
