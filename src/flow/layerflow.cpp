// Kernels shared by the layer flow packages: formulate terms, conversion
// listing, logarithmic mean and the budgets of a solved time step.
//
// Signs in the budgets: storage is positive where water is released into the
// flow system, a constant-head rate where water leaves the specified-head
// cell, a face flow in the direction of increasing column, row or layer.
// Sums are accumulated in double precision; cell values are single precision.
#include "flow/layerflow.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "basic/budget.h"
#include "basic/global.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "util/blocksums.h"
#include "util/threads.h"
#include "util/units.h"

namespace pel {

namespace {

// These texts name both the saved records and the budget rows. Each is 16 characters long with its
// blanks, so the padding belongs to the name. kFaceText is indexed by direction - 1.
constexpr const char* kStorage = "         STORAGE";
constexpr const char* kConstantHead = "   CONSTANT HEAD";
constexpr const char* kFaceText[3] = {"FLOW RIGHT FACE ", "FLOW FRONT FACE ", "FLOW LOWER FACE "};

// A head difference formed in double precision, rounded for the product.
inline float diff(double a, double b) { return static_cast<float>(a - b); }

}  // namespace

// ---- formulate -----------------------------------------------------------------------

void flow_storage_terms(const LayerTerms& t, const CellView& v, float tled) {
  // Storage enters the equation of an active cell as a part proportional to the new head (diag)
  // and a part known from the old head (rhs). Specified-head and inactive cells are skipped. Each
  // cell writes to its own entries alone, so the ranges can run on separate threads.
  const Shape& s = v.shape;
  const std::size_t nlc = v.layer_cells();
  for (int k = 1; k <= s.nlay; ++k) {
    const std::size_t o = s.at(1, 1, k);
    const float* sc1 = t.primstor.data() + o;
    const std::ptrdiff_t cells = static_cast<std::ptrdiff_t>(nlc);
    // With one coefficient the release is sc * (hold - h): -sc goes to the diagonal and the known
    // part sc * hold moves to the right-hand side with its sign changed. Secondary storage is not
    // looked up for such a layer.
    if (!t.convertible(k)) {
      parallel_ranges(cells, cells, [&](std::ptrdiff_t x0, std::ptrdiff_t x1) {
        for (std::size_t x = std::size_t(x0); x < std::size_t(x1); ++x) {
          const std::size_t n = o + x;
          if (v.ibound[n] <= 0) continue;
          const float sc = tled * sc1[x];
          v.diag[n] -= sc;
          v.rhs[n] -= sc * v.headstep[n];
        }
      });
      continue;
    }
    const float* sc2 = &t.secstor(1, 1, t.sto_slice(k));
    const std::span<const float> top = v.layer_top(k);
    parallel_ranges(cells, cells, [&](std::ptrdiff_t x0, std::ptrdiff_t x1) {
      for (std::size_t x = std::size_t(x0); x < std::size_t(x1); ++x) {
        const std::size_t n = o + x;
        if (v.ibound[n] <= 0) continue;
        const float s1 = sc1[x] * tled;
        const float s2 = sc2[x] * tled;
        const float h = static_cast<float>(v.hnew[n]);
        const float hold = v.headstep[n];
        // The coefficient is chosen separately for the new and the old head, as a cell can cross
        // its top within the step. A head exactly at the top takes s2, the same choice as in
        // flow_storage_flows; keep the two in step, or the budget no longer matches the solved
        // equation.
        const float snew = h > top[x] ? s1 : s2;
        const float sold = hold > top[x] ? s1 : s2;
        v.diag[n] -= snew;
        // The release is split at the top: (hold - top) * sold + (top - h) * snew. With top 10,
        // hold 12, h 8, s1 = 1 and s2 = 100 it is 2 + 200 = 202; here diag gets -100 and rhs gets
        // -2 - 1000, and -100 * 8 + 1002 gives 202 again.
        v.rhs[n] = v.rhs[n] - (hold - top[x]) * sold - top[x] * snew;
      }
    });
  }
}

// Where the head of a lower cell falls below its top, water from above drains against the top
// elevation, not against that head. The matrix still holds the full head difference, so the excess
// is put on the right-hand side of both cells of the face. With top 10, lower head 7, upper head
// 15 and conductance 2, the matrix gives 16 and the limited flow is 10: rhs of the lower cell gets
// +6, that of the upper cell -6.
void flow_vertical_correction(const LayerTerms& t, const CellView& v) {
  const Shape& s = v.shape;
  const int nlay = s.nlay;
  // Each cell on its own (a cell's two faces in the order of the layers).
  const std::ptrdiff_t cells = static_cast<std::ptrdiff_t>(v.layer_cells());
  for (int k = 1; k <= nlay; ++k) {
    const std::size_t o = s.at(1, 1, k);
    // First the upper face, with this cell as the lower one. Layer 1 has no face above, hence k >
    // 1 is tested before anything is read from layer k - 1.
    if (k > 1 && t.top_limited(k)) {
      const std::span<const float> top = v.layer_top(k);
      const std::size_t above = s.at(1, 1, k - 1);  // CONDLAY of the face above
      parallel_ranges(cells, cells, [&](std::ptrdiff_t x0, std::ptrdiff_t x1) {
        for (std::size_t x = std::size_t(x0); x < std::size_t(x1); ++x) {
          if (v.ibound[o + x] <= 0) continue;
          const float h = static_cast<float>(v.hnew[o + x]);
          if (h < top[x]) v.rhs[o + x] += (top[x] - h) * v.condlay[above + x];
        }
      });
    }
    // Then the lower face, with this cell as the upper one: the head and top tested are those of
    // layer k + 1, while the correction goes to this cell's own rhs with the opposite sign.
    if (k < nlay && t.top_limited(k + 1)) {
      const std::span<const float> top = v.layer_top(k + 1);
      const std::size_t below = s.at(1, 1, k + 1);
      parallel_ranges(cells, cells, [&](std::ptrdiff_t x0, std::ptrdiff_t x1) {
        for (std::size_t x = std::size_t(x0); x < std::size_t(x1); ++x) {
          if (v.ibound[o + x] <= 0) continue;
          const float h = static_cast<float>(v.hnew[below + x]);
          if (h < top[x]) v.rhs[o + x] -= (top[x] - h) * v.condlay[o + x];
        }
      });
    }
  }
}

// Gives each inactive cell with a wetting threshold its bottom elevation as old head, so that if
// it is wetted its storage change counts from an empty cell and not from a leftover head. Cells
// with threshold 0 cannot be wetted and keep their value. `wetdry` holds the values of layer k
// alone, and its size sets the loop.
void flow_dry_cells_from_bottom(const CellView& v, int k, std::span<const float> wetdry) {
  const std::size_t o = v.shape.at(1, 1, k);
  const std::span<const float> bot = v.layer_bottom(k);
  for (std::size_t x = 0; x < wetdry.size(); ++x)
    if (v.ibound[o + x] == 0 && wetdry[x] != 0.0f) v.headstep[o + x] = bot[x];
}

// Scratch memory of the calling thread, kept between calls and grown when needed. Values from
// earlier use are not cleared. A second call on the same thread returns the same memory, and may
// move it when it grows, so a span must not be used after the next call.
std::span<float> flow_row_store(std::size_t values) {
  thread_local std::vector<float> store;
  if (store.size() < values) store.resize(values);
  return {store.data(), values};
}

// Near a ratio of 1 the logarithmic formula tends to 0 / 0, so the arithmetic mean takes over: 1
// and 2 give 1 / ln 2 = 1.443, while 1 and 1.004 give 1.002. If one value is 0 and the other
// positive, the infinite logarithm makes the result 0; if both are 0, the ratio is NaN, both
// comparisons fail and the arithmetic mean returns 0.
float flow_logmean(float a, float b) {
  const float r = b / a;
  if (r > 1.005f || r < 0.995f) return (b - a) / std::log(r);
  return (b + a) * 0.5f;
}

// ---- wetting -------------------------------------------------------------------------

void flow_wet_layer(const CellView& v, int K, std::span<const float> wetdry, float wetfactor, int ihdwet,
                    CellConversions& conv, const WetDryTick& tick) {
  const Shape& s = v.shape;
  const int ncol = s.ncol, nrow = s.nrow, nlay = s.nlay;
  const std::size_t nlc = v.layer_cells();
  const std::span<const float> bot = v.layer_bottom(K);
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) {
      const std::size_t n = s.at(j, i, K);
      const std::size_t x = n - s.at(1, 1, K);
      // Only inactive cells are candidates. This also passes over active and specified-head cells,
      // whose heads must not be overwritten.
      if (v.ibound[n] != 0) continue;
      const float wd = wetdry[x];
      if (wd == 0.0f) continue;
      // The sign of the threshold only says which neighbours may wet the cell; its size is the
      // height above the bottom. Bottom 10 with threshold 0.5 or -0.5 needs a neighbour's head of
      // at least 10.5.
      const float turnon = bot[x] + std::abs(wd);
      float h = 0.0f;
      // A neighbour wets the cell when it is active, was not wetted in this
      // pass, and its head reaches the threshold.
      auto qualifies = [&](std::size_t m) {
        const int ib = v.ibound[m];
        if (ib <= 0 || ib == kWettedMark) return false;
        const float hm = static_cast<float>(v.hnew[m]);
        if (hm < turnon) return false;
        // Keeps the head of the neighbour that qualified, needed below for the new head of the
        // cell.
        h = hm;
        return true;
      };
      // The cell below is tried first, and it is the only one tried for a negative threshold. The
      // tests then stop at the first neighbour that qualifies (left, right, back, front), so their
      // order decides which head is used. The index guards come first in each test: without j > 1,
      // n - 1 would be the last cell of the previous row.
      bool wet = K < nlay && qualifies(n + nlc);
      if (!wet && wd > 0.0f)
        wet = (j > 1 && qualifies(n - 1)) || (j < ncol && qualifies(n + 1)) ||
              (i > 1 && qualifies(n - static_cast<std::size_t>(ncol))) ||
              (i < nrow && qualifies(n + static_cast<std::size_t>(ncol)));
      if (!wet) continue;
      conv.add("WET", i, j, K, tick, s);
      // The starting head lies above the bottom by wetfactor times either the neighbour's height
      // or the threshold. With bottom 10, neighbour head 14, threshold 1 and wetfactor 0.5, it is
      // 12 for ihdwet 0 and 10.5 otherwise.
      if (ihdwet == 0)
        v.hnew[n] = bot[x] + (h - bot[x]) * wetfactor;
      else
        v.hnew[n] = std::abs(wd) * wetfactor + bot[x];
      // The mark keeps this cell from wetting its own neighbours later in the loop, so wetting
      // does not run across the layer in one pass. It stays until flow_wetted_to_active turns it
      // into 1.
      v.ibound[n] = kWettedMark;
    }
}

