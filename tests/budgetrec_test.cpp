// Cell-by-cell budget records: every record type written and read back field
// by field from the bytes of the file, and the listing notes.
#include "util/budgetrec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "basic/global.h"
#include "support/inproc.h"
#include "basic/cbcstep.h"
#include "util/words.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {
namespace {

using test::lines_of;

// The expected listing notes below spell the budget unit out as 50, so a change of kBud means
// changing those strings too.
constexpr int kList = 6;
constexpr int kBud = 50;

// Fields of a little-endian byte string.
struct Bytes {
  std::string b;
  // Builds the integer from unsigned bytes, lowest first, so neither the byte order of the host
  // nor the alignment of the offset matters. An offset too near the end records a test failure and
  // gives 0, and the test goes on without reading past the string.
  std::int32_t i4(std::size_t off) const {
    EXPECT_LE(off + 4, b.size());
    if (off + 4 > b.size()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + off);
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                     std::uint32_t(p[3]) << 24);
  }
  // Takes the bounds check and byte order from i4, then copies the bit pattern with memcpy, since
  // reading an integer through a float pointer is undefined behaviour. Past the end it gives 0.0.
  float r4(std::size_t off) const {
    const auto u = static_cast<std::uint32_t>(i4(off));
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  // Labels take 16 characters, blanks included. A short file gives an empty string, which cannot
  // equal a full label, so the comparison in the caller fails.
  std::string text(std::size_t off) const { return off + 16 <= b.size() ? b.substr(off, 16) : std::string(); }
};

// A test writes records through the opened units, calls finish once, and then looks only at the
// returned bytes and lines. Nothing can be written after finish, because it closes the units.
class BudgetRecords : public test::InProcessTest {
 protected:
  // Two tests below also call this at the top of each pass of their loops, so it has to work when
  // run several times within one test.
  void SetUp() override {
    InProcessTest::SetUp();
    open_listing(kList);
    open_output(kBud, "cbc.bin", FileForm::Binary);
  }
  // Close the units and return the budget file and the listing lines.
  Bytes finish(std::vector<std::string>* lines = nullptr) {
    // Closing comes before both reads, so that output still held in a buffer is in the files when
    // they are compared.
    units().close_all();
    if (lines) *lines = lines_of(listing());
    return Bytes{dir.read("cbc.bin")};
  }
  // The 36-byte header at `off`.
  void expect_header(const Bytes& f, std::size_t off, int kstp, int kper, const std::string& text, int ncol,
                     int nrow, int nlay) {
    // Two 4-byte integers, a 16-character label and three more integers make 36 bytes. The layer
    // count is compared as stored: compact records carry it negated, so callers pass -3 for a
    // compact record of 3 layers.
    EXPECT_EQ(f.i4(off + 0), kstp);
    EXPECT_EQ(f.i4(off + 4), kper);
    EXPECT_EQ(f.text(off + 8), text);
    EXPECT_EQ(f.i4(off + 24), ncol);
    EXPECT_EQ(f.i4(off + 28), nrow);
    EXPECT_EQ(f.i4(off + 32), nlay);
  }
  // Checks the 16 bytes that follow the header in a compact record, the type number and three
  // times, which puts the start of the record's own data at 36 + 16 = 52. The offset is that of
  // the whole record, not of these fields.
  void expect_compact(const Bytes& f, std::size_t off, int type, float delt, float pertim, float totim) {
    EXPECT_EQ(f.i4(off + 36), type);
    EXPECT_EQ(f.r4(off + 40), delt);
    EXPECT_EQ(f.r4(off + 44), pertim);
    EXPECT_EQ(f.r4(off + 48), totim);
  }
};

// Shaped as 3 columns, 2 rows and 1 layer. The values are compared for exact equality after the
// round trip, including the negative ones, the zero and the very small one.
const std::vector<float> kSix = {1.5f, -2.0f, 3.25e5f, 0.0f, -1e-7f, 42.0f};

TEST_F(BudgetRecords, FullAndTypeOneRecords) {
  UBUDSV(3, 2, "         STORAGE", kBud, kSix, 3, 2, 1, kList);
  // This label has 15 characters. It is expected back with a blank added on the right, both in the
  // file and in the note.
  UBDSV1(3, 2, "FLOW RIGHT FACE", kBud, kSix, 3, 2, 1, kList, 0.5f, 10.5f, 110.5f);
  std::vector<std::string> listing;
  const Bytes f = finish(&listing);
  // Six values take 24 bytes, so the full record has 36 + 24 = 60 bytes and the type 1 record 52 +
  // 24 = 76. The second record therefore starts at 60 and its values at 112.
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
  // Steps of 0.5 from -3.0 to 8.5 are exact in single precision and all different, so a shifted or
  // swapped value shows up.
  for (std::size_t n = 0; n < v.size(); ++n) v[n] = static_cast<float>(n) * 0.5f - 3.0f;
  UBUDSV(1, 1, "FLOW LOWER FACE ", kBud, v, 4, 3, 2, kList);
  const Bytes f = finish();
  // The layers share one header: 36 + 4 * 24 = 132 bytes, with the values in the order of the
  // array.
  ASSERT_EQ(f.b.size(), 36u + 4 * v.size());
  expect_header(f, 0, 1, 1, "FLOW LOWER FACE ", 4, 3, 2);
  for (std::size_t n = 0; n < v.size(); ++n) EXPECT_EQ(f.r4(36 + 4 * n), v[n]) << "value " << n;
}

TEST_F(BudgetRecords, TypeTwoListRecords) {
  // A count of 0 still gives a complete record of 56 bytes, the compact header and the count, with
  // no entries after it.
  UBDSV2(1, 4, "   CONSTANT HEAD", kBud, 10, 5, 3, 0, kList, 1.0f, 2.0f, 3.0f);
  // The count goes out before the entries, so the caller must follow with exactly that many
  // UBDSV2ENTRY calls, here two. Each adds 8 bytes, a cell number and a value.
  UBDSV2(2, 4, "   CONSTANT HEAD", kBud, 10, 5, 3, 2, kList, 1.0f, 3.0f, 4.0f);
  // The cell is given as column 4, row 3, layer 2, after the grid's column and row counts that are
  // needed to turn it into one number.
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
  // With the flag after the layer array set to 1 the record becomes type 4, which takes layer 1
  // throughout and stores no layer numbers, so these nines must have no effect.
  const std::vector<int> junk = {9, 9, 9, 9, 9, 9};
  UBDSV3(5, 6, "        RECHARGE", kBud, v, junk, 1, 3, 2, 2, kList, 0.1f, 0.2f, 0.3f);
  std::vector<std::string> listing;
  const Bytes f = finish(&listing);
  // Type 3 holds six layer numbers and then six values, 52 + 24 + 24 = 100 bytes. Type 4 holds the
  // values alone, 76 bytes.
  const std::size_t type3 = 52 + 6 * 4 + 6 * 4, type4 = 52 + 6 * 4;
  ASSERT_EQ(f.b.size(), type3 + type4);
  expect_header(f, 0, 5, 6, "        RECHARGE", 3, 2, -2);
  expect_compact(f, 0, 3, 0.1f, 0.2f, 0.3f);
  // The layer numbers are written as given. The 3 that lies outside the grid stays in the file,
  // and only its value becomes 0.
  for (std::size_t n = 0; n < 6; ++n) EXPECT_EQ(f.i4(52 + 4 * n), ilay[n]);
  // Column 2, row 1 has layer 2, so its value is 200 + 10 + 2 = 212. Column 1, row 2 has layer 1
  // and gives 121.
  const float picked[6] = {111, 212, 213, 121, 122, 0};
  for (std::size_t n = 0; n < 6; ++n) EXPECT_EQ(f.r4(76 + 4 * n), picked[n]) << "cell " << n;
  expect_header(f, type3, 5, 6, "        RECHARGE", 3, 2, -2);
  expect_compact(f, type3, 4, 0.1f, 0.2f, 0.3f);
  for (std::size_t n = 0; n < 6; ++n) EXPECT_EQ(f.r4(type3 + 52 + 4 * n), v[n]);
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0].substr(0, 15), " UBDSV3 SAVING ");
}

