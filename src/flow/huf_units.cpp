// Hydrogeologic-unit flow: the step output by unit.  After every converged
// time step the head of every unit at every column (from the layer heads
// and the vertical flux, linear within each unit with the slope flux / KV,
// handed from each unit to the unit below) is printed and saved, and the
// specified-head and face flows are apportioned to the units and saved as
// cell-by-cell records whose layer dimension is the unit number.
//
// Unit heads that cannot be formed are HNOFLO: a unit without thickness, a
// unit that reaches no cell-centre interval, a unit whose vertical
// conductivity is not positive (it would divide the flux), and a unit whose
// head would come from an inactive cell.  A unit to which
// the unit above handed no head starts from the layer heads.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "basic/global.h"
#include "flow/huf.h"
#include "flow/huf_detail.h"
#include "util/arrayprint.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

namespace {

using hufcol::cell_x;
using hufcol::Geo;

constexpr float kThin = 1.0e-4f;
constexpr const char* kHeadText = "     HEAD IN HGU";

// Vertical hydraulic conductivity of unit nu from the column's work arrays.
float unit_kv(const HufData& h, int nu) {
  const float vk = h.HUFUNITVK(nu);
  return h.HUFVANIFLAG(nu) != 0.0f ? h.HUFUNITHK(nu) / vk : vk;
}

// Heads of every unit at column (j, i) into H (NCOL,NROW,NHUF).
void column_unit_heads(const Geo& geo, std::vector<int>& order, Array<float>& H, int j, int i) {
  HufData& h = huf();
  const ModelGlobal& g = gbl();
  const int nhuf = h.HUFNUNIT, nlay = g.NLAY;
  const float hnoflo = bas().HNOFLO;
  const std::size_t x = cell_x(j, i, g.NCOL);
  const HufColumn& c = hufcol::gather(geo, j, i);
  // Units by ascending top.
  indexx(nhuf, [&](int u) { return h.unit_top(j, i, u); }, order);
  h.HUFUNITHK.fill(0.0f);
  h.HUFUNITVK.fill(0.0f);
  UHUF7POP(h.HUFUNITHK.flat(), "HK", i, j, 0, g.LISTUNIT);
  UHUF7POP(h.HUFUNITVK.flat(), "VK", i, j, 0, g.LISTUNIT);
  UHUF7POP(h.HUFUNITVK.flat(), "VANI", i, j, 0, g.LISTUNIT);
  for (int nu = 1; nu <= nhuf; ++nu)
    if (h.HUFVANIFLAG(nu) > 0.0f && h.HUFUNITVK(nu) == 0.0f) h.HUFUNITVK(nu) = h.HUFVANIFLAG(nu);

  const float area = g.DELR(j) * g.DELC(i);
  auto z = [&](int k) { return (geo.top(k, x) + geo.bot(k, x)) * 0.5f; };
  auto hn = [&](int k) { return geo.hnew(k, x); };
  // Downward flux through the face below layer l.
  auto flux = [&](int l) { return (hn(l) - hn(l + 1)) * static_cast<double>(g.CONDLAY(j, i, l)) / area; };
  auto face_flux = [&](int k) { return k < nlay ? flux(k) : flux(k - 1); };

  // `handed`: the unit visited before left a head for this one in H.
  bool handed = false;
  for (int n = nhuf; n >= 1; --n) {
    const int nu = order[static_cast<std::size_t>(n - 1)];
    const int nb = n > 1 ? order[static_cast<std::size_t>(n - 2)] : 0;
    const bool from_above = handed;
    handed = false;
    float& hu = H(j, i, nu);
    const float topu = h.unit_top(j, i, nu), thku = h.unit_thickness(j, i, nu);
    if (thku == 0.0f) {
      // The head at the top of an empty unit passes through it.
      if (from_above && nb != 0) {
        H(j, i, nb) = hu;
        handed = true;
      }
      hu = hnoflo;
      continue;
    }
    const float botu = topu - thku, midu = topu - 0.5f * thku;
    int kt = 0, kb = 0;
    const float kv = unit_kv(h, nu);
    if (!hufcol::vspan(c, topu, botu, kt, kb) || !(kv > 0.0f) || !std::isfinite(kv)) {
      hu = hnoflo;
      continue;
    }
    auto hand_down = [&](double head) {
      if (nb == 0) return;
      H(j, i, nb) = static_cast<float>(head);
      handed = true;
    };
    if (kt == kb) {
      const double q = face_flux(kt);
      if (!from_above) {
        hu = static_cast<float>(hn(kt) - (z(kt) - midu) * q / kv);
        hand_down(hn(kt) - (z(kt) - botu) * q / kv);
      } else {
        const double d = 0.5 * thku * q / kv;
        hu = static_cast<float>(hu - d);
        hand_down(hu - d);
      }
      continue;
    }
    bool placed = false;
    for (int k = kt; k <= kb; ++k) {
      if (!(geo.top(k, x) > midu && midu >= geo.bot(k, x))) continue;
      double q;
      if (midu > z(k))
        q = k > 1 ? flux(k - 1) : flux(1);
      else
        q = k < nlay ? flux(k) : flux(k - 1);
      // No head is formed from a cell without one.
      hu = geo.ib(k, x) != 0 ? static_cast<float>(hn(k) + (midu - z(k)) * q / kv) : hnoflo;
      placed = true;
      break;
    }
    const bool kb_active = geo.ib(kb, x) != 0;
    const double qb = face_flux(kb);
    // No layer of the span holds the mid-point and nothing came from above:
    // the head of the last layer of the span, carried to the mid-point.
    if (!placed && !from_above) hu = kb_active ? static_cast<float>(hn(kb) - (z(kb) - midu) * qb / kv) : hnoflo;
    if (kb_active) hand_down(hn(kb) - (z(kb) - botu) * qb / kv);
  }
  for (int nu = 1; nu <= nhuf; ++nu)
    if (h.unit_thickness(j, i, nu) == 0.0f) H(j, i, nu) = hnoflo;
}

void print_and_save_heads(int KSTP, int KPER) {
  HufData& h = huf();
  const ModelGlobal& g = gbl();
  const BasicData& b = bas();
  Unit& out = grid_listing();
  SGWF2HUF7UNITHEAD(h.HUFHKBYUNIT);
  for (int nu = 1; nu <= h.HUFNUNIT; ++nu) {
    const std::span<const float> a = h.HUFHKBYUNIT.slab(nu);
    fput(out, R"("1",/,2X,"HEAD AT END OF TIME STEP",I3," IN STRESS PERIOD",I3,/,)"
              R"(2X,"IN HYDROGEOLOGIC UNIT",I3," WITH NAME ",A10,/,2X,71("-"))",
         KSTP, KPER, nu, h.HUFUNITNAME(nu));
    // Output control's head print code (bounded where it is read: a negative
    // code has a magnitude).
    if (b.HEADPRTFMT >= 0)
      UPRINTWRAP(a, kHeadText, KSTP, KPER, g.NCOL, g.NROW, 0, b.HEADPRTFMT, g.LISTUNIT);
    else
      UPRINTSTRIP(a, kHeadText, KSTP, KPER, g.NCOL, g.NROW, 0, -b.HEADPRTFMT, g.LISTUNIT);
    if (nu == 1)
      fput(out, R"(1X,/,1X,"HEAD IN HYDROGEOLOGIC UNITS WILL BE SAVED ","ON UNIT ",I4," AT END OF TIME STEP",I3,)"
                R"(", STRESS PERIOD",I3)",
           h.HUFHEADUNIT, KSTP, KPER);
    if (rtrim(b.HEADSAVFMT).empty())
      USAVEARRAYBIN(a, kHeadText, KSTP, KPER, b.PERTIME, b.TOTIM, g.NCOL, g.NROW, nu, h.HUFHEADUNIT);
    else
      USAVEARRAYFMT(a, kHeadText, KSTP, KPER, b.PERTIME, b.TOTIM, g.NCOL, g.NROW, nu, h.HUFHEADUNIT, b.HEADSAVFMT, 1);
  }
}

// ---- flows ---------------------------------------------------------------------------------

// Whether the face between cells of IBOUND a and n carries flow.
bool face_open(int a, int n, bool chtoch) { return a != 0 && n != 0 && (chtoch || !(a < 0 && n < 0)); }

// The row and column transmissivities of unit nu in layer K at column (j, i)
// for the conductances from column (J, I).
struct Trans {
  float tr = 0.0f, tc = 0.0f;
};
Trans unit_transmissivity(const Geo& geo, int J, int I, int j, int i, int K, int nu) {
  HufData& h = huf();
  const ModelGlobal& g = gbl();
  const int iout = g.LISTUNIT;
  const std::size_t x = cell_x(j, i, g.NCOL);
  auto layer_top = [&](int jj, int ii) {
    const std::size_t xx = cell_x(jj, ii, g.NCOL);
    const float t = geo.top(K, xx);
    const double hd = geo.hnew(K, xx);
    return h.LTHUF(K) != 0 && t > hd ? static_cast<float>(hd) : t;
  };
  auto fill = [&](int u) {
    h.HUFUNITHK(u) = h.HUFUNITHANI(u) = h.HUFUNITKDEP(u) = 0.0f;
    UHUF7POP(h.HUFUNITHK.flat(), "HK", i, j, u, iout);
    UHUF7POP(h.HUFUNITKDEP.flat(), "KDEP", i, j, u, iout);
    UHUF7POP(h.HUFUNITHANI.flat(), "HANI", i, j, u, iout);
    if (h.HUFHANIFLAG(u) > 0.0f && h.HUFUNITHANI(u) == 0.0f) h.HUFUNITHANI(u) = h.HUFHANIFLAG(u);
  };
  const float tk = layer_top(j, i), bk = geo.bot(K, x);
  const float gs = h.HUFGRNDSURF(j, i, 1);
  float b = 0.0f, zt = 0.0f, zb = 0.0f;
  h.HUFUNITHK(nu) = h.HUFUNITHANI(nu) = h.HUFUNITKDEP(nu) = 0.0f;
  UHUF7UNITCELL(tk, bk, h.unit_top(j, i, nu), h.unit_thickness(j, i, nu), b, zt, zb);
  Trans t;
  if (std::abs(b) >= kThin) {
    fill(nu);
    const float f = SGWF2HUF7KDEPFAC(h.HUFUNITKDEP(nu), zt, zb, gs);
    t.tr = f * h.HUFUNITHK(nu) * b;
    t.tc = h.HUFUNITHANI(nu) * t.tr;
    return t;
  }
  // Absent here: the flow crosses into the units at the unit's elevations,
  // each no thicker than the unit's piece in the layer at (J, I).
  const std::size_t x0 = cell_x(J, I, g.NCOL);
  const float topu = h.unit_top(J, I, nu), thku = h.unit_thickness(J, I, nu);
  float bc = 0.0f, t0 = 0.0f, b0 = 0.0f;
  UHUF7UNITCELL(layer_top(J, I), geo.bot(K, x0), topu, thku, bc, t0, b0);
  if (std::abs(bc) < kThin) bc = 0.0f;
  const float wt = std::min(tk, topu), wb = std::max(bk, topu - thku);
  for (int u = 1; u <= h.HUFNUNIT; ++u) {
    const float ut = h.unit_top(j, i, u), uthk = h.unit_thickness(j, i, u);
    if (std::abs(uthk) < kThin) continue;
    float bu = 0.0f, pt = 0.0f, pb = 0.0f;
    UHUF7UNITCELL(wt, wb, ut, uthk, bu, pt, pb);
    if (std::abs(bu) <= kThin) continue;
    fill(u);
    const float f = SGWF2HUF7KDEPFAC(h.HUFUNITKDEP(u), ut, ut - uthk, gs);
    const float w = std::min(bc, bu);
    t.tr += f * h.HUFUNITHK(u) * w;
    t.tc += f * h.HUFUNITHK(u) * h.HUFUNITHANI(u) * w;
  }
  return t;
}

float harmonic(float width, float t0, float tn, float d0, float dn) {
  const float den = t0 * dn + tn * d0;
  return den != 0.0f ? 2.0f * width * t0 * tn / den : 0.0f;
}

// The specified-head, right-face, front-face and lower-face values of unit
// nu at column (J, I) into the four records.
struct UnitFlows {
  const Geo& geo;
  bool chtoch;

