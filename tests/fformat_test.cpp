// Format texts: output against gfortran's (fixture), input editing, free-form
// reading, number fields and rejected texts.
#include "util/fformat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/run.h"
#include "util/stop.h"

using namespace pel;

namespace {

std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t a = 0;
  while (a < s.size()) {
    std::size_t b = s.find('\n', a);
    if (b == std::string::npos) b = s.size();
    out.push_back(s.substr(a, b - a));
    a = b + 1;
  }
  return out;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t a = 0;
  while (true) {
    std::size_t b = s.find(sep, a);
    if (b == std::string::npos) {
      out.push_back(s.substr(a));
      return out;
    }
    out.push_back(s.substr(a, b - a));
    a = b + 1;
  }
}

std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  std::string t;
  while (in >> t) w.push_back(t);
  return w;
}

// ---- writing: every case of cases.txt against gfortran's lines ------------------

TEST(FormatWrite, MatchesGfortranFixture) {
  const std::string dir = std::string(PELAGOR_TEST_DATA) + "/fformat/";
  const auto cases = split_lines(pel::test::read_file(dir + "cases.txt"));
  const auto expected = split_lines(pel::test::read_file(dir + "expected.txt"));
  ASSERT_FALSE(cases.empty());
  ASSERT_FALSE(expected.empty());

  // expected blocks: "#CASE n" then the lines
  std::vector<std::string> blocks;
  for (const auto& l : expected) {
    if (l.rfind("#CASE ", 0) == 0)
      blocks.emplace_back();
    else
      blocks.back() += l + "\n";
  }
  int n = 0;
  for (const auto& c : cases) {
    if (c.empty() || c[0] == '!') continue;
    ASSERT_LT(static_cast<std::size_t>(n), blocks.size());
    const auto parts = split(c, '|');
    ASSERT_EQ(parts.size(), 4u) << c;
    const std::string& kind = parts[0];
    const std::string& fmt = parts[2];
    const auto vals = words(parts[3]);
    std::string got;
    if (kind == "d") {
      std::vector<double> v;
      for (const auto& w : vals) v.push_back(std::strtod(w.c_str(), nullptr));
      got = fstr(fmt, v);
    } else if (kind == "f") {
      std::vector<float> v;
      for (const auto& w : vals) v.push_back(std::strtof(w.c_str(), nullptr));
      got = fstr(fmt, v);
    } else if (kind == "i") {
      std::vector<int> v;
      for (const auto& w : vals) v.push_back(std::atoi(w.c_str()));
      got = fstr(fmt, v);
    } else if (kind == "id") {
      std::vector<double> v;
      for (std::size_t k = 1; k < vals.size(); ++k) v.push_back(std::strtod(vals[k].c_str(), nullptr));
      got = fstr(fmt, std::atoi(vals[0].c_str()), v);
    } else if (kind == "a") {
      auto t = split(parts[3], ';');
      for (auto& x : t)
        while (!x.empty() && x.back() == ' ') x.pop_back();
      if (t.size() == 1) got = fstr(fmt, t[0]);
      if (t.size() == 2) got = fstr(fmt, t[0], t[1]);
      if (t.size() == 3) got = fstr(fmt, t[0], t[1], t[2]);
    } else {
      got = fstr(fmt);
    }
    EXPECT_EQ(got, blocks[static_cast<std::size_t>(n)]) << "case " << n + 1 << ": " << c;
    ++n;
  }
  EXPECT_EQ(static_cast<std::size_t>(n), blocks.size());
}

// Layout texts as the listing uses them.
TEST(FormatWrite, ListingLayouts) {
  // 1X,/ is a line holding one blank
  EXPECT_EQ(fstr("1X,/,1X,\"OPENING FILE ON UNIT \",I4,\":\",/,1X,A", 99, "name.dat"),
            " \n OPENING FILE ON UNIT   99:\n name.dat\n");
  EXPECT_EQ(fstr("1X,/,1X,A,\" =\",1P,G14.6", "            INITIAL HEAD", 3.5),
            " \n             INITIAL HEAD =   3.50000    \n");
  EXPECT_EQ(fstr("1X,\"SAVING \"\"\",A4,\"\"\"\"", "HEAD"), " SAVING \"HEAD\"\n");
  // a logical, and G for integers and texts
  EXPECT_EQ(fstr("L3,L2,G5.1,G4.1", true, false, 42, "ab"), "  T F   42  ab\n");
  // an integer under a real descriptor is written as its real value
  EXPECT_EQ(fstr("F6.2", 3), "  3.00\n");
  // several statements: each starts a line
  EXPECT_EQ(fstr("(I3)", std::vector<int>{}), "\n");
}

// A field keeps its blanks and loses only the line ends after it, also
// those of empty records a trailing slash makes.
TEST(FormatWrite, FieldWithoutLineEnds) {
  EXPECT_EQ(fstr_field("I7.7", 42), "0000042");
  EXPECT_EQ(fstr_field("1X,A,\" \"", "ab"), " ab ");
  EXPECT_EQ(fstr_field("I3,/,I3,/", 1, 2), "  1\n  2");
  EXPECT_EQ(fstr_field("I2", 123), "**");
  EXPECT_EQ(fstr_field("I3.3", 0), "000");
  EXPECT_EQ(fstr_field("I3.3", 7), "007");
  EXPECT_EQ(fstr_field("I3.3", -5), "***");
  EXPECT_EQ(fstr_field("I3.3", 1000), "***");
}

