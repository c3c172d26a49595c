// List-based boundary packages in-process: drains, general-head boundaries,
// rivers, wells and time-variant specified heads read through their
// allocate-and-read and read-and-prepare routines on a hand-made grid; the
// formulate terms, budget rows and cell-by-cell records checked against
// hand-computed values; list parameters with instances; bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "basic/global.h"
#include "boundary/chd.h"
#include "boundary/drn.h"
#include "boundary/ghb.h"
#include "boundary/riv.h"
#include "boundary/wel.h"
#include "support/pkgfixture.h"
#include "support/run.h"
#include "basic/params.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

// The three extents differ, so mixing up column, row and layer leads to another cell. Numbers run
// along columns first, then rows, then layers: column 3, row 2, layer 1 is (0 * 3 + 1) * 4 + 3 =
// 7, and the last cell, column 4, row 3, layer 2, is 24.
constexpr int kNcol = 4, kNrow = 3, kNlay = 2;

// Cell number of a budget record.
int cellno(int j, int i, int k) { return ((k - 1) * kNrow + i - 1) * kNcol + j; }

// A fixed-column entry: three I10 fields, real F10 fields, then free words.
std::string fixed_entry(int k, int i, int j, std::vector<double> v, const std::string& rest = "") {
  // Holds one formatted field at a time. The width of 10 pads but doesn't cut, so a value that
  // needs more than ten characters would shift every later column of the entry.
  char buf[32];
  std::string s;
  // Entries name the cell as layer, row, column, while the grid arrays and the helpers of these
  // tests take column, row, layer.
  for (int x : {k, i, j}) {
    std::snprintf(buf, sizeof buf, "%10d", x);
    s += buf;
  }
  // Four decimals are kept: 4.0 becomes "    4.0000", and anything finer than 0.0001 is lost.
  for (double x : v) {
    std::snprintf(buf, sizeof buf, "%10.4f", x);
    s += buf;
  }
  // The free words follow the last field directly, so callers start them with a blank; without it
  // " 7" would run into the number before it.
  return s + rest + "\n";
}

using test::Bytes;

// Gives every test the same 4 by 3 by 2 grid. Input files, listing, matrix terms and budget
// records come through the helpers of the base fixture.
class Boundary : public test::PackageTest {
 protected:
  Boundary() : PackageTest(kNcol, kNrow, kNlay) {}
  // Searching backwards from position 0 can match only at the start of the line, so this is a
  // prefix test. Text after the prefix is ignored, and an empty prefix would count every line.
  int count_lines_starting(const std::string& start) {
    int n = 0;
    for (const std::string& l : listing_lines()) n += l.rfind(start, 0) == 0 ? 1 : 0;
    return n;
  }
};

// ---- drains ------------------------------------------------------------------------------

