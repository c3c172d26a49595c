// First multi-node well package in the time steps: the advance (conductance
// refresh, cut-off switching), the formulate (heads of wells of several
// nodes with their limits, explicit and implicit node terms), the budget
// (node flows, water-quality averages, the budget row and record, the node
// table, the WEL1, BYNODE and QSUM lines) and the end-of-run per-site files.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "basic/budget.h"
#include "basic/global.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"
#include "wells/mnw1.h"
#include "wells/mnw1_detail.h"
#include "wells/mnw2_detail.h"

namespace pel {

namespace T = mnw1row;
using namespace mnw1io;

namespace {

// Written in this file as the listing title, the budget record's text and the budget row's name;
// it is padded to 16 characters, which the A16 edit of the table title prints in full.
constexpr std::string_view kBudgetText = "             MNW";
constexpr double kBig = 1.0e31;

using mnw1cell::sign_of;

// The flat index of the cell of node n.
std::size_t cell_of(const MNW1DATA& m, int n) { return static_cast<std::size_t>(m.MNW1WELLTAB(T::kCell, n)) - 1; }

// Row 11 of every node in an active cell.
void refresh_conductances(MNW1DATA& m, double eps, int IUBCF, int IULPF, int IUHUF, int IUUPW) {
  const auto ibound = gbl().IBOUND.flat();
  for (int n = 1; n <= m.nwell2; ++n) {
    // A node in an inactive cell keeps whatever the row held before, so the loops that sum
    // conductances over a well test IBOUND themselves.
    if (ibound[cell_of(m, n)] == 0) continue;
    m.MNW1WELLTAB(T::kCond, n) = mnw1cell::node_conductance(m, n, eps, IUBCF, IULPF, IUHUF, IUUPW);
  }
}

}  // namespace

// Compares what each well could deliver at its limit head, given the present heads, with the rate
// read for it, and switches the well off or on before the iterations start. It leaves its result
// in kQdes and kQ, from which GWF2MNW17FORM works. The conductances must be refreshed first,
// because GWF2MNW17BUD uses the same row for water-quality averages.
void GWF2MNW17AD(int IUBCF, int IULPF, int IUHUF, int IUUPW, int GRIDNUM) {
  SGWF2MNW17SETPTR(GRIDNUM);
  MNW1DATA& m = mnw1();
  // the conductances come from the flow-property package's arrays
  if (IUBCF <= 0 && IULPF <= 0 && IUHUF <= 0 && IUUPW <= 0)
    stop_with_listing_message("MNW1: the first multi-node well package needs a flow-property package (BCF6, LPF, "
                              "HUF2 or UPW) for the conductances of its nodes");
  refresh_conductances(m, 1e-8, IUBCF, IULPF, IUHUF, IUUPW);
  Array<double>& t = m.MNW1WELLTAB;
  const ModelGlobal& g = gbl();
  const auto hnew = g.HNEW.flat();
  const auto ibound = g.IBOUND.flat();
  const double small = m.MNW1CLOSE;
  for (const auto& w : m.wells) {
    double avail, desired, current, tol;
    int u = w.first;
    if (w.first == w.last) {
      // Rates are negative for withdrawal. With a limit of 10, a cell head of 15 and a conductance
      // of 10, the node can deliver (10 - 15) * 10 = -50; against a desired -100 the ratio is 0.5.
      avail = (t(T::kLimit, u) - hnew[cell_of(m, u)]) * t(T::kCond, u);
      desired = t(T::kQread, u);
      current = t(T::kQ, u);
      tol = small;
    } else {
      // every active node counts in the well's current rate
      double sc = 0.0, sch = 0.0;
      current = 0.0;
      for (int n = w.first; n <= w.last; ++n) {
        const std::size_t c = cell_of(m, n);
        if (ibound[c] == 0) continue;
        // The sums give the rate of the whole well at one shared head: the sum of C * (limit - h)
        // equals sc * limit - sch, so no loop over the nodes is needed for the limit itself.
        sc += t(T::kCond, n);
        sch += t(T::kCond, n) * hnew[c];
        current += t(T::kQ, n);
      }
      // A well of several nodes is governed by its last node: limit, desired rate, cut-off and
      // restart fractions are all taken from that column, and the switch is written there.
      u = w.last;
      avail = sc * t(T::kLimit, u) - sch;
      desired = t(T::kQread, u);
      tol = small * std::abs(desired);
    }
    // A desired rate of practically zero counts as fully met, which also avoids dividing by it.
    double ratio = std::abs(desired) <= small ? 1.0 : avail / desired;
    // Capping avail as well keeps a restarted well from getting more than it asked for: avail -150
    // against a desired -100 gives 1.5, which becomes ratio 1 and avail -100.
    if (ratio > 0.9999) {
      ratio = 1.0;
      avail = desired;
    }
    // Between the two fractions nothing changes, so a running well keeps running and a stopped one
    // stays stopped. With cut-off 0.2 and restart 0.5, a well stops at ratio 0.1, is still off at
    // 0.3 and resumes at 0.6. The restart also demands a current rate near zero, so a running well
    // is not reset. The rate read stays in kQread, so a well that is off can get it back.
    if (ratio < t(T::kCut, u)) {
      t(T::kQdes, u) = 0.0;
      t(T::kQ, u) = 0.0;
    } else if (ratio > t(T::kRestart, u) && std::abs(current) < tol) {
      t(T::kQdes, u) = t(T::kQread, u);
      t(T::kQ, u) = avail;
    }
  }
}

// Works in two passes. The first finds one head for each well of several nodes and splits the
// well's rate over its nodes; the second turns node rates into matrix terms and settles single
// nodes, whose head follows from their own rate. kQ carries the rate from one iteration to the
// next, so the outcome depends on the previous call.
void GWF2MNW17FORM(int KITER, int IUBCF, int IULPF, int IUHUF, int IUUPW, int GRIDNUM) {
  SGWF2MNW17SETPTR(GRIDNUM);
  MNW1DATA& m = mnw1();
  refresh_conductances(m, 1e-20, IUBCF, IULPF, IUHUF, IUUPW);
  Array<double>& t = m.MNW1WELLTAB;
  ModelGlobal& g = gbl();
  const auto hnew = g.HNEW.flat();
  const auto ibound = g.IBOUND.flat();
  const auto diag = g.DIAGCOEF.flat();
  const auto rhs = g.RHSTERM.flat();
  const double small = m.MNW1CLOSE;
  const bool upw = IUUPW > 0;

  // heads of the wells of several nodes
  for (const auto& w : m.wells) {
    if (w.first == w.last) {
      // A placeholder: the second pass replaces it with the head implied by the rate once the node
      // has a usable conductance.
      t(T::kHwell, w.first) = kBig;
      continue;
    }
    const int ne = w.last;
    const double q = t(T::kQdes, ne);
    double sc = 0.0, sch = 0.0;
    for (int n = w.first; n <= ne; ++n) {
      const std::size_t c = cell_of(m, n);
      if (ibound[c] == 0) {
        // Clearing the rate keeps an inactive node from carrying an old flow into the well's
        // total.
        t(T::kQ, n) = 0.0;
        continue;
      }
      sc += t(T::kCond, n);
      sch += t(T::kCond, n) * hnew[c];
    }
    const double hlast = hnew[cell_of(m, ne)];
    // Solves sum of C * (hw - h) = q for hw. With conductances 2 and 3, cell heads 10 and 20 and q
    // = -10, sc is 5, sch is 80 and hw is 14; the nodes then carry 8 and -18, which add up to -10.
    // Without any conductance the last node's cell head stands in.
    double hw = sc > 1e-20 ? (q + sch) / sc : hlast;
    const double s = sign_of(q, 1e-20), hlim = t(T::kLimit, ne), href = t(T::kRef, ne);
    // The sign s turns both sides into drawdown for withdrawal and build-up for injection, so one
    // test serves both. With q = 0 both sides are 0 and no limit applies.
    if (s * (hlim - href) < s * (hw - href)) {
      hw = hlim;
      if (KITER >= 3) {
        // f is the share of the desired rate left at the limit head. In the example above a limit
        // of 15 gives (75 - 80) / -10 = 0.5, so the limit stands. When the share is practically
        // zero or negative, hw becomes sch / sc, here 16, where the node flows 12 and -12 cancel:
        // water still moves between the cells through the well, but the net rate is zero.
        const double f = std::abs(q) <= small ? 1.0 : (hlim * sc - sch) / q;
        // the well can deliver nothing at its limit: no net flow
        if (f < static_cast<double>(1e-5f)) hw = sc > 0.0 ? sch / sc : hlast;
      }
    }
    for (int n = w.first; n <= ne; ++n) {
      t(T::kHwell, n) = hw;
      const std::size_t c = cell_of(m, n);
      if (ibound[c] != 0) t(T::kQ, n) = (hw - hnew[c]) * t(T::kCond, n);
    }
  }

  // node terms
  for (const auto& w : m.wells) {
    for (int n = w.first; n <= w.last; ++n) {
      const std::size_t c = cell_of(m, n);
      // Unlike the pass above, this one also leaves out constant-head cells (negative IBOUND):
      // they get no matrix terms, and in a well of several nodes they keep the rate just computed.
      if (ibound[c] <= 0) continue;
      const double cond = t(T::kCond, n), r = t(T::kQ, n), q = t(T::kQdes, n);
      const double hlim = t(T::kLimit, n), href = t(T::kRef, n), h = hnew[c];
      double hw = t(T::kHwell, n);
      double rate = r;
      bool implicit = false;
      const bool single = w.first == w.last && cond > 1e-20;
      if (!single) {
        if (cond < 1e-20) {
          rate = 0.0;
          implicit = upw;
        } else {
          // Without UPW, wells of several nodes alternate: even iterations put the node on the
          // diagonal, odd ones use the fixed rate. Nodes with a negligible rate stay explicit.
          implicit = (KITER % 2 == 0 && std::abs(r) > small) || upw;
        }
      } else {
        const double s = sign_of(q, 1e-20);
        // The well head that last iteration's rate would need at the present cell head; d1 and d2
        // compare it with the limit, both measured from the reference head in the direction of
        // pumping.
        hw = r / cond + h;
        t(T::kHwell, n) = hw;
        const double d1 = s * (hw - href), d2 = s * (hlim - href) - small;
        const double rho = std::abs(q) <= 1e-20 ? 1.0 : r / q;
        // The rate may not exceed the desired one, and a rate of opposite sign or zero becomes 0.
        rate = std::abs(rho) > 1.0 ? q : r;
        if (rho < 1e-20) rate = 0.0;
        // A node counts as limited when its rate already falls short of the desired one, or when
        // its head passes the limit. Take q = -100, C = 10, limit 10, reference 20 and cell head
        // 15: the implied head is 5, d1 is 15 and d2 just under 10, so the node is limited and
        // gets (10 - 15) * 10 = -50 below.
        bool limit = (q - rate) * (q - rate) > small || (d1 > d2 && d2 > 1e-20);
        // At zero rate the implied head is the cell head, so this asks whether the cell stands on
        // the usable side of the limit. If it does, the node may start to flow again through the
        // limit head; if not, it stays at zero.
        if (std::abs(rate) < 1e-20) {
          if (d2 > d1)
            limit = true;
          else if (d2 < d1)
            limit = false;
        }
        // A stored rate above the desired one means the limit no longer binds. If the cell head in
        // the example rises to 22, the limit head yields -120, rho becomes 1.2 and the node
        // returns to its explicit -100.
        if (std::abs(q) < 1e-20 || rho > 1.0) {
          implicit = upw;
        } else if (upw) {
          implicit = true;
        } else {
          // Implicit flow towards the limit head lets the solver lower the rate as the cell head
          // nears the limit.
          hw = hlim;
          implicit = limit;
        }
      }
      // The first iteration is always explicit, and from MNW1ITERCUT on all nodes are explicit
      // again, whatever was chosen above.
      if (implicit && KITER >= 2 && KITER < m.MNW1ITERCUT) {
        rate = (hw - h) * cond;
        // The flow C * hw - C * h is split: the part that depends on the unknown head goes to the
        // diagonal, the known part to the right-hand side. An explicit rate goes wholly to the
        // right-hand side.
        diag[c] -= cond;
        rhs[c] -= cond * hw;
      } else {
        rhs[c] -= rate;
      }
      t(T::kQ, n) = rate;
      // a single node's well head is the one its rate implies now (the head
      // implied by the last iteration's rate would disagree with the rate)
      if (single) t(T::kHwell, n) = h + rate / cond;
    }
  }
}

// ---- budget -------------------------------------------------------------------------

namespace {

// Row 11 = the flow-weighted water quality of each node's group.
void quality_averages(MNW1DATA& m) {
  // Reuses the conductance row for concentrations, so conductances are gone after this call until
  // GWF2MNW17AD or GWF2MNW17FORM computes them again.
  Array<double>& t = m.MNW1WELLTAB;
  for (int n = 1; n <= m.nwell2; ++n) {
    t(T::kCond, n) = t(T::kQ, n) * t(T::kQw, n);
    t(T::kQwFlag, n) = 0.0;
    // Nodes that inject or have a negative quality take no part in the average. They start at -1
    // with the flag set; the flag otherwise means that the node's group has been summed.
    if (t(T::kQw, n) < 0.0 || t(T::kQ, n) > 0.0) {
      t(T::kCond, n) = -1.0;
      t(T::kQwFlag, n) = 1.0;
    }
  }
  for (int u = 1; u <= m.nwell2; ++u) {
    if (!(t(T::kQwFlag, u) < 0.5)) continue;
    const double grp = t(T::kQwGroup, u);
    double s1 = 0.0, s2 = 0.0;
    for (int v = u; v <= m.nwell2; ++v) {
      if (t(T::kQwGroup, v) != grp || !(t(T::kQwFlag, v) < 0.5)) continue;
      s1 += t(T::kCond, v);
      s2 += t(T::kQ, v);
      t(T::kQwFlag, v) = 1.0;
    }
    // Rates -30 and -10 with qualities 100 and 200 give -5000 / -40 = 125. When the group hardly
    // flows, the division is avoided and the sum itself is used.
    const double avg = s2 * s2 > 1e-25 ? s1 / s2 : s1;
    for (int v = u; v <= m.nwell2; ++v)
      if (t(T::kQwGroup, v) == grp && t(T::kQw, v) >= 0.0) t(T::kCond, v) = avg;
  }
}

}  // namespace

// Reports the rates left by the last GWF2MNW17FORM call. Order matters: qualities are averaged
// while kQ still holds node rates, the node loop copies these to kFlow, and only then does the
// second loop replace the rates of wells of several nodes with totals.
void GWF2MNW17BUD(int NSTP, int KSTP, int KPER, int GRIDNUM) {
  SGWF2MNW17SETPTR(GRIDNUM);
  MNW1DATA& m = mnw1();
  ModelGlobal& g = gbl();
  const BasicData& bd = bas();
  Unit& out = grid_listing();
  Array<double>& t = m.MNW1WELLTAB;
  const auto hnew = g.HNEW.flat();
  const auto ibound = g.IBOUND.flat();
  const auto buff = g.BUFF.flat();
  const double dryhead = bd.DRYHEAD;
  // a negative budget unit prints the node table and writes no record
  const CbcStep cbc = cbc_save_step(m.MNW1CBUNIT, KSTP, KPER, g, bd);
  // BUFF is shared work space, so it is cleared before node flows are added up by cell.
  std::fill(buff.begin(), buff.end(), 0.0f);
  const bool printtab = m.MNW1CBUNIT < 0 && bd.ICBCFL != 0;
  if (printtab) {
    fput(out, "/,1X,A16,\" PERIOD =\",I5,\"  STEP =\",I5", kBudgetText, KPER, KSTP);
    out.write_line(
        "  Entry LAY ROW COL         Q      H-Well       H-Cell       DD           QW-Avg      s-LINEAR   "
        "s-NonLINEAR");
  }
  const bool last_step = KSTP == NSTP;
  // WEL1 is written only at the last time step of a stress period. The other two files are written
  // whenever the node table is printed, or at each step when their unit is negative.
  Unit* wel1 = m.MNW1OUTUNIT[0] > 0 && last_step ? units().get(m.MNW1OUTUNIT[0]) : nullptr;
  Unit* bynode = nullptr;
  if (m.MNW1OUTUNIT[1] != 0 && (printtab || m.MNW1OUTUNIT[1] < 0)) bynode = units().get(std::abs(m.MNW1OUTUNIT[1]));
  Unit* qsum = nullptr;
  if (m.MNW1OUTUNIT[2] != 0 && (printtab || m.MNW1OUTUNIT[2] < 0)) qsum = units().get(std::abs(m.MNW1OUTUNIT[2]));
  if (wel1) fput(*wel1, "I10", m.nwell2);

  quality_averages(m);

  double ratin = 0.0, ratout = 0.0;
  for (const auto& w : m.wells) {
    const bool multi = w.first < w.last;
    for (int n = w.first; n <= w.last; ++n) {
      const std::size_t c = cell_of(m, n);
      const double h = hnew[c];
      const bool dry = std::abs(h - dryhead) < 1e-25;
      double q = t(T::kQ, n);
      // A cell at the dry head loses its flow but is still listed, while other inactive cells are
      // passed over.
      if (dry) {
        q = 0.0;
        t(T::kQ, n) = 0.0;
      }
      // Saved here because the compact budget record is written after kQ has been overwritten.
      t(T::kFlow, n) = q;
      if (ibound[c] == 0 && !dry) continue;
      const double ref = t(T::kRef, multi ? w.last : n);
      const double hw = t(T::kHwell, n);
      const double dd = hw - ref;
      const double qwavg = t(T::kCond, n);
      if (printtab) {
        const double dh = h - hw;
        const double sgn = std::abs(dh) <= 1e-25 ? 0.0 : (dh > 0 ? 1.0 : -1.0);
        // Splits the head difference between cell and well. With power 2, coefficient 0.01 and
        // rate -10 the non-linear part is 1; of a difference of 5, the remaining 4 is the linear
        // part.
        const double snl = std::pow(std::abs(q), m.MNW1LOSSPOW) * t(T::kCp, n) * sgn;
        const mnw1cell::Lrc l = mnw1cell::cell_lrc(static_cast<int>(t(T::kCell, n)));
        fput(out, "I7,3I4,9G13.6", n, l.k, l.i, l.j, q, hw, h, dd, qwavg, dh - snl, snl);
      }
      if (bynode)
        fput(*bynode, "A32,1X,2I8,6G15.8", m.MNW1SITE[static_cast<std::size_t>(n)], n, static_cast<int>(t(T::kCell, n)),
             bd.TOTIM, q, hw, h, qwavg);
      if (wel1) {
        const mnw1cell::Lrc l = mnw1cell::cell_lrc(static_cast<int>(t(T::kCell, n)));
        fput(*wel1, "I9,2I10,1X,G11.4,1X,I10,2X,6G11.4", l.k, l.i, l.j, q, 0, t(T::kQdes, n), hw, h, dd, ref, qwavg);
      }
      if (q > 0.0)
        ratin += q;
      else
        ratout -= q;
      // Adds rather than assigns, since several nodes may share a cell.
      buff[c] = static_cast<float>(static_cast<double>(buff[c]) + q);
    }
  }

  // the wells of several nodes: totals and their quality
  bool header = false;
  for (const auto& w : m.wells) {
    if (w.first == w.last) continue;
    double qin = 0.0, qout = 0.0, total = 0.0, s1 = 0.0, s2 = 0.0;
    for (int n = w.first; n <= w.last; ++n) {
      double q = t(T::kQ, n);
      if (ibound[cell_of(m, n)] == 0) {
        q = 0.0;
        t(T::kQ, n) = 0.0;
      }
      // Seen from the well: a negative node rate is water entering it from the aquifer, a positive
      // one water leaving it.
      if (q < 0.0) qin += q;
      if (q > 0.0) qout += q;
      total += q;
      // Only nodes that withdraw and have a known quality count; if they hardly flow, the last
      // node's own quality is reported.
      if (t(T::kQw, n) >= 0.0 && q <= 0.0) {
        s2 += q;
        s1 += t(T::kQw, n) * q;
      }
    }
    // The total moves to the last node and the others become zero, so a sum over the well's nodes
    // still gives the total, as the next GWF2MNW17AD call needs.
    for (int n = w.first; n <= w.last; ++n) t(T::kQ, n) = 0.0;
    const int ne = w.last;
    t(T::kQ, ne) = total;
    const double quality = s2 * s2 > 1e-25 ? s1 / s2 : t(T::kQw, ne);
    const std::string& site = m.MNW1SITE[static_cast<std::size_t>(ne)];
    if (printtab) {
      if (!header) {
        fput(out, "/,5X,\" Multi-Node Rates & Average QW\"");
        fput(out,
             "\" Site Identifier \",5X,\"ENTRY: Begin - End\",2X,\"Q-Total\",7X,\"H-Well\",7X,\"DD    \",7X,"
             "\"QW-Avg\"");
        header = true;
      }
      fput(out, "A26,1X,2I6,6G13.6", site, w.first, ne, total, t(T::kHwell, ne), t(T::kHwell, ne) - t(T::kRef, ne),
           quality);
    }
    if (qsum)
      fput(*qsum, "A32,I6.5,\"-\",I5.5,12G15.8", site, w.first, ne, bd.TOTIM, qin, qout, total, t(T::kHwell, ne),
           quality);
  }
  if (header) out.write_line("");

  if (cbc.mode == CbcMode::Full) {
    cbc_write_array(cbc, kBudgetText, buff);
  } else if (cbc.mode == CbcMode::Compact) {
    cbc_begin_list(cbc, kBudgetText, 0, {}, m.nwell2);
    for (int n = 1; n <= m.nwell2; ++n) {
      const mnw1cell::Lrc l = mnw1cell::cell_lrc(static_cast<int>(t(T::kCell, n)));
      cbc_list_entry(cbc, l.j, l.i, l.k, static_cast<float>(t(T::kFlow, n)), {});
    }
  }
  append_budget_row(kBudgetText, static_cast<float>(ratin), static_cast<float>(ratout));
}

// ---- end-of-run per-site files --------------------------------------------------------

namespace {

// Exactly 32 characters, so it fills the site column of a BYNODE line and is recognised when that
// column is read.
constexpr std::string_view kEndMark = "EndOfFile__EndOfFile__EndOfFile_";

bool is_no_print_site(const std::string& s) { return rtrim(s) == "NO-PRINT"; }

// A field that is missing, unreadable or not finite reads as 0, so a short line does not stop the
// final output.
double field_real(const std::string& line, std::size_t at, std::size_t width) {
  if (at >= line.size()) return 0.0;
  double v = 0.0;
  if (!parse_real_field(std::string_view(line).substr(at, width), v) || !std::isfinite(v)) return 0.0;
  return v;
}
int field_int(const std::string& line, std::size_t at, std::size_t width) {
  if (at >= line.size()) return 0;
  std::int32_t v = 0;
  if (!parse_int_field(std::string_view(line).substr(at, width), v)) return 0;
  return v;
}

// One output file per site name; the unit is only referred to here, and the header is delayed
// until the first block shows how many nodes there are.
struct SiteFile {
  std::string site;  // 32 characters
  Unit* unit;
  bool header = false;
};

// The nodes of one site at one time, collected before a line can be written. The site is kept as
// an index, which stays valid when the site list grows.
struct Block {
  struct Node {
    int cell;
    double q, hw, qw;
  };
  std::vector<Node> nodes;
  double time = 0;
  double qin = 0, qout = 0, total = 0, qw = 0;
  int site = -1;  // index in the site list
};

std::string join_tab(const std::vector<double>& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) s += '\t';
    s += fstr_field("G15.8", v[i]);
  }
  return s;
}

