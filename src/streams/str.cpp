// The stream package on the list frame's storage: item 1 and its options,
// the reach lines of the definitions and the periods, parameter activation,
// the geometry, tributary and diversion tables with the checks the routing
// needs, the routing pass shared by formulate and budget, and the budget
// with its records and per-reach table.
#include "streams/str.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "basic/bas.h"
#include "basic/budget.h"
#include "basic/global.h"
#include "util/arrayread.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "util/listread.h"
#include "basic/params.h"
#include "util/record.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

// Passes stream water down the reach rows and exchanges it with the aquifer cells under them.
// Allocation sizes the list and the segment tables. Each new period then fills the active rows,
// checks their order and rebuilds the tables. Formulate and budget both run route() and differ in
// the callback they hand it. Since route() goes down the rows once, whatever a segment draws on
// must be listed above it, which is why segments must increase and tributaries and upstream
// segments need lower numbers. A row's stored outflow outlives the pass and enters the computed
// stage of the next one.
constexpr std::string_view kLeakText = "  STREAM LEAKAGE";
constexpr std::string_view kFlowText = "STREAM FLOW OUT ";
constexpr std::size_t kReachLineLength = 300;
constexpr std::string_view kReachHead =
    "4X,\"LAYER   ROW    COL    SEGMENT   REACH   STREAMFLOW\",6X,"
    "\"STREAM    STREAMBED     STREAMBED BOT  STREAMBED TOP\"";
constexpr std::string_view kReachLabel =
    "                          NUMBER   NUMBER                   STAGE   CONDUCTANCE      ELEVATION      ELEVATION";
constexpr std::string_view kReachRow = "2X,I6,2I7,2I9,7X,G11.4,G12.4,G11.4,4X,2G13.4,20G16.4";

// Declared ahead because kStr holds its address, while the definition needs the reading helpers
// that come after kStr.
void read_block(BoundaryList& b, const ListMember& m, int n, int first, int in, std::string_view label);

// Activation is not delegated: the activate slot is null and the scale range 0 to -1 is empty, as
// activate() below copies a parameter's reaches and multiplies their conductance itself.
constexpr ListMember kStr{
    .type = "STR",
    .pkgword = "STR",
    .nvalues = kStrAux,
    .ntrailing = kStrTrailing,
    .scale_first = 0,
    .scale_last = -1,
    .maxaux = kMaxAuxNames,
    .cbc_flag = false,
    .banner = "1X,/,1X,\"STR -- STREAM PACKAGE, VERSION 7, 5/2/2005 \",\"INPUT READ FROM UNIT \",I4",
    .max_text = " ACTIVE STREAM NODES AT ONE TIME",
    .aux_text = "AUXILIARY STREAM VARIABLE: ",
    .noprint_text = "",  // the package has no NOPRINT option
    .npar_text = " Stream parameters",
    .def_label = kReachLabel,
    .list_label = kReachLabel,
    .reuse_text = "REUSING STREAM NODES FROM LAST STRESS PERIOD",
    .limit_head = "THE NUMBER OF ACTIVE STREAM CELLS (",
    .limit_tail = ") IS GREATER THAN MXACTS(",
    .budget_text = kLeakText,
    .rate_word = "REACH ",
    .rate_text = "   RATE ",
    .read_block = read_block,
    .activate = nullptr,
    .echo_instances = true,
    .warn_dropped_aux = true,
};

Unit& str_unit(int in) { return input_unit(in, {}, "STR input"); }

// Layer, row, column, segment and reach number live in the float rows beside the real values. A
// float holds whole numbers exactly up to 16777216, so the cast returns what was read below that
// limit.
int as_int(float v) { return static_cast<int>(v); }

// Lets a check made long after reading still name the input line of a reach. Rows count from 1,
// and activate() copies the line number along with the row, so a parameter's reach points to its
// definition.
InputPlace row_place(const Str& d, int row) { return {d.file, d.LINE[static_cast<std::size_t>(row - 1)]}; }

// ---- reach lines ------------------------------------------------------------------

void echo_reach(Unit& out, const float* e, int naux) {
  // The row format ends in a repeat group for the auxiliary values; activate() passes naux 0,
  // which hands over an empty span and leaves the ten reach values alone on the line.
  fput(out, kReachRow, as_int(e[kStrLayer]), as_int(e[kStrRow]), as_int(e[kStrCol]), as_int(e[kStrSeg]),
       as_int(e[kStrReach]), e[kStrFlow], e[kStrStage], e[kStrCond], e[kStrBot], e[kStrTop],
       std::span<const float>(e + kStrAux, static_cast<std::size_t>(naux)));
}

// Fixed columns of a reach line: 5I5, F15, 4F10 (a blank field reads as 0).
void read_fixed_reach(const std::string& line, const InputPlace& where, int* idx, float* val) {
  static const char* const kWhat[10] = {"layer", "row",   "column",      "segment",         "reach",
                                        "flow",  "stage", "conductance", "streambed bottom", "streambed top"};
  // The widths add up to 5 x 5 + 15 + 4 x 10 = 80 columns, which is why the caller goes on at
  // column 81 for the auxiliary values.
  static const int kWidth[10] = {5, 5, 5, 5, 5, 15, 10, 10, 10, 10};
  FixedFields fields(line, where);
  for (int f = 0; f < 10; ++f) {
    const auto what = [&] { return std::string("the ") + kWhat[f] + " of a stream reach"; };
    const std::size_t width = static_cast<std::size_t>(kWidth[f]);
    // The ten fields split into five integers and five reals, so field 7, the conductance, lands
    // in val[2].
    if (f < 5)
      idx[f] = fields.next_int(what, width);
    else
      val[f - 5] = fields.next_real(what, width);
  }
}

