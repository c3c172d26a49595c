// The run frame: screen lines of a run, the name-file path (argument,
// ".nam", prompt), package types this build lacks, the call tables, the
// convergence-failure decision and the elapsed-time lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <limits>

#include <algorithm>
#include <cctype>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "basic/global.h"
#include "basic/namefile.h"
#include "driver/packages.h"
#include "driver/simmain.h"
#include "support/inproc.h"
#include "support/model.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

using test::has_line;
using test::lines_of;
using test::run_pelagor;
using test::TempDir;

using test::contains;
using test::count_lines;

// A complete model without stress periods: one cell, no package.
struct PeriodlessModel : test::TestModel {
  // A ready model small enough to run in a moment. Its DIS text starts with layers, rows, columns
  // and periods, here 1 1 1 0, so the run sets up and closes down without a time step. Tests that
  // need steps replace `dis` as a whole, with a larger fourth number and one line per period.
  PeriodlessModel() {
    // Leaves the model without a flow package, so a run of it has no equations to solve and gets
    // by without a solver.
    flow = false;
    dis = "1 1 1 0\n0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 10.0\nCONSTANT 0.0\n";
    bas = "\nCONSTANT 1\n-999.\nCONSTANT 5.0\n";
  }
};

// Whether `line` has the layout `pattern`: 9 stands for a digit, _ for a
// digit or a blank, every other character for itself.
bool fits(const std::string& line, const std::string& pattern) {
  // Equal lengths come first: the loop indexes `pattern` with a position taken from `line`, and a
  // shorter pattern would be read past its end.
  if (line.size() != pattern.size()) return false;
  for (std::size_t n = 0; n < line.size(); ++n) {
    // The cast matters because std::isdigit is undefined for a negative char, which a byte above
    // 127 would be where char is signed.
    const bool digit = std::isdigit(static_cast<unsigned char>(line[n])) != 0;
    const char p = pattern[n];
    // Each branch of the nested choice yields true on a mismatch. With the pattern "_9.999" the
    // texts " 0.012" and "12.345" fit, while "0.012" fails on its length and "1 .345" on its
    // second character.
    if (p == '9' ? !digit : p == '_' ? !(digit || line[n] == ' ') : line[n] != p) return false;
  }
  return true;
}

// A free-form line: one blank, then the prompt text " Enter the name ...".
const std::string kPrompt = "  Enter the name of the NAME FILE: ";

// Pins the screen text line by line. Whole lines are compared, so leading and trailing blanks
// count as part of the layout, as in the name-file line, which ends in a blank.
TEST(Run, ScreenLinesOfARunWithoutStressPeriods) {
  PeriodlessModel m;
  const auto r = m.run();
  ASSERT_EQ(r.status, kExitNormal) << r.out;
  const auto v = lines_of(r.out);
  // Fatal on purpose of the indexing below: v[0] to v[15] exist only if there are exactly 16
  // lines. The run's output is printed with the failure to show which line was added or lost.
  ASSERT_EQ(v.size(), 16u) << r.out;
  EXPECT_EQ(v[0], "");
  EXPECT_EQ(v[1], std::string(34, ' ') + "PELAGOR-ZRK-VID1 ");
  EXPECT_EQ(v[2], "    CALDRA BASIN INSTITUTE MODULAR FINITE-DIFFERENCE GROUNDWATER-FLOW MODEL");
  EXPECT_EQ(v[3], std::string(29, ' ') + "WITH NEWTON FORMULATION");
  EXPECT_EQ(v[4], std::string(29, ' ') + "Version " + fixed_width("1.0.9 07/01/2014", 40));
  EXPECT_EQ(v[5], std::string(20, ' ') + "BASED ON PELAGOR-2005 Version " + fixed_width("1.11.0 08/08/2013", 40));
  EXPECT_EQ(v[6], "");
  EXPECT_EQ(v[7], std::string(20, ' ') + "VID1 Version " + fixed_width("1.03.0 08/30/2013", 40));
  EXPECT_EQ(v[8], "");
  EXPECT_EQ(v[9], " Using NAME file: m.nam ");
  // Month, day, minute and second keep their leading zero, while the hour may start with a blank:
  // "2024/05/03  7:04:09" fits, and so does an hour of 17.
  const std::string stamp = "9999/99/99 _9:99:99";
  EXPECT_TRUE(fits(v[10], " Run start date and time (yyyy/mm/dd hh:mm:ss): " + stamp)) << v[10];
  EXPECT_EQ(v[11], "");
  EXPECT_TRUE(fits(v[12], " Run end date and time (yyyy/mm/dd hh:mm:ss): " + stamp)) << v[12];
  // The form with seconds alone holds for a run of less than a minute; from 60 seconds on the line
  // gains a "Minutes" part, as Elapsed.LineForms shows.
  EXPECT_TRUE(fits(v[13], " Elapsed run time: _9.999 Seconds")) << v[13];
  EXPECT_EQ(v[14], "");
  EXPECT_EQ(v[15], " Normal termination of simulation");

  // the listing file ends with the end time and the elapsed time
  const auto l = lines_of(m.listing());
  // The indexes below subtract up to 4 from an unsigned size, so a shorter listing would wrap
  // round to a huge index.
  ASSERT_GE(l.size(), 4u);
  EXPECT_EQ(l[l.size() - 4], " ");
  // Compared with the screen's own line instead of a pattern, so the listing must carry the same
  // end time and the same elapsed time as the screen, not values taken a moment later.
  EXPECT_EQ(l[l.size() - 3], v[12]);
  EXPECT_EQ(l[l.size() - 2], v[13]);
  // The elapsed-time text ends in two newlines, which leaves this empty line as the last one.
  EXPECT_EQ(l[l.size() - 1], "");
}

TEST(Run, NamAppendedWhenThePathIsNotFound) {
  PeriodlessModel m;
  std::filesystem::create_directory(m.dir.path() / "m");  // a directory is not a name file
  // The argument "m" does exist as a path, but as a directory. A check for mere existence would
  // accept it and then fail to read it; the run must pass on to "m.nam".
  const auto r = m.run({"m"});
  EXPECT_EQ(r.status, kExitNormal) << r.out;
  EXPECT_TRUE(has_line(r.out, " Using NAME file: m.nam ")) << r.out;
}

TEST(Run, NameFileNotFound) {
  TempDir d;
  // The directory is empty, so both the path as given and the path with ".nam" fail, and the
  // message has to name the two in the order in which they were tried.
  const auto r = run_pelagor(d.path(), {"nothere"});
  EXPECT_EQ(r.status, kExitInputError);
  EXPECT_TRUE(has_line(r.out, " Can't find name file nothere or nothere.nam")) << r.out;
}

// A command-line argument is taken whole, blanks included, unlike an answer to the prompt, of
// which just the first word counts.
TEST(Run, PathWithBlanksKeepsItsWholeNameWhenNamIsAppended) {
  PeriodlessModel m;
  m.namefile = "my model.nam";
  const auto r = m.run({"my model"});
  EXPECT_EQ(r.status, kExitNormal) << r.out;
  EXPECT_TRUE(has_line(r.out, " Using NAME file: my model.nam ")) << r.out;
}

