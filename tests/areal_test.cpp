// Areal boundary packages in-process: recharge, evapotranspiration and
// evapotranspiration segments read through their allocate-and-read and
// read-and-prepare routines on a hand-made grid; the listing lines, the
// per-period flags and reuse, the cell areas, parameters, the layer
// options and the option-3 layer records, the formulate terms and budget
// rows against hand-computed values, the cell-by-cell records; bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "basic/global.h"
#include "boundary/ets.h"
#include "boundary/evt.h"
#include "boundary/rch.h"
#include "support/model.h"
#include "support/pkgfixture.h"
#include "support/pool.h"
#include "support/run.h"
#include "basic/params.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {
namespace {

constexpr int kNcol = 3, kNrow = 2, kNlay = 2;
constexpr double kArea = 100.0 * 50.0;  // DELR 100, DELC 50

using test::close;

class Areal : public test::PackageTest {
 protected:
  Areal() : PackageTest(kNcol, kNrow, kNlay) {}
  void SetUp() override {
    PackageTest::SetUp();
    ModelGlobal& g = gbl();
    g.DELR = Array<float>::make(kNcol);
    g.DELC = Array<float>::make(kNrow);
    g.DELR.fill(100.0f);
    g.DELC.fill(50.0f);
  }
};

// ---- recharge -----------------------------------------------------------------------

TEST_F(Areal, RechargeFixedColumnsListingAreaTermsAndBudget) {
  gbl().FREEFLAG = 0;
  // Column 1 of row 1: the top cell is inactive, column 2 of row 1: it has
  // specified head; neither column gets recharge with option 1.
  gbl().IBOUND(1, 1, 1) = 0;
  gbl().IBOUND(2, 1, 1) = -1;
  input("# recharge of the test\n"
        "         1        40\n"
        "         1\n"
        "INTERNAL 1.0 (FREE) -1\n"
        "0.001 0.001 0.001\n"
        "0.002 -0.001 0.0\n");
  GWF2RCH7AR(kIn, 1);
  GWF2RCH7RPLL(kIn, 1);
  EXPECT_TRUE(has_line(" RCH -- RECHARGE PACKAGE, VERSION 7, 5/2/2005 INPUT READ FROM UNIT   10"));
  EXPECT_TRUE(has_line(" # recharge of the test"));
  EXPECT_TRUE(has_line(" No named parameters"));
  EXPECT_TRUE(has_line(" OPTION 1 -- RECHARGE TO TOP LAYER"));
  EXPECT_TRUE(has_line(" CELL-BY-CELL FLOWS WILL BE SAVED ON UNIT   40"));
  EXPECT_TRUE(has_line("     0 Recharge parameters"));
  EXPECT_EQ(next_line(kIn), "<eof>");
  // A rate of 0.001 on a cell of 100 x 50 is a volume rate of 5.
  EXPECT_FLOAT_EQ(RECH()(1, 1), 5.0f);
  EXPECT_FLOAT_EQ(RECH()(1, 2), 10.0f);
  EXPECT_FLOAT_EQ(RECH()(2, 2), -5.0f);

  clear_terms();
  GWF2RCH7FORM(1);
  EXPECT_EQ(rhs(1, 1, 1), 0.0);
  EXPECT_EQ(rhs(2, 1, 1), 0.0);
  EXPECT_DOUBLE_EQ(rhs(3, 1, 1), -5.0);
  EXPECT_DOUBLE_EQ(rhs(1, 2, 1), -10.0);
  EXPECT_DOUBLE_EQ(rhs(2, 2, 1), 5.0);
  EXPECT_EQ(rhs(1, 1, 2), 0.0);  // no other cell of the column is tried
  for (double d : gbl().DIAGCOEF.flat()) EXPECT_EQ(d, 0.0);

  bas().ICBCFL = 1;
  GWF2RCH7BUD(1, 1, 1);
  EXPECT_EQ(bas().BUDNAME(1), "        RECHARGE");
  EXPECT_FLOAT_EQ(budval(3, 1), 15.0f);
  EXPECT_FLOAT_EQ(budval(4, 1), 5.0f);
  EXPECT_FLOAT_EQ(budval(1, 1), 30.0f);
  EXPECT_FLOAT_EQ(budval(2, 1), 10.0f);
  EXPECT_EQ(bas().NBUDTERM, 2);
  EXPECT_FLOAT_EQ(buff(1, 2, 1), 10.0f);
  EXPECT_EQ(buff(1, 1, 1), 0.0f);
  const auto r = records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].type, 0);
  EXPECT_EQ(r[0].text, "        RECHARGE");
  EXPECT_NEAR(r[0].cell(2, 2, 1), -5.0, 1e-6);
  EXPECT_NEAR(r[0].total(), 10.0, 1e-6);
}