// n reach lines of unit `in` into rows first .. first+n-1, echoed when
// `echo`; each checked against the grid (after its echo) and for a segment
// 1 .. NSS and a reach number of at least 1.
void read_reaches(Str& d, int n, int first, int in, bool echo) {
  // An empty block returns before the heading, so the listing shows no table without rows.
  if (n <= 0) return;
  BoundaryList& b = d.list;
  assert(first >= 1 && first - 1 + n <= b.MXROW);
  const ModelGlobal& g = gbl();
  const int iout = g.LISTUNIT;
  Unit& out = grid_listing();
  Unit& u = str_unit(in);
  if (echo) {
    out.write_line("");
    fput(out, kReachHead);
    ULISTLABEL(iout, kReachLabel, b.AUXNAME, b.NAUX);
  }
  std::string line;
  for (int nn = 1; nn <= n; ++nn) {
    if (!read_line_fixed(u, line, kReachLineLength))
      stop_with_message(out, input_message(place_of(u),
                                           "stream reach " + std::to_string(nn) + " of " + std::to_string(n) + " expected",
                                           kEndOfFile));
    // Both counts start at 1: with first = 11 the first line read goes to row 11. Messages about a
    // missing line use nn, the position within this block.
    const int row = first + nn - 1;
    float* e = b.entry(row);
    WordReader w(line, in, iout);
    int idx[5] = {0, 0, 0, 0, 0};
    float val[5] = {0, 0, 0, 0, 0};
    if (g.FREEFLAG != 0) {
      for (int& x : idx) x = w.next_int();
      for (float& x : val) x = w.next_real();
    } else {
      read_fixed_reach(line, w.place(), idx, val);
      // The fixed fields were taken from the line by another reader, so w has not moved and must
      // be set past them before it reads the auxiliary values.
      w.set_column(81);
    }
    // These two loops write by position, 0 to 4 and 5 to 9, while the rest of the code reads by
    // the kStr names. The names from kStrLayer to kStrTop must therefore keep the order of the
    // input fields.
    for (int f = 0; f < 5; ++f) e[f] = static_cast<float>(idx[f]);
    for (int f = 0; f < 5; ++f) e[5 + f] = val[f];
    for (int a = 0; a < b.NAUX; ++a) e[kStrAux + a] = w.next_real();
    // Rows are filled anew in later periods; clearing the trailing values keeps the geometry and
    // flows of an earlier reach out of the new one.
    std::fill(e + b.NVAL - kStrTrailing, e + b.NVAL, 0.0f);
    d.LINE[static_cast<std::size_t>(row - 1)] = w.place().line;
    if (echo) echo_reach(out, e, b.NAUX);
    // Checked after the echo so that a stop finds the offending values already in the listing.
    check_list_cell(out, idx[0], idx[1], idx[2], nn, w.place(), g.NLAY, g.NROW, g.NCOL);
    // The segment number minus 1 indexes FIRSTROW, DIVSEG and SEGOUT without a further test, so
    // this range must hold for every row stored.
    if (idx[3] < 1 || idx[3] > d.NSS)
      stop_input(w.place(), "the segment of a stream reach must be from 1 to " + std::to_string(d.NSS),
                 std::to_string(idx[3]));
    if (idx[4] < 1)
      stop_input(w.place(), "the reach number of a stream reach must be 1 or more", std::to_string(idx[4]));
  }
}

// The definitions' reaches, always echoed.
void read_block(BoundaryList&, const ListMember&, int n, int first, int in, std::string_view) {
  // Works on the whole package data instead of the list it is given, because the reader also needs
  // NSS and LINE, which lie outside the list.
  read_reaches(STRDATA.get(), n, first, in, true);
}

// ---- period ------------------------------------------------------------------------

// The active rows in the order the routing needs: segments in increasing
// number, the reaches of each numbered 1, 2, ... in turn.  Builds FIRSTROW.
void check_order(Str& d) {
  const BoundaryList& b = d.list;
  // Zero marks a segment without active reaches in this period; route() relies on it to leave out
  // a diversion that is not there.
  std::fill(d.FIRSTROW.begin(), d.FIRSTROW.end(), 0);
  for (int n = 1; n <= b.NACT; ++n) {
    const float* e = b.entry(n);
    const int g = as_int(e[kStrSeg]), k = as_int(e[kStrReach]);
    // The row before the first counts as segment 0, reach 0, so the first active row is held to
    // the same rule and must be reach 1 of its segment.
    const int pg = n > 1 ? as_int(b.entry(n - 1)[kStrSeg]) : 0;
    const int pk = n > 1 ? as_int(b.entry(n - 1)[kStrReach]) : 0;
    std::string bad;
    // Segment numbers may have gaps but not return: the rows 1/1, 1/2, 3/1 (segment/reach) pass
    // and give FIRSTROW 1, 0, 3, while 1/1, 2/1, 1/2 stops at the third row.
    if (g == pg && k != pk + 1)
      bad = "reach " + std::to_string(pk) + " of segment " + std::to_string(g) + " must be followed by reach " +
            std::to_string(pk + 1);
    else if (g != pg && g < pg)
      bad = "the segments must be listed in increasing order: segment " + std::to_string(g) + " after segment " +
            std::to_string(pg);
    else if (g != pg && k != 1)
      bad = "the reaches of segment " + std::to_string(g) + " must be numbered from 1";
    if (!bad.empty())
      stop_input(row_place(d, n), "STR active reach " + std::to_string(n) + ": " + bad,
                 "segment " + std::to_string(g) + " reach " + std::to_string(k));
    if (k == 1) d.FIRSTROW[static_cast<std::size_t>(g - 1)] = n;
  }
}