TEST(Run, OverLongPathsStopInsteadOfBeingCut) {
  TempDir d;
  // One character over the limit of 200. The length is judged before any search, so the message is
  // about the length and not about a file that can't be found.
  const auto arg = run_pelagor(d.path(), {std::string(201, 'a')});
  EXPECT_EQ(arg.status, kExitInputError);
  EXPECT_TRUE(has_line(arg.out, " THE NAME-FILE PATH IS LONGER THAN 200 CHARACTERS")) << arg.out;

  // 197 characters: with ".nam" 201
  const auto nam = run_pelagor(d.path(), {std::string(197, 'a')});
  EXPECT_EQ(nam.status, kExitInputError);
  EXPECT_TRUE(has_line(nam.out, " THE NAME-FILE PATH WITH \".nam\" APPENDED IS LONGER THAN 200 CHARACTERS")) << nam.out;

  // 196 characters: with ".nam" exactly 200, still searched
  const auto fits = run_pelagor(d.path(), {std::string(196, 'a')});
  // The status is the same as for the two paths that are too long, so the message is what tells
  // the cases apart: this one got as far as the search.
  EXPECT_EQ(fits.status, kExitInputError);
  EXPECT_TRUE(has_line(fits.out, " Can't find name file " + std::string(196, 'a') + " or " + std::string(196, 'a') +
                                     ".nam"));
}

TEST(Prompt, AnsweredFromStandardInput) {
  PeriodlessModel m;
  // a blank answer repeats the prompt; only the first word counts
  const auto r = m.run({}, "\n   'm.nam'  second word\n");
  EXPECT_EQ(r.status, kExitNormal) << r.out;
  // The first prompt meets the blank line and the second gets the answer. The quotes round 'm.nam'
  // are not part of the name that is then reported.
  EXPECT_EQ(count_lines(r.out, kPrompt), 2) << r.out;
  EXPECT_TRUE(has_line(r.out, " Using NAME file: m.nam ")) << r.out;
  EXPECT_TRUE(has_line(r.out, " Normal termination of simulation"));

  // an empty first argument leads to the prompt too; ".nam" is appended to the answer
  const auto e = m.run({""}, "m\n");
  EXPECT_EQ(e.status, kExitNormal) << e.out;
  EXPECT_EQ(count_lines(e.out, kPrompt), 1);
  EXPECT_TRUE(has_line(e.out, " Using NAME file: m.nam ")) << e.out;
}

TEST(Prompt, EndOfInputStopsWithAnError) {
  TempDir d;
  // With nothing to read, the prompt is shown once and the run stops with an input error instead
  // of asking for ever.
  const auto none = run_pelagor(d.path(), {}, "");
  EXPECT_EQ(none.status, kExitInputError);
  EXPECT_EQ(count_lines(none.out, kPrompt), 1);
  EXPECT_TRUE(has_line(none.out, " END OF INPUT BEFORE THE NAME OF THE NAME FILE WAS GIVEN")) << none.out;

  const auto blanks = run_pelagor(d.path(), {}, "\n   \n");
  EXPECT_EQ(blanks.status, kExitInputError);
  // Each of the two blank lines uses up one prompt, and the third prompt meets the end of the
  // input: 1 + 1 + 1 = 3.
  EXPECT_EQ(count_lines(blanks.out, kPrompt), 3) << blanks.out;
}

TEST(Run, TypesThisBuildLacksStopBeforeAnyStep) {
  const auto lacking = types_not_built();
  // Two lacking types are needed below, to show that the run reports both before it stops and not
  // just the first. A build with fewer has nothing to test here, so the test is skipped, not
  // failed.
  if (lacking.size() < 2) GTEST_SKIP() << "every package type is built";
  PeriodlessModel m;
  std::vector<std::string> messages;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string type(pkg_type_word(lacking[i]));
    m.packages.push_back({type, ""});
    // The expected text is built from the same type word that goes into the name file, so the test
    // holds for whichever types a build lacks.
    messages.push_back(" PACKAGE TYPE " + type + " IS NAMED IN THE NAME FILE BUT IS NOT AVAILABLE IN THIS BUILD");
  }
  const auto r = m.run();
  EXPECT_EQ(r.status, kExitInputError);
  // Read once, ahead of the loop, in which `m` stands for a message and hides the model.
  const std::string lst = m.listing();
  for (const std::string& m : messages) {
    EXPECT_TRUE(has_line(r.out, m)) << r.out;
    EXPECT_TRUE(has_line(lst, m)) << lst;
  }
  // right after the name file: nothing of the basic package is read
  EXPECT_EQ(lst.find("BAS -- BASIC PACKAGE"), std::string::npos);
  // The screen must show neither a step nor a normal end: the stop comes before the time loops,
  // and its message is the last word on the run.
  EXPECT_EQ(r.out.find("Solving:"), std::string::npos);
  EXPECT_EQ(r.out.find("Normal termination"), std::string::npos);
}

// Two periods of two steps without a solver: every step is announced and
// taken as converged.
TEST(Run, StepsOfAllPeriodsWithoutASolver) {
  // Replaces the grid by one of two columns and two periods. Each period line gives a length, a
  // number of steps and a multiplier, then SS or TR.
  PeriodlessModel m;
  m.dis = "1 1 2 2 4 2\n0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 10.0\nCONSTANT 0.0\n"
          "10.0 2 1.0 SS\n5.0 2 1.0 TR\n";
  const auto r = m.run();
  EXPECT_EQ(r.status, kExitNormal) << r.out;
  std::vector<std::string> solving;
  for (const auto& l : lines_of(r.out))
    if (l.find("Solving:") != std::string::npos) solving.push_back(l);
  const std::string tail = "    Groundwater-Flow Eqn.";
  // The whole list is compared, so a missing, repeated or misplaced step fails as surely as a
  // wrong text. The step number starts again at 1 in the second period.
  EXPECT_EQ(solving, (std::vector<std::string>{" Solving:  Stress period:     1    Time step:     1" + tail,
                                               " Solving:  Stress period:     1    Time step:     2" + tail,
                                               " Solving:  Stress period:     2    Time step:     1" + tail,
                                               " Solving:  Stress period:     2    Time step:     2" + tail}));
  EXPECT_TRUE(has_line(r.out, " Normal termination of simulation"));
  const std::string lst = m.listing();
  // One line for each of the 2 x 2 steps, whereas the notice about the missing solver is checked
  // below to come once in the run, not once a step.
  EXPECT_EQ(count_lines(lst, " SOLVING FOR HEAD "), 4);
  EXPECT_EQ(count_lines(lst, " NO SOLVER PACKAGE IS NAMED IN THE NAME FILE: EVERY TIME STEP IS TAKEN AS CONVERGED "
                             "AND HEADS ARE NOT SOLVED"), 1);
}

