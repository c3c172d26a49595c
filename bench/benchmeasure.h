// What every benchmark measures with: the timer, the peak resident memory
// of the process, and the single-thread memory bandwidth.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace pel::bench {

using Clock = std::chrono::steady_clock;
inline double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Peak resident memory of the process so far, bytes.
inline double peak_rss() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_maxrss) * 1024.0;
}

// Best of several STREAM-like triads a = b + s c over arrays well beyond
// the last-level cache; bytes counted as 24 per element (two reads, one
// write), the STREAM convention.
inline double triad_bandwidth() {
  const std::size_t n = std::size_t(1) << 22;  // 32 MiB per array
  std::vector<double> a(n, 0.0), b(n, 1.0), c(n, 2.0);
  double best = 1e30;
  for (int rep = 0; rep < 12; ++rep) {
    const double s = 1.0 + 1e-9 * rep;
    const auto t0 = Clock::now();
    double* __restrict pa = a.data();
    const double* __restrict pb = b.data();
    const double* __restrict pc = c.data();
    for (std::size_t i = 0; i < n; ++i) pa[i] = pb[i] + s * pc[i];
    best = std::min(best, seconds(t0, Clock::now()));
  }
  volatile double sink = a[n / 2];
  (void)sink;
  return 24.0 * double(n) / best;
}

}  // namespace pel::bench
