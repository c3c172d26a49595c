// The model's system for the solver kernels, and the stop of a solve that
// met a value that is not a finite number.
#include "solvers/solve_status.h"

#include <string>

#include "basic/global.h"
#include "util/stop.h"
#include "util/words.h"

namespace pel {

// The returned struct holds spans, which own no values: a kernel that updates HNEW through them
// changes the model's heads directly, and the arrays of g must outlive the system.
WritableCellSystem model_writable_cell_system(ModelGlobal& g) {
  WritableCellSystem sys;
  sys.NCOL = g.NCOL;
  sys.NROW = g.NROW;
  sys.NLAY = g.NLAY;
  sys.HNEW = g.HNEW.flat();
  sys.IBOUND = g.IBOUND.flat();
  sys.CONDROW = g.CONDROW.flat();
  sys.CONDCOL = g.CONDCOL.flat();
  sys.CONDLAY = g.CONDLAY.flat();
  sys.DIAGCOEF = g.DIAGCOEF.flat();
  sys.RHSTERM = g.RHSTERM.flat();
  return sys;
}

void stop_not_finite(Unit& out, const char* solver, const SolveStatus& st, int kper, int kstp, int outer_iteration) {
  // The last branch takes whatever the three tests leave, so a new NonFinite value would be
  // reported as the step until it gets its own test.
  const char* what = st.non_finite == NonFinite::head       ? "the head"
                     : st.non_finite == NonFinite::residual ? "the residual"
                     : st.non_finite == NonFinite::head_change ? "the head change"
                                                            : "the step of the iteration";
  std::string m = std::string(solver) + ": " + what;
  // Layers count from 1, so layer 0 means no cell was recorded and the location is left out.
  if (st.failed_cell.lay > 0)
    m += " of cell (" + cell_text(st.failed_cell.lay, st.failed_cell.row, st.failed_cell.col) + ")";
  m += " is not a finite number (" + value_text(st.failed_value) + ") in stress period " + std::to_string(kper) +
       ", time step " + std::to_string(kstp) + ", outer iteration " + std::to_string(outer_iteration);
  // SIP reports failed_iteration 1, giving ", inner iteration 1"; 0 stands for the set-up.
  m += st.failed_iteration > 0 ? ", inner iteration " + std::to_string(st.failed_iteration)
                               : ", before the first inner iteration";
  m += "; check the input values of that cell and its neighbours";
  // This call must not return, because the function is declared [[noreturn]].
  stop_with_spaced_message(out, m);
}

}  // namespace pel
