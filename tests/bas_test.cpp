// Basic package, in process: reading the basic-package file (headings,
// options, IBOUND, HNOFLO, STRT), the clock of stress periods and time steps,
// head and drawdown output, the drawdown reference, the budget rows and the
// budget table, the time summary and the end-of-step output.
#include "basic/bas.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "basic/budget.h"
#include "basic/global.h"
#include "basic/namefile.h"
#include "basic/oc.h"
#include "support/inproc.h"
#include "support/model.h"
#include "support/run.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

using test::close;
using test::contains;
using test::lines_of;
using test::rtrimmed_lines;

constexpr int kList = 7;
constexpr int kHeads = 30;
constexpr int kDdn = 31;
constexpr int kIbound = 32;

// The fixtures of the layouts, as gfortran writes them
// (tests/data/bas/gen_expected.f90).  Lines compare without their trailing
// blanks: this program writes "1X,/" as a line of one blank where the
// reference compiler writes an empty line.
std::vector<std::string> fixture_lines(const std::string& name) {
  return rtrimmed_lines(test::read_file(std::string(PELAGOR_TEST_DATA) + "/bas/" + name));
}

// Every array record of a binary head or drawdown file of the test's directory.
std::vector<test::ArrayRecord> records(const test::TempDir& dir, const std::string& name) {
  return test::parse_array_records(dir.read(name));
}

// A model made in memory: grid, cell arrays, output-control defaults and a
// listing file, as the basic package leaves them after its input.
class BasModel : public test::InProcessTest {
 protected:
  void open(int u, const std::string& name, FileForm form) { open_output(u, name, form, FileAction::ReadWrite); }

  void grid(int ncol, int nrow, int nlay, std::vector<float> perlen = {1}, std::vector<int> nsteps = {1},
            std::vector<float> tsmult = {1}) {
    open_listing(kList, "out.lst", FileAction::ReadWrite);
    create_modules();
    test::make_cell_arrays(ncol, nrow, nlay);
    ModelGlobal& g = gbl();
    g.NPER = static_cast<int>(perlen.size());
    g.PERLEN = Array<float>::make(g.NPER);
    g.NSTEPS = Array<int>::make(g.NPER);
    g.TSMULT = Array<float>::make(g.NPER);
    for (int p = 1; p <= g.NPER; ++p) {
      g.PERLEN(p) = perlen[p - 1];
      g.NSTEPS(p) = nsteps[p - 1];
      g.TSMULT(p) = tsmult[p - 1];
    }
    g.DDREFHEAD = g.STRT;
    SGWF2BAS7OCDEFAULT(nlay, 0, kList, 0);
    // nothing asked for until a test asks
    bas().IOFLG.fill(0);
    SGWF2BAS7SAVEPTR(1);
    open_listing(kList, "out.lst", FileAction::ReadWrite);  // without the defaults' lines
  }
};

// ---- budget rows and the budget table -----------------------------------------

TEST_F(BasModel, BudgetRowsAccumulateOverSteps) {
  grid(1, 1, 1);
  BasicData& b = bas();
  b.DELT = 2.0f;
  b.NBUDTERM = 1;
  append_budget_row("STORAGE", 1.5f, 0.25f);
  append_budget_row("   CONSTANT HEAD WITH A LONG NAME", 0.0f, 3.0f);
  EXPECT_EQ(b.NBUDTERM, 3);
  b.DELT = 4.0f;
  b.NBUDTERM = 1;
  append_budget_row("STORAGE", 0.5f, 1.0f);
  append_budget_row("   CONSTANT HEAD WITH A LONG NAME", 2.0f, 0.0f);
  EXPECT_EQ(b.BUDNAME(1), "STORAGE         ");
  EXPECT_EQ(b.BUDNAME(2), "   CONSTANT HEAD");
  const float expect[4][2] = {{1.5f * 2 + 0.5f * 4, 0.0f + 2.0f * 4}, {0.25f * 2 + 1.0f * 4, 3.0f * 2}, {0.5f, 2.0f},
                              {1.0f, 0.0f}};
  for (int c = 1; c <= 4; ++c)
    for (int row = 1; row <= 2; ++row)
      EXPECT_FLOAT_EQ(b.BUDVALUE(c, row), expect[c - 1][row - 1]) << "value " << c << " of row " << row;
}

