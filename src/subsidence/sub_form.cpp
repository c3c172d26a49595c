// Subsidence: storage terms, the delay-bed strings, budget and state
// updates; see sub.h.  Formulate and budget take their storage decisions
// from the same routines (nodelay_storage, string_release), so the budget
// books what was solved.
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "basic/budget.h"
#include "basic/global.h"
#include "solvers/sip.h"
#include "subsidence/interbed.h"
#include "subsidence/sub.h"
#include "util/fformat.h"
#include "util/stop.h"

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

constexpr float kEps = std::numeric_limits<float>::epsilon();

// The rounding that the single-precision solve of a string may carry in the
// head change of each node, to first order, in two parts.  First (before
// the solve, from the filled diagonal `diag`): minus the magnitudes of the
// terms the residual form sums in each node's right-hand side, times 8
// units of round-off, into `err`.  Then (after the solve, with the factors
// it left in `off` and `diag`) those carried through the system: its
// diagonal is negative, its off-diagonal positive and it is diagonally
// dominant, so the inverse of minus the matrix has no negative entry, and
// `err` becomes a bound of each node's error (not below 0).
void string_rounding_terms(float hb, float a, float sse, float ssv, float cs, const float* h, const float* p,
                           const float* c, int nn, const float* diag, float* err) {
  const int last = nn - 1;
  for (int n = 0; n < nn; ++n) {
    const float s = node_storage(c[n], h[n], sse, ssv);
    const float w = n == last ? 0.5f : 1.0f;
    float t = w * cs * (sse * (std::fabs(c[n]) + std::fabs(p[n])) + s * std::fabs(c[n])) + std::fabs(diag[n] * h[n]);
    if (n > 0) t += a * std::fabs(h[n - 1]);
    if (n < last) t += a * std::fabs(h[n + 1]);
    if (n == 0) t += 2.0f * a * std::fabs(hb);
    err[n] = -8.0f * kEps * t;
  }
}
// Solves for `r` in place with the factors SGWF2SUB7TRISOLVE left in `off`
// and `diag`.
void string_substitute(int nn, const float* off, const float* diag, float* r) {
  for (int n = 0; n < nn - 1; ++n) {
    r[n + 1] -= off[n] * r[n];
    r[n] = r[n] / diag[n];
  }
  r[nn - 1] = r[nn - 1] / diag[nn - 1];
  for (int n = nn - 2; n >= 0; --n) r[n] -= off[n] * r[n + 1];
}

// A cell of a no-delay system: system k in layer L, place p in the layer
// (column fastest), index bv in the system arrays, index c in the grid.
struct NoDelayCell {
  int k, L;
  std::size_t p, bv, c;
};
template <class F>
void each_nodelay_cell(const Sub& s, F&& f) {
  for (int k = 1; k <= s.SUBNUMNDB; ++k) {
    const int L = s.SUBNDBLAYER(k);
    for (std::size_t p = 0; p < s.plane; ++p)
      f(NoDelayCell{k, L, p, static_cast<std::size_t>(k - 1) * s.plane + p, static_cast<std::size_t>(L - 1) * s.plane + p});
  }
}

// A delay cell (RNB >= 1) and the first node of its string: the strings
// follow the delay cells system by system, row by row, column fastest;
// cells of fewer beds own none.  `system_done(k)` runs after each system.
struct DelayCell {
  int k, L;
  std::size_t p, y, c, node;
};
template <class F, class G>
void each_delay_cell(const Sub& s, F&& f, G&& system_done) {
  std::size_t node = 0;
  for (int k = 1; k <= s.SUBNUMDB && s.SUBDBFLAG; ++k) {
    const int L = s.SUBDBLAYER(k);
    for (std::size_t p = 0; p < s.plane; ++p) {
      const std::size_t y = static_cast<std::size_t>(k - 1) * s.plane + p;
      if (s.RNB[y] < 1.0f) continue;
      f(DelayCell{k, L, p, y, static_cast<std::size_t>(L - 1) * s.plane + p, node});
      node += static_cast<std::size_t>(s.NN);
    }
    system_done(k);
  }
}
template <class F>
void each_delay_cell(const Sub& s, F&& f) {
  each_delay_cell(s, f, [](int) {});
}

// The area of the cell at place p of a layer.
float cell_area(std::size_t p) {
  const ModelGlobal& g = gbl();
  const std::size_t nc = static_cast<std::size_t>(g.NCOL);
  return g.DELC(static_cast<int>(p / nc) + 1) * g.DELR(static_cast<int>(p % nc) + 1);
}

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

