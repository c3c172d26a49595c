// The seawater interface in whole runs: interfaces that must stay where they
// are, an interface lowered by the fresh water injected above it at the
// rate a volume balance gives, the two zeta solves agreeing, and the
// density terms vanishing when every zone has the same density.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/model.h"
#include "support/run.h"

namespace pel {
namespace {

using test::constant_array;
using test::contains;
using test::internal_array;
using test::internal_int_array;

// A VOV2 file of one surface, stratified densities 0 and 0.025, zeta
// records on unit 31; the solver record as given (DE4 by default).
struct Swi {
  std::string solver = "1 999 2\n";
  std::string slopes = "0.2 0.2 0.1 0.1\n";
  std::vector<std::string> zeta, ssz, isource;  // one array per layer
  std::string densities = internal_array({0.0, 0.025}, 2);
  std::string head = "1 1 0 31 0 0\n";
  std::string text() const {
    std::string s = head + solver + slopes + densities;
    for (const auto& a : zeta) s += a;
    for (const auto& a : ssz) s += a;
    for (const auto& a : isource) s += a;
    return s;
  }
};

void save_every_step(test::TestModel& m, int nstp) {
  m.oc = "HEAD SAVE UNIT 30\n";
  for (int k = 1; k <= nstp; ++k)
    m.oc += "PERIOD 1 STEP " + std::to_string(k) + "\nSAVE HEAD\nPRINT BUDGET\n";
}

// A column of two layers of 10 x 10 m (from 0 to -10 and to -20, vertical
// leakance 0.01, heads starting at 0) with IBOUND `ibound`, and one
// transient period of `nstp` equal steps whose heads are saved and budgets
// printed at every step.
void two_layer_column(test::TestModel& m, std::vector<int> ibound, double perlen, int nstp) {
  m.grid = {2, 1, 1, 10.0, 10.0, 0.0, {-10.0, -20.0}};
  m.ibound = std::move(ibound);
  m.strt = {0.0, 0.0};
  m.vcont = 0.01;
  m.periods = {{perlen, nstp, 1.0, true}};
  save_every_step(m, nstp);
}

// The model's packages: `swi` with its surfaces saved on unit 31, and a
// well of rate `q` in the cell of layer `layer`, row 1, column 1.
void with_well(test::TestModel& m, const Swi& swi, int layer, double q) {
  m.packages = {{"VOV2", swi.text()}, {"WEL", "1 0\n1\n" + std::to_string(layer) + " 1 1 " + test::num(q) + "\n"}};
  m.nam_extra = "DATA(BINARY) 31 m.zta REPLACE\n";
}

::testing::AssertionResult runs_normally(test::TestModel& m) {
  const auto r = m.run();
  if (r.status == 0 && contains(r.out, "Normal termination")) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "exit status " << r.status << "\n" << r.out << r.err << m.listing();
}

// The zeta records of surface 1 of a run, in step order.
std::vector<test::BudgetRecord> zeta_records(const test::TestModel& m) {
  std::vector<test::BudgetRecord> z;
  for (const auto& r : test::read_budget_records(m.dir.file("m.zta")))
    if (r.text == "      ZETASRF  1") z.push_back(r);
  return z;
}

// The rates of term `name` of zone `zone` in the last zone budget of a
// listing: inflow and outflow.
std::pair<double, double> zone_rates(const std::string& lst, int zone, const std::string& name) {
  const std::string head = "ZONE " + std::string(zone < 10 ? "    " : "   ") + std::to_string(zone);
  const std::size_t at = lst.rfind(head);
  std::pair<double, double> r{-1, -1};
  if (at == std::string::npos) return r;
  std::size_t p = lst.find(name + " =", at);
  const auto rate = [&](std::size_t from) {
    const std::size_t second = lst.find(name + " =", from + name.size() + 2);
    return std::stod(lst.substr(second + name.size() + 2, 17));
  };
  if (p == std::string::npos) return r;
  r.first = rate(p);
  p = lst.find(name + " =", lst.find("OUT:", p));
  r.second = rate(p);
  return r;
}

TEST(Vov2Physics, FreshWaterInjectedAboveTheInterfaceLowersItByItsVolume) {
  // A column of two layers of 10 x 10: the upper one holds the interface at
  // -5 and a well injecting fresh water Q; the lower one is salt water at a
  // specified head.  All of Q leaves downward through the salt zone, so the
  // interface falls by Q dt / (SSZ * area) in each step.
  constexpr double Q = 2.0, kSsz = 0.2, kArea = 100.0, kDt = 0.5;
  test::TestModel m;
  two_layer_column(m, {1, -1}, 4 * kDt, 4);
  Swi swi;
  swi.zeta = {constant_array(-5.0), constant_array(-10.0)};
  swi.ssz = {constant_array(kSsz), constant_array(kSsz)};
  swi.isource = {constant_array(1), constant_array(2)};
  with_well(m, swi, 1, Q);
  ASSERT_TRUE(runs_normally(m));
  const auto z = zeta_records(m);
  ASSERT_EQ(z.size(), 4u);
  for (int s = 1; s <= 4; ++s) {
    const double want = -5.0 - s * Q * kDt / (kSsz * kArea);
    EXPECT_NEAR(z[s - 1].cell(1, 1, 1), want, 1e-5) << "step " << s;
    EXPECT_NEAR(z[s - 1].cell(1, 1, 2), -10.0, 1e-6) << "step " << s;
  }
  const std::string lst = m.listing();
  test::expect_balanced(lst);
  EXPECT_TRUE(contains(lst, "SWIADDTOCH"));
  // Zone 1 gains the well's water as it grows; zone 2 shrinks by as much
  // and loses it to the specified head below: SSZ x area x the fall of the
  // interface per time.
  const auto b1 = zone_rates(lst, 1, "      BOUNDARIES"), c1 = zone_rates(lst, 1, "     ZONE CHANGE");
  const auto c2 = zone_rates(lst, 2, "     ZONE CHANGE"), h2 = zone_rates(lst, 2, "   CONSTANT HEAD");
  EXPECT_NEAR(b1.first, Q, 1e-4) << lst;
  EXPECT_NEAR(c1.second, Q, 1e-4) << lst;
  EXPECT_NEAR(c2.first, Q, 1e-4) << lst;
  EXPECT_NEAR(h2.second, Q, 1e-4) << lst;
}

// A strip of `ncol` cells of one layer, top 0, bottom -10, the interface at
// -4 in every cell; specified heads `left` and `right` at its ends.
void strip(test::TestModel& m, int ncol, double left, double right, const std::string& solver,
           const Swi& base = Swi{}) {
  m.grid = {1, 1, ncol, 10.0, 10.0, 0.0, {-10.0}};
  m.ibound.assign(static_cast<std::size_t>(ncol), 1);
  m.ibound.front() = m.ibound.back() = -1;
  m.strt.assign(static_cast<std::size_t>(ncol), 0.5 * (left + right));
  m.strt.front() = left;
  m.strt.back() = right;
  m.periods = {{10.0, 5, 1.0, true}};
  save_every_step(m, 5);
  Swi swi = base;
  swi.solver = solver;
  swi.zeta = {constant_array(-4.0)};
  swi.ssz = {constant_array(0.25)};
  swi.isource = {constant_array(0)};
  m.packages = {{"VOV2", swi.text()}};
  m.nam_extra = "DATA(BINARY) 31 m.zta REPLACE\n";
}

constexpr const char* kPcg = "2 999 2\n50 100 1 1.0E-7 1.0E-6 1.0 1 1.0\n";

TEST(Vov2Physics, AHorizontalInterfaceWithoutFlowStaysWhereItIs) {
  for (const char* solver : {"1 999 2\n", kPcg}) {
    test::TestModel m;
    strip(m, 7, 0.0, 0.0, solver);
    ASSERT_TRUE(runs_normally(m));
    const auto z = zeta_records(m);
    ASSERT_EQ(z.size(), 5u);
    for (const auto& r : z)
      for (int j = 1; j <= 7; ++j) EXPECT_NEAR(r.cell(j, 1, 1), -4.0, 1e-5) << "column " << j << " " << solver;
    test::expect_balanced(m.listing());
  }
}

TEST(Vov2Physics, UniformFreshFlowKeepsTheInterfaceHorizontalAwayFromTheEnds) {
  // Both zones see the same freshwater-head gradient, so in the cells away
  // from the specified-head ends each zone carries the same flow in as out.
  test::TestModel m;
  strip(m, 41, 1.0, 0.0, "1 999 2\n");
  ASSERT_TRUE(runs_normally(m));
  const auto z = zeta_records(m);
  ASSERT_EQ(z.size(), 5u);
  const auto& last = z.back();
  for (int j = 16; j <= 26; ++j) EXPECT_NEAR(last.cell(j, 1, 1), last.cell(21, 1, 1), 1e-4) << "column " << j;
  test::expect_balanced(m.listing());
}

TEST(Vov2Physics, De4AndPcgGiveTheSameSurfaces) {
  // A salt source at the left end (its supply enters below the interface),
  // water leaving at the right from above: the interface moves at both ends.
  Swi base;
  auto run = [&](const char* solver) {
    test::TestModel m;
    strip(m, 9, 1.0, 0.0, solver, base);
    std::vector<int> src(9, 0);
    src[0] = 2;
    Swi swi = base;
    swi.solver = solver;
    swi.zeta = {constant_array(-4.0)};
    swi.ssz = {constant_array(0.25)};
    swi.isource = {internal_int_array(src, 9)};
    m.packages = {{"VOV2", swi.text()}};
    EXPECT_TRUE(runs_normally(m));
    return zeta_records(m);
  };
  const auto de4 = run("1 999 2\n");
  const auto pcg = run(kPcg);
  ASSERT_EQ(de4.size(), 5u);
  ASSERT_EQ(pcg.size(), 5u);
  double moved = 0;
  for (std::size_t s = 0; s < 5; ++s)
    for (int j = 1; j <= 9; ++j) {
      EXPECT_NEAR(de4[s].cell(j, 1, 1), pcg[s].cell(j, 1, 1), 1e-4) << "step " << s + 1 << " column " << j;
      moved = std::max(moved, std::fabs(de4[s].cell(j, 1, 1) + 4.0));
    }
  EXPECT_GT(moved, 0.05);  // the surfaces did move
}

TEST(Vov2Physics, OneDensityEverywhereLeavesTheHeadsOfTheRunWithout) {
  // Zones of equal density add no term to the flow equation.
  auto heads = [](bool with) {
    test::TestModel m;
    strip(m, 6, 2.0, 0.0, "1 999 2\n");
    m.packages.push_back({"WEL", "1 0\n1\n1 1 3 -0.5\n"});
    if (!with) {
      m.packages.erase(m.packages.begin());
      m.nam_extra.clear();
    } else {
      Swi swi;
      swi.densities = internal_array({0.025, 0.025}, 2);
      swi.zeta = {internal_array({-2, -3, -4, -5, -6, -7}, 6)};
      swi.ssz = {constant_array(0.25)};
      swi.isource = {constant_array(0)};
      m.packages[0].second = swi.text();
    }
    EXPECT_TRUE(runs_normally(m));
    return m.heads();
  };
  test::expect_same_heads(heads(true), heads(false), 1e-5);
}

TEST(Vov2Physics, ObservationsReadBackAsTheSurfacesOfTheirCells) {
  // Text observations (one header line, then TOTIM and a value a line) and
  // binary ones (TOTIM and the values, no header) of columns 2 and 5.
  for (const int unit : {61, -62}) {
    Swi base;
    base.head = "1 1 2 31 0 " + std::to_string(unit) + "\n";
    test::TestModel m;
    std::vector<int> src(9, 0);
    src[0] = 2;
    strip(m, 9, 1.0, 0.0, "1 999 2\n", base);
    Swi swi = base;
    swi.zeta = {constant_array(-4.0)};
    swi.ssz = {constant_array(0.25)};
    swi.isource = {internal_int_array(src, 9)};
    m.packages = {{"VOV2", swi.text() + "NEAR 1 1 2\nFAR 1 1 5\n"}};
    m.nam_extra += unit > 0 ? "DATA 61 m.zob REPLACE\n" : "DATA(BINARY) 62 m.zob REPLACE\n";
    ASSERT_TRUE(runs_normally(m));
    const auto z = zeta_records(m);
    ASSERT_EQ(z.size(), 5u);
    std::vector<std::vector<double>> rows;
    const std::string obs = m.dir.read("m.zob");
    if (unit > 0) {
      const auto lines = test::lines_of(obs);
      ASSERT_EQ(lines.size(), 6u) << obs;
      EXPECT_TRUE(contains(lines[0], "TOTIM")) << lines[0];
      EXPECT_TRUE(contains(lines[0], "NEAR001")) << lines[0];
      for (std::size_t l = 1; l < lines.size(); ++l) {
        std::vector<double> v;
        std::size_t pos = 0;
        const std::string& t = lines[l];
        while (pos < t.size()) {
          std::size_t used = 0;
          v.push_back(std::stod(t.substr(pos), &used));
          pos += used;
          while (pos < t.size() && t[pos] == ' ') ++pos;
        }
        rows.push_back(v);
      }
    } else {
      ASSERT_EQ(obs.size(), 5u * 3u * 4u);
      for (std::size_t r = 0; r < 5; ++r) {
        std::vector<double> v;
        for (std::size_t c = 0; c < 3; ++c) {
          float f;
          std::memcpy(&f, obs.data() + (r * 3 + c) * 4, 4);
          v.push_back(f);
        }
        rows.push_back(v);
      }
    }
    ASSERT_EQ(rows.size(), 5u);
    for (std::size_t s = 0; s < 5; ++s) {
      ASSERT_EQ(rows[s].size(), 3u);
      EXPECT_NEAR(rows[s][0], 2.0 * (s + 1), 1e-5);
      EXPECT_NEAR(rows[s][1], z[s].cell(2, 1, 1), 1e-5 + 1e-6 * std::fabs(z[s].cell(2, 1, 1)));
      EXPECT_NEAR(rows[s][2], z[s].cell(5, 1, 1), 1e-5 + 1e-6 * std::fabs(z[s].cell(5, 1, 1)));
    }
  }
}

// The salt-source strip of the solver comparison, its steps as given.
void salt_strip(test::TestModel& m, int nstp, const std::string& head, const std::string& adaptive,
                double perlen = 10.0) {
  Swi base;
  base.head = head;
  strip(m, 9, 1.0, 0.0, "1 999 2\n", base);
  m.periods = {{perlen, nstp, 1.0, true}};
  save_every_step(m, nstp);
  std::vector<int> src(9, 0);
  src[0] = 2;
  Swi swi = base;
  swi.slopes += adaptive;
  swi.zeta = {constant_array(-4.0)};
  swi.ssz = {constant_array(0.25)};
  swi.isource = {internal_int_array(src, 9)};
  m.packages = {{"VOV2", swi.text()}};
}

TEST(Vov2Physics, AdaptiveSubStepsFollowARunOfAsManyFixedSteps) {
  // One step of 8 sub-steps against 8 steps: the heads of the first are
  // solved once, with the density terms averaged over the sub-steps, so the
  // two agree to the change of the heads over the step.
  test::TestModel a, b;
  salt_strip(a, 1, "1 1 0 31 0 0 ADAPTIVE\n", "8 8 1.0\n", 2.0);
  salt_strip(b, 8, "1 1 0 31 0 0\n", "", 2.0);
  ASSERT_TRUE(runs_normally(a));
  ASSERT_TRUE(runs_normally(b));
  const auto za = zeta_records(a), zb = zeta_records(b);
  ASSERT_EQ(za.size(), 1u);
  ASSERT_EQ(zb.size(), 8u);
  double moved = 0;
  for (int j = 1; j <= 9; ++j) {
    EXPECT_NEAR(za[0].cell(j, 1, 1), zb.back().cell(j, 1, 1), 0.004) << "column " << j;
    moved = std::max(moved, std::fabs(zb.back().cell(j, 1, 1) + 4.0));
  }
  EXPECT_GT(moved, 0.1);
  EXPECT_TRUE(contains(a.listing(), "SUMMARY OF SWI ADAPTIVE TIME STEPS")) << a.listing();
  test::expect_balanced(a.listing());
}

TEST(Vov2Physics, AdaptiveStepsShortenWhereTheSurfacesMoveTooFar) {
  // ADPTFCT 40: a surface may move a 40th of the saturated thickness (0.25)
  // in a sub-step; starting from one sub-step the step is refused and
  // started again with more, up to 16.
  test::TestModel m;
  salt_strip(m, 2, "1 1 0 31 0 0 ADAPTIVE\n", "16 1 40.0\n");
  ASSERT_TRUE(runs_normally(m));
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, " DECREASING SWI DELT: IADPT      :")) << lst;
  EXPECT_TRUE(contains(lst, " PREVIOUS SWI DELT:   IADPT      :")) << lst;
  EXPECT_TRUE(contains(lst, "ADJ. FACTOR:")) << lst;
  test::expect_balanced(lst);
}

