// Test support: a model run by the program's own run loop in a forked child
// whose pool of threads the test sets, and the listing without the clock.
#pragma once

#include <string>

#include "support/model.h"

namespace pel::test {

// The listing without the lines of the run's clock (its start, end and
// elapsed time), which differ from run to run.
std::string listing_without_clock(const std::string& listing);

// What a run wrote: its exit status (100 + the signal that ended it), the
// heads and budget files, and the listing without the clock.
struct RunFiles {
  int status = -1;
  std::string hds, cbc, listing;
};

// m's files written and run (SIMMAIN) in a child of the test process whose
// pool has `threads` threads (0: the pool a run starts, its count chosen by
// time), every one of them taking part in every job however small (grain
// 1); its screen and stop messages go to screen.txt and errors.txt.
RunFiles run_on_every_thread(TestModel& m, int threads);

}  // namespace pel::test
