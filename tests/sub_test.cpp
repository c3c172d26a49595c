// Subsidence: whole runs checked against Terzaghi's consolidation of a
// doubly drained delay bed, the no-delay system against the interbed-storage
// package on the same model, the delay-system table and budgets, the restart
// records round trip, the output-control ranges, the string solver against
// its coefficients, and the stops on bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/inproc.h"
#include "support/model.h"
#include "support/run.h"
#include "support/stops.h"
#include "basic/bas.h"
#include "basic/global.h"
#include "solvers/sip.h"
#include "subsidence/sub.h"
#include "util/memory.h"
#include "util/units.h"

namespace pel {
namespace {

using test::constant_array;
using test::internal_array;

std::string i10(const std::vector<int>& v) { return test::fixed_ints(v); }

std::string words(std::vector<int> v) {
  std::string s;
  for (int x : v) s += std::to_string(x) + " ";
  return s + "\n";
}

// Output-control record: periods, steps, then the 13 flags.
std::string oc_record(int p1, int p2, int s1, int s2, std::vector<int> flags) {
  flags.resize(13, 0);
  std::vector<int> v{p1, p2, s1, s2};
  v.insert(v.end(), flags.begin(), flags.end());
  return words(v);
}

::testing::AssertionResult runs(test::TestModel& m) {
  const auto r = m.run();
  if (r.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "exit status " << r.status << "\n" << r.out << r.err << m.listing();
}

std::vector<test::ArrayRecord> records_of(const test::TestModel& m, const std::string& file, const std::string& text) {
  std::vector<test::ArrayRecord> v;
  for (auto& r : test::read_array_records(m.dir.file(file)))
    if (r.text == text) v.push_back(r);
  return v;
}

// One row of two cells 10 x 10: column 1 held at 0, column 2 active and
// starting at 10, joined by a conductance of 1e6 so that the head of the
// active cell falls to 0 within the first step.
struct Drop : test::TestModel {
  Drop(int steps, double length) {
    grid = {1, 1, 2, 10.0, 10.0, 20.0, {-20.0}};
    ibound = {-1, 1};
    strt = {0.0, 10.0};
    T = 1e6;
    S = 1e-6;
    periods = {{length, steps, 1.0, false}};
    pcg = "# solver\n50 100 1\n1.0E-9 1.0E-9 1.0 2 1 1 1.0\n";
    oc = "HEAD SAVE UNIT 30\n";
    nam_extra = "DATA(BINARY) 52 m.sub.out\n";
  }
};

// A delay system of one zone under every cell: beds of thickness b, the
// delay starting and preconsolidation heads at 10; compaction by system
// saved every step.
std::string delay_sub(int steps, int nn, double b, double kv, double sse, double ssv, int rst_save = 0,
                      int rst_read = 0) {
  std::string t = "# delay beds\n" + words({40, 1, 0, 1, 1, nn}) ;
  t.pop_back();
  t += " 0.0 1.0 0 " + std::to_string(rst_save) + " " + std::to_string(rst_read) + "\n1\n" + constant_array(1.0) +
       test::num(kv) + " " + test::num(sse) + " " + test::num(ssv) + "\n";
  if (rst_read <= 0) t += constant_array(10.0) + constant_array(10.0);
  t += constant_array(0.0) + constant_array(b) + "CONSTANT 1\n";
  t += words({0, 0, 0, 0, 0, 52, 0, 0, 0, 0, 0, 0}) + oc_record(1, 1, 1, steps, {0, 0, 0, 0, 0, 1});
  return t;
}

double terzaghi_u(double T) {
  const double pi = 3.14159265358979323846;
  double s = 0.0;
  for (int m = 0; m < 200; ++m) {
    const double k = (2.0 * m + 1.0) * pi;
    s += 8.0 / (k * k) * std::exp(-k * k * T / 4.0);
  }
  return 1.0 - s;
}

TEST(SubRun, DelayBedCompactsAsTerzaghisConsolidation) {
  // b = 2, Kv = 1e-3, Ssv = 1e-3: T = Kv t / (Ssv (b/2)^2) = t; steps of
  // 0.01 to t = 2, NN = 10; the head falls by 10 below the
  // preconsolidation head at once.
  const int steps = 200;
  Drop m(steps, 2.0);
  const double b = 2.0, ssv = 1e-3, dh = 10.0;
  m.packages = {{"SUB", delay_sub(steps, 10, b, 1e-3, 1e-4, ssv)}};
  ASSERT_TRUE(runs(m));
  const auto cp = records_of(m, "m.sub.out", " DSYS COMPACTION");
  ASSERT_EQ(cp.size(), static_cast<std::size_t>(steps));
  const double final = ssv * b * dh;
  for (const double T : {0.1, 0.5, 2.0}) {
    const auto& r = cp[static_cast<std::size_t>(std::lround(T / 0.01)) - 1];
    EXPECT_NEAR(r.totim, T, 1e-5);
    const double u = r.values[1] / final;
    EXPECT_NEAR(u, terzaghi_u(T), 0.02 * terzaghi_u(T)) << "T = " << T;
  }
  EXPECT_EQ(cp.back().ilay, 1);  // the system number
  EXPECT_EQ(cp.back().values[0], 0.0f);  // the held cell does not compact
  const std::string lst = m.listing();
  test::expect_balanced(lst);
  // the delay-system table closes: storage change + boundary flow = 0
  EXPECT_TRUE(test::contains(lst, "VOLUMETRIC BUDGET FOR SYSTEMS OF DELAY INTERBEDS")) << lst;
  const std::string row = test::find_line(lst.substr(lst.rfind("VOLUMETRIC BUDGET FOR SYSTEMS")), "      1 ");
  ASSERT_FALSE(row.empty());
  float a, bf, s1, p1, c, d, s2, p2;
  ASSERT_EQ(std::sscanf(row.c_str(), "%*d %f %f %f %f %f %f %f %f", &a, &bf, &s1, &p1, &c, &d, &s2, &p2), 8) << row;
  EXPECT_NEAR(a, cp.back().values[1] * 100.0, 1e-3 * a);  // volume = compaction x area
  EXPECT_NEAR(a + bf, 0.0, 1e-5 * a);
  EXPECT_NEAR(p1, 0.0, 1e-3);
  EXPECT_NEAR(c + d, 0.0, 1e-5 * std::fabs(c) + 1e-9);
}

TEST(SubRun, ZonesOfNoConductivityOrNoElasticStorageAreTaken) {
  // A zone of Sse 0 and Kv above 0: the beds start at their critical head
  // and only ever fall below it, so they consolidate as the zone of Sse
  // 1e-4 does.  A zone of Kv 0 takes no water from its cell: the beds keep
  // their heads and do not compact.
  struct Case {
    const char* name;
    double kv, sse;
    double final_u;  // the degree of consolidation at T = 0.5, or 0
  };
  const Case cases[] = {{"no elastic storage", 1e-3, 0.0, terzaghi_u(0.5)}, {"no conductivity", 0.0, 1e-4, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drop m(50, 0.5);
    m.packages = {{"SUB", delay_sub(50, 10, 2.0, c.kv, c.sse, 1e-3)}};
    ASSERT_TRUE(runs(m));
    const auto cp = records_of(m, "m.sub.out", " DSYS COMPACTION");
    ASSERT_EQ(cp.size(), 50u);
    const double u = cp.back().values[1] / (1e-3 * 2.0 * 10.0);
    EXPECT_NEAR(u, c.final_u, 0.02 * c.final_u + 1e-9);
    test::expect_balanced(m.listing());
  }
}

TEST(SubRun, ThinPermeableDelayBedCompactsLikeANoDelayBed) {
  // Kv large against Ss (b/2)^2 / dt: the bed drains within the step, so
  // its compaction is Ssv b dh at once (the elastic part above is 0 since
  // the beds start at their preconsolidation head).
  Drop m(2, 2.0);
  const double b = 0.1, ssv = 1e-3;
  m.packages = {{"SUB", delay_sub(2, 4, b, 10.0, 1e-4, ssv)}};
  ASSERT_TRUE(runs(m));
  const auto cp = records_of(m, "m.sub.out", " DSYS COMPACTION");
  ASSERT_EQ(cp.size(), 2u);
  EXPECT_NEAR(cp[0].values[1], ssv * b * 10.0, 1e-6);
  EXPECT_NEAR(cp[1].values[1], ssv * b * 10.0, 1e-6);
}

TEST(SubRun, UnderSipTheDelayBedsCompactAsUnderTheConjugateGradientSolver) {
  // SIP extrapolates the boundary head by its last head change (weight 0.5)
  // and leaves converged strings unsolved after the second iteration.
  Drop pcg(20, 0.2), sipm(20, 0.2);
  const std::string t = delay_sub(20, 6, 2.0, 1e-3, 1e-4, 1e-3);
  pcg.packages = {{"SUB", t}};
  std::string ts = t;
  ts.replace(ts.find(" 0.0 1.0 0 "), 11, " 0.5 1.0 2 ");
  sipm.packages = {{"SUB", ts}};
  sipm.solver = "SIP";
  sipm.pcg = "# sip\n400 5\n1.0 1.0E-7 0 0.001 1\n";
  ASSERT_TRUE(runs(pcg));
  ASSERT_TRUE(runs(sipm));
  const auto a = records_of(pcg, "m.sub.out", " DSYS COMPACTION");
  const auto b = records_of(sipm, "m.sub.out", " DSYS COMPACTION");
  ASSERT_EQ(a.size(), 20u);
  ASSERT_EQ(b.size(), 20u);
  for (std::size_t s = 0; s < 20; s += 5)
    EXPECT_NEAR(b[s].values[1], a[s].values[1], 1e-3 * a[s].values[1] + 1e-8) << "step " << s + 1;
  test::expect_balanced(sipm.listing());
}

// One cell 1 x 1 drained by a general-head boundary at 0 from a head of
// 10; a delay bed of 2 that starts at its critical head, 60 days in 60
// steps of growing length, run at two closure criteria.
//   strong boundary: from step 38 on the aquifer head moves by less than
//   the closure between steps, so the solver closes a step at its first
//   iteration, where the string was solved with the storage kind of the
//   heads before it (elastic at the critical head) while the release is
//   booked with the kind after (inelastic).  Such a step stays open until
//   the kinds hold, so the compaction does not depend on the criterion.
//   weak boundary: the head stays near 10 for long, and the deep nodes of
//   the string move across their critical heads by a few units of
//   round-off at every iteration; that is no change of kind, and the run
//   ends normally as the scheme does without the test.
TEST(SubRun, DelayBedCompactionDoesNotDependOnTheClosureCriterion) {
  struct Case {
    const char* name;
    double conductance, storage;  // of the boundary, of the aquifer
    const char *coarse, *fine;
    double tolerance;  // between the compactions of the two runs
    double step38;     // the compaction of step 38, or 0
  };
  const std::vector<Case> cases = {
      {"strong boundary", 1000.0, 1e-3, "1.0E-6", "1.0E-8", 2e-8, 0.018618},  // 0.0194517 if it closed at once
      {"weak boundary", 1e-3, 0.1, "1.0E-5", "1.0E-6", 1e-7, 0.0},
  };
  struct Cell : test::TestModel {
    Cell(const Case& c, const std::string& hclose) {
      grid = {1, 1, 1, 1.0, 1.0, 20.0, {-50.0}};
      ibound = {1};
      strt = {10.0};
      S = c.storage;
      periods = {{60.0, 60, 1.08, false}};
      pcg = "# solver, a cell without faces kept\n50 100 1 1\n" + hclose + " 1.0E-3 1.0 2 1 1 1.0\n";
      oc = "HEAD SAVE UNIT 30\n";
      nam_extra = "DATA(BINARY) 52 m.sub.out\n";
      packages = {{"GHB", "1 0\n1 0\n1 1 1 0.0 " + test::num(c.conductance) + "\n"},
                  {"SUB", delay_sub(60, 10, 2.0, 1e-4, 1e-4, 1e-3)}};
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cell coarse(c, c.coarse), fine(c, c.fine);
    ASSERT_TRUE(runs(coarse));
    ASSERT_TRUE(runs(fine));
    const auto a = records_of(coarse, "m.sub.out", " DSYS COMPACTION");
    const auto b = records_of(fine, "m.sub.out", " DSYS COMPACTION");
    ASSERT_EQ(a.size(), 60u);
    ASSERT_EQ(b.size(), 60u);
    for (std::size_t k = 0; k < 60; ++k)
      EXPECT_NEAR(a[k].values[0], b[k].values[0], c.tolerance) << "step " << k + 1;
    if (c.step38 > 0.0) {
      EXPECT_NEAR(a[37].values[0], c.step38, 2e-6);
    }
    EXPECT_LT(a.back().values[0], 0.02f);  // no more than Ssv b dh
    test::expect_balanced(coarse.listing());
  }
}

// The direct solver with one outer iteration a step: once the head has
// fallen below the beds' critical heads, the one string solve of a step
// takes nodes from elastic to inelastic, so the step cannot close.  It
// fails to converge (and the run stops at the first such step whose budget
// does not balance exactly, STOPERROR 0); the listing says once that the
// delay beds kept it open and what to raise, and the screen repeats it at
// the stop.  With more iterations the same model ends normally.
TEST(SubRun, AStepTheSolversLastIterationLeavesOpenSaysWhy) {
  const std::string note = "SUB: the last string solve of the delay interbeds moved 10 nodes across their critical "
                           "heads, so the time step is not converged: the solver's last outer iteration ended before "
                           "every node kept its storage kind; give the solver more outer iterations";
  for (const int iterations : {1, 20}) {
    SCOPED_TRACE(std::to_string(iterations) + " outer iterations");
    Drop m(10, 1.0);
    m.solver = "DE4";
    m.pcg = "# direct solver\n" + std::to_string(iterations) + " 0 0 0\n3 1 1.0 1.0E-6 1\n";
    m.packages = {{"SUB", delay_sub(10, 10, 2.0, 1e-3, 1e-4, 1e-3)}};
    const auto r = m.run();
    const std::string lst = m.listing();
    if (iterations > 1) {
      EXPECT_EQ(r.status, kExitNormal) << r.out << r.err << lst;
      EXPECT_FALSE(test::contains(lst, "SUB: the last string solve")) << lst;
      continue;
    }
    EXPECT_EQ(r.status, kExitNoConvergence) << r.out << r.err;
    EXPECT_TRUE(test::contains(lst, " \n " + note)) << lst;
    EXPECT_EQ(lst.find(note), lst.rfind(note)) << lst;  // once
    EXPECT_LT(lst.find(note), lst.find("FAILED TO MEET SOLVER CONVERGENCE CRITERIA")) << lst;
    EXPECT_TRUE(test::contains(lst, " STOPPING SIMULATION")) << lst;
    EXPECT_TRUE(test::contains(r.err, note)) << r.err;
  }
}

TEST(SubRun, SteadyFirstPeriodStoresNothingAndRebasesTheBeds) {
  // Period 1 steady: the active cell goes to the held 0 with no storage.
  // Period 2 starts every node and critical head from that head, so the
  // beds stay as they are.
  Drop m(3, 3.0);
  m.periods = {{1.0, 1, 1.0, true}, {3.0, 3, 1.0, false}};
  std::string t = delay_sub(3, 4, 2.0, 1e-3, 1e-4, 1e-3);
  t.replace(t.rfind(oc_record(1, 1, 1, 3, {0, 0, 0, 0, 0, 1})), std::string::npos, oc_record(1, 2, 1, 3, {0, 0, 0, 0, 0, 1}));
  m.packages = {{"SUB", t}};
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nPRINT BUDGET\nPERIOD 2 STEP 3\nPRINT BUDGET\n";
  ASSERT_TRUE(runs(m));
  const auto cp = records_of(m, "m.sub.out", " DSYS COMPACTION");
  ASSERT_EQ(cp.size(), 4u);
  for (const auto& r : cp) EXPECT_NEAR(r.values[1], 0.0, 1e-9) << "period " << r.kper << " step " << r.kstp;
  const std::string lst = m.listing();
  EXPECT_NEAR(test::budget_rate(lst, "DELAY IB STORAGE", false), 0.0, 1e-9);
  // no delay-system table in the steady period
  EXPECT_EQ(lst.find("AT END OF TIME STEP  1 IN STRESS PERIOD  1\n"), std::string::npos);
  EXPECT_TRUE(test::contains(lst, "AT END OF TIME STEP  3 IN STRESS PERIOD  2")) << lst;
}

TEST(SubRun, HeadsBelowTheLayerBottomAddNothingAndStayFinite) {
  // The held cell at -30 pulls the active cell below the layer bottom (-20)
  // of a confined layer: no-delay and delay terms stop there, and the
  // budget, the table and the arrays hold finite numbers.
  Drop m(2, 2.0);
  m.strt = {-30.0, 10.0};
  m.packages = {{"SUB", "40 1 1 1 1 4 0.0 1.0 0 0 0\n1\n1\n" + constant_array(1.0) + constant_array(8.0) +
                            constant_array(1e-3) + constant_array(0.05) + constant_array(0.0) + "1e-3 1e-4 1e-3\n" +
                            constant_array(10.0) + constant_array(10.0) + constant_array(0.0) + constant_array(2.0) +
                            "CONSTANT 1\n" + words({0, 52, 0, 0, 0, 0, 0, 0, 0, 52, 0, 52}) +
                            oc_record(1, 1, 1, 2, {1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1})}};
  ASSERT_TRUE(runs(m));
  const std::string lst = m.listing();
  EXPECT_FALSE(test::contains(lst, "NaN")) << lst;
  EXPECT_FALSE(test::contains(lst, "Infinity"));
  test::expect_balanced(lst);
  const auto sb = records_of(m, "m.sub.out", "      SUBSIDENCE");
  ASSERT_EQ(sb.size(), 2u);
  EXPECT_EQ(sb[0].values[1], 0.0f);
  const auto hc = records_of(m, "m.sub.out", "ND CRITICAL HEAD");
  ASSERT_EQ(hc.size(), 2u);
  EXPECT_EQ(hc[1].values[1], 0.0f);  // a critical head below the bottom reads 0
}

// ---- no-delay system against IBS --------------------------------------------------

// Two cells as in the IBS tests, pumped 10 from the active one over three
// steps; interbeds of critical head 8 and coefficients 1e-3 and 0.05.
struct Bed : test::TestModel {
  Bed() {
    grid = {1, 1, 2, 10.0, 10.0, 20.0, {-20.0}};
    ibound = {-1, 1};
    strt = {5.0, 10.0};
    S = 1e-3;
    periods = {{3.0, 3, 1.0, false}};
    pcg = "# solver\n50 100 1\n1.0E-9 1.0E-9 1.0 2 1 1 1.0\n";
    oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\nSAVE BUDGET\nPRINT BUDGET\nPERIOD 1 STEP 2\nSAVE HEAD\n"
         "SAVE BUDGET\nPRINT BUDGET\nPERIOD 1 STEP 3\nSAVE HEAD\nSAVE BUDGET\nPRINT BUDGET\n";
    nam_extra = "DATA(BINARY) 52 m.sub.out\n";
  }
};

TEST(SubRun, NoDelaySystemEqualsInterbedStorageOnTheSameBed) {
  const std::string arrays = constant_array(8.0) + constant_array(1e-3) + constant_array(0.05) + constant_array(0.0);
  Bed ibs, sub;
  ibs.packages = {{"IBS", i10({40, 1}) + " 1\n" + arrays + i10({0, 0, 0, 0, 52, 0}) + i10({0, 0, 0, 0, 1, 0}) +
                              i10({0, 0, 0, 0, 1, 0}) + i10({0, 0, 0, 0, 1, 0})},
                  {"WEL", "1 0\n1\n1 1 2 -10.0\n"}};
  sub.packages = {{"SUB", "40 1 1 0 0 0 0.0 0.0 0 0 0\n1\n" + arrays + words({0, 0, 0, 0, 0, 52, 0, 0, 0, 0, 0, 0}) +
                              oc_record(1, 1, 1, 3, {0, 0, 0, 0, 0, 1})},
                  {"WEL", "1 0\n1\n1 1 2 -10.0\n"}};
  ASSERT_TRUE(runs(ibs));
  ASSERT_TRUE(runs(sub));
  test::expect_same_heads(ibs.heads(), sub.heads(), 1e-6);
  const auto a = records_of(ibs, "m.sub.out", "      COMPACTION");
  const auto b = records_of(sub, "m.sub.out", "NDSYS COMPACTION");
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), 3u);
  for (std::size_t s = 0; s < 3; ++s) EXPECT_NEAR(a[s].values[1], b[s].values[1], 1e-7) << "step " << s + 1;
  EXPECT_GT(b[2].values[1], b[0].values[1]);
  const double ri = test::budget_rate(ibs.listing(), "INTERBED STORAGE", false);
  const double rs = test::budget_rate(sub.listing(), "INST. IB STORAGE", false);
  EXPECT_NEAR(ri, rs, 1e-5 * ri);
  test::expect_balanced(sub.listing());
  // the row equals its record
  double rec = 0;
  for (const auto& r : sub.budgets())
    if (r.text == "INST. IB STORAGE" && r.kstp == 3) rec = r.total();
  EXPECT_NEAR(rec, rs, 1e-4 * rs);  // the listing shows five digits
}

TEST(SubRun, TwoNoDelaySystemsOfOneLayerAreNamedOnOneLine) {
  // Two no-delay systems in the one layer, their critical heads printed:
  // the layer echo and the header of the critical heads each stand on one
  // line, and the two systems compact as one bed of their summed storage.
  const std::string arrays = constant_array(8.0) + constant_array(1e-3) + constant_array(0.05) + constant_array(0.0);
  const std::string twice = constant_array(8.0) + constant_array(2e-3) + constant_array(0.1) + constant_array(0.0);
  Bed two, one;
  two.packages = {{"SUB", "40 1 2 0 0 0 0.0 0.0 0 0 0\n1 1\n" + arrays + arrays +
                              words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) +
                              oc_record(1, 1, 1, 3, {0, 0, 0, 0, 0, 0, 0, 0, 1})},
                  {"WEL", "1 0\n1\n1 1 2 -10.0\n"}};
  one.packages = {{"SUB", "40 0 1 0 0 0 0.0 0.0 0 0 0\n1\n" + twice}, {"WEL", "1 0\n1\n1 1 2 -10.0\n"}};
  ASSERT_TRUE(runs(two));
  ASSERT_TRUE(runs(one));
  test::expect_same_heads(two.heads(), one.heads(), 1e-5);
  const std::string lst = two.listing();
  test::expect_balanced(lst);
  EXPECT_TRUE(test::has_line(lst, " MODEL LAYER ASSIGNMENTS FOR EACH OF  2 NO-DELAY SYSTEMS OF INTERBEDS:")) << lst;
  EXPECT_TRUE(test::has_line(lst, "    1   1")) << lst;
  EXPECT_TRUE(test::has_line(lst, "  SYSTEM OR SYSTEMS OF NO-DELAY BEDS:  1  2")) << lst;
}

TEST(SubRun, NodesPerStringAreNotUsedWithoutDelaySystemsAndEchoedAsZero) {
  // One no-delay system, no delay systems: NN 0 and NN 2 both run, the echo
  // gives 0 nodes, and the beds (critical head 12 above the starting head
  // 10, lowered to it) compact as beds whose critical head is 10.
  const struct {
    const char* nn;
    double hc;
  } cases[] = {{"0", 12.0}, {"2", 12.0}, {"0", 10.0}};
  std::vector<std::vector<test::ArrayRecord>> heads;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("NN ") + c.nn + ", critical head " + std::to_string(c.hc));
    const std::string arrays =
        constant_array(c.hc) + constant_array(1e-3) + constant_array(0.05) + constant_array(0.0);
    Bed m;
    m.packages = {{"SUB", std::string("40 0 1 0 0 ") + c.nn + " 0.0 0.0 0 0 0\n1\n" + arrays},
                  {"WEL", "1 0\n1\n1 1 2 -10.0\n"}};
    ASSERT_TRUE(runs(m));
    const std::string lst = m.listing();
    EXPECT_TRUE(test::has_line(lst, "                    NUMBER OF NODES IN EACH STRING:  0")) << lst;
    heads.push_back(m.heads());
  }
  test::expect_same_heads(heads[0], heads[1], 0.0);
  test::expect_same_heads(heads[0], heads[2], 0.0);
}

