// Surface-water routing: the discharge of structures and their operation.
// A structure of a reach discharges toward its connected reach, or out of
// the network when it has none (positive: leaving the structure's reach).
// Types: 0 none, 1 release of the group volume above a stage, 2 and 12
// flow at a zero-depth-gradient, critical-depth or given downstream stage,
// 3 specified (or operated) discharge, 4 stage-discharge table, 5 culvert,
// 6 to 9 weirs and gates, 10 gate with critical-depth discharge, 11 the
// outflow of a stream-routing reach.
//
// Routines: SGWF2SWR7STRFLOW (one structure at a vector of group stages),
// SWR_CALC_STRVALS (the settings of operated structures before each
// sub-step's solution), the structure term of the group residual
// (SGWF2SWR7GRPQSTR, which also feeds stream segments) and the flow of a
// structure-controlled connection.
//
// Data owned: the structures' settings and operated values.  Read: the
// stream-routing reach outflow (SFRREACHVAL row 9); written: the specified
// inflow of fed segments (SFRSEGVAL row 2).
#include "swr/swr_strflow.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "streams/sfr.h"
#include "swr/swr_detail.h"
#include "swr/swr_flow.h"
#include "swr/swr_input.h"

namespace pel {

namespace {

using swrnum::kEps;

using swrnum::z;

double reach_stage(const SwrState& s, int r, std::span<const double> x) {
  const SwrReach& rc = s.reach(r);
  return x[z(rc.IRG)] + rc.RCHOFFSET;
}

double filtered(const SwrStructure& st, double q) {
  if (st.ISTRDIR < 0 && q > 0.0) return 0.0;
  if (st.ISTRDIR > 0 && q < 0.0) return 0.0;
  return q;
}

// Culvert of a rectangular (STRWID2 > 0) or circular section: inlet
// control, outlet control, or full flow with friction.
double culvert(const SwrState& s, const SwrStructure& st, double su, double sd, double g2) {
  const double hmax = std::max(su, sd), hmin = std::min(su, sd);
  double sign = 1.0, H1 = 0.0, H2 = 0.0;
  if (su > sd) {
    H1 = hmax - st.STRINV;
    H2 = hmin - st.STRINV2;
  } else {
    sign = -1.0;
    H1 = hmax - st.STRINV2;
    H2 = hmin - st.STRINV;
  }
  // No head across the culvert, no flow (the inlet-controlled form alone
  // would still pass water).
  if (H1 < kEps || hmax - hmin < kEps) return 0.0;
  double A = 0.0, R = 0.0, D = 0.0;
  if (st.STRWID2 > 0.0) {
    const double W = st.STRWID;
    D = st.STRWID2;
    const double y = std::min(H1, D);
    A = W * y;
    const double P = y == D ? 2.0 * W + 2.0 * y : W + 2.0 * y;
    R = P > 0.0 ? A / P : 0.0;
  } else {
    D = st.STRWID;
    const double r = 0.5 * D, y = std::min(H1, D);
    double theta = std::numbers::pi;
    if (y < r)
      theta = 2.0 * std::atan(std::sqrt(r * r - (r - y) * (r - y)) / (r - y));
    else if (y > r)
      theta = 2.0 * std::atan(std::sqrt(std::max(r * r - (r - y) * (r - y), 0.0)) / (r - y)) + 2.0 * std::numbers::pi;
    R = theta > 0.0 ? 0.25 * D * (1.0 - std::sin(theta) / theta) : 0.0;
    A = 0.125 * D * D * (theta - std::sin(theta));
  }
  // A culvert of no size passes nothing.
  if (!(D > 0.0) || !(A > 0.0)) return 0.0;
  double Q = 0.0;
  if (H1 / D < 1.2) {
    Q = A * st.STRCD * std::sqrt(g2 * H1);
  } else if (H2 < D) {
    // A discharge coefficient above the inlet's relative head gives no
    // outlet-controlled flow rather than the root of a negative head.
    Q = A * st.STRCD2 * std::sqrt(g2 * std::max(H1 - st.STRCD2 * D, 0.0));
  } else {
    const double k = std::cbrt(s.DLENCONV) * s.TIMECONV;
    const double loss = st.STRCD2 + 1.0 + g2 * st.STRLEN * st.STRMAN * st.STRMAN / (std::pow(R, 4.0 / 3.0) * k * k);
    Q = loss > 0.0 ? A * std::sqrt(g2 * (hmax - hmin)) / std::sqrt(loss) : 0.0;
  }
  return sign * Q;
}

// Weir or gate of crest z and opening a: orifice below 0.8 of the upstream
// head, a transition up to the full head, a weir above it; submergence by
// the downstream head.
double weir_or_gate(const SwrStructure& st, double hmax, double hmin, double sgn, double g2, double z, double a) {
  const double hu = hmax - z;
  if (hu < kEps) return 0.0;
  double f = 1.0;
  const double r = std::max(hmin - z, 0.0) / hu;
  if (r > 0.0) f = std::pow(1.0 - r, st.STRCD3);
  if (a < kEps) return 0.0;
  const double ratio = a / hu;
  double C = st.STRCD, L = hu;
  if (ratio < 0.8) {
    C = st.STRCD2;
    L = a;
  } else if (ratio < 1.0) {
    C = st.STRCD2 + (st.STRCD - st.STRCD2) / (0.2 * hu) * (a - 0.8 * hu);
    L = a;
  }
  return sgn * st.STRWID * std::sqrt(g2 * hu) * f * L * C;
}

// The discharges of reach b's structures toward reach c (0: out of the
// network), each kept for output when asked for.
double structures_toward(SwrState& s, int b, int c, std::span<const double> x) {
  SwrReach& rb = s.reach(b);
  const bool keep = s.ISWRPSTR != 0 || s.NOBSTYPE[5] > 0;
  double q = 0.0;
  for (SwrStructure& st : rb.STRUCT) {
    if (st.ISTRCONN != c) continue;
    const double d = SGWF2SWR7STRFLOW(s, st, b, x);
    st.STRQEVAL = d;
    if (keep) st.STRQLAST = d;
    q += d;
  }
  return q;
}

bool stream_fed(const SwrStructure& st) { return st.ISFRRCH > 0 && st.ISTRTYPE != 11; }

// The specified inflow of every segment fed by the reach's structures: one
// sum per segment of this evaluation's discharges.
void feed_streams(const SwrReach& rc) {
  if (!SFRDATA.active()) return;
  Sfr& f = sfr();
  const std::size_t n = rc.STRUCT.size();
  for (std::size_t a = 0; a < n; ++a) {
    const SwrStructure& sa = rc.STRUCT[a];
    if (!stream_fed(sa) || sa.ISTRCONN != 0) continue;
    bool first = true;
    for (std::size_t b = 0; b < a && first; ++b)
      if (stream_fed(rc.STRUCT[b]) && rc.STRUCT[b].ISTRCONN == 0 && rc.STRUCT[b].ISFRSEG == sa.ISFRSEG) first = false;
    if (!first || sa.ISFRSEG < 1 || sa.ISFRSEG > f.SFRSEGVAL.extent(1)) continue;
    double sum = 0.0;
    for (std::size_t b = a; b < n; ++b)
      if (stream_fed(rc.STRUCT[b]) && rc.STRUCT[b].ISTRCONN == 0 && rc.STRUCT[b].ISFRSEG == sa.ISFRSEG)
        sum += rc.STRUCT[b].STRQEVAL;
    f.SFRSEGVAL(2, sa.ISFRSEG) = static_cast<float>(sum);
  }
}

}  // namespace

double SGWF2SWR7STRFLOW(SwrState& s, const SwrStructure& st, int reach, std::span<const double> x) {
  const SwrReach& rc = s.reach(reach);
  const double su = reach_stage(s, reach, x);
  double sd = 0.0;
  if (st.ISTRCONN > 0)
    sd = reach_stage(s, st.ISTRCONN, x);
  else
    sd = st.ISTRTYPE == 5 ? st.STRINV2 : st.STRINV - 1.0e-6;
  const double g2 = 19.6133 * s.DLENCONV * s.TIMECONV * s.TIMECONV;
  const double g = 9.80665 * s.DLENCONV * s.TIMECONV * s.TIMECONV;
  const double hmax = std::max(su, sd), hmin = std::min(su, sd);
  const double sgn = sd > su ? -1.0 : 1.0;
  const double* set = &st.STROPSTATE[4];  // (top, bottom) now
  switch (st.ISTRTYPE) {
    case 1: {
      if (!(su > st.STRCRIT)) return 0.0;
      const SwrGroup& gr = s.group(rc.IRG);
      const double v1 = SGWF2SWR7GRPVOL(s, gr, x[z(rc.IRG)]), v2 = SGWF2SWR7GRPVOL(s, gr, st.STRCRIT);
      // In a sub-step of no length any volume above the stage is released
      // at once: the cap decides.
      if (!(s.SWRDTD > 0.0)) return st.STRMAX;
      return std::min(st.STRMAX, v1 / s.SWRDTD - v2 / s.SWRDTD);
    }
    case 2:
    case 12: {
      if (st.ISTRCONN <= 0 && rc.IGEOTYPE == 5) {
        // A whole-cell reach discharges across the face of its cell that
        // ISTRDIR names (1 west, 2 east, 3 south, 4 north), over half the
        // cell's width in that direction, to the stage just below the
        // invert.  The input refuses any other direction.
        int row = rc.IRCHROW, col = rc.JRCHCOL;
        switch (st.ISTRDIR) {
          case 1: --col; break;
          case 2: ++col; break;
          case 3: ++row; break;
          case 4: --row; break;
          default: return 0.0;
        }
        return -swr_flow_toward(s, reach, 0, row, col, -rc.IRG, 0, su, sd, st.STRLEN, st.STRLENC);
      }
      double sj = sd;
      const double B = rc.ELEV.empty() ? rc.GBELEV : rc.ELEV.front();
      if (st.ISTRCONN <= 0) {
        if (st.ISTRBND == 3)
          sj = -999.0;
        else if (st.ISTRBND == 6)
          sj = st.STRVAL;
        else
          sj = su + st.STRINV - B;
      }
      return -SGWF2SWR7RCHFLOW(s, reach, st.ISTRCONN, -rc.IRG, 0, su, sj, st.STRLEN, st.STRLENC);
    }
    case 3: return set[0];
    case 4: return SGWF2SWR7DINTERP(st.STRELEV, st.STRQ, su);
    case 5: return filtered(st, culvert(s, st, su, sd, g2));
    case 6: {
      const double zc = st.STRINV + st.STRVAL;
      return filtered(st, weir_or_gate(st, hmax, hmin, sgn, g2, zc, hmax + 100.0 - zc));
    }
    case 7: return filtered(st, weir_or_gate(st, hmax, hmin, sgn, g2, st.STRINV, st.STRVAL));
    case 8:
    case 9: return filtered(st, weir_or_gate(st, hmax, hmin, sgn, g2, set[1], set[0] - set[1]));
    case 10: {
      const double zc = set[1], hu = hmax - zc;
      const double h = std::min(std::max(set[0] - zc, 0.0), hu);
      if (h < kEps) return 0.0;
      // The downstream head is bounded below by the crest, as for weirs.
      const double sub = 1.0 - std::max(hmin - zc, 0.0) / hu;
      const double X = (st.STRCD + st.STRCD2 * h / hu) * std::pow(h, 2.0 / 3.0) * std::pow(sub, st.STRCD3) * std::cbrt(hu);
      return filtered(st, sgn * st.STRWID * std::sqrt(g * X * X * X));
    }
    case 11: {
      if (!SFRDATA.active() || st.ISFRSTRM < 1) return 0.0;
      const Sfr& f = sfr();
      if (st.ISFRSTRM > f.SFRREACHVAL.extent(1)) return 0.0;
      return -static_cast<double>(f.SFRREACHVAL(9, st.ISFRSTRM));
    }
    default: return 0.0;
  }
}

void SWR_CALC_STRVALS(SwrState& s, std::span<const double> x) {
  for (int gn = 1; gn <= s.NRCHGRP; ++gn) {
    const SwrGroup& gr = s.group(gn);
    if (gr.GRPINACT || gr.NGRPSTRUCT <= 0) continue;
    for (int r : gr.REACH) {
      SwrReach& rc = s.reach(r);
      if (rc.ISWRBND == 0 || rc.NSTROPR <= 0) continue;
      for (SwrStructure& st : rc.STRUCT) {
        const int type = st.ISTRTYPE;
        if (type != 3 && type != 8 && type != 9 && type != 10 && type != 12) continue;
        std::array<double, 6>& p = st.STROPSTATE;
        // The setting moves on from the one of the previous sub-step: a
        // repeated attempt or pass of a sub-step starts from the same base.
        if (s.KSWRCUR > 1 && st.STRSETK < s.KSWRCUR) {
          p[2] = p[4];
          p[3] = p[5];
        }
        const double t0 = s.KSWRCUR == 1 ? p[0] : p[2], b0 = s.KSWRCUR == 1 ? p[1] : p[3];
        const double sr = x[z(rc.IRG)] + rc.RCHOFFSET;
        const double dr = st.STRRT * s.SWRDTD;
        double t = t0, b = b0;
        if (st.ISTRTSTYPE == 2) {
          if (type == 3 || type == 12) {
            t = b = st.STRVAL;
          } else if (type == 8) {
            t = std::max(sr, b0) + 100.0;
            b = st.STRINV + st.STRVAL;
          } else if (type == 9 || type == 10) {
            t = st.STRINV + st.STRVAL;
            b = st.STRINV;
          } else {
            swr_stop("PROGRAM ERROR: UNKNOWN ISTRTYPE IN SWR_CALC_STRVALS");
          }
        } else if (type == 12) {
          t = t0;
          b = b0;
        } else {
          double V = 0.0;
          const bool lag = s.ILAGSTROPR != 0 && s.KSWRCUR > 1;
          if (st.CSTROTYP == 1) {
            V = lag ? swr_stgsub(s, st.ISTRORCH, s.KSWRCUR - 1) : x[z(s.reach(st.ISTRORCH).IRG)] + s.reach(st.ISTRORCH).RCHOFFSET;
          } else if (st.CSTROTYP == 2) {
            const int cg = s.reach(st.ISTRORCH).IRG;
            SwrGroup& g = s.group(cg);
            std::span<const double> at = x;
            if (lag) at = std::span<const double>(s.GSTGSUB).subspan(z(s.KSWRCUR) * static_cast<std::size_t>(s.NRCHGRP), static_cast<std::size_t>(s.NRCHGRP));
            // The control group's faces at those stages.
            SGWF2SWR7GRPQCONN(s, g, at);
            if (st.ISTRQCONN >= 1 && z(st.ISTRQCONN) < g.GFACE.size()) V = g.GFACE[z(st.ISTRQCONN)][0];
          }
          const double C0 = st.ISTRCRCH > 0 ? reach_stage(s, st.ISTRCRCH, x) : st.STRCRIT;
          const double C1 = C0 + st.STRCRITC;
          const bool T1 = st.LOPR == 1 ? C0 <= V : V <= C0;
          const bool T2 = st.LOPR == 1 ? C1 <= V : V <= C1;
          const int act = !T1 ? 1 : (T2 ? -1 : 0);  // open, close, hold
          if (type == 3) {
            t = act > 0 ? std::min(t0 + dr, st.STRMAX) : act < 0 ? std::max(t0 - dr, 0.0) : t0;
            b = t;
          } else if (type == 8) {
            t = std::max(sr, b0) + 100.0;
            b = act > 0 ? std::max(b0 - dr, st.STRINV) : act < 0 ? std::min(b0 + dr, st.STRINV + st.STRMAX) : b0;
          } else {
            b = st.STRINV;
            const double top = st.STRINV + st.STRMAX;
            if (act > 0)
              t = t0 < top ? std::min(t0 + dr, top) : t0;
            else if (act < 0)
              t = t0 > st.STRINV ? std::max(t0 - dr, st.STRINV) : t0;
            else
              t = t0;
          }
        }
        p[4] = t;
        p[5] = b;
        st.STRSETK = s.KSWRCUR;
        if (st.STRSTEPVAL.size() < static_cast<std::size_t>(s.KSWRCUR))
          st.STRSTEPVAL.resize(std::max(static_cast<std::size_t>(s.KSWRCUR), s.SWRSUBSTEP.size()), 0.0);
        double& hist = st.STRSTEPVAL[z(s.KSWRCUR)];
        hist = type == 8 ? b : t;
      }
    }
  }
}

double SGWF2SWR7GRPQSTR(SwrState& s, SwrGroup& g, std::span<const double> x) {
  if (g.GRPINACT || g.IGRPSTREXT <= 0) {
    for (int r : g.REACH) s.reach(r).QSTRFLOW = 0.0;
    return 0.0;
  }
  double t = 0.0;
  for (int r : g.REACH) {
    SwrReach& rc = s.reach(r);
    rc.QSTRFLOW = 0.0;
    if (rc.ISWRBND == 0 || rc.NSTRUCT <= 0) continue;
    rc.QSTRFLOW = -structures_toward(s, r, 0, x);
    feed_streams(rc);
    t += rc.QSTRFLOW;
  }
  if (t > 0.0)
    g.GQIN += t;
  else
    g.GQOUT -= t;
  return t;
}

double swr_structure_connection_flow(SwrState& s, int r, std::size_t f, std::span<const double> x) {
  const SwrReach& rc = s.reach(r);
  const int h = rc.ICONN[f];
  const int b = rc.ICONNSTR[f];
  if (b < 1) return 0.0;
  const int c = b == r ? h : r;
  const double q = structures_toward(s, b, c, x);
  return b == r ? -q : q;
}

void swr_structures_start_step(SwrState& s, int kper) {
  if (kper <= 1) return;
  for (SwrReach& rc : s.REACH)
    for (SwrStructure& st : rc.STRUCT) {
      st.STROPSTATE[0] = st.STROPSTATE[4];
      st.STROPSTATE[1] = st.STROPSTATE[5];
    }
}

}  // namespace pel
