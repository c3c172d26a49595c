// Kernels shared by the layer flow packages (BCF6, LPF; UPW its budgets'
// output): the storage terms
// and the vertical-flow correction of the formulate step, the start-of-step
// head of dry wettable cells, the listing of cell conversions, the
// logarithmic interblock mean, and the storage, constant-head and face-flow
// budgets with their cell-by-cell records.
//
// A package describes its layers to these kernels with a LayerTerms: the
// storage capacities, the slice of the secondary capacity of every layer (0
// for a layer with primary storage only) and whether a convertible layer's
// head counts no lower than its top in the flow through its upper face (the
// vertical-flow correction).  Terms are formed in single precision and added
// in double precision; heads are compared with elevations in single
// precision.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <functional>
#include <span>
#include <string_view>

#include "basic/global.h"
#include "util/array.h"
#include "util/blocksums.h"
#include "util/threads.h"

namespace pel {

struct LayerTerms {
  const Array<float>& primstor;  // (NCOL,NROW,NLAY) primary storage capacity (transient runs)
  const Array<float>& secstor;   // (NCOL,NROW,slices) secondary storage capacity
  const Array<int>& sto_slice;   // (NLAY) slice of secstor, 0: primary storage only
  bool vfc = true;               // the vertical-flow correction applies to layers with a slice

  bool convertible(int k) const { return sto_slice(k) != 0; }
  bool top_limited(int k) const { return vfc && sto_slice(k) != 0; }
};

// Inflow and outflow sums of one budget term.
using FlowTotals = InOutSums;
// A box of cells: columns c1..c2, rows r1..r2, layers l1..l2 (1-based).
struct CellRange {
  int c1, c2, r1, r2, l1, l2;
};

// ---- formulate ------------------------------------------------------------------
// Storage terms of a transient step (tled = 1 / DELT), added to DIAGCOEF and
// RHSTERM of active cells.  The storage change of a convertible cell is split
// at its top: the old head's part with the capacity that applied to it, the
// new head's with the capacity of the current iterate.
void flow_storage_terms(const LayerTerms& t, const CellView& v, float tled);
// Vertical-flow correction added to RHSTERM: through the face between a cell
// and a top-limited cell below it, the lower cell's head counts no lower than
// its top.
void flow_vertical_correction(const LayerTerms& t, const CellView& v);
// Start of a transient step: the dry cells of layer k with a non-zero wetting
// threshold (`wetdry`, one layer of cells) take their bottom as the step's
// starting head.
void flow_dry_cells_from_bottom(const CellView& v, int k, std::span<const float> wetdry);

// The logarithmic mean of a cell's value a and its neighbour's b: the
// arithmetic mean for ratios b / a from 0.995 to 1.005, else (b - a) / ln(b / a),
// which is 0 when either value is 0.
float flow_logmean(float a, float b);

// Iteration, step and period named in the conversion listing.
struct WetDryTick {
  int iter, kstp, kper;
};

// The cells one layer pass wets or dries, listed five to a line under one
// heading per pass.
class CellConversions {
 public:
  // `period_width` is the width of the period number in the heading;
  // `wide_grids` chooses the 5-digit cell layout for grids beyond 999 rows or
  // columns.
  CellConversions(int period_width, bool wide_grids) : period_width_(period_width), wide_grids_(wide_grids) {}
  void start() {
    count_ = 0;
    heading_ = false;
  }
  void add(const char* code, int i, int j, int K, const WetDryTick& t, const Shape& s);
  // The entries still held.
  void flush(int K, const WetDryTick& t, const Shape& s);