// One parameter named in a period: its (instance's) reaches copied behind
// the active ones, the conductance times the parameter's value.
void activate(Str& d, int in, bool echo, bool first_param) {
  BoundaryList& b = d.list;
  const int iout = gbl().LISTUNIT;
  Unit& out = grid_listing();
  int first = 0, last = 0;
  float value = 0.0f;
  UPARLSTLOC(in, "STR", iout, "STR", first, last, value, "GWF2STR7RP");
  const int count = last - first + 1;
  // Summed in 64 bits, so that a large count is compared with the limit instead of wrapping
  // around.
  const long long total = static_cast<long long>(b.NACT) + count;
  if (total > b.mxact())
    stop_with_text_at(out, fstr("1X,/,1X,A,I6,A,I6,\")\"", kStr.limit_head, total, kStr.limit_tail, b.mxact()),
                      place_of(str_unit(in)));
  if (echo && first_param) {
    out.write_line("");
    fput(out, kReachHead);
    fput(out, "27X,\"NUMBER   NUMBER                   STAGE   CONDUCTANCE\",6X,\"ELEVATION      ELEVATION\"");
    fput(out, "3X,A", std::string(110, '-'));
  }
  // The reach values with the auxiliary ones (the definition's, so that
  // records carry them), the results cleared.
  const std::size_t ncopy = static_cast<std::size_t>(b.NVAL - kStrTrailing);
  // The definition rows stay untouched behind the active ones, so a later period can activate them
  // again with another value. With 3 active rows and 2 reaches in the parameter, the copies go to
  // rows 4 and 5.
  for (int i = 0; i < count; ++i) {
    assert(first + i >= b.PARROW && first + i <= b.MXROW);
    const float* src = b.entry(first + i);
    const int row = b.NACT + 1 + i;
    float* e = b.entry(row);
    std::copy(src, src + ncopy, e);
    std::fill(e + ncopy, e + b.NVAL, 0.0f);
    e[kStrCond] = src[kStrCond] * value;
    d.LINE[static_cast<std::size_t>(row - 1)] = d.LINE[static_cast<std::size_t>(first + i - 1)];
    // A finite conductance times a finite parameter value can still exceed single precision;
    // stopping here keeps an infinite coefficient out of the equations.
    if (!stays_finite(src[kStrCond], e[kStrCond]))
      stop_input(row_place(d, first + i),
                 "the conductance of a stream reach times the parameter value " + value_text(value) +
                     " is not a finite number",
                 value_text(src[kStrCond]));
    if (echo) echo_reach(out, e, 0);
  }
  // Raised after the loop, since the target rows are counted from the old number of active
  // reaches.
  b.NACT = static_cast<int>(total);
}

// Width, slope and roughness of every active reach.
void read_geometry(Str& d, int in, bool echo) {
  BoundaryList& b = d.list;
  Unit& out = grid_listing();
  Unit& u = str_unit(in);
  // Tested here and not when item 1 is read, because the constant matters just for computed
  // stages; without them a value of 0 is accepted.
  if (!(d.CONST > 0.0f))
    stop_input(d.item1, "with computed stages the constant of the stage equation must be greater than 0",
               value_text(d.CONST));
  if (echo) {
    out.write_line("");
    fput(out, "4X,\"LAYER\",3X,\"ROW\",4X,\"COL   \",\" SEGMENT\",3X,\"REACH\",8X,\"STREAM\",13X,\"STREAM\",10X,"
              "\"ROUGH\"");
    fput(out, "27X,\"NUMBER\",3X,\"NUMBER\",8X,\"WIDTH\",14X,\"SLOPE\",10X,\"COEF.\"");
    fput(out, "3X,A", std::string(110, '-'));
  }
  static const char* const kWhat[3] = {"width", "slope", "roughness coefficient"};
  for (int n = 1; n <= b.NACT; ++n) {
    float v[3] = {0, 0, 0};
    RecordReader r(u, gbl().FREEFLAG != 0, "(3F10.0)");
    r.read(std::span<float>(v, 3));
    r.finish();
    float* e = b.entry(n);
    for (int f = 0; f < 3; ++f) {
      // Written as "not greater than 0" so that a NaN, for which every comparison is false, is
      // refused too.
      if (!(v[f] > 0.0f) || !std::isfinite(v[f]))
        stop_input(place_of(u),
                   "the " + std::string(kWhat[f]) + " of active stream reach " + std::to_string(n) +
                       " must be a finite number greater than 0",
                   value_text(v[f]));
      // Stored by position: width, slope and roughness must be the first three trailing values, in
      // this order, for route() to find them by name.
      e[b.NVAL - kStrTrailing + f] = v[f];
    }
    // The divisor of the depth must not vanish or overflow in single precision.
    const float divisor = d.CONST * v[0] * std::sqrt(v[1]);
    // Positive factors do not ensure a positive product: with a constant of 1, width 1.0E-30 and
    // slope 1.0E-36, the result of 1.0E-48 rounds to 0 in single precision. The expression is the
    // divisor of route(), so what passes here can be divided by there.
    if (!(divisor > 0.0f) || !std::isfinite(divisor))
      stop_input(place_of(u),
                 "the stage constant " + value_text(d.CONST) + " times the width and the square root of the slope of "
                     "active stream reach " + std::to_string(n) + " is not a finite number greater than 0",
                 value_text(divisor));
    if (echo)
      fput(out, "2X,I6,2I7,2I9,7X,G12.4,4X,G13.4,4X,G12.4", as_int(e[kStrLayer]), as_int(e[kStrRow]),
           as_int(e[kStrCol]), as_int(e[kStrSeg]), as_int(e[kStrReach]), v[0], v[1], v[2]);
  }
}

