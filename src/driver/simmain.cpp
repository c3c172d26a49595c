// The run: banner, the name-file path, start time, the allocate-and-read
// phase, the stress-period, time-step and outer-iteration loops with the end
// of every solved step, convergence-failure handling, and the end of the run
// (end time, elapsed time, deallocation, final status line).  Which package
// routine runs at which place is in the call tables (driver/packages.cpp);
// this file holds the loops and the steps that belong to the run itself.
//
// The run always ends through USTOPMSG: exit status 0 at a normal end (also
// when steps failed but the run was allowed to go on), 1 for bad input, 2
// when a convergence failure stopped the loops.
//
// Beyond the plain sequence: the name-file path is a string of at most 200
// characters (a longer argument or answer stops the run instead of being cut,
// and ".nam" is appended to the whole path, never written over it); the
// prompt stops the run at end of input instead of asking again; a directory
// is never taken for the name file; a run without a solver stops once the
// first stress period's input is read when an active cell has an equation to
// solve (a package that forms the equations is named), and otherwise treats
// each step as converged (heads keep their values: no package forms an
// equation, every cell is specified or inactive, or surface water only) and
// says so once in the listing.
// Heads or a budget of a solved step that are not finite stop the run
// (driver/stepcheck.h), converged or not; a convergence stop is named on the
// screen's error stream with the step and period; every unit is flushed
// before the final line, so a write that failed is never followed by
// " Normal termination of simulation".
#include "driver/simmain.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "basic/bas.h"
#include "basic/global.h"
#include "basic/namefile.h"
#include "basic/oc.h"
#include "driver/packages.h"
#include "driver/stepcheck.h"
#include "util/arrayread.h"
#include "util/fformat.h"
#include "util/phasetime.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

constexpr std::size_t kMaxNameFilePath = 200;

bool is_name_file(const std::string& path) {
  std::error_code ec;
  return file_exists(path) && !std::filesystem::is_directory(path, ec);
}

[[noreturn]] void path_too_long(const std::string& what) {
  USTOPMSG(what + " IS LONGER THAN " + std::to_string(kMaxNameFilePath) + " CHARACTERS", kExitInputError);
}

// The first word of the answers to the prompt, asked again while the
// answer is blank.
std::string name_file_from_prompt() {
  Unit& con = units().console();
  std::string path;
  while (path.empty()) {
    con.write_line("  Enter the name of the NAME FILE: ");  // free form: a blank, then the prompt
    std::string answer;
    if (!read_console_line(answer))
      USTOPMSG("END OF INPUT BEFORE THE NAME OF THE NAME FILE WAS GIVEN", kExitInputError);
    answer += ' ';  // the word parser blanks the last column
    int col = 1, start = 0, stop = 0, n = 0;
    float r = 0;
    UGETWORD(answer, col, start, stop, kWordLocate, n, r, -1, 0);
    path = std::string(word_text(answer, start, stop));
  }
  return path;
}

// The file the path names, or the path with ".nam" appended; neither stops
// the run naming both.
std::string existing_name_file(const std::string& path) {
  Unit& con = units().console();
  if (path.size() > kMaxNameFilePath) path_too_long("THE NAME-FILE PATH");
  if (is_name_file(path)) return path;
  const std::string with_nam = path + ".nam";
  if (with_nam.size() > kMaxNameFilePath) {
    const std::string line = fstr("1X,\"Can't find name file \",A", path);
    keep_error_text(line);
    fwrite_unit(con, line);
    path_too_long("THE NAME-FILE PATH WITH \".nam\" APPENDED");
  }
  if (is_name_file(with_nam)) return with_nam;
  stop_with_text(con, fstr("1X,\"Can't find name file \",A,\" or \",A", path, with_nam));
}

// SIMNAMEFILE: the name-file path from the first argument or the prompt,
// with ".nam" appended when the path itself is not a file.
std::string SIMNAMEFILE(int argc, char** argv) {
  std::string path;
  if (argc > 1) path = std::string(rtrim(argv[1]));
  if (path.find_first_not_of(' ') == std::string::npos) path = name_file_from_prompt();
  return existing_name_file(path);
}