void GWF2SUB7FORM(int KPER, int STEPITER, int sip_unit, int grid) {
  SGWF2SUB7SETPTR(grid);
  ModelGlobal& g = gbl();
  Sub& s = sub();
  s.storage_kind_changes = 0;
  if (g.SSFLAG(KPER) == 1) return;
  const CellView v = cell_view(g);
  const float rdt = 1.0f / bas().DELT;
  each_nodelay_cell(s, [&](const NoDelayCell& x) {
    if (v.ibound[x.c] <= 0) return;
    const double h = v.hnew[x.c];
    const float bot = v.layer_bottom(x.L)[x.p];
    if (bot > static_cast<float>(h)) return;
    const float hc = s.SUBCRITHEAD[x.bv];
    const NoDelay st = nodelay_storage(s.SUBSTORELAS[x.bv], s.SUBSTORVIRG[x.bv], h, hc, rdt);
    const float hb0 = std::max(bot, v.headstep[x.c]);
    v.rhs[x.c] -= static_cast<double>(hc * (st.s - st.se));
    v.rhs[x.c] -= static_cast<double>(st.se * hb0);
    v.diag[x.c] -= static_cast<double>(st.s);
  });
  // SIP's head change of the cell extrapolates the boundary head.  The
  // first delay cell that gets here in the run takes none; every later one
  // takes SIP's change of its last iteration, also at the first iteration
  // of a step or of a period (SIP's array reads 0 before its first call).
  // A run without SIP never reads SIP's data.
  const bool with_sip = sip_unit > 0 && s.SUBDBFLAG;
  const float* dh = with_sip ? sip().work.WORK.data() : nullptr;
  const float close = with_sip ? sip().ctl.HCLOSE : 0.0f;
  const int nn = s.NN;
  float* off = s.SUBTRIOFF.data();
  float* diag = s.SUBTRIDIAG.data();
  float* rhs = s.SUBTRIRHS.data();
  float* err = s.SUBTRIERR.data();
  each_delay_cell(s, [&](const DelayCell& x) {
    const double h = v.hnew[x.c];
    if (v.ibound[x.c] <= 0 || v.layer_bottom(x.L)[x.p] > static_cast<float>(h)) return;
    float gch = 0.0f;
    if (with_sip && SUBRUN.first_cell_done) gch = dh[x.c];
    SUBRUN.first_cell_done = true;
    const int z = s.SUBDBZONE[x.y];
    const float kv = s.SUBZONEPROP(z, 1), sse = s.SUBZONEPROP(z, 2), ssv = s.SUBZONEPROP(z, 3);
    const float dz = s.DZ[x.y];
    float* H = s.SUBDBHEAD.data() + x.node;
    const float* P = s.SUBDBHEADOLD.data() + x.node;
    const float* C = s.SUBDBCRITHD.data() + x.node;
    const bool skip = with_sip && STEPITER > s.SUBDBITERS && std::fabs(gch) < close;
    if (!skip) {
      const float hb = static_cast<float>(h + static_cast<double>(s.SUBFORMWT1 * gch));
      SGWF2SUB7TRIFILL(hb, dz, kv / dz, sse, ssv, rdt, H, P, C, nn, off, diag, rhs);
      string_rounding_terms(hb, kv / dz, sse, ssv, dz * rdt, H, P, C, nn, diag, err);
      SGWF2SUB7TRISOLVE(nn, off, diag, rhs);
      string_substitute(nn, off, diag, err);
      // The solve took each node's storage kind from its head before it,
      // the release below takes it from the head after: a node that crossed
      // its critical head by more than the rounding of its solve holds the
      // step open.
      for (int n = 0; n < nn; ++n) {
        const bool inelastic = C[n] > H[n];
        H[n] = s.SUBFORMWT2 * rhs[n] + H[n];
        const float noise = std::fabs(s.SUBFORMWT2) * err[n] + 2.0f * kEps * std::max(std::fabs(H[n]), std::fabs(C[n]));
        if ((C[n] > H[n]) != inelastic && std::fabs(H[n] - C[n]) > noise) ++s.storage_kind_changes;
      }
    }
    const float sum = string_release(H, P, C, nn, dz, s.RNB[x.y], sse, ssv);
    v.rhs[x.c] -= static_cast<double>((cell_area(x.p) * rdt) * sum);
  });
}

