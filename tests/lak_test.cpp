// Lakes, input: the package read in-process on a hand-made grid of 3 x 3
// cells in two layers (layer 1 from 10 down to 0, layer 2 from 0 to -10,
// column widths 10, 20, 30 and row widths 5, 15, 25): the head of the lake
// file with its defaults and limits, the built stage-volume-area tables and
// their lookups, the interfaces and lake bottoms, the conductances under
// each flow-property package against hand values, the lake-stream links,
// the per-period records, and every stop on bad input; whole runs that read
// the lakes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "basic/global.h"
#include "flow/bcf.h"
#include "flow/lpf.h"
#include "flow/upw.h"
#include "streams/lak.h"
#include "streams/sfr.h"
#include "support/inproc.h"
#include "support/model.h"
#include "support/pkgfixture.h"
#include "support/run.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {
namespace {

using test::close;
using test::constant_array;
using test::contains;
using test::internal_int_array;

constexpr float kDelr[] = {10.0f, 20.0f, 30.0f};
constexpr float kDelc[] = {5.0f, 15.0f, 25.0f};

// Lake 1 in cell (column 2, row 2) of layer 1 only.
const std::vector<int> kCentre = {0, 0, 0, 0, 1, 0, 0, 0, 0};

class LakInput : public test::PackageTest {
 protected:
  LakInput(int ncol = 3, int nrow = 3, int nlay = 2) : PackageTest(ncol, nrow, nlay) {}
  void SetUp() override {
    PackageTest::SetUp();
    ModelGlobal& g = gbl();
    g.DELR = Array<float>::make(g.NCOL);
    g.DELC = Array<float>::make(g.NROW);
    for (int j = 1; j <= g.NCOL; ++j) g.DELR(j) = kDelr[j - 1];
    for (int i = 1; i <= g.NROW; ++i) g.DELC(i) = kDelc[i - 1];
    g.LAYTHKVAR = Array<int>::make(g.NLAY);
    g.LAYTHKVAR.fill(0);
    steady(false);
  }
  void TearDown() override {
    LAKDATA = GridModule<Lak>{};
    BCFDATA = GridModule<BcfData>{};
    LPFDATA = GridModule<LpfData>{};
    SFRDATA = GridModule<Sfr>{};
    UPWSAVE = GridModule<UpwData>{};
    PackageTest::TearDown();
  }
  // Every period transient (TRANSFLAG 1) or every period steady.
  void steady(bool s) {
    ModelGlobal& g = gbl();
    g.SSFLAG = Array<int>::make(g.NPER);
    g.SSFLAG.fill(s ? 1 : 0);
    g.TRANSFLAG = s ? 0 : 1;
  }
  // The head of the lake file; returns the lake unit as the routine left it.
  int read(const std::string& text, int sfr_unit = 0) {
    input(text);
    int in = kIn;
    GWF2LAK7AR(in, sfr_unit, 1);
    return in;
  }
  // A BCF module of the grid: HK for the layers marked convertible, CHANI.
  void bcf_module(float hk, float chani, std::vector<int> convertible = {}) {
    ModelGlobal& g = gbl();
    BcfData& b = BCFDATA.create();
    b.CHANI = Array<float>::make(g.NLAY);
    b.CHANI.fill(chani);
    b.thk_slice = Array<int>::make(g.NLAY);
    b.thk_slice.fill(0);
    int n = 0;
    for (int k : convertible) {
      g.LAYTHKVAR(k) = 1;
      b.thk_slice(k) = ++n;
    }
    b.HK = Array<float>::make(g.NCOL, g.NROW, n > 0 ? n : 1);
    b.HK.fill(hk);
    b.VCONDWET = Array<float>::make(1);
    b.VCONDWET.fill(0.0f);
  }
  // An LPF module: HK, VKA (vertical conductivity), CHANI; with chani <= 0 a
  // HANI plane of `hani`.
  void lpf_module(float hk, float vka, float chani, float hani = 1.0f) {
    ModelGlobal& g = gbl();
    LpfData& p = LPFDATA.create();
    p.HK = Array<float>::make(g.NCOL, g.NROW, g.NLAY);
    p.HK.fill(hk);
    p.VKA = Array<float>::make(g.NCOL, g.NROW, g.NLAY);
    p.VKA.fill(vka);
    p.CHANI = Array<float>::make(g.NLAY);
    p.CHANI.fill(chani);
    p.HANI = Array<float>::make(g.NCOL, g.NROW, 1);
    p.HANI.fill(hani);
    p.LAYVKA = Array<int>::make(g.NLAY);
    p.LAYVKA.fill(0);
    p.VKCB = Array<float>::make(1);
    p.VKCB.fill(0.0f);
  }
  // One lake: the head (transient), period 1 with the lake cells of each
  // layer, leakance `leak`, no systems and zero rates.
  std::string one_lake(const std::vector<int>& layer1, const std::vector<int>& layer2, double leak,
                       double stage = 5.0) {
    return "# one lake\n1 0\n0.5\n" + std::to_string(stage) + "\n1 0 0\n" + internal_int_array(layer1, 3) +
           internal_int_array(layer2, 3) + constant_array(leak) + constant_array(leak) + "0\n0.0 0.0 0.0 0.0\n";
  }
  // The interface of aquifer cell (j, i, k) and type t; 0 when none.
  int face(int j, int i, int k, int t) {
    const Lak& l = lak();
    for (int n = 1; n <= l.NLKIFACE; ++n)
      if (l.LKIFACE(1, n) == k && l.LKIFACE(2, n) == i && l.LKIFACE(3, n) == j && l.LKIFACE(5, n) == t) return n;
    return 0;
  }
  // A stream module of `nss` segments that neither end in nor leave a lake.
  Sfr& segments(int nss) {
    Sfr& s = SFRDATA.create();
    s.NSS = nss;
    s.SFRSEGOUT = Array<int>::make(nss);
    s.SFRSEGLINK = Array<int>::make(2, nss);
    s.SFRSEGCODE = Array<int>::make(4, nss);
    s.SFRSEGVAL = Array<float>::make(26, nss);
    for (Array<int>* a : {&s.SFRSEGOUT, &s.SFRSEGLINK, &s.SFRSEGCODE}) a->fill(0);
    s.SFRSEGVAL.fill(0.0f);
    return s;
  }
  void period(int kper, int bcf = 1, int lpf = 0, int huf = 0, int sfr_unit = 0, int upw = 0) {
    GWF2LAK7RP(kIn, bcf, lpf, huf, sfr_unit, upw, kper, 1);
  }
};

// ---- the head of the lake file ----------------------------------------------------------

struct HeadCase {
  std::string text;
  bool steady, free;
  float theta;
  int nssitr;
  float sscncr, depth;
  int tabflag;
  std::vector<std::string> lines;
};

TEST_F(LakInput, HeadDefaultsAndLimits) {
  const HeadCase cases[] = {
      // all transient, THETA below 0.5: 0, the default iteration controls
      {"# c\n1 0\n0.3\n", false, true, 0.0f, 100, 1.0e-4f, 0.0f, 0,
       {" THETA =  0.000", " MAXIMUM NUMBER OF ITERATIONS (NSSITR) =   100",
        " CLOSURE CRITERIA FOR LAKE STAGE (SSCNCR) = 1.000000E-04",
        " DEFAULT VALUES FOR TRANSIENT ONLY SIMULATIONS ARE: NSSITR = 100 AND SSCNCR = 0.0001",
        " Model grid will be used to develop", " # c", " No named parameters"}},
      // steady periods with NSSITR 0: the defaults replace what was read
      {"1 0\n0.6 0 0.01\n", true, true, 0.6f, 100, 1.0e-4f, 0.0f, 0,
       {" SPECIFIED THETA OF  0.600 WILL BE AUTOMATICALLY CHANGED TO 1.0 FOR ALL STEADY STATE STRESS PERIODS.",
        " CLOSURE CRITERIA FOR STEADY-STATE LAKE STAGE (SSCNCR) = 1.000000E-04"}},
      // free form, negative THETA: the controls read again, THETA limited to 1
      {"tableinput\n1 0\n-1.2 40 1.0E-4\n", false, true, 1.0f, 40, 1.0e-4f, 0.0f, 1,
       {"  Stage, volume and area relationship specified based on an external tabular input file"}},
      {"1 0\n-0.7 40 0.002 0.25\n", false, true, 0.7f, 40, 0.002f, 0.25f, 0, {}},
      // fixed form: F10.5 for the criterion, the surface depth after column 30
      {"         1         0\n     -0.75        50    0.0005\n", true, false, 0.75f, 50, 0.0005f, 0.0f, 0, {}},
      {"         1         0\n     -0.75        50    0.0005        12\n", true, false, 0.75f, 50, 0.0005f, 0.00012f,
       0, {}},
      {"1 0\n2.5\n", false, true, 1.0f, 100, 1.0e-4f, 0.0f, 0, {" THETA =  1.000"}},
  };
  for (const HeadCase& c : cases) {
    SCOPED_TRACE(c.text);
    units().close(kList);
    open_listing(kList);
    steady(c.steady);
    gbl().FREEFLAG = c.free ? 1 : 0;
    EXPECT_EQ(read(c.text), kIn);
    const Lak& l = lak();
    EXPECT_EQ(l.NLAKES, 1);
    EXPECT_FLOAT_EQ(l.THETA, c.theta);
    EXPECT_EQ(l.NSSITR, c.nssitr);
    EXPECT_FLOAT_EQ(l.SSCNCR, c.sscncr);
    EXPECT_FLOAT_EQ(l.LKSURFDEPTH, c.depth);
    EXPECT_EQ(l.LKTABFLAG, c.tabflag);
    EXPECT_EQ(l.MXLKND, 9);  // 3 x 3 x 2 / 2
    EXPECT_EQ(l.LKTABUNIT.size(), 1u);
    EXPECT_EQ(l.LKTABSTAGE.size(), 151u);
    EXPECT_TRUE(has_line(" LAK7 -- LAKE PACKAGE, VERSION 7, 1/07/2013 INPUT READ FROM UNIT 10"));
    EXPECT_TRUE(has_line(" SPACE ALLOCATION FOR      9 GRID CELL FACES ADJACENT TOLAKES"));
    EXPECT_TRUE(has_line(" CELL-BY-CELL SEEPAGES WILL NOT BE PRINTED OR SAVED"));
    for (const auto& line : c.lines) EXPECT_TRUE(has_line(line));
    GWF2LAK7DEALLOC(kIn, 1);
    EXPECT_FALSE(LAKDATA.saved(1));
  }
}

// The default criterion is one value: stored and named alike.
TEST_F(LakInput, DefaultClosureIsTheValueNamedInTheListing) {
  EXPECT_FLOAT_EQ(kLakeDefaultClosure, 0.0001f);
}

TEST_F(LakInput, StreamOnlyRunHasOneZeroStage) {
  int in = 0;
  GWF2LAK7AR(in, 1, 1);
  const Lak& l = lak();
  EXPECT_EQ(l.NLAKES, 0);
  EXPECT_EQ(l.NLAKESDIM, 1);
  EXPECT_EQ(l.THETA, 0.0f);
  ASSERT_EQ(l.LKSTAGE.size(), 1u);
  EXPECT_EQ(l.LKSTAGE(1), 0.0);
  EXPECT_EQ(l.LKSTAGE0(1), 0.0);
  EXPECT_EQ(l.LKVOL.size(), 1u);
  EXPECT_FALSE(l.LKARR.allocated());
  EXPECT_TRUE(LAKDATA.saved(1));
  EXPECT_FALSE(contains(listing(), "LAK7"));
  GWF2LAK7DEALLOC(0, 1);
  EXPECT_FALSE(LAKDATA.saved(1));
}

TEST_F(LakInput, NoLakesTurnsThePackageOff) {
  for (const char* text : {"# none\n0 0\n0.5\n", "# below one\n-1 0\n0.5\n"}) {
    SCOPED_TRACE(text);
    units().close(kList);
    open_listing(kList);
    EXPECT_EQ(read(text), 0);
    EXPECT_TRUE(has_line("  NUMBER OF LAKES=0,  SO LAKE PACKAGE IS BEING TURNED OFF"));
    EXPECT_EQ(lak().NLAKES, 0);
    EXPECT_FALSE(lak().LKARR.allocated());
  }
}

// A negative NSSITR is taken as it stands (its closure criterion unchecked).
TEST_F(LakInput, NegativeIterationLimitIsTaken) {
  read("1 0\n-0.6 -1 0\n");
  EXPECT_EQ(lak().NSSITR, -1);
}

struct BadCase {
  std::string text;
  std::string words;
};

TEST_F(LakInput, BadHeadsStop) {
  const BadCase cases[] = {
      {"19 0\n0.5\n", "LAK: NLAKES must be at most the number of grid cells (18): every lake needs a cell, got 19"},
      {"1 0\n-0.6 10 0\n", "LAK: SSCNCR, the closure criterion of the lake stage, must be greater than 0, got 0"},
      {"1 0\n-0.6 10 -0.5\n", "must be greater than 0, got -0.5"},
      {"1 0\nnan\n", "in.txt:2: cannot read a value as a real number"},
      {"1 41\n0.5\n", "LAK cell-by-cell budget unit must be a writable DATA(BINARY) file"},
      {"1 7\n0.5\n", "41"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.text);
    units().close(kList);
    open_listing(kList);
    const std::string lst = expect_stop([&] { read(c.text); });
    if (c.words == "41") {
      EXPECT_TRUE(contains(lst, "it is the listing file")) << lst;
      continue;
    }
    EXPECT_TRUE(contains(lst, c.words)) << lst;
  }
}

// A positive budget unit that is an open binary data file is taken.
TEST_F(LakInput, BudgetUnitOnABinaryFile) {
  read("1 40\n0.5\n");
  EXPECT_EQ(lak().LAKCBUNIT, 40);
  EXPECT_TRUE(has_line(" CELL-BY-CELL FLOWS WILL BE RECORDED ON UNIT   40"));
}

// A lake's percent discrepancy: against the larger of inflow and outflow;
// a lake with no inflow and no outflow (a dry lake under a negative
// precipitation, whose volume change is round-off) against their mean as
// the main budget table, 0 when that is 0, never a value too wide to print.
TEST(LakPercent, AgainstTheLargerFlowAndForALakeWithoutFlowsAsTheMainTable) {
  struct Case {
    double in, out, dv, conn, pct;
  };
  const Case cases[] = {
      {10.0, 8.0, 1.0, 0.0, 10.0},   // against the inflow
      {8.0, 10.0, -1.0, 0.0, -10.0},  // against the outflow
      {10.0, 5.0, 5.0, 0.0, 0.0},     // balanced
      {0.0, 0.0, 0.0, 0.0, 0.0},      // no flows at all
      {0.0, 0.0, 1.0e-7, 0.0, 0.0},   // no flows, a round-off volume change
      {-2.0, 0.0, -1.0e-7, 0.0, 200.0},
  };
  for (const Case& c : cases) {
    const float p = lak_percent(c.in, c.out, c.dv, c.conn);
    EXPECT_NEAR(p, c.pct, 1e-4 * std::max(1.0, std::abs(c.pct))) << c.in << " " << c.out << " " << c.dv;
    EXPECT_LT(std::abs(p), 99999.0f);
  }
  // A small inflow against an injection near the end of the single range
  // (a water use of -1e38): the ratio passes the range and is kept at its
  // end, with its sign, not turned into an infinity.
  struct Wide {
    double in, out, dv, conn;
    float sign;
  };
  const Wide wide[] = {{0.1, -1.0e38, 0.0, -6.6667e37, 1.0f}, {-0.1, 0.0, 3.0e38, 0.0, 1.0f},
                       {1.0e-3, 0.0, 3.0e38, 0.0, -1.0f}};
  for (const Wide& c : wide) {
    const float p = lak_percent(c.in, c.out, c.dv, c.conn);
    EXPECT_TRUE(std::isfinite(p)) << c.in << " " << c.out << " " << c.dv << ": " << p;
    EXPECT_EQ(p, c.sign * std::numeric_limits<float>::max()) << c.in << " " << c.out << " " << c.dv;
  }
}

// ---- built tables and lookups ------------------------------------------------------------

// A lake of vertical walls: two cells of layer 1 over the bottom 0.  Its
// volume is A (stage - 0), its area A, A the cells' plan area.
TEST_F(LakInput, VerticalWallLakeTable) {
  read("1 0\n0.5\n2.0\n1 0 0\n" + internal_int_array({0, 0, 0, 0, 1, 1, 0, 0, 0}, 3) + constant_array(0) +
       constant_array(0.1) + constant_array(0.1) + "0\n0.0 0.0 0.0 0.0\n");
  bcf_module(1.0f, 1.0f);
  period(1);
  const Lak& l = lak();
  const double A = 20.0 * 15.0 + 30.0 * 15.0;
  EXPECT_FLOAT_EQ(l.LKBOTTOM(1), 0.0f);
  EXPECT_FLOAT_EQ(l.LKFOOTAREA(1), static_cast<float>(A));
  const double dstg = static_cast<double>(40.0f / 150.0f);
  for (int r = 1; r <= 151; ++r) {
    SCOPED_TRACE(r);
    const double s = l.LKTABSTAGE(r, 1);
    EXPECT_NEAR(s, (r - 1) * dstg, 1e-4);
    EXPECT_TRUE(close(l.LKTABVOL(r, 1), A * s, 1e-6, 1e-5)) << l.LKTABVOL(r, 1) << " vs " << A * s;
    EXPECT_DOUBLE_EQ(l.LKTABAREA(r, 1), A);
  }
  EXPECT_EQ(l.LKTABVOL(1, 1), 0.0);
  // transient period: stage limits from the table
  EXPECT_FLOAT_EQ(l.LKSTAGEMIN(1), 0.0f);
  EXPECT_NEAR(l.LKSTAGEMAX(1), 151 * dstg, 1e-3);
  // the initial volume
  EXPECT_TRUE(close(l.LKVOL(1), A * 2.0, 1e-3, 1e-5)) << l.LKVOL(1);
  EXPECT_FLOAT_EQ(l.LKVOL(1), l.LKVOLINIT(1));

  // stage -> volume -> stage, inside the table and above it
  for (const double s : {0.01, 0.5, 3.3, 17.77, 26.6666, 39.9, 40.1, 45.0, 100.0}) {
    SCOPED_TRACE(s);
    const double v = SGWF2LAK7VOLUME(s, 1);
    EXPECT_TRUE(close(v, A * s, 1e-6, 1e-5)) << v;
    EXPECT_NEAR(SGWF2LAK7STAGEVOL(v, 1), s, 1e-6 * std::max(1.0, s));
    EXPECT_DOUBLE_EQ(SGWF2LAK7AREA(s, 1), A);
  }
  // above the last row: linear with the area of the last row
  const double s151 = l.LKTABSTAGE(151, 1), v151 = l.LKTABVOL(151, 1);
  EXPECT_DOUBLE_EQ(SGWF2LAK7VOLUME(s151 + 7.0, 1), v151 + 7.0 * A);
  EXPECT_DOUBLE_EQ(SGWF2LAK7STAGEVOL(v151 + 3.0 * A, 1), s151 + 3.0);
  // a row matched within the tolerance gives that row
  EXPECT_DOUBLE_EQ(SGWF2LAK7VOLUME(l.LKTABSTAGE(150, 1) + 5e-8, 1), l.LKTABVOL(150, 1));
  // the first row's volume 0 is raised to 1.0E-7; a volume below the first gives 0
  EXPECT_DOUBLE_EQ(SGWF2LAK7VOLUME(0.0, 1), static_cast<double>(1.0e-7f));
  EXPECT_EQ(SGWF2LAK7STAGEVOL(-1.0, 1), 0.0);
}

// The lake-outflow lookups read the stream's 200-point tables.
TEST_F(LakInput, OutflowLookups) {
  Sfr& s = SFRDATA.create();
  s.LKOUTSTAGE = Array<double>::make(200, 1);
  s.LKOUTFLOW = Array<double>::make(200, 1);
  s.LKOUTDQDH = Array<double>::make(200, 1);
  for (int p = 1; p <= 200; ++p) {
    s.LKOUTSTAGE(p, 1) = 10.0 + 0.05 * (p - 1);
    s.LKOUTFLOW(p, 1) = 2.0 * (p - 1);
    s.LKOUTDQDH(p, 1) = 40.0;
  }
  EXPECT_EQ(SGWF2LAK7OUTFLOW(9.0, 1), 0.0);
  EXPECT_EQ(SGWF2LAK7OUTDERIV(9.0, 1), 0.0);
  EXPECT_NEAR(SGWF2LAK7OUTFLOW(10.125, 1), 5.0, 1e-9);
  EXPECT_DOUBLE_EQ(SGWF2LAK7OUTFLOW(s.LKOUTSTAGE(200, 1) + 1.0, 1), 398.0);
  EXPECT_DOUBLE_EQ(SGWF2LAK7OUTFLOW(s.LKOUTSTAGE(37, 1), 1), 72.0);
  EXPECT_DOUBLE_EQ(SGWF2LAK7OUTDERIV(12.0, 1), 40.0);
}

// ---- interfaces and conductances ----------------------------------------------------------

// Lake 1 in cell (2, 2, 1): four side interfaces in layer 1 and one beneath
// the lake in layer 2; the hand values of the lakebed and of the lakebed in
// series with half a cell.
TEST_F(LakInput, InterfacesAndBcfConductances) {
  const float lam = 0.5f, hk = 4.0f, chani = 0.25f;
  read(one_lake(kCentre, std::vector<int>(9, 0), lam));
  for (const bool convertible : {false, true}) {
    SCOPED_TRACE(convertible);
    bcf_module(hk, chani, convertible ? std::vector<int>{1} : std::vector<int>{});
    if (!convertible) period(1);
    else {
      // the configuration reused, the conductances made again
      input("-1 -1 0\n");
      period(2);
    }
    const Lak& l = lak();
    ASSERT_EQ(l.NLKIFACE, 5);
    const int left = face(1, 2, 1, 2), right = face(3, 2, 1, 1), up = face(2, 1, 1, 3), down = face(2, 3, 1, 4),
              under = face(2, 2, 2, 6);
    ASSERT_TRUE(left && right && up && down && under);
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(l.LKIFACE(4, n), 1);
    const float under_c = lam * 15.0f * 20.0f;
    EXPECT_FLOAT_EQ(l.LKIFCOND(under), under_c);
    if (!convertible) {
      // lakebed alone: leakance x the interface width
      EXPECT_FLOAT_EQ(l.LKIFCOND(left), lam * 15.0f);
      EXPECT_FLOAT_EQ(l.LKIFCOND(right), lam * 15.0f);
      EXPECT_FLOAT_EQ(l.LKIFCOND(up), lam * 20.0f);
      EXPECT_FLOAT_EQ(l.LKIFCOND(down), lam * 20.0f);
      EXPECT_TRUE(has_line(" NODE(S) ADJACENT TO LAKE IN CONFINED LAYER:"));
    } else {
      auto series = [](double a, double b) { return 1.0 / (1.0 / a + 1.0 / b); };
      EXPECT_NEAR(l.LKIFCOND(left), series(lam * 15.0, 2.0 * hk * 15.0 / 10.0), 1e-5);
      EXPECT_NEAR(l.LKIFCOND(right), series(lam * 15.0, 2.0 * hk * 15.0 / 30.0), 1e-5);
      EXPECT_NEAR(l.LKIFCOND(up), series(lam * 20.0, chani * 2.0 * 20.0 * hk / 5.0), 1e-5);
      EXPECT_NEAR(l.LKIFCOND(down), series(lam * 20.0, chani * 2.0 * 20.0 * hk / 25.0), 1e-5);
    }
    EXPECT_TRUE(has_line(" IF WETDRY FLAG NOT TURNED ON, VERTICAL LEAKANCES ARE NOT SAVED:"));
  }
  EXPECT_TRUE(has_line("     NUMBER OF LAKE-AQUIFER CELL INTERFACES =     5"));
  EXPECT_TRUE(has_line("         2         2         2         1         6             5.000E-01"));
  EXPECT_TRUE(has_line(" REUSING LAKE CONFIGURATION DATA FROM LAST STRESS PERIOD"));
  EXPECT_TRUE(has_line("0REUSING RECH,ET,WITHDRAWAL RATES FROM LAST STRESS PERIOD"));
}

// BCF6 with wetting: beneath the lake, the lakebed in series with half the
// vertical conductance BCF keeps between the lake cell and the aquifer cell.
TEST_F(LakInput, BcfWettingVerticalConductance) {
  read(one_lake(kCentre, std::vector<int>(9, 0), 0.5));
  bcf_module(1.0f, 1.0f);
  BcfData& b = bcf();
  b.WETFLAG = 1;
  b.VCONDWET = Array<float>::make(3, 3, 1);
  b.VCONDWET.fill(2.0f);
  period(1);
  const double bed = 0.5 * 15.0 * 20.0;
  EXPECT_NEAR(lak().LKIFCOND(face(2, 2, 2, 6)), 1.0 / (0.5 / 2.0 + 1.0 / bed), 1e-5);
  EXPECT_TRUE(has_line("   2  2  2  1  6    1.50E+01  2.00E+01  5.00E-01  1.50E+02  4.00E+00  3.896E+00"));
}

TEST_F(LakInput, LpfConductances) {
  const float lam = 0.5f, hk = 4.0f, vka = 0.2f, hani = 0.1f;
  read(one_lake(kCentre, std::vector<int>(9, 0), lam));
  lpf_module(hk, vka, -1.0f, hani);
  period(1, 0, 1);
  const Lak& l = lak();
  auto series = [](double a, double b) { return 1.0 / (1.0 / a + 1.0 / b); };
  // beneath: the lakebed and half of layer 2 (thickness 10)
  EXPECT_NEAR(l.LKIFCOND(face(2, 2, 2, 6)), series(lam * 300.0, 300.0 * vka / 5.0), 1e-5);
  // across columns; across rows with the cell's HANI
  EXPECT_NEAR(l.LKIFCOND(face(1, 2, 1, 2)), series(lam * 15.0, 2.0 * hk * 15.0 / 10.0), 1e-5);
  EXPECT_NEAR(l.LKIFCOND(face(2, 1, 1, 3)), series(lam * 20.0, hani * 2.0 * 20.0 * hk / 5.0), 1e-5);
  // the upstream-weighting package's own arrays give the same conductances,
  // listed in its own row layout
  const std::vector<float> lpf_cond(&l.LKIFCOND(1), &l.LKIFCOND(1) + l.NLKIFACE);
  {
    const LpfData& p = lpf();
    UpwData& u = UPWSAVE.create();
    u.HK = p.HK, u.VKA = p.VKA, u.CHANI = p.CHANI, u.HANI = p.HANI, u.LAYVKA = p.LAYVKA, u.VKCB = p.VKCB;
    LPFDATA = GridModule<LpfData>{};
  }
  input("-1 -1 0\n");
  period(2, 0, 0, 0, 0, 1);
  for (int n = 1; n <= l.NLKIFACE; ++n) EXPECT_EQ(l.LKIFCOND(n), lpf_cond[static_cast<std::size_t>(n - 1)]) << n;
  EXPECT_TRUE(has_line("   2  2  2  1  6    1.50E+01  2.00E+01  5.00E-01  1.50E+02  1.20E+01  1.11E+01"));
  // VKA 0 removes the interface's conductance
  lpf_module(hk, 0.0f, 1.0f);
  input("-1 -1 0\n");
  period(2, 0, 1);
  EXPECT_EQ(l.LKIFCOND(face(2, 2, 2, 6)), 0.0f);
}

// Leakance 0 gives conductance 0 under every package.
TEST_F(LakInput, ZeroLeakanceGivesZeroConductance) {
  read(one_lake(kCentre, std::vector<int>(9, 0), 0.0));
  bcf_module(4.0f, 1.0f, {1});
  period(1);
  for (int n = 1; n <= lak().NLKIFACE; ++n) EXPECT_EQ(lak().LKIFCOND(n), 0.0f) << n;
  lpf_module(4.0f, 1.0f, 1.0f);
  input("-1 -1 0\n");
  period(2, 0, 1);
  for (int n = 1; n <= lak().NLKIFACE; ++n) EXPECT_EQ(lak().LKIFCOND(n), 0.0f) << n;
  input("-1 -1 0\n");
  period(2, 0, 0, 1);
  for (int n = 1; n <= lak().NLKIFACE; ++n) EXPECT_EQ(lak().LKIFCOND(n), 0.0f) << n;
  EXPECT_TRUE(has_line(" FOR ALL NODE(S) ADJACENT TO LAKE:"));
}

// A lake through both layers reaches the grid bottom: the interface beneath
// names the bottom lake cell, leakance 0, conductance 0; the bottom is that
// of layer 2.
TEST_F(LakInput, LakeReachingTheGridBottom) {
  read(one_lake(kCentre, kCentre, 0.5));
  for (const int variant : {0, 1, 2}) {
    SCOPED_TRACE(variant);
    if (variant == 0) {
      bcf_module(1.0f, 1.0f);
      period(1);
    } else {
      lpf_module(1.0f, 1.0f, 1.0f);
      input("-1 -1 0\n");
      period(2, 0, variant == 1 ? 1 : 0, variant == 2 ? 1 : 0);
    }
    const Lak& l = lak();
    const int n = face(2, 2, 2, 6);
    ASSERT_NE(n, 0);
    EXPECT_EQ(l.LKBEDLEAK(n), 0.0f);
    EXPECT_EQ(l.LKIFCOND(n), 0.0f);
    EXPECT_FLOAT_EQ(l.LKBOTTOM(1), -10.0f);
    // side interfaces in both layers: 4 + 4, and the one beneath
    EXPECT_EQ(l.NLKIFACE, 9);
  }
}

// A cell beside one lake and under another gets both interfaces; a lake
// that does not reach layer 1 has no interface beneath it, bottom 999999
// and plan area 0.
TEST_F(LakInput, CellBesideAndUnderDifferentLakes) {
  read("2 0\n0.5\n1.0\n2.0\n1 0 0\n" + internal_int_array({1, 0, 0, 0, 0, 0, 0, 0, 0}, 3) +
       internal_int_array({0, 2, 0, 0, 0, 0, 0, 0, 0}, 3) + constant_array(0.5) + constant_array(0.25) +
       "0\n0 0 0 0\n0 0 0 0\n");
  bcf_module(1.0f, 1.0f);
  period(1);
  const Lak& l = lak();
  const int under = face(1, 1, 2, 6), beside = face(1, 1, 2, 2);
  ASSERT_TRUE(under && beside);
  EXPECT_EQ(l.LKIFACE(4, under), 1);
  EXPECT_FLOAT_EQ(l.LKBEDLEAK(under), 0.5f);  // the leakance of the lake cell above
  EXPECT_EQ(l.LKIFACE(4, beside), 2);
  EXPECT_FLOAT_EQ(l.LKBEDLEAK(beside), 0.25f);  // under a lake: its own layer's leakance
  // beside lake 2 in layer 2, not under a lake: the leakance of layer 1
  const int side2 = face(3, 1, 2, 1);
  ASSERT_NE(side2, 0);
  EXPECT_EQ(l.LKIFACE(4, side2), 2);
  EXPECT_FLOAT_EQ(l.LKBEDLEAK(side2), 0.5f);
  EXPECT_NE(face(2, 2, 2, 4), 0);
  EXPECT_NE(face(2, 1, 1, 1), 0);
  EXPECT_NE(face(1, 2, 1, 4), 0);
  EXPECT_EQ(l.NLKIFACE, 6);
  EXPECT_FLOAT_EQ(l.LKFOOTAREA(1), 50.0f);
  EXPECT_FLOAT_EQ(l.LKFOOTAREA(2), 0.0f);
  EXPECT_FLOAT_EQ(l.LKBOTTOM(1), 0.0f);
  EXPECT_FLOAT_EQ(l.LKBOTTOM(2), 999999.0f);
}

// ---- a grid of one cell -----------------------------------------------------------------

class LakOneCell : public LakInput {
 protected:
  LakOneCell() : LakInput(1, 1, 1) {}
};

// One cell gives an interface list of room 1 (half a cell rounds to 0), and
// a lake in it one interface beneath it, at the grid bottom.
TEST_F(LakOneCell, OneCellLakeHasItsInterface) {
  read("1 0\n0.5\n5.0\n1 0 0\nCONSTANT 1\nCONSTANT 0.3\n0\n0 0 0 0\n");
  EXPECT_GE(lak().MXLKND, 1);
  bcf_module(1.0f, 1.0f);
  period(1);
  const Lak& l = lak();
  ASSERT_EQ(l.NLKIFACE, 1);
  EXPECT_EQ(l.LKIFACE(5, 1), 6);
  EXPECT_EQ(l.LKIFCOND(1), 0.0f);
  EXPECT_FLOAT_EQ(l.LKBOTTOM(1), 0.0f);
  EXPECT_FLOAT_EQ(l.LKFOOTAREA(1), 50.0f);
}

// More interfaces than half the cells: the list grows with the configuration.
TEST_F(LakInput, ListGrowsPastHalfTheCells) {
  read(one_lake({1, 0, 1, 0, 0, 0, 1, 0, 1}, std::vector<int>(9, 0), 0.5));
  bcf_module(1.0f, 1.0f);
  period(1);
  const Lak& l = lak();
  EXPECT_EQ(l.NLKIFACE, 12);  // four beneath, two beside each corner
  EXPECT_GE(l.MXLKND, 12);
  EXPECT_EQ(face(2, 1, 1, 1), face(2, 1, 1, 1));
  EXPECT_NE(face(2, 1, 1, 1), 0);
  EXPECT_NE(face(2, 1, 1, 2), 0);
}

// ---- lake-stream links --------------------------------------------------------------------

class LakStreams : public LakInput {
 protected:
  // Three segments: 1 ends in lake 1, 2 draws water from lake 1 (ICALC
  // `icalc`, flow `flow`), 3 leaves lake 2 and ends in lake 1.
  void streams(int out1 = -1, int icalc = 1, float flow = 0.0f) {
    Sfr& s = segments(3);
    s.SFRSEGCODE.fill(1);
    s.SFRSEGOUT(1) = out1;
    s.SFRSEGLINK(1, 2) = -1;
    s.SFRSEGCODE(1, 2) = icalc;
    s.SFRSEGVAL(2, 2) = flow;
    s.SFRSEGLINK(1, 3) = -2;
    s.SFRSEGOUT(3) = -1;
  }
  void two_lakes() {
    read("2 0\n0.5\n1.0\n2.0\n1 0 0\n" + internal_int_array({1, 0, 2, 0, 0, 0, 0, 0, 0}, 3) + constant_array(0) +
             constant_array(0.5) + constant_array(0.5) + "0\n0 0 0 0\n0 0 0 0\n",
         1);
    bcf_module(1.0f, 1.0f);
  }
};

TEST_F(LakStreams, InflowingAndOutflowingSegmentsListed) {
  streams();
  two_lakes();
  period(1, 1, 0, 0, 1);
  const Lak& l = lak();
  EXPECT_EQ(l.LKNSEG(1, 1), 2);
  EXPECT_EQ(l.LKINSEG(1, 1), 1);
  EXPECT_EQ(l.LKINSEG(1, 2), 3);
  EXPECT_EQ(l.LKNSEG(2, 1), 1);
  EXPECT_EQ(l.LKOUTSEG(1, 1), 2);
  EXPECT_EQ(l.LKNSEG(1, 2), 0);
  EXPECT_EQ(l.LKNSEG(2, 2), 1);
  EXPECT_EQ(l.LKOUTSEG(2, 1), 3);
  EXPECT_EQ(l.MXLKINSEG, 2);
  EXPECT_EQ(l.MXLKOUTSEG, 1);
  EXPECT_TRUE(has_line("      LAKE     INFLOWING STREAM SEGMENT"));
  EXPECT_TRUE(has_line("         1                  1    3"));
  EXPECT_TRUE(has_line("         1                  2"));
  EXPECT_TRUE(has_line("         2                  3"));
  EXPECT_TRUE(has_line(" MAXIMUM NUMBER OF STREAMS INFLOWING TO A LAKE IS    2"));
  EXPECT_TRUE(has_line(" MAXIMUM NUMBER OF STREAMS OUTFLOWING FROM A LAKE IS    1"));
  EXPECT_FALSE(contains(listing(), "WARNING****"));
}

TEST_F(LakStreams, SpecifiedOutflowSegmentWithoutFlowIsWarned) {
  streams(-1, 0, 0.0f);
  two_lakes();
  period(1, 1, 0, 0, 1);
  EXPECT_TRUE(contains(listing(), " WARNING****  OUTFLOWING STREAM SEGMENT     2 FROM LAKE     1 HAS AN ICALC VALUE OF"
                                  "     0 AND FLOW INTO THE SEGMENT IS  0.0000E+00"))
      << listing();
}

// A segment that names a lake past NLAKES is rejected.
TEST_F(LakStreams, SegmentOfAMissingLakeStops) {
  streams(-3);
  two_lakes();
  const std::string lst = expect_stop([&] { period(1, 1, 0, 0, 1); });
  EXPECT_TRUE(contains(lst, "LAK: stream segment 1 ends in lake 3, but the lake file defines 2 lakes")) << lst;
}

// ---- per-period records ----------------------------------------------------------------

TEST_F(LakInput, ConnectedLakeSystems) {
  read("3 0\n0.5\n1\n2\n3\n1 0 0\n" + internal_int_array({1, 0, 2, 0, 0, 0, 3, 0, 0}, 3) + constant_array(0) +
       constant_array(0.5) + constant_array(0.5) +
       "3\n3 2 1 3\n4.5 6.25\n1 3\n\n0\n0 0 0 0\n0 0 0 0\n0 0 0 0\n");
  bcf_module(1.0f, 1.0f);
  period(1);
  const Lak& l = lak();
  // the third system of IC 0 ends the systems
  EXPECT_EQ(l.NLKSYS, 2);
  EXPECT_EQ(l.MXSUBLAKE, 3);
  EXPECT_EQ(l.LKSYSCOUNT(1), 3);
  EXPECT_EQ(l.LKSYSLAKE(1, 1), 2);
  EXPECT_EQ(l.LKSYSLAKE(1, 3), 3);
  EXPECT_FLOAT_EQ(l.LKSYSSILL(1, 2), 6.25f);
  EXPECT_EQ(l.LKSYSCOUNT(2), 1);
  EXPECT_TRUE(has_line(" READ DATA FOR    2 LAKE SYSTEMS"));
  EXPECT_TRUE(has_line("         3              6.25"));
  EXPECT_EQ(next_line(kIn), "<eof>");
}

// The fixed-column records of a period (the basic package without FREE).
TEST_F(LakInput, FixedFormPeriodRecords) {
  gbl().FREEFLAG = 0;
  read("         1         0\n       0.5\n    5.2500\n         1         0         1\n" +
       internal_int_array(kCentre, 3) + constant_array(0) + constant_array(0.5) + constant_array(0.5) +
       "    1\n    1    1\n\n    0.0010    0.0020    3.0000   -4.0000\n");
  bcf_module(1.0f, 1.0f);
  period(1);
  const Lak& l = lak();
  EXPECT_FLOAT_EQ(l.LKSTAGEIN(1), 5.25f);
  EXPECT_EQ(l.LKPRTFLAG, 1);
  EXPECT_EQ(l.NLKSYS, 1);
  EXPECT_EQ(l.LKSYSCOUNT(1), 1);
  EXPECT_DOUBLE_EQ(l.LKPRECIP(1), static_cast<double>(0.001f));
  EXPECT_DOUBLE_EQ(l.LKEVAP(1), static_cast<double>(0.002f));
  EXPECT_FLOAT_EQ(l.LKRUNOFF(1), 3.0f);
  EXPECT_FLOAT_EQ(l.LKWITHDRAW(1), -4.0f);
  EXPECT_TRUE(has_line("   1     1.000E-03 2.000E-03 3.000E+00 -4.000E+00 0.000E+00 3.000E+02"));
  EXPECT_EQ(next_line(kIn), "<eof>");
}

TEST_F(LakInput, TableFilesRead) {
  std::string tab;
  for (int r = 0; r < 151; ++r)
    tab += std::to_string(1.0 + r) + " " + std::to_string(100.0 * r) + " 100.0\n";
  open_input(50, "t1.txt", tab);
  read("TABLEINPUT\n1 0\n0.5\n3.5 50\n1 0 0\n" + internal_int_array(kCentre, 3) + constant_array(0) +
       constant_array(0.5) + constant_array(0.5) + "0\n0 0 0 0\n");
  bcf_module(1.0f, 1.0f);
  period(1);
  const Lak& l = lak();
  EXPECT_EQ(l.LKTABUNIT(1), 50);
  EXPECT_DOUBLE_EQ(l.LKTABSTAGE(151, 1), 151.0);
  EXPECT_DOUBLE_EQ(l.LKTABVOL(2, 1), 100.0);
  // the tables are not built from the grid: the stage column stays as read
  EXPECT_DOUBLE_EQ(l.LKTABSTAGE(1, 1), 1.0);
  EXPECT_FLOAT_EQ(l.LKVOL(1), 250.0f);
}

// Bad per-period input: each stops with its message.
struct BadPeriod {
  std::string what;
  std::string text;     // the lake file
  std::string table;    // the text of a table file on unit 50 ("" none)
  int flow = 1;         // 1 BCF6, 0 no flow-property package
  int sfr_unit = 0;
  std::string words;
};

TEST_F(LakInput, BadPeriodInputStops) {
  const std::string arrays = internal_int_array(kCentre, 3) + constant_array(0) + constant_array(0.5) +
                             constant_array(0.5);
  std::string short_tab, flat_tab, nan_tab;
  for (int r = 0; r < 150; ++r) short_tab += std::to_string(r) + " " + std::to_string(r) + " 1\n";
  for (int r = 0; r < 151; ++r) flat_tab += (r == 70 ? "69" : std::to_string(r)) + " " + std::to_string(r) + " 1\n";
  for (int r = 0; r < 151; ++r) nan_tab += std::to_string(r) + " " + (r == 3 ? "nan" : std::to_string(r)) + " 1\n";
  const BadPeriod cases[] = {
      {"lake number past NLAKES", "1 0\n0.5\n5\n1 0 0\n" + internal_int_array({0, 0, 0, 0, 2, 0, 0, 0, 0}, 3) +
                                      constant_array(0) + constant_array(0.5) + constant_array(0.5) + "0\n0 0 0 0\n",
       "", 1, 0,
       "in.txt:7: LAK: the lake number of cell (layer 1, row 2, column 2) must be 0 (no lake) to NLAKES (1), got 2"},
      {"negative lake number", "1 0\n0.5\n5\n1 0 0\n" + internal_int_array({0, 0, 0, 0, 0, 0, 0, 0, -1}, 3) +
                                   constant_array(0) + constant_array(0.5) + constant_array(0.5) + "0\n0 0 0 0\n",
       "", 1, 0, "(layer 1, row 3, column 3) must be 0 (no lake) to NLAKES (1), got -1"},
      {"negative leakance", "1 0\n0.5\n5\n1 0 0\n" + internal_int_array(kCentre, 3) + constant_array(0) +
                                constant_array(-0.5) + constant_array(0.5) + "0\n0 0 0 0\n",
       "", 1, 0, "LAK: a lakebed leakance must be a finite number, 0 or more, got -0.5"},
      {"no flow-property package", "1 0\n0.5\n5\n1 0 0\n" + arrays + "0\n0 0 0 0\n", "", 0, 0,
       " LAK Package requires BCF, LPF, UPW, or HUF"},
      {"too few cells for the lakes", "10 0\n0.5\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n-1 -1 0\n",
       "", 1, 1, " ***NLAKES too large for BUFF in Subroutine GWF2LAK7SFR7RPS***  STOP EXECUTION"},
      {"table file not open", "TABLEINPUT\n1 0\n0.5\n5 51\n", "", 1, 0,
       "LAK: the table file of lake 1 must be an open DATA file of the name file, got 51"},
      {"table file of 150 records", "TABLEINPUT\n1 0\n0.5\n5 50\n", short_tab, 1, 0,
       "LAK: the table file of lake 1 must hold 151 records of stage, volume and area, got 150 records"},
      {"table stages not increasing", "TABLEINPUT\n1 0\n0.5\n5 50\n", flat_tab, 1, 0,
       "t.txt:71: LAK: the stages of a table file must increase from record to record, got 69"},
      {"table value not a number", "TABLEINPUT\n1 0\n0.5\n5 50\n", nan_tab, 1, 0,
       "t.txt:4: cannot read a value as a real number"},
      {"more systems than lakes", "1 0\n0.5\n5\n1 0 0\n" + arrays + "2\n", "", 1, 0,
       "LAK: the number of connected lake systems must be at most NLAKES (1), got 2"},
      {"system lake past NLAKES", "1 0\n0.5\n5\n1 0 0\n" + arrays + "1\n1 4\n\n", "", 1, 0,
       "LAK: the lakes of a connected lake system must be 1 to NLAKES (1), got 4"},
      {"rate not a number", "1 0\n0.5\n5\n1 0 0\n" + arrays + "0\ninf 0 0 0\n", "", 1, 0,
       "in.txt:13: cannot read a value as a real number"},
      {"initial stage not a number", "1 0\n0.5\nnan\n", "", 1, 0, "in.txt:3: cannot read a value as a real number"},
  };
  for (const BadPeriod& c : cases) {
    SCOPED_TRACE(c.what);
    units().close(kList);
    open_listing(kList);
    units().close(50);
    if (!c.table.empty()) open_input(50, "t.txt", c.table);
    const std::string lst = expect_stop([&] {
      int in = kIn;
      input(c.text);
      if (c.sfr_unit > 0) segments(1);
      GWF2LAK7AR(in, c.sfr_unit, 1);
      bcf_module(1.0f, 1.0f);
      period(1, c.flow, 0, 0, c.sfr_unit);
    });
    EXPECT_NE(last_stop().status, 0);
    EXPECT_TRUE(contains(lst, c.words)) << lst;
    SFRDATA = GridModule<Sfr>{};
  }
}

// ---- seepage through one interface ------------------------------------------------------

// The seepage of one interface against the hand values of its cases: cell
// (2, 2, 2) beneath the lake (lakebed bottom 0, plan area 300) and cell
// (1, 2, 1) beside it (bottom 0, top 10), conductance 1.
struct SeepCase {
  std::string what;
  int dir;             // 0 beneath, 1 beside
  double s0, s, h;     // start-of-step and current stage, head
  double theta = 1.0, depth = 0.0;
  int ibound = 1, thkvar = 0, pass = 0;
  double avail = 0.0;
  double q, cond;      // expected seepage and conductance in effect
  int fixed = 0;
  double avail_after = 0.0;
  double h_after = 0.0;
};

TEST_F(LakInput, SeepageOfOneInterface) {
  read(one_lake(kCentre, std::vector<int>(9, 0), 0.1));
  bcf_module(1.0f, 1.0f);
  period(1);
  const SeepCase cases[] = {
      {"head below the lakebed: free drainage", 0, 2, 2, -3, 1, 0, 1, 0, 0, 0, 2.0, 1.0, 1},
      {"head further below: the same drainage", 0, 2, 2, -8, 1, 0, 1, 0, 0, 0, 2.0, 1.0, 1},
      {"stage at the lakebed, head above it: into the lake", 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, -1.0, 1.0},
      {"stage and head at or below the lakebed: none", 0, -1, -1, -2, 1, 0, 1, 0, 0, 0, 0.0, 1.0, 1},
      {"depth 1, stage 0.25 above the bottom: a quarter", 0, 0.25, 0.25, -3, 1, 1, 1, 0, 0, 0, 0.0625, 0.25, 1},
      {"stage below the head: scaled by the head's height", 0, 0.5, 0.5, 0.8, 1, 1, 1, 0, 0, 0, -0.24, 0.8},
      {"half weighted in time", 0, 3, 1, 0, 0.5, 0, 1, 0, 0, 0, 2.0, 1.0},
      {"beside, inactive cell: nothing", 1, 4, 4, 2, 1, 0, 0, 0, 0, 0, 0.0, 1.0, 0, 0, 2},
      {"beside, convertible, head at the bottom: no thickness", 1, 4, 4, 0, 1, 0, 1, 1, 0, 0, 0.0, 0.0},
      {"beside, fixed thickness, head below: raised to the bottom", 1, 4, 4, -2, 1, 0, 1, 0, 0, 0, 40.0, 10.0, 0, 0,
       0},
      {"beside, convertible, half saturated", 1, 4, 4, 5, 1, 0, 1, 1, 0, 0, -5.0, 5.0, 0, 0, 5},
      {"outflow above what is available: cut, fixed", 0, 2, 2, 1, 1, 0, 1, 0, 2, 0.4, 0.4, 1.0, 1, 0.0, 1},
      {"outflow below what is available: charged", 0, 2, 2, 1, 1, 0, 1, 0, 2, 3.0, 1.0, 1.0, 0, 2.0, 1},
      {"inflow adds to what is available", 0, 2, 2, 3, 1, 0, 1, 0, 1, 0.5, -1.0, 1.0, 0, 1.5, 3},
  };
  Lak& l = lak();
  ModelGlobal& g = gbl();
  for (const SeepCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int j = c.dir == 0 ? 2 : 1, k = c.dir == 0 ? 2 : 1;
    l.LKSTAGE0(1) = c.s0;
    l.LKSTAGE(1) = c.s;
    l.LKSURFDEPTH = static_cast<float>(c.depth);
    l.LKAVAIL(1) = l.LKAVAILD(1) = c.avail;
    l.LKTOTCOND(1) = 0.0f;
    g.IBOUND(j, 2, k) = c.ibound;
    g.LAYTHKVAR(1) = c.thkvar;
    SeepPlace p;
    p.j = j, p.i = 2, p.k = k, p.dir = c.dir, p.lake = 1, p.pass = c.pass, p.theta = c.theta;
    p.area = 300.0, p.lakebot = 0.0, p.cellbot = 0.0;
    Seep e;
    e.cond = 1.0;
    e.h = c.h;
    SGWF2LAK7SEEP(l, p, e, nullptr);
    EXPECT_NEAR(e.q, c.q, 1e-12);
    EXPECT_NEAR(e.cond, c.cond, 1e-12);
    EXPECT_EQ(e.fixed, c.fixed);
    if (c.pass != 0) {
      EXPECT_NEAR(l.LKAVAIL(1), c.avail_after, 1e-12);
    }
    if (c.dir == 1) {
      EXPECT_NEAR(e.h, c.h_after == 0.0 && c.h > 0.0 ? c.h : c.h_after, 1e-12);
      EXPECT_NEAR(l.LKTOTCOND(1), c.ibound > 0 ? c.cond : 0.0, 1e-6);
    }
    g.IBOUND(j, 2, k) = 1;
    g.LAYTHKVAR(1) = 0;
  }
  // A later interface of a lake with nothing left gets no outflow.
  l.LKAVAIL(1) = 0.0;
  SeepPlace p;
  p.j = 2, p.i = 2, p.k = 2, p.dir = 0, p.lake = 1, p.pass = 2, p.area = 300.0;
  Seep e;
  e.cond = 1.0;
  e.h = 1.0;
  l.LKSTAGE0(1) = l.LKSTAGE(1) = 2.0;
  l.LKSURFDEPTH = 0.0f;
  SGWF2LAK7SEEP(l, p, e, nullptr);
  EXPECT_EQ(e.q, 0.0);
  EXPECT_EQ(e.fixed, 1);
}

// Beneath a lake over the unsaturated zone the seepage is handed to it,
// limited by the saturated vertical conductivity, and the cell sees a finite
// conductance also with the stage at the lakebed bottom.
TEST_F(LakInput, SeepageHandedToTheUnsaturatedZone) {
  read(one_lake(kCentre, std::vector<int>(9, 0), 0.1));
  bcf_module(1.0f, 1.0f);
  period(1);
  Lak& l = lak();
  std::vector<int> bound(9, 1);
  std::vector<float> vks(9, 0.001f), inf(9, 0.0f);
  LakeUzf u{bound, vks, inf};
  // a negative surface depth is what lets the unsaturated zone take it
  l.LKSURFDEPTH = -1.0f;
  struct Case {
    double s, quz, cond, infilt;
  } const cases[] = {{2.0, 0.3, 0.15, 0.001}, {0.0, 0.0, 0.0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    l.LKSTAGE0(1) = l.LKSTAGE(1) = c.s;
    SeepPlace p;
    p.j = 2, p.i = 2, p.k = 2, p.dir = 0, p.lake = 1, p.pass = 0, p.area = 300.0;
    Seep e;
    e.cond = 1.0;
    e.h = -3.0;
    SGWF2LAK7SEEP(l, p, e, &u);
    EXPECT_EQ(e.q, 0.0);
    EXPECT_NEAR(e.quz, c.quz, 1e-7);
    EXPECT_TRUE(std::isfinite(e.cond));
    EXPECT_NEAR(e.cond, c.cond, 1e-7);
    EXPECT_NEAR(inf[4], c.infilt, 1e-9);
  }
}

// ---- whole runs -------------------------------------------------------------------------

// A lake over two cells of a 3 x 3 grid of two layers: the run reads the
// lakes, writes the tables and conductances, and runs to its end (its
// precipitation equal to its evaporation, as the closed aquifer can neither
// feed nor take a net seepage in steady state).
void lake_model(test::TestModel& m) {
  m.grid = {2, 3, 3, 10.0, 10.0, 10.0, {0.0, -10.0}};
  m.ibound.assign(18, 1);
  m.strt.assign(18, 5.0);
  m.packages = {{"LAK", "# one lake\n1 0\n0.5 0 0.01\n6.0 0.0 20.0\n1 0 0\n" +
                            internal_int_array({0, 0, 0, 0, 1, 1, 0, 0, 0}, 3) + constant_array(0) +
                            constant_array(0.1) + constant_array(0.1) + "0\n0.002 0.002 0 0\n"}};
}

TEST(LakRun, ReadsTheLakesAndRuns) {
  test::TestModel m;
  lake_model(m);
  const auto r = m.run();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, "NUMBER OF LAKE-AQUIFER CELL INTERFACES =     7")) << lst;
  EXPECT_TRUE(contains(lst, "INTERFACE CONDUCTANCES BETWEEN LAKE AND AQUIFER CELLS"));
  EXPECT_TRUE(contains(lst, "   1     2.000E-03 2.000E-03 0.000E+00  0.000E+00 0.000E+00 2.000E+02")) << lst;
}