void write_banner() {
  fput(units().console(),
       "/,34X,\"PELAGOR\",A,/,4X,\"CALDRA BASIN INSTITUTE MODULAR FINITE-DIFFERENCE\",\" GROUNDWATER-FLOW MODEL\",/,"
       "29X,\"WITH NEWTON FORMULATION\",/,29X,\"Version \",A,/,20X,\"BASED ON PELAGOR-2005 Version \",A,/,/,"
       "20X,\"VID1 Version \",A,/",
       kEdition, fixed_width(kVersion, 40), fixed_width(kBaseVersion, 40), fixed_width(kVidVersion, 40));
}

// SIMRESTARTHEAD: the restart heads into STRT, then HNEW from them.
void SIMRESTARTHEAD() {
  ModelGlobal& g = gbl();
  const std::string_view label = "            RESTART HEAD";
  if (g.XSECFLAG == 0) {
    for (int k = 1; k <= g.NLAY; ++k)
      UREAD2DREAL(g.STRT.slab(k), label, g.NROW, g.NCOL, k, RESTARTUNIT, g.LISTUNIT);
  } else {
    UREAD2DREAL(xsec_block(g.STRT, g), label, g.NLAY, g.NCOL, -1, RESTARTUNIT, g.LISTUNIT);
  }
  const std::span<const float> strt = g.STRT.flat();
  const std::span<const int> ibound = g.IBOUND.flat();
  const std::span<double> hnew = g.HNEW.flat();
  const double hnoflo = bas().HNOFLO;
  for (std::size_t n = 0; n < hnew.size(); ++n) hnew[n] = ibound[n] == 0 ? hnoflo : static_cast<double>(strt[n]);
}

// ---- SIMELAPSED ---------------------------------------------------------------

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

int days_between(const DateTime& s, const DateTime& e) {
  const int leap = e.year % 4 == 0 ? 1 : 0;
  if (s.month == e.month) return e.day - s.day > 0 ? e.day - s.day : 0;
  int nm = e.month - s.month + 1;
  if (s.month > e.month) nm += 12;
  int days = 0;
  int m = s.month;
  for (int i = 1; i <= nm; ++i) {
    const int len = m >= 1 && m <= 12 ? kMonthDays[m - 1] : 0;
    if (i == 1) {
      days += len - s.day + (m == 2 ? leap : 0);
    } else if (i == nm) {
      days += e.day;
    } else {
      days += len + (m == 2 ? leap : 0);
    }
    m = m == 12 ? 1 : m + 1;
  }
  return days;
}

float elapsed_seconds(const DateTime& s, const DateTime& e) {
  const int ndays = days_between(s, e);
  const int hours = e.hour - s.hour, minutes = e.minute - s.minute, seconds = e.second - s.second,
            millis = e.millisecond - s.millisecond;
  // each term single precision, summed wider, stored single
  const double sum = static_cast<double>(static_cast<float>(hours * 3600)) +
                     static_cast<double>(static_cast<float>(minutes * 60)) +
                     static_cast<double>(static_cast<float>(seconds)) +
                     static_cast<double>(static_cast<float>(millis)) * static_cast<double>(0.001f) +
                     static_cast<double>(static_cast<float>(ndays * 86400));
  return static_cast<float>(sum);
}