 private:
  struct Entry {
    const char* code;  // "WET" or "DRY"
    int row, col;
  };
  std::array<Entry, 5> entries_{};
  int count_ = 0;
  bool heading_ = false;
  int period_width_;
  bool wide_grids_;
};

// Wetting of layer K (a wettable layer, in an iteration that tries it): a
// dry cell with a non-zero threshold in `wetdry` is wetted by the cell below,
// or, with a positive threshold, by its left, right, back or front neighbour
// (the first that qualifies), whose head reaches the cell bottom plus the
// threshold's magnitude.  Its head becomes bottom + wetfactor * (neighbour
// head - bottom) (ihdwet 0) or bottom + wetfactor * |threshold|, and its
// IBOUND the marker kWettedMark until flow_wetted_to_active, so that it wets
// no neighbour in the same pass.  Each wetted cell is listed in `conv`.
inline constexpr int kWettedMark = 30000;
void flow_wet_layer(const CellView& v, int K, std::span<const float> wetdry, float wetfactor, int ihdwet,
                    CellConversions& conv, const WetDryTick& tick);
// The cells of layer K wetted in this pass become ordinary active cells.
void flow_wetted_to_active(const CellView& v, int K);


// The rows 1..nrow of a layer's values `plane` (ncol a row) over the
// threads, for the interblock routines that overwrite those values row by
// row: one_row(i, below) may overwrite row i and reads rows i and i + 1 as
// they were before the pass, row i + 1 through `below` (for the last row,
// nothing to be read).  The rows that follow the end of a thread's share
// are kept aside, on the calling thread, before the threads start.
std::span<float> flow_row_store(std::size_t values);  // the calling thread's, grown as needed
template <class Row>
void flow_rows_in_place(std::span<float> plane, int nrow, int ncol, Row&& one_row) {
  ThreadPool& pool = ThreadPool::get();
  const std::ptrdiff_t work = std::ptrdiff_t(nrow) * ncol;
  const int planned = pool.threads_for(work);
  const std::size_t len = static_cast<std::size_t>(ncol);
  float* const kept = flow_row_store(len * static_cast<std::size_t>(planned)).data();
  for (int t = 1; t < planned; ++t) {
    std::ptrdiff_t i0, i1;
    share(nrow, t, planned, i0, i1);
    if (i0 < nrow) std::copy_n(plane.data() + len * std::size_t(i0), len, kept + len * std::size_t(t));
  }
  pool.run(work, [&](int t, int nt) {
    assert(nt == planned);
    std::ptrdiff_t i0, i1;
    share(nrow, t, nt, i0, i1);
    for (int i = int(i0) + 1; i <= int(i1); ++i) {
      const bool last = i == int(i1) && t + 1 < nt;
      const std::size_t next = std::size_t(i < nrow ? i : nrow - 1);  // 0-based row i + 1
      one_row(i, static_cast<const float*>(last ? kept + len * std::size_t(t + 1) : plane.data() + len * next));
    }
  });
}

// The rows 1..nrow of a layer (ncol cells a row) over the threads, each
// row's cells on their own: one_row(i) returns false at a cell that must be
// left to a pass in order (a cell that dries, a stop), which ends its
// thread's share.  Returns the first row, in order, at which a share ended
// so (nrow + 1 when none did): the caller passes the rows from there on
// again in order on the calling thread.
template <class Row>
int flow_rows_until(int nrow, int ncol, Row&& one_row) {
  return static_cast<int>(
             parallel_until(nrow, std::ptrdiff_t(nrow) * ncol, [&](std::ptrdiff_t i) { return one_row(int(i) + 1); })) +
         1;
}

// ---- budget kernels ------------------------------------------------------------------
// A package's own flows across the left, right, back and front faces of cell
// (j, i, k), each positive toward the higher column or row index (HUF2's
// variable-direction anisotropy); without one the kernels take the
// conductances CONDROW and CONDCOL.
using CellFaceFlows = std::function<std::array<double, 4>(int j, int i, int k)>;
// Storage flows of a transient step into BUFF (0 outside active cells).
FlowTotals flow_storage_flows(const LayerTerms& t, const CellView& v, float delt);
// Net flow out of every specified-head cell into BUFF (0 elsewhere); the
// totals count only flows toward active cells.
FlowTotals flow_constant_head_flows(const LayerTerms& t, const CellView& v, bool chtoch,
                                    const CellFaceFlows* horizontal = nullptr);
// Net flow out of the specified-head cell (j, i, k) toward its six
// neighbours (positive out of the cell), the term of that cell in
// flow_constant_head_flows: no flow toward an inactive neighbour, nor toward
// a specified-head one without `chtoch`; through the upper face the cell's
// head counts no lower than its top when `limit_here`, through the lower
// face the lower cell's head no lower than its top when `limit_below`.
// `totals`, when given, adds the flows toward active cells.  The
// constant-head flow observations take their cells' flows from here.
// `horizontal`: the package's own flows through the four side faces.
float flow_constant_head_cell(const CellView& v, int j, int i, int k, bool limit_here, bool limit_below, bool chtoch,
                              FlowTotals* totals = nullptr, const CellFaceFlows* horizontal = nullptr);
// Flows across face `dir` (1 right, 2 front, 3 lower) of the cells of
// `range` into BUFF; BUFF is cleared over the range first.
void flow_face_flows(const LayerTerms& t, const CellView& v, int dir, const CellRange& range, bool chtoch,
                     const CellFaceFlows* horizontal = nullptr);

// Clears BUFF over `range` and returns the range of the faces in direction
// `dir` it holds (without the grid's last column, row or layer in that
// direction): the first step of every face-flow kernel.
CellRange flow_face_range(const CellView& v, int dir, CellRange range);

// ---- budget routines -------------------------------------------------------------------
// Each adds its budget row (storage, constant head) and writes its records on
// the package's budget unit `cbcunit` when output control asks for them.
void flow_budget_storage(const LayerTerms& t, int cbcunit, int KSTP, int KPER);
void flow_budget_constant_head(const LayerTerms& t, int cbcunit, int KSTP, int KPER);
// IDIR 1 right face, 2 front face, else lower face.  IBDRET non-zero asks for
// the flows in BUFF over the given range even without cell-by-cell output.
void flow_budget_face(const LayerTerms& t, int cbcunit, int KSTP, int KPER, int IDIR, int IBDRET, int IC1, int IC2,
                      int IR1, int IR2, int IL1, int IL2);

// The same routines over the flows a package forms its own way (UPW's
// upstream weighting, HUF2's storage from units): `flows` fills BUFF as
// flow_storage_flows, flow_constant_head_flows and flow_face_flows do, with
// the totals of the storage and constant-head flows.
using StorageFlows = std::function<FlowTotals(const CellView& v, float delt)>;
void flow_budget_storage(const StorageFlows& flows, int cbcunit, int KSTP, int KPER);
using ConstantHeadFlows = std::function<FlowTotals(const CellView& v, bool chtoch)>;
using FaceFlows = std::function<void(const CellView& v, int dir, const CellRange& range, bool chtoch)>;
void flow_budget_constant_head(const ConstantHeadFlows& flows, int cbcunit, int KSTP, int KPER);
void flow_budget_face(const FaceFlows& flows, int cbcunit, int KSTP, int KPER, int IDIR, int IBDRET, int IC1, int IC2,
                      int IR1, int IR2, int IL1, int IL2);

}  // namespace pel
