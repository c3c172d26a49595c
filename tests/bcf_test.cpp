// Block-centred flow: input and its echo, the interblock means against
// hand-computed conductances, node elimination, storage and the vertical-flow
// correction as added to the flow equation, wetting and drying with the
// conversion listing, the budget rows and cell-by-cell records of a solved
// model (flows balance cell by cell), and bad input through the stop path.
#include "flow/bcf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "basic/budget.h"
#include "basic/global.h"
#include "driver/packages.h"
#include "support/inproc.h"
#include "support/model.h"
#include "support/run.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {
namespace {

constexpr int kList = 7;
constexpr int kBcf = 11;
constexpr int kCbc = 40;
constexpr float kHnoflo = -999.0f;

using test::close;
using test::constant_array;
using test::contains;
using test::has_line;

// ---- model set-up -----------------------------------------------------------

// A grid with uniform surfaces: elev[0] the top of layer 1, elev[k] the
// bottom of layer k.  ss: the steady flag of each stress period.
void make_grid(int ncol, int nrow, int nlay, std::vector<float> delr, std::vector<float> delc,
               std::vector<float> elev, std::vector<int> ss) {
  test::make_cell_arrays(ncol, nrow, nlay);
  test::make_flat_layers(elev);
  test::make_budget_table();
  ModelGlobal& g = gbl();
  g.NPER = static_cast<int>(ss.size());
  g.LISTUNIT = kList;
  g.FREEFLAG = 1;
  g.DELR = Array<float>::make(ncol);
  g.DELC = Array<float>::make(nrow);
  for (int j = 1; j <= ncol; ++j) g.DELR(j) = delr[j - 1];
  for (int i = 1; i <= nrow; ++i) g.DELC(i) = delc[i - 1];
  g.SSFLAG = Array<int>::make(g.NPER);
  bool steady = false, transient = false;
  for (int n = 1; n <= g.NPER; ++n) {
    g.SSFLAG(n) = ss[n - 1];
    (ss[n - 1] ? steady : transient) = true;
  }
  g.TRANSFLAG = steady && !transient ? 0 : transient && !steady ? 1 : -1;
  g.LAYTHKVAR = Array<int>::make(nlay);
  g.LAYSTOVAR = Array<int>::make(nlay);
  g.LAYTHKVAR.fill(-1);
  g.LAYSTOVAR.fill(-1);
  BasicData& b = bas();
  b.DELT = 1.0f;
  b.HNOFLO = kHnoflo;
  b.DRYHEAD = 1.0e30f;
}

// Array input: a constant, or rows of values.
std::string cst(double v) { return constant_array(v); }
std::string rows(const std::vector<std::vector<double>>& r) {
  std::string s = "INTERNAL 1.0 (FREE) 0\n";
  for (const auto& row : r) {
    for (double v : row) {
      char buf[32];
      std::snprintf(buf, sizeof buf, " %.9g", v);
      s += buf;
    }
    s += "\n";
  }
  return s;
}

class BcfTest : public test::InProcessTest {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    open_listing(kList, "out.lst");
    // The budget unit a package names must be open when its input is read.
    open_cbc();
    create_modules();
  }

  void read(const std::string& text) {
    open_input(kBcf, "model.bcf", text);
    if (HasFatalFailure()) return;
    GWF2BCF7AR(kBcf, 1);
  }

  // Read `text`, expecting the run to stop with a non-zero status; returns
  // the listing file.
  std::string read_stops(const std::string& text) {
    return expect_stop([&] { read(text); });
  }

  // A fresh budget file on kCbc (whatever was open there is closed first).
  void open_cbc() {
    units().close(kCbc);
    open_output(kCbc, "model.cbc", FileForm::Binary);
  }
  std::vector<test::BudgetRecord> cbc_records() {
    units().get(kCbc)->flush();
    return test::read_budget_records(dir.file("model.cbc"));
  }

  // One outer iteration's formulation from cleared terms.
  void formulate(int iter = 1, int kstp = 1, int kper = 1) {
    gbl().DIAGCOEF.fill(0.0);
    gbl().RHSTERM.fill(0.0);
    GWF2BCF7FORM(iter, kstp, kper, 1);
  }

  void budgets(int kstp = 1, int kper = 1) {
    bas().NBUDTERM = 1;
    RunState r;
    r.KSTP = kstp;
    r.KPER = kper;
    bcf_budget(r);
  }
};

using test::count_lines;
std::string table_line(int k, int laycon, int layavg, const char* name) {
  char buf[80];
  std::snprintf(buf, sizeof buf, " %9d%13d%11d -- %s", k, laycon, layavg, name);
  return buf;
}

// ---- cell-by-cell records ------------------------------------------------------

using Record = test::BudgetRecord;

const Record* find(const std::vector<Record>& v, const std::string& text) {
  for (const Record& r : v)
    if (r.text == text) return &r;
  return nullptr;
}

// ---- reference values ------------------------------------------------------------

double ref_logmean(double a, double b) {
  const double r = b / a;
  return (r > 1.005 || r < 0.995) ? (b - a) / std::log(r) : (a + b) / 2;
}

// The conductance between cells 1 and 2 of widths w1, w2 (along the flow),
// face width `width`, by interblock code; d1, d2 thicknesses for code 30.
double ref_cond(int layavg, double t1, double t2, double w1, double w2, double width, double d1 = 0, double d2 = 0) {
  if (t1 == 0 || t2 == 0) return 0;
  switch (layavg) {
    case 0: return width * 2 * t1 * t2 / (w2 * t1 + w1 * t2);
    case 10: return width * (t1 + t2) / (w1 + w2);
    case 20: return width * 2 * ref_logmean(t1, t2) / (w1 + w2);
    default: return width * (d1 + d2) * ref_logmean(t1, t2) / (w1 + w2);
  }
}

// ================================================================================
// Input and echo
// ================================================================================

// ================================================================================
// Input and echo
// ================================================================================

TEST_F(BcfTest, EchoLayerTableAndFlags) {
  make_grid(2, 1, 4, {1, 1}, {1}, {40, 30, 20, 10, 0}, {1});
  // 31: type 1, log-arithmetic; 30: type 0, rewritten to logarithmic; 32:
  // type 2, logarithmic; 3: type 3, harmonic.  Steady: no storage arrays.
  open_output(53, "other.cbc", FileForm::Binary);
  read("53 -1.5E+20 0 0.5 0 0\n"
       "31 30 32 3\n" +
       cst(1) + cst(2) + cst(0.1) + cst(10) + cst(0.1) + cst(10) + cst(0.1) + cst(2));
  const std::string l = listing();
  EXPECT_TRUE(has_line(l, " BCF -- BLOCK-CENTERED FLOW PACKAGE, VERSION 7, 5/2/2005")) << l;
  EXPECT_TRUE(has_line(l, "         INPUT READ FROM UNIT 11"));
  EXPECT_TRUE(has_line(l, " STEADY-STATE SIMULATION"));
  EXPECT_TRUE(has_line(l, " CELL-BY-CELL FLOWS WILL BE SAVED ON UNIT 53"));
  EXPECT_TRUE(has_line(l, " HEAD AT CELLS THAT CONVERT TO DRY= -0.15000E+21"));
  EXPECT_TRUE(has_line(l, " WETTING CAPABILITY IS NOT ACTIVE"));
  EXPECT_FALSE(contains(l, "WETTING FACTOR="));  // interval neither changed nor printed
  EXPECT_TRUE(has_line(l, "      LAYER  LAYER-TYPE CODE     INTERBLOCK T"));
  EXPECT_TRUE(has_line(l, "      " + std::string(44, '-')));
  EXPECT_TRUE(has_line(l, table_line(1, 1, 30, "*UNCONFINED*")));
  EXPECT_TRUE(has_line(l, table_line(2, 0, 20, "LOGARITHMIC ")));
  EXPECT_TRUE(has_line(l, table_line(3, 2, 20, "LOGARITHMIC ")));
  EXPECT_TRUE(has_line(l, table_line(4, 3, 0, "HARMONIC    ")));

  const BcfData& b = bcf();
  const ModelGlobal& g = gbl();
  const int laycon[] = {1, 0, 2, 3}, layavg[] = {30, 20, 20, 0}, thk[] = {1, 0, 0, 1}, sto[] = {0, 0, 1, 1};
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(b.LAYCON(k), laycon[k - 1]) << "layer " << k;
    EXPECT_EQ(b.LAYAVG(k), layavg[k - 1]) << "layer " << k;
    EXPECT_EQ(g.LAYTHKVAR(k), thk[k - 1]) << "layer " << k;
    EXPECT_EQ(g.LAYSTOVAR(k), sto[k - 1]) << "layer " << k;
  }
  EXPECT_EQ(bas().DRYHEAD, -1.5e20f);
  EXPECT_EQ(b.BCFCBCUNIT, 53);
  EXPECT_EQ(b.WETINTERVAL, 0);  // left alone when wetting is not active
  // Two conductivity slices (layers 1 and 4); no storage or wetting arrays.
  EXPECT_EQ(b.HK.size(), 4u);
  EXPECT_EQ(b.HK(1, 1, 2), 2.0f);
  EXPECT_EQ(b.PRIMSTOR.size(), 1u);
  EXPECT_EQ(b.SECSTOR.size(), 1u);
  EXPECT_EQ(b.WETDRY.size(), 1u);
  EXPECT_EQ(b.VCONDWET.size(), 1u);
  EXPECT_TRUE(BCFDATA.saved(1));
  GWF2BCF7DEALLOC(1);
  EXPECT_FALSE(BCFDATA.saved(1));
}

