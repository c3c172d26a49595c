// The run's phase timer: off, it charges nothing; on, nested scopes take
// their time out of the enclosing phase, the phases add up to the timed
// span, and a scope still open when timing stops charges nothing more.
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <thread>

#include "util/phasetime.h"

namespace pel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double of(Phase p) { return phase_seconds()[static_cast<std::size_t>(p)]; }
double sum() { return std::accumulate(phase_seconds().begin(), phase_seconds().end(), 0.0); }

TEST(PhaseTime, OffChargesNothing) {
  phase_timing_start();
  phase_timing_stop();
  {
    PhaseScope s(Phase::Solve);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(of(Phase::Solve), 0.0);
}

TEST(PhaseTime, NestedScopeIsTakenOutOfTheEnclosingPhase) {
  phase_timing_start();
  // The span of the outer scope as the test's own clock sees it: however
  // long the thread is kept from running inside it (a loaded machine), the
  // outer phase is charged that span less the nested scope's time, which
  // holds the whole 30 ms sleep.
  const Clock::time_point t0 = Clock::now();
  {
    PhaseScope budget(Phase::Budget);
    {
      PhaseScope write(Phase::Write);
      std::this_thread::sleep_for(30ms);
    }
  }
  const double outer = std::chrono::duration<double>(Clock::now() - t0).count();
  {
    PhaseScope read(Phase::Read);
    std::this_thread::sleep_for(10ms);
  }
  phase_timing_stop();
  EXPECT_GE(of(Phase::Write), 0.030);
  EXPECT_GE(of(Phase::Read), 0.010);
  // Charged once: the two phases together are no more than the outer span,
  // and the outer one is short of it by at least the nested sleep.
  EXPECT_LE(of(Phase::Budget) + of(Phase::Write), outer + 1e-9);
  EXPECT_LE(of(Phase::Budget), outer - 0.030 + 1e-9);
  EXPECT_EQ(of(Phase::Solve), 0.0);
  EXPECT_EQ(of(Phase::Formulate), 0.0);
}

TEST(PhaseTime, PhasesAddUpToTheTimedSpan) {
  const Clock::time_point t0 = Clock::now();
  phase_timing_start();
  for (Phase p : {Phase::Read, Phase::Formulate, Phase::Solve, Phase::Budget, Phase::Write}) {
    PhaseScope s(p);
    std::this_thread::sleep_for(2ms);
    PhaseScope inner(Phase::Write);
    std::this_thread::sleep_for(1ms);
  }
  std::this_thread::sleep_for(2ms);  // outside every scope: Other
  phase_timing_stop();
  const double span = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_LE(sum(), span);
  EXPECT_GT(sum(), 0.017);
  EXPECT_GE(of(Phase::Other), 0.002);
  EXPECT_GE(of(Phase::Write), 0.002 + 0.005);
}

TEST(PhaseTime, StopInsideAScopeEndsTheCharging) {
  phase_timing_start();
  double at_stop = 0.0;
  {
    PhaseScope s(Phase::Solve);
    std::this_thread::sleep_for(2ms);
    phase_timing_stop();  // as when a stop ends the run inside a phase
    at_stop = of(Phase::Solve);
    EXPECT_GE(at_stop, 0.002);
    std::this_thread::sleep_for(5ms);
  }
  // The scope's end, after the stop, adds nothing (exact: no clock reading).
  EXPECT_EQ(of(Phase::Solve), at_stop);
  // A new start clears every total: what follows is at most the time
  // between that start and the stop.
  const Clock::time_point t0 = Clock::now();
  phase_timing_start();
  phase_timing_stop();
  const double span = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_LE(sum(), span);
  EXPECT_EQ(of(Phase::Solve), 0.0);
}

}  // namespace
}  // namespace pel
