// VOV2: what the package's own files share besides the module.
#pragma once

#include "swi/vov2.h"
#include "util/stop.h"

namespace pel {

// The most zeta surfaces: a surface number is written in two columns of the
// zeta-record and cell-by-cell labels, and surface NSRF + 1 must fit too.
inline constexpr int kVov2MaxSurfaces = 98;

// A zeta value read for a cell of top `top` and bottom `bot`: a value less
// than 0.001 above the bottom (or below it) becomes the bottom; then a value
// as read above top - 0.001 becomes the top.  Single precision, as the
// surfaces are kept.
inline float vov2_snap_zeta(float read, float top, float bot) {
  float z = read;
  if (read != bot && read < bot + 0.001f) z = bot;
  if (read > top - 0.001f) z = top;
  return z;
}

// The output units of dataset 1 (zeta file |ISWIZT| binary, cell-by-cell
// budget ISWICB > 0 binary, observations |ISWIOBS| text when positive and
// binary when negative) must be open entries of the name file of that form,
// never the listing file or an input file; stops the run otherwise.
void vov2_check_output_units(const Vov2& d, const InputPlace& where);

// Adaptive sub-steps (NADPTMX > 1) need the tip and toe moves after each
// sub-step; until those are built the run stops here with a message.
[[noreturn]] void vov2_refuse_adaptive(const InputPlace& where);

}  // namespace pel
