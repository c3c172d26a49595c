// Surface-water routing solution: the flow between reaches, connection
// flows and the group residual, checked against Manning's equation and
// volume balances on the state a small model leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "basic/global.h"
#include "support/model.h"
#include "swr/swr.h"
#include "swr/swr_detail.h"
#include "swr/swr_flow.h"
#include "swr/swr_newton.h"
#include "swr/swr_route.h"
#include "swr/swr_strflow.h"
#include "swr_fixture.h"
#include "util/units.h"
#include "util/words.h"

namespace pel::test {
namespace {

// Manning discharge of a section of area A and wetted perimeter P on slope S.
double manning(double n, double A, double P, double S) { return (1.0 / n) * A * std::pow(A / P, 2.0 / 3.0) * std::sqrt(S); }

// Three diffusive-wave reaches of length 10 in a row, one group each, in a
// rectangular channel of width 1 with its bottom at 2 (roughness 0.03).
SwrState& three_dw_reaches(TestModel& m, const std::string& d2 = "") {
  SwrInput in;
  in.d4a = "1 3 1 1 1 1 10.0\n2 3 2 1 1 2 10.0\n3 3 3 1 1 3 10.0\n";
  if (!d2.empty()) in.d2 = d2;
  swr_model(m, in);
  run_here(m);
  return SWRSTATE.restore(1);
}

// The first transient sub-step of the aquifer step, of length dt, every
// group starting at `stage`.
void first_substep(SwrState& s, double dt, double stage) {
  s.ISWRSSMODE = 0;
  s.KSWRCUR = 1;
  s.SWRDTD = dt;
  for (int g = 1; g <= s.NRCHGRP; ++g) s.gstgsub(g, 0) = stage;
}

TEST(SwrReachFlow, ManningBetweenTwoReaches) {
  TestModel m;
  SwrState& s = three_dw_reaches(m);
  ASSERT_EQ(s.reach(1).CROUTETYPE, "DW");
  const double n = 0.03;
  struct Case {
    const char* what;
    int i, j, gi, gj;
    double si, sj, li, lj;
    double want;
  };
  // Depths 1 and 1.1: face area 1.05 on perimeter 1 (the bed), L = 10.
  const double q = manning(n, 1.05, 1.0, 0.1 / 10.0);
  const Case cases[] = {
      {"inflow from the higher reach", 1, 2, 1, 2, 3.0, 3.1, 0, 0, q},
      {"outflow to the lower reach", 2, 1, 2, 1, 3.1, 3.0, 0, 0, -q},
      {"equal stages", 1, 2, 1, 2, 3.0, 3.0, 0, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(SGWF2SWR7RCHFLOW(s, c.i, c.j, c.gi, c.gj, c.si, c.sj, c.li, c.lj), c.want, 1e-12 + 1e-9 * std::fabs(c.want));
  }
}

TEST(SwrReachFlow, FarSideWithoutAGroupUsesItsOwnLength) {
  // Side i in group 1 (half length 5), side j as a single reach of given
  // length 4 (half 2): L = 7, w = 5/7.  The far side's group decides.
  TestModel m;
  SwrState& s = three_dw_reaches(m);
  EXPECT_DOUBLE_EQ(swr_connection_distance(s, 1, 2, 1, 0, 0.0, 4.0), 7.0);
  EXPECT_DOUBLE_EQ(swr_connection_distance(s, 1, 2, 0, 2, 6.0, 0.0), 8.0);
  const double w = 5.0 / 7.0;
  const double A = w * 1.0 + (1 - w) * 1.5, P = 1.0;
  const double d = w * 1.0 + (1 - w) * 1.5;
  ASSERT_GT(d, s.DUPDPTH);
  EXPECT_NEAR(SGWF2SWR7RCHFLOW(s, 1, 2, 1, 0, 3.0, 3.5, 0.0, 4.0), manning(0.03, A, P, 0.5 / 7.0), 1e-9);
}

TEST(SwrReachFlow, FreeOutfallIsTheCriticalDepthDischarge) {
  TestModel m;
  SwrState& s = three_dw_reaches(m);
  // Depth 0.8 in the 1-wide channel: A = 0.8, P = 1 (the bed).
  const double A = 0.8;
  EXPECT_NEAR(SGWF2SWR7RCHFLOW(s, 3, 0, 3, 0, 2.8, -999.0, 0.0, 0.0), -A * std::sqrt(9.80665 * A / 1.0), 1e-12);
}

TEST(SwrReachFlow, ShallowFaceDepthsAreScaledDown) {
  // DMINDPTH 0.01, DUPDPTH 0.1: the sigmoid factor at a face depth of
  // 0.055 is 1/2, and a face depth at or below DMINDPTH is not scaled.
  TestModel m;
  SwrState& s = three_dw_reaches(m);
  ASSERT_NEAR(s.DUPDPTH, 0.1, 1e-9);
  const double hi = 2.0 + 0.055 - 0.0005, hj = 2.0 + 0.055 + 0.0005;
  const double A = 0.055, full = manning(0.03, A, 1.0, 0.001 / 10.0);
  EXPECT_NEAR(SGWF2SWR7RCHFLOW(s, 1, 2, 1, 2, hi, hj, 0, 0), 0.5 * full, 1e-6 * full);
  const double lo = 2.0 + 0.005;
  const double plain = manning(0.03, 0.0055, 1.0, 0.001 / 10.0);
  EXPECT_NEAR(SGWF2SWR7RCHFLOW(s, 1, 2, 1, 2, lo, lo + 0.001, 0, 0), plain, 1e-6 * plain);
}

TEST(SwrResidual, ConnectionFlowsCancelAndStorageBalances) {
  TestModel m;
  SwrState& s = three_dw_reaches(m);
  s.ISWRSSMODE = 0;
  s.KSWRCUR = 1;
  s.SWRDTD = 0.5;
  const std::vector<double> start = {3.0, 2.9, 2.8};
  for (int g = 1; g <= 3; ++g) s.gstgsub(g, 0) = start[static_cast<std::size_t>(g - 1)];
  const std::vector<double> x = {3.05, 2.9, 2.7};
  std::vector<double> r(3);
  SGWF2SWR7RESIDVEC(s, x, r);
  // The reaches' exchanges cancel: the residuals sum to the storage release.
  double release = 0.0;
  for (int g = 1; g <= 3; ++g) {
    const SwrGroup& gr = s.group(g);
    release += (SGWF2SWR7GRPVOL(s, gr, start[static_cast<std::size_t>(g - 1)]) -
                SGWF2SWR7GRPVOL(s, gr, x[static_cast<std::size_t>(g - 1)])) /
               s.SWRDTD;
  }
  EXPECT_NEAR(r[0] + r[1] + r[2], release, 1e-12);
  // Reach 2 gets from 1 and gives to 3: its face records hold both flows.
  const double q12 = SGWF2SWR7RCHFLOW(s, 2, 1, 2, 1, 2.9, 3.05, 0, 0);
  const double q23 = SGWF2SWR7RCHFLOW(s, 2, 3, 2, 3, 2.9, 2.7, 0, 0);
  EXPECT_GT(q12, 0.0);
  EXPECT_LT(q23, 0.0);
  EXPECT_NEAR(s.reach(2).QCONNIN, q12, 1e-14);
  EXPECT_NEAR(s.reach(2).QCONNOUT, q23, 1e-14);
  EXPECT_NEAR(r[1], q12 + q23, 1e-12);  // stage 2 unchanged: no storage term
  const SwrGroup& g2 = s.group(2);
  ASSERT_EQ(g2.GFACE.size(), 2u);
  EXPECT_NEAR(g2.GFACE[0][0] + g2.GFACE[1][0], q12 + q23, 1e-14);
  EXPECT_NEAR(g2.GQIN - g2.GQOUT, r[1], 1e-12);
}

TEST(SwrResidual, RainOnAClosedGroupAndSteadyAndSpecifiedModes) {
  TestModel m;
  SwrState& s = three_dw_reaches(m);
  first_substep(s, 2.0, 3.0);
  for (int r = 1; r <= 3; ++r) s.reach(r).RAIN = 0.01;
  const double area = s.reach(1).SURFAMAX;
  ASSERT_GT(area, 0.0);
  // A level stage that holds the rain of the sub-step closes every group.
  const double rise = 0.01 * area * s.SWRDTD / s.reach(1).SURFA.back();
  const std::vector<double> x(3, 3.0 + rise);
  std::vector<double> r(3);
  s.ISWRSSMODE = 0;
  SGWF2SWR7RESIDVEC(s, x, r);
  for (double v : r) EXPECT_NEAR(v, 0.0, 1e-12);
  EXPECT_NEAR(s.group(1).GQIN, 0.01 * area, 1e-12);
  // Steady state: no storage, only the rain.
  s.ISWRSSMODE = 1;
  EXPECT_NEAR(SGWF2SWR7GRPRESID(s, 2, x), 0.01 * area, 1e-12);
  // A specified-stage group balances at any stage.
  s.ISWRSSMODE = 0;
  s.group(2).GRPCONST = true;
  s.reach(2).ISWRBND = -1;
  for (double h : {2.5, 3.0, 4.0}) {
    const std::vector<double> y = {3.2, h, 2.9};
    EXPECT_NEAR(SGWF2SWR7GRPRESID(s, 2, y), 0.0, 1e-12) << h;
    const SwrReach& rc = s.reach(2);
    EXPECT_NEAR(rc.QCONSTANT + rc.QRAIN + rc.QEVAP + rc.QCONNIN + rc.QCONNOUT, 0.0, 1e-12);
  }
}

TEST(SwrBadInput, ConnectedWholeCellReachesInOneCell) {
  SwrInput in;
  in.d4a = "1 3 1 1 1 1 10.0\n2 3 2 1 1 1 10.0\n3 3 3 1 1 3 10.0\n";
  in.periods = "1 3 0 0 0 3 0 0 0\n1 1\n2 1\n3 1\n1 1 0.0\n2 1 0.0\n3 1 0.0\n1 5 1 0.03 0.0 0.5\n";
  TestModel m;
  swr_model(m, in);
  const auto r = m.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(m.listing(), "reaches 1 and 2 are connected with a centre distance of 0")) << m.listing();
}


// Transient sub-steps of two reaches at different stages, solved by each
// solver of the library: every residual ends below TOLR, the gap closes
// step by step without overshooting, and the volume of the pair is kept.
TEST(SwrNewton, TwoReachesApproachOneStageConservingVolume) {
  struct Case {
    const char* what;
    std::string d3;
  };
  const Case cases[] = {
      {"LU", "1 20 0 0 1e-6 1e-6 0.0 1.0 1.0 1 0"},
      {"Bi-CGSTAB, ILU0", "2 20 50 0 1e-9 1e-6 0.0 1.0 1.0 1 0 2"},
      {"GMRES, Jacobi", "3 20 10 0 1e-9 1e-6 0.0 1.0 1.0 1 0 1"},
      {"LU with line search", "1 20 0 4 1e-6 1e-6 0.0 1.0 1.0 1 0 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SwrInput in;
    in.d1a = "2 0 0 0 0 0 0 0 0";
    in.d3 = c.d3;
    in.d4a = "1 3 1 1 1 1 10.0\n2 3 2 1 1 2 10.0\n";
    in.d4b = "1 1 2\n2 1 1\n";
    in.periods = "1 2 0 0 0 2 0 0 0\n1 1\n2 1\n1 1 0.0\n2 1 0.0\n1 1 1 0.03 1.0 2.0 0.0\n";
    TestModel m;
    swr_model(m, in, 2);
    run_here(m);
    SwrState& s = SWRSTATE.restore(1);
    ASSERT_EQ(s.NSOLRG, 2);
    s.ISWRSSMODE = 0;
    s.KSWRCUR = 1;
    s.gstgsub(1, 0) = 3.5;
    s.gstgsub(2, 0) = 2.5;
    const double v0 = SGWF2SWR7GRPVOL(s, s.group(1), 3.5) + SGWF2SWR7GRPVOL(s, s.group(2), 2.5);
    std::vector<double> x = {3.5, 2.5};
    double last_gap = 1.0;
    for (int step = 1; step <= 200; ++step) {
      s.SWRDTD = 0.1;
      int niter = 0, nlin = 0;
      bool failed = true;
      SGWF2SWR7NEWTON(s, niter, nlin, x, failed);
      ASSERT_FALSE(failed) << step << ": " << x[0] << " " << x[1];
      std::vector<double> r(2);
      SGWF2SWR7RESIDVEC(s, x, r);
      for (double v : r) EXPECT_LT(std::fabs(v), s.TOLR) << step;
      const double gap = x[0] - x[1];
      EXPECT_GE(gap, -1e-9) << "the higher reach never falls below the lower one";
      EXPECT_LT(gap, last_gap);
      const bool done = gap >= last_gap || gap < 0.1;
      last_gap = gap;
      s.gstgsub(1, 0) = x[0];
      s.gstgsub(2, 0) = x[1];
      if (done) break;
    }
    EXPECT_LT(last_gap, 0.1);
    const double v1 = SGWF2SWR7GRPVOL(s, s.group(1), x[0]) + SGWF2SWR7GRPVOL(s, s.group(2), x[1]);
    EXPECT_NEAR(v1, v0, 2 * 200 * 0.1 * 1e-6 + 1e-9);
  }
}

TEST(SwrNewton, NonFiniteStagesAndOneOuterIterationAreNotConverged) {
  TestModel m;
  SwrState& s = three_dw_reaches(m);
  first_substep(s, 1.0, 3.0);
  std::vector<double> x = {3.0, std::nan(""), 3.0};
  int niter = 0, nlin = 0;
  bool failed = false;
  SGWF2SWR7NEWTON(s, niter, nlin, x, failed);
  EXPECT_TRUE(failed);
  x = {3.0, 3.0, 3.0};
  s.NOUTER = 1;
  SGWF2SWR7NEWTON(s, niter, nlin, x, failed);
  EXPECT_TRUE(failed) << "one outer iteration never converges";
  EXPECT_EQ(niter, 1);
  EXPECT_DOUBLE_EQ(SGWF2SWR7PERTURB(std::nan("")), 1.4901161193847656e-08);
  EXPECT_DOUBLE_EQ(SGWF2SWR7PERTURB(1024.0), 1024.0 * 1.4901161193847656e-08);
}


// The first step of a surface-water-only model routed in this process
// (route_first_step): the run stops when the second period starts, after
// the budget of the first step.
SwrState& route(TestModel& m, SwrInput in, int n, bool steady, int nrow = 1) {
  EXPECT_EQ(route_first_step(m, in, n, steady, nrow), 1);
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, "VOLUMETRIC SURFACE WATER BUDGET FOR ENTIRE MODEL")) << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
  EXPECT_TRUE(contains(lst, "STRESS PERIOD NO.    2")) << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
  return SWRSTATE.restore(1);
}

TEST(SwrRouting, RainOnAClosedPoolAndTheSubStepSequence) {
  struct Case {
    const char* what;
    std::string d2;
    std::string d3;
    int steps;  // sub-steps of the 2.5-long first aquifer step (0: any)
  };
  const Case cases[] = {
      {"fixed sub-steps of 0.5", "1.0 1.0 0.5 0.5 0.5 0.0 1.0 1 0.0 0.01", "1 10 0 0 1e-9 1e-9 0.0 1.0 1.0 1 0", 5},
      {"fixed 0.75: the last one stretched to the step's end", "1.0 1.0 0.75 0.75 0.75 0.0 1.0 1 0.0 0.01",
       "1 10 0 0 1e-9 1e-9 0.0 1.0 1.0 1 0", 3},
      {"adaptive from 0.1 growing by 2 up to 1", "1.0 1.0 0.1 0.1 1.0 0.0 2.0 1 0.0 0.01 0 0 0",
       "1 10 0 0 1e-9 1e-9 0.0 1.0 1.0 1 0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SwrInput in;
    closed_pool(in);
    in.d2 = c.d2;
    in.d3 = c.d3;
    TestModel m;
    SwrState& s = route(m, in, 1, false);
    if (c.steps > 0) {
      EXPECT_EQ(s.KSWR, c.steps);
    }
    double sum = 0.0, prev_end = 0.0;
    for (int k = 1; k <= s.KSWR; ++k) {
      const SwrSubstep& st = s.SWRSUBSTEP[static_cast<std::size_t>(k - 1)];
      EXPECT_EQ(st.ival[1], k) << "converged";
      EXPECT_LT(st.dval[3] * s.FLOWCONV, s.TOLR) << k;
      EXPECT_NEAR(st.dval[0] - prev_end, st.dval[1], 1e-6) << k;
      EXPECT_GE(st.dval[1], s.RTMIN - 1e-6) << k;
      prev_end = st.dval[0];
      sum += st.dval[1];
    }
    EXPECT_NEAR(sum, 2.5, 1e-5);
    EXPECT_NEAR(prev_end, 2.5, 1e-5);
    if (c.steps == 0) {
      // Growth: 0.1, 0.2, 0.4, 0.8, then 1.0 at most.
      EXPECT_NEAR(s.SWRSUBSTEP[1].dval[1], 0.2, 1e-6);
      EXPECT_NEAR(s.SWRSUBSTEP[2].dval[1], 0.4, 1e-6);
    }
    // The pool gains the rain on its area: 0.001 x 10 x 2.5.
    const SwrGroup& g = s.group(1);
    const double gain = SGWF2SWR7GRPVOL(s, g, s.gstgsub(1, s.KSWR)) - SGWF2SWR7GRPVOL(s, g, s.gstgsub(1, 0));
    EXPECT_NEAR(gain, 0.001 * 10.0 * 2.5, 1e-7);
    EXPECT_NEAR(s.reach(1).STAGE, 3.0 + 0.0025, 1e-8);
  }
}


TEST(SwrRouting, ManningNormalDepthInADiffusiveWaveChain) {
  const int n = 50;
  const double yn = chain_normal_depth();
  TestModel m;
  SwrState& s = route(m, dw_chain(n, "1 50 0 0 1e-9 1e-7 0.0 1.0 1.0 1 0"), n, true);
  EXPECT_EQ(s.KSWR, 1) << "a steady period routes one sub-step";
  EXPECT_LT(s.SWRSUBSTEP[0].dval[3] * s.FLOWCONV, s.TOLR);
  for (int r = 10; r <= 40; ++r) {
    const double depth = s.reach(r).STAGE - s.reach(r).ELEV.front();
    EXPECT_NEAR(depth, yn, 0.01 * yn) << "reach " << r;
  }
}

// Transient sub-steps of 10 s from the chain's starting stages, solved by
// each solver: every sub-step converges with every residual below TOLR
// (a linear start below the solver's whole-vector target must still take
// its step), and the chain fills toward the Manning normal depth.
TEST(SwrNewton, EveryTransientSubStepOfADiffusiveWaveChainConverges) {
  struct Case {
    const char* what;
    std::string d3;
  };
  const Case cases[] = {
      {"LU", "1 30 0 0 1e-9 1e-6 0.0 1.0 1.0 1 0"},
      {"Bi-CGSTAB, ILU0", "2 30 100 0 1e-9 1e-6 0.0 1.0 1.0 1 0 2"},
      {"GMRES, ILU0", "3 30 20 0 1e-9 1e-6 0.0 1.0 1.0 1 0 2"},
  };
  const int n = 30;
  const double yn = chain_normal_depth();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestModel m;
    SwrState& s = route(m, dw_chain(n, c.d3), n, true);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int g = 1; g <= n; ++g) x[static_cast<std::size_t>(g - 1)] = s.reach(g).ELEV.front() + (g == n ? yn : 0.5);
    s.ISWRSSMODE = 0;
    s.KSWRCUR = 1;
    s.SWRDTD = 10.0;
    int unconverged = 0;
    std::vector<double> r(static_cast<std::size_t>(n));
    for (int step = 1; step <= 100; ++step) {
      for (int g = 1; g <= n; ++g) s.gstgsub(g, 0) = x[static_cast<std::size_t>(g - 1)];
      int niter = 0, nlin = 0;
      bool failed = false;
      SGWF2SWR7NEWTON(s, niter, nlin, x, failed);
      unconverged += failed ? 1 : 0;
      SGWF2SWR7RESIDVEC(s, x, r);
      double rmax = 0.0;
      for (double v : r) rmax = std::max(rmax, std::fabs(v));
      EXPECT_LT(rmax, s.TOLR) << "sub-step " << step;
    }
    EXPECT_EQ(unconverged, 0);
    for (int g = 5; g <= 25; ++g) {
      const double depth = x[static_cast<std::size_t>(g - 1)] - s.reach(g).ELEV.front();
      EXPECT_NEAR(depth, yn, 0.01 * yn) << "reach " << g;
    }
  }
}

