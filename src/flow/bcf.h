// Block-centred flow (name-file type BCF6): the flow-property package that
// describes the aquifer layer by layer and fills the face conductances of
// the flow equation.
//
// Terms of the flow equation:
//   - the conductances CONDROW, CONDCOL and CONDLAY between neighbouring cells
//     (constant layers once at input, convertible layers every outer
//     iteration, with wetting and drying of their cells);
//   - storage, added to DIAGCOEF and RHSTERM in transient periods;
//   - the vertical-flow correction, added to RHSTERM, which limits the head of
//     a convertible cell to its top in the flow through the face above it.
//
// Input file: line 1 (budget unit, dry-cell head, wetting controls), the
// combined layer codes (type 0-3 plus 10 x interblock mean 0-3), the
// anisotropy of every layer, then per layer the storage, transmissivity or
// conductivity, vertical leakance, secondary storage and wetting arrays its
// type needs.
//
// Role routines, in run order:
//   GWF2BCF7AR         allocate, read, node set-up (once)
//   GWF2BCF7AD         start-of-step head of dry wettable cells (each step)
//   GWF2BCF7FORM       wet/dry, convertible conductances, storage, vertical
//                      correction (each outer iteration)
//   GWF2BCF7BUDSTOR, GWF2BCF7BUDCONST, GWF2BCF7BUDFACE x 3   budgets
//   GWF2BCF7DEALLOC    release (end of run)
// Each role routine restores the grid's record and calls kernels (below)
// that take the package state and the view of the cell arrays (CellView);
// storage, vertical correction and budgets are the shared layer-flow
// kernels (flow/layerflow.h).
//
// Data owned: BcfData below (one per grid, saved and restored through
// BCFDATA).  Shared data written: DRYHEAD, LAYTHKVAR, LAYSTOVAR, IBOUND and
// HNEW (eliminated, dried and wetted cells), HEADSTEP (dry wettable cells),
// CONDROW, CONDCOL, CONDLAY, DIAGCOEF, RHSTERM, BUFF, and the budget table.
#pragma once

#include <array>
#include <vector>

#include "basic/global.h"
#include "util/array.h"
#include "util/arrayread.h"
#include "util/grid_records.h"
#include "flow/layerflow.h"
#include "flow/termcheck.h"

namespace pel {

struct BcfData {
  // ---- scalars
  int BCFCBCUNIT = 0;   // > 0 budget records on this unit; < 0 list constant-head flows; 0 neither
  int WETFLAG = 0;      // wetting of dry cells is active
  int WETINTERVAL = 0;  // wetting is tried in outer iterations that are multiples of this
  int IHDWET = 0;       // head of a wetted cell: 0 from the neighbour's head, else from the threshold
  float WETFACTOR = 0;

  // ---- arrays
  Array<int> LAYCON;     // (NLAY) layer type 0..3
  Array<int> LAYAVG;     // (NLAY) interblock mean 0, 10, 20, 30
  Array<float> HK;       // (NCOL,NROW,NTHKLAY) conductivity along rows of type-1/3 layers
  Array<float> PRIMSTOR; // (NCOL,NROW,NLAY) primary storage capacity (transient runs)
  Array<float> SECSTOR;  // (NCOL,NROW,NSTOLAY) secondary storage capacity of type-2/3 layers
  Array<float> WETDRY;   // (NCOL,NROW,NTHKLAY) wetting threshold, sign: who may wet the cell
  Array<float> VCONDWET; // (NCOL,NROW,NLAY-1) vertical conductances before inactive cells were cut off
  Array<float> CHANI;    // (NLAY) column-to-row anisotropy

  // Slice of each layer in HK/WETDRY (type 1 or 3) and in SECSTOR (type 2 or
  // 3), 0 for a layer of another type: the rank of the layer among the
  // layers of that kind, counted from the top.  Derived once at input.
  Array<int> thk_slice, sto_slice;

  // Where the values of each layer's arrays stand (NLAY each), for the
  // messages about terms made from them: transmissivity or conductivity
  // along rows, vertical leakance, primary and secondary storage.
  std::vector<ValuePlaces> cond_places, vcont_places, sf1_places, sf2_places;

  // Cell conversions of one layer's wet/dry pass, five to a listing line.
  CellConversions conversions{3, false};
};

// Current handle and per-grid records of the package data.
inline GridModule<BcfData> BCFDATA;
inline BcfData& bcf() { return BCFDATA.get(); }

// ---- input, records, release ------------------------------------------------
// `in` is the package's PKGUNIT entry.
void GWF2BCF7AR(int in, int grid);
void SGWF2BCF7SAVEPTR(int grid);
void SGWF2BCF7SETPTR(int grid);
void GWF2BCF7DEALLOC(int grid);

// Node set-up, the last step of input: vertical conductances, cut-off of
// inactive cells, node elimination, horizontal conductances of the layers of
// type 0 and 2, and (steady == 0) the storage capacities.
void SGWF2BCF7NODESET(int steady);

// Horizontal conductances of layer K from the cell values in CONDCOL(:,:,K)
// (transmissivities; for SGWF2BCF7LOGARITH conductivities, with the
// saturated thicknesses in BUFF(:,:,K)).  The last column of CONDROW and the
// last row of CONDCOL are set to 0.
void SGWF2BCF7HARMONIC(int K);  // interblock code 0
void SGWF2BCF7ARITH(int K);     // 10
void SGWF2BCF7LOGMEAN(int K);   // 20
void SGWF2BCF7LOGARITH(int K);  // 30

// ---- each step and each outer iteration --------------------------------------
// The role routines restore the grid's module and call the kernels below
// with the package state and the view of the cell arrays.
void GWF2BCF7AD(int KPER, int grid);
void GWF2BCF7FORM(int STEPITER, int KSTP, int KPER, int grid);
// One layer K of type 1 or 3 with slice m of the current grid: wetting,
// drying, transmissivities and horizontal conductances.
void SGWF2BCF7WETDRY(int K, int STEPITER, int m, int KSTP, int KPER);

// The layers as the shared formulate and budget kernels see them (storage
// slices of types 2 and 3; the vertical-flow correction always applies).
LayerTerms bcf_layer_terms(const BcfData& b);
// Start of a transient step: dry wettable cells of convertible layers take
// their bottom as the step's starting head.
void bcf_advance(const BcfData& b, const CellView& v);
// The wetting and drying pass of convertible layer K (slice m) and the
// transmissivities of its cells, before its horizontal conductances; `tick`
// says which iteration, step and period the conversion listing names.
void bcf_wetdry_layer(BcfData& b, const CellView& v, float dryhead, int K, int m, const WetDryTick& tick);

// ---- budgets -------------------------------------------------------------------
void GWF2BCF7BUDSTOR(int KSTP, int KPER, int grid);
void GWF2BCF7BUDCONST(int KSTP, int KPER, int grid);
// IDIR 1 right face, 2 front face, else lower face.  IBDRET non-zero asks for
// the flows in BUFF over the given range even without cell-by-cell output.
void GWF2BCF7BUDFACE(int KSTP, int KPER, int IDIR, int IBDRET, int IC1, int IC2, int IR1, int IR2, int IL1, int IL2,
                     int grid);

}  // namespace pel
