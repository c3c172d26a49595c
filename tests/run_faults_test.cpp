// Faults of a whole run that no single reader sees: heads or budgets that
// are not finite numbers, a name file whose output would replace one of its
// inputs, a text input without line ends, an output file on a full device,
// a byte-order mark before the first line, and what a stop puts on the
// screen.  Each is a small model run through the built program; the
// in-process cases check the step check's own helpers.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <limits>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "basic/global.h"
#include "driver/packages.h"
#include "driver/stepcheck.h"
#include "support/inproc.h"
#include "support/model.h"
#include "support/run.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {
namespace {

using test::contains;
using test::run_pelagor;

// A 3 x 3 model with a specified head at one corner and a well in the
// middle: it needs a few iterations and its budget is not empty.
void small_model(test::TestModel& m) {
  m.grid = {1, 3, 3, 10.0, 10.0, 10.0, {0.0}};
  m.ibound = {-1, 1, 1, 1, 1, 1, 1, 1, 1};
  m.strt = std::vector<double>(9, 5.0);
  m.packages.push_back({"WEL", "1 0\n1\n1 2 2 -10.0\n"});
}

// Every file of the model's folder with its bytes.
std::map<std::string, std::string> files_of(const test::TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.is_regular_file() && !e.is_symlink())
      files[e.path().filename().string()] = dir.read(e.path().filename().string());
  return files;
}

// Whether a head file holds a value that is not finite.
bool any_non_finite(const std::vector<test::ArrayRecord>& records) {
  for (const auto& rec : records)
    for (float v : rec.values)
      if (!std::isfinite(v)) return true;
  return false;
}

// ---- heads and budgets that are not finite -------------------------------------------

struct NonFiniteCase {
  const char* what;
  std::function<void(test::TestModel&)> change;
};

// Whichever check meets the value first (a reader, the solver, or the run's
// own check after the step), the run stops with a message naming where, and
// no NaN reaches the listing's budget or the head file.
TEST(NonFiniteStep, StopsWithAMessageNeverANormalEnd) {
  const NonFiniteCase cases[] = {
      {"transmissivity CONSTANT 1e38", [](test::TestModel& m) { m.T = 1e38; }},
      {"one starting head of -1e38", [](test::TestModel& m) { m.strt[m.at(3, 2)] = -1e38; }},
      {"SFAC 1e38 on the well list",
       [](test::TestModel& m) { m.packages[0].second = "1 0\n1\nSFAC 1e38\n1 2 2 -10.0\n"; }},
  };
  for (const NonFiniteCase& c : cases) {
    test::TestModel m;
    small_model(m);
    c.change(m);
    const auto r = m.run();
    const std::string list = m.listing();
    EXPECT_EQ(r.status, kExitInputError) << c.what << "\n" << r.out << r.err;
    EXPECT_FALSE(contains(r.out, "Normal termination")) << c.what;
    EXPECT_TRUE(contains(r.err, "not a finite number") || contains(r.err, "NOT A FINITE NUMBER") ||
                contains(r.err, "must be a finite number"))
        << c.what << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, "See the listing file: m.lst")) << c.what << "\n" << r.err;
    EXPECT_FALSE(contains(list, "PERCENT DISCREPANCY =            NaN")) << c.what;
    EXPECT_FALSE(contains(list, "VOLUMETRIC BUDGET FOR ENTIRE MODEL")) << c.what;
    EXPECT_FALSE(any_non_finite(m.heads())) << c.what << ": a head file holds NaN";
  }
}

