// Whole runs of the Newton formulation (UPW with the Newton solver): a
// confined model solves as under PCG, a water-table strip follows Dupuit,
// a top layer that dries under pumping converges with its dry heads at or
// below the cell bottoms and a balanced budget; the input the formulation
// refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/model.h"

namespace pel {
namespace {

using test::close;
using test::constant_array;
using test::TestModel;

using test::upw_file;
using test::UpwLayer;

constexpr const char* kZrkModerate = "# Newton\n1.0E-5 1.0E-3 200 1.0E-4 1 1 1 MODERATE\n";

void use_newton(TestModel& m, const std::string& upw, const std::string& zrk = kZrkModerate) {
  m.flow_type = "UPW";
  m.bcf = upw;
  m.solver = "ZRK";
  m.pcg = zrk;
}

// The same two confined layers under LPF and the conjugate-gradient solver:
// the reference a run of the Newton formulation is compared with.
void use_lpf_two_confined_layers(TestModel& m, const std::string& arrays) {
  m.flow_type = "LPF";
  m.bcf = "# lpf\n40 -888.0 0\n0 0\n0 0\n1.0 1.0\n0 0\n0 0\n" + arrays;
  m.pcg = "# solver\n50 100 1\n1.0E-8 1.0E-6 1.0 2 1 1 1.0\n";
}

// The heads of a strip of n cells of length dx and width w between heads h1
// and hn on a flat base at 0, with recharge W on every cell between them,
// as the upstream-weighted scheme discretises it: the flow across a face is
// K w t(h_up) (h_j - h_j+1) / dx, h_up the head of the higher cell, and each
// cell passes on what it receives plus its recharge.  t is the saturated
// thickness of a layer of thickness `top` smoothed by the fraction e (the
// ZRK file's thickness factor): t(h) = a h + (1 - a) top / 2, a = 1 / (1 - e),
// away from the layer's bottom and top.  The flow across the first face is
// found by bisection so that the last head is hn; `face` receives the flows
// across the n - 1 faces.
std::vector<double> upstream_strip(int n, double dx, double w, double K, double W, double h1, double hn,
                                   double top, double e, std::vector<double>& face) {
  const double a = 1.0 / (1.0 - e), b = (1.0 - a) * 0.5 * top;
  std::vector<double> h(static_cast<std::size_t>(n));
  const auto march = [&](double q1) {
    h[0] = h1;
    double q = q1;
    for (int j = 0; j + 1 < n; ++j) {
      if (j > 0) q += W * dx * w;
      face[static_cast<std::size_t>(j)] = q;
      const double c = q * dx / (K * w);
      const double hj = h[static_cast<std::size_t>(j)];
      double next;
      if (q >= 0) {
        next = hj - c / (a * hj + b);  // the cell itself is upstream
      } else {
        // The next cell is upstream: (a next + b) (hj - next) = c.
        const double p = a * hj - b;
        next = (p + std::sqrt(p * p + 4.0 * a * (b * hj - c))) / (2.0 * a);
      }
      if (!(next > 0)) return -1.0e30;  // dried out: the first flow is too large
      h[static_cast<std::size_t>(j + 1)] = next;
    }
    return h.back();
  };
  face.assign(static_cast<std::size_t>(n - 1), 0.0);
  double lo = -1.0e4, hi = 1.0e4;  // the last head falls as the first flow grows
  for (int it = 0; it < 200; ++it) {
    const double mid = 0.5 * (lo + hi);
    (march(mid) > hn ? lo : hi) = mid;
  }
  march(0.5 * (lo + hi));
  return h;
}

// Two confined layers, wells and a fixed-head column: the same heads and
// flows as the conjugate-gradient solve of the same model under LPF.
TEST(NewtonPhysics, ConfinedModelSolvesAsPcgDoes) {
  auto build = test::newton_confined_grid;
  const std::string arrays = constant_array(4.0) + constant_array(0.4) + constant_array(2.0) + constant_array(0.2);
  TestModel p;
  build(p);
  use_lpf_two_confined_layers(p, arrays);
  const auto rp = p.run();
  ASSERT_EQ(rp.status, 0) << p.listing();
  TestModel n;
  build(n);
  use_newton(n, upw_file(0, {{0, 0, 1.0, 0}, {0, 0, 1.0, 0}}, arrays));
  const auto rn = n.run();
  ASSERT_EQ(rn.status, 0) << n.listing();
  const auto hp = p.heads(), hn = n.heads();
  ASSERT_EQ(hp.size(), hn.size());
  for (std::size_t r = 0; r < hp.size(); ++r)
    for (std::size_t c = 0; c < hp[r].values.size(); ++c)
      EXPECT_TRUE(close(hn[r].values[c], hp[r].values[c], 2e-4, 1e-6))
          << "record " << r << " cell " << c << ": " << hn[r].values[c] << " vs " << hp[r].values[c];
  const std::string l = n.listing();
  EXPECT_NE(l.find(" ZRK1 -- Newton Solver, VERSION 1.0.9, 07/01/2014"), std::string::npos) << l;
  EXPECT_NE(l.find("ZRK REQUIRED"), std::string::npos);
  EXPECT_NE(l.find(" UPW1 -- UPSTREAM WEIGHTING FLOW PACKAGE, VERSION 1.0.6, 12/05/2012"), std::string::npos);
  for (double d : test::discrepancies(l)) EXPECT_LT(std::abs(d), 0.01);
}

// A water-table strip between heads 20 and 10 on a flat base: the Dupuit
// parabola h^2 = 400 - 300 x / L, to the accuracy of upstream weighting of
// the saturated thickness on 41 nodes, and the flow K (h1^2 - h2^2) / 2L.
TEST(NewtonPhysics, WaterTableStripFollowsDupuit) {
  TestModel m;
  const int n = 41;
  m.grid = {1, 1, n, 5.0, 10.0, 100.0, {0.0}};
  m.ibound.assign(n, 1);
  m.ibound.front() = m.ibound.back() = -1;
  m.strt.assign(n, 15.0);
  m.strt.front() = 20.0;
  m.strt.back() = 10.0;
  use_newton(m, upw_file(0, {{1, 0, 1.0, 0}}, constant_array(5.0) + constant_array(5.0)));
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << m.listing();
  const auto h = m.heads();
  ASSERT_EQ(h.size(), 1u);
  // The discrete solution of the upstream scheme, to the solver's closure,
  // and the parabola to within the scheme's error (0.015 in head, 0.85 % in
  // flow on these 41 nodes).
  std::vector<double> q;
  const std::vector<double> discrete = upstream_strip(n, 5.0, 10.0, 5.0, 0.0, 20.0, 10.0, 100.0, 1.0e-4, q);
  for (int j = 1; j <= n; ++j) {
    const double exact = std::sqrt(400.0 - 300.0 * (j - 1) / (n - 1));
    const double got = h[0].values[j - 1];
    EXPECT_TRUE(close(got, discrete[j - 1], 2e-5, 0)) << "column " << j << ": " << got << " vs " << discrete[j - 1];
    EXPECT_TRUE(close(got, exact, 0.018, 0)) << "column " << j << ": " << got << " vs " << exact;
  }
  int records = 0;
  for (const auto& rec : m.budgets()) {
    if (rec.text != "FLOW RIGHT FACE ") continue;
    ++records;
    for (int j = 1; j < n; ++j) {
      EXPECT_TRUE(close(rec.cell(j, 1, 1), q[j - 1], 0, 5e-5)) << "face " << j << ": " << rec.cell(j, 1, 1);
      EXPECT_TRUE(close(rec.cell(j, 1, 1), 37.5, 0, 0.0095)) << "face " << j << ": " << rec.cell(j, 1, 1);
    }
  }
  EXPECT_EQ(records, 1);
  for (double d : test::discrepancies(m.listing())) EXPECT_LT(std::abs(d), 0.01);
}

// Two convertible layers; a well in the lower layer draws the water table
// below the base of the upper layer around it. Run once keeping the heads of
// dry cells and once marking them with the dry head: every marked cell holds
// a head less than 0.002 above its bottom, every other cell is wet and keeps
// the same head in both runs, and some upper cells end below their bottom.
TEST(NewtonPhysics, TopLayerDriesUnderPumpingAndStillConverges) {
  auto build = [](TestModel& m, int dryflag) {
    test::newton_drying_grid(m);
    use_newton(m, upw_file(dryflag, {{1, 0, 1.0, 0}, {1, 0, 1.0, 0}},
                           constant_array(2.0) + constant_array(0.2) + constant_array(5.0) + constant_array(0.5)),
               "# Newton\n1.0E-5 1.0E-2 300 1.0E-4 1 1 1 COMPLEX\n");
  };
  TestModel kept, marked;
  build(kept, 0);
  build(marked, 1);
  ASSERT_EQ(kept.run().status, 0) << kept.listing();
  ASSERT_EQ(marked.run().status, 0) << marked.listing();
  const auto hk = kept.heads(), hm = marked.heads();
  ASSERT_FALSE(hk.empty());
  ASSERT_EQ(hk.size(), hm.size());
  int below = 0, flagged = 0;
  for (std::size_t r = 0; r < hk.size(); ++r) {
    ASSERT_EQ(hk[r].ilay, hm[r].ilay);
    ASSERT_GE(hk[r].ilay, 1);
    ASSERT_LE(hk[r].ilay, 2);
    const double bottom = kept.grid.bottoms[hk[r].ilay - 1];
    for (int i = 1; i <= 9; ++i)
      for (int j = 1; j <= 9; ++j) {
        const auto c = kept.at(j, i, 1);
        const double h = hk[r].values[c], v = hm[r].values[c];
        ASSERT_NE(h, -888.0) << "layer " << hk[r].ilay << " row " << i << " column " << j;
        if (h <= bottom) ++below;
        if (v == -888.0) {
          ++flagged;
          EXPECT_LT(h, bottom + 0.002) << "layer " << hk[r].ilay << " row " << i << " column " << j;
        } else {
          EXPECT_GE(v, bottom + 0.002) << "layer " << hk[r].ilay << " row " << i << " column " << j;
          EXPECT_TRUE(close(v, h, 1e-9, 1e-12)) << "layer " << hk[r].ilay << " row " << i << " column " << j;
        }
      }
  }
  EXPECT_GT(below, 0) << kept.listing();
  EXPECT_GE(flagged, below);
  for (const TestModel* m : {&kept, &marked})
    for (double d : test::discrepancies(m->listing())) EXPECT_LE(std::abs(d), 0.01);
}

TEST(NewtonPhysics, TheFormulationRefusesWhatItCannotRun) {
  struct Case {
    const char* what;
    std::string flow_type, solver, zrk;
    const char* message;
  } cases[] = {
      {"UPW without ZRK", "UPW", "PCG", "", "needs the Newton solver"},
      {"ZRK with LPF", "LPF", "ZRK", kZrkModerate, "needs the upstream-weighting flow package"},
      {"XMD acceleration", "UPW", "ZRK",
       "1.0E-5 1.0E-3 200 1.0E-4 2 1 1 SPECIFIED 0.9 1e-4 0 0 0\n3 0 1 5 1 0.0 1 1e-3 1e-4 50\n",
       "IACL (XMD acceleration) must be 0 (CG), 1 (ORTHOMIN) or 2 (Bi-CGSTAB), got 3"},
      {"no outer iterations", "UPW", "ZRK", "1.0E-5 1.0E-3 0 1.0E-4 1 1 1 MODERATE\n", "MXITER (outer"},
      {"smoothing", "UPW", "ZRK", "1.0E-5 1.0E-3 20 0.7 1 1 1 MODERATE\n", "SMOOTHFRAC"},
      {"option", "UPW", "ZRK", "1.0E-5 1.0E-3 20 1.0E-4 1 1 1 HARD\n", "Erroneous value for Input value"},
      {"linear solver", "UPW", "ZRK", "1.0E-5 1.0E-3 20 1.0E-4 7 1 1 SIMPLE\n", "Incorrect value for Linear"},
      {"GMRES restart", "UPW", "ZRK", "1.0E-5 1.0E-3 20 1.0E-4 1 1 1 SPECIFIED 0.9 1e-4 0 0 0\n50 1 1 1e-10 0\n",
       "restart length"},
  };
  const std::string good_upw = upw_file(0, {{1, 0, 1.0, 0}}, constant_array(1.0) + constant_array(1.0));
  // UPW files the package stops at.
  struct UpwCase {
    const char* what;
    std::string upw;
    const char* message;
  } upw_cases[] = {
      {"wetting", "40 -888.0 0 0\n1\n0\n1.0\n0\n1\n", "LAYWET must be 0 when using the UPW Package"},
      {"interblock mean", "40 -888.0 0 0\n1\n3\n1.0\n0\n0\n",
       "       3 IS AN INVALID LAYAVG VALUE -- MUST BE 0, 1, or 2\n  at m.bcf:3\n"},
  };
  for (const UpwCase& c : upw_cases) {
    TestModel m;
    m.grid = {1, 3, 3, 10.0, 10.0, 10.0, {0.0}};
    m.ibound.assign(9, 1);
    m.ibound[0] = -1;
    m.strt.assign(9, 5.0);
    use_newton(m, c.upw);
    const auto r = m.run();
    EXPECT_NE(r.status, 0) << c.what;
    EXPECT_NE(m.listing().find(c.message), std::string::npos) << c.what << "\n" << m.listing();
  }
  for (const Case& c : cases) {
    TestModel m;
    m.grid = {1, 3, 3, 10.0, 10.0, 10.0, {0.0}};
    m.ibound.assign(9, 1);
    m.ibound[0] = -1;
    m.strt.assign(9, 5.0);
    m.flow_type = c.flow_type;
    m.bcf = c.flow_type == "UPW" ? good_upw
                                 : "# lpf\n40 -888.0 0\n1\n0\n1.0\n0\n0\n" + constant_array(1.0) + constant_array(1.0);
    if (c.solver == "ZRK") {
      m.solver = "ZRK";
      m.pcg = c.zrk;
    }
    const auto r = m.run();
    EXPECT_NE(r.status, 0) << c.what;
    EXPECT_NE(m.listing().find(c.message), std::string::npos) << c.what << "\n" << m.listing();
  }
}

// A specified-head cell whose top is its bottom would carry no (or a
// negative) transmissivity: the run stops naming it.  A cell without
// conductivity leaves the model with its message and the run goes on.
TEST(NewtonPhysics, SpecifiedHeadsNeedThicknessAndCellsWithoutConductivityLeave) {
  TestModel m;
  m.grid = {1, 1, 4, 10.0, 10.0, 10.0, {0.0}};
  m.ibound = {-1, 1, 1, -1};
  m.strt = {8.0, 7.0, 6.0, 5.0};
  m.dis = "1 1 4 1 4 2\n0\nCONSTANT 10.0\nCONSTANT 10.0\nINTERNAL 1.0 (FREE) -1\n0.0 10.0 10.0 10.0\n"
          "INTERNAL 1.0 (FREE) -1\n0.0 0.0 0.0 0.0\n1.0 1 1.0 SS\n";
  use_newton(m, upw_file(0, {{1, 0, 1.0, 0}}, constant_array(1.0) + constant_array(1.0)));
  const auto r = m.run();
  EXPECT_NE(r.status, 0);
  EXPECT_NE(m.listing().find("UPW: specified-head cell (layer, row, column) 1, 1, 1 has top 0 not above its bottom 0"),
            std::string::npos)
      << m.listing();

  TestModel e;
  e.grid = {1, 1, 5, 10.0, 10.0, 10.0, {0.0}};
  e.ibound = {-1, 1, 1, 1, -1};
  e.strt = {8.0, 7.0, 6.0, 6.0, 5.0};
  use_newton(e, upw_file(0, {{1, 0, 1.0, 0}}, "INTERNAL 1.0 (FREE) -1\n1.0 1.0 1.0 0.0 1.0\n" + constant_array(1.0)));
  const auto re = e.run();
  ASSERT_EQ(re.status, 0) << e.listing();
  EXPECT_NE(e.listing().find(" NODE (LAYER,ROW,COL)   1     1     4 ELIMINATED BECAUSE ALL HYDRAULIC\n"
                             " CONDUCTIVITIES TO NODE ARE 0"),
            std::string::npos)
      << e.listing();
}

// A cell without conductivity leaves the model with HNOFLO as its head, in
// the listing and the head file, as every other cell outside it, not with
// its starting head; the cells beside it, joined only to the head of 8 and
// a well of -1 in the third, stand at 7.9 and 7.8 whatever HNOFLO is, over
// two steps.
TEST(NewtonPhysics, ACellWithoutConductivityPrintsAndSavesHnoflo) {
  for (const double hnoflo : {-999.0, 1.0e30}) {
    SCOPED_TRACE(hnoflo);
    TestModel e;
    e.grid = {1, 1, 5, 10.0, 10.0, 10.0, {0.0}};
    e.ibound = {-1, 1, 1, 1, -1};
    e.strt = {8.0, 7.0, 6.0, 6.0, 5.0};
    e.periods = {{2.0, 2, 1.0, true}};
    e.bas = "# five cells\nFREE\n" + test::internal_int_array(e.ibound, 5) + test::num(hnoflo) + "\n" +
            test::internal_array(e.strt, 5);
    e.oc = "HEAD SAVE UNIT 30\nHEAD PRINT FORMAT 12\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT HEAD\nPRINT BUDGET\n"
           "PERIOD 1 STEP 2\nSAVE HEAD\nPRINT HEAD\nPRINT BUDGET\n";
    e.packages.push_back({"WEL", "# well\n1 0\n1\n1 1 3 -1.0\n"});
    use_newton(e, upw_file(0, {{0, 0, 1.0, 0}}, "INTERNAL 1.0 (FREE) -1\n1.0 1.0 1.0 0.0 1.0\n" + constant_array(1.0)));
    const auto r = e.run();
    ASSERT_EQ(r.status, 0) << e.listing();
    const auto he = e.heads();
    ASSERT_EQ(he.size(), 2u);
    for (const auto& rec : he) {
      EXPECT_EQ(rec.values[3], static_cast<float>(hnoflo)) << "step " << rec.kstp;
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(rec.values[static_cast<std::size_t>(j)], 8.0 - 0.1 * j, 1e-4) << j;
      EXPECT_EQ(rec.values[4], 5.0f);
    }
    const std::string l = e.listing();
    const std::string printed = test::find_line(l, "   1    8.000       7.900       7.800 ");
    EXPECT_NE(printed.find(hnoflo < 0 ? "  -999.0  " : "  1.0000E+30  "), std::string::npos) << l;
    for (double d : test::discrepancies(l)) EXPECT_LT(std::abs(d), 0.01);
  }
}

}  // namespace
}  // namespace pel

