// List reader: control lines, SFAC, fixed and free entries with auxiliary
// values, binary lists, the echo layout, the grid checks and the limits of
// the caller's table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/inproc.h"
#include "support/model.h"
#include "util/listread.h"
#include "util/memory.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

// Unit of the package's file. The units 40, 41 and 44 in the cases below stand for EXTERNAL files,
// and 99 is the unit the reader takes for an OPEN/CLOSE file.
constexpr int kIn = 10;
constexpr int kList = 7;
// Wells: layer, row, column, rate, one auxiliary value, one extra field.
constexpr int kLdim = 6, kNextra = 1, kNaux = 1;
// 41 characters. The rule under the heading is as long as the label plus 9 plus 16 for an
// auxiliary name, here 66 dashes, so a changed label moves the expected echo with it.
const std::string kLabel = "WELL NO.  LAYER   ROW   COL   STRESS RATE";
const std::vector<std::string> kAux = {"IFACE"};

// Packs the values as a binary list holds them: 4 bytes a value, one after the other, with no
// record marks or separators. An entry of five values is thus 20 bytes.
std::string floats(const std::vector<float>& v) {
  std::string s(v.size() * 4, '\0');
  std::memcpy(s.data(), v.data(), s.size());  // the test machine is little-endian
  return s;
}

using test::rtrimmed_lines;

// Fixture of the reader tests: a listing on unit 7, an input file on unit 10 and a table of five
// entries of six fields. The table starts out as -7 throughout, a value no case reads, so a field
// or row the reader should leave alone can be told from one it wrote.
class ListRead : public test::InProcessTest {
 protected:
  // The base set-up runs first, since the listing is opened through it.
  void SetUp() override {
    InProcessTest::SetUp();
    open_listing(kList);
    rlist = Array<float>::make(kLdim, 5);
    rlist.fill(-7.0f);
  }
  // Closes the unit before opening it again, so that a test can give a new text for each case of a
  // loop.
  void input(const std::string& text) {
    units().close(kIn);
    open_input(kIn, "in.txt", text);
  }
  // The next unread line of the package's file. It shows how far the reader went: neither short of
  // the end of its list nor past it.
  std::string next_input_line() { return next_line(kIn); }
  // Wells on a 4 x 3 x 2 grid (columns, rows, layers), scale field 4.
  void read(int n, int first = 1, int freeflag = 1, int print = 1, int maxrows = 5, int naux = kNaux) {
    // Of the six fields the last is the extra one, which the file does not supply: an entry in the
    // input has five values, namely the cell, the rate and one auxiliary value. The two 4s after
    // the grid's size are the first and the last field that SFAC multiplies.
    ULISTREAD(n, rlist, first, kLdim, maxrows, kNextra, kIn, kList, kLabel, kAux, naux, freeflag, 4, 3, 2, 4, 4,
              print);
  }
  // Copies one entry out of the table, whose first index is the field and second the entry, both
  // counted from 1. The vector returned counts from 0, so the rate, field 4, is e[3].
  std::vector<float> entry(int ii) {
    std::vector<float> e;
    for (int f = 1; f <= kLdim; ++f) e.push_back(rlist(f, ii));
    return e;
  }
  Array<float> rlist;
};

// ---- input forms -------------------------------------------------------------------

TEST_F(ListRead, ZeroEntriesReadsNothing) {
  // Unit 40 is not opened here. With a count of 0 the reader must return before it looks for a
  // control line, or it would take the line and stop on the unit.
  input("EXTERNAL 40\nNEXT LINE\n");
  read(0);
  EXPECT_EQ(next_input_line(), "EXTERNAL 40");
  EXPECT_EQ(listing(), "");
}

