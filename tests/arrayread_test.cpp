// Array readers: every control-record form read back against the values,
// the listing echo against its layouts, binary array records, and the
// error cases through the stop path.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/inproc.h"
#include "support/pool.h"
#include "util/arrayprint.h"
#include "util/arrayread.h"
#include "util/fformat.h"
#include "util/fformat_fields.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

constexpr int kIn = 10;     // the package's input unit
constexpr int kList = 7;    // the listing unit
const std::string kLabel = "            INITIAL HEAD";  // 24 characters, right-aligned

// A binary array record of the head text.
template <class T>
std::string binary_record(int ncol, int nrow, const std::vector<T>& v, int layer = 1) {
  return test::binary_array_record("            HEAD", ncol, nrow, v, layer);
}

// A fixed-column control record: I10, F10.0 (I10 for integers), A20, I10.
std::string fixed_rec(int locat, const char* mult, const char* fmt, int iprn) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%10d%10s%-20s%10d", locat, mult, fmt, iprn);
  return std::string(buf) + "\n";
}

using test::rtrimmed_lines;

// The line that names where a stop message's input stands.
std::string at_line(const std::string& path, long line) { return "  at " + path + ":" + std::to_string(line); }

class ArrayRead : public test::InProcessTest {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    open_listing(kList);
  }
  // The package's input file on unit kIn.
  void input(const std::string& text) {
    units().close(kIn);
    open_input(kIn, "in.txt", text);
  }
  // The next line of the input unit, after the reader returned.
  std::string next_input_line() { return next_line(kIn); }
};

// ---- every control-record form, read back ------------------------------------

struct RealCase {
  const char* name;
  std::string record;                                            // record and any in-line values
  std::function<void()> extra;                                   // other files and units
  std::vector<float> expect;                                     // 3 columns x 2 rows
};

TEST_F(ArrayRead, Real2DControlRecordForms) {
  const std::vector<float> v = {1, 2, 3, 4, 5, 6};
  const std::string ext_text = "1 2 3\n4 5 6\n";
  const std::string bin = binary_record<float>(3, 2, {1.5f, -2.5f, 3.0f, 4.0f, 5.0f, 6.25f});
  std::vector<RealCase> cases = {
      {"constant", "CONSTANT 3.5\n", nullptr, {3.5, 3.5, 3.5, 3.5, 3.5, 3.5}},
      {"constant lower case", "constant 2.5E1\n", nullptr, {25, 25, 25, 25, 25, 25}},
      {"internal free", "INTERNAL 1.0 (FREE) -1\n1 2 3\n4 5 6\n", nullptr, v},
      {"internal free doubled", "INTERNAL 2.0 (FREE) -1\n1 2 3\n4 5 6\n", nullptr, {2, 4, 6, 8, 10, 12}},
      {"multiplier 0 keeps values", "internal 0.0 (free) -1\n1 2 3\n4 5 6\n", nullptr, v},
      {"row stops mid-line", "INTERNAL 1.0 (FREE) -1\n1 2 3 99 99\n4 5 6 77\n", nullptr, v},
      {"row over two lines", "INTERNAL 1.0 (FREE) -1\n1 2\n3\n4,5,6\n", nullptr, v},
      {"repeat counts", "INTERNAL 1.0 (FREE) -1\n3*1.5\n2*2 7\n", nullptr, {1.5, 1.5, 1.5, 2, 2, 7}},
      {"empty field and slash leave 0", "INTERNAL 1.0 (FREE) -1\n1,,3\n4 /\n", nullptr, {1, 0, 3, 4, 0, 0}},
      {"internal format", "INTERNAL 1.0 (3F4.1) -1\n  10  20  30\n 4.0 5.0 6.0\n", nullptr, v},
      {"format word cut to 20 characters", "INTERNAL 1.0 '(3F4.1)             XYZ' -1\n  10  20  30\n 4.0 5.0 6.0\n",
       nullptr, v},
      {"format with resumption", "INTERNAL 1.0 (2F5.0) -1\n    1    2\n    3\n    4    5\n    6\n", nullptr, v},
      {"external text", "EXTERNAL 30 1.5 (FREE) -1\n",
       [&] { open_input(30, "ext.txt", ext_text, FileForm::Formatted); },
       {1.5, 3, 4.5, 6, 7.5, 9}},
      {"open/close text", "OPEN/CLOSE " + dir.file("oc.txt") + " 1.0 (FREE) -1\n",
       [&] { dir.write("oc.txt", ext_text); }, v},
      {"open/close quoted name", "OPEN/CLOSE '" + dir.file("oc2.txt") + "' 1.0 (FREE) -1\n",
       [&] { dir.write("oc2.txt", ext_text); }, v},
      {"open/close binary", "OPEN/CLOSE " + dir.file("oc.bin") + " 1.0 (BINARY) -1\n",
       [&] { dir.write("oc.bin", bin); }, {1.5f, -2.5f, 3.0f, 4.0f, 5.0f, 6.25f}},
      {"external binary by format", "EXTERNAL 31 2.0 (binary) -1\n",
       [&] { open_input(31, "e.bin", bin, FileForm::Binary); },
       {3.0f, -5.0f, 6.0f, 8.0f, 10.0f, 12.5f}},
      {"external binary by negative unit", "EXTERNAL -31 1.0 (FREE) -1\n",
       [&] { open_input(31, "e.bin", bin, FileForm::Binary); },
       {1.5f, -2.5f, 3.0f, 4.0f, 5.0f, 6.25f}},
      {"fixed internal free", fixed_rec(10, "2.0", "(FREE)", -1) + "1 2 3\n4 5 6\n", nullptr,
       {2, 4, 6, 8, 10, 12}},
      {"fixed constant", "         0       7.0\n", nullptr, {7, 7, 7, 7, 7, 7}},
      {"fixed binary unit", fixed_rec(-31, "1.0", "", -1),
       [&] { open_input(31, "e.bin", bin, FileForm::Binary); },
       {1.5f, -2.5f, 3.0f, 4.0f, 5.0f, 6.25f}},
      {"fixed with comma-ended fields", "10,3.0," + fixed_width("(FREE)", 20) + "-1\n1 2 3\n4 5 6\n", nullptr,
       {3, 6, 9, 12, 15, 18}},
      {"fixed format text", fixed_rec(10, "1.0", "(3F4.0)", -1) + "   1   2   3\n   4   5   6\n",
       nullptr, v},
  };
  for (auto& c : cases) {
    if (c.expect.empty()) continue;
    SCOPED_TRACE(c.name);
    units().close_all();
    open_listing(kList);
    input(c.record + "NEXT LINE\n");
    if (c.extra) c.extra();
    std::vector<float> a(6, -99.0f);
    UREAD2DREAL(a, kLabel, 2, 3, 1, kIn, kList);
    for (std::size_t k = 0; k < 6; ++k)
      EXPECT_TRUE(test::close(a[k], c.expect[k], 1e-6, 1e-6)) << "element " << k << ": " << a[k] << " vs "
                                                              << c.expect[k];
    // The reader stops exactly after what it read.
    EXPECT_EQ(next_input_line(), "NEXT LINE");
    EXPECT_FALSE(units().is_open(99)) << "OPEN/CLOSE unit left open";
  }
}

