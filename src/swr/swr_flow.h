// Surface-water routing: reach-to-reach flow, connection flows, the group
// term operations and the group residual at a vector x of group stages
// (x[g - 1] the stage of group g; a reach's stage is its group's stage plus
// its offset).  Flows are positive into the reach or group.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "swr/swr.h"
#include "util/stop.h"

namespace pel {

namespace swrnum {
// The machine epsilon of a double: the routing's floor for depths, areas
// and flows.
inline constexpr double kEps = 2.220446049250313e-16;
// The 0-based place of reach, group or sub-step i (1-based).
inline std::size_t z(int i) { return static_cast<std::size_t>(i - 1); }
}  // namespace swrnum

// Flow into reach i from reach j (j < 1: no reach on the far side) by
// Manning's equation on the water-surface gradient between their centres.
// gi, gj are group indices (>= 1: group-averaged properties and lengths for
// that side); li, lj the lengths used by a side without a group.  j < 1 with
// sj = -999 is a free outfall at the critical-depth discharge of i.
// x (group stages) is read only by the two-dimensional gradient of two
// whole-cell reaches; without it a cell reach off x keeps its own stage.
double SGWF2SWR7RCHFLOW(const SwrState& s, int i, int j, int gi, int gj, double si, double sj, double li,
                        double lj, std::span<const double> x = {});
// The same with the far side's cell (rj, cj) given: for j >= 1 the cell of
// reach j, for j < 1 the cell a whole-cell reach i discharges toward (its
// half distance is then measured across its own cell in that direction).
double swr_flow_toward(const SwrState& s, int i, int j, int rj, int cj, int gi, int gj, double si, double sj,
                       double li, double lj, std::span<const double> x = {});
// Two-dimensional water-surface gradient magnitude across the face of
// whole-cell reaches i and j (stages si, sj, centre distance L), the stage
// of any other cell reach taken from x: the source-cell form (the mean over
// the lower cells beside the higher reach) and the coordinate-invariant
// form (the cross gradients of both cells carried to the face).
double SGWF2SWR7GRADSRC(const SwrState& s, int i, int j, double si, double sj, double L,
                        std::span<const double> x);
double SGWF2SWR7GRADINV(const SwrState& s, int i, int j, double si, double sj, double L,
                        std::span<const double> x);
// The explicit gradient of every connection between whole-cell reaches at
// x, kept per connection (CONNWORK) for the flows of one Newton iteration.
void SGWF2SWR7QM2DGRAD(SwrState& s, std::span<const double> x);
// The centre distance SGWF2SWR7RCHFLOW divides by.
double swr_connection_distance(const SwrState& s, int i, int j, int gi, int gj, double li, double lj);
// Stops the run at a diffusive-wave connection of no length.
void swr_check_connection_lengths(const SwrState& s);
// Stops the run at `at` (an item 11 record or an item 13 line: `item`)
// when reach r, whose flows take Manning's equation (a connected
// diffusive-wave reach, or one holding a type 2 or 12 structure), has a
// roughness that is not above 0: its flows would have no bound.
void swr_check_roughness(const SwrReach& rc, int r, const InputPlace& at, std::string_view item);
// Adds to the accumulators the length-weighted means over group `group`'s
// reaches of depth above the bed, cross-section area, wetted perimeter and
// roughness at group stage `stage` (each reach at its offset from it).
void SGWF2SWR7GRPGEOM(const SwrState& s, int group, double stage, double& dacc, double& aacc, double& pacc,
                      double& nacc);
// Flow into reach r from reach h across a connection of reaches of two
// groups that no structure controls, at stages sr and sh: Manning's
// equation of the diffusive-wave side (r's own when both are), the same
// flow on both sides; 0 between two pool reaches.
double swr_reach_link_flow(const SwrState& s, int r, int h, double sr, double sh, std::span<const double> x);
// Connection flows of reach r at x: the in and out totals of the reach and
// the face records of its group; returns the net flow.
double SGWF2SWR7CONNFLOW(SwrState& s, int r, std::span<const double> x);

// Term operations of one group: each returns its term and adds it to the
// group's GQIN (positive) or GQOUT (magnitude of a negative term).
double SGWF2SWR7GRPQLAT(SwrState& s, SwrGroup& g);
double SGWF2SWR7GRPRAIN(SwrState& s, SwrGroup& g);
double SGWF2SWR7GRPEVAP(SwrState& s, SwrGroup& g, double stage);
double SGWF2SWR7GRPQCONN(SwrState& s, SwrGroup& g, std::span<const double> x);
double SGWF2SWR7GRPQCR(SwrState& s, SwrGroup& g, double lat, double rain, double evap, double aq, double conn,
                       double str);
// Evaporation of reach n at stage z (not offset); sets QEVAP and QEVAPUNMET.
double SGWF2SWR7RCHEVAP(SwrState& s, int n, double z);
// Volume of the group's reaches at group stage `stage`.
double SGWF2SWR7GRPVOL(const SwrState& s, const SwrGroup& g, double stage);
// Inflow of the group from the terms of the last evaluation.
double SGWF2SWR7GRPQIN(const SwrState& s, const SwrGroup& g);
// Residual of group g at x: net inflow including storage release, in the
// converted units; GQIN and GQOUT hold the inflow and outflow totals.
// The flows of group g at `stage` (x the group stages), positive into the
// group, with its inflow and outflow totals GQIN and GQOUT: lateral, rain,
// evaporation, aquifer, connections, structures and the specified-stage
// balance (an inactive group has only the lateral flow).
struct SwrGroupFlows {
  double lat = 0, rain = 0, evap = 0, aq = 0, conn = 0, str = 0, cr = 0;
};
SwrGroupFlows swr_group_flows(SwrState& s, SwrGroup& g, double stage, std::span<const double> x);
double SGWF2SWR7GRPRESID(SwrState& s, int g, std::span<const double> x);
// r[g - 1] = residual of group g, for every group in order.
void SGWF2SWR7RESIDVEC(SwrState& s, std::span<const double> x, std::span<double> r);

}  // namespace pel
