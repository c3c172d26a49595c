// Flow and head boundaries: the interpolation in time of their series, and
// whole runs with specified flows and heads, their budget, records and the
// rejection of bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "boundary/fhb.h"
#include "support/model.h"
#include "support/run.h"
#include "support/stops.h"

namespace pel {
namespace {

// The tolerance has a fixed part, which keeps a wanted value of 0 testable, and a relative part:
// for 620 it comes to about 0.0062. A NaN in `got` fails the check, and the budget tests rely on
// that when a row is missing.
void expect_close(double got, double want, const std::string& what) {
  EXPECT_NEAR(got, want, 1e-5 + 1e-5 * std::fabs(want)) << what;
}

// ---- interpolation ------------------------------------------------------------------

struct AverageCase {
  const char* what;
  // The two lists run in parallel. The rates are passed on as a bare pointer with no length, so a
  // case needs one rate for each time.
  std::vector<float> times, rates;
  float t0, t1, average;
};

TEST(FhbSeries, StepAverageIsTheIntegralOfThePiecewiseLinearSeries) {
  // Across a series time, 8 to 12: the ramp from 8 to 10 gives 2 * 9 = 18, the level part 2 * 10 =
  // 20, and 38 / 4 = 9.5. Past the last time the final slope continues, so 12 to 14 averages 13.
  // With the equal times 5 and 5 the rate jumps from 5 to 1: (4.5 + 1.5) / 2 = 3.
  const AverageCase cases[] = {
      {"inside one interval", {0, 10}, {0, 10}, 4, 6, 5},
      {"extrapolated past the last time", {0, 10}, {0, 10}, 8, 12, 10},
      {"across a series time", {0, 10, 20}, {0, 10, 10}, 8, 12, 9.5f},
      {"across two series times", {0, 4, 6, 10}, {0, 8, 0, 4}, 2, 8, (0.5f * 2 * 12 + 0.5f * 2 * 8 + 0.5f * 2 * 2) / 6},
      {"wholly after the last time", {0, 10}, {0, 10}, 12, 14, 13},
      {"from the first time", {0, 10}, {2, 12}, 0, 10, 7},
      {"over an interior pair of equal times", {0, 5, 5, 10}, {0, 5, 1, 6}, 4, 6, (0.5f * 1 * 9 + 0.5f * 1 * 3) / 2},
  };
  for (const auto& c : cases)
    expect_close(fhb_step_average(c.times, c.rates.data(), c.t0, c.t1), c.average, c.what);
}

TEST(FhbSeries, ValueAtATimeIsTheLinearInterpolationOfItsInterval) {
  // The repeated time 20 is a jump from 31 to 0. A query at exactly 20 takes the earlier value,
  // 31, while 25 lies on the later branch, half way from 0 to 10. At 40 the last slope of 1 per
  // unit time carries 10 on to 20.
  const std::vector<float> times{0, 10, 20, 20, 30};
  const std::vector<float> v{1, 11, 31, 0, 10};
  const struct {
    float t, value;
  } cases[] = {{0, 1}, {2.5f, 3.5f}, {10, 11}, {15, 21}, {20, 31}, {25, 5}, {40, 20}};
  for (const auto& c : cases) expect_close(fhb_interpolate(times, v.data(), c.t), c.value, "t = " + std::to_string(c.t));
  const std::vector<float> one{0};
  // With one time there is no slope to extend, so the first entry of `v` is the answer at t = 7 as
  // well.
  expect_close(fhb_interpolate(one, v.data(), 7), 1, "a single time holds");
}

// ---- whole runs -------------------------------------------------------------------------

// One confined row of three cells, the first of specified head 0, with an FHB
// file on unit 11 (the first further package).
struct Model : test::TestModel {
  Model() {
    pcg = "# solver\n100 200 1\n1.0E-9 1.0E-7 1.0 2 1 1 1.0\n";
    grid = {1, 1, 3, 100.0, 100.0, 0.0, {-10.0}};
    // `ibound` and `strt` hold one entry per cell, so a test that widens the grid must lengthen
    // both.
    ibound = {-1, 1, 1};
    strt = {0, 0, 0};
  }
  // Assigning the list, not appending to it, keeps FHB the first further package. The control
  // lines in the test texts name unit 11 to read on from the FHB file itself, and would point
  // elsewhere if another package came before it.
  void fhb(const std::string& text) { packages = {{"FHB", text}}; }
};

::testing::AssertionResult runs_normally(Model& m) {
  // Returns an assertion result so that a failing test shows the exit status, the screen output
  // and the listing together. Tests assert it before they read any results.
  const auto r = m.run();
  if (r.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "exit status " << r.status << "\n" << r.out << r.err << m.listing();
}

// The cumulative volume of a term in the last budget table of a listing
// (the first value of its line), on the outflow side when `out_side`.
double cumulative_volume(const std::string& listing, const std::string& name, bool out_side) {
  std::istringstream in(listing);
  std::string line;
  bool out = false;
  // Stays NaN if no line matches, which makes the caller's comparison fail.
  double v = std::nan("");
  while (std::getline(in, line)) {
    if (line.find("OUT:") != std::string::npos) out = true;
    // Each new table goes back to the inflow side here; otherwise the side left over from the
    // previous table would hide its inflow rows.
    if (line.find("IN:") != std::string::npos && line.find("OUT") == std::string::npos) out = false;
    const std::size_t a = line.find(name + " =");
    // Later matches overwrite earlier ones, so the last table wins. The 2 skips the " =", and
    // `stod` stops after the first number, leaving the rest of the line unread.
    if (a != std::string::npos && out == out_side) v = std::stod(line.substr(a + name.size() + 2));
  }
  return v;
}

TEST(FhbRun, FlowRampGivesTheTrapezoidVolumeOverThePeriod) {
  // Times 0, 4, 10 with rates 0, -100, -40 and steps of 2.5: the second step
  // spans the time 4.  Volume out = 0.5*4*100 + 0.5*6*(100+40) = 620.
  Model m;
  m.periods = {{10.0, 4, 1.0, false}};
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 2\nSAVE BUDGET\nPERIOD 1 STEP 4\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n";
  // The first line gives 3 times, 1 flow cell, no head cells, steady-state option 0 and budget
  // unit 40. Each control line then gives a unit and a multiplier for the data after it. The cell
  // line holds layer, row, column, an auxiliary integer and one rate per time.
  m.fhb("3 1 0 0 40 0 0\n11 1.0 0\n0 4 10\n11 1.0 1\n1 1 3 7 0 -100 -40\n");
  ASSERT_TRUE(runs_normally(m));
  const std::string lst = m.listing();
  // The four steps contribute 78.125, 216.875, 193.75 and 131.25, together 620. Taking the rate at
  // the end of each step instead of its average would give 643.75.
  expect_close(cumulative_volume(lst, "SPECIFIED FLOWS", true), 620, "cumulative volume out");
  // Step 4 (7.5 to 10): the mean of -65 and -40.
  expect_close(test::budget_rate(lst, "SPECIFIED FLOWS", true), 52.5, "rate of the last step");
  // Step 2 (2.5 to 5): (0.5*1.5*(62.5+100) + 0.5*1*(100+90)) / 2.5.
  std::vector<double> saved;
  // Budgets are saved at steps 2 and 4, so the records arrive in that order. Record names are
  // padded to 16 characters, hence the leading blank. Outflow is negative here but positive in the
  // listing's OUT rows.
  for (const auto& r : m.budgets())
    if (r.text == " SPECIFIED FLOWS") saved.push_back(r.cell(3, 1, 1));
  ASSERT_EQ(saved.size(), 2u);
  expect_close(saved[0], -(0.5 * 1.5 * 162.5 + 0.5 * 190) / 2.5, "step 2 record");
  expect_close(saved[1], -52.5, "step 4 record");
  EXPECT_NE(lst.find("CELL INDICIES AND SPECIFIED-FLOW RATES WILL BE READ ON UNIT  11"), std::string::npos);
}

TEST(FhbRun, HeadAtTheEndOfTheStepIsTheLinearInterpolation) {
  // Heads 5 and 15 at times 0 and 10 in cell 3, a step ending at 4: 9 when
  // interpolating, the value at time 0 under the steady-state option 0.
  const struct {
    bool steady;
    int ssopt;
    double head;
  } cases[] = {{false, 0, 9.0}, {true, 0, 5.0}, {true, 1, 9.0}};
  for (const auto& c : cases) {
    Model m;
    m.periods = {{4.0, 1, 1.0, c.steady}};
    // Both times bracket the step's end at 4, so the expected 9 is 5 + 10 * 4 / 10.
    m.fhb("2 0 1 " + std::to_string(c.ssopt) + " 0 0 0\n11 1.0 0\n0 10\n11 1.0 0\n1 1 3 0 5 15\n");
    ASSERT_TRUE(runs_normally(m));
    const auto h = m.heads();
    ASSERT_EQ(h.size(), 1u);
    expect_close(h[0].values[m.at(3, 1)], c.head, "steady " + std::to_string(c.steady) + " option " + std::to_string(c.ssopt));
    // Steady: between the specified heads 0 and h the middle cell stands half way.
    if (c.steady) expect_close(h[0].values[m.at(2, 1)], c.head / 2, "middle cell");
  }
}

TEST(FhbRun, MultipliersScaleTimesFlowsAndHeads) {
  // The flow ramp and the head series above, each written with a multiplier
  // on its control line and the values divided by it: the same volumes,
  // rates and heads.  A multiplier left out would change every one.
  const struct {
    const char* what;
    // Times and values have separate multipliers: 2 * (0, 2, 5) gives 0, 4, 10 and 4 * (-25, -10)
    // gives -100, -40. Without the time multiplier the head at 4 would be 5 + 10 * 4 / 5 = 13, not
    // 9.
    std::string flow_file, head_file;
  } cases[] = {
      {"as written", "3 1 0 0 40 0 0\n11 1.0 0\n0 4 10\n11 1.0 1\n1 1 3 7 0 -100 -40\n",
       "2 0 1 0 0 0 0\n11 1.0 0\n0 10\n11 1.0 0\n1 1 3 0 5 15\n"},
      {"times x 2", "3 1 0 0 40 0 0\n11 2.0 0\n0 2 5\n11 1.0 1\n1 1 3 7 0 -100 -40\n",
       "2 0 1 0 0 0 0\n11 2.0 0\n0 5\n11 1.0 0\n1 1 3 0 5 15\n"},
      {"flows and heads x 4", "3 1 0 0 40 0 0\n11 1.0 0\n0 4 10\n11 4.0 1\n1 1 3 7 0 -25 -10\n",
       "2 0 1 0 0 0 0\n11 1.0 0\n0 10\n11 4.0 0\n1 1 3 0 1.25 3.75\n"},
      {"flows and heads x 0.5", "3 1 0 0 40 0 0\n11 1.0 0\n0 4 10\n11 0.5 1\n1 1 3 7 0 -200 -80\n",
       "2 0 1 0 0 0 0\n11 1.0 0\n0 10\n11 0.5 0\n1 1 3 0 10 30\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Model flow;
    flow.periods = {{10.0, 4, 1.0, false}};
    flow.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 4\nSAVE HEAD\nPRINT BUDGET\n";
    flow.fhb(c.flow_file);
    ASSERT_TRUE(runs_normally(flow));
    const std::string lst = flow.listing();
    expect_close(cumulative_volume(lst, "SPECIFIED FLOWS", true), 620, "cumulative volume out");
    expect_close(test::budget_rate(lst, "SPECIFIED FLOWS", true), 52.5, "rate of the last step");
    // Flow and head need separate models because both files place their boundary in cell 3.
    Model head;
    head.periods = {{4.0, 1, 1.0, false}};
    head.fhb(c.head_file);
    ASSERT_TRUE(runs_normally(head));
    const auto h = head.heads();
    ASSERT_EQ(h.size(), 1u);
    expect_close(h[0].values[head.at(3, 1)], 9.0, "head at the end of the step");
  }
}

TEST(FhbRun, HeadCellInANoFlowCellIsIgnoredAndAFlowThereCountsAsZero) {
  Model m;
  m.grid.ncol = 4;
  m.ibound = {-1, 1, 1, 0};
  m.strt = {0, 0, 0, 0};
  m.oc = "HEAD SAVE UNIT 30\nCOMPACT BUDGET AUXILIARY\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n";
  // Two flow cells, columns 3 and 4 with auxiliary integers 5 and 6, and one head cell in column
  // 4. Column 4 is no-flow, so its -20 must stay out of the total, which is 10 and not 30.
  m.fhb("1 2 1 0 40 0 0\n11 1.0 0\n0\n11 1.0 0\n1 1 3 5 -10\n1 1 4 6 -20\n11 1.0 0\n1 1 4 0 3\n");
  ASSERT_TRUE(runs_normally(m));
  const std::string lst = m.listing();
  EXPECT_NE(lst.find("SPECIFIED-HEAD VALUE IGNORED AT ROW    1, COLUMN    4, AND LAYER    1."), std::string::npos);
  expect_close(test::budget_rate(lst, "SPECIFIED FLOWS", true), 10, "only the active flow cell");
  int lists = 0;
  for (const auto& r : m.budgets())
    if (r.text == " SPECIFIED FLOWS") {
      ++lists;
      ASSERT_EQ(r.type, 5);
      // The no-flow cell keeps its place in the list with a flow of 0, so entries still match the
      // input order.
      ASSERT_EQ(r.entries.size(), 2u);
      ASSERT_EQ(r.auxnames.size(), 1u);
      EXPECT_EQ(r.auxnames[0].substr(0, 5), "IFACE");
      expect_close(r.entries[0].q, -10, "active entry");
      expect_close(r.entries[1].q, 0, "inactive entry");
      ASSERT_EQ(r.entries[1].aux.size(), 1u);
      expect_close(r.entries[1].aux[0], 6, "IAUX saved as IFACE");
    }
  // Without this count the loop would pass if no record had been saved at all.
  EXPECT_EQ(lists, 1);
}

TEST(FhbRun, NoCellsCancelsThePackageAndEqualInteriorTimesPass) {
  Model m;
  m.fhb("2 0 0 0 0 0 0\n");
  ASSERT_TRUE(runs_normally(m));
  EXPECT_NE(m.listing().find("SPECIFIED FLOW AND HEAD BOUNDARY OPTION CANCELLED."), std::string::npos);
  EXPECT_EQ(m.listing().find("SPECIFIED FLOWS ="), std::string::npos);

  Model e;
  e.periods = {{10.0, 2, 1.0, false}};
  // Steps are 5 long, so the jump from -1 to -2 at the repeated time 5 falls exactly between them,
  // and step 1 averages -1. The closing control line and "1 2 3 4" supply the auxiliary variable's
  // series, one value per time.
  e.fhb("4 1 0 0 -1 1 0\nconcentration_of_salt 0.5\n11 1.0 1\n0 5 5 10\n11 1.0 0\n1 1 3 0 -1 -1 -2 -2\n11 1.0 0\n1 2 3 4\n");
  ASSERT_TRUE(runs_normally(e));
  // The name upper-cased and cut to 16 characters.
  EXPECT_NE(e.listing().find(" CONCENTRATION_OF       0.50"), std::string::npos);
  // A negative budget unit lists the rates when budgets are saved.
  EXPECT_NE(e.listing().find("0 SPECIFIED FLOWS   PERIOD  1   STEP  1 SEQ NO   1   LAYER  1   ROW    1   COL   3   RATE  -1.000000"),
            std::string::npos);
}

// ---- bad input -------------------------------------------------------------------------

TEST(FhbRun, BadInputStopsWithItsMessage) {
  const struct {
    const char* what;
    std::string fhb;
    // Two entries mean both errors are expected from one run, as when the first time is not zero
    // and the times also decrease. "rates cut short" names no text.
    std::vector<std::string> messages;
  } cases[] = {
      {"no times", "0 1 0 0 0 0 0\n", {"NOT ENOUGH TIMES SPECIFIED FOR FHB1 PACKAGE.\n  at m.FHB:1\n"}},
      {"too many auxiliary variables", "1 1 0 0 0 6 0\n", {"A MAXIMUM OF 5 AUXILIARY VARIABLES CAN BE DEFINED BY FHB.\n  at m.FHB:1\n"}},
      {"weight above 1", "1 1 0 0 0 1 0\nCONC 1.5\n", {"Weights for Auxiliary variables cannot"}},
      {"weight not a number", "1 1 0 0 0 1 0\nCONC heavy\n", {"heavy"}},
      {"decreasing times", "3 1 0 0 0 0 0\n11 1.0 0\n0 5 4\n", {"TIMES FOR SPECIFIED FLOWS MUST INCREASE.  ABORTING."}},
      {"first time not zero and decreasing", "3 1 0 0 0 0 0\n11 1.0 0\n1 5 4\n",
       {"STARTING TIME FOR SPECIFIED FLOWS AND HEADS MUST BE ZERO. ABORTING.", "MUST INCREASE."}},
      {"first two times equal", "3 1 0 0 0 0 0\n11 1.0 0\n0 0 4\n", {"m.FHB:3: FHB times 1 and 2 must differ"}},
      {"last two times equal", "3 1 0 0 0 0 0\n11 1.0 0\n0 4 4\n", {"FHB's last two times must differ", "got 4"}},
      {"flow cell outside the grid", "1 1 0 0 0 0 0\n11 1.0 0\n0\n11 1.0 0\n1 1 9 0 5\n",
       {"m.FHB:5: FHB flow cell column must be 1 to 3, got 9"}},
      {"head cell in layer 0", "1 0 1 0 0 0 0\n11 1.0 0\n0\n11 1.0 0\n0 1 2 0 5\n",
       {"FHB head cell layer must be 1 to 1, got 0"}},
      {"rates cut short", "2 1 0 0 0 0 0\n11 1.0 0\n0 1\n11 1.0 0\n1 1 2 0 5\n", {}},
      {"series too large for the machine", "2000000000 100000 0 0 0 0 0\n", {"FHB flow cells"}},
      {"data unit not open", "1 1 0 0 0 0 0\n77 1.0 0\n0\n", {"unit 77"}},
  };
  for (const auto& c : cases) {
    Model m;
    m.fhb(c.fhb);
    const auto r = m.run();
    test::expect_stopped(r, m.listing(), c.messages, c.what, {.seen = test::Seen::ListingOrScreen});
  }
}

}  // namespace
}  // namespace pel
