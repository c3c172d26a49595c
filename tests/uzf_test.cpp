// Unsaturated-zone flow, input: the package read in-process on a hand-made
// grid of 3 x 2 cells of 100 x 50 in two layers (land surface 100, layer 1
// down to 90, layer 2 down to 80): options and control values with their
// repairs, the stops on bad input, the cells switched off by their checks,
// the residual water content from specific yield and the vertical
// conductivity under each flow-property package, the gage table and its
// file headers, and the per-period input with its caps and the set-up of
// the wave profiles; whole runs that reach a normal end with the package
// budget and write the gage lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "basic/global.h"
#include "flow/bcf.h"
#include "flow/huf.h"
#include "flow/lpf.h"
#include "flow/upw.h"
#include "streams/sfr.h"
#include "streams/uzf.h"
#include "support/bytes.h"
#include "support/inproc.h"
#include "support/model.h"
#include "support/pkgfixture.h"
#include "support/run.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {
namespace {

using test::constant_array;
using test::contains;
using test::internal_array;
using test::internal_int_array;

constexpr float kArea = 100.0f * 50.0f;

class UzfInput : public test::PackageTest {
 protected:
  UzfInput() : PackageTest(3, 2, 2) {}
  void SetUp() override {
    PackageTest::SetUp();
    ModelGlobal& g = gbl();
    test::make_flat_layers({100.0f, 90.0f, 80.0f});
    g.DELR = Array<float>::make(g.NCOL);
    g.DELC = Array<float>::make(g.NROW);
    g.DELR.fill(100.0f);
    g.DELC.fill(50.0f);
    g.LAYTHKVAR = Array<int>::make(g.NLAY);
    g.LAYTHKVAR.fill(0);
    g.TIMEUNIT = 4;
    g.LENGTHUNIT = 2;
    g.HNEW.fill(85.0);
    periods(true, true);
  }
  void TearDown() override {
    UZFDATA = GridModule<Uzf>{};
    BCFDATA = GridModule<BcfData>{};
    LPFDATA = GridModule<LpfData>{};
    UPWSAVE = GridModule<UpwData>{};
    HUFDATA = GridModule<HufData>{};
    SFRDATA = GridModule<Sfr>{};
    PackageTest::TearDown();
  }
  // Steady (true) or transient periods 1 and 2.
  void periods(bool ss1, bool ss2) {
    ModelGlobal& g = gbl();
    g.SSFLAG = Array<int>::make(g.NPER);
    g.SSFLAG(1) = ss1 ? 1 : 0;
    g.SSFLAG(2) = ss2 ? 1 : 0;
    g.TRANSFLAG = ss1 && ss2 ? 0 : (!ss1 && !ss2 ? 1 : -1);
  }
  // Reads the package file; returns the UZF unit as the routine left it.
  int read(const std::string& text, int bcf = 0, int lpf = 0, int huf = 0, int zrk = 0) {
    input(text);
    int in = kIn;
    GWF2UZF1AR(in, bcf, lpf, huf, zrk, 1);
    return in;
  }
  void period(const std::string& text, int kper, int sfr_unit = 0) {
    input(text);
    GWF2UZF1RP(kIn, kper, sfr_unit, 1);
  }
  // An LPF module: layers in `convertible` are convertible with specific
  // yield `sy`; HK and VKA everywhere, LAYVKA of every layer.
  void lpf_module(std::vector<int> convertible, float sy, float hk, float vka, int layvka = 0) {
    ModelGlobal& g = gbl();
    LpfData& p = LPFDATA.create();
    p.LAYTYP = Array<int>::make(g.NLAY);
    p.LAYTYP.fill(0);
    int n = 0;
    for (int k : convertible) {
      p.LAYTYP(k) = ++n;
      g.LAYTHKVAR(k) = 1;
    }
    p.SECSTOR = Array<float>::make(g.NCOL, g.NROW, std::max(n, 1));
    p.SECSTOR.fill(sy * kArea);
    p.HK = Array<float>::make(g.NCOL, g.NROW, g.NLAY);
    p.HK.fill(hk);
    p.VKA = Array<float>::make(g.NCOL, g.NROW, g.NLAY);
    p.VKA.fill(vka);
    p.LAYVKA = Array<int>::make(g.NLAY);
    p.LAYVKA.fill(layvka);
  }
  void upw_module(bool convertible, float sy, float hk, float vka, int layvka = 0) {
    ModelGlobal& g = gbl();
    UpwData& p = UPWSAVE.create();
    p.SECSTOR = Array<float>::make(g.NCOL, g.NROW, g.NLAY);
    p.SECSTOR.fill(sy * kArea);
    p.HK = Array<float>::make(g.NCOL, g.NROW, g.NLAY);
    p.HK.fill(hk);
    p.VKA = Array<float>::make(g.NCOL, g.NROW, g.NLAY);
    p.VKA.fill(vka);
    p.LAYVKA = Array<int>::make(g.NLAY);
    p.LAYVKA.fill(layvka);
    g.LAYTHKVAR.fill(convertible ? 1 : 0);
  }
  // BCF6 with LAYCON of both layers; PRIMSTOR `prim`, SECSTOR `sec` (per
  // unit area).
  void bcf_module(int laycon, float prim, float sec) {
    ModelGlobal& g = gbl();
    BcfData& b = BCFDATA.create();
    b.LAYCON = Array<int>::make(g.NLAY);
    b.LAYCON.fill(laycon);
    b.sto_slice = Array<int>::make(g.NLAY);
    for (int k = 1; k <= g.NLAY; ++k) b.sto_slice(k) = laycon >= 2 ? k : 0;
    b.PRIMSTOR = Array<float>::make(g.NCOL, g.NROW, g.NLAY);
    b.PRIMSTOR.fill(prim * kArea);
    b.SECSTOR = Array<float>::make(g.NCOL, g.NROW, g.NLAY);
    b.SECSTOR.fill(sec * kArea);
  }
  void huf_module(float sytop, float hk, float vk, float vaniflag) {
    ModelGlobal& g = gbl();
    HufData& h = HUFDATA.create();
    h.HUFNUNIT = 2;
    h.HUFVANIFLAG = Array<float>::make(2);
    h.HUFVANIFLAG(1) = 7.0f;  // only the last unit's flag counts
    h.HUFVANIFLAG(2) = vaniflag;
    h.HUFSYTOP = Array<float>::make(g.NCOL, g.NROW);
    h.HUFSYTOP.fill(sytop);
    h.HUFHK = Array<float>::make(g.NCOL, g.NROW, g.NLAY);
    h.HUFHK.fill(hk);
    h.HUFVK = Array<float>::make(g.NCOL, g.NROW, g.NLAY);
    h.HUFVK.fill(vk);
  }
  // The text of a whole gage file (its unit closed first).
  std::string gage_file(int unit, const std::string& name) {
    units().close(unit);
    return dir.read(name);
  }
};

// Routing option 1, steady periods: extent, VKS 0.5, EPS 3.5, THTS 0.3.
const std::string kArrays1 =
    constant_array(1) + constant_array(0.5) + constant_array(3.5) + constant_array(0.3);

// ---- options and control values ----------------------------------------------------------

struct OptionCase {
  std::string head;  // lines before the control line
  int thtr, thti, nosurf;
  std::string extra;  // arrays after the four of kArrays1
  std::vector<std::string> lines;
};

TEST_F(UzfInput, OptionsAreRecognisedOnlyInTheirOrder) {
  const OptionCase cases[] = {
      {"# no options\n", 0, 0, 0, "",
       {" # no options", " No named parameters", " RESIDUAL WATER CONTENT (THTR) WILL BE",
        " CALCULATED AS THE DIFFERENCE BETWEEN THTS AND SY", " INITIAL WATER CONTENT (THTI) WILL BE",
        " CALCULATED BASED ON THE SS INFILTRATION RATE", "IF STARTING WITH SS."}},
      {"SPECIFYTHTI NOSURFLEAK\n", 0, 1, 1, constant_array(0.2),
       {" INITIAL WATER CONTENT (THTI) WILL BE READ", " FOR THE FIRST SS OR TR STRESS PERIOD",
        " SURFACE LEAKAGE WILL NOT BE SIMULATED"}},
      // the second word is never tried against SPECIFYTHTI
      {"NOSURFLEAK SPECIFYTHTI\n", 0, 0, 1, "", {" SURFACE LEAKAGE WILL NOT BE SIMULATED"}},
      {"specifythtr specifythti nosurfleak\n# between\n", 1, 1, 1, constant_array(0.05) + constant_array(0.2),
       {" RESIDUAL WATER CONTENT (THTR) WILL BE READ", " AND USED FOR THE FIRST TRANSIENT STRESS PERIOD",
        " # between"}},
      {"PARAMETER 2 3\nSPECIFYTHTR\n", 1, 0, 0, constant_array(0.05),
       {"          2 Named Parameters              3 List entries"}},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.head);
    units().close(kList);
    open_listing(kList);
    EXPECT_EQ(read(c.head + "1 1 0 0 0 0 4 25 0 0.5\n" + kArrays1 + c.extra + "next\n"), kIn);
    const Uzf& z = uzf_data();
    EXPECT_EQ(z.SPECTHTRFLAG, c.thtr);
    EXPECT_EQ(z.SPECTHTIFLAG, c.thti);
    EXPECT_EQ(z.NOSURFLKFLAG, c.nosurf);
    EXPECT_EQ(z.NUZTOP, 1);
    EXPECT_EQ(z.NTRAIL, 4);
    EXPECT_EQ(z.NSETS2, 25);
    EXPECT_EQ(z.NWAV, 4 * 26);
    EXPECT_EQ(z.NUZCELLS, 6);
    EXPECT_FLOAT_EQ(z.UZSURFDEPTH, 0.5f);
    EXPECT_EQ(next_line(kIn), "next");
    EXPECT_TRUE(has_line(" UZF1 -- UNSATURATED FLOW PACKAGE, VERSION 1.0.5, 10/01/2011"));
    EXPECT_TRUE(has_line("         INPUT READ FROM UNIT 10"));
    EXPECT_TRUE(has_line(" OPTION 1 -- RECHARGE IN UZF TO TOP LAYER ONLY"));
    for (const std::string& l : c.lines) EXPECT_TRUE(has_line(l));
    if (c.thtr == 1) {
      EXPECT_FLOAT_EQ(uzf_data().THTR(1, 1), 0.05f);
    }
    if (c.thti == 1) {
      EXPECT_FLOAT_EQ(uzf_data().THTI(1, 1), 0.2f);
    }
    GWF2UZF1DEALLOC(1);
    EXPECT_FALSE(UZFDATA.saved(1));
  }
}

