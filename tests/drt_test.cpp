// Drains with return flow: the package read in-process on a hand-made grid
// (free and fixed forms, recipients, scale factor, parameters with
// instances), its terms, budget row, rate listing and cell-by-cell records
// against hand-computed values, the stops on bad input; and whole runs: no
// return equals the drain package, and with return flow the water balance
// and the records agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "basic/bas.h"
#include "basic/global.h"
#include "boundary/drt.h"
#include "support/model.h"
#include "support/pkgfixture.h"
#include "support/run.h"
#include "basic/params.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

constexpr int kNcol = 4, kNrow = 3, kNlay = 2;

using test::close;

// Fixed-column fields: I10 for the integers, F10.4 for the reals.
std::string i10(std::initializer_list<int> v) {
  std::string s;
  char buf[32];
  for (int x : v) {
    std::snprintf(buf, sizeof buf, "%10d", x);
    s += buf;
  }
  return s;
}
std::string f10(std::initializer_list<double> v) {
  std::string s;
  char buf[32];
  for (double x : v) {
    std::snprintf(buf, sizeof buf, "%10.4f", x);
    s += buf;
  }
  return s;
}

// The 1-based cell number a compact record holds.
int cellno(int j, int i, int k) { return static_cast<int>(Shape{kNcol, kNrow, kNlay}.at(j, i, k)) + 1; }

using test::Bytes;

class Drain : public test::PackageTest {
 protected:
  Drain() : PackageTest(kNcol, kNrow, kNlay) {}
  // The number at the end of the first listing line that begins with `head`.
  double listed_rate(const std::string& head) {
    for (const auto& l : test::rtrimmed_lines(listing()))
      if (l.rfind(head, 0) == 0) return std::stod(l.substr(head.size()));
    ADD_FAILURE() << "no listing line beginning \"" << head << "\"";
    return std::nan("");
  }
  void read_package() {
    GWF2DRT7AR(kIn, 1);
    GWF2DRT7RP(kIn, 1);
  }
};