TEST_F(Boundary, DrainsFixedColumnsTermsBudgetAndRecords) {
  // Fixed columns have to be selected before the read, because the header, the count line and the
  // entries below are all laid out in fields of ten characters.
  gbl().FREEFLAG = 0;
  // Drain 4 lies in this cell. Its entry stays in the list, but its rate has to be 0.
  gbl().IBOUND(4, 3, 2) = 0;
  // The header gives room for 4 drains and budget unit 40, then one auxiliary name. Each entry is
  // layer, row, column, elevation, conductance and the IFACE value. Drains 1 and 3 share a cell,
  // so their terms have to add up.
  input("# drains of the test\n"
        "         4        40 AUX IFACE\n"
        "         4\n" +
        fixed_entry(1, 2, 3, {4.0, 2.0}, " 7") + fixed_entry(2, 1, 1, {1.0, 0.5}, " 8") +
        fixed_entry(1, 2, 3, {5.0, 1.0}, " 9") + fixed_entry(2, 3, 4, {-5.0, 3.0}, " 10"));
  // Allocate-and-read takes the comment and header lines and sizes the list; read-and-prepare goes
  // on from there on the same unit with the count and the entries. The order of the two calls
  // follows the order of the input.
  GWF2DRN7AR(kIn, 1);
  GWF2DRN7RP(kIn, 1);
  EXPECT_TRUE(has_line(" DRN -- DRAIN PACKAGE, VERSION 7, 5/2/2005 INPUT READ FROM UNIT   10"));
  EXPECT_TRUE(has_line(" # drains of the test"));
  EXPECT_TRUE(has_line(" No named parameters"));
  EXPECT_TRUE(has_line(" MAXIMUM OF      4 ACTIVE DRAINS AT ONE TIME"));
  EXPECT_TRUE(has_line(" CELL-BY-CELL FLOWS WILL BE SAVED ON UNIT   40"));
  EXPECT_TRUE(has_line(" AUXILIARY DRAIN VARIABLE: IFACE"));
  EXPECT_TRUE(has_line("     0 Drain parameters"));
  EXPECT_TRUE(has_line("      4 DRAINS"));
  EXPECT_EQ(DRNNACT(), 4);
  // Layer, row, column, elevation and conductance make 5 values, IFACE is the 6th and the computed
  // rate takes the 7th and last.
  EXPECT_EQ(DRNNVAL(), 7);
  // List indexes are (field, entry), so this is the auxiliary value of drain 4, stored although
  // its cell is inactive.
  EXPECT_FLOAT_EQ(DRNLIST()(6, 4), 10.0f);

  // Drain 2's head equals its elevation; drain 4's cell is inactive.
  gbl().HNEW(1, 1, 2) = 1.0;
  // The formulate step adds to what is there, so the terms start from zero and what is checked
  // below comes from the drains alone.
  clear_terms();
  GWF2DRN7FORM(1);
  EXPECT_DOUBLE_EQ(diag(3, 2, 1), -3.0);   // two drains in one cell: -2 - 1
  EXPECT_DOUBLE_EQ(rhs(3, 2, 1), -13.0);   // -2*4 - 1*5
  // Head and elevation are both 1, and a drain works only while the head is above its elevation,
  // so neither term is touched.
  EXPECT_DOUBLE_EQ(diag(1, 1, 2), 0.0);
  EXPECT_DOUBLE_EQ(rhs(1, 1, 2), 0.0);
  EXPECT_DOUBLE_EQ(diag(4, 3, 2), 0.0);

  // Full-array record: the cell of drains 1 and 3 carries -4 - 1.
  open_cbc();
  // With flag 1 the rates go out as a full array, one value per cell; flag 2 further down selects
  // the compact list.
  bas().ICBCFL = 1;
  GWF2DRN7BUD(1, 1, 1);
  EXPECT_EQ(bas().BUDNAME(1), "          DRAINS");
  // A drain can only take water out, so the inflow rate stays 0. In these tests the first index of
  // budval is 1 for the inflow volume, 2 for the outflow volume, 3 for the inflow rate and 4 for
  // the outflow rate.
  EXPECT_FLOAT_EQ(budval(3, 1), 0.0f);
  EXPECT_FLOAT_EQ(budval(4, 1), 5.0f);
  EXPECT_FLOAT_EQ(budval(2, 1), 10.0f);  // 5 x DELT
  // This is the index of the next free term: one package has used term 1, so it now stands at 2.
  EXPECT_EQ(bas().NBUDTERM, 2);
  // Conductance times (elevation - head) with heads of 6: 2 * (4 - 6) = -4 and 1 * (5 - 6) = -1.
  // Drain 2 is level with its head, and drain 4 is in the inactive cell.
  const float rates[] = {-4.0f, 0.0f, -1.0f, 0.0f};
  // The budget step writes each rate into the last field of its entry, here field 7.
  for (int L = 1; L <= 4; ++L) EXPECT_FLOAT_EQ(DRNLIST()(7, L), rates[L - 1]) << "drain " << L;
  EXPECT_TRUE(has_line(" UBUDSV SAVING \"          DRAINS\" ON UNIT 40 AT TIME STEP  1, STRESS PERIOD    1"));
  Bytes full = cbc();
  // Reads take the bytes in file order: step, period, a 16-character name, the three grid extents,
  // then one real per cell. Leaving out or reordering a read would shift everything after it.
  EXPECT_EQ(full.i4(), 1);
  EXPECT_EQ(full.i4(), 1);
  EXPECT_EQ(full.text(16), "          DRAINS");
  EXPECT_EQ(full.i4(), kNcol);
  EXPECT_EQ(full.i4(), kNrow);
  EXPECT_EQ(full.i4(), kNlay);
  // The values come in cell-number order. Only cell 7 differs from 0, and it holds the sum of
  // drains 1 and 3, which a full array can't keep apart.
  for (int n = 1; n <= kNcol * kNrow * kNlay; ++n)
    EXPECT_FLOAT_EQ(full.r4(), n == cellno(3, 2, 1) ? -5.0f : 0.0f) << "cell " << n;
  // Nothing may follow the 24 values, so a second record written by mistake would be noticed here.
  EXPECT_TRUE(full.done());

  // Compact record with the auxiliary values: every entry, rate 0 in the
  // inactive cell.
  open_cbc();
  // The file has just been opened anew, so the compact record starts at its first byte and the
  // full one isn't read again.
  bas().ICBCFL = 2;
  bas().AUXSAVFLAG = 1;
  GWF2DRN7BUD(2, 1, 1);
  // The term index isn't reset between the two calls, so this budget lands in term 2.
  EXPECT_EQ(bas().NBUDTERM, 3);
  // Term 2 starts its volume from 0 and holds one step of 5 x 2; it doesn't go on from the 10
  // already in term 1.
  EXPECT_FLOAT_EQ(budval(2, 2), 10.0f);
  Bytes c = cbc();
  EXPECT_EQ(c.i4(), 2);
  EXPECT_EQ(c.i4(), 1);
  EXPECT_EQ(c.text(16), "          DRAINS");
  EXPECT_EQ(c.i4(), kNcol);
  EXPECT_EQ(c.i4(), kNrow);
  // The negative layer count is what tells a reader that a compact record follows and not a full
  // array.
  EXPECT_EQ(c.i4(), -kNlay);
  // Method 5 is the list form with auxiliary values. It is followed by three times: step length,
  // time in the period and total time, all 2 here.
  EXPECT_EQ(c.i4(), 5);
  EXPECT_FLOAT_EQ(c.r4(), 2.0f);
  EXPECT_FLOAT_EQ(c.r4(), 2.0f);
  EXPECT_FLOAT_EQ(c.r4(), 2.0f);
  EXPECT_EQ(c.i4(), 2);  // one auxiliary variable + 1
  EXPECT_EQ(c.text(16), fixed_width("IFACE", 16));
  // The count covers the list and not the cells: the shared cell comes twice and the inactive one
  // is included.
  EXPECT_EQ(c.i4(), 4);
  const int cells[] = {cellno(3, 2, 1), cellno(1, 1, 2), cellno(3, 2, 1), cellno(4, 3, 2)};
  const float iface[] = {7, 8, 9, 10};
  // Each entry is a cell number, its rate and its auxiliary value. Unlike in the full array,
  // drains 1 and 3 keep their own rates of -4 and -1.
  for (int L = 0; L < 4; ++L) {
    EXPECT_EQ(c.i4(), cells[L]);
    EXPECT_FLOAT_EQ(c.r4(), rates[L]);
    EXPECT_FLOAT_EQ(c.r4(), iface[L]);
  }
  EXPECT_TRUE(c.done());
  GWF2DRN7DEALLOC(1);
}

TEST_F(Boundary, NoActiveEntriesWriteAnEmptyCompactHeaderAndNoFullRecord) {
  // Room for 0 drains with budget unit 40, and a period with a count of 0.
  input("0 40\n0\n");
  GWF2DRN7AR(kIn, 1);
  GWF2DRN7RP(kIn, 1);
  open_cbc();
  bas().ICBCFL = 1;
  GWF2DRN7BUD(1, 1, 1);
  // Without entries the full-array form writes no bytes at all, not an array of zeros.
  EXPECT_EQ(cbc().size(), 0u);
  open_cbc();
  bas().ICBCFL = 2;
  GWF2DRN7BUD(1, 1, 1);
  Bytes c = cbc();
  // The header is two integers, 16 characters and three integers: 8 + 16 + 12 = 36 bytes. The
  // method code and three times add 16, and the auxiliary count and entry count 4 each, 60 in all.
  EXPECT_EQ(c.size(), 36u + 16u + 4u + 4u);  // header, times, aux count, 0 entries
  // The entry count is the last integer of an empty record, so it is read from 4 bytes before the
  // end.
  c.seek(c.size() - 4);
  EXPECT_EQ(c.i4(), 0);
  // Both budget calls used up a term although there was nothing to sum, so the index went from 1
  // to 3.
  EXPECT_EQ(bas().NBUDTERM, 3);
  EXPECT_FLOAT_EQ(budval(4, 1), 0.0f);
}

// A maximum of 0 gives an empty list: a negative count in the first period
// reuses nothing but says so.  A 21st auxiliary name is dropped silently.
TEST_F(Boundary, EmptyListReuseAndTheTwentyFirstAuxiliaryName) {
  // Builds a header with names A1 to A21, one more than the river package stores.
  std::string header = "0 0";
  for (int a = 1; a <= 21; ++a) header += " AUX A" + std::to_string(a);
  input(header + "\n-1\n0\n");
  GWF2RIV7AR(kIn, 1);
  EXPECT_TRUE(has_line(" AUXILIARY RIVER VARIABLE: A20"));
  EXPECT_EQ(listing().find("VARIABLE: A21"), std::string::npos);
  // Layer, row, column, stage, conductance, riverbed bottom and rate make 7 fields, to which the
  // 20 names that are kept add one each.
  EXPECT_EQ(RIVNVAL(), 7 + 20);
  GWF2RIV7RP(kIn, 1);
  EXPECT_TRUE(has_line(" REUSING NON-PARAMETER RIVER REACHES FROM LAST STRESS PERIOD"));
  EXPECT_TRUE(has_line("      0 RIVER REACHES"));
  EXPECT_EQ(RIVNACT(), 0);
  // The second period gives a count of 0 in place of the negative one; both ways the list stays
  // empty.
  GWF2RIV7RP(kIn, 1);
  EXPECT_EQ(RIVNACT(), 0);
  clear_terms();
  GWF2RIV7FORM(1);
  GWF2RIV7BUD(1, 1, 1);
  // The budget step still takes a term when no reach is active, so the river line appears in the
  // budget with zeros.
  EXPECT_EQ(bas().NBUDTERM, 2);
  EXPECT_FLOAT_EQ(budval(3, 1), 0.0f);
  EXPECT_FLOAT_EQ(budval(4, 1), 0.0f);
  for (int k = 1; k <= kNlay; ++k)
    for (int i = 1; i <= kNrow; ++i)
      for (int j = 1; j <= kNcol; ++j) EXPECT_DOUBLE_EQ(rhs(j, i, k), 0.0);
}

