// Pieces of the routing pass that formulate and budget of streamflow
// routing share (not for other packages): the head of a segment, the cell a
// reach exchanges with, and a reach's depth-flow relation.
#pragma once

#include "basic/global.h"
#include "streams/sfr.h"

namespace pel {
namespace sfrroute {

// At the first reach l of a segment: the segment above is finished, its
// outflow is kept (and handed to the lake package when LAK is named).
void finish_segment(Sfr& s, int l, int lak);
// The diversions from segment `src`, served in segment-number order, each
// from what the earlier ones left.
void serve_diversions(Sfr& s, int src);
// Specified inflow of segment `seg` plus the outflows of its tributaries.
double tributary_inflow(const Sfr& s, int seg);

using Method = SfrMethod;
// The inflow of reach l, the first of its segment: the specified inflow of a
// headwater segment, else `start`; the segment above finished; a lake-fed
// segment's outflow from `lake_q()` (LAK named); the diversions from the
// segment above served; a diversion's share or the tributaries' sum.  The
// budget's rules differ from formulate's: a tributary sum below 0 (not below
// -1.0E-30) becomes 0, and a diversion in segment 1 takes nothing.
template <class LakeQ>
double head_inflow(Sfr& s, int l, const Method& m, int lak, double start, bool budget, LakeQ&& lake_q);

// The cell of reach l: the first layer at or below the reach's own with
// IBOUND non-zero (the reach's layer when there is none), its head, and
// whether a lake above it cuts the streambed off.
struct ReachCell {
  int k = 0, i = 0, j = 0;
  int ibound = 0;
  double h = 0.0;
  bool under_lake = false;
};
// Whether a lake in the layer above cell c stands above the layer's bottom.
bool lake_over_cell(const ModelGlobal& g, const ReachCell& c);
[[gnu::always_inline]] inline ReachCell reach_cell(const Sfr& s, const ModelGlobal& g, int l, int lak) {
  ReachCell c;
  c.i = s.SFRREACHIDX(2, l);
  c.j = s.SFRREACHIDX(3, l);
  c.k = s.SFRREACHIDX(1, l);
  for (int k = c.k; k <= g.NLAY; ++k)
    if (g.IBOUND(c.j, c.i, k) != 0) {
      c.k = k;
      break;
    }
  c.ibound = g.IBOUND(c.j, c.i, c.k);
  c.h = g.HNEW(c.j, c.i, c.k);
  if (lak > 0 && c.k > 1) c.under_lake = lake_over_cell(g, c);
  return c;
}
// Start loading the cell values of reach l (in its own layer) that a pass
// reads, a few reaches before it gets there: head and IBOUND, and with
// `equation` (formulate) the RHSTERM and DIAGCOEF it adds to.  Always in
// line: a separate routine whose only effect is a prefetch counts as one
// without effects, and the compiler drops the calls to it.
template <bool Equation>
[[gnu::always_inline]] inline void prefetch_reach_cell(const Sfr& s, const ModelGlobal& g, int l) {
  const std::size_t n = g.shape().at(s.SFRREACHIDX(3, l), s.SFRREACHIDX(2, l), s.SFRREACHIDX(1, l));
  if (n >= g.HNEW.flat().size()) return;
  __builtin_prefetch(g.HNEW.data() + n);
  __builtin_prefetch(g.IBOUND.data() + n);
  if constexpr (Equation) {
    __builtin_prefetch(g.RHSTERM.data() + n, 1);
    __builtin_prefetch(g.DIAGCOEF.data() + n, 1);
  }
}
// How far ahead the passes fetch.
constexpr int kFetchAhead = 8;

// A reach's method and its coefficients from the segment and reach values.
Method method_of(const Sfr& s, int l);
// The methods of every reach for step kstp of period kper: taken afresh at
// the first outer iteration (kiter 1) or when the step differs from the
// one they were taken for, else kept.
const std::vector<Method>& step_methods(Sfr& s, int kiter, int kper, int kstp);
// The kept methods when they were taken for this step, else null.
const std::vector<Method>* kept_methods(const Sfr& s, int kper, int kstp);
// Depth, width and wetted perimeter for flow q (all 0 for q <= 0).
SfrSection depth_of(const Method& m, double q);
// Flow, width and wetted perimeter at depth d (all 0 for d <= 0); ICALC 1
// carries the smoothing factor of the depth.
SfrSection flow_of(const Method& m, double d);

// One routing step of a reach under transient routing.
struct ChanStep {
  double qi0 = 0.0, qo0 = 0.0;  // inflow and outflow at the start of the step
  double qi1 = 0.0;             // inflow at the end of the step
  float dt = 0.0f, dx = 0.0f;   // step length and reach length
  float qlat = 0.0f;            // lateral inflow per unit length
  double leak = 0.0;            // streambed leakage out of the reach, as a flow
  double width = 0.0;           // ICALC 1: the reach's width (other methods ignore it)
  int network_reach = 0;        // reach number in the network, for the failure line
  double carry = 0.0;           // water (volume) the reach's storage carries from its last step
  bool run_start = false;       // the first step of the run (no flows before it)
};
struct ChanResult {
  double qout = 0.0;    // outflow at the end of the step
  double leak = 0.0;    // the leakage, limited to the inflow plus the lateral inflow
  double width = 0.0;   // width and depth at the last difference evaluation
  double depth = 0.0;
  double carry = 0.0;   // water (volume) the reach's storage carries into its next step
  float balance = 0.0f; // inflow - outflow - change in channel storage - leakage
  double last_correction = 0.0;
  int secant_iter = 0;  // ICALC 2: passes of the last secant depth solution
  bool converged = true;
};
// The reach's outflow at the end of the step from its kinematic-wave mass
// balance (time weight SFRROUTWGT, tolerance SFRFLOWTOL); m.F is the Manning
// factor of ICALC 1.  The outflow stays between the old outflow and the
// supply; what the balance owes at it is carried in the reach's storage.  Writes one line to the listing file when 199
// corrections do not meet the tolerance, and goes on with the last estimate.
ChanResult ROUTE_CHAN(const Sfr& s, const Method& m, const ChanStep& st);

template <class LakeQ>
double head_inflow(Sfr& s, int l, const Method& m, int lak, double start, bool budget, LakeQ&& lake_q) {
  const int seg = m.seg;
  double q = s.SFRSEGCODE(3, seg) == 5 ? static_cast<double>(s.SFRSEGVAL(2, seg)) : start;
  if (seg > 1) finish_segment(s, l, lak);
  if (lak > 0 && s.SFRSEGLINK(1, seg) < 0) q = lake_q(q);
  if (seg > 1 && s.NSS > 1) serve_diversions(s, seg - 1);
  if ((seg > 1 || !budget) && s.SFRSEGCODE(3, seg) == 6 && s.SFRSEGLINK(1, seg) > 0) q = s.SEGDIVQ(seg);
  if (s.SFRSEGCODE(3, seg) == 7) {
    q = tributary_inflow(s, seg);
    if (q < (budget ? 0.0 : -1.0e-30)) q = 0.0;
  }
  return q;
}

}  // namespace sfrroute
}  // namespace pel
