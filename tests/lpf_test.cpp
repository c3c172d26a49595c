// Layer-property flow: the input and its listing echo, the renumbered layer
// flags, bad input and its messages, the interblock means and the vertical
// conductance.
#include "flow/lpf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "basic/global.h"
#include "flow/layercheck.h"
#include "util/arrayread.h"
#include "support/inproc.h"
#include "support/pool.h"
#include "support/model.h"
#include "support/run.h"

namespace pel {
namespace {

using test::close;
using test::constant_array;
using test::TestModel;

// A confined strip of `ncol` cells between heads 10 and 0 (top 0, bottom
// -10) with `lpf` as the flow-property file.
void lpf_model(TestModel& m, const std::string& lpf, int ncol = 3, int nlay = 1) {
  std::vector<double> bottoms;
  for (int k = 1; k <= nlay; ++k) bottoms.push_back(-10.0 * k);
  m.grid = {nlay, 1, ncol, 10.0, 10.0, 0.0, bottoms};
  m.ibound.assign(static_cast<std::size_t>(ncol * nlay), 1);
  m.ibound[0] = -1;
  m.ibound[static_cast<std::size_t>(ncol - 1)] = -1;
  m.strt.assign(static_cast<std::size_t>(ncol * nlay), 5.0);
  m.strt[0] = 10.0;
  m.strt[static_cast<std::size_t>(ncol - 1)] = 0.0;
  m.flow_type = "LPF";
  m.bcf = lpf;
}

// Flag lines of three layers and the arrays each needs in a steady run.
const std::string kThreeLayerArrays = constant_array(1.0) + constant_array(1.0) +  // layer 1: HK, VKA
                                      constant_array(1.0) + constant_array(1.0) + constant_array(1.0) +  // 2: +HANI
                                      constant_array(1.0) + constant_array(1.0) + constant_array(1.0);   // 3: +HANI

TEST(Lpf, ListingEchoesOptionsFlagsAndTheirInterpretation) {
  TestModel m;
  lpf_model(m, "# comment line\n40 -1e30 -2 novfc Storagecoefficient NOPARCHECK\n0 4 1\n0 1 2\n"
                          "1.0 0.0 -3.0\n0 1 0\n0 0 0\n" +
                              kThreeLayerArrays,
                          3, 3);
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << m.listing();
  const std::string lst = m.listing();
  for (const char* line :
       {" LPF -- LAYER-PROPERTY FLOW PACKAGE, VERSION 7, 5/2/2005", " # comment line",
        " CELL-BY-CELL FLOWS WILL BE SAVED ON UNIT   40", " HEAD AT CELLS THAT CONVERT TO DRY= -1.00000E+30",
        " No named parameters", " NOVFC OPTION:", " Do not apply the vertical flow correction",
        " STORAGECOEFFICIENT OPTION:", " NOPARCHECK  OPTION:",
        "    1             0             0     1.000E+00             0             0",
        "    2             4             1     0.000E+00             1             0",
        "    1      CONFINED      HARMONIC     1.000E+00    VERTICAL K  NON-WETTABLE",
        "    2   CONVERTIBLE   LOGARITHMIC      VARIABLE    ANISOTROPY  NON-WETTABLE",
        "    3   CONVERTIBLE     LOG-ARITH      VARIABLE    VERTICAL K  NON-WETTABLE",
        " WETTING CAPABILITY IS NOT ACTIVE IN ANY LAYER"})
    EXPECT_TRUE(test::has_line(lst, line)) << "missing: [" << line << "]\n" << lst;
}


// The state of the package after input, read in-process: the renumbered
// flags, the slices they index and the wetting controls when no layer is
// wettable.
TEST(Lpf, FlagsAreRenumberedAndWettingControlsHaveValuesWithoutWettableLayers) {
  TestModel m;
  lpf_model(m, "40 -1e30 0 THICKSTRT\n0 4 -1\n0 1 2\n1.0 0.0 -3.0\n0 1 0\n0 0 0\n" + kThreeLayerArrays,
                          3, 3);
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << m.listing();
  const std::string lst = m.listing();
  EXPECT_TRUE(test::has_line(lst, " Layer    3 is confined because LAYTYP<0 and THICKSTRT option is active")) << lst;
  EXPECT_TRUE(test::has_line(lst, "    3      CONFINED     LOG-ARITH      VARIABLE    VERTICAL K  NON-WETTABLE"))
      << lst;
}

// Bad input: each case stops with its message and a non-zero status.
struct BadInput {
  const char* name;
  std::string lpf;
  int ncol, nlay;
  std::vector<std::string> lines;  // in the listing
};

std::vector<BadInput> bad_inputs() {
  const std::string one = constant_array(1.0) + constant_array(1.0);
  return {
      {"LaywetInConfinedLayer", "40 -1e30 0\n0\n0\n1.0\n0\n1\n1.0 1 0\n" + one, 3, 1,
       {" LAYWET is not 0 and LAYTYP is 0 for layer: 1", " LAYWET must be 0 if LAYTYP is 0", "  at m.bcf:6"}},
      {"LaywetInThickstrtLayer", "40 -1e30 0 THICKSTRT\n-1\n0\n1.0\n0\n1\n1.0 1 0\n" + one, 3, 1,
       {" LAYWET is not 0 and LAYTYP is 0 for layer: 1"}},
      {"InvalidLayavg", "40 -1e30 0\n0\n3\n1.0\n0\n0\n" + one, 3, 1,
       {"        3 IS AN INVALID LAYAVG VALUE -- MUST BE 0, 1, or 2"}},
      {"InvalidParameterType", "40 -1e30 1\n0\n0\n1.0\n0\n0\nP1 RCH 1.0 1\n1 NONE ALL\n" + one, 3, 1,
       {" Invalid parameter type for LPF Package"}},
      {"HaniParameterWithConstantAnisotropy", "40 -1e30 1\n0\n0\n1.0\n0\n0\nP1 HANI 1.0 1\n1 NONE ALL\n" + one, 3, 1,
       {" ERROR: WHEN A HANI PARAMETER IS USED, CHANI FOR ALL LAYERS",
        " MUST BE LESS THAN OR EQUAL TO 0.0 -- STOP EXECUTION (GWF2LPF7AR)"}},
      {"VkParameterInAnisotropyLayer", "40 -1e30 1\n0\n0\n1.0\n1\n0\nP1 VK 1.0 1\n1 NONE ALL\n" + one, 3, 1,
       {" LAYVKA entered for layer   1 is:   1; however, layer   1 is",
        " listed in a cluster for parameter \"P1        \" of type VK and",
        " LAYVKA is specified as zero -- STOP EXECUTION (SGWF2LPF7CK)"}},
      {"VaniParameterInVerticalLayer", "40 -1e30 1\n0\n0\n1.0\n0\n0\nP1 VANI 1.0 1\n1 NONE ALL\n" + one, 3, 1,
       {" LAYVKA is not specified as zero -- STOP EXECUTION (SGWF2LPF7CK)"}},
      {"NegativeConductivity", "40 -1e30 0\n0\n0\n1.0\n0\n0\n" + constant_array(-1.0) + constant_array(1.0), 3, 1,
       {}},
      {"DryHeadNotFinite", "40 1e39 0\n0\n0\n1.0\n0\n0\n" + one, 3, 1, {}},
      {"ChaniNotFinite", "40 -1e30 0\n0\n0\n1e39\n0\n0\n" + one, 3, 1, {}},
      {"NegativeCellThickness", "40 -1e30 0 THICKSTRT\n-1\n0\n1.0\n0\n0\n" + one, 3, 1, {}},
      // A vertical term past the single-precision range in layers whose
      // VANI is read: the stop shows the HK it was made from, not VANI.
      {"VerticalTermFromHkOverVani", "40 -1e30 0\n0 0\n0 0\n1.0 1.0\n1 1\n0 0\n" + constant_array(3e38) +
                                        constant_array(1.0) + constant_array(3e38) + constant_array(1.0),
       1, 2, {}},
  };
}

TEST(Lpf, BadInputStopsWithItsMessage) {
  for (const BadInput& c : bad_inputs()) {
    TestModel m;
  lpf_model(m, c.lpf, c.ncol, c.nlay);
    if (std::string(c.name) == "NegativeCellThickness") m.strt.assign(3, -20.0);
    const auto r = m.run();
    EXPECT_NE(r.status, 0) << c.name;
    EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos) << c.name << r.err;
    const std::string lst = m.listing();
    for (const std::string& line : c.lines)
      EXPECT_TRUE(test::has_line(lst, line)) << c.name << ": missing [" << line << "]\n" << lst;
    if (std::string(c.name) == "NegativeConductivity") {
      EXPECT_NE(lst.find("HYD. COND. ALONG ROWS of layer 1 at row 1, column 1 must not be negative, got -1"),
                std::string::npos)
          << lst;
    }
    if (std::string(c.name) == "VerticalTermFromHkOverVani") {
      EXPECT_NE(lst.find("made from HYD. COND. ALONG ROWS over HORIZ. TO VERTICAL ANI., is not a finite number in "
                         "single precision: the values there must be smaller, got 3e+38 and 3e+38"),
                std::string::npos)
          << lst;
    }
    if (std::string(c.name) == "NegativeCellThickness") {
      EXPECT_TRUE(test::has_line(lst, " Negative cell thickness at (layer,row,col)   1,    1,    1")) << lst;
      EXPECT_NE(lst.find(" Initial head, bottom elevation:  -20.000      -10.000"), std::string::npos) << lst;
    }
  }
}

TEST(Lpf, ParametersDefineTheConductivity) {
  // HK from two parameters over one layer (value 4 and 6 on all cells):
  // 10, the same flow as a direct array of 10.
  TestModel p;
  lpf_model(p, "40 -1e30 2\n0\n0\n1.0\n0\n0\nK1 HK 4.0 1\n1 NONE ALL\nK2 HK 6.0 1\n1 NONE ALL\n"
                          "0\n" +
                          constant_array(1.0));
  TestModel d;
  lpf_model(d, "40 -1e30 0\n0\n0\n1.0\n0\n0\n" + constant_array(10.0) + constant_array(1.0));
  ASSERT_EQ(p.run().status, 0) << p.listing();
  ASSERT_EQ(d.run().status, 0) << d.listing();
  EXPECT_TRUE(test::has_line(p.listing(), "    HYD. COND. ALONG ROWS FOR LAYER   1 WILL BE DEFINED BY PARAMETERS"))
      << p.listing();
  const auto hp = p.heads(), hd = d.heads();
  ASSERT_EQ(hp.size(), 1u);
  ASSERT_EQ(hd.size(), 1u);
  for (std::size_t n = 0; n < 3; ++n) EXPECT_TRUE(close(hp[0].values[n], hd[0].values[n], 1e-5, 1e-6));
  const auto bp = p.budgets();
  for (const auto& rec : bp)
    if (rec.text == "FLOW RIGHT FACE ") {
      EXPECT_TRUE(close(rec.cell(1, 1, 1), 10.0 * 10.0 * 10.0 / 10.0 * 5.0, 1e-3, 1e-5));
    }
}

TEST(Lpf, CellWithoutConductivityIsEliminated) {
  TestModel m;
  lpf_model(m, "40 -1e30 0\n0\n0\n1.0\n0\n0\nINTERNAL 1.0 (FREE) -1\n1 0 1\n" + constant_array(1.0),
                          3, 1);
  m.ibound = {-1, 1, -1};
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << m.listing();
  EXPECT_TRUE(test::has_line(m.listing(), " NODE (LAYER,ROW,COL)   1     1     2 ELIMINATED BECAUSE ALL HYDRAULIC"))
      << m.listing();
  EXPECT_TRUE(test::has_line(m.listing(), " CONDUCTIVITIES TO NODE ARE 0"));
}

TEST(Lpf, ZeroVkaUnderAnisotropyGivesNoVerticalConnection) {
  // Layer 1 gives VKA as the horizontal-to-vertical ratio and it is 0: no
  // vertical conductance (not HK / 0), the same as VKA 0 read as a
  // conductivity.  Layer 2 is held at 0 throughout; layer 1 keeps its line.
  for (const int layvka : {1, 0}) {
    TestModel m;
    lpf_model(m,
              "40 -1e30 0\n0 0\n0 0\n1.0 1.0\n" + std::to_string(layvka) + " 0\n0 0\n" + constant_array(1.0) +
                  constant_array(0.0) + constant_array(1.0) + constant_array(1.0),
              3, 2);
    m.ibound = {-1, 1, -1, -1, -1, -1};
    m.strt = {10, 5, 0, 0, 0, 0};
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << m.listing();
    const auto h = m.heads();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_TRUE(close(h[0].values[1], 5.0, 1e-5, 1e-6)) << "LAYVKA " << layvka << ": " << h[0].values[1];
    for (const auto& rec : m.budgets())
      if (rec.text == "FLOW LOWER FACE ") {
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(rec.cell(j, 1, 1), 0.0) << "LAYVKA " << layvka;
      }
  }
}

// ---- kernels, in-process ----------------------------------------------------------

class LpfKernels : public test::InProcessTest {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    open_listing(7);
    create_modules();
  }
};

