// Hydrogeologic-unit flow: the units mapped onto the cells (spans of a unit
// in a column, depth decay, transmissivity and vertical-resistance sums,
// storage capacities), the cell checks, the conductances, wetting and
// drying, the specific yield of the units between two heads, the formulate
// step and the three budgets.
//
// Horizontal conductances are the harmonic interblock means of the layer
// packages (lpf_interblock with the column conductivities of the units);
// wetting, the vertical-flow correction, the constant-head and face-flow
// budgets and the storage record are the shared layer-flow kernels
// (flow/layerflow.h).  Elevations and conductivities are single precision,
// heads double; a head difference is rounded to single before it meets a
// conductance.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "basic/budget.h"
#include "basic/global.h"
#include "flow/huf.h"
#include "flow/huf_detail.h"
#include "flow/layerflow.h"
#include "flow/lpf.h"
#include "flow/termcheck.h"
#include "util/arrayprint.h"
#include "util/fformat.h"
#include "basic/params.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

using hufcol::cell_x;
using hufcol::gather;
using hufcol::Geo;
using hufcol::layspan;
using hufcol::vspan;

namespace {

constexpr float kThin = 1.0e-4f;  // thinner pieces of a unit count as nothing

// The cells of column (j, i) of the current grid.
struct ColumnAt {
  CellView v;
  Geo geo;
  std::size_t x;
  int nlay;
  ColumnAt(int j, int i) : v(cell_view(gbl())), geo(v, huf()), x(cell_x(j, i, v.shape.ncol)), nlay(v.shape.nlay) {}
};

bool any_convertible(const HufData& h) {
  for (const int t : h.LTHUF.flat())
    if (t != 0) return true;
  return false;
}

// The layers as the shared kernels see them: a convertible layer's head
// counts no lower than its top in the flows through its upper face.
LayerTerms huf_layer_terms(const HufData& h) { return {h.HUFSTOR, h.HUFSTOR, h.LTHUF, true}; }

[[noreturn]] void stop_vka(const char* what, int i, int j, int nu) {
  stop_with_text(grid_listing(),
                 fstr(R"~(/,/,2X,A,"is zero in row ",I3," of column ",I3," of unit ",I3,)~"
                      R"~(" and vertical conductance cannot be calculated"," (STOP SGWF2HUF7VKA)")~",
                      std::string(what), i, j, nu));
}

// ---- drying of one layer --------------------------------------------------------------

// Saturated thickness of every cell of layer K into CONDCOL; a cell whose
// thickness is not positive goes dry (a specified-head cell stops the run).
void dry_layer(const Geo& geo, int K, const WetDryTick& tick) {
  HufData& h = huf();
  const CellView& v = geo.v;
  const Shape& s = v.shape;
  const float dryhead = bas().DRYHEAD;
  const bool conv = h.LTHUF(K) != 0;
  const float* tops = geo.surf(geo.lb(K) - 1);
  const float* bots = geo.surf(geo.lb(K));
  const std::size_t o = geo.n(K, 0);
  for (int i = 1; i <= s.nrow; ++i)
    for (int j = 1; j <= s.ncol; ++j) {
      const std::size_t x = cell_x(j, i, s.ncol);
      const std::size_t n = o + x;
      if (v.ibound[n] == 0) {
        v.condcol[n] = 0.0f;
        continue;
      }
      const double top = tops[x], bot = bots[x];
      const double ht = conv ? std::min(v.hnew[n], top) : top;
      const float b = static_cast<float>(ht - bot);
      v.condcol[n] = b;
      if (b > 0.0f) continue;
      h.conversions.add("DRY", i, j, K, tick, s);
      v.hnew[n] = dryhead;
      v.condcol[n] = 0.0f;
      if (v.ibound[n] < 0) {
        char vals[96];
        std::snprintf(vals, sizeof vals, " %.15G %.15G %.7G", ht, bot, static_cast<double>(b));
        stop_with_text(grid_listing(),
                       fstr(R"~(1X,/,1X,"CONSTANT-HEAD CELL WENT DRY"," -- SIMULATION ABORTED")~") + vals + "\n" +
                           fstr(R"~(1X,"LAYER=",I2,"   ROW=",I3,"   COLUMN=",I3,"   ITERATION=",I3,)~"
                                R"~("   TIME STEP=",I3,"   STRESS PERIOD=",I3)~",
                                K, i, j, tick.iter, tick.kstp, tick.kper));
      }
      v.ibound[n] = 0;
    }
}

// ---- parts of the mapping -------------------------------------------------------------

}  // namespace