// TRIBSEG is one flat table with NTRIB entries per segment: with NTRIB 3, segment 4 owns entries 9
// to 11. One record is read for each segment from 1 to NSS, whether or not it has active reaches.
void read_tributaries(Str& d, int in, bool echo) {
  Unit& out = grid_listing();
  Unit& u = str_unit(in);
  if (echo) {
    out.write_line("");
    fput(out, "30X,\"MAXIMUM NUMBER OF TRIBUTARY STREAMS IS \",I6", d.NTRIB);
    out.write_line("");
    fput(out, "21X,\"STREAM SEGMENT\",15X,\"TRIBUTARY STREAM SEGMENT NUMBERS\"");
  }
  for (int s = 1; s <= d.NSS; ++s) {
    const std::span<int> t(d.TRIBSEG.data() + static_cast<std::size_t>(s - 1) * d.NTRIB,
                           static_cast<std::size_t>(d.NTRIB));
    RecordReader r(u, gbl().FREEFLAG != 0, "(10I5)");
    r.read(t);
    r.finish();
    if (echo) fput(out, "19X,I6,20X,10I5:/(45X,10I5)", s, std::span<const int>(t));
    // A tributary must have a lower number because route() sums outflows already computed in the
    // same pass; a 0 fills an unused place and is skipped there.
    for (const int x : t)
      if (x < 0 || x >= s)
        stop_input(place_of(u),
                   "a tributary of stream segment " + std::to_string(s) +
                       " must be 0 (none) or a segment numbered below it",
                   std::to_string(x));
  }
}

// Reads one upstream segment for each segment number, active or not. The lower number demanded of
// it ensures that its outflow, and whether it can supply its diversions, is settled before the
// diverted segment is reached.
void read_diversions(Str& d, int in, bool echo) {
  Unit& out = grid_listing();
  Unit& u = str_unit(in);
  if (echo) {
    out.write_line("");
    fput(out, "10X,\"DIVERSION SEGMENT NUMBER\",10X,\"UPSTREAM SEGMENT NUMBER\"");
  }
  for (int s = 1; s <= d.NSS; ++s) {
    int up = 0;
    RecordReader r(u, gbl().FREEFLAG != 0, "(I10)");
    r.read(up);
    r.finish();
    if (echo) fput(out, "19X,I6,27X,I6", s, up);
    if (up < 0 || up >= s)
      stop_input(place_of(u),
                 "the upstream segment of stream segment " + std::to_string(s) +
                     " must be 0 (no diversion) or a segment numbered below it",
                 std::to_string(up));
    d.DIVSEG[static_cast<std::size_t>(s - 1)] = up;
  }
}

// The diversions of each upstream segment in increasing order, for the
// routing pass.
void build_diversion_lists(Str& d) {
  const std::size_t nss = static_cast<std::size_t>(d.NSS);
  // Counts per upstream segment are turned into start offsets by a running sum. With DIVSEG = 0,
  // 1, 1, 2 the counts give DIVSTART = 0, 2, 3, 3, 3 and DIVLIST = 2, 3, 4: the diversions of
  // segment u lie at DIVSTART[u-1] up to but not including DIVSTART[u].
  d.DIVSTART.assign(nss + 1, 0);
  for (const int up : d.DIVSEG)
    if (up > 0) ++d.DIVSTART[static_cast<std::size_t>(up)];
  for (std::size_t s = 1; s <= nss; ++s) d.DIVSTART[s] += d.DIVSTART[s - 1];
  d.DIVLIST.assign(static_cast<std::size_t>(d.DIVSTART[nss]), 0);
  // A separate copy serves as the write positions, because DIVSTART itself must keep the offsets
  // for route().
  std::vector<int> next(d.DIVSTART.begin(), d.DIVSTART.end() - 1);
  for (std::size_t j = 1; j <= nss; ++j) {
    const int up = d.DIVSEG[j - 1];
    if (up > 0) d.DIVLIST[static_cast<std::size_t>(next[static_cast<std::size_t>(up - 1)]++)] = static_cast<int>(j);
  }
}

