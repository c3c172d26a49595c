// Lakes, flow: whole runs of tiny models against closed forms.  A walled
// lake over a 3 x 3 grid of two confined layers (layer 1 from 10 to 0,
// layer 2 from 0 to -10, cells 10 x 10): the lake fills the centre cell of
// layer 1, the cell beneath it takes its seepage, and every other cell of
// layer 2 holds the head of the aquifer.  Precipitation and evaporation,
// seepage decaying toward the aquifer head, the steady stage of a lake
// balanced by seepage, free drainage below the lakebed, the lake budget
// against the volume change each step and against the aquifer's budget
// row, the cell-by-cell records, connected lakes over their sills, and a
// lake fed by a stream and spilling into another.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "streams/lak.h"
#include "support/model.h"
#include "support/run.h"
#include "support/stops.h"

namespace pel {
namespace {

using test::contains;

std::string num(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.10g", v);
  return b;
}

// Output control saving heads and budgets, printing the budget, every step.
std::string oc_every_step(int nper, int nstp, const std::string& budget = "SAVE BUDGET") {
  std::string s = "HEAD SAVE UNIT 30\n";
  for (int p = 1; p <= nper; ++p)
    for (int n = 1; n <= nstp; ++n)
      s += "PERIOD " + std::to_string(p) + " STEP " + std::to_string(n) + "\nSAVE HEAD\nPRINT BUDGET\n" + budget +
           "\n";
  return s;
}

// The walled lake: layer 2 held at `h` by specified heads except the cell
// beneath the lake; transmissivity high enough that the seepage leaves that
// cell's head at `h`.  `lak` is the lake file.
struct LakeGrid {
  double h = 2.0;
  bool steady = false;
  int nstp = 5;
  double perlen = 10.0;
  double T = 1.0e6;
};
void walled_lake(test::TestModel& m, const LakeGrid& c, const std::string& lak) {
  m.grid = {2, 3, 3, 10.0, 10.0, 10.0, {0.0, -10.0}};
  m.ibound.assign(18, 0);
  m.strt.assign(18, c.h);
  for (int n = 9; n < 18; ++n) m.ibound[static_cast<std::size_t>(n)] = -1;
  m.ibound[m.at(2, 2, 2)] = 1;
  m.periods = {{c.perlen, c.nstp, 1.0, c.steady}};
  m.T = c.T;
  m.oc = oc_every_step(1, c.nstp);
  m.packages = {{"LAK", lak}};
}

// A lake file of one lake in the centre cell of layer 1: THETA, stage,
// lakebed leakance, precipitation, evaporation, runoff, withdrawal.
struct OneLake {
  double theta = 1.0, stage = 5.0, leak = 0.0, p = 0.0, e = 0.0, ro = 0.0, w = 0.0;
  int cbc = 40, nssitr = 50;
  bool steady = false;
  double ssmin = 0.0, ssmax = 20.0;
  std::string text() const {
    std::string s = "# one lake\n1 " + std::to_string(cbc) + "\n" + num(-theta) + " " + std::to_string(nssitr) +
                    " 1.0E-8\n" + num(stage);
    s += steady ? " " + num(ssmin) + " " + num(ssmax) + "\n" : "\n";
    s += "1 0 0\nINTERNAL 1 (FREE) -1\n0 0 0\n0 1 0\n0 0 0\nCONSTANT 0\n" + test::constant_array(leak) +
         test::constant_array(leak) + "0\n" + num(p) + " " + num(e) + " " + num(ro) + " " + num(w) + "\n";
    return s;
  }
};

// One lake's rows of the listing's lake budget tables in one step.
struct LakeStep {
  double stage = 0, vol = 0, dvol = 0, p = 0, e = 0, ro = 0;
  double gi = 0, go = 0, si = 0, so = 0, wv = 0;
  double conn = 0, pct = 0;
};

std::vector<double> numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  std::string w;
  while (in >> w) {
    try {
      v.push_back(std::stod(w));
    } catch (...) {
      v.push_back(std::nan(""));
    }
  }
  return v;
}

// The row of lake `lake` below the first heading line holding `heading`
// after `from`.
std::vector<double> row_after(const std::string& text, std::size_t from, const std::string& heading, int lake) {
  const std::size_t h = text.find(heading, from);
  if (h == std::string::npos) return {};
  std::size_t p = text.find('\n', h) + 1;
  for (int n = 1; n < lake; ++n) p = text.find('\n', p) + 1;
  return numbers(text.substr(p, text.find('\n', p) - p));
}

// Every step's tables of a transient run, for lake `lake`.
std::vector<LakeStep> lake_steps(const std::string& lst, int lake = 1) {
  std::vector<LakeStep> v;
  const std::string mark = "                 HYDROLOGIC BUDGET SUMMARIES FOR SIMULATED LAKES";
  for (std::size_t p = lst.find(mark); p != std::string::npos; p = lst.find(mark, p + 1)) {
    const auto a = row_after(lst, p, " LAKE    STAGE", lake);
    const auto b = row_after(lst, p, " LAKE    INFLOW", lake);
    const auto c = row_after(lst, p, " LAKE    INFLUX", lake);
    if (a.size() < 7 || b.size() < 6 || c.size() < 6) {
      ADD_FAILURE() << "lake tables not read at " << p;
      return v;
    }
    v.push_back({a[1], a[2], a[3], a[4], a[5], a[6], b[1], b[2], b[3], b[4], b[5], c[1], c[5]});
  }
  return v;
}

// A steady lake's budget rows: precipitation, stream inflow and outflow,
// and the percent discrepancy (the last figure of its third row).
struct SteadyLakeStep {
  double p = 0, si = 0, so = 0, pct = 0;
};
SteadyLakeStep steady_lake_step(const std::string& lst) {
  const std::size_t p = lst.find("                 HYDROLOGIC BUDGET SUMMARIES FOR SIMULATED LAKES");
  if (p == std::string::npos) return {};
  const auto a = row_after(lst, p, " LAKE    STAGE", 1);  // 1 stage volume N/A (SS) precip ...
  const auto b = row_after(lst, p, " LAKE    INFLOW", 1);
  const auto c = row_after(lst, p, " LAKE    INFLUX", 1);
  if (a.size() < 6 || b.size() < 5 || c.empty()) return {};
  return {a[5], b[3], b[4], c.back()};
}

// The lake stage in the heads of the lake cell (column j, row i, layer 1)
// of every saved step.
std::vector<double> stages(const test::TestModel& m, int j = 2, int i = 2) {
  std::vector<double> v;
  for (const auto& r : m.heads())
    if (r.ilay == 1) v.push_back(r.values[m.at(j, i, 1)]);
  return v;
}

// ---- balances of a single lake ----------------------------------------------------------

// A walled lake without leakage changes by (P - E) dt each step, runoff R
// adding R dt / A, and withdrawal W taking W dt / A.
TEST(LakFlow, WalledLakeChangesByItsRatesEachStep) {
  struct Case {
    double p, e, ro, w;
  } const cases[] = {{0.02, 0.005, 0.0, 0.0}, {0.0, 0.01, 0.0, 0.0}, {0.01, 0.0, 5.0, 2.0}, {0.0, 0.0, -2.0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("P " + num(c.p) + " E " + num(c.e) + " R " + num(c.ro) + " W " + num(c.w));
    test::TestModel m;
    OneLake lk;
    lk.p = c.p, lk.e = c.e, lk.ro = c.ro, lk.w = c.w;
    walled_lake(m, {}, lk.text());
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const double dt = 2.0, area = 100.0;
    // a negative runoff is that multiple of the precipitation on the footprint
    const double ro = c.ro >= 0 ? c.ro : -c.ro * c.p * area;
    const double rate = c.p - c.e + (ro - c.w) / area;
    const auto s = stages(m);
    ASSERT_EQ(s.size(), 5u);
    for (int n = 0; n < 5; ++n)
      EXPECT_NEAR(s[static_cast<std::size_t>(n)], 5.0 + rate * dt * (n + 1), 1e-5) << "step " << n + 1;
    const auto steps = lake_steps(m.listing());
    ASSERT_EQ(steps.size(), 5u);
    for (const LakeStep& t : steps) {
      EXPECT_NEAR(t.dvol, rate * dt * area, 1e-3);
      EXPECT_NEAR(t.p, c.p * dt * area, 1e-4);
      EXPECT_NEAR(t.e, c.e * dt * area, 1e-4);
      EXPECT_NEAR(t.pct, 0.0, 1e-3);
    }
  }
}

// With seepage to an aquifer held at h the stage decays toward h as
// exp(-C t / A): each step by the factor of the time weighting (implicit,
// centred, or explicit from the start-of-step stage for THETA below 0.5).
TEST(LakFlow, SeepageDecaysTheStageTowardTheAquiferHead) {
  const double c = 1.0, area = 100.0, dt = 2.0, s0 = 5.0, a = c * dt / area;
  struct Case {
    double theta, factor;
  } const cases[] = {{1.0, 1.0 / (1.0 + a)}, {0.5, (1.0 - a / 2) / (1.0 + a / 2)}, {0.3, 1.0 - a}};
  for (const Case& k : cases) {
    SCOPED_TRACE("THETA " + num(k.theta));
    test::TestModel m;
    OneLake lk;
    lk.leak = 0.01;  // C = 0.01 x 100 = 1
    lk.theta = k.theta;
    LakeGrid g;
    g.nstp = 50;
    g.perlen = 100.0;
    walled_lake(m, g, lk.text());
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const double h = g.h;
    const auto s = stages(m);
    ASSERT_EQ(s.size(), 50u);
    double stepped = s0;
    for (int n = 1; n <= 50; ++n) {
      stepped = h + (stepped - h) * k.factor;
      const double exact = h + (s0 - h) * std::exp(-c * n * dt / area);
      const double got = s[static_cast<std::size_t>(n - 1)];
      EXPECT_NEAR(got, stepped, 1e-4) << "step " << n;
      // the closed form, within the time-stepping error
      EXPECT_NEAR(got, exact, 0.015 * (s0 - h)) << "step " << n;
    }
    // The lake's outflow to the aquifer is the aquifer's inflow of the row;
    // each step's volume change is the sum of the lake's budget terms.
    const std::string lst = m.listing();
    const auto steps = lake_steps(lst);
    ASSERT_EQ(steps.size(), 50u);
    const double rate_in = test::budget_rate(lst, "LAKE  SEEPAGE", false);
    EXPECT_NEAR(rate_in, steps.back().go / dt, 1e-3 * rate_in);
    EXPECT_NEAR(test::budget_rate(lst, "LAKE  SEEPAGE", true), 0.0, 1e-9);
    for (const double d : test::discrepancies(lst)) EXPECT_LT(std::fabs(d), 0.01);
    for (const LakeStep& t : steps) {
      EXPECT_NEAR(t.dvol, t.p - t.e + t.ro + t.gi - t.go + t.si - t.so - t.wv + t.conn, 1e-3);
      EXPECT_NEAR(t.pct, 0.0, 0.01);
    }
  }
}

// Every lake still open after the iteration limit is reported, the lake of
// the last interface too: the lake in the corner cell (3, 3), whose
// interface beneath it comes last in the list.
TEST(LakFlow, UnconvergedLakeIsReported) {
  test::TestModel m;
  OneLake lk;
  lk.leak = 0.01;
  lk.nssitr = 1;
  std::string text = lk.text();
  const std::string centre = "0 0 0\n0 1 0\n0 0 0\n";
  text.replace(text.find(centre), centre.size(), "0 0 0\n0 0 0\n0 0 1\n");
  walled_lake(m, {}, text);
  m.ibound[m.at(2, 2, 2)] = -1;
  m.ibound[m.at(3, 3, 2)] = 1;
  const auto r = m.run();
  EXPECT_TRUE(contains(m.listing(), "         2         3         3         1         6             1.000E-02\n\n"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(m.listing(), "  LAKE    1  NEW STAGE ")) << m.listing();
  EXPECT_TRUE(contains(m.listing(), "  DID NOT CONVERGE-- PREVIOUS INTERNAL ITERATION STAGE  "));
}

// A negative NSSITR: no lake-stage iteration, and every lake reported
// unconverged in every outer iteration; the seepage at the stage as it
// stands still enters the aquifer's equations, so both budgets balance and
// the run ends normally.
TEST(LakFlow, NegativeIterationLimitReportsEveryLakeAndBalances) {
  test::TestModel m;
  OneLake lk;
  lk.leak = 0.01;
  lk.p = 0.01;
  lk.nssitr = -1;
  walled_lake(m, {}, lk.text());
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, "ITERATION    1  LAKE    1  NEW STAGE ")) << lst;
  const auto steps = lake_steps(lst);
  EXPECT_FALSE(steps.empty());
  for (const LakeStep& s : steps) {
    EXPECT_GT(s.go, 0.0);  // the lake above the aquifer head loses water to it
    EXPECT_LT(std::abs(s.pct), 0.01);
  }
  for (const double d : test::discrepancies(lst)) EXPECT_LT(std::abs(d), 0.01);
}

// A precipitation rate whose volume over a step passes the
// single-precision range: the run stops with status 1 at that step, the
// listing and the screen naming the lake and the term.
TEST(LakFlow, ALakeBudgetValueThatIsNotFiniteStopsTheRun) {
  struct Case {
    double p, e;
    const char* term;
  };
  for (const Case& c : {Case{-1.0e37, 0.0, "LAKE 1 BUDGET: PRECIP IS -inf"}, Case{1.0e37, 0.0, "LAKE 1 BUDGET: PRECIP IS inf"}}) {
    SCOPED_TRACE(c.term);
    test::TestModel m;
    OneLake lk;
    lk.p = c.p;
    lk.e = c.e;
    walled_lake(m, {}, lk.text());
    const auto r = m.run();
    EXPECT_EQ(r.status, 1) << m.listing();
    const std::string lst = m.listing();
    EXPECT_TRUE(contains(lst, "THE SOLUTION OF TIME STEP    1 OF STRESS PERIOD   1 IS NOT A FINITE NUMBER:")) << lst;
    EXPECT_TRUE(contains(lst, c.term)) << lst;
    EXPECT_TRUE(contains(r.err, c.term)) << r.err;
    EXPECT_FALSE(contains(lst, "Infinity"));
  }
}

// A lakebed over a specified-head cell is the top of that cell: with the
// stage above it no section is dry.
TEST(LakFlow, LakebedOverASpecifiedHeadCell) {
  test::TestModel m;
  OneLake lk;
  lk.leak = 0.01;
  walled_lake(m, {}, lk.text());
  m.ibound[m.at(2, 2, 2)] = -1;
  m.ibound[m.at(1, 1, 2)] = 1;
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, "    0  LAKE CELLS ARE DRY.")) << lst;
  // no seepage into a cell of specified head
  EXPECT_NEAR(test::budget_rate(lst, "LAKE  SEEPAGE", false), 0.0, 1e-12);
}

