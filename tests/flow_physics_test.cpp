// Whole runs of small flowing models (block-centred flow with the conjugate-
// gradient solver) checked against closed-form solutions, and budgets that
// balance.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <filesystem>
#include <numbers>
#include <sstream>

#include "support/model.h"
#include "support/run.h"

namespace pel {
namespace {

// Confined layers (the BCF6 file TestModel writes from T, S and vcont), the
// conjugate-gradient solver and output control saving heads and budgets.
using Model = test::TestModel;

std::string rtrim_copy(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

TEST(FlowPhysics, ConfinedStripBetweenTwoHeadsIsAStraightLine) {
  Model m;
  m.grid = {1, 1, 11, 10.0, 10.0, 0.0, {-10.0}};
  m.ibound.assign(11, 1);
  m.ibound.front() = m.ibound.back() = -1;
  m.strt.assign(11, 5.0);
  m.strt.front() = 10.0;
  m.strt.back() = 0.0;
  m.T = 100.0;
  m.oc += "PRINT HEAD\n";
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.out << m.listing();
  const auto h = m.heads();
  ASSERT_EQ(h.size(), 1u);
  for (int j = 1; j <= 11; ++j)
    EXPECT_NEAR(h[0].values[j - 1], 10.0 * (11 - j) / 10.0, 1e-4) << "column " << j;
  // Flow through the strip: T * dh/dx * width = 100 * (1/10) * 10 = 100.
  const auto cbc = m.budgets();
  bool found = false;
  for (const auto& rec : cbc)
    if (rec.text == "FLOW RIGHT FACE ") {
      found = true;
      for (int j = 1; j <= 10; ++j) EXPECT_NEAR(rec.cell(j, 1, 1), 100.0, 1e-2) << "face " << j;
    }
  EXPECT_TRUE(found);
}

TEST(FlowPhysics, TwoDimensionalHarmonicFieldIsReproduced) {
  // h = x^2 - y^2 + 3xy satisfies the five-point equation exactly on a
  // uniform grid with uniform transmissivity.
  Model m;
  const int n = 9;
  m.grid = {1, n, n, 1.0, 1.0, 0.0, {-1.0}};
  auto exact = [](int j, int i) {
    const double x = j, y = i;
    return 0.1 * (x * x - y * y + 3 * x * y) + 50.0;
  };
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      const bool edge = i == 1 || j == 1 || i == n || j == n;
      m.ibound.push_back(edge ? -1 : 1);
      m.strt.push_back(edge ? exact(j, i) : 50.0);
    }
  m.T = 25.0;
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.out << m.listing();
  const auto h = m.heads();
  ASSERT_EQ(h.size(), 1u);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      EXPECT_NEAR(h[0].values[(i - 1) * n + (j - 1)], exact(j, i), 2e-4) << "row " << i << " column " << j;
}

TEST(FlowPhysics, TransientDecayOfAHeadStepFollowsTheSeries) {
  // Strip of length L held at 0 at both ends, initially at h0 inside:
  // h(x,t) = sum over odd n of 4 h0/(n pi) sin(n pi x / L) exp(-n^2 pi^2 D t / L^2).
  Model m;
  const int ncol = 41;
  const double dx = 1.0, L = (ncol - 1) * dx, T = 1.0, S = 1.0, h0 = 1.0;
  m.grid = {1, 1, ncol, dx, 1.0, 0.0, {-1.0}};
  m.ibound.assign(ncol, 1);
  m.ibound.front() = m.ibound.back() = -1;
  m.strt.assign(ncol, h0);
  m.strt.front() = m.strt.back() = 0.0;
  const double tend = 100.0;
  m.periods = {{tend, 200, 1.0, false}};
  m.T = T;
  m.S = S;
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 50\nSAVE HEAD\nPERIOD 1 STEP 200\nSAVE HEAD\n";
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.out << m.listing();
  const auto h = m.heads();
  ASSERT_EQ(h.size(), 2u);
  const double D = T / S;
  for (const auto& rec : h) {
    const double t = rec.totim;
    for (int j = 2; j < ncol; ++j) {
      const double x = (j - 1) * dx;
      double s = 0;
      for (int k = 1; k < 400; k += 2)
        s += 4 * h0 / (k * std::numbers::pi) * std::sin(k * std::numbers::pi * x / L) *
             std::exp(-k * k * std::numbers::pi * std::numbers::pi * D * t / (L * L));
      EXPECT_NEAR(rec.values[j - 1], s, 0.01 * h0) << "time " << t << " column " << j;
    }
  }
  EXPECT_NEAR(h[0].totim, 25.0, 1e-3);
  EXPECT_NEAR(h[1].totim, 100.0, 1e-3);
}

using test::budget_rate;
using test::discrepancies;

TEST(FlowPhysics, LayeredTransientBudgetBalancesAndFaceFlowsMatchTheRows) {
  Model m;
  m.grid = {3, 4, 5, 10.0, 20.0, 0.0, {-10.0, -20.0, -30.0}};
  const std::size_t plane = 20;
  m.ibound.assign(3 * plane, 1);
  m.strt.assign(3 * plane, 5.0);
  // Specified heads: column 1 of layer 1 high, column 5 of layer 3 low.
  for (int i = 0; i < 4; ++i) {
    m.ibound[i * 5] = -1;
    m.strt[i * 5] = 12.0;
    m.ibound[2 * plane + i * 5 + 4] = -1;
    m.strt[2 * plane + i * 5 + 4] = 1.0;
  }
  m.periods = {{10.0, 5, 1.2, false}, {1.0, 1, 1.0, true}};
  m.T = 50.0;
  m.S = 1e-3;
  m.vcont = 0.01;
  m.oc = "HEAD SAVE UNIT 30\n";
  for (int s = 1; s <= 5; ++s) m.oc += "PERIOD 1 STEP " + std::to_string(s) + "\nPRINT BUDGET\nSAVE BUDGET\n";
  m.oc += "PERIOD 2 STEP 1\nPRINT BUDGET\nSAVE BUDGET\nSAVE HEAD\n";
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.out << m.listing();
  const auto d = discrepancies(m.listing());
  ASSERT_EQ(d.size(), 12u);  // cumulative and rate, six budgets
  for (double p : d) EXPECT_LE(std::abs(p), 0.01);
  // Face flows: in the last (steady) step the flow out of the high
  // specified-head cells equals the flow into the low ones.
  const auto cbc = m.budgets();
  double ch_in = 0, ch_out = 0;
  for (const auto& rec : cbc) {
    if (rec.kper != 2 || rec.text != "   CONSTANT HEAD") continue;
    for (int i = 1; i <= 4; ++i) {
      ch_in += rec.cell(1, i, 1);
      ch_out += rec.cell(5, i, 3);
    }
  }
  EXPECT_GT(ch_in, 0.0);
  EXPECT_NEAR(ch_in, -ch_out, 1e-3 * ch_in);
  // The last budget table (period 2) carries the same constant-head rates.
  EXPECT_NEAR(budget_rate(m.listing(), "CONSTANT HEAD", false), ch_in, 1e-3 * ch_in);
  EXPECT_NEAR(budget_rate(m.listing(), "CONSTANT HEAD", true), -ch_out, 1e-3 * ch_in);

  // In the last transient step every active cell balances: what flows in
  // across its six faces plus what storage releases is zero, and the storage
  // records add up to the storage rows of that step's table.
  const auto rec_of = [&](const char* text) -> const test::BudgetRecord& {
    for (const auto& rec : cbc)
      if (rec.kper == 1 && rec.kstp == 5 && rec.text == text) return rec;
    ADD_FAILURE() << "no record " << text;
    return cbc.front();
  };
  const auto& frf = rec_of("FLOW RIGHT FACE ");
  const auto& fff = rec_of("FLOW FRONT FACE ");
  const auto& flf = rec_of("FLOW LOWER FACE ");
  const auto& sto = rec_of("         STORAGE");
  double sto_in = 0, sto_out = 0;
  for (int k = 1; k <= 3; ++k)
    for (int i = 1; i <= 4; ++i)
      for (int j = 1; j <= 5; ++j) {
        const double s = sto.cell(j, i, k);
        (s > 0 ? sto_in : sto_out) += s;
        if (m.ibound[m.at(j, i, k)] < 0) continue;
        const double net = (j > 1 ? frf.cell(j - 1, i, k) : 0.0) - frf.cell(j, i, k) +
                           (i > 1 ? fff.cell(j, i - 1, k) : 0.0) - fff.cell(j, i, k) +
                           (k > 1 ? flf.cell(j, i, k - 1) : 0.0) - flf.cell(j, i, k) + s;
        EXPECT_NEAR(net, 0.0, 1e-3) << "cell " << j << "," << i << "," << k;
      }
  EXPECT_GT(sto_in - sto_out, 0.0);  // heads fall from 5 towards the steady field: storage releases
  // Step 5's table is the fifth of the listing: check its storage rows.
  std::string listing = m.listing();
  std::size_t at = 0;
  for (int t = 0; t < 5; ++t) at = listing.find("VOLUMETRIC BUDGET FOR ENTIRE MODEL", at + 1);
  const std::string table5 = listing.substr(at, listing.find("VOLUMETRIC BUDGET FOR ENTIRE MODEL", at + 1) - at);
  EXPECT_NEAR(budget_rate(table5, "STORAGE", false), sto_in, 1e-3 * sto_in + 1e-6);
  EXPECT_NEAR(budget_rate(table5, "STORAGE", true), -sto_out, 1e-3 * sto_in + 1e-6);
  // The steady heads lie between the two specified heads.
  const auto h = m.heads();
  ASSERT_FALSE(h.empty());
  for (const auto& rec : h)
    for (float v : rec.values) {
      EXPECT_LE(v, 12.0 + 1e-4);
      EXPECT_GE(v, 1.0 - 1e-4);
    }
}

// A water-table layer (type 1) with wetting: conductivity 5, bottom 0,
// cell-by-cell unit 40, dry-cell head -888, wetting every iteration from the
// neighbour's head (factor 1), one wetting threshold for every cell.
std::string bcf_wetting(double threshold) {
  return "40 -888.0 1 1.0 1 0\n1\n" + test::constant_array(1.0) + test::constant_array(5.0) +
         test::constant_array(threshold);
}

TEST(FlowPhysics, APumpedCellDriesThenRewetsOnlyAboveItsThreshold) {
  // Three water-table cells; the west one is held by a time-variant
  // specified head, 2 in period 1 and 5 in period 2.  A well empties the east
  // cell in period 1: it goes dry, its well stops, and the middle cell stands
  // at 2.  In period 2 the well is off and the middle cell rises to 5: with a
  // threshold of 3 the east cell rewets and ends at 5; with a threshold of 6
  // it stays dry.
  for (const double threshold : {3.0, 6.0}) {
    test::TestModel m;
    m.grid = {1, 1, 3, 10.0, 10.0, 10.0, {0.0}};
    m.periods = {{1.0, 1, 1.0, true}, {1.0, 1, 1.0, true}};
    m.ibound = {1, 1, 1};
    m.strt = {2.0, 1.5, 1.5};
    m.bcf = bcf_wetting(threshold);
    m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\nPERIOD 2 STEP 1\nSAVE HEAD\n";
    m.packages.push_back({"WEL", "1 0\n1\n1 1 3 -12.0\n0\n"});
    m.packages.push_back({"CHD", "1\n1\n1 1 1 2.0 2.0\n1\n1 1 1 5.0 5.0\n"});
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << r.out << m.listing();
    const auto h = m.heads();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].values[2], -888.0f) << "threshold " << threshold;
    EXPECT_NEAR(h[0].values[1], 2.0, 1e-4) << "threshold " << threshold;
    EXPECT_NEAR(h[1].values[1], 5.0, 1e-4) << "threshold " << threshold;
    if (threshold < 5.0)
      EXPECT_NEAR(h[1].values[2], 5.0, 1e-4);
    else
      EXPECT_EQ(h[1].values[2], -888.0f);
    EXPECT_NE(m.listing().find("DRY(  1,  3)"), std::string::npos);
    EXPECT_EQ(m.listing().find("WET(  1,  3)") != std::string::npos, threshold < 5.0) << m.listing();
  }
}

