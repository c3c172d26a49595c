// What every benchmark measures with: the timer, the peak resident memory
// of the process, and the single-thread memory bandwidth.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <vector>

#include "util/threads.h"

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

// The same triad on `nt` threads of the solvers' pool, each thread
// touching its own share first (so its pages are near it) and running over
// it; the pool is left at `nt` threads.
inline double triad_bandwidth_threads(int nt) {
  ThreadPool& pool = ThreadPool::get();
  pool.resize(nt);
  const std::ptrdiff_t grain = pool.grain();
  pool.set_grain(1);
  const std::size_t n = std::size_t(1) << 24;  // 128 MiB per array
  std::unique_ptr<double[]> a(new double[n]), b(new double[n]), c(new double[n]);
  auto each = [&](auto f) {
    pool.run(nt, [&](int t, int k) {
      std::ptrdiff_t i0, i1;
      share(std::ptrdiff_t(n), t, k, i0, i1);
      f(std::size_t(i0), std::size_t(i1));
    });
  };
  each([&](std::size_t i0, std::size_t i1) {
    for (std::size_t i = i0; i < i1; ++i) a[i] = 0.0, b[i] = 1.0, c[i] = 2.0;
  });
  double best = 1e30;
  for (int rep = 0; rep < 12; ++rep) {
    const double s = 1.0 + 1e-9 * rep;
    const auto t0 = Clock::now();
    each([&](std::size_t i0, std::size_t i1) {
      double* __restrict pa = a.get();
      const double* __restrict pb = b.get();
      const double* __restrict pc = c.get();
      for (std::size_t i = i0; i < i1; ++i) pa[i] = pb[i] + s * pc[i];
    });
    best = std::min(best, seconds(t0, Clock::now()));
  }
  volatile double sink = a[n / 2];
  (void)sink;
  pool.set_grain(grain);
  return 24.0 * double(n) / best;
}

// The thread counts the benchmarks compare: 1, 2, 4, 8 and all the
// processors the process may use (OMP_NUM_THREADS or its affinity mask).
inline std::vector<int> thread_counts() {
  const int all = default_thread_count();
  std::vector<int> out;
  for (int n : {1, 2, 4, 8})
    if (n < all) out.push_back(n);
  out.push_back(all);
  return out;
}

// The load average of the machine (1, 5, 15 minutes), for the record: the
// figures of a shared machine depend on it.
inline void print_load_average(const char* when) {
  double l[3] = {0, 0, 0};
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &l[0], &l[1], &l[2]) != 3) l[0] = l[1] = l[2] = 0;
    std::fclose(f);
  }
  std::printf("load average %s: %.2f %.2f %.2f\n", when, l[0], l[1], l[2]);
}

}  // namespace pel::bench
