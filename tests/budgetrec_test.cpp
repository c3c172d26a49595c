// Cell-by-cell budget records: every record type written and read back field
// by field from the bytes of the file, and the listing notes.
#include "util/budgetrec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/inproc.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {
namespace {

using test::lines_of;

constexpr int kList = 6;
constexpr int kBud = 50;

// Fields of a little-endian byte string.
struct Bytes {
  std::string b;
  std::int32_t i4(std::size_t off) const {
    EXPECT_LE(off + 4, b.size());
    if (off + 4 > b.size()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + off);
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                     std::uint32_t(p[3]) << 24);
  }
  float r4(std::size_t off) const {
    const auto u = static_cast<std::uint32_t>(i4(off));
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  std::string text(std::size_t off) const { return off + 16 <= b.size() ? b.substr(off, 16) : std::string(); }
};

class BudgetRecords : public test::InProcessTest {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    open_listing(kList);
    open_output(kBud, "cbc.bin", FileForm::Binary);
  }
  // Close the units and return the budget file and the listing lines.
  Bytes finish(std::vector<std::string>* lines = nullptr) {
    units().close_all();
    if (lines) *lines = lines_of(listing());
    return Bytes{dir.read("cbc.bin")};
  }
  // The 36-byte header at `off`.
  void expect_header(const Bytes& f, std::size_t off, int kstp, int kper, const std::string& text, int ncol,
                     int nrow, int nlay) {
    EXPECT_EQ(f.i4(off + 0), kstp);
    EXPECT_EQ(f.i4(off + 4), kper);
    EXPECT_EQ(f.text(off + 8), text);
    EXPECT_EQ(f.i4(off + 24), ncol);
    EXPECT_EQ(f.i4(off + 28), nrow);
    EXPECT_EQ(f.i4(off + 32), nlay);
  }
  void expect_compact(const Bytes& f, std::size_t off, int type, float delt, float pertim, float totim) {
    EXPECT_EQ(f.i4(off + 36), type);
    EXPECT_EQ(f.r4(off + 40), delt);
    EXPECT_EQ(f.r4(off + 44), pertim);
    EXPECT_EQ(f.r4(off + 48), totim);
  }
};

const std::vector<float> kSix = {1.5f, -2.0f, 3.25e5f, 0.0f, -1e-7f, 42.0f};

TEST_F(BudgetRecords, FullAndTypeOneRecords) {
  UBUDSV(3, 2, "         STORAGE", kBud, kSix, 3, 2, 1, kList);
  UBDSV1(3, 2, "FLOW RIGHT FACE", kBud, kSix, 3, 2, 1, kList, 0.5f, 10.5f, 110.5f);
  std::vector<std::string> listing;
  const Bytes f = finish(&listing);
  ASSERT_EQ(f.b.size(), 60u + 76u);
  expect_header(f, 0, 3, 2, "         STORAGE", 3, 2, 1);
  for (std::size_t n = 0; n < 6; ++n) EXPECT_EQ(f.r4(36 + 4 * n), kSix[n]);
  expect_header(f, 60, 3, 2, "FLOW RIGHT FACE ", 3, 2, -1);
  expect_compact(f, 60, 1, 0.5f, 10.5f, 110.5f);
  for (std::size_t n = 0; n < 6; ++n) EXPECT_EQ(f.r4(60 + 52 + 4 * n), kSix[n]);
  // The two notes differ in the unit width and the blank after PERIOD.
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0], " UBUDSV SAVING \"         STORAGE\" ON UNIT 50 AT TIME STEP  3, STRESS PERIOD    2");
  EXPECT_EQ(listing[1], " UBDSV1 SAVING \"FLOW RIGHT FACE \" ON UNIT  50 AT TIME STEP  3, STRESS PERIOD   2");
}

TEST_F(BudgetRecords, FullRecordOfSeveralLayers) {
  std::vector<float> v(4 * 3 * 2);
  for (std::size_t n = 0; n < v.size(); ++n) v[n] = static_cast<float>(n) * 0.5f - 3.0f;
  UBUDSV(1, 1, "FLOW LOWER FACE ", kBud, v, 4, 3, 2, kList);
  const Bytes f = finish();
  ASSERT_EQ(f.b.size(), 36u + 4 * v.size());
  expect_header(f, 0, 1, 1, "FLOW LOWER FACE ", 4, 3, 2);
  for (std::size_t n = 0; n < v.size(); ++n) EXPECT_EQ(f.r4(36 + 4 * n), v[n]) << "value " << n;
}

