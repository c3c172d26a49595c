// Units: open statuses, the unit table, text lines with backspace and rewind,
// little-endian binary records, mixed reading and writing, and the clock.
#include "util/units.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "support/inproc.h"
#include "util/memory.h"
#include "util/stop.h"

namespace pel {
namespace {

using test::TempDir;

// Every test starts and ends with an empty table.
class UnitsTest : public test::InProcessTest {
 protected:
  Unit& open_ok(int number, const std::string& path, FileStatus st, FileForm form, FileAction act) {
    OpenResult r = units().open(number, path, st, form, act);
    EXPECT_TRUE(r.unit) << path << ": " << r.error;
    if (!r.unit) throw std::runtime_error("open failed: " + r.error);
    return *r.unit;
  }
  std::vector<std::string> all_lines(Unit& u) {
    std::vector<std::string> v;
    std::string s;
    while (u.read_line(s)) v.push_back(s);
    return v;
  }
};

constexpr auto kText = FileForm::Formatted;
constexpr auto kBin = FileForm::Binary;

// ---- statuses ---------------------------------------------------------------

TEST_F(UnitsTest, OpenStatusesAgainstExistingAndMissingFiles) {
  struct Case {
    const char* what;
    FileStatus status;
    FileAction action;
    bool exists;   // the file is there before the open
    bool opens;
    const char* content_after;  // file content after open+close (nullptr: file absent)
  };
  const Case cases[] = {
      {"OLD existing", FileStatus::Old, FileAction::Read, true, true, "old data\n"},
      {"OLD missing", FileStatus::Old, FileAction::Read, false, false, nullptr},
      {"OLD missing readwrite", FileStatus::Old, FileAction::ReadWrite, false, false, nullptr},
      {"NEW existing", FileStatus::New, FileAction::Write, true, false, "old data\n"},
      {"NEW missing", FileStatus::New, FileAction::Write, false, true, ""},
      {"REPLACE existing", FileStatus::Replace, FileAction::Write, true, true, ""},
      {"REPLACE existing read-only", FileStatus::Replace, FileAction::Read, true, true, ""},
      {"REPLACE missing", FileStatus::Replace, FileAction::ReadWrite, false, true, ""},
      {"UNKNOWN existing", FileStatus::Unknown, FileAction::ReadWrite, true, true, "old data\n"},
      {"UNKNOWN missing", FileStatus::Unknown, FileAction::ReadWrite, false, true, ""},
      {"UNKNOWN missing read-only", FileStatus::Unknown, FileAction::Read, false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;  // a fresh directory for each case
    if (c.exists) d.write("f.txt", "old data\n");
    OpenResult r = units().open(5, d.file("f.txt"), c.status, kText, c.action);
    EXPECT_EQ(r.unit != nullptr, c.opens) << r.error;
    EXPECT_EQ(units().is_open(5), c.opens);
    if (!c.opens) {
      EXPECT_FALSE(r.error.empty());
    }
    units().close(5);
    EXPECT_EQ(d.exists("f.txt"), c.content_after != nullptr);
    if (c.content_after) {
      EXPECT_EQ(d.read("f.txt"), c.content_after);
    }
  }
}

TEST_F(UnitsTest, OldMissingReportsSystemReason) {
  OpenResult r = units().open(7, dir.file("nope.dis"), FileStatus::Old, kText, FileAction::Read);
  EXPECT_EQ(r.unit, nullptr);
  EXPECT_EQ(r.error, "No such file or directory");
}

TEST_F(UnitsTest, DirectoryAndEmptyPathDoNotOpen) {
  EXPECT_EQ(units().open(7, dir.path().string(), FileStatus::Old, kText, FileAction::Read).unit, nullptr);
  EXPECT_EQ(units().open(7, dir.path().string(), FileStatus::Unknown, kText, FileAction::ReadWrite).unit,
            nullptr);
  EXPECT_EQ(units().open(7, "", FileStatus::Unknown, kText, FileAction::ReadWrite).unit, nullptr);
  EXPECT_FALSE(units().is_open(7));
}

TEST_F(UnitsTest, PathIsUsedAsGiven) {
  // blanks, quotes and shell characters are ordinary characters of the name
  const std::string name = "a b;'$(x)*.txt";
  Unit& u = open_ok(8, dir.file(name), FileStatus::Replace, kText, FileAction::Write);
  u.write_line("ok");
  units().close(8);
  EXPECT_EQ(dir.read(name), "ok\n");
}

TEST_F(UnitsTest, ScratchFileIsUsableAndLeavesNothingBehind) {
  Unit& u = open_ok(9, dir.file("scr"), FileStatus::Scratch, kText, FileAction::ReadWrite);
  u.write_line("one");
  u.write_line("two");
  u.rewind();
  EXPECT_EQ(all_lines(u), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(u.describe(), "scratch file (unit 9)");
  EXPECT_FALSE(dir.exists("scr"));  // never a named file
  EXPECT_EQ(units().find_path(dir.file("scr")), nullptr);
  const std::size_t fds_before = std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
  units().close(9);
  const std::size_t fds_after = std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
  EXPECT_EQ(fds_after + 1, fds_before);  // its storage went with the descriptor
}

// ---- the table ----------------------------------------------------------------

TEST_F(UnitsTest, SecondOpenOnSameUnitFailsAndKeepsFirst) {
  Unit& a = open_ok(12, dir.file("a"), FileStatus::Replace, kText, FileAction::Write);
  OpenResult r = units().open(12, dir.file("b"), FileStatus::Replace, kText, FileAction::Write);
  EXPECT_EQ(r.unit, nullptr);
  EXPECT_NE(r.error.find("already open"), std::string::npos) << r.error;
  EXPECT_FALSE(dir.exists("b"));
  EXPECT_EQ(units().get(12), &a);
  EXPECT_EQ(units().get(12)->path(), dir.file("a"));
}

TEST_F(UnitsTest, UnitNumbersOutsideRangeAreRejected) {
  for (int n : {0, -1, -1000, UnitTable::kMaxUnit + 1, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(n);
    OpenResult r = units().open(n, dir.file("x"), FileStatus::Replace, kText, FileAction::Write);
    EXPECT_EQ(r.unit, nullptr);
    EXPECT_FALSE(r.error.empty());
    EXPECT_FALSE(units().is_open(n));
    EXPECT_EQ(units().get(n), nullptr);
    units().close(n);  // harmless
  }
  EXPECT_FALSE(dir.exists("x"));
  Unit& top = open_ok(UnitTable::kMaxUnit, dir.file("top"), FileStatus::Replace, kText, FileAction::Write);
  EXPECT_EQ(units().get(UnitTable::kMaxUnit), &top);
  open_ok(1, dir.file("one"), FileStatus::Replace, kText, FileAction::Write);
  EXPECT_EQ(units().open_units(), (std::vector<int>{1, UnitTable::kMaxUnit}));
}

TEST_F(UnitsTest, FindPathMatchesTheSameFileUnderOtherSpellings) {
  std::filesystem::create_directory(dir.path() / "sub");
  Unit& u = open_ok(20, dir.file("x.txt"), FileStatus::Replace, kText, FileAction::Write);
  EXPECT_EQ(units().find_path(dir.file("x.txt")), &u);
  EXPECT_EQ(units().find_path(dir.file("sub/../x.txt")), &u);
  EXPECT_EQ(units().find_path((dir.path() / "." / "sub" / ".." / "x.txt").string()), &u);
  std::filesystem::create_symlink(dir.path() / "x.txt", dir.path() / "link.txt");
  EXPECT_EQ(units().find_path(dir.file("link.txt")), &u);
  // relative to the working directory
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path() / "sub");
  EXPECT_EQ(units().find_path("../x.txt"), &u);
  std::filesystem::current_path(cwd);

  dir.write("other.txt", "");
  EXPECT_EQ(units().find_path(dir.file("other.txt")), nullptr);
  EXPECT_EQ(units().find_path(dir.file("missing.txt")), nullptr);
  units().close(20);
  EXPECT_EQ(units().find_path(dir.file("x.txt")), nullptr);
}

TEST_F(UnitsTest, ListingFallsBackToTheConsole) {
  EXPECT_EQ(&units().listing(), &units().console());
  Unit& lst = open_ok(30, dir.file("out.lst"), FileStatus::Replace, kText, FileAction::Write);
  units().set_listing_unit(30);
  EXPECT_EQ(&units().listing(), &lst);
  units().close(30);
  EXPECT_EQ(&units().listing(), &units().console());
  EXPECT_EQ(units().get(0), nullptr);
  EXPECT_EQ(units().console().number(), 0);
  EXPECT_EQ(units().console().describe(), "the screen");
}

TEST_F(UnitsTest, OutputUnitFallsBackToTheListing) {
  Unit& lst = open_ok(30, dir.file("out.lst"), FileStatus::Replace, kText, FileAction::Write);
  Unit& other = open_ok(31, dir.file("other.txt"), FileStatus::Replace, kText, FileAction::Write);
  EXPECT_EQ(&units().output(31), &other);
  EXPECT_EQ(&units().output(30), &lst);
  EXPECT_EQ(&units().output(32), &units().console());  // not open, and no listing unit yet
  units().set_listing_unit(30);
  for (int u : {32, 0, -31}) EXPECT_EQ(&units().output(u), &lst) << "unit " << u;
  EXPECT_EQ(&units().output(31), &other);
}

TEST_F(UnitsTest, CloseAllFlushesEveryUnit) {
  Unit& a = open_ok(40, dir.file("a.txt"), FileStatus::Replace, kText, FileAction::Write);
  Unit& b = open_ok(41, dir.file("b.bin"), FileStatus::Replace, kBin, FileAction::ReadWrite);
  a.write("no line end yet");
  a.write_line(" / done");
  b.write_i4(7);
  EXPECT_EQ(dir.read("a.txt"), "");  // still buffered
  units().close_all();
  EXPECT_TRUE(units().open_units().empty());
  EXPECT_EQ(dir.read("a.txt"), "no line end yet / done\n");
  EXPECT_EQ(dir.read("b.bin"), std::string("\x07\x00\x00\x00", 4));
}

TEST_F(UnitsTest, StopPathClosesUnitsAndKeepsTheirData) {
  Unit& a = open_ok(42, dir.file("a.lst"), FileStatus::Replace, kText, FileAction::Write);
  a.write_line("before the stop");
  expect_stop([] { USTOPMSG(" "); });
  EXPECT_EQ(last_stop().status, kExitInputError);
  EXPECT_FALSE(units().is_open(42));
  EXPECT_EQ(dir.read("a.lst"), "before the stop\n");
}

// ---- text ---------------------------------------------------------------------

TEST_F(UnitsTest, LinesWithCrLfBlankLinesAndNoFinalNewline) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"LF", "a\nbb\n", {"a", "bb"}},
      {"CRLF", "a\r\nbb\r\n", {"a", "bb"}},
      {"mixed with blank lines", "a\r\n\n\r\n  x \n", {"a", "", "", "  x "}},
      {"no final newline", "a\nlast", {"a", "last"}},
      {"no final newline after CR", "a\r\nlast\r", {"a", "last"}},
      {"only a newline", "\n", {""}},
      {"empty file", "", {}},
      {"inner CR kept", "a\rb\n", {"a\rb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;  // a fresh directory for each case
    d.write("t.txt", c.text);
    Unit& u = open_ok(50, d.file("t.txt"), FileStatus::Old, kText, FileAction::Read);
    EXPECT_EQ(all_lines(u), c.lines);
    EXPECT_EQ(u.line_number(), static_cast<long>(c.lines.size()));
    EXPECT_TRUE(u.at_eof());
    std::string s = "kept?";
    EXPECT_FALSE(u.read_line(s));
    units().close(50);
  }
}

// Lines of many lengths, some far longer than the read buffer.
std::vector<std::string> make_lines(std::size_t total_bytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> lines;
  std::size_t bytes = 0;
  while (bytes < total_bytes) {
    std::size_t len = rng() % 100;
    if (rng() % 500 == 0) len = 1500000 + rng() % 1000;  // longer than the buffer
    std::string s(len, ' ');
    for (char& ch : s) ch = static_cast<char>('a' + rng() % 26);
    bytes += len + 1;
    lines.push_back(std::move(s));
  }
  return lines;
}

TEST_F(UnitsTest, LinesAcrossBufferBoundariesAndBackspaceThere) {
  const auto lines = make_lines(5 << 20, 11);
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i % 3 == 0 ? "\r\n" : "\n");
  dir.write("big.txt", text);
  Unit& u = open_ok(51, dir.file("big.txt"), FileStatus::Old, kText, FileAction::Read);
  std::string s;
  std::mt19937 rng(5);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_TRUE(u.read_line(s)) << i;
    ASSERT_EQ(s, lines[i]) << "line " << i + 1;
    ASSERT_EQ(u.line_number(), static_cast<long>(i + 1));
    if (rng() % 50 == 0 && i >= 4) {  // step back 1 to 4 lines and read them again
      const std::size_t k = 1 + rng() % 4;
      for (std::size_t j = 0; j < k; ++j) u.backspace();
      ASSERT_EQ(u.line_number(), static_cast<long>(i + 1 - k));
      for (std::size_t j = i + 1 - k; j <= i; ++j) {
        ASSERT_TRUE(u.read_line(s));
        ASSERT_EQ(s, lines[j]) << "re-read line " << j + 1;
      }
    }
  }
  EXPECT_FALSE(u.read_line(s));
  // all the way back to the start, then forwards again
  for (std::size_t i = 0; i < 3; ++i) u.backspace();
  ASSERT_TRUE(u.read_line(s));
  EXPECT_EQ(s, lines[lines.size() - 3]);
}

// Runs of whole lines read ahead (in two pieces read at their offsets, as
// two threads read them), mixed with single lines, and the way back to a
// mark: the bytes are the file's as they stand, the unit does not move
// while they are read, and every line given back is read again by
// read_line in order, with the line count of the mark.
TEST_F(UnitsTest, RunsOfLinesAheadAndBackToAMark) {
  const auto lines = make_lines(3 << 20, 7);
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i % 5 == 0 ? "\r\n" : "\n");
  text.pop_back();  // the last line has no line end
  dir.write("ahead.txt", text);
  Unit& u = open_ok(52, dir.file("ahead.txt"), FileStatus::Old, kText, FileAction::Read);
  std::mt19937 rng(11);
  std::size_t next = 0;  // index of the next line to be read
  std::string s;
  std::vector<char> block;
  while (next < lines.size()) {
    ASSERT_EQ(u.line_number(), static_cast<long>(next));
    if (rng() % 3 == 0) {
      ASSERT_TRUE(u.read_line(s));
      ASSERT_EQ(s, lines[next]) << "line " << next + 1;
      ++next;
      continue;
    }
    const Unit::LineMark mark = u.line_mark();
    const std::int64_t at = u.begin_raw();
    ASSERT_EQ(at, mark.offset);
    const std::size_t max = 1 + rng() % (rng() % 2 ? 300 : 600000);
    block.assign(max, 'x');
    const std::size_t half = max / 2;
    int err = 0;
    const std::ptrdiff_t second = u.read_raw_at(block.data() + half, max - half, at + static_cast<std::int64_t>(half), err);
    const std::ptrdiff_t first = u.read_raw_at(block.data(), half, at, err);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    const std::size_t left = text.size() - static_cast<std::size_t>(at);
    ASSERT_EQ(static_cast<std::size_t>(first), std::min(half, left));
    ASSERT_EQ(static_cast<std::size_t>(second), std::min(max - half, left - static_cast<std::size_t>(first)));
    const std::size_t got = static_cast<std::size_t>(first + second);
    ASSERT_EQ(std::string(block.data(), got), text.substr(static_cast<std::size_t>(at), got));
    // Whole lines, or to the end of the file.
    std::size_t use = got;
    if (got < left) {
      const auto nl = std::find(block.rbegin(), block.rend(), '\n');
      use = nl == block.rend() ? 0 : static_cast<std::size_t>(block.rend() - nl);
    }
    std::size_t pos = 0, taken = 0;
    while (pos < use) {
      const auto nl = std::find(block.begin() + static_cast<long>(pos), block.begin() + static_cast<long>(use), '\n');
      ++taken;
      pos = static_cast<std::size_t>(nl - block.begin()) + 1;
    }
    if (use == 0) {  // no line end within max: the unit reads on where it stood
      u.return_to(mark);
      continue;
    }
    if (rng() % 2) {  // give all but the first `keep` lines back
      const std::size_t keep = rng() % (taken + 1);
      std::int64_t offset = mark.offset;
      for (std::size_t q = 0; q < keep; ++q) {
        const std::size_t e = text.find('\n', static_cast<std::size_t>(offset));
        offset = e == std::string::npos ? static_cast<std::int64_t>(text.size()) : static_cast<std::int64_t>(e + 1);
      }
      u.return_to({offset, mark.line + static_cast<long>(keep)});
      next += keep;
    } else {
      u.return_to({at + static_cast<std::int64_t>(use), mark.line + static_cast<long>(taken)});
      next += taken;
    }
  }
  EXPECT_FALSE(u.read_line(s));
  int err = 0;
  char c = 0;
  EXPECT_EQ(u.read_raw_at(&c, 1, u.begin_raw(), err), 0);  // the end of the file
}