TEST(SubRun, NoDelayCellRisingFromBelowItsBottomStoresFromTheBottom) {
  // The active cell starts at -25, below its layer's bottom (-20), and the
  // held cell at -10 lifts it above the bottom within the one step.  The
  // beds (critical head below everything: elastic) take water for the rise
  // from the bottom only: C (held - h) = S A (h - h0) + Se A (h - bottom).
  Bed m;
  m.strt = {-10.0, -25.0};
  m.periods = {{1.0, 1, 1.0, false}};
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\nSAVE BUDGET\nPRINT BUDGET\n";
  const double ske = 0.05, area = 100.0, bottom = -20.0;
  m.packages = {{"SUB", "40 0 1 0 0 0 0.0 0.0 0 0 0\n1\n" + constant_array(-30.0) + constant_array(ske) +
                            constant_array(0.05) + constant_array(0.0)}};
  ASSERT_TRUE(runs(m));
  const double c = 100.0, sa = m.S * area, se = ske * area;
  const double h_want = (c * m.strt[0] + sa * m.strt[1] + se * bottom) / (c + sa + se);
  const double h = m.heads().back().values[1];
  ASSERT_GT(h, bottom);
  EXPECT_NEAR(h, h_want, 1e-4);
  const std::string lst = m.listing();
  EXPECT_NEAR(test::budget_rate(lst, "INST. IB STORAGE", true), se * (h - bottom), 1e-3 * se * (h - bottom));
  test::expect_balanced(lst);
}