// Five entries at heads of 6 (cell (4,3,2) inactive):
//   1  drain (3,2,1) E 4 C 2, half returned to (1,1,2):   Q -4, R 2
//   2  drain (1,1,1) E 5 C 1, recipient layer 0:           Q -1
//   3  drain (4,3,1) E 3 C 1, all returned to (2,1,1):     Q -3, R 3
//   4  drain (2,1,2) E -5 C 1, recipient (4,3,2) inactive: Q -11, no return
//   5  drain (4,3,2) inactive, recipient (1,1,1):          Q 0, R 0
TEST_F(Drain, ReturnFlowTermsBudgetAndRecords) {
  gbl().IBOUND(4, 3, 2) = 0;
  input("# drains with return flow\n"
        "5 40 0 0 AUX IFACE RETURNFLOW\n"
        "5\n"
        "1 2 3 4.0 2.0 2 1 1 0.5 7\n"
        "1 1 1 5.0 1.0 0 9 9 7.0 8\n"
        "1 3 4 3.0 1.0 1 1 2 1.0 9\n"
        "2 1 2 -5.0 1.0 2 3 4 0.5 10\n"
        "2 3 4 -5.0 3.0 1 1 1 0.25 11\n");
  read_package();
  EXPECT_TRUE(has_line(" DRT7 -- DRAIN RETURN PACKAGE, VERSION 7, 2/28/2006"));
  EXPECT_TRUE(has_line(" INPUT READ FROM UNIT   10"));
  EXPECT_TRUE(has_line(" # drains with return flow"));
  EXPECT_TRUE(has_line(" MAXIMUM OF      5 ACTIVE DRAINS WITH RETURN FLOW AT ONE TIME"));
  EXPECT_TRUE(has_line(" CELL-BY-CELL FLOWS WILL BE SAVED ON UNIT   40"));
  EXPECT_TRUE(has_line(" No named parameters"));
  EXPECT_TRUE(has_line(" AUXILIARY DRAIN-RETURN FLOW VARIABLE: IFACE"));
  EXPECT_TRUE(has_line(" RETURN FLOW OPTION IS SELECTED"));
  EXPECT_TRUE(has_line("     0 Drain-return parameters"));
  EXPECT_TRUE(has_line(" DRAIN NO.  LAYER   ROW   COL     DRAIN EL.  STRESS FACTOR         IFACE"));
  EXPECT_TRUE(has_line("           ----DRAIN CELL----  --RECIPIENT CELL--   RETURN"));
  EXPECT_TRUE(has_line(" DRAIN NO.  LAYER   ROW   COL   LAYER   ROW   COL    PROP."));
  EXPECT_TRUE(has_line("      1      1      2      3      2      1      1  0.500000"));
  EXPECT_TRUE(has_line("      5 DRAIN-RETURN CELLS"));
  EXPECT_EQ(DRTNACT(), 5);
  EXPECT_EQ(DRTNVAL(), 12);
  EXPECT_EQ(DRTRETFLAG(), 4);
  EXPECT_EQ(DRTNRET(), 4);  // the inactive recipient is counted
  // A recipient layer of 0 skips the recipient checks and clears values 6-9.
  for (int v = 6; v <= 9; ++v) EXPECT_FLOAT_EQ(DRTLIST()(v, 2), 0.0f) << "value " << v;
  EXPECT_FLOAT_EQ(DRTLIST()(10, 2), 8.0f);  // the auxiliary value behind them

  clear_terms();
  GWF2DRT7FORM(1);
  struct Term {
    int j, i, k;
    double diag, rhs;
  };
  const Term terms[] = {
      {3, 2, 1, -2.0, -8.0},  {1, 1, 2, 0.0, -2.0},   // entry 1 and its return 0.5 * 2 * (6 - 4)
      {1, 1, 1, -1.0, -5.0},                          // entry 2; entry 5 returns nothing
      {4, 3, 1, -1.0, -3.0},  {2, 1, 1, 0.0, -3.0},   // entry 3 and its full return
      {2, 1, 2, -1.0, 5.0},   {4, 3, 2, 0.0, 0.0},    // entry 4, no term in the inactive recipient
  };
  for (const Term& t : terms) {
    EXPECT_DOUBLE_EQ(diag(t.j, t.i, t.k), t.diag) << "cell " << t.j << "," << t.i << "," << t.k;
    EXPECT_DOUBLE_EQ(rhs(t.j, t.i, t.k), t.rhs) << "cell " << t.j << "," << t.i << "," << t.k;
  }

  // Full record: drain rates in the drain cells, returns in the recipients.
  bas().ICBCFL = 1;
  GWF2DRT7BUD(1, 1, 1);
  EXPECT_EQ(bas().BUDNAME(1), "    DRAINS (DRT)");
  EXPECT_FLOAT_EQ(budval(3, 1), 5.0f);   // returned: 2 + 3
  EXPECT_FLOAT_EQ(budval(4, 1), 19.0f);  // drained: 4 + 1 + 3 + 11
  EXPECT_FLOAT_EQ(budval(1, 1), 10.0f);
  EXPECT_FLOAT_EQ(budval(2, 1), 38.0f);
  const float ret[] = {2, 0, 3, 0, 0}, drained[] = {-4, -1, -3, -11, 0};
  for (int L = 1; L <= 5; ++L) {
    EXPECT_FLOAT_EQ(DRTLIST()(11, L), ret[L - 1]) << "entry " << L;
    EXPECT_FLOAT_EQ(DRTLIST()(12, L), drained[L - 1]) << "entry " << L;
  }
  Bytes full = cbc();
  EXPECT_EQ(full.i4(), 1);
  EXPECT_EQ(full.i4(), 1);
  EXPECT_EQ(full.text(16), "    DRAINS (DRT)");
  full.skip(12);
  std::vector<float> expect(kNcol * kNrow * kNlay, 0.0f);
  expect[cellno(3, 2, 1) - 1] = -4;
  expect[cellno(1, 1, 2) - 1] = 2;
  expect[cellno(1, 1, 1) - 1] = -1;
  expect[cellno(4, 3, 1) - 1] = -3;
  expect[cellno(2, 1, 1) - 1] = 3;
  expect[cellno(2, 1, 2) - 1] = -11;
  for (std::size_t n = 0; n < expect.size(); ++n) EXPECT_FLOAT_EQ(full.r4(), expect[n]) << "cell " << n + 1;
  EXPECT_TRUE(full.done());

  // Compact record: every drain, and a second entry for each recipient
  // active in the step (entries 1, 3 and 5): the header counts exactly 8.
  open_cbc();
  bas().ICBCFL = 2;
  bas().AUXSAVFLAG = 1;
  GWF2DRT7BUD(2, 1, 1);
  Bytes c = cbc();
  c.seek(36);  // the header of a full record
  EXPECT_EQ(c.i4(), 5);
  c.skip(12);
  EXPECT_EQ(c.i4(), 2);
  EXPECT_EQ(c.text(16), fixed_width("IFACE", 16));
  EXPECT_EQ(c.i4(), 8);
  struct Entry {
    int cell;
    float q, aux;
  };
  const Entry entries[] = {{cellno(3, 2, 1), -4, 7},  {cellno(1, 1, 2), 2, 7},  {cellno(1, 1, 1), -1, 8},
                           {cellno(4, 3, 1), -3, 9},  {cellno(2, 1, 1), 3, 9},  {cellno(2, 1, 2), -11, 10},
                           {cellno(4, 3, 2), 0, 11},  {cellno(1, 1, 1), 0, 11}};
  for (const Entry& e : entries) {
    EXPECT_EQ(c.i4(), e.cell);
    EXPECT_FLOAT_EQ(c.r4(), e.q);
    EXPECT_FLOAT_EQ(c.r4(), e.aux);
  }
  EXPECT_TRUE(c.done());
  GWF2DRT7DEALLOC(1);
}

