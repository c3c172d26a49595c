// Array readers: one array control record (CONSTANT, INTERNAL, EXTERNAL,
// OPEN/CLOSE or the fixed-column form), then the values as free-form text,
// under a format text or as a binary array record; the multiplier; the
// listing echo and the print under the print code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pel {

// `a` holds `count` values.
void UREAD1DREAL(std::span<float> a, std::string_view label, int count, int in, int iout);
// `a` holds ncol*nrow values, column fastest.  layer > 0 names the layer,
// 0 none, < 0 marks a cross-section array (rows are layers).
void UREAD2DINT(std::span<std::int32_t> a, std::string_view label, int nrow, int ncol, int layer, int in, int iout);
void UREAD2DREAL(std::span<float> a, std::string_view label, int nrow, int ncol, int layer, int in, int iout);

// Fixed-column fields of a control line or list entry (I10, F10.0 ...): the
// next `width` characters of `line` from the 0-based position `pos`, cut at
// the end of the line.  A comma inside the field ends it early and is passed
// over, so the next field starts after it.  `pos` moves past the field.
std::string_view fixed_field(std::string_view line, std::size_t& pos, std::size_t width);

// An EXTERNAL array or list on a unit that is not open: "External unit
// nnnn is not open" to listing unit `iout` (the screen when it is not open)
// and on the screen, and the run stops.
[[noreturn]] void external_unit_not_open(int unit, int iout);

}  // namespace pel
