// Streamflow routing, segment data: the segment reader (items a to e of a
// run of segment groups), the reach altitude check and the segment printer.
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "basic/global.h"
#include "streams/sfr.h"
#include "streams/sfr_detail.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

// A table of n points fills rows 1 to 3n of its SFRQDWTABLE column, so the largest accepted table
// reaches row 150. The stop message below spells out 50 as plain text, so a new limit must be
// changed there too.
constexpr int kMaxTablePoints = 50;

// The table-size stops, before the table is stored.
void check_table_points(Unit& out, int seg, int n, const InputPlace& where) {
  // Zero and negative counts end here as well; 2 and 50 themselves pass.
  if (n < 2) {
    stop_with_text_at(out,
                      "\n" + fstr("\" NUMBER OF POINTS USED TO RELATE \",\"STREAMFLOW WITH STREAM DEPTH AND WIDTH FOR \","
                                  "\"SEGMENT \",I6,\" IS LESS THAN TWO\"",
                                  seg) +
                          "\n PROGRAM STOPPING\n",
                      where);
  }
  if (n > kMaxTablePoints) {
    stop_with_text_at(out,
                      "\n" + fstr("\" FOR SEGMENT \",I6,\" NUMBER OF POINTS\",\"USED TO RELATE STREAMFLOW WITH DEPTH AND \","
                                  "\"WIDTH IS \",I5",
                                  seg, n) +
                          "\n WHICH IS MORE THAN MAXIMUM NUMBER OF 50 POINTS\n\n PROGRAM STOPPING\n\n",
                      where);
  }
}

// Values v into SFRSEGVAL rows `rows` of column c, as one record.
void read_rows(Unit& u, Sfr& s, int c, const int* rows, int n, bool downstream) {
  // One record serves the whole call, so all n values belong to a single item and are taken in the
  // order of the row list.
  sfrio::Record rec(u);
  // The list always names upstream rows. For item c each one is mapped to its downstream partner,
  // so items b and c have the same number of values in the same order.
  for (int q = 0; q < n; ++q) s.SFRSEGVAL(downstream ? sfrio::downstream_row(rows[q]) : rows[q], c) = rec.f();
}

// ---- the printer's pieces ----------------------------------------------------------

// A line of the streambed table: the segment number, then blanks (negative
// entries: that many) and SFRSEGVAL rows (positive entries) of column c.
std::string bed_line(const Sfr& s, int segno, int c, std::initializer_list<int> items) {
  // The number takes 6 characters and each value 10, so blanks can stand in for values that are
  // left out: -20 skips one upstream/downstream pair and keeps later values under their headings.
  std::string line = fstr_field("I6", segno);
  for (int t : items) {
    if (t < 0)
      line += std::string(static_cast<std::size_t>(-t), ' ');
    else
      line += fstr_field("1PE10.3", s.SFRSEGVAL(t, c));
  }
  return line;
}

