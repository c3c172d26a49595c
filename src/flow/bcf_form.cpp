// Block-centred flow: the advance and formulate steps.
//
// Every outer iteration the convertible layers (type 1 and 3) are passed one
// by one: dry cells that a neighbour may wet are wetted, cells without
// saturated thickness go dry, and the transmissivities and horizontal
// conductances are rebuilt from the heads.  Then the storage terms
// (transient periods) and the vertical-flow correction are added to
// DIAGCOEF and RHSTERM.  Terms are formed in single precision and added in
// double precision; heads are compared with elevations in single precision.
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

using namespace bcf_detail;

namespace {

constexpr int kWettedMark = 30000;  // IBOUND of a cell wetted in the current layer pass

// The pending conversions of the pass as one listing line (heading first,
// once per pass).
void flush_conversions(BcfData& b, int STEPITER, int K, int KSTP, int KPER) {
  Unit& out = grid_listing();
  if (!b.conversion_heading) {
    fput(out,
         "1X,/,1X,\"CELL CONVERSIONS FOR ITER.=\",I3,\"  LAYER=\",I3,\"  STEP=\",I3,\"  PERIOD=\",I3,\"   (ROW,COL)\"",
         STEPITER, K, KSTP, KPER);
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

void add_conversion(BcfData& b, const char* code, int i, int j, int STEPITER, int K, int KSTP, int KPER) {
  b.conversions[static_cast<std::size_t>(b.nconversions++)] = {code, i, j};
  if (b.nconversions == 5) flush_conversions(b, STEPITER, K, KSTP, KPER);
}

std::string free_pair(double a, double b) {
  char buf[80];
  std::snprintf(buf, sizeof buf, " %.15G %.15G", a, b);
  return buf;
}

}  // namespace

// ---- advance ---------------------------------------------------------------------

void GWF2BCF7AD(int KPER, int grid) {
  SGWF2BCF7SETPTR(grid);
  BcfData& b = bcf();
  ModelGlobal& g = gbl();
  if (b.WETFLAG == 0 || g.SSFLAG(KPER) != 0) return;
  const std::size_t nlc = layer_cells(g);
  for (int k = 1; k <= g.NLAY; ++k) {
    if (!convertible_thickness(b.LAYCON(k))) continue;
    const std::size_t o = layer_offset(g, k);
    const float* wetdry = b.WETDRY.data() + static_cast<std::size_t>(b.thk_slice(k) - 1) * nlc;
    const float* bot = layer_bottom(g, k);
    const int* ibound = g.IBOUND.data() + o;
    float* hold = g.HEADSTEP.data() + o;
    for (std::size_t x = 0; x < nlc; ++x)
      if (ibound[x] == 0 && wetdry[x] != 0.0f) hold[x] = bot[x];
  }
}

// ---- formulate ---------------------------------------------------------------------

void GWF2BCF7FORM(int STEPITER, int KSTP, int KPER, int grid) {
  SGWF2BCF7SETPTR(grid);
  BcfData& b = bcf();
  ModelGlobal& g = gbl();
  const int nlay = g.NLAY;
  const std::size_t nlc = layer_cells(g);
  const bool transient = g.SSFLAG(KPER) == 0;
  const float tled = transient ? 1.0f / bas().DELT : 0.0f;

  // 1.-2. convertible layers
  for (int k = 1; k <= nlay; ++k)
    if (convertible_thickness(b.LAYCON(k))) SGWF2BCF7WETDRY(k, STEPITER, b.thk_slice(k), KSTP, KPER);

  const int* ibound = g.IBOUND.data();
  const double* hnew = g.HNEW.data();
  double* diag = g.DIAGCOEF.data();
  double* rhs = g.RHSTERM.data();

  // 3. storage
  if (transient) {
    const float* hold = g.HEADSTEP.data();
    for (int k = 1; k <= nlay; ++k) {
      const std::size_t o = layer_offset(g, k);
      const float* sc1 = b.PRIMSTOR.data() + o;
      if (!convertible_storage(b.LAYCON(k))) {
        for (std::size_t x = 0; x < nlc; ++x) {
          if (ibound[o + x] <= 0) continue;
          const float sc = tled * sc1[x];
          diag[o + x] -= sc;
          rhs[o + x] -= sc * hold[o + x];
        }
        continue;
      }
      const float* sc2 = b.SECSTOR.data() + static_cast<std::size_t>(b.sto_slice(k) - 1) * nlc;
      const float* top = layer_top(g, k);
      for (std::size_t x = 0; x < nlc; ++x) {
        if (ibound[o + x] <= 0) continue;
        const float s1 = sc1[x] * tled;
        const float s2 = sc2[x] * tled;
        const float h = static_cast<float>(hnew[o + x]);
        const float snew = h > top[x] ? s1 : s2;
        const float sold = hold[o + x] > top[x] ? s1 : s2;
        diag[o + x] -= snew;
        rhs[o + x] = rhs[o + x] - (hold[o + x] - top[x]) * sold - top[x] * snew;
      }
    }
  }

  // 4. vertical-flow correction: through the face between a cell and a
  // convertible cell below it, the lower cell's head counts no lower than
  // its top.
  const float* condlay = g.CONDLAY.data();
  for (int k = 1; k <= nlay; ++k) {
    const std::size_t o = layer_offset(g, k);
    if (k > 1 && convertible_storage(b.LAYCON(k))) {
      const float* top = layer_top(g, k);
      const float* cabove = condlay + o - nlc;
      for (std::size_t x = 0; x < nlc; ++x) {
        if (ibound[o + x] <= 0) continue;
        const float h = static_cast<float>(hnew[o + x]);
        if (h < top[x]) rhs[o + x] += (top[x] - h) * cabove[x];
      }
    }
    if (k < nlay && convertible_storage(b.LAYCON(k + 1))) {
      const float* top = layer_top(g, k + 1);
      const float* cbelow = condlay + o;
      for (std::size_t x = 0; x < nlc; ++x) {
        if (ibound[o + x] <= 0) continue;
        const float h = static_cast<float>(hnew[o + nlc + x]);
        if (h < top[x]) rhs[o + x] -= (top[x] - h) * cbelow[x];
      }
    }
  }
}

// ---- wetting and drying of one convertible layer -------------------------------------

void SGWF2BCF7WETDRY(int K, int STEPITER, int m, int KSTP, int KPER) {
  BcfData& b = bcf();
  ModelGlobal& g = gbl();
  const int ncol = g.NCOL, nrow = g.NROW, nlay = g.NLAY;
  const std::size_t nlc = layer_cells(g);
  const std::size_t o = layer_offset(g, K);
  const bool wet = b.WETFLAG != 0;

  // 1. wetting only in every WETINTERVAL-th iteration
  const bool try_wet = wet && STEPITER % b.WETINTERVAL == 0;
  b.nconversions = 0;
  b.conversion_heading = false;

  int* ib = g.IBOUND.data() + o;
  double* h = g.HNEW.data() + o;
  float* cc = g.CONDCOL.data() + o;
  float* buff = g.BUFF.data() + o;
  float* cl_below = K < nlay ? g.CONDLAY.data() + o : nullptr;
  float* cl_above = K > 1 ? g.CONDLAY.data() + o - nlc : nullptr;
  const int* ib_below = K < nlay ? ib + nlc : nullptr;
  const int* ib_above = K > 1 ? ib - nlc : nullptr;
  const double* h_below = K < nlay ? h + nlc : nullptr;
  const float* vw_below = wet && K < nlay ? b.VCONDWET.data() + o : nullptr;
  const float* vw_above = wet && K > 1 ? b.VCONDWET.data() + o - nlc : nullptr;
  const float* hk = b.HK.data() + static_cast<std::size_t>(m - 1) * nlc;
  const float* wetdry = wet ? b.WETDRY.data() + static_cast<std::size_t>(m - 1) * nlc : nullptr;
  const float* bot = layer_bottom(g, K);
  const float* top = layer_top(g, K);
  const bool type3 = b.LAYCON(K) == 3;
  const bool logarith = b.LAYAVG(K) == 30;
  const float dryhead = bas().DRYHEAD;

  // 2. every cell, rows outermost
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) {
      const std::size_t x = static_cast<std::size_t>(i - 1) * ncol + (j - 1);
      if (ib[x] == 0) {
        // 2.1 dry or inactive
        const float wd = try_wet ? wetdry[x] : 0.0f;
        bool wetted = false;
        float htmp = 0.0f;
        if (wd != 0.0f) {
          const float turnon = bot[x] + std::abs(wd);
          auto passes = [&](std::size_t n, const int* ibn, const double* hn, bool active_only) {
            if (active_only ? ibn[n] <= 0 || ibn[n] == kWettedMark : ibn[n] <= 0) return false;
            const float hv = static_cast<float>(hn[n]);
            if (hv < turnon) return false;
            htmp = hv;
            return true;
          };
          if (K < nlay && ib_below[x] >= 1 && static_cast<float>(h_below[x]) >= turnon) {
            htmp = static_cast<float>(h_below[x]);
            wetted = true;
          } else if (wd >= 0.0f) {
            wetted = (j > 1 && passes(x - 1, ib, h, true)) || (j < ncol && passes(x + 1, ib, h, false)) ||
                     (i > 1 && passes(x - ncol, ib, h, true)) || (i < nrow && passes(x + ncol, ib, h, false));
          }
        }
        if (!wetted) {
          cc[x] = 0.0f;
          if (logarith) buff[x] = 0.0f;
          continue;
        }
        if (b.IHDWET == 0)
          h[x] = bot[x] + b.WETFACTOR * (htmp - bot[x]);
        else
          h[x] = bot[x] + b.WETFACTOR * std::abs(wd);
        if (K < nlay && ib_below[x] != 0) cl_below[x] = vw_below[x];
        if (K > 1 && ib_above[x] != 0) cl_above[x] = vw_above[x];
        ib[x] = kWettedMark;
        add_conversion(b, "WET", i, j, STEPITER, K, KSTP, KPER);
      }

      // 2.2 active, specified-head or just wetted
      double hd = h[x];
      if (type3) {
        if (top[x] < bot[x]) {
          fput(grid_listing(), "1X,\"Negative cell thickness at (Layer,row,col)\",I4,\",\",I4,\",\",I4", K, i, j);
          USTOPMSG(" ");
        }
        hd = std::min(hd, static_cast<double>(top[x]));
      }
      const float thck = static_cast<float>(hd - static_cast<double>(bot[x]));
      if (thck > 0.0f) {
        if (logarith) {
          cc[x] = hk[x];
          buff[x] = thck;
        } else {
          cc[x] = hk[x] * thck;
        }
        continue;
      }
      // the cell goes dry
      add_conversion(b, "DRY", i, j, STEPITER, K, KSTP, KPER);
      h[x] = dryhead;
      cc[x] = 0.0f;
      if (ib[x] < 0) {
        Unit& out = grid_listing();
        fput(out, "1X,/,1X,\"CONSTANT-HEAD CELL WENT DRY\",\" -- SIMULATION ABORTED\"");
        fput(out,
             "1X,\"LAYER=\",I2,\"   ROW=\",I3,\"   COLUMN=\",I3,\"   ITERATION=\",I3,\"   TIME STEP=\",I3,"
             "\"   STRESS PERIOD=\",I3",
             K, i, j, STEPITER, KSTP, KPER);
        out.write_line(free_pair(bot[x], hd));
        USTOPMSG(" ");
      }
      ib[x] = 0;
      if (K < nlay) cl_below[x] = 0.0f;
      if (K > 1) cl_above[x] = 0.0f;
    }

  // 3. the rest of the conversion list
  if (b.nconversions > 0) flush_conversions(b, STEPITER, K, KSTP, KPER);

  // 4. wetted cells become ordinary active cells
  if (wet)
    for (std::size_t x = 0; x < nlc; ++x)
      if (ib[x] == kWettedMark) ib[x] = 1;

  // 5. horizontal conductances
  switch (b.LAYAVG(K)) {
    case 0: SGWF2BCF7HARMONIC(K); break;
    case 10: SGWF2BCF7ARITH(K); break;
    case 20: SGWF2BCF7LOGMEAN(K); break;
    default: SGWF2BCF7LOGARITH(K); break;
  }
}

}  // namespace pel
