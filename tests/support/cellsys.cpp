// Test support for the matrix solvers (see cellsys.h).
#include "support/cellsys.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "basic/global.h"
#include "support/inproc.h"

namespace pel::test {

// Each vector gets one entry per cell, column index running fastest, then row, then layer. A new
// system has every cell active and no conductance, so a caller fills in only what it needs.
// Converting c first keeps the product in size_t rather than int.
GridSystem::GridSystem(int c, int r, int l) : ncol(c), nrow(r), nlay(l) {
  const std::size_t n = std::size_t(c) * r * l;
  hnew.assign(n, 0.0);
  diag.assign(n, 0.0);
  rhs.assign(n, 0.0);
  ibound.assign(n, 1);
  cr.assign(n, 0.0f);
  cc.assign(n, 0.0f);
  cv.assign(n, 0.0f);
}

CellSystem GridSystem::view() { return system_over<CellSystem>(*this, ncol, nrow, nlay); }

// A face's conductance is stored once, in the cell with the lower index. Cell n therefore holds
// its faces towards higher j, i and k, while its other three faces belong to n - 1, n - nc and n -
// nrc; both sets have to be zeroed to isolate the cell.
void GridSystem::cut_no_flow_faces() {
  const std::size_t nc = ncol, nrc = std::size_t(ncol) * nrow;
  for (std::size_t n = 0; n < size(); ++n) {
    if (ibound[n] != 0) continue;
    // With 4 columns and 3 rows, n = 17 gives j = 17 % 4 + 1 = 2, i = (17 % 12) / 4 + 1 = 2 and k
    // = 17 / 12 + 1 = 2.
    const int j = int(n % nc) + 1, i = int((n % nrc) / nc) + 1, k = int(n / nrc) + 1;
    cr[n] = cc[n] = cv[n] = 0.0f;
    if (j > 1) cr[n - 1] = 0.0f;
    if (i > 1) cc[n - nc] = 0.0f;
    if (k > 1) cv[n - nrc] = 0.0f;
    diag[n] = rhs[n] = 0.0;
  }
}

std::vector<double> dense_solve(const GridSystem& m) {
  // Equation number of each active cell; -1 marks the cells whose heads are not unknowns.
  std::vector<int> eq(m.size(), -1);
  int na = 0;
  for (std::size_t n = 0; n < m.size(); ++n)
    if (m.ibound[n] > 0) eq[n] = na++;
  std::vector<double> a(std::size_t(na) * na, 0.0), b(na, 0.0);
  for (std::size_t n = 0; n < m.size(); ++n) {
    if (eq[n] < 0) continue;
    const int r = eq[n];
    // The row states that the sum of c * (h[nb] - h[n]) plus diag * h[n] equals rhs, so each
    // conductance is also taken off the diagonal. A specified-head neighbour has no column, and
    // its c * h moves to the right-hand side.
    double d = m.diag[n];
    b[r] = m.rhs[n];
    for_each_face(m, n, [&](std::size_t nb, double c) {
      if (m.ibound[nb] == 0) return;
      d -= c;
      if (m.ibound[nb] > 0)
        a[std::size_t(r) * na + eq[nb]] += c;
      else
        b[r] -= c * m.hnew[nb];
    });
    a[std::size_t(r) * na + r] += d;
  }
  for (int c = 0; c < na; ++c) {
    int piv = c;
    for (int r = c + 1; r < na; ++r)
      if (std::fabs(a[std::size_t(r) * na + c]) > std::fabs(a[std::size_t(piv) * na + c])) piv = r;
    if (piv != c) {
      for (int k = 0; k < na; ++k) std::swap(a[std::size_t(c) * na + k], a[std::size_t(piv) * na + k]);
      std::swap(b[c], b[piv]);
    }
    for (int r = c + 1; r < na; ++r) {
      const double f = a[std::size_t(r) * na + c] / a[std::size_t(c) * na + c];
      if (f == 0.0) continue;
      // Columns before c are already zero in both rows, so the update can start at c.
      for (int k = c; k < na; ++k) a[std::size_t(r) * na + k] -= f * a[std::size_t(c) * na + k];
      b[r] -= f * b[c];
    }
  }
  std::vector<double> x(na);
  for (int r = na - 1; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < na; ++k) s -= a[std::size_t(r) * na + k] * x[k];
    x[r] = s / a[std::size_t(r) * na + r];
  }
  // Starting from a copy lets specified-head and no-flow cells keep their heads.
  std::vector<double> h = m.hnew;
  for (std::size_t n = 0; n < m.size(); ++n)
    if (eq[n] >= 0) h[n] = x[eq[n]];
  return h;
}

