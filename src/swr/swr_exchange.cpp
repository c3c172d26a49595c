// Surface-water routing: the exchange of water between a reach and the
// aquifer cells of its column, layer by layer.  A reach exchanges
// conductance x (stage - head) with every layer it is connected to, or
// conductance x depth where the head lies below the reach bottom; the
// conductance comes from a specified value, a leakance, the cell's
// conductivity over a bed thickness, or both in series, on the wetted
// perimeter within the layer.
//
// Routines: SGWF2SWR7AQFLOW (the heads kept at the start of the routing;
// also the history of the Newton correction), SGWF2SWR7AQFLOWH (current
// heads), SGWF2SWR7QAQCHK and SGWF2SWR7QAQINOUT (sub-step-weighted totals
// of both, for the coupling check and the budget), the group term of the
// residual, and the placement of the routed exchange in the aquifer
// equations at the end of a routing call.
//
// Data owned: the exchange records of the reaches (AQLAY, AQHIST, LAYACT,
// QAQFLOW, QGWET; made with the sub-step storage) and RCHQAQ.  Read: the grid, IBOUND, HNEW, HEADSTEP,
// BOTELEV, SWRHK (the flow package's conductivity, by SWRHKLAY), the
// sub-step records.
#include "swr/swr_exchange.h"

#include <algorithm>
#include <cmath>

#include "basic/global.h"
#include "solvers/newton.h"
#include "swr/swr.h"
#include "swr/swr_budget.h"
#include "swr/swr_detail.h"
#include "swr/swr_flow.h"
#include "swr/swr_route.h"

