// Upstream-weighting flow package: input (header, options, layer flags,
// parameters, property arrays, storage capacities, elimination of cells
// without conductivity, conductance terms), the per-iteration saturation
// update, the storage formulation with its Newton derivatives, and the
// storage, constant-head and face-flow budgets.
#include "flow/upw.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "basic/budget.h"
#include "basic/global.h"
#include "flow/layerflow.h"
#include "flow/termcheck.h"
#include "flow/layercheck.h"
#include "flow/layerinput.h"
#include "solvers/newton.h"
#include "basic/cbcstep.h"
#include "util/blocksums.h"
#include "util/fformat.h"
#include "util/record.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

namespace {

constexpr const char* kStorage = "         STORAGE";

LayerLine1 read_line1(UpwData& p, BasicData& bs, Unit& u, int in, int iout) {
  const char* kNot = "Option not supported in UPW Package for PELAGOR-ZRK";
  // An entry that carries an address hands the reader a flag of UpwData to set; the entries
  // without one have a text and nothing to switch on in this package.
  const std::vector<LayerOption> options = {
      {"STORAGECOEFFICIENT",
       fstr("1X,\"STORAGECOEFFICIENT OPTION:\",/,1X,\"Read storage coefficient rather than specific storage\",1X,A",
            kNot),
       &p.STORCOEFFLAG},
      {"CONSTANTCV",
       fstr("1X,\"CONSTANTCV OPTION:\",/,1X,\"Constant vertical\",\" conductance for convertible layers\",1X,A", kNot)},
      {"THICKSTRT",
       fstr("1X,\"THICKSTRT OPTION:\",/,1X,\"Negative LAYTYP indicates\","
            "\" confined layer with thickness computed from STRT-BOT\",1X,A",
            kNot),
       &p.THICKSTRTFLAG},
      {"NOCVCORRECTION",
       fstr("1X,\"NOCVCORRECTION OPTION:\",/,1X,\"Do not adjust vertical conductance when applying\","
            "\" the vertical flow correction\",1X,\"Option not supported, no vertical flow correction \","
            "\" in UPW Package\"")},
      {"NOVFC", fstr("1X,\"NOVFC OPTION:\",/,1X,\"vertical flow correction does not apply in UPW Package\"")},
  };
  int* const extra[] = {&p.DRYHEADFLAG};
  const LayerLine1 l1 = read_layer_line1(bs, u, in, iout, "UPW", extra, false, options);
  // This test has to follow read_layer_line1, which is given the address of STORCOEFFLAG. The
  // label set here is the one under which the PRIMSTOR array is later read and, if a capacity
  // overflows, named in the stop.
  if (p.STORCOEFFLAG != 0) p.STORLABEL = kLabelSC;
  p.UPWCBUNIT = l1.cbcunit;
  return l1;
}

// The five layer-flag lines, their echo, THICKSTRT and the renumbering; the
// slices of HANI.
int read_flags(UpwData& p, ModelGlobal& g, Unit& u) {
  p.WETIBOUND = Array<int>::make(g.NCOL, g.NROW, g.NLAY);
  p.WETIBOUND.fill(0);
  const LayerFlagRules rules{
      "1X,/,3X,\"LAYER FLAGS:\",/,1X,\"LAYER       LAYTYP          LAYAVG    CHANI    \","
      "\"       LAYVKA           LAYWET\",/,1X,75(\"-\")",
      "1X,/,3X,\"INTERPRETATION OF LAYER FLAGS:\",/,1X,\"                       INTERBLOCK     HORIZONTAL\","
      "\"    DATA IN\",/,1X,\"        LAYER TYPE   TRANSMISSIVITY   ANISOTROPY\",\"   ARRAY VKA   WETTABILITY\",/,"
      "1X,\"LAYER   (LAYTYP)        (LAYAVG)      (CHANI)   \",\"  (LAYVKA)       (LAYWET)\",/,1X,75(\"-\")",
      false, p.THICKSTRTFLAG != 0,
      "\n  LAYWET is not 0 and wetting does not apply in UPW \n  LAYWET must be 0 when using the UPW Package\n"};
  // The count returned sizes HANI in allocate_arrays, so the flags must be read before the arrays
  // are made.
  return read_layer_flags({p.LAYTYP, p.LAYAVG, p.CHANI, p.LAYVKA, p.LAYWET, p.STRTTHKLAY}, rules, g, u).hani;
}

// Arrays a run does not need are made with a single cell rather than left out, so filling them
// needs no special case. Code that indexes them by cell must first test the flag that gave them
// their full size: NCONFBED or CONFBEDFLAG for VKCB, TRANSFLAG for the storage arrays, and a CHANI
// not above 0 for HANI.
void allocate_arrays(UpwData& p, const ModelGlobal& g, int slabs) {
  const int nc = g.NCOL, nr = g.NROW, nl = g.NLAY;
  p.HK = Array<float>::make(nc, nr, nl);
  p.VKA = Array<float>::make(nc, nr, nl);
  p.HK.fill(0.0f);
  p.VKA.fill(0.0f);
  p.VKCB = g.NCONFBED > 0 ? Array<float>::make(nc, nr, g.NCONFBED) : Array<float>::make(1, 1, 1);
  p.VKCB.fill(0.0f);
  const bool transient = g.TRANSFLAG != 0;
  p.PRIMSTOR = transient ? Array<float>::make(nc, nr, nl) : Array<float>::make(1, 1, 1);
  p.SECSTOR = transient ? Array<float>::make(nc, nr, nl) : Array<float>::make(1, 1, 1);
  p.PRIMSTOR.fill(0.0f);
  p.SECSTOR.fill(0.0f);
  p.HANI = slabs > 0 ? Array<float>::make(nc, nr, slabs) : Array<float>::make(1, 1, 1);
  p.HANI.fill(0.0f);
  p.PARPRTCODE = Array<int>::make(6, nl);
  p.PARPRTCODE.fill(0);
}

// Turns one layer's storage values into capacities in place, by the cell's area only: 0.00001 in a
// cell of 100 by 50 becomes 0.05. The cell's thickness is left out here and multiplied in where
// the storage terms are formed. A second call on the same slab would multiply by the area twice.
void storage_capacity(std::span<float> slice) {
  const ModelGlobal& g = gbl();
  const Shape s{g.NCOL, g.NROW, 1};
  for (int i = 1; i <= g.NROW; ++i)
    for (int j = 1; j <= g.NCOL; ++j) {
      const std::size_t x = s.at(j, i, 1);
      slice[x] = (slice[x] * g.DELC(i)) * g.DELR(j);
    }
}

void read_layer_arrays(UpwData& p, const ParamKinds& pk, int in, Unit& u, bool noparcheck) {
  const ModelGlobal& g = gbl();
  const bool transient = g.TRANSFLAG != 0;
  // The values are checked in the active cells before the storage arrays
  // become capacities.
  LayerValueChecks checks = LayerValueChecks::for_grid(false);
  // The lists get their full length before the first read, because keep hands out pointers to
  // their elements and a vector that grew later would move them. An entry that is never read into
  // stays empty.
  for (auto* places : {&p.hk_places, &p.vka_places, &p.ss_places, &p.sy_places})
    places->assign(static_cast<std::size_t>(g.NLAY), ValuePlaces{});
  const auto keep = [](std::vector<ValuePlaces>& places, int k) { return &places[static_cast<std::size_t>(k - 1)]; };
  for (int k = 1; k <= g.NLAY; ++k) {
    read_layer_property(p.HK.slab(k), p.PARPRTCODE(1, k), pk.hk, "HK", kLabelHK, k, in, u, noparcheck, &checks,
                        false, keep(p.hk_places, k));
    // A CHANI above 0 is itself the ratio for the whole layer, and nothing is read. Otherwise its
    // negative is the slab of HANI that holds the layer's ratios, so -2 reads into slab 2;
    // SGWF2UPW1HCOND finds the slab by the same rule.
    if (p.CHANI(k) <= 0.0f)
      read_layer_property(p.HANI.slab(static_cast<int>(-p.CHANI(k))), p.PARPRTCODE(6, k), pk.hani, "HANI",
                          kLabelHANI, k, in, u, noparcheck, &checks);
    // With LAYVKA not 0 the array VKA holds a ratio of horizontal to vertical conductivity, not a
    // conductivity. The numbers are stored as read, and SGWF2UPW1VCOND divides HK by them, so
    // other users of VKA must look at LAYVKA first.
    const bool vani = p.LAYVKA(k) != 0;
    read_layer_property(p.VKA.slab(k), p.PARPRTCODE(2, k), pk.vk || pk.vani, vani ? "VANI" : "VK",
                        vani ? kLabelVANI : kLabelVK, k, in, u, noparcheck, &checks, false, keep(p.vka_places, k));
    if (transient) {
      read_layer_property(p.PRIMSTOR.slab(k), p.PARPRTCODE(3, k), pk.ss, "SS", p.STORLABEL, k, in, u, noparcheck,
                          &checks, false, keep(p.ss_places, k));
      // Specific yield is read for convertible layers only. The others get zeros, which makes the
      // drainage part of the storage terms vanish without a test on the layer type in the cell
      // loops.
      if (p.LAYTYP(k) > 0)
        read_layer_property(p.SECSTOR.slab(k), p.PARPRTCODE(4, k), pk.sy, "SY", kLabelSY, k, in, u, noparcheck,
                            &checks, false, keep(p.sy_places, k));
      else
        std::fill(p.SECSTOR.slab(k).begin(), p.SECSTOR.slab(k).end(), 0.0f);
    }
    if (g.CONFBEDFLAG(k) != 0)
      read_layer_property(p.VKCB.slab(g.CONFBEDFLAG(k)), p.PARPRTCODE(5, k), pk.vkcb, "VKCB", kLabelVKCB, k, in, u,
                          noparcheck, &checks, true);
  }
  checks.finish();
  if (!transient) return;
  // A capacity past the single-precision range in a cell in use stops the
  // run, naming the value it was made from (kept for the message).
  std::vector<float> read;
  auto capacity = [&](std::span<float> slice, int k, std::string_view label, const std::vector<ValuePlaces>& places) {
    // The conversion overwrites the slab, so the values as read are copied first; the message has
    // to show the number that stands in the input. The one buffer is reused from layer to layer.
    read.assign(slice.begin(), slice.end());
    storage_capacity(slice);
    const std::size_t x = first_cell_not_finite(slice, k, g.shape(), std::as_const(g.IBOUND).flat());
    // The layer's size means that no bad cell was found, and it must be ruled out before read is
    // indexed. Only a value that was finite as read is put down to the area: 1e37 in a cell of 100
    // by 100 gives 1e41, past the single-precision limit of about 3.4e38.
    if (x < slice.size() && std::isfinite(read[x]))
      stop_cell_not_finite("UPW", "storage capacity", k, x, g.shape(),
                           LayerSource{trim(label), read, place_list(places, k), u.path()}.at(x));
  };
  for (int k = 1; k <= g.NLAY; ++k) {
    capacity(p.PRIMSTOR.slab(k), k, p.STORLABEL, p.ss_places);
    if (p.LAYTYP(k) > 0) capacity(p.SECSTOR.slab(k), k, kLabelSY, p.sy_places);
  }
}

// Cells with no conductivity in any direction leave the model.
void eliminate(const UpwData& p, ModelGlobal& g) {
  Unit& out = grid_listing();
  const Shape s = g.shape();
  const int nl = g.NLAY;
  for (int k = 1; k <= nl; ++k)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        const std::size_t c = s.at(j, i, k);
        // Only cells whose HK is exactly 0 can leave. The loop changes neither HK nor VKA, so
        // taking out one cell has no effect on the verdict for the next, and the order of the
        // cells does not matter.
        if (g.IBOUND[c] == 0 || p.HK[c] != 0.0f) continue;
        bool vertical = false;
        // A vertical path needs a nonzero VKA in this cell and in the layer directly above or
        // below. In a grid of one layer there is no such neighbour, so an HK of 0 is enough to
        // remove the cell.
        if (nl > 1 && p.VKA[c] != 0.0f) {
          if (k == 1) vertical = p.VKA(j, i, 2) != 0.0f;
          else if (k == nl) vertical = p.VKA(j, i, nl - 1) != 0.0f;
          else vertical = p.VKA(j, i, k + 1) != 0.0f || p.VKA(j, i, k - 1) != 0.0f;
        }
        if (vertical) continue;
        g.IBOUND[c] = 0;
        g.HNEW[c] = bas().HNOFLO;
        // The Newton system was numbered first and took the starting head as
        // the cell's last head; the cell update copies that back at every
        // step, so it is made HNOFLO too.
        if (ZRKSAVE.active()) zrk().sys.HEADLAST[c] = g.HNEW[c];
        fput(out, "1X,\"NODE (LAYER,ROW,COL) \",I3,1X,I5,1X,I5,\" ELIMINATED BECAUSE ALL HYDRAULIC\",/,"
                  "\" CONDUCTIVITIES TO NODE ARE 0\"",
             k, i, j);
      }
}

