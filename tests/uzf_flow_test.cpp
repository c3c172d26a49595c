// Unsaturated-zone flow in whole runs of tiny models: the infiltration front
// reaching the water table after the travel time of its wave, the package
// and model budgets balancing, ground-water evapotranspiration against its
// linear closed form, surface leakage and the land-surface limit of
// infiltration, runoff reaching a stream and a lake, the Newton solver's
// heads, the cell-by-cell records, and runoff destinations that stop a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
      EXPECT_NEAR(rech[static_cast<std::size_t>(s)], q * area, 0.01 * q * area);
    }
  }
  // The package budget of the first step: 50 in, nothing out yet.
  EXPECT_TRUE(contains(m.listing(), "\n            IN - OUT =          50.0000              IN - OUT =          10.0000\n"))
      << m.listing();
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

const test::BudgetRecord* find(const std::vector<test::BudgetRecord>& v, const std::string& text) {
  for (const auto& r : v)
    if (r.text == text) return &r;
  return nullptr;
}

// Steady runs of the column without routing (infiltration 0.01, PET 0.001,
// extinction depth 5, depression depth 1: datum 99.5, extinction elevation
// 94.5) at water tables in each range of the land-surface terms.
TEST(UzfFlow, LandSurfaceLimitLeakageAndGroundWaterEt) {
  const double q = 0.01, pet = 0.001, X = 5.0, D = 1.0, Z = 99.5, B = Z - X, A = 100.0;
  const double Qm = kVks * A / (0.5 * 100.0);  // leakage conductance over half the thickness
  const double heads[] = {90.0, 94.5, 97.0, 99.0, 99.5, 100.0, 100.5, 101.0};
  for (const double wt : heads) {
    SCOPED_TRACE("water table " + std::to_string(wt));
    test::TestModel m;
    column_model(m, wt,
                 "1 0 0 1 40 0 0 1.0\n" + constant_array(1) + constant_array(kVks) + "0\n" + constant_array(q) +
                     "0\n" + constant_array(pet) + "0\n" + constant_array(X));
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    double h = 0;
    for (const auto& rec : m.heads())
      if (rec.ilay == 1) h = rec.values[0];
    const auto recs = m.budgets();
    const auto* rech = find(recs, "    UZF RECHARGE");
    const auto* et = find(recs, "           GW ET");
    const auto* leak = find(recs, " SURFACE LEAKAGE");
    ASSERT_TRUE(rech && et && leak);
    // infiltration falls linearly from q at the datum to 0 one depression depth above
    const double F = q * std::clamp((D - (h - Z)) / D, 0.0, 1.0);
    EXPECT_NEAR(rech->total(), F * A, 1e-5 + 1e-4 * F * A) << h;
    // ET: PET at and above the datum, linear down to 0 at the extinction depth
    const double want_et = h >= Z ? pet * A : (h > B ? pet * A * (h - B) / X : 0.0);
    EXPECT_NEAR(-et->total(), want_et, 1e-7 + 1e-5 * want_et) << h;
    const double dh = h - Z;
    const double want_leak = dh > 0 ? dh * std::min(Qm, Qm * dh / D) : 0.0;
    EXPECT_NEAR(-leak->total(), want_leak, 1e-6 + 1e-4 * want_leak) << h;
    const std::string lst = m.listing();
    EXPECT_NEAR(test::budget_rate(lst, "UZF RECHARGE", false), F * A, 1e-5 + 1e-4 * F * A);
    EXPECT_NEAR(test::budget_rate(lst, "GW ET", true), want_et, 1e-7 + 1e-5 * want_et);
    for (const double d : test::discrepancies(lst)) EXPECT_LE(std::abs(d), 0.01);
  }
}

// The three cells of a row of 1 x 1 cells (column 1 at head 50): UZF on the
// middle one, whose infiltration 2.0 exceeds its conductivity 0.5; the
// excess runs off to segment 1, whose one reach lies in column 3.
std::string runoff_sfr() {
  return "1 1 0 0 1.0 0.0001 40 -41\n1 1 3 1 1 100.0\n1 0 0\n1 0 0 0 10.0 0 0 0\n"
         "1e-9 1 60 5 1\n1e-9 1 60 5 1\n";
}