TEST(Vov2Physics, AVerticalInterfaceInAClosedBoxTurnsAndKeepsEachZonesVolume) {
  // A closed box of 30 cells of 2 m, 20 m thick: salt water fills the west
  // half, fresh water the east half.  No water enters or leaves; the salt
  // slides under the fresh water.  Each zone keeps its volume, the
  // interface stays antisymmetric about the centre of the box (to 5 % of
  // the thickness: the thin-zone rule hands the part below a surface on,
  // at a tip as at a toe), and it turns toward the horizontal.
  constexpr int n = 30;
  test::TestModel m;
  m.grid = {1, 1, n, 2.0, 2.0, 0.0, {-20.0}};
  m.ibound.assign(n, 1);
  m.strt.assign(n, 0.0);
  m.T = 20.0;
  m.S = 1.0e-4;
  m.periods = {{200.0, 20, 1.0, false}};
  save_every_step(m, 20);
  std::vector<double> z(n, 0.0);
  for (int j = n / 2; j < n; ++j) z[j] = -20.0;
  Swi swi;
  swi.zeta = {internal_array(z, n)};
  swi.ssz = {constant_array(0.2)};
  swi.isource = {constant_array(0)};
  m.packages = {{"VOV2", swi.text()}};
  m.nam_extra = "DATA(BINARY) 31 m.zta REPLACE\n";
  ASSERT_TRUE(runs_normally(m));
  const auto recs = zeta_records(m);
  ASSERT_EQ(recs.size(), 20u);
  const double salt0 = 0.2 * 4.0 * 20.0 * (n / 2);
  for (std::size_t s = 0; s < recs.size(); ++s) {
    double salt = 0;
    for (int j = 1; j <= n; ++j) salt += 0.2 * 4.0 * (recs[s].cell(j, 1, 1) + 20.0);
    EXPECT_NEAR(salt, salt0, 1e-5 * salt0) << "step " << s + 1;
    for (int j = 1; j <= n / 2; ++j)
      EXPECT_NEAR(recs[s].cell(j, 1, 1) + 20.0, -recs[s].cell(n + 1 - j, 1, 1), 1.0)
          << "step " << s + 1 << " column " << j;
  }
  // Turned: the tip has run east along the top, the toe west along the
  // bottom.
  const auto& last = recs.back();
  EXPECT_LT(last.cell(n / 2 - 2, 1, 1), -1.0);
  EXPECT_GT(last.cell(n / 2 + 3, 1, 1), -19.0);
  // The budget of each zone closes: zone change and tip and toe moves.
  test::expect_balanced(m.listing());
  EXPECT_TRUE(contains(m.listing(), "ZONE CHG TIP/TOE")) << m.listing();
}

