// Surface-water routing after a routed step: the surface-water budget closes
// on a pool under rain and on a Manning channel, the cell-by-cell records of
// a surface-water-only run, groundwater evapotranspiration of whole-cell
// reaches, the list of output times, the routing time-step summary, the
// Froude number of normal flow, the sub-step files, and the stop on a
// budget value that is not a finite number.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "basic/global.h"
#include "support/bytes.h"
#include "support/inproc.h"
#include "support/model.h"
#include "swr/swr.h"
#include "swr/swr_budget.h"
#include "swr_fixture.h"
#include "util/stop.h"
#include "util/words.h"

namespace pel::test {
namespace {

// LU solution of the chain's groups.
const std::string kChainSolver = "1 50 0 0 1e-9 1e-7 0.0 1.0 1.0 1 0";

// Terms of the surface-water budget, 1-based as the table lists them.
enum Term { kLateral = 1, kRain = 3, kBoundary = 7, kConstant = 8, kStorage = 9 };

double rate_in(const SwrState& s, int t) { return s.SWRBUDIN(2, t); }
double rate_out(const SwrState& s, int t) { return s.SWRBUDOUT(2, t); }
double total_in(const SwrState& s) {
  double v = 0.0;
  for (int t = 1; t <= 9; ++t) v += rate_in(s, t);
  return v;
}
double total_out(const SwrState& s) {
  double v = 0.0;
  for (int t = 1; t <= 9; ++t) v += rate_out(s, t);
  return v;
}

// The closed pool (closed_pool) routed in sub-steps by `d2` (dataset 2).
SwrInput rained_pool(const std::string& d2) {
  SwrInput in;
  closed_pool(in);
  in.d2 = d2;
  in.d3 = "1 10 0 0 1e-9 1e-9 0.0 1.0 1.0 1 0";
  return in;
}

TEST(SwrBudget, ClosesOnAPoolUnderRainInEverySubSteppingMode) {
  struct Case {
    const char* what;
    std::string d2;
  };
  const Case cases[] = {
      {"fixed sub-steps of 0.5", "1.0 1.0 0.5 0.5 0.5 0.0 1.0 1 0.0 0.01"},
      {"fixed 0.75, the last one stretched", "1.0 1.0 0.75 0.75 0.75 0.0 1.0 1 0.0 0.01"},
      {"adaptive from 0.1 growing by 2", "1.0 1.0 0.1 0.1 1.0 0.0 2.0 1 0.0 0.01 0 0 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestModel m;
    ASSERT_EQ(route_first_step(m, rained_pool(c.d2), 1, false), 1);
    const SwrState& s = SWRSTATE.restore(1);
    ASSERT_GE(s.KSWR, 1);
    // The rain on the area of the pool is all stored: the storage term is
    // an outflow of the budget while the stage rises.
    const double rain = 0.001 * s.reach(1).SURFAMAX;
    EXPECT_NEAR(rate_in(s, kRain), rain, 1e-7 * rain);
    EXPECT_NEAR(rate_out(s, kStorage), rain, 1e-5 * rain);
    EXPECT_EQ(rate_in(s, kStorage), 0.0);
    EXPECT_NEAR(total_in(s) - total_out(s), 0.0, 1e-6 * rain);
    // Cumulative volumes of the step of length 2.5.
    EXPECT_NEAR(s.SWRBUDIN(1, kRain), 2.5 * rain, 1e-6 * rain);
    EXPECT_NEAR(s.SWRBUDOUT(1, kStorage), 2.5 * rain, 1e-5 * rain);
  }
}

TEST(SwrBudget, ClosesOnAManningChainHeldAtItsOutlet) {
  const double Q = kChainQ;
  TestModel m;
  ASSERT_EQ(route_first_step(m, dw_chain(20, kChainSolver), 20, true), 1);
  const SwrState& s = SWRSTATE.restore(1);
  // Steady: the inflow leaves through the held reach, with no storage.
  EXPECT_NEAR(rate_in(s, kLateral), Q, 1e-6);
  EXPECT_NEAR(rate_out(s, kBoundary), Q, 1e-6);
  EXPECT_EQ(rate_in(s, kStorage) + rate_out(s, kStorage), 0.0);
  EXPECT_NEAR(rate_in(s, kConstant) + rate_out(s, kConstant), 0.0, 1e-9);
  EXPECT_NEAR(total_in(s) - total_out(s), 0.0, 1e-6);
  const std::vector<double> pct = discrepancies(m.listing());
  ASSERT_GE(pct.size(), 2u);
  for (double p : pct) EXPECT_NEAR(p, 0.0, 0.005);
}

// The chain with reach `pool` made a level-pool reach of its own group,
// joined to its diffusive-wave neighbours by no structure: both sides of
// each link book the one Manning flow, so the inflow still reaches the held
// reach and every table balances, steady or filling.
TEST(SwrBudget, ClosesOnAManningChainWithALevelPoolReachInIt) {
  struct Case {
    const char* what;
    int pool;
    bool steady;
  };
  const int n = 6;
  const Case cases[] = {
      {"a pool inside the chain, steady", 3, true},
      {"a pool inside the chain, filling", 3, false},
      {"the head reach a pool, steady", 1, true},
      {"a pool next to the held reach, steady", n - 1, true},
      {"a pool next to the held reach, filling", n - 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SwrInput in = dw_chain(n, kChainSolver);
    const std::string dw = "\n" + std::to_string(c.pool) + " 3 ";
    in.d4a = "\n" + in.d4a;
    const std::size_t at = in.d4a.find(dw);
    ASSERT_NE(at, std::string::npos);
    in.d4a.replace(at, dw.size(), "\n" + std::to_string(c.pool) + " 1 ");
    in.d4a.erase(0, 1);
    TestModel m;
    ASSERT_EQ(route_first_step(m, in, n, c.steady), 1);
    const SwrState& s = SWRSTATE.restore(1);
    ASSERT_EQ(s.reach(c.pool).CROUTETYPE, "LP");
    const double Q = kChainQ;
    EXPECT_NEAR(rate_in(s, kLateral), Q, 1e-6);
    EXPECT_NEAR(total_in(s) - total_out(s), 0.0, 1e-6 * Q);
    if (c.steady) {
      EXPECT_NEAR(rate_out(s, kBoundary), Q, 1e-6) << "the inflow leaves through the held reach";
    } else {
      // The chain fills from 0.5 deep: the inflow is stored.
      EXPECT_GT(rate_out(s, kStorage), 0.5 * Q);
    }
    const std::vector<double> pct = discrepancies(m.listing());
    EXPECT_GE(pct.size(), 2u);
    for (double p : pct) EXPECT_NEAR(p, 0.0, 0.005);
  }
}

TEST(SwrBudget, ClosesOnAPoolEmptiedThroughAStructure) {
  // The pool releasing 0.5 through its structure for 100 in sub-steps of
  // 5: the discharge is BOUNDARY FLOW out, the falling stage STORAGE in.
  // The SWR file holds no second period: the run stops when it starts,
  // after the budget of the first.
  TestModel m;
  specified_discharge_pool(m, 2);
  ASSERT_EQ(run_here(m, true), 1);
  const SwrState& s = SWRSTATE.restore(1);
  ASSERT_EQ(s.KSWR, 20);
  EXPECT_NEAR(rate_out(s, kBoundary), 0.5, 1e-6);
  EXPECT_NEAR(rate_in(s, kStorage), 0.5, 1e-6);
  EXPECT_NEAR(total_in(s) - total_out(s), 0.0, 1e-6);
}

TEST(SwrBudget, ClosesWhileAnOperatedStructureOpensDuringTheStep) {
  // The same pool with its discharge run by its stage: below 10 the
  // setting rises by 0.005 a unit of time from 0.5, so every sub-step of
  // the step releases its own rate.  The budget replays each sub-step with
  // the setting the routing used: what leaves is what the pool lost.
  TestModel m;
  specified_discharge_pool(m, 2);
  std::string& swr_file = m.packages.back().second;
  const std::string rule = "STAGE 1 LT 0.0 0.0 0.0 10.0";
  const std::size_t at = swr_file.find(rule);
  ASSERT_NE(at, std::string::npos);
  swr_file.replace(at, rule.size(), "STAGE 1 LT 10.0 0.0 0.005 10.0");
  ASSERT_EQ(run_here(m, true), 1);
  const SwrState& s = SWRSTATE.restore(1);
  ASSERT_EQ(s.KSWR, 20);
  // The mean setting over the step lies well above the starting 0.5.
  EXPECT_GT(rate_out(s, kBoundary), 0.6);
  EXPECT_NEAR(rate_in(s, kStorage), rate_out(s, kBoundary), 1e-6 * rate_out(s, kBoundary));
  EXPECT_NEAR(total_in(s) - total_out(s), 0.0, 1e-6);
}

// A strip of five 10 x 10 cells (one confined layer, T = 10) from a head
// of 8 held in the first to a reach held at stage 6 over the last, which
// exchanges through a conductance of 5: Q = 2 / (4 / 10 + 1 / 5) flows
// from the aquifer into the reach.
TEST(SwrBudget, AquiferAndSurfaceWaterSidesAgreeOnADrainedStrip) {
  const double Q = 2.0 / (4.0 / 10.0 + 1.0 / 5.0);
  SwrInput in;
  in.d1a = "1 0 40 0 0 0 0 0 0";
  in.d4a = "1 1 1 1 1 5 10.0\n";
  in.d4b = "1 0\n";
  in.periods = "1 1 0 0 0 1 0 1 0\n1 -1\n1 1 0.0\n1 1 0 0.03 1.0 2.0 5.0\n1 6.0\n";
  TestModel m;
  swr_model(m, in, 5);
  m.grid.delr = m.grid.delc = 10.0;
  m.ibound = {-1, 1, 1, 1, 1};
  m.strt = {8.0, 7.0, 7.0, 7.0, 7.0};
  m.bcf = lpf_file("", {{0, 0, 1.0, 0, 0}}, constant_array(1.0) + constant_array(1.0));
  m.pcg = "# solver\n50 100 1\n1.0E-9 1.0E-9 1.0 2 1 1 1.0\n";
  const RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string lst = m.listing();
  // The aquifer loses Q through the reach and gains it at the held head.
  EXPECT_NEAR(budget_rate(lst, "SWR LEAKAGE", true), Q, 1e-4 * Q);
  EXPECT_NEAR(budget_rate(lst, "SWR LEAKAGE", false), 0.0, 1e-9);
  EXPECT_NEAR(budget_rate(lst, "CONSTANT HEAD", false), Q, 1e-4 * Q);
  // The surface-water side takes it in (REACH-AQ FLOW) and the held reach
  // passes it on (CONSTANT FLOW); both sides agree in the comparison.
  EXPECT_TRUE(contains(lst, "DISCREPANCY BETWEEN PELAGOR AND VID1 AQUIFER-REACH")) << lst;
  const std::vector<double> pct = discrepancies(lst);
  EXPECT_GE(pct.size(), 6u) << "aquifer, surface water and comparison";
  for (double p : pct) EXPECT_NEAR(p, 0.0, 0.005);
  // The row is the sum of its cell-by-cell record, which books the flow in
  // the reach's cell, as a loss of the aquifer: a full array, and with
  // COMPACT BUDGET one entry for the reach's one exchange layer.
  for (bool compact : {false, true}) {
    SCOPED_TRACE(compact ? "compact" : "full");
    if (compact) {
      m.oc = "HEAD SAVE UNIT 30\nCOMPACT BUDGET\nPERIOD 1 STEP 1\nSAVE BUDGET\n";
      ASSERT_EQ(m.run().status, 0);
    }
    int records = 0;
    for (const BudgetRecord& b : m.budgets()) {
      if (b.text != "     SWR LEAKAGE") continue;
      ++records;
      EXPECT_EQ(b.type, compact ? 5 : 0);
      if (compact) {
        EXPECT_EQ(b.entries.size(), 1u);
      }
      EXPECT_NEAR(b.total(), -Q, 1e-4 * Q);
      EXPECT_NEAR(b.cell(5, 1, 1), -Q, 1e-4 * Q);
    }
    EXPECT_EQ(records, 1);
  }
}

// A surface-water-only run saves compact records of both rows with no
// entry: the header count and the entries agree, so the file reads back.
TEST(SwrBudget, CompactRecordsOfASurfaceWaterOnlyRunHoldNoEntries) {
  SwrInput in;
  in.d1a = "3 1 40 0 0 0 0 0 0";
  TestModel m;
  swr_model(m, in);
  m.oc = "HEAD SAVE UNIT 30\nCOMPACT BUDGET AUXILIARY\nPERIOD 1 STEP 1\nSAVE BUDGET\nPERIOD 1 STEP 4\nSAVE BUDGET\n";
  const RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  std::vector<BudgetRecord> recs;
  ASSERT_NO_THROW(recs = m.budgets());
  int seen = 0;
  for (const BudgetRecord& b : recs) {
    if (b.text != "     SWR LEAKAGE" && b.text != "        SWR GWET") continue;
    ++seen;
    EXPECT_EQ(b.type, 5) << b.text;
    EXPECT_TRUE(b.entries.empty()) << b.text;
  }
  EXPECT_EQ(seen, 4) << "both rows at both saved steps";
}

TEST(SwrBudget, NothingFlowingPrintsZeroDiscrepancies) {
  // Three level-pool reaches at rest: every term and total is 0, and the
  // percent discrepancies are 0 rather than a division by zero.
  SwrInput in;
  in.d1a = "3 1 0 0 0 0 0 0 0";
  TestModel m;
  swr_model(m, in);
  m.oc = "PERIOD 1 STEP 1\nPRINT BUDGET\n";
  const RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, "VOLUMETRIC SURFACE WATER BUDGET FOR ENTIRE MODEL"));
  EXPECT_FALSE(contains(lst, "NaN")) << lst;
  EXPECT_FALSE(contains(lst, "*****")) << lst;
  for (double p : discrepancies(lst)) EXPECT_EQ(p, 0.0);
}

TEST(SwrBudget, ValueThatIsNotANumberStopsTheRun) {
  TestModel m;
  ASSERT_EQ(route_first_step(m, rained_pool("1.0 1.0 0.5 0.5 0.5 0.0 1.0 1 0.0 0.01"), 1, false), 1);
  SwrState& s = SWRSTATE.restore(1);
  s.reach(1).QLATFLOW = std::nan("");
  // The run's files are closed: the message goes to the screen.
  ::testing::internal::CaptureStdout();
  int status = 0;
  try {
    SGWF2SWR7BUDSW(1, 1, 0.0f, 0.0f, 0.0f, 0.0f);
  } catch (const RunStop& stop) {
    status = stop.status;
  }
  std::fflush(stdout);
  const std::string screen = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1) << "a stop for bad input";
  EXPECT_TRUE(contains(screen, "SURFACE WATER BUDGET OF REACH 1: LATERAL FLOW IS nan")) << screen;
}

// The table after the first routed step of the rained pool with its lateral
// flow replaced by `lateral`, printed, and what reached the screen.
struct Printed {
  int status = 0;
  std::string screen;
};
Printed budget_with_lateral_flow(double lateral) {
  TestModel m;
  Printed p;
  if (route_first_step(m, rained_pool("1.0 1.0 0.5 0.5 0.5 0.0 1.0 1 0.0 0.01"), 1, false) != 1) {
    p.status = -1;
    return p;
  }
  SwrState& s = SWRSTATE.restore(1);
  s.reach(1).QLATFLOW = lateral;
  bas().BUDPRTFLAG = 1;
  ::testing::internal::CaptureStdout();
  try {
    SGWF2SWR7BUDSW(1, 1, 0.0f, 0.0f, 0.0f, 0.0f);
  } catch (const RunStop& stop) {
    p.status = stop.status;
  }
  std::fflush(stdout);
  bas().BUDPRTFLAG = 0;
  p.screen = ::testing::internal::GetCapturedStdout();
  return p;
}

TEST(SwrBudget, RatesNearTheLargestSinglePrecisionNumber) {
  // An inflow of 1e37 that nothing balances still gives a percentage (the
  // single-precision product of the difference and 100 would overflow); an
  // inflow past the largest single-precision number stops the run.
  const Printed near = budget_with_lateral_flow(1e37);
  ASSERT_EQ(near.status, 0) << near.screen;
  EXPECT_TRUE(contains(near.screen, "VOLUMETRIC SURFACE WATER BUDGET FOR ENTIRE MODEL")) << near.screen;
  EXPECT_FALSE(contains(near.screen, "Infinity")) << near.screen;
  const std::vector<double> pct = discrepancies(near.screen);
  ASSERT_FALSE(pct.empty()) << near.screen;
  for (double p : pct) EXPECT_NEAR(p, 200.0, 1e-6) << near.screen;

  const Printed past = budget_with_lateral_flow(1e39);
  EXPECT_EQ(past.status, 1) << past.screen;
  EXPECT_TRUE(contains(past.screen, "SURFACE WATER BUDGET RATE: LATERAL FLOW")) << past.screen;
}

// ---- groundwater evapotranspiration ---------------------------------------------

TEST(SwrGwet, RateFallsLinearlyToTheExtinctionDepth) {
  const double E = -2.0, bottom = 4.5;  // unmet demand 2, reach bottom 4.5
  struct Case {
    double extd, h, want;  // flow into the aquifer cell
  };
  const Case cases[] = {
      {1.0, 6.0, E},          // above the bottom: the whole demand
      {1.0, 4.5, E},          // at the bottom
      {1.0, 4.0, E / 2},      // half the extinction depth below it
      {1.0, 3.75, E / 4},
      {1.0, 3.5, 0.0},        // at the extinction depth
      {1.0, 2.0, 0.0},        // below it
      {0.0, 4.4, 0.0},        // no extinction depth: nothing below the bottom
      {0.0, 4.5, E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("extd " + std::to_string(c.extd) + " h " + std::to_string(c.h));
    EXPECT_NEAR(swr_gwet_flow(E, bottom, c.extd, c.h), c.want, 1e-12);
    // The cell terms give the same flow: diag x h - rhs.
    const SwrCellTerm t = swr_gwet_terms(E, bottom, c.extd, c.h);
    EXPECT_NEAR(t.diag * c.h - t.rhs, c.want, 1e-12);
    EXPECT_LE(t.diag, 0.0) << "a sink never adds to the diagonal";
  }
}

// Three reaches of a model with exchange (ISWRONLY 0, cell-by-cell unit
// `cbc`): its routing stops before the first step, with the state read.
// Reach 2 is then made a whole-cell reach (bottom 4.5, extinction depth 1)
// with an unmet demand of 2 over its active cell at head 4.0, for one
// sub-step of the whole step, and the budget table emptied.
SwrState& one_evaporating_reach(TestModel& m, int cbc) {
  SwrInput in;
  in.d1a = "3 0 " + std::to_string(cbc) + " 0 0 0 0 0 0";
  swr_model(m, in);
  if (cbc > 0) m.nam_extra = "DATA(BINARY) " + std::to_string(cbc) + " first.cbc REPLACE\n";
  EXPECT_EQ(run_here(m), 1);
  SwrState& s = SWRSTATE.restore(1);
  SwrReach& rc = s.reach(2);
  rc.IGEOTYPE = 5;
  rc.QGWET = -2.0;
  rc.GETEXTD = 1.0;
  rc.GBELEV = 4.5;
  gbl().IBOUND(2, 1, 1) = 1;
  gbl().HNEW(2, 1, 1) = 4.0;
  s.KSWR = 1;
  s.SWRSUBSTEP[0].dval[1] = bas().DELT;
  bas().NBUDTERM = 1;
  bas().BUDPRTFLAG = 0;
  return s;
}

TEST(SwrGwet, BudgetRowTakesHalfTheDemandAtHalfTheExtinctionDepth) {
  TestModel m;
  SwrState& s = one_evaporating_reach(m, 0);
  ModelGlobal& g = gbl();
  BasicData& b = bas();
  SwrReach& rc = s.reach(2);
  b.ICBCFL = 0;
  b.BUDVALUE(2, 2) = 0.0f;
  GWF2SWR7BUD(1, 1, 1);
  ASSERT_EQ(b.NBUDTERM, 3);
  EXPECT_EQ(b.BUDNAME(1), "     SWR LEAKAGE");
  EXPECT_EQ(b.BUDNAME(2), "        SWR GWET");
  EXPECT_EQ(b.BUDVALUE(3, 2), 0.0f);
  EXPECT_NEAR(b.BUDVALUE(4, 2), 1.0, 1e-6) << "-QGWET / 2 taken from the aquifer";
  EXPECT_NEAR(b.BUDVALUE(2, 2), 1.0 * b.DELT, 1e-5);
  EXPECT_NEAR(g.BUFF(2, 1, 1), -1.0, 1e-6) << "the cell loses the water";
  // No extinction depth and the head below the bottom: nothing.
  rc.GETEXTD = 0.0;
  b.NBUDTERM = 1;
  GWF2SWR7BUD(1, 1, 1);
  EXPECT_EQ(b.BUDVALUE(4, 2), 0.0f);
}

TEST(SwrGwet, CompactEntriesNameEveryReachsOwnCell) {
  // Compact records: one entry per reach, a reach that took nothing in its
  // own cell with rate 0.
  TestModel m;
  one_evaporating_reach(m, 41);
  bas().ICBCFL = 2;
  // The stopped run's files are closed: the budget unit opened again.
  const std::string path = m.dir.file("gwet.cbc");
  units().close(41);
  ASSERT_NE(units().open(41, path, FileStatus::Replace, FileForm::Binary, FileAction::Write).unit, nullptr);
  GWF2SWR7BUD(1, 1, 1);
  units().close(41);
  const std::vector<BudgetRecord> recs = read_budget_records(path);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].text, "     SWR LEAKAGE");
  EXPECT_EQ(recs[0].entries.size(), 3u) << "one per reach and exchange layer";
  const BudgetRecord& et = recs[1];
  EXPECT_EQ(et.text, "        SWR GWET");
  ASSERT_EQ(et.entries.size(), 3u);
  for (int r = 1; r <= 3; ++r) {
    const BudgetRecord::Entry& e = et.entries[static_cast<std::size_t>(r - 1)];
    EXPECT_EQ(e.cell, r) << "reach " << r << " in its own cell of layer 1";
    EXPECT_NEAR(e.q, r == 2 ? -1.0 : 0.0, 1e-6) << "reach " << r;
    EXPECT_TRUE(e.aux.empty());
  }
}