// A specified-head cell keeps its equation whatever its thickness; one
// whose top does not lie above its bottom would carry a transmissivity of
// zero or below into every flow through it.
void check_specified_head_thickness(const ModelGlobal& g, int in) {
  const Shape s = g.shape();
  for (int k = 1; k <= g.NLAY; ++k)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        if (g.IBOUND[s.at(j, i, k)] >= 0) continue;
        // BOTELEV is indexed by surface, not by layer: LAYBOTIDX(k) is the layer's bottom and the
        // surface before it is its top. Where a confining bed lies below the layer, the bed's
        // bottom is the surface after it, so k itself must not be used as the index.
        const float top = g.BOTELEV(j, i, g.LAYBOTIDX(k) - 1), bot = g.BOTELEV(j, i, g.LAYBOTIDX(k));
        // The test names the good case, so that equal elevations, and an elevation that is not a
        // number, go on to the stop as well.
        if (top > bot) continue;
        stop_with_listing_message("UPW: specified-head cell (layer, row, column) " + std::to_string(k) + ", " +
                                  std::to_string(i) + ", " + std::to_string(j) + " has top " + value_text(top) +
                                  " not above its bottom " + value_text(bot) +
                                  ": its transmissivity would be zero or negative");
      }
  (void)in;
}

// Conductance of two half cells in series, for a face of width w. With w 10, both transmissivities
// 2 and both lengths 100, den is 400 and the result 80 / 400 = 0.2. If one side is 0 the product
// is 0; if both are, den is 0 and the test avoids 0 / 0. The product is taken in single precision
// and can overflow before the division brings it down.
float harmonic(float w, float tc, float tn, float lc, float ln) {
  const float den = ln * tc + lc * tn;
  return den > 0.0f ? w * 2.0f * tc * tn / den : 0.0f;
}

}  // namespace

