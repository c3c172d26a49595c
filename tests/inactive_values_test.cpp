// Models exported from mapping tools hold a no-data value in every array cell
// outside the active area.  Those cells never reach the flow equation: the
// run refuses a value only in a cell it can use, and gives in every active
// cell the heads of the same model with clean values there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/model.h"
#include "support/run.h"

namespace pel {
namespace {

using test::TestModel;

constexpr int kRows = 4, kCols = 5, kLayers = 2;
constexpr int kDeadRow = 3;     // inactive in every layer
constexpr double kNoData = -9999.0;

// One layer array: `value` everywhere, `dead` in the inactive row.
std::string layer(double value, double dead) {
  std::vector<double> v(kRows * kCols, value);
  for (int j = 0; j < kCols; ++j) v[(kDeadRow - 1) * kCols + j] = dead;
  return test::internal_array(v, kCols);
}

enum class Flow { Lpf, LpfWetting, Bcf, Huf };

const char* flow_name(Flow f) {
  switch (f) {
    case Flow::Lpf: return "LPF";
    case Flow::LpfWetting: return "LPF with wetting";
    case Flow::Bcf: return "BCF6";
    case Flow::Huf: return "HUF2";
  }
  return "";
}

// Two layers (top 20, bottoms 10 and 0), the first column held at 15, the
// third row inactive, recharge and evapotranspiration over the top.  With
// `nodata`, row 3 holds the no-data value in every real array, and the
// bottom of layer 1 there lies above its top.  `bad_active` puts a no-data
// conductivity (BCF6: transmissivity) in the active cell at row 2, column 3.
// Under LPF with wetting, layer 1 is wettable (threshold 0.5) except in row
// 3 (0: never wetted); `wettable_dead` gives the inactive cell at row 3,
// column 2 the threshold 0.5, so that wetting could turn it active.
void build(TestModel& m, Flow flow, bool transient, bool nodata, bool bad_active = false,
           bool wettable_dead = false) {
  const double d = nodata ? kNoData : 0.0;
  const auto arr = [&](double value) { return layer(value, nodata ? d : value); };
  m.grid = {kLayers, kRows, kCols, 100.0, 100.0, 20.0, {10.0, 0.0}};
  if (transient) m.periods = {{10.0, 2, 1.2, false}};
  m.ibound.assign(kLayers * kRows * kCols, 1);
  m.strt.assign(kLayers * kRows * kCols, 15.0);
  for (int k = 1; k <= kLayers; ++k)
    for (int i = 1; i <= kRows; ++i) m.ibound[m.at(1, i, k)] = -1;
  for (int k = 1; k <= kLayers; ++k)
    for (int j = 1; j <= kCols; ++j) m.ibound[m.at(j, kDeadRow, k)] = 0;
  m.dis = "# grid\n2 4 5 1 4 2\n0 0\nCONSTANT 100\nCONSTANT 100\n" + layer(20.0, nodata ? d : 20.0) +
          layer(10.0, nodata ? 500.0 : 10.0) + layer(0.0, nodata ? d : 0.0) +
          (transient ? "10.0 2 1.2 TR\n" : "1.0 1 1.0 SS\n");
  std::string hk = arr(5.0);
  if (bad_active) {
    std::vector<double> v(kRows * kCols, 5.0);
    for (int j = 0; j < kCols; ++j) v[(kDeadRow - 1) * kCols + j] = nodata ? d : 5.0;
    v[(2 - 1) * kCols + (3 - 1)] = kNoData;
    hk = test::internal_array(v, kCols);
  }
  if (flow == Flow::Huf) {
    // Two confined layers, one hydrogeologic unit each; the conductivity
    // (and the specific storage) of both units from one parameter.
    m.flow_type = "HUF2";
    const int np = transient ? 2 : 1;
    m.bcf = "40 -888.0 2 " + std::to_string(np) + " 0 0\n0 0\n0 0\nU1\n" + arr(20.0) + arr(10.0) + "U2\n" +
            arr(10.0) + arr(10.0) + "ALL 1.0 1\nK1 HK 5.0 2\nU1 NONE ALL\nU2 NONE ALL\n" +
            (transient ? "S1 SS 1e-5 2\nU1 NONE ALL\nU2 NONE ALL\n" : "");
  } else if (flow != Flow::Bcf) {
    m.flow_type = "LPF";
    const bool wet = flow == Flow::LpfWetting;
    std::vector<double> wetdry(kRows * kCols, 0.5);
    for (int j = 0; j < kCols; ++j) wetdry[(kDeadRow - 1) * kCols + j] = 0.0;
    if (wettable_dead) wetdry[(kDeadRow - 1) * kCols + 1] = 0.5;
    std::string arrays;
    for (int k = 1; k <= kLayers; ++k) {
      arrays += (k == 1 ? hk : arr(5.0)) + arr(0.5);
      if (transient) arrays += arr(1e-5) + (k == 1 ? arr(0.2) : "");
      if (wet && k == 1) arrays += test::internal_array(wetdry, kCols);
    }
    m.bcf = test::lpf_file("", {{1, 0, 1.0, 0, wet ? 1 : 0}, {0, 0, 1.0, 0, 0}}, arrays);
  } else {
    // Both layers confined: storage, transmissivity and, for layer 1, the
    // vertical leakance.
    std::string s = "40 1.0E30 0 1.0 1 0\n0 0\nCONSTANT 1.0\n";
    const std::string tran = bad_active ? hk : arr(50.0);
    s += (transient ? arr(1e-4) : "") + tran + arr(0.01);
    s += (transient ? arr(1e-4) : "") + arr(50.0);
    m.bcf = s;
  }
  m.packages.push_back({"RCH", "1 40\n1\n" + layer(0.001, nodata ? d : 0.001)});
  m.packages.push_back({"EVT", "1 40\n1 1 1\n" + layer(19.0, nodata ? d : 19.0) + "CONSTANT 0.002\n" +
                                   layer(4.0, nodata ? d : 4.0)});
}

TEST(InactiveValues, NoDataOutsideTheActiveAreaGivesTheHeadsOfCleanValues) {
  for (const Flow flow : {Flow::Lpf, Flow::LpfWetting, Flow::Bcf, Flow::Huf})
    for (const bool transient : {false, true}) {
      const std::string name = std::string(flow_name(flow)) + (transient ? " transient" : " steady");
      TestModel clean, nodata;
      build(clean, flow, transient, false);
      build(nodata, flow, transient, true);
      const auto rc = clean.run();
      ASSERT_EQ(rc.status, 0) << name << "\n" << clean.listing();
      const auto rn = nodata.run();
      ASSERT_EQ(rn.status, 0) << name << "\n" << rn.err << nodata.listing();
      const auto hc = clean.heads(), hn = nodata.heads();
      ASSERT_FALSE(hc.empty()) << name;
      ASSERT_EQ(hc.size(), hn.size()) << name;
      for (std::size_t r = 0; r < hc.size(); ++r) {
        const int k = hc[r].ilay;
        for (int i = 1; i <= kRows; ++i)
          for (int j = 1; j <= kCols; ++j) {
            if (i == kDeadRow) continue;
            const std::size_t c = clean.at(j, i, 1);
            EXPECT_TRUE(test::close(hn[r].values[c], hc[r].values[c], 1e-9, 1e-12))
                << name << " layer " << k << " row " << i << " column " << j << ": " << hn[r].values[c] << " vs "
                << hc[r].values[c];
          }
      }
      // The model moves: recharge and ET act on the active cells.
      EXPECT_GT(test::budget_rate(nodata.listing(), "ET", true), 0.0) << name;
      test::expect_balanced(nodata.listing());
    }
}

// A no-data value in a cell the run can use (active, or one wetting can turn
// active) still stops the run with the
// message that names the value and its line.
TEST(InactiveValues, NoDataInACellTheRunCanUseIsRefused) {
  struct Case {
    const char* name;
    Flow flow;
    bool bad_active, wettable_dead;
    std::string dis;  // replaces the grid file when not empty
    std::string evt;  // replaces the ET file when not empty
    const char* message;
    const char* value;
    bool nodata = true;  // false: clean values but for `dis` and `evt`
  };
  const std::string dis_active =
      "# grid\n2 4 5 1 4 2\n0 0\nCONSTANT 100\nCONSTANT 100\n" + layer(20.0, 20.0) +
      test::internal_array({10, 10, 10, 10, 10, 10, 500, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, kCols) +
      layer(0.0, 0.0) + "1.0 1 1.0 SS\n";
  std::vector<double> exdp(kRows * kCols, 4.0);
  exdp[3] = kNoData;  // row 1, column 4
  const std::string evt_active = "1 40\n1 1 1\n" + layer(19.0, 19.0) + "CONSTANT 0.002\n" + test::internal_array(exdp, kCols);
  std::vector<double> exdp_dead(kRows * kCols, 4.0);
  exdp_dead[(kDeadRow - 1) * kCols + 1] = kNoData;  // row 3, column 2
  const std::string evt_wettable =
      "1 40\n1 1 1\n" + layer(19.0, 19.0) + "CONSTANT 0.002\n" + test::internal_array(exdp_dead, kCols);
  const Case cases[] = {
      {"LPF conductivity", Flow::Lpf, true, false, "", "", "HYD. COND. ALONG ROWS of layer 1 at row 2, column 3 must not be negative", "-9999"},
      {"BCF6 transmissivity", Flow::Bcf, true, false, "", "", "TRANSMIS. ALONG ROWS of layer 1 at row 2, column 3 must not be negative", "-9999"},
      {"bottom above top", Flow::Lpf, false, false, dis_active, "",
       "the bottom of layer 1 at row 2, column 2 must not be above its top (20)", "500"},
      {"inactive cell that wetting can turn active", Flow::LpfWetting, false, true, "", "",
       "HYD. COND. ALONG ROWS of layer 1 at row 3, column 2 must not be negative", "-9999"},
      {"extinction depth", Flow::Lpf, false, false, "", evt_active, "EXDP (extinction depth) of ", "-9999"},
      {"extinction depth over a cell that wetting can turn active", Flow::LpfWetting, false, true, "", evt_wettable,
       "EXDP (extinction depth) of column 2, row 3 must not be negative", "-9999", false},
  };
  for (const Case& c : cases) {
    TestModel m;
    build(m, c.flow, false, c.nodata, c.bad_active, c.wettable_dead);
    if (!c.dis.empty()) m.dis = c.dis;
    if (!c.evt.empty()) m.packages.back().second = c.evt;
    const auto r = m.run();
    EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.value), std::string::npos) << c.name << "\n" << r.err;
  }
}

}  // namespace
}  // namespace pel
