// The seawater-interface package: its input (densities, zeta snapping,
// source zones, solver records, every stop of the reader), the advance of
// the surfaces at the start of a step, and the release of the module.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "basic/global.h"
#include "flow/huf.h"
#include "flow/lpf.h"
#include "support/inproc.h"
#include "support/model.h"
#include "support/pkgfixture.h"
#include "support/run.h"
#include "support/stops.h"
#include "swi/vov2.h"
#include "swi/vov2_detail.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {
namespace {

using test::contains;
using test::internal_array;
using test::internal_int_array;

// The VOV2 file of a model with one zeta surface, stratified densities 0 and
// 0.025, the DE4 solve, every cell's surface at `zeta`, SSZ 0.2, ISOURCE 0.
struct Vov2Text {
  std::string ds1 = "1 1 0 0 0 0\n";
  std::string ds2 = "1 999 2\n";
  std::string ds3 = "0.2 0.2 0.1 0.1\n";
  std::string ds3b;
  std::string ds4 = "CONSTANT 0.0\n";  // replaced below for two values
  std::string zeta = "CONSTANT -5.0\n";
  std::string ssz = "CONSTANT 0.2\n";
  std::string isource = "CONSTANT 0\n";
  std::string obs;
  std::string zeta2;  // layer 2's, when not the same
  int nlay = 1;
  Vov2Text() { ds4 = internal_array({0.0, 0.025}, 2); }
  std::string text() const {
    std::string s = ds1 + ds2 + ds3 + ds3b + ds4;
    for (int k = 0; k < nlay; ++k) s += k == 1 && !zeta2.empty() ? zeta2 : zeta;
    for (int k = 0; k < nlay; ++k) s += ssz;
    for (int k = 0; k < nlay; ++k) s += isource;
    return s + obs;
  }
};

// ---- in-process: a grid of 3 x 2 cells and one or two layers of LPF ----------

class Vov2Input : public test::PackageTest {
 protected:
  Vov2Input() : PackageTest(3, 2, 2) {}
  void SetUp() override {
    PackageTest::SetUp();
    ModelGlobal& g = gbl();
    g.NSTEPS = Array<int>::make(g.NPER);
    g.NSTEPS.fill(4);
    g.SSFLAG = Array<int>::make(g.NPER);
    g.SSFLAG.fill(1);
    g.DELR = Array<float>::make(g.NCOL);
    g.DELC = Array<float>::make(g.NROW);
    g.DELR.fill(10.0f);
    g.DELC.fill(20.0f);
    LpfData& l = LPFDATA.create();
    l.LAYTYP = Array<int>::make(g.NLAY);
    l.LAYTYP(1) = 1;  // convertible
    l.LAYTYP(2) = 0;  // confined
  }
  void TearDown() override {
    VOV2DATA = GridModule<Vov2>{};
    LPFDATA = GridModule<LpfData>{};
    PackageTest::TearDown();
  }
  void read(Vov2Text t) {
    t.nlay = 2;
    if (!units().is_open(kList)) open_listing(kList);
    input(t.text());
    GWF2VOV2AR(kIn, 0, 1, 0, 0, 1);
  }
  // A fresh listing each time: the stop closes every unit.
  std::string read_stops(Vov2Text t) {
    t.nlay = 2;
    open_listing(kList);
    input(t.text());
    return expect_stop([] { GWF2VOV2AR(kIn, 0, 1, 0, 0, 1); });
  }
  float zeta(int j, int i, int k, int n) const { return vov2().ZETA(gbl().shape().at(j, i, k), n); }
  // One time step of the package under solver record `solver` on sloping
  // surfaces and heads: advance, formulate, then the move of the surfaces.
  void one_step(const std::string& solver) {
    Vov2Text t;
    t.ds2 = solver;
    t.zeta = internal_array({4, 4.5, 5, 5.5, 6, 3}, 3);
    t.zeta2 = internal_array({-4, -4.5, -5, -5.5, -6, -3}, 3);
    read(t);
    ModelGlobal& g = gbl();
    g.CONDROW.fill(10.0f);
    g.CONDCOL.fill(5.0f);
    g.CONDLAY.fill(1.0f);
    g.DIAGCOEF.fill(0.0);
    g.RHSTERM.fill(0.0);
    for (int k = 1; k <= 2; ++k)
      for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 3; ++j) g.HNEW(j, i, k) = 9.0 - 0.2 * j - 0.1 * i - 0.05 * k;
    GWF2VOV2AD(1, 1, 1);
    GWF2VOV2FORM(1, 1, 1, 1);
    GWF2VOV2BUD(1, 1, 1);
  }
};