// Runs the same two entries through the ways a list can be given. The expected table is the same
// but for the scale factor, and the package's file must be left at the line after the list or
// after its control line.
TEST_F(ListRead, Forms) {
  struct Case {
    const char* name;
    std::string text;                 // the package's file
    // Held as a function and not done while the table of cases is built, because the loop closes
    // the units before each case and would close these as well.
    std::function<void()> extra;      // other files and units
    int first, freeflag;
    std::vector<std::vector<float>> expect;  // entries first.. (extra field untouched: -7)
  };
  // Ten values, two entries of five. The extra field is not in the file, so a reader that took six
  // values an entry would run out of data and misplace the second entry.
  const std::vector<float> bin = {1, 2, 3, -50, 4, 2, 3, 4, 60, 0};
  const std::vector<std::vector<float>> from_bin = {{1, 2, 3, -50, 4, -7}, {2, 3, 4, 60, 0, -7}};
  const std::vector<std::vector<float>> plain = {{1, 2, 3, -50, 4, -7}, {2, 3, 4, 60, 0, -7}};
  // Keywords are taken in either case (sfac, open/close), but (BINARY) counts in capitals only:
  // the last case has it in small letters and its file is read as text.
  std::vector<Case> cases = {
      {"free", "1 2 3 -50 4\n2 3 4 60 0\n", nullptr, 1, 1, plain},
      {"free with commas and a tab", "1,2,3,-50,4\n2\t3 4, 60 0 trailing words\n", nullptr, 1, 1, plain},
      {"sfac doubles field 4 only", "sfac 2.0\n1 2 3 -50 4\n2 3 4 60 0\n", nullptr, 1, 1,
       {{1, 2, 3, -100, 4, -7}, {2, 3, 4, 120, 0, -7}}},
      {"fixed columns, auxiliary value free after column 40",
       "         1         2         3     -50.0    4\n         2         3         4        60  0\n", nullptr, 1,
       0, plain},
      // the auxiliary value still starts at column 41
      {"fixed columns ended by commas", fixed_width("1,2,3,-50", 40) + "4\n" + fixed_width("2,3,4,60", 40) + " 0\n",
       nullptr, 1, 0, plain},
      {"starting at entry 3", "1 2 3 -50 4\n2 3 4 60 0\n", nullptr, 3, 1, plain},
      {"external text unit with sfac", "EXTERNAL 40\n",
       [&] { open_input(40, "w40.txt", "SFAC 0.5\n1 2 3 -50 4\n2 3 4 60 0\n"); },
       1, 1, {{1, 2, 3, -25, 4, -7}, {2, 3, 4, 30, 0, -7}}},
      {"external binary unit", "EXTERNAL 41\n",
       [&] { open_input(41, "w41.bin", floats(bin), FileForm::Binary); },
       1, 1, from_bin},
      {"open/close text", "OPEN/CLOSE " + dir.file("w.txt") + "\n",
       [&] { dir.write("w.txt", "1 2 3 -50 4\n2 3 4 60 0\n"); }, 1, 1, plain},
      {"open/close text with sfac", "open/close " + dir.file("w.txt") + "\n",
       [&] { dir.write("w.txt", "SFAC 3\n1 2 3 -50 4\n2 3 4 60 0\n"); }, 1, 1,
       {{1, 2, 3, -150, 4, -7}, {2, 3, 4, 180, 0, -7}}},
      {"open/close binary", "OPEN/CLOSE " + dir.file("w.bin") + " (BINARY)\n", [&] { dir.write("w.bin", floats(bin)); },
       1, 1, from_bin},
      {"open/close (binary) in lower case is text", "OPEN/CLOSE " + dir.file("w.txt") + " (binary)\n",
       [&] { dir.write("w.txt", "1 2 3 -50 4\n2 3 4 60 0\n"); }, 1, 1, plain},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Closes what the case before left open, the listing included, which is why the listing is
    // opened again on the next line.
    units().close_all();
    open_listing(kList);
    // The table outlives a case. Without the refill, values of an earlier case could pass for
    // those of this one.
    rlist.fill(-7.0f);
    // The added line is the mark checked at the end. For EXTERNAL and OPEN/CLOSE it follows the
    // control line directly, so it also shows that the entries came from the other file.
    input(c.text + "NEXT LINE\n");
    if (c.extra) c.extra();
    read(2, c.first, c.freeflag);
    for (int k = 0; k < 2; ++k) {
      // The entries go to the rows from `first` on: with first = 3 the two input entries are
      // expected in rows 3 and 4.
      const auto e = entry(c.first + k);
      for (int f = 0; f < kLdim; ++f)
        EXPECT_TRUE(test::close(e[f], c.expect[k][f], 1e-6, 1e-6))
            << "entry " << k + 1 << " field " << f + 1 << ": " << e[f] << " vs " << c.expect[k][f];
    }
    for (int ii = 1; ii <= 5; ++ii)
      if (ii < c.first || ii > c.first + 1) {
        // Rows outside first..first+1 keep the -7 they were filled with.
        EXPECT_EQ(entry(ii), std::vector<float>(kLdim, -7.0f)) << "row " << ii;
      }
    // Holds for lists kept elsewhere too: only the control line is taken from the package's file.
    EXPECT_EQ(next_input_line(), "NEXT LINE");
    // The OPEN/CLOSE file must be closed once its list is read, so that unit 99 is free for the
    // next one.
    EXPECT_FALSE(units().is_open(99));
  }
}