void write_block(std::vector<SiteFile>& sites, const Block& b) {
  // An empty block, such as the one left after a NO-PRINT site, writes nothing.
  if (b.nodes.empty() || b.site < 0) return;
  SiteFile& f = sites[static_cast<std::size_t>(b.site)];
  const std::size_t n = b.nodes.size();
  if (!f.header) {
    std::string h = "TIME\tDischarge\tH-Well\tConcentration";
    if (n > 1) {
      h += "\tNet-Inflow\tNet-Outflow";
      for (const auto& nd : b.nodes) {
        h += "\tNode" + fstr_field("I7.7", nd.cell);
      }
    }
    f.unit->write_line(h);
    f.header = true;
  }
  std::vector<double> v;
  if (n == 1) {
    v = {b.time, b.nodes[0].q, b.nodes[0].hw, b.nodes[0].qw};
  } else {
    // Head and concentration come from the last node, the totals from the QSUM line, and the node
    // rates follow in the order of the header's cell numbers.
    v = {b.time, b.total, b.nodes.back().hw, b.nodes.back().qw, b.qin, b.qout};
    for (const auto& nd : b.nodes) v.push_back(nd.q);
  }
  f.unit->write_line(join_tab(v));
}

}  // namespace

// Turns the BYNODE and QSUM files back into one table per site. It needs both files, and they must
// be readable from their start, so it runs after the last budget call.
void GWF2MNW17OUT(int GRIDNUM) {
  SGWF2MNW17SETPTR(GRIDNUM);
  MNW1DATA& m = mnw1();
  if (m.MNW1OUTUNIT[1] == 0 || m.MNW1OUTUNIT[2] == 0) return;
  Unit& bn = *units().get(std::abs(m.MNW1OUTUNIT[1]));
  Unit& qs = *units().get(std::abs(m.MNW1OUTUNIT[2]));
  for (Unit* u : {&bn, &qs}) {
    // The mark is written before rewinding, so it ends the data; the first line of each file is
    // then read and dropped as a header.
    u->write_line(kEndMark);
    u->rewind();
    std::string header;
    u->read_line(header);
  }
  std::string prefix = m.MNW1PREFIX;
  if (const std::size_t b = prefix.find(' '); b != std::string::npos) prefix.resize(b);

  std::vector<SiteFile> sites;
  const auto site_index = [&](const std::string& site) {
    for (std::size_t i = 0; i < sites.size(); ++i)
      if (sites[i].site == site) return static_cast<int>(i);
    const int index = static_cast<int>(sites.size()) + 1;
    std::string name(rtrim(site));
    // File names stop at the first blank, but sites are matched on the full 32 characters.
    if (const std::size_t b = name.find(' '); b != std::string::npos) name.resize(b);
    const std::string path = prefix + "." + name + ".txt";
    const int unit = kMnw1SiteUnitBase + index;
    const InputPlace where{bn.path(), bn.line_number()};
    if (unit > UnitTable::kMaxUnit)
      stop_input(
          where,
          "MNW1: more sites than the per-site units 1001 to " + std::to_string(UnitTable::kMaxUnit) + " can hold",
          quoted_text(rtrim(site)));
    sites.push_back({site, &open_output(m, unit, path, where, "per-site file"), false});
    return index - 1;
  };

  std::string prev_site = fixed_width("NO-PRINT", kMnw1SiteLength);
  double prev_time = -1.0;
  int prev_entry = -1;
  bool qsum_short = false;
  Block block;
  std::string line;
  while (bn.read_line(line)) {
    const std::string site = fixed_width(line.substr(0, std::min<std::size_t>(line.size(), 32)), kMnw1SiteLength);
    const bool end = rtrim(site) == kEndMark;
    // The columns repeat the BYNODE format A32,1X,2I8,6G15.8: entry at 33, cell at 41, time at 49,
    // then rate at 64, well head at 79 and quality at 109. A change to that format must be made
    // here too.
    const int entry = field_int(line, 33, 8);
    const int cell = field_int(line, 41, 8);
    const double time = field_real(line, 49, 15);
    // a block is the consecutive nodes of one site at one time
    const bool same = site == prev_site && time == prev_time && entry == prev_entry + 1;
    // The finished block is written before the end test, so the mark line also flushes the last
    // one.
    if (!is_no_print_site(prev_site) && !same) {
      write_block(sites, block);
      block = Block{};
    }
    if (end) break;
    if (is_no_print_site(site)) {
      block = Block{};
    } else {
      if (block.nodes.empty()) {
        block.site = site_index(site);
        block.time = time;
      }
      block.nodes.push_back({cell, field_real(line, 64, 15), field_real(line, 79, 15), field_real(line, 109, 15)});
      // A second node shows a well of several nodes, so one QSUM line is read for the block.
      // Single nodes read none, because the budget writes no QSUM line for them. The offsets
      // follow the QSUM format: 44 characters of site and range, the time, then inflow at 59.
      if (block.nodes.size() == 2) {
        std::string ql;
        if (qs.read_line(ql) && rtrim(ql) != kEndMark) {
          block.qin = field_real(ql, 59, 15);
          block.qout = field_real(ql, 74, 15);
          block.total = field_real(ql, 89, 15);
          block.qw = field_real(ql, 119, 15);
        } else {
          qsum_short = true;
        }
      }
    }
    prev_site = site;
    prev_time = time;
    prev_entry = entry;
  }
  if (qsum_short)
    grid_listing().write_line(
        " MNW1: the QSUM file holds fewer well lines than the BYNODE file (were both written "
        "with the same ALLTIME setting?); the per-site totals missing are 0");
}

}  // namespace pel
