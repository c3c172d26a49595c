// The solvers on several threads: the pool itself (every share run once,
// its size from OMP_NUM_THREADS or the affinity mask), and the same heads,
// bit for bit, with the same iterations and records, whether the solvers
// run on 1, 3 or 8 threads: the PCG kernel on systems whose substitutions
// are pipelined by layers and by rows, with every preconditioner, damping
// and no-flow cells; GMRES with ILU on the Newton system (by level sets,
// and with its substitutions and refactorisation pipelined, also at 2 and
// 15 threads); and two whole runs (conjugate-gradient and Newton) whose binary heads and budgets must
// be the same files; SIP (factor and substitutions pipelined by layers and
// by rows, in both sweep directions, with a zero pivot and with changes
// that are not numbers) and DE4 (the band factored row by row on the
// threads, with a zero pivot) against themselves on 1 thread, and a whole
// run with each; the packages' sums over fixed blocks and row passes in
// place, and whole runs with a convertible layer and boundary packages
// under LPF and BCF6.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "flow/layerflow.h"
#include "solvers/de4_kernel.h"
#include "solvers/gmres.h"
#include "solvers/grid_pipeline.h"
#include "solvers/ilu.h"
#include "solvers/pcg.h"
#include "solvers/sip_kernel.h"
#include "support/cellsys.h"
#include "support/jacobian.h"
#include "support/childrun.h"
#include "support/model.h"
#include "support/pool.h"
#include "support/run.h"
#include "support/sanitizer.h"
#include "util/bgwrite.h"
#include "util/blocksums.h"
#include "util/threads.h"
#include "util/units.h"

namespace pel {
namespace {

constexpr int kList = 7;

// Runs each case on pools of 1, 3 and 8 threads that share out even the
// smallest system, then puts the run's pool back as it was.
class Threads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(units().open(kList, dir.file("out.lst"), FileStatus::Replace, FileForm::Formatted, FileAction::Write).unit,
              nullptr);
    units().set_listing_unit(kList);
  }
  void TearDown() override {
    units().close_all();
    units().set_listing_unit(0);
  }
  test::EveryThread pool_;  // grain 1 while the case runs; the pool put back after it
  test::TempDir dir;
};

constexpr int kCounts[] = {1, 3, 8};

// A child forked after the pool has run (a program that starts another
// run of its own, a test harness) shares its jobs out on a pool of its own
// rather than waiting for the parent's threads, which it does not have.
TEST_F(Threads, AChildForkedAfterThePoolRanSharesItsJobsOut) {
  ThreadPool::get().resize(4);
  std::atomic<int> before{0};
  ThreadPool::get().run(1000, [&](int, int) { before.fetch_add(1); });
  ASSERT_EQ(before.load(), 4);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(60);  // a child left waiting ends here instead of hanging the test
    bool ok = ThreadPool::get().size() == 4;
    for (int rep = 0; rep < 20 && ok; ++rep) {
      std::vector<std::atomic<int>> hits(4);
      ThreadPool::get().run(1000, [&](int t, int) { hits[static_cast<std::size_t>(t)].fetch_add(1); });
      for (const std::atomic<int>& h : hits) ok = ok && h.load() == 1;
    }
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's jobs did not reach every share";
  }
  // The parent's pool is untouched.
  std::atomic<int> after{0};
  ThreadPool::get().run(1000, [&](int, int) { after.fetch_add(1); });
  EXPECT_EQ(after.load(), 4);
}

// A pool the system gives fewer threads than it asks for (here: too little
// address space for their stacks) runs on those it got, every share of a
// job once, and says so on the screen once, however often it starts again.
TEST_F(Threads, APoolShortOfThreadsRunsOnThoseItGotAndSaysSoOnce) {
#if PELAGOR_TEST_SANITIZED
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit here allows";
#else
  const std::string screen = dir.file("screen.txt");
  ThreadPool::get().resize(1);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(60);
    if (!std::freopen(screen.c_str(), "w", stdout)) ::_exit(3);
    // The address space in use now, and room for a few threads' stacks.
    long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    if (pages <= 0) ::_exit(3);
    const rlim_t room = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(48) << 20);
    const rlimit lim{room, room};
    if (::setrlimit(RLIMIT_AS, &lim) != 0) ::_exit(3);
    bool ok = true;
    int sizes[2] = {0, 0};
    for (int start = 0; start < 2; ++start) {
      ThreadPool& pool = ThreadPool::get();
      pool.resize(1);
      pool.resize(200);
      sizes[start] = pool.size();
      const int n = pool.size();
      std::vector<std::atomic<int>> hits(static_cast<std::size_t>(n));
      pool.run(n, [&](int t, int nt) {
        if (nt == n) hits[static_cast<std::size_t>(t)].fetch_add(1);
      });
      for (const std::atomic<int>& h : hits) ok = ok && h.load() == 1;
    }
    ThreadPool::get().resize(1);
    std::printf("sizes %d %d\n", sizes[0], sizes[1]);
    std::fflush(stdout);
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  ASSERT_NE(WEXITSTATUS(status), 3) << "the child could not set up its limit";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a job of the smaller pool did not reach every share once";
  const std::string out = dir.read("screen.txt");
  int a = 0, b = 0;
  ASSERT_EQ(std::sscanf(test::find_line(out, "sizes").c_str(), "sizes %d %d", &a, &b), 2) << out;
  EXPECT_GT(a, 1) << out;
  EXPECT_LT(a, 200) << out;
  EXPECT_LT(b, 200) << out;
  std::size_t said = 0;
  for (std::size_t at = 0; (at = out.find("threads asked for", at)) != std::string::npos; ++at) ++said;
  EXPECT_EQ(said, 1u) << out;
  EXPECT_TRUE(test::contains(out, " WARNING: the system started " + std::to_string(a) + " of the 200 threads"))
      << out;
#endif
}

// ThreadPool::run from inside one of the pool's own jobs would overwrite
// the job in flight and wait for ever: the checking build refuses it.
TEST_F(Threads, RunFromInsideAJobIsRefused) {
#ifdef NDEBUG
  GTEST_SKIP() << "asserts are off in this build type (release)";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int inner_work : {1, 4}) {
    EXPECT_DEATH(
        {
          pool_.use(4);
          ThreadPool& pool = ThreadPool::get();
          pool.run(4, [&](int t, int) {
            if (t == 1) pool.run(inner_work, [](int, int) {});
          });
        },
        "inside one of its own jobs")
        << inner_work;
  }
#endif
}

TEST_F(Threads, PoolRunsEveryShareOnceAndStartsFromTheEnvironment) {
  for (int n : {1, 2, 3, 8, 15}) {
    ThreadPool::get().resize(n);
    ASSERT_EQ(ThreadPool::get().size(), n);
    for (int rep = 0; rep < 50; ++rep) {
      std::vector<std::atomic<int>> hits(16);
      std::atomic<int> seen_nt{0};
      ThreadPool::get().run(1000, [&](int t, int nt) {
        hits[t].fetch_add(1);
        seen_nt.store(nt);
      });
      ASSERT_EQ(seen_nt.load(), n);
      for (int t = 0; t < 16; ++t) ASSERT_EQ(hits[t].load(), t < n ? 1 : 0) << n << " threads, share " << t;
    }
    // Little work runs on fewer threads.
    ThreadPool::get().set_grain(100);
    EXPECT_EQ(ThreadPool::get().threads_for(150), 1);
    EXPECT_EQ(ThreadPool::get().threads_for(250), std::min(n, 2));
    EXPECT_EQ(ThreadPool::get().threads_for(1000000), n);
    ThreadPool::get().set_grain(1);
  }
  const char* old = std::getenv("OMP_NUM_THREADS");
  const std::string keep = old != nullptr ? old : "";
  ::setenv("OMP_NUM_THREADS", "5", 1);
  EXPECT_EQ(default_thread_count(), 5);
  EXPECT_TRUE(thread_count_from_environment());
  ::setenv("OMP_NUM_THREADS", "3,2", 1);
  EXPECT_EQ(default_thread_count(), 3);
  EXPECT_EQ(processor_count(), 3);
  ::unsetenv("OMP_NUM_THREADS");
  const int mask = default_thread_count();
  EXPECT_GE(mask, 1);
  // Without OMP_NUM_THREADS a run on six processors or more leaves one to
  // the background writer.
  EXPECT_EQ(mask, threads_beside_writer(processor_count(), background_writes_enabled()));
  struct Beside {
    int processors;
    bool writes;
    int threads;
  };
  for (const Beside b : {Beside{1, true, 1}, Beside{4, true, 4}, Beside{5, true, 5}, Beside{6, true, 5},
                         Beside{8, true, 7}, Beside{15, true, 14}, Beside{15, false, 15}, Beside{256, true, 255}})
    EXPECT_EQ(threads_beside_writer(b.processors, b.writes), b.threads)
        << b.processors << " processors, " << (b.writes ? "" : "no ") << "background writer";
  for (const char* bad : {"0", "-4", "many", ""}) {
    ::setenv("OMP_NUM_THREADS", bad, 1);
    EXPECT_EQ(default_thread_count(), mask) << "OMP_NUM_THREADS=" << bad;
    EXPECT_FALSE(thread_count_from_environment()) << "OMP_NUM_THREADS=" << bad;
  }
  if (old != nullptr)
    ::setenv("OMP_NUM_THREADS", keep.c_str(), 1);
  else
    ::unsetenv("OMP_NUM_THREADS");
}

// Processor time of the whole process so far (every thread), seconds.
double process_cpu_seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// A thread that waits for another gives the processor back after a short
// spin: the pool's workers between jobs, the calling thread at the end of a
// job that one thread holds up, a pipeline's waits for the thread before
// and a barrier's.  Over 300 ms in which one thread sleeps and three wait
// for it, the process spends a small part of one processor's time (a wait
// that kept spinning or yielding would take about three times the span).
TEST_F(Threads, WaitsGiveTheProcessorBack) {
  constexpr int kThreads = 4;
  const auto hold = std::chrono::milliseconds(300);
  pool_.use(kThreads);
  ThreadPool& pool = ThreadPool::get();
  struct Case {
    const char* what;
    std::function<void()> span;
  };
  const Case cases[] = {
      {"an idle pool",
       [&] {
         pool.run(kThreads, [](int, int) {});
         std::this_thread::sleep_for(hold);
       }},
      {"the end of a job one thread holds up",
       [&] {
         pool.run(kThreads, [&](int t, int nt) {
           if (t == nt - 1) std::this_thread::sleep_for(hold);
         });
       }},
      {"a pipeline's waits for the thread before",
       [&] {
         Progress& prog = pool.progress();
         prog.reset(kThreads);
         pool.run(kThreads, [&](int t, int) {
           if (t == 0) std::this_thread::sleep_for(hold);
           else prog.wait_for(t - 1, 1);
           prog.publish(t, 1);
         });
       }},
      {"a barrier",
       [&] {
         JobBarrier barrier(kThreads);
         pool.run(kThreads, [&](int t, int) {
           if (t == 1) std::this_thread::sleep_for(hold);
           barrier.wait();
         });
       }},
  };
  for (const Case& c : cases) {
    pool.run(kThreads, [](int, int) {});  // every worker started and waiting
    const double cpu0 = process_cpu_seconds();
    c.span();
    const double used = process_cpu_seconds() - cpu0;
    EXPECT_LT(used, 0.06) << c.what << ": " << used << " s of processor time while waiting 0.3 s";
  }
}