// Fixed columns: with RETURNFLOW the recipient in columns 51-90 and the
// auxiliary values from column 91 on, without it from column 51; SFAC scales
// only the conductance; the rate listing shows each return.
TEST_F(Drain, FixedColumnsScaleFactorAndRateListing) {
  gbl().FREEFLAG = 0;
  input(i10({2, -1, 0, 0}) + " AUX IFACE RETURNFLOW\n" + i10({2}) + "\n" +
        "SFAC 2.0\n" +
        i10({1, 2, 3}) + f10({4.0, 2.0}) + i10({2, 1, 1}) + f10({0.5}) + " 7\n" +
        i10({1, 1, 1}) + f10({5.0, 1.0}) + std::string(40, ' ') + " 8\n");
  read_package();
  EXPECT_TRUE(has_line(" LIST SCALING FACTOR=   2.0000"));
  EXPECT_TRUE(has_line(" (THE SCALE FACTOR WAS APPLIED TO FIELD  5)"));
  EXPECT_FLOAT_EQ(DRTLIST()(4, 1), 4.0f);
  EXPECT_FLOAT_EQ(DRTLIST()(5, 1), 4.0f);  // 2 x SFAC
  EXPECT_FLOAT_EQ(DRTLIST()(9, 1), 0.5f);
  EXPECT_FLOAT_EQ(DRTLIST()(10, 1), 7.0f);
  EXPECT_FLOAT_EQ(DRTLIST()(6, 2), 0.0f);  // blank recipient fields: no recipient
  EXPECT_FLOAT_EQ(DRTLIST()(10, 2), 8.0f);
  EXPECT_EQ(DRTNRET(), 1);

  bas().ICBCFL = 1;
  GWF2DRT7BUD(1, 1, 1);
  EXPECT_TRUE(has_line("     DRAINS (DRT)   PERIOD    1   STEP   1"));
  EXPECT_NEAR(listed_rate(" DRAIN      1   LAYER   1   ROW     2   COL     3   RATE "), -8.0, 1e-5);
  EXPECT_NEAR(listed_rate(" DRAIN      1 RETURN:  LAYER   2   ROW     1   COL     1   RATE "), 4.0, 1e-5);
  EXPECT_NEAR(listed_rate(" DRAIN      2   LAYER   1   ROW     1   COL     1   RATE "), -2.0, 1e-5);
  EXPECT_EQ(cbc().size(), 0u);  // a negative unit lists and saves nothing
  GWF2DRT7DEALLOC(1);

  // Without RETURNFLOW the auxiliary value follows the conductance.
  SetUp();
  gbl().FREEFLAG = 0;
  input(i10({1, 0, 0, 0}) + " AUX IFACE\n" + i10({1}) + "\n" + i10({1, 2, 3}) + f10({4.0, 2.0}) + " 7\n");
  read_package();
  EXPECT_EQ(DRTNVAL(), 8);
  EXPECT_EQ(DRTRETFLAG(), 0);
  EXPECT_FLOAT_EQ(DRTLIST()(6, 1), 7.0f);
  EXPECT_EQ(DRTNRET(), 0);
  GWF2DRT7DEALLOC(1);
}

