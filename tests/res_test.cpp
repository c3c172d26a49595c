// Reservoirs: whole runs in which a rising stage floods columns by their land
// surface, the leakage of each flooded cell against its bed conductance, the
// stage-volume table, and the rejection of bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/cellsys.h"
#include "support/model.h"
#include "support/run.h"
#include "support/stops.h"

namespace pel {
namespace {

using test::constant_array;
using test::internal_array;
using test::internal_int_array;

void expect_close(double got, double want, const std::string& what) {
  EXPECT_NEAR(got, want, 1e-4 + 1e-5 * std::fabs(want)) << what;
}

std::string header(int count, int cbunit, int option, int prt, int npoint) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%10d%10d%10d%10d%10d\n", count, cbunit, option, prt, npoint);
  return buf;
}

std::string stages(double start, double end) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%10.3f%10.3f\n", start, end);
  return buf;
}

// One confined row of four cells of 10 x 10, the last of specified head 0;
// one reservoir over the first three, land surfaces 1, 2, 3, bed conductivity
// 0.5 and thickness 2 (conductance 10 * 0.5 * 10 / 2 = 25, bottoms -1, 0, 1).
struct Model : test::TestModel {
  static constexpr double kCond = 25.0;
  std::vector<double> land{1, 2, 3, 0};
  Model() {
    pcg = "# solver\n100 200 1\n1.0E-9 1.0E-7 1.0 2 1 1 1.0\n";
    grid = {1, 1, 4, 10.0, 10.0, 5.0, {-10.0}};
    ibound = {1, 1, 1, -1};
    strt = {0, 0, 0, 0};
  }
  std::string arrays(const std::vector<int>& location, double thickness = 2.0) const {
    return internal_int_array(location, 4) + internal_array(land, 4) + constant_array(0.5) +
           constant_array(thickness);
  }
};