// A closed basin of 3 x 3 whole-cell diffusive-wave reaches (cells 10 x
// 10, bottoms at the grid top 10, roughness 0.3), one group each, joined
// to their four neighbours, with stages on the plane
// 10.2 + gx (column - 2) 10 + gy (row - 2) 10.
constexpr double kGx = -2e-4, kGy = -1e-4, kCellN = 0.3, kCellStage = 10.2;
double plane_stage(int row, int col) { return kCellStage + kGx * (col - 2) * 10.0 + kGy * (row - 2) * 10.0; }

SwrInput cell_basin(const std::string& options) {
  SwrInput in;
  in.d1a = "9 1 0 0 0 0 0 0 0";
  in.options = options;
  in.d3 = "1 20 0 0 1e-9 1e-8 0.0 1.0 1.0 1 0";
  in.d4a.clear();
  in.d4b.clear();
  std::string bnd, geo, stg;
  for (int row = 1; row <= 3; ++row)
    for (int col = 1; col <= 3; ++col) {
      const int r = (row - 1) * 3 + col;
      const std::string rs = std::to_string(r);
      in.d4a += rs + " 3 " + rs + " 1 " + std::to_string(row) + " " + std::to_string(col) + " 10.0\n";
      std::vector<int> c;
      if (row > 1) c.push_back(r - 3);
      if (col > 1) c.push_back(r - 1);
      if (col < 3) c.push_back(r + 1);
      if (row < 3) c.push_back(r + 3);
      in.d4b += rs + " " + std::to_string(c.size());
      for (int k : c) in.d4b += " " + std::to_string(k);
      in.d4b += "\n";
      bnd += rs + " 1\n";
      geo += rs + " 1 0.0\n";
      stg += rs + " " + value_text(plane_stage(row, col), 12) + "\n";
    }
  in.periods = "1 9 0 0 0 9 0 9 0\n" + bnd + geo + "1 5 1 " + value_text(kCellN, 12) + " 0.0 0.5\n" + stg;
  return in;
}

