// Layer-property flow: input, per-grid records, storage capacities, node
// elimination and the conductance routines of one layer.
//
// GWF2LPF7AR reads the file, echoes it to the listing file, turns the
// storage arrays into capacities, eliminates cells without any
// conductivity and computes the conductances of the confined layers.  The
// horizontal and vertical conductance routines here are also the ones the
// formulate step applies to convertible layers every outer iteration.
#include "flow/lpf.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "basic/dis.h"
#include "basic/global.h"
#include "flow/layercheck.h"
#include "flow/layerinput.h"
#include "flow/layerflow.h"
#include "flow/termcheck.h"
#include "util/arrayread.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "basic/params.h"
#include "util/record.h"
#include "util/stop.h"
#include "util/threads.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

namespace {

// Line 1: budget unit, dry head, parameter count and the options.
int read_line1(LpfData& p, BasicData& bs, Unit& u, int in, int iout, bool& noparcheck) {
  const std::vector<LayerOption> options = {
      {"STORAGECOEFFICIENT",
       fstr("1X,\"STORAGECOEFFICIENT OPTION:\",/,1X,\"Read storage coefficient rather than specific storage\""),
       &p.STORCOEFFLAG},
      {"CONSTANTCV", fstr("1X,\"CONSTANTCV OPTION:\",/,1X,\"Constant vertical\",\" conductance for convertible layers\""),
       &p.CONSTCVFLAG},
      {"THICKSTRT",
       fstr("1X,\"THICKSTRT OPTION:\",/,1X,\"Negative LAYTYP indicates\","
            "\" confined layer with thickness computed from STRT-BOT\""),
       &p.THKSTRTFLAG},
      {"NOCVCORRECTION",
       fstr("1X,\"NOCVCORRECTION OPTION:\",/,1X,\"Do not adjust vertical conductance when applying\","
            "\" the vertical flow correction\""),
       &p.NOCVCORRFLAG},
      {"NOVFC", fstr("1X,\"NOVFC OPTION:\",/,1X,\"Do not apply the vertical flow correction\""), &p.NOVFCFLAG},
  };
  const LayerLine1 l1 = read_layer_line1(bs, u, in, iout, "LPF", {}, true, options);
  if (p.NOVFCFLAG != 0) p.NOCVCORRFLAG = 1;  // NOVFC implies NOCVCORRECTION
  p.LPFCBCUNIT = l1.cbcunit;
  noparcheck = l1.noparcheck;
  return l1.np;
}

// The five layer-flag lines, their echo, THICKSTRT and the renumbering, then
// the wetting line when a layer is wettable.
void read_flags(LpfData& p, ModelGlobal& g, Unit& u) {
  Unit& out = grid_listing();
  const LayerFlagRules rules{
      "1X,/,3X,\"LAYER FLAGS:\",/,1X,\"LAYER       LAYTYP        LAYAVG         CHANI \","
      "\"       LAYVKA        LAYWET\",/,1X,75(\"-\")",
      "1X,/,3X,\"INTERPRETATION OF LAYER FLAGS:\",/,1X,\"                       INTERBLOCK     HORIZONTAL\","
      "\"    DATA IN\",/,1X,\"        LAYER TYPE   TRANSMISSIVITY   ANISOTROPY\","
      "\"   ARRAY VKA   WETTABILITY\",/,1X,\"LAYER      (LAYTYP)      (LAYAVG)       (CHANI)\","
      "\"      (LAYVKA)      (LAYWET)\",/,1X,75(\"-\")",
      true, p.THKSTRTFLAG == 1};
  const int nwet =
      read_layer_flags({p.LAYTYP, p.LAYAVG, p.CHANI, p.LAYVKA, p.LAYWET, p.LAYTHKSTRT}, rules, g, u).wettable;

  if (nwet == 0) {
    fput(out, "1X,/,1X,\"WETTING CAPABILITY IS NOT ACTIVE IN ANY LAYER\"");
    p.WETFLAG = 0;
    return;
  }
  fput(out, "1X,/,1X,\"WETTING CAPABILITY IS ACTIVE IN\",I4,\" LAYERS\"", nwet);
  p.WETFLAG = 1;
  read_wetting_controls(u, p.WETFACTOR, p.WETINTERVAL, p.IHDWET, "WETFACTOR");
}

void allocate_arrays(LpfData& p, const ModelGlobal& g) {
  const int ncol = g.NCOL, nrow = g.NROW, nlay = g.NLAY;
  auto cells = [&](int n) { return n > 0 ? Array<float>::make(ncol, nrow, n) : Array<float>::make(1, 1, 1); };
  int nhani = 0;
  for (const float c : p.CHANI.flat()) nhani = std::max(nhani, c > 0.0f ? 0 : static_cast<int>(-c));
  p.LAYPRTCODE = Array<int>::make(6, nlay);
  p.HK = cells(nlay);
  p.VKA = cells(nlay);
  p.VKCB = cells(g.NCONFBED);
  p.PRIMSTOR = cells(g.TRANSFLAG != 0 ? nlay : 0);
  p.SECSTOR = cells(g.TRANSFLAG != 0 ? flag_slices(p.LAYTYP) : 0);
  p.HANI = cells(nhani);
  p.WETDRY = cells(flag_slices(p.LAYWET));
}

// The clusters of a VK or VANI parameter must lie in layers whose LAYVKA
// says what the parameter defines.
ParamKinds read_parameters(const LpfData& p, int nplpf, int in, int iout, const Unit& u) {
  return read_layer_parameters(p.CHANI, p.LAYVKA, nplpf, in, iout, u, "LPF", "GWF2LPF7AR", "SGWF2LPF7CK");
}

void read_property(LpfData& p, std::span<float> slice, bool by_params, std::string_view type, std::string_view label,
                   int row, int K, int in, Unit& u, bool noparcheck, LayerValueChecks& checks, bool to_below = false,
                   std::vector<ValuePlaces>* keep = nullptr) {
  read_layer_property(slice, p.LAYPRTCODE(row, K), by_params, type, label, K, in, u, noparcheck, &checks, to_below,
                      keep ? &(*keep)[static_cast<std::size_t>(K - 1)] : nullptr);
}

// The arrays of every layer.  Their values, and the elevations of the cells
// that wetting can turn active, are checked once the wetting thresholds are
// known, in the cells the run can use; then the storage arrays become
// capacities.
void read_layer_arrays(LpfData& p, const ParamKinds& pk, int in, Unit& u, bool noparcheck) {
  const ModelGlobal& g = gbl();
  const bool transient = g.TRANSFLAG != 0;
  LayerValueChecks checks = LayerValueChecks::for_grid(p.WETFLAG != 0);
  for (auto* places : {&p.hk_places, &p.vka_places, &p.ss_places, &p.sy_places})
    places->assign(static_cast<std::size_t>(g.NLAY), ValuePlaces{});
  for (int k = 1; k <= g.NLAY; ++k) {
    read_property(p, p.HK.slab(k), pk.hk, "HK", kLabelHK, 1, k, in, u, noparcheck, checks, false, &p.hk_places);
    if (p.CHANI(k) <= 0.0f) {
      const int m = static_cast<int>(-p.CHANI(k));
      read_property(p, p.HANI.slab(m), pk.hani, "HANI", kLabelHANI, 6, k, in, u, noparcheck, checks);
    }
    const bool vani = p.LAYVKA(k) != 0;
    read_property(p, p.VKA.slab(k), pk.vk || pk.vani, vani ? "VANI" : "VK", vani ? kLabelVANI : kLabelVK, 2, k, in,
                  u, noparcheck, checks, false, &p.vka_places);
    if (transient)
      read_property(p, p.PRIMSTOR.slab(k), pk.ss, "SS", p.STORCOEFFLAG != 0 ? kLabelSC : kLabelSS, 3, k, in, u,
                    noparcheck, checks, false, &p.ss_places);
    if (p.LAYTYP(k) != 0 && transient)
      read_property(p, p.SECSTOR.slab(p.LAYTYP(k)), pk.sy, "SY", kLabelSY, 4, k, in, u, noparcheck, checks, false,
                    &p.sy_places);
    if (g.CONFBEDFLAG(k) != 0)
      read_property(p, p.VKCB.slab(g.CONFBEDFLAG(k)), pk.vkcb, "VKCB", kLabelVKCB, 5, k, in, u, noparcheck, checks,
                    true);
    if (p.LAYWET(k) != 0) read_wetdry_layer(p.WETDRY.slab(p.LAYWET(k)), k, in);
  }
  checks.finish();
  if (!transient) return;
  // A capacity past the single-precision range in a cell in use stops the
  // run, naming the value it was made from (kept for the message).
  std::vector<float> read;
  auto capacity = [&](std::span<float> slice, int k, int thickness, const char* label,
                      const std::vector<ValuePlaces>& places) {
    read.assign(slice.begin(), slice.end());
    SGWF2LPF7STORCAP(slice, k, thickness);
    const std::size_t x = first_cell_not_finite(slice, k, g.shape(), std::as_const(g.IBOUND).flat());
    if (x < slice.size() && std::isfinite(read[x]))
      stop_cell_not_finite("LPF", "storage capacity", k, x, g.shape(),
                           LayerSource{trim(label), read, place_list(places, k), p.input_file}.at(x));
  };
  for (int k = 1; k <= g.NLAY; ++k) {
    capacity(p.PRIMSTOR.slab(k), k, p.STORCOEFFLAG == 0 ? 1 : 0, p.STORCOEFFLAG != 0 ? kLabelSC : kLabelSS,
             p.ss_places);
    if (p.LAYTYP(k) != 0) capacity(p.SECSTOR.slab(p.LAYTYP(k)), k, 0, kLabelSY, p.sy_places);
  }
}

// A cell's saturated-thickness top: STRT under THICKSTRT, else the cell top.
std::string neg_thickness_text(int K, int i, int j, const char* what, float top, float bot) {
  return fstr("1X,/,1X,\"Negative cell thickness at (layer,row,col)\",I4,\",\",I5,\",\",I5", K, i, j) +
         fstr(std::string("1X,\"") + what + ":\",1P,2G13.5", top, bot);
}

}  // namespace