// The layer arrays' values are looked at on the pool's threads: a bad
// value in any row, on any number of threads, stops with its message (the
// first bad value in order when there are several).
TEST_F(LpfKernels, LayerValueChecksFindTheFirstBadValueOnAnyNumberOfThreads) {
  const int ncol = 30, nrow = 40;
  std::vector<float> v(static_cast<std::size_t>(ncol) * nrow, 2.5f);
  v[static_cast<std::size_t>(32) * ncol + 6] = -1.0f;  // row 33, column 7
  v[static_cast<std::size_t>(38) * ncol + 1] = -3.0f;  // row 39, column 2
  ValuePlaces where;
  where.reset(InputPlace{"k.txt", 4});
  test::EveryThread pool;
  for (int nt : {1, 3, 8}) {
    SCOPED_TRACE("threads " + std::to_string(nt));
    pool.use(nt);
    LayerValueChecks checks;
    checks.check_at_once(ncol, nrow, 1, [](int, int, int) { return true; });
    const std::string lst = expect_stop([&] { checks.add(where, v, "HYD. COND. ALONG ROWS", 1); });
    EXPECT_NE(lst.find("k.txt:4: HYD. COND. ALONG ROWS of layer 1 at row 33, column 7 must not be negative, got -1"),
              std::string::npos)
        << lst;
    v[static_cast<std::size_t>(32) * ncol + 6] = 2.5f;
    v[static_cast<std::size_t>(38) * ncol + 1] = 2.5f;
    LayerValueChecks good;
    good.check_at_once(ncol, nrow, 1, [](int, int, int) { return true; });
    good.add(where, v, "HYD. COND. ALONG ROWS", 1);  // no stop
    v[static_cast<std::size_t>(32) * ncol + 6] = -1.0f;
    v[static_cast<std::size_t>(38) * ncol + 1] = -3.0f;
  }
}