TEST_F(Areal, RechargeToTheHighestActiveCellRecordsTheReceivingLayers) {
  // Row 1: column 1 inactive on top, active below; column 2 specified head
  // on top; column 3 inactive throughout.  Row 2: active on top.
  ModelGlobal& g = gbl();
  g.IBOUND(1, 1, 1) = 0;
  g.IBOUND(2, 1, 1) = -1;
  g.IBOUND(3, 1, 1) = 0;
  g.IBOUND(3, 1, 2) = 0;
  input("3 40\n1\nCONSTANT 0.001\n");
  GWF2RCH7AR(kIn, 1);
  GWF2RCH7RPLL(kIn, 1);
  EXPECT_TRUE(has_line(" OPTION 3 -- RECHARGE TO HIGHEST ACTIVE NODE IN EACH VERTICAL COLUMN"));
  clear_terms();
  GWF2RCH7FORM(1);
  EXPECT_DOUBLE_EQ(rhs(1, 1, 2), -5.0);
  EXPECT_EQ(rhs(2, 1, 1), 0.0);
  EXPECT_EQ(rhs(2, 1, 2), 0.0);  // the search stops at the specified head
  EXPECT_DOUBLE_EQ(rhs(1, 2, 1), -5.0);

  bas().ICBCFL = 2;
  GWF2RCH7BUD(1, 1, 1);
  EXPECT_EQ(IRCH()(1, 1), 2);
  EXPECT_EQ(IRCH()(2, 1), 1);
  EXPECT_EQ(IRCH()(3, 1), 1);
  EXPECT_EQ(IRCH()(1, 2), 1);
  EXPECT_FLOAT_EQ(budval(3, 1), 20.0f);
  const auto r = records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].type, 3);
  EXPECT_EQ(r[0].layer_ind, (std::vector<int>{2, 1, 1, 1, 1, 1}));
  EXPECT_EQ(r[0].values, (std::vector<float>{5.0f, 0.0f, 0.0f, 5.0f, 5.0f, 5.0f}));
}

TEST_F(Areal, RechargeFlagsReuseAndGivenLayers) {
  // Period 1 reuses both arrays before any was read: they hold zeros, and
  // layer 0 chooses no cell.  Period 2 reads both; period 3 reuses them,
  // and the volume rates are not multiplied again.
  gbl().NPER = 3;
  input("2 0\n"
        "-1 -1\n"
        "1 1\n"
        "CONSTANT 0.001\n"
        "INTERNAL 1 (FREE) 0\n"
        "1 2 1\n"
        "2 2 2\n"
        "-1 -1\n");
  GWF2RCH7AR(kIn, 1);
  GWF2RCH7RPLL(kIn, 1);
  EXPECT_TRUE(has_line(" REUSING RECH FROM LAST STRESS PERIOD"));
  EXPECT_TRUE(has_line(" REUSING IRCH FROM LAST STRESS PERIOD"));
  clear_terms();
  GWF2RCH7FORM(1);
  for (double v : gbl().RHSTERM.flat()) EXPECT_EQ(v, 0.0);
  GWF2RCH7BUD(1, 1, 1);
  EXPECT_EQ(budval(3, 1), 0.0f);

  for (int period = 2; period <= 3; ++period) {
    SCOPED_TRACE(period);
    GWF2RCH7RPLL(kIn, 1);
    clear_terms();
    GWF2RCH7FORM(1);
    EXPECT_DOUBLE_EQ(rhs(1, 1, 1), -5.0);
    EXPECT_DOUBLE_EQ(rhs(2, 1, 2), -5.0);
    EXPECT_EQ(rhs(2, 1, 1), 0.0);
    EXPECT_DOUBLE_EQ(rhs(3, 2, 2), -5.0);
    EXPECT_FLOAT_EQ(RECH()(3, 2), 5.0f);
  }
  EXPECT_EQ(next_line(kIn), "<eof>");
}