// ---- the list of output times -------------------------------------------------------

class SwrPrintTimes : public InProcessTest {};

TEST_F(SwrPrintTimes, FiveTimesToALineAndNothingWithoutOne) {
  const std::vector<std::string> head = {
      "",
      " -------------------------------------------------------------------------------",
      "                             VID1 OUTPUT PRINT TIMES",
      "                        STRESS PERIOD    2   TIME STEP     3",
      " --------------- --------------- --------------- --------------- ---------------"};
  const std::string rule = " -------------------------------------------------------------------------------";
  struct Case {
    const char* what;
    std::vector<int> flags;  // per sub-step of length 0.5 from time 10
    std::vector<std::string> lines;  // after the heading, trailing blanks removed
  };
  const Case cases[] = {
      {"one output time", {0, 0, 1}, {"      11.500", rule}},
      {"at the step's end only", {0, 0, 0, 1}, {"      12.000", rule}},
      {"six output times: five, then one",
       {1, 1, 1, 1, 1, 1},
       {"      10.500          11.000          11.500          12.000          12.500", "      13.000", rule}},
      {"five, the last before the last sub-step",
       {1, 1, 1, 1, 1, 0},
       {"      10.500          11.000          11.500          12.000          12.500", rule}},
      {"none", {0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open_listing(7, std::string("list") + std::to_string(&c - cases) + ".txt");
    SwrState s;
    s.KSWR = static_cast<int>(c.flags.size());
    s.SWRSUBSTEP.resize(c.flags.size());
    for (std::size_t k = 0; k < c.flags.size(); ++k) {
      s.SWRSUBSTEP[k].ival[0] = c.flags[k];
      s.SWRSUBSTEP[k].dval[1] = 0.5;
    }
    swr_print_times(s, 2, 3, 10.0f);
    const std::vector<std::string> got = rtrimmed_lines(listing());
    std::vector<std::string> want;
    if (!c.lines.empty()) {
      want = head;
      want.insert(want.end(), c.lines.begin(), c.lines.end());
    }
    EXPECT_EQ(got, want);
  }
}

// ---- the routing time-step summary ----------------------------------------------

class SwrSummary : public InProcessTest {};

TEST_F(SwrSummary, TablesOrTheWarningByPrintModeStepAndConvergence) {
  // Three sub-steps, the second unconverged with the largest residual, in
  // step 2 of a period of 4 steps (IPRSWR 3: not a printed step).
  const std::string full = "MAXIMUM RESIDUAL FOR EACH SWR TIMESTEP";
  const std::string iters = "ITERATIONS FOR EACH SWR TIMESTEP";
  const std::string warning = "TOLR EXCEEDED     1 TIMES IN STRESS PERIOD     1 AND TIME STEP     2";
  struct Case {
    int mutswr, kstp, iswrcnvg;
    std::vector<std::string> shown, hidden;
  };
  const Case cases[] = {
      {0, 2, 0, {warning}, {full, iters}},
      {0, 2, 1, {}, {full, iters, "WARNING"}},
      {0, 3, 1, {full, "SWR TIME STEP SUMMARY"}, {iters, "WARNING"}},  // a multiple of IPRSWR
      {0, 4, 1, {full}, {"WARNING"}},                                 // the period's last step
      {1, 2, 0, {warning}, {full, iters}},
      {1, 4, 0, {iters}, {full, "WARNING"}},
      {3, 2, 1, {}, {full, iters, "WARNING"}},
      {3, 2, 0, {full}, {"WARNING"}},
      {2, 4, 0, {"TOLR EXCEEDED     1 TIMES IN STRESS PERIOD     1 AND TIME STEP     4", "SWR_TEST_SOLVER SOLVER",
                 "MAXIMUM ABSOLUTE ERROR (   2.500000    ) IN RCHGRP     7",
                 "DURING SURFACE WATER ROUTING TIMESTEP     2"},
       {full, iters}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("MUTSWR " + std::to_string(c.mutswr) + " step " + std::to_string(c.kstp) + " converged " +
                 std::to_string(c.iswrcnvg));
    open_listing(7, "sum" + std::to_string(&c - cases) + ".txt");
    create_modules();
    gbl().NPER = 1;
    gbl().NSTEPS = Array<int>::make(1);
    gbl().NSTEPS(1) = 4;
    SwrState& s = SWRSTATE.create();
    s.MUTSWR = c.mutswr;
    s.IPRSWR = 3;
    s.ISWRCNVG = c.iswrcnvg;
    s.CSOLVER = "SWR_TEST_SOLVER";
    s.KSWR = 3;
    s.SWRSUBSTEP.resize(3);
    for (int k = 1; k <= 3; ++k) {
      SwrSubstep& st = s.SWRSUBSTEP[static_cast<std::size_t>(k - 1)];
      st.ival = {0, k == 2 ? -k : k, 4, k == 2 ? 7 : 1};
      st.dval = {double(k), 1.0, 1.0, k == 2 ? 2.5 : 1e-9};
    }
    SGWF2SWR7PSUM(1, c.kstp);
    const std::string lst = listing();
    for (const std::string& t : c.shown) EXPECT_TRUE(contains(lst, t)) << t << "\n" << lst;
    for (const std::string& t : c.hidden) EXPECT_FALSE(contains(lst, t)) << t << "\n" << lst;
  }
}

// ---- the Froude-number summary --------------------------------------------------

// The values of the row of sub-step 1 of the first Froude table.
std::vector<double> first_froude_row(const std::string& lst) {
  const std::size_t at = lst.find("FROUDE NUMBER SUMMARY");
  if (at == std::string::npos) return {};
  const std::vector<std::string> lines = lines_of(lst.substr(at));
  if (lines.size() < 5) return {};
  std::vector<double> v;
  std::istringstream w(lines[4]);
  for (double x = 0; w >> x;) v.push_back(x);
  return v;
}

TEST(SwrFroude, NormalFlowInAChain) {
  const double yn = chain_normal_depth();
  SwrInput chain = dw_chain(20, kChainSolver);
  chain.d1a = "20 1 0 0 0 0 0 0 1";
  TestModel m;
  ASSERT_EQ(route_first_step(m, chain, 20, true), 1);
  const std::vector<double> row = first_froude_row(m.listing());
  ASSERT_EQ(row.size(), 7u) << m.listing();
  EXPECT_EQ(row[0], 1.0);
  // Uniform flow at the normal depth: Fr = v / sqrt(g y).
  const double fr = kChainQ / (kChainW * yn) / std::sqrt(9.80665 * yn);
  EXPECT_NEAR(row[1], fr, 0.01 * fr);
}

// ---- files of the sub-steps -------------------------------------------------------------

TEST(SwrSubStepFiles, LengthsAddUpToEachStepInBothFormsAndTheHistoryListsEverySubStep) {
  SwrInput in = rained_pool("1.0 1.0 0.1 0.1 1.0 0.0 2.0 1 0.0 0.01 0 0 0");
  in.options = "SAVE_SWRDT -61\nSAVE_CONVERGENCE_HISTORY 62\nEND\n";
  TestModel m;
  swr_model(m, in, 1);
  m.grid.delr = 10.0;
  m.grid.delc = 10.0;
  m.periods = {{10.0, 4, 1.0, false}};
  transient_flow_file(m);
  m.nam_extra = "DATA(BINARY) 61 m.dt REPLACE\nDATA 62 m.cnvg REPLACE\n";
  const RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  Bytes bytes(m.dir.read("m.dt"));
  std::vector<std::pair<float, float>> rows;
  while (!bytes.done()) {
    const float t = bytes.r4();
    rows.emplace_back(t, bytes.r4());
  }
  ASSERT_GE(rows.size(), 4u);
  double step_sum = 0.0, prev = 0.0;
  int ends = 0;
  for (const auto& [t, dt] : rows) {
    EXPECT_GT(dt, 0.0f);
    EXPECT_NEAR(t - prev, dt, 1e-5) << t;
    step_sum += dt;
    prev = t;
    if (std::fabs(t - 2.5 * (ends + 1)) < 1e-5) {
      EXPECT_NEAR(step_sum, 2.5, 1e-5) << "sub-steps of step " << ends + 1;
      step_sum = 0.0;
      ++ends;
    }
    EXPECT_LE(t, 10.0f) << "never past the end of the run";
  }
  EXPECT_EQ(ends, 4);
  // The history: three heading lines, then one line per sub-step, each
  // converged.
  const std::vector<std::string> hist = lines_of(m.dir.read("m.cnvg"));
  ASSERT_EQ(hist.size(), rows.size() + 3);
  for (std::size_t k = 3; k < hist.size(); ++k) EXPECT_EQ(hist[k].back(), 'T') << hist[k];
}

}  // namespace
}  // namespace pel::test