// A steady lake balances precipitation less evaporation on its area with
// seepage C (S - h) above the lakebed bottom B = 0, and with free drainage
// C (S - B), whatever the head, below it.
TEST(LakFlow, SteadyStageBalancesSeepageAndRates) {
  struct Case {
    double h, p, e, leak, stage;
  } const cases[] = {
      {2.0, 0.01, 0.0, 0.01, 3.0},     // S = h + (P - E) A / C
      {2.0, 0.02, 0.005, 0.005, 5.0},
      {-4.0, 0.01, 0.0, 0.01, 1.0},    // head below the lakebed bottom: S = B + P A / C
      {-8.0, 0.01, 0.0, 0.01, 1.0},
      {4.0, 0.0, 0.01, 0.01, 3.0},     // evaporation fed by ground water
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("h " + num(c.h) + " P " + num(c.p) + " E " + num(c.e));
    test::TestModel m;
    OneLake lk;
    lk.steady = true;
    lk.leak = c.leak, lk.p = c.p, lk.e = c.e, lk.stage = 6.0;
    LakeGrid g;
    g.h = c.h;
    g.steady = true;
    g.nstp = 1;
    g.perlen = 1.0;
    walled_lake(m, g, lk.text());
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const auto s = stages(m);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NEAR(s[0], c.stage, 1e-4);
    const std::string lst = m.listing();
    const double in = test::budget_rate(lst, "LAKE  SEEPAGE", false);
    const double out = test::budget_rate(lst, "LAKE  SEEPAGE", true);
    EXPECT_NEAR(in - out, (c.p - c.e) * 100.0, 1e-3);
    EXPECT_TRUE(contains(lst, "N/A (SS)"));
  }
}

