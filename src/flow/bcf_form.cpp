// Block-centred flow: the advance and formulate steps.
//
// Every outer iteration the convertible layers (type 1 and 3) are passed one
// by one: dry cells that a neighbour may wet are wetted, cells without
// saturated thickness go dry, and the transmissivities and horizontal
// conductances are rebuilt from the heads.  Then the storage terms
// (transient periods) and the vertical-flow correction are added to
// DIAGCOEF and RHSTERM.  Terms are formed in single precision and added in
// double precision; heads are compared with elevations in single precision.
//
// The role routines restore the grid's module and call the kernels, which
// take the package state and the view of the cell arrays.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "basic/global.h"
#include "flow/bcf.h"
#include "flow/bcf_detail.h"
#include "flow/layerflow.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

using bcf_detail::convertible_thickness;

namespace {


std::string free_pair(double a, double b) {
  char buf[80];
  std::snprintf(buf, sizeof buf, " %.15G %.15G", a, b);
  return buf;
}

}  // namespace

// ---- kernels -----------------------------------------------------------------------

void bcf_advance(const BcfData& b, const CellView& v) {
  for (int k = 1; k <= v.shape.nlay; ++k)
    if (convertible_thickness(b.LAYCON(k))) flow_dry_cells_from_bottom(v, k, b.WETDRY.slab(b.thk_slice(k)));
}

void bcf_wetdry_layer(BcfData& b, const CellView& v, float dryhead, int K, int m, const WetDryTick& tick) {
  const Shape& s = v.shape;
  const int ncol = s.ncol, nrow = s.nrow, nlay = s.nlay;
  const std::size_t nlc = v.layer_cells();
  const bool wet = b.WETFLAG != 0;

  // 1. wetting only in every WETINTERVAL-th iteration
  const bool try_wet = wet && tick.iter % b.WETINTERVAL == 0;
  b.conversions.start();

  const float* hk = &b.HK(1, 1, m);
  const float* wetdry = wet ? &b.WETDRY(1, 1, m) : nullptr;
  const std::span<const float> bot = v.layer_bottom(K);
  const std::span<const float> top = v.layer_top(K);
  const bool type3 = b.LAYCON(K) == 3;
  const bool logarith = b.LAYAVG(K) == 30;

  // 2. every cell, rows outermost.  Without wetting in this iteration each
  // cell is on its own: the rows go over the threads first, and from the
  // row of the first cell that dries or stops the run the rows are passed
  // again in order below, so that the conversion list and the stop are
  // those of one pass in order.
  int from_row = 1;
  if (!try_wet) {
    from_row = flow_rows_until(nrow, ncol, [&](int i) {
      for (int j = 1; j <= ncol; ++j) {
        const std::size_t n = s.at(j, i, K);
        const std::size_t x = n - s.at(1, 1, K);
        if (v.ibound[n] == 0) {
          v.condcol[n] = 0.0f;
          if (logarith) v.buff[n] = 0.0f;
          continue;
        }
        double hd = v.hnew[n];
        if (type3) {
          if (top[x] < bot[x]) return false;
          hd = std::min(hd, static_cast<double>(top[x]));
        }
        const float thck = static_cast<float>(hd - static_cast<double>(bot[x]));
        if (!(thck > 0.0f)) return false;
        if (logarith) {
          v.condcol[n] = hk[x];
          v.buff[n] = thck;
        } else {
          v.condcol[n] = hk[x] * thck;
        }
      }
      return true;
    });
  }
  for (int i = from_row; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) {
      const std::size_t n = s.at(j, i, K);
      const std::size_t x = n - s.at(1, 1, K);  // the cell within its layer
      if (v.ibound[n] == 0) {
        // 2.1 dry or inactive
        const float wd = try_wet ? wetdry[x] : 0.0f;
        bool wetted = false;
        float htmp = 0.0f;
        if (wd != 0.0f) {
          const float turnon = bot[x] + std::abs(wd);
          // A neighbour in the layer wets the cell when it is active and its
          // head reaches the threshold; the neighbours left and behind, passed
          // already, count only when they were not wetted in this pass.
          auto passes = [&](std::size_t nb, bool active_only) {
            const int ib = v.ibound[nb];
            if (active_only ? ib <= 0 || ib == kWettedMark : ib <= 0) return false;
            const float hv = static_cast<float>(v.hnew[nb]);
            if (hv < turnon) return false;
            htmp = hv;
            return true;
          };
          if (K < nlay && v.ibound[n + nlc] >= 1 && static_cast<float>(v.hnew[n + nlc]) >= turnon) {
            htmp = static_cast<float>(v.hnew[n + nlc]);
            wetted = true;
          } else if (wd >= 0.0f) {
            wetted = (j > 1 && passes(s.at(j - 1, i, K), true)) || (j < ncol && passes(s.at(j + 1, i, K), false)) ||
                     (i > 1 && passes(s.at(j, i - 1, K), true)) || (i < nrow && passes(s.at(j, i + 1, K), false));
          }
        }
        if (!wetted) {
          v.condcol[n] = 0.0f;
          if (logarith) v.buff[n] = 0.0f;
          continue;
        }
        if (b.IHDWET == 0)
          v.hnew[n] = bot[x] + b.WETFACTOR * (htmp - bot[x]);
        else
          v.hnew[n] = bot[x] + b.WETFACTOR * std::abs(wd);
        if (K < nlay && v.ibound[n + nlc] != 0) v.condlay[n] = b.VCONDWET[n];
        if (K > 1 && v.ibound[n - nlc] != 0) v.condlay[n - nlc] = b.VCONDWET[n - nlc];
        v.ibound[n] = kWettedMark;
        b.conversions.add("WET", i, j, K, tick, s);
      }

      // 2.2 active, specified-head or just wetted
      double hd = v.hnew[n];
      if (type3) {
        if (top[x] < bot[x])
          stop_with_text(grid_listing(),
                         fstr("1X,\"Negative cell thickness at (Layer,row,col)\",I4,\",\",I4,\",\",I4", K, i, j));
        hd = std::min(hd, static_cast<double>(top[x]));
      }
      const float thck = static_cast<float>(hd - static_cast<double>(bot[x]));
      if (thck > 0.0f) {
        if (logarith) {
          v.condcol[n] = hk[x];
          v.buff[n] = thck;
        } else {
          v.condcol[n] = hk[x] * thck;
        }
        continue;
      }
      // the cell goes dry
      b.conversions.add("DRY", i, j, K, tick, s);
      v.hnew[n] = dryhead;
      v.condcol[n] = 0.0f;
      if (v.ibound[n] < 0)
        stop_with_text(grid_listing(),
                       fstr("1X,/,1X,\"CONSTANT-HEAD CELL WENT DRY\",\" -- SIMULATION ABORTED\"") +
                           fstr("1X,\"LAYER=\",I2,\"   ROW=\",I3,\"   COLUMN=\",I3,\"   ITERATION=\",I3,"
                                "\"   TIME STEP=\",I3,\"   STRESS PERIOD=\",I3",
                                K, i, j, tick.iter, tick.kstp, tick.kper) +
                           free_pair(bot[x], hd) + "\n");
      v.ibound[n] = 0;
      if (K < nlay) v.condlay[n] = 0.0f;
      if (K > 1) v.condlay[n - nlc] = 0.0f;
    }

  // 3. the rest of the conversion list
  b.conversions.flush(K, tick, s);

  // 4. wetted cells become ordinary active cells
  if (wet) {
    const std::size_t o = s.at(1, 1, K);
    for (std::size_t x = 0; x < nlc; ++x)
      if (v.ibound[o + x] == kWettedMark) v.ibound[o + x] = 1;
  }
}