// The streambed line of column c by ICALC and ISFROPT ("" for none).
std::string bed_row(const Sfr& s, int segno, int c, int kper) {
  // ICALC decides which properties a segment has, and ISFROPT which of them are given by segment.
  // The headings chosen in SGWF2SFR7PRTSEG depend on the same ISFROPT and period tests, so the two
  // must be changed together.
  const int icalc = s.SFRSEGCODE(1, c);
  const int opt = s.ISFROPT;
  const bool first = kper == 1;
  switch (icalc) {
    case 0:
      if (opt == 0 || opt > 3) return bed_line(s, segno, c, {-1, 6, 11, 7, 12, 8, 13, 9, 14, 10, 15});
      return bed_line(s, segno, c, {-1, 9, 14, 10, 15});
    case 1:
      // The -20 covers the depth pair, which is not an input when ICALC is 1. In the longer lists
      // below, the -10 after row 16 covers the bank roughness, row 17.
      if (opt == 0) return bed_line(s, segno, c, {-1, 6, 11, 7, 12, 8, 13, 9, 14, -20, 16});
      if (opt >= 1 && opt <= 3) return bed_line(s, segno, c, {-3, 9, 14, -21, 16});
      if (opt == 4 && first)
        return bed_line(s, segno, c, {-1, 6, 11, 7, 12, 8, 13, 9, 14, -20, 16, -10, 18, 22, 19, 23, 20, 24});
      if (opt == 4) return bed_line(s, segno, c, {-1, 6, 11});
      if (opt == 5 && first)
        return bed_line(s, segno, c,
                        {-1, 6, 11, 7, 12, 8, 13, 9, 14, -20, 16, -10, 18, 22, 19, 23, 20, 24, 21, 25});
      if (opt == 5) return bed_line(s, segno, c, {-1, 6, 11, -60, 16});
      return "";
    case 2:
      // With ICALC 2 the width and depth come from the cross-section, so -40 leaves both pairs
      // blank and rows 16 and 17 land under channel and bank roughness.
      if (opt == 0) return bed_line(s, segno, c, {-1, 6, 11, 7, 12, 8, 13, -40, 16, 17});
      if (opt >= 1 && opt <= 3) return bed_line(s, segno, c, {-40, 16, 17});
      if (opt == 4 && first) return bed_line(s, segno, c, {-1, 6, 11, 7, 12, 8, 13, -40, 16, 17, 18, 22, 19, 23, 20, 24});
      if (opt == 5 && first)
        return bed_line(s, segno, c, {-1, 6, 11, 7, 12, 8, 13, -40, 16, 17, 18, 22, 19, 23, 20, 24, 21, 25});
      // After the first period only the conductivities and roughness are shown; -80 spans the
      // thickness, elevation, width and depth pairs.
      if (opt == 4 || opt == 5) return bed_line(s, segno, c, {-1, 6, 11, -80, 16, 17});
      return "";
    default:
      // Width and depth follow from the power relations (3) or the table (4), which are printed
      // separately, so the line ends after the elevation pair.
      if (icalc >= 3 && opt == 0) return bed_line(s, segno, c, {-1, 6, 11, 7, 12, 8, 13});
      return "";
  }
}

// Headings go in pairs: the first line titles the properties over two 10-character columns, the
// second labels the columns. The F pair is the full set, and W has only width, depth and
// roughness.
constexpr std::string_view kBedF1 =
    " SEGMENT     BED HYD. COND.      BED THICKNESS     ELEV.-TOP OF BED     WIDTH OF STREAM     DEPTH OF STREAM"
    "    STREAM ROUGHNESS";
constexpr std::string_view kBedF2 =
    "    No.     UPPER     LOWER     UPPER     LOWER     UPPER     LOWER     UPPER     LOWER     UPPER     LOWER"
    "   CHANNEL      BANK";
constexpr std::string_view kBedW1 = " SEGMENT     WIDTH OF STREAM     DEPTH OF STREAM    STREAM ROUGHNESS";
constexpr std::string_view kBedW2 = "    No.     UPPER     LOWER     UPPER     LOWER     CHANNEL      BANK";
// The U pair adds three unsaturated-zone properties to the full set; V below adds a fourth. Both
// are used only in period 1.
constexpr std::string_view kBedU1 =
    " SEGMENT     BED HYD. COND.      BED THICKNESS     ELEV.-TOP OF BED     WIDTH OF STREAM     DEPTH OF STREAM"
    "    STREAM ROUGHNESS    SAT. WATER CONT.    INT. WATER CONT.    BROOKS/COREY EPS.";
constexpr std::string_view kBedU2 =
    "    No.     UPPER     LOWER     UPPER     LOWER     UPPER     LOWER     UPPER     LOWER     UPPER     LOWER"
    "   CHANNEL      BANK     UPPER     LOWER     UPPER     LOWER     UPPER     LOWER";