TEST(NonFiniteStep, FirstCellInStorageOrder) {
  const Shape s{4, 3, 2};
  struct Case {
    int j, i, k;
  } const cases[] = {{1, 1, 1}, {4, 1, 1}, {1, 2, 1}, {4, 3, 1}, {1, 1, 2}, {3, 2, 2}, {4, 3, 2}};
  std::vector<double> h(s.cells(), 1.0);
  EXPECT_FALSE(first_non_finite_head(h, s));
  for (const Case& c : cases) {
    std::fill(h.begin(), h.end(), 1.0);
    h[s.at(c.j, c.i, c.k)] = std::nan("");
    h.back() = INFINITY;  // a later one is not reported first
    const auto got = first_non_finite_head(h, s);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->column, c.j);
    EXPECT_EQ(got->row, c.i);
    EXPECT_EQ(got->layer, c.k);
  }
  // Beyond the single-precision range: a finite double past 3.4e38 counts,
  // the largest float and the dry and no-flow marks do not.
  std::fill(h.begin(), h.end(), 1.0e30);
  h[0] = -static_cast<double>(std::numeric_limits<float>::max());
  EXPECT_FALSE(first_head_beyond_single(h, s));
  EXPECT_FALSE(first_non_finite_head(h, s));
  h[s.at(2, 3, 1)] = -1.0e39;
  const auto got = first_head_beyond_single(h, s);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->column, 2);
  EXPECT_EQ(got->row, 3);
  EXPECT_EQ(got->layer, 1);
  EXPECT_FALSE(first_non_finite_head(h, s));
}

// Groups of active cells whose heads nothing holds: a 3 x 2 x 2 grid, every
// face of conductance 1 within a layer, the layers apart unless a case joins
// them, every head moved from the step's start unless a case keeps it.
TEST(UndeterminedHeads, GroupsThatNothingHoldsAndThatMoved) {
  const Shape s{3, 2, 2};
  struct Grid {
    std::vector<int> ibound;
    std::vector<float> condrow, condcol, condlay;
    std::vector<double> diag, hnew;
    std::vector<float> headstep;
  };
  struct Case {
    const char* what;
    std::function<void(Grid&)> change;
    bool found;
    int j, i, k;
    std::size_t cells;
  };
  const auto at = [&s](int j, int i, int k) { return s.at(j, i, k); };
  const Case cases[] = {
      {"two layers apart, nothing held", [](Grid&) {}, true, 1, 1, 1, 6},
      {"a diagonal term holds the upper layer", [&](Grid& g) { g.diag[at(2, 2, 1)] = -1e-3; }, true, 1, 1, 2, 6},
      {"joined layers, a head held in the lower one",
       [&](Grid& g) {
         std::fill(g.condlay.begin(), g.condlay.begin() + 6, 0.5f);
         g.ibound[at(3, 2, 2)] = -1;
       },
       false, 0, 0, 0, 0},
      {"heads kept where nothing holds them",
       [](Grid& g) {
         for (std::size_t n = 0; n < g.hnew.size(); ++n) g.hnew[n] = g.headstep[n];
       },
       false, 0, 0, 0, 0},
      {"one kept head apart, the group counted whole",
       [&](Grid& g) {
         for (std::size_t n = 0; n < g.hnew.size(); ++n) g.hnew[n] = g.headstep[n];
         g.diag[at(1, 1, 1)] = -1.0;
         g.hnew[at(2, 2, 2)] += 1e-3;
       },
       true, 2, 2, 2, 6},
      {"a specified head behind faces of no conductance holds nothing",
       [&](Grid& g) {
         g.ibound[at(3, 2, 1)] = -1;
         g.condrow[at(2, 2, 1)] = 0.0f;
         g.condcol[at(3, 1, 1)] = 0.0f;
         g.diag[at(1, 1, 2)] = -1.0;
       },
       true, 1, 1, 1, 5},
      {"an inactive column splits the layer",
       [&](Grid& g) {
         g.ibound[at(2, 1, 1)] = g.ibound[at(2, 2, 1)] = 0;
         g.diag[at(3, 1, 1)] = -1.0;
         g.diag[at(1, 2, 2)] = -1.0;
       },
       true, 1, 1, 1, 2},
  };
  GroupWork work;
  for (const Case& c : cases) {
    Grid g{std::vector<int>(s.cells(), 1),     std::vector<float>(s.cells(), 1.0f),
           std::vector<float>(s.cells(), 1.0f), std::vector<float>(s.cells(), 0.0f),
           std::vector<double>(s.cells(), 0.0), std::vector<double>(s.cells(), 7.25),
           std::vector<float>(s.cells(), 5.0f)};
    c.change(g);
    const CellView m{.shape = s, .ibound = g.ibound, .hnew = g.hnew, .headstep = g.headstep, .condrow = g.condrow,
                     .condcol = g.condcol, .condlay = g.condlay, .diag = g.diag, .rhs = {}, .buff = {},
                     .botelev = {}, .laybotidx = {}};
    const auto got = first_undetermined_group(m, work);
    ASSERT_EQ(got.has_value(), c.found) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->first.column, c.j) << c.what;
    EXPECT_EQ(got->first.row, c.i) << c.what;
    EXPECT_EQ(got->first.layer, c.k) << c.what;
    EXPECT_EQ(got->cells, c.cells) << c.what;
  }
}