// ---- records -------------------------------------------------------------------

void SGWF2LPF7SAVEPTR(int grid) { LPFDATA.save(grid); }
void SGWF2LPF7SETPTR(int grid) { LPFDATA.restore(grid); }
void GWF2LPF7DEALLOC(int grid) { LPFDATA.release(grid); }

LayerTerms lpf_layer_terms(const LpfData& p) { return {p.PRIMSTOR, p.SECSTOR, p.LAYTYP, p.NOVFCFLAG == 0}; }

// ---- allocate and read -----------------------------------------------------------

void GWF2LPF7AR(int in, int grid) {
  LpfData& p = LPFDATA.create();
  ModelGlobal& g = gbl();
  BasicData& bs = bas();
  Unit& out = grid_listing();
  fput(out, "1X,/,1X,\"LPF -- LAYER-PROPERTY FLOW PACKAGE, VERSION 7\",\", 5/2/2005\",/,9X,\"INPUT READ FROM UNIT \",I4",
       in);
  Unit& u = input_unit(in, {}, "LPF input");
  p.input_file = u.path();
  bool noparcheck = false;
  const int nplpf = read_line1(p, bs, u, in, g.LISTUNIT, noparcheck);
  read_flags(p, g, u);
  allocate_arrays(p, g);
  const ParamKinds pk = read_parameters(p, nplpf, in, g.LISTUNIT, u);
  read_layer_arrays(p, pk, in, u, noparcheck);
  SGWF2LPF7ELIM();
  SGWF2LPF7SAVEPTR(grid);
}