// No wake-up is lost: two threads hand a turn back and forth through a
// wait point whose waiters sleep at once (no spin), many times over.
TEST(ThreadWaits, EveryWakeUpReachesTheSleeper) {
  WaitPoint point;
  std::atomic<int> turn{0};
  constexpr int kTurns = 20000;
  std::thread other([&] {
    for (int k = 1; k < kTurns; k += 2) {
      point.wait([&] { return turn.load(std::memory_order_acquire) == k; }, 0);
      turn.store(k + 1, std::memory_order_release);
      point.wake();
    }
  });
  for (int k = 0; k < kTurns; k += 2) {
    point.wait([&] { return turn.load(std::memory_order_acquire) == k; }, 0);
    turn.store(k + 1, std::memory_order_release);
    point.wake();
  }
  other.join();
  EXPECT_EQ(turn.load(), kTurns);
  EXPECT_EQ(point.sleeping(), 0);
}

// The waits spin long while the pool's jobs run on no more threads than the
// run has processors, briefly when they may run on more (a waiting thread
// would then hold a processor the thread it waits for needs); the pool
// follows its limit.  Jobs and their pipelines run to the end either way.
TEST_F(Threads, WaitsSpinLongWhileTheJobsThreadsAreNoMoreThanTheProcessors) {
  struct Case {
    int threads, processors;
    bool spin_long;
  };
  for (const Case c : {Case{1, 1, true}, Case{2, 1, false}, Case{4, 4, true}, Case{5, 4, false}, Case{8, 15, true},
                       Case{15, 15, true}, Case{16, 15, false}, Case{30, 15, false}})
    EXPECT_EQ(waits_spin_long(c.threads, c.processors), c.spin_long)
        << c.threads << " threads on " << c.processors << " processors";
  ThreadPool& pool = ThreadPool::get();
  const int processors = pool.processors();
  struct Step {
    int size, limit;  // limit 0: the pool's size
    bool spin_long;
  };
  const Step steps[] = {{processors + 2, 0, false}, {processors + 2, processors, true},
                        {processors + 2, processors + 1, false}, {processors + 2, 1, true},
                        {processors, 0, true}, {1, 0, true}};
  for (const Step& st : steps) {
    pool_.use(st.size);
    if (st.limit > 0) pool.set_limit(st.limit);
    const std::string what = std::to_string(pool.limit()) + " of " + std::to_string(pool.size()) + " threads on " +
                             std::to_string(processors) + " processors";
    EXPECT_EQ(long_waits(), st.spin_long) << what;
    EXPECT_EQ(wait_spin_ns(), st.spin_long ? kLongSpinNanoseconds : kShortSpinNanoseconds) << what;
    // A pipeline over every thread of the limit: each waits for the one
    // before it.
    const int nt = pool.threads_for(1 << 20);
    Progress& prog = pool.progress();
    prog.reset(nt);
    std::vector<long> order(static_cast<std::size_t>(nt), -1);
    std::atomic<long> next{0};
    for (int rep = 0; rep < 20; ++rep) {
      prog.reset(nt);
      next.store(0);
      pool.run(1 << 20, [&](int t, int) {
        if (t > 0) prog.wait_for(t - 1, 1);
        order[static_cast<std::size_t>(t)] = next.fetch_add(1);
        prog.publish(t, 1);
      });
      for (int t = 0; t < nt; ++t) ASSERT_EQ(order[static_cast<std::size_t>(t)], t) << what;
    }
  }
}

// A job whose threads each take their share by (t, nt) alone runs on one
// thread fewer for each of the run's threads at work outside the pool (the
// background writer) where it would otherwise take every processor; a job
// planned for its count keeps it; the sums are the same either way.
TEST_F(Threads, JobsSharedOutFreelyLeaveTheRunsOtherThreadsTheirProcessors) {
  struct Case {
    int nt, others, processors, shared;
  };
  for (const Case c : {Case{15, 0, 15, 15}, Case{15, 1, 15, 14}, Case{14, 1, 15, 14}, Case{8, 1, 15, 8},
                       Case{15, 2, 15, 13}, Case{4, 1, 4, 3}, Case{1, 1, 1, 1}, Case{2, 5, 4, 1}, Case{20, 1, 15, 14}})
    EXPECT_EQ(shared_job_threads(c.nt, c.others, c.processors), c.shared)
        << c.nt << " threads beside " << c.others << " on " << c.processors << " processors";
  ThreadPool& pool = ThreadPool::get();
  const int processors = pool.processors();
  pool_.use(processors);
  auto shares_of = [&] {
    std::atomic<int> seen{0};
    parallel_ranges(1 << 20, 1 << 20, [&](std::ptrdiff_t, std::ptrdiff_t) { seen.fetch_add(1); });
    return seen.load();
  };
  auto planned_of = [&] {
    int n = 0;
    pool.run(std::ptrdiff_t(processors) * pool.grain(), [&](int t, int nt) {
      if (t == 0) n = nt;
    });
    return n;
  };
  auto sum = [] {
    return block_sums<double>(1 << 20, 1 << 20, [](std::ptrdiff_t i0, std::ptrdiff_t i1, double& acc) {
      for (std::ptrdiff_t i = i0; i < i1; ++i) acc += 1.0 / double(i + 1);
    });
  };
  const double alone = sum();
  EXPECT_EQ(shares_of(), processors);
  outside_work_begins();
  EXPECT_EQ(shares_of(), std::max(processors - 1, 1));
  EXPECT_EQ(planned_of(), processors);
  EXPECT_EQ(sum(), alone);
  outside_work_ends();
  EXPECT_EQ(shares_of(), processors);
}

// ---- the default count ---------------------------------------------------------

// The processors left to the run by the threads ready to run now (this one
// among them).
TEST(ThreadChoices, IdleProcessorsAreThoseNoOtherThreadIsReadyFor) {
  struct Case {
    int allowed, runnable, idle;
  };
  for (const Case c : {Case{15, 1, 15}, Case{15, 0, 15}, Case{15, 6, 10}, Case{15, 16, 1}, Case{15, 31, 1},
                       Case{8, 3, 6}, Case{1, 9, 1}})
    EXPECT_EQ(idle_processors(c.allowed, c.runnable), c.idle) << c.allowed << " allowed, " << c.runnable << " ready";
}

// The processors' own counters, as /proc/stat lists them: the whole
// machine's line first, then one line a processor (user nice system idle
// iowait irq softirq steal guest guest_nice), then lines of other counts.
std::string stat_text(const std::vector<std::vector<std::uint64_t>>& cpus) {
  std::string s = "cpu  1 2 3 4 5 6 7 8 0 0\n";
  for (std::size_t c = 0; c < cpus.size(); ++c) {
    s += "cpu" + std::to_string(c);
    for (std::uint64_t v : cpus[c]) s += " " + std::to_string(v);
    s += "\n";
  }
  return s + "intr 12345 0 0 17 0\nctxt 99\nprocs_running 3\n";
}

// The processors left to a run between two readings of their counters:
// the busy time of others on the run's own processors takes theirs, its
// own time and work on processors it may not use take none.
TEST(ThreadChoices, FreeProcessorsAreThoseTheRunsOwnProcessorsHadBesidesOthersWork) {
  using Ticks = std::vector<std::uint64_t>;
  // 100 ticks (one second) of each processor: idle, busy, half of each,
  // idle as I/O waits, taken by the hypervisor, or with guest time (which
  // user time holds already).
  const Ticks idle = {0, 0, 0, 100, 0, 0, 0, 0, 0, 0}, busy = {90, 0, 10, 0, 0, 0, 0, 0, 0, 0},
              half = {40, 5, 5, 40, 10, 0, 0, 0, 0, 0}, stolen = {0, 0, 0, 20, 0, 0, 0, 80, 0, 0},
              guest = {100, 0, 0, 0, 0, 0, 0, 0, 100, 0}, old = {7, 0, 0, 1000000, 3, 1, 1, 0, 0, 0};
  const auto add = [](const Ticks& a, const Ticks& b) {
    Ticks s(a.size());
    for (std::size_t k = 0; k < a.size(); ++k) s[k] = a[k] + b[k];
    return s;
  };
  struct Case {
    const char* what;
    std::vector<Ticks> span;  // each processor's ticks between the readings
    std::vector<int> allowed;  // the run's processors (empty: all)
    double own;               // the run's own processor time, ticks
    int free;
  };
  const std::vector<Case> cases = {
      {"a quiet machine", {idle, idle, idle, idle}, {}, 0, 4},
      {"a quiet machine the run keeps busy", {busy, busy, busy, busy}, {}, 400, 4},
      {"a machine others keep busy", {busy, busy, busy, busy}, {}, 0, 1},
      {"two processors of four taken by others", {busy, busy, idle, idle}, {}, 0, 2},
      {"half of each processor taken", {half, half, half, half}, {}, 0, 2},
      {"the others' work on the processors the run may not use", {idle, idle, busy, busy}, {0, 1}, 0, 2},
      {"a cpuset the run keeps busy beside a busy machine", {busy, busy, busy, busy, busy, busy}, {1, 3, 5}, 300, 3},
      {"others sharing the run's processors", {busy, busy, busy, busy}, {0, 1, 2, 3}, 150, 2},
      {"time the hypervisor took", {stolen, stolen, idle, idle}, {}, 0, 2},
      {"guest time counted once", {guest, guest}, {}, 200, 2},
  };
  for (const Case& c : cases) {
    std::vector<Ticks> before(c.span.size(), old), after;
    for (const Ticks& t : c.span) after.push_back(add(old, t));
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int k : c.allowed) CPU_SET(k, &set);
    const cpu_set_t* allowed = c.allowed.empty() ? nullptr : &set;
    const std::string a = stat_text(before), b = stat_text(after);
    const ProcessorTicks t0 = processor_ticks(a.data(), a.size(), allowed);
    const ProcessorTicks t1 = processor_ticks(b.data(), b.size(), allowed);
    EXPECT_EQ(t1.listed, static_cast<int>(c.span.size())) << c.what;
    EXPECT_EQ(t1.counted, c.allowed.empty() ? static_cast<int>(c.span.size()) : static_cast<int>(c.allowed.size()))
        << c.what;
    EXPECT_EQ(free_processors(t0, t1, c.own), c.free) << c.what;
  }
  // Before rounding: others' busy ticks over the span take their share of
  // the processors, the run's own none.
  for (const auto& [others, own, left] : {std::tuple{5u, 0.0, 3.95}, std::tuple{150u, 0.0, 2.5},
                                          std::tuple{250u, 100.0, 1.5}, std::tuple{400u, 0.0, 0.0}}) {
    std::vector<std::vector<std::uint64_t>> before(4, std::vector<std::uint64_t>(10, 0)), after = before;
    for (auto& t : after) t[3] = 100;
    for (unsigned busy = others + unsigned(own), k = 0; busy > 0; ++k) {
      const unsigned here = std::min(busy, 100u);
      after[k][0] = here, after[k][3] = 100 - here;
      busy -= here;
    }
    const std::string a = stat_text(before), b = stat_text(after);
    const double u = unshared_processors(processor_ticks(a.data(), a.size(), nullptr),
                                         processor_ticks(b.data(), b.size(), nullptr), own);
    EXPECT_NEAR(u, left, 1e-9) << others << " ticks of others, " << own << " of the run's own";
  }
  // Too short a span to judge (under a few ticks a processor), and readings
  // of different sets: no figure.
  const std::string a = stat_text({old, old}), b = stat_text({add(old, {0, 0, 0, 4, 0, 0, 0, 0, 0, 0}), add(old, {4, 0, 0, 0, 0, 0, 0, 0, 0, 0})});
  const ProcessorTicks t0 = processor_ticks(a.data(), a.size(), nullptr), t1 = processor_ticks(b.data(), b.size(), nullptr);
  EXPECT_EQ(free_processors(t0, t1, 0), 0);
  const std::string c = stat_text({old});
  EXPECT_EQ(free_processors(processor_ticks(c.data(), c.size(), nullptr), t1, 0), 0);
  // A line cut by the end of what was read counts nothing.
  const std::string cut = stat_text({old, old}).substr(0, 30);
  EXPECT_EQ(processor_ticks(cut.data(), cut.size(), nullptr).counted, 0);
}

