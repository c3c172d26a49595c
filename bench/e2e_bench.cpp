// The whole run at scale: a 3-layer model with layer-property flow (or
// upstream weighting under the Newton solver), wells, rivers, recharge and
// evapotranspiration over 10 transient stress periods of one step each,
// every input file free form, heads and cell-by-cell budgets saved every
// step.  The model is written to a scratch folder and run by the program's
// own run loop (SIMMAIN) in a child process per run, with the driver's phase
// timer on; the child reports the wall time by phase and its peak resident
// memory.
//
// Each solver (PCG under LPF; the Newton solver under UPW with GMRES and with
// XMD) runs at about 250,000 and 1,000,000 cells.  The benchmark prints the
// split of each run, the ratio of every phase between the two sizes, the
// share of reading and writing, the peak memory per cell, and each goal as
// met or not: reading and writing under 15 % of the run, peak memory at most
// 150 bytes a cell for PCG and 400 for Newton, no phase growing faster than
// the cell count (ratio at most 4.4 for the 4 times larger grid).
//
// Writing is mostly the system's work of taking the output into the page
// cache, so after the runs of each size the benchmark writes the same number
// of bytes, in records of the size of the largest the program writes, with
// plain write calls to a new file of the same folder: that time, and its
// ratio between the sizes, is what the folder's file system costs without
// any of the program's code; the program's writing phase is judged as
// measured all the same.
//
//   e2e_bench [--quick] [--keep] [--repeat N] [--load N] [--dir FOLDER] [--threads] [pcg] [gmres] [xmd]
//     --quick: 1/16 of the cells (a smoke run; the goals are not judged);
//     --keep: leave the model folders; --repeat N: each run N times, every
//     phase's time the least of the N (on a machine shared with other
//     work); --load N: N busy processes run beside the measurement (2 per
//     processor is a heavily shared machine); --dir: the folder for the
//     models (by default the temporary folder, TMPDIR or /tmp; /dev/shm puts
//     them in memory); solver names: only those runs; --threads: the larger
//     run of each solver on 1, 2, 4, 8 and all threads and on the default
//     count instead, with the processor time in user mode and in the kernel
//     and the peak memory of each (the default judged against 1 thread, the
//     memory against its goal at every count); --counts 1,8,default: those
//     counts only (1 is always among them, the reference); --cpus LIST:
//     the runs confined to the processors of LIST (as by taskset -c LIST: a
//     batch scheduler's cpuset) and the --load processes on the other
//     processors, each on one of them in turn (--load 22 on a machine of 15
//     with --cpus 0-3 is two on each of the others).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "benchmeasure.h"
#include "driver/simmain.h"
#include "util/phasetime.h"

namespace {

namespace fs = std::filesystem;
using pel::bench::Clock;

enum class Solver { Pcg, Gmres, Xmd };
const char* solver_name(Solver s) {
  switch (s) {
    case Solver::Pcg: return "PCG (LPF)";
    case Solver::Gmres: return "Newton + GMRES (UPW)";
    case Solver::Xmd: return "Newton + XMD (UPW)";
  }
  return "?";
}
// The memory goal of a solver's run, bytes a cell at its peak.
double memory_goal(Solver s) { return s == Solver::Pcg ? 150.0 : 400.0; }

constexpr int kLayers = 3;
constexpr int kPeriods = 10;
constexpr double kCell = 100.0;  // cell side, m

struct Size {
  int nrow, ncol;
  std::size_t cells() const { return std::size_t(nrow) * ncol * kLayers; }
};

// ---- the model files -------------------------------------------------------------

class Out {
 public:
  explicit Out(const fs::path& p) : f_(std::fopen(p.c_str(), "w")), path_(p) {
    if (!f_) fail();
  }
  ~Out() {
    if (std::fclose(f_) != 0) fail();
  }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  template <class... A>
  void put(const char* fmt, A... a) {
    if (std::fprintf(f_, fmt, a...) < 0) fail();
  }
  // An internal free-form array of the grid's plane, ten values a line.
  template <class F>
  void real_array(const Size& s, F value) {
    put("INTERNAL 1.0 (FREE) -1\n");
    for (int i = 1; i <= s.nrow; ++i)
      for (int j = 1; j <= s.ncol; ++j) put(j % 10 == 0 || j == s.ncol ? "%.4f\n" : "%.4f ", value(i, j));
  }
  template <class F>
  void int_array(const Size& s, F value) {
    put("INTERNAL 1 (FREE) -1\n");
    for (int i = 1; i <= s.nrow; ++i)
      for (int j = 1; j <= s.ncol; ++j) put(j % 20 == 0 || j == s.ncol ? "%d\n" : "%d ", value(i, j));
  }

