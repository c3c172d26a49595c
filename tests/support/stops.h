// Test support for runs that must stop on bad input: one check of the exit
// status, the absence of a signal or a sanitizer report, and the messages
// the run left in its listing and on the screen.
#pragma once

#include <string>
#include <vector>

#include "support/run.h"

namespace pel::test {

// Where a stop's messages must stand.
enum class Seen {
  Listing,             // in the listing file
  ListingOrScreen,     // in the listing file or on standard error
  ListingAndScreen,    // in both
};

struct StopExpect {
  int status = 0;               // the exit status; 0: any non-zero status
  Seen seen = Seen::Listing;
  bool whole_lines = false;     // each message is a whole line of the listing
};

// A run that stopped on bad input: its status, no signal, no time-out, no
// sanitizer or runtime-error report on standard error, and each of
// `messages` where `how` says.  `what` names the case in every failure.
void expect_stopped(const RunResult& r, const std::string& listing, const std::vector<std::string>& messages,
                    const std::string& what = "", const StopExpect& how = {});

}  // namespace pel::test