TEST_F(UzfInput, ControlValueRepairs) {
  // a negative NTRAIL becomes positive; too few wave sets become 20; a
  // depression depth below 1.0E-6 is raised to it
  read("2 1 0 0 0 0 -3 5 0 0.0\n" + kArrays1);
  const Uzf& z = uzf_data();
  EXPECT_EQ(z.NTRAIL, 3);
  EXPECT_EQ(z.NSETS2, 20);
  EXPECT_EQ(z.NWAV, 63);
  EXPECT_FLOAT_EQ(z.UZSURFDEPTH, 1.0e-6f);
  EXPECT_EQ(z.UZWVDEPTH.extent(0), 63);
  EXPECT_EQ(z.UZWVDEPTH.extent(1), 6);
  EXPECT_EQ(z.UZCWTHETA.size(), 63u);
  EXPECT_EQ(z.UZWVCOUNT(3, 2), 1);
  EXPECT_EQ(z.UZCELLROWCOL(1, 5), 2);
  EXPECT_EQ(z.UZCELLROWCOL(2, 5), 2);
  EXPECT_EQ(z.UZGAGEDIM, 1);
  EXPECT_EQ(z.UZGAGETAB.size(), 4u);
  EXPECT_EQ(z.UZFRUNDEST.size(), 1u);
  EXPECT_TRUE(has_line(" NUMBER OF TRAILING WAVES IS LESS THAN ZERO"));
  EXPECT_TRUE(has_line(" --SETTING NTRAIL TO A POSITIVE VALUE"));
  EXPECT_TRUE(has_line(" VERTICAL FLOW THROUGH UNSATURATED ZONE IS ACTIVE AND NUMBER OF WAVE SETS IS LESS THAN 20-- "
                       " RESETTING THE NUMBER OF WAVE SETS TO BE 20"));
  EXPECT_TRUE(has_line(" OPTION 2 -- RECHARGE IN UZF TO SPECIFIED NODE IN EACH VERTICAL COLUMN"));
}

// Without routing NTRAIL and NSETS2 are not read and every unsaturated-zone
// array keeps one element; the runoff destinations are read with routing.
TEST_F(UzfInput, NoRoutingKeepsOneElementArrays) {
  units().close(kList);
  open_listing(kList);
  gbl().TIMEUNIT = 0;
  read("3 0 1 1 0 0 0 2.0\n" + constant_array(1) + internal_int_array({1, 2, 0, -1, 0, 3}, 3) + constant_array(0.25) +
       "next\n");
  const Uzf& z = uzf_data();
  EXPECT_EQ(z.NTRAIL, 1);
  EXPECT_EQ(z.NSETS2, 1);
  EXPECT_EQ(z.NWAV, 1);
  EXPECT_EQ(z.NUZCELLS, 1);
  EXPECT_EQ(z.UZGAGECNT, 0);
  EXPECT_FLOAT_EQ(z.UZSURFDEPTH, 2.0f);
  EXPECT_EQ(z.EPS.size(), 1u);
  EXPECT_EQ(z.UZWVTHETA.size(), 1u);
  EXPECT_EQ(z.UZFRUNDEST(1, 2), -1);
  EXPECT_EQ(z.UZFRUNDEST(3, 2), 3);
  EXPECT_FLOAT_EQ(z.UZFVKSAT(2, 2), 0.25f);
  EXPECT_EQ(next_line(kIn), "next");
  EXPECT_TRUE(has_line(" UNSATURATED FLOW IN VADOSE ZONE IS IGNORED"));
  EXPECT_TRUE(has_line("***WARNING*** IUZFOPT IS ZERO. UNSATURATED"));
  EXPECT_TRUE(has_line(" OPTION 3 -- RECHARGE IN UZF TO HIGHEST ACTIVE NODE IN EACH VERTICAL COLUMN"));
  EXPECT_TRUE(has_line(" ****Units are undefined. This may cause unfortunate results when using VELDON****"));
}

// ---- stops ----------------------------------------------------------------------------

struct StopCase {
  std::string text;
  int bcf, lpf;
  bool transient;
  std::vector<std::string> words;
};

