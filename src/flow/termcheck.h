// Terms of the flow equation that a flow-property package makes from its
// layer arrays -- face conductances, storage capacities -- are single-precision
// numbers: a value near the end of the range (1e38) times a cell's width or
// area, or in the product of a harmonic mean, is no longer a finite number,
// and the solver would meet it only as a residual that is not a number.  The
// package looks over the terms where it makes them (once at input for the
// terms that stay, once a time step for those that follow the heads, never
// in each outer iteration) and names the array and the value that made a
// bad one, on the line where the value stands.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/array.h"
#include "util/arrayread.h"

namespace pel {

// One value of a layer array: the array's label ("TRANSMIS. ALONG ROWS"),
// the value and where it stands.
struct TermValue {
  std::string_view label;
  float value = 0.0f;
  InputPlace place;
};
// A layer array as read: its values (one per cell of the layer, column
// fastest) and where they stand (null: not known, then the file it was read
// from).
struct LayerSource {
  std::string_view label;
  std::span<const float> values;
  const ValuePlaces* places = nullptr;
  std::string_view file = {};
  TermValue at(std::size_t x) const {
    return {label, values[x], places ? places->at(x) : InputPlace{std::string(file), 0}};
  }
};

// Where layer K's values stand, from a package's list of kept places
// ([K - 1]); none when they were not kept.
inline const ValuePlaces* place_list(const std::vector<ValuePlaces>& places, int K) {
  const std::size_t k = static_cast<std::size_t>(K - 1);
  return K >= 1 && k < places.size() ? &places[k] : nullptr;
}

// Faces of a cell: to the next column, the next row, the layer below.
enum class CellFace { Row, Col, Below };

// The first cell (index within layer K, column fastest) whose term of face
// `f` in `terms` (layer K's slab of CONDROW, CONDCOL or CONDLAY) is not a
// finite number, the cell and its neighbour both used (IBOUND not 0 in
// `ibound`, the whole grid); the layer's size when there is none.
std::size_t first_face_not_finite(std::span<const float> terms, CellFace f, int K, const Shape& s,
                                  std::span<const int> ibound);
// The first cell of layer K in use whose term in `terms` (layer K's slab of
// a per-cell term) is not a finite number; the layer's size when none.
std::size_t first_cell_not_finite(std::span<const float> terms, int K, const Shape& s, std::span<const int> ibound);

// The stop for face f of cell x of layer K, made by package `pkg` from the
// cell's value `a` and its neighbour's `b` (the same array along a row or a
// column, the layer below's array for a vertical face); a `b` without a
// label: a vertical face made from `a` alone, times the cell's area.  The
// message stands on the line of the larger of the two values.
[[noreturn]] void stop_face_not_finite(std::string_view pkg, CellFace f, int K, std::size_t x, const Shape& s,
                                       const TermValue& a, const TermValue& b);
// The stop for the per-cell term `term` ("storage capacity") of cell x of
// layer K, made from `a` times the cell's area.
[[noreturn]] void stop_cell_not_finite(std::string_view pkg, std::string_view term, int K, std::size_t x,
                                       const Shape& s, const TermValue& a);

// The horizontal conductances of layer K (CONDROW, CONDCOL) looked over
// once made: one that is not a finite number between two cells in use stops
// the run for package `pkg`, naming the values of `source` (the array they
// were made from) at the two cells.
void check_horizontal_terms(std::string_view pkg, int K, const LayerSource& source);
// The vertical conductances of layer K (CONDLAY) the same way, made from
// `upper` (layer K's array) and `lower` (layer K + 1's).
void check_vertical_terms(std::string_view pkg, int K, const LayerSource& upper, const LayerSource& lower);

}  // namespace pel
