// Wells (name-file type WEL): specified volumetric rates, negative for
// pumping and positive for injection.
//
// Term added to the flow equation of a cell with a well of rate Q: -Q on
// RHSTERM.  DIAGCOEF is never changed.
//
// Input file: the list-package layout (listframe.h) with, after the header,
// further comment lines, a second optional "PARAMETER" line (its counts are
// not used) and an optional line "SPECIFY phiramp unit" (the reduction
// interval and report unit of the Newton formulation's pumping reduction);
// an entry is layer, row, column, rate (a stress factor in a parameter
// definition), then the auxiliary values.  A maximum of 0 active wells
// switches the package off for the run.
//
// Role routines, in run order:
//   GWF2WEL7AR        header, options, SPECIFY, parameter definitions (once)
//   GWF2WEL7RP        the period's wells
//   GWF2WEL7FORM      well terms (each outer iteration)
//   GWF2WEL7BUD       rates, records, the "           WELLS" budget row
//   GWF2WEL7DEALLOC   release
//
// The pumping reduction near the cell bottom belongs to the Newton
// formulation (the ZRK solver with UPW); SGWF2WEL7RAMP is its reduction
// factor.  The formulate routine writes the reduced rate into RHSTERM and
// its derivative into the Newton matrix; the budget lists the wells whose
// pumping is reduced on WELRPTUNIT.
//
// Data owned: WelData per grid: the well list (values 1-3 cell, 4 rate,
// 5.. auxiliary values, last the rate used by the latest budget), PHIRAMP
// and WELRPTUNIT; read by the link file through WELLIST/WELNACT/PHIRAMP.
#pragma once

#include "boundary/listframe.h"
#include "util/grid_records.h"

namespace pel {

struct WelData {
  BoundaryList list;        // WELLIST, WELNACT, WELPARROW (MXACTW + 1), WELMXROW, WELNVAL, ...
  float PHIRAMP = 0.05f;    // reduction interval: fraction of the cell thickness (<= 1) or a length (> 1)
  int WELRPTUNIT = 0;       // unit of the report of wells with reduced pumping
};

inline GridModule<WelData> WELDATA;

// `in` is the PKGUNIT entry of the package itself: it is set to 0 when the
// maximum of active wells is 0, which switches the package off.
// `newton` is the Newton solver's unit (0 when absent).
void GWF2WEL7AR(int& in, int newton, int grid);
void GWF2WEL7RP(int in, int grid);
void GWF2WEL7FORM(int newton, int grid);
void GWF2WEL7BUD(int KSTP, int KPER, int newton, int grid);
void GWF2WEL7DEALLOC(int grid);
void SGWF2WEL7SAVEPTR(int grid);
void SGWF2WEL7SETPTR(int grid);

// Reduction factor of a pumping rate for head h in a cell of top t and
// bottom b, with the current grid's PHIRAMP; `deriv` receives its
// derivative with respect to h.  0 at and below the bottom, 1 from the top
// of the interval on, smooth in between.
double SGWF2WEL7RAMP(double h, double t, double b, double& deriv);

// The current grid's wells (restore the grid first): rows 1 .. WELNACT() of
// WELLIST(), WELNVAL() values each.
inline const Array<float>& WELLIST() { return WELDATA->list.LIST; }
inline int WELNACT() { return WELDATA->list.NACT; }
inline int WELNVAL() { return WELDATA->list.NVAL; }
inline float PHIRAMP() { return WELDATA->PHIRAMP; }

// The rate of well entry e at head h as the budget of the Newton formulation
// takes it: a pumping rate in a convertible UPW layer reduced by the ramp
// factor, every other rate as listed (the link file writes the same).
EntryFlow well_flow_newton(const float* e, double h);

}  // namespace pel
