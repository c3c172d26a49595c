// The flow-transport link file (LMT6), read back field by field: water is
// conserved cell by cell in what it holds, its sums are the budget's rows,
// the two flow-property packages and the two forms agree, and bad input
// stops with the package's messages.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/linkfile.h"
#include "support/model.h"
#include "support/run.h"

namespace pel {
namespace {

using test::budget_rate;
using test::close;
using test::LinkFile;
using test::LinkRecord;

std::string runs(test::TestModel& m) {
  const auto r = m.run();
  if (r.status == 0) return "";
  const std::string lst = m.listing();
  return "exit status " + std::to_string(r.status) + "\n" + r.err + lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
}

// The model `build` makes in `m`, with a link file of the default options
// added, run to its normal end; `f` its link file, read back.
void run_linked(const std::function<void(test::TestModel&)>& build, test::TestModel& m, LinkFile& f) {
  build(m);
  m.packages.push_back({"LMT6", ""});
  ASSERT_EQ(runs(m), "");
  f = test::read_link_file(m.dir.file("m.FTL"), false);
}

// Two confined layers of 5 columns and 4 rows, 100 x 100 cells, layer tops
// 10, 0, -10; the first column of layer 1 held at 10, cell (5, 4, 1) no
// flow; a steady period, then a transient one of two steps; wells, drains,
// rivers, general-head boundaries, recharge and evapotranspiration.
struct LinkModel : test::TestModel {
  explicit LinkModel(const std::string& lmt = "", bool lpf = false) {
    grid = {2, 4, 5, 100.0, 100.0, 10.0, {0.0, -10.0}};
    periods = {{1.0, 1, 1.0, true}, {2.0, 2, 1.0, false}};
    ibound.assign(40, 1);
    strt.assign(40, 10.0);
    for (int i = 1; i <= 4; ++i) ibound[at(1, i, 1)] = -1;
    ibound[at(5, 4, 1)] = 0;
    T = 100.0;
    S = 1e-3;
    vcont = 0.05;
    pcg = "# solver\n100 200 1\n1.0E-9 1.0E-6 1.0 2 1 1 1.0\n";
    oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nPRINT BUDGET\nPERIOD 2 STEP 1\nPRINT BUDGET\nPERIOD 2 STEP 2\n"
         "PRINT BUDGET\n";
    if (lpf) {
      flow_type = "LPF";
      // The same conductances and storage: HK = T / 10, VKA = 10 vcont, Ss = S / 10.
      std::string arrays;
      for (int k = 0; k < 2; ++k)
        arrays += test::constant_array(10.0) + test::constant_array(0.5) + test::constant_array(1e-4);
      bcf = test::lpf_file("", {{}, {}}, arrays);
    }
    packages = {
        {"WEL", "1 0\n1\n2 2 3 -200.0\n1\n2 2 3 -600.0\n"},
        {"DRN", "1 0\n1\n1 3 4 9.5 50.0\n-1\n"},
        {"RIV", "1 0\n1\n1 2 5 10.5 20.0 9.0\n-1\n"},
        {"GHB", "1 0\n1\n2 4 2 11.0 10.0\n-1\n"},
        {"RCH", "1 0\n1\n" + test::constant_array(1e-3) + "-1\n"},
        {"EVT", "1 0\n1 1 1\n" + test::constant_array(10.2) + test::constant_array(5e-4) +
                    test::constant_array(2.0) + "-1 -1 -1\n"},
        {"LMT6", lmt},
    };
  }
  LinkFile link(const std::string& name = "m.FTL", bool formatted = false) const {
    return test::read_link_file(dir.file(name), formatted);
  }
};

// ---- conservation and the budget -------------------------------------------------------

// Every active cell of every step (not no-flow by its thickness 1.0E30, not a
// constant-head cell of the CNH list): the flows across its faces, storage,
// and the source and sink rates at it sum to zero within the solver's
// closure, atol absolute or rtol of the sum of the terms' sizes.
void expect_continuity(const LinkFile& f, double atol = 2e-3, double rtol = 1e-5) {
  std::vector<std::pair<int, int>> steps;
  for (const LinkRecord& r : f.records)
    if (steps.empty() || steps.back() != std::make_pair(r.kper, r.kstp)) steps.emplace_back(r.kper, r.kstp);
  ASSERT_FALSE(steps.empty());
  for (auto [kper, kstp] : steps) {
    const auto recs = f.step(kper, kstp);
    const LinkRecord& r0 = *recs.front();
    ASSERT_EQ(r0.label, "THKSAT");
    const int nc = r0.ncol, nr = r0.nrow, nl = r0.nlay;
    const std::size_t plane = static_cast<std::size_t>(nc) * nr;
    std::vector<double> net(plane * nl, 0.0), scale(net.size(), 0.0);
    std::vector<char> skip(net.size(), 0);
    for (std::size_t n = 0; n < net.size(); ++n) skip[n] = r0.values[n] == 1.0e30f;
    const auto add = [&](std::size_t n, double q) {
      net[n] += q;
      scale[n] += std::abs(q);
    };
    for (const LinkRecord* r : recs) {
      const std::string& l = r->label;
      if (l == "THKSAT") continue;
      if (l == "CNH") {
        for (const auto& e : r->entries) skip[r->at(e.j, e.i, e.k)] = 1;
      } else if (l == "QXX" || l == "QYY" || l == "QZZ") {
        const std::size_t step = l == "QXX" ? 1 : l == "QYY" ? static_cast<std::size_t>(nc) : plane;
        for (std::size_t n = 0; n < net.size(); ++n) {
          const float q = r->values[n];
          if (q == 0.0f) continue;
          add(n, -q);                                   // out of the cell toward the higher index
          if (n + step < net.size()) add(n + step, q);  // into its neighbour
        }
      } else if (l == "STO") {
        for (std::size_t n = 0; n < net.size(); ++n) add(n, r->values[n]);
      } else if (r->kind == LinkRecord::List) {
        for (const auto& e : r->entries) add(r->at(e.j, e.i, e.k), e.q);
      } else {  // areal
        for (std::size_t c = 0; c < plane; ++c)
          if (r->layers[c] > 0) add(c + static_cast<std::size_t>(r->layers[c] - 1) * plane, r->values[c]);
      }
    }
    for (std::size_t n = 0; n < net.size(); ++n) {
      if (skip[n]) continue;
      EXPECT_TRUE(close(net[n], 0.0, atol, rtol * scale[n]))
          << "period " << kper << " step " << kstp << " cell " << n << ": net " << net[n] << " of " << scale[n];
    }
  }
}

// The in and out sums of the last record of `label` are the rates of the
// last budget table's row `row`.
void expect_budget_row(const LinkFile& f, const std::string& lst, const std::string& label, const std::string& row,
                       double rtol = 1e-5) {
  const LinkRecord* r = f.last(label);
  ASSERT_NE(r, nullptr) << label;
  EXPECT_TRUE(close(r->sum_positive(), budget_rate(lst, row, false), 1e-3, rtol))
      << label << " in: " << r->sum_positive() << " vs " << budget_rate(lst, row, false);
  EXPECT_TRUE(close(-r->sum_negative(), budget_rate(lst, row, true), 1e-3, rtol))
      << label << " out: " << -r->sum_negative() << " vs " << budget_rate(lst, row, true);
}

TEST(LinkFile, EveryActiveCellConservesWaterAndTheSumsAreTheBudgetRows) {
  LinkModel m;
  ASSERT_EQ(runs(m), "");
  const LinkFile f = m.link();
  expect_continuity(f);
  EXPECT_EQ(f.all("THKSAT").size(), 3u);
  // The last step's records against the last budget table.
  const std::string lst = m.listing();
  for (const auto& [label, row] : std::vector<std::pair<std::string, std::string>>{{"STO", "STORAGE"},
                                                                                 {"CNH", "CONSTANT HEAD"},
                                                                                 {"WEL", "WELLS"},
                                                                                 {"DRN", "DRAINS"},
                                                                                 {"RIV", "RIVER LEAKAGE"},
                                                                                 {"GHB", "HEAD DEP BOUNDS"},
                                                                                 {"RCH", "RECHARGE"},
                                                                                 {"EVT", "ET"}})
    expect_budget_row(f, lst, label, row);
  // Storage really moved in the transient steps, and the steady step's is 0.
  EXPECT_GT(f.last("STO")->sum_positive() - f.last("STO")->sum_negative(), 1.0);
  EXPECT_EQ(f.all("STO").front()->sum_positive() - f.all("STO").front()->sum_negative(), 0.0);
}

TEST(LinkFile, HeaderOrderAndMarkersFollowTheModel) {
  LinkModel m;
  ASSERT_EQ(runs(m), "");
  const LinkFile f = m.link();
  EXPECT_EQ(f.tag, "MT3D4.00.00");
  // Units in the order of the package list: WEL 11, DRN 12, RIV 13, GHB 14, RCH 15, EVT 16.
  const std::array<int, 21> want = {11, 12, 15, 16, 13, 14, 4, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(f.header, want);
  const std::vector<std::string> order = {"THKSAT", "QXX", "QYY", "QZZ", "STO", "CNH", "WEL",
                                          "DRN",    "RCH", "EVT", "RIV", "GHB"};
  for (auto [p, s] : std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {2, 2}}) {
    const auto recs = f.step(p, s);
    ASSERT_EQ(recs.size(), order.size());
    for (std::size_t n = 0; n < order.size(); ++n) {
      EXPECT_EQ(recs[n]->label, order[n]) << "period " << p << " step " << s;
      EXPECT_EQ(recs[n]->ncol, 5);
      EXPECT_EQ(recs[n]->nrow, 4);
      EXPECT_EQ(recs[n]->nlay, 2);
    }
  }
  EXPECT_EQ(f.records.size(), 3 * order.size());
  const LinkRecord& thk = *f.last("THKSAT");
  for (std::size_t n = 0; n < thk.values.size(); ++n)
    EXPECT_EQ(thk.values[n], m.ibound[n] == 0 ? 1.0e30f : -111.0f) << "cell " << n;
  // The no-flow cell's faces read 0 on both sides.
  EXPECT_EQ(f.last("QXX")->values[thk.at(4, 4, 1)], 0.0f);
  EXPECT_EQ(f.last("QYY")->values[thk.at(5, 3, 1)], 0.0f);
  EXPECT_EQ(f.last("QZZ")->values[thk.at(5, 4, 1)], 0.0f);
  // One entry for each held cell, in cell order.
  const LinkRecord& cnh = *f.last("CNH");
  ASSERT_EQ(cnh.count, 4);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(cnh.entries[i - 1].i, i);
  EXPECT_NE(m.listing().find("SAVING SATURATED THICKNESS AND FLOW TERMS ON UNIT  333 FOR MT3DMS"),
            std::string::npos);
  EXPECT_NE(m.listing().find(" OPENING LINK-MT3DMS OUTPUT FILE: m.FTL"), std::string::npos);
}

TEST(LinkFile, BlockCentredAndLayerPropertyPackagesWriteTheSameRecords) {
  LinkModel bcf, lpf("", true);
  ASSERT_EQ(runs(bcf), "");
  ASSERT_EQ(runs(lpf), "");
  const LinkFile a = bcf.link(), b = lpf.link();
  ASSERT_EQ(a.records.size(), b.records.size());
  for (std::size_t r = 0; r < a.records.size(); ++r) {
    const LinkRecord &x = a.records[r], &y = b.records[r];
    ASSERT_EQ(x.label, y.label);
    ASSERT_EQ(x.values.size(), y.values.size());
    for (std::size_t n = 0; n < x.values.size(); ++n)
      EXPECT_TRUE(close(x.values[n], y.values[n], 1e-3, 1e-4)) << x.label << " cell " << n;
    ASSERT_EQ(x.entries.size(), y.entries.size());
    for (std::size_t n = 0; n < x.entries.size(); ++n)
      EXPECT_TRUE(close(x.entries[n].q, y.entries[n].q, 1e-3, 1e-4)) << x.label << " entry " << n;
  }
}

TEST(LinkFile, BinaryAndFormattedFormsCarryTheSameValues) {
  LinkModel bin("OUTPUT_FILE_FORMAT UNFORMATTED\n"), txt("output_file_format formatted\n");
  ASSERT_EQ(runs(bin), "");
  ASSERT_EQ(runs(txt), "");
  const LinkFile a = bin.link(), b = txt.link("m.FTL", true);
  EXPECT_EQ(a.tag, b.tag);
  EXPECT_EQ(a.header, b.header);
  ASSERT_EQ(a.records.size(), b.records.size());
  for (std::size_t r = 0; r < a.records.size(); ++r) {
    const LinkRecord &x = a.records[r], &y = b.records[r];
    EXPECT_EQ(x.label, y.label);
    EXPECT_EQ(x.kper, y.kper);
    EXPECT_EQ(x.kstp, y.kstp);
    EXPECT_EQ(x.values, y.values) << x.label;  // shortest digits give back every bit
    EXPECT_EQ(x.layers, y.layers) << x.label;
    ASSERT_EQ(x.entries.size(), y.entries.size());
    for (std::size_t n = 0; n < x.entries.size(); ++n) EXPECT_EQ(x.entries[n].q, y.entries[n].q);
  }
  // The text form keeps the label's blanks inside the apostrophes.
  EXPECT_NE(txt.dir.read("m.FTL").find("'RCH             '"), std::string::npos);
}

TEST(LinkFile, AnAllSteadyRunWritesNoStorage) {
  LinkModel m;
  m.periods = {{1.0, 1, 1.0, true}, {1.0, 1, 1.0, true}};
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nPRINT BUDGET\n";
  ASSERT_EQ(runs(m), "");
  const LinkFile f = m.link();
  EXPECT_EQ(f.header[7], 1);
  EXPECT_EQ(f.all("STO").size(), 0u);
  EXPECT_EQ(f.all("THKSAT").size(), 2u);
  expect_continuity(f);
}

// ---- every writer, on the small models of the packages' own tests ----------------------

struct WriterCase {
  std::string name;
  std::function<void(test::TestModel&)> build;
  std::vector<std::pair<std::string, std::string>> rows;  // label, budget row
  double atol = 2e-3, rtol = 1e-5;                         // continuity
  bool clamped = false;                                    // thickness never below 0
};

// Two layers of 3 x 4 columns of 10 x 10, a no-flow and a specified-head top
// cell, a steady and a transient period.
void areal_grid(test::TestModel& m) {
  m.grid = {2, 3, 4, 10.0, 10.0, 0.0, {-10.0, -20.0}};
  m.pcg = "# solver\n100 200 1\n1.0E-9 1.0E-7 1.0 2 1 1 1.0\n";
  m.ibound.assign(24, 1);
  m.ibound[0] = 0;
  m.ibound[11] = -1;
  m.strt.assign(24, -1.0);
  m.vcont = 0.1;
  m.S = 1e-2;
  m.periods = {{1.0, 1, 1.0, true}, {3.0, 3, 1.0, false}};
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 2 STEP 3\nPRINT BUDGET\n";
}

// The HUF2 model of two convertible layers with a transient period, with or
// without variable-direction anisotropy.
void huf_grid(test::TestModel& m, bool lvda) {
  test::huf_two_units(m, lvda);
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 2\nPRINT BUDGET\n";
}

// Two convertible layers of one row of 8 cells (tops 20 and 10, bottoms 10
// and 0), the first column of the lower layer held at 5, below its top, and
// recharge on the upper layer: the vertical flow enters a partly saturated
// cell (the lower layer conducts 25 times better). `flow`: "" for BCF6 (layer type 3), "LPF" or "LPF NOVFC".
void convertible_pair(test::TestModel& m, const std::string& flow) {
  m.grid = {2, 1, 8, 50.0, 50.0, 20.0, {10.0, 0.0}};
  m.ibound.assign(16, 1);
  m.ibound[8] = -1;
  m.strt.assign(16, 15.0);
  for (int j = 0; j < 8; ++j) m.strt[static_cast<std::size_t>(8 + j)] = 5.0;
  m.periods = {{1.0, 1, 1.0, true}, {10.0, 2, 1.0, false}};
  m.pcg = "# solver\n100 200 1\n1.0E-9 1.0E-7 1.0 2 1 1 1.0\n";
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 2 STEP 2\nPRINT BUDGET\n";
  if (flow.empty()) {
    m.bcf = "0 -1.0E30 0 1.0 1 0\n3 3\n" + test::constant_array(1.0) + test::constant_array(1e-4) +
            test::constant_array(2.0) + test::constant_array(0.002) + test::constant_array(0.1) +
            test::constant_array(1e-4) + test::constant_array(50.0) + test::constant_array(0.1);
  } else {
    m.flow_type = "LPF";
    std::string arrays;
    for (const double hk : {2.0, 50.0})
      arrays += test::constant_array(hk) + test::constant_array(0.002) + test::constant_array(1e-5) +
                test::constant_array(0.1);
    m.bcf = test::lpf_file(flow == "LPF" ? "" : "NOVFC", {{1, 0, 1.0, 0, 0}, {1, 0, 1.0, 0, 0}}, arrays);
  }
  m.packages = {{"RCH", "1 0\n1\nCONSTANT 4.0E-3\n1\nCONSTANT 8.0E-3\n"}};
}

TEST(LinkFile, EveryWriterConservesWaterAndSumsToItsBudgetRow) {
  const std::string last_budget = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 4\nPRINT BUDGET\n";
  const std::vector<WriterCase> cases = {
      {"drains with return flow", [](test::TestModel& m) { test::return_flow_drains(m, 0); },
       {{"DRT", "DRAINS (DRT)"}, {"CNH", "CONSTANT HEAD"}}},
      {"specified flows",
       [&](test::TestModel& m) {
         test::specified_flow_row(m, 0);
         m.oc = last_budget;
       },
       {{"FHB", "SPECIFIED FLOWS"}, {"STO", "STORAGE"}, {"CNH", "CONSTANT HEAD"}}},
      {"reservoirs",
       [&](test::TestModel& m) {
         test::reservoir_row(m, 0);
         m.oc = last_budget;
       },
       {{"RES", "RESERV. LEAKAGE"}}},
      {"stream reaches", [](test::TestModel& m) { test::stream_strip(m, 0); }, {{"STR", "STREAM LEAKAGE"}}},
      {"multi-node wells (MNW2)",
       [](test::TestModel& m) {
         test::held_rim_square(m, 21, {"MNW2", "2 0 0\nS1 2\nTHIEM 0 0 0 0\n0.5\n1 11 11\n1 11 11\n"
                                              "S2 1\nTHIEM 0 0 0 0\n0.5\n1 5 5\n2\ns1 -250\ns2 -100\n"});
         m.grid.nlay = 1;
       },
       {{"MNW", "MNW2"}, {"CNH", "CONSTANT HEAD"}}},
      {"multi-node wells (MNW1)",
       [](test::TestModel& m) { test::held_rim_square(m, 21, {"MNW1", "1 -1\nSKIN\n1\n1 11 11 -1000 -1 0.5 1.0\n"}); },
       {{"MNW", "MNW"}, {"CNH", "CONSTANT HEAD"}}},
      {"recharge to the highest active cell, evapotranspiration from given layers",
       [](test::TestModel& m) {
         areal_grid(m);
         m.packages = {{"EVT", "2 0\n1 1 1 1\nCONSTANT 0.0\nCONSTANT 0.001\nCONSTANT 5.0\n"
                               "INTERNAL 1 (FREE) 0\n1 1 2 2\n1 2 2 1\n2 2 1 1\n-1 1 -1 -1\nCONSTANT 0.002\n"},
                       {"GHB", "1 0\n1\n2 3 4 -5.0 2.0\n-1\n"},
                       {"RCH", "3 0\n1\nCONSTANT 0.004\n-1\n"}};
       },
       {{"EVT", "ET"}, {"RCH", "RECHARGE"}, {"GHB", "HEAD DEP BOUNDS"}, {"STO", "STORAGE"}}},
      {"segmented evapotranspiration from the highest active cell",
       [](test::TestModel& m) {
         areal_grid(m);
         m.packages = {{"GHB", "1 0\n1\n2 3 4 -5.0 2.0\n-1\n"},
                       {"ETS", "3 0 0 3\n1 1 1 0 1\nCONSTANT -0.5\nCONSTANT 0.001\nCONSTANT 4.0\n"
                               "CONSTANT 0.25\nCONSTANT 0.6\nCONSTANT 0.5\nCONSTANT 0.2\n-1 -1 -1 0 -1\n"}};
       },
       {{"ETS", "ET SEGMENTS"}, {"GHB", "HEAD DEP BOUNDS"}, {"STO", "STORAGE"}}},
      {"hydrogeologic units", [](test::TestModel& m) { huf_grid(m, false); },
       {{"WEL", "WELLS"}, {"CNH", "CONSTANT HEAD"}, {"STO", "STORAGE"}}, 1e-3, 1e-4, true},
      {"hydrogeologic units turned (LVDA)", [](test::TestModel& m) { huf_grid(m, true); },
       {{"WEL", "WELLS"}, {"CNH", "CONSTANT HEAD"}, {"STO", "STORAGE"}}, 1e-3, 1e-4, true},
      {"block-centred convertible layers, the lower one partly saturated",
       [](test::TestModel& m) { convertible_pair(m, ""); }, {{"STO", "STORAGE"}, {"CNH", "CONSTANT HEAD"}}},
      {"layer-property convertible layers, the lower one partly saturated",
       [](test::TestModel& m) { convertible_pair(m, "LPF"); }, {{"STO", "STORAGE"}, {"CNH", "CONSTANT HEAD"}}},
      {"layer-property convertible layers without the vertical-flow correction",
       [](test::TestModel& m) { convertible_pair(m, "LPF NOVFC"); }, {{"STO", "STORAGE"}, {"CNH", "CONSTANT HEAD"}}},
      {"upstream weighting, a drying top layer",
       [](test::TestModel& m) {
         test::newton_drying_grid(m);
         m.periods = {{1.0, 1, 1.0, true}, {5.0, 2, 1.0, false}};
         m.oc = "HEAD SAVE UNIT 30\nPERIOD 2 STEP 2\nPRINT BUDGET\n";
         m.packages = {{"WEL", "# well\n1 0\n1\n2 5 7 -1500.0\n1\n2 5 7 -2500.0\n"}};
         m.flow_type = "UPW";
         m.bcf = test::upw_file(0, {{1, 0, 1.0, 0}, {1, 0, 1.0, 0}},
                                test::constant_array(2.0) + test::constant_array(0.2) + test::constant_array(1e-5) +
                                    test::constant_array(0.1) + test::constant_array(5.0) +
                                    test::constant_array(0.5) + test::constant_array(1e-5) +
                                    test::constant_array(0.1));
         m.solver = "ZRK";
         m.pcg = "# Newton\n1.0E-7 1.0E-4 300 1.0E-4 1 1 1 COMPLEX\n";
       },
       {{"WEL", "WELLS"}, {"CNH", "CONSTANT HEAD"}, {"STO", "STORAGE"}}, 5e-3, 1e-4, true},
  };
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestModel m;
    LinkFile f;
    ASSERT_NO_FATAL_FAILURE(run_linked(c.build, m, f));
    expect_continuity(f, c.atol, c.rtol);
    if (c.clamped) {  // a head below the cell bottom has thickness 0, never less
      for (const LinkRecord* t : f.all("THKSAT"))
        for (const float v : t->values) EXPECT_TRUE(v == -111.0f || v >= 0.0f) << v;
    }
    const std::string lst = m.listing();
    for (const auto& [label, row] : c.rows) expect_budget_row(f, lst, label, row, 1e-4);
  }
}

// The further integer of the multi-node well and drain-return entries:
// each node of a multi-node well names its well (not its place in the
// node table), each return-flow entry the cell number of the drain that
// gives the water, ((layer - 1) x NROW + row - 1) x NCOL + column, and a
// drain entry 0.  The real after it is always 0.
TEST(LinkFile, WellNodesNameTheirWellAndReturnFlowsTheirDrainCell) {
  struct Case {
    const char* name;
    std::function<void(test::TestModel&)> build;
    std::string label;
    std::vector<std::array<int, 4>> entries;  // layer, row, column, the further integer
  };
  const std::vector<Case> cases = {
      {"three wells of 2, 1 and 2 nodes",
       [](test::TestModel& m) {
         test::held_rim_square(m, 15, {"MNW2", "3 0 0\nS1 2\nTHIEM 0 0 0 0\n0.5\n1 8 8\n1 8 9\n"
                                              "S2 1\nTHIEM 0 0 0 0\n0.5\n1 4 4\n"
                                              "S3 2\nTHIEM 0 0 0 0\n0.5\n1 11 5\n1 12 5\n"
                                              "3\ns1 -250\ns2 -100\ns3 -80\n"});
       },
       "MNW",
       {{1, 8, 8, 1}, {1, 8, 9, 1}, {1, 4, 4, 2}, {1, 11, 5, 3}, {1, 12, 5, 3}}},
      {"two drains returning water to other layers, rows and columns",
       [](test::TestModel& m) {
         m.grid = {2, 3, 5, 10.0, 10.0, 0.0, {-10.0, -20.0}};
         m.ibound.assign(30, 1);
         m.ibound[m.at(1, 1, 1)] = -1;
         m.strt.assign(30, 10.0);
         m.vcont = 0.01;
         m.packages = {{"DRT", "2 0 0 0 AUX IFACE RETURNFLOW\n2\n2 3 4 2.0 5.0 1 1 2 0.6 3\n"
                               "1 2 5 3.0 1.0 2 1 1 1.0 4\n"}};
       },
       "DRT",
       {{2, 3, 4, 0}, {1, 1, 2, 29}, {1, 2, 5, 0}, {2, 1, 1, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestModel m;
    LinkFile f;
    ASSERT_NO_FATAL_FAILURE(run_linked(c.build, m, f));
    const LinkRecord* r = f.last(c.label);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->count, static_cast<int>(c.entries.size()));
    ASSERT_EQ(r->entries.size(), c.entries.size());
    for (std::size_t n = 0; n < c.entries.size(); ++n) {
      const test::LinkEntry& e = r->entries[n];
      EXPECT_EQ((std::array<int, 4>{e.k, e.i, e.j, e.extra_int}), c.entries[n]) << "entry " << n + 1;
      EXPECT_EQ(e.extra_real, 0.0f) << "entry " << n + 1;
      EXPECT_NE(e.q, 0.0f) << "entry " << n + 1;  // every node and drain runs
    }
  }
}

TEST(LinkFile, OneColumnOrOneRowGridsLeaveOutThatFaceRecord) {
  // A single row of cells: no QYY; a single layer: no QZZ.
  test::TestModel m;
  m.grid = {1, 1, 4, 10.0, 10.0, 0.0, {-10.0}};
  m.ibound = {-1, 1, 1, -1};
  m.strt = {1.0, 0.0, 0.0, 0.0};
  m.packages = {{"LMT6", "OUTPUT_FILE_NAME 'line file.ftl'\n"}};
  ASSERT_EQ(runs(m), "");
  const LinkFile f = test::read_link_file(m.dir.file("line file.ftl"), false);
  std::vector<std::string> labels;
  for (const auto& r : f.records) labels.push_back(r.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"THKSAT", "QXX", "CNH"}));
  // Steady flow along the line: the same flow across every face, 1/3 of
  // the conductance times the head drop of 1 (T = 100, equal cells).
  const LinkRecord& q = *f.last("QXX");
  for (int j = 1; j <= 3; ++j) EXPECT_NEAR(q.values[static_cast<std::size_t>(j - 1)], 100.0 / 3.0, 1e-3);
  const LinkRecord& c = *f.last("CNH");
  ASSERT_EQ(c.count, 2);
  EXPECT_NEAR(c.entries[0].q, 100.0 / 3.0, 1e-3);
  EXPECT_NEAR(c.entries[1].q, -100.0 / 3.0, 1e-3);
}

// ---- input, units and messages ----------------------------------------------------------

// The link file's name, from the input file's name or from its
// OUTPUT_FILE_NAME line, each a field of 200 characters.  The default cuts
// the input file's name at its first blank, then at its last dot after the
// first character, wherever it stands (a directory's too), and appends
// ".FTL"; a name that fills the field has no blank to end it and gives
// ".FTL" alone.  A longer input line is cut at 200 characters (with a
// warning naming the column where the cut text starts): a name that runs
// past it keeps characters 18 to 200 of an OUTPUT_FILE_NAME line.
TEST(LinkFile, NamesAreFieldsOf200Characters) {
  const std::string dir150(150, 'd');
  const std::string long_name(237, 'n');  // 17 + 237 = a line of 254 characters
  struct Case {
    std::string in, lmt, out;
  };
  const std::vector<Case> cases = {
      {"model.lmt", "", "model.FTL"},
      {"model", "", "model.FTL"},
      {".lmt", "", ".lmt.FTL"},
      {"run.d/model", "", "run.FTL"},
      {"run.d/model.x.lmt", "", "run.d/model.x.FTL"},
      {"my model.lmt", "", "my.FTL"},
      {"my.run/the model.lmt", "", "my.FTL"},
      {dir150 + "/" + std::string(49, 'm'), "", ".FTL"},              // 200 characters
      {dir150 + "/" + std::string(60, 'm') + ".lmt", "", ".FTL"},    // more
      {dir150 + "/" + std::string(44, 'm') + ".lmt", "", dir150 + "/" + std::string(44, 'm') + ".FTL"},
      {"m.lmt", "OUTPUT_FILE_NAME " + long_name + "\n", long_name.substr(0, 183)},
      {"m.lmt", "OUTPUT_FILE_NAME '" + std::string(100, 'q') + " x.ftl' more words\n", std::string(100, 'q') + " x.ftl"},
  };
  for (const Case& c : cases) {
    test::TestModel m;
    m.grid = {1, 1, 2, 10.0, 10.0, 0.0, {-10.0}};
    m.ibound = {-1, 1};
    m.strt = {0.0, 0.0};
    const std::filesystem::path in(c.in);
    if (in.has_parent_path()) std::filesystem::create_directories(m.dir.path() / in.parent_path());
    m.dir.write(c.in, "# defaults\n\n" + c.lmt);
    m.nam_extra = "LMT6 20 '" + c.in + "'\n";
    ASSERT_EQ(runs(m), "") << c.in << "\n" << c.lmt;
    EXPECT_TRUE(m.dir.exists(c.out)) << c.in << "\n" << c.lmt << " -> " << c.out;
    EXPECT_NE(m.listing().find(" OPENING LINK-MT3DMS OUTPUT FILE: " + c.out + "\n"), std::string::npos)
        << c.in << "\n" << m.listing();
  }
}

TEST(LinkFile, AUnitTheNameFileOpenedForDataOfTheSameFormIsWritten) {
  LinkModel m("OUTPUT_FILE_UNIT 66\n");
  m.nam_extra = "DATA(BINARY) 66 link.bin\n";
  ASSERT_EQ(runs(m), "");
  const LinkFile f = m.link("link.bin");
  EXPECT_EQ(f.records.size(), 36u);
  EXPECT_FALSE(m.dir.exists("m.FTL"));
}

TEST(LinkFile, BadInputStopsWithThePackagesMessages) {
  struct Case {
    std::string lmt, nam_extra, message;
  };
  const std::vector<Case> cases = {
      {"OUTPUT_FILE_TYPE binary\n", "", "UNRECOGNIZED KEYWORD: OUTPUT_FILE_TYPE binary"},
      // the line as read into its 200 characters
      {"OUTPUT_FILE_TYPE " + std::string(250, 'x') + "\n", "",
       "UNRECOGNIZED KEYWORD: OUTPUT_FILE_TYPE " + std::string(183, 'x') + "\n"},
      {"OUTPUT_FILE_FORMAT packed\n", "", "INVALID OUTPUT_FILE_FORMAT SPECIFIER: PACKED"},
      {"OUTPUT_FILE_HEADER short\n", "", "INVALID OUTPUT_FILE_HEADER CODE: SHORT"},
      {"OUTPUT_FILE_UNIT -5\n", "", "INVALID OUTPUT FILE UNIT:    -5"},
      {"OUTPUT_FILE_UNIT 12\n", "", "UNIT NUMBER GIVEN FOR FLOW-TRANSPORT LINK FILE:  12 ALREADY IN USE;"},
      {"OUTPUT_FILE_UNIT 17\n", "", "UNIT NUMBER GIVEN FOR FLOW-TRANSPORT LINK FILE:  17 ALREADY IN USE;"},
      {"OUTPUT_FILE_UNIT 99\n", "", "UNIT NUMBER GIVEN FOR FLOW-TRANSPORT LINK FILE:  99 ALREADY IN USE;"},
      {"OUTPUT_FILE_UNIT 7\n", "", "ALREADY IN USE;"},
      {"OUTPUT_FILE_UNIT x\n", "", "x"},
      {"OUTPUT_FILE_UNIT 66\n", "DATA 66 link.txt\n", "opened FORMATTED but OUTPUT_FILE_FORMAT asks for UNFORMATTED"},
      {"OUTPUT_FILE_UNIT 66\n", "DATA(BINARY) 66 m.bin OLD\n", "opened for reading"},
      {"OUTPUT_FILE_UNIT 40\n", "", "a package reads or writes it"},  // the budget file of BCF6
      {"OUTPUT_FILE_NAME m.dis\n", "", "is already open on unit 2"},
      {"OUTPUT_FILE_NAME m.nam\n", "", "is the name file"},
      {"OUTPUT_FILE_NAME no/such/dir/x.ftl\n", "", "cannot open the link file 'no/such/dir/x.ftl'"},
  };
  for (const Case& c : cases) {
    LinkModel m(c.lmt);
    m.nam_extra = c.nam_extra;
    if (c.nam_extra.find("m.bin") != std::string::npos) m.dir.write("m.bin", "xxxx");
    const auto r = m.run();
    EXPECT_EQ(r.status, 1) << c.lmt;
    EXPECT_NE((m.listing() + r.err).find(c.message), std::string::npos) << c.lmt << "\n" << r.err << m.listing();
    EXPECT_EQ(m.dir.read("m.dis").empty(), false);
  }
  {
    // The observations, read after the link package, may not save on its unit.
    LinkModel m("OUTPUT_FILE_UNIT 66\nOUTPUT_FILE_FORMAT FORMATTED\n");
    m.nam_extra = "DATA 66 link.txt\n";
    m.packages.push_back({"HOB", "1 0 0 66 -1.0E30\n1.0\nh1 1 2 3 1 0.0 0.0 0.0 10.0\n"});
    const auto r = m.run();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE((m.listing() + r.err).find("66: it is the transport link file's unit"), std::string::npos)
        << r.err << m.listing();
  }
  // Both evapotranspiration packages.
  LinkModel m;
  m.packages.insert(m.packages.begin(),
                    {"ETS", "1 0 0 1\n1 1 1\n" + test::constant_array(10.2) + test::constant_array(5e-4) +
                                test::constant_array(2.0)});
  const auto r = m.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(m.listing().find(" Both EVT and ETS Packages are used in flow simulation;\n"
                             " Only one is allowed in the same transport simulation."),
            std::string::npos)
      << m.listing();
}

TEST(LinkFile, AWriteThatFailsStopsTheRunAtItsStep) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  LinkModel m("OUTPUT_FILE_NAME /dev/full\n");
  const auto r = m.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.err + m.listing()).find("Cannot write to file '/dev/full'"), std::string::npos) << r.err;
  EXPECT_EQ(m.listing().find("Normal termination"), std::string::npos);
}

TEST(LinkFile, KeywordsRepeatAndTheLastWins) {
  LinkModel m("# options\n\nOUTPUT_FILE_UNIT 70\noutput_file_name first.ftl\nOUTPUT_FILE_NAME \"\"\n"
              "OUTPUT_FILE_UNIT\nOUTPUT_FILE_NAME second.ftl\nOUTPUT_FILE_HEADER STANDARD\n");
  ASSERT_EQ(runs(m), "");
  EXPECT_FALSE(m.dir.exists("first.ftl"));
  EXPECT_EQ(m.link("second.ftl").records.size(), 36u);
  EXPECT_NE(m.listing().find(" ON UNIT NUMBER:    70"), std::string::npos);
  EXPECT_NE(m.listing().find(" [STANDARD] HEADER NO LONGER SUPPORTED; [EXTENDED] HEADER USED INSTEAD."),
            std::string::npos);
}

}  // namespace
}  // namespace pel
