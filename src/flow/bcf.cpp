// Block-centred flow: input, per-grid records, node set-up and the four
// interblock means.
//
// GWF2BCF7AR reads the file, echoes it to the listing file, checks the
// values against what the arithmetic later needs, and ends with node set-up
// (SGWF2BCF7NODESET): vertical conductances, cut-off of inactive cells,
// elimination of cells without any conductance, the horizontal conductances
// of constant layers and the conversion of storage coefficients into
// capacities.  The interblock means here are also the ones the formulate
// step applies to convertible layers every outer iteration.
#include "flow/bcf.h"

#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "basic/dis.h"
#include "basic/global.h"
#include "flow/bcf_detail.h"
#include "flow/layercheck.h"
#include "flow/layerflow.h"
#include "flow/layerinput.h"
#include "flow/termcheck.h"
#include "basic/cbcstep.h"
#include "util/arrayread.h"
#include "util/fformat.h"
#include "util/record.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

using namespace bcf_detail;

namespace {

const char* mean_name(int layavg) {
  switch (layavg) {
    case 0: return "HARMONIC    ";
    case 10: return "ARITHMETIC  ";
    case 20: return "LOGARITHMIC ";
    default: return "*UNCONFINED*";
  }
}

}  // namespace

// ---- records -------------------------------------------------------------------

void SGWF2BCF7SAVEPTR(int grid) { BCFDATA.save(grid); }
void SGWF2BCF7SETPTR(int grid) { BCFDATA.restore(grid); }
void GWF2BCF7DEALLOC(int grid) { BCFDATA.release(grid); }

// ---- allocate and read -----------------------------------------------------------

