// Surface-water routing: the Newton solution of the group stages of one
// routing sub-step.  The Jacobian is formed by finite differences, one
// perturbation per solution group, each column evaluating only the groups
// coupled to the perturbed one; the linear systems go to the routing solver
// library.  A stage or residual that is not a finite number ends the
// iteration as a failure to converge.
#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "swr/gsol/gsol.h"
#include "swr/swr_flow.h"
#include "swr/swr_input.h"
#include "swr/swr_newton.h"
#include "util/fformat.h"
#include "util/units.h"

namespace pel {

namespace {

constexpr double kPert = 1.4901161193847656e-08;  // 2^-26

using swrnum::z;

void size_to(std::vector<double>& v, int n) {
  if (static_cast<int>(v.size()) != n) v.assign(static_cast<std::size_t>(n), 0.0);
}

struct Newton {
  SwrState& s;
  SwrJac& J;
  SwrNewtonWork& w;
  std::span<double> gstg;
  int nsol, ngrp;

  void gather(std::span<const double> g, std::span<double> v) const {
    for (int i = 1; i <= nsol; ++i) v[z(i)] = g[z(J.IROWGRP[z(i)])];
  }
  void scatter(std::span<const double> v, std::span<double> g) const {
    for (int i = 1; i <= nsol; ++i) g[z(J.IROWGRP[z(i)])] = v[z(i)];
  }
  void residuals(std::span<const double> x, std::span<double> r) { SGWF2SWR7RESIDVEC(s, x, r); }
  bool finite(std::span<const double> v) const {
    for (double a : v)
      if (!std::isfinite(a)) return false;
    return true;
  }

  void jacobian() {
    std::fill(J.AMAT.begin(), J.AMAT.end(), 0.0);
    for (int i = 1; i <= nsol; ++i) {
      const int g = J.IROWGRP[z(i)];
      const double saved = gstg[z(g)];
      const double d = SGWF2SWR7PERTURB(w.SSTG[z(i)]);
      gstg[z(g)] = saved + d;
      for (int p = J.IA[z(i)]; p < J.IA[z(i + 1)]; ++p) {
        const int row = J.JA[z(p)];
        const int c = J.IROWGRP[z(row)];
        const double R = SGWF2SWR7GRPRESID(s, c, gstg);
        // The entry of row `row` in column i (the pattern is symmetric).
        for (int q = J.IA[z(row)]; q < J.IA[z(row + 1)]; ++q)
          if (J.JA[z(q)] == i) {
            J.AMAT[z(q)] = (R - w.GRESID[z(c)]) / d;
            break;
          }
      }
      gstg[z(g)] = saved;
    }
  }

  // Residual norm at GSTGIT + a dx, with the group residuals in GRESID.
  double norm_at(double a) {
    for (int g = 1; g <= ngrp; ++g) gstg[z(g)] = w.GSTGIT[z(g)] + a * w.DX[z(g)];
    residuals(gstg, w.GRESID);
    gather(w.GRESID, w.SRESID);
    return GSOL_L2NORM(nsol, w.SRESID);
  }