void SGWF2LPF7STORCAP(std::span<float> slice, int K, int thickness) {
  ModelGlobal& g = gbl();
  const CellView v = cell_view(g);
  const std::span<const float> top = v.layer_top(K);
  const std::span<const float> bot = v.layer_bottom(K);
  // Each cell on its own, the rows over the threads.
  parallel_ranges(g.NROW, std::ptrdiff_t(g.NROW) * g.NCOL, [&](std::ptrdiff_t i0, std::ptrdiff_t i1) {
    for (int i = int(i0) + 1; i <= int(i1); ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        const std::size_t x = v.shape.at(j, i, 1);
        if (thickness != 0)
          slice[x] = slice[x] * g.DELC(i) * (top[x] - bot[x]) * g.DELR(j);
        else
          slice[x] = slice[x] * g.DELC(i) * g.DELR(j);
      }
  });
}

// ---- node elimination -----------------------------------------------------------

void SGWF2LPF7ELIM() {
  LpfData& p = lpf();
  ModelGlobal& g = gbl();
  const CellView v = cell_view(g);
  const Shape& s = v.shape;
  const int nlay = g.NLAY;
  const float hnoflo = bas().HNOFLO;
  Unit& out = grid_listing();
  // A bed below layer L with a vertical conductivity (no bed: always).
  auto bed_passes = [&](int L, int j, int i) { return g.CONFBEDFLAG(L) == 0 || p.VKCB(j, i, g.CONFBEDFLAG(L)) != 0.0f; };
  for (int k = 1; k <= nlay; ++k)
    for (int i = 1; i <= s.nrow; ++i)
      for (int j = 1; j <= s.ncol; ++j) {
        const std::size_t n = s.at(j, i, k);
        if (p.HK(j, i, k) != 0.0f) continue;
        const bool wettable = p.LAYWET(k) != 0 && p.WETDRY(j, i, p.LAYWET(k)) != 0.0f;
        if (v.ibound[n] == 0 && !wettable) continue;
        bool connected = false;
        if (nlay > 1 && p.VKA(j, i, k) != 0.0f) {
          if (k < nlay) connected = p.VKA(j, i, k + 1) != 0.0f && bed_passes(k, j, i);
          if (!connected && k > 1) connected = p.VKA(j, i, k - 1) != 0.0f && bed_passes(k - 1, j, i);
        }
        if (connected) continue;
        v.ibound[n] = 0;
        v.hnew[n] = hnoflo;
        if (p.LAYWET(k) != 0) p.WETDRY(j, i, p.LAYWET(k)) = 0.0f;
        fput(out, "1X,\"NODE (LAYER,ROW,COL) \",I3,2(1X,I5),\" ELIMINATED BECAUSE ALL HYDRAULIC\",/,"
                  "\" CONDUCTIVITIES TO NODE ARE 0\"",
             k, i, j);
      }
  for (int k = 1; k <= nlay; ++k)
    if (p.LAYTYP(k) == 0) SGWF2LPF7HORCOND(k, 0, 0, 0);
  for (int k = 1; k < nlay; ++k)
    if (p.LAYTYP(k) == 0 && p.LAYTYP(k + 1) == 0) {
      SGWF2LPF7VERTCOND(k);
      lpf_check_vertical_terms(p, k);
    }
}