// Fills layer K's conductances to the next column and the next row. In a confined layer they
// include the thickness; in a convertible layer they are per unit of saturated thickness, and
// upstream_flow multiplies by thickness and saturation later. Any new user of CONDROW or CONDCOL
// has to make the same distinction by LAYTYP. IBOUND must be final, since faces to unused cells
// are closed here.
void SGWF2UPW1HCOND(int K) {
  ModelGlobal& g = gbl();
  const UpwData& p = upw();
  const Shape s = g.shape();
  const bool conv = p.LAYTYP(K) > 0;
  const int avg = p.LAYAVG(K);
  auto thick = [&](int j, int i) { return g.BOTELEV(j, i, g.LAYBOTIDX(K) - 1) - g.BOTELEV(j, i, g.LAYBOTIDX(K)); };
  auto ani = [&](int j, int i) { return p.CHANI(K) > 0 ? p.CHANI(K) : p.HANI(j, i, static_cast<int>(-p.CHANI(K))); };
  // One face: c and n with lengths along the face normal and its width.
  auto face = [&](float kc, float kn, float bc, float bn, float lc, float ln, float w) -> float {
    // Confined example: conductivities 4 and 4, thicknesses 10 and 20, lengths and width 100. The
    // transmissivities are 40 and 80, den is 12000, and the conductance is 100 * 2 * 40 * 80 /
    // 12000 = 53.3. A convertible layer passes the bare conductivities instead.
    if (avg == 0) return conv ? harmonic(w, kc, kn, lc, ln) : harmonic(w, kc * bc, kn * bn, lc, ln);
    // A convertible layer comes here for every LAYAVG other than 0, because the form below differs
    // only in how it averages thickness, which such a layer leaves out. The factor 2 comes from
    // the distance between the cell centres, (ln + lc) / 2.
    if (avg == 1 || conv) {
      const float m = conv ? flow_logmean(kc, kn) : flow_logmean(kc * bc, kn * bn);
      return w * 2.0f * m / (ln + lc);
    }
    // Arithmetic mean of the thickness times logarithmic mean of the conductivity; the halves of
    // the mean thickness and of the centre distance cancel. With thicknesses 10 and 20, width 100,
    // lengths 100 and a mean conductivity of 4 this is 30 * 100 * 4 / 200 = 60.
    return (bc + bn) * w * flow_logmean(kc, kn) / (ln + lc);
  };
  for (int i = 1; i <= g.NROW; ++i)
    for (int j = 1; j <= g.NCOL; ++j) {
      const std::size_t c = s.at(j, i, K);
      if (g.IBOUND[c] == 0 || p.HK[c] == 0.0f) {
        g.CONDROW[c] = g.CONDCOL[c] = 0.0f;
        continue;
      }
      const float bc = thick(j, i);
      // The edge test comes first so that the neighbour's index is not formed past the last
      // column. A face is stored at the cell on its lower side, so the face to the previous column
      // is found at j - 1, not here.
      if (j == g.NCOL || g.IBOUND[s.at(j + 1, i, K)] == 0)
        g.CONDROW[c] = 0.0f;
      else
        g.CONDROW[c] = face(p.HK[c], p.HK(j + 1, i, K), bc, thick(j + 1, i), g.DELR(j), g.DELR(j + 1), g.DELC(i));
      // The ratio from ani multiplies HK only for flow along a column; rows use HK as it is. Each
      // of the two cells takes its own ratio, since HANI can vary within the layer.
      if (i == g.NROW || g.IBOUND[s.at(j, i + 1, K)] == 0)
        g.CONDCOL[c] = 0.0f;
      else
        g.CONDCOL[c] = face(p.HK[c] * ani(j, i), p.HK(j, i + 1, K) * ani(j, i + 1), bc, thick(j, i + 1), g.DELC(i),
                            g.DELC(i + 1), g.DELR(j));
    }
}