  int ib(int j, int i, int k) const { return geo.ib(k, cell_x(j, i, gbl().NCOL)); }
  double hn(int j, int i, int k) const { return geo.hnew(k, cell_x(j, i, gbl().NCOL)); }

  float constant_head(int J, int I, int nu, int KT, int KB) const {
    const ModelGlobal& g = gbl();
    const HufData& h = huf();
    float r = 0.0f;
    for (int k = KT; k <= KB; ++k) {
      if (ib(J, I, k) >= 0) continue;
      const UnitConductances c = SGWF2HUF7UNITCOND(I, J, k, nu);
      const float hs = static_cast<float>(hn(J, I, k));
      auto side = [&](bool inside, int j, int i, float cond) -> float {
        if (!inside) return 0.0f;
        const int n = ib(j, i, k);
        if (!(n > 0 || (n < 0 && chtoch))) return 0.0f;
        return cond * static_cast<float>(hs - hn(j, i, k));
      };
      const float x1 = side(J > 1, J - 1, I, c.CL), x2 = side(J < g.NCOL, J + 1, I, c.CR);
      const float x3 = side(I > 1, J, I - 1, c.CB), x4 = side(I < g.NROW, J, I + 1, c.CF);
      auto passes = [&](int n) { return n > 0 || (n < 0 && chtoch); };
      float x5 = 0.0f, x6 = 0.0f;
      const std::size_t x = cell_x(J, I, g.NCOL);
      if (k == KT && k > 1 && passes(ib(J, I, k - 1))) {
        double hd = hs;
        if (h.LTHUF(k) != 0 && geo.top(k, x) > hs) hd = geo.top(k, x);
        x5 = static_cast<float>(g.CONDLAY(J, I, k - 1) * (hd - hn(J, I, k - 1)));
      }
      if (k == KB && k < g.NLAY && passes(ib(J, I, k + 1))) {
        double hd = hn(J, I, k + 1);
        if (h.LTHUF(k + 1) != 0 && geo.top(k + 1, x) > static_cast<float>(hd)) hd = geo.top(k + 1, x);
        x6 = static_cast<float>(g.CONDLAY(J, I, k) * (hn(J, I, k) - hd));
      }
      r = r + (((((x1 + x2) + x3) + x4) + x5) + x6);
    }
    return r;
  }