// ---- one layer of horizontal conductance ---------------------------------------------

void SGWF2LPF7HORCOND(int K, int STEPITER, int KSTP, int KPER) {
  LpfData& p = lpf();
  ModelGlobal& g = gbl();
  const CellView v = cell_view(g);
  const Shape& s = v.shape;
  const int ncol = s.ncol, nrow = s.nrow;
  const std::span<const float> bot = v.layer_bottom(K);
  const std::span<const float> top = v.layer_top(K);
  const WetDryTick tick{STEPITER, KSTP, KPER};
  p.conversions.start();

  // 1. wetting
  if (p.LAYWET(K) != 0 && STEPITER % p.WETINTERVAL == 0)
    flow_wet_layer(v, K, p.WETDRY.slab(p.LAYWET(K)), p.WETFACTOR, p.IHDWET, p.conversions, tick);

  // 2. saturated thickness and drying.  Each cell on its own, the rows over
  // the threads; from the row of the first cell that dries or stops the
  // run, the rows are passed again in order on the calling thread, so that
  // the conversion list and the stop are those of one pass in order.
  const bool convertible = p.LAYTYP(K) != 0;
  const bool thkstrt = p.LAYTHKSTRT(K) != 0;
  // One cell: its thickness into CONDCOL, true when done; a cell that dries
  // or stops the run is left (false) unless `in_order`.
  auto thickness = [&](int i, int j, bool in_order) {
    const std::size_t n = s.at(j, i, K);
    const std::size_t x = n - s.at(1, 1, K);
    if (v.ibound[n] == 0) {
      v.condcol[n] = 0.0f;
      return true;
    }
    float ttop = thkstrt ? g.STRT(j, i, K) : top[x];
    if (ttop < bot[x]) {
      if (!in_order) return false;
      const char* what = thkstrt ? "Initial head, bottom elevation" : "Top elevation, bottom elevation";
      stop_with_text(grid_listing(), neg_thickness_text(K, i, j, what, ttop, bot[x]));
    }
    if (convertible) {
      const float hh = static_cast<float>(v.hnew[n]);
      if (hh < ttop) ttop = hh;
    }
    const float thk = ttop - bot[x];
    if (thk > 0.0f) {
      v.condcol[n] = thk;
      return true;
    }
    if (!in_order) return false;
    p.conversions.add("DRY", i, j, K, tick, s);
    v.hnew[n] = bas().DRYHEAD;
    v.condcol[n] = 0.0f;
    if (v.ibound[n] < 0)
      stop_with_text(grid_listing(),
                     fstr("1X,/,1X,\"CONSTANT-HEAD CELL WENT DRY\",\" -- SIMULATION ABORTED\"") + " " +
                         value_text(ttop) + " " + value_text(bot[x]) + " " + value_text(thk) + "\n" +
                         fstr("1X,\"LAYER=\",I3,\" ROW=\",I5,\" COLUMN=\",I5,\" ITERATION=\",I3,\" TIME STEP=\",I3,"
                              "\" STRESS PERIOD=\",I4",
                              K, i, j, STEPITER, KSTP, KPER));
    v.ibound[n] = 0;
    return true;
  };
  const int from_row = flow_rows_until(nrow, ncol, [&](int i) {
    for (int j = 1; j <= ncol; ++j)
      if (!thickness(i, j, false)) return false;
    return true;
  });
  for (int i = from_row; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) thickness(i, j, true);

  // 3. the rest of the conversion list; 4. wetted cells become active cells
  p.conversions.flush(K, tick, s);
  if (p.LAYWET(K) != 0) flow_wetted_to_active(v, K);

  // 5. horizontal conductances
  const float chani = p.CHANI(K);
  const std::span<const float> hani =
      chani > 0.0f ? std::span<const float>() : std::span<const float>(p.HANI.slab(static_cast<int>(-chani)));
  const LpfMean mean = p.LAYAVG(K) == 0 ? LpfMean::Harmonic : p.LAYAVG(K) == 1 ? LpfMean::Logarithmic
                                                                               : LpfMean::LogArithmetic;
  lpf_interblock(v, g.DELR.flat(), g.DELC.flat(), K, mean, p.HK.slab(K), chani, hani);
  // Looked over when made for the run (a confined layer) or once a time step.
  if (STEPITER <= 1)
    check_horizontal_terms("LPF", K,
                           LayerSource{trim(kLabelHK), std::as_const(p.HK).slab(K), place_list(p.hk_places, K),
                                       p.input_file});
}

