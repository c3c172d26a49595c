// Layer-property flow (name-file type LPF): the flow-property package that
// describes the aquifer by hydraulic properties, layer by layer and cell by
// cell, and fills the face conductances of the flow equation.
//
// Terms of the flow equation:
//   - the conductances CONDROW, CONDCOL (by the layer's interblock mean) and
//     CONDLAY (half-cell and confining-bed resistances): confined layers once
//     at input, convertible layers every outer iteration, with wetting and
//     drying of their cells;
//   - storage, added to DIAGCOEF and RHSTERM in transient periods;
//   - the vertical-flow correction (unless NOVFC), added to RHSTERM.
//
// Input file: line 1 (budget unit, dry-cell head, parameter count, options),
// the five layer-flag lines, the wetting controls when a layer is wettable,
// the parameter definitions (HK, HANI, VK, VANI, SS, SY, VKCB), then per
// layer the property arrays, each read directly or built from parameters.
//
// Role routines, in run order:
//   GWF2LPF7AR         allocate, read, elimination, confined conductances (once)
//   GWF2LPF7AD         start-of-step head of dry wettable cells (each step)
//   GWF2LPF7FORM       convertible conductances, storage, vertical correction
//                      (each outer iteration)
//   GWF2LPF7BUDSTOR, GWF2LPF7BUDCONST, GWF2LPF7BUDFACE x 3   budgets
//   GWF2LPF7DEALLOC    release (end of run)
// Storage, vertical correction and budgets are the shared layer-flow kernels
// (flow/layerflow.h).
//
// Data owned: LpfData below (one per grid, saved and restored through
// LPFDATA; other packages reach it through SGWF2LPF7SETPTR and lpf()).
// Shared data written: DRYHEAD, LAYTHKVAR, LAYSTOVAR, IBOUND and HNEW
// (eliminated, dried and wetted cells), HEADSTEP (dry wettable cells),
// CONDROW, CONDCOL, CONDLAY, DIAGCOEF, RHSTERM, BUFF, and the budget table.
#pragma once

#include <string>
#include <vector>

#include "basic/global.h"
#include "flow/layerflow.h"
#include "util/array.h"
#include "util/arrayread.h"
#include "util/grid_records.h"

namespace pel {

struct LpfData {
  // ---- scalars
  int LPFCBCUNIT = 0;    // > 0 budget records on this unit; < 0 list constant-head flows; 0 neither
  int WETFLAG = 0;       // some layer is wettable
  int WETINTERVAL = 1;   // wetting is tried in outer iterations that are multiples of this
  int IHDWET = 0;        // head of a wetted cell: 0 from the neighbour's head, else from the threshold
  int STORCOEFFLAG = 0;  // STORAGECOEFFICIENT: the storage arrays hold storage coefficients
  int CONSTCVFLAG = 0;   // CONSTANTCV
  int THKSTRTFLAG = 0;   // THICKSTRT
  int NOCVCORRFLAG = 0;  // NOCVCORRECTION (also set by NOVFC)
  int NOVFCFLAG = 0;     // NOVFC
  float WETFACTOR = 1.0f;

  // ---- per-layer arrays (NLAY)
  Array<int> LAYTYP;      // 0 confined, else the layer's slice of SECSTOR
  Array<int> LAYAVG;      // 0 harmonic, 1 logarithmic, 2 log-arithmetic
  Array<float> CHANI;     // > 0 anisotropy of the layer, else -(slice of HANI)
  Array<int> LAYVKA;      // 0 VKA is vertical conductivity, else the horizontal-to-vertical ratio
  Array<int> LAYWET;      // 0 not wettable, else the layer's slice of WETDRY
  Array<int> LAYTHKSTRT;  // 1: confined by THICKSTRT, the thickness runs from STRT
  Array<int> LAYPRTCODE;  // (6,NLAY) print codes of the arrays defined by parameters

  // ---- cell arrays (NCOL,NROW,...)
  Array<float> VKA, VKCB, PRIMSTOR, SECSTOR, HANI, WETDRY, HK;

  // Cell conversions of one layer pass, five to a listing line.
  CellConversions conversions{4, true};
  // The file the layer arrays were read from, and where the values of each
  // layer's HK, VKA and storage arrays stand ([K - 1]), named by a stop on
  // a term made from them.
  std::string input_file;
  std::vector<ValuePlaces> hk_places, vka_places, ss_places, sy_places;
};

// Current handle and per-grid records of the package data.
inline GridModule<LpfData> LPFDATA;
inline LpfData& lpf() { return LPFDATA.get(); }

// ---- input, records, release ------------------------------------------------
// `in` is the package's PKGUNIT entry.
void GWF2LPF7AR(int in, int grid);
void SGWF2LPF7SAVEPTR(int grid);
void SGWF2LPF7SETPTR(int grid);
void GWF2LPF7DEALLOC(int grid);

// Storage coefficient (or specific storage, thickness != 0) of layer K into a
// capacity: times the cell area (and the full layer thickness).
void SGWF2LPF7STORCAP(std::span<float> slice, int K, int thickness);
// Elimination of cells without any conductivity, then the conductances of
// the confined layers.
void SGWF2LPF7ELIM();
// Layer K: wetting (when due), saturated thickness and drying, then the
// horizontal conductances by the layer's interblock mean.
void SGWF2LPF7HORCOND(int K, int STEPITER, int KSTP, int KPER);
// CONDLAY(:,:,K), between layers K and K+1.
void SGWF2LPF7VERTCOND(int K);
// The vertical conductances of layer K looked over once made: one that is
// not a finite number between two cells in use stops the run naming the
// vertical conductivities of the two cells.
void lpf_check_vertical_terms(const LpfData& p, int K);

// ---- each step and each outer iteration --------------------------------------
void GWF2LPF7AD(int KPER, int grid);
void GWF2LPF7FORM(int STEPITER, int KSTP, int KPER, int grid);

// The layers as the shared formulate and budget kernels see them.
LayerTerms lpf_layer_terms(const LpfData& p);

// ---- budgets -------------------------------------------------------------------
void GWF2LPF7BUDSTOR(int KSTP, int KPER, int grid);
void GWF2LPF7BUDCONST(int KSTP, int KPER, int grid);
void GWF2LPF7BUDFACE(int KSTP, int KPER, int IDIR, int IBDRET, int IC1, int IC2, int IR1, int IR2, int IL1, int IL2,
                     int grid);

// ---- kernels of one layer (the cell arrays of the view) ----------------------
enum class LpfMean { Harmonic = 0, Logarithmic = 1, LogArithmetic = 2 };
// CONDROW and CONDCOL of layer K from the saturated thicknesses in
// CONDCOL(:,:,K), overwritten in place.  `hani` is the layer's anisotropy
// slice when chani <= 0.  With `hkcol` the conductivities along columns are
// those values (HUF2's units) instead of hk times the anisotropy.
void lpf_interblock(const CellView& v, std::span<const float> delr, std::span<const float> delc, int K,
                    LpfMean mean, std::span<const float> hk, float chani, std::span<const float> hani,
                    std::span<const float> hkcol = {});

}  // namespace pel
