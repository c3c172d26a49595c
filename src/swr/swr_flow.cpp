// Surface-water routing: the flow between two reaches (Manning's equation on
// the water-surface gradient), the connection flows of a reach, the group
// term operations and the residual of a reach group at trial group stages.
// Nothing here allocates: these run in every residual evaluation of the
// Newton solution, the Jacobian columns included.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "basic/global.h"
#include "swr/swr_detail.h"
#include "swr/swr_flow.h"
#include "swr/swr_exchange.h"
#include "swr/swr_input.h"
#include "swr/swr_strflow.h"
#include "util/units.h"

namespace pel {

namespace {

constexpr double kEps = 2.220446049250313e-16;

std::span<const double> col(const std::vector<double>& v) { return {v.data(), v.size()}; }

double reach_area(const SwrReach& rc, double h) { return SGWF2SWR7DINTERP(col(rc.ELEV), col(rc.XAREA), h); }
double reach_wetper(const SwrReach& rc, double h) { return SGWF2SWR7DINTERP(col(rc.ELEV), col(rc.WETPER), h); }
double reach_bottom(const SwrReach& rc) { return rc.ELEV.empty() ? rc.GBELEV : rc.ELEV.front(); }

// Half the centre distance of reach n toward a reach in cell (row, column):
// a cell reach measures across its own cell (the column rule last), any
// other reach takes half its group's length, or half `len` without a group.
double half_distance(const SwrState& s, int n, int row, int column, int group, double len) {
  const SwrReach& rc = s.reach(n);
  if (rc.IGEOTYPE == 5) {
    const ModelGlobal& g = gbl();
    double h = 0.0;
    if (rc.IRCHROW != row) h = 0.5 * g.DELC(rc.IRCHROW);
    if (rc.JRCHCOL != column) h = 0.5 * g.DELR(rc.JRCHCOL);
    return h;
  }
  return group >= 1 ? 0.5 * s.group(group).GRPDLEN : 0.5 * len;
}

struct Side {
  double area = 0, perimeter = 0, roughness = 0, depth = 0;
};

// Section properties of one side: one reach at its stage, or the
// length-weighted means over a group's reaches at base stage b.
Side side_properties(const SwrState& s, int n, int group, double stage, double base) {
  Side p;
  if (group < 1) {
    const SwrReach& rc = s.reach(n);
    p.depth = stage - reach_bottom(rc);
    p.area = reach_area(rc, stage);
    p.perimeter = reach_wetper(rc, stage);
    p.roughness = rc.GMANNING;
    return p;
  }
  const SwrGroup& g = s.group(group);
  if (!(g.GRPDLEN > 0.0)) return p;
  for (int k : g.REACH) {
    const SwrReach& rc = s.reach(k);
    const double sk = rc.RCHOFFSET + base, f = rc.DLEN / g.GRPDLEN;
    p.area += f * reach_area(rc, sk);
    p.perimeter += f * reach_wetper(rc, sk);
    p.roughness += f * rc.GMANNING;
    p.depth += f * std::max(sk - rc.GBELEV, 0.0);
  }
  return p;
}

// Flow-scaling factor of a face depth between DMINDPTH and DUPDPTH.
double depth_factor(const SwrState& s, double d) {
  if (s.IDPTHSCL == 0 || d <= s.DMINDPTH || d >= s.DUPDPTH) return 1.0;
  const double h = (d - s.DMINDPTH) / (s.DUPDPTH - s.DMINDPTH);
  if (s.IDPTHSCL == 1) return 1.0 / (std::exp((1.0 - h) * 12.0 - 6.0) + 1.0);
  if (s.IDPTHSCL == 2) return h;
  return 1.0;
}

}  // namespace

double swr_connection_distance(const SwrState& s, int i, int j, int gi, int gj, double li, double lj) {
  const SwrReach& ri = s.reach(i);
  const int rj = j >= 1 ? s.reach(j).IRCHROW : 0, cj = j >= 1 ? s.reach(j).JRCHCOL : 0;
  const double hi = half_distance(s, i, rj, cj, gi, li);
  const double hj = j >= 1 ? half_distance(s, j, ri.IRCHROW, ri.JRCHCOL, gj, lj) : 0.0;
  return hi + hj;
}

double SGWF2SWR7RCHFLOW(const SwrState& s, int i, int j, int gi, int gj, double si, double sj, double li,
                        double lj) {
  const SwrReach& ri = s.reach(i);
  const double cm = std::cbrt(s.DLENCONV) * s.TIMECONV;
  const int rj = j >= 1 ? s.reach(j).IRCHROW : 0, cj = j >= 1 ? s.reach(j).JRCHCOL : 0;
  const double hi = half_distance(s, i, rj, cj, gi, li);
  // The far side's own group decides its length.
  const double hj = j >= 1 ? half_distance(s, j, ri.IRCHROW, ri.JRCHCOL, gj, lj) : 0.0;
  const double L = hi + hj;
  // A connection of no length is refused when the period's input is
  // prepared; this keeps a direct call from dividing by it.
  if (!(L > 0.0)) return 0.0;
  const double w = hi / L;
  const double bi = si - ri.RCHOFFSET;
  const double bj = (j >= 1 && gj >= 1) ? sj - s.reach(j).RCHOFFSET : sj;
  const double D = bj - bi;
  const double S1 = std::fabs(D) / L;
  const Side a = side_properties(s, i, gi, si, bi);
  const Side b = j >= 1 ? side_properties(s, j, gj, sj, bj) : Side{};
  const double G = S1;
  if (G < s.DMINGRAD || G - kEps < 0.0) return 0.0;
  double A = w * a.area + (1.0 - w) * b.area;
  double P = w * a.perimeter + (1.0 - w) * b.perimeter;
  double d = w * a.depth + (1.0 - w) * b.depth;
  if (s.IUPSTREAM == 1 && j != 0) {
    A = bj > bi ? b.area : a.area;
    P = bj > bi ? b.perimeter : a.perimeter;
  }
  if (P <= 0.0) return 0.0;
  double K = 1.0 / (w * a.roughness + (1.0 - w) * b.roughness);
  if (d > a.depth && w > 0.0 && D < 0.0) d = a.depth;
  if (d > b.depth && 1.0 - w > 0.0 && D > 0.0) d = b.depth;
  K *= depth_factor(s, d);
  if (j < 1 && sj == -999.0)
    return -A * std::sqrt(s.DLENCONV * 9.80665 * (A / P) * s.TIMECONV * s.TIMECONV);
  const double sgn = D >= 0.0 ? 1.0 : -1.0;
  return sgn * cm * (S1 / std::sqrt(G)) * P * K * std::pow(A / P, 1.6666666666666667);
}

double SGWF2SWR7CONNFLOW(SwrState& s, int r, std::span<const double> x) {
  SwrReach& rc = s.reach(r);
  rc.QPFLOW = rc.QNFLOW = rc.QCONNIN = rc.QCONNOUT = 0.0;
  if (rc.ISWRBND == 0) return 0.0;
  const int gr = rc.IRG;
  SwrGroup& grp = s.group(gr);
  const ModelGlobal& mg = gbl();
  for (std::size_t f = 0; f < rc.ICONN.size(); ++f) {
    const int k = rc.ICONNGRP[f];
    if (k == 0) continue;
    const int h = rc.ICONN[f];
    const SwrReach& rh = s.reach(h);
    if (rh.ISWRBND == 0) continue;
    if (k > 0 && rc.CROUTETYPE != "DW") continue;
    const int gh = rh.IRG;
    const double sr = x[static_cast<std::size_t>(gr - 1)] + rc.RCHOFFSET;
    const double sh = x[static_cast<std::size_t>(gh - 1)] + rh.RCHOFFSET;
    const double A = k < 0 ? swr_structure_connection_flow(s, r, f, x) : SGWF2SWR7RCHFLOW(s, r, h, gr, gh, sr, sh, 0.0, 0.0);
    if (A > 0.0) {
      rc.QPFLOW += A;
      rc.QCONNIN += A;
    } else {
      rc.QNFLOW += A;
      rc.QCONNOUT += A;
    }
    // Face state in the reach's group.
    double hr = 0.0, hh = 0.0;
    if (rc.IGEOTYPE == 5) {
      if (rc.IRCHROW != rh.IRCHROW) hr = 0.5 * mg.DELC(rc.IRCHROW);
      if (rc.JRCHCOL != rh.JRCHCOL) hr = 0.5 * mg.DELR(rc.JRCHCOL);
    } else {
      hr = 0.5 * grp.GRPDLEN;
    }
    if (rh.IGEOTYPE == 5) {
      if (rc.IRCHROW != rh.IRCHROW) hh = 0.5 * mg.DELC(rh.IRCHROW);
      if (rc.JRCHCOL != rh.JRCHCOL) hh = 0.5 * mg.DELR(rh.JRCHCOL);
    } else {
      hh = 0.5 * s.group(gh).GRPDLEN;
    }
    const double w = hr + hh > 0.0 ? hr / (hr + hh) : 0.5;
    const Side pr = side_properties(s, r, gr, 0.0, x[static_cast<std::size_t>(gr - 1)]);
    const Side ph = side_properties(s, h, gh, 0.0, x[static_cast<std::size_t>(gh - 1)]);
    const double af = w * pr.area + (1.0 - w) * ph.area;
    const auto m = static_cast<std::size_t>(std::abs(k) - 1);
    if (m < grp.GFACE.size())
      grp.GFACE[m] = {A, af, w * pr.depth + (1.0 - w) * ph.depth, af > 0.0 ? A / af : 0.0};
  }
  return rc.QCONNIN + rc.QCONNOUT;
}

namespace {

void add_term(SwrGroup& g, double t) {
  if (t > 0.0)
    g.GQIN += t;
  else
    g.GQOUT -= t;
}

}  // namespace

double SGWF2SWR7GRPQLAT(SwrState& s, SwrGroup& g) {
  double t = 0.0;
  for (int r : g.REACH) {
    SwrReach& rc = s.reach(r);
    if (rc.ISWRBND == 0) continue;
    rc.QLATTERM = rc.QLATFLOW;
    rc.QUZTERM = rc.QUZRUNOFF;
    rc.QEXTTERM = rc.QEXTINFLOW;
    t += rc.QLATFLOW + rc.QUZRUNOFF + rc.QEXTINFLOW;
  }
  add_term(g, t);
  return t;
}

double SGWF2SWR7GRPRAIN(SwrState& s, SwrGroup& g) {
  if (g.GRPINACT) return 0.0;
  double t = 0.0;
  for (int r : g.REACH) {
    SwrReach& rc = s.reach(r);
    if (rc.ISWRBND == 0) continue;
    rc.QRAIN = rc.RAIN < kEps ? 0.0 : rc.RAIN * rc.SURFAMAX;
    t += rc.QRAIN;
  }
  add_term(g, t);
  return t;
}

double SGWF2SWR7RCHEVAP(SwrState& s, int n, double z) {
  SwrReach& rc = s.reach(n);
  if (rc.ISWRBND == 0) return 0.0;
  rc.QEVAP = 0.0;
  if (rc.EVAP < kEps) return 0.0;
  const double d = z - reach_bottom(rc);
  double e = std::min(d, rc.EVAP);
  if (s.DUPDPTH > d) {
    const double a = std::fabs(d);
    e *= depth_factor(s, a);
  }
  const double area = SGWF2SWR7DINTERP(col(rc.ELEV), col(rc.SURFA), z);
  rc.QEVAP = -e * area;
  rc.QEVAPUNMET = std::min(0.0, -rc.EVAP * area - rc.QEVAP);
  return rc.QEVAP;
}

double SGWF2SWR7GRPEVAP(SwrState& s, SwrGroup& g, double stage) {
  if (g.GRPINACT) return 0.0;
  double t = 0.0;
  for (int r : g.REACH) t += SGWF2SWR7RCHEVAP(s, r, s.reach(r).RCHOFFSET + stage);
  add_term(g, t);
  return t;
}

double SGWF2SWR7GRPQCONN(SwrState& s, SwrGroup& g, std::span<const double> x) {
  if (g.GRPINACT || g.NRGCONN == 0) return 0.0;
  g.QPFLOW = g.QNFLOW = 0.0;
  for (int r : g.REACH) {
    SGWF2SWR7CONNFLOW(s, r, x);
    g.QPFLOW += s.reach(r).QCONNIN;
    g.QNFLOW += s.reach(r).QCONNOUT;
  }
  const double t = g.QPFLOW + g.QNFLOW;
  add_term(g, t);
  return t;
}

double SGWF2SWR7GRPQCR(SwrState& s, SwrGroup& g, double lat, double rain, double evap, double aq, double conn,
                       double str) {
  if (g.GRPINACT || !g.GRPCONST) return 0.0;
  const double t = -(lat + rain + evap + aq + conn + str);
  for (int r : g.REACH) {
    SwrReach& rc = s.reach(r);
    rc.QCONSTANT = rc.ISWRBND < 0 ? -(rc.QLATTERM + rc.QUZTERM + rc.QEXTTERM + rc.QRAIN + rc.QEVAP + rc.QAQFLOW +
                                      rc.QCONNIN + rc.QCONNOUT + rc.QSTRFLOW)
                                  : 0.0;
  }
  add_term(g, t);
  return t;
}

double SGWF2SWR7GRPVOL(const SwrState& s, const SwrGroup& g, double stage) {
  double v = 0.0;
  for (int r : g.REACH) {
    const SwrReach& rc = s.reach(r);
    v += swr_reach_volume(rc, rc.RCHOFFSET + stage);
  }
  return v;
}

double SGWF2SWR7GRPQIN(const SwrState& s, const SwrGroup& g) {
  if (g.GRPINACT) return 0.0;
  double q = 0.0;
  for (int r : g.REACH) {
    const SwrReach& rc = s.reach(r);
    if (rc.ISWRBND <= 0) continue;
    for (double v : {rc.QCONNIN, rc.QLATTERM, rc.QUZTERM, rc.QEXTTERM, rc.QAQFLOW, rc.QCONNOUT}) q += std::max(v, 0.0);
    q += rc.QRAIN;
  }
  return q;
}

double SGWF2SWR7GRPRESID(SwrState& s, int gnum, std::span<const double> x) {
  SwrGroup& g = s.group(gnum);
  const double stage = x[static_cast<std::size_t>(gnum - 1)];
  const double dt = s.SWRDTD;
  double sold = 0.0;
  if (s.ISWRSSMODE == 0)
    sold = SGWF2SWR7GRPVOL(s, g, s.gstgsub(gnum, s.KSWRCUR - 1)) / dt;
  else if (s.ISWRSSMODE == 2)
    sold = SGWF2SWR7GRPVOL(s, g, s.gstgsub(gnum, 0)) / dt;
  if (g.GRPCONST) sold = SGWF2SWR7GRPVOL(s, g, s.gstgsub(gnum, 0)) / dt;
  g.GQIN = g.GQOUT = 0.0;
  const double lat = SGWF2SWR7GRPQLAT(s, g);
  double rain = 0, evap = 0, aq = 0, conn = 0, str = 0, cr = 0;
  if (!g.GRPINACT) {
    rain = SGWF2SWR7GRPRAIN(s, g);
    evap = SGWF2SWR7GRPEVAP(s, g, stage);
    aq = SGWF2SWR7GRPQAQ(s, g, stage);
    conn = SGWF2SWR7GRPQCONN(s, g, x);
    str = SGWF2SWR7GRPQSTR(s, g, x);
    cr = SGWF2SWR7GRPQCR(s, g, lat, rain, evap, aq, conn, str);
  }
  double snew = s.ISWRSSMODE == 1 ? 0.0 : SGWF2SWR7GRPVOL(s, g, stage) / dt;
  if (g.GRPCONST) snew = sold;
  add_term(g, sold - snew);
  const double c = s.FLOWCONV;
  g.GQIN *= c;
  g.GQOUT *= c;
  return (lat + sold + rain + evap + aq + conn + str + cr - snew) * c;
}

void SGWF2SWR7RESIDVEC(SwrState& s, std::span<const double> x, std::span<double> r) {
  for (int g = 1; g <= s.NRCHGRP; ++g) r[static_cast<std::size_t>(g - 1)] = SGWF2SWR7GRPRESID(s, g, x);
}

void swr_check_connection_lengths(const SwrState& s) {
  for (int i = 1; i <= s.NREACHES; ++i) {
    const SwrReach& rc = s.reach(i);
    if (rc.CROUTETYPE != "DW" || rc.ISWRBND == 0) continue;
    for (std::size_t f = 0; f < rc.ICONN.size(); ++f) {
      if (rc.ICONNGRP[f] <= 0) continue;
      const int j = rc.ICONN[f];
      const double L = swr_connection_distance(s, i, j, rc.IRG, s.reach(j).IRG, 0.0, 0.0);
      if (L > 0.0) continue;
      swr_stop("SWR: reaches " + std::to_string(i) + " and " + std::to_string(j) +
               " are connected with a centre distance of " + value_text(L) +
               " (two whole-cell reaches in one cell, or reaches of no length): no flow can be computed "
               "between them");
    }
  }
}

}  // namespace pel
