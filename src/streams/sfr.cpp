// Streamflow routing: the module (allocation, per-grid save and restore,
// release) and the allocate-and-read routine: options, item 1, the reach
// list with its echo and checks, the segment data of period 1 (without
// parameters) and the definitions of segment parameters.
#include "streams/sfr.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <string>

#include "basic/global.h"
#include "basic/cbcstep.h"
#include "streams/sfr_detail.h"
#include "util/fformat.h"
#include "basic/params.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

// ---- shared pieces ------------------------------------------------------------------

namespace sfrio {

void blank_lines(Unit& out, int n) {
  for (int i = 0; i < n; ++i) out.write_line("");
}

// The members build on one another: r_ reads through src_, and src_ wraps the unit. The reference
// u_ is kept besides so that place() can ask the unit itself for its position.
Record::Record(Unit& u) : u_(u), src_(u), r_(src_) {}
// Going out of scope is what ends a record, so callers put a Record in its own braces and leave
// them before something else reads the unit. While an exception is unwinding the stack finish() is
// skipped, so that a failed read is not followed by more work on the same broken record.
Record::~Record() {
  if (std::uncaught_exceptions() == 0) r_.finish();
}
InputPlace Record::place() const { return place_of(u_); }

// Builds the list of row numbers from the input option, the segment's icalc and the stress period,
// in ascending order. The longest list comes from option 5 with icalc 1 in period 1: rows 6 to 9
// and 18 to 21, eight entries. e.rows must have room for that many, and a new case that adds more
// rows needs a larger array.
EndRows upstream_rows(int isfropt, int icalc, int kper) {
  EndRows e;
  // Appends the rows a to b, both ends included, behind those already in the list. There is no
  // bounds check here; a greater than b appends nothing.
  auto add = [&e](int a, int b) {
    for (int r = a; r <= b; ++r) e.rows[e.n++] = r;
  };
  const bool first = kper == 1;
  switch (isfropt) {
    case 0:
      if (icalc <= 0) add(6, 10);
      else if (icalc == 1) add(6, 9);
      else add(6, 8);
      break;
    // Option 1 has no branch for icalc of 2 or more, so such a segment gets an empty list and e.n
    // stays as EndRows starts it.
    case 1:
      if (icalc <= 0) add(9, 10);
      else if (icalc == 1) add(9, 9);
      break;
    // Options 2 and 3 differ from option 1 in one point: with icalc 1, row 9 counts in period 1
    // and the list is empty in later periods.
    case 2:
    case 3:
      if (icalc <= 0) add(9, 10);
      else if (icalc == 1 && first) add(9, 9);
      break;
    case 4:
    case 5: {
      // Option 5 carries one row more than option 4 at the end of its second block, row 21. This
      // bound matters in period 1 with icalc 1 or 2 and nowhere else.
      const int last_uz = isfropt == 4 ? 20 : 21;
      if (icalc <= 0) {
        add(6, 10);
      } else if (icalc == 1 || icalc == 2) {
        // For icalc 1 and 2 the period decides. Option 4 with icalc 2 gives 6, 7, 8, 18, 19, 20 in
        // period 1 and row 6 alone afterwards.
        if (first) {
          add(6, icalc == 1 ? 9 : 8);
          add(18, last_uz);
        } else {
          add(6, 6);
        }
      } else {
        add(6, 8);
      }
      break;
    }
    default:
      break;
  }
  return e;
}

}  // namespace sfrio