TEST_F(Areal, RechargeFromParametersWithInstances) {
  // R1 covers the grid; R2 has two instances, each over row 2 only through
  // a zone array.
  ParamData& p = par();
  p.NZONEARR = 1;
  p.ZONEARRAY = Array<int>::make(kNcol, kNrow, 1);
  p.ZONENAME = Array<std::string>::make(1);
  p.ZONENAME(1) = "ROWS      ";
  for (int j = 1; j <= kNcol; ++j) {
    p.ZONEARRAY(j, 1, 1) = 1;
    p.ZONEARRAY(j, 2, 1) = 2;
  }
  input("PARAMETER 2\n"
        "3 0\n"
        "R1 RCH 0.001 1\n"
        "NONE ALL\n"
        "R2 RCH 1.0 1 INSTANCES 2\n"
        "WET\n"
        "NONE ROWS 2\n"
        "DRY\n"
        "NONE ROWS 2\n"
        "2\n"
        "R1\n"
        "R2 WET\n"
        "-1\n");
  GWF2RCH7AR(kIn, 1);
  EXPECT_TRUE(has_line("     2 Named Parameters"));
  EXPECT_TRUE(has_line("     2 Recharge parameters"));
  GWF2RCH7RPLL(kIn, 1);
  EXPECT_TRUE(has_line(" RECH array defined by the following parameters:"));
  EXPECT_FLOAT_EQ(RECH()(1, 1), 5.0f);
  EXPECT_FLOAT_EQ(RECH()(2, 2), static_cast<float>(1.001 * kArea));
  GWF2RCH7RPLL(kIn, 1);
  EXPECT_TRUE(has_line(" REUSING RECH FROM LAST STRESS PERIOD"));
  EXPECT_FLOAT_EQ(RECH()(1, 1), 5.0f);
  EXPECT_EQ(next_line(kIn), "<eof>");
}

// ---- evapotranspiration ---------------------------------------------------------------