TEST_F(UzfInput, BadInputStops) {
  const std::string steady_arrays = kArrays1;
  const std::string trans_arrays = kArrays1 + constant_array(0.2);
  const StopCase cases[] = {
      {"4 1 0 0 0 0 2 20 0 1.0\n" + steady_arrays, 0, 0, false,
       {" ILLEGAL RECHARGE OPTION CODE IN UZF (NUZTOP =     4) -- SIMULATION ABORTING", "in.txt:1"}},
      {"0 1 0 0 0 0 2 20 0 1.0\n" + steady_arrays, 0, 0, false, {"(NUZTOP =     0)"}},
      // options the package cannot run stop instead of turning it off
      {"1 3 0 0 0 0 2 20 0 1.0\n", 0, 0, false,
       {" VERTICAL FLOW IN VADOSE ZONE IS ACTIVE AND IUZFOPT IS NOT 1 OR 2",
        " PLEASE CHECK INPUT  --  THE RUN STOPS: WITHOUT THE UZF PACKAGE IT WOULD LACK THE RECHARGE ITS INPUT ASKS FOR"}},
      {"1 2 0 0 0 0 2 20 0 1.0\n", 1, 0, false,
       {"BCF PACKAGE IS ACTIVE AND IUZFOPT =     2 --",
        " ABSOLUTE VALUE OF IUZFOPT MUST EQUAL 1 FOR BCF  --  THE RUN STOPS: WITHOUT THE UZF PACKAGE IT WOULD LACK THE "
        "RECHARGE ITS INPUT ASKS FOR"}},
      {"1 -2 0 0 0 0 0 1.0\n", 1, 0, false, {"BCF PACKAGE IS ACTIVE AND IUZFOPT =    -2 --"}},
      {"1 1 0 0 0 0 0 20 0 1.0\n", 0, 0, false,
       {" VERTICAL FLOW IN VADOSE ZONE IS ACTIVE AND NUMBER OF TRAILING WAVES IS ZERO  --",
        " PLEASE CHECK INPUT  --  THE RUN STOPS: WITHOUT THE UZF PACKAGE IT WOULD LACK THE RECHARGE ITS INPUT ASKS FOR"}},
      // a land-surface layer outside the grid
      {"2 1 0 0 0 0 2 20 0 1.0\nINTERNAL 1 (FREE) -1\n1 3 1\n1 1 1\n", 0, 0, false,
       {"in.txt:3: UZF: the UZFBOUND value of cell (row 1, column 2) names its land-surface layer and must be -2 "
        "to 2 (NLAY), got 3"}},
      {"3 1 0 0 0 0 2 20 0 1.0\nINTERNAL 1 (FREE) -1\n1 1 1\n1 1 -7\n", 0, 0, false,
       {"in.txt:4: UZF: the UZFBOUND value of cell (row 2, column 3)", "got -7"}},
      // wave slots past what the wave routines can count
      {"1 1 0 0 0 0 2000000000 20 0 1.0\n" + steady_arrays, 0, 0, false,
       {"in.txt:1: UZF: NTRAIL x (NSETS2 + 1) wave slots for each of the 6 cells of UZFBOUND must be at most "
        "2147483647 slots in all, got 42000000000 x 6"}},
      {"1 1 0 0 0 0 100000 100000 0 1.0\n" + steady_arrays, 0, 0, false, {"got 10000100000 x 6"}},
      {"1 1 0 0 0 0 2 20 -1 1.0\n", 0, 0, false, {"UZF: NUZGAG, the number of gage records, must not be negative"}},
      {"1 1 0 0 0 0 2 20 2147483647 1.0\n", 0, 0, false, {"UZF: the gage table may have at most 2147483646 entries"}},
      {"1 1 0 0 41 0 2 20 0 1.0\n", 0, 0, false,
       {"UZF cell-by-cell budget unit must be a writable DATA(BINARY) file, got 41"}},
      {"1 1 0 0 0 -41 2 20 0 1.0\n", 0, 0, false, {"got 41: the unit is not open"}},
      // specific yield from a confined LPF layer
      {"1 1 0 0 0 0 2 20 0 1.0\n" + trans_arrays, 0, 1, true,
       {" PROGRAM TERMINATED-LAYTYP IN LPF PACKAGE MUST BE GREATER THAN ZERO FOR UPPERMOST ACTIVE CELL",
        " SO SPECIFIC YIELD CAN BE USED FOR COMPUTING RESIDUAL WATER CONTENT-- CELL LAYER,ROW,COLUMN:     1    1    1"}},
      // vertical conductivity from a confined LPF layer
      {"1 2 0 0 0 0 2 20 0 1.0\n" + constant_array(1) + constant_array(3.5) + constant_array(0.3), 0, 1, false,
       {" PROGRAM TERMINATED-LAYTYP MUST BE GREATER THAN ZERO WHEN IUZFOPT IS 2"}},
      // unreadable arrays and values
      {"1 1 0 0 0 0 2 20 0 1.0\nCONSTANT x\n", 0, 0, false, {"in.txt:2"}},
      {"1 1 0 0 0 0 2 20 0 1.0\n" + constant_array(1) + "INTERNAL 1.0 (FREE) -1\n1 2 3\n4 abc 6\n", 0, 0, false,
       {"in.txt:5: cannot read a value as a real number"}},
      {"1 1 0 0 0 0 2 20 0 1.0\n" + constant_array(1), 0, 0, false, {"in.txt"}},
      {"1 1 0 0 0 0 two 20 0 1.0\n", 0, 0, false, {"in.txt:1"}},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.text);
    units().close(kList);
    open_listing(kList);
    periods(!c.transient, !c.transient);
    if (c.lpf) lpf_module({}, 0.1f, 1.0f, 1.0f);
    const std::string lst = expect_stop([&] { read(c.text, c.bcf, c.lpf); });
    EXPECT_EQ(last_stop().status, kExitInputError);
    for (const std::string& w : c.words) EXPECT_TRUE(contains(lst, w)) << w << "\n" << lst;
    LPFDATA = GridModule<LpfData>{};
  }
}

// A binary array record (the header of an array file, then the values).
std::string binary_array(int ncol, int nrow, const std::vector<float>& v) {
  return test::binary_array_record("    INFILTRATION", ncol, nrow, v);
}

// A value that is no number (a binary array can hold one) stops the run,
// in the allocate-and-read and in the per-period input alike.
TEST_F(UzfInput, ValuesThatAreNoNumbersStop) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  dir.write("nan.bin", binary_array(3, 2, {0.1f, 0.1f, 0.1f, 0.1f, nan, 0.1f}));
  dir.write("inf.bin", binary_array(3, 2, {0.1f, inf, 0.1f, 0.1f, 0.1f, 0.1f}));
  const std::string nan_array = "OPEN/CLOSE " + dir.file("nan.bin") + " 1.0 (BINARY) -1\n";
  std::string lst = expect_stop([&] { read("1 1 0 0 0 0 2 20 0 1.0\n" + constant_array(1) + nan_array); });
  EXPECT_TRUE(contains(lst, "UZF: the SATURATED VERTICAL K of cell (row 2, column 2) must be a finite number, got nan"))
      << lst;
  open_listing(kList);
  read("1 1 0 0 0 0 2 20 0 1.0\n" + kArrays1);
  lst = expect_stop([&] { period("0\nOPEN/CLOSE " + dir.file("inf.bin") + " 1.0 (BINARY) -1\n", 1); });
  EXPECT_TRUE(contains(lst, "UZF: the AREAL INFILTRATION RATE of cell (row 1, column 2) must be a finite number, got inf"))
      << lst;
  // an unreadable period array
  open_listing(kList);
  read("1 1 0 0 0 0 2 20 0 1.0\n" + kArrays1);
  lst = expect_stop([&] { period("0\nCONSTANT x\n", 1); });
  EXPECT_TRUE(contains(lst, "in.txt:2")) << lst;
}

// ---- cells switched off -------------------------------------------------------------------

struct OffCase {
  std::string arrays;  // after the control line
  bool transient;
  std::string line;
};

// Each check switches off the one cell (column 2, row 1) that fails it.
TEST_F(UzfInput, CellsFailingTheirChecksAreSwitchedOff) {
  auto one = [](double bad, double good) { return internal_array({good, bad, good, good, good, good}, 3); };
  const std::string ext = constant_array(1);
  const OffCase cases[] = {
      {ext + one(0.0, 0.5) + constant_array(3.5) + constant_array(0.3), false,
       "SATURATED VERTICAL K FOR CELL AT ROW     1, COL.     2 IS LESS THAN OR EQUAL TO ZERO-- SETTING UNSATURATED "
       "FLOW IN CELL TO INACTIVE"},
      {ext + constant_array(0.5) + constant_array(3.5) + one(1.0e-16, 0.3), false,
       "SATURATED WATER CONTENT FOR CELL AT ROW     1, COL.     2 IS LESS THAN OR EQUAL TO ZERO-- SETTING "
       "UNSATURATED FLOW IN CELL TO INACTIVE       0.000"},
      {ext + constant_array(0.5) + one(-1.0, 3.5) + constant_array(0.3), false,
       "BROOKS-COREY EPSILON FOR CELL AT ROW     1, COL.     2 IS LESS THAN OR EQUAL TO ZERO-- SETTING UNSATURATED "
       "FLOW IN CELL TO INACTIVE      -1.000"},
      {ext + constant_array(0.5) + constant_array(3.5) + constant_array(0.3) + one(0.0, 0.2), true,
       "INITIAL WATER CONTENT FOR CELL AT ROW     1, COL.     2 IS LESS THAN OR EQUAL TO ZERO-- SETTING UNSATURATED "
       "FLOW IN CELL TO INACTIVE       0.000"},
  };
  for (const OffCase& c : cases) {
    SCOPED_TRACE(c.line);
    units().close(kList);
    open_listing(kList);
    periods(!c.transient, true);
    if (c.transient) lpf_module({1, 2}, 0.1f, 1.0f, 1.0f);
    read("1 1 0 0 0 0 2 20 0 1.0\n" + c.arrays, 0, c.transient ? 1 : 0);
    const Uzf& z = uzf_data();
    EXPECT_EQ(z.UZFBOUND(2, 1), 0);
    EXPECT_EQ(z.UZFBOUND(1, 1), 1);
    EXPECT_EQ(z.UZFBOUND(3, 2), 1);
    EXPECT_EQ(z.NUZCELLS, 6);  // counted before the checks
    EXPECT_TRUE(has_line(c.line));
    LPFDATA = GridModule<LpfData>{};
  }
}

