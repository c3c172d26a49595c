// The kernels of a Newton outer iteration (saturation smoothing, Jacobian
// rows, delta-bar-delta update, backtracking, bottom adjustment) on small
// explicit models, and the Newton solver's control line with its echo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "solvers/newton.h"
#include "solvers/newton_kernel.h"
#include "solvers/newton_system.h"
#include "support/inproc.h"
#include "support/jacobian.h"
#include "util/units.h"

namespace pel {
namespace {

bool close(double a, double b, double atol, double rtol) {
  const double d = std::abs(a - b);
  return d <= atol || d <= rtol * std::max(std::abs(a), std::abs(b));
}

// A row of `ncol` cells in `nlay` layers, each 10 thick (layer k from
// -10(k-1) to -10k), conductance 2 on every face, all active.
struct Strip : test::NewtonArrays {
  Strip(int nc, int nl, int type) {
    ncol = nc, nrow = 1, nlay = nl;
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
  // In the middle branch of the smoothing (fractions 0.7 and 0.3 of the
  // 10-thick layer) the saturation is a x + (1 - a) / 2 and its derivative
  // times the thickness is a, with a = 1 / (1 - e).
  Strip c(2, 1, 1);
  c.h = {-3.0, -7.0};
  const double a = 1.0 / (1.0 - 1.0e-4);
  c.sat = {a * 0.7 + (1.0 - a) * 0.5, a * 0.3 + (1.0 - a) * 0.5};
  newton_jacobian(c.sys, c.model(), 1.0e-4);
  const double g = a;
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

// The residual of every equation of a box, written out here from the flow
// equation itself: the flow across each face to a neighbour with IBOUND not
// 0, its conductance scaled in a convertible layer by the thickness and the
// smoothed saturation of the upstream cell (horizontal faces only), plus the
// package terms hcof h - rhs.  Specified-head cells have no residual.
struct Box : test::NewtonArrays {
  double e;
  explicit Box(double smooth) : e(smooth) {
    ncol = 4, nrow = 3, nlay = 2;
    const std::size_t n = std::size_t(ncol) * nrow * nlay;
    ib.assign(n, 1);
    ib[at(1, 1, 1)] = -1;
    ib[at(4, 3, 2)] = 0;
    laytyp = {1, 1};
    cr.resize(n), cc.resize(n), cv.resize(n), h.resize(n), diag.resize(n), rhs.resize(n);
    bot = Array<float>::make_bounds({1, 1, 0}, {ncol, nrow, nlay + 1});
    lbot = Array<int>::make(nlay);
    for (int k = 0; k <= nlay; ++k)
      for (int i = 1; i <= nrow; ++i)
        for (int j = 1; j <= ncol; ++j) bot(j, i, k) = -10.0f * k - 0.5f * (k > 0) * float(j - i);
    for (int k = 1; k <= nlay; ++k) lbot(k) = k;
    // Heads in every branch of the smoothing: near the bottom and the top
    // of layer 1, the middle elsewhere; no two neighbours equal.
    for (std::size_t c = 0; c < n; ++c) {
      cr[c] = float(1.0 + 0.37 * double(c % 5));
      cc[c] = float(0.5 + 0.23 * double(c % 3));
      cv[c] = float(0.2 + 0.11 * double(c % 4));
      diag[c] = c % 3 == 0 ? -0.8 : 0.0;     // head-dependent boundaries
      rhs[c] = -0.3 * double(c % 4) - diag[c] * 2.0;
    }
    for (int k = 1; k <= nlay; ++k)
      for (int i = 1; i <= nrow; ++i)
        for (int j = 1; j <= ncol; ++j) {
          const double t = top(j, i, k), b = bottom(j, i, k);
          h[at(j, i, k)] = b + (t - b) * (0.15 + 0.7 * double((7 * j + 3 * i + 5 * k) % 11) / 10.0);
        }
    h[at(2, 2, 1)] = bottom(2, 2, 1) + 0.4 * e * (top(2, 2, 1) - bottom(2, 2, 1));
    h[at(3, 1, 1)] = top(3, 1, 1) - 0.3 * e * (top(3, 1, 1) - bottom(3, 1, 1));
    newton_layout(sys, ncol, nrow, nlay, ib);
    sat.assign(sys.NEQN, 1.0);
  }
  std::size_t at(int j, int i, int k) const { return Shape{ncol, nrow, nlay}.at(j, i, k); }
  double top(int j, int i, int k) const { return bot(j, i, k - 1); }
  double bottom(int j, int i, int k) const { return bot(j, i, k); }
  void update_saturation() {
    for (int n = 0; n < sys.NEQN; ++n) {
      const int j = sys.eqn_col(n), i = sys.eqn_row(n), k = sys.eqn_layer(n);
      sat[n] = newton_saturation(h[sys.eqn_cell(n)], top(j, i, k), bottom(j, i, k), laytyp[k - 1] > 0, e);
    }
  }
  double residual(int j, int i, int k) const {
    const std::size_t c = at(j, i, k);
    double r = diag[c] * h[c] - rhs[c];
    const auto face = [&](int nj, int ni, int nk, double cond, bool horizontal) {
      if (nj < 1 || nj > ncol || ni < 1 || ni > nrow || nk < 1 || nk > nlay) return;
      const std::size_t nb = at(nj, ni, nk);
      if (ib[nb] == 0) return;
      if (horizontal && laytyp[k - 1] > 0) {
        const bool nbr_up = h[nb] > h[c];
        const int uj = nbr_up ? nj : j, ui = nbr_up ? ni : i;
        const double t = top(uj, ui, k), b = bottom(uj, ui, k);
        cond *= (t - b) * newton_saturation(h[nbr_up ? nb : c], t, b, true, e);
      }
      r += cond * (h[nb] - h[c]);
    };
    face(j, i, k - 1, k > 1 ? cv[at(j, i, k - 1)] : 0.0, false);
    face(j, i - 1, k, i > 1 ? cc[at(j, i - 1, k)] : 0.0, true);
    face(j - 1, i, k, j > 1 ? cr[at(j - 1, i, k)] : 0.0, true);
    face(j + 1, i, k, cr[c], true);
    face(j, i + 1, k, cc[c], true);
    face(j, i, k + 1, cv[c], false);
    return r;
  }
};

TEST(NewtonJacobian, AssembledMatrixIsTheDerivativeOfTheResidual) {
  // Every entry of every active row against a central difference of the
  // residual above, in convertible layers with heads in each branch of the
  // saturation smoothing and package terms on the diagonal.
  for (const double e : {1.0e-4, 0.05}) {
    SCOPED_TRACE("smoothing " + std::to_string(e));
    Box b(e);
    b.update_saturation();
    std::fill(b.sys.MATVAL.begin(), b.sys.MATVAL.end(), 0.0);
    newton_jacobian(b.sys, b.model(), e);
    int checked = 0;
    for (int n = 0; n < b.sys.NEQN; ++n) {
      const int j = b.sys.eqn_col(n), i = b.sys.eqn_row(n), k = b.sys.eqn_layer(n);
      if (b.ib[b.sys.eqn_cell(n)] <= 0) continue;
      for (int p = b.sys.ROWPTR[n]; p < b.sys.ROWPTR[n + 1]; ++p) {
        const std::size_t mcell = b.sys.eqn_cell(b.sys.COLIDX[p]);
        const double h0 = b.h[mcell];
        const double d = 1.0e-6 * std::max(1.0, std::abs(h0));
        b.h[mcell] = h0 + d;
        const double rp = b.residual(j, i, k);
        b.h[mcell] = h0 - d;
        const double rm = b.residual(j, i, k);
        b.h[mcell] = h0;
        const double fd = (rp - rm) / (2.0 * d);
        EXPECT_TRUE(close(b.sys.MATVAL[p], fd, 1e-6, 1e-5))
            << "row (" << j << "," << i << "," << k << ") column " << b.sys.COLIDX[p] << ": " << b.sys.MATVAL[p]
            << " vs " << fd;
        ++checked;
      }
    }
    EXPECT_GT(checked, 60);
  }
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
