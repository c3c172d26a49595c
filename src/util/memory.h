// How much the machine can hold: inputs whose counts size large arrays (a
// grid, a list) are refused before the arrays are made when they would not
// fit, rather than ending in the system's out-of-memory kill.
#pragma once

#include <string>

namespace pel {

// The machine's physical memory in bytes (0 when it cannot be told).
double machine_memory_bytes();
// Whether `bytes` fits in the machine's memory (true when it cannot be told).
bool fits_in_memory(double bytes);
// Bytes as gibibytes with one decimal ("5.9").
std::string gib_text(double bytes);

}  // namespace pel