TEST_F(ArrayRead, Int2DControlRecordForms) {
  const std::string bin = binary_record<std::int32_t>(3, 2, {1, -2, 3, 4, 5, 2000000000});
  struct Case {
    const char* name;
    std::string record;
    std::function<void()> extra;
    std::vector<std::int32_t> expect;
  };
  std::vector<Case> cases = {
      {"constant", "CONSTANT 3\n", nullptr, {3, 3, 3, 3, 3, 3}},
      {"internal free", "INTERNAL 1 (FREE) -1\n1 2 3\n-4 5 6\n", nullptr, {1, 2, 3, -4, 5, 6}},
      {"internal free times 3", "INTERNAL 3 (FREE) -1\n1 2 3\n-4 5 6\n", nullptr, {3, 6, 9, -12, 15, 18}},
      {"format", "INTERNAL 1 (3I3) -1\n  1  2  3\n  4  5  6\n", nullptr, {1, 2, 3, 4, 5, 6}},
      {"fixed", fixed_rec(10, "2", "(FREE)", -1) + "1 2 3\n4 5 6 8\n", nullptr,
       {2, 4, 6, 8, 10, 12}},
      {"fixed constant", "         0        -4\n", nullptr, {-4, -4, -4, -4, -4, -4}},
      {"binary", "OPEN/CLOSE " + dir.file("i.bin") + " 0 (BINARY) -1\n", [&] { dir.write("i.bin", bin); },
       {1, -2, 3, 4, 5, 2000000000}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    input(c.record + "NEXT LINE\n");
    if (c.extra) c.extra();
    std::vector<std::int32_t> a(6, -99);
    UREAD2DINT(a, "                 IBOUND", 2, 3, 1, kIn, kList);
    EXPECT_EQ(a, c.expect);
    EXPECT_EQ(next_input_line(), "NEXT LINE");
  }
}

TEST_F(ArrayRead, Real1DForms) {
  input(
      "CONSTANT 4.0\n"
      "INTERNAL 10.0 (FREE) -1\n1 2\n3 4 5 6 7\n"
      "OPEN/CLOSE " + dir.file("d.txt") + " 1.0 (5F3.0) -1\n"
      + fixed_rec(10, "1.0", "(FREE)", -1) + "7 6 5 4 3 2 1\n"
      "        -5       9.0\n"
      "NEXT LINE\n");
  dir.write("d.txt", "  1  2  3  4  5\n  6  7\n");
  std::vector<float> a(7, -1.0f);
  UREAD1DREAL(a, "                    DELR", 7, kIn, kList);
  EXPECT_EQ(a, std::vector<float>(7, 4.0f));
  UREAD1DREAL(a, "                    DELR", 7, kIn, kList);
  EXPECT_EQ(a, (std::vector<float>{10, 20, 30, 40, 50, 60, 70}));
  UREAD1DREAL(a, "                    DELR", 7, kIn, kList);
  EXPECT_EQ(a, (std::vector<float>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_FALSE(units().is_open(99));
  UREAD1DREAL(a, "                    DELR", 7, kIn, kList);
  EXPECT_EQ(a, (std::vector<float>{7, 6, 5, 4, 3, 2, 1}));
  // A negative location in the one-dimensional reader is a constant.
  UREAD1DREAL(a, "                    DELR", 7, kIn, kList);
  EXPECT_EQ(a, std::vector<float>(7, 9.0f));
  EXPECT_EQ(next_input_line(), "NEXT LINE");
}

TEST_F(ArrayRead, FormattedRowOf25ColumnsTakesThreeLines) {
  std::string rec = "INTERNAL 1.0 (10F12.0) -1\n";
  for (int row = 0; row < 2; ++row) {
    for (int j = 1; j <= 25; ++j) {
      char f[16];
      std::snprintf(f, sizeof f, "%12d", 100 * row + j);
      rec += f;
      if (j % 10 == 0 || j == 25) rec += "\n";
    }
  }
  input(rec + "NEXT LINE\n");
  std::vector<float> a(50);
  UREAD2DREAL(a, kLabel, 2, 25, 0, kIn, kList);
  for (int row = 0; row < 2; ++row)
    for (int j = 1; j <= 25; ++j) EXPECT_EQ(a[row * 25 + j - 1], 100 * row + j);
  EXPECT_EQ(next_input_line(), "NEXT LINE");
}

TEST_F(ArrayRead, BinaryRecordsFollowEachOther) {
  // Two layers saved one after the other on one unit.
  open_input(31, "two.bin",
             binary_record<float>(2, 2, {1, 2, 3, 4}, 1) + binary_record<float>(2, 2, {5, 6, 7, 8}, 2),
             FileForm::Binary);
  input("EXTERNAL 31 1.0 (BINARY) -1\nEXTERNAL 31 1.0 (BINARY) -1\n");
  std::vector<float> a(4), b(4);
  UREAD2DREAL(a, kLabel, 2, 2, 1, kIn, kList);
  UREAD2DREAL(b, kLabel, 2, 2, 2, kIn, kList);
  EXPECT_EQ(a, (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(b, (std::vector<float>{5, 6, 7, 8}));
}

// ---- listing echo --------------------------------------------------------------

TEST_F(ArrayRead, ConstantEchoLines) {
  input("CONSTANT 3.5\nCONSTANT 3.5\nCONSTANT 3.5\nCONSTANT 3\nCONSTANT 7.0\n");
  std::vector<float> a(6);
  std::vector<std::int32_t> ia(6);
  UREAD2DREAL(a, kLabel, 2, 3, 3, kIn, kList);
  UREAD2DREAL(a, kLabel, 2, 3, 0, kIn, kList);
  UREAD2DREAL(a, kLabel, 2, 3, -1, kIn, kList);  // cross section: the form without a layer
  UREAD2DINT(ia, kLabel, 2, 3, 3, kIn, kList);
  UREAD1DREAL(a, kLabel, 6, kIn, kList);
  const std::vector<std::string> expect = {
      "", " " + kLabel + " =   3.50000     FOR LAYER   3",
      "", " " + kLabel + " =   3.50000",
      "", " " + kLabel + " =   3.50000",
      "", " " + kLabel + " =              3 FOR LAYER   3",
      "", " " + kLabel + " =   7.00000",
  };
  EXPECT_EQ(rtrimmed_lines(listing()), expect);
}

TEST_F(ArrayRead, TextAndBinaryHeaderLines) {
  dir.write("oc.bin", binary_record<float>(3, 2, {1, 2, 3, 4, 5, 6}));
  input("INTERNAL 1.0 (FREE) -1\n1 2 3\n4 5 6\n"
        "INTERNAL 1.0 (3F4.0) -1\n   1   2   3\n   4   5   6\n"
        "OPEN/CLOSE " + dir.file("oc.bin") + " 1.0 (BINARY) -1\n"
        "OPEN/CLOSE " + dir.file("oc.bin") + " 1.0 (BINARY) -1\n"
        "INTERNAL 1.0 (FREE) -1\n1 2 3 4 5 6\n");
  std::vector<float> a(6);
  std::vector<std::int32_t> ia(6);
  UREAD2DREAL(a, kLabel, 2, 3, 2, kIn, kList);
  UREAD2DREAL(a, kLabel, 2, 3, -1, kIn, kList);
  UREAD2DREAL(a, kLabel, 2, 3, 0, kIn, kList);
  UREAD2DREAL(a, kLabel, 2, 3, 4, kIn, kList);
  UREAD1DREAL(a, kLabel, 6, kIn, kList);
  const std::string oc = " " + dir.file("oc.bin");
  const std::vector<std::string> expect = {
      "", "", "", "           " + kLabel + " FOR LAYER   2",
      " READING ON UNIT   10 WITH FORMAT: (FREE)",
      "", "", "", "           " + kLabel + " FOR CROSS SECTION",
      " READING ON UNIT   10 WITH FORMAT: (3F4.0)",
      "", " OPENING FILE ON UNIT   99:", oc,
      "", "", "", " " + kLabel,                       // binary, layer 0: 1X before the label
      " READING BINARY ON UNIT   99",
      "", " OPENING FILE ON UNIT   99:", oc,
      "", "", "", "           " + kLabel + " FOR LAYER   4",
      " READING BINARY ON UNIT   99",
      "", "", "", "           " + kLabel,
      " READING ON UNIT   10 WITH FORMAT: (FREE)",
  };
  EXPECT_EQ(rtrimmed_lines(listing()), expect);
}

TEST_F(ArrayRead, IntBinaryHeaderKeeps11X) {
  dir.write("i.bin", binary_record<std::int32_t>(2, 1, {1, 2}));
  input("OPEN/CLOSE " + dir.file("i.bin") + " 1 (BINARY) -1\n");
  std::vector<std::int32_t> ia(2);
  UREAD2DINT(ia, kLabel, 1, 2, 0, kIn, kList);
  const auto l = rtrimmed_lines(listing());
  ASSERT_EQ(l.size(), 8u);
  EXPECT_EQ(l[6], "           " + kLabel);
  EXPECT_EQ(l[7], " READING BINARY ON UNIT   99");
}

TEST_F(ArrayRead, OneDimensionalPrintTenAndFiveALine) {
  input("INTERNAL 1.0 (FREE) 0\n1 2 10 12 0.05 -3.25 1 2 10 12 0.05 -3.25\n"
        "INTERNAL 1.0 (FREE) 3\n1 2 10 12 0.05 -3.25 1 2 10 12 0.05 -3.25\n");
  std::vector<float> a(12);
  UREAD1DREAL(a, kLabel, 12, kIn, kList);
  UREAD1DREAL(a, kLabel, 12, kIn, kList);
  const auto l = rtrimmed_lines(listing());
  // gfortran: 1X,1P,G12.5,9(1X,G12.5) of 1 2 10 12 0.05 -3.25
  const std::string six = "   1.0000       2.0000       10.000       12.000      5.00000E-02  -3.2500";
  const std::string two = "   1.0000       2.0000";
  const std::vector<std::string> expect = {
      "", "", "", "           " + kLabel, " READING ON UNIT   10 WITH FORMAT: (FREE)",
      six + "       1.0000       2.0000       10.000       12.000", "  5.00000E-02  -3.2500",
      "", "", "", "           " + kLabel, " READING ON UNIT   10 WITH FORMAT: (FREE)",
      "   1.0000       2.0000       10.000       12.000      5.00000E-02", "  -3.2500       1.0000       2.0000       10.000       12.000",
      "  5.00000E-02  -3.2500",
  };
  EXPECT_EQ(l, expect);
}

// The two-dimensional prints are those of the shared print routines.
TEST_F(ArrayRead, TwoDimensionalPrintsThroughThePrintRoutines) {
  input("INTERNAL 1.0 (FREE)\n1 2 3\n4 5 6\n"  // an omitted print code is 0
        "INTERNAL 1 (FREE) 0\n1 2 3\n4 5 6\n"
        "INTERNAL 1 (FREE) 3\n1 2 3\n4 5 6\n");
  std::vector<float> a(6);
  std::vector<std::int32_t> ia(6);
  UREAD2DREAL(a, kLabel, 2, 3, 0, kIn, kList);
  UREAD2DINT(ia, kLabel, 2, 3, 0, kIn, kList);
  UREAD2DINT(ia, kLabel, 2, 3, 0, kIn, kList);
  const std::string got = listing();

  open_output(8, "ref.txt");
  Unit& ref = *units().get(8);
  const std::string head = "\n\n\n           " + kLabel + "\n READING ON UNIT   10 WITH FORMAT: (FREE)              \n";
  ref.write(" " + head.substr(0));
  UPRINTWRAP(a, kLabel, 0, 0, 3, 2, 0, 12, 8);
  ref.write(" " + head);
  UPRINTINTARRAY(ia, 3, 2, 6, 8);
  ref.write(" " + head);
  UPRINTINTARRAY(ia, 3, 2, 3, 8);
  ref.flush();
  EXPECT_EQ(rtrimmed_lines(got), rtrimmed_lines(dir.read("ref.txt")));
}

TEST_F(ArrayRead, NegativePrintCodePrintsNothing) {
  input("INTERNAL 1.0 (FREE) -1\n1 2 3\n4 5 6\nINTERNAL 1 (FREE) -2\n1 2 3\n4 5 6\n");
  std::vector<float> a(6);
  std::vector<std::int32_t> ia(6);
  UREAD2DREAL(a, kLabel, 2, 3, 0, kIn, kList);
  UREAD2DINT(ia, kLabel, 2, 3, 0, kIn, kList);
  EXPECT_EQ(rtrimmed_lines(listing()).size(), 10u);  // the two headers only
}

// ---- where each value stands ----------------------------------------------------

TEST_F(ArrayRead, EveryValueKnowsTheLineItStandsOn) {
  struct Case {
    const char* name;
    std::string record;
    std::function<void()> extra;
    std::string file;               // where the values stand
    std::vector<long> lines;        // of the 6 values (3 columns x 2 rows)
  } cases[] = {
      {"constant: its control record", "CONSTANT 2.0\n", [] {}, "in.txt", {1, 1, 1, 1, 1, 1}},
      {"free rows on their lines", "INTERNAL 1.0 (FREE) -1\n1 2 3\n4 5 6\n", [] {}, "in.txt", {2, 2, 2, 3, 3, 3}},
      {"a row over two lines", "INTERNAL 1.0 (FREE) -1\n1 2\n3\n4\n5 6\n", [] {}, "in.txt", {2, 2, 3, 4, 5, 5}},
      {"a repeat count", "INTERNAL 1.0 (FREE) -1\n3*1\n2*4\n5\n", [] {}, "in.txt", {2, 2, 2, 3, 3, 4}},
      {"formatted rows", "INTERNAL 1.0 (2F4.0) -1\n   1   2\n   3\n   4   5\n   6\n", [] {}, "in.txt",
       {2, 2, 3, 4, 4, 5}},
      {"an OPEN/CLOSE file", "OPEN/CLOSE " + dir.file("oc.txt") + " 1.0 (FREE) -1\n",
       [&] { dir.write("oc.txt", "1 2 3\n\n4 5 6\n"); }, "oc.txt", {1, 1, 1, 3, 3, 3}},
      {"an EXTERNAL unit", "EXTERNAL 31 1.0 (FREE) -1\n", [&] { open_input(31, "ext.txt", "x\n1 2 3\n4 5 6\n"); },
       "ext.txt", {2, 2, 2, 3, 3, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    units().close(31);
    c.extra();
    if (c.name == std::string("an EXTERNAL unit")) next_line(31);  // the first line is not the array's
    input(c.record);
    std::vector<float> a(6);
    ValuePlaces where;
    UREAD2DREAL(a, kLabel, 2, 3, 1, kIn, kList, &where);
    for (std::size_t n = 0; n < 6; ++n) {
      const InputPlace p = where.at(n);
      EXPECT_EQ(p.file, dir.file(c.file)) << "value " << n;
      EXPECT_EQ(p.line, c.lines[n]) << "value " << n;
    }
  }
}

TEST_F(ArrayRead, OneDimensionalAndIntegerValuesKnowTheirLines) {
  input("INTERNAL 1.0 (FREE) -1\n1 2\n3\nINTERNAL 1 (FREE) -1\n1 2 3\n4 5 6\n");
  std::vector<float> a(3);
  ValuePlaces where;
  UREAD1DREAL(a, kLabel, 3, kIn, kList, &where);
  EXPECT_EQ(where.at(1).line, 2);
  EXPECT_EQ(where.at(2).line, 3);
  std::vector<std::int32_t> ia(6);
  UREAD2DINT(ia, kLabel, 2, 3, 1, kIn, kList, &where);  // the record is reset for each read
  EXPECT_EQ(where.at(0).line, 5);
  EXPECT_EQ(where.at(5).line, 6);
}

TEST_F(ArrayRead, BinaryValuesStandInTheirFile) {
  open_input(31, "e.bin", binary_record<float>(3, 2, {1, 2, 3, 4, 5, 6}), FileForm::Binary);
  input("EXTERNAL 31 1.0 (BINARY) -1\n");
  std::vector<float> a(6);
  ValuePlaces where;
  UREAD2DREAL(a, kLabel, 2, 3, 1, kIn, kList, &where);
  EXPECT_EQ(where.at(4).file, dir.file("e.bin"));
  EXPECT_EQ(where.at(4).line, 0);  // no lines in a binary file
  EXPECT_EQ(place_text(where.at(4)), dir.file("e.bin"));
}

// A multiplier is held to the rule of a value read: what it makes of a
// finite value must be finite.
TEST_F(ArrayRead, AMultiplierThatOverflowsAValueStops) {
  input("\nINTERNAL 1e30 (FREE) -1\n1 2 3\n4 1e9 6\n");
  next_input_line();
  std::vector<float> a(6);
  const std::string list = expect_stop([&] { UREAD2DREAL(a, kLabel, 2, 3, 1, kIn, kList); });
  EXPECT_EQ(rtrimmed_lines(list).back(), " " + dir.file("in.txt") +
                                             ":2: INITIAL HEAD at row 2, column 2 times the multiplier 1e+30 is not "
                                             "a finite number, got 1e+09");
  input("INTERNAL -1e30 (FREE) -1\n1 1e10 3\n");
  open_listing(kList);
  std::vector<float> b(3);
  const std::string list1 = expect_stop([&] { UREAD1DREAL(b, kLabel, 3, kIn, kList); });
  EXPECT_EQ(rtrimmed_lines(list1).back(), " " + dir.file("in.txt") +
                                              ":1: INITIAL HEAD (value 2) times the multiplier -1e+30 is not a "
                                              "finite number, got 1e+10");
}

// ---- errors through the stop path ---------------------------------------------------

TEST_F(ArrayRead, BadFixedControlRecord) {
  input("INTERNL 1.0 (FREE) 0\n");
  std::vector<float> a(6);
  const std::string list = expect_stop([&] { UREAD2DREAL(a, kLabel, 2, 3, 2, kIn, kList); });
  const auto l = rtrimmed_lines(list);
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[1], " ERROR READING ARRAY CONTROL RECORD FOR " + kLabel + " FOR LAYER   2:");
  EXPECT_EQ(l[2], " INTERNL 1.0 (FREE) 0");
  EXPECT_EQ(l[3], at_line(dir.file("in.txt"), 1));
  EXPECT_EQ(last_stop().message, " ");
}

TEST_F(ArrayRead, BadFixedControlRecordOneDimensional) {
  input(fixed_rec(1, "x.0", "(FREE)", 0));
  std::vector<float> a(6);
  const std::string list = expect_stop([&] { UREAD1DREAL(a, kLabel, 6, kIn, kList); });
  const auto l = rtrimmed_lines(list);
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[1], " ERROR READING ARRAY CONTROL RECORD FOR " + kLabel + ":");
  EXPECT_EQ(l[3], at_line(dir.file("in.txt"), 1));
}

TEST_F(ArrayRead, IntegerConstantMustBeAnInteger) {
  input("CONSTANT 3.5\n");
  std::vector<std::int32_t> a(6);
  const std::string list = expect_stop([&] { UREAD2DINT(a, kLabel, 2, 3, 1, kIn, kList); });
  EXPECT_NE(list.find("ERROR CONVERTING \"3.5\" TO AN INTEGER"), std::string::npos) << list;
}

TEST_F(ArrayRead, ExternalUnitNotOpen) {
  input("EXTERNAL 44 1.0 (FREE) 0\n");
  std::vector<float> a(6);
  const std::string list = expect_stop([&] { UREAD2DREAL(a, kLabel, 2, 3, 1, kIn, kList); });
  EXPECT_EQ(rtrimmed_lines(list),
            (std::vector<std::string>{" External unit   44 is not open", at_line(dir.file("in.txt"), 1),
                                      " name a file on unit 44 in the name file (type DATA, or DATA(BINARY) for "
                                      "binary input)"}));
  EXPECT_EQ(last_stop().message, "External unit   44 is not open");
}

TEST_F(ArrayRead, OpenCloseFileMissing) {
  const std::string name = dir.file("nothere.dat");
  input("OPEN/CLOSE " + name + " 1.0 (FREE) 0\n");
  std::vector<float> a(6);
  const std::string list = expect_stop([&] { UREAD2DREAL(a, kLabel, 2, 3, 1, kIn, kList); });
  const auto l = rtrimmed_lines(list);
  ASSERT_GE(l.size(), 1u);
  EXPECT_EQ(l.back(), " " + dir.file("in.txt") + ":1: the OPEN/CLOSE file of INITIAL HEAD must open for reading, got \"" +
                          name + "\": No such file or directory");
  // the one-dimensional reader as well
  input("OPEN/CLOSE " + name + " 1.0 (FREE) 0\n");
  open_listing(kList);
  const std::string list1 = expect_stop([&] { UREAD1DREAL(a, kLabel, 6, kIn, kList); });
  EXPECT_NE(list1.find(name), std::string::npos) << list1;
}

TEST_F(ArrayRead, BinaryHeaderShapeMismatch) {
  open_input(31, "e.bin", binary_record<float>(4, 3, std::vector<float>(12, 1.0f)), FileForm::Binary);
  input("EXTERNAL 31 1.0 (BINARY) -1\n");
  std::vector<float> a(6);
  const std::string list = expect_stop([&] { UREAD2DREAL(a, kLabel, 2, 3, 1, kIn, kList); });
  const std::string last = rtrimmed_lines(list).back();
  EXPECT_EQ(last, " " + dir.file("e.bin") +
                      ": the binary array header for INITIAL HEAD must give its 3 columns and 2 rows, got 4 columns "
                      "and 3 rows");
}

TEST_F(ArrayRead, ShortBinaryArray) {
  const std::string rec = binary_record<std::int32_t>(3, 2, {1, 2, 3, 4, 5, 6});
  open_input(31, "e.bin", rec.substr(0, rec.size() - 2), FileForm::Binary);
  input("EXTERNAL -31 1 (FREE) -1\n");
  std::vector<std::int32_t> a(6);
  const std::string list = expect_stop([&] { UREAD2DINT(a, kLabel, 2, 3, 1, kIn, kList); });
  EXPECT_NE(list.find(dir.file("e.bin") + ": 6 binary values of INITIAL HEAD expected, got end of file"),
            std::string::npos)
      << list;
}

TEST_F(ArrayRead, StopsOnBadValues) {
  // Each message names the file and line, and the value where there is one.
  // A stop in the middle of the values is followed by what was being read
  // and how far it had come.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> in_message;
    std::vector<std::string> notes = {};
  } cases[] = {
      {"short free array", "INTERNAL 1.0 (FREE) 0\n1 2 3\n4 5\n",
       {"in.txt:3: another line of values expected (free format), got end of file"},
       {"while reading the array \"INITIAL HEAD\" for layer 1 (array control record at in.txt:1): 5 of 6 values read",
        "row 2 of 2, from line 3: 2 of its 3 values read"}},
      {"non-numeric free value", "INTERNAL 1.0 (FREE) 0\n1 2 3\n4 x 6\n",
       {"in.txt:3: cannot read a value as a real number (free format), got \"x\""},
       {": 4 of 6 values read", "row 2 of 2, from line 3: 1 of its 3 values read"}},
      {"non-numeric formatted value", "INTERNAL 1.0 (3F4.0) 0\n   1   2   3\n   4   x   6\n",
       {"in.txt:3: cannot read a value as a real number under F4.0 (format (3F4.0)), got \"   x\""},
       {": 4 of 6 values read", "row 2 of 2, from line 3: 1 of its 3 values read"}},
      {"short formatted array", "INTERNAL 1.0 (3F4.0) 0\n   1   2   3\n",
       {"in.txt:2: another line of values expected (format (3F4.0)), got end of file"},
       {": 3 of 6 values read", "row 2 of 2, from line 3: 0 of its 3 values read"}},
      // a row short of a value takes the next row's first line
      {"short row", "INTERNAL 1.0 (FREE) 0\n1 2\n4 5 6\nINTERNAL 1.0 (FREE) 0\n",
       {"in.txt:4: cannot read a value as a real number (free format), got \"INTERNAL\""},
       {"(array control record at in.txt:1): 3 of 6 values read", "row 2 of 2, from line 4: 0 of its 3 values read",
        "row 1 ran on from line 2 to line 3: a value of that row may be missing"}},
      {"free keyword in lower case in the fixed form", fixed_rec(10, "1.0", "(free)", 0) + "1 2 3\n4 5 6\n",
       {"(free)"}},
      // The first word runs on into the format field, which stays as typed.
      {"free keyword in lower case after a full multiplier field",
       "        10123456.789(free)                       0\n1 2 3\n4 5 6\n", {"(free)"}},
      {"blank format", "INTERNAL 1.0\n1 2 3\n4 5 6\n",
       {"in.txt:1: the array control record for INITIAL HEAD needs a format, got a blank format field"}},
      {"binary from the text input file", "INTERNAL 1.0 (BINARY) 0\n",
       {"in.txt:1: binary input for INITIAL HEAD needs a unit open as a binary file, got unit 10, a text file"}},
      {"end of file instead of the control record", "",
       {"in.txt: the array control record for INITIAL HEAD expected, got end of file"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_listing(kList);
    input(c.text);
    std::vector<float> a(6);
    const std::string list = expect_stop([&] { UREAD2DREAL(a, kLabel, 2, 3, 1, kIn, kList); });
    auto l = rtrimmed_lines(list);
    const std::string folder = dir.path().string() + "/";
    for (auto n = c.notes.rbegin(); n != c.notes.rend(); ++n) {
      ASSERT_FALSE(l.empty());
      std::string line = l.back();
      for (std::size_t p = line.find(folder); p != std::string::npos; p = line.find(folder)) line.erase(p, folder.size());
      EXPECT_NE(line.find(*n), std::string::npos) << *n << " in: " << line;
      l.pop_back();
    }
    if (c.notes.empty() && !l.empty()) {
      EXPECT_EQ(l.back().find("while reading the array"), std::string::npos) << "a note after a record's fault";
    }
    // A message whose text is given as it stands is followed by its place.
    if (!l.empty() && l.back().rfind("  at ", 0) == 0) {
      EXPECT_EQ(l.back(), at_line(dir.file("in.txt"), 1));
      l.pop_back();
    }
    ASSERT_FALSE(l.empty());
    for (const auto& part : c.in_message) EXPECT_NE(l.back().find(part), std::string::npos) << part << " in: " << l.back();
  }
}

TEST_F(ArrayRead, BinaryFormatInOneDimensionalReaderStops) {
  input("INTERNAL 1.0 (BINARY) 0\n");
  std::vector<float> a(6);
  expect_stop([&] { UREAD1DREAL(a, kLabel, 6, kIn, kList); });
}

TEST_F(ArrayRead, IntegerMultiplierOverflowStops) {
  input("INTERNAL 1000 (FREE) -1\n1 2 3\n4 5 3000000\n");
  std::vector<std::int32_t> a(6);
  const std::string list = expect_stop([&] { UREAD2DINT(a, kLabel, 2, 3, 1, kIn, kList); });
  EXPECT_NE(list.find(dir.file("in.txt") +
                      ":1: a value of INITIAL HEAD times the multiplier 1000 must stay in the integer range, got 3000000"),
            std::string::npos)
      << list;
}

TEST_F(ArrayRead, ArrayTooSmallForItsShapeStops) {
  input("CONSTANT 1.0\n");
  std::vector<float> a(5);
  expect_stop([&] { UREAD2DREAL(a, kLabel, 2, 3, 1, kIn, kList); });
  EXPECT_EQ(a, std::vector<float>(5, 0.0f));
}

// ---- large free-form arrays: blocks of lines converted on the threads -----------
//
// A large free-form array is read a block of lines at a time and its lines
// converted on the pool's threads.  What it reads must be, to the bit, what
// one free-form read a row gives (a FreeReader on the same lines, row by
// row, is the reference here), on any number of threads: the values, the
// place of each value, where the unit stands after the array, and the
// message and notes of a bad value or a short file.

// The values text of an array of nrow rows of ncol values, a few values a
// line, each row on lines of its own; `special(row, col)` may give the text
// of a value instead of the plain one.  lines[n] is the line (1-based,
// counted from the file's first line, the control record being line 1) of
// the token of value n.  A per_line below 0 ends the lines after 1 to
// -per_line values (a fixed pattern) and puts a blank line after every
// third row.
struct BigArray {
  std::string text;
  std::vector<long> lines;
};

BigArray big_array(int nrow, int ncol, const std::function<std::string(int, int)>& special, int per_line = 9,
                   const char* eol = "\n") {
  BigArray b;
  std::mt19937 rng(4711);
  long line = 2;
  for (int i = 0; i < nrow; ++i) {
    for (int j = 0; j < ncol; ++j) {
      std::string t = special(i, j);
      if (t.empty()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(rng() % 2000000) / 1000.0 - 1000.0);
        t = buf;
      }
      b.text += t;
      b.lines.push_back(line);
      const bool end = per_line > 0 ? (j + 1) % per_line == 0 || j + 1 == ncol
                                    : (i * 31 + j * 17) % -per_line == 0 || j + 1 == ncol;
      if (end) {
        b.text += eol;
        ++line;
      } else {
        b.text += (j % 4 == 1) ? ", " : (j % 4 == 2 ? "\t" : " ");
      }
    }
    if (per_line < 0 && i % 3 == 0) {
      b.text += eol;
      ++line;
    }
  }
  return b;
}

// The reference: one FreeReader a row over the same lines, as a small array
// is read.
template <class T>
std::vector<T> rows_one_read_each(const std::string& values, int nrow, int ncol) {
  StringLines src(values, "ref");
  std::vector<T> v(static_cast<std::size_t>(nrow) * static_cast<std::size_t>(ncol), T{});
  for (int i = 0; i < nrow; ++i) {
    FreeReader fr(src);
    fr.read(std::span<T>(v).subspan(static_cast<std::size_t>(i) * ncol, static_cast<std::size_t>(ncol)));
    fr.finish();
  }
  return v;
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class BigArrayRead : public ArrayRead {
 protected:
  test::EveryThread threads_;  // every thread takes part, even in a small block
};

constexpr int kThreadCounts[] = {1, 3, 8};

// Awkward numbers amid plain ones, and the separators and line layouts of
// free form: each array is read as one read a row reads it, on 1, 3 and 8
// threads, and the line after it is the next one read.
TEST_F(BigArrayRead, ValuesAsOneReadARowReadsThem) {
  // Texts and the values they stand for (a float's nearest value).
  struct Form {
    const char* text;
    float value;
  };
  const Form forms[] = {{"1.5D3", 1500.0f},     {"1.5d-3", 1.5e-3f},   {"1.5+3", 1500.0f},  {"2.5-1", 0.25f},
                        {"+2.5", 2.5f},         {"-0.0", -0.0f},       {".5", 0.5f},        {"7.", 7.0f},
                        {"1.E2", 100.0f},       {"16777217", 16777216.0f}, {"3.4028234e38", 3.4028234e38f},
                        {"1e-40", 1e-40f},      {"0.1000000000001", 0.1f}, {"-12", -12.0f}, {"1.0E+05", 1.0e5f},
                        {"123456789.5", 123456792.0f}};
  constexpr int kForms = static_cast<int>(std::size(forms));
  struct Case {
    const char* name;
    int nrow, ncol, per_line;
    const char* eol;
    std::function<std::string(int, int)> special;
  } cases[] = {
      {"plain values", 60, 90, 9, "\n", [](int, int) { return std::string(); }},
      {"awkward numbers every few values", 60, 90, 9, "\n",
       [&](int i, int j) { return (i * 7 + j) % 5 == 0 ? std::string(forms[(i + j) % kForms].text) : std::string(); }},
      {"CR LF line ends, rows over several blocks", 220, 131, 10, "\r\n", [](int, int) { return std::string(); }},
      {"one value a line", 30, 200, 1, "\n", [](int, int) { return std::string(); }},
      {"whole rows on one line", 80, 300, 300, "\n", [](int, int) { return std::string(); }},
      // what only a read of its own takes: from that row on, a read a row
      {"repeat counts in row 35", 60, 90, 9, "\n",
       [](int i, int j) { return i == 35 && j == 3 ? std::string("2*4.5") : std::string(); }},
      {"a null value in row 50", 60, 90, 9, "\n",
       [](int i, int j) { return i == 50 && j == 20 ? std::string(",,") : std::string(); }},
      {"a slash ends row 12 on its last line", 60, 90, 9, "\n",
       [](int i, int j) { return i == 12 && j == 84 ? std::string("/") : std::string(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BigArray b = big_array(c.nrow, c.ncol, c.special, c.per_line, c.eol);
    // Where a repeat count or null value shifts the values, the row takes
    // values from its next line: the reference knows.
    const std::vector<float> want = rows_one_read_each<float>(b.text, c.nrow, c.ncol);
    for (int nt : kThreadCounts) {
      SCOPED_TRACE("threads " + std::to_string(nt));
      threads_.use(nt);
      const std::string second = "INTERNAL 1.0 (FREE) -1\n" + b.text;
      input("INTERNAL 1.0 (FREE) -1\n" + b.text + second + "NEXT RECORD\n");
      for (int pass = 0; pass < 2; ++pass) {
        std::vector<float> a(want.size(), -1.0f);
        UREAD2DREAL(a, kLabel, c.nrow, c.ncol, 1, kIn, kList);
        std::size_t bad = 0;
        for (std::size_t n = 0; n < a.size(); ++n)
          if (!same_bits(a[n], want[n]) && bad++ < 5)
            ADD_FAILURE() << "pass " << pass << " value " << n << ": read " << a[n] << ", want " << want[n];
        ASSERT_EQ(bad, 0u);
      }
      EXPECT_EQ(next_input_line(), "NEXT RECORD");
    }
  }
  // The awkward numbers stand for their values (not only for the reference's).
  {
    const BigArray b = big_array(60, 90, cases[1].special);
    const std::vector<float> got = rows_one_read_each<float>(b.text, 60, 90);
    threads_.use(3);
    input("INTERNAL 1.0 (FREE) -1\n" + b.text);
    std::vector<float> a(got.size());
    UREAD2DREAL(a, kLabel, 60, 90, 1, kIn, kList);
    int seen = 0;
    for (int i = 0; i < 60; ++i)
      for (int j = 0; j < 90; ++j)
        if ((i * 7 + j) % 5 == 0) {
          const Form& f = forms[(i + j) % kForms];
          EXPECT_TRUE(same_bits(a[static_cast<std::size_t>(i) * 90 + j], f.value))
              << f.text << " read as " << a[static_cast<std::size_t>(i) * 90 + j];
          ++seen;
        }
    EXPECT_GT(seen, 1000);
  }
}

// Integers, the one-dimensional reader and OPEN/CLOSE files (values from
// the first line, the last line without a line end, a byte-order mark
// before the first line) the same way.
TEST_F(BigArrayRead, IntegersOneDimensionalAndOpenClose) {
  std::string ints;
  std::vector<std::int32_t> want;
  for (int n = 0; n < 6000; ++n) {
    const std::int32_t v = n % 97 == 0 ? (n % 2 ? 2147483647 : -2147483647 - 1) : (n * 7919) % 2001 - 1000;
    want.push_back(v);
    ints += (n % 13 == 0 && v >= 0 ? "+" : "") + std::to_string(v) + ((n + 1) % 25 == 0 ? "\n" : " ");
  }
  BigArray reals = big_array(1, 5000, [](int, int j) { return j == 4321 ? std::string("1.5D3") : std::string(); });
  const std::vector<float> want_r = rows_one_read_each<float>(reals.text, 1, 5000);
  std::string last = reals.text;
  last.pop_back();  // no line end after the last line
  dir.write("oc.txt", last);
  dir.write("bom.txt", "\xEF\xBB\xBF" + reals.text);  // a byte-order mark before the first line
  for (int nt : kThreadCounts) {
    SCOPED_TRACE("threads " + std::to_string(nt));
    threads_.use(nt);
    input("INTERNAL 1 (FREE) -1\n" + ints + "INTERNAL 1.0 (FREE) -1\n" + reals.text + "OPEN/CLOSE " +
          dir.file("oc.txt") + " 1.0 (FREE) -1\nOPEN/CLOSE " + dir.file("bom.txt") + " 1.0 (FREE) -1\nNEXT\n");
    std::vector<std::int32_t> ia(6000, -1);
    UREAD2DINT(ia, kLabel, 60, 100, 1, kIn, kList);
    EXPECT_EQ(ia, want);
    std::vector<float> r(5000, -1.0f);
    UREAD1DREAL(r, kLabel, 5000, kIn, kList);
    EXPECT_EQ(std::memcmp(r.data(), want_r.data(), r.size() * sizeof(float)), 0);
    EXPECT_EQ(r[4321], 1500.0f);
    std::vector<float> oc(5000, -1.0f);
    UREAD2DREAL(oc, kLabel, 1, 5000, 1, kIn, kList);
    EXPECT_EQ(std::memcmp(oc.data(), want_r.data(), oc.size() * sizeof(float)), 0);
    std::vector<float> bom(5000, -1.0f);
    UREAD2DREAL(bom, kLabel, 1, 5000, 1, kIn, kList);
    EXPECT_EQ(std::memcmp(bom.data(), want_r.data(), bom.size() * sizeof(float)), 0);
    EXPECT_EQ(next_input_line(), "NEXT");
  }
}

// Each value knows its line, and a row that runs on past its first line is
// the one the note of a later stop names.
TEST_F(BigArrayRead, PlacesOfTheValues) {
  const struct {
    const char* name;
    int nrow, ncol, per_line;
  } cases[] = {
      {"ten values a line", 200, 131, 10},
      {"one value a line", 10, 600, 1},
      {"whole rows on one line", 40, 250, 250},
      {"lines of 1 to 7 values, blank lines between rows", 150, 97, -7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BigArray b = big_array(c.nrow, c.ncol, [](int, int) { return std::string(); }, c.per_line);
    for (int nt : kThreadCounts) {
      SCOPED_TRACE("threads " + std::to_string(nt));
      threads_.use(nt);
      input("INTERNAL 1.0 (FREE) -1\n" + b.text);
      std::vector<float> a(b.lines.size());
      ValuePlaces where;
      UREAD2DREAL(a, kLabel, c.nrow, c.ncol, 1, kIn, kList, &where);
      std::size_t bad = 0;
      for (std::size_t n = 0; n < a.size(); ++n)
        if (where.at(n).line != b.lines[n] && bad++ < 5)
          ADD_FAILURE() << "value " << n << " at line " << where.at(n).line << ", want " << b.lines[n];
      EXPECT_EQ(where.at(0).file, dir.file("in.txt"));
    }
  }
}

// The places kept as runs of lines: every value's line as a list of every
// mark gives it (the line of the last mark at or before the value), for
// marks in the patterns the readers make: lines of equal counts, uneven
// lines, lines without a value, a mark given again for the same value.
TEST(ValuePlaces, RunsOfLinesGiveTheLineOfEveryValue) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    std::vector<std::pair<std::size_t, long>> marks;
    std::size_t first = rng() % 3;
    long line = 1 + static_cast<long>(rng() % 5);
    const int regular = 1 + static_cast<int>(rng() % 12);
    for (int m = 0; m < 300; ++m) {
      marks.emplace_back(first, line);
      const unsigned r = rng() % 10;
      first += r < 6 ? regular : r < 8 ? rng() % 20 : 0;  // same first: given again
      line += r < 9 ? 1 : static_cast<long>(rng() % 3);      // 0: the same line goes on
    }
    ValuePlaces where;
    where.reset(InputPlace{"f.txt", 7});
    for (const auto& m : marks) where.mark(m.first, m.second);
    // The reference: the marks as a list, a mark on the line of the last
    // ignored and a mark for the same value taking the new line.
    std::vector<std::pair<std::size_t, long>> list;
    for (const auto& m : marks) {
      if (!list.empty() && list.back().second == m.second) continue;
      if (!list.empty() && list.back().first == m.first)
        list.back().second = m.second;
      else
        list.push_back(m);
    }
    std::size_t bad = 0;
    for (std::size_t n = 0; n < first + 5; ++n) {
      long want = 7;
      for (const auto& m : list)
        if (m.first <= n) want = m.second;
      const InputPlace p = where.at(n);
      if ((p.line != want || p.file != "f.txt") && bad++ < 5)
        ADD_FAILURE() << "value " << n << " at line " << p.line << ", want " << want;
    }
    ASSERT_EQ(bad, 0u);
  }
}

// A bad value or the end of the file deep in a large array: the message and
// notes of one read a row, on any number of threads.
TEST_F(BigArrayRead, BadValuesAndShortFilesStopAsARowReadDoes) {
  const int nrow = 200, ncol = 131;  // rows of 14 lines: the first block ends inside a row
  struct Case {
    const char* name;
    int row, col;
    const char* text;
    bool cut;  // the file ends before the value
    std::string message;
  } cases[] = {
      {"a word that is no number", 150, 77, "1.0x", false,
       "cannot read a value as a real number (free format), got \"1.0x\""},
      {"a value out of range", 3, 5, "1e39", false, "cannot read a value as a real number (free format), got \"1e39\""},
      {"a bad repeat count", 120, 0, "0*5", false, "cannot read a repeat count (free format), got \"0*5\""},
      {"the file ends in row 181", 180, 40, "", true, "another line of values expected (free format), got end of file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BigArray b = big_array(nrow, ncol, [&](int i, int j) {
      return i == c.row && j == c.col && !c.cut ? std::string(c.text) : std::string();
    }, 10);
    const std::size_t n = static_cast<std::size_t>(c.row) * ncol + c.col;
    long line = b.lines[n];
    if (c.cut) {  // the file ends with the line before the value's
      std::size_t at = 0;
      for (long l = 2; l < line; ++l) at = b.text.find('\n', at) + 1;
      b.text.resize(at);
      line -= 1;
    }
    const std::size_t in_row = static_cast<std::size_t>(c.col);
    const long row_from = b.lines[static_cast<std::size_t>(c.row) * ncol];
    for (int nt : kThreadCounts) {
      SCOPED_TRACE("threads " + std::to_string(nt));
      threads_.use(nt);
      open_listing(kList);
      input("INTERNAL 1.0 (FREE) 0\n" + b.text);
      std::vector<float> a(static_cast<std::size_t>(nrow) * ncol);
      const std::string list = expect_stop([&] { UREAD2DREAL(a, kLabel, nrow, ncol, 1, kIn, kList); });
      const std::string where = dir.file("in.txt") + ":" + std::to_string(line) + ": " + c.message;
      EXPECT_NE(list.find(where), std::string::npos) << where << " in:\n" << list;
      const std::string read = "(array control record at " + dir.file("in.txt") + ":1): " + std::to_string(n) +
                               " of " + std::to_string(a.size()) + " values read";
      EXPECT_NE(list.find(read), std::string::npos) << read << " in:\n" << list;
      const std::string row = "row " + std::to_string(c.row + 1) + " of " + std::to_string(nrow) + ", from line " +
                              std::to_string(row_from) + ": " + std::to_string(in_row) + " of its " +
                              std::to_string(ncol) + " values read";
      EXPECT_NE(list.find(row), std::string::npos) << row << " in:\n" << list;
      EXPECT_NE(list.find("row 1 ran on from line 2 to line 15"), std::string::npos) << list;
    }
  }
}

TEST(FixedField, CommaEndsAFieldEarly) {
  const std::string line = "12,3.5      7";
  std::size_t pos = 0;
  EXPECT_EQ(fixed_field(line, pos, 10), "12");
  EXPECT_EQ(pos, 3u);
  EXPECT_EQ(fixed_field(line, pos, 10), "3.5      7");
  EXPECT_EQ(pos, 13u);
  EXPECT_EQ(fixed_field(line, pos, 10), "");
}

}  // namespace
}  // namespace pel
