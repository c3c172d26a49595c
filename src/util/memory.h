// How much the machine can hold: inputs whose counts size large arrays (a
// grid, a list) are refused before the arrays are made when they would not
// fit, rather than ending in the system's out-of-memory kill.
#pragma once

#include <new>
#include <string>

#include "util/stop.h"

namespace pel {

class Unit;

// The machine's physical memory in bytes (0 when it cannot be told).
double machine_memory_bytes();
// Whether `bytes` fits in the machine's memory (true when it cannot be told).
bool fits_in_memory(double bytes);
// Bytes as gibibytes with one decimal ("5.9").
std::string gib_text(double bytes);
// "N GiB, more than this machine can hold (M GiB)": the end of the message
// of an input whose storage, `bytes`, the machine cannot hold.
std::string beyond_memory_text(double bytes);

// The storage `make()` returns; when the machine refuses it, the run stops
// through the stop path with `message()` (a blank line, then the message, on
// `out`), so a refused allocation ends as bad input does.
template <class Make, class Message>
auto made_or_stop(Unit& out, Make&& make, Message&& message) -> decltype(make()) {
  try {
    return make();
  } catch (const std::bad_alloc&) {
    stop_with_spaced_message(out, message());
  }
}

}  // namespace pel