void SGWF2UPW1VCOND(int K) {
  ModelGlobal& g = gbl();
  const UpwData& p = upw();
  // The last layer has no face below it; its CONDLAY is left as it was.
  if (K == g.NLAY) return;
  const Shape s = g.shape();
  auto vk = [&](int j, int i, int k) -> float {
    return p.LAYVKA(k) == 0 ? p.VKA(j, i, k) : p.HK(j, i, k) / p.VKA(j, i, k);
  };
  auto top = [&](int j, int i, int k) -> float {
    // Where STRTTHKLAY is 1 the starting head takes the place of the layer's top, so the
    // resistance below is that of the thickness up to that head.
    return p.STRTTHKLAY(k) == 1 ? g.STRT(j, i, k) : g.BOTELEV(j, i, g.LAYBOTIDX(k) - 1);
  };
  for (int i = 1; i <= g.NROW; ++i)
    for (int j = 1; j <= g.NCOL; ++j) {
      const std::size_t c = s.at(j, i, K);
      g.CONDLAY[c] = 0.0f;
      if (g.IBOUND[c] == 0 || g.IBOUND[s.at(j, i, K + 1)] == 0) continue;
      const float v1 = vk(j, i, K), v2 = vk(j, i, K + 1);
      // Written as not above 0 so that a quotient of 0 / 0, from HK and VANI both 0, also leaves
      // the face closed.
      if (!(v1 > 0.0f) || !(v2 > 0.0f)) continue;
      const float b1 = g.BOTELEV(j, i, g.LAYBOTIDX(K)), b2 = g.BOTELEV(j, i, g.LAYBOTIDX(K + 1));
      // Each cell adds the resistance of half its thickness. Thickness 10 with conductivity 0.5
      // gives 10, thickness 20 with conductivity 1 gives another 10, and an area of 10000 then
      // gives a conductance of 500. The upper half is worked out in double and the lower in single
      // precision; making the two alike can change the last digits of results.
      const float r1 = static_cast<float>((static_cast<double>(top(j, i, K)) - b1) * 0.5 / v1);
      const float r2 = static_cast<float>((top(j, i, K + 1) - b2) * 0.5f) / v2;
      const float area = g.DELC(i) * g.DELR(j);
      if (g.CONFBEDFLAG(K) == 0) {
        g.CONDLAY[c] = area / (r1 + r2);
        continue;
      }
      const float vkcb = p.VKCB(j, i, g.CONFBEDFLAG(K));
      // A bed without conductivity closes the face, and its thickness is then not looked at.
      if (!(vkcb > 0.0f)) continue;
      const float bedbot = g.BOTELEV(j, i, g.LAYBOTIDX(K) + 1);
      const float d = b1 - bedbot;
      // A bed of zero thickness passes and adds no resistance; only a bottom above the bed's top
      // stops the run. In the example of 500 above, a bed 2 thick with conductivity 0.01 adds 200,
      // and the conductance falls to 10000 / 220 = 45.5.
      if (d < 0.0f)
        stop_with_text(grid_listing(),
                       fstr("1X,/,1X,\"Negative confining bed thickness below cell (Layer,row,col)\",I4,\",\",I5,"
                            "\",\",I5,/,1X,\"Top elevation, bottom elevation:\",1P,2G13.5",
                            K, i, j, b1, bedbot));
      g.CONDLAY[c] = area / ((r1 + r2) + d / vkcb);
    }
}