// Face flows of the centre cell of the basin on the water-surface plane:
// Manning's equation on the component of the gradient across the face,
// divided by the square root of the gradient's magnitude, in every form
// that sees the whole plane; the original form sees only the component
// (the flow then does not follow the gradient's direction).
TEST(SwrReachFlow, TwoDimensionalGradientsOnAPlane) {
  struct Case {
    const char* what;
    int i2d, src;
    bool explicit_pre_step, whole_gradient;
  };
  const Case cases[] = {
      {"explicit, coordinate invariant", 1, 1, true, true},
      {"explicit, source cell", 1, 0, true, true},
      {"implicit, coordinate invariant", -1, 1, false, true},
      {"implicit, source cell", -1, 0, false, true},
      {"original one-dimensional form", 0, 1, false, false},
  };
  TestModel m;
  SwrState& s = route(m, cell_basin(""), 3, false, 3);
  ASSERT_EQ(s.reach(5).IGEOTYPE, 5);
  std::vector<double> x(9);
  for (int r = 1; r <= 9; ++r) x[static_cast<std::size_t>(r - 1)] = plane_stage((r - 1) / 3 + 1, (r - 1) % 3 + 1);
  const double mag = std::hypot(kGx, kGy);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.I2DINVAR = c.i2d;
    s.ISRCINVAR = c.src;
    if (c.explicit_pre_step) SGWF2SWR7QM2DGRAD(s, x);
    struct Face {
      const char* what;
      int j;
      double g;  // gradient component from the centre toward j
    };
    for (const Face& f : {Face{"east", 6, kGx}, Face{"south", 8, kGy}, Face{"west", 4, -kGx}, Face{"north", 2, -kGy}}) {
      SCOPED_TRACE(f.what);
      const double si = x[4], sj = x[static_cast<std::size_t>(f.j - 1)];
      const double A = 10.0 * (0.5 * (si + sj) - 10.0), P = 10.0;
      const double G = c.whole_gradient ? mag : std::fabs(f.g);
      const double want = (f.g >= 0 ? 1.0 : -1.0) * std::fabs(f.g) / std::sqrt(G) * P / kCellN * std::pow(A / P, 5.0 / 3.0);
      const double got = SGWF2SWR7RCHFLOW(s, 5, f.j, 5, f.j, si, sj, 0.0, 0.0, x);
      EXPECT_NEAR(got, want, 1e-9 * std::fabs(want));
    }
  }
  // Raising the cell north of the centre: the source-cell form across the
  // east face still counts only the lower cell beside the source (south),
  // while the invariant form takes the north cell's gradient in.
  x[1] += 0.01;
  const double src = SGWF2SWR7GRADSRC(s, 5, 6, x[4], x[5], 10.0, x);
  const double inv = SGWF2SWR7GRADINV(s, 5, 6, x[4], x[5], 10.0, x);
  EXPECT_NEAR(src, mag, 1e-12);
  // The four half gradients beside the face (north and south of both cells,
  // weights 1/4 on this even grid): only the centre's north one changed.
  const double north = (x[4] - x[1]) / 10.0;
  EXPECT_NEAR(inv, std::hypot(kGx, 0.25 * (north + 3.0 * kGy)), 1e-12);
  // Equal stages: no gradient.
  EXPECT_NEAR(SGWF2SWR7GRADSRC(s, 5, 6, x[4], x[4], 10.0, x), 0.0, 1e-15);
}