// ---- the echo ----------------------------------------------------------------------

TEST_F(ListRead, EchoWithScaleFactor) {
  // Factor 2 gives -25 and 246912. The second prints as 0.2469E+06, four digits being too few to
  // write it without an exponent, while the auxiliary values 0 and 1 are not scaled.
  input("SFAC 2.0\n1 2 3 -12.5 0\n2 3 4 123456 1\n");
  read(2);
  const std::vector<std::string> expect = {
      " LIST SCALING FACTOR=  2.0000",
      " (THE SCALE FACTOR WAS APPLIED TO FIELD 4)",
      "",
      " " + kLabel + "         IFACE",
      " " + std::string(kLabel.size() + 9 + 16, '-'),
      // 1X,I6,I7,I7,I7,26G16.4 (gfortran)
      "      1      1      2      3      -25.00           0.000",
      "      2      2      3      4      0.2469E+06       1.000",
  };
  // Trailing blanks are cut from the lines before the comparison, so the padding after IFACE need
  // not be written out in the expected text.
  EXPECT_EQ(rtrimmed_lines(listing()), expect);
}

// One entry read four times, by the four kinds of control line, with the whole listing compared.
// It fixes which lines announce a source and where the blank lines stand.
TEST_F(ListRead, EchoOfControlLinesAndFieldRange) {
  dir.write("w.bin", floats({1, 2, 3, 5, 6}));
  dir.write("w.txt", "SFAC 1\n1 2 3 5 6\n");
  open_input(40, "w40.txt", "1 2 3 5 6\n");
  open_input(41, "w41.bin", floats({1, 2, 3, 5, 6}), FileForm::Binary);
  // Four control lines in one file; each call takes the next one. Two of them go through unit 99,
  // so the first file must be closed before the second is opened.
  input("OPEN/CLOSE " + dir.file("w.bin") + " (BINARY)\nOPEN/CLOSE " + dir.file("w.txt") +
        "\nEXTERNAL 40\nEXTERNAL 41\n");
  // Time-variant specified heads: fields 4 and 5 scaled, no extra field.
  auto chd = [&] {
    // Five fields and no extra one: the cell and two heads, with both heads in the scaled range 4
    // to 5. This call passes no auxiliary names, so its heading has no columns of 16 for them.
    ULISTREAD(1, rlist, 1, 5, 5, 0, kIn, kList, "BOUND. NO. LAYER   ROW   COL   START HEAD   END HEAD", {}, 0, 1,
              4, 3, 2, 4, 5, 1);
  };
  for (int k = 0; k < 4; ++k) chd();
  const std::string label = " BOUND. NO. LAYER   ROW   COL   START HEAD   END HEAD";
  // The label here already carries the blank that starts a listing line, which is taken off again
  // before the 9 is added.
  const std::string rule = " " + std::string(label.size() - 1 + 9, '-');
  const std::string e = "      1      1      2      3       5.000           6.000";
  // A factor of 1 is still reported, and a range of two fields reads "FIELDS 4- 5" where a single
  // one reads "FIELD 4". SFAC stands in w.txt, so its lines come after the one naming the file.
  const std::vector<std::string> expect = {
      "", " OPENING BINARY FILE ON UNIT   99:", " " + dir.file("w.bin"), "", label, rule, e,
      "", " OPENING FILE ON UNIT   99:", " " + dir.file("w.txt"),
      " LIST SCALING FACTOR=  1.0000", " (THE SCALE FACTOR WAS APPLIED TO FIELDS 4- 5)", "", label, rule, e,
      " Reading list on unit   40", "", label, rule, e,
      " Reading list on binary unit   41", "", label, rule, e,
  };
  EXPECT_EQ(rtrimmed_lines(listing()), expect);
}