// THTR read at or above THTS would leave the Brooks-Corey terms without a
// range of water contents: the cell is switched off like one whose THTR is
// computed.
TEST_F(UzfInput, ResidualReadAtOrAboveSaturatedSwitchesTheCellOff) {
  read("SPECIFYTHTR\n1 1 0 0 0 0 2 20 0 1.0\n" + kArrays1 + internal_array({0.1, 0.3, 0.4, 0.1, 0.1, 0.1}, 3));
  const Uzf& z = uzf_data();
  EXPECT_EQ(z.UZFBOUND(1, 1), 1);
  EXPECT_EQ(z.UZFBOUND(2, 1), 0);
  EXPECT_EQ(z.UZFBOUND(3, 1), 0);
  EXPECT_TRUE(has_line("SATURATED WATER CONTENT FOR UPPERMOST ACTIVE CELL AT ROW     1, COL.     3 IS LESS THAN OR "
                       "EQUAL TO RESIDUAL WATER CONTENT-- SETTING UNSATURATED FLOW IN CELL TO INACTIVE"));
}

// Routing option 2 takes the vertical conductivity from LPF, HUF2 or UPW;
// with none of them no cell has one, and every cell is switched off.
TEST_F(UzfInput, OptionTwoWithoutAFlowPackageSwitchesEveryCellOff) {
  read("1 2 0 0 0 0 2 20 0 1.0\n" + constant_array(1) + constant_array(3.5) + constant_array(0.3));
  for (const int b : uzf_data().UZFBOUND.flat()) EXPECT_EQ(b, 0);
  EXPECT_TRUE(has_line("SATURATED VERTICAL K FOR CELL AT ROW     2, COL.     3 IS LESS THAN OR EQUAL TO ZERO-- "
                       "SETTING UNSATURATED FLOW IN CELL TO INACTIVE"));
}

// ---- residual water content from specific yield -------------------------------------------

struct SyCase {
  const char* package;
  float sy;         // the package's specific yield
  float thtr;       // THTR expected
  bool off;         // switched off
  std::string line; // its message
};

TEST_F(UzfInput, ResidualWaterContentFromSpecificYield) {
  const std::string sy_off =
      "SPECIFIC YIELD FOR UPPERMOST ACTIVE CELL AT ROW     1, COL.     1 IS LESS THAN OR EQUAL TO ZERO-- SETTING "
      "UNSATURATED FLOW IN CELL TO INACTIVE";
  const std::string ts_off =
      "SATURATED WATER CONTENT FOR UPPERMOST ACTIVE CELL AT ROW     1, COL.     1 IS LESS THAN OR EQUAL TO "
      "RESIDUAL WATER CONTENT-- SETTING UNSATURATED FLOW IN CELL TO INACTIVE";
  const SyCase cases[] = {
      {"LPF", 0.1f, 0.2f, false, ""},
      {"BCF1", 0.12f, 0.18f, false, ""},   // LAYCON 1: PRIMSTOR
      {"BCF3", 0.05f, 0.25f, false, ""},   // LAYCON 3: SECSTOR
      {"UPW", 0.1f, 0.2f, false, ""},
      {"UPWC", 0.1f, 0.2f, false, ""},   // confined: SECSTOR over area and thickness 10
      {"HUF", 0.15f, 0.15f, false, ""},
      {"LPF", 0.0f, 0.0f, true, sy_off},
      {"LPF", 1.0e-20f, 0.0f, true, ts_off},
      {"NONE", 0.1f, 0.0f, true, sy_off},
  };
  for (const SyCase& c : cases) {
    SCOPED_TRACE(std::string(c.package) + " " + std::to_string(c.sy));
    units().close(kList);
    open_listing(kList);
    periods(false, true);
    const std::string p = c.package;
    int bcf = 0, lpf = 0, huf = 0, zrk = 0;
    if (p == "LPF") {
      lpf_module({1, 2}, c.sy, 1.0f, 1.0f);
      lpf = 1;
    }
    if (p == "BCF1") {
      bcf_module(1, c.sy, 0.0f);
      bcf = 1;
    }
    if (p == "BCF3") {
      bcf_module(3, 0.0f, c.sy);
      bcf = 1;
    }
    if (p == "UPW") {
      upw_module(true, c.sy, 1.0f, 1.0f);
      zrk = 1;
    }
    if (p == "UPWC") {
      upw_module(false, c.sy * 10.0f, 1.0f, 1.0f);
      zrk = 1;
    }
    if (p == "HUF") {
      huf_module(c.sy, 1.0f, 1.0f, 0.0f);
      huf = 1;
    }
    // THTI 0.1 lies below THTR where THTR is 0.2 or more: raised to THTR
    read("1 1 0 0 0 0 2 20 0 1.0\n" + kArrays1 + constant_array(0.1), bcf, lpf, huf, zrk);
    const Uzf& z = uzf_data();
    EXPECT_EQ(z.UZFBOUND(1, 1), c.off ? 0 : 1);
    if (!c.off) {
      EXPECT_NEAR(z.THTR(1, 1), c.thtr, 1e-6);
      EXPECT_NEAR(z.THTI(1, 1), std::max(0.1f, c.thtr), 1e-6);
    } else {
      EXPECT_TRUE(has_line(c.line));
    }
    LPFDATA = GridModule<LpfData>{};
    BCFDATA = GridModule<BcfData>{};
    UPWSAVE = GridModule<UpwData>{};
    HUFDATA = GridModule<HufData>{};
  }
}

// An all-steady run without SPECIFYTHTR keeps THTR at 0.
TEST_F(UzfInput, AllSteadyRunKeepsResidualAtZero) {
  read("1 1 0 0 0 0 2 20 0 1.0\n" + kArrays1);
  EXPECT_EQ(uzf_data().THTR(2, 2), 0.0f);
  EXPECT_EQ(uzf_data().UZFBOUND(2, 2), 1);
}

// A column with no active layer keeps its THTR and gets no specific-yield
// test; one under a specified head has none either.
TEST_F(UzfInput, ColumnWithoutActiveLayerIsNotTested) {
  periods(false, true);
  ModelGlobal& g = gbl();
  g.IBOUND(2, 1, 1) = 0;
  g.IBOUND(2, 1, 2) = 0;
  g.IBOUND(3, 1, 1) = -1;
  lpf_module({1, 2}, 0.0f, 1.0f, 1.0f);
  read("1 1 0 0 0 0 2 20 0 1.0\n" + kArrays1 + constant_array(0.2), 0, 1);
  const Uzf& z = uzf_data();
  EXPECT_EQ(z.UZFBOUND(1, 1), 0);
  EXPECT_EQ(z.UZFBOUND(2, 1), 1);
  EXPECT_EQ(z.UZFBOUND(3, 1), 1);
  EXPECT_FALSE(contains(listing(), "ROW     1, COL.     2 IS LESS THAN OR EQUAL TO ZERO"));
}

// ---- vertical conductivity from the flow package -------------------------------------------

struct VkCase {
  const char* package;
  int nuztop, iuzfopt, layvka;
  float vksat;  // expected in cell (1, 1)
};

TEST_F(UzfInput, VerticalConductivityFromTheFlowPackage) {
  const VkCase cases[] = {
      {"LPF", 1, 2, 0, 0.4f},     // VKA
      {"LPF", 1, 2, 1, 2.0f / 0.4f},  // HK over the ratio
      {"LPF", 1, 0, 0, 0.4f},     // routing off: read, then replaced
      {"LPF", 3, 2, 0, 0.4f},
      {"UPW", 2, 2, 1, 5.0f},
      {"HUFVK", 1, 2, 0, 0.4f / 10.0f},  // vertical conductance over the thickness
      {"HUFVANI", 1, 2, 0, 2.0f / 4.0f},
      {"LPF", 1, 1, 0, 0.5f},     // option 1 keeps the file's values
  };
  for (const VkCase& c : cases) {
    SCOPED_TRACE(std::string(c.package) + " option " + std::to_string(c.iuzfopt));
    const std::string p = c.package;
    int lpf = 0, huf = 0, zrk = 0;
    if (p == "LPF") {
      lpf_module({1, 2}, 0.1f, 2.0f, 0.4f, c.layvka);
      lpf = 1;
    }
    if (p == "UPW") {
      upw_module(true, 0.1f, 2.0f, 0.4f, c.layvka);
      zrk = 1;
    }
    if (p == "HUFVK") {
      huf_module(0.1f, 2.0f, 0.4f, 0.0f);
      huf = 1;
    }
    if (p == "HUFVANI") {
      huf_module(0.1f, 2.0f, 0.4f, 4.0f);
      huf = 1;
    }
    const std::string head = std::to_string(c.nuztop) + " " + std::to_string(c.iuzfopt) + " 0 0 0 0 " +
                             (c.iuzfopt > 0 ? "2 20 " : "") + "0 1.0\n";
    std::string arrays = constant_array(1);
    if (c.iuzfopt <= 1) arrays += constant_array(0.5);
    if (c.iuzfopt > 0) arrays += constant_array(3.5) + constant_array(0.3);
    read(head + arrays, 0, lpf, huf, zrk);
    EXPECT_FLOAT_EQ(uzf_data().UZFVKSAT(1, 1), c.vksat);
    LPFDATA = GridModule<LpfData>{};
    UPWSAVE = GridModule<UpwData>{};
    HUFDATA = GridModule<HufData>{};
  }
}

