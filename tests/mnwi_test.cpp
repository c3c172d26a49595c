// Well information: the borehole flow of a well relative to its pump, and
// whole runs of a small two-layer model with two multi-node wells whose
// well list, rate summary, node file and observed-well files are read back
// and checked against the MNW2 budget records (cumulative volumes, node
// flows, borehole flows); then the stops on bad input.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "basic/global.h"
#include "support/model.h"
#include "support/pkgfixture.h"
#include "support/run.h"
#include "support/stops.h"
#include "util/stop.h"
#include "wells/mnw2.h"

namespace pel {
namespace {

namespace W = mnwrow;
namespace N = mnwnode;

// ---- borehole flow, in process ------------------------------------------------------

class BoreholeFlow : public test::PackageTest {
 protected:
  BoreholeFlow() : PackageTest(3, 2, 2) {}
  // A hand-made MNW2 module of one active well with nodes at `cells`
  // (layer, row, column) taking the flows `q`.
  void well(const std::vector<std::array<int, 3>>& cells, const std::vector<double>& q) {
    const int nn = static_cast<int>(cells.size());
    MNW2DATA& m = MNW2SAVE.create();
    m.MNWMAX = 1;
    m.MNWNODEMAX = nn;
    m.MNWNODECNT = nn;
    m.MNWACTIVE = 1;
    m.MNW2WELLTAB = Array<double>::make(30, 1);
    m.MNW2NODETAB = Array<double>::make(34, nn);
    m.WELLID.assign(2, std::string(20, ' '));
    m.MNW2WELLTAB(W::kActive, 1) = 1;
    m.MNW2WELLTAB(W::kNnodes, 1) = nn;
    m.MNW2WELLTAB(W::kFirstNode, 1) = 1;
    for (int n = 1; n <= nn; ++n) {
      m.MNW2NODETAB(N::kLay, n) = cells[n - 1][0];
      m.MNW2NODETAB(N::kRow, n) = cells[n - 1][1];
      m.MNW2NODETAB(N::kCol, n) = cells[n - 1][2];
      m.MNW2NODETAB(N::kQ, n) = q[n - 1];
      m.MNW2NODETAB(N::kQbh, n) = 99.0;
    }
    SGWF2MNW27SAVEPTR(1);
  }
  void pump_at(int k, int i, int j) {
    MNW2DATA& m = mnw2();
    m.MNW2WELLTAB(W::kPumpLoc, 1) = 1;
    m.MNW2WELLTAB(W::kPumpLay, 1) = k;
    m.MNW2WELLTAB(W::kPumpRow, 1) = i;
    m.MNW2WELLTAB(W::kPumpCol, 1) = j;
  }
  std::vector<double> bore() const {
    std::vector<double> v;
    for (int n = 1; n <= mnw2().MNWNODECNT; ++n) v.push_back(mnw2().MNW2NODETAB(N::kQbh, n));
    return v;
  }
};

TEST_F(BoreholeFlow, FlowsRelativeToThePump) {
  struct Case {
    const char* what;
    std::vector<std::array<int, 3>> cells;
    std::vector<double> q;
    int pump;  // 0: at the first node (PUMPLOC 0), else the node whose cell is the pump cell
    std::vector<double> expect;
  };
  const std::vector<std::array<int, 3>> three = {{1, 1, 2}, {2, 1, 2}, {2, 2, 2}};
  const Case cases[] = {
      {"pump at the first node", three, {-1, -2, -3}, 0, {6, 5, 3}},
      {"pump cell at the first node", three, {-1, -2, -3}, 1, {6, 5, 3}},
      {"pump cell at the third node", three, {-1, -2, -3}, 3, {0, -1, 3}},
      {"pump cell at the second node", three, {-1, -2, -3}, 2, {0, 5, 3}},
      {"one node", {{1, 2, 3}}, {-7.5}, 0, {7.5}},
      {"one node with its pump cell", {{1, 2, 3}}, {4.0}, 1, {-4.0}},
      {"injection and extraction", three, {2, -5, 1}, 0, {2, 4, -1}},
  };
  for (const Case& c : cases) {
    well(c.cells, c.q);
    if (c.pump > 0) pump_at(c.cells[c.pump - 1][0], c.cells[c.pump - 1][1], c.cells[c.pump - 1][2]);
    SGWF2MNW27PUMPQ(1, 1);
    const std::vector<double> got = bore();
    ASSERT_EQ(got.size(), c.expect.size()) << c.what;
    for (std::size_t n = 0; n < got.size(); ++n) EXPECT_NEAR(got[n], c.expect[n], 1e-12) << c.what << ", node " << n + 1;
  }
}

TEST_F(BoreholeFlow, InactiveWellIsLeftAlone) {
  well({{1, 1, 2}, {2, 1, 2}}, {-1, -2});
  mnw2().MNW2WELLTAB(W::kActive, 1) = 0;
  SGWF2MNW27PUMPQ(1, 1);
  EXPECT_EQ(bore(), (std::vector<double>{99.0, 99.0}));
}

TEST_F(BoreholeFlow, PumpCellOfNoNodeStops) {
  for (const int nodes : {1, 3}) {
    std::vector<std::array<int, 3>> cells = {{1, 1, 2}, {2, 1, 2}, {2, 2, 2}};
    cells.resize(static_cast<std::size_t>(nodes));
    well(cells, std::vector<double>(static_cast<std::size_t>(nodes), -1.0));
    pump_at(1, 2, 3);
    const std::string lst = expect_stop([] { SGWF2MNW27PUMPQ(1, 1); });
    EXPECT_EQ(last_stop().status, kExitInputError);
    EXPECT_NE(last_stop().message.find("MNW2 ERROR - PUMPLOC2"), std::string::npos) << last_stop().message;
    EXPECT_NE(lst.find(" ***ERROR*** Pump location specified but  not found, MNW2"), std::string::npos) << lst;
  }
}

// ---- whole runs ---------------------------------------------------------------------

// Numbers of a line after its first `skip` characters.
std::vector<double> numbers(const std::string& line, std::size_t skip = 20) {
  std::vector<double> v;
  if (line.size() <= skip) return v;
  std::istringstream in(line.substr(skip));
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// Lines of file `text` that start with `name`.
std::vector<std::string> lines_of_well(const std::string& text, const std::string& name) {
  std::vector<std::string> v;
  for (const std::string& l : test::lines_of(text))
    if (l.rfind(name, 0) == 0) v.push_back(l);
  return v;
}

// Two confined layers of 11 x 11 cells of 100 with fixed heads on the
// border, three transient periods (2, 3 and 1 steps).  Well WA has a node in
// each layer and pumps in every period; WB (one node) pumps in period 1,
// is inactive in period 2 and injects in period 3.  MNW2 saves compact
// records every step, so each node's flow and the step length read back.
// The information files are on units 60 to 64.
void information_model(test::TestModel& m, const std::string& mnwi) {
  const int n = 11;
  m.grid = {2, n, n, 100.0, 100.0, 0.0, {-10.0, -20.0}};
  for (int k = 1; k <= 2; ++k)
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) m.ibound.push_back(i == 1 || j == 1 || i == n || j == n ? -1 : 1);
  m.strt.assign(m.ibound.size(), 0.0);
  m.vcont = 0.001;
  m.periods = {{10.0, 2, 1.0, false}, {6.0, 3, 1.0, false}, {4.0, 1, 1.0, false}};
  m.oc = "HEAD SAVE UNIT 30\nCOMPACT BUDGET\n";
  for (std::size_t p = 0; p < m.periods.size(); ++p)
    for (int s = 1; s <= m.periods[p].nstp; ++s)
      m.oc += "PERIOD " + std::to_string(p + 1) + " STEP " + std::to_string(s) + "\nSAVE BUDGET\nPRINT BUDGET\n";
  m.packages = {{"MNW2", "2 40 0 AUX depth\nWA 2\nTHIEM 0 0 0 0\n0.2\n1 6 6\n2 6 6\nWB 1\nTHIEM 0 0 0 0\n0.3\n1 3 8\n"
                         "2\nwa -500 3\nwb -200 4\n1\nwa -400 5\n2\nwa -300 6\nwb 100 7\n"},
                {"MNWI", mnwi}};
  m.nam_extra = "DATA 60 m.wl\nDATA 61 m.qsum\nDATA 62 m.bynd\nDATA 63 m.oba\nDATA 64 m.obb\n";
}

// Per solved step, from the MNW2 compact records: the step length and the
// flows of WA's two nodes and WB's node.
struct StepFlows {
  double delt, qa1, qa2, qb;
};
std::vector<StepFlows> step_flows(const test::TestModel& m) {
  std::vector<StepFlows> v;
  for (const test::BudgetRecord& r : m.budgets()) {
    if (r.text != "            MNW2") continue;
    EXPECT_EQ(r.type, 5);
    if (r.entries.size() != 3u) {
      ADD_FAILURE() << "entries: " << r.entries.size();
      continue;
    }
    v.push_back({r.delt, r.entries[0].q, r.entries[1].q, r.entries[2].q});
  }
  return v;
}

class WellInformationRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    model_ = new test::TestModel;
    information_model(*model_, "60 61 62\n2\nwa 63 1 1\nWb 64 0 0\n");
    result_ = new test::RunResult(model_->run());
  }
  static void TearDownTestSuite() {
    delete result_;
    delete model_;
  }
  void SetUp() override {
    ASSERT_EQ(result_->status, 0) << result_->err << model_->listing();
    flows_ = step_flows(*model_);
    ASSERT_EQ(flows_.size(), 6u);
  }
  std::string file(const std::string& name) const { return model_->dir.read(name); }