void GWF2UPW1AR(int IN, int IGRID) {
  UpwData& p = UPWSAVE.create();
  ModelGlobal& g = gbl();
  BasicData& bs = bas();
  Unit& out = grid_listing();
  fput(out, "1X,/,1X,\"UPW1 -- UPSTREAM WEIGHTING FLOW PACKAGE, \",\"VERSION 1.0.6, 12/05/2012\",/,9X,"
            "\"INPUT READ FROM UNIT\",I3",
       IN);
  out.write_line("");
  Unit& u = input_unit(IN, {}, "UPW input");
  // The order of reading follows the input, but the steps also need each other: the options set
  // THICKSTRTFLAG for the layer flags, the flags give the slab count and the CHANI and LAYVKA that
  // the parameters need, and the arrays must exist before they are read.
  const LayerLine1 l1 = read_line1(p, bs, u, IN, g.LISTUNIT);
  // The saturations are held by equation, not by cell, so the Newton system has to be numbered
  // before this call. Without an active system both arrays are empty.
  const int neqn = ZRKSAVE.active() ? zrk().sys.NEQN : 0;
  p.SATNEW.assign(neqn, 0.0);
  p.SATOLD.assign(neqn, 0.0);
  const int slabs = read_flags(p, g, u);
  allocate_arrays(p, g, slabs);
  const ParamKinds pk =
      read_layer_parameters(p.CHANI, p.LAYVKA, l1.np, IN, g.LISTUNIT, u, "UPW", "GWF2UPW1AR", "SGWF2UPWCK");
  read_layer_arrays(p, pk, IN, u, l1.noparcheck);
  // Elimination comes before the thickness check, which skips cells whose IBOUND has become 0, and
  // before the conductances, which close the faces of such cells.
  eliminate(p, g);
  check_specified_head_thickness(g, IN);
  // The conductances are made once for the run: each layer's are looked
  // over for a value past the single-precision range.
  const std::string file = u.path();
  auto source = [&](const char* label, const Array<float>& a, const std::vector<ValuePlaces>& places, int k) {
    return LayerSource{trim(label), a.slab(k), place_list(places, k), file};
  };
  // With VANI read the vertical conductivity is HK over VANI: the stop
  // shows HK, the usual culprit of a term past the range.
  auto vka = [&](int k) {
    return p.LAYVKA(k) != 0 ? source(kLabelHKOverVANI, p.HK, p.hk_places, k) : source(kLabelVK, p.VKA, p.vka_places, k);
  };
  for (int k = 1; k <= g.NLAY; ++k) {
    SGWF2UPW1HCOND(k);
    SGWF2UPW1VCOND(k);
    check_horizontal_terms("UPW", k, source(kLabelHK, p.HK, p.hk_places, k));
    if (k < g.NLAY) check_vertical_terms("UPW", k, vka(k), vka(k + 1));
  }
  SGWF2UPW1SAVEPTR(IGRID);
}

void SGWF2UPW1SAVEPTR(int IGRID) { UPWSAVE.save(IGRID); }
void SGWF2UPW1SETPTR(int IGRID) { UPWSAVE.restore(IGRID); }
void GWF2UPW1DEALLOC(int IGRID) { UPWSAVE.release(IGRID); }

NewtonFlow upw_newton_flow(int IGRID) {
  // A grid without saved UPW data gives an empty result. For one that has them, the call also
  // leaves that grid's data current for upw().
  if (!UPWSAVE.saved(IGRID)) return {};
  SGWF2UPW1SETPTR(IGRID);
  const UpwData& u = upw();
  return {u.LAYTYP.flat(), u.SATNEW, u.DRYHEADFLAG};
}