// ---- the routing pass -----------------------------------------------------------------

// What the pass found at one reach, for the caller's terms or budget.
struct ReachFlow {
  std::size_t cell;
  bool active;      // IBOUND > 0
  bool head_dep;    // the leakage depends on the head: C (Hl - h)
  float cond, hl;   // conductance and leakage stage
  // Leakage is positive from the stream to the aquifer and negative for a gaining reach. The
  // outflow is that of the reach itself, before diversions are taken from the end of its segment.
  float qin, leak, qout;
};

// One pass down the active rows with the current heads: inflows, stages,
// leakage, the upstream outflows and diversions; `f(n, flow)` is called at
// every reach after its results are stored.
template <class F>
void route(Str& d, const CellView& v, F&& f) {
  // Besides calling f, the pass rewrites stage, inflow, leakage and outflow in the rows, so
  // running it again with the same heads can give other computed stages, as these use the outflow
  // stored before.
  BoundaryList& b = d.list;
  // A shortfall holds for one pass; with other heads the same segment may supply its diversions
  // again.
  std::fill(d.DIVSHORT.begin(), d.DIVSHORT.end(), 0);
  const int qout_at = b.NVAL - kStrTrailing + kStrQout;
  for (int n = 1; n <= b.NACT; ++n) {
    float* e = b.entry(n);
    const int g = as_int(e[kStrSeg]), k = as_int(e[kStrReach]);
    float qin = 0.0f;
    int up = 0;  // the segment listed before this one, at a first reach
    if (k > 1) {
      // check_order() has made sure that the row above is the preceding reach of the same segment.
      qin = b.entry(n - 1)[qout_at];
    } else {
      qin = e[kStrFlow];
      // Reaching a new segment closes the one listed before it: its last outflow, less what its
      // diversions ask for, becomes SEGOUT. The last segment in the list is not closed, and none
      // listed after it could draw on it.
      if (n > 1) {
        up = as_int(b.entry(n - 1)[kStrSeg]);
        float& out = d.SEGOUT[static_cast<std::size_t>(up - 1)];
        out = b.entry(n - 1)[qout_at];
        const float whole = out;
        for (int x = d.DIVSTART[static_cast<std::size_t>(up - 1)]; x < d.DIVSTART[static_cast<std::size_t>(up)]; ++x) {
          const int m = d.FIRSTROW[static_cast<std::size_t>(d.DIVLIST[static_cast<std::size_t>(x)] - 1)];
          if (m == 0) continue;
          // Diversions are taken in full or not at all. From an outflow of 10, requests of 4 and 7
          // leave 6 and then -1, so the segment is marked short, its outflow goes back to 10 and
          // both diversions start with 0.
          const float rest = out - b.entry(m)[kStrFlow];
          if (rest >= 0.0f)
            out = rest;
          else
            d.DIVSHORT[static_cast<std::size_t>(up - 1)] = 1;
        }
        // A segment that falls short feeds none of its diversions, so the
        // water of those taken before the shortfall stays in the stream.
        if (d.DIVSHORT[static_cast<std::size_t>(up - 1)] == 1) out = whole;
      }
      const int from = d.DIVSEG[static_cast<std::size_t>(g - 1)];
      // Comes before the test for a negative inflow: the 0 set here is not negative, so a
      // diversion that got nothing does not collect tributary flow instead.
      if (from > 0 && d.DIVSHORT[static_cast<std::size_t>(from - 1)] == 1) qin = 0.0f;
      // A negative flow given for a first reach is a signal, not an amount: the inflow is then the
      // sum of the tributaries' outflows, left after their diversions.
      if (qin < 0.0f) {
        qin = 0.0f;
        const int* t = d.TRIBSEG.data() + static_cast<std::size_t>(g - 1) * d.NTRIB;
        for (int x = 0; x < d.NTRIB; ++x)
          if (t[x] >= 1) qin += d.SEGOUT[static_cast<std::size_t>(t[x] - 1)];
      }
    }
    float* res = e + (b.NVAL - kStrTrailing);
    // Manning's equation for a wide channel, solved for depth. The mean flow takes the new inflow
    // and the outflow stored by the previous pass, as this pass's outflow depends on the stage.
    // Inflow 12 and old outflow 8 give 10; with roughness 0.03, constant 1, width 10 and slope
    // 0.0001 the base is 0.3 / 0.1 = 3 and the depth 3^0.6, about 1.93. Without flow the stage
    // falls to the streambed top.
    if (d.ICALC > 0) {
      const float qbar = (qin + res[kStrQout]) / 2.0f;
      const float base = res[kStrRough] * qbar / (d.CONST * res[kStrWidth] * std::sqrt(res[kStrSlope]));
      const float depth = base > 0.0f ? std::pow(base, 0.6f) : 0.0f;
      e[kStrStage] = e[kStrTop] + depth;
    }
    // Starts as a reach without leakage, so over a cell whose IBOUND is 0 or negative the inflow
    // passes on unchanged.
    ReachFlow r{b.cell(n).n, false, false, e[kStrCond], 0.0f, qin, 0.0f, qin};
    if (v.ibound[r.cell] > 0) {
      r.active = true;
      const StrLeakage s = str_leakage(e, qin, v.hnew[r.cell]);
      r.hl = s.stage;
      r.head_dep = s.head_dep;
      r.leak = s.leak;
      // A reach cannot lose more than flows in: with inflow 5 and a computed leakage of 8, it
      // loses 5 and runs dry. That loss no longer varies with the head, so the flag is cleared and
      // formulate treats it as a fixed rate.
      if (qin < r.leak) {
        r.leak = qin;
        r.head_dep = false;
      }
    }
    // Puts the outflow left after diversions into the last row of the segment just closed. The
    // budget records, the table and the next pass's mean flow at that reach thus see the reduced
    // value, though its callback was given the full one.
    if (up > 0 && g > 1) b.entry(n - 1)[qout_at] = d.SEGOUT[static_cast<std::size_t>(up - 1)];
    r.qout = qin - r.leak;
    res[kStrQout] = r.qout;
    res[kStrQin] = qin;
    res[kStrLeak] = r.leak;
    f(n, r);
  }
}

}  // namespace

