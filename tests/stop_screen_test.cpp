// The stop path on a screen that standard output and standard error share:
// what a stop says stands there once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "basic/global.h"
#include "streams/sfr_uzwave.h"
#include "streams/uzf_wave.h"
#include "support/run.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {
namespace {

// Runs `stop` in a child process whose standard output and standard error
// are one file (or two files), and gives what each file got.
std::vector<std::string> screens_of(const std::function<void()>& stop, bool one_file) {
  test::TempDir dir;
  const std::string out_path = dir.file("out.txt"), err_path = dir.file("err.txt");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = one_file ? out : ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) ::_exit(127);
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(out, 1);
    ::dup2(err, 2);
    try {
      stop();
    } catch (const RunStop& s) {
      std::fflush(stdout);
      std::fflush(stderr);
      ::_exit(s.status);
    }
    ::_exit(126);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == kExitInputError) << st;
  std::vector<std::string> got{test::read_file(out_path)};
  if (!one_file) got.push_back(test::read_file(err_path));
  return got;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A stop whose screen message is the start of a fuller line of its text
// ("... DOMINANT" and "... DOMINANT.  CHECK INPUT FILES."): on one screen
// the fuller line alone, once; on two, the message on standard output and
// the whole text on standard error.
TEST(StopScreen, AMessageThatStartsALineOfTheTextStandsOnce) {
  const auto stop = [] {
    keep_error_text("\n MATRIX IS SEVERELY NON-DIAGONALLY DOMINANT.  CHECK INPUT FILES.\n -- STOP EXECUTION\n");
    USTOPMSG("MATRIX IS SEVERELY NON-DIAGONALLY DOMINANT", kExitInputError);
  };
  const std::vector<std::string> one = screens_of(stop, true);
  EXPECT_EQ(count_of(one[0], "MATRIX IS SEVERELY NON-DIAGONALLY DOMINANT"), 1u) << one[0];
  EXPECT_EQ(count_of(one[0], " MATRIX IS SEVERELY NON-DIAGONALLY DOMINANT.  CHECK INPUT FILES.\n"), 1u) << one[0];
  EXPECT_EQ(count_of(one[0], " -- STOP EXECUTION\n"), 1u) << one[0];
  const std::vector<std::string> two = screens_of(stop, false);
  EXPECT_EQ(two[0], " MATRIX IS SEVERELY NON-DIAGONALLY DOMINANT\n");
  EXPECT_EQ(count_of(two[1], " MATRIX IS SEVERELY NON-DIAGONALLY DOMINANT.  CHECK INPUT FILES.\n"), 1u) << two[1];
  EXPECT_EQ(count_of(two[1], " -- STOP EXECUTION\n"), 1u) << two[1];
}

// A stream or soil column of too many waves: its record, which ends with the
// room to give ("INCREASE NSETS2"), stands once on one screen, and its first
// words are not shown again on a line of their own.
TEST(StopScreen, AWaveOverflowStandsOnce) {
  struct Case {
    const char* name;
    std::function<void()> stop;
    std::string line;  // the whole record
    std::string head;  // its first words, once on the screen
    // (the stream cell's record is two lines: the cell, then where it stopped)
  };
  const Case cases[] = {
      {"soil column: new surface wave",
       [] { uzf::stop_wave_overflow({uzf::WaveFault::surface_wave, 6}, 4, 2, 3); },
       " TOO MANY WAVES IN UNSAT CELL 4 6 2 3    PROGRAM TERMINATED IN UZFLOW-2; INCREASE NSETS2\n",
       "TOO MANY WAVES IN UNSAT CELL"},
      {"soil column: trailing waves fill every slot",
       [] { uzf::stop_wave_overflow({uzf::WaveFault::trailing_count, 6}, 4, 2, 3); },
       " TOO MANY WAVES IN UNSAT CELL 4 6    PROGRAM TERMINATED IN UZFLOW-4; INCREASE NSETS2\n",
       "TOO MANY WAVES IN UNSAT CELL"},
      {"soil column: water table fell",
       [] { uzf::stop_wave_overflow({uzf::WaveFault::water_table_fell, 21}, 4, 2, 3); },
       " TOO MANY WAVES IN UNSAT CELL 4 21 2 3  PROGRAM TERMINATED IN UZFLOW-1;  INCREASE NSETS2\n",
       "TOO MANY WAVES IN UNSAT CELL"},
      {"stream cell", [] { sfruz::sfr_uz_overflow_stop(sfruz::Overflow::Uzflow2, 12, 31); },
       " TOO MANY WAVES IN STREAM CELL         12         31\n   PROGRAM TERMINATED IN UZFLOW-2; INCREASE NSFRSETS\n",
       "TOO MANY WAVES IN STREAM CELL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string listing = dir.file("m.lst");
    const auto stop = [&] {
      units().open(7, listing, FileStatus::Replace, FileForm::Formatted, FileAction::Write);
      units().set_listing_unit(7);
      create_shared_modules();
      gbl().LISTUNIT = 7;
      c.stop();
    };
    const std::vector<std::string> one = screens_of(stop, true);
    EXPECT_EQ(count_of(one[0], c.line), 1u) << one[0];
    EXPECT_EQ(count_of(one[0], c.head), 1u) << one[0];
    EXPECT_EQ(count_of(one[0], "PROGRAM TERMINATED IN"), 1u) << one[0];
    EXPECT_EQ(count_of(test::read_file(listing), c.line), 1u);
    const std::vector<std::string> two = screens_of(stop, false);
    EXPECT_EQ(count_of(two[0], c.line), 1u) << two[0];
    EXPECT_EQ(count_of(two[1], c.line), 1u) << two[1];
  }
}

}  // namespace
}  // namespace pel