// A steady stage outside the limits of the initial-stage record is warned
// of; the run goes on.
TEST(LakFlow, SteadyStageOutsideItsLimitsIsWarnedOf) {
  struct Case {
    double ssmin, ssmax;
    std::string words;
  } const cases[] = {
      {5.0, 20.0, " WARNING-- COMPUTED STAGE OF       3.00 IS LESS THAN SPECIFIED MINIMUM       5.00 FOR LAKE     1"},
      {0.0, 2.5, " WARNING-- COMPUTED STAGE OF       3.00 IS GREATER THAN SPECIFIED MAXIMUM       2.50 FOR LAKE     1"},
  };
  for (const Case& c : cases) {
    test::TestModel m;
    OneLake lk;
    lk.steady = true;
    lk.leak = 0.01, lk.p = 0.01, lk.ssmin = c.ssmin, lk.ssmax = c.ssmax;
    LakeGrid g;
    g.steady = true;
    g.nstp = 1;
    walled_lake(m, g, lk.text());
    ASSERT_EQ(m.run().status, 0) << m.listing();
    EXPECT_TRUE(contains(m.listing(), c.words)) << m.listing();
  }
}

// The same steady balance under the upstream-weighting package and the
// Newton solver (the aquifer's half cell in series with the lakebed, about
// 2E5 against 1).
TEST(LakFlow, SteadyStageUnderTheNewtonSolver) {
  test::TestModel m;
  OneLake lk;
  lk.steady = true;
  lk.leak = 0.01, lk.p = 0.01, lk.stage = 6.0;
  LakeGrid g;
  g.steady = true;
  g.nstp = 1;
  g.perlen = 1.0;
  walled_lake(m, g, lk.text());
  m.flow_type = "UPW";
  m.bcf = test::upw_file(0, {{0, 0, 1.0, 0}, {0, 0, 1.0, 0}},
                         test::constant_array(1.0e5) + test::constant_array(1.0e4) + test::constant_array(1.0e5) +
                             test::constant_array(1.0e4));
  m.solver = "ZRK";
  m.pcg = "# Newton\n1.0E-6 1.0E-3 200 1.0E-4 1 1 1 MODERATE\n";
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const auto s = stages(m);
  ASSERT_EQ(s.size(), 1u);
  const double c = 1.0 / (1.0 / 1.0 + 1.0 / (100.0 * 1.0e4 / 5.0));
  EXPECT_NEAR(s[0], 2.0 + 0.01 * 100.0 / c, 1e-4);
  EXPECT_NEAR(test::budget_rate(m.listing(), "LAKE  SEEPAGE", false), 1.0, 1e-3);
}

// The seepage record: a full array, or a compact list of one entry per
// interface with its type as "IFACE", summing to the budget row.
TEST(LakFlow, SeepageRecordsReadBack) {
  for (const bool compact : {false, true}) {
    SCOPED_TRACE(compact ? "compact" : "full");
    test::TestModel m;
    OneLake lk;
    lk.leak = 0.01;
    walled_lake(m, {}, lk.text());
    m.oc = oc_every_step(1, 5, "SAVE BUDGET");
    if (compact) m.oc = "COMPACT BUDGET\n" + m.oc;
    ASSERT_EQ(m.run().status, 0) << m.listing();
    const std::string lst = m.listing();
    int seen = 0;
    for (const auto& rec : m.budgets()) {
      if (rec.text != "   LAKE  SEEPAGE") continue;
      ++seen;
      if (compact) {
        EXPECT_EQ(rec.type, 5);
        ASSERT_EQ(rec.auxnames.size(), 1u);
        EXPECT_EQ(rec.auxnames[0].substr(0, 5), "IFACE");
        // the lake cell's neighbours in layer 1 (types 2, 3, 4, 1 in the
        // order found), the cell beneath (6)
        ASSERT_EQ(rec.entries.size(), 5u);
        std::vector<float> types;
        for (const auto& e : rec.entries) types.push_back(e.aux.at(0));
        EXPECT_EQ(types, (std::vector<float>{2, 3, 6, 4, 1}));
      }
      EXPECT_GT(rec.cell(2, 2, 2), 0.0);
      EXPECT_NEAR(rec.total(), rec.cell(2, 2, 2), 1e-9);
    }
    EXPECT_EQ(seen, 5);
    EXPECT_NEAR(m.budgets().back().total(), test::budget_rate(lst, "LAKE  SEEPAGE", false), 1e-4);
  }
}

