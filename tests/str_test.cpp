// Streams: the package read in-process on a hand-made row of cells (free and
// fixed forms, parameters with instances), the routing pass against hand
// values (chains, diversions with a shortfall, tributaries, caps, gaining
// reaches, inactive cells, Manning stages), the budget row, records and
// table; and whole runs against closed forms (a strip draining to a
// specified head, the head below the bed, the cap by the inflow), the
// records against the budget, and the stops on bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "basic/bas.h"
#include "basic/global.h"
#include "streams/str.h"
#include "support/pkgfixture.h"
#include "support/model.h"
#include "support/run.h"
#include "support/stops.h"
#include "basic/params.h"
#include "util/units.h"

namespace pel {
namespace {

constexpr int kNcol = 4;

using test::close;

// The results of a reach after a pass.
struct Reach {
  float qin, leak, qout;
};
Reach reach(int n) {
  const Str& d = STRDATA.get();
  return {d.trailing(n, kStrQin), d.trailing(n, kStrLeak), d.trailing(n, kStrQout)};
}

// ---- in-process: one layer, one row of four cells ---------------------------------

class Stream : public test::PackageTest {
 protected:
  Stream() : PackageTest(kNcol, 1, 1) {}
  void read(const std::string& text) {
    input(text);
    GWF2STR7AR(kIn, 1);
    GWF2STR7RP(kIn, 1);
  }
  void heads(const std::vector<double>& h, const std::vector<int>& ib = {1, 1, 1, 1}) {
    for (int j = 1; j <= kNcol; ++j) {
      gbl().HNEW(j, 1, 1) = h[static_cast<std::size_t>(j - 1)];
      gbl().IBOUND(j, 1, 1) = ib[static_cast<std::size_t>(j - 1)];
    }
  }
  void form() {
    clear_terms();
    GWF2STR7FORM(1);
  }
};

// The routing pass of one formulate call, case by case: each case gives the
// file, the heads and IBOUND of the four cells, the results of every reach
// and the terms of every cell.
TEST_F(Stream, RoutingPassCases) {
  struct Cell {
    double diag, rhs;
  };
  const struct Case {
    const char* what;
    std::string str;
    std::vector<double> h;
    std::vector<int> ib;
    std::vector<Reach> reaches;
    std::vector<Cell> cells;
    std::vector<float> segout;  // checked when given
  } cases[] = {
      {"a chain of three reaches, the last capped by its inflow",
       "3 1 0 0 0 0 0 0\n3 0 0\n"
       "1 1 1 1 1 10 5 2 0 1\n1 1 2 1 2 0 5 2 0 1\n1 1 3 1 3 0 5 10 0 1\n",
       {4, 3, 4, 0}, {1, 1, 1, 1},
       {{10, 2, 8}, {8, 4, 4}, {4, 4, 0}},
       {{-2, -10}, {-2, -10}, {0, -4}, {0, 0}},
       {}},
      {"two diversions from segment 1, the second larger than what remains",
       "3 3 0 1 0 0 0 0\n3 0 0\n"
       "1 1 1 1 1 10 5 1 0 1\n1 1 2 2 1 3 5 1 0 1\n1 1 3 3 1 20 5 1 0 1\n0\n1\n1\n",
       {4, 0.5, 0.5, 0}, {1, 1, 1, 1},
       // Segment 1 leaks 1 and would give 3 to segment 2; segment 3 asks 20
       // of the 6 left: both diversions receive nothing, and all 9 stay in
       // segment 1 (inflow 10 = leakage 1 + outflow 9).
       {{10, 1, 9}, {0, 0, 0}, {0, 0, 0}},
       {{-1, -5}, {0, 0}, {0, 0}, {0, 0}},
       {9, 0, 0}},
      {"three diversions, the third short: the first two give their water back",
       "4 4 0 1 0 0 0 0\n4 0 0\n"
       "1 1 1 1 1 10 5 1 0 1\n1 1 2 2 1 2 5 1 0 1\n1 1 3 3 1 1 5 1 0 1\n1 1 4 4 1 8 5 1 0 1\n0\n1\n1\n1\n",
       {4, 0.5, 0.5, 0.5}, {1, 1, 1, 1},
       {{10, 1, 9}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
       {{-1, -5}, {0, 0}, {0, 0}, {0, 0}},
       {9, 0, 0, 0}},
      {"two diversions that fit",
       "3 3 0 1 0 0 0 0\n3 0 0\n"
       "1 1 1 1 1 10 5 1 0 1\n1 1 2 2 1 3 5 1 0 1\n1 1 3 3 1 2 5 1 0 1\n0\n1\n1\n",
       {4, 4, 4, 0}, {1, 1, 1, 1},
       {{10, 1, 4}, {3, 1, 2}, {2, 1, 1}},
       {{-1, -5}, {-1, -5}, {-1, -5}, {0, 0}},
       {4, 2, 0}},
      {"a segment fed by tributaries 1 and 2",
       "3 3 2 0 0 0 0 0\n3 0 0\n"
       "1 1 1 1 1 5 5 1 0 1\n1 1 2 2 1 7 5 1 0 1\n1 1 3 3 1 -1 5 1 0 1\n0 0\n0 0\n1 2\n",
       {4, 4, 4, 0}, {1, 1, 1, 1},
       {{5, 1, 4}, {7, 1, 6}, {10, 1, 9}},
       {{-1, -5}, {-1, -5}, {-1, -5}, {0, 0}},
       {4, 6, 0}},
      {"a tie of inflow and leakage keeps the head-dependent form",
       "1 1 0 0 0 0 0 0\n1 0 0\n1 1 1 1 1 4 5 2 0 1\n",
       {3, 0, 0, 0}, {1, 1, 1, 1},
       {{4, 4, 0}},
       {{-2, -10}, {0, 0}, {0, 0}, {0, 0}},
       {}},
      {"a tributary without active reaches adds the outflow it was given at allocation, 0",
       "1 2 1 0 0 0 0 0\n1 0 0\n1 1 1 2 1 -1 5 2 0 1\n0\n1\n",
       {0.5, 0, 0, 0}, {1, 1, 1, 1},
       {{0, 0, 0}},
       {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
       {0, 0}},
      {"a head at the streambed bottom: the fixed rate C (H - Bbot)",
       "1 1 0 0 0 0 0 0\n1 0 0\n1 1 1 1 1 100 5 2 0 1\n",
       {0, 0, 0, 0}, {1, 1, 1, 1},
       {{100, 10, 90}},
       {{0, -10}, {0, 0}, {0, 0}, {0, 0}},
       {}},
      {"no inflow, a head between the bed top and the stage: the reach gains against the top",
       "1 1 0 0 0 0 0 0\n1 0 0\n1 1 1 1 1 0 5 2 0 1\n",
       {3, 0, 0, 0}, {1, 1, 1, 1},
       {{0, -4, 4}},
       {{-2, -2}, {0, 0}, {0, 0}, {0, 0}},
       {}},
      {"a gaining reach with inflow",
       "1 1 0 0 0 0 0 0\n1 0 0\n1 1 1 1 1 1 5 2 0 1\n",
       {7, 0, 0, 0}, {1, 1, 1, 1},
       {{1, -4, 5}},
       {{-2, -10}, {0, 0}, {0, 0}, {0, 0}},
       {}},
      {"no inflow and a head below the bed top: nothing leaks, no terms",
       "1 1 0 0 0 0 0 0\n1 0 0\n1 1 1 1 1 0 5 2 0 1\n",
       {0.5, 0, 0, 0}, {1, 1, 1, 1},
       {{0, 0, 0}},
       {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
       {}},
      {"reaches in an inactive and a specified-head cell pass their flow on",
       "3 1 0 0 0 0 0 0\n3 0 0\n"
       "1 1 1 1 1 3 5 2 0 1\n1 1 2 1 2 0 5 2 0 1\n1 1 3 1 3 0 5 2 0 1\n",
       {-50, -50, 4, 0}, {0, -1, 1, 1},
       {{3, 0, 3}, {3, 0, 3}, {3, 2, 1}},
       {{0, 0}, {0, 0}, {-2, -10}, {0, 0}},
       {}},
      {"two reaches in one cell add their terms",
       "2 1 0 0 0 0 0 0\n2 0 0\n1 1 2 1 1 10 5 2 0 1\n1 1 2 1 2 0 6 3 0 1\n",
       {0, 4, 0, 0}, {1, 1, 1, 1},
       {{10, 2, 8}, {8, 6, 2}},
       {{0, 0}, {-5, -28}, {0, 0}, {0, 0}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    read(c.str);
    heads(c.h, c.ib);
    form();
    ASSERT_EQ(STRNREACH(), static_cast<int>(c.reaches.size()));
    for (int n = 1; n <= STRNREACH(); ++n) {
      const Reach r = reach(n), e = c.reaches[static_cast<std::size_t>(n - 1)];
      EXPECT_FLOAT_EQ(r.qin, e.qin) << "Qin of reach " << n;
      EXPECT_FLOAT_EQ(r.leak, e.leak) << "leakage of reach " << n;
      EXPECT_FLOAT_EQ(r.qout, e.qout) << "Qout of reach " << n;
    }
    for (int j = 1; j <= kNcol; ++j) {
      EXPECT_DOUBLE_EQ(gbl().DIAGCOEF(j, 1, 1), c.cells[static_cast<std::size_t>(j - 1)].diag) << "column " << j;
      EXPECT_DOUBLE_EQ(gbl().RHSTERM(j, 1, 1), c.cells[static_cast<std::size_t>(j - 1)].rhs) << "column " << j;
    }
    for (std::size_t s = 0; s < c.segout.size(); ++s)
      EXPECT_FLOAT_EQ(STRDATA->SEGOUT[s], c.segout[s]) << "outflow of segment " << s + 1;
    GWF2STR7DEALLOC(1);
  }
}

// Stages by Manning's equation for a wide channel: the first pass of a
// period takes the mean flow Qin / 2, the next one (Qin + Qout) / 2 with the
// outflow of the pass before; a reach in an inactive cell gets its stage.
TEST_F(Stream, ComputedStagesFollowTheWideChannelDepth) {
  read("2 1 0 0 1 1.486 0 0\n2 0 0\n"
       "1 1 1 1 1 50 0 4 0 2\n1 1 2 1 2 0 0 4 0 3\n"
       "10 0.0004 0.03\n20 0.0001 0.05\n");
  EXPECT_TRUE(has_line(" STREAM STAGES WILL BE CALCULATED USING A CONSTANT OF     1.4860"));
  heads({2.5, 0, 0, 0}, {1, 0, 1, 1});
  auto depth = [](double n, double q, double w, double s) { return std::pow(n * q / (1.486 * w * std::sqrt(s)), 0.6); };
  double qout_prev[2] = {0, 0};
  for (int pass = 1; pass <= 3; ++pass) {
    form();
    const Str& d = STRDATA.get();
    const double qin1 = 50;
    const double h1 = 2.0 + depth(0.03, (qin1 + qout_prev[0]) / 2, 10, 0.0004);
    EXPECT_TRUE(close(d.reach(1)[kStrStage], h1, 1e-5, 1e-5)) << "pass " << pass << ": " << d.reach(1)[kStrStage];
    EXPECT_TRUE(close(reach(1).leak, 4 * (h1 - 2.5), 1e-4, 1e-5)) << "pass " << pass;
    const double qin2 = reach(1).qout;
    const double h2 = 3.0 + depth(0.05, (qin2 + qout_prev[1]) / 2, 20, 0.0001);
    EXPECT_TRUE(close(d.reach(2)[kStrStage], h2, 1e-5, 1e-5)) << "pass " << pass << ": " << d.reach(2)[kStrStage];
    EXPECT_FLOAT_EQ(reach(2).leak, 0.0f);  // the inactive cell
    qout_prev[0] = reach(1).qout;
    qout_prev[1] = reach(2).qout;
  }
  GWF2STR7DEALLOC(1);
}

// The budget: one row of the summed leakage in and out; the full record sums
// two reaches of one cell, the compact one lists both with the auxiliary
// values; the flow-out records; the per-reach table with a negative unit.
TEST_F(Stream, BudgetRowRecordsAndTable) {
  read("3 1 0 0 0 0 40 40 AUX IFACE aux xtra\n3 0 0\n"
       "1 1 2 1 1 10 5 2 0 1 7 70\n1 1 2 1 2 0 6 3 0 1 8 80\n1 1 3 1 3 0 5 1 0 1 9 90\n");
  EXPECT_TRUE(has_line(" AUXILIARY STREAM VARIABLE: IFACE"));
  EXPECT_TRUE(has_line(" AUXILIARY STREAM VARIABLE: XTRA"));
  EXPECT_TRUE(has_line(" CELL BUDGETS WILL BE SAVED ON UNITS   40 AND   40"));
  EXPECT_TRUE(has_line("    LAYER   ROW    COL    SEGMENT   REACH   STREAMFLOW      STREAM    STREAMBED     "
                               "STREAMBED BOT  STREAMBED TOP"));
  EXPECT_TRUE(has_line("      3 STREAM REACHES"));
  heads({0, 4, 7, 0});
  // Leakages 2, 6 into column 2 and -2 out of column 3 (Qin 2, gaining).
  bas().ICBCFL = 1;
  GWF2STR7BUD(1, 1, 1);
  EXPECT_EQ(bas().BUDNAME(1), "  STREAM LEAKAGE");
  EXPECT_FLOAT_EQ(bas().BUDVALUE(3, 1), 8.0f);
  EXPECT_FLOAT_EQ(bas().BUDVALUE(4, 1), 2.0f);
  EXPECT_FLOAT_EQ(bas().BUDVALUE(1, 1), 16.0f);
  EXPECT_FLOAT_EQ(bas().BUDVALUE(2, 1), 4.0f);
  EXPECT_EQ(bas().NBUDTERM, 2);
  bas().ICBCFL = 2;
  bas().AUXSAVFLAG = 1;
  GWF2STR7BUD(2, 1, 1);
  const auto recs = records();
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0].text, "  STREAM LEAKAGE");
  EXPECT_EQ(recs[0].type, 0);
  EXPECT_DOUBLE_EQ(recs[0].cell(2, 1, 1), 8.0);
  EXPECT_DOUBLE_EQ(recs[0].cell(3, 1, 1), -2.0);
  EXPECT_DOUBLE_EQ(recs[0].total(), 6.0);
  EXPECT_EQ(recs[1].text, "STREAM FLOW OUT ");
  EXPECT_DOUBLE_EQ(recs[1].cell(2, 1, 1), 8.0 + 2.0);
  EXPECT_DOUBLE_EQ(recs[1].cell(3, 1, 1), 4.0);
  EXPECT_EQ(recs[2].type, 5);
  ASSERT_EQ(recs[2].entries.size(), 3u);
  ASSERT_EQ(recs[2].auxnames.size(), 2u);
  EXPECT_EQ(recs[2].auxnames[0], fixed_width("IFACE", 16));
  const float leak[] = {2, 6, -2}, aux[] = {7, 8, 9};
  const int cell[] = {2, 2, 3};
  for (std::size_t n = 0; n < 3; ++n) {
    EXPECT_EQ(recs[2].entries[n].cell, cell[n]);
    EXPECT_FLOAT_EQ(recs[2].entries[n].q, leak[n]);
    ASSERT_EQ(recs[2].entries[n].aux.size(), 2u);
    EXPECT_FLOAT_EQ(recs[2].entries[n].aux[0], aux[n]);
    EXPECT_FLOAT_EQ(recs[2].entries[n].aux[1], 10 * aux[n]);
  }
  EXPECT_EQ(recs[3].text, "STREAM FLOW OUT ");
  ASSERT_EQ(recs[3].entries.size(), 3u);
  EXPECT_FLOAT_EQ(recs[3].entries[2].q, 4.0f);
  EXPECT_TRUE(recs[3].auxnames.empty());
  GWF2STR7DEALLOC(1);
}

// Which records a step writes, by the units, the step's choice and the
// active reaches: (text, compact type or 0 full, entries) in order.
TEST_F(Stream, RecordsByUnitsAndActiveReaches) {
  struct Rec {
    std::string text;
    int type;
    std::size_t entries;
  };
  const struct {
    const char* what;
    std::string units;
    int count, icbcfl;
    std::vector<Rec> recs;
  } cases[] = {
      {"leakage unit 0: no record of either kind", "0 40", 1, 1, {}},
      {"flow unit without a leakage unit: no flow-out record", "-1 40", 1, 1, {}},
      {"no reaches, full arrays: only a flow-out record of zeros", "40 40", 0, 1, {{"STREAM FLOW OUT ", 0, 0}}},
      {"no reaches, compact: both headers without entries", "40 40", 0, 2,
       {{"  STREAM LEAKAGE", 5, 0}, {"STREAM FLOW OUT ", 5, 0}}},
      {"a reach in an inactive cell is listed with rate 0", "40 40", 1, 2,
       {{"  STREAM LEAKAGE", 5, 1}, {"STREAM FLOW OUT ", 5, 1}}},
      {"no records in a step without them", "40 40", 1, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open_cbc();
    test::make_budget_table();
    read("1 1 0 0 0 0 " + c.units + "\n" + std::to_string(c.count) + " 0 0\n" +
         (c.count > 0 ? "1 1 1 1 1 10 5 2 0 1\n" : ""));
    heads({4, 0, 0, 0}, {0, 1, 1, 1});
    bas().ICBCFL = c.icbcfl;
    GWF2STR7BUD(1, 1, 1);
    EXPECT_EQ(bas().BUDNAME(1), "  STREAM LEAKAGE");
    EXPECT_FLOAT_EQ(budval(3, 1), 0.0f);
    const auto recs = records();
    ASSERT_EQ(recs.size(), c.recs.size());
    for (std::size_t r = 0; r < recs.size(); ++r) {
      EXPECT_EQ(recs[r].text, c.recs[r].text);
      EXPECT_EQ(recs[r].type, c.recs[r].type);
      EXPECT_EQ(recs[r].entries.size(), c.recs[r].entries);
      EXPECT_DOUBLE_EQ(recs[r].total(), recs[r].text == "STREAM FLOW OUT " && c.count > 0 && c.icbcfl == 2 ? 10.0 : 0.0);
    }
    GWF2STR7DEALLOC(1);
  }
}

TEST_F(Stream, NegativeUnitPrintsTheTableUnlessSuppressed) {
  read("1 1 0 0 1 1.0 -1 0\n1 0 0\n1 1 1 1 1 10 0 2 0 1\n10 0.01 0.02\n");
  heads({1, 0, 0, 0});
  bas().ICBCFL = 1;
  GWF2STR7BUD(1, 1, 1);
  EXPECT_TRUE(has_line("            LAYER      ROW     COLUMN     STREAM    REACH      FLOW INTO     FLOW INTO     "
                       "FLOW OUT OF     HEAD IN"));
  EXPECT_TRUE(has_line(std::string(42, ' ') + "NUMBER    NUMBER    STREAM REACH    AQUIFER      STREAM REACH     STREAM"));
  const Str& d = STRDATA.get();
  char row[160];
  std::snprintf(row, sizeof row, "%9.2f", d.reach(1)[kStrStage]);
  const std::string line = test::find_line(listing(), "         1         1         1         1         1    ");
  ASSERT_FALSE(line.empty());
  EXPECT_NE(line.find(row), std::string::npos) << line;
  EXPECT_EQ(records().size(), 0u);
  GWF2STR7DEALLOC(1);
}

// Fixed columns: item 1 (5I10, F10, 2I10, options from column 81) and reach
// lines (5I5, F15, 4F10, auxiliary values from column 81).
TEST_F(Stream, FixedColumnsAndAuxiliaryValuesFromColumn81) {
  gbl().FREEFLAG = 0;
  char item1[128], reach1[128], reach2[128];
  std::snprintf(item1, sizeof item1, "%10d%10d%10d%10d%10d%10.4f%10d%10d", 2, 1, 0, 0, 0, 1.0, 0, 0);
  std::snprintf(reach1, sizeof reach1, "%5d%5d%5d%5d%5d%15.4f%10.3f%10.3f%10.3f%10.3f  6.5", 1, 1, 3, 1, 1, 12.5, 5.0,
                2.0, 0.0, 1.0);
  // A blank flow field reads as 0.
  std::snprintf(reach2, sizeof reach2, "%5d%5d%5d%5d%5d%15s%10.3f%10.3f%10.3f%10.3f  7.5", 1, 1, 4, 1, 2, "", 4.0, 1.0,
                -1.0, 0.0);
  read(std::string(item1) + " aux depth\n" + "         2         0         0\n" + reach1 + "\n" + reach2 + "\n");
  ASSERT_EQ(STRNREACH(), 2);
  const Str& d = STRDATA.get();
  EXPECT_EQ(d.list.NAUX, 1);
  const float want1[] = {1, 1, 3, 1, 1, 12.5f, 5, 2, 0, 1, 6.5f};
  const float want2[] = {1, 1, 4, 1, 2, 0, 4, 1, -1, 0, 7.5f};
  for (int v = 0; v < 11; ++v) {
    EXPECT_FLOAT_EQ(d.reach(1)[v], want1[v]) << "value " << v;
    EXPECT_FLOAT_EQ(d.reach(2)[v], want2[v]) << "value " << v;
  }
  GWF2STR7DEALLOC(1);
}

// A parameter with two instances: the active rows are the named instance's
// reaches with the conductance times the value and the auxiliary values of
// the definition; a period naming no parameter has no reaches.
TEST_F(Stream, ParameterInstancesAreCopiedWithTheirAuxiliaryValues) {
  read("PARAMETER 1 4\n2 1 0 0 0 0 40 0 AUX IFACE\n"
       "SP STR 3.0 2 INSTANCES 2\nA\n1 1 1 1 1 5 5 1 0 1 11\n1 1 2 1 2 0 5 1 0 1 12\n"
       "B\n1 1 3 1 1 6 5 2 0 1 21\n1 1 4 1 2 0 5 2 0 1 22\n"
       "1 0 0\nSP B\n");
  ASSERT_EQ(STRNREACH(), 2);
  const Str& d = STRDATA.get();
  EXPECT_FLOAT_EQ(d.reach(1)[kStrCol], 3.0f);
  EXPECT_FLOAT_EQ(d.reach(1)[kStrCond], 6.0f);
  EXPECT_FLOAT_EQ(d.reach(2)[kStrAux], 22.0f);
  EXPECT_FLOAT_EQ(d.reach(4 + 2)[kStrCond], 2.0f);  // the definition keeps its value
  heads({0, 0, 4, 4});
  bas().ICBCFL = 2;
  bas().AUXSAVFLAG = 1;
  GWF2STR7BUD(1, 1, 1);
  const auto recs = records();
  ASSERT_EQ(recs.size(), 1u);  // no flow-out unit
  ASSERT_EQ(recs[0].entries.size(), 2u);
  EXPECT_FLOAT_EQ(recs[0].entries[0].q, 6.0f);  // 6 * (5 - 4)
  EXPECT_FLOAT_EQ(recs[0].entries[0].aux.at(0), 21.0f);
  EXPECT_FLOAT_EQ(recs[0].entries[1].aux.at(0), 22.0f);
  GWF2STR7DEALLOC(1);
}

// ---- whole runs: a row of cells of 10 x 10, T = 100, the first a specified head ------

struct Strip : test::TestModel {
  explicit Strip(int ncol = 5, double h0 = 0.0) {
    pcg = "# solver\n100 200 1\n1.0E-9 1.0E-7 1.0 2 1 1 1.0\n";
    grid = {1, 1, ncol, 10.0, 10.0, 10.0, {-20.0}};
    ibound.assign(static_cast<std::size_t>(ncol), 1);
    ibound[0] = -1;
    strt.assign(static_cast<std::size_t>(ncol), 0.0);
    strt[0] = h0;
  }
  // Aquifer conductance from the specified head to the last cell.
  double aquifer() const { return T * grid.delc / grid.delr / (grid.ncol - 1); }
};

::testing::AssertionResult runs_normally(test::TestModel& m) {
  const auto r = m.run();
  if (r.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "exit status " << r.status << "\n" << r.out << r.err << m.listing();
}

std::string one_reach(int col, double flow, double stage, double cond, double bot, double top,
                      const std::string& units = "40 40") {
  char buf[200];
  std::snprintf(buf, sizeof buf, "1 1 0 0 0 0 %s\n1 0 0\n1 1 %d 1 1 %.6g %.6g %.6g %.6g %.6g\n", units.c_str(), col,
                flow, stage, cond, bot, top);
  return buf;
}

struct StripResult {
  double h, leak, flow_out, budget_in, budget_out;
};
StripResult strip_result(Strip& m) {
  StripResult r{};
  const int n = m.grid.ncol;
  r.h = m.heads().back().values[m.at(n, 1)];
  r.leak = r.flow_out = std::nan("");
  for (const auto& b : m.budgets()) {
    if (b.text == "  STREAM LEAKAGE") r.leak = b.cell(n, 1, 1);
    if (b.text == "STREAM FLOW OUT ") r.flow_out = b.cell(n, 1, 1);
  }
  const std::string lst = m.listing();
  r.budget_in = test::budget_rate(lst, "STREAM LEAKAGE", false);
  r.budget_out = test::budget_rate(lst, "STREAM LEAKAGE", true);
  for (const double p : test::discrepancies(lst)) EXPECT_LT(std::abs(p), 0.01);
  return r;
}

// The strip ends in one losing reach: the leakage through the bed and the
// aquifer in series, Q = (H - h0) / (1/C + 1/Ca), the head of the reach's
// cell H - Q / C.
TEST(StrRun, StripEndingInOneReachMatchesTheSeriesConductance) {
  const struct {
    const char* what;
    double h0, flow, stage, cond, bot;
    bool capped, below;
  } cases[] = {
      {"head between bed bottom and stage", 0.0, 1000.0, 5.0, 50.0, -5.0, false, false},
      {"head below the bed bottom: C (H - Bbot)", 0.0, 1000.0, 5.0, 50.0, 4.0, false, true},
      {"leakage capped by the inflow", 0.0, 30.0, 5.0, 50.0, -5.0, true, false},
      {"a gaining reach", 8.0, 10.0, 5.0, 50.0, -5.0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Strip m(5, c.h0);
    m.packages = {{"STR", one_reach(5, c.flow, c.stage, c.cond, c.bot, c.bot + 1.0)}};
    ASSERT_TRUE(runs_normally(m));
    const StripResult r = strip_result(m);
    const double ca = m.aquifer();
    double q = (c.stage - c.h0) / (1.0 / c.cond + 1.0 / ca);
    if (c.below) q = c.cond * (c.stage - c.bot);
    if (c.capped) q = c.flow;
    const double h = c.h0 + q / ca;
    EXPECT_TRUE(close(r.h, h, 1e-4, 1e-5)) << r.h << " vs " << h;
    EXPECT_TRUE(close(r.leak, q, 1e-3, 1e-5)) << r.leak << " vs " << q;
    EXPECT_TRUE(close(r.flow_out, c.flow - q, 1e-3, 1e-5)) << r.flow_out;
    if (c.below) {
      EXPECT_LT(r.h, c.bot);
    }
    if (!c.below && !c.capped) {
      EXPECT_TRUE(close(q, c.cond * (c.stage - r.h), 1e-3, 1e-5));
    }
    EXPECT_TRUE(close(r.budget_in, std::max(q, 0.0), 1e-3, 1e-5)) << r.budget_in;
    EXPECT_TRUE(close(r.budget_out, std::max(-q, 0.0), 1e-3, 1e-5)) << r.budget_out;
  }
}

// Computed stages in a whole run: the listed stage is the bed top plus the
// wide-channel depth of the reach's mean flow, and the leakage follows it.
TEST(StrRun, ComputedStageAndLeakageAgreeAtConvergence) {
  Strip m(5, 0.0);
  m.packages = {{"STR", "1 1 0 0 1 1.486 -1 0\n1 0 0\n1 1 5 1 1 200 0 20 -5 2\n15 0.0005 0.035\n"}};
  ASSERT_TRUE(runs_normally(m));
  const std::string lst = m.listing();
  const std::string line = test::find_line(lst, "         1         1         5         1         1    ");
  ASSERT_FALSE(line.empty()) << lst;
  double qin = 0, leak = 0, qout = 0, stage = 0;
  ASSERT_EQ(std::sscanf(line.c_str() + 56, "%lf %lf %lf %lf", &qin, &leak, &qout, &stage), 4) << line;
  const double depth = std::pow(0.035 * (qin + qout) / 2 / (1.486 * 15 * std::sqrt(0.0005)), 0.6);
  EXPECT_NEAR(stage, 2.0 + depth, 0.006) << line;
  const double h = m.heads().back().values[m.at(5, 1)];
  EXPECT_TRUE(close(leak, 20 * (2.0 + depth - h), 1e-2, 1e-4)) << line << " head " << h;
  EXPECT_TRUE(close(h, leak / m.aquifer(), 1e-4, 1e-4));
}

// Two reaches of one cell and one reach in a second: the budget row equals
// the records, summed per cell in the full array and listed per reach in
// the compact list.
TEST(StrRun, BudgetRowEqualsTheRecords) {
  for (const bool compact : {false, true}) {
    SCOPED_TRACE(compact ? "compact" : "full");
    Strip m(5, 0.0);
    m.packages = {{"STR", "3 1 0 0 0 0 40 40\n3 0 0\n"
                          "1 1 4 1 1 100 5 10 -5 -4\n1 1 4 1 2 0 5 10 -5 -4\n1 1 5 1 3 0 5 10 -5 -4\n"}};
    if (compact) m.oc = "HEAD SAVE UNIT 30\nCOMPACT BUDGET\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n";
    ASSERT_TRUE(runs_normally(m));
    double total = 0, flow_total = 0;
    std::size_t entries = 0;
    for (const auto& b : m.budgets()) {
      if (b.text == "  STREAM LEAKAGE") {
        total = b.total();
        entries = b.entries.size();
      }
      if (b.text == "STREAM FLOW OUT ") flow_total = b.total();
    }
    EXPECT_EQ(entries, compact ? 3u : 0u);
    const double in = test::budget_rate(m.listing(), "STREAM LEAKAGE", false);
    EXPECT_TRUE(close(in, total, 1e-3, 1e-5)) << in << " vs " << total;
    EXPECT_GT(total, 0.0);
    // Flow out of the three reaches: 100 - L1, 100 - L1 - L2, 100 - L.
    EXPECT_GT(flow_total, 0.0);
  }
}

// ---- bad input --------------------------------------------------------------------

TEST(StrRun, BadInputStopsWithItsMessage) {
  const std::string r1 = "1 1 5 1 1 10 5 1 0 1\n";
  const struct {
    const char* what;
    std::string str;
    std::vector<std::string> messages;
  } cases[] = {
      {"more reaches than MXACTS", "1 1 0 0 0 0 0 0\n2 0 0\n" + r1 + r1,
       {"THE NUMBER OF ACTIVE STREAM CELLS (     2) IS GREATER THAN MXACTS(     1)"}},
      {"layer outside the grid", "1 1 0 0 0 0 0 0\n1 0 0\n2 1 5 1 1 10 5 1 0 1\n",
       {" Layer number in list is outside of the grid", "m.STR:3"}},
      {"row outside the grid", "1 1 0 0 0 0 0 0\n1 0 0\n1 0 5 1 1 10 5 1 0 1\n",
       {" Row number in list is outside of the grid"}},
      {"column outside the grid", "1 1 0 0 0 0 0 0\n1 0 0\n1 1 6 1 1 10 5 1 0 1\n",
       {" Column number in list is outside of the grid"}},
      {"segment beyond the segments", "1 1 0 0 0 0 0 0\n1 0 0\n1 1 5 2 1 10 5 1 0 1\n",
       {"m.STR:3: the segment of a stream reach must be from 1 to 1, got 2"}},
      {"reach number 0", "1 1 0 0 0 0 0 0\n1 0 0\n1 1 5 1 0 10 5 1 0 1\n",
       {"the reach number of a stream reach must be 1 or more, got 0"}},
      {"reaches not from 1", "2 1 0 0 0 0 0 0\n2 0 0\n1 1 4 1 2 10 5 1 0 1\n1 1 5 1 3 0 5 1 0 1\n",
       {"m.STR:3: STR active reach 1: the reaches of segment 1 must be numbered from 1"}},
      {"a reach skipped", "2 1 0 0 0 0 0 0\n2 0 0\n1 1 4 1 1 10 5 1 0 1\n1 1 5 1 3 0 5 1 0 1\n",
       {"m.STR:4: STR active reach 2: reach 1 of segment 1 must be followed by reach 2"}},
      {"segments out of order", "2 2 0 0 0 0 0 0\n2 0 0\n1 1 4 2 1 10 5 1 0 1\n1 1 5 1 1 0 5 1 0 1\n",
       {"m.STR:4: STR active reach 2: the segments must be listed in increasing order"}},
      {"a tributary numbered above its segment", "2 2 1 0 0 0 0 0\n2 0 0\n1 1 4 1 1 10 5 1 0 1\n"
                                                  "1 1 5 2 1 -1 5 1 0 1\n2\n1\n",
       {"a tributary of stream segment 1 must be 0 (none) or a segment numbered below it, got 2"}},
      {"a tributary beyond the segments", "2 2 1 0 0 0 0 0\n2 0 0\n1 1 4 1 1 10 5 1 0 1\n"
                                          "1 1 5 2 1 -1 5 1 0 1\n0\n9\n",
       {"a tributary of stream segment 2 must be 0 (none) or a segment numbered below it, got 9"}},
      {"a segment diverted from itself", "2 2 0 1 0 0 0 0\n2 0 0\n1 1 4 1 1 10 5 1 0 1\n"
                                         "1 1 5 2 1 3 5 1 0 1\n0\n2\n",
       {"the upstream segment of stream segment 2 must be 0 (no diversion) or a segment numbered below it, got 2"}},
      {"a negative upstream segment", "2 2 0 1 0 0 0 0\n2 0 0\n1 1 4 1 1 10 5 1 0 1\n"
                                      "1 1 5 2 1 3 5 1 0 1\n-1\n0\n",
       {"got -1"}},
      {"zero width", "1 1 0 0 1 1.486 0 0\n1 0 0\n" + r1 + "0 0.001 0.03\n",
       {"m.STR:4: the width of active stream reach 1 must be a finite number greater than 0, got 0"}},
      {"negative slope", "1 1 0 0 1 1.486 0 0\n1 0 0\n" + r1 + "10 -0.001 0.03\n", {"the slope of active"}},
      {"zero roughness", "1 1 0 0 1 1.486 0 0\n1 0 0\n" + r1 + "10 0.001 0\n", {"the roughness coefficient of"}},
      {"a width and slope whose product vanishes", "1 1 0 0 1 1e-20 0 0\n1 0 0\n" + r1 + "1e-20 1e-20 0.03\n",
       {"m.STR:4: the stage constant 1e-20 times the width and the square root of the slope of active stream reach 1"}},
      {"a stage constant of 0", "1 1 0 0 1 0 0 0\n1 0 0\n" + r1 + "10 0.001 0.03\n",
       {"m.STR:1: with computed stages the constant of the stage equation must be greater than 0, got 0"}},
      {"negative MXACTS", "-1 1 0 0 0 0 0 0\n", {"the maximum number of active entries must be 0 or more, got -1"}},
      {"absurd MXACTS", "2000000000 1 0 0 0 0 0 0\n", {"the STR reach list"}},
      {"negative tributaries", "1 1 -1 0 0 0 0 0\n", {"the number of tributaries of a segment must be 0 or more, got -1"}},
      {"negative diversion flag", "1 1 0 -2 0 0 0 0\n", {"the diversion flag must be 0 (none) or more, got -2"}},
      {"leakage unit not open", "1 1 0 0 0 0 55 0\n", {"unit is not open"}},
      {"flow unit not open", "1 1 0 0 0 0 40 56\n", {"unit is not open"}},
      {"an undefined parameter", "PARAMETER 1 1\n1 1 0 0 0 0 0 0\nP1 STR 1.0 1\n" + r1 + "1 0 0\nP2\n",
       {"P2"}},
      {"parameters beyond MXACTS", "PARAMETER 2 2\n1 1 0 0 0 0 0 0\nP1 STR 1.0 1\n" + r1 + "P2 STR 1.0 1\n" + r1 +
                                       "2 0 0\nP1\nP2\n",
       {"THE NUMBER OF ACTIVE STREAM CELLS (     2) IS GREATER THAN MXACTS(     1)"}},
      {"a parameter of another type", "PARAMETER 1 1\n1 1 0 0 0 0 0 0\nP1 RIV 1.0 1\n" + r1, {}},
      {"reach lines missing", "1 1 0 0 0 0 0 0\n1 0 0\n", {"m.STR:2: stream reach 1 of 1 expected, got end of file"}},
  };
  for (const auto& c : cases) {
    Strip m;
    m.packages = {{"STR", c.str}};
    const auto r = m.run();
    test::expect_stopped(r, m.listing(), c.messages, c.what, {.seen = test::Seen::ListingOrScreen});
  }
}

// A 21st auxiliary name is named in a warning, and the run goes on.
TEST(StrRun, TwentyFirstAuxiliaryNameIsWarnedAbout) {
  Strip m;
  std::string item1 = "1 1 0 0 0 0 0 0";
  for (int a = 1; a <= 21; ++a) item1 += " AUX A" + std::to_string(a);
  m.packages = {{"STR", item1 + "\n1 0 0\n1 1 5 1 1 10 5 1 0 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\n"}};
  ASSERT_TRUE(runs_normally(m));
  const std::string lst = m.listing();
  EXPECT_NE(lst.find("*** WARNING *** m.STR:1: only 20 auxiliary variables are kept; this one is ignored, got A21"),
            std::string::npos)
      << lst;
  EXPECT_NE(lst.find("AUXILIARY STREAM VARIABLE: A20"), std::string::npos);
}

// A negative count reuses the last period's reaches; a count of 0 leaves
// none active (and reads no tables).
TEST(StrRun, ReusedAndEmptyPeriods) {
  Strip m;
  m.periods = {{1.0, 1, 1.0, true}, {1.0, 1, 1.0, true}, {1.0, 1, 1.0, true}};
  m.oc = "HEAD SAVE UNIT 30\n";
  for (int p = 1; p <= 3; ++p) m.oc += "PERIOD " + std::to_string(p) + " STEP 1\nSAVE HEAD\nSAVE BUDGET\nPRINT BUDGET\n";
  m.packages = {{"STR", "1 1 1 0 0 0 40 0\n1 0 0\n1 1 5 1 1 1000 5 50 -5 -4\n0\n-1 0 0\n0 0 0\n"}};
  ASSERT_TRUE(runs_normally(m));
  const std::string lst = m.listing();
  EXPECT_NE(lst.find(" REUSING STREAM NODES FROM LAST STRESS PERIOD"), std::string::npos);
  EXPECT_NE(lst.find("      0 STREAM REACHES"), std::string::npos);
  std::vector<double> leak;
  for (const auto& b : m.budgets())
    if (b.text == "  STREAM LEAKAGE") leak.push_back(b.cell(5, 1, 1));
  // No leakage record in a step without reaches.
  ASSERT_EQ(leak.size(), 2u);
  const double q = 5.0 / (1.0 / 50 + 1.0 / m.aquifer());
  EXPECT_TRUE(close(leak[0], q, 1e-3, 1e-5)) << leak[0];
  EXPECT_TRUE(close(leak[1], q, 1e-3, 1e-5)) << leak[1];
  EXPECT_TRUE(close(m.heads().back().values[m.at(5, 1)], 0.0, 1e-6, 0.0));
}

// No reaches at all: MXACTS 0 and no PARAMETER line reads no period data.
TEST(StrRun, NoReachesNeedNoPeriodData) {
  Strip m;
  m.packages = {{"STR", "0 0 0 0 0 0 40 40\n"}};
  ASSERT_TRUE(runs_normally(m));
  EXPECT_EQ(test::budget_rate(m.listing(), "STREAM LEAKAGE", false), 0.0);
}

}  // namespace
}  // namespace pel