// Leakage is conductance times the stage less the head, or less the streambed bottom once the head
// has dropped to it or below. With conductance 2, stage 10 and bottom 8, a head of 9 gives 2,
// while heads of 8 and 5 both give 4, so the rate does not jump where the form changes.
StrLeakage str_leakage(const float* e, float qin, double head) {
  StrLeakage s;
  // A reach without inflow has no water standing in it, so its stage is the streambed top; a head
  // above that still discharges into the stream.
  s.stage = qin <= 0.0f ? e[kStrTop] : e[kStrStage];
  const float h = static_cast<float>(head);
  const float bot = e[kStrBot];
  s.head_dep = h > bot;
  s.leak = e[kStrCond] * (s.stage - (s.head_dep ? h : bot));
  return s;
}

void SGWF2STR7SAVEPTR(int grid) { STRDATA.save(grid); }
void SGWF2STR7SETPTR(int grid) { STRDATA.restore(grid); }

void GWF2STR7AR(int in, int grid) {
  Str& d = STRDATA.create();
  BoundaryList& b = d.list;
  const ModelGlobal& g = gbl();
  const int iout = g.LISTUNIT;
  Unit& out = grid_listing();
  fput(out, kStr.banner, in);
  b.NACT = 0;
  b.NNPAR = 0;
  b.CBUNIT = 0;
  std::string line;
  USKIPCOMMENTS(in, iout, line);
  ListHeader h;
  UPARLSTCOUNT(in, iout, line, b.NPAR, h.nparrows);
  Unit& u = str_unit(in);
  // Taken once comments and the parameter count are dealt with, so that later messages about item
  // 1 point to its own line.
  d.item1 = place_of(u);
  d.file = d.item1.file;

  // Item 1: five integers, the real constant, two integers.
  int iv[7] = {0, 0, 0, 0, 0, 0, 0};
  WordReader w(line, in, iout);
  if (g.FREEFLAG != 0) {
    for (int f = 0; f < 5; ++f) iv[f] = w.next_int();
    d.CONST = w.next_real();
    iv[5] = w.next_int();
    iv[6] = w.next_int();
  } else {
    FixedFields fields(line, d.item1);
    // The real constant is the sixth of eight fields, so the integers after it move down one
    // place: fields 7 and 8 go to iv[5] and iv[6].
    for (int f = 0; f < 8; ++f) {
      const auto what = [&] { return "field " + std::to_string(f + 1) + " of item 1"; };
      if (f == 5)
        d.CONST = fields.next_real(what);
      else
        iv[f < 5 ? f : f - 1] = fields.next_int(what);
    }
    w.set_column(81);
  }
  h.mxact = iv[0];
  // A negative number of segments becomes 0; a reach line then stops, as no segment number can lie
  // from 1 to 0.
  d.NSS = std::max(0, iv[1]);
  d.NTRIB = iv[2];
  d.NDIV = iv[3];
  d.ICALC = iv[4];
  d.LEAKUNIT = iv[5];
  d.FLOWUNIT = iv[6];

  list_header_notes(b, kStr, h.mxact, u);  // a negative maximum stops here
  fput(out, "1X,\"NUMBER OF STREAM SEGMENTS IS \",I6", d.NSS);
  fput(out, "1X,\"NUMBER OF STREAM TRIBUTARIES IS \",I6", d.NTRIB);
  // Must hold before the tables are sized, because the number becomes an unsigned factor of the
  // length of TRIBSEG.
  if (d.NTRIB < 0)
    stop_input(d.item1, "the number of tributaries of a segment must be 0 or more", std::to_string(d.NTRIB));
  if (d.NDIV < 0)
    stop_input(d.item1, "the diversion flag must be 0 (none) or more", std::to_string(d.NDIV));
  if (d.NDIV > 0) fput(out, "1X,A", "DIVERSIONS FROM STREAMS HAVE BEEN SPECIFIED");
  if (d.ICALC > 0) fput(out, "1X,\"STREAM STAGES WILL BE CALCULATED USING A CONSTANT OF \",F10.4", d.CONST);
  if (d.LEAKUNIT > 0) {
    fput(out, "1X,\"CELL BUDGETS WILL BE SAVED ON UNITS \",I4,\" AND \",I4", d.LEAKUNIT, d.FLOWUNIT);
    check_cbc_unit(d.LEAKUNIT, u, "STR");
    // Flow-out records are written only beside leakage records.
    if (d.FLOWUNIT > 0) check_cbc_unit(d.FLOWUNIT, u, "STR");
  }

  list_read_options(b, kStr, w, d.item1);
  // Follows the options, which settle the number of auxiliary values and with it the row width,
  // and precedes the allocation it protects. The rows are added up in 64 bits.
  check_list_size(static_cast<long long>(h.mxact) + h.nparrows, kStrAux + b.NAUX + kStrTrailing, d.item1,
                  "the STR reach list");
  // Each segment takes NTRIB entries in TRIBSEG and about one in each of the six other tables,
  // from DIVSEG to DIVLIST.
  check_list_size(d.NSS, static_cast<long long>(d.NTRIB) + 6, d.item1, "the STR segment tables");
  list_allocate(b, kStr, h);
  const std::size_t nss = static_cast<std::size_t>(d.NSS);
  d.TRIBSEG.assign(nss * static_cast<std::size_t>(d.NTRIB), 0);
  d.DIVSEG.assign(nss, 0);
  d.SEGOUT.assign(nss, 0.0f);
  d.DIVSHORT.assign(nss, 0);
  d.FIRSTROW.assign(nss, 0);
  d.DIVSTART.assign(nss + 1, 0);
  d.DIVLIST.clear();
  // Sized with the rows of the parameter definitions included, and set up before these are read,
  // since read_reaches() stores a line number for each row.
  d.LINE.assign(static_cast<std::size_t>(b.MXROW), 0);
  list_read_definitions(b, kStr, in);
  SGWF2STR7SAVEPTR(grid);
}

