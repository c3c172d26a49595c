// Layer-property flow: the advance and formulate steps.
//
// Every outer iteration the convertible layers are passed one by one
// (wetting, drying, horizontal conductances), then the vertical conductances
// next to a convertible layer are rebuilt, and the storage terms (transient
// periods) and the vertical-flow correction (unless NOVFC) are added to
// DIAGCOEF and RHSTERM through the shared layer-flow kernels.
#include "basic/global.h"
#include "flow/layerflow.h"
#include "flow/lpf.h"

namespace pel {

void GWF2LPF7AD(int KPER, int grid) {
  SGWF2LPF7SETPTR(grid);
  const LpfData& p = lpf();
  ModelGlobal& g = gbl();
  if (g.SSFLAG(KPER) != 0) return;
  const CellView v = cell_view(g);
  for (int k = 1; k <= g.NLAY; ++k)
    if (p.LAYWET(k) != 0) flow_dry_cells_from_bottom(v, k, p.WETDRY.slab(p.LAYWET(k)));
}

void GWF2LPF7FORM(int STEPITER, int KSTP, int KPER, int grid) {
  SGWF2LPF7SETPTR(grid);
  const LpfData& p = lpf();
  ModelGlobal& g = gbl();

  // 1. horizontal conductances of the convertible layers
  for (int k = 1; k <= g.NLAY; ++k)
    if (p.LAYTYP(k) != 0) SGWF2LPF7HORCOND(k, STEPITER, KSTP, KPER);
  // 2. vertical conductances next to a convertible layer, after every
  // layer's wetting and drying
  for (int k = 1; k < g.NLAY; ++k)
    if (p.LAYTYP(k) != 0 || p.LAYTYP(k + 1) != 0) {
      SGWF2LPF7VERTCOND(k);
      if (STEPITER == 1) lpf_check_vertical_terms(p, k);  // once a time step
    }

  const CellView v = cell_view(g);
  const LayerTerms t = lpf_layer_terms(p);
  // 3. storage
  if (g.SSFLAG(KPER) == 0) flow_storage_terms(t, v, 1.0f / bas().DELT);
  // 4. vertical-flow correction
  if (p.NOVFCFLAG == 0) flow_vertical_correction(t, v);
}

}  // namespace pel