// The layer-property package read from its own input: THTR from the
// specific yield of the convertible top layer, the vertical conductivity
// from its VKA, cell by cell.
TEST_F(UzfInput, FromTheLayerPropertyPackagesInput) {
  periods(false, false);
  ModelGlobal& g = gbl();
  g.LAYSTOVAR = Array<int>::make(g.NLAY);
  g.LAYTHKVAR.fill(-1);
  g.LAYSTOVAR.fill(-1);
  units().close(20);
  open_input(20, "m.lpf",
             test::lpf_file("", {test::LpfLayer{1, 0, 1.0, 0, 0}, test::LpfLayer{}},
                            constant_array(2.0) + internal_array({0.4, 0.5, 0.6, 0.7, 0.8, 0.9}, 3) +
                                constant_array(1e-5) + internal_array({0.1, 0.12, 0.14, 0.16, 0.18, 0.0}, 3) +
                                constant_array(2.0) + constant_array(0.1) + constant_array(1e-5)));
  GWF2LPF7AR(20, 1);
  read("1 2 0 0 0 0 2 20 0 1.0\n" + constant_array(1) + constant_array(3.5) + constant_array(0.3) +
           constant_array(0.25),
       0, 20);
  const Uzf& z = uzf_data();
  EXPECT_NEAR(z.THTR(1, 1), 0.2, 1e-6);
  EXPECT_NEAR(z.THTR(2, 2), 0.3 - 0.18, 1e-6);
  EXPECT_EQ(z.THTR(3, 2), 0.0f);
  EXPECT_NEAR(z.THTI(2, 1), 0.25, 1e-6);
  EXPECT_NEAR(z.THTI(3, 2), 0.25, 1e-6);
  EXPECT_NEAR(z.THTI(1, 1), 0.25, 1e-6);
  EXPECT_FLOAT_EQ(z.UZFVKSAT(2, 1), 0.5f);
  EXPECT_FLOAT_EQ(z.UZFVKSAT(2, 2), 0.8f);
  EXPECT_EQ(z.UZFVKSAT(3, 2), 0.0f);  // switched off before, so passed over
  EXPECT_EQ(z.UZFBOUND(1, 1), 1);
  // no specific yield in cell (3, 2)
  EXPECT_EQ(z.UZFBOUND(3, 2), 0);
  EXPECT_TRUE(has_line("SPECIFIC YIELD FOR UPPERMOST ACTIVE CELL AT ROW     2, COL.     3 IS LESS THAN OR EQUAL TO "
                       "ZERO-- SETTING UNSATURATED FLOW IN CELL TO INACTIVE"));
}

// The layer of each cell: UZFBOUND with options 1 and 2 (cells of layer 0
// or an inactive layer passed over), the highest active layer with option 3.
TEST_F(UzfInput, VerticalConductivityFromTheCellsLayer) {
  lpf_module({1, 2}, 0.1f, 2.0f, 0.4f);
  LpfData& p = lpf();
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) p.VKA(j, i, 2) = 0.7f;
  p.VKA(1, 2, 1) = 0.0f;
  gbl().IBOUND(3, 2, 2) = 0;
  read("2 2 0 0 0 0 2 20 0 1.0\n" + internal_int_array({1, 2, 0, 1, 1, 2}, 3) + constant_array(3.5) +
           constant_array(0.3),
       0, 1);
  const Uzf& z = uzf_data();
  EXPECT_FLOAT_EQ(z.UZFVKSAT(1, 1), 0.4f);
  EXPECT_FLOAT_EQ(z.UZFVKSAT(2, 1), 0.7f);
  EXPECT_FLOAT_EQ(z.UZFVKSAT(3, 1), 0.0f);  // passed over, not a UZF cell
  EXPECT_EQ(z.UZFBOUND(3, 1), 0);
  // inactive layer 2: passed over, left to the per-period switch-off
  EXPECT_FLOAT_EQ(z.UZFVKSAT(3, 2), 0.0f);
  EXPECT_EQ(z.UZFBOUND(3, 2), 2);
  EXPECT_EQ(z.UZFBOUND(1, 2), 0);
  EXPECT_TRUE(has_line("SATURATED VERTICAL K FOR CELL AT ROW     2, COL.     1 IS LESS THAN OR EQUAL TO ZERO-- "
                       "SETTING UNSATURATED FLOW IN CELL TO INACTIVE"));
}

// ---- gages --------------------------------------------------------------------------------

TEST_F(UzfInput, GageTableAndHeaders) {
  open_output(45, "whole.txt");
  open_output(46, "cell.txt");
  open_output(47, "rates.txt");
  open_output(48, "none.txt");
  gbl().IBOUND(3, 2, 1) = 0;
  read("1 1 0 0 0 0 2 20 6 1.0\n" + internal_int_array({1, 1, 1, 1, 1, 0}, 3) + constant_array(0.5) +
       constant_array(3.5) + constant_array(0.3) +
       "-45\n"           // whole-model gage
       "2 3 48 3\n"      // profile of a cell outside the area: removed
       "1 2 46 1\n"      // takes the freed slot
       "0 2 48 2\n"      // row 0: both warnings, no output
       "2 1 47 2\n"
       "1 9 48 1\n"     // column outside the grid: no output
       "next\n");
  const Uzf& z = uzf_data();
  EXPECT_EQ(z.UZGAGECNT, 5);
  EXPECT_EQ(z.UZGAGEDIM, 6);
  const std::vector<std::vector<int>> want = {{0, 0, 45, 4}, {1, 2, 46, 1}, {0, 2, 0, 2}, {2, 1, 47, 2}, {1, 9, 0, 1}};
  for (int g = 1; g <= 5; ++g)
    for (int v = 1; v <= 4; ++v) EXPECT_EQ(z.UZGAGETAB(v, g), want[g - 1][v - 1]) << g << " " << v;
  EXPECT_EQ(next_line(kIn), "next");
  EXPECT_TRUE(has_line(" ROW NUMBER  COLUMN NUMBER          UNIT NUMBER  OUTPUT OPTION"));
  EXPECT_TRUE(has_line("       0             0                 45                 4"));
  EXPECT_TRUE(has_line(" **WARNING** Printing of water content profiles is not possible when IUZFOPT <= 0."));
  EXPECT_TRUE(has_line(" Removing gage           2"));
  EXPECT_TRUE(has_line("WARNING--- ROW NUMBER       0 FOR RECORD       3 IS NOT A VALID NUMBER NO OUTPUT WILL BE "
                       "PRINTED TO THIS FILE"));
  EXPECT_TRUE(has_line("WARNING--- COLUMN NUMBER       9 FOR RECORD       5 IS NOT A VALID NUMBER NO OUTPUT WILL BE "
                       "PRINTED TO THIS FILE"));
  EXPECT_TRUE(has_line("WARNING--- RECORD       3 IS NOT IN ACTIVE AREA OF UNSATURATED FLOW;  NO OUTPUT WILL BE "
                       "PRINTED TO THIS FILE"));
  EXPECT_EQ(gage_file(45, "whole.txt"),
            " \"UNSATURATED MASS BALANCE COMPONENTS FOR ENTIRE MODEL \"\n"
            " \"DATA:            TIME   APPLIED-INFIL.          RUNOFF   ACTUAL-INFIL.   SURFACE-LEAK.           UZ-ET"
            "           GW-ET   UZSTOR-CHANGE        RECHARGE \"\n\n");
  EXPECT_EQ(gage_file(46, "cell.txt"),
            " \"LOCATION OF SPECIFIED CELL FOR PRINTING VOLUMES IN UNSATURATED ZONE: GAGE    2 ROW, COLUMN    1,   2 "
            "INITIAL LAYER ASSIGMENT    1\"\n"
            " \"DATA:  LAYER             TIME        GW-HEAD   UZ-THICKNESS CUM.-APL.-INF.   CUM.-INFILT.     CUM.-RECH."
            "    TOTAL-STOR.   STOR.-CHANGE    SURF.-LEAK. \"\n");
  EXPECT_TRUE(contains(gage_file(47, "rates.txt"), "AND RATES IN UNSATURATED ZONE: GAGE    4 ROW, COLUMN    2,   1"));
  EXPECT_EQ(gage_file(48, "none.txt"), "");
}