TEST(FormatWrite, WrongKindOfValueStops) {
  EXPECT_THROW(fstr("I5", 1.5), RunStop);
  EXPECT_THROW(fstr("F5.1", "text"), RunStop);
  EXPECT_THROW(fstr("A", 3), RunStop);
  EXPECT_THROW(fstr("(1X,\"NO DATA\")", 3), RunStop);
  // the resumption group holds no data item: fine until it is needed
  EXPECT_EQ(fstr("(\"T\",I2,2X,3(\"-\"))", 5), "T 5  ---\n");
  EXPECT_THROW(fstr("(\"T\",I2,2X,3(\"-\"))", 5, 6), RunStop);
  {
    StringLines src("1\n2\n", "t");
    FormatReader r(Format::get("(I2,(2X))"), src);
    std::int32_t a = 0, b = 0;
    r.read(a);
    EXPECT_THROW(r.read(b), RunStop);
  }
}

// A user's save layout of a few characters can repeat literals or blanks
// without end; the writer stops instead of building the line.
TEST(FormatWrite, RunawayLineWithoutValuesStops) {
  testing::internal::CaptureStdout();
  EXPECT_THROW(fstr("(999(999('abcdefghij')))", 1.5f), RunStop);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("FORMAT \"(999(999('abcdefghij')))\" PASSES MORE THAN 1000000 COLUMNS WITHOUT A VALUE"),
            std::string::npos) << out;
  // wide layouts that take values on the way are no runaway
  EXPECT_EQ(fstr("(100(5000X),F5.1)", 1.5).size(), 500006u);
  EXPECT_EQ(fstr("(300(5000X,F5.1))", std::vector<float>(300, 1.5f)).size(), 1501501u);
}

TEST(FormatWrite, CompiledTextIsCached) {
  const Format& a = Format::get("(10E13.5)");
  const Format& b = Format::get(std::string("(10E13.5)"));
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(a.text(), "(10E13.5)");
}

TEST(FormatWrite, LargeArrayUnderRepeatedDescriptor) {
  std::vector<float> v(1000 * 50);
  for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<float>(std::sin(static_cast<double>(k)) * 1e3);
  const std::string s = fstr("(10E13.5)", v);
  EXPECT_EQ(s.size(), v.size() / 10 * (130 + 1));
  // spot check: line 3, value 4
  const std::string field = s.substr(2 * 131 + 3 * 13, 13);
  EXPECT_EQ(field, fstr("E13.5", v[23]).substr(0, 13));
}

// ---- compile ------------------------------------------------------------------

TEST(FormatCompile, RejectsInvalidTexts) {
  const char* bad[] = {"(F10)", "(I)", "(10F12.0", "10F12.0)", "(Q5)", "('abc)", "(E12.4E0)",
                       "(0F5.1)", "(2(I3)", "(I5,,I3)", "(-1X)", "(T0)", "(FREE)", "(BINARY)",
                       "", "(,I3)", "(3)", "(I5.7)", "(E0.3)", "(G0.3)", "(A0)", "(5HAB)",
                       // items without a value that would be walked for hours
                       "(F10.0,100000(100000(1X)))", "(10000(10000(1X)),F10.0)", "(I5,3(99999999(/)))",
                       "(9999(9999(5000X)))"};
  for (const char* t : bad) {
    Format f;
    std::string err;
    EXPECT_FALSE(Format::try_compile(t, f, err)) << t;
    EXPECT_FALSE(err.empty()) << t;
  }
  const char* good[] = {"(10F12.0)", "10F12.0", "(1PE12.4)", "(1P10E12.4)", "(20I4)", "( 1X , I4 )",
                        "(10F12.0)   ", "(1X,I3,1X,20(1X,F5.1):/(5X,20(1X,F5.1)))", "(bn,f10.2,bz,tl3,tr2,t1)",
                        "(SP,SS,S,ES12.4E3,EN10.2,D12.4,G12.5E2,L2,A,A12,3/,:)", "(4HABCD,'it''s',\"q\"\"q\")",
                        "(2(3(I2)))", "(-2P,F8.2)", "(F10.0,999999(1X))", "(99999999(1000(F5.0)))"};
  for (const char* t : good) {
    Format f;
    std::string err;
    EXPECT_TRUE(Format::try_compile(t, f, err)) << t << ": " << err;
  }
}

TEST(FormatCompile, InvalidTextStopsThroughGet) {
  testing::internal::CaptureStdout();
  EXPECT_THROW(Format::get("(10F12)"), RunStop);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("(10F12)"), std::string::npos) << out;
}

TEST(FormatCompile, ReversionPointIsLastTopLevelGroup) {
  Format f;
  std::string err;
  ASSERT_TRUE(Format::try_compile("(1X,I3,2(F5.1),3(1X,(I2)))", f, err));
  EXPECT_EQ(f.reversion_point(), 5);  // 1X I3 ( F ) [3(
  ASSERT_TRUE(Format::try_compile("(10F12.0)", f, err));
  EXPECT_EQ(f.reversion_point(), 0);
}

// ---- fixed-format reading -------------------------------------------------------

template <class T>
std::vector<T> read_fmt(const std::string& fmt, const std::string& text, std::size_t n) {
  StringLines src(text, "test.dat");
  FormatReader r(Format::get(fmt), src);
  std::vector<T> v(n);
  r.read(std::span<T>(v));
  r.finish();
  return v;
}

