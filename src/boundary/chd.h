// Time-variant specified heads (name-file type CHD): listed cells become
// specified-head cells whose head moves linearly in time within each stress
// period.
//
// No term is added to the flow equation: the read-and-prepare makes the
// listed cells' IBOUND negative, and at every time step the advance sets
// HNEW (and HEADSTEP) of each listed cell to the start head plus the
// fraction PERTIME / PERLEN of the change to the end head.  Several entries
// of one cell add their heads.  The flow through the cells is budgeted by
// the flow-property package as constant-head flow.
//
// Input file: the list-package layout (listframe.h) without a cell-by-cell
// flag; an entry is layer, row, column, start head, end head (factors in a
// parameter definition), then the auxiliary values.
//
// Role routines, in run order:
//   GWF2CHD7AR        header, options, parameter definitions (once)
//   GWF2CHD7RP        the period's cells; makes them specified-head cells
//   GWF2CHD7AD        heads of the listed cells at the end of the step
//   GWF2CHD7DEALLOC   release
//
// Data owned: the list, one BoundaryList per grid (values 1-3 cell, 4 start
// head, 5 end head, 6.. auxiliary values).  Shared data written: IBOUND,
// HNEW and HEADSTEP of the listed cells.
#pragma once

#include "boundary/listframe.h"
#include "util/grid_records.h"

namespace pel {

inline GridModule<BoundaryList> CHDDATA;

void GWF2CHD7AR(int in, int grid);
void GWF2CHD7RP(int in, int grid);
void GWF2CHD7AD(int KPER, int grid);
void GWF2CHD7DEALLOC(int grid);
void SGWF2CHD7SAVEPTR(int grid);
void SGWF2CHD7SETPTR(int grid);

}  // namespace pel
