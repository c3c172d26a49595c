// XMD accelerated solve: the preconditioner solve, the product with the
// reduced operator (never stored: one pass over the red rows, one over the
// black rows), the red back-substitution, and the three accelerators
// (conjugate gradient, ORTHOMIN, Bi-CGSTAB) on the black unknowns.
//
// Every accelerator: R = b - S x0; then after the update of iteration m,
// converged when the change measure is below hclose or |R| < rrctol |R0|
// (ITER = m + 1); at most iter + 1 iterations.  A zero denominator of
// conjugate gradient or ORTHOMIN ends the solve: converged when the
// residual is exactly zero, else not converged with the last iterate.
#include <algorithm>
#include <cmath>

#include "solvers/xmd_internal.h"

namespace pel {

void xmd_psolve(const XmdLibrary& lib, std::span<double> z) {
  const int* iaf = lib.IAF.data();
  const int* jaf = lib.JAF.data();
  const int* idf = lib.IDIAGF.data();
  const double* af = lib.AF.data();
  for (int k = 0; k < lib.NBLACK; ++k) {
    double t = z[k];
    for (int p = iaf[k]; p < idf[k]; ++p) t -= z[jaf[p]] * af[p];
    z[k] = t;
  }
  for (int k = lib.NBLACK - 1; k >= 0; --k) {
    double t = z[k];
    for (int p = idf[k] + 1; p < iaf[k + 1]; ++p) t -= z[jaf[p]] * af[p];
    z[k] = t / af[idf[k]];
  }
}

void xmd_redmv(const CsrView& a, const XmdLibrary& lib, std::span<double> x, std::span<double> y) {
  const int* ia = a.ROWPTR.data();
  const int* ja = a.COLIDX.data();
  const double* v = a.MATVAL.data();
  for (int j = lib.NBLACK; j < lib.n; ++j) {
    const int r = lib.LORDER[j];
    double s = 0;
    for (int t = ia[r] + 1; t < ia[r + 1]; ++t) s += v[t] * x[ja[t]];
    x[r] = -s / v[ia[r]];
  }
  for (int k = 0; k < lib.NBLACK; ++k) {
    const int e = lib.LORDER[k];
    double s = v[ia[e]] * x[e];
    for (int t = ia[e] + 1; t < ia[e + 1]; ++t) s += v[t] * x[ja[t]];
    y[k] = s;
  }
}

void xmd_redsol(const CsrView& a, const XmdLibrary& lib, std::span<const double> b, std::span<double> x) {
  const int* ia = a.ROWPTR.data();
  const int* ja = a.COLIDX.data();
  const double* v = a.MATVAL.data();
  for (int j = lib.NBLACK; j < lib.n; ++j) {
    const int r = lib.LORDER[j];
    double s = b[r];
    for (int t = ia[r] + 1; t < ia[r + 1]; ++t) s -= v[t] * x[ja[t]];
    x[r] = s / v[ia[r]];
  }
}

namespace {

double dot(const double* a, const double* b, int n) {
  double s = 0;
  for (int k = 0; k < n; ++k) s += a[k] * b[k];
  return s;
}

// What the three accelerators share: the operator, the convergence test
// and the count.
struct Accel {
  const CsrView& a;
  std::span<const double> b;
  std::span<double> x;
  const XmdSolveControls& c;
  XmdLibrary& lib;
  int nb;
  double rho0 = 0;
  XmdSolveStatus st;

