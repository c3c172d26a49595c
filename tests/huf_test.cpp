// Hydrogeologic-unit flow: the HUF2, LVDA and KDEP input read in-process
// (renumbered layer flags, wetting, unit geometry and flags, PRINT lines,
// the ground surface), the per-unit values of a column from clusters with
// zones and multipliers, the LVDA angles, the part of a unit in a cell, the
// per-grid records and the advance routine; then whole runs of bad input,
// each stopping with its message.
#include "flow/huf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "basic/global.h"
#include "support/inproc.h"
#include "support/model.h"
#include "support/run.h"
#include "support/stops.h"
#include "basic/multzone.h"
#include "basic/params.h"
#include "basic/pval.h"

namespace pel {
namespace {

using test::close;
using test::constant_array;
using test::contains;
using test::has_line;
using test::TestModel;

constexpr int kList = 7;
constexpr int kHuf = 20, kLvda = 21, kKdep = 22;
constexpr int kZone = 31, kMult = 32, kPval = 33;
constexpr int kPvalSlot = 26;  // PVAL in the file-type table
constexpr int kNcol = 4, kNrow = 3, kNlay = 3;

// Zones (row by row):    multiplier B:
//   1 1 2 2                1  2  3  4
//   1 1 2 2                5  6  7  8
//   3 3 3 0                9 10 11 12
const char* kZoneFile = "1\nZN1\nINTERNAL 1 (FREE) -1\n1 1 2 2\n1 1 2 2\n3 3 3 0\n";
const char* kMultFile = "2\nA\nCONSTANT 2.0\nB\nINTERNAL 1.0 (FREE) -1\n1 2 3 4\n5 6 7 8\n9 10 11 12\n";
float bval(int j, int i) { return static_cast<float>((i - 1) * kNcol + j); }
int zone1(int j, int i) {
  static const int z[3][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 3, 0}};
  return z[i - 1][j - 1];
}

// Item 1 of two units and `np` parameters (five words: no IOHUFFLWS),
// confined layers, no wetting.
std::string head(int np, const std::string& lthuf = "0 0 0", const std::string& laywt = "0 0 0") {
  return "# a comment\n0 -1e30 2 " + std::to_string(np) + " 0\n" + lthuf + "\n" + laywt + "\n";
}
// Item 4 for units U1 (top 100, thickness 60) and U2 (top 40, thickness
// `u2_thk`, an array control record with its values).
std::string geometry(const std::string& u2_thk = constant_array(90.0)) {
  return "U1\n" + constant_array(100.0) + constant_array(60.0) + "u2\n" + constant_array(40.0) + u2_thk;
}

class Huf : public test::InProcessTest {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    open_listing(kList, "out.lst");
    create_modules();
    test::make_cell_arrays(kNcol, kNrow, kNlay);
    test::make_flat_layers({100.0f, 50.0f, 0.0f, -50.0f});
    ModelGlobal& g = gbl();
    g.TRANSFLAG = 0;
    g.SSFLAG = Array<int>::make(1);
    g.SSFLAG(1) = 1;
    allocate_param_tables();
    open_input(kZone, "test.zon", kZoneFile);
    open_input(kMult, "test.mlt", kMultFile);
    SGWF2BAS7MULTZONE(kZone, kMult);
  }
  void TearDown() override {
    for (int grid = 1; grid <= 2; ++grid)
      if (HUFDATA.saved(grid)) GWF2HUF7DEALLOC(grid);
    InProcessTest::TearDown();
  }
  void read(const std::string& huf_text, const std::string& lvda = "", const std::string& kdep = "", int grid = 1) {
    for (const int u : {kHuf, kLvda, kKdep}) units().close(u);
    open_input(kHuf, "m.huf", huf_text);
    if (!lvda.empty()) open_input(kLvda, "m.lvda", lvda);
    if (!kdep.empty()) open_input(kKdep, "m.kdep", kdep);
    SGWF2HUF7READ(kHuf, lvda.empty() ? 0 : kLvda, kdep.empty() ? 0 : kKdep, grid);
  }
  // The values of type `type` of every unit at column (j, i).
  std::vector<float> pop(const char* type, int j, int i, int nu = 0) {
    std::vector<float> v(static_cast<std::size_t>(huf().HUFNUNIT), 0.0f);
    UHUF7POP(v, type, i, j, nu, kList);
    return v;
  }
};

// ---- per-unit values --------------------------------------------------------------

// P1 (2.0) on U1 with multiplier B in zones 1 and 3 of ZN1, and on U2
// everywhere; P2 (3.0) on U1 with multiplier A (2.0) everywhere.  U2 has no
// thickness at column 2 of row 1, so nothing reaches it there.
TEST_F(Huf, PerUnitValuesOfAColumnFromTwoClustersWithZonesAndMultipliers) {
  read(head(3) + geometry("INTERNAL 1.0 (FREE) -1\n9 0 9 9\n9 9 9 9\n9 9 9 9\n") +
       "ALL 1.0 0\n"
       "P1 HK 2.0 2\nu1 B ZN1 1 3\nU2 none all\n"
       "P2 HK 3.0 1\nU1 A ALL\n"
       "V1 VK 7.0 1\nU2 NONE ALL\n");
  for (int i = 1; i <= kNrow; ++i)
    for (int j = 1; j <= kNcol; ++j) {
      const int z = zone1(j, i);
      const float u1 = (z == 1 || z == 3 ? 2.0f * bval(j, i) : 0.0f) + 3.0f * 2.0f;
      const float u2 = (j == 2 && i == 1) ? 0.0f : 2.0f;
      const std::vector<float> hk = pop("HK", j, i);
      EXPECT_TRUE(close(hk[0], u1, 1e-6, 1e-6)) << "U1 at row " << i << ", column " << j << ": " << hk[0];
      EXPECT_TRUE(close(hk[1], u2, 1e-6, 1e-6)) << "U2 at row " << i << ", column " << j << ": " << hk[1];
      // One unit asked for: the other keeps what it had.
      const std::vector<float> only2 = pop("HK", j, i, 2);
      EXPECT_EQ(only2[0], 0.0f);
      EXPECT_EQ(only2[1], hk[1]);
      // Another type adds only its own parameters.
      const std::vector<float> vk = pop("VK", j, i);
      EXPECT_EQ(vk[0], 0.0f);
      EXPECT_EQ(vk[1], u2 == 0.0f ? 0.0f : 7.0f);
    }
}