// The screen of a run whose standard output is a file or a pipe (a log,
// `| tee`): each line is there as soon as it is written, not when the run
// ends.  The run is cut off mid-way: a limit on the size of the files it
// writes (RLIMIT_FSIZE) ends it with SIGXFSZ as its budget file grows, and
// the lines it had written by then must have reached standard output.
TEST(Run, ScreenLinesReachAFileOrAPipeAsTheyAreWritten) {
  test::TestModel m;
  // One layer of 10 by 10 cells. The 100 values assigned to `ibound` and `strt` below must match
  // this grid, and the first cell is held at its head so that the flow problem has a fixed level.
  m.grid = {1, 10, 10, 100.0, 100.0, 10.0, {0.0}};
  m.ibound.assign(100, 1);
  m.ibound[0] = -1;
  m.strt.assign(100, 5.0);
  m.periods = {{10.0, 20, 1.0, false}};
  // Budgets are saved at all 20 steps of the period, the first here and steps 2 to 20 in the loop.
  // This is what makes the budget file grow past the size limit; without it the run would end
  // normally and the test would fail.
  m.oc = "PERIOD 1 STEP 1\nSAVE BUDGET\n";
  for (int k = 2; k <= 20; ++k) m.oc += "PERIOD 1 STEP " + std::to_string(k) + "\nSAVE BUDGET\n";
  // The files are written once and serve both passes, the one with a file as standard output and
  // the one with a pipe.
  m.write_files();
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "standard output a pipe" : "standard output a file");
    const std::string out_path = m.dir.file(".out");
    int fds[2] = {-1, -1};
    if (pipe) {
      ASSERT_EQ(::pipe(fds), 0);
    }
    // A separate process is needed because the limit and the signal end the process they hit. The
    // child leaves by execv or _exit alone: a plain exit or return would flush buffers copied from
    // the test program and run its cleanup a second time.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The name file is passed as the relative path "m.nam", so the child has to stand in the
      // model's directory. Code 127 marks a failed set-up; it is an ordinary exit, which the
      // WIFSIGNALED check below turns into a test failure.
      if (::chdir(m.dir.path().c_str()) != 0) ::_exit(127);
      const int out = pipe ? fds[1] : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open("/dev/null", O_WRONLY);
      if (out < 0 || err < 0) ::_exit(127);
      ::dup2(out, 1);
      ::dup2(err, 2);
      // The child has no use for the read end. Its write end lives on as descriptor 1 and closes
      // when the process ends, which is how the parent sees the end of the output.
      if (pipe) ::close(fds[0]);
      // 8 KiB: the budget file passes it after a few of its 20 steps (a
      // step's records take about 2 KiB), the screen never does.
      rlimit lim{8192, 8192};
      // The limit is set before execv and stays in force across it. It counts for regular files
      // and not for pipes, and going past it raises SIGXFSZ, whose default action ends the process
      // without flushing any stdio buffer, so text still held back would be lost.
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(127);
      // execv takes pointers to non-const char, so the arguments are held in writable arrays; the
      // list must end with a null pointer.
      char exe[] = PELAGOR_EXE;
      char nam[] = "m.nam";
      char* argv[] = {exe, nam, nullptr};
      ::execv(exe, argv);
      ::_exit(127);
    }
    std::string out;
    // The parent closes its own copy of the write end first, or read would never report the end.
    // It drains the pipe before waiting for the child, because a child blocked on a full pipe
    // would never finish.
    if (pipe) {
      ::close(fds[1]);
      char buf[4096];
      for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
      ::close(fds[0]);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    // The file is read after waitpid, when the child can write no more.
    if (!pipe) out = test::read_file(out_path);
    // An exit by itself, normal or with 127, fails here. That keeps the checks below honest: lines
    // flushed by an orderly end of the run would prove nothing.
    ASSERT_TRUE(WIFSIGNALED(st)) << "the run was not cut off: " << out;
    EXPECT_EQ(WTERMSIG(st), SIGXFSZ);
    EXPECT_TRUE(has_line(out, std::string(34, ' ') + "PELAGOR-ZRK-VID1 ")) << out;
    EXPECT_TRUE(has_line(out, " Using NAME file: m.nam ")) << out;
    // The line of the first step is written well before the budget file reaches its limit, so it
    // must have arrived. The absence of "Normal termination" confirms that the run was cut off on
    // the way.
    EXPECT_TRUE(has_line(out, " Solving:  Stress period:     1    Time step:     1    Groundwater-Flow Eqn."))
        << out;
    EXPECT_FALSE(contains(out, "Normal termination")) << out;
  }
}

// A run without a solver where no cell has an equation to solve ends
// normally, its heads as they started: every cell specified or inactive
// under a flow package (in the boundary array, or by time-variant specified
// heads of the first period), and surface-water routing alone (which makes
// every cell inactive).  (No flow package at all:
// StepsOfAllPeriodsWithoutASolver.)
TEST(Run, NoSolverIsNeededWhereNoCellHasAnEquationToSolve) {
  // In the boundary array -1 is a specified head, 0 an inactive cell and 1 an active one. The
  // second case has an active cell in the middle, which the CHD file turns into a specified head
  // from the start, at layer 1, row 1, column 2 with head 5.0 throughout.
  const struct {
    const char* name;
    std::vector<int> ibound;
    std::string chd;  // the CHD file, none when empty
  } held[] = {
      {"every cell specified or inactive", {-1, 0, -1}, ""},
      {"the active cell held by CHD from the first period", {-1, 1, -1}, "1\n1\n1 1 2 5.0 5.0\n"},
  };
  for (const auto& c : held) {
    SCOPED_TRACE(c.name);
    test::TestModel m;
    m.grid = {1, 1, 3, 10.0, 10.0, 10.0, {0.0}};
    m.ibound = c.ibound;
    m.strt = {5.0, 5.0, 4.0};
    m.write_files();
    // Written after write_files and in place of its name file, so that no solver is named. BCF6
    // stays: the case is a run with a flow package that has nothing to solve.
    std::string nam = "LIST 7 m.lst\nBAS6 1 m.bas\nDIS 2 m.dis\nBCF6 3 m.bcf\nOC 5 m.oc\n"
                      "DATA(BINARY) 30 m.hds REPLACE\nDATA(BINARY) 40 m.cbc REPLACE\n";
    if (!c.chd.empty()) {
      m.dir.write("m.chd", c.chd);
      nam += "CHD 11 m.chd\n";
    }
    m.dir.write("m.nam", nam);
    const auto r = run_pelagor(m.dir.path(), {"m.nam"});
    EXPECT_EQ(r.status, kExitNormal) << r.out << r.err;
    EXPECT_TRUE(has_line(r.out, " Normal termination of simulation")) << r.out;
    const auto heads = m.heads();
    // One saved set of three heads must exist before its values are indexed.
    ASSERT_EQ(heads.size(), 1u);
    ASSERT_EQ(heads[0].values.size(), 3u);
    // Starting heads 5.0 and 4.0 must come back unchanged; both are exact in a float, so plain
    // equality will do. The middle cell is left out because it is inactive in one case and held by
    // CHD in the other.
    EXPECT_EQ(heads[0].values[0], 5.0f);
    EXPECT_EQ(heads[0].values[2], 4.0f);
  }
  {
    SCOPED_TRACE("surface water only");
    TempDir d;
    std::filesystem::copy(std::filesystem::path(PELAGOR_SOURCE_DIR) / "examples" / "swr", d.path(),
                          std::filesystem::copy_options::recursive);
    std::string nam;
    // rfind with position 0 tests the start of the line alone, so this copies the name file
    // without its PCG line and leaves the run with no solver.
    for (const auto& l : lines_of(d.read("channel.nam")))
      if (l.rfind("PCG", 0) != 0) nam += l + "\n";
    // The filter must have changed the file. With a solver still named, a normal end would say
    // nothing about running without one.
    ASSERT_NE(nam, d.read("channel.nam"));
    d.write("channel.nam", nam);
    const auto r = run_pelagor(d.path(), {"channel.nam"});
    EXPECT_EQ(r.status, kExitNormal) << r.out << r.err;
    EXPECT_TRUE(has_line(r.out, " Normal termination of simulation")) << r.out;
  }
}