TEST_F(UzfInput, GageUnitsMustBeDataFilesOfTheNameFile) {
  const std::string head = "1 1 0 0 0 0 2 20 1 1.0\n" + kArrays1;
  const std::pair<std::string, std::string> cases[] = {
      {"1 1 7 1\n", "7: it is the listing file"},
      {"-10\n", "10: "},
      {"1 1 55 2\n", "55: the unit is not open (name a file of type DATA on it in the name file)"},
      {"1 1 40 1\n", "needs type DATA (text)"},
  };
  for (const auto& [record, why] : cases) {
    SCOPED_TRACE(record);
    units().close(kList);
    open_listing(kList);
    open_cbc();
    const std::string lst = expect_stop([&] { read(head + record); });
    EXPECT_TRUE(contains(lst, "in.txt:6: UZF: the unit of gage record 1 must be an open DATA file of the name file")) << lst;
    EXPECT_TRUE(contains(lst, why)) << lst;
  }
}

// ---- per-period input ---------------------------------------------------------------------

// Routing with evapotranspiration, transient periods, THTR 0.1 read and THTI.
class UzfPeriods : public UzfInput {
 protected:
  void SetUp() override {
    UzfInput::SetUp();
    periods(false, false);
    lpf_module({1, 2}, 0.2f, 1.0f, 1.0f);
  }
  void read_et_package(int nuztop = 1, const std::string& extent = constant_array(1)) {
    read("SPECIFYTHTR\n" + std::to_string(nuztop) + " 1 0 1 0 0 2 20 0 1.0\n" + extent + constant_array(0.5) +
             constant_array(3.5) + constant_array(0.3) + constant_array(0.1) + constant_array(0.2),
         0, 1);
  }
  // Period 1 of infiltration 0.1, potential ET 0.01, extinction depth
  // `depth` and extinction water content 0.2 everywhere.
  void et_period(double depth) {
    period("0\n" + constant_array(0.1) + "0\n" + constant_array(0.01) + "0\n" + constant_array(depth) + "0\n" +
               constant_array(0.2),
           1);
  }
};

TEST_F(UzfPeriods, InfiltrationCappedAtSaturatedConductivity) {
  Sfr& s = SFRDATA.create();
  s.SFRUZFINF = Array<float>::make(3, 2);
  read_et_package(1, internal_int_array({1, 1, 1, 1, 1, 0}, 3));
  period("0\n" + internal_array({1.0, 0.25, -0.5, 0.5, 0.0, -3.0}, 3) + "0\n" + constant_array(0.01) + "0\n" +
             constant_array(2.0) + "0\n" + constant_array(0.15),
         1, 1);
  const Uzf& z = uzf_data();
  // twice UZFVKSAT in a 100 x 50 cell: the rate is cut and the excess kept
  EXPECT_FLOAT_EQ(z.UZFINFILT(1, 1), 0.5f);
  EXPECT_FLOAT_EQ(z.UZEXCESSINF(1, 1), 0.5f * 5000.0f);
  EXPECT_FLOAT_EQ(z.UZFINFILT(2, 1), 0.25f);
  EXPECT_FLOAT_EQ(z.UZEXCESSINF(2, 1), 0.0f);
  EXPECT_FLOAT_EQ(z.UZFINFILT(3, 1), 0.0f);
  EXPECT_TRUE(has_line("INFILTRATION RATE FOR CELL AT ROW     1, COLUMN     3 IS LESS THAN ZERO ZERO-- SETTING RATE TO "
                       "ZERO"));
  // outside the area: neither reported nor changed, but copied
  EXPECT_FLOAT_EQ(z.UZFINFILT(3, 2), -3.0f);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(sfr().SFRUZFINF(j, i), z.UZFINFILT(j, i));

  // a rate at or below UZFVKSAT later keeps the earlier excess
  period("0\n" + constant_array(0.1) + "-1\n-1\n-1\n", 2, 1);
  EXPECT_FLOAT_EQ(z.UZEXCESSINF(1, 1), 2500.0f);
  EXPECT_FLOAT_EQ(z.UZFINFILT(1, 1), 0.1f);
  EXPECT_TRUE(has_line("USING ET RATE FROM PREVIOUS STRESS PERIOD. CURRENT PERIOD IS:       2"));
  EXPECT_TRUE(has_line(" USING ET EXTINCTION DEPTH FROM PREVIOUS STRESS PERIOD. CURRENT PERIOD IS:       2"));
  EXPECT_TRUE(has_line(" USING EXTINCTION WATER CONTENT FROM PREVIOUS STRESS PERIOD. CURRENT PERIOD IS:       2"));
}

TEST_F(UzfPeriods, EvapotranspirationInputChecks) {
  read_et_package(1, internal_int_array({1, 1, 1, 1, 1, 0}, 3));
  period("0\n" + constant_array(0.1) + "0\n" + internal_array({-0.01, 0.02, 0.02, 0.02, 0.02, -0.03}, 3) + "0\n" +
             internal_array({20.0, -1.0, 5.0, 5.0, 5.0, 4.0}, 3) + "0\n" +
             internal_array({0.05, 0.15, 0.15, 0.15, 0.15, 0.4}, 3),
         1);
  const Uzf& z = uzf_data();
  EXPECT_FLOAT_EQ(z.UZFPET(1, 1), 0.0f);
  EXPECT_TRUE(has_line("POTENTIAL ET RATE FOR CELL AT ROW     1, COLUMN     1 IS LESS THAN ZERO ZERO-- SETTING RATE TO "
                       "ZERO"));
  EXPECT_FLOAT_EQ(z.UZFPET(3, 2), -0.03f);  // outside the area: negatives stay
  // a depth deeper than the cell: land surface 100, bottom 90, 20 -> 9.0
  EXPECT_FLOAT_EQ(z.UZFEXTDP(1, 1), 9.0f);
  EXPECT_TRUE(has_line("***WARNING*** ET EXTINCTION DEPTH IS BELOW LAYER BOTTOM"));
  EXPECT_TRUE(has_line("RESETTING DEPTH TO 90% OF CELL THICKNESS FOR ROW       1 COLUMN       1"));
  EXPECT_FLOAT_EQ(z.UZFEXTDP(2, 1), 0.0f);
  EXPECT_TRUE(has_line("ROOTING DEPTH FOR CELL AT ROW     1, COLUMN     2 IS LESS THAN OR EQUAL TO ZERO-- SETTING DEPTH "
                       "TO ZERO"));
  EXPECT_FLOAT_EQ(z.UZFEXTDP(3, 1), 5.0f);
  EXPECT_FLOAT_EQ(z.UZFEXTDP(3, 2), 0.0f);  // outside: positives become 0
  // a transient period: below THTR raised to THTR, with a warning
  EXPECT_FLOAT_EQ(z.EXTWC(1, 1), 0.1f);
  EXPECT_TRUE(contains(listing(), "in.txt:13: UZF: the extinction water content of cell (row 1, column 1) "
                                  "is below the residual water content 0.1 and is raised to it, got 0.05"));
  EXPECT_FLOAT_EQ(z.EXTWC(2, 1), 0.15f);
  EXPECT_FLOAT_EQ(z.EXTWC(3, 2), 0.0f);

  // a steady period: raised to THTR + 1.0E-9, with the message
  periods(false, true);
  period("-1\n-1\n-1\n0\n" + constant_array(0.05), 2);
  EXPECT_FLOAT_EQ(z.EXTWC(2, 2), 0.1f + 1.0e-9f);
  EXPECT_TRUE(has_line("EXTINCTION WATER CONTENT FOR CELL AT ROW     2, COLUMN     2 IS LESS THAN RESIDUAL WATER "
                       "CONTENT-- SETTING EXTINCTION WATER CONTENT EQUAL TO RESIDUAL WATER CONTENT"));
  EXPECT_TRUE(has_line(" USING INFILTRATION RATE FROM PREVIOUS STRESS"));
  EXPECT_TRUE(has_line(" PERIOD.CURRENT PERIOD IS:            2"));
}

