/*
 * Splits steady-clock time among phases by charging the interval since the last mark whenever the
 * phase changes. One static clock holds the state, and scopes save and restore its current phase,
 * so they must end in reverse order of creation. Totals stay readable after a stop until the next
 * start clears them.
 */
#include "util/phasetime.h"

#include <chrono>

namespace pel {
namespace {

using Clock = std::chrono::steady_clock;

struct PhaseClock {
  bool on = false;
  Phase current = Phase::Other;
  Clock::time_point mark{};
  PhaseSeconds total{};

  // Charges the time since the last mark to the current phase.
  void charge() {
    const Clock::time_point now = Clock::now();
    total[static_cast<std::size_t>(current)] += std::chrono::duration<double>(now - mark).count();
    mark = now;
  }
};

PhaseClock& phase_clock() {
  static PhaseClock c;
  return c;
}

}  // namespace

void phase_timing_start() {
  PhaseClock& c = phase_clock();
  c.total.fill(0.0);
  c.current = Phase::Other;
  c.on = true;
  c.mark = Clock::now();
}

void phase_timing_stop() {
  PhaseClock& c = phase_clock();
  if (!c.on) return;
  c.charge();
  c.on = false;
}

const PhaseSeconds& phase_seconds() { return phase_clock().total; }

const char* phase_name(Phase p) {
  switch (p) {
    case Phase::Other: return "other";
    case Phase::Read: return "reading";
    case Phase::Formulate: return "formulating";
    case Phase::Solve: return "solving";
    case Phase::Budget: return "budgets";
    case Phase::Write: return "writing";
  }
  return "?";
}

PhaseScope::PhaseScope(Phase p) {
  PhaseClock& c = phase_clock();
  if (!c.on) return;
  on_ = true;
  // Charge before switching: with Budget open from 2 s to 9 s and Write inside it from 5 s to 6 s,
  // Budget gets 6 s.
  c.charge();
  outer_ = c.current;
  c.current = p;
}

PhaseScope::~PhaseScope() {
  // A scope opened while timing was off saved no phase, so it must not restore one.
  if (!on_) return;
  PhaseClock& c = phase_clock();
  // Timing stopped inside the scope (a stop ended the run): nothing to charge.
  if (c.on) c.charge();
  c.current = outer_;
}

}  // namespace pel
