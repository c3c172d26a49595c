// Whole runs of the built program on tiny models: the clock of growing time
// steps read back from the head file, binary head records field by field,
// drawdown against its reference (also after a restart), output control in
// its word and numeric forms giving the same output, the default output
// control, the example model, and bad input: each error's message, a
// non-zero exit, and the files written before it left intact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/model.h"
#include "support/run.h"

namespace pel {
namespace {

using test::close;
using test::contains;
using test::lines_of;
using test::run_pelagor;
using test::TempDir;

// Every array record of a binary head or drawdown file.
std::vector<test::ArrayRecord> read_records(const std::string& bytes) { return test::parse_array_records(bytes); }

// The discretization, basic-package and output-control files as they stand
// (with_oc false: no output control), without flow or solver.
struct Model : test::TestModel {
  Model() {
    flow = false;
    with_oc = true;
    oc.clear();
  }
};

// One layer, one row, two columns, the given period lines.
std::string dis_1x2(const std::string& periods, int nper) {
  return "1 1 2 " + std::to_string(nper) + " 4 2\n0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 10.0\nCONSTANT 0.0\n" +
         periods;
}
const char* kBas1x2 = "\nCONSTANT 1\n-999.0\nCONSTANT 5.0\n";

// An OC file in word form that saves heads at every step of the periods.
std::string save_every_step(const std::vector<int>& nsteps) {
  std::string oc = "HEAD SAVE UNIT 30\n";
  for (std::size_t p = 0; p < nsteps.size(); ++p)
    for (int s = 1; s <= nsteps[p]; ++s)
      oc += "PERIOD " + std::to_string(p + 1) + " STEP " + std::to_string(s) + "\n  SAVE HEAD\n";
  return oc;
}

// The 1 x 2 model of one period line `period` of `nstp` steps, heads saved
// at every step to m.hds, `extra` lines before it in the name file.
void one_period(Model& m, const std::string& period, int nstp, const std::string& extra = "") {
  m.dis = dis_1x2(period, 1);
  m.bas = kBas1x2;
  m.oc = save_every_step({nstp});
  m.nam_extra = extra + "DATA(BINARY) 30 m.hds REPLACE\n";
}

TEST(Clock, GrowingStepsAgainstTheClosedForm) {
  struct Period {
    double perlen;
    int nsteps;
    double tsmult;
  };
  const std::vector<Period> periods = {{1.0, 1, 1.0}, {7.0, 3, 2.0}, {100.0, 6, 1.5}, {10.0, 4, 0.5}};
  Model m;
  std::string lines;
  std::vector<int> nsteps;
  for (const Period& p : periods) {
    lines += std::to_string(p.perlen) + " " + std::to_string(p.nsteps) + " " + std::to_string(p.tsmult) +
             (lines.empty() ? " SS\n" : " TR\n");
    nsteps.push_back(p.nsteps);
  }
  m.dis = dis_1x2(lines, static_cast<int>(periods.size()));
  m.bas = kBas1x2;
  m.oc = save_every_step(nsteps);
  m.nam_extra = "DATA(BINARY) 30 m.hds REPLACE\n";
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.out << m.listing();
  EXPECT_TRUE(contains(r.out, " Normal termination of simulation\n")) << r.out;

  const auto recs = read_records(m.dir.read("m.hds"));
  ASSERT_EQ(recs.size(), 14u);
  std::size_t at = 0;
  double start = 0;
  for (std::size_t p = 0; p < periods.size(); ++p) {
    const Period& P = periods[p];
    const double m1 = P.tsmult;
    const double delt1 = m1 == 1.0 ? P.perlen / P.nsteps : P.perlen * (m1 - 1.0) / (std::pow(m1, P.nsteps) - 1.0);
    for (int k = 1; k <= P.nsteps; ++k, ++at) {
      const double pertim = m1 == 1.0 ? delt1 * k : delt1 * (std::pow(m1, k) - 1.0) / (m1 - 1.0);
      const test::ArrayRecord& rec = recs[at];
      EXPECT_EQ(rec.kper, static_cast<int>(p + 1));
      EXPECT_EQ(rec.kstp, k);
      EXPECT_TRUE(close(rec.pertim, pertim, 1e-6, 2e-6))
          << "period " << p + 1 << " step " << k << ": PERTIM " << rec.pertim << ", expected " << pertim;
      EXPECT_TRUE(close(rec.totim, start + pertim, 1e-6, 2e-6))
          << "period " << p + 1 << " step " << k << ": TOTIM " << rec.totim << ", expected " << start + pertim;
    }
    start += P.perlen;
  }
  // The period echo shows the first step length.
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, "INITIAL TIME STEP SIZE =   1.000000")) << lst;
}