TEST(SubRun, HydrographsOfTheNoDelaySystemFollowItsSavedArrays) {
  const std::string arrays = constant_array(8.0) + constant_array(1e-3) + constant_array(0.05) + constant_array(0.0);
  Bed m;
  m.packages = {{"SUB", "40 1 1 0 0 0 0.0 0.0 0 0 0\n1\n" + arrays + words({0, 0, 0, 0, 0, 52, 0, 0, 0, 52, 0, 0}) +
                            oc_record(1, 1, 1, 3, {0, 0, 0, 0, 0, 1, 0, 0, 0, 1})},
                {"WEL", "1 0\n1\n1 1 2 -10.0\n"},
                {"HYD", "0 50 -999.\nSUB CP C 1 15.0 5.0 cp\nSUB HC C 1 15.0 5.0 hc\nSUB SB C 1 15.0 5.0 sb\n"}};
  m.nam_extra += "DATA(BINARY) 50 m.hyo\n";
  ASSERT_TRUE(runs(m));
  test::Bytes b(m.dir.read("m.hyo"));
  ASSERT_EQ(b.i4(), 3);
  b.skip(4 + 4 + 3 * 20 + 4 + 3 * 4);  // time unit, "TIME", labels, start record
  const auto cp = records_of(m, "m.sub.out", "NDSYS COMPACTION");
  const auto hc = records_of(m, "m.sub.out", "ND CRITICAL HEAD");
  ASSERT_EQ(cp.size(), 3u);
  ASSERT_EQ(hc.size(), 3u);
  for (std::size_t s = 0; s < 3; ++s) {
    b.r4();  // time
    EXPECT_FLOAT_EQ(b.r4(), cp[s].values[1]) << "step " << s + 1;
    EXPECT_FLOAT_EQ(b.r4(), hc[s].values[1]) << "step " << s + 1;
    EXPECT_FLOAT_EQ(b.r4(), cp[s].values[1]) << "step " << s + 1;  // one system: subsidence is its compaction
  }
  EXPECT_LT(hc[2].values[1], 8.0f);
}