  static test::TestModel* model_;
  static test::RunResult* result_;
  std::vector<StepFlows> flows_;
};
test::TestModel* WellInformationRun::model_ = nullptr;
test::RunResult* WellInformationRun::result_ = nullptr;

// The periods of the six steps, and whether WB is active in each.
constexpr int kPeriodOfStep[6] = {1, 1, 2, 2, 2, 3};
bool wb_active(int step) { return kPeriodOfStep[step] != 2; }

TEST_F(WellInformationRun, CumulativeVolumesAreTheBudgetOfEachWell) {
  const std::vector<std::string> a = lines_of_well(file("m.oba"), "WA");
  const std::vector<std::string> b = lines_of_well(file("m.obb"), "WB");
  ASSERT_EQ(a.size(), 6u) << file("m.oba");
  ASSERT_EQ(b.size(), 6u) << file("m.obb");
  double va = 0.0, vb = 0.0, totim = 0.0;
  for (int s = 0; s < 6; ++s) {
    const StepFlows& f = flows_[static_cast<std::size_t>(s)];
    totim += f.delt;
    va += f.delt * (f.qa1 + f.qa2);
    vb += f.delt * f.qb;
    const std::vector<double> x = numbers(a[static_cast<std::size_t>(s)]);
    ASSERT_EQ(x.size(), 10u) << a[static_cast<std::size_t>(s)];
    EXPECT_NEAR(x[0], totim, 1e-5 * totim) << "step " << s + 1;
    EXPECT_TRUE(test::close(x[4], va, 1e-3, 1e-5)) << "QCumu of WA at step " << s + 1 << ": " << x[4] << " vs " << va;
    const std::string& lb = b[static_cast<std::size_t>(s)];
    if (!wb_active(s)) {
      EXPECT_NE(lb.find("   (Well is inactive)"), std::string::npos) << lb;
      EXPECT_EQ(f.qb, 0.0f) << "an inactive well's record entry";
      continue;
    }
    const std::vector<double> y = numbers(lb);
    ASSERT_EQ(y.size(), 6u) << lb;
    // once active again, WB's volume counts only its active steps
    EXPECT_TRUE(test::close(y[4], vb, 1e-3, 1e-5)) << "QCumu of WB at step " << s + 1 << ": " << y[4] << " vs " << vb;
  }
  // WB injected in period 3
  EXPECT_GT(flows_[5].qb, 0.0);
}

