// PCG: the preconditioned conjugate-gradient solver of the conventional
// formulation (name-file type PCG).
//
// One outer iteration solves the symmetric system of the flow equations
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
// Routines: PCG7AR reads the PCG file (and sets the main program's MXITER),
// PCG7AP runs one outer iteration on the shared model data,
// SPCG7SAVEPTR / SPCG7SETPTR save and restore the per-grid module, and
// PCG7DEALLOC releases it.  The solve itself, pcg_solve, takes everything it
// reads and writes as arguments (system, controls, work arrays, the place of
// the call in the run), so the seawater-interface package runs it on systems
// of its own.
#pragma once

#include <cstdint>
#include <span>

#include "util/array.h"
#include "util/grid_records.h"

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
  Array<std::uint8_t> active;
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
// HNEW; BUFF is work (the residual) with no meaning on return.
struct PcgSystem {
  int NCOL = 0, NROW = 0, NLAY = 0;
  std::span<double> HNEW;
  std::span<int> IBOUND;
  std::span<float> CONDROW, CONDCOL, CONDLAY;
  std::span<double> DIAGCOEF, RHSTERM;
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

// What one call did.  Locations are (layer, row, column); the maxima are the
// values tested against the closure criteria in the last inner iteration.
struct PcgStatus {
  bool converged = false;  // CONVFLAG
  bool exact_start = false;  // IHCOFADD: the heads at entry solved the system
  int iterations = 0;      // inner iterations of this call
  int eliminated = 0;      // isolated cells eliminated
  float bigh = 0;          // largest head change
  int bigh_lay = 0, bigh_row = 0, bigh_col = 0;
  float bigr = 0;          // largest residual
  int bigr_lay = 0, bigr_row = 0, bigr_col = 0;
};

// One outer iteration on `sys`.  A fatal numerical failure (a matrix the
// incomplete factorisation cannot handle, a failed conjugate-gradient step
// with MXITER = 1) writes its message to the listing unit, sets SOLVEERR to
// 1 and stops the run.
PcgStatus pcg_solve(const PcgSystem& sys, PcgControls& ctl, PcgWork& work, const PcgCall& call, int& SOLVEERR);

// ---- the PCG package on the shared model data ---------------------------------

struct PCGDATA {
  PcgControls ctl;
  PcgWork work;
};

inline GridModule<PCGDATA> PCGSAVE;
inline PCGDATA& pcg() { return PCGSAVE.get(); }

// Allocate and read: IN is the unit of the PCG file; writes MXITER.
void PCG7AR(int IN, int& MXITER, int GRIDNUM);
// One outer iteration on the grid's shared data: heads, IBOUND, conductances,
// DIAGCOEF and RHSTERM; sets CONVFLAG (1 converged, 0 not).
PcgStatus PCG7AP(int STEPITER, int& CONVFLAG, int KSTP, int KPER, int& SOLVEERR, int GRIDNUM);
void SPCG7SAVEPTR(int GRIDNUM);
void SPCG7SETPTR(int GRIDNUM);
void PCG7DEALLOC(int GRIDNUM);

}  // namespace pel