TEST_F(BcfTest, TransientWettingInputAndStorageCapacities) {
  make_grid(2, 1, 1, {2, 3}, {5}, {20, 10}, {0});
  read("-1 -1E30 1 0.5 0 2\n"
       "3\n" +
       cst(1) + cst(1e-4) + cst(2) + rows({{0.1, 0.2}}) + rows({{1.5, 2.5}}));
  const std::string l = listing();
  EXPECT_TRUE(has_line(l, " TRANSIENT SIMULATION")) << l;
  EXPECT_TRUE(has_line(l, " CONSTANT-HEAD CELL-BY-CELL FLOWS WILL BE PRINTED WHEN ICBCFL IS NOT 0"));
  EXPECT_TRUE(has_line(l, " WETTING CAPABILITY IS ACTIVE"));
  EXPECT_TRUE(has_line(l, " WETTING FACTOR=   0.50000     WETTING ITERATION INTERVAL=   1"));
  EXPECT_TRUE(has_line(l, " FLAG THAT SPECIFIES THE EQUATION TO USE FOR HEAD AT WETTED CELLS=   2"));
  const BcfData& b = bcf();
  EXPECT_EQ(b.WETINTERVAL, 1);
  EXPECT_EQ(b.IHDWET, 2);
  // Coefficients times the cell areas 10 and 15.
  EXPECT_TRUE(close(b.PRIMSTOR(1, 1, 1), 1e-3, 0, 1e-6));
  EXPECT_TRUE(close(b.PRIMSTOR(2, 1, 1), 1.5e-3, 0, 1e-6));
  EXPECT_TRUE(close(b.SECSTOR(1, 1, 1), 1.0, 0, 1e-6));
  EXPECT_TRUE(close(b.SECSTOR(2, 1, 1), 3.0, 0, 1e-6));
  EXPECT_EQ(b.WETDRY(1, 1, 1), 1.5f);
  EXPECT_EQ(b.WETDRY(2, 1, 1), 2.5f);
}

TEST_F(BcfTest, FixedFormFieldsAndFortyFiveLayerCodes) {
  std::vector<float> elev(46);
  for (int k = 0; k <= 45; ++k) elev[k] = 100.0f - k;
  make_grid(1, 1, 45, {1}, {1}, elev, {1});
  gbl().FREEFLAG = 0;
  std::string text;
  char line1[80];
  std::snprintf(line1, sizeof line1, "%10d%10s%10d%10s%10d%10d\n", 0, "-999.", 1, "0.25", 2, 1);
  text += line1;
  for (int k = 1; k <= 40; ++k) text += k == 7 ? "10" : " 0";
  text += "\n20 0 0 010\n";
  text += cst(1);
  for (int k = 1; k <= 45; ++k) {
    text += cst(1);
    if (k < 45) text += cst(1);
  }
  read(text);
  const BcfData& b = bcf();
  EXPECT_EQ(bas().DRYHEAD, -999.0f);
  EXPECT_EQ(b.WETFLAG, 1);
  EXPECT_EQ(b.WETFACTOR, 0.25f);
  EXPECT_EQ(b.WETINTERVAL, 2);
  EXPECT_EQ(b.IHDWET, 1);
  EXPECT_EQ(b.LAYAVG(7), 10);
  EXPECT_EQ(b.LAYAVG(40), 0);
  EXPECT_EQ(b.LAYAVG(41), 20);
  EXPECT_EQ(b.LAYAVG(44), 0);
  EXPECT_EQ(b.LAYAVG(45), 10);
  EXPECT_EQ(b.VCONDWET.size(), 44u);
  EXPECT_TRUE(has_line(listing(), table_line(45, 0, 10, "ARITHMETIC  ")));
}

TEST_F(BcfTest, FixedFormShortFirstLineReadsBlankFieldsAsZero) {
  make_grid(1, 1, 1, {1}, {1}, {1, 0}, {1});
  gbl().FREEFLAG = 0;
  read("        -3     -999.\n 0\n" + cst(1) + cst(1));
  EXPECT_EQ(bcf().BCFCBCUNIT, -3);
  EXPECT_EQ(bas().DRYHEAD, -999.0f);
  EXPECT_EQ(bcf().WETFLAG, 0);
  EXPECT_EQ(bcf().IHDWET, 0);
}

// ================================================================================
// Conductances
// ================================================================================

TEST(BcfLogMean, EqualNearEqualAndDistinctValues) {
  EXPECT_EQ(flow_logmean(10, 10), 10.0f);
  EXPECT_TRUE(close(flow_logmean(10, 20), 10.0 / std::log(2.0), 0, 1e-6));
  EXPECT_TRUE(close(flow_logmean(20, 10), 10.0 / std::log(2.0), 0, 1e-6));
  // The ratio exactly at 1.005 takes the arithmetic branch; just above, the
  // logarithmic one.
  EXPECT_EQ(flow_logmean(1.0f, 1.005f), (1.005f + 1.0f) * 0.5f);
  const float above = std::nextafter(1.005f, 2.0f);
  EXPECT_EQ(flow_logmean(1.0f, above), (above - 1.0f) / std::log(above));
}

class BcfMeanTest : public BcfTest, public ::testing::WithParamInterface<int> {};

// Constant layers: conductances once at input, for each mean, on a grid of
// unequal widths with an anisotropy, a near-equal pair (the arithmetic branch
// of the logarithmic mean) and a zero transmissivity (no flow to that cell).
TEST_P(BcfMeanTest, ConstantLayerConductances) {
  const int layavg = GetParam();
  make_grid(3, 2, 1, {1, 2, 4}, {3, 5}, {10, 0}, {1});
  const std::vector<std::vector<double>> t = {{10, 20, 40}, {10.02, 30, 0}};
  read("0 -1E30 0 0 0 0\n" + std::to_string(layavg) + "\n" + cst(0.5) + rows(t));
  const ModelGlobal& g = gbl();
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) {
      const double t1 = t[i - 1][j - 1];
      const double er = j < 3 ? ref_cond(layavg, t1, t[i - 1][j], g.DELR(j), g.DELR(j + 1), g.DELC(i)) : 0.0;
      const double ec = i < 2 ? ref_cond(layavg, t1, t[i][j - 1], g.DELC(i), g.DELC(i + 1), g.DELR(j) * 0.5) : 0.0;
      EXPECT_TRUE(close(g.CONDROW(j, i, 1), er, 1e-12, 1e-6))
          << "CONDROW mean " << layavg << " row " << i << " col " << j << ": " << g.CONDROW(j, i, 1) << " vs " << er;
      EXPECT_TRUE(close(g.CONDCOL(j, i, 1), ec, 1e-12, 1e-6))
          << "CONDCOL mean " << layavg << " row " << i << " col " << j << ": " << g.CONDCOL(j, i, 1) << " vs " << ec;
    }
  // The cell without transmissivity and vertical conductance is eliminated.
  EXPECT_EQ(g.IBOUND(3, 2, 1), 0);
  EXPECT_EQ(g.HNEW(3, 2, 1), kHnoflo);
}

INSTANTIATE_TEST_SUITE_P(Means, BcfMeanTest, ::testing::Values(0, 10, 20));

class BcfConvertibleMeanTest : public BcfTest, public ::testing::WithParamInterface<int> {};