// A lake file of no lakes turns the package off and the run goes on.
TEST(LakRun, NoLakesRunsToTheEnd) {
  test::TestModel m;
  lake_model(m);
  m.packages = {{"LAK", "# none\n0 0\n0.5 0 0.01\n"}};
  const auto r = m.run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(m.listing(), "NUMBER OF LAKES=0,  SO LAKE PACKAGE IS BEING TURNED OFF"));
}

// Under the hydrogeologic-unit package the conductances are the lakebed's
// alone, with the package's notes after the table.
TEST(LakRun, UnderHufTheLakebedAlone) {
  test::TestModel m;
  m.grid = {2, 3, 3, 10.0, 10.0, 0.0, {-10.0, -20.0}};
  m.ibound.assign(18, 1);
  m.strt.assign(18, -5.0);
  m.flow_type = "HUF2";
  m.bcf = "40 -1e30 2 1 0 0\n0 0\n0 0\nU1\n" + constant_array(0.0) + constant_array(10.0) + "U2\n" +
          constant_array(-10.0) + constant_array(10.0) + "ALL 1.0 1\nK1 HK 1.0 2\nU1 NONE ALL\nU2 NONE ALL\n";
  m.packages = {{"LAK", "1 0\n0.5 0 0.01\n-5.0 -10.0 0.0\n1 0 0\n" + internal_int_array(kCentre, 3) +
                            constant_array(0) + constant_array(0.1) + constant_array(0.1) + "0\n0 0 0 0\n"}};
  const auto r = m.run();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, "   2  2  2  1  6    1.00E+01  1.00E+01  1.00E-01  1.00E+01            1.000E+01")) << lst;
  EXPECT_TRUE(contains(lst, "   1  2  1  1  2    1.00E+01  1.00E+01  1.00E-01  1.00E+00            1.000E+00"));
  EXPECT_TRUE(contains(lst, "COMBINED LAKE/AQUIFER CONDUCTANCES BASED SOLELY ON LAKEBED LEAKANCE SPECIFICATION"));
}

}  // namespace
}  // namespace pel
