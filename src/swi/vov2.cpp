// VOV2: the advance (top and bottom surfaces, the water table of convertible
// layers, the start-of-step copies), the checks of the output units, and the
// release of the module.
#include "swi/vov2.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

#include "basic/global.h"
#include "swi/vov2_detail.h"
#include "basic/cbcstep.h"
#include "util/arrayread.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {

void vov2_check_output_units(const Vov2& d, const InputPlace& where) {
  // `budget`: the unit is also known as a budget unit, so that output
  // control warns of heads saved on it.
  const auto check = [&](int unit, const char* what, bool binary, bool budget = false) {
    if (unit == 0) return;
    if (unit == std::numeric_limits<int>::min())
      stop_input(where, std::string("VOV2 ") + what + ": no unit has that number", std::to_string(unit));
    // The array readers open their OPEN/CLOSE files on kOpenCloseUnit.
    if (std::abs(unit) == kOpenCloseUnit)
      stop_input(where,
                 std::string("VOV2 ") + what + " must not be unit " + std::to_string(kOpenCloseUnit) +
                     ", which the array readers use",
                 std::to_string(unit));
    if (budget)
      check_cbc_unit(unit, where, "VOV2", std::string("VOV2 ") + what);
    else
      check_data_unit(std::abs(unit), where, std::string("VOV2 ") + what, binary, UnitUse::Output);
  };
  check(d.ISWIZT, "zeta output unit (ISWIZT)", true);
  if (d.ISWICB > 0) check(d.ISWICB, "cell-by-cell budget unit (ISWICB)", true, true);
  check(d.ISWIOBS, "observation output unit (ISWIOBS)", d.ISWIOBS < 0);
}

void SGWF2VOV2SETTOP(int K, bool book) {
  Vov2& d = vov2();
  ModelGlobal& g = gbl();
  const Shape s = g.shape();
  const int nz = d.NZONES;
  const double factor = book ? 1.0 / d.IADPT / d.SWIDELT : 0.0;
  for (int i = 1; i <= g.NROW; ++i)
    for (int j = 1; j <= g.NCOL; ++j) {
      const std::size_t c = s.at(j, i, K);
      if (g.IBOUND[c] == 0) continue;
      const double top = g.BOTELEV(j, i, g.LAYBOTIDX(K) - 1);
      const double bot = g.BOTELEV(j, i, g.LAYBOTIDX(K));
      const double h = g.HNEW[c];
      if (h < top) {
        const float z1 = h > bot ? static_cast<float>(h) : static_cast<float>(bot);
        d.ZETA(c, 1) = z1;
        // The water table fell through the zones below zone 1: the part of
        // each above it drained with the water table, through the cell's
        // boundary (a well pumping the cell down to its interface takes the
        // salt water the falling water table leaves).
        if (book && g.IBOUND[c] > 0 && vov2_holds_zones(bas().DRYHEAD, h, static_cast<float>(bot))) {
          const double vol = double{g.DELR(j) * g.DELC(i) * d.SSZ[c]} * factor;
          for (int z = 2; z <= nz; ++z) {
            const float above = d.ZETA(c, z) - std::max(d.ZETA(c, z + 1), z1);
            if (above > 0.0f) d.ZBUDSRFD(c, z) = static_cast<float>(d.ZBUDSRFD(c, z) + vol * above);
          }
        }
        for (int n = 2; n <= nz; ++n)
          if (d.ZETA(c, n) > z1) d.ZETA(c, n) = z1;
      } else {
        d.ZETA(c, 1) = static_cast<float>(top);
      }
    }
}

void GWF2VOV2AD(int KSTP, int KPER, int GRIDNUM) {
  SGWF2VOV2SETPTR(GRIDNUM);
  Vov2& d = vov2();
  ModelGlobal& g = gbl();
  // The surfaces move over the step's time (its storage terms divide by
  // it): a steady period of length 0 has none.
  if (!(bas().DELT > 0.0f))
    stop_with_message(grid_listing(), "VOV2: time step " + std::to_string(KSTP) + " of stress period " +
                                          std::to_string(KPER) +
                                          " has no length (PERLEN 0); the zeta surfaces need time steps longer than 0");
  const Shape s = g.shape();
  const int nz = d.NZONES;
  if (KSTP == 1 && KPER == 1) {
    std::string bad;
    for (int k = 1; k <= g.NLAY; ++k)
      for (int i = 1; i <= g.NROW; ++i)
        for (int j = 1; j <= g.NCOL; ++j) {
          const float top = g.BOTELEV(j, i, g.LAYBOTIDX(k) - 1);
          const float bot = g.BOTELEV(j, i, g.LAYBOTIDX(k));
          if (bot > top)
            bad += fstr("1X,/,1X,\"Negative cell thickness at (layer,row,col)\",I4,\",\",I4,\",\",I4,/,"
                        "1X,\"Top elevation, bottom elevation:\",1P,2G13.5",
                        k, i, j, top, bot);
          const std::size_t c = s.at(j, i, k);
          for (Planes<float>* z : {&d.ZETA, &d.ZETAOLD, &d.ZETASUBOLD}) {
            (*z)(c, 1) = top;
            (*z)(c, nz + 1) = bot;
          }
        }
    if (!bad.empty()) {
      keep_error_text(bad);
      fwrite_unit(units().output(g.LISTUNIT), bad);
      USTOPMSG("ERROR SWI: NEGATIVE CELL THICKNESSES", kExitInputError);
    }
  }
  for (int k = 1; k <= g.NLAY; ++k)
    if (d.LAYCONV[static_cast<std::size_t>(k - 1)] != 0) SGWF2VOV2SETTOP(k);
  for (int k = 1; k <= g.NLAY; ++k) {
    const int first = d.LAYCONV[static_cast<std::size_t>(k - 1)] == 1 ? 1 : 2;
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        const std::size_t c = s.at(j, i, k);
        if (g.IBOUND[c] == 0) continue;
        for (int n = first; n <= nz; ++n) {
          d.ZETAOLD(c, n) = d.ZETA(c, n);
          d.ZETASUBOLD(c, n) = d.ZETA(c, n);
        }
      }
  }
}

void GWF2VOV2DEALLOC(int GRIDNUM) {
  // Everything the module holds is owned by it and goes with it; the flow
  // package's storage is only referred to by Vov2::flow.
  VOV2DATA.release(GRIDNUM);
}

}  // namespace pel
