// Discretization input: grid counts and unit codes, confining-bed numbering
// and the BOTELEV stack, widths and elevations, the stress-period table and
// the simulation kind, and every input error stopping the run with its
// message in the listing file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

#include "basic/dis.h"
#include "basic/global.h"
#include "support/inproc.h"
#include "support/pool.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {
namespace {

// Unit numbers used by every test of the fixture. The 12 is also written out in expected texts
// such as "READ FROM UNIT   12" and "FILE UNIT   12", so changing kDis means changing those
// strings too.
constexpr int kList = 7;
constexpr int kDis = 12;

// Fixture for tests that may read several models one after another. Results are inspected through
// gbl() and listing(), so both describe the most recent read().
class DisTest : public test::InProcessTest {
 protected:
  // Fresh units and modules, the listing file and the DIS file holding
  // `text` (no DIS entry when `with_dis` is false), then the read.
  void read(const std::string& text, bool with_dis = true) {
    // The same unit numbers are opened on each call, and several tests call read() in a loop, so
    // the units of the previous case are closed first.
    units().close_all();
    open_listing(kList, "out.lst");
    create_modules();
    if (with_dis) {
      open_input(kDis, "model.dis", text);
      // This entry is what connects the DIS file to the read. With `with_dis` false it is not set
      // and `text` is ignored, which is how MissingFileStops gets a run without a DIS file.
      gbl().PKGUNIT(kDisSlot) = kDis;
    }
    SGWF2BAS7ARDIS(kDisSlot, kList);
  }