bool GWF2SUB7CNVG(bool last_iteration, int grid) {
  SGWF2SUB7SETPTR(grid);
  const int changes = sub().storage_kind_changes;
  if (changes == 0) return true;
  if (last_iteration && !SUBRUN.open_step_noted) {
    SUBRUN.open_step_noted = true;
    write_error_text(grid_listing(),
                     fstr("1X,/,1X,A", "SUB: the last string solve of the delay interbeds moved " +
                                           std::to_string(changes) +
                                           (changes == 1 ? " node across its critical head"
                                                         : " nodes across their critical heads") +
                                           ", so the time step is not converged: the "
                                           "solver's last outer iteration ended before every node kept its storage "
                                           "kind; give the solver more outer iterations (MXITER of PCG or SIP, the "
                                           "iterations of DE4's first record, the outer iterations of ZRK)"));
  }
  return false;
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
  if (s.SUBNDBFLAG) {
    if (cbc) std::fill(v.buff.begin(), v.buff.end(), 0.0f);
    float in = 0.0f, out = 0.0f;
    if (!steady)
      each_nodelay_cell(s, [&](const NoDelayCell& x) {
        const float hs = static_cast<float>(v.hnew[x.c]);
        const float bot = v.layer_bottom(x.L)[x.p];
        if (v.ibound[x.c] <= 0 || bot > hs) return;
        const float hc = s.SUBCRITHEAD[x.bv];
        const NoDelay st = nodelay_storage(s.SUBSTORELAS[x.bv], s.SUBSTORVIRG[x.bv], v.hnew[x.c], hc, 1.0f);
        const float q = (st.se * std::max(bot, v.headstep[x.c]) + hc * (st.s - st.se)) - hs * st.s;
        s.SUBCOMPACT[x.bv] += q / cell_area(x.p);
        if (cbc) v.buff[x.c] += rdt * q;
        if (q > 0.0f)
          in += q;
        else
          out -= q;
      });
    if (cbc) write_interbed_cbc(s.SUBCBUNIT, KSTP, KPER, kNoDelayText, v.buff);
    append_budget_row(kNoDelayText, rdt * in, rdt * out, in, out);
    each_nodelay_cell(s, [&](const NoDelayCell& x) {
      if (v.ibound[x.c] <= 0) return;
      float& hc = s.SUBCRITHEAD[x.bv];
      hc = std::min(static_cast<float>(v.hnew[x.c]), hc);
      if (v.layer_bottom(x.L)[x.p] > hc) hc = 0.0f;
    });
  }
  if (!s.SUBDBFLAG) return;
  if (cbc) std::fill(v.buff.begin(), v.buff.end(), 0.0f);
  float in = 0.0f, out = 0.0f;
  const int nn = s.NN;
  float vk = 0.0f, fk = 0.0f;  // the system's volume and boundary flow
  if (!steady)
    each_delay_cell(
        s,
        [&](const DelayCell& x) {
          const float hs = static_cast<float>(v.hnew[x.c]);
          if (v.ibound[x.c] <= 0 || v.layer_bottom(x.L)[x.p] > hs) return;
          const int z = s.SUBDBZONE[x.y];
          const float sum = string_release(s.SUBDBHEAD.data() + x.node, s.SUBDBHEADOLD.data() + x.node,
                                           s.SUBDBCRITHD.data() + x.node, nn, s.DZ[x.y], s.RNB[x.y],
                                           s.SUBZONEPROP(z, 2), s.SUBZONEPROP(z, 3));
          s.SUBDBCOMPACT[x.y] += sum;
          const float vol = sum * cell_area(x.p);
          vk += vol;
          const float rate = vol * rdt;
          if (cbc) v.buff[x.c] += rate;
          fk -= rate;
          if (rate > 0.0f)
            in += rate;
          else
            out -= rate;
        },
        [&](int k) {
          s.SUBDBBUDGET(k, 1) += vk;
          s.SUBDBBUDGET(k, 2) += delt * fk;
          s.SUBDBBUDGET(k, 3) = vk * rdt;
          s.SUBDBBUDGET(k, 4) = fk;
          vk = fk = 0.0f;
        });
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
  each_nodelay_cell(s, [&](const NoDelayCell& x) {
    float& hc = s.SUBCRITHEAD[x.bv];
    hc = std::min(static_cast<float>(v.hnew[x.c]), hc);
    if (v.layer_bottom(x.L)[x.p] > hc) hc = 0.0f;
  });
  each_delay_cell(s, [&](const DelayCell& x) {
    const float hs = static_cast<float>(v.hnew[x.c]);
    for (std::size_t n = x.node; n < x.node + static_cast<std::size_t>(s.NN); ++n) {
      s.SUBDBCRITHD[n] = std::min(hs, s.SUBDBCRITHD[n]);
      s.SUBDBHEAD[n] = s.SUBDBHEADOLD[n] = hs;
    }
  });
}

}  // namespace pel