HufColumn& hufcol::gather(const Geo& geo, int j, int i) {
  HufColumn& c = huf().column;
  const int nlay = geo.nlay;
  const std::size_t n = static_cast<std::size_t>(nlay) + 1;
  if (c.top.size() != n)
    for (auto* a : {&c.top, &c.bot, &c.below, &c.ctop, &c.hk, &c.hkcol, &c.vk}) a->assign(n, 0.0f);
  c.hnew.resize(n);
  c.ib.resize(n);
  c.nlay = nlay;
  const std::size_t x = cell_x(j, i, geo.v.shape.ncol);
  for (int k = 1; k <= nlay; ++k) {
    const std::size_t kk = static_cast<std::size_t>(k);
    c.top[kk] = geo.top(k, x);
    c.bot[kk] = geo.bot(k, x);
    c.below[kk] = k < nlay ? geo.below(k, x) : c.bot[kk];
    c.hnew[kk] = geo.hnew(k, x);
    c.ib[kk] = geo.ib(k, x);
    c.ctop[kk] = geo.ctop(k, x);
    c.hk[kk] = c.hkcol[kk] = c.vk[kk] = 0.0f;
  }
  return c;
}
namespace {

// The column's sums added to HUFHK, HUFHKCOL and HUFVK (or, `replace`,
// stored there: the sums of every unit of the column).
void scatter(const HufColumn& c, int j, int i, bool replace = false) {
  HufData& h = huf();
  for (int k = 1; k <= c.nlay; ++k) {
    const std::size_t kk = static_cast<std::size_t>(k);
    float& hk = h.HUFHK(j, i, k);
    float& hkcol = h.HUFHKCOL(j, i, k);
    float& vk = h.HUFVK(j, i, k);
    hk = replace ? c.hk[kk] : hk + c.hk[kk];
    hkcol = replace ? c.hkcol[kk] : hkcol + c.hkcol[kk];
    vk = replace ? c.vk[kk] : vk + c.vk[kk];
  }
}

void hksum(HufColumn& c, int j, int i, float TOPU, float BOTU, int KT, int KB, float lambda, int nu);
// kfirst: as for vspan (the layer above the unit's first layer will do).
void vka(HufColumn& c, int j, int i, int nu, float TOPU, float BOTU, int kfirst = 1);
// The vertical conductivity of the cell from top to bot at column (j, i)
// (HUFCELLVK), from the column's per-unit values.
float cell_vertical_k(const HufData& h, int j, int i, float top, float bot);

// The storage capacity of the unit's pieces in the cells of column x
// (tops not capped).
void add_unit_storage(const HufColumn& c, int j, int i, int nu, float topu, float thku) {
  HufData& h = huf();
  float botu = topu - thku;
  int kt = 0, kb = 0;
  if (!layspan(c, topu, botu, kt, kb, false)) return;
  const float ss = h.HUFUNITSS(nu);
  if (kt == kb) {
    h.HUFSTOR(j, i, kt) += (topu - botu) * ss;
    return;
  }
  for (int k = kt; k <= kb; ++k) {
    const float upper = k == kt ? topu : c.top[static_cast<std::size_t>(k)];
    const float lower = k == kb ? botu : c.bot[static_cast<std::size_t>(k)];
    const float t = upper - lower;
    if (std::abs(t) >= kThin) h.HUFSTOR(j, i, k) += t * ss;
  }
}

// The column sweep: the per-unit values of every column, then each unit's
// transmissivity, vertical resistance and (allocate-and-read) storage, and
// (`cellvk`) the cells' own vertical conductivities.
void column_sweep(const Geo& geo, bool lvda, bool storage, bool cellvk) {
  HufData& h = huf();
  const ModelGlobal& g = gbl();
  const int iout = g.LISTUNIT;
  const int nhuf = h.HUFNUNIT;
  for (int i = 1; i <= g.NROW; ++i)
    for (int j = 1; j <= g.NCOL; ++j) {
      HufColumn& c = gather(geo, j, i);
      for (Array<float>* a : {&h.HUFUNITHK, &h.HUFUNITVK, &h.HUFUNITHANI, &h.HUFUNITSS, &h.HUFUNITKDEP}) a->fill(0.0f);
      if (lvda)
        for (int k = 1; k <= g.NLAY; ++k) h.HUFLVDAANGLE(j, i, k) = 0.0f;
      UHUF7POP(h.HUFUNITHK.flat(), "HK", i, j, 0, iout);
      UHUF7POP(h.HUFUNITHANI.flat(), "HANI", i, j, 0, iout);
      UHUF7POP(h.HUFUNITVK.flat(), "VK", i, j, 0, iout);
      UHUF7POP(h.HUFUNITVK.flat(), "VANI", i, j, 0, iout);
      UHUF7POP(h.HUFUNITKDEP.flat(), "KDEP", i, j, 0, iout);
      if (lvda) UHUF7LVDAPAR(h.HUFLVDAANGLE, i, j);
      if (storage) UHUF7POP(h.HUFUNITSS.flat(), "SS", i, j, 0, iout);
      for (int nu = 1; nu <= nhuf; ++nu) {
        if (h.HUFVANIFLAG(nu) > 0.0f && h.HUFUNITVK(nu) == 0.0f) h.HUFUNITVK(nu) = h.HUFVANIFLAG(nu);
        if (h.HUFHANIFLAG(nu) > 0.0f && h.HUFUNITHANI(nu) == 0.0f) h.HUFUNITHANI(nu) = h.HUFHANIFLAG(nu);
      }
      for (int nu = 1; nu <= nhuf; ++nu) {
        const float top0 = h.unit_top(j, i, nu), thku = h.unit_thickness(j, i, nu);
        if (std::abs(thku) < kThin) continue;
        float topu = top0, botu = top0 - thku;
        int kt = 0, kb = 0;
        if (!layspan(c, topu, botu, kt, kb, true)) continue;
        hksum(c, j, i, topu, botu, kt, kb, h.HUFUNITKDEP(nu), nu);
        // The active layers above kt lie above the unit's top: no interval
        // there holds any of it.
        vka(c, j, i, nu, topu, botu, kt - 1);
        if (storage) add_unit_storage(c, j, i, nu, top0, thku);
      }
      if (cellvk)
        for (int k = 1; k <= g.NLAY; ++k)
          h.HUFCELLVK(j, i, k) =
              cell_vertical_k(h, j, i, c.top[static_cast<std::size_t>(k)], c.bot[static_cast<std::size_t>(k)]);
      scatter(c, j, i, true);
    }
}

// SYTP storage of the uppermost active cell of every column (all layers
// confined), then the capacities times the cell areas.
void storage_capacities(const Geo& geo) {
  HufData& h = huf();
  const ModelGlobal& g = gbl();
  const ParamData& p = par();
  bool sytp = !any_convertible(h);
  bool found = false;
  for (int ip = 1; ip <= p.NPARAMS; ++ip) found = found || param_type_is(p.PARAMTYPE(ip), "SYTP");
  sytp = sytp && found;
  auto uppermost = [&](std::size_t x) {
    for (int k = 1; k <= g.NLAY; ++k)
      if (geo.ib(k, x) != 0) return k;
    return 0;
  };
  if (sytp) {
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j)
        if (const int k = uppermost(cell_x(j, i, g.NCOL)); k != 0) h.HUFSTOR(j, i, k) = 0.0f;
    for (int ip = 1; ip <= p.NPARAMS; ++ip) {
      if (!param_type_is(p.PARAMTYPE(ip), "SYTP")) continue;
      for (int icl = p.PARAMLOC(1, ip); icl <= p.PARAMLOC(2, ip); ++icl)
        for (int i = 1; i <= g.NROW; ++i)
          for (int j = 1; j <= g.NCOL; ++j) {
            const float f = UHUF7MULTZN(j, i, p.CLUSTERS(3, icl), p.CLUSTERS(2, icl), icl);
            if (f == 0.0f) continue;
            if (const int k = uppermost(cell_x(j, i, g.NCOL)); k != 0) h.HUFSTOR(j, i, k) += f * p.PARAMVALUE(ip);
          }
    }
  }
  for (int k = 1; k <= g.NLAY; ++k)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j)
        if (geo.ib(k, cell_x(j, i, g.NCOL)) != 0) h.HUFSTOR(j, i, k) = g.DELC(i) * h.HUFSTOR(j, i, k) * g.DELR(j);
}