// The first step of PERLEN 1, NSTP 2, TSMULT 1.01 is 0.4975120 as the
// single-precision clock works it out (0.4975124 in double precision): the
// listing and the record headers carry it, and the second step is
// TSMULT times it, the period ending at its single-precision sum.
TEST(Clock, FirstStepInSinglePrecisionInTheListingAndTheRecords) {
  Model m;
  one_period(m, "1.0 2 1.01 SS\n", 2);
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.out << m.listing();
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, "INITIAL TIME STEP SIZE =  0.4975120")) << lst;
  const auto recs = read_records(m.dir.read("m.hds"));
  ASSERT_EQ(recs.size(), 2u);
  std::uint32_t bits = 0;
  std::memcpy(&bits, &recs[0].totim, sizeof bits);
  EXPECT_EQ(bits, 0x3EFEB9E5u) << recs[0].totim;
  EXPECT_EQ(recs[0].pertim, recs[0].totim);
  const float first = recs[0].totim, second = 1.01f * first;
  EXPECT_EQ(recs[1].totim, first + second);
  EXPECT_EQ(recs[1].pertim, first + second);
}

TEST(Clock, TsmultPowerBeyondRangeStopsAndKeepsEarlierRecords) {
  Model m;
  m.dis = dis_1x2("1.0 1 1.0 SS\n1.0 200 100.0 TR\n", 2);
  m.bas = kBas1x2;
  m.oc = save_every_step({1, 200});
  m.nam_extra = "DATA(BINARY) 30 m.hds REPLACE\n";
  const auto r = m.run();
  EXPECT_NE(r.status, 0);
  EXPECT_FALSE(contains(r.out, "Normal termination")) << r.out;
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, "STRESS PERIOD 2, TIME STEP 1: THE TIME STEP LENGTH (DELT) IS 0")) << lst;
  const auto recs = read_records(m.dir.read("m.hds"));
  ASSERT_EQ(recs.size(), 1u);  // period 1's record, whole
  EXPECT_EQ(recs[0].kper, 1);
  EXPECT_EQ(recs[0].values, (std::vector<float>{5.0f, 5.0f}));
}

TEST(HeadFile, BinaryRecordsFieldByField) {
  Model m;
  m.dis = "2 3 4 1 1 2\n0 0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 10.0\nCONSTANT 0.0\nCONSTANT -10.0\n2.5 1 1.0 SS\n";
  m.bas =
      "# heads of two layers\nFREE\nINTERNAL 1 (FREE) 0\n1 1 1 1\n-1 1 0 1\n1 1 1 1\nCONSTANT 1\n-999.0\n"
      "INTERNAL 1.0 (FREE) 0\n1.5 2.25 3.125 4.0625\n5 6 10.0 8\n9 10 11 12\nCONSTANT 0.1\n";
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\n  SAVE HEAD\n";
  m.nam_extra = "DATA(BINARY) 30 m.hds REPLACE\n";
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << m.listing();
  const std::string bytes = m.dir.read("m.hds");
  EXPECT_EQ(bytes.size(), 2u * (44u + 4u * 12u));
  const auto recs = read_records(bytes);
  ASSERT_EQ(recs.size(), 2u);
  const std::vector<float> layer1 = {1.5f, 2.25f, 3.125f, 4.0625f, 5, 6, -999.0f, 8, 9, 10, 11, 12};
  for (int k = 1; k <= 2; ++k) {
    const test::ArrayRecord& rec = recs[static_cast<std::size_t>(k - 1)];
    EXPECT_EQ(rec.kstp, 1);
    EXPECT_EQ(rec.kper, 1);
    EXPECT_EQ(rec.pertim, 2.5f);
    EXPECT_EQ(rec.totim, 2.5f);
    EXPECT_EQ(rec.text, "            HEAD");
    EXPECT_EQ(rec.ncol, 4);
    EXPECT_EQ(rec.nrow, 3);
    EXPECT_EQ(rec.ilay, k);
    if (k == 1) EXPECT_EQ(rec.values, layer1);
    else EXPECT_EQ(rec.values, std::vector<float>(12, 0.1f));
  }
  EXPECT_TRUE(contains(m.listing(), "\n HEAD WILL BE SAVED ON UNIT   30 AT END OF TIME STEP    1, STRESS PERIOD    1\n"));
}