TEST(FormatRead, RealFields) {
  struct Case {
    const char* fmt;
    const char* text;
    std::vector<double> want;
  } cases[] = {
      {"(3F5.2)", "12345  123 1.5", {123.45, 1.23, 1.5}},          // implied decimals
      {"(F6.0)", "1 2 3 ", {123.0}},                                 // blanks ignored
      {"(BZ,F6.0)", " 1 2 3", {10203.0}},                            // blanks as zeros
      {"(BZ,F6.2,BN,F6.2)", "  12    12  ", {12.0, 0.12}},
      {"(4F10.0)", "1.5E2     1.5D2     1.5-2     1.5q+2", {150.0, 150.0, 0.015, 150.0}},
      {"(2F10.2)", "125E1     -125d-1", {12.5, -0.125}},               // implied decimal with exponent
      {"(1P,F10.0,F10.0)", "12.5      12.5E0", {1.25, 12.5}},        // scale only without exponent
      {"(-2P,F10.0)", "1.5", {150.0}},
      {"(3F10.0)", "1.5,2.5,,", {1.5, 2.5, 0.0}},                    // comma ends a field
      {"(5F5.0)", "1", {1.0, 0.0, 0.0, 0.0, 0.0}},                   // short line padded
      {"(3F4.0)", "1.  2.  3.\n4.  5.\n6.", {1, 2, 3, 4, 5, 0, 6}},  // resumption on new lines
      {"(F5.0,/,F5.0)", "1.\n2.\n", {1.0, 2.0}},
      {"(F5.0,2/,F5.0)", "1.\nx\n2.\n", {1.0, 2.0}},
      {"(2E10.0,D10.0)", "1.5E2     25        -3", {150.0, 25.0, -3.0}},
      {"(2X,F3.0,T1,F2.0,TR2,F1.0)", "12345", {345.0, 12.0, 5.0}},
      {"(F3.0,TL2,F2.0)", "123", {123.0, 23.0}},
      {"(E10.3,G10.3,ES10.3,D10.3,EN10.3)", "12345     -12345    1.5       2.5E3     +7", {12.345, -12.345, 1.5, 2500.0, 0.007}},
      {"(F6.1)", "     -", {0.0}},
  };
  for (const auto& c : cases) {
    const auto v = read_fmt<double>(c.fmt, c.text, c.want.size());
    for (std::size_t k = 0; k < v.size(); ++k)
      EXPECT_DOUBLE_EQ(v[k], c.want[k]) << c.fmt << " \"" << c.text << "\" item " << k + 1;
  }
}

TEST(FormatRead, ScaleFactorPersistsAcrossLines) {
  const auto v = read_fmt<double>("(1P,F10.0)", "5\n5\n", 2);
  EXPECT_DOUBLE_EQ(v[0], 0.5);
  EXPECT_DOUBLE_EQ(v[1], 0.5);
}

TEST(FormatRead, IntegerFields) {
  EXPECT_EQ(read_fmt<std::int32_t>("(3I5)", "1,22,333", 3), (std::vector<std::int32_t>{1, 22, 333}));
  EXPECT_EQ(read_fmt<std::int32_t>("(4I3)", "  1 -2+ 31 2", 4), (std::vector<std::int32_t>{1, -2, 3, 12}));
  EXPECT_EQ(read_fmt<std::int32_t>("(BZ,2I3)", " 1  2 ", 2), (std::vector<std::int32_t>{10, 20}));
  EXPECT_EQ(read_fmt<std::int32_t>("(20I4)", "   1   2\n", 20)[1], 2);
}

TEST(FormatRead, FloatsRoundDirectlyFromText) {
  // just above the midpoint of 1 and the next float: rounding through double
  // would land on the midpoint and then on 1.0f
  const auto v = read_fmt<float>("(F20.0)", "1.0000000596046448", 1);
  EXPECT_EQ(v[0], std::nextafter(1.0f, 2.0f));
  EXPECT_EQ(read_fmt<float>("(F5.0)", "0.1", 1)[0], 0.1f);
}

TEST(FormatRead, TextFields) {
  StringLines src("ab  cdefgh\nxyz", "t");
  FormatReader r(Format::get("(A4,A2,A)"), src);
  std::string a, b, c;
  r.read(a);
  r.read(b);
  r.read(c);
  r.finish();
  EXPECT_EQ(a, "ab  ");
  EXPECT_EQ(b, "cd");
  EXPECT_EQ(c, "efgh");
  FormatReader r2(Format::get("(A6)"), src);
  std::string d;
  r2.read(d);
  EXPECT_EQ(d, "xyz   ");  // padded to the width
}

TEST(FormatRead, StatementsStartOnNewLines) {
  StringLines src("1 2 3\n4 5 6\n7\n8\n", "t");
  {
    FormatReader r(Format::get("(I2)"), src);
    std::int32_t v = 0;
    r.read(v);
    r.finish();
    EXPECT_EQ(v, 1);
  }
  {
    // The slash ends the line of 4 and begins the line of 7, which the end
    // of the statement passes over.
    FormatReader r(Format::get("(I2,/)"), src);
    std::int32_t v = 0;
    r.read(v);
    r.finish();
    EXPECT_EQ(v, 4);
  }
  FreeReader f(src);
  std::int32_t v = 0;
  f.read(v);
  EXPECT_EQ(v, 8);
}