TEST(UzfFlow, InfiltrationAboveConductivityRunsOffToItsSegment) {
  test::TestModel m;
  m.grid.ncol = 3;
  m.grid.top = 100.0;
  m.grid.bottoms = {0.0};
  m.ibound = {-1, 1, 1};
  m.strt.assign(3, 50.0);
  m.packages = {{"SFR", runoff_sfr()},
                {"UZF", "1 0 1 0 40 0 0 1.0\n" + test::internal_int_array({0, 1, 0}, 3) +
                            test::internal_int_array({0, 1, 0}, 3) + constant_array(0.5) + "0\n" +
                            constant_array(2.0)}};
  m.nam_extra = "DATA(BINARY) 41 m.sfo\n";
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const auto so = test::read_budget_records(m.dir.file("m.sfo"));
  const auto* out = find(so, "STREAMFLOW OUT  ");
  ASSERT_NE(out, nullptr);
  // the reach's outflow is its inflow plus the runoff (its leakage is nil)
  EXPECT_NEAR(out->cell(3, 1, 1), 10.0 + 1.5, 1e-4);
  const auto recs = m.budgets();
  const auto* rech = find(recs, "    UZF RECHARGE");
  ASSERT_NE(rech, nullptr);
  EXPECT_NEAR(rech->cell(2, 1, 1), 0.5, 1e-6);
  for (const double d : test::discrepancies(m.listing())) EXPECT_LE(std::abs(d), 0.01);
}

// A negative save unit adds the unsaturated-zone ET and infiltration
// records to every file whose save flag is on: also to the compact file of
// the other unit, with the layer of every cell.
TEST(UzfFlow, ExtraRecordsOfANegativeUnitGoToEverySavedFile) {
  test::TestModel m;
  m.periods = {{10.0, 2, 1.0, false}};
  column_model(m, 50.0,
               "SPECIFYTHTR\n3 1 0 1 -40 41 15 20 0 1.0\n" + constant_array(1) + constant_array(kVks) +
                   constant_array(kEps) + constant_array(kThts) + constant_array(kThtr) + constant_array(0.2) +
                   "0\n" + constant_array(0.1) + "0\n" + constant_array(0.01) + "0\n" + constant_array(5.0) + "0\n" +
                   constant_array(0.1));
  m.nam_extra = "DATA(BINARY) 41 m.uz2\n";
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  std::vector<std::string> full, compact;
  for (const auto& rec : m.budgets())
    if (rec.kstp == 1) full.push_back(rec.text);
  const auto recs2 = test::read_budget_records(m.dir.file("m.uz2"));
  for (const auto& rec : recs2)
    if (rec.kstp == 1) {
      compact.push_back(rec.text);
      EXPECT_EQ(rec.type, 3) << rec.text;
      for (const int L : rec.layer_ind) EXPECT_EQ(L, 1);
    }
  auto has = [](const std::vector<std::string>& v, const char* t) {
    return std::find(v.begin(), v.end(), std::string(t)) != v.end();
  };
  EXPECT_TRUE(has(full, "          UZF ET"));
  EXPECT_TRUE(has(full, "    UZF INFILTR."));
  EXPECT_TRUE(has(full, "    UZF RECHARGE"));
  const std::vector<std::string> all{"          UZF ET", "           GW ET", "    UZF INFILTR.", "    UZF RECHARGE",
                                     " SURFACE LEAKAGE"};
  ASSERT_GE(full.size(), all.size());
  EXPECT_EQ(std::vector<std::string>(full.end() - 5, full.end()), all);  // after the flow package's records
  EXPECT_EQ(compact, all);
  // with ET from the profile and from ground water, both budgets balance
  for (const double d : test::discrepancies(m.listing())) EXPECT_LE(std::abs(d), 0.01);
}

