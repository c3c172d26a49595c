// Whole runs of layer-property flow: the same confined and water-table
// models under BCF6 and LPF give the same heads and flows; a water-table
// strip between two heads follows the Dupuit parabola; a barrier across a
// strip changes the flow by the series-conductance formula; a cell dries and
// rewets at its threshold with a balanced budget.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/model.h"
#include "support/run.h"

namespace pel {
namespace {

using test::close;
using test::constant_array;
using test::expect_same_budgets;
using test::expect_same_heads;
using test::lpf_file;
using test::LpfLayer;
using test::TestModel;

std::string save_every_step(int nstp) {
  std::string oc = "HEAD SAVE UNIT 30\n";
  for (int s = 1; s <= nstp; ++s)
    oc += "PERIOD 1 STEP " + std::to_string(s) + "\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n";
  return oc;
}

TEST(LpfPhysics, ConfinedTransientModelMatchesBcf) {
  // Two confined layers 10 thick: transmissivity 100 is conductivity 10, a
  // leakance of 0.01 is a vertical conductivity of 0.1 in both halves.  A
  // well pumps the lower layer; the west column of the upper layer is held.
  auto setup = [](TestModel& m) {
    m.grid = {2, 5, 5, 100.0, 100.0, 0.0, {-10.0, -20.0}};
    m.periods = {{10.0, 4, 1.2, false}};
    m.ibound.assign(50, 1);
    for (int i = 1; i <= 5; ++i) m.ibound[m.at(1, i, 1)] = -1;
    m.strt.assign(50, 10.0);
    m.oc = save_every_step(4);
    m.packages.push_back({"WEL", "1 40\n1\n2 3 4 -500.0\n"});
  };
  TestModel b;
  setup(b);
  b.T = 100.0;
  b.S = 1e-3;
  b.vcont = 0.01;
  TestModel l;
  setup(l);
  l.flow_type = "LPF";
  const std::string layer = constant_array(10.0) + constant_array(0.1) + constant_array(1e-3);
  l.bcf = lpf_file("STORAGECOEFFICIENT", {LpfLayer{}, LpfLayer{}}, layer + layer);
  const auto rb = b.run();
  ASSERT_EQ(rb.status, 0) << b.listing();
  const auto rl = l.run();
  ASSERT_EQ(rl.status, 0) << l.listing();
  expect_same_heads(b.heads(), l.heads(), 1e-4);
  expect_same_budgets(b.budgets(), l.budgets(), 1e-2, 1e-4);
  for (const char* term : {"STORAGE", "CONSTANT HEAD", "WELLS"})
    for (const bool out : {false, true})
      EXPECT_TRUE(close(test::budget_rate(b.listing(), term, out), test::budget_rate(l.listing(), term, out), 1e-2,
                        1e-4))
          << term;
}

// A water-table strip of 21 cells, bottom 0, conductivity 5, between heads
// 20 and 10.  With the arithmetic mean of saturated thickness the discrete
// flow K (b1 + b2) / 2 (h1 - h2) / dx is K (h1^2 - h2^2) / (2 dx): the node
// heads lie exactly on the Dupuit parabola.
void dupuit_strip(TestModel& m) {
  m.grid = {1, 1, 21, 10.0, 10.0, 100.0, {0.0}};
  m.ibound.assign(21, 1);
  m.ibound.front() = m.ibound.back() = -1;
  m.strt.assign(21, 15.0);
  m.strt.front() = 20.0;
  m.strt.back() = 10.0;
}

TEST(LpfPhysics, WaterTableStripFollowsDupuitAndMatchesBcf) {
  TestModel l;
  dupuit_strip(l);
  l.flow_type = "LPF";
  l.bcf = lpf_file("", {LpfLayer{1, 2, 1.0, 0, 0}}, constant_array(5.0) + constant_array(5.0));
  const auto rl = l.run();
  ASSERT_EQ(rl.status, 0) << l.listing();
  const auto h = l.heads();
  ASSERT_EQ(h.size(), 1u);
  for (int j = 1; j <= 21; ++j) {
    const double exact = std::sqrt(400.0 - 300.0 * (j - 1) / 20.0);
    EXPECT_TRUE(close(h[0].values[j - 1], exact, 1e-4, 1e-5)) << "column " << j << ": " << h[0].values[j - 1];
  }
  // Q = K (h1^2 - h2^2) / (2 L) x width = 5 x 300 / 400 x 10.
  for (const auto& rec : l.budgets())
    if (rec.text == "FLOW RIGHT FACE ") {
      for (int j = 1; j <= 20; ++j) EXPECT_TRUE(close(rec.cell(j, 1, 1), 37.5, 1e-3, 1e-4)) << "face " << j;
    }

  // BCF6: water-table layer with the arithmetic-thickness mean (code 31).
  TestModel b;
  dupuit_strip(b);
  b.bcf = "40 -888.0 0 1.0 1 0\n31\n" + constant_array(1.0) + constant_array(5.0);
  const auto rb = b.run();
  ASSERT_EQ(rb.status, 0) << b.listing();
  expect_same_heads(b.heads(), h, 1e-4);
  expect_same_budgets(b.budgets(), l.budgets(), 1e-3, 1e-4);
}

// A confined strip of 11 cells (conductance 100 between nodes, width 10,
// thickness 10) between heads 10 and 0, with one barrier of hydraulic
// characteristic 0.01 between columns 5 and 6: the barrier face becomes
// 10 x 100 x 0.1 / (100 + 10 x 0.1) = 100/101 and the flow
// 10 / (9/100 + 101/100).
void barrier_strip(TestModel& m) {
  m.grid = {1, 1, 11, 10.0, 10.0, 0.0, {-10.0}};
  m.ibound.assign(11, 1);
  m.ibound.front() = m.ibound.back() = -1;
  m.strt.assign(11, 5.0);
  m.strt.front() = 10.0;
  m.strt.back() = 0.0;
  m.packages.push_back({"HFB6", "# one barrier\n0 0 1\n1 1 5 1 6 0.01\n"});
}

TEST(LpfPhysics, BarrierLowersTheFlowByTheSeriesConductance) {
  const double q = 10.0 / (9.0 / 100.0 + 101.0 / 100.0);
  for (const bool use_lpf : {false, true}) {
    TestModel m;
    barrier_strip(m);
    if (use_lpf) {
      m.flow_type = "LPF";
      m.bcf = lpf_file("", {LpfLayer{}}, constant_array(10.0) + constant_array(10.0));
    }
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << m.listing();
    const auto h = m.heads();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_TRUE(close(h[0].values[4] - h[0].values[5], q * 101.0 / 100.0, 1e-4, 1e-5)) << (use_lpf ? "LPF" : "BCF6");
    bool found = false;
    for (const auto& rec : m.budgets())
      if (rec.text == "FLOW RIGHT FACE ") {
        found = true;
        for (int j = 1; j <= 10; ++j)
          EXPECT_TRUE(close(rec.cell(j, 1, 1), q, 1e-4, 1e-5)) << "face " << j << (use_lpf ? " LPF" : " BCF6");
      }
    EXPECT_TRUE(found);
    EXPECT_NE(m.listing().find("     1 HFB BARRIERS"), std::string::npos);
  }
}

TEST(LpfPhysics, BarrierInAWaterTableLayerUsesTheSaturatedThickness) {
  // The barrier is applied every outer iteration with the mean saturated
  // thickness of the two cells: at the end the face flow equals the series
  // conductance of the final heads times their difference.
  TestModel m;
  dupuit_strip(m);
  m.flow_type = "LPF";
  m.bcf = lpf_file("", {LpfLayer{1, 0, 1.0, 0, 0}}, constant_array(5.0) + constant_array(5.0));
  m.packages.push_back({"HFB6", "0 0 1\n1 1 10 1 11 0.001\n"});
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << m.listing();
  const auto h = m.heads();
  ASSERT_EQ(h.size(), 1u);
  const double b1 = h[0].values[9], b2 = h[0].values[10];
  const double c = 2.0 * 10.0 * (5.0 * b1) * (5.0 * b2) / (10.0 * 5.0 * b1 + 10.0 * 5.0 * b2);
  const double t = 0.001 * (b1 + b2) / 2.0;
  const double cb = 10.0 * c * t / (c + 10.0 * t);
  for (const auto& rec : m.budgets())
    if (rec.text == "FLOW RIGHT FACE ") {
      EXPECT_TRUE(close(rec.cell(10, 1, 1), cb * (b1 - b2), 1e-4, 1e-4)) << rec.cell(10, 1, 1);
      EXPECT_TRUE(close(rec.cell(1, 1, 1), rec.cell(10, 1, 1), 1e-4, 1e-4));
    }
}

TEST(LpfPhysics, APumpedCellDriesThenRewetsOnlyAboveItsThresholdWithABalancedBudget) {
  // Three water-table cells; the west one is held at 2 in period 1 and 5 in
  // period 2.  A well empties the east cell in period 1: it goes dry and the
  // middle cell stands at 2.  In period 2 the well is off and the middle cell
  // rises to 5: with a threshold of 3 above the bottom the east cell rewets
  // and ends at 5; with 6 it stays dry.  Both flow packages agree.
  for (const bool use_lpf : {false, true})
    for (const double threshold : {3.0, 6.0}) {
      TestModel m;
      m.grid = {1, 1, 3, 10.0, 10.0, 10.0, {0.0}};
      m.periods = {{1.0, 1, 1.0, true}, {1.0, 1, 1.0, true}};
      m.ibound = {1, 1, 1};
      m.strt = {2.0, 1.5, 1.5};
      if (use_lpf) {
        m.flow_type = "LPF";
        m.bcf = lpf_file("", {LpfLayer{1, 0, 1.0, 0, 1}},
                         constant_array(5.0) + constant_array(5.0) + constant_array(threshold));
      } else {
        m.bcf = "40 -888.0 1 1.0 1 0\n1\n" + constant_array(1.0) + constant_array(5.0) + constant_array(threshold);
      }
      m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUDGET\nPERIOD 2 STEP 1\nSAVE HEAD\nPRINT BUDGET\n";
      m.packages.push_back({"WEL", "1 0\n1\n1 1 3 -12.0\n0\n"});
      m.packages.push_back({"CHD", "1\n1\n1 1 1 2.0 2.0\n1\n1 1 1 5.0 5.0\n"});
      const auto r = m.run();
      const std::string what = std::string(use_lpf ? "LPF" : "BCF6") + " threshold " + std::to_string(threshold);
      ASSERT_EQ(r.status, 0) << what << m.listing();
      const auto h = m.heads();
      ASSERT_EQ(h.size(), 2u);
      EXPECT_EQ(h[0].values[2], -888.0f) << what;
      EXPECT_NEAR(h[0].values[1], 2.0, 1e-4) << what;
      EXPECT_NEAR(h[1].values[1], 5.0, 1e-4) << what;
      if (threshold < 5.0)
        EXPECT_NEAR(h[1].values[2], 5.0, 1e-4) << what;
      else
        EXPECT_EQ(h[1].values[2], -888.0f) << what;
      const std::string lst = m.listing();
      EXPECT_NE(lst.find("DRY(  1,  3)"), std::string::npos) << what;
      EXPECT_EQ(lst.find("WET(  1,  3)") != std::string::npos, threshold < 5.0) << what;
      // The last step's flows balance (they are all near 0 at rest, where a
      // percent discrepancy says nothing).
      const double in = test::budget_rate(lst, "TOTAL IN", false), out = test::budget_rate(lst, "TOTAL OUT", true);
      ASSERT_FALSE(std::isnan(in) || std::isnan(out)) << what;
      EXPECT_TRUE(close(in, out, 1e-4, 1e-4)) << what << ": " << in << " in, " << out << " out";
    }
}

TEST(LpfPhysics, TransientRewettingKeepsTheBudgetBalanced) {
  // Three water-table cells (bottom 0, top 10, specific yield 0.1): the west
  // one held at 5, the east one starting below its bottom.  It dries in the
  // first iteration, is wetted from the middle cell (threshold 1 above its
  // bottom) and fills through storage over five steps; every budget of the
  // run balances.
  TestModel m;
  m.grid = {1, 1, 3, 10.0, 10.0, 10.0, {0.0}};
  m.periods = {{1.0, 5, 1.0, false}};
  m.ibound = {-1, 1, 1};
  m.strt = {5.0, 5.0, -1.0};
  m.flow_type = "LPF";
  // The arithmetic mean of saturated thickness keeps the face to the nearly
  // empty cell open (a harmonic mean closes it as the cell empties).
  m.bcf = lpf_file("", {LpfLayer{1, 2, 1.0, 0, 1}},
                   constant_array(5.0) + constant_array(5.0) + constant_array(1e-5) + constant_array(0.1) +
                       constant_array(1.0));
  m.oc = save_every_step(5);
  // Heads closed to 1e-5: the conductances of a water-table layer follow the
  // heads in single precision.
  m.pcg = "50 100 1\n1.0E-5 1.0E-4 1.0 2 1 1 1.0\n";
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << m.listing();
  const std::string lst = m.listing();
  EXPECT_NE(lst.find("DRY(  1,  3)"), std::string::npos) << lst;
  EXPECT_NE(lst.find("WET(  1,  3)"), std::string::npos) << lst;
  const auto h = m.heads();
  ASSERT_EQ(h.size(), 5u);
  EXPECT_GT(h.back().values[2], 0.0f);
  EXPECT_LE(h.back().values[2], 5.0f + 1e-4f);
  EXPECT_GT(test::budget_rate(lst, "STORAGE", true), 0.0);
  const auto d = test::discrepancies(lst);
  ASSERT_EQ(d.size(), 10u);
  for (const double p : d) EXPECT_LT(std::abs(p), 0.01);
}

}  // namespace
}  // namespace pel