// The flag turns off the echo, the lines naming the file and those on the scale factor, but not
// the scaling itself: -50 times 2 must still arrive as -100.
TEST_F(ListRead, PrintFlagZeroWritesNothing) {
  dir.write("w.txt", "SFAC 2\n1 2 3 -50 4\n");
  input("OPEN/CLOSE " + dir.file("w.txt") + "\n");
  read(1, 1, 1, 0);
  EXPECT_EQ(listing(), "");
  EXPECT_EQ(rlist(4, 1), -100.0f);
}

TEST_F(ListRead, LabelLineLength) {
  const std::string label(43, 'L');
  // Calls the heading routine on its own. It writes two lines, the label with the names in 16
  // columns each and a rule of the same length, and nothing else.
  ULISTLABEL(kList, label, {"AUX1", "AUX2"}, 2);
  const auto l = test::lines_of(listing());
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].size(), 85u);  // 1X and 43 + 9 + 2*16 = 84 characters
  EXPECT_EQ(l[0], " " + label + std::string(9, ' ') + fixed_width("AUX1", 16) + fixed_width("AUX2", 16));
  EXPECT_EQ(l[1], " " + std::string(84, '-'));
}

// ---- errors ----------------------------------------------------------------------

TEST_F(ListRead, CellOutsideTheGrid) {
  struct Case {
    const char* entry;
    const char* message;
    const char* value;  // the value outside the grid and the entry's cell
  } cases[] = {
      {"0 2 3 1.0 0", "  Layer number in list is outside of the grid",
       "layer 0 of list entry 2 (layer 0, row 2, column 3)"},
      {"3 2 3 1.0 0", "  Layer number in list is outside of the grid",
       "layer 3 of list entry 2 (layer 3, row 2, column 3)"},
      {"0 9 9 1.0 0", "  Layer number in list is outside of the grid",  // layer checked first
       "layer 0 of list entry 2 (layer 0, row 9, column 9)"},
      {"1 4 9 1.0 0", "  Row number in list is outside of the grid",  // then the row
       "row 4 of list entry 2 (layer 1, row 4, column 9)"},
      {"1 0 3 1.0 0", "  Row number in list is outside of the grid",
       "row 0 of list entry 2 (layer 1, row 0, column 3)"},
      {"1 3 5 1.0 0", "  Column number in list is outside of the grid",
       "column 5 of list entry 2 (layer 1, row 3, column 5)"},
      {"1 3 -1 1.0 0", "  Column number in list is outside of the grid",
       "column -1 of list entry 2 (layer 1, row 3, column -1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    open_listing(kList);
    input(std::string("1 1 1 2.0 0\n") + c.entry + "\n");
    const std::string list = expect_stop([&] { read(2); });
    const auto l = rtrimmed_lines(list);
    // Guards the indexing below, which counts from the end: the echoed entry, the message, the
    // file and line, then the value with the grid's size.
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ(l[l.size() - 3], c.message);
    EXPECT_EQ(l[l.size() - 2], "  at " + dir.file("in.txt") + ":2");  // the line of the entry
    // the value and the grid's size
    EXPECT_EQ(l.back(), std::string(" ") + c.value + ": the grid has 2 layers, 3 rows and 4 columns");
    EXPECT_EQ(l[l.size() - 4].substr(0, 7), "      2");  // the offending entry was echoed just above
    // The message of the stop itself is a single blank; what went wrong is told in the listing.
    EXPECT_EQ(last_stop().message, " ");
  }
}

TEST_F(ListRead, BinaryCellValuesMustBeWholeNumbers) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // A fraction, values that are not finite, and two whole numbers too large for a 32-bit integer.
  // Turning any of the last four into an int is undefined in C++, so the check has to come before
  // the conversion.
  for (float bad : {2.9f, nan, inf, 3.0e9f, -1.0e30f}) {
    SCOPED_TRACE(bad);
    open_listing(kList);
    // The bad value is the sixth of the file, that is the first value of entry 2: its layer.
    dir.write("w.bin", floats({1, 2, 3, 5, 6, bad, 2, 3, 5, 6}));
    input("OPEN/CLOSE " + dir.file("w.bin") + " (BINARY)\n");
    const std::string list = expect_stop([&] { read(2); });
    EXPECT_NE(list.find(dir.file("w.bin") + ": the layer of binary list entry 2 must be a whole number, got "),
              std::string::npos)
        << list;
  }
  // the row and the column as well
  open_listing(kList);
  // The third value of an entry is its column.
  dir.write("w.bin", floats({1, 2, 3.5f, 5, 6}));
  input("OPEN/CLOSE " + dir.file("w.bin") + " (BINARY)\n");
  const std::string list = expect_stop([&] { read(1); });
  EXPECT_NE(list.find(dir.file("w.bin") + ": the column of binary list entry 1 must be a whole number, got 3.5"),
            std::string::npos)
      << list;
}