::testing::AssertionResult runs_normally(Model& m) {
  const auto r = m.run();
  if (r.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "exit status " << r.status << "\n" << r.out << r.err << m.listing();
}

TEST(ResRun, RisingStageFloodsColumnsAndLeaksThroughTheBed) {
  // Stage 0 to 4 over four steady steps: 1, 2, 3, 4 at their ends.  A column
  // is flooded once the stage is above its land surface (not at it).
  Model m;
  m.periods = {{4.0, 4, 1.0, true}};
  m.oc = "HEAD SAVE UNIT 30\n";
  for (int k = 1; k <= 4; ++k) m.oc += "PERIOD 1 STEP " + std::to_string(k) + "\nSAVE HEAD\nSAVE BUDGET\nPRINT BUDGET\n";
  m.packages = {{"RES", header(1, 40, 1, 1, 4) + m.arrays({1, 1, 1, 0}) + stages(0, 4)}};
  ASSERT_TRUE(runs_normally(m));
  const auto heads = m.heads();
  std::vector<test::BudgetRecord> leak;
  for (const auto& r : m.budgets())
    if (r.text == " RESERV. LEAKAGE") leak.push_back(r);
  ASSERT_EQ(heads.size(), 4u);
  ASSERT_EQ(leak.size(), 4u);
  double total = 0;
  for (int step = 1; step <= 4; ++step) {
    const double stage = step;
    for (int j = 1; j <= 3; ++j) {
      const double h = heads[static_cast<std::size_t>(step - 1)].values[m.at(j, 1)];
      const double bottom = m.land[static_cast<std::size_t>(j - 1)] - 2.0;
      const bool flooded = stage > m.land[static_cast<std::size_t>(j - 1)];
      const double q = flooded ? Model::kCond * (stage - std::max(h, bottom)) : 0.0;
      expect_close(leak[static_cast<std::size_t>(step - 1)].cell(j, 1, 1), q,
                   "step " + std::to_string(step) + " column " + std::to_string(j));
      if (step == 4) total += q;
    }
  }
  // The last step floods columns 1 and 2 (column 3 stands at the stage).
  EXPECT_GT(leak[3].cell(1, 1, 1), 0.0);
  EXPECT_EQ(leak[0].total(), 0.0);
  const std::string lst = m.listing();
  expect_close(test::budget_rate(lst, "RESERV. LEAKAGE", false), total, "budget rate in");
  EXPECT_NE(lst.find("RESERVOIR CONDITIONS FOR STRESS PERIOD   1, STEP   4"), std::string::npos);
  EXPECT_NE(lst.find("STAGE-VOLUME TABLE FOR RESERVOIR 1"), std::string::npos);
  EXPECT_NE(lst.find("NUMBER OF CELLS IN RESERVOIR  1:     3"), std::string::npos);
}

TEST(ResRun, HeadBelowTheBedBottomLeaksAtTheBottom) {
  // Column 1 under option 2 with layer 2: the layer-2 cell leaks.  That cell drains to a specified head of -50 beside it and
  // stays far below the bed bottom -1, so the leakage is C (S - B).
  Model m;
  m.grid = {2, 1, 2, 10.0, 10.0, 5.0, {-10.0, -20.0}};
  m.ibound = {1, -1, 1, -1};
  m.strt = {0, -50, 0, -50};
  m.land = {1, 0};
  // Compact records chosen: the leakage record stays a full array.
  m.oc = "HEAD SAVE UNIT 30\nCOMPACT BUDGET\nPERIOD 1 STEP 1\nSAVE HEAD\nSAVE BUDGET\n";
  m.packages = {{"RES", header(1, 40, 2, 0, 0) + internal_int_array({1, 0}, 2) + internal_int_array({2, 1}, 2) +
                             internal_array(m.land, 2) +
                             constant_array(0.5) + constant_array(2.0) + stages(5, 5)}};
  ASSERT_TRUE(runs_normally(m));
  double q = std::nan("");
  bool compact_seen = false;
  for (const auto& r : m.budgets()) {
    compact_seen = compact_seen || r.type != 0;
    if (r.text == " RESERV. LEAKAGE") {
      EXPECT_EQ(r.type, 0);
      q = r.cell(1, 1, 2);
    }
  }
  EXPECT_TRUE(compact_seen) << "the flow package writes compact records";
  const auto heads = m.heads();
  ASSERT_EQ(heads.size(), 2u);  // one record a layer
  const double h = heads[1].values[m.at(1, 1)];
  const double bottom = -1.0;
  EXPECT_LT(h, bottom);
  expect_close(q, Model::kCond * (5.0 - bottom), "layer-2 cell leaks at the bottom");
}

TEST(ResRun, HeadsSolveTheRowWithTheBedLeakage) {
  // Stage 4 above every land surface, the specified head 3: every cell of
  // the row stays above its bed bottom, so each takes C (4 - h) from the
  // reservoir.  The heads are those of the row's own three equations
  // (transmissivity 100 between cells of 10 x 10), solved here by
  // elimination, and the budget balances.
  Model m;
  m.strt = {0, 0, 0, 3};
  m.packages = {{"RES", header(1, 40, 1, 1, 0) + m.arrays({1, 1, 1, 0}) + stages(4, 4)}};
  ASSERT_TRUE(runs_normally(m));
  test::GridSystem row(4, 1, 1);
  row.ibound = {1, 1, 1, -1};
  row.hnew = {0, 0, 0, 3};
  for (int j = 0; j < 3; ++j) row.cr[static_cast<std::size_t>(j)] = 100.0f;
  for (int j = 0; j < 3; ++j) {
    row.diag[static_cast<std::size_t>(j)] = -Model::kCond;
    row.rhs[static_cast<std::size_t>(j)] = -Model::kCond * 4.0;
  }
  const std::vector<double> want = test::dense_solve(row);
  const auto heads = m.heads();
  ASSERT_EQ(heads.size(), 1u);
  for (int j = 1; j <= 3; ++j) {
    const double h = heads[0].values[m.at(j, 1)];
    EXPECT_NEAR(h, want[static_cast<std::size_t>(j - 1)], 1e-5) << "column " << j;
    EXPECT_GT(h, m.land[static_cast<std::size_t>(j - 1)] - 2.0) << "column " << j << " stays above its bed";
  }
  test::expect_balanced(m.listing());
}

TEST(ResRun, PeriodOfNoLengthEndsAtItsEndStage) {
  Model m;
  m.periods = {{0.0, 1, 1.0, true}};
  m.packages = {{"RES", header(1, 40, 1, 1, 0) + m.arrays({1, 1, 1, 0}) + stages(0, 4)}};
  ASSERT_TRUE(runs_normally(m));
  const std::string lst = m.listing();
  const std::size_t at = lst.find("RESERVOIR CONDITIONS FOR STRESS PERIOD");
  ASSERT_NE(at, std::string::npos);
  const std::string line = test::find_line(lst.substr(at), "       1     ");
  EXPECT_NE(line.find("       1     4.0000"), std::string::npos) << line;
  EXPECT_NE(m.listing().find("Table of reservoir areas and volumes will not be calculated."), std::string::npos);
}

TEST(ResRun, BadInputStopsWithItsMessage) {
  const Model base;
  const struct {
    const char* what;
    std::string res;
    std::vector<std::string> messages;
  } cases[] = {
      {"no reservoirs", header(0, 0, 1, 0, 0), {"ABORTING, NUMBER OF RESERVOIRS LESS THAN 1...\n  at m.RES:1\n"}},
      {"bad option", header(1, 0, 4, 0, 0), {"ILLEGAL OPTION CODE. SIMULATION ABORTING\n  at m.RES:1\n"}},
      {"reservoir without columns", header(2, 0, 1, 0, 0) + base.arrays({1, 1, 1, 2}),
       {"NO ACTIVE CELLS FOUND FOR RESERVOIR  2.  ABORTING..."}},
      {"bed of no thickness", header(1, 0, 1, 0, 0) + base.arrays({1, 1, 0, 0}, 0.0),
       {"RES bed thickness of a reservoir column must be greater than 0, got 0"}},
      {"layer outside the grid", header(1, 0, 2, 0, 0) + internal_int_array({1, 0, 0, 0}, 4) +
                                     internal_int_array({3, 0, 0, 0}, 4) + base.arrays({1, 0, 0, 0}).substr(0),
       {"RES layer of a reservoir column must be 1 to 1, got 3"}},
      {"stage line missing", header(1, 0, 1, 0, 0) + base.arrays({1, 1, 1, 0}), {}},
      {"more reservoirs than the machine holds", header(2000000000, 0, 1, 0, 0), {"RES reservoirs"}},
      {"header not numbers", "   one\n", {}},
  };
  for (const auto& c : cases) {
    Model m;
    m.packages = {{"RES", c.res}};
    const auto r = m.run();
    test::expect_stopped(r, m.listing(), c.messages, c.what, {.seen = test::Seen::ListingOrScreen});
  }
}

}  // namespace
}  // namespace pel