// Convertible layers: transmissivities from the heads every iteration
// (limited to the top in type 3), then the mean; code 30 takes the mean of
// the conductivities and the thicknesses separately.
TEST_P(BcfConvertibleMeanTest, ConvertibleLayerConductances) {
  const int code = GetParam();
  const int laycon = code % 10, layavg = code - laycon;
  make_grid(3, 2, 1, {1, 2, 4}, {3, 5}, {8, 0}, {1});
  const std::vector<std::vector<double>> hk = {{1, 2, 4}, {1.001, 3, 0.5}};
  const std::vector<std::vector<double>> h = {{5, 6, 9}, {7, 10, 2}};
  read("0 -1E30 0 0 0 0\n" + std::to_string(code) + "\n" + cst(0.7) + rows(hk));
  ModelGlobal& g = gbl();
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) g.HNEW(j, i, 1) = h[i - 1][j - 1];
  formulate();
  auto thick = [&](int j, int i) { return laycon == 3 ? std::min(h[i - 1][j - 1], 8.0) : h[i - 1][j - 1]; };
  auto value = [&](int j, int i) { return layavg == 30 ? hk[i - 1][j - 1] : hk[i - 1][j - 1] * thick(j, i); };
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) {
      const double er = j < 3 ? ref_cond(layavg, value(j, i), value(j + 1, i), g.DELR(j), g.DELR(j + 1), g.DELC(i),
                                         thick(j, i), thick(j + 1, i))
                              : 0.0;
      const double ec = i < 2 ? ref_cond(layavg, value(j, i), value(j, i + 1), g.DELC(i), g.DELC(i + 1),
                                         g.DELR(j) * 0.7, thick(j, i), thick(j, i + 1))
                              : 0.0;
      EXPECT_TRUE(close(g.CONDROW(j, i, 1), er, 1e-12, 2e-6))
          << "code " << code << " CONDROW row " << i << " col " << j << ": " << g.CONDROW(j, i, 1) << " vs " << er;
      EXPECT_TRUE(close(g.CONDCOL(j, i, 1), ec, 1e-12, 2e-6))
          << "code " << code << " CONDCOL row " << i << " col " << j << ": " << g.CONDCOL(j, i, 1) << " vs " << ec;
      EXPECT_EQ(g.IBOUND(j, i, 1), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, BcfConvertibleMeanTest, ::testing::Values(1, 11, 21, 31, 3, 13, 23, 33));

// A conductivity near the end of the single-precision range in a convertible
// layer: the conductance of the first iteration of a step, past the range,
// stops the run naming the two cells and the line of the value (it reached
// the solver as a residual that was not a number).
TEST_F(BcfTest, ConvertibleConductancePastTheRangeStopsAtTheFirstIteration) {
  make_grid(3, 2, 1, {1, 2, 4}, {3, 5}, {8, 0}, {1});
  read("0 -1E30 0 0 0 0\n1\n" + cst(0.7) + rows({{1, 2, 4}, {1, 3e37, 0.5}}));
  ModelGlobal& g = gbl();
  g.HNEW.fill(5.0);
  const std::string l = expect_stop([&] { formulate(); });
  EXPECT_TRUE(contains(l, "model.bcf:6: BCF6: the conductance between layer 1, row 2, column 1 and layer 1, row 2, "
                          "column 2, made from HYD. COND. ALONG ROWS, is not a finite number in single precision: the "
                          "values there must be smaller, got 1 and 3e+37"))
      << l;
}

TEST_F(BcfTest, VerticalConductancesAndCutOffNextToInactiveCells) {
  make_grid(2, 1, 2, {2, 3}, {4}, {20, 10, 0}, {1});
  gbl().IBOUND(2, 1, 2) = 0;
  read("0 -1E30 0 0 0 0\n0 0\n" + cst(1) + cst(10) + rows({{0.1, 0.2}}) + cst(10));
  const ModelGlobal& g = gbl();
  EXPECT_TRUE(close(g.CONDLAY(1, 1, 1), 4 * 0.1 * 2, 0, 1e-6));
  EXPECT_EQ(g.CONDLAY(2, 1, 1), 0.0f);  // the cell below is inactive
  EXPECT_TRUE(close(g.CONDROW(1, 1, 1), 4 * 2 * 10 * 10 / (3 * 10 + 2 * 10.0), 0, 1e-6));
  EXPECT_EQ(g.CONDROW(1, 1, 2), 0.0f);  // toward the inactive cell
  EXPECT_EQ(g.CONDCOL(2, 1, 2), 0.0f);
}

TEST_F(BcfTest, NodeElimination) {
  make_grid(3, 1, 2, {1, 1, 1}, {1}, {20, 10, 0}, {1});
  gbl().IBOUND(1, 1, 2) = 0;
  read("0 -1E30 0 0 0 0\n0 0\n" + cst(1) + rows({{10, 0, 0}}) + rows({{1, 0, 1}}) + rows({{10, 10, 0}}));
  const ModelGlobal& g = gbl();
  const std::string l = listing();
  // Only (layer 1, column 2) is cut off from everything: (1,3) and (2,3)
  // still share a vertical conductance, and (1,1), whose vertical
  // conductance went with the inactive cell below, has a transmissivity.
  EXPECT_EQ(count_lines(l, " NODE (LAYER,ROW,COL)   1   1   2 ELIMINATED BECAUSE ALL CONDUCTANCES TO NODE ARE 0"), 1)
      << l;
  EXPECT_EQ(l.find("ELIMINATED"), l.rfind("ELIMINATED"));
  EXPECT_EQ(g.IBOUND(2, 1, 1), 0);
  EXPECT_EQ(g.HNEW(2, 1, 1), kHnoflo);
  EXPECT_EQ(g.IBOUND(1, 1, 1), 1);
  EXPECT_EQ(g.IBOUND(3, 1, 1), 1);
  EXPECT_EQ(g.IBOUND(3, 1, 2), 1);
  EXPECT_EQ(g.CONDLAY(1, 1, 1), 0.0f);
}

TEST_F(BcfTest, WettableCellsEliminatedOnlyWithoutAnyConductance) {
  make_grid(2, 1, 2, {1, 1}, {1}, {20, 10, 0}, {1});
  gbl().IBOUND(1, 1, 1) = 0;
  gbl().IBOUND(2, 1, 1) = 0;
  read("0 -1E30 1 0.5 1 0\n3 0\n" + cst(1) + cst(0) + rows({{0, 0.5}}) + rows({{1, 1}}) + cst(10));
  const std::string l = listing();
  EXPECT_EQ(count_lines(l, " NODE (LAYER,ROW,COL)   1   1   1 ELIMINATED BECAUSE ALL CONDUCTANCES TO NODE ARE 0"), 1)
      << l;
  EXPECT_EQ(l.find("ELIMINATED"), l.rfind("ELIMINATED"));
  EXPECT_EQ(bcf().WETDRY(1, 1, 1), 0.0f);  // can never be wetted
  EXPECT_EQ(bcf().WETDRY(2, 1, 1), 1.0f);
  EXPECT_TRUE(close(bcf().VCONDWET(2, 1, 1), 0.5, 0, 1e-7));
  EXPECT_EQ(gbl().CONDLAY(2, 1, 1), 0.0f);  // cut off while the cell is inactive
}

// ================================================================================
// Storage and the vertical-flow correction
// ================================================================================

TEST_F(BcfTest, StorageTermsOfConfinedAndConvertibleLayers) {
  make_grid(2, 1, 2, {10, 20}, {5}, {15, 5, -5}, {0});
  read("0 -1E30 0 0 0 0\n0 2\n" + cst(1) + cst(1e-3) + cst(100) + cst(0.01) + cst(2e-3) + cst(50) + cst(0.1));
  ModelGlobal& g = gbl();
  bas().DELT = 2.0f;
  const double hnew[2][2] = {{12, 11}, {7, 5}};  // layer 2: above its top 5, exactly at it
  const float hold[2][2] = {{13, 10}, {4, 6}};
  for (int k = 1; k <= 2; ++k)
    for (int j = 1; j <= 2; ++j) {
      g.HNEW(j, 1, k) = hnew[k - 1][j - 1];
      g.HEADSTEP(j, 1, k) = hold[k - 1][j - 1];
    }
  formulate();
  const double area[2] = {50, 100};
  for (int j = 1; j <= 2; ++j) {
    const double sc = 0.5 * 1e-3 * area[j - 1];
    EXPECT_TRUE(close(g.DIAGCOEF(j, 1, 1), -sc, 1e-12, 1e-6)) << "column " << j;
    EXPECT_TRUE(close(g.RHSTERM(j, 1, 1), -sc * hold[0][j - 1], 1e-12, 1e-6)) << "column " << j;
  }
  // Column 1: new head above the top (primary), old head below (secondary).
  EXPECT_TRUE(close(g.DIAGCOEF(1, 1, 2), -0.05, 1e-12, 1e-6));
  EXPECT_TRUE(close(g.RHSTERM(1, 1, 2), -(4.0 - 5) * 2.5 - 5 * 0.05, 1e-12, 1e-6));
  // Column 2: new head at the top (secondary), old head above it (primary).
  EXPECT_TRUE(close(g.DIAGCOEF(2, 1, 2), -5.0, 1e-12, 1e-6));
  EXPECT_TRUE(close(g.RHSTERM(2, 1, 2), -(6.0 - 5) * 0.1 - 5 * 5.0, 1e-12, 1e-6));
}

class BcfCorrectionTest : public BcfTest, public ::testing::WithParamInterface<int> {};

// Steady: no storage, but the flow between a cell and a convertible cell
// below it whose head is under its top uses that top.
TEST_P(BcfCorrectionTest, VerticalFlowCorrection) {
  const int lower = GetParam();
  make_grid(2, 1, 2, {10, 20}, {5}, {15, 5, -5}, {1});
  read("0 -1E30 0 0 0 0\n0 " + std::to_string(lower) + "\n" + cst(1) + cst(100) + cst(0.01) + cst(lower == 3 ? 2 : 20));
  ModelGlobal& g = gbl();
  g.HNEW(1, 1, 1) = 12;
  g.HNEW(2, 1, 1) = 12;
  g.HNEW(1, 1, 2) = 3;  // below the top 5
  g.HNEW(2, 1, 2) = 6;
  formulate();
  const double c1 = 5 * 0.01 * 10;
  EXPECT_TRUE(close(g.RHSTERM(1, 1, 1), -(5 - 3) * c1, 1e-12, 1e-6));
  EXPECT_TRUE(close(g.RHSTERM(1, 1, 2), (5 - 3) * c1, 1e-12, 1e-6));
  EXPECT_EQ(g.RHSTERM(2, 1, 1), 0.0);
  EXPECT_EQ(g.RHSTERM(2, 1, 2), 0.0);
  for (int k = 1; k <= 2; ++k)
    for (int j = 1; j <= 2; ++j) EXPECT_EQ(g.DIAGCOEF(j, 1, k), 0.0);
}

INSTANTIATE_TEST_SUITE_P(LowerLayerTypes, BcfCorrectionTest, ::testing::Values(2, 3));

// ================================================================================
// Wetting and drying
// ================================================================================

// One row of type-1 cells, bottom 10, wetting factor 0.5.
std::string wet_row(int interval, int ihdwet, const std::string& wetdry, double factor = 0.5) {
  char line1[80];
  std::snprintf(line1, sizeof line1, "0 1E30 1 %g %d %d\n1\n", factor, interval, ihdwet);
  return line1 + cst(1) + cst(1) + wetdry;
}

class BcfWetHeadTest : public BcfTest, public ::testing::WithParamInterface<std::pair<int, double>> {};

TEST_P(BcfWetHeadTest, DryCellWettedByItsLeftNeighbour) {
  const auto [ihdwet, head] = GetParam();
  make_grid(3, 1, 1, {1, 1, 1}, {1}, {20, 10}, {1});
  ModelGlobal& g = gbl();
  g.IBOUND(2, 1, 1) = 0;
  read(wet_row(1, ihdwet, cst(2)));
  g.HNEW(1, 1, 1) = 13;
  g.HNEW(2, 1, 1) = kHnoflo;
  g.HNEW(3, 1, 1) = 11.5;
  formulate();
  EXPECT_EQ(g.IBOUND(2, 1, 1), 1);
  EXPECT_DOUBLE_EQ(g.HNEW(2, 1, 1), head);
  // The new thickness gives the transmissivity in the same iteration.
  const double t2 = head - 10;
  EXPECT_TRUE(close(g.CONDROW(1, 1, 1), 2 * 3 * t2 / (3 + t2), 0, 1e-6));
  const std::string l = listing();
  EXPECT_TRUE(has_line(l, " CELL CONVERSIONS FOR ITER.=  1  LAYER=  1  STEP=  1  PERIOD=  1   (ROW,COL)")) << l;
  EXPECT_TRUE(has_line(l, "    WET(  1,  2)   "));
}

INSTANTIATE_TEST_SUITE_P(Ihdwet, BcfWetHeadTest,
                         ::testing::Values(std::pair<int, double>{0, 11.5}, std::pair<int, double>{1, 11.0}));

TEST_F(BcfTest, CellDriesThenRewetsAtThresholdInWettingIterationsOnly) {
  make_grid(3, 1, 1, {1, 1, 1}, {1}, {20, 10}, {1});
  ModelGlobal& g = gbl();
  read(wet_row(3, 0, cst(2)));
  g.HNEW(1, 1, 1) = 11.9;
  g.HNEW(2, 1, 1) = 9.9;
  g.HNEW(3, 1, 1) = 10.5;
  formulate(1);
  EXPECT_EQ(g.IBOUND(2, 1, 1), 0);
  EXPECT_EQ(g.HNEW(2, 1, 1), 1.0e30f);
  EXPECT_EQ(g.CONDROW(1, 1, 1), 0.0f);
  EXPECT_EQ(g.CONDROW(2, 1, 1), 0.0f);

  g.HNEW(1, 1, 1) = 12.0;  // at the wetting threshold 10 + 2
  formulate(2);            // not a wetting iteration
  EXPECT_EQ(g.IBOUND(2, 1, 1), 0);
  g.HNEW(1, 1, 1) = 11.999;
  formulate(3);  // wetting iteration, below the threshold
  EXPECT_EQ(g.IBOUND(2, 1, 1), 0);
  g.HNEW(1, 1, 1) = 12.0;
  formulate(4);
  formulate(5);
  EXPECT_EQ(g.IBOUND(2, 1, 1), 0);
  formulate(6);
  EXPECT_EQ(g.IBOUND(2, 1, 1), 1);
  EXPECT_DOUBLE_EQ(g.HNEW(2, 1, 1), 11.0);
  EXPECT_GT(g.CONDROW(1, 1, 1), 0.0f);

  const std::string l = listing();
  EXPECT_TRUE(has_line(l, " CELL CONVERSIONS FOR ITER.=  1  LAYER=  1  STEP=  1  PERIOD=  1   (ROW,COL)")) << l;
  EXPECT_TRUE(has_line(l, "    DRY(  1,  2)   "));
  EXPECT_TRUE(has_line(l, " CELL CONVERSIONS FOR ITER.=  6  LAYER=  1  STEP=  1  PERIOD=  1   (ROW,COL)"));
  EXPECT_TRUE(has_line(l, "    WET(  1,  2)   "));
  int headings = 0;
  for (const std::string& s : test::lines_of(l)) headings += s.rfind(" CELL CONVERSIONS", 0) == 0;
  EXPECT_EQ(headings, 2);
}

TEST_F(BcfTest, NegativeThresholdOnlyTheCellBelowWets) {
  make_grid(3, 1, 2, {1, 1, 1}, {1}, {20, 10, 0}, {1});
  ModelGlobal& g = gbl();
  g.IBOUND(2, 1, 1) = 0;
  read("0 1E30 1 0.5 1 0\n3 0\n" + cst(1) + cst(1) + cst(0.5) + rows({{0, -2, 0}}) + cst(10));
  EXPECT_EQ(g.CONDLAY(2, 1, 1), 0.0f);
  for (int j = 1; j <= 3; ++j) {
    g.HNEW(j, 1, 1) = 15;  // horizontal neighbours above the threshold 12
    g.HNEW(j, 1, 2) = 11;
  }
  formulate(1);
  EXPECT_EQ(g.IBOUND(2, 1, 1), 0);
  g.HNEW(2, 1, 2) = 12.5;
  formulate(2);
  EXPECT_EQ(g.IBOUND(2, 1, 1), 1);
  EXPECT_DOUBLE_EQ(g.HNEW(2, 1, 1), 11.25);
  EXPECT_TRUE(close(g.CONDLAY(2, 1, 1), 0.5, 0, 1e-7));  // restored
}

TEST_F(BcfTest, NegativeThresholdsOfTheBottomLayerAreNeverWettedWithOneWarning) {
  // One layer of four cells, the two middle ones dry with thresholds -2 and
  // -3: nothing lies below them, so no neighbour wets them, however high the
  // heads beside them.  The run goes on, after one warning for the layer.
  make_grid(4, 1, 1, {1, 1, 1, 1}, {1}, {20, 10}, {1});
  ModelGlobal& g = gbl();
  g.IBOUND(2, 1, 1) = 0;
  g.IBOUND(3, 1, 1) = 0;
  read(wet_row(1, 0, rows({{1, -2, -3, 1}})));
  for (int j = 1; j <= 4; ++j) g.HNEW(j, 1, 1) = j == 1 || j == 4 ? 19.0 : 1.0e30;
  for (int it = 1; it <= 3; ++it) formulate(it);
  EXPECT_EQ(g.IBOUND(2, 1, 1), 0);
  EXPECT_EQ(g.IBOUND(3, 1, 1), 0);
  EXPECT_EQ(g.CONDROW(1, 1, 1), 0.0f);
  EXPECT_EQ(g.CONDROW(3, 1, 1), 0.0f);
  const std::string l = listing();
  int warnings = 0;
  for (const std::string& line : test::lines_of(l)) warnings += contains(line, "WARNING") ? 1 : 0;
  EXPECT_EQ(warnings, 1) << l;
  EXPECT_TRUE(contains(l, " WARNING: " + dir.file("model.bcf") +
                              ":6: WETDRY PARAMETER of layer 1 at row 1, column 2 is negative (-2), the first of 2 "
                              "negative values of the bottom layer 1: a negative threshold lets only the cell below "
                              "wet a cell, and there is none, so these cells are never wetted"))
      << l;
}

// The same in a whole run: a dry cell of the bottom layer with a negative
// threshold between a held head and a well stays dry, the run ends normally
// and the warning stands on the screen too.  Columns 1 (held at 15) and 2
// carry the flow to the well: h2 = 15 + Q / C.
TEST(BcfRun, NegativeThresholdInTheBottomLayerRunsOn) {
  test::TestModel m;
  m.grid = {1, 1, 3, 10.0, 10.0, 20.0, {10.0}};
  m.ibound = {-1, 1, 1};
  m.strt = {15.0, 15.0, 9.0};  // column 3 starts below its bottom: dry
  m.bcf = "40 1E30 1 0.5 1 0\n1\n" + constant_array(1.0) + constant_array(10.0) + constant_array(-1.0);
  m.packages = {{"WEL", "1 0\n1\n1 1 2 -5.0\n"}};
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.out << r.err << m.listing();
  const std::string warning = "WETDRY PARAMETER of layer 1 at row 1, column 1 is negative (-1), the first of 3 negative "
                              "values of the bottom layer 1";
  EXPECT_TRUE(contains(m.listing(), warning)) << m.listing();
  EXPECT_TRUE(contains(r.out, warning)) << r.out;
  const auto h = m.heads();
  ASSERT_FALSE(h.empty());
  EXPECT_EQ(h.back().values[2], 1.0e30f);  // dry, never wetted
  // conductance between columns 1 and 2: K * b * width / length, b the
  // saturated thickness h - 10 of the harmonic mean of the two cells
  const double h2 = h.back().values[1];
  const double t1 = 10.0 * (15.0 - 10.0), t2 = 10.0 * (h2 - 10.0);
  const double c = 2.0 * t1 * t2 / (t1 + t2);
  EXPECT_NEAR(c * (15.0 - h2), 5.0, 1e-3);
  test::expect_balanced(m.listing());
}

// A no-flow cell of the bottom layer with a negative threshold is never
// wetted, as with 0: its values are never used and are not checked, so a
// negative conductivity there runs as it does with threshold 0.
TEST(BcfRun, ANeverWettedBottomCellIsNotChecked) {
  for (const double wd : {0.0, -1.0}) {
    SCOPED_TRACE("threshold of column 3: " + std::to_string(wd));
    test::TestModel m;
    m.grid = {1, 1, 3, 10.0, 10.0, 20.0, {10.0}};
    m.ibound = {-1, 1, 0};
    m.strt = {15.0, 15.0, 15.0};
    m.bcf = "40 1E30 1 0.5 1 0\n1\n" + constant_array(1.0) + rows({{10.0, 10.0, -4.0}}) + rows({{1.0, 1.0, wd}});
    m.packages = {{"WEL", "1 0\n1\n1 1 2 -5.0\n"}};
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << r.out << r.err << m.listing();
    const auto h = m.heads();
    ASSERT_FALSE(h.empty());
    const double h2 = h.back().values[1];
    const double t1 = 10.0 * (15.0 - 10.0), t2 = 10.0 * (h2 - 10.0);
    EXPECT_NEAR(2.0 * t1 * t2 / (t1 + t2) * (15.0 - h2), 5.0, 1e-3);
    test::expect_balanced(m.listing());
  }
}

TEST_F(BcfTest, CellWettedInAPassDoesNotWetItsRightNeighbourInThatPass) {
  make_grid(3, 1, 1, {1, 1, 1}, {1}, {20, 10}, {1});
  ModelGlobal& g = gbl();
  g.IBOUND(2, 1, 1) = 0;
  g.IBOUND(3, 1, 1) = 0;
  read(wet_row(1, 0, cst(1)));
  g.HNEW(1, 1, 1) = 15;
  formulate(1);
  EXPECT_EQ(g.IBOUND(2, 1, 1), 1);  // the pass mark is gone
  EXPECT_DOUBLE_EQ(g.HNEW(2, 1, 1), 12.5);
  EXPECT_EQ(g.IBOUND(3, 1, 1), 0);
  formulate(2);
  EXPECT_EQ(g.IBOUND(3, 1, 1), 1);
  EXPECT_DOUBLE_EQ(g.HNEW(3, 1, 1), 11.25);
}

TEST_F(BcfTest, CellWettedInAPassDoesNotWetTheNextRowInThatPass) {
  make_grid(1, 3, 1, {1}, {1, 1, 1}, {20, 10}, {1});
  ModelGlobal& g = gbl();
  g.IBOUND(1, 2, 1) = 0;
  g.IBOUND(1, 3, 1) = 0;
  read(wet_row(1, 0, cst(1)));
  g.HNEW(1, 1, 1) = 15;
  formulate(1);
  EXPECT_EQ(g.IBOUND(1, 2, 1), 1);
  EXPECT_DOUBLE_EQ(g.HNEW(1, 2, 1), 12.5);
  EXPECT_EQ(g.IBOUND(1, 3, 1), 0);  // its neighbour above still carried the pass mark
  EXPECT_EQ(g.CONDCOL(1, 2, 1), 0.0f);
  formulate(2);
  EXPECT_EQ(g.IBOUND(1, 3, 1), 1);
  EXPECT_DOUBLE_EQ(g.HNEW(1, 3, 1), 11.25);
  EXPECT_GT(g.CONDCOL(1, 2, 1), 0.0f);
}

TEST_F(BcfTest, SixConversionsListedFiveToALine) {
  make_grid(6, 1, 1, {1, 1, 1, 1, 1, 1}, {1}, {20, 10}, {1});
  read("0 -5 0 0 0 0\n1\n" + cst(1) + cst(1));
  ModelGlobal& g = gbl();
  for (int j = 1; j <= 6; ++j) g.HNEW(j, 1, 1) = 9;
  formulate(2, 3, 1);
  for (int j = 1; j <= 6; ++j) {
    EXPECT_EQ(g.IBOUND(j, 1, 1), 0);
    EXPECT_EQ(g.HNEW(j, 1, 1), -5.0);
  }
  const std::vector<std::string> l = test::lines_of(listing());
  std::size_t at = 0;
  while (at < l.size() && l[at] != " CELL CONVERSIONS FOR ITER.=  2  LAYER=  1  STEP=  3  PERIOD=  1   (ROW,COL)") ++at;
  ASSERT_LT(at + 2, l.size());
  EXPECT_EQ(l[at - 1], " ");
  EXPECT_EQ(l[at + 1], "    DRY(  1,  1)   DRY(  1,  2)   DRY(  1,  3)   DRY(  1,  4)   DRY(  1,  5)   ");
  EXPECT_EQ(l[at + 2], "    DRY(  1,  6)   ");
}

TEST_F(BcfTest, ZeroWettingFactorWetsAndDriesInOnePass) {
  make_grid(2, 1, 1, {1, 1}, {1}, {20, 10}, {1});
  ModelGlobal& g = gbl();
  g.IBOUND(2, 1, 1) = 0;
  read(wet_row(1, 0, cst(1), 0.0));
  g.HNEW(1, 1, 1) = 15;
  formulate();
  EXPECT_EQ(g.IBOUND(2, 1, 1), 0);
  EXPECT_TRUE(has_line(listing(), "    WET(  1,  2)   DRY(  1,  2)   "));
}

TEST_F(BcfTest, SpecifiedHeadCellThatGoesDryStopsTheRun) {
  make_grid(2, 1, 1, {1, 1}, {1}, {20, 10}, {1, 1, 1});
  ModelGlobal& g = gbl();
  g.IBOUND(2, 1, 1) = -1;
  read("0 1E30 0 0 0 0\n1\n" + cst(1) + cst(1));
  g.HNEW(1, 1, 1) = 12;
  g.HNEW(2, 1, 1) = 9.5;
  const std::vector<std::string> l = test::lines_of(expect_stop([&] { formulate(4, 2, 3); }));
  std::size_t at = 0;
  while (at < l.size() && l[at] != " CONSTANT-HEAD CELL WENT DRY -- SIMULATION ABORTED") ++at;
  ASSERT_LT(at + 2, l.size());
  EXPECT_EQ(l[at + 1], " LAYER= 1   ROW=  1   COLUMN=  2   ITERATION=  4   TIME STEP=  2   STRESS PERIOD=  3");
  double bot = 0, head = 0;
  ASSERT_EQ(std::sscanf(l[at + 2].c_str(), "%lf %lf", &bot, &head), 2) << l[at + 2];
  EXPECT_EQ(bot, 10.0);
  EXPECT_EQ(head, 9.5);
}

TEST_F(BcfTest, TopBelowBottomOfAConvertibleCellStopsTheRun) {
  make_grid(2, 1, 1, {1, 1}, {1}, {20, 10}, {1});
  read("0 1E30 0 0 0 0\n3\n" + cst(1) + cst(1));
  ModelGlobal& g = gbl();
  g.BOTELEV(2, 1, 0) = 5;
  g.HNEW(1, 1, 1) = 15;
  g.HNEW(2, 1, 1) = 15;
  EXPECT_TRUE(has_line(expect_stop([&] { formulate(); }), " Negative cell thickness at (Layer,row,col)   1,   1,   2"));
}

TEST_F(BcfTest, AdvanceGivesDryWettableCellsTheirBottomAsStartHead) {
  make_grid(2, 1, 1, {1, 1}, {1}, {20, 10}, {0, 1});
  ModelGlobal& g = gbl();
  g.IBOUND(2, 1, 1) = 0;
  read("0 1E30 1 0.5 1 0\n1\n" + cst(1) + cst(1e-3) + cst(1) + cst(1));
  g.HEADSTEP.fill(14.0f);
  GWF2BCF7AD(2, 1);  // steady period: nothing
  EXPECT_EQ(g.HEADSTEP(2, 1, 1), 14.0f);
  GWF2BCF7AD(1, 1);
  EXPECT_EQ(g.HEADSTEP(1, 1, 1), 14.0f);
  EXPECT_EQ(g.HEADSTEP(2, 1, 1), 10.0f);
}

// ================================================================================
// Budgets
// ================================================================================

// Solve the flow equation of the current terms for the active cells, the
// specified heads held: a dense elimination, fine for a few cells.
void solve_dense() {
  ModelGlobal& g = gbl();
  const Shape s = g.shape();
  std::vector<int> index(s.cells(), -1);
  int n = 0;
  for (std::size_t c = 0; c < s.cells(); ++c)
    if (g.IBOUND[c] > 0) index[c] = n++;
  std::vector<double> a(static_cast<std::size_t>(n) * n, 0.0), r(static_cast<std::size_t>(n), 0.0);
  auto at = [&](int row, int col) -> double& { return a[static_cast<std::size_t>(row) * n + col]; };
  for (int k = 1; k <= s.nlay; ++k)
    for (int i = 1; i <= s.nrow; ++i)
      for (int j = 1; j <= s.ncol; ++j) {
        const std::size_t c = s.at(j, i, k);
        const int row = index[c];
        if (row < 0) continue;
        at(row, row) += g.DIAGCOEF[c];
        r[row] += g.RHSTERM[c];
        auto link = [&](std::size_t m, float cond) {
          at(row, row) -= cond;
          if (g.IBOUND[m] > 0)
            at(row, index[m]) += cond;
          else if (g.IBOUND[m] < 0)
            r[row] -= cond * g.HNEW[m];
        };
        if (j > 1) link(s.at(j - 1, i, k), g.CONDROW(j - 1, i, k));
        if (j < s.ncol) link(s.at(j + 1, i, k), g.CONDROW(j, i, k));
        if (i > 1) link(s.at(j, i - 1, k), g.CONDCOL(j, i - 1, k));
        if (i < s.nrow) link(s.at(j, i + 1, k), g.CONDCOL(j, i, k));
        if (k > 1) link(s.at(j, i, k - 1), g.CONDLAY(j, i, k - 1));
        if (k < s.nlay) link(s.at(j, i, k + 1), g.CONDLAY(j, i, k));
      }
  for (int p = 0; p < n; ++p) {
    int best = p;
    for (int q = p + 1; q < n; ++q)
      if (std::abs(at(q, p)) > std::abs(at(best, p))) best = q;
    for (int q = 0; q < n; ++q) std::swap(at(p, q), at(best, q));
    std::swap(r[p], r[best]);
    for (int q = p + 1; q < n; ++q) {
      const double f = at(q, p) / at(p, p);
      for (int c = p; c < n; ++c) at(q, c) -= f * at(p, c);
      r[q] -= f * r[p];
    }
  }
  std::vector<double> h(static_cast<std::size_t>(n));
  for (int p = n - 1; p >= 0; --p) {
    double v = r[p];
    for (int q = p + 1; q < n; ++q) v -= at(p, q) * h[q];
    h[p] = v / at(p, p);
  }
  for (std::size_t c = 0; c < s.cells(); ++c)
    if (index[c] >= 0) g.HNEW[c] = h[index[c]];
}

class BcfBalanceTest : public BcfTest, public ::testing::WithParamInterface<const char*> {};

// A transient two-layer model with specified heads in both layers and an
// inactive cell, solved to convergence: every cell's face flows from the
// records balance its storage and constant-head flow, and the table's rows
// balance.
TEST_P(BcfBalanceTest, SolvedModelBalancesCellByCell) {
  const std::string codes = GetParam();
  make_grid(3, 2, 2, {100, 150, 200}, {120, 80}, {10, 0, -20}, {0});
  ModelGlobal& g = gbl();
  g.IBOUND(1, 1, 1) = -1;
  g.IBOUND(3, 2, 2) = -1;
  g.IBOUND(2, 2, 1) = 0;
  int c1 = 0, c2 = 0;
  std::sscanf(codes.c_str(), "%d %d", &c1, &c2);
  const bool hk1 = c1 % 10 == 1 || c1 % 10 == 3, hk2 = c2 % 10 == 1 || c2 % 10 == 3;
  const bool sy1 = c1 % 10 >= 2, sy2 = c2 % 10 >= 2;
  std::string text = "40 -777 0 0 1 0\n" + codes + "\n" + cst(0.7);
  text += cst(1e-4) + (hk1 ? rows({{50, 80, 30}, {40, 60, 70}}) : rows({{500, 800, 300}, {400, 600, 700}}));
  text += rows({{0.01, 0.02, 0.005}, {0.015, 0.01, 0.02}});
  if (sy1) text += cst(0.15);
  text += cst(2e-4) + (hk2 ? rows({{60, 50, 40}, {30, 90, 50}}) : rows({{900, 1000, 800}, {700, 1100, 600}}));
  if (sy2) text += cst(0.2);
  read(text);

  bas().DELT = 5.0f;
  bas().PERTIME = 5.0f;
  bas().TOTIM = 5.0f;
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) {
      g.HEADSTEP(j, i, 1) = 6;
      g.HEADSTEP(j, i, 2) = -4;
      g.HNEW(j, i, 1) = 6;
      g.HNEW(j, i, 2) = -4;
    }
  g.HNEW(1, 1, 1) = 8;
  g.HNEW(3, 2, 2) = -8;
  g.HNEW(2, 2, 1) = kHnoflo;

  // Picard iterations; convertible conductances are single precision, so
  // the heads may settle into a cycle of a few micrometres.  The terms of
  // the last formulation hold for the heads of the last solve either way.
  double change = 1;
  int iter = 0;
  while (change > 1e-10 && iter < 100) {
    ++iter;
    const std::vector<double> before(g.HNEW.flat().begin(), g.HNEW.flat().end());
    formulate(iter);
    solve_dense();
    change = 0;
    for (std::size_t c = 0; c < before.size(); ++c) change = std::max(change, std::abs(g.HNEW[c] - before[c]));
  }
  ASSERT_LE(change, 1e-5) << "no convergence";

  open_cbc();
  bas().ICBCFL = 1;
  budgets();
  const std::vector<Record> recs = cbc_records();
  ASSERT_EQ(recs.size(), 5u);
  const Record* sto = find(recs, "         STORAGE");
  const Record* ch = find(recs, "   CONSTANT HEAD");
  const Record* frf = find(recs, "FLOW RIGHT FACE ");
  const Record* fff = find(recs, "FLOW FRONT FACE ");
  const Record* flf = find(recs, "FLOW LOWER FACE ");
  ASSERT_TRUE(sto && ch && frf && fff && flf);
  EXPECT_EQ(sto->kstp, 1);
  EXPECT_EQ(sto->ncol, 3);
  EXPECT_EQ(sto->nrow, 2);
  EXPECT_EQ(sto->nlay, 2);

  const Shape s = g.shape();
  double scale = 0;
  for (const Record* r : {sto, ch, frf, fff, flf})
    for (float v : r->values) scale = std::max(scale, static_cast<double>(std::abs(v)));
  ASSERT_GT(scale, 0.0);
  double stin = 0, stout = 0;
  for (int k = 1; k <= 2; ++k)
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 3; ++j) {
        const std::size_t c = s.at(j, i, k);
        double net = -frf->values[c] - fff->values[c] - flf->values[c];
        if (j > 1) net += frf->values[s.at(j - 1, i, k)];
        if (i > 1) net += fff->values[s.at(j, i - 1, k)];
        if (k > 1) net += flf->values[s.at(j, i, k - 1)];
        const double sum = net + sto->values[c] + ch->values[c];
        EXPECT_TRUE(close(sum, 0, 2e-5 * scale, 0))
            << codes << ": cell layer " << k << " row " << i << " col " << j << ": faces " << net << ", storage "
            << sto->values[c] << ", constant head " << ch->values[c];
        if (g.IBOUND[c] == 0) {
          EXPECT_EQ(net, 0.0);
        }
        (sto->values[c] >= 0 ? stin : stout) += std::abs(sto->values[c]);
        if (j == 3) {
          EXPECT_EQ(frf->values[c], 0.0f);
        }
        if (i == 2) {
          EXPECT_EQ(fff->values[c], 0.0f);
        }
        if (k == 2) {
          EXPECT_EQ(flf->values[c], 0.0f);
        }
      }

  const BasicData& b = bas();
  EXPECT_EQ(b.NBUDTERM, 3);
  EXPECT_EQ(b.BUDNAME(1), "         STORAGE");
  EXPECT_EQ(b.BUDNAME(2), "   CONSTANT HEAD");
  EXPECT_TRUE(close(b.BUDVALUE(3, 1), stin, 1e-6 * scale, 1e-6));
  EXPECT_TRUE(close(b.BUDVALUE(4, 1), stout, 1e-6 * scale, 1e-6));
  const double in = b.BUDVALUE(3, 1) + b.BUDVALUE(3, 2), out = b.BUDVALUE(4, 1) + b.BUDVALUE(4, 2);
  EXPECT_GT(in, 0.0);
  EXPECT_TRUE(close(in, out, 0, 1e-5)) << codes << ": in " << in << ", out " << out;
  EXPECT_TRUE(close(b.BUDVALUE(1, 1), 5.0 * b.BUDVALUE(3, 1), 0, 1e-6));
  EXPECT_TRUE(close(b.BUDVALUE(2, 2), 5.0 * b.BUDVALUE(4, 2), 0, 1e-6));
}

