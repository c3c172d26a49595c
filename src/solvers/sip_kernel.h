// The strongly implicit procedure: one outer iteration on a system given as
// explicit arguments (solve_status.h: CellSystem), as the SIP package calls
// it on the shared model data.
//
// Each call factors the seven-point matrix approximately with one iteration
// parameter w (the parameters are used in turn over the outer iterations of
// a time step), sweeping layers and rows forward in odd outer iterations and
// backward in even ones (columns always run forward), forms the residual of
// the current heads, finds the head change by forward and back substitution,
// adds it to the heads and tests closure on the largest change.
//
// How close the parameters come to 1 decides convergence.  With w = 1 the
// factor differs from the matrix only by mixed second differences across
// pairs of directions: an error that varies along one axis only is removed
// in one iteration, but for smooth errors that vary along a diagonal of a
// layer the factor nearly cancels, so an iteration with a parameter very
// close to 1 amplifies them, and the other parameters of the cycle damp
// them again only on smaller grids.  The seed from the model, about
// pi**2 / (4 n**2) on a uniform square layer of n cells a side, sets the
// largest parameter to 1 - seed: on grids of about 80 cells a side or
// more in one layer, or in layers coupled only weakly to each other, the
// outer iterations then diverge (the head change grows until it is no
// longer a finite number), in double precision as well, while a given seed
// such as 0.01 converges.
//
// Precision: heads, DIAGCOEF, RHSTERM, the pivots and the residual are
// double; the factor coefficients, the head change, the parameters and the
// recorded maxima are single precision, and each product of the back
// substitution is formed in single precision.
#pragma once

#include <span>

#include "solvers/solve_status.h"
#include "util/array.h"

namespace pel {

// The controls of the solve.
struct SipControls {
  int NPARM = 5;       // number of iteration parameters, at least 1
  float HCLOSE = 0;    // closure criterion on the largest head change
  float ACCEL = 1;     // acceleration of the residual
};

// Work and record arrays, allocated once (sip_allocate_work) and reused by
// every call.  Cell arrays are (NCOL, NROW, NLAY), column fastest.
struct SipWork {
  Array<float> COEFCOL;   // factor coefficient towards the next column
  Array<float> COEFROW;   // towards the next row in sweep order
  Array<float> COEFLAY;   // towards the next layer in sweep order
  // Forward-substitution vector, then the head change the last call applied
  // to each cell (0 for cells not solved for; 0 everywhere before the first
  // call).  The subsidence package reads it.
  Array<float> WORK;
  Array<float> PARMS;     // (NPARM) iteration parameters
  Array<float> MAXDH;     // (MXITER) largest head change of each outer iteration of the step
  Array<int> MAXDHLOC;    // (3, MXITER) its layer, row, column
};

// Allocate the work arrays of a grid, NPARM parameters and MXITER records.
void sip_allocate_work(SipWork& w, int ncol, int nrow, int nlay, int nparm, int mxiter);

// The iteration parameters of a seed: PARMS(i) = 1 - seed**((i-1)/(NPARM-1)),
// in single precision; the first is always 0, and a single parameter is 0.
void sip_fill_parameters(std::span<float> parms, float seed);

// The seed of the parameters from the model's conductances: for each active
// cell the smallest of its three directional estimates (pi**2 / (2 n**2) of
// the grid extent n, weighed by the cell's conductances), averaged over the
// active cells.  With no active cell the average is 1 (every parameter 0).
struct SipSeed {
  float average = 1.0f;
  float minimum = 1.0f;
  int cells = 0;  // active cells averaged
};
SipSeed sip_seed_from_model(const CellSystem& sys);

// What one call did.  A zero pivot is SolveFailure::factorization at its
// cell (the heads are then unchanged); a head change that is not a finite
// number is SolveFailure::not_finite at the first such cell (the heads are
// then as far as they were updated).  Neither is ever converged.
struct SipStatus : SolveStatus {
  float omega = 0;  // the iteration parameter of the call
};

// One outer iteration: STEPITER (1, 2, ...) chooses the parameter and the
// sweep direction; the largest change and its cell are recorded as entry
// STEPITER of MAXDH / MAXDHLOC (when the records hold it).  The location
// of the largest change starts at the first active cell visited, so it is
// set whenever there is an active cell.
[[nodiscard]] SipStatus sip_solve(const CellSystem& sys, const SipControls& ctl, SipWork& work, int STEPITER);

}  // namespace pel