// A restart at period 2, step 3: the steps before it are skipped, the
// restart heads are read at that step, before its advance, and the step is
// solved from them.
TEST(Run, RestartSkipsStepsAndReadsTheRestartHeads) {
  // Two periods of three steps each. A restart at period 2, step 3 passes over 3 + 2 = 5 steps and
  // solves the sixth.
  PeriodlessModel m;
  m.with_oc = true;
  m.nam_extra = "DATA 30 m.rst OLD\n";
  m.dis = "1 1 2 2 4 2\n0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 10.0\nCONSTANT 0.0\n"
          "3.0 3 1.0 TR\n3.0 3 1.0 TR\n";
  // Unit 30 ties the RESTART line to m.rst, which `nam_extra` adds to the name file. Heads are
  // printed at the restart step, so the listing shows what the step worked from.
  m.oc = "RESTART 2 3 30\nHEAD PRINT FORMAT 12\nPERIOD 2 STEP 3\n PRINT HEAD\n";
  // 7.5 differs from the starting head of 5.0 in the basic package's input, so the printed values
  // tell which of the two was used.
  m.dir.write("m.rst", "CONSTANT 7.5\n");
  const auto r = m.run();
  EXPECT_EQ(r.status, kExitNormal) << r.out;
  std::vector<std::string> steps;
  // This text is common to both kinds of line, so skipped and solved steps land in one list and
  // their order is checked as well. The "Skipping:" lines start without a blank, the "Solving:"
  // line with one.
  for (const auto& l : lines_of(r.out))
    if (l.find("Stress period:") != std::string::npos) steps.push_back(l);
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "Skipping:  Stress period:     1    Time step:     1",
                       "Skipping:  Stress period:     1    Time step:     2",
                       "Skipping:  Stress period:     1    Time step:     3",
                       "Skipping:  Stress period:     2    Time step:     1",
                       "Skipping:  Stress period:     2    Time step:     2",
                       " Solving:  Stress period:     2    Time step:     3    Groundwater-Flow Eqn.",
                   }));
  const auto l = lines_of(m.listing());
  EXPECT_EQ(count_lines(m.listing(), " SKIPPING STEP TO RESTART "), 5);
  // Gives the index of the first match, or the number of lines if there is none. The ASSERT_LT
  // below rules out the second case, which would otherwise be compared as if it were a position.
  const long read_at = std::find_if(l.begin(), l.end(),
                                    [](const std::string& s) { return s.find("RESTART HEAD =") != std::string::npos; }) -
                       l.begin();
  const long solve_at = std::find(l.begin(), l.end(), " SOLVING FOR HEAD ") - l.begin();
  ASSERT_LT(read_at, static_cast<long>(l.size()));
  EXPECT_LT(read_at, solve_at);
  // The search starts at the solve line, so heads echoed while the restart array is read can't
  // satisfy it. If that line were missing, the range would be empty and the check would fail. Two
  // values are sought because the grid has two columns.
  EXPECT_TRUE(std::any_of(l.begin() + solve_at, l.end(),
                          [](const std::string& s) { return s.find("7.500       7.500") != std::string::npos; }))
      << "the printed heads are not the restart heads";
}

// A cross section of three layers: the restart heads are one array of
// NLAY rows by NCOL columns, and a no-flow cell gets HNOFLO again.
TEST(Run, CrossSectionRestartHeadsAreOneLayerByColumnArray) {
  PeriodlessModel m;
  m.with_oc = true;
  m.nam_extra = "DATA 30 m.rst OLD\n";
  m.dis = "3 1 2 1 4 2\n0 0 0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 30.0\nCONSTANT 20.0\n"
          "CONSTANT 10.0\nCONSTANT 0.0\n2.0 2 1.0 TR\n";
  // The boundary array has a row for each layer: 1 1, then 0 1, then 1 -1. The cell at layer 2,
  // column 1 is thus inactive, and the one at layer 3, column 2 has a specified head.
  m.bas = "XSECTION\nINTERNAL 1 (FREE) 0\n1 1\n0 1\n1 -1\n-999.\nCONSTANT 5.0\n";
  m.oc = "RESTART 1 2 30\nHEAD PRINT FORMAT 12\nPERIOD 1 STEP 2\n PRINT HEAD\n";
  // All six heads differ, so an array read in the wrong order would show in the printed rows. The
  // 3.5 falls on the inactive cell and must not survive.
  m.dir.write("m.rst", "INTERNAL 1.0 (FREE) 0\n1.5 2.5\n3.5 4.5\n5.5 6.5\n");
  const auto r = m.run();
  ASSERT_EQ(r.status, kExitNormal) << r.out;
  const auto l = lines_of(m.listing());
  const auto title = std::find_if(l.begin(), l.end(), [](const std::string& s) {
    return s.find("HEAD FOR CROSS SECTION AT END OF TIME STEP  2 IN STRESS PERIOD    1") != std::string::npos;
  });
  ASSERT_NE(title, l.end()) << m.listing();
  // title[5] to title[7] are read below, so at least eight lines must be left from the title on.
  ASSERT_GT(l.end() - title, 7);
  EXPECT_EQ(title[5], "   1    1.500       2.500    ");
  // The inactive cell prints -999.0, the no-flow value of the BAS text, in place of the 3.5 from
  // the restart file; its neighbour keeps 4.5.
  EXPECT_EQ(title[6], "   2   -999.0       4.500    ");
  EXPECT_EQ(title[7], "   3    5.500       6.500    ");
}

// ---- in-process ---------------------------------------------------------------

class InProcess : public test::InProcessTest {
 protected:
  // Gives each test a listing on unit 7 and a fresh set of modules. The tests then set package
  // units and call single rows or functions directly, without starting the program. The base class
  // comes first, as the steps after it build on its set-up.
  void SetUp() override {
    InProcessTest::SetUp();
    open_listing(7, "m.lst");
    create_modules();
  }
};

TEST_F(InProcess, Mnw1WithMnw2StopsRightAfterTheBasicPackage) {
  gbl().PKGUNIT(pkg::MNW1) = 20;
  gbl().PKGUNIT(pkg::MNW2) = 21;
  const auto table = call_tables().allocate_read;
  // Pins the row that subspan(1, 1) picks out below. If a row were put in ahead of it, the test
  // would stop here instead of running some other package's routine.
  ASSERT_STREQ(table[1].routine, "MNW1 with MNW2 stop");
  RunState r;
  const auto v = lines_of(expect_stop([&] { run_calls(table.subspan(1, 1), r); }));
  EXPECT_EQ(last_stop().status, kExitInputError);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0], " ");
  EXPECT_EQ(v[1], " MNW1 and MNW2 cannot both be active in the same simulation");
}

// The counterpart of the test above: the same row with one of the two units set must return, and
// write nothing to the listing.
TEST_F(InProcess, Mnw1AloneDoesNotStop) {
  gbl().PKGUNIT(pkg::MNW1) = 20;
  RunState r;
  run_calls(call_tables().allocate_read.subspan(1, 1), r);
  EXPECT_EQ(listing(), "");
}

// One call of the decision: the two switches, the discrepancy and its limit, then what is expected
// of it, namely the answer, the failure count afterwards and the listing lines.
struct ConvergenceCase {
  bool newton, cont;
  float budpercent, stoperror;
  bool stops;
  int counted;
  std::vector<std::string> lines;
};