// A steady row of three cells with a well putting in at one end what a well
// takes out at the other: the solver closes on heads at a level of its
// choosing, and the budget balances at any level, so a step's discrepancy
// within STOPERROR let the run go on and end with status 0.  It stops after
// the step's output, as a step that failed to converge stops, the group
// named in the listing and on standard error; a held head makes the same
// model a normal run.
TEST(UndeterminedHeads, StopTheRunAfterTheStepWhateverTheBudget) {
  struct Case {
    const char* what;
    std::string bas_options;
    bool held;
  };
  const Case cases[] = {
      {"nothing held", "FREE", false},
      {"nothing held, a discrepancy of 100 % allowed", "FREE STOPERROR 100", false},
      {"the last cell's head held", "FREE", true},
  };
  for (const Case& c : cases) {
    test::TestModel m;
    m.grid = {1, 1, 3, 10.0, 10.0, 10.0, {0.0}};
    m.ibound = {1, 1, c.held ? -1 : 1};
    m.strt = {5.0, 5.0, 5.0};
    m.periods = {{1.0, 1, 1.0, true}, {1.0, 1, 1.0, true}};
    m.bas = "# three cells\n" + c.bas_options + "\n" + test::internal_int_array(m.ibound, 3) + "-999.0\n" +
            test::internal_array(m.strt, 3);
    m.packages = {{"WEL", "2 40\n2\n1 1 1 10.0\n1 1 3 -10.0\n-1\n"}};
    const auto r = m.run();
    const std::string list = m.listing();
    if (c.held) {
      EXPECT_EQ(r.status, kExitNormal) << c.what << "\n" << r.out << r.err;
      EXPECT_TRUE(contains(r.out, "Normal termination of simulation")) << c.what << "\n" << r.out;
      EXPECT_FALSE(contains(list, "DOES NOT DETERMINE THE HEADS")) << c.what;
      continue;
    }
    EXPECT_EQ(r.status, kExitNoConvergence) << c.what << "\n" << r.out << r.err;
    for (const std::string& text : {list, r.err}) {
      EXPECT_TRUE(contains(text, " THE SOLUTION OF TIME STEP    1 OF STRESS PERIOD   1 DOES NOT DETERMINE THE HEADS:"))
          << c.what << "\n" << text;
      EXPECT_TRUE(contains(text, " THE 3 ACTIVE CELLS JOINED TO LAYER 1, ROW 1, COLUMN 1 (HEAD ")) << c.what;
    }
    EXPECT_TRUE(contains(r.err, " THE RUN STOPPED AFTER TIME STEP    1 OF STRESS PERIOD   1 FAILED TO CONVERGE;"))
        << c.what << "\n" << r.err;
    EXPECT_TRUE(contains(list, " STOPPING SIMULATION")) << c.what;
    EXPECT_FALSE(contains(list, " CONTINUING EXECUTION")) << c.what;
    EXPECT_FALSE(contains(list, "STRESS PERIOD   2")) << c.what;  // the second period is not run
    // the step's own output is written before the stop
    const auto heads = m.heads();
    ASSERT_EQ(heads.size(), 1u) << c.what;
    EXPECT_EQ(heads[0].kper, 1) << c.what;
  }
}