constexpr std::string_view kBedV1 =
    " SEGMENT     BED HYD. COND.      BED THICKNESS     ELEV.-TOP OF BED     WIDTH OF STREAM     DEPTH OF STREAM"
    "    STREAM ROUGHNESS    SAT. WATER CONT.    INT. WATER CONT.    BROOKS/COREY EPS.     UNSAT. HYD. COND.";
constexpr std::string_view kBedV2 =
    "    No.     UPPER     LOWER     UPPER     LOWER     UPPER     LOWER     UPPER     LOWER     UPPER     LOWER"
    "   CHANNEL      BANK     UPPER     LOWER     UPPER     LOWER     UPPER     LOWER     UPPER";
// Used when the run starts beyond column 1; it differs from the F pair in titling the conductivity
// a factor.
constexpr std::string_view kBedP1 =
    " SEGMENT  BED HYD. COND. FACTOR  BED THICKNESS     ELEV.-TOP OF BED     WIDTH OF STREAM     DEPTH OF STREAM"
    "    STREAM ROUGHNESS";
constexpr std::string_view kBedP2 =
    "    No.     UPPER     LOWER     UPPER     LOWER     UPPER     LOWER     UPPER     LOWER     UPPER     LOWER"
    "   CHANNEL      BANK";

}  // namespace

// ---- segment reader ------------------------------------------------------------------

