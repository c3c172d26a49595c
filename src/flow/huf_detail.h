// Column geometry shared by the files of the hydrogeologic-unit package:
// the elevations of one column as the mapping sees them, the work column
// and the two span searches of a unit in a column.
#pragma once

#include <cstddef>

#include "basic/global.h"
#include "flow/huf.h"

namespace pel::hufcol {

// The elevations of one column as the mapping sees them; x is the cell's
// index within its layer.
struct Geo {
  const CellView& v;
  const HufData& h;
  std::size_t nlc;
  int nlay;

  Geo(const CellView& view, const HufData& hd) : v(view), h(hd), nlc(view.layer_cells()), nlay(view.shape.nlay) {}
  const float* surf(int idx) const {
    return v.botelev.data() + static_cast<std::size_t>(idx - v.surface_lower) * nlc;
  }
  int lb(int k) const { return v.laybotidx[static_cast<std::size_t>(k - 1)]; }
  float top(int k, std::size_t x) const { return surf(lb(k) - 1)[x]; }
  float bot(int k, std::size_t x) const { return surf(lb(k))[x]; }
  // The next elevation below the bottom (the bottom of the layer below when
  // no confining bed lies between).
  float below(int k, std::size_t x) const { return surf(lb(k) + 1)[x]; }
  std::size_t n(int k, std::size_t x) const { return static_cast<std::size_t>(k - 1) * nlc + x; }
  int ib(int k, std::size_t x) const { return v.ibound[n(k, x)]; }
  double hnew(int k, std::size_t x) const { return v.hnew[n(k, x)]; }
  // The top, lowered to the head in a convertible layer.
  float ctop(int k, std::size_t x) const {
    const float t = top(k, x);
    const double hd = hnew(k, x);
    return h.LTHUF(k) != 0 && hd < t ? static_cast<float>(hd) : t;
  }
  float centre(int k, std::size_t x) const { return (ctop(k, x) + bot(k, x)) * 0.5f; }
  float midbelow(int k, std::size_t x) const { return (bot(k, x) + below(k, x)) * 0.5f; }
};

// Index of column (j, i) within a layer.
inline std::size_t cell_x(int j, int i, int ncol) {
  return static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(ncol) + static_cast<std::size_t>(j - 1);
}

// Column (j, i) gathered into huf().column, its sums cleared.
HufColumn& gather(const Geo& geo, int j, int i);
// The layer span and the cell-centre span of SGWF2HUF7LAYSPAN and
// SGWF2HUF7VSPAN on a gathered column; the cell-centre search may start at
// `kfirst` when no interval above it can hold TOPU.
bool layspan(const HufColumn& c, float& TOPU, float& BOTU, int& KT, int& KB, bool capped);
bool vspan(const HufColumn& c, float TOPU, float BOTU, int& KT, int& KB, int kfirst = 1);

}  // namespace pel::hufcol