TEST_F(Areal, EvapotranspirationTermsAtHeadsInEachRange) {
  // Surface 5, extinction depth 4, rate 0.001 (volume rate 5) everywhere;
  // the heads of the six columns put each in one range or on a boundary.
  struct Case {
    int j, i;
    double h;
    double diag, rhs;  // expected terms
    double q;          // expected budget flow (negative: out)
  };
  const double c = 5.0, s = 5.0, x = 4.0;
  const Case cases[] = {
      {1, 1, 7.0, 0.0, c, -c},                               // above the surface
      {2, 1, 5.0, 0.0, c, -c},                               // at the surface
      {3, 1, 3.0, -c / x, c - c * s / x, -c * 0.5},          // halfway
      {1, 2, 1.0, 0.0, 0.0, 0.0},                            // at the extinction depth
      {2, 2, 1.5, -c / x, c - c * s / x, -c * 0.5 / 4.0},    // just above it
      {3, 2, -2.0, 0.0, 0.0, 0.0},                           // below it
  };
  input("# ET\n1 40\n1 1 1\nCONSTANT 5\nCONSTANT 0.001\nCONSTANT 4\n");
  for (const Case& k : cases) gbl().HNEW(k.j, k.i, 1) = k.h;
  GWF2EVT7AR(kIn, 1);
  GWF2EVT7RPSS(kIn, 1);
  EXPECT_TRUE(has_line(" EVT -- EVAPOTRANSPIRATION PACKAGE, VERSION 7, 5/2/2005"));
  EXPECT_TRUE(has_line("         INPUT READ FROM UNIT   10"));
  EXPECT_TRUE(has_line(" OPTION 1 -- EVAPOTRANSPIRATION FROM TOP LAYER"));
  EXPECT_TRUE(has_line("     0 Evapotranspiration parameters"));
  clear_terms();
  GWF2EVT7FORM(1);
  bas().ICBCFL = 1;
  GWF2EVT7BUD(1, 1, 1);
  double out = 0.0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.h);
    EXPECT_TRUE(close(diag(k.j, k.i, 1), k.diag, 1e-12, 1e-6)) << diag(k.j, k.i, 1);
    EXPECT_TRUE(close(rhs(k.j, k.i, 1), k.rhs, 1e-12, 1e-6)) << rhs(k.j, k.i, 1);
    // The terms carry the flow: diag h - rhs.
    EXPECT_TRUE(close(diag(k.j, k.i, 1) * k.h - rhs(k.j, k.i, 1), k.q, 1e-9, 1e-6));
    EXPECT_TRUE(close(buff(k.j, k.i, 1), k.q, 1e-9, 1e-6)) << buff(k.j, k.i, 1);
    out -= k.q;
  }
  EXPECT_EQ(bas().BUDNAME(1), "              ET");
  EXPECT_EQ(budval(3, 1), 0.0f);
  EXPECT_TRUE(close(budval(4, 1), out, 1e-9, 1e-6));
  EXPECT_TRUE(close(budval(2, 1), 2 * out, 1e-9, 1e-6));
  EXPECT_EQ(budval(1, 1), 0.0f);
}

TEST_F(Areal, EvapotranspirationFlagsAndTheOptionThreeSearch) {
  // Option 3: row 1 column 1 has specified head on top (no ET, IEVT 1 is
  // that layer), column 2 is inactive on top (ET from layer 2), column 3
  // is inactive throughout (IEVT 1).  Period 2 reuses SURF and EXDP and
  // reads a new rate.
  ModelGlobal& g = gbl();
  g.IBOUND(1, 1, 1) = -1;
  g.IBOUND(2, 1, 1) = 0;
  g.IBOUND(2, 1, 2) = 1;
  g.IBOUND(3, 1, 1) = 0;
  g.IBOUND(3, 1, 2) = 0;
  g.IBOUND(1, 1, 2) = 1;
  g.HNEW.fill(10.0);
  input("3 0\n"
        "1 1 1\nCONSTANT 5\nCONSTANT 0.001\nCONSTANT 4\n"
        "-1 1 -1\nCONSTANT 0.002\n");
  GWF2EVT7AR(kIn, 1);
  GWF2EVT7RPSS(kIn, 1);
  clear_terms();
  GWF2EVT7FORM(1);
  EXPECT_EQ(rhs(1, 1, 1), 0.0);
  EXPECT_EQ(rhs(1, 1, 2), 0.0);
  EXPECT_DOUBLE_EQ(rhs(2, 1, 2), 5.0);
  EXPECT_DOUBLE_EQ(rhs(1, 2, 1), 5.0);
  GWF2EVT7BUD(1, 1, 1);
  EXPECT_EQ(IEVT()(1, 1), 1);
  EXPECT_EQ(IEVT()(2, 1), 2);
  EXPECT_EQ(IEVT()(3, 1), 1);
  EXPECT_FLOAT_EQ(budval(4, 1), 20.0f);

  GWF2EVT7RPSS(kIn, 1);
  EXPECT_TRUE(has_line(" REUSING SURF FROM LAST STRESS PERIOD"));
  EXPECT_TRUE(has_line(" REUSING EXDP FROM LAST STRESS PERIOD"));
  clear_terms();
  GWF2EVT7FORM(1);
  EXPECT_DOUBLE_EQ(rhs(1, 2, 1), 10.0);
  EXPECT_EQ(next_line(kIn), "<eof>");
}

