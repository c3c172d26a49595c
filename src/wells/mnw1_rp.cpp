// First multi-node well package: the cell-to-well conductance of a node
// from the flow-property package's transmissivities, and the stress-period
// input (reference heads, node lines with their keywords, the grouping into
// wells, the well table and the site lists of the BYNODE and QSUM files).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "basic/global.h"
#include "flow/bcf.h"
#include "flow/huf.h"
#include "flow/lpf.h"
#include "flow/upw.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"
#include "wells/mnw1.h"
#include "wells/mnw1_detail.h"
#include "wells/mnw2_detail.h"
#include "wells/mnw_cell.h"

namespace pel {

namespace T = mnw1row;
using namespace mnw1io;

// ---- node conductance -------------------------------------------------------------

namespace {

// The conductance from the cell's transmissivities: 1 / (ln(Ro/Rw) / 2piT +
// skin term + non-linear term).
double conductance(const mnwcell::Trans& t, int J, int I, int K, double RW, double SKIN, double Q, double CP,
                   int node) {
  const double tx = t.tx, ty = t.ty;
  if (RW < 1e-25 || tx < 1e-25 || ty < 1e-25) return std::sqrt(tx * ty);
  const MNW1DATA& m = mnw1();
  const ModelGlobal& g = gbl();
  const double tt = std::sqrt(tx * ty);
  const double t2 = 6.283185307179586 * tt;
  const double a = std::pow(ty / tx, 0.25);  // (Ty/Tx)^1/4; (Tx/Ty)^1/4 is 1/a
  const double dx = g.DELR(J) * a, dy = g.DELC(I) / a;
  const double ro = 0.28 * std::sqrt(dx * dx + dy * dy) / (a + 1.0 / a);
  double skin = 0.0, nonlinear = 0.0;
  if (m.MNW1LOSSPOW <= 0.99) {
    skin = SKIN / t2;
  } else {
    skin = SKIN;
    if (CP != 0.0) nonlinear = std::pow(std::abs(Q), m.MNW1LOSSPOW - 1.0) * CP;
  }
  const double ratio = ro / RW;
  const double resistance = std::log(ratio) / t2 + skin + nonlinear;
  if (ratio >= 1.0 && resistance > 0.0) return 1.0 / resistance;
  // a well wider than its cell's effective radius, or a negative loss
  // larger than the aquifer's, defines no conductance: the node takes none
  MNW1DATA& mm = mnw1();
  if (node >= 1 && node < static_cast<int>(mm.cwc_warned.size()) && !mm.cwc_warned[static_cast<std::size_t>(node)]) {
    mm.cwc_warned[static_cast<std::size_t>(node)] = 1;
    mnwio::put_free_line(grid_listing(), {"***WARNING*** MNW1 node", node, "layer", K, "row", I, "column", J,
                                          ratio < 1.0 ? ": Ro/Rw =" : ": loss resistance =",
                                          ratio < 1.0 ? ratio : resistance,
                                          ratio < 1.0 ? "< 1, conductance set to 0" : "<= 0, conductance set to 0"});
  }
  return 0.0;
}

}  // namespace

double SGWF2MNW17BCF(int J, int I, int K, double RW, double SKIN, double Q, double CP, int node) {
  const mnwcell::Cell c = mnwcell::cell_at(J, I, K);
  return conductance(mnwcell::bcf_trans(c, mnw1().MNW1CLOSE), J, I, K, RW, SKIN, Q, CP, node);
}
double SGWF2MNW17LPF(int J, int I, int K, double RW, double SKIN, double Q, double CP, int node) {
  return conductance(mnwcell::lpf_trans(mnwcell::cell_at(J, I, K)), J, I, K, RW, SKIN, Q, CP, node);
}
double SGWF2MNW17HUF(int J, int I, int K, double RW, double SKIN, double Q, double CP, int node) {
  return conductance(mnwcell::huf_trans(mnwcell::cell_at(J, I, K)), J, I, K, RW, SKIN, Q, CP, node);
}
double SGWF2MNW17UPW(int J, int I, int K, double RW, double SKIN, double Q, double CP, int node) {
  return conductance(mnwcell::upw_trans(mnwcell::cell_at(J, I, K), 0.0), J, I, K, RW, SKIN, Q, CP, node);
}

namespace mnw1cell {

Lrc cell_lrc(int n) {
  const ModelGlobal& g = gbl();
  const int z = n - 1;
  return {z / (g.NCOL * g.NROW) + 1, (z / g.NCOL) % g.NROW + 1, z % g.NCOL + 1};
}

double node_conductance(const MNW1DATA& m, int n, double eps, int IUBCF, int IULPF, int IUHUF, int IUUPW) {
  const Array<double>& t = m.MNW1WELLTAB;
  const double rw = t(T::kRw, n);
  if (rw < -eps) return -rw;
  const Lrc c = cell_lrc(static_cast<int>(t(T::kCell, n)));
  const double skin = t(T::kSkin, n), q = t(T::kQ, n), cp = t(T::kCp, n);
  double C = 0.0;
  if (IUBCF > 0) C = SGWF2MNW17BCF(c.j, c.i, c.k, rw, skin, q, cp, n);
  if (IULPF > 0) C = SGWF2MNW17LPF(c.j, c.i, c.k, rw, skin, q, cp, n);
  if (IUHUF > 0) C = SGWF2MNW17HUF(c.j, c.i, c.k, rw, skin, q, cp, n);
  if (IUUPW > 0) C = SGWF2MNW17UPW(c.j, c.i, c.k, rw, skin, q, cp, n);
  if (rw < eps) C *= 1000.0;
  return C;
}

}  // namespace mnw1cell

// ---- stress-period input ---------------------------------------------------------------

namespace {

constexpr double kBig = 1.0e31;
const std::string kNoPrint = "NO-PRINT";

bool is_no_print(const std::string& s) { return rtrim(s) == kNoPrint; }

using mnw1cell::sign_of;

// One line under (3I10,F10.0), the form of a node line whose four numbers
// the splitter did not find.
struct FixedNode {
  int k, i, j;
  double q;
};
class OneLine : public LineSource {
 public:
  OneLine(const std::string& line, InputPlace where) : line_(line), where_(std::move(where)) {}
  bool next_line(std::string& line) override {
    if (done_) return false;
    done_ = true;
    line = line_;
    return true;
  }
  InputPlace place() const override { return where_; }