// Confined; confined over convertible-storage (the vertical correction);
// convertible over convertible with the log-arithmetic, arithmetic and
// logarithmic means.
INSTANTIATE_TEST_SUITE_P(LayerTypes, BcfBalanceTest, ::testing::Values("0 0", "0 2", "33 13", "3 23", "11 2"));

struct ChCase {
  int chtoch;
  float rate1, rate2, face1;
};
class BcfChtochTest : public BcfTest, public ::testing::WithParamInterface<ChCase> {};

// Two specified-head cells side by side: their mutual flow enters both
// rates and the face record only with CHTOCH, and never the totals.
TEST_P(BcfChtochTest, FlowBetweenSpecifiedHeadCells) {
  const ChCase c = GetParam();
  make_grid(3, 1, 1, {1, 1, 1}, {1}, {20, 0}, {1});
  ModelGlobal& g = gbl();
  g.IBOUND(1, 1, 1) = -1;
  g.IBOUND(2, 1, 1) = -1;
  read("40 1E30 0 0 0 0\n0\n" + cst(1) + cst(10));
  g.HNEW(1, 1, 1) = 10;
  g.HNEW(2, 1, 1) = 8;
  g.HNEW(3, 1, 1) = 5;
  bas().CHTOCHFLAG = c.chtoch;
  bas().ICBCFL = 1;
  bas().DELT = 2;
  open_cbc();
  budgets();
  budgets(2, 1);
  const std::vector<Record> recs = cbc_records();
  // Steady: no storage record; one row: no front or lower faces.
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(find(recs, "         STORAGE"), nullptr);
  EXPECT_EQ(find(recs, "FLOW FRONT FACE "), nullptr);
  EXPECT_EQ(find(recs, "FLOW LOWER FACE "), nullptr);
  const Record* ch = find(recs, "   CONSTANT HEAD");
  const Record* frf = find(recs, "FLOW RIGHT FACE ");
  ASSERT_TRUE(ch && frf);
  EXPECT_TRUE(close(ch->values[0], c.rate1, 1e-5, 1e-6));
  EXPECT_TRUE(close(ch->values[1], c.rate2, 1e-5, 1e-6));
  EXPECT_EQ(ch->values[2], 0.0f);
  EXPECT_TRUE(close(frf->values[0], c.face1, 1e-5, 1e-6));
  EXPECT_TRUE(close(frf->values[1], 30, 1e-5, 1e-6));
  EXPECT_EQ(frf->values[2], 0.0f);
  const BasicData& b = bas();
  EXPECT_EQ(b.BUDVALUE(3, 1), 0.0f);
  EXPECT_EQ(b.BUDVALUE(1, 1), 0.0f);
  EXPECT_TRUE(close(b.BUDVALUE(3, 2), 30, 1e-5, 1e-6));
  EXPECT_EQ(b.BUDVALUE(4, 2), 0.0f);
  EXPECT_TRUE(close(b.BUDVALUE(1, 2), 120, 1e-4, 1e-6));  // two steps of 30 x 2
}

