// The unsaturated zone beneath streams at input: water contents, exponent
// and vertical conductivity from the reach records, the segment data or the
// flow-property package, the residual water content from the specific
// yield, the checks and their stops, the trailing-wave reset and the wave
// slots, read in-process on a hand-made grid.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "basic/global.h"
#include "flow/huf.h"
#include "flow/lpf.h"
#include "flow/upw.h"
#include "streams/sfr.h"
#include "streams/sfr_detail.h"
#include "streams/sfr_uzwave.h"
#include "support/pkgfixture.h"
#include "support/run.h"
#include "basic/params.h"

namespace pel {
namespace {

constexpr int kNcol = 5, kNrow = 2, kNlay = 1;

// The package fixture with the land surface raised to 100 and, when asked,
// an LPF module of one convertible layer (HK, VKA, LAYVKA and a specific
// yield per cell).
class SfrUnsat : public test::PackageTest {
 protected:
  SfrUnsat() : PackageTest(kNcol, kNrow, kNlay) {}
  void SetUp() override {
    PackageTest::SetUp();
    ModelGlobal& g = gbl();
    for (int i = 1; i <= kNrow; ++i)
      for (int j = 1; j <= kNcol; ++j) g.BOTELEV(j, i, 0) = 100.0f;
    g.LAYTHKVAR(1) = 1;
    g.TRANSFLAG = 1;
    g.SSFLAG = Array<int>::make(g.NPER);
    // cells of 10 by 20
    g.DELR = Array<float>::make(kNcol);
    g.DELR.fill(10.0f);
    g.DELC = Array<float>::make(kNrow);
    g.DELC.fill(20.0f);
    SFRDATA.release(1);
  }
  void TearDown() override {
    SFRDATA.release(1);
    LPFDATA.save(1);
    LPFDATA.release(1);
    PackageTest::TearDown();
  }
  // LPF of one layer: LAYTYP `laytyp` (> 0: specific yield `sy`), LAYVKA
  // `layvka`, HK `hk` and VKA `vka` in every cell.
  void lpf_layer(int laytyp, int layvka, float hk, float vka, float sy) {
    LpfData& p = LPFDATA.create();
    p.LAYTYP = Array<int>::make(1);
    p.LAYTYP(1) = laytyp;
    p.LAYVKA = Array<int>::make(1);
    p.LAYVKA(1) = layvka;
    p.HK = Array<float>::make(kNcol, kNrow, 1);
    p.VKA = Array<float>::make(kNcol, kNrow, 1);
    p.SECSTOR = Array<float>::make(kNcol, kNrow, 1);
    p.HK.fill(hk);
    p.VKA.fill(vka);
    const ModelGlobal& g = gbl();
    for (int i = 1; i <= kNrow; ++i)
      for (int j = 1; j <= kNcol; ++j) p.SECSTOR(j, i, 1) = sy * g.DELR(j) * g.DELC(i);
  }
  void read(int lpf_unit) {
    int in = kIn;
    GWF2SFR7AR(in, 0, 1, lpf_unit);
  }
};

// Item 1 with ISFROPT `opt`, NSTRAIL 10, ISUZN 1, NSFRSETS 30.
std::string head(int nstrm, int nss, int opt) {
  return "REACHINPUT\n" + std::to_string(nstrm) + " " + std::to_string(nss) + " 0 0 1.0 0.0001 0 0 " +
         std::to_string(opt) + " 10 1 30\n";
}
// A reach record of ISFROPT 2 (3 adds the conductivity `uhc`).
std::string reach(int j, int seg, int r, double thts, double thti, double uhc = -1.0) {
  std::string s = "1 1 " + std::to_string(j) + " " + std::to_string(seg) + " " + std::to_string(r) +
                  " 100.0 50.0 0.001 1.0 0.5 " + std::to_string(thts) + " " + std::to_string(thti) + " 3.5";
  if (uhc >= 0.0) s += " " + std::to_string(uhc);
  return s + "\n";
}
// ISFROPT 2 and 3, period 1: a segment of ICALC 1 (width) or 0 (width, depth).
std::string seg23(int icalc) {
  return "1 0 0\n1 " + std::to_string(icalc) + " 0 0 5.0 0 0 0" + (icalc == 1 ? " 0.03\n3.0\n3.0\n" : "\n3.0 0.5\n3.0 0.5\n");
}

TEST_F(SfrUnsat, PropertiesOfEachSourceInTheirCases) {
  struct Case {
    const char* name;
    std::string text;
    int laytyp, layvka;  // LPF layer (laytyp < 0: no LPF)
    float hk, vka, sy;
    int transflag;
    std::vector<double> thts, thti, thtr, uzvk;
    std::string line;  // a listing line part that must appear ("" none)
    std::string absent = "";  // a part that must not appear
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string two4 = head(2, 1, 4) + "1 1 2 1 1 100.0\n1 1 3 1 2 100.0\n1 0 0\n"
                           "1 1 0 0 5.0 0 0 0 0.03\n0.5 1.0 50.0 3.0 0.30 0.10 3.5\n0.5 1.0 49.0 3.0 0.20 0.10 3.5\n";
  const std::string two5 = head(2, 1, 5) + "1 1 2 1 1 100.0\n1 1 3 1 2 100.0\n1 0 0\n"
                           "1 1 0 0 5.0 0 0 0 0.03\n0.5 1.0 50.0 3.0 0.30 0.10 3.5 2.0\n"
                           "0.5 1.0 49.0 3.0 0.20 0.10 3.5 1.0\n";
  const Case cases[] = {
      {"ISFROPT 2, LAYVKA 1: VKA 10 and HK 5 give 0.5", head(1, 1, 2) + reach(2, 1, 1, 0.3, 0.15) + seg23(1), 1, 1,
       5.0f, 10.0f, 0.2f, 1, {0.3}, {0.15}, {0.1}, {0.5}, ""},
      {"ISFROPT 2, LAYVKA 0: VKA is the conductivity", head(1, 1, 2) + reach(2, 1, 1, 0.3, 0.15) + seg23(1), 1, 0,
       5.0f, 0.7f, 0.2f, 1, {0.3}, {0.15}, {0.1}, {0.7}, ""},
      {"ISFROPT 2, LAYVKA 1 with VKA 0: 0 and a warning", head(1, 1, 2) + reach(2, 1, 1, 0.3, 0.15) + seg23(1), 1,
       1, 5.0f, 0.0f, 0.2f, 1, {0.3}, {0.15}, {0.1}, {0.0}, "IS NOT GREATER THAN 0 IN LAYER    1 ROW    1 COLUMN    2"},
      {"ISFROPT 3, initial below residual is reset", head(1, 1, 3) + reach(2, 1, 1, 0.3, 0.05, 2.0) + seg23(1), 1,
       1, 5.0f, 10.0f, 0.2f, 1, {0.3}, {0.1}, {0.1}, {2.0},
       " INITIAL WATER CONTENT IS LESS THAN RESIDUAL WATER CONTENT FOR STREAM SEGMENT:     1 REACH:     1 INITIAL "
       "WATER CONTENT RESET TO RESIDUAL OF  0.10000E+00"},
      {"ISFROPT 3 in an ICALC 0 segment: no check", head(1, 1, 3) + reach(2, 1, 1, 0.3, 0.05, 2.0) + seg23(0), 1,
       1, 5.0f, 10.0f, 0.2f, 1, {0.3}, {0.05}, {0.1}, {2.0}, "", "INITIAL WATER CONTENT IS LESS"},
      {"steady runs have no residual", head(1, 1, 3) + reach(2, 1, 1, 0.3, 0.05, 2.0) + seg23(1), 1, 1, 5.0f, 10.0f,
       0.2f, 0, {0.3}, {0.05}, {0.0}, {2.0}, "", "INITIAL WATER CONTENT IS LESS"},
      {"a confined LPF layer gives no specific yield", head(1, 1, 3) + reach(2, 1, 1, 0.3, 0.05, 2.0) + seg23(1), 0,
       1, 5.0f, 10.0f, 0.2f, 1, {0.3}, {0.05}, {0.0}, {2.0},
       "*** WARNING *** NO SPECIFIC YIELD FOR THE CELL OF STREAM SEGMENT    1 REACH    1"},
      {"ISFROPT 4 interpolates along the segment", two4, 1, 1, 5.0f, 10.0f, 0.18f, 1, {0.275, 0.225}, {0.1, 0.1},
       {0.095, 0.045}, {0.5, 0.5}, ""},
      {"ISFROPT 4 in a run of both kinds of periods: no residual", two4, 1, 1, 5.0f, 10.0f, 0.18f, -1,
       {0.275, 0.225}, {0.1, 0.1}, {0.0, 0.0}, {0.5, 0.5}, ""},
      {"ISFROPT 5 interpolates the conductivity too", two5, -1, 0, 0, 0, 0, 0, {0.275, 0.225}, {0.1, 0.1},
       {0.0, 0.0}, {1.75, 1.25}, ""},
      {"ISFROPT 4 without LPF, UPW or HUF2: conductivity 0, a warning", two4, -1, 0, 0, 0, 0, 0, {0.275, 0.225},
       {0.1, 0.1}, {0.0, 0.0}, {0.0, 0.0}, "NO FLOW-PROPERTY PACKAGE GIVES THE VERTICAL HYDRAULIC CONDUCTIVITY"},
  };
  (void)nan;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SFRDATA.release(1);
    gbl().TRANSFLAG = c.transflag;
    if (c.laytyp >= 0) lpf_layer(c.laytyp, c.layvka, c.hk, c.vka, c.sy);
    input(c.text);
    read(c.laytyp >= 0 ? 3 : 0);
    const Sfr& s = sfr();
    ASSERT_EQ(s.SFRUNSATFLG, 1);
    for (std::size_t x = 0; x < c.thts.size(); ++x) {
      const int l = static_cast<int>(x) + 1;
      EXPECT_NEAR(s.RCHTHTS(l), c.thts[x], 1e-6) << l;
      EXPECT_NEAR(s.RCHTHTI(l), c.thti[x], 1e-6) << l;
      EXPECT_NEAR(s.RCHTHTR(l), c.thtr[x], 1e-6) << l;
      EXPECT_NEAR(s.RCHUZVK(l), c.uzvk[x], 1e-6) << l;
    }
    const std::string text = listing();
    if (!c.line.empty()) {
      EXPECT_TRUE(test::contains(text, c.line)) << text;
    }
    if (!c.absent.empty()) {
      EXPECT_FALSE(test::contains(text, c.absent));
    }
    LPFDATA.save(1);
    LPFDATA.release(1);
    open_listing(kList);
    allocate_param_tables();
  }
}

// The other two sources: UPW as LPF (ratio VKA 10 over HK 5), HUF2 with
// the cell's own vertical conductivity whatever the anisotropy flag of the
// last unit says, and the specific yield of the top unit.
TEST_F(SfrUnsat, UpwAndHufGiveTheirCellsProperties) {
  struct Case {
    const char* name;
    bool upw;
    float vk;  // HUF2: the cell's own vertical conductivity (HUFCELLVK)
    double thtr, uzvk;
  };
  const Case cases[] = {
      {"UPW, LAYVKA 1: VKA 10 and HK 5 give 0.5", true, 0.0f, 0.1, 0.5},
      {"HUF2: the cell's vertical conductivity", false, 0.3f, 0.12, 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SFRDATA.release(1);
    const ModelGlobal& g = gbl();
    if (c.upw) {
      UpwData& p = UPWSAVE.create();
      p.LAYTYP = Array<int>::make(1);
      p.LAYTYP(1) = 1;
      p.LAYVKA = Array<int>::make(1);
      p.LAYVKA(1) = 1;
      p.HK = Array<float>::make(kNcol, kNrow, 1);
      p.VKA = Array<float>::make(kNcol, kNrow, 1);
      p.SECSTOR = Array<float>::make(kNcol, kNrow, 1);
      p.HK.fill(5.0f);
      p.VKA.fill(10.0f);
      for (int i = 1; i <= kNrow; ++i)
        for (int j = 1; j <= kNcol; ++j) p.SECSTOR(j, i, 1) = 0.2f * g.DELR(j) * g.DELC(i);
    } else {
      HufData& h = HUFDATA.create();
      h.HUFNUNIT = 2;
      h.HUFVANIFLAG = Array<float>::make(2);
      h.HUFVANIFLAG(2) = 4.0f;  // the last unit's flag is not what the cell uses
      h.HUFHK = Array<float>::make(kNcol, kNrow, 1);
      h.HUFCELLVK = Array<float>::make(kNcol, kNrow, 1);
      h.HUFSYTOP = Array<float>::make(kNcol, kNrow);
      h.HUFHK.fill(5.0f);
      h.HUFCELLVK.fill(c.vk);
      h.HUFSYTOP.fill(0.18f);
    }
    input(head(1, 1, 2) + reach(2, 1, 1, 0.3, 0.15) + seg23(1));
    int in = kIn;
    GWF2SFR7AR(in, 0, 1, 0, c.upw ? 0 : 3, c.upw ? 3 : 0);
    const Sfr& s = sfr();
    EXPECT_NEAR(s.RCHTHTR(1), c.thtr, 1e-6);
    EXPECT_NEAR(s.RCHUZVK(1), c.uzvk, 1e-6);
    if (c.upw) {
      UPWSAVE.save(1);
      UPWSAVE.release(1);
    } else {
      EXPECT_TRUE(test::contains(listing(), "HUF2 VERTICAL CONDUCTIVITY OF EACH REACH'S CELL"));
      HUFDATA.save(1);
      HUFDATA.release(1);
    }
    open_listing(kList);
    allocate_param_tables();
  }
}

// The zone's budget table: totals from the signed change in storage, the
// percent discrepancy as half the ratio to the sum, fixed or scientific
// values by their size.
TEST_F(SfrUnsat, BudgetTableTotalsAndForms) {
  struct Case {
    const char* name;
    float b[6];  // cumulative loss, storage, recharge; rates of the same
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"in 3, out 1: 25.00", {3.0f, 0.0f, 1.0f, 3.0f, 0.0f, 1.0f},
       {"PERCENT DISCREPANCY =           25.00", "TOTAL IN =            3.0000"}},
      {"nothing: 0.00", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {"PERCENT DISCREPANCY =            0.00"}},
      {"a loss of storage of 5 is fixed, a negative recharge scientific", {1.0f, -5.0f, -2.0f, 1.0f, -5.0f, -2.0f},
       {"CHANGE IN STORAGE =           -5.0000", "RECHARGE TO GW =       -2.0000E+00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sfr s;
    s.SFRUZBUD = Array<float>::make(10);
    for (int x = 0; x < 6; ++x) s.SFRUZBUD(x + 1) = c.b[x];
    SGWF2SFR7UZBUDPRT(s, 2, 3);
    const std::string text = listing();
    EXPECT_TRUE(test::contains(text, "VOLUMETRIC BUDGET FOR UNSATURATED ZONE BENEATH STREAMS AT END OF TIME STEP   2 "
                                     "STRESS PERIOD   3"))
        << text;
    for (const std::string& p : c.parts) {
      EXPECT_TRUE(test::contains(text, p)) << p << "\n" << text;
    }
    open_listing(kList);
  }
}

// Zero trailing waves turn the option off: every unsaturated array keeps
// one element though two reach records carry water contents.  The wave
// slots are ISUZN x NSTRAIL x NSFRSETS, and each reach has its own seepage.
TEST_F(SfrUnsat, TrailingWaveResetAndWaveSlots) {
  input("REACHINPUT\n2 1 0 0 1.0 0.0001 0 0 3 0 1 30\n" + reach(2, 1, 1, 0.3, 0.15, 2.0) +
        reach(3, 1, 2, 0.3, 0.15, 2.0) + seg23(1));
  read(0);
  {
    const Sfr& s = sfr();
    EXPECT_EQ(s.SFRUNSATFLG, 0);
    EXPECT_EQ(s.RCHTHTS.size(), 1u);
    EXPECT_EQ(s.RCHUZVK.size(), 1u);
    EXPECT_EQ(s.SFRNUZWAVE, 1);
    EXPECT_EQ(SFRRUN.SFRNOLDSEEP, 1);
    EXPECT_TRUE(has_line(" VERTICAL FLOW THROUGH UNSATURATED ZONE IS ACTIVE AND NUMBER OF TRAILING WAVES IS ZERO--  "
                         "RESETTING UNSATURATED FLOW TO BE INACTIVE"));
  }
  SFRDATA.release(1);
  open_listing(kList);
  allocate_param_tables();
  input("REACHINPUT\n2 1 0 0 1.0 0.0001 0 0 3 -10 3 20\n" + reach(2, 1, 1, 0.3, 0.15, 2.0) +
        reach(3, 1, 2, 0.3, 0.15, 2.0) + seg23(1));
  gbl().TRANSFLAG = 0;
  read(0);
  const Sfr& s = sfr();
  EXPECT_EQ(s.SFRNTRAIL, 10);
  EXPECT_EQ(s.SFRNUZWAVE, 600);
  EXPECT_EQ(SFRRUN.SFRNOLDSEEP, 2);
  EXPECT_EQ(s.RCHOLDSEEP.size(), 2u);
  EXPECT_TRUE(has_line(" NUMBER OF TRAILING WAVES IS LESS THAN ZERO--SETTING VALUE TO A POSITIVE VALUE"));
}

TEST_F(SfrUnsat, BadWaterContentsAndLayersStop) {
  struct Case {
    const char* name;
    std::string text;
    int laythkvar;
    float sy;
    std::string expect;
  };
  const Case cases[] = {
      {"no specific yield: residual at the saturated content",
       head(1, 1, 3) + reach(2, 1, 1, 0.2, 0.15, 2.0) + seg23(1), 1, 0.0f,
       " RESIDUAL WATER CONTENT IS EQUAL OR GREATER THAN SATURATED WATER CONTENT. CHECK INPUT DATA FOR SPECIFIC "
       "YIELD AND SATURATED WATER CONTENT"},
      {"initial above saturated", head(1, 1, 3) + reach(2, 1, 1, 0.3, 0.35, 2.0) + seg23(1), 1, 0.2f,
       " INITIAL WATER CONTENT IS GREATER THAN SATURATED WATER CONTENT. CHECK INPUT DATA"},
      {"ISFROPT 2 with a layer of fixed thickness under LPF", head(1, 1, 2) + reach(2, 1, 1, 0.3, 0.15) + seg23(1),
       0, 0.2f, "PROGRAM TERMINATED-LAYTYP MUST BE GREATER THAN ZERO WHEN ISFROPT IS 2 OR 4."},
      {"an exponent of 0", head(1, 1, 3) + "1 1 2 1 1 100.0 50.0 0.001 1.0 0.5 0.3 0.25 0.0 2.0\n" + seg23(1), 1,
       0.2f, "BROOKS-COREY EXPONENT BENEATH A STREAM MUST BE GREATER THAN 0, GOT 0.00000E+00"},
      {"an exponent below 1 along an ISFROPT 4 segment: the reach where it falls below",
       head(2, 1, 4) + "1 1 2 1 1 100.0\n1 1 3 1 2 100.0\n1 0 0\n1 1 0 0 5.0 0 0 0 0.03\n"
                       "0.5 1.0 50.0 3.0 0.30 0.10 1.5\n0.5 1.0 49.0 3.0 0.20 0.10 0.5\n",
       1, 0.2f,
       "the Brooks-Corey exponent of the unsaturated zone beneath stream segment 1 reach 2 must be at least 1 (below 1 "
       "the conductivity is concave in the water content, which the routing of its waves does not carry: the zone's "
       "budget would not balance), GOT 7.50000E-01"},
      {"too many wave slots", "REACHINPUT\n1 1 0 0 1.0 0.0001 0 0 3 100000 100000 1000\n" +
                                  reach(2, 1, 1, 0.3, 0.15, 2.0) + seg23(1),
       1, 0.2f, "(ISUZN x NSTRAIL x NSFRSETS) is too large (at most 1000000000 values), got 10000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SFRDATA.release(1);
    lpf_layer(1, 1, 5.0f, 10.0f, c.sy);
    gbl().LAYTHKVAR(1) = c.laythkvar;
    input(c.text);
    const std::string text = expect_stop([&] { read(3); });
    EXPECT_NE(last_stop().status, 0);
    EXPECT_TRUE(test::contains(text, c.expect)) << text;
    LPFDATA.save(1);
    LPFDATA.release(1);
    open_listing(kList);
    allocate_param_tables();
  }
}

// The exponent of a reach record matters only where a zone is routed, under
// a segment of ICALC 1 or 2: below 1 there it stops naming the line of the
// reach record; under a segment of given depth (ICALC 0) nothing routes it
// and the package is read.
TEST_F(SfrUnsat, AnExponentBelowOneStopsOnlyWhereAZoneIsRouted) {
  for (const int icalc : {0, 1}) {
    SCOPED_TRACE(icalc);
    SFRDATA.release(1);
    lpf_layer(1, 1, 5.0f, 10.0f, 0.2f);
    input(head(2, 1, 2) + reach(2, 1, 1, 0.3, 0.15) +
          "1 1 3 1 2 100.0 50.0 0.001 1.0 0.5 0.3 0.15 0.5\n" + seg23(icalc));
    if (icalc == 0) {
      read(3);
      EXPECT_NEAR(sfr().RCHEPS(2), 0.5, 1e-7);
    } else {
      const std::string text = expect_stop([&] { read(3); });
      EXPECT_NE(last_stop().status, 0);
      EXPECT_TRUE(test::contains(text, ":4: the Brooks-Corey exponent of the unsaturated zone beneath stream "
                                       "segment 1 reach 2 must be at least 1"))
          << text;
      EXPECT_TRUE(test::contains(text, "got 0.5")) << text;
    }
    LPFDATA.save(1);
    LPFDATA.release(1);
    open_listing(kList);
    allocate_param_tables();
  }
}

// Columns beneath an eight-point section: widths between even levels from
// 0 to the highest point, summing to the whole wetted perimeter.
TEST(SfrUnsatColumns, EightPointWidthsSumToTheWettedPerimeter) {
  const float x[8] = {0, 2, 4, 6, 8, 10, 12, 14};
  const float z[8] = {4, 3, 2, 0, 0, 2, 3, 4};
  double w[4] = {};
  sfr_division_widths(x, z, 4, 1, w);
  const double side = std::sqrt(5.0), steep = std::sqrt(8.0);
  EXPECT_NEAR(w[0], 2.0 + 2.0 * std::sqrt(2.0), 1e-5);  // the level bottom and the lowest parts of both banks
  double sum = 0.0;
  for (double v : w) {
    EXPECT_GE(v, 0.0);
    sum += v;
  }
  EXPECT_NEAR(sum, 2.0 + 2.0 * steep + 4.0 * side, 1e-4);
}

// An eight-point section with two identical neighbouring points (2, 3):
// they are passed over in the widths, with one warning in the listing for
// the period however many reaches and levels meet them.
TEST_F(SfrUnsat, IdenticalSectionPointsAreWarnedOfOnce) {
  ModelGlobal& g = gbl();
  g.SSFLAG(1) = 0;
  for (int j = 1; j <= kNcol; ++j)
    for (int i = 1; i <= kNrow; ++i) g.HNEW(j, i, 1) = 6.0;
  lpf_layer(1, 1, 5.0f, 10.0f, 0.2f);
  // ISUZN 4: four levels in each of the three reaches
  input("REACHINPUT\n3 1 0 0 1.0 0.0001 0 0 3 10 4 30\n" + reach(2, 1, 1, 0.3, 0.15, 2.0) + reach(3, 1, 2, 0.3, 0.15, 2.0) +
        reach(4, 1, 3, 0.3, 0.15, 2.0) + "1 0 0\n1 2 0 0 5.0 0 0 0 0.03 0.05\n0 1 2 2 3 4 5 6\n5 4 3 3 0 3 4 5\n");
  read(3);
  GWF2SFR7RP(kIn, 0, 1, 1);
  const Sfr& s = sfr();
  ASSERT_GE(s.SFRNUZDIV, 2);
  double sum = 0.0;
  for (int d = 1; d <= s.SFRNUZDIV; ++d) sum += s.UZDIVWPER(d, 2);
  // the wetted perimeter up to the top, 5: the banks from (0,5) down to (3,0) and up to (6,5)
  const double perimeter = 2.0 * std::sqrt(1.0 + 1.0) + 0.0 + std::sqrt(1.0 + 9.0) + std::sqrt(1.0 + 9.0) + 2.0 * std::sqrt(2.0);
  EXPECT_NEAR(sum, perimeter, 1e-4);
  const std::string text = listing();
  const std::string warning = "two cross-section points are identical";
  std::size_t n = 0;
  for (std::size_t at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1)) ++n;
  EXPECT_EQ(n, 1u) << text;
  EXPECT_TRUE(test::contains(text, " WARNING: ")) << text;
  EXPECT_TRUE(test::contains(text, "segment 1, met in 3 reaches")) << text;
  LPFDATA.save(1);
  LPFDATA.release(1);
}

// The first period's profile beneath an ICALC 1 reach (streambed bottom 49,
// width 3, length 100; saturated 0.3, initial 0.15, residual 0.1, exponent
// 3.5, conductivity 2) in its cases.
TEST_F(SfrUnsat, InitialProfilesOfTheFirstPeriod) {
  struct Case {
    const char* name;
    bool steady;
    int ibound;
    double head;
    double depth, theta, storage, flux;
  };
  const double thr = 0.1, thi = 0.15, flux = 2.0 * std::pow(0.05 / 0.2, 3.5);
  const Case cases[] = {
      {"transient: initial content over the whole zone", false, 1, 6.0, 43.0, thi, 3.0 * 100.0 * 43.0 * 0.05, flux},
      {"steady: residual content, nothing stored", true, 1, 6.0, 43.0, thr, 0.0, 0.0},
      {"water table above the streambed bottom: an empty zone", false, 1, 60.0, 0.0, thr, 0.0, 0.0},
      {"dry layer: the water table is the bottom of the lowest layer", false, 1, -5.0, 49.0, thi,
       3.0 * 100.0 * 49.0 * 0.05, flux},
      {"inactive cell: residual content in the first slot", false, 0, 6.0, 0.0, thr, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SFRDATA.release(1);
    ModelGlobal& g = gbl();
    g.SSFLAG(1) = c.steady ? 1 : 0;
    g.TRANSFLAG = 1;
    for (int j = 1; j <= kNcol; ++j)
      for (int i = 1; i <= kNrow; ++i) {
        g.HNEW(j, i, 1) = c.head;
        g.IBOUND(j, i, 1) = c.ibound;
      }
    lpf_layer(1, 1, 5.0f, 10.0f, 0.2f);
    input(head(1, 1, 3) + reach(2, 1, 1, 0.3, thi, 2.0) + seg23(1));
    read(3);
    GWF2SFR7RP(kIn, 0, 1, 1);
    const Sfr& s = sfr();
    EXPECT_DOUBLE_EQ(s.RCHOLDHEAD(1), c.head);
    EXPECT_NEAR(s.UZDEPTH(1, 1), c.depth, 1e-4);
    EXPECT_NEAR(s.UZTHETA(1, 1), c.theta, 1e-6);
    EXPECT_NEAR(s.UZSTORVOL(1, 1), c.storage, 1e-2);
    EXPECT_NEAR(s.UZFLUX(1, 1), c.flux, 1e-7);
    EXPECT_NEAR(s.UZDIVINFOLD(1, 1), c.flux, 1e-7);
    if (c.ibound > 0) {
      EXPECT_DOUBLE_EQ(s.UZDIVWPER(1, 1), 3.0);
      for (int w = 2; w <= s.SFRNUZWAVE; ++w) EXPECT_NEAR(s.UZTHETA(w, 1), thr, 1e-6);
    }
    for (int j = 1; j <= kNcol; ++j)
      for (int i = 1; i <= kNrow; ++i) g.IBOUND(j, i, 1) = 1;
    LPFDATA.save(1);
    LPFDATA.release(1);
    open_listing(kList);
    allocate_param_tables();
  }
}

// The profile that the gages sample: 20 points down to 20 D / 20.001, each
// the mean water content between it and the point above.  A column of a
// wet top layer (0.3 to depth 5) over the initial content (0.15 to the
// water table at 10), routed over a very short step.
TEST_F(SfrUnsat, TheGageProfileSamplesTheColumn) {
  ModelGlobal& g = gbl();
  g.SSFLAG(1) = 0;
  for (int j = 1; j <= kNcol; ++j)
    for (int i = 1; i <= kNrow; ++i) g.HNEW(j, i, 1) = 39.0;
  lpf_layer(1, 1, 5.0f, 10.0f, 0.2f);
  input(head(1, 1, 3) + reach(2, 1, 1, 0.3, 0.15, 2.0) + seg23(1));
  read(3);
  GWF2SFR7RP(kIn, 0, 1, 1);
  Sfr& s = sfr();
  const double zbot = s.SFRREACHVAL(4, 1);
  ASSERT_NEAR(s.UZDEPTH(1, 1), zbot - 39.0, 1e-4);
  const sfruz::Soil soil{0.3, 0.1, 3.5, 2.0, 10};
  s.UZNWAVE(1, 1) = 2;
  s.UZDEPTH(2, 1) = 5.0;
  s.UZTHETA(2, 1) = 0.3;
  s.UZFLUX(2, 1) = soil.flux(0.3);
  s.UZSPEED(2, 1) = (soil.flux(0.3) - s.UZFLUX(1, 1)) / (0.3 - 0.15);
  s.UZDIVINF(1, 1) = s.UZDIVINFOLD(1, 1) = soil.flux(0.3);
  s.UZDIVWIDTH(1, 1) = s.UZDIVWPER(1, 1);
  s.RCHSUMLEAK(1) = soil.flux(0.3) * 3.0 * 100.0;
  double in = 0.0, out = 0.0;
  float cell = 0.0f;
  SGWF2SFR7UZBUD(s, 1, 39.0, 39.0, s.RCHSUMLEAK(1), 1, true, 1, 1.0e-9, in, out, cell);
  const double D = zbot - 39.0;
  EXPECT_NEAR(s.UZPROFDEPTH(20, 1), 20.0 * D / 20.001, 1e-4);
  EXPECT_NEAR(s.UZPROFDEPTH(1, 1), D / 20.001, 1e-5);
  for (int k = 1; k <= 20; ++k) {
    const double z = s.UZPROFDEPTH(k, 1), above = k > 1 ? s.UZPROFDEPTH(k - 1, 1) : 0.0;
    if (above >= 5.0 + 1e-3 || z <= 5.0 - 1e-3) {
      const double th = z <= 5.0 ? 0.3 : 0.15;
      EXPECT_NEAR(s.UZPROFCELLWC(k, 1), th, 1e-4) << k;
      EXPECT_NEAR(s.UZPROFAVGWC(k, 1), th, 1e-4) << k;
    }
  }
  // the stored water above the residual content, and no change over the step
  EXPECT_NEAR(s.SFRREACHVAL(23, 1), 300.0 * (5.0 * 0.2 + (D - 5.0) * 0.05), 0.01);
  LPFDATA.save(1);
  LPFDATA.release(1);
}

}  // namespace
}  // namespace pel