// Without Newton the size of the discrepancy decides, sign aside, and it has to exceed the limit:
// 12.5 against 10 stops, 5 against 10 goes on, and 0 against 0 goes on since equal is not more.
// With Newton the discrepancy plays no part in the two cases below; the CONTINUE switch decides.
TEST_F(InProcess, ConvergenceFailure) {
  const std::string fail = " FAILURE TO MEET SOLVER CONVERGENCE CRITERIA";
  const ConvergenceCase cases[] = {
      {false, false, 5.0f, 10.0f, false, 1, {fail, " BUDGET PERCENT DISCREPANCY IS    5.0000", " CONTINUING EXECUTION"}},
      {false, false, -12.5f, 10.0f, true, 1, {fail, " BUDGET PERCENT DISCREPANCY IS  -12.5000", " STOPPING SIMULATION"}},
      {false, false, 0.0f, 0.0f, false, 1, {fail, " BUDGET PERCENT DISCREPANCY IS    0.0000", " CONTINUING EXECUTION"}},
      {false, false, 0.01f, 0.0f, true, 1, {fail, " BUDGET PERCENT DISCREPANCY IS    0.0100", " STOPPING SIMULATION"}},
      // A discrepancy that is not a number stops the run.
      {false, false, std::numeric_limits<float>::quiet_NaN(), 10.0f, true, 1,
       {fail, " BUDGET PERCENT DISCREPANCY IS       NaN", " STOPPING SIMULATION"}},
      {true, false, 50.0f, 100.0f, true, 1, {}},  // Newton without CONTINUE: counted, stops, no lines
      {true, true, 50.0f, 0.0f, false, 0, {}},    // with CONTINUE: not counted
  };
  // The listing is shared by all the cases, so the expected lines are gathered over the loop and
  // compared once at the end. This also shows that the Newton cases, with no lines of their own,
  // wrote nothing.
  std::vector<std::string> expected;
  for (const ConvergenceCase& c : cases) {
    RunState r;
    // The count starts at 0 for each case, so `counted` is the change made by the single call.
    r.NCONVFAIL = 0;
    r.BUDPERCENT = c.budpercent;
    EXPECT_EQ(convergence_failure_stops(r, c.newton, c.cont, c.stoperror), c.stops) << c.budpercent;
    EXPECT_EQ(r.NCONVFAIL, c.counted) << c.budpercent;
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
  }
  EXPECT_EQ(lines_of(listing()), expected);
}

// ---- the call tables against the run order ------------------------------------
//
// Each role's rows as the run calls them: the routine, the slot whose unit
// guards the row (kAlways for rows that run in every run or under a guard
// of their own), and the package whose row it is (kAlways: the run's own).
// A row of a package that this build has must have its call; a row of a
// package that it lacks must have none.

struct Row {
  const char* routine;
  int slot;
  int owner;
};
using P = int;
// Keeps the tables below narrow. The two uses are independent: {"GWF2LAK7AR", A, pkg::LAK} has no
// unit in the table to guard it, yet must have its call exactly when LAK is built.
constexpr P A = kAlways;

// The position of the second row matters to the in-process tests above, which run it by index.
// Rows that complete another package's set-up follow it: GWF2HFB7UPWCOND comes after GWF2HFB7AR,
// and the HYD rows for IBS, SUB, STR and SFR come after those packages' own rows.
const std::vector<Row> kAllocateReadOrder = {
    {"GWF2BAS7AR", A, A},
    {"MNW1 with MNW2 stop", A, A},
    {"GWF2BCF7AR", pkg::BCF6, pkg::BCF6},
    {"GWF2LPF7AR", pkg::LPF, pkg::LPF},
    {"GWF2HUF7AR", pkg::HUF2, pkg::HUF2},
    {"LVDA or KDEP without HUF2 stop", A, A},
    {"ZRK1AR", pkg::ZRK, pkg::ZRK},
    {"GWF2UPW1AR", pkg::UPW, pkg::UPW},
    {"GWF2WEL7AR", pkg::WEL, pkg::WEL},
    {"GWF2DRN7AR", pkg::DRN, pkg::DRN},
    {"GWF2RIV7AR", pkg::RIV, pkg::RIV},
    {"GWF2EVT7AR", pkg::EVT, pkg::EVT},
    {"GWF2GHB7AR", pkg::GHB, pkg::GHB},
    {"GWF2RCH7AR", pkg::RCH, pkg::RCH},
    {"GWF2FHB1AR", pkg::FHB, pkg::FHB},
    {"GWF2RES7AR", pkg::RES, pkg::RES},
    {"GWF2STR7AR", pkg::STR, pkg::STR},
    {"GWF2IBS7AR", pkg::IBS, pkg::IBS},
    {"GWF2CHD7AR", pkg::CHD, pkg::CHD},
    {"GWF2HFB7AR", pkg::HFB6, pkg::HFB6},
    {"GWF2HFB7UPWCOND", pkg::HFB6, pkg::HFB6},
    {"GWF2SFR7AR", pkg::SFR, pkg::SFR},
    {"GWF2UZF1AR", pkg::UZF, pkg::UZF},
    {"GWF2LAK7AR", A, pkg::LAK},  // LAK, or SFR
    {"GWF2GAGE7AR", pkg::GAGE, pkg::GAGE},
    {"GWF2ETS7ALP", pkg::ETS, pkg::ETS},
    {"GWF2DRT7AR", pkg::DRT, pkg::DRT},
    {"GWF2SUB7AR", pkg::SUB, pkg::SUB},
    {"SIP7AR", pkg::SIP, pkg::SIP},
    {"DE47AR", pkg::DE4, pkg::DE4},
    {"PCG7AR", pkg::PCG, pkg::PCG},
    {"GMG7AR", pkg::GMG, pkg::GMG},
    {"GWF2MNW27AR", pkg::MNW2, pkg::MNW2},
    {"GWF2MNWI7AR", pkg::MNWI, pkg::MNWI},
    {"GWF2MNW17AR", pkg::MNW1, pkg::MNW1},
    {"GWF2SWT7AR", pkg::SWT, pkg::SWT},
    {"GWF2SWR7AR", pkg::SWR, pkg::SWR},
    {"GWF2VOV2AR", pkg::VOV2, pkg::VOV2},
    {"GWF2HYD7AR", pkg::HYD, pkg::HYD},
    {"GWF2HYD7IBSAR", pkg::HYD, pkg::HYD},
    {"GWF2HYD7SUBAR", pkg::HYD, pkg::HYD},
    {"GWF2HYD7STRAR", pkg::HYD, pkg::HYD},
    {"GWF2HYD7SFRAR", pkg::HYD, pkg::HYD},
    {"GWF2LMT7AR", pkg::LMT6, pkg::LMT6},
    {"OBS2BAS7AR", A, pkg::HOB},  // in every run
    {"OBS2DRN7RP", pkg::DROB, pkg::DROB},
    {"OBS2RIV7AR", pkg::RVOB, pkg::RVOB},
    {"OBS2GHB7AR", pkg::GBOB, pkg::GBOB},
    {"OBS2STR7AR", pkg::STOB, pkg::STOB},
    {"OBS2CHD7AR", pkg::CHOB, pkg::CHOB},
    // after every package has defined its parameters
    {"SGWF2BAS7PVALCK", A, A},
};

