// XMD as the Newton solver's linear solver: the controls (presets, the
// SPECIFIED line, completion, echo, refusal of values out of range), the
// set-up on the Newton structure and its stops, and whole Newton runs whose
// heads equal those of GMRES within the closure.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "solvers/newton_system.h"
#include "solvers/xmd.h"
#include "support/inproc.h"
#include "support/model.h"
#include "util/units.h"

namespace pel {
namespace {

using test::constant_array;
using test::TestModel;
using test::upw_file;

// ---- controls and set-up -----------------------------------------------------------

class XmdSetUp : public test::InProcessTest {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    open_listing(6);
  }
  // The set-up of a 4 x 3 x 2 Newton structure with the ZRK file's XMD
  // line `line` (option level 4) or a preset.
  void run(int level, const std::string& line = "") {
    open_input(10, "m.zrk", line + "next line\n");
    std::vector<int> ib(24, 1);
    newton_layout(sys, 4, 3, 2, ib);
    XMD1AR(x, 10, 6, level, sys);
  }
  NewtonSystem sys;
  XmdData x;
};

TEST_F(XmdSetUp, PresetsAreEchoedAndReadNoLine) {
  run(2);
  EXPECT_EQ(next_line(10), "next line");
  const std::string l = listing();
  EXPECT_NE(l.find(" XMD -- LINEAR SOLUTION BY XMD PACKAGE VERSION 1.30\n"), std::string::npos) << l;
  EXPECT_NE(l.find("\n                 INPUT READ FROM UNIT 10\n"), std::string::npos) << l;
  EXPECT_NE(l.find(" ACCELERATION METHOD                    (IACL) =         2\n"
                   " NODE ORDERING FLAG                   (NORDER) =         0\n"
                   " LEVEL OF FILL                         (LEVEL) =         5\n"
                   " MAXIMUM NUMBER OF ORTHOGONALIZATIONS  (NORTH) =         5\n"
                   " INDEX FOR USING REDUCED SYSTEM      (IREDSYS) =         1\n"
                   " RESID. REDUCTION CONVERGE CRITERION  (RRCTOL) =  0.000000E+00\n"
                   " INDEX FOR USING DROP TOLERANCE     (IDROPTOL) =         1\n"
                   " DROP TOLERANCE VALUE                  (EPSRN) =  0.100000E-03\n"
                   " CONVERGENCE CRITERIA OF           (HCLOSEXMD) =  0.100000E-03\n"
                   " MAX. NUMBER OF LINEAR ITERATIONS  (MXITERXMD) =        50\n\n"),
            std::string::npos)
      << l;
  // the drop-tolerance preconditioner builds no structure at set-up
  EXPECT_EQ(x.lib.NJAF, 0);
  EXPECT_LT(x.lib.NBLACK, sys.NEQN);
  struct Case {
    int level, iacl, norder, lev, north;
    double epsrn, hclose;
  } cases[] = {{1, 1, 0, 3, 5, 1.0e-3, 1.0e-4}, {2, 2, 0, 5, 5, 1.0e-4, 1.0e-4}, {3, 2, 1, 5, 7, 1.0e-5, 1.0e-5}};
  for (const Case& c : cases) {
    const XmdControls p = xmd_preset(c.level);
    EXPECT_EQ(p.IACL, c.iacl);
    EXPECT_EQ(p.NORDER, c.norder);
    EXPECT_EQ(p.LEVEL, c.lev);
    EXPECT_EQ(p.NORTH, c.north);
    EXPECT_EQ(p.IREDSYS, 1);
    EXPECT_EQ(p.IDROPTOL, 1);
    EXPECT_EQ(p.EPSRN, static_cast<double>(static_cast<float>(c.epsrn)));
    EXPECT_EQ(p.HCLOSEXMD, static_cast<double>(static_cast<float>(c.hclose)));
    EXPECT_EQ(p.MXITERXMD, 50);
  }
}

TEST_F(XmdSetUp, SpecifiedValuesAreCompleted) {
  run(4, "# XMD line\n0 2 1 0 2 0.0 0 0.0 0.0 30\n");
  EXPECT_EQ(next_line(10), "next line");
  const std::string l = listing();
  EXPECT_NE(l.find(" MAXIMUM NUMBER OF ORTHOGONALIZATIONS  (NORTH) =         7\n"), std::string::npos) << l;
  EXPECT_NE(l.find(" INDEX FOR USING REDUCED SYSTEM      (IREDSYS) =         2\n"), std::string::npos) << l;
  EXPECT_NE(l.find(" DROP TOLERANCE VALUE                  (EPSRN) =  0.100000E-02\n"), std::string::npos) << l;
  EXPECT_NE(l.find(" CONVERGENCE CRITERIA OF           (HCLOSEXMD) =  0.100000E-07\n"), std::string::npos) << l;
  EXPECT_NE(l.find(" # XMD line"), std::string::npos) << l;
  EXPECT_FALSE(x.ctl.REDSYS);
  EXPECT_EQ(x.lib.NBLACK, sys.NEQN);
  // the level-of-fill structure is built at set-up
  EXPECT_GT(x.lib.NJAF, sys.NNZUSED);
  // the rows keep their diagonal first; minimum degree gives a permutation
  for (int n = 0; n < sys.NEQN; ++n) EXPECT_EQ(sys.COLIDX[sys.ROWPTR[n]], n);
  std::vector<int> seen(sys.NEQN, 0);
  for (int e : x.lib.IPERM) ++seen[e];
  for (int v : seen) EXPECT_EQ(v, 1);
}

TEST_F(XmdSetUp, ControlsOutOfRangeStopTheRun) {
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"3 0 1 5 1 0.0 1 1e-3 1e-4 50", "IACL (XMD acceleration) must be 0 (CG), 1 (ORTHOMIN) or 2 (Bi-CGSTAB), got 3"},
      {"-1 0 1 5 1 0.0 1 1e-3 1e-4 50", "IACL (XMD acceleration) must be 0 (CG), 1 (ORTHOMIN) or 2 (Bi-CGSTAB), got -1"},
      {"1 3 1 5 1 0.0 1 1e-3 1e-4 50", "NORDER (XMD ordering) must be 0 (own), 1 (reverse Cuthill-McKee) or 2"},
      {"1 0 -1 5 1 0.0 1 1e-3 1e-4 50", "LEVEL (XMD level of fill) must not be negative, got -1"},
      {"1 0 1 -2 1 0.0 1 1e-3 1e-4 50", "NORTH (XMD orthogonalizations) must not be negative, got -2"},
      {"1 0 1 5 1 0.0 1 1e-3 1e-4 -5", "MXITERXMD (XMD linear iterations) must not be negative, got -5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    open_listing(6);
    units().close(10);
    const std::string l = expect_stop([&] { run(4, std::string(c.line) + "\n"); });
    EXPECT_NE(l.find(c.message), std::string::npos) << l;
    EXPECT_NE(l.find("m.zrk:1"), std::string::npos) << l;
  }
}

