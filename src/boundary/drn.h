// Drains (name-file type DRN): head-dependent outflow through drains.
//
// Term added to the flow equation of a cell with a drain of elevation E and
// conductance C, while the head h is above E: the flow C (E - h), that is -C
// on DIAGCOEF and -C E on RHSTERM; nothing while h <= E.
//
// Input file: the list-package layout (listframe.h); an entry is layer, row,
// column, drain elevation, conductance (a stress factor in a parameter
// definition), then the auxiliary values.
//
// Role routines, in run order:
//   GWF2DRN7AR        header, options, parameter definitions (once)
//   GWF2DRN7RP        the period's drains; stops at a drain below its cell bottom
//   GWF2DRN7FORM      drain terms (each outer iteration)
//   GWF2DRN7BUD       rates, records, the "          DRAINS" budget row
//   GWF2DRN7DEALLOC   release
//
// Data owned: the drain list, one BoundaryList per grid (values 1-3 cell,
// 4 elevation, 5 conductance, 6.. auxiliary values, last the rate), read by
// the drain-flow observations and the link file through DRNLIST/DRNNACT.
#pragma once

#include "boundary/listframe.h"
#include "util/grid_records.h"

namespace pel {

inline GridModule<BoundaryList> DRNDATA;

void GWF2DRN7AR(int in, int grid);
void GWF2DRN7RP(int in, int grid);
void GWF2DRN7FORM(int grid);
void GWF2DRN7BUD(int KSTP, int KPER, int grid);
void GWF2DRN7DEALLOC(int grid);
void SGWF2DRN7SAVEPTR(int grid);
void SGWF2DRN7SETPTR(int grid);

// The current grid's drains (restore the grid first): rows 1 .. DRNNACT() of
// DRNLIST(), DRNNVAL() values each.
inline const Array<float>& DRNLIST() { return DRNDATA->LIST; }
inline int DRNNACT() { return DRNDATA->NACT; }
inline int DRNNVAL() { return DRNDATA->NVAL; }

// Flow of drain entry `e` (DRNLIST values) at head h: C (E - h) while h is
// above the elevation E, else 0; the budget rate and the link file.
EntryFlow drain_flow(const float* e, double h);

}  // namespace pel
