// The one stop path of the program.
//
// Every routine that meets bad input or an impossible state writes its
// message to the listing file and calls USTOPMSG, which writes its own
// message (unless blank) to the screen, flushes and closes every open unit,
// and ends the run with the given exit status.  The run is unwound by the
// RunStop exception, which only the program entry (and tests) catch.
#pragma once

#include <string>
#include <string_view>

namespace pel {

class Unit;

inline constexpr int kExitNormal = 0;        // normal end of the run
inline constexpr int kExitInputError = 1;    // bad input or an impossible state
inline constexpr int kExitNoConvergence = 2; // stopped after a time step failed to converge

struct RunStop {
  int status;
  std::string message;  // what USTOPMSG wrote to the screen (may be blank)
};

// Write `message` to the screen as 1X,A when it holds anything but blanks,
// close every unit and end the run with `status`.
[[noreturn]] void USTOPMSG(std::string_view message, int status = kExitInputError);

// Shorthands for a routine's own message, each followed by the stop with a
// blank screen message:
// `message` as one line (1X,A) on `out`;
[[noreturn]] void stop_with_message(Unit& out, std::string_view message, int status = kExitInputError);
// a blank line, then `message` (1X,/,1X,A) on `out`;
[[noreturn]] void stop_with_spaced_message(Unit& out, std::string_view message, int status = kExitInputError);
// `message` as one line (1X,A) on the listing file (the screen when no
// listing file is open).
[[noreturn]] void stop_with_listing_message(std::string_view message, int status = kExitInputError);

}  // namespace pel