// The nine-point coefficients of a cell in use past the single-precision
// range stop the run, naming the cell's horizontal terms and its angle.
void check_lvda_terms(const HufData& h) {
  const ModelGlobal& g = gbl();
  const int nlay = g.NLAY;
  for (int k = 1; k <= nlay; ++k)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        if (g.IBOUND(j, i, k) == 0) continue;
        bool finite = true;
        for (int t = 0; t < 3; ++t) finite = finite && std::isfinite(h.HUFLVDACOEF(j, i, t * nlay + k));
        for (int t = 0; t < 5; ++t) finite = finite && std::isfinite(h.HUFLVDASTEN(j, i, t * nlay + k));
        if (finite) continue;
        stop_input(InputPlace{h.input_file, 0},
                   "HUF2: the flow coefficients of " + cell_text(k, i, j) +
                       ", made from its horizontal terms along rows and columns and its LVDA angle, are not finite "
                       "numbers in single precision: the parameter values must be smaller",
                   value_text(h.HUFHK(j, i, k)) + ", " + value_text(h.HUFHKCOL(j, i, k)) + " and " +
                       value_text(h.HUFLVDAANGLE(j, i, k)));
      }
}

// A vertical conductance past the single-precision range between two cells
// in use stops the run: the cell area over a vertical resistance of the
// units between the cells' centres so small (a vertical conductivity so
// large, or a VANI so far below 1) that the quotient is no longer a finite
// number.
void check_vertical_conductances(const HufData& h) {
  const ModelGlobal& g = gbl();
  const Shape s = g.shape();
  for (int k = 1; k < g.NLAY; ++k) {
    const std::span<const float> cond = std::as_const(g.CONDLAY).slab(k);
    const std::size_t x = first_face_not_finite(cond, CellFace::Below, k, s, std::as_const(g.IBOUND).flat());
    if (x == cond.size()) continue;
    const int i = static_cast<int>(x / static_cast<std::size_t>(s.ncol)) + 1;
    const int j = static_cast<int>(x % static_cast<std::size_t>(s.ncol)) + 1;
    stop_input(InputPlace{h.input_file, 0},
               "HUF2: the vertical conductance between " + cell_text(k, i, j) + " and the cell below (the cell area over the vertical "
                   "resistance of the hydrogeologic units between their centres) is not a finite number in single "
                   "precision: the resistance is too small, the units' vertical conductivities must be smaller or "
                   "their VANI values larger",
               value_text(h.HUFVK(j, i, k)));
  }
}

// A storage capacity past the single-precision range in a cell in use
// stops the run (its value is the sum of the units' storage parameters).
void check_storage_capacities(const HufData& h) {
  const ModelGlobal& g = gbl();
  const Shape s = g.shape();
  for (int k = 1; k <= g.NLAY; ++k) {
    const std::span<const float> cap = std::as_const(h.HUFSTOR).slab(k);
    const std::size_t x = first_cell_not_finite(cap, k, s, std::as_const(g.IBOUND).flat());
    if (x == cap.size()) continue;
    const int i = static_cast<int>(x / static_cast<std::size_t>(s.ncol)) + 1;
    const int j = static_cast<int>(x % static_cast<std::size_t>(s.ncol)) + 1;
    stop_input(InputPlace{h.input_file, 0},
               "HUF2: the storage capacity of " + cell_text(k, i, j) +
                   " (the storage parameters of its hydrogeologic units times the cell area) is not a finite number "
                   "in single precision: the parameter values must be smaller");
  }
}

