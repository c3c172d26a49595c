// Hydrogeologic-unit flow (name-file type HUF2): the flow-property package
// that describes the aquifer by hydrogeologic units, whose top and thickness
// are given per column independently of the model layers, and whose
// properties come only from parameters defined per unit.  Two capabilities
// have files of their own, read inside the allocate-and-read: depth decay of
// hydraulic conductivity (KDEP) and model-layer variable-direction
// horizontal anisotropy (LVDA).
//
// Input file: item 1 (budget unit, dry head, unit and parameter counts,
// unit-output units), the layer types and wetting flags, the wetting
// settings and thresholds, per unit its name, top and thickness arrays, the
// unit flags (HANI value, VK/VANI flag), the parameter definitions (HK, HANI,
// VK, VANI, SS, SY, SYTP, clusters naming units), then optional PRINT lines.
// KDEP file: parameter count, ground-surface option, the optional ground
// surface, KDEP parameters.  LVDA file: parameter count, LVDA parameters
// whose clusters name model layers.
//
// Role routines, in run order:
//   GWF2HUF7AR        allocate and read (SGWF2HUF7READ), the first mapping
//                     of the units onto the cells (SGWF2HUF7PROPS), HUFSYTOP
//   GWF2HUF7AD        start-of-step head of dry wettable cells (each step)
//   GWF2HUF7FORM      remapping while a layer is convertible, LVDA terms,
//                     storage from the units, vertical-flow correction
//                     (each outer iteration)
//   GWF2HUF7BUDSTOR, GWF2HUF7BUDCONST, GWF2HUF7BUDFACE x 3   budgets
//   GWF2HUF7OUT       heads and flows in hydrogeologic units (huf_units.cpp)
//   GWF2HUF7DEALLOC   release (end of run)
//
// The mapping (huf_flow.cpp) adds, column by column, every unit's
// transmissivity (with depth decay) into the layers it spans and its
// vertical resistance into the intervals between cell centres; then the
// cells without thickness or conductivity become no-flow, CONDLAY comes
// from the resistance sums, and CONDROW/CONDCOL from the transmissivities
// by the harmonic mean of the layer packages, or, with LVDA
// (huf_lvda.cpp), from the per-cell tensor coefficients with a nine-point
// correction on the right-hand side.
//
// Data owned: HufData below (one per grid, saved and restored through
// HUFDATA).  Shared data written: DRYHEAD, LAYTHKVAR, LAYSTOVAR, HEADSTEP
// (dry wettable cells), IBOUND and HNEW (eliminated, dried and wetted
// cells), CONDROW, CONDCOL, CONDLAY, DIAGCOEF, RHSTERM, BUFF, the budget
// table, and the parameter table par(), whose HUF clusters name a unit (a
// model layer for LVDA, nothing for SYTP) in their first word.
#pragma once

#include <functional>
#include <vector>

#include <array>
#include <span>
#include <vector>
#include <string>
#include <string_view>

#include "flow/layerflow.h"
#include "util/array.h"
#include "util/grid_records.h"

namespace pel {

// The cells of one column as the mapping reads them (layers 1..nlay),
// gathered once per column, and the column's sums before they are added to
// HUFHK, HUFHKCOL and HUFVK.
struct HufColumn {
  int nlay = 0;
  std::vector<float> top, bot, below, ctop;  // below: the next elevation under the bottom
  std::vector<double> hnew;
  std::vector<int> ib;
  std::vector<float> hk, hkcol, vk;

  float centre(int k) const { return (ctop[static_cast<std::size_t>(k)] + bot[static_cast<std::size_t>(k)]) * 0.5f; }
  float midbelow(int k) const {
    return (bot[static_cast<std::size_t>(k)] + below[static_cast<std::size_t>(k)]) * 0.5f;
  }
};

struct HufData {
  // ---- scalars
  int ICHUFL = 0;       // > 0 budget records on this unit; < 0 list constant-head flows; 0 neither
  int HUFNUNIT = 0;     // number of hydrogeologic units (NHUF)
  int HUFNPARAM = 0;    // number of parameters of the HUF2 file
  int HUFWETINTV = 1;   // wetting is tried in outer iterations that are multiples of this
  int IHDWET = 0;       // head of a wetted cell: 0 from the neighbour's head, else from the threshold
  int HUFHEADUNIT = 0;  // unit for heads in hydrogeologic units (0 none)
  int IOHUFFLWS = 0;    // unit for flows in hydrogeologic units (0 none)
  float HUFWETFACT = 0.0f;
  std::string input_file;  // the HUF2 file, named by a stop on a term made from its values