void flow_wetted_to_active(const CellView& v, int K) {
  const std::size_t o = v.shape.at(1, 1, K);
  const std::size_t nlc = v.layer_cells();
  for (std::size_t x = 0; x < nlc; ++x)
    if (v.ibound[o + x] == kWettedMark) v.ibound[o + x] = 1;
}

// ---- conversion listing --------------------------------------------------------------

void CellConversions::add(const char* code, int i, int j, int K, const WetDryTick& t, const Shape& s) {
  // Conversions are gathered for a listing line of five, matching the repeat count in the format
  // of flush. A shorter rest stays here until flush is called, and must be flushed before the
  // layer changes, since K is not stored with the entries.
  entries_[static_cast<std::size_t>(count_++)] = {code, i, j};
  if (count_ == 5) flush(K, t, s);
}

// Writes the waiting conversions as one line, with the heading before the first such line only:
// the count is reset here but heading_ stays set. With nothing waiting, no heading appears either.
void CellConversions::flush(int K, const WetDryTick& t, const Shape& s) {
  if (count_ == 0) return;
  Unit& out = grid_listing();
  if (!heading_) {
    const char* heading =
        period_width_ == 4
            ? "1X,/,1X,\"CELL CONVERSIONS FOR ITER.=\",I3,\"  LAYER=\",I3,\"  STEP=\",I3,\"  PERIOD=\",I4,\"   (ROW,COL)\""
            : "1X,/,1X,\"CELL CONVERSIONS FOR ITER.=\",I3,\"  LAYER=\",I3,\"  STEP=\",I3,\"  PERIOD=\",I3,\"   (ROW,COL)\"";
    fput(out, heading, t.iter, K, t.kstp, t.kper);
    heading_ = true;
  }
  // A field of three digits holds numbers up to 999, so larger grids get five-digit fields where
  // wide_grids_ allows it. The gaps between entries shrink in exchange.
  const bool wide = wide_grids_ && (s.nrow > 999 || s.ncol > 999);
  FormatWriter w(Format::get(wide ? "1X,2X,5(A,\"(\",I5,\",\",I5,\")\")" : "1X,3X,5(A,\"(\",I3,\",\",I3,\")   \")"));
  for (int n = 0; n < count_; ++n) {
    const Entry& e = entries_[static_cast<std::size_t>(n)];
    w.put(FmtArg(e.code));
    w.put(FmtArg(e.row));
    w.put(FmtArg(e.col));
  }
  fwrite_unit(out, w.finish());
  count_ = 0;
}