// With a negative budget unit the seepage of every interface that has a
// conductance is listed; nothing is saved.
TEST(LakFlow, SeepageListedWithANegativeBudgetUnit) {
  test::TestModel m;
  OneLake lk;
  lk.leak = 0.01;
  lk.cbc = -1;
  walled_lake(m, {}, lk.text());
  ASSERT_EQ(m.run().status, 0) << m.listing();
  const std::string lst = m.listing();
  const std::string line = test::find_line(lst, "   LAKE  SEEPAGE   PERIOD  1   STEP  1   NODE   3   LAYER  2   ROW   2"
                                                "   COL   2   RATE");
  ASSERT_FALSE(line.empty()) << lst;
  EXPECT_NEAR(std::stod(line.substr(line.find("RATE") + 4)), 1.0 * (5.0 - 2.0) / 1.02, 1e-3);
  for (const auto& rec : m.budgets()) EXPECT_NE(rec.text, "   LAKE  SEEPAGE");
}

// Recharge to the highest active cell does not reach the aquifer beneath a
// flooded lake: the lake cell reads as a specified head while recharge
// formulates and budgets, and as inactive again after.
TEST(LakFlow, RechargeToTheHighestCellStopsAtAFloodedLake) {
  test::TestModel m;
  OneLake lk;
  walled_lake(m, {}, lk.text());
  m.packages.push_back({"RCH", "3 0\n1\nCONSTANT 0.01\n"});
  ASSERT_EQ(m.run().status, 0) << m.listing();
  const std::string lst = m.listing();
  EXPECT_NEAR(test::budget_rate(lst, "RECHARGE", false), 0.0, 1e-12) << lst;
  for (const double d : test::discrepancies(lst)) EXPECT_LT(std::fabs(d), 0.01);
}

// A lake that loses more than it holds empties: its volume stays 0 and its
// stage its bottom, with the dry message and no undefined number.
TEST(LakFlow, LakeThatEmptiesStaysAtItsBottom) {
  test::TestModel m;
  OneLake lk;
  lk.stage = 0.5;
  lk.e = 0.2;
  lk.w = 50.0;
  walled_lake(m, {}, lk.text());
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, "..........LAKE  1 IS DRY..........")) << lst;
  // the lakebed over the cell beneath is dry
  EXPECT_TRUE(contains(lst, "     LIE ABOVE THE FOLLOWING  1 AQUIFER CELLS (LAYER,ROW,COLUMN):\n     (  2,  2,  2)\n"))
      << lst;
  for (const LakeStep& t : lake_steps(lst)) {
    EXPECT_GE(t.vol, 0.0);
    EXPECT_FALSE(std::isnan(t.pct));
    EXPECT_GE(t.stage, 0.0);
  }
  EXPECT_FALSE(contains(lst, "NaN"));
  EXPECT_FALSE(contains(lst, "nan"));
}

// ---- connected lakes --------------------------------------------------------------------

// Lake 1 on three cells of row 2 (area 300), lake 2 on column 5 (area 100),
// joined through a sill; no seepage, no rates.
std::string connected(double s1, double s2, double sill) {
  return "# two lakes\n2 0\n-1.0 50 1.0E-8\n" + num(s1) + "\n" + num(s2) +
         "\n1 0 0\nINTERNAL 1 (FREE) -1\n0 0 0 0 0\n1 1 1 0 2\n0 0 0 0 0\nCONSTANT 0\nCONSTANT 0\nCONSTANT 0\n"
         "1\n2 1 2\n" +
         num(sill) + "\n0 0 0 0\n0 0 0 0\n";
}

// The 3 x 5 grid of the connected lakes: layer 1 inactive (the lakes),
// layer 2 active; one transient step.
void lake_row(test::TestModel& m, const std::string& lak) {
  m.grid = {2, 3, 5, 10.0, 10.0, 20.0, {0.0, -10.0}};
  m.ibound.assign(30, 0);
  for (int n = 15; n < 30; ++n) m.ibound[static_cast<std::size_t>(n)] = 1;
  m.strt.assign(30, 0.0);
  m.periods = {{1.0, 1, 1.0, false}};
  m.oc = oc_every_step(1, 1);
  m.packages = {{"LAK", lak}};
}

TEST(LakFlow, ConnectedLakesLevelOverTheirSill) {
  struct Case {
    double s1, s2, sill, e1, e2;
    int held;  // the lake held at the sill, 0 none
  } const cases[] = {
      {6.0, 10.0, 5.0, 7.0, 7.0, 0},           // a common level, volume kept
      {6.0, 10.0, 9.0, 6.0 + 1.0 / 3, 9.0, 2},  // lake 2 held at its sill
      {4.0, 3.0, 5.0, 4.0, 3.0, 0},            // both below the sill: no set
      // the centre lake 0.5 above the sill, its member 7 below: only the
      // water above the sill moves, the centre stops at the sill
      {9.5, 2.0, 9.0, 9.0, 3.5, 1},
      {9.5, 8.0, 9.0, 9.125, 9.125, 0},        // the common level above the sill
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("sill " + num(c.sill));
    test::TestModel m;
    lake_row(m, connected(c.s1, c.s2, c.sill));
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const auto a = stages(m, 1, 2), b = stages(m, 5, 2);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_NEAR(a[0], c.e1, 1e-4);
    EXPECT_NEAR(b[0], c.e2, 1e-4);
    EXPECT_NEAR(300.0 * a[0] + 100.0 * b[0], 300.0 * c.s1 + 100.0 * c.s2, 1e-2);
    const std::string lst = m.listing();
    for (const int lake : {1, 2}) {
      const std::string n = std::to_string(lake);
      EXPECT_EQ(contains(lst, "READJUST STAGE OF LAKE   " + n + " TO LAKE   " + n + " SILL ELEVATION BY"), c.held == lake)
          << lst;
    }
    const bool set = c.s1 > c.sill || c.s2 > c.sill;
    EXPECT_EQ(contains(lst, "  1 CONNECTED LAKE SET"), set);
    if (!set) continue;
    EXPECT_TRUE(contains(lst, "  2 LAKES:    1  2")) << lst;
    const auto l1 = lake_steps(lst, 1), l2 = lake_steps(lst, 2);
    ASSERT_EQ(l1.size(), 1u);
    // the influxes move volume from one lake to the other, and the lake
    // budgets count them
    EXPECT_NEAR(l1[0].conn, -l2[0].conn, 1e-2);
    EXPECT_NEAR(l1[0].conn, 300.0 * (c.e1 - c.s1), 1e-2);
    EXPECT_NEAR(l1[0].pct, 0.0, 1e-2);
    EXPECT_NEAR(l2[0].pct, 0.0, 1e-2);
  }
}