TEST_F(BasModel, ARowOfTheStepsOwnVolumesAddsThemAsTheyAre) {
  // The interbeds form the step's volumes and divide them by DELT for the
  // rates: the cumulative columns take the volumes, not rate x DELT, which
  // differs from them in the last place (0.1 / 3 x 3 is not 0.1 in single).
  grid(1, 1, 1);
  BasicData& b = bas();
  b.DELT = 3.0f;
  const float t = 1.0f / b.DELT;
  const float vin = 0.1f, vout = 0.1f;
  ASSERT_NE(vin * t * b.DELT, vin);  // the case this row exists for
  for (int step = 0; step < 2; ++step) {
    b.NBUDTERM = 1;
    append_budget_row("INTERBED STORAGE", vin * t, vout * t, vin, vout);
  }
  EXPECT_EQ(b.BUDVALUE(1, 1), vin + vin);
  EXPECT_EQ(b.BUDVALUE(2, 1), vout + vout);
  EXPECT_EQ(b.BUDVALUE(3, 1), vin * t);
  EXPECT_EQ(b.BUDNAME(1), "INTERBED STORAGE");
}

TEST_F(BasModel, The101stBudgetRowStopsTheRun) {
  grid(1, 1, 1);
  bas().NBUDTERM = 1;
  for (int k = 1; k <= kMaxBudgetTerms; ++k) append_budget_row("TERM " + std::to_string(k), 1.0f, 0.0f);
  EXPECT_EQ(bas().NBUDTERM, kMaxBudgetTerms + 1);
  const std::string lst = expect_stop([] { append_budget_row("ONE TOO MANY", 1.0f, 0.0f); });
  EXPECT_TRUE(contains(lst, "ONE TOO MANY")) << lst;
  EXPECT_TRUE(contains(lst, "100")) << lst;
}

// The expected texts come from the same layouts written by gfortran
// (tests/data/bas/gen_expected.f90).
TEST_F(BasModel, BudgetTableLayoutAndPercentDiscrepancy) {
  grid(1, 1, 1);
  BasicData& b = bas();
  Unit& lst = *units().get(kList);
  const auto table = [&](int kstp, int kper) {
    const float pct = SGWF2BAS7BUDTABLE(b.NBUDTERM, b.BUDNAME, b.BUDVALUE, kstp, kper, kList);
    fput(lst, "A,F12.6", "BUDPERCENT ", pct);
    return pct;
  };
  b.DELT = 2.0f;
  b.NBUDTERM = 1;
  append_budget_row("         STORAGE", 0.025f, 0.0f);
  append_budget_row("   CONSTANT HEAD", 5.0e11f, 499999.5f);
  EXPECT_TRUE(close(table(3, 2), 199.9996, 1e-4, 1e-6));

  b.BUDVALUE.fill(0.0f);
  b.DELT = 1.0f;
  b.NBUDTERM = 1;
  append_budget_row("           WELLS", 10.0f, 0.0f);
  append_budget_row("          DRAINS", 0.0f, 9.0f);
  EXPECT_TRUE(close(table(1, 1), 10.526316, 1e-5, 1e-6));  // average 9.5

  b.BUDVALUE.fill(0.0f);
  for (int step = 0; step < 2; ++step) {
    b.NBUDTERM = 1;
    append_budget_row("   RIVER LEAKAGE", 1.0f, 1.05f);
  }
  table(2, 1);
  EXPECT_EQ(rtrimmed_lines(listing()), fixture_lines("budget_tables.txt"));
}

TEST_F(BasModel, EmptyBudgetTablePrintsNothing) {
  grid(1, 1, 1);
  BasicData& b = bas();
  b.NBUDTERM = 1;
  EXPECT_EQ(SGWF2BAS7BUDTABLE(b.NBUDTERM, b.BUDNAME, b.BUDVALUE, 1, 1, kList), 0.0f);
  EXPECT_EQ(listing(), "");
}

TEST_F(BasModel, OverflowingTotalsGiveANonFiniteDiscrepancy) {
  grid(1, 1, 1);
  BasicData& b = bas();
  b.DELT = 1.0f;
  b.NBUDTERM = 1;
  const float big = std::numeric_limits<float>::max();
  append_budget_row("               A", big, big);
  append_budget_row("               B", big, big);
  const float pct = SGWF2BAS7BUDTABLE(b.NBUDTERM, b.BUDNAME, b.BUDVALUE, 1, 1, kList);
  EXPECT_FALSE(std::isfinite(pct));  // the driver must count this as exceeding STOPERROR
}

TEST_F(BasModel, TimeSummaryLayouts) {
  grid(1, 1, 1);
  SGWF2BAS7TIMESUM(1, 1, 4, 1.0f, 3.0f, 10.0f, kList);
  SGWF2BAS7TIMESUM(2, 3, 0, 1.5f, 2.5f, 12.5f, kList);
  SGWF2BAS7TIMESUM(4, 5, 5, 0.25f, 1.0f, 100.0f, kList);
  EXPECT_EQ(rtrimmed_lines(listing()), fixture_lines("time_summary.txt"));
}

