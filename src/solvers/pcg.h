// PCG: the preconditioned conjugate-gradient solver of the conventional
// formulation (name-file type PCG), as a package.  The solve of one system
// is the kernel of pcg_kernel.h; this file holds what the run calls.
//
// Routines: PCG7AR reads the PCG file (and sets the main program's MXITER),
// PCG7AP runs one outer iteration on the shared model data,
// SPCG7SAVEPTR / SPCG7SETPTR save and restore the per-grid module, and
// PCG7DEALLOC releases it.  pcg_outer_iteration is PCG7AP on a system, a
// module and a place in the run given as arguments: the seawater-interface
// package calls it on its own one-layer systems, with its own controls and
// work arrays, and gets the same summary, tables and stops.
#pragma once

#include "solvers/pcg_kernel.h"
#include "util/grid_records.h"

namespace pel {

// One outer iteration: the kernel's solve, then the summary of the time
// step (after the call that converged or the last outer iteration, by the
// print mode) with the change tables.  A failed solve writes its message to
// the listing unit of `call`, sets SOLVEERR to 1 and stops the run; a call
// that does not converge is no failure (CONVFLAG 0 in the status).
// The call of one time step of the model's run: its step, period, steps of
// the period, steady flag, dry head and listing unit, and `mxiter` calls
// (the outer iteration STEPITER is the caller's).
PcgCall pcg_step_call(int KSTP, int KPER, int mxiter);
PcgStatus pcg_outer_iteration(const PcgSystem& sys, PcgControls& ctl, PcgWork& work, const PcgCall& call,
                              int& SOLVEERR);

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