TEST_F(Vov2Input, VariableDensitiesGiveZoneDensitiesTheirVariationAndSteps) {
  Vov2Text t;
  t.ds1 = "1 0 0 0 0 0\n";
  t.ds4 = internal_array({0.0, 0.025, 0.025}, 3);
  read(t);
  const Vov2& d = vov2();
  ASSERT_EQ(d.NZONES, 2);
  const float want_zone[] = {0.0125f, 0.025f}, want_var[] = {0.025f / 6.0f, 0.0f}, want_diff[] = {0.0125f, 0.0125f};
  for (int z = 1; z <= 2; ++z) {
    EXPECT_NEAR(d.nuzone(z), want_zone[z - 1], 1e-8) << "zone " << z;
    EXPECT_NEAR(d.nuvar(z), want_var[z - 1], 1e-9) << "zone " << z;
    EXPECT_NEAR(d.nudiff(z), want_diff[z - 1], 1e-8) << "zone " << z;
  }
}

TEST_F(Vov2Input, AKeywordEndingInColumn200IsReadWhole) {
  // Dataset 1 of 200 columns, its keyword's last letter in column 200.
  Vov2Text t;
  std::string line = "1 1 0 0 0 0";
  line.append(200 - line.size() - 7, ' ');
  t.ds1 = line + "FSSSOPT\n";
  read(t);
  EXPECT_EQ(vov2().FSSSOPT, 1);
  EXPECT_EQ(listing().find("UNRECOGNIZED KEYWORD"), std::string::npos) << listing();
}

TEST_F(Vov2Input, ZetaValuesAreKeptWithinTheirCells) {
  // Layer 1 spans 10 .. 0, layer 2 0 .. -10; cells of layer 1, by column and row.
  struct Case {
    float read, want;
  } cases[] = {
      {0.0f, 0.0f},       // at the bottom: stays
      {0.0009f, 0.0f},    // less than 0.001 above the bottom
      {-3.0f, 0.0f},      // below the bottom
      {0.0011f, 0.0011f}, // more than 0.001 above: stays
      {9.9995f, 10.0f},   // within 0.001 of the top
      {12.0f, 10.0f},     // above the top
  };
  std::vector<double> values;
  for (const Case& c : cases) values.push_back(c.read);
  Vov2Text t;
  t.zeta = internal_array(values, 3);
  read(t);
  for (int n = 0; n < 6; ++n) {
    const int j = n % 3 + 1, i = n / 3 + 1;
    EXPECT_FLOAT_EQ(zeta(j, i, 1, 2), cases[n].want) << "read " << cases[n].read;
  }
}

TEST_F(Vov2Input, DampingOfTheZetaSolveAndTheDe4Storage) {
  Vov2Text t;
  t.ds2 = "2 1 1\n";
  const std::string rec = "10 20 1 1.0E-4 1.0E-3 1.0 1 ";
  t.ds2 += rec + "-0.5 0.9\n";
  read(t);
  EXPECT_FLOAT_EQ(vov2().ZPCGCTRL.ctl.DAMPPCG, 0.5f);
  EXPECT_FLOAT_EQ(vov2().ZPCGCTRL.ctl.DAMPPCGT, 0.9f);
  EXPECT_EQ(vov2().ZPCGCTRL.ctl.IHCOFADD, 1);
  EXPECT_EQ(vov2().ZPCGCTRL.MXITER, 10);

  t.ds2 = "2 1 1\n" + rec + "0.7\n";
  read(t);
  EXPECT_FLOAT_EQ(vov2().ZPCGCTRL.ctl.DAMPPCG, 0.7f);
  EXPECT_FLOAT_EQ(vov2().ZPCGCTRL.ctl.DAMPPCGT, 0.7f);

  // DE4 on the one-layer system of 3 x 2 cells: 3 upper and 3 lower
  // equations, any pattern of active cells fits.
  read(Vov2Text{});
  const Vov2De4Ctrl& dc = vov2().ZDE4CTRL;
  EXPECT_EQ(dc.ctl.MXUP + dc.ctl.MXLOW, 6);
  EXPECT_GE(dc.ctl.MXUP, 3);
  EXPECT_GE(dc.ctl.MXBW, 3);
}

TEST_F(Vov2Input, SourceZonesWithinTheZoneCountAreAcceptedAndOthersListed) {
  Vov2Text t;
  t.isource = internal_int_array({2, -2, 0, 1, -1, 2}, 3);
  read(t);
  EXPECT_EQ(vov2().ISOURCE[1], -2);

  t.isource = internal_int_array({3, 0, 0, 0, -3, 0}, 3);
  const std::string lst = read_stops(t);
  // Both layers read the same array: four cells are listed.
  EXPECT_EQ(test::count_lines(lst, " Invalid ISOURCE value (   3) at cell (layer,row,col)   1,   1,   1"), 1) << lst;
  EXPECT_EQ(test::count_lines(lst, " Invalid ISOURCE value (  -3) at cell (layer,row,col)   2,   2,   2"), 1) << lst;
  EXPECT_TRUE(test::has_line(lst, "MAXIMUM ISOURCE VALUE +/-    2")) << lst;
  EXPECT_EQ(last_stop().message, "INVALID ISOURCE VALUES SPECIFIED");
}