// ---- the clock ----------------------------------------------------------------------

TEST(FirstStepLength, ClosedForm) {
  struct Case {
    float perlen;
    int nsteps;
    float tsmult;
    double delt;
  };
  const Case cases[] = {
      {10.0f, 4, 1.0f, 2.5},
      {7.0f, 3, 2.0f, 1.0},
      {1.0f, 3, 0.5f, 4.0 / 7.0},
      {0.0f, 5, 1.5f, 0.0},  // a steady-state period of length 0
  };
  for (const Case& c : cases)
    EXPECT_TRUE(close(first_step_length(c.perlen, c.nsteps, c.tsmult), c.delt, 1e-12, 1e-7))
        << c.perlen << " " << c.nsteps << " " << c.tsmult;
}

// The first step is worked out in single precision, the power of the
// multiplier by repeated squaring: bit for bit the lengths a compiled
// single-precision (1 - TSMULT) PERLEN / (1 - TSMULT**NSTEPS) gives.
TEST(FirstStepLength, SinglePrecisionBitForBit) {
  struct Case {
    float perlen;
    int nsteps;
    float tsmult;
    std::uint32_t bits;
  };
  const Case cases[] = {
      {1.0f, 2, 1.01f, 0x3EFEB9E5u},      // 0.4975120, not 0.4975124
      {1.0f, 10, 1.2f, 0x3D1DCA0Cu},      {10.0f, 7, 1.5f, 0x3E9F252Du},   {86400.0f, 37, 1.1f, 0x4382E4B2u},
      {365.25f, 12, 0.9f, 0x424B9A8Eu},   {7.0f, 3, 2.0f, 0x3F800000u},    {1.0f, 3, 0.5f, 0x3F124925u},
      {1000.0f, 5000, 1.0001f, 0x3E1DE4EEu},
  };
  for (const Case& c : cases) {
    const float d = first_step_length(c.perlen, c.nsteps, c.tsmult);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    EXPECT_EQ(bits, c.bits) << c.perlen << " " << c.nsteps << " " << c.tsmult << ": " << d;
  }
}

TEST_F(BasModel, StepsAndElapsedTimesAcrossPeriods) {
  grid(2, 1, 1, {7.0f, 10.0f}, {3, 4}, {2.0f, 1.0f});
  ModelGlobal& g = gbl();
  BasicData& b = bas();
  struct Want {
    int kper, kstp;
    float delt, pertime, totim;
  };
  const Want want[] = {{1, 1, 1, 1, 1},     {1, 2, 2, 3, 3},      {1, 3, 4, 7, 7},     {2, 1, 2.5f, 2.5f, 9.5f},
                       {2, 2, 2.5f, 5, 12}, {2, 3, 2.5f, 7.5f, 14.5f}, {2, 4, 2.5f, 10, 17}};
  int at = 0;
  for (int kper = 1; kper <= 2; ++kper) {
    GWF2BAS7STPER(kper, 1);
    EXPECT_FLOAT_EQ(b.PERTIME, 0.0f);
    for (int kstp = 1; kstp <= g.NSTEPS(kper); ++kstp) {
      g.HNEW(1, 1, 1) = 0.1 * kstp + kper;
      GWF2BAS7AD(kper, kstp, 1);
      const Want& w = want[at++];
      EXPECT_TRUE(close(b.DELT, w.delt, 1e-6, 1e-6)) << kper << "," << kstp << " DELT " << b.DELT;
      EXPECT_TRUE(close(b.PERTIME, w.pertime, 1e-6, 1e-6)) << kper << "," << kstp << " PERTIME " << b.PERTIME;
      EXPECT_TRUE(close(b.TOTIM, w.totim, 1e-6, 1e-6)) << kper << "," << kstp << " TOTIM " << b.TOTIM;
      EXPECT_EQ(g.HEADSTEP(1, 1, 1), static_cast<float>(g.HNEW(1, 1, 1)));
    }
  }
  const std::string lst = listing();
  EXPECT_TRUE(contains(lst, "                            STRESS PERIOD NO.    1, LENGTH =   7.000000    \n"
                            "                            -----------------------------------------------\n\n"
                            "                              NUMBER OF TIME STEPS =     3\n\n"
                            "                               MULTIPLIER FOR DELT =     2.000\n \n"
                            "                            INITIAL TIME STEP SIZE =   1.000000    \n"))
      << lst;
}

TEST_F(BasModel, FormulateClearsTheEquationTerms) {
  grid(2, 2, 1);
  gbl().DIAGCOEF.fill(3.0);
  gbl().RHSTERM.fill(-1.0);
  GWF2BAS7FORM(1);
  for (double v : gbl().DIAGCOEF.flat()) EXPECT_EQ(v, 0.0);
  for (double v : gbl().RHSTERM.flat()) EXPECT_EQ(v, 0.0);
}