void GWF2STR7RP(int in, int grid) {
  SGWF2STR7SETPTR(grid);
  Str& d = STRDATA.get();
  BoundaryList& b = d.list;
  Unit& out = grid_listing();
  if (b.MXROW < 1) return;
  Unit& u = str_unit(in);
  int v[3] = {0, 0, 0};
  {
    RecordReader r(u, gbl().FREEFLAG != 0, "(3I10)");
    r.read(std::span<int>(v, 3));
    r.finish();
  }
  const int count = v[0];
  // The second number suppresses the echo of the input when it is not 0; the third, kept in
  // PRTFLAG, suppresses the table of the budget when positive.
  const bool echo = v[1] == 0;
  d.PRTFLAG = v[2];
  if (b.NPAR == 0) {
    // Reuse leaves rows, segment tables and stored outflows as they are, so computed stages carry
    // on from the last pass. No geometry, tributary or diversion records are read in such a
    // period.
    if (count < 0) {
      fput(out, "1X,/,1X,A", kStr.reuse_text);
      return;
    }
    if (count > b.mxact())
      stop_with_text_at(out, fstr("1X,/,1X,A,I6,A,I6,\")\"", kStr.limit_head, count, kStr.limit_tail, b.mxact()),
                        place_of(u));
    b.NACT = count;
    read_reaches(d, count, 1, in, echo);
  } else {
    UPARDEACTIVATE("STR");
    // With parameters the count is the number of parameters named, not of reaches; activate()
    // appends to the active rows, so they must start from none.
    b.NACT = 0;
    for (int p = 1; p <= count; ++p) activate(d, in, echo, p == 1);
  }
  list_store_cells(b);
  fput(out, "1X,/,1X,I6,\" STREAM REACHES\"", b.NACT);
  if (b.NACT == 0) return;
  // Comes first because it fills FIRSTROW and stops on a bad order before further records are
  // read. The geometry, tributary and diversion records then follow in the order in which they
  // stand in the input.
  check_order(d);
  if (d.ICALC > 0) read_geometry(d, in, echo);
  // Cleared for the case that no tributaries or diversions are specified, when the readers below
  // do not run; route() takes 0 as none.
  std::fill(d.TRIBSEG.begin(), d.TRIBSEG.end(), 0);
  std::fill(d.DIVSEG.begin(), d.DIVSEG.end(), 0);
  if (d.NTRIB > 0) read_tributaries(d, in, echo);
  if (d.NDIV > 0) read_diversions(d, in, echo);
  build_diversion_lists(d);
  // With the old outflow at 0, the first computed stage of the period rests on half the inflow.
  for (int n = 1; n <= b.NACT; ++n) {
    d.trailing(n, kStrQout) = 0.0f;
    d.trailing(n, kStrQin) = 0.0f;
    d.trailing(n, kStrLeak) = 0.0f;
  }
}

void GWF2STR7FORM(int grid) {
  SGWF2STR7SETPTR(grid);
  Str& d = STRDATA.get();
  if (d.list.NACT < 1) return;
  const CellView v = cell_view(gbl());
  route(d, v, [&](int, const ReachFlow& r) {
    // A reach without inflow still adds its terms when it gains water. With neither inflow nor
    // gain its leakage has been cut to 0 and there is nothing to add.
    if (!r.active || !(r.qin > 0.0f || r.leak < 0.0f)) return;
    if (r.head_dep) {
      // The leakage C (Hl - h) is split: the part with the unknown head goes to the diagonal, the
      // known part to the right-hand side. Conductance 2 and stage 10 take 20 from the right-hand
      // side and 2 from the diagonal.
      v.rhs[r.cell] -= static_cast<double>(r.cond * r.hl);
      v.diag[r.cell] -= static_cast<double>(r.cond);
    } else {
      v.rhs[r.cell] -= static_cast<double>(r.leak);
    }
  });
}