TEST_F(Vov2Input, AdvancePutsTheWaterTableInConvertibleLayersAndCopiesTheSurfaces) {
  // Layer 1 (convertible, 10 .. 0) and layer 2 (confined, 0 .. -10), the
  // surface at 5 in layer 1 and -5 in layer 2.
  Vov2Text t;
  t.zeta = "CONSTANT 5.0\n";
  read(t);
  Vov2& d = vov2();
  const Shape s = gbl().shape();
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) d.ZETA(s.at(j, i, 2), 2) = -5.0f;
  ModelGlobal& g = gbl();
  g.HNEW(1, 1, 1) = 7.0;   // between the surface and the top: surface 1 at the head
  g.HNEW(2, 1, 1) = 3.0;   // below the surface: both at the head
  g.HNEW(3, 1, 1) = 12.0;  // above the top
  g.HNEW(1, 2, 1) = -2.0;  // below the bottom
  g.HNEW(2, 2, 1) = 3.0;
  g.IBOUND(2, 2, 1) = 0;   // inactive: neither moved nor copied
  g.HNEW(1, 1, 2) = -8.0;  // confined: surface 1 stays at the top
  GWF2VOV2AD(1, 1, 1);
  struct Want {
    int j, i, k;
    float s1, s2;
  } wants[] = {{1, 1, 1, 7.0f, 5.0f}, {2, 1, 1, 3.0f, 3.0f}, {3, 1, 1, 10.0f, 5.0f},
               {1, 2, 1, 0.0f, 0.0f}, {2, 2, 1, 10.0f, 5.0f}, {1, 1, 2, 0.0f, -5.0f}};
  for (const Want& w : wants) {
    const std::size_t c = s.at(w.j, w.i, w.k);
    EXPECT_FLOAT_EQ(d.ZETA(c, 1), w.s1) << w.j << "," << w.i << "," << w.k;
    EXPECT_FLOAT_EQ(d.ZETA(c, 2), w.s2) << w.j << "," << w.i << "," << w.k;
    EXPECT_FLOAT_EQ(d.ZETA(c, 3), w.k == 1 ? 0.0f : -10.0f);
    EXPECT_FLOAT_EQ(d.ZETAOLD(c, 3), d.ZETA(c, 3));
    if (w.j == 2 && w.i == 2) {
      EXPECT_FLOAT_EQ(d.ZETAOLD(c, 2), 0.0f) << "inactive cell copied";
    } else {
      EXPECT_FLOAT_EQ(d.ZETAOLD(c, 2), w.s2);
      EXPECT_FLOAT_EQ(d.ZETASUBOLD(c, 2), w.s2);
      EXPECT_FLOAT_EQ(d.ZETAOLD(c, 1), w.s1);
    }
  }
  // A later step: the head falls in layer 1, the confined top stays.
  g.HNEW(1, 1, 1) = 4.0;
  g.HNEW(1, 1, 2) = -9.0;
  GWF2VOV2AD(2, 1, 1);
  EXPECT_FLOAT_EQ(zeta(1, 1, 1, 1), 4.0f);
  EXPECT_FLOAT_EQ(zeta(1, 1, 1, 2), 4.0f);
  EXPECT_FLOAT_EQ(d.ZETAOLD(s.at(1, 1, 1), 2), 4.0f);
  EXPECT_FLOAT_EQ(zeta(1, 1, 2, 1), 0.0f);
}

TEST_F(Vov2Input, NegativeCellThicknessIsListedAndStopsAtTheFirstStep) {
  read(Vov2Text{});
  ModelGlobal& g = gbl();
  g.BOTELEV(2, 1, 1) = 10.1f;  // bottom of layer 1 above its top of 10
  g.BOTELEV(3, 1, 1) = 10.0f;  // equal: accepted
  const std::string lst = expect_stop([] { GWF2VOV2AD(1, 1, 1); });
  EXPECT_TRUE(test::has_line(lst, " Negative cell thickness at (layer,row,col)   1,   1,   2")) << lst;
  EXPECT_EQ(test::count_lines(lst, " Negative cell thickness at (layer,row,col)   1,   1,   3"), 0) << lst;
  EXPECT_TRUE(contains(lst, " Top elevation, bottom elevation:")) << lst;
  EXPECT_EQ(last_stop().message, "ERROR SWI: NEGATIVE CELL THICKNESSES");
}

