// Krylov solvers of the reach-group system (Bi-CGSTAB, PCG, restarted
// GMRES) and the vector kernels they are built from (see gsol.h).
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "swr/gsol/gsol.h"

namespace pel {

// ---------------------------------------------------------------------------
// Kernels

namespace {

// Calls body(first, last) for the chunks of rows 1 .. n, in order.
template <class Body>
void for_chunks(int chunks, int n, Body body) {
  if (n <= 0) return;
  const int c = std::max(chunks, 1);
  const int len = (n - 1) / c + 1;
  for (int j = 1; j <= c; ++j) {
    const long first = static_cast<long>(j - 1) * len + 1;
    const long last = std::min<long>(n, static_cast<long>(j) * len);
    if (first > last) continue;  // an empty chunk
    body(static_cast<int>(first), static_cast<int>(last));
  }
}

}  // namespace

void GSOL_MVCHUNK(int first, int last, const GsolCsr& m, std::span<const double> X, std::span<double> Y) {
  const int* ia = m.IA.data();
  const int* ja = m.JA.data();
  const double* a = m.A.data();
  const double* x = X.data();
  for (int i = first; i <= last; ++i) {
    double sum = 0.0;
    for (int k = ia[i - 1] - 1; k < ia[i] - 1; ++k) sum += a[k] * x[ja[k] - 1];
    Y[i - 1] = sum;
  }
}

void GSOL_MATVEC(int NCORES, const GsolCsr& m, std::span<const double> X, std::span<double> Y) {
  for_chunks(NCORES, m.N, [&](int first, int last) { GSOL_MVCHUNK(first, last, m, X, Y); });
}

void GSOL_AXPYCHUNK(int first, int last, std::span<const double> YV, double AFAC, std::span<const double> XV,
                    std::span<double> ZV) {
  for (int i = first - 1; i < last; ++i) ZV[i] = XV[i] * AFAC + YV[i];
}

void GSOL_AXPY(int NCORESV, int N, std::span<const double> YV, double AFAC, std::span<const double> XV,
               std::span<double> ZV) {
  for_chunks(NCORESV, N, [&](int first, int last) { GSOL_AXPYCHUNK(first, last, YV, AFAC, XV, ZV); });
}

double GSOL_DOT(int NCORESV, int N, std::span<const double> X, std::span<const double> Y) {
  // One running sum carried through the chunks in row order.
  double sum = 0.0;
  for_chunks(NCORESV, N, [&](int first, int last) {
    for (int i = first - 1; i < last; ++i) sum += X[i] * Y[i];
  });
  return sum;
}

double GSOL_L2NORM(int N, std::span<const double> VEC) {
  double sum = 0.0;
  for (int i = 0; i < N; ++i) sum += VEC[i] * VEC[i];
  return std::sqrt(sum);
}

double GSOL_SCLNORM(int N, std::span<const double> VEC, double FACTOR) {
  double sum = 0.0;
  for (int i = 0; i < N; ++i) {
    const double v = VEC[i] * FACTOR;
    sum += v * v;
  }
  return std::sqrt(sum);
}

double GSOL_CNSTNORM(int N, double FACTOR) {
  double sum = 0.0;
  for (int i = 0; i < N; ++i) sum += FACTOR * FACTOR;
  return std::sqrt(sum);
}

void GSOL_FILL(int N, double VALUE, std::span<double> VEC) { std::fill_n(VEC.begin(), std::max(N, 0), VALUE); }

void GSOL_GIVENS(int K, double CK, double SK, std::span<double> VEC) {
  const double a = VEC[K - 1], b = VEC[K];
  VEC[K - 1] = CK * a - SK * b;
  VEC[K] = SK * a + CK * b;
}

// ---------------------------------------------------------------------------
// Work storage

void gsol_bicgstab_allocate(GsolBicgstabWork& w, int N) {
  const std::size_t n = static_cast<std::size_t>(std::max(N, 0));
  for (auto* v : {&w.R, &w.RHAT, &w.P, &w.PHAT, &w.S, &w.SHAT, &w.V, &w.T}) v->assign(n, 0.0);
}

void gsol_pcg_allocate(GsolPcgWork& w, int N) {
  const std::size_t n = static_cast<std::size_t>(std::max(N, 0));
  for (auto* v : {&w.R, &w.P, &w.Q, &w.ZPC, &w.DX}) v->assign(n, 0.0);
}

void gsol_gmres_allocate(GsolGmresWork& w, int N, int NINNER) {
  const std::size_t n = static_cast<std::size_t>(std::max(N, 0));
  const std::size_t m = static_cast<std::size_t>(std::max(NINNER, 1));
  w.NINNER = static_cast<int>(m);
  for (auto* v : {&w.R, &w.Z, &w.Z0, &w.W}) v->assign(n, 0.0);
  w.CS.assign(m, 0.0);
  w.SN.assign(m, 0.0);
  w.G.assign(m + 1, 0.0);
  w.Y.assign(m + 1, 0.0);
  w.H.assign((m + 1) * m, 0.0);
  w.VBASIS.assign(n * (m + 1), 0.0);
}

// ---------------------------------------------------------------------------
// Solvers

namespace {

// The residual target sqrt(sum (TOLR SCALER(i))^2).
double residual_target(int n, double TOLR, std::span<const double> SCALER) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double v = TOLR * SCALER[i];
    sum += v * v;
  }
  return std::sqrt(sum);
}

