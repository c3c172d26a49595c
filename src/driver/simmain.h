// The run: banner, name file, allocate-and-read, the stress-period,
// time-step and outer-iteration loops, end-of-step output and the end of the
// run.  SIMMAIN returns the process exit status: 0 at a normal end, 1 for bad
// input (input values that make a step's heads or budget not finite among
// them), 2 when a convergence failure stopped the run.
#pragma once

#include <string>

#include "driver/packages.h"
#include "util/units.h"

namespace pel {

int SIMMAIN(int argc, char** argv);

// Steps of the run with rules of their own.

// Days from the start date to the end date, years ignored (the end year
// decides whether February has 29 days).
int days_between(const DateTime& start, const DateTime& end);
// Elapsed seconds between the two clock readings, in single precision.
float elapsed_seconds(const DateTime& start, const DateTime& end);
// The elapsed-time line (with its trailing blank line) for `seconds`.
std::string elapsed_time_lines(float seconds);

// A step ended without convergence: counts it in r.NCONVFAIL (unless the
// Newton solver's CONTINUE is set), writes the failure lines of the
// conventional solvers to the listing file, and returns whether the run
// stops: always with the Newton solver without CONTINUE, else when
// |BUDPERCENT| exceeds `stoperror` or the step's heads were found not
// determined (step_heads_determined), whose budget says nothing.
bool convergence_failure_stops(RunState& r, bool newton, bool newton_continue, float stoperror,
                               bool heads_undetermined = false);

}  // namespace pel
