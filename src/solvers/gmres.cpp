// Restarted right-preconditioned GMRES on the threads of the pool: the
// products, vector updates, dot products and norms of vecops.h (sums over a
// fixed partition, so that the results do not depend on the number of
// threads nor on a library's rounding; each update of the orthogonalisation
// passes over the vectors together with the dot product that follows it)
// and the substitutions of the factors, pipelined or by level sets,
// planned once per factor structure.
#include "solvers/gmres.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "solvers/vecops.h"

namespace pel {

namespace {

constexpr double kRatioScale = static_cast<double>(0.001f);
constexpr double kEps1 = static_cast<double>(0.001f) + 1.0e-16;
constexpr double kRotationGuard = 2.220446049250313e-16;

}  // namespace

void gmres_allocate_work(GmresWork& work, int n, int m) {
  m = std::max(m, 1);
  work.n = n;
  work.m = m;
  work.V.assign(static_cast<std::size_t>(n) * (m + 1), 0.0);
  work.H.assign(static_cast<std::size_t>(m + 1) * m, 0.0);
  work.c.assign(m, 0.0);
  work.s.assign(m, 0.0);
  work.g.assign(m + 1, 0.0);
  work.part.assign(vec_partial_count(n), 0.0);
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
  double* part = work.part.data();
  assert(work.part.size() >= vec_partial_count(n));
  // The threads of each iteration, chosen by the times of the iterations
  // before, so that a trial of another count ends once it is judged; the
  // substitutions' plans of a count are made the first time it runs them,
  // and kept.
  const ChoiceFinish settle(work.threads);  // the run's other jobs on the count settled on
  auto choose_threads = [&] {
    work.threads.begin(n);
    if (!ilu_levels_current(f, work.levels)) ilu_levels(n, f, work.levels);
  };
  choose_threads();
  auto precondition = [&](std::span<const double> in, std::span<double> out) {
    ilu_solve_levels(n, f, work.levels, in, out);
  };

  csr_residual(a, x.data(), b.data(), V);
  for (;;) {
    double rho = vec_norm2(n, V, part);
    if (st.its == 0) st.ratio = 1.0;
    if (!std::isfinite(rho)) {
      st.code = kGmresNotFinite;
      return st;
    }
    if (rho == 0) {  // b = A x already: x stands
      st.code = kGmresConverged;
      return st;
    }
    vec_scale(n, 1.0 / rho, V);
    g[0] = rho;
    int i = 0;
    for (;;) {
      ++st.its;
      if (st.its > 1) choose_threads();
      // The substitutions and the product, alike in every iteration, are
      // timed for the choice of threads.
      work.threads.start();
      precondition(std::span<const double>(v(i), n), b);
      // Modified Gram-Schmidt: each projection's update passes over the
      // vector together with the next dot product (or the norm), the first
      // dot product with the product.
      double t = csr_product_dot(a, b.data(), v(i + 1), v(0), part);
      work.threads.end();
      for (int j = 0; j <= i; ++j) {
        h(j, i) = t;
        t = j < i ? vec_axpy_dot(n, -t, v(j), v(i + 1), v(j + 1), part) : vec_axpy_norm2(n, -t, v(j), v(i + 1), part);
      }
      h(i + 1, i) = t;
      if (t != 0) vec_scale(n, 1.0 / t, v(i + 1));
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
    vec_set_scaled(n, g[0], V, b.data());
    for (int j = 1; j < k; ++j) vec_axpy(n, g[j], v(j), b.data());
    precondition(b, b);
    vec_add(n, b.data(), x.data());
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
      vec_axpy(n, t, v(j), V);
    }
  }
}

template GmresStatus gmres_solve(const CsrView&, const IluFactorsOf<double>&, std::span<double>, std::span<double>,
                                  double, int, GmresWork&);
template GmresStatus gmres_solve(const CsrView&, const IluFactorsOf<float>&, std::span<double>, std::span<double>,
                                  double, int, GmresWork&);

}  // namespace pel
