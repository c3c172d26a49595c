// Whole runs with flow observations (DROB, RVOB, GBOB, STOB, CHOB) on a strip
// of cells with a specified head at one end: the simulated equivalents
// against the boundary packages' own budgets and closed forms, the weighting
// of the two steps around an observation time, and every input stop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/model.h"
#include "support/run.h"
#include "support/stops.h"

namespace pel {
namespace {

using test::budget_rate;
using test::contains;
using test::count_lines;
using test::has_line;

// One row of cells of 10 x 10, T = 100, the first cell a specified head h0.
struct Strip : test::TestModel {
  // Tests change the public members after construction and before run(), so both arrays get their
  // full size here. Index k holds column k + 1: ibound[10] is column 11 of the default strip.
  explicit Strip(int ncol = 11, double h0 = 10.0, double hstart = 5.0) {
    pcg = "# solver\n100 200 1\n1.0E-9 1.0E-7 1.0 2 1 1 1.0\n";
    grid = {1, 1, ncol, 10.0, 10.0, 10.0, {-20.0}};
    ibound.assign(static_cast<std::size_t>(ncol), 1);
    // The negative entry holds the head of column 1 at its starting value, so strt[0] below is the
    // specified head itself and hstart only a first guess elsewhere.
    ibound[0] = -1;
    strt.assign(static_cast<std::size_t>(ncol), hstart);
    strt[0] = h0;
    // Unit 50 is the fourth value on the first line of the observation packages below. A test with
    // more than one such package must add a unit and file for each.
    nam_extra = "DATA 50 m.obsout\n";
  }
  // The observation file: name -> simulated value.
  std::map<std::string, double> simulated() const {
    // The file is read anew at each call, so it must follow a finished run. Names may hold no
    // blanks, reading ends at the first line that does not fit the three fields, and a name that
    // comes twice keeps its last value.
    std::map<std::string, double> r;
    std::istringstream s(dir.read("m.obsout"));
    double sim = 0, obs = 0;
    std::string name;
    while (s >> sim >> obs >> name) r[name] = sim;
    return r;
  }
  // The values of the budget records with this text, in order.
  std::vector<double> record_cells(const std::string& text, int j) const {
    // The text is compared whole, so callers pass it with its leading blanks, 16 characters in
    // all. The result has one value per matching record: back() is the last one saved, and the
    // index counts saved steps from 0.
    std::vector<double> v;
    for (const auto& r : budgets())
      if (r.text == text) v.push_back(r.cell(j, 1, 1));
    return v;
  }
};

::testing::AssertionResult runs_normally(Strip& m) {
  // The result carries the program's output and the listing, so a failed ASSERT_TRUE shows why the
  // run stopped. Tests use it before they read any output file.
  const auto r = m.run();
  if (r.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "exit status " << r.status << "\n" << r.out << r.err << m.listing();
}

// Ten significant digits are enough for a single-precision value to be read back with the same
// bits, which the test of small flows relies on. The newline is included, so calls can be joined
// into a list of cells.
std::string line(std::initializer_list<double> v) {
  std::ostringstream s;
  s.precision(10);
  for (double x : v) s << x << ' ';
  return s.str() + "\n";
}

// ---- drains, rivers, general-head boundaries ---------------------------------------

TEST(FlowObservations, DrainObservationsAreTheDrainBudgetTimesTheFactors) {
  Strip m;
  // Drains in columns 10 and 11, and one in the specified-head cell at its
  // own head (elevation 10): that one carries no flow and is noted.
  m.packages.push_back({"DRN", "3 40\n3\n" + line({1, 1, 10, 1.0, 2.0}) + line({1, 1, 11, 0.5, 3.0}) +
                                   line({1, 1, 1, 10.0, 5.0})});
  // The first line gives 3 groups, 5 cells in all (2 + 2 + 1), 3 observations in all and the
  // output unit; the next line is the time factor. A group then has its counts of observations and
  // cells, its observations (name, period, time offset, observed value) and its cells with their
  // factors. The totals must match the groups or the run stops.
  m.packages.push_back({"DROB", "# drains\n3 5 3 50\n1.0\n"
                                "1 -2\nall 1 1.0 -20.0\n1 1 10 7.0\n1 1 11 7.0\n"
                                "1 2\nhalf 1 1.0 -10.0\n1 1 10 0.5\n1 1 11 0.5\n"
                                "1 1\natcell 1 1.0 0.0\n1 1 1 1.0\n"});
  ASSERT_TRUE(runs_normally(m));
  const std::string lst = m.listing();
  // The last argument picks the side of the budget: true for flow out of the model, false for flow
  // into it.
  const double out = budget_rate(lst, "DRAINS", true);
  // Without outflow the comparisons below would hold for zeros and prove nothing.
  ASSERT_GT(out, 1.0);
  auto sim = m.simulated();
  // Simulated equivalents are positive for flow into the aquifer, so what the drains take out
  // comes back negative.
  EXPECT_TRUE(test::close(sim["all"], -out, 1e-4, 1e-5)) << sim["all"] << " vs " << -out;
  // A positive cell count keeps the factors as read, here 0.5 for both cells.
  EXPECT_TRUE(test::close(sim["half"], -0.5 * out, 1e-4, 1e-5)) << sim["half"];
  // Head and elevation are both 10, so the flow is 5 x (10 - 10) and the zero is exact; no
  // tolerance is needed.
  EXPECT_EQ(sim["atcell"], 0.0);
  // The cells' own records agree cell by cell.
  const double q10 = m.record_cells("          DRAINS", 10).back(), q11 = m.record_cells("          DRAINS", 11).back();
  EXPECT_TRUE(test::close(sim["all"], q10 + q11, 1e-4, 1e-5));
  // The -2 of the first group gives factors 1.00 whatever was read.
  EXPECT_TRUE(contains(lst, "   GROUP NUMBER:      1   BOUNDARY TYPE: DRN   NUMBER OF CELLS IN GROUP:     -2"));
  EXPECT_TRUE(has_line(lst, "          1.    1.    10.     1.00"));
  EXPECT_TRUE(has_line(lst, " HEADS AT DRAIN CELLS ARE BELOW THE BOTTOM OF THE DRAIN BED AT THE CELLS LISTED"));
  // Layer, row and column of the noted drain. Its head only equals the elevation, so the note
  // covers equality as well as a lower head.
  EXPECT_TRUE(has_line(lst, "      1      1      1"));
  EXPECT_TRUE(has_line(lst, "      1 OF THE      1 CELLS USED TO SIMULATE THE GAIN OR LOSS ARE"));
  EXPECT_TRUE(has_line(lst, " DRAIN FLOW OBSERVATIONS"));
  EXPECT_TRUE(contains(lst, " SUM OF SQUARED DIFFERENCE:"));
}

TEST(FlowObservations, RiverBelowItsBottomGivesTheLimitedRate) {
  // Head 0 far from a river of stage 8, bottom 5, C 1: the head under the
  // river stays below the bottom, so the river loses C (stage - bottom).
  const double stage = 8.0, C = 1.0, bot = 5.0;
  // The river's 3 units of flow pass ten conductances of 100 in series, together 10, and raise the
  // head under it to 3 / 10 = 0.3. That is well below the bottom at 5; without the limit the rate
  // would be about 1 x (8 - 0.3) = 7.7 instead of 3.
  Strip m(11, 0.0, 0.0);
  m.packages.push_back({"RIV", "1 40\n1\n" + line({1, 1, 11, stage, C, bot})});
  m.packages.push_back({"RVOB", "1 1 1 50\n1.0\n1 1\nriv 1 1.0 3.0\n1 1 11 1.0\n"});
  ASSERT_TRUE(runs_normally(m));
  auto sim = m.simulated();
  EXPECT_TRUE(test::close(sim["riv"], C * (stage - bot), 1e-6, 1e-6)) << sim["riv"];
  EXPECT_TRUE(test::close(sim["riv"], budget_rate(m.listing(), "RIVER LEAKAGE", false), 1e-4, 1e-5));
  EXPECT_TRUE(has_line(m.listing(), " HEADS AT RIVER CELLS ARE BELOW THE BOTTOM OF THE RIVER BED AT THE CELLS LISTED"));
  EXPECT_TRUE(has_line(m.listing(), "      1      1     11"));
}

TEST(FlowObservations, GhbObservationIsTheGhbBudgetOfItsCells) {
  Strip m;
  // The boundary head of 2 in column 11 takes water out and the head of 12 in column 6 lets water
  // in, so both signs meet in one observation.
  m.packages.push_back({"GHB", "2 40\n2\n" + line({1, 1, 11, 2.0, 5.0}) + line({1, 1, 6, 12.0, 1.0})});
  // The cell total is 2 + 1 + 0 = 3. The last group still has its observation line but no cell
  // lines after it. The negative count of the first group puts 1.0 in place of the factors 9.
  m.packages.push_back({"GBOB", "3 3 3 50\n1.0\n1 -2\nboth 1 1.0 0.0\n1 1 11 9\n1 1 6 9\n"
                                "1 1\nwest 1 1.0 0.0\n1 1 11 0.0\n1 0\nempty 1 1.0 0.0\n"});
  ASSERT_TRUE(runs_normally(m));
  const std::string lst = m.listing();
  // The budget keeps inflow and outflow apart, while the observation adds signed flows, so the net
  // rate is in minus out.
  const double net = budget_rate(lst, "HEAD DEP BOUNDS", false) - budget_rate(lst, "HEAD DEP BOUNDS", true);
  auto sim = m.simulated();
  EXPECT_TRUE(test::close(sim["both"], net, 1e-4, 1e-5)) << sim["both"] << " vs " << net;
  EXPECT_EQ(sim["west"], 0.0);  // a factor of 0.0 stays 0.0
  EXPECT_EQ(sim["empty"], 0.0);
  // A group without cells counts as all dry, once per step it is taken at.
  EXPECT_EQ(test::count_lines(lst, " ALL CELLS INCLUDED IN THIS OBSERVATION ARE DRY"), 1);
  EXPECT_TRUE(has_line(lst, " GHB FLOW OBSERVATIONS"));
}

// A small flow beside a large head: the observed flow is C (a - h) with the
// difference in double precision, not C a - C h with C a rounded to single
// (which leaves only two or three digits of it here).
TEST(FlowObservations, SmallFlowsBesideLargeHeadsKeepTheirDigits) {
  const float h0 = 1000.0f, c = 0.3f;
  // These are floats so that the expected values start from the same rounded numbers the run
  // reads. C a is about 300.003, where neighbouring single-precision values lie about 3e-5 apart,
  // while the flow sought is only about 0.003.
  const float hb = 1000.01f, elev = 999.99f, stage = 1000.02f, rbot = 990.0f;
  // All three boundaries sit in the specified-head cell, so the head in the formulas is exactly
  // 1000 and no solver error enters.
  Strip m(3, h0, h0);
  m.packages.push_back({"GHB", "1 0\n1\n" + line({1, 1, 1, hb, c})});
  m.packages.push_back({"DRN", "1 0\n1\n" + line({1, 1, 1, elev, c})});
  // The bottom at 990 lies below the head, so the river follows C (stage - h) and not its limited
  // rate.
  m.packages.push_back({"RIV", "1 0\n1\n" + line({1, 1, 1, stage, c, rbot})});
  m.packages.push_back({"GBOB", "1 1 1 50\n1.0\n1 1\nghb 1 1.0 0.0\n1 1 1 1.0\n"});
  m.packages.push_back({"DROB", "1 1 1 51\n1.0\n1 1\ndrn 1 1.0 0.0\n1 1 1 1.0\n"});
  m.packages.push_back({"RVOB", "1 1 1 52\n1.0\n1 1\nriv 1 1.0 0.0\n1 1 1 1.0\n"});
  m.nam_extra += "DATA 51 m.obsout2\nDATA 52 m.obsout3\n";
  ASSERT_TRUE(runs_normally(m));
  // simulated() reads only m.obsout, so this takes the first number of the named file, the
  // equivalent of its single observation. A file without a number gives 0, which the comparison
  // below rejects.
  auto value = [&](const std::string& file) {
    std::istringstream s(m.dir.read(file));
    double sim = 0;
    s >> sim;
    return sim;
  };
  const double h = h0;  // the specified head
  const struct {
    const char* file;
    // The heads are subtracted first and the small difference is then multiplied, all in double
    // precision. For the GHB this is about 0.3 x 0.01 = 0.003; for the drain it is about -0.003.
    double want;
  } cases[] = {{"m.obsout", double(c) * (double(hb) - h)},
               {"m.obsout2", double(c) * (double(elev) - h)},
               {"m.obsout3", double(c) * (double(stage) - h)}};
  for (const auto& k : cases) {
    ASSERT_GT(std::fabs(k.want), 1e-3) << k.file;
    EXPECT_TRUE(test::close(value(k.file), k.want, 1e-6, 1e-10)) << k.file << ": " << value(k.file) << " vs " << k.want;
  }
}

TEST(FlowObservations, InactiveCellsAddNothingAndAllInactiveIsReported) {
  // The drain of column 12 lies in an inactive cell; the one of column 11
  // carries the strip's flow.
  Strip m(12);
  // Index 11 is column 12. This comes before the run, so the strip effectively ends at column 11.
  m.ibound[11] = 0;
  m.packages.push_back({"DRN", "2 40\n2\n" + line({1, 1, 11, 1.0, 2.0}) + line({1, 1, 12, 1.0, 2.0})});
  // One group mixes an active and an inactive cell, the other has the inactive cell alone.
  m.packages.push_back({"DROB", "2 3 2 50\n1.0\n1 -2\nboth 1 1.0 0.0\n1 1 11 1\n1 1 12 1\n"
                                "1 -1\ninactive 1 1.0 0.0\n1 1 12 1\n"});
  ASSERT_TRUE(runs_normally(m));
  auto sim = m.simulated();
  EXPECT_TRUE(test::close(sim["both"], -budget_rate(m.listing(), "DRAINS", true), 1e-4, 1e-5)) << sim["both"];
  EXPECT_EQ(sim["inactive"], 0.0);
  // Only the second group may give this line: a single active cell is enough to keep the first
  // from being reported.
  EXPECT_EQ(count_lines(m.listing(), " ALL CELLS INCLUDED IN THIS OBSERVATION ARE DRY"), 1);
}

// ---- constant-head cells ---------------------------------------------------------------

TEST(FlowObservations, ConstantHeadObservationsInAStripWithKnownFlow) {
  // Heads 10 and 0 at the two ends of 11 cells: ten conductances of
  // T delc / delr = 100 in series carry 100.
  Strip m(11, 10.0, 5.0);
  // Column 11 becomes a second specified head. The starting value must be changed too, since it is
  // the head that will be held.
  m.ibound[10] = -1;
  m.strt[10] = 0.0;
  // Ten conductances of 100 in series make 10, and a head difference of 10 drives 100 through
  // them. West gains +100, east gives 0.5 x -100 = -50, and the net group adds 100 - 100 = 0
  // because its count of -2 replaces the factors 3.
  m.packages.push_back({"CHOB", "3 4 3 50\n1.0\n1 1\nwest 1 1.0 0.0\n1 1 1 0.0\n"
                                "1 1\neast 1 1.0 0.0\n1 1 11 0.5\n1 -2\nnet 1 1.0 0.0\n1 1 1 3\n1 1 11 3\n"});
  ASSERT_TRUE(runs_normally(m));
  auto sim = m.simulated();
  EXPECT_TRUE(test::close(sim["west"], 100.0, 1e-4, 1e-6)) << sim["west"];  // factor 0.0 counts as 1.0
  EXPECT_TRUE(test::close(sim["east"], -50.0, 1e-4, 1e-6)) << sim["east"];
  // The expected value is zero, so only an absolute tolerance makes sense here.
  EXPECT_NEAR(sim["net"], 0.0, 1e-4);
  const auto west = m.record_cells("   CONSTANT HEAD", 1);
  ASSERT_FALSE(west.empty());
  EXPECT_TRUE(test::close(sim["west"], west.back(), 1e-5, 1e-6));
  EXPECT_TRUE(test::close(sim["west"], budget_rate(m.listing(), "CONSTANT HEAD", false), 1e-3, 1e-5));
  EXPECT_TRUE(has_line(m.listing(), " CONSTANT HEAD FLOW OBSERVATIONS"));
}

// ---- time weights ----------------------------------------------------------------------

TEST(FlowObservations, ObservationBetweenTwoStepsIsTheirWeightedMean) {
  // A transient strip drained at its far end: the drain flow falls from step
  // to step.  An observation a quarter into step 3 weighs the ends of steps
  // 2 and 3 by 3/4 and 1/4; one at the end of step 2 is that step's flow.
  Strip m(11, 10.0, 10.0);
  // One transient period of length 3 in three steps with multiplier 1.0: the steps end at times 1,
  // 2 and 3.
  m.periods = {{3.0, 3, 1.0, false}};
  m.S = 0.1;
  // The budget is saved at each of the three steps, which makes q[0], q[1] and q[2] below the
  // flows of steps 1, 2 and 3.
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE BUDGET\nPERIOD 1 STEP 2\nSAVE BUDGET\nPERIOD 1 STEP 3\n"
         "SAVE BUDGET\nPRINT BUDGET\n";
  m.packages.push_back({"DRN", "1 40\n1\n" + line({1, 1, 11, 0.0, 5.0})});
  // Offsets are multiplied by the 2.0 of the second line: 1.125 becomes time 2.25, a quarter into
  // step 3; 1.0 becomes 2.0, the end of step 2; 0.2 becomes 0.4, inside step 1. The three
  // observations share one group and its one cell.
  m.packages.push_back({"DROB", "1 1 3 50\n2.0\n3 1\nquarter 1 1.125 0.0\nend2 1 1.0 0.0\nin1 1 0.2 0.0\n"
                                "1 1 11 1.0\n"});
  ASSERT_TRUE(runs_normally(m));
  const auto q = m.record_cells("          DRAINS", 11);
  ASSERT_EQ(q.size(), 3u);
  // With a difference above one percent, swapped weights would miss the expected mean by more than
  // half a percent, far outside the tolerance used below.
  ASSERT_GT(std::abs(q[1] - q[2]), 1e-2 * std::abs(q[1]));  // the flows differ
  auto sim = m.simulated();
  EXPECT_TRUE(test::close(sim["quarter"], 0.75 * q[1] + 0.25 * q[2], 1e-4, 1e-5)) << sim["quarter"];
  EXPECT_TRUE(test::close(sim["end2"], q[1], 1e-4, 1e-5)) << sim["end2"];
  // Inside the first step: moved to its end, with the note.
  EXPECT_TRUE(test::close(sim["in1"], q[0], 1e-4, 1e-5)) << sim["in1"];
  EXPECT_TRUE(has_line(m.listing(), " The observation is being moved to the end of the time step."));
}

// ---- streams ------------------------------------------------------------------------

std::string one_reach(int col, double flow, double stage, double cond, double bot, double top) {
  char buf[200];
  // The last line is one reach: layer 1, row 1, the column, segment 1, reach 1, then inflow,
  // stage, conductance, bed bottom and bed top.
  std::snprintf(buf, sizeof buf, "1 1 0 0 0 0 40 40\n1 0 0\n1 1 %d 1 1 %.6g %.6g %.6g %.6g %.6g\n", col, flow, stage,
                cond, bot, top);
  return buf;
}

TEST(FlowObservations, StreamSeepageMatchesTheStreamLeakage) {
  // Four conductances of 100 in series link the reach to column 1 and make 25. In the first case
  // 50 (5 - h) = 25 h gives h = 3.33 and a seepage of 83.3. A bottom at 4 limits it to 50 (5 - 4)
  // = 50, an inflow of 30 limits it to 30, and a head of 8 at column 1 gives h = 6 and a gain to
  // the stream of 50.
  const struct {
    const char* what;
    double h0, flow, stage, cond, bot;
    const char* note;  // noted cell line, or "" for none
  } cases[] = {
      {"head between bed bottom and stage", 0.0, 1000.0, 5.0, 50.0, -5.0, ""},
      {"head below the bed bottom", 0.0, 1000.0, 5.0, 50.0, 4.0, "      1      1"},
      {"seepage limited by the inflow", 0.0, 30.0, 5.0, 50.0, -5.0, " *    1      1"},
      {"a gaining reach", 8.0, 10.0, 5.0, 50.0, -5.0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Strip m(5, c.h0, 0.0);
    m.packages.push_back({"STR", one_reach(5, c.flow, c.stage, c.cond, c.bot, c.bot + 1.0)});
    // Stream cells are named by segment and reach, not by layer, row and column; the factor
    // follows as the third value.
    m.packages.push_back({"STOB", "1 1 1 50\n1.0\n1 1\nreach 1 1.0 0.0\n1 1 2.0\n"});
    ASSERT_TRUE(runs_normally(m));
    const auto leak = m.record_cells("  STREAM LEAKAGE", 5);
    ASSERT_FALSE(leak.empty());
    auto sim = m.simulated();
    EXPECT_TRUE(test::close(sim["reach"], 2.0 * leak.back(), 1e-4, 1e-5)) << sim["reach"] << " vs " << leak.back();
    const std::string lst = m.listing();
    // Both sides are truth values, so the test also fails when the heading appears in a case that
    // should have no note.
    EXPECT_EQ(contains(lst, "For the cells listed below, one of two conditions exist"), *c.note != '\0');
    if (*c.note) {
      EXPECT_TRUE(has_line(lst, c.note)) << lst;
    }
  }
}

// ---- bad input ---------------------------------------------------------------------

TEST(FlowObservations, BadInputStopsWithItsMessage) {
  const std::string drn = "2 0\n2\n" + line({1, 1, 10, 1.0, 2.0}) + line({1, 1, 11, 0.5, 3.0});
  // For the case with factor 3e38: the strip's conductance of 10 and the boundary's 5 give a head
  // of 110 / 15 = 7.33 in column 11, so the flow is 5 x (2 - 7.33) = -26.7. Its product with the
  // factor, about -8e38, is beyond single precision and becomes -inf.
  const std::string ghb = "1 0\n1\n" + line({1, 1, 11, 2.0, 5.0});
  const std::string str = one_reach(5, 100.0, 5.0, 50.0, -5.0, -4.0);
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> packages;
    std::vector<std::string> lines;  // each a line of the listing
    // Cases that leave this out expect the first line once. The case with bad rows in two groups
    // sets 2, as each bad cell is reported before the run stops.
    int count = 1;                   // times the first line stands there
  } cases[] = {
      {"drain observations without drains", {{"DROB", "1 1 1 0\n1.0\n1 1\na 1 1.0 0.0\n1 1 11 1\n"}},
       {" DRAIN PACKAGE OF GWF IS NOT OPEN"}},
      {"river observations without rivers", {{"RVOB", "1 1 1 0\n"}}, {" RIVER PACKAGE OF GWF IS NOT OPEN"}},
      {"ghb observations without ghb", {{"GBOB", "1 1 1 0\n"}}, {" GHB PACKAGE OF GWF IS NOT OPEN"}},
      {"stream observations without streams", {{"STOB", "1 1 1 0\n"}}, {" STREAMFLOW PACKAGE OF GWF IS NOT OPEN"}},
      {"no observations", {{"DRN", drn}, {"DROB", "1 1 0 0\n"}}, {"  NUMBER OF OBSERVATIONS LESS THAN OR EQUAL TO 0"}},
      {"no constant-head observations", {{"CHOB", "1 1 -2 0\n"}}, {"  NQTCH LESS THAN OR EQUAL TO 0"}},
      {"negative number of groups", {{"GHB", ghb}, {"GBOB", "-1 1 1 0\n"}},
       {" m.GBOB:1: GBOB: the number of cell groups (the first value) must be at least 0, got -1"}},
      {"negative number of cells", {{"DRN", drn}, {"DROB", "1 -1 1 0\n"}},
       {" m.DROB:1: DROB: the number of cells of all groups (the second value) must be at least 0, got -1"}},
      {"negative count of a group's observations", {{"CHOB", "1 1 1 0\n1.0\n-1 1\n"}},
       {" m.CHOB:3: CHOB: the number of observations of group 1 must be at least 0, got -1"}},
      {"observation counts above the total", {{"DRN", drn}, {"DROB", "2 2 1 0\n1.0\n1 1\na 1 1.0 0.0\n1 1 11 1\n1 1\n"}},
       {" m.DROB:6: the groups' numbers of observations must add up to 1, the total of the first line (counted up "
        "to this group), got 2"}},
      {"cell counts below the total", {{"DRN", drn}, {"DROB", "1 3 1 0\n1.0\n1 -2\na 1 1.0 0.0\n1 1 11 1\n1 1 10 1\n"}},
       {" m.DROB:6: the groups' numbers of cells must add up to 3, the total of the first line, got 2"}},
      {"rows outside the grid in two groups",
       {{"DRN", drn}, {"DROB", "2 2 2 0\n1.0\n1 1\na 1 1.0 0.0\n1 0 11 1\n1 1\nb 1 1.0 0.0\n1 2 10 1\n"}},
       {" ROW OR COLUMN NUMBER INVALID -- STOP EXECUTION (OBS2DRN7RP)",
        " m.DROB:5: cell 1 (group 1): the row must be a whole number from 1 to 1, got 0",
        " m.DROB:8: cell 2 (group 2): the row must be a whole number from 1 to 1, got 2",
        " ERROR: SEARCH ABOVE FOR ERROR MESSAGE(S)", " -- STOP EXECUTION (OBS2DRN7RP)"},
       2},
      {"a column that is not a whole number", {{"RIV", "1 0\n1\n1 1 11 3 1 0\n"}, {"RVOB", "1 1 1 0\n1.0\n1 1\na 1 1.0 0.0\n1 1 3.9 1\n"}},
       {" ROW OR COLUMN NUMBER INVALID -- STOP EXECUTION (OBS2RIV7AR)",
        " m.RVOB:5: cell 1 (group 1): the column must be a whole number from 1 to 11, got 3.9",
        " -- STOP EXECUTION (OBS2RIV7)"}},
      {"a ghb cell of layer 0", {{"GHB", ghb}, {"GBOB", "1 1 1 0\n1.0\n1 1\na 1 1.0 0.0\n0 1 11 1\n"}},
       {" ROW OR COLUMN NUMBER INVALID -- STOP EXECUTION (OBS2GHB7AR)",
        " m.GBOB:5: cell 1 (group 1): the layer must be a whole number from 1 to 1, got 0",
        " -- STOP EXECUTION (OBS2GHB7AR)"}},
      {"a constant-head cell beyond the layers", {{"CHOB", "1 1 1 0\n1.0\n1 1\na 1 1.0 0.0\n2 1 1 1\n"}},
       {" ROW OR COLUMN NUMBER INVALID -- STOP EXECUTION (OBS2CHD7AR)",
        " ERROR:  SEE ABOVE FOR ERROR MESSAGE AND \"STOP EXECUTION\" (OBS2CHD7AR)"}},
      {"a segment the streams do not have", {{"STR", str}, {"STOB", "1 1 1 0\n1.0\n1 1\na 1 1.0 0.0\n2 1 1\n"}},
       {" SEGMENT OR REACH NUMBER INVALID -- STOP EXECUTION (OBS2STR7AR)",
        " m.STOB:5: cell 1 (group 1): the segment must be a whole number from 1 to 1, got 2"}},
      {"a cell not in the drain list", {{"DRN", drn}, {"DROB", "1 2 1 0\n1.0\n1 2\na 1 1.0 0.0\n1 1 11 1\n1 1 9 1\n"}},
       {" CELL      2 OF DRAIN OBSERVATION CELL GROUP    1", " NOT FOUND IN CELLS LISTED FOR DRAIN PACKAGE",
        " OBSERVATION NAME:a           ", " CELL LAYER, ROW, AND COLUMN:       1       1       9",
        "  -- STOP EXECUTION (OBS2DRN7SE)"}},
      {"a reach not in the stream list",
       {{"STR", "2 1 0 0 0 0 40 40\n1 0 0\n1 1 5 1 1 100 5 50 -5 -4\n"},
        {"STOB", "1 1 1 0\n1.0\n1 1\na 1 1.0 0.0\n1 2 1\n"}},
       {" CELL      1 OF STREAM OBSERVATION CELL GROUP    1", " NOT FOUND IN CELLS LISTED FOR STREAM PACKAGE",
        " STREAM SEGMENT AND REACH:       1       2", "  -- STOP EXECUTION (OBS2STR7SE)"}},
      {"a constant-head observation of a variable-head cell", {{"CHOB", "1 1 1 0\n1.0\n1 1\na 1 1.0 0.0\n1 1 5 1\n"}},
       {" *** ERROR: CONSTANT-HEAD FLOW OBSERVATION SPECIFIED FOR CELL (  1,    1,    5),",
        "            BUT THIS CELL IS NOT CONSTANT-HEAD IN STRESS PERIOD    1", "            -- STOP EXECUTION (OBS2CHD7SE)"}},
      {"a factor whose flow passes the range of the equivalents",
       {{"GHB", ghb}, {"GBOB", "1 1 1 0\n1.0\n1 1\na 1 1.0 0.0\n1 1 11 3e38\n"}},
       {" GBOB: the simulated equivalent of observation \"a\" at time step 1 is not a finite number (its factors "
        "times the flows pass the range of single precision), got -inf"}},
      {"observation file on the listing unit", {{"CHOB", "1 1 1 7\n"}},
       {" m.CHOB:1: CHOB observation-file unit must be a writable DATA file, got 7: it is the listing file"}},
      {"observation file on an input file", {{"GHB", ghb}, {"GBOB", "1 1 1 1\n"}},
       {" m.GBOB:1: GBOB observation-file unit must be a writable DATA file, got 1: it is the input file of a package"}},
      {"observation file on a binary file", {{"DRN", drn}, {"DROB", "1 1 1 30\n"}},
       {" m.DROB:1: DROB observation-file unit must be a writable DATA file, got 30: the file is open as DATA(BINARY) and "
        "needs type DATA (text)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Strip m;
    // Most cases use output unit 0 and need no observation file, so the fixture's entry for unit
    // 50 is dropped.
    m.nam_extra.clear();
    m.packages = c.packages;
    const auto r = m.run();
    const std::string lst = m.listing();
    // Each expected line must match a whole line of the listing, and the exit status must be 1.
    test::expect_stopped(r, lst, c.lines, c.what, {.status = 1, .whole_lines = true});
    if (!c.lines.empty()) {
      // The count catches a message that is repeated, or a run that stops at the first bad cell
      // instead of going on to the next group.
      EXPECT_EQ(count_lines(lst, c.lines[0]), c.count) << lst;
    }
  }
}

}  // namespace
}  // namespace pel