// A structure of type 2 without a connected reach on the centre cell of the
// basin, in cells 10 wide (columns) and 20 long (rows): it discharges across
// the face that ISTRDIR names, by Manning's equation on the fall from the
// reach's stage to its invert over half the cell's width in that
// direction, 5 west and east, 10 south and north.
TEST(SwrStructures, ACellReachsOutletFallsOverHalfItsCellTowardItsFace) {
  TestModel m;
  swr_model(m, cell_basin(""), 3);
  m.grid.nrow = 3;
  m.ibound.assign(9, 1);
  m.strt.assign(9, 5.0);
  m.grid.delr = 10.0;
  m.grid.delc = 20.0;
  m.periods = {{2.5, 1, 1.0, false}, {7.5, 3, 1.0, false}};
  transient_flow_file(m);
  EXPECT_EQ(run_here(m, true), 1);
  SwrState& s = SWRSTATE.restore(1);
  const SwrReach& rc = s.reach(5);
  ASSERT_EQ(rc.IGEOTYPE, 5);
  std::vector<double> x(9, kCellStage);
  SwrStructure st;
  st.ISTRTYPE = 2;
  st.ISTRCONN = 0;
  st.ISTRBND = 3;
  st.STRINV = rc.ELEV.front() + 1.0e-6;
  const double su = kCellStage, sd = st.STRINV - 1.0e-6;
  const double A = SGWF2SWR7DINTERP(rc.ELEV, rc.XAREA, su), P = SGWF2SWR7DINTERP(rc.ELEV, rc.WETPER, su);
  ASSERT_GT(A, 0.0);
  ASSERT_GT(P, 0.0);
  struct Face {
    const char* what;
    int dir;
    double half;
  };
  for (const Face& f : {Face{"west", 1, 5.0}, Face{"east", 2, 5.0}, Face{"south", 3, 10.0}, Face{"north", 4, 10.0}}) {
    SCOPED_TRACE(f.what);
    st.ISTRDIR = f.dir;
    const double want = manning(kCellN, A, P, (su - sd) / f.half);
    EXPECT_NEAR(SGWF2SWR7STRFLOW(s, st, 5, x), want, 1e-9 * want);
  }
}

// A reach whose flows take Manning's equation needs a roughness above 0
// (with none its conveyance has no bound); level pools without such
// structures need none.
TEST(SwrBadInput, NoRoughnessWhereManningsEquationIsUsed) {
  struct Case {
    const char* what;
    std::string d4a, item5, structures;
    const char* message;  // empty: the run ends normally
  };
  const std::string dw = "1 3 1 1 1 1 10.0\n2 3 2 1 1 2 10.0\n3 3 3 1 1 3 10.0\n";
  const std::string lp = SwrInput{}.d4a;
  const Case cases[] = {
      {"diffusive-wave reaches", dw, "1 3 0 0 0 3 0 0 0\n", "",
       "SWR item 11 (geometry 1): reach 1 routes its flows by Manning's equation and needs a roughness (GMANNING) "
       "greater than 0, got 0"},
      {"a type 2 outlet on a level pool", lp, "1 3 0 0 0 3 1 0 0\n", "3 1\n3 1 0 2\n",
       "SWR item 13 (a type 2 structure): reach 3 routes its flows by Manning's equation and needs a roughness "
       "(GMANNING) greater than 0, got 0"},
      {"level pools", lp, "1 3 0 0 0 3 0 0 0\n", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SwrInput in;
    in.d4a = c.d4a;
    in.periods = c.item5 + "1 1\n2 1\n3 1\n1 1 0.0\n2 1 0.0\n3 1 0.0\n1 1 1 0.0 1.0 2.0 0.0\n" + c.structures;
    TestModel m;
    swr_model(m, in);
    const auto r = m.run();
    if (*c.message == '\0') {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(m.listing(), c.message)) << m.listing().substr(m.listing().size() > 2000 ? m.listing().size() - 2000 : 0);
    EXPECT_TRUE(contains(r.out + r.err, "m.SWR:")) << r.out << r.err;
  }
}

// Types 2 and 12 read no direction: on a whole-cell reach without a
// connected reach such a structure names no face to discharge across.
TEST(SwrBadInput, AnOutletWithoutADirectionOnACellReach) {
  for (const char* line : {"5 1 0 2\n", "5 1 0 12 5.0 10.0\n"}) {
    SCOPED_TRACE(line);
    SwrInput in = cell_basin("");
    const std::string item5 = "1 9 0 0 0 9 0 9 0\n";
    ASSERT_EQ(in.periods.rfind(item5, 0), 0u);
    const std::size_t stages = in.periods.find("1 5 1 ");
    const std::size_t after = in.periods.find('\n', stages) + 1;
    in.periods = "1 9 0 0 0 9 1 9 0\n" + in.periods.substr(item5.size(), after - item5.size()) + "5 1\n" + line +
                 in.periods.substr(after);
    TestModel m;
    swr_model(m, in, 3);
    m.grid.nrow = 3;
    m.ibound.assign(9, 1);
    m.strt.assign(9, 5.0);
    m.periods = {{2.5, 1, 1.0, false}};
    transient_flow_file(m);
    const auto r = m.run();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(m.listing(), "without a connected reach cannot stand on a whole-cell reach (IGEOTYPE 5): reach"))
        << m.listing().substr(m.listing().size() > 2000 ? m.listing().size() - 2000 : 0);
    EXPECT_TRUE(contains(r.out + r.err, "m.SWR:46: SWR item 13")) << r.out << r.err;
  }
}

