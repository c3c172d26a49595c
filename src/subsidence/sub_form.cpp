// Subsidence: storage terms, the delay-bed strings, budget and state
// updates; see sub.h.  Formulate and budget take their storage decisions
// from the same routines (nodelay_storage, string_release), so the budget
// books what was solved.
#include <algorithm>
#include <cmath>
#include <span>

#include "basic/budget.h"
#include "basic/global.h"
#include "solvers/sip.h"
#include "subsidence/interbed.h"
#include "subsidence/sub.h"

namespace pel {
namespace {

constexpr const char* kNoDelayText = "INST. IB STORAGE";
constexpr const char* kDelayText = "DELAY IB STORAGE";

// Storage of a no-delay cell per unit head change, times `scale` (1/DELT
// in formulate, 1 in the budget): elastic `se`, and `s` the virgin value
// below the critical head, else the elastic one.
struct NoDelay {
  float se, s;
};
NoDelay nodelay_storage(float elastic, float virgin, double h, float hc, float scale) {
  const float se = elastic * scale;
  return {se, below_critical(h, hc) ? virgin * scale : se};
}

// Specific storage of a delay-bed node: inelastic while its head is below
// its critical head (a node exactly at it is elastic).
inline float node_storage(float c, float h, float sse, float ssv) { return c > h ? ssv : sse; }

// Water released per unit area by all `rnb` beds of a delay cell during the
// step, from the string's node heads as they stand: both halves of every
// bed, the mid-plane node with half weight.
float string_release(const float* h, const float* p, const float* c, int nn, float dz, float rnb, float sse,
                     float ssv) {
  const float beds = (dz * 2.0f) * rnb;
  float sum = 0.0f;
  for (int n = 0; n < nn; ++n) {
    const float s = node_storage(c[n], h[n], sse, ssv);
    const float w = n == nn - 1 ? 0.5f : 1.0f;
    sum += w * (p[n] * sse + c[n] * (s - sse) - h[n] * s) * beds;
  }
  return sum;
}

std::size_t cell_of(const CellView& v, int L, std::size_t p) { return static_cast<std::size_t>(L - 1) * v.layer_cells() + p; }

}  // namespace

void SGWF2SUB7TRIFILL(float hb, float dz, float a, float sse, float ssv, float rdt, const float* h, const float* p,
                      const float* c, int nn, float* off, float* diag, float* rhs) {
  const float cs = dz * rdt;
  const int last = nn - 1;
  for (int n = 0; n < nn; ++n) {
    const float s = node_storage(c[n], h[n], sse, ssv);
    off[n] = a;
    if (n == 0)
      diag[n] = -3.0f * a - s * cs;
    else if (n < last)
      diag[n] = -2.0f * a - s * cs;
    else
      diag[n] = -a - s * (0.5f * cs);
  }
  auto f = [&](int n) {
    const float s = node_storage(c[n], h[n], sse, ssv);
    return (sse * (c[n] - p[n]) - s * c[n]) * cs;
  };
  rhs[0] = (f(0) - hb * (2.0f * a)) - diag[0] * h[0];
  rhs[1] = -a * h[0];
  for (int n = 1; n < last; ++n) {
    rhs[n - 1] += -a * h[n];
    rhs[n + 1] = -a * h[n];
    rhs[n] = rhs[n] - h[n] * diag[n] + f(n);
  }
  const float s = node_storage(c[last], h[last], sse, ssv);
  rhs[last - 1] -= a * h[last];
  rhs[last] = rhs[last] - h[last] * diag[last] + 0.5f * cs * (sse * (c[last] - p[last]) - s * c[last]);
}

void SGWF2SUB7TRISOLVE(int nn, float* off, float* diag, float* rhs) {
  for (int n = 0; n < nn - 1; ++n) {
    const float m = 1.0f / diag[n];
    diag[n + 1] -= off[n] * (off[n] * m);
    off[n] = off[n] * m;
    rhs[n + 1] -= off[n] * rhs[n];
    rhs[n] = m * rhs[n];
  }
  rhs[nn - 1] = rhs[nn - 1] / diag[nn - 1];
  for (int n = nn - 2; n >= 0; --n) rhs[n] -= off[n] * rhs[n + 1];
}

void GWF2SUB7FORM(int KPER, int KSTP, int STEPITER, int sip_unit, int grid) {
  SGWF2SUB7SETPTR(grid);
  ModelGlobal& g = gbl();
  if (g.SSFLAG(KPER) == 1) return;
  Sub& s = sub();
  const CellView v = cell_view(g);
  const float rdt = 1.0f / bas().DELT;
  const std::size_t np = s.plane;
  for (int k = 1; k <= s.SUBNUMNDB; ++k) {
    const int L = s.SUBNDBLAYER(k);
    const std::span<const float> bot = v.layer_bottom(L);
    const std::size_t b0 = static_cast<std::size_t>(k - 1) * np;
    for (std::size_t p = 0; p < np; ++p) {
      const std::size_t c = cell_of(v, L, p);
      if (v.ibound[c] <= 0) continue;
      const double h = v.hnew[c];
      const float hc = s.SUBCRITHEAD[b0 + p];
      if (bot[p] > static_cast<float>(h)) continue;
      const NoDelay st = nodelay_storage(s.SUBSTORELAS[b0 + p], s.SUBSTORVIRG[b0 + p], h, hc, rdt);
      const float hb0 = std::max(bot[p], v.headstep[c]);
      v.rhs[c] -= static_cast<double>(hc * (st.s - st.se));
      v.rhs[c] -= static_cast<double>(st.se * hb0);
      v.diag[c] -= static_cast<double>(st.s);
    }
  }
  if (!s.SUBDBFLAG) return;
  // SIP's head change of the cell extrapolates the boundary head; the
  // first outer iteration of a period takes none (SIP's change then belongs
  // to the period before).  A run without SIP never reads SIP's data.
  const bool with_sip = sip_unit > 0;
  const bool first_of_period = KSTP == 1 && STEPITER == 1;
  const float* dh = with_sip ? sip().work.WORK.data() : nullptr;
  const float close = with_sip ? sip().ctl.HCLOSE : 0.0f;
  const int nn = s.NN;
  float* off = s.SUBTRIOFF.data();
  float* diag = s.SUBTRIDIAG.data();
  float* rhs = s.SUBTRIRHS.data();
  std::size_t e = 0;  // first node of the next delay cell's string
  for (int k = 1; k <= s.SUBNUMDB; ++k) {
    const int L = s.SUBDBLAYER(k);
    const std::span<const float> bot = v.layer_bottom(L);
    const std::size_t b0 = static_cast<std::size_t>(k - 1) * np;
    for (std::size_t p = 0; p < np; ++p) {
      const std::size_t y = b0 + p;
      if (s.RNB[y] < 1.0f) continue;
      const std::size_t node = e;
      e += static_cast<std::size_t>(nn);
      const std::size_t c = cell_of(v, L, p);
      const double h = v.hnew[c];
      if (v.ibound[c] <= 0 || bot[p] > static_cast<float>(h)) continue;
      const float gch = with_sip && !first_of_period ? dh[c] : 0.0f;
      const int z = s.SUBDBZONE[y];
      const float kv = s.SUBZONEPROP(z, 1), sse = s.SUBZONEPROP(z, 2), ssv = s.SUBZONEPROP(z, 3);
      const float dz = s.DZ[y];
      float* H = s.SUBDBHEAD.data() + node;
      const float* P = s.SUBDBHEADOLD.data() + node;
      const float* C = s.SUBDBCRITHD.data() + node;
      const bool skip = with_sip && STEPITER > s.SUBDBITERS && std::fabs(gch) < close;
      if (!skip) {
        const float hb = static_cast<float>(h + static_cast<double>(s.SUBFORMWT1 * gch));
        SGWF2SUB7TRIFILL(hb, dz, kv / dz, sse, ssv, rdt, H, P, C, nn, off, diag, rhs);
        SGWF2SUB7TRISOLVE(nn, off, diag, rhs);
        for (int n = 0; n < nn; ++n) H[n] = s.SUBFORMWT2 * rhs[n] + H[n];
      }
      const float sum = string_release(H, P, C, nn, dz, s.RNB[y], sse, ssv);
      v.rhs[c] -= static_cast<double>(((g.DELC(static_cast<int>(p / static_cast<std::size_t>(g.NCOL)) + 1) *
                                        g.DELR(static_cast<int>(p % static_cast<std::size_t>(g.NCOL)) + 1)) *
                                       rdt) *
                                      sum);
    }
  }
}

void GWF2SUB7BUD(int KSTP, int KPER, int grid) {
  SGWF2SUB7SETPTR(grid);
  ModelGlobal& g = gbl();
  Sub& s = sub();
  const bool steady = g.SSFLAG(KPER) == 1;
  const float delt = bas().DELT;
  const float rdt = g.SSFLAG(KPER) == 0 ? 1.0f / delt : 0.0f;
  const bool cbc = interbed_cbc_due(s.SUBCBUNIT);
  const CellView v = cell_view(g);
  const std::size_t np = s.plane;
  auto area = [&](std::size_t p) {
    return g.DELC(static_cast<int>(p / static_cast<std::size_t>(g.NCOL)) + 1) *
           g.DELR(static_cast<int>(p % static_cast<std::size_t>(g.NCOL)) + 1);
  };
  if (s.SUBNDBFLAG) {
    if (cbc) std::fill(v.buff.begin(), v.buff.end(), 0.0f);
    float in = 0.0f, out = 0.0f;
    for (int k = 1; k <= s.SUBNUMNDB && !steady; ++k) {
      const int L = s.SUBNDBLAYER(k);
      const std::span<const float> bot = v.layer_bottom(L);
      const std::size_t b0 = static_cast<std::size_t>(k - 1) * np;
      for (std::size_t p = 0; p < np; ++p) {
        const std::size_t c = cell_of(v, L, p);
        const float hs = static_cast<float>(v.hnew[c]);
        if (v.ibound[c] <= 0 || bot[p] > hs) continue;
        const float hc = s.SUBCRITHEAD[b0 + p];
        const NoDelay st = nodelay_storage(s.SUBSTORELAS[b0 + p], s.SUBSTORVIRG[b0 + p], v.hnew[c], hc, 1.0f);
        const float q = (st.se * std::max(bot[p], v.headstep[c]) + hc * (st.s - st.se)) - hs * st.s;
        s.SUBCOMPACT[b0 + p] += q / area(p);
        if (cbc) v.buff[c] += rdt * q;
        if (q > 0.0f)
          in += q;
        else
          out -= q;
      }
    }
    if (cbc) write_interbed_cbc(s.SUBCBUNIT, KSTP, KPER, kNoDelayText, v.buff);
    append_budget_row(kNoDelayText, rdt * in, rdt * out);
    for (int k = 1; k <= s.SUBNUMNDB; ++k) {
      const int L = s.SUBNDBLAYER(k);
      const std::span<const float> bot = v.layer_bottom(L);
      const std::size_t b0 = static_cast<std::size_t>(k - 1) * np;
      for (std::size_t p = 0; p < np; ++p) {
        const std::size_t c = cell_of(v, L, p);
        if (v.ibound[c] <= 0) continue;
        float& hc = s.SUBCRITHEAD[b0 + p];
        hc = std::min(static_cast<float>(v.hnew[c]), hc);
        if (bot[p] > hc) hc = 0.0f;
      }
    }
  }
  if (!s.SUBDBFLAG) return;
  if (cbc) std::fill(v.buff.begin(), v.buff.end(), 0.0f);
  float in = 0.0f, out = 0.0f;
  const int nn = s.NN;
  std::size_t e = 0;
  for (int k = 1; k <= s.SUBNUMDB && !steady; ++k) {
    const int L = s.SUBDBLAYER(k);
    const std::span<const float> bot = v.layer_bottom(L);
    const std::size_t b0 = static_cast<std::size_t>(k - 1) * np;
    float vk = 0.0f, fk = 0.0f;
    for (std::size_t p = 0; p < np; ++p) {
      const std::size_t y = b0 + p;
      if (s.RNB[y] < 1.0f) continue;
      const std::size_t node = e;
      e += static_cast<std::size_t>(nn);
      const std::size_t c = cell_of(v, L, p);
      const float hs = static_cast<float>(v.hnew[c]);
      if (v.ibound[c] <= 0 || bot[p] > hs) continue;
      const int z = s.SUBDBZONE[y];
      const float sum = string_release(s.SUBDBHEAD.data() + node, s.SUBDBHEADOLD.data() + node,
                                       s.SUBDBCRITHD.data() + node, nn, s.DZ[y], s.RNB[y], s.SUBZONEPROP(z, 2),
                                       s.SUBZONEPROP(z, 3));
      s.SUBDBCOMPACT[y] += sum;
      const float vol = sum * area(p);
      vk += vol;
      const float rate = vol * rdt;
      if (cbc) v.buff[c] += rate;
      fk -= rate;
      if (rate > 0.0f)
        in += rate;
      else
        out -= rate;
    }
    s.SUBDBBUDGET(k, 1) += vk;
    s.SUBDBBUDGET(k, 2) += delt * fk;
    s.SUBDBBUDGET(k, 3) = vk * rdt;
    s.SUBDBBUDGET(k, 4) = fk;
  }
  if (cbc) write_interbed_cbc(s.SUBCBUNIT, KSTP, KPER, kDelayText, v.buff);
  append_budget_row(kDelayText, in, out);
  for (std::size_t n = 0; n < static_cast<std::size_t>(s.SUBDBNODES); ++n) {
    s.SUBDBCRITHD[n] = std::min(s.SUBDBHEAD[n], s.SUBDBCRITHD[n]);
    s.SUBDBHEADOLD[n] = s.SUBDBHEAD[n];
  }
}

void GWF2SUB7STPER(int KPER, int grid) {
  SGWF2SUB7SETPTR(grid);
  ModelGlobal& g = gbl();
  if (KPER != 2 || g.SSFLAG(1) == 0) return;
  Sub& s = sub();
  const CellView v = cell_view(g);
  const std::size_t np = s.plane;
  for (int k = 1; k <= s.SUBNUMNDB; ++k) {
    const int L = s.SUBNDBLAYER(k);
    const std::span<const float> bot = v.layer_bottom(L);
    const std::size_t b0 = static_cast<std::size_t>(k - 1) * np;
    for (std::size_t p = 0; p < np; ++p) {
      float& hc = s.SUBCRITHEAD[b0 + p];
      hc = std::min(static_cast<float>(v.hnew[cell_of(v, L, p)]), hc);
      if (bot[p] > hc) hc = 0.0f;
    }
  }
  std::size_t e = 0;
  for (int k = 1; k <= s.SUBNUMDB && s.SUBDBFLAG; ++k) {
    const int L = s.SUBDBLAYER(k);
    const std::size_t b0 = static_cast<std::size_t>(k - 1) * np;
    for (std::size_t p = 0; p < np; ++p) {
      if (s.RNB[b0 + p] < 1.0f) continue;
      const float hs = static_cast<float>(v.hnew[cell_of(v, L, p)]);
      for (int n = 0; n < s.NN; ++n, ++e) {
        s.SUBDBCRITHD[e] = std::min(hs, s.SUBDBCRITHD[e]);
        s.SUBDBHEAD[e] = s.SUBDBHEADOLD[e] = hs;
      }
    }
  }
}

}  // namespace pel
