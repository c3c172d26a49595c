// Whole runs with head observations: interpolation in space against a
// linear head field, interpolation in time against the saved heads of each
// step, multilayer observations and head changes, a restarted run against
// the full run, and every input stop.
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

using test::contains;
using test::has_line;

// Observation file lines: name -> (simulated, observed).
std::map<std::string, std::pair<double, double>> observation_file(const std::string& text) {
  std::map<std::string, std::pair<double, double>> r;
  const auto lines = test::lines_of(text);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::istringstream s(lines[i]);
    double sim = 0, obs = 0;
    std::string name;
    s >> sim >> obs >> name;
    r[name] = {sim, obs};
  }
  return r;
}

struct Model : test::TestModel {
  Model() {
    pcg = "# solver\n100 200 1\n1.0E-9 1.0E-7 1.0 2 1 1 1.0\n";
    nam_extra = "DATA 50 m.hobout\n";
  }
  std::map<std::string, std::pair<double, double>> observations() const {
    return observation_file(dir.read("m.hobout"));
  }
};

::testing::AssertionResult runs_normally(Model& m) {
  const auto r = m.run();
  if (r.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "exit status " << r.status << "\n" << r.out << r.err << m.listing();
}

// ---- space --------------------------------------------------------------------

// h = 50 + 0.3 x - 0.2 y on the border of a 7 x 9 grid (cells 10 wide along
// rows, 20 along columns): the steady field inside is the same plane, and
// bilinear weights reproduce a plane at any point.
constexpr double kDelr = 10.0, kDelc = 20.0;
double plane_head(double x, double y) { return 50.0 + 0.3 * x - 0.2 * y; }
double cx(int j) { return (j - 0.5) * kDelr; }
double cy(int i) { return (i - 0.5) * kDelc; }

void plane_model(Model& m, const std::string& hob) {
  const int nrow = 7, ncol = 9;
  m.grid = {1, nrow, ncol, kDelr, kDelc, 0.0, {-100.0}};
  m.ibound.assign(static_cast<std::size_t>(nrow * ncol), 1);
  m.strt.assign(m.ibound.size(), 0.0);
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) {
      if (i == 1 || j == 1 || i == nrow || j == ncol) {
        m.ibound[m.at(j, i)] = -1;
        m.strt[m.at(j, i)] = plane_head(cx(j), cy(i));
      }
    }
  m.packages.push_back({"HOB", hob});
}

TEST(HeadObservations, OffsetsReproduceALinearFieldExactly) {
  struct Point {
    const char* name;
    int row, col;
    double roff, coff;
    double x, y;  // where the interpolation stands
  } points[] = {
      {"CENTRE", 4, 5, 0.0, 0.0, cx(5), cy(4)},
      {"BILIN_A", 3, 4, 0.25, -0.25, cx(4) - 2.5, cy(3) + 5.0},
      {"BILIN_B", 5, 6, -0.4, 0.45, cx(6) + 4.5, cy(5) - 8.0},
      {"EDGE_ROW", 1, 5, -0.3, 0.3, cx(5) + 3.0, cy(1)},  // the row neighbour is outside: column only
      {"CORNER", 7, 9, 0.2, 0.2, cx(9), cy(7)},           // both neighbours outside: the cell itself
  };
  std::string hob = "# head observations\n" + std::to_string(std::size(points)) + " 0 0 50 -1.0E30\n1.0\n";
  for (const Point& p : points) {
    char line[160];
    std::snprintf(line, sizeof line, "%s 1 %d %d 1 1.0 %.3f %.3f 40.0\n", p.name, p.row, p.col, p.roff, p.coff);
    hob += line;
  }
  Model m;
  plane_model(m, hob);
  ASSERT_TRUE(runs_normally(m));
  const auto obs = m.observations();
  double ssq = 0.0;
  for (const Point& p : points) {
    SCOPED_TRACE(p.name);
    ASSERT_EQ(obs.count(p.name), 1u);
    const double expect = plane_head(p.x, p.y);
    EXPECT_TRUE(test::close(obs.at(p.name).first, expect, 1e-4, 1e-6)) << obs.at(p.name).first << " vs " << expect;
    ssq += (40.0 - expect) * (40.0 - expect);
  }
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, "     4  EDGE_ROW        1    1    5   0.000   0.300        0")) << lst;
  const std::string sum = test::find_line(lst, " SUM OF SQUARED DIFFERENCE:");
  ASSERT_FALSE(sum.empty());
  EXPECT_TRUE(test::close(std::stod(sum.substr(27)), ssq, 1e-3, 1e-4)) << sum;
  EXPECT_TRUE(has_line(lst, " HEAD AND DRAWDOWN OBSERVATIONS"));
}