// A grid larger than the writer's block: every column and row picks its
// layer's value across the block boundaries.
TEST_F(BudgetRecords, TypeThreeRecordOfAGridLargerThanOneBlock) {
  const int ncol = 37, nrow = 29, nlay = 3;
  const Shape s{ncol, nrow, nlay};
  std::vector<float> v(s.cells());
  std::vector<int> ilay(static_cast<std::size_t>(ncol * nrow));
  // Rows and columns stay below 100, so each value names its own cell, and the largest, 32937, is
  // exact in single precision.
  for (int k = 1; k <= nlay; ++k)
    for (int i = 1; i <= nrow; ++i)
      for (int j = 1; j <= ncol; ++j) v[s.at(j, i, k)] = 10000.f * k + 100.f * i + j;
  // One step along a row or a column always changes the layer, so a value taken from a
  // neighbouring cell would also come from the wrong layer. Row 1 starts with layers 1, 3, 2.
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) ilay[s.at(j, i, 1)] = 1 + (i + 2 * j) % nlay;
  UBDSV3(1, 1, "     ET SEGMENTS", kBud, v, ilay, 0, ncol, nrow, nlay, kList, 1.f, 1.f, 1.f);
  const Bytes f = finish();
  const std::size_t area = static_cast<std::size_t>(ncol * nrow);
  ASSERT_EQ(f.b.size(), 52 + 8 * area);
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) {
      const std::size_t n = s.at(j, i, 1);
      // ASSERT ends the test at the first wrong cell instead of reporting up to 1073 of them.
      ASSERT_EQ(f.i4(52 + 4 * n), ilay[n]);
      ASSERT_EQ(f.r4(52 + 4 * area + 4 * n), v[s.at(j, i, ilay[n])]) << "column " << j << ", row " << i;
    }
}