namespace pel {

namespace {

using swrnum::kEps;

using swrnum::z;

// Cumulative fraction of DELT at the end of sub-step k (1 unless weighted
// heads are used) and the sub-step's share of DELT.  A steady step of
// length 0 routes one sub-step of length 0 that stands for the whole step
// (the budget weighs it the same way).
double fdelt(const SwrState& s, int k) { return s.IWGTHDS != 0 ? s.SWRSUBSTEP[z(k)].dval[2] : 1.0; }
double share(const SwrState& s, int k, double delt) {
  return delt > 0.0 ? s.SWRSUBSTEP[z(k)].dval[1] / delt : 1.0 / std::max(s.KSWR, 1);
}

// The conductance multiplier of a losing reach at depth d.
double depth_scale(const SwrState& s, double d) {
  const double a = std::fabs(d);
  if (s.IDPTHSCL == 0 || a <= s.DMINDPTH || a > s.DUPDPTH || s.DUPDPTH <= s.DMINDPTH) return 1.0;
  const double x = (a - s.DMINDPTH) / (s.DUPDPTH - s.DMINDPTH);
  if (s.IDPTHSCL == 1) return 1.0 / (1.0 + std::exp((1.0 - x) * 12.0 - 6.0));
  if (s.IDPTHSCL == 2) return x;
  return 1.0;
}

// Hydraulic conductivity of the reach's cell in model layer k.
double cell_hk(const SwrState& s, const SwrReach& rc, int k) {
  const int slab = k <= static_cast<int>(s.SWRHKLAY.size()) ? s.SWRHKLAY[z(k)] : k;
  if (slab < 1 || !s.SWRHK.allocated() || slab > s.SWRHK.extent(2)) return 0.0;
  return s.SWRHK(rc.JRCHCOL, rc.IRCHROW, slab);
}

// Which head an evaluation uses: the kept heads with the perturbation of
// the pass, or the current heads.
enum class Heads { kept, current };

double exchange(SwrState& s, int r, double stage, Heads which) {
  SwrReach& rc = s.reach(r);
  const ModelGlobal& g = gbl();
  const int nlay = g.NLAY;
  if (rc.ISWRBND == 0) return 0.0;
  if (rc.AQLAY.size() < z(nlay) + 1) rc.AQLAY.resize(z(nlay) + 1);
  rc.LAYACT = nlay + 1;
  for (int k = 1; k <= nlay; ++k)
    if (g.IBOUND(rc.JRCHCOL, rc.IRCHROW, k) != 0) {
      rc.LAYACT = k;
      break;
    }
  const bool kept = which == Heads::kept;
  const double P = kept && s.IQAQMODE == 1 ? s.DHPERT : 0.0;
  if (kept) rc.QAQFLOW = 0.0;
  if (rc.LAYEND < rc.LAYSTR) return 0.0;
  const double B = rc.ELEV.empty() ? rc.GBELEV : rc.ELEV.front();
  const double Sm = std::max(B, stage);
  const double d = Sm - B;
  const double w = fdelt(s, s.KSWRCUR);
  const bool history = kept && s.INEWTCORR != 0;
  if (history) {
    const std::size_t need = static_cast<std::size_t>(s.KSWRCUR) * static_cast<std::size_t>(nlay);
    if (rc.AQHIST.size() < need) rc.AQHIST.resize(std::max(need, s.SWRSUBSTEP.size() * static_cast<std::size_t>(nlay)));
  }
  double cprev = 0.0, sum = 0.0;
  for (int i = rc.LAYSTR; i <= rc.LAYEND; ++i) {
    std::array<double, 5>& a = rc.AQLAY[z(i)];
    a[2] = a[3] = a[4] = 0.0;
    if (rc.IAQCONN <= 0 || rc.LAYACT > nlay) continue;
    const int C = std::max(rc.LAYACT, i);
    const double hc = kept ? rc.AQLAY[z(C)][0] : g.HNEW(rc.JRCHCOL, rc.IRCHROW, C);
    const double h = (1.0 - w) * g.HEADSTEP(rc.JRCHCOL, rc.IRCHROW, C) + w * hc;
    const double E = h + P;
    const double T = g.BOTELEV(rc.JRCHCOL, rc.IRCHROW, g.LAYBOTIDX(i) - 1);
    const double Z = g.BOTELEV(rc.JRCHCOL, rc.IRCHROW, g.LAYBOTIDX(i));
    const double F = i == 1 ? std::max({E, Sm, std::min(T, rc.GTOPELEV)}) : std::min(T, rc.GTOPELEV);
    if (stage <= B && E < B) continue;
    const double base = std::max(Z, rc.GBELEV);
    double J = SGWF2SWR7DINTERP(rc.ELEV, rc.WETPER, F);
    if (rc.IGEOTYPE != 5) J -= SGWF2SWR7DINTERP(rc.ELEV, rc.WETPER, base);
    a[1] = J;
    double Lc = cprev;
    switch (rc.IGCNDOP) {
      case 0: {
        const double span = rc.GTOPELEV - rc.GBELEV;
        Lc = rc.LAYSTR < rc.LAYEND && span > 0.0 ? rc.GCND * (F - base) / span : rc.GCND;
        break;
      }
      case 1: Lc = rc.GLK * rc.DLEN * J; break;
      case 2: Lc = rc.GCNDLN > 0.0 ? cell_hk(s, rc, i) * rc.DLEN * J / rc.GCNDLN : 0.0; break;
      case 3: {
        const double bed = rc.GLK * rc.DLEN * J, cell = cell_hk(s, rc, i) * rc.DLEN * J;
        Lc = J > 0.0 && bed > 0.0 && cell > 0.0 && rc.GCNDLN > 0.0 ? 1.0 / (rc.GCNDLN / cell + 1.0 / bed) : 0.0;
        break;
      }
      default: break;  // the input allows 0 to 3
    }
    cprev = Lc;
    double M = Sm - E;
    if (rc.ISWRBND > 0 && M > 0.0 && d < s.DUPDPTH) Lc *= depth_scale(s, d);
    if (E <= B) M = std::max(d, 0.0);
    const double N = Lc * M;
    a[2] = Lc;
    a[3] = M;
    a[4] = N;
    if (kept) rc.QAQFLOW -= N;
    sum += N;
    if (history) {
      const double V = B > h ? N : Lc * Sm;
      const double G = B > h ? 0.0 : Lc;
      std::array<double, 4>& e = rc.AQHIST[z(s.KSWRCUR) * static_cast<std::size_t>(nlay) + z(i)];
      if (s.IQAQMODE == 1) {
        e[0] = V;
        e[2] = G;
      } else {
        e[1] = V;
        e[3] = G;
      }
    }
  }
  return -sum;
}

// Rows 3 and 4 of the totals for one reach: the exchange at the current
// heads over the sub-steps of the aquifer step.
void current_totals(SwrState& s, int r, double& in, double& out) {
  in = out = 0.0;
  SwrReach& rc = s.reach(r);
  if (rc.IAQCONN < 1) return;
  const ModelGlobal& g = gbl();
  const double delt = bas().DELT;
  for (int k = 1; k <= s.KSWR; ++k) {
    if (rc.LAYACT > g.NLAY) break;
    s.KSWRCUR = k;
    const double stg = swr_stgsub(s, r, k);
    SGWF2SWR7AQFLOWH(r, stg);
    const double w = fdelt(s, k), f = share(s, k, delt);
    for (int l = rc.LAYSTR; l <= rc.LAYEND; ++l) {
      const int a = std::max(l, rc.LAYACT);
      if (a > g.NLAY || g.IBOUND(rc.JRCHCOL, rc.IRCHROW, a) < 0) continue;
      const double h = (1.0 - w) * g.HEADSTEP(rc.JRCHCOL, rc.IRCHROW, a) + w * g.HNEW(rc.JRCHCOL, rc.IRCHROW, a);
      const std::array<double, 5>& q = rc.AQLAY[z(l)];
      const double v = (rc.GBELEV > h ? q[4] : (stg - std::max(rc.GBELEV, h)) * q[2]) * f;
      if (v >= 0.0)
        in += v;
      else
        out -= v;
    }
  }
}

}  // namespace

double SGWF2SWR7AQFLOW(int r, double stage) { return exchange(swr(), r, stage, Heads::kept); }

double SGWF2SWR7AQFLOWH(int r, double stage) {
  SwrState& s = swr();
  const double q = exchange(s, r, stage, Heads::current);
  s.reach(r).QAQFLOW = 0.0;
  return q;
}

void SGWF2SWR7QAQCHK() {
  SwrState& s = swr();
  const int kcur = s.KSWRCUR;
  const double delt = bas().DELT;
  for (double& v : s.RCHQAQ.flat()) v = 0.0;
  for (int r = 1; r <= s.NREACHES; ++r) {
    SwrReach& rc = s.reach(r);
    if (rc.IAQCONN <= 0) continue;
    for (int k = 1; k <= s.KSWR; ++k) {
      s.KSWRCUR = k;
      SGWF2SWR7AQFLOW(r, swr_stgsub(s, r, k));
      const double f = share(s, k, delt);
      for (int l = rc.LAYSTR; l <= rc.LAYEND; ++l) {
        const double v = rc.AQLAY[z(l)][4] * f;
        if (v >= 0.0)
          s.RCHQAQ(1, r) += v;
        else
          s.RCHQAQ(2, r) -= v;
      }
    }
    double in = 0.0, out = 0.0;
    current_totals(s, r, in, out);
    s.RCHQAQ(3, r) = in;
    s.RCHQAQ(4, r) = out;
  }
  s.KSWRCUR = kcur;
}

void SGWF2SWR7QAQINOUT(int r, double& in, double& out) {
  SwrState& s = swr();
  const int kcur = s.KSWRCUR;
  current_totals(s, r, in, out);
  s.KSWRCUR = kcur;
}

double SGWF2SWR7GRPQAQ(SwrState& s, SwrGroup& g, double stage) {
  if (g.GRPINACT) return 0.0;
  double t = 0.0;
  for (int r : g.REACH) t += SGWF2SWR7AQFLOW(r, s.reach(r).RCHOFFSET + stage);
  if (t > 0.0)
    g.GQIN += t;
  else
    g.GQOUT -= t;
  return t;
}

void swr_exchange_formulate(SwrState& s) {
  if (s.surface_only) return;
  ModelGlobal& g = gbl();
  const int nlay = g.NLAY;
  const double delt = bas().DELT;
  NewtonSystem* sys = s.IUZRK != 0 && ZRKSAVE.active() ? &zrk().sys : nullptr;
  for (int r = 1; r <= s.NREACHES; ++r) {
    SwrReach& rc = s.reach(r);
    if (rc.ISWRBND == 0 || rc.IAQCONN <= 0) continue;
    const double B = rc.ELEV.empty() ? rc.GBELEV : rc.ELEV.front();
    const int col = rc.JRCHCOL, row = rc.IRCHROW;
    for (int k = 1; k <= s.KSWR; ++k) {
      const double stg = swr_stgsub(s, r, k);
      s.KSWRCUR = k;
      const double w = fdelt(s, k);
      SGWF2SWR7AQFLOW(r, stg);
      if (rc.LAYACT > nlay) break;
      const double f = share(s, k, delt);
      for (int l = rc.LAYSTR; l <= rc.LAYEND; ++l) {
        const int a = std::max(rc.LAYACT, l);
        const std::array<double, 5>& q = rc.AQLAY[z(l)];
        const double h = (1.0 - w) * g.HEADSTEP(col, row, a) + w * g.HNEW(col, row, a);
        double R = 0.0, H = 0.0;
        if (l < a || h < B) {
          R = q[4] * f;
        } else {
          // The reach side of the exchange uses the stage held at the
          // bottom when it lies below it; so does the aquifer side.
          H = q[2] * f;
          R = std::max(stg, B) * H;
        }
        g.RHSTERM(col, row, a) -= R;
        g.DIAGCOEF(col, row, a) -= H;
      }
      if (s.INEWTCORR < 0) {
        const int mode = s.IQAQMODE;
        s.IQAQMODE = 1;
        SGWF2SWR7AQFLOW(r, stg);
        s.IQAQMODE = 2;
        SGWF2SWR7AQFLOW(r, stg);
        s.IQAQMODE = mode;
      }
    }
    if (s.INEWTCORR != 0 && rc.LAYEND >= rc.LAYSTR && rc.LAYACT <= nlay && s.DHPERT > 0.0) {
      for (int l = rc.LAYSTR; l <= rc.LAYEND; ++l) {
        const int a = std::max(rc.LAYACT, l);
        const double hs = g.HEADSTEP(col, row, a), hn = g.HNEW(col, row, a);
        double D = 0.0;
        for (int k = 1; k <= s.KSWR; ++k) {
          const std::size_t at = z(k) * static_cast<std::size_t>(nlay) + z(l);
          if (at >= rc.AQHIST.size()) break;
          const double w = fdelt(s, k);
          SGWF2SWR7QAQDERIV(s, k, rc.AQHIST[at], (1.0 - w) * hs + w * hn, D);
        }
        const int eq = sys ? sys->CELLEQN[g.shape().at(col, row, a)] : 0;
        if (sys && eq > 0)
          sys->diagonal(eq - 1) += D;
        else if (!sys)
          g.DIAGCOEF(col, row, a) += D;
      }
    }
  }
  // Evaporation demand a whole-cell reach could not meet is taken from the
  // groundwater of its cell, at the full rate with the head at or above the
  // reach bottom and falling linearly to 0 at the extinction depth below it.
  for (int r = 1; r <= s.NREACHES; ++r) {
    SwrReach& rc = s.reach(r);
    if (rc.IGEOTYPE != 5) continue;
    rc.QGWET = 0.0;
    if (rc.EVAP == 0.0) continue;
    double F = 0.0;
    for (int k = 1; k <= s.KSWR; ++k) {
      SGWF2SWR7RCHEVAP(s, r, swr_stgsub(s, r, k));
      F += share(s, k, delt) * rc.QEVAPUNMET;
    }
    if (std::fabs(F) < kEps || rc.GETEXTD < 0.0) continue;
    rc.QGWET = F;
    int m = 0;
    for (int k = 1; k <= nlay && m == 0; ++k)
      if (std::fabs(g.HNEW(rc.JRCHCOL, rc.IRCHROW, k) - static_cast<double>(bas().DRYHEAD)) >= kEps) m = k;
    if (m == 0 || g.IBOUND(rc.JRCHCOL, rc.IRCHROW, m) < 1) continue;
    // F <= 0 is the demand as a flow into the reach: the cell loses -F, by
    // the rule the budget books it with.
    const SwrCellTerm t = swr_gwet_terms(F, rc.GBELEV, rc.GETEXTD, g.HNEW(rc.JRCHCOL, rc.IRCHROW, m));
    g.RHSTERM(rc.JRCHCOL, rc.IRCHROW, m) += t.rhs;
    g.DIAGCOEF(rc.JRCHCOL, rc.IRCHROW, m) += t.diag;
  }
}

}  // namespace pel