// Three lakes in two systems that share lake 2 (the member of the first,
// the centre of the second): one set of all three, levelled together.
// A centre lake (area 300) at 9.5 joined to lake 2 (100, at 2) over a sill
// of 9 and to lake 3 (100, at 3) over a sill of 5.  Only the water above 9
// may reach lake 2: the centre stops at 9 the first time, the 150 above it
// raising lakes 2 and 3 to 3.25; at the next levelling the centre, cut off
// from lake 2, levels with lake 3 alone, (300 x 9 + 100 x 3.25) / 400 =
// 7.5625.  Levelled as one pool down to the lower sill, every lake stood at
// 6.7, lake 2 given 470 where 150 stood above its sill.
//
// With lake 3 at 9.4 instead, above its sill, it drains through the centre
// into lake 2 no lower than the centre's 9: lake 2 takes the 150 and the 40
// above 9 (3.9), and the centre and lake 3 stand at 9 (levelled as one
// pool down to the centre's floor, lake 3 fell to 6.45, below the centre
// its water passed through).
TEST(LakFlow, ACentreLakeGivesAMemberOnlyTheWaterAboveThatMembersSill) {
  struct Case {
    double s3;
    double expected[2][3];  // after each step: the centre, lake 2, lake 3
  } const cases[] = {
      {3.0, {{9.0, 3.25, 3.25}, {7.5625, 3.25, 7.5625}}},
      {9.4, {{9.0, 3.9, 9.0}, {9.0, 3.9, 9.0}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("lake 3 at " + num(k.s3));
    test::TestModel m;
    lake_row(m, "# three lakes\n3 0\n-1.0 50 1.0E-8\n9.5\n2.0\n" + num(k.s3) +
                    "\n1 0 0\nINTERNAL 1 (FREE) -1\n0 0 0 0 3\n1 1 1 0 2\n0 0 0 0 0\nCONSTANT 0\nCONSTANT 0\n"
                    "CONSTANT 0\n1\n3 1 2 3\n9 5\n0 0 0 0\n0 0 0 0\n0 0 0 0\n");
    m.periods = {{2.0, 2, 1.0, false}};
    m.oc = oc_every_step(1, 2);
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const auto c = stages(m, 1, 2), a = stages(m, 5, 2), b = stages(m, 5, 1);
    ASSERT_EQ(c.size(), 2u);
    for (std::size_t n = 0; n < 2; ++n) {
      SCOPED_TRACE("step " + std::to_string(n + 1));
      EXPECT_NEAR(c[n], k.expected[n][0], 1e-4);
      EXPECT_NEAR(a[n], k.expected[n][1], 1e-4);
      EXPECT_NEAR(b[n], k.expected[n][2], 1e-4);
      EXPECT_NEAR(300.0 * c[n] + 100.0 * a[n] + 100.0 * b[n], 300.0 * 9.5 + 100.0 * 2.0 + 100.0 * k.s3, 1e-2);
    }
    for (const LakeStep& t : lake_steps(m.listing(), 1)) EXPECT_NEAR(t.pct, 0.0, 1e-2);
  }
}

TEST(LakFlow, ChainedSystemsFormOneSet) {
  test::TestModel m;
  lake_row(m, "# three lakes\n3 0\n-1.0 50 1.0E-8\n10\n6\n8\n1 0 0\nINTERNAL 1 (FREE) -1\n0 0 0 0 0\n"
              "1 0 2 0 3\n0 0 0 0 0\nCONSTANT 0\nCONSTANT 0\nCONSTANT 0\n2\n2 1 2\n5\n2 2 3\n5\n"
              "0 0 0 0\n0 0 0 0\n0 0 0 0\n");
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  for (const int j : {1, 3, 5}) {
    const auto s = stages(m, j, 2);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NEAR(s[0], 8.0, 1e-4) << "column " << j;
  }
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, "  1 CONNECTED LAKE SET")) << lst;
  EXPECT_TRUE(contains(lst, "  3 LAKES:    1  2  3")) << lst;
}

// A steady walled lake that evaporates more than it gets at every stage
// (rain 0.1 and evaporation 1 a day on its 100 of area) is dry: it stands
// at its bottom and evaporates what reaches it, rain and seepage in from an
// aquifer above its bottom, so its budget balances; it used to book the
// whole evaporation, a discrepancy of -90 % (-85 % with seepage in of
// 0.05 a day).  With the aquifer higher it holds water where seepage in
// makes up the loss, C (2 - s) = 0.9 at s = 1.1.  Volumes of the step of 10.
TEST(LakFlow, SteadyLakeThatLosesAtEveryStageIsDryAndGivesWhatItGets) {
  struct Case {
    double leak, h;        // lakebed leakance, aquifer head
    double stage, gi, e;   // stage, seepage in and evaporation
  } const cases[] = {
      {0.0, 2.0, 0.0, 0.0, 1.0},     // no seepage: rain only
      {0.001, 0.5, 0.0, 0.5, 1.5},   // C 0.1 over 0.5 below the aquifer head
      {0.001, -5.0, 0.0, 0.0, 1.0},  // the aquifer below the lake
      {0.01, 2.0, 1.1, 9.0, 10.0},   // C 1: the lake holds water at 1.1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("leakance " + num(c.leak) + ", aquifer at " + num(c.h));
    test::TestModel m;
    OneLake lk;
    lk.steady = true, lk.p = 0.001, lk.e = 0.01, lk.leak = c.leak;
    LakeGrid g;
    g.steady = true, g.nstp = 1, g.h = c.h;
    walled_lake(m, g, lk.text());
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const std::string lst = m.listing();
    EXPECT_EQ(contains(lst, "LAKE  1 IS DRY"), c.stage == 0.0) << lst;
    EXPECT_FALSE(contains(lst, "DID NOT CONVERGE")) << lst;
    const auto a = row_after(lst, lst.find("HYDROLOGIC BUDGET SUMMARIES"), " LAKE    STAGE", 1);
    const auto b = row_after(lst, lst.find("HYDROLOGIC BUDGET SUMMARIES"), " LAKE    INFLOW", 1);
    ASSERT_GE(a.size(), 7u);
    ASSERT_GE(b.size(), 3u);
    EXPECT_NEAR(a[1], c.stage, 1e-4);
    EXPECT_NEAR(a[5], 1.0, 1e-4);     // rain
    EXPECT_NEAR(a[6], c.e, 1e-4);     // evaporation
    EXPECT_NEAR(b[1], c.gi, 1e-4);    // seepage in
    EXPECT_NEAR(steady_lake_step(lst).pct, 0.0, 1e-3);
    EXPECT_NEAR(a[5] + b[1] - a[6] - b[2], 0.0, 1e-4);
  }
}

