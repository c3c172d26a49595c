// Whole runs of surface-water routing coupled to the aquifer: the model's
// volumetric budget balances with the reach-aquifer exchange and the
// groundwater evapotranspiration of whole-cell reaches in it, the budget
// rows agree with their cell-by-cell records, and the aquifer's side of the
// exchange agrees with the reaches' own surface-water budget.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/model.h"
#include "swr_fixture.h"

namespace pel::test {
namespace {

constexpr const char* kLeakage = "     SWR LEAKAGE";
constexpr const char* kGwet = "        SWR GWET";

bool has(const std::string& text, const std::string& needle) { return text.find(needle) != std::string::npos; }

// Output control printing and saving the budget of every step of period 1.
std::string every_step_oc(int nstp) {
  std::string oc = "HEAD SAVE UNIT 30\n";
  for (int k = 1; k <= nstp; ++k) oc += "PERIOD 1 STEP " + std::to_string(k) + "\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n";
  return oc;
}

// The rate of a row of the last surface-water budget table in the listing
// ("  REACH-AQ FLOW", "    EVAPORATION " ...), on its inflow or outflow side.
double surface_rate(const std::string& listing, const std::string& label, bool out_side) {
  const std::size_t table = listing.rfind("VOLUMETRIC SURFACE WATER BUDGET FOR ENTIRE MODEL");
  if (table == std::string::npos) return std::nan("");
  std::istringstream in(listing.substr(table));
  std::string line;
  bool out = false;
  while (std::getline(in, line)) {
    if (has(line, "OUT:")) out = true;
    if (has(line, "PERCENT DISCREPANCY")) break;
    const std::string key = label + " =";
    const std::size_t a = line.rfind(key);
    if (a == std::string::npos || out != out_side) continue;
    return std::stod(line.substr(a + key.size()));
  }
  return std::nan("");
}

// Net rate of a row of the last volumetric budget of the aquifer (in - out).
double net_rate(const std::string& listing, const std::string& name) {
  return budget_rate(listing, name, false) - budget_rate(listing, name, true);
}

// The records of `text` in a budget file, in order.
std::vector<BudgetRecord> records_of(const std::vector<BudgetRecord>& all, const std::string& text) {
  std::vector<BudgetRecord> v;
  for (const BudgetRecord& b : all)
    if (b.text == text) v.push_back(b);
  return v;
}

// ---- reaches exchanging with a transient aquifer --------------------------------

// One layer of five cells 10 x 10 (top 10, bottom 0, convertible, HK 10,
// specific yield 0.1), heads starting at 5 and held at 5 in the first
// column; a chain of three level-pool reaches over columns 3 to 5 (a
// rectangular channel of width 1 and length 10 with its bottom at 4,
// conductance 5), starting 2 deep, under rain, losing water to the aquifer
// that drains it to the held column.  A transient period of 10 in five steps;
// the routing saves its cell-by-cell records on the model's budget file.
constexpr int kSteps = 5;

void losing_chain(TestModel& m, const std::string& iswronly = "0") {
  SwrInput in;
  in.d1a = "3 " + iswronly + " 40 0 0 0 0 0 0";
  in.d3 = "1 50 0 0 1e-9 1e-7 0.0 1.0 1.0 1 0";
  in.d4a = "1 1 1 1 1 3 10.0\n2 1 2 1 1 4 10.0\n3 1 3 1 1 5 10.0\n";
  in.periods =
      "1 3 3 0 0 3 0 3 0\n"
      "1 1\n2 1\n3 1\n"
      "1 0.05\n2 0.02\n3 0.01\n"
      "1 1 0.0\n2 1 0.0\n3 1 0.0\n"
      "1 1 0 0.03 1.0 4.0 5.0\n"
      "1 6.0\n2 6.0\n3 6.0\n";
  swr_model(m, in, 5);
  m.grid.delr = m.grid.delc = 10.0;
  m.periods = {{10.0, kSteps, 1.0, false}};
  transient_flow_file(m);
  m.ibound = {-1, 1, 1, 1, 1};
  m.strt.assign(5, 5.0);
  m.oc = every_step_oc(kSteps);
}

TEST(SwrWholeRun, ReachesLosingToATransientAquiferBalanceTheModelBudget) {
  TestModel m;
  losing_chain(m);
  const RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const std::string lst = m.listing();
  ASSERT_TRUE(has(lst + r.out, "Normal termination of simulation")) << r.out;
  // Every table balances: the aquifer's, the surface water's and the
  // comparison of the two sides of the exchange.
  expect_balanced(lst);

  // The reaches lose water: the leakage row is an inflow of the aquifer.
  const double leak = net_rate(lst, "SWR LEAKAGE");
  ASSERT_FALSE(std::isnan(leak)) << lst;
  EXPECT_GT(leak, 1.0);
  // Where it goes: out at the held column and into storage of the rising
  // heads (the rest of the rows are 0).
  const double held = net_rate(lst, "CONSTANT HEAD"), stored = net_rate(lst, "STORAGE");
  EXPECT_LT(held, 0.0);
  EXPECT_NEAR(leak + held + stored, 0.0, 1e-4 * leak);

  // The cell-by-cell records: one per step, nonzero only under the reaches,
  // each cell an inflow, and the last one sums to the listed rate.
  std::vector<BudgetRecord> all;
  ASSERT_NO_THROW(all = m.budgets());
  const std::vector<BudgetRecord> recs = records_of(all, kLeakage);
  ASSERT_EQ(recs.size(), static_cast<std::size_t>(kSteps));
  for (const BudgetRecord& b : recs) {
    SCOPED_TRACE("step " + std::to_string(b.kstp));
    for (int j = 1; j <= 2; ++j) EXPECT_EQ(b.cell(j, 1, 1), 0.0) << "column " << j;
    for (int j = 3; j <= 5; ++j) EXPECT_GT(b.cell(j, 1, 1), 0.0) << "column " << j;
  }
  // (the listing prints five figures)
  EXPECT_NEAR(recs.back().total(), leak, 1e-4 * leak + 5e-5);
  // The routing takes no groundwater evapotranspiration here.
  for (const BudgetRecord& b : records_of(all, kGwet)) EXPECT_EQ(b.total(), 0.0);
  EXPECT_EQ(net_rate(lst, "SWR GWET"), 0.0);

  // The reaches' side: what the aquifer receives leaves the reaches.
  const double reach_in = surface_rate(lst, "  REACH-AQ FLOW ", false);
  const double reach_out = surface_rate(lst, "  REACH-AQ FLOW ", true);
  ASSERT_FALSE(std::isnan(reach_in) || std::isnan(reach_out)) << lst;
  EXPECT_NEAR(reach_out - reach_in, leak, 1e-4 * leak);
}

// Only a positive ISWRONLY makes a run surface water only: a negative one is
// a coupled run like 0 in every part of it (the exchange, its budget rows
// and records, the surface-water budget, the convergence check), so the
// tables balance and the exchange is the one of ISWRONLY 0.
TEST(SwrWholeRun, ANegativeSurfaceWaterOnlyFlagIsACoupledRun) {
  TestModel base;
  losing_chain(base);
  const RunResult r0 = base.run();
  ASSERT_EQ(r0.status, 0) << r0.err << base.listing();
  const double leak0 = net_rate(base.listing(), "SWR LEAKAGE");
  ASSERT_GT(leak0, 1.0);
  for (const char* flag : {"-1", "-7"}) {
    SCOPED_TRACE(std::string("ISWRONLY ") + flag);
    TestModel m;
    losing_chain(m, flag);
    const RunResult r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const std::string lst = m.listing();
    EXPECT_FALSE(has(lst, "SURFACE WATER ONLY SIMULATION\n"));
    expect_balanced(lst);
    EXPECT_NEAR(net_rate(lst, "SWR LEAKAGE"), leak0, 1e-6 * leak0);
    const double reach_out = surface_rate(lst, "  REACH-AQ FLOW ", true);
    EXPECT_NEAR(reach_out, surface_rate(base.listing(), "  REACH-AQ FLOW ", true), 1e-6 * leak0);
    EXPECT_NEAR(reach_out, leak0, 1e-4 * leak0);
  }
}

// ---- groundwater evapotranspiration of a whole-cell reach -----------------------

// Two confined cells 10 x 10 (top 10, bottom 0, transmissivity 100, face
// conductance 100), the first held at 8; a whole-cell reach over the second
// with its bottom at the model top (10), a specified stage of 10.2 and no
// exchange conductance, under evaporation 0.5 of which its 0.2 of water meets
// only part.  The extinction depth 4 puts the cell's head between the bottom
// and the extinction depth: the unmet demand D is taken from the cell at
// D x (h - 6) / 4, and the steady head follows from
//   100 (8 - h) = D (h - 6) / 4.
constexpr double kHeld = 8.0, kFace = 100.0, kBottom = 10.0, kExtd = 4.0, kEvap = 0.5, kArea = 100.0;

void evaporating_cell(TestModel& m) {
  SwrInput in;
  in.d1a = "1 0 40 0 0 0 0 0 0";
  // No depth scaling of the evaporation (DMINDPTH 0).
  in.d2 = "1.0 1.0 0.5 0.5 0.5 0.0 1.0 1 0.0 0.0";
  in.d4a = "1 1 1 1 1 2 10.0\n";
  in.d4b = "1 0\n";
  in.periods = "1 1 0 1 0 1 0 1 0\n1 -1\n1 " + num(kEvap) + "\n1 1 0.0\n1 5 0 0.03 0.0 " + num(kExtd) +
               "\n1 10.2\n";
  swr_model(m, in, 2);
  m.grid.delr = m.grid.delc = 10.0;
  m.periods = {{1.0, 1, 1.0, true}};
  m.bcf = lpf_file("", {{0, 0, 1.0, 0, 0}}, constant_array(10.0) + constant_array(10.0));
  m.ibound = {-1, 1};
  m.strt = {kHeld, kHeld};
  m.oc = every_step_oc(1);
}

TEST(SwrWholeRun, AWholeCellReachTakesItsUnmetEvaporationFromTheCell) {
  TestModel m;
  evaporating_cell(m);
  const RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const std::string lst = m.listing();
  expect_balanced(lst);

  // The reach evaporates what its water meets; the rest is the demand on
  // the cell.
  const double met = surface_rate(lst, "    EVAPORATION ", true);
  ASSERT_FALSE(std::isnan(met)) << lst;
  EXPECT_GT(met, 0.0);
  const double D = kEvap * kArea - met;
  ASSERT_GT(D, 1.0) << "the evaporation must exceed what the reach meets";

  const double S = kBottom - kExtd;
  const double h_want = (kFace * kHeld + D * S / kExtd) / (kFace + D / kExtd);
  const std::vector<ArrayRecord> heads = m.heads();
  ASSERT_FALSE(heads.empty());
  const double h = heads.back().values.at(1);
  EXPECT_NEAR(h, h_want, 1e-4);
  ASSERT_GT(h, S);
  ASSERT_LT(h, kBottom);

  // The row: an outflow of the aquifer, linear from the full demand at the
  // bottom to 0 at the extinction depth.
  const double et = D * (h - S) / kExtd;
  EXPECT_NEAR(budget_rate(lst, "SWR GWET", true), et, 1e-4 * et);
  EXPECT_EQ(budget_rate(lst, "SWR GWET", false), 0.0);
  // What the cell loses comes in at the held column.
  EXPECT_NEAR(net_rate(lst, "CONSTANT HEAD"), et, 1e-4 * et);
  EXPECT_NEAR(net_rate(lst, "CONSTANT HEAD"), kFace * (kHeld - h), 1e-3);
  // Its cell-by-cell record takes the water out of the reach's cell.
  const std::vector<BudgetRecord> recs = records_of(m.budgets(), kGwet);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].cell(1, 1, 1), 0.0);
  EXPECT_NEAR(recs[0].cell(2, 1, 1), -et, 1e-4 * et);
  // No exchange conductance: no leakage.
  EXPECT_EQ(net_rate(lst, "SWR LEAKAGE"), 0.0);
}

}  // namespace
}  // namespace pel::test
