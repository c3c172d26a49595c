// Heads and budget of a solved step that are not finite stop the run.
//
// A solver compares head changes with its criterion; a NaN compares false
// with everything, so a step whose heads became NaN could pass as converged
// and the run end "normally" with NaN in every output.  This check is the
// net under every solver and package: it runs after the outer iterations
// (before any output of the step is written) and after the budget routines
// (before the budget table is printed).
#include "driver/stepcheck.h"

#include <cmath>
#include <limits>

#include "basic/budget.h"

#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

namespace {

// The first cell whose head h fails !(|h| <= limit): NaN, an infinity, or a
// finite value beyond the limit.
std::optional<CellPlace> first_head_beyond(std::span<const double> hnew, const Shape& shape, double limit) {
  for (std::size_t n = 0; n < hnew.size(); ++n) {
    if (std::abs(hnew[n]) <= limit) continue;
    // storage order is column fastest, then row, then layer
    const std::size_t plane = static_cast<std::size_t>(shape.ncol) * static_cast<std::size_t>(shape.nrow);
    CellPlace c;
    c.layer = static_cast<int>(n / plane) + 1;
    c.row = static_cast<int>((n % plane) / static_cast<std::size_t>(shape.ncol)) + 1;
    c.column = static_cast<int>(n % static_cast<std::size_t>(shape.ncol)) + 1;
    return c;
  }
  return std::nullopt;
}

}  // namespace

std::optional<CellPlace> first_non_finite_head(std::span<const double> hnew, const Shape& shape) {
  return first_head_beyond(hnew, shape, std::numeric_limits<double>::max());
}

std::optional<CellPlace> first_head_beyond_single(std::span<const double> hnew, const Shape& shape) {
  return first_head_beyond(hnew, shape, static_cast<double>(std::numeric_limits<float>::max()));
}

std::string non_finite_budget_value(const BasicData& b) {
  static constexpr const char* kColumn[5] = {"", "CUMULATIVE VOLUME IN", "CUMULATIVE VOLUME OUT", "RATE IN",
                                             "RATE OUT"};
  const int m = std::min(b.NBUDTERM - 1, kMaxBudgetTerms);
  float total[5] = {0, 0, 0, 0, 0};  // summed as the budget table sums them
  for (int l = 1; l <= m; ++l) {
    for (int c = 1; c <= 4; ++c) {
      const float v = b.BUDVALUE(c, l);
      if (!std::isfinite(v))
        return std::string(kColumn[c]) + " OF \"" + std::string(trim(b.BUDNAME(l))) + "\" IS " + value_text(v);
      total[c] += v;
    }
  }
  for (int c = 1; c <= 4; ++c)
    if (!std::isfinite(total[c])) return "TOTAL " + std::string(kColumn[c]) + " IS " + value_text(total[c]);
  return {};
}

namespace {

[[noreturn]] void stop_solution(int KPER, int KSTP, const char* why, const std::string& what) {
  stop_step_result(KPER, KSTP, why, what);
}

[[noreturn]] void stop_not_finite(int KPER, int KSTP, const std::string& what) {
  stop_solution(KPER, KSTP, " IS NOT A FINITE NUMBER:", what);
}

}  // namespace

void check_step_heads(int KPER, int KSTP) {
  const ModelGlobal& g = gbl();
  const std::span<const double> hnew = g.HNEW.flat();
  const std::optional<CellPlace> c = first_head_beyond_single(hnew, g.shape());
  if (!c) return;
  const double h = hnew[g.shape().at(c->column, c->row, c->layer)];
  const std::string what = "HEAD " + value_text(h) + " AT LAYER " + std::to_string(c->layer) + ", ROW " +
                           std::to_string(c->row) + ", COLUMN " + std::to_string(c->column);
  if (!std::isfinite(h)) stop_not_finite(KPER, KSTP, what);
  // Finite in double precision but not in the single precision of the
  // heads kept for the next step and of the head records: the solution
  // has run away (a model with no head held anywhere, say).
  stop_solution(KPER, KSTP, " IS BEYOND THE SINGLE-PRECISION RANGE:", what);
}

void check_step_budget(int KPER, int KSTP) {
  const std::string what = non_finite_budget_value(bas());
  if (!what.empty()) stop_not_finite(KPER, KSTP, "BUDGET " + what);
}

}  // namespace pel