TEST_F(Vov2Input, TeardownReleasesTheModuleAndLeavesTheFlowPackage) {
  read(Vov2Text{});
  ASSERT_TRUE(VOV2DATA.saved(1));
  GWF2VOV2DEALLOC(1);
  EXPECT_FALSE(VOV2DATA.saved(1));
  EXPECT_FALSE(VOV2DATA.active());
  EXPECT_EQ(LPFDATA.get().LAYTYP(1), 1);
}

// Every stop of the reader: the message as it stands (listing and screen),
// exit status 1.
TEST_F(Vov2Input, EveryBadInputStopsWithItsMessage) {
  struct Case {
    const char* name;
    std::string Vov2Text::*field;
    std::string value;
    std::string text;  // in the listing
    std::string screen;
  } cases[] = {
      {"no surface", &Vov2Text::ds1, "0 1 0 0 0 0\n", "THE TOTAL NUMBER OF SURFACES LESS THAN 1",
       "VOV2 ERROR: NUMBER OF SURFACES LESS THAN 1"},
      {"ISTRAT 2", &Vov2Text::ds1, "1 2 0 0 0 0\n", "ISTRAT must be 0", ""},
      {"NSRF 99", &Vov2Text::ds1, "99 1 0 0 0 0\n", "NSRF, the number of zeta surfaces, must be at most 98", ""},
      {"NSOLVER 3", &Vov2Text::ds2, "3 1 1\n", "ERROR SPECIFYING NSOLVER - VALID VALUES ARE",
       "VOV2 ERROR: INVALID NSOLVER SPECIFIED"},
      {"ALPHA 1.01", &Vov2Text::ds3, "0.2 0.2 1.01 0.1\n", "MUST BE GREATER THAN 0.0 AND LESS THAN OR EQUAL TO 1.0",
       "VOV2 ERROR: ALPHA OUT OF BOUNDS (0.0,1.0]"},
      {"BETA missing", &Vov2Text::ds3, "0.2 0.2 0.5\n", "VOV2 ERROR: BETA (  0.00    )",
       "VOV2 ERROR: BETA OUT OF BOUNDS (0.0,1.0]"},
      {"ALPHA negative", &Vov2Text::ds3, "0.2 0.2 -0.1 0.5\n", "VOV2 ERROR: ALPHA",
       "VOV2 ERROR: ALPHA OUT OF BOUNDS (0.0,1.0]"},
      {"BETA a word", &Vov2Text::ds3, "0.2 0.2 0.5 half\n", "half", ""},
      {"SSZ 0", &Vov2Text::ssz, "CONSTANT 0.0\n", "SSZ must be a number greater than 0", ""},
      {"blank line", &Vov2Text::ds2, "\n1 1 1\n", "VOV2 dataset 2A expected, got a blank line", ""},
      {"long line", &Vov2Text::ds3, "0.2 0.2 0.1 0.1" + std::string(190, ' ') + "x\n",
       "VOV2 lines must be at most 200 characters long", ""},
      {"zeta not finite", &Vov2Text::zeta, "CONSTANT NaN\n", "CONSTANT NaN", ""},
      {"file ends", &Vov2Text::isource, "", "COULD NOT READ FROM UNIT Iu", "COULD NOT READ FROM UNIT Iu"},
      {"observation outside", &Vov2Text::obs, "A 1 1 4\n",
       " OBSERVATION     1 COLUMN     4 NOT BETWEEN     1 AND     3", "VOV2 ERROR: INVALID OBSERVATION LOCATIONS"},
      {"zeta unit of the most negative integer", &Vov2Text::ds1, "1 1 0 -2147483648 0 0\n",
       "VOV2 zeta output unit (ISWIZT): no unit has that number, got -2147483648", ""},
      {"observation unit of the most negative integer", &Vov2Text::ds1, "1 1 0 0 0 -2147483648\n",
       "VOV2 observation output unit (ISWIOBS): no unit has that number, got -2147483648", ""},
      {"PCG MXITER 0", &Vov2Text::ds2, "2 1 1\n0 20 1 1.0E-4 1.0E-3 1.0 1 1.0\n", "MXITER", ""},
  };
  for (const Case& c : cases) {
    Vov2Text t;
    t.*c.field = c.value;
    if (c.field == &Vov2Text::obs) t.ds1 = "1 1 1 0 0 0\n";
    const std::string lst = read_stops(t);
    EXPECT_EQ(last_stop().status, kExitInputError) << c.name;
    EXPECT_TRUE(contains(lst, c.text)) << c.name << "\n" << lst;
    if (!c.screen.empty()) {
      EXPECT_EQ(last_stop().message, c.screen) << c.name;
    }
    VOV2DATA = GridModule<Vov2>{};
  }
}