  // dir 1 right, 2 front.
  float side_face(int J, int I, int nu, int KT, int KB, int dir) const {
    const ModelGlobal& g = gbl();
    const int jn = dir == 1 ? J + 1 : J, in = dir == 1 ? I : I + 1;
    if (jn > g.NCOL || in > g.NROW) return 0.0f;
    float v = 0.0f;
    for (int k = KT; k <= KB; ++k) {
      if (!face_open(ib(J, I, k), ib(jn, in, k), chtoch)) continue;
      const UnitConductances c = SGWF2HUF7UNITCOND(I, J, k, nu);
      const float cond = dir == 1 ? c.CR : c.CF;
      v = static_cast<float>(v + cond * (hn(J, I, k) - hn(jn, in, k)));
    }
    return v;
  }

  float lower_face(int J, int I, int KB) const {
    const ModelGlobal& g = gbl();
    if (KB >= g.NLAY || !face_open(ib(J, I, KB), ib(J, I, KB + 1), chtoch)) return 0.0f;
    return static_cast<float>(g.CONDLAY(J, I, KB) * (hn(J, I, KB) - hn(J, I, KB + 1)));
  }
};

void save_unit_flows(int KSTP, int KPER) {
  HufData& h = huf();
  ModelGlobal& g = gbl();
  const BasicData& b = bas();
  CbcStep s = cbc_save_step(h.IOHUFFLWS, KSTP, KPER, g, b);
  s.nlay = h.HUFNUNIT;
  const CellView v = cell_view(g);
  const Geo geo(v, h);
  const UnitFlows f{geo, b.CHTOCHFLAG != 0};
  Array<float>& buf = h.HUFHKBYUNIT;
  static constexpr const char* kText[4] = {"   CONSTANT HEAD", "FLOW RIGHT FACE ", "FLOW FRONT FACE ",
                                           "FLOW LOWER FACE "};
  for (int rec = 0; rec < 4; ++rec) {
    if (rec == 3 && g.NLAY == 1) break;
    for (int I = 1; I <= g.NROW; ++I)
      for (int J = 1; J <= g.NCOL; ++J) {
        const HufColumn& c = hufcol::gather(geo, J, I);
        for (int nu = 1; nu <= h.HUFNUNIT; ++nu) {
          float& val = buf(J, I, nu);
          val = 0.0f;
          const float thku = h.unit_thickness(J, I, nu);
          if (thku == 0.0f) continue;
          float topu = h.unit_top(J, I, nu), botu = topu - thku;
          int kt = 0, kb = 0;
          if (rec < 3) {
            if (!hufcol::layspan(c, topu, botu, kt, kb, true) || kb < kt) continue;
            val = rec == 0 ? f.constant_head(J, I, nu, kt, kb) : f.side_face(J, I, nu, kt, kb, rec);
          } else {
            if (!hufcol::vspan(c, topu, botu, kt, kb)) continue;
            val = f.lower_face(J, I, kb);
          }
        }
      }
    if (rec == 0 && s.mode != CbcMode::Full) continue;
    cbc_write_array(s, kText[rec], buf.flat());
  }
}

}  // namespace

