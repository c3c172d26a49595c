// Surface-water routing coupled to its neighbours: the exchange of reaches
// with the aquifer (closed forms of one cell and of a strip drained by a
// reach, under PCG and the Newton solver), structure discharges against
// their hydraulic formulas, runoff handed to reaches, and the coupling
// check of the outer iterations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "basic/global.h"
#include "support/model.h"
#include "swr/swr.h"
#include "swr/swr_exchange.h"
#include "swr/swr_flow.h"
#include "swr/swr_route.h"
#include "swr_fixture.h"

namespace pel::test {
namespace {

bool close(double a, double b, double atol, double rtol) {
  const double d = std::fabs(a - b);
  return d <= atol || d <= rtol * std::max(std::fabs(a), std::fabs(b));
}

// One level-pool reach in the first cell of a one-layer model of two cells
// (top 10, bottom 0, heads 3; the reach's cell of boundary `ibound`, the
// other of fixed head unless the reach's cell is): a rectangular channel of width 1 with its bottom
// at 2, exchanging through the specified conductance `gcnd` at boundary
// type `bnd`, starting at `stage`.
std::string one_reach_periods(int bnd, double gcnd, double stage) {
  return "1 1 0 0 0 1 0 1 0\n1 " + std::to_string(bnd) + "\n1 1 0.0\n1 1 0 0.03 1.0 2.0 " + num(gcnd) + "\n1 " +
         num(stage) + "\n";
}

SwrState& one_reach_over_a_cell(TestModel& m, int bnd, double gcnd, double stage, int ibound = -1,
                                bool transient = false) {
  SwrInput in;
  in.d1a = "1 0 0 0 0 0 0 0 0";
  in.d4a = "1 1 1 1 1 1 10.0\n";
  in.d4b = "1 0\n";
  in.periods = one_reach_periods(bnd, gcnd, stage);
  swr_model(m, in, 2);
  m.ibound = {ibound, ibound < 0 ? 1 : -1};
  m.strt = {3.0, 3.0};
  if (transient) {
    m.periods = {{10.0, 4, 1.0, false}};
    m.bcf = lpf_file("", {{1, 0, 1.0, 0, 0}},
                     constant_array(10.0) + constant_array(10.0) + constant_array(1e-5) + constant_array(0.1));
  }
  run_here(m);
  SwrState& s = SWRSTATE.restore(1);
  s.IQAQMODE = 2;
  s.KSWRCUR = 1;
  return s;
}

// The reach's kept head of layer 1.
void kept_head(SwrState& s, double h) { s.reach(1).AQLAY[0][0] = h; }

TEST(SwrExchange, OneReachOverACellOfFixedHead) {
  struct Case {
    const char* what;
    int bnd;
    double stage, head;
    double rate;  // into the aquifer
  };
  const double C = 0.5;
  // Bottom 2; DMINDPTH 0.01, DUPDPTH 0.1: a losing active reach between
  // them is scaled, at a depth of 0.055 by one half.
  const Case cases[] = {
      {"losing: conductance x (stage - head)", 1, 4.0, 3.0, C * 1.0},
      {"gaining: negative rate", 1, 4.0, 6.5, C * -2.5},
      {"head below the bottom: conductance x depth", 1, 4.0, 1.0, C * 2.0},
      {"no water and the head below the bottom: nothing", 1, 1.5, 1.0, 0.0},
      {"stage below the bottom, head above it: drains to the bottom", 1, 1.5, 3.0, C * -1.0},
      {"shallow losing active reach: half the conductance", 1, 2.055, 1.0, 0.5 * C * 0.055},
      {"shallow specified-stage reach: never scaled", -1, 2.055, 1.0, C * 0.055},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestModel m;
    SwrState& s = one_reach_over_a_cell(m, c.bnd, C, 4.0);
    kept_head(s, c.head);
    const double q = SGWF2SWR7AQFLOW(1, c.stage);
    EXPECT_NEAR(q, -c.rate, 1e-12);
    EXPECT_NEAR(s.reach(1).QAQFLOW, -c.rate, 1e-12);
    EXPECT_NEAR(s.reach(1).AQLAY[0][4], c.rate, 1e-12);
    EXPECT_EQ(s.reach(1).LAYACT, 1);
    // With the current heads at the kept values the second form agrees
    // and leaves no net flow recorded.
    gbl().HNEW(1, 1, 1) = c.head;
    EXPECT_NEAR(SGWF2SWR7AQFLOWH(1, c.stage), -c.rate, 1e-12);
    EXPECT_EQ(s.reach(1).QAQFLOW, 0.0);
  }
}

TEST(SwrExchange, AnInactiveColumnExchangesNothing) {
  TestModel m;
  SwrState& s = one_reach_over_a_cell(m, 1, 0.5, 4.0, 0);
  EXPECT_EQ(SGWF2SWR7AQFLOW(1, 4.0), 0.0);
  EXPECT_EQ(s.reach(1).LAYACT, 2);
}

TEST(SwrExchange, TheAquiferEquationsGetTheTimeAveragedExchange) {
  // The routing left its sub-steps; the cell's terms of the flow equation
  // (flow into the cell = DIAG x h - RHS) carry the sub-steps' exchange
  // weighted by their lengths, and the routing's own record agrees.
  TestModel m;
  SwrState& s = one_reach_over_a_cell(m, 1, 0.5, 4.0, 1, true);
  ASSERT_GE(s.KSWR, 1);
  ModelGlobal& g = gbl();
  const double h = g.HNEW(1, 1, 1);
  SGWF2SWR7RCHHEADS(s);
  g.DIAGCOEF(1, 1, 1) = 0.0;
  g.RHSTERM(1, 1, 1) = 0.0;
  swr_exchange_formulate(s);
  double want = 0.0, t = 0.0;
  for (int k = 1; k <= s.KSWR; ++k) {
    const double dt = s.SWRSUBSTEP[static_cast<std::size_t>(k - 1)].dval[1];
    want += 0.5 * (swr_stgsub(s, 1, k) - h) * dt;
    t += dt;
  }
  want /= bas().DELT;
  EXPECT_NEAR(t, bas().DELT, 1e-6);
  EXPECT_GT(want, 0.0);
  const double into_cell = g.DIAGCOEF(1, 1, 1) * h - g.RHSTERM(1, 1, 1);
  EXPECT_NEAR(into_cell, want, 1e-12 + 1e-12 * want);
  SGWF2SWR7QAQCHK();
  EXPECT_NEAR(s.RCHQAQ(1, 1) - s.RCHQAQ(2, 1), want, 1e-12 + 1e-12 * want);
  EXPECT_NEAR(s.RCHQAQ(3, 1) - s.RCHQAQ(4, 1), want, 1e-12 + 1e-12 * want);
}

// A strip of five 10 x 10 cells (one confined layer, T = 10) with a fixed
// head of 8 in the first and a reach of specified stage 6 over the last,
// conductance C: steady flow through four face conductances of 10 and the
// reach in series.
void drained_strip(TestModel& m, bool newton) {
  SwrInput in;
  in.d1a = "1 0 0 0 0 0 0 0 0";
  in.d4a = "1 1 1 1 1 5 10.0\n";
  in.d4b = "1 0\n";
  in.periods = one_reach_periods(-1, 5.0, 6.0);
  swr_model(m, in, 5);
  m.grid.delr = m.grid.delc = 10.0;
  m.ibound = {-1, 1, 1, 1, 1};
  m.strt = {8.0, 7.0, 7.0, 7.0, 7.0};
  const std::string arrays = constant_array(1.0) + constant_array(1.0);
  if (newton) {
    m.flow_type = "UPW";
    m.bcf = upw_file(0, {{0, 0, 1.0, 0}}, arrays);
    m.solver = "ZRK";
    m.pcg = "# Newton\n1.0E-8 1.0E-6 200 1.0E-4 1 1 1 MODERATE\n";
  } else {
    m.bcf = lpf_file("", {{0, 0, 1.0, 0, 0}}, arrays);
    m.pcg = "# solver\n50 100 1\n1.0E-9 1.0E-9 1.0 2 1 1 1.0\n";
  }
}

TEST(SwrExchange, AStripDrainedByAReachMatchesTheSeriesConductances) {
  const double C = 5.0, Cf = 10.0;
  const double Q = (8.0 - 6.0) / (4.0 / Cf + 1.0 / C);
  for (bool newton : {false, true}) {
    SCOPED_TRACE(newton ? "Newton solver" : "PCG");
    TestModel m;
    drained_strip(m, newton);
    run_here(m);
    const ModelGlobal& g = gbl();
    for (int j = 1; j <= 5; ++j) {
      const double want = 8.0 - Q * (j - 1) / Cf;
      EXPECT_TRUE(close(g.HNEW(j, 1, 1), want, 1e-5, 0.0)) << "column " << j << ": " << g.HNEW(j, 1, 1) << " vs " << want;
    }
    SwrState& s = SWRSTATE.restore(1);
    s.KSWRCUR = 1;
    EXPECT_TRUE(close(SGWF2SWR7AQFLOWH(1, 6.0), Q, 1e-4, 1e-5)) << s.reach(1).AQLAY[0][4];
  }
}

}  // namespace
}  // namespace pel::test