// Where one statement of one value leaves the file (as gfortran leaves it).
TEST(FormatRead, SlashesAtTheEndOfAStatement) {
  struct Case {
    const char* fmt;
    const char* next;  // the line the next statement starts on
  } cases[] = {{"(F5.0)", "x"},         {"(F5.0,/)", "2."},  {"(F5.0,2/)", "3."},
               {"(F5.0,/,F5.0)", "2."}, {"(F5.0,:,/)", "x"},  {"(F5.0,/,:,/)", "2."}};
  for (const auto& c : cases) {
    StringLines src("1.\nx\n2.\n3.\n", "t");
    FormatReader r(Format::get(c.fmt), src);
    double v = 0;
    r.read(v);
    r.finish();
    std::string line;
    ASSERT_TRUE(src.next_line(line)) << c.fmt;
    EXPECT_EQ(line, c.next) << c.fmt;
  }
  // All values are in when the slash meets the end of the file: no error.
  StringLines src("1.\n", "t");
  FormatReader r(Format::get("(F5.0,/)"), src);
  double v = 0;
  r.read(v);
  r.finish();
  EXPECT_DOUBLE_EQ(v, 1.0);
}

TEST(FormatRead, BadFieldStopsWithLocation) {
  testing::internal::CaptureStdout();
  EXPECT_THROW(read_fmt<double>("(2F10.0)", "1.0       1.2.3", 2), RunStop);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("test.dat:1: cannot read a value as a real number under F10.0 (format (2F10.0)), got \"1.2.3\""),
            std::string::npos)
      << out;

  EXPECT_THROW(read_fmt<std::int32_t>("(I5)", "  1.5", 1), RunStop);
  EXPECT_THROW(read_fmt<std::int32_t>("(F5.1)", "  1.5", 1), RunStop);  // descriptor kind
  EXPECT_THROW(read_fmt<double>("(I5)", "  1", 1), RunStop);
  EXPECT_THROW(read_fmt<double>("(F0.2)", "1.5", 1), RunStop);  // no field to read
  EXPECT_THROW(read_fmt<double>("(F5.0)", "1E999", 1), RunStop);
  // Inf and NaN are words, not numbers of an input field.
  EXPECT_THROW(read_fmt<double>("(F10.0)", "  Infinity", 1), RunStop);
  EXPECT_THROW(read_fmt<double>("(F10.0)", "      -inf", 1), RunStop);
  EXPECT_THROW(read_fmt<double>("(F10.0)", "       NaN", 1), RunStop);
}

TEST(FormatRead, EndOfFileStops) {
  testing::internal::CaptureStdout();
  EXPECT_THROW(read_fmt<double>("(2F5.0)", "1.   2.\n", 3), RunStop);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("end of file"), std::string::npos) << out;
  EXPECT_THROW(read_fmt<double>("(F5.0)", "", 1), RunStop);
}

// ---- free-form reading -----------------------------------------------------------

template <class T>
std::vector<T> read_free(const std::string& text, std::vector<T> v) {
  StringLines src(text, "free.dat");
  FreeReader r(src);
  r.read(std::span<T>(v));
  r.finish();
  return v;
}

TEST(FreeRead, SeparatorsRepeatsAndNulls) {
  using V = std::vector<double>;
  struct Case {
    const char* text;
    V init, want;
  } cases[] = {
      {"1 2,3 , 4\t5", V(5, -1), {1, 2, 3, 4, 5}},
      {"3*1.5 2*  7", V(6, -1), {1.5, 1.5, 1.5, -1, -1, 7}},
      {"1,,3", V(3, -1), {1, -1, 3}},
      {",5", V(2, -1), {-1, 5}},
      {"1, , 3", V(3, -1), {1, -1, 3}},
      {"1 2 / 9 9", V(4, -1), {1, 2, -1, -1}},
      {"1 2/", V(3, -1), {1, 2, -1}},
      {"1\n\n  2\n3 4 99 99", V(4, -1), {1, 2, 3, 4}},
      {"1,\n2", V(2, -1), {1, 2}},                 // comma then line end: one separator
      {"1 ,\n,2", V(3, -1), {1, -1, 2}},
      {"1.0D-3 1.5-3 +2 .5 5. -1e2 2*1d1", V(8, -1), {1e-3, 1.5e-3, 2, 0.5, 5, -100, 10, 10}},
      {"2*3,4", V(3, -1), {3, 3, 4}},
  };
  for (const auto& c : cases) {
    const V v = read_free(c.text, c.init);
    for (std::size_t k = 0; k < v.size(); ++k)
      EXPECT_DOUBLE_EQ(v[k], c.want[k]) << "\"" << c.text << "\" item " << k + 1;
  }
}

TEST(FreeRead, IntegersAndFloats) {
  EXPECT_EQ(read_free<std::int32_t>("1 -2 +3 2*4", std::vector<std::int32_t>(5)),
            (std::vector<std::int32_t>{1, -2, 3, 4, 4}));
  EXPECT_EQ(read_free<float>("1.0000000596046448", std::vector<float>(1))[0], std::nextafter(1.0f, 2.0f));
  EXPECT_EQ(read_free<float>("0.1 1.0d-1", std::vector<float>(2)), (std::vector<float>{0.1f, 0.1f}));
}