// r = B - A X.
void residual(const GsolIterControls& c, const GsolCsr& m, std::span<const double> X, std::span<const double> B,
              std::span<double> r) {
  GSOL_MATVEC(c.NCORES, m, X, r);
  GSOL_AXPY(c.NCORESV, m.N, B, -1.0, r, r);
}

// The inexact-Newton forcing term from the last residual measure and its
// reference; left as it is when there is no reference or the update would
// not be a number.
void update_eta(double eta_in, double& ETA, bool have, double rend, double rstart) {
  if (!(eta_in > 0.0) || !have || !(rstart > 0.0)) return;
  const double q = rend / rstart;
  const double e = std::min(1.0, std::max(0.9 * eta_in * eta_in, 0.9 * q * q));
  if (std::isfinite(e)) ETA = e;
}

void relax(const GsolIterControls& c, int n, std::span<const double> XOLD, std::span<double> X) {
  if (c.NOUTER <= 1) return;
  for (int i = 0; i < n; ++i) X[i] = (1.0 - c.SOLRELAX) * XOLD[i] + c.SOLRELAX * X[i];
}

inline bool zero_or_nan(double v) { return v == 0.0 || std::isnan(v); }

// A solution with a value that is not finite (a system whose solution lies
// past the range, or steps that overflowed) is no usable result, whatever
// the residual measure said.
int checked_result(int ierr, int n, std::span<const double> X) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(X[i])) return kGsolFailed;
  return ierr;
}

// The common start of Bi-CGSTAB and PCG: XOLD = X, r = B - A X, and the
// residual target (ETA times the first residual norm when ETA > 0).  Only a
// start whose residual is exactly 0 is solved without an iteration: the
// first inner product would be 0 and the call a breakdown.  A start that is
// merely below the target still takes its first step, because the caller's
// Newton test is per equation while the target is over the whole vector: a
// Newton system whose one large residual hides below TOLR sqrt(N) would
// otherwise get a zero step at every iteration and never converge.
struct Start {
  bool solved = false;
  double rnorm0 = 0.0, tau = 0.0;
};
Start start_solve(const GsolIterControls& c, double ETA, const GsolCsr& m, std::span<const double> X,
                  std::span<const double> B, std::span<double> XOLD, std::span<const double> SCALER,
                  std::span<double> r) {
  const int n = m.N;
  Start st;
  std::copy_n(X.begin(), std::max(n, 0), XOLD.begin());
  if (n <= 0) {
    st.solved = true;
    return st;
  }
  const double target = residual_target(n, c.TOLR, SCALER);
  residual(c, m, X, B, r);
  st.rnorm0 = GSOL_L2NORM(n, r);
  st.solved = st.rnorm0 == 0.0;
  st.tau = ETA > 0.0 ? ETA * st.rnorm0 : target;
  return st;
}