// Bytes written to a unit are in the file for the reads at an offset.
TEST_F(UnitsTest, ReadsAtAnOffsetSeeWhatWasWritten) {
  Unit& u = open_ok(54, dir.file("rw.txt"), FileStatus::Replace, kText, FileAction::ReadWrite);
  u.write_line("1 2 3");
  u.write_line("4 5 6");
  u.rewind();
  std::string s;
  ASSERT_TRUE(u.read_line(s));
  const std::int64_t at = u.begin_raw();
  EXPECT_EQ(at, 6);
  char buf[16] = {};
  int err = 0;
  EXPECT_EQ(u.read_raw_at(buf, sizeof buf, at, err), 6);
  EXPECT_EQ(std::string(buf, 6), "4 5 6\n");
  ASSERT_TRUE(u.read_line(s));  // the unit did not move
  EXPECT_EQ(s, "4 5 6");
}

TEST_F(UnitsTest, BackspaceOverALineThatStraddlesTheBuffer) {
  const std::string l1(1048570, 'a');  // the 1 MiB buffer ends inside line 2
  const std::string l2 = "0123456789abcdef", l3 = "end";
  dir.write("s.txt", l1 + "\n" + l2 + "\r\n" + l3 + "\n");
  Unit& u = open_ok(54, dir.file("s.txt"), FileStatus::Old, kText, FileAction::Read);
  std::string s;
  ASSERT_TRUE(u.read_line(s));
  ASSERT_TRUE(u.read_line(s));
  EXPECT_EQ(s, l2);
  u.backspace();
  ASSERT_TRUE(u.read_line(s));
  EXPECT_EQ(s, l2);
  ASSERT_TRUE(u.read_line(s));
  EXPECT_EQ(s, l3);
  u.backspace();
  u.backspace();
  u.backspace();
  EXPECT_EQ(u.line_number(), 0);
  ASSERT_TRUE(u.read_line(s));
  EXPECT_EQ(s, l1);
  ASSERT_TRUE(u.read_line(s));
  EXPECT_EQ(s, l2);
  EXPECT_EQ(u.line_number(), 2);
}