TEST(FreeRead, RestOfLinePassedOver) {
  StringLines src("1 2 3\n4\n", "t");
  {
    FreeReader r(src);
    std::vector<double> v(2);
    r.read(std::span<double>(v));
    r.finish();
  }
  FreeReader r(src);
  double x = 0;
  r.read(x);
  EXPECT_DOUBLE_EQ(x, 4.0);
}

TEST(FreeRead, ErrorsStop) {
  testing::internal::CaptureStdout();
  EXPECT_THROW(read_free<std::int32_t>("1 3.0", std::vector<std::int32_t>(2)), RunStop);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("free.dat:1: cannot read a value as an integer (free format), got \"3.0\""), std::string::npos)
      << out;

  testing::internal::CaptureStdout();
  EXPECT_THROW(read_free<double>("1 2\n3", std::vector<double>(4)), RunStop);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("free.dat:2: another line of values expected (free format), got end of file"), std::string::npos)
      << out;

  EXPECT_THROW(read_free<double>("abc", std::vector<double>(1)), RunStop);
  EXPECT_THROW(read_free<double>("0*5", std::vector<double>(1)), RunStop);
  EXPECT_THROW(read_free<double>("1e999", std::vector<double>(1)), RunStop);
  EXPECT_THROW(read_free<float>("1e39", std::vector<float>(1)), RunStop);
  EXPECT_THROW(read_free<std::int32_t>("3000000000", std::vector<std::int32_t>(1)), RunStop);
  for (const char* w : {"inf", "-Infinity", "nan", "NaN(1)", "2*nan"}) {
    EXPECT_THROW(read_free<double>(w, std::vector<double>(2)), RunStop) << w;
    EXPECT_THROW(read_free<float>(w, std::vector<float>(2)), RunStop) << w;
  }
}

TEST(FreeRead, TextItems) {
  struct Case {
    const char* text;
    std::vector<std::string> want;  // "?" marks an item left unchanged
  } cases[] = {
      {"abc DEF,g_h/ignored", {"abc", "DEF", "g_h", "?"}},
      {"'a b, c/d' \"x\"", {"a b, c/d", "x"}},
      {"'it''s' \"say \"\"hi\"\"\"", {"it's", "say \"hi\""}},
      {"'no closing quote, to the end", {"no closing quote, to the end"}},
      {"2*'a b' c", {"a b", "a b", "c"}},
      {"2*w ,, 'x'", {"w", "w", "?", "x"}},
      {"''  'q'", {"", "q"}},
      {"'ab'cd", {"ab", "cd"}},
  };
  for (const auto& c : cases) {
    StringLines src(c.text, "t");
    FreeReader r(src);
    for (std::size_t k = 0; k < c.want.size(); ++k) {
      std::string v = "?";
      r.read(v);
      EXPECT_EQ(v, c.want[k]) << "\"" << c.text << "\" item " << k + 1;
    }
  }
  // Texts and numbers in one read, over two lines.
  StringLines src("'HK 1'\n  2.5 7 rest\nnext", "t");
  {
    FreeReader r(src);
    std::string name;
    double v = 0;
    std::int32_t n = 0;
    r.read(name);
    r.read(v);
    r.read(n);
    r.finish();
    EXPECT_EQ(name, "HK 1");
    EXPECT_DOUBLE_EQ(v, 2.5);
    EXPECT_EQ(n, 7);
  }
  FreeReader r(src);
  std::string w;
  r.read(w);
  EXPECT_EQ(w, "next");
}