// ---- restart records ----------------------------------------------------------------

TEST(SubRun, RestartRecordsContinueTheDelayBedsOfAnEarlierRun) {
  // Run "whole": 20 steps.  Run "first": the first 10, saving the restart
  // records on unit 53.  Run "second": the last 10 from them, with the
  // aquifer heads and compaction where the first ended.
  const double b = 2.0, kv = 1e-3, sse = 1e-4, ssv = 1e-3;
  Drop whole(20, 0.2), first(10, 0.1), second(10, 0.1);
  whole.packages = {{"SUB", delay_sub(20, 6, b, kv, sse, ssv)}};
  first.packages = {{"SUB", delay_sub(10, 6, b, kv, sse, ssv, 53)}};
  first.nam_extra += "DATA(BINARY) 53 m.rst\n";
  first.oc = second.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 10\nSAVE HEAD\n";
  whole.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 20\nSAVE HEAD\n";
  ASSERT_TRUE(runs(whole));
  ASSERT_TRUE(runs(first));
  const std::string rst = first.dir.read("m.rst");
  ASSERT_EQ(rst.size(), 4u + 8u * 12u);  // two delay cells of 6 nodes
  test::Bytes bytes(rst);
  EXPECT_EQ(bytes.i4(), 12);
  const auto h1 = first.heads().back();
  const float c1 = records_of(first, "m.sub.out", " DSYS COMPACTION").back().values[1];
  second.strt = {h1.values[0], h1.values[1]};
  std::string text = delay_sub(10, 6, b, kv, sse, ssv, 0, 53);
  const std::string zero = constant_array(0.0);
  text.replace(text.find(zero), zero.size(), "INTERNAL 1.0 (FREE) -1\n0.0 " + test::num(c1) + "\n");
  second.packages = {{"SUB", text}};
  second.dir.write("m.rst", rst);
  second.nam_extra += "DATA(BINARY) 53 m.rst OLD\n";
  ASSERT_TRUE(runs(second));
  const std::string lst = second.listing();
  EXPECT_TRUE(test::contains(lst, " HEAD AND PRECONSOLIDATION HEAD FOR DELAY BEDS ARE BEING READ FROM RESTART RECORDS"));
  const float cw = records_of(whole, "m.sub.out", " DSYS COMPACTION").back().values[1];
  const float c2 = records_of(second, "m.sub.out", " DSYS COMPACTION").back().values[1];
  EXPECT_NEAR(c2, cw, 1e-6 * std::fabs(cw) + 1e-9);
  EXPECT_GT(cw, c1);
  test::expect_same_last_heads(whole.heads(), second.heads(), 1e-6);
  EXPECT_EQ(second.dir.read("m.rst"), rst);  // read, not written
}

