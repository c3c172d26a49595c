// Multi-node wells, input: the package read in-process on a hand-made grid
// of four flat layers (tops 10, 0, -10, -20, bottom -30): the header line
// and the table sizes, nodes made from open intervals, listed nodes, pump
// location, limits and capacity tables, the stress-period list, and every
// stop on bad input with its message and stop text; whole runs that read
// the package and run to the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basic/global.h"
#include "solvers/de4.h"
#include "solvers/newton.h"
#include "solvers/pcg.h"
#include "solvers/sip.h"
#include "support/inproc.h"
#include "support/model.h"
#include "support/pkgfixture.h"
#include "support/run.h"
#include "util/stop.h"
#include "util/units.h"
#include "wells/mnw2.h"

namespace pel {
namespace {

// The expected numbers in the tests lean on these sizes. A default node capacity is computed from
// kNlay, row 3 serves as a row outside the grid, and layer 5 as a layer outside it.
constexpr int kNcol = 3, kNrow = 2, kNlay = 4;

namespace W = mnwrow;
namespace N = mnwnode;

// Holds the call order that the tests share: input() supplies the text, GWF2MNW27AR reads the
// header and sizes the tables, and GWF2MNW27RP then carries on in the same unit from where the
// header reading stopped. The results are left in the package state behind mnw2() and in the
// listing, which the tests look at afterwards.
class Mnw2Input : public test::PackageTest {
 protected:
  Mnw2Input() : PackageTest(kNcol, kNrow, kNlay) {}
  // The header line and the tables.
  void read(const std::string& text) {
    // The text must be in place before the package is called, because both the header reading and
    // the later period reading take their records from unit kIn.
    input(text);
    GWF2MNW27AR(kIn, 1);
  }
  // The header, then period `kper` (definitions in period 1).
  void period(int kper, int pcg = 0) { GWF2MNW27RP(kIn, kper, 0, 0, pcg, 0, 1); }
  // For texts that hold the header, the well definitions and the first stress-period list in one
  // piece. Period 1 also reads the definitions, so a text without them stops here when the header
  // announces wells.
  void read_period1(const std::string& text) {
    read(text);
    period(1);
  }
  // The first index is the table row, which is one attribute such as W::kNnodes, and the second is
  // the well. Both count from 1, and wells are numbered in the order of their definitions.
  double well(int row, int w) { return mnw2().MNW2WELLTAB(row, w); }
  // Nodes are numbered through all wells, so the first node of the second well follows the last
  // node of the first; W::kFirstNode gives where a well starts.
  double node(int row, int n) { return mnw2().MNW2NODETAB(row, n); }
  // The stop of reading `text` through period 1.
  std::string stop_of(const std::string& text) {
    // The header is read inside the lambda too, so a stop in either step is caught. The string
    // that comes back is searched by the callers for the messages.
    return expect_stop([&] { read_period1(text); });
  }
};

// ---- the header line ------------------------------------------------------------------

struct HeaderCase {
  // The header record alone; the test puts a comment line in front of it.
  std::string line;
  // Expected sizes: wells, nodes, and rows of the well table, which are 30 plus the auxiliary
  // variables that were accepted.
  int mnwmax, nodemax, rows;
  std::vector<std::string> lines;  // listing lines that must be there
  bool cbc_line = false;           // a line on cell-by-cell flows
};

// A negative first number gives the well count by its absolute value and makes the second number
// the node capacity: "-5 40 0 1" is 5 wells, 40 nodes, no budget unit and MNWPRNT 1. With a
// positive first number the second one is already the budget unit. Seven AUX names give 35 rows,
// as five at most are kept, and AUX after the word NOAUX adds no row.
TEST_F(Mnw2Input, HeaderLineSizesTheTables) {
  // The default node capacity is (MNWMAX + 10) * NLAY + 25, here 15 * 4 + 25 = 85. It also
  // replaces a given capacity of 0. For 1200 wells it comes to 1210 * 4 + 25 = 4865, for none to
  // 65.
  const int def5 = 15 * kNlay + 25;
  const HeaderCase cases[] = {
      {"5 0 0\n", 5, def5, 30, {" MAXIMUM OF    5 ACTIVE MULTI-NODE WELLS AT ONE TIME", " MNWPRNT = 0"}},
      {"-5 40 0 1\n", 5, 40, 30, {" MNWPRNT = 1"}},
      {"-5 0 0 0\n", 5, def5, 30, {}},
      {"1200 -3 0\n", 1200, 1210 * kNlay + 25, 30,
       {" MAXIMUM OF   1200 ACTIVE MULTI-NODE WELLS AT ONE TIME", " IWL2CB = -3",
        " CELL-BY-CELL FLOWS WILL BE PRINTED WHEN ICBCFL NOT 0"},
       true},
      {"5 40 0 AUX a AUXILIARY b\n", 5, def5, 32,
       {" CELL-BY-CELL FLOWS WILL BE RECORDED ON UNIT 40", " AUXILIARY MNW2 VARIABLE: A",
        " AUXILIARY MNW2 VARIABLE: B"},
       true},
      {"5 0 0 AUX a AUX b AUX c AUX d AUX e AUX f AUX g\n", 5, def5, 35, {" AUXILIARY MNW2 VARIABLE: E"}},
      {"5 0 0 NOAUX AUX a\n", 5, def5, 30, {}},
      {"0 0 0\n", 0, 10 * kNlay + 25, 30, {" MAXIMUM OF    0 ACTIVE MULTI-NODE WELLS AT ONE TIME"}},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.line);
    // Each case needs a listing of its own. The case with unit 40 prints a cell-by-cell line and
    // the next one must not have it, so text carried over would fail the check on absence.
    units().close(kList);
    open_listing(kList);
    read("# comment\n" + c.line);
    const MNW2DATA& m = mnw2();
    EXPECT_EQ(m.MNWMAX, c.mnwmax);
    EXPECT_EQ(m.MNWNODEMAX, c.nodemax);
    EXPECT_EQ(m.MNWWELLROWS, c.rows);
    // The product is formed in std::size_t, so that it has the type of size() and is not computed
    // in int.
    EXPECT_EQ(m.MNW2WELLTAB.size(), static_cast<std::size_t>(c.rows) * c.mnwmax);
    EXPECT_EQ(m.MNW2NODETAB.size(), 34u * c.nodemax);
    // One name more than there are wells, so the array has an entry even when MNWMAX is 0.
    EXPECT_EQ(m.WELLID.size(), static_cast<std::size_t>(c.mnwmax) + 1);
    EXPECT_TRUE(MNW2SAVE.saved(1));
    EXPECT_TRUE(has_line(" MNW2 -- MULTI-NODE WELL 2 PACKAGE, VERSION 1.0.8, 09/01/2013."));
    EXPECT_TRUE(has_line("    INPUT READ FROM UNIT  10"));
    EXPECT_TRUE(has_line(" # comment"));
    for (const auto& l : c.lines) EXPECT_TRUE(has_line(l));
    // Compares both ways: the line must be there when cbc_line is set and must be missing when it
    // is not.
    EXPECT_EQ(listing().find("CELL-BY-CELL FLOWS WILL BE") != std::string::npos, c.cbc_line) << listing();
  }
  // Freeing grid 1 must also drop its saved state, which the loop saw as present after each read.
  GWF2MNW27DEALLOC(1);
  EXPECT_FALSE(MNW2SAVE.saved(1));
}

struct BadHeader {
  // The header record, which is also the first line of the input here, so the place in a message
  // is in.txt:1.
  std::string line;
  std::string words;  // in the message
};

// A negative node capacity, tables past a 32-bit count, a budget unit that
// is no open binary data file, a word where a number stands.
TEST_F(Mnw2Input, BadHeaderLinesStop) {
  // The size limit applies to rows times columns, not to the well count alone: 80000000 wells fit
  // an int, but 30 * 80000000 = 2400000000 exceeds 2147483647, and so does 34 * 100000000 for the
  // nodes. -2147483648 has its own message because its absolute value does not fit in 32 bits.
  // Unit 40 passes in the test of good headers, while 41 and 7 are refused.
  const BadHeader cases[] = {
      {"-5 -1 0 0\n", "in.txt:1: MNW2: the node capacity after a negative MNWMAX must not be negative, got -1"},
      {"2147483647 0 0\n", "MNW2: the well table (MNWMAX wells) of 30 rows by 2147483647 columns has more values "
                           "than a 32-bit count holds (2147483647), got 2147483647"},
      {"-2147483648 5 0 0\n", "MNW2: MNWMAX must be at most 2147483647, got -2147483648"},
      {"-5 100000000 0 0\n", "MNW2: the node table (the node capacity) of 34 rows by 100000000 columns"},
      {"80000000 0 0\n", "in.txt:1: MNW2: the well table"},
      {"5 41 0\n", "in.txt:1: MNW2 cell-by-cell budget unit must be a writable DATA(BINARY) file"},
      {"5 7 0\n", "in.txt:1: MNW2 cell-by-cell budget unit must be a writable DATA(BINARY) file"},
      {"five 0 0\n", "in.txt:1"},
  };
  for (const BadHeader& c : cases) {
    SCOPED_TRACE(c.line);
    units().close(kList);
    open_listing(kList);
    const std::string lst = expect_stop([&] { read(c.line); });
    // The program must end with a failing status, not just print the message and stop normally.
    EXPECT_NE(last_stop().status, 0);
    EXPECT_NE(lst.find(c.words), std::string::npos) << lst;
  }
}

// ---- definitions ----------------------------------------------------------------------

// Three wells: open intervals from inside layer 1 into layer 3, then a
// second interval in layer 3; two intervals in layer 2 from the bottom of
// layer 1 down; listed nodes in two columns.
const std::string kThreeWells =
    "3 0 1\n"
    "Deep -2\nTHIEM 0 0 0 0\n0.5\n5 -12 1 1\n-12 -15 1 1\n"
    "Twin -2\nSKIN 0 0 0 0\n0.2 0.4 3.0\n0.0 -2 2 2\n-3 -4 2 2\n"
    "Bent 2\nGENERAL 0 0 1 0\n-1 0.5 -1 2\n1 1 3 0.3 7 0.25\n2 2 3 0.4 8 0.5\n"
    "1\ndeep -100\n";

// Follows three definitions into shared tables. The layers span 10 to 0, 0 to -10, -10 to -20 and
// -20 to -30, so Deep's interval from 5 to -12 touches layers 1 to 3. Deep gets nodes 1 to 3, Twin
// node 4, Bent nodes 5 and 6.
TEST_F(Mnw2Input, IntervalsMakeOneNodePerLayer) {
  read_period1(kThreeWells);
  const MNW2DATA& m = mnw2();
  // Deep: layers 1, 2, 3; the second interval joins the layer-3 node.
  EXPECT_EQ(well(W::kNnodes, 1), -3);
  // First node and first interval are positions in the shared tables; both are 1 as Deep is
  // defined first.
  EXPECT_EQ(well(W::kFirstNode, 1), 1);
  EXPECT_EQ(well(W::kFirstIvl, 1), 1);
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(node(N::kLay, n), n);
    EXPECT_EQ(node(N::kRow, n), 1);
    EXPECT_EQ(node(N::kCol, n), 1);
    // After reading, the node top holds 1e30 for nodes made from intervals and for listed nodes
    // with PPFLAG > 0. It is 0 for a listed node with PPFLAG < 0, as the test of loss values
    // shows.
    EXPECT_EQ(node(N::kTop, n), 1e30);
  }
  // The layer-3 node starts with interval 1, which reaches down to -12, and ends with interval 2,
  // from -12 to -15. This range of intervals is what makes it composite.
  EXPECT_EQ(node(N::kFirstIvl, 3), 1);
  EXPECT_EQ(node(N::kLastIvl, 3), 2);
  // For wells given by intervals the loss values sit in the interval table, one set per interval,
  // even when a single well-level value was read.
  EXPECT_EQ(m.MNW2IVLTAB(mnwivl::kRw, 1), 0.5);
  // Twin: Ztop 0 is the bottom of layer 1, so both intervals are in layer
  // 2: one composite node.
  EXPECT_EQ(well(W::kNnodes, 2), -1);
  // Twin starts after Deep's three nodes, and its intervals are 3 and 4 after Deep's two. The
  // count was read as -2 intervals and is stored as -1 node; the minus sign still marks a well
  // given by intervals.
  EXPECT_EQ(well(W::kFirstNode, 2), 4);
  EXPECT_EQ(node(N::kLay, 4), 2);
  EXPECT_EQ(node(N::kFirstIvl, 4), 3);
  EXPECT_EQ(node(N::kLastIvl, 4), 4);
  EXPECT_EQ(m.MNW2IVLTAB(mnwivl::kKskin, 4), 3.0);
  // Bent: per-node Rw and C, PP stored; two columns make it non-vertical.
  EXPECT_EQ(well(W::kNnodes, 3), 2);
  EXPECT_EQ(well(W::kFirstNode, 3), 5);
  EXPECT_EQ(well(W::kNonVertical, 3), 1);
  EXPECT_EQ(well(W::kLoss, 3), static_cast<int>(MnwLoss::General));
  // The loss record "-1 0.5 -1 2" leaves Rw and C to the nodes and fixes B = 0.5 and P = 2 for the
  // well. Node 6 comes from "2 2 3 0.4 8 0.5": layer, row, column, then Rw 0.4, C 8 and PP 0.5.
  EXPECT_EQ(node(N::kRw, 6), 0.4);
  EXPECT_EQ(node(N::kB, 6), 0.5);
  EXPECT_EQ(node(N::kC, 6), 8.0);
  EXPECT_EQ(node(N::kP, 6), 2.0);
  EXPECT_EQ(node(N::kPp, 6), 0.5);
  EXPECT_EQ(node(N::kTop, 6), 1e30);
  // 3 + 1 + 2 nodes, but 2 + 2 intervals: listed nodes take no place in the interval table.
  EXPECT_EQ(m.MNWNODECNT, 6);
  EXPECT_EQ(m.MNWIVLCNT, 4);
  // the list: a lower-case name finds its well
  EXPECT_EQ(well(W::kActive, 1), 1);
  EXPECT_EQ(well(W::kActive, 2), 0);
  EXPECT_EQ(well(W::kQdes, 1), -100);
  // The first node of the well starts with the whole desired discharge, not with a third of it.
  EXPECT_EQ(node(N::kQ, 1), -100);
  EXPECT_EQ(m.MNWACTIVE, 1);
  // The definition is echoed in capitals, while the line on the active well keeps the spelling of
  // the period list, "deep".
  EXPECT_TRUE(has_line(" WELLNAME = DEEP"));
  EXPECT_TRUE(has_line("MNW2 Well deep                 active, desired Q = -1.0000E+02 for stress period    1"));
  EXPECT_TRUE(has_line(" MNW2: 1  active well in stress period 1"));
  // the echo
  EXPECT_TRUE(has_line(" DEEP                   -2      THIEM        0       0       0       0"));
  EXPECT_TRUE(has_line(" BENT                    2     GENERAL       0       0       1       0"));
  EXPECT_TRUE(has_line(" Interval      Ztop       Zbotm      Row  Col      Rw"));
  EXPECT_TRUE(has_line("    1        5.0000     -12.000        1    1   0.5000"));
  EXPECT_TRUE(has_line("    3    3    1    1   COMPOSITE"));
  // The leading number in this echo counts within the well: Twin's node is 1 here though it is
  // node 4 in the table.
  EXPECT_TRUE(has_line("    1    2    2    2   COMPOSITE"));
  EXPECT_TRUE(has_line(" Node  Lay  Row  Col      Rw     B         C          P        PP"));
}

