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

#include "basic/global.h"
#include "flow/bcf.h"
#include "flow/bcf_detail.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {

using bcf_detail::convertible_storage;
using bcf_detail::convertible_thickness;

namespace {

constexpr int kWettedMark = 30000;  // IBOUND of a cell wetted in the current layer pass

// The pending conversions of the pass as one listing line (heading first,
// once per pass).
void flush_conversions(BcfData& b, int K, const WetDryTick& t) {
  Unit& out = grid_listing();
  if (!b.conversion_heading) {
    fput(out,
         "1X,/,1X,\"CELL CONVERSIONS FOR ITER.=\",I3,\"  LAYER=\",I3,\"  STEP=\",I3,\"  PERIOD=\",I3,\"   (ROW,COL)\"",
         t.iter, K, t.kstp, t.kper);
    b.conversion_heading = true;
  }
  FormatWriter w(Format::get("1X,3X,5(A,\"(\",I3,\",\",I3,\")   \")"));
  for (int n = 0; n < b.nconversions; ++n) {
    w.put(FmtArg(b.conversions[static_cast<std::size_t>(n)].code));
    w.put(FmtArg(b.conversions[static_cast<std::size_t>(n)].row));
    w.put(FmtArg(b.conversions[static_cast<std::size_t>(n)].col));
  }
  fwrite_unit(out, w.finish());
  b.nconversions = 0;
}

void add_conversion(BcfData& b, const char* code, int i, int j, int K, const WetDryTick& t) {
  b.conversions[static_cast<std::size_t>(b.nconversions++)] = {code, i, j};
  if (b.nconversions == 5) flush_conversions(b, K, t);
}

std::string free_pair(double a, double b) {
  char buf[80];
  std::snprintf(buf, sizeof buf, " %.15G %.15G", a, b);
  return buf;
}

}  // namespace

// ---- kernels -----------------------------------------------------------------------

void bcf_advance(const BcfData& b, const CellView& v) {
  const Shape& s = v.shape;
  const std::size_t nlc = v.layer_cells();
  for (int k = 1; k <= s.nlay; ++k) {
    if (!convertible_thickness(b.LAYCON(k))) continue;
    const std::size_t o = s.at(1, 1, k);
    const float* wetdry = &b.WETDRY(1, 1, b.thk_slice(k));
    const std::span<const float> bot = v.layer_bottom(k);
    for (std::size_t x = 0; x < nlc; ++x)
      if (v.ibound[o + x] == 0 && wetdry[x] != 0.0f) v.headstep[o + x] = bot[x];
  }
}

void bcf_storage_terms(const BcfData& b, const CellView& v, float tled) {
  const Shape& s = v.shape;
  const std::size_t nlc = v.layer_cells();
  for (int k = 1; k <= s.nlay; ++k) {
    const std::size_t o = s.at(1, 1, k);
    const float* sc1 = b.PRIMSTOR.data() + o;
    if (!convertible_storage(b.LAYCON(k))) {
      for (std::size_t x = 0; x < nlc; ++x) {
        const std::size_t n = o + x;
        if (v.ibound[n] <= 0) continue;
        const float sc = tled * sc1[x];
        v.diag[n] -= sc;
        v.rhs[n] -= sc * v.headstep[n];
      }
      continue;
    }
    const float* sc2 = &b.SECSTOR(1, 1, b.sto_slice(k));
    const std::span<const float> top = v.layer_top(k);
    for (std::size_t x = 0; x < nlc; ++x) {
      const std::size_t n = o + x;
      if (v.ibound[n] <= 0) continue;
      const float s1 = sc1[x] * tled;
      const float s2 = sc2[x] * tled;
      const float h = static_cast<float>(v.hnew[n]);
      const float hold = v.headstep[n];
      const float snew = h > top[x] ? s1 : s2;
      const float sold = hold > top[x] ? s1 : s2;
      v.diag[n] -= snew;
      v.rhs[n] = v.rhs[n] - (hold - top[x]) * sold - top[x] * snew;
    }
  }
}

void bcf_vertical_correction(const BcfData& b, const CellView& v) {
  const Shape& s = v.shape;
  const int nlay = s.nlay;
  const std::size_t nlc = v.layer_cells();
  for (int k = 1; k <= nlay; ++k) {
    const std::size_t o = s.at(1, 1, k);
    if (k > 1 && convertible_storage(b.LAYCON(k))) {
      const std::span<const float> top = v.layer_top(k);
      const std::size_t above = s.at(1, 1, k - 1);  // CONDLAY of the face above
      for (std::size_t x = 0; x < nlc; ++x) {
        if (v.ibound[o + x] <= 0) continue;
        const float h = static_cast<float>(v.hnew[o + x]);
        if (h < top[x]) v.rhs[o + x] += (top[x] - h) * v.condlay[above + x];
      }
    }
    if (k < nlay && convertible_storage(b.LAYCON(k + 1))) {
      const std::span<const float> top = v.layer_top(k + 1);
      const std::size_t below = s.at(1, 1, k + 1);
      for (std::size_t x = 0; x < nlc; ++x) {
        if (v.ibound[o + x] <= 0) continue;
        const float h = static_cast<float>(v.hnew[below + x]);
        if (h < top[x]) v.rhs[o + x] -= (top[x] - h) * v.condlay[o + x];
      }
    }
  }
}

void bcf_wetdry_layer(BcfData& b, const CellView& v, float dryhead, int K, int m, const WetDryTick& tick) {
  const Shape& s = v.shape;
  const int ncol = s.ncol, nrow = s.nrow, nlay = s.nlay;
  const std::size_t nlc = v.layer_cells();
  const bool wet = b.WETFLAG != 0;

  // 1. wetting only in every WETINTERVAL-th iteration
  const bool try_wet = wet && tick.iter % b.WETINTERVAL == 0;
  b.nconversions = 0;
  b.conversion_heading = false;

  const float* hk = &b.HK(1, 1, m);
  const float* wetdry = wet ? &b.WETDRY(1, 1, m) : nullptr;
  const std::span<const float> bot = v.layer_bottom(K);
  const std::span<const float> top = v.layer_top(K);
  const bool type3 = b.LAYCON(K) == 3;
  const bool logarith = b.LAYAVG(K) == 30;

  // 2. every cell, rows outermost
  for (int i = 1; i <= nrow; ++i)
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
        add_conversion(b, "WET", i, j, K, tick);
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
      add_conversion(b, "DRY", i, j, K, tick);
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
  if (b.nconversions > 0) flush_conversions(b, K, tick);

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
  // 3. storage
  if (g.SSFLAG(KPER) == 0) bcf_storage_terms(b, v, 1.0f / bas().DELT);
  // 4. vertical-flow correction
  bcf_vertical_correction(b, v);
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
}

}  // namespace pel
