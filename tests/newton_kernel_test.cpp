// The kernels of a Newton outer iteration (saturation smoothing, Jacobian
// rows, delta-bar-delta update, backtracking, bottom adjustment) on small
// explicit models, and the Newton solver's control line with its echo.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "solvers/newton.h"
#include "solvers/newton_kernel.h"
#include "solvers/newton_system.h"
#include "support/inproc.h"
#include "util/units.h"

namespace pel {
namespace {

bool close(double a, double b, double atol, double rtol) {
  const double d = std::abs(a - b);
  return d <= atol || d <= rtol * std::max(std::abs(a), std::abs(b));
}

// A row of `ncol` cells in `nlay` layers, each 10 thick (layer k from
// -10(k-1) to -10k), conductance 2 on every face, all active.
struct Strip {
  int ncol, nlay;
  std::vector<double> h, diag, rhs, sat;
  std::vector<int> ib, laytyp;
  std::vector<float> cr, cc, cv;
  Array<float> bot;
  Array<int> lbot;
  NewtonSystem sys;
  Strip(int nc, int nl, int type) : ncol(nc), nlay(nl) {
    const std::size_t n = std::size_t(nc) * nl;
    h.assign(n, -5.0);
    diag.assign(n, 0.0);
    rhs.assign(n, 0.0);
    ib.assign(n, 1);
    laytyp.assign(nl, type);
    cr.assign(n, 2.0f);
    cc.assign(n, 0.0f);
    cv.assign(n, 2.0f);
    bot = Array<float>::make_bounds({1, 1, 0}, {nc, 1, nl + 1});
    lbot = Array<int>::make(nl);
    for (int k = 0; k <= nl; ++k)
      for (int j = 1; j <= nc; ++j) bot(j, 1, k) = -10.0f * k;
    for (int k = 1; k <= nl; ++k) lbot(k) = k;
    newton_layout(sys, nc, 1, nl, ib);
    sat.assign(sys.NEQN, 1.0);
  }
  std::size_t at(int j, int k) const { return std::size_t(k - 1) * ncol + (j - 1); }
  NewtonModel model() {
    NewtonModel m;
    m.NCOL = ncol, m.NROW = 1, m.NLAY = nlay;
    m.HNEW = h;
    m.IBOUND = ib;
    m.BOTELEV = &bot;
    m.LAYBOTIDX = &lbot;
    m.CONDROW = cr, m.CONDCOL = cc, m.CONDLAY = cv;
    m.DIAGCOEF = diag, m.RHSTERM = rhs;
    m.HNOFLO = -999.0f;
    m.LAYTYP = laytyp;
    m.SATNEW = sat;
    return m;
  }
};

TEST(NewtonSaturation, SmoothingMeetsItsBranchesAndDerivative) {
  const double e = 1.0e-4, a = 1.0 / (1.0 - e);
  struct Case {
    double h, sat;
  } cases[] = {{5.0, 0.5}, {0.0, a * 1.0e-18 / (2 * e)}, {-3.0, a * 1.0e-18 / (2 * e)}, {10.0 * e, a * e / 2},
               {10.0, 1.0}, {12.0, 1.0}};
  for (const Case& c : cases) EXPECT_TRUE(close(newton_saturation(c.h, 10.0, 0.0, true, e), c.sat, 1e-12, 1e-9)) << c.h;
  EXPECT_EQ(newton_saturation(-3.0, 10.0, 0.0, false, e), 1.0);
  EXPECT_EQ(newton_saturation_derivative(-3.0, 10.0, 0.0, false, e), 0.0);
  EXPECT_EQ(newton_saturation_derivative(10.0, 10.0, 0.0, true, e), 0.0);
  EXPECT_TRUE(close(newton_saturation_derivative(-1.0, 10.0, 0.0, true, e), a * 1.0e-9 / (e * 10.0), 0, 1e-9));
  // the derivative is the slope of the smoothing in every branch
  for (double h : {1.0e-4, 5.0e-4, 0.9e-3, 3.0, 9.99905, 9.9995}) {
    const double d = 1.0e-7;
    const double num = (newton_saturation(h + d, 10.0, 0.0, true, e) - newton_saturation(h - d, 10.0, 0.0, true, e)) / (2 * d);
    EXPECT_TRUE(close(newton_saturation_derivative(h, 10.0, 0.0, true, e), num, 1e-6, 1e-4)) << h;
  }
}

TEST(NewtonJacobian, ConfinedRowsSpecifiedHeadRowsAndUpstreamTerms) {
  Strip s(3, 1, 0);
  s.ib[0] = -1;
  s.h = {-2.0, -4.0, -6.0};
  s.diag[1] = -0.5;
  s.rhs[1] = 1.0;
  newton_jacobian(s.sys, s.model(), 1.0e-4);
  // specified head: identity row
  EXPECT_EQ(s.sys.MATVAL[s.sys.ROWPTR[0]], 1.0);
  EXPECT_EQ(s.sys.NEWTRHS[0], -2.0);
  for (int p = s.sys.ROWPTR[0] + 1; p < s.sys.ROWPTR[1]; ++p) EXPECT_EQ(s.sys.MATVAL[p], 0.0);
  // confined middle row: -sum cond + hcof, plain conductances
  EXPECT_DOUBLE_EQ(s.sys.MATVAL[s.sys.ROWPTR[1]], -4.0 - 0.5);
  for (int p = s.sys.ROWPTR[1] + 1; p < s.sys.ROWPTR[2]; ++p) EXPECT_DOUBLE_EQ(s.sys.MATVAL[p], 2.0);
  // J h - r: the solve of J x = NEWTRHS gives the heads of a linear system
  const double r = 2.0 * (-2.0) + 2.0 * (-6.0) + (-4.0) * (-0.5 - 4.0) - 1.0;
  EXPECT_DOUBLE_EQ(s.sys.NEWTRHS[1], -r + (-4.0) * (-4.5) + 2.0 * -2.0 + 2.0 * -6.0);

  // convertible: the downstream cell's row holds the derivative through
  // the upstream neighbour's saturation; equal heads have none
  Strip c(2, 1, 1);
  c.h = {-3.0, -7.0};
  c.sat = {newton_saturation(-3.0, 0.0, -10.0, true, 1e-4), newton_saturation(-7.0, 0.0, -10.0, true, 1e-4)};
  newton_jacobian(c.sys, c.model(), 1.0e-4);
  const double g = 10.0 * newton_saturation_derivative(-3.0, 0.0, -10.0, true, 1e-4);
  EXPECT_DOUBLE_EQ(newton_upstream_derivative(c.sys, c.model(), 0, kFaceRight, 1.0e-4), 2.0 * g);
  EXPECT_EQ(newton_upstream_derivative(c.sys, c.model(), 1, kFaceLeft, 1.0e-4), 0.0);
  const double cond = 2.0 * 10.0 * c.sat[0];
  EXPECT_DOUBLE_EQ(c.sys.MATVAL[c.sys.ROWPTR[1] + 1], cond + (-3.0 - -7.0) * 2.0 * g);
  Strip e(2, 1, 1);
  e.h = {-3.0, -3.0};
  newton_jacobian(e.sys, e.model(), 1.0e-4);
  for (int n = 0; n < e.sys.NEQN; ++n)
    for (int f = 0; f < 6; ++f)
      EXPECT_EQ(newton_upstream_derivative(e.sys, e.model(), n, f, 1.0e-4), 0.0);
}

TEST(NewtonUpdateTest, DeltaBarDeltaWeightsAndMomentum) {
  Strip s(2, 1, 0);
  NewtonUpdate simple{0.97, 1.0e-4, 0.0, 0.0, 1.0, 0};
  auto step = [&](const NewtonUpdate& u, double target, int kiter) {
    std::copy(s.h.begin(), s.h.end(), s.sys.HEADLAST.begin());
    for (int n = 0; n < s.sys.NEQN; ++n) s.sys.NEWTSOLN[n] = target;
    return newton_dbd_update(s.sys, s.model(), u, kiter);
  };
  s.h = {0.0, 0.0};
  HeadChange d = step(simple, 1.0, 1);
  EXPECT_DOUBLE_EQ(d.value, 1.0);
  EXPECT_DOUBLE_EQ(s.sys.DBDWEIGHT[0], 1.0);
  d = step(simple, 2.0, 2);  // same sign: weight stays 1
  EXPECT_DOUBLE_EQ(s.sys.DBDWEIGHT[0], 1.0);
  d = step(simple, 1.0, 3);  // reversal: 0.97
  EXPECT_DOUBLE_EQ(s.sys.DBDWEIGHT[0], 0.97);
  EXPECT_DOUBLE_EQ(d.value, -0.97);
  NewtonUpdate moderate{0.9, 1.0e-4, 0.0, 0.1, 1.0, 0};
  s.h = {0.0, 0.0};
  d = step(moderate, 1.0, 1);
  EXPECT_DOUBLE_EQ(d.value, 1.1);
  EXPECT_DOUBLE_EQ(s.h[0], 1.1);
  // two backtracks by 0.5 leave the base plus a quarter of the change
  NewtonUpdate bt{0.9, 1e-4, 0, 0, 0.5, 0};
  std::copy(s.h.begin(), s.h.end(), s.sys.HEADLAST.begin());
  newton_backtrack(s.sys, s.model(), bt);
  std::copy(s.h.begin(), s.h.end(), s.sys.HEADLAST.begin());
  newton_backtrack(s.sys, s.model(), bt);
  EXPECT_DOUBLE_EQ(s.h[0], 1.1 / 4);
}

TEST(NewtonUpdateTest, BottomAdjustmentOnlyWhereEveryNeighbourIsDry) {
  struct Case {
    double nbr_sat;
    bool adjusted;
  } cases[] = {{0.0, true}, {0.5, false}};
  for (const Case& c : cases) {
    Strip s(2, 1, 1);
    s.h = {-5.0, -5.0};
    std::copy(s.h.begin(), s.h.end(), s.sys.HEADLAST.begin());
    s.sat = {0.0, c.nbr_sat};
    NewtonUpdate u{0.9, 1e-4, 0, 0, 1.0, 1};
    s.sys.NEWTSOLN = {-12.0, -5.0};  // cell 1 falls 2 below its bottom
    newton_dbd_update(s.sys, s.model(), u, 1);
    if (c.adjusted) {
      EXPECT_DOUBLE_EQ(s.h[0], (-5.0 + -10.0) * 0.5);
      EXPECT_DOUBLE_EQ(s.sys.NEWTSOLN[0], -7.5 - -12.0);
    } else {
      EXPECT_DOUBLE_EQ(s.h[0], -12.0);
    }
  }
}

class ZrkInput : public test::InProcessTest {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    open_listing(6);
    create_modules();
  }
  ZRKDATA read(const std::string& text) {
    const int unit = next_unit++;
    open_input(unit, "model" + std::to_string(unit) + ".zrk", text);
    ZRKDATA z;
    int mxiter = 0;
    zrk_read_controls(z, unit, 6, mxiter);
    mx = mxiter;
    return z;
  }
  int mx = 0;
  int next_unit = 20;
};

TEST_F(ZrkInput, ContinueIsOptionalBeforeTheSpecifiedValues) {
  struct Case {
    const char* line;
    int contflag;
    double reduce;
  } cases[] = {
      {"1e-4 10 30 1e-4 1 1 1 specified 0.8 1e-4 0 0.1 0\n", 0, static_cast<double>(0.8f)},
      {"1e-4 10 30 1e-4 1 1 1 SPECIFIED continue 0.8 1e-4 0 0.1 0\n", 1, static_cast<double>(0.8f)},
      {"1e-4 10 30 1e-4 1 1 1 SPECIFIED 0 1e-4 0 0.1 0\n", 0, 0.9},
      {"1e-4 10 30 1e-4 1 1 1 SPECIFIED 1e-20 1e-4 0 0.1 0\n", 0, 0.9},
      {"1e-4 10 30 1e-4 1 1 1 SPECIFIED 1e-15 1e-4 0 0.1 0\n", 0, static_cast<double>(1e-15f)},
  };
  for (const Case& c : cases) {
    const ZRKDATA z = read(std::string("# zrk\n") + c.line);
    EXPECT_EQ(z.ctl.CONTFLAG, c.contflag) << c.line;
    EXPECT_EQ(z.ctl.update.DBDREDUCE, c.reduce) << c.line;
    EXPECT_EQ(z.ctl.BTRACKON, 0);
    EXPECT_EQ(mx, 30);
  }
  EXPECT_NE(listing().find(" ***BACKTRACKING IS INACTIVE***"), std::string::npos);
}

TEST_F(ZrkInput, ComplexPresetsEchoActiveBacktracking) {
  const ZRKDATA z = read("1.0e-3 100 50 1.0e-4 1 1 1 complex\n");
  EXPECT_EQ(z.ctl.OPTIONLEVEL, 3);
  EXPECT_EQ(z.ctl.BTRACKMAX, 50);
  EXPECT_EQ(z.ctl.BTRACKTOL, static_cast<double>(1.1f));
  EXPECT_EQ(z.ctl.update.BTRACKFAC, static_cast<double>(0.7f));
  const std::string l = listing();
  for (const char* line : {" COMPLEX OPTION:", " DEFAULT SOLVER INPUT VALUES REFLECT STRONGLY NONLINEAR MODEL",
                           "   BACKTRACKING IS ACTIVE ", "   THE MAXIMUM NUMBER OF BACKTRACKS IS    50 AND ",
                           "   A MAXIMUM OF    50 OUTER ITERATIONS. "})
    EXPECT_NE(l.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << l;
}

}  // namespace
}  // namespace pel
