// Multi-node wells: the formulate routine of each outer iteration (the
// rate under the pump-capacity table and the Qlimit constraint, the well
// head with seepage faces, deactivation, the node terms of the flow
// equation) and the budget routine of each solved step (the budget row
// "            MNW2", the cell-by-cell record, the node and well tables),
// and the flow inside the bore of one well, read by the well-information
// package.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "basic/budget.h"
#include "basic/global.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "wells/mnw2.h"
#include "wells/mnw2_detail.h"
#include "wells/mnw2_flow.h"

namespace pel {

using mnwio::put_free_line;
using namespace mnwflow;
namespace W = mnwrow;
namespace N = mnwnode;

namespace {

// The same label goes into the compact list, the full arrays and the budget row; the blanks pad it
// to 16 characters.
constexpr char kBudgetText[] = "            MNW2";

void capacity_message(Unit& out, const std::string& first, const std::string& name, const std::string& second,
                      double qc, int kiter, bool with_iter) {
  put_free_line(out, {first, name});
  if (with_iter)
    put_free_line(out, {second, qc, " iter.no. ", kiter});
  else
    put_free_line(out, {second, qc});
}

// Step 2: the capacity iteration of well w in iteration KITER > 1.
void capacity_step(MNW2DATA& m, int w, int KITER, int KSTP, double& qc) {
  // The lookup uses the well head of the previous iteration, because SGWF2MNW27HWELL runs after
  // this step. The resulting rate goes to row kCapQ and takes effect through a nonzero kCapState;
  // qc returns the raw lookup, which the formulate routine needs for its own closing test.
  Unit& out = grid_listing();
  auto row = [&](int r) -> double& { return m.MNW2WELLTAB(r, w); };
  const std::string& name = m.WELLID[static_cast<std::size_t>(w)];
  qc = SGWF2MNW27CAPQ(w);
  const double prev = row(W::kCapRate);
  row(W::kCapRate) = qc;
  // A capacity at or above the desired rate does not restrict the well, so the states stay as they
  // are. The lookup is already stored, which lets GWF2MNW27CNVG see that the table is not binding.
  if (!(std::abs(qc) < std::abs(row(W::kQdes)))) return;
  if (qc == 0.0 && KITER == 2) {
    if (KSTP > 1) {
      row(W::kCapState) = 1;
      row(W::kCapQ) = 0;
    }
    return;
  }
  // The second iteration otherwise only records a lookup, giving the third one a value to compare
  // with.
  if (KITER <= 2) return;
  if (prev == 0.0) {
    // Coming from zero there is no relative change to judge, so half the capacity is applied as a
    // cautious start: a lookup of -200 gives -100.
    if (qc < 0.0 && KITER == 3) {
      row(W::kCapQ) = 0.5 * qc;
      row(W::kCapState) = 1;
      if (m.MNWPRNT >= 2)
        capacity_message(out, "Capacity Q went from zero to nonzero, new Q   constrained to half of value looked up for well ",
                         name, "   with Pump-Capacity Q = ", qc, KITER, false);
    }
    return;
  }
  const double r = std::abs(qc - prev) / std::abs(prev);
  // A change of at most 1% ends the capacity iteration for this step: kCapIter returns to 0 while
  // kCapState keeps the rate in force.
  if (r <= 0.01) {
    row(W::kCapQ) = qc;
    row(W::kCapIter) = 0;
    row(W::kCapState) = 1;
    if (m.MNWPRNT >= 2)
      capacity_message(out, "Capacity Q was changing less than 1%; capacity calculations stopped this TS for well ",
                       name, " with Pump-Capacity Q = ", qc, KITER, true);
  } else if (r <= 0.25 || KSTP == 1) {
    row(W::kCapQ) = qc;
    row(W::kCapState) = 1;
  } else {
    // Rates are negative, so qc > prev means less pumping. From prev = -100 a lookup of -40 is
    // held to -75 and one of -200 to -125. The limited rate also replaces the stored lookup, so
    // the next change is measured from what was applied.
    row(W::kCapQ) = qc > prev ? prev * 0.75 : prev * 1.25;
    row(W::kCapState) = 1;
    row(W::kCapRate) = row(W::kCapQ);
    if (m.MNWPRNT >= 2)
      capacity_message(out, "Capacity Q was changing more than 25%, constrained to 25% increase/decrease for well ",
                       name, "   with Pump-Capacity Q = ", qc, KITER, true);
  }
}

// Steps 3 to 6 for well w: the Qlimit switch, the rate, the well head in
// two passes with seepage faces, the node flows and the deactivation.
void SGWF2MNW27HWELL(MNW2DATA& m, int w, int KITER, int IUPW) {
  // The conductances must be current on entry. The target rate is settled first, then the well
  // head that delivers it, then the flow of each node. The results stay in the node and well
  // tables, where the formulate loop picks them up.
  const ModelGlobal& g = gbl();
  Unit& out = grid_listing();
  auto row = [&](int r) -> double& { return m.MNW2WELLTAB(r, w); };
  const Nodes nd = nodes_of(m, w);
  const double qdes = row(W::kQdes), eps = m.MNWHCLOSE, hlim = row(W::kHlim);
  const std::string& name = m.WELLID[static_cast<std::size_t>(w)];
  auto cell_head = [&](int n) { return geometry(m, n).h; };

  if (KITER >= 3 && row(W::kQlimit) != 0.0) {
    const double qcut = row(W::kQcut);
    double fmin = 0.0, fmax = 0.0;
    if (qcut != 0.0) {
      fmin = row(W::kQfrcmn);
      fmax = row(W::kQfrcmx);
      if (qcut > 0.0 && qdes != 0.0) {
        fmin = std::abs(fmin / qdes);
        fmax = std::abs(fmax / qdes);
      }
    }
    double a = 0.0, b = 0.0, f = 0.0;
    for (int n = nd.first; n <= nd.last; ++n) {
      const CellGeom c = geometry(m, n);
      if (g.IBOUND(c.C, c.R, c.L) == 0) {
        f = 0.0;
        continue;
      }
      a += m.MNW2NODETAB(N::kCwc, n);
      b += m.MNW2NODETAB(N::kCwc, n) * c.h;
      f += m.MNW2NODETAB(N::kQ, n);
    }
    double qpot = a * hlim - b;
    if (qcut != 0.0) {
      double fr = std::abs(qdes) <= eps ? 1.0 : qpot / qdes;
      if (fr > 0.9999) {
        fr = 1.0;
        qpot = qdes;
      }
      // Take fractions 0.1 and 0.2 and a Qdes of -500. A potential of -40 (0.08) stops the well;
      // -150 (0.3) restarts it at -150, provided its nodes practically do not flow; -75 (0.15)
      // gives state 2 and leaves the limit rate as last set. The tests on the present state keep a
      // stop or a restart from being repeated.
      if (fr < fmin && row(W::kQlimState) >= 0) {
        row(W::kQlimState) = -1;
        row(W::kLimQ) = 0;
      } else if (fr > fmax && std::abs(f) < eps * std::abs(qdes) && row(W::kQlimState) <= 0) {
        row(W::kQlimState) = 1;
        row(W::kLimQ) = qpot;
      } else if (fmin < fr && fr < fmax) {
        row(W::kQlimState) = 2;
      }
    }
  }

  double q = std::abs(row(W::kQact) - qdes) <= eps * std::abs(qdes) ? qdes : row(W::kQact);
  if (row(W::kQlimState) != 0.0 || row(W::kCapState) != 0.0) {
    if (row(W::kCapState) != 0.0) {
      row(W::kQact) = row(W::kCapQ);
      m.MNW2LIMFLAG(1, w) = 1;
    } else {
      row(W::kQact) = row(W::kLimQ);
      m.MNW2LIMFLAG(2, w) = 1;
    }
    // When both limits act, the smaller rate in absolute value governs. State 2 records that the
    // pump capacity won over Qlimit, and the limit flags are switched to match for the budget
    // message.
    if (row(W::kCapState) != 0.0 && row(W::kQlimState) != 0.0) {
      if (std::abs(row(W::kLimQ)) <= std::abs(row(W::kCapQ))) {
        row(W::kQact) = row(W::kLimQ);
        m.MNW2LIMFLAG(1, w) = 0;
        m.MNW2LIMFLAG(2, w) = 1;
      } else {
        row(W::kQact) = row(W::kCapQ);
        row(W::kCapState) = 2;
        m.MNW2LIMFLAG(1, w) = 1;
        m.MNW2LIMFLAG(2, w) = 0;
      }
    }
    q = row(W::kQact);
  }

  const double dryhead = bas().DRYHEAD;
  double hw1 = 0.0, hw = 0.0, s = 0.0;
  // Pass 1 finds the head as if no node had a seepage face; pass 2 fixes the nodes whose cell
  // bottom lies above that head and solves for the rest. Two nodes with conductance 10, heads 100
  // and bottoms 85 and 50 at a rate of -400 give 80 first. The upper node then seeps (85 - 100) *
  // 10 = -150, and the head falls to (-400 + 1000 + 150) / 10 = 75, where the lower node supplies
  // the other -250.
  for (int pass = 1; pass <= 2; ++pass) {
    double a = 0.0, b = 0.0;
    s = 0.0;
    for (int n = nd.first; n <= nd.last; ++n) {
      const CellGeom c = geometry(m, n);
      // The value 1e31 marks a node with no head of its own; those still carrying it after both
      // passes receive the well head.
      if (pass == 1) m.MNW2NODETAB(N::kHnode, n) = 1e31;
      const double bot = c.bot, cwc = m.MNW2NODETAB(N::kCwc, n);
      if (g.IBOUND(c.C, c.R, c.L) == 0) {
        m.MNW2NODETAB(N::kQ, n) = 0;
        m.MNW2NODETAB(N::kHnode, n) = dryhead;
        if (pass == 2 && m.MNWPRNT >= 1) {
          fput(out, "\"MNW2: Node no. \",I3,\"  of Multi-Node Well \",A20", n - nd.first + 1, name);
          put_free_line(out, {"  deactivated this time step because IBOUND=0"});
        }
      } else if (c.h <= bot) {
        m.MNW2NODETAB(N::kQ, n) = 0;
        // Zero conductance keeps the dry node out of the matrix terms until SGWF2MNW27CWC computes
        // it again.
        m.MNW2NODETAB(N::kCwc, n) = 0;
        m.MNW2NODETAB(N::kHnode, n) = dryhead;
      } else if (pass == 2 && bot > hw1) {
        m.MNW2NODETAB(N::kQ, n) = (bot - c.h) * cwc;
        m.MNW2NODETAB(N::kHnode, n) = bot;
        s += m.MNW2NODETAB(N::kQ, n);
      } else {
        a += cwc;
        b += cwc * c.h;
      }
    }
    // With no conductance left to divide by, the head of the last node's cell stands in.
    hw = a > 1e-25 ? (q + b - s) / a : cell_head(nd.last);
    if (row(W::kQlimit) != 0.0) {
      const double sgn = std::abs(qdes) <= 1e-25 ? 0.0 : (qdes > 0.0 ? 1.0 : -1.0);
      // Multiplying by the sign of Qdes lets one test serve both directions: a withdrawing well
      // must not fall below Hlim, an injecting one must not rise above it. A zero Qdes gives sign
      // 0 and no limit. The reduced q carries over into pass 2.
      if (sgn * hw > sgn * hlim) {
        hw = hlim;
        q = s + hlim * a - b;
        m.MNW2LIMFLAG(2, w) = 1;
        if (KITER > 2) {
          const double f = std::abs(qdes) <= eps ? 1.0 : q / qdes;
          // At Hlim the well may run backwards: with Hlim 50, head 45 and conductance 20 the rate
          // is +100 against a withdrawal. From the third iteration it is then set to 0 and the
          // head to the level of no net flow, here 45.
          if (f < 1e-5) {
            q = 0.0;
            hw = a > 0.0 ? (b - s) / a : cell_head(nd.last);
          }
        }
      }
    }
    hw1 = hw;
  }

  double gsum = 0.0;
  float fs = 0.0f;
  for (int n = nd.first; n <= nd.last; ++n) {
    gsum += m.MNW2NODETAB(N::kCwc, n);
    if (m.MNW2NODETAB(N::kHnode, n) > static_cast<double>(1e30f)) {
      m.MNW2NODETAB(N::kQ, n) = m.MNW2NODETAB(N::kCwc, n) * (hw - cell_head(n));
      m.MNW2NODETAB(N::kHnode, n) = hw;
    }
    fs += static_cast<float>(m.MNW2NODETAB(N::kQ, n));
  }
  // Seepage is reported as a cause only when some node really seeps and the node flows fall short
  // of the rate.
  if (std::abs(fs) < std::abs(row(W::kQact)) && s != 0.0) m.MNW2LIMFLAG(3, w) = 1;
  // Later loops test for kActive equal to 1, so the well drops out from here on. Under upstream
  // weighting it stays active even when its conductances are 0.
  if (gsum == 0.0 && IUPW <= 0) {
    row(W::kActive) = 0;
    fput(out, "/,\"MNW2 Well \",A20,\"DEACTIVATED THIS STRESS PERIOD BECAUSE ALL NODES WERE DEACTIVATED\",/", name);
  }
  row(W::kHwell) = hw;
}

}  // namespace

// Entries run from the highest lift down to the lowest, and a lift outside them takes the
// discharge of the nearer end. Between lifts 100 and 50 with discharges 0 and 400, a lift of 75
// gives 200, returned as -200.
double SGWF2MNW27CAPQ(int w) {
  MNW2DATA& m = mnw2();
  const double lift = m.MNW2WELLTAB(W::kLiftRefHead, w) - m.MNW2WELLTAB(W::kHwell, w);
  const int n = static_cast<int>(m.MNW2WELLTAB(W::kPumpCap, w)) + 2;
  auto L = [&](int j) { return m.CapTable(w, j, 1); };
  auto Q = [&](int j) { return m.CapTable(w, j, 2); };
  double q = 0.0;
  if (lift > L(1)) {
    q = Q(1);
  } else if (lift < L(n)) {
    q = Q(n);
  } else {
    enum { kNone, kExact, kBracketed } state = kNone;
    int jb = 0;
    double qe = 0.0;
    for (int j = 1; j <= n; ++j) {
      if (lift == L(j)) {
        qe = Q(j);
        state = kExact;
      } else if (state == kNone) {
        // The lift is at most L(1) here, so the first entry it exceeds closes the bracket. Both
        // ends then differ from the lift, and the interpolation cannot divide by zero.
        if (j < n && lift > L(j + 1)) {
          jb = j;
          state = kBracketed;
        } else if (j == n) {
          mnwio::stop(grid_listing(), mnwio::free_line({"***ERROR*** MNW2 Capacity table read error"}), {},
                      "MNW2 ERROR - CapTable");
        }
      }
    }
    // an exact match anywhere wins
    q = state == kExact ? qe : Q(jb) + (lift - L(jb)) * (Q(jb + 1) - Q(jb)) / (L(jb + 1) - L(jb));
  }
  const double mult = m.MNW2WELLTAB(W::kPumpCapMult, w);
  // A multiplier outside the open range 0 to 1 leaves the table value unscaled.
  return mult > 0.0 && mult < 1.0 ? -q * mult : -q;
}

// Only wells whose kCapIter is still set can hold the step open. The test relies on kCapRate as
// capacity_step left it, so it belongs after the formulate call of the same iteration.
bool GWF2MNW27CNVG(int KITER, int GRIDNUM) {
  SGWF2MNW27SETPTR(GRIDNUM);
  const MNW2DATA& m = mnw2();
  if (m.MNWACTIVE < 1) return true;
  for (int w = 1; w <= m.MNWMAX; ++w) {
    if (m.MNW2WELLTAB(W::kActive, w) != 1.0 || !(m.MNW2WELLTAB(W::kCapIter, w) > 0.0)) continue;
    // no lookup yet, or the latest one below the desired rate and not settled
    if (KITER < 2) return false;
    if (std::abs(m.MNW2WELLTAB(W::kCapRate, w)) < std::abs(m.MNW2WELLTAB(W::kQdes, w))) return false;
  }
  return true;
}

void GWF2MNW27FORM(int KITER, int IUPW, int KSTP, int KPER, int GRIDNUM) {
  SGWF2MNW27SETPTR(GRIDNUM);
  MNW2DATA& m = mnw2();
  if (m.MNWACTIVE < 1) return;
  SGWF2MNW27CWC(GRIDNUM, KSTP, KPER, KITER, 1, IUPW);
  Unit& out = grid_listing();
  for (int w = 1; w <= m.MNWMAX; ++w) {
    if (m.MNW2WELLTAB(W::kActive, w) != 1.0) continue;
    auto row = [&](int r) -> double& { return m.MNW2WELLTAB(r, w); };
    // Only withdrawing wells with a capacity table open the iteration, once per time step;
    // settling on a rate closes it.
    if (KITER == 1 && row(W::kPumpCap) >= 1 && row(W::kPumpCapMult) != 0.0 && row(W::kQdes) < 0.0)
      row(W::kCapIter) = 1;
    // Saved before SGWF2MNW27HWELL overwrites it, for the tolerance test below.
    const double hprev = row(W::kHwell);
    double qc = 0.0;
    if (row(W::kCapIter) > 0 && KITER > 1) capacity_step(m, w, KITER, KSTP, qc);
    const Nodes nd = nodes_of(m, w);
    if (nd.last < nd.first) continue;
    SGWF2MNW27HWELL(m, w, KITER, IUPW);
    // A well head that has stopped moving also settles the lift, so the latest lookup becomes
    // final. The head of this iteration is already computed, so the rate applies from the next
    // one.
    if (row(W::kCapIter) > 0 && KITER > 2 && std::abs(hprev - row(W::kHwell)) <= row(W::kHwTol)) {
      row(W::kCapQ) = qc;
      row(W::kCapIter) = 0;
      row(W::kCapState) = 1;
      if (m.MNWPRNT >= 2) {
        fput(out, "2X,\"Capacity Q calculations stopped iter. no. \",I3,\" due to hwell change less than HWtol for well \",A",
             KITER, m.WELLID[static_cast<std::size_t>(w)]);
        put_free_line(out, {" with Pump-Capacity Q = ", qc});
      }
    }
  }

  ModelGlobal& g = gbl();
  const double eps = m.MNWHCLOSE;
  // A second loop is needed because SGWF2MNW27HWELL may have just deactivated a well, which must
  // then add nothing to the equations.
  for (int w = 1; w <= m.MNWMAX; ++w) {
    if (m.MNW2WELLTAB(W::kActive, w) != 1.0) continue;
    if (m.MNW2WELLTAB(W::kCapState, w) != 0.0) m.MNW2LIMFLAG(1, w) = 1;
    const Nodes nd = nodes_of(m, w);
    for (int n = nd.first; n <= nd.last; ++n) {
      const CellGeom c = geometry(m, n);
      if (g.IBOUND(c.C, c.R, c.L) == 0) continue;
      double& diag = g.DIAGCOEF(c.C, c.R, c.L);
      double& rhs = g.RHSTERM(c.C, c.R, c.L);
      const double cwc = m.MNW2NODETAB(N::kCwc, n);
      double q = m.MNW2NODETAB(N::kQ, n);
      double& qn = m.MNW2NODETAB(N::kQ, n);
      const double hnode = m.MNW2NODETAB(N::kHnode, n);
      if (IUPW <= 0) {
        // Even iterations enter the node as head-dependent: with conductance 10 and node head 80,
        // the diagonal loses 10 and the right side 800, so the solver can adjust the flow. Odd
        // ones, and nodes with hardly any flow or conductance, enter the known rate on the right
        // side alone.
        if (cwc >= 1e-20 && KITER % 2 == 0 && std::abs(q) > eps) {
          diag -= cwc;
          rhs -= cwc * hnode;
          qn = cwc * (hnode - c.h);
        } else {
          if (cwc < 1e-20) q = 0.0;
          rhs -= q;
          qn = q;
        }
      } else if (KITER == 1) {
        if (cwc < 1e-20) q = 0.0;
        rhs -= q;
        qn = 0.0;
      } else {
        double hn = static_cast<float>(hnode);
        double hu = m.MNW2WELLTAB(W::kQlimit, w) == 0.0 ? hn : m.MNW2WELLTAB(W::kHlim, w);
        if (g.LAYTHKVAR(c.L) > 0) {
          // In a convertible layer the driving head is not taken below the cell bottom: a bottom
          // of 50 with Hlim 40 gives 50.
          hu = std::max(c.bot, hu);
          if (hu > hn) hn = static_cast<float>(hu);
        }
        diag -= cwc;
        rhs -= cwc * hu;
        qn = cwc * (hn - c.h);
      }
    }
  }
}

// The node loop gathers rates and fills BUFF, the well loop stores net rates and explains
// shortfalls, and the cell-by-cell record comes last because it needs both results.
void GWF2MNW27BUD(int KSTP, int KPER, int IUPW, int GRIDNUM) {
  SGWF2MNW27SETPTR(GRIDNUM);
  MNW2DATA& m = mnw2();
  ModelGlobal& g = gbl();
  const BasicData& bd = bas();
  Unit& out = grid_listing();
  // A negative IWL2CB prints the tables, and writes the full-array record
  // to unit -IWL2CB when that unit can take it.
  const CbcStep cbc = cbc_save_step(m.IWL2CB, KSTP, KPER, g, bd);
  const int naux = m.MNWNAUX();
  if (m.MNWACTIVE > 0 && cbc.mode == CbcMode::Compact)
    cbc_begin_list(cbc, kBudgetText, naux, m.MNW2AUXNAME, m.MNWNODECNT);
  std::fill(g.BUFF.flat().begin(), g.BUFF.flat().end(), 0.0f);
  const bool printtab = m.IWL2CB < 0 && bd.ICBCFL != 0;
  if (printtab) {
    fput(out, "/,1X,A,\" PERIOD =\",I5,\"  STEP =\",I5", "Nodal information for all MNW2 wells,", KPER, KSTP);
    out.write_line("WELLID                NODE   Lay   Row   Col        Totim        Q-node         hwell         hcell"
                   "    Seepage elev.");
  }
  double ratin = 0.0, ratout = 0.0;
  if (m.MNWACTIVE > 0) {
    const double dryhead = bd.DRYHEAD;
    for (int w = 1; w <= m.MNWMAX; ++w) {
      if (m.MNW2WELLTAB(W::kActive, w) != 1.0) continue;
      const Nodes nd = nodes_of(m, w);
      const std::string& name = m.WELLID[static_cast<std::size_t>(w)];
      const int nnodes = static_cast<int>(std::abs(m.MNW2WELLTAB(W::kNnodes, w)));
      bool dry = false;
      for (int n = nd.first; n <= nd.last; ++n) {
        const int il = static_cast<int>(m.MNW2NODETAB(N::kLay, n)), ir = static_cast<int>(m.MNW2NODETAB(N::kRow, n)),
                  ic = static_cast<int>(m.MNW2NODETAB(N::kCol, n));
        const double h = g.HNEW(ic, ir, il);
        dry = std::abs(h - dryhead) < 1e-25;
        if (dry) {
          m.MNW2NODETAB(N::kQ, n) = 0;
          m.MNW2WELLTAB(W::kHwell, w) = dryhead;
          if (m.MNWPRNT > 1) {
            put_free_line(out, {"MNW2 node in dry cell, Q set to 0.0"});
            put_free_line(out, {"Well: ", name, " Node: ", n});
          }
        }
        double q = m.MNW2NODETAB(N::kQ, n);
        const double bot = g.BOTELEV(ic, ir, g.LAYBOTIDX(il));
        if (m.MNWPRNT > 1 && m.MNW2NODETAB(N::kCwc, n) == 0.0 && bot > h) {
          fput(out, "\"MNW2: Node no. \",I3,\"  of Multi-Node Well \",A20", n - nd.first + 1, name);
          put_free_line(out, {"  deactivated this time step because Hnew<bottom elev. of cell"});
        }
        if (g.IBOUND(ic, ir, il) == 0 && !dry) continue;
        const double hs = m.MNW2NODETAB(N::kHnode, n);
        double hn = m.MNW2WELLTAB(W::kHwell, w);
        if (IUPW >= 1) {
          const double hl = m.MNW2WELLTAB(W::kQlimit, w) != 0.0 ? m.MNW2WELLTAB(W::kHlim, w) : hs;
          hn = g.LAYTHKVAR(il) > 0 ? std::max({bot, hl, hs}) : hs;
          // The flow is evaluated again with the head just solved. It feeds the node table, the
          // rates and BUFF, while row kQ keeps its value.
          q = static_cast<double>(static_cast<float>(m.MNW2NODETAB(N::kCwc, n))) * (hn - h);
        }
        if (printtab) {
          // The seepage column appears only when the node's head differs from the well head, is
          // not the dry value and the well has several nodes.
          if (hs == hn || hs == dryhead || nnodes == 1)
            fput(out, "A20,4I6,1X,1P,4E14.6", name, n - nd.first + 1, il, ir, ic, bd.TOTIM, q, hn, h);
          else
            fput(out, "A20,4I6,1X,1P,5E14.6", name, n - nd.first + 1, il, ir, ic, bd.TOTIM, q, hn, h, hs);
        }
        if (q < 0.0)
          ratout -= q;
        else
          ratin += q;
        float& b = g.BUFF(ic, ir, il);
        // Adding rather than assigning keeps the total right when several nodes share a cell.
        b = static_cast<float>(static_cast<double>(b) + q);
      }
      if (m.MNWPRNT > 1 && dry) put_free_line(out, {"Note-- the following MNW2 well went dry:", name});
    }

    if (printtab) {
      fput(out, "/,5X,A", "Summary information for MNW2 wells");
      out.write_line("WELLID                    Totim            Qin           Qout           Qnet          hwell");
    }
    for (int w = 1; w <= m.MNWMAX; ++w) {
      if (!(m.MNW2WELLTAB(W::kActive, w) > 0)) continue;
      const Nodes nd = nodes_of(m, w);
      const std::string& name = m.WELLID[static_cast<std::size_t>(w)];
      double qin = 0.0, qout = 0.0, qnet = 0.0;
      for (int n = nd.first; n <= nd.last; ++n) {
        const int il = static_cast<int>(m.MNW2NODETAB(N::kLay, n)), ir = static_cast<int>(m.MNW2NODETAB(N::kRow, n)),
                  ic = static_cast<int>(m.MNW2NODETAB(N::kCol, n));
        if (g.IBOUND(ic, ir, il) == 0) m.MNW2NODETAB(N::kQ, n) = 0;
        const double q = m.MNW2NODETAB(N::kQ, n);
        qnet += q;
        if (q > 0.0)
          qout += q;
        else
          qin += q;
      }
      // The net rate replaces the target; the next advance routine starts from it if the well was
      // limited.
      m.MNW2WELLTAB(W::kQact, w) = qnet;
      const double qdes = m.MNW2WELLTAB(W::kQdes, w);
      if (m.MNWPRNT > 0 && std::abs(qdes) - std::abs(qnet) > m.MNWHCLOSE) {
        out.write_line(" ");
        put_free_line(out, {" MNW2 WELL: ", name, " Qnet = ", qnet, " < Qdes"});
        const int f1 = m.MNW2LIMFLAG(1, w), f2 = m.MNW2LIMFLAG(2, w), f3 = m.MNW2LIMFLAG(3, w);
        std::string why;
        if (f1 == 1 && (f2 == 0 || f2 == 1) && (f3 == 0 || f3 == 1)) {
          why = "Pump Capacity restraint";
          if (f2 == 1) why += " and/or Hlim constraint";
          if (f3 == 1) why += " and/or Seepage Face calculation";
        } else if (f1 == 0 && f2 == 1 && (f3 == 0 || f3 == 1)) {
          why = "Hlim constraint";
          if (f3 == 1) why += " and/or Seepage Face calculation";
        } else if (f1 == 0 && f2 == 0 && f3 == 1) {
          why = "Seepage Face calculation";
        } else if (f1 == 0 && f2 == 0 && f3 == 0) {
          why = "unidentified factors ***";
        }
        if (!why.empty()) out.write_line(" Qdes updated because of " + why);
      }
      if (printtab)
        fput(out, "A20,5(1X,1P,G14.6)", name, bd.TOTIM, qin, qout, qnet, m.MNW2WELLTAB(W::kHwell, w));
    }

    if (printtab) out.write_line(" ");
    if (cbc.mode == CbcMode::Full) {
      cbc_write_array(cbc, kBudgetText, g.BUFF.flat());
    } else if (m.IWL2CB < 0 && m.IWL2REC > 0 && bd.ICBCFL != 0) {
      CbcStep full = cbc_step(m.IWL2REC, KSTP, KPER, g, bd);
      full.mode = CbcMode::Full;
      cbc_write_array(full, kBudgetText, g.BUFF.flat());
    } else if (cbc.mode == CbcMode::Compact) {
      std::vector<float> aux(static_cast<std::size_t>(naux));
      for (int w = 1; w <= m.MNWMAX; ++w) {
        const Nodes nd = nodes_of(m, w);
        for (int a = 0; a < naux; ++a) aux[static_cast<std::size_t>(a)] = static_cast<float>(m.MNW2WELLTAB(W::kFirstAux + a, w));
        for (int n = nd.first; n <= nd.last; ++n) {
          // Inactive wells are listed too, with flow 0, because the count announced when the list
          // was begun covers the nodes of all wells.
          const float q = m.MNW2WELLTAB(W::kActive, w) != 0.0 ? static_cast<float>(m.MNW2NODETAB(N::kQ, n)) : 0.0f;
          cbc_list_entry(cbc, static_cast<int>(m.MNW2NODETAB(N::kCol, n)), static_cast<int>(m.MNW2NODETAB(N::kRow, n)),
                         static_cast<int>(m.MNW2NODETAB(N::kLay, n)), q, aux);
        }
      }
    }
  }
  // Outside the test for active wells, so a period without any still gets its row, with zero
  // rates.
  append_budget_row(kBudgetText, static_cast<float>(ratin), static_cast<float>(ratout));
}

void SGWF2MNW27PUMPQ(int IW, int GRIDNUM) {
  SGWF2MNW27SETPTR(GRIDNUM);
  MNW2DATA& m = mnw2();
  if (m.MNW2WELLTAB(W::kActive, IW) != 1.0) return;
  const Nodes nd = nodes_of(m, IW);
  if (nd.last < nd.first) return;
  // Without a given pump location the pump is taken to sit at the first node.
  int pump = nd.first;
  if (static_cast<int>(m.MNW2WELLTAB(W::kPumpLoc, IW)) != 0) {
    const int k = static_cast<int>(m.MNW2WELLTAB(W::kPumpLay, IW)), i = static_cast<int>(m.MNW2WELLTAB(W::kPumpRow, IW)),
              j = static_cast<int>(m.MNW2WELLTAB(W::kPumpCol, IW));
    pump = 0;
    for (int n = nd.first; n <= nd.last && pump == 0; ++n)
      if (static_cast<int>(m.MNW2NODETAB(N::kLay, n)) == k && static_cast<int>(m.MNW2NODETAB(N::kRow, n)) == i &&
          static_cast<int>(m.MNW2NODETAB(N::kCol, n)) == j)
        pump = n;
    // The definitions are checked when read; a table changed since then
    // still stops here rather than give flows relative to no pump.
    if (pump == 0)
      mnwio::stop(grid_listing(), mnwio::free_line({"***ERROR*** Pump location specified but  not found, MNW2"}), {},
                  "MNW2 ERROR - PUMPLOC2");
  }
  double total = 0.0;
  for (int n = nd.first; n <= nd.last; ++n) total += m.MNW2NODETAB(N::kQ, n);
  // Each node's bore flow is the sum of the flows of the nodes before it in
  // the node order, less the well's net flow once the pump is reached.
  m.MNW2NODETAB(N::kQbh, nd.first) = pump == nd.first ? -total : 0.0;
  // Ascending order is required, since each value builds on the one before. Node flows -10, -20
  // and -30 with the pump at the second node total -60 and give bore flows 0, 0 - 10 + 60 = 50,
  // and 50 - 20 = 30.
  for (int n = nd.first + 1; n <= nd.last; ++n) {
    m.MNW2NODETAB(N::kQbh, n) = m.MNW2NODETAB(N::kQbh, n - 1) + m.MNW2NODETAB(N::kQ, n - 1);
    if (n == pump) m.MNW2NODETAB(N::kQbh, n) -= total;
  }
}

}  // namespace pel
