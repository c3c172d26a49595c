// The conjugate-gradient kernel of the PCG solver: the solve of one
// symmetric system given as explicit arguments, as the main program and the
// seawater-interface package (on its one-layer zeta systems) call it.
//
// The system is that of the flow equations
//
//   sum over the six faces of C * (h_nb - h_N) + DIAGCOEF(N) * h_N = RHSTERM(N)
//
// for the active cells (IBOUND > 0; specified-head cells keep their heads,
// no-flow cells take no part), starting from the current heads: the
// residual is formed, isolated cells are eliminated, and up to ITER1 inner
// conjugate-gradient iterations run with a modified incomplete Cholesky
// (NPCOND = 1), plain incomplete Cholesky (NPCOND other than 1 and 2) or
// polynomial (NPCOND = 2, on the system scaled to unit diagonal)
// preconditioner.  With MXITER > 1 the new heads are damped against the heads
// at entry and the outer iteration has converged when both closure criteria
// (largest head change, largest residual) hold after its first inner
// iteration; with MXITER = 1 the call has converged when both hold after any
// inner iteration.
//
// Precision: heads, DIAGCOEF, RHSTERM, the residual, the work vectors and
// all sums of products are double; the incomplete Cholesky pivots, the
// conductances and the recorded maxima are single precision.  The residual
// carried from iteration to iteration drifts from that of the heads; should
// the drift ever become more than a small fraction of it, it is formed again
// from the heads and the iterations go on in the same search direction.  A
// call with MXITER = 1 also forms it before it accepts closure, so that no
// false convergence is accepted.
#pragma once

#include <cstdint>
#include <span>

#include "solvers/solve_status.h"
#include "util/array.h"
#include "util/bgwrite.h"
#include "util/threads.h"

namespace pel {

// The controls read from the PCG file.
struct PcgControls {
  int ITER1 = 1;        // inner iterations per call, at least 1
  int NPCOND = 1;       // 1 modified IC, 2 polynomial (scaled system), other plain IC
  int NBPOL = 0;        // 2: eigenvalue bound 2.0; other: computed
  int PCGPRTINT = 999;  // printout interval of the change tables (time steps)
  int PCGPRTMODE = 0;   // 0 summary and tables; <0 summary and last ITER1 entries;
                        // 1 summary; 2 nothing; 3 tables only when a step fails
  int IHCOFADD = 0;     // non-zero: only cells without conductances and DIAGCOEF are eliminated
  float PCGHDCLOSE = 0; // head-change closure criterion (> 0)
  float RCLOSE = 0;     // residual closure criterion (> 0)
  float RELAX = 1;      // relaxation of the modified IC; a solve sets it to 1.0 when NPCOND is not 1
  float DAMPPCG = 1;    // damping in steady-state periods, in (0, 1]
  float DAMPPCGT = 1;   // damping in transient periods, in (0, 1]
};

// How the substitutions of a grid tiled by blocks of rows are shared out
// over the threads (solvers/grid_pipeline.h): way 0, stages of rows
// pipelined over pieces of columns, which stands up to a loaded machine (a
// thread held up holds up only those after it); way 1, rows dealt out in
// turn, whose long runs of memory are faster on a quiet one.  Both give the
// same values to the last bit; the kernel times them now and then and keeps
// the faster, for each number of threads the sweeps run on.
struct SubstitutionShare {
  struct Times {
    int threads = 0;            // the threads of the sweeps timed (0: an unused entry)
    double seconds[2][2] = {};  // [forward, backward][way]: time of one sweep (fast sweeps count most)
    long sweeps[2] = {};        // sweeps timed so far
  };
  Times by_threads[ThreadChoice::kLevels];
  int forced = -1;  // -1: chosen by time; 0 or 1: always that way (tests)

