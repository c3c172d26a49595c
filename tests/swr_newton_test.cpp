// Surface-water routing: the convergence test and the line search of the
// Newton solution of the group stages, on routed pools whose balances have
// closed forms: a pool under rain (linear) and a pool filling over a free
// weir (whose first Newton step overshoots).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/model.h"
#include "swr/swr.h"
#include "swr_fixture.h"
#include "swr_pools.h"

namespace pel::test {
namespace {

// The closed pool (closed_pool: rain 0.001 on its area of 10, a channel of
// width 1 and length 10) routed through its first aquifer step of 2.5 in
// sub-steps of 0.5, solved as `d3` says.
SwrState& rained_pool(TestModel& m, const std::string& d3) {
  SwrInput in;
  closed_pool(in);
  in.d3 = d3;
  EXPECT_EQ(route_first_step(m, in, 1, false), 1);
  return SWRSTATE.restore(1);
}

// The balance of the rained pool over a sub-step of length dt from stage
// s0 to s: the rain less what the pool stored.
double pool_residual(double s0, double s, double dt) { return 0.001 * 10.0 - 10.0 * (s - s0) / dt; }

// The pool's balance is linear in its stage.  Damped to 0.05 of each
// Newton step, its residual falls to 0.95 of itself an iteration, and the
// change of the residual from one iteration to the next is only 0.05 of
// the residual: an iteration may end a sub-step only when the residual
// itself is below TOLR as well.
TEST(SwrNewtonConvergence, AStronglyDampedSolutionEndsOnlyWithEveryResidualBelowTolerance) {
  struct Case {
    const char* what;
    std::string d3;
  };
  const Case cases[] = {
      {"LU", "1 1000 0 0 1e-9 1e-9 0.0 1.0 0.05 1 0"},
      {"Bi-CGSTAB", "2 1000 20 0 1e-12 1e-9 0.0 1.0 0.05 1 0 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestModel m;
    SwrState& s = rained_pool(m, c.d3);
    ASSERT_EQ(s.KSWR, 5) << listing_tail(m.listing());
    ASSERT_DOUBLE_EQ(s.DAMPTR, 0.05);
    for (int k = 1; k <= s.KSWR; ++k) {
      const SwrSubstep& st = s.SWRSUBSTEP[static_cast<std::size_t>(k - 1)];
      EXPECT_EQ(st.ival[1], k) << "sub-step " << k << " converged";
      const double r = pool_residual(swr_stgsub(s, 1, k - 1), swr_stgsub(s, 1, k), st.dval[1]);
      EXPECT_LE(std::fabs(r), s.TOLR) << "sub-step " << k;
      EXPECT_LE(st.dval[3], s.TOLR) << "sub-step " << k;
    }
    EXPECT_NEAR(swr_stgsub(s, 1, s.KSWR) - swr_stgsub(s, 1, 0), 0.001 * 2.5, 5 * 1e-9 * 0.5 / 10.0);
  }
}

// A pool of area 1000 fed 10 over a free weir (coefficient 0.6, width 2,
// crest 3), starting 0.01 above the crest, routed in one sub-step of 1000:
// R(s) = 10 - (s - s0) - k (s - 3)^1.5 with k = 0.6 x 2 x sqrt(2g).  At the
// start the weir passes almost nothing and its derivative is small, so the
// first Newton step lifts the pool past 8.5, where the weir takes 70: the
// residual grows from 10 to 65.
constexpr double kQin = 10.0, kCrest = 3.0, kStart = 3.01, kLong = 1000.0;
double weir_k() { return 0.6 * 2.0 * std::sqrt(19.6133); }
double weir_pool_residual(double s, bool storage) {
  return kQin - (storage ? kPoolArea * (s - kStart) / kLong : 0.0) - weir_k() * std::pow(std::max(s - kCrest, 0.0), 1.5);
}

SwrState& weir_pool(TestModel& m, bool steady) {
  Pools p;
  p.stage = {kStart};
  p.inflow = {kQin};
  p.structures = {"1 1 0 6 0.6 1.5 3.0 2.0 0.0 0"};
  p.d2 = "1.0 1.0 1000.0 1000.0 1000.0 0.0 1.0 1 0.0 0.01";
  // Line search of at most 20 passes, reported at every iteration.
  p.d3 = "1 50 0 20 1e-10 1e-9 0.0 1.0 1.0 1 0 1";
  return route_pools(m, p, kLong, steady);
}

// The stage at which the weir pool balances, by bisection.
double weir_pool_balance(bool storage) {
  double lo = kCrest, hi = 20.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (weir_pool_residual(mid, storage) > 0.0 ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

TEST(SwrNewtonLineSearch, RunsOnlyWhereTheFullStepOvershootsInATransientPeriod) {
  {
    SCOPED_TRACE("a linear pool, damped to half steps: its residual falls at every iteration");
    TestModel m;
    SwrState& s = rained_pool(m, "1 100 0 20 1e-9 1e-9 0.0 1.0 0.5 1 0 1");
    ASSERT_EQ(s.IBT, 20);
    ASSERT_EQ(s.IBTPRT, 1);
    ASSERT_EQ(s.KSWR, 5);
    for (int k = 1; k <= s.KSWR; ++k) EXPECT_EQ(s.SWRSUBSTEP[static_cast<std::size_t>(k - 1)].ival[1], k);
    const std::string lst = m.listing();
    EXPECT_TRUE(backtrack_lines(lst).empty()) << find_line(lst, "BACKTRACK ITERS.");
  }
  {
    SCOPED_TRACE("the weir pool, transient: the first step is searched back");
    TestModel m;
    SwrState& s = weir_pool(m, false);
    ASSERT_EQ(s.KSWR, 1) << listing_tail(m.listing());
    EXPECT_EQ(s.SWRSUBSTEP[0].ival[1], 1) << "converged";
    EXPECT_NEAR(swr_stgsub(s, 1, 1), weir_pool_balance(true), 1e-9);
    // The full first step, from the derivative at the start.
    const double d = -kPoolArea / kLong - 1.5 * weir_k() * std::sqrt(kStart - kCrest);
    const double s1 = kStart - weir_pool_residual(kStart, true) / d;
    const double full = std::fabs(weir_pool_residual(s1, true));
    ASSERT_GT(full, 6.0 * weir_pool_residual(kStart, true));
    const std::vector<BacktrackLine> lines = backtrack_lines(m.listing());
    ASSERT_FALSE(lines.empty()) << listing_tail(m.listing());
    const BacktrackLine& b = lines.front();
    EXPECT_EQ(b.outer, 1);
    EXPECT_NEAR(b.init, full, 5e-3 * full) << "the norm after the full step, to three digits";
    EXPECT_LT(b.fin, weir_pool_residual(kStart, true)) << "below the norm at the start";
    EXPECT_GT(b.alpha, 0.0);
    EXPECT_LT(b.alpha, 1.0);
    EXPECT_GE(b.passes, 1);
    EXPECT_LE(b.passes, 20);
    for (const BacktrackLine& l : lines) EXPECT_LT(l.fin, l.init) << "outer iteration " << l.outer;
  }
  {
    SCOPED_TRACE("the weir pool, steady: no line search");
    TestModel m;
    SwrState& s = weir_pool(m, true);
    ASSERT_EQ(s.KSWR, 1) << listing_tail(m.listing());
    EXPECT_EQ(s.SWRSUBSTEP[0].ival[1], 1) << "converged";
    EXPECT_NEAR(swr_stgsub(s, 1, 1), kCrest + std::pow(kQin / weir_k(), 2.0 / 3.0), 1e-9);
    const std::string lst = m.listing();
    EXPECT_TRUE(backtrack_lines(lst).empty()) << find_line(lst, "BACKTRACK ITERS.");
  }
}

}  // namespace
}  // namespace pel::test