// The restart records read and saved on one file: the file the run reads
// would be overwritten, so the run stops at the input and leaves it as it was.
TEST(SubRun, RestartRecordsReadAndSavedOnOneFileStopAndKeepTheFile) {
  const double b = 2.0, kv = 1e-3, sse = 1e-4, ssv = 1e-3;
  Drop first(5, 0.05), again(5, 0.05);
  first.packages = {{"SUB", delay_sub(5, 6, b, kv, sse, ssv, 53)}};
  first.nam_extra += "DATA(BINARY) 53 m.rst\n";
  ASSERT_TRUE(runs(first));
  const std::string rst = first.dir.read("m.rst");
  again.dir.write("m.rst", rst);
  again.packages = {{"SUB", delay_sub(5, 6, b, kv, sse, ssv, 53, 53)}};
  again.nam_extra += "DATA(BINARY) 53 m.rst UNKNOWN\n";  // kept, and open for writing
  const test::RunResult r = again.run();
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(test::contains(r.err, "a file the run reads as input cannot take output: unit 53")) << r.err;
  EXPECT_EQ(again.dir.read("m.rst"), rst);
}

// ---- output control ---------------------------------------------------------------------

TEST(SubRun, OutputControlRangesAreClampedAndLaterRecordsOverride) {
  // Three periods of 2, 5 and 1 steps; flag 2 (save subsidence) by records.
  struct Case {
    const char* name;
    std::vector<std::string> records;
    std::vector<std::pair<int, int>> saved;  // period, step
  };
  const std::vector<Case> cases = {
      {"one step", {oc_record(1, 1, 1, 1, {0, 1})}, {{1, 1}}},
      {"every step", {oc_record(0, 999, 1, 999, {0, 1})},
       {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {3, 1}}},
      {"reversed periods cover the last", {oc_record(3, 2, 4, 5, {0, 1})}, {{2, 4}, {2, 5}}},
      {"all -1 changes nothing",
       {oc_record(2, 2, 1, 2, {0, 1}), oc_record(1, 3, 1, 999, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1})},
       {{2, 1}, {2, 2}}},
      {"all 0 switches off", {oc_record(1, 3, 1, 999, {0, 1}), oc_record(2, 2, 2, 999, {})},
       {{1, 1}, {1, 2}, {2, 1}, {3, 1}}},
      // words missing at the end of a record read as 0
      {"a short record", {"2 2 1 2 0 1\n"}, {{2, 1}, {2, 2}}},
      {"a record of the range alone switches off", {oc_record(1, 1, 1, 2, {0, 1}), "1 1 2 2\n"}, {{1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drop m(1, 1.0);
    m.periods = {{2.0, 2, 1.0, false}, {5.0, 5, 1.0, false}, {1.0, 1, 1.0, false}};
    std::string t = "40 " + std::to_string(c.records.size()) + " 1 0 0 0 0.0 0.0 0 0 0\n1\n" +
                    constant_array(8.0) + constant_array(1e-3) + constant_array(0.05) + constant_array(0.0) +
                    "0 52\n";  // the other print codes and save units read as 0
    for (const auto& r : c.records) t += "# a record\n" + r;
    m.packages = {{"SUB", t}};
    ASSERT_TRUE(runs(m));
    std::vector<std::pair<int, int>> got;
    for (const auto& r : records_of(m, "m.sub.out", "      SUBSIDENCE")) got.push_back({r.kper, r.kstp});
    EXPECT_EQ(got, c.saved);
  }
}

// A print code of the most negative integer (no magnitude of its own):
// the subsidence is printed in strips, as for the largest code, and the
// run ends normally.
TEST(SubRun, PrintCodeOfTheMostNegativeIntegerPrintsInStrips) {
  Drop m(1, 1.0);
  m.packages = {{"SUB", "40 1 1 0 0 0 0.0 0.0 0 0 0\n1\n" + constant_array(8.0) + constant_array(1e-3) +
                            constant_array(0.05) + constant_array(0.0) +
                            words({-2147483647 - 1, 52, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) +
                            oc_record(1, 1, 1, 1, {1})}};
  ASSERT_TRUE(runs(m));
  EXPECT_TRUE(test::contains(m.listing(), "SUBSIDENCE IN LAYER   1 AT END OF TIME STEP   1 IN STRESS PERIOD    1"))
      << m.listing();
}

// Two billion material zones: their table (24 GiB) is refused before a zone
// is read, where it does not fit in the machine's memory.
TEST(SubRun, MaterialZonesPastTheMemoryStop) {
  if (fits_in_memory(2147483647.0 * 12.0)) GTEST_SKIP() << "the zone table would fit in this machine's memory";
  Drop m(1, 1.0);
  m.packages = {{"SUB", "0 0 0 1 2147483647 4 0.0 1.0 0 0 0\n1\n"}};
  const auto r = m.run();
  test::expect_stopped(r, m.listing(), {"SUB: the material zones (NMZ) need 24.0 GiB, more than this machine can hold"},
                       "two billion zones", {.status = 1});
}

// ---- the string solver ------------------------------------------------------------------

TEST(SubString, TwoNodeStringHasTheCoefficientsOfItsEdgeCase) {
  const float a = 2.0f, cs = 0.5f * 4.0f, sse = 0.1f, ssv = 1.0f;  // dz 0.5, 1/DELT 4
  // node 1 below its critical head (inelastic), node 2 exactly at it (elastic)
  const float h[2] = {3.0f, 4.0f}, p[2] = {4.0f, 5.5f}, c[2] = {4.0f, 4.0f};
  float off[2], diag[2], rhs[2];
  SGWF2SUB7TRIFILL(1.0f, 0.5f, a, sse, ssv, 4.0f, h, p, c, 2, off, diag, rhs);
  EXPECT_FLOAT_EQ(diag[0], -3 * a - ssv * cs);
  EXPECT_FLOAT_EQ(diag[1], -a - 0.5f * sse * cs);
  EXPECT_FLOAT_EQ(off[0], a);
  const float f1 = (sse * (c[0] - p[0]) - ssv * c[0]) * cs;
  const float f2 = 0.5f * cs * (sse * (c[1] - p[1]) - sse * c[1]);
  EXPECT_FLOAT_EQ(rhs[0], (f1 - 1.0f * 2 * a) - diag[0] * h[0] - a * h[1]);
  EXPECT_FLOAT_EQ(rhs[1], -a * h[0] - h[1] * diag[1] + f2);
}

TEST(SubString, SolveAgreesWithADirectSolve) {
  // B x + A (neighbours) = R on four nodes.
  const float B[4] = {-5, -4, -4.5f, -2}, A = 1.5f, R[4] = {1, -2, 0.5f, 3};
  float off[4] = {A, A, A, A}, diag[4], rhs[4];
  std::copy(B, B + 4, diag);
  std::copy(R, R + 4, rhs);
  SGWF2SUB7TRISOLVE(4, off, diag, rhs);
  for (int n = 0; n < 4; ++n) {
    double r = B[n] * rhs[n];
    if (n > 0) r += A * rhs[n - 1];
    if (n < 3) r += A * rhs[n + 1];
    EXPECT_NEAR(r, R[n], 1e-5) << "row " << n;
  }
}

// ---- bad input ------------------------------------------------------------------------

TEST(SubRun, BadInputStopsWithItsMessage) {
  const std::string nd = constant_array(8.0) + constant_array(1e-3) + constant_array(0.05) + constant_array(0.0);
  const std::string head = "0 0 0 1 1 4 0.0 1.0 0 ";
  const std::string delay = constant_array(10.0) + constant_array(10.0) + constant_array(0.0);
  struct Case {
    const char* name;
    std::string sub;
    std::vector<test::StressPeriod> periods;
    std::string nam_extra;
    std::string line;
  };
  const std::vector<test::StressPeriod> tr{{1.0, 1, 1.0, false}};
  const std::vector<Case> cases = {
      {"no systems", "0 0 0 0 0 0 0.0 0.0 0 0 0\n", tr, "",
       " NO LAYERS WITH INTERBED STORAGE OF EITHER TYPE WERE SPECIFIED IN INPUT.\n SIMULATION ABORTED."},
      {"no zone", "0 0 0 1 0 4\n", tr, "", "  STOPPING-- At least one property zone must be specified for delay beds."},
      {"one node", "0 0 0 1 1 1\n", tr, "",
       "  STOPPING-- Number of nodes in strings for delay beds (NN) should be at least 2."},
      {"layer out of range", "0 0 1 0 0 0\n2\n", tr, "",
       " IMPROPER LAYER ASSIGNMENT FOR NO-DELAY SYSTEM OF INTERBEDS.\n ABORTING..."},
      {"delay layer out of range", head + "0 0\n0\n", tr, "",
       " IMPROPER LAYER ASSIGNMENT FOR DELAY SYSTEM OF INTERBEDS.\n ABORTING..."},
      {"short layer line", "0 0 2 0 0 0\n1\n", tr, "",
       "m.SUB:2: layers of the no-delay systems: 2 numbers expected, 1 missing"},
      {"no delay cell", head + "0 0\n1\n" + constant_array(0.5), tr, "",
       "  STOPPING-- Delay beds were not found in  array specifying numbers of delay beds (RNB)."},
      {"zero thickness", head + "0 0\n1\n" + constant_array(1.0) + "1e-3 1e-4 1e-3\n" + delay + constant_array(0.0) +
                             "CONSTANT 1\n",
       tr, "", " A VALUE OF ZERO WAS FOUND IN THE DZ ARRAY WHERE DELAY INTERBEDS OCCUR."},
      {"thickness of a node spacing below the normal numbers",
       head + "0 0\n1\n" + constant_array(1.0) + "1e-3 1e-4 1e-3\n" + delay + constant_array(1e-40) + "CONSTANT 1\n",
       tr, "", "SUB delay system 1, row 1, column 1: the delay interbed thickness must be a finite number whose node"},
      {"zone out of range", head + "0 0\n1\n" + constant_array(1.0) + "1e-3 1e-4 1e-3\n" + delay +
                                constant_array(1.0) + "CONSTANT 2\n",
       tr, "", "SUB delay system 1, row 1, column 1: the material zone of a delay cell must be from 1 to 1, got 2"},
      {"zone without conductivity or elastic storage", head + "0 0\n1\n" + constant_array(1.0) + "0.0 0.0 1e-3\n",
       tr, "",
       "m.SUB:4: SUB material zone 1: a vertical conductivity of 0 needs elastic and inelastic specific storages "
       "above 0 (else a node of the beds has no equation), got an elastic specific storage of 0"},
      {"zone without conductivity or inelastic storage", head + "0 0\n1\n" + constant_array(1.0) + "0 1e-4 0\n",
       tr, "", "got an inelastic specific storage of 0"},
      {"zone of negative storage", head + "0 0\n1\n" + constant_array(1.0) + "1e-3 -1e-4 1e-3\n", tr, "",
       "m.SUB:4: SUB material zone 1: the vertical conductivity and the elastic and inelastic specific storages must "
       "be finite numbers, not below 0, got -0.0001"},
      {"zone line short", head + "0 0\n1\n" + constant_array(1.0) + "1e-3 1e-4\n", tr, "",
       "m.SUB:4: SUB material zone 1: three numbers expected"},
      {"steady second period", "0 0 1 0 0 0\n1\n" + nd, {{1.0, 1, 1.0, false}, {1.0, 1, 1.0, true}}, "",
       " SUBSIDENCE CANNOT BE USED IN SIMULATIONS IN WHICH STRESS PERIODS OTHER THAN THE \n  FIRST ARE STEADY-STATE."},
      {"restart save unit of text", head + "54 0\n1\n", tr, "DATA 54 m.txt\n",
       "m.SUB:1: SUB unit for saving the delay-bed restart records must be a writable DATA(BINARY) file, got 54: the "
       "file is open as text"},
      {"restart read unit not open", head + "0 55\n1\n", tr, "",
       "SUB unit of the delay-bed restart records to read must be a readable DATA(BINARY) file, got 55: the unit is "
       "not open"},
      {"save flag to the listing", "0 1 1 0 0 0\n1\n" + nd + words({0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) +
                                       oc_record(1, 1, 1, 1, {0, 1}),
       tr, "", "SUB unit for saving subsidence (a save flag of the output-control records asks for it) must be a "
               "writable DATA(BINARY) file, got 7: it is the listing file"},
      {"save flag without a unit", "0 1 1 0 0 0\n1\n" + nd + words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) +
                                       oc_record(1, 1, 1, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
       tr, "", "got 0: the unit is not open"},
      {"a word that is no number", "0 x 1 0 0 0\n", tr, "", "m.SUB:1"},
      {"absurd number of systems", "0 0 2000000000 0 0 0\n", tr, "",
       "SUB: the cells of all no-delay systems must be at most 2147483647, got 4000000000"},
      {"absurd number of nodes", "0 0 0 1 1 2000000000 0.0 1.0 0 0 0\n1\n" + constant_array(1.0), tr, "",
       "SUB: the delay-bed nodes (delay cells x NN) must be at most 2147483647, got 4000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drop m(1, 1.0);
    m.periods = c.periods;
    m.nam_extra = c.nam_extra;
    m.packages = {{"SUB", c.sub}};
    const auto r = m.run();
    test::expect_stopped(r, m.listing(), {c.line}, c.name, {.status = 1});
  }
}

TEST(SubRun, RestartRecordsOfAnotherRunStop) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string line;
  };
  auto rec = [](int n, int values) {
    std::string s(reinterpret_cast<const char*>(&n), 4);
    const float v = 10.0f;
    for (int k = 0; k < values; ++k) s.append(reinterpret_cast<const char*>(&v), 4);
    return s;
  };
  const std::vector<Case> cases = {
      {"another node count", rec(12, 24),
       " HEAD AND PRECONSOLIDATION HEAD FOR DELAY BEDS CANNOT BE READ FROM RESTART RECORDS\n SIMULATION ABORTING"},
      {"cut short", rec(8, 12), "must be exactly 68 bytes long"},
      {"too long", rec(8, 17), "must be exactly 68 bytes long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drop m(1, 1.0);
    m.packages = {{"SUB", delay_sub(1, 4, 1.0, 1e-3, 1e-4, 1e-3, 0, 53)}};
    m.dir.write("m.rst", c.bytes);
    m.nam_extra += "DATA(BINARY) 53 m.rst OLD\n";
    const auto r = m.run();
    test::expect_stopped(r, m.listing(), {c.line}, c.name, {.status = 1});
    EXPECT_EQ(m.dir.read("m.rst"), c.bytes);
  }
}

TEST(SubRun, InterbedStorageNamedWithSubsidenceStops) {
  Drop m(1, 1.0);
  m.packages = {{"IBS", i10({0, 0}) + " 1\n"}, {"SUB", "0 0 1 0 0 0\n1\n"}};
  const auto r = m.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(test::contains(m.listing(), "0***ERROR*** THE IBS AND SUB PACKAGE SHOULD NOT BOTH BE USED IN ")) << m.listing();
}

}  // namespace
}  // namespace pel

namespace pel {
namespace {

class SubInput : public test::InProcessTest {
 protected:
  // One row of four cells, one layer; NPER 1 transient of one step.
  void SetUp() override {
    InProcessTest::SetUp();
    open_listing(7);
    create_modules();
    test::make_cell_arrays(4, 1, 1);
    test::make_flat_layers({10.0f, 0.0f});
    ModelGlobal& g = gbl();
    g.NPER = 1;
    g.NSTEPS = Array<int>::make(1);
    g.NSTEPS(1) = 1;
    g.SSFLAG = Array<int>::make(1);
    g.SSFLAG(1) = 0;
    g.DELR = Array<float>::make(4);
    g.DELC = Array<float>::make(1);
    g.DELR.fill(10.0f);
    g.DELC.fill(10.0f);
    g.HNEW.fill(5.0);
  }
};

TEST_F(SubInput, DelayCellsOwnStringsOfNodesAtTheirStartingHeads) {
  struct Case {
    int nn;
    double thickness;
    float dz;  // the node spacing stored
  };
  for (const Case c : {Case{4, 2.0, 2.0f * 0.5f / 3.5f}, Case{2, 3.0, 1.0f}}) {
    SCOPED_TRACE("NN = " + std::to_string(c.nn));
    open_input(11, "m.sub" + std::to_string(c.nn),
               "0 0 0 1 1 " + std::to_string(c.nn) + " 0.0 1.0 0 0 0\n1\n" +
                   test::internal_array({1.0, 1.0, 0.99, 1.0}, 4) + "1e-3 1e-4 1e-3\n" + constant_array(7.0) +
                   constant_array(9.0) + constant_array(0.0) + constant_array(c.thickness) + "CONSTANT 1\n");
    GWF2SUB7AR(11, 1);
    const Sub& s = sub();
    EXPECT_EQ(s.SUBDBNODES, 3 * c.nn);  // the cell of 0.99 beds owns none
    for (int n = 0; n < s.SUBDBNODES; ++n) {
      EXPECT_EQ(s.SUBDBHEAD[static_cast<std::size_t>(n)], 7.0f);
      EXPECT_EQ(s.SUBDBHEADOLD[static_cast<std::size_t>(n)], 7.0f);
      EXPECT_EQ(s.SUBDBCRITHD[static_cast<std::size_t>(n)], 7.0f);  // no higher than the head
    }
    EXPECT_FLOAT_EQ(s.DZ[0], c.dz);
    GWF2SUB7DEALLOC(1);
    units().close(11);
  }
}

TEST_F(SubInput, RestartReadUnitIsNamedEvenWithoutDelayBeds) {
  // One no-delay system and restart units to save and to read: both are
  // named in the listing, and a warning says the read unit is not used.
  open_input(11, "m.sub",
             "0 0 1 0 0 0 0.0 0.0 0 56 55\n1\n" + constant_array(8.0) + constant_array(1e-3) + constant_array(0.05) +
                 constant_array(0.0));
  GWF2SUB7AR(11, 1);
  const std::string lst = listing();
  EXPECT_TRUE(test::contains(lst, " RESTART INFORMATION WILL BE SAVED ON UNIT    56 FOR DELAY INTERBEDS\n"
                                  " RESTART INFORMATION WILL BE READ FROM UNIT    55 FOR DELAY INTERBEDS\n"
                                  " WARNING: RESTART READ UNIT    55 IS NOT USED: THERE ARE NO DELAY INTERBEDS\n"))
      << lst;
  GWF2SUB7DEALLOC(1);
}

TEST_F(SubInput, UnderSipOnlyTheRunsFirstDelayCellTakesNoHeadChange) {
  // Four delay cells at head 5 in beds at 5; SIP's last head change -1 in
  // every cell and a weight of 0.5: a string solved against 4.5 falls, one
  // solved against the cell's head 5 stays.  The first delay cell that the
  // formulate reaches in the run takes no head change; at any later
  // iteration (the first of a step or of a period included) every cell
  // takes SIP's.
  open_input(11, "m.sub",
             "0 0 0 1 1 4 0.5 1.0 0 0 0\n1\n" + constant_array(1.0) + "1e-3 1e-4 1e-3\n" + constant_array(5.0) +
                 constant_array(5.0) + constant_array(0.0) + constant_array(2.0) + "CONSTANT 1\n");
  GWF2SUB7AR(11, 1);
  bas().DELT = 1.0f;
  gbl().HEADSTEP.fill(5.0f);
  SIPSAVE.create().ctl.HCLOSE = 1e-3f;
  sip().work.WORK = Array<float>::make(4);
  sip().work.WORK.fill(-1.0f);
  Sub& s = sub();
  auto top_node = [&](int cell) { return s.SUBDBHEAD[static_cast<std::size_t>(cell * s.NN)]; };
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE("formulate call " + std::to_string(call));
    s.SUBDBHEAD.fill(5.0f);
    GWF2SUB7FORM(1, 1, 9, 1);  // the first outer iteration of a step
    EXPECT_EQ(top_node(0) == 5.0f, call == 1);
    for (int cell = 1; cell < 4; ++cell) EXPECT_LT(top_node(cell), 5.0f - 1e-3f) << "cell " << cell + 1;
    if (call == 2) {
      for (int cell = 1; cell < 4; ++cell) EXPECT_EQ(top_node(0), top_node(cell));
    }
  }
  SIPSAVE.release(1);
  GWF2SUB7DEALLOC(1);
}

}  // namespace
}  // namespace pel