INSTANTIATE_TEST_SUITE_P(Chtoch, BcfChtochTest,
                         ::testing::Values(ChCase{0, 0, 30, 0}, ChCase{1, 20, 10, 20}));

TEST_F(BcfTest, ConstantHeadFlowsListedWhenTheUnitIsNegative) {
  make_grid(3, 1, 1, {1, 1, 1}, {1}, {20, 0}, {1, 1});
  ModelGlobal& g = gbl();
  g.IBOUND(1, 1, 1) = -1;
  g.IBOUND(2, 1, 1) = -1;
  read("-1 1E30 0 0 0 0\n0\n" + cst(1) + cst(10));
  g.HNEW(1, 1, 1) = 10;
  g.HNEW(2, 1, 1) = 8;
  g.HNEW(3, 1, 1) = 5;
  budgets();  // ICBCFL 0: nothing listed
  EXPECT_FALSE(contains(listing(), "CONSTANT HEAD   PERIOD"));
  bas().ICBCFL = 1;
  budgets(4, 2);
  const std::vector<std::string> l = test::lines_of(listing());
  std::size_t at = 0;
  while (at < l.size() && l[at] != "    CONSTANT HEAD   PERIOD  2   STEP  4") ++at;
  ASSERT_LT(at + 2, l.size());
  EXPECT_EQ(l[at - 1], " ");
  EXPECT_EQ(l[at + 1], " LAYER  1   ROW   1   COL   1   RATE    0.00000    ");
  EXPECT_EQ(l[at + 2], " LAYER  1   ROW   1   COL   2   RATE    30.0000    ");
  EXPECT_EQ(std::count(l.begin(), l.end(), "    CONSTANT HEAD   PERIOD  2   STEP  4"), 1);
}