// One way of giving loss values to a single listed node. The test adds the header and the name in
// front and an empty period list behind.
struct NodeValuesCase {
  const char* name;
  std::string definition;  // records 2 to 4 of one listed node
  std::vector<std::pair<int, double>> rows;  // node rows and their values
  std::string head;        // the node table's head ("" with MNWPRNT 0: no table)
};

// Well-level loss values apply to every node, per-node ones follow the
// cell in the order of record 3, PP last; PPFLAG < 0 reads PP and keeps 0.
TEST_F(Mnw2Input, LossValuesOfListedNodes) {
  // A negative value in the loss record means that the node line supplies it. "-1 -1 0 1.5" with
  // the node line "1 1 1 0.3 2" gives Rw 0.3 and B 2 from the node, C 0 and P 1.5 from the well.
  // For SPECIFYCWC a 0 does the same, so the node's 25 is used. NONE has no loss record, and the
  // node line follows its flags directly.
  const NodeValuesCase cases[] = {
      {"ThiemOwnRw", "THIEM 0 0 1 0\n-1\n1 1 1 0.3 0.6\n", {{N::kRw, 0.3}, {N::kPp, 0.6}, {N::kTop, 1e30}},
       " Node  Lay  Row  Col      Rw        PP"},
      {"ThiemWellRw", "THIEM 0 0 1 0\n0.5\n1 1 1 0.6\n", {{N::kRw, 0.5}, {N::kPp, 0.6}}, ""},
      {"PpReadNotUsed", "THIEM 0 0 -1 0\n0.5\n1 1 1 0.6\n", {{N::kRw, 0.5}, {N::kPp, 0.0}, {N::kTop, 0.0}},
       " Node  Lay  Row  Col      Rw        PP"},
      {"SkinOwnKskin", "SKIN 0 0 0 0\n0.2 0.5 -1\n1 1 1 4\n", {{N::kRw, 0.2}, {N::kRskin, 0.5}, {N::kKskin, 4}},
       " Node  Lay  Row  Col       Rw      Rskin      Kskin"},
      {"GeneralOwnB", "GENERAL 0 0 0 0\n-1 -1 0 1.5\n1 1 1 0.3 2\n",
       {{N::kRw, 0.3}, {N::kB, 2}, {N::kC, 0}, {N::kP, 1.5}},
       " Node  Lay  Row  Col      Rw        B          C           P"},
      {"SpecifiedCwc", "SPECIFYCWC 0 0 1 0\n0\n1 1 1 25 0.5\n", {{N::kCwcSpec, 25}, {N::kPp, 0.5}},
       " Node  Lay  Row  Col   spec.CWC     PP"},
      {"NoneWithPp", "NONE 0 0 1 0\n1 1 1 0.7\n", {{N::kPp, 0.7}}, " Node  Lay  Row  Col    PP"},
  };
  for (const NodeValuesCase& c : cases) {
    SCOPED_TRACE(c.name);
    units().close(kList);
    open_listing(kList);
    // Cases without a table head run with MNWPRNT 0, where the node table must be missing but the
    // line of the well is still printed.
    const std::string prnt = c.head.empty() ? "0" : "1";
    // The final 0 is the list of period 1 with no active well; without it the period would run out
    // of input.
    read_period1("1 0 " + prnt + "\nW1 1\n" + c.definition + "0\n");
    for (const auto& [row, value] : c.rows) EXPECT_EQ(node(row, 1), value) << "row " << row;
    if (c.head.empty()) {
      EXPECT_EQ(listing().find(" Node  Lay"), std::string::npos) << listing();
      EXPECT_TRUE(has_line(" W1                      1      THIEM        0       0       1       0"));
    } else {
      EXPECT_TRUE(has_line(c.head));
    }
  }
  // SPECIFYCWC with PPFLAG > 0: PP is read and stored, with a warning
  units().close(kList);
  // A new listing, so that the warning looked for can come only from this input.
  open_listing(kList);
  read_period1("1 0 0\nW1 1\nSPECIFYCWC 0 0 1 0\n10\n1 1 1 0.5\n0\n");
  EXPECT_TRUE(has_line(" ***WARNING*** Partial penetration not  calculated for LOSSTYPE = SPECIFYCWC"));
  EXPECT_EQ(node(N::kCwcSpec, 1), 10);
}

