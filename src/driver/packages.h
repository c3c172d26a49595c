// The package call tables of the run: which routine runs at which place of
// the run, under which guard, in which order.  Each role (allocate and read,
// stress-period start, advance, formulate, solve, budget, ...) has one table;
// every package routine is one row of one table.  A row whose routine is null
// belongs to a package that is not part of this build yet: adding the package
// means filling in its rows and taking its type off types_not_built().
#pragma once

#include <span>
#include <string>

#include "basic/bas.h"
#include "basic/global.h"
#include "basic/namefile.h"

namespace pel {

inline constexpr int kGrid = 1;  // GRIDNUM: every run has one grid

// Texts of the banners.
inline constexpr std::string_view kEdition = "-ZRK-VID1 ";         // 10 characters
inline constexpr std::string_view kVersion = "1.0.9 07/01/2014";   // printed 40 wide
inline constexpr std::string_view kBaseVersion = "1.11.0 08/08/2013";
inline constexpr std::string_view kVidVersion = "1.03.0 08/30/2013";

// The state of the run that the tables hand to the package routines.
struct RunState {
  int KPER = 0, KSTP = 0;
  int STEPITER = 0;
  int iteration_count = 0;  // compared with MXITER: STEPITER, or the Newton solver's OUTERITER
  int CONVFLAG = 0;
  int NCONVFAIL = 0;
  float BUDPERCENT = 0;
  int transport_unit = 0;   // handed to SFR and LAK; the run itself never sets or reads it
  int solver_error = 0;     // error-flag variable handed to the matrix solvers
  int highest_unit = kNameFileUnit;
  BasHeadings headings;
  std::string namefile;     // the name-file path (MNW1 reads it)

  // The PKGUNIT entry of a slot (the routines see the entry itself), and
  // whether the name file named that type.
  static int& unit(int slot) { return gbl().PKGUNIT(slot); }
  static bool named(int slot) { return gbl().PKGUNIT(slot) > 0; }
  // The solve just made was the step's last outer iteration allowed (MXITER).
  bool last_iteration() const { return !(gbl().MXITER > iteration_count); }
};

using Routine = void (*)(RunState&);
using Guard = bool (*)(const RunState&);

inline constexpr int kAlways = 0;  // slot of a row that runs in every run

// One place of a routine in the run.  It runs when `slot` is kAlways or
// holds a unit greater than 0, and `also`, when given, holds too.
struct Call {
  const char* routine;  // the routine's name, for the reader
  int slot;
  Routine fn;           // null: the package is not part of this build
  Guard also = nullptr;
};

struct CallTables {
  std::span<const Call> allocate_read;     // once, in this order
  std::span<const Call> period_start;      // each stress period, before its time steps
  std::span<const Call> advance;           // each time step, also the steps a restart skips
  std::span<const Call> formulate;         // each outer iteration
  std::span<const Call> solve;             // each outer iteration, after formulate
  std::span<const Call> step_end;          // each solved step, after the iterations
  std::span<const Call> budget;            // after step_end (NBUDTERM reset before)
  std::span<const Call> equivalents;       // simulated equivalents, after the budgets
  std::span<const Call> step_output;       // GWF2BAS7OUT and the packages' step output
  std::span<const Call> loops_done_output; // run end, only when both loops ran to their end
  std::span<const Call> run_end_output;    // run end, also after a convergence stop
  std::span<const Call> after_elapsed;     // after the elapsed-time lines
  std::span<const Call> deallocate;        // last; GWF2BAS7DEALLOC is its last row
};
const CallTables& call_tables();

// The block-centred flow budget row of the run: storage, constant-head and
// the three face budgets over the whole grid, for KSTP and KPER of `r`.
void bcf_budget(RunState& r);

// Runs every row of `table` whose guard holds and whose routine is built.
void run_calls(std::span<const Call> table, RunState& r);

// File types that a name file may name but that this build cannot run yet.
std::span<const int> types_not_built();

// Stops the run, naming each such type, when the name file names any of
// types_not_built().  GWF2BAS7AR calls it right after the name file.
void stop_if_types_not_built(const Array<int>& PKGUNIT);

// Whether a solver (SIP, DE4, PCG, GMG or ZRK) is named.
bool solver_named();

// Newton solver data that the run sequence itself reads or writes.
void newton_reset_outer_iterations();  // OUTERITER = 0 before a step's iterations
bool newton_continue();                // option CONTINUE (CONTFLAG)

// MNW2's flow-package hook: the first of GWF2MNW27BCF, -LPF, -HUF, -UPW whose
// package is named.  With none of them named, `required` stops the run with
// MNW2's message; otherwise the hook is passed over.
void mnw2_flow_hook(RunState& r, bool required);

}  // namespace pel