 private:
  [[noreturn]] void fail() {
    std::fprintf(stderr, "cannot write %s\n", path_.c_str());
    std::exit(1);
  }
  std::FILE* f_;
  fs::path path_;
};

// A smooth land surface of 100 to 110 m with a fixed pattern.
double land(int i, int j) { return 105.0 + 5.0 * std::sin(0.013 * i) * std::cos(0.011 * j); }
// Conductivity of 2 to 18 m/d that varies from cell to cell (a fixed hash).
double conductivity(int i, int j, int k) {
  const unsigned h = (unsigned(i) * 73856093u) ^ (unsigned(j) * 19349663u) ^ (unsigned(k) * 83492791u);
  return 2.0 + 16.0 * double(h % 1000u) / 1000.0;
}
double start_head(int i, int j, const Size& s) { return 95.0 - 5.0 * double(j - 1) / double(s.ncol); }
bool is_well(int i, int j) { return i % 10 == 5 && j % 10 == 5; }

void write_model(const fs::path& dir, const Size& s, Solver solver) {
  const bool newton = solver != Solver::Pcg;
  {
    Out f(dir / "m.nam");
    f.put("LIST 7 m.lst\nBAS6 1 m.bas\nDIS 2 m.dis\n%s 3 m.flw\n%s 4 m.sol\nOC 5 m.oc\n", newton ? "UPW" : "LPF",
          newton ? "ZRK" : "PCG");
    f.put("WEL 11 m.wel\nRIV 12 m.riv\nRCH 13 m.rch\nEVT 14 m.evt\n");
    f.put("DATA(BINARY) 30 m.hds REPLACE\nDATA(BINARY) 40 m.cbc REPLACE\n");
  }
  {
    Out f(dir / "m.dis");
    f.put("# %d x %d x %d\n%d %d %d %d 4 2\n0 0 0\n", kLayers, s.nrow, s.ncol, kLayers, s.nrow, s.ncol, kPeriods);
    f.put("CONSTANT %.1f\nCONSTANT %.1f\n", kCell, kCell);
    f.real_array(s, land);
    f.real_array(s, [](int i, int j) { return land(i, j) - 55.0; });
    f.real_array(s, [](int i, int j) { return land(i, j) - 105.0; });
    f.real_array(s, [](int i, int j) { return land(i, j) - 155.0; });
    for (int p = 0; p < kPeriods; ++p) f.put("30.0 1 1.0 TR\n");
  }
  {
    Out f(dir / "m.bas");
    f.put("# heads fixed on the first column of every layer\nFREE\n");
    for (int k = 1; k <= kLayers; ++k) f.int_array(s, [](int, int j) { return j == 1 ? -1 : 1; });
    f.put("-999.0\n");
    for (int k = 1; k <= kLayers; ++k) f.real_array(s, [&](int i, int j) { return start_head(i, j, s); });
  }
  {
    Out f(dir / "m.flw");
    if (newton)
      f.put("# upstream weighting\n40 -888.0 0 0\n");
    else
      f.put("# layer-property flow\n40 -888.0 0\n");
    f.put("1 0 0\n0 0 0\n1.0 1.0 1.0\n0 0 0\n0 0 0\n");
    for (int k = 1; k <= kLayers; ++k) {
      f.real_array(s, [k](int i, int j) { return conductivity(i, j, k); });
      f.real_array(s, [k](int i, int j) { return 0.1 * conductivity(i, j, k); });
      f.put("CONSTANT 1.0E-5\n");
      if (k == 1) f.put("CONSTANT 0.15\n");
    }
  }
  {
    Out f(dir / "m.sol");
    switch (solver) {
      case Solver::Pcg: f.put("# conjugate gradients\n50 200 1\n1.0E-4 100.0 1.0 2 0 1 1.0\n"); break;
      case Solver::Gmres: f.put("# Newton, GMRES\n1.0E-4 100.0 100 1.0E-5 1 0 0 MODERATE\n"); break;
      case Solver::Xmd: f.put("# Newton, XMD\n1.0E-4 100.0 100 1.0E-5 2 0 0 MODERATE\n"); break;
    }
  }
  {
    Out f(dir / "m.oc");
    f.put("HEAD SAVE UNIT 30\n");
    for (int p = 1; p <= kPeriods; ++p) f.put("PERIOD %d STEP 1\nSAVE HEAD\nSAVE BUDGET\nPRINT BUDGET\n", p);
  }
  {
    // Wells every 10 rows and columns in layer 3, read in the first period.
    Out f(dir / "m.wel");
    int n = 0;
    for (int i = 1; i <= s.nrow; ++i)
      for (int j = 1; j <= s.ncol; ++j) n += is_well(i, j);
    f.put("%d 40\n%d\n", n, n);
    for (int i = 1; i <= s.nrow; ++i)
      for (int j = 1; j <= s.ncol; ++j)
        if (is_well(i, j)) f.put("3 %d %d -400.0\n", i, j);
    for (int p = 2; p <= kPeriods; ++p) f.put("-1\n");
  }
  {
    // Rivers along five rows of the top layer.
    Out f(dir / "m.riv");
    const int n = 5 * s.ncol;
    f.put("%d 40\n%d\n", n, n);
    for (int r = 1; r <= 5; ++r) {
      const int i = r * s.nrow / 6;
      for (int j = 1; j <= s.ncol; ++j) {
        const double stage = start_head(i, j, s) - 0.5;
        f.put("1 %d %d %.4f 500.0 %.4f\n", i, j, stage, stage - 2.0);
      }
    }
    for (int p = 2; p <= kPeriods; ++p) f.put("-1\n");
  }
  {
    // Recharge to the highest active cell, a new array every period.
    Out f(dir / "m.rch");
    f.put("3 40\n");
    for (int p = 1; p <= kPeriods; ++p) {
      const double season = 1.0 + 0.5 * std::sin(0.6 * p);
      f.put("1\n");
      f.real_array(s, [&](int i, int j) { return 4.0E-4 * season * (0.5 + 0.5 * conductivity(i, j, 7) / 18.0); });
    }
  }
  {
    // Evapotranspiration from the top layer: the land surface, rate and
    // extinction depth of the first period, kept after.
    Out f(dir / "m.evt");
    f.put("1 40\n1 1 1\n");
    f.real_array(s, land);
    f.put("CONSTANT 1.0E-3\nCONSTANT 12.0\n");
    for (int p = 2; p <= kPeriods; ++p) f.put("-1 -1 -1\n");
  }
}

// ---- one run in a child process --------------------------------------------------------

struct RunResult {
  int status = -1;
  double total = 0;
  pel::PhaseSeconds phases{};
  double peak_bytes = 0;
  pel::bench::CpuTimes cpu;     // the run's processor time, in user mode and in the kernel
  int threads = 0;              // the pool's size in the run
};

RunResult run_child(const fs::path& dir) {
  return pel::bench::run_child<RunResult>(
      dir,
      [](RunResult& r) {
        pel::phase_timing_start();
        r.cpu = pel::bench::cpu_times();
      },
      [](RunResult& r) {
        pel::phase_timing_stop();
        r.phases = pel::phase_seconds();
        r.peak_bytes = pel::bench::peak_rss();
        r.cpu = pel::bench::cpu_times() - r.cpu;
        r.threads = pel::ThreadPool::get().size();
      });
}

// Seconds to write `bytes` to a new file of `dir` in records of `record`
// bytes with plain write calls, and to close it (no flush to the disk: the
// program does none either); the least of `repeat` times.
double plain_write_seconds(const fs::path& dir, std::uintmax_t bytes, std::size_t record, int repeat) {
  std::vector<char> buf(record);
  for (std::size_t n = 0; n < record; ++n) buf[n] = char(n * 131u + 7u);
  const fs::path file = dir / "plain-write.bin";
  double best = 1e30;
  for (int rep = 0; rep < repeat; ++rep) {
    fs::remove(file);
    const Clock::time_point t0 = Clock::now();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
      std::perror(file.c_str());
      std::exit(1);
    }
    for (std::uintmax_t left = bytes; left > 0;) {
      const std::size_t n = std::size_t(std::min<std::uintmax_t>(left, record));
      if (::write(fd, buf.data(), n) != static_cast<ssize_t>(n)) {
        std::perror(file.c_str());
        std::exit(1);
      }
      left -= n;
    }
    ::close(fd);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  fs::remove(file);
  return best;
}

constexpr pel::Phase kShown[] = {pel::Phase::Read, pel::Phase::Formulate, pel::Phase::Solve, pel::Phase::Budget,
                                  pel::Phase::Write, pel::Phase::Other};
double phase(const RunResult& r, pel::Phase p) { return r.phases[static_cast<std::size_t>(p)]; }
double io_share(const RunResult& r) { return (phase(r, pel::Phase::Read) + phase(r, pel::Phase::Write)) / r.total; }
const char* verdict(bool met) { return met ? "met" : "NOT MET"; }

// A file's size and a 64-bit hash of its bytes (FNV-1a), to compare the
// output of two runs by.
struct FileDigest {
  std::uintmax_t bytes = 0;
  std::uint64_t hash = 0;
  bool operator==(const FileDigest&) const = default;
};
FileDigest digest(const fs::path& file) {
  FileDigest d;
  d.hash = 1469598103934665603ull;
  if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
    std::vector<unsigned char> buf(1 << 20);
    for (std::size_t got; (got = std::fread(buf.data(), 1, buf.size(), f)) > 0;) {
      for (std::size_t k = 0; k < got; ++k) d.hash = (d.hash ^ buf[k]) * 1099511628211ull;
      d.bytes += got;
    }
    std::fclose(f);
  }
  return d;
}