// ---- evapotranspiration segments --------------------------------------------------------

TEST_F(Areal, SegmentedCurveAtBreakpointsAndWithinSegments) {
  // Surface 10, extinction depth 8, rate 0.001 (volume rate 5); breakpoints
  // (0.25, 0.5) and (0.5, 0.4).  The outflow on the curve at depth d.
  const double c = 5.0, s = 10.0, x = 8.0;
  auto curve = [&](double d) {
    const double p[] = {0.0, 0.25, 0.5, 1.0}, e[] = {1.0, 0.5, 0.4, 0.0};
    if (d <= 0) return c;
    for (int k = 1; k < 4; ++k)
      if (d <= x * p[k]) return c * (e[k - 1] + (e[k] - e[k - 1]) * (d - x * p[k - 1]) / (x * (p[k] - p[k - 1])));
    return 0.0;
  };
  const double depths[] = {-1.0, 0.0, 1.0, 2.0, 3.0, 4.0, 6.0, 8.0, 9.0};
  gbl().NPER = 1;
  input("1 40 0 3\n1 1 1 0 1\nCONSTANT 10\nCONSTANT 0.001\nCONSTANT 8\n"
        "CONSTANT 0.25\nCONSTANT 0.5\nCONSTANT 0.5\nCONSTANT 0.4\n");
  GWF2ETS7ALP(kIn, 1);
  GWF2ETS7RPSS(kIn, 1);
  EXPECT_TRUE(has_line(" ETS7 -- EVAPOTRANSPIRATION SEGMENTS PACKAGE, VERSION 7, 2/28/2006"));
  EXPECT_TRUE(has_line("         INPUT READ FROM UNIT   10"));
  EXPECT_TRUE(has_line("     3 SEGMENTS DEFINE EVAPOTRANSPIRATION RATE FUNCTION"));
  EXPECT_TRUE(has_line("     0 Evapotranspiration segments parameters"));
  EXPECT_TRUE(has_line(" PXDP AND PETM ARRAYS FOR INTERSECTION    2 OF HEAD/ET RELATION:"));
  EXPECT_EQ(next_line(kIn), "<eof>");
  for (double d : depths) {
    SCOPED_TRACE(d);
    const double h = s - d;
    gbl().HNEW.fill(h);
    clear_terms();
    GWF2ETS7FORM(1);
    const double form = rhs(1, 1, 1) - diag(1, 1, 1) * h;  // outflow the terms carry
    EXPECT_TRUE(close(form, curve(d), 1e-5, 1e-6)) << form << " vs " << curve(d);
    test::make_budget_table();
    GWF2ETS7BUD(1, 1, 1);
    EXPECT_TRUE(close(-buff(1, 1, 1), curve(d), 1e-5, 1e-6)) << buff(1, 1, 1);
    EXPECT_EQ(budval(3, 1), 0.0f);
    EXPECT_TRUE(close(budval(4, 1), kNcol * kNrow * curve(d), 1e-4, 1e-6));
    EXPECT_EQ(bas().BUDNAME(1), "     ET SEGMENTS");
  }
}


