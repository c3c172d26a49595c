// The Newton solver (file type ZRK), the solver of the Newton formulation
// used with the upstream-weighting flow package UPW.  Input: one control
// line (closure criteria, outer-iteration limit, smoothing fraction, linear
// solver, printout, bottom adjustment, option level with its presets,
// optional CONTINUE and, with SPECIFIED, the update and backtracking
// controls), then the GMRES or XMD line when the level is SPECIFIED.
//
// Routines in run order: ZRK1AR (input, Newton system, GMRES or XMD set-up)
// right before UPW's input; ZRK1AP once per outer iteration after the
// formulate routines (residual, convergence, backtracking or a full Newton
// step with ILU + GMRES or XMD and the head update, iteration table,
// summary); ZRK1SAVEHEAD after the budgets of every solved step;
// GMRES7DEALLOC or XMD1DEALLOC, then ZRK1DEALLOC at the end.  The module
// owns the Newton system (solvers/newton_system.h) that UPW and the
// Newton-aware packages write into.
#pragma once

#include <span>

#include "solvers/gmres.h"
#include "solvers/ilu.h"
#include "solvers/newton_kernel.h"
#include "solvers/newton_system.h"
#include "solvers/xmd.h"
#include "util/grid_records.h"

namespace pel {

class Unit;

struct ZrkControls {
  double NEWTHDCLOSE = 1.0e-4;
  double NEWTFLUXCRIT = 100.0;
  double SMOOTHFRAC = 1.0e-4;
  int LINSOLVER = 2;   // 1 GMRES, 2 XMD, 3 SAMG (message only, no solve)
  int ITERPRINT = 1;
  int OPTIONLEVEL = 0; // 1 SIMPLE, 2 MODERATE, 3 COMPLEX, 4 SPECIFIED
  int CONTFLAG = 0;    // CONTINUE: a step that does not converge does not end the run
  int BTRACKON = 0, BTRACKMAX = 0;
  double BTRACKTOL = 1.0;
  float DBDRELAX_READ = 0;  // as read, for the echo
  NewtonUpdate update;      // delta-bar-delta, momentum, BTRACKFAC, BOTADJUST
};

struct GmresControls {
  int GMRESMAXIT = 50, GMRESILU = 2, GMRESFILL = 1, GMRESRESTRT = 5;
  double GMRESTOL = static_cast<double>(1.0e-10f);
  double GMRESDROPTOL = static_cast<double>(0.001f);
};

struct ZRKDATA {
  ZrkControls ctl;
  GmresControls gm;
  NewtonSystem sys;
  IluFactorsSingle ilu;  // single-precision factors (solvers/ilu.h)
  IluWork iluwork;
  GmresWork gmwork;
  XmdData xmd;  // LINSOLVER 2
  // State of the outer iteration.
  int OUTERITER = 0, BTRACKNOW = 0, BTRACKCOUNT = 0, TOTINNER = 0, LINSOLVIERR = 0;
  double RESL2NEW = 0, RESL2OLD = 0, RESL2REF = 0;
  double CONVDHEAD = 0;
  HeadChange MAXDHEAD;
  double MAXRESID = 0;
  int maxres_col = 1, maxres_row = 1, maxres_lay = 1;
};

inline GridModule<ZRKDATA> ZRKSAVE;
inline ZRKDATA& zrk() { return ZRKSAVE.get(); }

// Reads the ZRK file on unit IN, sets MXITER, builds the Newton system on
// the shared grid and sets GMRES up.
void ZRK1AR(int IN, int& MXITER, int LAKUNIT, int GRIDNUM);
// What the Newton solver reads of the flow-property package: the layer types
// and the saturated fractions of the equations, and whether nearly dry cells
// are shown at DRYHEAD.  The flow package fills it (upw_newton_flow), so the
// solver never reads the flow package's module.
struct NewtonFlow {
  std::span<const int> LAYTYP;
  std::span<const double> SATNEW;
  int DRYHEADFLAG = 0;
};
// One outer iteration of the current model (shared grid data and `flow`).
void ZRK1AP(const NewtonFlow& flow, int KITER, int& CONVFLAG, int KSTP, int KPER, int MXITER, int LAKUNIT,
            int GRIDNUM);
// End of a solved step: HEADLAST = HNEW, and nearly dry cells shown at
// DRYHEAD when the flow package asks for it.
void ZRK1SAVEHEAD(const NewtonFlow& flow);
void SZRK1SAVEPTR(int GRIDNUM);
void SZRK1SETPTR(int GRIDNUM);
void GMRES7DEALLOC(int GRIDNUM);
// HEADLAST = HNEW for every equation's cell (heads read at a restart).
void zrk_take_current_heads(int GRIDNUM);
void ZRK1DEALLOC(int GRIDNUM);

// The outer iteration on an explicit model, as ZRK1AP runs it; the table
// and summary go to `out`.  A failed factorisation or a failed GMRES or XMD
// solve stops the run with its message.
void zrk_outer_iteration(ZRKDATA& z, const NewtonModel& m, Unit& out, int KITER, int& CONVFLAG, int KPER,
                         int MXITER);

// Reads the control line and the GMRES line from unit IN into `z` with
// their echo on `out` (no system is built).
void zrk_read_controls(ZRKDATA& z, int IN, int iout, int& MXITER);

}  // namespace pel
