// What the solver benchmarks share (with the measures of benchmeasure.h): a grid and the model arrays
// of a system on it (as the shared grid data hold them), their views for
// the solver kernels, and the true residual of a cell in double precision.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <vector>

#include "benchmeasure.h"
#include "solvers/pcg_kernel.h"
#include "solvers/solve_status.h"

namespace pel::bench {

struct Grid {
  int ncol, nrow, nlay;
  std::size_t cells() const { return std::size_t(ncol) * nrow * nlay; }
};

struct System {
  Grid g;
  std::vector<double> hnew, diag, rhs;
  std::vector<int> ibound;
  std::vector<float> cr, cc, cv, buff;

  // Every array of grid `g`: heads `head`, IBOUND 1, the rest 0.
  void allocate(const Grid& grid, double head) {
    g = grid;
    const std::size_t n = g.cells();
    hnew.assign(n, head);
    diag.assign(n, 0.0);
    rhs.assign(n, 0.0);
    ibound.assign(n, 1);
    cr.assign(n, 0.0f);
    cc.assign(n, 0.0f);
    cv.assign(n, 0.0f);
    buff.assign(n, 0.0f);
  }

  CellSystem cells() { return system_over<CellSystem>(*this, g.ncol, g.nrow, g.nlay); }
  PcgSystem pcg() {
    PcgSystem v = system_over<PcgSystem>(*this, g.ncol, g.nrow, g.nlay);
    v.BUFF = buff;
    return v;
  }
};

// RHSTERM - DIAGCOEF h - sum C (h_neighbour - h) of cell c (0-based), over
// the faces inside the grid, rows, then columns, then layers.
inline double cell_residual(const System& s, std::ptrdiff_t c) {
  const Grid& g = s.g;
  const std::ptrdiff_t nc = g.ncol, nrc = std::ptrdiff_t(g.ncol) * g.nrow;
  const int j = int(c % nc) + 1, i = int((c % nrc) / nc) + 1, l = int(c / nrc) + 1;
  const double h = s.hnew[c];
  double r = s.rhs[c] - s.diag[c] * h;
  if (i > 1) r -= s.cc[c - nc] * (s.hnew[c - nc] - h);
  if (i < g.nrow) r -= s.cc[c] * (s.hnew[c + nc] - h);
  if (j > 1) r -= s.cr[c - 1] * (s.hnew[c - 1] - h);
  if (j < g.ncol) r -= s.cr[c] * (s.hnew[c + 1] - h);
  if (l > 1) r -= s.cv[c - nrc] * (s.hnew[c - nrc] - h);
  if (l < g.nlay) r -= s.cv[c] * (s.hnew[c + nrc] - h);
  return r;
}

// Largest |a[n] - b[n]|.
inline double max_diff(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0;
  for (std::size_t n = 0; n < a.size(); ++n) d = std::max(d, std::fabs(a[n] - b[n]));
  return d;
}

}  // namespace pel::bench