// ---- the cell-by-cell output of a budget routine ---------------------------------------

TEST(CellByCellMode, FromTheBudgetUnitAndTheStepFlag) {
  // A unit of 0 gives no output whatever the flag. A positive unit follows the flag, and a
  // negative one means the listing for a nonzero flag. The two modes differ only in that last
  // case, where cbc_save_step gives None because nothing goes to a file.
  struct Case {
    int unit, icbcfl;
    CbcMode mode, save_mode;  // cbc_step, cbc_save_step
  } cases[] = {
      {0, 0, CbcMode::None, CbcMode::None},        {0, 1, CbcMode::None, CbcMode::None},
      {0, 2, CbcMode::None, CbcMode::None},        {50, 0, CbcMode::None, CbcMode::None},
      {50, 1, CbcMode::Full, CbcMode::Full},       {50, 2, CbcMode::Compact, CbcMode::Compact},
      {-1, 0, CbcMode::None, CbcMode::None},       {-1, 1, CbcMode::Listing, CbcMode::None},
      {-1, 2, CbcMode::Listing, CbcMode::None},
  };
  ModelGlobal g;
  g.NCOL = 3, g.NROW = 2, g.NLAY = 1, g.LISTUNIT = 6;
  BasicData b;
  b.DELT = 0.5f, b.PERTIME = 1.5f, b.TOTIM = 2.5f;
  for (const Case& c : cases) {
    SCOPED_TRACE("unit " + std::to_string(c.unit) + ", ICBCFL " + std::to_string(c.icbcfl));
    EXPECT_EQ(cbc_mode(c.unit, c.icbcfl), c.mode);
    b.ICBCFL = c.icbcfl;
    for (int aux = 0; aux <= 1; ++aux) {
      b.AUXSAVFLAG = aux;
      const CbcStep s = cbc_step(c.unit, 4, 7, g, b);
      EXPECT_EQ(s.mode, c.mode);
      EXPECT_EQ(cbc_save_step(c.unit, 4, 7, g, b).mode, c.save_mode);
      EXPECT_EQ(s.saves(), c.mode == CbcMode::Full || c.mode == CbcMode::Compact);
      // Auxiliary values go only into compact lists, and only when asked for.
      EXPECT_EQ(s.aux_count(3), c.mode == CbcMode::Compact && aux ? 3 : 0);
      EXPECT_EQ(s.kstp, 4);
      EXPECT_EQ(s.kper, 7);
      EXPECT_EQ(s.iout, 6);
      EXPECT_EQ(s.totim, 2.5f);
    }
  }
}