TEST_F(WellInformationRun, RatesAreSignedSumsOfTheNodeFlows) {
  const std::string q = file("m.qsum");
  const std::vector<std::string> lines = test::lines_of(q);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "WELLID                   Totim            Qin           Qout           Qnet          hwell");
  const std::vector<std::string> a = lines_of_well(q, "WA"), b = lines_of_well(q, "WB");
  ASSERT_EQ(a.size(), 6u) << q;
  ASSERT_EQ(b.size(), 3u) << "an inactive well leaves the summary\n" << q;
  std::size_t ib = 0;
  for (int s = 0; s < 6; ++s) {
    const StepFlows& f = flows_[static_cast<std::size_t>(s)];
    std::vector<std::pair<std::vector<double>, double>> rows{{numbers(a[static_cast<std::size_t>(s)]), f.qa1 + f.qa2}};
    if (wb_active(s)) rows.push_back({numbers(b[ib++]), f.qb});
    for (const auto& [x, qnet] : rows) {
      ASSERT_EQ(x.size(), 5u);
      EXPECT_LE(x[1], 0.0);
      EXPECT_GE(x[2], 0.0);
      EXPECT_TRUE(test::close(x[1] + x[2], x[3], 1e-3, 1e-5)) << "Qin + Qout = Qnet, step " << s + 1;
      EXPECT_TRUE(test::close(x[3], qnet, 1e-3, 1e-5)) << "Qnet, step " << s + 1 << ": " << x[3] << " vs " << qnet;
    }
  }
}