// ---- budget kernels -------------------------------------------------------------------

FlowTotals flow_storage_flows(const LayerTerms& t, const CellView& v, float delt) {
  // The step length must not be 0. flow_budget_storage does not come here for steady periods.
  const float tled = 1.0f / delt;
  const Shape& s = v.shape;
  const std::size_t nlc = v.layer_cells();
  // The cells' rates on the threads, summed over fixed blocks of each
  // layer, then the layers in order.
  const std::ptrdiff_t cells = static_cast<std::ptrdiff_t>(nlc);
  FlowTotals total;
  for (int k = 1; k <= s.nlay; ++k) {
    const std::size_t o = s.at(1, 1, k);
    const bool conv = t.convertible(k);
    const float* ps = t.primstor.data() + o;
    const float* ss = conv ? &t.secstor(1, 1, t.sto_slice(k)) : nullptr;
    const std::span<const float> top = v.layer_top(k);
    total += block_sums<FlowTotals>(cells, cells, [&](std::ptrdiff_t x0, std::ptrdiff_t x1, FlowTotals& sum) {
      for (std::size_t x = std::size_t(x0); x < std::size_t(x1); ++x) {
        const std::size_t n = o + x;
        // Cells without a storage term get 0 explicitly, because BUFF still holds the values of
        // whatever budget term used it last.
        if (v.ibound[n] <= 0) {
          v.buff[n] = 0.0f;
          continue;
        }
        const float h = static_cast<float>(v.hnew[n]);
        const float hold = v.headstep[n];
        float strg;
        if (conv) {
          const float sc1 = ps[x] * tled;
          const float sc2 = ss[x] * tled;
          const float r2 = h <= top[x] ? sc2 : sc1;
          const float r1 = hold <= top[x] ? sc2 : sc1;
          // The release split at the top as in flow_storage_terms, here evaluated with the solved
          // head. For a rising head the result is negative: top 10, hold 8, h 12, sc1 = 1 and sc2
          // = 100 give -2 - 200 = -202, water taken into storage.
          strg = (top[x] - h) * r2 + (hold - top[x]) * r1;
        } else {
          strg = (hold - h) * (ps[x] * tled);
        }
        v.buff[n] = strg;
        if (strg >= 0.0f)
          sum.in += strg;
        else
          sum.out -= strg;
      }
    });
  }
  // BUFF beyond the cells of the grid, if any, stays 0.
  const std::size_t grid_cells = nlc * static_cast<std::size_t>(s.nlay);
  if (v.buff.size() > grid_cells) std::fill(v.buff.begin() + std::ptrdiff_t(grid_cells), v.buff.end(), 0.0f);
  return total;
}