// The unit properties the PRINT lines select.
void print_properties() {
  HufData& h = huf();
  const ModelGlobal& g = gbl();
  static const char* const kWord[7] = {"", "HK", "HANI", "VK", "SS", "SY", "VANI"};
  static const char* const kLabel[7] = {"",
                                        "   HYD. COND. ALONG ROWS",
                                        "  HORIZ. ANI. (COL./ROW)",
                                        "     VERTICAL HYD. COND.",
                                        "        SPECIFIC STORAGE",
                                        "          SPECIFIC YIELD",
                                        " HORIZ. TO VERTICAL ANI."};
  Unit& out = grid_listing();
  for (int nu = 1; nu <= h.HUFNUNIT; ++nu)
    for (int p = 1; p <= 5; ++p) {
      const int code = h.HUFPRINTFLAG(p, nu);
      if (code <= 0) continue;
      const int q = p == 3 && h.HUFVANIFLAG(nu) > 0.0f ? 6 : p;
      for (int i = 1; i <= g.NROW; ++i)
        for (int j = 1; j <= g.NCOL; ++j) {
          h.HUFUNITHK(nu) = 0.0f;
          UHUF7POP(h.HUFUNITHK.flat(), kWord[p], i, j, nu, g.LISTUNIT);
          if (q == 6) UHUF7POP(h.HUFUNITHK.flat(), "VANI", i, j, nu, g.LISTUNIT);
          float val = h.HUFUNITHK(nu);
          if (q == 6 && val == 0.0f) val = h.HUFVANIFLAG(nu);
          if (q == 2 && h.HUFHANIFLAG(nu) > 0.0f && val == 0.0f) val = h.HUFHANIFLAG(nu);
          h.HUFHKBYUNIT(j, i, nu) = val;
        }
      fput(out, R"~(/,/,A," FOR UNIT ",A)~", std::string(kLabel[q]), h.HUFUNITNAME(nu));
      UPRINTLAYERARRAY(h.HUFHKBYUNIT.slab(nu), g.NCOL, g.NROW, 0, g.LISTUNIT, code, kLabel[q]);
    }
}

// A face between two cells of which one is inactive carries no vertical
// flow, whatever the resistance sums gave before the cell went dry.
void clear_inactive_condlay(const CellView& v) {
  const std::size_t nlc = v.layer_cells();
  const std::size_t faces = nlc * static_cast<std::size_t>(std::max(v.shape.nlay - 1, 0));
  for (std::size_t n = 0; n < faces; ++n)
    if (v.ibound[n] == 0 || v.ibound[n + nlc] == 0) v.condlay[n] = 0.0f;
}

}  // namespace

// ---- column operations ------------------------------------------------------------------

bool hufcol::layspan(const HufColumn& c, float& TOPU, float& BOTU, int& KT, int& KB, bool capped) {
  const int nlay = c.nlay;
  KT = 1;
  if (nlay < 1) return false;
  auto top = [&](int k) { return capped ? c.ctop[static_cast<std::size_t>(k)] : c.top[static_cast<std::size_t>(k)]; };
  int kt = 0;
  for (int k = 1; k <= nlay; ++k) {
    if (c.ib[static_cast<std::size_t>(k)] == 0) continue;
    const float t = top(k);
    if (c.bot[static_cast<std::size_t>(k)] < TOPU && TOPU <= t) {
      kt = k;
      break;
    }
    if (TOPU > t) {
      kt = k;
      TOPU = t;
      break;
    }
  }
  if (kt == 0) {
    KT = nlay + 1;
    return false;
  }
  KT = kt;
  if (BOTU >= TOPU) return false;
  for (int k = kt; k <= nlay; ++k) {
    if (c.ib[static_cast<std::size_t>(k)] == 0) continue;
    const float t = top(k), b = c.bot[static_cast<std::size_t>(k)];
    if (t >= BOTU && BOTU >= b) {
      KB = k;
      return true;
    }
    if (BOTU > t) {
      KB = k - 1;
      BOTU = c.top[static_cast<std::size_t>(k)];
      return true;
    }
    if (k == nlay && BOTU < b) {
      KB = nlay;
      BOTU = b;
      return true;
    }
  }
  // The deepest layers are inactive: the unit ends at the deepest active cell.
  for (int k = nlay; k >= 1; --k)
    if (c.ib[static_cast<std::size_t>(k)] != 0) {
      KB = k;
      BOTU = c.bot[static_cast<std::size_t>(k)];
      return true;
    }
  return false;
}

bool hufcol::vspan(const HufColumn& c, float TOPU, float BOTU, int& KT, int& KB, int kfirst) {
  const int nlay = c.nlay;
  KT = 1;
  if (nlay < 2) return false;
  int kt = 0;
  for (int k = std::max(kfirst, 1); k < nlay; ++k) {
    if (c.ib[static_cast<std::size_t>(k)] == 0 || c.ib[static_cast<std::size_t>(k + 1)] == 0) continue;
    const float mc = c.centre(k);
    if (TOPU > mc) {
      KT = k;
      if (BOTU >= mc) return false;  // wholly in the upper half of cell k
      kt = k;
      break;
    }
    if (TOPU >= c.midbelow(k)) {
      kt = k;
      break;
    }
  }
  if (kt == 0) {
    KT = nlay;
    return false;
  }
  KT = kt;
  for (int l = kt; l < nlay; ++l) {
    const float mc = c.centre(l), ml = c.midbelow(l);
    if (mc >= BOTU && BOTU >= ml) {
      KB = l;
      return true;
    }
    if (l == nlay - 1) {
      if (ml < TOPU && ml > BOTU) {
        KB = nlay;
        return true;
      }
      return false;
    }
  }
  return false;
}

float SGWF2HUF7KDEPFAC(float lambda, float zt, float zb, float gs) {
  if (lambda == 0.0f) return 1.0f;
  const float dt = gs - zt, db = gs - zb;
  // An interval thin against its depth (or of no width) has the value at its depth.
  if (db == dt || std::abs(2.0f * (db - dt) / (dt + db)) < 1.0e-6f) return 1.0f;
  return (std::pow(10.0f, -lambda * db) - std::pow(10.0f, -lambda * dt)) / (-lambda * 2.3025851f * (db - dt));
}