TEST_F(WellInformationRun, NodeAndBoreholeFlowsAddUpToTheRate) {
  const std::string o = file("m.oba");
  const std::vector<std::string> lines = test::lines_of(o);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "WELLID                       TOTIM           Qin          Qout          Qnet         QCumu         hwell"
                      " Flow@Nd-->1           2 QBH_seg-->1           2");
  const std::vector<std::string> a = lines_of_well(o, "WA");
  const std::vector<std::string> nodes = lines_of_well(file("m.bynd"), "WA");
  ASSERT_EQ(a.size(), 6u);
  ASSERT_EQ(nodes.size(), 12u) << file("m.bynd");
  const double rate[3] = {-500.0, -400.0, -300.0};
  for (int s = 0; s < 6; ++s) {
    const StepFlows& f = flows_[static_cast<std::size_t>(s)];
    const std::vector<double> x = numbers(a[static_cast<std::size_t>(s)]);
    ASSERT_EQ(x.size(), 10u);
    const double qnet = x[3];
    EXPECT_NEAR(qnet, rate[kPeriodOfStep[s] - 1], 1e-3) << "the well takes its rate";
    // node flows (4 significant digits)
    EXPECT_TRUE(test::close(x[6], f.qa1, 0.0, 1e-4)) << x[6] << " vs " << f.qa1;
    EXPECT_TRUE(test::close(x[7], f.qa2, 0.0, 1e-4)) << x[7] << " vs " << f.qa2;
    EXPECT_LT(x[6], 0.0);
    EXPECT_LT(x[7], 0.0);
    // the pump is at the first node: the whole rate rises through it, the
    // lower node's flow through the second
    EXPECT_TRUE(test::close(x[8], -qnet, 0.0, 1e-4)) << x[8];
    EXPECT_TRUE(test::close(x[9], -f.qa2, 0.0, 1e-4)) << x[9];
    // the node file: one line a node, the well head and the cell head
    for (int k = 0; k < 2; ++k) {
      const std::vector<double> y = numbers(nodes[static_cast<std::size_t>(2 * s + k)]);
      ASSERT_EQ(y.size(), 8u) << nodes[static_cast<std::size_t>(2 * s + k)];
      EXPECT_EQ(y[0], k + 1);
      EXPECT_EQ(y[1], k + 1);  // layer
      EXPECT_TRUE(test::close(y[5], k == 0 ? f.qa1 : f.qa2, 0.0, 1e-5));
      EXPECT_NEAR(y[6], x[5], 1e-4 * std::abs(x[5]) + 1e-6) << "hwell";
      // the node draws from its cell: the well head lies below the cell head
      EXPECT_LT(y[6], y[7]);
    }
  }
}

TEST_F(WellInformationRun, WellListAtTheLastStepOfEachPeriod) {
  const std::vector<std::string> lines = test::lines_of(file("m.wl"));
  // the header, then three lists of 3 nodes, each after its count
  ASSERT_EQ(lines.size(), 13u) << file("m.wl");
  EXPECT_EQ(lines[0], "        49         0   AUX DEPTH           ");
  const int last_step[3] = {1, 4, 5};
  for (int p = 0; p < 3; ++p) {
    const std::size_t at = 1 + 4 * static_cast<std::size_t>(p);
    EXPECT_EQ(lines[at], "         3");
    const StepFlows& f = flows_[static_cast<std::size_t>(last_step[p])];
    const double want[3][4] = {{1, 6, 6, f.qa1}, {2, 6, 6, f.qa2}, {1, 3, 8, f.qb}};
    // the auxiliary values of the period (WB keeps its last while inactive)
    const double aux[3][2] = {{3, 4}, {5, 4}, {6, 7}};
    for (int n = 0; n < 3; ++n) {
      const std::vector<double> x = numbers(lines[at + 1 + static_cast<std::size_t>(n)], 0);
      ASSERT_EQ(x.size(), 5u) << lines[at + 1 + static_cast<std::size_t>(n)];
      for (int c = 0; c < 3; ++c) EXPECT_EQ(x[static_cast<std::size_t>(c)], want[n][c]) << "period " << p + 1;
      EXPECT_TRUE(test::close(x[3], want[n][3], 0.0, 1e-5)) << "period " << p + 1 << ", node " << n + 1;
      EXPECT_EQ(x[4], aux[p][n == 2 ? 1 : 0]) << "period " << p + 1 << ", node " << n + 1;
    }
  }
  // WB is inactive in period 2: its line carries no flow
  EXPECT_EQ(numbers(lines[8], 0).at(3), 0.0);
}

