// Lakes: the conductance of every lake-aquifer interface under the
// flow-property package of the run, the lakebed (leakance times the
// interface's area) in series with the aquifer between the interface and the
// centre of the aquifer cell where the package's properties give it.  Side
// interfaces (types 1 to 4) get a conductance per unit saturated thickness,
// interfaces beneath a lake (type 6) a full conductance.
#include <cmath>
#include <string>

#include "basic/global.h"
#include "flow/bcf.h"
#include "flow/lpf.h"
#include "flow/upw.h"
#include "streams/lak.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

namespace {

constexpr const char* kHeader =
    R"(/,/,9X,'C',15X,'INTERFACE CONDUCTANCES BETWEEN LAKE AND ','AQUIFER CELLS',/,3X,'L',5X,'O',10X,'(IF TYPE = 6, CONDUCTANCE (L^2/T) IS ','BETWEEN AQUIFER CELL AND OVERLYING LAKE CELL.)',/,3X,'A',5X,'L',2X,'L',2X,'T',4X,'(IF TYPE = 1 TO 4, CONDUCTANCES ARE PER UNIT SATURATED ','THICKNESS (L/T).)',/,3X,'Y',2X,'R',2X,'U',2X,'A',2X,'Y',/,3X,'E',2X,'O',2X,'M',2X,'K',2X,'P',24X,'LAKEBED',6X,'C O N D U C T A N C E S',/,3X,'R',2X,'W',2X,'N',2X,'E',2X,'E',5X,'DELTA Y',3X,'DELTA X',2X,'LEAKANCE',3X,'LAKEBED',3X,'AQUIFER',2X,'COMBINED',/,1X,79('_'))";
constexpr const char* kFullRow = "1X,5I3,2X,1P,5E10.2,E11.3";
constexpr const char* kFullUpwRow = "1X,5I3,2X,1P,6E10.2";
constexpr const char* kLakebedRow = "1X,5I3,2X,1P,4E10.2,10X,E11.3";

// Two parts in series, formed only when both are greater than 0.
float series(float a, float b) { return a > 0.0f && b > 0.0f ? 1.0f / (1.0f / a + 1.0f / b) : 0.0f; }

// One interface as the variants see it.
struct Face {
  int n, k, i, j, type;
  float leak, delr, delc;
  bool across_cols() const { return type == 1 || type == 2; }
  bool vertical() const { return type >= 5; }
  // The lakebed part of a side or vertical interface.
  float bed() const { return vertical() ? leak * delc * delr : (across_cols() ? leak * delc : leak * delr); }
  // Half a cell of aquifer beside the lake: conductivity k along rows,
  // anisotropy a for interfaces across rows.
  float half_cell(float hk, float a) const {
    return across_cols() ? 2.0f * hk * delc / delr : a * 2.0f * delr * hk / delc;
  }
};

template <class F>
void each_face(Lak& l, F&& f) {
  const ModelGlobal& g = gbl();
  for (int n = 1; n <= l.NLKIFACE; ++n) {
    l.LKIFCOND(n) = 0.0f;
    const int k = l.LKIFACE(1, n), i = l.LKIFACE(2, n), j = l.LKIFACE(3, n);
    f(Face{n, k, i, j, l.LKIFACE(5, n), l.LKBEDLEAK(n), g.DELR(j), g.DELC(i)});
    // A leakance near the end of the single range times a face's area
    // passes it: no head could be solved against such a conductance.
    if (!std::isfinite(l.LKIFCOND(n)))
      stop_with_message(grid_listing(), "LAK: the conductance of the interface of lake " +
                                            std::to_string(l.LKIFACE(4, n)) + " at " + cell_text(k, i, j) +
                                            " (lakebed leakance " + value_text(l.LKBEDLEAK(n)) +
                                            ") is not a finite number in single precision");
  }
}

// The lake reaches the bottom of the grid: the interface names the lake
// cell itself.
bool bottom_lake(const Lak& l, const Face& f) {
  const int nlay = gbl().NLAY;
  return f.k == nlay && l.LKARR(f.j, f.i, nlay) > 0;
}

void row(Unit& out, const char* layout, const Lak& l, const Face& f, float bed, float aq) {
  const int* v = &l.LKIFACE(1, f.n);
  if (layout == kLakebedRow)
    fput(out, layout, v[0], v[1], v[2], v[3], v[4], f.delc, f.delr, f.leak, bed, l.LKIFCOND(f.n));
  else
    fput(out, layout, v[0], v[1], v[2], v[3], v[4], f.delc, f.delr, f.leak, bed, aq, l.LKIFCOND(f.n));
}

// The properties of the layer-property packages (LPF and UPW keep the same
// arrays each).
struct LayerProps {
  const Array<float>&HK, &HANI, &VKA, &VKCB, &CHANI;
  const Array<int>& LAYVKA;
};

void layer_props_cond(const LayerProps& p, const char* layout) {
  Lak& l = lak();
  const ModelGlobal& g = gbl();
  Unit& out = grid_listing();
  fput(out, kHeader);
  each_face(l, [&](const Face& f) {
    if (!f.vertical()) {
      const float hk = p.HK(f.j, f.i, f.k);
      const float chani = p.CHANI(f.k);
      const float a = chani > 0.0f ? chani : p.HANI(f.j, f.i, static_cast<int>(-chani));
      const float bed = f.bed(), aq = f.half_cell(hk, a);
      l.LKIFCOND(f.n) = series(bed, aq);
      row(out, layout, l, f, bed, aq);
      return;
    }
    if (bottom_lake(l, f) || f.leak <= 0.0f) {
      row(out, layout, l, f, 0.0f, 0.0f);
      return;
    }
    const float bed = f.delr * f.leak * f.delc;
    const float vka = p.VKA(f.j, f.i, f.k);
    const float v = p.LAYVKA(f.k) != 0 ? (vka > 0.0f ? p.HK(f.j, f.i, f.k) / vka : 0.0f) : vka;
    if (!(v > 0.0f)) return;
    const float t = g.BOTELEV(f.j, f.i, g.LAYBOTIDX(f.k) - 1), b = g.BOTELEV(f.j, f.i, g.LAYBOTIDX(f.k));
    float aq = t > b ? f.delc * f.delr * v / ((t - b) * 0.5f) : 0.0f;
    if (f.k > 1 && g.CONFBEDFLAG(f.k - 1) > 0) {
      const float w = p.VKCB(f.j, f.i, g.CONFBEDFLAG(f.k - 1));
      if (!(w > 0.0f)) return;
      const float thick = g.BOTELEV(f.j, f.i, g.LAYBOTIDX(f.k - 1)) - t;
      aq = series(aq, thick > 0.0f ? f.delc * w * f.delr / thick : 0.0f);
    }
    l.LKIFCOND(f.n) = series(bed, aq);
    row(out, layout, l, f, bed, aq);
  });
}

}  // namespace