// The count, the first row, the maximum and the number of auxiliary values must agree with one
// another and with the real table of five rows. For example, two entries from row 5 on would end
// in row 6.
TEST_F(ListRead, ListMustFitTheTable) {
  struct Case {
    const char* name;
    int n, first, maxrows, naux;
  } cases[] = {
      {"n beyond the maximum", 6, 1, 5, 1},
      {"first+n-1 beyond the maximum", 2, 5, 5, 1},
      {"first 0", 1, 0, 5, 1},
      {"negative count", -1, 1, 5, 1},
      {"auxiliary count beyond the names", 1, 1, 5, 2},
      {"negative auxiliary count", 1, 1, 5, -1},
      {"maximum beyond the table", 1, 1, 6, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_listing(kList);
    // Six good lines, enough for the largest count asked for, so that a stop comes from the
    // arguments and not from the end of the file.
    input("1 1 1 1.0 0\n1 1 1 1.0 0\n1 1 1 1.0 0\n1 1 1 1.0 0\n1 1 1 1.0 0\n1 1 1 1.0 0\n");
    expect_stop([&] { read(c.n, c.first, 1, 1, c.maxrows, c.naux); });
    // The arguments are checked before anything is stored: the table must be untouched after the
    // stop.
    for (int ii = 1; ii <= 5; ++ii) EXPECT_EQ(entry(ii), std::vector<float>(kLdim, -7.0f));
  }
}

// A value that the scale factor takes beyond the real range is refused as
// the same value typed out would be; where the value and the factor stand
// are named.
TEST_F(ListRead, AScaleFactorThatOverflowsAValueStops) {
  // The largest 4-byte real is about 3.4e38. In the first case -100 times 1e38 is -1e40; in the
  // second, entry 1 gives -1e20 and passes, and entry 2 gives -1e40 and stops.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"SFAC 1e38\n1 1 1 -100.0 0\n",
       ":2: field 4 of list entry 1 times the scale factor 1e+38 (in.txt:1) is not a finite number, got -100"},
      {"SFAC -1e20\n1 1 1 1.0 0\n2 2 2 1e20 0\n",
       ":3: field 4 of list entry 2 times the scale factor -1e+20 (in.txt:1) is not a finite number, got 1e+20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    open_listing(kList);
    input(c.text);
    // Two entries are asked for although the first text has only one. The stop must come at that
    // entry, before the missing second one is looked for.
    const std::string list = expect_stop([&] { read(2); });
    std::string message = " " + dir.file("in.txt") + c.message;
    const std::string short_name = "(in.txt:1)";
    // The test's folder is known only when it runs, so the full path is put in place of the short
    // name the case table uses.
    message.replace(message.find(short_name), short_name.size(), "(" + dir.file("in.txt") + ":1)");
    EXPECT_EQ(rtrimmed_lines(list).back(), message);
    EXPECT_EQ(last_stop().status, kExitInputError);
  }
  // A large factor on values it keeps finite is no error.
  open_listing(kList);
  input("SFAC 1e30\n1 1 1 2.0 0\n");
  read(1);
  EXPECT_FLOAT_EQ(rlist(4, 1), 2e30f);
}

