// Test support for the linear solvers of the Newton formulation: a
// Jacobian of the formulation's shape on a box grid, and a dense solve of a
// compressed-row matrix to compare with.
#pragma once

#include <vector>

#include "solvers/ilu.h"
#include "solvers/newton_kernel.h"
#include "solvers/newton_system.h"
#include "util/array.h"

namespace pel::test {

// The compressed-row view of a Newton system's matrix.
inline CsrView csr_view(const NewtonSystem& s) { return {s.NEQN, s.ROWPTR, s.COLIDX, s.MATVAL}; }

// Dense Gaussian elimination with partial pivoting on the stored matrix.
std::vector<double> dense_solve(const CsrView& a, const std::vector<double>& b);

// A Jacobian of the Newton formulation's shape on a box grid: positive
// off-diagonal conductances over two orders of magnitude, made unsymmetric
// by upstream derivatives, and a negative diagonal that holds minus their
// sum and some storage.
NewtonSystem random_jacobian(int ncol, int nrow, int nlay, unsigned seed, double storage);
// The same on the cells of `ibound` that are not 0.
NewtonSystem random_jacobian(int ncol, int nrow, int nlay, unsigned seed, double storage,
                             const std::vector<int>& ibound);

// The arrays of a hand-made grid of ncol x nrow x nlay cells as the Newton
// kernels read them (per cell, column fastest; `sat` per equation; `bot`
// (ncol, nrow, 0:nlay) with `lbot` the index of each layer's bottom), and
// the Newton system the test lays out on them.
struct NewtonArrays {
  int ncol = 0, nrow = 0, nlay = 0;
  std::vector<double> h, diag, rhs, sat;
  std::vector<int> ib, laytyp;
  std::vector<float> cr, cc, cv;
  Array<float> bot;
  Array<int> lbot;
  NewtonSystem sys;
  // The kernels' view of the arrays, HNOFLO -999.
  NewtonModel model();
};

}  // namespace pel::test
