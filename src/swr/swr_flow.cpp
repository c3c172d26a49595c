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

using swrnum::kEps;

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
  SGWF2SWR7GRPGEOM(s, group, base, p.depth, p.area, p.perimeter, p.roughness);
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

// Stage of reach k at the group stages x (its own stage when x does not
// hold its group).
double stage_at(const SwrState& s, int k, std::span<const double> x) {
  const SwrReach& rc = s.reach(k);
  const int g = rc.IRG;
  if (g < 1 || static_cast<std::size_t>(g) > x.size()) return rc.STAGE;
  return x[static_cast<std::size_t>(g - 1)] + rc.RCHOFFSET;
}

// The whole-cell reach in cell (column, row), 0 for none or a cell off the
// grid.
int cell_reach(const SwrState& s, int column, int row) {
  const ModelGlobal& g = gbl();
  if (column < 1 || column > g.NCOL || row < 1 || row > g.NROW) return 0;
  if (s.RCH2DMAP.extent(0) != g.NCOL || s.RCH2DMAP.extent(1) != g.NROW) return 0;
  const int n = s.RCH2DMAP(column, row);
  return n >= 1 && n <= s.NREACHES ? n : 0;
}

}  // namespace

void SGWF2SWR7GRPGEOM(const SwrState& s, int group, double stage, double& dacc, double& aacc, double& pacc,
                      double& nacc) {
  const SwrGroup& g = s.group(group);
  if (!(g.GRPDLEN > 0.0)) return;
  for (int k : g.REACH) {
    const SwrReach& rc = s.reach(k);
    const double z = rc.RCHOFFSET + stage, w = rc.DLEN / g.GRPDLEN;
    dacc += std::max(0.0, z - rc.GBELEV) * w;
    aacc += reach_area(rc, z) * w;
    pacc += reach_wetper(rc, z) * w;
    nacc += rc.GMANNING * w;
  }
}

double swr_connection_distance(const SwrState& s, int i, int j, int gi, int gj, double li, double lj) {
  const SwrReach& ri = s.reach(i);
  const int rj = j >= 1 ? s.reach(j).IRCHROW : 0, cj = j >= 1 ? s.reach(j).JRCHCOL : 0;
  const double hi = half_distance(s, i, rj, cj, gi, li);
  const double hj = j >= 1 ? half_distance(s, j, ri.IRCHROW, ri.JRCHCOL, gj, lj) : 0.0;
  return hi + hj;
}

double SGWF2SWR7RCHFLOW(const SwrState& s, int i, int j, int gi, int gj, double si, double sj, double li,
                        double lj, std::span<const double> x) {
  const int rj = j >= 1 ? s.reach(j).IRCHROW : 0, cj = j >= 1 ? s.reach(j).JRCHCOL : 0;
  return swr_flow_toward(s, i, j, rj, cj, gi, gj, si, sj, li, lj, x);
}

