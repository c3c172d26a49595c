// The run frame: screen lines of a run, the name-file path (argument,
// ".nam", prompt), package types this build lacks, the call tables, the
// convergence-failure decision and the elapsed-time lines.
#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "basic/global.h"
#include "basic/namefile.h"
#include "driver/packages.h"
#include "driver/simmain.h"
#include "support/inproc.h"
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

std::size_t count_lines(const std::string& text, const std::string& line) {
  const auto v = lines_of(text);
  return static_cast<std::size_t>(std::count(v.begin(), v.end(), line));
}

// A complete model without stress periods: one cell, no package.
void write_model(const TempDir& d, const std::string& extra_entries = "", const std::string& nam = "m.nam") {
  d.write(nam, "# model without stress periods\nLIST 7 m.lst\nBAS6 8 m.bas\nDIS 9 m.dis\n" + extra_entries);
  d.write("m.dis", "1 1 1 0\n0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 10.0\nCONSTANT 0.0\n");
  d.write("m.bas", "\nCONSTANT 1\n-999.\nCONSTANT 5.0\n");
}

// A free-form line: one blank, then the prompt text " Enter the name ...".
const std::string kPrompt = "  Enter the name of the NAME FILE: ";

TEST(Run, ScreenLinesOfARunWithoutStressPeriods) {
  TempDir d;
  write_model(d);
  const auto r = run_pelagor(d.path(), {"m.nam"});
  ASSERT_EQ(r.status, kExitNormal) << r.out;
  const auto v = lines_of(r.out);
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
  const std::string stamp = R"(\d{4}/\d\d/\d\d [ \d]\d:\d\d:\d\d)";
  EXPECT_TRUE(std::regex_match(v[10], std::regex(" Run start date and time \\(yyyy/mm/dd hh:mm:ss\\): " + stamp)))
      << v[10];
  EXPECT_EQ(v[11], "");
  EXPECT_TRUE(std::regex_match(v[12], std::regex(" Run end date and time \\(yyyy/mm/dd hh:mm:ss\\): " + stamp)))
      << v[12];
  EXPECT_TRUE(std::regex_match(v[13], std::regex(R"( Elapsed run time: [ \d]\d\.\d{3} Seconds)"))) << v[13];
  EXPECT_EQ(v[14], "");
  EXPECT_EQ(v[15], " Normal termination of simulation");

  // the listing file ends with the end time and the elapsed time
  const auto l = lines_of(d.read("m.lst"));
  ASSERT_GE(l.size(), 4u);
  EXPECT_EQ(l[l.size() - 4], " ");
  EXPECT_EQ(l[l.size() - 3], v[12]);
  EXPECT_EQ(l[l.size() - 2], v[13]);
  EXPECT_EQ(l[l.size() - 1], "");
}

TEST(Run, NamAppendedWhenThePathIsNotFound) {
  TempDir d;
  write_model(d);
  std::filesystem::create_directory(d.path() / "m");  // a directory is not a name file
  const auto r = run_pelagor(d.path(), {"m"});
  EXPECT_EQ(r.status, kExitNormal) << r.out;
  EXPECT_TRUE(has_line(r.out, " Using NAME file: m.nam ")) << r.out;
}

TEST(Run, NameFileNotFound) {
  TempDir d;
  const auto r = run_pelagor(d.path(), {"nothere"});
  EXPECT_EQ(r.status, kExitInputError);
  EXPECT_TRUE(has_line(r.out, " Can't find name file nothere or nothere.nam")) << r.out;
}

TEST(Run, PathWithBlanksKeepsItsWholeNameWhenNamIsAppended) {
  TempDir d;
  write_model(d, "", "my model.nam");
  const auto r = run_pelagor(d.path(), {"my model"});
  EXPECT_EQ(r.status, kExitNormal) << r.out;
  EXPECT_TRUE(has_line(r.out, " Using NAME file: my model.nam ")) << r.out;
}