  // Brent's minimisation of the residual norm along the Newton step.
  void backtrack(int k, double& rho) {
    if (rho < 0.5 * s.TOLR) return;
    for (int g = 1; g <= ngrp; ++g) w.DX[z(g)] = gstg[z(g)] - w.GSTGIT[z(g)];
    const double rho0 = rho;
    double a = 1.0e-4, b = 1.0, x = 1.0, wv = 1.0, v = 1.0, fx = rho, fw = rho, fv = rho, e = 0.0, d = 0.0;
    bool stopped = false;
    int passes = 0;
    for (int it = 1; it <= s.IBT; ++it) {
      passes = it;
      const double xm = 0.5 * (a + b), tol1 = 1.0e-6 * std::fabs(x) + 2.220446049250313e-19, tol2 = 2.0 * tol1;
      if (std::fabs(x - xm) < 0.01) {
        stopped = true;
        break;
      }
      bool golden = true;
      if (std::fabs(e) > tol1) {
        double r = (x - wv) * (fx - fv), q = (x - v) * (fx - fw), p = (x - v) * q - (x - wv) * r;
        q = 2.0 * (q - r);
        if (q > 0.0) p = -p;
        q = std::fabs(q);
        const double etemp = e;
        e = d;
        if (!(std::fabs(p) >= std::fabs(0.5 * q * etemp) || p <= q * (a - x) || p >= q * (b - x))) {
          d = p / q;
          const double u = x + d;
          if (u - a < tol2 || b - u < tol2) d = std::copysign(tol1, xm - x);
          golden = false;
        }
      }
      if (golden) {
        e = x >= xm ? a - x : b - x;
        d = 0.381966 * e;
      }
      const double u = std::fabs(d) >= tol1 ? x + d : x + std::copysign(tol1, d);
      const double fu = norm_at(u);
      if (fu <= fx) {
        if (u >= x)
          a = x;
        else
          b = x;
        v = wv, fv = fw;
        wv = x, fw = fx;
        x = u, fx = fu;
      } else {
        if (u < x)
          a = u;
        else
          b = u;
        if (fu <= fw || fw == fx) {
          v = wv, fv = fw;
          wv = u, fw = fu;
        } else if (fu <= fv || fv == fx || fv == fw) {
          v = u, fv = fu;
        }
      }
    }
    const double alpha = stopped ? x : 1.0;
    rho = norm_at(alpha);
    if (s.IBTPRT > 0 && k % s.IBTPRT == 0)
      swrlist::put("1X,\"OUTER ITER.: \",I5,1X,\"BACKTRACK ITERS.: \",I5,1X,\"INIT. L2NORM: \",G10.3,1X,\"FIN. L2NORM: \","
          "G10.3,1X,\"FIN. ALPHA: \",G10.3,1X,\"UPDATE PERFORMED\"",
          k, passes, rho0, rho, alpha);
    gather(gstg, w.SSTG);
    for (int i = 1; i <= nsol; ++i) w.X[z(i)] = w.SSTG[z(i)] - w.SSTGOLD[z(i)];
  }

  // The largest residual of a group relative to its mean throughflow.
  double fractional() const {
    double f = 0.0;
    for (int g = 1; g <= ngrp; ++g) {
      const SwrGroup& gr = s.group(g);
      if (gr.REACH.empty() || s.reach(gr.REACH.back()).ISWRBND <= 0) continue;
      const double m = 0.5 * (gr.GQIN + gr.GQOUT);
      if (m > 0.0) f = std::max(f, std::fabs(w.GRESID[z(g)]) / m);
    }
    return f;
  }