// The closed basin routed through a transient step under each form: every
// sub-step converges within 8 Newton iterations (the explicit gradients
// are renewed at each, and each step solves for the residuals they give),
// the volume stays, and the water runs down the plane.
TEST(SwrRouting, ClosedBasinOfCellReachesLevelsOut) {
  struct Case {
    const char* what;
    std::string options;
  };
  const Case cases[] = {
      {"explicit (default)", ""},
      {"explicit source cell", "USE_SOURCECELL_INVARIATE_QM\nEND\n"},
      {"original one-dimensional form", "USE_ORIGINAL_2D_QM_FORMULATION\nEND\n"},
      {"implicit", "USE_IMPLICIT_INVARIATE_QM\nEND\n"},
      {"implicit source cell", "USE_IMPLICIT_INVARIATE_QM\nUSE_SOURCECELL_INVARIATE_QM\nEND\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestModel m;
    SwrInput in = cell_basin(c.options);
    in.d3 = "1 8 0 0 1e-9 1e-8 0.0 1.0 1.0 1 0";
    SwrState& s = route(m, in, 3, false, 3);
    ASSERT_GE(s.KSWR, 1);
    double v0 = 0.0, v1 = 0.0;
    for (int g = 1; g <= 9; ++g) {
      v0 += SGWF2SWR7GRPVOL(s, s.group(g), s.gstgsub(g, 0));
      v1 += SGWF2SWR7GRPVOL(s, s.group(g), s.gstgsub(g, s.KSWR));
    }
    for (int k = 1; k <= s.KSWR; ++k) EXPECT_EQ(s.SWRSUBSTEP[static_cast<std::size_t>(k - 1)].ival[1], k);
    EXPECT_NEAR(v1, v0, 9 * 2.5 * 1e-8 + 1e-9 * v0);
    // The high corner falls, the low corner rises, the centre stays near
    // the mean of the plane.
    EXPECT_LT(s.reach(1).STAGE, plane_stage(1, 1) - 1e-4);
    EXPECT_GT(s.reach(9).STAGE, plane_stage(3, 3) + 1e-4);
    EXPECT_NEAR(s.reach(5).STAGE, kCellStage, 5e-4);
  }
}

// The closed pool whose sub-step lengths come from a SPECIFIED TIMESTEP
// series of lengths 0.25 from time 0, 0.5 from 1 and 1.0 from 2 on (the
// shortest, 0.25, is the window of a value).
SwrInput pool_with_length_series(const std::string& kind) {
  SwrInput in;
  closed_pool(in);
  in.d1a += " SWROPTIONS";
  in.options = "USE_TABFILES\nEND\n";
  in.after4b = "# 4C\n1\n1 TIME 23 " + kind + "\n";
  return in;
}

std::vector<double> substep_lengths(const SwrState& s) {
  std::vector<double> v;
  for (int k = 1; k <= s.KSWR; ++k) v.push_back(s.SWRSUBSTEP[static_cast<std::size_t>(k - 1)].dval[1]);
  return v;
}

TEST(SwrRouting, SubStepLengthsFromASeries) {
  struct Case {
    const char* kind;
    std::vector<double> want;  // empty: the interpolated length at each start
  };
  const Case cases[] = {
      // The first entry at or after the window's end: 0.5 up to time 1,
      // then 1.0; the step's end cuts the last one.
      {"NONE", {0.5, 0.5, 1.0, 0.5}},
      // The mean over [t, t + 0.25] of lengths holding from their times on.
      {"AVERAGE", {0.25, 0.25, 0.25, 0.25, 0.5, 0.5, 0.5}},
      {"INTERPOLATE", {}},
  };
  auto interpolated = [](double t) { return t <= 1.0 ? 0.25 + 0.25 * t : t <= 2.0 ? 0.5 + 0.5 * (t - 1.0) : 1.0; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TestModel m;
    m.nam_extra = "DATA 23 dt.txt\n";
    m.dir.write("dt.txt", "0 0.25\n1 0.5\n2 1.0\n20 1.0\n");
    SwrState& s = route(m, pool_with_length_series(c.kind), 1, false);
    ASSERT_EQ(s.IADTIME, -1);
    const std::vector<double> first = substep_lengths(s);
    if (!c.want.empty()) {
      ASSERT_EQ(first.size(), c.want.size());
      for (std::size_t k = 0; k < first.size(); ++k) EXPECT_NEAR(first[k], c.want[k], 1e-6) << "sub-step " << k + 1;
    } else {
      double t = 0.0;
      for (std::size_t k = 0; k + 1 < first.size(); ++k) {
        EXPECT_NEAR(first[k], interpolated(t), 1e-6) << "sub-step " << k + 1;
        t += first[k];
      }
      EXPECT_LE(first.back(), interpolated(t) + 1e-6);
    }
    EXPECT_NEAR(s.SWRSUBSTEP[static_cast<std::size_t>(s.KSWR - 1)].dval[0], 2.5, 1e-6);
    // The pool gains the rain on its area whatever the lengths.
    EXPECT_NEAR(s.reach(1).STAGE, 3.0 + 0.0025, 1e-8);
    // A second outer iteration routes the step in the same sub-steps.
    GWF2SWR7FORM(2, 1, 1, 1);
    SwrState& again = SWRSTATE.restore(1);
    EXPECT_EQ(substep_lengths(again), first);
    // Past the series' last entry its last length holds.
    EXPECT_FLOAT_EQ(SGWF2SWR7TABVALUE(again, 25.0f), 1.0f);
  }
}

TEST(SwrBadInput, ALengthSeriesWithANonPositiveLength) {
  TestModel m;
  m.nam_extra = "DATA 23 dt.txt\n";
  m.dir.write("dt.txt", "0 0.25\n1 0.0\n20 1.0\n");
  swr_model(m, pool_with_length_series("NONE"), 1);
  m.periods = {{10.0, 4, 1.0, false}};
  transient_flow_file(m);
  const auto r = m.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(m.listing(), "the sub-step lengths of SPECIFIED TIMESTEP item 1 must be positive")) << m.listing();
}

TEST(SwrRouting, NoConvergenceAtTheShortestSubStepStops) {
  SwrInput in;
  closed_pool(in);
  in.d2 = "1.0 1.0 0.5 0.25 0.5 0.0 2.0 1 0.0 0.01 0 0 0";
  in.d3 = "1 1 0 0 1e-9 1e-9 0.0 1.0 1.0 1 0";  // one outer iteration never converges
  TestModel m;
  swr_model(m, in, 1);
  m.periods = {{10.0, 4, 1.0, false}};
  transient_flow_file(m);
  const auto r = m.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(m.listing(), "SWR SOLUTION DID NOT CONVERGE")) << m.listing();
}