TEST_F(WellInformationRun, ObservedWellsEchoedInUpperCase) {
  const std::string lst = model_->listing();
  EXPECT_NE(lst.find("SITE IDS FOR   2 MNW2 WELLS DESIGNATED FOR OBSERVATION:"), std::string::npos) << lst;
  EXPECT_NE(lst.find("       1   WA                63       1       1"), std::string::npos);
  EXPECT_NE(lst.find("       2   WB                64       0       0"), std::string::npos);
  EXPECT_NE(lst.find(" Wel1flag = 60"), std::string::npos);
}

// A single-node well whose rate would draw its head below the cell bottom
// drains as a seepage face at the bottom: the files show the head its flow
// implies (the bottom) with the note, and the node file its seepage
// elevation.
TEST(WellInformationSeepage, SingleNodeShowsTheImpliedHead) {
  test::TestModel m;
  const int n = 21;
  m.grid = {1, n, n, 100.0, 100.0, 0.0, {-2.0}};
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) m.ibound.push_back(i == 1 || j == 1 || i == n || j == n ? -1 : 1);
  m.strt.assign(m.ibound.size(), 0.0);
  m.packages = {{"MNW2", "1 0 0\nS1 1\nTHIEM 0 0 0 0\n0.5\n1 11 11\n1\ns1 -250\n"}, {"MNWI", "0 61 62\n1\ns1 63 0 0\n"}};
  m.nam_extra = "DATA 61 m.qsum\nDATA 62 m.bynd\nDATA 63 m.oba\n";
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const std::string note = "   Hwell < value shown because of seepage face calc.";
  const std::vector<std::string> q = lines_of_well(m.dir.read("m.qsum"), "S1");
  const std::vector<std::string> o = lines_of_well(m.dir.read("m.oba"), "S1");
  const std::vector<std::string> b = lines_of_well(m.dir.read("m.bynd"), "S1");
  ASSERT_EQ(q.size(), 1u) << m.dir.read("m.qsum") << m.listing();
  ASSERT_EQ(o.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  for (const std::string* l : {&q[0], &o[0], &b[0]}) EXPECT_NE(l->find(note), std::string::npos) << *l;
  const std::vector<double> x = numbers(q[0].substr(0, q[0].find(note)));
  ASSERT_EQ(x.size(), 5u) << q[0];
  // the node drains less than the desired rate, at its cell bottom
  EXPECT_LT(x[3], 0.0);
  EXPECT_GT(x[3], -250.0 + 50.0);
  EXPECT_NEAR(x[4], -2.0, 1e-3) << q[0];
  const std::vector<double> y = numbers(o[0].substr(0, o[0].find(note)));
  ASSERT_EQ(y.size(), 6u) << o[0];
  EXPECT_NEAR(y[5], -2.0, 1e-3);
  EXPECT_TRUE(test::close(y[3], x[3], 1e-3, 1e-5));
  const std::vector<double> z = numbers(b[0].substr(0, b[0].find(note)));
  ASSERT_EQ(z.size(), 9u) << b[0];
  EXPECT_NEAR(z[6], -2.0, 1e-3);  // the implied head
  EXPECT_GT(z[7], -2.0);          // the cell head stays above the bottom
  EXPECT_EQ(z[8], -2.0);          // the seepage elevation
}

// ---- bad input ----------------------------------------------------------------------