// Evaluates the same cell equation as dense_solve, so the heads from there leave only rounding
// error here. Without active cells the result is 0.
double max_residual(const GridSystem& m) {
  double big = 0;
  for (std::size_t n = 0; n < m.size(); ++n) {
    if (m.ibound[n] <= 0) continue;
    double r = m.rhs[n] - m.diag[n] * m.hnew[n];
    for_each_face(m, n, [&](std::size_t nb, double c) {
      if (m.ibound[nb] != 0) r -= c * (m.hnew[nb] - m.hnew[n]);
    });
    big = std::max(big, std::fabs(r));
  }
  return big;
}

GridSystem random_system(int ncol, int nrow, int nlay, unsigned seed, double no_flow) {
  GridSystem m(ncol, nrow, nlay);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  // The exponent runs from -1 to 1: a draw of 0 gives 0.1, 0.5 gives 1, and values near 1 approach
  // 10.
  auto cond = [&] { return static_cast<float>(std::pow(10.0, 2.0 * u(gen) - 1.0)); };
  for (int k = 1; k <= nlay; ++k)
    for (int i = 1; i <= nrow; ++i)
      for (int j = 1; j <= ncol; ++j) {
        // Every draw comes from one generator, so adding, removing or reordering calls of u(gen)
        // changes all later values for the same seed.
        const std::size_t n = m.at(j, i, k);
        if (j < ncol) m.cr[n] = cond();
        if (i < nrow) m.cc[n] = cond();
        if (k < nlay) m.cv[n] = 0.1f * cond();
        if (u(gen) < 0.3) {
          m.diag[n] = -0.05 * u(gen);
          // With rhs = 5 * diag the storage term is diag * (h - 5), which vanishes at the starting
          // head of 5.
          m.rhs[n] = m.diag[n] * 5.0;
        }
        if (u(gen) < 0.2) m.rhs[n] += 0.5 * (u(gen) - 0.5);
        m.hnew[n] = 5.0;
        if (j > 1 && j < ncol && u(gen) < no_flow) m.ibound[n] = 0;
      }
  // The draw above leaves out the edge columns, so these fixed heads never replace a no-flow cell.
  // With two columns only the first is fixed, which leaves the second active.
  for (int k = 1; k <= nlay; ++k)
    for (int i = 1; i <= nrow; ++i) {
      m.ibound[m.at(1, i, k)] = -1;
      m.hnew[m.at(1, i, k)] = 10.0;
      if (ncol > 2) {
        m.ibound[m.at(ncol, i, k)] = -1;
        m.hnew[m.at(ncol, i, k)] = 0.0;
      }
    }
  // Needs the final ibound and conductances, hence its place after both loops.
  m.cut_no_flow_faces();
  // No-flow cells can cut off islands of active cells: a little storage in
  // every active cell keeps each island's system regular.
  if (no_flow > 0.0)
    for (std::size_t n = 0; n < m.size(); ++n)
      if (m.ibound[n] > 0 && m.diag[n] == 0.0) {
        m.diag[n] = -1e-3;
        // The ratio 5e-3 / 1e-3 again ties the cell to head 5; a source drawn for this cell
        // earlier is replaced.
        m.rhs[n] = -5e-3;
      }
  return m;
}

double max_diff(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0;
  for (std::size_t n = 0; n < a.size(); ++n) d = std::max(d, std::fabs(a[n] - b[n]));
  return d;
}

// The cell arrays must be made first: that sizes the destinations and fills IBOUND with 1, which
// would overwrite values copied earlier. The copies rely on both sides having the same cell order.
void share_system(const GridSystem& m, int nsteps) {
  make_cell_arrays(m.ncol, m.nrow, m.nlay);
  ModelGlobal& g = gbl();
  std::copy(m.hnew.begin(), m.hnew.end(), g.HNEW.flat().begin());
  std::copy(m.ibound.begin(), m.ibound.end(), g.IBOUND.flat().begin());
  std::copy(m.cr.begin(), m.cr.end(), g.CONDROW.flat().begin());
  std::copy(m.cc.begin(), m.cc.end(), g.CONDCOL.flat().begin());
  std::copy(m.cv.begin(), m.cv.end(), g.CONDLAY.flat().begin());
  std::copy(m.diag.begin(), m.diag.end(), g.DIAGCOEF.flat().begin());
  std::copy(m.rhs.begin(), m.rhs.end(), g.RHSTERM.flat().begin());
  g.NPER = 1;
  g.NSTEPS = Array<int>::make(1);
  g.NSTEPS(1) = nsteps;
}

}  // namespace pel::test