// Drawdown is measured from the starting heads; with a restart the heads read
// into STRT are the reference too, and the steps before the restart point
// write nothing but keep the clock.
TEST(Drawdown, AgainstStartingHeadsAndAfterARestart) {
  Model m;
  m.dis = "1 1 3 2 4 2\n0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 10.0\nCONSTANT 0.0\n1.0 2 1.0 TR\n6.0 3 1.0 TR\n";
  m.bas = "FREE\nINTERNAL 1 (FREE) 0\n1 -1 0\n-999\nINTERNAL 1.0 (FREE) 0\n4.0 5.0 6.0\n";
  m.dir.write("restart.txt", "INTERNAL 1.0 (FREE) 0\n7.5 8.5 9.5\n");
  m.oc =
      "RESTART 2 2 40\nHEAD SAVE UNIT 30\nDRAWDOWN SAVE UNIT 31\nPERIOD 1 STEP 1\n  SAVE HEAD\n"
      "PERIOD 2 STEP 2\n  SAVE HEAD\n  SAVE DRAWDOWN\nPERIOD 2 STEP 3 DDREFERENCE\n  SAVE DRAWDOWN\n  SAVE HEAD\n";
  m.nam_extra = "DATA(BINARY) 30 m.hds REPLACE\nDATA(BINARY) 31 m.ddn REPLACE\nDATA 40 restart.txt OLD\n";
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.out << m.listing();
  EXPECT_TRUE(contains(r.out, "Skipping:  Stress period:     1    Time step:     1")) << r.out;
  EXPECT_TRUE(contains(r.out, "Skipping:  Stress period:     2    Time step:     1")) << r.out;
  EXPECT_TRUE(contains(r.out, " Solving:  Stress period:     2    Time step:     2")) << r.out;

  const auto heads = read_records(m.dir.read("m.hds"));
  ASSERT_EQ(heads.size(), 2u);  // nothing from the skipped step (1,1)
  EXPECT_EQ(heads[0].kper, 2);
  EXPECT_EQ(heads[0].kstp, 2);
  EXPECT_FLOAT_EQ(heads[0].totim, 5.0f);  // the clock ran through the skipped steps
  EXPECT_FLOAT_EQ(heads[0].pertim, 4.0f);
  EXPECT_EQ(heads[0].values, (std::vector<float>{7.5f, 8.5f, -999.0f}));
  const auto ddn = read_records(m.dir.read("m.ddn"));
  ASSERT_EQ(ddn.size(), 2u);
  for (const test::ArrayRecord& d : ddn) {
    EXPECT_EQ(d.text, "        DRAWDOWN");
    EXPECT_EQ(d.values, (std::vector<float>{0.0f, 0.0f, -999.0f})) << "step " << d.kstp;
  }
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, "RESTART HEAD")) << lst;
  EXPECT_TRUE(contains(lst, " Drawdown Reference has been reset to the end of this time step\n")) << lst;
}