namespace {

constexpr int kMaxCount = 10'000'000;            // reaches, segments, parameter segments
constexpr std::int64_t kMaxElements = 1'000'000'000;  // elements of one array

using sfrio::blank_lines;

// A count read from item 1 that cannot size the module stops the run.
void check_count(const InputPlace& where, std::string_view what, std::int64_t v, std::int64_t lo, std::int64_t hi) {
  // Both limits are themselves allowed values. The value comes in as 64 bits so that a count can
  // be tested before it is narrowed to int.
  if (v < lo || v > hi)
    stop_input(where, std::string(what) + " must be " + std::to_string(lo) + " to " + std::to_string(hi),
               std::to_string(v));
}

// Extent of one array dimension product, checked in 64 bits.
int extent_product(const InputPlace& where, std::string_view what, std::int64_t a, std::int64_t b,
                   std::int64_t c = 1) {
  const std::int64_t n = a * b * c;
  if (n > kMaxElements)
    stop_input(where, std::string(what) + " is too large (at most " + std::to_string(kMaxElements) + " values)",
               std::to_string(n));
  return static_cast<int>(n);
}

// Every array of the module with the extents of the input; zero, UZNWAVE 1.
void allocate_module(Sfr& s, const ModelGlobal& g, const SfrRun& run) {
  // Segment and reach extents are at least 1, so a run with NSS or NSTRM of 0 still gets arrays
  // with a first column.
  const int nss = std::max(s.NSS, 1);
  const int nstrm = std::max(s.NSTRM, 1);
  // The segment arrays have SFRSEGDIM columns, not NSS: columns 1 to NSS are the segments
  // themselves and the ones behind them hold the definitions read for parameters.
  const int dim = s.SFRSEGDIM;
  // GWF2SFR7AR sets these extents to 1 when unsaturated flow is off, so the unsaturated-zone
  // arrays shrink to one element along those dimensions instead of being left out.
  const int nuzr = s.SFRNUZREACH, nwave = s.SFRNUZWAVE, ndiv = s.SFRNUZDIV, nprof = s.SFRNPROFILE;
  const int nsub = s.SFRNSUBSTEP;
  using AI = Array<int>;
  using AF = Array<float>;
  using AD = Array<double>;
  // The column index comes first, then the row, the same order in which IBOUND is addressed in
  // this code.
  s.SFRUZFINF = AF::make(g.NCOL, g.NROW);
  s.SFRSEGOUT = AI::make(dim);
  s.SEGREADCNT = AI::make(nss);
  s.UZWAVEWORK = AI::make(nwave);
  s.SFRSEGCODE = AI::make(4, dim);
  s.SFRSEGLINK = AI::make(2, dim);
  s.SFRREACHIDX = AI::make(6, nstrm);
  s.UZLEADFLAGIT = AI::make(nwave, nuzr);
  s.UZLEADFLAG = AI::make(nwave, nuzr);
  s.UZNTRAILIT = AI::make(nwave, nuzr);
  s.UZNTRAIL = AI::make(nwave, nuzr);
  s.UZNWAVE = AI::make(ndiv, nuzr);
  s.UZNWAVE.fill(1);
  s.SEGQTOLAKE = AF::make(nss);
  s.SEGLKQCALC = AF::make(nss);
  s.SEGLKQSPEC = AF::make(nss);
  s.RCHUZVK = AF::make(nuzr);
  s.SEGOUTQ = AF::make(nss);
  s.SEGDIVQ = AF::make(nss);
  s.SFRUZBUD = AF::make(10);
  s.SFRSEGVAL = AF::make(26, dim);
  s.SFRREACHVAL = AF::make(30, nstrm);
  s.SFRREACHQ = AF::make(5, nstrm);
  s.RCHSUBWIDTH = AF::make(nstrm, nsub);
  s.RCHSUBWPER = AF::make(nstrm, nsub);
  s.SFRQDWTABLE = AF::make(s.SFRTABMAX, dim);
  s.SFRXSECPTS = AF::make(16, dim);
  s.UZPROFDEPTH = AF::make(nprof, nuzr);
  s.UZPROFAVGWC = AF::make(nprof, nuzr);
  s.UZPROFCELLWC = AF::make(nprof, nuzr);
  // The tables have room for the inflow files, the segments and one more column: 2 files of at
  // most 100 rows with 5 segments give 100 by 8. This is the product GWF2SFR7AR checks beforehand,
  // so the two expressions must change together.
  if (run.NTABINFLOW > 0) {
    s.TABINFFLOW = AF::make(run.NTABPTMAX, run.NTABINFLOW + nss + 1);
    s.TABINFTIME = AF::make(run.NTABPTMAX, run.NTABINFLOW + nss + 1);
  } else {
    s.TABINFFLOW = AF::make(1, 1);
    s.TABINFTIME = AF::make(1, 1);
  }
  // The list keeps NTABINFLOW + nss columns even without inflow files, where the two tables above
  // shrink to a single element.
  s.TABINFLIST = AI::make(3, run.NTABINFLOW + nss);
  s.RCHTHTS = AD::make(nuzr);
  s.RCHTHTR = AD::make(nuzr);
  s.RCHEPS = AD::make(nuzr);
  s.RCHOLDSEEP = AD::make(run.SFRNOLDSEEP);
  s.RCHTHTI = AD::make(nuzr);
  s.RCHSUMLEAK = AD::make(nstrm);
  s.RCHSUMRECH = AD::make(nstrm);
  s.RCHOLDHEAD = AD::make(nstrm);
  s.RCHCARRY = AD::make(2, nstrm);
  // These arrays share the extents ndiv by nuzr, one value per wetted-perimeter division and
  // reach; the next loop does the same for the values held per wave slot.
  for (AD* a : {&s.UZRECHVOL, &s.UZSTORVOL, &s.UZDIVWIDTH, &s.UZDIVINF, &s.UZDSTORVOL, &s.UZDIVWPER,
                &s.UZDIVINFOLD})
    *a = AD::make(ndiv, nuzr);
  for (AD* a : {&s.UZDEPTHIT, &s.UZDEPTH, &s.UZTHETAIT, &s.UZTHETA, &s.UZSPEEDIT, &s.UZSPEED, &s.UZFLUXIT,
                &s.UZFLUX})
    *a = AD::make(nwave, nuzr);
  s.RCHSUBSTAGE = AD::make(nstrm, nsub);
  s.LKOUTFLOW = AD::make(200, nss);
  s.LKOUTDQDH = AD::make(200, nss);
  s.LKOUTSTAGE = AD::make(200, nss);
}

// ---- the network echo ------------------------------------------------------------------

void network_header(Unit& out, int isfropt, bool iface) {
  const std::string label = iface ? "   IFACE" : "        ";
  std::string cap1, cap2;
  // The rule under the captions is 8 dashes longer with IFACE, the width of the extra label, and
  // the options below add the width of their own columns: option 3 with IFACE draws 58 + 101 =
  // 159.
  int dashes = iface ? 58 : 50;
  switch (isfropt) {
    // Options 4 and 5 share the short header of option 0 because read_reach takes no streambed or
    // water content values from their reach records.
    case 0:
    case 4:
    case 5:
      cap1 = "   LAYER    ROW    COL   SEGMENT   REACH     LENGTH";
      cap2 = std::string(26, ' ') + "NUMBER   NUMBER    IN CELL";
      break;
    case 1:
      cap1 = "   LAYER    ROW    COL   SEGMENT   REACH     LENGTH     STREAMBED     STREAMBED   STREAMBED     "
             "STREAMBED";
      cap2 = std::string(26, ' ') + "NUMBER   NUMBER    IN CELL    TOP ELEV.       SLOPE     THICKNESS   HYDR. "
                                    "CONDUCT.";
      dashes += 55;
      break;
    case 2:
      cap1 = "   LAYER  ROW   COL SEGMENT  REACH    LENGTH    STREAMBED   STREAMBED   STREAMBED   STREAMBED   "
             "SATURATED   INITIAL    RESIDUAL    BROOKS/COREY";
      cap2 = std::string(20, ' ') + "NUMBER  NUMBER   IN CELL    TOP ELEV.     SLOPE     THICKNESS   HYD. COND.  "
                                    "WAT.CONT.  WAT.CONT.   WAT.CONT.     EPSILON";
      dashes += 90;
      break;
    case 3:
      cap1 = "   LAYER  ROW   COL SEGMENT  REACH   LENGTH     STREAMBED   STREAMBED   STREAMBED  STREAMBED    "
             "SATURATED    INITIAL    RESIDUAL  BROOKS/COREY  SAT. VERT.";
      cap2 = std::string(20, ' ') + "NUMBER  NUMBER  IN CELL     TOP ELEV.     SLOPE     THICKNESS  HYD. COND.   "
                                    "WAT.CONT.   WAT.CONT.   WAT.CONT.    EPSILON    HYD. COND.";
      dashes += 101;
      break;
    default:
      return;
  }
  out.write_line(" ");
  out.write_line("");
  out.write_line("   STREAM NETWORK DESCRIPTION: ");
  out.write_line("");
  out.write_line(cap1);
  out.write_line(cap2 + label);
  out.write_line("   " + std::string(static_cast<std::size_t>(dashes), '-'));
}

// One reach record as read, before it goes into the module arrays. Fields that the option does not
// call for keep their zero, so a zero here may mean "not read" and not an input value.
struct ReachRecord {
  // Layer, row and column, in the order of the record. The grid arrays take them the other way
  // round, as (j, i, k).
  int k = 0, i = 0, j = 0, seg = 0, reach = 0, iface = 0;
  // Reach length; streambed top, slope, thickness and hydraulic conductivity; saturated and
  // initial water content, Brooks-Corey epsilon and saturated vertical conductivity. The echo
  // prints them in this order under the captions of network_header, with the residual content
  // placed before epsilon.
  float len = 0, top = 0, slope = 0, thick = 0, hc = 0, thts = 0, thti = 0, eps = 0, uhc = 0;
  InputPlace where;  // of the record
};

// The residual water content is a separate argument because it is computed by read_reaches and is
// not part of the record. The formats must stay in step with the captions in network_header.
void echo_reach(Unit& out, int isfropt, bool iface, const ReachRecord& r, float residual) {
  std::string line;
  switch (isfropt) {
    case 1:
      line = fstr_field("2X,I6,2I7,I8,I9,3X,1PE11.4,4(2X,1PE11.4)", r.k, r.i, r.j, r.seg, r.reach, r.len, r.top,
                        r.slope, r.thick, r.hc);
      break;
    case 2:
      line = fstr_field("1X,I5,1X,I5,1X,I5,1X,I5,3X,I5,1X,5(1X,1PE11.4),3(1X,0PE11.4),1X,1PE11.4", r.k, r.i, r.j, r.seg,
                        r.reach, r.len, r.top, r.slope, r.thick, r.hc, r.thts, r.thti, residual, r.eps);
      break;
    case 3:
      line = fstr_field("1X,I5,1X,I5,1X,I5,1X,I5,3X,I5,1X,5(1X,1PE11.4),3(1X,0PE11.4),2(1X,1PE11.4)", r.k, r.i, r.j,
                        r.seg, r.reach, r.len, r.top, r.slope, r.thick, r.hc, r.thts, r.thti, residual, r.eps, r.uhc);
      break;
    default:
      line = fstr_field("2X,I5,2I7,I8,I9,3X,1PE11.4", r.k, r.i, r.j, r.seg, r.reach, r.len);
      break;
  }
  // IFACE is appended last, cut to 8 characters so that it lines up with the 8-character label of
  // the header.
  if (iface) line += fstr("I8", r.iface).substr(0, 8);
  out.write_line(line);
}

// One reach record (free form), its cell checked against the grid.
ReachRecord read_reach(Unit& u, const Sfr& s, const ModelGlobal& g) {
  ReachRecord r;
  InputPlace where;
  {
    // The inner braces end the record before the cell is checked. Its place is taken inside them,
    // while the record is still the current one, so that the messages below point to it.
    sfrio::Record rec(u);
    r.k = rec.i();
    r.i = rec.i();
    r.j = rec.i();
    r.seg = rec.i();
    r.reach = rec.i();
    r.len = rec.f();
    // The number of fields depends on the option: options 1 to 3 add four streambed values, 2 and
    // 3 three more for the unsaturated zone, and 3 a last one, the vertical conductivity. Reading
    // in another order would shift the values silently, since the input is free form.
    if (s.ISFROPT >= 1 && s.ISFROPT <= 3) {
      r.top = rec.f();
      r.slope = rec.f();
      r.thick = rec.f();
      r.hc = rec.f();
      if (s.ISFROPT >= 2) {
        r.thts = rec.f();
        r.thti = rec.f();
        r.eps = rec.f();
      }
      if (s.ISFROPT == 3) r.uhc = rec.f();
    }
    // IFACE stands behind the option's own fields, whatever their number.
    if (s.IFACEFLAG) r.iface = rec.i();
    where = rec.place();
  }
  r.where = where;
  // These three checks must come before the cell is used: read_reaches indexes IBOUND and
  // LAYTHKVAR with the numbers returned here and does not test them again.
  if (r.k < 1 || r.k > g.NLAY)
    stop_input(where, "the layer of a stream reach must be 1 to " + std::to_string(g.NLAY), std::to_string(r.k));
  if (r.i < 1 || r.i > g.NROW)
    stop_input(where, "the row of a stream reach must be 1 to " + std::to_string(g.NROW), std::to_string(r.i));
  if (r.j < 1 || r.j > g.NCOL)
    stop_input(where, "the column of a stream reach must be 1 to " + std::to_string(g.NCOL), std::to_string(r.j));
  return r;
}

// The output units of item 1.  A negative SFRCBCUNIT only selects the
// listing, a positive one saves records; a positive SFROUTUNIT is the text
// stream listing (the listing file itself is allowed), a negative one saves
// "STREAMFLOW OUT  " records on its magnitude.  The two record units are
// the package's cell-by-cell budget units (check_cbc_unit), of which output
// control warns when heads are saved there.
void check_units(const Sfr& s, const InputPlace& where) {
  check_cbc_unit(s.SFRCBCUNIT, where, "SFR",
                 "the SFR cell-by-cell budget unit (ISTCB1) must be a writable DATA(BINARY) file");
  // The listing file is exempt from the check of a text unit, because the stream listing may be
  // written into it.
  if (s.SFROUTUNIT > 0 && s.SFROUTUNIT != gbl().LISTUNIT)
    check_data_unit(s.SFROUTUNIT, where, "the SFR stream-listing unit (ISTCB2) must be a writable text (DATA) file",
                    false, UnitUse::Output);
  if (s.SFROUTUNIT < 0) {
    // The smallest int has no positive counterpart, so it is refused before the sign is turned
    // below.
    if (s.SFROUTUNIT == std::numeric_limits<int>::min())
      stop_input(where, "the SFR streamflow-out unit (ISTCB2) must be a unit number", std::to_string(s.SFROUTUNIT));
    const int flow = -s.SFROUTUNIT;
    check_cbc_unit(flow, where, "SFR", "the SFR streamflow-out unit (-ISTCB2) must be a writable DATA(BINARY) file");
    // Both compact lists on one file would interleave their entries.
    if (flow == s.SFRCBCUNIT && bas().BUDSAVOPT == 2)
      stop_input(where,
                 "with COMPACT BUDGET the SFR leakage unit (ISTCB1) and the streamflow-out unit (-ISTCB2) must be "
                 "different files",
                 std::to_string(s.SFRCBCUNIT) + " and " + std::to_string(s.SFROUTUNIT));
  }
}

// The reach list: echo, checks of numbering and slopes, the stored values.
void read_reaches(Sfr& s, Unit& u, Unit& out, const ModelGlobal& g, const SfrFlowPackages& flow) {
  // last_seg is the segment of the previous record and count the last reach number within it; both
  // start at 0 so that the first record must be segment 1, reach 1. alt_error stays 1 once it has
  // been set.
  int last_seg = 0, count = 0, alt_error = 0;
  s.RCHPLACE.clear();
  // Places are kept just when the records' water contents are stored. They are pushed in reading
  // order, so the place of reach l is element l - 1.
  const bool keep_places = s.SFRUNSATFLG == 1 && (s.ISFROPT == 2 || s.ISFROPT == 3);
  if (keep_places) s.RCHPLACE.reserve(static_cast<std::size_t>(s.NSTRM));
  for (int l = 1; l <= s.NSTRM; ++l) {
    const ReachRecord r = read_reach(u, s, g);
    if (keep_places) s.RCHPLACE.push_back(r.where);
    const InputPlace where = place_of(u);
    float bottom = 0.0f;
    if (s.ISFROPT >= 1 && s.ISFROPT <= 3) {
      // The streambed bottom is derived, not read: a top of 100.0 and a thickness of 0.5 give
      // 99.5.
      bottom = r.top - r.thick;
      if (r.slope <= 0.0f)
        stop_with_text_at(out,
                          "\n\n" + fstr("\" ***ERROR***  SLOPE IS SPECIFIED LESS THAN OR EQUAL TO ZERO FOR SEGMENT\",I8,"
                                        "\" REACH\",I8,/,\" PROGRAM IS STOPPING\"",
                                        r.seg, r.reach),
                          where);
    }
    // An inactive cell brings a warning and no stop; the reach is stored like the others.
    const int ib = g.IBOUND(r.j, r.i, r.k);
    if (s.SFRUNSATFLG == 1 && ib <= 0) {
      out.write_line("     **WARNING** CELL BENEATH STREAM REACH IS INACTIVE");
      out.write_line("     CELL BELOW MUST HAVE THE SAME SPECIFIC YIELD");
      out.write_line("     AND THE TOP ELEVATION OF ACTIVE CELL MUST EQUAL BOTTOM OF INACTIVE CELL");
      fput(out, "5X,\"INACTIVE CELL IS BELOW STREAM REACH AND SEGMENT:\",2I5", r.reach, r.seg);
    }
    // The reach's cell and numbers, which the residual water content below
    // reads.
    s.SFRREACHIDX(1, l) = r.k;
    s.SFRREACHIDX(2, l) = r.i;
    s.SFRREACHIDX(3, l) = r.j;
    s.SFRREACHIDX(4, l) = r.seg;
    s.SFRREACHIDX(5, l) = r.reach;
    s.SFRREACHIDX(6, l) = r.iface;
    // With the option turned off the per-reach arrays hold one element: the
    // record's water contents are read and echoed, not kept.
    float residual = 0.0f;
    if (s.SFRUNSATFLG == 1 && (s.ISFROPT == 2 || s.ISFROPT == 3)) {
      s.RCHTHTS(l) = r.thts;
      s.RCHTHTI(l) = r.thti;
      s.RCHEPS(l) = r.eps;
      if (s.ISFROPT == 3) s.RCHUZVK(l) = r.uhc;
      // With TRANSFLAG 0 the residual content is 0. Otherwise it is computed for reach l from its
      // saturated content, which is why RCHTHTS(l) and the cell indices are stored first.
      s.RCHTHTR(l) = g.TRANSFLAG != 0 ? sfr_residual_content(flow, l, s.RCHTHTS(l)) : 0.0;
      residual = static_cast<float>(s.RCHTHTR(l));
    }
    // The echo comes before the checks of length and numbering, so a record that stops the run
    // there is already in the listing. After an elevation error the echo ends: the reach that
    // raised it has been printed, the later ones are not.
    if (alt_error == 0) echo_reach(out, s.ISFROPT, s.IFACEFLAG, r, residual);

    // Each reach takes its share of the segment's runoff by its length.
    if (!(r.len > 0.0f))
      stop_input(where, "the length of a stream reach must be greater than 0", value_text(r.len));
    // The segment number is used below as a column of SFRSEGVAL and SFRSEGCODE, so it has to be
    // within 1 to NSS from here on.
    if (r.seg < 1 || r.seg > s.NSS)
      stop_with_text_at(out, fstr("1X,A", " SEGMENT MUST BE GREATER THAN 0 AND LESS THAN NSS"), where);
    // A change of segment must go up by exactly one. Segments 1, 1, 2 pass; with 1, 1, 3 last_seg
    // becomes 2, which differs from 3, and the run stops. A return to an earlier segment fails in
    // the same way.
    if (r.seg != last_seg) {
      ++last_seg;
      if (r.seg != last_seg)
        stop_with_text_at(out, fstr("1X,A", " SEGMENTS MUST BE IN ORDER FROM 1 THROUGH NSS"), where);
      count = 0;
    }
    // count is 0 after a change of segment, so the first reach must be 1 and the next ones 2, 3
    // and so on, without gaps or repeats.
    if (r.reach != count + 1)
      stop_with_text_at(out,
                        fstr("1X,A,/,1X,A", " EACH SEGMENT MUST START WITH REACH 1, AND",
                             " REACHES MUST BE NUMBERED CONSECUTIVELY"),
                        where);
    ++count;

    // Fixed rows of SFRREACHVAL: 1 length, 2 slope, 3 top, 4 bottom, 6 conductivity, 8 thickness.
    // For options 0, 4 and 5 the length alone is stored here and the other rows keep the zero of
    // the allocation.
    s.SFRREACHVAL(1, l) = r.len;
    if (s.ISFROPT >= 1 && s.ISFROPT <= 3) {
      s.SFRREACHVAL(2, l) = r.slope;
      s.SFRREACHVAL(3, l) = r.top;
      s.SFRREACHVAL(4, l) = bottom;
      s.SFRREACHVAL(6, l) = r.hc;
      s.SFRREACHVAL(8, l) = r.thick;
    }
    // Sums the reach lengths into the segment length, relying on the zero from allocate_module.
    // Reaches of 10, 20 and 30 leave 60 here.
    s.SFRSEGVAL(1, r.seg) += r.len;
    // Overwritten by each reach of the segment; as reaches are numbered from 1 without gaps, the
    // last value is the number of reaches in the segment.
    s.SFRSEGCODE(4, r.seg) = r.reach;
    if (s.ISFROPT >= 1 && s.ISFROPT <= 3)
      if (SGWF2SFR7ALTCHK(g.LAYTHKVAR(r.k), l, alt_error) == 1) alt_error = 1;
  }
}

// Reaches in no-flow and specified-head cells (warnings only).
void check_cells(const Sfr& s, Unit& out, const ModelGlobal& g) {
  // Counts the reaches in cells with IBOUND 0. The first is described in full, the others appear
  // just in the total after the loop, so that a large network does not flood the listing.
  int inactive = 0;
  for (int l = 1; l <= s.NSTRM; ++l) {
    const int k = s.SFRREACHIDX(1, l), i = s.SFRREACHIDX(2, l), j = s.SFRREACHIDX(3, l);
    const int seg = s.SFRREACHIDX(4, l), reach = s.SFRREACHIDX(5, l);
    const int ib = g.IBOUND(j, i, k);
    // The literal 0 in the message below is the IBOUND value, which this branch has established.
    // Constant-head cells, in the other branch, are reported one by one and not counted.
    if (ib == 0) {
      if (++inactive == 1) {
        out.write_line("");
        fput(out,
             "\" *** WARNING *** FIRST OCCURRENCE WHERE A STREAM REACH IS ASSIGNED TO AN INACTIVE CELL IS "
             "SEGMENT\",I5,\" REACH NO.\",I5",
             seg, reach);
        fput(out, "\"  IBOUND ARRAY VALUE IS\",I5,\" AT LAYER\",I5,\"; ROW\",I5,\"; COLUMN\",I5,\".\"", 0, k, i, j);
      }
    } else if (ib < 0) {
      out.write_line("");
      fput(out, "\" *** WARNING *** STREAM SEGMENT\",I5,\" REACH NO.\",I5,\" IS CONNECTED TO A CONSTANT HEAD CELL.\"",
           seg, reach);
      fput(out, "\" IBOUND ARRAY VALUE IS\",I5,\" AT \",\"LAYER\",I5,\"; ROW\",I5,\"; COLUMN\",I5,\".\"", ib, k, i,
           j);
      out.write_line(" NO STREAM LEAKAGE WILL BE ALLOWED-- SUGGEST REMOVING STREAM REACH FROM CELL OR CHANGE CELL "
                     "TO VARIABLE HEAD.");
      out.write_line("");
    }
  }
  // One inactive reach and several have their own wording; with none, nothing is written.
  if (inactive == 1) {
    out.write_line("");
    out.write_line(" *** WARNING *** ONLY 1 STREAM REACH WAS ASSIGNED TO A CELL WHERE THE IBOUND ARRAY WAS ZERO.");
    out.write_line(" PROGRAM SEARCHES FOR UPPERMOST ACTIVE CELL IN VERTICAL COLUMN,IF ALL CELLS ARE INACTIVE, STREAM "
                   "LEAKAGE WILL NOT BE ALLOWED. ");
    out.write_line("");
  } else if (inactive >= 2) {
    out.write_line("");
    fput(out,
         "\" *** WARNING *** A TOTAL OF\",I6,\"STREAM REACHES WERE ASSIGNED TO CELLS WHERE THE IBOUND ARRAY WAS "
         "ZERO.\"",
         inactive);
    out.write_line(" PROGRAM SEARCHES FOR UPPERMOST ACTIVE CELL IN VERTICAL COLUMN FOR ALL OCCURRENCES.");
    out.write_line(" IF ALL CELLS IN A VERTICAL COLUMN ARE INACTIVE, STREAM LEAKAGE WILL NOT BE ALLOWED FOR "
                   "ASSOCIATED STREAM REACH. ");
    out.write_line("");
  }
}

}  // namespace