// X = X + d with the step d = f1 v1 + f2 v2; the result is the largest
// change of an unscaled solution value, max |d(i) SCALEC(i)|.
double take_step(int n, double f1, std::span<const double> v1, double f2, std::span<const double> v2,
                 std::span<double> X, std::span<const double> SCALEC) {
  double change = 0.0;
  for (int i = 0; i < n; ++i) {
    const double d = f1 * v1[i] + f2 * v2[i];
    X[i] += d;
    change = std::max(change, std::abs(d * SCALEC[i]));
  }
  return change;
}

// The residual of the next iteration, r = base + f q (r may be base), and
// the convergence test on it: its norm (kept as the last residual measure)
// strictly below tau and the change strictly below TOLS.
bool step_converged(const GsolIterControls& c, int n, std::span<const double> base, double f,
                    std::span<const double> q, std::span<double> r, double tau, double change, double& rend) {
  GSOL_AXPY(c.NCORESV, n, base, f, q, r);
  rend = GSOL_L2NORM(n, r);
  return rend < tau && change < c.TOLS;
}

// The common end of the three solvers: the forcing term from the last
// residual measure and its reference (`have`: both exist), the relaxation,
// and the check of the result.
int finish_solve(const GsolIterControls& c, int ierr, double eta_in, double& ETA, bool have, double rend,
                 double rstart, int n, std::span<const double> XOLD, std::span<double> X) {
  update_eta(eta_in, ETA, have, rend, rstart);
  relax(c, n, XOLD, X);
  return checked_result(ierr, n, X);
}

}  // namespace

int GSOL_BICGSTAB(const GsolIterControls& c, int& ITER, double& ETA, const GsolCsr& m, const GsolPrecond& pc,
                  std::span<double> X, std::span<const double> B, std::span<double> XOLD,
                  std::span<const double> SCALER, std::span<const double> SCALEC, GsolBicgstabWork& w) {
  const int n = m.N;
  const double eta_in = ETA;
  auto& r = w.R;
  const Start st = start_solve(c, ETA, m, X, B, XOLD, SCALER, r);
  if (st.solved) return kGsolSolved;
  const double rnorm0 = st.rnorm0, tau = st.tau;
  std::copy(r.begin(), r.end(), w.RHAT.begin());
  int ierr = kGsolLimit;
  double rend = rnorm0;
  double rho_prev = 1.0, alpha = 0.0, omega = 0.0;
  for (int it = 1; it <= c.NINNER; ++it) {
    ++ITER;
    const double rho = GSOL_DOT(c.NCORESV, n, w.RHAT, r);
    if (zero_or_nan(rho)) {
      ierr = kGsolFailed;
      break;
    }
    if (it == 1) {
      std::copy(r.begin(), r.end(), w.P.begin());
    } else {
      const double beta = (rho / rho_prev) * (alpha / omega);
      for (int i = 0; i < n; ++i) w.P[i] = r[i] + beta * (w.P[i] - omega * w.V[i]);
    }
    GSOL_PCAPPLY(m, pc, w.P, w.PHAT);
    GSOL_MATVEC(c.NCORES, m, w.PHAT, w.V);
    const double sigma = GSOL_DOT(c.NCORESV, n, w.RHAT, w.V);
    if (zero_or_nan(sigma)) {
      ierr = kGsolFailed;
      break;
    }
    alpha = rho / sigma;
    GSOL_AXPY(c.NCORESV, n, r, -alpha, w.V, w.S);
    const double snorm = GSOL_L2NORM(n, w.S);
    rend = snorm;
    if (snorm < tau) {
      GSOL_AXPY(c.NCORESV, n, X, alpha, w.PHAT, X);
      ierr = kGsolSolved;
      break;
    }
    GSOL_PCAPPLY(m, pc, w.S, w.SHAT);
    GSOL_MATVEC(c.NCORES, m, w.SHAT, w.T);
    const double tt = GSOL_DOT(c.NCORESV, n, w.T, w.T);
    if (zero_or_nan(tt)) {
      ierr = kGsolFailed;
      break;
    }
    omega = GSOL_DOT(c.NCORESV, n, w.T, w.S) / tt;
    const double change = take_step(n, omega, w.SHAT, alpha, w.PHAT, X, SCALEC);
    if (step_converged(c, n, w.S, -omega, w.T, r, tau, change, rend)) {
      ierr = kGsolSolved;
      break;
    }
    rho_prev = rho;
  }
  return finish_solve(c, ierr, eta_in, ETA, true, rend, rnorm0, n, XOLD, X);
}

