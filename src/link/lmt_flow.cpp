// Link-file records of the flow-property packages: saturated thickness, face
// flows, storage and constant-head flows, computed at the end of the step
// from the heads, the elevations, the face conductances and the storage
// capacities (see lmt_writers.h for the records and their signs).
//
// The block-centred, layer-property and hydrogeologic-unit packages share one
// set of kernels, told apart by three per-layer flags: whether the layer has
// a computed thickness, whether that thickness is limited to the cell's, and
// whether a partly saturated cell of the layer takes its top in place of its
// head in the vertical flow from above (the vertical flow correction).  The
// upstream-weighting package weights its horizontal flows by the upstream
// cell's saturated thickness and has kernels of its own for that.
#include <array>
#include <cmath>
#include <cstddef>
#include <span>

#include "basic/global.h"
#include "flow/bcf.h"
#include "flow/huf.h"
#include "flow/lpf.h"
#include "flow/upw.h"
#include "link/lmt_writers.h"
#include "solvers/newton.h"

namespace pel {
namespace {

constexpr std::string_view kThksat = "THKSAT", kQxx = "QXX", kQyy = "QYY", kQzz = "QZZ", kSto = "STO", kCnh = "CNH";
constexpr float kNoFlowThickness = 1.0e30f;
constexpr float kNoThickness = -111.0f;

// Per-layer flags of one flow package (0-based layer index).
struct LayerRules {
  std::span<const char> thk;    // thickness computed
  std::span<const char> limit;  // ... and limited to the cell thickness
  std::span<const char> corr;   // vertical flow correction of a cell in the layer
  bool clamp = false;           // thickness below 0 written as 0
};

std::size_t plane_of(const CellView& v) { return v.layer_cells(); }

// THKSAT: 1.0E30 in no-flow cells, -111.0 in the others, then h - BOT in the
// layers with a computed thickness (limited to TOP - BOT where the rules say).
void thickness(const CellView& v, const LayerRules& r) {
  const Shape& s = v.shape;
  const std::size_t plane = plane_of(v);
  for (std::size_t n = 0; n < v.buff.size(); ++n) v.buff[n] = v.ibound[n] == 0 ? kNoFlowThickness : kNoThickness;
  for (int k = 1; k <= s.nlay; ++k) {
    const auto kk = static_cast<std::size_t>(k - 1);
    if (!r.thk[kk]) continue;
    const std::span<const float> top = v.layer_top(k), bot = v.layer_bottom(k);
    const std::size_t base = kk * plane;
    for (std::size_t c = 0; c < plane; ++c) {
      const std::size_t n = base + c;
      if (v.ibound[n] == 0) continue;
      float t = static_cast<float>(v.hnew[n]) - bot[c];
      if (r.limit[kk]) t = std::min(t, top[c] - bot[c]);
      if (r.clamp) t = std::max(t, 0.0f);
      v.buff[n] = t;
    }
  }
}

// BUFF = 0, then face(n, m, c, k) at every cell n whose neighbour m along
// `dir` (1 columns, 2 rows, 3 layers) exists, both with IBOUND not 0; c is
// the cell's index in its layer.
template <class Face>
void faces(const CellView& v, int dir, Face&& face) {
  const Shape& s = v.shape;
  std::fill(v.buff.begin(), v.buff.end(), 0.0f);
  const std::size_t plane = plane_of(v);
  const std::size_t step = dir == 1 ? 1 : dir == 2 ? static_cast<std::size_t>(s.ncol) : plane;
  for (int k = 1; k <= s.nlay - (dir == 3 ? 1 : 0); ++k)
    for (int i = 1; i <= s.nrow - (dir == 2 ? 1 : 0); ++i) {
      const std::size_t row = s.at(1, i, k);
      const int jlast = s.ncol - (dir == 1 ? 1 : 0);
      for (int j = 1; j <= jlast; ++j) {
        const std::size_t n = row + static_cast<std::size_t>(j - 1), m = n + step;
        if (v.ibound[n] == 0 || v.ibound[m] == 0) continue;
        v.buff[n] = face(n, m, n % plane, k);
      }
    }
}

// The head of lower cell m (layer k + 1) in the flow from above: its top when
// the layer corrects and the head is below the top.
double lower_head(const CellView& v, const LayerRules& r, std::size_t m, std::size_t c, int k) {
  const double h = v.hnew[m];
  if (!r.corr[static_cast<std::size_t>(k)]) return h;
  const float top = v.layer_top(k + 1)[c];
  return top > static_cast<float>(h) ? static_cast<double>(top) : h;
}

float diff(double a, double b) { return static_cast<float>(a - b); }

// Horizontal flows, conductance times head difference.
void plain_faces(const CellView& v, int dir) {
  const std::span<const float> cond = dir == 1 ? v.condrow : v.condcol;
  faces(v, dir, [&](std::size_t n, std::size_t m, std::size_t, int) { return diff(v.hnew[n], v.hnew[m]) * cond[n]; });
}

void vertical_faces(const CellView& v, const LayerRules& r) {
  faces(v, 3, [&](std::size_t n, std::size_t m, std::size_t c, int k) {
    return diff(v.hnew[n], lower_head(v, r, m, c, k)) * v.condlay[n];
  });
}

// The six terms of every constant-head cell, summed in single precision in
// the order left, right, back, front, up, down; term(n, m, face, c, k) gives
// the flow from cell n to neighbour m across face 1..6.  BUFF holds the sums
// (0 elsewhere), and the list record one entry per constant-head cell.
template <class Term>
void constant_head(LinkRecords& rec, const CellView& v, Term&& term) {
  const Shape& s = v.shape;
  const std::size_t plane = plane_of(v);
  std::fill(v.buff.begin(), v.buff.end(), 0.0f);
  int ncnh = 0;
  for (std::size_t n = 0; n < v.ibound.size(); ++n) {
    if (v.ibound[n] >= 0) continue;
    ++ncnh;
    const std::size_t c = n % plane;
    const int k = static_cast<int>(n / plane) + 1;
    const int i = static_cast<int>(c / static_cast<std::size_t>(s.ncol)) + 1;
    const int j = static_cast<int>(c % static_cast<std::size_t>(s.ncol)) + 1;
    const std::size_t ncol = static_cast<std::size_t>(s.ncol);
    float x[6] = {0, 0, 0, 0, 0, 0};
    const auto take = [&](bool inside, std::size_t m, int face) {
      if (inside && v.ibound[m] != 0) x[face - 1] = term(n, m, face, c, k);
    };
    take(j > 1, n - 1, 1);
    take(j < s.ncol, n + 1, 2);
    take(i > 1, n - ncol, 3);
    take(i < s.nrow, n + ncol, 4);
    take(k > 1, n - plane, 5);
    take(k < s.nlay, n + plane, 6);
    v.buff[n] = x[0] + x[1] + x[2] + x[3] + x[4] + x[5];
  }
  rec.list_begin(kCnh, ncnh);
  if (ncnh > 0)
    for (std::size_t n = 0; n < v.ibound.size(); ++n) {
      if (v.ibound[n] >= 0) continue;
      const std::size_t c = n % plane;
      rec.list_entry(static_cast<int>(n / plane) + 1, static_cast<int>(c / static_cast<std::size_t>(s.ncol)) + 1,
                     static_cast<int>(c % static_cast<std::size_t>(s.ncol)) + 1, v.buff[n]);
    }
  rec.list_end();
}

// The constant-head term of the layered packages across face 1..6, the
// horizontal ones by conductance times head difference.
float layered_term(const CellView& v, const LayerRules& r, std::size_t n, std::size_t m, int face, std::size_t c,
                   int k) {
  switch (face) {
    case 1: return diff(v.hnew[n], v.hnew[m]) * v.condrow[m];
    case 2: return diff(v.hnew[n], v.hnew[m]) * v.condrow[n];
    case 3: return diff(v.hnew[n], v.hnew[m]) * v.condcol[m];
    case 4: return diff(v.hnew[n], v.hnew[m]) * v.condcol[n];
    case 5: {
      double hc = v.hnew[n];
      if (r.corr[static_cast<std::size_t>(k - 1)]) {
        const float top = v.layer_top(k)[c];
        if (top > static_cast<float>(hc)) hc = top;
      }
      return diff(hc, v.hnew[m]) * v.condlay[m];
    }
    default: return diff(v.hnew[n], lower_head(v, r, m, c, k)) * v.condlay[n];
  }
}

// Storage of the block-centred and layer-property packages: primary
// capacity in the layers without conversion, and in the convertible ones
// (flag `conv`) primary above the top and secondary (slice KT of `sec`)
// below it, at the start and at the end of the step.
void layered_storage(const CellView& v, std::span<const char> conv, std::span<const float> prim,
                     std::span<const float> sec, float delt) {
  const Shape& s = v.shape;
  const std::size_t plane = plane_of(v);
  const float r = 1.0f / delt;
  std::size_t kt = 0;
  for (int k = 1; k <= s.nlay; ++k) {
    const bool cv = conv[static_cast<std::size_t>(k - 1)] != 0;
    if (cv) ++kt;
    const std::size_t base = static_cast<std::size_t>(k - 1) * plane;
    const std::span<const float> top = v.layer_top(k);
    for (std::size_t c = 0; c < plane; ++c) {
      const std::size_t n = base + c;
      if (v.ibound[n] <= 0) continue;
      const float ho = v.headstep[n], h = static_cast<float>(v.hnew[n]);
      if (!cv) {
        v.buff[n] = (ho - h) * (prim[n] * r);
        continue;
      }
      const float rho1 = prim[n] * r, rho2 = sec[(kt - 1) * plane + c] * r;
      const float t = top[c];
      const float snew = h > t ? rho1 : rho2, sold = ho > t ? rho1 : rho2;
      v.buff[n] = snew * (t - h) + sold * (ho - t);
    }
  }
}

bool transient(int kper) { return gbl().SSFLAG(kper) == 0; }

// The six records in their order: THKSAT by the rules; QXX and QYY (grids
// of more than one column, row) as horizontal(dir) fills BUFF; QZZ (more
// than one layer) with the rules' vertical correction; STO (some period
// transient) as storage fills BUFF in a transient period, zeros in a steady
// one; the CNH list with term(n, m, face, c, k).
template <class Horizontal, class Storage, class Term>
void flow_records(LmtData& d, const CellView& v, const LayerRules& r, int kper, Horizontal&& horizontal,
                  Storage&& storage, Term&& term) {
  const Shape& s = v.shape;
  LinkRecords& rec = *d.rec;
  thickness(v, r);
  rec.array(kThksat, v.buff);
  for (int dir = 1; dir <= 2; ++dir) {
    if ((dir == 1 ? s.ncol : s.nrow) <= 1) continue;
    horizontal(dir);
    rec.array(dir == 1 ? kQxx : kQyy, v.buff);
  }
  if (s.nlay > 1) {
    vertical_faces(v, r);
    rec.array(kQzz, v.buff);
  }
  if (d.LNKISS == 0) {
    std::fill(v.buff.begin(), v.buff.end(), 0.0f);
    if (transient(kper)) storage(v);
    rec.array(kSto, v.buff);
  }
  constant_head(rec, v, term);
}

// The records of a layered package (block-centred, layer-property, or the
// hydrogeologic-unit package without LVDA), storage given by `storage`.
template <class Storage>
void layered_records(LmtData& d, const LayerRules& r, int kper, Storage&& storage) {
  const CellView v = cell_view(gbl());
  flow_records(
      d, v, r, kper, [&](int dir) { plain_faces(v, dir); }, storage,
      [&](std::size_t n, std::size_t m, int face, std::size_t c, int k) { return layered_term(v, r, n, m, face, c, k); });
}

LayerRules rules_of(const LmtData& d, bool clamp) { return {d.thk, d.limit, d.corr, clamp}; }

}  // namespace

void SGWF2LMT7BCF(LmtData& d, int, int KPER, int grid) {
  SGWF2BCF7SETPTR(grid);
  const BcfData& b = bcf();
  for (int k = 1; k <= gbl().NLAY; ++k) {
    const int t = b.LAYCON(k);
    const auto kk = static_cast<std::size_t>(k - 1);
    d.thk[kk] = t == 1 || t == 3;
    d.limit[kk] = t == 3;
    d.corr[kk] = t == 2 || t == 3;
  }
  const float delt = bas().DELT;
  layered_records(d, rules_of(d, false), KPER, [&](const CellView& v) {
    layered_storage(v, d.corr, b.PRIMSTOR.flat(), b.SECSTOR.flat(), delt);
  });
}

void SGWF2LMT7LPF(LmtData& d, int, int KPER, int grid) {
  SGWF2LPF7SETPTR(grid);
  const LpfData& p = lpf();
  for (int k = 1; k <= gbl().NLAY; ++k) {
    const bool conv = p.LAYTYP(k) != 0;
    const auto kk = static_cast<std::size_t>(k - 1);
    d.thk[kk] = conv;
    d.limit[kk] = conv;
    d.corr[kk] = conv && p.NOVFCFLAG == 0;
  }
  const float delt = bas().DELT;
  layered_records(d, rules_of(d, false), KPER, [&](const CellView& v) {
    layered_storage(v, d.thk, p.PRIMSTOR.flat(), p.SECSTOR.flat(), delt);
  });
}

void SGWF2LMT7HUF(LmtData& d, int, int KPER, int lvda_unit, int grid) {
  SGWF2HUF7SETPTR(grid);
  const HufData& h = huf();
  ModelGlobal& g = gbl();
  for (int k = 1; k <= g.NLAY; ++k) {
    const bool conv = h.LTHUF(k) != 0;
    const auto kk = static_cast<std::size_t>(k - 1);
    d.thk[kk] = conv;
    d.limit[kk] = conv;
    d.corr[kk] = conv;
  }
  // A head below the cell bottom gives thickness 0, not a negative one.
  const LayerRules r = rules_of(d, true);
  const float delt = bas().DELT;
  const auto storage = [&](const CellView& v) {
    const Shape& s = v.shape;
    const std::size_t plane = plane_of(v);
    const float rr = 1.0f / delt;
    for (int k = 1; k <= s.nlay; ++k) {
      const bool conv = h.LTHUF(k) != 0;
      const std::span<const float> top = v.layer_top(k), bot = v.layer_bottom(k);
      for (int i = 1; i <= s.nrow; ++i)
        for (int j = 1; j <= s.ncol; ++j) {
          const std::size_t n = s.at(j, i, k), c = n % plane;
          if (v.ibound[n] <= 0) continue;
          const double hn = v.hnew[n];
          const float ho = v.headstep[n];
          const float p = rr * h.HUFSTOR.flat()[n];
          const float t = top[c];
          float strg = 0.0f;
          bool units = true;
          if (!conv || (ho > t && hn > static_cast<double>(t))) {
            strg = static_cast<float>(static_cast<double>(p) * (static_cast<double>(ho) - hn));
            units = false;
          } else if (ho > t) {
            strg = p * (ho - t);
          } else if (hn > static_cast<double>(t)) {
            strg = static_cast<float>(static_cast<double>(p) * (static_cast<double>(t) - hn));
          }
          if (units) {
            float scratch = 0.0f;
            SGWF2HUF7SYINT(1, j, i, k, t, bot[c], hn, ho, rr, scratch, strg, g.DELR(j) * g.DELC(i));
          }
          v.buff[n] = strg;
        }
    }
  };
  if (lvda_unit <= 0) {
    layered_records(d, r, KPER, storage);
    return;
  }
  // With variable-direction anisotropy the horizontal flows are the
  // package's own face flows of each cell.
  const CellView v = cell_view(g);
  const Shape& s = v.shape;
  const std::size_t plane = plane_of(v);
  const auto ijk = [&](std::size_t n, int& j, int& i, int& k) {
    const std::size_t c = n % plane;
    k = static_cast<int>(n / plane) + 1;
    i = static_cast<int>(c / static_cast<std::size_t>(s.ncol)) + 1;
    j = static_cast<int>(c % static_cast<std::size_t>(s.ncol)) + 1;
  };
  const auto horizontal = [&](int dir) {
    faces(v, dir, [&](std::size_t n, std::size_t, std::size_t, int) {
      int j, i, k;
      ijk(n, j, i, k);
      const std::array<double, 4> f = SGWF2HUF7LVDAFLOW(j, i, k);
      return static_cast<float>(dir == 1 ? f[1] : f[3]);
    });
  };
  std::size_t last = v.ibound.size();
  std::array<double, 4> f{};
  flow_records(d, v, r, KPER, horizontal, storage, [&](std::size_t n, std::size_t m, int face, std::size_t c, int k) {
    if (face > 4) return layered_term(v, r, n, m, face, c, k);
    if (last != n) {  // the service once per constant-head cell
      int j, i, kk;
      ijk(n, j, i, kk);
      f = SGWF2HUF7LVDAFLOW(j, i, kk);
      last = n;
    }
    switch (face) {
      case 1: return static_cast<float>(-f[0]);
      case 2: return static_cast<float>(f[1]);
      case 3: return static_cast<float>(-f[2]);
      default: return static_cast<float>(f[3]);
    }
  });
}

void SGWF2LMT7UPW(LmtData& d, int, int KPER, int grid) {
  SGWF2UPW1SETPTR(grid);
  const UpwData& p = upw();
  const NewtonSystem& sys = zrk().sys;
  ModelGlobal& g = gbl();
  for (int k = 1; k <= g.NLAY; ++k) {
    const bool conv = p.LAYTYP(k) != 0;
    const auto kk = static_cast<std::size_t>(k - 1);
    d.thk[kk] = conv;
    d.limit[kk] = conv;
    d.corr[kk] = 0;
  }
  const LayerRules r = rules_of(d, true);
  const CellView v = cell_view(g);
  const std::size_t plane = plane_of(v);
  const double floor = static_cast<double>(1.0e-7f);
  const auto sat = [&](std::size_t n) {
    const int eq = sys.CELLEQN[n];
    return eq > 0 ? p.SATNEW[static_cast<std::size_t>(eq - 1)] : 0.0;
  };
  const auto full = [&](std::size_t n, int k) {
    const std::size_t c = n % plane;
    return v.layer_top(k)[c] - v.layer_bottom(k)[c];
  };
  // Flow across a horizontal face from cell a to cell b of conductance
  // cond, weighted by the upstream cell in a convertible layer.
  const auto weighted = [&](std::size_t a, std::size_t b, float cond, int k, bool a_up) -> float {
    const float dh = diff(v.hnew[a], v.hnew[b]);
    if (!d.thk[static_cast<std::size_t>(k - 1)]) return cond * dh;
    const std::size_t u = a_up ? a : b;
    if (v.hnew[u] - static_cast<double>(v.layer_bottom(k)[u % plane]) < floor) return 0.0f;
    return static_cast<float>(static_cast<double>(cond * dh * full(u, k)) * sat(u));
  };
  const auto horizontal = [&](int dir) {
    const std::span<const float> cond = dir == 1 ? v.condrow : v.condcol;
    faces(v, dir, [&](std::size_t n, std::size_t m, std::size_t, int k) {
      return weighted(n, m, cond[n], k, diff(v.hnew[n], v.hnew[m]) > 0.0f);
    });
  };
  const auto storage = [&](const CellView&) {
    const float rr = 1.0f / bas().DELT;
    for (std::size_t n = 0; n < v.buff.size(); ++n) {
      if (v.ibound[n] <= 0) continue;
      const int eq = sys.CELLEQN[n];
      if (eq < 1) continue;
      const int k = static_cast<int>(n / plane) + 1;
      const float thk = full(n, k);
      const float a = p.SECSTOR.flat()[n] * rr * thk, b = p.PRIMSTOR.flat()[n] * rr;
      const float dd = static_cast<float>(v.hnew[n]) - v.headstep[n];
      const double sn = p.SATNEW[static_cast<std::size_t>(eq - 1)], so = p.SATOLD[static_cast<std::size_t>(eq - 1)];
      v.buff[n] = static_cast<float>(-(sn - so) * a - static_cast<double>(b) * sn * dd * thk);
    }
  };
  flow_records(d, v, r, KPER, horizontal, storage, [&](std::size_t n, std::size_t m, int face, std::size_t, int k) {
    switch (face) {
      case 1: return weighted(n, m, v.condrow[m], k, !(diff(v.hnew[n], v.hnew[m]) < 0.0f));
      case 2: return weighted(n, m, v.condrow[n], k, !(diff(v.hnew[n], v.hnew[m]) < 0.0f));
      case 3: return weighted(n, m, v.condcol[m], k, !(diff(v.hnew[n], v.hnew[m]) < 0.0f));
      case 4: return weighted(n, m, v.condcol[n], k, !(diff(v.hnew[n], v.hnew[m]) < 0.0f));
      case 5: return diff(v.hnew[n], v.hnew[m]) * v.condlay[m];
      default: return diff(v.hnew[n], v.hnew[m]) * v.condlay[n];
    }
  });
}

void SGWF2LMT7UZF(LmtData&, int, int, int) {}
void SGWF2LMT7UZFET(LmtData&, int, int, int) {}

}  // namespace pel
