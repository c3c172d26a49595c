// Checks of the layer arrays a flow-property package reads, made where the
// values stand (the line of the file that holds them).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "util/arrayread.h"

namespace pel {

// " of layer K at row i, column j" for value n (0-based) of a layer array.
std::string layer_cell_text(std::size_t n, int K, int ncol);

// Every value of a layer array finite and not negative.  A negative
// conductivity, leakance or storage coefficient makes the flow equation
// unsolvable (a logarithmic mean of values of opposite sign has no value, a
// harmonic mean can divide by zero); zeros are meaningful (no flow across a
// face, node elimination).  The message is built only for a bad value.
void check_layer_values(const ValuePlaces& where, std::span<const float> v, std::string_view label, int K, int ncol);
// The same for any array of one value per column and row: every value finite
// and, with `nonnegative`, not negative; `what` names the array in the
// message, followed by " at row i, column j".
void check_grid_values(const ValuePlaces& where, std::span<const float> v, std::string_view what, int ncol,
                       bool nonnegative);

// Wetting thresholds: finite, and negative (only the cell below may wet the
// cell) only where there is a cell below.
void check_wetdry_values(const ValuePlaces& where, std::span<const float> v, int K, int nlay, int ncol);

}  // namespace pel