TEST(FlowPhysics, CellsStartingBelowTheirBottomAreDryFromTheFirstIteration) {
  // Every active cell starts below its bottom: all convert to dry in the
  // first iteration, and with no active cell left the step is solved.
  test::TestModel m;
  m.grid = {1, 1, 4, 10.0, 10.0, 10.0, {0.0}};
  m.ibound = {-1, 1, 1, 1};
  m.strt = {2.0, -1.0, -1.0, -1.0};
  m.bcf = bcf_wetting(1.0);
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.out << m.listing();
  const auto h = m.heads();
  ASSERT_EQ(h.size(), 1u);
  for (int j = 2; j <= 4; ++j) EXPECT_EQ(h[0].values[j - 1], -888.0f) << "column " << j;
}

// One transient model saved once as full-array records and once as compact
// records with auxiliary values: every term comes in the same order with the
// same cell flows, in the record type that fits its data, and the list terms
// sum to their budget rows.
TEST(FlowPhysics, FullAndCompactBudgetFilesCarryTheSameFlows) {
  auto model = [](const std::string& save) {
    auto m = std::make_unique<Model>();
    m->grid = {2, 3, 5, 10.0, 10.0, 10.0, {0.0, -10.0}};
    m->periods = {{10.0, 1, 1.0, false}};
    m->ibound.assign(30, 1);
    m->strt.assign(30, 5.0);
    for (int k = 1; k <= 2; ++k)
      for (int i = 1; i <= 3; ++i) {
        m->ibound[m->at(1, i, k)] = -1;
        m->strt[m->at(1, i, k)] = 6.0;
      }
    m->T = 100.0;
    m->S = 1e-3;
    m->vcont = 0.01;
    m->oc = "HEAD SAVE UNIT 30\n" + save + "PERIOD 1 STEP 1\nPRINT BUDGET\nSAVE BUDGET\n";
    m->packages = {{"WEL", "2 40 AUX IFACE\n2\n2 2 3 -50.0 4\n1 1 5 10.0 6\n"},
                   {"DRN", "1 40 AUX IFACE\n1\n1 3 4 1.0 5.0 7\n"},
                   {"RIV", "1 40 AUX IFACE\n1\n1 2 4 4.0 10.0 0.5 9\n"},
                   {"GHB", "1 40 AUX IFACE\n1\n2 3 5 2.0 3.0 8\n"}};
    return m;
  };
  const auto full = model("");
  const auto compact = model("COMPACT BUDGET AUXILIARY\n");
  for (Model* m : {full.get(), compact.get()}) {
    const auto r = m->run();
    ASSERT_EQ(r.status, 0) << r.out << m->listing();
  }
  const auto a = full->budgets();
  const auto b = compact->budgets();
  ASSERT_EQ(a.size(), 9u);
  ASSERT_EQ(b.size(), a.size());
  const std::map<std::string, int> compact_type = {
      {"         STORAGE", 1}, {"   CONSTANT HEAD", 2}, {"FLOW RIGHT FACE ", 1}, {"FLOW FRONT FACE ", 1},
      {"FLOW LOWER FACE ", 1}, {"           WELLS", 5}, {"          DRAINS", 5}, {"   RIVER LEAKAGE", 5},
      {" HEAD DEP BOUNDS", 5}};
  const std::map<std::string, std::vector<float>> aux = {
      {"           WELLS", {4, 6}}, {"          DRAINS", {7}}, {"   RIVER LEAKAGE", {9}}, {" HEAD DEP BOUNDS", {8}}};
  const std::string lst = compact->listing();
  for (std::size_t r = 0; r < a.size(); ++r) {
    SCOPED_TRACE(a[r].text);
    EXPECT_EQ(b[r].text, a[r].text);
    EXPECT_EQ(a[r].type, 0);
    EXPECT_EQ(a[r].nlay, 2);
    EXPECT_EQ(b[r].nlay, -2);
    ASSERT_TRUE(compact_type.count(a[r].text));
    EXPECT_EQ(b[r].type, compact_type.at(a[r].text));
    EXPECT_FLOAT_EQ(b[r].delt, 10.0f);
    for (int k = 1; k <= 2; ++k)
      for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 5; ++j) {
          const double x = a[r].cell(j, i, k), y = b[r].cell(j, i, k);
          EXPECT_TRUE(std::abs(x - y) <= 1e-6 + 1e-6 * std::abs(x))
              << "cell " << j << "," << i << "," << k << ": full " << x << ", compact " << y;
        }
    if (b[r].type != 5) continue;
    // Every entry with its auxiliary value; the sum is the budget row.
    ASSERT_EQ(b[r].auxnames.size(), 1u);
    EXPECT_EQ(b[r].auxnames[0], "IFACE           ");
    const std::vector<float>& want = aux.at(a[r].text);
    ASSERT_EQ(b[r].entries.size(), want.size());
    for (std::size_t e = 0; e < want.size(); ++e) {
      ASSERT_EQ(b[r].entries[e].aux.size(), 1u);
      EXPECT_EQ(b[r].entries[e].aux[0], want[e]);
    }
    double in = 0, out = 0;
    for (const auto& e : b[r].entries) (e.q >= 0 ? in : out) += std::abs(e.q);
    const double row_in = test::budget_rate(lst, rtrim_copy(a[r].text), false);
    const double row_out = test::budget_rate(lst, rtrim_copy(a[r].text), true);
    EXPECT_TRUE(std::abs(in - row_in) <= 1e-4 + 1e-5 * in) << in << " vs " << row_in;
    EXPECT_TRUE(std::abs(out - row_out) <= 1e-4 + 1e-5 * out) << out << " vs " << row_out;
  }
}

TEST(FlowPhysics, ValleyExampleRunsAndBalances) {
  test::TempDir dir;
  const auto src = std::filesystem::path(PELAGOR_SOURCE_DIR) / "examples" / "valley";
  for (const auto& e : std::filesystem::directory_iterator(src))
    std::filesystem::copy_file(e.path(), dir.path() / e.path().filename());
  const auto r = test::run_pelagor(dir.path(), {"valley.nam"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\n Normal termination of simulation\n"), std::string::npos) << r.out;
  const auto d = discrepancies(dir.read("valley.lst"));
  ASSERT_FALSE(d.empty());
  for (double p : d) EXPECT_LE(std::abs(p), 0.01);
  // Steady heads fall from west to east in every row.
  const auto h = test::read_array_records(dir.file("valley.hds"));
  ASSERT_FALSE(h.empty());
  const auto& top = h.front();
  for (int i = 0; i < top.nrow; ++i)
    for (int j = 1; j < top.ncol; ++j)
      EXPECT_LT(top.values[i * top.ncol + j], top.values[i * top.ncol + j - 1]);
}

}  // namespace
}  // namespace pel