TEST_F(Mnw2Input, ClosureCriterionOfTheSolverInUse) {
  // 0.5, 0.25 and 0.125 are exact in binary, so they stay the same when a float is widened to
  // double and can be compared with EXPECT_EQ.
  SIPSAVE.create().ctl.HCLOSE = 0.5f;
  DE4SAVE.create().ctl.HCLOSE = 0.25f;
  PCGSAVE.create().ctl.PCGHDCLOSE = 0.125f;
  ZRKSAVE.create().ctl.NEWTHDCLOSE = 1e-7;
  struct Case { int sip, de4, pcg, zrk; double hclose; };
  // A nonzero argument marks a solver as in use. With none the criterion is 0, and with SIP and
  // PCG both given the value of PCG, 0.125, is the one that stays.
  const Case cases[] = {{0, 0, 0, 0, 0.0}, {4, 0, 0, 0, 0.5}, {0, 4, 0, 0, 0.25},
                        {0, 0, 4, 0, 0.125}, {0, 0, 0, 4, 1e-7}, {4, 0, 4, 0, 0.125}};
  for (const Case& c : cases) {
    // A problem without wells and with an empty period list is enough, as the criterion is taken
    // over whether or not wells exist.
    read("0 0 0\n0\n");
    // Called directly because period() can pass just the PCG argument.
    GWF2MNW27RP(kIn, 1, c.sip, c.de4, c.pcg, c.zrk, 1);
    EXPECT_EQ(mnw2().MNWHCLOSE, c.hclose) << c.sip << c.de4 << c.pcg << c.zrk;
  }
}