// A step length that is not a positive finite number stops the run: at the
// period start (TSMULT^NSTEPS beyond double range, or DELT below the float
// range), or at a later step when the steps shrink to nothing.
TEST_F(BasModel, StepLengthsThatCannotBeRepresentedStop) {
  struct Case {
    float perlen;
    int nsteps;
    float tsmult;
    int stops_at_step;  // 1: in the period start
  };
  const Case cases[] = {{100.0f, 200, 100.0f, 1}, {100.0f, 100, 1000.0f, 1}, {1.0f, 40, 0.01f, 0}};
  for (const Case& c : cases) {
    grid(1, 1, 1, {c.perlen}, {c.nsteps}, {c.tsmult});
    SCOPED_TRACE(c.tsmult);
    int reached = 0;
    const std::string lst = expect_stop([&] {
      GWF2BAS7STPER(1, 1);
      for (int k = 1; k <= c.nsteps; ++k) {
        reached = k;
        GWF2BAS7AD(1, k, 1);
      }
    });
    if (c.stops_at_step == 1) EXPECT_EQ(reached, 0) << "TSMULT " << c.tsmult;
    else EXPECT_GT(reached, 1) << "TSMULT " << c.tsmult;
    EXPECT_TRUE(contains(lst, "THE TIME STEP LENGTH (DELT) IS")) << lst;
    units().close_all();
  }
}

// ---- head and drawdown output -----------------------------------------------------

TEST_F(BasModel, HeadsPrintedForOneLayerAndSavedForTwo) {
  grid(3, 2, 3);
  ModelGlobal& g = gbl();
  BasicData& b = bas();
  open(kHeads, "h.bin", FileForm::Binary);
  for (int k = 1; k <= 3; ++k)
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 3; ++j) g.HNEW(j, i, k) = 100.0 * k + 10.0 * i + j + 0.123456789;
  b.IOFLG(2, 1) = 1;
  b.IOFLG(1, 3) = b.IOFLG(3, 3) = 1;
  b.HEADSAVUNIT = kHeads;
  b.HEADPRTFMT = 4;
  b.PERTIME = 2.5f;
  b.TOTIM = 12.5f;
  int printed = 0;
  SGWF2BAS7HEADOUT(2, 3, printed);
  EXPECT_EQ(printed, 1);
  units().get(kHeads)->flush();
  const auto recs = records(dir, "h.bin");
  ASSERT_EQ(recs.size(), 2u);
  for (std::size_t r = 0; r < 2; ++r) {
    const int k = r == 0 ? 1 : 3;
    EXPECT_EQ(recs[r].kstp, 2);
    EXPECT_EQ(recs[r].kper, 3);
    EXPECT_EQ(recs[r].pertim, 2.5f);
    EXPECT_EQ(recs[r].totim, 12.5f);
    EXPECT_EQ(recs[r].text, "            HEAD");
    EXPECT_EQ(recs[r].ncol, 3);
    EXPECT_EQ(recs[r].nrow, 2);
    EXPECT_EQ(recs[r].ilay, k);
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 3; ++j)
        EXPECT_EQ(recs[r].values[static_cast<std::size_t>((i - 1) * 3 + j - 1)], static_cast<float>(g.HNEW(j, i, k)));
  }
  const std::string lst = listing();
  EXPECT_TRUE(contains(lst, "HEAD IN LAYER   2 AT END OF TIME STEP   2 IN STRESS PERIOD    3")) << lst;
  EXPECT_FALSE(contains(lst, "HEAD IN LAYER   1")) << lst;
  EXPECT_FALSE(contains(lst, "HEAD IN LAYER   3")) << lst;
  EXPECT_TRUE(contains(lst, "   1   211.12  212.12  213.12\n   2   221.12  222.12  223.12\n")) << lst;  // code 4: F7.2
  const auto v = lines_of(lst);
  EXPECT_EQ(std::count(v.begin(), v.end(), " HEAD WILL BE SAVED ON UNIT   30 AT END OF TIME STEP    2, STRESS PERIOD    3"),
            1);
  // printing comes before saving
  EXPECT_LT(lst.find("HEAD IN LAYER   2"), lst.find("HEAD WILL BE SAVED"));
}

