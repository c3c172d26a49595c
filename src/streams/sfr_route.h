// Pieces of the routing pass that formulate and budget of streamflow
// routing share (not for other packages): the head of a segment, the cell a
// reach exchanges with, and a reach's depth-flow relation.
#pragma once

#include "streams/sfr.h"

namespace pel {

struct ModelGlobal;

namespace sfrroute {

// At the first reach l of a segment: the segment above is finished, its
// outflow is kept (and handed to the lake package when LAK is named).
void finish_segment(Sfr& s, int l, int lak);
// The diversions from segment `src`, served in segment-number order, each
// from what the earlier ones left.
void serve_diversions(Sfr& s, int src);
// Specified inflow of segment `seg` plus the outflows of its tributaries.
double tributary_inflow(const Sfr& s, int seg);

// The cell of reach l: the first layer at or below the reach's own with
// IBOUND non-zero (the reach's layer when there is none), its head, and
// whether a lake above it cuts the streambed off.
struct ReachCell {
  int k = 0, i = 0, j = 0;
  int ibound = 0;
  double h = 0.0;
  bool under_lake = false;
};
ReachCell reach_cell(const Sfr& s, const ModelGlobal& g, int l, int lak);

// A reach's method and its coefficients, taken once per reach.
struct Method {
  int icalc = 0, seg = 0, reach = 0, npts = 0;
  float slope = 0, n = 0, nb = 0, w = 0;
  double F = 0.0;  // ICALC 1: SFRMANNCONST * w * sqrt(S) / n, in single precision
  double cd = 0, fd = 0, aw = 0, bw = 0;
  double zmin = 0.0;  // ICALC 2: lowest point of the section
};
Method method_of(const Sfr& s, int l);
// Depth, width and wetted perimeter for flow q (all 0 for q <= 0).
SfrSection depth_of(const Method& m, double q);
// Flow, width and wetted perimeter at depth d (all 0 for d <= 0); ICALC 1
// carries the smoothing factor of the depth.
SfrSection flow_of(const Method& m, double d);

}  // namespace sfrroute
}  // namespace pel
