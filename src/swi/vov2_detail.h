// VOV2: what the package's own files share besides the module.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "basic/global.h"
#include "swi/vov2.h"
#include "util/stop.h"

namespace pel {

// The most zeta surfaces: a surface number is written in two columns of the
// zeta-record and cell-by-cell labels, and surface NSRF + 1 must fit too.
inline constexpr int kVov2MaxSurfaces = 98;

// The most adaptive sub-steps of a time step (NADPTMX).
inline constexpr int kVov2MaxSubsteps = 10000;

// Without adaptive sub-steps the surfaces of a step move in as many equal
// sub-steps as it takes for the water crossing a cell in one of them to
// stay within a quarter of the cell's pore volume (vov2_largest_crossing),
// and in at most kVov2MaxAutoSubsteps.  The zeta equations take a face's
// water as the zone the position codes of the sub-step's start give it: a
// cell emptied of a zone early in a longer one goes on giving that zone,
// and the water so turned from one zone into the other grows with the
// share (a closed box of two layers, 40 steps crossing its cells up to 3
// times, keeps its salt to 2e-6 at a quarter and 3e-6 at a half, loses 3e-4
// of it at a whole and makes 47 % in steps that are not split).
inline constexpr float kVov2AutoCrossing = 0.25f;
inline constexpr int kVov2MaxAutoSubsteps = 1000;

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

// Whether head h is the mark `mark` that the basic package gives no-flow
// cells (HNOFLO) or cells that went dry (DRYHEAD).
inline bool vov2_at_head(double h, float mark) { return std::fabs(h - double{mark}) < 1.0e-6; }
// Whether a cell holds zones at head h: not where the head is the head of
// cells that went dry (or the bottom lies above it).
inline bool vov2_holds_zones(float h_dry, double h, float bot) { return !vov2_at_head(h, h_dry) && !(h < bot); }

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

// The density terms of the lower, right and front face of every cell.
struct Vov2Faces {
  const std::vector<float>& lf;
  const std::vector<float>& rf;
  const std::vector<float>& ff;
};

// The density face terms that the heads of the last head solution balance,
// which every flow the zeta equations and the tip and toe step take as
// known (the specified-head cells' supply, the faces toward a cell where
// the surface has no equation, the vertical leakage) is formed with: a
// cell where a surface has no equation keeps its zone volumes, so the
// flows it exchanges with its neighbours must sum to its part of the head
// solution, and they do only with the terms that solution balanced.
// Without adaptive sub-steps these are the sums of the formulate routine
// (its terms of the one step); with them, the zeta solves run inside the
// formulate routine, before the head solution of their own terms, and the
// heads balance the sums of the call before.
Vov2Faces vov2_head_faces(const Vov2& d);

// A cell of a layer: its index and its column and row.
struct Vov2Cell {
  std::size_t c;
  int j, i;
};

// The flow below surface n across the face from cell a to cell b of layer k
// (a the low-index side, along a row or along a column), as the zeta
// equation of the one of them where the surface lies inside the cell takes
// it toward the other, whose position code for the surface is `code` (1 on
// its top, 2 on its bottom); `faces` are the density face terms of the
// flows taken as known.  0 when either cell is dry.
float vov2_flow_below(const Vov2& d, const ModelGlobal& g, const Vov2Faces& faces, int k, Vov2Cell a, Vov2Cell b,
                      bool along_row, int n, int code);

// Zone conductances and their sums, position codes, the blocking of the
// middle zones and the densities at the top and bottom of every cell, from
// the surfaces now in ZETA.
void vov2_zone_conductances(Vov2& d, const ModelGlobal& g);

// The water that crosses an active cell over the step, the larger of what
// enters and what leaves it (across its faces, with the heads of the last
// head solution and the density face terms `f`, and through its boundary),
// against the pore volume of its saturated part: the largest over the
// active cells that hold zones where some surface changes its place from
// the cell to a neighbour (on the top in one, inside or on the bottom in
// the other: there the zeta equations and the tip and toe step give a
// face's water to a zone the cell may no longer hold), with the cell
// (0-based index).  A cell that holds no water at all gives an infinite
// ratio.  Specified-head cells do not count: their boundary gives and takes
// whatever holds their heads, and books what their zones cannot hold as
// exchanged with them.
struct Vov2Crossing {
  double ratio = 0.0;
  std::size_t cell = 0;
};
Vov2Crossing vov2_largest_crossing(const Vov2& d, const ModelGlobal& g, const Vov2Faces& f);

// Each specified-head cell's net outflow through its faces into BUFF (0
// elsewhere): the head-difference flow times CHFLOWMODE (0 or 1) plus the
// density term of each face, from the sums of the formulate routine.
void SGWF2VOV2CHFLOW(int CHFLOWMODE);
// The same with the density face terms `f`.
void vov2_chflow(int CHFLOWMODE, const Vov2Faces& f);

// Before each zeta solve, with BUFF as SGWF2VOV2CHFLOW(1) left it: the zone
// of every cell's boundary water in this zeta step of weight w (1 / IADPT).
// A specified-head cell adds to ZBUDSRCH the water its boundary gives to
// (or takes from) each zone at this step's rate times w; with adaptive
// sub-steps an active cell adds w to ZBUDSRCW for the zone of its own.
void vov2_count_boundary_zones(Vov2& d, const ModelGlobal& g, float w);

// Whether the surfaces of this step move in sub-steps (adaptive ones, or
// the automatic ones of a run without ADAPTIVE): the zone of an active
// cell's boundary water is then counted by sub-step in ZBUDSRCW.
inline bool vov2_in_substeps(const Vov2& d) { return d.ADPTFLAG != 0 || d.IADPT > 1; }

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

// The zone that the boundary water of cell c takes or gives, `sgn` > 0 for
// water that leaves the aquifer there: ISOURCE (0 meaning zone 1), zone 1
// for water leaving a cell of negative ISOURCE; where that zone has no
// thickness between `surfaces`, the nearest zone above it that has (the
// zeta equations give the water to the part of the cell below each surface
// down to that zone), or where none above has, the nearest below.
int vov2_source_zone(const Vov2& d, std::size_t c, double sgn, const Planes<float>& surfaces);

// The volumetric budget of every zone (ZBUDRATE, ZBUDCUM), printed when
// the step's budget is printed.
void vov2_zone_budget(int KSTP, int KPER);

// A budget number as a 17-character text: (1P,E17.4) for |v| at or above
// 9.99999E11 or below 0.1 (not 0), else (F17.4).
std::string SGWF2VOV2FMTCHOOSE(float v);

}  // namespace pel