void SGWF2SFR7RDSEG(int n, int first, int in, int flag, int kper) {
  if (n <= 0) return;
  Sfr& s = sfr();
  Unit& u = input_unit(in, InputPlace{}, "SFR file");
  Unit& out = grid_listing();
  for (int g = 1; g <= n; ++g) {
    // These outlive the item a block because items b to e depend on them, while the item a record
    // itself ends with the block before the next one is opened.
    int c = 0, icalc = 0, iupseg = 0;
    {
      sfrio::Record rec(u);  // item a
      int nseg = rec.i();
      icalc = rec.i();
      const int outseg = rec.i();
      iupseg = rec.i();
      const InputPlace where = rec.place();
      // A negative number within range is accepted and only its sign is dropped below: with NSS
      // 10, -3 means segment 3, while 0, 11 and -11 stop.
      if (nseg == 0 || nseg < -s.NSS || nseg > s.NSS) {
        stop_with_text_at(out,
                          fstr("1X,/,1X,\"SEGMENT NUMBER (NSEG) OUT OF RANGE: \",I6,/,1X,\"READING ENTRY \",I6,"
                               "\" OF ITEM \",A",
                               nseg, g, flag == 1 ? "6A" : "4A"),
                          where);
      }
      nseg = std::abs(nseg);
      // The segments a segment sends its outflow to and draws a diversion
      // from are segments of the network, never itself (a lake, negative,
      // is checked by the lake package).
      const std::string seg = std::to_string(nseg);
      const std::pair<int, std::string> links[] = {
          {outseg, "the segment that stream segment " + seg + " flows into"},
          {iupseg, "the segment that stream segment " + seg + " diverts its water from"}};
      for (const auto& [to, what] : links) {
        // Zero and negative links skip both tests.
        if (to <= 0) continue;
        if (to > s.NSS)
          stop_input(where, what + " must be at most NSS (" + std::to_string(s.NSS) + ")", std::to_string(to));
        if (to == nseg) stop_input(where, what + " must be another segment", std::to_string(to));
      }
      if (icalc > 4)
        stop_input(where, "ICALC of stream segment " + std::to_string(nseg) + " must be 0 to 4",
                   std::to_string(icalc));
      if (flag == 1) {
        // Here the column is the segment number, so groups may come in any order. A segment given
        // twice overwrites its column, and its SEGREADCNT becomes 2.
        c = nseg;
        ++s.SEGREADCNT(nseg);
      } else {
        // Other runs go to columns after the NSS segment columns, in reading order: with NSS 10
        // and first 11, the second group fills column 12.
        c = first + g - 1;
        assert(c > s.NSS && c <= s.SFRSEGDIM);
        // The column no longer tells which segment it is for, so the number is kept here, and the
        // printer reads it back.
        s.SFRSEGCODE(3, c) = nseg;
        // The length is not part of item a. It is copied from the segment's own column, which must
        // therefore be filled before this run is read.
        s.SFRSEGVAL(1, c) = s.SFRSEGVAL(1, nseg);
      }
      s.SFRSEGCODE(1, c) = icalc;
      s.SFRSEGOUT(c) = outseg;
      s.SFRSEGLINK(1, c) = iupseg;
      // The priority is present in the record only when the segment diverts from another segment.
      // Reading it otherwise would shift every later value by one.
      if (iupseg > 0) s.SFRSEGLINK(2, c) = rec.i();
      // The point count stands after the optional priority and before the flow values, so it has
      // to be read and checked at this spot.
      if (icalc == 4) {
        const int npts = rec.i();
        check_table_points(out, nseg, npts, rec.place());
        s.SFRSEGCODE(2, c) = npts;
      }
      // Inflow, overland runoff, evapotranspiration and precipitation, in that order.
      for (int r = 2; r <= 5; ++r) s.SFRSEGVAL(r, c) = rec.f();
      if (icalc == 1) {
        s.SFRSEGVAL(16, c) = rec.f();
      } else if (icalc == 2) {
        s.SFRSEGVAL(16, c) = rec.f();
        s.SFRSEGVAL(17, c) = rec.f();
      } else if (icalc == 3) {
        // The two coefficients of the depth relation and then the two of the width relation. They
        // share rows 9, 10, 14 and 15 with the end widths and depths of other ICALC methods, so
        // these rows can only be interpreted together with ICALC.
        for (int r : {9, 10, 14, 15}) s.SFRSEGVAL(r, c) = rec.f();
      }
    }
    // Which properties are in the input depends on ISFROPT, ICALC and the period. An empty list
    // means that neither item b nor item c is present, and no record is opened for them.
    const sfrio::EndRows e = sfrio::upstream_rows(s.ISFROPT, icalc, kper);
    if (e.n > 0) {
      read_rows(u, s, c, e.rows, e.n, false);  // item b
      read_rows(u, s, c, e.rows, e.n, true);   // item c
    }
    // With ISFROPT above 1 the cross-section is read in period 1 only; later periods leave the
    // column's points untouched.
    if (icalc == 2 && (kper == 1 || s.ISFROPT <= 1)) {  // item d
      static constexpr int kX[8] = {1, 2, 3, 4, 5, 6, 7, 8};
      static constexpr int kZ[8] = {9, 10, 11, 12, 13, 14, 15, 16};
      // One record of eight X values and one of eight Z values; the third Z, for example, goes to
      // row 11.
      for (const int* rows : {kX, kZ}) {
        sfrio::Record rec(u);
        for (int q = 0; q < 8; ++q) s.SFRXSECPTS(rows[q], c) = rec.f();
      }
    }
    if (icalc == 4) {  // item e
      const int npts = s.SFRSEGCODE(2, c);
      // Flows, depths and widths are packed one after another with npts as the stride. With 5
      // points, flows take rows 1 to 5, depths 6 to 10 and widths 11 to 15. The printer has to use
      // the same npts to find them.
      for (int part = 0; part < 3; ++part) {
        sfrio::Record rec(u);
        for (int q = 1; q <= npts; ++q) s.SFRQDWTABLE(part * npts + q, c) = rec.f();
      }
    }
  }
}

// ---- reach altitude check --------------------------------------------------------------