TEST_F(XmdSetUp, AStructureFaultStopsTheRunAndANonSymmetricOneIsReported) {
  // a row without its diagonal
  open_input(10, "m.zrk", "\n");
  std::vector<int> ib(6, 1);
  newton_layout(sys, 3, 2, 1, ib);
  sys.COLIDX[sys.ROWPTR[4]] = 3;  // row 5 loses its diagonal: (4, 1, 3, 5) -> (3, 1, 3, 5)
  sys.COLIDX[sys.ROWPTR[4] + 2] = 0;
  std::string l = expect_stop([&] { XMD1AR(x, 10, 6, 1, sys); });
  EXPECT_NE(l.find(" error in data structure!!\n on the row of 5\n the diagonal of this row is missing\n"
                   "  error in xmdprpc (xmdrowrg)\n    error flag       3\n"
                   " XMD set-up stopped: the ordering and red-black colouring of the Newton system failed with error "
                   "flag 3\n"),
            std::string::npos)
      << l;
  EXPECT_NE(last_stop().status, 0);
  // a coupling held by one row only: a warning, and the set-up goes on
  open_listing(6);
  NewtonSystem t;
  newton_layout(t, 3, 2, 1, ib);
  t.COLIDX[t.ROWPTR[0] + 1] = 4;  // row 1: (0, 1, 3) -> (0, 4, 3); row 5 has no 1
  XMD1AR(x, 10, 6, 1, t);
  l = listing();
  EXPECT_NE(l.find("warning in xmdcheck\n  ia,ja data structure shows non-symmetric structure\n  row number:    1\n"
                   "  column number which does not have symmetric part:    5\n"),
            std::string::npos)
      << l;
}