std::string elapsed_time_lines(float elsec) {
  const int d = static_cast<int>(elsec / 86400.0f);
  float r = std::fmod(elsec, 86400.0f);
  const int h = static_cast<int>(r / 3600.0f);
  r = std::fmod(r, 3600.0f);
  const int m = static_cast<int>(r / 60.0f);
  r = std::fmod(r, 60.0f);
  int sec = static_cast<int>(r);
  const float frac = r - std::trunc(r);
  const int rsec = frac >= 0.5f ? sec + 1 : sec;
  long ms = std::lround(1000.0f * frac);
  if (ms >= 1000) {  // a fraction of 0.9995 s or more: the next whole second, not "1000"
    ms -= 1000;
    ++sec;
  }
  if (d > 0)
    return fstr("1X,\"Elapsed run time: \",I3,\" Days, \",I2,\" Hours, \",I2,\" Minutes, \",I2,\" Seconds\",/", d,
                h, m, rsec);
  if (h > 0) return fstr("1X,\"Elapsed run time: \",I2,\" Hours, \",I2,\" Minutes, \",I2,\" Seconds\",/", h, m, rsec);
  if (m > 0) return fstr("1X,\"Elapsed run time: \",I2,\" Minutes, \",I2,\".\",I3.3,\" Seconds\",/", m, sec, ms);
  return fstr("1X,\"Elapsed run time: \",I2,\".\",I3.3,\" Seconds\",/", sec, ms);
}

bool convergence_failure_stops(RunState& r, bool newton, bool newton_continue, float stoperror,
                               bool heads_undetermined) {
  if (newton) {
    if (newton_continue) return false;  // CONTINUE: not counted
    ++r.NCONVFAIL;
    return true;
  }
  ++r.NCONVFAIL;
  Unit& list = units().listing();
  fput(list, "1X,\"FAILURE TO MEET SOLVER CONVERGENCE CRITERIA\",/,1X,\"BUDGET PERCENT DISCREPANCY IS\",F10.4",
       r.BUDPERCENT);
  // A discrepancy that is not a number exceeds every limit.
  if (heads_undetermined || !(std::fabs(r.BUDPERCENT) <= stoperror)) {
    list.write_line(" STOPPING SIMULATION");
    return true;
  }
  list.write_line(" CONTINUING EXECUTION");
  return false;
}