// ---- time -------------------------------------------------------------------------

// A strip of 11 cells 100 wide, specified head 10 at both ends: one steady
// step, then ten transient days with a well in the middle.  Heads are saved
// at every step.
void strip_model(Model& m, const std::string& hob) {
  m.grid = {1, 1, 11, 100.0, 100.0, 0.0, {-100.0}};
  m.periods = {{1.0, 1, 1.0, true}, {10.0, 10, 1.0, false}};
  m.S = 0.1;
  m.ibound.assign(11, 1);
  m.ibound[0] = m.ibound[10] = -1;
  m.strt.assign(11, 10.0);
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\n";
  for (int k = 1; k <= 10; ++k) m.oc += "PERIOD 2 STEP " + std::to_string(k) + "\nSAVE HEAD\n";
  m.packages.push_back({"WEL", "1 0\n0\n1\n1 1 6 -500.0\n"});
  m.packages.push_back({"HOB", hob});
}

const char* kStripHob =
    "# strip\n"
    "6 0 0 50 -999.\n"
    "1.0\n"
    "MID_STEP 1 1 4 2 2.5 0.0 0.0 9.0\n"
    "STEP_END 1 1 5 2 4.0 0.0 0.0 9.0\n"
    "FIRST 1 1 3 1 0.5 0.0 0.0 9.0\n"
    "SERIES 1 1 7 -3 0.0 0.0 0.0 0.0\n"
    "2\n"
    "CH_A 2 1.0 9.5\n"
    "CH_B 2 4.0 9.0\n"
    "CH_C 2 7.3 8.25\n";

TEST(HeadObservations, TimeInterpolationBetweenTheBracketingSteps) {
  Model m;
  strip_model(m, kStripHob);
  ASSERT_TRUE(runs_normally(m));
  const auto heads = m.heads();
  ASSERT_EQ(heads.size(), 11u);
  // head at the end of simulation step s (1 .. 11) in column j
  const auto h = [&](int s, int j) { return static_cast<double>(heads[static_cast<std::size_t>(s - 1)].values[j - 1]); };
  const auto obs = m.observations();
  struct Expect {
    const char* name;
    double sim, observed;
  } expects[] = {
      // toffset 2.5 in period 2: in simulation step 4, halfway
      {"MID_STEP", 0.5 * h(3, 4) + 0.5 * h(4, 4), 9.0},
      {"STEP_END", h(5, 5), 9.0},
      {"FIRST", h(1, 3), 9.0},  // inside the steady step: its end
      {"CH_A", h(2, 7), 9.5},
      {"CH_B", h(5, 7) - h(2, 7), 9.0 - 9.5},
      {"CH_C", (0.7 * h(8, 7) + 0.3 * h(9, 7)) - h(2, 7), 8.25 - 9.5},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.name);
    ASSERT_EQ(obs.count(e.name), 1u);
    EXPECT_TRUE(test::close(obs.at(e.name).first, e.sim, 2e-5, 1e-5)) << obs.at(e.name).first << " vs " << e.sim;
    EXPECT_TRUE(test::close(obs.at(e.name).second, e.observed, 1e-6, 1e-6));
  }
  EXPECT_GT(std::fabs(h(4, 4) - h(3, 4)), 1e-3) << "the heads must change for the test to mean anything";
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, "  TRANSIENT DATA AT THIS LOCATION, ITT =   2")) << lst;
  // the summary table names the first record of the series as the reference
  EXPECT_TRUE(contains(lst, "     5  CH_B            1    1    7   0.000   0.000        4")) << lst;
  EXPECT_TRUE(contains(lst, "Observation within a steady-state time step has been moved to the end of the time step."));
}