TEST_F(BcfTest, CompactRecords) {
  make_grid(3, 2, 1, {1, 1, 1}, {1, 1}, {20, 0}, {0});
  ModelGlobal& g = gbl();
  g.IBOUND(1, 1, 1) = -1;
  g.IBOUND(3, 2, 1) = -1;
  read("40 1E30 0 0 0 0\n0\n" + cst(1) + cst(0.01) + cst(10));
  for (std::size_t c = 0; c < g.HNEW.size(); ++c) g.HNEW[c] = 5;
  g.HNEW(1, 1, 1) = 10;
  g.HEADSTEP.fill(5.5f);
  BasicData& b = bas();
  b.ICBCFL = 2;
  b.DELT = 0.5f;
  b.PERTIME = 1.5f;
  b.TOTIM = 3.5f;
  open_cbc();
  budgets(3, 1);
  const std::vector<Record> recs = cbc_records();
  ASSERT_EQ(recs.size(), 4u);  // storage, constant head, right and front faces
  const Record* sto = find(recs, "         STORAGE");
  const Record* ch = find(recs, "   CONSTANT HEAD");
  const Record* frf = find(recs, "FLOW RIGHT FACE ");
  ASSERT_TRUE(sto && ch && frf && find(recs, "FLOW FRONT FACE "));
  EXPECT_EQ(sto->type, 1);
  EXPECT_EQ(sto->nlay, -1);
  EXPECT_EQ(sto->kstp, 3);
  EXPECT_EQ(sto->delt, 0.5f);
  EXPECT_EQ(sto->pertim, 1.5f);
  EXPECT_EQ(sto->totim, 3.5f);
  // Storage released where the head fell: (5.5 - 5) x 0.01 / 0.5.
  EXPECT_TRUE(close(sto->values[1], 0.01, 1e-9, 1e-5));
  EXPECT_EQ(sto->values[0], 0.0f);  // specified head
  ASSERT_EQ(ch->type, 2);
  ASSERT_EQ(ch->entries.size(), 2u);
  EXPECT_EQ(ch->entries[0].cell, 1);
  EXPECT_EQ(ch->entries[1].cell, 6);
  EXPECT_TRUE(close(ch->entries[0].q, 2 * 5 * 10, 1e-4, 1e-6));  // toward (2,1) and (1,2)
  EXPECT_EQ(ch->entries[1].q, 0.0f);
  EXPECT_EQ(frf->type, 1);
  EXPECT_TRUE(close(frf->values[0], 50, 1e-4, 1e-6));
}