// Adds the flows out of one specified-head cell through its six faces. The result is returned, not
// stored, and `totals` may be null when only the rate is wanted. With `chtoch` the flow to another
// specified-head cell is part of the returned rate but not of the totals, so the rate need not
// equal the cell's in minus out.
float flow_constant_head_cell(const CellView& v, int j, int i, int k, bool limit_here, bool limit_below, bool chtoch,
                              FlowTotals* totals, const CellFaceFlows* horizontal) {
  const Shape& s = v.shape;
  const std::size_t nlc = v.layer_cells();
  const std::size_t n = s.at(j, i, k);
  const std::size_t x = n - s.at(1, 1, k);  // the cell within its layer
  const double hc = v.hnew[n];
  const std::size_t ncol = static_cast<std::size_t>(s.ncol);

  // No flow toward an inactive neighbour, nor (without CHTOCH) toward
  // another specified-head cell; a flow counts in the totals only toward an
  // active cell.
  auto none = [&](std::size_t m) { return v.ibound[m] == 0 || (v.ibound[m] < 0 && !chtoch); };
  // A positive flow leaves the specified-head cell and so enters the flow system: it counts as in.
  // Outflow is summed as a positive number. The flow itself is passed on unchanged.
  auto counted = [&](std::size_t m, float f) -> float {
    if (totals && v.ibound[m] > 0) {
      if (f >= 0.0f)
        totals->in += f;
      else
        totals->out -= f;
    }
    return f;
  };
  // Flow toward the neighbour m through conductance c.
  auto face = [&](std::size_t m, float c, double hcell, double hnb) -> float {
    return none(m) ? 0.0f : counted(m, diff(hcell, hnb) * c);
  };
  float x1, x2, x3, x4;
  // The four values are the left, right, back and front faces, positive toward increasing column
  // or row. A left value of 3 is water entering this cell, so x1 becomes -3. Values at the edge of
  // the grid are ignored.
  if (horizontal) {
    // The package's face flows, out of the cell: left and back reversed.
    const std::array<double, 4> q = (*horizontal)(j, i, k);
    auto given = [&](std::size_t m, double f) -> float { return none(m) ? 0.0f : counted(m, static_cast<float>(f)); };
    x1 = j > 1 ? given(n - 1, -q[0]) : 0.0f;
    x2 = j < s.ncol ? given(n + 1, q[1]) : 0.0f;
    x3 = i > 1 ? given(n - ncol, -q[2]) : 0.0f;
    x4 = i < s.nrow ? given(n + ncol, q[3]) : 0.0f;
  } else {
    // A conductance is stored with the cell on the lower-index side of its face: condrow[n] joins
    // columns j and j + 1, so the left face is found at n - 1. Rows and layers follow the same
    // rule.
    x1 = j > 1 ? face(n - 1, v.condrow[n - 1], hc, v.hnew[n - 1]) : 0.0f;
    x2 = j < s.ncol ? face(n + 1, v.condrow[n], hc, v.hnew[n + 1]) : 0.0f;
    x3 = i > 1 ? face(n - ncol, v.condcol[n - ncol], hc, v.hnew[n - ncol]) : 0.0f;
    x4 = i < s.nrow ? face(n + ncol, v.condcol[n], hc, v.hnew[n + ncol]) : 0.0f;
  }
  float x5 = 0.0f, x6 = 0.0f;
  if (k > 1) {
    // The head of the lower cell of a face is raised to its top where the layer is limited, as in
    // flow_vertical_correction; otherwise the budget would report more flow than was solved for.
    // Here the specified-head cell is the lower one.
    double hcl = hc;
    if (limit_here) {
      const float top = v.layer_top(k)[x];
      if (static_cast<float>(hc) < top) hcl = top;
    }
    x5 = face(n - nlc, v.condlay[n - nlc], hcl, v.hnew[n - nlc]);
  }
  if (k < s.nlay) {
    // For the lower face the neighbour is the lower cell. Heads 15 and 7 with a neighbour top of
    // 10 and conductance 2 give 10, not 16.
    double hn = v.hnew[n + nlc];
    if (limit_below) {
      const float top = v.layer_top(k + 1)[x];
      if (static_cast<float>(hn) < top) hn = top;
    }
    x6 = face(n + nlc, v.condlay[n], hc, hn);
  }
  return x1 + x2 + x3 + x4 + x5 + x6;
}