// A zero diagonal of a red equation or a zero pivot of the factor stops the
// solve naming the cell; a flag left by the set-up is reported at each
// numeric factorisation until a solve that does not converge clears it.
TEST_F(XmdSetUp, ZeroPivotsStopTheSolveNamingTheCell) {
  run(4, "2 0 1 5 1 0.0 0 1e-3 1e-6 50\n");
  auto fill = [&] {
    for (int n = 0; n < sys.NEQN; ++n) {
      double sum = 0;
      for (int p = sys.ROWPTR[n] + 1; p < sys.ROWPTR[n + 1]; ++p) sum += sys.MATVAL[p] = 1.0;
      sys.MATVAL[sys.ROWPTR[n]] = -sum - 0.5;
      sys.NEWTRHS[n] = -1.0;
      sys.NEWTSOLN[n] = 0.0;
    }
  };
  fill();
  EXPECT_GT(xmd_newton_solve(x, sys, 1, units().listing()), 0);
  EXPECT_EQ(listing().find("error in xmdnfctr"), std::string::npos);
  // the red equation of cell (layer 2, row 3, column 4)
  const int red = x.lib.LORDER[sys.NEQN - 1];
  fill();
  sys.MATVAL[sys.ROWPTR[red]] = 0.0;
  const std::string l = expect_stop([&] { (void)xmd_newton_solve(x, sys, 2, units().listing()); });
  const std::string cell = "(layer, row, column) " + std::to_string(sys.eqn_layer(red)) + ", " +
                           std::to_string(sys.eqn_row(red)) + ", " + std::to_string(sys.eqn_col(red));
  EXPECT_NE(l.find(" XMD: the red equation of cell " + cell + " has a zero diagonal"), std::string::npos) << l;
  // a standing flag
  open_listing(6);
  fill();
  x.XMDIERR = -2;
  (void)xmd_newton_solve(x, sys, 2, units().listing());
  EXPECT_NE(listing().find("  error in xmdnfctr (xmbnfac)\n    error flag      -2\n"), std::string::npos) << listing();
  EXPECT_EQ(x.XMDIERR, -2);  // the solve converged: the flag stands
  // a black pivot of zero: every entry of a black row's reduced row zero
  fill();
  const int black = x.lib.LORDER[0];
  for (int p = sys.ROWPTR[black]; p < sys.ROWPTR[black + 1]; ++p) sys.MATVAL[p] = 0.0;
  const std::string z = expect_stop([&] { (void)xmd_newton_solve(x, sys, 2, units().listing()); });
  EXPECT_NE(z.find(" XMD: zero pivot"), std::string::npos) << z;
}

// ---- whole Newton runs ---------------------------------------------------------------

// The ZRK file of a Newton run: head closure 1e-5, the linear solver and
// the option level (with what follows it).
std::string zrk(int linsolver, const std::string& option) {
  return "# Newton\n1.0E-5 1.0E-3 300 1.0E-4 " + std::to_string(linsolver) + " 1 1 " + option + "\n";
}
constexpr const char* kSpecified = "SPECIFIED 0.9 1e-4 0 0.1 0\n";

struct RunCase {
  const char* what;
  std::string gmres, xmd;  // ZRK files
};