TEST_F(Areal, SegmentsGivenLayersFlagCountsAndOptionThreeRecords) {
  // Option 2 with one segment reads four flags.  IETS 0 gives the column no
  // evapotranspiration, and the compact record holds 0 for it with the
  // indicator as read.
  gbl().HNEW.fill(20.0);
  input("2 40 0 1\n"
        "1 1 1 1\nCONSTANT 5\nCONSTANT 0.001\nCONSTANT 4\n"
        "INTERNAL 1 (FREE) 0\n0 1 2\n2 2 1\n");
  GWF2ETS7ALP(kIn, 1);
  GWF2ETS7RPSS(kIn, 1);
  EXPECT_TRUE(has_line(" EVAPOTRANSPIRATION RATE FUNCTION IS LINEAR"));
  EXPECT_EQ(next_line(kIn), "<eof>");
  clear_terms();
  GWF2ETS7FORM(1);
  EXPECT_EQ(rhs(1, 1, 1), 0.0);
  EXPECT_EQ(rhs(1, 1, 2), 0.0);
  EXPECT_DOUBLE_EQ(rhs(3, 1, 2), 5.0);
  bas().ICBCFL = 2;
  GWF2ETS7BUD(1, 1, 1);
  EXPECT_FLOAT_EQ(budval(4, 1), 25.0f);
  const auto r = records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].type, 3);
  EXPECT_EQ(r[0].layer_ind, (std::vector<int>{0, 1, 2, 2, 2, 1}));
  EXPECT_EQ(r[0].values, (std::vector<float>{0.0f, -5.0f, -5.0f, -5.0f, -5.0f, -5.0f}));
}

TEST_F(Areal, SegmentsReadFiveFlagsWithSegmentsAndRecordTheSearchStop) {
  // Option 3 with two segments: five flags, the fourth unused; period 2
  // reuses every array, the segments with one line.  A specified-head top
  // cell ends the search and its layer is recorded.
  ModelGlobal& g = gbl();
  g.IBOUND(1, 1, 1) = 0;
  g.IBOUND(1, 1, 2) = -1;
  g.IBOUND(2, 1, 1) = 0;
  g.IBOUND(3, 1, 1) = 0;
  g.IBOUND(3, 1, 2) = 0;
  g.HNEW.fill(20.0);
  input("3 0 0 2\n"
        "1 1 1 7 1\nCONSTANT 5\nCONSTANT 0.001\nCONSTANT 4\nCONSTANT 0.5\nCONSTANT 0.5\n"
        "-1 -1 -1 -1 -1\n");
  GWF2ETS7ALP(kIn, 1);
  EXPECT_TRUE(has_line(" OPTION 3 -- EVAPOTRANSPIRATION FROM UPPERMOST ACTIVE CELL"));
  for (int period = 1; period <= 2; ++period) {
    GWF2ETS7RPSS(kIn, 1);
    clear_terms();
    GWF2ETS7FORM(1);
    EXPECT_EQ(rhs(1, 1, 2), 0.0);
    EXPECT_DOUBLE_EQ(rhs(2, 1, 2), 5.0);
    test::make_budget_table();
    GWF2ETS7BUD(1, 1, 1);
    EXPECT_EQ(ETSDATA->a.LAYER(1, 1), 2);
    EXPECT_EQ(ETSDATA->a.LAYER(2, 1), 2);
    EXPECT_EQ(ETSDATA->a.LAYER(3, 1), 1);
    EXPECT_EQ(ETSDATA->a.LAYER(1, 2), 1);
    EXPECT_FLOAT_EQ(budval(4, 1), 20.0f);
  }
  EXPECT_TRUE(has_line(" REUSING ETSR FROM LAST STRESS PERIOD"));
  EXPECT_TRUE(has_line(" REUSING PXDP AND PETM FROM LAST STRESS PERIOD"));
  EXPECT_EQ(next_line(kIn), "<eof>");
}

// ---- bad input -----------------------------------------------------------------------------