// Leaves the net rate of each specified-head cell in BUFF and returns the totals. Each cell is
// computed by flow_constant_head_cell, which adds to the sum of its own block.
FlowTotals flow_constant_head_flows(const LayerTerms& t, const CellView& v, bool chtoch,
                                    const CellFaceFlows* horizontal) {
  const Shape& s = v.shape;
  // Clearing must come first: the loop below writes specified-head cells alone, and the other
  // cells have to read 0 in a full record.
  parallel_fill(v.buff.data(), std::ptrdiff_t(v.buff.size()), 0.0f);
  // The cells of each layer over fixed blocks (a package's own face flows
  // on the calling thread), then the layers in order.
  const std::ptrdiff_t cells = static_cast<std::ptrdiff_t>(v.layer_cells());
  const std::ptrdiff_t work = horizontal ? 1 : cells;
  const std::size_t ncol = static_cast<std::size_t>(s.ncol);
  FlowTotals totals;
  for (int k = 1; k <= s.nlay; ++k) {
    const bool limit_here = t.top_limited(k);
    const bool limit_below = k < s.nlay && t.top_limited(k + 1);
    const std::size_t o = s.at(1, 1, k);
    totals += block_sums<FlowTotals>(cells, work, [&](std::ptrdiff_t x0, std::ptrdiff_t x1, FlowTotals& sum) {
      for (std::size_t x = std::size_t(x0); x < std::size_t(x1); ++x) {
        const std::size_t n = o + x;
        if (v.ibound[n] >= 0) continue;
        // Row and column from the position in the layer: with 10 columns, x = 23 is row 3, column
        // 4.
        const int i = static_cast<int>(x / ncol) + 1, j = static_cast<int>(x % ncol) + 1;
        v.buff[n] = flow_constant_head_cell(v, j, i, k, limit_here, limit_below, chtoch, &sum, horizontal);
      }
    });
  }
  return totals;
}

