// Surface-water routing: the reaches (dataset 4A), their connections (4B),
// the reach groups and the time-invariant echoes.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "basic/global.h"
#include "swr/swr_detail.h"
#include "swr/swr_input.h"
#include "util/fformat.h"
#include "util/units.h"

namespace pel {

using namespace swrlist;

namespace {

// A check that lists every offending row in the listing stops with its
// message, then the first row said in words and the line of its record.
[[noreturn]] void stop_at_first_row(std::string_view message, const std::string& first, int errors,
                                    const InputPlace& at) {
  std::string detail = first;
  // With a single error the words already tell the whole table, so the count is added only from
  // two on.
  if (errors > 1)
    detail += "; the first of " + std::to_string(errors) + " errors (the table in the listing has them all)";
  stop_with_text_at(units().listing(), fstr("1X,A", message) + fstr("1X,A", detail), at);
}

// The labels are padded to the 20 columns of the A20 field in the reach echo. The default branch
// stands for type 3: read_4a has already stopped on anything outside 1 to 3.
const char* method_label(int iroutetype) {
  switch (iroutetype) {
    case 1: return "LEVEL-POOL ROUTING  ";
    case 2: return "TILTED-POOL ROUTING ";
    default: return "DIFFUSIVE-WAVE      ";
  }
}

// Rows may come in any order: REACHNO picks the reach a row fills, and places is indexed by reach
// number rather than by row. A nonzero rc.REACHNO means "already given", so the reaches must come
// in with REACHNO 0.
void read_4a(SwrState& s, Unit& in, std::vector<InputPlace>& places) {
  SGWF2SWR7DSHEAD("4A");
  SGWF2SWR7SKIPCOMMENTS(in);
  const SwrList l = SGWF2SWR7READLIST(in, 7, s.NREACHES, 0, s.ISWRPRT, "dataset 4A");
  std::string twice;  // the first reach given in two rows, said in words
  InputPlace again;   // the row that gave it again
  for (int r = 1; r <= s.NREACHES; ++r) {
    const InputPlace& at = l.place[static_cast<std::size_t>(r - 1)];
    const int n = swr_whole(l.at(1, r), at, "dataset 4A: REACHNO");
    if (n > s.NREACHES) swr_stop("4A: REACHNO EXCEEDS NREACHES", at);
    if (n < 1) swr_stop("4A: REACHNO LESS THAN ONE", at);
    SwrReach& rc = s.reach(n);
    // A reach given again takes its later row.
    if (rc.REACHNO != 0 && twice.empty()) {
      // The words are built before places is overwritten below, while it still holds the earlier
      // row. With NREACHES 3 and rows for reaches 1, 2, 2, the third row is remembered here, and
      // the check after the loop then stops on reach 3.
      twice = "reach " + std::to_string(n) + " is given again here (first at " +
              place_text(places[static_cast<std::size_t>(n - 1)]) + ")";
      again = at;
    }
    places[static_cast<std::size_t>(n - 1)] = at;
    rc.REACHNO = n;
    rc.IROUTETYPE = swr_whole(l.at(2, r), at, "dataset 4A: IROUTETYPE");
    rc.IRGNUM = swr_whole(l.at(3, r), at, "dataset 4A: IRGNUM");
    rc.KRCH = swr_whole(l.at(4, r), at, "dataset 4A: KRCH");
    rc.IRCHROW = swr_whole(l.at(5, r), at, "dataset 4A: IRCHROW");
    rc.JRCHCOL = swr_whole(l.at(6, r), at, "dataset 4A: JRCHCOL");
    // The test that follows is a negated "greater than", so a NaN length is refused as well as
    // zero and negative ones.
    rc.DLEN = SGWF2SWR7REALTODBL(l.at(7, r));
    // The length scales the reach's volumes and areas (a negative one
    // turns its rating table and rainfall over) and spaces its flows.
    if (!(rc.DLEN > 0.0))
      stop_input(at, "SWR dataset 4A: the length DLEN of reach " + std::to_string(n) + " must be greater than 0",
                 value_text(rc.DLEN));
    static const char* codes[] = {"LP", "TP", "DW"};
    if (rc.IROUTETYPE < 1 || rc.IROUTETYPE > 3)
      swr_stop("ERROR: INVALID REACH ROUTING APPROACH SPECIFIED - REVISE VID1 DATASET 4A", at);
    // The range check above keeps this index within 0 to 2. The group checks and the echo test
    // this two-letter code, not the number.
    rc.CROUTETYPE = codes[rc.IROUTETYPE - 1];
  }
  // A reach of no row would be routed with no approach, cell or length: as
  // many rows as reaches, so one given twice leaves another without one.
  for (int n = 1; n <= s.NREACHES; ++n)
    if (s.reach(n).REACHNO == 0)
      stop_input(again, "SWR dataset 4A: every reach 1 to " + std::to_string(s.NREACHES) + " needs a row, and " +
                            twice + ": no row is left for reach",
                 std::to_string(n));
}

// Reads one line per reach, in any order. A repeated reach is refused at once, so NREACHES
// accepted lines cover all reaches and no search for a missing one is needed afterwards, unlike in
// dataset 4A.
void read_4b(SwrState& s, Unit& in, std::vector<InputPlace>& places) {
  SGWF2SWR7DSHEAD("4B");
  SGWF2SWR7SKIPCOMMENTS(in);
  SwrBlock b = SGWF2SWR7OPENBLOCK(in, s.ISWRPRT);
  for (int l = 1; l <= s.NREACHES; ++l) {
    SwrItems it(*b.unit, "4B", "a dataset 4B line (REACHNO, NCONN, ICONN)");
    const int n = it.integer("REACHNO");
    if (n > s.NREACHES) it.stop("4B: REACHNO EXCEEDS NREACHES");
    if (n < 1) it.stop("4B: REACHNO LESS THAN ONE");
    SwrReach& rc = s.reach(n);
    if (rc.conn_read)
      it.refuse("SWR dataset 4B: every reach stands on one line; reach given again", std::to_string(n));
    rc.conn_read = true;
    places[static_cast<std::size_t>(n - 1)] = it.place();
    const int nconn = it.integer("NCONN");
    if (nconn < 0) it.stop("4B: NCONN LESS THAN ZERO");
    rc.ICONN.clear();
    for (int j = 1; j <= nconn; ++j) {
      const int c = it.integer("ICONN");  // a missing one is 0, stopped below
      if (c > s.NREACHES) it.stop("4B: ICONN EXCEEDS NREACHES");
      if (c < 1) it.stop("4B: ICONN LESS THAN ONE");
      rc.ICONN.push_back(c);
    }
    rc.NCONN = nconn;
    // These arrays are sized by the count as read. SGWF2SWR7CONNECT may later lower NCONN by
    // dropping repeats but leaves them alone, so they can be longer than NCONN: a list 2 3 3 5
    // keeps four entries here and ends with NCONN 3.
    rc.ICONNGRP.assign(static_cast<std::size_t>(nconn), 0);
    rc.ICONNSTR.assign(static_cast<std::size_t>(nconn), 0);
    // One slot per connection if I2DINVAR is at least 1, otherwise a single slot whatever the
    // count, so an index by connection number is valid only in the first case.
    rc.CONNWORK.assign(s.I2DINVAR >= 1 ? static_cast<std::size_t>(nconn) : 1u, 0.0);
  }
  if (b.close) swr_close_block(b);
}

// Reach n's connection texts as the echo writes them.
std::string conn_text(int a, int b) { return fstr_field("I5,1X,\"TO\",1X,I5", a, b); }

// Prints the numbers and the connection texts three to a line. Both use 15 columns per entry (14
// and a blank) after a 15-column margin, which keeps a text under its number.
void echo_connectivity(const SwrState& s) {
  line("");
  line(" " + dashes(59));
  line(" FULL REACH CONNECTIVITY FOR EACH REACH");
  for (int n = 1; n <= s.NREACHES; ++n) {
    const SwrReach& rc = s.reach(n);
    line("");
    line(" " + dashes(59));
    line(" REACH  = " + fstr_field("I5", n));
    line(" " + std::string(14, ' ') + dashes(17) + "CONNECTIONS" + dashes(17));
    std::string pos = " " + std::string(14, ' ');
    for (int j = 1; j <= rc.NCONN; ++j) {
      pos += fstr_field("I14", j) + " ";
      // The second condition avoids an empty line when the count is a multiple of three: 3
      // connections take one line, 4 take two.
      if (j % 3 == 0 && j < rc.NCONN) {
        line(pos);
        pos = " " + std::string(14, ' ');
      }
    }
    line(pos);
    line(" " + dashes(59));
    std::vector<std::string> texts;
    for (int j = 1; j <= rc.NCONN; ++j) texts.push_back(conn_text(n, rc.ICONN[static_cast<std::size_t>(j - 1)]));
    // Padded to 14 columns, the width conn_text gives, so that it stands in the first connection's
    // column.
    if (texts.empty()) texts.emplace_back("     NONE     ");
    std::string t = " REACHES       ";
    for (std::size_t k = 0; k < texts.size(); ++k) {
      t += texts[k] + " ";
      if ((k + 1) % 3 == 0 && k + 1 < texts.size()) {
        line(t);
        t = std::string(15, ' ');
      }
    }
    line(t);
    line(" " + dashes(59));
  }
}

// Runs after the grouping because it prints IRG, which SGWF2SWR7RCHGRP assigns. Checks and echo
// share one loop, so on a stop the listing already holds the rows of the reaches before the
// offending one.
void check_cells_and_echo(SwrState& s, const std::vector<InputPlace>& places) {
  const ModelGlobal& g = gbl();
  line("");
  line("");
  line(" TIME-INVARIANT SURFACE-WATER ROUTING REACH DATA");
  std::string head;
  for (const char* c : {" REACH", "IROUTETYPE", "SOLUTION METHOD     ", "IRGNUM", "   IRG", "   LAY", "   ROW", "   COL",
                        "      DLEN"})
    head += std::string(" ") + c;
  line(head);
  line(" " + dashes(98));
  bool any_dw = false;
  for (int n = 1; n <= s.NREACHES; ++n) {
    const SwrReach& rc = s.reach(n);
    const InputPlace& at = places[static_cast<std::size_t>(n - 1)];
    if (rc.CROUTETYPE == "DW") any_dw = true;
    if (rc.KRCH > g.NLAY) swr_stop("REACH LAYER EXCEEDS NLAY", at);
    if (rc.IRCHROW > g.NROW) swr_stop("REACH ROW EXCEEDS NROW", at);
    if (rc.JRCHCOL > g.NCOL) swr_stop("REACH COL EXCEEDS NCOL", at);
    // The cell of a reach is indexed by the exchange, the rainfall arrays and
    // the output: its row and column must lie in the grid.
    if (rc.IRCHROW < 1)
      stop_input(at, "SWR dataset 4A: the row of reach " + std::to_string(n) + " must be 1 to " + std::to_string(g.NROW),
                 std::to_string(rc.IRCHROW));
    if (rc.JRCHCOL < 1)
      stop_input(at,
                 "SWR dataset 4A: the column of reach " + std::to_string(n) + " must be 1 to " + std::to_string(g.NCOL),
                 std::to_string(rc.JRCHCOL));
    line(fstr_field("1X,I6,1X,I10,1X,A20,5(1X,I6),1X,G10.3,1X", n, rc.IROUTETYPE, method_label(rc.IROUTETYPE), rc.IRGNUM,
               rc.IRG, rc.KRCH, rc.IRCHROW, rc.JRCHCOL, rc.DLEN));
  }
  // Without a diffusive-wave reach the ISWRFRN option is switched off, whatever was set before.
  if (!any_dw) s.ISWRFRN = 0;
}

void echo_groups(const SwrState& s) {
  line("");
  line("");
  line(" SWR REACH GROUPS: REACHES IN REACH GROUP");
  line(" " + dashes(69));
  for (int gi = 1; gi <= s.NRCHGRP; ++gi) {
    const SwrGroup& gr = s.group(gi);
    std::string t = fstr_field("1X,\"REACH GROUP =\",1X,I5,1X,\"IRGNUM =\",1X,I5,1X,\"   REACHES\"", gi, gr.IRGNUM) + " ";
    for (std::size_t k = 0; k < gr.REACH.size(); ++k) {
      t += fstr_field("I5", gr.REACH[k]) + " ";
      if ((k + 1) % 4 == 0 && k + 1 < gr.REACH.size()) {
        line(t);
        // 47 blanks match the width of the group's heading with its trailing blank, so continued
        // reach numbers line up under the first four.
        t = std::string(47, ' ');
      }
    }
    line(t);
  }
}

}  // namespace

// Sorts out the connection lists, then requires that they be symmetric: if a lists b, b must list
// a. The lists must be reduced for all reaches before the first comparison, since the test of one
// reach searches the lists of others.
void SGWF2SWR7CONNECT(SwrState& s, const std::vector<InputPlace>& conn_places) {
  std::vector<double> v;
  for (SwrReach& rc : s.REACH) {
    if (rc.NCONN <= 0) continue;
    v.assign(rc.ICONN.begin(), rc.ICONN.end());
    // Repeats are dropped and the values come back ascending, which the binary search below
    // depends on. A line listing 3 2 3 becomes 2 3 with NCONN 2.
    SGWF2SWR7UNIQUE(v);
    rc.NCONN = static_cast<int>(v.size());
    rc.ICONN.assign(v.begin(), v.end());
  }
  int errors = 0;
  int first_a = 0, first_j = 0, first_b = 0;  // the first connection without its reverse
  for (int a = 1; a <= s.NREACHES; ++a) {
    const SwrReach& ra = s.reach(a);
    for (int j = 1; j <= ra.NCONN; ++j) {
      const int b = ra.ICONN[static_cast<std::size_t>(j - 1)];
      const SwrReach& rb = s.reach(b);
      // A reach that lists itself passes, being its own reverse.
      if (std::binary_search(rb.ICONN.begin(), rb.ICONN.end(), a)) continue;
      if (errors == 0) {
        line("");
        line("");
        line(" ERRORS IN SPECIFIED REACH CONNECTIONS");
        line("    NON-SYMMETRIC REACH CONNECTIONS   ");
        line("         REACH CONN. NO.      CONN.");
        line("    " + dashes(30));
      }
      // j is the position in the sorted list, not on the input line: for a line listing 2 5 3,
      // reach 5 is connection 3.
      line(fstr_field("4X,3I10", a, j, b));
      if (errors == 0) first_a = a, first_j = j, first_b = b;
      ++errors;
    }
  }
  if (errors > 0) {
    line("    " + dashes(30));
    line("");
    line(fstr_field("1X,I6,1X,\"REACH CONNECTIVITY ERRORS\"", errors));
    // The table is in the listing; the stop names the line of the first row.
    const InputPlace& at = conn_places[static_cast<std::size_t>(first_a - 1)];
    stop_at_first_row("4B: ASSYMETRY IN REACH CONNECTIONS",
                      "reach " + std::to_string(first_a) + " lists reach " + std::to_string(first_b) +
                          " (connection " + std::to_string(first_j) + "), but the line of reach " +
                          std::to_string(first_b) + " (" + place_text(conn_places[static_cast<std::size_t>(first_b - 1)]) +
                          ") does not list reach " + std::to_string(first_a),
                      errors, at);
  }
  // Reached only with symmetric lists, so the echo shows the reduced, sorted connections that the
  // routing uses.
  echo_connectivity(s);
}

// Turns the user's group numbers into consecutive ones, fills the groups, and then checks them.
// IRGNUM may have gaps: reaches with IRGNUM 7, 3, 7 give two groups, and their IRG become 2, 1, 2.
// It needs the connection lists as SGWF2SWR7CONNECT leaves them, without repeats, or a repeated
// neighbour would count as two connections.
void SGWF2SWR7RCHGRP(SwrState& s, const std::vector<InputPlace>& reach_places,
                     const std::vector<InputPlace>& conn_places) {
  std::vector<double> v;
  v.reserve(s.REACH.size());
  for (const SwrReach& rc : s.REACH) v.push_back(rc.IRGNUM);
  SGWF2SWR7UNIQUE(v);
  s.NRCHGRP = static_cast<int>(v.size());
  // The groups start afresh, because the reach lists are appended to and GRPDLEN is summed up
  // below.
  s.RCHGRP.assign(v.size(), SwrGroup{});
  for (int gi = 1; gi <= s.NRCHGRP; ++gi) {
    s.group(gi).IRGNUM = static_cast<int>(v[static_cast<std::size_t>(gi - 1)]);
    s.group(gi).IRG = gi;
  }
  // Reaches in ascending order go to their groups, so every list ascends.
  for (int n = 1; n <= s.NREACHES; ++n) {
    SwrReach& rc = s.reach(n);
    // The search finds an exact match, since v was built from these same IRGNUM values and a
    // double holds an int exactly.
    const auto it = std::lower_bound(v.begin(), v.end(), static_cast<double>(rc.IRGNUM));
    rc.IRG = static_cast<int>(it - v.begin()) + 1;
    SwrGroup& gr = s.group(rc.IRG);
    gr.REACH.push_back(n);
    // One diffusive-wave reach is enough to mark the group. The check of mixed approaches further
    // down makes the mark hold for all its reaches.
    if (rc.CROUTETYPE == "DW") gr.IDWGRP = -1;
  }
  for (SwrGroup& gr : s.RCHGRP) gr.NRGREACH = static_cast<int>(gr.REACH.size());

  // A diffusive-wave reach may connect to another diffusive-wave group once.
  std::vector<int> counter(static_cast<std::size_t>(s.NRCHGRP) + 1, 0);
  // Groups whose counter was raised for the present reach, so that only those are reset and not
  // the whole array.
  std::vector<int> touched;
  int k = 0;
  std::string first;  // the first finding in words
  InputPlace first_at;
  for (int a = 1; a <= s.NREACHES; ++a) {
    const SwrReach& ra = s.reach(a);
    if (ra.CROUTETYPE != "DW") continue;
    touched.clear();
    int largest = 0;
    for (int b : ra.ICONN) {
      const SwrReach& rb = s.reach(b);
      // Connections inside the reach's own group, or to a reach of another approach, are not
      // counted.
      if (rb.CROUTETYPE == "DW" && rb.IRG != ra.IRG) {
        int& c = counter[static_cast<std::size_t>(rb.IRG)];
        if (c == 0) touched.push_back(rb.IRG);
        largest = std::max(largest, ++c);
      }
      // largest does not fall again within a reach, so from the first double connection on, each
      // further connection adds an error and lists the doubled groups anew. Neighbours in
      // diffusive-wave groups 2, 2, 3 give error 1 at the second connection and error 2 at the
      // third, both with a row for group 2.
      if (largest < 2) continue;
      if (k == 0) {
        line("");
        line("");
        line(" ERRORS IN SPECIFIED REACH CONNECTIONS:  ");
        line("  MULTIPLE REACH CONNECTIONS TO THE SAME ");
        line("  DIFFUSIVE-WAVE APPROXIMATION REACH.    ");
        line(" " + dashes(40));
        line("      ERROR     REACH  C.RCHGRP NO. CONN.");
        line("  --------- --------- --------- ---------");
      }
      ++k;
      std::vector<int> rows = touched;
      std::sort(rows.begin(), rows.end());
      for (int gi : rows) {
        const int c = counter[static_cast<std::size_t>(gi)];
        if (c < 2) continue;
        line(fstr_field("1X,4I10", k, a, gi, c));
        // The table shows the consecutive number gi, while the message gives the IRGNUM that the
        // user wrote.
        if (first.empty()) {
          first = "diffusive-wave reach " + std::to_string(a) + " connects to " + std::to_string(c) +
                  " reaches of diffusive-wave group number " + std::to_string(s.group(gi).IRGNUM);
          first_at = conn_places[static_cast<std::size_t>(a - 1)];
        }
      }
    }
    // Without this reset the counts would carry over to the next reach and report doubles it does
    // not have.
    for (int gi : touched) counter[static_cast<std::size_t>(gi)] = 0;
  }
  if (k > 0) {
    line(" " + dashes(40));
    stop_at_first_row("MULTIPLE DW CONNECTIONS TO THE SAME DW RCHGRP", first, k, first_at);
  }

  // Getting here means that the check above found nothing, so first and first_at are still unset
  // and can be used again.
  int e = 0;
  for (const SwrGroup& gr : s.RCHGRP) {
    if (gr.NRGREACH < 2) continue;
    // The lowest-numbered reach of the group sets the approach the others are compared with. If it
    // is the odd one, the others are listed instead: types 3, 1, 1 give two errors.
    const SwrReach& f = s.reach(gr.REACH[0]);
    for (std::size_t p = 1; p < gr.REACH.size(); ++p) {
      const SwrReach& r = s.reach(gr.REACH[p]);
      if (r.CROUTETYPE == f.CROUTETYPE) continue;
      if (e == 0) {
        line("");
        line("");
        line(" ERRORS IN SPECIFIED REACH ROUTING       ");
        line("  APPROACH: ALL REACHES IN A REACH GROUP ");
        line("  MUST USE THE SAME ROUTING APPROACH.    ");
        line(" " + dashes(50));
        line("      ERROR     REACH  RCH IROUTETYPE  1ST IROUTETYPE");
        line("  --------- --------- --------------- ---------------");
      }
      ++e;
      line(fstr_field("1X,2I10,2I15", e, r.REACHNO, r.IROUTETYPE, f.IROUTETYPE));
      if (e == 1) {
        first = "reach " + std::to_string(r.REACHNO) + " has IROUTETYPE " + std::to_string(r.IROUTETYPE) +
                ", reach " + std::to_string(f.REACHNO) + ", the first of its group " + std::to_string(gr.IRGNUM) +
                ", has " + std::to_string(f.IROUTETYPE);
        first_at = reach_places[static_cast<std::size_t>(r.REACHNO - 1)];
      }
    }
  }
  if (e > 0) {
    line(" " + dashes(50));
    stop_at_first_row("MULT. ROUTING APPROACHES FOR AT LEAST ONE RCHGRP", first, e, first_at);
  }
  for (SwrGroup& gr : s.RCHGRP)
    for (int n : gr.REACH) gr.GRPDLEN += s.reach(n).DLEN;
}

// The order matters: the connections are checked once all lines of 4B are in, the grouping needs
// the approaches of 4A and the reduced connections, and the echoes print the group numbers. Both
// place vectors are indexed by reach number less one, and let the later checks name the input line
// at fault.
void swr_read_reaches(SwrState& s, Unit& in) {
  std::vector<InputPlace> places(static_cast<std::size_t>(s.NREACHES));
  std::vector<InputPlace> conn_places(static_cast<std::size_t>(s.NREACHES));
  read_4a(s, in, places);
  read_4b(s, in, conn_places);
  SGWF2SWR7CONNECT(s, conn_places);
  SGWF2SWR7RCHGRP(s, places, conn_places);
  check_cells_and_echo(s, places);
  echo_groups(s);
}

}  // namespace pel