  // y = S u
  void apply(const double* u, double* y) {
    for (int k = 0; k < nb; ++k) x[lib.LORDER[k]] = u[k];
    xmd_redmv(a, lib, x, {y, static_cast<std::size_t>(nb)});
  }
  // R = b - S x0, XW = x0; false when no iteration may run.
  bool start(double* r) {
    xmd_redmv(a, lib, x, {r, static_cast<std::size_t>(nb)});
    for (int k = 0; k < nb; ++k) r[k] = b[lib.LORDER[k]] - r[k];
    rho0 = std::sqrt(dot(r, r, nb));
    for (int k = 0; k < nb; ++k) lib.xw[k] = x[lib.LORDER[k]];
    st.iter = c.iter;
    if (!std::isfinite(rho0)) st.failure = XmdFailure::not_finite;
    return c.iter >= 0 && st.failure == XmdFailure::none;
  }
  // After the update of iteration m: true when the solve ends.
  bool done(int m, double delta, double rnorm) {
    st.iterations = m + 1;
    if (!std::isfinite(rnorm)) {
      st.failure = XmdFailure::not_finite;
      return true;
    }
    if (delta < c.hclose || rnorm < c.rrctol * rho0) {
      st.converged = true;
      st.iter = m + 1;
      return true;
    }
    return m + 1 > c.iter;
  }
  // The update of conjugate gradient and ORTHOMIN: XW += alpha P and
  // R -= alpha AP; returns the change measure, the largest of |alpha P|
  // and |P|, and the norm of the new residual in rnorm.
  double step(double alpha, const double* p, const double* ap, double* r, double& rnorm) {
    double* xw = lib.xw.data();
    double delta = 0;
    for (int k = 0; k < nb; ++k) delta = std::max({delta, std::abs(alpha * p[k]), std::abs(p[k])});
    for (int k = 0; k < nb; ++k) {
      r[k] -= alpha * ap[k];
      xw[k] += alpha * p[k];
    }
    rnorm = std::sqrt(dot(r, r, nb));
    return delta;
  }
  // A zero denominator at iteration m.
  void breakdown(int m, double rnorm) {
    st.iterations = m;
    if (rnorm == 0.0) {
      st.converged = true;
      st.iter = m;
    }
  }
};

void cg(Accel& s) {
  const int nb = s.nb;
  double* r = s.lib.acc.data();
  double* z = r + nb;
  double* p = z + nb;
  double* q = p + nb;
  double* w = q + nb;
  if (!s.start(r)) return;
  double rho_prev = 0, rnorm = s.rho0;
  for (int m = 0;; ++m) {
    std::copy(r, r + nb, z);
    xmd_psolve(s.lib, {z, static_cast<std::size_t>(nb)});
    s.apply(z, w);
    const double rho = dot(r, z, nb);
    if (m > 0 && rho_prev == 0.0) return s.breakdown(m, rnorm);
    const double beta = m == 0 ? 0.0 : rho / rho_prev;
    for (int k = 0; k < nb; ++k) {
      p[k] = z[k] + beta * (m == 0 ? 0.0 : p[k]);
      q[k] = w[k] + beta * (m == 0 ? 0.0 : q[k]);
    }
    const double pq = dot(p, q, nb);
    if (pq == 0.0) return s.breakdown(m, rnorm);
    const double alpha = rho / pq;
    rho_prev = rho;
    const double delta = s.step(alpha, p, q, r, rnorm);
    if (s.done(m, delta, rnorm)) return;
  }
}

void orthomin(Accel& s) {
  const int nb = s.nb, north = std::max(s.c.north, 1);
  double* r = s.lib.acc.data();
  double* w = r + nb;
  double* pbase = w + nb;                         // P_0 .. P_{north-1}
  double* apbase = pbase + std::size_t(north) * nb;  // AP_0 .. AP_{north-1}
  double* d = s.lib.dnorm.data();
  std::fill(pbase, apbase + std::size_t(north) * nb, 0.0);
  std::fill(d, d + north, 0.0);
  if (!s.start(r)) return;
  double rnorm = s.rho0;
  for (int m = 0;; ++m) {
    const int slot = m % north;
    double* pk = pbase + std::size_t(slot) * nb;
    double* apk = apbase + std::size_t(slot) * nb;
    std::copy(r, r + nb, pk);
    xmd_psolve(s.lib, {pk, static_cast<std::size_t>(nb)});
    s.apply(pk, w);
    std::copy(w, w + nb, apk);
    for (int o = 0; o < slot; ++o) {
      if (d[o] == 0.0) return s.breakdown(m, rnorm);
      const double beta = -dot(w, apbase + std::size_t(o) * nb, nb) / d[o];
      const double* po = pbase + std::size_t(o) * nb;
      const double* apo = apbase + std::size_t(o) * nb;
      for (int k = 0; k < nb; ++k) {
        pk[k] += beta * po[k];
        apk[k] += beta * apo[k];
      }
    }
    d[slot] = dot(apk, apk, nb);
    if (d[slot] == 0.0) return s.breakdown(m, rnorm);
    const double alpha = dot(r, apk, nb) / d[slot];
    const double delta = s.step(alpha, pk, apk, r, rnorm);
    if (s.done(m, delta, rnorm)) return;
  }
}

double g(double x) { return x < 0 ? -1.0e-300 : 1.0e-300; }

void bicgstab(Accel& s) {
  const int nb = s.nb, north = std::max(s.c.north, 1);
  double* r = s.lib.acc.data();
  double* rhat = r + nb;
  double* p = rhat + nb;
  double* v = p + nb;
  double* phat = v + nb;
  double* shat = phat + nb;  // the half-step residual s lives in r
  double* t = shat + nb;
  double* xw = s.lib.xw.data();
  std::fill(p, p + nb, 0.0);
  std::fill(v, v + nb, 0.0);
  if (!s.start(r)) return;
  std::copy(r, r + nb, rhat);
  double rho_prev = 1, alpha = 1, omega = 1;
  for (int m = 0;; ++m) {
    const double rho = dot(rhat, r, nb);
    const double beta = alpha * (rho / (rho_prev + g(rho_prev))) / (omega + g(omega));
    rho_prev = rho;
    for (int k = 0; k < nb; ++k) p[k] = r[k] + beta * (p[k] - omega * v[k]);
    std::copy(p, p + nb, phat);
    xmd_psolve(s.lib, {phat, static_cast<std::size_t>(nb)});
    s.apply(phat, v);
    const double sigma = dot(rhat, v, nb);
    alpha = rho / (sigma + g(sigma));
    for (int k = 0; k < nb; ++k) r[k] -= alpha * v[k];
    std::copy(r, r + nb, shat);
    xmd_psolve(s.lib, {shat, static_cast<std::size_t>(nb)});
    s.apply(shat, t);
    omega = dot(t, r, nb) / (dot(t, t, nb) + 1.0e-300);
    for (int k = 0; k < nb; ++k) r[k] -= omega * t[k];
    const double rnorm = std::sqrt(dot(r, r, nb));
    double delta = 0;
    for (int k = 0; k < nb; ++k) {
      const double ap = alpha * phat[k], os = omega * shat[k];
      xw[k] += ap + os;
      delta = std::max({delta, std::abs(ap + os), std::abs(shat[k]), std::abs(os), std::abs(phat[k]), std::abs(ap)});
    }
    if (s.done(m, delta, rnorm)) return;
    if ((m + 1) % north == 0) {
      s.apply(xw, t);
      for (int k = 0; k < nb; ++k) r[k] = s.b[s.lib.LORDER[k]] - t[k];
    }
  }
}

}  // namespace

XmdSolveStatus xmd_solve(const CsrView& a, std::span<const double> b, std::span<double> x, const XmdSolveControls& c,
                         XmdLibrary& lib) {
  const int nb = lib.NBLACK;
  const int north = std::max(c.north, 1);
  std::size_t need = 0;
  switch (c.iacl) {
    case kXmdCg: need = 5; break;
    case kXmdOrthomin: need = 2 + 2 * static_cast<std::size_t>(north); break;
    default: need = 7; break;
  }
  if (lib.acc.size() < need * nb) lib.acc.resize(need * nb);
  if (lib.xw.size() != static_cast<std::size_t>(nb)) lib.xw.assign(nb, 0.0);
  // the norms of the ORTHOMIN directions (for Bi-CGSTAB NORTH is only the
  // period of its residual refresh)
  if (c.iacl == kXmdOrthomin && lib.dnorm.size() < static_cast<std::size_t>(north)) lib.dnorm.resize(north);
  Accel s{a, b, x, c, lib, nb, 0.0, {}};
  switch (c.iacl) {
    case kXmdCg: cg(s); break;
    case kXmdOrthomin: orthomin(s); break;
    default: bicgstab(s); break;
  }
  for (int k = 0; k < nb; ++k) x[lib.LORDER[k]] = lib.xw[k];
  xmd_redsol(a, lib, b, x);
  return s.st;
}

}  // namespace pel
