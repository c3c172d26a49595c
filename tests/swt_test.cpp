// Water-table subsidence: whole runs of one interbed cell drained through a
// specified-head neighbour, checked against the closed forms of the
// effective stress under a moving water table, of elastic and inelastic
// compaction and of the void-ratio and thickness update; the budget row
// against its record; a steady first period; and the stops on bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/model.h"
#include "support/run.h"
#include "support/stops.h"

namespace pel {
namespace {

using test::constant_array;

std::string words(std::vector<int> v) {
  std::string s;
  for (int x : v) s += std::to_string(x) + " ";
  return s + "\n";
}

// Output-control record: periods, steps, then the 26 switches (print and
// save of each of the 13 outputs).
std::string oc_record(int p1, int p2, int s1, int s2, std::vector<int> sw) {
  sw.resize(26, 0);
  std::vector<int> v{p1, p2, s1, s2};
  v.insert(v.end(), sw.begin(), sw.end());
  return words(v);
}
// Save switches of the outputs numbered in `outputs` (1 .. 13).
std::vector<int> saves(std::vector<int> outputs) {
  std::vector<int> sw(26, 0);
  for (int n : outputs) sw[static_cast<std::size_t>(2 * n - 1)] = 1;
  return sw;
}

// One layer from 20 to 0, two cells 10 x 10: column 1 held at `held`,
// column 2 active from `h0`, transmissivity `T`.  One system of interbeds:
// load on top G0, moist and saturated specific gravity 1.7 and 2.0.
struct Column : test::TestModel {
  double held = 28.0, h0 = 30.0, g0 = 20.0, thick = 5.0, cr = 0.01, cc = 0.1, e0 = 0.5, pcs = 100.0;
  int thkopt = 0, voidopt = 0, pcsopt = 0;
  std::vector<int> second{0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // print switches and codes of the calculated arrays
  Column(int steps, double length) {
    grid = {1, 1, 2, 10.0, 10.0, 20.0, {0.0}};
    ibound = {-1, 1};
    T = 1e6;
    S = 1e-5;
    periods = {{length, steps, 1.0, false}};
    pcg = "# solver\n50 100 1\n1.0E-9 1.0E-9 1.0 2 1 1 1.0\n";
    oc = "HEAD SAVE UNIT 30\n";
    nam_extra = "DATA(BINARY) 52 m.swt.out\n";
  }
  std::string swt(const std::vector<std::string>& records) const {
    std::string t = "# water-table subsidence\n" +
                    words({40, static_cast<int>(records.size()), 1, thkopt, voidopt, pcsopt, 0}) + "# layers\n1\n" +
                    words(second) + constant_array(g0) + constant_array(1.7) +
                    constant_array(2.0) + constant_array(thick) + constant_array(cr) + constant_array(cc) +
                    constant_array(e0) + constant_array(0.0) + constant_array(pcs);
    if (!records.empty()) {
      std::vector<int> codes;
      for (int n = 0; n < 13; ++n) codes.insert(codes.end(), {0, 52});
      t += words(codes);
      for (const auto& r : records) t += r;
    }
    return t;
  }
  void build(const std::vector<std::string>& records) {
    strt = {held, h0};
    packages = {{"SWT", swt(records)}};
  }
  std::vector<test::ArrayRecord> saved(const std::string& text) const {
    std::vector<test::ArrayRecord> v;
    for (auto& r : test::read_array_records(dir.file("m.swt.out")))
      if (r.text == text) v.push_back(r);
    return v;
  }
};

::testing::AssertionResult runs(test::TestModel& m) {
  const auto r = m.run();
  if (r.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "exit status " << r.status << "\n" << r.out << r.err << m.listing();
}

TEST(SwtRun, EffectiveStressFollowsTheWaterTableAndTheHeadAboveTheLayer) {
  struct Case {
    const char* name;
    double h0, held, change;  // the change of the effective stress at the bottom
  };
  const double dh = 2.0;
  const std::vector<Case> cases = {
      {"water table inside the layer", 15.0, 15.0 - dh, dh * (1.0 - 2.0 + 1.7)},
      {"head above the layer top", 30.0, 30.0 - dh, dh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Column m(1, 1.0);
    m.h0 = c.h0;
    m.held = c.held;
    m.build({oc_record(1, 1, 1, 1, saves({9, 10}))});
    ASSERT_TRUE(runs(m));
    const auto eff = m.saved("EFFECTIVE STRESS"), d = m.saved("CHANGE IN EFF-ST");
    ASSERT_EQ(eff.size(), 1u);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_NEAR(d[0].values[1], c.change, 1e-4);
    EXPECT_NEAR(d[0].values[0], 0.0, 1e-6);  // the held cell stays
    // the bottom's effective stress as a closed form of the final head
    const double h = c.held, top = 20.0;
    const double geo = h >= top ? m.g0 + top * 2.0 : m.g0 + (top - h) * 1.7 + h * 2.0;
    EXPECT_NEAR(eff[0].values[1], geo - h, 1e-4);
  }
}

// The first line, the second line, the print-code line and the records are
// read word by word: words missing at the end of a line read as 0.
TEST(SwtRun, ShortLinesReadTheirMissingWordsAsZero) {
  Column full(1, 1.0);
  full.build({oc_record(1, 1, 1, 1, saves({1}))});
  ASSERT_TRUE(runs(full));
  Column m(1, 1.0);
  m.build({oc_record(1, 1, 1, 1, saves({1}))});
  std::string& t = m.packages[0].second;
  auto shorten = [&t](const std::string& from, const std::string& to) {
    const std::size_t at = t.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    t.replace(at, from.size(), to);
  };
  shorten(words({40, 1, 1, 0, 0, 0, 0}), "40 1 1\n");
  shorten(words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "0\n");
  shorten(oc_record(1, 1, 1, 1, saves({1})), "1 1 1 1 0 1\n");
  ASSERT_TRUE(runs(m));
  const auto a = full.saved("      SUBSIDENCE"), b = m.saved("      SUBSIDENCE");
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_GT(std::fabs(a[0].values[1]), 0.0);
  EXPECT_EQ(a[0].values, b[0].values);
  EXPECT_TRUE(m.saved("LAYER COMPACTION").empty());  // switch 4 read as 0
}

TEST(SwtRun, CalculatedArraysAreListedAtTheStartWithTheSpecifiedHeadCellShownAsZero) {
  Column m(1, 1.0);
  m.second = {1, 0, 1, 0, 0, 0, 0, 0, 1, 2};
  m.build({});
  ASSERT_TRUE(runs(m));
  const std::string lst = m.listing();
  EXPECT_EQ(test::count_lines(lst, " The following is a calculated (or recalculated) RED-OD array at the start of the "
                                   "simulation:"),
            2);
  EXPECT_TRUE(test::has_line(lst, " The following array is for system   1 of compressible interbeds:")) << lst;
  // Sske = 0.4342942 Cr / ((1 + e) sigma'c) = 0.4342942 x 0.01 / (1.5 x 20);
  // the held cell keeps no scaled index and shows 0
  const std::string after = lst.substr(lst.find(" EQUIVALENT Sske"));
  const std::string rows = after.substr(after.find(".\n") + 2);
  const std::string row = rows.substr(0, rows.find('\n'));
  EXPECT_TRUE(test::contains(row, "1.447647E-04")) << row;
  EXPECT_TRUE(test::contains(row, "0.00000")) << row;
  EXPECT_FALSE(test::contains(lst, "NaN"));
}

TEST(SwtRun, CompactionIsElasticUpToThePreconsolidationStressAndVirginBeyond) {
  // Heads above the top: the centre effective stress is the bottom's less
  // 10 (half the layer, buoyant weight 1): 20 at the start, and the bottom's
  // stress rises by 2 from 30.
  const double b = 5.0, e0 = 0.5, cr = 0.01, cc = 0.1, sc = 20.0;
  const double f = 0.4342942 * b / ((1.0 + e0) * sc);
  struct Case {
    const char* name;
    double pcs, db;
  };
  const std::vector<Case> cases = {{"elastic", 100.0, f * cr * 2.0}, {"past the preconsolidation stress", 31.0, f * (cr * 1.0 + cc * 1.0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Column m(1, 1.0);
    m.pcs = c.pcs;
    m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE BUDGET\nPRINT BUDGET\n";
    m.build({oc_record(1, 1, 1, 1, saves({1, 3, 4, 5}))});
    ASSERT_TRUE(runs(m));
    const auto cp = m.saved("SYSTM COMPACTION");
    ASSERT_EQ(cp.size(), 1u);
    EXPECT_NEAR(cp[0].values[1], c.db, 1e-6 * c.db + 1e-9);
    EXPECT_EQ(cp[0].ilay, 1);
    // subsidence and the displacement of layer 1 are the same sum
    EXPECT_FLOAT_EQ(m.saved("      SUBSIDENCE")[0].values[1], m.saved("  Z DISPLACEMENT")[0].values[1]);
    EXPECT_NEAR(m.saved("PRECONSOL STRESS")[0].values[1], std::max(c.pcs, 32.0), 1e-4);
    const std::string lst = m.listing();
    test::expect_balanced(lst);
    const double rate = test::budget_rate(lst, "INTERBED STORAGE", false);
    EXPECT_NEAR(rate, c.db * 100.0, 1e-3 * c.db * 100.0);
    double rec = NAN;
    for (const auto& r : m.budgets())
      if (r.text == "INTERBED STORAGE") rec = r.total();
    EXPECT_NEAR(rec, rate, 1e-3 * rate);
  }
}

TEST(SwtRun, ManySmallVirginStepsAddToTheLogarithmicLaw) {
  // The active cell relaxes from 30 toward the held 22 over 200 steps
  // (transmissivity 1: the interbeds' own storage slows it); every step is
  // past the preconsolidation stress, which starts at the effective stress.
  Column m(200, 200.0);
  m.T = 0.05;
  m.held = 22.0;
  m.pcs = 0.0;
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 200\nSAVE HEAD\n";
  m.build({oc_record(1, 1, 200, 200, saves({3, 9}))});
  ASSERT_TRUE(runs(m));
  const double h = m.heads().back().values[m.at(2, 1)];
  ASSERT_LT(h, 22.5);  // most of the way
  const auto cp = m.saved("SYSTM COMPACTION");
  ASSERT_EQ(cp.size(), 1u);
  const double sc_old = 20.0, sc_new = (60.0 - h) - 10.0;
  const double want = m.thick * m.cc / (1.0 + m.e0) * std::log10(sc_new / sc_old);
  EXPECT_NEAR(cp[0].values[1], want, 0.01 * want);
  // The cumulative budget balances; the rates near the end, a millionth of
  // the first, carry the single-precision rounding of the formulated term.
  const std::vector<double> d = test::discrepancies(m.listing());
  ASSERT_FALSE(d.empty());
  EXPECT_LT(std::fabs(d[d.size() - 2]), 0.01);
}

TEST(SwtRun, VoidRatioAndThicknessFollowTheCompaction) {
  Column m(3, 3.0);
  m.T = 2.0;
  m.voidopt = 1;
  m.build({oc_record(1, 1, 1, 3, saves({3, 11, 12}))});
  ASSERT_TRUE(runs(m));
  const auto cp = m.saved("SYSTM COMPACTION"), e = m.saved("      VOID RATIO"), b = m.saved("       THICKNESS");
  ASSERT_EQ(cp.size(), 3u);
  ASSERT_EQ(e.size(), 3u);
  ASSERT_EQ(b.size(), 3u);
  double e_prev = m.e0, b_prev = m.thick, c_prev = 0.0;
  for (std::size_t s = 0; s < 3; ++s) {
    const double db = cp[s].values[1] - c_prev;
    EXPECT_GT(db, 0.0);
    EXPECT_NEAR(e[s].values[1], e_prev - (1.0 + e_prev) * db / b_prev, 1e-6) << "step " << s + 1;
    EXPECT_NEAR(b[s].values[1], b_prev - db, 1e-6) << "step " << s + 1;
    e_prev = e[s].values[1];
    b_prev = b[s].values[1];
    c_prev = cp[s].values[1];
  }
}

TEST(SwtRun, SteadyFirstPeriodFormsTheStateFromItsHeadsWithTheOffset) {
  // Period 1 steady: the active cell goes to the held 28 and nothing is
  // stored.  Period 2 starts from that state: the preconsolidation stress
  // is its effective stress (60 - 28) plus the offset 5, and the changes are
  // measured from it.
  Column m(1, 1.0);
  m.periods = {{1.0, 1, 1.0, true}, {1.0, 1, 1.0, false}};
  m.pcsopt = 1;
  m.pcs = 5.0;  // the offset
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nPRINT BUDGET\nPERIOD 2 STEP 1\nPRINT BUDGET\n";
  m.build({oc_record(1, 2, 1, 1, saves({3, 5, 10}))});
  ASSERT_TRUE(runs(m));
  const std::string lst = m.listing();
  EXPECT_TRUE(test::contains(lst, " Calculated arrays for ZOVOD will be printed after initial steady-state stress period."));
  const auto pc = m.saved("PRECONSOL STRESS"), d = m.saved("CHANGE IN EFF-ST"), cp = m.saved("SYSTM COMPACTION");
  ASSERT_EQ(pc.size(), 2u);
  EXPECT_NEAR(pc[1].values[1], (60.0 - 28.0) + 5.0, 1e-4);
  EXPECT_NEAR(d[1].values[1], 0.0, 1e-5);
  EXPECT_NEAR(cp[0].values[1], 0.0, 1e-9);
  EXPECT_NEAR(cp[1].values[1], 0.0, 1e-7);
  EXPECT_NEAR(test::budget_rate(lst, "INTERBED STORAGE", false), 0.0, 1e-6);
}

TEST(SwtRun, HeadBelowTheBottomStoresNothingUnderTheThicknessOption) {
  // The held cell at -5 drains the active cell below the layer bottom: the
  // saturated fraction is held at 0, so the interbeds take no part and the
  // run stays finite.
  Column m(2, 2.0);
  m.thkopt = 1;
  m.held = -5.0;
  m.h0 = 10.0;
  m.build({oc_record(1, 1, 1, 2, saves({3}))});
  const auto r = m.run();
  // the effective stress at the bottom stays positive (60 + 5 - 0 ... with
  // the cell dry the load is its moist weight), so the run ends normally
  ASSERT_EQ(r.status, 0) << m.listing();
  EXPECT_FALSE(test::contains(m.listing(), "NaN"));
  const auto cp = m.saved("SYSTM COMPACTION");
  ASSERT_EQ(cp.size(), 2u);
  EXPECT_TRUE(std::isfinite(cp[1].values[1]));
  EXPECT_NEAR(cp[1].values[1], cp[0].values[1], 1e-9);  // the second step stores nothing
}

TEST(SwtRun, TwoSystemsOfOneLayerAreEchoedOnOneLine) {
  // Two systems of interbeds in the one layer: their layer numbers stand on
  // one line under the header.
  Column m(1, 1.0);
  m.strt = {m.held, m.h0};
  std::string beds;
  for (int n = 0; n < 2; ++n)
    beds += constant_array(m.thick) + constant_array(m.cr) + constant_array(m.cc) + constant_array(m.e0) +
            constant_array(0.0);
  m.packages = {{"SWT", "# water-table subsidence\n" + words({40, 0, 2, 0, 0, 0, 0}) + "# layers\n1 1\n" +
                            words(m.second) + constant_array(m.g0) + constant_array(1.7) + constant_array(2.0) +
                            beds + constant_array(m.pcs)}};
  ASSERT_TRUE(runs(m));
  const std::string lst = m.listing();
  test::expect_balanced(lst);
  EXPECT_TRUE(test::has_line(lst, " MODEL LAYER ASSIGNMENTS FOR EACH OF  2 RED-OD SYSTEMS OF INTERBEDS:")) << lst;
  EXPECT_TRUE(test::has_line(lst, "    1   1")) << lst;
}

TEST(SwtRun, BadInputStopsWithItsMessage) {
  struct Case {
    const char* name;
    std::vector<test::StressPeriod> periods;
    std::string text;  // the SWT file, or empty for the column's own
    std::string dis;   // a discretization file, or empty
    std::string line;
  };
  Column base(1, 1.0);
  const std::string good = base.swt({});
  auto with = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const std::string dis_cb =
      "2 1 2 1 4 2\n1 0\nCONSTANT 10\nCONSTANT 10\nCONSTANT 20\nCONSTANT 0\nCONSTANT -5\nCONSTANT -20\n1.0 1 1.0 TR\n";
  const std::vector<test::StressPeriod> tr{{1.0, 1, 1.0, false}};
  const std::vector<Case> cases = {
      {"steady later period", {{1.0, 1, 1.0, false}, {1.0, 1, 1.0, true}}, good, "",
       " SUBSIDENCE CANNOT BE USED IN SIMULATIONS IN WHICH STRESS PERIODS OTHER THAN THE \n  FIRST ARE STEADY-STATE."},
      {"confining beds", tr, good, dis_cb, " STOPPING -- QUASI-3D confining beds cannot \nbe used with SWT"},
      {"no systems", tr, with("40 0 1 0", "40 0 0 0"), "",
       " NO LAYERS WITH INTERBED STORAGE WERE SPECIFIED IN INPUT.\n SIMULATION ABORTED."},
      {"layer out of range", tr, with("# layers\n1\n", "# layers\n2\n"), "",
       " IMPROPER LAYER ASSIGNMENT FOR RED-OD SYSTEM OF INTERBEDS.\n ABORTING..."},
      {"zero layer thickness", tr, good,
       "1 1 2 1 4 2\n0\nCONSTANT 10\nCONSTANT 10\nCONSTANT 20\nCONSTANT 20\n1.0 1 1.0 TR\n",
       " STOPPING-- zero or negative layer thickness \n found at (row, column, layer):    1    2    1"},
      {"negative effective stress", tr, with(constant_array(20.0) + constant_array(1.7), constant_array(-200.0) + constant_array(1.7)),
       "", " NEGATIVE EFFECTIVE STRESS VALUE AT (ROW,COL,LAY):    1    1    1\n   ABORTING..."},
      {"void ratio of 0", tr, with(constant_array(0.5), constant_array(0.0)), "",
       "SWT void ratio of system 1, row 1, column 2 must be greater than 0, got 0"},
      {"negative thickness", tr, with(constant_array(5.0), constant_array(-1.0)), "",
       "SWT interbed thickness of system 1, row 1, column 2 must not be negative, got -1"},
      {"first line alone", tr, "40 0 1\n", "", "a data line after the comment lines expected, got end of file"},
      {"absurd number of systems", tr, with("40 0 1 0", "40 0 2000000000 0"), "",
       "SWT: the cells of all systems of interbeds are more than this machine can hold, got 2000000000"},
      {"centre effective stress not positive", tr, with(constant_array(20.0) + constant_array(1.7), constant_array(0.0) + constant_array(1.7)),
       "", " THE EFFECTIVE STRESS AT THE CENTRE OF LAYER (ROW,COL,LAY):    1    2    1 IS NOT POSITIVE IN STRESS PERIOD"
           "    1 TIME STEP    1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Column m(1, 1.0);
    m.periods = c.periods;
    m.strt = {m.held, m.h0};
    if (std::string(c.name) == "centre effective stress not positive") m.strt = {40.0, 40.0};  // no load, bottom stress 0
    if (!c.dis.empty()) m.dis = c.dis;
    if (c.dis == dis_cb) {  // two layers, a confining bed below the first
      m.grid = {2, 1, 2, 10.0, 10.0, 20.0, {0.0, -20.0}};
      m.ibound = {-1, 1, 1, 1};
      m.strt = {m.held, m.h0, m.h0, m.h0};
      m.vcont = 0.01;
    }
    m.packages = {{"SWT", c.text}};
    const auto r = m.run();
    test::expect_stopped(r, m.listing(), {c.line}, c.name, {.status = 1});
  }
}

}  // namespace
}  // namespace pel
