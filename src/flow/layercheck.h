// Checks of the layer arrays a flow-property package reads, made where the
// values stand (the line of the file that holds them).
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/arrayread.h"

namespace pel {

// " of layer K at row i, column j" for value n (0-based) of a layer array.
std::string layer_cell_text(std::size_t n, int K, int ncol);

// Every value of a layer array finite and not negative.  A negative
// conductivity, leakance or storage coefficient makes the flow equation
// unsolvable (a logarithmic mean of values of opposite sign has no value, a
// harmonic mean can divide by zero); zeros are meaningful (no flow across a
// face, node elimination).  The message is built only for a bad value.
// With `use`, only the values whose entry of `use` is not 0 are checked.
void check_layer_values(const ValuePlaces& where, std::span<const float> v, std::string_view label, int K, int ncol,
                        std::span<const char> use = {});
// The same for any array of one value per column and row: every value finite
// and, with `nonnegative`, not negative; `what` names the array in the
// message, followed by " at row i, column j".
void check_grid_values(const ValuePlaces& where, std::span<const float> v, std::string_view what, int ncol,
                       bool nonnegative, std::span<const char> use = {});

// Whether the run can use cell (j, i, k): IBOUND not 0, or a cell that
// wetting can turn active.
using CellUse = std::function<bool(int j, int i, int k)>;

// Whether the wetting of the grid's flow package (BCF6, LPF or HUF2) can
// turn cell (j, i, k) active: a wettable layer and a threshold above 0, or
// below 0 (wetted from the cell below only) above the bottom layer.
bool flow_cell_can_wet(int j, int i, int k);
// IBOUND of the cell not 0, or flow_cell_can_wet.
bool flow_cell_usable(int j, int i, int k);

// The value checks of a flow package's layer arrays, made once the package
// knows which cells the run can use (after its wetting thresholds are read):
// a value in a cell that stays inactive -- the no-data value a mapping tool
// writes outside the active area -- is never used by the flow equation and
// is not refused.  The checks run in the order the arrays were read.
class LayerValueChecks {
 public:
  // The checks of the current grid's flow package: without `wetting` the
  // cells the run can use are the active ones, and each array is checked as
  // it is added; with it, the checks wait for finish().
  static LayerValueChecks for_grid(bool wetting);
  // The checks that waited, in the cells the run can use (flow_cell_usable),
  // then, with wetting, the elevations of the cells that wetting can turn
  // active (check_cell_elevations).
  void finish() const;

  // Layer array `v` of layer K, its values at `where`; with `to_below` the
  // values join layer K to layer K + 1 (a vertical leakance or a confining
  // bed), used only where both cells can be used.
  void add(const ValuePlaces& where, std::span<const float> v, std::string_view label, int K, bool to_below = false);
  // Without wetting the usable cells are known before the arrays are read:
  // each array is then checked as it is added, where its values stand.
  void check_at_once(int ncol, int nrow, int nlay, CellUse usable);
  void run(int ncol, int nrow, int nlay, const CellUse& usable) const;

 private:
  struct Entry {
    ValuePlaces where;
    std::span<const float> values;
    std::string label;
    int K;
    bool to_below;
  };
  void check(const Entry& e, int ncol, int nrow, int nlay, const CellUse& usable) const;
  std::vector<Entry> entries_;
  int ncol_ = 0, nrow_ = 0, nlay_ = 0;
  CellUse now_;
  bool wetting_ = false;
};

// Wetting thresholds: finite (else the run stops).  Negative thresholds in
// the bottom layer (only the cell below may wet the cell, and there is none:
// never wetted) are taken with one warning for the layer on listing unit
// `iout`.
void check_wetdry_values(const ValuePlaces& where, std::span<const float> v, int K, int nlay, int ncol, int iout);

// Label of the wetting thresholds in the listing file.
inline constexpr const char* kLabelWETDRY = "        WETDRY PARAMETER";
// The wetting thresholds of layer K of the current grid read from unit `in`
// into `wetdry` and checked (check_wetdry_values).
void read_wetdry_layer(std::span<float> wetdry, int K, int in);

}  // namespace pel
