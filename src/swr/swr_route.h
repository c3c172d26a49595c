// Surface-water routing: the small services of the routing driver and of
// the output that replays its sub-steps (reach stages from group stages,
// the sub-step length of a series, the aquifer heads below the reaches, the
// rainfall limit, the time-weighted exchange derivative, the mean stage of
// a reach over an interval).
#pragma once

#include <array>
#include <span>

#include "swr/swr.h"

namespace pel {

// rstage(r) = offset of r + gstage(group of r) for every reach of every
// group; a reach outside the groups gets 0.
void SGWF2SWR7RCHSTAGES(const SwrState& s, std::span<const double> gstage, std::span<double> rstage);
// The sub-step length that the routing-time-step series gives for the
// sub-step starting at t (window [t, t + RTMIN]): the entry in force, the
// time-weighted mean, or the value interpolated at t, by the series' rule,
// evaluated for every window; past the series' last entry its last length
// holds.  0 without such a series.
float SGWF2SWR7TABVALUE(SwrState& s, float t);
// The head of every exchange record of every reach: HNEW of the reach's
// cell in that layer.
void SGWF2SWR7RCHHEADS(SwrState& s);
// The largest rainfall rate of any reach (0 at least) over DMAXRAI; 0 when
// DMAXRAI is not positive.
double SGWF2SWR7MAXRAIN(const SwrState& s);
// Adds to acc the exchange derivative of one reach layer in sub-step k,
// weighted by the sub-step's share of DELT and divided by the head
// perturbation: hist holds the exchange value of the perturbed pass and of
// the final pass, then the conductance of the perturbed pass and of the
// final pass; h is the aquifer head.
void SGWF2SWR7QAQDERIV(const SwrState& s, int k, const std::array<double, 4>& hist, double h, double& acc);
// Time-weighted mean stage of reach `reach` over [t0, t1] from the stages
// of the current aquifer step's sub-steps (a sub-step ending after t1 does
// not count).  No sub-step ending inside the interval (an interval inside
// one sub-step): the reach's stage at t1, without a division.
double SGWF2SWR7STGAVG(const SwrState& s, int reach, double t0, double t1);
// Whether the single-precision time `when` lies past `end` by more than
// their rounding (a time as the sums of step lengths and print increments
// make it): the routing's output times and step ends, and the count of the
// output times of a step, tell the same times apart.
bool swr_time_past(float when, float end, float rtmin);
// Stage of reach `reach` at time t of the current aquifer step: linear
// between the stored stages at the sub-steps' ends (the start-of-step
// stage before the first, the last one after the last).
double swr_stage_at(const SwrState& s, int reach, double t);

}  // namespace pel
