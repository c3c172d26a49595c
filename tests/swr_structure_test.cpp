// Surface-water routing structures in routed pools: the flow direction a
// weir allows, and a culvert's outlet-controlled and full-flow discharges,
// each against its hydraulic formula.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "support/model.h"
#include "swr/swr.h"
#include "swr_fixture.h"
#include "swr_pools.h"

namespace pel::test {
namespace {

constexpr double kG2 = 19.6133;  // 2g in metres and seconds

// ---- the direction a weir allows ----------------------------------------------------

// Two pools joined by a free weir of pool 1 toward pool 2 (coefficient
// 0.6, submergence exponent 1.5, crest 3, width 2) that passes flow in the
// direction `dir` (< 0 only toward pool 1, 0 both, > 0 only toward pool
// 2), routed through an aquifer step of 100 in sub-steps of 10.
SwrState& weir_between(TestModel& m, int dir, double s1, double s2) {
  Pools p;
  p.stage = {s1, s2};
  p.conn = {{2}, {1}};
  p.structures = {"1 1 2 6 0.6 1.5 3.0 2.0 0.0 " + std::to_string(dir)};
  return route_pools(m, p, 100.0, false);
}

// The weir's discharge out of pool 1 at stages s1 and s2.
double weir_discharge(double s1, double s2) {
  const double z = 3.0, hmax = std::max(s1, s2), hmin = std::min(s1, s2), hu = hmax - z;
  const double f = std::pow(1.0 - std::max(hmin - z, 0.0) / hu, 1.5);
  return (s2 > s1 ? -1.0 : 1.0) * 2.0 * std::sqrt(kG2 * hu) * f * hu * 0.6;
}

std::vector<double> stages_of(SwrState& s, int r) {
  std::vector<double> v;
  for (int k = 0; k <= s.KSWR; ++k) v.push_back(swr_stgsub(s, r, k));
  return v;
}

TEST(SwrStructureDirection, AWeirPassesOnlyTheFlowItsDirectionAllows) {
  struct Case {
    const char* what;
    int dir;
    double s1, s2;
    bool flows;
  };
  const Case cases[] = {
      {"upstream only, pool 1 higher: held", -1, 4.0, 3.2, false},
      {"upstream only, pool 2 higher: flows back into pool 1", -1, 3.2, 4.0, true},
      {"downstream only, pool 1 higher: flows on", 1, 4.0, 3.2, true},
      {"downstream only, pool 2 higher: held", 1, 3.2, 4.0, false},
      {"both ways, pool 1 higher", 0, 4.0, 3.2, true},
      {"both ways, pool 2 higher", 0, 3.2, 4.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestModel m;
    SwrState& s = weir_between(m, c.dir, c.s1, c.s2);
    ASSERT_EQ(s.KSWR, 10) << listing_tail(m.listing());
    const std::vector<double> a = stages_of(s, 1), b = stages_of(s, 2);
    if (!c.flows) {
      for (int k = 1; k <= s.KSWR; ++k) {
        EXPECT_EQ(a[static_cast<std::size_t>(k)], c.s1) << "sub-step " << k;
        EXPECT_EQ(b[static_cast<std::size_t>(k)], c.s2) << "sub-step " << k;
      }
      continue;
    }
    // The higher pool falls toward the lower one, which gains what it
    // loses; each sub-step moves the weir's discharge at its end stages.
    for (int k = 1; k <= s.KSWR; ++k) {
      const std::size_t i = static_cast<std::size_t>(k);
      const double moved = kPoolArea * (a[i - 1] - a[i]) / 10.0;
      EXPECT_NEAR(moved, weir_discharge(a[i], b[i]), 1e-7) << "sub-step " << k;
      EXPECT_NEAR(a[i] + b[i], c.s1 + c.s2, 1e-10) << "sub-step " << k;
      EXPECT_LT(std::fabs(a[i] - b[i]), std::fabs(a[i - 1] - b[i - 1])) << "sub-step " << k;
      EXPECT_EQ(a[i] > b[i], c.s1 > c.s2) << "sub-step " << k;
    }
    // The same run as with a weir open both ways.
    TestModel m2;
    SwrState& s2 = weir_between(m2, 0, c.s1, c.s2);
    ASSERT_EQ(s2.KSWR, 10);
    for (int k = 1; k <= s2.KSWR; ++k) EXPECT_NEAR(swr_stgsub(s2, 1, k), a[static_cast<std::size_t>(k)], 1e-12);
  }
}

// ---- culverts beyond inlet control ------------------------------------------------------

// A pool fed `qin` that drains through a culvert (inlet coefficient 0.4,
// outlet coefficient 0.6, length 10, roughness 0.02) of `section` ("-2.0
// 1.0": rectangular 2 wide and 1 high; "1.5": circular of that diameter)
// with both inverts at `inv`: out of the network onto an outlet invert of 2
// (conn 0), or into a pool held at `held`.  A steady period: the pool
// settles where the culvert passes its inflow.
struct Culvert {
  const char* what;
  std::string section;
  double inv, held;  // held < 0: out of the network
  double qin, start;
};

double culvert_stage(const Culvert& c) {
  TestModel m;
  Pools p;
  const bool out = c.held < 0.0;
  p.stage = out ? std::vector<double>{c.start} : std::vector<double>{c.start, c.held};
  p.inflow = {c.qin};
  if (!out) {
    p.bnd = {1, -1};
    p.conn = {{2}, {1}};
  }
  p.structures = {"1 1 " + std::string(out ? "0" : "2") + " 5 0.4 0.6 " + num(c.inv) + " " + num(out ? 2.0 : c.inv) +
                  " " + c.section + " 10.0 0.02 0"};
  SwrState& s = route_pools(m, p, 10.0, true);
  EXPECT_EQ(s.KSWR, 1) << listing_tail(m.listing());
  EXPECT_EQ(s.SWRSUBSTEP[0].ival[1], 1) << "converged";
  EXPECT_LT(s.SWRSUBSTEP[0].dval[3], 1e-9);
  return swr_stgsub(s, 1, 1);
}

TEST(SwrCulvert, OutletControlAndFullFlowPassTheInflowAtTheirRatingStages) {
  const double pi = std::numbers::pi, n = 0.02, len = 10.0;
  // Outlet control: the inlet under H1 = 1.3 D of head with a free outlet
  // passes A x 0.6 x sqrt(2g (H1 - 0.6 D)) = 2 x 0.6 x sqrt(2g x 0.7).  (Its
  // inlet-controlled discharge below H1 = 1.2 D, at most 2 x 0.4 x
  // sqrt(2g x 1.2) = 3.88, cannot carry that inflow.)
  const double q_outlet = 2.0 * 0.6 * std::sqrt(kG2 * 0.7);
  EXPECT_NEAR(q_outlet, 4.446, 5e-4);
  // Full flow: H = (Q / A)^2 (0.6 + 1 + 2g L n^2 / R^(4/3)) / 2g between
  // the two pools, with the hydraulic radius R of the full section.
  auto head = [&](double q, double A, double R) {
    return (q / A) * (q / A) * (0.6 + 1.0 + kG2 * len * n * n / std::pow(R, 4.0 / 3.0)) / kG2;
  };
  const double Ac = pi * 1.5 * 1.5 / 4.0, Rc = 1.5 / 4.0;
  struct Case {
    Culvert c;
    double want;
  };
  const Case cases[] = {
      {{"rectangular, outlet control", "-2.0 1.0", 3.0, -1.0, q_outlet, 4.6}, 3.0 + 1.3},
      {{"rectangular, full flow", "-2.0 1.0", 2.0, 3.5, 3.0, 3.8}, 3.5 + head(3.0, 2.0, 2.0 / 6.0)},
      {{"circular, full flow", "1.5", 2.0, 3.6, 3.0, 3.95}, 3.6 + head(3.0, Ac, Rc)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c.what);
    EXPECT_NEAR(culvert_stage(c.c), c.want, 1e-8);
  }
}

}  // namespace
}  // namespace pel::test