TEST_F(UnitsTest, BackspaceRereadsAndKeepsLineNumbers) {
  dir.write("t.txt", "one\r\ntwo\nthree\nfour");
  Unit& u = open_ok(52, dir.file("t.txt"), FileStatus::Old, kText, FileAction::Read);
  std::string s;
  u.backspace();  // at the start: nothing to step back over
  EXPECT_EQ(u.line_number(), 0);
  ASSERT_TRUE(u.read_line(s));
  ASSERT_TRUE(u.read_line(s));
  ASSERT_TRUE(u.read_line(s));
  EXPECT_EQ(s, "three");
  u.backspace();
  EXPECT_EQ(u.line_number(), 2);
  ASSERT_TRUE(u.read_line(s));
  EXPECT_EQ(s, "three");
  EXPECT_EQ(u.line_number(), 3);
  u.backspace();
  u.backspace();  // twice in a row
  EXPECT_EQ(u.line_number(), 1);
  ASSERT_TRUE(u.read_line(s));
  EXPECT_EQ(s, "two");
  u.backspace();
  u.backspace();
  u.backspace();  // past the start stays at the start
  EXPECT_EQ(u.line_number(), 0);
  ASSERT_TRUE(u.read_line(s));
  EXPECT_EQ(s, "one");
  EXPECT_EQ(u.describe(), "file '" + dir.file("t.txt") + "' (unit 52), line 1");
  // the last line has no line end; at the end, backspace returns to it
  while (u.read_line(s)) {
  }
  EXPECT_EQ(u.line_number(), 4);
  u.backspace();
  ASSERT_TRUE(u.read_line(s));
  EXPECT_EQ(s, "four");
  u.backspace();
  u.backspace();
  ASSERT_TRUE(u.read_line(s));
  EXPECT_EQ(s, "three");
  EXPECT_EQ(u.line_number(), 3);
  u.rewind();
  EXPECT_EQ(u.line_number(), 0);
  ASSERT_TRUE(u.read_line(s));
  EXPECT_EQ(s, "one");
  EXPECT_EQ(u.line_number(), 1);
}