class BcfTopLimitTest : public BcfTest, public ::testing::WithParamInterface<int> {};

// Vertical flows of specified-head cells next to a layer whose storage
// converts: the lower cell's head counts no lower than its top (10), so the
// flows do not grow as that head falls further.  Column 1: specified head
// over an active cell; column 2: active cell over a specified head.
TEST_P(BcfTopLimitTest, ConstantHeadAndLowerFaceFlowsUseTheTopOfTheLowerCell) {
  const int lower_type = GetParam();
  make_grid(2, 1, 2, {1, 1}, {1}, {20, 10, 0}, {1});
  ModelGlobal& g = gbl();
  g.IBOUND(1, 1, 1) = -1;
  g.IBOUND(2, 1, 2) = -1;
  // No transmissivity: only the vertical faces carry flow.
  read("40 1E30 0 0 0 0\n0 " + std::to_string(lower_type) + "\n" + cst(1) + cst(0) + cst(0.1) + cst(0));
  ASSERT_EQ(g.IBOUND(1, 1, 2), 1);
  ASSERT_EQ(g.IBOUND(2, 1, 1), 1);
  bas().ICBCFL = 1;
  open_cbc();
  std::vector<double> expected;
  for (const double low : {4.0, 2.0}) {
    g.HNEW(1, 1, 1) = 15;
    g.HNEW(2, 1, 1) = 15;
    g.HNEW(1, 1, 2) = low;
    g.HNEW(2, 1, 2) = low;
    budgets();
    const double q = 0.1 * (15 - (lower_type == 0 ? low : std::max(low, 10.0)));
    expected.push_back(q);
    EXPECT_TRUE(close(bas().BUDVALUE(3, 2), q, 1e-6, 1e-6))
        << "type " << lower_type << " head " << low << ": " << bas().BUDVALUE(3, 2);
    EXPECT_TRUE(close(bas().BUDVALUE(4, 2), q, 1e-6, 1e-6))
        << "type " << lower_type << " head " << low << ": " << bas().BUDVALUE(4, 2);
  }
  const std::vector<Record> recs = cbc_records();
  ASSERT_EQ(recs.size(), 6u);  // constant head, right and lower faces, twice
  for (int pass = 0; pass < 2; ++pass) {
    const Record& ch = recs[static_cast<std::size_t>(3 * pass)];
    const Record& flf = recs[static_cast<std::size_t>(3 * pass + 2)];
    ASSERT_EQ(ch.text, "   CONSTANT HEAD");
    ASSERT_EQ(flf.text, "FLOW LOWER FACE ");
    const double q = expected[static_cast<std::size_t>(pass)];
    EXPECT_TRUE(close(ch.values[0], q, 1e-6, 1e-6)) << "pass " << pass << ": " << ch.values[0];
    EXPECT_TRUE(close(ch.values[3], -q, 1e-6, 1e-6)) << "pass " << pass << ": " << ch.values[3];
    EXPECT_TRUE(close(flf.values[0], q, 1e-6, 1e-6)) << "pass " << pass << ": " << flf.values[0];
    EXPECT_TRUE(close(flf.values[1], q, 1e-6, 1e-6)) << "pass " << pass << ": " << flf.values[1];
  }
}