// Row counts of a list header are checked against what a list may have and
// what the machine can hold before any storage is made.
TEST_F(ListRead, AListTheMachineCannotHoldStopsBeforeItIsMade) {
  // The file and line that the messages below must start with.
  const InputPlace where{"model.wel", 3};
  check_list_size(1000, 5, where, "the WEL list");  // small: passes
  // An empty list passes.
  check_list_size(0, 5, where, "the WEL list");
  // More rows than a list may have, whatever the machine.
  for (long long rows : {2147483647LL, 4000000000LL}) {
    // The first count is one above the limit. The second does not fit a signed 32-bit integer and
    // must be printed in full, so it may not be narrowed on the way to the check.
    SCOPED_TRACE(rows);
    open_listing(kList);
    const std::string list = expect_stop([&] { check_list_size(rows, 5, where, "the WEL list"); });
    EXPECT_EQ(rtrimmed_lines(list).back(),
              " model.wel:3: the WEL list may have at most 2147483646 entries, got " + std::to_string(rows));
  }
  // 2000000000 rows of 5 values: 37.3 GiB, refused unless the machine holds them.
  if (!fits_in_memory(2000000000.0 * 5 * 4)) {
    // 2000000000 x 5 x 4 bytes is 4e10 bytes, and divided by 2^30 that is 37.25, printed as 37.3.
    open_listing(kList);
    const std::string list = expect_stop([&] { check_list_size(2000000000, 5, where, "the WEL list"); });
    const std::string last = rtrimmed_lines(list).back();
    const std::string head =
        " model.wel:3: the WEL list of 2000000000 entries of 5 values needs 37.3 GiB, more than this machine can hold (";
    // The amount in the brackets depends on the machine, so the text before it and the text after
    // it are compared separately.
    EXPECT_EQ(last.substr(0, head.size()), head);
    EXPECT_NE(last.find(" GiB), got 2000000000"), std::string::npos) << last;
  }
}

TEST_F(ListRead, ExternalUnitNotOpen) {
  input("EXTERNAL 44\n");
  const std::string list = expect_stop([&] { read(1); });
  EXPECT_EQ(rtrimmed_lines(list),
            (std::vector<std::string>{" External unit   44 is not open", "  at " + dir.file("in.txt") + ":1",
                                      " name a file on unit 44 in the name file (type DATA, or DATA(BINARY) for "
                                      "binary input)"}));
  // The listing line starts with a blank that the message of the stop does not have.
  EXPECT_EQ(last_stop().message, "External unit   44 is not open");
}

TEST_F(ListRead, OpenCloseFileMissing) {
  const std::string name = dir.file("nothere.dat");
  input("OPEN/CLOSE " + name + " (BINARY)\n");
  // The listing is compared whole: no line saying that the file is being opened may come before
  // the stop.
  const std::string list = expect_stop([&] { read(1); });
  EXPECT_EQ(rtrimmed_lines(list), (std::vector<std::string>{"Specified OPEN/CLOSE file " + name + " does not exit",
                                                             "  at " + dir.file("in.txt") + ":1"}));
  // The file's name is given in the listing only.
  EXPECT_EQ(last_stop().message, "Specified OPEN/CLOSE file does not exit");
}

// A list a package reads only as text, named on a binary EXTERNAL unit: the
// control line's place, what is expected and the unit given.
TEST_F(ListRead, TextListOnABinaryUnitStops) {
  open_input(41, "w41.bin", floats({1, 2, 3, 5, 6}), FileForm::Binary);
  input("# wells\nEXTERNAL 41\n");
  std::string line;
  units().get(kIn)->read_line(line);  // the comment line
  ListControl c;
  c.n = 1;
  // Marks the list as one that can be read only as text.
  c.binary = false;
  const std::string list = expect_stop([&] { read_list_control(c, kIn, kList, line); });
  EXPECT_EQ(rtrimmed_lines(list).back(),
            " " + dir.file("in.txt") +
                ":2: a list of this package is read as text: its EXTERNAL unit must be a text file, got unit 41, a "
                "binary file");
}