namespace {

// What keeps a unit's vertical resistance from being formed.
enum class VkFault { None, ZeroVk, ZeroHk, ZeroDecay };

// The vertical resistance r of unit nu between the elevations zb and zt of
// column (j, i), from the column's per-unit values: the length over VK, or,
// with a VANI flag, the length times VANI over the horizontal conductivity
// decayed over the interval.  The mapping's resistance sums and the cells'
// own vertical conductivities both take a unit's vertical conductivity from
// here.
VkFault unit_resistance(const HufData& h, int j, int i, int nu, float zt, float zb, float& r) {
  const float d = zt - zb;
  const float vk = h.HUFUNITVK(nu);
  if (h.HUFVANIFLAG(nu) == 0.0f) {
    if (vk == 0.0f) return VkFault::ZeroVk;
    r = d / vk;
    return VkFault::None;
  }
  const float f = SGWF2HUF7KDEPFAC(h.HUFUNITKDEP(nu), zt, zb, h.HUFGRNDSURF(j, i, 1));
  const float hk = h.HUFUNITHK(nu);
  if (hk == 0.0f) return VkFault::ZeroHk;
  if (f == 0.0f) return VkFault::ZeroDecay;
  r = d * vk / (f * hk);
  return VkFault::None;
}

void hksum(HufColumn& c, int j, int i, float TOPU, float BOTU, int KT, int KB, float lambda, int nu) {
  const HufData& h = huf();
  const float gs = h.HUFGRNDSURF(j, i, 1);
  const float hk = h.HUFUNITHK(nu), hani = h.HUFUNITHANI(nu);
  auto add = [&](int k, float t, float f) {
    const float tr = hk * t * f;
    c.hk[static_cast<std::size_t>(k)] += tr;
    c.hkcol[static_cast<std::size_t>(k)] += hani * tr;
  };
  if (KT == KB) {
    add(KT, TOPU - BOTU, SGWF2HUF7KDEPFAC(lambda, TOPU, BOTU, gs));
    return;
  }
  for (int k = KT; k <= KB; ++k) {
    const float upper = k == KT ? TOPU : c.ctop[static_cast<std::size_t>(k)];
    const float lower = k == KB ? BOTU : c.bot[static_cast<std::size_t>(k)];
    const float t = upper - lower;
    if (t < kThin) continue;
    add(k, t, lambda != 0.0f ? SGWF2HUF7KDEPFAC(lambda, upper, lower, gs) : 1.0f);
  }
}

void vka(HufColumn& c, int j, int i, int nu, float TOPU, float BOTU, int kfirst) {
  const HufData& h = huf();
  const int nlay = c.nlay;
  int kt = 0, kb = 0;
  if (!vspan(c, TOPU, BOTU, kt, kb, kfirst)) return;
  if (kb == nlay) kb = nlay - 1;
  for (int k = kt; k <= kb; ++k) {
    if (c.ib[static_cast<std::size_t>(k)] == 0 || c.ib[static_cast<std::size_t>(k + 1)] == 0) continue;
    const float botk = c.bot[static_cast<std::size_t>(k)];
    const float zup = (c.ctop[static_cast<std::size_t>(k)] + botk) * 0.5f;
    float zlow = (c.below[static_cast<std::size_t>(k)] + botk) * 0.5f;
    if (h.LTHUF(k + 1) != 0 && c.hnew[static_cast<std::size_t>(k + 1)] < botk) zlow = botk;
    const float zt = std::min(TOPU, zup), zb = std::max(BOTU, zlow);
    if (zt - zb <= 0.0f) continue;
    float r = 0.0f;
    switch (unit_resistance(h, j, i, nu, zt, zb, r)) {
      case VkFault::None: break;
      case VkFault::ZeroVk: stop_vka("Vertical K ", i, j, nu);
      case VkFault::ZeroHk: stop_vka("Horizontal K ", i, j, nu);
      case VkFault::ZeroDecay: stop_vka("MULTKDEP ", i, j, nu);
    }
    c.vk[static_cast<std::size_t>(k)] += r;
  }
}

float cell_vertical_k(const HufData& h, int j, int i, float top, float bot) {
  float thk = 0.0f, res = 0.0f;
  for (int nu = 1; nu <= h.HUFNUNIT; ++nu) {
    const float thku = h.unit_thickness(j, i, nu);
    if (std::abs(thku) < kThin) continue;
    float b = 0.0f, zt = 0.0f, zb = 0.0f;
    UHUF7UNITCELL(top, bot, h.unit_top(j, i, nu), thku, b, zt, zb);
    if (!(b > 0.0f)) continue;
    float r = 0.0f;
    // A piece that lets nothing through, or whose conductivity is not
    // defined, closes the cell to vertical flow.
    if (unit_resistance(h, j, i, nu, zt, zb, r) != VkFault::None || !(r > 0.0f) || !std::isfinite(r)) return 0.0f;
    thk += b;
    res += r;
  }
  const float kv = res > 0.0f ? thk / res : 0.0f;
  return std::isfinite(kv) ? kv : 0.0f;
}

}  // namespace

bool SGWF2HUF7LAYSPAN(int j, int i, float& TOPU, float& BOTU, int& KT, int& KB, bool capped) {
  const ColumnAt at(j, i);
  return layspan(gather(at.geo, j, i), TOPU, BOTU, KT, KB, capped);
}
bool SGWF2HUF7VSPAN(int j, int i, float TOPU, float BOTU, int& KT, int& KB) {
  const ColumnAt at(j, i);
  return vspan(gather(at.geo, j, i), TOPU, BOTU, KT, KB);
}
void SGWF2HUF7HKSUM(int j, int i, float TOPU, float BOTU, int KT, int KB, float lambda, int nu) {
  const ColumnAt at(j, i);
  HufColumn& c = gather(at.geo, j, i);
  hksum(c, j, i, TOPU, BOTU, KT, KB, lambda, nu);
  scatter(c, j, i);
}
void SGWF2HUF7VKA(int j, int i, int nu, float TOPU, float BOTU) {
  const ColumnAt at(j, i);
  HufColumn& c = gather(at.geo, j, i);
  vka(c, j, i, nu, TOPU, BOTU);
  scatter(c, j, i);
}