void lpf_check_vertical_terms(const LpfData& p, int K) {
  // With VANI read the vertical conductivity is HK over VANI: the stop
  // shows HK, the usual culprit of a term past the range.
  auto vka = [&](int L) {
    return p.LAYVKA(L) != 0
               ? LayerSource{kLabelHKOverVANI, std::as_const(p.HK).slab(L), place_list(p.hk_places, L), p.input_file}
               : LayerSource{trim(kLabelVK), std::as_const(p.VKA).slab(L), place_list(p.vka_places, L),
                             p.input_file};
  };
  check_vertical_terms("LPF", K, vka(K), vka(K + 1));
}

// ---- interblock means -----------------------------------------------------------------

namespace {

// The harmonic mean conductance of two transmissivities t1 (cell width l1)
// and t2 (l2) across a face of width w; 0 when either is 0 (no 0/0).
inline float harmonic(float w, float t1, float t2, float l1, float l2) {
  if (t1 == 0.0f || t2 == 0.0f) return 0.0f;
  return w * 2.0f * t1 * t2 / (l2 * t1 + l1 * t2);
}
inline float logmean0(float a, float b) { return a == 0.0f || b == 0.0f ? 0.0f : flow_logmean(a, b); }

}  // namespace

void lpf_interblock(const CellView& v, std::span<const float> delr, std::span<const float> delc, int K,
                    LpfMean mean, std::span<const float> hk, float chani, std::span<const float> hani,
                    std::span<const float> hkcol) {
  const Shape& s = v.shape;
  const int ncol = s.ncol, nrow = s.nrow;
  const std::size_t o = s.at(1, 1, K);
  auto aniso = [&](std::size_t x) { return chani > 0.0f ? chani : hani[x]; };
  // Conductivity along columns, and the transmissivity of thickness b.
  auto kcol = [&](std::size_t x) { return hkcol.empty() ? hk[x] * aniso(x) : hkcol[x]; };
  auto tcol = [&](std::size_t x, float b) { return hkcol.empty() ? hk[x] * b * aniso(x) : hkcol[x] * b; };
  // Row i of the layer from the thicknesses of its own cells and of the row
  // below (`below`, the row's column 1).
  auto one_row = [&](int i, const float* below) {
    for (int j = 1; j <= ncol; ++j) {
      const std::size_t x = s.at(j, i, 1);
      const std::size_t n = o + x;
      const float dr = delr[static_cast<std::size_t>(j - 1)];
      const float dc = delc[static_cast<std::size_t>(i - 1)];
      if (v.ibound[n] == 0 || hk[x] == 0.0f) {
        v.condrow[n] = 0.0f;
        v.condcol[n] = 0.0f;
        continue;
      }
      const float b1 = v.condcol[n];
      // row direction
      if (j < ncol && v.ibound[n + 1] != 0) {
        const float dr2 = delr[static_cast<std::size_t>(j)];
        const float b2 = v.condcol[n + 1];
        switch (mean) {
          case LpfMean::Harmonic: v.condrow[n] = harmonic(dc, hk[x] * b1, hk[x + 1] * b2, dr, dr2); break;
          case LpfMean::Logarithmic:
            v.condrow[n] = dc * 2.0f * logmean0(hk[x] * b1, hk[x + 1] * b2) / (dr2 + dr);
            break;
          case LpfMean::LogArithmetic:
            v.condrow[n] = (b1 + b2) * dc * logmean0(hk[x], hk[x + 1]) / (dr2 + dr);
            break;
        }
      } else {
        v.condrow[n] = 0.0f;
      }
      // column direction, with the anisotropy of both cells
      const std::size_t nb = n + static_cast<std::size_t>(ncol);
      if (i < nrow && v.ibound[nb] != 0) {
        const std::size_t xb = x + static_cast<std::size_t>(ncol);
        const float dc2 = delc[static_cast<std::size_t>(i)];
        const float b3 = below[j - 1];
        switch (mean) {
          case LpfMean::Harmonic: v.condcol[n] = harmonic(dr, tcol(x, b1), tcol(xb, b3), dc, dc2); break;
          case LpfMean::Logarithmic:
            v.condcol[n] = dr * 2.0f * logmean0(tcol(x, b1), tcol(xb, b3)) / (dc2 + dc);
            break;
          case LpfMean::LogArithmetic:
            v.condcol[n] = (b1 + b3) * dr * logmean0(kcol(x), kcol(xb)) / (dc2 + dc);
            break;
        }
      } else {
        v.condcol[n] = 0.0f;
      }
    }
  };
  flow_rows_in_place(v.condcol.subspan(o, v.layer_cells()), nrow, ncol, one_row);
}