TEST_F(BudgetRecords, TypeTwoListRecords) {
  UBDSV2(1, 4, "   CONSTANT HEAD", kBud, 10, 5, 3, 0, kList, 1.0f, 2.0f, 3.0f);
  UBDSV2(2, 4, "   CONSTANT HEAD", kBud, 10, 5, 3, 2, kList, 1.0f, 3.0f, 4.0f);
  UBDSV2ENTRY(kBud, 10, 5, 4, 3, 2, -12.5f);
  UBDSV2ENTRY(kBud, 10, 5, 1, 1, 1, 7.0f);
  std::vector<std::string> listing;
  const Bytes f = finish(&listing);
  ASSERT_EQ(f.b.size(), 56u + 56u + 2 * 8);
  expect_header(f, 0, 1, 4, "   CONSTANT HEAD", 10, 5, -3);
  expect_compact(f, 0, 2, 1.0f, 2.0f, 3.0f);
  EXPECT_EQ(f.i4(52), 0);
  expect_header(f, 56, 2, 4, "   CONSTANT HEAD", 10, 5, -3);
  expect_compact(f, 56, 2, 1.0f, 3.0f, 4.0f);
  EXPECT_EQ(f.i4(56 + 52), 2);
  EXPECT_EQ(f.i4(112), 74);  // ((2-1)*5 + 2)*10 + 4
  EXPECT_EQ(f.r4(116), -12.5f);
  EXPECT_EQ(f.i4(120), 1);
  EXPECT_EQ(f.r4(124), 7.0f);
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[1], " UBDSV2 SAVING \"   CONSTANT HEAD\" ON UNIT  50 AT TIME STEP  2, STRESS PERIOD   4");
}

TEST_F(BudgetRecords, TypeThreeAndFourAreaRecords) {
  // 3 columns, 2 rows, 2 layers; the value of (j,i,k) is 100k + 10i + j.
  std::vector<float> v(12);
  for (int k = 1; k <= 2; ++k)
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 3; ++j) v[static_cast<std::size_t>(((k - 1) * 2 + i - 1) * 3 + j - 1)] = 100.f * k + 10.f * i + j;
  const std::vector<int> ilay = {1, 2, 2, 1, 1, 3};  // 3 is outside 1..2: written as 0
  UBDSV3(5, 6, "        RECHARGE", kBud, v, ilay, 0, 3, 2, 2, kList, 0.1f, 0.2f, 0.3f);
  const std::vector<int> junk = {9, 9, 9, 9, 9, 9};
  UBDSV3(5, 6, "        RECHARGE", kBud, v, junk, 1, 3, 2, 2, kList, 0.1f, 0.2f, 0.3f);
  std::vector<std::string> listing;
  const Bytes f = finish(&listing);
  const std::size_t type3 = 52 + 6 * 4 + 6 * 4, type4 = 52 + 6 * 4;
  ASSERT_EQ(f.b.size(), type3 + type4);
  expect_header(f, 0, 5, 6, "        RECHARGE", 3, 2, -2);
  expect_compact(f, 0, 3, 0.1f, 0.2f, 0.3f);
  for (std::size_t n = 0; n < 6; ++n) EXPECT_EQ(f.i4(52 + 4 * n), ilay[n]);
  const float picked[6] = {111, 212, 213, 121, 122, 0};
  for (std::size_t n = 0; n < 6; ++n) EXPECT_EQ(f.r4(76 + 4 * n), picked[n]) << "cell " << n;
  expect_header(f, type3, 5, 6, "        RECHARGE", 3, 2, -2);
  expect_compact(f, type3, 4, 0.1f, 0.2f, 0.3f);
  for (std::size_t n = 0; n < 6; ++n) EXPECT_EQ(f.r4(type3 + 52 + 4 * n), v[n]);
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0].substr(0, 15), " UBDSV3 SAVING ");
}