void SGWF2HUF7VCOND() {
  const HufData& h = huf();
  ModelGlobal& g = gbl();
  const CellView v = cell_view(g);
  for (int k = 1; k < g.NLAY; ++k)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        const std::size_t n = v.shape.at(j, i, k);
        const float s = h.HUFVK(j, i, k);
        v.condlay[n] = v.ibound[n] != 0 && s > 0.0f ? g.DELR(j) * g.DELC(i) / s : 0.0f;
      }
}

void SGWF2HUF7NODECHK() {
  HufData& h = huf();
  ModelGlobal& g = gbl();
  const CellView v = cell_view(g);
  const Geo geo(v, h);
  const float hnoflo = bas().HNOFLO;
  Unit& out = grid_listing();
  for (int k = 1; k <= g.NLAY; ++k)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        const std::size_t x = cell_x(j, i, g.NCOL), n = geo.n(k, x);
        if (v.ibound[n] <= 0 || geo.top(k, x) - geo.bot(k, x) > 0.0f) continue;
        v.hnew[n] = hnoflo;
        v.ibound[n] = 0;
        if (h.LAYWT(k) != 0) h.HUFWETDRY(j, i, h.LAYWT(k)) = 0.0f;
        fput(out, R"~(1X,"WARNING: Converting cell to no flow due to 0"," thickness (Layer,row,col)",I4,",",I4,",",I4,/,)~"
                  R"~(1X,"Head at this cell set to HNOFLO. To avoid warning, set"," IBOUND=0 or thickness>0.")~",
             k, i, j);
      }
  bool explain = false;
  for (int k = 1; k <= g.NLAY; ++k)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        const std::size_t x = cell_x(j, i, g.NCOL), n = geo.n(k, x);
        if (v.ibound[n] == 0 || h.HUFHK(j, i, k) != 0.0f) continue;
        const bool wettable = h.LAYWT(k) != 0;
        if (!wettable && !(g.NLAY < 2 || h.HUFVK(j, i, k) == 0.0f)) continue;
        v.ibound[n] = 0;
        v.hnew[n] = hnoflo;
        if (wettable)
          h.HUFWETDRY(j, i, h.LAYWT(k)) = 0.0f;
        else
          explain = true;
        fput(out, R"~(1X,"NODE (LAYER,ROW,COL)",3I4," ELIMINATED BECAUSE ALL HYDRAULIC CONDUCTIVITIES TO NODE ARE 0")~", k,
             i, j);
      }
  if (explain)
    fput(out, R"~(/,1X,"Nodes are often elminated for the following reasons:",/,/,)~"
              R"~("1) Hydrogeologic units are not continuous throughout the ","model domain and gaps are present, or",/,)~"
              R"~("2) The parameters do not define the hydraulic properties ","for the entire active model domain.",/,/,)~"
              R"~("Check the HGU and parameter definition to make sure there ","are not problems.",/,/)~");
}

// ---- wetting, drying and horizontal conductances of a layer -------------------------------

namespace {

// Layer K's wetting (when `wet`) and drying, their conversion notes written
// at the end, and the cells wetted made active.
void wet_and_dry(HufData& h, const CellView& v, const Geo& geo, int K, const WetDryTick& tick, bool wet) {
  h.conversions.start();
  if (wet) flow_wet_layer(v, K, h.HUFWETDRY.slab(h.LAYWT(K)), h.HUFWETFACT, h.IHDWET, h.conversions, tick);
  dry_layer(geo, K, tick);
  h.conversions.flush(K, tick, v.shape);
  if (h.LAYWT(K) != 0) flow_wetted_to_active(v, K);
}

}  // namespace

void SGWF2HUF7WETDRY(int K, int STEPITER, int KSTP, int KPER) {
  HufData& h = huf();
  const CellView v = cell_view(gbl());
  const Geo geo(v, h);
  wet_and_dry(h, v, geo, K, WetDryTick{STEPITER, KSTP, KPER}, h.LAYWT(K) != 0 && STEPITER % h.HUFWETINTV == 0);
}

void SGWF2HUF7DRYCOND(int K, int STEPITER, int KSTP, int KPER) {
  HufData& h = huf();
  ModelGlobal& g = gbl();
  const CellView v = cell_view(g);
  const Geo geo(v, h);
  wet_and_dry(h, v, geo, K, WetDryTick{STEPITER, KSTP, KPER}, false);
  lpf_interblock(v, g.DELR.flat(), g.DELC.flat(), K, LpfMean::Harmonic, h.HUFHK.slab(K), 1.0f, {},
                 h.HUFHKCOL.slab(K));
}

void SGWF2HUF7LAYCOND(int STEPITER, int KSTP, int KPER) {
  HufData& h = huf();
  ModelGlobal& g = gbl();
  const CellView v = cell_view(g);
  const Geo geo(v, h);
  for (int k = 1; k <= g.NLAY; ++k) {
    const std::span<float> hk = h.HUFHK.slab(k), hkcol = h.HUFHKCOL.slab(k);
    for (std::size_t x = 0; x < geo.nlc; ++x) {
      if (geo.ib(k, x) == 0) continue;
      const float thk = geo.ctop(k, x) - geo.bot(k, x);
      // A cell without saturated thickness goes dry in the drying below.
      if (thk > 0.0f) {
        hk[x] /= thk;
        hkcol[x] /= thk;
      } else {
        hk[x] = hkcol[x] = 0.0f;
      }
    }
    SGWF2HUF7DRYCOND(k, STEPITER, KSTP, KPER);
  }
}