// ---- module records ------------------------------------------------------------------

void SGWF2SFR7SAVEPTR(int grid) { SFRDATA.save(grid); }
// Makes the module kept for this grid the current one. The matching save is the last step of
// GWF2SFR7AR.
void SGWF2SFR7SETPTR(int grid) { SFRDATA.restore(grid); }
void GWF2SFR7DEALLOC(int grid) { SFRDATA.release(grid); }

// ---- allocate and read -----------------------------------------------------------------

void GWF2SFR7AR(int& in, int bcf, int grid, int lpf, int huf, int upw) {
  // The braces fill the struct by position, in the order BCF, LPF, UPW, HUF, which differs from
  // the order of this routine's parameters. The values are plain ints, so a swap would compile
  // without notice.
  const SfrFlowPackages flow{bcf, lpf, upw, huf};
  Sfr& s = SFRDATA.create();
  // The counts of the inflow tables and the old seepage size live outside the module, so they are
  // reset here and do not carry over from an earlier grid.
  SFRRUN = SfrRun{};
  const ModelGlobal& g = gbl();
  const int iout = g.LISTUNIT;
  Unit& out = grid_listing();
  Unit& u = input_unit(in, InputPlace{}, "SFR file");

  out.write_line(" ");
  fput(out, "\" SFR7 -- STREAMFLOW ROUTING PACKAGE, VERSION 1.0.5, 2012-04-05\",9X,\"INPUT READ FROM UNIT\",I4", in);

  std::string line;
  int np = 0, mxl = 0;
  USKIPCOMMENTS(in, iout, line);
  UPARLSTCOUNT(in, iout, line, np, mxl);

  // Option line: REACHINPUT first, TRANSROUTE second.
  bool reachinput = false, transroute = false;
  {
    WordReader w(line, in, iout);
    // The options are recognised by position: the first word is tested for REACHINPUT and the
    // second for TRANSROUTE, whatever the first one was.
    reachinput = w.next_upper() == "REACHINPUT";
    if (reachinput) {
      out.write_line(" Some stream information will be read by reach. This option replaces NSTRM<0");
    } else {
      out.write_line(" Segment information will not be ");
      out.write_line(" read by reach");
    }
    transroute = w.next_upper() == "TRANSROUTE";
  }
  // A new line is read just when an option was found. Otherwise the line at hand already belongs
  // to the next input and is looked at again below.
  if (reachinput || transroute) paramio::read_line(in, iout, line);
  UPARLSTCOUNT(in, iout, line, np, mxl);

  SfrRun& run = SFRRUN;
  {
    // The test for TABFILES works on a copy, so that a line without the keyword goes on to item 1
    // as it was read.
    std::string copy = line;
    WordReader w(copy, in, iout);
    if (w.next_upper() == "TABFILES") {
      const InputPlace where = w.place();
      // Negative counts become 0 here, so the checks below can fail at their upper limit alone.
      run.NTABINFLOW = std::max(w.next_int(), 0);
      run.NTABPTMAX = std::max(w.next_int(), 0);
      check_count(where, "the number of tabular inflow files", run.NTABINFLOW, 0, kMaxCount);
      check_count(where, "the number of rows of a tabular inflow file", run.NTABPTMAX, 0, kMaxCount);
      fput(out, "1X,I10,\" Specifed inflow files will be read \",\"with a maximum of \",I10,\" row entries per file\"",
           run.NTABINFLOW, run.NTABPTMAX);
      paramio::read_line(in, iout, line);
    } else {
      out.write_line(" No specifed inflow files");
    }
  }

  // Item 1.
  WordReader w(line, in, iout);
  // Kept for the later checks, which run after more of the item has been parsed but should still
  // point to its line.
  const InputPlace item1 = w.place();
  // Held in 64 bits because its sign may be turned below: -2147483648 becomes 2147483648, which
  // the range check then refuses, while in an int the negation would overflow.
  long long nstrm = w.next_int();
  int nss = w.next_int();
  int nsfrpar = w.next_int();
  int nparseg = w.next_int();
  s.SFRMANNCONST = w.next_real();
  s.DLEAK = w.next_real();
  s.SFRCBCUNIT = w.next_int();
  s.SFROUTUNIT = w.next_int();
  // A negative count is another way to ask for reach input: -12 means 12 reaches, with the fields
  // that REACHINPUT would bring.
  if (nstrm < 0) {
    reachinput = true;
    nstrm = -nstrm;
  }
  check_count(item1, "NSTRM, the number of stream reaches,", nstrm, 0, kMaxCount);
  if (reachinput) {
    if (nsfrpar > 0) {
      stop_with_text(out, "\n\nKEYWORD \"REACHINPUT\" IS SPECIFIED AND NSFRPAR IS GREATER THAN  ZERO \n"
                          "  ALTERNATE SFR7 OPTIONS DO NOT SUPPORT PARAMETERS--PROGRAM STOPPING \n\n");
    }
    s.ISFROPT = w.next_int();
    if (s.ISFROPT < 0 || s.ISFROPT > 5)
      stop_input(w.place(), "ISFROPT (the option of reach input and unsaturated flow) must be 0 to 5",
                 std::to_string(s.ISFROPT));
    // Options 2 to 5 switch unsaturated flow on and bring three more numbers. They must be taken
    // from the line even if the flow is turned off further down, or the fields behind them would
    // be misread.
    if (s.ISFROPT >= 2) {
      s.SFRUNSATFLG = 1;
      s.SFRNTRAIL = w.next_int();
      s.SFRNUZDIV = w.next_int();
      s.NSFRSETS = w.next_int();
    }
    if (transroute) {
      // The routing fields are read inside the reach-input branch, so TRANSROUTE has an effect
      // only together with REACHINPUT or a negative NSTRM. With a flag of 0 or less the defaults
      // below hold and no further routing field is expected on the line.
      s.SFRROUTEFLG = w.next_int();
      s.SFRNSUBSTEP = 1;
      s.SFRROUTWGT = 1.0f;
      s.SFRFLOWTOL = 1.0e-6f;
      if (s.SFRROUTEFLG > 0) {
        s.SFRNSUBSTEP = w.next_int();
        s.SFRROUTWGT = w.next_real();
        s.SFRFLOWTOL = w.next_real();
        if (s.SFRNSUBSTEP < 1) s.SFRNSUBSTEP = 1;
        // A weight outside 0 to 1 is replaced by 1, not moved to the nearer limit: -0.2 gives 1.0
        // as well.
        if (s.SFRROUTWGT < 0.0f || s.SFRROUTWGT > 1.0f) s.SFRROUTWGT = 1.0f;
        s.SFRFLOWTOL = std::max(1.0e-6f, s.SFRFLOWTOL);
        check_count(item1, "the number of routing sub-steps", s.SFRNSUBSTEP, 1, 100000);
      }
    }
  }
  s.NSTRM = static_cast<int>(nstrm);
  // Only a negative NSTRM has a meaning; a negative count of segments or
  // parameters is an input error, not a zero.
  check_count(item1, "NSS, the number of stream segments,", nss, 0, kMaxCount);
  check_count(item1, "NSFRPAR, the number of stream parameters,", nsfrpar, 0, ParamData::MXPAR);
  check_count(item1, "NPARSEG, the number of segments defined by parameters,", nparseg, 0, kMaxCount);
  // Without parameters NPARSEG is ignored, so the segment arrays get no columns beyond NSS.
  if (nsfrpar == 0) nparseg = 0;
  s.NSS = nss;
  s.NSFRPAR = nsfrpar;
  s.NPARSEG = nparseg;
  // Options 2 and 4 are refused with BCF. Option 3, which the message offers instead, reads a
  // saturated vertical conductivity with each reach.
  if (bcf > 0 && (s.ISFROPT == 2 || s.ISFROPT == 4)) {
    stop_with_text(out, "\n\n" + fstr("1X,A", "If the BCF Package is used and unsaturated flow is active then ISFROPT "
                                               "must equal 3 or 5. --PROGRAM STOPPING "));
  }
  // With NSS 10 and NPARSEG 4 there are 14 columns: 1 to 10 for the segments and 11 to 14 for
  // parameter definitions.
  s.SFRSEGDIM = std::max(nss + nparseg, 1);
  check_units(s, item1);
  // IFACE is the last word of item 1, so it can be looked for only after the numbers have been
  // taken. The flag must be set before the header and the reach records, which both depend on it.
  if (w.next_upper() == "IFACE") {
    out.write_line(" IFACE values will be read from reach records");
    s.IFACEFLAG = true;
  }
  s.SFRTABMAX = 150;

  blank_lines(out, 2);
  fput(out, "\" NUMBER OF STREAM REACHES IS\",I5", s.NSTRM);
  out.write_line("");
  fput(out, "\" NUMBER OF STREAM SEGMENTS IS\",I5", s.NSS);
  out.write_line("");
  fput(out, "\" NUMBER OF STREAM PARAMETERS IS\",I5", s.NSFRPAR);
  out.write_line("");
  fput(out, "\" NUMBER OF STREAM SEGMENTS DEFINED USING PARAMETERS IS\",I15", nparseg);
  out.write_line("");
  fput(out, "\" MAXIMUM ERROR FOR STREAM LEAKAGE RATES IS\",1PE10.2", s.DLEAK);
  out.write_line("");
  fput(out, "\" CONSTANT FOR MANNINGS EQUATION IS\",1PE12.4", s.SFRMANNCONST);
  blank_lines(out, 3);
  if (s.ISFROPT == 1) {
    blank_lines(out, 2);
    out.write_line(" USING DATA INPUT MODIFIED FROM ORIGINAL SFR PROGRAM FOR GROV PACKAGE");
    out.write_line("");
  } else if (s.ISFROPT >= 2) {
    blank_lines(out, 2);
    out.write_line(" OPTION FOR UNSATURATED FLOW BENEATH STREAMBEDS IS ACTIVE ");
    blank_lines(out, 2);
  }
  if (s.SFRCBCUNIT >= 1)
    fput(out, "\" FLOW TO AND FROM GROUND WATER FOR EACH STREAM REACH WILL BE SAVED ON UNIT\",I5", s.SFRCBCUNIT);
  if (s.SFROUTUNIT >= 1) fput(out, "\" STREAM OUTPUT WILL BE WRITTEN TO FILE ON UNIT\",I5", s.SFROUTUNIT);
  if (s.SFRROUTEFLG >= 1) out.write_line(" TRANSIENT STREAMFLOW ROUTING IS ACTIVE ");

  // Parameters announced but none defining segments: the package is off.
  if (nsfrpar > 0 && nparseg <= 0) {
    blank_lines(out, 2);
    out.write_line(" NO STREAM SEGMENTS DEFINED BY PARAMETERS--NSFRPAR GT ZERO AND NPARSEG LE ZERO");
    out.write_line("");
    out.write_line(" SFR PACKAGE BEING TURNED OFF");
    blank_lines(out, 3);
    in = 0;
    // The unit number is passed by reference, so the caller sees it become 0; the counts are
    // cleared with it, so loops over reaches and segments find nothing to do.
    s.NSS = 0;
    s.NSTRM = 0;
    return;
  }

  // Unsaturated zone beneath streams: wave-set sizes.
  if (s.SFRUNSATFLG == 1) {
    if (s.SFRNTRAIL < 0) {
      blank_lines(out, 2);
      out.write_line(" NUMBER OF TRAILING WAVES IS LESS THAN ZERO--SETTING VALUE TO A POSITIVE VALUE");
      blank_lines(out, 3);
      // The sign is dropped, -10 becoming 10. The smallest int cannot be negated and is set to the
      // largest instead.
      s.SFRNTRAIL = s.SFRNTRAIL == INT32_MIN ? INT32_MAX : -s.SFRNTRAIL;
    } else if (s.SFRNTRAIL == 0) {
      blank_lines(out, 2);
      out.write_line(" VERTICAL FLOW THROUGH UNSATURATED ZONE IS ACTIVE AND NUMBER OF TRAILING WAVES IS ZERO--  "
                     "RESETTING UNSATURATED FLOW TO BE INACTIVE ");
      blank_lines(out, 3);
      // Only the flag is cleared; ISFROPT keeps its value. The reach records therefore still have
      // their water content fields, which read_reaches reads and echoes without storing them.
      s.SFRUNSATFLG = 0;
    }
  }
  // Tested again because the block above may just have turned the option off.
  if (s.SFRUNSATFLG == 1) {
    check_count(item1, "ISUZN, the number of wetted-perimeter divisions beneath a reach,", s.SFRNUZDIV, 1,
                kMaxCount);
    check_count(item1, "NSFRSETS, the number of wave sets,", s.NSFRSETS, 1, kMaxCount);
    s.SFRNUZREACH = std::max(s.NSTRM, 1);
    // 10 divisions, 10 trailing waves and 20 wave sets give 2000 slots per reach; with 500 reaches
    // the next check sees 1,000,000 elements.
    s.SFRNUZWAVE = extent_product(item1, "the wave slots per reach (ISUZN x NSTRAIL x NSFRSETS)", s.SFRNUZDIV,
                                  s.SFRNTRAIL, s.NSFRSETS);
    // The result is not needed here or on the next line: these calls are made to stop the run
    // before allocate_module asks for arrays of that extent.
    extent_product(item1, "the wave slots of all reaches", s.SFRNUZWAVE, s.SFRNUZREACH);
    extent_product(item1, "the divisions of all reaches", s.SFRNUZDIV, s.SFRNUZREACH);
    s.SFRNPROFILE = 21;
    run.SFRNOLDSEEP = std::max(s.NSTRM, 1);
  } else {
    s.SFRNTRAIL = s.SFRNUZDIV = s.NSFRSETS = 1;
    s.SFRNUZREACH = s.SFRNUZWAVE = s.SFRNPROFILE = 1;
    run.SFRNOLDSEEP = 1;
  }
  extent_product(item1, "the tabular inflow tables", run.NTABPTMAX, run.NTABINFLOW + std::max(nss, 1) + 1);
  extent_product(item1, "the reach routing sub-step tables", std::max(s.NSTRM, 1), s.SFRNSUBSTEP);
  extent_product(item1, "the flow tables of the segments", s.SFRTABMAX, s.SFRSEGDIM);
  // The value was echoed above as read, so the listing shows the input first and then this warning
  // with its replacement.
  if (s.DLEAK <= 0.0f) {
    s.DLEAK = 0.0001f;
    blank_lines(out, 2);
    out.write_line(" *** WARNING ***   DLEAK IS LESS THAN OR EQUAL TO ZERO --- DLEAK ASSIGNED A VALUE OF 0.0001");
    blank_lines(out, 3);
  }
  // All extents must be settled by now, and the arrays must exist before the reaches are read,
  // since read_reaches stores into them and adds to their zeros.
  allocate_module(s, g, run);

  network_header(out, s.ISFROPT, s.IFACEFLAG);
  read_reaches(s, u, out, g, flow);

  if (s.NSFRPAR == 0) {
    {
      // The record is closed by the inner braces before SGWF2SFR7RDSEG goes on reading from the
      // same unit.
      sfrio::Record rec(u);
      s.SFRNSEGREAD = rec.i();
      s.SFRPRTINPUT = rec.i();
      s.SFRPRTRESULT = rec.i();
    }
    s.SFRNPARUSE = 0;
    // Without parameters the data of period 1 go straight into columns 1 to NSS. With parameters
    // this block is skipped, and the loop below reads definitions into the columns behind them.
    SGWF2SFR7RDSEG(s.NSS, 1, in, 1, 1);
    sfr_unsat_segments(s, flow);
  }

  // Works from the stored cell indices, so it has to follow read_reaches.
  check_cells(s, out, g);

  // Segment parameters: each instance's records behind the first NSS columns.
  int next = s.NSS + 1;
  for (int p = 1; p <= s.NSFRPAR; ++p) {
    const int first = next;
    int slot = 0, ni = 0;
    // Moves next past the columns this parameter takes and returns its number of instances in ni,
    // 0 if it has none.
    UPARLSTRP(next, s.SFRSEGDIM, in, iout, slot, "SFR", "SFR", ni);
    const int taken = next - first;
    // The columns are shared evenly among the instances. With NSS 10 and a parameter that takes
    // next from 11 to 17 with 2 instances, taken is 6 and per is 3, so the instances start at
    // columns 11 and 14.
    const int per = ni >= 2 ? taken / ni : taken;
    // A parameter without instances still goes through once, for its single set of records, but
    // has no instance name to read.
    for (int k = 1; k <= std::max(ni, 1); ++k) {
      if (ni >= 1) UINSRP(k, in, iout, slot, 1);
      const int col = first + (k - 1) * per;
      SGWF2SFR7RDSEG(per, col, in, 0, 1);
      SGWF2SFR7PRTSEG(per, col, 1);
    }
  }
  blank_lines(out, 3);
  SGWF2SFR7UZVK(s, flow);
  // Saved last, so that the grid's record includes what the steps above have set.
  SGWF2SFR7SAVEPTR(grid);
}

}  // namespace pel
