// Block-centred flow: the budget of a solved time step.
//
// Storage and constant-head flows each add one row to the volumetric budget
// table; the flows across the right, front and lower faces of every cell go
// only to the cell-by-cell output.  The role routines restore the grid and
// hand the package's layers to the budget routines shared by the layer flow
// packages (flow/layerflow.h).
#include "flow/bcf.h"
#include "flow/layerflow.h"

namespace pel {

LayerTerms bcf_layer_terms(const BcfData& b) { return {b.PRIMSTOR, b.SECSTOR, b.sto_slice, true}; }

void GWF2BCF7BUDSTOR(int KSTP, int KPER, int grid) {
  SGWF2BCF7SETPTR(grid);
  const BcfData& b = bcf();
  flow_budget_storage(bcf_layer_terms(b), b.BCFCBCUNIT, KSTP, KPER);
}

void GWF2BCF7BUDCONST(int KSTP, int KPER, int grid) {
  SGWF2BCF7SETPTR(grid);
  const BcfData& b = bcf();
  flow_budget_constant_head(bcf_layer_terms(b), b.BCFCBCUNIT, KSTP, KPER);
}

void GWF2BCF7BUDFACE(int KSTP, int KPER, int IDIR, int IBDRET, int IC1, int IC2, int IR1, int IR2, int IL1, int IL2,
                     int grid) {
  SGWF2BCF7SETPTR(grid);
  const BcfData& b = bcf();
  flow_budget_face(bcf_layer_terms(b), b.BCFCBCUNIT, KSTP, KPER, IDIR, IBDRET, IC1, IC2, IR1, IR2, IL1, IL2);
}

}  // namespace pel