// ---- general-head boundaries ---------------------------------------------------------------

TEST_F(Boundary, GeneralHeadBoundariesFlowBothWaysWithFiveAuxiliaryNamesAtMost) {
  // Six names are offered and each entry carries six extra values, but five are kept. The sixth
  // value on a line has to be passed over without harm to the next entry. Heads are 6, so the
  // three boundaries feed, drain and stand level.
  input("3 0 AUX A AUX B AUX C AUX D AUX E AUX F NOPRINT\n"
        "3\n"
        "1 1 1 8.0 2.0 1 2 3 4 5 6\n"
        "1 1 2 5.0 1.0 1 2 3 4 5 6\n"
        "2 2 2 6.0 4.0 1 2 3 4 5 6\n");
  GWF2GHB7AR(kIn, 1);
  GWF2GHB7RP(kIn, 1);
  EXPECT_TRUE(has_line(" GHB -- GENERAL-HEAD BOUNDARY PACKAGE, VERSION 7, 5/2/2005"));
  EXPECT_TRUE(has_line("         INPUT READ FROM UNIT   10"));
  EXPECT_TRUE(has_line(" AUXILIARY GHB VARIABLE: E"));
  EXPECT_TRUE(has_line(" LISTS OF GENERAL-HEAD BOUNDARY CELLS WILL NOT BE PRINTED"));
  EXPECT_TRUE(has_line("      3 GHB CELLS"));
  EXPECT_EQ(listing().find("VARIABLE: F"), std::string::npos);
  EXPECT_EQ(GHBNVAL(), 11);  // 6 + 5 auxiliary values
  // Auxiliary values begin at field 6, after cell, boundary head and conductance, and end at field
  // 10, which leaves field 11 for the rate.
  for (int a = 1; a <= 5; ++a) EXPECT_FLOAT_EQ(GHBLIST()(5 + a, 1), static_cast<float>(a));

  clear_terms();
  GWF2GHB7FORM(1);
  // The flow is conductance times (boundary head - cell head): minus the conductance goes on the
  // diagonal and minus conductance times boundary head on the right-hand side, here -2 and -2 * 8
  // = -16.
  EXPECT_DOUBLE_EQ(diag(1, 1, 1), -2.0);
  EXPECT_DOUBLE_EQ(rhs(1, 1, 1), -16.0);
  EXPECT_DOUBLE_EQ(diag(2, 2, 2), -4.0);
  // This boundary is level with its cell, yet both terms are added; they cancel at a head of 6: -4
  // * 6 + 24 = 0.
  EXPECT_DOUBLE_EQ(rhs(2, 2, 2), -24.0);
  GWF2GHB7BUD(1, 1, 1);
  EXPECT_EQ(bas().BUDNAME(1), " HEAD DEP BOUNDS");
  EXPECT_FLOAT_EQ(budval(3, 1), 4.0f);  // 2 x (8 - 6), plus the 0 of the third
  EXPECT_FLOAT_EQ(budval(4, 1), 1.0f);  // 1 x (6 - 5)
  // The inflow rate of 4 over a step length of 2 gives a volume of 8.
  EXPECT_FLOAT_EQ(budval(1, 1), 8.0f);
  // The second boundary loses 1 * (5 - 6) = -1. The sign of the list entry decides whether a rate
  // counts as inflow or outflow.
  EXPECT_FLOAT_EQ(GHBLIST()(11, 2), -1.0f);
}

// ---- rivers ------------------------------------------------------------------------------

TEST_F(Boundary, RiverLeakageIsLimitedAtTheRiverbedBottomAndListed) {
  // A budget unit of -1 asks for the rates to be printed in the listing instead of saved. Each
  // reach has stage 5, conductance 2 and bottom 3.
  input("3 -1\n"
        "3\n"
        "1 1 1 5.0 2.0 3.0\n"
        "1 2 1 5.0 2.0 3.0\n"
        "1 3 1 5.0 2.0 3.0\n");
  GWF2RIV7AR(kIn, 1);
  GWF2RIV7RP(kIn, 1);
  EXPECT_TRUE(has_line(" CELL-BY-CELL FLOWS WILL BE PRINTED WHEN ICBCFL NOT 0"));
  EXPECT_TRUE(has_line("      3 RIVER REACHES"));
  EXPECT_TRUE(has_line(" REACH NO.  LAYER   ROW   COL     STAGE      CONDUCTANCE     BOTTOM EL."));
  // Reach 1 keeps its head of 6, above the bottom, so the three reaches cover above, below and
  // exactly at the riverbed.
  gbl().HNEW(1, 2, 1) = 2.0;  // below the riverbed bottom
  gbl().HNEW(1, 3, 1) = 3.0;  // at the riverbed bottom
  clear_terms();
  GWF2RIV7FORM(1);
  EXPECT_DOUBLE_EQ(diag(1, 1, 1), -2.0);
  EXPECT_DOUBLE_EQ(rhs(1, 1, 1), -10.0);
  // At or below the bottom the leakage no longer depends on the cell head: it is 2 * (5 - 3) = 4,
  // so the diagonal stays untouched and the whole flow goes to the right-hand side as -4.
  for (int i : {2, 3}) {
    EXPECT_DOUBLE_EQ(diag(1, i, 1), 0.0) << "row " << i;
    EXPECT_DOUBLE_EQ(rhs(1, i, 1), -4.0) << "row " << i;
  }
  bas().ICBCFL = 1;
  GWF2RIV7BUD(1, 3, 1);
  EXPECT_EQ(bas().BUDNAME(1), "   RIVER LEAKAGE");
  // Reaches 2 and 3 bring in 4 each. Reach 1 drains the cell with 2 * (5 - 6) = -2, which is
  // counted as outflow below.
  EXPECT_FLOAT_EQ(budval(3, 1), 8.0f);
  EXPECT_FLOAT_EQ(budval(4, 1), 2.0f);
  EXPECT_TRUE(has_line("    RIVER LEAKAGE   PERIOD    3   STEP   1"));
  const double expect[] = {-2.0, 4.0, 4.0};
  int found = 0;
  for (const auto& l : listing_lines()) {
    // Reach n lies in row n, so one counter fills both numbers. It moves on only after a match,
    // which means that the lines must also come in list order.
    const std::string head = " REACH      " + std::to_string(found + 1) + "   LAYER   1   ROW     " +
                             std::to_string(found + 1) + "   COL     1   RATE";
    if (l.rfind(head, 0) != 0) continue;
    EXPECT_LE(l.size(), head.size() + 15) << l;  // G15.6, trailing blanks cut
    EXPECT_DOUBLE_EQ(std::stod(l.substr(head.size())), expect[found]) << l;
    ++found;
  }
  // Without this count the test would pass if no rate line were printed, because the checks in the
  // loop run only on a match.
  EXPECT_EQ(found, 3);
}

