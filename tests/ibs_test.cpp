// Interbed storage: whole runs of a single interbed cell drained or filled
// through a specified-head neighbour, checked against the closed form of the
// one-cell balance, the saved compaction and critical heads, the budget row
// against its cell-by-cell record, a hydrograph of the compaction, and the
// stops on bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/inproc.h"
#include "support/model.h"
#include "support/run.h"
#include "support/stops.h"
#include "basic/global.h"
#include "subsidence/ibs.h"

namespace pel {
namespace {

using test::constant_array;

std::string i10(const std::vector<int>& v) { return test::fixed_ints(v); }

// One row of two cells 10 x 10: column 1 held at `held`, column 2 active,
// starting at 10, with interbeds of critical head `hc`, elastic and virgin
// coefficients `ske`, `skv`.  Transmissivity 100 (conductance 100 between the
// two), aquifer storage S 1e-3.  Compaction and critical heads saved on
// unit 51 every transient step, subsidence printed.
struct Bed : test::TestModel {
  static constexpr double kC = 100.0, kArea = 100.0;
  double held = 5.0, h0 = 10.0, hc = 8.0, ske = 1e-3, skv = 0.05, c0 = 0.0;
  Bed() {
    grid = {1, 1, 2, 10.0, 10.0, 20.0, {-20.0}};
    ibound = {-1, 1};
    S = 1e-3;
    periods = {{1.0, 1, 1.0, false}};
    pcg = "# solver\n50 100 1\n1.0E-9 1.0E-9 1.0 2 1 1 1.0\n";
    oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n";
    nam_extra = "DATA(BINARY) 51 m.ibs.out\n";
  }
  std::string ibs(int steps_with_flags) const {
    std::string t = i10({40, 1}) + " 1\n" + constant_array(hc) + constant_array(ske) + constant_array(skv) +
                    constant_array(c0) + i10({0, 0, 0, 51, 51, 51});
    for (int s = 0; s < steps_with_flags; ++s) t += i10({1, 0, 0, 1, 1, 1});
    return t;
  }
  void build(int steps_with_flags = 1) {
    strt = {held, h0};
    packages = {{"IBS", ibs(steps_with_flags)}};
  }
  std::vector<test::ArrayRecord> saved() const { return test::read_array_records(dir.file("m.ibs.out")); }
};

::testing::AssertionResult runs(test::TestModel& m) {
  const auto r = m.run();
  if (r.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "exit status " << r.status << "\n" << r.out << r.err << m.listing();
}

const test::ArrayRecord* find(const std::vector<test::ArrayRecord>& v, const std::string& label, int kper) {
  for (const auto& r : v)
    if (r.text == label && r.kper == kper) return &r;
  return nullptr;
}

double interbed_record_total(const test::TestModel& m, int kper) {
  for (const auto& r : m.budgets())
    if (r.text == "INTERBED STORAGE" && r.kper == kper) return r.total();
  return NAN;
}

// The cumulative volume of a budget row in the last table of a listing:
// the first of the row's two values (cumulative, then rate).
double cumulative_in(const std::string& lst, const std::string& name) {
  std::istringstream in(lst);
  std::string line;
  bool out_side = false;
  double v = NAN;
  const std::string key = name + " =";
  while (std::getline(in, line)) {
    if (line.find("OUT:") != std::string::npos) out_side = true;
    if (line.find("IN:") != std::string::npos && line.find("OUT") == std::string::npos) out_side = false;
    const std::size_t a = line.find(key);
    if (a != std::string::npos && !out_side) v = std::stod(line.substr(a + key.size()));
  }
  return v;
}

TEST(IbsRun, HeadFallingPastTheCriticalHeadReleasesElasticThenVirginStorage) {
  // One step of length dt: C (h - held) = (S A (h0 - h) + e (h0 - hc) + v (hc - h)) / dt;
  // the release is a volume, its budget rate and record that volume over dt.
  for (const double dt : {1.0, 2.0}) {
    SCOPED_TRACE("a step of " + std::to_string(dt));
    Bed m;
    m.periods = {{dt, 1, 1.0, false}};
    m.build();
    ASSERT_TRUE(runs(m));
    const double sa = m.S * Bed::kArea / dt, e = m.ske * Bed::kArea, v = m.skv * Bed::kArea;
    const double h_want =
        (Bed::kC * m.held + sa * m.h0 + (e * (m.h0 - m.hc) + v * m.hc) / dt) / (Bed::kC + sa + v / dt);
    const auto heads = m.heads();
    ASSERT_EQ(heads.size(), 1u);
    const double h = heads[0].values[m.at(2, 1)];
    EXPECT_NEAR(h, h_want, 1e-4);
    ASSERT_LT(h, m.hc);
    const double release = e * (m.h0 - m.hc) + v * (m.hc - h);
    const std::string lst = m.listing();
    EXPECT_NEAR(test::budget_rate(lst, "INTERBED STORAGE", false), release / dt, 1e-3 * release / dt);
    EXPECT_NEAR(test::budget_rate(lst, "INTERBED STORAGE", true), 0.0, 1e-9);
    EXPECT_NEAR(interbed_record_total(m, 1), release / dt, 1e-3 * release / dt);
    EXPECT_NEAR(cumulative_in(lst, "INTERBED STORAGE"), release, 1e-3 * release);
    test::expect_balanced(lst);
    const auto saved = m.saved();
    const auto* cp = find(saved, "      COMPACTION", 1);
    const auto* hcrit = find(saved, "   CRITICAL HEAD", 1);
    const auto* sub = find(saved, "      SUBSIDENCE", 1);
    ASSERT_TRUE(cp && hcrit && sub);
    EXPECT_EQ(cp->ilay, 1);
    EXPECT_NEAR(cp->values[1], release / Bed::kArea, 1e-5);
    EXPECT_NEAR(sub->values[1], release / Bed::kArea, 1e-5);
    EXPECT_NEAR(hcrit->values[1], h, 1e-5);  // the critical head follows the head down
    EXPECT_NEAR(hcrit->values[0], m.held, 1e-6);  // lowered to the starting head at input
    EXPECT_TRUE(test::contains(lst, "      SUBSIDENCE IN LAYER   1 AT END OF TIME STEP   1 IN STRESS PERIOD    1"))
        << lst;
  }
}

TEST(IbsRun, CumulativeStorageIsTheSumOfTheStepsVolumes) {
  // Cells of 1 x 1, so the saved compaction is the sum of the released
  // volumes in single precision, in the order the budget adds them; steps of
  // length 7 (a volume divided by 7 and multiplied back is another number
  // about every other time), and volumes near 1e7, whose listing field
  // shows every bit.  The cumulative IN must be that sum, not the sum of
  // the steps' rates times DELT.
  Bed m;
  m.grid = {1, 1, 2, 1.0, 1.0, 20.0, {-20.0}};
  m.T = 1.0e6;
  m.S = 1.0e-3;
  m.hc = -100.0;  // elastic all the way
  m.ske = 1.0e7;
  m.skv = 1.0e7;
  m.periods = {{70.0, 10, 1.0, false}};
  m.oc = "HEAD SAVE UNIT 30\n";
  for (int k = 1; k <= 10; ++k) m.oc += "PERIOD 1 STEP " + std::to_string(k) + "\nPRINT BUDGET\n";
  m.build(10);
  ASSERT_TRUE(runs(m));
  const auto saved = m.saved();
  const test::ArrayRecord* cp = nullptr;
  for (const auto& r : saved)
    if (r.text == "      COMPACTION" && r.kstp == 10) cp = &r;
  ASSERT_TRUE(cp);
  const double total = cp->values[1];
  ASSERT_GT(total, 1.0e7);
  const std::string lst = m.listing();
  EXPECT_NEAR(cumulative_in(lst, "INTERBED STORAGE"), total, 1e-3) << lst;
}

TEST(IbsRun, RisingHeadAboveTheCriticalHeadReboundsElastically) {
  Bed m;
  m.held = 12.0;
  m.hc = 9.0;
  m.c0 = 0.25;
  m.build();
  ASSERT_TRUE(runs(m));
  const double sa = m.S * Bed::kArea, e = m.ske * Bed::kArea;
  const double h_want = (Bed::kC * m.held + (sa + e) * m.h0) / (Bed::kC + sa + e);
  const double h = m.heads()[0].values[m.at(2, 1)];
  EXPECT_NEAR(h, h_want, 1e-4);
  const double taken = e * (h - m.h0);  // water the interbeds take up
  const std::string lst = m.listing();
  EXPECT_NEAR(test::budget_rate(lst, "INTERBED STORAGE", true), taken, 1e-3 * taken);
  EXPECT_NEAR(test::budget_rate(lst, "INTERBED STORAGE", false), 0.0, 1e-9);
  EXPECT_NEAR(interbed_record_total(m, 1), -taken, 1e-3 * taken);
  test::expect_balanced(lst);
  const auto saved = m.saved();
  EXPECT_NEAR(find(saved, "      COMPACTION", 1)->values[1], m.c0 - taken / Bed::kArea, 1e-6);
  EXPECT_FLOAT_EQ(find(saved, "   CRITICAL HEAD", 1)->values[1], static_cast<float>(m.hc));
}

TEST(IbsRun, SteadyFirstPeriodStoresNothingAndRebasesTheCriticalHeads) {
  // Period 1 steady: every head goes to the held 5, below the critical head
  // 8.  Period 2 pumps 10 from the interbed cell; its critical head starts
  // from the steady head, so the whole release is virgin: v (5 - h).
  Bed m;
  m.periods = {{1.0, 2, 1.0, true}, {1.0, 1, 1.0, false}};
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 2\nPRINT BUDGET\nSAVE BUDGET\nPERIOD 2 STEP 1\nSAVE HEAD\nPRINT BUDGET\n"
         "SAVE BUDGET\n";
  m.build(1);  // one flag record: the steady period reads none
  m.packages.push_back({"WEL", "1 0\n0\n1\n1 1 2 -10.0\n"});
  ASSERT_TRUE(runs(m));
  const std::string lst = m.listing();
  test::expect_balanced(lst);
  EXPECT_EQ(interbed_record_total(m, 1), 0.0);  // the steady period: a record of zeros
  EXPECT_TRUE(test::contains(lst, "INTERBED STORAGE =           0.0000      INTERBED STORAGE =           0.0000"));
  const auto saved = m.saved();
  EXPECT_EQ(find(saved, "   CRITICAL HEAD", 1), nullptr);  // no output in a steady period
  const double h = m.heads().back().values[m.at(2, 1)];
  const double sa = m.S * Bed::kArea, v = m.skv * Bed::kArea;
  EXPECT_NEAR(h, (Bed::kC * m.held + (sa + v) * m.held - 10.0) / (Bed::kC + sa + v), 1e-4);
  const double release = v * (m.held - h);
  EXPECT_NEAR(test::budget_rate(lst, "INTERBED STORAGE", false), release, 1e-3 * release);
  EXPECT_NEAR(find(saved, "      COMPACTION", 2)->values[1], release / Bed::kArea, 1e-6);
  EXPECT_NEAR(find(saved, "   CRITICAL HEAD", 2)->values[1], h, 1e-5);
}

TEST(IbsRun, HydrographOfTheCompactionFollowsTheSavedCompaction) {
  Bed m;
  m.periods = {{3.0, 3, 1.0, false}};
  m.oc = "HEAD SAVE UNIT 30\n";
  m.build(3);
  m.packages.push_back({"HYD", "0 50 -999.\nIBS CP C 1 15.0 5.0 cp\nIBS HC C 1 15.0 5.0 hc\n"});
  m.nam_extra += "DATA(BINARY) 50 m.hyo\n";
  ASSERT_TRUE(runs(m));
  test::Bytes b(m.dir.read("m.hyo"));
  ASSERT_EQ(b.i4(), 2);
  b.skip(4 + 4 + 2 * 20 + 4 + 2 * 4);  // time unit, "TIME", labels, start record
  std::vector<test::ArrayRecord> cps, hcs;
  for (const auto& r : m.saved()) {
    if (r.text == "      COMPACTION") cps.push_back(r);
    if (r.text == "   CRITICAL HEAD") hcs.push_back(r);
  }
  ASSERT_EQ(cps.size(), 3u);
  for (std::size_t s = 0; s < 3; ++s) {
    b.r4();  // time
    EXPECT_FLOAT_EQ(b.r4(), cps[s].values[1]) << "step " << s + 1;
    EXPECT_FLOAT_EQ(b.r4(), hcs[s].values[1]) << "step " << s + 1;
  }
  EXPECT_GT(cps[2].values[1], cps[0].values[1]);
}

TEST(IbsRun, InterbedsOfTheSecondLayerAloneAreSavedAndPrintedAsLayerTwo) {
  // Two layers of the two cells, the first column held at 5 in both; only
  // layer 2 has interbeds (its one slice).  Its compaction and critical
  // heads are saved and printed under layer 2; the subsidence under 1.
  Bed m;
  m.grid = {2, 1, 2, 10.0, 10.0, 20.0, {-20.0, -40.0}};
  m.ibound = {-1, 1, -1, 1};
  m.strt = {m.held, m.h0, m.held, m.h0};
  m.vcont = 0.01;
  m.packages = {{"IBS", i10({40, 1}) + " 0 1\n" + constant_array(m.hc) + constant_array(m.ske) +
                            constant_array(m.skv) + constant_array(0.0) + i10({0, 0, 0, 51, 51, 51}) +
                            i10({1, 1, 1, 1, 1, 1})}};
  ASSERT_TRUE(runs(m));
  const std::string lst = m.listing();
  test::expect_balanced(lst);
  const auto saved = m.saved();
  const auto* cp = find(saved, "      COMPACTION", 1);
  const auto* hcrit = find(saved, "   CRITICAL HEAD", 1);
  const auto* sub = find(saved, "      SUBSIDENCE", 1);
  ASSERT_TRUE(cp && hcrit && sub);
  EXPECT_EQ(cp->ilay, 2);
  EXPECT_EQ(hcrit->ilay, 2);
  EXPECT_EQ(sub->ilay, 1);
  const auto heads = m.heads();  // one record a layer
  ASSERT_EQ(heads.size(), 2u);
  ASSERT_EQ(heads[1].ilay, 2);
  const double h2 = heads[1].values[1];
  ASSERT_LT(h2, m.hc);
  EXPECT_NEAR(cp->values[1], (m.ske * (m.h0 - m.hc) + m.skv * (m.hc - h2)), 1e-5);
  EXPECT_NEAR(hcrit->values[1], h2, 1e-5);
  EXPECT_EQ(sub->values[1], cp->values[1]);
  EXPECT_TRUE(test::has_line(lst, " INTERBED STORAGE IN LAYER(S)  2")) << lst;
  EXPECT_TRUE(test::contains(lst, "      COMPACTION IN LAYER   2 AT END OF TIME STEP   1 IN STRESS PERIOD    1"));
  EXPECT_TRUE(test::contains(lst, "   CRITICAL HEAD IN LAYER   2 AT END OF TIME STEP   1 IN STRESS PERIOD    1"));
}

TEST(IbsRun, TwoLayersOfInterbedsAreNamedOnTheOneLayerLine) {
  // Three layers of the two cells, interbeds in layers 1 and 3: the layer
  // numbers stand on one line after its text.
  Bed m;
  m.grid = {3, 1, 2, 10.0, 10.0, 20.0, {-20.0, -40.0, -60.0}};
  m.ibound = {-1, 1, -1, 1, -1, 1};
  m.strt = {m.held, m.h0, m.held, m.h0, m.held, m.h0};
  m.vcont = 0.01;
  std::string beds;
  for (int k = 0; k < 2; ++k)
    beds += constant_array(m.hc) + constant_array(m.ske) + constant_array(m.skv) + constant_array(0.0);
  m.packages = {{"IBS", i10({40, 1}) + " 1 0 1\n" + beds + i10({0, 0, 0, 51, 51, 51}) + i10({1, 1, 1, 1, 1, 1})}};
  ASSERT_TRUE(runs(m));
  const std::string lst = m.listing();
  test::expect_balanced(lst);
  EXPECT_TRUE(test::has_line(lst, " INTERBED STORAGE IN LAYER(S)  1 3")) << lst;
}

int lines_containing(const std::string& text, const std::string& part) {
  int n = 0;
  for (const std::string& l : test::lines_of(text)) n += test::contains(l, part) ? 1 : 0;
  return n;
}

TEST(IbsRun, WithoutOutputControlSubsidenceIsPrintedOnlyAtThePeriodsLastStep) {
  Bed m;
  m.periods = {{2.0, 2, 1.0, false}};
  m.strt = {m.held, m.h0};
  // a first record of the budget unit alone: the output-control flag reads 0
  m.packages = {{"IBS", "        40\n 1\n" + constant_array(8.0) + constant_array(1e-3) + constant_array(0.05) +
                            constant_array(0.0)}};
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 2\nSAVE BUDGET\nPRINT BUDGET\n";
  ASSERT_TRUE(runs(m));
  const std::string lst = m.listing();
  EXPECT_TRUE(test::has_line(lst, " CELL-BY-CELL FLOW TERMS WILL BE SAVED ON UNIT 40")) << lst;
  EXPECT_FALSE(test::contains(lst, "OUTPUT CONTROL RECORDS FOR IBS PACKAGE"));
  EXPECT_EQ(lines_containing(lst, "SUBSIDENCE IN LAYER   1 AT END OF TIME STEP"), 1) << lst;
  EXPECT_EQ(lines_containing(lst, "SUBSIDENCE IN LAYER   1 AT END OF TIME STEP   2 IN STRESS PERIOD    1"), 1);
  EXPECT_EQ(lines_containing(lst, "COMPACTION IN LAYER"), 0);
  EXPECT_TRUE(test::has_line(lst, " INTERBED STORAGE IN LAYER(S)  1")) << lst;
  test::expect_balanced(lst);
}

// ---- bad input ------------------------------------------------------------------------

struct BadCase {
  const char* name;
  std::string ibs;                // the IBS file
  std::vector<test::StressPeriod> periods;
  std::string nam_extra;
  std::vector<std::string> lines;  // lines of the listing (contained)
};

TEST(IbsRun, BadInputStopsWithItsMessage) {
  const std::string arrays = constant_array(8.0) + constant_array(1e-3) + constant_array(0.05) + constant_array(0.0);
  const std::vector<test::StressPeriod> tr{{1.0, 1, 1.0, false}};
  const std::vector<BadCase> cases = {
      {"steady period after the first", i10({0, 0}) + " 1\n" + arrays,
       {{1.0, 1, 1.0, false}, {1.0, 1, 1.0, true}}, "",
       {" INTERBED STORAGE INAPPROPRIATE FOR A STEADY-STATE", " STRESS PERIOD AFTER PERIOD 1 -- SIMULATION STOPPING."}},
      {"no layer-flag line", i10({0, 0}), tr, "", {"m.IBS:2: IBS layer flags (40I2 a line), got end of file"}},
      {"a flag that is no number", i10({0, 0}) + " x\n" + arrays, tr, "",
       {"m.IBS:2: cannot read IBS layer flag of layer 1 (columns 1-2) as an integer"}},
      {"a first record that is no number", "abc\n", tr, "",
       {"m.IBS:1: cannot read IBSCBUNIT (the IBS cell-by-cell budget unit) (columns 1-10) as an integer"}},
      {"save unit not open", i10({0, 1}) + " 1\n" + arrays + i10({0, 0, 0, 52, 0, 0}), tr, "",
       {"m.IBS:7: IBS unit for saving subsidence must be a writable DATA(BINARY) file, got 52: the unit is not open"}},
      {"save unit of text", i10({0, 1}) + " 1\n" + arrays + i10({0, 0, 0, 0, 0, 52}), tr, "DATA 52 m.txt\n",
       {"m.IBS:7: IBS unit for saving critical head must be a writable DATA(BINARY) file, got 52: the file is open "
        "as text"}},
      {"save unit is the listing", i10({0, 1}) + " 1\n" + arrays + i10({0, 0, 0, 0, 7, 0}), tr, "",
       {"IBS unit for saving compaction must be a writable DATA(BINARY) file, got 7: it is the listing file"}},
      {"save unit is an input file", i10({0, 1}) + " 1\n" + arrays + i10({0, 0, 0, 0, 1, 0}), tr, "",
       {"got 1: it is the input file of a package"}},
      {"save flag without a save unit", i10({0, 1}) + " 1\n" + arrays + i10({0, 0, 0, 0, 0, 0}) + i10({0, 1, 0, 0, 1}),
       tr, "", {"m.IBS:8: IBS ICOMSV asks for a save, but its save unit of the print-code record is 0"}},
      {"flag record missing", i10({0, 1}) + " 1\n" + arrays + i10({0, 0, 0, 0, 0, 0}), tr, "",
       {"m.IBS:8: IBS flags for printing and saving of the time step (6I10), got end of file"}},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bed m;
    m.strt = {m.held, m.h0};
    m.periods = c.periods;
    m.nam_extra = c.nam_extra;
    m.packages = {{"IBS", c.ibs}};
    const auto r = m.run();
    test::expect_stopped(r, m.listing(), c.lines, c.name, {.status = 1});
  }
}

class IbsInProcess : public test::InProcessTest {};

TEST_F(IbsInProcess, SubsidencePackageNamedAlsoStopsAfterTheNotice) {
  open_listing(7);
  create_modules();
  gbl().NLAY = 1;
  open_input(11, "m.ibs", "garbage that is never read\n");
  const std::string lst = expect_stop([] { GWF2IBS7AR(11, 12, 1); });
  EXPECT_EQ(last_stop().status, 1);
  EXPECT_TRUE(test::contains(lst, "0***ERROR*** THE IBS AND SUB PACKAGE SHOULD NOT BOTH BE USED IN \n"
                                  "THE SAME SIMULATION. ********STOPPING******** "))
      << lst;
  EXPECT_TRUE(test::contains(lst, " SUPPORT FOR IBS MAY BE DISCONTINUED IN THE FUTURE.")) << lst;
  EXPECT_FALSE(test::contains(lst, "garbage")) << lst;  // the first record is never read
}

}  // namespace
}  // namespace pel