// ---- output control: both forms give the same output --------------------------

// Title line and the lines below it of every head and drawdown print, the
// save notes and the time-summary titles, in order.
std::vector<std::string> printed_output(const std::string& listing, int nrow) {
  const auto v = lines_of(listing);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::string& l = v[i];
    if (contains(l, " IN LAYER ") && contains(l, "AT END OF TIME STEP")) {
      for (std::size_t k = i; k < std::min(v.size(), i + 5 + static_cast<std::size_t>(nrow)); ++k)
        out.push_back(v[k]);
    } else if (contains(l, "WILL BE SAVED ON UNIT") || contains(l, "TIME SUMMARY AT END") ||
               contains(l, "VOLUMETRIC BUDGET FOR ENTIRE MODEL")) {
      out.push_back(l);
    }
  }
  return out;
}

TEST(OutputControl, WordAndNumericFormsGiveTheSameOutput) {
  std::vector<std::string> out[2];
  std::string hds[2], ddn[2];
  for (int form = 0; form < 2; ++form) {
    Model m;
    test::output_control_layers(m, form == 1);
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << m.listing();
    out[form] = printed_output(m.listing(), 3);
    hds[form] = m.dir.read("m.hds");
    ddn[form] = m.dir.read("m.ddn");
  }
  EXPECT_EQ(out[0], out[1]);
  EXPECT_EQ(hds[0], hds[1]);
  EXPECT_EQ(ddn[0], ddn[1]);
  // what was asked: step (1,1) both layers of both, (1,2) head print of
  // layer 2 and drawdown save of layer 1, (2,2) head save of layer 1
  const auto h = read_records(hds[0]);
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[2].kper, 2);
  EXPECT_EQ(h[2].ilay, 1);
  EXPECT_EQ(read_records(ddn[0]).size(), 3u);
  const auto& v = out[0];
  EXPECT_EQ(std::count_if(v.begin(), v.end(), [](const std::string& l) { return contains(l, "HEAD IN LAYER"); }), 3);
  EXPECT_EQ(std::count_if(v.begin(), v.end(), [](const std::string& l) { return contains(l, "DRAWDOWN IN LAYER"); }),
            2);
  // the budget is forced at the last step of each period (and asked at (1,1)),
  // but no package adds a row, so no table is printed; each step with a print
  // or a budget request ends with a time summary
  EXPECT_EQ(std::count_if(v.begin(), v.end(), [](const std::string& l) { return contains(l, "TIME SUMMARY"); }), 3);
}

TEST(OutputControl, DefaultPrintsHeadsAtTheEndOfEachPeriod) {
  Model m;
  m.with_oc = false;
  m.dis = dis_1x2("1.0 2 1.0 SS\n1.0 3 1.0 TR\n", 2);
  m.bas = kBas1x2;
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << m.listing();
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, "HEAD IN LAYER   1 AT END OF TIME STEP   2 IN STRESS PERIOD    1")) << lst;
  EXPECT_TRUE(contains(lst, "HEAD IN LAYER   1 AT END OF TIME STEP   3 IN STRESS PERIOD    2")) << lst;
  EXPECT_FALSE(contains(lst, "AT END OF TIME STEP   1 IN STRESS PERIOD")) << lst;
  EXPECT_TRUE(contains(lst, "TIME SUMMARY AT END OF TIME STEP    3 IN STRESS PERIOD    2")) << lst;
}