// The 1M-cell run of each solver on 1, 2, 4, 8 and all threads (through
// OMP_NUM_THREADS in the child's environment) and on the default (no
// OMP_NUM_THREADS): the whole run and its solve phase, the least of `repeat`
// runs (the counts' runs alternating), their speed-ups against 1 thread, the processor time in user mode
// and in the kernel, the peak memory, and the binary heads and budgets
// compared byte for byte with those of 1 thread.  The triad is measured
// after the runs (a child forked while the pool's threads run would have
// none of them).
int run_threads(const fs::path& root, const Size& size, const std::vector<Solver>& solvers, int repeat,
                std::vector<int> counts) {
  pel::bench::print_load_average("at the start");
  if (counts.empty()) {
    counts = pel::bench::thread_counts();
    counts.push_back(0);  // the default
  }
  if (counts.front() != 1) counts.insert(counts.begin(), 1);  // the reference
  int bad = 0;
  for (Solver solver : solvers) {
    const fs::path dir = root / (std::to_string(int(solver)) + "-threads");
    fs::create_directories(dir);
    write_model(dir, size, solver);
    std::printf("\n%s, %zu cells\n  threads   total s   solve s  speed-up (total)  speed-up (solve)   user s  system s"
                "  system/user  bytes a cell  output as on 1 thread\n",
                solver_name(solver), size.cells());
    // The runs of the counts alternate (every count once, then again ...),
    // so that a load that changes while they run weighs on each count alike.
    const std::size_t nc = counts.size();
    std::vector<RunResult> bests(nc);
    std::vector<FileDigest> hds(nc), cbc(nc);
    std::vector<bool> ran(nc, false), failed(nc, false), steady(nc, true);
    for (int rep = 0; rep < repeat; ++rep)
      for (std::size_t n = 0; n < nc; ++n) {
        if (failed[n]) continue;
        if (counts[n] > 0) ::setenv("OMP_NUM_THREADS", std::to_string(counts[n]).c_str(), 1);
        else ::unsetenv("OMP_NUM_THREADS");
        const RunResult r = run_child(dir);
        ::unsetenv("OMP_NUM_THREADS");
        if (r.status != 0) {
          bests[n] = r;
          failed[n] = true;
          continue;
        }
        // The files by their digests: this process holds none of their
        // bytes, which a later child forked from it would count as its own.
        const FileDigest h = digest(dir / "m.hds"), c = digest(dir / "m.cbc");
        if (ran[n] && !(h == hds[n] && c == cbc[n])) steady[n] = false;
        if (!ran[n] || r.total < bests[n].total) bests[n] = r;
        hds[n] = h;
        cbc[n] = c;
        ran[n] = true;
      }
    const double total1 = failed[0] ? 0.0 : bests[0].total, solve1 = failed[0] ? 0.0 : phase(bests[0], pel::Phase::Solve);
    double worst_bytes = 0;
    for (std::size_t n = 0; n < nc; ++n) {
      const RunResult& best = bests[n];
      const int nt = counts[n];
      const std::string label = nt > 0 ? std::to_string(nt) : "default (" + std::to_string(best.threads) + ")";
      if (failed[n]) {
        std::printf("  %7s   run failed (status %d)\n", label.c_str(), best.status);
        ++bad;
        bests[n] = RunResult{};
        continue;
      }
      const bool same = steady[n] && !failed[0] && hds[n] == hds[0] && cbc[n] == cbc[0] && hds[n].bytes > 0;
      if (!same) ++bad;
      const double solve = phase(best, pel::Phase::Solve);
      const double bytes = best.peak_bytes / double(size.cells());
      worst_bytes = std::max(worst_bytes, bytes);
      std::printf("  %7s  %8.3f  %8.3f  %16.2f  %16.2f  %7.2f  %8.2f  %10.1f %%  %12.0f  %s\n", label.c_str(), best.total,
                  solve, total1 / best.total, solve1 / solve, best.cpu.user, best.cpu.system,
                  100.0 * best.cpu.system_share(), bytes, same ? "byte for byte" : "DIFFERENT");
    }
    // Every phase of the same runs, in seconds, and its speed-up against 1
    // thread: what stays serial shows as a speed-up near 1.
    if (!bests.empty()) {
      // Against 8 threads (the goal's count), or the most there are.
      std::size_t at = 0;
      for (std::size_t n = 0; n < bests.size(); ++n)
        if (counts[n] == 8 || (counts[at] != 8 && counts[n] > counts[at])) at = n;
      std::printf("\n  phase s by threads");
      for (std::size_t n = 0; n < bests.size(); ++n)
        if (counts[n] > 0) std::printf("  %8d", counts[n]);
        else std::printf("  %8s", "default");
      std::printf("  speed-up at %d\n", counts[at]);
      for (pel::Phase p : kShown) {
        std::printf("  %-17s", pel::phase_name(p));
        for (const RunResult& r : bests) std::printf("  %8.3f", phase(r, p));
        const double there = phase(bests[at], p);
        std::printf("  %10.2f\n", there > 0 ? phase(bests.front(), p) / there : 0.0);
      }
      const double limit = memory_goal(solver);
      for (std::size_t n = 0; n < bests.size(); ++n) {
        const RunResult& dflt = bests[n];
        if (counts[n] != 0 || dflt.status != 0 || total1 <= 0) continue;
        std::printf("  default against 1 thread: %.3f s against %.3f s (%.2f times as fast): %s\n", dflt.total, total1,
                    total1 / dflt.total, dflt.total <= total1 ? "no slower" : "SLOWER");
        std::printf("  default's time in the kernel: %.1f %% of its user time\n",
                    100.0 * dflt.cpu.system_share());
      }
      std::printf("  peak memory: at most %.0f bytes a cell at any count (goal %.0f): %s\n", worst_bytes, limit,
                  verdict(worst_bytes <= limit));
    }
  }
  const int all = pel::processor_count();
  std::printf("\ntriad bandwidth: %.2f GB/s on 1 thread, %.2f GB/s on %d threads\n",
              pel::bench::triad_bandwidth_threads(1) * 1e-9, pel::bench::triad_bandwidth_threads(all) * 1e-9, all);
  pel::bench::print_load_average("at the end");
  return bad == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int load = pel::bench::take_load_option(argc, argv);
  bool quick = false, keep = false, threads = false;
  int repeat = 1;
  std::vector<int> counts;
  fs::path folder;
  std::vector<Solver> solvers;
  std::string cpu_list;  // --cpus: the runs' processors
  cpu_set_t cpus;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--quick") quick = true;
    else if (arg == "--keep") keep = true;
    else if (arg == "--threads") threads = true;
    else if (arg == "--repeat" && a + 1 < argc && std::atoi(argv[a + 1]) >= 1) repeat = std::atoi(argv[++a]);
    else if (arg == "--dir" && a + 1 < argc) folder = argv[++a];
    else if (arg == "--cpus" && a + 1 < argc && pel::bench::parse_processor_list(argv[a + 1], cpus))
      cpu_list = argv[++a];
    else if (arg == "--counts" && a + 1 < argc) {
      // Thread counts, comma-separated; 0 or "default" for the default.
      counts.clear();
      for (const char* p = argv[++a]; *p;) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end == p && std::strncmp(p, "default", 7) == 0) v = 0, end = const_cast<char*>(p) + 7;
        if (end == p || v < 0) break;
        counts.push_back(static_cast<int>(v));
        p = *end == ',' ? end + 1 : end;
      }
    }
    else if (arg == "pcg") solvers.push_back(Solver::Pcg);
    else if (arg == "gmres") solvers.push_back(Solver::Gmres);
    else if (arg == "xmd") solvers.push_back(Solver::Xmd);
    else {
      std::fprintf(stderr,
                   "usage: e2e_bench [--quick] [--keep] [--threads [--counts 1,8,default]] [--repeat N] [--load N] "
                   "[--cpus LIST] [--dir FOLDER] [pcg] [gmres] [xmd]\n");
      return 1;
    }
  }
  // Confined runs: the busy processes on the processors outside the list,
  // started before this process (and every run it forks) keeps to it.
  const bool confined = !cpu_list.empty();
  cpu_set_t others;
  CPU_ZERO(&others);
  if (confined) {
    for (int c = 0; c < std::min<long>(CPU_SETSIZE, sysconf(_SC_NPROCESSORS_ONLN)); ++c)
      if (!CPU_ISSET(c, &cpus)) CPU_SET(c, &others);
    if (CPU_COUNT(&others) == 0) CPU_OR(&others, &others, &cpus);
  }
  const pel::bench::BusyLoad busy(load, confined ? &others : nullptr);
  pel::bench::print_load_note(busy.count());
  if (confined) {
    if (sched_setaffinity(0, sizeof cpus, &cpus) != 0) {
      std::perror("sched_setaffinity (--cpus)");
      return 1;
    }
    std::printf("the runs on %d processors (--cpus %s), the busy processes on the other %d\n", CPU_COUNT(&cpus), cpu_list.c_str(),
                CPU_COUNT(&others));
  }
  if (solvers.empty()) solvers = {Solver::Pcg, Solver::Gmres, Solver::Xmd};
  // 3 x 500 x 667 = 1,000,500 cells and 3 x 250 x 333 = 249,750.
  const Size large = quick ? Size{125, 167} : Size{500, 667};
  const Size small = quick ? Size{63, 83} : Size{250, 333};

  if (folder.empty()) folder = fs::temp_directory_path();
  const fs::path root = folder / ("pelagor-e2e-bench-" + std::to_string(::getpid()));
  if (threads) {
    const int status = run_threads(root, large, solvers, repeat, counts);
    if (!keep) fs::remove_all(root);
    return status;
  }
  std::printf("Whole run: %d layers, %d transient periods of one step, LPF/UPW, WEL, RIV, RCH, EVT; heads and\n"
              "cell-by-cell budgets saved every step; free-form input written to %s\n\n",
              kLayers, kPeriods, root.c_str());
  bool all_met = true;
  for (Solver solver : solvers) {
    RunResult res[2];
    double plain[2] = {0, 0};
    const Size sizes[2] = {small, large};
    for (int n = 0; n < 2; ++n) {
      const fs::path dir = root / (std::to_string(int(solver)) + "-" + std::to_string(sizes[n].cells()));
      fs::create_directories(dir);
      const Clock::time_point w0 = Clock::now();
      write_model(dir, sizes[n], solver);
      const double wrote = std::chrono::duration<double>(Clock::now() - w0).count();
      std::uintmax_t input_bytes = 0;
      for (const char* f : {"m.dis", "m.bas", "m.flw", "m.wel", "m.riv", "m.rch", "m.evt"})
        input_bytes += fs::file_size(dir / f);
      for (int rep = 0; rep < repeat; ++rep) {
        const RunResult r = run_child(dir);
        if (rep == 0 || r.status != 0) {
          res[n] = r;
          if (r.status != 0) break;
          continue;
        }
        for (std::size_t p = 0; p < pel::kPhaseCount; ++p) res[n].phases[p] = std::min(res[n].phases[p], r.phases[p]);
        res[n].total = std::min(res[n].total, r.total);
        res[n].cpu.system = std::min(res[n].cpu.system, r.cpu.system);
        res[n].cpu.user = std::min(res[n].cpu.user, r.cpu.user);
        res[n].peak_bytes = std::max(res[n].peak_bytes, r.peak_bytes);
      }
      const std::uintmax_t output_bytes = fs::file_size(dir / "m.hds") + fs::file_size(dir / "m.cbc");
      // The largest record: a real value for every cell.
      plain[n] = plain_write_seconds(dir, output_bytes, sizes[n].cells() * sizeof(float), repeat);
      std::printf("%s, %zu cells: input %.1f MB (written by the bench in %.2f s), output %.1f MB, exit status %d\n",
                  solver_name(solver), sizes[n].cells(), double(input_bytes) / 1e6, wrote,
                  double(output_bytes) / 1e6, res[n].status);
      if (!keep) fs::remove_all(dir);
    }
    std::printf("\n%s\n  %-12s %12s %12s %8s\n", solver_name(solver), "phase", "250k cells s", "1M cells s",
                "ratio");
    if (quick) std::printf("  (--quick: 1/16 of those cell counts)\n");
    if (repeat > 1) std::printf("  (each time the least of %d runs)\n", repeat);
    const double cell_ratio = double(large.cells()) / double(small.cells());
    double worst = 0;
    for (pel::Phase p : kShown) {
      const double a = phase(res[0], p), b = phase(res[1], p);
      const double ratio = a > 0 ? b / a : 0.0;
      if (p != pel::Phase::Other) worst = std::max(worst, ratio);
      std::printf("  %-12s %12.3f %12.3f %8.2f\n", pel::phase_name(p), a, b, ratio);
    }
    std::printf("  %-12s %12.3f %12.3f %8.2f   (cells x%.3f)\n", "total", res[0].total, res[1].total,
                res[1].total / res[0].total, cell_ratio);
    const double limit = memory_goal(solver);
    const double per_cell[2] = {res[0].peak_bytes / double(small.cells()), res[1].peak_bytes / double(large.cells())};
    std::printf("  reading + writing: %.1f %% of the run (%.1f %% at the smaller size)\n", 100 * io_share(res[1]),
                100 * io_share(res[0]));
    std::printf("  plain writes of the same bytes in this folder: %.3f s and %.3f s (ratio %.2f), against\n"
                "  writing %.3f s and %.3f s; the run's processor time: %.3f s and %.3f s in user mode, %.3f s and\n"
                "  %.3f s in the kernel\n",
                plain[0], plain[1], plain[0] > 0 ? plain[1] / plain[0] : 0.0, phase(res[0], pel::Phase::Write),
                phase(res[1], pel::Phase::Write), res[0].cpu.user, res[1].cpu.user, res[0].cpu.system, res[1].cpu.system);
    std::printf("  peak memory: %.0f bytes a cell (%.1f MB; %.0f bytes a cell at the smaller size)\n", per_cell[1],
                res[1].peak_bytes / 1e6, per_cell[0]);
    const bool ok = res[0].status == 0 && res[1].status == 0;
    const bool g_io = io_share(res[1]) < 0.15, g_mem = per_cell[1] < limit, g_grow = worst <= 4.4;
    std::printf("  goal: runs end normally: %s\n", verdict(ok));
    if (!quick) {
      std::printf("  goal: reading + writing under 15 %%: %s\n", verdict(g_io));
      std::printf("  goal: peak memory under %.0f bytes a cell: %s\n", limit, verdict(g_mem));
      std::printf("  goal: no phase ratio above 4.4 (largest %.2f): %s\n", worst, verdict(g_grow));
      all_met = all_met && g_io && g_mem && g_grow;
    }
    all_met = all_met && ok;
    std::printf("\n");
  }
  if (!keep) fs::remove_all(root);
  return all_met ? 0 : 2;
}