// A routing option the package cannot run stops the run with status 1, and
// the listing and the screen say that the run stops and why.
TEST(UzfFlow, AnOptionThePackageCannotRunStopsTheRunAndSaysSo) {
  for (const char* control : {"SPECIFYTHTR\n1 3 0 0 40 0 15 20 0 1.0\n", "SPECIFYTHTR\n1 1 0 0 40 0 0 20 0 1.0\n"}) {
    SCOPED_TRACE(control);
    test::TestModel m;
    column_model(m, 50.0, std::string(control) + constant_array(1) + constant_array(kVks) + constant_array(kEps) +
                              constant_array(kThts) + constant_array(kThtr) + constant_array(kThtr) + "0\n" +
                              constant_array(0.01));
    const auto r = m.run();
    EXPECT_EQ(r.status, 1);
    const char* why = "THE RUN STOPS: WITHOUT THE UZF PACKAGE IT WOULD LACK THE RECHARGE ITS INPUT ASKS FOR";
    EXPECT_NE(m.listing().find(why), std::string::npos) << m.listing();
    EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
    EXPECT_EQ(m.listing().find("INACTIVE"), std::string::npos);
  }
}

// A row of five cells between heads 104 and 96 (land surface 100): surface
// leakage near the high end, ground-water ET along the row.  The Newton
// solver with its derivative terms reaches the heads of the conjugate-
// gradient solver.
TEST(UzfFlow, NewtonSolverReachesTheSameHeads) {
  auto build = [](test::TestModel& m) {
    m.grid = {1, 1, 5, 10.0, 10.0, 100.0, {0.0}};
    m.ibound = {-1, 1, 1, 1, -1};
    m.strt = {104.0, 100.0, 99.0, 98.0, 96.0};
    m.packages = {{"UZF", "1 1 0 1 40 0 15 20 0 1.0\n" + test::internal_int_array({0, 1, 1, 1, 0}, 5) +
                              constant_array(0.05) + constant_array(3.5) + constant_array(0.3) + "0\n" +
                              constant_array(0.001) + "0\n" + constant_array(0.05) + "0\n" + constant_array(5.0) +
                              "0\n" + constant_array(0.1)}};
  };
  const std::string arrays = constant_array(0.05) + constant_array(0.05);
  test::TestModel p;
  build(p);
  p.flow_type = "LPF";
  p.bcf = "# lpf\n40 -888.0 0\n0\n0\n1.0\n0\n0\n" + arrays;
  p.pcg = "# solver\n50 100 1\n1.0E-9 1.0E-7 1.0 2 1 1 1.0\n";
  const auto rp = p.run();
  ASSERT_EQ(rp.status, 0) << rp.err << p.listing();
  test::TestModel n;
  build(n);
  n.flow_type = "UPW";
  n.bcf = test::upw_file(0, {{0, 0, 1.0, 0}}, arrays);
  n.solver = "ZRK";
  n.pcg = "# Newton\n1.0E-7 1.0E-5 200 1.0E-4 1 1 1 MODERATE\n";
  const auto rn = n.run();
  ASSERT_EQ(rn.status, 0) << rn.err << n.listing();
  const auto hp = p.heads(), hn = n.heads();
  ASSERT_EQ(hp.size(), hn.size());
  for (std::size_t c = 0; c < 5; ++c)
    EXPECT_NEAR(hn[0].values[c], hp[0].values[c], 1e-4) << "column " << c + 1;
  // both ranges of the land-surface terms are in use
  const auto cp = p.budgets();
  const auto* leak = find(cp, " SURFACE LEAKAGE");
  const auto* et = find(cp, "           GW ET");
  ASSERT_TRUE(leak && et);
  EXPECT_LT(leak->cell(2, 1, 1), 0.0);
  EXPECT_LT(et->cell(4, 1, 1), 0.0);
  EXPECT_GT(et->cell(4, 1, 1), -0.05 * 100.0);
}

