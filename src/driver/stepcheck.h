// The run's own check of a solved time step: heads and budget that are not
// finite numbers (an overflow or a NaN from input values at the edge of the
// single-precision range) never pass as a result.  One pass over the heads
// and one over the budget rows per step, nothing allocated unless something
// is wrong.
#pragma once

#include <optional>
#include <span>
#include <string>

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