INSTANTIATE_TEST_SUITE_P(LowerLayerTypes, BcfTopLimitTest, ::testing::Values(0, 2, 3));

TEST_F(BcfTest, OneColumnWritesNoRightFaceRecord) {
  make_grid(1, 2, 1, {1}, {1, 1}, {20, 0}, {1});
  ModelGlobal& g = gbl();
  g.IBOUND(1, 1, 1) = -1;
  read("40 1E30 0 0 0 0\n0\n" + cst(1) + cst(10));
  g.HNEW(1, 1, 1) = 10;
  g.HNEW(1, 2, 1) = 7;
  bas().ICBCFL = 1;
  open_cbc();
  budgets();
  const std::vector<Record> recs = cbc_records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(find(recs, "FLOW RIGHT FACE "), nullptr);
  const Record* fff = find(recs, "FLOW FRONT FACE ");
  ASSERT_TRUE(fff);
  EXPECT_TRUE(close(fff->values[0], 30, 1e-5, 1e-6));
  EXPECT_EQ(fff->values[1], 0.0f);
}

TEST_F(BcfTest, FaceFlowsOverACallersRangeWithoutRecords) {
  make_grid(4, 1, 1, {1, 1, 1, 1}, {1}, {20, 0}, {1});
  ModelGlobal& g = gbl();
  read("0 1E30 0 0 0 0\n0\n" + cst(1) + cst(10));
  for (int j = 1; j <= 4; ++j) g.HNEW(j, 1, 1) = 10 - j;
  g.BUFF.fill(777.0f);
  GWF2BCF7BUDFACE(1, 1, 1, 0, 3, 3, 1, 1, 1, 1, 1);  // no records, no return flag: nothing
  EXPECT_EQ(g.BUFF(2, 1, 1), 777.0f);
  GWF2BCF7BUDFACE(1, 1, 1, 1, 3, 3, 1, 1, 1, 1, 1);
  EXPECT_EQ(g.BUFF(1, 1, 1), 777.0f);
  EXPECT_TRUE(close(g.BUFF(2, 1, 1), 10, 1e-6, 1e-6));
  EXPECT_TRUE(close(g.BUFF(3, 1, 1), 10, 1e-6, 1e-6));
  EXPECT_EQ(g.BUFF(4, 1, 1), 777.0f);
}

TEST_F(BcfTest, FullBudgetTableStopsTheRun) {
  make_grid(1, 1, 1, {1}, {1}, {1, 0}, {1});
  bas().NBUDTERM = kMaxBudgetTerms;
  append_budget_row("LAST", 1, 2);
  EXPECT_EQ(bas().BUDNAME(kMaxBudgetTerms), "LAST            ");
  EXPECT_TRUE(
      contains(expect_stop([] { append_budget_row("ONE TOO MANY", 1, 2); }), "NO ROOM FOR THE TERM \"ONE TOO MANY\""));
}

// ================================================================================
// Bad input
// ================================================================================

struct BadCase {
  const char* name;
  std::vector<int> ss;
  std::string text;
  std::string expected;  // a whole listing line, or a part of one
  bool whole_line;
};

class BcfBadInputTest : public BcfTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BcfBadInputTest, StopsWithMessage) {
  const BadCase& c = GetParam();
  make_grid(2, 1, 2, {1, 1}, {1}, {20, 10, 0}, c.ss);
  const std::string l = read_stops(c.text);
  if (c.whole_line)
    EXPECT_TRUE(has_line(l, c.expected)) << c.name << "\n" << l;
  else
    EXPECT_TRUE(contains(l, c.expected)) << c.name << "\n" << l;
}

const std::string kLine1 = "0 1E30 0 0 0 0\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, BcfBadInputTest,
    ::testing::Values(
        // The budget unit is checked on line 1, before the layer codes are read.
        BadCase{"budget unit not open", {1}, "41 1E30 0 0 0 0\n-1 0\n",
                "model.bcf:1: BCF6 cell-by-cell budget unit must be a writable DATA(BINARY) file, got 41: the unit "
                "is not open",
                false},
        BadCase{"type -1", {1}, kLine1 + "-1 0\n", " INVALID LAYER TYPE:  -1", true},
        BadCase{"type 4", {1}, kLine1 + "4 0\n", " INVALID LAYER TYPE:   4", true},
        BadCase{"interblock -10", {1}, kLine1 + "-11 0\n", " INVALID INTERBLOCK T CODE: -10", true},
        BadCase{"interblock 40", {1}, kLine1 + "41 0\n", " INVALID INTERBLOCK T CODE:  40", true},
        BadCase{"type 1 below the top", {1}, kLine1 + "0 1\n", " LAYER TYPE 1 IS ONLY ALLOWED IN TOP LAYER", true},
        BadCase{"negative transmissivity", {1}, kLine1 + "0 0\n" + cst(1) + rows({{10, -5}}),
                "model.bcf:5: TRANSMIS. ALONG ROWS of layer 1 at row 1, column 2 must not be negative, got -5", false},
        BadCase{"negative conductivity", {1}, kLine1 + "3 0\n" + cst(1) + rows({{-1, 5}}),
                "model.bcf:5: HYD. COND. ALONG ROWS of layer 1 at row 1, column 1 must not be negative, got -1", false},
        BadCase{"negative leakance", {1}, kLine1 + "0 0\n" + cst(1) + cst(10) + rows({{0.1, -0.1}}),
                "model.bcf:6: VERT HYD COND /THICKNESS of layer 1 at row 1, column 2 must not be negative, got -0.1", false},
        BadCase{"negative anisotropy", {1}, kLine1 + "0 0\n" + rows({{1, -1}}),
                "model.bcf:4: COLUMN TO ROW ANISOTROPY of layer 2 must not be negative, got -1", false},
        BadCase{"negative storage", {0}, kLine1 + "0 2\n" + cst(1) + cst(1e-4) + cst(10) + cst(0.1) + cst(1e-4) +
                                              cst(10) + rows({{0.1, -0.2}}),
                "model.bcf:10: SECONDARY STORAGE COEF of layer 2 at row 1, column 2 must not be negative, got -0.2", false},
        BadCase{"negative wetting factor", {1}, "0 1E30 1 -0.5 1 0\n", "model.bcf:1: WETFACTOR must be 0 or positive, since a wetted cell gets its bottom plus WETFACTOR times a height, got -0.5",
                false},
        BadCase{"end of file in the arrays", {1}, kLine1 + "0 0\n" + cst(1) + cst(10), "", false},
        BadCase{"end of file in line 1", {1}, "0 1E30 0\n", "", false}),
    [](const ::testing::TestParamInfo<BadCase>& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });
}  // namespace
}  // namespace pel