TEST_F(LpfKernels, InterblockMeansOfTwoCells) {
  // Two columns (and two rows for the column direction), widths 10, face
  // width 10; thicknesses 2 and 3, conductivities 5 and 10.
  struct Case {
    LpfMean mean;
    float chani;
    double row, col;  // CONDROW(1,1), CONDCOL(1,1)
  };
  const double t1 = 10.0, t2 = 30.0, t3 = 15.0;  // cell 1, its row neighbour, its column neighbour
  const double lm = (t2 - t1) / std::log(t2 / t1);
  const Case cases[] = {
      {LpfMean::Harmonic, 1.0f, 2 * 10 * t1 * t2 / (10 * t1 + 10 * t2), 2 * 10 * t1 * t3 / (10 * t1 + 10 * t3)},
      {LpfMean::Logarithmic, 1.0f, 2 * 10 * lm / 20, 2 * 10 * (t3 - t1) / std::log(t3 / t1) / 20},
      {LpfMean::LogArithmetic, 1.0f, (2 + 3) * 10 * (10 - 5) / std::log(2.0) / 20, (2 + 3) * 10 * 5 / 20.0},
      {LpfMean::Harmonic, 2.0f, 2 * 10 * t1 * t2 / (10 * t1 + 10 * t2),
       2 * 10 * (2 * t1) * (2 * t3) / (10 * 2 * t1 + 10 * 2 * t3)},
  };
  for (const Case& c : cases) {
    test::make_cell_arrays(2, 2, 1);
    ModelGlobal& g = gbl();
    const std::vector<float> thk = {2, 3, 3, 1}, hk = {5, 10, 5, 1};
    for (std::size_t n = 0; n < 4; ++n) g.CONDCOL.flat()[n] = thk[n];
    const std::vector<float> delr = {10, 10}, delc = {10, 10};
    lpf_interblock(cell_view(g), delr, delc, 1, c.mean, hk, c.chani, {});
    EXPECT_TRUE(close(g.CONDROW(1, 1, 1), c.row, 1e-5, 1e-5)) << static_cast<int>(c.mean) << " " << g.CONDROW(1, 1, 1);
    EXPECT_TRUE(close(g.CONDCOL(1, 1, 1), c.col, 1e-5, 1e-5)) << static_cast<int>(c.mean) << " " << g.CONDCOL(1, 1, 1);
    EXPECT_EQ(g.CONDROW(2, 1, 1), 0.0f);  // last column
    EXPECT_EQ(g.CONDCOL(1, 2, 1), 0.0f);  // last row
  }
}