  // The times of the sweeps on `threads` threads (a fresh entry the first time).
  Times& on(int threads) {
    for (Times& t : by_threads)
      if (t.threads == threads) return t;
    for (Times& t : by_threads)
      if (t.threads == 0) {
        t.threads = threads;
        return t;
      }
    by_threads[0] = Times{threads};  // more counts than entries (a benchmark's resizes)
    return by_threads[0];
  }
};

// Work and record arrays of one system, allocated once (pcg_allocate_work)
// and reused by every call.  Cell arrays are (NCOL, NROW, NLAY), column
// fastest; the records hold one entry per inner iteration of a time step.
struct PcgWork {
  Array<double> PCGVEC;       // forward-substitution result, residual copy, matrix times direction
  Array<double> PCGZVEC;      // preconditioned residual
  Array<double> PCGDIRVEC;    // search direction
  Array<double> PCGHEADPREV;  // heads at entry, for damping (1 element when MXITER = 1)
  Array<float> PCGMICDIAG;    // incomplete Cholesky pivots
  Array<float> PCGHCOFSAVE;   // DIAGCOEF at entry in scaled mode (1 element when NPCOND is not 2)
  Array<float> PCGMAXDH;      // (n) largest head change of each inner iteration
  Array<int> PCGMAXDHLOC;     // (3, n) its layer, row, column
  Array<float> PCGMAXRES;     // (n) largest residual after each inner iteration
  Array<int> PCGMAXRESLOC;    // (3, n)
  Array<int> PCGFIRSTIT;      // (n) 1 for the first inner iteration of a call
  int PCGITERTOT = 0;         // inner iterations of the current time step so far
  // Per-call set-up of the inner loops: reciprocal pivots (0 outside the
  // factor) with incomplete Cholesky, the scale factors sqrt(-diagonal) in
  // scaled mode; and 1 for each cell with IBOUND > 0.
  Array<double> pivinv;
  Array<double> resid;  // the residual of the iterations, in double precision
  Array<std::uint8_t> active;
  Array<double> partial;  // partial sums over the fixed pieces of the grid
  Array<double> block_max;  // largest |direction| of each block of the direction product
  SubstitutionShare share;
  ThreadChoice threads;  // the threads of the inner iterations, by their times
  // Between calls the work vectors hold nothing a later call reads: they
  // are lent to the output writer meanwhile (declared last: reclaimed
  // before the arrays are freed).
  BackgroundLoan lent;
};

// Allocate the work arrays for a grid and a record of `nrecords` inner
// iterations (ITER1 * MXITER).  A failed allocation stops the run with a
// message naming `what`.
void pcg_allocate_work(PcgWork& w, int ncol, int nrow, int nlay, int npcond, int mxiter, int nrecords,
                       const char* what);

// The system of one outer iteration.  Each array has NCOL*NROW*NLAY values,
// column fastest.  The solve changes IBOUND (isolated cells become 0), the
// conductances (faces of no-flow cells and grid edges become 0; scaled and
// unscaled in place in scaled mode), DIAGCOEF and RHSTERM (0 for no-flow
// cells; DIAGCOEF comes back rounded to single precision in scaled mode) and
// HNEW; BUFF is not used (the residual is kept in the work arrays).
struct PcgSystem : WritableCellSystem {
  std::span<float> BUFF;
};

// Where the call stands in the run.
struct PcgCall {
  int STEPITER = 1;    // outer iteration of the time step, 1, 2, ...
  int MXITER = 1;      // outer-iteration limit
  int KSTP = 1, KPER = 1;
  int NSTEPS = 1;      // time steps of the period
  int SSFLAG = 1;      // non-zero for a steady-state period (selects DAMPPCG)
  float DRYHEAD = 1.0e30f;  // head given to eliminated cells
  int LISTUNIT = 0;    // unit of the iteration printout and messages
};

// What one call did (the common part in solve_status.h).
struct PcgStatus : SolveStatus {
  bool exact_start = false;  // IHCOFADD: the heads at entry solved the system
  int eliminated = 0;        // isolated cells eliminated
  float poly_bound = 0;      // B of the polynomial preconditioner (NPCOND = 2)
  int replacements = 0;      // times the residual was formed again from the heads
};

// One outer iteration on `sys`: assembly, elimination of isolated cells
// (each with its message on the listing unit of `call`), scaling, up to
// ITER1 inner iterations, damping, closure.  It writes the per-iteration
// records of the time step into `work` but no summary, and never stops the
// run: a failure comes back in the status with the heads as far as they
// were updated and the system unscaled (DIAGCOEF restored in scaled mode).
// The failures are: the incomplete Cholesky factor still failing after 13
// restarts (factorization), a zero p.Ap with a non-zero r.z when MXITER = 1
// (breakdown), a diagonal that is not negative in scaled mode (scaling, at
// the cell), and a head, residual, head change or step that is not a finite
// number (not_finite, at the first cell whose head is not finite, else whose
// residual is not finite, else the cell of the change).  The checks are on
// the dot products and maxima each iteration already forms, so they cost
// nothing in the sweeps.  A converged status guarantees finite heads in
// every cell with IBOUND not 0.
[[nodiscard]] PcgStatus pcg_solve(const PcgSystem& sys, PcgControls& ctl, PcgWork& work, const PcgCall& call);
}  // namespace pel