namespace {

// BUFF cleared over the box r, its rows over the threads.
void clear_box(const CellView& v, const CellRange& r) {
  const Shape& s = v.shape;
  const std::ptrdiff_t rows = std::ptrdiff_t(r.r2 - r.r1 + 1) * (r.l2 - r.l1 + 1);
  // Returning here for an empty box also keeps per_layer from being 0 in the division below.
  if (rows <= 0 || r.c2 < r.c1) return;
  const int per_layer = r.r2 - r.r1 + 1;
  parallel_ranges(rows, rows * (r.c2 - r.c1 + 1), [&](std::ptrdiff_t q0, std::ptrdiff_t q1) {
    for (std::ptrdiff_t q = q0; q < q1; ++q) {
      // Rows are numbered through all layers of the box. With 4 rows per layer starting at row 2,
      // q = 5 is row 3 of the second layer.
      const int k = r.l1 + int(q / per_layer), i = r.r1 + int(q % per_layer);
      float* row = &v.buff[s.at(r.c1, i, k)];
      std::fill(row, row + (r.c2 - r.c1 + 1), 0.0f);
    }
  });
}

// The faces in direction dir of the cells of r: without the grid's last
// column, row or layer in that direction.
CellRange faces_of_box(const Shape& s, int dir, CellRange r) {
  assert(dir >= 1 && dir <= 3);
  // A face belongs to the cell on its lower-index side, so the last cell has none. In a grid of 10
  // columns, columns 8 to 10 leave faces 8 to 9, and column 10 alone leaves an empty range.
  if (dir == 1 && r.c2 == s.ncol) --r.c2;
  if (dir == 2 && r.r2 == s.nrow) --r.r2;
  if (dir == 3 && r.l2 == s.nlay) --r.l2;
  return r;
}

}  // namespace

// For callers that compute their own face flows: the whole box is cleared and the cells that have
// a face are returned. Cells at the far edge of the grid thus stay 0.
CellRange flow_face_range(const CellView& v, int dir, CellRange r) {
  clear_box(v, r);
  return faces_of_box(v.shape, dir, r);
}

