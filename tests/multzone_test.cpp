// Multiplier and zone arrays: arrays read and computed value by value, the
// listing of computed arrays, zone names, and the input errors.
#include <gtest/gtest.h>

#include <string>

#include "basic/global.h"
#include "support/inproc.h"
#include "basic/multzone.h"
#include "basic/params.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {
namespace {

// The tests write a small multiplier or zone file, call SGWF2BAS7MULTZONE with the zone unit first
// and the multiplier unit second, and then check the tables in par() and the text of the listing.
// A unit of 0 stands for an absent file. The fixture must open the listing and set the grid size
// before the call, because the arrays are read by that size. Inputs that have to fail run inside
// expect_stop, whose returned text is searched for the message.
constexpr int kList = 7;
constexpr int kZone = 31;
constexpr int kMult = 32;

class MultZone : public test::InProcessTest {
 protected:
  // The grid size is set after create_modules and before any read: 4 columns by 3 rows make the 12
  // values per array that the inputs below supply.
  void SetUp() override {
    InProcessTest::SetUp();
    open_listing(kList, "out.lst");
    create_modules();
    gbl().NCOL = 4;
    gbl().NROW = 3;
    gbl().NLAY = 1;
    allocate_param_tables();
  }
  // Column first, then row, then the number of the array, each counted from 1.
  float mult(int j, int i, int m) { return par().MULTARRAY(j, i, m); }
};

// E mixes all four operators so that precedence would show: where B is 1, left to right gives ((2
// + 1) * 2 - 1) / 2 = 2.5, while the usual precedence would give 2 + 2 - 0.5 = 3.5.
const char* kFiveMultipliers =
    "# multipliers for the test grid\n"
    "5\n"
    "A\n"
    "CONSTANT 2.0\n"
    "B   read from the file\n"
    "INTERNAL 1.0 (FREE) -1\n"
    "1 2 3 4\n"
    "5 6 7 8\n"
    "9 10 11 12\n"
    "C FUNCTION\n"
    "A * B -1\n"
    "D function\n"
    "a + b\n"
    "E FUNCTION\n"
    "A + B * A - B / a  -1\n";

TEST_F(MultZone, ReadAndComputedMultipliersValueByValue) {
  open_input(kMult, "test.mlt", kFiveMultipliers);
  SGWF2BAS7MULTZONE(0, kMult);
  const ParamData& p = par();
  ASSERT_EQ(p.NMULTARR, 5);
  EXPECT_EQ(p.NZONEARR, 0);
  EXPECT_EQ(p.MULTNAME(1), "A         ");
  EXPECT_EQ(p.MULTNAME(4), "D         ");
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 4; ++j) {
      // B holds 1 to 12 row by row, so row 2, column 3 gives (2 - 1) * 4 + 3 = 7, the third number
      // of its second input line.
      const float b = static_cast<float>((i - 1) * 4 + j);
      EXPECT_FLOAT_EQ(mult(j, i, 1), 2.0f);
      EXPECT_FLOAT_EQ(mult(j, i, 2), b);
      EXPECT_FLOAT_EQ(mult(j, i, 3), 2.0f * b) << j << "," << i;
      EXPECT_FLOAT_EQ(mult(j, i, 4), 2.0f + b) << j << "," << i;
      // Strictly left to right: ((A + B) * A - B) / A.
      EXPECT_FLOAT_EQ(mult(j, i, 5), ((2.0f + b) * 2.0f - b) / 2.0f) << j << "," << i;
    }
  // The zone tables keep their one-element form.
  EXPECT_EQ(p.ZONEARRAY.size(), 1u);
  EXPECT_EQ(p.ZONENAME.size(), 1u);

  const std::string lst = listing();
  EXPECT_NE(lst.find(" MULTIPLIER OPTION, INPUT READ FROM UNIT   32\n"), std::string::npos);
  EXPECT_NE(lst.find("   5 MULTIPLIER ARRAYS\n"), std::string::npos);
  EXPECT_NE(lst.find(" # multipliers for the test grid\n"), std::string::npos);
  // The operator lines of a computed array: a blank operator for the first
  // operand, the name as written.
  const std::string calc = " \n Calculated multiplier array: D         \n"
                           "                           ARRAY a\n"
                           "                         + ARRAY b\n";
  EXPECT_NE(lst.find(calc), std::string::npos) << lst;
  // D (print code 0, values differ) is printed under its label; C (-1) is not.
  EXPECT_NE(lst.find("            MULT. ARRAY: D         \n"), std::string::npos) << lst;
  EXPECT_EQ(lst.find("MULT. ARRAY: C"), std::string::npos);
  // E carries the print code -1 as well.
  EXPECT_EQ(lst.find("MULT. ARRAY: E"), std::string::npos);
}

TEST_F(MultZone, ConstantComputedArrayPrintsOneLine) {
  open_input(kMult, "test.mlt",
             "2\n"
             "A\n"
             "CONSTANT 2.0\n"
             "SQ FUNCTION\n"
             "A * A\n");
  SGWF2BAS7MULTZONE(0, kMult);
  // The 12 cells of array 2 lie one after another, so a span from its cell (1, 1) covers the whole
  // array.
  for (float v : std::span<const float>(&par().MULTARRAY(1, 1, 2), 12)) EXPECT_FLOAT_EQ(v, 4.0f);
  // SQ has no print code and is thus printed, but as one value because all its cells are equal.
  EXPECT_NE(listing().find(" \n  MULT. ARRAY: SQ         =   4.00000    \n"), std::string::npos) << listing();
}