void indexx(int n, const std::function<float(int)>& key, std::vector<int>& indx) {
  constexpr int kShort = 7, kStack = 50;
  indx.resize(static_cast<std::size_t>(std::max(n, 0)));
  std::iota(indx.begin(), indx.end(), 1);
  if (n < 2) return;
  auto at = [&](int p) -> int& { return indx[static_cast<std::size_t>(p - 1)]; };  // 1-based
  auto k = [&](int p) { return key(at(p)); };
  int stack[kStack];
  int top = 0, l = 1, r = n;
  for (;;) {
    if (r - l < kShort) {
      // Insertion sort of the part: equal keys keep their order within it.
      for (int j = l + 1; j <= r; ++j) {
        const int moved = at(j);
        const float a = key(moved);
        int i = j - 1;
        for (; i >= l && !(key(at(i)) <= a); --i) at(i + 1) = at(i);
        at(i + 1) = moved;
      }
      if (top == 0) return;
      r = stack[--top];
      l = stack[--top];
    } else {
      std::swap(at((l + r) / 2), at(l + 1));
      if (k(l) > k(r)) std::swap(at(l), at(r));
      if (k(l + 1) > k(r)) std::swap(at(l + 1), at(r));
      if (k(l) > k(l + 1)) std::swap(at(l), at(l + 1));
      int i = l + 1, j = r;
      const int pivot = at(l + 1);
      const float a = key(pivot);
      for (;;) {
        // The ends of the part bound both scans, keys that do not compare
        // (NaN) included.
        do ++i; while (i < r && k(i) < a);
        do --j; while (j > l && k(j) > a);
        if (j < i) break;
        std::swap(at(i), at(j));
      }
      at(l + 1) = at(j);
      at(j) = pivot;
      if (top + 2 > kStack) USTOPMSG("NSTACK too small in indexx");
      if (r - i + 1 >= j - l) {
        stack[top++] = i;
        stack[top++] = r;
        r = j - 1;
      } else {
        stack[top++] = l;
        stack[top++] = j - 1;
        l = i;
      }
    }
  }
}

