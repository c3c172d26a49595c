// Restarted right-preconditioned GMRES.  Vector updates, dot products and
// norms go through the BLAS level-1 routines (daxpy, ddot, dnrm2, dscal).
#include "solvers/gmres.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include <dlfcn.h>

extern "C" {
#include <cblas.h>
}

namespace pel {

namespace {

constexpr double kRatioScale = static_cast<double>(0.001f);
constexpr double kEps1 = static_cast<double>(0.001f) + 1.0e-16;
constexpr double kRotationGuard = 2.220446049250313e-16;

void matvec(const CsrView& a, const double* x, double* y) {
  const int* rp = a.ROWPTR.data();
  const int* ci = a.COLIDX.data();
  const double* v = a.MATVAL.data();
  for (int i = 0; i < a.n; ++i) {
    double t = 0;
    for (int p = rp[i]; p < rp[i + 1]; ++p) t += v[p] * x[ci[p]];
    y[i] = t;
  }
}

// A threaded BLAS (OpenBLAS, which Debian's alternatives put in place of the
// reference library when it is installed) would split every dot product and
// norm of a few thousand entries over all processors: the threads' hand-offs
// cost more than the sums, the partial sums make the last bits of each
// result depend on the number of processors, and a thread that cannot get
// its buffer (a run under a memory limit) leaves the run spinning.  The
// library's own switch, looked up at run time, keeps every call on the
// calling thread; the reference library has no such switch and needs none.
void blas_on_one_thread() {
  using SetThreads = void (*)(int);
  static const bool done = [] {
    if (void* f = ::dlsym(RTLD_DEFAULT, "openblas_set_num_threads")) reinterpret_cast<SetThreads>(f)(1);
    return true;
  }();
  (void)done;
}

}  // namespace

void gmres_allocate_work(GmresWork& work, int n, int m) {
  blas_on_one_thread();
  m = std::max(m, 1);
  work.n = n;
  work.m = m;
  work.V.assign(static_cast<std::size_t>(n) * (m + 1), 0.0);
  work.H.assign(static_cast<std::size_t>(m + 1) * m, 0.0);
  work.c.assign(m, 0.0);
  work.s.assign(m, 0.0);
  work.g.assign(m + 1, 0.0);
}

template <class Value>
GmresStatus gmres_solve(const CsrView& a, const IluFactorsOf<Value>& f, std::span<double> b, std::span<double> x,
                        double tol, int maxit, GmresWork& work) {
  const int n = a.n;
  const int m = work.m;
  assert(work.n == n && m >= 1);
  GmresStatus st;
  double* V = work.V.data();
  double* H = work.H.data();
  double* c = work.c.data();
  double* s = work.s.data();
  double* g = work.g.data();
  const std::size_t ldh = static_cast<std::size_t>(m) + 1;
  auto v = [&](int j) { return V + static_cast<std::size_t>(j) * n; };
  auto h = [&](int row, int col) -> double& { return H[static_cast<std::size_t>(col) * ldh + row]; };

  matvec(a, x.data(), V);
  for (int i = 0; i < n; ++i) V[i] = b[i] - V[i];
  for (;;) {
    double rho = cblas_dnrm2(n, V, 1);
    if (st.its == 0) st.ratio = 1.0;
    if (!std::isfinite(rho)) {
      st.code = kGmresNotFinite;
      return st;
    }
    if (rho == 0) {  // b = A x already: x stands
      st.code = kGmresConverged;
      return st;
    }
    cblas_dscal(n, 1.0 / rho, V, 1);
    g[0] = rho;
    int i = 0;
    for (;;) {
      ++st.its;
      ilu_solve(n, f, std::span<const double>(v(i), n), b);
      matvec(a, b.data(), v(i + 1));
      for (int j = 0; j <= i; ++j) {
        const double t = cblas_ddot(n, v(j), 1, v(i + 1), 1);
        h(j, i) = t;
        cblas_daxpy(n, -t, v(j), 1, v(i + 1), 1);
      }
      const double t = cblas_dnrm2(n, v(i + 1), 1);
      h(i + 1, i) = t;
      if (t != 0) cblas_dscal(n, 1.0 / t, v(i + 1), 1);
      for (int k = 1; k <= i; ++k) {
        const double tk = h(k - 1, i);
        h(k - 1, i) = c[k - 1] * tk + s[k - 1] * h(k, i);
        h(k, i) = -s[k - 1] * tk + c[k - 1] * h(k, i);
      }
      double gam = std::sqrt(h(i, i) * h(i, i) + h(i + 1, i) * h(i + 1, i));
      if (gam <= 0) gam = kRotationGuard;
      c[i] = h(i, i) / gam;
      s[i] = h(i + 1, i) / gam;
      g[i + 1] = -s[i] * g[i];
      g[i] = c[i] * g[i];
      h(i, i) = c[i] * h(i, i) + s[i] * h(i + 1, i);
      rho = std::abs(g[i + 1]);
      st.ratio = tol * rho / kRatioScale;
      if (!(rho > kEps1) || i + 1 >= m) break;
      ++i;
    }
    if (!std::isfinite(rho)) {
      st.code = kGmresNotFinite;
      return st;
    }
    const int k = i + 1;  // Arnoldi steps of this cycle
    g[k - 1] /= h(k - 1, k - 1);
    for (int l = k - 2; l >= 0; --l) {
      double t = g[l];
      for (int j = l + 1; j < k; ++j) t -= h(l, j) * g[j];
      g[l] = t / h(l, l);
    }
    for (int r = 0; r < n; ++r) b[r] = g[0] * V[r];
    for (int j = 1; j < k; ++j) cblas_daxpy(n, g[j], v(j), 1, b.data(), 1);
    ilu_solve(n, f, b, b);
    for (int r = 0; r < n; ++r) x[r] += b[r];
    if (rho <= kEps1) {
      st.code = kGmresConverged;
      return st;
    }
    if (st.its >= maxit) {
      st.code = kGmresIterationLimit;
      return st;
    }
    // Residual of the new x from the rotations, without a product.
    for (int j = 0; j < k; ++j) {
      const int jj = k - j;
      g[jj - 1] = -s[jj - 1] * g[jj];
      g[jj] = c[jj - 1] * g[jj];
    }
    for (int j = 0; j <= k; ++j) {
      double t = g[j];
      if (j == 0) t -= 1.0;
      cblas_daxpy(n, t, v(j), 1, V, 1);
    }
  }
}

template GmresStatus gmres_solve(const CsrView&, const IluFactorsOf<double>&, std::span<double>, std::span<double>,
                                  double, int, GmresWork&);
template GmresStatus gmres_solve(const CsrView&, const IluFactorsOf<float>&, std::span<double>, std::span<double>,
                                  double, int, GmresWork&);

}  // namespace pel
