// Evapotranspiration (name-file type EVT): head-dependent withdrawal from
// one cell of each column.
//
// Rate of a column with surface S, maximum volume rate C and extinction
// depth X at head h: C for h >= S, C (h - (S - X)) / X for S - X < h < S,
// 0 below.  Terms of the chosen cell: above the surface C on RHSTERM; in
// between -C/X on DIAGCOEF and C - C S / X on RHSTERM.
//
// Input file: the areal-package layout (areal.h): "#" comments, an optional
// "PARAMETER n" line, NEVTOP and the budget unit, the parameter definitions
// of type EVT, then per stress period SURFFLAG, EVTRFLAG, EXDPFLAG (and
// IEVTFLAG with option 2) and the arrays SURF, EVTR (or its parameters),
// EXDP and IEVT.  An extinction depth below 0 stops the run.
//
// Role routines, in run order:
//   GWF2EVT7AR        header, option, parameter definitions (once)
//   GWF2EVT7RPSS      the period's arrays; EVTR becomes volume rates
//   GWF2EVT7FORM      terms at the iteration's heads
//   GWF2EVT7BUD       BUFF, the record, the "              ET" budget row;
//                     with option 3 IEVT records the layer where the search stopped
//   GWF2EVT7DEALLOC   release
//
// Data owned: one EvtData per grid (NEVTOP, EVTCBUNIT, EVTNPARAM,
// EVTPRTCODE, EVTR, IEVT in the frame; SURF, EXDP), read by the run (NEVTOP,
// for the lake marks) and the link file.
#pragma once

#include "boundary/areal.h"
#include "util/grid_records.h"

namespace pel {

struct EvtData {
  ArealPackage a;     // EVTR is a.RATE, IEVT is a.LAYER
  Array<float> SURF;  // (NCOL,NROW) elevation of the evapotranspiration surface
  Array<float> EXDP;  // (NCOL,NROW) extinction depth below SURF, 0 or more
};

inline GridModule<EvtData> EVTDATA;

void GWF2EVT7AR(int in, int grid);
void GWF2EVT7RPSS(int in, int grid);
void GWF2EVT7FORM(int grid);
void GWF2EVT7BUD(int KSTP, int KPER, int grid);
void GWF2EVT7DEALLOC(int grid);
// The flow of column n2 (0-based in the layer) at head h of its cell, as the
// budget takes it: -EVTR at or above SURF, 0 at the extinction depth and
// below, linear between (the link file writes the same).
double evt_cell_flow(const EvtData& e, std::size_t n2, double h);
void SGWF2EVT7SAVEPTR(int grid);
void SGWF2EVT7SETPTR(int grid);

// The current grid's evapotranspiration (restore the grid first).
inline int NEVTOP() { return EVTDATA->a.OPTION; }
inline const Array<float>& EVTR() { return EVTDATA->a.RATE; }
inline const Array<int>& IEVT() { return EVTDATA->a.LAYER; }

}  // namespace pel