TEST(FreeRead, TryReadReportsInsteadOfStopping) {
  struct Case {
    const char* text;
    bool eof;
    std::vector<std::string> in_error;
  } cases[] = {
      {"name abc", false, {"t:1: cannot read a value as a real number (free format), got \"abc\""}},
      {"name 0*5", false, {"t:1: cannot read a repeat count (free format), got \"0*5\""}},
      {"name 1e39", false, {"\"1e39\""}},
      {"name\n\n", true, {"t:2: another line of values expected (free format), got end of file"}},
      {"", true, {"t: another line of values expected (free format), got end of file"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    StringLines src(c.text, "t");
    FreeReader r(src);
    std::string name = "?";
    float v = -1.0f;
    const bool ok = r.try_read(name) && r.try_read(v);
    EXPECT_FALSE(ok);
    EXPECT_EQ(r.end_of_file(), c.eof);
    EXPECT_FLOAT_EQ(v, -1.0f);  // the item is left as it was
    for (const auto& m : c.in_error) EXPECT_NE(r.error().find(m), std::string::npos) << r.error();
  }
  // Good values read as read() reads them; null values leave the items.
  StringLines src("k 1.5d0 ,, 3 /", "t");
  FreeReader r(src);
  std::string name;
  double a = 0, b = -1;
  std::int32_t n = 0, m = -7;
  EXPECT_TRUE(r.try_read(name) && r.try_read(a) && r.try_read(b) && r.try_read(n) && r.try_read(m));
  EXPECT_EQ(name, "k");
  EXPECT_DOUBLE_EQ(a, 1.5);
  EXPECT_DOUBLE_EQ(b, -1);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(m, -7);

  // read() stops with the same message.
  testing::internal::CaptureStdout();
  StringLines bad("x abc", "t");
  FreeReader s(bad);
  std::string x;
  double y = 0;
  s.read(x);
  EXPECT_THROW(s.read(y), RunStop);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("t:1: cannot read a value as a real number (free format), got \"abc\""), std::string::npos) << out;
}

// ---- number fields ------------------------------------------------------------

TEST(NumberFields, Integers) {
  struct Case {
    const char* f;
    bool ok;
    std::int32_t v;
  } cases[] = {{"12", true, 12},          {"  -12 ", true, -12},     {"+7", true, 7},
               {"", true, 0},             {"     ", true, 0},        {"1 2", true, 12},
               {"3.0", false, 0},         {"1e2", false, 0},         {"-", false, 0},
               {"2147483647", true, 2147483647}, {"-2147483648", true, -2147483647 - 1},
               {"2147483648", false, 0},  {"12a", false, 0},         {"--1", false, 0}, {"+", false, 0}};
  for (const auto& c : cases) {
    std::int32_t v = -99;
    EXPECT_EQ(parse_int_field(c.f, v), c.ok) << "\"" << c.f << "\"";
    if (c.ok) {
      EXPECT_EQ(v, c.v) << "\"" << c.f << "\"";
    }
  }
  std::int64_t big = 0;
  EXPECT_TRUE(parse_int_field("-9223372036854775808", big));
  EXPECT_EQ(big, INT64_MIN);
  EXPECT_FALSE(parse_int_field("9223372036854775808", big));
  std::int32_t bz = 0;
  EXPECT_TRUE(parse_int_field(" 1 ", bz, true));
  EXPECT_EQ(bz, 10);
}

TEST(NumberFields, Reals) {
  struct Case {
    const char* f;
    bool ok;
    double v;
  } cases[] = {{"7", true, 7},        {"1.5D2", true, 150},   {"2.", true, 2},        {".5", true, 0.5},
               {"1.5-3", true, 1.5e-3}, {"1.5+3", true, 1500}, {"-1.0e-3", true, -1e-3}, {"1.0Q1", true, 10},
               {"", true, 0},         {"   ", true, 0},       {" 1 . 5 ", true, 1.5},  {"1.2.3", false, 0},
               {"1.5e", false, 0},    {"e5", false, 0},       {".", true, 0},          {"1,5", false, 0},
               {"abc", false, 0},     {"1e400", false, 0},    {"1e-400", true, 0},     {"1.5E+", false, 0},
               {"1.000000000000000000000000000000", true, 1.0}, {"-", true, 0}, {"+.", true, 0},
               {"inf", false, 0},     {"-Infinity", false, 0}, {"NaN", false, 0}};
  for (const auto& c : cases) {
    double v = -99;
    EXPECT_EQ(parse_real_field(c.f, v), c.ok) << "\"" << c.f << "\"";
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.v) << "\"" << c.f << "\"";
    }
  }
  double v = 0;
  EXPECT_TRUE(parse_real_field("12345", v, 2));
  EXPECT_DOUBLE_EQ(v, 123.45);
  EXPECT_TRUE(parse_real_field("123.45", v, 2));
  EXPECT_DOUBLE_EQ(v, 123.45);
  EXPECT_TRUE(parse_real_field("5", v, 0, 1));
  EXPECT_DOUBLE_EQ(v, 0.5);
  EXPECT_TRUE(parse_real_field("5E0", v, 0, 1));
  EXPECT_DOUBLE_EQ(v, 5.0);
  float f = 0;
  EXPECT_FALSE(parse_real_field("1e39", f));
  EXPECT_TRUE(parse_real_field("3.4e38", f));
  EXPECT_EQ(f, 3.4e38f);
  // Below the smallest value of the type reads as zero however it is
  // written; leading zeros do not make a value large.
  const std::string zeros(50, '0');
  f = -1;
  EXPECT_TRUE(parse_real_field("0." + zeros + "1", f));
  EXPECT_EQ(f, 0.0f);
  f = -1;
  EXPECT_TRUE(parse_real_field(zeros + "1e-50", f));
  EXPECT_EQ(f, 0.0f);
  EXPECT_FALSE(parse_real_field(zeros + "1e39", f));
  v = -1;
  EXPECT_TRUE(parse_real_field("0." + std::string(330, '0') + "1", v));
  EXPECT_EQ(v, 0.0);
}

// ---- the quick conversion of plain numbers --------------------------------------
//
// The free-form reader converts the plain short numbers by a few exact
// operations and every other text by the general field conversion; the two
// must give the same bits wherever the quick way takes a text, and the quick
// way must leave every other form (Fortran exponents, a plus sign, repeats,
// long or extreme numbers) to the general one.

