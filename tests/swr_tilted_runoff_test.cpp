// Surface-water routing of a tilted pool, whose reaches keep their stage
// offsets while the group rises, and of direct runoff mapped from cells to
// a reach: routed volumes against the inflows that made them.
#include <gtest/gtest.h>

#include <string>

#include "support/model.h"
#include "swr/swr.h"
#include "swr_fixture.h"
#include "swr_pools.h"

namespace pel::test {
namespace {

// A tilted pool of two reaches in a row of cells 10 x 10, one group:
// reach 1 of length 10 on a bed at 2 starting at 2.5, reach 2 of length 30
// on a bed at 4 starting at 4.5 (2 above reach 1), channels of width 1,
// fed 0.02 into reach 2, surface water only.  The first transient step of
// 2.5 in sub-steps of 0.5.
TEST(SwrTiltedPool, RisesAsOneKeepingItsReachesOffsets) {
  SwrInput in;
  in.d1a = "2 1 0 0 0 0 0 0 0";
  in.d3 = "1 20 0 0 1e-9 1e-9 0.0 1.0 1.0 1 0";
  in.d4a = "1 2 1 1 1 1 10.0\n2 2 1 1 1 2 30.0\n";
  in.d4b = "1 1 2\n2 1 1\n";
  in.periods = "1 2 0 0 1 2 0 2 0\n1 1\n2 1\n2 0.02\n1 1 0.0\n2 2 0.0\n1 1 1 0.03 1.0 2.0 0.0\n"
               "2 1 1 0.03 1.0 4.0 0.0\n1 2.5\n2 4.5\n";
  TestModel m;
  ASSERT_EQ(route_first_step(m, in, 2, false), 1);
  SwrState& s = SWRSTATE.restore(1);
  ASSERT_EQ(s.NRCHGRP, 1);
  ASSERT_EQ(s.reach(2).CROUTETYPE, "TP");
  ASSERT_EQ(s.KSWR, 5) << listing_tail(m.listing());
  // Both reaches hold water: the inflow spreads over their surfaces of 10
  // and 30.
  const double rise = 0.02 / (10.0 + 30.0);
  for (int k = 1; k <= s.KSWR; ++k) {
    EXPECT_EQ(s.SWRSUBSTEP[static_cast<std::size_t>(k - 1)].ival[1], k) << "converged";
    EXPECT_NEAR(swr_stgsub(s, 1, k), 2.5 + rise * 0.5 * k, 1e-9) << "sub-step " << k;
    EXPECT_NEAR(swr_stgsub(s, 2, k), 4.5 + rise * 0.5 * k, 1e-9) << "sub-step " << k;
  }
}

// The closed pool (rain 0.001 on its area of 10) in one cell 10 x 10 with
// the cell's direct runoff, a value of 2e-4 per unit area taken 0.5 times,
// mapped to the reach (0.01 a unit of time) or to no reach.
TEST(SwrDirectRunoff, AMappedCellsRunoffReachesItsReach) {
  struct Case {
    const char* what;
    std::string file;
    double runoff;
  };
  const Case cases[] = {
      {"mapped to the reach", "1 1 1 1\nCONSTANT 1\nCONSTANT 0.5\nCONSTANT 2.0E-4\n", 0.5 * 2.0e-4 * 100.0},
      {"mapped to no reach", "1 1 1 1\nCONSTANT 0\nCONSTANT 0.5\nCONSTANT 2.0E-4\n", 0.0},
      {"nothing read", "0\n", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SwrInput in;
    closed_pool(in);
    in.options = "USE_DIRECT_RUNOFF 60\nEND\n";
    in.d3 = "1 10 0 0 1e-9 1e-9 0.0 1.0 1.0 1 0";
    TestModel m;
    m.nam_extra = "DATA 60 runoff.txt\n";
    m.dir.write("runoff.txt", "# direct runoff\n" + c.file);
    ASSERT_EQ(route_first_step(m, in, 1, false), 1);
    SwrState& s = SWRSTATE.restore(1);
    ASSERT_EQ(s.KSWR, 5) << listing_tail(m.listing());
    EXPECT_NEAR(s.reach(1).QUZRUNOFF, c.runoff, 1e-6 * c.runoff + 1e-15);
    // The pool's surface of 10 holds the rain and the runoff.
    const double gain = 10.0 * (swr_stgsub(s, 1, s.KSWR) - swr_stgsub(s, 1, 0));
    EXPECT_NEAR(gain, (0.001 * 10.0 + c.runoff) * 2.5, 1e-6 * c.runoff + 1e-8);
  }
}

}  // namespace
}  // namespace pel::test