TEST_F(BasModel, NoSaveUnitMeansNoNoteAndNoRecordButBuffFilled) {
  grid(2, 1, 2);
  ModelGlobal& g = gbl();
  BasicData& b = bas();
  g.HNEW.fill(4.5);
  g.BUFF.fill(-1.0f);
  b.IOFLG(2, 3) = 1;
  b.HEADSAVUNIT = 0;
  int printed = 0;
  SGWF2BAS7HEADOUT(1, 1, printed);
  EXPECT_EQ(printed, 0);
  EXPECT_EQ(listing(), "");
  EXPECT_EQ(g.BUFF(1, 1, 1), -1.0f);  // layer 1 not wanted: untouched
  EXPECT_EQ(g.BUFF(1, 1, 2), 4.5f);
}

// Drawdown = reference - head in active and specified-head cells; a no-flow
// cell shows its head.  The reference is STRT until DDREFERENCE, which takes
// effect after the step's own drawdown output.
TEST_F(BasModel, DrawdownAgainstStartingHeadsThenAgainstTheResetReference) {
  grid(2, 1, 2);
  ModelGlobal& g = gbl();
  BasicData& b = bas();
  open(kDdn, "d.bin", FileForm::Binary);
  const float strt[4] = {10.0f, 10.0f, 5.0f, 5.0f};
  const int ibound[4] = {1, -1, 0, 1};
  const double hnew[4] = {8.25, 10.0, -999.0, 6.5};
  for (int n = 0; n < 4; ++n) {
    g.STRT[n] = strt[n];
    g.IBOUND[n] = ibound[n];
    g.HNEW[n] = hnew[n];
  }
  b.DDNSAVUNIT = kDdn;
  for (int k = 1; k <= 2; ++k) b.IOFLG(k, 4) = 1;
  b.HDDNOUTFLAG = 1;
  b.DDNREFFLAG = 1;
  EXPECT_EQ(GWF2BAS7OUT(1, 1, 1, 1, 1), 1.0e30f);  // no budget printed
  const float first[4] = {1.75f, 0.0f, -999.0f, -1.5f};
  for (int n = 0; n < 4; ++n) EXPECT_EQ(gbl().BUFF[n], first[n]) << "cell " << n;
  EXPECT_EQ(bas().DDNREFFLAG, 0);
  EXPECT_FALSE(gbl().DDREFHEAD.same_storage(gbl().STRT));
  EXPECT_TRUE(contains(listing(), " Drawdown Reference has been reset to the end of this time step\n"));

  // The reference now holds the heads of step 1; STRT changes no longer reach it.
  SGWF2BAS7SETPTR(1);
  gbl().STRT.fill(100.0f);
  const double later[4] = {7.0, 10.0, -999.0, 7.0};
  for (int n = 0; n < 4; ++n) gbl().HNEW[n] = later[n];
  int printed = 0;
  SGWF2BAS7DDOUT(2, 1, printed);
  const float second[4] = {1.25f, 0.0f, -999.0f, -0.5f};
  for (int n = 0; n < 4; ++n) EXPECT_EQ(gbl().BUFF[n], second[n]) << "cell " << n;
  units().get(kDdn)->flush();
  const auto recs = records(dir, "d.bin");
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0].text, "        DRAWDOWN");
  EXPECT_EQ(recs[1].values[0], -999.0f);
  EXPECT_EQ(recs[3].kstp, 2);
  EXPECT_EQ(recs[3].values[1], -0.5f);
}

TEST_F(BasModel, UntilTheFirstResetTheReferenceIsStrtItself) {
  grid(1, 1, 1);
  ModelGlobal& g = gbl();
  g.STRT(1, 1, 1) = 3.0f;  // as a restart-head read would
  g.HNEW(1, 1, 1) = 2.0;
  bas().IOFLG(1, 2) = 1;
  int printed = 0;
  SGWF2BAS7DDOUT(1, 1, printed);
  EXPECT_EQ(printed, 1);
  EXPECT_EQ(g.BUFF(1, 1, 1), 1.0f);
  EXPECT_TRUE(contains(listing(), "DRAWDOWN IN LAYER   1 AT END OF TIME STEP   1 IN STRESS PERIOD    1"));
}