// A steady lake fed by rain (0.4 a day on its 100 of area) over an aquifer
// below its lakebed (held at -5, lakebed leakance 1: C 100) has its steady
// stage where its seepage out carries the 40, C s = 40 at 0.4, with no
// surface depth as with one of 0.2 (the lakebed's conductance growing over
// the first 0.2), or into an unsaturated zone beneath it (a negative
// surface depth hands the seepage to it; it takes at most 0.5 x 100).
// With a surface depth D above that stage, C s^2 / D = 40: 0.6325 with D 1,
// 0.4472 with D 0.5, where the Newton steps, their derivative taking the
// conductance of the stage for that of the stage just above, went from s
// to 0.2 / s and back for ever (D 0.5, reported as not converged at 0.6, a
// lake discrepancy of -75 % with D 1).
// Started at its bottom, dry, its balance there is flat (its seepage out
// cut to what reaches it), which stopped the run as having no steady stage; over the unsaturated zone the lake started
// at 5, the zone taking its most there, went on from its bottom and stopped
// so too.
TEST(LakFlow, SteadyLakeStartedAtItsBottomRisesToWhereItsSeepageCarriesItsRain) {
  struct Case {
    const char* depth;  // the surface depth on the lake file's fourth record
    bool uzf;
    double stage;
  } const cases[] = {{"", false, 0.4},
                     {" 0.2", false, 0.4},
                     {" -1.0", true, 0.4},
                     {" 1.0", false, std::sqrt(0.4)},
                     {" 0.5", false, std::sqrt(0.2)}};
  for (const Case& c : cases)
    for (const double start : {0.0, 5.0}) {
      SCOPED_TRACE(std::string("depth '") + c.depth + "', start " + num(start));
      test::TestModel m;
      OneLake lk;
      lk.steady = true, lk.p = 0.4, lk.leak = 1.0, lk.stage = start;
      LakeGrid g;
      g.steady = true, g.nstp = 1, g.h = -5.0;
      std::string text = lk.text();
      text.replace(text.find(" 1.0E-8\n"), 8, std::string(" 1.0E-8") + c.depth + "\n");
      walled_lake(m, g, text);
      if (c.uzf)
        m.packages.push_back({"UZF", "3 1 0 0 0 0 10 20 0 1.0\nINTERNAL 1 (FREE) -1\n0 0 0\n0 1 0\n0 0 0\n" +
                                         test::constant_array(0.5) + test::constant_array(3.5) +
                                         test::constant_array(0.35) + "0\n" + test::constant_array(0.0)});
      const auto r = m.run();
      const std::string lst = m.listing();
      EXPECT_EQ(r.status, 0) << r.err << lst;
      if (r.status != 0) continue;
      EXPECT_FALSE(contains(lst, "DID NOT CONVERGE")) << lst;
      const auto s = stages(m);
      ASSERT_EQ(s.size(), 1u);
      EXPECT_NEAR(s[0], c.stage, 1e-4);
      const auto b = row_after(lst, lst.find("HYDROLOGIC BUDGET SUMMARIES"), " LAKE    INFLOW", 1);
      ASSERT_GE(b.size(), c.uzf ? 7u : 3u);
      // seepage out over the step of 10, to the aquifer or the zone: the rain
      EXPECT_NEAR(c.uzf ? b[6] : b[2], 400.0, 1e-2);
      if (c.uzf) {
        EXPECT_NEAR(b[2], 0.0, 1e-6);
      }
      EXPECT_NEAR(steady_lake_step(lst).pct, 0.0, 1e-3);
    }
}

// ---- stream links -----------------------------------------------------------------------

// Segment 1 (a reach in column 1) ends in the lake with flow `qin`; segment
// 2 (a reach in column 3, streambed top `zout`) draws a specified `qout`
// from it.  Layer 1 is active around the lake; no leakage anywhere.
void stream_lake(test::TestModel& m, bool steady, int nstp, double qin, double qout, double zout, double stage) {
  m.grid = {2, 3, 3, 10.0, 10.0, 10.0, {0.0, -10.0}};
  m.ibound.assign(18, 1);
  m.ibound[m.at(2, 2, 1)] = 0;
  m.strt.assign(18, 2.0);
  m.periods = {{10.0, nstp, 1.0, steady}};
  m.oc = oc_every_step(1, nstp);
  std::string lak = "# fed lake\n1 0\n-1.0 50 1.0E-8\n" + num(stage) + (steady ? " 0 20\n" : "\n") +
                    "1 0 0\nINTERNAL 1 (FREE) -1\n0 0 0\n0 1 0\n0 0 0\nCONSTANT 0\nCONSTANT 0\nCONSTANT 0\n0\n"
                    "0 0 0 0\n";
  auto seg = [](int n, int out, int up, double q, double z) {
    std::string s = std::to_string(n) + " 0 " + std::to_string(out) + " " + std::to_string(up) + " " + num(q) +
                    " 0 0 0\n";
    const std::string end = "1e-12 1 " + num(z) + " 5 1\n";
    return s + end + end;
  };
  const std::string sfr = "2 2 0 0 1.0 0.0001 0 0\n2 2 1 1 1 10\n2 2 3 2 1 10\n2 0 0\n" + seg(1, -1, 0, qin, 8.0) +
                          seg(2, 0, -1, qout, zout);
  m.packages = {{"SFR", sfr}, {"LAK", lak}};
}

// The outlet of stream_lake as a segment whose flow Manning's equation
// gives: a rectangular channel 5 wide, n 0.03, its streambed from 3.0 to
// 2.0 over its reach of 10 (slope 0.1).
void manning_outlet(test::TestModel& m) {
  std::string& sfr = m.packages.front().second;
  sfr = sfr.substr(0, sfr.find("2 0 0 -1 ")) + "2 1 0 -1 0 0 0 0 0.03\n1e-12 1 3.0 5\n1e-12 1 2.0 5\n";
}

// Stream inflow Q adds Q dt / A; a specified outflow, the lake 2 or more
// above the outlet, takes its full rate.
TEST(LakFlow, StreamFedLakeSpillingIntoASegment) {
  test::TestModel m;
  stream_lake(m, false, 5, 3.0, 1.0, 3.0, 6.0);
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const auto s = stages(m);
  ASSERT_EQ(s.size(), 5u);
  for (int n = 0; n < 5; ++n) EXPECT_NEAR(s[static_cast<std::size_t>(n)], 6.0 + 0.02 * 2.0 * (n + 1), 1e-4);
  const auto steps = lake_steps(m.listing());
  ASSERT_EQ(steps.size(), 5u);
  for (const LakeStep& t : steps) {
    EXPECT_NEAR(t.si, 3.0 * 2.0, 1e-3);
    EXPECT_NEAR(t.so, 1.0 * 2.0, 1e-3);
    EXPECT_NEAR(t.pct, 0.0, 1e-2);
  }
}