// Each writer writes the record its mode and data call for, and nothing in
// the other modes.
TEST_F(BudgetRecords, CellByCellWritersByModeAndShapeOfData) {
  const std::vector<int> ilay = {1, 1, 1, 1, 1, 1};
  const std::vector<float> aux = {7.f, 8.f};
  CbcStep s;
  s.unit = kBud, s.kstp = 2, s.kper = 3, s.ncol = 3, s.nrow = 2, s.nlay = 1, s.iout = kList;
  s.delt = 1.f, s.pertim = 2.f, s.totim = 3.f;
  // Neither mode may add a byte to the file. A stray record here would shift everything after it
  // and break the size check.
  for (CbcMode m : {CbcMode::None, CbcMode::Listing}) {
    s.mode = m;
    cbc_write_array(s, "         STORAGE", kSix);
    cbc_write_areal(s, "        RECHARGE", kSix, ilay, true);
  }
  s.mode = CbcMode::Full;
  cbc_write_array(s, "         STORAGE", kSix);            // 60 bytes
  cbc_write_areal(s, "        RECHARGE", kSix, ilay, true);  // 60
  s.mode = CbcMode::Compact;
  cbc_write_array(s, "         STORAGE", kSix);             // type 1: 76
  cbc_write_areal(s, "        RECHARGE", kSix, ilay, true);   // type 4: 76
  cbc_write_areal(s, "        RECHARGE", kSix, ilay, false);  // type 3: 100
  // The list has to be opened with its count before the cells are given, and the count of 1 must
  // match the single cbc_cell call that follows.
  cbc_begin_cells(s, "   CONSTANT HEAD", 1);                  // type 2: 56 + 8
  cbc_cell(s, 3, 2, 1, -1.5f);
  // The names are padded to 16 characters here, so they can be compared directly with the fields
  // read back below.
  const std::vector<std::string> names = {fixed_width("IFACE", 16), fixed_width("ZONE", 16)};
  cbc_begin_list(s, "           WELLS", 2, names, 1);  // type 5: 56 + 32 + 4 + 16
  cbc_list_entry(s, 1, 1, 1, 4.f, aux);
  const Bytes f = finish();
  ASSERT_EQ(f.b.size(), 60u + 60u + 76u + 76u + 100u + 64u + 108u);
  expect_header(f, 0, 2, 3, "         STORAGE", 3, 2, 1);
  expect_header(f, 60, 2, 3, "        RECHARGE", 3, 2, 1);
  std::size_t o = 120;
  for (int type : {1, 4, 3, 2, 5}) {
    SCOPED_TRACE("type " + std::to_string(type));
    EXPECT_EQ(f.i4(o + 32), -1);
    expect_compact(f, o, type, 1.f, 2.f, 3.f);
    // Moves on by the size of the record just checked, so the types must be listed in the order
    // written: records start at 120, 196, 272, 372 and 436. Type 5 is last and needs no step.
    o += type == 1 || type == 4 ? 76 : type == 3 ? 100 : type == 2 ? 64 : 0;
  }
  o = 120 + 76 + 76 + 100;
  EXPECT_EQ(f.i4(o + 52), 1);
  EXPECT_EQ(f.i4(o + 56), 6);  // column 3, row 2
  EXPECT_EQ(f.r4(o + 60), -1.5f);
  o += 64;
  // The number of values per entry counts the rate itself, so two auxiliary values give 3.
  EXPECT_EQ(f.i4(o + 52), 3);
  EXPECT_EQ(f.text(o + 56), names[0]);
  EXPECT_EQ(f.text(o + 72), names[1]);
  EXPECT_EQ(f.i4(o + 88), 1);
  EXPECT_EQ(f.i4(o + 92), 1);
  EXPECT_EQ(f.r4(o + 96), 4.f);
  EXPECT_EQ(f.r4(o + 100), 7.f);
  EXPECT_EQ(f.r4(o + 104), 8.f);
}

TEST_F(BudgetRecords, RateListingLayouts) {
  CbcStep s;
  s.mode = CbcMode::Listing, s.kstp = 2, s.kper = 3;
  Unit& out = units().output(kList);
  // The two layouts differ in field widths and in how a row begins: cell rows start with the
  // layer, entry rows with the given label and a number. Each listing has its own blank line and
  // heading.
  RateListing cells(s, "   CONSTANT HEAD", out);
  cells.cell(1, 2, 3, 1.5f);
  cells.cell(2, 1, 1, -0.25f);
  RateListing entries(s, "          DRAINS", out);
  entries.entry("DRAIN ", 1, 1, 2, 3, "   RATE ", -4.0f);
  std::vector<std::string> listing;
  finish(&listing);
  const std::vector<std::string> expect = {
      " ",
      "    CONSTANT HEAD   PERIOD  3   STEP  2",
      " LAYER  1   ROW   2   COL   3   RATE    1.50000    ",
      " LAYER  2   ROW   1   COL   1   RATE  -0.250000    ",
      " ",
      "           DRAINS   PERIOD    3   STEP   2",
      " DRAIN      1   LAYER   1   ROW     2   COL     3   RATE    -4.00000    ",
  };
  // The lines are compared whole, trailing blanks included.
  EXPECT_EQ(listing, expect);
}