// On this machine: the idle processors are among those the run may use,
// and a reading taken soon after another gives the same figure as the last
// span long enough to judge (or the first guess) rather than none.
TEST(ThreadChoices, IdleProcessorsNowAreAmongTheRunsOwn) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  for (int k = 0; k < 3; ++k) {
    const int idle = idle_processors_now();
    EXPECT_GE(idle, 1);
    EXPECT_LE(idle, CPU_COUNT(&set));
  }
}

// A run's first reading of the idle processors has no span of their
// counters behind it, only the threads ready to run, which on a run
// confined to some processors cannot tell whose processors they wait for:
// the pool's first job once a span can be judged sets its limit from that
// span instead.  A limit set by a choice (or a test) is no guess.
TEST_F(Threads, AFirstGuessOfTheIdleProcessorsGivesWayToASpanOfTheirCounters) {
  const char* old = std::getenv("OMP_NUM_THREADS");
  const std::string keep = old != nullptr ? old : "";
  ::unsetenv("OMP_NUM_THREADS");
  ThreadPool& pool = ThreadPool::get();
  pool.set_grain(1);
  forget_idle_readings();
  pool.restart_default();
  ASSERT_TRUE(pool.adaptive());
  if (pool.limit_is_guess()) {
    // Jobs until the span can be judged (a few clock ticks of each processor).
    for (int k = 0; k < 200 && pool.limit_is_guess(); ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      pool.run(pool.size(), [](int, int) {});
    }
    EXPECT_FALSE(pool.limit_is_guess()) << "the first guess kept for 2 s of jobs";
    EXPECT_GE(pool.limit(), 1);
    EXPECT_LE(pool.limit(), pool.size());
  }
  forget_idle_readings();
  pool.restart_default();
  pool.set_limit(1);
  EXPECT_FALSE(pool.limit_is_guess());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  pool.run(pool.size(), [](int, int) {});
  EXPECT_EQ(pool.limit(), 1) << "a limit set by a choice given up for a reading";
  if (old != nullptr) ::setenv("OMP_NUM_THREADS", keep.c_str(), 1);
}

// A trial of more threads that wins climbs to the next count up only when
// the processors idle, read again before the climb, have its threads
// within reach: the choice asks for them (as begin() reads them) before
// each trial and each climb, and never runs more threads than the last
// reading left idle, but one where two or more were (one thread sharing a
// processor with other work: four threads, not two, on four processors of
// which a compiler takes one).
TEST(ThreadChoices, EachClimbToMoreThreadsReadsTheIdleProcessorsFirst) {
  struct Reach {
    int count, idle;
    bool within;
  };
  for (const Reach r : {Reach{1, 1, true}, Reach{2, 1, false}, Reach{2, 2, true}, Reach{3, 2, true},
                        Reach{4, 2, false}, Reach{4, 3, true}, Reach{8, 7, true}, Reach{15, 13, false},
                        Reach{15, 14, true}, Reach{1, 0, false}})
    EXPECT_EQ(ThreadChoice::within_reach(r.count, r.idle), r.within) << r.count << " threads, " << r.idle << " idle";
  struct Case {
    const char* what;
    int top;                // the most threads the work may use
    int first;              // idle at the first piece
    std::vector<int> reads;  // the readings after it, in turn (the last one kept)
    int most_run;           // the most threads any piece may run on
  };
  const Case cases[] = {
      {"others take all but two after the start", 15, 1, {2}, 2},
      {"others take all but four later", 15, 1, {15, 4}, 4},
      {"a quiet machine", 15, 1, {15}, 15},
      {"others take one of four processors", 4, 3, {3}, 4},
      {"others take one of four after the start", 4, 1, {3}, 4},
      {"others take three of four", 4, 1, {1}, 1},
      {"others take all but seven of fifteen", 15, 7, {7}, 8},
  };
  for (const Case& c : cases) {
    ThreadChoice choice;
    std::size_t next = 0;
    int last_read = c.first, most = 0;
    bool first = true, ok = true;
    for (int k = 0; k < 2000; ++k) {
      int idle = 0;
      if (first) idle = c.first;
      else if (choice.wants_idle()) {
        idle = c.reads[std::min(next, c.reads.size() - 1)];
        ++next;
      }
      first = false;
      if (idle > 0) last_read = idle;
      const int n = choice.pick(c.top, idle);
      if (!ThreadChoice::within_reach(n, last_read) && n > 1) ok = false;
      most = std::max(most, n);
      choice.record(1.0 / n);  // a quiet machine: faster with every thread
    }
    EXPECT_TRUE(ok) << c.what << ": a piece ran on more threads than the processors last read idle reach";
    EXPECT_EQ(most, c.most_run) << c.what;
  }
}

// The choice by time, on machines given as the time of a piece of work on
// each count, with noise and pieces held up now and then (a thread set
// aside), and the first piece after a change of count far slower: it
// starts from the idle processors, goes where the work is fastest (a count
// within a few per cent of the best time) and stays there, and follows a
// machine whose load changes.
TEST(ThreadChoices, TheChoiceSettlesOnTheFastestCountAndFollowsTheLoad) {
  using Machine = std::function<double(int)>;
  const Machine quiet = [](int n) { return 1.0 / n + 0.002 * n; };        // faster with every thread
  const Machine loaded = [](int n) { return 1.0 / n + 0.05 * n; };        // best at 4
  const Machine crowded = [](int n) { return 1.0 + 0.3 * (n - 1); };      // best alone
  const Machine bandwidth = [](int n) { return 1.0 / std::min(n, 4); };  // no gain past 4
  // The processors each machine leaves idle when they are read again (before
  // a trial of more threads): the crowded machine none but the run's own.
  const auto idle_of = [&](const Machine* m) { return m == &crowded ? 1 : 15; };
  struct Case {
    const char* what;
    int idle;                 // processors idle at the first piece
    const Machine *before, *after;  // the machine for the first 400 pieces, then for the next 600
  };
  const Case cases[] = {
      {"a quiet machine", 15, &quiet, &quiet},
      {"a loaded machine", 15, &loaded, &loaded},
      {"a crowded machine seen crowded", 1, &crowded, &crowded},
      {"a quiet machine seen crowded at first", 1, &quiet, &quiet},
      {"a machine whose load goes", 15, &loaded, &quiet},
      {"a machine that gets crowded", 15, &quiet, &crowded},
      {"no gain past a count", 15, &bandwidth, &bandwidth},
  };
  // Whether the count settled on runs the machine's work within 5 % of its
  // fastest count.
  auto fastest = [](const Machine& m, int settled) {
    double best = 1e30;
    for (int n : {15, 8, 4, 2, 1}) best = std::min(best, m(n));
    return settled > 0 && m(settled) <= 1.05 * best;
  };
  for (const Case& c : cases) {
    ThreadChoice choice;
    std::uint32_t noise = 12345;
    int last = 0, more = 0;  // the pieces run on more than one thread
    bool first = true;
    auto run = [&](const Machine* machine, int pieces) {
      const Machine& m = *machine;
      for (int k = 0; k < pieces; ++k) {
        const int n = choice.pick(15, first ? c.idle : idle_of(machine));
        first = false;
        if (n > 1) ++more;
        noise = noise * 1664525u + 1013904223u;
        double t = m(n) * (0.95 + 0.1 * double(noise >> 8) / double(1u << 24));
        if (n > 2 && (noise >> 4) % 23 == 0) t *= 4;  // held up by other work
        if (n != last) t *= 30;                       // waking threads after a change
        last = n;
        choice.record(t);
      }
    };
    run(c.before, 400);
    EXPECT_TRUE(fastest(*c.before, choice.settled())) << c.what << ": settled on " << choice.settled();
    run(c.after, 600);
    EXPECT_TRUE(fastest(*c.after, choice.settled())) << c.what << ", after the change: settled on " << choice.settled();
    // Where no processor is left idle, the run never waits for threads the
    // system would set aside: no piece runs on more than one.
    if (c.before == &crowded) {
      EXPECT_EQ(more, 0) << c.what;
    }
  }
}

// The choice on a quiet machine (every processor idle whenever read): in
// the first descent a count a little slower than the most leads on to no
// count below it, where half of it would only be slower again; where the
// first count's pieces were held up by the work of the run's start, so that
// fewer threads won, the first count is tried again soon and taken back;
// and settled on the most, it puts trials of fewer threads off while the
// processors stay idle (nothing came that fewer would be faster beside),
// until the trials are at their rarest.
TEST(ThreadChoices, OnAQuietMachineTheChoiceKeepsToTheMostAndTakesBackAFirstCountHeldUp) {
  struct Case {
    const char* what;
    double on[5];    // a piece's time on 15, 8, 4, 2, 1 threads
    int held;        // the run's first pieces, which take half as long again
    int settled;     // the count settled on after 250 pieces
    int most_fewer;  // the most of the 250 pieces run on fewer than 15
    int least_on;    // the fewest threads any of them ran on
  };
  const Case cases[] = {
      {"half the threads a little slower", {1.0, 1.1, 2.0, 4.0, 8.0}, 0, 15, 8, 8},
      {"half the threads a little slower, the first pieces held up", {1.0, 1.1, 2.0, 4.0, 8.0}, 10, 15, 40, 4},
      {"half the threads slower, the first pieces held up past them", {1.0, 1.3, 2.0, 4.0, 8.0}, 10, 15, 40, 4},
      {"half the threads faster", {1.0, 0.8, 1.5, 3.0, 6.0}, 0, 8, 250, 4},
  };
  for (const Case& c : cases) {
    ThreadChoice choice;
    int last = 0, fewer = 0, least = 15;
    for (int k = 0; k < 250; ++k) {
      const int n = choice.pick(15, k == 0 || choice.wants_idle() ? 15 : 0);
      const int level = n == 15 ? 0 : n == 8 ? 1 : n == 4 ? 2 : n == 2 ? 3 : 4;
      double t = c.on[level] * (k < c.held ? 1.5 : 1.0);
      if (n != last) t *= 30;  // waking threads after a change
      last = n;
      if (n < 15) ++fewer;
      least = std::min(least, n);
      choice.record(t);
    }
    EXPECT_EQ(choice.settled(), c.settled) << c.what;
    EXPECT_LE(fewer, c.most_fewer) << c.what;
    EXPECT_EQ(least, c.least_on) << c.what;
  }
}