TEST_F(UnitsTest, BackspaceAfterWritingStepsBackOverTheWrittenLine) {
  Unit& u = open_ok(53, dir.file("w.txt"), FileStatus::Replace, kText, FileAction::ReadWrite);
  u.write_line("first");
  u.write_line("second");
  EXPECT_EQ(u.line_number(), 2);
  u.backspace();
  EXPECT_EQ(u.line_number(), 1);
  std::string s;
  ASSERT_TRUE(u.read_line(s));
  EXPECT_EQ(s, "second");
  u.backspace();
  u.write_line("replaced");  // a sequential write ends the file here
  units().close(53);
  EXPECT_EQ(dir.read("w.txt"), "first\nreplaced\n");
}

// ---- binary -------------------------------------------------------------------

TEST_F(UnitsTest, BinaryValuesHaveExactLittleEndianBytes) {
  Unit& w = open_ok(60, dir.file("r.bin"), FileStatus::Replace, kBin, FileAction::Write);
  w.write_i4(1);
  w.write_i4(-2);
  w.write_i8(0x0102030405060708LL);
  w.write_r4(1.5f);
  w.write_r4(-0.1f);
  w.write_r8(1.0);
  w.write_r8(-0.1);
  w.write_text("HEAD", 16);
  w.write_text("TOO LONG FOR EIGHT", 8);
  EXPECT_EQ(w.describe(), "file '" + dir.file("r.bin") + "' (unit 60)");
  units().close(60);

  const std::string expected = std::string("\x01\x00\x00\x00", 4) + std::string("\xfe\xff\xff\xff", 4) +
                               std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8) +
                               std::string("\x00\x00\xc0\x3f", 4) +                  // 1.5f
                               std::string("\xcd\xcc\xcc\xbd", 4) +                  // -0.1f
                               std::string("\x00\x00\x00\x00\x00\x00\xf0\x3f", 8) +  // 1.0
                               std::string("\x9a\x99\x99\x99\x99\x99\xb9\xbf", 8) +  // -0.1
                               "HEAD            " + "TOO LONG";
  EXPECT_EQ(dir.read("r.bin"), expected);

  Unit& r = open_ok(61, dir.file("r.bin"), FileStatus::Old, kBin, FileAction::Read);
  std::int32_t i4 = 0;
  std::int64_t i8 = 0;
  float r4 = 0;
  double r8 = 0;
  std::string t;
  ASSERT_TRUE(r.read_i4(i4));
  EXPECT_EQ(i4, 1);
  ASSERT_TRUE(r.read_i4(i4));
  EXPECT_EQ(i4, -2);
  ASSERT_TRUE(r.read_i8(i8));
  EXPECT_EQ(i8, 0x0102030405060708LL);
  ASSERT_TRUE(r.read_r4(r4));
  EXPECT_EQ(r4, 1.5f);
  ASSERT_TRUE(r.read_r4(r4));
  EXPECT_EQ(r4, -0.1f);
  ASSERT_TRUE(r.read_r8(r8));
  EXPECT_EQ(r8, 1.0);
  ASSERT_TRUE(r.read_r8(r8));
  EXPECT_EQ(r8, -0.1);
  ASSERT_TRUE(r.read_text(t, 16));
  EXPECT_EQ(t, "HEAD            ");
  EXPECT_FALSE(r.at_eof());
  ASSERT_TRUE(r.read_text(t, 8));
  EXPECT_EQ(t, "TOO LONG");
  EXPECT_TRUE(r.at_eof());
  EXPECT_FALSE(r.read_i4(i4));
}

