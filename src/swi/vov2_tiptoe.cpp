// VOV2 tip and toe step, after each accepted zeta solution: the surfaces
// kept within their cells, coincident surfaces merged, and the surfaces
// kept as the start of the next sub-step.
#include <algorithm>
#include <cstddef>

#include "basic/global.h"
#include "swi/vov2.h"
#include "swi/vov2_detail.h"

namespace pel {
namespace {

// Surfaces inside a cell before the solve stay between its top and bottom.
void clamp_surfaces(Vov2& d, std::size_t ncells) {
  const int nz = d.NZONES;
  for (int s = 2; s <= nz; ++s)
    for (std::size_t c = 0; c < ncells; ++c)
      if (d.IZETAPOS(c, s) == 0) d.ZETA(c, s) = std::min(d.ZETA(c, 1), std::max(d.ZETA(c, nz + 1), d.ZETA(c, s)));
}

// Surfaces closer than 0.001 (or in the wrong order) take their mean, from
// the top down; a group of such surfaces takes the mean of the group.
void merge_surfaces(Vov2& d, std::size_t ncells) {
  for (std::size_t c = 0; c < ncells; ++c)
    for (int p = 1; p <= d.NSRF - 1; ++p) {
      // Surface p is level p + 1.
      float& a = d.ZETA(c, p + 1);
      float& b = d.ZETA(c, p + 2);
      if (a - b < 0.001f) a = b = 0.5f * (a + b);
      for (int u = p - 1; u >= 1; --u) {
        if (!(d.ZETA(c, u + 1) - d.ZETA(c, p + 2) < 0.001f)) continue;
        float sum = 0.0f;
        for (int v = u; v <= p + 1; ++v) sum += d.ZETA(c, v + 1);
        const float mean = sum / static_cast<float>(p + 2 - u);
        for (int v = u; v <= p + 1; ++v) d.ZETA(c, v + 1) = mean;
      }
    }
}

}  // namespace

void SGWF2VOV2TIPTOE(int, int) {
  Vov2& d = vov2();
  const ModelGlobal& g = gbl();
  const std::size_t ncells = g.shape().at(g.NCOL, g.NROW, g.NLAY) + 1;
  clamp_surfaces(d, ncells);
  merge_surfaces(d, ncells);
  for (int n = 1; n <= d.NZONES; ++n) {
    const auto z = d.ZETA.plane(n);
    std::copy(z.begin(), z.end(), d.ZETASUBOLD.plane(n).begin());
  }
}

}  // namespace pel