int SGWF2SFR7ALTCHK(int laythkvar, int l, int before) {
  const Sfr& s = sfr();
  const ModelGlobal& g = gbl();
  Unit& out = grid_listing();
  const int k = s.SFRREACHIDX(1, l), i = s.SFRREACHIDX(2, l), j = s.SFRREACHIDX(3, l);
  int error = 0;
  float bed = 0.0f, bot = 0.0f;
  // Only reaches in cells with positive IBOUND are compared, and only when laythkvar is positive;
  // otherwise the result is 0.
  if (laythkvar > 0 && g.IBOUND(j, i, k) > 0) {
    bed = s.SFRREACHVAL(4, l);
    bot = g.BOTELEV(j, i, g.LAYBOTIDX(k));
    // A bed level with the cell bottom passes; a bed at 99.5 over a bottom at 100.0 is an error.
    if (bed - bot < -1.0e-12f) error = 1;
  }
  if (error == 1) {
    // The heading is written for the first failing reach only. The caller passes in whether an
    // earlier reach failed, as exactly 0 or 1, because the stop below tests for 1.
    if (before == 0) {
      out.write_line(" ");
      out.write_line("  REACHES WITH ALTITUDE ERRORS:");
      out.write_line("    LAY    ROW    COL    SEG  REACH      STR.ELEV.      CELL-BOT.");
    }
    fput(out, "5I7,2F15.7", k, i, j, s.SFRREACHIDX(4, l), s.SFRREACHIDX(5, l), bed, bot);
  }
  // The stop waits for the last reach so that the listing shows every failing one. Reaches must
  // therefore be checked with NSTRM last.
  if (l == s.NSTRM && (before == 1 || error == 1))
    stop_with_text(out, "  MODEL STOPPING DUE TO REACH ALTITUDE ERROR\n");
  return error;
}

// ---- segment printer --------------------------------------------------------------------