// A rate that the cell area takes beyond the real range stops the run at
// the first such column in order, the rows scaled on any number of threads.
TEST_F(Areal, RateTimesTheCellAreaBeyondTheRangeStopsAtTheFirstColumn) {
  test::EveryThread pool;
  for (int nt : {1, 3, 8}) {
    SCOPED_TRACE("threads " + std::to_string(nt));
    pool.use(nt);
    open_listing(kList, "list" + std::to_string(nt) + ".txt");
    create_modules();
    test::make_cell_arrays(kNcol, kNrow, kNlay);
    test::make_budget_table();
    gbl().FREEFLAG = 1;
    gbl().DELR = Array<float>::make(kNcol);
    gbl().DELC = Array<float>::make(kNrow);
    gbl().DELR.fill(100.0f);
    gbl().DELC.fill(50.0f);
    allocate_param_tables();
    units().close(kIn);
    input("1 0\n1\nINTERNAL 1.0 (FREE) -1\n0.001 0.001 0.001\n0.001 1e36 2e36\n");
    const std::string text = expect_stop([&] {
      GWF2RCH7AR(kIn, 1);
      GWF2RCH7RPLL(kIn, 1);
    });
    const std::string want = dir.file("in.txt") + ":5: RECH of column 2, row 2 times the cell area must be a finite number, got 1e+36";
    EXPECT_NE(text.find(want), std::string::npos) << text;
  }
}