// A negative flag in period 1 keeps the zeros of the allocate-and-read.
TEST_F(UzfPeriods, ReuseInTheFirstPeriodKeepsZeros) {
  read_et_package();
  period("-1\n-1\n-1\n-1\n", 1);
  const Uzf& z = uzf_data();
  EXPECT_EQ(z.UZFINFILT(2, 2), 0.0f);
  EXPECT_EQ(z.UZFEXTDP(2, 2), 0.0f);
  EXPECT_TRUE(has_line(" PERIOD.CURRENT PERIOD IS:            1"));
}

// Options 1 and 2 switch off cells whose layer is inactive, every period.
TEST_F(UzfPeriods, CellsOverInactiveLayersSwitchedOff) {
  read_et_package(2, internal_int_array({1, 2, 1, 2, -2, 1}, 3));
  gbl().IBOUND(2, 2, 2) = 0;
  period("0\n" + constant_array(0.1) + "-1\n-1\n-1\n", 1);
  EXPECT_EQ(uzf_data().UZFBOUND(2, 2), 0);
  EXPECT_EQ(uzf_data().UZFBOUND(1, 2), 2);
  gbl().IBOUND(1, 2, 2) = 0;
  period("-1\n-1\n-1\n-1\n", 2);
  EXPECT_EQ(uzf_data().UZFBOUND(1, 2), 0);
  EXPECT_EQ(uzf_data().UZFBOUND(1, 1), 1);
}

// ---- profile set-up ------------------------------------------------------------------------

// Brooks-Corey flux of water content t: K ((t - tr) / (ts - tr))^eps.
double flux(double t, double tr = 0.1, double ts = 0.3, double k = 0.5, double eps = 3.5) {
  return k * std::pow((t - tr) / (ts - tr), eps);
}

TEST_F(UzfPeriods, TransientStartFromInitialWaterContent) {
  read_et_package();
  gbl().HNEW(1, 1, 1) = 102.0;  // above the datum
  period("0\n" + constant_array(0.3) + "-1\n-1\n-1\n", 1);
  const Uzf& z = uzf_data();
  const double datum = 100.0 - 0.5;
  // cell (2, 1) is wave column 2
  EXPECT_DOUBLE_EQ(z.UZWTELEV(2, 1), 85.0);
  EXPECT_NEAR(z.UZWVDEPTH(1, 2), datum - 85.0, 1e-9);
  EXPECT_DOUBLE_EQ(z.UZWVTHETA(1, 2), static_cast<double>(0.2f));
  EXPECT_NEAR(z.UZWVFLUX(1, 2), flux(0.2), 1e-6);
  EXPECT_DOUBLE_EQ(z.UZLASTINF(2, 1), z.UZWVFLUX(1, 2));
  EXPECT_NEAR(z.UZSTORVOL(2, 1), (datum - 85.0) * kArea * 0.1, 1e-3);
  for (int s = 2; s <= z.NWAV; ++s) EXPECT_DOUBLE_EQ(z.UZWVTHETA(s, 2), static_cast<double>(0.1f)) << s;
  // the water table above the datum: an empty profile, the rate remembered
  EXPECT_EQ(z.UZWVDEPTH(1, 1), 0.0);
  EXPECT_EQ(z.UZWVFLUX(1, 1), 0.0);
  EXPECT_EQ(z.UZSTORVOL(1, 1), 0.0);
  EXPECT_FLOAT_EQ(static_cast<float>(z.UZLASTINF(1, 1)), 0.3f);
}

TEST_F(UzfPeriods, TransientStartBelowResidualHoldsNoWater) {
  read("SPECIFYTHTR\n1 1 0 0 0 0 2 20 0 1.0\n" + constant_array(1) + constant_array(0.5) + constant_array(3.5) +
           constant_array(0.3) + constant_array(0.1) + constant_array(0.05),
       0, 1);
  period("0\n" + constant_array(0.3), 1);
  const Uzf& z = uzf_data();
  EXPECT_DOUBLE_EQ(z.UZWVTHETA(1, 3), static_cast<double>(0.1f));
  EXPECT_EQ(z.UZWVFLUX(1, 3), 0.0);
  EXPECT_EQ(z.UZSTORVOL(3, 1), 0.0);
  EXPECT_EQ(z.UZLASTINF(3, 1), 0.0);
  EXPECT_GT(z.UZWVDEPTH(1, 3), 0.0);
}

// A steady first period without THTI, infiltration equal to UZFVKSAT: the
// first wave at THTS; the transient second period stores that water.
TEST_F(UzfInput, SteadyStartThenTransientSecondPeriod) {
  periods(true, false);
  lpf_module({1, 2}, 0.2f, 1.0f, 1.0f);
  read("1 1 0 0 0 0 2 20 0 1.0\n" + kArrays1, 0, 1);
  const Uzf& z = uzf_data();
  EXPECT_NEAR(z.THTR(1, 1), 0.1f, 1e-7);
  period("0\n" + internal_array({0.5, 0.05, 1.0e-20, 0.5, 0.5, 0.5}, 3), 1);
  const double datum = 99.5;
  EXPECT_NEAR(z.UZWVTHETA(1, 1), 0.3, 1e-6);
  EXPECT_DOUBLE_EQ(z.UZWVFLUX(1, 1), 0.5);
  EXPECT_DOUBLE_EQ(z.UZLASTINF(1, 1), 0.5);
  EXPECT_EQ(z.UZSTORVOL(1, 1), 0.0);  // not set in a steady period
  // a smaller rate: the water content whose flux it is
  const double t2 = 0.1 + 0.2 * std::pow(0.05 / 0.5, 1.0 / 3.5);
  EXPECT_NEAR(z.UZWVTHETA(1, 2), t2, 1e-6);
  EXPECT_NEAR(z.UZWVDEPTH(1, 2), datum - 85.0, 1e-9);

  gbl().HNEW(2, 1, 1) = 90.0;
  period("-1\n", 2);
  EXPECT_NEAR(z.UZWVDEPTH(1, 2), datum - 90.0, 1e-9);
  EXPECT_NEAR(z.UZWVTHETA(1, 2), t2, 1e-6);
  EXPECT_NEAR(z.UZSTORVOL(2, 1), (datum - 90.0) * kArea * (t2 - 0.1), 1e-2);
  EXPECT_NEAR(z.UZSTORVOL(1, 1), (datum - 85.0) * kArea * 0.2, 1e-2);
  EXPECT_DOUBLE_EQ(z.UZLASTINF(2, 1), z.UZWVFLUX(1, 2));
  // the wave routines see the same column
  Uzf& zm = uzf_data();
  const uzf::WaveColumn col = uzf_wave_columns(zm, 2, zm.UZWVCOUNT(2, 1));
  EXPECT_EQ(col.slots(), zm.NWAV);
  EXPECT_EQ(col.count, 1);
  EXPECT_EQ(&col.theta[0], &zm.UZWVTHETA(1, 2));
  EXPECT_EQ(&col.lead[zm.NWAV - 1], &zm.UZWVLEAD(zm.NWAV, 2));
  // a profile within 1.0E-5 of THTR holds no water and carries no flux
  EXPECT_GT(z.UZWVTHETA(1, 3), 0.1);
  EXPECT_LT(z.UZWVTHETA(1, 3), 0.1 + 1.0e-5);
  EXPECT_EQ(z.UZWVFLUX(1, 3), 0.0);
  EXPECT_EQ(z.UZSTORVOL(3, 1), 0.0);
  EXPECT_EQ(z.UZLASTINF(3, 1), 0.0);
}