  // ---- per-layer arrays (NLAY)
  Array<int> LTHUF;  // 0 confined, else the layer's rank among the convertible layers
  Array<int> LAYWT;  // 0 not wettable, else the layer's slice of HUFWETDRY

  // ---- per-unit arrays (NHUF; one element when NHUF is 0)
  Array<std::string> HUFUNITNAME;  // 10 characters, case as read
  Array<float> HUFHANIFLAG;        // > 0 anisotropy where no HANI parameter gives one; <= 0 HANI parameters alone
  Array<float> HUFVANIFLAG;        // 0 VK parameters; else VANI parameters (> 0: the ratio where none gives one)
  Array<int> HUFPRINTFLAG;         // (5,NHUF) print codes of HK, HANI, VK, SS, SY
  // Work arrays of one column at a time (filled through UHUF7POP).
  Array<float> HUFUNITHK, HUFUNITVK, HUFUNITSS, HUFUNITSY, HUFUNITHANI, HUFUNITKDEP;

  // ---- cell and column arrays (reduced to 1x1x1 where the package says)
  Array<float> HUFHK, HUFHKCOL, HUFVK;  // (NCOL,NROW,NLAY)
  Array<float> HUFSYTOP;                // (NCOL,NROW)
  Array<float> HUFSTOR;                 // (NCOL,NROW,NLAY) in a run with a transient period
  Array<float> HUFWETDRY;               // (NCOL,NROW,wettable layers)
  Array<float> HUFHKBYUNIT;             // (NCOL,NROW,NHUF) per-unit work grid
  // (NCOL,NROW,2*NHUF): the top of unit NU in slice NU, its thickness in
  // slice NHUF+NU (the layout of a (NCOL,NROW,NHUF,2) array).
  Array<float> HUFUNITGEOM;
  Array<float> HUFLVDAANGLE;  // (NCOL,NROW,NLAY) with an LVDA file
  Array<float> HUFLVDACOEF;   // (NCOL,NROW,3*NLAY) with an LVDA file, coefficient c of layer K in slice (c-1)*NLAY+K
  Array<float> HUFLVDASTEN;   // (NCOL,NROW,5*NLAY) with an LVDA file, term t of layer K in slice (t-1)*NLAY+K
  Array<float> HUFGRNDSURF;   // (NCOL,NROW) ground surface of depth decay

  // Cell conversions of one layer pass, five to a listing line.
  CellConversions conversions{3, false};
  // The parameter slots of each type the mapping reads (huf_param_slots),
  // indexed once the parameters are defined.
  std::array<std::vector<int>, 8> param_slots;
  bool slots_indexed = false;
  HufColumn column;  // work column of the mapping

  // ---- what the input found (for the mapping)
  int NPLVDA = 0, NPKDEP = 0, IFKDEP = 0;
  bool HAS_SS = false, HAS_SY = false, HAS_SYTP = false;