namespace pel {
namespace {

// A well in a thin convertible layer asks for more than the aquifer can
// give: under the Newton formulation its rate falls with the head near the
// cell bottom, the run converges, the budget carries the reduced rate and
// the well is reported where the input asks (the listing file by default,
// the SPECIFY line's unit, nowhere after NOPRINT).
void drying_well(TestModel& m, const std::string& header, const std::string& specify, const std::string& nam_extra) {
  m.grid = {1, 5, 5, 100.0, 100.0, 10.0, {0.0}};
  m.ibound.assign(25, 1);
  m.strt.assign(25, 5.0);
  for (int i = 1; i <= 5; ++i) m.ibound[m.at(1, i, 1)] = -1;
  m.packages.push_back({"WEL", "# well\n" + header + "\n" + specify + "1\n1 3 5 -5000.0\n"});
  m.nam_extra = nam_extra;
  use_newton(m, upw_file(0, {{1, 0, 1.0, 0}}, constant_array(1.0) + constant_array(1.0)),
             "# Newton\n1.0E-5 1.0E-2 300 1.0E-4 1 1 1 COMPLEX\n");
}

TEST(NewtonPhysics, PumpingIsReducedAsTheWellCellDriesAndTheWellIsReported) {
  const std::string head = " WELLS WITH REDUCED PUMPING FOR STRESS PERIOD     1 TIME STEP     1";
  const std::string columns = "   LAY   ROW   COL         APPL.Q          ACT.Q        GW-HEAD       CELL-BOT";
  struct Case {
    const char *header, *specify, *nam_extra, *report_file;  // report_file "" = none
  } cases[] = {
      {"1 0", "", "", "m.lst"},
      {"1 0", "SPECIFY 0.05 60\n", "DATA 60 m.rpt\n", "m.rpt"},
      {"1 0 NOPRINT", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.header) + " / " + c.specify);
    TestModel m;
    drying_well(m, c.header, c.specify, c.nam_extra);
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << m.listing();
    const double out = test::budget_rate(m.listing(), "WELLS", true);
    EXPECT_GT(out, 0.0) << m.listing();
    EXPECT_LT(out, 5000.0 * 0.99) << m.listing();
    const auto h = m.heads();
    ASSERT_FALSE(h.empty());
    const double hwell = h[0].values[m.at(5, 3, 1)];
    EXPECT_GT(hwell, 0.0);                   // the well cell keeps some water
    EXPECT_LT(hwell, 0.05 * 10.0 + 1e-3);  // within the reduction interval
    for (double d : test::discrepancies(m.listing())) EXPECT_LE(std::abs(d), 0.01);

    const std::string lst = m.listing();
    if (std::string(c.report_file).empty()) {
      EXPECT_EQ(lst.find("WELLS WITH REDUCED PUMPING FOR"), std::string::npos);
      continue;
    }
    const std::string rpt = m.dir.read(c.report_file);
    if (std::string(c.report_file) != "m.lst") {
      EXPECT_EQ(lst.find("WELLS WITH REDUCED PUMPING FOR"), std::string::npos);
    }
    const std::size_t at = rpt.find(head + "\n" + columns + "\n");
    ASSERT_NE(at, std::string::npos) << rpt;
    std::istringstream line(rpt.substr(at + head.size() + columns.size() + 2));
    int k = 0, i = 0, j = 0;
    double applied = 0, actual = 0, gwhead = 0, bottom = 1;
    line >> k >> i >> j >> applied >> actual >> gwhead >> bottom;
    EXPECT_EQ(k, 1);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(j, 5);
    EXPECT_EQ(applied, -5000.0);
    EXPECT_TRUE(close(-actual, out, 1e-5, 1e-6)) << actual << " vs budget " << out;
    EXPECT_TRUE(close(gwhead, hwell, 1e-5, 1e-6)) << gwhead << " vs " << hwell;
    EXPECT_EQ(bottom, 0.0);
  }
}

// The report's unit must be a text file open for writing: never an input
// file, a binary file or a unit the name file does not open.
TEST(NewtonPhysics, ReportOfReducedWellsGoesOnlyToAWritableTextUnit) {
  struct Case {
    const char *specify, *nam_extra, *why;
  } cases[] = {
      {"SPECIFY 0.05 61\n", "", "61: the unit is not open"},
      {"SPECIFY 0.05 62\n", "DATA(BINARY) 62 m.bin\n", "62: the file is open as DATA(BINARY)"},
      {"SPECIFY 0.05 63\n", "DATA 63 m.dat OLD\n", "63: the file is open for reading only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.specify);
    TestModel m;
    drying_well(m, "1 0", c.specify, c.nam_extra);
    m.dir.write("m.dat", "kept\n");
    const auto r = m.run();
    EXPECT_NE(r.status, 0);
    const std::string lst = m.listing();
    EXPECT_NE(lst.find("WEL report unit of wells with reduced pumping must be a writable DATA file"), std::string::npos)
        << lst;
    EXPECT_NE(lst.find(c.why), std::string::npos) << lst;
    EXPECT_EQ(m.dir.read("m.dat"), "kept\n");
  }
}

}  // namespace
}  // namespace pel

