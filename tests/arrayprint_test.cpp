// Array printing (wrap, strip, layer and integer prints with their column
// headers and titles) and saving (binary records, formatted text).
//
// The expected listings under tests/data/arrayprint/ were written by
// gen_expected.f90 (beside them) with gfortran, writing the same layouts; the
// test values are built the same way on both sides, and hold no decimal ties.
#include "util/arrayprint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/inproc.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {
namespace {

using test::lines_of;

constexpr int kList = 6;

// The test values: an integer over a divisor, so a row mixes fixed and
// exponent forms and a few values are too wide for the F codes.
float val(int j, int i) {
  static const int m[7] = {1, 1, 1, 1000, 1, 100, 10000};
  static const int d[7] = {1, 7, 999, 3, 100000, 13, 11};
  const int n = (j * 37 + i * 101) % 199 - 60;
  const int s = (j + 2 * i) % 7;
  return static_cast<float>(n * m[s]) / static_cast<float>(d[s]);
}
int ival(int j, int i) { return (j * 53 + i * 17) % 211 - 40; }

std::vector<float> real_block(int ncol, int nrow) {
  std::vector<float> v;
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) v.push_back(val(j, i));
  return v;
}
std::vector<std::int32_t> int_block(int ncol, int nrow) {
  std::vector<std::int32_t> v;
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) v.push_back(ival(j, i));
  return v;
}

std::string fixture(const std::string& name) {
  return test::read_file(std::string(PELAGOR_TEST_DATA) + "/arrayprint/" + name);
}

std::string rtrim(const std::string& s) {
  const std::size_t e = s.find_last_not_of(' ');
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

// Lines compare exactly, except for what the layouts leave open: a line of
// positioning only may be empty or blank, and a 1X after which no value is
// left may or may not leave one trailing blank.
bool same_line(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const std::string ta = rtrim(a), tb = rtrim(b);
  if (ta.empty() && tb.empty()) return true;
  const std::size_t la = a.size(), lb = b.size();
  return ta == tb && (la > lb ? la - lb : lb - la) <= 1;
}

void expect_same_lines(const std::string& actual, const std::string& expected, const std::string& what) {
  const auto a = lines_of(actual), e = lines_of(expected);
  EXPECT_EQ(a.size(), e.size()) << what << ": line count";
  for (std::size_t n = 0; n < std::min(a.size(), e.size()); ++n)
    EXPECT_TRUE(same_line(a[n], e[n])) << what << ", line " << n + 1 << "\n  got:      [" << a[n]
                                       << "]\n  expected: [" << e[n] << "]";
}

class ArrayPrint : public test::InProcessTest {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    open_listing(kList);
  }
  // What `print` adds to the listing file.
  std::string printed(const std::function<void()>& print) {
    const std::size_t before = listing().size();
    print();
    return listing().substr(before);
  }
};

struct PrintCase {
  const char* fixture;
  int ncol, nrow;
  const char* text;
  int kstp, kper, layer;
  std::vector<int> codes;  // printed one after the other into the fixture
  bool strip;
};

TEST_F(ArrayPrint, WrapAndStripLayoutsMatchTheReference) {
  std::vector<int> all_codes;
  for (int code = 1; code <= 21; ++code) all_codes.push_back(code);
  const PrintCase cases[] = {
      // 25 columns under code 12: three lines a row, three header lines.
      {"wrap_c12_layer.txt", 25, 3, "            HEAD", 3, 4, 2, {12}, false},
      {"wrap_c3_xsec.txt", 17, 2, "        DRAWDOWN", 1, 1, -1, {3}, false},
      {"wrap_c1_c21.txt", 12, 2, "            HEAD", 0, 0, 0, {1, 21}, false},
      {"strip_c12_layer.txt", 25, 2, "            HEAD", 5, 2, 1, {12}, true},
      {"strip_c20_xsec.txt", 8, 2, "        DRAWDOWN", 2, 7, -1, {20}, true},
      // Every real code in both layouts.
      {"wrap_all_codes.txt", 23, 3, "            HEAD", 1, 2, 3, all_codes, false},
      {"strip_all_codes.txt", 23, 3, "            HEAD", 1, 2, -1, all_codes, true},
  };
  for (const auto& c : cases) {
    const std::vector<float> v = real_block(c.ncol, c.nrow);
    const std::string got = printed([&] {
      for (int code : c.codes) {
        if (c.strip)
          UPRINTSTRIP(v, c.text, c.kstp, c.kper, c.ncol, c.nrow, c.layer, code, kList);
        else
          UPRINTWRAP(v, c.text, c.kstp, c.kper, c.ncol, c.nrow, c.layer, code, kList);
      }
    });
    expect_same_lines(got, fixture(c.fixture), c.fixture);
  }
}