// ---- the mapping -----------------------------------------------------------------------------

void SGWF2HUF7PROPS(int STEPITER, int KSTP, int KPER, int inlvda) {
  HufData& h = huf();
  ModelGlobal& g = gbl();
  const CellView v = cell_view(g);
  const Geo geo(v, h);
  const bool lvda = inlvda > 0;
  const bool transient = g.TRANSFLAG != 0;
  const bool ar = STEPITER == 0 && KSTP == 0 && KPER == 0;
  // 1. wetting and drying
  for (int k = 1; k <= g.NLAY; ++k) SGWF2HUF7WETDRY(k, STEPITER, KSTP, KPER);
  // 2.-3. every column, its sums from 0
  if (transient && STEPITER == 0) h.HUFSTOR.fill(0.0f);
  column_sweep(geo, lvda, transient && ar, ar);
  // 4. cell checks; 5. vertical conductances
  SGWF2HUF7NODECHK();
  if (g.NLAY >= 2) SGWF2HUF7VCOND();
  // 6. horizontal terms
  if (!lvda) {
    SGWF2HUF7LAYCOND(STEPITER, KSTP, KPER);
  } else {
    SGWF2HUF7HKCELL();
    SGWF2HUF7LVDACOEF();
    SGWF2HUF7LVDASTEN();
    if (STEPITER <= 1) check_lvda_terms(h);
  }
  clear_inactive_condlay(v);
  if (g.NLAY >= 2 && STEPITER <= 1) check_vertical_conductances(h);
  // The horizontal conductances past the single-precision range stop the
  // run, looked over when made for the run or once a time step.
  if (!lvda && STEPITER <= 1)
    for (int k = 1; k <= g.NLAY; ++k)
      check_horizontal_terms("HUF2", k,
                             LayerSource{"horizontal hydraulic conductivity of the layer from its hydrogeologic units",
                                         std::as_const(h.HUFHK).slab(k), nullptr, h.input_file});
  if (STEPITER != 0) return;
  // 8. storage capacities (allocate-and-read)
  if (transient && KSTP == 0 && KPER == 0) {
    storage_capacities(geo);
    check_storage_capacities(h);
  }
  // 10. the unit properties asked for
  print_properties();
}

void huf_sytop() {
  HufData& h = huf();
  ModelGlobal& g = gbl();
  bool any_transient = false;
  for (const int ss : g.SSFLAG.flat()) any_transient = any_transient || ss == 0;
  if (!any_transient) return;
  const CellView v = cell_view(g);
  const Geo geo(v, h);
  for (int i = 1; i <= g.NROW; ++i)
    for (int j = 1; j <= g.NCOL; ++j) {
      const std::size_t x = cell_x(j, i, g.NCOL);
      int k = 1;
      while (k <= g.NLAY && geo.ib(k, x) < 1) ++k;
      if (k > g.NLAY || h.LTHUF(k) == 0) continue;
      const float top = geo.top(k, x), bot = geo.bot(k, x);
      float a1 = 0.0f, a2 = 0.0f;
      SGWF2HUF7SYINT(0, j, i, k, top, bot, static_cast<double>(top - 0.1f), top - 0.1f, 1.0f, a1, a2, 1.0f);
      h.HUFSYTOP(j, i, 1) = a1;
    }
}

// ---- specific yield of the units between two heads ----------------------------------------------

void SGWF2HUF7SYINT(int mode, int j, int i, int k, float X, float Y, double hn, float T, float f1, float& A1,
                    float& A2, float f2) {
  const HufData& h = huf();
  const ParamData& p = par();
  bool found = false;
  for (const int ip : huf_param_slots("SY")) {
    for (int icl = p.PARAMLOC(1, ip); icl <= p.PARAMLOC(2, ip); ++icl) {
      const int u = p.CLUSTERS(1, icl);
      const float ut = h.unit_top(j, i, u);
      const float ub = ut - h.unit_thickness(j, i, u);
      if ((ut > X && ub >= X) || (ut <= Y && ub < Y)) continue;
      const float U = std::min(X, ut), L = std::max(Y, ub);
      const float f = UHUF7MULTZN(j, i, p.CLUSTERS(3, icl), p.CLUSTERS(2, icl), icl);
      if (f <= 0.0f) continue;
      found = true;
      const float c = f1 * f2 * p.PARAMVALUE(ip) * f;
      const bool tin = L < T && T < U;
      const bool hin = static_cast<double>(L) < hn && hn < static_cast<double>(U);
      auto implicit = [&](float r) {
        A1 += c;
        if (mode == 0)
          A2 += c * r;
        else
          A2 = static_cast<float>(static_cast<double>(A2 + c * r) - static_cast<double>(c) * hn);
      };
      if (T > X) {
        if (hin)
          implicit(U);
        else if (hn < L)
          A2 += c * (U - L);
      } else if (hn > X) {
        if (tin)
          A2 += c * (T - U);
        else if (T < L)
          A2 += c * (L - U);
      } else if (T == X || hn == X) {
        // no change inside the cell
      } else if (T > hn) {
        if (tin && hin)
          implicit(T);
        else if (tin)
          A2 += c * (T - L);
        else if (hin)
          implicit(U);
        else if (T > U && hn < L)
          A2 += c * (U - L);
      } else {
        if (tin && hin)
          implicit(T);
        else if (tin)
          A2 += c * (T - U);
        else if (hin)
          implicit(L);
        else if (T < L && hn > U)
          A2 += c * (L - U);
      }
    }
  }
  if (!found)
    stop_with_text(grid_listing(), fstr(R"~("Sy not defined for cell at (layer,row,column):",3(I4,","))~", k, i, j));
}