int GSOL_PCG(const GsolIterControls& c, int& ITER, double& ETA, const GsolCsr& m, const GsolPrecond& pc,
             std::span<double> X, std::span<const double> B, std::span<double> XOLD, std::span<const double> SCALER,
             std::span<const double> SCALEC, GsolPcgWork& w) {
  const int n = m.N;
  const double eta_in = ETA;
  auto& r = w.R;
  const Start st = start_solve(c, ETA, m, X, B, XOLD, SCALER, r);
  if (st.solved) return kGsolSolved;
  const double rnorm0 = st.rnorm0, tau = st.tau;
  int ierr = kGsolLimit;
  double rend = rnorm0, rho_prev = 1.0;
  for (int it = 1; it <= c.NINNER; ++it) {
    ++ITER;
    GSOL_PCAPPLY(m, pc, r, w.ZPC);
    const double rho = GSOL_DOT(c.NCORESV, n, r, w.ZPC);
    if (zero_or_nan(rho)) {
      ierr = kGsolFailed;
      break;
    }
    if (it == 1)
      std::copy(w.ZPC.begin(), w.ZPC.end(), w.P.begin());
    else
      GSOL_AXPY(c.NCORESV, n, w.ZPC, rho / rho_prev, w.P, w.P);
    GSOL_MATVEC(c.NCORES, m, w.P, w.Q);
    const double pq = GSOL_DOT(c.NCORESV, n, w.P, w.Q);
    if (zero_or_nan(pq)) {
      ierr = kGsolFailed;
      break;
    }
    const double alpha = rho / pq;
    for (int i = 0; i < n; ++i) w.DX[i] = alpha * w.P[i];
    const double change = take_step(n, 1.0, w.DX, 0.0, w.DX, X, SCALEC);
    if (step_converged(c, n, r, -alpha, w.Q, r, tau, change, rend)) {
      ierr = kGsolSolved;
      break;
    }
    rho_prev = rho;
  }
  return finish_solve(c, ierr, eta_in, ETA, true, rend, rnorm0, n, XOLD, X);
}