double swr_flow_toward(const SwrState& s, int i, int j, int rj, int cj, int gi, int gj, double si, double sj,
                       double li, double lj, std::span<const double> x) {
  const SwrReach& ri = s.reach(i);
  const double cm = std::cbrt(s.DLENCONV) * s.TIMECONV;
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
  double G = S1;
  if (s.I2DINVAR != 0 && j >= 1 && ri.IGEOTYPE == 5 && s.reach(j).IGEOTYPE == 5) {
    if (s.I2DINVAR < 0) {
      G = s.ISRCINVAR != 0 ? SGWF2SWR7GRADINV(s, i, j, bi, bj, L, x) : SGWF2SWR7GRADSRC(s, i, j, bi, bj, L, x);
    } else {
      // The explicit gradient of the connection, set once per Newton
      // iteration; a connection that i does not list keeps the plain one.
      for (std::size_t f = 0; f < ri.ICONN.size() && f < ri.CONNWORK.size(); ++f)
        if (ri.ICONN[f] == j) {
          G = ri.CONNWORK[f];
          break;
        }
    }
  }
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

double SGWF2SWR7GRADSRC(const SwrState& s, int i, int j, double si, double sj, double L,
                        std::span<const double> x) {
  if (!(L > 0.0)) return 0.0;
  const double c = (sj - si) / L;
  if (std::fabs(sj - si) < kEps) return std::fabs(c);
  const ModelGlobal& mg = gbl();
  const SwrReach& rii = s.reach(i);
  const SwrReach& rjj = s.reach(j);
  const bool north_south = rii.IRCHROW != rjj.IRCHROW;
  const SwrReach& u = c < 0.0 ? rii : rjj;  // the source: the higher reach
  const double su = c < 0.0 ? si : sj;
  const double l = -std::fabs(c);
  double sum = 0.0;
  int counted = 0;
  for (int side : {-1, 1}) {
    const int col = north_south ? u.JRCHCOL + side : u.JRCHCOL;
    const int row = north_south ? u.IRCHROW : u.IRCHROW + side;
    const int n = cell_reach(s, col, row);
    if (n == 0) continue;
    const double e = north_south ? 0.5 * (mg.DELR(u.JRCHCOL) + mg.DELR(col)) : 0.5 * (mg.DELC(u.IRCHROW) + mg.DELC(row));
    const double g = (stage_at(s, n, x) - su) / e;
    if (!(g < 0.0)) continue;  // only a lower neighbour draws water across
    sum += std::sqrt(l * l + g * g);
    ++counted;
  }
  return counted > 0 ? sum / counted : std::fabs(c);
}

double SGWF2SWR7GRADINV(const SwrState& s, int i, int j, double si, double sj, double L,
                        std::span<const double> x) {
  if (!(L > 0.0)) return 0.0;
  const ModelGlobal& mg = gbl();
  const double c = (sj - si) / L;
  if (std::fabs(sj - si) < kEps || mg.NROW == 1 || mg.NCOL == 1) return std::fabs(c);
  const SwrReach& rii = s.reach(i);
  const SwrReach& rjj = s.reach(j);
  double sc = 0.0;
  if (rii.IRCHROW == rjj.IRCHROW) {
    // East-west face: the north-south gradients of both cells, carried to
    // the face between their centres.
    const int r = rii.IRCHROW;
    const bool i_west = rii.JRCHCOL < rjj.JRCHCOL;
    const SwrReach& W = i_west ? rii : rjj;
    const SwrReach& E = i_west ? rjj : rii;
    const double sw = i_west ? si : sj, se = i_west ? sj : si;
    auto cross = [&](const SwrReach& X, double sx, double& north, double& south) {
      north = south = 0.0;
      if (r >= 2)
        if (const int n = cell_reach(s, X.JRCHCOL, r - 1))
          north = (sx - stage_at(s, n, x)) / (0.5 * (mg.DELC(r - 1) + mg.DELC(r)));
      if (r < mg.NROW)
        if (const int n = cell_reach(s, X.JRCHCOL, r + 1))
          south = (stage_at(s, n, x) - sx) / (0.5 * (mg.DELC(r + 1) + mg.DELC(r)));
    };
    double nw, sow, ne, soe;
    cross(W, sw, nw, sow);
    cross(E, se, ne, soe);
    const double a = mg.DELC(W.IRCHROW) / (mg.DELC(E.IRCHROW) + mg.DELC(W.IRCHROW));
    const double b = mg.DELR(W.JRCHCOL) / (mg.DELR(E.JRCHCOL) + mg.DELR(W.JRCHCOL));
    sc = (sow * (1.0 - a) + nw * a) * (1.0 - b) + (soe * (1.0 - a) + ne * a) * b;
  } else {
    // North-south face: the east-west gradients of both cells.
    const int q = rii.JRCHCOL;
    const bool i_north = rii.IRCHROW < rjj.IRCHROW;
    const SwrReach& N = i_north ? rii : rjj;
    const SwrReach& S = i_north ? rjj : rii;
    const double sn = i_north ? si : sj, ss = i_north ? sj : si;
    auto cross = [&](const SwrReach& X, double sx, double& west, double& east) {
      west = east = 0.0;
      if (q >= 2)
        if (const int n = cell_reach(s, q - 1, X.IRCHROW))
          west = (stage_at(s, n, x) - sx) / (0.5 * (mg.DELR(q - 1) + mg.DELR(q)));
      if (q < mg.NCOL)
        if (const int n = cell_reach(s, q + 1, X.IRCHROW))
          east = (sx - stage_at(s, n, x)) / (0.5 * (mg.DELR(q + 1) + mg.DELR(q)));
    };
    double wn, en, ws, es;
    cross(N, sn, wn, en);
    cross(S, ss, ws, es);
    const double a = mg.DELC(S.IRCHROW) / (mg.DELC(N.IRCHROW) + mg.DELC(S.IRCHROW));
    const double b = mg.DELR(N.JRCHCOL) / (mg.DELR(S.JRCHCOL) + mg.DELR(N.JRCHCOL));
    sc = (ws * (1.0 - a) + wn * a) * (1.0 - b) + (es * (1.0 - a) + en * a) * b;
  }
  return std::sqrt(c * c + sc * sc);
}

void SGWF2SWR7QM2DGRAD(SwrState& s, std::span<const double> x) {
  const ModelGlobal& mg = gbl();
  for (int j = 1; j <= s.NREACHES; ++j) {
    SwrReach& rj = s.reach(j);
    if (rj.IGEOTYPE != 5) continue;
    const double zj = stage_at(s, j, x);
    for (std::size_t f = 0; f < rj.ICONN.size() && f < rj.CONNWORK.size(); ++f) {
      const int c = rj.ICONN[f];
      const SwrReach& rc = s.reach(c);
      if (rc.IGEOTYPE != 5) continue;
      double L = 0.0;
      if (rj.JRCHCOL != rc.JRCHCOL)
        L = 0.5 * mg.DELR(rj.JRCHCOL) + 0.5 * mg.DELR(rc.JRCHCOL);
      else if (rj.IRCHROW != rc.IRCHROW)
        L = 0.5 * mg.DELC(rj.IRCHROW) + 0.5 * mg.DELC(rc.IRCHROW);
      const double zc = stage_at(s, c, x);
      // Two cell reaches in one cell have no gradient between them (and
      // no flow: such a connection is refused when the period is read).
      rj.CONNWORK[f] = !(L > 0.0)           ? 0.0
                       : s.ISRCINVAR != 0 ? SGWF2SWR7GRADINV(s, j, c, zj, zc, L, x)
                                          : SGWF2SWR7GRADSRC(s, j, c, zj, zc, L, x);
    }
  }
}

double swr_reach_link_flow(const SwrState& s, int r, int h, double sr, double sh, std::span<const double> x) {
  const SwrReach& rc = s.reach(r);
  const SwrReach& rh = s.reach(h);
  if (rc.CROUTETYPE == "DW") return SGWF2SWR7RCHFLOW(s, r, h, rc.IRG, rh.IRG, sr, sh, 0.0, 0.0, x);
  // A pool reach takes what its diffusive-wave neighbour computes it sends
  // across the link, so the two sides book one flow.
  if (rh.CROUTETYPE == "DW") return -SGWF2SWR7RCHFLOW(s, h, r, rh.IRG, rc.IRG, sh, sr, 0.0, 0.0, x);
  return 0.0;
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
    // Two pool reaches of different groups joined by no structure have no
    // flow between them.
    if (k > 0 && rc.CROUTETYPE != "DW" && rh.CROUTETYPE != "DW") continue;
    const int gh = rh.IRG;
    const double sr = x[static_cast<std::size_t>(gr - 1)] + rc.RCHOFFSET;
    const double sh = x[static_cast<std::size_t>(gh - 1)] + rh.RCHOFFSET;
    const double A = k < 0 ? swr_structure_connection_flow(s, r, f, x) : swr_reach_link_flow(s, r, h, sr, sh, x);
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
  // No rate (an inactive reach, an evaporation of 0 or below) leaves no
  // demand either, not the one of an earlier evaluation.
  rc.QEVAP = 0.0;
  rc.QEVAPUNMET = 0.0;
  if (rc.ISWRBND == 0) return 0.0;
  if (rc.EVAP < kEps) return 0.0;
  const double d = z - reach_bottom(rc);
  // A stage below the bed evaporates nothing: the rate never turns into an
  // inflow.
  double e = std::max(std::min(d, rc.EVAP), 0.0);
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

SwrGroupFlows swr_group_flows(SwrState& s, SwrGroup& g, double stage, std::span<const double> x) {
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
  return {lat, rain, evap, aq, conn, str, cr};
}

double SGWF2SWR7GRPRESID(SwrState& s, int gnum, std::span<const double> x) {
  SwrGroup& g = s.group(gnum);
  const double stage = x[static_cast<std::size_t>(gnum - 1)];
  const double dt = s.SWRDTD;
  // A sub-step of no length (the one sub-step of a steady step of length
  // 0) has no storage term: there is no time to rate a change of volume
  // over.
  const bool timed = dt > 0.0;
  double sold = 0.0;
  if (timed && s.ISWRSSMODE == 0)
    sold = SGWF2SWR7GRPVOL(s, g, s.gstgsub(gnum, s.KSWRCUR - 1)) / dt;
  else if (timed && s.ISWRSSMODE == 2)
    sold = SGWF2SWR7GRPVOL(s, g, s.gstgsub(gnum, 0)) / dt;
  if (g.GRPCONST) sold = timed ? SGWF2SWR7GRPVOL(s, g, s.gstgsub(gnum, 0)) / dt : 0.0;
  const SwrGroupFlows f = swr_group_flows(s, g, stage, x);
  double snew = s.ISWRSSMODE == 1 || !timed ? 0.0 : SGWF2SWR7GRPVOL(s, g, stage) / dt;
  if (g.GRPCONST) snew = sold;
  add_term(g, sold - snew);
  const double c = s.FLOWCONV;
  g.GQIN *= c;
  g.GQOUT *= c;
  return (f.lat + sold + f.rain + f.evap + f.aq + f.conn + f.str + f.cr - snew) * c;
}

void SGWF2SWR7RESIDVEC(SwrState& s, std::span<const double> x, std::span<double> r) {
  for (int g = 1; g <= s.NRCHGRP; ++g) r[static_cast<std::size_t>(g - 1)] = SGWF2SWR7GRPRESID(s, g, x);
}

void swr_check_roughness(const SwrReach& rc, int r, const InputPlace& at, std::string_view item) {
  if (rc.GMANNING > 0.0) return;
  bool manning = rc.CROUTETYPE == "DW" && !rc.ICONN.empty();
  for (const SwrStructure& st : rc.STRUCT) manning = manning || st.ISTRTYPE == 2 || st.ISTRTYPE == 12;
  if (!manning) return;
  stop_input(at,
             std::string(item) + ": reach " + std::to_string(r) +
                 " routes its flows by Manning's equation and needs a roughness (GMANNING) greater than 0",
             value_text(rc.GMANNING));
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