// A time-varying parameter: its instances are activated by name in each
// period, copied behind the period's own entries with the conductance times
// the parameter value; the non-parameter entries are reused.
TEST_F(Drain, ParameterInstancesOverTwoPeriods) {
  input("3 0 1 4 RETURNFLOW\n"
        "P1 DRT 2.0 2 INSTANCES 2\n"
        "I1\n"
        "1 1 1 4.0 1.0 2 1 1 0.5\n"
        "1 1 2 4.0 1.0 0\n"
        "I2\n"
        "1 2 1 3.0 3.0 2 2 2 0.25\n"
        "1 2 2 3.0 1.0 0\n"
        "1 1\n"
        "2 2 2 1.0 1.0 0\n"
        "P1 I2\n"
        "-1 1\n"
        "P1 I1\n");
  GWF2DRT7AR(kIn, 1);
  EXPECT_TRUE(has_line("     1 Named Parameters         4 List entries"));
  EXPECT_TRUE(has_line("     1 Drain-return parameters"));
  GWF2DRT7RP(kIn, 1);
  EXPECT_TRUE(has_line(" Parameter:  P1"));
  EXPECT_TRUE(has_line("   Instance:  I2"));
  EXPECT_TRUE(has_line(" DRAIN NO.  LAYER   ROW   COL     DRAIN EL.  CONDUCTANCE"));
  EXPECT_EQ(DRTNACT(), 3);
  EXPECT_EQ(DRTNRET(), 1);
  struct Row {
    float k, i, j, elev, cond, rk;
  };
  const Row p1[] = {{2, 2, 2, 1, 1, 0}, {1, 2, 1, 3, 6, 2}, {1, 2, 2, 3, 2, 0}};
  for (int L = 1; L <= 3; ++L) {
    const Row& r = p1[L - 1];
    const float got[] = {DRTLIST()(1, L), DRTLIST()(2, L), DRTLIST()(3, L),
                         DRTLIST()(4, L), DRTLIST()(5, L), DRTLIST()(6, L)};
    const float want[] = {r.k, r.i, r.j, r.elev, r.cond, r.rk};
    for (int v = 0; v < 6; ++v) EXPECT_FLOAT_EQ(got[v], want[v]) << "period 1, entry " << L << ", value " << v + 1;
  }
  EXPECT_FLOAT_EQ(DRTLIST()(9, 2), 0.25f);
  // Copied entries numbered by their row in the active list, the recipient
  // table from 1.
  EXPECT_NE(listing().find("\n      2      1      2      1"), std::string::npos);
  EXPECT_TRUE(has_line("      1      1      2      1      2      2      2  0.250000"));

  GWF2DRT7RP(kIn, 1);
  EXPECT_TRUE(has_line(" REUSING NON-PARAMETER DRAIN-RETURN CELLS FROM LAST STRESS PERIOD"));
  EXPECT_TRUE(has_line("   Instance:  I1"));
  EXPECT_EQ(DRTNACT(), 3);
  EXPECT_FLOAT_EQ(DRTLIST()(1, 1), 2.0f);  // the reused entry
  EXPECT_FLOAT_EQ(DRTLIST()(3, 2), 1.0f);
  EXPECT_FLOAT_EQ(DRTLIST()(5, 2), 2.0f);
  EXPECT_FLOAT_EQ(DRTLIST()(9, 2), 0.5f);
  EXPECT_FLOAT_EQ(DRTLIST()(3, 3), 2.0f);
  GWF2DRT7DEALLOC(1);
}