TEST_F(ArrayPrint, WrapShapeOfTwentyFiveColumnsUnderCode12) {
  // Checked by hand: title, blank, three header lines and a rule of 120
  // periods, then three lines per row; values end under the header digits.
  const std::vector<float> v(25 * 2, 98.76543f);
  const auto lines = lines_of(printed([&] { UPRINTWRAP(v, "            HEAD", 1, 1, 25, 2, 7, 12, kList); }));
  ASSERT_EQ(lines.size(), 3u + 1 + 3 + 1 + 2 * 3);
  EXPECT_EQ(lines[0], "1");
  EXPECT_EQ(lines[1], "              HEAD IN LAYER   7 AT END OF TIME STEP   1 IN STRESS PERIOD    1");
  EXPECT_EQ(lines[2], "  " + std::string(75, '-'));
  EXPECT_EQ(rtrim(lines[3]), "");
  EXPECT_EQ(lines[4].substr(0, 13), "            1");
  EXPECT_EQ(lines[6], "           21          22          23          24          25");
  EXPECT_EQ(lines[7], " " + std::string(120, '.'));
  // 98.76543 under G11.4: 98.77 ending at the seventh character, four blanks.
  EXPECT_EQ(lines[8].substr(0, 17), "   1    98.77    ");
  EXPECT_EQ(lines[9].substr(0, 5), "     ");
  EXPECT_EQ(lines[9].size(), 5u + 10 * 12);
  EXPECT_EQ(rtrim(lines[10]).size(), 5u + 5 * 12 - 4);
  EXPECT_EQ(lines[11].substr(0, 4), "   2");
}

TEST_F(ArrayPrint, StripOfTwentyFiveColumnsHasThreeTitledStrips) {
  const std::vector<float> v = real_block(25, 2);
  const auto lines = lines_of(printed([&] { UPRINTSTRIP(v, "            HEAD", 1, 1, 25, 2, 3, 12, kList); }));
  ASSERT_EQ(lines.size(), 3u * (3 + 1 + 1 + 1 + 2));
  for (int s = 0; s < 3; ++s) EXPECT_EQ(lines[static_cast<std::size_t>(s) * 8], "1") << "strip " << s + 1;
  EXPECT_EQ(lines[16 + 5], " " + std::string(60, '.'));
  EXPECT_EQ(rtrim(lines[16 + 4]), "           21          22          23          24          25");
}

TEST_F(ArrayPrint, CodesOutsideTheTablePrintAsCode12) {
  const std::vector<float> v = real_block(13, 2);
  for (bool strip : {false, true}) {
    auto print = [&](int code) {
      return printed([&] {
        if (strip)
          UPRINTSTRIP(v, "            HEAD", 1, 2, 13, 2, 1, code, kList);
        else
          UPRINTWRAP(v, "            HEAD", 1, 2, 13, 2, 1, code, kList);
      });
    };
    const std::string ref = print(12);
    for (int code : {0, -3, 22}) EXPECT_EQ(print(code), ref) << "code " << code << (strip ? " strip" : " wrap");
  }
}

TEST_F(ArrayPrint, Code18WritesAsterisksAndNoLeadingZero) {
  const std::vector<float> v = {1.0f, 0.5f, -0.5f, 0.123456f};
  expect_same_lines(printed([&] { UPRINTWRAP(v, "            HEAD", 0, 0, 4, 1, 0, 18, kList); }),
                    fixture("wrap_c18.txt"), "code 18");
  const auto lines = lines_of(printed([&] { UPRINTWRAP(v, "            HEAD", 0, 0, 4, 1, 0, 18, kList); }));
  EXPECT_EQ(rtrim(lines.back()), "   1  ****** .50000 ****** .12346");
}

TEST_F(ArrayPrint, ColumnHeaders) {
  // Four-digit columns in full, five-digit ones with X in the thousands
  // place, and a header too wide for 130 characters: a rule only.
  expect_same_lines(printed([] {
                      UCOLHEADER(995, 1012, 3, 15, 8, kList);
                      UCOLHEADER(9995, 10012, 0, 10, 12, kList);
                      UCOLHEADER(1, 20, 0, 20, 12, kList);
                    }),
                    fixture("colheader.txt"), "column headers");
  // Integer code 8 header: last digits at characters 10, 15, 20, ...
  const auto lines = lines_of(printed([] { UCOLHEADER(1, 30, 4, 15, 5, kList); }));
  ASSERT_EQ(lines.size(), 4u);
  for (int k = 1; k <= 15; ++k) {
    const std::size_t at = static_cast<std::size_t>(1 + 4 + k * 5) - 1;
    ASSERT_LT(at, lines[1].size());
    EXPECT_EQ(lines[1][at], static_cast<char>('0' + k % 10)) << "column " << k;
  }
  EXPECT_EQ(lines[3], " " + std::string(4 + 15 * 5, '.'));
}