int GSOL_GMRES(const GsolIterControls& c, int& ITER, double& ETA, const GsolCsr& m, const GsolPrecond& pc,
               std::span<double> X, std::span<const double> B, std::span<double> XOLD,
               std::span<const double> SCALER, GsolGmresWork& w) {
  const int n = m.N;
  const int mr = std::max(c.NINNER, 1);
  assert(w.NINNER >= mr);
  const double eta_in = ETA;
  std::copy_n(X.begin(), std::max(n, 0), XOLD.begin());
  if (n <= 0) return kGsolSolved;
  const std::size_t nn = static_cast<std::size_t>(n);
  const std::size_t ldh = static_cast<std::size_t>(mr) + 1;
  auto H = [&](int i, int j) -> double& { return w.H[static_cast<std::size_t>(j - 1) * ldh + (i - 1)]; };
  auto V = [&](int k) { return std::span<double>(w.VBASIS).subspan(static_cast<std::size_t>(k - 1) * nn, nn); };
  double tau = residual_target(n, c.TOLR, SCALER);
  int ierr = kGsolLimit;
  bool have = false;  // a residual estimate and its reference exist
  double rend = 0.0, rstart = 0.0;
  residual(c, m, X, B, w.R);
  for (int cycle = 1; cycle <= mr; ++cycle) {
    GSOL_PCAPPLY(m, pc, w.R, w.Z);
    std::copy(w.Z.begin(), w.Z.end(), w.Z0.begin());
    const double beta = GSOL_L2NORM(n, w.Z);
    // A residual of exactly 0 is the solution (no division by its norm).
    if (beta == 0.0) {
      ierr = kGsolSolved;
      break;
    }
    if (!std::isfinite(beta)) break;  // nothing to iterate on
    std::fill(w.H.begin(), w.H.end(), 0.0);
    std::fill(w.CS.begin(), w.CS.end(), 0.0);
    std::fill(w.SN.begin(), w.SN.end(), 0.0);
    std::fill(w.VBASIS.begin(), w.VBASIS.end(), 0.0);
    std::fill(w.G.begin(), w.G.end(), 0.0);
    w.G[0] = beta;
    {
      const auto v1 = V(1);
      for (std::size_t i = 0; i < nn; ++i) v1[i] = w.Z[i] / beta;
    }
    if (eta_in > 0.0) tau = eta_in * beta;
    rstart = beta;
    bool done = false;
    for (int k = 1; k <= mr; ++k) {
      ++ITER;
      const auto wk = V(k + 1);
      GSOL_MATVEC(c.NCORES, m, V(k), w.W);
      GSOL_PCAPPLY(m, pc, w.W, wk);
      const double nu1 = GSOL_L2NORM(n, wk);
      // Gram-Schmidt against V(1) .. V(k): the projections are column k of
      // H, or added to it on a second pass.
      auto orthogonalise = [&](bool again) {
        for (int j = 1; j <= k; ++j) {
          const double h = GSOL_DOT(1, n, wk, V(j));
          H(j, k) = again ? H(j, k) + h : h;
          GSOL_AXPY(1, n, wk, -h, V(j), wk);
        }
      };
      orthogonalise(false);
      double nu2 = GSOL_L2NORM(n, wk);
      if (nu1 + 0.001 * nu2 == nu1) {  // lost orthogonality: a second pass
        orthogonalise(true);
        nu2 = GSOL_L2NORM(n, wk);
      }
      H(k + 1, k) = nu2;
      if (nu2 != 0.0)
        for (std::size_t i = 0; i < nn; ++i) wk[i] /= nu2;
      const std::span<double> hcol(&H(1, k), ldh);
      for (int j = 1; j < k; ++j) GSOL_GIVENS(j, w.CS[j - 1], w.SN[j - 1], hcol);
      const double mu = std::sqrt(H(k, k) * H(k, k) + H(k + 1, k) * H(k + 1, k));
      // mu = 0: the new direction adds nothing (a singular Hessenberg
      // matrix); the step is solved on the first k - 1 columns and the solve
      // ends, as a restart would only repeat it.
      const bool stalled = !(mu > 0.0) || !std::isfinite(mu);
      int kk = k;
      if (stalled) {
        kk = k - 1;
      } else {
        w.CS[k - 1] = H(k, k) / mu;
        w.SN[k - 1] = -H(k + 1, k) / mu;
        H(k, k) = w.CS[k - 1] * H(k, k) - w.SN[k - 1] * H(k + 1, k);
        H(k + 1, k) = 0.0;
        GSOL_GIVENS(k, w.CS[k - 1], w.SN[k - 1], w.G);
        rend = std::abs(w.G[k]);
        have = true;
      }
      const bool converged = !stalled && tau > rend;
      if (converged || stalled || k == mr) {
        for (int i = kk; i >= 1; --i) {
          double t = w.G[i - 1];
          for (int l = i + 1; l <= kk; ++l) t -= H(i, l) * w.Y[l - 1];
          w.Y[i - 1] = t / H(i, i);
        }
        for (int i = 1; i <= kk; ++i) GSOL_AXPY(1, n, X, w.Y[i - 1], V(i), X);
        if (converged) {
          ierr = kGsolSolved;
          done = true;
        } else if (stalled || cycle == mr) {
          ierr = kGsolLimit;
          done = true;
        }
        break;
      }
    }
    if (done) break;
    residual(c, m, X, B, w.R);
  }
  return finish_solve(c, ierr, eta_in, ETA, have, rend, rstart, n, XOLD, X);
}

}  // namespace pel