// A proportion of exactly 1 is accepted and one of 0 makes a plain drain;
// NOPRINT leaves out the lists but not the counts and the parameter names.
TEST_F(Drain, ProportionLimitsAndNoprint) {
  input("2 0 1 1 RETURNFLOW NOPRINT\n"
        "P1 DRT 1.0 1\n"
        "1 1 1 5.0 1.0 1 2 2 0.0\n"
        "1 1\n"
        "1 2 3 4.0 2.0 2 1 1 1.0\n"
        "P1\n");
  read_package();
  EXPECT_TRUE(has_line(" LISTS OF DRAIN-RETURN CELLS WILL NOT BE PRINTED"));
  EXPECT_TRUE(has_line(" Parameter:  P1"));
  EXPECT_TRUE(has_line("      2 DRAIN-RETURN CELLS"));
  EXPECT_EQ(listing().find("STRESS FACTOR"), std::string::npos);
  EXPECT_EQ(listing().find("RECIPIENT CELL"), std::string::npos);
  EXPECT_FLOAT_EQ(DRTLIST()(9, 1), 1.0f);
  EXPECT_FLOAT_EQ(DRTLIST()(6, 2), 0.0f);  // proportion 0: no recipient
  EXPECT_EQ(DRTNRET(), 1);
  GWF2DRT7DEALLOC(1);
}

TEST_F(Drain, BadInputStopsWithItsMessage) {
  const float above_one = std::nextafter(1.0f, 2.0f);
  char above[64];
  std::snprintf(above, sizeof above, "%.9g", static_cast<double>(above_one));
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> expect;  // listing lines (trailing blanks removed)
    int freeflag = 1;
  };
  const std::string ret = "1 0 0 0 RETURNFLOW\n1\n";
  const std::vector<Case> cases = {
      {"recipient layer above the grid", ret + "1 1 1 5.0 1.0 3 1 1 0.5\n",
       {"  ERROR: Layer number is outside of the grid", "  at " + dir.file("in.txt") + ":3"}},
      {"negative recipient layer", ret + "1 1 1 5.0 1.0 -1 1 1 0.5\n",
       {"  ERROR: Layer number is outside of the grid"}},
      {"recipient row outside the grid", ret + "1 1 1 5.0 1.0 1 4 1 0.5\n",
       {"  ERROR: Row number is outside of the grid"}},
      {"recipient column outside the grid", ret + "1 1 1 5.0 1.0 1 1 0 0.5\n",
       {"  ERROR: Column number is outside of the grid"}},
      {"proportion above 1", ret + "1 1 1 5.0 1.0 1 1 2 1.5\n",
       {"  ERROR: Proportion must be between 0.0 and 1.0"}},
      {"proportion just above 1", ret + "1 1 1 5.0 1.0 1 1 2 " + above + "\n",
       {"  ERROR: Proportion must be between 0.0 and 1.0"}},
      {"negative proportion", ret + "1 1 1 5.0 1.0 1 1 2 -0.1\n",
       {"  ERROR: Proportion must be between 0.0 and 1.0"}},
      {"proportion 0 with a recipient outside the grid", ret + "1 1 1 5.0 1.0 1 1 9 0.0\n",
       {"  ERROR: Column number is outside of the grid"}},
      {"every check of a recipient", ret + "1 1 1 5.0 1.0 1 7 9 2.0\n",
       {"  ERROR: Row number is outside of the grid", "  ERROR: Column number is outside of the grid",
        "  ERROR: Proportion must be between 0.0 and 1.0"}},
      {"drain cell outside the grid", "1 0 0 0\n1\n3 4 5 5.0 1.0\n",
       {"  ERROR: Layer number is outside of the grid", "  ERROR: Row number is outside of the grid",
        "  ERROR: Column number is outside of the grid", "  at " + dir.file("in.txt") + ":3",
        " layer 3 of list entry 1 (layer 3, row 4, column 5): the grid has 2 layers, 3 rows and 4 columns"}},
      {"more entries than the maximum", "1 0 0 0\n2\n1 1 1 5.0 1.0\n1 1 2 5.0 1.0\n",
       {" THE NUMBER OF ACTIVE DRT DRAINS (     2) IS GREATER THAN MXADRT(     1)"}},
      {"parameter activated twice", "2 0 1 1\nP1 DRT 1.0 1\n1 1 1 5.0 1.0\n0 2\nP1\nP1\n",
       {" *** ERROR: PARAMETER \"P1\" HAS ALREADY BEEN ACTIVATED THIS STRESS PERIOD",
        " -- STOP EXECUTION (SGWF2DRT7LS)"}},
      {"parameter entries beyond the maximum", "1 0 1 2\nP1 DRT 1.0 2\n1 1 1 5.0 1.0\n1 1 2 5.0 1.0\n0 1\nP1\n",
       {" THE NUMBER OF ACTIVE LIST ENTRIES (     2)", " IS GREATER THAN THE MAXIMUM ALLOWED (     1)"}},
      {"parameter value that takes a stress factor beyond the real range",
       "1 0 1 1\nP1 DRT 1e30 1\n1 1 1 5.0 1e30\n0 1\nP1\n",
       {" " + dir.file("in.txt") +
        ":5: the stress factor of DRT entry 1 of the parameter times its value 1e+30 must be a finite number, got "
        "1e+30"}},
      {"parameter of another type", "1 0 1 1\nP1 DRN 1.0 1\n1 1 1 5.0 1.0\n",
       {" Parameter type must be:DRT in the DRT Package"}},
      {"undefined instance", "1 0 1 2\nP1 DRT 1.0 1 INSTANCES 2\nA\n1 1 1 5.0 1.0\nB\n1 1 2 5.0 1.0\n0 1\nP1 C\n",
       {" The DRT file specifies undefined instance \"C\" for parameter P1"}},
      {"a fixed-column proportion that is not a number", i10({1, 0, 0, 0}) + " RETURNFLOW\n" + i10({1}) + "\n" +
           i10({1, 1, 1}) + f10({5.0, 1.0}) + i10({1, 1, 2}) + "       abc\n",
       {" " + dir.file("in.txt") + ":3: cannot read the return proportion (columns 81-90) as a real number, "
        "got \"       abc\""},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    gbl().FREEFLAG = c.freeflag;
    input(c.text);
    const std::string text = expect_stop([this] { read_package(); });
    EXPECT_EQ(last_stop().status, kExitInputError);
    const std::vector<std::string> lines = test::rtrimmed_lines(text);
    for (const auto& e : c.expect) {
      bool found = false;
      for (const auto& l : lines) found = found || l == e;
      EXPECT_TRUE(found) << "no line \"" << e << "\" in\n" << text;
    }
  }
}