namespace pel {
namespace {

// A water-table strip with recharge between heads 20 and 10: the Dupuit
// solution h^2 = h1^2 + (h2^2 - h1^2) x / L + (W / K) x (L - x), reached by
// UPW with the Newton solver and by LPF with PCG alike, each within the
// error of its interblock thickness.
TEST(NewtonPhysics, RechargedStripFollowsDupuitUnderNewtonAndUnderPcg) {
  const int n = 41;
  const double dx = 5.0, L = dx * (n - 1), K = 5.0, W = 0.01;
  auto strip = [&](TestModel& m) {
    m.grid = {1, 1, n, dx, 10.0, 100.0, {0.0}};
    m.ibound.assign(n, 1);
    m.ibound.front() = m.ibound.back() = -1;
    m.strt.assign(n, 15.0);
    m.strt.front() = 20.0;
    m.strt.back() = 10.0;
    m.packages.push_back({"RCH", "1 0\n1\nCONSTANT " + std::to_string(W) + "\n"});
  };
  TestModel u;
  strip(u);
  use_newton(u, upw_file(0, {{1, 0, 1.0, 0}}, constant_array(K) + constant_array(K)));
  TestModel p;
  strip(p);
  p.flow_type = "LPF";
  p.bcf = "# lpf\n40 -888.0 0\n1\n2\n1.0\n0\n0\n" + constant_array(K) + constant_array(K);
  p.pcg = "# solver\n50 100 1\n1.0E-7 1.0E-6 1.0 2 1 1 1.0\n";
  for (TestModel* m : {&u, &p}) {
    const auto r = m->run();
    ASSERT_EQ(r.status, 0) << m->listing();
    for (double d : test::discrepancies(m->listing())) EXPECT_LT(std::abs(d), 0.01);
  }
  const auto hu = u.heads(), hp = p.heads();
  ASSERT_EQ(hu.size(), 1u);
  ASSERT_EQ(hp.size(), 1u);
  std::vector<double> q;
  const std::vector<double> discrete = upstream_strip(n, dx, 10.0, K, W, 20.0, 10.0, 100.0, 1.0e-4, q);
  for (int j = 1; j <= n; ++j) {
    const double x = dx * (j - 1);
    const double exact = std::sqrt(400.0 + (100.0 - 400.0) * x / L + W / K * x * (L - x));
    EXPECT_TRUE(close(hp[0].values[j - 1], exact, 2e-3, 1e-4)) << "LPF column " << j << ": " << hp[0].values[j - 1];
    // UPW: the upstream scheme's own solution, and the closed form within
    // the scheme's error (0.027 on these nodes).
    EXPECT_TRUE(close(hu[0].values[j - 1], discrete[j - 1], 2e-5, 0))
        << "UPW column " << j << ": " << hu[0].values[j - 1] << " vs " << discrete[j - 1];
    EXPECT_TRUE(close(hu[0].values[j - 1], exact, 0.03, 0)) << "UPW column " << j << ": " << hu[0].values[j - 1];
  }
  // The recharge of the strip leaves it through its two ends.
  const double rch = test::budget_rate(u.listing(), "RECHARGE", false);
  EXPECT_TRUE(close(rch, W * dx * 10.0 * (n - 2), 1e-3, 1e-5)) << rch;
}

}  // namespace
}  // namespace pel