TEST_F(Vov2Input, AlphaOfZeroOrNoNumberGivesBothFractionsTheirDefault) {
  // ALPHA missing, 0 or not a number: ALPHA and BETA 0.1, and BETA is not
  // read; any other ALPHA: BETA follows.
  struct Case {
    const char* line;
    float alpha, beta;
  } cases[] = {{"0.2 0.2\n", 0.1f, 0.1f},       {"0.2 0.2 0\n", 0.1f, 0.1f},
               {"0.2 0.2 0 0.7\n", 0.1f, 0.1f}, {"0.2 0.2 none 0.7\n", 0.1f, 0.1f},
               {"0.2 0.2 0.5 0.7\n", 0.5f, 0.7f}, {"0.2 0.2 1.0 1.0\n", 1.0f, 1.0f}};
  for (const Case& c : cases) {
    Vov2Text t;
    t.ds3 = c.line;
    read(t);
    EXPECT_EQ(vov2().ALPHA, c.alpha) << c.line;
    EXPECT_EQ(vov2().BETA, c.beta) << c.line;
    VOV2DATA = GridModule<Vov2>{};
  }
}

TEST_F(Vov2Input, FlowPackagesVov2CannotWorkWith) {
  Vov2Text two;
  two.nlay = 2;
  input(two.text());
  expect_stop([] { GWF2VOV2AR(kIn, 0, 0, 0, 0, 1); });
  EXPECT_EQ(last_stop().message, "FLOW PACKAGE SPECIFIED INCONSISTENT WITH VOV2");
  VOV2DATA = GridModule<Vov2>{};
  HufData& h = HUFDATA.create();
  h.LTHUF = Array<int>::make(2);
  h.LTHUF(1) = 0;
  h.LTHUF(2) = 1;
  Vov2Text t;
  t.nlay = 2;
  open_listing(kList);
  input(t.text());
  const std::string lst = expect_stop([] { GWF2VOV2AR(kIn, 0, 0, 1, 0, 1); });
  EXPECT_TRUE(test::has_line(lst, "CONVERTIBLE HUF LAYER INCONSISTENT WITH VOV2")) << lst;
  EXPECT_EQ(last_stop().message, "CONVERTIBLE HUF LAYER INCONSISTENT WITH VOV2");
  HUFDATA = GridModule<HufData>{};
}

TEST_F(Vov2Input, AdaptiveBoundsAreChecked) {
  struct Case {
    const char* ds3b;
    const char* screen;
  } cases[] = {
      {"2 3 0.5\n", "VOV2 ERROR: NADPTMN EXCEEDS NADPTMX"},
      {"x 1 0.5\n", "VOV2 ERROR: NADPTMN EXCEEDS NADPTMX"},  // a word read as 0
      {"4 2 0.0\n", "VOV2 ERROR: ADPTFCT MUST BE > ZERO"},
  };
  for (const Case& c : cases) {
    Vov2Text t;
    t.ds1 = "1 1 0 0 0 0 ADAPTIVE\n";
    t.ds3b = c.ds3b;
    read_stops(t);
    EXPECT_EQ(last_stop().message, c.screen) << c.ds3b;
    VOV2DATA = GridModule<Vov2>{};
  }
  // NADPTMX 1 reads dataset 3B but adapts nothing.
  Vov2Text t;
  t.ds1 = "1 1 0 0 0 0 FSSSOPT ADAPTIVE BOGUS\n";
  t.ds3b = "1 1 0.5\n";
  read(t);
  EXPECT_EQ(vov2().ADPTFLAG, 0);
  EXPECT_EQ(vov2().FSSSOPT, 1);
  EXPECT_EQ(vov2().ADPTNSUB.size(), 1u);
  EXPECT_TRUE(has_line(" UNRECOGNIZED KEYWORD: BOGUS"));
}

TEST_F(Vov2Input, CommentsArePassedOverBeforeEveryDataset) {
  Vov2Text t;
  t.ds1 = "# a comment\n  ! another\n// and one more\n" + t.ds1;
  t.ds2 = "#x\n" + t.ds2;
  t.zeta = "  # zeta\n" + t.zeta;
  read(t);
  EXPECT_EQ(vov2().NSOLVER, 1);
  EXPECT_FLOAT_EQ(zeta(1, 1, 2, 2), -5.0f);
}