// Ends after the node line, so a test can append its stress-period lists right behind it.
const std::string kOneWell = "1 0 0\nW1 1\nTHIEM 0 0 0 0\n0.5\n1 1 1\n";

// The four lists are read one after another from the same input, so the periods must be called in
// order. Period 3 still has the well active from period 2, and period 4 switches it off.
TEST_F(Mnw2Input, ActiveCountsOfThePeriods) {
  // -1 in period 1 reuses nothing: no well active; 0 is silent; 1 says
  // "well", 2 "wells"; -1 later keeps the previous list.
  read(kOneWell + "-1\n1\nw1 -5\n-1\n0\n");
  struct Step { int kper; int active; int row1; std::string line; };
  const Step steps[] = {{1, 0, 0, "0REUSING MNW2 INFORMATION FROM LAST STRESS PERIOD"},
                        {2, 1, 1, " MNW2: 1  active well in stress period 2"},
                        {3, 1, 1, "0REUSING MNW2 INFORMATION FROM LAST STRESS PERIOD"},
                        {4, 0, 0, ""}};
  for (const Step& s : steps) {
    period(s.kper);
    EXPECT_EQ(mnw2().MNWACTIVE, s.active) << s.kper;
    EXPECT_EQ(well(W::kActive, 1), s.row1) << s.kper;
  }
  // Switching a well off with a list of 0 clears its active flag but leaves its last desired
  // discharge in the table.
  EXPECT_EQ(well(W::kQdes, 1), -5);
  const auto v = listing_lines();
  // Once for period 1, where there is nothing to reuse, and once for period 3.
  EXPECT_EQ(std::count(v.begin(), v.end(), "0REUSING MNW2 INFORMATION FROM LAST STRESS PERIOD"), 2);
}

TEST_F(Mnw2Input, TwoWellsActiveSayWells) {
  // The list names b before a, so the discharges show that a value goes to the well of that name
  // and not to the well at that place in the list.
  read_period1("2 0 0\nA 1\nNONE 0 0 0 0\n1 1 1\nB 1\nNONE 0 0 0 0\n1 1 2\n2\nb 1\na 2\n");
  EXPECT_TRUE(has_line(" MNW2: 2  active wells in stress period 1"));
  EXPECT_EQ(mnw2().MNWACTIVE, 2);
  EXPECT_EQ(well(W::kQdes, 1), 2);
  EXPECT_EQ(well(W::kQdes, 2), 1);
}

