// The direct solver of alternating diagonals: the solve of one system given
// as explicit arguments (solve_status.h: CellSystem), as the main program
// and the seawater-interface package (on its one-layer zeta systems, with
// work arrays of its own) call it.  Nothing but its arguments is read or
// written.
//
// The active cells are numbered along the diagonals column + row + layer of
// the grid, first the odd diagonals (the upper part of the matrix), then the
// even ones (the lower part).  Two cells that share a face lie on
// neighbouring diagonals, so each upper-part equation couples only to
// lower-part ones: they are eliminated exactly, leaving the lower part as a
// symmetric band matrix, which is factored by Gaussian elimination.  The
// unknown is the head change of the current heads; with iteration the solve
// repeats on the updated residual with the same factors.
//
// Precision: DIAGCOEF, RHSTERM and the heads are double, and the diagonal
// and residual of each equation are summed in double; everything stored in
// the work arrays, and all elimination and substitution arithmetic, is
// single precision.
#pragma once

#include <span>

#include "solvers/solve_status.h"
#include "util/array.h"

namespace pel {

// The numbering direction of a grid: which index runs outermost, which
// next, and which the diagonal gives; the width of the upper-part arrays
// (7, or 5 when the outermost extent is 1); the band width + 1 that any
// system of the grid fits in.
struct De4Direction {
  int code = 1;        // 1..6
  int stencil = 7;
  int default_mxbw = 0;
};
De4Direction de4_direction(int ncol, int nrow, int nlay);

// The controls of the solve.
struct De4Controls {
  int MXUP = 0, MXLOW = 0, MXBW = 0;  // storage: upper and lower equations, band width + 1
  int DIRCODE = 1;   // numbering direction, 1..6
  int STENCIL = 7;   // first extent of the upper-part arrays
  int INTITER = 1;   // solves per call: > 1 internal iteration
  int IFREQ = 3;     // refactor: 1 first step of the run or a new DELT, 2 first step of a period
                     // or a new DELT, 3 (or other) every call, 0 never when factors exist
  float ACCEL = 1;   // the head change is the solution times ACCEL
  float HCLOSE = 0;  // closure criterion on the largest head change
};

// What persists from call to call.
struct De4State {
  float LASTDELT = 0;
  int LASTNBW = 0, LASTNUP = 0, LASTNLOW = 0;  // counts at the last band-width line
  int NUP = 0, NLOW = 0, NEQ = 0;              // of the last numbering
  int NBW = 0;                                 // band width + 1 of the last factoring
  bool factored = false;  // the work arrays hold factors of the current numbering
};

// Work and record arrays (de4_allocate_work).
struct De4Work {
  Array<float> UPCOEF;  // (STENCIL, MXUP) diagonal and neighbour coefficients, then multipliers
  Array<int> UPLINK;    // (STENCIL, MXUP) 1 + neighbour count, then their equations, ascending
  Array<float> AL;      // (MXBW, MXLOW) band matrix of the lower part, then its factor
  Array<int> EQNUM;     // (NCOL, NROW, NLAY) equation of each cell, 0 none
  Array<float> RHS;     // (MXUP + MXLOW) residual, then solution
  Array<int> CHGLOC;    // (3, n) layer, row, column of the largest change of each iteration
  Array<float> MAXCHG;  // (n) largest change of each iteration, signed
};
void de4_allocate_work(De4Work& w, const De4Controls& ctl, int ncol, int nrow, int nlay, int nrecords);

// Numbers the cells with IBOUND > 0 along the diagonals in the order of
// `dircode`: EQNUM gets each cell's equation (0 for the others); the counts
// come back.  Upper-part equations are 1..nup, lower-part nup+1..neq.
void de4_number(std::span<int> EQNUM, std::span<const int> IBOUND, int ncol, int nrow, int nlay, int dircode,
                int& nup, int& nlow, int& neq);

// Where the call stands in the run.
struct De4Call {
  int STEPITER = 1;  // outer iteration of the time step
  int MXITER = 1;    // outer-iteration limit (1 with no or internal iteration)
  int KSTP = 1, KPER = 1;
  int NSTEPS = 1;
  float DELT = 1;    // length of the time step (decides refactoring)
  int LISTUNIT = 0;
};

// What one call did.  Besides the common part: whether the matrix was
// factored again, whether the counts or band width changed since the last
// band-width line (band_changed), and for SolveFailure::storage the sizes
// the system needs (short_bw: the band width was short, else MXUP or MXLOW).
// A zero pivot is SolveFailure::factorization at the cell of its equation.
// After a failure the factors are not kept: the next call factors again.
struct De4Status : SolveStatus {
  bool rebuilt = false;
  bool band_changed = false;
  bool short_bw = false;
  int nup = 0, nlow = 0, neq = 0, nbw = 0;
  // The report of the call: no iteration (one solve, always converged),
  // external (one solve recorded as entry STEPITER) or internal (up to
  // INTITER solves recorded as entries 1..iterations).
  enum class Mode { none, external, internal } mode = Mode::none;
};

// One outer iteration: numbering and factoring when due, up to INTITER
// solves, the head update, the records of the largest changes (entries of
// CHGLOC/MAXCHG the arrays hold), closure.  It writes nothing and never
// stops the run.
[[nodiscard]] De4Status de4_solve(const CellSystem& sys, const De4Controls& ctl, De4State& state, De4Work& work,
                                  const De4Call& call);

}  // namespace pel
