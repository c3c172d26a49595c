// Interbed storage (name-file type IBS): no-delay interbeds in flagged
// layers.  Each interbed cell stores water elastically while its head stays
// at or above its critical (preconsolidation) head and inelastically below
// it; the critical head only ever falls.
//
// Term added to the flow equation of an active interbed cell in a transient
// period: the inflow e(h0 - hc) + a(hc - h), with e = elastic capacity / DELT
// and a = e at or above hc, virgin capacity / DELT below it:
//   RHSTERM -= h0 e + hc (a - e),  DIAGCOEF -= a.
//
// Input file (fixed columns, no comments): IBSCBUNIT IBSOCFLAG (2I10); the
// NLAY layer flags (40I2 a line); per flagged layer four arrays (critical
// head, elastic and virgin storage coefficients, starting compaction); with
// IBSOCFLAG > 0 the print codes and save units (6I10), then one flag record
// (6I10) per time step of every transient period, read by the output.
//
// Role routines, in run order:
//   GWF2IBS7AR       read; capacities = coefficients x cell area; critical
//                    heads lowered to the starting heads
//   GWF2IBS7STPER    stop at a steady period after the first; at period 2
//                    after a steady first period, critical heads lowered to
//                    its heads
//   GWF2IBS7FORM     the storage terms (each outer iteration)
//   GWF2IBS7BUD      "INTERBED STORAGE" row and record; compaction and
//                    critical heads of the step
//   GWF2IBS7OUT      subsidence, compaction and critical head printed or saved
//   GWF2IBS7DEALLOC
//
// Data owned: one Ibs per grid.  The hydrographs read IBSLAYFLAG,
// IBSCRITHEAD and IBSCOMPACT (lent at allocate-and-read, `hyd_view`).
#pragma once

#include "subsidence/interbed.h"
#include "util/array.h"
#include "util/grid_records.h"

namespace pel {

struct Ibs {
  int IBSCBUNIT = 0;    // cell-by-cell budget unit (> 0 saves)
  int IBSOCFLAG = 0;    // > 0: print codes here and a flag record every transient step
  int IBSSUBPRFMT = 0, IBSCOMPRFMT = 0, IBSHCPRFMT = 0;    // print codes (< 0 strip layout)
  int IBSSUBSVUNIT = 0, IBSCOMSVUNIT = 0, IBSHCSVUNIT = 0; // save units
  Array<int> IBSLAYFLAG;   // (NLAY) > 0: the layer has interbeds
  Array<int> IBSLAYLIST;   // (NLAY) the flagged layers in order, then 0
  int NIB = 0;             // flagged layers: the third extent of the four arrays
  // (NCOL, NROW, NIB), or (1, 1, 1) when NIB is 0; slice n belongs to layer
  // IBSLAYLIST(n).
  Array<float> IBSCRITHEAD, IBSELASTIC, IBSVIRGIN, IBSCOMPACT;
  int in = 0;              // the package's input unit (the output reads flag records)
  InterbedArrays hyd_view; // the arrays the hydrographs read
};

inline GridModule<Ibs> IBSDATA;
inline Ibs& ibs() { return IBSDATA.get(); }

void GWF2IBS7AR(int in, int sub_unit, int grid);
void GWF2IBS7STPER(int KPER, int grid);
void GWF2IBS7FORM(int KPER, int grid);
void GWF2IBS7BUD(int KSTP, int KPER, int grid);
void GWF2IBS7OUT(int KSTP, int KPER, int in, int grid);
void GWF2IBS7DEALLOC(int grid);
void SGWF2IBS7SAVEPTR(int grid);
void SGWF2IBS7SETPTR(int grid);

}  // namespace pel