// Small work has fewer counts to choose from; a pool whose count is fixed
// (OMP_NUM_THREADS, or set by a test) gives the work its most threads and
// chooses nothing; a limit holds every job to it.
TEST_F(Threads, AFixedCountIsKeptAndALimitHoldsEveryJob) {
  ThreadChoice small;
  EXPECT_EQ(small.pick(3, 15), 3);
  EXPECT_EQ(small.pick(1, 15), 1);
  pool_.use(8);
  ThreadPool& pool = ThreadPool::get();
  EXPECT_FALSE(pool.adaptive());
  ThreadChoice fixed;
  EXPECT_EQ(fixed.begin(100000), 8);
  fixed.end();
  EXPECT_EQ(fixed.settled(), 0);
  EXPECT_EQ(pool.limit(), 8);
  pool.set_limit(3);
  std::atomic<int> ran{0}, seen{0};
  pool.run(100000, [&](int, int nt) {
    ran.fetch_add(1);
    seen.store(nt);
  });
  EXPECT_EQ(ran.load(), 3);
  EXPECT_EQ(seen.load(), 3);
  EXPECT_EQ(pool.threads_for(100000), 3);
  pool.set_adaptive(true);
  EXPECT_EQ(pool.limit(), 8);
  ThreadChoice chosen;
  const int n = chosen.begin(100000);
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 8);
  EXPECT_EQ(pool.limit(), n == 8 ? 8 : n);
  chosen.end();
  pool.resize(8);
  EXPECT_FALSE(pool.adaptive());
}

// The rows of a tiling by blocks of rows dealt out in turn: every piece of
// every row once, each only after the same piece of the row before it in the
// sweep's order and the piece before it in its own row.
TEST_F(Threads, RowPipelineVisitsEachPieceOnceAfterThoseItNeeds) {
  struct Case {
    int ncol, nrow, nlay;
  };
  for (const Case& g : {Case{1000, 40, 1}, Case{1000, 3, 12}, Case{7000, 5, 1}, Case{64, 600, 1}}) {
    const GridTiling tl = grid_tiling(g.ncol, g.nrow, g.nlay);
    ASSERT_FALSE(tl.whole || tl.by_layer) << g.ncol << " x " << g.nrow << " x " << g.nlay;
    for (bool reverse : {false, true}) {
      for (int n : {1, 2, 3, 8, 15}) {
        ThreadPool::get().resize(n);
        std::vector<std::atomic<int>> done(static_cast<std::size_t>(tl.rows * tl.pieces));
        std::atomic<int> bad{0}, visits{0}, most{0};
        run_row_pipeline(tl, reverse, [&](int t, std::ptrdiff_t row, int b0, int b1) {
          if (t + 1 > most.load()) most.store(t + 1);
          const std::ptrdiff_t before = reverse ? row + 1 : row - 1;
          for (int q = 0; q < b1 - b0; ++q) {  // the pieces in the sweep's order
            const int b = reverse ? b1 - 1 - q : b0 + q;
            const int left = reverse ? b + 1 : b - 1;  // the piece before in the row
            const bool row_ok = before < 0 || before >= tl.rows || done[before * tl.pieces + b].load() == 1;
            const bool left_ok = left < 0 || left >= tl.pieces || done[row * tl.pieces + left].load() == 1;
            if (!row_ok || !left_ok) bad.fetch_add(1);
            if (done[row * tl.pieces + b].fetch_add(1) != 0) bad.fetch_add(1);
            visits.fetch_add(1);
          }
        });
        EXPECT_EQ(bad.load(), 0) << g.ncol << " x " << g.nrow << " x " << g.nlay << " at " << n << " threads";
        EXPECT_EQ(visits.load(), tl.rows * tl.pieces);
        EXPECT_EQ(most.load(), row_pipeline_threads(tl));
        EXPECT_LE(row_pipeline_threads(tl), std::min<std::ptrdiff_t>(n, tl.rows));
      }
    }
  }
}

// ---- sums and row passes of the packages ---------------------------------------------

// Sums over fixed blocks: the same bits on any number of threads, for
// counts below one block, at block edges and beyond the largest number of
// blocks, with terms of such different size that another order of the sum
// would give other bits.
TEST_F(Threads, BlockSumsAreTheSameOnAnyNumberOfThreads) {
  for (std::ptrdiff_t count : {std::ptrdiff_t(0), std::ptrdiff_t(1), kMinSumBlock - 1, kMinSumBlock + 1,
                               std::ptrdiff_t(100003), kMaxSumBlocks * kMinSumBlock + 777}) {
    std::vector<double> x(static_cast<std::size_t>(count));
    for (std::size_t n = 0; n < x.size(); ++n) x[n] = (n % 7 == 0 ? 1.0e8 : 1.0) * std::sin(0.37 * double(n)) - 1.0e-3;
    auto sums = [&](int threads) {
      ThreadPool::get().resize(threads);
      return block_sums<InOutSums>(count, count, [&](std::ptrdiff_t i0, std::ptrdiff_t i1, InOutSums& acc) {
        for (std::ptrdiff_t i = i0; i < i1; ++i) {
          const double q = x[static_cast<std::size_t>(i)];
          if (q >= 0.0) acc.in += q;
          else acc.out -= q;
        }
      });
    };
    const InOutSums one = sums(1);
    for (int n : kCounts) {
      const InOutSums many = sums(n);
      EXPECT_EQ(std::memcmp(&many.in, &one.in, sizeof(double)), 0) << count << " items, " << n << " threads";
      EXPECT_EQ(std::memcmp(&many.out, &one.out, sizeof(double)), 0) << count << " items, " << n << " threads";
    }
  }
}

// A row pass that overwrites each row from its own old values and those of
// the row below gives the values of a pass over a copy, on any number of
// threads, also with fewer rows than threads (shares without a row).
TEST_F(Threads, RowPassesInPlaceReadTheRowBelowAsItWas) {
  struct Plane {
    int nrow, ncol;
  };
  for (const Plane p : {Plane{1, 5}, Plane{2, 9}, Plane{3, 1}, Plane{7, 2}, Plane{37, 11}}) {
    const std::size_t len = static_cast<std::size_t>(p.ncol);
    std::vector<float> start(len * static_cast<std::size_t>(p.nrow));
    for (std::size_t n = 0; n < start.size(); ++n) start[n] = float(n % 13) + 0.25f * float(n % 5);
    std::vector<float> expect(start);
    for (int i = 1; i <= p.nrow; ++i)
      for (std::size_t j = 0; j < len; ++j) {
        const std::size_t n = len * std::size_t(i - 1) + j;
        expect[n] = start[n] * 3.0f + (i < p.nrow ? start[n + len] : -1.0f);
      }
    for (int threads : kCounts) {
      ThreadPool::get().resize(threads);
      std::vector<float> plane(start);
      flow_rows_in_place(std::span<float>(plane), p.nrow, p.ncol, [&](int i, const float* below) {
        float* row = plane.data() + len * std::size_t(i - 1);
        for (std::size_t j = 0; j < len; ++j) row[j] = row[j] * 3.0f + (i < p.nrow ? below[j] : -1.0f);
      });
      EXPECT_TRUE(plane == expect) << p.nrow << " x " << p.ncol << " on " << threads << " threads";
    }
  }
}

// ---- PCG -------------------------------------------------------------------------

struct PcgResult {
  std::vector<double> h;
  std::vector<float> maxdh, maxres;
  int iterations = 0, calls = 0;
  bool converged = false;
};

struct PcgCase {
  const char* name;
  int ncol, nrow, nlay;
  int npcond, mxiter;
  float damp;
  double no_flow;
};

// way: how the substitutions by rows are shared out (-1 chosen by time, 0
// stages of rows, 1 rows in turn; see SubstitutionShare).
// rotate: the pool's count chosen for each iteration, a new count every
// iteration (ThreadChoice::rotate).
PcgResult solve_pcg(const PcgCase& cs, int threads, int way = -1, bool rotate = false) {
  ThreadPool::get().resize(threads);
  if (rotate) ThreadPool::get().set_adaptive(true);
  test::GridSystem m = test::random_system(cs.ncol, cs.nrow, cs.nlay, 17u + cs.ncol + cs.nlay, cs.no_flow);
  std::vector<float> buff(m.size(), 0.0f);
  PcgControls c;
  c.ITER1 = 600;
  c.NPCOND = cs.npcond;
  c.PCGHDCLOSE = 1.0e-6f;
  c.RCLOSE = 1.0e-5f;
  c.RELAX = cs.npcond == 1 ? 0.98f : 1.0f;
  c.PCGPRTMODE = 2;
  c.DAMPPCG = cs.damp;
  PcgWork w;
  pcg_allocate_work(w, m.ncol, m.nrow, m.nlay, c.NPCOND, cs.mxiter, c.ITER1 * cs.mxiter, "the test system");
  w.share.forced = way;
  w.threads.rotate = rotate;
  PcgResult out;
  for (int call = 1; call <= cs.mxiter; ++call) {
    PcgSystem s = system_over<PcgSystem>(m, m.ncol, m.nrow, m.nlay);
    s.BUFF = buff;
    PcgCall pc;
    pc.STEPITER = call;
    pc.MXITER = cs.mxiter;
    pc.LISTUNIT = kList;
    const PcgStatus st = pcg_solve(s, c, w, pc);
    EXPECT_FALSE(st.failed()) << cs.name;
    out.calls = call;
    out.iterations += st.iterations;
    out.converged = st.converged;
    if (st.converged || st.failed()) break;
  }
  out.h = m.hnew;
  for (int e = 1; e <= w.PCGITERTOT && e <= static_cast<int>(w.PCGMAXDH.size()); ++e) {
    out.maxdh.push_back(w.PCGMAXDH(e));
    out.maxres.push_back(w.PCGMAXRES(e));
  }
  if (out.converged) {
    EXPECT_LE(test::max_residual(m), 2.0e-4) << cs.name << " at " << threads << " threads";
  }
  return out;
}

// The iterations, heads and iteration records of `many` are those of `one`,
// bit for bit.
void expect_same_pcg_solution(const PcgResult& many, const PcgResult& one, const std::string& at) {
  EXPECT_EQ(many.iterations, one.iterations) << at;
  EXPECT_TRUE(many.h == one.h) << at << ": heads differ";
  EXPECT_TRUE(many.maxdh == one.maxdh && many.maxres == one.maxres) << at << ": records differ";
}

TEST_F(Threads, PcgGivesTheSameHeadsOnAnyNumberOfThreads) {
  const PcgCase cases[] = {
      // Stages by layer (pieces of rows), by blocks of rows (pieces of
      // columns), and a grid too small for a pipeline.
      {"layers MIC", 16, 16, 130, 1, 1, 1.0f, 0.0},
      {"layers MIC no-flow", 17, 15, 132, 1, 1, 1.0f, 0.08},
      {"layers IC outer damped", 20, 12, 140, 3, 30, 0.7f, 0.0},
      {"layers polynomial", 16, 16, 130, 2, 1, 1.0f, 0.05},
      {"rows MIC", 600, 28, 2, 1, 1, 1.0f, 0.0},
      {"rows MIC no-flow", 1100, 31, 1, 1, 1, 1.0f, 0.1},
      {"rows polynomial outer", 700, 50, 1, 2, 20, 0.8f, 0.0},
      // Rows dealt out in turn: few rows to a layer (the row above in the
      // layer before is on another thread), fewer rows than threads.
      {"rows few to a layer", 1000, 3, 12, 1, 1, 1.0f, 0.02},
      {"rows fewer than threads", 6000, 6, 1, 3, 1, 1.0f, 0.0},
      // The direction product by columns of cells (a few layers), with the
      // heads' step taken in the next product and damped outer iterations;
      // and with a row of reach longer than a thread's share.
      {"columns MIC outer damped no-flow", 280, 40, 3, 1, 12, 0.8f, 0.03},
      {"columns IC reach past the next share", 6000, 3, 2, 3, 1, 1.0f, 0.0},
      {"small", 7, 5, 3, 1, 1, 1.0f, 0.0},
  };
  for (const PcgCase& cs : cases) {
    const PcgResult one = solve_pcg(cs, 1);
    ASSERT_TRUE(one.converged) << cs.name;
    // The way chosen by time, and each way on its own.
    for (int way : {-1, 0, 1}) {
      for (int n : kCounts) {
        if (n == 1 && way < 0) continue;
        const PcgResult many = solve_pcg(cs, n, way);
        const std::string at = std::string(cs.name) + " at " + std::to_string(n) + " threads, way " + std::to_string(way);
        expect_same_pcg_solution(many, one, at);
        EXPECT_EQ(many.calls, one.calls) << at;
      }
    }
  }
}