namespace pel {
namespace {

// Two confined layers of one row of six cells 100 x 100 x 10, K 1, the
// first cell of layer 1 held at 15; layer 2 has only the cell under column
// 4, joined to the grid by the layer above alone, with a well of -10 in it.
// Each horizontal face conducts 10 and the vertical one 1000, so the heads
// are 15, 14, 13, 12, 12, 12 in layer 1 and 11.99 under column 4, under LPF
// with PCG as under the Newton formulation: a cell whose only neighbours
// are above or below is not isolated, on a grid of any width.
TEST(NewtonPhysics, CellJoinedOnlyFromAboveKeepsItsEquation) {
  const auto build = [](TestModel& m) {
    m.grid = {2, 1, 6, 100.0, 100.0, 0.0, {-10.0, -20.0}};
    m.ibound = {-1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0};
    m.strt.assign(12, 15.0);
    m.packages.push_back({"WEL", "# well\n1 0\n1\n2 1 4 -10.0\n"});
  };
  const std::string arrays = constant_array(1.0) + constant_array(1.0) + constant_array(1.0) + constant_array(1.0);
  TestModel p;
  build(p);
  use_lpf_two_confined_layers(p, arrays);
  TestModel n;
  build(n);
  use_newton(n, upw_file(0, {{0, 0, 1.0, 0}, {0, 0, 1.0, 0}}, arrays),
             "# Newton\n1.0E-7 1.0E-4 200 1.0E-4 1 1 1 MODERATE\n");
  const std::vector<double> expected = {15, 14, 13, 12, 12, 12, 0, 0, 0, 11.99, 0, 0};
  for (TestModel* m : {&p, &n}) {
    SCOPED_TRACE(m->flow_type);
    const auto r = m->run();
    ASSERT_EQ(r.status, 0) << r.err << m->listing();
    const std::string l = m->listing();
    EXPECT_EQ(l.find("surrounded by inactive"), std::string::npos) << l;
    const auto h = m->heads();
    ASSERT_FALSE(h.empty());
    ASSERT_EQ(h.size(), 2u);  // one record a layer
    for (int k = 1; k <= 2; ++k)
      for (int j = 1; j <= 6; ++j) {
        const double e = expected[m->at(j, 1, k)];
        if (k == 2 && j != 4) continue;
        EXPECT_NEAR(h[static_cast<std::size_t>(k - 1)].values[static_cast<std::size_t>(j - 1)], e, 1e-3)
            << "layer " << k << " column " << j;
      }
    EXPECT_NEAR(test::budget_rate(l, "WELLS", true), 10.0, 1e-3) << l;
    for (double d : test::discrepancies(l)) EXPECT_LT(std::abs(d), 0.01);
  }
}

}  // namespace
}  // namespace pel