TEST(WellInformationInput, BadInputStopsTheRun) {
  struct Case {
    const char* what;
    std::string mnwi;
    std::string listing_text;
    std::string stop_text;  // on the screen; empty: none given
    bool without_mnw2 = false;
  };
  const Case cases[] = {
      {"MNWI without MNW2", "0 0 0\n0\n",
       " ***ERROR*** : MNWI PACKAGE CAN ONLY BE USED IF MNW2 PACKAGE IS ACTIVE", " MNWI ERROR", true},
      {"negative MNWOBS", "0 0 0\n-1\n", " MNWOBS MUST BE > 0", ""},
      {"more observed wells than wells", "0 0 0\n3\nwa 63 0 0\nwb 64 0 0\nwa 63 0 0\n",
       " ***ERROR*** MNWOBS > MNWMAX", " MNWI ERROR"},
      {"a site that names no well", "0 0 0\n1\nwc 63 0 0\n",
       " ***ERROR***   SITE FOR MNWI WELL DESIGNATED FOR OBSERVATION NOT FOUND", " MNWI ERROR"},
      {"a site ID longer than a well name", "0 0 0\n1\nwa___________________x 63 0 0\n",
       "m.MNWI:3: MNWI: a site ID must have at most 20 characters", ""},
      {"a unit that is no whole number", "0 0 0\n1\nwa 63.5 0 0\n",
       "m.MNWI:3: MNWI: the UNIT of observed well wa must be a whole number", ""},
      {"a unit flag that is no whole number", "60.5 0 0\n0\n", "m.MNWI:1", ""},
      {"a unit not open", "0 65 0\n0\n",
       "m.MNWI:1: MNWI: the unit of the rate summary (QSUMflag) must be a writable DATA file, got 65: the unit is not open",
       ""},
      {"the listing file", "7 0 0\n0\n", "it is the listing file", ""},
      {"an input file", "0 0 1\n0\n", "it is the input file of a package", ""},
      {"the binary budget file", "0 0 40\n0\n", "needs type DATA (text)", ""},
      {"an observed well on an input file", "0 0 0\n1\nwa 3 0 0\n", "it is the input file of a package", ""},
      {"two kinds on one unit", "60 60 0\n0\n",
       "MNWI: the rate summary (QSUMflag) and the well-list file (Wel1flag) must be written to different units", ""},
      {"an observed well on the node file", "0 0 62\n1\nwa 62 1 0\n",
       "MNWI: the observed-well file of wa and the node file (BYNDflag) must be written to different units", ""},
  };
  for (const Case& c : cases) {
    test::TestModel m;
    information_model(m, c.mnwi);
    if (c.without_mnw2) m.packages.erase(m.packages.begin());
    const test::RunResult r = m.run();
    const std::string lst = m.listing();
    test::expect_stopped(r, lst, {c.listing_text}, c.what,
                         {.status = kExitInputError, .seen = test::Seen::ListingAndScreen});
    if (!c.stop_text.empty()) {
      EXPECT_NE(r.out.find(c.stop_text), std::string::npos) << c.what << "\n" << r.out;
    }
    // no time step ran
    EXPECT_EQ(lst.find("VOLUMETRIC BUDGET"), std::string::npos) << c.what;
  }
}

// Observed wells may share a file, and the files of units 0 are not
// written.  A negative QBHflag adds the borehole flows as a positive one
// does, computed for each step.
TEST(WellInformationInput, ObservedWellsShareAFile) {
  test::TestModel m;
  information_model(m, "0 0 0\n2\nWA 63 0 0\nwb 63 0 -1\n");
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const std::string o = m.dir.read("m.oba");
  EXPECT_EQ(lines_of_well(o, "WA").size(), 6u) << o;
  const std::vector<std::string> b = lines_of_well(o, "WB");
  ASSERT_EQ(b.size(), 3u) << "the flagged file has no inactive lines\n" << o;
  for (const std::string& l : b) {
    const std::vector<double> x = numbers(l);
    ASSERT_EQ(x.size(), 7u) << l;
    EXPECT_NE(x[3], 0.0);
    EXPECT_TRUE(test::close(x[6], -x[3], 0.0, 1e-4)) << "the bore of a one-node well carries its rate: " << l;
  }
  EXPECT_TRUE(m.dir.read("m.wl").empty());
  EXPECT_TRUE(m.dir.read("m.obb").empty());
}

}  // namespace
}  // namespace pel