// Without OMP_NUM_THREADS the threads of the iterations are chosen by time
// and may change from one iteration to the next: the heads, iterations and
// records stay those of one thread when every iteration runs on another
// count (8, 4, 2, 1, 8, ...), whichever way the substitutions are shared.
TEST_F(Threads, PcgGivesTheSameHeadsWhenTheThreadsChangeEveryIteration) {
  const PcgCase cases[] = {
      {"layers MIC", 16, 16, 130, 1, 1, 1.0f, 0.0},
      {"rows MIC no-flow", 1100, 31, 1, 1, 1, 1.0f, 0.1},
      {"rows polynomial outer", 700, 50, 1, 2, 20, 0.8f, 0.0},
      {"columns MIC outer damped no-flow", 280, 40, 3, 1, 12, 0.8f, 0.03},
  };
  for (const PcgCase& cs : cases) {
    const PcgResult one = solve_pcg(cs, 1);
    ASSERT_TRUE(one.converged) << cs.name;
    for (int way : {-1, 0, 1}) {
      const PcgResult turns = solve_pcg(cs, 8, way, true);
      const std::string at = std::string(cs.name) + ", way " + std::to_string(way);
      expect_same_pcg_solution(turns, one, at);
    }
  }
}

// The pivots of the (modified) incomplete Cholesky factor of a system as the
// solver leaves it (faces of no-flow cells and grid edges cut), cell by cell
// in the natural order: a pivot of the sign of the first non-zero one, else
// the pass starts again with the diagonal raised by delta.  Returns delta,
// or -1 when the factor was given up.
double factor_cell_by_cell(const test::GridSystem& m, bool modified, float relax, std::vector<float>& piv) {
  const std::ptrdiff_t nc = m.ncol, nrc = nc * m.nrow;
  std::vector<double> ri(m.size(), 0.0);
  piv.assign(m.size(), 0.0f);
  double delta = 0;
  float q = 0;
  for (;;) {
    bool failed = false;
    for (int k = 1; k <= m.nlay && !failed; ++k)
      for (int i = 1; i <= m.nrow && !failed; ++i)
        for (int j = 1; j <= m.ncol; ++j) {
          const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(m.at(j, i, k));
          if (m.ibound[n] <= 0) continue;
          const double cu = i > 1 ? m.cc[n - nc] : 0.0f, ru = i > 1 ? ri[n - nc] : 0.0;
          const double cl = j > 1 ? m.cr[n - 1] : 0.0f, rl = j > 1 ? ri[n - 1] : 0.0;
          const double ca = k > 1 ? m.cv[n - nrc] : 0.0f, ra = k > 1 ? ri[n - nrc] : 0.0;
          const double cd = i < m.nrow ? m.cc[n] : 0.0f;
          const double cri = j < m.ncol ? m.cr[n] : 0.0f;
          const double cb = k < m.nlay ? m.cv[n] : 0.0f;
          const double h = cl * cl * rl + cu * cu * ru + ca * ca * ra;
          double mm = 0;
          if (modified) {
            const bool last = k == m.nlay;
            if (j > 1) mm += (cl * rl) * (double(m.cc[n - 1]) + (last ? 0.0 : double(m.cv[n - 1])));
            if (i > 1) mm += (double(m.cr[n - nc]) + (last ? 0.0 : double(m.cv[n - nc]))) * (cu * ru);
            if (k > 1) mm += (double(m.cr[n - nrc]) + double(m.cc[n - nrc])) * (ca * ra);
          }
          const double dg = m.diag[n] - cu - cd - cl - cri - ca - cb;
          const float pv = static_cast<float>((1.0 + delta) * dg - h - mm * relax);
          if (q == 0.0f && pv != 0.0f) q = pv;
          if (double(pv) * double(q) <= 0.0) {
            failed = true;
            break;
          }
          piv[n] = pv;
          ri[n] = 1.0 / pv;
        }
    if (!failed) return delta;
    delta = 1.5 * delta + 0.001;
    if (delta > 0.5) return -1;
  }
}

struct SetUpRun {
  std::vector<double> h;
  std::vector<float> piv;
  std::string listing;
  int iterations = 0, eliminated = 0;
  SolveFailure failure = SolveFailure::none;
  double delta = 0;  // of the factor cell by cell
};

// Three inner iterations of one call on `m` (a copy), on `threads` threads:
// the heads, the pivots, the listing, and the pivots of the factor cell by
// cell on the system the call left.
SetUpRun set_up_run(test::GridSystem m, int npcond, int threads, const std::string& list, int way = -1) {
  ThreadPool::get().resize(threads);
  constexpr int kUnit = 8;
  EXPECT_NE(units().open(kUnit, list, FileStatus::Replace, FileForm::Formatted, FileAction::Write).unit, nullptr);
  std::vector<float> buff(m.size(), 0.0f);
  PcgControls c;
  c.ITER1 = 3;
  c.NPCOND = npcond;
  c.PCGHDCLOSE = 1.0e-9f;
  c.RCLOSE = 1.0e-9f;
  c.RELAX = 1.0f;
  c.PCGPRTMODE = 2;
  PcgWork w;
  pcg_allocate_work(w, m.ncol, m.nrow, m.nlay, c.NPCOND, 1, c.ITER1, "the test system");
  w.share.forced = way;
  PcgSystem s = system_over<PcgSystem>(m, m.ncol, m.nrow, m.nlay);
  s.BUFF = buff;
  PcgCall pc;
  pc.LISTUNIT = kUnit;
  const PcgStatus st = pcg_solve(s, c, w, pc);
  units().close(kUnit);
  SetUpRun out;
  out.h = m.hnew;
  out.piv.assign(w.PCGMICDIAG.data(), w.PCGMICDIAG.data() + m.size());
  out.listing = test::read_file(list);
  out.iterations = st.iterations;
  out.eliminated = st.eliminated;
  out.failure = st.failure;
  std::vector<float> ref;
  out.delta = factor_cell_by_cell(m, npcond == 1, c.RELAX, ref);
  if (st.failure == SolveFailure::none)
    EXPECT_TRUE(ref == out.piv) << "pivots differ from the factor cell by cell at " << threads << " threads";
  else
    EXPECT_EQ(out.delta, -1.0) << "the factor failed where the factor cell by cell did not";
  return out;
}

// Cells whose diagonal gives back `share` of their faces (a cell that takes
// up water as its head rises), so that the factor meets pivots of the
// wrong sign; and cells whose every face is cut (isolated).
void weaken(test::GridSystem& m, double share, int every, int isolate_every) {
  for (std::size_t n = 0; n < m.size(); ++n) {
    if (m.ibound[n] <= 0) continue;
    if (isolate_every > 0 && n % isolate_every == 7) {
      const std::size_t nc = m.ncol, nrc = nc * m.nrow;
      m.cr[n] = m.cc[n] = m.cv[n] = 0.0f;
      if (n >= 1) m.cr[n - 1] = 0.0f;
      if (n >= nc) m.cc[n - nc] = 0.0f;
      if (n >= nrc) m.cv[n - nrc] = 0.0f;
      continue;
    }
    if (n % every != 3) continue;
    double faces = 0;
    test::for_each_face(m, n, [&](std::size_t nb, double c) {
      if (m.ibound[nb] != 0) faces += c;
    });
    m.diag[n] = share * faces;
  }
}

TEST_F(Threads, PcgSetUpAndFactorAsCellByCellOnAnyNumberOfThreads) {
  struct Case {
    const char* name;
    int ncol, nrow, nlay, npcond;
    double share;
    int every, isolate_every;
    double expect_delta;  // 0: no restart; 1: some restarts; -1: given up
  };
  const Case cases[] = {
      {"rows", 700, 30, 2, 1, 0.0, 1 << 30, 0, 0.0},
      {"rows restarts", 700, 30, 2, 1, 0.3, 97, 0, 1.0},
      {"rows given up", 700, 30, 2, 1, 3.0, 97, 0, -1.0},
      {"layers restarts isolated", 18, 16, 120, 1, 0.3, 89, 1013, 1.0},
      {"layers plain IC isolated", 18, 16, 120, 3, 0.0, 1 << 30, 1013, 0.0},
  };
  for (const Case& cs : cases) {
    test::GridSystem m = test::random_system(cs.ncol, cs.nrow, cs.nlay, 5u + cs.ncol, 0.02);
    weaken(m, cs.share, cs.every, cs.isolate_every);
    const SetUpRun one = set_up_run(m, cs.npcond, 1, dir.file("one.lst"));
    if (cs.expect_delta == 0.0) {
      EXPECT_EQ(one.delta, 0.0) << cs.name;
    } else if (cs.expect_delta > 0.0) {
      EXPECT_GT(one.delta, 0.0) << cs.name;
    } else {
      EXPECT_EQ(one.failure, SolveFailure::factorization) << cs.name;
    }
    if (cs.isolate_every > 0) {
      EXPECT_GT(one.eliminated, 2) << cs.name;
      EXPECT_NE(one.listing.find("ISOLATED CELL IS BEING ELIMINATED"), std::string::npos) << cs.name;
    }
    for (int n : {2, 3, 8, 15}) {
      for (int way : {0, 1}) {  // stages of rows, rows in turn
        const SetUpRun many = set_up_run(m, cs.npcond, n, dir.file("many.lst"), way);
        const std::string at = std::string(cs.name) + " at " + std::to_string(n) + " threads, way " + std::to_string(way);
        EXPECT_TRUE(many.h == one.h) << at << ": heads differ";
        EXPECT_TRUE(many.piv == one.piv) << at << ": pivots differ";
        EXPECT_EQ(many.listing, one.listing) << at;
        EXPECT_EQ(many.iterations, one.iterations) << at;
        EXPECT_EQ(many.failure, one.failure) << at;
      }
    }
  }
}

// ---- GMRES with ILU --------------------------------------------------------------

// The heads of a system's solution, varying from cell to cell, and the
// right-hand side b = A h that has them (the systems of random_jacobian
// come without one: on b = 0 GMRES stops before its first iteration with
// x = 0, whatever the threads).
std::vector<double> heads_of(const NewtonSystem& s) {
  std::vector<double> h(static_cast<std::size_t>(s.NEQN));
  for (int i = 0; i < s.NEQN; ++i) h[i] = 10.0 + std::sin(0.11 * i) + 0.25 * (i % 9);
  return h;
}
std::vector<double> rhs_of(const NewtonSystem& s, const std::vector<double>& h) {
  std::vector<double> b(h.size(), 0.0);
  for (int i = 0; i < s.NEQN; ++i)
    for (int p = s.ROWPTR[i]; p < s.ROWPTR[i + 1]; ++p) b[i] += s.MATVAL[p] * h[s.COLIDX[p]];
  return b;
}
// The largest difference of a GMRES solution from the heads it should find.
double worst_error(const std::vector<double>& x, const std::vector<double>& h) {
  double worst = 0.0;
  for (std::size_t i = 0; i < h.size(); ++i) worst = std::max(worst, std::abs(x[i] - h[i]));
  return worst;
}