void flow_face_flows(const LayerTerms& t, const CellView& v, int dir, const CellRange& range, bool chtoch,
                     const CellFaceFlows* horizontal) {
  const Shape& s = v.shape;
  // BUFF is cleared over the range: the cells without a face in the
  // direction here, the others as their flows are stored.
  const CellRange r = faces_of_box(s, dir, range);
  // `rest` is the part that faces_of_box cut off. With 10 columns and a range of 8 to 10 it is
  // column 10; with a range of 3 to 5 it starts at 6 and ends at 5, so clear_box does nothing.
  // This must precede the return for an empty face range, or the last column, row or layer would
  // keep old values.
  CellRange rest = range;
  if (dir == 1) rest.c1 = r.c2 + 1;
  if (dir == 2) rest.r1 = r.r2 + 1;
  if (dir == 3) rest.l1 = r.l2 + 1;
  clear_box(v, rest);
  const int c1 = r.c1, c2 = r.c2, r1 = r.r1, r2 = r.r2, l1 = r.l1, l2 = r.l2;

  // Index distance to the cell across the face, for arrays stored by column, then row, then layer.
  const std::size_t step = dir == 1 ? 1 : dir == 2 ? static_cast<std::size_t>(s.ncol) : v.layer_cells();
  const std::span<const float> cond = dir == 1 ? v.condrow : dir == 2 ? v.condcol : v.condlay;
  if (l2 < l1 || r2 < r1 || c2 < c1) return;
  // Each cell's flow on its own: the rows of a layer over the threads (the
  // flows of a callback stay on the calling thread).
  const std::ptrdiff_t rows = r2 - r1 + 1;
  const std::ptrdiff_t work = horizontal && dir != 3 ? 1 : rows * (c2 - c1 + 1);
  for (int k = l1; k <= l2; ++k) {
    // Layer k + 1 exists here because faces_of_box has taken the last layer out of the range.
    const bool limit = dir == 3 && t.top_limited(k + 1);
    const std::span<const float> top_below = dir == 3 ? v.layer_top(k + 1) : std::span<const float>();
    parallel_ranges(rows, work, [&](std::ptrdiff_t i0, std::ptrdiff_t i1) {
      for (int i = r1 + int(i0); i < r1 + int(i1); ++i)
        for (int j = c1; j <= c2; ++j) {
          const std::size_t n = s.at(j, i, k);
          const std::size_t m = n + step;
          // With `chtoch` neither cell may be inactive. Without it at least one must be active, so
          // a face between two specified-head cells gets 0.
          const bool flows = chtoch ? v.ibound[n] != 0 && v.ibound[m] != 0 : v.ibound[n] > 0 || v.ibound[m] > 0;
          if (!flows) {
            v.buff[n] = 0.0f;
            continue;
          }
          // The callback gives horizontal faces only, so vertical flows still come from the
          // conductances. Its right and front values already have the sign of BUFF and are not
          // reversed.
          if (horizontal && dir != 3) {
            const std::array<double, 4> q = (*horizontal)(j, i, k);
            v.buff[n] = static_cast<float>(dir == 1 ? q[1] : q[3]);
            continue;
          }
          double h2 = v.hnew[m];
          if (limit) {
            const float tb = top_below[n - s.at(1, 1, k)];
            // Same limit as in flow_vertical_correction: flow down to a cell whose head is below
            // its top depends on the top.
            if (static_cast<float>(h2) < tb) h2 = tb;
          }
          v.buff[n] = diff(v.hnew[n], h2) * cond[n];
        }
    });
  }
}

// ---- budget routines --------------------------------------------------------------------

void flow_budget_storage(const LayerTerms& t, int cbcunit, int KSTP, int KPER) {
  // Binds the layer terms to the standard kernel and hands it to the overload below. A package
  // with its own storage kernel calls that overload directly.
  const auto flows = [&t](const CellView& v, float delt) { return flow_storage_flows(t, v, delt); };
  flow_budget_storage(flows, cbcunit, KSTP, KPER);
}

void flow_budget_storage(const StorageFlows& flows, int cbcunit, int KSTP, int KPER) {
  ModelGlobal& g = gbl();
  const BasicData& bs = bas();
  // A steady period keeps the row, with no flow and no record.
  if (g.SSFLAG(KPER) != 0) {
    append_budget_row(kStorage, 0.0f, 0.0f);
    return;
  }
  const CellView v = cell_view(g);
  // The kernel must both fill BUFF and return the totals. The record is written right after it,
  // before another term reuses BUFF.
  const FlowTotals f = flows(v, bs.DELT);
  cbc_write_array(cbc_save_step(cbcunit, KSTP, KPER, g, bs), kStorage, v.buff);
  append_budget_row(kStorage, static_cast<float>(f.in), static_cast<float>(f.out));
}

void flow_budget_constant_head(const LayerTerms& t, int cbcunit, int KSTP, int KPER) {
  const auto flows = [&t](const CellView& v, bool chtoch) { return flow_constant_head_flows(t, v, chtoch); };
  flow_budget_constant_head(flows, cbcunit, KSTP, KPER);
}