// Prepares an iteration: it clears the Jacobian rows and renews the saturations. It must run
// before GWF2UPW1FORM, which adds to the diagonal and reads SATNEW. Mode 1 first puts the heads
// back to HEADLAST, so that the saturation belongs to the restored head.
void GWF2UPW1SATUPD(int mode, int IGRID) {
  SGWF2UPW1SETPTR(IGRID);
  UpwData& p = upw();
  ModelGlobal& g = gbl();
  NewtonSystem& sys = zrk().sys;
  const double e = zrk().ctl.SMOOTHFRAC;
  const Shape s = g.shape();
  // Each equation on its own over the threads: its cell's head (mode 1), its
  // row of the Jacobian cleared and its saturated fraction, from its own
  // cell's head only.  The rows of a share lie together in MATVAL and are
  // cleared at once.
  const std::ptrdiff_t neqn = sys.NACTCELL;
  parallel_ranges(neqn, neqn, [&](std::ptrdiff_t n0, std::ptrdiff_t n1) {
    std::fill(sys.MATVAL.begin() + sys.ROWPTR[n0], sys.MATVAL.begin() + sys.ROWPTR[n1], 0.0);
    for (int n = static_cast<int>(n0); n < static_cast<int>(n1); ++n) {
      const std::size_t c = sys.eqn_cell(n);
      if (mode == 1) g.HNEW[c] = sys.HEADLAST[c];
      const Shape::Place at = s.place(c);
      p.SATNEW[n] = newton_saturation(g.HNEW[c], g.BOTELEV(at.j, at.i, g.LAYBOTIDX(at.k) - 1),
                                      g.BOTELEV(at.j, at.i, g.LAYBOTIDX(at.k)), p.LAYTYP(at.k) > 0, e);
    }
  });
}

void GWF2UPW1AD(int IGRID) {
  SGWF2UPW1SETPTR(IGRID);
  UpwData& p = upw();
  // Fixes the saturation at the start of a time step, before SATUPD works from the step's new
  // heads. Called again inside the iterations, it would make the new and old saturations equal and
  // lose the drainage part of storage.
  std::copy(p.SATNEW.begin(), p.SATNEW.end(), p.SATOLD.begin());
}

void GWF2UPW1FORM(int STEPITER, int KSTP, int KPER, int IGRID) {
  SGWF2UPW1SETPTR(IGRID);
  ModelGlobal& g = gbl();
  if (g.SSFLAG(KPER) != 0) return;
  const UpwData& p = upw();
  NewtonSystem& sys = zrk().sys;
  const double e = zrk().ctl.SMOOTHFRAC;
  const double r = 1.0 / static_cast<double>(bas().DELT);
  const Shape s = g.shape();
  // Each cell adds to its own row and its own DIAGCOEF and RHSTERM only,
  // from heads and saturations that no cell writes here: the rows of the
  // grid over the threads.
  const std::ptrdiff_t rows = std::ptrdiff_t(g.NROW) * g.NLAY;
  parallel_ranges(rows, rows * g.NCOL, [&](std::ptrdiff_t w0, std::ptrdiff_t w1) {
    for (std::ptrdiff_t w = w0; w < w1; ++w) {
      // The work index runs over the rows of all layers, counted from 0. With 10 rows, index 23 is
      // layer 3, row 4.
      const int k = static_cast<int>(w / g.NROW) + 1, i = static_cast<int>(w % g.NROW) + 1;
      const bool conv = p.LAYTYP(k) > 0;
      for (int j = 1; j <= g.NCOL; ++j) {
        const std::size_t c = s.at(j, i, k);
        if (g.IBOUND[c] <= 0) continue;
        // CELLEQN counts equations from 1, with values below 1 for a cell that has none, while
        // SATNEW, SATOLD and the diagonal are indexed from 0.
        const int n = sys.CELLEQN[c] - 1;
        if (n < 0) continue;
        const double top = g.BOTELEV(j, i, g.LAYBOTIDX(k) - 1), bot = g.BOTELEV(j, i, g.LAYBOTIDX(k));
        const double h = g.HNEW[c], h0 = g.HEADSTEP[c];
        const double T = top - bot;
        const double ds = newton_saturation_derivative(h, top, bot, conv, e);
        const double P = p.PRIMSTOR[c] * r, Y = p.SECSTOR[c] * r;
        const double sn = p.SATNEW[n], so = p.SATOLD[n];
        double& diag = sys.diagonal(n);
        // The storage rate is -Y T (sn - so) - P T sn (h - h0). These two lines add the part of
        // its derivative that comes from the change of saturation with head, -T ds (P (h - h0) +
        // Y). The part with the saturation held fixed goes into DIAGCOEF below and must not be
        // added here as well.
        diag -= h * T * P * ds;
        diag += (h0 * P - Y) * ds * T;
        // DIAGCOEF times h less RHSTERM gives the storage rate. With T 10, P 0.1, Y 2, h 5, h0 6,
        // sn 0.5 and so 0.6, DIAGCOEF gets -0.5 and RHSTERM -5, so the rate is -2.5 + 5 = 2.5,
        // water released. GWF2UPW1BUDSTOR must keep to the same formula or the budget will not
        // match the solution.
        g.DIAGCOEF[c] -= P * T * sn;
        g.RHSTERM[c] += (Y * (sn - so) - h0 * P * sn) * T;
      }
    }
  });
}

