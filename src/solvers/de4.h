// DE4: the direct solver of the conventional formulation (name-file type
// DE4), as a package.  The solve is the kernel of de4_kernel.h; this file
// holds what the run calls.
//
// Routines: DE47AR reads the DE4 file (and sets the main program's MXITER),
// DE47AP runs one outer iteration on the shared model data,
// SDE47SAVEPTR / SDE47SETPTR save and restore the per-grid module,
// DE47DEALLOC releases it.  de4_outer_iteration is DE47AP on a system,
// controls, state, work arrays and a place in the run given as arguments:
// the seawater-interface package calls it on its own one-layer systems and
// gets the same listing lines.
//
// Data other packages read: the closure criterion de4().ctl.HCLOSE
// (DE4HDCLOSE, the multi-node well packages' head tolerance).
#pragma once

#include "solvers/de4_kernel.h"
#include "util/grid_records.h"
#include "util/stop.h"

namespace pel {

// The printout controls.
struct De4Printout {
  int PRINTINT = 999;  // interval of the change table, time steps
  int PRINTOPT = 0;    // 0 count line and table, 1 count line, 2 nothing, 3 table only after a failure
};

// One outer iteration: the kernel's solve, then its listing lines (the
// band-width line when the counts changed, the closure report by the
// printout option).  Storage too small writes "INSUFFICIENT MEMORY FOR DE4
// SOLVER:" with the sizes needed, sets SOLVEERR to 1 and returns (CONVFLAG 0,
// heads unchanged).  A zero pivot or a change that is not a finite number
// writes its message, sets SOLVEERR to 1 and stops the run.
De4Status de4_outer_iteration(const CellSystem& sys, const De4Controls& ctl, const De4Printout& prt, De4State& state,
                              De4Work& work, const De4Call& call, int& SOLVEERR);

// The line of the storage sizes and the sizes as it gives them (0 or less:
// the solver's own), for the message of a size too small.
struct De4SizesRead {
  InputPlace at;
  int MXUP = 0, MXLOW = 0, MXBW = 0;
};

struct DE4DATA {
  De4Controls ctl;
  De4Printout prt;
  De4State state;
  De4Work work;
  int MAXITER = 1;  // iterations as read (at least 1)
  De4SizesRead sizes;  // the line of MAXITER, MXUP, MXLOW and MXBW, and its sizes
};

inline GridModule<DE4DATA> DE4SAVE;
inline DE4DATA& de4() { return DE4SAVE.get(); }

// Allocate and read: IN is the unit of the DE4 file; writes MXITER.
void DE47AR(int IN, int& MXITER, int GRIDNUM);
// One outer iteration on the grid's shared data; sets CONVFLAG.  For the
// main program storage too small is bad input: after its message the run
// stops.
De4Status DE47AP(int STEPITER, int& CONVFLAG, int KSTP, int KPER, int& SOLVEERR, int GRIDNUM);
void SDE47SAVEPTR(int GRIDNUM);
void SDE47SETPTR(int GRIDNUM);
void DE47DEALLOC(int GRIDNUM);

// The table of the largest head change of entries 1..count.
void SDE47PRINTCHG(const De4Work& work, int count, int LISTUNIT, int NCOL, int NROW);

}  // namespace pel