// A lake in the centre cell of layer 1 (10 x 10, stage 5, no lakebed
// leakage) over the only active cell of layer 2: that cell's infiltration
// above its conductivity (1.5 over 100) runs off to the lake, whose stage
// rises by the runoff volume over its area.
TEST(UzfFlow, InfiltrationAboveConductivityRunsOffToItsLake) {
  test::TestModel m;
  m.grid = {2, 3, 3, 10.0, 10.0, 10.0, {0.0, -10.0}};
  m.ibound.assign(18, 0);
  m.strt.assign(18, 2.0);
  for (std::size_t n = 9; n < 18; ++n) m.ibound[n] = -1;
  m.ibound[m.at(2, 2, 2)] = 1;
  m.periods = {{1.0, 1, 1.0, false}};
  m.T = 1.0e6;
  const std::string centre = "INTERNAL 1 (FREE) -1\n0 0 0\n0 1 0\n0 0 0\n";
  m.packages = {{"LAK", "# one lake\n1 40\n-1.0 50 1.0E-8\n5.0\n1 0 0\n" + centre + "CONSTANT 0\n" +
                            constant_array(0) + constant_array(0) + "0\n0 0 0 0\n"},
                {"UZF", "3 0 1 0 0 0 0 1.0\n" + centre + "INTERNAL 1 (FREE) -1\n0 0 0\n0 -1 0\n0 0 0\n" +
                            constant_array(0.5) + "0\n" + constant_array(2.0)}};
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  double stage = 0;
  for (const auto& rec : m.heads())
    if (rec.ilay == 1) stage = rec.values[4];
  EXPECT_NEAR(stage, 5.0 + 1.5 * 100.0 / 100.0, 1e-4) << m.listing();
}

// A UZF cell over a specified head has no receiving layer under NUZTOP 3:
// it is reported every step and its infiltration reaches no budget row.
TEST(UzfFlow, CellWithoutReceivingLayerAddsNothing) {
  test::TestModel m;
  m.grid = {1, 1, 3, 1.0, 1.0, 100.0, {0.0}};
  m.ibound = {-1, 1, -1};
  m.strt = {50.0, 50.0, 50.0};
  m.packages = {{"UZF", "3 0 0 0 40 0 0 1.0\n" + test::internal_int_array({1, 1, 0}, 3) + constant_array(0.5) +
                            "0\n" + constant_array(0.1)}};
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, " ***WARNING***NUZTOP IS 3 AND ALL LAYERS  IN ROW            1 AND COLUMN            1 ARE "
                            "INACTIVE.\n")) << lst;
  EXPECT_NEAR(test::budget_rate(lst, "UZF RECHARGE", false), 0.1, 1e-6);
  const auto recs = m.budgets();
  const auto* rech = find(recs, "    UZF RECHARGE");
  ASSERT_NE(rech, nullptr);
  EXPECT_NEAR(rech->total(), 0.1, 1e-6);
  for (const double d : test::discrepancies(lst)) EXPECT_LE(std::abs(d), 0.01);
}