// The search runs over the threads: 200 x 200 cells, the first 100 rows
// held at 5 (all of the first threads' shares), the rest joined to them but
// for a two-cell island in the last corner, cut off by inactive cells, with
// a well pair of +-10.  Every share is asked whether it holds a cell that
// nothing holds, so the island far from the first share stops the run on
// any number of threads, as on one.
TEST(UndeterminedHeads, AnIslandFarFromTheFirstShareIsFoundOnEveryThreadCount) {
  for (const int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    test::TestModel m;
    const int n = 200;
    m.grid = {1, n, n, 10.0, 10.0, 10.0, {0.0}};
    m.ibound.assign(static_cast<std::size_t>(n) * n, 1);
    m.strt.assign(m.ibound.size(), 5.0);
    for (int i = 1; i <= n / 2; ++i)
      for (int j = 1; j <= n; ++j) m.ibound[m.at(j, i)] = -1;
    for (const auto& [j, i] : {std::pair{n - 2, n}, std::pair{n - 1, n - 1}, std::pair{n, n - 1}})
      m.ibound[m.at(j, i)] = 0;
    m.packages = {{"WEL", "2 0\n2\n1 " + std::to_string(n) + " " + std::to_string(n - 1) + " 10.0\n1 " +
                              std::to_string(n) + " " + std::to_string(n) + " -10.0\n"}};
    m.oc = "PERIOD 1 STEP 1\nPRINT BUDGET\n";
    ::setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    const auto r = m.run();
    ::unsetenv("OMP_NUM_THREADS");
    EXPECT_EQ(r.status, kExitNoConvergence) << r.out << r.err;
    EXPECT_FALSE(contains(r.out, "Normal termination of simulation")) << r.out;
    EXPECT_TRUE(contains(r.err, " THE 2 ACTIVE CELLS JOINED TO LAYER 1, ROW 200, COLUMN 199 (HEAD ")) << r.err;
  }
}

// Heads stay finite, but two wells of -2e38 overflow the single-precision
// budget: the net under the solver stops the run before the table is printed.
TEST(NonFiniteStep, BudgetThatOverflowsStopsBeforeTheTable) {
  test::TestModel m;
  small_model(m);
  m.packages[0].second = "2 0\n2\n1 2 2 -2e38\n1 3 3 -2e38\n";
  const auto r = m.run();
  ASSERT_EQ(r.status, kExitInputError) << r.out << r.err;
  const std::string list = m.listing();
  EXPECT_TRUE(contains(list, "THE SOLUTION OF TIME STEP    1 OF STRESS PERIOD   1 IS NOT A FINITE NUMBER:")) << list;
  EXPECT_TRUE(contains(list, " BUDGET ")) << list;
  EXPECT_TRUE(contains(r.err, " IS inf")) << r.err;
  EXPECT_FALSE(contains(list, "VOLUMETRIC BUDGET FOR ENTIRE MODEL")) << list;
  EXPECT_FALSE(contains(r.out, "Normal termination"));
}

class BudgetCheck : public test::InProcessTest {};

TEST_F(BudgetCheck, HeadsThatAreNotFiniteStopWithThePeriodStepAndCell) {
  open_listing(7);
  create_modules();
  test::make_cell_arrays(3, 2, 2);
  check_step_heads(1, 1);  // all finite: nothing happens
  gbl().HNEW.flat()[gbl().shape().at(2, 2, 1)] = -INFINITY;
  gbl().HNEW.flat()[gbl().shape().at(1, 1, 2)] = std::nan("");
  const std::string list = expect_stop([] { check_step_heads(4, 3); });
  EXPECT_EQ(last_stop().status, kExitInputError);
  EXPECT_TRUE(test::has_line(list, " THE SOLUTION OF TIME STEP    3 OF STRESS PERIOD   4 IS NOT A FINITE NUMBER:"))
      << list;
  EXPECT_TRUE(test::has_line(list, " HEAD -inf AT LAYER 1, ROW 2, COLUMN 2")) << list;
}

TEST_F(BudgetCheck, NamesTheTermAndTheColumnOrAnOverflowingTotal) {
  open_listing(7);
  create_modules();
  test::make_budget_table();
  BasicData& b = bas();
  const auto row = [&](int m, const char* name, float in, float out) {
    b.BUDNAME(m) = name;
    b.BUDVALUE(3, m) = in;
    b.BUDVALUE(4, m) = out;
    b.NBUDTERM = m + 1;
  };
  row(1, "         STORAGE", 1.0f, 2.0f);
  row(2, "           WELLS", 0.0f, 10.0f);
  EXPECT_EQ(non_finite_budget_value(b), "");
  b.BUDVALUE(4, 2) = std::nanf("");
  EXPECT_EQ(non_finite_budget_value(b), "RATE OUT OF \"WELLS\" IS nan");
  b.BUDVALUE(4, 2) = 3e38f;
  b.BUDVALUE(4, 1) = 3e38f;  // each finite, their sum is not
  EXPECT_EQ(non_finite_budget_value(b), "TOTAL RATE OUT IS inf");
  // rows past NBUDTERM are not this step's
  b.NBUDTERM = 1;
  EXPECT_EQ(non_finite_budget_value(b), "");
}

