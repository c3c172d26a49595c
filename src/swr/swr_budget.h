// Surface-water routing after a solved aquifer time step: the routing
// time-step summary, the list of the step's output times, the aquifer budget
// rows "     SWR LEAKAGE" and "        SWR GWET" with their cell-by-cell
// records, the surface-water budget of the reach network, the calls of the
// output writers, the sub-step-length and convergence-history files, the
// Froude-number summary, and the execution-time summary at the end of the
// run.  Everything is computed again from the stages that the routing stored
// for every sub-step of the step.
#pragma once

#include "swr/swr.h"

namespace pel {

// The budget row of the routing process (KSTP, KPER first).
void GWF2SWR7BUD(int kstp, int kper, int grid);
// A test seam: when set, GWF2SWR7BUD calls it before anything else, so that
// a test run in-process can stop there and read the routing state of the
// step as the routing left it.  Never set by the program.
extern void (*swr_budget_seam)(int kper, int kstp);
// The total time spent in the routing entry routines, once at the end.
void GWF2SWR7TIMESUM(int grid);

// The surface-water budget of the step: nine terms of every routed reach,
// sub-step by sub-step, their rates and cumulative volumes; printed when
// output control prints the budget, with the comparison of the exchange as
// the aquifer rows saw it (`pnin`, `pnout` cumulative, `rin`, `rout` rates
// of the leakage row).  A term that is not a finite number stops the run.
void SGWF2SWR7BUDSW(int kper, int kstp, float pnout, float rout, float pnin, float rin);
// Routing time-step summary: iteration and residual tables, the exchange
// criteria, or the warning of unconverged sub-steps, by MUTSWR and IPRSWR.
void SGWF2SWR7PSUM(int kper, int kstp);
// Froude numbers of the faces of diffusive-wave groups for every sub-step,
// and the extremes of the run after its last step.
void SGWF2SWR7PFRN(int kper, int kstp);
// The output times that sub-steps of the step ended at, five to a line
// (nothing when none did); `start` is the time at the start of the step.
void swr_print_times(const SwrState& s, int kper, int kstp, float start);

// Groundwater evapotranspiration of a whole-cell reach from the aquifer
// cell below it: `qgwet` (<= 0) is the reach's unmet evaporation demand,
// taken in full while the head h is at or above the reach bottom, falling
// linearly to 0 at `extd` below it.  The result is the flow into the cell
// (<= 0: the aquifer loses the water); extd 0 takes nothing below the bottom.
double swr_gwet_flow(double qgwet, double bottom, double extd, double h);
// The same as terms of the cell's flow equation, to be added: the flow is
// diag x h - rhs.
struct SwrCellTerm {
  double diag = 0.0, rhs = 0.0;
};
SwrCellTerm swr_gwet_terms(double qgwet, double bottom, double extd, double h);

}  // namespace pel
