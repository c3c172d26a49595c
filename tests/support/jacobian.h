// Test support for the linear solvers of the Newton formulation: a
// Jacobian of the formulation's shape on a box grid, and a dense solve of a
// compressed-row matrix to compare with.
#pragma once

#include <vector>

#include "solvers/ilu.h"
#include "solvers/newton_system.h"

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

}  // namespace pel::test