// Heads of the XMD run against those of the GMRES run, within the closure.
void same_heads(const std::function<void(TestModel&)>& grid, const std::string& upw, const RunCase& c, double atol) {
  SCOPED_TRACE(c.what);
  TestModel g, x;
  for (TestModel* m : {&g, &x}) {
    grid(*m);
    m->flow_type = "UPW";
    m->solver = "ZRK";
    m->bcf = upw;
  }
  g.pcg = c.gmres;
  x.pcg = c.xmd;
  const auto rg = g.run();
  ASSERT_EQ(rg.status, 0) << g.listing();
  const auto rx = x.run();
  ASSERT_EQ(rx.status, 0) << x.listing();
  const std::string l = x.listing();
  EXPECT_NE(l.find(" ***XMD linear solver will be used***"), std::string::npos);
  EXPECT_NE(l.find(" XMD -- LINEAR SOLUTION BY XMD PACKAGE VERSION 1.30"), std::string::npos);
  EXPECT_NE(l.find("ZRK REQUIRED"), std::string::npos);
  for (double d : test::discrepancies(l)) EXPECT_LE(std::abs(d), 0.01);
  const auto hg = g.heads(), hx = x.heads();
  ASSERT_EQ(hg.size(), hx.size());
  ASSERT_FALSE(hg.empty());
  for (std::size_t r = 0; r < hg.size(); ++r)
    for (std::size_t k = 0; k < hg[r].values.size(); ++k)
      ASSERT_TRUE(test::close(hx[r].values[k], hg[r].values[k], atol, 0))
          << "record " << r << " cell " << k << ": XMD " << hx[r].values[k] << " GMRES " << hg[r].values[k];
}

TEST(XmdNewton, ConfinedModelGivesTheHeadsOfGmres) {
  auto grid = [](TestModel& m) {
    test::newton_confined_grid(m);
    m.ibound[m.at(8, 6, 2)] = 0;
  };
  const std::string upw = upw_file(0, {{0, 0, 1.0, 0}, {0, 0, 1.0, 0}},
                                   constant_array(4.0) + constant_array(0.4) + constant_array(2.0) + constant_array(0.2));
  const RunCase cases[] = {
      {"SIMPLE: ORTHOMIN, drop tolerance", zrk(1, "SIMPLE"), zrk(2, "SIMPLE")},
      {"MODERATE: Bi-CGSTAB", zrk(1, "MODERATE"), zrk(2, "MODERATE")},
      {"COMPLEX: Bi-CGSTAB, reverse Cuthill-McKee", zrk(1, "COMPLEX"), zrk(2, "COMPLEX")},
      {"CG, minimum degree, full system, level of fill 1", zrk(1, "MODERATE"),
       zrk(2, kSpecified) + "0 2 1 5 0 0.0 0 1e-3 1e-8 200\n"},
      {"ORTHOMIN, reverse Cuthill-McKee, reduced, level of fill 2", zrk(1, "MODERATE"),
       zrk(2, kSpecified) + "1 1 2 4 1 0.0 0 1e-3 1e-8 200\n"},
      {"Bi-CGSTAB, minimum degree, reduced, drop tolerance", zrk(1, "MODERATE"),
       zrk(2, kSpecified) + "2 2 3 5 1 0.0 1 1e-4 1e-8 200\n"},
  };
  for (const RunCase& c : cases) same_heads(grid, upw, c, 1.0e-4);
}

TEST(XmdNewton, DryingTopLayerGivesTheHeadsOfGmres) {
  const std::string upw = upw_file(1, {{1, 0, 1.0, 0}, {1, 0, 1.0, 0}},
                                   constant_array(2.0) + constant_array(0.2) + constant_array(5.0) + constant_array(0.5));
  const RunCase cases[] = {
      {"COMPLEX", zrk(1, "COMPLEX"), zrk(2, "COMPLEX")},
      {"Bi-CGSTAB, full system, level of fill 3", zrk(1, "COMPLEX"),
       zrk(2, "SPECIFIED 0.85 1e-5 0 0.1 1 50 1.1 0.7\n") + "2 0 3 5 0 0.0 0 1e-3 1e-8 200\n"},
  };
  for (const RunCase& c : cases) same_heads(test::newton_drying_grid, upw, c, 1.0e-4);
}

}  // namespace
}  // namespace pel
