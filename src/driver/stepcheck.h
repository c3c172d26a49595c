// The run's own check of a solved time step: heads and budget that are not
// finite numbers (an overflow or a NaN from input values at the edge of the
// single-precision range) never pass as a result.  One pass over the heads
// and one over the budget rows per step, nothing allocated unless something
// is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "basic/global.h"
#include "util/array.h"

namespace pel {

// A cell, 1-based.
struct CellPlace {
  int layer = 0, row = 0, column = 0;
};

// The first cell (layers, rows, columns in storage order) whose head is not
// finite, if any.
std::optional<CellPlace> first_non_finite_head(std::span<const double> hnew, const Shape& shape);
// The first cell whose head is not finite or lies beyond the
// single-precision range (more than about 3.4e38 in magnitude), if any.
std::optional<CellPlace> first_head_beyond_single(std::span<const double> hnew, const Shape& shape);

// The first budget value of rows 1..NBUDTERM-1, or of their column totals,
// that is not finite: the text naming it ("RATE IN OF \"WELLS\" IS nan"),
// empty when all are finite.
std::string non_finite_budget_value(const BasicData& b);

// A group of active cells (IBOUND > 0, joined by faces of positive
// conductance) whose equations fix its heads only up to a constant: no cell
// of it has a diagonal term (storage or a head-dependent boundary) and none
// touches a specified-head cell.  Any constant added to its heads solves
// them as well, so heads the solver moved there are a level of its own
// choosing, not the model's (a steady state with no head held anywhere, the
// pumping of a well running the heads away).  A group that kept the heads
// it started the step with (in the single precision they are kept in) is
// left alone: nothing was solved there.
struct UndeterminedGroup {
  CellPlace first;        // its first cell in storage order whose head moved
  std::size_t cells = 0;  // active cells in the group
};
// Work storage of the search, the caller's, sized at the first call and
// reused after it.
struct GroupWork {
  std::vector<std::uint32_t> queue;
  std::vector<unsigned char> mark;
};
// The search over the step's matrix as the conventional solvers take it
// (IBOUND, the conductances to the next column, row and layer, DIAGCOEF)
// and the heads now and at the start of the step (HNEW, HEADSTEP).
std::optional<UndeterminedGroup> first_undetermined_group(const CellView& m, GroupWork& work);

// After a step the solver took as converged: false, with the group named in
// the listing and on the screen (and kept for standard error), when a group
// of cells has heads that the equations do not determine and that moved
// during the step.  The caller counts the step as not converged and stops
// the run after the step's output whatever its budget discrepancy: with
// every flow switched off at runaway heads the budget balances at any
// level, so the discrepancy that lets other failed steps go on says
// nothing here.
[[nodiscard]] bool step_heads_determined(int KPER, int KSTP);

// Stop the run (kExitInputError, as the solvers' own check of finiteness:
// the cause is an input value beyond what the model can represent) when the
// heads of the step just solved are not all finite: the listing and the
// screen name the period, the step and the first such cell.  A head that
// is finite but beyond the single-precision range (it could be neither
// kept for the next step nor saved) stops the run the same way.
void check_step_heads(int KPER, int KSTP);
// Likewise for the step's volumetric budget, after the budget routines ran.
void check_step_budget(int KPER, int KSTP);

}  // namespace pel