// ---- formulate -----------------------------------------------------------------------------------

void GWF2HUF7FORM(int STEPITER, int KSTP, int KPER, int inlvda, int grid) {
  SGWF2HUF7SETPTR(grid);
  const HufData& h = huf();
  ModelGlobal& g = gbl();
  if (any_convertible(h)) SGWF2HUF7PROPS(STEPITER, KSTP, KPER, inlvda);
  const CellView v = cell_view(g);
  if (inlvda > 0) SGWF2HUF7LVDAFORM();
  if (g.SSFLAG(KPER) == 0) {
    const float tled = 1.0f / bas().DELT;
    const Geo geo(v, h);
    for (int k = 1; k <= g.NLAY; ++k) {
      const bool conv = h.LTHUF(k) != 0;
      for (int i = 1; i <= g.NROW; ++i)
        for (int j = 1; j <= g.NCOL; ++j) {
          const std::size_t x = cell_x(j, i, g.NCOL), n = geo.n(k, x);
          if (v.ibound[n] <= 0) continue;
          const float sc = h.HUFSTOR(j, i, k) * tled;
          const float ho = v.headstep[n];
          if (!conv) {
            v.diag[n] -= sc;
            v.rhs[n] -= ho * sc;
            continue;
          }
          const float top = geo.top(k, x), bot = geo.bot(k, x);
          const double hn = v.hnew[n];
          float d = 0.0f, r = 0.0f;
          bool units = true;
          if (ho > top && hn > top) {
            d = sc;
            r = sc * ho;
            units = false;
          } else if (ho > top) {
            r = sc * (ho - top);
          } else if (hn > top) {
            d = sc;
            r = sc * top;
          }
          if (units) SGWF2HUF7SYINT(0, j, i, k, top, bot, hn, ho, tled, d, r, g.DELR(j) * g.DELC(i));
          v.diag[n] -= d;
          v.rhs[n] -= r;
        }
    }
  }
  flow_vertical_correction(huf_layer_terms(h), v);
}

// ---- budgets ----------------------------------------------------------------------------------

void GWF2HUF7BUDSTOR(int KSTP, int KPER, int grid) {
  SGWF2HUF7SETPTR(grid);
  const HufData& h = huf();
  const auto flows = [&h](const CellView& v, float delt) {
    const ModelGlobal& g = gbl();
    const Geo geo(v, h);
    const float tled = 1.0f / delt;
    std::fill(v.buff.begin(), v.buff.end(), 0.0f);
    FlowTotals t;
    for (int k = 1; k <= g.NLAY; ++k) {
      const bool conv = h.LTHUF(k) != 0;
      for (int i = 1; i <= g.NROW; ++i)
        for (int j = 1; j <= g.NCOL; ++j) {
          const std::size_t x = cell_x(j, i, g.NCOL), n = geo.n(k, x);
          if (v.ibound[n] <= 0) continue;
          const double hn = v.hnew[n];
          const float ho = v.headstep[n];
          const float sc = h.HUFSTOR(j, i, k) * tled;
          float rate = 0.0f;
          if (!conv) {
            rate = sc * static_cast<float>(ho - hn);
          } else {
            const float top = geo.top(k, x), bot = geo.bot(k, x);
            bool units = true;
            if (ho > top && hn > top) {
              rate = sc * static_cast<float>(ho - hn);
              units = false;
            } else if (ho > top) {
              rate = sc * (ho - top);
            } else if (hn > top) {
              rate = sc * static_cast<float>(top - hn);
            }
            float scratch = 0.0f;
            if (units) SGWF2HUF7SYINT(1, j, i, k, top, bot, hn, ho, tled, scratch, rate, g.DELR(j) * g.DELC(i));
          }
          v.buff[n] = rate;
          if (rate > 0.0f)
            t.in += rate;
          else if (rate < 0.0f)
            t.out -= rate;
        }
    }
    return t;
  };
  flow_budget_storage(flows, h.ICHUFL, KSTP, KPER);
}

namespace {

// The horizontal face flows of the budget: LVDA's when it is on, else none
// (the conductance flows).
const CellFaceFlows* lvda_horizontal(int inlvda) {
  static const CellFaceFlows lvda = [](int j, int i, int k) { return SGWF2HUF7LVDAFLOW(j, i, k); };
  return inlvda > 0 ? &lvda : nullptr;
}

}  // namespace

void GWF2HUF7BUDCONST(int KSTP, int KPER, int inlvda, int grid) {
  SGWF2HUF7SETPTR(grid);
  const HufData& h = huf();
  const LayerTerms t = huf_layer_terms(h);
  const CellFaceFlows* horizontal = lvda_horizontal(inlvda);
  const auto flows = [&](const CellView& v, bool chtoch) {
    return flow_constant_head_flows(t, v, chtoch, horizontal);
  };
  flow_budget_constant_head(flows, h.ICHUFL, KSTP, KPER);
}

void GWF2HUF7BUDFACE(int KSTP, int KPER, int IDIR, int inlvda, int grid) {
  SGWF2HUF7SETPTR(grid);
  const HufData& h = huf();
  const LayerTerms t = huf_layer_terms(h);
  const CellFaceFlows* horizontal = lvda_horizontal(inlvda);
  const auto flows = [&](const CellView& v, int dir, const CellRange& range, bool chtoch) {
    flow_face_flows(t, v, dir, range, chtoch, horizontal);
  };
  const ModelGlobal& g = gbl();
  flow_budget_face(flows, h.ICHUFL, KSTP, KPER, IDIR, 0, 1, g.NCOL, 1, g.NROW, 1, g.NLAY);
}

}  // namespace pel