void SGWF2HUF7UNITHEAD(Array<float>& H) {
  const CellView v = cell_view(gbl());
  const Geo geo(v, huf());
  std::vector<int> order;
  for (int i = 1; i <= gbl().NROW; ++i)
    for (int j = 1; j <= gbl().NCOL; ++j) column_unit_heads(geo, order, H, j, i);
}

UnitConductances SGWF2HUF7UNITCOND(int I, int J, int K, int NU) {
  ModelGlobal& g = gbl();
  const CellView v = cell_view(g);
  const Geo geo(v, huf());
  UnitConductances c;
  const Trans t0 = unit_transmissivity(geo, J, I, J, I, K, NU);
  if (J > 1) {
    const Trans t = unit_transmissivity(geo, J, I, J - 1, I, K, NU);
    c.CL = harmonic(g.DELC(I), t0.tr, t.tr, g.DELR(J), g.DELR(J - 1));
  }
  if (J < g.NCOL) {
    const Trans t = unit_transmissivity(geo, J, I, J + 1, I, K, NU);
    c.CR = harmonic(g.DELC(I), t0.tr, t.tr, g.DELR(J), g.DELR(J + 1));
  }
  if (I > 1) {
    const Trans t = unit_transmissivity(geo, J, I, J, I - 1, K, NU);
    c.CB = harmonic(g.DELR(J), t0.tc, t.tc, g.DELC(I), g.DELC(I - 1));
  }
  if (I < g.NROW) {
    const Trans t = unit_transmissivity(geo, J, I, J, I + 1, K, NU);
    c.CF = harmonic(g.DELR(J), t0.tc, t.tc, g.DELC(I), g.DELC(I + 1));
  }
  return c;
}

void GWF2HUF7OUT(int KSTP, int KPER, int CONVFLAG, int grid) {
  SGWF2HUF7SETPTR(grid);
  const HufData& h = huf();
  if (CONVFLAG == 0) {
    fput(grid_listing(), R"(1X,/,11X,"****FAILED TO CONVERGE IN TIME STEP",I3," OF STRESS PERIOD",I3,"****")", KSTP,
         KPER);
    return;
  }
  if (h.HUFNUNIT == 0) return;
  if (h.HUFHEADUNIT > 0) print_and_save_heads(KSTP, KPER);
  if (h.IOHUFFLWS > 0) save_unit_flows(KSTP, KPER);
}

}  // namespace pel