TEST(UzfFlow, RunoffDestinationsThatNameNothingStop) {
  struct Case {
    const char* what;
    bool sfr;
    std::vector<int> dest;
    const char* words;
  };
  const Case cases[] = {
      {"segment without SFR", false, {0, 1, 0}, "is routed to stream segment 1, but the run has 0 segments (NSS)"},
      {"segment beyond NSS", true, {0, 2, 0}, "is routed to stream segment 2, but the run has 1 segments (NSS)"},
      {"lake without LAK", true, {0, -1, 0}, "is routed to lake 1, but the run has 0 lakes (NLAKES)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestModel m;
    m.grid.ncol = 3;
    m.grid.top = 100.0;
    m.grid.bottoms = {0.0};
    m.ibound = {-1, 1, 1};
    m.strt.assign(3, 50.0);
    m.packages.clear();
    if (c.sfr) m.packages.push_back({"SFR", runoff_sfr()});
    m.packages.push_back({"UZF", "1 0 1 0 40 0 0 1.0\n" + test::internal_int_array({0, 1, 0}, 3) +
                                     test::internal_int_array(c.dest, 3) + constant_array(0.5) + "0\n" +
                                     constant_array(2.0)});
    if (c.sfr) m.nam_extra = "DATA(BINARY) 41 m.sfo\n";
    const auto r = m.run();
    EXPECT_EQ(r.status, kExitInputError);
    EXPECT_TRUE(contains(m.listing(), c.words)) << m.listing();
    EXPECT_TRUE(contains(m.listing(), "row 1, column 2 (IRUNBND")) << m.listing();
  }
}

// A row of five convertible cells 100 x 100 (land surface 10, bottom 0)
// draining to a head of 7.5 held in the first column.  After a steady period
// at a small infiltration, 10 mm/d is routed for 60 days in steps of 10 days
// (10 ET sub-steps each): the front reaches the water table while the
// recharge lifts it into the extinction depth, and at the far end to the
// land-surface datum, so ET is taken from the profile and from ground water
// in the same steps.  Then 60 days without infiltration let the water table
// fall below the datum again.  `ntrail` waves form each drying front.
constexpr double kRowPet = 0.001, kRowExt = 2.0;
void rising_water_table_row(test::TestModel& m, int ntrail = 15) {
  m.grid = {1, 1, 5, 100.0, 100.0, 10.0, {0.0}};
  m.ibound = {-1, 1, 1, 1, 1};
  m.strt.assign(5, 7.5);
  m.periods = {{1.0, 1, 1.0, true}, {60.0, 6, 1.0, false}, {60.0, 6, 1.0, false}};
  m.flow_type = "LPF";
  m.bcf = test::lpf_file("", {test::LpfLayer{1, 0, 1.0, 0, 0}},
                         constant_array(20.0) + constant_array(2.0) + constant_array(1e-5) + constant_array(0.2));
  m.oc = every_step_oc(m.periods);
  auto period = [&](double finf) {
    return "0\n" + constant_array(finf) + "0\n" + constant_array(kRowPet) + "0\n" + constant_array(kRowExt) +
           "0\n" + constant_array(0.16);
  };
  // IETFLG 1; the negative save unit adds the "UZF ET" record
  m.packages = {{"UZF", "SPECIFYTHTI\n1 1 0 1 -40 0 " + std::to_string(ntrail) + " 20 0 0.5\n" +
                            test::internal_int_array({0, 1, 1, 1, 1}, 5) + constant_array(0.3) + constant_array(3.5) +
                            constant_array(0.35) + constant_array(0.15) + period(0.0002) + period(0.01) +
                            period(0.0)}};
}

// The listing's discrepancies of the row: per step the package budget,
// then the model's, each cumulative and rate.  The first step without
// infiltration is the eighth.
constexpr std::size_t kFirstDryStep = 7;

TEST(UzfFlow, EtWithARisingWaterTableBalancesAndSplitsThePotentialRate) {
  const double pet = kRowPet, X = kRowExt, Z = 9.75, B = Z - X, A = 1.0e4;
  test::TestModel m;
  rising_water_table_row(m);
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const std::string lst = m.listing();
  // Every budget balances, also the package's in the steps after
  // infiltration stops (the first of them drains the profile through the
  // waves of a drying front, the next test), down to the last, in which
  // nothing flows (its storage change is no round-off of the stored volume).
  const auto d = test::discrepancies(lst);
  ASSERT_EQ(d.size(), 13u * 4u);
  for (std::size_t k = 0; k < d.size(); ++k) EXPECT_LE(std::abs(d[k]), 0.01) << "table " << k / 2;

  const auto recs = m.budgets();
  const auto heads = m.heads();
  int steps_with_both = 0;
  double last_uz = 0, last_gw = 0;
  for (int t = 0; t < 12; ++t) {
    const int p = 2 + t / 6, s = 1 + t % 6;
    SCOPED_TRACE("period " + std::to_string(p) + " step " + std::to_string(s));
    const test::BudgetRecord *uz = nullptr, *gw = nullptr;
    for (const auto& rec : recs)
      if (rec.kper == p && rec.kstp == s) {
        if (rec.text == "          UZF ET") uz = &rec;
        if (rec.text == "           GW ET") gw = &rec;
      }
    const test::ArrayRecord* hd = nullptr;
    for (const auto& h : heads)
      if (h.kper == p && h.kstp == s) hd = &h;
    ASSERT_TRUE(uz && gw && hd);
    last_uz = -uz->total();
    last_gw = -gw->total();
    bool any_uz = false, any_gw = false;
    for (int j = 2; j <= 5; ++j) {
      // What the profile took, and ground water takes the rest of the
      // potential rate, falling linearly to 0 at the extinction depth.
      const double u = -uz->cell(j, 1, 1), g = -gw->cell(j, 1, 1);
      const double h = hd->values[static_cast<std::size_t>(j - 1)];
      const double rest = std::max(0.0, pet * A - u);
      const double want = h >= Z ? rest : (h > B ? rest * (h - B) / X : 0.0);
      EXPECT_GE(u, 0.0) << j;
      EXPECT_NEAR(g, want, 1e-4 + 1e-4 * want) << "column " << j << " head " << h;
      EXPECT_LE(u + g, pet * A * (1 + 1e-5)) << j;
      any_uz = any_uz || u > 1e-3;
      any_gw = any_gw || g > 1e-3;
    }
    if (any_uz && any_gw) ++steps_with_both;
  }
  EXPECT_GE(steps_with_both, 2);
  // The tables carry what the records hold: the profile's ET in the
  // package budget, the rest in the model's ground-water ET row.
  EXPECT_NEAR(test::budget_rate(lst, "UZF ET", true), last_uz, 1e-3 + 1e-5 * last_uz);
  EXPECT_NEAR(test::budget_rate(lst, "GW ET", true), last_gw, 1e-3 + 1e-5 * last_gw);
  if (::testing::Test::HasFailure()) std::cerr << lst;
}

// The rate column of each of the package's own budget tables, as printed:
// IN - OUT (infiltration less ET and recharge) and the storage change.
struct PackageRates {
  double in_less_out = 0, storage = 0;
};
std::vector<PackageRates> package_rates(const std::string& listing) {
  std::vector<PackageRates> v;
  const std::string head = "UNSATURATED ZONE PACKAGE VOLUMETRIC BUDGET FOR";
  // the second number on the line of `label` after position `from`
  auto rate = [&](std::size_t from, const std::string& label) {
    const std::size_t a = listing.find(label, from);
    const std::size_t b = a == std::string::npos ? a : listing.find(label, a + label.size());
    return b == std::string::npos ? std::nan("") : std::strtod(listing.c_str() + b + label.size(), nullptr);
  };
  for (std::size_t at = listing.find(head); at != std::string::npos; at = listing.find(head, at + head.size()))
    v.push_back({rate(at, "IN - OUT ="), rate(at, "STORAGE CHANGE =")});
  return v;
}

// When infiltration stops, the drying front is a set of trailing waves that
// leave land surface together; each moves at the speed that carries its own
// jump of flux, so the water the profile loses in that step is what reached
// the water table and what ET took, with any number of trailing waves.
// Placed at the slope of the conductivity at the mean of their contents
// instead, they made water: 0.43 a day in that step with 5 waves (0.7 % of
// its rates), 0.027 with 15 (0.05 %), while the model's budget balanced.
// With 2 the lead reaches the water table with one trailing wave left;
// moving at the slope of the conductivity at its own content instead of
// the speed of its jump, that wave stayed near land surface and the water
// table went on receiving the old flux (table 7 off).
TEST(UzfFlow, DryingFrontKeepsItsWaterWithAnyNumberOfTrailingWaves) {
  for (const int ntrail : {2, 3, 5, 15, 30}) {
    test::TestModel m;
    rising_water_table_row(m, ntrail);
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const auto rates = package_rates(m.listing());
    ASSERT_EQ(rates.size(), 13u);
    for (std::size_t t = 0; t < rates.size(); ++t) {
      const PackageRates& p = rates[t];
      EXPECT_NEAR(p.in_less_out, p.storage, 2e-3 + 1e-5 * std::abs(p.storage))
          << ntrail << " trailing waves, table " << t + 1 << (t == kFirstDryStep ? " (infiltration stopped)" : "");
    }
    // the front drains the profile in that step
    EXPECT_LT(rates[kFirstDryStep].storage, -10.0) << ntrail;
  }
}

// A steady period of length 0 after a transient one: its step has no
// length, and the rates of the package's budget (the step's volumes over
// it) were 0 / 0, printed as NaN after a normal end.  A step of no length
// has rates of 0.
TEST(UzfFlow, AStepOfNoLengthHasNoRates) {
  test::TestModel m;
  m.periods = {{10.0, 2, 1.0, false}, {0.0, 2, 1.0, true}};
  column_model(m, 50.0, routed_uzf(0.01) + "-1\n");
  m.oc += "PRINT BUDGET\n";
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const std::string lst = m.listing();
  EXPECT_TRUE(test::contains(lst, "UNSATURATED ZONE PACKAGE VOLUMETRIC BUDGET FOR  TIME STEP    2 STRESS PERIOD    2"))
      << lst;
  EXPECT_FALSE(test::contains(lst, "NaN")) << lst;
  EXPECT_FALSE(test::contains(lst, "Infinity")) << lst;
}

}  // namespace
}  // namespace pel