TEST(HeadObservations, TimeOffsetMultiplierScalesEveryOffset) {
  // The strip's observations with TOMULTH 2 and every offset halved, and
  // with TOMULTH 0.5 and every offset doubled: the same simulated values as
  // the offsets written out, single and multiple-time records alike.
  const std::string halved = "# strip\n6 0 0 50 -999.\n2.0\n"
                             "MID_STEP 1 1 4 2 1.25 0.0 0.0 9.0\nSTEP_END 1 1 5 2 2.0 0.0 0.0 9.0\n"
                             "FIRST 1 1 3 1 0.25 0.0 0.0 9.0\nSERIES 1 1 7 -3 0.0 0.0 0.0 0.0\n2\n"
                             "CH_A 2 0.5 9.5\nCH_B 2 2.0 9.0\nCH_C 2 3.65 8.25\n";
  const std::string doubled = "# strip\n6 0 0 50 -999.\n0.5\n"
                              "MID_STEP 1 1 4 2 5.0 0.0 0.0 9.0\nSTEP_END 1 1 5 2 8.0 0.0 0.0 9.0\n"
                              "FIRST 1 1 3 1 1.0 0.0 0.0 9.0\nSERIES 1 1 7 -3 0.0 0.0 0.0 0.0\n2\n"
                              "CH_A 2 2.0 9.5\nCH_B 2 8.0 9.0\nCH_C 2 14.6 8.25\n";
  Model base;
  strip_model(base, kStripHob);
  ASSERT_TRUE(runs_normally(base));
  const auto want = base.observations();
  ASSERT_EQ(want.size(), 6u);
  for (const std::string& hob : {halved, doubled}) {
    Model m;
    strip_model(m, hob);
    ASSERT_TRUE(runs_normally(m));
    const auto got = m.observations();
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [name, value] : want) {
      SCOPED_TRACE(name);
      ASSERT_EQ(got.count(name), 1u);
      EXPECT_TRUE(test::close(got.at(name).first, value.first, 1e-5, 1e-6))
          << got.at(name).first << " vs " << value.first;
    }
  }
}

// The same strip restarted at period 2, step 4 from the heads of the full
// run: observations from the restart point on get the full run's values,
// those that lie wholly before it are omitted.
TEST(HeadObservations, RestartedRunGivesTheFullRunsValues) {
  const char* hob =
      "# strip\n"
      "4 0 0 50 -999.\n"
      "1.0\n"
      "AT_RESTART 1 1 4 2 3.5 0.0 0.0 9.0\n"   // simulation step 5, earlier value the restart heads
      "LATER 1 1 5 2 5.25 0.0 0.0 9.0\n"
      "END_BEFORE 1 1 4 2 3.0 0.0 0.0 9.0\n"   // the end of step 4: the restart heads themselves
      "BEFORE 1 1 4 2 1.5 0.0 0.0 9.0\n";
  Model full;
  strip_model(full, hob);
  ASSERT_TRUE(runs_normally(full));
  const auto heads = full.heads();
  ASSERT_EQ(heads.size(), 11u);
  std::string rst = "INTERNAL 1.0 (FREE) 0\n";
  for (float v : heads[3].values) {  // the end of simulation step 4 = period 2, step 3
    char b[32];
    std::snprintf(b, sizeof b, "%.9g ", static_cast<double>(v));
    rst += b;
  }
  Model restarted;
  strip_model(restarted, hob);
  restarted.nam_extra += "DATA 31 m.rst OLD\n";
  restarted.dir.write("m.rst", rst + "\n");
  restarted.oc = "RESTART 2 4 31\n" + restarted.oc;
  ASSERT_TRUE(runs_normally(restarted));
  const auto a = full.observations(), b = restarted.observations();
  for (const char* name : {"AT_RESTART", "LATER", "END_BEFORE"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(test::close(b.at(name).first, a.at(name).first, 1e-5, 1e-6))
        << b.at(name).first << " vs " << a.at(name).first;
  }
  EXPECT_EQ(b.at("BEFORE").first, -999.0);
  EXPECT_TRUE(contains(restarted.listing(), "BEFORE       LIES BEFORE THE RESTART POINT -- OMIT (OBS2BAS7SE)"));
}

// ---- layers --------------------------------------------------------------------

TEST(HeadObservations, MultilayerProportionsWeightTheLayerHeads) {
  // Two unconnected layers, each a plane between specified heads.
  Model m;
  m.grid = {2, 3, 7, 10.0, 10.0, 0.0, {-10.0, -20.0}};
  m.ibound.assign(42, 1);
  m.strt.assign(42, 0.0);
  for (int k = 1; k <= 2; ++k)
    for (int i = 1; i <= 3; ++i) {
      m.ibound[m.at(1, i, k)] = m.ibound[m.at(7, i, k)] = -1;
      m.strt[m.at(1, i, k)] = k == 1 ? 10.0 : 30.0;
      m.strt[m.at(7, i, k)] = k == 1 ? 4.0 : 6.0;
    }
  m.packages.push_back({"HOB",
                        "3 3 2 50 -999.\n1.0\n"
                        "ML_CENTRE -2 2 4 1 1.0 0.0 0.0 12.0\n1 0.6 2 0.4\n"
                        "ML_OFFSET -2 2 4 1 1.0 0.0 0.5 12.0\n2 0.25\n1 0.75\n"
                        "ML_SUM -2 2 4 1 1.0 0.0 0.0 12.0\n1 0.5 2 0.49\n"});
  ASSERT_TRUE(runs_normally(m));
  const auto h = m.heads();
  ASSERT_EQ(h.size(), 2u);  // one record per layer
  const auto head = [&](int j, int k) { return static_cast<double>(h[static_cast<std::size_t>(k - 1)].values[m.at(j, 2)]); };
  const auto obs = m.observations();
  EXPECT_TRUE(test::close(obs.at("ML_CENTRE").first, 0.6 * head(4, 1) + 0.4 * head(4, 2), 1e-5, 1e-6));
  // half a cell towards column 5 in each layer
  const double l1 = 0.5 * (head(4, 1) + head(5, 1)), l2 = 0.5 * (head(4, 2) + head(5, 2));
  EXPECT_TRUE(test::close(obs.at("ML_OFFSET").first, 0.25 * l2 + 0.75 * l1, 1e-5, 1e-6));
  EXPECT_TRUE(test::close(obs.at("ML_SUM").first, 0.5 * head(4, 1) + 0.49 * head(4, 2), 1e-5, 1e-6));
  EXPECT_TRUE(contains(m.listing(), "     MULTIPLE LAYERS AND PROPORTIONS :    1, 0.60       2, 0.40"));
}

TEST(HeadObservations, OwnCellInactiveIsOmitted) {
  Model m;
  plane_model(m, "2 0 0 50 -1234.5\n1.0\nDRYCELL 1 4 5 1 1.0 0.0 0.0 40.0\nLIVE 1 4 4 1 1.0 0.0 0.4 40.0\n");
  m.ibound[m.at(5, 4)] = 0;
  ASSERT_TRUE(runs_normally(m));
  const auto obs = m.observations();
  EXPECT_EQ(obs.at("DRYCELL").first, -1234.5);
  // the neighbour towards column 5 is inactive: the interpolation falls back to the cell itself
  const double own = m.heads()[0].values[m.at(4, 4)];
  EXPECT_TRUE(test::close(obs.at("LIVE").first, own, 1e-5, 1e-6)) << obs.at("LIVE").first << " vs " << own;
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, " HEAD OBS#    1, ID DRYCELL      IS DRY -- OMIT (OBS2BAS7SE)")) << lst;
  EXPECT_TRUE(contains(lst, " INTERPOLATION FOR HEAD OBS#    2, ID LIVE         CHANGED BECAUSE AT LEAST ONE")) << lst;
}