// PUMPCAP = 3: the zero-discharge row, the three rows read with absolute
// discharges and the closing row, whose discharge the first pumping period
// sets and a later one keeps.
TEST_F(Mnw2Input, CapacityTableOfThreeRowsStoresFive) {
  // The record "4.0 30 -2 0.01" holds the reference head, the lift at zero discharge, the lift at
  // the greatest discharge and the tolerance. The lifts 30 and 2 become rows 1 and 5 around the
  // three rows read, the last lift being stored as an absolute value.
  read("1 0 2 AUX x\nCap 1\nTHIEM 0 0 0 3\n0.5\n1 1 1\n4.0 30 -2 0.01\n20 -10\n10 20\n5 30\n"
       "1\nCap -500 1.0 7\n1\ncap -800 1.0 7\n1\ncap -800 0.0 7\n");
  period(1);
  const MNW2DATA& m = mnw2();
  // Column 1 is the lift, which falls, and column 2 the discharge, which rises. The last discharge
  // is 500, from the desired -500 times the multiplier 1.0.
  const double want[5][2] = {{30, 0}, {20, 10}, {10, 20}, {5, 30}, {2, 500}};
  for (int j = 1; j <= 5; ++j) {
    EXPECT_EQ(m.CapTable(1, j, 1), want[j - 1][0]) << j;
    EXPECT_EQ(m.CapTable(1, j, 2), want[j - 1][1]) << j;
  }
  EXPECT_EQ(well(W::kLiftRefHead, 1), 4.0);
  EXPECT_EQ(well(W::kHwTol, 1), 0.01);
  EXPECT_EQ(well(W::kCapIter, 1), 1);
  EXPECT_EQ(well(W::kPumpCapMult, 1), 1.0);
  // Auxiliary values come after the capacity multiplier in a list line, and their rows follow the
  // 30 fixed rows of the well table.
  EXPECT_EQ(well(W::kFirstAux, 1), 7.0);
  EXPECT_TRUE(has_line("Reference head for calculating lift =   4.0000E+00"));
  EXPECT_TRUE(has_line("HWtol =   1.0000E-02"));
  EXPECT_TRUE(has_line("  Auxiliary Variable Information:  X"));
  EXPECT_TRUE(has_line("                                     7."));
  EXPECT_TRUE(has_line("   2.0000       500.0"));
  period(2);
  // Period 2 asks for -800, but the closing row was set in period 1 and still says 500.
  EXPECT_EQ(m.CapTable(1, 5, 2), 500.0);
  // a multiplier of 0: printed, not used, with a warning
  period(3);
  EXPECT_EQ(well(W::kCapIter, 1), 0);
  EXPECT_EQ(well(W::kCapState, 1), 0);
  EXPECT_TRUE(has_line(" ***WARNING*** MNW2 well CAP has PUMPCAPMULT <= 0 ( 0 ): the capacity table is not used in "
                       "stress period 3"));
}

// PUMPCAP with a negative multiplier, or with injection: a warning, and the
// table is off for the period.
TEST_F(Mnw2Input, CapacityTableOffForNegativeMultiplierOrInjection) {
  const std::string def = "1 0 0\nCap 1\nTHIEM 0 0 0 1\n0.5\n1 1 1\n4.0 30 -2 0.01\n20 10\n";
  struct Case { std::string list; std::string warning; };
  // Negative discharges pump and positive ones inject. Neither case stops the run: the well is
  // kept and just its capacity table is left out.
  const Case cases[] = {
      {"1\ncap -50 -1\n", " ***WARNING*** MNW2 well CAP has PUMPCAPMULT <= 0 ( -1 ): the capacity table is not used "
                          "in stress period 1"},
      {"1\ncap 100 1\n", " ***WARNING*** MNW2 well CAP has a capacity table but Qdes >= 0 ( 100 ): the table is not "
                         "used in stress period 1"},
  };
  for (const Case& c : cases) {
    units().close(kList);
    open_listing(kList);
    read_period1(def + c.list);
    EXPECT_EQ(well(W::kCapIter, 1), 0) << c.list;
    EXPECT_EQ(well(W::kCapState, 1), 0) << c.list;
    EXPECT_TRUE(has_line(c.warning));
  }
}

// P1 names its pump cell, P2 and P3 give an elevation. -25 lies between -20 and -30 and so in
// layer 4, while 0.0 is the bottom of P3's layer-1 node and does not count as inside it, which
// sets the pump location back to 0 with a warning.
TEST_F(Mnw2Input, PumpLocationAndLimits) {
  read_period1(
      "3 0 0\n"
      "P1 -1\nTHIEM 1 1 0 0\n0.5\n5 -25 2 3\n2 2 3\n-1 1 50 80\n"     // pump cell of layer 2
      "P2 -1\nTHIEM -1 0 0 0\n0.5\n-12 -28 1 2\n-25\n"                // elevation in layer 4
      "P3 1\nTHIEM -1 1 0 0\n0.5\n1 1 1\n0.0\n3 0\n"                  // elevation at a layer boundary
      "0\n");
  EXPECT_EQ(well(W::kPumpLay, 1), 2);
  EXPECT_EQ(well(W::kPumpRow, 1), 2);
  EXPECT_EQ(well(W::kPumpCol, 1), 3);
  EXPECT_EQ(well(W::kHlim, 1), -1);
  // QCUT 1 makes the next two limits rates, so 50 and 80 are allowed; with QCUT -1 they are
  // fractions and may not exceed 1. P3 has QCUT 0, for which its record "3 0" holds no further
  // values and the limits are 0.
  EXPECT_EQ(well(W::kQcut, 1), 1);
  EXPECT_EQ(well(W::kQfrcmn, 1), 50);
  EXPECT_EQ(well(W::kQfrcmx, 1), 80);
  EXPECT_TRUE(has_line("   Qfrcmn =    50.000     L**3/T"));
  EXPECT_EQ(well(W::kPumpLay, 2), 4);
  EXPECT_EQ(well(W::kPumpCol, 2), 2);
  EXPECT_EQ(well(W::kPumpLoc, 2), -1);
  EXPECT_EQ(well(W::kPumpLoc, 3), 0);
  EXPECT_EQ(well(W::kQfrcmn, 3), 0);
  EXPECT_TRUE(has_line(" ***WARNING*** Pump location specified but not found within a MNW2 node"));
}

TEST_F(Mnw2Input, PerPeriodLimits) {
  // With Qlimit below 0 the definition carries no limits. The record "-5 -1 0.2 0.6" follows the
  // well's line in the period list instead, here with fractions since QCUT is -1.
  read_period1("1 0 0\nL 1\nTHIEM 0 -1 0 0\n0.5\n1 1 1\n1\nL -10\n-5 -1 0.2 0.6\n");
  EXPECT_EQ(well(W::kHlim, 1), -5);
  EXPECT_EQ(well(W::kQcut, 1), -1);
  EXPECT_EQ(well(W::kQfrcmx, 1), 0.6);
  EXPECT_TRUE(has_line(" Qlimit < 0 : this well will be constrained"));
  EXPECT_TRUE(has_line("   Qfrcmn =   0.20000"));
}

