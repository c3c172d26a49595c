/*
 * Builds reproducible Newton matrices and solves them densely as a reference for the sparse
 * solvers. The layout call fixes the sparsity pattern from the grid and ibound, then seeded draws
 * fill the values row by row. The dense solver expands such a matrix to full storage and
 * eliminates on it, so its cost grows with the cube of the number of equations.
 */
#include "support/jacobian.h"

#include <cmath>
#include <random>
#include <utility>

namespace pel::test {

std::vector<double> dense_solve(const CsrView& a, const std::vector<double>& b) {
  const int n = a.n;
  // x starts as the right-hand side, takes part in the row swaps and elimination, and ends as the
  // solution.
  std::vector<double> m(static_cast<std::size_t>(n) * n, 0.0), x(b);
  for (int i = 0; i < n; ++i)
    for (int p = a.ROWPTR[i]; p < a.ROWPTR[i + 1]; ++p) m[static_cast<std::size_t>(i) * n + a.COLIDX[p]] += a.MATVAL[p];
  for (int c = 0; c < n; ++c) {
    int piv = c;
    for (int r = c + 1; r < n; ++r)
      if (std::abs(m[r * n + c]) > std::abs(m[piv * n + c])) piv = r;
    if (piv != c) {
      for (int k = 0; k < n; ++k) std::swap(m[c * n + k], m[piv * n + k]);
      std::swap(x[c], x[piv]);
    }
    for (int r = c + 1; r < n; ++r) {
      const double f = m[r * n + c] / m[c * n + c];
      if (f == 0) continue;
      for (int k = c; k < n; ++k) m[r * n + k] -= f * m[c * n + k];
      x[r] -= f * x[c];
    }
  }
  for (int r = n - 1; r >= 0; --r) {
    double t = x[r];
    for (int k = r + 1; k < n; ++k) t -= m[r * n + k] * x[k];
    x[r] = t / m[r * n + r];
  }
  return x;
}

NewtonSystem random_jacobian(int ncol, int nrow, int nlay, unsigned seed, double storage) {
  const std::vector<int> ib(static_cast<std::size_t>(ncol) * nrow * nlay, 1);
  return random_jacobian(ncol, nrow, nlay, seed, storage, ib);
}

NewtonSystem random_jacobian(int ncol, int nrow, int nlay, unsigned seed, double storage,
                             const std::vector<int>& ibound) {
  NewtonSystem s;
  newton_layout(s, ncol, nrow, nlay, ibound);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> lg(0.0, 2.0), asym(0.0, 0.5), st(0.2, 1.0);
  for (int n = 0; n < s.NEQN; ++n) {
    double sum = 0;
    // The first entry of a row is its diagonal, so the off-diagonals start one further on.
    for (int p = s.ROWPTR[n] + 1; p < s.ROWPTR[n + 1]; ++p) {
      s.MATVAL[p] = std::pow(10.0, lg(rng)) * (1.0 + asym(rng));
      sum += s.MATVAL[p];
    }
    // With sum 10, storage 0.1 and a draw of 0.5 the diagonal is -10 * 1.05 - 0.1 = -10.6.
    // Positive storage makes it outweigh the off-diagonals, which keeps the matrix regular.
    s.MATVAL[s.ROWPTR[n]] = -sum * (1.0 + storage * st(rng)) - storage;
  }
  return s;
}

// BOTELEV and LAYBOTIDX point into this object, so it must outlive the returned model and stay
// where it is.
NewtonModel NewtonArrays::model() {
  NewtonModel m;
  m.NCOL = ncol, m.NROW = nrow, m.NLAY = nlay;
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

}  // namespace pel::test