template <class Value>
struct Krylov {
  std::vector<double> z, x;
  GmresStatus st;
};

// The substitutions by level sets against the plain ones, and a GMRES solve,
// on `threads` threads.
template <class Value>
Krylov<Value> solve_gmres(const NewtonSystem& s, int method, int fill, std::size_t floor, int threads) {
  ThreadPool::get().resize(threads);
  const CsrView a{s.NEQN, s.ROWPTR, s.COLIDX, s.MATVAL};
  IluFactorsOf<Value> f;
  IluWork w;
  f.allocate(ilu_storage_size(method, fill, s.NEQN, s.ROWPTR.back()), s.NEQN);
  f.grow = true;
  f.pattern_floor = floor;
  w.allocate(s.NEQN, method == 2 ? f.capacity() : 0);
  const int code = method == 1 ? ilut(a, fill, 1.0e-3, f, w) : iluk(a, fill, f, w);
  EXPECT_EQ(code, kIluOk);
  Krylov<Value> out;
  std::vector<double> y(static_cast<std::size_t>(s.NEQN));
  for (int i = 0; i < s.NEQN; ++i) y[i] = std::sin(0.37 * i) + 0.1 * (i % 7);
  std::vector<double> plain(y.size());
  ilu_solve(s.NEQN, f, y, plain);
  // By level sets (the pipelines have a test of their own below).
  IluLevels lv;
  lv.allow_pipelines = false;
  ilu_levels(s.NEQN, f, lv);
  if (threads > 1) {
    EXPECT_GT(lv.lower_start.size(), 2u);
  }
  out.z.assign(y.size(), 0.0);
  ilu_solve_levels(s.NEQN, f, lv, y, out.z);
  EXPECT_TRUE(out.z == plain) << "level sets differ from the plain substitutions at " << threads << " threads";
  std::vector<double> inplace = y;
  ilu_solve_levels(s.NEQN, f, lv, inplace, inplace);
  EXPECT_TRUE(inplace == plain) << "in place at " << threads << " threads";
  GmresWork gw;
  gmres_allocate_work(gw, s.NEQN, 7);
  gw.levels.allow_pipelines = false;
  const std::vector<double> h = heads_of(s);
  std::vector<double> b = rhs_of(s, h);
  out.x.assign(y.size(), 0.0);
  out.st = gmres_solve(a, f, b, out.x, 1.0e-6, 400, gw);
  EXPECT_EQ(out.st.code, kGmresConverged);
  EXPECT_GT(out.st.its, 8);
  EXPECT_LT(worst_error(out.x, h), 1.0e-3);
  return out;
}

TEST_F(Threads, GmresAndIluGiveTheSameSolutionOnAnyNumberOfThreads) {
  std::vector<int> ib(static_cast<std::size_t>(24 * 15 * 6), 1);
  for (std::size_t n = 0; n < ib.size(); ++n)
    if (n % 13 == 5) ib[n] = 0;
  const NewtonSystem s = test::random_jacobian(24, 15, 6, 91u, 0.05, ib);
  struct Case {
    const char* name;
    int method, fill;
    std::size_t floor;
  };
  for (const Case c : {Case{"iluk 1", 2, 1, kIluPatternFloor}, Case{"iluk 0 explicit", 2, 0, 0},
                       Case{"ilut 6", 1, 6, kIluPatternFloor}}) {
    const Krylov<float> one = solve_gmres<float>(s, c.method, c.fill, c.floor, 1);
    const Krylov<double> oned = solve_gmres<double>(s, c.method, c.fill, c.floor, 1);
    for (int n : {3, 8}) {
      const Krylov<float> many = solve_gmres<float>(s, c.method, c.fill, c.floor, n);
      EXPECT_TRUE(many.x == one.x) << c.name << ": solution differs at " << n << " threads";
      EXPECT_EQ(many.st.its, one.st.its) << c.name << " at " << n << " threads";
      EXPECT_EQ(many.st.ratio, one.st.ratio) << c.name << " at " << n << " threads";
      const Krylov<double> manyd = solve_gmres<double>(s, c.method, c.fill, c.floor, n);
      EXPECT_TRUE(manyd.x == oned.x) << c.name << " (double factors): solution differs at " << n << " threads";
    }
  }
}

// GMRES chooses its threads at each iteration (a count's substitutions are
// planned the first time it runs them, in the middle of a solve):
// iterations that each run on another count, the factors refactorised
// between the solves on the count the last one left, give the solutions of
// one thread.  So do solves on every processor beside the writer counted
// at work, where the vector kernels run on fewer threads than the
// substitutions and the refactorisation, which keep the count of their
// plans.
TEST_F(Threads, GmresGivesTheSameSolutionsWhenTheThreadsChangeFromIterationToIteration) {
  std::vector<int> ib(static_cast<std::size_t>(40 * 30 * 8), 1);
  for (std::size_t n = 0; n < ib.size(); ++n)
    if (n % 11 == 4) ib[n] = 0;
  NewtonSystem s = test::random_jacobian(40, 30, 8, 23u, 0.05, ib);
  const CsrView a{s.NEQN, s.ROWPTR, s.COLIDX, s.MATVAL};
  auto solves = [&](int threads, bool rotate, int others) {
    ThreadPool::get().resize(threads);
    if (rotate) ThreadPool::get().set_adaptive(true);
    struct Outside {
      int n;
      explicit Outside(int k) : n(k) {
        for (int i = 0; i < n; ++i) outside_work_begins();
      }
      ~Outside() {
        for (int i = 0; i < n; ++i) outside_work_ends();
      }
    } const outside(others);
    NewtonSystem m = s;
    const CsrView am{m.NEQN, m.ROWPTR, m.COLIDX, m.MATVAL};
    IluFactorsSingle f;
    IluWork w;
    f.allocate(ilu_storage_size(2, 1, m.NEQN, m.ROWPTR.back()), m.NEQN);
    f.grow = true;
    w.allocate(m.NEQN, f.capacity());
    GmresWork gw;
    gmres_allocate_work(gw, m.NEQN, 6);
    gw.threads.rotate = rotate;
    std::vector<std::vector<double>> out;
    for (int solve = 0; solve < 6; ++solve) {
      for (std::size_t p = 0; p < m.MATVAL.size(); ++p) m.MATVAL[p] = s.MATVAL[p] * (1.0 + 0.01 * solve * std::sin(double(p)));
      EXPECT_EQ(solve == 0 ? iluk(am, 1, f, w) : iluk_refactor(am, f, w), kIluOk);
      const std::vector<double> h = heads_of(m);
      std::vector<double> b = rhs_of(m, h), x(b.size(), 0.0);
      const GmresStatus st = gmres_solve(am, f, b, x, 1.0e-8, 300, gw);
      EXPECT_EQ(st.code, kGmresConverged);
      EXPECT_GT(st.its, 8) << "solve " << solve;  // iterations on every count in turn
      EXPECT_LT(worst_error(x, h), 1.0e-5) << "solve " << solve;
      out.push_back(x);
    }
    return out;
  };
  (void)a;
  const auto one = solves(1, false, 0);
  struct Case {
    int threads;  // 0: every processor
    bool rotate;
    int others;   // the run's threads at work outside the pool
  };
  const int all = ThreadPool::get().processors();
  for (const Case c : {Case{8, true, 0}, Case{0, true, 1}, Case{0, false, 1}, Case{0, true, 2}}) {
    const auto turns = solves(c.threads > 0 ? c.threads : all, c.rotate, c.others);
    for (std::size_t k = 0; k < one.size(); ++k)
      EXPECT_TRUE(turns[k] == one[k]) << "solve " << k << " on " << (c.threads > 0 ? c.threads : all)
                                      << " threads" << (c.rotate ? " in turn" : "") << " beside " << c.others;
  }
}

// The pipelined substitutions and refactorisation on grids of both kinds
// (lines of grid rows, and of layers), with inactive cells and with fill
// that reaches ahead into the line before: a plan is made where the
// pattern suits, and then the substitutions, the refactorised factors and
// a GMRES solve are those of one thread, bit for bit.
struct PipeCase {
  const char* name;
  int ncol, nrow, nlay, method, fill;
  int holes;      // every holes-th cell inactive (0: none)
  bool planned;   // a pipeline must be planned at more than one thread
};

template <class Value>
struct PipeResult {
  std::vector<double> z, x;
  std::vector<Value> factors;
  GmresStatus st;
  int refactor = 0;
  bool pipelined = false;
};

template <class Value>
PipeResult<Value> pipe_solve(const PipeCase& c, int threads, bool zero_pivot) {
  ThreadPool::get().resize(threads);
  std::vector<int> ib(static_cast<std::size_t>(c.ncol) * c.nrow * c.nlay, 1);
  if (c.holes > 0)
    for (std::size_t n = 0; n < ib.size(); ++n)
      if (n % c.holes == 3) ib[n] = 0;
  NewtonSystem s = test::random_jacobian(c.ncol, c.nrow, c.nlay, 17u, 0.05, ib);
  const CsrView a{s.NEQN, s.ROWPTR, s.COLIDX, s.MATVAL};
  IluFactorsOf<Value> f;
  IluWork w;
  f.allocate(ilu_storage_size(c.method, c.fill, s.NEQN, s.ROWPTR.back()), s.NEQN);
  f.grow = true;
  w.allocate(s.NEQN, c.method == 2 ? f.capacity() : 0);
  EXPECT_EQ(c.method == 1 ? ilut(a, c.fill, 1.0e-3, f, w) : iluk(a, c.fill, f, w), kIluOk);
  PipeResult<Value> out;
  if (c.method == 2) {
    // New values on the same structure, refactorised on the threads.
    for (std::size_t p = 0; p < s.MATVAL.size(); ++p) s.MATVAL[p] *= 1.0 + 0.01 * std::sin(0.7 * double(p));
    if (zero_pivot) {
      // Row 0 with a zero diagonal: the refactorisation must fail.
      s.MATVAL[s.ROWPTR[0]] = 0.0;
      out.refactor = iluk_refactor(a, f, w);
      return out;
    }
    out.refactor = iluk_refactor(a, f, w);
    EXPECT_EQ(out.refactor, kIluOk);
  }
  // The pivots and the stored entries (position NEQN holds nothing).
  out.factors.assign(f.ILUVAL.begin(), f.ILUVAL.begin() + s.NEQN);
  out.factors.insert(out.factors.end(), f.ILUVAL.begin() + s.NEQN + 1, f.ILUVAL.begin() + f.ILUIDX[s.NEQN]);
  std::vector<double> y(static_cast<std::size_t>(s.NEQN));
  for (int i = 0; i < s.NEQN; ++i) y[i] = std::cos(0.23 * i) + 0.1 * (i % 5);
  std::vector<double> plain(y.size());
  ilu_solve(s.NEQN, f, y, plain);
  IluLevels lv;
  ilu_levels(s.NEQN, f, lv);
  out.pipelined = lv.pipelined();
  out.z.assign(y.size(), 0.0);
  ilu_solve_levels(s.NEQN, f, lv, y, out.z);
  EXPECT_TRUE(out.z == plain) << c.name << ": substitutions differ from the plain ones at " << threads << " threads";
  std::vector<double> inplace = y;
  ilu_solve_levels(s.NEQN, f, lv, inplace, inplace);
  EXPECT_TRUE(inplace == plain) << c.name << ": in place at " << threads << " threads";
  GmresWork gw;
  gmres_allocate_work(gw, s.NEQN, 8);
  const std::vector<double> h = heads_of(s);
  std::vector<double> b = rhs_of(s, h);
  out.x.assign(y.size(), 0.0);
  out.st = gmres_solve(a, f, b, out.x, 1.0e-6, 600, gw);
  EXPECT_EQ(out.st.code, kGmresConverged) << c.name;
  EXPECT_GT(out.st.its, 8) << c.name;
  EXPECT_LT(worst_error(out.x, h), 1.0e-3) << c.name;
  return out;
}

