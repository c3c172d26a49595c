// Rivers (name-file type RIV): leakage between the aquifer and river
// reaches through a riverbed, limited once the head falls to the riverbed
// bottom.
//
// Term added to the flow equation of a cell with a reach of stage S,
// conductance C and riverbed bottom B: while the head h is above B the flow
// C (S - h), that is -C on DIAGCOEF and -C S on RHSTERM; at h <= B the
// constant flow C (S - B), on RHSTERM only.
//
// Input file: the list-package layout (listframe.h); an entry is layer, row,
// column, stage, conductance (a stress factor in a parameter definition),
// riverbed bottom, then the auxiliary values.
//
// Role routines, in run order:
//   GWF2RIV7AR        header, options, parameter definitions (once)
//   GWF2RIV7RP        the period's reaches; stops at a stage below its cell bottom
//   GWF2RIV7FORM      river terms (each outer iteration)
//   GWF2RIV7BUD       rates, records, the "   RIVER LEAKAGE" budget row
//   GWF2RIV7DEALLOC   release
//
// Data owned: the river list, one BoundaryList per grid (values 1-3 cell,
// 4 stage, 5 conductance, 6 riverbed bottom, 7.. auxiliary values, last the
// rate), read by the flow observations and the link file through
// RIVLIST/RIVNACT.
#pragma once

#include "boundary/listframe.h"
#include "util/grid_records.h"

namespace pel {

inline GridModule<BoundaryList> RIVDATA;

void GWF2RIV7AR(int in, int grid);
void GWF2RIV7RP(int in, int grid);
void GWF2RIV7FORM(int grid);
void GWF2RIV7BUD(int KSTP, int KPER, int grid);
void GWF2RIV7DEALLOC(int grid);
void SGWF2RIV7SAVEPTR(int grid);
void SGWF2RIV7SETPTR(int grid);

// The current grid's reaches (restore the grid first): rows 1 .. RIVNACT()
// of RIVLIST(), RIVNVAL() values each.
inline const Array<float>& RIVLIST() { return RIVDATA->LIST; }
inline int RIVNACT() { return RIVDATA->NACT; }
inline int RIVNVAL() { return RIVDATA->NVAL; }

// Flow of river entry `e` (RIVLIST values) at head h: C (S - h) while h is
// above the riverbed bottom, else C (S - B); the budget rate and the link
// file.
EntryFlow river_flow(const float* e, double h);

}  // namespace pel