void flow_budget_constant_head(const ConstantHeadFlows& flows, int cbcunit, int KSTP, int KPER) {
  ModelGlobal& g = gbl();
  const BasicData& bs = bas();
  const CellView v = cell_view(g);
  const CbcStep out = cbc_step(cbcunit, KSTP, KPER, g, bs);
  // Computed whatever the output mode, since the budget row needs the totals even when nothing is
  // saved or listed.
  const FlowTotals f = flows(v, bs.CHTOCHFLAG != 0);

  // The specified-head cells, listed or as a compact list, in layer, row,
  // column order; the full record is BUFF.
  if (out.mode == CbcMode::Full) {
    cbc_write_array(out, kConstantHead, v.buff);
  } else if (out.mode == CbcMode::Compact || out.lists()) {
    const Shape& s = v.shape;
    if (out.mode == CbcMode::Compact) {
      // The compact record begins with its number of cells, so they are counted beforehand. The
      // loop below must select cells by the same test, IBOUND below 0, or count and list would
      // disagree.
      const int nch = static_cast<int>(std::count_if(v.ibound.begin(), v.ibound.end(), [](int ib) { return ib < 0; }));
      cbc_begin_cells(out, kConstantHead, nch);
    }
    RateListing listing(out, kConstantHead, grid_listing());
    for (int k = 1; k <= s.nlay; ++k)
      for (int i = 1; i <= s.nrow; ++i)
        for (int j = 1; j <= s.ncol; ++j) {
          const std::size_t n = s.at(j, i, k);
          if (v.ibound[n] >= 0) continue;
          if (out.lists())
            listing.cell(k, i, j, v.buff[n]);
          else
            cbc_cell(out, j, i, k, v.buff[n]);
        }
  }
  append_budget_row(kConstantHead, static_cast<float>(f.in), static_cast<float>(f.out));
}

void flow_budget_face(const LayerTerms& t, int cbcunit, int KSTP, int KPER, int IDIR, int IBDRET, int IC1, int IC2,
                      int IR1, int IR2, int IL1, int IL2) {
  const auto flows = [&t](const CellView& v, int dir, const CellRange& range, bool chtoch) {
    flow_face_flows(t, v, dir, range, chtoch);
  };
  flow_budget_face(flows, cbcunit, KSTP, KPER, IDIR, IBDRET, IC1, IC2, IR1, IR2, IL1, IL2);
}

void flow_budget_face(const FaceFlows& flows, int cbcunit, int KSTP, int KPER, int IDIR, int IBDRET, int IC1, int IC2,
                      int IR1, int IR2, int IL1, int IL2) {
  ModelGlobal& g = gbl();
  const BasicData& bs = bas();
  const int ncol = g.NCOL, nrow = g.NROW, nlay = g.NLAY;
  // Any direction other than 1 or 2 is taken as the layer direction.
  const int dir = IDIR == 1 ? 1 : IDIR == 2 ? 2 : 3;

  const CbcStep out = cbc_save_step(cbcunit, KSTP, KPER, g, bs);
  // Nothing to do when no record is saved and the caller does not want the flows in BUFF.
  if (!out.saves() && IBDRET == 0) return;

  // The range: the whole grid for records, else the caller's box with the
  // faces that enter it.
  CellRange r{1, ncol, 1, nrow, 1, nlay};
  if (!out.saves()) {
    r = {std::max(IC1, 1), std::min(IC2, ncol), std::max(IR1, 1), std::min(IR2, nrow), std::max(IL1, 1),
         std::min(IL2, nlay)};
    // The face between columns c1 - 1 and c1 is stored with column c1 - 1, so the box grows by one
    // on that side. A box from column 4 starts at 3; one from column 1 stays at 1.
    if (dir == 1) r.c1 = std::max(r.c1 - 1, 1);
    if (dir == 2) r.r1 = std::max(r.r1 - 1, 1);
    if (dir == 3) r.l1 = std::max(r.l1 - 1, 1);
  }

  // No face in a direction with one cell.
  if ((dir == 1 && ncol == 1) || (dir == 2 && nrow == 1) || (dir == 3 && nlay == 1)) return;

  const CellView v = cell_view(g);
  flows(v, dir, r, bs.CHTOCHFLAG != 0);
  cbc_write_array(out, kFaceText[dir - 1], v.buff);
}

}  // namespace pel