TEST(OutputControl, IboundSavedAsText) {
  Model m;
  m.dis = "1 2 3 1 0 0\n0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 10.0\nCONSTANT 0.0\n1.0 1 1.0 SS\n";
  m.bas = "\nINTERNAL 1 (FREE) 0\n1 -1 0\n12 3 -4\n      -1.0\nCONSTANT 1.0\n";
  m.oc = "IBOUND SAVE UNIT 32\nIBOUND SAVE FORMAT (3I5) LABEL\nPERIOD 1 STEP 1\n  SAVE IBOUND\n";
  m.nam_extra = "DATA 32 m.ibd REPLACE\n";
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << m.listing();
  const auto v = lines_of(m.dir.read("m.ibd"));
  ASSERT_EQ(v.size(), 3u);
  EXPECT_TRUE(contains(v[0], "          IBOUND     3     2     1 (3I5)")) << v[0];
  EXPECT_EQ(v[1], "    1   -1    0");
  EXPECT_EQ(v[2], "   12    3   -4");
  EXPECT_TRUE(contains(m.listing(), " IBOUND WILL BE SAVED ON UNIT   32 AT END OF TIME STEP    1, STRESS PERIOD    1"));
}

// ---- the example model -------------------------------------------------------------

TEST(Example, BasicModelRunsToNormalTermination) {
  TempDir dir;
  const std::filesystem::path src = std::filesystem::path(PELAGOR_SOURCE_DIR) / "examples" / "basic";
  for (const char* f : {"basic.nam", "basic.bas", "basic.dis", "basic.oc"})
    std::filesystem::copy_file(src / f, dir.path() / f);
  const auto r = run_pelagor(dir.path(), {"basic.nam"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "\n Normal termination of simulation\n")) << r.out;
  EXPECT_GT(read_records(dir.read("basic.hds")).size(), 0u);
}

// ---- parameter-value file --------------------------------------------------------

TEST(ParameterValues, AnUndefinedNameStopsAOnePeriodRunBeforeItsFirstStep) {
  Model m;
  one_period(m, "1.0 1 1.0 SS\n", 1, "PVAL 9 m.pval\n");
  m.dir.write("m.pval", "# values\n1\nHKTYPO 12.5\n");
  const auto r = m.run();
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(m.listing(), "PARAMETER \"HKTYPO    \" IN PARAMETER INPUT FILE HAS NOT BEEN DEFINED"))
      << m.listing();
  EXPECT_FALSE(contains(r.out, "Solving:")) << r.out;
  EXPECT_TRUE(read_records(m.dir.read("m.hds")).empty());
}

// ---- bad input -------------------------------------------------------------------------

struct BadCase {
  const char* what;
  std::string dis, bas, oc;
  std::string message;
  int records_before;  // complete head records written before the stop
};