void SGWF2LAK7BCFCOND() {
  Lak& l = lak();
  const ModelGlobal& g = gbl();
  const BcfData& b = bcf();
  Unit& out = grid_listing();
  fput(out, kHeader);
  bool confined_note = false, wet_note = false;
  each_face(l, [&](const Face& f) {
    if (!f.vertical()) {
      const float bed = f.bed();
      if (g.LAYTHKVAR(f.k) == 0) {
        l.LKIFCOND(f.n) = bed;
        confined_note = true;
        row(out, kLakebedRow, l, f, bed, 0.0f);
        return;
      }
      const float aq = f.half_cell(b.HK(f.j, f.i, b.thk_slice(f.k)), b.CHANI(f.k));
      l.LKIFCOND(f.n) = series(bed, aq);
      row(out, kFullRow, l, f, bed, aq);
      return;
    }
    // The vertical conductance between the lake cell and the aquifer cell
    // that BCF keeps for wetting (none above layer 1).
    const float vc = b.WETFLAG != 0 && f.k > 1 ? b.VCONDWET(f.j, f.i, f.k - 1) : 0.0f;
    float bed = 0.0f;
    if (!bottom_lake(l, f) && f.leak > 0.0f) {
      bed = f.bed();
      wet_note = true;
      if (b.WETFLAG == 0)
        l.LKIFCOND(f.n) = bed;
      else if (vc > 0.0f && bed > 0.0f)
        l.LKIFCOND(f.n) = 1.0f / (0.5f / vc + 1.0f / bed);
    }
    if (b.WETFLAG == 0)
      row(out, kLakebedRow, l, f, bed, 0.0f);
    else
      row(out, kFullRow, l, f, bed, 2.0f * vc);
  });
  if (confined_note || wet_note) {
    fput(out, R"(/,/,5X,'NOTE: INFORMATION ABOUT CALCULATED LAKE/AQUIFER CONDUCTANCES WHEN USING BCF PACKAGE FOLLOWS: ',/)");
    if (confined_note)
      fput(out,
           R"(1X,'NODE(S) ADJACENT TO LAKE IN CONFINED LAYER:',/,1X,'LAKE/AQUIFER CONDUCTANCES BASED SOLELY ON LAKEBED SPECIFICATION',/)");
    if (wet_note)
      fput(out,
           R"(1X,'IF WETDRY FLAG NOT TURNED ON, VERTICAL LEAKANCES ARE NOT SAVED:',/,1X,'THEREFORE, LAKE/AQUIFER CONDUCTANCES ARE BASED SOLELY ON LAKEBED SPECIFICATION',/)");
    fput(out, "/,/");
  }
}

void SGWF2LAK7LPFCOND() {
  const LpfData& p = lpf();
  layer_props_cond({p.HK, p.HANI, p.VKA, p.VKCB, p.CHANI, p.LAYVKA}, kFullRow);
}

void SGWF2LAK7UPWCOND() {
  const UpwData& p = upw();
  layer_props_cond({p.HK, p.HANI, p.VKA, p.VKCB, p.CHANI, p.LAYVKA}, kFullUpwRow);
}

// The hydrogeologic-unit package: the lakebed alone (no property of the
// units is read).
void SGWF2LAK7HUFCOND() {
  Lak& l = lak();
  Unit& out = grid_listing();
  fput(out, kHeader);
  each_face(l, [&](const Face& f) {
    if (!f.vertical())
      l.LKIFCOND(f.n) = f.bed();
    else if (f.leak > 0.0f && !bottom_lake(l, f))
      l.LKIFCOND(f.n) = f.bed();
    row(out, kLakebedRow, l, f, l.LKIFCOND(f.n), 0.0f);
  });
  fput(out,
       R"(/,/,5X,'NOTE: INFORMATION ABOUT CALCULATED LAKE/AQUIFER CONDUCTANCES WHEN USING HUF PACKAGE FOLLOWS: ',/)");
  fput(out,
       R"(1X,'FOR ALL NODE(S) ADJACENT TO LAKE: ',/,1X,'COMBINED LAKE/AQUIFER CONDUCTANCES BASED SOLELY ON LAKEBED LEAKANCE SPECIFICATION',/)");
  fput(out, "/,/");
}

}  // namespace pel