TEST(Run, OverLongPathsStopInsteadOfBeingCut) {
  TempDir d;
  const auto arg = run_pelagor(d.path(), {std::string(201, 'a')});
  EXPECT_EQ(arg.status, kExitInputError);
  EXPECT_TRUE(has_line(arg.out, " THE NAME-FILE PATH IS LONGER THAN 200 CHARACTERS")) << arg.out;

  // 197 characters: with ".nam" 201
  const auto nam = run_pelagor(d.path(), {std::string(197, 'a')});
  EXPECT_EQ(nam.status, kExitInputError);
  EXPECT_TRUE(has_line(nam.out, " THE NAME-FILE PATH WITH \".nam\" APPENDED IS LONGER THAN 200 CHARACTERS")) << nam.out;

  // 196 characters: with ".nam" exactly 200, still searched
  const auto fits = run_pelagor(d.path(), {std::string(196, 'a')});
  EXPECT_EQ(fits.status, kExitInputError);
  EXPECT_TRUE(has_line(fits.out, " Can't find name file " + std::string(196, 'a') + " or " + std::string(196, 'a') +
                                     ".nam"));
}

TEST(Prompt, AnsweredFromStandardInput) {
  TempDir d;
  write_model(d);
  // a blank answer repeats the prompt; only the first word counts
  const auto r = run_pelagor(d.path(), {}, "\n   'm.nam'  second word\n");
  EXPECT_EQ(r.status, kExitNormal) << r.out;
  EXPECT_EQ(count_lines(r.out, kPrompt), 2u) << r.out;
  EXPECT_TRUE(has_line(r.out, " Using NAME file: m.nam ")) << r.out;
  EXPECT_TRUE(has_line(r.out, " Normal termination of simulation"));

  // an empty first argument leads to the prompt too; ".nam" is appended to the answer
  const auto e = run_pelagor(d.path(), {""}, "m\n");
  EXPECT_EQ(e.status, kExitNormal) << e.out;
  EXPECT_EQ(count_lines(e.out, kPrompt), 1u);
  EXPECT_TRUE(has_line(e.out, " Using NAME file: m.nam ")) << e.out;
}

TEST(Prompt, EndOfInputStopsWithAnError) {
  TempDir d;
  const auto none = run_pelagor(d.path(), {}, "");
  EXPECT_EQ(none.status, kExitInputError);
  EXPECT_EQ(count_lines(none.out, kPrompt), 1u);
  EXPECT_TRUE(has_line(none.out, " END OF INPUT BEFORE THE NAME OF THE NAME FILE WAS GIVEN")) << none.out;

  const auto blanks = run_pelagor(d.path(), {}, "\n   \n");
  EXPECT_EQ(blanks.status, kExitInputError);
  EXPECT_EQ(count_lines(blanks.out, kPrompt), 3u) << blanks.out;
}

TEST(Run, TypesThisBuildLacksStopBeforeAnyStep) {
  const auto lacking = types_not_built();
  if (lacking.size() < 2) GTEST_SKIP() << "every package type is built";
  TempDir d;
  std::string entries;
  std::vector<std::string> messages;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string type(pkg_type_word(lacking[i]));
    const std::string file = "m." + type;
    d.write(file, "");
    entries += type + " " + std::to_string(20 + i) + " " + file + "\n";
    messages.push_back(" PACKAGE TYPE " + type + " IS NAMED IN THE NAME FILE BUT IS NOT AVAILABLE IN THIS BUILD");
  }
  write_model(d, entries);
  const auto r = run_pelagor(d.path(), {"m.nam"});
  EXPECT_EQ(r.status, kExitInputError);
  const std::string lst = d.read("m.lst");
  for (const std::string& m : messages) {
    EXPECT_TRUE(has_line(r.out, m)) << r.out;
    EXPECT_TRUE(has_line(lst, m)) << lst;
  }
  // right after the name file: nothing of the basic package is read
  EXPECT_EQ(lst.find("BAS -- BASIC PACKAGE"), std::string::npos);
  EXPECT_EQ(r.out.find("Solving:"), std::string::npos);
  EXPECT_EQ(r.out.find("Normal termination"), std::string::npos);
}

// Two periods of two steps without a solver: every step is announced and
// taken as converged.
TEST(Run, StepsOfAllPeriodsWithoutASolver) {
  TempDir d;
  write_model(d);
  d.write("m.dis", "1 1 2 2 4 2\n0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 10.0\nCONSTANT 0.0\n"
                   "10.0 2 1.0 SS\n5.0 2 1.0 TR\n");
  const auto r = run_pelagor(d.path(), {"m.nam"});
  EXPECT_EQ(r.status, kExitNormal) << r.out;
  std::vector<std::string> solving;
  for (const auto& l : lines_of(r.out))
    if (l.find("Solving:") != std::string::npos) solving.push_back(l);
  const std::string tail = "    Groundwater-Flow Eqn.";
  EXPECT_EQ(solving, (std::vector<std::string>{" Solving:  Stress period:     1    Time step:     1" + tail,
                                               " Solving:  Stress period:     1    Time step:     2" + tail,
                                               " Solving:  Stress period:     2    Time step:     1" + tail,
                                               " Solving:  Stress period:     2    Time step:     2" + tail}));
  EXPECT_TRUE(has_line(r.out, " Normal termination of simulation"));
  const std::string lst = d.read("m.lst");
  EXPECT_EQ(count_lines(lst, " SOLVING FOR HEAD "), 4u);
  EXPECT_EQ(count_lines(lst, " NO SOLVER PACKAGE IS NAMED IN THE NAME FILE: EVERY TIME STEP IS TAKEN AS CONVERGED "
                             "AND HEADS ARE NOT SOLVED"),
            1u);
}