TEST(BadInput, EachErrorStopsWithItsMessageAndKeepsTheFilesWritten) {
  const std::string dis_top = "1 1 2 2 4 2\n0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 10.0\nCONSTANT 0.0\n";
  const std::string oc_ok = save_every_step({1, 2});
  const std::vector<BadCase> cases = {
      {"no columns", "1 1 0 1 4 2\n0\n", kBas1x2, oc_ok, "m.dis:1: NCOL must be at least 1, got 0", 0},
      {"no layers", "0 1 2 1 4 2\n", kBas1x2, oc_ok, "m.dis:1: NLAY must be at least 1, got 0", 0},
      {"bottom above top", "1 1 2 1 4 2\n0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 10.0\nCONSTANT 20.0\n1.0 1 1.0 SS\n",
       kBas1x2, oc_ok, "m.dis:6: the bottom of layer 1 at row 1, column 1 must not be above its top (10), got 20", 0},
      {"negative period length", dis_top + "1.0 1 1.0 SS\n-1.0 2 1.0 TR\n", kBas1x2, oc_ok,
       "PERLEN CANNOT BE LESS THAN 0.0 FOR ANY STRESS PERIOD", 0},
      {"zero transient period length", dis_top + "1.0 1 1.0 SS\n0.0 2 1.0 TR\n", kBas1x2, oc_ok,
       "PERLEN MUST NOT BE 0.0 FOR TRANSIENT STRESS PERIODS", 0},
      {"no time steps", dis_top + "1.0 1 1.0 SS\n1.0 0 1.0 TR\n", kBas1x2, oc_ok,
       "THERE MUST BE AT LEAST ONE TIME STEP IN EVERY STRESS PERIOD", 0},
      {"negative multiplier", dis_top + "1.0 1 1.0 SS\n1.0 2 -1.5 TR\n", kBas1x2, oc_ok,
       "TSMULT MUST BE GREATER THAN 0.0", 0},
      {"restart step past the period", dis_top + "1.0 1 1.0 SS\n1.0 2 1.0 TR\n", kBas1x2, "RESTART 2 3 40\n" + oc_ok,
       "RESTART STEP 3 IS PAST THE LAST TIME STEP OF STRESS PERIOD 2 (2)", 0},
      {"restart period past the run", dis_top + "1.0 1 1.0 SS\n1.0 2 1.0 TR\n", kBas1x2, "RESTART 3 1 40\n" + oc_ok,
       "RESTART PERIOD 3 IS PAST THE LAST STRESS PERIOD (2)", 0},
      {"output-control word out of place", dis_top + "1.0 1 1.0 SS\n1.0 2 1.0 TR\n", kBas1x2,
       "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\n  SAVE HEAD\nPERIOD 2 STEP 1\n  SAVE HEAD\n  PRINT BUDGETS\n",
       "ERROR READING OUTPUT CONTROL INPUT DATA:", 1},
      {"output-control header word out of place", dis_top + "1.0 1 1.0 SS\n1.0 2 1.0 TR\n", kBas1x2,
       "HEAD SAVE UNIT 30\nHEAD PRINT UNIT 4\nPERIOD 1 STEP 1\n", "ERROR READING OUTPUT CONTROL INPUT DATA:", 0},
      {"cross section of three rows",
       "1 3 2 1 4 2\n0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 10.0\nCONSTANT 0.0\n1.0 1 1.0 SS\n",
       "XSECTION\nCONSTANT 1\n0.0\nCONSTANT 1.0\n", oc_ok,
       "m.bas:1: the XSECTION option needs a grid of one row (NROW 1), got NROW 3", 0},
      {"total time beyond the real range", dis_top + "3.0E38 1 1.0 SS\n3.0E38 1 1.0 SS\n", kBas1x2, oc_ok,
       "THE TOTAL SIMULATION TIME IS NO LONGER A FINITE NUMBER", 1},
      {"steps shrinking to nothing", dis_top + "1.0 1 1.0 SS\n1.0 40 0.01 TR\n", kBas1x2, oc_ok,
       "THE TIME STEP LENGTH (DELT) IS 0", 3},
  };
  for (const BadCase& c : cases) {
    Model m;
    m.dis = c.dis;
    m.bas = c.bas;
    m.oc = c.oc;
    m.dir.write("restart.txt", "CONSTANT 1.0\n");
    m.nam_extra = "DATA(BINARY) 30 m.hds REPLACE\nDATA 40 restart.txt OLD\n";
    const auto r = m.run();
    EXPECT_NE(r.status, 0) << c.what;
    EXPECT_FALSE(contains(r.out, "Normal termination")) << c.what << "\n" << r.out;
    const std::string lst = m.listing();
    // the message is among the last lines of the listing, after everything
    // written before it
    const auto v = lines_of(lst);
    bool found = false;
    for (std::size_t i = v.size() >= 4 ? v.size() - 4 : 0; i < v.size(); ++i) found = found || contains(v[i], c.message);
    EXPECT_TRUE(found) << c.what << ": " << c.message << "\n" << lst;
    EXPECT_TRUE(contains(lst, "DISCRETIZATION INPUT DATA READ FROM UNIT")) << c.what;
    // the head records written before the stop are whole
    std::vector<test::ArrayRecord> recs;
    EXPECT_NO_THROW(recs = read_records(m.dir.read("m.hds"))) << c.what;
    EXPECT_EQ(static_cast<int>(recs.size()), c.records_before) << c.what;
    // input files are left as they were
    EXPECT_EQ(m.dir.read("m.dis"), c.dis) << c.what;
    EXPECT_EQ(m.dir.read("m.oc"), c.oc) << c.what;
  }
}

}  // namespace
}  // namespace pel
