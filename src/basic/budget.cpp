// Rows of the volumetric budget table.
#include "basic/budget.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "basic/global.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

void append_budget_row(std::string_view name, float rate_in, float rate_out) {
  const float delt = bas().DELT;
  append_budget_row(name, rate_in, rate_out, rate_in * delt, rate_out * delt);
}

void append_budget_row(std::string_view name, float rate_in, float rate_out, float volume_in, float volume_out) {
  BasicData& b = bas();
  const int m = b.NBUDTERM;
  if (m < 1 || m > kMaxBudgetTerms) {
    stop_with_spaced_message(grid_listing(), "THE VOLUMETRIC BUDGET TABLE IS FULL: NO ROOM FOR THE TERM \"" +
                                                 std::string(rtrim(name)) + "\" (AT MOST " +
                                                 std::to_string(kMaxBudgetTerms) + " TERMS)");
  }
  // The rates are the packages' sums of magnitudes as they formed them; a
  // package whose input allows a term of the other sign (a negative drain
  // conductance) or whose sum rounds just below zero stores it as it is.
  b.BUDVALUE(3, m) = rate_in;
  b.BUDVALUE(4, m) = rate_out;
  b.BUDVALUE(1, m) += volume_in;
  b.BUDVALUE(2, m) += volume_out;
  assign_fixed_width(b.BUDNAME(m), name, 16);
  ++b.NBUDTERM;
}

float budget_percent(float total_in, float total_out) {
  const float diff = total_in - total_out;
  const float avg = (total_in + total_out) / 2.0f;
  if (avg == 0.0f) return 0.0f;
  const float p = 100.0f * diff / avg;
  if (std::isfinite(p) || !std::isfinite(diff) || !std::isfinite(avg)) return p;
  // 100 x difference past the single range (totals near its end): the
  // ratio in double precision, kept within the range.
  constexpr double kMax = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(100.0 * double(diff) / double(avg), -kMax, kMax));
}

void stop_step_result(int KPER, int KSTP, const char* why, const std::string& what) {
  stop_with_text(units().listing(),
                 fstr("1X,/,1X,A,I5,A,I4,A,/,1X,A,/,1X,A", "THE SOLUTION OF TIME STEP", KSTP, " OF STRESS PERIOD", KPER,
                      why, what,
                      "A VALUE OF THE INPUT IS TOO LARGE OR TOO SMALL FOR THE MODEL; THE RUN STOPS HERE AND THE "
                      "REMAINING TIME STEPS AND STRESS PERIODS WERE NOT RUN"),
                 kExitInputError);
}

}  // namespace pel
