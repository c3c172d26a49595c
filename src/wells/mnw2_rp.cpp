// Multi-node wells, read and prepare: in the first stress period the
// solver's closure criterion and the definition of every well (loss model,
// listed nodes or open intervals joined into nodes per layer, pump
// location, pumping limits, capacity table); in every period the list of
// active wells with their desired rates, multipliers, auxiliary values and
// per-period limits.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "basic/global.h"
#include "util/fformat.h"
#include "util/record.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"
#include "wells/mnw2.h"
#include "wells/mnw2_detail.h"
#include "wells/mnw_cell.h"

namespace pel {
namespace {

namespace W = mnwrow;
namespace N = mnwnode;
namespace V = mnwivl;
using mnwio::put_free_line;

// Reads the well input record by record and fills the well, node, interval and capacity tables. In
// the first period read_definitions clears the tables and defines the wells in order, each taking
// the next free run of node columns, and of interval columns if it is given by open intervals.
// Later steps find a well's nodes through its first-node row and the absolute value of its node
// count. read_period then runs on each call, looks wells up by name and sets their activity, rates
// and limits. Bad input ends the run through the stop helpers, so code after a check can rely on
// it.
struct Ctx {
  MNW2DATA& m;
  const ModelGlobal& g;
  Unit& out;
  Unit& in;
};

// A name as the tables hold it: cut or padded to 20 characters, upper case.
std::string well_name(std::string_view typed) {
  // Definitions and period lists both pass through here, so a plain == finds a well whatever case
  // it was typed in. Two names that agree in their first 20 characters count as the same well.
  std::string s = fixed_width(typed, 20);
  USTRUPPER(s);
  return s;
}
std::string shown(const std::string& name) { return std::string(rtrim(name)); }

// A free-format message line, then the stop (the line of the record named).
[[noreturn]] void stop_line(Ctx& c, std::initializer_list<mnwio::Item> items, std::string_view stop_text) {
  mnwio::stop(c.out, mnwio::free_line(items) + "\n", place_of(c.in), stop_text);
}
// This program's own message on the record just read.
[[noreturn]] void stop_own(Ctx& c, const std::string& expected, const std::string& value,
                           std::string_view stop_text) {
  // The place of the record is already part of the message text, hence the empty place argument.
  mnwio::stop(c.out, fstr("1X,A", input_message(place_of(c.in), expected, value)), {}, stop_text);
}
[[noreturn]] void stop_allocation(Ctx& c) {
  mnwio::stop(c.out, "\n MNW2 NODE ARRAY ALLOCATION INSUFFICIENT\n", place_of(c.in), "MNW2 ALLOCATION ERROR");
}
[[noreturn]] void stop_grid(Ctx& c, int k, int i, int j) {
  mnwio::stop(c.out, "\n MNW2 Node not in grid; Layer, Row, Col=\n" + mnwio::free_line({k, i, j}) + "\n",
              place_of(c.in), "MNW2 ERROR - Grid");
}

bool in_grid(const ModelGlobal& g, long long k, long long i, long long j) {
  return k >= 1 && k <= g.NLAY && i >= 1 && i <= g.NROW && j >= 1 && j <= g.NCOL;
}
// The top of layer k is the surface stored one index before its bottom. Cells must have been
// checked with in_grid before either helper is called, since the indices go straight into BOTELEV.
double layer_top(const ModelGlobal& g, int j, int i, int k) { return g.BOTELEV(j, i, g.LAYBOTIDX(k) - 1); }
double layer_bottom(const ModelGlobal& g, int j, int i, int k) { return g.BOTELEV(j, i, g.LAYBOTIDX(k)); }

// Layer, row and column of node n.
struct Cell {
  int k, i, j;
};
Cell node_cell(const MNW2DATA& m, int n) {
  return {static_cast<int>(m.MNW2NODETAB(N::kLay, n)), static_cast<int>(m.MNW2NODETAB(N::kRow, n)),
          static_cast<int>(m.MNW2NODETAB(N::kCol, n))};
}

// ---- loss values ------------------------------------------------------------------------

// Well-level values of record 3: a value that applies to every node, or a
// sign that each node or interval record carries its own.
struct Loss {
  MnwLoss type = MnwLoss::None;
  double rw = 0, rskin = 0, kskin = 0, b = 0, c = 0, p = 0, cwc = 0;
};

// The word must already be in upper case. An unknown word returns false and leaves t unchanged.
bool loss_type(const std::string& word, MnwLoss& t) {
  if (word == "NONE") t = MnwLoss::None;
  else if (word == "THIEM") t = MnwLoss::Thiem;
  else if (word == "SKIN") t = MnwLoss::Skin;
  else if (word == "GENERAL") t = MnwLoss::General;
  else if (word == "SPECIFYCWC") t = MnwLoss::SpecifyCwc;
  else return false;
  return true;
}
bool has_rw(MnwLoss t) { return t == MnwLoss::Thiem || t == MnwLoss::Skin || t == MnwLoss::General; }

void read_well_loss(Ctx& c, Loss& l) {
  // LOSSTYPE NONE has no loss record, so nothing may be read here or the next record would be
  // consumed by mistake.
  if (l.type == MnwLoss::None) return;
  RecordReader r(c.in, true, "");
  switch (l.type) {
    case MnwLoss::Thiem: r.read(l.rw); break;
    case MnwLoss::Skin: r.read(l.rw); r.read(l.rskin); r.read(l.kskin); break;
    case MnwLoss::General: r.read(l.rw); r.read(l.b); r.read(l.c); r.read(l.p); break;
    case MnwLoss::SpecifyCwc: r.read(l.cwc); break;
    case MnwLoss::None: break;
  }
  r.finish();
  // Zero is neither a usable radius nor the sign for values given per node, so it stops here. A
  // negative value passes, and check_node_loss later tests what the node records supply.
  if (has_rw(l.type) && l.rw == 0.0) stop_line(c, {"***ERROR*** Rw=0.0; Rw read=", l.rw}, "MNW2 ERROR - Rw");
  if (l.type == MnwLoss::Skin && l.rskin == 0.0)
    stop_line(c, {"***ERROR*** Rskin=0.0; Rskin read=", l.rskin}, "MNW2 ERROR");
  if (l.type == MnwLoss::Skin && l.kskin == 0.0)
    stop_line(c, {"***ERROR*** Kskin=0.0; Kskin read=", l.kskin}, "MNW2 ERROR - Kskin");
  // Values of P at or below 0 skip this range test; a negative one means that each node gives its
  // own. So 2.0 and -1 pass, while 0.5 and 4 stop.
  if (l.type == MnwLoss::General && l.p > 0.0 && (l.p < 1.0 || l.p > 3.5))
    stop_line(c, {"***ERROR*** P=", l.p, " exceeds 1 <= P <=3.5"}, "MNW2 ERROR - P");
}

// The values of one node or interval: the well's where they apply, else
// the next values of record `r`.
Loss read_node_loss(RecordReader& r, const Loss& well) {
  // Start from the well's values and replace those marked as given per node, in the order of the
  // record's fields. For SKIN with Rw = 0.5, Rskin = -1 and Kskin = -1, the record supplies two
  // numbers, Rskin and then Kskin, and Rw stays 0.5.
  Loss v = well;
  auto take = [&r](double& x, bool own) {
    if (own) r.read(x);
  };
  switch (well.type) {
    case MnwLoss::Thiem: take(v.rw, well.rw < 0); break;
    case MnwLoss::Skin:
      take(v.rw, well.rw < 0);
      take(v.rskin, well.rskin < 0);
      take(v.kskin, well.kskin < 0);
      break;
    case MnwLoss::General:
      take(v.rw, well.rw < 0);
      take(v.b, well.b < 0);
      take(v.c, well.c < 0);
      take(v.p, well.p < 0);
      break;
    // Here 0 also asks for a value per node, unlike the other loss values, where only a negative
    // number does.
    case MnwLoss::SpecifyCwc: take(v.cwc, well.cwc <= 0); break;
    case MnwLoss::None: break;
  }
  return v;
}

// The well radius, skin radius and skin conductivity a node uses: the
// logarithms and quotients of the conductance need Rw > 0, Rskin > Rw and
// Kskin > 0.
void check_node_loss(Ctx& c, const Loss& v, const std::string& name, const std::string& what) {
  const std::string who = "MNW2 well " + shown(name) + ", " + what + ": ";
  // Written as a negated comparison so that NaN is refused as well; the Rskin and Kskin tests
  // below work the same way.
  if (has_rw(v.type) && !(v.rw > 0.0))
    stop_own(c, who + "the well radius Rw must be greater than 0", value_text(v.rw, 9), "MNW2 ERROR - Rw");
  if (v.type != MnwLoss::Skin) return;
  if (!(v.rskin > v.rw))
    stop_own(c, who + "the skin radius Rskin must be greater than the well radius Rw (" + value_text(v.rw, 9) + ")",
             value_text(v.rskin, 9), "MNW2 ERROR - Rskin");
  if (!(v.kskin > 0.0))
    stop_own(c, who + "the skin hydraulic conductivity Kskin must be greater than 0", value_text(v.kskin, 9),
             "MNW2 ERROR - Kskin");
}

// The row numbers are arguments because the node and interval tables place the same values in
// different rows. Rows the loss type does not use are left alone and keep the 0 set by
// read_definitions.
void store_loss(Array<double>& t, int col, const Loss& v, int rw, int rskin, int kskin, int b, int cc, int p,
                int cwc) {
  switch (v.type) {
    case MnwLoss::Thiem: t(rw, col) = v.rw; break;
    case MnwLoss::Skin:
      t(rw, col) = v.rw;
      t(rskin, col) = v.rskin;
      t(kskin, col) = v.kskin;
      break;
    case MnwLoss::General:
      t(rw, col) = v.rw;
      t(b, col) = v.b;
      t(cc, col) = v.c;
      t(p, col) = v.p;
      break;
    case MnwLoss::SpecifyCwc: t(cwc, col) = v.cwc; break;
    case MnwLoss::None: break;
  }
}

// ---- nodes ---------------------------------------------------------------------------

// A node of an open interval in layer k at (row i, column j) for interval
// `ivl`; the well's first node sets well row 4.
int create_node(Ctx& c, int w, int k, int i, int j, int ivl) {
  MNW2DATA& m = c.m;
  if (m.MNWNODECNT + 1 > m.MNWNODEMAX) stop_allocation(c);
  const int n = ++m.MNWNODECNT;
  m.MNW2NODETAB(N::kLay, n) = k;
  m.MNW2NODETAB(N::kRow, n) = i;
  m.MNW2NODETAB(N::kCol, n) = j;
  m.MNW2NODETAB(N::kQ, n) = 0.0;
  // The loss values are not copied to the node. They stay in the interval table, and the node
  // refers to them through this first-to-last range, which read_intervals widens when another
  // interval falls in the same layer.
  m.MNW2NODETAB(N::kFirstIvl, n) = ivl;
  m.MNW2NODETAB(N::kLastIvl, n) = ivl;
  m.MNW2NODETAB(N::kTop, n) = 1e30;
  // Relies on the row being 0 after the clearing in read_definitions and on node numbers starting
  // at 1. Later nodes of the same well then leave it unchanged.
  if (m.MNW2WELLTAB(W::kFirstNode, w) == 0.0) m.MNW2WELLTAB(W::kFirstNode, w) = n;
  return n;
}

struct IvlLayout {
  const char* tail;
  const char* values;
  int rows[4];
  int nvalues;
};
const IvlLayout& ivl_layout(MnwLoss t) {
  static const IvlLayout kLayouts[] = {
      {"  Row  Col", "", {}, 0},
      {"  Row  Col      Rw     ", ",2X,1P,G11.4", {V::kRw}, 1},
      {"  Row  Col      Rw       Rskin      Kskin ", ",2X,1P,3G11.4", {V::kRw, V::kRskin, V::kKskin}, 3},
      {"  Row  Col      Rw        B          C          P  ", ",2X,1P,4G11.4", {V::kRw, V::kB, V::kC, V::kP}, 4},
      {"  Row  Col     spec.CWC   ", ",4X,1P,G11.4", {V::kCwc}, 1},
  };
  // Indexed by the numeric value of the loss type, so the entries must keep the order of the enum:
  // none, Thiem, skin, general, specified CWC. node_layout and the echo formats in read_definition
  // depend on the same order.
  return kLayouts[static_cast<int>(t)];
}

// Turns n open intervals, listed from the top down, into one node per layer they reach. With layer
// bottoms at 30 and 0, intervals 45-40 and 35-10 give two nodes: layer 1 with intervals 1 to 2,
// and layer 2 with interval 2 alone.
void read_intervals(Ctx& c, int w, const std::string& name, const Loss& well, long long n) {
  MNW2DATA& m = c.m;
  const ModelGlobal& g = c.g;
  // Interval columns share the node limit MNWNODEMAX. As n is a long long, the sum cannot overflow
  // before it is compared.
  if (m.MNWIVLCNT + n > m.MNWNODEMAX) stop_allocation(c);
  const int first = m.MNWIVLCNT + 1;
  m.MNW2WELLTAB(W::kFirstIvl, w) = first;
  m.MNWIVLCNT += static_cast<int>(n);
  // `created` counts this well's nodes and `last` is the newest of them, the one a following
  // interval may join.
  int created = 0, last = 0;
  for (int k = 1; k <= n; ++k) {
    const int iv = first - 1 + k;
    double ztop = 0, zbotm = 0;
    std::int32_t i = 0, j = 0;
    RecordReader r(c.in, true, "");
    r.read(ztop);
    r.read(zbotm);
    r.read(i);
    r.read(j);
    const Loss v = read_node_loss(r, well);
    r.finish();
    m.MNW2IVLTAB(V::kZtop, iv) = ztop;
    m.MNW2IVLTAB(V::kZbotm, iv) = zbotm;
    m.MNW2IVLTAB(V::kRow, iv) = i;
    m.MNW2IVLTAB(V::kCol, iv) = j;
    store_loss(m.MNW2IVLTAB, iv, v, V::kRw, V::kRskin, V::kKskin, V::kB, V::kC, V::kP, V::kCwc);
    // A screen whose top lies below its bottom (the two swapped) would get a
    // node with no open length and the well no conductance there.
    if (ztop < zbotm)
      stop_own(c, "MNW2 well " + shown(name) + ", interval " + std::to_string(k) +
                      ": its top Ztop must not lie below its bottom Zbotm",
               "Ztop " + value_text(ztop, 9) + ", Zbotm " + value_text(zbotm, 9), "MNW2 ERROR - Intervals");
    if (k > 1) {
      // Intervals must run downwards without overlap. Touching is allowed: a top equal to the
      // bottom above it passes.
      if (ztop > m.MNW2IVLTAB(V::kZbotm, iv - 1))
        mnwio::stop(c.out,
                    mnwio::free_line({"***ERROR*** Top of interval is ", "above bottom of last interval"}) + "\n" +
                        mnwio::free_line({"Well: ", shown(name)}) + "\n",
                    place_of(c.in), "MNW2 ERROR - Intervals");
      if (i != m.MNW2IVLTAB(V::kRow, first) || j != m.MNW2IVLTAB(V::kCol, first))
        stop_line(c, {"***ERROR*** Row,Col must be constant in", "a vertical well (NNODES < 0)"},
                  "MNW2 ERROR - Vertical");
    }
    // Only row and column can be tested, because the layer is not known yet: layer 1 stands in for
    // the test and the message shows layer 0. This must come before layer_bottom indexes BOTELEV
    // with them.
    if (!in_grid(g, 1, i, j)) stop_grid(c, 0, i, j);
    check_node_loss(c, v, name, "interval " + std::to_string(k));
    int lay = 0;
    // Takes the first layer whose bottom lies strictly below the top of the screen. With bottoms
    // at 50, 20 and 0, a top of exactly 50 falls in layer 2, and a top above the whole model falls
    // in layer 1.
    for (int l = 1; l <= g.NLAY; ++l)
      if (layer_bottom(g, j, i, l) < ztop) {
        lay = l;
        break;
      }
    if (lay == 0) stop_line(c, {"***ERROR*** MNW: ", "Ztop below bottom of model"}, "MNW2 ERROR - Ztop");
    // An interval that starts in the layer where the previous one ended extends that node instead
    // of making a second one for the same cell.
    if (created > 0 && m.MNW2NODETAB(N::kLay, last) == lay) {
      m.MNW2NODETAB(N::kLastIvl, last) = iv;
    } else {
      if (g.IBOUND(j, i, lay) == 0) stop_line(c, {"***ERROR*** MNW2 screen in no-flow node"}, "MNW2 - screen in no-flow node");
      last = create_node(c, w, lay, i, j, iv);
      ++created;
    }
    // Adds a node for each further layer the screen enters. A bottom exactly on a layer boundary
    // does not open the layer below, and a screen reaching under the model ends in layer NLAY.
    while (zbotm < layer_bottom(g, j, i, lay) && lay < g.NLAY) {
      ++lay;
      last = create_node(c, w, lay, i, j, iv);
      ++created;
    }
  }
  // The row held minus the number of intervals and now holds minus the number of nodes. The sign
  // still marks a well given by intervals, so readers of the count take its absolute value.
  m.MNW2WELLTAB(W::kNnodes, w) = -created;
  if (m.MNWPRNT < 1) return;
  const IvlLayout& l = ivl_layout(well.type);
  c.out.write_line(" NNODES < 0: well defined using open intervals as described below");
  c.out.write_line(std::string(" Interval      Ztop       Zbotm    ") + l.tail);
  const std::string fmt = std::string("1X,I4,6X,1P,2G12.5,1X,I4,1X,I4") + l.values;
  for (int k = 1; k <= n; ++k) {
    const int iv = first - 1 + k;
    std::vector<double> vals;
    for (int q = 0; q < l.nvalues; ++q) vals.push_back(m.MNW2IVLTAB(l.rows[q], iv));
    fput(c.out, fmt, k, m.MNW2IVLTAB(V::kZtop, iv), m.MNW2IVLTAB(V::kZbotm, iv),
         static_cast<int>(m.MNW2IVLTAB(V::kRow, iv)), static_cast<int>(m.MNW2IVLTAB(V::kCol, iv)), vals);
  }
}

void read_listed_nodes(Ctx& c, int w, const std::string& name, const Loss& well, int ppflag, long long nnodes) {
  MNW2DATA& m = c.m;
  const int first = m.MNWNODECNT + 1;
  m.MNW2WELLTAB(W::kFirstNode, w) = first;
  if (m.MNWNODECNT + nnodes > m.MNWNODEMAX) stop_allocation(c);
  // The columns are reserved in one step after the capacity check, so node jn of this well is
  // column first - 1 + jn.
  m.MNWNODECNT += static_cast<int>(nnodes);
  for (int jn = 1; jn <= nnodes; ++jn) {
    const int n = first - 1 + jn;
    std::int32_t k = 0, i = 0, j = 0;
    double pp = 0;
    RecordReader r(c.in, true, "");
    r.read(k);
    r.read(i);
    r.read(j);
    const Loss v = read_node_loss(r, well);
    // The field is read for either sign of PPFLAG, but only a positive flag stores it; with a
    // negative flag the node gets 0.
    if (ppflag != 0) r.read(pp);
    r.finish();
    m.MNW2NODETAB(N::kLay, n) = k;
    m.MNW2NODETAB(N::kRow, n) = i;
    m.MNW2NODETAB(N::kCol, n) = j;
    m.MNW2NODETAB(N::kQ, n) = 0.0;
    store_loss(m.MNW2NODETAB, n, v, N::kRw, N::kRskin, N::kKskin, N::kB, N::kC, N::kP, N::kCwcSpec);
    m.MNW2NODETAB(N::kPp, n) = ppflag > 0 ? pp : 0.0;
    if (m.MNW2NODETAB(N::kPp, n) != 0.0) m.MNW2NODETAB(N::kTop, n) = 1e30;
    // A change of row or column is allowed for listed nodes and marks the well as not vertical.
    // For open intervals the same change is an error.
    if (jn > 1 && (i != m.MNW2NODETAB(N::kRow, first) || j != m.MNW2NODETAB(N::kCol, first)))
      m.MNW2WELLTAB(W::kNonVertical, w) = 1;
    check_node_loss(c, v, name, "node " + std::to_string(jn));
  }
}

// Each loss type has two headings and formats, with and without the PP column. The PP value is
// appended after the loss values, so it must stay last in the formats that have it.
struct NodeLayout {
  const char* head_pp;
  const char* values_pp;
  const char* head;
  const char* values;
  int rows[4];
  int nvalues;
};
const NodeLayout& node_layout(MnwLoss t) {
  static const NodeLayout kLayouts[] = {
      {" Node  Lay  Row  Col    PP", ",2X,G10.3", " Node  Lay  Row  Col", "", {}, 0},
      {" Node  Lay  Row  Col      Rw        PP", ",2X,1P,2G10.3", " Node  Lay  Row  Col       Rw    ", ",2X,1P,G11.4",
       {N::kRw}, 1},
      {" Node  Lay  Row  Col       Rw      Rskin      Kskin         PP", ",2X,1P,4G11.4",
       " Node  Lay  Row  Col       Rw      Rskin      Kskin", ",2X,1P,3G11.4", {N::kRw, N::kRskin, N::kKskin}, 3},
      {" Node  Lay  Row  Col      Rw     B         C          P        PP", ",2X,1P,5G10.3",
       " Node  Lay  Row  Col      Rw        B          C           P  ", ",2X,1P,4G11.4",
       {N::kRw, N::kB, N::kC, N::kP}, 4},
      {" Node  Lay  Row  Col   spec.CWC     PP", ",2X,1P,G10.3,2X,0P,F5.2", " Node  Lay  Row  Col   spec.CWC",
       ",2X,1P,G11.4", {N::kCwcSpec}, 1},
  };
  return kLayouts[static_cast<int>(t)];
}

void print_nodes(Ctx& c, int w, MnwLoss type, int ppflag) {
  const MNW2DATA& m = c.m;
  const int first = static_cast<int>(m.MNW2WELLTAB(W::kFirstNode, w));
  const int count = static_cast<int>(std::abs(m.MNW2WELLTAB(W::kNnodes, w)));
  const bool intervals = m.MNW2WELLTAB(W::kNnodes, w) < 0;
  const NodeLayout& l = node_layout(type);
  if (intervals) {
    c.out.write_line(" The following nodes were assigned to this well based on above open interval information");
    c.out.write_line(" Node  Lay  Row  Col ");
  } else {
    c.out.write_line(ppflag != 0 ? l.head_pp : l.head);
  }
  const std::string start = "1X,I4,1X,I4,1X,I4,1X,I4";
  for (int jn = 1; jn <= count; ++jn) {
    const int n = first - 1 + jn;
    const auto [k, i, j] = node_cell(m, n);
    if (intervals) {
      // The range of intervals is wider than one only where read_intervals joined several in a
      // single layer.
      const bool composite = m.MNW2NODETAB(N::kFirstIvl, n) != m.MNW2NODETAB(N::kLastIvl, n);
      fput(c.out, composite ? start + ",2X,\" COMPOSITE\"" : start, jn, k, i, j);
      continue;
    }
    std::vector<double> vals;
    for (int q = 0; q < l.nvalues; ++q) vals.push_back(m.MNW2NODETAB(l.rows[q], n));
    if (ppflag != 0) vals.push_back(m.MNW2NODETAB(N::kPp, n));
    fput(c.out, start + (ppflag != 0 ? l.values_pp : l.values), jn, k, i, j, vals);
  }
}

// ---- pump location, limits and capacity table ----------------------------------------

// Hlim, QCUT and the switching limits of well w, read once with the
// definition (`period` false) or every stress period (true); the stop texts
// of the two places differ.
void read_limits(Ctx& c, int w, bool period) {
  MNW2DATA& m = c.m;
  double hlim = 0, qfrcmn = 0, qfrcmx = 0;
  std::int32_t qcut = 0;
  RecordReader r(c.in, true, "");
  r.read(hlim);
  r.read(qcut);
  // The two switching limits are on the record only when QCUT is not 0. Otherwise both are stored
  // as 0, which also clears values left from an earlier period.
  if (qcut != 0) {
    r.read(qfrcmn);
    r.read(qfrcmx);
  }
  r.finish();
  c.out.write_line(period ? " Qlimit < 0 : this well will be constrained" : " Qlimit > 0 : this well will be constrained");
  fput(c.out, "A,1P,G13.5", "     Hlim = ", hlim);
  fput(c.out, "A,I4", "     QCUT = ", qcut);
  if (qcut != 0) {
    const std::string fmt = qcut > 0 ? "A,1P,G13.5,A" : "A,1P,G13.5";
    fput(c.out, fmt, "   Qfrcmn = ", qfrcmn, " L**3/T");
    fput(c.out, fmt, "   Qfrcmx = ", qfrcmx, " L**3/T");
  }
  c.out.write_line("");
  m.MNW2WELLTAB(W::kHlim, w) = hlim;
  m.MNW2WELLTAB(W::kQcut, w) = qcut;
  m.MNW2WELLTAB(W::kQfrcmn, w) = qfrcmn;
  m.MNW2WELLTAB(W::kQfrcmx, w) = qfrcmx;
  // A lower switching limit above the upper one leaves the well switching
  // for ever: refused for rates and for fractions alike.
  if (qcut < 0 && qfrcmn > 1.0)
    stop_line(c, {"***ERROR*** Qfrcmn > 1 is out of range"}, period ? "MNW2 ERROR - Qfrcmn > 1" : "MNW2 ERROR - Qfrcmn");
  if (qcut != 0 && qfrcmn > qfrcmx)
    stop_line(c, {"***ERROR*** Qfrcmn > Qfrcmx "}, period ? "MNW2 ERROR - Qfrcmn > Qfrcmx" : "MNW2 ERROR - Qfrcmn");
  if (qcut < 0 && qfrcmx > 1.0)
    stop_line(c, {"***ERROR*** Qfrcmx > 1 is out of range"}, period ? "MNW2 ERROR - Qfrcmx > 1" : "MNW2 ERROR - Qfrcmx");
}

// Reads the optional records in the order pump location, limits, capacity table. The node columns
// of the well must be complete, as the pump is matched against them.
void read_pump_and_capacity(Ctx& c, int w, const std::string& name) {
  MNW2DATA& m = c.m;
  const ModelGlobal& g = c.g;
  const int first = static_cast<int>(m.MNW2WELLTAB(W::kFirstNode, w));
  const int count = static_cast<int>(std::abs(m.MNW2WELLTAB(W::kNnodes, w)));
  // The sign chooses the record: positive for a layer, row and column, negative for an elevation,
  // and 0 for no record at all.
  const double pumploc = m.MNW2WELLTAB(W::kPumpLoc, w);
  if (pumploc > 0) {
    std::int32_t k = 0, i = 0, j = 0;
    RecordReader r(c.in, true, "");
    r.read(k);
    r.read(i);
    r.read(j);
    r.finish();
    m.MNW2WELLTAB(W::kPumpLay, w) = k;
    m.MNW2WELLTAB(W::kPumpRow, w) = i;
    m.MNW2WELLTAB(W::kPumpCol, w) = j;
    const std::string cell = cell_text(k, i, j);
    if (!in_grid(g, k, i, j))
      stop_own(c, "MNW2 well " + shown(name) + ": the pump cell (PUMPLOC > 0) must lie in the grid", cell,
               "MNW2 ERROR - Grid");
    bool node = false;
    for (int n = first; n < first + count; ++n)
      node = node || (m.MNW2NODETAB(N::kLay, n) == k && m.MNW2NODETAB(N::kRow, n) == i &&
                      m.MNW2NODETAB(N::kCol, n) == j);
    if (!node)
      stop_own(c, "MNW2 well " + shown(name) + ": the pump cell (PUMPLOC > 0) must be the cell of a node of the well",
               cell, "MNW2 ERROR - PUMPLOC");
  } else if (pumploc < 0) {
    double elev = 0;
    RecordReader r(c.in, true, "");
    r.read(elev);
    r.finish();
    bool found = false;
    for (int n = first; n < first + count; ++n) {
      const auto [k, i, j] = node_cell(m, n);
      // Both comparisons are strict, so an elevation exactly on a layer boundary matches neither
      // cell. The loop does not stop at a match: if nodes in different columns of cells contain
      // the elevation, the last one is kept.
      if (elev < layer_top(g, j, i, k) && elev > layer_bottom(g, j, i, k)) {
        m.MNW2WELLTAB(W::kPumpLay, w) = k;
        m.MNW2WELLTAB(W::kPumpRow, w) = i;
        m.MNW2WELLTAB(W::kPumpCol, w) = j;
        found = true;
      }
    }
    if (!found) {
      put_free_line(c.out, {"***WARNING*** Pump location specified but not found within a MNW2 node"});
      put_free_line(c.out, {" Pump assumed to be at top node"});
      // Back to 0, the same state as a well for which no location was given.
      m.MNW2WELLTAB(W::kPumpLoc, w) = 0;
    }
  }
  // A positive Qlimit is read once, here. A negative one is read by read_period each time the well
  // is listed.
  if (m.MNW2WELLTAB(W::kQlimit, w) > 0) read_limits(c, w, false);
  const int pumpcap = static_cast<int>(m.MNW2WELLTAB(W::kPumpCap, w));
  if (pumpcap <= 0) return;
  double refhead = 0, liftzero = 0, liftmax = 0, hwtol = 0;
  {
    RecordReader r(c.in, true, "");
    r.read(refhead);
    r.read(liftzero);
    r.read(liftmax);
    r.read(hwtol);
    r.finish();
  }
  m.MNW2WELLTAB(W::kLiftRefHead, w) = refhead;
  m.MNW2WELLTAB(W::kHwTol, w) = hwtol;
  // Row 1 is the zero-discharge end of the table, at lift LIFTZERO. With PUMPCAP = 3, rows 2 to 4
  // come from the input and row 5 gets LIFTMAX, its discharge being left for read_period.
  m.CapTable(w, 1, 1) = liftzero;
  m.CapTable(w, 1, 2) = 0.0;
  m.CapTable(w, pumpcap + 2, 1) = std::abs(liftmax);
  for (int j = 2; j <= pumpcap + 1; ++j) {
    double lift = 0, q = 0;
    RecordReader r(c.in, true, "");
    r.read(lift);
    r.read(q);
    r.finish();
    m.CapTable(w, j, 1) = lift;
    m.CapTable(w, j, 2) = std::abs(q);
  }
  // Every consecutive pair, the bounding rows included; the discharge of the
  // last row is set, and checked, when the well first pumps.
  for (int j = 2; j <= pumpcap + 2; ++j) {
    // Equal neighbours pass, so lifts 100, 80, 80, 20 are accepted and 100, 80, 90 stop. As lift
    // falls from row to row, discharge must not.
    if (m.CapTable(w, j, 1) > m.CapTable(w, j - 1, 1))
      stop_line(c, {"***ERROR*** Lift values in capacity table must be in descending order"}, "MNW2 ERROR - CapTable");
    if (j <= pumpcap + 1 && m.CapTable(w, j, 2) < m.CapTable(w, j - 1, 2))
      stop_line(c, {"***ERROR*** Q values in capacity table must be in ascending order"}, "MNW2 ERROR - CapTable");
  }
}

// ---- well definitions ----------------------------------------------------------------

void read_definition(Ctx& c, int w) {
  MNW2DATA& m = c.m;
  const ModelGlobal& g = c.g;
  m.MNW2WELLTAB(W::kCapState, w) = 0;
  c.out.write_line("");
  c.out.write_line("");
  put_free_line(c.out, {"WELLID             NNODES    LOSSTYPE PUMPLOC  Qlimit  PPFLAG PUMPCAP"});
  std::string typed, lossword;
  std::int32_t nnodes = 0, pumploc = 0, qlimit = 0, ppflag = 0, pumpcap = 0;
  {
    RecordReader r(c.in, true, "");
    r.read(typed);
    r.read(nnodes);
    r.finish();
  }
  {
    RecordReader r(c.in, true, "");
    r.read(lossword);
    r.read(pumploc);
    r.read(qlimit);
    r.read(ppflag);
    r.read(pumpcap);
    r.finish();
  }
  const std::string name = well_name(typed);
  m.WELLID[static_cast<std::size_t>(w)] = name;
  USTRUPPER(lossword);
  Loss loss;
  if (!loss_type(lossword, loss.type))
    stop_line(c, {"***ERROR*** LOSSTYPE Not Recognized; stopping."}, "MNW2 ERROR - LOSSTYPE");
  static const char* const kEcho[] = {
      "1X,A20,1X,I4,6X,A10,1X,I3,3(5X,I3)", "1X,A20,1X,I4,6X,A10,1X,I3,3(5X,I3)", "1X,A20,1X,I4,6X,A10,1X,I3,3(5X,I3)",
      "1X,A20,1X,I4,5X,A10,2X,I3,3(5X,I3)", "1X,A20,1X,I4,2X,A10,5X,I3,3(5X,I3)"};
  fput(c.out, kEcho[static_cast<int>(loss.type)], name, nnodes, fixed_width(lossword, 10), pumploc, qlimit, ppflag,
       pumpcap);
  // Only earlier wells need comparing, since later columns are not named yet. Names must be unique
  // because read_period takes the first match.
  for (int e = 1; e < w; ++e)
    if (m.WELLID[static_cast<std::size_t>(e)] == name)
      stop_line(c, {"***ERROR*** (MNW2) non-unique MNWID:,", shown(name)}, "MNW2 ERROR - WELLID");
  m.MNW2WELLTAB(W::kPumpLoc, w) = pumploc;
  m.MNW2WELLTAB(W::kPumpCap, w) = pumpcap;
  // Together with the check for negative values this must come before the capacity table is read,
  // because PUMPCAP is then used as a row index up to PUMPCAP + 2.
  if (pumpcap > 25) stop_line(c, {"***ERROR*** PUMPCAP cannot be greater than 25"}, "MNW2 ERROR - PUMPCAP");
  // The capacity table has PUMPCAP + 2 rows, bounding rows 1 and PUMPCAP + 2.
  if (pumpcap < 0)
    stop_own(c, "MNW2 well " + shown(name) + ": PUMPCAP, the number of capacity-table rows, must not be negative",
             std::to_string(pumpcap), "MNW2 ERROR - PUMPCAP");
  m.MNW2WELLTAB(W::kActive, w) = 0;
  m.MNW2WELLTAB(W::kNnodes, w) = nnodes;
  m.MNW2WELLTAB(W::kLoss, w) = static_cast<int>(loss.type);
  // The count must be exactly 1: a single open interval, NNODES = -1, is refused as well.
  if (loss.type == MnwLoss::None && nnodes != 1)
    stop_line(c, {"***ERROR***  OPTION: NONE   REQUIRES NNODES=1"}, "MNW2 ERROR - OPTION: NONE  REQUIRES NNODES=1");
  // A well without nodes has no first node to take its rate.
  if (nnodes == 0)
    stop_own(c, "MNW2 well " + shown(name) + ": NNODES must not be 0 (give the nodes, or the open intervals as a "
                "negative count)", "0", "MNW2 ERROR - NNODES");
  m.MNW2WELLTAB(W::kQdes, w) = 0;
  m.MNW2WELLTAB(W::kQlimit, w) = qlimit;
  m.MNW2WELLTAB(W::kPpFlag, w) = ppflag;
  // This only warns. The flag stays stored, and listed nodes still carry and store their PP field.
  if (loss.type == MnwLoss::SpecifyCwc && ppflag > 0) {
    c.out.write_line("");
    put_free_line(c.out, {"***WARNING*** Partial penetration not", " calculated for LOSSTYPE = SPECIFYCWC"});
    c.out.write_line("");
  }
  // Must precede the node or interval records, because the signs read here decide which fields
  // those records contain.
  read_well_loss(c, loss);
  m.MNW2WELLTAB(W::kNonVertical, w) = 0;
  if (nnodes < 0)
    read_intervals(c, w, name, loss, -static_cast<long long>(nnodes));
  else
    read_listed_nodes(c, w, name, loss, ppflag, nnodes);
  c.out.write_line("");
  if (m.MNWPRNT >= 1) print_nodes(c, w, loss.type, ppflag);
  // Fetched after the nodes are read: for a well given by intervals, neither the first node nor
  // the node count is known earlier.
  const int first = static_cast<int>(m.MNW2WELLTAB(W::kFirstNode, w));
  const int count = static_cast<int>(std::abs(m.MNW2WELLTAB(W::kNnodes, w)));
  // Listed nodes have not been tested against the grid until now. This has to happen before the
  // pump elevation is looked up, which indexes the layer elevations with these cells.
  for (int n = first; n < first + count; ++n) {
    const auto [k, i, j] = node_cell(m, n);
    if (!in_grid(g, k, i, j)) stop_grid(c, k, i, j);
  }
  read_pump_and_capacity(c, w, name);
}

void read_definitions(Ctx& c, int IUSIP, int IUDE4, int IUPCG, int IUZRK) {
  MNW2DATA& m = c.m;
  // The counters and tables start from zero because node and interval columns are handed out in
  // sequence, and create_node recognises a well's first node by a 0 in its row.
  m.MNWNODECNT = 0;
  m.MNWIVLCNT = 0;
  m.MNWHCLOSE = mnwcell::solver_head_closure(IUSIP, IUDE4, IUPCG, IUZRK);
  for (auto& id : m.WELLID) id.assign(20, ' ');
  m.MNW2WELLTAB.fill(0.0);
  m.MNW2NODETAB.fill(0.0);
  m.MNW2IVLTAB.fill(0.0);
  c.out.write_line("");
  put_free_line(c.out, {"MNW2 Input:"});
  for (int w = 1; w <= m.MNWMAX; ++w) read_definition(c, w);
}

// ---- the stress-period list -------------------------------------------------------------

void read_period(Ctx& c, int KPER) {
  MNW2DATA& m = c.m;
  std::int32_t nwellper = 0;
  {
    RecordReader r(c.in, true, "");
    r.read(nwellper);
    r.finish();
  }
  c.out.write_line("");
  // A negative count leaves activity, rates and limits as they were and reads nothing more. A
  // count of 0 instead switches off the whole list of wells.
  if (nwellper < 0) {
    c.out.write_line("0REUSING MNW2 INFORMATION FROM LAST STRESS PERIOD");
    return;
  }
  m.MNWACTIVE = 0;
  for (int w = 1; w <= m.MNWMAX; ++w) m.MNW2WELLTAB(W::kActive, w) = 0;
  if (nwellper == 0) return;
  put_free_line(c.out, {"MNW2: ", nwellper, nwellper == 1 ? " active well in stress period " : " active wells in stress period ",
                        KPER});
  c.out.write_line("");
  const int naux = m.MNWNAUX();
  for (int e = 1; e <= nwellper; ++e) {
    RecordReader r(c.in, true, "");
    std::string typed;
    double qdes = 0;
    r.read(typed);
    r.read(qdes);
    const std::string name = well_name(typed);
    int w = 0;
    // The well has to be found before the rest of the record is read, because its PUMPCAP decides
    // whether a multiplier precedes the auxiliary values.
    for (int q = 1; q <= m.MNWMAX && w == 0; ++q)
      if (m.WELLID[static_cast<std::size_t>(q)] == name) w = q;
    if (w == 0) stop_line(c, {"***ERROR*** Well name not found in list"}, "MNW2 ERROR - WELLID");
    m.MNW2WELLTAB(W::kActive, w) = 1;
    ++m.MNWACTIVE;
    c.out.write_line("");
    put_free_line(c.out, {"WELLNAME = ", shown(name)});
    const int pumpcap = static_cast<int>(m.MNW2WELLTAB(W::kPumpCap, w));
    double mult = 0;
    if (pumpcap != 0) r.read(mult);
    std::vector<double> aux(static_cast<std::size_t>(naux));
    for (double& a : aux) r.read(a);
    r.finish();
    for (int a = 0; a < naux; ++a) m.MNW2WELLTAB(W::kFirstAux + a, w) = aux[static_cast<std::size_t>(a)];
    // A negative Qdes is pumping, and the scaled discharge of the last row read may not exceed it.
    // With 60 in that row and Qdes = -100, a multiplier of 2 gives 120 and stops, while 1.5 gives
    // 90 and passes.
    if (pumpcap != 0 && mult > 0 && qdes < 0 && mult * m.CapTable(w, pumpcap + 1, 2) > std::abs(qdes))
      stop_line(c, {"***ERROR*** Qdes(Qmax) value < capacity table value; must be in ascending order"},
                "MNW2 ERROR - CapTable vs Qdes");
    if (naux >= 1 && m.MNWPRNT >= 1) {
      // The 35 blanks match the heading's 2 blanks plus 33 characters of text, and each name and
      // value takes 18 columns (16 + 2 and 4 + 14), so values line up under their names.
      std::string names = "2X,\"Auxiliary Variable Information:  \"", values = "35X";
      for (int a = 0; a < naux; ++a) {
        names += ",A16,2X";
        values += ",F4.0,14X";
      }
      FormatWriter fw(Format::get(names));
      for (int a = 0; a < naux; ++a) fw.put(FmtArg(m.MNW2AUXNAME[static_cast<std::size_t>(a)]));
      fwrite_unit(c.out, fw.finish());
      fput(c.out, values, aux);
    }
    // The limits are on the record after this one, so they can be read only once the well's own
    // record is finished.
    if (m.MNW2WELLTAB(W::kQlimit, w) < 0) read_limits(c, w, true);
    m.MNW2WELLTAB(W::kQdes, w) = qdes;
    // The whole desired rate goes to the well's first node; the Q of its other nodes is not
    // touched here.
    m.MNW2NODETAB(N::kQ, static_cast<int>(m.MNW2WELLTAB(W::kFirstNode, w))) = qdes;
    fput(c.out, "\"MNW2 Well \",A20,\" active, desired Q =\",1P,E12.4,\" for stress period \",I4",
         fixed_width(typed, 20), qdes, KPER);
    if (pumpcap <= 0) continue;
    // The table serves pumping only, so an idle or injecting well has its capacity state cleared
    // and skips the rest of the setup.
    if (qdes >= 0) {
      m.MNW2WELLTAB(W::kCapIter, w) = 0;
      m.MNW2WELLTAB(W::kCapState, w) = 0;
      put_free_line(c.out, {"***WARNING*** MNW2 well", shown(name), "has a capacity table but Qdes >= 0 (",
                            qdes, "): the table is not used in stress period", KPER});
      continue;
    }
    m.MNW2WELLTAB(W::kCapIter, w) = 1;
    // Taken from the first pumping period and then kept: once this discharge is positive, a
    // different Qdes in a later period does not change it.
    if (m.CapTable(w, pumpcap + 2, 2) <= 0) {
      m.CapTable(w, pumpcap + 2, 2) = std::abs(qdes);
      // the largest discharge closes the table: it may not fall below the
      // discharge of the last row read
      if (m.CapTable(w, pumpcap + 2, 2) < m.CapTable(w, pumpcap + 1, 2))
        stop_line(c, {"***ERROR*** Q values in capacity table must be in ascending order"}, "MNW2 ERROR - CapTable");
    }
    m.MNW2WELLTAB(W::kPumpCapMult, w) = mult;
    c.out.write_line("");
    fput(c.out, "A,1P,E12.4", "Reference head for calculating lift = ", m.MNW2WELLTAB(W::kLiftRefHead, w));
    fput(c.out, "A,1P,E12.4", "Pump Capacity Multiplier = ", mult);
    if (m.MNWPRNT > 0) fput(c.out, "A,1P,E12.4", "HWtol = ", m.MNW2WELLTAB(W::kHwTol, w));
    if (m.MNWPRNT > 1)
      fput(c.out, "5X,A,A", "(Note: Solution may be sensitive to value of HWtol;",
           " adjust value if solution fails to converge.)");
    // Undoes the 1 set in the capacity iteration row above, so the table is still printed below
    // but not put to use.
    if (mult <= 0) {
      m.MNW2WELLTAB(W::kCapIter, w) = 0;
      m.MNW2WELLTAB(W::kCapState, w) = 0;
      // a multiplier of 0 or below gives the pump no discharge, or turns it around
      put_free_line(c.out, {"***WARNING*** MNW2 well", shown(name), "has PUMPCAPMULT <= 0 (", mult,
                            "): the capacity table is not used in stress period", KPER});
    }
    c.out.write_line("");
    put_free_line(c.out, {"  Well Capacity Table"});
    put_free_line(c.out, {"   Lift       Discharge"});
    for (int j = 1; j <= pumpcap + 2; ++j)
      fput(c.out, "1X,1P,G12.5,1X,G11.4", m.CapTable(w, j, 1), m.CapTable(w, j, 2));
  }
}

}  // namespace

void GWF2MNW27RP(int IN, int KPER, int IUSIP, int IUDE4, int IUPCG, int IUZRK, int GRIDNUM) {
  // Must come first: the references bound into the context on the next line belong to the grid
  // selected here.
  SGWF2MNW27SETPTR(GRIDNUM);
  Ctx c{mnw2(), gbl(), grid_listing(), input_unit(IN, {}, "MNW2 input")};
  // Definitions are read before the period list, which finds its wells by the names stored there.
  // Later periods keep the tables of the first.
  if (KPER < 2) read_definitions(c, IUSIP, IUDE4, IUPCG, IUZRK);
  read_period(c, KPER);
}

}  // namespace pel
