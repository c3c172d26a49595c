// Well information: the input (units, observed wells matched to MNW2
// names, the checks of every unit) and the four kinds of text file written
// after each solved time step.
#include "wells/mnwi.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "basic/global.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "util/record.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"
#include "wells/mnw2.h"
#include "wells/mnw2_detail.h"
#include "wells/mnw2_flow.h"

namespace pel {
namespace {

namespace W = mnwrow;
namespace N = mnwnode;
namespace O = mnwiobs;
using mnwio::free_line;
using mnwio::put_free_line;

constexpr std::size_t kSiteIdLength = 20;  // the length of an MNW2 well name
constexpr char kSeepageNote[] = "Hwell < value shown because of seepage face calc. ";

// A real of the table taken as an integer by truncation; values beyond the
// integer range are held at its ends (and are refused at input where they
// name a unit).
int truncated(double v) {
  if (!(v == v)) return 0;
  constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  return v <= lo ? std::numeric_limits<int>::min() : v >= hi ? std::numeric_limits<int>::max() : static_cast<int>(v);
}

// The output kinds, each on a unit of its own.
struct OutputUnit {
  const char* what;
  int unit;
};

// A unit named in the input for one kind of file: an open, writable text
// DATA entry, on which no other kind of file is written.
void check_unit(int unit, std::string_view what, const InputPlace& where, const std::vector<OutputUnit>& others) {
  check_data_unit(unit, where, "MNWI: the unit of the " + std::string(what) + " must be a writable DATA file", false,
                  UnitUse::Output);
  for (const OutputUnit& o : others)
    if (o.unit == unit)
      stop_input(where,
                 "MNWI: the " + std::string(what) + " and the " + o.what +
                     " must be written to different units (give each its own DATA entry)",
                 std::to_string(unit));
}

// The head shown for well w: hwell, except for a single-node well whose
// node head differs from both hwell and the dry head (a seepage face), which
// shows the head its node flow implies, q / CWC + h, with the note.
struct ShownHead {
  double head;
  bool note;
};
ShownHead shown_head(const MNW2DATA& m, int w, const mnwflow::Nodes& nd) {
  const double hwell = m.MNW2WELLTAB(W::kHwell, w);
  const int nnodes = static_cast<int>(std::abs(m.MNW2WELLTAB(W::kNnodes, w)));
  const int n = nd.last;
  const double hs = m.MNW2NODETAB(N::kHnode, n);
  if (nnodes != 1 || hs == hwell || hs == static_cast<double>(bas().DRYHEAD)) return {hwell, false};
  const ModelGlobal& g = gbl();
  const double h = g.HNEW(truncated(m.MNW2NODETAB(N::kCol, n)), truncated(m.MNW2NODETAB(N::kRow, n)),
                          truncated(m.MNW2NODETAB(N::kLay, n)));
  const double cwc = m.MNW2NODETAB(N::kCwc, n);
  // A node without conductance takes no flow: its own head is the one the
  // flow implies (q = CWC (hs - h) wherever CWC is not 0).
  return {cwc != 0.0 ? m.MNW2NODETAB(N::kQ, n) / cwc + h : hs, true};
}

// Qin (flows from the aquifer into the well, <= 0), Qout (>= 0) and Qnet.
struct Rates {
  double qin = 0, qout = 0, qnet = 0;
};
Rates rates_of(const MNW2DATA& m, const mnwflow::Nodes& nd) {
  Rates r;
  for (int n = nd.first; n <= nd.last; ++n) {
    const double q = m.MNW2NODETAB(N::kQ, n);
    r.qnet += q;
    if (q < 0.0)
      r.qin += q;
    else
      r.qout += q;
  }
  return r;
}

bool active(const MNW2DATA& m, int w) { return m.MNW2WELLTAB(W::kActive, w) == 1.0; }

void write_well_list(const MNW2DATA& m, Unit& u, int NSTP, int KSTP, int KPER) {
  const int naux = m.MNWNAUX();
  if (KPER == 1 && KSTP == 1) {
    if (naux < 1) {
      fput(u, "2I10", m.MNWNODEMAX, 0);
    } else {
      // 2I10, 2X, then one " AUX " and the names back to back, 16
      // characters each
      std::string line = fstr("2I10", m.MNWNODEMAX, 0);
      line.pop_back();
      line += "   AUX ";
      for (int a = 0; a < naux; ++a) line += fixed_width(m.MNW2AUXNAME[static_cast<std::size_t>(a)], 16);
      u.write_line(line);
    }
  }
  if (KSTP != NSTP) return;
  fput(u, "I10", m.MNWNODECNT);
  std::vector<double> aux(static_cast<std::size_t>(std::max(naux, 0)));
  for (int w = 1; w <= m.MNWMAX; ++w) {
    const mnwflow::Nodes nd = mnwflow::nodes_of(m, w);
    for (int a = 0; a < naux; ++a) aux[static_cast<std::size_t>(a)] = m.MNW2WELLTAB(W::kFirstAux + a, w);
    const bool on = m.MNW2WELLTAB(W::kActive, w) != 0.0;
    for (int n = nd.first; n <= nd.last; ++n) {
      const int k = truncated(m.MNW2NODETAB(N::kLay, n)), i = truncated(m.MNW2NODETAB(N::kRow, n)),
                j = truncated(m.MNW2NODETAB(N::kCol, n));
      const double q = on ? m.MNW2NODETAB(N::kQ, n) : 0.0;
      if (naux < 1)
        fput(u, "I10,2I10,1X,G14.6", k, i, j, q);
      else
        fput(u, "I10,2I10,1X,G14.6,2X,5(:1(F4.0,4X))", k, i, j, q, aux);
    }
  }
}

void write_rate_summary(const MNW2DATA& m, Unit& u, int KSTP, int KPER) {
  if (KPER == 1 && KSTP == 1)
    u.write_line("WELLID                   Totim            Qin           Qout           Qnet          hwell");
  const double totim = bas().TOTIM;
  for (int w = 1; w <= m.MNWMAX; ++w) {
    if (!active(m, w)) continue;
    const mnwflow::Nodes nd = mnwflow::nodes_of(m, w);
    if (nd.last < nd.first) continue;
    const Rates r = rates_of(m, nd);
    const ShownHead sh = shown_head(m, w, nd);
    const std::string& name = m.WELLID[static_cast<std::size_t>(w)];
    if (sh.note)
      fput(u, "A20,5(1X,1P,G14.6),3X,A50", name, totim, r.qin, r.qout, r.qnet, sh.head, kSeepageNote);
    else
      fput(u, "A20,5(1X,1P,G14.6)", name, totim, r.qin, r.qout, r.qnet, sh.head);
  }
}

void write_node_file(const MNW2DATA& m, Unit& u, int KSTP, int KPER) {
  if (KPER == 1 && KSTP == 1)
    u.write_line("WELLID                NODE   Lay   Row   Col        Totim        Q-node         hwell         hcell"
                 "   Seepage_elev.");
  const ModelGlobal& g = gbl();
  const double totim = bas().TOTIM, dryhead = bas().DRYHEAD;
  for (int w = 1; w <= m.MNWMAX; ++w) {
    if (!active(m, w)) continue;
    const mnwflow::Nodes nd = mnwflow::nodes_of(m, w);
    const std::string& name = m.WELLID[static_cast<std::size_t>(w)];
    const double hwell = m.MNW2WELLTAB(W::kHwell, w);
    const bool single = std::abs(m.MNW2WELLTAB(W::kNnodes, w)) == 1.0;
    for (int n = nd.first; n <= nd.last; ++n) {
      const int k = truncated(m.MNW2NODETAB(N::kLay, n)), i = truncated(m.MNW2NODETAB(N::kRow, n)),
                j = truncated(m.MNW2NODETAB(N::kCol, n));
      const int kn = n - nd.first + 1;
      const double q = m.MNW2NODETAB(N::kQ, n), hs = m.MNW2NODETAB(N::kHnode, n), h = g.HNEW(j, i, k);
      if (hs == hwell || hs == dryhead) {
        fput(u, "A20,4I6,1X,1P,4E14.6", name, kn, k, i, j, totim, q, hwell, h);
      } else if (single) {
        const ShownHead sh = shown_head(m, w, nd);
        fput(u, "A20,4I6,1X,1P,5E14.6,3X,A50", name, kn, k, i, j, totim, q, sh.head, h, hs, kSeepageNote);
      } else {
        fput(u, "A20,4I6,1X,1P,5E14.6", name, kn, k, i, j, totim, q, hwell, h, hs);
      }
    }
  }
}

// The header of an observed-well file with node columns: the text, then
// the node numbers 2 .. N (once per kind of column).
void write_flagged_header(Unit& u, int nnodes, bool qnd, bool qbh) {
  static const std::string kHead =
      "WELLID                       TOTIM           Qin          Qout          Qnet         QCumu         hwell";
  std::vector<int> numbers;
  for (int k = 2; k <= nnodes; ++k) numbers.push_back(k);
  std::string line = kHead;
  const auto add = [&](std::string_view label) {
    line += label;
    for (const int k : numbers) line += fstr("I12", k).substr(0, 12);
  };
  if (qnd) add(" Flow@Nd-->1");
  if (qbh) add(" QBH_seg-->1");
  u.write_line(line);
}

void write_observed_wells(MNWIDATA& d, const MNW2DATA& m, int KSTP, int KPER, int GRIDNUM) {
  const BasicData& b = bas();
  for (int i = 1; i <= d.MNWOBS; ++i) {
    const int w = truncated(d.MNWIOBSTAB(O::kWell, i));
    const mnwflow::Nodes nd = mnwflow::nodes_of(m, w);
    const bool on = active(m, w);
    const Rates r = rates_of(m, nd);
    // The cumulative volume grows only while the well is active: an
    // inactive well's node table still holds the flows of its last step.
    if (on) d.MNWIOBSTAB(O::kQcumu, i) += static_cast<double>(b.DELT) * r.qnet;
    const double qcumu = d.MNWIOBSTAB(O::kQcumu, i);
    const bool qnd = truncated(d.MNWIOBSTAB(O::kQndFlag, i)) != 0, qbh = truncated(d.MNWIOBSTAB(O::kQbhFlag, i)) != 0;
    // Both flags count when not 0, so borehole flows are never printed
    // without being computed for the step.
    if (qbh) SGWF2MNW27PUMPQ(w, GRIDNUM);
    Unit& u = units().output(truncated(d.MNWIOBSTAB(O::kUnit, i)));
    const std::string& name = m.WELLID[static_cast<std::size_t>(w)];
    const int nnodes = nd.last - nd.first + 1;
    if (!qnd && !qbh) {
      if (KPER == 1 && KSTP == 1)
        u.write_line("WELLID                      TOTIM           Qin          Qout          Qnet      Cum.Vol.         "
                     "hwell   ");
      if (!on) {
        fput(u, "A20,1X,1P,E14.6,\"   (Well is inactive)\"", name, b.TOTIM);
        continue;
      }
      const ShownHead sh = shown_head(m, w, nd);
      if (sh.note)
        fput(u, "A20,1X,1P,6E14.6,3X,A50", name, b.TOTIM, r.qin, r.qout, r.qnet, qcumu, sh.head, kSeepageNote);
      else
        fput(u, "A20,1X,1P,6E14.6", name, b.TOTIM, r.qin, r.qout, r.qnet, qcumu, sh.head);
      continue;
    }
    if (KPER == 1 && KSTP == 1) write_flagged_header(u, nnodes, qnd, qbh);
    if (!on) continue;
    const ShownHead sh = shown_head(m, w, nd);
    std::vector<double> v{static_cast<double>(b.TOTIM), r.qin, r.qout, r.qnet, qcumu, sh.head};
    if (qnd)
      for (int n = nd.first; n <= nd.last; ++n) v.push_back(m.MNW2NODETAB(N::kQ, n));
    if (qbh)
      for (int n = nd.first; n <= nd.last; ++n) v.push_back(m.MNW2NODETAB(N::kQbh, n));
    const int columns = nnodes * ((qnd ? 1 : 0) + (qbh ? 1 : 0));
    fput(u, "A20,1P,6E14.6," + std::to_string(columns) + "(1P,E12.4)", name, v);
  }
}

}  // namespace

void SGWF2MNWI7SAVEPTR(int GRIDNUM) { MNWISAVE.save(GRIDNUM); }
void SGWF2MNWI7SETPTR(int GRIDNUM) { MNWISAVE.restore(GRIDNUM); }

void GWF2MNWI7AR(int INMNWI, int INMNW2, int GRIDNUM) {
  Unit& out = grid_listing();
  if (INMNWI > 0 && INMNW2 < 1)
    mnwio::stop(out, free_line({"***ERROR*** : MNWI PACKAGE CAN ONLY BE USED IF MNW2 PACKAGE IS ACTIVE"}), {},
                "MNWI ERROR");
  MNWIDATA& d = MNWISAVE.create();
  if (INMNWI != 0) {
    Unit& in = input_unit(INMNWI, {}, "MNWI input");
    std::int32_t wel1 = 0, qsum = 0, bynd = 0, nobs = 0;
    {
      RecordReader r(in, true, "");
      r.read(wel1);
      r.read(qsum);
      r.read(bynd);
      r.finish();
    }
    d.Wel1flag = wel1;
    d.QSUMflag = qsum;
    d.BYNDflag = bynd;
    put_free_line(out, {"MNWI Package input:"});
    put_free_line(out, {"Wel1flag = ", d.Wel1flag});
    put_free_line(out, {"QSUMflag = ", d.QSUMflag});
    put_free_line(out, {"BYNDflag = ", d.BYNDflag});
    out.write_line(" ");
    const InputPlace units_line = place_of(in);
    std::vector<OutputUnit> taken;
    for (const OutputUnit o : {OutputUnit{"well-list file (Wel1flag)", d.Wel1flag},
                               OutputUnit{"rate summary (QSUMflag)", d.QSUMflag},
                               OutputUnit{"node file (BYNDflag)", d.BYNDflag}}) {
      if (o.unit <= 0) continue;
      check_unit(o.unit, o.what, units_line, taken);
      taken.push_back(o);
    }
    {
      RecordReader r(in, true, "");
      r.read(nobs);
      r.finish();
    }
    d.MNWOBS = nobs;
    if (d.MNWOBS < 0) mnwio::stop(out, free_line({"MNWOBS MUST BE > 0"}), place_of(in), " ");
    // The table is sized once the count is known to fit the MNW2 wells (the
    // read-and-prepare routine stops on a larger one).
    SGWF2MNW27SETPTR(GRIDNUM);
    if (d.MNWOBS <= mnw2().MNWMAX) {
      d.MNWIOBSTAB = Array<double>::make(6, d.MNWOBS);
      d.MNWISITEID.assign(static_cast<std::size_t>(d.MNWOBS), std::string());
    }
  }
  SGWF2MNWI7SAVEPTR(GRIDNUM);
}

void GWF2MNWI7RP(int INMNWI, int, int GRIDNUM) {
  SGWF2MNWI7SETPTR(GRIDNUM);
  MNWIDATA& d = mnwi();
  if (d.MNWOBS == 0) return;
  SGWF2MNW27SETPTR(GRIDNUM);
  const MNW2DATA& m = mnw2();
  Unit& out = grid_listing();
  Unit& in = input_unit(INMNWI, {}, "MNWI input");
  if (d.MNWOBS == 1)
    fput(out, "///,\"SITE ID FOR\",I4,\" MNW2 WELL DESIGNATED FOR OBSERVATION:\"", d.MNWOBS);
  else
    fput(out, "///,\"SITE IDS FOR\",I4,\" MNW2 WELLS DESIGNATED FOR OBSERVATION:\"", d.MNWOBS);
  fput(out, "/,\"  WELL #   SITE ID         UNIT  QNDflag QBHflag\"");
  if (d.MNWOBS > m.MNWMAX) mnwio::stop(out, free_line({"***ERROR*** MNWOBS > MNWMAX"}), place_of(in), "MNWI ERROR");
  d.MNWIOBSTAB.fill(0.0);
  std::vector<OutputUnit> kinds;
  if (d.Wel1flag > 0) kinds.push_back({"well-list file (Wel1flag)", d.Wel1flag});
  if (d.QSUMflag > 0) kinds.push_back({"rate summary (QSUMflag)", d.QSUMflag});
  if (d.BYNDflag > 0) kinds.push_back({"node file (BYNDflag)", d.BYNDflag});
  for (int i = 1; i <= d.MNWOBS; ++i) {
    std::string site;
    double unit = 0, qnd = 0, qbh = 0;
    RecordReader r(in, true, "");
    r.read(site);
    r.read(unit);
    r.read(qnd);
    r.read(qbh);
    r.finish();
    const InputPlace where = r.place();
    // A longer ID cut to 20 characters could name another well.
    if (site.size() > kSiteIdLength)
      stop_input(where, "MNWI: a site ID must have at most 20 characters, the length of an MNW2 well name",
                 quoted_text(site));
    d.MNWISITEID[static_cast<std::size_t>(i - 1)] = site;
    d.MNWIOBSTAB(O::kUnit, i) = unit;
    d.MNWIOBSTAB(O::kQndFlag, i) = qnd;
    d.MNWIOBSTAB(O::kQbhFlag, i) = qbh;
    std::string upper = fixed_width(site, kSiteIdLength);
    USTRUPPER(upper);
    for (int w = 1; w <= m.MNWMAX; ++w) {
      std::string id = fixed_width(m.WELLID[static_cast<std::size_t>(w)], kSiteIdLength);
      USTRUPPER(id);
      if (id == upper) d.MNWIOBSTAB(O::kWell, i) = w;
    }
    fput(out, "I8,3X,A12,3I8", i, upper, truncated(unit), truncated(qnd), truncated(qbh));
    if (d.MNWIOBSTAB(O::kWell, i) == 0.0)
      mnwio::stop(out, free_line({"***ERROR***   SITE FOR MNWI ", "WELL DESIGNATED FOR OBSERVATION NOT FOUND"}), where,
                  "MNWI ERROR");
    // The unit is held as a real: it must be a whole number, not one that
    // truncation would turn into another unit.
    if (!(std::isfinite(unit) && unit == std::trunc(unit) && std::abs(unit) <= UnitTable::kMaxUnit))
      stop_input(where, "MNWI: the UNIT of observed well " + std::string(rtrim(site)) +
                            " must be a whole number, the unit of a DATA entry of the name file",
                 value_text(unit, 9));
    check_unit(static_cast<int>(unit), "observed-well file of " + std::string(rtrim(site)), where, kinds);
  }
  // Observed wells may share a file; the other kinds stay apart from them.
  out.write_line("DATA FOR MNW WELLS DESIGNATED FOR OBSERVATION WILL BE WRITTEN ON UNIT NUMBERS LISTED ABOVE");
  out.write_line("");
  out.write_line("");
}

void GWF2MNWI7OUT(int NSTP, int KSTP, int KPER, int GRIDNUM) {
  SGWF2MNWI7SETPTR(GRIDNUM);
  MNWIDATA& d = mnwi();
  SGWF2MNW27SETPTR(GRIDNUM);
  const MNW2DATA& m = mnw2();
  if (d.Wel1flag > 0) write_well_list(m, units().output(d.Wel1flag), NSTP, KSTP, KPER);
  if (d.QSUMflag > 0) write_rate_summary(m, units().output(d.QSUMflag), KSTP, KPER);
  if (d.BYNDflag > 0) write_node_file(m, units().output(d.BYNDflag), KSTP, KPER);
  write_observed_wells(d, m, KSTP, KPER, GRIDNUM);
}

void GWF2MNWI7DEALLOC(int GRIDNUM) {
  if (!MNWISAVE.saved(GRIDNUM)) return;
  SGWF2MNWI7SETPTR(GRIDNUM);
  MNWISAVE.release(GRIDNUM);
}

}  // namespace pel