// ---- no input file is changed by a run --------------------------------------------------

struct ConflictCase {
  const char* what;
  std::function<void(const test::TempDir&)> prepare;  // links and folders
  std::string namefile;
  std::string message;  // the part of the message that must be on the screen
};

TEST(InputsUntouched, AnOutputNamingAnInputStopsBeforeAnyFileIsReplaced) {
  const std::string rest =
      "BAS6 1 m.bas\nDIS 2 m.dis\nBCF6 3 m.bcf\nPCG 4 m.pcg\nOC 5 m.oc\nWEL 11 m.WEL\n"
      "DATA(BINARY) 30 m.hds REPLACE\nDATA(BINARY) 40 m.cbc REPLACE\n";
  const auto none = [](const test::TempDir&) {};
  const ConflictCase cases[] = {
      {"listing file named as the discretization", none, "LIST 7 m.dis\n" + rest,
       "m.nam:1: a file can be named only once, and this entry opens it for writing, got \"m.dis\", also named on line 3\n"},
      {"REPLACE data file before the input it names", none, "LIST 7 m.lst\nDATA(BINARY) 50 m.bcf REPLACE\n" + rest,
       "m.nam:2: a file can be named only once, and this entry opens it for writing, got \"m.bcf\", also named on line 5\n"},
      {"another spelling of the path",
       [](const test::TempDir& d) { std::filesystem::create_directory(d.path() / "sub"); },
       "LIST 7 sub/../m.bas\n" + rest, "m.nam:1: a file can be named only once, and this entry opens it for writing, got \"sub/../m.bas\", also named on line 2 (as \"m.bas\")"},
      {"a symbolic link", [](const test::TempDir& d) { std::filesystem::create_symlink("m.oc", d.path() / "oc.link"); },
       "LIST 7 m.lst\nDATA 50 oc.link\n" + rest, "m.nam:2: a file can be named only once, and this entry opens it for writing, got \"oc.link\", also named on line 7 (as \"m.oc\")"},
      {"a hard link",
       [](const test::TempDir& d) { std::filesystem::create_hard_link(d.path() / "m.pcg", d.path() / "p2"); },
       "LIST 7 m.lst\n" + rest + "DATA 50 p2 REPLACE\n", "m.nam:10: a file can be named only once, got \"p2\", already open on unit 4 (line 5)"},
      {"two outputs of one file not there yet", none, "LIST 7 m.lst\n" + rest + "DATA 50 ./new.txt\nDATA 51 new.txt\n",
       "m.nam:10: a file can be named only once, and this entry opens it for writing, got \"./new.txt\", also named on line 11 (as \"new.txt\")"},
  };
  for (const ConflictCase& c : cases) {
    test::TestModel m;
    small_model(m);
    ASSERT_EQ(m.run().status, kExitNormal) << c.what;  // writes every input file
    std::filesystem::remove(m.dir.path() / "m.lst");
    c.prepare(m.dir);
    m.dir.write("m.nam", c.namefile);
    const auto before = files_of(m.dir);
    const auto r = run_pelagor(m.dir.path(), {"m.nam"});
    EXPECT_EQ(r.status, kExitInputError) << c.what << "\n" << r.out;
    // on the listing file, or on the screen when the listing file is the entry refused
    const std::string where = m.dir.exists("m.lst") ? m.listing() : r.out;
    EXPECT_TRUE(contains(where, c.message)) << c.what << ": expected\n" << c.message << "\nin\n" << where;
    EXPECT_TRUE(contains(r.err, c.message)) << c.what << "\n" << r.err << "\n" << r.out;
    const auto after = files_of(m.dir);
    for (const auto& [name, bytes] : before) {
      if (name == "m.lst" || name == "m.hds" || name == "m.cbc") continue;  // outputs, not inputs
      ASSERT_TRUE(after.count(name)) << c.what << ": " << name << " was removed";
      EXPECT_EQ(after.at(name), bytes) << c.what << ": " << name << " was changed";
    }
    EXPECT_FALSE(m.dir.exists("new.txt")) << c.what;
  }
}