// A restart at period 2, step 3: the steps before it are skipped, the
// restart heads are read at that step, before its advance, and the step is
// solved from them.
TEST(Run, RestartSkipsStepsAndReadsTheRestartHeads) {
  TempDir d;
  write_model(d, "OC 10 m.oc\nDATA 30 m.rst OLD\n");
  d.write("m.dis", "1 1 2 2 4 2\n0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 10.0\nCONSTANT 0.0\n"
                   "3.0 3 1.0 TR\n3.0 3 1.0 TR\n");
  d.write("m.oc", "RESTART 2 3 30\nHEAD PRINT FORMAT 12\nPERIOD 2 STEP 3\n PRINT HEAD\n");
  d.write("m.rst", "CONSTANT 7.5\n");
  const auto r = run_pelagor(d.path(), {"m.nam"});
  EXPECT_EQ(r.status, kExitNormal) << r.out;
  std::vector<std::string> steps;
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
  const auto l = lines_of(d.read("m.lst"));
  EXPECT_EQ(count_lines(d.read("m.lst"), " SKIPPING STEP TO RESTART "), 5u);
  const long read_at = std::find_if(l.begin(), l.end(),
                                    [](const std::string& s) { return s.find("RESTART HEAD =") != std::string::npos; }) -
                       l.begin();
  const long solve_at = std::find(l.begin(), l.end(), " SOLVING FOR HEAD ") - l.begin();
  ASSERT_LT(read_at, static_cast<long>(l.size()));
  EXPECT_LT(read_at, solve_at);
  EXPECT_TRUE(std::any_of(l.begin() + solve_at, l.end(),
                          [](const std::string& s) { return s.find("7.500       7.500") != std::string::npos; }))
      << "the printed heads are not the restart heads";
}

// A cross section of three layers: the restart heads are one array of
// NLAY rows by NCOL columns, and a no-flow cell gets HNOFLO again.
TEST(Run, CrossSectionRestartHeadsAreOneLayerByColumnArray) {
  TempDir d;
  write_model(d, "OC 10 m.oc\nDATA 30 m.rst OLD\n");
  d.write("m.dis", "3 1 2 1 4 2\n0 0 0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 30.0\nCONSTANT 20.0\n"
                   "CONSTANT 10.0\nCONSTANT 0.0\n2.0 2 1.0 TR\n");
  d.write("m.bas", "XSECTION\nINTERNAL 1 (FREE) 0\n1 1\n0 1\n1 -1\n-999.\nCONSTANT 5.0\n");
  d.write("m.oc", "RESTART 1 2 30\nHEAD PRINT FORMAT 12\nPERIOD 1 STEP 2\n PRINT HEAD\n");
  d.write("m.rst", "INTERNAL 1.0 (FREE) 0\n1.5 2.5\n3.5 4.5\n5.5 6.5\n");
  const auto r = run_pelagor(d.path(), {"m.nam"});
  ASSERT_EQ(r.status, kExitNormal) << r.out;
  const auto l = lines_of(d.read("m.lst"));
  const auto title = std::find_if(l.begin(), l.end(), [](const std::string& s) {
    return s.find("HEAD FOR CROSS SECTION AT END OF TIME STEP  2 IN STRESS PERIOD    1") != std::string::npos;
  });
  ASSERT_NE(title, l.end()) << d.read("m.lst");
  ASSERT_GT(l.end() - title, 7);
  EXPECT_EQ(title[5], "   1    1.500       2.500    ");
  EXPECT_EQ(title[6], "   2   -999.0       4.500    ");
  EXPECT_EQ(title[7], "   3    5.500       6.500    ");
}

// ---- in-process ---------------------------------------------------------------

