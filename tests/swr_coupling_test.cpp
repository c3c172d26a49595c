// Surface-water routing coupled to its neighbours: the exchange of reaches
// with the aquifer (closed forms of one cell and of a strip drained by a
// reach, under PCG and the Newton solver, by every conductance option),
// structure discharges against their hydraulic formulas, runoff handed to
// reaches, and the coupling check of the outer iterations.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "basic/global.h"
#include "support/model.h"
#include "swr/swr.h"
#include "swr/swr_exchange.h"
#include "swr/swr_flow.h"
#include "swr/swr_route.h"
#include "swr/swr_strflow.h"
#include "streams/sfr.h"
#include "swr_fixture.h"

namespace pel::test {
namespace {

bool close(double a, double b, double atol, double rtol) {
  const double d = std::fabs(a - b);
  return d <= atol || d <= rtol * std::max(std::fabs(a), std::fabs(b));
}

// A geometry record (dataset 11) of a rectangular channel of width `width`
// with its bottom at 2 and conductance option `op` with its values.
std::string channel(double width, int op, const std::string& values) {
  return "1 1 " + std::to_string(op) + " 0.03 " + num(width) + " 2.0 " + values;
}

// The period of one reach of length 10 on the geometry record `geometry`,
// of boundary type `bnd`, starting at `stage`.
std::string one_reach_periods(int bnd, const std::string& geometry, double stage) {
  return "1 1 0 0 0 1 0 1 0\n1 " + std::to_string(bnd) + "\n1 1 0.0\n" + geometry + "\n1 " + num(stage) + "\n";
}
// ... on a channel of width 1 exchanging through the specified conductance
// `gcnd`.
std::string one_reach_periods(int bnd, double gcnd, double stage) {
  return one_reach_periods(bnd, channel(1.0, 0, num(gcnd)), stage);
}

// One level-pool reach in the first cell of a one-layer model of two cells
// (top 10, bottom 0, heads 3; the reach's cell of boundary `ibound`, the
// other of fixed head unless the reach's cell is), on the geometry record
// `geometry` at boundary type `bnd`, starting at `stage`.
SwrState& one_reach_over_a_cell(TestModel& m, int bnd, const std::string& geometry, double stage, int ibound = -1,
                                bool transient = false) {
  SwrInput in;
  in.d1a = "1 0 0 0 0 0 0 0 0";
  in.d4a = "1 1 1 1 1 1 10.0\n";
  in.d4b = "1 0\n";
  in.periods = one_reach_periods(bnd, geometry, stage);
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
// ... a channel of width 1 with its bottom at 2, exchanging through the
// specified conductance `gcnd`.
SwrState& one_reach_over_a_cell(TestModel& m, int bnd, double gcnd, double stage, int ibound = -1,
                                bool transient = false) {
  return one_reach_over_a_cell(m, bnd, channel(1.0, 0, num(gcnd)), stage, ibound, transient);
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
// of length 10 on the geometry record `geometry` (by default a channel of
// width 1 of conductance 5): steady flow through four face conductances of
// 10 and the reach in series.
void drained_strip(TestModel& m, bool newton, const std::string& option = "",
                   const std::string& geometry = channel(1.0, 0, "5.0")) {
  SwrInput in;
  in.d1a = "1 0 0 0 0 0 0 0 0";
  if (!option.empty()) in.options = option + "\nEND\n";
  in.d4a = "1 1 1 1 1 5 10.0\n";
  in.d4b = "1 0\n";
  in.periods = one_reach_periods(-1, geometry, 6.0);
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
  struct Case {
    const char* what;
    bool newton;
    std::string option;
  };
  const Case cases[] = {{"PCG", false, ""},
                        {"Newton solver", true, ""},
                        {"Newton solver, implicit Newton correction", true, "USE_IMPLICIT_NEWTON_CORRECTION"},
                        {"PCG, explicit Newton correction", false, "USE_EXPLICIT_NEWTON_CORRECTION"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestModel m;
    drained_strip(m, c.newton, c.option);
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


// The drained strip run by the program through a steady step: it ends
// normally with a balanced budget, the heads falling linearly through the
// face conductances (10 each) to carry Q, and the aquifer draining Q to
// the reach from the fixed head.
void expect_strip_drains(TestModel& m, double Q) {
  const double Cf = 10.0;
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUDGET\n";
  const RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst + r.out, "Normal termination of simulation"));
  expect_balanced(lst);
  const std::vector<ArrayRecord> heads = m.heads();
  ASSERT_EQ(heads.size(), 1u);
  for (int j = 1; j <= 5; ++j) {
    const double want = 8.0 - Q * (j - 1) / Cf;
    EXPECT_NEAR(heads[0].values.at(static_cast<std::size_t>(j - 1)), want, 1e-5) << "column " << j;
  }
  EXPECT_NEAR(budget_rate(lst, "SWR LEAKAGE", true), Q, 1e-4 * Q);
  EXPECT_NEAR(budget_rate(lst, "CONSTANT HEAD", false), Q, 1e-4 * Q);
}

// A steady step of length 0 with RTMAX 0 (the longest sub-step follows the
// step length): the routing solves the steady balance in one sub-step of no
// length, standing for the whole step, and the strip reaches the same
// steady heads and exchange as in a step of length 1.
TEST(SwrExchange, ASteadyStepOfNoLengthDrainsTheStripLikeAnyOther) {
  const double C = 5.0, Cf = 10.0;
  const double Q = (8.0 - 6.0) / (4.0 / Cf + 1.0 / C);
  for (double perlen : {1.0, 0.0}) {
    SCOPED_TRACE("period length " + num(perlen));
    TestModel m;
    drained_strip(m, false);
    m.periods = {{perlen, 1, 1.0, true}};
    const std::string swr = m.packages[0].second;
    const std::string d2 = "1.0 1.0 0.5 0.5 0.5 0.0 1.0 1 0.0 0.01";
    ASSERT_NE(swr.find(d2), std::string::npos);
    m.packages[0].second = swr.substr(0, swr.find(d2)) + "1.0 1.0 0.5 0.5 0.0 0.0 1.0 1 0.0 0.01" +
                           swr.substr(swr.find(d2) + d2.size());
    expect_strip_drains(m, Q);
  }
}

// ---- the conductance options ----------------------------------------------

struct ConductanceOption {
  const char* what;
  int op;
  std::string values;
  double C;  // the conductance it gives
};

TEST(SwrConductance, EachOptionOverOneCell) {
  // A channel of width 2 (its wetted perimeter, the walls not counted) and
  // length 10 over a cell of conductivity 10.
  const double J = 2.0, L = 10.0, K = 10.0, lk = 0.05, bed = 4.0;
  const ConductanceOption cases[] = {
      {"0: the specified conductance", 0, "0.7", 0.7},
      {"1: leakance x length x wetted perimeter", 1, num(lk), lk * L * J},
      {"2: conductivity x length x wetted perimeter / bed thickness", 2, num(bed), K * L * J / bed},
      {"3: the two in series", 3, num(lk) + " " + num(bed), 1.0 / (1.0 / (K * L * J / bed) + 1.0 / (lk * L * J))},
  };
  for (const ConductanceOption& c : cases) {
    SCOPED_TRACE(c.what);
    TestModel m;
    SwrState& s = one_reach_over_a_cell(m, 1, channel(J, c.op, c.values), 4.0, 1);
    ASSERT_EQ(s.reach(1).IGCNDOP, c.op);
    EXPECT_EQ(s.reach(1).IAQCONN, 1);
    // Losing, gaining, and with the head below the bottom (2): the depth
    // of water drives the loss.
    for (const auto& [head, drive] : {std::pair{3.0, 1.0}, std::pair{5.5, -1.5}, std::pair{1.0, 2.0}}) {
      kept_head(s, head);
      const double q = SGWF2SWR7AQFLOW(1, 4.0);
      EXPECT_NEAR(q, -c.C * drive, 1e-12 * c.C) << "head " << head;
      EXPECT_NEAR(s.reach(1).AQLAY[0][2], c.C, 1e-12 * c.C) << "head " << head;
      gbl().HNEW(1, 1, 1) = head;
      EXPECT_NEAR(SGWF2SWR7AQFLOWH(1, 4.0), -c.C * drive, 1e-12 * c.C) << "head " << head;
    }
  }
}

// The drained strip with a reach of width 1 whose geometry gives the
// conductance C by each option (the cells' conductivity 1): the steady flow
// Q = 2 / (4 / 10 + 1 / C) of the faces and the reach in series.
TEST(SwrConductance, AStripDrainedThroughEachOptionMatchesTheSeriesConductances) {
  const double Cf = 10.0, K = 1.0, L = 10.0, J = 1.0;
  const ConductanceOption cases[] = {
      {"0: the specified conductance", 0, "4.0", 4.0},
      {"1: leakance", 1, "0.25", 0.25 * L * J},
      {"2: conductivity over a bed thickness", 2, "2.0", K * L * J / 2.0},
      {"3: both in series", 3, "0.25 2.0", 1.0 / (2.0 / (K * L * J) + 1.0 / (0.25 * L * J))},
  };
  for (const ConductanceOption& c : cases) {
    SCOPED_TRACE(c.what);
    TestModel m;
    drained_strip(m, false, "", channel(J, c.op, c.values));
    m.periods = {{1.0, 1, 1.0, true}};
    expect_strip_drains(m, (8.0 - 6.0) / (4.0 / Cf + 1.0 / c.C));
  }
}

// ---- structures ---------------------------------------------------------

// The default three level-pool reaches (bottoms at 2, width 1, length 10),
// one group each, connected in a chain; the run leaves their state.
SwrState& three_pools(TestModel& m) {
  SwrInput in;
  swr_model(m, in);
  run_here(m);
  return SWRSTATE.restore(1);
}

TEST(SwrStructures, DischargeOfEveryTypeAgainstItsFormula) {
  TestModel m;
  SwrState& s = three_pools(m);
  const double g2 = 19.6133, g = 9.80665, r2g = std::sqrt(g2);
  s.SWRDTD = 2.0;
  struct Case {
    const char* what;
    SwrStructure st;
    double su, sd;  // stages of reach 1 and of reach 2 (the connected reach when ISTRCONN is 2)
    double want;
  };
  auto make = [](int type, int conn, auto&& set) {
    SwrStructure st;
    st.ISTRTYPE = type;
    st.ISTRCONN = conn;
    set(st);
    return st;
  };
  const double pi = std::numbers::pi;
  const Case cases[] = {
      {"0: nothing", make(0, 0, [](SwrStructure&) {}), 3.0, 2.0, 0.0},
      {"3: the operated discharge", make(3, 2, [](SwrStructure& st) { st.STROPSTATE[4] = 1.7; }), 3.0, 4.0, 1.7},
      {"4: the stage-discharge table at the upstream stage",
       make(4, 0, [](SwrStructure& st) { st.STRELEV = {2.0, 4.0}; st.STRQ = {0.0, 8.0}; }), 3.5, 0.0, 6.0},
      {"1: at its criterion stage nothing", make(1, 0, [](SwrStructure& st) { st.STRCRIT = 3.0; st.STRMAX = 100.0; }), 3.0, 0.0, 0.0},
      {"1: the volume above the criterion over the sub-step", make(1, 0, [](SwrStructure& st) { st.STRCRIT = 3.0; st.STRMAX = 100.0; }), 3.4, 0.0, 0.4 * 10.0 / 2.0},
      {"1: capped by STRMAX", make(1, 0, [](SwrStructure& st) { st.STRCRIT = 3.0; st.STRMAX = 0.5; }), 3.4, 0.0, 0.5},
      {"6: free weir", make(6, 0, [](SwrStructure& st) { st.STRCD = 0.6; st.STRCD3 = 1.5; st.STRINV = 2.0; st.STRVAL = 0.5; st.STRWID = 3.0; }),
       3.0, 0.0, 0.6 * 3.0 * r2g * std::pow(0.5, 1.5)},
      {"6: submerged to half the head", make(6, 2, [](SwrStructure& st) { st.STRCD = 0.6; st.STRCD3 = 1.5; st.STRINV = 2.0; st.STRVAL = 0.5; st.STRWID = 3.0; }),
       3.0, 2.75, 0.6 * 3.0 * r2g * std::pow(0.5, 1.5) * std::pow(0.5, 1.5)},
      {"6: flow toward the upstream reach is negative", make(6, 2, [](SwrStructure& st) { st.STRCD = 0.6; st.STRCD3 = 1.5; st.STRINV = 2.0; st.STRVAL = 0.5; st.STRWID = 3.0; }),
       2.0, 3.0, -0.6 * 3.0 * r2g * std::pow(0.5, 1.5)},
      {"6: equal stages", make(6, 2, [](SwrStructure& st) { st.STRCD = 0.6; st.STRCD3 = 1.5; st.STRINV = 2.0; st.STRVAL = 0.5; st.STRWID = 3.0; }),
       3.0, 3.0, 0.0},
      {"6: direction filter, downstream only, facing a higher stage", make(6, 2, [](SwrStructure& st) { st.STRCD = 0.6; st.STRCD3 = 1.5; st.STRINV = 2.0; st.STRVAL = 0.5; st.STRWID = 3.0; st.ISTRDIR = 1; }),
       2.0, 3.0, 0.0},
      {"7: gate as an orifice", make(7, 0, [](SwrStructure& st) { st.STRCD = 0.6; st.STRCD2 = 0.8; st.STRINV = 2.0; st.STRVAL = 0.4; st.STRWID = 3.0; }),
       3.0, 0.0, 3.0 * r2g * 0.4 * 0.8},
      {"7: opening 0.8 of the head: the transition equals the orifice", make(7, 0, [](SwrStructure& st) { st.STRCD = 0.6; st.STRCD2 = 0.8; st.STRINV = 2.0; st.STRVAL = 0.8; st.STRWID = 3.0; }),
       3.0, 0.0, 3.0 * r2g * 0.8 * 0.8},
      {"7: opening 0.9 of the head: between the two", make(7, 0, [](SwrStructure& st) { st.STRCD = 0.6; st.STRCD2 = 0.8; st.STRINV = 2.0; st.STRVAL = 0.9; st.STRWID = 3.0; }),
       3.0, 0.0, 3.0 * r2g * 0.9 * 0.7},
      {"7: opening at the head: a weir", make(7, 0, [](SwrStructure& st) { st.STRCD = 0.6; st.STRCD2 = 0.8; st.STRINV = 2.0; st.STRVAL = 1.0; st.STRWID = 3.0; }),
       3.0, 0.0, 3.0 * r2g * 0.6},
      {"9: gate of the current setting", make(9, 0, [](SwrStructure& st) { st.STRCD = 0.6; st.STRCD2 = 0.8; st.STRINV = 2.0; st.STRWID = 3.0; st.STROPSTATE[4] = 2.4; st.STROPSTATE[5] = 2.0; }),
       3.0, 0.0, 3.0 * r2g * 0.4 * 0.8},
      {"5: circular culvert half full", make(5, 0, [](SwrStructure& st) { st.STRCD = 0.7; st.STRCD2 = 0.6; st.STRINV = 2.0; st.STRINV2 = 1.0; st.STRWID = 1.0; }),
       2.5, 0.0, pi / 8.0 * 0.7 * std::sqrt(g2 * 0.5)},
      {"5: rectangular culvert, inlet control", make(5, 0, [](SwrStructure& st) { st.STRCD = 0.7; st.STRCD2 = 0.6; st.STRINV = 2.0; st.STRINV2 = 1.0; st.STRWID = 2.0; st.STRWID2 = 1.0; }),
       2.5, 0.0, 2.0 * 0.5 * 0.7 * std::sqrt(g2 * 0.5)},
      {"5: equal stages: the reversed branch gives nothing", make(5, 2, [](SwrStructure& st) { st.STRCD = 0.7; st.STRCD2 = 0.6; st.STRINV = 2.0; st.STRINV2 = 2.0; st.STRWID = 1.0; }),
       2.5, 2.5, 0.0},
      {"10: critical-depth gate with the tail water below its crest",
       make(10, 2, [](SwrStructure& st) { st.STRCD = 0.6; st.STRCD2 = 0.1; st.STRCD3 = 1.0; st.STRINV = 2.0; st.STRWID = 3.0; st.STROPSTATE[4] = 2.5; st.STROPSTATE[5] = 2.0; }),
       3.0, 1.0, [&] {
         const double hu = 1.0, h = 0.5;
         const double X = (0.6 + 0.1 * h / hu) * std::pow(h, 2.0 / 3.0) * 1.0 * std::cbrt(hu);
         return 3.0 * std::sqrt(g * X * X * X);
       }()},
      {"13 and above: nothing", make(13, 0, [](SwrStructure&) {}), 3.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> x = {c.su, c.sd, 2.5};
    const double q = SGWF2SWR7STRFLOW(s, c.st, 1, x);
    EXPECT_NEAR(q, c.want, 1e-12 + 1e-12 * std::fabs(c.want));
  }
}

TEST(SwrStructures, OperationRulesOpenHoldAndClose) {
  // A specified-discharge structure of reach 1 run by reach 1's stage:
  // setting 1 at the step's start, moving 0.5 a unit of time up to 2.
  TestModel m;
  SwrState& s = three_pools(m);
  s.SWRDTD = 1.0;
  s.KSWRCUR = 1;
  struct Case {
    const char* what;
    int lopr;
    double stage, want, next;  // settings of sub-steps 1 and 2
  };
  const Case cases[] = {
      {"LT, below the criterion: opens", 1, 2.9, 1.5, 2.0},
      {"LT, inside the dead band: holds", 1, 3.1, 1.0, 1.0},
      {"LT, above the band: closes", 1, 3.3, 0.5, 0.0},
      {"GE, at the criterion: does not open", 2, 3.0, 0.5, 0.0},
      {"GE, above the band: opens", 2, 3.3, 1.5, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SwrStructure st;
    st.ISTRTYPE = 3;
    st.ISTRCONN = 2;
    st.CSTROTYP = 1;
    st.ISTRORCH = 1;
    st.LOPR = c.lopr;
    st.STRCRIT = 3.0;
    st.STRCRITC = 0.2;
    st.STRRT = 0.5;
    st.STRMAX = 2.0;
    st.STROPSTATE = {1.0, 1.0, 1.0, 1.0, 0.25, 0.25};
    SwrReach& rc = s.reach(1);
    rc.STRUCT = {st};
    rc.NSTRUCT = rc.NSTROPR = 1;
    s.group(1).NGRPSTRUCT = 1;
    const std::vector<double> x = {c.stage, 2.5, 2.5};
    s.KSWRCUR = 1;
    SWR_CALC_STRVALS(s, x);
    const SwrStructure& r = rc.STRUCT[0];
    EXPECT_DOUBLE_EQ(r.STROPSTATE[4], c.want);
    EXPECT_DOUBLE_EQ(r.STRSTEPVAL[0], c.want);
    EXPECT_DOUBLE_EQ(SGWF2SWR7STRFLOW(s, r, 1, x), c.want);
    // The next sub-step moves on from this setting, also when it is
    // attempted twice.
    s.KSWRCUR = 2;
    for (int attempt = 1; attempt <= 2; ++attempt) {
      SWR_CALC_STRVALS(s, x);
      EXPECT_DOUBLE_EQ(r.STROPSTATE[4], c.next) << attempt;
      EXPECT_DOUBLE_EQ(r.STRSTEPVAL[1], c.next) << attempt;
    }
  }
}

TEST(SwrStructures, ASpecifiedDischargeMovesExactlyItsVolume) {
  // The pool of area 1000 starting at 4 releases 0.5 out of the network
  // through a type 3 structure whose rule never moves it: over 100 in
  // sub-steps of 5 it loses 50, a drop of 0.05.
  TestModel m;
  specified_discharge_pool(m);
  run_here(m);
  SwrState& s = SWRSTATE.restore(1);
  ASSERT_EQ(s.KSWR, 20) << m.listing().substr(m.listing().size() > 3000 ? m.listing().size() - 3000 : 0);
  EXPECT_NEAR(swr_stgsub(s, 1, 0) - swr_stgsub(s, 1, s.KSWR), 0.05, 1e-9);
  EXPECT_NEAR(s.reach(1).QSTRFLOW, -0.5, 1e-12);
}

// A level pool of area 1000 (a channel 10 wide and 100 long, bottom 2)
// filled at rate Q and emptied by a free weir of width W and coefficient C
// at crest 3, starting at the crest; surface water only, one aquifer step
// of 3000 routed in fixed sub-steps of `dt`.
SwrState& reservoir(TestModel& m, double Q, double dt) {
  SwrInput in;
  in.d1a = "1 1 0 0 0 0 0 0 0";
  in.d2 = "1.0 1.0 " + num(dt) + " " + num(dt) + " " + num(dt) + " 0.0 1.0 1 0.0 0.01";
  in.d3 = "1 20 0 0 1e-10 1e-9 0.0 1.0 1.0 1 0";
  in.d4a = "1 1 1 1 1 1 100.0\n";
  in.d4b = "1 0\n";
  in.periods = "1 1 0 0 1 1 1 1 0\n1 1\n1 " + num(Q) + "\n1 1 0.0\n1 1 1 0.03 10.0 2.0 0.0\n1 1\n" +
               "1 1 0 6 0.6 1.5 3.0 2.0 0.0 0\n1 3.0\n";
  swr_model(m, in, 1);
  m.grid.delr = m.grid.delc = 100.0;
  m.periods = {{3000.0, 1, 1.0, false}};
  m.bcf = lpf_file("", {{1, 0, 1.0, 0, 0}},
                   constant_array(10.0) + constant_array(10.0) + constant_array(1e-5) + constant_array(0.1));
  run_here(m);
  return SWRSTATE.restore(1);
}

TEST(SwrStructures, ALevelPoolBehindAFreeWeirFillsToItsRatingStage) {
  const double Q = 1.0, C = 0.6, W = 2.0, A = 1000.0, z = 3.0, dt = 1.0;
  const double k = C * W * std::sqrt(19.6133);
  TestModel m;
  SwrState& s = reservoir(m, Q, dt);
  ASSERT_GE(s.KSWR, 2900) << m.listing().substr(m.listing().size() > 3000 ? m.listing().size() - 3000 : 0);
  // Reference: dh/dt = (Q - k (h - z)^1.5) / A by RK4 in steps of 0.01.
  auto rate = [&](double h) { return (Q - k * std::pow(std::max(h - z, 0.0), 1.5)) / A; };
  double h = z, t = 0.0, worst = 0.0;
  for (int n = 1; n <= s.KSWR; ++n) {
    const double tend = s.SWRSUBSTEP[static_cast<std::size_t>(n - 1)].dval[0];
    while (t < tend - 1e-9) {
      const double e = std::min(0.01, tend - t);
      const double k1 = rate(h), k2 = rate(h + 0.5 * e * k1), k3 = rate(h + 0.5 * e * k2), k4 = rate(h + e * k3);
      h += e / 6.0 * (k1 + 2 * k2 + 2 * k3 + k4);
      t += e;
    }
    worst = std::max(worst, std::fabs(swr_stgsub(s, 1, n) - h));
  }
  const double rating = z + std::pow(Q / k, 2.0 / 3.0);
  // Backward Euler in sub-steps of 1 against a time scale of about 200
  // (an error of 5.6e-4 of the head on the crest).
  EXPECT_LT(worst, 8e-4 * (rating - z)) << worst;
  EXPECT_NEAR(swr_stgsub(s, 1, s.KSWR), rating, 1e-4 * (rating - z));
}

// ---- runoff -------------------------------------------------------------

TEST(SwrRunoff, EntriesAddUpAndClearBetweenRoutingCalls) {
  TestModel m;
  SwrState& s = three_pools(m);
  for (SwrReach& rc : s.REACH) rc.QUZRUNOFF = rc.QEXTINFLOW = 9.0;  // left by an earlier call
  s.IRUNOFFSET = 0;
  GWF2SWR7ADDRUNOFF(1, 1, 100002, 0.5f);
  GWF2SWR7ADDRUNOFF(1, 1, 100002, 0.25f);
  GWF2SWR7ADDRUNOFF(1, 1, 7, 4.0f);  // a stream segment of the unsaturated zone
  GWF2SWR7ADDRUNOFF(1, 3, 3, 2.0f);
  const int ids[] = {100001, 100003};
  const float rates[] = {1.0f, 3.0f};
  GWF2SWR7ADDRUNOFFLIST(1, 1, ids, rates);
  EXPECT_EQ(s.reach(1).QUZRUNOFF, 1.0);
  EXPECT_EQ(s.reach(2).QUZRUNOFF, 0.75);
  EXPECT_EQ(s.reach(3).QUZRUNOFF, 3.0);
  EXPECT_EQ(s.reach(1).QEXTINFLOW, 0.0);
  EXPECT_EQ(s.reach(3).QEXTINFLOW, 2.0);
  // The next routing call finds them; one after it that got nothing new
  // clears them.
  swr_runoff_routing_start(s);
  EXPECT_EQ(s.reach(2).QUZRUNOFF, 0.75);
  s.IRUNOFFSET = 0;
  swr_runoff_routing_start(s);
  for (const SwrReach& rc : s.REACH) {
    EXPECT_EQ(rc.QUZRUNOFF, 0.0);
    EXPECT_EQ(rc.QEXTINFLOW, 0.0);
  }
}

// Three 1 x 1 cells; the unsaturated zone of the middle one takes 0.5 of
// an infiltration of 2 (its vertical conductivity) and runs the rest off to
// `dest`; a closed level-pool
// reach of area 1 (bottom 60) in the third cell, one transient step of 1.
void uzf_to_reach(TestModel& m, int dest) {
  SwrInput in;
  in.d1a = "1 0 0 0 0 0 0 0 0";
  in.d4a = "1 1 1 1 1 3 1.0\n";
  in.d4b = "1 0\n";
  in.periods = "1 1 0 0 0 1 0 1 0\n1 1\n1 1 0.0\n1 1 1 0.03 1.0 60.0 0.0\n1 61.0\n";
  swr_model(m, in, 3);
  m.grid.top = 100.0;
  m.periods = {{1.0, 1, 1.0, false}};
  m.ibound = {-1, 1, 1};
  m.strt.assign(3, 50.0);
  // The unsaturated zone takes its conductivity from VKA.
  m.bcf = lpf_file("", {{1, 0, 1.0, 0, 0}},
                   constant_array(10.0) + constant_array(0.5) + constant_array(1e-5) + constant_array(0.1));
  m.packages.push_back({"UZF", "1 0 1 0 40 0 0 1.0\n" + internal_int_array({0, 1, 0}, 3) +
                                   internal_int_array({0, dest, 0}, 3) + constant_array(0.5) + "0\n" +
                                   constant_array(2.0)});
}

TEST(SwrRunoff, UnsaturatedZoneRunoffArrivesInFull) {
  TestModel m;
  uzf_to_reach(m, 100001);
  run_here(m);
  ASSERT_TRUE(contains(m.listing(), "time step 1 of stress period 1 was routed"))
      << m.listing().substr(m.listing().size() > 3000 ? m.listing().size() - 3000 : 0);
  SwrState& s = SWRSTATE.restore(1);
  EXPECT_NEAR(s.reach(1).QUZTERM, 1.5, 1e-6);
  // The pool of area 1 gains the runoff of the step.
  EXPECT_NEAR(swr_stgsub(s, 1, s.KSWR) - swr_stgsub(s, 1, 0), 1.5 * 1.0, 1e-6);
}

TEST(SwrRunoff, ARunoffReachOutsideTheNetworkStopsAtInput) {
  TestModel m;
  uzf_to_reach(m, 100002);
  EXPECT_EQ(run_here(m), 1);
  EXPECT_TRUE(contains(m.listing(), "is routed to surface-water routing reach 2, but the run has 1 reaches (NREACHES)"))
      << m.listing().substr(m.listing().size() > 3000 ? m.listing().size() - 3000 : 0);
}

// ---- stream coupling ----------------------------------------------------

TEST(SwrStreams, StructuresFeedEachSegmentItsOwnSumAndTakeAStreamReachsOutflow) {
  TestModel m;
  SwrState& s = three_pools(m);
  // A stream network of two segments and two reaches beside the routing.
  Sfr& f = SFRDATA.create();
  f.NSS = 2;
  f.NSTRM = 2;
  f.SFRSEGVAL = Array<float>::make(26, 2);
  f.SFRREACHVAL = Array<float>::make(30, 2);
  f.SFRREACHVAL(9, 2) = 4.5f;
  auto feeding = [](double q, int seg) {
    SwrStructure st;
    st.ISTRTYPE = 3;
    st.STROPSTATE[4] = q;
    st.ISFRSEG = seg;
    st.ISFRRCH = 1;
    return st;
  };
  SwrReach& rc = s.reach(1);
  rc.STRUCT = {feeding(0.7, 1), feeding(0.2, 2), feeding(0.1, 1)};
  rc.NSTRUCT = 3;
  s.group(1).IGRPSTREXT = 1;
  s.group(1).GQIN = s.group(1).GQOUT = 0.0;
  const std::vector<double> x = {3.0, 3.0, 3.0};
  const double t = SGWF2SWR7GRPQSTR(s, s.group(1), x);
  EXPECT_NEAR(t, -1.0, 1e-12);
  EXPECT_NEAR(rc.QSTRFLOW, -1.0, 1e-12);
  EXPECT_NEAR(s.group(1).GQOUT, 1.0, 1e-12);
  EXPECT_FLOAT_EQ(f.SFRSEGVAL(2, 1), 0.8f);
  EXPECT_FLOAT_EQ(f.SFRSEGVAL(2, 2), 0.2f);
  // A type 11 structure receives the outflow of its stream reach.
  SwrStructure in;
  in.ISTRTYPE = 11;
  in.ISFRSTRM = 2;
  EXPECT_DOUBLE_EQ(SGWF2SWR7STRFLOW(s, in, 1, x), -4.5);
  SFRDATA.save(1);
  SFRDATA.release(1);
}

// ---- coupling check -----------------------------------------------------

TEST(SwrCoupling, TheExchangeTestHoldsTheIterationsBack) {
  TestModel m;
  SwrState& s = one_reach_over_a_cell(m, 1, 0.5, 4.0, 1, true);
  ASSERT_EQ(s.NRCHAQ, 1);
  ASSERT_EQ(s.ISWRSSMODE, 0);
  // The routing used the heads that stand now: no change of the exchange.
  SGWF2SWR7RCHHEADS(s);
  s.TOLA = 1e-3;
  s.ITOLAMODE = 0;
  struct Case {
    const char* what;
    int iter, flag;
    double shift;  // of the current head
    int want;
  };
  const Case cases[] = {
      {"the first iteration never converges", 1, 1, 0.0, 0},
      {"unchanged exchange: converged", 2, 1, 0.0, 1},
      {"the solver's own failure stands", 2, 0, 0.0, 0},
      {"a moved head changes the exchange beyond TOLA", 2, 1, 0.05, 0},
  };
  ModelGlobal& g = gbl();
  const double h = g.HNEW(1, 1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g.HNEW(1, 1, 1) = h + c.shift;
    s.ISWRCNVG = 1;
    int flag = c.flag;
    GWF2SWR7CNVG(c.iter, 1, flag, 50);
    EXPECT_EQ(flag, c.want);
    if (c.shift != 0.0) {
      EXPECT_EQ(s.ISWRCNVG, 0);
    }
  }
  g.HNEW(1, 1, 1) = h;
  // Absolute and whole-network modes see the same change.
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    s.ITOLAMODE = mode;
    g.HNEW(1, 1, 1) = h + 0.05;
    int flag = 1;
    GWF2SWR7CNVG(2, 1, flag, 50);
    EXPECT_EQ(flag, 0);
  }
  g.HNEW(1, 1, 1) = h;
  // Without the test (TOLA 0 at input is stored as -999) the flag stands.
  s.TOLA = -999.0;
  int flag = 1;
  GWF2SWR7CNVG(1, 1, flag, 50);
  EXPECT_EQ(flag, 1);
  // A surface-water-only run always converges.
  s.surface_only = true;
  flag = 0;
  GWF2SWR7CNVG(1, 1, flag, 50);
  EXPECT_EQ(flag, 1);
}

TEST(SwrCoupling, ASteadyPeriodWaitsForTheGroupVolumesToSettle) {
  TestModel m;
  SwrState& s = one_reach_over_a_cell(m, 1, 0.5, 4.0);
  ASSERT_GT(s.ISWRSSMODE, 0);
  s.TOLA = -999.0;
  s.group(1).RGSTAGE = 4.0;
  s.reach(1).STAGE = 4.0;
  s.gstgsub(1, 0) = 3.5;  // a volume of 10 x 0.5 below the current one
  int flag = 1;
  GWF2SWR7CNVG(2, 1, flag, 50);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(s.gstgsub(1, 0), 4.0) << "the current stages are the next reference";
  flag = 1;
  GWF2SWR7CNVG(3, 1, flag, 50);
  EXPECT_EQ(flag, 1);
  GWF2SWR7CNVG(1, 1, flag, 50);
  EXPECT_EQ(flag, 0) << "never at the first iteration of a steady period";
}

TEST(SwrCoupling, ContinuingAnywayAtTheLastIterationPrintsTheBanner) {
  SwrInput in;
  in.d1a = "1 0 0 0 0 0 0 0 0";
  in.options = "USE_NONCONVERGENCE_CONTINUE\nEND\n";
  in.d4a = "1 1 1 1 1 1 10.0\n";
  in.d4b = "1 0\n";
  in.periods = one_reach_periods(1, 0.5, 4.0);
  TestModel m;
  swr_model(m, in, 2);
  m.ibound = {1, -1};
  m.strt = {3.0, 3.0};
  m.pcg = "# solver\n2 100 1\n1.0E-9 1.0E-9 1.0 2 1 1 1.0\n";
  run_here(m);
  const std::string lst = m.listing();
  const std::string banner =
      "\n *** PELAGOR CONVERGENCE FAILURE ***\n ***      CONTINUING ANYWAY      ***\n";
  const auto at = lst.find(banner);
  ASSERT_NE(at, std::string::npos) << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
  EXPECT_EQ(lst.find(banner, at + 1), std::string::npos) << "once, at the last iteration";
}

}  // namespace
}  // namespace pel::test

namespace pel::test {
namespace {

// The values of the QAQFLOW CONVERGENCE CRITERIA table of a listing (the
// last one): the largest difference, its location and the total.
struct ExchangeTable {
  double difference = 0.0;
  int location = -1;
  double total = 0.0;
};
ExchangeTable exchange_table(const std::string& lst) {
  ExchangeTable t;
  const auto at = lst.rfind(" QAQFLOW CONVERGENCE CRITERIA");
  if (at == std::string::npos) return t;
  std::vector<std::string> l = lines_of(lst.substr(at));
  if (l.size() < 5) return t;
  std::istringstream row(l[4]);
  row >> t.difference >> t.location >> t.total;
  return t;
}

TEST(SwrCoupling, GlobalAndAbsoluteExchangeTolerancesRunTheirOwnTests) {
  // Three level-pool reaches at stages 6, 7 and 8 over cells of head 5
  // lose water to a transient aquifer; the exchange is tested with TOLA
  // 0.01.  USE_GLOBAL_TOLA tests the change of the network's whole
  // exchange (no reach: location 0), USE_ABSOLUTE_TOLA the largest change
  // of one reach (its number), each as the reaches' sums give it.
  struct Case {
    const char* option;
    int mode;
  };
  for (const Case& c : {Case{"USE_GLOBAL_TOLA", 1}, Case{"USE_ABSOLUTE_TOLA", 2}}) {
    SCOPED_TRACE(c.option);
    SwrInput in;
    in.d1a = "3 0 0 0 0 0 0 0 0";
    in.options = std::string(c.option) + "\nEND\n";
    in.d3 = "1 10 0 0 0.01 0.01 0.01 1.0 1.0 1 0";
    in.d4b = "1 0\n2 0\n3 0\n";
    in.periods = "1 3 0 0 0 3 0 3 0\n1 1\n2 1\n3 1\n1 1 0.0\n2 1 0.0\n3 1 0.0\n1 1 1 0.03 1.0 2.0 0.01\n"
                 "1 6.0\n2 7.0\n3 8.0\n";
    TestModel m;
    route_first_step(m, in, 3, false);
    const SwrState& s = SWRSTATE.restore(1);
    EXPECT_EQ(s.ITOLAMODE, c.mode);
    const ExchangeTable t = exchange_table(m.listing());
    ASSERT_GE(t.location, 0) << m.listing();
    // The table from the sums of the routing's and the new heads'
    // exchange that its check left.
    double big = 0.0, total = 0.0, sum3 = 0.0, sum4 = 0.0;
    int where = 0;
    for (int r = 1; r <= 3; ++r) {
      const double d = s.RCHQAQ(1, r) - s.RCHQAQ(2, r) - s.RCHQAQ(3, r) + s.RCHQAQ(4, r);
      total += d;
      sum3 += s.RCHQAQ(3, r);
      sum4 += s.RCHQAQ(4, r);
      if (std::fabs(d) > big) {
        big = std::fabs(d);
        where = r;
      }
    }
    ASSERT_GT(sum3 + sum4, 0.0);
    if (c.mode == 1) {
      EXPECT_EQ(t.location, 0);
      EXPECT_NEAR(t.difference, std::fabs(total) / (0.5 * (sum3 + sum4)), 1e-6 * t.difference + 1e-30);
    } else {
      EXPECT_EQ(t.location, where);
      EXPECT_GE(where, 1);
      EXPECT_NEAR(t.difference, big, 1e-6 * big + 1e-30);
    }
    EXPECT_NEAR(t.total, std::fabs(total), 1e-6 * std::fabs(total) + 1e-30);
  }
}

}  // namespace
}  // namespace pel::test