namespace {

// SIMELAPSED: end date and time, then the elapsed run time, to the screen
// and the listing file.
void SIMELAPSED(const DateTime& s) {
  const DateTime e = wall_clock();
  const std::string end_line =
      fstr("1X,\"Run end date and time (yyyy/mm/dd hh:mm:ss): \",I4,\"/\",I2.2,\"/\",I2.2,1X,I2,\":\",I2.2,\":\",I2.2",
           e.year, e.month, e.day, e.hour, e.minute, e.second);
  Unit& con = units().console();
  Unit& list = units().listing();
  fwrite_unit(con, end_line);
  if (&list != &con) {
    list.write_line(" ");
    fwrite_unit(list, end_line);
  }
  const std::string elapsed = elapsed_time_lines(elapsed_seconds(s, e));
  fwrite_unit(con, elapsed);
  if (&list != &con) fwrite_unit(list, elapsed);
}

// ---- a run without a solver -----------------------------------------------------

// Without a solver nothing solves the heads, and every step would be taken
// as converged with the starting heads (a budget that does not balance):
// sound only where no cell has an equation to solve.  A cell has one when
// it is active (IBOUND > 0 once the first stress period's input is read: after
// surface-water routing alone has made every cell inactive, and time-variant
// specified heads have been set) and a package that forms the equations is
// named.  Otherwise the run stops there, before the first step is solved,
// naming the solver types.
void stop_if_heads_need_a_solver(const RunState& r, const CallTables& t) {
  if (solver_named()) return;
  std::vector<int> forming;
  for (const Call& c : t.formulate)
    if (c.slot != kAlways && c.fn && RunState::named(c.slot) &&
        std::find(forming.begin(), forming.end(), c.slot) == forming.end())
      forming.push_back(c.slot);
  if (forming.empty()) return;
  std::size_t active = 0;
  for (const int code : gbl().IBOUND.flat())
    if (code > 0) ++active;
  if (active == 0) return;
  std::string packages;
  for (std::size_t n = 0; n < forming.size(); ++n) {
    if (n > 0) packages += n + 1 == forming.size() ? " and " : ", ";
    packages += pkg_type_word(forming[n]);
  }
  stop_input({r.namefile, 0},
             "a solver is needed: " + std::to_string(active) +
                 (active == 1 ? " active cell (IBOUND > 0) has a head" : " active cells (IBOUND > 0) have heads") +
                 " to solve in the equations of " + packages +
                 "; name a file of one of the solver types PCG, SIP, DE4 or ZRK (the Newton solver, with UPW) in "
                 "the name file");
}

// ---- the loops ------------------------------------------------------------------

bool step_is_skipped(const RunState& r) {
  const ModelGlobal& g = gbl();
  return g.RESTARTFLAG > 0 && (r.KPER < g.RESTARTPER || (r.KPER == g.RESTARTPER && r.KSTP < g.RESTARTSTEP));
}

void outer_iterations(RunState& r, const CallTables& t) {
  const bool newton = RunState::named(pkg::ZRK);
  r.iteration_count = 0;
  r.STEPITER = 0;
  for (;;) {
    ++r.STEPITER;
    if (!newton) r.iteration_count = r.STEPITER;
    {
      PhaseScope p(Phase::Formulate);
      run_calls(t.formulate, r);
    }
    {
      PhaseScope p(Phase::Solve);
      run_calls(t.solve, r);
    }
    if (r.CONVFLAG == 1) break;
    if (r.last_iteration()) break;
  }
}

// The screen's account of a convergence stop (after the listing's own).
void keep_convergence_stop_text(const RunState& r) {
  keep_error_text(fstr("1X,A,I5,A,I4,A,/,1X,A", "THE RUN STOPPED AFTER TIME STEP", r.KSTP, " OF STRESS PERIOD", r.KPER,
                       " FAILED TO CONVERGE;",
                       "THE REMAINING TIME STEPS AND STRESS PERIODS WERE NOT RUN"));
}

// End of a solved step; false when a convergence failure stops the loops.
bool end_of_step(RunState& r, const CallTables& t, bool heads_undetermined) {
  {
    PhaseScope p(Phase::Budget);
    run_calls(t.step_end, r);
    bas().NBUDTERM = 1;
    run_calls(t.budget, r);
    run_calls(t.equivalents, r);
    check_step_budget(r.KPER, r.KSTP);
  }
  {
    PhaseScope p(Phase::Write);
    run_calls(t.step_output, r);
    // A user watching the listing, or a run ended by a signal, sees each
    // step whole, not up to the last full block of the file's buffer.
    units().listing().flush();
  }
  if (r.CONVFLAG != 0) return true;
  const bool newton = RunState::named(pkg::ZRK);
  if (!convergence_failure_stops(r, newton, newton && newton_continue(), bas().STOPERROR, heads_undetermined))
    return true;
  keep_convergence_stop_text(r);
  return false;
}

// The stress-period and time-step loops; false when a convergence failure
// stopped them.
bool time_loops(RunState& r, const CallTables& t) {
  const int nper = gbl().NPER;
  Unit& con = units().console();
  for (r.KPER = 1; r.KPER <= nper; ++r.KPER) {
    {
      PhaseScope p(Phase::Read);
      run_calls(t.period_start, r);
    }
    // Once the first period's input is read (its specified heads set), before
    // any step is solved.
    if (r.KPER == 1) units().release_output();  // the output held while input was claimed
    if (r.KPER == 1 && !solver_named()) {
      stop_if_heads_need_a_solver(r, t);
      units().listing().write_line(
          " NO SOLVER PACKAGE IS NAMED IN THE NAME FILE: EVERY TIME STEP IS TAKEN AS CONVERGED AND HEADS ARE NOT "
          "SOLVED");
    }
    const int nstp = gbl().NSTEPS(r.KPER);
    for (r.KSTP = 1; r.KSTP <= nstp; ++r.KSTP) {
      const ModelGlobal& g = gbl();
      if (g.RESTARTFLAG == 1 && r.KPER == g.RESTARTPER && r.KSTP == g.RESTARTSTEP) SIMRESTARTHEAD();
      {
        PhaseScope p(Phase::Formulate);
        run_calls(t.advance, r);
      }
      const bool skipped = step_is_skipped(r);
      if (skipped) {
        UMESSAGE("SKIPPING STEP TO RESTART", " ", gbl().LISTUNIT);
        fput(con, "\"Skipping:  Stress period: \",I5,4X,\"Time step: \",I5", r.KPER, r.KSTP);
      } else {
        UMESSAGE("SOLVING FOR HEAD", " ", gbl().LISTUNIT);
        fput(con, "\" Solving:  Stress period: \",I5,4X,\"Time step: \",I5,4X,\"Groundwater-Flow Eqn.\"", r.KPER,
             r.KSTP);
      }
      if (RunState::named(pkg::ZRK)) newton_reset_outer_iterations();
      if (skipped) continue;
      // Only a solver sets the convergence flag; without one there is
      // nothing to solve and the step counts as converged.
      r.CONVFLAG = solver_named() ? 0 : 1;
      if (gbl().MXITER >= 1) outer_iterations(r, t);
      check_step_heads(r.KPER, r.KSTP);  // converged or not, NaN is never a result
      // Closure of the conventional solvers' last iteration is no solution
      // where the equations leave the heads free (the Newton solver holds
      // its own system); the run stops after such a step.
      const bool undetermined = r.CONVFLAG == 1 && solver_named() && !RunState::named(pkg::ZRK) &&
                                !step_heads_determined(r.KPER, r.KSTP);
      if (undetermined) r.CONVFLAG = 0;
      if (!end_of_step(r, t, undetermined)) return false;
    }
  }
  return true;
}

[[noreturn]] void run_simulation(int argc, char** argv) {
  set_flush_to_zero();
  write_banner();
  RunState r;
  r.namefile = SIMNAMEFILE(argc, argv);
  Unit& con = units().console();
  const OpenResult nam =
      units().open(kNameFileUnit, r.namefile, FileStatus::Old, FileForm::Formatted, FileAction::Read);
  if (!nam.unit) stop_with_message(con, "CANNOT OPEN THE NAME FILE \"" + r.namefile + "\": " + nam.error);
  fput(con, "A,A", " Using NAME file: ", r.namefile + " ");
  const DateTime start = wall_clock();
  fput(con,
       "1X,\"Run start date and time (yyyy/mm/dd hh:mm:ss): \",I4,\"/\",I2.2,\"/\",I2.2,1X,I2,\":\",I2.2,\":\","
       "I2.2,/",
       start.year, start.month, start.day, start.hour, start.minute, start.second);

  const CallTables& t = call_tables();
  {
    PhaseScope p(Phase::Read);
    run_calls(t.allocate_read, r);
  }
  SGWF2BAS7OCBUDGETUNITS(gbl().LISTUNIT);  // every budget unit is known now
  r.NCONVFAIL = 0;
  const bool loops_done = time_loops(r, t);

  {
    PhaseScope p(Phase::Write);
    if (loops_done) run_calls(t.loops_done_output, r);
    run_calls(t.run_end_output, r);
  }
  SIMELAPSED(start);
  run_calls(t.after_elapsed, r);
  run_calls(t.deallocate, r);  // releases the shared data last
  // Every file's data must have reached it before the run's end is reported.
  {
    PhaseScope p(Phase::Write);
    units().flush_all();
  }

  if (r.NCONVFAIL > 0)
    con.write_line(" FAILED TO MEET SOLVER CONVERGENCE CRITERIA " + std::to_string(r.NCONVFAIL) + " TIME(S)");
  else
    con.write_line(" Normal termination of simulation");
  USTOPMSG(" ", loops_done ? kExitNormal : kExitNoConvergence);
}

}  // namespace

int SIMMAIN(int argc, char** argv) {
  try {
    try {
      run_simulation(argc, argv);
    } catch (const std::bad_alloc&) {
      // Storage the routines size from their input and do not check
      // themselves: the run still ends through the stop path, with the
      // message in the listing file and on the screen.
      stop_with_spaced_message(units().listing(),
                               "NOT ENOUGH MEMORY FOR THE ARRAYS THIS MODEL ASKS FOR; THE RUN STOPS");
    }
  } catch (const RunStop& s) {
    return s.status;
  }
}

}  // namespace pel