// A name of the parameter-value file: the definition echoes its own value,
// then the replacement, and the file's value is the one that counts.
TEST_F(Huf, ParameterValueFileReplacesTheDefinitionValue) {
  open_input(kPval, "test.pval", "1\nk1 4.0\n");
  gbl().PKGUNIT(kPvalSlot) = kPval;
  SGWF2BAS7PVAL(kPvalSlot);
  read(head(1) + geometry() + "ALL 1.0 0\nK1 HK 2.0 1\nU2 NONE ALL\n");
  EXPECT_EQ(pop("HK", 3, 2)[1], 4.0f);
  const std::string lst = listing();
  const std::vector<std::string> lines = test::rtrimmed_lines(lst);
  for (const char* line : {" The parameter value from the package file is:   2.0000",
                           " This parameter value has been replaced by the value from the",
                           " Parameter Value file:   4.0000", "UNIT U2        CORRESPONDS TO UNIT NO.     2",
                           "                UNIT:  2   MULTIPLIER:NONE   ZONE:ALL"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << "missing: [" << line << "]\n" << lst;
}

TEST_F(Huf, TwoVaniValuesForOneUnitStop) {
  read(head(2) + geometry() + "ALL 1.0 1.0\nA1 VANI 2.0 1\nU1 NONE ALL\nA2 VANI 3.0 1\nU1 A ALL\n");
  std::vector<float> v;
  const std::string lst = expect_stop([&] { v = pop("VANI", 1, 1); });
  EXPECT_TRUE(contains(lst, "Additive VANI parameters not allowed! STOP EXECUTION(UHUF7POP)")) << lst;
  EXPECT_TRUE(contains(lst, "unit U1 at row 1, column 1")) << lst;
  // One VANI parameter per unit is fine.
  EXPECT_EQ(pop("VANI", 1, 1, 2)[1], 0.0f);
}

// Zone values end at the first 0; an eleventh value is read like the others.
TEST_F(Huf, ClusterZoneValuesEndAtTheFirstZeroAndAnEleventhCounts) {
  read(head(2) + geometry() + "ALL 1.0 0\nP1 HK 1.0 1\nU1 NONE ZN1 2 0 3\nP2 HK 1.0 1\nU2 NONE ZN1 1 1 1 1 1 1 1 1 1 1 3\n");
  const ParamData& p = par();
  const int c1 = p.PARAMLOC(1, param_slot("P1")), c2 = p.PARAMLOC(1, param_slot("P2"));
  EXPECT_EQ(p.CLUSTERS(4, c1), 5);
  EXPECT_EQ(p.CLUSTERS(5, c1), 2);
  EXPECT_EQ(p.CLUSTERS(4, c2), 15);
  EXPECT_EQ(UHUF7MULTZN(3, 1, 1, 0, c1), 1.0f);  // zone 2
  EXPECT_EQ(UHUF7MULTZN(1, 3, 1, 0, c1), 0.0f);  // zone 3 is after the 0
  EXPECT_EQ(UHUF7MULTZN(1, 3, 1, 0, c2), 1.0f);  // zone 3 is the eleventh value
  EXPECT_EQ(UHUF7MULTZN(4, 2, 0, 2, c2), 8.0f);  // no zone array: the multiplier
}

// The order of the units by their tops at a column: the index sort of
// quicksort with insertion sort of short parts gives tied tops its own
// order, which a stable sort does not give from 8 units on.  The orders
// are those of that sort compiled from its published description.
TEST(HufUnitOrder, TiedTopsComeOutInTheIndexSortsOrder) {
  struct Case {
    std::vector<float> tops;
    std::vector<int> order;
  };
  const Case cases[] = {
      {{5, 3, 5, 1, 5, 3, 2, 5, 3}, {4, 7, 9, 2, 6, 8, 5, 3, 1}},
      {std::vector<float>(12, 0.0f), {1, 8, 11, 10, 9, 6, 7, 2, 5, 4, 3, 12}},
      {{10, 20, 10, 20, 10, 20, 10, 20}, {1, 5, 3, 7, 4, 6, 2, 8}},
      {{3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4},
       {2, 4, 17, 7, 1, 18, 16, 10, 20, 3, 5, 9, 11, 8, 14, 19, 12, 6, 15, 13}},
      // under 8 units the insertion sort alone: ties keep their input order
      {{2, 1, 2, 1, 2, 1, 2}, {2, 4, 6, 1, 3, 5, 7}},
      {{7}, {1}},
  };
  for (const Case& c : cases) {
    std::vector<int> order;
    indexx(static_cast<int>(c.tops.size()), [&](int u) { return c.tops[static_cast<std::size_t>(u - 1)]; }, order);
    EXPECT_EQ(order, c.order) << c.tops.size() << " units";
  }
}

TEST(HufUnitCell, PartOfAUnitInACell) {
  struct Case {
    float top, bot, topu, thku, thk, topp, botp;
  };
  const Case cases[] = {
      {10, 0, 12, 5, 3, 10, 7},           // unit across the cell top
      {10, 0, 0, 5, 0, 0, 0},             // unit top at the cell bottom
      {10, 0, 20, 5, 0, 0, 0},            // unit above the cell
      {10, 0, 8, 3, 3, 8, 5},             // unit inside the cell
      {10, 0, 30, 40, 10, 10, 0},         // unit through the cell (bottom 0: relative to the top)
      {1010, 1000, 1005, 0.05f, 0, 1005, 1004.95f},  // sliver relative to an elevation of 1000
      {20, 10, 15, 0.05f, 0.05f, 15, 14.95f},        // the same piece near 10 keeps its thickness
  };
  for (const Case& c : cases) {
    float thk = -1, topp = -1, botp = -1;
    UHUF7UNITCELL(c.top, c.bot, c.topu, c.thku, thk, topp, botp);
    EXPECT_TRUE(close(thk, c.thk, 1e-5, 1e-5)) << c.topu << "/" << c.thku << ": thk " << thk;
    if (c.thk != 0.0f || c.topp == 0.0f) {
      EXPECT_TRUE(close(topp, c.topp, 1e-5, 1e-6)) << c.topu << ": topp " << topp;
      EXPECT_TRUE(close(botp, c.botp, 1e-5, 1e-6)) << c.topu << ": botp " << botp;
    }
  }
}

// ---- layer flags, wetting, unit flags, PRINT lines ---------------------------------------

TEST_F(Huf, LayerTypesAreRenumberedAndWettingIsEchoed) {
  read(head(0, "1 0 3", "1 0 5") + "1.5 0 1\n" + constant_array(-1.0) + constant_array(0.5) + geometry() +
       "U2 1.0 0\nu1 2.5 3.0\n");
  const HufData& h = huf();
  const ModelGlobal& g = gbl();
  EXPECT_EQ(h.LTHUF(1), 1);
  EXPECT_EQ(h.LTHUF(2), 0);
  EXPECT_EQ(h.LTHUF(3), 2);
  EXPECT_EQ(h.LAYWT(1), 1);
  EXPECT_EQ(h.LAYWT(3), 2);
  EXPECT_EQ(h.HUFWETDRY.extent(2), 2);
  EXPECT_EQ(h.HUFWETDRY(2, 2, 1), -1.0f);
  EXPECT_EQ(h.HUFWETDRY(2, 2, 2), 0.5f);
  EXPECT_EQ(h.HUFWETINTV, 1);  // an interval of 0 counts as 1
  EXPECT_EQ(h.IHDWET, 1);
  EXPECT_EQ(g.LAYTHKVAR(1), 1);
  EXPECT_EQ(g.LAYSTOVAR(2), 0);
  EXPECT_EQ(g.LAYTHKVAR(3), 1);
  EXPECT_EQ(h.HUFUNITNAME(1), "U1        ");
  EXPECT_EQ(h.HUFUNITNAME(2), "u2        ");
  EXPECT_EQ(h.HUFHANIFLAG(1), 2.5f);
  EXPECT_EQ(h.HUFVANIFLAG(1), 3.0f);
  EXPECT_EQ(h.HUFHANIFLAG(2), 1.0f);
  EXPECT_EQ(h.unit_top(1, 1, 2), 40.0f);
  EXPECT_EQ(h.unit_thickness(1, 1, 2), 90.0f);
  EXPECT_EQ(h.HUFSTOR.size(), 1u);  // all periods steady state
  EXPECT_EQ(h.HUFLVDAANGLE.size(), 1u);
  const std::string lst = listing();
  for (const char* line :
       {" HUF2 -- HYDROGEOLOGIC-UNIT FLOW PACKAGE, VERSION 7.0, 05/05/2005", " INPUT READ FROM UNIT 20",
        " # a comment", " HEAD AT CELLS THAT CONVERT TO DRY= -1.00000E+30",
        " Hydrogeologic-Unit Flow Package Active with   2 units and   0 parameters", " No named parameters",
        "   INTERPRETATION OF LAYER FLAGS:", " LAYER     LTHUF    LAYER TYPE     LAYWT WETTABILITY",
        "    1         1   CONVERTIBLE         1      WETTABLE", "    2         0      CONFINED         0  NON-WETTABLE",
        "    3         2   CONVERTIBLE         2      WETTABLE", " WETTING CAPABILITY IS ACTIVE IN   2 LAYERS",
        " WETTING FACTOR= 1.5", " WETTING ITERATION INTERVAL= 1", " IHDWET= 1",
        " HUF7 -- HYDROGEOLOGIC-UNIT FLOW PACKAGE", "UNIT U2        CORRESPONDS TO UNIT NO.     2",
        "UNIT U1        CORRESPONDS TO UNIT NO.     1", "   INTERPRETATION OF UNIT FLAGS:",
        " U1          2.500000        ANISOTROPY", " u2          1.000000        VERTICAL K",
        "PRINTCODE FLAGS ARE SET AS FOLLOWS", "U1             0     0     0     0     0"})
    EXPECT_TRUE(has_line(lst, line)) << "missing: [" << line << "]\n" << lst;
  EXPECT_TRUE(contains(lst, " IOHUFFLWS NOT FOUND")) << lst;  // five words on item 1
  EXPECT_TRUE(contains(lst, " TOP ELEVATN: U1         =")) << lst;
  EXPECT_TRUE(contains(lst, "   THICKNESS: u2         =")) << lst;
}

TEST_F(Huf, FlagLineAllReadsOneLineAndAUnitNamedTwiceTakesTheLaterValues) {
  read(head(1) + geometry() + "ALL -1.0 0\nK1 HK 1.0 1\nU1 NONE ALL\n");
  EXPECT_EQ(huf().HUFHANIFLAG(2), -1.0f);
  EXPECT_EQ(param_slot("K1"), 1);
  EXPECT_TRUE(has_line(listing(), " u2              VARIABLE    VERTICAL K")) << listing();
  read(head(0) + geometry() + "U1 1.0 0\nU2 1.0 0\n", "", "", 2);
  EXPECT_EQ(huf().HUFHANIFLAG(1), 1.0f);
}

TEST_F(Huf, PrintLinesSetTheCodesOfTheirUnitsAndAllEndsThem) {
  read(head(0) + geometry() + "ALL 1.0 0\nprint u2 2 HK vk HANI\nPRINT ALL 3 ALL\nPRINT U1 4 HK\n");
  const HufData& h = huf();
  EXPECT_EQ(h.HUFPRINTFLAG(1, 2), 3);  // PRINT ALL replaced the codes of every unit
  EXPECT_EQ(h.HUFPRINTFLAG(2, 1), 3);
  EXPECT_EQ(h.HUFPRINTFLAG(3, 1), 3);
  EXPECT_EQ(h.HUFPRINTFLAG(4, 1), 0);  // SS and SY only in a transient run
  EXPECT_EQ(h.HUFPRINTFLAG(5, 2), 0);
  EXPECT_EQ(next_line(kHuf), "PRINT U1 4 HK");  // not read after PRINT ALL
  const std::string lst = listing();
  EXPECT_EQ(test::count_lines(lst, "Reading PRINTCODE information"), 2) << lst;
  EXPECT_TRUE(has_line(lst, "u2             3     3     3     0     0")) << lst;

  read(head(0) + geometry() + "ALL 1.0 0\nprint u2 2 HK vk HANI\n", "", "", 2);
  EXPECT_EQ(huf().HUFPRINTFLAG(1, 2), 2);
  EXPECT_EQ(huf().HUFPRINTFLAG(2, 2), 2);
  EXPECT_EQ(huf().HUFPRINTFLAG(3, 2), 0);  // "vk" is not a property word
  EXPECT_EQ(huf().HUFPRINTFLAG(1, 1), 0);
}

// ---- KDEP and LVDA ----------------------------------------------------------------------------

TEST_F(Huf, GroundSurfaceFromTopEqualsTheSameArrayGiven) {
  ModelGlobal& g = gbl();
  std::string values;
  for (int i = 1; i <= kNrow; ++i) {
    for (int j = 1; j <= kNcol; ++j) {
      g.BOTELEV(j, i, 0) = 90.0f + static_cast<float>(j * 1.25 + i);
      values += std::to_string(g.BOTELEV(j, i, 0)) + " ";
    }
    values += "\n";
  }
  const std::string body = head(0) + geometry() + "ALL 1.0 0\n";
  const std::string param = "D1 KDEP 0.01 1\nu2 NONE ALL\n";
  read(body, "", "1\n" + param);  // IFKDEP missing: from TOP
  const std::vector<float> from_top(huf().HUFGRNDSURF.flat().begin(), huf().HUFGRNDSURF.flat().end());
  EXPECT_TRUE(has_line(listing(), " Transferring ground surface from TOP")) << listing();
  allocate_param_tables();
  read(body, "", "# kdep\n1 1\nINTERNAL 1.0 (FREE) -1\n" + values + param, 2);
  EXPECT_TRUE(has_line(listing(), " Reading ground surface")) << listing();
  const std::vector<float> given(huf().HUFGRNDSURF.flat().begin(), huf().HUFGRNDSURF.flat().end());
  ASSERT_EQ(from_top.size(), given.size());
  for (std::size_t n = 0; n < given.size(); ++n)
    EXPECT_TRUE(close(from_top[n], given[n], 1e-4, 1e-6)) << "cell " << n << ": " << from_top[n] << " " << given[n];
  EXPECT_EQ(par().PARAMACTIVE(param_slot("D1")), -1);
  EXPECT_EQ(pop("KDEP", 1, 1)[1], 0.01f);
}

TEST_F(Huf, LvdaAnglesReachOnlyTheLayersTheirClustersName) {
  read(head(0) + geometry() + "ALL 1.0 0\n", "# lvda\n2\nA1 LVDA 30.0 2\n1 NONE ALL\n3 B ZN1 2\nA2 LVDA 5.0 1\n1 A ALL\n");
  const HufData& h = huf();
  ASSERT_EQ(h.HUFLVDAANGLE.size(), static_cast<std::size_t>(kNcol * kNrow * kNlay));
  Array<float> ang = Array<float>::make(kNcol, kNrow, kNlay);
  for (int i = 1; i <= kNrow; ++i)
    for (int j = 1; j <= kNcol; ++j) UHUF7LVDAPAR(ang, i, j);
  for (int i = 1; i <= kNrow; ++i)
    for (int j = 1; j <= kNcol; ++j) {
      EXPECT_EQ(ang(j, i, 1), 30.0f + 10.0f) << i << "," << j;
      EXPECT_EQ(ang(j, i, 2), 0.0f) << i << "," << j;
      EXPECT_EQ(ang(j, i, 3), zone1(j, i) == 2 ? 30.0f * bval(j, i) : 0.0f) << i << "," << j;
    }
  EXPECT_EQ(par().PARAMACTIVE(param_slot("A2")), -1);
  EXPECT_TRUE(has_line(listing(), " LVDA1 -- LVDA CAPABILITY")) << listing();
}

// NPLVDA 0: the count line says so and the section holds its title and rule.
TEST_F(Huf, LvdaFileWithoutParameters) {
  read(head(0) + geometry() + "ALL 1.0 0\n", "0\n");
  const std::vector<std::string> lines = test::rtrimmed_lines(listing());
  const auto banner = std::find(lines.begin(), lines.end(), " LVDA1 -- MODEL-LAYER VARIABLE-DIRECTION  HORIZONTAL "
                                                           "ANISOTROPY CAPABILITY,  VERSION 7.0, 05/05/2005");
  ASSERT_NE(banner, lines.end()) << listing();
  EXPECT_EQ(std::find(banner, lines.end(), " No named parameters") - banner, 3) << listing();
  const auto title = std::find(lines.begin(), lines.end(), " LVDA1 -- LVDA CAPABILITY");
  ASSERT_NE(title, lines.end());
  EXPECT_EQ(*(title + 1), " " + std::string(75, '-'));
  EXPECT_EQ(title + 2, lines.end());
}

// ---- records and advance --------------------------------------------------------------------------

TEST_F(Huf, EachGridKeepsItsOwnModuleAndTheAdvanceSetsDryWettableCellsToTheirBottom) {
  read(head(0, "0 1 0", "0 1 0") + "1.0 1 0\n" + "INTERNAL 1.0 (FREE) -1\n1 0 1 1\n1 1 1 1\n1 1 1 1\n" + geometry() +
       "ALL 1.0 0\n");
  read("0 -1e30 1 0 0 0\n0 0 0\n0 0 0\nONLY\n" + constant_array(100.0) + constant_array(150.0) + "ALL 1.0 0\n", "",
       "", 2);
  EXPECT_EQ(huf().HUFNUNIT, 1);
  SGWF2HUF7SETPTR(1);
  EXPECT_EQ(huf().HUFNUNIT, 2);
  EXPECT_EQ(huf().HUFUNITNAME(2), "u2        ");
  GWF2HUF7DEALLOC(2);
  EXPECT_FALSE(HUFDATA.saved(2));
  EXPECT_TRUE(HUFDATA.saved(1));

  ModelGlobal& g = gbl();
  g.HEADSTEP.fill(7.0f);
  g.IBOUND(1, 1, 2) = 0;  // dry, wettable
  g.IBOUND(2, 1, 2) = 0;  // dry, WETDRY 0
  g.IBOUND(1, 1, 1) = 0;  // not a wettable layer
  GWF2HUF7AD(1, 1);       // steady state: nothing
  EXPECT_EQ(g.HEADSTEP(1, 1, 2), 7.0f);
  g.SSFLAG(1) = 0;
  GWF2HUF7AD(1, 1);
  EXPECT_EQ(g.HEADSTEP(1, 1, 2), 0.0f);  // the bottom of layer 2
  EXPECT_EQ(g.HEADSTEP(2, 1, 2), 7.0f);
  EXPECT_EQ(g.HEADSTEP(1, 1, 1), 7.0f);
  EXPECT_EQ(g.HEADSTEP(3, 1, 2), 7.0f);  // active
}

// ---- the mapping ----------------------------------------------------------------------------------

// Cells 10 x 10, every head 20 (inside layer 2).
void square_cells(ModelGlobal& g) {
  g.DELR = Array<float>::make(kNcol);
  g.DELC = Array<float>::make(kNrow);
  g.DELR.fill(10.0f);
  g.DELC.fill(10.0f);
  g.HNEW.fill(20.0);
}

// Layers 100..50 (convertible), 50..0 and 0..-50; U1 100..40 with HK 2, U2
// 40..-50 with HK 3, anisotropy 0.5, VANI 1.  With the head of layer 1 at
// 70 its saturated part holds 20 of U1; layer 2 holds 10 of U1 and 40 of U2.
// The resistance from the centre of layer 1 (60) to that of layer 2 (25) is
// 20 / 2 in U1 and 15 / 3 in U2.  A head a rounding above the bottom of
// layer 1 leaves a saturated thickness that is 0 in single precision: the
// cell's conductivities are 0, not a division by 0.
TEST_F(Huf, MappingSumsTransmissivitiesAndResistancesOfTheUnitPieces) {
  ModelGlobal& g = gbl();
  square_cells(g);
  for (int i = 1; i <= kNrow; ++i)
    for (int j = 1; j <= kNcol; ++j) g.HNEW(j, i, 1) = 70.0;
  g.HNEW(4, 3, 1) = 50.0 + 1e-9;
  read(head(2, "1 0 0") + geometry() + "ALL 0.5 1\nK1 HK 2.0 1\nU1 NONE ALL\nK2 HK 3.0 1\nu2 NONE ALL\n");
  SGWF2HUF7PROPS(0, 0, 0, 0);
  const HufData& h = huf();
  EXPECT_FLOAT_EQ(h.HUFHK(1, 1, 1), 2.0f);
  EXPECT_FLOAT_EQ(h.HUFHKCOL(1, 1, 1), 1.0f);
  EXPECT_FLOAT_EQ(h.HUFHK(2, 2, 2), (2.0f * 10.0f + 3.0f * 40.0f) / 50.0f);
  EXPECT_FLOAT_EQ(h.HUFHKCOL(2, 2, 2), 0.5f * (2.0f * 10.0f + 3.0f * 40.0f) / 50.0f);
  EXPECT_FLOAT_EQ(h.HUFHK(3, 1, 3), 3.0f);
  EXPECT_FLOAT_EQ(h.HUFVK(1, 1, 1), 20.0f / 2.0f + 15.0f / 3.0f);
  EXPECT_FLOAT_EQ(g.CONDLAY(1, 1, 1), 100.0f / 15.0f);
  EXPECT_FLOAT_EQ(g.CONDROW(1, 1, 1), 10.0f * 2.0f * 20.0f / 10.0f);  // T = 2 x 20 on both sides
  EXPECT_EQ(h.HUFHK(4, 3, 1), 0.0f);
  EXPECT_EQ(h.HUFHKCOL(4, 3, 1), 0.0f);
  EXPECT_EQ(g.CONDROW(3, 3, 1), 0.0f);
  EXPECT_EQ(g.CONDCOL(4, 2, 1), 0.0f);
}

// The cells' own vertical conductivity over the whole cell (layer 1's head
// at 70 cuts nothing off): U1 (100..40) and U2 (40..-50) of HK 2 and 3 give
// layer 1 U1's value, layer 3 U2's, layer 2 the thickness-weighted harmonic
// mean of 10 of U1 over 40 of U2; with the VANI flag 4 a unit's value is
// HK / 4, with U2's depth decay below the ground surface at 100 times the
// closed-form mean of 10^(-lambda depth) over the piece.  Where U2 has no
// thickness (column 1 of row 1), layer 2 has U1's value and layer 3, which
// holds no unit, 0.
TEST_F(Huf, CellsOwnVerticalConductivityIsTheHarmonicMeanOfTheUnitPieces) {
  const double lambda = 0.01;
  auto decay = [&](double zt, double zb) {
    const double dt = 100.0 - zt, db = 100.0 - zb;
    return (std::pow(10.0, -lambda * dt) - std::pow(10.0, -lambda * db)) / (lambda * std::log(10.0) * (db - dt));
  };
  auto layer2 = [](double k1, double k2) { return 50.0 / (10.0 / k1 + 40.0 / k2); };
  struct Case {
    const char* name;
    std::string flags, params, kdep;
    double k1, k2, k3;  // layers 1 to 3 at column 2 of row 2
  };
  const std::string hk = "K1 HK 2.0 1\nU1 NONE ALL\nK2 HK 3.0 1\nu2 NONE ALL\n";
  const Case cases[] = {
      {"VK", "ALL 1.0 0\n", hk + "V1 VK 2.0 1\nU1 NONE ALL\nV2 VK 3.0 1\nu2 NONE ALL\n", "", 2.0, layer2(2.0, 3.0),
       3.0},
      {"VANI", "ALL 1.0 4\n", hk, "", 0.5, layer2(0.5, 0.75), 0.75},
      {"VANI with depth decay", "ALL 1.0 4\n", hk, "1 0\nD1 KDEP 0.01 1\nu2 NONE ALL\n", 0.5,
       layer2(0.5, 0.75 * decay(40.0, 0.0)), 0.75 * decay(0.0, -50.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    allocate_param_tables();
    ModelGlobal& g = gbl();
    square_cells(g);
    g.IBOUND.fill(1);
    for (int i = 1; i <= kNrow; ++i)
      for (int j = 1; j <= kNcol; ++j) g.HNEW(j, i, 1) = 70.0;
    const std::string u2 = "INTERNAL 1.0 (FREE) -1\n0 90 90 90\n90 90 90 90\n90 90 90 90\n";
    const int np = c.name == std::string("VK") ? 4 : 2;
    read(head(np, "1 0 0") + geometry(u2) + c.flags + c.params, "", c.kdep);
    SGWF2HUF7PROPS(0, 0, 0, 0);
    const HufData& h = huf();
    EXPECT_TRUE(close(h.HUFCELLVK(2, 2, 1), c.k1, 0.0, 1e-6)) << h.HUFCELLVK(2, 2, 1);
    EXPECT_TRUE(close(h.HUFCELLVK(2, 2, 2), c.k2, 0.0, 1e-6)) << h.HUFCELLVK(2, 2, 2);
    EXPECT_TRUE(close(h.HUFCELLVK(2, 2, 3), c.k3, 0.0, 1e-6)) << h.HUFCELLVK(2, 2, 3);
    EXPECT_TRUE(close(h.HUFCELLVK(1, 1, 2), c.k1, 0.0, 1e-6)) << h.HUFCELLVK(1, 1, 2);
    EXPECT_EQ(h.HUFCELLVK(1, 1, 3), 0.0f);
    GWF2HUF7DEALLOC(1);
  }
}

// Spans of a unit in a column of the fixture's layers (100, 50, 0, -50),
// layer 1 convertible with its head at 70 (centres 60, 25, -25), and the
// depth-decay factor.
TEST_F(Huf, SpansOfAUnitAndTheDepthDecayFactor) {
  ModelGlobal& g = gbl();
  square_cells(g);
  for (int i = 1; i <= kNrow; ++i)
    for (int j = 1; j <= kNcol; ++j) g.HNEW(j, i, 1) = 70.0;
  read(head(1, "1 0 0") + geometry() + "ALL 1.0 1\nK1 HK 2.0 2\nU1 NONE ALL\nu2 NONE ALL\n");
  struct Span {
    const char* name;
    bool cell_boundaries, capped;
    float top, bot;
    bool found;
    int kt, kb;
    float top_out, bot_out;
  };
  const Span cases[] = {
      {"TopClippedToTheHead", true, true, 120.0f, 60.0f, true, 1, 1, 70.0f, 60.0f},
      {"TopClippedToTheLayerTop", true, false, 120.0f, 60.0f, true, 1, 1, 100.0f, 60.0f},
      {"WhollyAboveTheHead", true, true, 90.0f, 80.0f, false, 1, 0, 70.0f, 80.0f},
      {"BottomClippedToTheDeepestBottom", true, true, 30.0f, -80.0f, true, 2, 3, 30.0f, -50.0f},
      {"InTheUpperHalfOfTheTopCell", false, true, 69.0f, 65.0f, false, 1, 0, 0, 0},
      {"InTheLowerHalfOfTheBottomCell", false, true, -30.0f, -50.0f, false, 3, 0, 0, 0},
      {"AcrossTheCentreOfTheBottomCell", false, true, 10.0f, -40.0f, true, 2, 3, 0, 0},
      {"FromTheTopCellToTheSecond", false, true, 70.0f, 40.0f, true, 1, 1, 0, 0},
  };
  for (const Span& c : cases) {
    float top = c.top, bot = c.bot;
    int kt = 0, kb = 0;
    const bool found = c.cell_boundaries ? SGWF2HUF7LAYSPAN(2, 2, top, bot, kt, kb, c.capped)
                                         : SGWF2HUF7VSPAN(2, 2, top, bot, kt, kb);
    EXPECT_EQ(found, c.found) << c.name;
    EXPECT_EQ(kt, c.kt) << c.name;
    if (c.found) {
      EXPECT_EQ(kb, c.kb) << c.name;
    }
    if (c.cell_boundaries) {
      EXPECT_EQ(top, c.top_out) << c.name;
      if (c.found) {
        EXPECT_EQ(bot, c.bot_out) << c.name;
      }
    }
  }
  const double mean = (1.0 - std::pow(10.0, -0.5)) / (0.05 * std::log(10.0) * 10.0);
  EXPECT_EQ(SGWF2HUF7KDEPFAC(0.0f, 10.0f, 0.0f, 20.0f), 1.0f);
  EXPECT_EQ(SGWF2HUF7KDEPFAC(0.1f, -1.0e6f, -1.0e6f - 0.5f, 0.0f), 1.0f);  // thin against its depth
  EXPECT_EQ(SGWF2HUF7KDEPFAC(0.1f, 5.0f, 5.0f, 0.0f), 1.0f);              // no width
  EXPECT_NEAR(SGWF2HUF7KDEPFAC(0.05f, 0.0f, -10.0f, 0.0f), mean, 1e-6);
  EXPECT_GT(SGWF2HUF7KDEPFAC(0.1f, 30.0f, 25.0f, 20.0f), 1.0f);  // above ground surface
  EXPECT_LT(SGWF2HUF7KDEPFAC(0.1f, -20.0f, -30.0f, 0.0f), SGWF2HUF7KDEPFAC(0.1f, -10.0f, -20.0f, 0.0f));
}

// Cells made no-flow after the vertical conductances were formed (a cell
// without any conductivity) leave no conductance across their lower face.
TEST_F(Huf, InactiveCellsHaveNoVerticalConductance) {
  ModelGlobal& g = gbl();
  square_cells(g);
  g.IBOUND(2, 2, 2) = 0;
  read(head(2) + geometry() + "ALL 0.5 1\nK1 HK 2.0 1\nU1 NONE ALL\nK2 HK 3.0 1\nu2 NONE ALL\n");
  SGWF2HUF7PROPS(0, 0, 0, 0);
  EXPECT_EQ(g.CONDLAY(2, 2, 1), 0.0f);  // above the inactive cell
  EXPECT_EQ(g.CONDLAY(2, 2, 2), 0.0f);  // the inactive cell's own face
  EXPECT_GT(g.CONDLAY(1, 2, 2), 0.0f);
}

// LVDA coefficients of layer 1 (TA = 2 x 50, TB = TA / 2, square cells) at
// 0, 45 and 90 degrees, and the stencil of an inner cell: at 0 degrees the
// five-point couplings X and Y, no diagonal couplings, an own term that
// balances them; at any angle the own term and the eight couplings of an
// inner cell sum to 0.
class HufLvda : public Huf {
 protected:
  void check(float angle, float x, float c, float y) {
    ModelGlobal& g = gbl();
    square_cells(g);
    read(head(1) + geometry() + "ALL 0.5 1\nK1 HK 2.0 2\nU1 NONE ALL\nu2 NONE ALL\n",
         "1\nA1 LVDA " + std::to_string(angle) + " 1\n1 NONE ALL\n");
    SGWF2HUF7PROPS(0, 0, 0, kLvda);
    const HufData& h = huf();
    EXPECT_NEAR(h.HUFLVDACOEF(2, 2, 1), x, 1e-4);
    EXPECT_NEAR(h.HUFLVDACOEF(2, 2, kNlay + 1), c, 1e-4);
    EXPECT_NEAR(h.HUFLVDACOEF(2, 2, 2 * kNlay + 1), y, 1e-4);
    auto sten = [&](int j, int i, int e) { return static_cast<double>(h.HUFLVDASTEN(j, i, (e - 1) * kNlay + 1)); };
    if (angle == 0.0f) {
      EXPECT_NEAR(sten(2, 2, 2), 100.0, 1e-3);
      EXPECT_NEAR(sten(2, 2, 4), 50.0, 1e-3);
      EXPECT_NEAR(sten(2, 2, 3), 0.0, 1e-3);
      EXPECT_NEAR(sten(2, 2, 5), 0.0, 1e-3);
      EXPECT_NEAR(sten(2, 2, 1), -300.0, 1e-3);
    }
    const double sum = sten(2, 2, 1) + sten(2, 2, 2) + sten(2, 2, 3) + sten(2, 2, 4) + sten(2, 2, 5) +
                       sten(1, 2, 2) + sten(2, 1, 4) + sten(1, 1, 5) + sten(3, 1, 3);
    EXPECT_NEAR(sum, 0.0, 1e-3);
  }
};
TEST_F(HufLvda, CoefficientsAtZeroDegrees) { check(0.0f, 100.0f, 0.0f, 50.0f); }
TEST_F(HufLvda, CoefficientsAt45Degrees) { check(45.0f, 75.0f, 25.0f, 75.0f); }
TEST_F(HufLvda, CoefficientsAt90Degrees) { check(90.0f, 50.0f, 0.0f, 100.0f); }

// The LVDA conductance between two cells whose coefficients are both 0 is
// 0 (the harmonic mean's sum is 0).
TEST_F(Huf, LvdaConductanceOfTwoZeroCoefficientsIsZero) {
  ModelGlobal& g = gbl();
  square_cells(g);
  read(head(1) + geometry() + "ALL 0.5 1\nK1 HK 2.0 2\nU1 NONE ALL\nu2 NONE ALL\n", "1\nA1 LVDA 30.0 1\n1 NONE ALL\n");
  SGWF2HUF7PROPS(0, 0, 0, kLvda);
  HufData& h = huf();
  for (int c = 0; c < 3; ++c) h.HUFLVDACOEF(1, 1, c * kNlay + 1) = h.HUFLVDACOEF(2, 1, c * kNlay + 1) = 0.0f;
  g.RHSTERM.fill(0.0);
  SGWF2HUF7LVDAFORM();
  EXPECT_EQ(g.CONDROW(1, 1, 1), 0.0f);
  EXPECT_EQ(g.CONDROW(2, 1, 1), 0.0f);  // one zero coefficient
  EXPECT_GT(g.CONDROW(3, 1, 1), 0.0f);
  EXPECT_GT(g.CONDCOL(3, 1, 1), 0.0f);
  for (const double r : g.RHSTERM.flat()) EXPECT_TRUE(std::isfinite(r));
}

// ---- bad input, in-process ----------------------------------------------------------------------

// A cluster count past the table's room stops before any row is reserved.
TEST_F(Huf, ClusterCountBeyondTheTableStopsBeforeAnythingIsStored) {
  const std::string lst = expect_stop([&] {
    read(head(1) + geometry() + "ALL 1.0 0\nK1 HK 1.0 2147483647\nU1 NONE ALL\n");
  });
  EXPECT_TRUE(contains(lst, " CLUSTERS WERE SPECIFIED, BUT THERE IS SPACE FOR ONLY20000")) << lst;
  EXPECT_EQ(par().NCLUSTERS, 0);
  EXPECT_EQ(par().PARAMLOC(1, 1), 0);
}

// ---- bad input, whole runs ------------------------------------------------------------------------

// A listing that holds a budget table: the run solved a time step.
const char* kSolved = "VOLUMETRIC BUDGET FOR ENTIRE MODEL";

// Two layers (top 0, bottoms -10 and -20) of three columns, HUF2 as the
// flow package.
void huf_model(TestModel& m, const std::string& huf, bool transient = false) {
  m.grid = {2, 1, 3, 10.0, 10.0, 0.0, {-10.0, -20.0}};
  m.ibound.assign(6, 1);
  m.strt.assign(6, -5.0);
  m.periods = {{1.0, 1, 1.0, !transient}};
  m.flow_type = "HUF2";
  m.bcf = huf;
}

// Item 1 to item 5 of two units in two layers.
std::string two_units(int np, const std::string& lthuf = "0 0", const std::string& laywt = "0 0",
                      const std::string& item1_tail = " 0 0") {
  return "40 -1e30 2 " + std::to_string(np) + item1_tail + "\n" + lthuf + "\n" + laywt + "\n" + "U1\n" +
         constant_array(0.0) + constant_array(10.0) + "U2\n" + constant_array(-10.0) + constant_array(10.0);
}
const std::string kFlags = "ALL 1.0 1\n";  // VANI 1 where no parameter gives one
const std::string kHk = "K1 HK 1.0 2\nU1 NONE ALL\nU2 NONE ALL\n";

struct BadRun {
  const char* name;
  std::string huf;
  std::vector<std::pair<std::string, std::string>> packages;  // further files
  std::vector<std::string> lines;  // whole lines of the listing
  std::vector<std::string> parts;  // parts of the listing
  bool transient = false;
  int held_cell = -1;  // a specified-head cell (0-based) with head held_head
  double held_head = 0.0;
  std::string oc = "";  // output control in place of the model's
};

// `n` definitions of HK parameters without clusters.
std::string many_parameters(int n) {
  std::string s;
  for (int k = 1; k <= n; ++k) s += "P" + std::to_string(k) + " HK 1.0 0\n";
  return s;
}

std::vector<BadRun> bad_runs() {
  const std::string ok = two_units(1) + kFlags + kHk;
  return {
      {"TooManyParameters", two_units(2001) + kFlags + many_parameters(2001), {},
       {" The number of parameters has exceeded the maximum"}, {}},
      {"ParameterValueNotANumber", two_units(1) + kFlags + "K1 HK x 1\nU1 NONE ALL\n", {}, {},
       {"ERROR CONVERTING \"x\" TO A REAL NUMBER"}},
      {"PrintCodeNotANumber", ok + "PRINT U1 x HK\n", {}, {}, {"ERROR CONVERTING \"x\" TO AN INTEGER"}},
      {"LvdaCountNotAnInteger", ok, {{"LVDA", "one\n"}}, {}, {"ERROR CONVERTING \"one\" TO AN INTEGER"}},
      {"LaywtWhereLthufIsZero", two_units(0, "1 0", "0 1") + kFlags, {},
       {" LAYWT is not 0 and LTHUF is 0 for layer: 2", " LAYWT must be 0 if LTHUF is 0", "  at m.bcf:3"}, {}},
      {"FlagLineNamesNoUnit", two_units(0) + "U1 1.0 0\nXYZ 1.0 0\n", {},
       {"UNIT XYZ       NOT FOUND (STOP EXECUTION(GWF2HUF7RPGD))"}, {}},
      {"UnitWithoutFlags", two_units(0) + "U1 1.0 0\nu1 2.0 0\n", {}, {},
       {"no line names unit, got U2"}},
      {"FlagNotANumber", two_units(0) + "ALL x 0\n", {}, {}, {"ERROR CONVERTING"}},
      {"ParameterOfAnotherType", two_units(1) + kFlags + "R1 RCH 1.0 1\nU1 NONE ALL\n", {},
       {" Invalid parameter type for HUF Package"}, {}},
      // A negative conductivity (its conductances negative) ran to a normal end.
      {"NegativeHkParameter", two_units(1) + kFlags + "K1 HK -1.0 1\nU1 NONE ALL\n", {}, {},
       {"HUF2 parameter K1 of type HK (defined on the lines up to this one): a hydraulic conductivity must not be "
        "negative, got -1"}},
      {"ClusterNamesNoUnit", two_units(1) + kFlags + "K1 HK 1.0 1\nU3 NONE ALL\n", {}, {},
       {"the unit of a cluster of parameter K1 must be one of the 2 hydrogeologic units"}},
      {"DuplicateNameInTheHufFile", two_units(2) + kFlags + kHk + "k1 VK 1.0 1\nU1 NONE ALL\n", {},
       {" Duplicate parameter name: K1"}, {}},
      {"DuplicateNameAcrossHufAndKdep", ok, {{"KDEP", "1 0\nK1 KDEP 0.1 1\nU1 NONE ALL\n"}},
       {" Duplicate parameter name: K1"}, {}},
      {"DuplicateNameAcrossHufAndLvda", ok, {{"LVDA", "1\nk1 LVDA 10.0 1\n1 NONE ALL\n"}},
       {" Duplicate parameter name: K1"}, {}},
      {"LvdaParameterOfAnotherType", ok, {{"LVDA", "1\nA1 HK 10.0 1\nU1 NONE ALL\n"}},
       {" Invalid parameter type for LVDA capability"}, {}},
      {"KdepParameterOfAnotherType", ok, {{"KDEP", "1\nD1 HK 0.1 1\nU1 NONE ALL\n"}},
       {" Invalid parameter type for KDEP capability"}, {}},
      {"LvdaClusterInLayerZero", ok, {{"LVDA", "1\nA1 LVDA 10.0 1\n0 NONE ALL\n"}}, {},
       {"the layer of a cluster of LVDA parameter A1 must be from 1 to NLAY (2), got 0"}},
      {"LvdaClusterBelowTheGrid", ok, {{"LVDA", "1\nA1 LVDA 10.0 1\n3 NONE ALL\n"}}, {},
       {"must be from 1 to NLAY (2), got 3"}},
      {"KdepOptionNotAnInteger", ok, {{"KDEP", "1 x\nD1 KDEP 0.1 1\nU1 NONE ALL\n"}}, {}, {"ERROR CONVERTING"}},
      {"NegativeUnitCount", "40 -1e30 -1 0 0 0\n0 0\n0 0\n", {}, {},
       {"the number of hydrogeologic units (NHUF) must not be negative, got -1"}},
      // a unit count the unit arrays cannot hold stops before they are made
      {"UnitCountPastTheArrays", "40 -1e30 2147483647 0 0 0\n0 0\n0 0\n", {}, {},
       {"HUF2: NHUF, the number of hydrogeologic units, must be at most 1073741823, got 2147483647"}},
      {"ParametersWithoutUnits", "40 -1e30 0 1 0 0\n0 0\n0 0\n", {}, {},
       {"a HUF2 file that defines parameters needs at least one hydrogeologic unit (NHUF), got 0"}},
      {"NegativeParameterCount", two_units(-2) + kFlags, {}, {},
       {"the number of HUF2 parameters (NPHUF) must not be negative, got -2"}},
      {"NegativeClusterCount", two_units(1) + kFlags + "K1 HK 1.0 -3\n", {}, {},
       {"the number of clusters of parameter K1 must not be negative, got -3"}},
      {"NegativeLvdaCount", ok, {{"LVDA", "-1\n"}}, {}, {"NPLVDA) must not be negative, got -1"}},
      {"NegativeKdepCount", ok, {{"KDEP", "-4 0\n"}}, {}, {"NPKDEP) must not be negative, got -4"}},
      {"MultiplierNotDefined", two_units(1) + kFlags + "K1 HK 1.0 1\nU1 MX ALL\n", {},
       {" Multiplier array has not been defined"}, {}},
      {"ZoneWithoutValues", two_units(1) + kFlags + "K1 HK 1.0 1\nU1 NONE ZX\n", {},
       {" There were no zone values specified in the cluster", " At least one zone must be specified"}, {}},
      {"ZoneNotDefined", two_units(1) + kFlags + "K1 HK 1.0 1\nU1 NONE ZX 1\n", {},
       {" Zone array has not been defined"}, {}},
      {"PrintLineNamesNoUnit", ok + "PRINT XYZ 1 HK\n", {}, {"UNIT XYZ       NOT FOUND (STOP EXECUTION)"}, {}},
      {"NegativeThickness",
       "40 -1e30 1 0 0 0\n0 0\n0 0\nU1\n" + constant_array(0.0) + "INTERNAL 1.0 (FREE) -1\n5 -1 5\n" + kFlags, {},
       {}, {"m.bcf:7: the thickness of hydrogeologic unit U1 at row 1, column 2 must not be negative, got -1"}},
      {"TopNotFinite", "40 -1e30 1 0 0 0\n0 0\n0 0\nU1\nINTERNAL 1e38 (FREE) -1\n1 10 1\n" + constant_array(1.0) + kFlags,
       {}, {}, {"m.bcf:5: TOP ELEVATN: U1 at row 1, column 2 times the multiplier 1e+38 is not a finite number"}},
      {"DryHeadNotFinite", "40 1e39 1 0 0 0\n", {}, {}, {"ERROR CONVERTING \"1e39\" TO A REAL NUMBER"}},
      {"FlowUnitIsTheListing", two_units(1, "0 0", "0 0", " 0 7") + kFlags + kHk, {}, {},
       {"IOHUFFLWS) must be a writable DATA(BINARY) file, got 7: it is the listing file"}},
      {"HeadUnitIsAnInputFile", two_units(1, "0 0", "0 0", " 1 0") + kFlags + kHk, {}, {},
       {"IOHUFHDS) must be a writable DATA(BINARY) file, got 1"}},
      {"FlowUnitNotOpen", two_units(1, "0 0", "0 0", " 0 66") + kFlags + kHk, {}, {},
       {"got 66: the unit is not open"}},
      {"S1SteadyWithStorage", two_units(2) + kFlags + kHk + "S1 SS 1e-5 1\nU1 NONE ALL\n", {},
       {"   Simulation is steady state and storage parameters are defined in the HUF Package (STOP GWF2HUF7RPGD)"},
       {}},
      {"S2TransientWithoutStorage", ok, {},
       {"   Simulation is transient and no storage parameters are defined in the HUF Package (STOP GWF2HUF7RPGD)"}, {},
       true},
      {"FormattedHeadsOnABinaryUnit", two_units(1, "0 0", "0 0", " 30 0") + kFlags + kHk, {}, {},
       {"IOHUFHDS) must be a writable text DATA file (output control saves heads with a format), got 30"},
       false, -1, 0.0, "HEAD SAVE FORMAT (10G12.4)\nPERIOD 1 STEP 1\nPRINT BUDGET\n"},
      {"S3ConvertibleWithOnlySs", two_units(2, "1 0") + kFlags + kHk + "S1 SS 1e-5 1\nU1 NONE ALL\n", {},
       {"   Simulation is transient and has convertible layers and only one storage parameter is defined in the HUF "
        "Package (STOP GWF2HUF7RPGD)"},
       {}, true},
      {"S5SteadyWithSytp", two_units(2, "1 0") + kFlags + kHk + "T1 SYTP 0.2 1\n1 NONE ALL\n", {},
       {"   Simulation has SYTP parameter(s) defined but has a convertible layer.  SYTP will be disregarded "
        "(GWF2HUF7RPGD)",
        "   Simulation is steady state and SYTP parameter(s) are defined in the HUF Package (STOP GWF2HUF7RPGD)"},
       {}},
      {"LvdaWithoutHuf", "", {{"LVDA", "0\n"}}, {}, {"LVDA and KDEP files are capabilities"}},
      // Stops of the mapping and the storage: a vertical conductance that
      // needs a conductivity the parameters do not give, a convertible cell
      // with no specific yield, a specified-head cell that goes dry.
      {"VerticalKZero", two_units(1) + "ALL 1.0 0\n" + kHk, {},
       {"  Vertical K is zero in row   1 of column   1 of unit   1 and vertical conductance cannot be calculated "
        "(STOP SGWF2HUF7VKA)"},
       {}},
      {"HorizontalKZeroUnderVani", two_units(1) + kFlags + "K1 HK 1.0 1\nU1 NONE ALL\n", {},
       {"  Horizontal K is zero in row   1 of column   1 of unit   2 and vertical conductance cannot be calculated "
        "(STOP SGWF2HUF7VKA)"},
       {}},
      {"DepthDecayFactorZero", ok, {{"KDEP", "1 1\n" + constant_array(1000.0) + "D1 KDEP 100.0 1\nU1 NONE ALL\n"}},
       {"  MULTKDEP is zero in row   1 of column   1 of unit   1 and vertical conductance cannot be calculated "
        "(STOP SGWF2HUF7VKA)"},
       {}},
      {"NoSpecificYieldOverAConvertibleCell",
       two_units(3, "1 0") + kFlags + kHk + "S1 SS 1e-5 2\nU1 NONE ALL\nU2 NONE ALL\nY1 SY 0.1 1\nU2 NONE ALL\n", {},
       {"Sy not defined for cell at (layer,row,column):   1,   1,   1,"}, {}, true},
      {"SpecifiedHeadCellGoesDry", two_units(1, "1 0") + kFlags + kHk, {},
       {" CONSTANT-HEAD CELL WENT DRY -- SIMULATION ABORTED",
        " LAYER= 1   ROW=  1   COLUMN=  2   ITERATION=  0   TIME STEP=  0   STRESS PERIOD=  0"},
       {" -12 -10 -2"}, false, 1, -12.0},
  };
}

TEST(HufRun, BadInputStopsWithItsMessage) {
  for (const BadRun& c : bad_runs()) {
    TestModel m;
    huf_model(m, c.huf, c.transient);
    if (c.huf.empty()) {  // a capability file with the block-centred flow package
      m.flow_type = "BCF6";
      m.bcf.clear();
    }
    m.packages = c.packages;
    if (!c.oc.empty()) m.oc = c.oc;
    if (c.held_cell >= 0) {
      m.ibound[static_cast<std::size_t>(c.held_cell)] = -1;
      m.strt[static_cast<std::size_t>(c.held_cell)] = c.held_head;
    }
    const auto r = m.run();
    const std::string lst = m.listing();
    EXPECT_FALSE(contains(lst, kSolved)) << c.name << ": the input was accepted\n" << lst;
    test::expect_stopped(r, lst, c.lines, c.name, {.whole_lines = true});
    test::expect_stopped(r, lst, c.parts, c.name);
  }
}

// Input that passes every check is mapped onto the cells and solved to a
// normal end.
TEST(HufRun, AcceptedInputIsReadToItsEnd) {
  struct Good {
    const char* name;
    std::string huf;
    bool transient;
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, std::string>> packages = {};
    // Flows in the units asked for on the budget file: its records of two
    // units (layer field 2) follow the layer records of the step.
    bool unit_output = false;
  };
  const std::vector<Good> cases = {
      {"TransientConfinedWithSyOnly", two_units(2) + kFlags + kHk + "Y1 SY 0.1 1\nU2 NONE ALL\n", true, {}},
      {"TransientConvertibleWithSytp",
       two_units(4, "1 0") + kFlags + kHk + "S1 SS 1e-5 1\nU1 NONE ALL\nY1 SY 0.1 1\nU1 NONE ALL\nT1 SYTP 0.2 1\n1 NONE ALL\n",
       true,
       {"   Simulation has SYTP parameter(s) defined but has a convertible layer.  SYTP will be disregarded "
        "(GWF2HUF7RPGD)"}},
      {"SixthWordNotANumber", two_units(1, "0 0", "0 0", " 0 flows") + kFlags + kHk, false,
       {" IOHUFFLWS NOT FOUND AND WILL BE SET TO BE ZERO"}},
      {"SixWordsAndASavedFlowUnit", two_units(1, "0 0", "0 0", " 0 40") + kFlags + kHk, false,
       {" FLOWS IN HYDROGEOLOGIC UNITS WILL BE SAVED ON UNIT 40"},
       {},
       true},
      {"PrintLinesPrintTheUnitProperties", two_units(1) + kFlags + kHk + "PRINT U1 1 HK VK\n", false,
       {"   HYD. COND. ALONG ROWS FOR UNIT U1        ", " HORIZ. TO VERTICAL ANI. FOR UNIT U1        "}},
      {"WithKdepAndLvda", two_units(1) + kFlags + kHk, false,
       {" Reading ground surface", "                UNIT:  2   MULTIPLIER:NONE   ZONE:ALL"},
       {{"KDEP", "1 1\n" + constant_array(0.0) + "D1 KDEP 0.1 1\nU2 NONE ALL\n"},
        {"LVDA", "1\nA1 LVDA 45.0 1\n2 NONE ALL\n"}}},
  };
  for (const Good& c : cases) {
    TestModel m;
    huf_model(m, c.huf, c.transient);
    m.packages = c.packages;
    const auto r = m.run();
    EXPECT_EQ(r.status, 0) << c.name << r.err;
    const std::string lst = m.listing();
    if (c.unit_output) {
      int unit_records = 0;
      for (const auto& rec : m.budgets()) unit_records += rec.nlay == 2 && rec.text == "FLOW RIGHT FACE " ? 1 : 0;
      EXPECT_EQ(unit_records, 2) << c.name;  // the layer record and the unit record
    }
    EXPECT_TRUE(contains(lst, kSolved)) << c.name << "\n" << lst;
    EXPECT_TRUE(has_line(lst, "PRINTCODE FLAGS ARE SET AS FOLLOWS")) << c.name;
    for (const std::string& line : c.lines)
      EXPECT_TRUE(has_line(lst, line)) << c.name << ": missing line [" << line << "]\n" << lst;
  }
}

}  // namespace
}  // namespace pel