  // The names of units 1..NHUF (HUFUNITNAME holds one element more when NHUF is 0).
  std::span<const std::string> unit_names() const {
    return HUFUNITNAME.flat().first(static_cast<std::size_t>(HUFNUNIT));
  }
  float& unit_top(int j, int i, int nu) { return HUFUNITGEOM(j, i, nu); }
  float unit_top(int j, int i, int nu) const { return HUFUNITGEOM(j, i, nu); }
  float& unit_thickness(int j, int i, int nu) { return HUFUNITGEOM(j, i, HUFNUNIT + nu); }
  float unit_thickness(int j, int i, int nu) const { return HUFUNITGEOM(j, i, HUFNUNIT + nu); }
};

// Current handle and per-grid records of the package data.
inline GridModule<HufData> HUFDATA;
inline HufData& huf() { return HUFDATA.get(); }

// ---- allocate and read, records, release -------------------------------------
// Units are the PKGUNIT entries of HUF2, LVDA and KDEP (0: no file).
void GWF2HUF7AR(int in, int inlvda, int inkdep, int grid);
// Every input step of the allocate-and-read: the module is created and
// filled from the HUF2, LVDA and KDEP files, and saved for `grid`.
void SGWF2HUF7READ(int in, int inlvda, int inkdep, int grid);
// The per-unit and cell arrays of `h` for HUFNUNIT units, once LTHUF and
// LAYWT are set (what the input does between its items).
void huf_allocate(HufData& h, const struct ModelGlobal& g, bool lvda);
void SGWF2HUF7SAVEPTR(int grid);
void SGWF2HUF7SETPTR(int grid);
void GWF2HUF7DEALLOC(int grid);

// ---- each step and each outer iteration -------------------------------------------
void GWF2HUF7AD(int KPER, int grid);
// `inlvda` is the unit of the LVDA file (0: none) in these routines.
void GWF2HUF7FORM(int STEPITER, int KSTP, int KPER, int inlvda, int grid);
void GWF2HUF7BUDSTOR(int KSTP, int KPER, int grid);
void GWF2HUF7BUDCONST(int KSTP, int KPER, int inlvda, int grid);
// IDIR 1 right face, 2 front face, 3 lower face.
void GWF2HUF7BUDFACE(int KSTP, int KPER, int IDIR, int inlvda, int grid);

// ---- heads and flows in hydrogeologic units --------------------------------------
// Step output: the failure line of a step that did not converge, else the
// print and save of every unit's head (HUFHEADUNIT > 0) and the unit flow
// records (IOHUFFLWS > 0).
void GWF2HUF7OUT(int KSTP, int KPER, int CONVFLAG, int grid);
// The head of every unit at every column into H (NCOL,NROW,NHUF), HNOFLO
// where a unit has none.
void SGWF2HUF7UNITHEAD(Array<float>& H);
// The index sort of the unit heads: indx[0..n-1] gets 1..n ordered by
// ascending key(u) (u 1-based), by quicksort of median of three with
// insertion sort of parts under 7 long and a stack of 50 entries, so that
// units of tied tops come out in that sort's own order (not a stable one).
// A stack that would overflow stops the run ("NSTACK too small in indexx").
void indexx(int n, const std::function<float(int)>& key, std::vector<int>& indx);
// Conductances of unit NU in layer K from column (J, I) toward its left,
// right, back and front neighbours (0 outside the grid).
struct UnitConductances {
  float CL = 0.0f, CR = 0.0f, CB = 0.0f, CF = 0.0f;
};
UnitConductances SGWF2HUF7UNITCOND(int I, int J, int K, int NU);

// ---- the mapping of the units onto the cells --------------------------------------
// The whole mapping: wetting and drying, column sweep, cell checks,
// conductances (and at allocate-and-read, STEPITER = KSTP = KPER = 0, the
// storage capacities and the property printing).
void SGWF2HUF7PROPS(int STEPITER, int KSTP, int KPER, int inlvda);
// HUFSYTOP of every column (runs with a transient period).
void huf_sytop();

// Column (j, i) operations on a unit with top TOPU and bottom BOTU.
// First and last layer the unit occupies among the active cells, its top and
// bottom clipped to them; `capped`: convertible tops lowered to the head.
// false: the unit lies in no active layer.
bool SGWF2HUF7LAYSPAN(int j, int i, float& TOPU, float& BOTU, int& KT, int& KB, bool capped);
// First and last interval between cell centres the unit reaches (KB = NLAY
// when it crosses the centre of the bottom cell); false: none.
bool SGWF2HUF7VSPAN(int j, int i, float TOPU, float BOTU, int& KT, int& KB);
// Adds the unit's transmissivity (HK x piece thickness x depth-decay factor;
// times HANI along columns) to HUFHK and HUFHKCOL of layers KT..KB.
void SGWF2HUF7HKSUM(int j, int i, float TOPU, float BOTU, int KT, int KB, float lambda, int nu);
// The mean of 10^(-lambda * depth) over the elevations zb..zt below ground
// surface gs; 1 for lambda 0 or an interval thin against its depth.
float SGWF2HUF7KDEPFAC(float lambda, float zt, float zb, float gs);
// Adds the unit's vertical resistances to HUFVK; stops on a zero
// conductivity or depth-decay factor where a resistance is needed.
void SGWF2HUF7VKA(int j, int i, int nu, float TOPU, float BOTU);
void SGWF2HUF7VCOND();
// Cells without thickness, then cells without conductivity, become no-flow.
void SGWF2HUF7NODECHK();
// Layer K: wetting (when due) and drying; the saturated thickness stays in
// CONDCOL.
void SGWF2HUF7WETDRY(int K, int STEPITER, int KSTP, int KPER);
// Layer K: drying, then CONDROW and CONDCOL from the saturated thickness.
void SGWF2HUF7DRYCOND(int K, int STEPITER, int KSTP, int KPER);
// Transmissivity sums to conductivities, then DRYCOND, layer by layer.
void SGWF2HUF7LAYCOND(int STEPITER, int KSTP, int KPER);
// Specific yield of the units inside the cell (top X, bottom Y) between the
// old head T and the new head hn: mode 0 adds the coefficient of hn to A1 and
// the constant part to A2; mode 1 adds the whole rate to A2.  f1 and f2
// multiply every unit's value (1/DELT and the cell area).  No SY cluster
// over the cell stops the run.
void SGWF2HUF7SYINT(int mode, int j, int i, int k, float X, float Y, double hn, float T, float f1, float& A1,
                    float& A2, float f2);

// ---- variable-direction anisotropy (LVDA) ---------------------------------------------
// Transmissivity sums of every cell along the principal direction (HUFHK)
// and across it (HUFHKCOL), with the angles HUFLVDAANGLE.
void SGWF2HUF7HKCELL();
// HUFLVDACOEF: X, C, Y of the conductance-scaled tensor of every cell.
void SGWF2HUF7LVDACOEF();
// HUFLVDASTEN: own term and the couplings to the right, front-left, front
// and front-right neighbours.
void SGWF2HUF7LVDASTEN();
// The LVDA step of the formulate: CONDROW and CONDCOL from the coefficients,
// the nine-point flow less the five-point flow on the right-hand side.
void SGWF2HUF7LVDAFORM();
// Flows across the left, right, back and front faces of cell (j, i, k).
std::array<double, 4> SGWF2HUF7LVDAFLOW(int j, int i, int k);
// Heads of the cell and of its neighbours right, front-right, front,
// front-left, left, back-left, back, back-right (0 outside the grid or in a
// no-flow cell).
std::array<double, 9> SGWF2HUF7NBRHEADS(int j, int i, int k);

// ---- values of the units at a column ---------------------------------------------
// The slots of the parameters of type `type` (HK, HANI, VK, VANI, SS, SY,
// KDEP or LVDA), in slot order; the table is indexed at the first call.
const std::vector<int>& huf_param_slots(std::string_view type);
// Adds to val(1..NHUF) the value of every parameter of type `ptyp` at column
// (j, i): for unit `nu`, or every unit when nu is 0.  A cluster adds nothing
// where the unit has no thickness or its factor is not positive; two VANI
// values for one unit stop the run.
void UHUF7POP(std::span<float> val, std::string_view ptyp, int i, int j, int nu, int iout);
// Factor of cluster row `icl` at column (j, i): 0 outside its zones, else its
// multiplier array's value there (1 without one).  iz and im are the
// cluster's zone- and multiplier-array numbers.
float UHUF7MULTZN(int j, int i, int iz, int im, int icl);
// Adds the value of every LVDA parameter to the angles ang (NCOL,NROW,NLAY)
// of the layers its clusters name at column (j, i).
void UHUF7LVDAPAR(Array<float>& ang, int i, int j);
// The part of a unit (top topu, thickness thku) inside a cell from bot to
// top: its thickness thk, top topp and bottom botp; a sliver counts as
// nothing.
void UHUF7UNITCELL(float top, float bot, float topu, float thku, float& thk, float& topp, float& botp);

}  // namespace pel