// ---- wells and list parameters ---------------------------------------------------------------

TEST_F(Boundary, ANegativeConductanceIsWarnedOfInThePeriodThatReadsIt) {
  // Used as given, with one warning for the period whose list holds it; a
  // period that reuses the list says nothing more.
  input("3 -1\n"
        "2\n"
        "1 1 1 5.0 2.0 3.0\n"
        "1 2 1 5.0 -2.0 3.0\n"
        "-1\n");
  GWF2RIV7AR(kIn, 1);
  GWF2RIV7RP(kIn, 1);
  const std::string warning = " *** WARNING *** RIV: entry 2 (layer 1, row 2, column 1) of the stress period's list";
  // The prefix gives the entry's place in the list and its cell. One match means that entry 1,
  // with its positive conductance, is not reported.
  EXPECT_EQ(count_lines_starting(warning), 1) << listing();
  GWF2RIV7RP(kIn, 1);
  EXPECT_TRUE(has_line(" REUSING NON-PARAMETER RIVER REACHES FROM LAST STRESS PERIOD"));
  // The count covers the whole listing so far, so it stays at 1 if the reuse adds no second
  // warning.
  EXPECT_EQ(count_lines_starting(warning), 1) << listing();
  // The entry warned of stays in the list; it is neither dropped nor does it stop the run.
  EXPECT_EQ(RIVNACT(), 2);
}

TEST_F(Boundary, WellParametersWithInstancesOverTwoPeriods) {
  // PARAMETER 1 4 reserves four list entries: two instances of two wells each. The factor of Q1 is
  // 2.0. Period 1 reads one plain well and activates JAN; in period 2 the count of -1 keeps the
  // plain well and FEB is activated. The maximum of 3 is one plain well plus the two of one
  // instance.
  input("# wells\n"
        "PARAMETER 1 4\n"
        "3 40 AUX IFACE\n"
        "# after the header\n"
        "SPECIFY 0.0 0\n"
        "Q1 Q 2.0 2 INSTANCES 2\n"
        "JAN\n"
        "1 1 1 -1.0 1\n"
        "1 2 2 -2.0 2\n"
        "FEB\n"
        "2 1 1 -3.0 3\n"
        "2 3 4 -4.0 4\n"
        "1 1\n"
        "1 3 3 100.0 5\n"
        "Q1 JAN\n"
        "-1 1\n"
        "Q1 FEB\n");
  // The unit is passed by reference, because the package can set it to 0 to switch itself off, so
  // a variable is needed in place of the constant.
  int in = kIn;
  GWF2WEL7AR(in, 0, 1);
  EXPECT_EQ(in, kIn);
  EXPECT_TRUE(has_line(" WEL -- WELL PACKAGE, VERSION 1.0.6, 12/05/2012 INPUT READ FROM UNIT   10"));
  EXPECT_TRUE(has_line("          1 Named Parameters              4 List entries"));
  EXPECT_TRUE(has_line(" No named parameters"));  // the second PARAMETER check
  EXPECT_TRUE(has_line(" NEGATIVE PUMPING RATES WILL BE REDUCED IF HEAD"));
  EXPECT_TRUE(has_line(" THICKNESS. THE VALUE SPECIFIED FOR PHIRAMP IS  0.10000E-04"));
  EXPECT_TRUE(has_line(" WELLS WITH REDUCED PUMPING WILL BE REPORTED TO FILE UNIT NUMBER    7"));
  EXPECT_TRUE(has_line("     1 Well parameters"));
  EXPECT_TRUE(has_line("   INSTANCE:  FEB"));
  // SPECIFY gave 0.0, which is raised to 1.0e-5, so the reduction interval can't be 0.
  EXPECT_FLOAT_EQ(PHIRAMP(), 1.0e-5f);
  // A report unit of 0 on the SPECIFY line falls back to the listing file.
  EXPECT_EQ(WELDATA->WELRPTUNIT, kList);

  GWF2WEL7RP(kIn, 1);
  EXPECT_TRUE(has_line("      3 WELLS"));
  ASSERT_EQ(WELNACT(), 3);
  // Layer, row, column, pumping rate, IFACE and the computed rate.
  EXPECT_EQ(WELNVAL(), 6);
  // Plain entries come first and the wells of the active instance follow. The factor of 2 applies
  // to the pumping rate alone: -1 becomes -2, while the IFACE values stay as read.
  const std::vector<std::vector<float>> p1 = {{1, 3, 3, 100, 5}, {1, 1, 1, -2, 1}, {1, 2, 2, -4, 2}};
  for (int L = 1; L <= 3; ++L)
    for (int f = 1; f <= 5; ++f) EXPECT_FLOAT_EQ(WELLIST()(f, L), p1[L - 1][f - 1]) << L << "," << f;
  clear_terms();
  GWF2WEL7FORM(0, 1);
  // A well's rate goes to the right-hand side with its sign turned: an injection of 100 gives -100
  // and a withdrawal of 2 gives 2. The diagonal isn't involved, since the rate doesn't depend on
  // the head.
  EXPECT_DOUBLE_EQ(rhs(3, 3, 1), -100.0);
  EXPECT_DOUBLE_EQ(rhs(1, 1, 1), 2.0);
  EXPECT_DOUBLE_EQ(diag(1, 1, 1), 0.0);
  GWF2WEL7BUD(1, 1, 0, 1);
  EXPECT_EQ(bas().BUDNAME(1), "           WELLS");
  EXPECT_FLOAT_EQ(budval(3, 1), 100.0f);
  EXPECT_FLOAT_EQ(budval(4, 1), 6.0f);

  // Period 2 reuses the non-parameter well; the other instance follows it.
  GWF2WEL7RP(kIn, 1);
  EXPECT_TRUE(has_line(" REUSING NON-PARAMETER WELLS FROM LAST STRESS PERIOD"));
  ASSERT_EQ(WELNACT(), 3);
  // FEB takes the place of JAN behind the plain well: -3 and -4 times the factor 2 give -6 and -8.
  const std::vector<std::vector<float>> p2 = {{1, 3, 3, 100, 5}, {2, 1, 1, -6, 3}, {2, 3, 4, -8, 4}};
  for (int L = 1; L <= 3; ++L)
    for (int f = 1; f <= 5; ++f) EXPECT_FLOAT_EQ(WELLIST()(f, L), p2[L - 1][f - 1]) << L << "," << f;
  clear_terms();
  GWF2WEL7FORM(0, 1);
  // The JAN well of this cell has left the list, so nothing of it may remain in the new period's
  // terms.
  EXPECT_DOUBLE_EQ(rhs(1, 1, 1), 0.0);
  EXPECT_DOUBLE_EQ(rhs(1, 1, 2), 6.0);
  GWF2WEL7DEALLOC(1);
}