// GWF2UPW1SATUPD opens this table and also the advance, formulate and step-end tables. The HYD
// rows for STR and SFR come directly after the row of the package they go with.
const std::vector<Row> kPeriodStartOrder = {
    {"GWF2UPW1SATUPD", pkg::UPW, pkg::UPW},
    {"GWF2BAS7STPER", A, A},
    {"GWF2IBS7STPER", pkg::IBS, pkg::IBS},
    {"GWF2SUB7STPER", pkg::SUB, pkg::SUB},
    {"GWF2SWT7STPER", pkg::SWT, pkg::SWT},
    {"GWF2WEL7RP", pkg::WEL, pkg::WEL},
    {"GWF2DRN7RP", pkg::DRN, pkg::DRN},
    {"GWF2RIV7RP", pkg::RIV, pkg::RIV},
    {"GWF2EVT7RPSS", pkg::EVT, pkg::EVT},
    {"GWF2GHB7RP", pkg::GHB, pkg::GHB},
    {"GWF2RCH7RPLL", pkg::RCH, pkg::RCH},
    {"GWF2RES7RP", pkg::RES, pkg::RES},
    {"GWF2STR7RP", pkg::STR, pkg::STR},
    {"GWF2HYD7STRRP", pkg::HYD, pkg::HYD},
    {"GWF2CHD7RP", pkg::CHD, pkg::CHD},
    {"GWF2SFR7RP", pkg::SFR, pkg::SFR},
    {"GWF2HYD7SFRRP", pkg::HYD, pkg::HYD},
    {"GWF2UZF1RP", pkg::UZF, pkg::UZF},
    {"GWF2LAK7RP", pkg::LAK, pkg::LAK},
    {"GWF2GAGE7RP", pkg::GAGE, pkg::GAGE},
    {"GWF2ETS7RPSS", pkg::ETS, pkg::ETS},
    {"GWF2DRT7RP", pkg::DRT, pkg::DRT},
    {"GWF2MNW27RP", pkg::MNW2, pkg::MNW2},
    {"GWF2MNWI7RP", pkg::MNWI, pkg::MNWI},
    {"GWF2MNW17RP", pkg::MNW1, pkg::MNW1},
    {"GWF2SWR7RP", pkg::SWR, pkg::SWR},
};

// The MNW2 hook is a row of its own here, directly ahead of GWF2MNW27AD; in the formulate table it
// is part of the MNW2 row instead.
const std::vector<Row> kAdvanceOrder = {
    {"GWF2UPW1SATUPD", pkg::UPW, pkg::UPW},
    {"GWF2BAS7AD", A, A},
    {"GWF2UPW1AD", pkg::UPW, pkg::UPW},
    {"GWF2CHD7AD", pkg::CHD, pkg::CHD},
    {"GWF2BCF7AD", pkg::BCF6, pkg::BCF6},
    {"GWF2RES7AD", pkg::RES, pkg::RES},
    {"GWF2LPF7AD", pkg::LPF, pkg::LPF},
    {"GWF2HUF7AD", pkg::HUF2, pkg::HUF2},
    {"GWF2FHB1AD", pkg::FHB, pkg::FHB},
    {"GWF2LAK7AD", pkg::LAK, pkg::LAK},
    {"GWF2VOV2AD", pkg::VOV2, pkg::VOV2},
    {"GWF2SFR7AD", pkg::SFR, pkg::SFR},
    {"MNW2 flow-package hook", pkg::MNW2, pkg::MNW2},
    {"GWF2MNW27AD", pkg::MNW2, pkg::MNW2},
    {"GWF2MNW17AD", pkg::MNW1, pkg::MNW1},
    {"GWF2SWR7AD", pkg::SWR, pkg::SWR},
};

// The flow-property packages come first after the basic package, then HFB6, then the boundary
// packages. Moving a row in the program's table fails the test even if the set of rows stays the
// same.
const std::vector<Row> kFormulateOrder = {
    {"GWF2UPW1SATUPD", pkg::UPW, pkg::UPW},
    {"GWF2BAS7FORM", A, A},
    {"GWF2BCF7FORM", pkg::BCF6, pkg::BCF6},
    {"GWF2UPW1FORM", pkg::UPW, pkg::UPW},
    {"GWF2LPF7FORM", pkg::LPF, pkg::LPF},
    {"GWF2HUF7FORM", pkg::HUF2, pkg::HUF2},
    {"GWF2HFB7FORM", pkg::HFB6, pkg::HFB6},
    {"GWF2WEL7FORM", pkg::WEL, pkg::WEL},
    {"GWF2DRN7FORM", pkg::DRN, pkg::DRN},
    {"GWF2RIV7FORM", pkg::RIV, pkg::RIV},
    {"GWF2EVT7FORM", pkg::EVT, pkg::EVT},
    {"GWF2GHB7FORM", pkg::GHB, pkg::GHB},
    {"GWF2RCH7FORM", pkg::RCH, pkg::RCH},
    {"GWF2FHB1FORM", pkg::FHB, pkg::FHB},
    {"GWF2RES7FORM", pkg::RES, pkg::RES},
    {"GWF2STR7FORM", pkg::STR, pkg::STR},
    {"GWF2IBS7FORM", pkg::IBS, pkg::IBS},
    {"GWF2ETS7FORM", pkg::ETS, pkg::ETS},
    {"GWF2DRT7FORM", pkg::DRT, pkg::DRT},
    {"GWF2UZF1FORM", pkg::UZF, pkg::UZF},
    {"GWF2SFR7FORM", pkg::SFR, pkg::SFR},
    {"GWF2LAK7FORM", pkg::LAK, pkg::LAK},
    {"GWF2MNW27FORM", pkg::MNW2, pkg::MNW2},  // its flow-package hook first
    {"GWF2MNW17FORM", pkg::MNW1, pkg::MNW1},
    {"GWF2SUB7FORM", pkg::SUB, pkg::SUB},
    {"GWF2SWT7FORM", pkg::SWT, pkg::SWT},
    {"GWF2SWR7FORM", pkg::SWR, pkg::SWR},
    {"GWF2VOV2FORM", pkg::VOV2, pkg::VOV2},
};

// The five solver rows come ahead of the three convergence rows: a package can hold the step open
// only after a solver has had its turn in the iteration.
const std::vector<Row> kSolveOrder = {
    {"SIP7AP", pkg::SIP, pkg::SIP},
    {"DE47AP", pkg::DE4, pkg::DE4},
    {"PCG7AP", pkg::PCG, pkg::PCG},
    {"GMG7AP", pkg::GMG, pkg::GMG},
    {"ZRK1AP", pkg::ZRK, pkg::ZRK},
    {"GWF2MNW27CNVG", pkg::MNW2, pkg::MNW2},  // the step stays open until the capacity tables have acted
    {"GWF2SUB7CNVG", pkg::SUB, pkg::SUB},     // ... and while a delay-bed node changes its storage kind
    {"GWF2SWR7CNVG", pkg::SWR, pkg::SWR},
};

const std::vector<Row> kStepEndOrder = {
    {"GWF2UPW1SATUPD", pkg::UPW, pkg::UPW},
    {"GWF2BAS7OCREAD", A, A},
};

// A flow-property package's budget row is its storage, constant-head and
// three face budgets.
const std::vector<Row> kBudgetOrder = {
    {"GWF2BCF7BUD*", pkg::BCF6, pkg::BCF6},
    {"GWF2LPF7BUD*", pkg::LPF, pkg::LPF},
    {"GWF2UPW1BUD*", pkg::UPW, pkg::UPW},
    {"GWF2HUF7BUD*", pkg::HUF2, pkg::HUF2},
    {"GWF2WEL7BUD", pkg::WEL, pkg::WEL},
    {"GWF2DRN7BUD", pkg::DRN, pkg::DRN},
    {"GWF2RIV7BUD", pkg::RIV, pkg::RIV},
    {"GWF2EVT7BUD", pkg::EVT, pkg::EVT},
    {"GWF2GHB7BUD", pkg::GHB, pkg::GHB},
    {"GWF2RCH7BUD", pkg::RCH, pkg::RCH},
    {"GWF2FHB1BUD", pkg::FHB, pkg::FHB},
    {"GWF2RES7BUD", pkg::RES, pkg::RES},
    {"GWF2STR7BUD", pkg::STR, pkg::STR},
    {"GWF2IBS7BUD", pkg::IBS, pkg::IBS},
    {"GWF2ETS7BUD", pkg::ETS, pkg::ETS},
    {"GWF2DRT7BUD", pkg::DRT, pkg::DRT},
    {"GWF2SFR7BUD", pkg::SFR, pkg::SFR},
    {"GWF2LAK7BUD", pkg::LAK, pkg::LAK},
    {"GWF2UZF1BUD", pkg::UZF, pkg::UZF},
    {"GWF2MNW27BUD", pkg::MNW2, pkg::MNW2},
    {"GWF2MNW17BUD", pkg::MNW1, pkg::MNW1},
    {"GWF2SUB7BUD", pkg::SUB, pkg::SUB},
    {"GWF2SWT7BUD", pkg::SWT, pkg::SWT},
    {"GWF2SWR7BUD", pkg::SWR, pkg::SWR},
    {"GWF2VOV2BUD", pkg::VOV2, pkg::VOV2},
    {"GWF2LMT7OUT", pkg::LMT6, pkg::LMT6},
    {"ZRK1SAVEHEAD", pkg::ZRK, pkg::ZRK},
};

