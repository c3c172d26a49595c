// What every benchmark measures with: the timer, the peak resident memory
// and processor times of the process, the single-thread memory bandwidth,
// busy processes beside the measurement (--load N), and a whole run of the
// program in a child process.
#pragma once

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <type_traits>
#include <vector>

#include "driver/simmain.h"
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

// Processor time a process has taken, seconds: in user mode and in the
// kernel (the system's share: page faults, system calls, the scheduler's
// work for the threads' sleeps and wake-ups).
struct CpuTimes {
  double user = 0, system = 0;
  CpuTimes operator-(const CpuTimes& o) const { return {user - o.user, system - o.system}; }
  // The system's time as a share of the user time (0 without user time).
  double system_share() const { return user > 0 ? system / user : 0.0; }
};
inline CpuTimes cpu_times() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return {double(ru.ru_utime.tv_sec) + 1e-6 * double(ru.ru_utime.tv_usec),
          double(ru.ru_stime.tv_sec) + 1e-6 * double(ru.ru_stime.tv_usec)};
}

// Busy processes beside the measurement, as other work on a shared machine:
// each a child that spins on the processor until the load is destroyed (or
// the benchmark ends: a child dies with its parent), on the processors of
// `where` when given (each on the next of them in turn), else wherever the
// system puts it.  Started before the benchmark's own threads.
class BusyLoad {
 public:
  explicit BusyLoad(int n, const cpu_set_t* where = nullptr) {
    std::vector<int> places;
    if (where != nullptr)
      for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, where)) places.push_back(c);
    std::fflush(nullptr);
    for (int k = 0; k < n; ++k) {
      const pid_t pid = fork();
      if (pid < 0) {
        std::perror("fork (--load)");
        break;
      }
      if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() == 1) _exit(0);  // the parent is gone already
        if (!places.empty()) {
          cpu_set_t one;
          CPU_ZERO(&one);
          CPU_SET(places[std::size_t(k) % places.size()], &one);
          sched_setaffinity(0, sizeof one, &one);
        }
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      pids_.push_back(pid);
    }
  }
  ~BusyLoad() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  BusyLoad(const BusyLoad&) = delete;
  BusyLoad& operator=(const BusyLoad&) = delete;
  int count() const { return static_cast<int>(pids_.size()); }

 private:
  std::vector<pid_t> pids_;
};

// Takes "--load N" out of the arguments (argc and argv shortened) and gives
// N, 0 when it is not there; N below 0 or not a number is 0.
inline int take_load_option(int& argc, char** argv) {
  int load = 0;
  for (int a = 1; a < argc;) {
    if (std::strcmp(argv[a], "--load") == 0 && a + 1 < argc) {
      load = std::max(0, std::atoi(argv[a + 1]));
      for (int b = a; b + 2 <= argc; ++b) argv[b] = argv[b + 2];
      argc -= 2;
    } else {
      ++a;
    }
  }
  return load;
}

// A processor list as taskset takes it ("0-3", "0,2,4-7") in `set`; false
// when it is not one (or names no processor).
inline bool parse_processor_list(const char* text, cpu_set_t& set) {
  CPU_ZERO(&set);
  for (const char* p = text; *p;) {
    char* end = nullptr;
    const long a = std::strtol(p, &end, 10);
    if (end == p || a < 0 || a >= CPU_SETSIZE) return false;
    long b = a;
    p = end;
    if (*p == '-') {
      b = std::strtol(p + 1, &end, 10);
      if (end == p + 1 || b < a || b >= CPU_SETSIZE) return false;
      p = end;
    }
    for (long c = a; c <= b; ++c) CPU_SET(int(c), &set);
    if (*p == ',') ++p;
    else if (*p != '\0') return false;
  }
  return CPU_COUNT(&set) > 0;
}

// The line a benchmark run beside busy processes prints first.
inline void print_load_note(int load) {
  if (load > 0)
    std::printf("beside %d busy processes (--load %d) on %ld processors\n", load, load, sysconf(_SC_NPROCESSORS_ONLN));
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
  const int all = processor_count();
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

// One run of the program's own run loop (SIMMAIN) on m.nam of `dir`, in a
// forked child, so that no state of one run (modules, allocator, timers)
// reaches the next; the run's screen output goes to screen.txt of the
// folder.  `Report` is a plain struct with `status` (SIMMAIN's) and `total`
// (its seconds); `before(report)` runs in the child right before the timed
// run and `after(report)` right after it, to switch on and read what else
// the benchmark measures.  The report comes back through a pipe; a child
// that does not report leaves `status` -1 and says so on standard error.
template <typename Report, typename Before, typename After>
Report run_child(const std::filesystem::path& dir, Before before, After after) {
  static_assert(std::is_trivially_copyable_v<Report>);
  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (pid == 0) {
    close(fds[0]);
    Report r{};
    if (chdir(dir.c_str()) != 0) _exit(3);
    if (!std::freopen("screen.txt", "w", stdout)) _exit(3);
    char prog[] = "pelagor", nam[] = "m.nam";
    char* argv[] = {prog, nam, nullptr};
    before(r);
    const Clock::time_point t0 = Clock::now();
    r.status = SIMMAIN(2, argv);
    r.total = seconds(t0, Clock::now());
    after(r);
    std::fflush(stdout);
    const bool sent = write(fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    _exit(sent ? 0 : 4);
  }
  close(fds[1]);
  Report r{};
  const bool got = read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
  close(fds[0]);
  int ws = 0;
  waitpid(pid, &ws, 0);
  if (!got || !WIFEXITED(ws) || WEXITSTATUS(ws) != 0) {
    std::fprintf(stderr, "the run in %s did not report (child status %d)\n", dir.c_str(), ws);
    r.status = -1;
  }
  return r;
}

}  // namespace pel::bench