void GWF2STR7BUD(int KSTP, int KPER, int grid) {
  SGWF2STR7SETPTR(grid);
  Str& d = STRDATA.get();
  BoundaryList& b = d.list;
  ModelGlobal& g = gbl();
  const BasicData& bd = bas();
  const CellView v = cell_view(g);
  // Records only with a positive leakage unit; the flow-out records beside them.
  const CbcStep leak = cbc_save_step(d.LEAKUNIT, KSTP, KPER, g, bd);
  const CbcStep flow = cbc_save_step(d.LEAKUNIT > 0 ? d.FLOWUNIT : 0, KSTP, KPER, g, bd);
  const int naux = leak.aux_count(b.NAUX);
  // Announces NACT entries. The callback below writes one for each row, also where the cell is not
  // active and the leakage is 0, so the count matches.
  if (leak.mode == CbcMode::Compact) cbc_begin_list(leak, kLeakText, naux, b.AUXNAME, b.NACT);
  float ratin = 0.0f, ratout = 0.0f;
  if (b.NACT > 0) {
    if (leak.mode == CbcMode::Full) std::fill(v.buff.begin(), v.buff.end(), 0.0f);
    // The pass is run again because the heads have changed since the last formulate; it also
    // refreshes the flows in the rows, which the outflow records and the table read afterwards.
    route(d, v, [&](int n, const ReachFlow& r) {
      if (r.leak >= 0.0f)
        ratin += r.leak;
      else
        ratout -= r.leak;
      // Added, not assigned, as several reaches may lie in one cell.
      if (leak.mode == CbcMode::Full) v.buff[r.cell] += r.leak;
      if (leak.mode == CbcMode::Compact) {
        const EntryCell& c = b.cell(n);
        cbc_list_entry(leak, c.j, c.i, c.k, r.leak,
                       std::span<const float>(b.entry(n) + kStrAux, static_cast<std::size_t>(naux)));
      }
    });
    if (leak.mode == CbcMode::Full) cbc_write_array(leak, kLeakText, v.buff);
  }
  append_budget_row(kLeakText, ratin, ratout);

  // Waits until the leakage array is written, because both use the same buffer, and until the
  // whole pass is over, because a segment's last outflow is reduced for diversions when the next
  // segment begins.
  if (flow.mode == CbcMode::Full) {
    std::fill(v.buff.begin(), v.buff.end(), 0.0f);
    for (int n = 1; n <= b.NACT; ++n)
      if (v.ibound[b.cell(n).n] > 0) v.buff[b.cell(n).n] += d.trailing(n, kStrQout);
    cbc_write_array(flow, kFlowText, v.buff);
  } else if (flow.mode == CbcMode::Compact) {
    cbc_begin_list(flow, kFlowText, 0, b.AUXNAME, b.NACT);
    for (int n = 1; n <= b.NACT; ++n) {
      const EntryCell& c = b.cell(n);
      cbc_list_entry(flow, c.j, c.i, c.k, d.trailing(n, kStrQout), {});
    }
  }

  // A negative leakage unit asks for the table in the listing instead of records; it appears when
  // the step's budget flag is set and the period did not suppress it. The stage column is added
  // just for computed stages.
  if (d.LEAKUNIT < 0 && bd.ICBCFL > 0 && d.PRTFLAG <= 0) {
    Unit& out = grid_listing();
    const bool stage = d.ICALC > 0;
    out.write_line("");
    fput(out, std::string("12X,\"LAYER\",6X,\"ROW\",5X,\"COLUMN\",5X,\"STREAM\",4X,\"REACH\",6X,\"FLOW INTO\",5X,"
                          "\"FLOW INTO\",5X,\"FLOW OUT OF\"") +
                  (stage ? ",5X,\"HEAD IN\"" : ""));
    fput(out, std::string("42X,\"NUMBER\",4X,\"NUMBER\",4X,\"STREAM REACH\",4X,\"AQUIFER\",6X,\"STREAM REACH\"") +
                  (stage ? ",5X,\"STREAM\"" : ""));
    out.write_line("");
    out.write_line("");
    for (int n = 1; n <= b.NACT; ++n) {
      const float* e = b.entry(n);
      constexpr std::string_view kRow = "6X,5I10,4X,G14.7,1X,G14.7,1X,G14.7";
      const int k = as_int(e[kStrLayer]), i = as_int(e[kStrRow]), j = as_int(e[kStrCol]);
      const int sg = as_int(e[kStrSeg]), rc = as_int(e[kStrReach]);
      const float qin = d.trailing(n, kStrQin), lk = d.trailing(n, kStrLeak), qo = d.trailing(n, kStrQout);
      if (stage)
        fput(out, std::string(kRow) + ",2X,F9.2", k, i, j, sg, rc, qin, lk, qo, e[kStrStage]);
      else
        fput(out, kRow, k, i, j, sg, rc, qin, lk, qo);
    }
  }
}

void GWF2STR7DEALLOC(int grid) {
  SGWF2STR7SETPTR(grid);
  STRDATA.release(grid);
}

}  // namespace pel