// Each observation package has its row here, and HYD follows with its general row and then one
// each for IBS, SUB, STR and SFR, in the same order as in the allocate table.
const std::vector<Row> kEquivalentsOrder = {
    {"OBS2BAS7SE", A, pkg::HOB},  // in every run
    {"OBS2DRN7SE", pkg::DROB, pkg::DROB},
    {"OBS2RIV7SE", pkg::RVOB, pkg::RVOB},
    {"OBS2GHB7SE", pkg::GBOB, pkg::GBOB},
    {"OBS2STR7SE", pkg::STOB, pkg::STOB},
    {"OBS2CHD7SE", pkg::CHOB, pkg::CHOB},
    {"GWF2HYD7SE", pkg::HYD, pkg::HYD},
    {"GWF2HYD7IBSSE", pkg::HYD, pkg::HYD},
    {"GWF2HYD7SUBSE", pkg::HYD, pkg::HYD},
    {"GWF2HYD7STRSE", pkg::HYD, pkg::HYD},
    {"GWF2HYD7SFRSE", pkg::HYD, pkg::HYD},
};

const std::vector<Row> kStepOutputOrder = {
    {"GWF2BAS7OUT", A, A},
    {"GWF2IBS7OUT", pkg::IBS, pkg::IBS},
    {"GWF2HUF7OUT", pkg::HUF2, pkg::HUF2},
    {"GWF2MNWI7OUT", pkg::MNWI, pkg::MNWI},
    {"GWF2SUB7OUT", pkg::SUB, pkg::SUB},
    {"GWF2SWT7OUT", pkg::SWT, pkg::SWT},
    {"GWF2HYD7OUT", pkg::HYD, pkg::HYD},
};

const std::vector<Row> kLoopsDoneOutputOrder = {
    {"GWF2MNW17OUT", pkg::MNW1, pkg::MNW1},
};

// The observation packages appear in the same order as in the allocate and the equivalents tables.
// The HOB row has no unit as its guard in the table, like its rows there.
const std::vector<Row> kRunEndOutputOrder = {
    {"GWF2SUB7SAVERST", pkg::SUB, pkg::SUB},
    {"OBS2BAS7OUT", A, pkg::HOB},  // HOB
    {"OBS2DRN7OUT", pkg::DROB, pkg::DROB},
    {"OBS2RIV7OUT", pkg::RVOB, pkg::RVOB},
    {"OBS2GHB7OUT", pkg::GBOB, pkg::GBOB},
    {"OBS2STR7OUT", pkg::STOB, pkg::STOB},
    {"OBS2CHD7OUT", pkg::CHOB, pkg::CHOB},
};

const std::vector<Row> kAfterElapsedOrder = {
    {"GWF2SWR7TIMESUM", pkg::SWR, pkg::SWR},
};

// The basic package brackets the table: its SETPTR row runs first and its own DEALLOC last, after
// all the packages have released theirs. ZRK owns three rows, since two linear solvers are
// released along with it.
const std::vector<Row> kDeallocateOrder = {
    {"SGWF2BAS7SETPTR", A, A},
    {"GWF2BCF7DEALLOC", pkg::BCF6, pkg::BCF6},
    {"GWF2WEL7DEALLOC", pkg::WEL, pkg::WEL},
    {"GWF2DRN7DEALLOC", pkg::DRN, pkg::DRN},
    {"GWF2RIV7DEALLOC", pkg::RIV, pkg::RIV},
    {"GWF2EVT7DEALLOC", pkg::EVT, pkg::EVT},
    {"GWF2GHB7DEALLOC", pkg::GHB, pkg::GHB},
    {"GWF2RCH7DEALLOC", pkg::RCH, pkg::RCH},
    {"SIP7DEALLOC", pkg::SIP, pkg::SIP},
    {"DE47DEALLOC", pkg::DE4, pkg::DE4},
    {"PCG7DEALLOC", pkg::PCG, pkg::PCG},
    {"GMRES7DEALLOC", pkg::ZRK, pkg::ZRK},
    {"XMD1DEALLOC", pkg::ZRK, pkg::ZRK},
    {"ZRK1DEALLOC", pkg::ZRK, pkg::ZRK},
    {"GWF2UPW1DEALLOC", pkg::UPW, pkg::UPW},
    {"GWF2FHB1DEALLOC", pkg::FHB, pkg::FHB},
    {"GWF2RES7DEALLOC", pkg::RES, pkg::RES},
    {"GWF2STR7DEALLOC", pkg::STR, pkg::STR},
    {"GWF2IBS7DEALLOC", pkg::IBS, pkg::IBS},
    {"GWF2CHD7DEALLOC", pkg::CHD, pkg::CHD},
    {"GWF2HFB7DEALLOC", pkg::HFB6, pkg::HFB6},
    {"GWF2LAK7DEALLOC", A, pkg::LAK},  // LAK, or SFR
    {"GWF2LPF7DEALLOC", pkg::LPF, pkg::LPF},
    {"GWF2HUF7DEALLOC", pkg::HUF2, pkg::HUF2},
    {"GWF2ETS7DEALLOC", pkg::ETS, pkg::ETS},
    {"GWF2DRT7DEALLOC", pkg::DRT, pkg::DRT},
    {"GMG7DEALLOC", pkg::GMG, pkg::GMG},
    {"GWF2SFR7DEALLOC", pkg::SFR, pkg::SFR},
    {"GWF2GAGE7DEALLOC", pkg::GAGE, pkg::GAGE},
    {"GWF2MNW27DEALLOC", pkg::MNW2, pkg::MNW2},
    {"GWF2MNWI7DEALLOC", pkg::MNWI, pkg::MNWI},
    {"GWF2MNW17DEALLOC", pkg::MNW1, pkg::MNW1},
    {"GWF2SUB7DEALLOC", pkg::SUB, pkg::SUB},
    {"GWF2UZF1DEALLOC", pkg::UZF, pkg::UZF},
    {"GWF2SWT7DEALLOC", pkg::SWT, pkg::SWT},
    {"GWF2SWR7DEALLOC", pkg::SWR, pkg::SWR},
    {"GWF2VOV2DEALLOC", pkg::VOV2, pkg::VOV2},
    {"OBS2BAS7DEALLOC", A, pkg::HOB},  // in every run
    {"OBS2DRN7DEALLOC", pkg::DROB, pkg::DROB},
    {"OBS2RIV7DEALLOC", pkg::RVOB, pkg::RVOB},
    {"OBS2GHB7DEALLOC", pkg::GBOB, pkg::GBOB},
    {"OBS2STR7DEALLOC", pkg::STOB, pkg::STOB},
    {"OBS2CHD7DEALLOC", pkg::CHOB, pkg::CHOB},
    {"GWF2HYD7DEALLOC", pkg::HYD, pkg::HYD},
    {"GWF2LMT7DEALLOC", pkg::LMT6, pkg::LMT6},
    {"GWF2BAS7DEALLOC", A, A},
};

