// General-head boundaries (name-file type GHB): exchange with an outside
// body of water of given head, in either direction and without limit.
//
// Term added to the flow equation of a cell with a boundary of head HB and
// conductance C: the flow C (HB - h), that is -C on DIAGCOEF and -C HB on
// RHSTERM, at every head.
//
// Input file: the list-package layout (listframe.h), at most 5 auxiliary
// variables; an entry is layer, row, column, boundary head, conductance (a
// stress factor in a parameter definition), then the auxiliary values.
//
// Role routines, in run order:
//   GWF2GHB7AR        header, options, parameter definitions (once)
//   GWF2GHB7RP        the period's boundaries; stops at a head below its cell bottom
//   GWF2GHB7FORM      boundary terms (each outer iteration)
//   GWF2GHB7BUD       rates, records, the " HEAD DEP BOUNDS" budget row
//   GWF2GHB7DEALLOC   release
//
// Data owned: the boundary list, one BoundaryList per grid (values 1-3 cell,
// 4 boundary head, 5 conductance, 6.. auxiliary values, last the rate), read
// by the flow observations and the link file through GHBLIST/GHBNACT.
#pragma once

#include "boundary/listframe.h"
#include "util/grid_records.h"

namespace pel {

inline GridModule<BoundaryList> GHBDATA;

void GWF2GHB7AR(int in, int grid);
void GWF2GHB7RP(int in, int grid);
void GWF2GHB7FORM(int grid);
void GWF2GHB7BUD(int KSTP, int KPER, int grid);
void GWF2GHB7DEALLOC(int grid);
void SGWF2GHB7SAVEPTR(int grid);
void SGWF2GHB7SETPTR(int grid);

// The current grid's boundaries (restore the grid first): rows 1 ..
// GHBNACT() of GHBLIST(), GHBNVAL() values each.
inline const Array<float>& GHBLIST() { return GHBDATA->LIST; }
inline int GHBNACT() { return GHBDATA->NACT; }
inline int GHBNVAL() { return GHBDATA->NVAL; }

// Flow of boundary entry `e` (GHBLIST values) at head h: C (HB - h); the
// budget rate and the link file.
EntryFlow ghb_flow(const float* e, double h);

}  // namespace pel