TEST_F(ArrayPrint, IntegerPrints) {
  const std::vector<std::int32_t> c8 = int_block(30, 2);
  expect_same_lines(printed([&] { UPRINTINTARRAY(c8, 30, 2, 8, kList); }), fixture("int_c8.txt"), "integer code 8");
  std::vector<std::int32_t> c1(65);
  for (int j = 1; j <= 65; ++j) c1[static_cast<std::size_t>(j - 1)] = j % 11;
  expect_same_lines(printed([&] { UPRINTINTARRAY(c1, 65, 1, 1, kList); }), fixture("int_c1.txt"), "integer code 1");
  const std::vector<std::int32_t> c6 = int_block(12, 2);
  for (int code : {6, 0, 10})
    expect_same_lines(printed([&] { UPRINTINTARRAY(c6, 12, 2, code, kList); }), fixture("int_c6.txt"),
                      "integer code " + std::to_string(code));
  EXPECT_EQ(printed([&] { UPRINTINTARRAY(c6, 12, 2, -1, kList); }), "");
}

TEST_F(ArrayPrint, LayerArrayConstantForms) {
  const std::string label = "   HYD. COND. ALONG ROWS";  // 24 characters
  const std::vector<float> v(6, 7.5f);
  struct Case {
    int layer;
    std::string tail;
  } cases[] = {{3, " FOR LAYER   3"}, {0, ""}, {-1, " FOR CROSS SECTION"}};
  for (const auto& c : cases) {
    const auto lines = lines_of(printed([&] { UPRINTLAYERARRAY(v, 3, 2, c.layer, kList, 4, label); }));
    ASSERT_EQ(lines.size(), 2u) << "layer " << c.layer;
    EXPECT_EQ(rtrim(lines[0]), "");
    // 7.5 under 1P,G14.6: fixed form F10.5 and four blanks.
    EXPECT_EQ(lines[1], " " + label + " =   7.50000    " + c.tail) << "layer " << c.layer;
  }
}

TEST_F(ArrayPrint, LayerArrayNonConstantIsHeadedAndWrapped) {
  const std::string label = "   HYD. COND. ALONG ROWS";
  std::vector<float> v(12, 7.5f);
  v[7] = 7.25f;
  const std::string wrap = printed([&] { UPRINTWRAP(v, label, 0, 0, 4, 3, 0, 12, kList); });
  const std::string got = printed([&] { UPRINTLAYERARRAY(v, 4, 3, 2, kList, 0, label); });
  const auto lines = lines_of(got);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(rtrim(lines[0]), "");
  EXPECT_EQ(rtrim(lines[1]), "");
  EXPECT_EQ(lines[2], std::string(11, ' ') + label + " FOR LAYER   2");
  EXPECT_EQ(got.substr(got.find('\n', got.find(label)) + 1), wrap);

  // A negative code keeps the heading and prints no values; NaN is unequal
  // to everything, itself included, so an all-NaN array is not constant.
  const std::vector<float> nan(4, std::numeric_limits<float>::quiet_NaN());
  const auto h = lines_of(printed([&] { UPRINTLAYERARRAY(nan, 2, 2, -1, kList, -1, label); }));
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[2], std::string(11, ' ') + label + " FOR CROSS SECTION");
}

// ---- saving -----------------------------------------------------------------

