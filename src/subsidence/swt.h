// Water-table subsidence (name-file type SWT): compaction of interbeds in
// unconfined aquifers from geostatic and effective stress.
//
// Stresses are equivalent heights of water.  The geostatic stress at the
// bottom of layer k adds to the load on top of layer 1 the weight of every
// layer above, moist above the water table and saturated below it; the
// effective stress is the geostatic stress less the pressure head at the
// layer bottom.  A system of interbeds compacts by
//   db = 0.4342942 C b / ((1 + e) sigma'c) x d(sigma'),
// with the recompression index Cr while the effective stress stays at or
// below the preconsolidation stress and the compression index Cc beyond it.
// Term added to the flow equation of an active cell of a system's layer in a
// transient period, with SE, SV the elastic and current coefficients (the
// scaled indices times b frac / ((1 + e) sigma'c DELT)):
//   RHSTERM += EOLD SE - (G + BOT) SV + PCS (SV - SE),  DIAGCOEF -= SV.
//
// Input file: "#" comments; the first line (budget unit, output-control
// records, systems, thickness, void-ratio, preconsolidation and index
// options); the layer of each system; the second line (five print switches
// and codes of the calculated arrays); the geostatic stress on top of layer
// 1, the moist and saturated specific gravities; per system thickness,
// Cr (or Sske), Cc (or Sskv), void ratio and starting compaction; per layer
// preconsolidation stress (or its offset); then the output control.
//
// Role routines, in run order:
//   GWF2SWT7AR       input; with a transient first period the stress state
//                    and its listing
//   GWF2SWT7STPER    at period 2 after a steady first period: the stress
//                    state from its heads, and its listing
//   GWF2SWT7FORM     the storage terms (each outer iteration)
//   GWF2SWT7BUD      "INTERBED STORAGE" row and record; compaction, void
//                    ratio and thickness; stresses at the end of the step
//   GWF2SWT7OUT      the 13 arrays printed or saved
//   GWF2SWT7DEALLOC
//
// Data owned: one Swt per grid.  Each datum has one name here; other names
// for the same data:
//   SWTPCS = SWTPCSTRS, SWTEFFSTOLD = SWTEFFOLD, SWTVOID = SWTVOIDRAT,
//   SWTCRINDEX = SWTCRFAC, SWTCCINDEX = SWTCCFAC, SWTSAVUNIT = SWTSAVEUNIT,
//   SWTOCTABLE = SWTOCFLAG, SWTCOMPACT = SWTSYSCOMP, SWTCBCUNIT = SWTCBUNIT,
//   SWTMSTGRAV = SWTSGMOIST, SWTSATGRAV = SWTSGSAT, SWTGEOST = SWTGEOSTRS,
//   SWTEFFST = SWTEFFSTRS, SWTSTEPOFF = SWTOCSTART, SWTLAYMARK = SWTLAYFLAG,
//   SWTPCS0 = SWTPCSTRS0, SWTGEOST0 = SWTGEOSTRS0, SWTEFFST0 = SWTEFFSTRS0.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "util/array.h"
#include "util/grid_records.h"

namespace pel {

struct Swt {
  // ---- first line
  int SWTCBCUNIT = 0, SWTNOCREC = 0, SWTNSYS = 0;
  int SWTTHKOPT = 0, SWTVOIDOPT = 0, SWTPCSOPT = 0, SWTINDXOPT = 0;
  // ---- second line: print switch and code of the calculated arrays
  int SWTCTRPRT = 0, SWTCTRFMT = 0, SWTGEOPRT = 0, SWTGEOFMT = 0, SWTEFFPRT = 0, SWTEFFFMT = 0;
  int SWTPCSPRT = 0, SWTPCSFMT = 0, SWTEQVPRT = 0, SWTEQVFMT = 0;
  // ---- arrays
  std::array<int, 13> SWTPRTFMT{}, SWTSAVUNIT{};
  std::vector<std::uint8_t> SWTLAYMARK;  // (NLAY) work marks of the output
  Array<int> SWTSYSLAY;                  // (NSYS) layer of each system
  Array<int> SWTSTEPOFF;                 // (NPER) steps of the run before each period
  std::vector<std::uint8_t> SWTOCTABLE;  // 26 switches per step of the run, step after step
  Array<float> SWTSATGRAV, SWTMSTGRAV;   // (NCOL, NROW)
  Array<float> SWTPCS, SWTPCSOFF;        // (NCOL, NROW, NLAY); offsets (1,1,1) without the offset option
  Array<float> SWTTHICK, SWTCRINDEX, SWTCCINDEX, SWTCOMPACT, SWTVOID;  // (NCOL, NROW, NSYS)
  Array<float> SWTEFFST, SWTEFFSTOLD;    // (NCOL, NROW, NLAY)
  Array<float> SWTGEOST;                 // (NCOL, NROW, 0:NLAY)
  Array<float> SWTCENTER;                // (NCOL, NROW, NLAY)
  Array<float> SWTPCS0, SWTGEOST0, SWTEFFST0;  // start-of-simulation references
  std::size_t plane = 1;
  int in_unit = 0;                       // the package's input unit
  bool switch_on(int m, int step) const { return SWTOCTABLE[static_cast<std::size_t>(step - 1) * 26 + (m - 1)] != 0; }
};

inline GridModule<Swt> SWTDATA;
inline Swt& swt() { return SWTDATA.get(); }

void GWF2SWT7AR(int in, int grid);
void GWF2SWT7STPER(int KPER, int grid);
// KSTP names the step in the message of a centre effective stress that is
// not positive.
void GWF2SWT7FORM(int KPER, int KSTP, int grid);
void GWF2SWT7BUD(int KSTP, int KPER, int grid);
void GWF2SWT7OUT(int KSTP, int KPER, int grid);
void GWF2SWT7DEALLOC(int grid);
void SGWF2SWT7SAVEPTR(int grid);
void SGWF2SWT7SETPTR(int grid);

// The shared stress routines over the whole grid, from the current HNEW.
void SGWF2SWT7CENTER(Swt& s);
void SGWF2SWT7GEOSTRESS(Swt& s);
void SGWF2SWT7EFFSTRESS(Swt& s);

}  // namespace pel