namespace {

// Horizontal flow from cell a to its neighbour b (next column or row) of
// layer k, weighted upstream; `a_wins_ties`: a counts as upstream at equal
// heads (the constant-head rule) instead of b (the face-flow rule).
double upstream_flow(const UpwData& p, const ModelGlobal& g, const NewtonSystem& sys, float cond, int k, int ja,
                     int ia, int jb, int ib, bool a_is_ch_rule) {
  const Shape s = g.shape();
  const std::size_t a = s.at(ja, ia, k), b = s.at(jb, ib, k);
  const double d = g.HNEW[a] - g.HNEW[b];
  // A confined layer's conductance already holds the thickness, so nothing is weighted.
  if (p.LAYTYP(k) <= 0) return cond * d;
  // At exactly equal heads the flow is 0 whichever cell is chosen. The rules part only where a
  // lies below b by no more than 1e-15: the constant-head rule still takes a, the face-flow rule
  // takes b.
  const bool a_up = a_is_ch_rule ? !(d < -1.0e-15) : d > 0;
  const int ju = a_up ? ja : jb, iu = a_up ? ia : ib;
  const std::size_t u = a_up ? a : b;
  const double T = static_cast<double>(g.BOTELEV(ju, iu, g.LAYBOTIDX(k) - 1)) - g.BOTELEV(ju, iu, g.LAYBOTIDX(k));
  const int n = sys.CELLEQN[u];
  // Here the equation number is kept counting from 1 and lowered only at the index. An upstream
  // cell without an equation gives no flow. With conductance 2, thickness 10, saturation 0.5 and a
  // head difference of 3 the flow is 30.
  const double sat = n > 0 ? p.SATNEW[n - 1] : 0.0;
  return cond * T * sat * d;
}

}  // namespace

void GWF2UPW1BUDSTOR(int KSTP, int KPER, int IGRID) {
  SGWF2UPW1SETPTR(IGRID);
  UpwData& p = upw();
  const auto flows = [&p](const CellView& v, float delt) {
    const ModelGlobal& g = gbl();
    const NewtonSystem& sys = zrk().sys;
    const Shape& s = v.shape;
    const double r = 1.0 / static_cast<double>(delt);
    // Each cell's rate on its own over the threads, summed over fixed blocks
    // of the grid's cells, then the blocks in order.
    const std::size_t plane = v.layer_cells();
    const std::ptrdiff_t cells = static_cast<std::ptrdiff_t>(plane) * s.nlay;
    const FlowTotals f = block_sums<FlowTotals>(cells, cells, [&](std::ptrdiff_t c0, std::ptrdiff_t c1, FlowTotals& sum) {
      for (std::size_t c = std::size_t(c0); c < std::size_t(c1); ++c) {
        // Cleared before the tests, so that a cell skipped below reports 0 and not what the buffer
        // held before.
        v.buff[c] = 0.0f;
        if (v.ibound[c] <= 0) continue;
        const int n = sys.CELLEQN[c] - 1;
        if (n < 0) continue;
        const auto [j, i, k] = s.place(c);
        const double T = static_cast<double>(g.BOTELEV(j, i, g.LAYBOTIDX(k) - 1)) - g.BOTELEV(j, i, g.LAYBOTIDX(k));
        const double P = p.PRIMSTOR[c] * r, Y = p.SECSTOR[c] * r;
        const double sn = p.SATNEW[n], so = p.SATOLD[n];
        // Positive when storage gives water to the flow system, which is why it counts as inflow.
        // With the numbers used in GWF2UPW1FORM the drainage part is 2 and the compressible part
        // 0.5, together 2.5.
        const double rate = -Y * T * (sn - so) - P * (v.hnew[c] - v.headstep[c]) * T * sn;
        v.buff[c] = static_cast<float>(rate);
        p.WETIBOUND[c] = 1;
        if (rate < 0) sum.out -= rate;
        else sum.in += rate;
      }
    });
    // BUFF beyond the cells of the grid, if any, stays 0.
    for (std::size_t c = std::size_t(cells); c < v.buff.size(); ++c) v.buff[c] = 0.0f;
    return f;
  };
  flow_budget_storage(flows, p.UPWCBUNIT, KSTP, KPER);
}

