// Surface-water routing: structure discharge and operation.  Discharges are
// positive when they leave the structure's reach; x holds the group stages
// (x[g - 1] of group g, a reach's stage is its group's plus its offset).
#pragma once

#include <cstddef>
#include <span>

#include "swr/swr.h"

namespace pel {

// Discharge of structure `st` of reach `reach` at x.
double SGWF2SWR7STRFLOW(SwrState& s, const SwrStructure& st, int reach, std::span<const double> x);
// The settings of every operated structure (types 3, 8, 9, 10, 12) for the
// sub-step KSWRCUR, from their rules or series, at x.
void SWR_CALC_STRVALS(SwrState& s, std::span<const double> x);
// The structure term of group g: minus the discharge of its reaches'
// structures without a connected reach (QSTRFLOW of each reach), added to
// the group's inflow or outflow total; the stream segments the structures
// feed get this evaluation's discharge, one sum per segment.
double SGWF2SWR7GRPQSTR(SwrState& s, SwrGroup& g, std::span<const double> x);
// Flow into reach r through the structures of its connection f (its own or
// the connected reach's).
double swr_structure_connection_flow(SwrState& s, int r, std::size_t f, std::span<const double> x);
// Start of an aquifer step: from the second stress period on, the current
// settings become the settings the step starts from.
void swr_structures_start_step(SwrState& s, int kper);

}  // namespace pel