TEST(InputsUntouched, ANormalRunChangesNoInput) {
  test::TestModel m;
  small_model(m);
  ASSERT_EQ(m.run().status, kExitNormal);
  const auto before = files_of(m.dir);
  const auto r = run_pelagor(m.dir.path(), {"m.nam"});
  ASSERT_EQ(r.status, kExitNormal) << r.out;
  const auto after = files_of(m.dir);
  for (const char* name : {"m.nam", "m.bas", "m.dis", "m.bcf", "m.pcg", "m.oc", "m.WEL"})
    EXPECT_EQ(after.at(name), before.at(name)) << name;
}

// ---- a line without an end -----------------------------------------------------------------

TEST(UnboundedLine, StopsAtTheLimitNamingTheFileAndTheListingIsKept) {
  test::TestModel m;
  small_model(m);
  ASSERT_EQ(m.run().status, kExitNormal);
  {
    std::string huge(kMaxLineLength + 10, '1');
    m.dir.write("huge.wel", huge);  // no line end at all
  }
  struct Case {
    const char* path;
    std::string where;
  } const cases[] = {{"huge.wel", "huge.wel:1: a line may hold at most"},
                     {"/dev/zero", "/dev/zero:1: a line may hold at most"}};
  for (const Case& c : cases) {
    if (c.path[0] == '/' && !std::filesystem::exists(c.path)) continue;
    const std::string nam = m.dir.read("m.nam");
    std::string changed = nam;
    changed.replace(changed.find("m.WEL"), 5, c.path);
    m.dir.write("m2.nam", changed);
    const auto r = run_pelagor(m.dir.path(), {"m2.nam"});
    EXPECT_EQ(r.status, kExitInputError) << c.path << "\n" << r.out << r.err;
    EXPECT_TRUE(contains(r.err, c.where)) << r.err;
    const std::string list = m.listing();
    EXPECT_TRUE(contains(list, c.where)) << "the listing was not flushed:\n" << list;
    EXPECT_TRUE(contains(list, "WEL -- WELL PACKAGE")) << list;
  }
}

TEST(UnboundedLine, AnswerToThePromptWithoutALineEndStops) {
  test::TempDir d;
  const auto r = run_pelagor(d.path(), {}, std::string(kMaxLineLength + 10, 'a'));
  EXPECT_EQ(r.status, kExitInputError);
  EXPECT_TRUE(contains(r.err, "THE ANSWER TO THE PROMPT IS LONGER THAN")) << r.err.substr(0, 2000);
}

// ---- a failed write ---------------------------------------------------------------------------

TEST(FailedWrite, HeadFileOnAFullDeviceIsNoNormalEnd) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  test::TestModel m;
  small_model(m);
  ASSERT_EQ(m.run().status, kExitNormal);
  std::string nam = m.dir.read("m.nam");
  nam.replace(nam.find("m.hds"), 5, "/dev/full");
  m.dir.write("m.nam", nam);
  const auto r = run_pelagor(m.dir.path(), {"m.nam"});
  EXPECT_NE(r.status, kExitNormal);
  EXPECT_FALSE(contains(r.out, "Normal termination")) << r.out;
  const std::string message = "Cannot write to file '/dev/full' (unit 30): No space left on device";
  EXPECT_TRUE(contains(r.err, message)) << r.err;
  EXPECT_TRUE(contains(m.listing(), message)) << m.listing();
  // the cell-by-cell file written beside it is whole
  EXPECT_FALSE(m.budgets().empty());
}

// ---- byte-order mark ---------------------------------------------------------------------------