namespace {

// Line 1: the budget unit, the dry head and the wetting controls.
void read_options(BcfData& b, BasicData& bs, Unit& u, bool free) {
  RecordReader r(u, free, "(I10,F10.0,I10,F10.0,2I10)");
  r.read(b.BCFCBCUNIT);
  r.read(bs.DRYHEAD);
  r.read(b.WETFLAG);
  r.read(b.WETFACTOR);
  r.read(b.WETINTERVAL);
  r.read(b.IHDWET);
  r.finish();
}

// The listing notes of line 1; a wetting factor that no wetting can use stops.
void echo_options(BcfData& b, const BasicData& bs, const Unit& u, bool steady) {
  Unit& out = grid_listing();
  const InputPlace where = place_of(u);
  if (steady)
    fput(out, "1X,\"STEADY-STATE SIMULATION\"");
  else
    fput(out, "1X,\"TRANSIENT SIMULATION\"");
  if (b.BCFCBCUNIT < 0)
    fput(out, "1X,\"CONSTANT-HEAD CELL-BY-CELL FLOWS WILL BE PRINTED\",\" WHEN ICBCFL IS NOT 0\"");
  else if (b.BCFCBCUNIT > 0)
    fput(out, "1X,\"CELL-BY-CELL FLOWS WILL BE SAVED ON UNIT\",I3", b.BCFCBCUNIT);
  check_cbc_unit(b.BCFCBCUNIT, u, "BCF6");
  fput(out, "1X,\"HEAD AT CELLS THAT CONVERT TO DRY=\",G13.5", bs.DRYHEAD);
  if (b.WETFLAG == 0) {
    fput(out, "1X,\"WETTING CAPABILITY IS NOT ACTIVE\"");
    return;
  }
  fput(out, "1X,\"WETTING CAPABILITY IS ACTIVE\"");
  if (b.WETINTERVAL < 1) b.WETINTERVAL = 1;
  fput(out, "1X,\"WETTING FACTOR=\",F10.5,\"     WETTING ITERATION INTERVAL=\",I4", b.WETFACTOR, b.WETINTERVAL);
  fput(out, "1X,\"FLAG THAT SPECIFIES THE EQUATION TO USE FOR HEAD\",\" AT WETTED CELLS=\",I4", b.IHDWET);
  // A negative factor puts every wetted cell's head below its bottom: the
  // cell would dry again at once, in every wetting iteration.
  if (!std::isfinite(b.WETFACTOR) || b.WETFACTOR < 0.0f)
    stop_input(where,
               "WETFACTOR must be 0 or positive, since a wetted cell gets its bottom plus WETFACTOR times a height",
               value_text(b.WETFACTOR));
}

// Line 2: the combined layer codes, split into type and interblock mean with
// the layer table; the slices of the convertible layers are numbered.
void read_layer_codes(BcfData& b, ModelGlobal& g, Unit& u, int& nthklay, int& nstolay) {
  Unit& out = grid_listing();
  {
    RecordReader r(u, g.FREEFLAG != 0, "(40I2)");
    r.read(b.LAYCON.flat());
    r.finish();
  }
  fput(out, "1X,5X,\"LAYER  LAYER-TYPE CODE     INTERBLOCK T\",/,1X,5X,44(\"-\")");
  b.thk_slice = Array<int>::make(g.NLAY);
  b.sto_slice = Array<int>::make(g.NLAY);
  nthklay = nstolay = 0;
  for (int k = 1; k <= g.NLAY; ++k) {
    int code = b.LAYCON(k);
    if (code == 30 || code == 32) code -= 10;
    b.LAYAVG(k) = (code / 10) * 10;
    if (b.LAYAVG(k) < 0 || b.LAYAVG(k) > 30)
      stop_with_text_at(out, fstr("1X,\"INVALID INTERBLOCK T CODE:\",I4", b.LAYAVG(k)), place_of(u));
    b.LAYCON(k) = code - b.LAYAVG(k);
    fput(out, "1X,I9,I13,I11,\" -- \",A", k, b.LAYCON(k), b.LAYAVG(k), mean_name(b.LAYAVG(k)));
    if (b.LAYCON(k) < 0 || b.LAYCON(k) > 3)
      stop_with_text_at(out, fstr("1X,\"INVALID LAYER TYPE:\",I4", b.LAYCON(k)), place_of(u));
    g.LAYTHKVAR(k) = convertible_thickness(b.LAYCON(k)) ? 1 : 0;
    g.LAYSTOVAR(k) = convertible_storage(b.LAYCON(k)) ? 1 : 0;
    if (b.LAYCON(k) == 1 && k != 1)
      stop_with_text_at(out, fstr("1X,/,1X,\"LAYER TYPE 1 IS ONLY ALLOWED IN TOP LAYER\""), place_of(u));
    if (convertible_thickness(b.LAYCON(k))) b.thk_slice(k) = ++nthklay;
    if (convertible_storage(b.LAYCON(k))) b.sto_slice(k) = ++nstolay;
  }
}

// The package's cell arrays, sized by the layer codes.
void allocate_arrays(BcfData& b, const ModelGlobal& g, int nthklay, int nstolay) {
  const bool transient = g.TRANSFLAG != 0;
  const bool wet = b.WETFLAG != 0;
  b.PRIMSTOR = transient ? Array<float>::make(g.NCOL, g.NROW, g.NLAY) : Array<float>::make(1, 1, 1);
  b.SECSTOR = transient && nstolay > 0 ? Array<float>::make(g.NCOL, g.NROW, nstolay) : Array<float>::make(1, 1, 1);
  b.CHANI = Array<float>::make(g.NLAY);
  b.HK = nthklay > 0 ? Array<float>::make(g.NCOL, g.NROW, nthklay) : Array<float>::make(1, 1, 1);
  b.WETDRY = wet && nthklay > 0 ? Array<float>::make(g.NCOL, g.NROW, nthklay) : Array<float>::make(1, 1, 1);
  b.VCONDWET = wet && g.NLAY > 1 ? Array<float>::make(g.NCOL, g.NROW, g.NLAY - 1) : Array<float>::make(1, 1, 1);
}

// One layer array read; its values are checked once the cells the run can
// use are known.
// The places of its values are kept in `keep` (layer k's entry).
void read_checked(std::span<float> a, std::string_view label, int k, int in, LayerValueChecks& checks,
                  std::vector<ValuePlaces>& keep, bool to_below = false) {
  read_layer_array(a, label, k, in, &checks, to_below, &keep[static_cast<std::size_t>(k - 1)]);
}

// The anisotropy, then the arrays of each layer; their values (and the
// elevations of the cells that wetting can turn active) are checked in the
// cells the run can use.
void read_layer_arrays(BcfData& b, ModelGlobal& g, int in) {
  const bool transient = g.TRANSFLAG != 0;
  const bool wet = b.WETFLAG != 0;
  ValuePlaces where;
  UREAD1DREAL(b.CHANI.flat(), "COLUMN TO ROW ANISOTROPY", g.NLAY, in, g.LISTUNIT, &where);
  for (int k = 1; k <= g.NLAY; ++k) {
    const float c = b.CHANI(k);
    if (!std::isfinite(c) || c < 0.0f)
      stop_input(where.at(static_cast<std::size_t>(k - 1)),
                 "COLUMN TO ROW ANISOTROPY of layer " + std::to_string(k) +
                     (std::isfinite(c) ? " must not be negative" : " must be a finite number"),
                 value_text(c));
  }
  for (auto* p : {&b.cond_places, &b.vcont_places, &b.sf1_places, &b.sf2_places})
    p->assign(static_cast<std::size_t>(g.NLAY), ValuePlaces{});
  LayerValueChecks checks = LayerValueChecks::for_grid(wet);
  for (int k = 1; k <= g.NLAY; ++k) {
    const int lc = b.LAYCON(k);
    if (transient) read_checked(b.PRIMSTOR.slab(k), kPrimaryLabel, k, in, checks, b.sf1_places);
    if (convertible_thickness(lc))
      read_checked(b.HK.slab(b.thk_slice(k)), kHkLabel, k, in, checks, b.cond_places);
    else
      read_checked(g.CONDCOL.slab(k), kTranLabel, k, in, checks, b.cond_places);
    if (k < g.NLAY) read_checked(g.CONDLAY.slab(k), kVcontLabel, k, in, checks, b.vcont_places, true);
    if (convertible_storage(lc) && transient)
      read_checked(b.SECSTOR.slab(b.sto_slice(k)), kSecondaryLabel, k, in, checks, b.sf2_places);
    if (convertible_thickness(lc) && wet) read_wetdry_layer(b.WETDRY.slab(b.thk_slice(k)), k, in);
  }
  checks.finish();
}

}  // namespace

