// Whole runs of small models with list-based boundaries (block-centred flow,
// conjugate-gradient solver) checked against closed forms: radial flow to a
// well (steady and transient), a strip ending at a general-head boundary, a
// drain and a river, and specified heads interpolated in time.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "support/model.h"
#include "support/run.h"

namespace pel {
namespace {

using test::budget_rate;

// One confined layer of transmissivity T (storage S in transient runs) with
// the packages under test, solved to a tight closure.
struct Model : test::TestModel {
  Model() { pcg = "# solver\n100 200 1\n1.0E-8 1.0E-6 1.0 2 1 1 1.0\n"; }
  void uniform(int nrow, int ncol, double d, double h) {
    grid = {1, nrow, ncol, d, d, 0.0, {-10.0}};
    ibound.assign(static_cast<std::size_t>(nrow) * ncol, 1);
    strt.assign(ibound.size(), h);
  }
  // Cell value of the last record with this text.
  double record_cell(const std::string& text, int j, int i) const {
    double v = std::nan("");
    for (const auto& r : budgets())
      if (r.text == text) v = r.cell(j, i, 1);
    return v;
  }
};

// Runs the model: success when the run ended normally; otherwise the
// failure carries the screen output and the listing.  A package that this
// build lacks fails the test like any other stop.
::testing::AssertionResult runs_normally(Model& m) {
  const auto r = m.run();
  if (r.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "exit status " << r.status << "\n" << r.out << r.err << m.listing();
}

std::string free_line(std::initializer_list<double> v) {
  std::ostringstream s;
  s.precision(10);
  for (double x : v) s << x << ' ';
  return s.str() + "\n";
}

// ---- wells -------------------------------------------------------------------------

TEST(BoundaryPhysics, SteadyRadialFlowToAWellFollowsThiem) {
  // 81 x 81 cells of 10, specified head 0 on the border, a well of -1000 at
  // the centre: s(r1) - s(r2) = Q / (2 pi T) ln(r2 / r1).
  Model m;
  const int n = 81, c = 41;
  const double dx = 10.0, Q = -1000.0;
  m.uniform(n, n, dx, 0.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      if (i == 1 || j == 1 || i == n || j == n) m.ibound[m.at(j, i)] = -1;
  m.packages.push_back({"WEL", "1 40\n1\n" + free_line({1, c, c, Q})});
  ASSERT_TRUE(runs_normally(m));
  const auto h = m.heads();
  ASSERT_EQ(h.size(), 1u);
  auto head = [&](int j) { return static_cast<double>(h[0].values[m.at(j, c)]); };
  const double ref_r = 4 * dx;
  for (int d : {6, 8, 12}) {
    const double expect = -Q / (2 * std::numbers::pi * m.T) * std::log(d * dx / ref_r);
    const double got = head(c + d) - head(c + 4);
    // The grid's own error is 0.9 % at 6 cells (0.7 % at 8, 0.6 % at 12).
    EXPECT_NEAR(got, expect, 0.01 * expect) << "cells " << d << " and 4 from the well";
  }
  EXPECT_NEAR(m.record_cell("           WELLS", c, c), Q, 1e-3);
  EXPECT_NEAR(budget_rate(m.listing(), "WELLS", true), -Q, 1e-2);
  EXPECT_NEAR(budget_rate(m.listing(), "WELLS", false), 0.0, 1e-6);
}

// Exponential integral E1(u) for 0 < u < 1 (the well function of Theis).
double well_function(double u) {
  double sum = -0.5772156649015329 - std::log(u), term = 1.0;
  for (int k = 1; k < 60; ++k) {
    term *= -u / k;
    sum -= term / k;
  }
  return sum;
}

TEST(BoundaryPhysics, TransientDrawdownAroundAWellFollowsTheis) {
  // 101 x 101 cells of 10; the cone stays inside the grid up to t = 0.5.
  Model m;
  const int n = 101, c = 51;
  const double dx = 10.0, Q = -1000.0, tend = 0.5;
  m.uniform(n, n, dx, 0.0);
  m.periods = {{tend, 60, 1.08, false}};
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 40\nSAVE HEAD\nPERIOD 1 STEP 60\nSAVE HEAD\nPRINT BUDGET\n";
  m.packages.push_back({"WEL", "1 0\n1\n" + free_line({1, c, c, Q})});
  ASSERT_TRUE(runs_normally(m));
  const auto h = m.heads();
  ASSERT_EQ(h.size(), 2u);
  for (const auto& rec : h) {
    const double t = rec.totim;
    for (int d : {3, 5, 8}) {
      const double r = d * dx;
      const double u = r * r * m.S / (4 * m.T * t);
      const double s = -Q / (4 * std::numbers::pi * m.T) * well_function(u);
      // East along the row of the well and north along its column; the
      // discretisation in space and time is within 0.92 % at these points.
      EXPECT_NEAR(-rec.values[m.at(c + d, c)], s, 0.01 * s) << "time " << t << ", " << d << " cells east";
      EXPECT_NEAR(-rec.values[m.at(c, c - d)], s, 0.01 * s) << "time " << t << ", " << d << " cells north";
    }
  }
  EXPECT_NEAR(h[1].totim, tend, 1e-5);
  EXPECT_NEAR(budget_rate(m.listing(), "WELLS", true), -Q, 1e-2);
}

// ---- a strip ending at a head-dependent boundary ---------------------------------------
//
// One row of 11 cells of 10 x 10, T = 100: specified head h0 in column 1, the
// boundary in column 11.  Between the two cell centres the aquifer has the
// resistance 10 / (T * 10 / 10) = 0.1; in series with the boundary's 1 / C.

struct Strip {
  static constexpr int kN = 11;
  static constexpr double kDx = 10.0, kT = 100.0;
  static double resistance() { return (kN - 1) / (kT * kDx / kDx); }
  static void setup(Model& m, double h0, double hstart) {
    m.uniform(1, kN, kDx, hstart);
    m.T = kT;
    m.ibound[0] = -1;
    m.strt[0] = h0;
  }
};

TEST(BoundaryPhysics, StripEndingAtAGeneralHeadBoundary) {
  const double h0 = 10.0, hb = 2.0, C = 5.0;
  Model m;
  Strip::setup(m, h0, 5.0);
  m.packages.push_back({"GHB", "1 40\n1\n" + free_line({1, 1, Strip::kN, hb, C})});
  ASSERT_TRUE(runs_normally(m));
  const double q = (h0 - hb) / (Strip::resistance() + 1.0 / C);
  const auto h = m.heads();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_NEAR(h[0].values[Strip::kN - 1], hb + q / C, 1e-4);
  EXPECT_NEAR(m.record_cell(" HEAD DEP BOUNDS", Strip::kN, 1), -q, 1e-3 * q);
  EXPECT_NEAR(budget_rate(m.listing(), "HEAD DEP BOUNDS", true), q, 1e-3 * q);
}

TEST(BoundaryPhysics, StripEndingAtADrain) {
  const double h0 = 10.0, elev = 1.0, C = 2.0;
  Model m;
  Strip::setup(m, h0, 5.0);
  m.packages.push_back({"DRN", "1 40\n1\n" + free_line({1, 1, Strip::kN, elev, C})});
  ASSERT_TRUE(runs_normally(m));
  const double q = (h0 - elev) / (Strip::resistance() + 1.0 / C);
  const auto h = m.heads();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_NEAR(h[0].values[Strip::kN - 1], elev + q / C, 1e-4);
  EXPECT_NEAR(m.record_cell("          DRAINS", Strip::kN, 1), -q, 1e-3 * q);
  EXPECT_NEAR(budget_rate(m.listing(), "DRAINS", true), q, 1e-3 * q);
  EXPECT_NEAR(budget_rate(m.listing(), "DRAINS", false), 0.0, 1e-9);
}

TEST(BoundaryPhysics, DrainAboveTheWaterTableCarriesNoFlow) {
  const double h0 = 4.0;
  Model m;
  Strip::setup(m, h0, 1.0);
  m.packages.push_back({"DRN", "1 40\n1\n" + free_line({1, 1, Strip::kN, 6.0, 50.0})});
  ASSERT_TRUE(runs_normally(m));
  const auto h = m.heads();
  ASSERT_EQ(h.size(), 1u);
  for (int j = 1; j <= Strip::kN; ++j) EXPECT_NEAR(h[0].values[j - 1], h0, 1e-4) << "column " << j;
  EXPECT_EQ(m.record_cell("          DRAINS", Strip::kN, 1), 0.0);
  EXPECT_EQ(budget_rate(m.listing(), "DRAINS", true), 0.0);
}

TEST(BoundaryPhysics, StripEndingAtARiver) {
  // Aquifer head above the riverbed bottom: the river acts as a boundary of
  // head equal to its stage.
  const double h0 = 10.0, stage = 3.0, C = 4.0, bot = 0.0;
  Model m;
  Strip::setup(m, h0, 5.0);
  m.packages.push_back({"RIV", "1 40\n1\n" + free_line({1, 1, Strip::kN, stage, C, bot})});
  ASSERT_TRUE(runs_normally(m));
  const double q = (h0 - stage) / (Strip::resistance() + 1.0 / C);
  const auto h = m.heads();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_NEAR(h[0].values[Strip::kN - 1], stage + q / C, 1e-4);
  EXPECT_NEAR(m.record_cell("   RIVER LEAKAGE", Strip::kN, 1), -q, 1e-3 * q);
  EXPECT_NEAR(budget_rate(m.listing(), "RIVER LEAKAGE", true), q, 1e-3 * q);
}

TEST(BoundaryPhysics, RiverAboveAHeadBelowItsBottomLeaksAtTheLimitedRate) {
  // Specified head 0 far from a river of stage 8 and bottom 5: the head under
  // the river stays below the bottom, so the leakage is C (stage - bottom).
  const double h0 = 0.0, stage = 8.0, C = 1.0, bot = 5.0;
  Model m;
  Strip::setup(m, h0, 0.0);
  m.packages.push_back({"RIV", "1 40\n1\n" + free_line({1, 1, Strip::kN, stage, C, bot})});
  ASSERT_TRUE(runs_normally(m));
  const double q = C * (stage - bot);
  const auto h = m.heads();
  ASSERT_EQ(h.size(), 1u);
  const double hn = h0 + q * Strip::resistance();
  ASSERT_LT(hn, bot);
  EXPECT_NEAR(h[0].values[Strip::kN - 1], hn, 1e-4);
  EXPECT_NEAR(m.record_cell("   RIVER LEAKAGE", Strip::kN, 1), q, 1e-5);
  EXPECT_NEAR(budget_rate(m.listing(), "RIVER LEAKAGE", false), q, 1e-4);
}

// ---- time-variant specified heads ---------------------------------------------------------

TEST(BoundaryPhysics, SpecifiedHeadsAreInterpolatedBetweenPeriodStartAndEnd) {
  // Column 1 rises from 0 to 10 over a period of 10 in 5 steps, then stays at
  // 4 in a second period; column 11 is held at 0 throughout.
  Model m;
  m.uniform(1, Strip::kN, Strip::kDx, 0.0);
  m.periods = {{10.0, 5, 1.0, false}, {2.0, 2, 1.0, false}};
  m.oc = "HEAD SAVE UNIT 30\n";
  for (int s = 1; s <= 5; ++s) m.oc += "PERIOD 1 STEP " + std::to_string(s) + "\nSAVE HEAD\n";
  for (int s = 1; s <= 2; ++s) m.oc += "PERIOD 2 STEP " + std::to_string(s) + "\nSAVE HEAD\n";
  m.packages.push_back({"CHD", "2\n2\n" + free_line({1, 1, 1, 0.0, 10.0}) + free_line({1, 1, Strip::kN, 0.0, 0.0}) +
                                   "1\n" + free_line({1, 1, 1, 4.0, 4.0})});
  ASSERT_TRUE(runs_normally(m));
  const auto h = m.heads();
  ASSERT_EQ(h.size(), 7u);
  const double expect[] = {2, 4, 6, 8, 10, 4, 4};
  for (std::size_t s = 0; s < h.size(); ++s) {
    EXPECT_NEAR(h[s].values[0], expect[s], 1e-5) << "save " << s + 1;
    EXPECT_NEAR(h[s].values[Strip::kN - 1], 0.0, 1e-6) << "save " << s + 1;
    // Heads inside lie between the two ends.
    for (int j = 2; j < Strip::kN; ++j) {
      EXPECT_LE(h[s].values[j - 1], expect[s] + 1e-4);
      EXPECT_GE(h[s].values[j - 1], -1e-4);
    }
  }
  // The cell of column 11 is no longer listed in period 2 but stays a
  // specified-head cell: its head keeps the last value set.
  EXPECT_NEAR(h[6].values[Strip::kN - 1], 0.0, 1e-6);
}

// ---- bad input through the program --------------------------------------------------------

TEST(BoundaryPhysics, BadListInputEndsTheRunWithAMessageAndANonZeroStatus) {
  struct Case {
    const char* type;
    std::string text, message;
  };
  const Case cases[] = {
      {"DRN", "-5 0\n0\n", "m.DRN:1: the maximum number of active entries must be 0 or more, got -5"},
      {"GHB", "2 0\n3\n", "THE NUMBER OF ACTIVE GHB CELLS (     3) IS GREATER THAN MXACTB(     2)"},
      {"RIV", "2 0 AUX A AUX A\n", "m.RIV:1: an auxiliary variable may be named only once, got A"},
      {"WEL", "2 0\n2\n1 1 1 -1.0\n", "m.WEL:3: list entry 2 of 2 expected, got end of file"},
      {"CHD", "1\n1\n1 1 2 1.0 1.0\n", " CELL (  1,    1,    2) IS NO FLOW (IBOUND=0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The basic package and the package alone: the run stops in its input.
    test::TestModel m;
    m.flow = false;
    m.grid = {1, 1, 2, 1.0, 1.0, 0.0, {-1.0}};
    m.ibound = {1, 0};
    m.strt = {0.0, 0.0};
    m.packages.push_back({c.type, c.text});
    const auto r = m.run();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(m.listing().find(c.message), std::string::npos) << m.listing();
  }
}

}  // namespace
}  // namespace pel