class InProcess : public test::InProcessTest {
 protected:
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
  ASSERT_STREQ(table[1].routine, "MNW1 with MNW2 stop");
  RunState r;
  const auto v = lines_of(expect_stop([&] { run_calls(table.subspan(1, 1), r); }));
  EXPECT_EQ(last_stop().status, kExitInputError);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0], " ");
  EXPECT_EQ(v[1], " MNW1 and MNW2 cannot both be active in the same simulation");
}

TEST_F(InProcess, Mnw1AloneDoesNotStop) {
  gbl().PKGUNIT(pkg::MNW1) = 20;
  RunState r;
  run_calls(call_tables().allocate_read.subspan(1, 1), r);
  EXPECT_EQ(listing(), "");
}

struct ConvergenceCase {
  bool newton, cont;
  float budpercent, stoperror;
  bool stops;
  int counted;
  std::vector<std::string> lines;
};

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
  std::vector<std::string> expected;
  for (const ConvergenceCase& c : cases) {
    RunState r;
    r.NCONVFAIL = 0;
    r.BUDPERCENT = c.budpercent;
    EXPECT_EQ(convergence_failure_stops(r, c.newton, c.cont, c.stoperror), c.stops) << c.budpercent;
    EXPECT_EQ(r.NCONVFAIL, c.counted) << c.budpercent;
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
  }
  EXPECT_EQ(lines_of(listing()), expected);
}

TEST(CallTables, EveryRowInItsPlace) {
  const CallTables& t = call_tables();
  const std::span<const Call> tables[] = {t.allocate_read, t.period_start,      t.advance,        t.formulate,
                                          t.solve,         t.step_end,          t.budget,         t.equivalents,
                                          t.step_output,   t.loops_done_output, t.run_end_output, t.after_elapsed,
                                          t.deallocate};
  const std::set<int> not_built(types_not_built().begin(), types_not_built().end());
  for (const auto& table : tables)
    for (const Call& c : table) {
      ASSERT_TRUE(c.slot == kAlways || (c.slot >= 1 && c.slot <= kPkgSlots)) << c.routine;
      if (c.slot != kAlways) {
        EXPECT_NE(pkg_type_word(c.slot), "") << c.routine << " names a blank slot";
      }
      if (not_built.count(c.slot)) {
        EXPECT_EQ(c.fn, nullptr) << c.routine << " of a type marked as not built";
      }
    }
  // a type that is not marked as not built has its allocate-and-read
  for (const Call& c : t.allocate_read) {
    if (c.slot != kAlways && !not_built.count(c.slot)) {
      EXPECT_NE(c.fn, nullptr) << c.routine;
    }
  }
  for (const int slot : not_built) EXPECT_NE(pkg_type_word(slot), "") << slot;

  EXPECT_STREQ(t.allocate_read.front().routine, "GWF2BAS7AR");
  EXPECT_STREQ(t.period_start[1].routine, "GWF2BAS7STPER");
  EXPECT_STREQ(t.advance[1].routine, "GWF2BAS7AD");
  EXPECT_STREQ(t.formulate[1].routine, "GWF2BAS7FORM");
  EXPECT_STREQ(t.step_output.front().routine, "GWF2BAS7OUT");
  EXPECT_STREQ(t.deallocate.front().routine, "SGWF2BAS7SETPTR");
  EXPECT_STREQ(t.deallocate.back().routine, "GWF2BAS7DEALLOC");
  EXPECT_EQ(t.allocate_read.size(), 50u);
  EXPECT_STREQ(t.allocate_read.back().routine, "SGWF2BAS7PVALCK");
  EXPECT_EQ(t.period_start.size(), 26u);
  EXPECT_EQ(t.advance.size(), 16u);
  EXPECT_EQ(t.formulate.size(), 28u);
  EXPECT_EQ(t.budget.size(), 27u);
}

TEST(Elapsed, DaysBetweenDates) {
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
  const DateTime s{2024, 1, 31, 60, 23, 59, 59, 900}, e{2024, 3, 1, 60, 0, 0, 1, 150};
  EXPECT_TRUE(test::close(elapsed_seconds(s, e), 30 * 86400.0 - 86400.0 + 1.25, 1e-3, 0.0)) << elapsed_seconds(s, e);
}

TEST(Elapsed, LineForms) {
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
  for (const Case& c : cases) EXPECT_EQ(elapsed_time_lines(c.seconds), std::string(c.line) + "\n\n") << c.seconds;
}

}  // namespace
}  // namespace pel