TEST_F(Threads, PipelinedSubstitutionsAndRefactorisationGiveTheSameValuesOnAnyNumberOfThreads) {
  const PipeCase cases[] = {
      {"2-D rows, iluk 1", 61, 37, 1, 2, 1, 0, true},
      {"2-D rows with holes, iluk 1", 61, 37, 1, 2, 1, 11, true},
      {"3-D layers, iluk 1", 13, 11, 9, 2, 1, 0, true},
      {"3-D layers with holes, iluk 2", 13, 11, 9, 2, 2, 17, true},
      {"2-D rows, iluk 0", 50, 20, 1, 2, 0, 0, true},
      // rows whose columns fall in several blocks of a thousand columns
      {"2-D long rows across column blocks, iluk 1", 1500, 6, 1, 2, 1, 0, true},
      {"3-D layers across column blocks with holes, iluk 2", 40, 30, 5, 2, 2, 13, true},
      {"3-D, ilut 6", 13, 11, 9, 1, 6, 0, false},
  };
  for (const PipeCase& c : cases) {
    const PipeResult<float> one = pipe_solve<float>(c, 1, false);
    const PipeResult<double> oned = pipe_solve<double>(c, 1, false);
    EXPECT_FALSE(one.pipelined);
    for (int n : {2, 3, 8, 15}) {
      const PipeResult<float> many = pipe_solve<float>(c, n, false);
      if (c.planned) {
        EXPECT_TRUE(many.pipelined) << c.name << ": no pipeline at " << n << " threads";
      }
      EXPECT_TRUE(many.factors == one.factors) << c.name << ": factors differ at " << n << " threads";
      EXPECT_TRUE(many.x == one.x) << c.name << ": solution differs at " << n << " threads";
      EXPECT_EQ(many.st.its, one.st.its) << c.name << " at " << n << " threads";
      EXPECT_EQ(many.st.ratio, one.st.ratio) << c.name << " at " << n << " threads";
      const PipeResult<double> manyd = pipe_solve<double>(c, n, false);
      EXPECT_TRUE(manyd.factors == oned.factors) << c.name << " (double factors) at " << n << " threads";
      EXPECT_TRUE(manyd.x == oned.x) << c.name << " (double factors) at " << n << " threads";
      if (c.method == 2) {
        EXPECT_EQ(pipe_solve<float>(c, n, true).refactor, -5) << c.name << " at " << n << " threads";
      }
    }
  }
}

// ---- SIP and DE4 -----------------------------------------------------------------

constexpr int kSweepCounts[] = {2, 3, 8, 15};

// The same bits (NaN included).
template <class T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

struct SipRun {
  std::vector<double> h;
  std::vector<float> el, fl, gl, v, maxdh;
  std::vector<int> loc;
  std::vector<SipStatus> st;
};

struct SweepCase {
  const char* name;
  int ncol, nrow, nlay;
  double no_flow;
  int calls;
  // Cells made singular (IBOUND 1, no conductance, no storage), or given a
  // right-hand side that is not a number: (layer, row, column).
  std::vector<SolveCell> singular, nan_rhs;
};

test::GridSystem sweep_system(const SweepCase& cs) {
  test::GridSystem m = test::random_system(cs.ncol, cs.nrow, cs.nlay, 23u + cs.ncol + cs.nlay, cs.no_flow);
  for (const SolveCell& c : cs.singular) {
    const std::size_t n = m.at(c.col, c.row, c.lay);
    m.ibound[n] = 0;
    m.cut_no_flow_faces();
    m.ibound[n] = 1;
    m.diag[n] = 0.0;
  }
  for (const SolveCell& c : cs.nan_rhs) m.rhs[m.at(c.col, c.row, c.lay)] = std::nan("");
  return m;
}

SipRun run_sip(const SweepCase& cs, int threads) {
  ThreadPool::get().resize(threads);
  test::GridSystem m = sweep_system(cs);
  SipControls c;
  c.NPARM = 5;
  c.HCLOSE = 1.0e-30f;
  SipWork w;
  sip_allocate_work(w, m.ncol, m.nrow, m.nlay, c.NPARM, cs.calls);
  sip_fill_parameters(w.PARMS.flat(), 0.01f);
  SipRun out;
  for (int it = 1; it <= cs.calls; ++it) {
    const SipStatus st = sip_solve(m.view(), c, w, it);
    out.st.push_back(st);
    if (st.failed()) break;
  }
  out.h = m.hnew;
  const auto copy = [](const Array<float>& a) { return std::vector<float>(a.flat().begin(), a.flat().end()); };
  out.el = copy(w.COEFCOL);
  out.fl = copy(w.COEFROW);
  out.gl = copy(w.COEFLAY);
  out.v = copy(w.WORK);
  out.maxdh = copy(w.MAXDH);
  out.loc.assign(w.MAXDHLOC.flat().begin(), w.MAXDHLOC.flat().end());
  return out;
}

void expect_same_status(const SolveStatus& a, const SolveStatus& b, const std::string& what) {
  EXPECT_EQ(a.failure, b.failure) << what;
  EXPECT_EQ(a.converged, b.converged) << what;
  EXPECT_TRUE(same_bits(a.bigh, b.bigh)) << what << ": largest change " << a.bigh << " against " << b.bigh;
  EXPECT_EQ(std::vector<int>({a.bigh_lay, a.bigh_row, a.bigh_col}), std::vector<int>({b.bigh_lay, b.bigh_row, b.bigh_col}))
      << what << ": cell of the largest change";
  EXPECT_EQ(std::vector<int>({a.failed_cell.lay, a.failed_cell.row, a.failed_cell.col}),
            std::vector<int>({b.failed_cell.lay, b.failed_cell.row, b.failed_cell.col}))
      << what << ": failed cell";
  EXPECT_TRUE(same_bits(a.failed_value, b.failed_value)) << what << ": failed value";
}

TEST_F(Threads, SipGivesTheSameHeadsAndFactorOnAnyNumberOfThreads) {
  const SweepCase cases[] = {
      {"layers", 16, 16, 130, 0.0, 6, {}, {}},
      {"layers no-flow", 17, 15, 132, 0.08, 5, {}, {}},
      {"rows", 600, 28, 2, 0.0, 6, {}, {}},
      {"rows no-flow", 1100, 31, 1, 0.1, 5, {}, {}},
      {"small", 7, 5, 3, 0.05, 4, {}, {}},
      // A zero pivot: the first of two in the order of each sweep direction.
      {"zero pivot, forward", 700, 50, 1, 0.0, 1, {{1, 40, 600}, {1, 20, 300}}, {}},
      {"zero pivot, backward", 700, 50, 1, 0.0, 2, {{1, 40, 600}, {1, 20, 300}}, {}},
      {"zero pivot by layers", 16, 16, 130, 0.0, 2, {{100, 3, 5}, {30, 12, 9}}, {}},
      // Changes that are not numbers from two cells on.
      {"not a number", 640, 60, 1, 0.0, 2, {}, {{1, 30, 500}, {1, 55, 20}}},
      {"not a number by layers", 16, 16, 130, 0.0, 1, {}, {{64, 8, 8}}},
  };
  for (const SweepCase& cs : cases) {
    const SipRun one = run_sip(cs, 1);
    if (!cs.singular.empty()) {
      ASSERT_EQ(one.st.back().failure, SolveFailure::factorization) << cs.name;
    }
    if (!cs.nan_rhs.empty()) {
      ASSERT_EQ(one.st.back().failure, SolveFailure::not_finite) << cs.name;
    }
    for (int n : kSweepCounts) {
      const SipRun many = run_sip(cs, n);
      const std::string what = std::string(cs.name) + " at " + std::to_string(n) + " threads";
      ASSERT_EQ(many.st.size(), one.st.size()) << what;
      for (std::size_t c = 0; c < one.st.size(); ++c) {
        expect_same_status(many.st[c], one.st[c], what + ", call " + std::to_string(c + 1));
        EXPECT_EQ(many.st[c].omega, one.st[c].omega) << what;
      }
      EXPECT_TRUE(std::memcmp(many.h.data(), one.h.data(), one.h.size() * sizeof(double)) == 0) << what << ": heads";
      EXPECT_TRUE(std::memcmp(many.v.data(), one.v.data(), one.v.size() * sizeof(float)) == 0) << what << ": changes";
      EXPECT_TRUE(many.el == one.el && many.fl == one.fl && many.gl == one.gl) << what << ": factor";
      EXPECT_TRUE(std::memcmp(many.maxdh.data(), one.maxdh.data(), one.maxdh.size() * sizeof(float)) == 0 &&
                  many.loc == one.loc)
          << what << ": records";
    }
  }
}

struct De4Run {
  std::vector<double> h;
  std::vector<float> al, rhs;
  std::vector<De4Status> st;
};

De4Run run_de4(const SweepCase& cs, int threads) {
  ThreadPool::get().resize(threads);
  test::GridSystem m = sweep_system(cs);
  const De4Direction d = de4_direction(m.ncol, m.nrow, m.nlay);
  De4Controls c;
  const int nodes = m.ncol * m.nrow * m.nlay;
  c.MXUP = (nodes - 1) / 2 + 1;
  c.MXLOW = nodes - c.MXUP;
  c.MXBW = d.default_mxbw;
  c.DIRCODE = d.code;
  c.STENCIL = d.stencil;
  c.IFREQ = 0;  // the second call solves with the same factors
  c.HCLOSE = 1.0e-6f;
  De4State state;
  De4Work w;
  de4_allocate_work(w, c, m.ncol, m.nrow, m.nlay, 2);
  De4Run out;
  for (int it = 1; it <= cs.calls; ++it) {
    const De4Status st = de4_solve(m.view(), c, state, w, De4Call{});
    out.st.push_back(st);
    if (st.failed()) break;
  }
  out.h = m.hnew;
  out.al.assign(w.AL.flat().begin(), w.AL.flat().end());
  out.rhs.assign(w.RHS.flat().begin(), w.RHS.flat().end());
  return out;
}