// ---- bad input ---------------------------------------------------------------------------

struct BadCase {
  // Shown by SCOPED_TRACE when a check fails, to tell the cases apart.
  const char* name;
  std::string text;
  std::vector<std::string> message;  // listing lines, in order
  // Compared as a whole with the stop message, unlike the listing lines, which need only contain
  // the wanted words. An empty string skips the comparison.
  std::string stop;                   // the stop text on the screen
};

// One well with the default node capacity. Cases about capacity use "-1 2 0 0" instead, which
// allows 2 nodes.
const std::string kHead = "1 0 0\n";
// Stops after the loss record, so the next text appended must be the node line.
const std::string kThiem = "W1 1\nTHIEM 0 0 0 0\n0.5\n";

// Each input must stop in the header or in period 1, with its messages in the given order, its
// stop text, and the place of the record.
TEST_F(Mnw2Input, BadInputStopsWithItsMessage) {
  // Many cases sit just past a limit. An interval may start where the last one ended, so -1.99
  // after a bottom of -2 is the smallest kind of overlap. A Ztop of -30, equal to the bottom of
  // the model, already counts as below it. Lifts compare as absolute values: -12 counts as 12 and
  // is above the last row's 10. One interval from 5 to -25 needs four nodes where 2 are allowed.
  const BadCase cases[] = {
      {"LossType", kHead + "W1 1\nLINEAR 0 0 0 0\n", {" ***ERROR*** LOSSTYPE Not Recognized; stopping."},
       "MNW2 ERROR - LOSSTYPE"},
      {"DuplicateId", "2 0 0\n" + kThiem + "1 1 1\nw1 1\nNONE 0 0 0 0\n1 1 2\n",
       {" ***ERROR*** (MNW2) non-unique MNWID:, W1"}, "MNW2 ERROR - WELLID"},
      {"PumpCap26", kHead + "W1 1\nTHIEM 0 0 0 26\n", {" ***ERROR*** PUMPCAP cannot be greater than 25"},
       "MNW2 ERROR - PUMPCAP"},
      {"PumpCapNegative", kHead + "W1 1\nTHIEM 0 0 0 -1\n",
       {"in.txt:3: MNW2 well W1: PUMPCAP, the number of capacity-table rows, must not be negative, got -1"},
       "MNW2 ERROR - PUMPCAP"},
      {"NoneTwoNodes", kHead + "W1 2\nNONE 0 0 0 0\n", {" ***ERROR***  OPTION: NONE   REQUIRES NNODES=1"},
       "MNW2 ERROR - OPTION: NONE  REQUIRES NNODES=1"},
      {"NnodesZero", kHead + "W1 0\nTHIEM 0 0 0 0\n",
       {"in.txt:3: MNW2 well W1: NNODES must not be 0 (give the nodes, or the open intervals as a negative count), "
        "got 0"},
       "MNW2 ERROR - NNODES"},
      {"RwZero", kHead + "W1 1\nTHIEM 0 0 0 0\n0\n", {" ***ERROR*** Rw=0.0; Rw read= 0"}, "MNW2 ERROR - Rw"},
      {"RskinZero", kHead + "W1 1\nSKIN 0 0 0 0\n0.5 0 1\n", {" ***ERROR*** Rskin=0.0; Rskin read= 0"}, "MNW2 ERROR"},
      {"KskinZero", kHead + "W1 1\nSKIN 0 0 0 0\n0.5 1 0\n", {" ***ERROR*** Kskin=0.0; Kskin read= 0"},
       "MNW2 ERROR - Kskin"},
      {"PHalf", kHead + "W1 1\nGENERAL 0 0 0 0\n0.5 1 1 0.5\n", {" ***ERROR*** P= 0.5  exceeds 1 <= P <=3.5"},
       "MNW2 ERROR - P"},
      {"PFour", kHead + "W1 1\nGENERAL 0 0 0 0\n0.5 1 1 4\n", {" ***ERROR*** P= 4  exceeds 1 <= P <=3.5"},
       "MNW2 ERROR - P"},
      {"IntervalAboveLast", kHead + "W1 -2\nTHIEM 0 0 0 0\n0.5\n5 -2 1 1\n-1.99 -4 1 1\n",
       {" ***ERROR*** Top of interval is above bottom of last interval", " Well: W1"}, "MNW2 ERROR - Intervals"},
      // A screen written bottom first: its top below its bottom.
      {"IntervalUpsideDown", kHead + "W1 -1\nTHIEM 0 0 0 0\n0.5\n-4 -2 1 1\n",
       {"in.txt:5: MNW2 well W1, interval 1: its top Ztop must not lie below its bottom Zbotm, got Ztop -4, Zbotm -2"},
       "MNW2 ERROR - Intervals"},
      {"SecondIntervalUpsideDown", kHead + "W1 -2\nTHIEM 0 0 0 0\n0.5\n5 -2 1 1\n-3 -2.5 1 1\n",
       {"in.txt:6: MNW2 well W1, interval 2: its top Ztop must not lie below its bottom Zbotm, got Ztop -3, Zbotm "
        "-2.5"},
       "MNW2 ERROR - Intervals"},
      {"IntervalMoved", kHead + "W1 -2\nTHIEM 0 0 0 0\n0.5\n5 -2 1 1\n-2 -4 1 2\n",
       {" ***ERROR*** Row,Col must be constant in a vertical well (NNODES < 0)"}, "MNW2 ERROR - Vertical"},
      {"ZtopBelowModel", kHead + "W1 -1\nTHIEM 0 0 0 0\n0.5\n-30 -40 1 1\n",
       {" ***ERROR*** MNW: Ztop below bottom of model"}, "MNW2 ERROR - Ztop"},
      {"IntervalOutsideGrid", kHead + "W1 -1\nTHIEM 0 0 0 0\n0.5\n5 -2 3 1\n",
       {" MNW2 Node not in grid; Layer, Row, Col=", " 0 3 1"}, "MNW2 ERROR - Grid"},
      {"NodeOutsideGrid", kHead + kThiem + "5 1 1\n", {" MNW2 Node not in grid; Layer, Row, Col=", " 5 1 1"},
       "MNW2 ERROR - Grid"},
      {"ScreenInNoFlowCell", kHead + "W1 -1\nTHIEM 0 0 0 0\n0.5\n5 -2 2 3\n",
       {" ***ERROR*** MNW2 screen in no-flow node"}, "MNW2 - screen in no-flow node"},
      {"TooManyListedNodes", "-1 2 0 0\nW1 3\nTHIEM 0 0 0 0\n0.5\n",
       {" MNW2 NODE ARRAY ALLOCATION INSUFFICIENT"}, "MNW2 ALLOCATION ERROR"},
      {"TooManyIntervalNodes", "-1 2 0 0\nW1 -1\nTHIEM 0 0 0 0\n0.5\n5 -25 1 1\n",
       {" MNW2 NODE ARRAY ALLOCATION INSUFFICIENT"}, "MNW2 ALLOCATION ERROR"},
      {"TooManyIntervals", "-1 2 0 0\nW1 -3\nTHIEM 0 0 0 0\n0.5\n", {" MNW2 NODE ARRAY ALLOCATION INSUFFICIENT"},
       "MNW2 ALLOCATION ERROR"},
      {"NodeRwNegative", kHead + "W1 1\nTHIEM 0 0 0 0\n-1\n1 1 1 -0.1\n",
       {"in.txt:5: MNW2 well W1, node 1: the well radius Rw must be greater than 0, got -0.1"}, "MNW2 ERROR - Rw"},
      {"IntervalRwZero", kHead + "W1 -1\nGENERAL 0 0 0 0\n-1 0 0 0\n5 -2 1 1 0\n",
       {"in.txt:5: MNW2 well W1, interval 1: the well radius Rw must be greater than 0, got 0"}, "MNW2 ERROR - Rw"},
      {"SkinInsideWell", kHead + "W1 1\nSKIN 0 0 0 0\n0.5 0.4 1\n1 1 1\n",
       {"in.txt:5: MNW2 well W1, node 1: the skin radius Rskin must be greater than the well radius Rw (0.5), got "
        "0.4"},
       "MNW2 ERROR - Rskin"},
      {"NodeKskinNegative", kHead + "W1 1\nSKIN 0 0 0 0\n0.5 1 -1\n1 1 1 -2\n",
       {"in.txt:5: MNW2 well W1, node 1: the skin hydraulic conductivity Kskin must be greater than 0, got -2"},
       "MNW2 ERROR - Kskin"},
      {"PumpCellOutsideGrid", kHead + "W1 1\nTHIEM 1 0 0 0\n0.5\n1 1 1\n1 3 1\n",
       {"in.txt:6: MNW2 well W1: the pump cell (PUMPLOC > 0) must lie in the grid, got layer 1, row 3, column 1"},
       "MNW2 ERROR - Grid"},
      {"PumpCellNotANode", kHead + "W1 1\nTHIEM 1 0 0 0\n0.5\n1 1 1\n2 1 1\n",
       {"in.txt:6: MNW2 well W1: the pump cell (PUMPLOC > 0) must be the cell of a node of the well, got layer 2, "
        "row 1, column 1"},
       "MNW2 ERROR - PUMPLOC"},
      {"QfrcmnAboveOne", kHead + "W1 1\nTHIEM 0 1 0 0\n0.5\n1 1 1\n0 -1 1.2 1\n",
       {" ***ERROR*** Qfrcmn > 1 is out of range"}, "MNW2 ERROR - Qfrcmn"},
      {"QfrcmxAboveOne", kHead + "W1 1\nTHIEM 0 1 0 0\n0.5\n1 1 1\n0 -1 0.2 1.5\n",
       {" ***ERROR*** Qfrcmx > 1 is out of range"}, "MNW2 ERROR - Qfrcmx"},
      {"QfrcmnAboveQfrcmx", kHead + "W1 1\nTHIEM 0 1 0 0\n0.5\n1 1 1\n0 -1 0.3 0.2\n",
       {" ***ERROR*** Qfrcmn > Qfrcmx"}, "MNW2 ERROR - Qfrcmn"},
      {"RatesQfrcmnAboveQfrcmx", kHead + "W1 1\nTHIEM 0 1 0 0\n0.5\n1 1 1\n0 1 80 50\n",
       {" ***ERROR*** Qfrcmn > Qfrcmx"}, "MNW2 ERROR - Qfrcmn"},
      {"LiftsRising", kHead + "W1 1\nTHIEM 0 0 0 2\n0.5\n1 1 1\n0 30 2 0.01\n10 5\n20 10\n",
       {" ***ERROR*** Lift values in capacity table must be in descending order"}, "MNW2 ERROR - CapTable"},
      {"LiftZeroBelowFirstRow", kHead + "W1 1\nTHIEM 0 0 0 1\n0.5\n1 1 1\n0 30 2 0.01\n40 5\n",
       {" ***ERROR*** Lift values in capacity table must be in descending order"}, "MNW2 ERROR - CapTable"},
      {"LastRowReadRising", kHead + "W1 1\nTHIEM 0 0 0 3\n0.5\n1 1 1\n0 30 2 0.01\n20 5\n10 10\n15 20\n",
       {" ***ERROR*** Lift values in capacity table must be in descending order"}, "MNW2 ERROR - CapTable"},
      {"LiftMaxAboveLastRow", kHead + "W1 1\nTHIEM 0 0 0 2\n0.5\n1 1 1\n0 30 -12 0.01\n20 5\n10 10\n",
       {" ***ERROR*** Lift values in capacity table must be in descending order"}, "MNW2 ERROR - CapTable"},
      {"DischargesFalling", kHead + "W1 1\nTHIEM 0 0 0 2\n0.5\n1 1 1\n0 30 2 0.01\n20 10\n10 -5\n",
       {" ***ERROR*** Q values in capacity table must be in ascending order"}, "MNW2 ERROR - CapTable"},
      {"NameNotFound", kHead + kThiem + "1 1 1\n1\nW2 -5\n", {" ***ERROR*** Well name not found in list"},
       "MNW2 ERROR - WELLID"},
      {"NoWellsNamed", "0 0 0\n1\nW1 -5\n", {" ***ERROR*** Well name not found in list"}, "MNW2 ERROR - WELLID"},
      {"CapTableVsQdes", kHead + "W1 1\nTHIEM 0 0 0 1\n0.5\n1 1 1\n0 30 2 0.01\n20 50\n1\nW1 -40 1\n",
       {" ***ERROR*** Qdes(Qmax) value < capacity table value; must be in ascending order"},
       "MNW2 ERROR - CapTable vs Qdes"},
      {"QmaxBelowLastRow", kHead + "W1 1\nTHIEM 0 0 0 1\n0.5\n1 1 1\n0 30 2 0.01\n20 50\n1\nW1 -40 0.5\n",
       {" ***ERROR*** Q values in capacity table must be in ascending order"}, "MNW2 ERROR - CapTable"},
      {"PeriodQfrcmnAboveOne", kHead + "W1 1\nTHIEM 0 -1 0 0\n0.5\n1 1 1\n1\nW1 -5\n0 -1 1.5 2\n",
       {" ***ERROR*** Qfrcmn > 1 is out of range"}, "MNW2 ERROR - Qfrcmn > 1"},
      {"PeriodQfrcmnAboveQfrcmx", kHead + "W1 1\nTHIEM 0 -1 0 0\n0.5\n1 1 1\n1\nW1 -5\n0 -1 0.3 0.2\n",
       {" ***ERROR*** Qfrcmn > Qfrcmx"}, "MNW2 ERROR - Qfrcmn > Qfrcmx"},
      {"PeriodQfrcmxAboveOne", kHead + "W1 1\nTHIEM 0 -1 0 0\n0.5\n1 1 1\n1\nW1 -5\n0 -1 0.3 1.2\n",
       {" ***ERROR*** Qfrcmx > 1 is out of range"}, "MNW2 ERROR - Qfrcmx > 1"},
      {"DefinitionsEndEarly", "2 0 0\n" + kThiem + "1 1 1\n", {"in.txt"}, ""},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    units().close(kList);
    open_listing(kList);
    // Column 3, row 2, layer 1. It has to be set before the text is read, because the screen is
    // checked while the nodes are made. The other cases put no well in this cell, so it does not
    // change their result.
    gbl().IBOUND(3, 2, 1) = 0;  // the no-flow cell of ScreenInNoFlowCell
    const std::string lst = stop_of(c.text);
    EXPECT_NE(last_stop().status, 0);
    if (!c.stop.empty()) {
      EXPECT_EQ(last_stop().message, c.stop);
    }
    const auto lines = test::rtrimmed_lines(lst);
    // The search for a message starts at the line where the one before was found, which enforces
    // the order. That line is included, so two wanted texts may share it. After a miss the search
    // starts past the end, and later messages fail as well.
    std::size_t at = 0;
    for (const std::string& want : c.message) {
      std::size_t found = lines.size();
      for (std::size_t n = at; n < lines.size(); ++n)
        if (lines[n].find(want) != std::string::npos) {
          found = n;
          break;
        }
      EXPECT_LT(found, lines.size()) << "no line \"" << want << "\" in\n" << lst;
      at = found;
    }
    // the place of the record follows the message
    EXPECT_NE(lst.find("in.txt:"), std::string::npos) << lst;
  }
}