// ---- bad input ------------------------------------------------------------------

TEST(HeadObservations, BadInputStopsWithItsMessage) {
  struct Case {
    const char* what;
    std::string hob;
    std::string nam_extra;
    std::vector<std::string> expect;  // parts of the listing
  } cases[] = {
      {"reference period 0", "1 0 0 0 -999.\n1.0\nA 1 2 2 0 1.0 0 0 1.0\n", "",
       {" REFERENCE STRESS PERIOD (IREFSP) WAS SPECIFIED AS     0, BUT IT MUST BE"}},
      {"reference period past NPER", "1 0 0 0 -999.\n1.0\nA 1 2 2 2 1.0 0 0 1.0\n", "",
       {" REFERENCE STRESS PERIOD (IREFSP) WAS SPECIFIED AS     2, BUT IT MUST BE"}},
      {"negative offset", "1 0 0 0 -999.\n1.0\nNEG 1 2 2 1 -1.0 0 0 1.0\n", "",
       {" TOFFSET IS NEGATIVE FOR OBSERVATION \"NEG\" -- STOP EXECUTION (UOBSTI)"}},
      {"after the end", "1 0 0 0 -999.\n1.0\nLATE 1 2 2 1 1.5 0 0 1.0\n", "",
       {" TIME SPECIFIED FOR OBSERVATION \"LATE        \" IS AFTER END OF SIMULATION"}},
      {"proportions", "1 1 2 0 -999.\n1.0\nML -2 2 2 1 1.0 0 0 1.0\n1 0.5 1 0.45\n", "",
       {" FOR OBS    1 MULTILAYER PROPORTIONS DO NOT SUM TO 1.0 -- STOP EXECUTION (OBS2BAS7AR)",
        " ERROR: SEARCH ABOVE FOR ERROR MESSAGE(S)", " STOP EXECUTION -- (OBS2BAS7AR)"}},
      {"more records than NH", "2 0 0 0 -999.\n1.0\nS 1 2 2 -3 0 0 0 0\n1\nS1 1 0.1 1\nS2 1 0.2 1\nS3 1 0.3 1\n",
       "", {" ABORTING BECAUSE THERE ARE MORE HEAD OBSERVATIONS THAN SPECIFIED BY NH"}},
      {"NH 0", "0 0 0 0 -999.\n1.0\n", "", {"  NH LESS THAN OR EQUAL TO 0"}},
      {"MAXM 1", "1 0 1 0 -999.\n1.0\n", "", {" MAXM CAN NOT EQUAL 1 -- STOP EXECUTION"}},
      {"negative MOBS", "# c\n1 -1 0 0 -999.\n1.0\n", "",
       {"m.HOB:2: MOBS (the number of multilayer head observations) must be at least 0, got -1"}},
      {"ITT 3", "2 0 0 0 -999.\n1.0\nS 1 2 2 -2 0 0 0 0\n3\n", "",
       {" FOR OBS    1 ITT MUST = 1 OR 2 -- STOP EXECUTION (OBS2BAS7HRP)"}},
      {"layer 0", "1 0 0 0 -999.\n1.0\nL0 0 2 2 1 1.0 0 0 1.0\n", "",
       {" FOR OBS     1 LAYER INVALID -- STOP EXECUTION (OBS2BAS7AR)", " ERROR: SEARCH ABOVE FOR ERROR MESSAGE(S)"}},
      {"row outside", "1 0 0 0 -999.\n1.0\nR9 1 9 2 1 1.0 0.3 0.3 1.0\n", "",
       {" FOR OBS    1 ROW OR COLUMN NUMBER INVALID -- STOP EXECUTION (OBS2BAS7HRP)",
        " ERROR: SEARCH ABOVE FOR ERROR MESSAGE(S)"}},
      {"more multilayer observations than MOBS", "1 0 2 0 -999.\n1.0\nML -2 2 2 1 1.0 0 0 1.0\n1 0.5 1 0.5\n", "",
       {" NUMBER OF MULTILAYER OBSERVATIONS EXCEEDS MOBS -- STOP EXECUTION (OBS2BAS7AR)"}},
      {"more layers than MAXM", "1 1 2 0 -999.\n1.0\nML -3 2 2 1 1.0 0 0 1.0\n1 0.3 1 0.3 1 0.4\n", "",
       {" ERROR: VALUE ENTERED FOR MAXM IN HOB FILE IS SMALLER THAN THE MAXIMUM NUMBER",
        " OF LAYERS IN A MULTILAYER HEAD OBSERVATION, WHICH IS   3 -- INCREASE MAXM."}},
      {"observation file on the listing unit", "1 0 0 7 -999.\n1.0\nA 1 2 2 1 1.0 0 0 1.0\n", "",
       {"m.HOB:1: HOB observation-file unit must be a writable DATA file, got 7: it is the listing file"}},
      {"observation file on an input file", "1 0 0 1 -999.\n1.0\nA 1 2 2 1 1.0 0 0 1.0\n", "",
       {"HOB observation-file unit must be a writable DATA file, got 1: it is the input file of a package"}},
      {"observation file on a binary file", "1 0 0 30 -999.\n1.0\nA 1 2 2 1 1.0 0 0 1.0\n", "",
       {"HOB observation-file unit must be a writable DATA file, got 30: the file is open as DATA(BINARY) and needs type DATA (text)"}},
      {"multiplier and offset overflow", "1 0 0 0 -999.\n1.0E30\nA 1 2 2 1 1.0E30 0 0 1.0\n", "",
       {"must be a finite number, got inf"}},
      {"file ends early", "2 0 0 0 -999.\n1.0\nA 1 2 2 1 1.0 0 0 1.0\n", "", {}},
      // an offset far outside its cell: the simulated value is not a number
      {"row offset 1e38", "1 0 0 0 -999.\n1.0\nFAR 1 2 2 1 1.0 1.0E38 0 1.0\n", "",
       {"IS NOT A FINITE NUMBER:", "SIMULATED VALUE OF HEAD OBSERVATION 1 (\"FAR\") IS"}},
      {"column offset -1e38", "1 0 0 0 -999.\n1.0\nFAR 1 2 2 1 1.0 0 -1.0E38 1.0\n", "",
       {"SIMULATED VALUE OF HEAD OBSERVATION 1 (\"FAR\") IS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Model m;
    m.grid = {1, 3, 3, 10.0, 10.0, 0.0, {-10.0}};
    m.ibound.assign(9, 1);
    m.ibound[0] = -1;
    m.strt.assign(9, 1.0);
    m.nam_extra = c.nam_extra;
    m.packages.push_back({"HOB", c.hob});
    const auto r = m.run();
    // in the listing and on the screen: a stop that sums up the lines above it repeats them
    test::expect_stopped(r, m.listing(), c.expect, c.what, {0, test::Seen::ListingAndScreen});
  }
}

}  // namespace
}  // namespace pel