TEST_F(BudgetRecords, TypeFiveWithAndWithoutAuxiliaryValues) {
  UBDSV4(1, 1, "           WELLS", 0, {}, kBud, 10, 5, 3, 1, kList, 1.f, 1.f, 1.f);
  const std::vector<float> row = {2, 3, 4, -100, 0.5f, 6.5f, 8};  // layer, row, col, Q, aux1, aux2, ...
  UBDSV4ENTRY(kBud, 10, 5, 4, 3, 2, -100.f, row, 0, 5);
  const std::vector<std::string> names = {"IFACE", "CONCENTRATION"};
  UBDSV4(2, 1, "           WELLS", 2, names, kBud, 10, 5, 3, 2, kList, 1.f, 2.f, 3.f);
  UBDSV4ENTRY(kBud, 10, 5, 4, 3, 2, -100.f, row, 2, 5);
  UBDSV4ENTRY(kBud, 10, 5, 10, 5, 3, 25.f, row, 2, 6);
  std::vector<std::string> listing;
  const Bytes f = finish(&listing);
  const std::size_t first = 52 + 4 + 4 + 8;
  const std::size_t second = 52 + 4 + 2 * 16 + 4 + 2 * 16;
  ASSERT_EQ(f.b.size(), first + second);
  expect_header(f, 0, 1, 1, "           WELLS", 10, 5, -3);
  expect_compact(f, 0, 5, 1.f, 1.f, 1.f);
  EXPECT_EQ(f.i4(52), 1);
  EXPECT_EQ(f.i4(56), 1);
  EXPECT_EQ(f.i4(60), 74);
  EXPECT_EQ(f.r4(64), -100.f);
  const std::size_t o = first;
  expect_header(f, o, 2, 1, "           WELLS", 10, 5, -3);
  expect_compact(f, o, 5, 1.f, 2.f, 3.f);
  EXPECT_EQ(f.i4(o + 52), 3);
  EXPECT_EQ(f.text(o + 56), "IFACE           ");
  EXPECT_EQ(f.text(o + 72), "CONCENTRATION   ");
  EXPECT_EQ(f.i4(o + 88), 2);
  EXPECT_EQ(f.i4(o + 92), 74);
  EXPECT_EQ(f.r4(o + 96), -100.f);
  EXPECT_EQ(f.r4(o + 100), 0.5f);  // elements 5 and 6
  EXPECT_EQ(f.r4(o + 104), 6.5f);
  EXPECT_EQ(f.i4(o + 108), 150);  // ((3-1)*5 + 4)*10 + 10
  EXPECT_EQ(f.r4(o + 112), 25.f);
  EXPECT_EQ(f.r4(o + 116), 6.5f);  // elements 6 and 7
  EXPECT_EQ(f.r4(o + 120), 8.f);
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[1], " UBDSV4 SAVING \"           WELLS\" ON UNIT  50 AT TIME STEP  2, STRESS PERIOD   1");
}

TEST_F(BudgetRecords, CompactWritersWithoutListingUnitWriteNoNote) {
  UBDSV1(1, 1, "         STORAGE", kBud, kSix, 3, 2, 1, 0, 1.f, 1.f, 1.f);
  UBDSV2(1, 1, "   CONSTANT HEAD", kBud, 3, 2, 1, 0, 0, 1.f, 1.f, 1.f);
  UBDSV3(1, 1, "        RECHARGE", kBud, kSix, {}, 1, 3, 2, 1, 0, 1.f, 1.f, 1.f);
  UBDSV4(1, 1, "           WELLS", 0, {}, kBud, 3, 2, 1, 0, 0, 1.f, 1.f, 1.f);
  std::vector<std::string> listing;
  const Bytes f = finish(&listing);
  EXPECT_EQ(f.b.size(), 76u + 56u + 76u + 60u);
  EXPECT_TRUE(listing.empty());
}

TEST_F(BudgetRecords, BudgetUnitThatCannotTakeRecordsStopsTheRun) {
  struct Case {
    std::function<void()> write;
    std::string message;
  } cases[] = {
      {[] { UBUDSV(1, 1, "         STORAGE", 51, kSix, 3, 2, 1, kList); },
       "CELL-BY-CELL BUDGET RECORD ON UNIT 51: THE UNIT IS NOT OPEN"},
      {[] { UBDSV2ENTRY(52, 3, 2, 1, 1, 1, 1.f); }, "ON UNIT 52: THE UNIT IS OPEN AS TEXT"},
      {[] { UBDSV1(1, 1, "         STORAGE", 52, kSix, 3, 2, 1, kList, 1.f, 1.f, 1.f); }, "ON UNIT 52"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    SetUp();
    open_output(52, "t.txt");
    const std::string l = expect_stop(c.write);
    EXPECT_NE(l.find(c.message), std::string::npos) << l;
  }
}

}  // namespace
}  // namespace pel