void GWF2UPW1BUDCONST(int KSTP, int KPER, int IGRID) {
  SZRK1SETPTR(IGRID);
  const ModelGlobal& g = gbl();
  const UpwData& p = upw();
  const NewtonSystem& sys = zrk().sys;
  // Net flow out of each specified-head cell, weighted upstream along the
  // layers; the totals count only flows toward active cells.
  const auto flows = [&](const CellView& v, bool chtoch) {
    const Shape& s = v.shape;
    parallel_fill(v.buff.data(), std::ptrdiff_t(v.buff.size()), 0.0f);
    // The specified-head cells over fixed blocks of the grid's cells, on
    // the threads, then the blocks in order.
    const std::size_t plane = v.layer_cells();
    const std::ptrdiff_t cells = static_cast<std::ptrdiff_t>(plane) * s.nlay;
    return block_sums<FlowTotals>(cells, cells, [&](std::ptrdiff_t c0, std::ptrdiff_t c1, FlowTotals& f) {
      for (std::size_t c = std::size_t(c0); c < std::size_t(c1); ++c) {
        if (v.ibound[c] >= 0) continue;
        const auto [j, i, k] = s.place(c);
        double rate = 0;
        auto take = [&](int jn, int in_, int kn, double x) {
          const int ibn = v.ibound[s.at(jn, in_, kn)];
          // Flow between two specified-head cells enters the cell's rate only if chtoch asks for
          // it, and never the totals. Flow to an active cell enters both; x is positive when it
          // leaves the specified-head cell, which is inflow to the model.
          if (ibn == 0 || (ibn < 0 && !chtoch)) return;
          if (ibn > 0) {
            if (x < 0) f.out -= x;
            else f.in += x;
          }
          rate += x;
        };
        // The current cell is passed first in all the horizontal calls, so a positive result means
        // flow out of it in each direction. For the lower side the conductance comes from the
        // neighbour, where that face is stored.
        if (j > 1) take(j - 1, i, k, upstream_flow(p, g, sys, g.CONDROW(j - 1, i, k), k, j, i, j - 1, i, true));
        if (j < s.ncol) take(j + 1, i, k, upstream_flow(p, g, sys, v.condrow[c], k, j, i, j + 1, i, true));
        if (i > 1) take(j, i - 1, k, upstream_flow(p, g, sys, g.CONDCOL(j, i - 1, k), k, j, i, j, i - 1, true));
        if (i < s.nrow) take(j, i + 1, k, upstream_flow(p, g, sys, v.condcol[c], k, j, i, j, i + 1, true));
        // Vertical flow takes the conductance and the head difference as they are, with no
        // saturation.
        if (k > 1) take(j, i, k - 1, g.CONDLAY(j, i, k - 1) * (v.hnew[c] - g.HNEW(j, i, k - 1)));
        if (k < s.nlay) take(j, i, k + 1, v.condlay[c] * (v.hnew[c] - g.HNEW(j, i, k + 1)));
        v.buff[c] = static_cast<float>(rate);
      }
    });
  };
  flow_budget_constant_head(flows, p.UPWCBUNIT, KSTP, KPER);
}

void GWF2UPW1BUDFACE(int KSTP, int KPER, int IDIR, int IBDRET, int IC1, int IC2, int IR1, int IR2, int IL1, int IL2,
                     int IGRID) {
  SGWF2UPW1SETPTR(IGRID);
  const ModelGlobal& g = gbl();
  const UpwData& p = upw();
  const NewtonSystem& sys = zrk().sys;
  // Flows across the faces of the range, horizontal ones weighted upstream.
  const auto flows = [&](const CellView& v, int dir, const CellRange& range, bool chtoch) {
    const Shape& s = v.shape;
    // The loop below looks at the next cell without testing for the edge of the grid, so it relies
    // on this range to stop short of it in the direction of flow.
    const CellRange r = flow_face_range(v, dir, range);
    // Each face on its own: the rows of the range over the threads.
    const int per_layer = r.r2 - r.r1 + 1;
    // Each extent is tested on its own, because two negative counts would multiply to a positive
    // number of rows. With no rows the loop does not run, and the divisions by per_layer are not
    // reached.
    const bool none = r.l2 < r.l1 || per_layer <= 0 || r.c2 < r.c1;
    const std::ptrdiff_t rows = none ? 0 : std::ptrdiff_t(per_layer) * (r.l2 - r.l1 + 1);
    parallel_ranges(rows, rows * (r.c2 - r.c1 + 1), [&](std::ptrdiff_t w0, std::ptrdiff_t w1) {
      for (std::ptrdiff_t w = w0; w < w1; ++w) {
        const int k = r.l1 + int(w / per_layer), i = r.r1 + int(w % per_layer);
        for (int j = r.c1; j <= r.c2; ++j) {
          const std::size_t a = s.at(j, i, k);
          const int jb = dir == 1 ? j + 1 : j, ib = dir == 2 ? i + 1 : i, kb = dir == 3 ? k + 1 : k;
          const std::size_t b = s.at(jb, ib, kb);
          // A skipped face leaves its entry of the buffer as it was handed in; nothing here sets
          // it to 0.
          if (v.ibound[a] == 0 || v.ibound[b] == 0) continue;
          if (!chtoch && v.ibound[a] < 0 && v.ibound[b] < 0) continue;
          double q;
          if (dir == 1) q = upstream_flow(p, g, sys, v.condrow[a], k, j, i, jb, ib, false);
          else if (dir == 2) q = upstream_flow(p, g, sys, v.condcol[a], k, j, i, jb, ib, false);
          else q = v.condlay[a] * (v.hnew[a] - v.hnew[b]);
          v.buff[a] = static_cast<float>(q);
        }
      }
    });
  };
  flow_budget_face(flows, p.UPWCBUNIT, KSTP, KPER, IDIR, IBDRET, IC1, IC2, IR1, IR2, IL1, IL2);
}

}  // namespace pel
