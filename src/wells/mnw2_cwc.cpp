// Multi-node wells: the advance routine of each time step and the
// cell-to-well conductance of every node (loss types NONE, THIEM, SKIN,
// GENERAL and SPECIFYCWC, corrected for partial penetration), with the
// conductance table of the listing file.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "basic/global.h"
#include "util/fformat.h"
#include "util/units.h"
#include "wells/mnw2.h"
#include "wells/mnw2_detail.h"
#include "wells/mnw2_flow.h"

namespace pel {

using mnwio::put_free_line;
namespace W = mnwrow;
namespace N = mnwnode;
namespace I = mnwivl;

namespace mnwflow {

// A well without a first node yields {1, 0}, so loops over its nodes do not run and callers can
// test last < first. Wells defined by open intervals store their node count negative, hence the
// absolute value: first node 5 with a count of -3 gives nodes 5 to 7.
Nodes nodes_of(const MNW2DATA& m, int w) {
  const int first = static_cast<int>(m.MNW2WELLTAB(W::kFirstNode, w));
  if (first < 1) return {1, 0};
  return {first, static_cast<int>(first - 1 + std::abs(m.MNW2WELLTAB(W::kNnodes, w)))};
}

// The head is read anew at each call, so top and b of a convertible cell can change between outer
// iterations. With top 100, bottom 80 and head 90, b is 10 in a convertible layer and 20 in one of
// fixed thickness. A head at or below the bottom of a convertible cell makes b zero or negative,
// so test b before dividing by it.
CellGeom geometry(const MNW2DATA& m, int n) {
  const ModelGlobal& g = gbl();
  CellGeom c;
  c.L = static_cast<int>(m.MNW2NODETAB(N::kLay, n));
  c.R = static_cast<int>(m.MNW2NODETAB(N::kRow, n));
  c.C = static_cast<int>(m.MNW2NODETAB(N::kCol, n));
  c.top = g.BOTELEV(c.C, c.R, g.LAYBOTIDX(c.L) - 1);
  c.h = g.HNEW(c.C, c.R, c.L);
  if (g.LAYTHKVAR(c.L) != 0) c.top = std::min(c.top, c.h);
  c.bot = g.BOTELEV(c.C, c.R, g.LAYBOTIDX(c.L));
  c.b = c.top - c.bot;
  return c;
}

void warn_negative_cwc(Unit& out, const MNW2DATA& m, int w, int n) {
  put_free_line(out, {"***WARNING*** CWC<0 reset to CWC=0"});
  put_free_line(out, {"In Well ", m.WELLID[static_cast<std::size_t>(w)], " Node ", n});
}

void table_header(Unit& out, bool repeat) {
  if (!repeat) {
    out.write_line("");
    fput(out, "A120", "MNW2 Well Conductance and Screen (Open Interval) Data");
  }
  fput(out, "A120",
       "                              M O D E L  L A Y E R     W E L L  S C R E E N   Penetration    SKIN       "
       "CALCULATED");
  fput(out, "A120",
       repeat ? "WELLID        Node    CWC*    top_elev    bott.elev    top_elev   bott.elev    fraction     COEFF.    "
                "      B"
              : "WELLID        Node    CWC*     top_elev    bott.elev    top_elev   bott.elev    fraction     COEFF.   "
                "       B");
}

}  // namespace mnwflow

using namespace mnwflow;

// With s = 1e-5 the ramp is the parabola 2(X/s) - (X/s)^2, which reaches 1 at X = s with slope 0
// and so joins the flat part without a kink; X = 5e-6 gives 0.75.
double SGWF2MNW27SMOOTH(double X, double& D) {
  constexpr double s = 1e-5;
  if (X - s > -1e-14) {
    D = 0.0;
    return 1.0;
  }
  if (X <= 0.0) {
    D = 0.0;
    return 0.0;
  }
  const double a = -1.0 / (s * s), b = 2.0 / s;
  D = 2.0 * a * X + b;
  return (a * X + b) * X;
}

// Resistances in series are added and inverted: A for flow converging from the cell's equivalent
// radius ro to the bore, B for skin or linear loss, nl for nonlinear loss. With TX = TY = 100, a
// square cell of side 100 and RW = 0.1, ro is 19.8, A is ln(198) / (200 pi) = 0.00842 and the
// conductance from A alone is about 119. A skin more permeable than the aquifer makes B negative
// and can turn the result negative, which node_cwc resets to 0.
double SGWF2MNW27THIEM(MnwLoss LOSS, double TX, double TY, double DX, double DY, double RW, double RSKIN,
                       double KSKIN, double& B, double C, double P, double THICK, double Q, const std::string& NAME,
                       double& SKINCOEF, int COL, int ROW, int LAY, int IUPW) {
  const ModelGlobal& g = gbl();
  const double d = std::max(0.0, g.HNEW(COL, ROW, LAY) - g.BOTELEV(COL, ROW, g.LAYBOTIDX(LAY)));
  double cond;
  // A zero radius or transmissivity would break the logarithm and the ratios TY/TX and TX/TY, so
  // such input bypasses the loss model.
  if (RW < 1e-25 || TX < 1e-25 || TY < 1e-25) {
    cond = std::sqrt(TX * TY);
  } else {
    const double a = std::pow(TY / TX, 0.25), c = std::pow(TX / TY, 0.25);
    const double ro = 0.28 * std::sqrt((DX * a) * (DX * a) + (DY * c) * (DY * c)) / (a + c);
    const double t = std::sqrt(TX * TY);
    // A bore wider than ro would give a negative logarithm, hence a negative resistance. This
    // return leaves B and SKINCOEF as the caller passed them.
    if (ro / RW < 1.0) {
      put_free_line(grid_listing(), {"     Ro/Rw =  ", ro / RW, "***WARNING*** Ro/Rw < 1, CWC set = 0.0 for well ", NAME});
      return 0.0;
    }
    const double twopit = 2.0 * std::numbers::pi * t;
    double A = std::log(ro / RW) / twopit;
    // The marker must be read before the switch, where the skin case overwrites SKINCOEF. Doubling
    // A halves the conductance of a single segment.
    const bool segment = SKINCOEF == -999.0;
    if (segment) {
      SKINCOEF = 0.0;
      A *= 2.0;
    }
    switch (LOSS) {
      case MnwLoss::Skin: {
        double ts = KSKIN * THICK;
        if (segment) ts /= 2.0;
        if (ts > 0.0 && RW > 0.0) {
          SKINCOEF = (t / ts - 1.0) * std::log(RSKIN / RW);
          B = SKINCOEF / twopit;
        } else {
          B = 0.0;
        }
        cond = 1.0 / (A + B);
        break;
      }
      case MnwLoss::General: {
        // The head loss AQ + BQ + C|Q|^P is divided by Q, which leaves the exponent P - 1. The
        // result therefore depends on the flow passed in and shifts as the rate does. Testing C
        // first avoids zero times infinity when Q is 0 and P is below 1.
        double nl = C == 0.0 ? 0.0 : C * std::pow(std::abs(Q), P - 1.0);
        if (segment) nl *= 2.0;
        cond = 1.0 / (A + B + nl);
        break;
      }
      default:
        B = 0.0;
        cond = 1.0 / A;
    }
  }
  // Under upstream weighting the conductance of a convertible cell fades to 0 over the last 1e-5
  // of saturated depth instead of dropping in one jump.
  if (g.LAYTHKVAR(LAY) > 0 && IUPW > 0) {
    double ds;
    cond *= SGWF2MNW27SMOOTH(d, ds);
  }
  return cond;
}

namespace {

// One node's line of the conductance table.
void table_line(Unit& out, const MNW2DATA& m, int w, int pos, MnwLoss loss, const double (&v)[6], double skincoef,
                double bcalc, bool composite) {
  const std::string id = m.WELLID[static_cast<std::size_t>(w)].substr(0, 15);
  const std::string label = composite ? " COMPOSITE" : std::string(10, ' ');
  if (loss == MnwLoss::Skin)
    fput(out, "A15,I3,1P,7G12.5,G12.4,A10", id, pos, v[0], v[1], v[2], v[3], v[4], v[5], skincoef, bcalc, label);
  else
    fput(out, "A15,I3,1P,6G12.5,2A12,A10", id, pos, v[0], v[1], v[2], v[3], v[4], v[5], "     N/A    ",
         "     N/A    ", label);
}

// Conductance of node n of well w (steps of one node); returns whether it
// was recomputed.
void node_cwc(MNW2DATA& m, int w, int n, int pos, int KPER, int KITER, int FMCALL, int IUPW, bool print) {
  const ModelGlobal& g = gbl();
  Unit& out = grid_listing();
  const MnwLoss loss = static_cast<MnwLoss>(static_cast<int>(m.MNW2WELLTAB(W::kLoss, w)));
  const int nnodes = static_cast<int>(m.MNW2WELLTAB(W::kNnodes, w));
  const double ppflag = m.MNW2WELLTAB(W::kPpFlag, w);
  const std::string& name = m.WELLID[static_cast<std::size_t>(w)];
  const CellGeom c = geometry(m, n);
  const bool composite = m.MNW2NODETAB(N::kFirstIvl, n) != m.MNW2NODETAB(N::kLastIvl, n);
  // A General node with a nonlinear term depends on its own flow, so it is recomputed at every
  // call. Other nodes need an IBOUND above 0, and in a layer of fixed thickness they are computed
  // only for KITER 0 and 1, because nothing they depend on follows the head.
  const bool recompute = (loss == MnwLoss::General && m.MNW2NODETAB(N::kC, n) > 0.0) ||
                         (g.IBOUND(c.C, c.R, c.L) > 0 && (g.LAYTHKVAR(c.L) != 0 || KITER <= 1));
  if (!recompute) {
    if (print) {
      const double v[6] = {m.MNW2NODETAB(N::kCwc, n), c.top, c.bot, c.top, c.bot, 1.0};
      table_line(out, m, w, pos, loss, v, 0.0, 0.0, composite);
    }
    return;
  }
  const double tx = m.MNW2NODETAB(N::kTx, n), ty = m.MNW2NODETAB(N::kTy, n);
  const double q = m.MNW2NODETAB(N::kQ, n);
  const double dx = g.DELR(c.C), dy = g.DELC(c.R);
  // In an interval well rw and bcalc keep the values of the last interval open in the cell; the
  // partial-penetration term and the table line then use them.
  double cwc = 0.0, pp = 1.0, skincoef = 0.0, bcalc = 0.0, rw = m.MNW2NODETAB(N::kRw, n);
  bool thin = false;  // a cell of no thickness: the open fractions are undefined
  if (loss == MnwLoss::SpecifyCwc && nnodes > 0) {
    cwc = m.MNW2NODETAB(N::kCwcSpec, n);
  } else if (nnodes > 0) {
    bcalc = m.MNW2NODETAB(N::kB, n);
    cwc = SGWF2MNW27THIEM(loss, tx, ty, dx, dy, rw, m.MNW2NODETAB(N::kRskin, n), m.MNW2NODETAB(N::kKskin, n), bcalc,
                          m.MNW2NODETAB(N::kC, n), m.MNW2NODETAB(N::kP, n), c.b, q, name, skincoef, c.C, c.R, c.L,
                          IUPW);
    if (cwc < 0.0) {
      warn_negative_cwc(out, m, w, n);
      cwc = 0.0;
    }
    pp = ppflag > 0 ? m.MNW2NODETAB(N::kPp, n) : 1.0;
  } else {
    const int i1 = static_cast<int>(m.MNW2NODETAB(N::kFirstIvl, n)), i2 = static_cast<int>(m.MNW2NODETAB(N::kLastIvl, n));
    double len = 0.0;
    thin = c.b <= 0.0 && loss != MnwLoss::SpecifyCwc;
    for (int i = i1; i <= i2 && !thin; ++i) {
      const double zt = std::min(m.MNW2IVLTAB(I::kZtop, i), c.top), zb = std::max(m.MNW2IVLTAB(I::kZbotm, i), c.bot);
      const double l = zt > zb ? zt - zb : 0.0;
      len += l;
      if (loss == MnwLoss::SpecifyCwc) {
        if (len > 0.0) cwc += (l / len) * m.MNW2IVLTAB(I::kCwc, i);
        continue;
      }
      // The loss model is evaluated for the whole cell, and the open share enters as this weight:
      // lengths 4 and 6 in a cell 20 thick weigh 0.2 and 0.3.
      const double f = std::min(1.0, l / c.b);
      if (f > 0.0) {
        rw = m.MNW2IVLTAB(I::kRw, i);
        bcalc = m.MNW2IVLTAB(I::kB, i);
        cwc += f * SGWF2MNW27THIEM(loss, tx, ty, dx, dy, rw, m.MNW2IVLTAB(I::kRskin, i), m.MNW2IVLTAB(I::kKskin, i),
                                   bcalc, m.MNW2IVLTAB(I::kC, i), m.MNW2IVLTAB(I::kP, i), c.b, q, name, skincoef, c.C,
                                   c.R, c.L, IUPW);
        if (cwc < 0.0) {
          warn_negative_cwc(out, m, w, n);
          cwc = 0.0;
        }
      }
    }
    if (ppflag > 0 && !thin && loss != MnwLoss::SpecifyCwc) {
      pp = len / c.b;
      if (pp > 0.99 && pp < 1.0) {
        pp = 1.0;
        if (m.MNWPRNT >= 2 && KITER == 1) {
          put_free_line(out, {"Penetration fraction > 0.99 for node ", pos, " of well ", name});
          put_free_line(out, {"Value reset to 1.0 for this well"});
        }
      }
    } else {
      pp = 1.0;
    }
  }
  const bool partial = ppflag > 0 && pp < 1.0 && loss != MnwLoss::SpecifyCwc;
  // A listed node's open part is a fraction of the cell thickness: with no
  // thickness it has no open part.
  if (partial && c.b <= 0.0) thin = true;
  double zts = c.top, zbs = c.bot;
  if (thin) {
    cwc = 0.0;
    if (KITER <= 1)
      put_free_line(out, {"***WARNING*** MNW2 well", name, "node", pos,
                          ": the cell has no saturated thickness; CWC set = 0.0"});
  } else if (partial) {
    double dpp;
    // In a steady-state period the loss is fixed after the first outer iteration and read back
    // from the node table; in a transient one it follows the current flow.
    if (g.SSFLAG(KPER) == 1 && KITER > 1) {
      dpp = m.MNW2NODETAB(N::kDpp, n);
    } else {
      // The value 1e30 marks a screen not yet placed. Once stored, its elevations are reused even
      // if the water table moves. A single interval hangs from its own top; in a layer of fixed
      // thickness the open length is centred, so top 100, bottom 80 and length 5 give 92.5 to
      // 87.5; in a convertible layer it sits at the lower end.
      if (m.MNW2NODETAB(N::kTop, n) == 1e30) {
        const double ls = c.b * pp;  // an interval node: its open length L
        const int i1 = static_cast<int>(m.MNW2NODETAB(N::kFirstIvl, n)), i2 = static_cast<int>(m.MNW2NODETAB(N::kLastIvl, n));
        double zt, zb;
        if (nnodes < 0 && i1 == i2) {
          zt = std::min(m.MNW2IVLTAB(I::kZtop, i1), c.top);
          zb = zt - ls;
        } else if (g.LAYTHKVAR(c.L) == 0) {
          zt = c.top - (c.b - ls) / 2.0;
          zb = zt - ls;
        } else {
          zb = nnodes > 0 ? c.bot : std::max(m.MNW2IVLTAB(I::kZbotm, i2), c.bot);
          zt = zb + ls;
        }
        m.MNW2NODETAB(N::kTop, n) = zt;
        m.MNW2NODETAB(N::kBot, n) = zb;
      }
      zts = m.MNW2NODETAB(N::kTop, n);
      zbs = m.MNW2NODETAB(N::kBot, n);
      int flag = 0;
      const double kh = std::sqrt(tx * ty) / c.b;
      // The flow is passed as a pumping rate, positive for withdrawal, and the screen as depths
      // below the cell top. A stored screen top may stand above a water table that has since
      // fallen, so its depth is held at 0 or more.
      SGWF2MNW27PPTERM(dpp, flag, c.b, kh, m.MNW2NODETAB(N::kKz, n), -q, rw, std::max(0.0, c.top - zts), c.top - zbs);
      if (flag == 0 && FMCALL > 0 && q != 0.0) {
        if (pp >= 0.2) {
          if (m.MNWPRNT >= 2)
            put_free_line(out, {"Partial penetration solution did not converge; penetration fraction > 0.2,      "
                                "assume full  penetration for node ",
                                pos, " of well ", name});
          dpp = 0.0;
        } else {
          if (m.MNWPRNT >= 2)
            put_free_line(out, {"Partial penetration solution did not converge; penetration fraction < 0.2,      "
                                "resetting CWC= 0.0 for node ",
                                pos, " of well ", name});
          cwc = 0.0;
        }
      }
      m.MNW2NODETAB(N::kDpp, n) = dpp;
    }
    zts = m.MNW2NODETAB(N::kTop, n);
    zbs = m.MNW2NODETAB(N::kBot, n);
    // Listed nodes were computed for the full thickness and are scaled to their open part here;
    // interval nodes already carry that share through f.
    if (nnodes > 0) cwc *= (zts - zbs) / c.b;
    if ((FMCALL == 1 && q < 0.0 && dpp >= 0.0) || (q > 0.0 && dpp <= 0.0)) {
      // Divided by the pumping rate, the extra head loss becomes a resistance in series.
      // Conductance 100, flow -50 and dpp 0.5 give 1 / (0.01 + 0.01) = 50. The sign tests above
      // keep that resistance from being negative.
      if (cwc > 0.0) cwc = 1.0 / (1.0 / cwc + dpp / (-q));
    } else if (FMCALL == 1 && q != 0.0 && dpp > 0.0) {
      put_free_line(out, {"***WARNING***  Partial penetration term (dpp) set to 0.0 due to misalignment of dhp= ", dpp,
                          " and Q=", q, " WELLNAME = ", name});
    }
  }
  m.MNW2NODETAB(N::kCwc, n) = cwc;
  if (print) {
    const double v[6] = {cwc, c.top, c.bot, partial ? zts : c.top, partial ? zbs : c.bot, pp};
    table_line(out, m, w, pos, loss, v, skincoef, bcalc, composite);
  }
}

}  // namespace

void SGWF2MNW27CWC(int GRIDNUM, int KSTP, int KPER, int KITER, int FMCALL, int IUPW) {
  SGWF2MNW27SETPTR(GRIDNUM);
  MNW2DATA& m = mnw2();
  if (m.MNWACTIVE <= 0) return;
  const ModelGlobal& g = gbl();
  Unit& out = grid_listing();
  const bool print = m.MNWPRNT != 0 && KITER == 1 && (g.SSFLAG(KPER) == 0 || KSTP == 1) &&
                     (KPER == 1 || m.MNWPRNT >= 2);
  if (print) table_header(out, false);
  for (int w = 1; w <= m.MNWMAX; ++w) {
    if (m.MNW2WELLTAB(W::kActive, w) != 1.0) continue;
    const MnwLoss loss = static_cast<MnwLoss>(static_cast<int>(m.MNW2WELLTAB(W::kLoss, w)));
    const Nodes nd = nodes_of(m, w);
    if (nd.last < nd.first) continue;
    // A specified conductance needs no segment geometry, so such a well takes the node path even
    // when it is not vertical.
    if (m.MNW2WELLTAB(W::kNonVertical, w) > 0 && loss != MnwLoss::SpecifyCwc) {
      SGWF2MNW27SLANT(GRIDNUM, loss, nd.first, nd.last, w, KSTP, KPER, print, IUPW);
      continue;
    }
    for (int n = nd.first; n <= nd.last; ++n) node_cwc(m, w, n, n - nd.first + 1, KPER, KITER, FMCALL, IUPW, print);
  }
  if (print) {
    fput(out, "A120", "* Cell-to-well conductance values (CWC) may change during the course of a stress period");
    out.write_line("");
  }
}

void GWF2MNW27AD(int KSTP, int KPER, int IUPW, int GRIDNUM) {
  SGWF2MNW27SETPTR(GRIDNUM);
  MNW2DATA& m = mnw2();
  if (m.MNWACTIVE <= 0) return;
  // The limit test below sums the conductances, so they must be brought up to date first.
  SGWF2MNW27CWC(GRIDNUM, KSTP, KPER, 0, 0, IUPW);
  const ModelGlobal& g = gbl();
  Unit& out = grid_listing();
  for (int w = 1; w <= m.MNWMAX; ++w) {
    if (m.MNW2WELLTAB(W::kActive, w) != 1.0) continue;
    auto row = [&](int r) -> double& { return m.MNW2WELLTAB(r, w); };
    // A well limited in the last step starts from the rate it reached, which the budget routine
    // left in row kQact; other wells start from the desired rate. Clearing the states lets the
    // limits be tested afresh.
    if (row(W::kQlimState) != 0.0 || row(W::kCapState) > 0.0) {
      row(W::kQlimState) = 0.0;
      row(W::kCapState) = 0.0;
    } else {
      row(W::kQact) = row(W::kQdes);
    }
    for (int f = 1; f <= 3; ++f) m.MNW2LIMFLAG(f, w) = 0;
    const Nodes nd = nodes_of(m, w);
    if (nd.last < nd.first) continue;  // no node to take a rate
    const double qdes = row(W::kQdes), qcut = row(W::kQcut);
    double fmin = 0.0, fmax = 0.0;
    if (row(W::kQlimit) != 0.0 && qcut != 0.0) {
      fmin = row(W::kQfrcmn);
      fmax = row(W::kQfrcmx);
      // A positive Qcut means the cutoffs are rates, turned here into fractions: -50 against a
      // Qdes of -500 gives 0.1. With a negative Qcut they are used as fractions directly.
      if (qcut > 0.0) {
        fmin = qdes != 0.0 ? std::abs(fmin / qdes) : 0.0;
        fmax = qdes != 0.0 ? std::abs(fmax / qdes) : 0.0;
      }
    }
    double sc = 0.0, sch = 0.0, sq = 0.0;
    for (int n = nd.first; n <= nd.last; ++n) {
      const CellGeom c = geometry(m, n);
      const int ib = g.IBOUND(c.C, c.R, c.L);
      if (ib == 0) {
        sq = 0.0;
        continue;
      }
      sc += m.MNW2NODETAB(N::kCwc, n);
      sch += m.MNW2NODETAB(N::kCwc, n) * c.h;
      sq += m.MNW2NODETAB(N::kQ, n);
      if (ib < 0) {
        put_free_line(out, {"***WARNING*** Specified-head condition should not exist in same cell as a multi-node well"});
        fput(out, "14X,\"Condition found for node \",I3,\" in well \",A20,\" at Lay-Row-Col Index = \",3I5",
             n - nd.first + 1, m.WELLID[static_cast<std::size_t>(w)], c.L, c.R, c.C);
        out.write_line("");
      }
    }
    if (sc < 0.0) put_free_line(out, {"***WARNING*** CWC<0 in Well ", m.WELLID[static_cast<std::size_t>(w)]});
    if (row(W::kQlimit) == 0.0) continue;
    // This is the flow the well would have at Hlim, the sum of CWC (Hlim - h). With sc = 100, Hlim
    // = 50 and heads of 60 it is -1000; against a Qdes of -500 the ratio 2 is capped to 1, so the
    // limit cannot raise the rate.
    double qpot = row(W::kHlim) * sc - sch;
    double ratio = std::abs(qdes) <= m.MNWHCLOSE ? 1.0 : qpot / qdes;
    if (ratio > 0.9999) {
      ratio = 1.0;
      qpot = qdes;
    }
    // Below the lower fraction the rate becomes 0. A restart needs the upper fraction and a well
    // that is practically not flowing, so a ratio between the two does not toggle the pump.
    if (ratio < fmin) {
      row(W::kLimQ) = 0.0;
      m.MNW2NODETAB(N::kQ, nd.first) = 0.0;
    } else if (ratio > fmax && std::abs(sq) < std::abs(qdes) * m.MNWHCLOSE) {
      row(W::kLimQ) = qpot;
      m.MNW2NODETAB(N::kQ, nd.first) = qpot;
    }
    if (qcut == 0.0 && ratio > 0.0) {
      row(W::kLimQ) = qpot;
      m.MNW2NODETAB(N::kQ, nd.first) = qpot;
    }
  }
}

}  // namespace pel