void GWF2BCF7AR(int in, int grid) {
  BcfData& b = BCFDATA.create();
  ModelGlobal& g = gbl();
  BasicData& bs = bas();
  Unit& out = grid_listing();

  b.LAYCON = Array<int>::make(g.NLAY);
  b.LAYAVG = Array<int>::make(g.NLAY);
  fput(out, "1X,/,1X,\"BCF -- BLOCK-CENTERED FLOW PACKAGE, VERSION 7\",\", 5/2/2005\",/,9X,\"INPUT READ FROM UNIT\",I3",
       in);
  Unit& u = input_unit(in, {}, "BCF6 input");

  read_options(b, bs, u, g.FREEFLAG != 0);
  const int steady = g.TRANSFLAG == 0 ? 1 : 0;
  echo_options(b, bs, u, steady != 0);
  int nthklay = 0, nstolay = 0;
  read_layer_codes(b, g, u, nthklay, nstolay);
  allocate_arrays(b, g, nthklay, nstolay);
  read_layer_arrays(b, g, in);

  SGWF2BCF7NODESET(steady);
  SGWF2BCF7SAVEPTR(grid);
}

// ---- node set-up -----------------------------------------------------------------

void SGWF2BCF7NODESET(int steady) {
  BcfData& b = bcf();
  ModelGlobal& g = gbl();
  const CellView v = cell_view(g);
  const Shape& s = v.shape;
  const int ncol = s.ncol, nrow = s.nrow, nlay = s.nlay;
  const std::size_t nlc = v.layer_cells();
  const bool wet = b.WETFLAG != 0;

  // 1. leakance to conductance (a conductance past the single-precision
  // range between two cells in use stops the run)
  for (int k = 1; k < nlay; ++k)
    for (int i = 1; i <= nrow; ++i)
      for (int j = 1; j <= ncol; ++j) {
        const std::size_t n = s.at(j, i, k);
        float& c = v.condlay[n];
        const float leakance = c;
        c = g.DELC(i) * c * g.DELR(j);
        if (!std::isfinite(c) && std::isfinite(leakance) && v.ibound[n] != 0 && v.ibound[n + nlc] != 0) {
          const std::size_t x = s.at(j, i, 1);
          stop_face_not_finite("BCF6", CellFace::Below, k, x, s,
                               {trim(kVcontLabel), leakance, b.vcont_places[static_cast<std::size_t>(k - 1)].at(x)},
                               {});
        }
      }

  // 2. kept for cells that are wetted later
  if (wet && nlay > 1) {
    float* w = b.VCONDWET.data();
    const std::size_t n = nlc * static_cast<std::size_t>(nlay - 1);
    for (std::size_t x = 0; x < n; ++x) w[x] = v.condlay[x];
  }

  // 3. inactive cells have no conductance to anything
  for (std::size_t n = 0; n < s.cells(); ++n) {
    if (v.ibound[n] != 0) continue;
    if (n < s.at(1, 1, nlay)) v.condlay[n] = 0.0f;  // not in the bottom layer
    if (n >= nlc) v.condlay[n - nlc] = 0.0f;          // not in the top layer
    v.condcol[n] = 0.0f;
  }

  // 4. node elimination
  Unit& out = grid_listing();
  const float hnoflo = bas().HNOFLO;
  for (int k = 1; k <= nlay; ++k) {
    const int lc = b.LAYCON(k);
    const bool thk = convertible_thickness(lc);
    const std::span<const float> hk = thk ? std::as_const(b.HK).slab(b.thk_slice(k)) : std::span<const float>{};
    const std::span<float> wetdry = thk && wet ? b.WETDRY.slab(b.thk_slice(k)) : std::span<float>{};
    const float* wbelow = wet && k < nlay ? b.VCONDWET.slab(k).data() : nullptr;
    const float* wabove = wet && k > 1 ? b.VCONDWET.slab(k - 1).data() : nullptr;
    for (int i = 1; i <= nrow; ++i)
      for (int j = 1; j <= ncol; ++j) {
        const std::size_t n = s.at(j, i, k);
        const std::size_t x = s.at(j, i, 1);  // the cell within its layer
        const bool below0 = k == nlay || v.condlay[n] == 0.0f;
        const bool above0 = k == 1 || v.condlay[n - nlc] == 0.0f;
        bool eliminate;
        if (thk) {
          if (!wet || wetdry[x] == 0.0f)
            eliminate = v.ibound[n] != 0 && below0 && above0 && hk[x] == 0.0f;
          else
            eliminate = (!wbelow || wbelow[x] == 0.0f) && (!wabove || wabove[x] == 0.0f) && hk[x] == 0.0f;
        } else {
          eliminate = v.ibound[n] != 0 && v.condcol[n] == 0.0f && below0 && above0;
        }
        if (!eliminate) continue;
        v.ibound[n] = 0;
        v.hnew[n] = hnoflo;
        if (!wetdry.empty()) wetdry[x] = 0.0f;
        fput(out, "1X,\"NODE (LAYER,ROW,COL)\",3I4,\" ELIMINATED BECAUSE ALL CONDUCTANCES TO NODE ARE 0\"", k, i, j);
      }
  }

  // 5. constant layers: horizontal conductances once, each looked over for
  // a value past the single-precision range (the transmissivities they are
  // made from kept for the message)
  std::vector<float> tran;
  for (int k = 1; k <= nlay; ++k) {
    if (convertible_thickness(b.LAYCON(k))) continue;
    const std::span<const float> t = std::as_const(g.CONDCOL).slab(k);
    tran.assign(t.begin(), t.end());
    if (b.LAYAVG(k) == 0)
      SGWF2BCF7HARMONIC(k);
    else if (b.LAYAVG(k) == 10)
      SGWF2BCF7ARITH(k);
    else
      SGWF2BCF7LOGMEAN(k);
    check_horizontal_terms("BCF6", k, LayerSource{trim(kTranLabel), tran, &b.cond_places[static_cast<std::size_t>(k - 1)]});
  }

  // 6. coefficients to capacities
  if (steady != 0) return;
  for (int k = 1; k <= nlay; ++k) {
    const std::span<float> p = b.PRIMSTOR.slab(k);
    const std::span<float> sec =
        convertible_storage(b.LAYCON(k)) ? b.SECSTOR.slab(b.sto_slice(k)) : std::span<float>{};
    const std::size_t first = s.at(1, 1, k);
    for (int i = 1; i <= nrow; ++i)
      for (int j = 1; j <= ncol; ++j) {
        const std::size_t x = s.at(j, i, 1);
        const float p0 = p[x];
        p[x] = g.DELC(i) * p[x] * g.DELR(j);
        if (!std::isfinite(p[x]) && std::isfinite(p0) && v.ibound[first + x] != 0)
          stop_cell_not_finite("BCF6", "storage capacity", k, x, s,
                               {trim(kPrimaryLabel), p0, b.sf1_places[static_cast<std::size_t>(k - 1)].at(x)});
        if (sec.empty()) continue;
        const float s0 = sec[x];
        sec[x] = g.DELC(i) * sec[x] * g.DELR(j);
        if (!std::isfinite(sec[x]) && std::isfinite(s0) && v.ibound[first + x] != 0)
          stop_cell_not_finite("BCF6", "secondary storage capacity", k, x, s,
                               {trim(kSecondaryLabel), s0, b.sf2_places[static_cast<std::size_t>(k - 1)].at(x)});
      }
  }
}