TEST_F(BasModel, CrossSectionSavesOneBlockOfLayers) {
  grid(3, 1, 2);
  ModelGlobal& g = gbl();
  BasicData& b = bas();
  g.XSECFLAG = 1;
  open(kHeads, "h.bin", FileForm::Binary);
  open(kIbound, "ib.txt", FileForm::Formatted);
  for (int k = 1; k <= 2; ++k)
    for (int j = 1; j <= 3; ++j) {
      g.HNEW(j, 1, k) = 10.0 * k + j;
      g.IBOUND(j, 1, k) = j == 2 ? -1 : k;
    }
  b.IOFLG(1, 1) = b.IOFLG(1, 3) = b.IOFLG(1, 5) = 1;  // row 1 governs the section
  b.HEADSAVUNIT = kHeads;
  b.IBNDSAVUNIT = kIbound;
  b.HDDNOUTFLAG = 1;
  GWF2BAS7OUT(1, 1, 1, 1, 1);
  units().get(kHeads)->flush();
  units().get(kIbound)->flush();
  const auto recs = records(dir, "h.bin");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].nrow, 2);
  EXPECT_EQ(recs[0].ilay, -1);
  EXPECT_EQ(recs[0].values, (std::vector<float>{11, 12, 13, 21, 22, 23}));
  EXPECT_EQ(dir.read("ib.txt"), "   1  -1   1\n   2  -1   2\n");
  const std::string lst = listing();
  EXPECT_TRUE(contains(lst, "HEAD FOR CROSS SECTION AT END OF TIME STEP  1 IN STRESS PERIOD    1")) << lst;
  EXPECT_TRUE(contains(lst, " IBOUND WILL BE SAVED ON UNIT   32 AT END OF TIME STEP    1, STRESS PERIOD    1")) << lst;
  EXPECT_TRUE(contains(lst, "TIME SUMMARY AT END OF TIME STEP    1 IN STRESS PERIOD    1")) << lst;
}

TEST_F(BasModel, EndOfStepWritesNothingWhenNothingIsAsked) {
  grid(1, 1, 1);
  bas().NBUDTERM = 1;
  EXPECT_EQ(GWF2BAS7OUT(1, 1, 1, 1, 1), 1.0e30f);
  EXPECT_EQ(listing(), "");
}

TEST_F(BasModel, ConvergenceFailureAndEmptyBudgetBringTheTimeSummary) {
  grid(1, 1, 1);
  bas().NBUDTERM = 1;
  bas().BUDPRTFLAG = 1;
  EXPECT_EQ(GWF2BAS7OUT(4, 2, 0, 1, 1), 0.0f);
  const auto v = lines_of(listing());
  ASSERT_GE(v.size(), 3u);
  EXPECT_EQ(v[1], "         ****FAILED TO MEET SOLVER CONVERGENCE CRITERIA IN TIME STEP    4 OF STRESS PERIOD    2****");
  EXPECT_EQ(v[v.size() - 5], "         TIME SUMMARY AT END OF TIME STEP    4 IN STRESS PERIOD    2");
  EXPECT_EQ(v.back(), "1");
}

// ---- the basic-package file ------------------------------------------------------

class BasInput : public test::InProcessTest {
 protected:
  BasHeadings headings;
  // Reads a model of `dis` and `bas` (name file with LIST, BAS6, DIS) in
  // process, as the run's first allocate-and-read.
  void read(const std::string& dis, const std::string& bas) {
    units().close_all();
    dir.write("m.dis", dis);
    dir.write("m.bas", bas);
    listing_file("m.lst");
    open_input(
        kNameFileUnit, "m.nam",
        "LIST 7 '" + dir.file("m.lst") + "'\nBAS6 1 '" + dir.file("m.bas") + "'\nDIS 2 '" + dir.file("m.dis") + "'\n");
    if (HasFatalFailure()) return;
    int highest = kNameFileUnit;
    GWF2BAS7AR(kNameFileUnit, PKGTYPE, fixed_width("1.0.9 07/01/2014", 40), pkg::DIS, pkg::ZONE, pkg::MULT, highest,
               pkg::OC, headings, pkg::PVAL, "-ZRK-VID1 ", nullptr, 1);
  }
};

const char* kDis2x1x2 = "2 1 2 1\n0 0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 10.0\nCONSTANT 0.0\nCONSTANT -10.0\n1.0 1 1.0 SS\n";

