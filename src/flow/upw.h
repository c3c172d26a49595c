// The upstream-weighting flow package (file type UPW), the flow-property
// package of the Newton formulation.  Input as the layer-property flow
// package's (layer flags, conductivities, anisotropy, storage, confining
// beds, array parameters) without wetting.  It keeps the horizontal
// conductances per unit saturated thickness in convertible layers and the
// smoothed saturated fraction of every equation of the Newton system; the
// Newton solver weights each horizontal face by the upstream cell's
// thickness and saturation.
//
// Routines in run order: GWF2UPW1AR (input, right after the Newton
// solver's); GWF2UPW1SATUPD mode 1 at the start of each period and step
// (heads back from HEADLAST, rows cleared, saturations); GWF2UPW1AD
// (SATOLD = SATNEW); each outer iteration GWF2UPW1SATUPD mode 2 and
// GWF2UPW1FORM (storage terms and their derivatives); once after the loop
// GWF2UPW1SATUPD mode 2; the budgets GWF2UPW1BUDSTOR, GWF2UPW1BUDCONST and
// GWF2UPW1BUDFACE; GWF2UPW1DEALLOC.
#pragma once

#include <string>
#include <vector>

#include "solvers/newton.h"
#include "util/array.h"
#include "util/arrayread.h"
#include "util/grid_records.h"

namespace pel {

struct UpwData {
  int UPWCBUNIT = 0;
  int DRYHEADFLAG = 0;
  int STORCOEFFLAG = 0, THICKSTRTFLAG = 0;
  std::string STORLABEL = "        SPECIFIC STORAGE";
  Array<int> LAYTYP, LAYAVG, LAYVKA, LAYWET, STRTTHKLAY;  // (NLAY)
  Array<float> CHANI;                                     // (NLAY)
  Array<int> WETIBOUND;                                   // (NCOL,NROW,NLAY)
  Array<float> HK, VKA, HANI, VKCB, PRIMSTOR, SECSTOR;
  Array<int> PARPRTCODE;                                  // (6,NLAY)
  std::vector<double> SATNEW, SATOLD;  // (NEQN)
  // Where the values of each layer's HK, VKA and storage arrays stand
  // ([K - 1]), named by a stop on a term made from them.
  std::vector<ValuePlaces> hk_places, vka_places, ss_places, sy_places;
};

inline GridModule<UpwData> UPWSAVE;
inline UpwData& upw() { return UPWSAVE.get(); }

void GWF2UPW1AR(int IN, int IGRID);
void SGWF2UPW1HCOND(int K);  // horizontal conductance terms of layer K
void SGWF2UPW1VCOND(int K);  // vertical conductance from layer K to K+1
void SGWF2UPW1SAVEPTR(int IGRID);
void SGWF2UPW1SETPTR(int IGRID);
void GWF2UPW1SATUPD(int mode, int IGRID);
void GWF2UPW1AD(int IGRID);
void GWF2UPW1FORM(int STEPITER, int KSTP, int KPER, int IGRID);
void GWF2UPW1BUDSTOR(int KSTP, int KPER, int IGRID);
void GWF2UPW1BUDCONST(int KSTP, int KPER, int IGRID);
void GWF2UPW1BUDFACE(int KSTP, int KPER, int IDIR, int IBDRET, int IC1, int IC2, int IR1, int IR2, int IL1, int IL2,
                     int IGRID);
void GWF2UPW1DEALLOC(int IGRID);
// What the Newton solver reads of this package for grid IGRID (empty when
// UPW is not active).
NewtonFlow upw_newton_flow(int IGRID);

}  // namespace pel