// ---- advance ---------------------------------------------------------------------

void GWF2BCF7AD(int KPER, int grid) {
  SGWF2BCF7SETPTR(grid);
  const BcfData& b = bcf();
  ModelGlobal& g = gbl();
  if (b.WETFLAG == 0 || g.SSFLAG(KPER) != 0) return;
  bcf_advance(b, cell_view(g));
}

// ---- formulate ---------------------------------------------------------------------

void GWF2BCF7FORM(int STEPITER, int KSTP, int KPER, int grid) {
  SGWF2BCF7SETPTR(grid);
  const BcfData& b = bcf();
  ModelGlobal& g = gbl();

  // 1.-2. convertible layers
  for (int k = 1; k <= g.NLAY; ++k)
    if (convertible_thickness(b.LAYCON(k))) SGWF2BCF7WETDRY(k, STEPITER, b.thk_slice(k), KSTP, KPER);

  const CellView v = cell_view(g);
  const LayerTerms t = bcf_layer_terms(b);
  // 3. storage
  if (g.SSFLAG(KPER) == 0) flow_storage_terms(t, v, 1.0f / bas().DELT);
  // 4. vertical-flow correction
  flow_vertical_correction(t, v);
}

// ---- wetting and drying of one convertible layer -------------------------------------

void SGWF2BCF7WETDRY(int K, int STEPITER, int m, int KSTP, int KPER) {
  BcfData& b = bcf();
  bcf_wetdry_layer(b, cell_view(gbl()), bas().DRYHEAD, K, m, {STEPITER, KSTP, KPER});

  // 5. horizontal conductances
  switch (b.LAYAVG(K)) {
    case 0: SGWF2BCF7HARMONIC(K); break;
    case 10: SGWF2BCF7ARITH(K); break;
    case 20: SGWF2BCF7LOGMEAN(K); break;
    default: SGWF2BCF7LOGARITH(K); break;
  }
  // Once a time step, at its first iteration: the conductances follow the
  // heads (the saturated thickness of a LAYCON 1 layer has no upper bound,
  // so a head that rises later in the step is met by the solver's own
  // check of finite values).
  if (STEPITER == 1)
    check_horizontal_terms("BCF6", K, LayerSource{trim(bcf_detail::kHkLabel), std::as_const(b.HK).slab(m),
                                          &b.cond_places[static_cast<std::size_t>(K - 1)]});
}

}  // namespace pel