// The last system the zeta solve handed to its solver (layer 2, surface 2),
// solved again densely: the cells with an equation couple through ZSOLVCR
// and ZSOLVCC; the others enter with their fixed values.
void expect_dense_solution(const Vov2& d, int ncol, int nrow) {
  const int n = ncol * nrow;
  std::vector<int> eq(static_cast<std::size_t>(n), -1);
  int m = 0;
  for (int p = 0; p < n; ++p)
    if (d.ZSOLVIBND[p] > 0) eq[p] = m++;
  ASSERT_GT(m, 0);
  std::vector<double> a(static_cast<std::size_t>(m * m), 0.0), b(static_cast<std::size_t>(m), 0.0);
  const std::vector<double> x = d.ZSOLVEX;
  const auto rhs = d.RHSZETA.plane(2);
  for (int p = 0; p < n; ++p) {
    if (eq[p] < 0) continue;
    const int r = eq[p], j = p % ncol, i = p / ncol;
    double diag = d.ZSOLVHCOF[p];
    double br = rhs[p];
    const auto link = [&](int q, double c) {
      diag -= c;
      if (eq[q] >= 0)
        a[r * m + eq[q]] += c;
      else
        br -= c * x[q];
    };
    if (j > 0) link(p - 1, d.ZSOLVCR[p - 1]);
    if (j < ncol - 1) link(p + 1, d.ZSOLVCR[p]);
    if (i > 0) link(p - ncol, d.ZSOLVCC[p - ncol]);
    if (i < nrow - 1) link(p + ncol, d.ZSOLVCC[p]);
    a[r * m + r] += diag;
    b[r] = br;
  }
  // Gaussian elimination with partial pivoting.
  for (int c = 0; c < m; ++c) {
    int piv = c;
    for (int r = c + 1; r < m; ++r)
      if (std::fabs(a[r * m + c]) > std::fabs(a[piv * m + c])) piv = r;
    for (int k = 0; k < m; ++k) std::swap(a[c * m + k], a[piv * m + k]);
    std::swap(b[c], b[piv]);
    for (int r = c + 1; r < m; ++r) {
      const double f = a[r * m + c] / a[c * m + c];
      for (int k = c; k < m; ++k) a[r * m + k] -= f * a[c * m + k];
      b[r] -= f * b[c];
    }
  }
  std::vector<double> y(static_cast<std::size_t>(m));
  for (int r = m - 1; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < m; ++k) s -= a[r * m + k] * y[k];
    y[r] = s / a[r * m + r];
  }
  for (int p = 0; p < n; ++p) {
    if (eq[p] >= 0) {
      EXPECT_NEAR(x[p], y[eq[p]], 1e-4 + 1e-5 * std::fabs(y[eq[p]])) << "cell " << p;
    }
  }
}

TEST_F(Vov2Input, TheZetaSolvesMatchADenseSolveOfTheirSystem) {
  for (const char* solver : {"1 999 2\n", "2 999 2\n50 100 1 1.0E-8 1.0E-8 1.0 1 1.0\n"}) {
    one_step(solver);
    expect_dense_solution(vov2(), 3, 2);
    VOV2DATA = GridModule<Vov2>{};
  }
}

TEST_F(Vov2Input, AZetaSolveThatDoesNotConvergeIsReported) {
  one_step("2 999 2\n1 1 1 1.0E-12 1.0E-12 1.0 1 1.0\n");
  EXPECT_TRUE(contains(listing(), " VOV2 WARNING: THE ZETA SOLVE DID NOT CONVERGE IN    1 CALLS: STRESS PERIOD    1, "
                                  "TIME STEP    1, LAYER    1, SURFACE  2"))
      << listing();
}

// Layer 2 of the fixture (confined, 0 .. -10) with three surfaces: the
// surfaces of each cell set, the position codes formed, and the tip and toe
// step run on them with no flow.
class Vov2TipToe : public Vov2Input {
 protected:
  void three_surfaces(const std::vector<std::array<float, 3>>& cells) {
    std::string text = "3 1 0 0 0 0\n1 999 2\n0.2 0.2 0.1 0.1\n" + internal_array({0, 0.01, 0.02, 0.025}, 4);
    for (int srf = 1; srf <= 3; ++srf) text += "CONSTANT 5.0\nCONSTANT -5.0\n";
    text += "CONSTANT 0.2\nCONSTANT 0.2\nCONSTANT 0\nCONSTANT 0\n";
    input(text);
    GWF2VOV2AR(kIn, 0, 1, 0, 0, 1);
    Vov2& d = vov2();
    const Shape s = gbl().shape();
    for (std::size_t n = 0; n < cells.size(); ++n)
      for (int srf = 0; srf < 3; ++srf) d.ZETA(s.at(static_cast<int>(n % 3) + 1, static_cast<int>(n / 3) + 1, 2), srf + 2) = cells[n][srf];
    gbl().HNEW.fill(12.0);  // above every top: no water table
    GWF2VOV2AD(1, 1, 1);
    GWF2VOV2FORM(1, 1, 1, 1);
    SGWF2VOV2TIPTOE(1, 1);
  }
};