// A package's budget unit is checked when its input is read: the message
// names the file and the line just read.
TEST_F(BudgetRecords, BudgetUnitCheckedAtInput) {
  struct Case {
    int unit;
    std::string why;  // empty: accepted
  } cases[] = {
      {0, ""},
      {-1, ""},
      {kBud, ""},
      {51, "51: the unit is not open (name a file of type DATA(BINARY) on it in the name file)"},
      {52, "52: the file is open as text (type DATA) and needs type DATA(BINARY)"},
      {53, "53: the file is open for reading only"},
      {kList, std::to_string(kList) + ": it is the listing file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    // Every case starts again from freshly opened units, because a refused unit ends in a stop.
    // Unit 51 is left unopened on purpose, while 52 and 53 are opened below in a way that must be
    // refused.
    SetUp();
    create_modules();
    open_output(52, "t.txt");
    open_input(53, "old.bin", std::string(8, '\0'), FileForm::Binary);
    open_input(11, "pkg.txt", "# comment\n  5  " + std::to_string(c.unit) + "\nrest\n");
    Unit& in = *units().get(11);
    std::string line;
    ASSERT_TRUE(in.read_line(line));
    ASSERT_TRUE(in.read_line(line));
    if (c.why.empty()) {
      check_cbc_unit(c.unit, in, "GHB");
      continue;
    }
    const std::string l = expect_stop([&] { check_cbc_unit(c.unit, in, "GHB"); });
    // The pattern ends with the newline, so any text after the reason would make the match fail.
    EXPECT_NE(l.find(" " + dir.file("pkg.txt") + ":2: GHB cell-by-cell budget unit must be a writable DATA(BINARY) "
                     "file, got " + c.why + "\n"),
              std::string::npos)
        << l;
  }
}

TEST_F(BudgetRecords, TypeFiveWithAndWithoutAuxiliaryValues) {
  UBDSV4(1, 1, "           WELLS", 0, {}, kBud, 10, 5, 3, 1, kList, 1.f, 1.f, 1.f);
  const std::vector<float> row = {2, 3, 4, -100, 0.5f, 6.5f, 8};  // layer, row, col, Q, aux1, aux2, ...
  // With no auxiliary values the entry is just a cell number and a rate, 8 bytes, and nothing is
  // taken from the row.
  UBDSV4ENTRY(kBud, 10, 5, 4, 3, 2, -100.f, row, 0, 5);
  const std::vector<std::string> names = {"IFACE", "CONCENTRATION"};
  UBDSV4(2, 1, "           WELLS", 2, names, kBud, 10, 5, 3, 2, kList, 1.f, 2.f, 3.f);
  // The last argument is the position, counted from 1, of the first auxiliary value in the row: 5
  // picks 0.5 and 6.5. The next call passes 6 and picks 6.5 and 8.
  UBDSV4ENTRY(kBud, 10, 5, 4, 3, 2, -100.f, row, 2, 5);
  UBDSV4ENTRY(kBud, 10, 5, 10, 5, 3, 25.f, row, 2, 6);
  std::vector<std::string> listing;
  const Bytes f = finish(&listing);
  const std::size_t first = 52 + 4 + 4 + 8;
  // The second record holds two 16-character names and two entries of 16 bytes: a cell number, a
  // rate and two auxiliary values. That makes 124 bytes in all, against 68 for the first.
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
  // The rate comes from its own argument; the row still holds -100 in its fourth place.
  EXPECT_EQ(f.r4(o + 112), 25.f);
  EXPECT_EQ(f.r4(o + 116), 6.5f);  // elements 6 and 7
  EXPECT_EQ(f.r4(o + 120), 8.f);
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[1], " UBDSV4 SAVING \"           WELLS\" ON UNIT  50 AT TIME STEP  2, STRESS PERIOD   1");
}

TEST_F(BudgetRecords, CompactWritersWithoutListingUnitWriteNoNote) {
  UBDSV1(1, 1, "         STORAGE", kBud, kSix, 3, 2, 1, 0, 1.f, 1.f, 1.f);
  UBDSV2(1, 1, "   CONSTANT HEAD", kBud, 3, 2, 1, 0, 0, 1.f, 1.f, 1.f);
  // The layer array can be empty here because the flag of 1 asks for type 4, which does not use
  // it.
  UBDSV3(1, 1, "        RECHARGE", kBud, kSix, {}, 1, 3, 2, 1, 0, 1.f, 1.f, 1.f);
  UBDSV4(1, 1, "           WELLS", 0, {}, kBud, 3, 2, 1, 0, 0, 1.f, 1.f, 1.f);
  std::vector<std::string> listing;
  const Bytes f = finish(&listing);
  // A listing unit of 0 drops the notes but not the records, which keep their usual sizes: 76, 56,
  // 76 and 60 bytes.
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
    // The previous case ended in a stop, so the units are set up again before the next one.
    SetUp();
    open_output(52, "t.txt");
    const std::string l = expect_stop(c.write);
    EXPECT_NE(l.find(c.message), std::string::npos) << l;
  }
}

}  // namespace
}  // namespace pel