// Pairs one table of the program with the order expected of it. Both are views and own nothing, so
// a Role is good only while the table and the list behind it exist; the lists above are constants
// that last for the whole run.
struct Role {
  const char* name;
  std::span<const Call> table;
  const std::vector<Row>& order;
};

// Both CallTables tests walk this list. A new table in CallTables gets no check until it has an
// order list above and a row here.
std::vector<Role> roles() {
  const CallTables& t = call_tables();
  return {{"allocate and read", t.allocate_read, kAllocateReadOrder},
          {"stress-period start", t.period_start, kPeriodStartOrder},
          {"advance", t.advance, kAdvanceOrder},
          {"formulate", t.formulate, kFormulateOrder},
          {"solve", t.solve, kSolveOrder},
          {"step end", t.step_end, kStepEndOrder},
          {"budget", t.budget, kBudgetOrder},
          {"simulated equivalents", t.equivalents, kEquivalentsOrder},
          {"step output", t.step_output, kStepOutputOrder},
          {"output after both loops", t.loops_done_output, kLoopsDoneOutputOrder},
          {"run-end output", t.run_end_output, kRunEndOutputOrder},
          {"after the elapsed time", t.after_elapsed, kAfterElapsedOrder},
          {"deallocate", t.deallocate, kDeallocateOrder}};
}

// Gives a row as text, such as "GWF2BAS7AR [always]", so that a failed comparison prints routine
// names and guards. The owner is left out, because a Call has none to compare it with.
std::string describe(const Row& r) {
  return std::string(r.routine) + " [" + (r.slot == kAlways ? std::string("always") : std::string(pkg_type_word(r.slot))) +
         "]";
}

TEST(CallTables, EachRoleCallsItsRoutinesInTheRunOrder) {
  for (const Role& role : roles()) {
    std::vector<std::string> got, want;
    // The 0 merely fills the owner field, which describe doesn't read.
    for (const Call& c : role.table) got.push_back(describe({c.routine, c.slot, 0}));
    for (const Row& r : role.order) want.push_back(describe(r));
    // Comparing whole vectors reports a missing, extra or moved row in one message, together with
    // the role's name.
    EXPECT_EQ(got, want) << "the " << role.name << " table";
  }
}

TEST(CallTables, ARowHasItsCallExactlyWhenItsPackageIsBuilt) {
  // The two iterators come from separate calls, which works as long as types_not_built refers to
  // one lasting list and doesn't build a new one each time.
  const std::set<int> not_built(types_not_built().begin(), types_not_built().end());
  for (const int slot : not_built) {
    // Slots run from 1 to kPkgSlots. The range is checked before the slot is used to look up a
    // type word, and a failure ends the test.
    ASSERT_TRUE(slot >= 1 && slot <= kPkgSlots) << slot;
    EXPECT_NE(pkg_type_word(slot), "") << "slot " << slot << " is marked as not built but is blank";
  }
  for (const Role& role : roles()) {
    // The loop reads both lists at the same index, so a difference in length has to end the test
    // first. The pairing also relies on equal order, which the test above checks by name.
    ASSERT_EQ(role.table.size(), role.order.size()) << "the " << role.name << " table";
    for (std::size_t n = 0; n < role.table.size(); ++n) {
      const Call& c = role.table[n];
      const Row& r = role.order[n];
      ASSERT_TRUE(c.slot == kAlways || (c.slot >= 1 && c.slot <= kPkgSlots)) << c.routine;
      if (c.slot != kAlways) {
        EXPECT_NE(pkg_type_word(c.slot), "") << c.routine << " names a blank slot";
      }
      // The owner decides, not the guard: a row that runs under no unit of its own, such as
      // OBS2BAS7AR, still loses its call when HOB is not built. Rows of the run itself always
      // count as built.
      const bool built = r.owner == kAlways || !not_built.count(r.owner);
      if (built) {
        EXPECT_NE(c.fn, nullptr) << "the " << role.name << " row " << c.routine << " of a package this build has";
      } else {
        // A null call marks a row whose package is lacking. A package that gains its code must
        // therefore leave the not-built list at the same time, or this line fails.
        EXPECT_EQ(c.fn, nullptr) << "the " << role.name << " row " << c.routine << " of a type marked as not built";
      }
    }
  }
}

TEST(Elapsed, DaysBetweenDates) {
  // Both dates take the one year `y`, even in the case from December 31 to January 1. The expected
  // 1 day there must come from the end month being smaller than the start month.
  struct Case { int y, m1, d1, m2, d2, days; };
  const Case cases[] = {
      {2024, 1, 31, 3, 1, 30},   // January 0, February 29, March 1
      {2023, 1, 31, 3, 1, 29},
      {2024, 5, 3, 5, 5, 2},
      {2024, 5, 5, 5, 3, 0},     // same month, end day before start day
      {2024, 12, 31, 1, 1, 1},   // across the year
      {2024, 2, 10, 3, 1, 20},   // February as the start month adds LEAP too
  };
  for (const Case& c : cases) {
    const DateTime s{c.y, c.m1, c.d1, 0, 0, 0, 0, 0}, e{c.y, c.m2, c.d2, 0, 0, 0, 0, 0};
    EXPECT_EQ(days_between(s, e), c.days) << c.m1 << "/" << c.d1 << " to " << c.m2 << "/" << c.d2;
  }
  // Clock parts count as signed differences: 30 days are 2592000 s, from which 23 h 59 min 58 s
  // and 0.75 s are taken, leaving 2505601.25 s. That is 29 days and 1.25 s, the true gap between
  // the two times.
  const DateTime s{2024, 1, 31, 60, 23, 59, 59, 900}, e{2024, 3, 1, 60, 0, 0, 1, 150};
  EXPECT_TRUE(test::close(elapsed_seconds(s, e), 30 * 86400.0 - 86400.0 + 1.25, 1e-3, 0.0)) << elapsed_seconds(s, e);
}

TEST(Elapsed, LineForms) {
  // Below an hour the seconds keep three decimals; from an hour on they are rounded to whole
  // seconds. For 3725.5 the 5.5 left over prints as 6, and for 3659.5 the 59.5 prints as 60 with
  // the minutes still at 0.
  struct Case { float seconds; const char* line; };
  const Case cases[] = {
      {0.002f, " Elapsed run time:  0.002 Seconds"},
      {61.25f, " Elapsed run time:  1 Minutes,  1.250 Seconds"},
      {3725.0f, " Elapsed run time:  1 Hours,  2 Minutes,  5 Seconds"},
      {3725.5f, " Elapsed run time:  1 Hours,  2 Minutes,  6 Seconds"},   // rounded seconds
      {3659.5f, " Elapsed run time:  1 Hours,  0 Minutes, 60 Seconds"},   // not carried into the minutes
      {90061.5f, " Elapsed run time:   1 Days,  1 Hours,  1 Minutes,  2 Seconds"},
      {59.9996f, " Elapsed run time: 60.000 Seconds"},                    // 1000 ms make a second
  };
  // The text is the line, its newline and one empty line. On the screen that empty line stands
  // between the elapsed time and the termination message.
  for (const Case& c : cases) EXPECT_EQ(elapsed_time_lines(c.seconds), std::string(c.line) + "\n\n") << c.seconds;
}

}  // namespace
}  // namespace pel