TEST_F(Boundary, OneWellAndTheDefaultReductionInterval) {
  // No SPECIFY line: the line after the header is already the period's count, followed by one
  // well.
  input("1 0\n1\n1 2 3 -5.0\n");
  int in = kIn;
  GWF2WEL7AR(in, 0, 1);
  GWF2WEL7RP(kIn, 1);
  // A single entry is listed with the singular word.
  EXPECT_TRUE(has_line("      1 WELL"));
  // The default interval is 5 percent of the cell thickness.
  EXPECT_FLOAT_EQ(PHIRAMP(), 0.05f);
  EXPECT_EQ(listing().find("PHIRAMP"), std::string::npos);
  // Without a SPECIFY line the count line and list were read after it.
  EXPECT_FLOAT_EQ(WELLIST()(4, 1), -5.0f);
}

// A maximum of 0 switches the package off for the run after its parameter
// definitions are read: the count line is printed and the definition is
// stored, a bad definition still stops the run, and no period is read.
TEST_F(Boundary, WellsWithAMaximumOfZeroSwitchOffAfterTheirParameterDefinitions) {
  // Room for 0 active wells but one parameter with one entry. The last two lines would be a stress
  // period; they are there to be left unread.
  input("PARAMETER 1 1\n0 0\nQ1 Q 1.0 1\n1 1 1 -1.0\n1\n1 1 1 -1.0\n");
  int in = kIn;
  GWF2WEL7AR(in, 0, 1);
  // A unit of 0 tells the caller that the package is off, so it can skip the later steps.
  EXPECT_EQ(in, 0);
  EXPECT_TRUE(has_line(" Deactivating the Well Package because MXACTW=0"));
  EXPECT_TRUE(has_line("     1 Well parameters"));
  EXPECT_EQ(WELNACT(), 0);
  // The list still has room for the parameter's entry, 0 active plus 1 stored. The check stops the
  // test before an element that isn't there would be read.
  ASSERT_EQ(WELLIST().extent(1), 1);
  EXPECT_FLOAT_EQ(WELLIST()(4, 1), -1.0f);
  EXPECT_EQ(par().NPARAMS, 1);
}

TEST_F(Boundary, ReductionFactorOfTheNewtonFormulation) {
  // Only allocate-and-read is run: it creates the package data in which the interval is set below.
  // The period line isn't read.
  input("1 0\n0\n");
  int in = kIn;
  GWF2WEL7AR(in, 0, 1);
  // One setting of the interval, a head in the cell, and the expected factor and its slope with
  // respect to the head.
  struct Case {
    float phiramp;
    double h, f, g;
  };
  // Cell from 0 to 10.  0.5 gives an interval of 5, 2 an interval of 2.
  const Case cases[] = {
      {0.5f, -1.0, 0.0, 0.0},  {0.5f, 0.0, 0.0, 0.0},          {0.5f, 2.5, 0.5, 1.5 / 5.0},
      {0.5f, 5.0, 1.0, 0.0},   {0.5f, 5.0 - 1e-15, 1.0, 0.0},  {1.0f, 5.0, 0.5, 1.5 / 10.0},
      {2.0f, 1.0, 0.5, 0.75},  {2.0f, 2.0, 1.0, 0.0},
  };
  // Up to 1 the setting is a fraction of the thickness: 1.0 gives an interval of 10. Halfway up
  // the ramp the factor is 0.5 and the slope is 1.5 divided by the interval, so 1.5 / 5 = 0.3 for
  // the third case. The head just under 5 checks that factor and slope reach 1 and 0 without a
  // jump.
  for (const Case& c : cases) {
    WELDATA->PHIRAMP = c.phiramp;
    // Starts at a value that no case expects, so a slope left unset below or above the ramp would
    // fail.
    double g = -1.0;
    const double f = SGWF2WEL7RAMP(c.h, 10.0, 0.0, g);
    EXPECT_NEAR(f, c.f, 1e-12) << c.phiramp << " " << c.h;
    EXPECT_NEAR(g, c.g, 1e-12) << c.phiramp << " " << c.h;
  }
  // The derivative is the slope of the factor inside and around the ramp,
  // the term the well adds to its row of the Newton matrix.
  for (const float phiramp : {0.05f, 0.5f, 2.0f}) {
    WELDATA->PHIRAMP = phiramp;
    // The heads lie below, on and above ramps that end at 0.5, 5 and 2. None is within 1e-7 of a
    // ramp end, so the difference doesn't reach across one.
    for (const double h : {-0.5, 0.01, 0.1, 0.3, 0.9, 1.7, 2.4, 4.9, 6.0}) {
      double g0 = 0, gp = 0, gm = 0;
      const double d = 1.0e-7;
      SGWF2WEL7RAMP(h, 10.0, 0.0, g0);
      // Central difference over 2e-7. The slopes returned by the two outer calls aren't used, but
      // the parameter has to be filled.
      const double fd = (SGWF2WEL7RAMP(h + d, 10.0, 0.0, gp) - SGWF2WEL7RAMP(h - d, 10.0, 0.0, gm)) / (2 * d);
      // The tolerance has a fixed part for slopes of 0 and a relative part for the steep ramp of
      // the smallest interval.
      EXPECT_NEAR(g0, fd, 1e-6 + 1e-6 * std::abs(fd)) << phiramp << " " << h;
    }
  }
  // Above 1 the interval is a length also in a cell without thickness.
  WELDATA->PHIRAMP = 2.0f;
  double g = -1.0;
  // Top and bottom are both 0, so a fraction of the thickness would give an interval of 0. As a
  // length of 2, a head of 1 is halfway: factor 0.5 and slope 1.5 / 2 = 0.75.
  const double f = SGWF2WEL7RAMP(1.0, 0.0, 0.0, g);
  EXPECT_NEAR(f, 0.5, 1e-12);
  EXPECT_NEAR(g, 0.75, 1e-12);
}

// ---- rate listing and compact records of every member -------------------------------------

