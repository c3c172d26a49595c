// Whole runs of small models with areal boundaries (block-centred flow,
// conjugate-gradient solver) checked against closed forms: recharge held
// by a general-head boundary, evapotranspiration at heads in each range of
// its rate, segmented evapotranspiration against the straight line and
// against a two-segment curve, recharge to the highest active cell below a
// no-flow top; the budget balancing in every run; bad input ending the run.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/model.h"
#include "support/run.h"

namespace pel {
namespace {

using test::budget_rate;

// Cells of 10 x 10 (area 100) in one row, a general-head boundary of
// conductance C and head hb in each cell of the lowest layer, solved to a
// tight closure.  With the same areal input in every column the columns
// stand at the same head and exchange nothing, so each column is the
// closed form of one cell (the solver needs a neighbour to keep a cell).
struct Model : test::TestModel {
  static constexpr double kArea = 100.0;
  explicit Model(int nlay = 1, int ncol = 2) {
    const int nrow = 1;
    pcg = "# solver\n100 200 1\n1.0E-9 1.0E-7 1.0 2 1 1 1.0\n";
    grid = {nlay, nrow, ncol, 10.0, 10.0, 0.0, {}};
    for (int k = 1; k <= nlay; ++k) grid.bottoms.push_back(-10.0 * k);
    ibound.assign(static_cast<std::size_t>(nlay) * nrow * ncol, 1);
    strt.assign(ibound.size(), 0.0);
    vcont = 0.5;
    oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n";
  }
  void ghb(double hb, double cond) {
    std::ostringstream s;
    s.precision(12);
    s << grid.ncol << " 0\n" << grid.ncol << "\n";
    for (int j = 1; j <= grid.ncol; ++j) s << grid.nlay << " 1 " << j << " " << hb << " " << cond << "\n";
    packages.push_back({"GHB", s.str()});
  }
  // Head of a cell in the last record of its layer.
  double head(int j, int i, int k) const {
    double h = std::nan("");
    for (const auto& r : heads())
      if (r.ilay == k) h = r.values[at(j, i, 1)];
    return h;
  }
  // Every discrepancy of the listing's budget tables small.
  void expect_balanced() const {
    const auto d = test::discrepancies(listing());
    ASSERT_FALSE(d.empty());
    for (double x : d) EXPECT_LT(std::abs(x), 0.01) << "percent discrepancy";
  }
};

#define RUN(m)                                                   \
  do {                                                           \
    const auto r_ = (m).run();                                   \
    ASSERT_EQ(r_.status, 0) << r_.out << (m).listing();          \
  } while (0)

std::string num(double v) {
  std::ostringstream s;
  s.precision(12);
  s << v;
  return s.str();
}

// ---- recharge ----------------------------------------------------------------------

TEST(ArealPhysics, RechargeHeldByAHeadBoundaryReachesTheClosedFormHead) {
  // Steady state: R A = C (h - hb), so h = hb + R A / C, whatever option
  // takes the one cell.
  struct Case {
    const char* what;
    int option;
    double rate, hb, cond;
  };
  const Case cases[] = {
      {"top layer", 1, 0.01, 3.0, 2.0},
      {"given layer", 2, 0.004, -1.0, 0.5},
      {"highest active cell", 3, 0.02, 0.0, 4.0},
      {"a withdrawal", 1, -0.01, 5.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Model m;
    std::string rch = std::to_string(c.option) + " 40\n1 1\nCONSTANT " + num(c.rate) + "\n";
    if (c.option == 2) rch += "CONSTANT 1\n";
    m.packages.push_back({"RCH", rch});
    m.ghb(c.hb, c.cond);
    RUN(m);
    const double q = c.rate * Model::kArea;
    EXPECT_NEAR(m.head(1, 1, 1), c.hb + q / c.cond, 1e-5);
    EXPECT_NEAR(m.head(2, 1, 1), c.hb + q / c.cond, 1e-5);
    const std::string lst = m.listing();
    EXPECT_NEAR(budget_rate(lst, "RECHARGE", false), 2 * std::max(q, 0.0), 1e-5);
    EXPECT_NEAR(budget_rate(lst, "RECHARGE", true), 2 * std::max(-q, 0.0), 1e-5);
    m.expect_balanced();
    bool found = false;
    for (const auto& r : m.budgets())
      if (r.text == "        RECHARGE") {
        found = true;
        EXPECT_NEAR(r.cell(1, 1, 1), q, 1e-6);
      }
    EXPECT_TRUE(found) << "no recharge record";
  }
}

TEST(ArealPhysics, RechargeToTheHighestActiveCellLandsBelowANoFlowTop) {
  // Three layers of 2 x 1 columns: in column 1 the top cell is no-flow, so
  // the recharge goes to layer 2; in column 2 the top cell has specified
  // head 0, so the column gets nothing.  The water leaves through that cell
  // and the boundaries in layer 3.
  Model m(3, 2);
  m.ibound[m.at(1, 1, 1)] = 0;
  m.ibound[m.at(2, 1, 1)] = -1;
  m.oc = "HEAD SAVE UNIT 30\nCOMPACT BUDGET\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n";
  m.packages.push_back({"RCH", "3 40\n1\nCONSTANT 0.01\n"});
  m.ghb(0.0, 1.0);
  RUN(m);
  m.expect_balanced();
  EXPECT_NEAR(budget_rate(m.listing(), "RECHARGE", false), 1.0, 1e-5);
  bool found = false;
  for (const auto& r : m.budgets()) {
    if (r.text != "        RECHARGE") continue;
    found = true;
    ASSERT_EQ(r.type, 3);
    ASSERT_EQ(r.layer_ind.size(), 2u);
    EXPECT_EQ(r.layer_ind[0], 2);
    EXPECT_EQ(r.layer_ind[1], 1);  // nothing received: layer 1 stands
    EXPECT_NEAR(r.values[0], 1.0, 1e-6);
    EXPECT_NEAR(r.values[1], 0.0, 1e-12);
  }
  EXPECT_TRUE(found) << "no recharge record";
  // The cell that receives the recharge has the highest head of the model.
  const double h = m.head(1, 1, 2);
  EXPECT_GT(h, 0.0);
  for (int k = 2; k <= 3; ++k)
    for (int j = 1; j <= 2; ++j)
      if (j != 1 || k != 2) {
        EXPECT_LT(m.head(j, 1, k), h) << "column " << j << ", layer " << k;
      }
}

// ---- evapotranspiration ------------------------------------------------------------------

// One cell, a boundary of head hb and conductance C, and evapotranspiration
// of surface S, rate R per area and extinction depth X.  Steady state: the
// boundary's inflow C (hb - h) equals the evapotranspiration at h.
struct EtCase {
  const char* what;
  double hb, surf, rate, exdp;
};
constexpr double kCond = 1.0;
const EtCase kEtCases[] = {
    {"head above the surface", 20.0, 5.0, 0.01, 4.0},  // h = 19, above S
    {"head between surface and extinction depth", 5.0, 6.0, 0.02, 4.0},
    {"head below the extinction depth", -3.0, 5.0, 0.01, 4.0},
};

// The head of the closed form and the outflow it carries.
void et_closed_form(const EtCase& c, double& h, double& q) {
  const double ra = c.rate * Model::kArea;
  h = c.hb - ra / kCond;
  if (h >= c.surf) {
    q = ra;
    return;
  }
  if (c.hb <= c.surf - c.exdp) {
    h = c.hb;
    q = 0.0;
    return;
  }
  h = (kCond * c.hb - ra + ra * c.surf / c.exdp) / (kCond + ra / c.exdp);
  q = ra * (1.0 - (c.surf - h) / c.exdp);
}

std::string et_arrays(const EtCase& c) {
  return "CONSTANT " + num(c.surf) + "\nCONSTANT " + num(c.rate) + "\nCONSTANT " + num(c.exdp) + "\n";
}

TEST(ArealPhysics, EvapotranspirationAtHeadsInEachRangeOfItsRate) {
  for (const EtCase& c : kEtCases) {
    SCOPED_TRACE(c.what);
    double h = 0, q = 0;
    et_closed_form(c, h, q);
    Model m;
    m.strt.assign(2, c.hb);
    m.packages.push_back({"EVT", "1 40\n1 1 1\n" + et_arrays(c)});
    m.ghb(c.hb, kCond);
    RUN(m);
    EXPECT_NEAR(m.head(1, 1, 1), h, 1e-5);
    EXPECT_NEAR(budget_rate(m.listing(), "ET", true), 2 * q, 1e-5);
    EXPECT_NEAR(budget_rate(m.listing(), "ET", false), 0.0, 1e-12);
    m.expect_balanced();
  }
}

TEST(ArealPhysics, SegmentedEvapotranspirationWithOneSegmentEqualsEvapotranspiration) {
  for (const EtCase& c : kEtCases) {
    SCOPED_TRACE(c.what);
    double h = 0, q = 0;
    et_closed_form(c, h, q);
    Model evt, ets;
    evt.strt.assign(2, c.hb);
    ets.strt.assign(2, c.hb);
    evt.packages.push_back({"EVT", "1 40\n1 1 1\n" + et_arrays(c)});
    ets.packages.push_back({"ETS", "1 40 0 1\n1 1 1\n" + et_arrays(c)});
    evt.ghb(c.hb, kCond);
    ets.ghb(c.hb, kCond);
    RUN(evt);
    RUN(ets);
    EXPECT_NEAR(ets.head(1, 1, 1), evt.head(1, 1, 1), 1e-6);
    EXPECT_NEAR(ets.head(1, 1, 1), h, 1e-5);
    EXPECT_NEAR(budget_rate(ets.listing(), "ET SEGMENTS", true), budget_rate(evt.listing(), "ET", true), 1e-6);
    ets.expect_balanced();
  }
}

TEST(ArealPhysics, TwoSegmentCurveGivesTheHeadOfItsSegment) {
  // Breakpoint (0.25, 0.75): the rate falls by a quarter over the first
  // quarter of the depth, then by three quarters over the rest.  With the
  // head found on either segment, the boundary's inflow C (hb - h) equals
  // the segment's line C e1 - s (d - X p1).
  struct Case {
    const char* what;
    double hb;
    int segment;
  };
  const double surf = 10.0, rate = 0.02, exdp = 8.0, p = 0.25, e = 0.75;
  const Case cases[] = {{"first segment", 10.5, 1}, {"second segment", 6.0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double ra = rate * Model::kArea;
    const double p1 = c.segment == 1 ? 0.0 : p, e1 = c.segment == 1 ? 1.0 : e;
    const double p2 = c.segment == 1 ? p : 1.0, e2 = c.segment == 1 ? e : 0.0;
    const double s = (e1 - e2) * ra / ((p2 - p1) * exdp);
    // C (hb - h) = ra e1 - s (surf - h - X p1)
    const double h = (kCond * c.hb - ra * e1 + s * (surf - exdp * p1)) / (kCond + s);
    const double d = surf - h;
    ASSERT_GT(d, exdp * p1);
    ASSERT_LT(d, exdp * p2);
    Model m;
    m.strt.assign(2, c.hb);
    m.packages.push_back({"ETS", "1 40 0 2\n1 1 1 0 1\nCONSTANT " + num(surf) + "\nCONSTANT " + num(rate) +
                                     "\nCONSTANT " + num(exdp) + "\nCONSTANT " + num(p) + "\nCONSTANT " + num(e) +
                                     "\n"});
    m.ghb(c.hb, kCond);
    RUN(m);
    EXPECT_NEAR(m.head(1, 1, 1), h, 1e-5);
    EXPECT_NEAR(budget_rate(m.listing(), "ET SEGMENTS", true), 2 * kCond * (c.hb - h), 1e-5);
    m.expect_balanced();
  }
}

// ---- all three together ------------------------------------------------------------------

TEST(ArealPhysics, AllThreeTogetherBalanceInSteadyAndTransientSteps) {
  // Two layers of 3 x 4 columns with a no-flow and a specified-head top
  // cell: recharge to the highest active cell from a parameter, reused in
  // period 2; evapotranspiration from given layers with a new rate in
  // period 2; segmented evapotranspiration reused.  Every step's budget
  // balances, and the cumulative recharge is its rate times the time run.
  Model m(2, 4);
  m.grid.nrow = 3;
  m.ibound.assign(24, 1);
  m.ibound[0] = 0;
  m.ibound[11] = -1;
  m.strt.assign(24, -1.0);
  m.vcont = 0.1;
  m.S = 1e-2;
  m.periods = {{1.0, 1, 1.0, true}, {3.0, 3, 1.0, false}};
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nPRINT BUDGET\nPERIOD 2 STEP 1\nPRINT BUDGET\n"
         "PERIOD 2 STEP 2\nPRINT BUDGET\nPERIOD 2 STEP 3\nPRINT BUDGET\n";
  m.packages = {{"EVT", "2 40\n1 1 1 1\nCONSTANT 0.0\nCONSTANT 0.001\nCONSTANT 5.0\n"
                        "INTERNAL 1 (FREE) 0\n1 1 2 2\n1 2 2 1\n2 2 1 1\n"
                        "-1 1 -1 -1\nCONSTANT 0.002\n"},
                {"GHB", "1 40\n1\n2 3 4 -5.0 2.0\n-1\n"},
                {"RCH", "PARAMETER 1\n3 40\nR1 RCH 0.004 1\nNONE ALL\n1\nR1\n-1\n"},
                {"ETS", "1 40 0 3\n1 1 1 0 1\nCONSTANT -0.5\nCONSTANT 0.001\nCONSTANT 4.0\n"
                        "CONSTANT 0.25\nCONSTANT 0.6\nCONSTANT 0.5\nCONSTANT 0.2\n-1 -1 -1 0 -1\n"}};
  RUN(m);
  const std::string lst = m.listing();
  const auto d = test::discrepancies(lst);
  ASSERT_EQ(d.size(), 8u) << lst;  // four tables, cumulative and rate
  for (double x : d) EXPECT_LT(std::abs(x), 0.01) << "percent discrepancy";
  // Recharge reaches 11 of the 12 columns (the specified-head top ends one
  // search), 0.4 each.
  EXPECT_NEAR(budget_rate(lst, "RECHARGE", false), 4.4, 1e-4);
  // The cumulative recharge of the last table (its inflow side comes
  // first): 4.4 over the run's 4 time units.
  std::vector<std::string> rows;
  for (const auto& l : test::lines_of(lst))
    if (l.find(" RECHARGE =") != std::string::npos) rows.push_back(l);
  ASSERT_GE(rows.size(), 2u);
  const std::string& in_row = rows[rows.size() - 2];
  EXPECT_NEAR(std::stod(in_row.substr(in_row.find('=') + 1)), 17.6, 1e-3) << in_row;
  EXPECT_GT(budget_rate(lst, "ET", true), 0.0);
  EXPECT_GT(budget_rate(lst, "ET SEGMENTS", true), 0.0);
}

// ---- bad input ---------------------------------------------------------------------------

TEST(ArealPhysics, BadInputEndsTheRunWithItsMessage) {
  struct Case {
    const char* what;
    const char* type;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"recharge option 4", "RCH", "4 0\n1\nCONSTANT 0.01\n", "ILLEGAL RECHARGE OPTION CODE (NRCHOP =     4)"},
      {"recharge layer 0", "RCH", "2 0\n1 1\nCONSTANT 0.01\nCONSTANT 0\n",
       "INVALID LAYER NUMBER IN IRCH FOR COLUMN   1  ROW   1  :   0"},
      {"recharge layer beyond the grid", "RCH", "2 0\n1 1\nCONSTANT 0.01\nCONSTANT 2\n",
       "INVALID LAYER NUMBER IN IRCH FOR COLUMN   1  ROW   1  :   2"},
      {"evapotranspiration option 0", "EVT", "0 0\n", "ILLEGAL ET OPTION CODE (NEVTOP =     0)"},
      {"evapotranspiration layer 3", "EVT", "2 0\n1 1 1 1\nCONSTANT 1\nCONSTANT 0.01\nCONSTANT 1\nCONSTANT 3\n",
       "INVALID LAYER NUMBER IN IEVT FOR COLUMN   1  ROW   1  :   3"},
      {"negative extinction depth", "EVT", "1 0\n1 1 1\nCONSTANT 1\nCONSTANT 0.01\nCONSTANT -2\n",
       "m.EVT:5: EXDP (extinction depth) of column 1, row 1 must not be negative, got -2"},
      {"segments option 5", "ETS", "5 0 0 1\n", "ILLEGAL ET OPTION CODE. SIMULATION ABORTING"},
      {"no segment", "ETS", "1 0 0 0\n", "LEAST ONE SEGMENT -- STOP EXECUTION (GWF2ETS7ALP)"},
      {"segment layer beyond the grid", "ETS",
       "2 0 0 1\n1 1 1 1\nCONSTANT 1\nCONSTANT 0.01\nCONSTANT 1\nCONSTANT -1\n",
       "m.ETS:6: IETS of column 1, row 1 must be a layer from 0 to 1, got -1"},
      {"negative segment extinction depth", "ETS", "1 0 0 1\n1 1 1\nCONSTANT 1\nCONSTANT 0.01\nCONSTANT -1\n",
       "m.ETS:5: ETSX (extinction depth) of column 1, row 1 must not be negative, got -1"},
      {"depth proportions out of order", "ETS",
       "1 0 0 3\n1 1 1 0 1\nCONSTANT 1\nCONSTANT 0.01\nCONSTANT 1\nCONSTANT 0.6\nCONSTANT 0.5\nCONSTANT 0.4\n"
       "CONSTANT 0.2\n",
       "m.ETS:8: PXDP of segment 2 at column 1, row 1 must lie from the proportion of the segment before (0.6) to 1"},
      {"depth proportion beyond the extinction depth", "ETS",
       "1 0 0 2\n1 1 1 0 1\nCONSTANT 1\nCONSTANT 0.01\nCONSTANT 1\nCONSTANT 1.5\nCONSTANT 0.5\n",
       "m.ETS:6: PXDP of segment 1 at column 1, row 1 must lie from the proportion"},
      {"parameters but none named", "RCH",
       "PARAMETER 1\n1 0\nR1 RCH 0.001 1\nNONE ALL\n0\n",
       "ERROR: When parameters are defined for the RCH Package, at least one parameter"},
      {"parameter of another type", "EVT", "PARAMETER 1\n1 0\nE1 RCH 0.001 1\nNONE ALL\n",
       "Parameter type must be EVT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Model m;
    m.packages.push_back({c.type, c.text});
    m.ghb(0.0, 1.0);
    const auto r = m.run();
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(test::contains(m.listing(), c.message)) << m.listing();
    EXPECT_TRUE(test::contains(r.err, c.message)) << r.err;
  }
}

}  // namespace
}  // namespace pel
