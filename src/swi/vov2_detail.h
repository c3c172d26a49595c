// VOV2: what the package's own files share besides the module.
#pragma once

#include <string>

#include "swi/vov2.h"
#include "util/stop.h"

namespace pel {

// The most zeta surfaces: a surface number is written in two columns of the
// zeta-record and cell-by-cell labels, and surface NSRF + 1 must fit too.
inline constexpr int kVov2MaxSurfaces = 98;

// The most adaptive sub-steps of a time step (NADPTMX).
inline constexpr int kVov2MaxSubsteps = 10000;

// A zeta value read for a cell of top `top` and bottom `bot`: a value less
// than 0.001 above the bottom (or below it) becomes the bottom; then a value
// as read above top - 0.001 becomes the top.  Single precision, as the
// surfaces are kept.
inline float vov2_snap_zeta(float read, float top, float bot) {
  float z = read;
  if (read != bot && read < bot + 0.001f) z = bot;
  if (read > top - 0.001f) z = top;
  return z;
}

// The output units of dataset 1 (zeta file |ISWIZT| binary, cell-by-cell
// budget ISWICB > 0 binary, observations |ISWIOBS| text when positive and
// binary when negative) must be open entries of the name file of that form,
// never the listing file or an input file; stops the run otherwise.
void vov2_check_output_units(const Vov2& d, const InputPlace& where);

// The sub-step counts of the adaptive cycle: after a refused sub-step that
// asks for `factor` times as many (IADPT x factor rounded up, at least one
// more, at most NADPTMX); at the first iteration of the next step (half as
// many rounded up, at least NADPTMN).
int vov2_more_substeps(int iadpt, float factor, int nadptmx);
int vov2_fewer_substeps(int iadpt, int nadptmn);

}  // namespace pel

namespace pel {

// Each specified-head cell's net outflow through its faces into BUFF (0
// elsewhere): the head-difference flow times CHFLOWMODE (0 or 1) plus the
// density term of each face.
void SGWF2VOV2CHFLOW(int CHFLOWMODE);
// The same with the density terms of the current sub-step (`substep`) in
// place of their running sums over the step's sub-steps, which hold only
// part of them until the last sub-step.
void vov2_chflow(int CHFLOWMODE, bool substep);

// Moves the zeta surfaces of every layer over one zeta step (SWIDELT) with
// the heads of the latest head solution; with adaptive sub-steps it ends
// with the movement and slope check (SLOPEFLAG, SLOPERATIO).
void SGWF2VOV2ZETASOLVE(int KSTP, int KPER);

// After an accepted zeta solution: tips and toes, thin zones, surfaces kept
// within their cells and in order, and the start of the next sub-step.
void SGWF2VOV2TIPTOE(int KSTP, int KPER);

// The storage release of a cell over the step (RSTO) and its confined part
// (RSTOC), from the flow package's storage capacities.
struct Vov2Storage {
  double RSTO = 0, RSTOC = 0;
};
Vov2Storage SGWF2VOV2STORRATE(int J, int I, int K);

// The volumetric budget of every zone (ZBUDRATE, ZBUDCUM), printed when
// the step's budget is printed.
void vov2_zone_budget(int KSTP, int KPER);

// A budget number as a 17-character text: (1P,E17.4) for |v| at or above
// 9.99999E11 or below 0.1 (not 0), else (F17.4).
std::string SGWF2VOV2FMTCHOOSE(float v);

}  // namespace pel