TEST_F(Areal, BadInputStopsWithItsLines) {
  struct Case {
    const char* what;
    void (*ar)(int, int);
    void (*rp)(int, int);
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"recharge option", GWF2RCH7AR, GWF2RCH7RPLL, "0 0\n",
       {" ILLEGAL RECHARGE OPTION CODE (NRCHOP =     0) -- SIMULATION ABORTING", "  at in.txt:1"}},
      {"recharge layer", GWF2RCH7AR, GWF2RCH7RPLL, "2 0\n1 1\nCONSTANT 1\nINTERNAL 1 (FREE) 0\n1 1 1\n2 3 1\n",
       {" INVALID LAYER NUMBER IN IRCH FOR COLUMN   2  ROW   2  :   3", "  at in.txt:6"}},
      {"recharge parameters not named", GWF2RCH7AR, GWF2RCH7RPLL,
       "PARAMETER 1\n1 0\nR1 RCH 0.001 1\nNONE ALL\n0\n",
       {" ERROR: When parameters are defined for the RCH Package, at least one parameter",
        " must be specified each stress period -- STOP EXECUTION (GWF2RCH7RPLL)"}},
      {"recharge parameter type", GWF2RCH7AR, GWF2RCH7RPLL, "PARAMETER 1\n1 0\nR1 EVT 0.001 1\nNONE ALL\n",
       {" Parameter type must be RCH", "  at in.txt:3"}},
      {"recharge budget unit", GWF2RCH7AR, GWF2RCH7RPLL, "1 41\n",
       {" in.txt:1: RCH cell-by-cell budget unit must be a writable DATA(BINARY) file, got 41: the unit is not "
        "open (name a file of type DATA(BINARY) on it in the name file)"}},
      {"evapotranspiration layer", GWF2EVT7AR, GWF2EVT7RPSS,
       "2 0\n1 1 1 1\nCONSTANT 5\nCONSTANT 1\nCONSTANT 1\nCONSTANT 0\n",
       {" INVALID LAYER NUMBER IN IEVT FOR COLUMN   1  ROW   1  :   0", "  at in.txt:6"}},
      {"evapotranspiration parameters not named", GWF2EVT7AR, GWF2EVT7RPSS,
       "PARAMETER 1\n1 0\nE1 EVT 0.001 1\nNONE ALL\n1 0 1\nCONSTANT 5\n",
       {" ERROR: When parameters are defined for the EVT Package, at least one parameter",
        " must be specified each stress period -- STOP EXECUTION (GWF2EVT7RPSS)"}},
      {"negative extinction depth", GWF2EVT7AR, GWF2EVT7RPSS,
       "1 0\n1 1 1\nCONSTANT 5\nCONSTANT 1\nINTERNAL 1 (FREE) 0\n1 1 1\n1 -0.5 1\n",
       {" in.txt:7: EXDP (extinction depth) of column 2, row 2 must not be negative, got -0.5"}},
      {"no segment", GWF2ETS7ALP, GWF2ETS7RPSS, "1 0 0 0\n",
       {" ERROR: EVAPOTRANSPIRATION RATE FUNCTION MUST CONTAIN AT",
        " LEAST ONE SEGMENT -- STOP EXECUTION (GWF2ETS7ALP)", "  at in.txt:1"}},
      {"segments option", GWF2ETS7ALP, GWF2ETS7RPSS, "-2 0 0 1\n",
       {" ILLEGAL ET OPTION CODE. SIMULATION ABORTING", "  at in.txt:1"}},
      {"segments parameters not named", GWF2ETS7ALP, GWF2ETS7RPSS,
       "1 0 1 1\nS1 ETS 0.001 1\nNONE ALL\n-1 0 -1\n",
       {" ERROR: When parameters are defined for the ETS Package, at least one parameter",
        " must be specified each stress period -- STOP EXECUTION (GWF2ETS7RPSS)"}},
      {"segments beyond memory", GWF2ETS7ALP, GWF2ETS7RPSS, "1 0 0 2000000000\n",
       {" in.txt:1: the proportions of 2000000000 segments need ..."}},
      {"segment layer", GWF2ETS7ALP, GWF2ETS7RPSS, "2 0 0 1\n-1 -1 -1 1\nCONSTANT 3\n",
       {" in.txt:3: IETS of column 1, row 1 must be a layer from 0 to 2, got 3"}},
      {"segment depth proportions", GWF2ETS7ALP, GWF2ETS7RPSS,
       "1 0 0 2\n-1 -1 -1 0 1\nINTERNAL 1 (FREE) 0\n0.5 0.5 0.5\n0.5 -0.1 0.5\nCONSTANT 0.5\n",
       {" in.txt:5: PXDP of segment 1 at column 2, row 2 must lie from the proportion of the segment before (0) "
        "to 1: the depth proportions run from the surface (0) to the extinction depth (1), got -0.1"}},
      {"fixed header field", GWF2RCH7AR, GWF2RCH7RPLL, "       1.5        40\n",
       {" in.txt:1: cannot read field 1 of the header line (columns 1-10) as an integer, got \"       1.5\""}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The stop closed every unit: a listing and a budget file of its own.
    ++n;
    open_listing(kList, "list" + std::to_string(n) + ".txt");
    units().close(kCbc);
    open_output(kCbc, "cbc" + std::to_string(n) + ".bin", FileForm::Binary);
    create_modules();
    test::make_cell_arrays(kNcol, kNrow, kNlay);
    test::make_budget_table();
    gbl().FREEFLAG = std::string(c.what) == "fixed header field" ? 0 : 1;
    gbl().DELR = Array<float>::make(kNcol);
    gbl().DELC = Array<float>::make(kNrow);
    allocate_param_tables();
    units().close(kIn);
    input(c.text);
    const std::string text = expect_stop([&] {
      c.ar(kIn, 1);
      c.rp(kIn, 1);
    });
    EXPECT_EQ(last_stop().status, kExitInputError);
    const std::vector<std::string> lines = test::rtrimmed_lines(text);
    for (std::string e : c.lines) {
      // Messages name the input file by its path.
      const std::size_t at = e.find("in.txt");
      if (at != std::string::npos) e.replace(at, 6, dir.file("in.txt"));
      // A line ending in " ..." is matched by its start (the rest depends on the machine).
      const bool prefix = e.size() > 4 && e.ends_with(" ...");
      if (prefix) e.resize(e.size() - 4);
      bool found = false;
      for (const auto& l : lines) found = found || l == e || (prefix && l.starts_with(e));
      EXPECT_TRUE(found) << "no line \"" << e << "\" in\n" << text;
    }
  }
}

}  // namespace
}  // namespace pel