// ---- whole runs ---------------------------------------------------------------------------

// A confined strip of 10 cells, the first at a specified head of 10; drains
// take water out towards elevation 2.
struct Strip : test::TestModel {
  Strip() {
    pcg = "# solver\n100 200 1\n1.0E-8 1.0E-6 1.0 2 1 1 1.0\n";
    grid = {1, 1, 10, 10.0, 10.0, 0.0, {-10.0}};
    ibound.assign(10, 1);
    ibound[0] = -1;
    strt.assign(10, 10.0);
  }
  ::testing::AssertionResult runs() {
    const auto r = run();
    if (r.status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "exit status " << r.status << "\n" << r.out << r.err << listing();
  }
  const test::BudgetRecord* record(const std::string& text) const {
    records = budgets();
    for (const auto& r : records)
      if (r.text == text) return &r;
    return nullptr;
  }
  mutable std::vector<test::BudgetRecord> records;
};

TEST(DrainRun, WithoutReturnEqualsTheDrainPackage) {
  Strip drn;
  drn.packages.push_back({"DRN", "2 40\n2\n1 1 10 2.0 5.0\n1 1 6 3.0 1.0\n"});
  ASSERT_TRUE(drn.runs());
  const auto hd = drn.heads();
  const std::vector<std::string> drts = {
      "2 40 0 0\n2\n1 1 10 2.0 5.0\n1 1 6 3.0 1.0\n",
      "2 40 0 0 RETURNFLOW\n2\n1 1 10 2.0 5.0 1 1 3 0.0\n1 1 6 3.0 1.0 0\n",
  };
  for (const std::string& text : drts) {
    SCOPED_TRACE(text);
    Strip drt;
    drt.packages.push_back({"DRT", text});
    ASSERT_TRUE(drt.runs());
    const auto ht = drt.heads();
    ASSERT_EQ(ht.size(), hd.size());
    for (std::size_t n = 0; n < hd[0].values.size(); ++n)
      EXPECT_TRUE(close(ht[0].values[n], hd[0].values[n], 1e-6, 1e-6))
          << "head of column " << n + 1 << ": " << ht[0].values[n] << " and " << hd[0].values[n];
    const double out_drn = test::budget_rate(drn.listing(), "DRAINS", true);
    const double out_drt = test::budget_rate(drt.listing(), "DRAINS (DRT)", true);
    EXPECT_GT(out_drn, 1.0);
    EXPECT_TRUE(close(out_drt, out_drn, 1e-4, 1e-6)) << out_drt << " and " << out_drn;
    EXPECT_NEAR(test::budget_rate(drt.listing(), "DRAINS (DRT)", false), 0.0, 1e-9);
    const auto* rd = drn.record("          DRAINS");
    const auto* rt = drt.record("    DRAINS (DRT)");
    ASSERT_TRUE(rd && rt);
    for (int j = 1; j <= 10; ++j)
      EXPECT_TRUE(close(rt->cell(j, 1, 1), rd->cell(j, 1, 1), 1e-5, 1e-6)) << "column " << j;
  }
}

// Part of the drained water returns up the strip: the package's row takes
// the drained water out and the returned part in, the specified head makes
// up the difference, and the records hold both rates in their cells.
TEST(DrainRun, ReturnedWaterEntersAtTheRecipient) {
  const std::string text = "2 40 0 0 AUX IFACE RETURNFLOW\n2\n1 1 10 2.0 5.0 1 1 4 0.6 3\n1 1 7 3.0 1.0 1 1 7 1.0 4\n";
  Strip full;
  full.packages.push_back({"DRT", text});
  ASSERT_TRUE(full.runs());
  const std::string lst = full.listing();
  const double in = test::budget_rate(lst, "DRAINS (DRT)", false);
  const double out = test::budget_rate(lst, "DRAINS (DRT)", true);
  const double chd_in = test::budget_rate(lst, "CONSTANT HEAD", false);
  const double chd_out = test::budget_rate(lst, "CONSTANT HEAD", true);
  EXPECT_GT(out, 1.0);
  EXPECT_GT(in, 0.1 * out);
  EXPECT_TRUE(close(chd_in - chd_out, out - in, 1e-3, 1e-4)) << chd_in - chd_out << " and " << out - in;
  for (double d : test::discrepancies(lst)) EXPECT_NEAR(d, 0.0, 0.01);

  const auto h = full.heads();
  ASSERT_EQ(h.size(), 1u);
  const auto* r = full.record("    DRAINS (DRT)");
  ASSERT_TRUE(r);
  const double q10 = 5.0 * (2.0 - h[0].values[9]);            // drained at column 10
  EXPECT_TRUE(close(r->cell(10, 1, 1), q10, 1e-4, 1e-5)) << r->cell(10, 1, 1) << " and " << q10;
  EXPECT_TRUE(close(r->cell(4, 1, 1), -0.6 * q10, 1e-4, 1e-5)) << r->cell(4, 1, 1) << " and " << -0.6 * q10;
  EXPECT_NEAR(r->cell(7, 1, 1), 0.0, 1e-4);                   // its own recipient
  EXPECT_TRUE(close(-r->total(), out - in, 1e-3, 1e-5)) << r->total() << " and " << in - out;

  // The compact list holds the drains and their recipients, with the
  // auxiliary value, and sums to the same cells.
  Strip compact;
  compact.packages.push_back({"DRT", text});
  compact.oc = "HEAD SAVE UNIT 30\nCOMPACT BUDGET AUXILIARY\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n";
  ASSERT_TRUE(compact.runs());
  const auto* c = compact.record("    DRAINS (DRT)");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->type, 5);
  ASSERT_EQ(c->entries.size(), 4u);
  ASSERT_EQ(c->auxnames.size(), 1u);
  const int cells[] = {10, 4, 7, 7};
  const float aux[] = {3, 3, 4, 4};
  for (std::size_t e = 0; e < 4; ++e) {
    EXPECT_EQ(c->entries[e].cell, cells[e]) << "entry " << e + 1;
    ASSERT_EQ(c->entries[e].aux.size(), 1u);
    EXPECT_FLOAT_EQ(c->entries[e].aux[0], aux[e]) << "entry " << e + 1;
  }
  EXPECT_GT(c->entries[1].q, 0.0f);
  EXPECT_TRUE(close(c->entries[1].q, -0.6 * c->entries[0].q, 1e-5, 1e-5));
  EXPECT_TRUE(close(c->entries[3].q, -c->entries[2].q, 1e-6, 1e-6));
  for (int j = 1; j <= 10; ++j)
    EXPECT_TRUE(close(c->cell(j, 1, 1), r->cell(j, 1, 1), 1e-4, 1e-5)) << "column " << j;
}

}  // namespace
}  // namespace pel