TEST_F(LpfKernels, ZeroAnisotropyOrConductivityGivesNoConductanceAndNoNaN) {
  // HANI 0 in a cell and its neighbour below: 0/0 in the harmonic mean
  // unless a zero transmissivity gives 0 at once.
  for (const LpfMean mean : {LpfMean::Harmonic, LpfMean::Logarithmic, LpfMean::LogArithmetic}) {
    test::make_cell_arrays(2, 2, 1);
    ModelGlobal& g = gbl();
    for (float& t : g.CONDCOL.flat()) t = 1.0f;
    const std::vector<float> hk = {1, 0, 1, 1}, hani = {0, 1, 0, 1}, d = {1, 1};
    lpf_interblock(cell_view(g), d, d, 1, mean, hk, -1.0f, hani);
    for (const float c : g.CONDROW.flat()) EXPECT_TRUE(std::isfinite(c)) << static_cast<int>(mean);
    for (const float c : g.CONDCOL.flat()) EXPECT_TRUE(std::isfinite(c)) << static_cast<int>(mean);
    EXPECT_EQ(g.CONDROW(1, 1, 1), 0.0f) << static_cast<int>(mean);  // neighbour without conductivity
    EXPECT_EQ(g.CONDCOL(1, 1, 1), 0.0f) << static_cast<int>(mean);  // both anisotropies 0
    EXPECT_EQ(g.CONDCOL(2, 1, 1), 0.0f) << static_cast<int>(mean);  // cell without conductivity
  }
}

TEST_F(LpfKernels, LogarithmicMeanBand) {
  EXPECT_TRUE(close(flow_logmean(10, 20), 10.0 / std::log(2.0), 1e-5, 1e-6));
  EXPECT_EQ(flow_logmean(1.0f, 1.005f), (1.005f + 1.0f) * 0.5f);
  EXPECT_EQ(flow_logmean(1.0f, 0.995f), (0.995f + 1.0f) * 0.5f);
  EXPECT_EQ(flow_logmean(10.0f, 0.0f), 0.0f);
}

}  // namespace
}  // namespace pel