std::int32_t le_i4(const std::string& b, std::size_t off) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + off);
  return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                   std::uint32_t(p[3]) << 24);
}
float le_r4(const std::string& b, std::size_t off) {
  const std::uint32_t u = static_cast<std::uint32_t>(le_i4(b, off));
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

TEST_F(ArrayPrint, BinarySaveRecordsFollowEachOther) {
  open_output(30, "heads.bin", FileForm::Binary);
  const std::vector<float> l1 = {1.5f, -2.25f, 3e8f, 0.0f, 1e-6f, 7.0f};
  const std::vector<float> l2 = {10, 20, 30, 40, 50, 60};
  USAVEARRAYBIN(l1, "            HEAD", 4, 2, 12.5f, 112.5f, 3, 2, 1, 30);
  USAVEARRAYBIN(l2, "HEAD", 4, 2, 12.5f, 112.5f, 3, 2, 2, 30);
  units().close(30);
  const std::string b = dir.read("heads.bin");
  ASSERT_EQ(b.size(), 2u * 68);
  for (std::size_t r = 0; r < 2; ++r) {
    const std::size_t o = r * 68;
    EXPECT_EQ(le_i4(b, o + 0), 4);
    EXPECT_EQ(le_i4(b, o + 4), 2);
    EXPECT_EQ(le_r4(b, o + 8), 12.5f);
    EXPECT_EQ(le_r4(b, o + 12), 112.5f);
    EXPECT_EQ(b.substr(o + 16, 16), r == 0 ? "            HEAD" : "HEAD            ");
    EXPECT_EQ(le_i4(b, o + 32), 3);
    EXPECT_EQ(le_i4(b, o + 36), 2);
    EXPECT_EQ(le_i4(b, o + 40), static_cast<int>(r + 1));
    const auto& v = r == 0 ? l1 : l2;
    for (std::size_t n = 0; n < 6; ++n) EXPECT_EQ(le_r4(b, o + 44 + 4 * n), v[n]) << "record " << r << " value " << n;
  }
}

TEST_F(ArrayPrint, FormattedSaves) {
  open_output(31, "r.txt");
  open_output(32, "i.txt");
  const std::vector<float> r = real_block(25, 2);
  const std::vector<std::int32_t> iv = int_block(12, 3);
  // The layout text as output control keeps it: 20 characters, blank-filled.
  USAVEARRAYFMT(r, "            HEAD", 3, 2, 1.5f, 11.5f, 25, 2, 4, 31, "(10G12.4)           ", 1);
  USAVEINTFMT(iv, "         IBOUND", 1, 1, 0.f, 0.f, 12, 3, 1, 32, "(5I6)               ", 0);
  units().close(31);
  units().close(32);
  expect_same_lines(dir.read("r.txt"), fixture("save_real_label.txt"), "real save with label");
  expect_same_lines(dir.read("i.txt"), fixture("save_int_nolabel.txt"), "integer save without label");
  // Rows of 25 under (10G12.4): 10, 10 and 5 values.
  const auto rl = lines_of(dir.read("r.txt"));
  ASSERT_EQ(rl.size(), 1u + 2 * 3);
}

TEST_F(ArrayPrint, FormattedSaveLabelOfAnIntegerArray) {
  open_output(33, "b.txt");
  const std::vector<std::int32_t> iv = {1, 0, -1, 1};
  USAVEINTFMT(iv, "          IBOUND", 2, 3, 0.25f, 100.0f, 2, 2, -1, 33, "(2I3)", 1);
  units().close(33);
  const auto l = lines_of(dir.read("b.txt"));
  ASSERT_EQ(l.size(), 3u);
  // 1X,2I5,1P,2E15.6,1X,A,3I6,1X,A by hand; the layout text at 20 characters.
  EXPECT_EQ(l[0], "     2    3   2.500000E-01   1.000000E+02           IBOUND     2     2    -1 (2I3)               ");
  EXPECT_EQ(l[1], "  1  0");
  EXPECT_EQ(l[2], " -1  1");
}

TEST_F(ArrayPrint, SaveUnitsThatCannotTakeTheRecordStopTheRun) {
  const std::vector<float> v(4, 1.0f);
  struct Case {
    std::function<void()> save;
    std::string message;
  } cases[] = {
      {[&] { USAVEARRAYBIN(v, "            HEAD", 1, 1, 1, 1, 2, 2, 1, 42); }, "ON UNIT 42: THE UNIT IS NOT OPEN"},
      {[&] { USAVEARRAYBIN(v, "            HEAD", 1, 1, 1, 1, 2, 2, 1, 40); }, "ON UNIT 40: THE UNIT IS OPEN AS TEXT"},
      {[&] { USAVEARRAYFMT(v, "            HEAD", 1, 1, 1, 1, 2, 2, 1, 41, "(2F8.2)", 0); },
       "ON UNIT 41: THE UNIT IS OPEN AS A BINARY FILE"},
      {[&] { USAVEARRAYFMT(v, "            HEAD", 1, 1, 1, 1, 2, 2, 1, 40, "2F8.2", 0); },
       "IS NOT A LAYOUT IN PARENTHESES"},
      {[&] { USAVEARRAYFMT(v, "            HEAD", 1, 1, 1, 1, 2, 2, 1, 40, "(2F8.2", 0); },
       "IS NOT A LAYOUT IN PARENTHESES"},
      {[&] { USAVEARRAYFMT(v, "            HEAD", 1, 1, 1, 1, 2, 2, 1, 40, "(2Q8.2)", 0); }, "INVALID SAVE FORMAT"},
  };
  for (const auto& c : cases) {
    // Each case runs on fresh units: the stop path closes them all.
    SetUp();
    open_output(40, "t.txt");
    open_output(41, "b.bin", FileForm::Binary);
    const std::string l = expect_stop(c.save);
    EXPECT_NE(l.find(c.message), std::string::npos) << l;
  }
}

}  // namespace
}  // namespace pel