void SGWF2SFR7PRTSEG(int n, int first, int kper) {
  if (n <= 0) return;
  const Sfr& s = sfr();
  Unit& out = grid_listing();
  const int last = first + n - 1;
  // A run from column 1 is taken as the segments themselves, numbered by column; any other run
  // takes the numbers the reader stored in row 3.
  auto segno = [&](int c) { return first == 1 ? c : s.SFRSEGCODE(3, c); };

  out.write_line(" ");
  out.write_line("");
  out.write_line(std::string(20, ' ') + "INPUT DATA FOR EACH STREAM SEGMENT");
  out.write_line(" " + std::string(93, '-'));
  out.write_line("");
  out.write_line(" SEGMENT    SEG.     INFLOW   OVERLAND   STREAM    STREAM   ICALC  OUTFLOW  DIVERSION PRIORITY");
  out.write_line("    NO.    LENGTH     RATE     RUNOFF      ET       PPT.    METH.  TO SEG.  FROM SEG.    NO.");
  out.write_line("");
  for (int c = first; c <= last; ++c)
    fput(out, "1X,I6,1X,1P,5E10.3,2X,I3,3X,I6,3X,I6,4X,I5", segno(c), s.SFRSEGVAL(1, c), s.SFRSEGVAL(2, c),
         s.SFRSEGVAL(3, c), s.SFRSEGVAL(4, c), s.SFRSEGVAL(5, c), s.SFRSEGCODE(1, c), s.SFRSEGOUT(c),
         s.SFRSEGLINK(1, c), s.SFRSEGLINK(2, c));

  // These stay empty for an ISFROPT outside 0 to 5, and the streambed title is then skipped.
  std::string_view h1, h2;
  if (first != 1) {
    h1 = kBedP1;
    h2 = kBedP2;
  } else {
    switch (s.ISFROPT) {
      case 0: h1 = kBedF1; h2 = kBedF2; break;
      case 1:
      case 2:
      case 3: h1 = kBedW1; h2 = kBedW2; break;
      // From period 2 on the plain headings return, since bed_row then leaves out the
      // unsaturated-zone values.
      case 4: h1 = kper == 1 ? kBedU1 : kBedF1; h2 = kper == 1 ? kBedU2 : kBedF2; break;
      case 5: h1 = kper == 1 ? kBedV1 : kBedF1; h2 = kper == 1 ? kBedV2 : kBedF2; break;
      default: break;
    }
  }
  if (!h1.empty()) {
    out.write_line(" ");
    out.write_line("");
    out.write_line(std::string(9, ' ') + "STREAMBED PROPERTIES AND STREAM DIMENSIONS");
    out.write_line("");
    out.write_line(h1);
    out.write_line(h2);
    out.write_line("");
  }
  for (int c = first; c <= last; ++c) {
    const std::string line = bed_row(s, segno(c), c, kper);
    // An empty line means this combination of ICALC and ISFROPT has nothing to show, so no blank
    // line is left in the table.
    if (!line.empty()) out.write_line(line);
  }

  // Tells whether the run has a segment of this method, so that a section's headings appear only
  // with data beneath them.
  auto any = [&](int icalc) {
    for (int c = first; c <= last; ++c)
      if (s.SFRSEGCODE(1, c) == icalc) return true;
    return false;
  };
  if (any(2)) {
    out.write_line(" ");
    out.write_line("  EIGHT POINT CROSS-SECTION DATA FOR SEGMENTS WITH ICALC = 2");
    out.write_line("    X VALUES X VALUES START FROM LEFT SIDE LOOKING DOWNSTREAM");
    out.write_line("");
    out.write_line("     SEGMENT NO.        X1        X2        X3        X4        X5        X6        X7        X8");
    // X1..X8, then the heading of the heights and Z1..Z8.
    for (int part = 0; part < 2; ++part) {
      if (part == 1) {
        out.write_line(" ");
        out.write_line("    Z VALUES ARE RELATIVE TO STREAMBED ELEVATION");
        out.write_line("");
        out.write_line("     SEGMENT NO.          Z1        Z2        Z3        Z4        Z5        Z6        Z7        Z8");
      }
      // Part 0 starts at row 1 and part 1 at row 9. The span takes eight neighbouring floats from
      // there, which relies on the rows of a column lying next to each other in memory.
      for (int c = first; c <= last; ++c)
        if (s.SFRSEGCODE(1, c) == 2)
          fput(out, "7X,I6,5X,1P,8E10.3", segno(c), std::span<const float>(&s.SFRXSECPTS(1 + 8 * part, c), 8));
    }
  }
  if (any(3)) {
    out.write_line("");
    out.write_line(" STREAMFLOW RELATION WITH DEPTH IS BASED ON EQUATION Q = CDPTH*(DEPTH)**FDPTH");
    out.write_line(" STREAMFLOW RELATION WITH WIDTH IS BASED ON EQUATION Q = AWDTH*(WIDTH)**BWDTH");
    out.write_line("");
    out.write_line(" SEGMENT NO.      CDPTH     FDPTH    AWDTH     BWDTH");
    out.write_line("");
    for (int c = first; c <= last; ++c)
      if (s.SFRSEGCODE(1, c) == 3)
        fput(out, "5X,I6,1P,4E10.3", segno(c), s.SFRSEGVAL(9, c), s.SFRSEGVAL(10, c), s.SFRSEGVAL(14, c),
             s.SFRSEGVAL(15, c));
  }
  if (any(4)) {
    out.write_line(" ");
    out.write_line(" STREAMFLOW RELATION WITH DEPTH AND WIDTH IS BASED ON TABULATED VALUES");
    out.write_line("");
    out.write_line("  SEGMENT NO.   STREAMFLOW       DEPTH       WIDTH");
    out.write_line("");
    for (int c = first; c <= last; ++c) {
      if (s.SFRSEGCODE(1, c) != 4) continue;
      const int npts = s.SFRSEGCODE(2, c);
      // Point k is gathered from the three packed blocks: with 5 points, point 2 is rows 2, 7 and
      // 12.
      for (int k = 1; k <= npts; ++k)
        fput(out, "5X,I6,2X,1P,3(2X,E11.4)", segno(c), s.SFRQDWTABLE(k, c), s.SFRQDWTABLE(npts + k, c),
             s.SFRQDWTABLE(2 * npts + k, c));
    }
  }
}

}  // namespace pel