TEST_F(Vov2TipToe, CoincidentSurfacesMergeAndOthersStay) {
  // The closest pair not less than 0.001 apart in single precision.
  const float a = -2.5f;
  float b = a - 0.001f;
  while (a - b < 0.001f) b = std::nextafter(b, -10.0f);
  ASSERT_LT(a - b, 0.00101f);
  three_surfaces({{-1.0f, a, b}, {-5.9992f, -5.9996f, -6.0f}, {-3.5f, -3.0f, -8.0f}});
  const Vov2& d = vov2();
  const Shape s = gbl().shape();
  const auto z = [&](int j, int srf) { return d.ZETA(s.at(j, 1, 2), srf + 1); };
  EXPECT_FLOAT_EQ(z(1, 2), a);
  EXPECT_FLOAT_EQ(z(1, 3), b);
  for (int srf = 1; srf <= 3; ++srf) EXPECT_NEAR(z(2, srf), -5.9996f, 2e-5) << "surface " << srf;
  EXPECT_FLOAT_EQ(z(3, 1), -3.25f);  // the wrong order: their mean
  EXPECT_FLOAT_EQ(z(3, 2), -3.25f);
  EXPECT_FLOAT_EQ(z(3, 3), -8.0f);
  EXPECT_FLOAT_EQ(d.ZETASUBOLD(s.at(3, 1, 2), 2), -3.25f);
}

TEST_F(Vov2TipToe, AToeSteeperThanItsSlopeMovesAcrossColumnsOnly) {
  // Row 1: the surface on the bottom of column 1 (a toe), at -1 in column 2.
  // Row 2 likewise, but with only two rows no move runs along a column.
  three_surfaces({{-10.0f, -10.0f, -10.0f}, {-1.0f, -10.0f, -10.0f}, {-1.0f, -10.0f, -10.0f},
                  {-1.0f, -10.0f, -10.0f}, {-1.0f, -10.0f, -10.0f}, {-1.0f, -10.0f, -10.0f}});
  const Vov2& d = vov2();
  const Shape s = gbl().shape();
  // d = TOESLOPE x 0.5 x (10 + 10) = 2; equal weights: each side moves
  // ALPHA x d / 2 = 0.1.
  EXPECT_NEAR(d.ZETA(s.at(2, 1, 2), 2), -1.1f, 1e-5);
  EXPECT_NEAR(d.ZETA(s.at(1, 1, 2), 2), -9.9f, 1e-5);
  EXPECT_FLOAT_EQ(d.ZETA(s.at(1, 2, 2), 2), -1.0f);
  EXPECT_FLOAT_EQ(d.ZETA(s.at(2, 2, 2), 2), -1.0f);
}

TEST_F(Vov2Input, StorageReleaseOfConfinedAndConvertibleCells) {
  read(Vov2Text{});
  LpfData& l = LPFDATA.get();
  ModelGlobal& g = gbl();
  l.PRIMSTOR = Array<float>::make(3, 2, 2);
  l.PRIMSTOR.fill(0.01f);
  l.SECSTOR = Array<float>::make(3, 2, 1);
  l.SECSTOR.fill(0.2f);
  bas().DELT = 2.0f;
  // Layer 1 (10 .. 0) convertible, layer 2 confined.
  struct Case {
    int k;
    double hold, hnew;
    double rsto, rstoc;
  } cases[] = {
      {1, 12.0, 11.0, 0.01 * 1.0 / 2, 0.01 * 1.0 / 2},  // both above the top: as confined
      {1, 8.0, 6.0, 0.2 * 2.0 / 2, 0.0},               // both below: specific yield alone
      {1, 11.0, 9.0, (0.2 * 1.0 + 0.01 * 1.0) / 2, 0.01 * 1.0 / 2},
      {2, -2.0, -3.0, 0.01 * 1.0 / 2, 0.01 * 1.0 / 2},
  };
  for (const Case& c : cases) {
    g.HEADSTEP(1, 1, c.k) = static_cast<float>(c.hold);
    g.HNEW(1, 1, c.k) = c.hnew;
    const Vov2Storage st = SGWF2VOV2STORRATE(1, 1, c.k);
    EXPECT_NEAR(st.RSTO, c.rsto, 1e-6) << c.hold << " to " << c.hnew;
    EXPECT_NEAR(st.RSTOC, c.rstoc, 1e-6) << c.hold << " to " << c.hnew;
  }
}

