// The unsaturated zone beneath a stream on whole runs: the seepage of a
// Manning reach travels down to a deep water table as a wetting front and
// arrives after D / ((q - qi) / (ths - thi)); the zone's budget table
// balances (stream loss = change in storage + recharge), and its recharge
// is what the aquifer receives in the cell-by-cell records; a water table
// above the streambed passes the seepage straight to the aquifer and
// stores nothing; a steady period hands its infiltration to the transient
// period after it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/model.h"
#include "support/run.h"

namespace pel {
namespace {

using test::num;

// One Manning reach (ICALC 1) of length 10 and width 0.5 in cell 2 of a row
// of 3 cells 1 x 1 held at `hfix` in column 1, above an aquifer of storage
// 0.1 (so the residual water content is ths - 0.1).  Streambed top 59.5,
// thickness 1, Ks 0.5; soil ths, thi, eps, Kv from the reach record
// (ISFROPT 3), `ntrail` trailing waves.  Inflow 5.
struct Zone {
  double hfix = 10.0;
  double ths = 0.30, thi = 0.21, eps = 3.5, kv = 0.2, ks = 0.5;
  double len = 10.0, w = 0.5, bottom = 58.5;
  double sy = 0.1;
  double manning = 1.0;  // Manning's constant
  bool section = false;  // an eight-point section (ICALC 2) of four divisions
  int substeps = 0;      // > 0: transient routing in that many sub-steps
  std::string units = "40 0";  // leakage records and stream listing
  double flow2 = 5.0;    // inflow of period 2
  bool tail = false;     // a last reach in cell 3 of a specified-depth segment (no zone beneath it)
  int ntrail = 10;
  bool second = false;  // a second reach of the segment in cell 3, over a zone of the same soil
  bool print_each = false;  // the budget tables of every step in the listing (else the last only)
  std::string sfr() const {
    const std::string nss = tail ? "2" : "1";
    const std::string nstrm = tail || second ? "2" : "1";
    std::string s = std::string(substeps > 0 ? "REACHINPUT TRANSROUTE\n" : "REACHINPUT\n") +
                    nstrm + " " + nss + " 0 0 " + num(manning) + " 0.0001 " + units + " 3 " + std::to_string(ntrail) + " " + (section ? "4" : "1") + " 30" +
                    (substeps > 0 ? " 1 " + std::to_string(substeps) + " 1.0 1.0E-6" : "") + "\n";
    s += "1 1 2 1 1 " + num(len) + " 59.5 0.001 1.0 " + num(ks) + " " + num(ths) + " " + num(thi) + " " + num(eps) +
         " " + num(kv) + "\n";
    if (tail) s += "1 1 3 2 1 10.0 58.0 0.001 1.0 0.5 0.30 0.25 3.5 0.2\n";
    if (second)
      s += "1 1 3 1 2 " + num(len) + " 59.0 0.001 1.0 " + num(ks) + " " + num(ths) + " " + num(thi) + " " +
           num(eps) + " " + num(kv) + "\n";
    const std::string out = tail ? "2" : "0";
    // (the width of a Manning segment is read in the first period only)
    auto seg = [&](double q, bool first) {
      std::string t = section ? "1 2 " + out + " 0 " + num(q) + " 0 0 0 0.03 0.05\n0 1 2 3 4 5 6 7\n3 2 1 0 0 1 2 3\n"
                              : "1 1 " + out + " 0 " + num(q) + " 0 0 0 0.03\n" +
                                    (first ? num(w) + "\n" + num(w) + "\n" : std::string());
      if (tail) t += "2 0 0 0 0.0 0 0 0\n0.5 0.3\n0.5 0.3\n";
      return t;
    };
    // later periods reuse period 2's segments
    return s + nss + " 0 0\n" + seg(5.0, true) + nss + " 0 0\n" + seg(flow2, false) + "-1 0 0\n-1 0 0\n";
  }
  void model(test::TestModel& m, std::vector<test::StressPeriod> periods) const {
    m.grid.ncol = 3;
    m.grid.nrow = 1;
    m.grid.top = 100.0;
    m.grid.bottoms = {0.0};
    m.ibound = {-1, 1, 1};
    m.strt.assign(3, hfix);
    m.T = 1.0e4;
    m.S = sy;
    m.periods = periods;
    m.packages = {{"SFR", sfr()}};
    std::string oc = "HEAD SAVE UNIT 30\n";
    for (std::size_t p = 0; p < periods.size(); ++p)
      for (int k = 1; k <= periods[p].nstp; ++k)
        oc += "PERIOD " + std::to_string(p + 1) + " STEP " + std::to_string(k) + "\nSAVE BUDGET\n" +
              (print_each ? "PRINT BUDGET\n" : "");
    m.oc = oc + "PRINT BUDGET\n";
  }
  double thr() const { return ths - sy; }
  double flux(double th) const { return kv * std::pow((th - thr()) / (ths - thr()), eps); }
};

// An unsaturated-zone budget table of the listing: cumulative and rate of
// stream loss, change in storage and recharge.
struct Table {
  bool found = false;
  double loss = 0, dstor = 0, rech = 0, loss_rate = 0, dstor_rate = 0, rech_rate = 0;
};
const std::string kZoneTable = "VOLUMETRIC BUDGET FOR UNSATURATED ZONE BENEATH STREAMS";
// The table whose heading is at `at`.
Table table_at(const std::string& lst, std::size_t at) {
  Table t;
  auto pair = [&](const std::string& label, double& c, double& r) {
    const std::size_t p = lst.find(label + " =", at);
    if (p == std::string::npos) return false;
    const std::size_t q = lst.find(label + " =", p + label.size() + 2);
    if (q == std::string::npos) return false;
    c = std::stod(lst.substr(p + label.size() + 2, 18));
    r = std::stod(lst.substr(q + label.size() + 2, 18));
    return true;
  };
  t.found = pair("STREAM LOSS", t.loss, t.loss_rate) && pair("CHANGE IN STORAGE", t.dstor, t.dstor_rate) &&
            pair("RECHARGE TO GW", t.rech, t.rech_rate);
  return t;
}
Table last_table(const std::string& lst) {
  const std::size_t at = lst.rfind(kZoneTable);
  return at == std::string::npos ? Table{} : table_at(lst, at);
}
std::vector<Table> all_tables(const std::string& lst) {
  std::vector<Table> v;
  for (std::size_t at = lst.find(kZoneTable); at != std::string::npos; at = lst.find(kZoneTable, at + 1))
    v.push_back(table_at(lst, at));
  return v;
}

// Leakage into the aquifer at the reach cell in each saved step.
std::vector<double> recharge_series(const test::TestModel& m) {
  std::vector<double> v;
  for (const auto& b : m.budgets())
    if (b.text == "  STREAM LEAKAGE") v.push_back(b.cell(2, 1, 1));
  return v;
}

TEST(SfrUnsatBudget, AWettingFrontArrivesAfterDepthOverFrontSpeedAndTheZoneBalances) {
  Zone z;
  test::TestModel m;
  const int nstp = 40;
  const double dt = 1.0;
  z.model(m, {{nstp * dt, nstp, 1.0, false}});
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << m.listing();

  // The seepage is Kv over the wetted area (Kv < Ks); the zone starts at
  // thi with its flux qi.
  const double area = z.w * z.len, q = z.kv, qi = z.flux(z.thi);
  const double depth = z.bottom - z.hfix;
  const double speed = (q - qi) / (z.ths - z.thi);
  const double arrive = depth / speed;
  ASSERT_LT(arrive, nstp * dt - 5.0);

  const std::vector<double> rech = recharge_series(m);
  ASSERT_EQ(rech.size(), static_cast<std::size_t>(nstp));
  // Before the front: the initial flux; after it: the seepage.
  const int before = static_cast<int>(std::floor(arrive / dt)) - 1, after = static_cast<int>(std::ceil(arrive / dt));
  for (int k = 0; k < before; ++k) EXPECT_NEAR(rech[static_cast<std::size_t>(k)], qi * area, 1e-4) << "step " << k + 1;
  for (int k = after; k < nstp; ++k) EXPECT_NEAR(rech[static_cast<std::size_t>(k)], q * area, 1e-3) << "step " << k + 1;
  // The arrival time from the volume recharged: t_end - (V - qi A t_a) / (q A).
  double vol = 0.0;
  for (double x : rech) vol += x * dt;
  const double t_est = (nstp * dt * q * area - vol) / ((q - qi) * area);
  EXPECT_NEAR(t_est, arrive, 0.01 * arrive) << "front arrival";

  // The zone's books: loss = change in storage + recharge, the loss is the
  // seepage over the run, the storage gain fills the zone from thi to ths,
  // and the recharge is what the aquifer received.
  const Table t = last_table(m.listing());
  ASSERT_TRUE(t.found) << m.listing();
  EXPECT_NEAR(t.loss, q * area * nstp * dt, 1e-3 * t.loss);
  EXPECT_NEAR(t.loss, t.dstor + t.rech, 1e-3 * t.loss);
  EXPECT_NEAR(t.dstor, (z.ths - z.thi) * depth * area, 0.01 * t.dstor);
  EXPECT_NEAR(t.rech, vol, 1e-3 * t.rech);
  EXPECT_NEAR(t.loss_rate, t.dstor_rate + t.rech_rate, 1e-4);
}

TEST(SfrUnsatBudget, TheZoneBalancesUnderEachMethodAndWithRouting) {
  struct Case {
    const char* name;
    bool section;
    int substeps;
    double flow2 = 5.0;    // inflow of period 2
  bool tail = false;
  };
  const Case cases[] = {
      {"eight-point section of four divisions", true, 0},
      {"Manning reach routed in four sub-steps", false, 4},
      {"eight-point section routed in three sub-steps", true, 3},
      {"the last reach has no zone: the table still prints", false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Zone z;
    z.section = c.section;
    z.substeps = c.substeps;
    z.tail = c.tail;
    test::TestModel m;
    const int nstp = 30;
    z.model(m, {{static_cast<double>(nstp), nstp, 1.0, false}});
    const test::RunResult r = m.run();
    ASSERT_EQ(r.status, 0) << m.listing();
    const std::vector<double> rech = recharge_series(m);
    ASSERT_EQ(rech.size(), static_cast<std::size_t>(nstp));
    double vol = 0.0;
    for (double x : rech) vol += x;
    const Table t = last_table(m.listing());
    ASSERT_TRUE(t.found);
    EXPECT_GT(t.loss, 1.0);
    EXPECT_GT(t.rech, 0.1);
    EXPECT_NEAR(t.loss, t.dstor + t.rech, 2e-3 * t.loss);
    EXPECT_NEAR(t.rech, vol, 2e-3 * t.rech);
    // The zone holds no more than it can: saturated over the whole depth.
    const double most = (z.ths - z.thr()) * (z.bottom - z.hfix) * z.len * 20.0;
    EXPECT_LT(t.dstor, most);
  }
}

// Whatever Manning's constant, the aquifer receives what the budget books
// as stream leakage.  A deep stream (a constant of 1 in a model of days
// makes it some 900 times deeper than 86400 does) over a bed less
// conductive than the zone pushed more through the bed than the zone's
// conductivity carries: the zone took it in and routed it to the water
// table while the stream lost only the seepage limit, so the reach below
// was formulated with flow the budget did not give it and the heads took
// up water that no budget row showed (the sfr_unsat example: -24 % with a
// constant of 1, -76 % with 0.21).
TEST(SfrUnsatBudget, TheModelBudgetClosesWhateverManningsConstant) {
  struct Case {
    double manning, ks, flow;
    bool section;
  };
  // two reaches, the first taking most of the flow
  const Case cases[] = {{1.0, 0.1, 1.5, false},     {0.21, 0.1, 1.5, false}, {0.21, 0.05, 5.0, false},
                        {86400.0, 0.05, 1.5, false}, {1.0, 0.5, 1.5, false},  {1.0, 0.05, 5.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "constant " << c.manning << ", Ks " << c.ks << (c.section ? ", section" : ""));
    Zone z;
    z.manning = c.manning;
    z.ks = c.ks;
    z.section = c.section;
    z.second = true;
    z.flow2 = c.flow;
    z.print_each = true;
    test::TestModel m;
    z.model(m, {{1.0, 1, 1.0, true}, {30.0, 10, 1.0, false}});
    const test::RunResult r = m.run();
    ASSERT_EQ(r.status, 0) << m.listing();
    test::expect_balanced(m.listing());
    for (const Table& t : all_tables(m.listing())) {
      ASSERT_TRUE(t.found);
      EXPECT_NEAR(t.loss, t.dstor + t.rech, 2e-3 * std::max(t.loss, 1.0));
    }
    EXPECT_GT(last_table(m.listing()).loss, 1.0);
  }
}

TEST(SfrUnsatBudget, ADryingFrontFollowsWhenTheInflowStops) {
  // 30 steps of seepage, then none: the zone drains by trailing waves, the
  // recharge falls off after the wet period, and the books still balance.
  Zone z;
  z.flow2 = 0.0;
  test::TestModel m;
  z.model(m, {{30.0, 30, 1.0, false}, {30.0, 30, 1.0, false}});
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << m.listing();
  const std::vector<double> rech = recharge_series(m);
  ASSERT_EQ(rech.size(), 60u);
  const double q = z.kv * z.w * z.len;
  EXPECT_NEAR(rech[29], q, 1e-3 * q);
  EXPECT_LT(rech[59], 0.5 * q);
  for (std::size_t k = 31; k < 60; ++k) EXPECT_LE(rech[k], rech[k - 1] * (1.0 + 1e-4)) << "step " << k + 1;
  const Table t = last_table(m.listing());
  ASSERT_TRUE(t.found);
  EXPECT_NEAR(t.loss, 30.0 * q, 1e-3 * t.loss);
  EXPECT_NEAR(t.loss, t.dstor + t.rech, 1e-3 * t.loss);
  EXPECT_EQ(t.loss_rate, 0.0);
  EXPECT_LT(t.dstor_rate, 0.0);
  EXPECT_NEAR(t.dstor_rate + t.rech_rate, 0.0, 1e-4);
}

// When the seepage stops, the zone drains through a drying front, a set of
// trailing waves behind their lead (or one sharp front): in every step what
// reaches the water table is what the zone lost, with any number of
// trailing waves, in one division and in four.  Placed at the slope of the
// conductivity at the mean of their contents, the trailing waves made water
// in each step before their lead reached the water table, while the
// model's budget balanced: 0.004 of the 1.0 recharged a step with 10 of
// them (0.4 %), 0.0014 with 15, 0.022 with 5.  A front of one wave moving
// at the slope of the conductivity at its content stayed at the streambed:
// the zone recharged 1.0 a step without losing water, to the end of the
// run.
TEST(SfrUnsatBudget, ADryingFrontKeepsTheZonesWaterWithAnyNumberOfTrailingWaves) {
  struct Case {
    int ntrail;
    bool section;
  };
  // (with 2 and 3 the lead arrives with one trailing wave left, which
  // drains the zone only at the speed of its jump)
  for (const Case c : {Case{1, false}, Case{2, false}, Case{3, false}, Case{5, false}, Case{10, false},
                       Case{15, false}, Case{10, true}, Case{2, true}}) {
    SCOPED_TRACE(::testing::Message() << c.ntrail << " trailing waves" << (c.section ? ", four divisions" : ""));
    Zone z;
    z.flow2 = 0.0;
    z.ntrail = c.ntrail;
    z.section = c.section;
    z.print_each = true;
    test::TestModel m;
    z.model(m, {{30.0, 30, 1.0, false}, {30.0, 30, 1.0, false}});
    const test::RunResult r = m.run();
    ASSERT_EQ(r.status, 0) << m.listing();
    const std::vector<Table> t = all_tables(m.listing());
    ASSERT_EQ(t.size(), 60u);
    // each rate to the table's four decimals
    for (std::size_t k = 0; k < t.size(); ++k) {
      ASSERT_TRUE(t[k].found) << k;
      EXPECT_NEAR(t[k].loss_rate, t[k].dstor_rate + t[k].rech_rate, 2e-4) << "step " << k + 1;
    }
    EXPECT_NEAR(t.back().loss, t.back().dstor + t.back().rech, 2e-4) << "cumulative";
    // the zone was recharging as fast as it took water in, and drains once
    // the seepage stops
    EXPECT_GT(t[29].rech_rate, 0.5);
    EXPECT_EQ(t[30].loss_rate, 0.0);
    EXPECT_LT(t[30].dstor_rate, -0.5 * t[29].rech_rate);
    EXPECT_LT(t.back().dstor, 0.5 * t[29].dstor);
  }
}

TEST(SfrUnsatBudget, AWaterTableAboveTheBedStoresNothing) {
  Zone z;
  z.hfix = 59.0;  // between the streambed bottom and top
  test::TestModel m;
  z.model(m, {{4.0, 4, 1.0, false}});
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << m.listing();
  const Table t = last_table(m.listing());
  ASSERT_TRUE(t.found);
  EXPECT_EQ(t.loss, 0.0);
  EXPECT_EQ(t.dstor, 0.0);
  EXPECT_EQ(t.rech, 0.0);
  // The aquifer receives the conductance leakage K w L (stage - h) / b.
  const std::vector<double> rech = recharge_series(m);
  ASSERT_EQ(rech.size(), 4u);
  for (double x : rech) EXPECT_GT(x, 0.0);
  EXPECT_NEAR(rech.back(), rech.front(), 1e-3 * rech.front());
}

TEST(SfrUnsatBudget, ARisingWaterTableTakesInTheWaterItReaches) {
  // The water table stays deep for 10 steps, then rises: to 70, above the
  // bed, the zone's water goes to the aquifer and its storage ends at 0, so
  // over the run it lost the water it started with; to 40, still below the
  // bed, the waves it reaches join it.  The books balance either way.
  struct Case {
    const char* name;
    double head;
    int fall;  // period-2 steps to a lower water table after the rise (0 none)
  };
  const Case cases[] = {{"above the bed", 70.0, 0}, {"below the bed", 40.0, 0}, {"up and down again", 40.0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Zone z;
    test::TestModel m;
    std::vector<test::StressPeriod> periods = {{10.0, 10, 1.0, false}, {4.0, 4, 1.0, false}};
    std::string chd = "1\n1\n1 1 1 10.0 10.0\n1\n1 1 1 " + num(c.head) + " " + num(c.head) + "\n";
    if (c.fall > 0) {
      periods.push_back({static_cast<double>(c.fall), c.fall, 1.0, false});
      chd += "1\n1 1 1 20.0 20.0\n";
    }
    z.model(m, periods);
    m.packages.push_back({"CHD", chd});
    const test::RunResult r = m.run();
    ASSERT_EQ(r.status, 0) << m.listing();
    const Table t = last_table(m.listing());
    ASSERT_TRUE(t.found);
    EXPECT_GT(t.loss, 5.0);
    EXPECT_NEAR(t.loss - t.dstor, t.rech, 1e-3 * t.loss);
    const std::vector<double> rech = recharge_series(m);
    ASSERT_EQ(rech.size(), static_cast<std::size_t>(14 + c.fall));
    // the step of the rise delivers the water the water table reached
    EXPECT_GT(rech[10], rech[9] + 0.1);
    if (c.head > z.bottom) {
      const double initial = (z.thi - z.thr()) * (z.bottom - z.hfix) * z.w * z.len;
      EXPECT_NEAR(t.dstor, -initial, 0.01 * initial);
    }
  }
}

TEST(SfrUnsatBudget, ASteadyPeriodHandsItsInfiltrationToTheTransientOne) {
  // After a steady period the zone starts at the water content that
  // carries the steady seepage: the recharge is the seepage from the first
  // transient step on, and nothing is stored.
  Zone z;
  test::TestModel m;
  z.model(m, {{1.0, 1, 1.0, true}, {5.0, 5, 1.0, false}});
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << m.listing();
  const std::vector<double> rech = recharge_series(m);
  ASSERT_EQ(rech.size(), 6u);
  const double q = z.kv * z.w * z.len;
  for (double x : rech) EXPECT_NEAR(x, q, 1e-3 * q);
  const Table t = last_table(m.listing());
  ASSERT_TRUE(t.found);
  EXPECT_NEAR(t.loss, t.dstor + t.rech, 1e-3 * t.loss);
  EXPECT_NEAR(t.dstor, 0.0, 1e-3 * t.loss);
}

TEST(SfrUnsatBudget, TheStreamListingShowsTheZoneOncePerStep) {
  // The layout with the flow to the water table and the change in storage
  // (and the aquifer head in a stream-listing file of its own), one row per
  // step whatever the sub-steps.
  struct Case {
    const char* name;
    std::string units, nam, file, heading;
  };
  const Case cases[] = {
      {"listing file", "-1 0", "", "m.lst", "STREAMBED   FLOW TO   CHNG. UNSAT. \n"},
      {"stream-listing file", "40 42", "DATA 42 m.sls\n", "m.sls", "STREAMBED   FLOW TO   CHNG. UNSAT.   GW \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Zone z;
    z.units = c.units;
    z.substeps = 3;
    test::TestModel m;
    z.model(m, {{2.0, 2, 1.0, false}});
    m.nam_extra += c.nam;
    const test::RunResult r = m.run();
    ASSERT_EQ(r.status, 0) << m.listing();
    const std::string lst = m.dir.read(c.file);
    EXPECT_TRUE(test::contains(lst, c.heading)) << lst;
    std::size_t rows = 0;
    for (std::size_t p = lst.find("\n   1    1    2     1     1"); p != std::string::npos;
         p = lst.find("\n   1    1    2     1     1", p + 1))
      ++rows;
    EXPECT_EQ(rows, 2u) << lst;
  }
}

}  // namespace
}  // namespace pel