TEST_F(Threads, De4GivesTheSameHeadsAndFactorOnAnyNumberOfThreads) {
  const SweepCase cases[] = {
      {"one layer", 150, 130, 1, 0.0, 2, {}, {}},
      {"one layer no-flow", 131, 140, 1, 0.1, 2, {}, {}},
      {"layers", 30, 24, 5, 0.05, 2, {}, {}},
      {"narrow band", 400, 12, 1, 0.0, 2, {}, {}},
      // Isolated cells on even diagonals (the band part): the first in the
      // numbering is the zero pivot reported.
      {"zero pivot", 150, 130, 1, 0.0, 1, {{1, 101, 42}, {1, 50, 61}}, {}},
  };
  for (const SweepCase& cs : cases) {
    const De4Run one = run_de4(cs, 1);
    ASSERT_FALSE(one.st.empty());
    if (!cs.singular.empty()) {
      ASSERT_EQ(one.st.back().failure, SolveFailure::factorization) << cs.name;
    } else {
      ASSERT_FALSE(one.st.back().failed()) << cs.name;
      if (cs.ncol > 200) EXPECT_LT(one.st.front().nbw, 32) << cs.name;
      else EXPECT_GE(one.st.front().nbw, 32) << cs.name;
    }
    for (int n : kSweepCounts) {
      const De4Run many = run_de4(cs, n);
      const std::string what = std::string(cs.name) + " at " + std::to_string(n) + " threads";
      ASSERT_EQ(many.st.size(), one.st.size()) << what;
      for (std::size_t c = 0; c < one.st.size(); ++c)
        expect_same_status(many.st[c], one.st[c], what + ", call " + std::to_string(c + 1));
      EXPECT_TRUE(many.h == one.h) << what << ": heads";
      if (one.st.back().failed()) continue;
      EXPECT_TRUE(many.al == one.al) << what << ": band factor";
      EXPECT_TRUE(many.rhs == one.rhs) << what << ": solution";
    }
  }
}

// ---- whole runs ----------------------------------------------------------------------

// An aquifer of 128 x 128 cells a layer, heads held on two sides, wells and
// recharge, two transient stress periods: with eight layers, enough cells
// for 8 threads to take a share each at the pool's default grain.
void busy_model(test::TestModel& m, int nlay, int side = 128) {
  const int ncol = side, nrow = side;
  m.grid = {nlay, nrow, ncol, 100.0, 100.0, 0.0, {}};
  for (int k = 1; k <= nlay; ++k) m.grid.bottoms.push_back(-20.0 * k);
  m.ibound.assign(m.plane() * nlay, 1);
  m.strt.assign(m.plane() * nlay, 0.0);
  for (int k = 1; k <= nlay; ++k)
    for (int i = 1; i <= nrow; ++i) {
      m.ibound[m.at(1, i, k)] = -1;
      m.strt[m.at(1, i, k)] = 10.0;
      m.ibound[m.at(ncol, i, k)] = -1;
    }
  m.periods = {{10.0, 3, 1.2, false}, {10.0, 2, 1.0, false}};
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\nSAVE BUDGET\nPERIOD 1 STEP 3\nSAVE HEAD\nSAVE BUDGET\n"
         "PERIOD 2 STEP 2\nSAVE HEAD\nSAVE BUDGET\nPRINT BUDGET\n";
  m.packages.push_back({"WEL", "# wells\n3 0\n3\n" + std::to_string(nlay) + " 20 17 -3000.0\n1 9 30 -1500.0\n" +
                                   std::to_string(nlay) + " 33 40 800.0\n2\n" + std::to_string(nlay) +
                                   " 20 17 -6000.0\n1 31 8 -900.0\n"});
  m.packages.push_back({"RCH", "# recharge\n1 0\n1\n" + test::constant_array(2.0e-4) + "-1\n"});
}

struct RunBytes {
  std::string hds, cbc, listing;
};

RunBytes run_with(test::TestModel& m, int threads) {
  ::setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
  const test::RunResult r = m.run();
  ::unsetenv("OMP_NUM_THREADS");
  EXPECT_EQ(r.status, 0) << r.err << m.listing();
  EXPECT_NE(r.out.find("Normal termination of simulation"), std::string::npos) << r.out;
  return {m.dir.read("m.hds"), m.dir.read("m.cbc"), test::listing_without_clock(m.listing())};
}

// The run of `m` on 1, 3 and 8 threads: the same heads and budget files,
// and the same listing (budget tables, iterations) but for the clock.
void expect_same_files_on_any_number_of_threads(test::TestModel& m) {
  const RunBytes one = run_with(m, 1);
  ASSERT_FALSE(one.hds.empty());
  test::expect_balanced(m.listing());
  for (int n : {3, 8}) {
    const RunBytes many = run_with(m, n);
    EXPECT_TRUE(many.hds == one.hds) << "heads differ at " << n << " threads";
    EXPECT_TRUE(many.cbc == one.cbc) << "budgets differ at " << n << " threads";
    EXPECT_TRUE(many.listing == one.listing) << "listings differ at " << n << " threads";
  }
}

TEST(ThreadsRun, ConjugateGradientRunGivesTheSameFilesOnAnyNumberOfThreads) {
  test::TestModel m;
  busy_model(m, 8);
  m.vcont = 1.0e-3;
  expect_same_files_on_any_number_of_threads(m);
}

// Layer-property flow with a convertible top layer over two confined ones,
// layers of 256 x 256 cells: the storage terms and flows, the face flows and
// the vertical conductances of each layer run on several threads too.
TEST(ThreadsRun, LayerPropertyFlowRunGivesTheSameFilesOnAnyNumberOfThreads) {
  test::TestModel m;
  busy_model(m, 3, 256);
  std::string arrays = test::constant_array(4.0) + test::constant_array(0.4) + test::constant_array(1.0e-4) +
                       test::constant_array(0.1);
  for (int k = 2; k <= 3; ++k)
    arrays += test::constant_array(4.0) + test::constant_array(0.4) + test::constant_array(1.0e-4);
  m.flow_type = "LPF";
  m.bcf = test::lpf_file("", {{1, 0, 1.0, 0, 0}, {0, 0, 1.0, 0, 0}, {0, 0, 1.0, 0, 0}}, arrays);
  m.grid.top = 30.0;
  m.pcg = "# solver\n100 100 1\n1.0E-5 1.0E-2 1.0 2 1 1 1.0\n";
  expect_same_files_on_any_number_of_threads(m);
}

// A convertible layer of 320 x 320 cells over a confined one, conductivity
// varying from cell to cell, heads held on the first column, a well that
// dries cells of the top layer (listed in the order of the grid), a river
// along a row, recharge to the highest active cell (some columns without a
// top cell) and evapotranspiration from the top, under LPF and under BCF6:
// the thicknesses and interblock conductances of the convertible layer, the
// areal terms and budgets, the constant-head flows and the step's held-cell
// check run on several threads, and every file comes out as on one.
TEST(ThreadsRun, ConvertibleLayerWithBoundariesGivesTheSameFilesOnAnyNumberOfThreads) {
  for (const char* flow : {"LPF", "BCF6"}) {
    SCOPED_TRACE(flow);
    test::TestModel m;
    const int side = 320;
    m.grid = {2, side, side, 50.0, 50.0, 30.0, {0.0, -40.0}};
    m.ibound.assign(m.plane() * 2, 1);
    m.strt.assign(m.plane() * 2, 8.0);
    for (int k = 1; k <= 2; ++k)
      for (int i = 1; i <= side; ++i) m.ibound[m.at(1, i, k)] = -1;
    for (int i = 200; i <= 230; ++i)
      for (int j = 100; j <= 140; ++j) m.ibound[m.at(j, i, 1)] = 0;  // no top cell: recharge to layer 2
    m.periods = {{5.0, 2, 1.0, false}, {10.0, 2, 1.5, false}};
    m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\nSAVE BUDGET\nPRINT BUDGET\nPERIOD 2 STEP 2\nSAVE HEAD\n"
           "SAVE BUDGET\nPRINT BUDGET\n";
    std::vector<double> hk(m.plane());
    for (int i = 1; i <= side; ++i)
      for (int j = 1; j <= side; ++j) hk[m.at(j, i)] = 1.0 + 0.5 * double((i * 37 + j * 11) % 17);
    const std::string hk_array = test::internal_array(hk, side);
    if (std::string(flow) == "LPF") {
      const std::string arrays = hk_array + test::constant_array(0.5) + test::constant_array(1.0e-4) +
                                 test::constant_array(0.15) + hk_array + test::constant_array(0.5) +
                                 test::constant_array(1.0e-5);
      m.flow_type = "LPF";
      m.bcf = test::lpf_file("", {{1, 0, 1.0, 0, 0}, {0, 0, 1.0, 0, 0}}, arrays);
    } else {
      // Layer 1 convertible (LAYCON 3), layer 2 confined with transmissivity.
      std::vector<double> tran(hk);
      for (double& t : tran) t *= 40.0;
      m.bcf = "40 -888.0 0 1.0 1 0\n3 0\n" + test::constant_array(1.0) + test::constant_array(1.0e-4) + hk_array +
              test::constant_array(0.02) + test::constant_array(0.15) + test::constant_array(1.0e-5) +
              test::internal_array(tran, side);
    }
    m.pcg = "# solver\n100 200 1\n1.0E-5 1.0E-2 1.0 2 1 1 1.0\n";
    m.packages.push_back({"WEL", "2 40\n2\n1 60 60 -9000.0\n2 250 250 -4000.0\n-1\n"});
    std::string riv = std::to_string(side - 1) + " 40\n" + std::to_string(side - 1) + "\n";
    for (int j = 2; j <= side; ++j) riv += "1 160 " + std::to_string(j) + " 9.0 200.0 6.0\n";
    m.packages.push_back({"RIV", riv + "-1\n"});
    m.packages.push_back({"RCH", "3 40\n1\n" + test::constant_array(5.0e-4) + "1\n" + test::constant_array(2.0e-4)});
    m.packages.push_back({"EVT", "1 40\n1 1 1\nCONSTANT 9.0\nCONSTANT 1.0E-3\nCONSTANT 3.0\n-1 -1 -1\n"});
    expect_same_files_on_any_number_of_threads(m);
    const std::string listing = m.listing();
    EXPECT_NE(listing.find("DRY("), std::string::npos) << "no cell dried";
  }
}

TEST(ThreadsRun, SipRunGivesTheSameFilesOnAnyNumberOfThreads) {
  test::TestModel m;
  busy_model(m, 4);
  m.vcont = 1.0e-3;
  m.solver = "SIP";
  m.pcg = "# sip\n400 5\n1.0 1.0E-6 0 0.01 1\n";
  expect_same_files_on_any_number_of_threads(m);
}

TEST(ThreadsRun, De4RunGivesTheSameFilesOnAnyNumberOfThreads) {
  test::TestModel m;
  busy_model(m, 1);
  m.solver = "DE4";
  m.pcg = "# de4\n1 0 0 0\n1 0 1.0 1.0E-6 1\n";
  expect_same_files_on_any_number_of_threads(m);
}

TEST(ThreadsRun, NewtonRunGivesTheSameFilesOnAnyNumberOfThreads) {
  test::TestModel m;
  busy_model(m, 8);
  // A convertible top layer over seven confined ones.
  std::string arrays = test::constant_array(4.0) + test::constant_array(0.4) + test::constant_array(1.0e-4) +
                       test::constant_array(0.1);
  std::vector<test::UpwLayer> layers{{1, 0, 1.0, 0}};
  for (int k = 2; k <= 8; ++k) {
    arrays += test::constant_array(4.0) + test::constant_array(0.4) + test::constant_array(1.0e-4);
    layers.push_back({0, 0, 1.0, 0});
  }
  m.flow_type = "UPW";
  m.bcf = test::upw_file(0, layers, arrays);
  m.solver = "ZRK";
  m.pcg = "# Newton\n1.0E-5 1.0E-3 200 1.0E-4 1 1 1 MODERATE\n";
  m.grid.top = 10.0;
  expect_same_files_on_any_number_of_threads(m);
}

}  // namespace
}  // namespace pel