TEST(Vov2Physics, DensityFlowsAreSavedInTheFullBudgetFormOnly) {
  // The four records in the full form, the specified-head one holding what
  // the budget row books; none of them under the compact budget form, which
  // the listing says once; a negative unit lists the specified-head term in
  // both forms.
  struct Case {
    const char* name;
    bool compact;
    int unit;
    int records;
  } cases[] = {{"full", false, 40, 4}, {"compact", true, 40, 0}, {"listed", true, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestModel m;
    Swi base;
    base.head = "1 1 0 31 " + std::to_string(c.unit) + " 0\n";
    strip(m, 9, 1.0, 0.0, "1 999 2\n", base);
    m.oc = std::string(c.compact ? "COMPACT BUDGET\n" : "") +
           "HEAD SAVE UNIT 30\nPERIOD 1 STEP 4\nSAVE BUDGET\nPERIOD 1 STEP 5\nSAVE HEAD\nSAVE BUDGET\nPRINT BUDGET\n";
    std::vector<double> z(9);
    for (int j = 0; j < 9; ++j) z[j] = -2.0 - 0.5 * j;
    Swi swi = base;
    swi.zeta = {internal_array(z, 9)};
    swi.ssz = {constant_array(0.25)};
    swi.isource = {constant_array(0)};
    m.packages = {{"VOV2", swi.text()}};
    ASSERT_TRUE(runs_normally(m));
    int found = 0;
    double ch = 0;
    for (const auto& r : m.budgets()) {
      if (r.text == "     SWIADDTOFLF" || r.text == "     SWIADDTOFRF" || r.text == "     SWIADDTOFFF") ++found;
      if (r.text == "      SWIADDTOCH" && r.kstp == 5) {
        ++found;
        ch = r.total();
      }
    }
    const std::string lst = m.listing();
    if (c.records > 0) {
      EXPECT_EQ(found, 2 * c.records - 1);  // both steps, the specified-head record counted at step 5 only
      const double in = test::budget_rate(lst, "SWIADDTOCH", false), out = test::budget_rate(lst, "SWIADDTOCH", true);
      EXPECT_NEAR(ch, in - out, 1e-4 * std::fabs(ch) + 1e-7);
      EXPECT_GT(std::fabs(ch), 0.0);
    } else {
      EXPECT_EQ(found, 0);
    }
    const std::string note = "VOV2 WRITES ITS CELL-BY-CELL RECORDS ON UNIT  40 ONLY IN THE FULL BUDGET FORM";
    EXPECT_EQ(lst.find(note) != std::string::npos && lst.find(note) == lst.rfind(note), c.compact && c.unit > 0)
        << lst;
    EXPECT_EQ(contains(lst, "      SWIADDTOCH   PERIOD"), c.unit < 0) << lst;
    test::expect_balanced(lst);
  }
}

TEST(Vov2Physics, AFaceTowardANeighbourDryByItsOwnBottomCarriesNoDensityFlow) {
  // Three confined cells of top 0 between two specified heads of -12: the
  // middle cell's bottom (-10) lies above its head, the bottoms of the ends
  // (-20) below theirs.  The middle cell is dry by its own bottom, so the
  // specified-head cells book no density flow toward it, although the
  // interface steps from -15 at the ends to -5 in the middle.
  test::TestModel m;
  m.grid = {1, 1, 3, 10.0, 10.0, 0.0, {-20.0}};
  m.dis = "1 1 3 1 4 2\n0\n" + constant_array(10.0) + constant_array(10.0) + constant_array(0.0) +
          internal_array({-20.0, -10.0, -20.0}, 3) + "10.0 1 1.0 SS\n";
  m.ibound = {-1, 1, -1};
  m.strt = {-12.0, -12.0, -12.0};
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUDGET\n";
  Swi swi;
  swi.zeta = {internal_array({-15.0, -5.0, -15.0}, 3)};
  swi.ssz = {constant_array(0.25)};
  swi.isource = {constant_array(0)};
  m.packages = {{"VOV2", swi.text()}};
  m.nam_extra = "DATA(BINARY) 31 m.zta REPLACE\n";
  ASSERT_TRUE(runs_normally(m));
  const std::string lst = m.listing();
  EXPECT_EQ(test::budget_rate(lst, "SWIADDTOCH", false), 0.0) << lst;
  EXPECT_EQ(test::budget_rate(lst, "SWIADDTOCH", true), 0.0) << lst;
}

TEST(Vov2Physics, ANegativeSourceZoneBooksInflowBelowAndOutflowAbove) {
  // Two wells in a closed strip of the interface at -4: the injection
  // (ISOURCE -2) enters zone 2, the withdrawal (ISOURCE -2) leaves zone 1,
  // with one zeta step a time step and with sub-steps (which book each
  // sub-step's source zone).
  for (const bool substeps : {false, true}) {
    SCOPED_TRACE(substeps ? "sub-steps" : "one zeta step a time step");
    test::TestModel m;
    Swi base;
    if (substeps) base.head = "1 1 0 31 0 0 ADAPTIVE\n";
    strip(m, 5, 0.0, 0.0, "1 999 2\n", base);
    Swi swi = base;
    if (substeps) swi.slopes += "4 4 1.0\n";
    swi.zeta = {constant_array(-4.0)};
    swi.ssz = {constant_array(0.25)};
    swi.isource = {internal_int_array({0, -2, 0, -2, 0}, 5)};
    m.packages = {{"VOV2", swi.text()}, {"WEL", "2 0\n2\n1 1 2 0.3\n1 1 4 -0.2\n"}};
    ASSERT_TRUE(runs_normally(m));
    const std::string lst = m.listing();
    const auto z1 = zone_rates(lst, 1, "      BOUNDARIES"), z2 = zone_rates(lst, 2, "      BOUNDARIES");
    EXPECT_NEAR(z1.first, 0.0, 1e-6) << lst;
    EXPECT_NEAR(z1.second, 0.2, 1e-4) << lst;
    EXPECT_NEAR(z2.first, 0.3, 1e-4) << lst;
    EXPECT_NEAR(z2.second, 0.0, 1e-6) << lst;
    test::expect_balanced(lst);
  }
}

TEST(Vov2Physics, AtRestTheInterfaceSlopesFortyTimesTheFreshHeadGradient) {
  // A coastal strip of one layer: the sea at the west end (specified head
  // 0, salt in and fresh out), recharge on the land.  Once the salt is at
  // rest its head gradient vanishes: between two land cells the interface
  // falls by 1 / 0.025 = 40 times the rise of the fresh head (the
  // Ghyben-Herzberg balance; where the interface stands as a whole is set
  // by the salt the strip holds).
  constexpr int n = 22;
  test::TestModel m;
  m.grid = {1, 1, n, 25.0, 25.0, 0.0, {-100.0}};
  m.ibound.assign(n, 1);
  m.ibound[0] = -1;
  m.strt.assign(n, 0.0);
  m.T = 1000.0;
  m.periods = {{200000.0, 200, 1.0, true}};
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 200\nSAVE HEAD\nPRINT BUDGET\n";
  std::vector<double> rch(n, 0.0005);
  rch[0] = 0.0;
  std::vector<int> src(n, 0);
  src[0] = -2;
  Swi swi;
  swi.slopes = "0.02 0.02 0.1 0.1\n";
  swi.zeta = {constant_array(-50.0)};
  swi.ssz = {constant_array(0.2)};
  swi.isource = {internal_int_array(src, n)};
  m.packages = {{"VOV2", swi.text()}, {"RCH", "3 0\n1\n" + internal_array(rch, n)}};
  m.nam_extra = "DATA(BINARY) 31 m.zta REPLACE\n";
  ASSERT_TRUE(runs_normally(m));
  const auto z = zeta_records(m);
  const auto h = m.heads();
  ASSERT_EQ(z.size(), 1u);
  ASSERT_EQ(h.size(), 1u);
  for (int j = 3; j < n; ++j) {
    const double dh = h[0].values[j] - h[0].values[j - 1];
    const double dz = z[0].cell(j + 1, 1, 1) - z[0].cell(j, 1, 1);
    EXPECT_NEAR(dz, -40.0 * dh, 0.005 * 40.0 * std::fabs(dh) + 1e-4) << "columns " << j << " and " << j + 1;
  }
  test::expect_balanced(m.listing());
}

TEST(Vov2Physics, SaltWaterSinkingIntoFreshWaterBooksZoneMixing) {
  // A column of two layers: salt water injected into the upper layer,
  // which holds salt alone, flows down into the lower one, which holds fresh
  // water alone (a specified head).  The flow leaves zone 2 and enters
  // zone 1 as mixing, and each zone's budget closes.
  constexpr double Q = 1.5;
  test::TestModel m;
  two_layer_column(m, {1, -1}, 2.0, 2);
  Swi swi;
  swi.zeta = {constant_array(0.0), constant_array(-20.0)};
  swi.ssz = {constant_array(0.2), constant_array(0.2)};
  swi.isource = {constant_array(2), constant_array(1)};
  with_well(m, swi, 1, Q);
  ASSERT_TRUE(runs_normally(m));
  const std::string lst = m.listing();
  const auto mix1 = zone_rates(lst, 1, "     ZONE MIXING"), mix2 = zone_rates(lst, 2, "     ZONE MIXING");
  EXPECT_NEAR(mix1.first, Q, 1e-4) << lst;
  EXPECT_NEAR(mix2.second, Q, 1e-4) << lst;
  EXPECT_NEAR(zone_rates(lst, 2, "      BOUNDARIES").first, Q, 1e-4) << lst;
  EXPECT_NEAR(zone_rates(lst, 1, "   CONSTANT HEAD").second, Q, 1e-4) << lst;
  test::expect_balanced(lst);
}

// ---- the zone budget tables and the zones' volumes ------------------------------

// One "VOLUMETRIC SWI ZONE BUDGET" table of a listing: the five terms'
// cumulative volumes and rates, in and out, and the two percentages.
struct ZoneTable {
  int kstp = 0, kper = 0, zone = 0;
  std::array<double, 5> cum_in{}, cum_out{}, rate_in{}, rate_out{};
  double pct_cum = 0, pct_rate = 0;
};
enum ZoneTerm { kBoundaries, kConstantHead, kZoneChange, kTipToe, kMixing };

std::vector<ZoneTable> zone_tables(const std::string& lst) {
  static const char* const kNames[] = {"      BOUNDARIES", "   CONSTANT HEAD", "     ZONE CHANGE",
                                       "ZONE CHG TIP/TOE", "     ZONE MIXING"};
  std::vector<ZoneTable> tables;
  int rows = 0;  // term lines read of the current table: 5 in, then 5 out
  for (const std::string& line : test::lines_of(lst)) {
    if (contains(line, "VOLUMETRIC SWI ZONE BUDGET FOR ENTIRE MODEL")) {
      tables.emplace_back();
      rows = 0;
      continue;
    }
    if (tables.empty()) continue;
    ZoneTable& t = tables.back();
    if (std::sscanf(line.c_str(), " AT END OF TIME STEP%d IN STRESS PERIOD%d", &t.kstp, &t.kper) == 2) continue;
    if (t.zone == 0 && std::sscanf(line.c_str(), " ZONE %d", &t.zone) == 1) continue;
    // (1X,6X,A16," =",A17,6X,A16," =",A17)
    if (line.size() >= 83 && rows < 10 && line.compare(7, 16, kNames[rows % 5]) == 0) {
      const int term = rows % 5;
      (rows < 5 ? t.cum_in : t.cum_out)[term] = std::stod(line.substr(25, 17));
      (rows < 5 ? t.rate_in : t.rate_out)[term] = std::stod(line.substr(66, 17));
      ++rows;
      continue;
    }
    if (contains(line, "PERCENT DISCREPANCY =") && rows == 10) {
      std::sscanf(line.c_str(), " PERCENT DISCREPANCY =%lf PERCENT DISCREPANCY =%lf", &t.pct_cum, &t.pct_rate);
      rows = 11;
    }
  }
  return tables;
}

// The tables of `zone` in the listing, in step order.
std::vector<ZoneTable> tables_of_zone(const std::string& lst, int zone) {
  std::vector<ZoneTable> z;
  for (const ZoneTable& t : zone_tables(lst))
    if (t.zone == zone) z.push_back(t);
  return z;
}

// The volume below the interface in a record of one layer: porosity x cell
// area x (surface - bottom), summed over the cells.
double volume_below(const test::BudgetRecord& r, int ncol, double ssz, double area, double bottom) {
  double v = 0;
  for (int j = 1; j <= ncol; ++j) v += ssz * area * (r.cell(j, 1, 1) - bottom);
  return v;
}

// The salt of a one-surface run's zeta record: porosity x cell area x the
// part of each cell below its surface, over every cell of the model.
double salt_of(const test::BudgetRecord& r, const test::TestModel& m, double ssz) {
  const test::SimpleGrid& g = m.grid;
  double v = 0;
  for (int k = 1; k <= g.nlay; ++k) {
    const double top = k == 1 ? g.top : g.bottoms[static_cast<std::size_t>(k - 2)];
    const double bot = g.bottoms[static_cast<std::size_t>(k - 1)];
    for (int i = 1; i <= g.nrow; ++i)
      for (int j = 1; j <= g.ncol; ++j)
        v += ssz * g.delr * g.delc * (std::clamp(r.cell(j, i, k), bot, top) - bot);
  }
  return v;
}

// A closed box of one confined layer, 50 columns of 5 m, 1 m wide (or 50
// rows of 5 m, 1 m wide, along a column), top 0, bottom -40, porosity 0.2,
// no boundary at all; the interface tilted from 10 to -50 across it, so
// that the reader puts it on the top in the first cells and on the bottom
// in the last ones: 1000 m3 of salt water.  It flattens at -20 in 40 steps
// of 1000 d.
void tilted_box(test::TestModel& m, bool substeps, bool along_a_column = false) {
  constexpr int n = 50;
  m.grid = along_a_column ? test::SimpleGrid{1, n, 1, 1.0, 5.0, 0.0, {-40.0}} : test::SimpleGrid{1, 1, n, 5.0, 1.0, 0.0, {-40.0}};
  m.ibound.assign(n, 1);
  m.strt.assign(n, 0.0);
  m.T = 400.0;
  m.S = 1.0e-4;
  m.pcg = "# solver\n50 30 1\n1.0E-6 1.0E-5 1.0 2 1 1 1.0\n";
  m.periods = {{40000.0, 40, 1.0, false}};
  save_every_step(m, 40);
  std::vector<double> z(n);
  for (int j = 0; j < n; ++j) z[j] = 10.0 - 60.0 * j / (n - 1);
  Swi swi;
  swi.head = substeps ? "1 1 0 31 0 0 ADAPTIVE\n" : "1 1 0 31 0 0\n";
  if (substeps) swi.slopes += "50 1 100.0\n";
  swi.zeta = {internal_array(z, along_a_column ? 1 : n)};
  swi.ssz = {constant_array(0.2)};
  swi.isource = {constant_array(0)};
  m.packages = {{"VOV2", swi.text()}};
  m.nam_extra = "DATA(BINARY) 31 m.zta REPLACE\n";
}

TEST(Vov2Physics, ATiltedInterfaceInAClosedBoxKeepsTheSaltWithAndWithoutSubSteps) {
  // Where the interface meets the top and the bottom, the cells beside the
  // moving ones have no equation of their own, and what flows across their
  // faces must be what the head solution balances: with sub-steps the zeta
  // solves run inside the formulate routine, before the heads of their own
  // density terms are solved.  The box lies along a row or along a column:
  // the density terms of both directions are those the heads balance.
  struct Case {
    const char* name;
    bool substeps, along_a_column;
  } cases[] = {{"sub-steps", true, false},
               {"one zeta step a time step", false, false},
               {"sub-steps, along a column", true, true},
               {"one zeta step a time step, along a column", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool substeps = c.substeps;
    test::TestModel m;
    tilted_box(m, substeps, c.along_a_column);
    ASSERT_TRUE(runs_normally(m));
    const auto z = zeta_records(m);
    ASSERT_EQ(z.size(), 40u);
    for (std::size_t s = 0; s < z.size(); ++s) EXPECT_NEAR(salt_of(z[s], m, 0.2), 1000.0, 0.02) << "step " << s + 1;
    for (std::size_t j = 0; j < 50; ++j) EXPECT_NEAR(z.back().values[j], -20.0, 2e-3) << "cell " << j + 1;
    const std::string lst = m.listing();
    if (substeps) {
      EXPECT_TRUE(contains(lst, "DECREASING SWI DELT:")) << lst;
    }
    // Each zone's table closes over the run; the rates of the last steps are
    // the noise of a box at rest.
    for (int zone = 1; zone <= 2; ++zone) {
      const auto t = tables_of_zone(lst, zone);
      ASSERT_EQ(t.size(), 40u);
      for (const ZoneTable& x : t) EXPECT_NEAR(x.pct_cum, 0.0, 0.005) << "zone " << zone << " step " << x.kstp;
    }
  }
}

// A coastal strip of one layer, 22 columns of 50 m, `width` wide (50 m
// unless given), top 0, bottom -40: column 1 is the sea and column 2 the
// coast, both at head 0 (water entering the aquifer there is salt, water
// leaving fresh); a well puts 12 m3/d of fresh water into column 20; steady
// steps of `delt` (1000 d unless given) from an interface at -20.
void sea_and_coast(test::TestModel& m, int nstp, bool substeps, double width = 50.0, double delt = 1000.0) {
  constexpr int n = 22;
  m.grid = {1, 1, n, 50.0, width, 0.0, {-40.0}};
  m.ibound.assign(n, 1);
  m.ibound[0] = m.ibound[1] = -1;
  m.strt.assign(n, 0.0);
  m.T = 400.0;
  m.pcg = "# solver\n50 30 1\n1.0E-6 1.0E-5 1.0 2 1 1 1.0\n";
  m.periods = {{delt * nstp, nstp, 1.0, true}};
  save_every_step(m, nstp);
  std::vector<int> src(n, 0);
  src[0] = src[1] = -2;
  Swi swi;
  swi.head = substeps ? "1 1 0 31 0 0 ADAPTIVE\n" : "1 1 0 31 0 0\n";
  swi.slopes = "0.02 0.02 0.1 0.1\n";
  if (substeps) swi.slopes += "50 1 10.0\n";
  swi.zeta = {constant_array(-20.0)};
  swi.ssz = {constant_array(0.2)};
  swi.isource = {internal_int_array(src, n)};
  m.packages = {{"VOV2", swi.text()}, {"WEL", "1 0\n1\n1 1 20 12.0\n"}};
  m.nam_extra = "DATA(BINARY) 31 m.zta REPLACE\n";
}

TEST(Vov2Physics, SaltFromASeaCellBeyondTheCoastIsBookedAndEachZoneCloses) {
  // The sea cell's only neighbour is the coast cell, another specified
  // head: the zeta equations carry the flow between the two, so the sea
  // cell's supply counts it, and the salt it gives is the salt zone's
  // CONSTANT HEAD inflow.  The tables of both zones close in every step.
  struct Case {
    const char* name;
    int nstp;
    bool substeps;
  };
  // With sub-steps the outer iterations are a fixed-point iteration between
  // heads and surfaces, and from step 40 on they reach no HCLOSE of 1e-6
  // here (the heads come to a two-step cycle of 3e-6 m at step 42): the
  // case stops short of that.
  const Case cases[] = {{"80 steps", 80, false}, {"30 steps of sub-steps", 30, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestModel m;
    sea_and_coast(m, c.nstp, c.substeps);
    ASSERT_TRUE(runs_normally(m));
    const std::string lst = m.listing();
    const auto fresh = tables_of_zone(lst, 1), salt = tables_of_zone(lst, 2);
    ASSERT_EQ(fresh.size(), static_cast<std::size_t>(c.nstp));
    ASSERT_EQ(salt.size(), static_cast<std::size_t>(c.nstp));
    for (const auto* zone : {&fresh, &salt})
      for (const ZoneTable& t : *zone) {
        EXPECT_NEAR(t.pct_cum, 0.0, 0.05) << "zone " << t.zone << " step " << t.kstp;
        // Each step's rates close to the rounding of the largest of them.
        double in = 0, out = 0, largest = 0;
        for (int k = 0; k < 5; ++k) {
          in += t.rate_in[k];
          out += t.rate_out[k];
          largest = std::max({largest, t.rate_in[k], t.rate_out[k]});
        }
        EXPECT_NEAR(in, out, 5e-3 * largest + 1e-6) << "zone " << t.zone << " step " << t.kstp;
      }
    EXPECT_GT(salt.back().cum_in[kConstantHead], 1000.0) << lst;
    // The strip's salt changes by what the zones' tables book: the sea's
    // salt, and what the clamp turned into salt water where a zeta solve
    // took more salt out of a cell than it held.
    const auto z = zeta_records(m);
    ASSERT_EQ(z.size(), static_cast<std::size_t>(c.nstp));
    double booked = 0;
    for (const int t : {kBoundaries, kConstantHead, kMixing}) booked += salt.back().cum_in[t] - salt.back().cum_out[t];
    EXPECT_NEAR(volume_below(z.back(), 22, 0.2, 2500.0, -40.0) - 0.2 * 2500.0 * 20.0 * 22, booked,
                1e-4 * std::fabs(booked) + 1.0);
  }
}

TEST(Vov2Physics, TheCoastalInterfaceComesToRestOnTheGhybenHerzbergSurface) {
  // 2000 steps of 250 d: at rest the salt water is still, so the interface
  // lies 40 times the fresh head below sea level (densities 0 and 0.025),
  // and at the coast, where the head is 0, it meets the top; from column 19
  // on the fresh water fills the layer.  The sea cell beyond the coast cell
  // gives it salt water across their face; were that face not the sea
  // cell's supply, the two would keep whatever salt they had and the whole
  // interface would rest 5.46 m below this surface.  (With steps of 300 d
  // and more the explicit tip and toe step at the coast falls into a cycle
  // instead of settling.)
  constexpr int nstp = 2000;
  test::TestModel m;
  sea_and_coast(m, nstp, false, 50.0, 250.0);
  ASSERT_TRUE(runs_normally(m));
  const auto z = zeta_records(m);
  const auto h = m.heads();
  ASSERT_EQ(z.size(), static_cast<std::size_t>(nstp));
  ASSERT_EQ(h.size(), static_cast<std::size_t>(nstp));
  const auto& head = h.back().values;
  for (int j = 1; j <= 22; ++j) EXPECT_NEAR(z.back().cell(j, 1, 1), z[nstp - 2].cell(j, 1, 1), 1e-5) << "column " << j;
  for (int j = 1; j <= 2; ++j) EXPECT_NEAR(z.back().cell(j, 1, 1), 0.0, 1e-4) << "column " << j;
  for (int j = 3; j <= 18; ++j)
    EXPECT_NEAR(z.back().cell(j, 1, 1), -40.0 * head[static_cast<std::size_t>(j - 1)], 5e-4) << "column " << j;
  EXPECT_NEAR(z.back().cell(19, 1, 1), -40.0, 1e-5);
  for (int zone = 1; zone <= 2; ++zone) EXPECT_NEAR(tables_of_zone(m.listing(), zone).back().pct_cum, 0.0, 0.005);
  // Each step moves the surfaces once: the water crossing a cell of the
  // land beside the surface's edge stays within a quarter of its pore
  // volume (0.15 beside the coast), and the coast cell, whose water crosses
  // a quarter of it, is a specified head, whose boundary gives and takes
  // what its zones do not hold.  (Counted, it split 23 of the steps in 2.)
  EXPECT_FALSE(contains(m.listing(), "AUTOMATIC SUB-STEPS"));
}

TEST(Vov2Physics, FreshWaterThroughACoastCellFullOfSaltIsBookedAsTheWaterThatCrosses) {
  // The coastal strip 1 m wide: the well's 12 m3/d flushes all the salt out
  // of the land cells in a few steps, and then the coast cell, full of salt,
  // passes the well's fresh water on through its boundary.
  //  - Without sub-steps, in every second step the cell beside the coast
  //    holds 0.5 m3 of salt under 40 m of fresh water, and its zeta equation
  //    gives the whole flow of the coast face from below its interface, as
  //    salt: the clamp puts back what it did not hold, fresh water that left
  //    as salt, and books it as turned from the one zone into the other.
  //  - With sub-steps, in every second sub-step the coast cell full of salt
  //    lies beside a cell full of fresh water, neither with an equation: the
  //    water crossing that face is fresh and leaves as fresh.
  // Either way the tables close; before, the salt zone's missed by 192 %
  // and 144 %.  With sub-steps two cells move a toe into the same fresh
  // cell in one pass in the first steps: both moves count (when the second
  // set the surface anew, 0.0005 m3/d of salt was lost, 0.13 % of the
  // table).
  struct Case {
    const char* name;
    bool substeps;
    double pct_cum, rates;  // the tolerances: percent, and of the largest rate
  } cases[] = {{"one zeta step a time step", false, 0.005, 1e-5}, {"sub-steps", true, 0.005, 5e-3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestModel m;
    sea_and_coast(m, 80, c.substeps, 1.0);
    ASSERT_TRUE(runs_normally(m));
    const std::string lst = m.listing();
    const auto fresh = tables_of_zone(lst, 1), salt = tables_of_zone(lst, 2);
    ASSERT_EQ(fresh.size(), 80u);
    ASSERT_EQ(salt.size(), 80u);
    for (const auto* zone : {&fresh, &salt})
      for (const ZoneTable& t : *zone) {
        EXPECT_NEAR(t.pct_cum, 0.0, c.pct_cum) << "zone " << t.zone << " step " << t.kstp;
        // The rates close to the last figure the table prints of each.
        double in = 0, out = 0, largest = 0;
        for (int k = 0; k < 5; ++k) {
          in += t.rate_in[k];
          out += t.rate_out[k];
          largest = std::max({largest, t.rate_in[k], t.rate_out[k]});
        }
        EXPECT_NEAR(in, out, c.rates * largest + 5e-4) << "zone " << t.zone << " step " << t.kstp;
      }
    // The salt is gone from the land cells; the last step's fresh water
    // leaves the coast cell as fresh water.
    const auto z = zeta_records(m);
    ASSERT_EQ(z.size(), 80u);
    for (int j = 4; j <= 19; ++j) EXPECT_NEAR(z.back().cell(j, 1, 1), -40.0, 1e-4) << "column " << j;
    EXPECT_NEAR(fresh.back().rate_out[kConstantHead], 12.0, 2e-3) << lst;
  }
}

TEST(Vov2Physics, ACellThatGoesDryBooksTheZonesItHeldLeavingWithIt) {
  // Three convertible cells of 10 x 10 m, top 0, the first one's bottom at
  // -2 and the others' at -20; heads -1 to start, -10 held in the third.
  // The first cell drains below its bottom and goes dry in the step: the
  // 0.5 m of fresh water (from the water table at -1 to the interface at
  // -1.5) and the 0.5 m of salt water below it (porosity 0.2, 10 m3 each)
  // leave the model with it, once in the step however many sub-steps it
  // has, and both zones' tables say so and close.
  for (const bool substeps : {false, true}) {
    SCOPED_TRACE(substeps ? "4 sub-steps" : "one zeta step");
    test::TestModel m;
    m.grid = {1, 1, 3, 10.0, 10.0, 0.0, {-20.0}};
    m.dis = "1 1 3 1 4 2\n0\n" + constant_array(10.0) + constant_array(10.0) + constant_array(0.0) +
            internal_array({-2.0, -20.0, -20.0}, 3) + "100.0 1 1.0 TR\n";
    m.ibound = {1, 1, -1};
    m.strt = {-1.0, -1.0, -10.0};
    m.bcf = "40 -777.0 0 1.0 1 0\n1\n" + constant_array(1.0) + constant_array(0.2) + constant_array(5.0);
    m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUDGET\n";
    Swi swi;
    if (substeps) {
      swi.head = "1 1 0 31 0 0 ADAPTIVE\n";
      swi.slopes += "4 4 1.0\n";
    }
    swi.zeta = {internal_array({-1.5, -15.0, -15.0}, 3)};
    swi.ssz = {constant_array(0.2)};
    swi.isource = {constant_array(0)};
    m.packages = {{"VOV2", swi.text()}};
    m.nam_extra = "DATA(BINARY) 31 m.zta REPLACE\n";
    ASSERT_TRUE(runs_normally(m));
    const std::string lst = m.listing();
    ASSERT_TRUE(contains(lst, "DRY(  1,  1)")) << lst;
    for (int zone = 1; zone <= 2; ++zone) {
      const auto t = tables_of_zone(lst, zone);
      ASSERT_EQ(t.size(), 1u);
      EXPECT_NEAR(t[0].cum_out[kBoundaries], 10.0, 1e-3) << "zone " << zone << "\n" << lst;
      EXPECT_GE(t[0].cum_in[kZoneChange], 10.0 - 1e-3) << "zone " << zone;
      EXPECT_NEAR(t[0].pct_cum, 0.0, 0.005) << "zone " << zone;
    }
  }
}

TEST(Vov2Physics, MixingOutOfALayerComesFromItsLowestZoneWhereTwoZonesShareADensity) {
  // Zones 2 and 3 are both sea water.  The upper cell of a column holds
  // zone 3 below -5 and zone 2 above (surface 2 on its top); salt water
  // injected into zone 3 sinks into the fresh water of the specified head
  // below.  It leaves the upper cell from zone 3, the lowest zone there,
  // which the zeta solve empties, not from zone 2, the first zone of that
  // density: each zone's table closes.
  constexpr double Q = 1.5;
  test::TestModel m;
  two_layer_column(m, {1, -1}, 2.0, 2);
  Swi swi;
  swi.head = "2 1 0 31 0 0\n";
  swi.densities = internal_array({0.0, 0.025, 0.025}, 3);
  swi.zeta = {constant_array(0.0), constant_array(-20.0), constant_array(-5.0), constant_array(-20.0)};
  swi.ssz = {constant_array(0.2), constant_array(0.2)};
  swi.isource = {constant_array(3), constant_array(1)};
  with_well(m, swi, 1, Q);
  ASSERT_TRUE(runs_normally(m));
  const std::string lst = m.listing();
  const auto z2 = tables_of_zone(lst, 2), z3 = tables_of_zone(lst, 3);
  ASSERT_EQ(z3.size(), 2u);
  EXPECT_NEAR(z3.back().rate_out[kMixing], Q, 1e-4) << lst;
  EXPECT_NEAR(z2.back().rate_out[kMixing], 0.0, 1e-6) << lst;
  EXPECT_NEAR(tables_of_zone(lst, 1).back().rate_in[kMixing], Q, 1e-4) << lst;
  test::expect_balanced(lst);
}

TEST(Vov2Physics, SaltDrawnDownFromTheLayerAboveRaisesTheInterfaceByItsVolume) {
  // A column of two layers of 10 x 10 m: the upper one all sea water at a
  // specified head, the lower one with the interface at -15 and a well
  // taking Q of its fresh water.  The well's water comes down from the
  // salt above and enters below the interface, which rises by
  // Q dt / (SSZ A) = 0.05 a step.
  constexpr double Q = 1.0, kRise = Q * 1.0 / (0.2 * 100.0);
  test::TestModel m;
  two_layer_column(m, {-1, 1}, 4.0, 4);
  Swi swi;
  swi.zeta = {constant_array(0.0), constant_array(-15.0)};
  swi.ssz = {constant_array(0.2), constant_array(0.2)};
  swi.isource = {constant_array(2), constant_array(1)};
  with_well(m, swi, 2, -Q);
  ASSERT_TRUE(runs_normally(m));
  const auto z = zeta_records(m);
  ASSERT_EQ(z.size(), 4u);
  for (int s = 1; s <= 4; ++s) {
    EXPECT_NEAR(z[s - 1].cell(1, 1, 2), -15.0 + s * kRise, 1e-4) << "step " << s;
    EXPECT_NEAR(z[s - 1].cell(1, 1, 1), 0.0, 1e-6) << "step " << s;
  }
  test::expect_balanced(m.listing());
}

TEST(Vov2Physics, AnInterfaceOnALayerBoundaryCrossesItWithTheVerticalFlow) {
  // The upper layer all fresh water, the lower one all sea water: the
  // interface lies on the bottom of the one and the top of the other, and
  // neither has an equation for it.  A well takes Q from one layer, the
  // other is a specified head; the water the well draws across the
  // boundary carries the interface into the well's layer (the tip and toe
  // step's move across the layer boundary), and then the zeta solve moves it
  // on there: Q dt / (SSZ A) = 0.05 a step.
  constexpr double Q = 1.0, kMove = Q * 1.0 / (0.2 * 100.0);
  struct Case {
    const char* name;
    int well_layer;  // the other layer is the specified head
    double sign;     // +1 the interface rises into layer 1, -1 it sinks into layer 2
  } cases[] = {{"a well above draws salt water up", 1, 1.0}, {"a well below draws fresh water down", 2, -1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestModel m;
    two_layer_column(m, c.well_layer == 1 ? std::vector<int>{1, -1} : std::vector<int>{-1, 1}, 4.0, 4);
    Swi swi;
    swi.zeta = {constant_array(-10.0), constant_array(-10.0)};
    swi.ssz = {constant_array(0.2), constant_array(0.2)};
    swi.isource = {constant_array(1), constant_array(2)};
    m.packages = {{"VOV2", swi.text()},
                  {"WEL", "1 0\n1\n" + std::to_string(c.well_layer) + " 1 1 " + test::num(-Q) + "\n"}};
    m.nam_extra = "DATA(BINARY) 31 m.zta REPLACE\n";
    ASSERT_TRUE(runs_normally(m));
    const auto z = zeta_records(m);
    ASSERT_EQ(z.size(), 4u);
    const int moving = c.well_layer, still = 3 - c.well_layer;
    for (int s = 1; s <= 4; ++s) {
      EXPECT_NEAR(z[s - 1].cell(1, 1, moving), -10.0 + c.sign * s * kMove, 1e-4) << "step " << s;
      EXPECT_NEAR(z[s - 1].cell(1, 1, still), -10.0, 1e-6) << "step " << s;
    }
    test::expect_balanced(m.listing());
  }
}


// ---- tip and toe moves, moves across layers and clamps: each zone kept ----------

// Every zone table of a listing closes over the run to `pct` percent.
void expect_zones_close(const std::string& lst, int nzones, double pct) {
  for (int zone = 1; zone <= nzones; ++zone) {
    const auto t = tables_of_zone(lst, zone);
    ASSERT_FALSE(t.empty()) << "zone " << zone;
    for (const ZoneTable& x : t) EXPECT_NEAR(x.pct_cum, 0.0, pct) << "zone " << zone << " step " << x.kstp;
  }
}

TEST(Vov2Physics, ACellMovingItsSurfaceIntoEveryNeighbourInOnePassKeepsTheSalt) {
  // A closed grid of one layer of 50 x 50 m cells, top 0, bottom -40,
  // porosity 0.2.
  //  - A salt mound: all fresh but the centre cell, which holds salt water
  //    below -20.  Its surface stands 20 m above the neighbours' bottoms,
  //    more than TOESLOPE allows, so in one pass it moves 0.5 m of its salt
  //    into each neighbour (250 m3 a move): into two in a strip, four in a
  //    square.
  //  - A fresh cell among salt ones: its surface on its bottom, theirs on
  //    their tops; the moves that free locked surfaces raise it 0.5 m for
  //    each neighbour.
  // Each move takes its own volume from the centre cell; when the last one
  // set its surface anew the strip made 250 m3 of salt a step, the square
  // 750 m3, and the zone tables missed by 66.67 % and 120 %.
  struct Case {
    const char* name;
    int nrow;
    double centre, others;  // the surfaces at the start
  } cases[] = {{"a salt mound in a strip", 1, -20.0, -40.0},
               {"a salt mound in a square", 5, -20.0, -40.0},
               {"a fresh cell in a strip of salt", 1, -40.0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestModel m;
    m.grid = {1, c.nrow, 5, 50.0, 50.0, 0.0, {-40.0}};
    const std::size_t cells = static_cast<std::size_t>(5 * c.nrow);
    m.ibound.assign(cells, 1);
    m.strt.assign(cells, 0.0);
    m.periods = {{1.0, 1, 1.0, false}};
    save_every_step(m, 1);
    std::vector<double> z(cells, c.others);
    const int centre = (c.nrow + 1) / 2;
    z[m.at(3, centre)] = c.centre;
    double salt0 = 0;
    for (const double v : z) salt0 += 0.2 * 2500.0 * (v + 40.0);
    Swi swi;
    swi.zeta = {internal_array(z, 5)};
    swi.ssz = {constant_array(0.2)};
    swi.isource = {constant_array(0)};
    m.packages = {{"VOV2", swi.text()}};
    m.nam_extra = "DATA(BINARY) 31 m.zta REPLACE\n";
    ASSERT_TRUE(runs_normally(m));
    const auto r = zeta_records(m);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(salt_of(r[0], m, 0.2), salt0, 0.01);
    EXPECT_GT(std::fabs(r[0].cell(3, centre, 1) - c.centre), 0.4);  // the moves were made
    expect_zones_close(m.listing(), 2, 0.01);
  }
}

TEST(Vov2Physics, AnInterfaceCarriedAcrossALayerBoundaryStopsAtTheCellsOtherSide) {
  // The column of two layers of 10 x 10 m (vertical leakance 1), the lower
  // one sea water, the upper one fresh, the interface on the layer
  // boundary; one layer is a specified head and the other holds a well
  // taking Q, which in the first step of 10 d draws Q dt / (SSZ A) = 15 m of
  // the other layer's water into a cell 10 m thick.  The surface stops at
  // the cell's top (or bottom), and what the cell could not hold left with
  // the well's water, booked to the zone the well takes, which the cell
  // books as turned from the one zone into the other: both zones' tables
  // close.  (The surface used to stand 5 m beyond the cell for good, and
  // both tables to miss by 40 %.)
  constexpr double Q = 30.0;
  struct Case {
    const char* name;
    int well_layer;  // the other layer is the specified head
    double end;      // where the moving surface stops: the top or the bottom
    bool substeps;
  } cases[] = {{"a well above draws salt water up", 1, 0.0, false},
               {"a well below draws fresh water down", 2, -20.0, false},
               {"salt water up, sub-steps", 1, 0.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestModel m;
    two_layer_column(m, c.well_layer == 1 ? std::vector<int>{1, -1} : std::vector<int>{-1, 1}, 30.0, 3);
    m.vcont = 1.0;  // the well's drawdown 0.3 m
    Swi swi;
    if (c.substeps) {
      swi.head = "1 1 0 31 0 0 ADAPTIVE\n";
      swi.slopes += "1 1 1.0\n";
    }
    swi.zeta = {constant_array(-10.0), constant_array(-10.0)};
    swi.ssz = {constant_array(0.2), constant_array(0.2)};
    swi.isource = {constant_array(1), constant_array(2)};
    with_well(m, swi, c.well_layer, -Q);
    ASSERT_TRUE(runs_normally(m));
    const auto z = zeta_records(m);
    ASSERT_EQ(z.size(), 3u);
    for (int s = 1; s <= 3; ++s) {
      EXPECT_NEAR(z[s - 1].cell(1, 1, c.well_layer), c.end, 1e-5) << "step " << s;
      EXPECT_NEAR(z[s - 1].cell(1, 1, 3 - c.well_layer), -10.0, 1e-6) << "step " << s;
    }
    expect_zones_close(m.listing(), 2, 0.01);
  }
}

// Three layers of 10 x 10 m, 10 m thick (vertical leakance 1): the lowest
// one sea water at a specified head, the two above fresh (the surfaces on
// the bottom of the middle one and the top of the lowest), a well taking
// 30 m3/d from the top one; one steady step of `perlen`.
void well_over_the_sea(test::TestModel& m, double perlen) {
  m.grid = {3, 1, 1, 10.0, 10.0, 0.0, {-10.0, -20.0, -30.0}};
  m.ibound = {1, 1, -1};
  m.strt = {0.0, 0.0, 0.0};
  m.vcont = 1.0;
  m.periods = {{perlen, 1, 1.0, true}};
  save_every_step(m, 1);
  Swi swi;
  swi.zeta = {constant_array(-10.0), constant_array(-20.0), constant_array(-20.0)};
  swi.ssz = {constant_array(0.2), constant_array(0.2), constant_array(0.2)};
  swi.isource = {constant_array(1), constant_array(1), constant_array(2)};
  with_well(m, swi, 1, -30.0);
}

TEST(Vov2Physics, WhatACellCannotHoldOfTheWaterCarriedAcrossGoesOnToTheNextLayer) {
  // Three layers of 10 x 10 m, 10 m thick (vertical leakance 1): the lowest
  // one sea water at a specified head, the two above fresh, a well taking
  // 30 m3/d from the top one.  In a step of 10 d the well draws 15 m of salt
  // water up into the middle cell: it fills it, and the 5 m it cannot hold
  // went on into the top cell, whose surface rises from its bottom to -5.
  // The step moves the surfaces in sub-steps (1.5 times the cells' pore
  // volume crosses them): in the one in which the middle cell fills, what
  // its zeta solve carries past its top rose with the water into the top
  // cell.  (Booked as turned into fresh water instead, 0.3 m of it was lost.)
  test::TestModel m;
  well_over_the_sea(m, 10.0);
  ASSERT_TRUE(runs_normally(m));
  const auto z = zeta_records(m);
  ASSERT_EQ(z.size(), 1u);
  EXPECT_NEAR(z[0].cell(1, 1, 1), -5.0, 1e-4);
  EXPECT_NEAR(z[0].cell(1, 1, 2), -10.0, 1e-5);
  EXPECT_NEAR(z[0].cell(1, 1, 3), -20.0, 1e-6);
  expect_zones_close(m.listing(), 2, 0.01);
}

// Three zones (densities 0, 0.0125 and 0.025) in a strip of two cells of
// 10 x 10 m, top 0, bottom -10, porosity 0.2: a specified head in column 1
// and a well of rate `q` in column 2; the upper and the lower surface of
// the two cells and their ISOURCE as given; one steady step of 1 d.
void three_zones_beside_a_specified_head(test::TestModel& m, const std::vector<double>& upper,
                                         const std::vector<double>& lower, const std::vector<int>& isource,
                                         double q) {
  m.grid = {1, 1, 2, 10.0, 10.0, 0.0, {-10.0}};
  m.ibound = {-1, 1};
  m.strt = {0.0, 0.0};
  m.periods = {{1.0, 1, 1.0, true}};
  save_every_step(m, 1);
  Swi swi;
  swi.head = "2 1 0 31 0 0\n";
  swi.densities = internal_array({0.0, 0.0125, 0.025}, 3);
  swi.zeta = {internal_array(upper, 2), internal_array(lower, 2)};
  swi.ssz = {constant_array(0.2)};
  swi.isource = {internal_int_array(isource, 2)};
  m.packages = {{"VOV2", swi.text()}, {"WEL", "1 0\n1\n1 1 2 " + test::num(q) + "\n"}};
  m.nam_extra = "DATA(BINARY) 31 m.zta REPLACE\n";
}

TEST(Vov2Physics, TwoSurfacesCarriedPastACellsTopOrBottomInOneStepAreEachBookedInFull) {
  // Three zones in a strip of two cells of 10 x 10 m, top 0, bottom -10,
  // porosity 0.2: a specified head whose water is zone 3 (full of it) or
  // zone 1, and a cell with a well taking 120 m3/d of the other end zone.
  // In one steady step of 1 d the water the well draws in raises (lowers)
  // both surfaces of the well's cell by 6 m, past its top (bottom): the cell
  // ends full of the entering zone.  The clamp books, for each surface, the
  // whole excess beyond the cell from the zone on its one side into the one
  // on its other, so every zone's table closes; with only the part between
  // the surface and the next one booked, zone 2's turning on into zone 1
  // went unbooked (-40 % and 200 %).
  struct Case {
    const char* name;
    double sea, first, second;  // the specified head's surfaces, the well cell's
    int sea_zone, well_zone;
    double end;
  } cases[] = {{"past the top", 0.0, -2.0, -4.0, -3, 1, 0.0}, {"past the bottom", -10.0, -6.0, -8.0, 1, 3, -10.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestModel m;
    three_zones_beside_a_specified_head(m, {c.sea, c.first}, {c.sea, c.second}, {c.sea_zone, c.well_zone}, -120.0);
    ASSERT_TRUE(runs_normally(m));
    int found = 0;
    for (const auto& r : test::read_budget_records(m.dir.file("m.zta")))
      if (r.text == "      ZETASRF  1" || r.text == "      ZETASRF  2") {
        ++found;
        EXPECT_NEAR(r.cell(2, 1, 1), c.end, 1e-5) << r.text;
      }
    EXPECT_EQ(found, 2);
    expect_zones_close(m.listing(), 3, 0.01);
  }
}

TEST(Vov2Physics, AWellWhoseZoneTheCellNoLongerHoldsIsBookedToTheZoneItsEquationDraws) {
  // Three zones in a strip of two cells of 10 x 10 m, top 0, bottom -10,
  // porosity 0.2: a specified head full of zone 1, and a cell whose upper
  // surface lies at -4 and lower one on its bottom (zone 3 gone), with a
  // well taking 12 m3/d of zone 3 (ISOURCE 3).  The zeta equation of the
  // upper surface takes the well's water from below it, from zone 2: the
  // surface falls by 12 / (0.2 x 100) = 0.6 m in a steady step of 1 d, and
  // the water is zone 2's BOUNDARIES outflow, so every table closes.
  // (Booked to the uppermost zone the cell holds, zone 1, the tables of
  // zones 1 and 2 missed by -66.67 % and 200 %.)
  test::TestModel m;
  three_zones_beside_a_specified_head(m, {-10.0, -4.0}, {-10.0, -10.0}, {1, 3}, -12.0);
  ASSERT_TRUE(runs_normally(m));
  int found = 0;
  for (const auto& r : test::read_budget_records(m.dir.file("m.zta")))
    if (r.text == "      ZETASRF  1") {
      ++found;
      EXPECT_NEAR(r.cell(2, 1, 1), -4.6, 1e-4);
    }
  EXPECT_EQ(found, 1);
  const std::string lst = m.listing();
  const auto zone2 = tables_of_zone(lst, 2);
  ASSERT_EQ(zone2.size(), 1u);
  EXPECT_NEAR(zone2[0].rate_out[kBoundaries], 12.0, 1e-3);
  expect_zones_close(lst, 3, 0.01);
}

TEST(Vov2Physics, AStepThatWouldTakeMoreSubStepsThanAllowedTakesTheMostAndSaysSo) {
  // Three layers of 10 x 10 m, 10 m thick: sea water at a specified head in
  // the lowest, a well taking 30 m3/d from the top one, and one step of
  // 2000 d: 300 times the 200 m3 the middle cell holds cross it.  A quarter
  // of that in each sub-step would take 1200 of them: the step takes the
  // most allowed, 1000, and the listing says so.
  test::TestModel m;
  well_over_the_sea(m, 2000.0);
  ASSERT_TRUE(runs_normally(m));
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, "1 OF    1 TIME STEPS MOVED THE ZETA SURFACES IN    1000 AUTOMATIC SUB-STEPS")) << lst;
  EXPECT_TRUE(contains(lst, "VOV2 WARNING: IN    1 TIME STEPS OF STRESS PERIOD    1 THE SUB-STEPS WERE CAPPED AT 1000"))
      << lst;
  // The salt the well draws up fills both cells above the sea.
  const auto z = zeta_records(m);
  ASSERT_EQ(z.size(), 1u);
  EXPECT_NEAR(z[0].cell(1, 1, 1), 0.0, 1e-4);
  EXPECT_NEAR(z[0].cell(1, 1, 2), -10.0, 1e-5);
  expect_zones_close(lst, 2, 0.01);
}

TEST(Vov2Physics, AWellPumpingAConvertibleCellDownToItsInterfaceBooksTheSaltItTakes) {
  // One convertible layer of 10 cells of 50 x 50 m, top 10, bottom -30
  // (K 10, specific yield and porosity 0.2), the sea a specified head of 0
  // in column 1, a well of -150 m3/d in column 10; the interface at -5 and
  // the heads at 0 to start, steps of 10 d.  In step 3 the well's water
  // table falls through the interface: the salt the falling water table
  // drains leaves with the well's water, and the zone tables book it to the
  // salt zone, the rest to the fresh one; each table closes in every step.
  // (When the whole well was booked to the zone that had thickness at the
  // step's start, the fresh table missed by 13 % and the salt one by 9 % a
  // step.)  With sub-steps the steps in which the water table falls through
  // the interface close as well (they missed by 14 % a step), and so do
  // those from step 6, where the well's water comes from the fresh zone in
  // some sub-steps and from the salt zone in the others: the fresh water the
  // falling water table left is booked to the fresh zone whatever zone a
  // sub-step's boundary water is booked to (booked by the sub-steps' shares,
  // the tables missed by 2.7 % a step, 1.5 % cumulative by step 15).
  struct Case {
    const char* name;
    bool substeps;
    double pct_cum, pct_rate;
  } cases[] = {{"one zeta step a time step", false, 0.01, 0.01}, {"sub-steps", true, 0.01, 0.01}};
  for (const Case& c : cases) {
  SCOPED_TRACE(c.name);
  const bool substeps = c.substeps;
  constexpr int n = 10;
  test::TestModel m;
  m.grid = {1, 1, n, 50.0, 50.0, 10.0, {-30.0}};
  m.ibound.assign(n, 1);
  m.ibound[0] = -1;
  m.strt.assign(n, 0.0);
  m.bcf = "40 -777.0 0 1.0 1 0\n1\n" + constant_array(1.0) + constant_array(0.2) + constant_array(10.0);
  m.periods = {{60.0, 6, 1.0, false}};
  save_every_step(m, 6);
  std::vector<int> src(n, 0);
  src[0] = -2;
  Swi swi;
  swi.slopes = "0.04 0.04 0.1 0.1\n";
  if (substeps) {
    swi.head = "1 1 0 31 0 0 ADAPTIVE\n";
    swi.slopes += "4 4 1.0\n";
  }
  swi.zeta = {constant_array(-5.0)};
  swi.ssz = {constant_array(0.2)};
  swi.isource = {internal_int_array(src, n)};
  m.packages = {{"VOV2", swi.text()}, {"WEL", "1 0\n1\n1 1 10 -150.0\n"}};
  m.nam_extra = "DATA(BINARY) 31 m.zta REPLACE\n";
  ASSERT_TRUE(runs_normally(m));
  const std::string lst = m.listing();
  const auto fresh = tables_of_zone(lst, 1), salt = tables_of_zone(lst, 2);
  ASSERT_EQ(fresh.size(), 6u);
  ASSERT_EQ(salt.size(), 6u);
  for (std::size_t s = 0; s < 6; ++s) {
    for (const ZoneTable* t : {&fresh[s], &salt[s]}) {
      EXPECT_NEAR(t->pct_cum, 0.0, c.pct_cum) << "zone " << t->zone << " step " << s + 1;
      EXPECT_NEAR(t->pct_rate, 0.0, c.pct_rate) << "zone " << t->zone << " step " << s + 1;
    }
    // The well's 150 m3/d leaves from the two zones together.
    EXPECT_NEAR(fresh[s].rate_out[kBoundaries] + salt[s].rate_out[kBoundaries], 150.0, 0.01) << "step " << s + 1;
  }
  EXPECT_GT(salt[2].rate_out[kBoundaries], 1.0);
  EXPECT_GT(fresh[2].rate_out[kBoundaries], 50.0);
  }
}

TEST(Vov2Physics, SubStepsBesideATipWithGentleSlopesKeepTheSalt) {
  // The tilted box with K 1, TOESLOPE and TIPSLOPE 0.04 and one step of
  // 1000 d in 50 sub-steps (and in as many from the start): the face flow
  // a sub-step takes toward a tip is the step's average, so the cell
  // beside the tip fills with salt before the last sub-step and the rest of
  // the tip's water crosses it into the cells it flows on to.  Handed on to
  // them, the salt stays salt: the box keeps its 1000 m3, as it does with 50
  // steps of 20 d, and nothing is booked as mixing.  (Turned into fresh
  // water, 0.12 m3 of it was lost in the step.)
  for (const char* adaptive : {"50 1 100.0\n", "50 50 100.0\n"}) {
    SCOPED_TRACE(adaptive);
    test::TestModel m;
    tilted_box(m, true);
    m.T = 40.0;
    m.pcg = "# solver\n200 30 1\n1.0E-6 1.0E-5 1.0 2 1 1 1.0\n";
    m.periods = {{1000.0, 1, 1.0, false}};
    save_every_step(m, 1);
    std::string& text = m.packages[0].second;
    const std::string slopes = "0.2 0.2 0.1 0.1\n50 1 100.0\n";
    ASSERT_NE(text.find(slopes), std::string::npos);
    text.replace(text.find(slopes), slopes.size(), std::string("0.04 0.04 0.1 0.1\n") + adaptive);
    ASSERT_TRUE(runs_normally(m));
    const auto z = zeta_records(m);
    ASSERT_EQ(z.size(), 1u);
    EXPECT_NEAR(salt_of(z[0], m, 0.2), 1000.0, 0.01);
    const auto salt = tables_of_zone(m.listing(), 2);
    ASSERT_EQ(salt.size(), 1u);
    EXPECT_NEAR(salt[0].rate_out[kMixing], 0.0, 1e-6);
    expect_zones_close(m.listing(), 2, 0.005);
  }
}

// Two confined layers (top 0, -15, -40) of 50 columns of 5 m, 1 m wide,
// horizontal K `k` (vertical k / 20), porosity 0.2, no boundary: the
// interface tilted from 10 to `low` (-50 unless given) across the box in
// both layers; 40000 d in `nstp` steps, no sub-steps, zeta records every
// step.
void two_layer_box(test::TestModel& m, double k, int nstp, double low = -50.0) {
  constexpr int n = 50;
  m.grid = {2, 1, n, 5.0, 1.0, 0.0, {-15.0, -40.0}};
  m.ibound.assign(2 * n, 1);
  m.strt.assign(2 * n, 0.0);
  m.bcf = "40 -777.0 0 1.0 1 0\n0 0\n" + constant_array(1.0) + constant_array(1e-4) + constant_array(15.0 * k) +
          constant_array(k / 20.0) + constant_array(1e-4) + constant_array(25.0 * k);
  m.pcg = "# solver\n50 30 1\n1.0E-6 1.0E-5 1.0 2 1 1 1.0\n";
  m.periods = {{40000.0, nstp, 1.0, false}};
  save_every_step(m, nstp);
  std::vector<double> z(n);
  for (int j = 0; j < n; ++j) z[j] = 10.0 - (10.0 - low) * j / (n - 1);
  Swi swi;
  swi.zeta = {internal_array(z, n), internal_array(z, n)};
  swi.ssz = {constant_array(0.2), constant_array(0.2)};
  swi.isource = {constant_array(0), constant_array(0)};
  m.packages = {{"VOV2", swi.text()}};
  m.nam_extra = "DATA(BINARY) 31 m.zta REPLACE\n";
}

// The salt of the two-layer box as it starts, its surfaces from 10 to `low`.
double two_layer_box_salt(const test::TestModel& m, double low) {
  constexpr int n = 50;
  test::BudgetRecord r;
  r.ncol = n;
  r.nrow = 1;
  r.nlay = 2;
  for (int lay = 1; lay <= 2; ++lay)
    for (int j = 0; j < n; ++j) r.values.push_back(static_cast<float>(10.0 - (10.0 - low) * j / (n - 1)));
  return salt_of(r, m, 0.2);
}

TEST(Vov2Physics, AClosedBoxOfTwoLayersKeepsItsSaltAndItsSurfacesInsideTheirCellsAndEachZoneCloses) {
  // Two confined layers (top 0, -15, -40) of 50 columns of 5 m, 1 m wide,
  // porosity 0.2, no boundary: the interface tilted from 10 to -50 across
  // the box in both layers; 40 steps of 1000 d, no ADAPTIVE, K 10 and 1.
  // Salt crosses the layer boundary where the surface lies on it, and
  // where a cell full of salt lies beside one full of fresh water, neither
  // with an equation, the water crossing their face moves the surface as
  // across the layer boundary.  Every surface stays inside its layer after
  // every step, and both zones' tables close.  (At K 10 surfaces stood
  // 21000 m above the top and 3800 m below the bottom, and the tables
  // missed by 123 %; at K 1 by 68 %.)  The first steps carry up to 32 (K 10)
  // and 3 (K 1) times a cell's pore volume across the cells beside the
  // surfaces' edges, and the zeta equations take every face's water as the
  // zone of the step's start: moved in sub-steps that carry no more than a
  // quarter of it, the box keeps its 1000 m3 of salt (it ended with 1625
  // and 1326 m3 in whole steps), and the listing says how many sub-steps
  // were taken.  In a sub-step the cell beside a moving tip can fill while
  // its neighbour downstream is still full past its own top: the clamp
  // hands that neighbour its share all the same and the neighbour passes it
  // on, so nothing is turned into fresh water and the salt is kept to 5e-5
  // in every step, also with the interface from 10 to -40, whose salt
  // comes to rest near the layer boundary.  (Where the neighbour took only
  // what it had room for, the rest was booked as mixing: the box ended with
  // 1000.22 and 1000.34 m3, and the one from 10 to -40 lost 10.1 m3 of its
  // 1195.9 in the first step.)
  struct Case {
    double k, low;
    int most;  // sub-steps of the first step
  } cases[] = {{10.0, -50.0, 128}, {1.0, -50.0, 13}, {10.0, -40.0, 110}};
  for (const Case& c : cases) {
    SCOPED_TRACE("K " + std::to_string(c.k) + ", interface from 10 to " + std::to_string(c.low));
    constexpr int n = 50;
    test::TestModel m;
    two_layer_box(m, c.k, 40, c.low);
    const double salt0 = two_layer_box_salt(m, c.low);
    ASSERT_TRUE(runs_normally(m));
    const auto r = zeta_records(m);
    ASSERT_EQ(r.size(), 40u);
    int outside = 0;
    for (const auto& rec : r)
      for (int lay = 1; lay <= 2; ++lay)
        for (int j = 1; j <= n; ++j) {
          const double v = rec.cell(j, 1, lay), top = lay == 1 ? 0.0 : -15.0, bot = lay == 1 ? -15.0 : -40.0;
          if (v > top + 1e-4 || v < bot - 1e-4) ++outside;
        }
    EXPECT_EQ(outside, 0);
    for (std::size_t s = 0; s < r.size(); ++s)
      EXPECT_NEAR(salt_of(r[s], m, 0.2), salt0, 5e-5 * salt0) << "step " << s + 1;
    const std::string lst = m.listing();
    expect_zones_close(lst, 2, 0.01);
    const auto salt = tables_of_zone(lst, 2);
    ASSERT_EQ(salt.size(), 40u);
    EXPECT_LT(salt.back().cum_in[kMixing] + salt.back().cum_out[kMixing], 5e-5 * salt0);
    const std::size_t note = lst.find("AUTOMATIC SUB-STEPS");
    ASSERT_NE(note, std::string::npos);
    int kper = 0, split = 0, nstp = 0, total = 0, most = 0, at = 0;
    const std::size_t line = lst.rfind(" VOV2: IN STRESS PERIOD", note);
    ASSERT_EQ(std::sscanf(lst.c_str() + line,
                          " VOV2: IN STRESS PERIOD%d%d OF%d TIME STEPS MOVED THE ZETA SURFACES IN%d AUTOMATIC "
                          "SUB-STEPS (AT MOST%d IN TIME STEP%d",
                          &kper, &split, &nstp, &total, &most, &at),
              6)
        << lst.substr(line, 300);
    EXPECT_EQ(kper, 1);
    EXPECT_EQ(nstp, 40);
    EXPECT_GT(split, 0);
    EXPECT_GT(total, split);
    EXPECT_EQ(most, c.most);
    EXPECT_EQ(at, 1);
    EXPECT_FALSE(contains(lst, "CAPPED")) << lst;
  }
}

TEST(Vov2Physics, AClosedBoxOfTwoLayersKeepsItsSaltWhereNoStepCarriesMoreThanACellHolds) {
  // The two-layer box of the test above at K 1, in 400 steps of 100 d: the
  // water a step carries across a cell stays below what the cell holds, and
  // the box keeps its 1000 m3 of salt to 1e-4 in every step, with almost
  // nothing booked as mixing.  (In 40 whole steps of 1000 d the same box
  // ended with 1326 m3: see docs/seawater.md.)
  constexpr int nstp = 400;
  test::TestModel m;
  two_layer_box(m, 1.0, nstp);
  ASSERT_TRUE(runs_normally(m));
  const auto r = zeta_records(m);
  ASSERT_EQ(r.size(), static_cast<std::size_t>(nstp));
  for (std::size_t s = 0; s < r.size(); ++s) EXPECT_NEAR(salt_of(r[s], m, 0.2), 1000.0, 0.1) << "step " << s + 1;
  const auto salt = tables_of_zone(m.listing(), 2);
  ASSERT_FALSE(salt.empty());
  EXPECT_LT(salt.back().cum_in[kMixing] + salt.back().cum_out[kMixing], 0.1);
  expect_zones_close(m.listing(), 2, 0.01);
}

TEST(Vov2Physics, ASpecifiedHeadEqualToHnofloIsBookedAsAnyOther) {
  // The sea and coast strip, 10 steps of 1000 d, with HNOFLO -999 and with
  // HNOFLO 0, the sea's head: a specified-head cell is never a no-flow
  // cell, so the zone change books the coast cells whatever HNOFLO is and
  // the zone tables are the same.  (Taken for no-flow cells by their head,
  // the coast cells were left out of the zone change and the tables missed
  // by -7 % and 77 %.)
  std::vector<std::vector<ZoneTable>> runs;
  for (const char* hnoflo : {"-999.0", "0.0"}) {
    SCOPED_TRACE(hnoflo);
    test::TestModel m;
    sea_and_coast(m, 10, false);
    std::string ibound = "-1 -1";
    for (int j = 3; j <= 22; ++j) ibound += " 1";
    m.bas = "FREE\nINTERNAL 1 (FREE) -1\n" + ibound + "\n" + hnoflo + "\nCONSTANT 0.0\n";
    ASSERT_TRUE(runs_normally(m));
    expect_zones_close(m.listing(), 2, 0.01);
    runs.push_back(zone_tables(m.listing()));
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  for (std::size_t t = 0; t < runs[0].size(); ++t)
    for (int term = 0; term < 5; ++term) {
      EXPECT_NEAR(runs[1][t].rate_in[term], runs[0][t].rate_in[term], 1e-3) << "table " << t << " term " << term;
      EXPECT_NEAR(runs[1][t].rate_out[term], runs[0][t].rate_out[term], 1e-3) << "table " << t << " term " << term;
    }
}

}  // namespace
}  // namespace pel
