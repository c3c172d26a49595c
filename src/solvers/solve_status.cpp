// The stop of a solve that met a value that is not a finite number.
#include "solvers/solve_status.h"

#include <string>

#include "util/stop.h"
#include "util/words.h"

namespace pel {

void stop_not_finite(Unit& out, const char* solver, const SolveStatus& st, int kper, int kstp, int outer_iteration) {
  const char* what = st.non_finite == NonFinite::head       ? "the head"
                     : st.non_finite == NonFinite::residual ? "the residual"
                     : st.non_finite == NonFinite::head_change ? "the head change"
                                                            : "the step of the iteration";
  std::string m = std::string(solver) + ": " + what;
  if (st.failed_cell.lay > 0)
    m += " of cell (layer " + std::to_string(st.failed_cell.lay) + ", row " + std::to_string(st.failed_cell.row) +
         ", column " + std::to_string(st.failed_cell.col) + ")";
  m += " is not a finite number (" + value_text(st.failed_value) + ") in stress period " + std::to_string(kper) +
       ", time step " + std::to_string(kstp) + ", outer iteration " + std::to_string(outer_iteration);
  m += st.failed_iteration > 0 ? ", inner iteration " + std::to_string(st.failed_iteration)
                               : ", before the first inner iteration";
  m += "; check the input values of that cell and its neighbours";
  stop_with_spaced_message(out, m);
}

}  // namespace pel
