// Horizontal-flow barriers (name-file type HFB6): barriers on the faces
// between horizontally adjacent cells of one layer, each lowering the face
// conductance to the series value of the conductance and the barrier's own
// (hydraulic characteristic times the mean saturated thickness times the
// face width).
//
// Input file: header (parameter count, most barriers of parameters, barriers
// not defined by parameters, NOPRINT), the HFB parameter definitions with
// their barrier lists, the barriers not defined by parameters, then the
// parameters to activate.  All input is read once; the set of barriers is
// the same for the whole run.
//
// Role routines, in run order:
//   GWF2HFB7AR        read, and apply the barriers of confined layers (once,
//                     after the flow-property package's allocate-and-read)
//   GWF2HFB7UPWCOND   convertible layers under the Newton formulation (once)
//   GWF2HFB7FORM      convertible layers, every outer iteration right after
//                     the flow-property package's formulate
//   GWF2HFB7DEALLOC   release
//
// Data owned: HfbData (one per grid, saved and restored through HFBDATA).
// Shared data written: CONDROW and CONDCOL of barrier faces.
#pragma once

#include <string>

#include "util/array.h"
#include "util/grid_records.h"

namespace pel {

struct HfbData {
  int HFBNPAR = 0;    // HFB parameters defined
  int HFBNNP = 0;     // barriers not defined by parameters
  int HFBPRINT = 1;   // 0: NOPRINT
  int HFBPARROW = 1;  // first row of the parameter definitions: HFBNNP + HFBMXPB + 1
  int HFBMXROW = 0;   // rows of HFBLIST: HFBNNP + 2 HFBMXPB
  int HFBNACT = 0;    // active barriers: rows 1 .. HFBNACT
  // (7, HFBMXROW): layer, row 1, column 1, row 2, column 2, hydraulic
  // characteristic, face conductance before the barrier was last applied.
  Array<float> HFBLIST;
  std::string input_file;  // the HFB6 file, named by a stop on a barrier's conductance
};

inline GridModule<HfbData> HFBDATA;
inline HfbData& hfb() { return HFBDATA.get(); }

// `in` is the package's PKGUNIT entry.
void GWF2HFB7AR(int in, int grid);
void GWF2HFB7UPWCOND(int grid);
void GWF2HFB7FORM(int grid);
void GWF2HFB7DEALLOC(int grid);
void SGWF2HFB7SAVEPTR(int grid);
void SGWF2HFB7SETPTR(int grid);

// The series conductance of face conductance c and a barrier of conductance
// t per unit width on a face of width w: w c t / (c + w t); c = 0 stays 0.
float hfb_series(float c, float w, float t);

}  // namespace pel