TEST_F(UnitsTest, BinaryWritesCountNoLinesAndTextWritesDo) {
  // Bytes of 10 in a binary record are values, not line ends.
  Unit& b = open_ok(60, dir.file("r.bin"), FileStatus::Replace, kBin, FileAction::Write);
  const std::vector<char> block(4096, '\n');
  b.write_bytes(block.data(), block.size());
  b.write_i4(0x0a0a0a0a);
  EXPECT_EQ(b.line_number(), 0);
  units().close(60);
  EXPECT_EQ(dir.read("r.bin").size(), 4100u);
  Unit& t = open_ok(61, dir.file("r.txt"), FileStatus::Replace, FileForm::Formatted, FileAction::Write);
  t.write_line("one");
  t.write("two\nthree\n");
  EXPECT_EQ(t.line_number(), 3);
  units().close(61);
}

TEST_F(UnitsTest, ShortBinaryReadFailsAtTheEnd) {
  dir.write("s.bin", std::string("\x01\x02\x03\x04\x05\x06", 6));
  Unit& r = open_ok(62, dir.file("s.bin"), FileStatus::Old, kBin, FileAction::Read);
  std::int32_t v = 0;
  ASSERT_TRUE(r.read_i4(v));
  EXPECT_EQ(v, 0x04030201);
  EXPECT_FALSE(r.read_i4(v));  // two bytes left
  EXPECT_TRUE(r.at_eof());
  EXPECT_FALSE(r.read_i4(v));
  r.rewind();
  ASSERT_TRUE(r.read_i4(v));
  EXPECT_EQ(v, 0x04030201);
}

TEST_F(UnitsTest, LargeBinaryBlocksRoundTrip) {
  const std::size_t n = 700000;  // 2.8 MB of reals: several buffers
  Unit& w = open_ok(63, dir.file("a.bin"), FileStatus::Replace, kBin, FileAction::Write);
  w.write_text("LABEL", 16);
  for (std::size_t i = 0; i < n; ++i) w.write_r4(static_cast<float>(i) * 0.5f);
  units().close(63);
  EXPECT_EQ(std::filesystem::file_size(dir.file("a.bin")), 16 + 4 * n);

  Unit& r = open_ok(64, dir.file("a.bin"), FileStatus::Old, kBin, FileAction::Read);
  std::string label;
  ASSERT_TRUE(r.read_text(label, 16));
  std::vector<float> block(n / 2);
  ASSERT_TRUE(r.read_bytes(block.data(), block.size() * 4));  // one block read
  for (std::size_t i = 0; i < block.size(); ++i) ASSERT_EQ(block[i], static_cast<float>(i) * 0.5f) << i;
  float v = 0;
  for (std::size_t i = n / 2; i < n; ++i) {  // then value by value
    ASSERT_TRUE(r.read_r4(v));
    ASSERT_EQ(v, static_cast<float>(i) * 0.5f) << i;
  }
  EXPECT_TRUE(r.at_eof());
}

// ---- reading and writing one unit -------------------------------------------------

TEST_F(UnitsTest, ReadWriteUnitInterleavesReadsAndWrites) {
  Unit& u = open_ok(70, dir.file("rw.txt"), FileStatus::Unknown, kText, FileAction::ReadWrite);
  u.write_line("l1");
  u.write_line("l2");
  u.write_line("l3");
  std::string s;
  EXPECT_FALSE(u.read_line(s));  // standing at the end of what was written
  u.rewind();
  ASSERT_TRUE(u.read_line(s));
  EXPECT_EQ(s, "l1");
  // the buffer holds l2 and l3; the write goes after l1 and ends the file there
  u.write_line("X");
  EXPECT_FALSE(u.read_line(s));
  u.write_line("Y");
  u.rewind();
  EXPECT_EQ(all_lines(u), (std::vector<std::string>{"l1", "X", "Y"}));
  units().close(70);
  EXPECT_EQ(dir.read("rw.txt"), "l1\nX\nY\n");
}

TEST_F(UnitsTest, RewrittenExistingFileKeepsNoStaleTail) {
  dir.write("h.bin", std::string(1000, 'z'));
  Unit& u = open_ok(71, dir.file("h.bin"), FileStatus::Unknown, kBin, FileAction::ReadWrite);
  u.write_i4(5);
  units().close(71);
  EXPECT_EQ(dir.read("h.bin"), std::string("\x05\x00\x00\x00", 4));
}