// With SPECIFYTHTI both set-ups start from THTI rather than from the rate.
TEST_F(UzfInput, SteadyThenTransientFromInitialWaterContent) {
  periods(true, false);
  lpf_module({1, 2}, 0.2f, 1.0f, 1.0f);
  read("SPECIFYTHTI\n1 1 0 0 0 0 2 20 0 1.0\n" + kArrays1 + constant_array(0.25), 0, 1);
  const Uzf& z = uzf_data();
  period("0\n" + constant_array(0.3), 1);
  const double k = flux(0.25);
  EXPECT_NEAR(z.UZWVFLUX(1, 1), k, 1e-6);
  EXPECT_NEAR(z.UZWVTHETA(1, 1), 0.25, 1e-6);
  EXPECT_NEAR(z.UZLASTINF(1, 1), k, 1e-6);
  EXPECT_EQ(z.UZSTORVOL(1, 1), 0.0);
  // the water table risen above the datum by period 2: an empty profile
  gbl().HNEW(3, 1, 1) = 99.8;
  period("-1\n", 2);
  EXPECT_NEAR(z.UZWVFLUX(1, 1), k, 1e-6);
  EXPECT_NEAR(z.UZSTORVOL(1, 1), (99.5 - 85.0) * kArea * 0.15, 1e-2);
  EXPECT_EQ(z.UZWVDEPTH(1, 3), 0.0);
  EXPECT_EQ(z.UZWVFLUX(1, 3), 0.0);
  EXPECT_DOUBLE_EQ(z.UZWVTHETA(1, 3), static_cast<double>(z.THTR(3, 1)));
  EXPECT_EQ(z.UZSTORVOL(3, 1), 0.0);
  EXPECT_EQ(z.UZLASTINF(3, 1), 0.0);
}

// Option 3 with an inactive top layer over a specified-head layer: no
// receiving layer, no 90% rule and no profile, but the cell keeps its wave
// column.
TEST_F(UzfPeriods, NoReceivingLayerUnderSpecifiedHead) {
  ModelGlobal& g = gbl();
  g.IBOUND(1, 1, 1) = 0;
  g.IBOUND(1, 1, 2) = -1;
  read_et_package(3);
  et_period(50.0);
  const Uzf& z = uzf_data();
  EXPECT_FLOAT_EQ(z.UZFEXTDP(1, 1), 50.0f);
  EXPECT_EQ(z.UZWTELEV(1, 1), 0.0);
  EXPECT_EQ(z.UZWVDEPTH(1, 1), 0.0);
  EXPECT_FLOAT_EQ(z.UZFEXTDP(2, 1), 9.0f);
  EXPECT_GT(z.UZWVDEPTH(1, 2), 0.0);  // column 2 belongs to cell (2, 1)
}

// Under NUZTOP 1 or 2 a cell of a negative bound names no receiving layer
// for the extinction-depth limit: its depth of 20 stays, while the cell of a
// positive bound beside it is cut to 90% of its 10 of thickness.
TEST_F(UzfPeriods, NegativeBoundKeepsItsExtinctionDepth) {
  for (const int nuztop : {1, 2}) {
    SCOPED_TRACE(nuztop);
    UZFDATA = GridModule<Uzf>{};
    read_et_package(nuztop, internal_int_array({-1, 1, 1, 1, 1, 0}, 3));
    et_period(20.0);
    const Uzf& z = uzf_data();
    EXPECT_FLOAT_EQ(z.UZFEXTDP(1, 1), 20.0f);
    EXPECT_FLOAT_EQ(z.UZFEXTDP(2, 1), 9.0f);
    EXPECT_FALSE(contains(listing(), "RESETTING DEPTH TO 90% OF CELL THICKNESS FOR ROW       1 COLUMN       1"));
    EXPECT_TRUE(has_line("RESETTING DEPTH TO 90% OF CELL THICKNESS FOR ROW       1 COLUMN       2"));
  }
}

// ---- whole runs ------------------------------------------------------------------------------

void uzf_model(test::TestModel& m, const std::string& control) {
  m.grid = {1, 2, 3, 100.0, 50.0, 100.0, {90.0}};
  m.ibound.assign(6, 1);
  m.ibound[5] = -1;  // the outlet of the recharge
  m.T = 1.0e5;
  m.strt.assign(6, 95.0);
  m.packages = {{"UZF", "# uzf\n" + control + constant_array(1) + constant_array(0.5) + constant_array(3.5) +
                            constant_array(0.3) + "0\n" + constant_array(0.5)}};
}

TEST(UzfRun, RunsToANormalEndWithThePackageBudget) {
  test::TestModel m;
  uzf_model(m, "1 1 0 0 0 0 2 20 0 1.0\n");
  const auto r = m.run();
  EXPECT_EQ(r.status, 0) << r.err << m.listing();
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, "UZF1 -- UNSATURATED FLOW PACKAGE")) << lst;
  EXPECT_TRUE(contains(lst, "UNSATURATED ZONE PACKAGE VOLUMETRIC BUDGET FOR  TIME STEP    1 STRESS PERIOD    1"));
  EXPECT_TRUE(contains(lst, "    UZF RECHARGE =")) << lst;
  // A steady period passes the infiltration of 0.5 (at the saturated
  // conductivity) straight to the water table of the five cells that are
  // not held, 5 x 100 x 50 x 0.5, and it leaves through the held cell.
  EXPECT_NEAR(test::budget_rate(lst, "UZF RECHARGE", false), 12500.0, 0.5) << lst;
  EXPECT_NEAR(test::budget_rate(lst, "CONSTANT HEAD", true), 12500.0, 0.5) << lst;
  test::expect_balanced(lst);
  // The package budget ends with three empty lines, and the step's UZF
  // output with three more.
  const std::size_t pct = lst.find(" PERCENT DISCREPANCY =");
  ASSERT_NE(pct, std::string::npos);
  const std::size_t end = lst.find('\n', pct);
  EXPECT_EQ(lst.substr(end, 8), std::string(7, '\n') + " ") << lst.substr(pct, 200);
}

// Gage files are DATA entries of the name file; their headers are written
// when the package is read, their lines at every step: a profile of 40
// depths for the cell gage, one line of totals for the whole-model gage.
TEST(UzfRun, GageHeadersAndLinesInTheNameFilesDataFiles) {
  test::TestModel m;
  uzf_model(m, "SPECIFYTHTI\n1 1 0 1 0 0 2 20 2 1.0\n");
  m.periods = {{10.0, 2, 1.0, false}};
  m.packages[0].second = "1 1 0 1 0 0 2 20 2 1.0\n" + constant_array(1) + constant_array(0.5) + constant_array(3.5) +
                         constant_array(0.3) + constant_array(0.2) + "1 2 61 3\n-62\n0\n" + constant_array(0.6) +
                         "0\n" + constant_array(0.005) + "0\n" + constant_array(30.0) + "0\n" + constant_array(0.15);
  m.nam_extra = "DATA 61 uzf_cell.txt\nDATA 62 uzf_all.txt\n";
  const auto r = m.run();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string lst = m.listing();
  // the cap of infiltration and of the extinction depth reached the listing
  EXPECT_TRUE(contains(lst, "RESETTING DEPTH TO 90% OF CELL THICKNESS FOR ROW       1 COLUMN       1")) << lst;
  const std::string cell = m.dir.read("uzf_cell.txt"), all = m.dir.read("uzf_all.txt");
  EXPECT_TRUE(contains(cell, "GAGE    1 ROW, COLUMN    1,   2 INITIAL LAYER ASSIGMENT    1"));
  EXPECT_TRUE(contains(cell, "DEPTH    WATER-CONT."));
  EXPECT_TRUE(contains(all, "UNSATURATED MASS BALANCE COMPONENTS FOR ENTIRE MODEL"));
  auto lines = [](const std::string& t) { return static_cast<int>(std::count(t.begin(), t.end(), '\n')); };
  // two header lines and a blank one, then 40 profile lines a step
  EXPECT_EQ(lines(cell), 3 + 2 * 40) << cell;
  EXPECT_EQ(lines(all), 3 + 2) << all;
  EXPECT_TRUE(contains(all, "   1.0000000E+01")) << all;  // the time of the last step
}

// A routing option the flow package cannot serve stops the run, with the
// package's message, rather than run without the package.
TEST(UzfRun, OptionTwoWithBcfStops) {
  test::TestModel m;
  uzf_model(m, "1 2 0 0 0 0 2 20 0 1.0\n");
  const auto r = m.run();
  EXPECT_EQ(r.status, kExitInputError);
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, "BCF PACKAGE IS ACTIVE AND IUZFOPT =     2 --")) << lst;
  EXPECT_TRUE(contains(r.err, "ABSOLUTE VALUE OF IUZFOPT MUST EQUAL 1")) << r.err;
}

}  // namespace
}  // namespace pel
