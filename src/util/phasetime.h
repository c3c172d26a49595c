// Wall time of the run by phase (reading, formulating, solving, budgets,
// writing), for the benchmarks.  Off unless switched on: every scope then
// costs one test of a flag, takes no clock reading and changes nothing.
// Switched on, a scope adds the time since the last change to the phase it
// interrupts and charges its own time to its phase, so nested scopes (the
// records a budget routine writes) are taken out of the enclosing phase and
// the phases add up to the time between phase_timing_start() and
// phase_timing_stop().  Single-threaded, as the run is.
#pragma once

#include <array>
#include <cstddef>

namespace pel {

enum class Phase : int { Other, Read, Formulate, Solve, Budget, Write };
inline constexpr std::size_t kPhaseCount = 6;

using PhaseSeconds = std::array<double, kPhaseCount>;

// Clears the totals and starts the clock in phase Other.
void phase_timing_start();
// Stops the clock (charging the open phase) and switches timing off.
void phase_timing_stop();
// Seconds by phase, indexed by static_cast<int>(Phase).
const PhaseSeconds& phase_seconds();
// The phase's name: "other", "reading", "formulating", "solving",
// "budgets", "writing".
const char* phase_name(Phase p);

class PhaseScope {
 public:
  explicit PhaseScope(Phase p);
  ~PhaseScope();
  PhaseScope(const PhaseScope&) = delete;
  PhaseScope& operator=(const PhaseScope&) = delete;

 private:
  Phase outer_ = Phase::Other;
  bool on_ = false;
};

}  // namespace pel