TEST_F(BasInput, OptionsHeadingsAndStartingHeads) {
  const std::string h1 = "# first heading, kept to eighty characters: ........................................XYZ";
  read(kDis2x1x2, h1 + "\n# second heading\n# a comment   \nfree, stoperror 5 whatever\n"
                       "INTERNAL 1 (FREE) 0\n1 0\nCONSTANT -1\n-999.0\nINTERNAL 1.0 (FREE) 0\n10.0 4.0\nCONSTANT 7.5\n");
  const ModelGlobal& g = gbl();
  const BasicData& b = bas();
  EXPECT_EQ(g.FREEFLAG, 1);
  EXPECT_EQ(b.STOPERROR, 5.0f);
  EXPECT_EQ(g.XSECFLAG, 0);
  EXPECT_EQ(b.CHTOCHFLAG, 0);
  EXPECT_EQ(b.PRTTIMEFLAG, 0);
  EXPECT_EQ(headings[0], h1.substr(0, 80));
  EXPECT_EQ(headings[1], fixed_width("# second heading", 80));
  EXPECT_EQ(b.HNOFLO, -999.0f);
  EXPECT_EQ(g.STRT(2, 1, 1), 4.0f);  // no-flow cell keeps its starting head in STRT
  EXPECT_EQ(g.HNEW(2, 1, 1), -999.0);
  EXPECT_EQ(g.HNEW(1, 1, 1), 10.0);
  EXPECT_EQ(g.HNEW(1, 1, 2), 7.5);  // specified head keeps its start
  EXPECT_EQ(g.IBOUND(1, 1, 2), -1);
  EXPECT_TRUE(g.DDREFHEAD.same_storage(g.STRT));
  for (int k = 1; k <= 2; ++k) {
    EXPECT_EQ(g.LAYTHKVAR(k), -1);
    EXPECT_EQ(g.LAYSTOVAR(k), -1);
  }
  EXPECT_EQ(b.TOTIM, 0.0f);
  const std::string lst = listing();
  EXPECT_TRUE(contains(lst, "\n " + h1.substr(0, 80) + "\n " + fixed_width("# second heading", 80) +
                                "\n # a comment\n THE FREE FORMAT OPTION HAS BEEN SELECTED\n"
                                " When solver convergence criteria are not met,\n"
                                " execution will continue unless the budget percent\n"
                                " discrepancy is greater than:    5.0000\n"))
      << lst;
  EXPECT_TRUE(contains(lst, "\n AQUIFER HEAD WILL BE SET TO  -999.00     AT ALL NO-FLOW NODES (IBOUND=0).\n")) << lst;
  // the default output control
  EXPECT_TRUE(contains(lst, "DEFAULT OUTPUT CONTROL")) << lst;
}

// Options lines and what each leaves behind.
TEST_F(BasInput, OptionsLines) {
  struct Case {
    const char* options;
    int xsec, chtoch, freeflag, printtime;
    float stoperror;
    std::vector<std::string> messages;  // in this order, nothing else between the options and the arrays
  };
  const std::string stop3 =
      " When solver convergence criteria are not met,\n execution will continue unless the budget percent\n"
      " discrepancy is greater than:";
  const Case cases[] = {
      {"", 0, 0, 0, 0, 0.0f, {}},
      {"STOPERROR", 0, 0, 0, 0, 0.0f, {stop3 + "    0.0000"}},
      {"stoperror 2.5 StopError 7", 0, 0, 0, 0, 7.0f, {stop3 + "    2.5000", stop3 + "    7.0000"}},
      {"CONSTANT 1", 0, 0, 0, 0, 0.0f, {}},
      {"printtime\tchtoch", 0, 1, 0, 1, 0.0f,
       {" THE PRINTTIME OPTION HAS BEEN SELECTED", " CALCULATE FLOW BETWEEN ADJACENT CONSTANT-HEAD CELLS"}},
      {"CHTOCH,XSECTION", 1, 1, 0, 0, 0.0f,
       {" CROSS SECTION OPTION IS SPECIFIED", " CALCULATE FLOW BETWEEN ADJACENT CONSTANT-HEAD CELLS"}},
  };
  for (const Case& c : cases) {
    // one row, so XSECTION applies; IBOUND and STRT in the cross-section form when it is given
    const std::string arrays = c.xsec ? "CONSTANT 1\n      -1.0\nCONSTANT 2.0\n"
                                      : "CONSTANT 1\nCONSTANT 1\n      -1.0\nCONSTANT 2.0\nCONSTANT 2.0\n";
    read(kDis2x1x2, std::string(c.options) + "\n" + arrays);
    const ModelGlobal& g = gbl();
    const BasicData& b = bas();
    EXPECT_EQ(g.XSECFLAG, c.xsec) << c.options;
    EXPECT_EQ(b.CHTOCHFLAG, c.chtoch) << c.options;
    EXPECT_EQ(g.FREEFLAG, c.freeflag) << c.options;
    EXPECT_EQ(b.PRTTIMEFLAG, c.printtime) << c.options;
    EXPECT_EQ(b.STOPERROR, c.stoperror) << c.options;
    EXPECT_EQ(headings[0], std::string(80, ' '));
    EXPECT_EQ(headings[1], std::string(80, ' '));
    EXPECT_EQ(b.HNOFLO, -1.0f) << c.options;
    const std::string lst = listing();
    std::string expect = "\n\n\n\n";
    for (const std::string& m : c.messages) expect += m + "\n";
    expect += " \n"; // the array reader's blank line
    const std::string end_of_dis = " STEADY-STATE SIMULATION\n";
    const std::size_t at = lst.find(end_of_dis);
    ASSERT_NE(at, std::string::npos) << lst;
    const std::string after = lst.substr(at + end_of_dis.size());
    EXPECT_EQ(after.substr(0, expect.size()), expect) << c.options << "\n" << after;
  }
}

