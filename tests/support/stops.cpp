/*
 * Checks a finished run against the way a stop on bad input should look. The expectations are
 * non-fatal, so one call can report several mismatches, and the status and signal are checked even
 * when messages is empty.
 */
#include "support/stops.h"

#include <gtest/gtest.h>

namespace pel::test {

void expect_stopped(const RunResult& r, const std::string& listing, const std::vector<std::string>& messages,
                    const std::string& what, const StopExpect& how) {
  // A run ended by a signal keeps status -1, so the any-status case asks for more than 0, not
  // merely non-zero.
  if (how.status != 0)
    EXPECT_EQ(r.status, how.status) << what << "\n" << r.out << r.err;
  else
    EXPECT_GT(r.status, 0) << what << "\n" << r.out << r.err;
  EXPECT_EQ(r.signal, 0) << what;
  EXPECT_FALSE(r.timed_out) << what;
  EXPECT_FALSE(contains(r.err, "Sanitizer") || contains(r.err, "runtime error")) << what << "\n" << r.err;
  for (const std::string& m : messages) {
    // whole_lines tightens the listing match only; on standard error a message may stand anywhere.
    const bool in_listing = how.whole_lines ? has_line(listing, m) : contains(listing, m);
    const bool on_screen = contains(r.err, m);
    switch (how.seen) {
      case Seen::Listing:
        EXPECT_TRUE(in_listing) << what << ": not in the listing: [" << m << "]\n" << listing;
        break;
      case Seen::ListingOrScreen:
        EXPECT_TRUE(in_listing || on_screen) << what << ": not in the listing nor on the screen: [" << m << "]\n"
                                             << listing << r.err;
        break;
      case Seen::ListingAndScreen:
        EXPECT_TRUE(in_listing) << what << ": not in the listing: [" << m << "]\n" << listing;
        EXPECT_TRUE(on_screen) << what << ": not on the screen: [" << m << "]\n" << r.err;
        break;
    }
  }
}

}  // namespace pel::test