TEST(Vov2Format, BudgetNumbersTakeTheFixedOrTheExponentForm) {
  struct Case {
    float v;
    const char* text;
  } cases[] = {{0.0f, "           0.0000"},
               {0.1f, "           0.1000"},
               {0.0999f, "       9.9900E-02"},
               {1.0e12f, "       1.0000E+12"},
               {-2.5f, "          -2.5000"}};
  for (const Case& c : cases) EXPECT_EQ(SGWF2VOV2FMTCHOOSE(c.v), c.text) << c.v;
}

TEST(Vov2Substeps, CountsOfTheAdaptiveCycle) {
  struct Case {
    int iadpt;
    float factor;
    int limit;
    int want;
  } more[] = {{3, 1.6f, 10, 5}, {3, 1.6f, 4, 4}, {4, 1.6f, 4, 4}, {3, 1.0000001f, 10, 4}, {1, 20.0f, 10, 10}};
  for (const Case& c : more)
    EXPECT_EQ(vov2_more_substeps(c.iadpt, c.factor, c.limit), c.want) << c.iadpt << " x " << c.factor;
  struct Fewer {
    int iadpt, nadptmn, want;
  } fewer[] = {{5, 2, 3}, {3, 2, 2}, {2, 2, 2}, {9, 1, 5}};
  for (const Fewer& c : fewer) EXPECT_EQ(vov2_fewer_substeps(c.iadpt, c.nadptmn), c.want) << c.iadpt;
}

// ---- whole runs -------------------------------------------------------------------

TEST(Vov2Run, OutputUnitsOfTheWrongFormStop) {
  // The zeta output unit must be an open binary entry.
  test::TestModel m;
  m.grid = {1, 1, 3, 1.0, 1.0, 0.0, {-10.0}};
  m.ibound = {1, 1, 1};
  m.strt = {0, 0, 0};
  Vov2Text t;
  t.ds1 = "1 1 0 55 0 0\n";
  m.packages = {{"VOV2", t.text()}};
  auto r = m.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(m.listing(), "VOV2 zeta output unit (ISWIZT)")) << m.listing();

  // The observation file must be text for a positive unit.
  t.ds1 = "1 1 1 0 0 44\n";
  t.obs = "OB1 1 1 2\n";
  m.packages = {{"VOV2", t.text()}};
  m.nam_extra = "DATA(BINARY) 44 m.obs REPLACE\n";
  r = m.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(m.listing(), "VOV2 observation output unit (ISWIOBS)")) << m.listing();
}

// A steady period of length 0: the zeta storage terms divide by the step's
// length, and the residual was not a number at the first solve.  The run
// stops naming the step.
TEST(Vov2Run, AStepOfNoLengthStops) {
  test::TestModel m;
  m.grid = {1, 1, 3, 1.0, 1.0, 0.0, {-10.0}};
  m.ibound = {-1, 1, 1};
  m.strt = {0, 0, 0};
  m.periods = {{0.0, 1, 1.0, true}};
  m.packages = {{"VOV2", Vov2Text{}.text()}};
  const auto r = m.run();
  test::expect_stopped(r, m.listing(),
                       {"VOV2: time step 1 of stress period 1 has no length (PERLEN 0); the zeta surfaces need time "
                        "steps longer than 0"},
                       "", {.status = 1});
}

// A period of 1e38 days: the zone budget's cumulative volumes pass the
// single-precision range and the run stops as for the model budget, naming
// the step, the zone and the value, before any table shows it.
TEST(Vov2Run, AZoneBudgetValueThatIsNotFiniteStopsTheRun) {
  test::TestModel m;
  m.grid = {1, 1, 3, 10.0, 10.0, 0.0, {-10.0}};
  m.ibound = {-1, 1, 1};
  m.strt = {0, 0, 0};
  m.periods = {{1.0e38, 1, 1.0, true}};
  Vov2Text t;
  t.ds2 = "2 999 2\n50 100 1 1.0E-7 1.0E-6 1.0 1 1.0\n";
  m.packages = {{"VOV2", t.text()}, {"WEL", "1 0\n1\n1 1 3 10.0\n"}};
  const auto r = m.run();
  const std::string lst = m.listing();
  test::expect_stopped(r, lst,
                       {"THE SOLUTION OF TIME STEP    1 OF STRESS PERIOD   1 IS NOT A FINITE NUMBER:",
                        "VOV2 ZONE 1 BUDGET CUMULATIVE VOLUME IN OF \"BOUNDARIES\" IS inf"},
                       "", {.status = kExitInputError, .seen = test::Seen::ListingAndScreen});
  EXPECT_FALSE(contains(lst, "VOLUMETRIC SWI ZONE BUDGET")) << lst;
  EXPECT_FALSE(contains(lst, "Infinity")) << lst;
}

}  // namespace
}  // namespace pel