TEST_F(BasInput, CrossSectionArraysFillTheLayersOfTheRow) {
  read("2 1 3 1\n0 0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 10.0\nCONSTANT 0.0\nCONSTANT -10.0\n1.0 1 1.0 SS\n",
       "XSECTION FREE\nINTERNAL 1 (FREE) 0\n1 2 0\n-1 5 6\n-999\nINTERNAL 1.0 (FREE) 0\n1.5 2.5 3.5\n4.5 5.5 6.5\n");
  const ModelGlobal& g = gbl();
  const int ib[2][3] = {{1, 2, 0}, {-1, 5, 6}};
  for (int k = 1; k <= 2; ++k)
    for (int j = 1; j <= 3; ++j) {
      EXPECT_EQ(g.IBOUND(j, 1, k), ib[k - 1][j - 1]);
      EXPECT_EQ(g.STRT(j, 1, k), 1.5f + static_cast<float>(j - 1) + 3.0f * static_cast<float>(k - 1));
    }
  EXPECT_EQ(g.HNEW(3, 1, 1), -999.0);
}

TEST_F(BasInput, HnofloIsReadFromTheFirstTenColumnsWithoutFree) {
  read(kDis2x1x2, "\nCONSTANT 1\nCONSTANT 1\n   -999.0   77\nCONSTANT 2.0\nCONSTANT 2.0\n");
  EXPECT_EQ(bas().HNOFLO, -999.0f);
  read(kDis2x1x2, "\nCONSTANT 1\nCONSTANT 1\n          -999.0\nCONSTANT 2.0\nCONSTANT 2.0\n");
  EXPECT_EQ(bas().HNOFLO, 0.0f);
}

TEST_F(BasInput, CrossSectionOfMoreThanOneRowStops) {
  const std::string dis =
      "1 3 2 1\n0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 10.0\nCONSTANT 0.0\n1.0 1 1.0 SS\n";
  const std::string lst = expect_stop([&] { read(dis, "XSECTION\nCONSTANT 1\n0.0\nCONSTANT 1.0\n"); });
  EXPECT_TRUE(contains(lst, "m.bas:1: the XSECTION option needs a grid of one row (NROW 1), got NROW 3"))
      << lst;
  EXPECT_FALSE(contains(lst, "BOUNDARY ARRAY")) << lst;
}

TEST_F(BasInput, MissingOptionsLineStops) {
  EXPECT_TRUE(contains(expect_stop([&] { read(kDis2x1x2, "# only a heading\n"); }),
                       "m.bas:1: the options line expected, got end of file"));
}

}  // namespace
}  // namespace pel

namespace pel {
namespace {

// A basic-package file without its options line: its first control record
// is taken for the options line, its first line of values for a control
// record, and the stop that follows (a unit that is not open) is a
// consequence.  The explanation comes first, in the listing and on standard
// error; with both streams on one screen it stands there once, first.
TEST(BasOptionsLineMissing, TheExplanationLeadsTheStop) {
  test::TestModel m;
  m.grid = {1, 2, 2, 10.0, 10.0, 10.0, {0.0}};
  m.ibound = {1, 1, 1, -1};
  m.strt = {5.0, 5.0, 5.0, 5.0};
  m.write_files();
  m.dir.write("m.bas", "INTERNAL 1 (FREE) -1\n1 1\n1 -1\n-999.0\nINTERNAL 1.0 (FREE) -1\n5 5\n5 5\n");
  const test::RunResult r = test::run_pelagor(m.dir.path(), {"m.nam"});
  EXPECT_EQ(r.status, kExitInputError);
  const std::string lead = " the options line, m.bas:1, holds no option word";
  const std::string consequence = " External unit   11 is not open";
  for (const auto& [where, text] : {std::pair<std::string, std::string>{"standard error", r.err},
                                    {"the listing", m.listing()}}) {
    SCOPED_TRACE(where);
    const std::size_t a = text.find(lead), b = text.find(consequence);
    ASSERT_NE(a, std::string::npos) << text;
    ASSERT_NE(b, std::string::npos) << text;
    EXPECT_LT(a, b) << text;
  }
  const std::string cmd = "cd '" + m.dir.path().string() + "' && '" + PELAGOR_EXE + "' m.nam > screen.txt 2>&1";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  const std::string screen = m.dir.read("screen.txt");
  const std::size_t a = screen.find(lead), b = screen.find(consequence);
  ASSERT_NE(a, std::string::npos) << screen;
  ASSERT_NE(b, std::string::npos) << screen;
  EXPECT_LT(a, b) << screen;
  EXPECT_EQ(screen.find(consequence, b + 1), std::string::npos) << screen;
}

}  // namespace
}  // namespace pel