// ---- whole runs ---------------------------------------------------------------------------

// Two layers of 3 x 1 cells under the PCG solver, a multi-node well over
// both layers.
void two_layer_model(test::TestModel& m, const std::string& mnw2) {
  // 2 layers, 1 row and 3 columns, with the layer boundary at 0, so that a screen from 5 to -5
  // crosses it.
  m.grid = {2, 1, 3, 10.0, 10.0, 10.0, {0.0, -10.0}};
  // One value for each of the 2 * 1 * 3 = 6 cells, all active; a test can change single cells
  // afterwards through m.at(column, row, layer).
  m.ibound.assign(6, 1);
  m.strt.assign(6, 5.0);
  m.packages = {{"MNW2", mnw2}};
}

TEST(Mnw2Run, RunsToTheEndOnceTheFirstPeriodIsRead) {
  test::TestModel m;
  // Unit 40 in the header asks for cell-by-cell flows, and MNWPRNT 1 for the node table that is
  // checked below.
  two_layer_model(m, "1 40 1\nW1 -1\nTHIEM 0 0 0 0\n0.2\n5 -5 1 2\n1\nw1 -10\n");
  // heads held at the east end of both layers, so the steady step has a solution
  m.ibound[m.at(3, 1, 1)] = -1;
  m.ibound[m.at(3, 1, 2)] = -1;
  m.vcont = 0.01;
  const test::RunResult r = m.run();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string lst = m.listing();
  // The name is padded to 20 characters, hence 18 spaces after "w1".
  EXPECT_NE(lst.find("MNW2 Well w1" + std::string(18, ' ') + " active, desired Q = -1.0000E+01 for stress period    1"),
            std::string::npos);
  // Node 1 in layer 1 and node 2 in layer 2, both at row 1, column 2: the single interval was
  // split at elevation 0.
  EXPECT_NE(lst.find("    1    1    1    2\n"), std::string::npos) << lst;
  EXPECT_NE(lst.find("    2    2    1    2\n"), std::string::npos) << lst;
  // the time step ran, with the wells' row in its budget
  EXPECT_NE(lst.find("VOLUMETRIC BUDGET"), std::string::npos);
  // The budget gives the amount without a sign, so the desired -10 appears as 10. The tolerance
  // leaves room for the solver's closure and for the digits printed.
  EXPECT_NEAR(test::budget_rate(lst, "MNW2", true), 10.0, 1e-3) << lst;
}

TEST(Mnw2Run, BadInputEndsTheRunWithItsStopText) {
  test::TestModel m;
  // SKINNY begins with the valid word SKIN, so this also shows that the loss type has to match as
  // a whole word.
  two_layer_model(m, "1 0 0\nW1 1\nSKINNY 0 0 0 0\n");
  const test::RunResult r = m.run();
  EXPECT_EQ(r.status, kExitInputError);
  EXPECT_NE(r.out.find(" MNW2 ERROR - LOSSTYPE"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("***ERROR*** LOSSTYPE Not Recognized; stopping."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("m.MNW2:3"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace pel
