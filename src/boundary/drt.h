// Drains with return flow (name-file type DRT): head-dependent outflow
// through drains, part of which may return to the aquifer at a recipient
// cell.
//
// Terms added to the flow equation, for a drain of elevation E and
// conductance C in a cell of head h > E: -C on DIAGCOEF and -C E on RHSTERM
// of the drain cell (nothing while h <= E); with the option RETURNFLOW and a
// recipient cell, the returned flow P C (h - E), P the returned proportion,
// as an explicit inflow: -P C (h - E) on RHSTERM of the recipient, with h
// the head of the latest iterate.
//
// Input file: "#" comment lines; the header (maximum active entries,
// cell-by-cell flag, number of parameters, parameter list rows, then the
// options AUXILIARY name, RETURNFLOW, NOPRINT); the parameter definitions;
// per stress period the period line, the entries and the activation lines.
// An entry is layer, row, column, drain elevation, conductance (a stress
// factor in a definition), with RETURNFLOW the recipient layer, row and
// column and the proportion (recipient layer 0: no recipient), then the
// auxiliary values.  Fixed form: I10 fields for the cells, F10 fields for
// the reals, the auxiliary values as words from column 51 (91 with
// RETURNFLOW).
//
// Role routines, in run order:
//   GWF2DRT7AR        header, options, parameter definitions (once)
//   GWF2DRT7RP        the period's entries and activated parameters; the
//                     recipients counted and located
//   GWF2DRT7FORM      drain and return terms (each outer iteration)
//   GWF2DRT7BUD       drain and return rates, records, the
//                     "    DRAINS (DRT)" budget row (returned water as inflow)
//   GWF2DRT7DEALLOC   release
//
// Data owned: one Drt per grid.  Its list (the shared list frame's storage)
// holds per entry: 1-3 cell, 4 elevation, 5 conductance, with RETURNFLOW 6-8
// recipient cell and 9 proportion, then the auxiliary values, the return
// rate (NVAL - 1) and the drain rate (NVAL) of the latest budget.
#pragma once

#include <vector>

#include "boundary/listframe.h"
#include "util/grid_records.h"

namespace pel {

struct Drt {
  BoundaryList list;  // DRTLIST, DRTNACT, DRTPARROW, DRTMXROW, DRTNVAL, DRTCBUNIT, DRTNPAR, DRTNNPAR, DRTAUXNAME
  int RETFLAG = 0;    // 4 after RETURNFLOW: the recipient values 6-9 of each entry
  int NRET = 0;       // active entries with a recipient (layer above 0), counted each period
  // The recipient of active entry L at [L - 1] (k = 0: none), located once
  // each period (MXACT places, made with the list).
  std::vector<EntryCell> RECIPIENT;
};

inline GridModule<Drt> DRTDATA;

void GWF2DRT7AR(int in, int grid);
void GWF2DRT7RP(int in, int grid);
void GWF2DRT7FORM(int grid);
void GWF2DRT7BUD(int KSTP, int KPER, int grid);
void GWF2DRT7DEALLOC(int grid);
void SGWF2DRT7SAVEPTR(int grid);
void SGWF2DRT7SETPTR(int grid);

// The current grid's entries (restore the grid first): rows 1 .. DRTNACT()
// of DRTLIST(), DRTNVAL() values each; read by the link-file writer.
inline const Array<float>& DRTLIST() { return DRTDATA->list.LIST; }
inline int DRTNACT() { return DRTDATA->list.NACT; }
inline int DRTNVAL() { return DRTDATA->list.NVAL; }
inline int DRTRETFLAG() { return DRTDATA->RETFLAG; }
inline int DRTNRET() { return DRTDATA->NRET; }

}  // namespace pel