// Two level-pool reaches in cells 10 x 10, one group each and no
// connections (a channel 1 wide and 10 long, bottom 2, both starting at 3),
// surface water only: a steady period of length 1 without rain, then a
// transient step of 2.5 with rain 0.001 on the first.  Nothing flows in the
// steady period, so both pools keep their stages; the rain then raises the
// first by 0.001 x 2.5 (its area 10 takes a volume of 0.025) and leaves the
// second alone.  The SWR file holds no third period: the run stops there,
// its routing state readable.
TEST(SwrRouting, IsolatedPoolsKeepTheirStagesThroughASteadyPeriodThenTakeTheRain) {
  struct Case {
    const char* what;
    std::string d3;
  };
  const Case cases[] = {
      {"LU", "1 20 0 0 1e-9 1e-9 0.0 1.0 1.0 1 0"},
      {"Bi-CGSTAB, ILU0, stage transform", "2 20 10 0 1e-9 1e-9 0.0 1.0 1.0 1 0 2"},
      {"GMRES, Jacobi, diagonal scaling", "3 20 10 0 1e-9 1e-9 0.0 1.0 1.0 1 0 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SwrInput in;
    in.d1a = "2 1 0 0 0 0 0 0 0";
    if (c.d3[0] == '2') in.options = "USE_STAGE_TRANSFORM\nEND\n";
    if (c.d3[0] == '3') in.options = "USE_DIAGONAL_SCALING\nEND\n";
    in.d3 = c.d3;
    in.d4a = "1 1 1 1 1 1 10.0\n2 1 2 1 1 2 10.0\n";
    in.d4b = "1 0\n2 0\n";
    in.periods = "1 2 2 0 0 2 0 2 0\n1 1\n2 1\n1 0.0\n2 0.0\n1 1 0.0\n2 1 0.0\n1 1 1 0.03 1.0 2.0 0.0\n"
                 "1 3.0\n2 3.0\n"
                 "1 0 2 0 0 0 0 0 0\n1 0.001\n2 0.0\n";
    TestModel m;
    swr_model(m, in, 2);
    m.grid.delr = m.grid.delc = 10.0;
    m.periods = {{1.0, 1, 1.0, true}, {2.5, 1, 1.0, false}, {1.0, 1, 1.0, false}};
    transient_flow_file(m);
    EXPECT_EQ(run_here(m, true), 1);
    const std::string lst = m.listing();
    ASSERT_FALSE(contains(lst, "SWR SOLUTION DID NOT CONVERGE")) << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
    ASSERT_TRUE(contains(lst, "STRESS PERIOD NO.    3")) << "the run stops where the SWR input ends";
    SwrState& s = SWRSTATE.restore(1);
    ASSERT_EQ(s.ISWRSSMODE, 0);
    // The stages the transient step starts from: those the steady period
    // left.
    EXPECT_DOUBLE_EQ(s.gstgsub(1, 0), 3.0);
    EXPECT_DOUBLE_EQ(s.gstgsub(2, 0), 3.0);
    for (int k = 1; k <= s.KSWR; ++k) {
      const SwrSubstep& st = s.SWRSUBSTEP[static_cast<std::size_t>(k - 1)];
      EXPECT_EQ(st.ival[1], k) << "sub-step " << k << " converged";
      EXPECT_LT(st.dval[3] * s.FLOWCONV, s.TOLR) << k;
    }
    const double gain = SGWF2SWR7GRPVOL(s, s.group(1), s.gstgsub(1, s.KSWR)) - SGWF2SWR7GRPVOL(s, s.group(1), 3.0);
    EXPECT_NEAR(gain, 0.001 * 10.0 * 2.5, 1e-9);
    EXPECT_NEAR(s.reach(1).STAGE, 3.0025, 1e-9);
    EXPECT_DOUBLE_EQ(s.reach(2).STAGE, 3.0);
  }
}

// One level-pool group of three reaches of lengths 10, 20 and 30 in a
// rectangular channel of width 1 with its bed at 2, the reaches then given
// offsets 0, 0.2 and -0.1 from the group stage.
SwrState& pool_of_three(TestModel& m) {
  SwrInput in;
  in.d4a = "1 1 1 1 1 1 10.0\n2 1 1 1 1 2 20.0\n3 1 1 1 1 3 30.0\n";
  swr_model(m, in);
  run_here(m);
  SwrState& s = SWRSTATE.restore(1);
  s.reach(2).RCHOFFSET = 0.2;
  s.reach(3).RCHOFFSET = -0.1;
  return s;
}

TEST(SwrUtilities, GroupMeansStagesAndVolumesOfReachesWithOffsets) {
  TestModel m;
  SwrState& s = pool_of_three(m);
  ASSERT_EQ(s.NRCHGRP, 1);
  ASSERT_EQ(s.group(1).REACH.size(), 3u);
  const double off[] = {0.0, 0.2, -0.1}, len[] = {10.0, 20.0, 30.0};
  // Group stage 3: depths 1, 1.2 and 0.9 above the bed.
  double d = 1.0, a = 1.0, p = 1.0, n = 1.0;  // the accumulators keep what they hold
  SGWF2SWR7GRPGEOM(s, 1, 3.0, d, a, p, n);
  double want = 0.0;
  for (int k = 0; k < 3; ++k) want += len[k] / 60.0 * (3.0 + off[k] - 2.0);
  EXPECT_NEAR(d, 1.0 + want, 1e-12);
  EXPECT_NEAR(a, 1.0 + want, 1e-12) << "a channel of width 1: the area is the depth";
  EXPECT_NEAR(p, 2.0, 1e-12) << "the bed of width 1";
  EXPECT_NEAR(n, 1.03, 1e-12);
  // A group stage below every bed: no depth, the tables' bottom values.
  d = a = p = n = 0.0;
  SGWF2SWR7GRPGEOM(s, 1, 1.0, d, a, p, n);
  EXPECT_EQ(d, 0.0);
  EXPECT_NEAR(a, 0.0, 1e-12);
  // Reach stages from group stages, each at its offset.
  std::vector<double> rstage(3, 99.0);
  SGWF2SWR7RCHSTAGES(s, std::vector<double>{3.0}, rstage);
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(rstage[static_cast<std::size_t>(k)], 3.0 + off[k]);
  // The group at its reference reach's stage, its volume the sum of the
  // reaches' volumes each at its own offset from that stage.
  const int ref = s.group(1).IRCHDOWN;
  ASSERT_GE(ref, 1);
  s.reach(ref).STAGE = 2.5 + s.reach(ref).RCHOFFSET;
  SGWF2SWR7GRPVOLSET(s);
  EXPECT_DOUBLE_EQ(s.group(1).RGSTAGE, s.reach(ref).STAGE);
  double v = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double rv = len[k] * std::max(0.0, s.group(1).RGSTAGE + off[k] - 2.0);
    EXPECT_NEAR(s.reach(k + 1).RCHVOLUME, rv, 1e-9) << "reach " << k + 1;
    v += rv;
  }
  EXPECT_NEAR(s.group(1).RGVOLUME, v, 1e-9);
}