 private:
  std::string line_;
  InputPlace where_;
  bool done_ = false;
};
FixedNode read_fixed(const std::string& line, const InputPlace& where) {
  OneLine src(line, where);
  FormatReader r(Format::get("(3I10,F10.0)"), src);
  FixedNode f{};
  std::int32_t k = 0, i = 0, j = 0;
  r.read(k);
  r.read(i);
  r.read(j);
  r.read(f.q);
  r.finish();
  f.k = k;
  f.i = i;
  f.j = j;
  return f;
}

void set_reference_heads(MNW1DATA& m, int KPER) {
  const ModelGlobal& g = gbl();
  if (KPER == 1) {
    std::copy(g.HNEW.flat().begin(), g.HNEW.flat().end(), m.MNW1HREF.flat().begin());
  } else if (KPER <= m.MNW1REFPER) {
    std::transform(g.HEADSTEP.flat().begin(), g.HEADSTEP.flat().end(), m.MNW1HREF.flat().begin(),
                   [](float h) { return static_cast<double>(h); });
  } else {
    return;
  }
  double mx = 0.0;
  for (const double h : m.MNW1HREF.flat()) mx = std::max(mx, std::abs(h));
  m.MNW1HREFMAX = mx;
}

[[noreturn]] void stop_too_many(const MNW1DATA& m, int n, const InputPlace& where) {
  mnwio::stop(grid_listing(),
              "\n" + fstr("\"nwell2(\",I4,\") IS GREATER THAN mxwel2(\",I4,\")\"", n, m.mxwel2), where, " ");
}

// The state of one period's node lines: the counter of the nodes that
// continue a well, the default cut-off and restart fractions, and the
// rejected nodes.
struct PeriodState {
  int ordinal = 1;
  double cut = 1e-25, restart = 1e-25;
  int rejected = 0;
  double rejected_q = 0.0;
};

// MULTI: the line's node w ends one well with the node before it and the
// cells between them, stepping from the earlier cell toward the line's cell
// by a layer (cell numbers at least a layer apart), a row (at least a row
// apart) or a column.  The nodes between copy the water-quality value,
// radius, skin, quality group and loss coefficient of the node before them
// and carry no rate of their own; the line's node keeps its rate, which the
// grouping adds to the well's.
void add_chain(MNW1DATA& m, PeriodState& ps, int w, const InputPlace& where) {
  const ModelGlobal& g = gbl();
  Array<double>& t = m.MNW1WELLTAB;
  const int prev = w - 1;
  const long long from = static_cast<long long>(t(T::kCell, prev)), to = static_cast<long long>(t(T::kCell, w));
  const long long diff = to - from, layer = static_cast<long long>(g.NCOL) * g.NROW;
  const long long size = std::llabs(diff) >= layer ? layer : std::llabs(diff) >= g.NCOL ? g.NCOL : 1;
  const long long step = diff < 0 ? -size : size;
  const long long between = diff == 0 ? 0 : std::llabs(diff) / size - (std::llabs(diff) % size == 0 ? 1 : 0);
  if (m.nwell2 + between > m.mxwel2) stop_too_many(m, static_cast<int>(m.nwell2 + between), where);
  // the line's node moves behind the nodes between
  const int last = w + static_cast<int>(between);
  if (last != w) {
    for (int r = 1; r <= 18; ++r) t(r, last) = t(r, w);
    m.MNW1SITE[static_cast<std::size_t>(last)] = m.MNW1SITE[static_cast<std::size_t>(w)];
  }
  for (int n = w; n < last; ++n) {
    for (int r = 1; r <= 18; ++r) t(r, n) = 0.0;
    t(T::kCell, n) = static_cast<double>(from + step * (n - prev));
    for (const int r : {T::kQw, T::kRw, T::kSkin, T::kQwGroup, T::kCp}) t(r, n) = t(r, n - 1);
    t(T::kHwell, n) = kBig;
    m.MNW1SITE[static_cast<std::size_t>(n)] = fixed_width(kNoPrint, kMnw1SiteLength);
    m.cwc_warned[static_cast<std::size_t>(n)] = 0;
  }
  m.cwc_warned[static_cast<std::size_t>(last)] = 0;
  m.nwell2 = last;
  for (int n = w; n <= last; ++n) {
    ++ps.ordinal;
    t(T::kRef, n) = -kBig;
    t(T::kLimit, n) = ps.ordinal;
    m.first_of[static_cast<std::size_t>(n)] = m.first_of[static_cast<std::size_t>(prev)];
  }
}

// Reads one node line; an accepted node becomes node nwell2 + 1, a rejected
// one is counted and nothing of it is stored.
void read_node_line(MNW1DATA& m, PeriodState& ps, int KPER) {
  const ModelGlobal& g = gbl();
  Array<double>& t = m.MNW1WELLTAB;
  int icode = 0;
  const std::string what = "a node line of stress period " + std::to_string(KPER);
  const std::string line = SGWF2MNW17LINE(m, icode, what.c_str());
  const InputPlace where = m.last_place;
  std::string u = upper_case(line);

  const Mnw1Numbers four = SGWF2MNW17SPLITNUM(4, u, where);
  long long k, i, j;
  double q;
  std::size_t rest;  // 0-based column where the optional values start
  if (four.found == 4 && four.skipped == 0) {
    k = SGWF2MNW17ROUND(four.v[0]);
    i = SGWF2MNW17ROUND(four.v[1]);
    j = SGWF2MNW17ROUND(four.v[2]);
    q = four.v[3];
    rest = static_cast<std::size_t>(four.end - 1);
  } else {
    const FixedNode f = read_fixed(line, where);
    k = f.k;
    i = f.i;
    j = f.j;
    q = f.q;
    rest = 40;
  }
  if (!std::isfinite(q)) stop_input(where, "MNW1: the rate Q of a node must be a finite number", value_text(q));
  const long long n = ((k - 1) * g.NROW + i - 1) * g.NCOL + j;
  const bool in_grid = j >= 1 && j <= g.NCOL && i >= 1 && i <= g.NROW && k >= 1 && n <= g.NCELLS;
  bool accept = false;
  if (in_grid) {
    const int jj = static_cast<int>(j), ii = static_cast<int>(i), kk = static_cast<int>(k);
    const double h = g.HNEW(jj, ii, kk), dry = bas().DRYHEAD;
    accept = (h - dry) * (h - dry) < 1e-25 || g.IBOUND(jj, ii, kk) != 0;
  }
  if (!accept) {
    ++ps.rejected;
    ps.rejected_q += q;
    return;
  }
  const int w = m.nwell2 + 1;
  if (w > m.mxwel2) stop_too_many(m, w, where);
  if (g.IBOUND.flat()[static_cast<std::size_t>(n - 1)] < 0)
    mnwio::put_free_line(grid_listing(), {"***WARNING*** MNW1 node", w, "at " + place_text(where) +
                                                                             " lies in a specified-head cell: it adds "
                                                                             "no term to the flow equation"});
  m.nwell2 = w;
  t(T::kCell, w) = static_cast<double>(n);
  t(T::kQdes, w) = q;
  t(T::kQ, w) = q;
  t(T::kCut, w) = ps.cut;
  t(T::kRestart, w) = ps.restart;
  t(T::kCp, w) = 0.0;
  for (const int r : {T::kHwell, T::kCond, T::kQwFlag, T::kFlow, T::kWell}) t(r, w) = 0.0;
  t(T::kHwell, w) = kBig;
  m.cwc_warned[static_cast<std::size_t>(w)] = 0;
  const double sq = sign_of(q, 1e-25);

  // cut-off and restart fractions
  std::size_t at = u.find("QCUT");
  const bool qcut = at != std::string::npos;
  if (!qcut) at = u.find("%CUT");
  if (at != std::string::npos && std::abs(q) > 1e-25) {
    const std::string text = u.substr(at + 4);
    const Mnw1Numbers r = SGWF2MNW17SPLITNUM(2, text, where);
    if (r.found >= 1) {
      double a = r.v[0], b = r.found >= 2 ? r.v[1] : r.v[0];
      if (qcut) {
        a = a * 100.0 / q;
        b = b * 100.0 / q;
      }
      t(T::kCut, w) = a * 0.01;
      t(T::kRestart, w) = b * 0.01;
      if (has(text, "DEFAULT")) {
        ps.cut = a * 0.01;
        ps.restart = b * 0.01;
      }
    }
  }
  // non-linear loss coefficient
  at = u.find("CP:");
  if (at != std::string::npos && m.MNW1LOSSPOW > 1.001) {
    const Mnw1Numbers r = SGWF2MNW17SPLITNUM(1, u.substr(at + 3), where);
    if (r.found == 1) t(T::kCp, w) = r.v[0];
  }
  // site name: after the keyword and one separator, as read
  std::string site = kNoPrint;
  at = u.find("SITE");
  if (at != std::string::npos) {
    const std::size_t b = std::min(at + 5, line.size());
    std::size_t e = b;
    while (e < line.size() && line[e] != ' ' && line[e] != '\t') ++e;
    site = line.substr(b, std::min(e - b, kMnw1SiteLength));
    check_name_part(site, where, "a site name (SITE)");
    std::fill(u.begin() + static_cast<std::ptrdiff_t>(at), u.begin() + static_cast<std::ptrdiff_t>(e), ' ');
  }
  m.MNW1SITE[static_cast<std::size_t>(w)] = fixed_width(site, kMnw1SiteLength);

  // optional values: QW, Rw, skin, limit, reference head, QW group
  std::string opt = rest < u.size() ? u.substr(rest) : std::string();
  const std::size_t zone = opt.find("ZONE");
  if (zone != std::string::npos) std::fill(opt.begin() + static_cast<std::ptrdiff_t>(zone), opt.end(), ' ');
  const Mnw1Numbers r = SGWF2MNW17SPLITNUM(6, opt, where);
  for (int v = 0; v < r.found; ++v) t(T::kQw + v, w) = r.v[static_cast<std::size_t>(v)];
  const int kfound = r.found;
  const double href = m.MNW1HREF.flat()[static_cast<std::size_t>(n - 1)];
  if (kfound < 6) t(T::kQwGroup, w) = w;
  if (kfound < 5) t(T::kRef, w) = href;
  if (kfound >= 5 && std::abs(t(T::kRef, w)) > m.MNW1HREFMAX) t(T::kRef, w) = href;
  if (kfound >= 4 && has(u, "DD")) t(T::kLimit, w) = sq * t(T::kLimit, w) + t(T::kRef, w);
  if (kfound < 4) t(T::kLimit, w) = sq * 1.0e26;
  if (kfound < 3) t(T::kSkin, w) = 0.0;
  if (kfound < 2) t(T::kRw, w) = 0.0;
  if (kfound < 1) t(T::kQw, w) = -1.0;

  // continuation of the well of the line before
  const bool has_rw = std::abs(t(T::kRw, w)) > 1e-25;
  const bool multi = has_rw && has(opt, "MULTI");
  if ((multi || (has_rw && has(opt, "MN"))) && w == 1)
    stop_input(where, std::string("MNW1: a node line with ") + (multi ? "MULTI" : "MN") +
                          " continues the well of the node before it, but no node stands before it",
               quoted_text(rtrim(line)));
  if (multi) {
    add_chain(m, ps, w, where);
  } else if (has_rw && has(opt, "MN")) {
    ++ps.ordinal;
    t(T::kRef, w) = -kBig;
    t(T::kLimit, w) = ps.ordinal;
    m.first_of[static_cast<std::size_t>(w)] = m.first_of[static_cast<std::size_t>(w) - 1];
  } else {
    ps.ordinal = 1;
    m.first_of[static_cast<std::size_t>(w)] = w;
  }
}

// Groups the nodes after node `before` (the last node of the earlier list)
// into wells: the last node of a well carries the summed rate and the
// limit and reference head of its first node (or of the earlier well's
// last node, when new nodes continue an earlier well of several nodes); the
// first node points to the last, the nodes between carry 1e31.
void group(MNW1DATA& m, int before) {
  Array<double>& t = m.MNW1WELLTAB;
  t(T::kRef, m.nwell2 + 1) = 0.0;
  const auto first = [&](int n) { return m.first_of[static_cast<std::size_t>(n)]; };
  for (int u = before + 1; u <= m.nwell2; ++u) {
    const int nb = first(u), ne = u;
    if (nb == u || (u < m.nwell2 && first(u + 1) == nb)) continue;  // a single node, or not yet the well's end
    const int lim_src = nb <= before ? before : nb;
    std::string site = kNoPrint;
    for (int v = nb; v <= ne; ++v)
      if (!is_no_print(m.MNW1SITE[static_cast<std::size_t>(v)])) site = m.MNW1SITE[static_cast<std::size_t>(v)];
    const double lim = t(T::kLimit, lim_src), ref = t(T::kRef, lim_src);
    double sum = 0.0;
    for (int v = nb; v <= ne; ++v) {
      m.MNW1SITE[static_cast<std::size_t>(v)] = fixed_width(site, kMnw1SiteLength);
      sum += t(T::kQdes, v);
      t(T::kQdes, v) = 0.0;
      t(T::kLimit, v) = kBig;
      t(T::kRef, v) = kBig;
    }
    t(T::kLimit, nb) = ne;
    t(T::kQdes, ne) = sum;
    t(T::kLimit, ne) = lim;
    t(T::kRef, ne) = ref;
  }
}

// Well numbers in row 18, and the module's list of wells.
void number_wells(MNW1DATA& m) {
  Array<double>& t = m.MNW1WELLTAB;
  m.wells.clear();
  int count = 1;
  for (int u = 1; u <= m.nwell2;) {
    int ne = u;
    while (ne < m.nwell2 && m.first_of[static_cast<std::size_t>(ne + 1)] == u) ++ne;
    for (int v = u; v <= ne; ++v) t(T::kWell, v) = count;
    m.wells.push_back({u, ne});
    ++count;
    u = ne + 1;
  }
}

void print_wells(MNW1DATA& m, const PeriodState& ps, int IUBCF, int IULPF, int IUHUF, int IUUPW) {
  Unit& out = grid_listing();
  Array<double>& t = m.MNW1WELLTAB;
  if (ps.rejected > 0) {
    fput(out, "1X,/5X,I5,A50", ps.rejected, " wells were outside of the model domain.");
    fput(out, "1X,/1X,A34,G14.5", "The rejected pumpage totaled: ", ps.rejected_q);
  }
  fput(out, "/,10X,I5,\" MNW WELLS\"", m.nwell2);
  out.write_line("    No.   Lay   Row   Col    Stress   QW param      Rw       Skin    WL Limit    WL Refer   "
                 "NonLinear Cp  QW Group  Cell-To-Well  Min-Qoff  Min-Qon  Site Identifier");
  for (const auto& w : m.wells) {
    for (int n = w.first; n <= w.last; ++n) {
      const mnw1cell::Lrc c = mnw1cell::cell_lrc(static_cast<int>(t(T::kCell, n)));
      const int src = w.first < w.last ? w.last : n;
      const double cond = mnw1cell::node_conductance(m, n, 1e-25, IUBCF, IULPF, IUHUF, IUUPW);
      t(T::kCond, n) = cond;
      fput(out, "1X,4I6,6G11.4,G13.6,I10,G13.6,2F10.3,2X,A32", n, c.k, c.i, c.j, t(T::kQ, n), t(T::kQw, n),
           t(T::kRw, n), t(T::kSkin, n), t(T::kLimit, src), t(T::kRef, src), t(T::kCp, n),
           SGWF2MNW17ROUND(t(T::kQwGroup, n)), cond, t(T::kCut, n) * 100.0, t(T::kRestart, n) * 100.0,
           m.MNW1SITE[static_cast<std::size_t>(n)]);
    }
  }
}

}  // namespace

void GWF2MNW17RP(int IUBCF, int IULPF, int IUHUF, int IUUPW, int KPER, int GRIDNUM) {
  SGWF2MNW17SETPTR(GRIDNUM);
  if (IUBCF > 0) SGWF2BCF7SETPTR(GRIDNUM);
  if (IULPF > 0) SGWF2LPF7SETPTR(GRIDNUM);
  if (IUHUF > 0) SGWF2HUF7SETPTR(GRIDNUM);
  if (IUUPW > 0) SGWF2UPW1SETPTR(GRIDNUM);
  MNW1DATA& m = mnw1();
  Unit& out = grid_listing();
  set_reference_heads(m, KPER);

  int icode = 0;
  const std::string what = "the count line of stress period " + std::to_string(KPER);
  const std::string u = upper_case(SGWF2MNW17LINE(m, icode, what.c_str()));
  const InputPlace where = m.last_place;
  const Mnw1Numbers r = SGWF2MNW17SPLITNUM(1, u, where);
  if (r.found < 1)
    stop_input(where, "MNW1: the count line of a stress period must give the number of node lines (ITMP)",
               quoted_text(rtrim(u)));
  if (std::abs(r.v[0]) > 2e9)
    stop_input(where, "MNW1: the number of node lines (ITMP) is out of range", value_text(r.v[0]));
  const long long itmp = static_cast<long long>(std::trunc(r.v[0]));
  if (itmp < 0) {
    fput(out, "/,1X,A", "REUSING MNW7  FROM LAST STRESS PERIOD");
    return;
  }
  if (!has(u, "ADD")) {
    m.nwell2 = 0;
    m.wells.clear();
  }
  if (itmp == 0) return;

  const int before = m.nwell2;
  PeriodState ps;
  for (long long l = 1; l <= itmp; ++l) read_node_line(m, ps, KPER);
  group(m, before);
  Array<double>& t = m.MNW1WELLTAB;
  for (int n = 1; n <= m.nwell2; ++n) t(T::kQread, n) = t(T::kQdes, n);
  number_wells(m);

  if (m.MNW1NOLIST == 0)
    print_wells(m, ps, IUBCF, IULPF, IUHUF, IUUPW);
  else
    mnwio::put_free_line(out, {"WELLS WILL NOT BE PRINTED"});

  if (bas().TOTIM < 1e-26f) {
    if (const int bynode = std::abs(m.MNW1OUTUNIT[1]); bynode > 0) {
      Unit& f = *units().get(bynode);
      for (int n = 1; n <= m.nwell2; ++n)
        fput(f, "A32,1X,2I8", m.MNW1SITE[static_cast<std::size_t>(n)], n, static_cast<int>(t(T::kCell, n)));
    }
    if (const int qsum = std::abs(m.MNW1OUTUNIT[2]); qsum > 0) {
      Unit& f = *units().get(qsum);
      for (const auto& w : m.wells)
        if (w.first < w.last)
          fput(f, "A32,1X,I5.5,\"-\",I5.5", m.MNW1SITE[static_cast<std::size_t>(w.last)], w.first, w.last);
    }
  }
}

}  // namespace pel
