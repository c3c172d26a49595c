// What one call of a matrix solve reports, shared by every solver.
//
// Each solver has two layers:
//   - a kernel (<name>_kernel.h): the solve of one system given as explicit
//     arguments (matrix arrays, vectors, sizes, controls, work arrays).  It
//     never stops the run: it returns ([[nodiscard]]) a status saying whether it converged,
//     how many iterations it made, the largest head change and residual with
//     their cells and, when it could not go on, why (SolveFailure).  Any
//     package may call it on a system of its own.
//   - the package (<name>.h): input, the module of each grid, the iteration
//     printout and the routines the run calls.  It turns a failed status into
//     the message of the failure and stops the run through the stop helpers.
//
// A head change or residual that is not a finite number never counts as
// converged: the kernel reports it as SolveFailure::not_finite, with the first
// cell whose head (or, when every head is finite, whose residual) is not
// finite, and stop_not_finite() writes the one message all solvers give.
#pragma once

#include <span>
#include <type_traits>

namespace pel {

class Unit;
struct ModelGlobal;

enum class SolveFailure {
  none,           // the call ran to its end (converged or not)
  factorization,  // the preconditioner cannot be built (indefinite or non-diagonally dominant matrix)
  breakdown,      // the iteration cannot go on (a zero step length where one is needed)
  scaling,        // the system cannot be scaled (a diagonal entry of the wrong sign)
  not_finite,     // a head, residual or step of the iteration is not a finite number
  storage,        // the work storage given to a direct solve is too small for the system
};

// A cell as (layer, row, column), 1-based; all 0 when there is none.
struct SolveCell {
  int lay = 0, row = 0, col = 0;
};

// The quantity found not finite by a SolveFailure::not_finite.
enum class NonFinite { head, residual, head_change, step };

struct SolveStatus {
  bool converged = false;                   // CONVFLAG of the call
  SolveFailure failure = SolveFailure::none;
  int iterations = 0;                       // inner iterations of this call
  // The values tested against the closure criteria in the last inner
  // iteration, and their cells.
  float bigh = 0;                           // largest head change
  int bigh_lay = 0, bigh_row = 0, bigh_col = 0;
  float bigr = 0;                           // largest residual
  int bigr_lay = 0, bigr_row = 0, bigr_col = 0;
  // Where a failure was found: the inner iteration (0 in the set-up before
  // the first one), the cell, and for not_finite what was not finite there
  // and its value.
  int failed_iteration = 0;
  SolveCell failed_cell;
  NonFinite non_finite = NonFinite::head;
  double failed_value = 0;

  bool failed() const { return failure != SolveFailure::none; }
};

// The flow equations of one outer iteration as a solver takes them:
//
//   sum over the six faces of C * (h_nb - h_N) + DIAGCOEF(N) * h_N = RHSTERM(N)
//
// for each cell with IBOUND > 0; cells with IBOUND < 0 keep their heads and
// enter their neighbours' equations through them, cells with IBOUND = 0 take
// no part (their faces carry conductance 0, as the formulate routines leave
// them).  CONDROW(N) is the face towards the next column, CONDCOL(N) towards
// the next row, CONDLAY(N) towards the next layer; a value on the grid's last
// column, row or layer is never read.  Every array has NCOL*NROW*NLAY values,
// column fastest.  A solver that changes only the heads takes CellSystem;
// one that changes the system in place (PCG eliminates isolated cells and
// scales the equations) takes the writable form.
template <bool Writable>
struct CellArrays {
  template <class T>
  using Span = std::span<std::conditional_t<Writable, T, const T>>;
  int NCOL = 0, NROW = 0, NLAY = 0;
  std::span<double> HNEW;
  Span<int> IBOUND;
  Span<float> CONDROW, CONDCOL, CONDLAY;
  Span<double> DIAGCOEF, RHSTERM;

  // The read-only view of writable arrays.
  operator CellArrays<false>() const
    requires Writable
  {
    return {NCOL, NROW, NLAY, HNEW, IBOUND, CONDROW, CONDCOL, CONDLAY, DIAGCOEF, RHSTERM};
  }
};
using CellSystem = CellArrays<false>;
using WritableCellSystem = CellArrays<true>;

// A system (CellSystem, PcgSystem, ...) over cell arrays that `a` holds as
// hnew, ibound, cr, cc, cv, diag and rhs: a package's, a test's or a
// benchmark's own system on a grid of ncol x nrow x nlay cells.
template <class S, class A>
S system_over(A& a, int ncol, int nrow, int nlay) {
  S s;
  s.NCOL = ncol;
  s.NROW = nrow;
  s.NLAY = nlay;
  s.HNEW = a.hnew;
  s.IBOUND = a.ibound;
  s.CONDROW = a.cr;
  s.CONDCOL = a.cc;
  s.CONDLAY = a.cv;
  s.DIAGCOEF = a.diag;
  s.RHSTERM = a.rhs;
  return s;
}

// The model's own system (the shared cell arrays of the grid), as the solver
// packages hand it to their kernels.
WritableCellSystem model_writable_cell_system(ModelGlobal& g);
inline CellSystem model_cell_system(ModelGlobal& g) { return model_writable_cell_system(g); }

// Writes, after a blank line, the message of a solve that met a value that
// is not a finite number, naming the solver, the stress period, the time
// step, the outer and inner iteration and the cell, and stops the run
// (non-zero exit status).
[[noreturn]] void stop_not_finite(Unit& out, const char* solver, const SolveStatus& st, int kper, int kstp,
                                  int outer_iteration);

}  // namespace pel