// Two entries are expected in each case. Where the file ends early, the place named is the last
// line that was read.
TEST_F(ListRead, BadInputStops) {
  struct Case {
    const char* name;
    std::string text;
    int freeflag;
    const char* in_listing;
  } cases[] = {
      {"end of file before the last entry", "1 1 1 1.0 0\n", 1, "in.txt:1: list entry 2 of 2 expected, got end of file"},
      {"end of file after SFAC", "SFAC 2\n", 1, "in.txt:1: list entry 1 of 2 expected, got end of file"},
      {"bad number in a free entry", "1 1 1 1.0 0\n1 1 1 x 0\n", 1, "ERROR CONVERTING \"x\" TO A REAL NUMBER"},
      {"bad cell in a free entry", "1 1 1 1.0 0\n1 1.5 1 1 0\n", 1, "ERROR CONVERTING \"1.5\" TO AN INTEGER"},
      {"bad fixed field", "         1         1         1       1.0 0\n         1         x         1", 0,
       ":2: cannot read the row of list entry 2 (columns 11-20) as an integer, got \"         x\""},
      {"short binary list", "OPEN/CLOSE " + dir.file("short.bin") + " (BINARY)\n", 1,
       "short.bin: 2 binary list entries of 5 values expected, got end of file"},
  };
  // Nine values where two entries of five need ten: the file ends inside the second entry.
  dir.write("short.bin", floats({1, 1, 1, 1, 0, 1, 1, 1, 1}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_listing(kList);
    input(c.text);
    const std::string list = expect_stop([&] { read(2, 1, c.freeflag); });
    EXPECT_NE(list.find(c.in_listing), std::string::npos) << list;
  }
}

// ---- lines of 200 columns --------------------------------------------------------

// `head`, blanks, then `last` ending in column `end`.
std::string ending_in_column(const std::string& head, const std::string& last, std::size_t end = kLineLength) {
  // The sizes are unsigned, so `head` and `last` together must not be longer than `end`. For "2 3
  // 4 " and "-15" with end 200, 191 blanks go between them. With an empty `last` the line is
  // `head` padded to `end` columns.
  std::string line = head;
  line.append(end - head.size() - last.size(), ' ');
  return line + last;
}

// Every one of the 200 columns of a list line is read; text past them is
// not, and a warning names the file, the line and the column where it starts.
TEST_F(ListRead, EveryColumnOfTheLineIsReadAndTextPastItIsNamed) {
  struct Case {
    const char* name;
    std::string line;  // the second entry
    // What the reader should find within the 200 columns. A rate that starts in column 203 is not
    // seen and reads as 0, and one whose "-15" ends in column 201 is cut to -1.
    float rate, aux;
    const char* warning;  // in the listing, after the file's name ("" none)
  } cases[] = {
      {"rate ending in column 200", ending_in_column("2 3 4 ", "-15"), -15, 0, ""},
      {"auxiliary value ending in column 200", ending_in_column("2 3 4 60 ", "1000"), 60, 1000, ""},
      {"blanks past column 200", ending_in_column("2 3 4 60 ", "7") + "     ", 60, 7, ""},
      {"rate past column 200", ending_in_column("2 3 4 ", "", 202) + "-15", 0, 0,
       ":2: a line is read to column 200: the text from column 203 on is not read, got \"-15\""},
      {"rate running past column 200", ending_in_column("2 3 4 ", "-15", 201), -1, 0,
       ":2: a line is read to column 200: the text from column 201 on is not read, got \"5\""},
      {"comment past column 200", ending_in_column("2 3 4 60 7 the rest ", "", 200) + "is a comment", 60, 7,
       ":2: a line is read to column 200: the text from column 201 on is not read, got \"is a comment\""},
      {"fixed columns, auxiliary value ending in column 200",
       ending_in_column("         2         3         4        60", "1000"), 60, 1000, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    units().close_all();
    open_listing(kList);
    // The start of the case's name picks the format, so a new case in fixed columns must have a
    // name beginning with "fixed".
    const bool fixed = std::string(c.name).starts_with("fixed");
    input((fixed ? "         1         2         3     -50.0    4\n" : "1 2 3 -50 4\n") + c.line + "\nNEXT LINE\n");
    // Printing is off, which must not silence the warning: it is looked for in this listing.
    read(2, 1, fixed ? 0 : 1, 0);
    EXPECT_EQ(entry(2), (std::vector<float>{2, 3, 4, c.rate, c.aux, -7}));
    const std::string list = listing();
    if (*c.warning == 0) {
      EXPECT_EQ(list.find("WARNING"), std::string::npos) << list;
    } else {
      EXPECT_NE(list.find(" WARNING: " + dir.file("in.txt") + c.warning), std::string::npos) << list;
    }
    // Text past the limit is dropped with its own line and does not turn up as the next one.
    EXPECT_EQ(next_input_line(), "NEXT LINE");
  }
}

// A well and a general-head boundary on the first of two cells: h = hb + Q / C
// in both, with the
// last digit of the rate or of the conductance standing in column 200.
TEST(ListLines, AValueEndingInColumn200KeepsItsLastDigit) {
  // A lost last digit would show in the head: a rate of -1 gives 9 in place of -5, and a
  // conductance of 100 gives 9.85 in place of 9.985, far outside the tolerance of 1e-4. A rate not
  // read at all is 0 and leaves the head at the boundary's 10.
  struct Case {
    const char* name;
    std::string wel, ghb;  // the list lines
    double head;
    bool warned;
  } cases[] = {
      {"rate", ending_in_column("1 1 1 ", "-15"), "1 1 1 10.0 1.0", 10.0 - 15.0, false},
      {"conductance", "1 1 1 -15", ending_in_column("1 1 1 10.0 ", "1000"), 10.0 - 15.0 / 1000.0, false},
      {"rate past column 200", ending_in_column("1 1 1 ", "", 201) + "-15", "1 1 1 10.0 1.0", 10.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestModel m;
    m.grid = {1, 1, 2, 1.0, 1.0, 0.0, {-10.0}};
    m.ibound = {1, 1};
    m.strt = {0.0, 0.0};
    m.packages = {{"WEL", "1 0\n1\n" + c.wel + "\n"}, {"GHB", "1 0\n1\n" + c.ghb + "\n"}};
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << r.out << r.err << m.listing();
    const auto h = m.heads();
    ASSERT_EQ(h.size(), 1u);
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(h[0].values[static_cast<std::size_t>(j)], c.head, 1e-4) << "column " << j + 1;
    test::expect_balanced(m.listing());
    // The line has 201 blanks-and-cell columns before "-15", so the unread text starts at column
    // 202.
    const std::string warning = "m.WEL:3: a line is read to column 200: the text from column 202 on is not read";
    EXPECT_EQ(m.listing().find(warning) != std::string::npos, c.warned) << m.listing();
    // This is the file's first cut line, so the warning belongs on the screen as well as in the
    // listing.
    EXPECT_EQ(r.out.find(warning) != std::string::npos, c.warned) << r.out;
  }
}

// A stored model whose list lines all carry a note past column 200: the
// first cut line of the file is named on the screen and in the listing, the
// further ones in the listing only, so the screen says it once and no line
// cut goes unnamed.
TEST(ListLines, CutLinesOfAFileAreNamedOnceOnTheScreen) {
  const std::string note = "a note of the well past the columns read";
  test::TestModel m;
  m.grid = {1, 1, 2, 1.0, 1.0, 0.0, {-10.0}};
  m.ibound = {1, 1};
  m.strt = {0.0, 0.0};
  // The lists are padded to exactly 200 columns, so the note starts in column 201 and the values
  // before it are read unharmed.
  m.packages = {{"WEL", "2 0\n2\n" + ending_in_column("1 1 1 -5", "", 200) + note + "\n" +
                            ending_in_column("1 1 2 -5", "", 200) + note + "\n"},
                {"GHB", "1 0\n1\n1 1 1 10.0 1.0\n"}};
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.out << r.err << m.listing();
  const std::string cut = ": a line is read to column 200: the text from column 201 on is not read, got \"" + note;
  const std::string lst = m.listing();
  EXPECT_NE(lst.find("m.WEL:3" + cut), std::string::npos) << lst;
  EXPECT_NE(lst.find("m.WEL:4" + cut), std::string::npos) << lst;
  EXPECT_NE(r.out.find("m.WEL:3" + cut), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("m.WEL:4"), std::string::npos) << r.out;
  std::size_t warnings = 0;
  // Counts the word wherever it stands on the screen, so a further warning of another kind would
  // fail the test too.
  for (std::size_t at = r.out.find("WARNING"); at != std::string::npos; at = r.out.find("WARNING", at + 1)) ++warnings;
  EXPECT_EQ(warnings, 1u) << r.out;
  test::expect_balanced(lst);
}

}  // namespace
}  // namespace pel
