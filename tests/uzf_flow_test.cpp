// Unsaturated-zone flow in whole runs of tiny models: the infiltration front
// reaching the water table after the travel time of its wave, the package
// and model budgets balancing, ground-water evapotranspiration against its
// linear closed form, surface leakage and the land-surface limit of
// infiltration, rejected infiltration reaching a stream as runoff, the
// cell-by-cell records, the gage lines, and the input that stops a run.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "support/model.h"
#include "support/run.h"
#include "util/stop.h"

namespace pel {
namespace {

using test::constant_array;
using test::contains;

// Output control saving and printing the budget at every step of the periods.
std::string every_step_oc(const std::vector<test::StressPeriod>& periods) {
  std::string oc = "HEAD SAVE UNIT 30\n";
  for (std::size_t p = 0; p < periods.size(); ++p)
    for (int s = 1; s <= periods[p].nstp; ++s)
      oc += "PERIOD " + std::to_string(p + 1) + " STEP " + std::to_string(s) + "\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n";
  return oc;
}

// A column of 10 x 10: layer 1 (land surface 100, bottom 0) holds the UZF
// cell; layer 2 below it is held at head `wt`, well connected, so the water
// table stays near `wt`.
void column_model(test::TestModel& m, double wt, const std::string& uzf) {
  m.grid = {2, 1, 1, 10.0, 10.0, 100.0, {0.0, -10.0}};
  m.ibound = {1, -1};
  m.strt = {wt, wt};
  m.vcont = 10.0;
  m.packages = {{"UZF", uzf}};
  m.oc = every_step_oc(m.periods);
}

// Brooks-Corey soil of the column: VKS 0.5, EPS 3.5, THTS 0.35, THTR 0.05.
constexpr double kVks = 0.5, kEps = 3.5, kThts = 0.35, kThtr = 0.05;

std::string routed_uzf(double finf, int cbc1 = 40, int cbc2 = 0, const std::string& gages = "",
                       int ngages = 0) {
  return "SPECIFYTHTR\n1 1 0 0 " + std::to_string(cbc1) + " " + std::to_string(cbc2) + " 15 20 " +
         std::to_string(ngages) + " 1.0\n" + constant_array(1) + constant_array(kVks) + constant_array(kEps) +
         constant_array(kThts) + constant_array(kThtr) + constant_array(kThtr) + gages + "0\n" +
         constant_array(finf);
}

std::vector<float> record_values(const std::vector<test::BudgetRecord>& recs, const std::string& text) {
  std::vector<float> v;
  for (const auto& r : recs)
    if (r.text == text) v.push_back(static_cast<float>(r.total()));
  return v;
}

TEST(UzfFlow, InfiltrationFrontArrivesAfterItsTravelTime) {
  test::TestModel m;
  m.periods = {{200.0, 40, 1.0, false}};
  const double q = 0.1;
  column_model(m, 50.0, routed_uzf(q));
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const auto recs = m.budgets();
  const auto rech = record_values(recs, "    UZF RECHARGE");
  ASSERT_EQ(rech.size(), 40u);
  // Front speed q / (theta - THTR), theta from q = VKS Se^EPS.
  const double se = std::pow(q / kVks, 1.0 / kEps);
  const double speed = q / (se * (kThts - kThtr));
  const double depth = 99.5 - 50.0;  // below the datum, half the depression depth under land surface
  const double arrival = depth / speed;
  const double area = 100.0;
  for (int s = 0; s < 40; ++s) {
    const double t0 = 5.0 * s, t1 = t0 + 5.0;
    SCOPED_TRACE("step " + std::to_string(s + 1));
    if (t1 < arrival - 1.0) {
      EXPECT_NEAR(rech[static_cast<std::size_t>(s)], 0.0, 1e-6);
    }
    if (t0 > arrival + 1.0) {
      EXPECT_NEAR(rech[static_cast<std::size_t>(s)], q * area, 1e-3 * q * area);
    }
  }
  // Every package budget balances (infiltration = recharge + storage
  // change); the model's budget once the flows are no longer round-off.
  const auto d = test::discrepancies(m.listing());
  ASSERT_EQ(d.size(), 40u * 4u);
  for (std::size_t k = 0; k < d.size(); ++k) {
    if (k % 4 < 2 || k > d.size() / 2) {
      EXPECT_LT(std::abs(d[k]), 0.05) << k;
    }
  }
  if (::testing::Test::HasFailure()) std::cerr << m.listing();
}

}  // namespace
}  // namespace pel