  // Read `text`, expecting the run to stop with a non-zero status; returns
  // the listing file.
  std::string read_stops(const std::string& text, bool with_dis = true) {
    return expect_stop([&] { read(text, with_dis); });
  }
};

using test::has_line;

// One layer of 1 row and 2 columns, unit widths, top 10, bottom 0, then the
// given period lines (NPER is their count).
std::string one_layer(const std::vector<std::string>& periods, const std::string& units = "4 2") {
  std::string s = "1 1 2 " + std::to_string(periods.size()) + " " + units + "\n0\n";
  s += "CONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 10.0\nCONSTANT 0.0\n";
  for (const std::string& p : periods) s += p + "\n";
  return s;
}

TEST_F(DisTest, ConfiningBedBelowFirstLayerStacksElevations) {
  // Flags 1 0 1: the last is forced to 0.  Surfaces: top, bottom of layer 1,
  // bottom of its bed, bottoms of layers 2 and 3.
  read("# a three-layer model\n# second comment\n"
       "3 2 4 2 4 2\n"
       "1 0 1\n"
       "INTERNAL 1.0 (FREE) -1\n10 20 30 40\n"
       "CONSTANT 50.0\n"
       "INTERNAL 1.0 (FREE) -1\n100 101 102 103\n104 105 106 107\n"
       "CONSTANT 90.0\n"
       "CONSTANT 80.0\n"
       "CONSTANT 60.0\n"
       "INTERNAL 2.0 (FREE) -1\n20 20 20 20\n10 10 10 10\n"
       "1.0 1 1.0 SS\n"
       "10.0 5 1.5 TR\n");
  const ModelGlobal& g = gbl();
  EXPECT_EQ(g.NLAY, 3);
  EXPECT_EQ(g.NROW, 2);
  EXPECT_EQ(g.NCOL, 4);
  EXPECT_EQ(g.NPER, 2);
  EXPECT_EQ(g.NCELLS, 24);
  EXPECT_EQ(g.NCONFBED, 1);
  // Surfaces below the top: 3 layer bottoms plus 1 bed bottom. The forced-off flag of layer 3 adds
  // none, otherwise this would be 5.
  EXPECT_EQ(g.NBOTELEV, 4);
  // Index of each layer's bottom in BOTELEV. Layer 1 ends at surface 1, its bed takes surface 2,
  // so layer 2 moves on to 3 and layer 3 to 4.
  EXPECT_EQ(std::vector<int>(g.LAYBOTIDX.flat().begin(), g.LAYBOTIDX.flat().end()), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(std::vector<int>(g.CONFBEDFLAG.flat().begin(), g.CONFBEDFLAG.flat().end()), (std::vector<int>{1, 0, 0}));
  EXPECT_EQ(std::vector<float>(g.DELR.flat().begin(), g.DELR.flat().end()), (std::vector<float>{10, 20, 30, 40}));
  EXPECT_FLOAT_EQ(g.DELC(1), 50.0f);
  EXPECT_FLOAT_EQ(g.DELC(2), 50.0f);
  // The third dimension starts at 0 because surface 0 is the top of the model, so it holds
  // NBOTELEV + 1 = 5 surfaces. These two are ASSERTs since the element checks below index by these
  // bounds.
  ASSERT_EQ(g.BOTELEV.lower(2), 0);
  ASSERT_EQ(g.BOTELEV.extent(2), 5);
  // BOTELEV is indexed column, row, surface, while the input lists a row at a time with the
  // columns running fastest.
  EXPECT_FLOAT_EQ(g.BOTELEV(1, 1, 0), 100.0f);
  EXPECT_FLOAT_EQ(g.BOTELEV(4, 1, 0), 103.0f);
  EXPECT_FLOAT_EQ(g.BOTELEV(1, 2, 0), 104.0f);  // row 2 follows row 1
  EXPECT_FLOAT_EQ(g.BOTELEV(3, 2, g.LAYBOTIDX(1)), 90.0f);
  // The bottom of a bed has no index of its own: it is the surface right after the bottom of the
  // layer above it, here 1 + 1 = 2.
  EXPECT_FLOAT_EQ(g.BOTELEV(3, 2, g.LAYBOTIDX(1) + 1), 80.0f);  // bottom of the bed
  EXPECT_FLOAT_EQ(g.BOTELEV(3, 2, g.LAYBOTIDX(2)), 60.0f);
  // The control record's multiplier is applied to the values read: 20 * 2 = 40 in row 1, and 10 *
  // 2 = 20 in row 2.
  EXPECT_FLOAT_EQ(g.BOTELEV(2, 1, g.LAYBOTIDX(3)), 40.0f);  // multiplier 2
  EXPECT_FLOAT_EQ(g.BOTELEV(2, 2, g.LAYBOTIDX(3)), 20.0f);
  EXPECT_EQ(g.PERLEN.size(), 2u);
  EXPECT_FLOAT_EQ(g.PERLEN(2), 10.0f);
  EXPECT_EQ(g.NSTEPS(2), 5);
  EXPECT_FLOAT_EQ(g.TSMULT(2), 1.5f);
  EXPECT_EQ(g.SSFLAG(1), 1);
  EXPECT_EQ(g.SSFLAG(2), 0);

  const std::string lst = listing();
  EXPECT_TRUE(has_line(lst, " DISCRETIZATION INPUT DATA READ FROM UNIT   12")) << lst;
  EXPECT_TRUE(has_line(lst, " # a three-layer model")) << lst;
  EXPECT_TRUE(has_line(lst, " # second comment")) << lst;
  EXPECT_TRUE(has_line(lst, "    3 LAYERS         2 ROWS         4 COLUMNS")) << lst;
  EXPECT_TRUE(has_line(lst, "    2 STRESS PERIOD(S) IN SIMULATION")) << lst;
  EXPECT_TRUE(has_line(lst, " MODEL TIME UNIT IS DAYS")) << lst;
  EXPECT_TRUE(has_line(lst, " MODEL LENGTH UNIT IS METERS")) << lst;
  EXPECT_TRUE(has_line(lst, "  Confining bed flag for each layer:")) << lst;
  // Flags are echoed four columns wide, after the last one has been forced to 0: the input was 1 0
  // 1.
  EXPECT_TRUE(has_line(lst, "   1   0   0")) << lst;
  EXPECT_TRUE(has_line(lst, " STRESS PERIOD     LENGTH       TIME STEPS     MULTIPLIER FOR DELT    SS FLAG")) << lst;
  EXPECT_TRUE(has_line(lst, " " + std::string(76, '-'))) << lst;
  EXPECT_TRUE(has_line(lst, " COMBINED STEADY-STATE AND TRANSIENT SIMULATION")) << lst;
  // The echo follows the input order: header, comments, counts, units, flags.
  const auto at = [&](const char* s) { return lst.find(s); };
  // These checks compare the first occurrence of each text. find() gives npos, the largest value,
  // for a missing text, so a missing left side fails. Each right side is either matched by a
  // has_line above or, like DELR, is the left side of the next comparison.
  EXPECT_LT(at("DISCRETIZATION INPUT"), at("# a three-layer"));
  EXPECT_LT(at("# second comment"), at("LAYERS"));
  EXPECT_LT(at("STRESS PERIOD(S)"), at("MODEL TIME UNIT"));
  EXPECT_LT(at("MODEL TIME UNIT"), at("MODEL LENGTH UNIT"));
  EXPECT_LT(at("MODEL LENGTH UNIT"), at("Confining bed flag"));
  EXPECT_LT(at("Confining bed flag"), at("DELR"));
  EXPECT_LT(at("DELR"), at("STRESS PERIOD     LENGTH"));
}

// Flags other than 0 and 1, a comma as separator and a list split over two input lines: 2 on the
// first line, then 5 and 0 on the second. Three layers plus two beds make 5 surfaces below the
// top.
TEST_F(DisTest, EveryNonZeroFlagCountsAndFlagsContinueOverLines) {
  read("3 1 1 1\n2\n5, 0\n"
       "CONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 5.0\n"
       "CONSTANT 4.0\nCONSTANT 3.0\nCONSTANT 2.0\nCONSTANT 1.0\nCONSTANT 0.0\n"
       "1.0 1 1.0 SS\n");
  const ModelGlobal& g = gbl();
  EXPECT_EQ(g.NCONFBED, 2);
  EXPECT_EQ(g.NBOTELEV, 5);
  // CONFBEDFLAG holds the running number of the bed, not the flag that was read: flags 2 5 0
  // become 1 2 0.
  EXPECT_EQ(std::vector<int>(g.CONFBEDFLAG.flat().begin(), g.CONFBEDFLAG.flat().end()), (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(std::vector<int>(g.LAYBOTIDX.flat().begin(), g.LAYBOTIDX.flat().end()), (std::vector<int>{1, 3, 5}));
  // The constants in the input fall by 1 from the top (5) to the last bottom (0), so surface k
  // must hold 5 - k. An array stored under the wrong surface shows up at once.
  for (int k = 0; k <= 5; ++k) EXPECT_FLOAT_EQ(g.BOTELEV(1, 1, k), 5.0f - k) << "surface " << k;
  // The listing keeps the flags as they were read, unlike the bed numbers stored in CONFBEDFLAG.
  EXPECT_TRUE(has_line(listing(), "   2   5   0"));
}

// The echo of the flags wraps after 20 values. With 21 layers the last flag goes to a second line,
// although the input has all of them on one line.
TEST_F(DisTest, TwentyFlagsALine) {
  std::string s = "21 1 1 1\n";
  for (int k = 1; k <= 21; ++k) s += "0 ";
  s += "\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 100.0\n";
  // The bottoms run from 99.0 down to 79.0, each below the surface above it, under a top of 100.
  for (int k = 1; k <= 21; ++k) s += "CONSTANT " + std::to_string(100 - k) + ".0\n";
  s += "1.0 1 1.0 SS\n";
  read(s);
  EXPECT_EQ(gbl().NCONFBED, 0);
  EXPECT_EQ(gbl().NBOTELEV, 21);
  std::string twenty;
  for (int k = 0; k < 20; ++k) twenty += "   0";
  const std::string lst = listing();
  EXPECT_TRUE(has_line(lst, twenty)) << lst;
  EXPECT_TRUE(has_line(lst, "   0")) << lst;
}

// One line of unit codes, the values expected in TIMEUNIT and LENGTHUNIT, and the two listing
// lines that name them.
struct UnitCase {
  std::string codes;  // the words after the four counts
  int time, length;
  std::string time_line, length_line;
};

// A code left out counts as 0, and one outside the known range (time 1 to 5, length 1 to 3) is
// stored as 0 and listed as UNDEFINED rather than stopping the run. For example "7 -1" and "-2 4"
// both end as 0 and 0.
TEST_F(DisTest, UnitCodesAndTheirListingLines) {
  const UnitCase cases[] = {
      {"", 0, 0, " MODEL TIME UNIT IS UNDEFINED", " MODEL LENGTH UNIT IS UNDEFINED"},
      {"1 1", 1, 1, " MODEL TIME UNIT IS SECONDS", " MODEL LENGTH UNIT IS FEET"},
      {"2 2", 2, 2, " MODEL TIME UNIT IS MINUTES", " MODEL LENGTH UNIT IS METERS"},
      {"3 3", 3, 3, " MODEL TIME UNIT IS HOURS", " MODEL LENGTH UNIT IS CENTIMETERS"},
      {"4", 4, 0, " MODEL TIME UNIT IS DAYS", " MODEL LENGTH UNIT IS UNDEFINED"},
      {"5 0", 5, 0, " MODEL TIME UNIT IS YEARS", " MODEL LENGTH UNIT IS UNDEFINED"},
      {"7 -1", 0, 0, " MODEL TIME UNIT IS UNDEFINED", " MODEL LENGTH UNIT IS UNDEFINED"},
      {"-2 4", 0, 0, " MODEL TIME UNIT IS UNDEFINED", " MODEL LENGTH UNIT IS UNDEFINED"},
  };
  for (const UnitCase& c : cases) {
    SCOPED_TRACE("unit codes '" + c.codes + "'");
    read(one_layer({"1.0 1 1.0 SS"}, c.codes));
    EXPECT_EQ(gbl().TIMEUNIT, c.time);
    EXPECT_EQ(gbl().LENGTHUNIT, c.length);
    const std::string lst = listing();
    EXPECT_TRUE(has_line(lst, c.time_line)) << lst;
    EXPECT_TRUE(has_line(lst, c.length_line)) << lst;
  }
}

// The period lines of a model with the TRANSFLAG and listing line they lead to: 0 when every
// period is steady-state, 1 when every one is transient, -1 for a mix.
struct KindCase {
  std::vector<std::string> periods;
  int transflag;
  std::string line;
};

// The flag word is accepted in either case, and the order of the periods makes no difference to a
// mixed run. A model with no periods at all is reported as combined, with TRANSFLAG -1.
TEST_F(DisTest, SimulationKindFromThePeriodFlags) {
  const KindCase cases[] = {
      {{"1.0 1 1.0 SS", "0.0 1 1.0 ss"}, 0, " STEADY-STATE SIMULATION"},
      {{"100.0 10 1.2 tr", "5.0 2 1.0 TR"}, 1, " TRANSIENT SIMULATION"},
      {{"1.0 1 1.0 SS", "5.0 2 1.0 TR"}, -1, " COMBINED STEADY-STATE AND TRANSIENT SIMULATION"},
      {{"5.0 2 1.0 TR", "1.0 1 1.0 SS"}, -1, " COMBINED STEADY-STATE AND TRANSIENT SIMULATION"},
      {{}, -1, " COMBINED STEADY-STATE AND TRANSIENT SIMULATION"},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.line + " with " + std::to_string(c.periods.size()) + " periods");
    read(one_layer(c.periods));
    EXPECT_EQ(gbl().TRANSFLAG, c.transflag);
    // One flag for each period, so the array is empty when NPER is 0.
    EXPECT_EQ(gbl().SSFLAG.size(), c.periods.size());
    const std::string lst = listing();
    EXPECT_TRUE(has_line(lst, c.line)) << lst;
  }
}

TEST_F(DisTest, PeriodLinesAreEchoedInTheirColumns) {
  // Expected lines written by gfortran under 1X,I8,1P,G21.7,I7,0P,F25.3,A11.
  read(one_layer({"100.0 10 1.2 tr", "0.0 1 1.0 SS", "86400,25,1.5,SS"}));
  EXPECT_FLOAT_EQ(gbl().PERLEN(1), 100.0f);
  EXPECT_EQ(gbl().NSTEPS(1), 10);
  EXPECT_FLOAT_EQ(gbl().TSMULT(1), 1.2f);
  EXPECT_EQ(gbl().SSFLAG(1), 0);
  EXPECT_FLOAT_EQ(gbl().PERLEN(2), 0.0f);  // a steady-state period may have length 0
  EXPECT_EQ(gbl().SSFLAG(2), 1);
  EXPECT_FLOAT_EQ(gbl().PERLEN(3), 86400.0f);
  const std::string lst = listing();
  // G21.7 shows seven significant digits and leaves four blanks behind the number, so 100 is
  // written 100.0000 and 86400 is written 86400.00. The 0P ahead of F25.3 cancels the 1P scale
  // factor, which would otherwise print the multiplier 1.2 as 12.000.
  EXPECT_TRUE(has_line(lst, "        1         100.0000         10                    1.200         TR")) << lst;
  EXPECT_TRUE(has_line(lst, "        2         0.000000          1                    1.000         SS")) << lst;
  EXPECT_TRUE(has_line(lst, "        3         86400.00         25                    1.500         SS")) << lst;
}

// An input that must stop the run and the message it must leave. Two tests share the type;
// ElevationsOfUsableCellsAreChecked looks for `message` as a substring without consulting `part`.
struct StopCase {
  const char* name;
  std::string dis;
  std::string message;   // a line of the listing file, or a part of one when `part` is set
  // False asks for a whole listing line equal to `message`; true accepts the text anywhere, which
  // suits messages that are only partly quoted.
  bool part = false;
};

// Three periods where the second is bad: the run stops at it, after its echo.
std::string second_period(const std::string& bad) { return one_layer({"1.0 1 1.0 SS", bad, "1.0 1 1.0 SS"}); }

// Everything after the flag line for one layer and one period: DELR, DELC, top, bottom, period
// line. Its length counts in the "85 bytes" expected below: 17 for the count line, 2 for the flag
// line and 66 here.
const std::string kGrid = "CONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 10.0\nCONSTANT 0.0\n1.0 1 1.0 SS\n";

TEST_F(DisTest, BadInputStopsWithItsMessage) {
  const StopCase cases[] = {
      {"no layers", "0 1 2 1\n" + kGrid, "model.dis:1: NLAY must be at least 1, got 0", true},
      {"negative rows", "1 -1 2 1\n0\n" + kGrid, "model.dis:1: NROW must be at least 1, got -1", true},
      {"no columns", "# comment\n1 1 0 1\n0\n" + kGrid, "model.dis:2: NCOL must be at least 1, got 0", true},
      {"cells overflow", "1000 2000 2000 1\n", "has 4000000000 cells, more than the 2147483647", true},
      {"cells overflow 2^32", "1 65536 65536 1\n", "has 4294967296 cells, more than the 2147483647 a model can hold", true},
      // The product of the largest dimensions does not fit 64 bits: checked
      // before it is formed, and the count named is exact.
      {"cells overflow 2^93", "2147483647 2147483647 2147483647 1\n",
       "model.dis:1: the grid of 2147483647 columns, 2147483647 rows and 2147483647 layers has "
       "9903520300447984150353281023 cells, more than the 2147483647 a model can hold",
       true},
      {"elevations overflow", "1 1 1073741824 1\n0\n",
       "model.dis:2: the 2 elevation surfaces of the grid may hold at most 2147483647 values, got 2147483648", true},
      // A mistyped count stops before arrays of that size are made.
      {"more periods than the file has lines", "1 1 2 2000000000\n0\n" + kGrid,
       "model.dis:1: NLAY and NPER need at least 2000000001 lines (a bottom array for every layer, a line for every "
       "stress period), more than this file of 85 bytes can hold, got NLAY 1 and NPER 2000000000", true},
      {"more layers than the file has lines", "2000000000 1 1 1\n0\n",
       "model.dis:1: NLAY and NPER need at least 2000000001 lines", true},
      {"more layers than the file has lines (the values)", "2000000000 1 1 1\n0\n", "got NLAY 2000000000 and NPER 1", true},
      {"first-line word", "1 x 2 1\n",
       " FILE UNIT   12 : ERROR CONVERTING \"x\" TO AN INTEGER IN LINE:"},
      {"zero DELR", "1 1 2 1\n0\nINTERNAL 1.0 (FREE) -1\n1.0 0.0\nCONSTANT 1.0\n",
       "model.dis:4: DELR(2): every column width (DELR) must be a number greater than 0, got 0", true},
      {"negative DELR", "1 1 2 1\n0\nCONSTANT -5.0\n", "model.dis:3: DELR(1): every column width (DELR) must be a number greater than 0, got -5", true},
      {"zero DELC", "1 1 2 1\n0\nCONSTANT 1.0\nCONSTANT 0.0\n",
       "model.dis:4: DELC(1): every row width (DELC) must be a number greater than 0, got 0", true},
      {"no time step", second_period("1.0 0 1.0 SS"),
       " THERE MUST BE AT LEAST ONE TIME STEP IN EVERY STRESS PERIOD"},
      {"transient length 0", second_period("0.0 1 1.0 TR"),
       " PERLEN MUST NOT BE 0.0 FOR TRANSIENT STRESS PERIODS"},
      {"multiplier 0", second_period("1.0 1 0.0 TR"), " TSMULT MUST BE GREATER THAN 0.0"},
      {"negative multiplier", second_period("1.0 1 -1.2 SS"), " TSMULT MUST BE GREATER THAN 0.0"},
      {"negative steady length", second_period("-5.0 1 1.0 SS"),
       " PERLEN CANNOT BE LESS THAN 0.0 FOR ANY STRESS PERIOD"},
      {"negative transient length", second_period("-5.0 1 1.0 TR"),
       " PERLEN CANNOT BE LESS THAN 0.0 FOR ANY STRESS PERIOD"},
      {"flag word", second_period("1.0 1 1.0 XS"),
       " SSFLAG MUST BE EITHER \"SS\" OR \"TR\" -- STOP EXECUTION (SGWF2BAS7ARDIS)"},
      {"missing flag word", second_period("1.0 1 1.0"),
       " SSFLAG MUST BE EITHER \"SS\" OR \"TR\" -- STOP EXECUTION (SGWF2BAS7ARDIS)"},
      {"period word", second_period("1.0 one 1.0 SS"),
       " FILE UNIT   12 : ERROR CONVERTING \"one\" TO AN INTEGER IN LINE:"},
      {"missing period line", "1 1 2 2\n0\n" + kGrid,
       "model.dis:7: the line of stress period 2 expected, got end of file", true},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string lst = read_stops(c.dis);
    // EXPECT_NE on find() tests for a substring, has_line for a full line. Both print the whole
    // listing on failure.
    if (c.part)
      EXPECT_NE(lst.find(c.message), std::string::npos) << lst;
    else
      EXPECT_TRUE(has_line(lst, c.message)) << lst;
  }
}

// The elevations are checked once the boundary array is known, in the cells
// the run can use (here every cell).
TEST_F(DisTest, ElevationsOfUsableCellsAreChecked) {
  const StopCase cases[] = {
      {"bottom above top", "1 1 2 1\n0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 10.0\nINTERNAL 1.0 (FREE) -1\n0.0 11.0\n1.0 1 1.0 SS\n",
       "model.dis:7: the bottom of layer 1 at row 1, column 2 must not be above its top (10), got 11", true},
      {"bottom of layer 2 above layer 1's bed",
       "2 1 1 1\n1 0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 10.0\nCONSTANT 8.0\nCONSTANT 6.0\nCONSTANT 7.0\n1.0 1 1.0 SS\n",
       "model.dis:8: the bottom of layer 2 at row 1, column 1 must not be above its top (6), got 7", true},
      {"bed bottom above its top",
       "2 1 1 1\n1 0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 10.0\nCONSTANT 8.0\nCONSTANT 9.0\nCONSTANT 0.0\n1.0 1 1.0 SS\n",
       "model.dis:7: the bottom of the confining bed below layer 1 at row 1, column 1 must not be above its top (8), got 9", true},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string lst = expect_stop([&] {
      read(c.dis);
      // A separate step after the read. The callback decides which cells are checked; returning
      // true for every index includes the whole grid.
      check_cell_elevations(gbl(), [](int, int, int) { return true; });
    });
    EXPECT_NE(lst.find(c.message), std::string::npos) << lst;
  }
}

// On the pool's threads the check still names the first bad cell in the
// order surface, row, column: here the bottom of layer 1 stands above its
// top in rows 12 and 30, and the bottom of layer 2 above its top in row 2.
TEST_F(DisTest, FirstBadElevationIsNamedOnAnyNumberOfThreads) {
  const int nrow = 40, ncol = 30;
  // Writes one elevation array with `base` everywhere except the bad cell. Rows count from 1, so
  // bad_row 0 gives a surface without faults. Values are cut to integers to keep the text short.
  auto surface = [&](float base, int bad_row, int bad_col, float bad) {
    std::string s = "INTERNAL 1.0 (FREE) -1\n";
    for (int i = 1; i <= nrow; ++i) {
      for (int j = 1; j <= ncol; ++j) {
        // The array whose bad row is 12 gets a second bad cell at row 30, column 3. It comes later
        // in row order but has a lower column than 17, so a search that ordered by column first
        // would name the wrong cell.
        const bool here = (i == bad_row && j == bad_col) || (bad_row == 12 && i == 30 && j == 3);
        s += (here ? std::to_string(static_cast<int>(bad)) : std::to_string(static_cast<int>(base))) + " ";
      }
      s += "\n";
    }
    return s;
  };
  // Layer 2's bottom is 6 at row 2, column 4, above the 5 over it. That row comes before row 12,
  // but its surface comes later, so layer 1 must still be reported.
  const std::string dis = "2 " + std::to_string(nrow) + " " + std::to_string(ncol) + " 1\n0 0\nCONSTANT 1.0\nCONSTANT 1.0\n" +
                          surface(10.0f, 0, 0, 0.0f) + surface(5.0f, 12, 17, 11.0f) + surface(0.0f, 2, 4, 6.0f) +
                          "1.0 1 1.0 SS\n";
  // Line 5 is the top's control record; the first bottom's values start on
  // line 5 + 41 + 1, a row a line.
  const std::string want = "model.dis:58: the bottom of layer 1 at row 12, column 17 must not be above its top (10), got 11";
  test::EveryThread pool;
  // The expected text is the same for each thread count; the run with 1 thread shows the plain
  // serial order that 3 and 8 threads must reproduce.
  for (int nt : {1, 3, 8}) {
    SCOPED_TRACE("threads " + std::to_string(nt));
    pool.use(nt);
    const std::string lst = expect_stop([&] {
      read(dis);
      check_cell_elevations(gbl(), [](int, int, int) { return true; });
    });
    EXPECT_NE(lst.find(want), std::string::npos) << lst;
  }
}

// A grid whose cell arrays cannot fit in memory stops before any of them is
// made (here 1073741823 cells: 60 GiB with the two elevation surfaces).
TEST_F(DisTest, GridLargerThanTheMemoryStops) {
  // Physical memory in bytes. The factors are converted before multiplying, so the product is
  // formed in floating point and not in long.
  const double memory = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
  // The test only makes sense where the grid cannot fit: 60 GiB is about 64.4e9 bytes, and
  // machines above 50e9 bytes are skipped, which leaves a margin.
  if (memory <= 0 || memory > 50e9) GTEST_SKIP() << "this machine could hold the grid";
  // One cell fewer than the "elevations overflow" case: 2 * 1073741823 = 2147483646 values still
  // pass the count limit, so the memory check is the one that stops the run. The file ends before
  // the top array, which is never reached.
  const std::string lst = read_stops("1 1 1073741823 1\n0\nCONSTANT 1.0\nCONSTANT 1.0\n");
  EXPECT_NE(lst.find("model.dis:2: the elevation and cell arrays of the grid must fit in the "), std::string::npos)
      << lst;
  EXPECT_NE(lst.find(" GiB of memory of this machine, got 1073741823 cells, at least 60.0 GiB"), std::string::npos)
      << lst;
  // No mention of DELR in the listing means the run stopped before the first array was read.
  EXPECT_EQ(lst.find("DELR"), std::string::npos) << "arrays were read";
}

TEST_F(DisTest, BadPeriodStopsAfterItsEcho) {
  const std::string lst = read_stops(second_period("1.0 0 1.0 SS"));
  const std::vector<std::string> l = test::lines_of(lst);
  // A time-step count of 0 is still written in the period's line, so the user sees the rejected
  // values just above the message.
  const auto echo = std::find(l.begin(), l.end(), "        2         1.000000          0                    1.000         SS");
  ASSERT_NE(echo, l.end()) << lst;
  // Guards echo[1] and echo[2] below, which would otherwise run past the end of the listing.
  ASSERT_GE(l.end() - echo, 3);
  EXPECT_EQ(echo[1], " ");
  EXPECT_EQ(echo[2], " THERE MUST BE AT LEAST ONE TIME STEP IN EVERY STRESS PERIOD");
  // The period number fills nine columns at the start of a line, so the leading newline ties the
  // search to the echo of period 3 and not to a 3 elsewhere.
  EXPECT_EQ(lst.find("\n        3    "), std::string::npos) << "the third period was read";
}

// Unlike the numeric checks on a period, the SS/TR word is checked before the line is echoed.
// Period 2 therefore leaves no line, while the line of period 1 shows that earlier periods were
// already written.
TEST_F(DisTest, BadFlagWordStopsBeforeItsEcho) {
  const std::string lst = read_stops(second_period("1.0 1 1.0 XS"));
  EXPECT_EQ(lst.find("\n        2    "), std::string::npos) << lst;
  EXPECT_NE(lst.find("\n        1    "), std::string::npos) << lst;
}

TEST_F(DisTest, MissingFileStops) {
  // The empty text is not used here, since no DIS file is opened when the second argument is
  // false.
  const std::string lst = read_stops("", false);
  EXPECT_TRUE(has_line(lst, "  DIS file must be specified for PELAGOR to run")) << lst;
}

TEST_F(DisTest, GridDimensionsAreEchoedBeforeTheyAreRejected) {
  // The counts are layers, rows, columns and periods in that order. Nothing follows them in the
  // file, because the run stops on the row count before it needs the flag line.
  const std::string lst = read_stops("2 0 3 1\n");
  EXPECT_TRUE(has_line(lst, "    2 LAYERS         0 ROWS         3 COLUMNS")) << lst;
  EXPECT_NE(lst.find("model.dis:1: NROW must be at least 1, got 0"), std::string::npos) << lst;
}

}  // namespace
}  // namespace pel