TEST_F(MultZone, ZoneNamesAreTheFirstWordOfTheirLine) {
  // Blanks before a name are skipped, quotes keep the blank inside one, and the text after it is
  // ignored.
  open_input(kZone, "test.zon",
             "# zones\n"
             "2\n"
             "  ZN1\n"
             "INTERNAL 1 (FREE) -1\n"
             "1 1 2 2\n"
             "1 1 2 2\n"
             "3 3 3 0\n"
             "'zone two'  the second array\n"
             "CONSTANT 5\n");
  SGWF2BAS7MULTZONE(kZone, 0);
  const ParamData& p = par();
  ASSERT_EQ(p.NZONEARR, 2);
  EXPECT_EQ(p.NMULTARR, 0);
  EXPECT_EQ(p.ZONENAME(1), "ZN1       ");
  EXPECT_EQ(p.ZONENAME(2), "zone two  ");
  // Laid out as [row][column] from 0, whereas the table takes (column, row, array) from 1; hence
  // the swapped indices in the check.
  const int expect[3][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 3, 0}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 4; ++j) {
      EXPECT_EQ(p.ZONEARRAY(j, i, 1), expect[i - 1][j - 1]);
      EXPECT_EQ(p.ZONEARRAY(j, i, 2), 5);
    }
  const std::string lst = listing();
  EXPECT_NE(lst.find(" ZONE OPTION, INPUT READ FROM UNIT   31\n"), std::string::npos);
  EXPECT_NE(lst.find("     2 ZONE ARRAYS\n"), std::string::npos);
  EXPECT_NE(lst.find("  ZONE ARRAY: zone two   ="), std::string::npos) << lst;
}

TEST_F(MultZone, NoFilesGiveOneElementTables) {
  SGWF2BAS7MULTZONE(0, 0);
  const ParamData& p = par();
  EXPECT_EQ(p.NMULTARR, 0);
  EXPECT_EQ(p.NZONEARR, 0);
  EXPECT_EQ(p.MULTARRAY.size(), 1u);
  EXPECT_EQ(p.ZONEARRAY.size(), 1u);
  EXPECT_EQ(p.MULTNAME(1), std::string(10, ' '));
  EXPECT_EQ(listing(), "");
}

TEST_F(MultZone, NegativeCountsBecomeZero) {
  // Unlike the test with both units 0, the files are opened and their counts read here.
  open_input(kMult, "test.mlt", "-3\n");
  open_input(kZone, "test.zon", "-1\n");
  SGWF2BAS7MULTZONE(kZone, kMult);
  EXPECT_EQ(par().NMULTARR, 0);
  EXPECT_EQ(par().NZONEARR, 0);
  EXPECT_EQ(par().MULTARRAY.size(), 1u);
}

TEST_F(MultZone, OperandErrorsStop) {
  // An operand must name an array already finished: X fails inside its own expression, and Y fails
  // because it is only the third array. A+A without blanks is read as one name.
  struct Case {
    const char* what;
    const char* file;
    const char* message;
  } cases[] = {
      {"the array itself", "2\nA\nCONSTANT 1.0\nX FUNCTION\nX + A\n",
       " ARRAY OPERAND HAS NOT BEEN PREVIOUSLY DEFINED:X\n"},
      {"a later array", "3\nA\nCONSTANT 1.0\nX FUNCTION\nA + Y\nY\nCONSTANT 1.0\n",
       " ARRAY OPERAND HAS NOT BEEN PREVIOUSLY DEFINED:Y\n"},
      {"an operator against its operands", "2\nA\nCONSTANT 1.0\nX FUNCTION\nA+A\n",
       " ARRAY OPERAND HAS NOT BEEN PREVIOUSLY DEFINED:A+A\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs fresh units and tables after the stop of the last one. The first TearDown
    // ends the SetUp made by the framework, whose own TearDown then ends the last case.
    TearDown();
    SetUp();
    open_input(kMult, "test.mlt", c.file);
    const std::string lst = expect_stop([] { SGWF2BAS7MULTZONE(0, kMult); });
    EXPECT_NE(lst.find(c.message), std::string::npos) << lst;
  }
}

TEST_F(MultZone, DivisionByZeroStopsNamingBothArraysAndTheCell) {
  // Bz is zero at row 2, column 3 and at row 3, column 2. The message must name the first of them,
  // which shows that the cells are taken row by row.
  open_input(kMult, "test.mlt",
             "3\n"
             "A\n"
             "CONSTANT 1.0\n"
             "Bz\n"
             "INTERNAL 1.0 (FREE) -1\n"
             "1 2 3 4\n"
             "5 6 0 8\n"
             "9 0 11 12\n"
             "RATIO FUNCTION\n"
             "A / Bz\n");
  const std::string lst = expect_stop([] { SGWF2BAS7MULTZONE(0, kMult); });
  EXPECT_NE(lst.find(" DIVISION BY ZERO IN CALCULATED MULTIPLIER ARRAY RATIO:\n"
                     " DIVISOR ARRAY Bz IS 0 AT ROW      2, COLUMN      3 -- STOP EXECUTION\n"),
            std::string::npos)
      << lst;
}

TEST_F(MultZone, EndOfFileBeforeTheLastArrayStopsNamingTheFile) {
  open_input(kMult, "test.mlt", "1000000\nA\nCONSTANT 1.0\n");
  const std::string lst = expect_stop([] { SGWF2BAS7MULTZONE(0, kMult); });
  EXPECT_NE(lst.find("test.mlt:3: another line of the parameter input expected, got end of file"), std::string::npos)
      << lst;
}

TEST_F(MultZone, BadCountWordStops) {
  open_input(kZone, "test.zon", "two\n");
  const std::string lst = expect_stop([] { SGWF2BAS7MULTZONE(kZone, 0); });
  EXPECT_NE(lst.find("ERROR CONVERTING \"two\" TO AN INTEGER"), std::string::npos) << lst;
}

}  // namespace
}  // namespace pel
