// Recharge (name-file type RCH): a specified areal recharge, a rate per unit
// area for every column, applied to one cell of each column.
//
// Term added to the flow equation of the chosen cell: the recharge as a
// volume rate Q = RECH x DELR x DELC, subtracted from RHSTERM (inflow for
// Q > 0); DIAGCOEF is not touched.
//
// Input file: the areal-package layout (areal.h): "#" comments, an optional
// "PARAMETER n" line, NRCHOP and the budget unit, the parameter definitions
// of type RCH, then per stress period RECHFLAG (and IRCHFLAG with option 2),
// the RECH array or the parameters that build it, and IRCH.
//
// Role routines, in run order:
//   GWF2RCH7AR        header, option, parameter definitions (once)
//   GWF2RCH7RPLL      the period's arrays; RECH becomes volume rates
//   GWF2RCH7FORM      recharge terms (each outer iteration)
//   GWF2RCH7BUD       BUFF, the record, the "        RECHARGE" budget row;
//                     with option 3 IRCH records the layers that received it
//   GWF2RCH7DEALLOC   release
//
// Data owned: one ArealPackage per grid (NRCHOP, RCHCBUNIT, RCHNPARAM,
// RCHPRTCODE, RECH, IRCH), read by the run (NRCHOP, for the lake marks) and
// the link file (NRCHOP, RECH as volume rates, IRCH).
#pragma once

#include "boundary/areal.h"
#include "util/grid_records.h"

namespace pel {

inline GridModule<ArealPackage> RCHDATA;

void GWF2RCH7AR(int in, int grid);
void GWF2RCH7RPLL(int in, int grid);
void GWF2RCH7FORM(int grid);
void GWF2RCH7BUD(int KSTP, int KPER, int grid);
void GWF2RCH7DEALLOC(int grid);
void SGWF2RCH7SAVEPTR(int grid);
void SGWF2RCH7SETPTR(int grid);

// The current grid's recharge (restore the grid first).
inline int NRCHOP() { return RCHDATA->OPTION; }
inline const Array<float>& RECH() { return RCHDATA->RATE; }
inline const Array<int>& IRCH() { return RCHDATA->LAYER; }

}  // namespace pel