// REPLACE of a large file (the budget file of the run before) empties it in
// place, off the run's thread where the background writer takes the file:
// the name holds only what the run writes, with the old permissions, and a
// second name (a hard link), a symbolic link's target and another unit open
// on the file all see it emptied.
TEST_F(UnitsTest, ReplacingALargeFileEmptiesItForEveryName) {
  const std::string big(std::size_t(17) << 20, 'x');
  enum class Also { Nothing, HardLink, SymLink, OpenUnit };
  const struct {
    const char* what;
    Also also;
    mode_t mode;
  } cases[] = {
      {"a file of its own", Also::Nothing, 0640},
      {"a file of its own, read-only for others", Also::Nothing, 0604},
      {"a file with a second name", Also::HardLink, 0644},
      {"a name that is a symbolic link", Also::SymLink, 0644},
      {"a file open on another unit", Also::OpenUnit, 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    d.write("target.cbc", big);
    ASSERT_EQ(::chmod(d.file("target.cbc").c_str(), c.mode), 0);
    struct stat before {};
    ASSERT_EQ(::stat(d.file("target.cbc").c_str(), &before), 0);
    std::string name = d.file("target.cbc");
    if (c.also == Also::HardLink) {
      ASSERT_EQ(::link(name.c_str(), d.file("other.cbc").c_str()), 0);
    }
    if (c.also == Also::SymLink) {
      ASSERT_EQ(::symlink(name.c_str(), d.file("link.cbc").c_str()), 0);
      name = d.file("link.cbc");
    }
    if (c.also == Also::OpenUnit) open_ok(81, name, FileStatus::Old, kBin, FileAction::Read);
    Unit& u = open_ok(80, name, FileStatus::Replace, kBin, FileAction::Write);
    u.write_i4(7);
    units().close(80);
    const std::string now("\x07\x00\x00\x00", 4);
    EXPECT_EQ(d.read("target.cbc"), now);
    if (c.also == Also::HardLink) {
      EXPECT_EQ(d.read("other.cbc"), now);
    }
    if (c.also == Also::SymLink) {
      struct stat ls {};
      ASSERT_EQ(::lstat(name.c_str(), &ls), 0);
      EXPECT_TRUE(S_ISLNK(ls.st_mode));
    }
    if (c.also == Also::OpenUnit) {
      std::int32_t v = 0;
      EXPECT_TRUE(units().get(81)->read_i4(v));
      EXPECT_EQ(v, 7);
      units().close(81);
    }
    struct stat st {};
    ASSERT_EQ(::stat(d.file("target.cbc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_ino, before.st_ino);  // the same file, emptied
  }
}

TEST_F(UnitsTest, ReadingAnUnknownFileLeavesItWhole) {
  dir.write("d.txt", "1 2 3\n4 5 6\n");
  Unit& u = open_ok(72, dir.file("d.txt"), FileStatus::Unknown, kText, FileAction::ReadWrite);
  std::string s;
  ASSERT_TRUE(u.read_line(s));
  EXPECT_EQ(s, "1 2 3");
  units().close(72);
  EXPECT_EQ(dir.read("d.txt"), "1 2 3\n4 5 6\n");
}

TEST_F(UnitsTest, BinaryReadThenWriteContinuesAtTheReadPosition) {
  Unit& u = open_ok(73, dir.file("m.bin"), FileStatus::Replace, kBin, FileAction::ReadWrite);
  for (int i = 0; i < 4; ++i) u.write_i4(i);
  u.rewind();
  std::int32_t v = -1;
  ASSERT_TRUE(u.read_i4(v));
  ASSERT_TRUE(u.read_i4(v));
  EXPECT_EQ(v, 1);
  u.write_r8(2.0);
  u.rewind();
  std::int32_t a = 0, b = 0;
  double d = 0;
  ASSERT_TRUE(u.read_i4(a));
  ASSERT_TRUE(u.read_i4(b));
  ASSERT_TRUE(u.read_r8(d));
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(d, 2.0);
  EXPECT_TRUE(u.at_eof());
}

TEST_F(UnitsTest, WrongDirectionStopsTheRunNamingTheFile) {
  dir.write("in.dis", "data\n");
  Unit& in = open_ok(74, dir.file("in.dis"), FileStatus::Old, kText, FileAction::Read);
  Unit& out = open_ok(75, dir.file("out.txt"), FileStatus::Replace, kText, FileAction::Write);
  (void)out;
  expect_stop([&] { in.write_line("oops"); });  // a write to a read-only unit
  EXPECT_EQ(last_stop().status, kExitInputError);
  EXPECT_NE(last_stop().message.find("in.dis' (unit 74)"), std::string::npos) << last_stop().message;
  EXPECT_TRUE(units().open_units().empty());  // the stop path closed everything
  EXPECT_EQ(dir.read("in.dis"), "data\n");

  Unit& w = open_ok(76, dir.file("out.txt"), FileStatus::Replace, kText, FileAction::Write);
  std::string s;
  expect_stop([&] { w.read_line(s); });
}

// A file claimed for input takes no output: a claim for output, or any
// write, stops the run naming both uses and the name-file line, and the
// file keeps its bytes; in either order of the claims.
TEST_F(UnitsTest, FileClaimedForInputTakesNoOutput) {
  struct Case {
    const char* what;
    bool output_first;  // the output's claim comes first
    bool write;         // a write without a claim, after the input's claim
  } const cases[] = {{"input, then output", false, false},
                     {"output, then input", true, false},
                     {"input, then a write", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("series.txt", "0 1\n20 1\n");
    Unit& u = open_ok(81, dir.file("series.txt"), FileStatus::Unknown, kText, FileAction::ReadWrite);
    u.set_entry("m.nam:9");
    const InputPlace read_at{"m.swr", 12}, saved_at{"m.swr", 4};
    std::string s;
    if (c.output_first) {
      claim_file_use(81, FileUse::Output, "the time-step file must be a writable DATA file", saved_at);
      expect_stop([&] { u.claim(FileUse::Input, "the rain series", read_at); });
    } else {
      u.claim(FileUse::Input, "the rain series", read_at);
      ASSERT_TRUE(u.read_line(s));
      if (c.write)
        expect_stop([&] { u.write_line("0.5 1 1"); });
      else
        expect_stop(
            [&] { claim_file_use(81, FileUse::Output, "the time-step file must be a writable DATA file", saved_at); });
    }
    const std::string& m = last_stop().message;
    EXPECT_NE(m.find("a file the run reads as input cannot take output: unit 81, file \"" + dir.file("series.txt") +
                     "\" (m.nam:9), is read as the rain series (m.swr:12) and written as "),
              std::string::npos)
        << m;
    EXPECT_NE(m.find(c.write ? "written as output of the run;" : "written as the time-step file (m.swr:4)"),
              std::string::npos)
        << m;
    EXPECT_EQ(dir.read("series.txt"), "0 1\n20 1\n");
  }
  // two claims of one kind are no conflict
  Unit& v = open_ok(82, dir.file("out.txt"), FileStatus::Replace, kText, FileAction::Write);
  v.claim(FileUse::Output, "heads", {});
  v.claim(FileUse::Output, "drawdown", {});
  v.write_line("x");
}

// While output is held (the run's input being read), a header written to a
// file that a later input claims never reaches it; released, the held
// bytes are in the file in order, and later writes follow them.
TEST_F(UnitsTest, HeldOutputReachesTheFileOnlyOnceReleased) {
  units().hold_output();  // as the name file does, before the listing file is opened
  open_listing(7);
  dir.write("a.txt", "earlier run\n");
  dir.write("series.txt", "0 1\n20 1\n");
  Unit& a = open_ok(83, dir.file("a.txt"), FileStatus::Unknown, kText, FileAction::ReadWrite);
  Unit& b = open_ok(84, dir.file("series.txt"), FileStatus::Unknown, kText, FileAction::ReadWrite);
  a.write_line("header");
  b.write_line("header");
  units().listing().write_line(" the listing is written as the run goes");
  EXPECT_EQ(dir.read("a.txt"), "earlier run\n");
  EXPECT_TRUE(test::contains(listing(), "the listing is written as the run goes"));
  units().release_output();
  a.write_line("step 1");
  a.flush();
  b.flush();
  EXPECT_EQ(dir.read("a.txt"), "header\nstep 1\n");
  EXPECT_EQ(dir.read("series.txt"), "header\n");

  // held, then claimed for input: the stop leaves the file as it was
  units().hold_output();
  dir.write("rain.txt", "0 1\n20 1\n");
  Unit& c = open_ok(85, dir.file("rain.txt"), FileStatus::Unknown, kText, FileAction::ReadWrite);
  c.write_line("header");
  expect_stop([&] { c.claim(FileUse::Input, "the rain series", {"m.swr", 12}); });
  EXPECT_NE(last_stop().message.find("is read as the rain series (m.swr:12) and written as output of the run"),
            std::string::npos)
      << last_stop().message;
  EXPECT_EQ(dir.read("rain.txt"), "0 1\n20 1\n");
}

// A unit that a later control record reads is claimed for input at its
// open, whoever opens it: written, or opened REPLACE, it stops the run with
// the file as it was.  The expectation ends with the run.
TEST_F(UnitsTest, AUnitExpectedAsInputIsClaimedAtItsOpenForThatRunOnly) {
  dir.write("r.txt", "0.002 0.002\n");
  units().expect_input(86, "the EXTERNAL unit of input", {"m.rch", 5});
  Unit& u = open_ok(86, dir.file("r.txt"), FileStatus::Unknown, kText, FileAction::ReadWrite);
  expect_stop([&] { u.write_line("drawdown"); });
  EXPECT_NE(last_stop().message.find("is read as the EXTERNAL unit of input (m.rch:5) and written as output of the run"),
            std::string::npos)
      << last_stop().message;
  units().expect_input(86, "the EXTERNAL unit of input", {"m.rch", 5});
  expect_stop([&] { (void)units().open(86, dir.file("r.txt"), FileStatus::Replace, kText, FileAction::Write); });
  EXPECT_NE(last_stop().message.find("written as the status REPLACE of its open"), std::string::npos)
      << last_stop().message;
  EXPECT_FALSE(units().is_open(86));
  EXPECT_EQ(dir.read("r.txt"), "0.002 0.002\n");
  // a new run expects nothing of the last one's inputs
  units().expect_input(86, "the EXTERNAL unit of input", {"m.rch", 5});
  (void)units().close_every_unit();
  Unit& v = open_ok(86, dir.file("r.txt"), FileStatus::Replace, kText, FileAction::Write);
  v.write_line("heads");
  v.flush();
  EXPECT_EQ(dir.read("r.txt"), "heads\n");
}

TEST_F(UnitsTest, FullDeviceIsAFaultNotASuccess) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Unit& u = open_ok(77, "/dev/full", FileStatus::Old, kText, FileAction::Write);
  u.write_line("lost");  // still in the stream's buffer
  expect_stop([] { units().close(77); });  // the data were lost
  EXPECT_EQ(last_stop().status, kExitInputError);
  EXPECT_NE(last_stop().message.find("/dev/full' (unit 77)"), std::string::npos) << last_stop().message;
  EXPECT_NE(last_stop().message.find("No space left on device"), std::string::npos) << last_stop().message;
  EXPECT_FALSE(units().is_open(77));

  Unit& v = open_ok(78, "/dev/full", FileStatus::Old, kText, FileAction::Write);
  v.write_line("lost too");
  expect_stop([] { units().close_all(); });
  EXPECT_TRUE(units().open_units().empty());
}

TEST_F(UnitsTest, ByteOrderMarkIsPassedOverOnlyAtTheStartOfTheFile) {
  const std::string bom = "\xEF\xBB\xBF";
  dir.write("b.txt", bom + "# first\r\n" + bom + "second\n");
  Unit& u = open_ok(55, dir.file("b.txt"), FileStatus::Old, kText, FileAction::Read);
  EXPECT_EQ(all_lines(u), (std::vector<std::string>{"# first", bom + "second"}));
  u.rewind();
  std::string s;
  ASSERT_TRUE(u.read_line(s));
  EXPECT_EQ(s, "# first");
  u.backspace();
  ASSERT_TRUE(u.read_line(s));
  EXPECT_EQ(s, "# first");
  EXPECT_EQ(u.line_number(), 1);
  // a mark alone, and a file shorter than a mark
  dir.write("only.txt", bom);
  Unit& v = open_ok(56, dir.file("only.txt"), FileStatus::Old, kText, FileAction::Read);
  EXPECT_EQ(all_lines(v), (std::vector<std::string>{""}));
  dir.write("short.txt", "\xEF\xBB");
  Unit& w = open_ok(57, dir.file("short.txt"), FileStatus::Old, kText, FileAction::Read);
  EXPECT_EQ(all_lines(w), (std::vector<std::string>{"\xEF\xBB"}));
}

TEST_F(UnitsTest, LineAtTheLimitIsReadAndALongerOneStopsNamingFileAndLine) {
  const std::string at_limit(kMaxLineLength, 'x');
  dir.write("l.txt", "one\n" + at_limit + "\r\n" + at_limit + "y\nlast\n");
  open_listing(7);
  Unit& u = open_ok(58, dir.file("l.txt"), FileStatus::Old, kText, FileAction::Read);
  std::string s;
  ASSERT_TRUE(u.read_line(s));
  ASSERT_TRUE(u.read_line(s));
  EXPECT_EQ(s.size(), kMaxLineLength);
  const std::string list = expect_stop([&] { u.read_line(s); });
  EXPECT_EQ(last_stop().status, kExitInputError);
  const std::string where = dir.file("l.txt") + ":3: a line may hold at most " + std::to_string(kMaxLineLength);
  EXPECT_NE(last_stop().message.find(where), std::string::npos) << last_stop().message;
  EXPECT_NE(list.find(where), std::string::npos) << "the fault is on the listing file too";
}

TEST_F(UnitsTest, EndlessDeviceStopsAtTheLimit) {
  if (!std::filesystem::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  Unit& u = open_ok(59, "/dev/zero", FileStatus::Old, kText, FileAction::Read);
  std::string s;
  expect_stop([&] { u.read_line(s); });
  EXPECT_NE(last_stop().message.find("/dev/zero:1: a line may hold at most"), std::string::npos)
      << last_stop().message;
}

TEST_F(UnitsTest, FaultOfAnotherFileReachesTheListingAndFlushAllFindsIt) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  open_listing(7);
  units().listing().write_line(" before the fault");
  Unit& u = open_ok(79, "/dev/full", FileStatus::Old, kText, FileAction::Write);
  u.write_line("lost");  // in the stream's buffer until flushed
  const std::string list = expect_stop([] { units().flush_all(); });
  EXPECT_NE(list.find(" before the fault"), std::string::npos) << list;
  EXPECT_NE(list.find(" Cannot write to file '/dev/full' (unit 79): No space left on device"), std::string::npos)
      << list;

  // closing every unit: the listing closes last and gets the fault
  open_listing(7, "list2.txt");
  Unit& v = open_ok(80, "/dev/full", FileStatus::Old, kText, FileAction::Write);
  v.write_line("lost too");
  const std::string error = units().close_every_unit();
  EXPECT_NE(error.find("/dev/full' (unit 80)"), std::string::npos) << error;
  EXPECT_TRUE(units().open_units().empty());
  EXPECT_NE(dir.read("list2.txt").find(" " + error), std::string::npos) << dir.read("list2.txt");
}

TEST_F(UnitsTest, FileIdentityOfExistingAndMissingFiles) {
  dir.write("a.txt", "a");
  std::filesystem::create_directory(dir.path() / "sub");
  std::filesystem::create_symlink("a.txt", dir.path() / "link");
  std::filesystem::create_hard_link(dir.path() / "a.txt", dir.path() / "hard");
  std::filesystem::create_directory_symlink("sub", dir.path() / "subl");
  const auto id = [&](const std::string& p) { return file_identity(dir.file(p)); };
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } const cases[] = {
      {"a.txt", "a.txt", true},        {"a.txt", "sub/../a.txt", true}, {"a.txt", "link", true},
      {"a.txt", "hard", true},         {"a.txt", "b.txt", false},       {"new", "./new", true},
      {"new", "sub/../new", true},     {"sub/new", "subl/new", true},   {"new", "new2", false},
      {"a.txt", "a.txt/../new", false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_file(id(c.a), id(c.b)), c.same) << c.a << " and " << c.b;
  EXPECT_FALSE(same_file(file_identity(""), file_identity("")));
}

// ---- clock and floating point ------------------------------------------------------

TEST(UnitsClock, WallClockIsPlausibleAndElapsedTimeIsExact) {
  const auto t0 = std::chrono::steady_clock::now();
  const DateTime a = wall_clock();
  EXPECT_GE(a.year, 2020);
  EXPECT_GE(a.month, 1);
  EXPECT_LE(a.month, 12);
  EXPECT_GE(a.millisecond, 0);
  EXPECT_LT(a.millisecond, 1000);
  EXPECT_LE(std::abs(a.utc_offset_min), 14 * 60);
  const DateTime b = wall_clock();
  const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double dt = seconds_between(a, b);
  EXPECT_GE(dt, 0.0);
  // No more than the test's own clock saw pass (each reading is cut to the
  // millisecond), however long a loaded machine kept the thread between them.
  EXPECT_LE(dt, span + 0.002);

  struct Case {
    DateTime from, to;
    double seconds;
  };
  const Case cases[] = {
      {{2024, 2, 28, 0, 23, 59, 59, 900}, {2024, 2, 29, 0, 0, 0, 1, 100}, 1.2},     // leap day
      {{2023, 12, 31, 60, 23, 0, 0, 0}, {2024, 1, 1, 0, 0, 0, 0, 0}, 7200.0},       // offsets differ
      {{2024, 3, 31, 60, 1, 59, 0, 0}, {2024, 3, 31, 120, 3, 1, 0, 0}, 120.0},      // clock change
      {{2024, 1, 1, 0, 0, 0, 5, 0}, {2024, 1, 1, 0, 0, 0, 4, 500}, -0.5},
  };
  for (const Case& c : cases) EXPECT_NEAR(seconds_between(c.from, c.to), c.seconds, 1e-9);
}

// The thread's floating-point control word: the flush to zero is left as
// it was before the test (and off while it runs), whatever test ran before
// or runs after it in the same process.
class FloatControl {
 public:
#if defined(__x86_64__) || defined(__i386__)
  FloatControl() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ & ~0x8000u); }
  ~FloatControl() { _mm_setcsr(saved_); }

 private:
  unsigned saved_;
#elif defined(__aarch64__)
  FloatControl() {
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(saved_));
    const std::uint64_t off = saved_ & ~(std::uint64_t(1) << 24);
    __asm__ __volatile__("msr fpcr, %0" : : "r"(off));
  }
  ~FloatControl() { __asm__ __volatile__("msr fpcr, %0" : : "r"(saved_)); }

 private:
  std::uint64_t saved_;
#else
  FloatControl() {}
#endif
};

TEST(UnitsFloat, FlushToZeroMakesDenormalResultsZero) {
  const FloatControl restored_at_the_end;
  volatile float tiny = 1e-30f;
  volatile float scale = 1e-10f;
  EXPECT_GT(tiny * scale, 0.0f);  // a denormal before
  set_flush_to_zero();
  EXPECT_EQ(tiny * scale, 0.0f);
  volatile double dtiny = 1e-300;
  volatile double dscale = 1e-20;
  EXPECT_EQ(dtiny * dscale, 0.0);
  volatile float denormal_input = 1e-40f;  // DAZ off: a denormal operand is still honoured
  EXPECT_GT(denormal_input * 1.0e10f, 0.0f);
}

}  // namespace
}  // namespace pel

namespace pel {
namespace {

// Storage the machine refuses ends the run through the stop path with the
// caller's message, as bad input does; storage it gives is returned as made.
TEST_F(UnitsTest, RefusedStorageStopsWithTheCallersMessage) {
  open_listing(7);
  const std::vector<int> made = made_or_stop(
      units().listing(), [] { return std::vector<int>{1, 2, 3}; }, [] { return std::string("never asked"); });
  EXPECT_EQ(made, (std::vector<int>{1, 2, 3}));
  const std::string lst = expect_stop([&] {
    (void)made_or_stop(
        units().listing(), []() -> std::vector<int> { throw std::bad_alloc(); },
        [] { return std::string("NOT ENOUGH MEMORY FOR THE TEST ARRAYS"); });
  });
  EXPECT_EQ(last_stop().status, kExitInputError);
  EXPECT_NE(lst.find("\n NOT ENOUGH MEMORY FOR THE TEST ARRAYS\n"), std::string::npos) << lst;
  EXPECT_EQ(lst.find("never asked"), std::string::npos);
}

}  // namespace
}  // namespace pel
