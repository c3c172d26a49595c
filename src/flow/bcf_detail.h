// Helpers shared by the block-centred flow sources (not part of the
// package's interface).
#pragma once

#include <cstddef>

#include "basic/global.h"

namespace pel::bcf_detail {

// Cells of one layer, and the 0-based offset of layer K's first cell.
inline std::size_t layer_cells(const ModelGlobal& g) {
  return static_cast<std::size_t>(g.NCOL) * static_cast<std::size_t>(g.NROW);
}
inline std::size_t layer_offset(const ModelGlobal& g, int K) {
  return static_cast<std::size_t>(K - 1) * layer_cells(g);
}

// BOTELEV surface `index` (0 = top of the model) as a flat layer slice.
inline const float* surface(const ModelGlobal& g, int index) {
  return g.BOTELEV.data() + static_cast<std::size_t>(index - g.BOTELEV.lower(2)) * layer_cells(g);
}
inline const float* layer_bottom(const ModelGlobal& g, int K) { return surface(g, g.LAYBOTIDX(K)); }
inline const float* layer_top(const ModelGlobal& g, int K) { return surface(g, g.LAYBOTIDX(K) - 1); }

inline bool convertible_thickness(int laycon) { return laycon == 1 || laycon == 3; }
inline bool convertible_storage(int laycon) { return laycon == 2 || laycon == 3; }

}  // namespace pel::bcf_detail
