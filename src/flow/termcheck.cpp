// Flow terms that are not finite numbers, found where a flow-property
// package makes them, and the message naming the value that made them.
#include "flow/termcheck.h"

#include <cmath>
#include <string>
#include <utility>

#include "basic/global.h"
#include "util/stop.h"
#include "util/words.h"

namespace pel {
namespace {

// The neighbour of cell x (within its layer) across face f, in the whole
// grid's numbering, given the cell's own number n.
std::size_t neighbour(CellFace f, std::size_t n, const Shape& s) {
  // No bounds test here: at the last column n + 1 would be the first cell of the next row, so
  // has_face must have accepted the face first.
  switch (f) {
    case CellFace::Row: return n + 1;
    case CellFace::Col: return n + static_cast<std::size_t>(s.ncol);
    default: return n + static_cast<std::size_t>(s.ncol) * static_cast<std::size_t>(s.nrow);
  }
}

// x counts from 0 within the layer while K counts from 1. With 4 columns, x = 3 gives 3 % 4 + 1 =
// 4, which is not below 4, so the last column has no Row face.
bool has_face(CellFace f, std::size_t x, int K, const Shape& s) {
  const std::size_t ncol = static_cast<std::size_t>(s.ncol);
  switch (f) {
    case CellFace::Row: return x % ncol + 1 < ncol;
    case CellFace::Col: return x / ncol + 1 < static_cast<std::size_t>(s.nrow);
    default: return K < s.nlay;
  }
}

// Cell x (within layer K, column fastest) as a message names it.
std::string layer_cell_text(int K, std::size_t x, int ncol) {
  // Integer division gives the row and the remainder the column, both shifted to count from 1:
  // with 5 columns, x = 7 is row 2, column 3.
  const int i = static_cast<int>(x / static_cast<std::size_t>(ncol)) + 1;
  const int j = static_cast<int>(x % static_cast<std::size_t>(ncol)) + 1;
  return cell_text(K, i, j);
}

}  // namespace

// Returns an index within the layer, or terms.size() when no face qualifies, so callers compare
// with the size before using it.
std::size_t first_face_not_finite(std::span<const float> terms, CellFace f, int K, const Shape& s,
                                  std::span<const int> ibound) {
  // terms covers one layer but ibound the whole grid; this offset turns x into the grid-wide
  // number n.
  const std::size_t first = s.at(1, 1, K);
  for (std::size_t x = 0; x < terms.size(); ++x) {
    if (std::isfinite(terms[x])) continue;
    const std::size_t n = first + x;
    // The order matters: has_face guards the neighbour lookup, which could otherwise run past the
    // end of ibound. A non-finite term on the grid's edge or beside a cell with ibound 0 is passed
    // over.
    if (has_face(f, x, K, s) && ibound[n] != 0 && ibound[neighbour(f, n, s)] != 0) return x;
  }
  return terms.size();
}

std::size_t first_cell_not_finite(std::span<const float> terms, int K, const Shape& s, std::span<const int> ibound) {
  const std::size_t first = s.at(1, 1, K);
  for (std::size_t x = 0; x < terms.size(); ++x)
    if (!std::isfinite(terms[x]) && ibound[first + x] != 0) return x;
  return terms.size();
}

void stop_face_not_finite(std::string_view pkg, CellFace f, int K, std::size_t x, const Shape& s,
                          const TermValue& a, const TermValue& b) {
  std::size_t y = x;  // the neighbour's index within its layer
  if (f == CellFace::Row) y = x + 1;
  if (f == CellFace::Col) y = x + static_cast<std::size_t>(s.ncol);
  // Across the Below face the neighbour keeps the same x and only the layer changes.
  const int K2 = f == CellFace::Below ? K + 1 : K;
  std::string what = std::string(pkg) + ": the conductance between " + layer_cell_text(K, x, s.ncol) + " and " +
                     layer_cell_text(K2, y, s.ncol) + ", made from " + std::string(a.label);
  std::string value = value_text(a.value);
  InputPlace at = a.place;
  // An empty second label means the term came from a single value, so b's value and place are left
  // out of the message.
  if (b.label.empty()) {
    what += " times the cell area";
  } else {
    // A shared label is written once, yet both values are still listed.
    if (b.label != a.label) what += " and " + std::string(b.label);
    value += " and " + value_text(b.value);
    // The place reported is that of the value larger in magnitude; a tie, or a NaN in either
    // value, keeps a's place.
    if (std::fabs(b.value) > std::fabs(a.value)) at = b.place;
  }
  stop_input(at, what + ", is not a finite number in single precision: the values there must be smaller", value);
}

void stop_cell_not_finite(std::string_view pkg, std::string_view term, int K, std::size_t x, const Shape& s,
                          const TermValue& a) {
  stop_input(a.place,
             std::string(pkg) + ": the " + std::string(term) + " of " + layer_cell_text(K, x, s.ncol) + " (" +
                 std::string(a.label) + " times the cell area) is not a finite number in single precision",
             value_text(a.value));
}

void check_horizontal_terms(std::string_view pkg, int K, const LayerSource& source) {
  ModelGlobal& g = gbl();
  const Shape s = g.shape();
  const std::span<const int> ibound = std::as_const(g.IBOUND).flat();
  const std::pair<CellFace, std::span<const float>> faces[] = {
      {CellFace::Row, std::as_const(g.CONDROW).slab(K)}, {CellFace::Col, std::as_const(g.CONDCOL).slab(K)}};
  // Row faces are searched before Col faces, and both cells' values come from the same source
  // because they lie in one layer.
  for (const auto& [f, terms] : faces) {
    const std::size_t x = first_face_not_finite(terms, f, K, s, ibound);
    if (x == terms.size()) continue;
    const std::size_t y = f == CellFace::Row ? x + 1 : x + static_cast<std::size_t>(s.ncol);
    stop_face_not_finite(pkg, f, K, x, s, source.at(x), source.at(y));
  }
}

void check_vertical_terms(std::string_view pkg, int K, const LayerSource& upper, const LayerSource& lower) {
  ModelGlobal& g = gbl();
  const Shape s = g.shape();
  const std::span<const float> terms = std::as_const(g.CONDLAY).slab(K);
  // In the bottom layer has_face rejects every cell, so nothing is reported there.
  const std::size_t x = first_face_not_finite(terms, CellFace::Below, K, s, std::as_const(g.IBOUND).flat());
  if (x < terms.size()) stop_face_not_finite(pkg, CellFace::Below, K, x, s, upper.at(x), lower.at(x));
}

}  // namespace pel
