// The machine's memory, for the size checks of the readers.
#include "util/memory.h"

#include <cstdio>

#include <unistd.h>

namespace pel {

double machine_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGE_SIZE);
  // sysconf gives -1 for a figure it cannot tell, and two of those would multiply to a memory of 1
  // byte.
  if (pages <= 0 || page_size <= 0) return 0.0;
  return static_cast<double>(pages) * static_cast<double>(page_size);
}

bool fits_in_memory(double bytes) {
  const double memory = machine_memory_bytes();
  // An unknown memory size, 0, lets every request pass, so a list or grid is refused only against
  // a known figure.
  return memory <= 0.0 || bytes <= memory;
}

std::string gib_text(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", bytes / (1024.0 * 1024.0 * 1024.0));
  return text;
}

std::string beyond_memory_text(double bytes) {
  return gib_text(bytes) + " GiB, more than this machine can hold (" + gib_text(machine_memory_bytes()) + " GiB)";
}

}  // namespace pel
