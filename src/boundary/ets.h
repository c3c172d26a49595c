// Evapotranspiration segments (name-file type ETS): head-dependent
// withdrawal from one cell of each column along a curve of straight segments.
//
// Rate of a column with surface S, maximum volume rate C and extinction
// depth X at head h, depth d = S - h: C for d <= 0, 0 for d >= X, and in
// between the straight segment through the curve's breakpoints (depth
// proportion, rate proportion) (0, 1), (PXDP(1), PETM(1)), ...,
// (PXDP(NSEG-1), PETM(NSEG-1)), (1, 0) that holds d.  Terms of the chosen
// cell: above the surface C on RHSTERM; on a segment of slope s the head
// coefficient -s on DIAGCOEF and C e1 - s (S - X p1) on RHSTERM.  With one
// segment the curve is the straight line of EVT.
//
// Input file: "#" comments; ETSOPTION, the budget unit, the parameter count
// and NSEG on one line; the parameter definitions of type ETS; then per
// stress period the flags of ETSS, ETSR, ETSX, IETS and the segments (as
// many as NSEG and the option ask for), and the arrays ETSS, ETSR (or its
// parameters), ETSX, IETS and the planes of PXDP and PETM.  An extinction
// depth below 0 and depth proportions that do not run from 0 to 1 without
// decreasing stop the run.
//
// Role routines, in run order:
//   GWF2ETS7ALP       header, option, segments, parameter definitions (once)
//   GWF2ETS7RPSS      the period's arrays; ETSR becomes volume rates
//   GWF2ETS7FORM      terms at the iteration's heads
//   GWF2ETS7BUD       BUFF, the record, the "     ET SEGMENTS" budget row
//   GWF2ETS7DEALLOC   release
//
// Data owned: one EtsData per grid, read by the link file.
#pragma once

#include "boundary/areal.h"
#include "util/grid_records.h"

namespace pel {

struct EtsData {
  ArealPackage a;     // ETSR is a.RATE, IETS is a.LAYER (0: no cell, option 2)
  int NSEG = 1;       // segments of the rate curve, at least 1
  Array<float> ETSS;  // (NCOL,NROW) elevation of the surface
  Array<float> ETSX;  // (NCOL,NROW) extinction depth below ETSS, 0 or more
  // (NCOL,NROW,NSEG): plane k < NSEG the depth (PXDP) and the rate (PETM)
  // proportions at the end of segment k; (1,1,1) when NSEG is 1.
  Array<float> PXDP, PETM;
};

inline GridModule<EtsData> ETSDATA;

void GWF2ETS7ALP(int in, int grid);
void GWF2ETS7RPSS(int in, int grid);
void GWF2ETS7FORM(int grid);
void GWF2ETS7BUD(int KSTP, int KPER, int grid);
void GWF2ETS7DEALLOC(int grid);
// The flow of column n2 (0-based in the layer) at head h of its cell, as the
// budget takes it (the link file writes the same).
double ets_cell_flow(const EtsData& e, std::size_t n2, double h);
void SGWF2ETS7SAVEPTR(int grid);
void SGWF2ETS7SETPTR(int grid);

}  // namespace pel