TEST(SwrUtilities, EvaporationNeverAddsWaterToAReach) {
  TestModel m;
  SwrState& s = three_dw_reaches(m);
  SwrReach& rc = s.reach(1);
  rc.EVAP = 0.01;
  // A table with a wet area at its bed (as a tabulated geometry may give):
  // the area below the bed is that of the bed.
  rc.SURFA.front() = rc.SURFA.at(1);
  const double bed = rc.ELEV.front();
  struct Case {
    const char* what;
    double depth;
  };
  const Case cases[] = {{"deep: the full rate", 1.0},
                        {"shallower than the rate", 0.004},
                        {"at the bed", 0.0},
                        {"just below the bed", -0.004},
                        {"well below the bed", -0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double q = SGWF2SWR7RCHEVAP(s, 1, bed + c.depth);
    EXPECT_LE(q, 0.0);
    EXPECT_LE(rc.QEVAPUNMET, 0.0);
    if (c.depth <= 0.0) {
      EXPECT_EQ(q, 0.0);
    }
  }
  // A reach below its bed keeps a demand it could not meet; once its rate
  // is none (0, negative, or the reach inactive) no demand is left of it.
  for (const double evap : {0.0, -0.01}) {
    SCOPED_TRACE(evap);
    rc.EVAP = 0.01;
    SGWF2SWR7RCHEVAP(s, 1, bed - 0.5);
    ASSERT_LT(rc.QEVAPUNMET, 0.0);
    rc.EVAP = evap;
    EXPECT_EQ(SGWF2SWR7RCHEVAP(s, 1, bed - 0.5), 0.0);
    EXPECT_EQ(rc.QEVAPUNMET, 0.0);
  }
  rc.EVAP = 0.01;
  SGWF2SWR7RCHEVAP(s, 1, bed - 0.5);
  rc.ISWRBND = 0;
  SGWF2SWR7RCHEVAP(s, 1, bed - 0.5);
  EXPECT_EQ(rc.QEVAPUNMET, 0.0);
  rc.ISWRBND = 1;
}

TEST(SwrUtilities, RainfallLimitHeadsAndExchangeDerivative) {
  TestModel m;
  SwrState& s = three_dw_reaches(m);
  struct Rain {
    const char* what;
    double r1, r2, r3, dmaxrai, want;
  };
  const Rain rains[] = {
      {"no rain", 0.0, 0.0, 0.0, 0.001, 0.0},
      {"negative rates count as none", -0.5, -0.1, 0.0, 0.001, 0.0},
      {"the largest over the limit", 0.001, 0.003, 0.002, 0.001, 3.0},
      {"no limit", 0.001, 0.003, 0.002, 0.0, 0.0},
  };
  for (const Rain& c : rains) {
    s.reach(1).RAIN = c.r1;
    s.reach(2).RAIN = c.r2;
    s.reach(3).RAIN = c.r3;
    s.DMAXRAI = c.dmaxrai;
    EXPECT_DOUBLE_EQ(SGWF2SWR7MAXRAIN(s), c.want) << c.what;
  }
  s.reach(2).ISWRBND = 0;
  s.DMAXRAI = 0.001;
  EXPECT_DOUBLE_EQ(SGWF2SWR7MAXRAIN(s), 3.0) << "an inactive reach counts";
  // The heads below the reaches: each its own cell's.
  for (int j = 1; j <= 3; ++j) gbl().HNEW(j, 1, 1) = 4.0 + 0.25 * j;
  SGWF2SWR7RCHHEADS(s);
  for (int r = 1; r <= 3; ++r) {
    ASSERT_EQ(s.reach(r).AQLAY.size(), 1u);
    EXPECT_EQ(s.reach(r).AQLAY[0][0], 4.0 + 0.25 * s.reach(r).JRCHCOL);
  }
  // Exchange derivative of a reach at stage 3 whose conductance grows as
  // c(h) = 2 + 0.5 h, the exchange value c(h) x 3: over two sub-steps of
  // 1 and 1.5 of an aquifer step of 2.5, the correction is 0.5 (h - 3).
  const double delt = bas().DELT;
  ASSERT_NEAR(delt, 2.5, 1e-6);
  s.SWRSUBSTEP[0].dval[1] = 1.0;
  s.SWRSUBSTEP[1].dval[1] = 1.5;
  const double h = 4.5, eps = s.DHPERT;
  auto c = [](double x) { return 2.0 + 0.5 * x; };
  const std::array<double, 4> hist = {c(h + eps) * 3.0, c(h) * 3.0, c(h + eps), c(h)};
  double acc = 0.0;
  for (int k = 1; k <= 2; ++k) SGWF2SWR7QAQDERIV(s, k, hist, h, acc);
  EXPECT_NEAR(acc, 0.5 * (h - 3.0), 1e-6);
}

// Mean stages of reach 2 over intervals of three stored sub-steps ending at
// 1, 3 and 4 (stages 2, 5 and 9; 1 at the start of the step).
TEST(SwrUtilities, MeanStageOverAnInterval) {
  TestModel m;
  SwrState& s = three_dw_reaches(m);
  s.KSWR = 3;
  const double tend[] = {1.0, 3.0, 4.0}, len[] = {1.0, 2.0, 1.0}, stage[] = {2.0, 5.0, 9.0};
  swr_stgsub(s, 2, 0) = 1.0;
  for (int k = 1; k <= 3; ++k) {
    s.SWRSUBSTEP[static_cast<std::size_t>(k - 1)].dval[0] = tend[k - 1];
    s.SWRSUBSTEP[static_cast<std::size_t>(k - 1)].dval[1] = len[k - 1];
    swr_stgsub(s, 2, k) = stage[k - 1];
  }
  struct Case {
    const char* what;
    double t0, t1, want;
  };
  const Case cases[] = {
      {"the whole step", 0.0, 4.0, (2.0 * 1 + 5.0 * 2 + 9.0 * 1) / 4.0},
      {"from inside the second sub-step", 2.0, 4.0, (5.0 * 1 + 9.0 * 1) / 2.0},
      {"the third sub-step ends after the interval", 0.0, 3.5, (2.0 * 1 + 5.0 * 2) / 3.0},
      {"inside the third sub-step: its stage at t1", 3.2, 3.8, 5.0 + 0.8 * 4.0},
      {"inside the first sub-step: from the start stage", 0.1, 0.5, 1.0 + 0.5 * 1.0},
      {"past the last sub-step: the last stage", 4.5, 4.8, 9.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(SGWF2SWR7STGAVG(s, 2, c.t0, c.t1), c.want, 1e-12) << c.what;
}

TEST(SwrSubStepStorage, GrowsKeepingStagesAndRefusesWhatCannotBeHad) {
  TestModel m;
  SwrState& s = three_dw_reaches(m);
  const std::size_t before = s.SWRSUBSTEP.size();
  s.gstgsub(2, 1) = 4.25;
  swr_stgsub(s, 3, 1) = 3.75;
  SGWF2SWR7SOLALLOC(static_cast<int>(before) * 2, 1);
  EXPECT_EQ(s.SWRSUBSTEP.size(), 2 * before);
  EXPECT_EQ(s.gstgsub(2, 1), 4.25);
  EXPECT_EQ(swr_stgsub(s, 3, 1), 3.75);
  EXPECT_EQ(s.gstgsub(1, 2 * static_cast<int>(before)), 0.0);
  EXPECT_TRUE(swr_substep_storage_fits(s, 1000));
  ASSERT_FALSE(swr_substep_storage_fits(s, 2000000000));
  const std::size_t now = s.SWRSUBSTEP.size();
  EXPECT_THROW(SGWF2SWR7SOLALLOC(2000000000, 1), RunStop);
  EXPECT_EQ(s.SWRSUBSTEP.size(), now) << "nothing taken";
}

}  // namespace
}  // namespace pel::test
namespace pel::test {
namespace {

// ---- subsidence and series-driven structures --------------------------------------------

// Three level-pool reaches over two layers (top 10, layer boundary at 5,
// bottom 0), their exchange layers found from their elevations (KRCH 0):
// reach 1 a rectangular channel with its bottom at 5.05 (in layer 1), at
// stage 6, with a stage-discharge table, a culvert and a weir; reaches 2
// and 3 on the same geometry, stages 6 and 7.
SwrState& reaches_over_two_layers(TestModel& m) {
  SwrInput in;
  in.d4a = "1 1 1 0 1 1 10.0\n2 1 2 0 1 2 10.0\n3 1 3 0 1 3 10.0\n";
  in.periods = "1 3 0 0 0 3 1 3 1\n1 1\n2 1\n3 1\n1 1 0.0\n2 1 0.0\n3 1 0.0\n1 1 1 0.03 1.0 5.05 0.0\n"
               "1 3\n1 1 0 4 2\n5.5 0.0\n8.0 1.0\n1 2 2 5 0.6 0.6 5.2 5.1 -1.0 0.5 10.0 0.02 0\n"
               "1 3 2 6 0.6 0.6 5.5 2.0 0.5 0\n1 6.0\n2 6.0\n3 7.0\n";
  swr_model(m, in);
  m.grid.nlay = 2;
  m.grid.bottoms = {5.0, 0.0};
  m.ibound.assign(6, 1);
  m.strt.assign(6, 5.5);
  m.bcf = lpf_file("", {{1, 0, 1.0, 0, 0}, {1, 0, 1.0, 0, 0}},
                   constant_array(10.0) + constant_array(10.0) + constant_array(10.0) + constant_array(10.0));
  run_here(m);
  return SWRSTATE.restore(1);
}

// A listing file of the test's own for the routines it calls after the run
// (whose listing is closed), read back by text().
struct TestListing {
  explicit TestListing(TestModel& m) : m(m) {
    units().close(7);
    const OpenResult r = units().open(7, m.dir.file("after.lst"), FileStatus::Replace, FileForm::Formatted,
                                      FileAction::Write);
    EXPECT_TRUE(r.unit) << r.error;
    units().set_listing_unit(7);
  }
  ~TestListing() {
    units().close(7);
    units().set_listing_unit(0);
  }
  std::string text() {
    if (Unit* u = units().get(7)) u->flush();
    return m.dir.read("after.lst");
  }
  TestModel& m;
};

TEST(SwrSubsidence, ReachesAndStructuresFollowTheLand) {
  TestModel m;
  SwrState& s = reaches_over_two_layers(m);
  ASSERT_EQ(s.reach(1).STRUCT.size(), 3u);
  ASSERT_EQ(s.reach(1).LAYEND, 1);
  const SwrReach r1 = s.reach(1), r2 = s.reach(2), r3 = s.reach(3);
  const SwrStructure weir = r1.STRUCT[2];
  // Subsidence of 0.1 under reach 1 (layer 1, its top's layer), none under
  // reach 2, an uplift of 0.05 under reach 3; layer 2 moves otherwise.
  const ModelGlobal& g = gbl();
  std::vector<float> subinc(static_cast<std::size_t>(g.NCOL * g.NROW * g.NLAY), 0.0f);
  const Shape shape = g.shape();
  subinc[shape.at(1, 1, 1)] = 0.1f;
  subinc[shape.at(3, 1, 1)] = -0.05f;
  subinc[shape.at(2, 1, 2)] = 0.7f;  // not the layer of reach 2's top
  for (SwrGroup& gr : s.RCHGRP) gr.IGRPRATE = 1;
  s.ISWRPRT = 1;
  TestListing listing(m);
  SGWF2SWR7SUBSIDE(s, subinc);
  const double d1 = static_cast<double>(0.1f), d3 = static_cast<double>(-0.05f);
  EXPECT_DOUBLE_EQ(s.SUBMAXINC, d1);
  struct Moved {
    int r;
    const SwrReach& before;
    double d;
  };
  for (const Moved& c : {Moved{1, r1, d1}, Moved{2, r2, 0.0}, Moved{3, r3, d3}}) {
    SCOPED_TRACE(c.r);
    const SwrReach& rc = s.reach(c.r);
    EXPECT_DOUBLE_EQ(rc.SUBCUM, -c.d);
    EXPECT_DOUBLE_EQ(rc.STAGE, c.before.STAGE - c.d);
    EXPECT_DOUBLE_EQ(rc.GBELEV, c.before.GBELEV - c.d);
    EXPECT_DOUBLE_EQ(rc.GTOPELEV, c.before.GTOPELEV - c.d);
    ASSERT_EQ(rc.ELEV.size(), c.before.ELEV.size());
    for (std::size_t i = 0; i < rc.ELEV.size(); ++i) EXPECT_DOUBLE_EQ(rc.ELEV[i], c.before.ELEV[i] - c.d);
    const SwrGroup& gr = s.group(rc.IRG);
    EXPECT_EQ(gr.IGRPRATE, c.d != 0.0 ? 1 : 0) << "only the groups that moved";
    EXPECT_DOUBLE_EQ(gr.RGSTAGE, rc.STAGE);
    if (c.d != 0.0) {
      // The group's table is rebuilt from the lowered reach table.
      ASSERT_EQ(gr.RGTELEV.size(), rc.ELEV.size());
      EXPECT_DOUBLE_EQ(gr.RGTELEV.front(), rc.ELEV.front());
    }
  }
  // Reach 1's bottom went below the layer boundary at 5: it now reaches
  // into layer 2.
  EXPECT_EQ(s.reach(1).LAYSTR, 1);
  EXPECT_EQ(s.reach(1).LAYEND, 2);
  EXPECT_EQ(s.reach(3).LAYEND, 1);
  const SwrReach& a = s.reach(1);
  EXPECT_DOUBLE_EQ(a.STRUCT[0].STRELEV[0], r1.STRUCT[0].STRELEV[0] - d1);
  EXPECT_DOUBLE_EQ(a.STRUCT[0].STRELEV[1], r1.STRUCT[0].STRELEV[1] - d1);
  EXPECT_DOUBLE_EQ(a.STRUCT[1].STRINV, r1.STRUCT[1].STRINV - d1);
  EXPECT_DOUBLE_EQ(a.STRUCT[1].STRINV2, r1.STRUCT[1].STRINV2 - d1);
  EXPECT_DOUBLE_EQ(a.STRUCT[2].STRINV, weir.STRINV - d1);
  EXPECT_DOUBLE_EQ(a.STRUCT[2].STROPSTATE[4], weir.STROPSTATE[4] - d1) << "the current gate setting";
  EXPECT_DOUBLE_EQ(a.STRUCT[2].STROPSTATE[5], weir.STROPSTATE[5] - d1);
  // The listing's table: one row a reach, the increment down as negative.
  const std::string lst = listing.text();
  ASSERT_TRUE(contains(lst, "             SUBSIDENCE PACKAGE")) << lst;
  EXPECT_TRUE(contains(lst, "          VERTICAL REACH ADJUSTMENT"));
  const std::vector<std::string> l = lines_of(lst.substr(lst.rfind("VERTICAL REACH ADJUSTMENT")));
  ASSERT_GE(l.size(), 7u);
  for (int r = 1; r <= 3; ++r) {
    std::istringstream row(l[static_cast<std::size_t>(2 + r)]);
    int n = 0;
    double inc = 0, cum = 0, bottom = 0;
    row >> n >> inc >> cum >> bottom;
    EXPECT_EQ(n, r);
    EXPECT_NEAR(inc, r == 1 ? -d1 : r == 3 ? -d3 : 0.0, 1e-7);
    EXPECT_NEAR(cum, s.reach(r).SUBCUM, 1e-7);
    EXPECT_NEAR(bottom, s.reach(r).GBELEV, 1e-6);
  }
  EXPECT_EQ(l[6], " " + std::string(61, '-'));
  // A second adjustment adds up.
  SGWF2SWR7SUBSIDE(s, subinc);
  EXPECT_DOUBLE_EQ(s.reach(1).SUBCUM, -2.0 * d1);
}

TEST(SwrSeriesValues, AStructureSeriesOfAnUnknownUseStops) {
  TestModel m;
  SwrState& s = reaches_over_two_layers(m);
  SwrStructure& st = s.reach(1).STRUCT[0];
  SwrSeries& sr = s.SWRTABDATA.at(0).TABSERIES;
  sr.ITABINTERP = 1;
  sr.TABTIME = {0.0f, 100.0f};
  sr.TABVAL = {0.25f, 0.25f};
  sr.NTABPTS = 2;
  st.ISTRTAB = 1;
  for (int use : {1, 2}) {
    SCOPED_TRACE(use);
    st.ISTRTSTYPE = use;
    st.STRVAL = st.STRCRIT = 0.0;
    SSWR_GET_STRGATE(s, 0.0f, 1.0f);
    EXPECT_DOUBLE_EQ(st.STRVAL, 0.25);
    EXPECT_DOUBLE_EQ(st.STRCRIT, use == 1 ? 0.25 : 0.0);
  }
  st.ISTRTSTYPE = 3;
  TestListing listing(m);
  EXPECT_THROW(SSWR_GET_STRGATE(s, 0.0f, 1.0f), RunStop);
  EXPECT_TRUE(contains(listing.text(), " PROGRAMMING ERROR: UNKNOWN ISTRTSTYPE IN SSWR_GET_STRGATE\n")) << listing.text();
}

}  // namespace
}  // namespace pel::test
