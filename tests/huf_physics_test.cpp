// Whole runs of hydrogeologic-unit flow: one unit per layer gives the heads
// and budgets of the same layers under LPF (confined, and convertible in a
// transient period); the transmissivity of a layer is the sum over the units
// of K times the unit's thickness in the layer, with depth decay the
// closed-form mean of 10^(-lambda depth); variable-direction anisotropy at 0
// degrees is the five-point scheme, at 90 degrees the axes swap, and a
// uniform head has no flow; the storage record is the volume change of the
// heads; and the face flows of every cell add up to its storage or
// constant-head flow.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/model.h"
#include "support/run.h"
#include "util/stop.h"

namespace pel {
namespace {

using test::BudgetRecord;
using test::close;
using test::constant_array;
using test::expect_same_budgets;
using test::expect_same_heads;
using test::lpf_file;
using test::LpfLayer;
using test::TestModel;

struct Unit {
  std::string name;
  double top, thk;
};

// A HUF2 file: budget unit 40, dry head -888, the units, the flag lines
// and `np` parameter definitions as given.
// `wetting`: the wetting flags, the wetting line and thresholds (no layer
// wettable when empty).
// `outputs`: the units of the heads and flows in the hydrogeologic units.
std::string huf_file(const std::string& lthuf, const std::vector<Unit>& units, const std::string& flags, int np,
                     const std::string& params, const std::string& wetting = "", const std::string& outputs = "0 0") {
  std::string laywt;
  for (std::size_t n = 0; n < lthuf.size(); n += 2) laywt += n ? " 0" : "0";
  std::string s = "40 -888.0 " + std::to_string(units.size()) + " " + std::to_string(np) + " " + outputs + "\n" +
                  lthuf + "\n" +
                  (wetting.empty() ? laywt + "\n" : wetting);
  for (const Unit& u : units) s += u.name + "\n" + constant_array(u.top) + constant_array(u.thk);
  return s + flags + params;
}
// A parameter of one cluster over unit (or layer) `where`.
std::string param(const std::string& name, const std::string& type, double value, const std::string& where) {
  return name + " " + type + " " + std::to_string(value) + " 1\n" + where + " NONE ALL\n";
}

const BudgetRecord* find_record(const std::vector<BudgetRecord>& recs, const std::string& text, int kstp = 0) {
  const BudgetRecord* found = nullptr;
  for (const BudgetRecord& r : recs)
    if (r.text == text && (kstp == 0 || r.kstp == kstp)) found = &r;
  return found;
}

std::string save_every_step(int nstp) {
  std::string oc = "HEAD SAVE UNIT 30\n";
  for (int s = 1; s <= nstp; ++s)
    oc += "PERIOD 1 STEP " + std::to_string(s) + "\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n";
  return oc;
}

// ---- one unit per layer equals LPF ---------------------------------------------------------

// Two layers (0..-10, -10..-20) of 3 rows and 4 columns; the first and last
// columns of the upper layer are held.
void two_layer_grid(TestModel& m, double hleft, double hright, double hstart) {
  m.grid = {2, 3, 4, 10.0, 10.0, 0.0, {-10.0, -20.0}};
  m.ibound.assign(24, 1);
  m.strt.assign(24, hstart);
  for (int i = 1; i <= 3; ++i) {
    m.ibound[m.at(1, i, 1)] = m.ibound[m.at(4, i, 1)] = -1;
    m.strt[m.at(1, i, 1)] = hleft - 0.5 * (i - 1);
    m.strt[m.at(4, i, 1)] = hright + 0.5 * (i - 1);
  }
}

TEST(HufPhysics, OneUnitPerLayerMatchesLpf) {
  struct Case {
    const char* name;
    bool convertible;
    double hleft, hright, hstart;
  };
  for (const Case& c : {Case{"Confined", false, 10.0, 5.0, 7.0}, Case{"ConvertibleTransient", true, -6.0, -3.0, -2.0}}) {
    SCOPED_TRACE(c.name);
    const bool tr = c.convertible;
    auto setup = [&](TestModel& m) {
      two_layer_grid(m, c.hleft, c.hright, c.hstart);
      if (tr) {
        m.periods = {{10.0, 3, 1.5, false}};
        m.oc = save_every_step(3);
      }
    };
    TestModel l;
    setup(l);
    l.flow_type = "LPF";
    const LpfLayer top{tr ? 1 : 0, 0, 0.5, 0, 0}, bottom{0, 0, 0.5, 0, 0};
    const std::string sto1 = tr ? constant_array(1e-4) + constant_array(0.2) : "";
    const std::string sto2 = tr ? constant_array(1e-4) : "";
    l.bcf = lpf_file("", {top, bottom},
                     constant_array(5.0) + constant_array(0.5) + sto1 + constant_array(2.0) + constant_array(0.1) + sto2);
    TestModel hu;
    setup(hu);
    hu.flow_type = "HUF2";
    std::string params = param("K1", "HK", 5.0, "U1") + param("K2", "HK", 2.0, "U2") + param("V1", "VK", 0.5, "U1") +
                         param("V2", "VK", 0.1, "U2");
    int np = 4;
    if (tr) {
      params += "S1 SS 1e-4 2\nU1 NONE ALL\nU2 NONE ALL\n" + param("Y1", "SY", 0.2, "U1");
      np += 2;
    }
    hu.bcf = huf_file(tr ? "1 0" : "0 0", {{"U1", 0.0, 10.0}, {"U2", -10.0, 10.0}}, "ALL 0.5 0\n", np, params);
    const auto rl = l.run();
    ASSERT_EQ(rl.status, 0) << l.listing();
    const auto rh = hu.run();
    ASSERT_EQ(rh.status, 0) << rh.err << hu.listing();
    expect_same_heads(l.heads(), hu.heads(), 1e-4);
    expect_same_budgets(l.budgets(), hu.budgets(), 1e-3, 1e-4);
    for (const char* term : {"STORAGE", "CONSTANT HEAD"})
      for (const bool out : {false, true})
        EXPECT_TRUE(close(test::budget_rate(l.listing(), term, out), test::budget_rate(hu.listing(), term, out), 1e-3,
                          1e-4))
            << term;
    if (tr) {
      // The upper layer is unsaturated in part: its last heads lie inside it.
      const auto h = hu.heads();
      ASSERT_EQ(h.size(), 6u);
      EXPECT_EQ(h[4].ilay, 1);
      EXPECT_LT(h[4].values[hu.at(2, 2)], 0.0f);
    }
  }
}

// A water-table strip of three cells (bottom 0, top 10): the east cell
// dries under a well in the first period and, with a threshold below the
// head the second period brings, is wetted again; heads and conversions are
// those of LPF.
TEST(HufPhysics, DryingAndRewettingFollowLpf) {
  for (const double threshold : {1.0, 6.0}) {
    SCOPED_TRACE(threshold);
    auto setup = [&](TestModel& m) {
      m.grid = {1, 1, 3, 10.0, 10.0, 10.0, {0.0}};
      m.periods = {{1.0, 1, 1.0, true}, {1.0, 1, 1.0, true}};
      m.ibound = {1, 1, 1};
      m.strt = {2.0, 1.5, 1.5};
      m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUDGET\nPERIOD 2 STEP 1\nSAVE HEAD\nPRINT BUDGET\n";
      m.packages.push_back({"WEL", "1 0\n1\n1 1 3 -12.0\n0\n"});
      m.packages.push_back({"CHD", "1\n1\n1 1 1 2.0 2.0\n1\n1 1 1 5.0 5.0\n"});
    };
    TestModel l, hu;
    setup(l);
    l.flow_type = "LPF";
    l.bcf = lpf_file("", {LpfLayer{1, 0, 1.0, 0, 1}}, constant_array(5.0) + constant_array(5.0) + constant_array(threshold));
    setup(hu);
    hu.flow_type = "HUF2";
    hu.bcf = huf_file("1", {{"U1", 10.0, 10.0}}, "ALL 1.0 1\n", 1, param("K1", "HK", 5.0, "U1"),
                      "1\n1.0 1 0\n" + constant_array(threshold));
    ASSERT_EQ(l.run().status, 0) << l.listing();
    const auto r = hu.run();
    ASSERT_EQ(r.status, 0) << r.err << hu.listing();
    expect_same_heads(l.heads(), hu.heads(), 1e-4);
    const std::string lst = hu.listing();
    EXPECT_TRUE(test::contains(lst, "DRY(  1,  3)")) << lst;
    EXPECT_EQ(test::contains(lst, "WET(  1,  3)"), threshold < 5.0) << lst;
    EXPECT_EQ(hu.heads()[1].values[2] == -888.0f, threshold >= 5.0);
  }
}

// ---- transmissivity of a layer from its units ---------------------------------------------------

// A strip of three columns per layer, held at 10 on the left and 0 on the
// right in every layer: the middle head is 5 in every layer, no water moves
// between the layers, and the flow through the right face of the first
// column of layer k is 5 T_k (square cells).
TEST(HufPhysics, LayerTransmissivityIsTheSumOfTheUnitPieces) {
  const double lambda = 0.05;
  const double kdep_mean = (1.0 - std::pow(10.0, -lambda * 10.0)) / (lambda * std::log(10.0) * 10.0);
  struct Case {
    const char* name;
    std::vector<double> bottoms;
    std::vector<Unit> units;
    std::string params;
    int np;
    std::vector<std::pair<std::string, std::string>> packages;
    std::vector<double> T;  // expected per layer
  };
  const std::vector<Case> cases = {
      {"OneUnitSplitAcrossTwoLayers", {-4.0, -20.0}, {{"U1", 0.0, 20.0}}, param("K1", "HK", 3.0, "U1"), 1, {},
       {3.0 * 4.0, 3.0 * 16.0}},
      {"TwoUnitsInOneLayerSum",
       {-10.0},
       {{"U1", 0.0, 3.0}, {"U2", -3.0, 7.0}},
       param("K1", "HK", 2.0, "U1") + param("K2", "HK", 5.0, "U2"),
       2,
       {},
       {2.0 * 3.0 + 5.0 * 7.0}},
      {"UnitClippedToTheLayerTopAndBottom", {-10.0}, {{"U1", 50.0, 100.0}}, param("K1", "HK", 2.0, "U1"), 1, {},
       {20.0}},
      {"DepthDecayZeroIsNoDecay",
       {-10.0},
       {{"U1", 0.0, 10.0}},
       param("K1", "HK", 2.0, "U1"),
       1,
       {{"KDEP", "1 0\n" + param("D1", "KDEP", 0.0, "U1")}},
       {20.0}},
      {"DepthDecayMean",
       {-10.0},
       {{"U1", 0.0, 10.0}},
       param("K1", "HK", 2.0, "U1"),
       1,
       {{"KDEP", "1 0\n" + param("D1", "KDEP", lambda, "U1")}},
       {20.0 * kdep_mean}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestModel m;
    const int nlay = static_cast<int>(c.bottoms.size());
    m.grid = {nlay, 1, 3, 10.0, 10.0, 0.0, c.bottoms};
    m.ibound.assign(static_cast<std::size_t>(3 * nlay), 1);
    m.strt.assign(static_cast<std::size_t>(3 * nlay), 5.0);
    for (int k = 1; k <= nlay; ++k) {
      m.ibound[m.at(1, 1, k)] = m.ibound[m.at(3, 1, k)] = -1;
      m.strt[m.at(1, 1, k)] = 10.0;
      m.strt[m.at(3, 1, k)] = 0.0;
    }
    m.flow_type = "HUF2";
    m.bcf = huf_file(nlay == 1 ? "0" : "0 0", c.units, "ALL 1.0 1\n", c.np, c.params);
    m.packages = c.packages;
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const auto b = m.budgets();
    const BudgetRecord* right = find_record(b, "FLOW RIGHT FACE ");
    ASSERT_NE(right, nullptr);
    for (int k = 1; k <= nlay; ++k) {
      EXPECT_NEAR(m.heads()[static_cast<std::size_t>(k - 1)].values[m.at(2, 1)], 5.0, 1e-4) << "layer " << k;
      EXPECT_TRUE(close(right->cell(1, 1, k), 5.0 * c.T[static_cast<std::size_t>(k - 1)], 1e-4, 1e-5))
          << "layer " << k << ": " << right->cell(1, 1, k) << " vs " << 5.0 * c.T[static_cast<std::size_t>(k - 1)];
    }
  }
}

// ---- variable-direction anisotropy ----------------------------------------------------------

// One layer of 4 rows and 5 columns, the first and last columns held at
// heads that change along the rows; HK 2, anisotropy `hani`.
void lvda_grid(TestModel& m, double hk, double hani, const std::string& lvda_angle, bool uniform = false) {
  m.grid = {1, 4, 5, 10.0, 10.0, 0.0, {-10.0}};
  m.ibound.assign(20, 1);
  m.strt.assign(20, 5.0);
  for (int i = 1; i <= 4; ++i) {
    m.ibound[m.at(1, i)] = m.ibound[m.at(5, i)] = -1;
    if (!uniform) {
      m.strt[m.at(1, i)] = 10.0 - i;
      m.strt[m.at(5, i)] = 0.5 * i;
    }
  }
  m.flow_type = "HUF2";
  m.bcf = huf_file("0", {{"U1", 0.0, 10.0}}, "ALL " + std::to_string(hani) + " 1\n", 1, param("K1", "HK", hk, "U1"));
  if (!lvda_angle.empty()) m.packages = {{"LVDA", "1\n" + param("A1", "LVDA", std::stod(lvda_angle), "1")}};
}

TEST(HufPhysics, LvdaAtZeroDegreesIsTheFivePointScheme) {
  TestModel plain, lvda;
  lvda_grid(plain, 2.0, 0.5, "");
  lvda_grid(lvda, 2.0, 0.5, "0");
  ASSERT_EQ(plain.run().status, 0) << plain.listing();
  const auto r = lvda.run();
  ASSERT_EQ(r.status, 0) << r.err << lvda.listing();
  expect_same_heads(plain.heads(), lvda.heads(), 1e-5);
  expect_same_budgets(plain.budgets(), lvda.budgets(), 1e-4, 1e-5);
}

TEST(HufPhysics, LvdaAtNinetyDegreesSwapsTheAxes) {
  // TA along columns and TB = TA / 2 along rows: the five-point model with
  // HK 1 along rows and anisotropy 2.
  TestModel swapped, lvda;
  lvda_grid(swapped, 1.0, 2.0, "");
  lvda_grid(lvda, 2.0, 0.5, "90");
  ASSERT_EQ(swapped.run().status, 0) << swapped.listing();
  const auto r = lvda.run();
  ASSERT_EQ(r.status, 0) << r.err << lvda.listing();
  expect_same_heads(swapped.heads(), lvda.heads(), 1e-4);
  expect_same_budgets(swapped.budgets(), lvda.budgets(), 1e-3, 1e-4);
}

TEST(HufPhysics, LvdaUniformHeadHasNoFlow) {
  TestModel m;
  lvda_grid(m, 2.0, 0.3, "30", true);
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  // Zero within the single-precision rounding of the stencil terms (the
  // couplings are about 20, the heads 5).
  for (const BudgetRecord& rec : m.budgets())
    for (const float v : rec.values) EXPECT_NEAR(v, 0.0, 1e-4) << rec.text;
}

// ---- storage and continuity ---------------------------------------------------------------

// One row of three cells, the first held; one transient step of length 2.
// Confined: the rate of a cell is SS b A (h0 - h1) / dt; convertible with the
// heads below the top: SY A (h0 - h1) / dt.
TEST(HufPhysics, StorageRecordIsTheVolumeChangeOfTheHeads) {
  // With every layer confined, an SYTP parameter is the storage
  // coefficient of the uppermost active cell, whatever the units' SS.
  struct Case {
    const char* name;
    bool convertible;
    double coef;  // volume per area and head change
    bool sytp = false;
  };
  for (const Case& c : {Case{"Confined", false, 1e-3 * 20.0}, Case{"Convertible", true, 0.1},
                        Case{"SytpOfTheTopCell", false, 0.05, true}}) {
    SCOPED_TRACE(c.name);
    TestModel m;
    m.grid = {1, 1, 3, 10.0, 10.0, 0.0, {-20.0}};
    m.ibound = {-1, 1, 1};
    m.strt = {-10.0, -5.0, -5.0};
    m.periods = {{2.0, 1, 1.0, false}};
    m.flow_type = "HUF2";
    m.bcf = huf_file(c.convertible ? "1" : "0", {{"U1", 0.0, 20.0}}, "ALL 1.0 1\n", 3,
                     param("K1", "HK", 1.0, "U1") + param("S1", "SS", 1e-3, "U1") +
                         (c.sytp ? param("T1", "SYTP", 0.05, "1") : param("Y1", "SY", 0.1, "U1")));
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const auto h = m.heads().back().values;
    const auto recs = m.budgets();
    const BudgetRecord* sto = find_record(recs, "         STORAGE");
    ASSERT_NE(sto, nullptr);
    double total = 0.0;
    for (int j = 2; j <= 3; ++j) {
      const double expect = c.coef * 100.0 * (-5.0 - h[m.at(j, 1)]) / 2.0;
      EXPECT_GT(expect, 0.0);
      EXPECT_TRUE(close(sto->cell(j, 1, 1), expect, 1e-6, 1e-4)) << j << ": " << sto->cell(j, 1, 1) << " vs " << expect;
      total += expect;
    }
    EXPECT_EQ(sto->cell(1, 1, 1), 0.0);  // held cells have no storage
    EXPECT_TRUE(close(test::budget_rate(m.listing(), "STORAGE", false), total, 1e-5, 1e-4));
  }
}

// The net outflow of every cell through its six faces (the three face
// records) is its storage release (active cells) or its constant-head flow
// (held cells); with and without the anisotropy angle.
TEST(HufPhysics, FaceFlowsSumToTheStorageAndConstantHeadFlows) {
  struct Case {
    const char* name;
    bool lvda;
  };
  for (const Case& c : {Case{"TwoLayersConvertible", false}, Case{"LvdaAt45Degrees", true}}) {
    SCOPED_TRACE(c.name);
    TestModel m;
    if (c.lvda) {
      lvda_grid(m, 2.0, 0.25, "45");
    } else {
      two_layer_grid(m, -6.0, -3.0, -2.0);
      m.periods = {{10.0, 2, 1.0, false}};
      m.oc = save_every_step(2);
      m.flow_type = "HUF2";
      m.bcf = huf_file("1 0", {{"U1", 0.0, 10.0}, {"U2", -10.0, 10.0}}, "ALL 0.5 1\n", 4,
                       param("K1", "HK", 5.0, "U1") + param("K2", "HK", 2.0, "U2") +
                           "S1 SS 1e-4 2\nU1 NONE ALL\nU2 NONE ALL\n" + param("Y1", "SY", 0.2, "U1"));
    }
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const auto recs = m.budgets();
    const int last = recs.back().kstp;
    const BudgetRecord* right = find_record(recs, "FLOW RIGHT FACE ", last);
    const BudgetRecord* front = find_record(recs, "FLOW FRONT FACE ", last);
    const BudgetRecord* lower = find_record(recs, "FLOW LOWER FACE ", last);
    const BudgetRecord* sto = find_record(recs, "         STORAGE", last);
    const BudgetRecord* ch = find_record(recs, "   CONSTANT HEAD", last);
    ASSERT_TRUE(right && front && ch);
    const int nlay = m.grid.nlay, nrow = m.grid.nrow, ncol = m.grid.ncol;
    double scale = 0.0;
    for (const float v : right->values) scale = std::max(scale, static_cast<double>(std::abs(v)));
    double front_sum = 0.0;
    for (const float v : front->values) front_sum += std::abs(v);
    if (c.lvda) {
      EXPECT_GT(front_sum, 1e-3 * scale);  // the angle turns the flow across the rows
    }
    for (int k = 1; k <= nlay; ++k)
      for (int i = 1; i <= nrow; ++i)
        for (int j = 1; j <= ncol; ++j) {
          double out = right->cell(j, i, k) - (j > 1 ? right->cell(j - 1, i, k) : 0.0) + front->cell(j, i, k) -
                       (i > 1 ? front->cell(j, i - 1, k) : 0.0);
          if (lower) out += lower->cell(j, i, k) - (k > 1 ? lower->cell(j, i, k - 1) : 0.0);
          const bool held = m.ibound[m.at(j, i, k)] < 0;
          const double expect = held ? ch->cell(j, i, k) : (sto ? sto->cell(j, i, k) : 0.0);
          EXPECT_NEAR(out, expect, 1e-4 * scale) << "cell " << j << "," << i << "," << k;
        }
  }
}


// ---- heads and flows in hydrogeologic units -----------------------------------------------

constexpr int kUnitHeads = 50, kUnitFlows = 51;
constexpr float kNoFlow = -999.0f;  // HNOFLO of the model builder

// The model writes the unit heads on m.uhd (unit 50) and the unit flows on
// m.ucb (unit 51).
void with_unit_output(TestModel& m) {
  m.nam_extra += "DATA(BINARY) " + std::to_string(kUnitHeads) + " m.uhd REPLACE\nDATA(BINARY) " +
                 std::to_string(kUnitFlows) + " m.ucb REPLACE\n";
}
const std::string kUnitOutputs = std::to_string(kUnitHeads) + " " + std::to_string(kUnitFlows);

// HK and VK parameters of one value each for the units.
std::string hk_vk(const std::vector<Unit>& units, const std::vector<double>& hk, const std::vector<double>& vk,
                  int& np) {
  std::string s;
  np = 0;
  for (std::size_t n = 0; n < units.size(); ++n) {
    s += param("K" + std::to_string(n + 1), "HK", hk[n], units[n].name);
    ++np;
    if (vk[n] > 0.0) {
      s += param("V" + std::to_string(n + 1), "VK", vk[n], units[n].name);
      ++np;
    }
  }
  return s;
}

// One column of two held cells: the unit heads come from the layer heads
// and the vertical flux q = (h1 - h2) / (sum of the resistances length / KV
// between the two nodes), linear in each unit with the slope q / KV.
// Expected values in the units' order, from q.
TEST(HufPhysics, UnitHeadsFollowTheVerticalFluxThroughTheColumn) {
  struct Case {
    const char* name;
    std::string lthuf;
    std::vector<double> bottoms, heads;
    std::vector<Unit> units;
    std::vector<double> vk;  // 0: no VK parameter (KV 0)
    double q;
    std::function<std::vector<double>(double q)> expect;
  };
  const std::vector<Case> cases = {
      // Layers 20..10..0, heads 10 and 0.  U1 lies above the node of the top
      // layer and U3 below the node of the bottom one: no head.  U2a lies in
      // the interval between the nodes, U2b reaches the bottom layer; E has
      // no thickness.
      {"SplitUnits", "0 0", {10.0, 0.0}, {10.0, 0.0},
       {{"U1", 20.0, 4.0}, {"U2a", 16.0, 8.0}, {"E", 12.0, 0.0}, {"U2b", 8.0, 4.0}, {"U3", 4.0, 4.0}},
       {1.0, 0.5, 1.0, 0.1, 1.0},
       10.0 / (7.0 / 0.5 + 3.0 / 0.1),  // U2a from the node at 15 to 8, U2b from 8 to the node at 5
       [](double q) {
         // U2a: 3 below the node at 15 with KV 0.5; U2b: 1 above the node at 5 with KV 0.1
         return std::vector<double>{kNoFlow, 10.0 - 3.0 * q / 0.5, kNoFlow, 0.0 + 1.0 * q / 0.1, kNoFlow};
       }},
      // A confined layer 10..0 at head 5 over a convertible one 0..-20 at
      // head -15.  U2 has no vertical conductivity: no head, and it hands
      // nothing down, so U3 below it starts from the head of layer 1
      // (node 5, mid-point -7) instead of an unset value.
      {"NoVerticalConductivity", "0 1", {0.0, -20.0}, {5.0, -15.0},
       {{"U1", 10.0, 10.0}, {"U2", -1.0, 4.0}, {"U3", -5.0, 4.0}, {"U4", -9.0, 11.0}},
       {1.0, 0.0, 1.0, 1.0},
       20.0 / (5.0 / 1.0),  // U1 from the node at 5 to the bottom 0 of layer 1 (layer 2 unsaturated there)
       [](double q) {
         // U4: mid-point -14.5 in layer 2 (node -10), KV 1
         return std::vector<double>{5.0, kNoFlow, 5.0 - 12.0 * q, -15.0 - 4.5 * q};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestModel m;
    const double top = c.units.front().top;
    m.grid = {2, 1, 1, 10.0, 10.0, top, c.bottoms};
    m.ibound = {-1, -1};
    m.strt = c.heads;
    m.flow_type = "HUF2";
    int np = 0;
    const std::string params = hk_vk(c.units, std::vector<double>(c.units.size(), 1.0), c.vk, np);
    m.bcf = huf_file(c.lthuf, c.units, "ALL 1.0 0\n", np, params, "", kUnitOutputs);
    with_unit_output(m);
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const auto heads = test::read_array_records(m.dir.file("m.uhd"));
    const std::vector<double> expect = c.expect(c.q);
    ASSERT_EQ(heads.size(), c.units.size());
    for (std::size_t n = 0; n < heads.size(); ++n) {
      EXPECT_EQ(heads[n].text, "     HEAD IN HGU");
      EXPECT_EQ(heads[n].ilay, static_cast<int>(n + 1));
      ASSERT_EQ(heads[n].values.size(), 1u);
      const float v = heads[n].values[0];
      EXPECT_TRUE(std::isfinite(v)) << c.units[n].name;
      EXPECT_TRUE(close(v, expect[n], 1e-5, 1e-5)) << c.units[n].name << ": " << v << " vs " << expect[n];
    }
  }
}

// Units that coincide with the layers: every unit's head is its layer's
// head, and every unit record is its layer's record.  Three units over two
// layers (the middle one split): summed over the units, the flows of a
// column are the flows of its layers.  With compact budget records the
// three face records are compact and no specified-head record is written.
TEST(HufPhysics, UnitFlowsAddUpToTheLayerFlows) {
  struct Case {
    const char* name;
    std::vector<Unit> units;
    std::vector<double> hk;
    bool per_layer;
    bool compact = false;
  };
  const std::vector<Case> cases = {
      {"OneUnitPerLayer", {{"U1", 0.0, 10.0}, {"U2", -10.0, 10.0}}, {5.0, 2.0}, true},
      {"MiddleUnitSplit", {{"U1", 0.0, 5.0}, {"U2", -5.0, 10.0}, {"U3", -15.0, 5.0}}, {5.0, 1.0, 3.0}, false},
      {"MiddleUnitSplitCompact", {{"U1", 0.0, 5.0}, {"U2", -5.0, 10.0}, {"U3", -15.0, 5.0}}, {5.0, 1.0, 3.0}, false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestModel m;
    two_layer_grid(m, 10.0, 5.0, 7.0);
    if (c.compact) m.oc = "HEAD SAVE UNIT 30\nCOMPACT BUDGET\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n";
    m.flow_type = "HUF2";
    int np = 0;
    const std::string params = hk_vk(c.units, c.hk, std::vector<double>(c.units.size(), 0.2), np);
    m.bcf = huf_file("0 0", c.units, "ALL 0.5 0\n", np, params, "", kUnitOutputs);
    with_unit_output(m);
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const int nu = static_cast<int>(c.units.size());
    const auto layer_heads = m.heads();
    const auto unit_heads = test::read_array_records(m.dir.file("m.uhd"));
    ASSERT_EQ(unit_heads.size(), c.units.size());
    const auto layers = m.budgets();
    const auto units = test::read_budget_records(m.dir.file("m.ucb"));
    ASSERT_EQ(units.size(), c.compact ? 3u : 4u);
    for (const BudgetRecord& u : units) {
      EXPECT_EQ(std::abs(u.nlay), nu) << u.text;
      EXPECT_EQ(u.type, c.compact ? 1 : 0) << u.text;
    }
    double scale = 0.0;
    for (const float v : find_record(layers, "FLOW RIGHT FACE ")->values)
      scale = std::max(scale, static_cast<double>(std::abs(v)));
    ASSERT_GT(scale, 0.0);
    for (const char* text : {"   CONSTANT HEAD", "FLOW RIGHT FACE ", "FLOW FRONT FACE ", "FLOW LOWER FACE "}) {
      const BudgetRecord* l = find_record(layers, text);
      const BudgetRecord* u = find_record(units, text);
      if (c.compact && std::string(text) == "   CONSTANT HEAD") {
        EXPECT_EQ(u, nullptr);
        continue;
      }
      ASSERT_TRUE(l && u) << text;
      for (int i = 1; i <= m.grid.nrow; ++i)
        for (int j = 1; j <= m.grid.ncol; ++j) {
          double by_units = 0.0, by_layers = 0.0;
          for (int n = 1; n <= nu; ++n) by_units += u->cell(j, i, n);
          for (int k = 1; k <= m.grid.nlay; ++k) by_layers += l->cell(j, i, k);
          EXPECT_NEAR(by_units, by_layers, 1e-5 * scale) << text << " column " << j << " row " << i;
          if (c.per_layer) {
            for (int k = 1; k <= m.grid.nlay; ++k) {
              EXPECT_NEAR(u->cell(j, i, k), l->cell(j, i, k), 1e-5 * scale) << text << " " << j << "," << i << "," << k;
            }
          }
        }
    }
    if (c.per_layer) {
      ASSERT_EQ(layer_heads.size(), 2u);
      for (int n = 1; n <= nu; ++n)
        for (int i = 1; i <= m.grid.nrow; ++i)
          for (int j = 1; j <= m.grid.ncol; ++j)
            EXPECT_NEAR(unit_heads[static_cast<std::size_t>(n - 1)].values[m.at(j, i)],
                        layer_heads[static_cast<std::size_t>(n - 1)].values[m.at(j, i)], 1e-4)
                << n << ": " << j << "," << i;
    }
    const std::string lst = m.listing();
    EXPECT_TRUE(test::has_line(lst, "  IN HYDROGEOLOGIC UNIT  1 WITH NAME U1        ")) << lst;
    EXPECT_TRUE(test::has_line(lst, " HEAD IN HYDROGEOLOGIC UNITS WILL BE SAVED ON UNIT   50 AT END OF TIME STEP  1, "
                                    "STRESS PERIOD  1"))
        << lst;
  }
}

// Under a head save format of output control the unit heads are saved as
// text on a text unit, each array with its label line and the unit number in
// the layer field.
TEST(HufPhysics, UnitHeadsTakeTheHeadSaveFormat) {
  TestModel m;
  two_layer_grid(m, 10.0, 5.0, 7.0);
  m.oc = "HEAD SAVE FORMAT (4F10.3)\nPERIOD 1 STEP 1\nPRINT BUDGET\n";
  m.flow_type = "HUF2";
  const std::vector<Unit> units = {{"U1", 0.0, 10.0}, {"U2", -10.0, 10.0}};
  int np = 0;
  const std::string params = hk_vk(units, {5.0, 2.0}, {0.5, 0.1}, np);
  m.bcf = huf_file("0 0", units, "ALL 0.5 0\n", np, params, "", "50 0");
  m.nam_extra = "DATA 50 m.uhd REPLACE\n";
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const std::string text = m.dir.read("m.uhd");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 8u) << text;  // per unit a label line and 3 rows of 4 values
  EXPECT_TRUE(test::contains(lines[0], "     HEAD IN HGU     4     3     1 (4F10.3)")) << lines[0];
  EXPECT_TRUE(test::contains(lines[4], "     HEAD IN HGU     4     3     2 (4F10.3)")) << lines[4];
  EXPECT_EQ(lines[1].substr(0, 10), "    10.000") << lines[1];  // the held cell at column 1, row 1
}

// One layer: no unit reaches an interval between cell centres, so every
// unit head is HNOFLO, and no lower-face record is written.  Without a
// budget save in output control no unit flow record is written, while the
// unit heads are.
TEST(HufPhysics, UnitOutputOfOneLayerAndOfStepsWithoutBudgetSave) {
  struct Case {
    const char* name;
    bool save_budget;
    std::vector<std::string> texts;
  };
  for (const Case& c : {Case{"OneLayer", true, {"   CONSTANT HEAD", "FLOW RIGHT FACE ", "FLOW FRONT FACE "}},
                        Case{"NoBudgetSave", false, {}}}) {
    SCOPED_TRACE(c.name);
    TestModel m;
    m.grid = {1, 1, 3, 10.0, 10.0, 0.0, {-10.0}};
    m.ibound = {-1, 1, -1};
    m.strt = {5.0, 4.0, 3.0};
    if (!c.save_budget) m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUDGET\n";
    m.flow_type = "HUF2";
    const std::vector<Unit> units = {{"U1", 0.0, 4.0}, {"U2", -4.0, 6.0}};
    int np = 0;
    const std::string params = hk_vk(units, {5.0, 2.0}, {0.5, 0.1}, np);
    m.bcf = huf_file("0", units, "ALL 1.0 0\n", np, params, "", kUnitOutputs);
    with_unit_output(m);
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const auto heads = test::read_array_records(m.dir.file("m.uhd"));
    ASSERT_EQ(heads.size(), 2u);
    for (const auto& h : heads)
      for (const float v : h.values) EXPECT_EQ(v, kNoFlow);
    const auto flows = test::read_budget_records(m.dir.file("m.ucb"));
    ASSERT_EQ(flows.size(), c.texts.size());
    for (std::size_t n = 0; n < flows.size(); ++n) EXPECT_EQ(flows[n].text, c.texts[n]);
    if (c.save_budget) {
      // The right-face flows of the two units add up to the layer's.
      const auto layer_records = m.budgets();
      const BudgetRecord* l = find_record(layer_records, "FLOW RIGHT FACE ");
      ASSERT_NE(l, nullptr);
      for (int j = 1; j <= 2; ++j) {
        EXPECT_GT(std::abs(l->cell(j, 1, 1)), 1e-3);
        EXPECT_NEAR(flows[1].cell(j, 1, 1) + flows[1].cell(j, 1, 2), l->cell(j, 1, 1), 1e-5);
      }
    }
  }
}

// A step that does not converge writes the failure line and no unit heads
// or flows; the run then stops on the convergence failure.
TEST(HufPhysics, StepThatDidNotConvergeWritesOnlyTheFailureLine) {
  TestModel m;
  two_layer_grid(m, 10.0, 5.0, 7.0);
  m.pcg = "# one inner iteration, one outer\n1 1 1\n1.0E-12 1.0E-12 1.0 2 1 1 1.0\n";
  m.flow_type = "HUF2";
  const std::vector<Unit> units = {{"U1", 0.0, 10.0}, {"U2", -10.0, 10.0}};
  int np = 0;
  const std::string params = hk_vk(units, {5.0, 2.0}, {0.5, 0.1}, np);
  m.bcf = huf_file("0 0", units, "ALL 0.5 0\n", np, params, "", kUnitOutputs);
  with_unit_output(m);
  const auto r = m.run();
  EXPECT_EQ(r.status, kExitNoConvergence) << r.err;
  const std::string lst = m.listing();
  EXPECT_TRUE(test::has_line(lst, "           ****FAILED TO CONVERGE IN TIME STEP  1 OF STRESS PERIOD  1****")) << lst;
  EXPECT_FALSE(test::contains(lst, "IN HYDROGEOLOGIC UNIT  1 WITH NAME")) << lst;
  EXPECT_TRUE(test::read_array_records(m.dir.file("m.uhd")).empty());
  EXPECT_TRUE(test::read_budget_records(m.dir.file("m.ucb")).empty());
}


// ---- the cells' own vertical conductivity in the packages that read it ----------------------

// The layers of one aquifer under LPF and under HUF2: two layers (100..50
// convertible, 50..0 confined) of one row of three 10 x 10 columns, HK 1 in
// the upper layer and 1e-4 in the lower one (which carries next to no
// flow), the first column of the upper layer held at 60.  Under HUF2 the
// upper layer holds the units `upper` (vertical conductivities `vks`), the
// lower one unit of VK 0.2; under LPF the upper layer's VKA is the harmonic
// mean `kv` of the units over the layer.  `transient`: specific storage
// 1e-5 everywhere and specific yield 0.1.
// `htol`: how close the heads of the two runs come.  Where units split the
// upper layer the two packages' conductances between the layers differ
// (HUF2 sums the resistances of the pieces between the cell centres, LPF
// takes half of each layer at its mean), and so do the lower layer's heads,
// by a few thousandths.
struct LayeredAquifer {
  std::vector<Unit> upper;
  std::vector<double> vks;
  double kv;
  double htol;
};

void layered_aquifer(TestModel& l, TestModel& hu, const LayeredAquifer& a, bool transient = false) {
  for (TestModel* m : {&l, &hu}) {
    m->grid = {2, 1, 3, 10.0, 10.0, 100.0, {50.0, 0.0}};
    m->ibound = {-1, 1, 1, 1, 1, 1};
    m->strt.assign(6, 60.0);
  }
  const std::string ss = transient ? constant_array(1e-5) : "";
  l.flow_type = "LPF";
  l.bcf = lpf_file("", {LpfLayer{1, 0, 1.0, 0, 0}, LpfLayer{0, 0, 1.0, 0, 0}},
                   constant_array(1.0) + constant_array(a.kv) + ss + (transient ? constant_array(0.1) : "") +
                       constant_array(1e-4) + constant_array(0.2) + ss);
  hu.flow_type = "HUF2";
  std::vector<Unit> units = a.upper;
  units.push_back({"LOW", 50.0, 50.0});
  std::string params;
  int np = 0;
  for (std::size_t n = 0; n < units.size(); ++n) {
    const bool low = n + 1 == units.size();
    const std::string u = std::to_string(n + 1);
    params += param("K" + u, "HK", low ? 1e-4 : 1.0, units[n].name) +
              param("V" + u, "VK", low ? 0.2 : a.vks[n], units[n].name);
    np += 2;
    if (transient) {
      params += param("S" + u, "SS", 1e-5, units[n].name) + param("Y" + u, "SY", 0.1, units[n].name);
      np += 2;
    }
  }
  hu.bcf = huf_file("1 0", units, "ALL 1.0 0\n", np, params);
}

const LayeredAquifer kAquifers[] = {
    {{{"UP", 100.0, 50.0}}, {0.2}, 0.2, 1e-4},
    // 20 of 0.1 over 30 of 0.4: 50 / (20 / 0.1 + 30 / 0.4)
    {{{"UPA", 100.0, 20.0}, {"UPB", 80.0, 30.0}}, {0.1, 0.4}, 50.0 / 275.0, 5e-3},
};

// Unsaturated flow over the upper layer with the vertical conductivity of
// the flow package (routing option 2), an infiltration of 1 above it: a
// steady period caps the infiltration at that conductivity, so the recharge
// of each column is the upper layer's vertical conductivity times the area,
// the same under HUF2 as under LPF.
TEST(HufPhysics, UnsaturatedZoneTakesTheCellsVerticalConductivityAsLpf) {
  const std::string uzf = "1 2 0 0 0 0 15 20 0 1.0\n" + test::internal_int_array({0, 1, 1}, 3) + constant_array(3.5) +
                          constant_array(0.3) + "0\n" + constant_array(1.0);
  for (const LayeredAquifer& a : kAquifers) {
    SCOPED_TRACE(std::to_string(a.upper.size()) + " units in the upper layer");
    TestModel l, hu;
    layered_aquifer(l, hu, a);
    for (TestModel* m : {&l, &hu}) m->packages = {{"UZF", uzf}};
    const auto rl = l.run();
    ASSERT_EQ(rl.status, 0) << rl.err << l.listing();
    const auto rh = hu.run();
    ASSERT_EQ(rh.status, 0) << rh.err << hu.listing();
    const double expected = 2.0 * a.kv * 100.0;
    EXPECT_TRUE(close(test::budget_rate(l.listing(), "UZF RECHARGE", false), expected, 1e-4, 1e-5));
    EXPECT_TRUE(close(test::budget_rate(hu.listing(), "UZF RECHARGE", false), expected, 1e-4, 1e-5))
        << test::budget_rate(hu.listing(), "UZF RECHARGE", false) << " against " << expected;
    expect_same_heads(l.heads(), hu.heads(), a.htol);
  }
}

// A Manning reach in the middle column of the upper layer (bed 95.5 to
// 94.5, conductivity 0.5, inflow 5, width 0.5, length 10) above a water
// table near 60, with unsaturated flow beneath it whose vertical
// conductivity comes from the flow package (ISFROPT 2): the seepage is that
// conductivity over the wetted area, below the bed's, and once the wetting
// front has crossed the 34 of the zone (after about 16 days) the aquifer
// receives it; the recharge of every day is the same under HUF2 as under
// LPF.
TEST(HufPhysics, ZoneBeneathStreamsTakesTheCellsVerticalConductivityAsLpf) {
  const std::string sfr = "REACHINPUT\n1 1 0 0 1.0 0.0001 40 0 2 10 1 30\n"
                          "1 1 2 1 1 10.0 95.5 0.001 1.0 0.5 0.30 0.21 3.5\n"
                          "1 0 0\n1 1 0 0 5.0 0 0 0 0.03\n0.5\n0.5\n";
  const int nstp = 30;
  std::string oc = "HEAD SAVE UNIT 30\n";
  for (int k = 1; k <= nstp; ++k) oc += "PERIOD 1 STEP " + std::to_string(k) + "\nSAVE BUDGET\n";
  oc += "SAVE HEAD\nPRINT BUDGET\n";
  for (const LayeredAquifer& a : kAquifers) {
    SCOPED_TRACE(std::to_string(a.upper.size()) + " units in the upper layer");
    TestModel l, hu;
    layered_aquifer(l, hu, a, true);
    for (TestModel* m : {&l, &hu}) {
      m->periods = {{static_cast<double>(nstp), nstp, 1.0, false}};
      m->packages = {{"SFR", sfr}};
      m->oc = oc;
    }
    const auto rl = l.run();
    ASSERT_EQ(rl.status, 0) << rl.err << l.listing();
    const auto rh = hu.run();
    ASSERT_EQ(rh.status, 0) << rh.err << hu.listing();
    auto recharge = [](const TestModel& m) {
      std::vector<double> v;
      for (const BudgetRecord& b : m.budgets())
        if (b.text == "  STREAM LEAKAGE") v.push_back(b.cell(2, 1, 1));
      return v;
    };
    const std::vector<double> ql = recharge(l), qh = recharge(hu);
    ASSERT_EQ(ql.size(), static_cast<std::size_t>(nstp));
    ASSERT_EQ(qh.size(), ql.size());
    EXPECT_NEAR(ql.back(), a.kv * 0.5 * 10.0, 1e-3 * a.kv);
    for (std::size_t k = 0; k < ql.size(); ++k)
      EXPECT_TRUE(close(qh[k], ql[k], 1e-5, 1e-3)) << "day " << k + 1 << ": " << qh[k] << " against " << ql[k];
    test::expect_same_last_heads(l.heads(), hu.heads(), a.htol);
  }
}

}  // namespace
}  // namespace pel