  [[nodiscard]] int solve(int& iter, double relax) {
    const GsolCsr m{nsol, J.IA, J.JA, J.AMAT};
    if (s.ISOLVER == 1) {
      if (J.ILUSTORE == 1)
        return GSOL_LUBAND(iter, s.NOUTER, J.NBW, J.NHALFB, relax, m, J.lu.ABAND, J.lu.ALOW, w.X, w.B, w.XOLD,
                           J.lu.IPIV, J.lu.ROWSCL);
      return GSOL_LUFULL(iter, s.NOUTER, relax, m, J.lu.AFULL, w.X, w.B, w.XOLD, J.lu.IPIV, J.lu.ROWSCL);
    }
    GSOL_PCU(units().listing_unit(), m, J.pc);
    GsolIterControls c;
    c.NCORES = s.NCORES;
    c.NCORESV = s.NVECCORES;
    c.NOUTER = s.NOUTER;
    c.NINNER = s.NINNER;
    c.TOLS = s.TOLS;
    c.TOLR = s.TOLR;
    c.SOLRELAX = relax;
    if (s.ISOLVER == 2) return GSOL_BICGSTAB(c, iter, w.ETA, m, J.pc, w.X, w.B, w.XOLD, J.SCALER, J.SCALEC, J.bicgstab);
    return GSOL_GMRES(c, iter, w.ETA, m, J.pc, w.X, w.B, w.XOLD, J.SCALER, J.gmres);
  }
};

}  // namespace

double SGWF2SWR7PERTURB(double x) {
  const double a = std::isnan(x) ? 1.0 : std::fabs(x);
  return std::max(a * kPert, kPert);
}

void swr_newton_allocate(SwrState& s) {
  SwrNewtonWork& w = s.NEWTON;
  const int ng = std::max(s.NRCHGRP, 1), ns = std::max(s.NSOLRG, 1);
  for (auto* v : {&w.GRESID, &w.GSTGIT, &w.DX}) size_to(*v, ng);
  for (auto* v : {&w.SSTG, &w.SSTGOLD, &w.SRESID, &w.SRESIDOLD, &w.X, &w.XOLD, &w.B}) size_to(*v, ns);
  SwrJac& J = s.JAC;
  if (s.ISOLVER > 1 && (s.IPC == 2 || s.IPC == 3)) {
    J.pc.PCJU.assign(static_cast<std::size_t>(ns), 0);
    for (int i = 1; i <= s.NSOLRG; ++i) {
      int p = J.IA[z(i) + 1];
      for (int q = J.IA[z(i)] + 1; q < J.IA[z(i) + 1]; ++q)
        if (J.JA[z(q)] > i) {
          p = q;
          break;
        }
      J.pc.PCJU[z(i)] = p;
    }
  }
}

void SGWF2SWR7NEWTON(SwrState& s, int& niter, int& nlin, std::span<double> gstg, bool& notcnvg) {
  niter = 0;
  notcnvg = false;
  if (s.NSOLRG <= 0 || s.NGRPACTIVE <= 0) return;
  swr_newton_allocate(s);
  Newton n{s, s.JAC, s.NEWTON, gstg, s.NSOLRG, s.NRCHGRP};
  SwrNewtonWork& w = s.NEWTON;
  SwrJac& J = s.JAC;
  const int ns = s.NSOLRG;
  double relax = s.DAMPTR;
  if (s.ISWRSSMODE > 0) relax = std::fabs(s.DAMPSS);

  // The explicit two-dimensional gradients between whole-cell reaches, at
  // the start of every outer iteration (a model without such reaches has
  // none to set, and its residuals do not change).
  const bool grad2d = s.I2DINVAR > 0 && s.I2DRCH != 0;
  if (grad2d) SGWF2SWR7QM2DGRAD(s, gstg);
  n.residuals(gstg, w.GRESID);
  n.gather(w.GRESID, w.SRESID);
  n.gather(gstg, w.SSTG);
  if (!n.finite(w.SRESID) || !n.finite(w.SSTG)) {
    notcnvg = true;
    return;
  }
  auto maxabs = [&](std::span<const double> v) {
    double m = 0.0;
    for (int i = 1; i <= ns; ++i) m = std::max(m, std::fabs(v[z(i)]));
    return m;
  };
  if (s.INEXCTZRK != 0 && 0.01 * s.TOLR > maxabs(w.SRESID)) return;
  std::copy(gstg.begin(), gstg.end(), w.GSTGIT.begin());
  w.SSTGOLD = w.SSTG;
  w.SRESIDOLD = w.SRESID;
  w.ETA = s.INEXCTZRK != 0 ? 0.5 : 0.0;
  double rho_prev = GSOL_L2NORM(ns, w.SRESID);

  for (int k = 1; k <= s.NOUTER; ++k) {
    niter = k;
    int iter = 0;
    if (grad2d && k > 1) {
      // New gradients change the residuals: the step below solves for the
      // residuals they give, not for those of the previous gradients (a
      // step for the old ones leaves the change behind and costs every
      // second iteration).
      SGWF2SWR7QM2DGRAD(s, gstg);
      n.residuals(gstg, w.GRESID);
      n.gather(w.GRESID, w.SRESID);
    }
    n.jacobian();
    // A group whose balance does not change with its own stage (a pool
    // with no stage-dependent flow in a steady period, or a stage below
    // the bed where the volume no longer changes) gives the step nothing to
    // solve for: its row becomes X = 0 and the group keeps its stage.  (A
    // unit diagonal against the residual plus 1 would lower such a pool by
    // a unit of length in every iteration, below its bed, where no storage
    // term could bring it back.)
    for (int i = 1; i <= ns; ++i) {
      const int d = J.IA[z(i)];
      if (J.AMAT[z(d)] != 0.0) continue;
      for (int p = d + 1; p < J.IA[z(i + 1)]; ++p) J.AMAT[z(p)] = 0.0;
      J.AMAT[z(d)] = 1.0;
      w.SRESID[z(i)] = 0.0;
    }
    if (s.ISTGTRANS != 0) {
      const GsolCsr m{ns, J.IA, J.JA, J.AMAT};
      GSOL_MATVEC(s.NCORES, m, w.SSTG, w.B);
      for (int i = 1; i <= ns; ++i) w.B[z(i)] -= w.SRESID[z(i)];
      w.X = w.SSTG;
    } else {
      for (int i = 1; i <= ns; ++i) w.B[z(i)] = -w.SRESID[z(i)];
      std::fill(w.X.begin(), w.X.end(), 0.0);
    }
    w.XOLD = w.X;
    if (s.IJACSCL > 0) GSOL_SCALE(0, s.IJACSCL, ns, J.IA, J.JA, J.AMAT, w.X, w.B, J.SCALER, J.SCALEC);
    const int ierr = n.solve(iter, relax);
    nlin += iter;
    if (s.IJACSCL > 0) GSOL_SCALE(1, s.IJACSCL, ns, J.IA, J.JA, J.AMAT, w.X, w.B, J.SCALER, J.SCALEC);
    if (ierr < 0) {
      notcnvg = true;
      return;
    }
    for (int i = 1; i <= ns; ++i) w.SSTG[z(i)] = s.ISTGTRANS != 0 ? w.X[z(i)] : w.SSTG[z(i)] + w.X[z(i)];
    n.scatter(w.SSTG, gstg);
    n.residuals(gstg, w.GRESID);
    n.gather(w.GRESID, w.SRESID);
    double rho = GSOL_L2NORM(ns, w.SRESID);
    if (s.IBT > 1 && rho > rho_prev && s.ISWRSSMODE == 0) n.backtrack(k, rho);
    if (!n.finite(w.SSTG) || !n.finite(w.SRESID)) {
      // Back to the last accepted iterate, reported as not converged.
      std::copy(w.GSTGIT.begin(), w.GSTGIT.end(), gstg.begin());
      notcnvg = true;
      return;
    }
    double rmax = 0.0, dmax = 0.0;
    for (int i = 1; i <= ns; ++i) {
      rmax = std::max(rmax, std::fabs(w.SRESID[z(i)]));
      dmax = std::max(dmax, std::fabs(w.SRESID[z(i)] - w.SRESIDOLD[z(i)]));
    }
    if (k > 1) {
      bool ok;
      if (s.ITOLRFRAC != 0)
        ok = s.TOLRQ > n.fractional();
      else if (s.ITOLRL2 != 0)
        ok = s.TOLRQ > GSOL_L2NORM(s.NRCHGRP, w.GRESID);
      else
        ok = s.TOLR > rmax && s.TOLR > dmax;
      if (ok) return;
    }
    std::copy(gstg.begin(), gstg.end(), w.GSTGIT.begin());
    w.SSTGOLD = w.SSTG;
    std::fill(w.X.begin(), w.X.end(), 0.0);
    w.SRESIDOLD = w.SRESID;
    rho_prev = rho;
  }
  notcnvg = true;
}

}  // namespace pel