TEST(ByteOrderMark, PassedOverInTheNameFileAndTheBasicFile) {
  test::TestModel m;
  small_model(m);
  ASSERT_EQ(m.run().status, kExitNormal);
  const auto plain = m.heads();
  ASSERT_FALSE(plain.empty());
  const std::string bom = "\xEF\xBB\xBF";
  // the name file's first line is a comment, the basic file's "# test model", then FREE
  m.dir.write("m.nam", bom + "# model with a byte-order mark\n" + m.dir.read("m.nam"));
  m.dir.write("m.bas", bom + m.dir.read("m.bas"));
  const auto r = run_pelagor(m.dir.path(), {"m.nam"});
  ASSERT_EQ(r.status, kExitNormal) << r.out << m.listing();
  // a comment before the LIST entry is passed over silently, and FREE was taken
  EXPECT_FALSE(contains(m.listing(), "byte-order mark")) << m.listing();
  const auto heads = m.heads();
  ASSERT_EQ(heads.size(), plain.size());
  for (std::size_t n = 0; n < heads.size(); ++n) EXPECT_EQ(heads[n].values, plain[n].values);
}

// ---- what a stop puts on the screen --------------------------------------------------------------

TEST(StopOnScreen, ConvergenceStopNamesTheStepAndThePeriodsNotRun) {
  test::TestModel m;
  small_model(m);
  m.periods = {{1.0, 2, 1.0, true}, {1.0, 1, 1.0, true}};
  m.pcg = "# one inner iteration, one outer\n1 1 1\n1.0E-12 1.0E-12 1.0 2 1 1 1.0\n";
  const auto r = m.run();
  ASSERT_EQ(r.status, kExitNoConvergence) << r.out << m.listing();
  EXPECT_TRUE(contains(r.out, " FAILED TO MEET SOLVER CONVERGENCE CRITERIA 1 TIME(S)")) << r.out;
  EXPECT_TRUE(contains(r.err, " THE RUN STOPPED AFTER TIME STEP    1 OF STRESS PERIOD   1 FAILED TO CONVERGE;"))
      << r.err;
  EXPECT_TRUE(contains(r.err, " THE REMAINING TIME STEPS AND STRESS PERIODS WERE NOT RUN")) << r.err;
  EXPECT_TRUE(contains(r.err, " See the listing file: m.lst")) << r.err;
  EXPECT_TRUE(contains(m.listing(), " STOPPING SIMULATION"));
}

TEST(StopOnScreen, EveryStopOfTheNameFileAndTheDriverIsOnStandardError) {
  // a file type named in the name file that this build cannot run yet (any will do)
  const std::string not_built = types_not_built().empty() ? "" : std::string(pkg_type_word(types_not_built().back()));
  struct Case {
    const char* what;
    std::string namefile;
    std::vector<std::string> args;
    std::string message;
    bool listing;  // the listing file exists and is named
  } const cases[] = {
      {"unit used twice",
       "LIST 7 m.lst\nBAS6 7 b\n",
       {"m.nam"},
       " CANNOT OPEN b ON UNIT   7 BECAUSE UNIT IS ALREADY BEING USED",
       true},
      {"first entry not LIST", "BAS6 8 b\n", {"m.nam"}, "  FIRST ENTRY IN NAME FILE MUST BE \"LIST\".", false},
      {"unknown type", "LIST 7 m.lst\nFOO 9 b\n", {"m.nam"}, " ILLEGAL FILE TYPE IN NAME FILE: FOO", true},
      {"missing file",
       "LIST 7 m.lst\nBAS6 8 nofile\n",
       {"m.nam"},
       " *** ERROR OPENING FILE \"nofile\" ON UNIT     8",
       true},
      {"empty", "# only a comment\n", {"m.nam"}, "  NAME FILE IS EMPTY.", false},
      {"no BAS6", "LIST 7 m.lst\nDATA 30 out\n", {"m.nam"}, "  BAS PACKAGE FILE HAS NOT BEEN OPENED.", true},
      {"a type this build cannot run", "LIST 7 m.lst\nBAS6 8 b\n" + not_built + " 9 c\n", {"m.nam"},
       " PACKAGE TYPE " + not_built + " IS NAMED IN THE NAME FILE BUT IS NOT AVAILABLE IN THIS BUILD", true},
      {"no name file", "", {"none"}, " Can't find name file none or none.nam", false},
  };
  for (const Case& c : cases) {
    if (contains(c.namefile, "\n 9 c")) continue;  // every type is built
    test::TempDir d;
    d.write("b", "bas\n");
    d.write("c", "solver\n");
    if (!c.namefile.empty()) d.write("m.nam", c.namefile);
    const auto r = run_pelagor(d.path(), c.args);
    EXPECT_EQ(r.status, kExitInputError) << c.what;
    EXPECT_TRUE(contains(r.err, c.message)) << c.what << ": expected\n" << c.message << "\nin\n" << r.err;
    EXPECT_EQ(contains(r.err, "See the listing file: m.lst"), c.listing) << c.what << "\n" << r.err;
  }
}

}  // namespace
}  // namespace pel