// The specified outflow rises as Q (x - x^2/4) over the first 2 length
// units above the outlet: a steady lake fed 0.75 Q stands 1 above it.
TEST(LakFlow, SpecifiedOutflowRampSetsTheSteadyStage) {
  struct Case {
    double qin, x;
  } const cases[] = {{0.75, 1.0}, {0.4375, 0.5}, {0.99, 2.0 - 2.0 * std::sqrt(0.01)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(num(c.qin));
    test::TestModel m;
    // starting below 2 above the outlet, where the outflow still rises with
    // the stage
    stream_lake(m, true, 1, 4.0 * c.qin, 4.0, 3.0, 3.5);
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const auto s = stages(m);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NEAR(s[0], 3.0 + c.x, 1e-3);
  }
}

// A steady lake fed more than its outlet can ever carry (5 against a
// specified outflow of 4, no seepage) has no steady stage: once the outlet
// runs full the balance no longer changes with the stage.  The run stops
// naming the lake, its inflow and the most its outlet carries, where it
// used to take the stage of the volume of the surplus and call it
// converged.  Fed 3, the same lake stands where the outlet carries 3.
TEST(LakFlow, SteadyLakeFedMoreThanItsOutletsCarryHasNoStage) {
  struct Case {
    const char* what;
    double stream, rain, outlet;  // stream inflow, precipitation rate, the outlet's most
    const char* in, *out;
  } const cases[] = {
      {"a stream of 5, an outlet of 4", 5.0, 0.0, 4.0, "5", "4"},
      // 1.8 on the lake's 100 of area, an outlet of 100
      {"rain of 180, an outlet of 100", 0.0, 1.8, 100.0, "180", "100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestModel m;
    stream_lake(m, true, 1, c.stream, c.outlet, 3.0, 3.5);
    std::string& lak = m.packages.back().second;
    lak.replace(lak.rfind("\n0 0 0 0\n"), 9, "\n" + num(c.rain) + " 0 0 0\n");
    const auto r = m.run();
    EXPECT_NE(r.status, 0) << r.out;
    const std::string text = std::string("LAK: LAKE 1 HAS NO STEADY STAGE: ITS INFLOW ") + c.in +
                             " EXCEEDS WHAT LEAVES IT " + c.out + " AT EVERY STAGE ABOVE ";
    EXPECT_TRUE(contains(m.listing(), text)) << m.listing();
    EXPECT_TRUE(contains(r.err, text)) << r.err;
    EXPECT_TRUE(contains(m.listing(), std::string("ITS OUTLETS CARRY AT MOST ") + c.out)) << m.listing();
    EXPECT_FALSE(contains(r.out, "Normal termination of simulation")) << r.out;
  }

  // Fed 3, from a start above the outlet and from one below it, where the
  // balance does not change with the stage either until the stage reaches
  // the outlet: the stage rises to it, and on to where the outlet carries 3.
  for (const double start : {3.5, 2.0, 0.5}) {
    SCOPED_TRACE("start " + num(start));
    test::TestModel ok;
    stream_lake(ok, true, 1, 3.0, 4.0, 3.0, start);
    const auto rk = ok.run();
    ASSERT_EQ(rk.status, 0) << rk.err << ok.listing();
    const auto s = stages(ok);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NEAR(s[0], 4.0, 1e-3);  // 4 (x - x^2 / 4) = 3 at x = 1
  }
}

// The same steady lake, fed 3, with an outlet whose flow Manning's
// equation gives (a rectangular channel 5 wide, n 0.03, slope 0.1 from 3.0
// to 2.0 over its reach of 10): below the outlet nothing changes with the
// stage until it reaches the outlet's table; from there the stage settles
// where the outlet carries 3, 3 = 5 d^(5/3) sqrt(0.1) / 0.03 at d 0.1791,
// whether it started above the outlet or below it.
TEST(LakFlow, SteadyLakeBelowAManningOutletRisesToWhereItCarriesTheInflow) {
  const double d = std::pow(3.0 * 0.03 / (5.0 * std::sqrt(0.1)), 0.6);
  for (const double start : {3.5, 2.0, 0.5}) {
    SCOPED_TRACE("start " + num(start));
    test::TestModel m;
    stream_lake(m, true, 1, 3.0, 0.0, 3.0, start);
    manning_outlet(m);
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const auto st = stages(m);
    ASSERT_EQ(st.size(), 1u);
    EXPECT_NEAR(st[0], 3.0 + d, 2e-3);
    const auto steps = lake_steps(m.listing());
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_NEAR(steps[0].so, steps[0].si, 1e-3 * steps[0].si);  // what leaves is what came in
  }
}

// A steady lake fed what its specified outlet of at most 4 (from 3, full
// from 5) carries, by a stream or by rain on its 100 of area, or within the
// rounding of the rates of it, stands where the outlet first carries it, 5,
// from a start above the full stage as from one below it: it used to go
// to its bottom, the balance being flat up there, with a lake discrepancy
// of 100 %.  Fed a little less it stands on the ramp, 4 (x - x^2 / 4) = q;
// fed more, it has no steady stage.
TEST(LakFlow, SteadyLakeFedWhatItsOutletCarriesStandsWhereItFirstCarriesIt) {
  struct Case {
    const char* what;
    double stream, rain, outlet, stage;  // stage 0: no steady stage
  } const cases[] = {
      {"a stream of 3.996, below", 3.996, 0.0, 4.0, 3.0 + 2.0 - 2.0 * std::sqrt(0.001)},
      {"a stream of 4, equal", 4.0, 0.0, 4.0, 5.0},
      {"a stream within rounding above", 4.0 * (1.0 + 1.0e-7), 0.0, 4.0, 5.0},
      {"a stream within rounding below", 4.0 * (1.0 - 1.0e-7), 0.0, 4.0, 5.0},
      {"rain of 3.9996 on an outlet of 4, below", 0.0, 0.039996, 4.0, 3.0 + 2.0 - 2.0 * std::sqrt(1.0e-4)},
      {"rain of 100 on an outlet of 100, equal", 0.0, 1.0, 100.0, 5.0},
      {"a stream of 4.01, above", 4.01, 0.0, 4.0, 0.0},
  };
  for (const Case& c : cases)
    for (const double start : {6.0, 3.5}) {
      SCOPED_TRACE(std::string(c.what) + ", start " + num(start));
      test::TestModel m;
      stream_lake(m, true, 1, c.stream, c.outlet, 3.0, start);
      std::string& lak = m.packages.back().second;
      lak.replace(lak.rfind("\n0 0 0 0\n"), 9, "\n" + num(c.rain) + " 0 0 0\n");
      const auto r = m.run();
      const std::string lst = m.listing();
      if (c.stage == 0.0) {
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_TRUE(contains(lst, "LAK: LAKE 1 HAS NO STEADY STAGE: ITS INFLOW 4.01 EXCEEDS WHAT LEAVES IT 4 ")) << lst;
        continue;
      }
      ASSERT_EQ(r.status, 0) << r.err << lst;
      // (on the ramp the closure of 1e-8 is below what the single-precision
      // outflow resolves, and the first outer iteration may end unclosed)
      if (c.stage == 5.0) {
        EXPECT_FALSE(contains(lst, "DID NOT CONVERGE")) << lst;
      }
      const auto s = stages(m);
      ASSERT_EQ(s.size(), 1u);
      EXPECT_NEAR(s[0], c.stage, 1e-3);
      // what leaves is what came in, over the step of 10
      const SteadyLakeStep t = steady_lake_step(lst);
      const double in = 10.0 * (c.stream + 100.0 * c.rain);
      EXPECT_NEAR(t.p + t.si, in, 1e-4 * in);
      EXPECT_NEAR(t.so, in, 1e-3 * in);
      EXPECT_NEAR(t.pct, 0.0, 0.01);
    }
}

// The same steady lake with the Manning outlet of 5 wide (its table of 200
// points from 3.0 to 12.95, carrying at most Q = 5 9.95^(5/3) sqrt(0.1) /
// 0.03 = 2426 there): fed Q it stands at 12.95, where the outlet first
// carries it (it used to stop anywhere above, at 46.5 from a start of 3.5,
// at 14.0 from one of 14, reported as not converged); fed 3000 it has no
// steady stage, where it used to rise without end (to 124 from 3.5, 83
// from 14, reported as not converged, in a run that ended normally), the
// outflow above the table's last point taken to go on rising at that
// point's rate.  Fed 2000 it stands inside the table.
TEST(LakFlow, SteadyLakeAtTheTopOfAManningOutletsTable) {
  const double most = 5.0 * std::pow(9.95, 5.0 / 3.0) * std::sqrt(0.1) / 0.03;
  struct Case {
    double q, stage;  // stage 0: no steady stage
  } const cases[] = {{2000.0, 3.0 + std::pow(2000.0 * 0.03 / (5.0 * std::sqrt(0.1)), 0.6)},
                     {most, 12.95},
                     {3000.0, 0.0}};
  for (const Case& c : cases)
    for (const double start : {3.5, 14.0}) {
      SCOPED_TRACE("fed " + num(c.q) + ", start " + num(start));
      test::TestModel m;
      stream_lake(m, true, 1, c.q, 0.0, 3.0, start);
      manning_outlet(m);
      const auto r = m.run();
      const std::string lst = m.listing();
      if (c.stage == 0.0) {
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_TRUE(contains(lst, "LAK: LAKE 1 HAS NO STEADY STAGE: ITS INFLOW ")) << lst;
        EXPECT_TRUE(contains(lst, "WHERE ITS OUTLETS CARRY AT MOST 2425.9")) << lst;
        continue;
      }
      ASSERT_EQ(r.status, 0) << r.err << lst;
      EXPECT_FALSE(contains(lst, "DID NOT CONVERGE")) << lst;
      const auto s = stages(m);
      ASSERT_EQ(s.size(), 1u);
      EXPECT_NEAR(s[0], c.stage, 2e-3);
      const SteadyLakeStep t = steady_lake_step(lst);
      EXPECT_NEAR(t.si, 10.0 * c.q, 1e-4 * 10.0 * c.q);
      EXPECT_NEAR(t.so, t.si, 1e-4 * t.si);
      EXPECT_NEAR(t.pct, 0.0, 0.01);
    }
}

// A transient lake started above the Manning outlet's table (at 14 and
// 20, the table ending at 12.95), fed 2000, drains into the table and on
// toward where the outlet carries 2000, 11.8615, its budget balanced every
// step: the iteration keeps the outflow's rise at the table's last point
// above it (with none, its Newton steps went from 14 to 5.48 and back above
// the table, step after step).
TEST(LakFlow, TransientLakeAboveAManningOutletsTableDrainsIntoIt) {
  for (const double start : {14.0, 20.0}) {
    SCOPED_TRACE("start " + num(start));
    test::TestModel m;
    stream_lake(m, false, 5, 2000.0, 0.0, 3.0, start);
    manning_outlet(m);
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const auto s = stages(m);
    ASSERT_EQ(s.size(), 5u);
    for (std::size_t n = 1; n < s.size(); ++n) {
      EXPECT_LT(s[n], s[n - 1]);
      EXPECT_GT(s[n], 11.8615 - 1e-3);
    }
    EXPECT_NEAR(s.back(), 11.8615, 1e-3);
    for (const LakeStep& t : lake_steps(m.listing())) EXPECT_NEAR(t.pct, 0.0, 0.01);
  }
}

TEST(LakFlow, SmoothRampValues) {
  struct Case {
    double x, r, d;
  } const cases[] = {{-1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {1.0e-6, 1.0e-6, 1.0}, {1.0, 0.75, 0.5},
                     {2.0, 1.0, 0.0},  {3.0, 1.0, 0.0}};
  for (const Case& c : cases) {
    double d = -1.0;
    EXPECT_NEAR(SGWF2LAK7SMOOTH(10.0 + c.x, 10.0, 4.0, d), 4.0 * c.r, 1e-9) << c.x;
    EXPECT_NEAR(d, 4.0 * c.d, 1e-5) << c.x;
  }
}

// ---- bad input --------------------------------------------------------------------------

TEST(LakFlow, BadInputStopsTheRun) {
  struct Case {
    std::string what;
    std::function<void(test::TestModel&)> make;
    std::string words;
  };
  const std::vector<Case> cases = {
      {"outlet below the lake bottom",
       [](test::TestModel& m) { stream_lake(m, false, 1, 1.0, 1.0, -1.0, 5.0); },
       " BOTTOM ELEVATION OF LAKE     1 IS       0.00 AND IS ABOVE OUTLET ELEVATION OF      -1.00 FOR STREAM SEGMENT"
       "     2\n  THIS WILL CAUSE PROBLEMS IN COMPUTING LAKE STAGE USING THE NEWTON METHOD."},
      // a lake number of the most negative integer (no lake of that magnitude)
      {"segment ending in lake -2147483648",
       [](test::TestModel& m) {
         stream_lake(m, false, 1, 1.0, 1.0, 3.0, 5.0);
         std::string& sfr = m.packages.at(0).second;
         sfr.replace(sfr.find("1 0 -1 0 "), 9, "1 0 -2147483648 0 ");
       },
       "LAK: stream segment 1 ends in lake 2147483648, but the lake file defines 1 lakes"},
      // a lakebed leakance of 1e38 over a cell of 100: the conductance
      // passes the single range
      {"leakance whose conductance passes the single range",
       [](test::TestModel& m) {
         OneLake lake;
         lake.leak = 1e38;
         walled_lake(m, {}, lake.text());
       },
       "LAK: the conductance of the interface of lake 1 at layer 1, row 2, column 1 (lakebed leakance 1e+38) is not a "
       "finite number in single precision"},
      // lakes over the unsaturated zone stop before the first time step
      {"lakes with the unsaturated zone",
       [](test::TestModel& m) {
         walled_lake(m, {}, OneLake{}.text());
         m.packages.push_back({"UZF", "1 1 0 0 0 0 0 0\n"});
       },
       "UZF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestModel m;
    c.make(m);
    const auto r = m.run();
    test::expect_stopped(r, m.listing(), {c.words});
    EXPECT_FALSE(contains(m.listing(), "HYDROLOGIC BUDGET SUMMARIES"));
  }
}

}  // namespace
}  // namespace pel