// Each member lists the rates of its entries in active cells under its own
// word and heading, and writes every entry with its auxiliary value (from
// the member's own position) into a compact record.  Heads are 6.
TEST_F(Boundary, RateListingsAndCompactEntriesOfEachMember) {
  // One package with its calls wrapped to a common form, because the well routines take other
  // arguments than the rest.
  struct Case {
    const char* name;
    std::function<void()> run;  // allocate-and-read and read-and-prepare
    std::function<void()> bud;
    std::string entries;  // the period's list, one auxiliary value per entry; entry 3 in a no-flow cell
    std::string heading;
    // Used as a format with two integers, entry number and column. Entry n is in column n of row
    // 1, so both get the same value.
    std::string word;     // rate-listing line up to the rate
    std::vector<float> rates;
  };
  const auto drn = [] {
    GWF2DRN7AR(kIn, 1);
    GWF2DRN7RP(kIn, 1);
  };
  const auto ghb = [] {
    GWF2GHB7AR(kIn, 1);
    GWF2GHB7RP(kIn, 1);
  };
  const auto riv = [] {
    GWF2RIV7AR(kIn, 1);
    GWF2RIV7RP(kIn, 1);
  };
  // The unit variable is made anew on each call, as allocate-and-read may change it.
  const auto wel = [] {
    int in = kIn;
    GWF2WEL7AR(in, 0, 1);
    GWF2WEL7RP(kIn, 1);
  };
  // Expected rates at heads of 6: drain 2 loses 1.5 * (4 - 6) = -3, boundary 2 gains 1.5 * (8 - 6)
  // = 3, and the reaches lose 2 * (5 - 6) = -2 and 1.5 * (5 - 6) = -1.5, since the heads are above
  // both riverbed bottoms. Wells give their pumping rate. Each third entry is in the no-flow cell
  // and has rate 0.
  const std::vector<Case> cases = {
      // Drain 1's head equals its elevation: rate 0, still listed.
      {"drains", drn, [] { GWF2DRN7BUD(1, 2, 1); },
       "1 1 1 6.0 2.0 11\n1 1 2 4.0 1.5 12\n2 3 4 4.0 1.0 13\n", "           DRAINS   PERIOD    2   STEP   1",
       " DRAIN      %d   LAYER   1   ROW     1   COL     %d   RATE ", {0.0f, -3.0f, 0.0f}},
      {"general-head boundaries", ghb, [] { GWF2GHB7BUD(1, 2, 1); },
       "1 1 1 6.0 2.0 11\n1 1 2 8.0 1.5 12\n2 3 4 4.0 1.0 13\n", "  HEAD DEP BOUNDS   PERIOD    2   STEP   1",
       " BOUNDARY      %d   LAYER   1   ROW     1   COL     %d   RATE ", {0.0f, 3.0f, 0.0f}},
      {"rivers", riv, [] { GWF2RIV7BUD(1, 2, 1); },
       "1 1 1 5.0 2.0 5.5 11\n1 1 2 5.0 1.5 1.0 12\n2 3 4 4.0 1.0 0.0 13\n",
       "    RIVER LEAKAGE   PERIOD    2   STEP   1", " REACH      %d   LAYER   1   ROW     1   COL     %d   RATE",
       {-2.0f, -1.5f, 0.0f}},
      {"wells", wel, [] { GWF2WEL7BUD(1, 2, 0, 1); }, "1 1 1 -2.5 11\n1 1 2 4.0 12\n2 3 4 -1.0 13\n",
       "            WELLS   PERIOD    2   STEP   1", " WELL      %d   LAYER   1   ROW     1   COL     %d   RATE ",
       {-2.5f, 4.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rate listing (negative flag).
    SetUp();
    // SetUp is called by hand because several cases run in one test and each needs a fresh state.
    // The no-flow cell therefore has to be marked again after each call.
    gbl().IBOUND(4, 3, 2) = 0;
    input("3 -1 AUX IFACE\n3\n" + c.entries);
    c.run();
    bas().ICBCFL = 1;
    c.bud();
    EXPECT_TRUE(has_line(c.heading));
    int found = 0;
    for (const auto& l : listing_lines()) {
      char head[128];
      // The expected start of the next line depends on how many were found, so lines out of order
      // wouldn't be counted.
      std::snprintf(head, sizeof head, c.word.c_str(), found + 1, found + 1);
      if (l.rfind(head, 0) != 0) continue;
      EXPECT_LE(l.size(), std::strlen(head) + 15) << l;  // G15.6
      EXPECT_FLOAT_EQ(std::stof(l.substr(std::strlen(head))), c.rates[static_cast<std::size_t>(found)]) << l;
      ++found;
    }
    EXPECT_EQ(found, 2);  // the entry in the no-flow cell is not listed

    // Compact record with auxiliary values: every entry.
    SetUp();
    gbl().IBOUND(4, 3, 2) = 0;
    // Same entries, but with a budget unit in place of the print flag.
    input("3 40 AUX IFACE\n3\n" + c.entries);
    c.run();
    open_cbc();
    bas().ICBCFL = 2;
    bas().AUXSAVFLAG = 1;
    c.bud();
    Bytes r = cbc();
    // Skips the 36 bytes of the header and the 16 of method code and times, which puts the next
    // read at the auxiliary count.
    r.seek(36 + 16);
    EXPECT_EQ(r.i4(), 2);
    EXPECT_EQ(r.text(16), fixed_width("IFACE", 16));
    // A wrong count would make the reads below run past the record or out of step, so the test
    // stops here.
    ASSERT_EQ(r.i4(), 3);
    const int cells[] = {cellno(1, 1, 1), cellno(2, 1, 1), cellno(4, 3, 2)};
    for (int L = 0; L < 3; ++L) {
      EXPECT_EQ(r.i4(), cells[L]);
      EXPECT_FLOAT_EQ(r.r4(), c.rates[static_cast<std::size_t>(L)]);
      // The auxiliary value is in another field for each package: 6 for drains and general heads,
      // 7 for rivers and 5 for wells. A wrong position would show a rate or a conductance in place
      // of 11, 12 and 13.
      EXPECT_FLOAT_EQ(r.r4(), 11.0f + static_cast<float>(L));
    }
    EXPECT_TRUE(r.done());
  }
}

// ---- time-variant specified heads --------------------------------------------------------------

TEST_F(Boundary, SpecifiedHeadsInterpolatedInTimeAndSummedForOneCell) {
  // Marking a cell that is already specified must work and leave it at -1.
  gbl().IBOUND(1, 1, 1) = -1;  // already a specified-head cell
  // An entry is layer, row, column, start head, end head and the auxiliary value. The last two
  // entries name the same cell; the -1 is the count line of period 2.
  input("3 AUX X\n"
        "3\n"
        "1 2 2 5.0 7.0 1\n"
        "1 1 1 3.0 3.0 2\n"
        "1 1 1 4.0 4.0 3\n"
        "-1\n");
  GWF2CHD7AR(kIn, 1);
  GWF2CHD7RP(kIn, 1);
  EXPECT_TRUE(has_line(" CHD -- TIME-VARIANT SPECIFIED-HEAD OPTION, VERSION 7, 5/2/2005"));
  EXPECT_TRUE(has_line(" INPUT READ FROM UNIT   10"));
  EXPECT_TRUE(has_line(" MAXIMUM OF      3 TIME-VARIANT SPECIFIED-HEAD CELLS AT ONE TIME"));
  EXPECT_TRUE(has_line(" AUXILIARY CHD VARIABLE: X"));
  EXPECT_TRUE(has_line("     0 TIME-VARIANT SPECIFIED-HEAD PARAMETERS"));
  EXPECT_TRUE(has_line("      3 TIME-VARIANT SPECIFIED-HEAD CELLS"));
  // Read-and-prepare turns the active cells of the list into specified-head cells; a cell not in
  // the list keeps its 1.
  EXPECT_EQ(gbl().IBOUND(2, 2, 1), -1);
  EXPECT_EQ(gbl().IBOUND(1, 1, 1), -1);
  EXPECT_EQ(gbl().IBOUND(3, 3, 1), 1);
  // Heads stay until the first advance.
  EXPECT_DOUBLE_EQ(gbl().HNEW(2, 2, 1), 6.0);

  // The period is 10 long, so at time 5 the head is 5 + (7 - 5) * 0.5 = 6, and at 10 it is the end
  // head of 7.
  for (const auto& [pertime, head] : {std::pair{5.0f, 6.0}, std::pair{10.0f, 7.0}}) {
    bas().PERTIME = pertime;
    GWF2CHD7AD(1, 1);
    EXPECT_DOUBLE_EQ(gbl().HNEW(2, 2, 1), head) << pertime;
    EXPECT_FLOAT_EQ(gbl().HEADSTEP(2, 2, 1), static_cast<float>(head));
    // The two entries of this cell add up instead of the last one winning. The sum starts afresh
    // on each advance: after the second one it is still 7 and not 14.
    EXPECT_DOUBLE_EQ(gbl().HNEW(1, 1, 1), 7.0);  // 3 + 4
    EXPECT_FLOAT_EQ(gbl().HEADSTEP(1, 1, 1), 7.0f);
  }
  EXPECT_EQ(listing().find("WARNING"), std::string::npos);

  // Period 2 has length 0: the end heads, with a warning for the cell whose
  // heads differ.
  GWF2CHD7RP(kIn, 1);
  EXPECT_TRUE(has_line(" REUSING NON-PARAMETER SPECIFIED-HEAD DATA FROM LAST STRESS PERIOD"));
  // With a length of 0 there is no fraction of the period to interpolate with, so the end head is
  // taken.
  bas().PERTIME = 0.0f;
  GWF2CHD7AD(2, 1);
  EXPECT_DOUBLE_EQ(gbl().HNEW(2, 2, 1), 7.0);
  EXPECT_TRUE(has_line(" ***WARNING***  FOR CHD CELL (  1,    2,    2), START HEAD AND END HEAD DIFFER"));
  EXPECT_TRUE(has_line(" FOR A STRESS PERIOD OF ZERO LENGTH --"));
  EXPECT_TRUE(has_line(" USING ENDING HEAD AS CONSTANT HEAD (GWF2CHD7AD)"));
  // Both entries of this cell have equal start and end heads, so the choice changes nothing and no
  // warning is due.
  EXPECT_EQ(listing().find("CHD CELL (  1,    1,    1)"), std::string::npos);
}

TEST_F(Boundary, SpecifiedHeadParametersScaleBothHeads) {
  // The factor 2 turns the heads 1.0 and 1.5 into 2 and 3. The period has no plain entries and
  // activates one parameter.
  input("PARAMETER 1 1\n"
        "2 NOPRINT\n"
        "H1 CHD 2.0 1\n"
        "1 3 4 1.0 1.5\n"
        "0 1\n"
        "H1\n");
  GWF2CHD7AR(kIn, 1);
  GWF2CHD7RP(kIn, 1);
  // At the end of the period the head is the scaled end head, 1.5 * 2 = 3.
  bas().PERTIME = 10.0f;
  GWF2CHD7AD(1, 1);
  EXPECT_DOUBLE_EQ(gbl().HNEW(4, 3, 1), 3.0);
  EXPECT_EQ(gbl().IBOUND(4, 3, 1), -1);
  EXPECT_TRUE(has_line(" Parameter:  H1"));
  EXPECT_EQ(listing().find("START HEAD"), std::string::npos);  // NOPRINT: no list echo
}

// ---- bad input -----------------------------------------------------------------------------

TEST_F(Boundary, BadInputStopsWithItsMessage) {
  using Pkg = std::function<void()>;
  const Pkg drn = [] {
    GWF2DRN7AR(kIn, 1);
    GWF2DRN7RP(kIn, 1);
  };
  const Pkg ghb = [] {
    GWF2GHB7AR(kIn, 1);
    GWF2GHB7RP(kIn, 1);
  };
  const Pkg riv = [] {
    GWF2RIV7AR(kIn, 1);
    GWF2RIV7RP(kIn, 1);
  };
  const Pkg chd = [] {
    GWF2CHD7AR(kIn, 1);
    GWF2CHD7RP(kIn, 1);
  };
  const Pkg wel = [] {
    int in = kIn;
    GWF2WEL7AR(in, 0, 1);
    GWF2WEL7RP(kIn, 1);
  };
  // One faulty input: the package that reads it, the text, the format flag, and the lines that
  // have to be in the listing. The package is held by pointer, so the wrappers above must outlive
  // the table.
  struct Case {
    const char* name;
    const Pkg* pkg;
    std::string text;
    int freeflag;
    std::vector<std::string> expect;  // listing lines (trailing blanks removed)
    std::string absent = {};          // text the listing must not hold
  };
  // The expected messages are built here, before the loop calls SetUp, so they rely on the input
  // path staying the same for all cases. The number after the path is the input line where reading
  // stopped.
  const std::vector<Case> cases = {
      {"negative maximum", &drn, "-1 0\n0\n", 1,
       {" MAXIMUM OF     -1 ACTIVE DRAINS AT ONE TIME",
        " " + dir.file("in.txt") + ":1: the maximum number of active entries must be 0 or more, got -1"}},
      {"negative maximum of wells", &wel, "-2 0\n0\n", 1,
       {" " + dir.file("in.txt") + ":1: the maximum number of active entries must be 0 or more, got -2"},
       "Deactivating"},
      {"header field not a number", &drn, "       abc         0\n", 0,
       {" " + dir.file("in.txt") +
        ":1: cannot read field 1 of the header line (columns 1-10) as an integer, got \"       ABC\""}},
      {"auxiliary names that clash", &riv, "2 0 AUX stage AUX STAGE\n", 1,
       {" AUXILIARY RIVER VARIABLE: STAGE",
        " " + dir.file("in.txt") + ":1: an auxiliary variable may be named only once, got STAGE"}},
      {"auxiliary without a name", &drn, "2 0 AUX\n", 1,
       {" " + dir.file("in.txt") + ":1: \"AUX\" must be followed by a variable name"}},
      {"list shorter than its count", &drn, "2 0\n2\n1 1 1 5.0 1.0\n", 1,
       {" " + dir.file("in.txt") + ":3: list entry 2 of 2 expected, got end of file"}},
      {"more entries than the maximum", &drn, "1 0\n2\n1 1 1 5.0 1.0\n1 1 2 5.0 1.0\n", 1,
       {" THE NUMBER OF ACTIVE DRAINS (     2) IS GREATER THAN MXACTD(     1)"}},
      {"more wells than the maximum", &wel, "1 0\n2\n", 1,
       {" THE NUMBER OF ACTIVE WELLS (     2) IS GREATER THAN MXACTW(     1)"}},
      {"more CHD cells than the maximum", &chd, "1\n3\n", 1,
       {" THE NUMBER OF ACTIVE CHD CELLS (     3) IS GREATER THAN MXACTC(     1)"}},
      {"a layer outside the grid", &ghb, "1 0\n1\n3 1 1 5.0 1.0\n", 1,
       {"  Layer number in list is outside of the grid"}},
      {"a column outside the grid", &riv, "1 0\n1\n1 1 5 5.0 1.0 0.0\n", 1,
       {"  Column number in list is outside of the grid", "  at " + dir.file("in.txt") + ":3"}},
      {"period line not a number", &drn, "1 0\n       one\n", 0,
       {" " + dir.file("in.txt") +
        ":2: cannot read a value as an integer under I10 (format (2I10)), got \"       one\""}},
      {"no period line", &drn, "1 0\n", 0,
       {" " + dir.file("in.txt") + ":1: the line of a stress period expected, got end of file"}},
      {"parameter of the wrong type", &drn, "PARAMETER 1 1\n1 0\nP1 RIV 1.0 1\n1 1 1 5.0 1.0\n", 1,
       {" Parameter type must be:DRN in the DRN Package"}},
      {"well parameter of the wrong type", &wel, "PARAMETER 1 1\n1 0\nP1 WEL 1.0 1\n1 1 1 5.0\n", 1,
       {" Parameter type must be:Q in the WEL Package"}},
      {"well parameter of the wrong type under a maximum of 0", &wel, "PARAMETER 1 1\n0 0\nP1 WEL 1.0 1\n1 1 1 5.0\n", 1,
       {" Deactivating the Well Package because MXACTW=0", " Parameter type must be:Q in the WEL Package"}},
      {"parameter activated twice", &drn, "PARAMETER 1 1\n2 0\nP1 DRN 1.0 1\n1 1 1 5.0 1.0\n0 2\nP1\nP1\n", 1,
       {" *** ERROR: PARAMETER \"P1\" HAS ALREADY BEEN ACTIVATED THIS STRESS PERIOD"}},
      {"parameter entries beyond the maximum", &ghb,
       "PARAMETER 1 2\n1 0\nB1 GHB 1.0 2\n1 1 1 5.0 1.0\n1 1 2 5.0 1.0\n0 1\nB1\n", 1,
       {" THE NUMBER OF ACTIVE LIST ENTRIES (     2)", " IS GREATER THAN THE MAXIMUM ALLOWED (     1)"}},
      {"a drain below its cell bottom", &drn, "2 0\n2\n1 1 1 0.0 1.0\n1 2 3 -0.5 1.0\n", 1,
       {"      2 DRAINS", "DRAIN SET TO BELOW CELL BOTTOM. MODEL STOPPING. CELL WITH ERROR (IC,IR,IL):     3    2    1"}},
      {"a boundary head below its cell bottom", &ghb, "1 0\n1\n2 2 4 -11.0 1.0\n", 1,
       {"GHB HEAD SET TO BELOW CELL BOTTOM. MODEL STOPPING. CELL WITH ERROR (IC,IR,IL):     4    2    2"},
       "      1 GHB CELLS"},
      {"a river stage below its cell bottom", &riv, "1 0\n1\n1 1 1 -1.0 1.0 -2.0\n", 1,
       {"RIVER HEAD SET TO BELOW CELL BOTTOM. MODEL STOPPING. CELL WITH ERROR (IC,IR,IL):     1    1    1"},
       "      1 RIVER REACHES"},
      {"a specified head in a no-flow cell", &chd, "2\n2\n1 1 1 1.0 1.0\n2 3 4 1.0 1.0\n", 1,
       {"      2 TIME-VARIANT SPECIFIED-HEAD CELLS", " CELL (  2,    3,    4) IS NO FLOW (IBOUND=0)",
        " NO-FLOW CELLS CANNOT BE CONVERTED TO SPECIFIED HEAD"}},
      // A budget unit that cannot take records stops the read at the header,
      // before any period.
      {"budget unit not open", &drn, "# drains\n2 41\n0\n", 1,
       {" " + dir.file("in.txt") + ":2: DRN cell-by-cell budget unit must be a writable DATA(BINARY) file, got 41: "
        "the unit is not open (name a file of type DATA(BINARY) on it in the name file)"},
       "Drain parameters"},
      {"budget unit on the listing file", &wel, "2 7\n0\n", 1,
       {" " + dir.file("in.txt") + ":1: WEL cell-by-cell budget unit must be a writable DATA(BINARY) file, got 7: "
        "it is the listing file"}},
      {"budget unit on a text file", &riv, "2 10\n0\n", 1,
       {" " + dir.file("in.txt") + ":1: RIV cell-by-cell budget unit must be a writable DATA(BINARY) file, got 10: "
        "the file is open as text (type DATA) and needs type DATA(BINARY)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    gbl().FREEFLAG = c.freeflag;
    // Needed by the case that puts a specified head in a no-flow cell, and set after SetUp, which
    // starts each case afresh.
    gbl().IBOUND(4, 3, 2) = 0;
    input(c.text);
    const std::string text = expect_stop(*c.pkg);
    // The status tells a stop caused by the input from other ways of ending.
    EXPECT_EQ(last_stop().status, kExitInputError);
    const std::vector<std::string> lines = test::rtrimmed_lines(text);
    for (const auto& e : c.expect) {
      // A whole line has to match apart from trailing blanks. The order of the expected lines
      // isn't checked.
      bool found = false;
      for (const auto& l : lines) found = found || l == e;
      EXPECT_TRUE(found) << "no line \"" << e << "\" in\n" << text;
    }
    // Shows how far the run came: for instance, a bad budget unit has to stop it before the
    // parameter count is listed.
    if (!c.absent.empty()) {
      EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
    }
  }
}

// Entries in no-flow and specified-head cells add nothing and carry rate 0.
TEST_F(Boundary, EntriesOutsideActiveCellsAddNothing) {
  // The two kinds of cell that take no well: no-flow with 0 and specified head with -1. Each gets
  // a withdrawal, so a missing check would show as 5 or 7 on the right-hand side.
  gbl().IBOUND(1, 1, 1) = 0;
  gbl().IBOUND(2, 1, 1) = -1;
  input("2 0\n2\n1 1 1 -5.0\n1 1 2 -7.0\n");
  int in = kIn;
  GWF2WEL7AR(in, 0, 1);
  GWF2WEL7RP(kIn, 1);
  clear_terms();
  GWF2WEL7FORM(0, 1);
  EXPECT_DOUBLE_EQ(rhs(1, 1, 1), 0.0);
  EXPECT_DOUBLE_EQ(rhs(2, 1, 1), 0.0);
  GWF2WEL7BUD(1, 1, 0, 1);
  EXPECT_FLOAT_EQ(budval(3, 1), 0.0f);  // a rate of 0 counts as inflow: still 0
  EXPECT_FLOAT_EQ(budval(4, 1), 0.0f);
  // Without auxiliary names the rate is field 5, right after the pumping rate. It is written as 0
  // for skipped entries too, so no older value stays in the list.
  EXPECT_FLOAT_EQ(WELLIST()(5, 1), 0.0f);
  EXPECT_FLOAT_EQ(WELLIST()(5, 2), 0.0f);
}

}  // namespace
}  // namespace pel
