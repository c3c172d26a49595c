// Test support for the matrix solvers: a flow system on a small grid held
// in vectors (conductances, DIAGCOEF, RHSTERM, IBOUND, heads), its solution
// by dense Gaussian elimination, its largest residual, and a heterogeneous
// system of a fixed seed.
#pragma once

#include <cstddef>
#include <vector>

#include "solvers/solve_status.h"
#include "util/array.h"

namespace pel::test {

struct GridSystem {
  int ncol = 0, nrow = 0, nlay = 0;
  std::vector<double> hnew, diag, rhs;
  std::vector<int> ibound;
  std::vector<float> cr, cc, cv;

  GridSystem(int c, int r, int l);
  std::size_t at(int j, int i, int k) const { return Shape{ncol, nrow, nlay}.at(j, i, k); }
  std::size_t size() const { return hnew.size(); }
  // The system as the solvers take it; the heads are this system's.
  CellSystem view();
  // Conductance 0 on every face of a cell with IBOUND = 0, as the
  // formulate routines leave them.
  void cut_no_flow_faces();
};

// The faces of cell n (0-based) inside the grid as f(neighbour, conductance).
template <class F>
void for_each_face(const GridSystem& m, std::size_t n, F&& f) {
  const std::size_t nc = m.ncol, nrc = std::size_t(m.ncol) * m.nrow;
  const int j = int(n % nc) + 1, i = int((n % nrc) / nc) + 1, k = int(n / nrc) + 1;
  if (i > 1) f(n - nc, double(m.cc[n - nc]));
  if (i < m.nrow) f(n + nc, double(m.cc[n]));
  if (j > 1) f(n - 1, double(m.cr[n - 1]));
  if (j < m.ncol) f(n + 1, double(m.cr[n]));
  if (k > 1) f(n - nrc, double(m.cv[n - nrc]));
  if (k < m.nlay) f(n + nrc, double(m.cv[n]));
}

// Heads of the active cells by dense Gaussian elimination with partial
// pivoting, in double precision; faces to no-flow cells carry nothing,
// specified heads are known, other cells keep their heads.
std::vector<double> dense_solve(const GridSystem& m);

// Largest |residual| of the active cells at the system's heads (faces to
// no-flow cells carry nothing).
double max_residual(const GridSystem& m);

// Conductances over two orders of magnitude, storage in some cells, sources
// and sinks, heads 10 and 0 fixed on the first and last columns, and cells
// of IBOUND 0 with probability `no_flow` (their faces cut; then every active
// cell has some storage).
GridSystem random_system(int ncol, int nrow, int nlay, unsigned seed, double no_flow = 0.0);

// Largest |a[n] - b[n]| (a and b of one size).
double max_diff(const std::vector<double>& a, const std::vector<double>& b);

// The grid and system of `m` in the shared modules, for a solver package
// read in-process (after InProcessTest::create_modules): cell arrays as the
// allocate-and-read makes them holding m's heads, IBOUND, conductances,
// DIAGCOEF and RHSTERM, and one stress period of `nsteps` steps.
void share_system(const GridSystem& m, int nsteps = 1);

}  // namespace pel::test
