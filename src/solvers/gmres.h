// Restarted GMRES with right preconditioning by incomplete LU factors
// (modified Gram-Schmidt, Givens rotations), the linear solver of the Newton
// solver.  The kernel takes the matrix, the factors, the vectors and the
// controls as arguments, never stops the run, and reports what happened.
//
// Convergence is the estimated residual norm at or below the absolute bound
// 0.001 (single precision, widened) + 1.0E-16, whatever tol is; tol only
// scales the ratio reported.  The limit on inner iterations is tested at the
// end of a cycle, so a call can run up to m - 1 iterations past it.
#pragma once

#include <span>
#include <vector>

#include "solvers/ilu.h"

namespace pel {

// Codes of a solve: 0 converged, 1 inner-iteration limit reached, 2 a
// residual norm that is not a finite number (the solution is left as it
// was at the start of that cycle).
inline constexpr int kGmresConverged = 0;
inline constexpr int kGmresIterationLimit = 1;
inline constexpr int kGmresNotFinite = 2;

struct GmresStatus {
  int code = kGmresConverged;
  int its = 0;         // inner iterations of the call
  double ratio = 1.0;  // tol * (last estimated residual norm) / 0.001
};

// Krylov basis and the small dense arrays of a restart length m for
// systems of order n, allocated once (gmres_allocate_work) and reused.
struct GmresWork {
  int n = 0, m = 0;
  std::vector<double> V;  // (n, m+1), column j at V[j*n]
  std::vector<double> H;  // (m+1, m), column i at H[i*(m+1)]
  std::vector<double> c, s, g;
  std::vector<double> part;  // partial sums of the dot products (vecops.h)
  IluLevels levels;          // level sets of the factors last used
  ThreadChoice threads;      // the threads of each iteration, by the times of those before
};
void gmres_allocate_work(GmresWork& work, int n, int m);

// Solves A x = b from the initial guess x with restart length work.m
// (at least 1).  b is overwritten (work; it returns the last cycle's
// correction); x returns the solution.
// The factors may be of double or single precision (solvers/ilu.h); the
// vectors and all of the arithmetic are double either way.
template <class Value>
[[nodiscard]] GmresStatus gmres_solve(const CsrView& a, const IluFactorsOf<Value>& f, std::span<double> b,
                                      std::span<double> x, double tol, int maxit, GmresWork& work);

}  // namespace pel