template <class T>
bool same_bits(T a, T b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The quick conversion of `text` against the general one: true when the
// quick way took it (and then gave the general value's bits).
template <class T>
bool quick_matches_general(const std::string& text) {
  T quick = T(-77), general = T(-77);
  const bool took = plain_decimal(text, quick);
  if (!took) {
    EXPECT_EQ(quick, T(-77)) << "\"" << text << "\" declined but changed the value";
    return false;
  }
  EXPECT_TRUE(parse_real_field(text, general)) << "\"" << text << "\"";
  EXPECT_TRUE(same_bits(quick, general)) << "\"" << text << "\": quick " << quick << ", general " << general;
  return true;
}

TEST(PlainNumbers, QuickRealsAreTheGeneralValuesAndLeaveTheOtherForms) {
  struct Case {
    const char* text;
    bool as_float, as_double;  // taken the quick way
  } cases[] = {
      {"0", true, true},           {"-0", true, true},          {"0.0", true, true},       {"-0.0", true, true},
      {".5", true, true},          {"5.", true, true},          {"-.5", true, true},       {"105.1234", true, true},
      {"0.1", true, true},         {"0.3", true, true},         {"-95.0000", true, true},  {"1e5", true, true},
      {"1E+05", true, true},       {"1.0E-5", true, true},      {"4.0e-4", true, true},    {"1e10", true, true},
      {"1e-10", true, true},       {"1e11", false, true},       {"1e-11", false, true},    {"1e22", false, true},
      {"1e23", false, false},      {"1e-23", false, false},     {"16777216", true, true},  {"-16777216", true, true},
      {"16777217", false, true},   {"0.16777217", false, true}, {"9007199254740992", false, true},
      {"9007199254740993", false, false},                       {"123456789012345678", false, false},
      {"1.0000000596046448", false, false},                     {"00000000000000001.5", true, true},
      {"0.000000000000000000000000000001", false, false},       {"0e9999", true, true},
      {"00000000000000000000001.5", false, false},              {"-0.000000000000000001", false, true},
      {"0e99999", false, false},   {"1e0005", true, true},      {"1e00005", false, false}, {"3.4028235e38", false, false},
      {"1e39", false, false},      {"1e-50", false, false},     {"1.0D3", false, false},   {"1.0d3", false, false},
      {"1.0Q1", false, false},     {"1.0+3", false, false},     {"1.0-3", false, false},   {"+5", false, false},
      {"+.5", false, false},       {"1.5e", false, false},      {"1.5E+", false, false},   {"e5", false, false},
      {".", false, false},         {"-", false, false},         {"", false, false},        {"1.2.3", false, false},
      {"1,5", false, false},       {"1 5", false, false},       {" 1", false, false},      {"1 ", false, false},
      {"2*3", false, false},       {"inf", false, false},       {"nan", false, false},     {"-Infinity", false, false},
      {"0x1p3", false, false},     {"1e5 ", false, false},      {"--1", false, false},     {"1e--5", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quick_matches_general<float>(c.text), c.as_float) << "float \"" << c.text << "\"";
    EXPECT_EQ(quick_matches_general<double>(c.text), c.as_double) << "double \"" << c.text << "\"";
  }
}

// Random plain numbers of every length of digits and power: wherever the
// quick way takes one, the bits are those of the general conversion, and it
// takes the short forms of four decimals (those of the benchmark's files).
TEST(PlainNumbers, QuickRealsMatchTheGeneralOnesOverRandomTexts) {
  std::uint64_t seed = 0x9E3779B97F4A7C15u;
  auto next = [&](unsigned n) {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return static_cast<unsigned>(seed % n);
  };
  int taken_float = 0, taken_double = 0, all = 0;
  for (int n = 0; n < 200000; ++n) {
    std::string t;
    if (next(2)) t += '-';
    const unsigned whole = next(10), frac = next(11);
    for (unsigned k = 0; k < whole; ++k) t += char('0' + next(10));
    if (frac > 0 || whole == 0) t += '.';
    for (unsigned k = 0; k < frac; ++k) t += char('0' + next(10));
    if (whole == 0 && frac == 0) t += '7';
    if (next(3) == 0) t += (next(2) ? "e" : "E") + std::string(next(2) ? "-" : next(2) ? "+" : "") +
                          std::to_string(next(30));
    ++all;
    taken_float += quick_matches_general<float>(t);
    taken_double += quick_matches_general<double>(t);
  }
  EXPECT_GT(taken_float, all / 4);
  EXPECT_GT(taken_double, all / 2);
  char buf[32];
  for (int n = 0; n < 20000; ++n) {
    std::snprintf(buf, sizeof buf, "%.4f", (static_cast<double>(next(20000000u)) - 1e7) / 1e4);
    EXPECT_TRUE(quick_matches_general<float>(buf)) << buf;
  }
}

TEST(PlainNumbers, QuickIntegersAreTheGeneralValuesAndLeaveTheOtherForms) {
  struct Case {
    const char* text;
    bool taken;
  } cases[] = {{"0", true},           {"-0", true},           {"7", true},         {"-12", true},
               {"2147483647", true},  {"-2147483648", true},  {"0000000001", true}, {"00000000001", false},
               {"2147483648", false}, {"-2147483649", false}, {"+1", false},       {"12a", false},
               {"-", false},          {"", false},            {"3.0", false},      {"1e2", false},
               {" 1", false},         {"1 2", false},         {"2*4", false},      {"--1", false}};
  for (const auto& c : cases) {
    std::int32_t quick = -77, general = -77;
    EXPECT_EQ(plain_integer(c.text, quick), c.taken) << "\"" << c.text << "\"";
    if (c.taken) {
      EXPECT_TRUE(parse_int_field(c.text, general)) << "\"" << c.text << "\"";
      EXPECT_EQ(quick, general) << "\"" << c.text << "\"";
    } else {
      EXPECT_EQ(quick, -77) << "\"" << c.text << "\"";
    }
  }
}

// Whole lines through the free-form reader, where quick and general values
// stand next to each other with every separator: each item has the bits of
// the general conversion of its token (or is left unchanged).
TEST(PlainNumbers, FreeReadingMixesTheQuickAndTheGeneralWay) {
  constexpr float kLeft = -77.0f;
  struct Case {
    const char* text;
    std::vector<const char*> want;  // the general conversion of each item's token; "" left unchanged
  } cases[] = {
      {"1.5 2.25,3.125\t4.0625", {"1.5", "2.25", "3.125", "4.0625"}},
      {"1.5,,2.5 , ,3.5", {"1.5", "", "2.5", "", "3.5"}},
      {"3*1.5 2* 7.25", {"1.5", "1.5", "1.5", "", "", "7.25"}},
      {"1.0D3 1.0+3 1.0-3 +2 105.1234 1.0d-3", {"1.0D3", "1.0+3", "1.0-3", "+2", "105.1234", "1.0d-3"}},
      {"0.1/ 9 9", {"0.1", "", ""}},
      {"0.1/", {"0.1", ""}},
      {"0.3\r", {"0.3"}},
      {"  -0 -.5 5. 16777217 0.16777217", {"-0", "-.5", "5.", "16777217", "0.16777217"}},
      {"1e10 1e11 1e-11 1.0000000596046448", {"1e10", "1e11", "1e-11", "1.0000000596046448"}},
      {"12-3,'x' 4", {"12-3", "", "4"}},  // a quoted item is read as a value only as text
      {"1.5\n\n2.5,\n,3.5", {"1.5", "2.5", "", "3.5"}},
      {"2*0.1,0.2", {"0.1", "0.1", "0.2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<float> v(c.want.size(), kLeft);
    StringLines src(c.text, "free.dat");
    FreeReader r(src);
    for (std::size_t k = 0; k < v.size(); ++k) {
      if (std::string(c.text).find('\'') != std::string::npos && k == 1) {
        std::string word;
        r.read(word);  // the text item between
        continue;
      }
      r.read(v[k]);
    }
    r.finish();
    for (std::size_t k = 0; k < v.size(); ++k) {
      float want = kLeft;
      if (*c.want[k] != '\0') {
        ASSERT_TRUE(parse_real_field(c.want[k], want)) << c.want[k];
      }
      EXPECT_TRUE(same_bits(v[k], want)) << "item " << k + 1 << ": read " << v[k] << ", want " << want;
    }
  }
  // The quick way keeps the general way's refusals and their messages.
  for (const char* bad : {"1.5x", "1.5*2", "1.5e", "0*5"}) {
    testing::internal::CaptureStdout();
    EXPECT_THROW(read_free<float>(bad, std::vector<float>(1)), RunStop) << bad;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("free.dat:1: cannot read a"), std::string::npos) << bad << ": " << out;
  }
  testing::internal::CaptureStdout();
  EXPECT_THROW(read_free<std::int32_t>("1 3.0", std::vector<std::int32_t>(2)), RunStop);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("cannot read a value as an integer (free format), got \"3.0\""),
            std::string::npos);
  EXPECT_EQ(read_free<std::int32_t>("2*4 -7,+3 0000000001 00000000001", std::vector<std::int32_t>(6)),
            (std::vector<std::int32_t>{4, 4, -7, 3, 1, 1}));
}

// A span read tells the first value of every new line, as reading one value
// at a time and watching the line number does.
TEST(PlainNumbers, SpanReadsTellTheValuesThatStartALine) {
  struct Seen final : FreeReader::NewLines {
    std::vector<std::size_t> firsts;
    void first_value(std::size_t k) override { firsts.push_back(k); }
  };
  StringLines src("1 2 3\n\n4,\n,5 2*6\n7/ 8\n9\n", "t");
  FreeReader r(src);
  std::vector<float> v(10, -1.0f);
  Seen seen;
  r.read(std::span<float>(v), seen);
  r.finish();
  EXPECT_EQ(v, (std::vector<float>{1, 2, 3, 4, -1, 5, 6, 6, 7, -1}));
  EXPECT_EQ(seen.firsts, (std::vector<std::size_t>{0, 3, 4, 8}));
}

// The columns a statement takes from its first line, for a message about
// the line: positions moved as the reader moves them, a slash or the end of
// the text ending the first line, and the fields cut at the line's length.
TEST(FormatRead, TheFieldsOfTheFirstLine) {
  using C = std::vector<std::pair<std::size_t, std::size_t>>;
  struct Case {
    const char* text;
    std::size_t limit;
    C fields;  // first column (0-based), width
  };
  for (const Case& c : std::vector<Case>{
           {"(I10,F10.0,I10,F10.0,2I10)", 80, {{0, 10}, {10, 10}, {20, 10}, {30, 10}, {40, 10}, {50, 10}}},
           {"(3I10,1F10.0)", 80, {{0, 10}, {10, 10}, {20, 10}, {30, 10}}},
           {"(2X,I3,T10,F5.0,/,I4)", 80, {{2, 3}, {9, 5}}},
           {"(5I10)", 25, {{0, 10}, {10, 10}, {20, 10}}},
           {"(I5,TL2,I5,3X,A)", 20, {{0, 5}, {3, 5}, {11, 9}}},
       }) {
    SCOPED_TRACE(c.text);
    C got;
    for (const FieldColumns& f : first_line_fields(Format::get(c.text), c.limit)) got.emplace_back(f.first, f.width);
    EXPECT_EQ(got, c.fields);
  }
}

}  // namespace