// ---- vertical conductance ---------------------------------------------------------------

void SGWF2LPF7VERTCOND(int K) {
  const LpfData& p = lpf();
  ModelGlobal& g = gbl();
  if (K >= g.NLAY) return;
  const CellView v = cell_view(g);
  const Shape& s = v.shape;
  const std::span<const float> bot1 = v.layer_bottom(K);
  const std::span<const float> top1 = v.layer_top(K);
  const std::span<const float> bot2 = v.layer_bottom(K + 1);
  const std::span<const float> top2 = v.layer_top(K + 1);
  const int bed = g.CONFBEDFLAG(K);
  const std::span<const float> bedbot = bed != 0 ? v.surface(g.LAYBOTIDX(K) + 1) : std::span<const float>();
  // Vertical conductivity of a cell: VKA itself, or HK / VKA; not positive
  // (VKA = 0 under LAYVKA included) gives no connection.
  auto vk = [&](int L, int j, int i) -> float {
    const float a = p.VKA(j, i, L);
    if (p.LAYVKA(L) == 0) return a;
    return a > 0.0f ? p.HK(j, i, L) / a : 0.0f;
  };
  const bool conv1 = p.LAYTYP(K) != 0, conv2 = p.LAYTYP(K + 1) != 0;
  // Each cell on its own, the rows over the threads; a confining bed of
  // negative thickness stops the run at the first such cell in the order
  // of the grid, after the loop.
  int bad_row[kMaxThreads], bad_col[kMaxThreads];
  int shares = 0;
  ThreadPool::get().run_shared(std::ptrdiff_t(s.nrow) * s.ncol, [&](int t, int nt) {
    if (t == 0) shares = nt;
    bad_row[t] = 0;
    bad_col[t] = 0;
    std::ptrdiff_t i0, i1;
    share(s.nrow, t, nt, i0, i1);
    for (int i = int(i0) + 1; i <= int(i1); ++i)
      for (int j = 1; j <= s.ncol; ++j) {
        const std::size_t n = s.at(j, i, K);
        const std::size_t x = s.at(j, i, 1);
        const std::size_t nb = s.at(j, i, K + 1);
        v.condlay[n] = 0.0f;
        if (v.ibound[n] == 0 || v.ibound[nb] == 0) continue;
        const float vk1 = vk(K, j, i);
        if (!(vk1 > 0.0f)) continue;
        const float vk2 = vk(K + 1, j, i);
        if (!(vk2 > 0.0f)) continue;
        const float b1 = bot1[x];
        double ttop1 = p.LAYTHKSTRT(K) == 1 ? g.STRT(j, i, K) : top1[x];
        if (conv1 && p.CONSTCVFLAG == 0) ttop1 = std::min(v.hnew[n], ttop1);
        const float r1 = static_cast<float>((ttop1 - b1) * 0.5 / vk1);
        const double ttop2 = p.LAYTHKSTRT(K + 1) == 1 ? g.STRT(j, i, K + 1) : top2[x];
        float w = static_cast<float>((ttop2 - bot2[x]) * 0.5);
        if (conv2 && p.NOCVCORRFLAG == 0 && p.CONSTCVFLAG == 0 && ttop2 > v.hnew[nb]) w = 0.0f;
        const float r2 = w / vk2;
        const float area = g.DELC(i) * g.DELR(j);
        if (bed == 0) {
          if (r1 + r2 > 0.0f) v.condlay[n] = area / (r1 + r2);
          continue;
        }
        const float vkcb = p.VKCB(j, i, bed);
        if (!(vkcb > 0.0f)) continue;
        const float cb = b1 - bedbot[x];
        if (cb < 0.0f) {
          bad_row[t] = i;
          bad_col[t] = j;
          return;
        }
        if (r1 + r2 + cb / vkcb > 0.0f) v.condlay[n] = area / (r1 + r2 + cb / vkcb);
      }
  });
  for (int t = 0; t < shares; ++t) {
    if (bad_row[t] == 0) continue;
    const int i = bad_row[t], j = bad_col[t];
    const std::size_t x = s.at(j, i, 1);
    stop_with_text(grid_listing(),
                   fstr("1X,/,1X,\"Negative confining bed thickness below cell (Layer,row,col)\",I4,\",\",I5,"
                        "\",\",I5",
                        K, i, j) +
                       fstr("1X,\"Top elevation, bottom elevation:\",1P,2G13.5", bot1[x], bedbot[x]));
  }
}

}  // namespace pel