namespace pel {
namespace {

// ---- a generous list maximum ----------------------------------------------------------

// Room for 300 million wells in a model of one well: the list is refused only
// when the machine cannot hold it, and the room itself costs memory only for
// the rows the periods use (a run that zero-filled it took 7 GB and 14 s).
TEST(ListRoom, AGenerousMaximumCostsOnlyWhatIsUsed) {
  test::TestModel m;
  small_model(m);
  m.packages[0].second = "300000000 0\n1\n1 2 2 -10.0\n";
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(m.listing(), "Normal termination") || contains(r.out, "Normal termination"));
#if !PELAGOR_SANITIZED
  // The sanitizer's shadow of the room is touched when it is allocated; the
  // release build's child stays small.
  rusage ru{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &ru), 0);
  EXPECT_LT(ru.ru_maxrss, 1024L * 1024L) << "largest child's resident memory, KiB";
#endif
}

#if !PELAGOR_SANITIZED
// A model larger than the memory the run may take (a limit on the program's
// address space): wherever the storage runs out -- in a reader that checks
// its own sizes or in one that does not -- the run stops through the stop
// path, with a message on the screen and a non-zero status, never an abort.
// (The sanitizer's shadow memory needs more address space than any limit
// here allows.)
TEST(MemoryLimit, AModelLargerThanTheMemoryStopsWithAMessage) {
  const int nrow = 300, ncol = 300;
  test::TestModel m;
  m.grid = {1, nrow, ncol, 10.0, 10.0, 10.0, {0.0}};
  m.ibound.assign(std::size_t(nrow) * ncol, 1);
  m.strt.assign(std::size_t(nrow) * ncol, 5.0);
  for (int i = 1; i <= nrow; ++i) m.ibound[m.at(1, i, 1)] = -1;
  m.flow_type = "UPW";
  m.bcf = test::upw_file(0, {{0, 0, 1.0, 0}}, test::constant_array(1.0) + test::constant_array(1.0));
  m.solver = "ZRK";
  // Two outer iterations at most: a run that the limit lets through ends soon.
  m.pcg = "# Newton\n1.0E-3 1.0E2 2 1.0E-4 1 1 1 SIMPLE\n";
  m.packages.push_back({"WEL", "# well\n1 0\n1\n1 150 150 -50.0\n"});
  int stopped = 0;
  m.write_files();
  // The room above the program's own start-up footprint.
  const std::size_t base = test::startup_address_space();
  for (std::size_t mib : {8, 16, 24, 32, 44, 64}) {
    const test::RunResult r = run_pelagor(m.dir.file(""), {"m.nam"}, "", 120.0, base + (mib << 20));
    EXPECT_FALSE(r.timed_out) << mib << " MiB: " << r.err;
    EXPECT_EQ(r.signal, 0) << mib << " MiB: " << r.err;
    EXPECT_NE(r.status, -1) << mib << " MiB: " << r.err;
    if (r.status == 1) {
      ++stopped;
      EXPECT_TRUE(contains(r.err, "MEMORY") || contains(r.err, "memory")) << mib << " MiB: " << r.err;
      EXPECT_TRUE(contains(r.err, "See the listing file")) << mib << " MiB: " << r.err;
    }
  }
  EXPECT_GT(stopped, 0) << "no limit was small enough to stop the run";
}
#endif

}  // namespace
}  // namespace pel
