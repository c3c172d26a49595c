// Layer-property flow: the budget of a solved time step.
//
// Storage and constant-head flows each add one row to the volumetric budget
// table; the face flows go only to the cell-by-cell output.  The role
// routines restore the grid and hand the package's layers to the budget
// routines shared by the layer flow packages (flow/layerflow.h).
#include "flow/layerflow.h"
#include "flow/lpf.h"

namespace pel {

void GWF2LPF7BUDSTOR(int KSTP, int KPER, int grid) {
  SGWF2LPF7SETPTR(grid);
  const LpfData& p = lpf();
  flow_budget_storage(lpf_layer_terms(p), p.LPFCBCUNIT, KSTP, KPER);
}

void GWF2LPF7BUDCONST(int KSTP, int KPER, int grid) {
  SGWF2LPF7SETPTR(grid);
  const LpfData& p = lpf();
  flow_budget_constant_head(lpf_layer_terms(p), p.LPFCBCUNIT, KSTP, KPER);
}

void GWF2LPF7BUDFACE(int KSTP, int KPER, int IDIR, int IBDRET, int IC1, int IC2, int IR1, int IR2, int IL1, int IL2,
                     int grid) {
  SGWF2LPF7SETPTR(grid);
  const LpfData& p = lpf();
  flow_budget_face(lpf_layer_terms(p), p.LPFCBCUNIT, KSTP, KPER, IDIR, IBDRET, IC1, IC2, IR1, IR2, IL1, IL2);
}

}  // namespace pel