// ---- interblock means --------------------------------------------------------------

namespace {

enum class Mean { Harmonic, Arithmetic, Logarithmic, LogArithmetic };

// CONDROW and CONDCOL of layer K from the cell values in CONDCOL(:,:,K),
// overwritten in place row by row: a cell's own value is read before it is
// overwritten, and its neighbours in the next column and the next row are
// still unchanged when read (the rows over the threads, the next row as it
// was through `below`).
template <Mean M>
void interblock(int K) {
  ModelGlobal& g = gbl();
  const Shape s = g.shape();
  const int ncol = s.ncol, nrow = s.nrow;
  const std::span<float> cc = g.CONDCOL.slab(K);
  const std::span<float> cr = g.CONDROW.slab(K);
  const std::span<const float> d = std::as_const(g.BUFF).slab(K);
  const Array<float>& delr = g.DELR;
  const Array<float>& delc = g.DELC;
  const float trpy = bcf().CHANI(K);
  auto one_row = [&](int i, const float* below) {
    for (int j = 1; j <= ncol; ++j) {
      const std::size_t n = s.at(j, i, 1);  // the cell within its layer
      const float t1 = cc[n];
      if (t1 == 0.0f) {
        cr[n] = 0.0f;
        continue;
      }
      if (j < ncol) {
        const std::size_t e = s.at(j + 1, i, 1);
        const float t2 = cc[e];
        float c;
        if constexpr (M == Mean::Harmonic)
          c = delc(i) * 2.0f * t1 * t2 / (delr(j + 1) * t1 + delr(j) * t2);
        else if constexpr (M == Mean::Arithmetic)
          c = t2 == 0.0f ? 0.0f : (t2 + t1) * delc(i) / (delr(j + 1) + delr(j));
        else if constexpr (M == Mean::Logarithmic)
          c = t2 == 0.0f ? 0.0f : delc(i) * 2.0f * flow_logmean(t1, t2) / (delr(j + 1) + delr(j));
        else
          c = t2 == 0.0f ? 0.0f : (d[n] + d[e]) * delc(i) * flow_logmean(t1, t2) / (delr(j + 1) + delr(j));
        cr[n] = c;
      } else {
        cr[n] = 0.0f;  // no face beyond the last column
      }
      if (i < nrow) {
        const std::size_t f = s.at(j, i + 1, 1);
        const float t3 = below[j - 1];
        float c;
        if constexpr (M == Mean::Harmonic)
          c = delr(j) * trpy * 2.0f * t1 * t3 / (delc(i + 1) * t1 + delc(i) * t3);
        else if constexpr (M == Mean::Arithmetic)
          c = t3 == 0.0f ? 0.0f : delr(j) * trpy * (t1 + t3) / (delc(i + 1) + delc(i));
        else if constexpr (M == Mean::Logarithmic)
          c = t3 == 0.0f ? 0.0f : delr(j) * trpy * 2.0f * flow_logmean(t1, t3) / (delc(i + 1) + delc(i));
        else
          c = t3 == 0.0f ? 0.0f : delr(j) * trpy * (d[n] + d[f]) * flow_logmean(t1, t3) / (delc(i + 1) + delc(i));
        cc[n] = c;
      } else {
        cc[n] = 0.0f;  // no face beyond the last row
      }
    }
  };
  flow_rows_in_place(cc, nrow, ncol, one_row);
}

}  // namespace

void SGWF2BCF7HARMONIC(int K) { interblock<Mean::Harmonic>(K); }
void SGWF2BCF7ARITH(int K) { interblock<Mean::Arithmetic>(K); }
void SGWF2BCF7LOGMEAN(int K) { interblock<Mean::Logarithmic>(K); }
void SGWF2BCF7LOGARITH(int K) { interblock<Mean::LogArithmetic>(K); }

}  // namespace pel
