// Surface-water routing: structures of a stress period (items 12 and 13),
// their operation rules and time-series links, the coupling to stream
// reaches, the structure tables and their checks.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "basic/global.h"
#include "streams/sfr.h"
#include "swr/swr_detail.h"
#include "swr/swr_flow.h"
#include "swr/swr_input.h"
#include "util/fformat.h"
#include "util/units.h"

namespace pel {

using namespace swrlist;

namespace {

// The largest structure count that item 12 accepts for one reach. swr_read_structures tests it
// before it allocates the reach's records, so a mistyped count ends with a message instead of a
// huge allocation.
constexpr int kMostStructures = 1000000;

// Fits text into a table cell of w characters. Trailing blanks go first, then short text is padded
// on the left and long text keeps its first w characters: "STRCD" at width 10 becomes five blanks
// and STRCD.
std::string right(std::string_view t, std::size_t w) {
  t = rtrim(t);
  if (t.size() >= w) return std::string(t.substr(0, w));
  return std::string(w - t.size(), ' ') + std::string(t);
}

// The number after the first `skip` characters of a TABDATA or REACH word.
int word_number(std::string_view word, std::size_t at, std::size_t skip, const InputPlace& where, int lo, int hi,
                std::string_view what) {
  // `at` is where the keyword starts in the word and `skip` is the keyword's length. With
  // TABDATA12, at 0 and skip 7, the digits "12" give 12.
  int n = 0;
  // The size test comes first: a bare keyword with nothing after it gives ok = false and ends in
  // the message below, as does a tail that is not a whole number.
  const bool ok = word.size() > at + skip && word_int(word.substr(at + skip), n);
  if (!ok || n < lo || n > hi)
    stop_input(where, "SWR item 13: " + std::string(what) + " must be followed by a number " + std::to_string(lo) +
                          " to " + std::to_string(hi),
               quoted_text(word));
  return n;
}

// Accepts a tabular item only if dataset 4D gave it the type STRUCTURE, which is stored as
// ITABTYPE 5. The item must already lie in 1 to NTABS, because it indexes SWRTABDATA directly.
void check_tab_link(const SwrState& s, int item, const InputPlace& at) {
  if (s.NTABS < 1) swr_stop("ERROR: TABULAR DATA MUST BE SPECIFIED TO USE EXTERNAL STRUCTURE DATA", at);
  if (s.SWRTABDATA[static_cast<std::size_t>(item - 1)].ITABTYPE != 5)
    swr_stop("ERROR: TABULAR STRUCTURE DATA MUST BE SPECIFIED AS ITABTYPE=5", at);
}

// A TABDATA word's item: 1 to NTABS.
int tab_item(const SwrState& s, std::string_view word, const InputPlace& at) {
  // Tested before the number is parsed: with NTABS 0 the permitted range would be 1 to 0, and the
  // user would get a range message instead of the real cause.
  if (s.NTABS < 1) swr_stop("ERROR: TABULAR DATA MUST BE SPECIFIED TO USE EXTERNAL STRUCTURE DATA", at);
  // Callers have already found TABDATA in the word, so the position is valid here. The keyword
  // need not stand at the start of the word.
  const std::size_t p = word.find("TABDATA");
  const int item = word_number(word, p, 7, at, 1, s.NTABS, "TABDATA");
  check_tab_link(s, item, at);
  return item;
}

// Reads the line that follows the structure line of types 1, 3, 8, 9 and 10. The items are taken
// strictly in order: variable, controlling reach, connected reach (FLOW only), LT or GE, STRCRIT,
// STRCRITC, STRRT, STRMAX and an optional TABDATA word. Type 1 has just the variable, STRCRIT and
// STRMAX.
void read_operation(SwrState& s, Unit& u, int reach, SwrStructure& st, int v) {
  // v is ISTRTYPE as it was read. The sign has to come in separately because st.ISTRTYPE already
  // holds the absolute value.
  if (v < 0) swr_stop("OPERABLE STRUCTURE TYPE MUST BE GREATER  THAN 0", place_of(u));
  // Counts the reach's operated structures. swr_read_structures sets the count back to 0 when item
  // 12 redefines the reach; type 12 structures add themselves in read_structure_line, as they have
  // no operation line.
  ++s.reach(reach).NSTROPR;
  SwrItems it(u, "13 (operation line)", "the operation line of a structure", SwrEnd::Stop);
  const InputPlace at = it.place();
  const std::string var(it.raw_word());
  if (var == "STAGE") st.CSTROTYP = 1;
  else if (var == "FLOW") st.CSTROTYP = 2;
  else swr_stop("ERROR: UNRECOGNIZED STRUCTURE OPERATION VARIABLE.", at);
  // A type 1 structure is controlled by its own reach with the GE rule, so neither is read.
  // Reading them here would shift STRCRIT and STRMAX to the wrong words.
  if (st.ISTRTYPE == 1) {
    st.ISTRORCH = reach;
    st.LOPR = 2;
  } else {
    st.ISTRORCH = it.integer("ISTRORCH");
    // The range test must precede the ICONN lookup below, which uses ISTRORCH as an index.
    if (st.ISTRORCH < 1 || st.ISTRORCH > s.NREACHES)
      swr_stop("ISTRORCH MUST BE GREATER THAN 0 AND LESS THAN NREACHES + 1", at);
    if (st.CSTROTYP == 2) {
      st.ISTRORCHC = it.integer("ISTRORCHC");
      // The controlling flow is the one between ISTRORCH and a reach it connects to.
      const std::vector<int>& c = s.reach(st.ISTRORCH).ICONN;
      // The binary search needs ICONN in ascending order. The same holds for the connection test
      // in read_structure_line.
      if (!std::binary_search(c.begin(), c.end(), st.ISTRORCHC))
        stop_input(at, "SWR item 13: ISTRORCHC must be a reach connected to ISTRORCH " + std::to_string(st.ISTRORCH),
                   std::to_string(st.ISTRORCHC));
    }
    const std::string op(it.raw_word());
    if (op == "LT") st.LOPR = 1;
    else if (op == "GE") st.LOPR = 2;
    else swr_stop("ERROR: UNRECOGNIZED STRUCTURE LOGICAL OPERAND (LOPR).", at);
  }
  // STRCRIT takes one of three forms: a TABDATA item, the stage of a reach (REACH5 means reach 5),
  // or a plain number. The first two leave the stored value at 0 and set ISTRTAB or ISTRCRCH
  // instead.
  const std::string crit(it.raw_word());
  if (crit.empty()) stop_input(at, "SWR dataset 13 (operation line): the line ends before item STRCRIT");
  double value = 0.0;
  if (crit.find("TABDATA") != std::string::npos) {
    st.ISTRTSTYPE = 1;
    st.ISTRTAB = tab_item(s, crit, at);
  } else if (const std::size_t p = crit.find("REACH"); p != std::string::npos) {
    // A REACH word supplies a stage, so it can only be compared with a stage. With FLOW as the
    // controlling variable the run stops.
    if (st.CSTROTYP != 1) swr_stop("SIMULATED VID1 STAGE STRCRIT ONLY FOR CSTROTYP=STAGE", at);
    st.ISTRCRCH = word_number(crit, p, 5, at, 1, s.NREACHES, "REACH");
  } else {
    if (!word_real(crit, value)) stop_input(at, "SWR item 13: STRCRIT must be a number, a TABDATA item or a REACH", quoted_text(crit));
    // The number is narrowed to single precision before the conversion, so that a STRCRIT read as
    // a word goes through the same conversion as the items read with it.real.
    value = SGWF2SWR7REALTODBL(static_cast<float>(value));
  }
  st.STRCRIT = value;
  if (st.ISTRTYPE != 1) {
    st.STRCRITC = SGWF2SWR7REALTODBL(it.real("STRCRITC"));
    st.STRRT = SGWF2SWR7REALTODBL(it.real("STRRT"));
  }
  st.STRMAX = SGWF2SWR7REALTODBL(it.real("STRMAX"));
  // The optional last word is looked at only for TABDATA; a line that ends here, or goes on with
  // other text, leaves the structure without a series for STRVAL.
  if (st.ISTRTYPE != 1) {
    const std::string last(it.raw_word());
    if (last.find("TABDATA") != std::string::npos) {
      // A structure has one ISTRTAB, so one series can drive it: either STRCRIT (ISTRTSTYPE 1) or
      // STRVAL (ISTRTSTYPE 2). A second TABDATA would overwrite the first link.
      if (st.ISTRTSTYPE != 0) swr_stop("ERROR: TIMESERIES SPECIFIED FOR STRCRIT AND STRVAL.", at);
      st.ISTRTSTYPE = 2;
      st.ISTRTAB = tab_item(s, last, at);
    }
  }
}

// Reads one structure of item 13 with whatever lines belong to it: a stage-discharge table for
// type 4, an operation line for the operated types. The record must exist already, sized from item
// 12. A wrong connection is only counted and listed here, and the caller stops the run after the
// last structure.
void read_structure_line(SwrState& s, SwrBlock& b, std::vector<int>& conn_errors, int& total_errors,
                         InputPlace& first_error) {
  Unit& u = *b.unit;
  SwrItems it(u, "13", "an item 13 structure line", SwrEnd::Stop);
  const InputPlace at = it.place();
  const int reach = it.integer("ISTRRCH");
  // Both numbers are checked before they index the reach and its STRUCT list. ISTRNUM picks the
  // record, so the lines of a reach may come in any order.
  if (reach < 1 || reach > s.NREACHES) swr_stop("ISTRRCH.LT.1 OR .GT.NREACHES", at);
  SwrReach& rc = s.reach(reach);
  const int num = it.integer("ISTRNUM");
  if (num < 1 || num > rc.NSTRUCT) swr_stop("ISTRNUM.LT.1 OR .GT.REACH(ISTRRCH)%NSTRUCT", at);
  SwrStructure& st = rc.STRUCT[static_cast<std::size_t>(num - 1)];
  // Kept so that check_and_list, which runs after the whole block is read, can still point to the
  // input line of a bad coefficient.
  st.place = at;
  st.ISTRCONN = it.integer("ISTRCONN");
  // ISTRBND starts as 1 for a connected structure and 4 for one that discharges out of the
  // network. Types 2, 11 and 12 replace it further down, so this must come before the switch. The
  // values index kBoundaryText.
  st.ISTRBND = 1;
  if (st.ISTRCONN < 1) {
    st.ISTRCONN = 0;
    // Marks the reach as having a structure without a connected reach; swr_read_structures passes
    // the mark on to the group as IGRPSTREXT.
    rc.ISTREXT = 1;
    st.ISTRBND = 4;
  } else if (!std::binary_search(rc.ICONN.begin(), rc.ICONN.end(), st.ISTRCONN)) {
    ++conn_errors[static_cast<std::size_t>(reach - 1)];
    // The listing heading is written once, with the first error, whose place is kept for the final
    // stop. Reading goes on so that a single run lists the bad connections together.
    if (total_errors++ == 0) {
      first_error = at;
      put("/,/,1X,\"SPECIFIED STRUCTURE CONNECTION ERRORS:\",/,1X,88(\"-\")");
    }
    put("1X,\"INVALID STRUCTURE CONNECTION FOR REACH\",1X,I5,1X,\"STRUCTURE\",1X,I5,1X,\"SPECIFIED CONNECTION\",1X,I5",
        reach, num, st.ISTRCONN);
  }
  const int v = it.integer("ISTRTYPE");
  // The sign carries meaning for type 2 and for the operated types, so v is kept beside the
  // absolute value stored below.
  if (v < -12 || v > 12) stop_input(at, "SWR item 13: ISTRTYPE must be -12 to 12", std::to_string(v));
  st.ISTRTYPE = std::abs(v);
  auto real = [&](const char* name) { return SGWF2SWR7REALTODBL(it.real(name)); };
  // Gives 0 when the next word is missing or is not a number. The caller takes 0 or less as "not
  // given" and uses the reach's own length.
  auto optional_length = [&] {
    double x = 0.0;
    return word_real(it.raw_word(), x) ? SGWF2SWR7REALTODBL(static_cast<float>(x)) : 0.0;
  };
  // The last item of a gate, weir or culvert line: a line that ends before
  // it lets the flow go both ways (0).
  auto direction = [&] { return it.integer("ISTRDIR", SwrEnd::Zero); };
  switch (st.ISTRTYPE) {
    case 2: {
      // Type -2 reads its invert; type 2 takes the first value of the reach's ELEV plus 1.0e-6.
      st.STRINV = v < 0 ? real("STRINV") : rc.ELEV.front() + 1.0e-6;
      const double len = optional_length();
      // With DLEN 500 and no length on the line, STRLEN becomes 500; with 120 on the line it
      // becomes 120. The second length, for the connected side, follows the same rule with that
      // reach's DLEN.
      st.STRLEN = len > 0.0 ? len : rc.DLEN;
      if (st.ISTRCONN >= 1) {
        const double lenc = optional_length();
        // A connection outside the network is reported and stops the run
        // after the last line; its length is never used.
        const double own = st.ISTRCONN <= s.NREACHES ? s.reach(st.ISTRCONN).DLEN : 0.0;
        st.STRLENC = lenc > 0.0 ? lenc : own;
      }
      // Without a connected reach the sign also picks the boundary: -2 gives the zero-depth
      // gradient (2), and 2 gives critical depth (3).
      if (st.ISTRCONN == 0) st.ISTRBND = v < 0 ? 2 : 3;
      break;
    }
    case 3:
      st.STRVAL = real("STRVAL");
      // Slots 0 and 2 of STROPSTATE hold the operated setting for a type 3 structure, here its
      // discharge; types 6 and 8 below fill slots 1 and 3 instead.
      st.STROPSTATE[0] = st.STROPSTATE[2] = st.STRVAL;
      break;
    case 4: {
      st.NSTRPTS = it.integer("NSTRPTS");
      // The count sizes two vectors and the list read, so it is bounded before either is used.
      if (st.NSTRPTS < 1 || st.NSTRPTS > 100000)
        stop_input(at, "SWR item 13: NSTRPTS of a stage-discharge structure must be 1 to 100000",
                   std::to_string(st.NSTRPTS));
      // The table stands on the lines after the structure line and is read at once from the same
      // unit. Column 1 is the elevation and column 2 the discharge.
      SGWF2SWR7SKIPCOMMENTS(u);
      const SwrList l = SGWF2SWR7READLIST(u, 2, st.NSTRPTS, 0, s.ISWRPRT, "a stage-discharge table");
      st.STRELEV.resize(static_cast<std::size_t>(st.NSTRPTS));
      st.STRQ.resize(static_cast<std::size_t>(st.NSTRPTS));
      for (int r = 1; r <= st.NSTRPTS; ++r) {
        st.STRELEV[static_cast<std::size_t>(r - 1)] = SGWF2SWR7REALTODBL(l.at(1, r));
        st.STRQ[static_cast<std::size_t>(r - 1)] = SGWF2SWR7REALTODBL(l.at(2, r));
      }
      break;
    }
    case 5:
      st.STRCD = real("STRCD");
      st.STRCD2 = real("STRCD2");
      st.STRINV = real("STRINV");
      st.STRINV2 = real("STRINV2");
      st.STRWID = real("STRWID");
      // A negative width is a flag that a second width follows; its magnitude is the first width.
      // -3.0 followed by 2.0 gives STRWID 3.0 and STRWID2 2.0. Removing the sign here also keeps
      // check_and_list from refusing the width.
      if (st.STRWID < 0.0) {
        st.STRWID = -st.STRWID;
        st.STRWID2 = real("STRWID2");
      }
      st.STRLEN = real("STRLEN");
      st.STRMAN = real("STRMAN");
      st.ISTRDIR = direction();
      break;
    case 6:
    case 8:
      st.STRCD = real("STRCD");
      st.STRCD3 = real("STRCD3");
      st.STRINV = real("STRINV");
      st.STRWID = real("STRWID");
      st.STRVAL = real("STRVAL");
      st.ISTRDIR = direction();
      // The setting is stored as an elevation, not as an opening height: STRINV 2.0 and STRVAL 1.5
      // give 3.5 in slots 1 and 3.
      st.STROPSTATE[1] = st.STROPSTATE[3] = st.STRINV + st.STRVAL;
      break;
    case 7:
    case 9:
    case 10:
      st.STRCD = real("STRCD");
      st.STRCD2 = real("STRCD2");
      st.STRCD3 = real("STRCD3");
      st.STRINV = real("STRINV");
      st.STRWID = real("STRWID");
      st.STRVAL = real("STRVAL");
      st.ISTRDIR = direction();
      // The order of these two assignments matters: first the four slots get the invert, then
      // slots 0 and 2 are raised by the opening. STRINV 2.0 and STRVAL 0.5 leave 2.5, 2.0, 2.5,
      // 2.0.
      st.STROPSTATE[0] = st.STROPSTATE[1] = st.STROPSTATE[2] = st.STROPSTATE[3] = st.STRINV;
      st.STROPSTATE[0] = st.STROPSTATE[2] = st.STRINV + st.STRVAL;
      break;
    case 11:
      // A type 11 structure brings stream flow into the reach, so it can have no connected reach
      // and needs the SFR package. Both conditions are written to the listing before the stop.
      if (st.ISTRCONN != 0) {
        put("/,/,1X,\"VID1 ERROR: ISTRCONN MUST BE 0 IF ISTRTYPE=11\",/,1X,\"            REACH:\",1X,I10,1X,"
            "\"STRUCTURE:\",1X,I10",
            reach, num);
        swr_stop("VID1 ERROR: ISTRCONN MUST BE 0 IF ISTRTYPE=11", at);
      }
      st.ISTRBND = 5;
      if (s.IUSFR <= 0) {
        put("/,/,1X,\"VID1 ERROR: THE SFR PACKAGE MUST BE ACTIVE\",1X,\"IF ISTRTYPE=11\",/,1X,\"            REACH:\",1X,"
            "I10,1X,\"STRUCTURE:\",1X,I10",
            reach, num);
        swr_stop("VID1 ERROR: SFR MUST BE ACTIVE IF ISTRTYPE=11", at);
      }
      break;
    case 12: {
      st.STRLEN = real("STRLEN");
      // Type 12 keeps boundary code 6 whether or not it has a connected reach.
      st.ISTRBND = 6;
      // Type 12 has no operation line, so read_operation never counts it; its setting comes from
      // the number or series read here.
      ++rc.NSTROPR;
      const std::string w(it.raw_word());
      if (w.find("TABDATA") != std::string::npos) {
        // With a series, STRVAL keeps its initial value and the tables print TABDATA in its place.
        st.ISTRTSTYPE = 2;
        st.ISTRTAB = tab_item(s, w, at);
      } else {
        double x = 0.0;
        if (!word_real(w, x)) stop_input(at, "SWR item 13: STRVAL of a type 12 structure must be a number or a TABDATA item", quoted_text(w));
        st.STRVAL = SGWF2SWR7REALTODBL(static_cast<float>(x));
      }
      break;
    }
    default:
      break;
  }
  if (st.ISTRTYPE == 2 || st.ISTRTYPE == 12) swr_check_roughness(rc, reach, at, "SWR item 13 (a type " + std::to_string(st.ISTRTYPE) + " structure)");
  // A structure at the edge of a whole-cell reach discharges into a
  // neighbouring cell that these types cannot name.
  if ((st.ISTRTYPE == 2 || st.ISTRTYPE == 12) && st.ISTRCONN == 0 && rc.IGEOTYPE == 5 &&
      (st.ISTRDIR < 1 || st.ISTRDIR > 4))
    stop_input(at, "SWR item 13: a type " + std::to_string(st.ISTRTYPE) +
                       " structure without a connected reach cannot stand on a whole-cell reach (IGEOTYPE 5): reach",
               std::to_string(reach));
  // The two stream numbers stand on the line only when the structure has no connected reach and
  // SFR is active. Otherwise nothing is read.
  if (st.ISTRCONN == 0 && s.IUSFR > 0) {
    st.ISFRSEG = it.integer("ISFRSEG");
    st.ISFRRCH = 0;
    st.ISFRSTRM = 0;
    if (st.ISFRSEG >= 1) {
      st.ISFRRCH = it.integer("ISFRRCH");
      // The pointer is set before sfr() is used, so that the search below runs over the stream
      // data of grid 1.
      SGWF2SFR7SETPTR(1);
      const Sfr& f = sfr();
      // Finds the stream reach whose segment and reach numbers (entries 4 and 5 of SFRREACHIDX)
      // match the line. ISFRSTRM is its position from 1, and 0 means no match.
      for (int i = 1; i <= f.NSTRM; ++i)
        if (f.SFRREACHIDX(4, i) == st.ISFRSEG && f.SFRREACHIDX(5, i) == st.ISFRRCH) {
          st.ISFRSTRM = i;
          break;
        }
      // Without a match ISFRRCH goes back to 0, which makes the coupling checks in check_and_list
      // pass over the structure. Only type 11 stops the run for it.
      if (st.ISFRSTRM == 0) st.ISFRRCH = 0;
    }
    // The inflow of a type 11 structure goes to a stream reach.
    if (st.ISTRTYPE == 11 && st.ISFRSTRM == 0)
      stop_input(at, "SWR item 13: the stream segment and reach of a type 11 structure match no stream-routing reach",
                 std::to_string(st.ISFRSEG) + " " + std::to_string(st.ISFRRCH));
  }
  const int t = st.ISTRTYPE;
  // One setting per routing sub-step for the types whose setting is operated. Type 1 has an
  // operation line but no such series, while type 12 has the series but no operation line.
  if (t == 3 || t == 8 || t == 9 || t == 10 || t == 12) st.STRSTEPVAL.assign(static_cast<std::size_t>(s.MXRTSTEP), 0.0);
  // The structure's values at each output time of a step, for the structure file.
  if (s.ISWRPSTR != 0) st.STRPRTVAL.assign(static_cast<std::size_t>(std::max(s.MXRTPRN, 1)), {});
  // Comes last because the operation line is the next line of the unit, after everything on the
  // structure line has been taken.
  if (t == 1 || t == 3 || t == 8 || t == 9 || t == 10) read_operation(s, u, reach, st, v);
}

std::string real_cell(double v) { return right(fstr_field("G10.3", v), 10); }
std::string int_cell(int v) { return fstr_field("I10", v); }

// ISTRDIR is read in two ways: for type 2 it is a side from 1 to 4, and for the other types its
// sign gives the permitted flow direction, with 0 for both.
std::string dir_cell(const SwrStructure& st) {
  if (st.ISTRTYPE == 2) {
    static const char* d[] = {" WEST CON.", " EAST CON.", "SOUTH CON.", "NORTH CON."};
    return st.ISTRDIR >= 1 && st.ISTRDIR <= 4 ? d[st.ISTRDIR - 1] : "UNKN. CON.";
  }
  return st.ISTRDIR < 0 ? "  U/S FLOW" : st.ISTRDIR == 0 ? "BIDIR FLOW" : "  D/S FLOW";
}

// Indexed by ISTRBND, 1 to 6; entry 0 is a blank for a code that was never set.
const char* kBoundaryText[7] = {"", "NONE - CONNECTED REACHES", "ZERO-DEPTH GRADIENT BOUNDARY", "CRITICAL-DEPTH BOUNDARY",
                                "EXTERNAL STRUCTURE BOUNDARY", "SFR PACKAGE INFLOW BOUNDARY",
                                "STAGE-DEPENDENT FLUX BOUNDARY"};

// Writes one table line: the four identifying numbers, then each cell right-justified in 10
// characters with a blank after it, which is what lines up with the headings. The tail goes last,
// unpadded.
void row(int reach, int num, const SwrStructure& st, const std::vector<std::string>& cells, std::string_view tail = {}) {
  std::string r = fstr_field("1X,4(I10,1X)", reach, num, st.ISTRTYPE, st.ISTRCONN) + " ";
  for (const std::string& c : cells) r += right(c, 10) + " ";
  r += std::string(tail);
  line(rtrim(r));
}

// The checks of the structures defined this period, whatever ISWRPRT; the
// tables when it is at least 1.
void check_and_list(SwrState& s, const std::vector<int>& defined) {
  const bool print = s.ISWRPRT >= 1;
  if (print)
    put("/,1X,\"SURFACE-WATER ROUTING REACH STRUCTURE DATA \",/,1X,\"     REACH\",1X,\" STRUCTURE\",1X,\"  ISTRTYPE\",1X,"
        "\"  ISTRCONN\",1X,\"     STRCD\",1X,\"    STRCD2\",1X,\"    STRCD3\",1X,\"    STRINV\",1X,\"   STRINV2\",1X,"
        "\"    STRWID\",1X,\"   STRWID2\",1X,\"    STRLEN\",1X,\"    STRMAN\",1X,\"    STRVAL\",1X,\" FLOW DIR.\",1X,"
        "\"BOUNDARY TYPE\",/,1X,194(\"-\")");
  // Only reaches that item 12 redefined this period are visited. The others keep structures that
  // were checked when they were defined.
  for (int r = 1; r <= s.NREACHES; ++r) {
    if (!defined[static_cast<std::size_t>(r - 1)]) continue;
    const SwrReach& rc = s.reach(r);
    for (int n = 1; n <= rc.NSTRUCT; ++n) {
      const SwrStructure& st = rc.STRUCT[static_cast<std::size_t>(n - 1)];
      const struct {
        double v;
        const char* name;
      } checks[] = {{st.STRWID, "STRWID"}, {st.STRCD, "STRCD"}, {st.STRCD2, "STRCD2"}, {st.STRCD3, "STRCD3"}};
      // Checked whatever ISWRPRT: a negative coefficient or width turns the
      // structure's discharge against its head difference, and a negative
      // submergence exponent (STRCD3) makes it grow without bound as the
      // structure drowns.
      for (const auto& c : checks)
        if (c.v < 0.0)
          stop_with_text_at(units().listing(),
                            fstr("/,/,1X,\"ERROR REACH ITEM\",I10,\" AT STRUCTURE ITEM\",I10,\" WITH SPECIFIED \",A,"
                                 "\" = \",F15.7,\" IS LESS THAN ZERO\"",
                                 r, n, right(c.name, 10), c.v),
                            st.place);
      if (!print) continue;
      // Eleven blank cells, one for each heading from STRCD (0) to FLOW DIR. (10). Each type fills
      // only those it uses.
      std::vector<std::string> cells(11, std::string(10, ' '));
      switch (st.ISTRTYPE) {
        case 2:
          if (st.ISTRBND == 2) cells[4] = real_cell(st.STRINV);
          // The length shown is the sum of both sides; STRLENC adds nothing when there is no
          // connected reach.
          cells[7] = real_cell(st.STRLEN + st.STRLENC);
          cells[10] = dir_cell(st);
          break;
        case 3:
          cells[9] = real_cell(st.STRVAL);
          // A positive discharge leaves the reach, so a negative STRVAL is labelled as inflow.
          cells[10] = st.STRVAL >= 0.0 ? "DISCH. STR" : "INFLOW STR";
          break;
        case 5:
          cells[0] = real_cell(st.STRCD), cells[1] = real_cell(st.STRCD2), cells[3] = real_cell(st.STRINV);
          cells[4] = real_cell(st.STRINV2), cells[5] = real_cell(st.STRWID);
          if (st.STRWID > 0.0) cells[6] = real_cell(st.STRWID2);
          cells[7] = real_cell(st.STRLEN), cells[8] = real_cell(st.STRMAN), cells[10] = dir_cell(st);
          break;
        case 6:
        case 8:
          cells[0] = real_cell(st.STRCD), cells[2] = real_cell(st.STRCD3), cells[3] = real_cell(st.STRINV);
          cells[5] = real_cell(st.STRWID), cells[9] = real_cell(st.STRVAL), cells[10] = dir_cell(st);
          break;
        case 7:
        case 9:
        case 10:
          cells[0] = real_cell(st.STRCD), cells[1] = real_cell(st.STRCD2), cells[2] = real_cell(st.STRCD3);
          cells[3] = real_cell(st.STRINV), cells[5] = real_cell(st.STRWID), cells[9] = real_cell(st.STRVAL);
          cells[10] = dir_cell(st);
          break;
        case 12:
          cells[7] = real_cell(st.STRLEN);
          cells[9] = st.ISTRTAB != 0 ? "   TABDATA" : real_cell(st.STRVAL);
          cells[10] = "BIDIR FLOW";
          break;
        default:
          break;
      }
      row(r, n, st, cells, fixed_width(kBoundaryText[std::clamp(st.ISTRBND, 0, 6)], 30));
    }
  }
  // B: stage-discharge tables.
  bool head = false;
  for (int r = 1; r <= s.NREACHES && print; ++r) {
    if (!defined[static_cast<std::size_t>(r - 1)]) continue;
    const SwrReach& rc = s.reach(r);
    for (int n = 1; n <= rc.NSTRUCT; ++n) {
      const SwrStructure& st = rc.STRUCT[static_cast<std::size_t>(n - 1)];
      if (st.ISTRTYPE != 4) continue;
      if (!head)
        put("/,1X,\"SURFACE-WATER STAGE-DISCHARGE STRUCTURE DATA \",/,1X,\"     REACH\",1X,\" STRUCTURE\",1X,"
            "\"  ISTRTYPE\",1X,\"  ISTRCONN\",1X,\"   STRELEV\",1X,\"      STRQ\",/,1X,66(\"-\")");
      head = true;
      for (int i = 0; i < st.NSTRPTS; ++i)
        row(r, n, st, {real_cell(st.STRELEV[static_cast<std::size_t>(i)]), real_cell(st.STRQ[static_cast<std::size_t>(i)])});
      line("");
    }
  }
  // C: operation rules.
  head = false;
  for (int r = 1; r <= s.NREACHES && print; ++r) {
    if (!defined[static_cast<std::size_t>(r - 1)]) continue;
    const SwrReach& rc = s.reach(r);
    for (int n = 1; n <= rc.NSTRUCT; ++n) {
      const SwrStructure& st = rc.STRUCT[static_cast<std::size_t>(n - 1)];
      const int t = st.ISTRTYPE;
      // Type 12 is operated but has no rule to show, so it is left out here; its series appears in
      // table E.
      if (t != 1 && t != 3 && t != 8 && t != 9 && t != 10) continue;
      if (!head)
        put("/,1X,\"SURFACE-WATER ROUTING STRUCTURE OPERATION DATA \",/,1X,\"     REACH\",1X,\" STRUCTURE\",1X,"
            "\"  ISTRTYPE\",1X,\"  ISTRCONN\",1X,\"O VARIABLE\",1X,\"  ISTRORCH\",1X,\" ISTRORCHC\",1X,\" OPR LOGIC\",1X,"
            "\"   STRCRIT\",1X,\"  STRCRITC\",1X,\"     STRRT\",1X,\"    STRMAX\",/,1X,132(\"-\")");
      head = true;
      row(r, n, st,
          {st.CSTROTYP == 2 ? "      FLOW" : "     STAGE", int_cell(st.ISTRORCH),
           st.CSTROTYP == 2 ? int_cell(st.ISTRORCHC) : std::string(10, ' '), st.LOPR == 1 ? "      .LT." : "      .GE.",
           real_cell(st.STRCRIT), t != 1 ? real_cell(st.STRCRITC) : std::string(10, ' '),
           t != 1 ? real_cell(st.STRRT) : std::string(10, ' '), real_cell(st.STRMAX)});
    }
  }
  // D: couplings to stream reaches, checked whatever ISWRPRT.
  head = false;
  for (int r = 1; r <= s.NREACHES; ++r) {
    if (!defined[static_cast<std::size_t>(r - 1)]) continue;
    const SwrReach& rc = s.reach(r);
    // type11 counts the type 11 structures beyond the first: three of them give 2. locations
    // counts changes of stream reach from one coupled structure to the next: ISFRSTRM 4, 4, 7, 4
    // gives 2. The -1 in remembered means no coupled structure so far, as matched positions start
    // at 1.
    int type11 = 0, locations = 0, seen11 = 0, remembered = -1;
    for (int n = 1; n <= rc.NSTRUCT; ++n) {
      const SwrStructure& st = rc.STRUCT[static_cast<std::size_t>(n - 1)];
      if (st.ISFRRCH < 1) continue;
      if (print && !head)
        put("/,1X,\"SURFACE-WATER SFR STRUCTURE CONNECTION DATA \",/,1X,\"     REACH\",1X,\" STRUCTURE\",1X,"
            "\"  ISTRTYPE\",1X,\"  ISTRCONN\",1X,\"   ISFRSEG\",1X,\"   ISFRRCH\",1X,\"  ISFRSTRM\",/,1X,76(\"-\")");
      head = true;
      if (print) row(r, n, st, {int_cell(st.ISFRSEG), int_cell(st.ISFRRCH), int_cell(st.ISFRSTRM)});
      if (st.ISTRTYPE == 11 && seen11++ > 0) ++type11;
      if (remembered >= 0 && st.ISFRSTRM != remembered) ++locations;
      remembered = st.ISFRSTRM;
    }
    // Both counts must be 0. They belong to the current reach alone, and the first reach with an
    // error ends the run.
    if (type11 >= 1) {
      put("/,/,1X,\"VID1 ERROR: MORE THAN ONE SFR INFLOW STRUCTURE\",1X,\"(ISTRTYPE=11) SPECIFIED FOR AT LEAST ONE "
          "REACH\",/,3X,\"NUMBER OF ISTRTYPE=11 ERRORS:\",1X,I10",
          type11);
      swr_stop("VID1 ERROR: MORE THAN ONE ISTRTYPE=11 SPECIFIED AT LEAST ONE REACH");
    }
    if (locations >= 1) {
      put("/,/,1X,\"VID1 ERROR: DIFFERENT SFR COUPLING LOCATIONS\",1X,\" SPECIFIED FOR SWR STRUCTURES IN AT LEAST ONE "
          "REACH\",/,3X,\"NUMBER OF SFR COUPLING LOCATION ERRORS:\",1X,I10",
          locations);
      swr_stop("VID1 ERROR: MORE THAN ONE SFR COUPLING LOCATION SPECIFIED AT LEAST ONE REACH");
    }
  }
  // What follows only prints. The checks above must stay before this return, or they would depend
  // on ISWRPRT.
  if (!print) return;
  // E: structures driven by a time series.
  head = false;
  for (int r = 1; r <= s.NREACHES; ++r) {
    if (!defined[static_cast<std::size_t>(r - 1)]) continue;
    const SwrReach& rc = s.reach(r);
    for (int n = 1; n <= rc.NSTRUCT; ++n) {
      const SwrStructure& st = rc.STRUCT[static_cast<std::size_t>(n - 1)];
      if (st.ISTRTSTYPE < 1) continue;
      if (!head)
        put("/,8X,\"    SURFACE-WATER ROUTING     \",/,8X,\" STRUCTURES USING TIMESERIES  \",/,8X,"
            "\"     DATA FOR OPERATION       \",/,1X,43(\"-\"),/,1X,\"     REACH\",1X,\" STRUCTURE\",1X,\" DATA TYPE\",1X,"
            "\" TAB. FILE\",/,1X,43(\"-\")");
      head = true;
      put("1X,2(I10,1X),A,1X,I10", r, n, fixed_width(st.ISTRTSTYPE == 1 ? "STRCRIT" : "STRVAL", 10), st.ISTRTAB);
    }
  }
  if (head) line(" " + std::string(43, '-'));
}

}  // namespace

// Reads items 12 and 13 for one stress period. Item 12 sizes the STRUCT lists, item 13 fills them
// with one read_structure_line call per structure, then the group totals are rebuilt and
// check_and_list runs on the finished records. The order is fixed: item 13 indexes records that
// item 12 creates.
void swr_read_structures(SwrState& s, Unit& in) {
  SGWF2SWR7DSHEAD("12");
  SGWF2SWR7SKIPCOMMENTS(in);
  const SwrList l = SGWF2SWR7READLIST(in, 2, s.IRDSTR, 0, s.ISWRPRT, "item 12");
  std::vector<int> defined(static_cast<std::size_t>(s.NREACHES), 0), conn_errors(defined);
  // Summed in 64 bits, because the limit is per reach: 3000 reaches of 1000000 structures make
  // 3000000000, past the range of int.
  long long lines = 0;
  for (int i = 1; i <= l.nlist; ++i) {
    const InputPlace& at = l.place[static_cast<std::size_t>(i - 1)];
    const int r = swr_whole(l.at(1, i), at, "item 12: the reach number");
    const int n = swr_whole(l.at(2, i), at, "item 12: the number of structures");
    // Every structure takes a line of item 13 and its record in memory.
    if (n > kMostStructures)
      stop_input(at, "SWR item 12: the number of structures of reach " + std::to_string(r) + " must be at most " +
                         std::to_string(kMostStructures),
                 std::to_string(n));
    if (r < 1 || r > s.NREACHES)
      stop_with_text_at(
          units().listing(),
          fstr("/,/,1X,A,/,1X,\"ERROR REACH ITEM\",I10,\" WITH SPECIFIED \",A10,\" = \",I10,/,3X,"
               "\" IS LESS THAN ZERO OR GREATER THAN NREACHES [\",I10,\"]\"",
               "INPUT ITEM 12: SWR REACH STRUCTURE DEFINITION", i, std::string("     REACH"), r, s.NREACHES),
          at);
    // A count below 1 leaves the reach untouched, so structures from an earlier period stay in
    // force and item 13 has no lines for it.
    if (n < 1) continue;
    SwrReach& rc = s.reach(r);
    rc.NSTRUCT = n;
    // The mark and the count are only ever raised while item 13 is read, so they start from 0. The
    // fresh records also drop the settings of the previous period.
    rc.ISTREXT = 0;
    rc.NSTROPR = 0;
    rc.STRUCT.assign(static_cast<std::size_t>(n), SwrStructure{});
    defined[static_cast<std::size_t>(r - 1)] = 1;
    lines += n;
  }
  SGWF2SWR7DSHEAD("13");
  SGWF2SWR7SKIPCOMMENTS(in);
  SwrBlock b = SGWF2SWR7OPENBLOCK(in, s.ISWRPRT);
  int total_errors = 0;
  InputPlace first_error;
  for (long long k = 0; k < lines; ++k) read_structure_line(s, b, conn_errors, total_errors, first_error);
  if (b.close) swr_close_block(b);
  // Delayed until every line has been read, so that the listing is complete before the run stops.
  if (total_errors >= 1) swr_stop("ERROR: INCONSISTENT STRUCTURE CONNECTIONS SEE LISTING FILE", first_error);
  // Every group is rebuilt from all its reaches, including those not redefined, because one
  // changed reach alters the group's total.
  for (SwrGroup& g : s.RCHGRP) {
    g.NGRPSTRUCT = 0;
    g.IGRPSTREXT = 0;
    for (int r : g.REACH) {
      g.NGRPSTRUCT += s.reach(r).NSTRUCT;
      if (s.reach(r).ISTREXT >= 1) g.IGRPSTREXT = 1;
    }
  }
  check_and_list(s, defined);
}

}  // namespace pel
