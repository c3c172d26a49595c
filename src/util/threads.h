// The pool of threads the solvers' hot loops run on, started once per run
// on first use.  Its size is OMP_NUM_THREADS when that is set to a positive
// number, else the number of processors the process may run on (its
// affinity mask); with 1 everything runs on the calling thread alone.
//
// run(work, f) calls f(t, nt) for t = 0 .. nt-1 at once, t = 0 on the
// calling thread, and returns when every call has returned; nt is the pool
// size, or fewer when `work` (cells, rows, ...) is small against the grain,
// so that small systems do not pay for waking threads.  Callers split their
// work by t and nt, and must give the same results for every nt: sums are
// taken over a fixed partition of the vector (fixed_blocks below), never
// over the threads' shares.
//
// Nothing here allocates once the pool has started.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pel {

// The largest pool (callers may keep per-thread results in arrays this big).
constexpr int kMaxThreads = 256;

// Threads from OMP_NUM_THREADS, else from the affinity mask (at least 1).
int default_thread_count();


// Wait a little on the processor, then give it up: the machine may be
// shared, and a thread that waits must not keep another from running.
inline void cpu_relax(int& spins) {
  if (++spins < 256) {
#if defined(__SSE2__)
    _mm_pause();
#endif
  } else {
    std::this_thread::yield();
  }
}

// Progress counters of the threads of one job, one cache line each, for
// pipelines where thread t waits for thread t-1 (or t+1) to get past a
// stage.  Sized for the largest pool once; reset before each job.
class Progress {
 public:
  void reset(int nt) {
    if (static_cast<int>(slots_.size()) < nt) slots_ = std::vector<Slot>(static_cast<std::size_t>(nt));
    for (int t = 0; t < nt; ++t) slots_[t].v.store(0, std::memory_order_relaxed);
  }
  void publish(int t, long v) { slots_[t].v.store(v, std::memory_order_release); }
  // Waits until thread t has published v or more; returns what it published.
  long wait_for(int t, long v) const {
    int spins = 0;
    long seen;
    while ((seen = slots_[t].v.load(std::memory_order_acquire)) < v) cpu_relax(spins);
    return seen;
  }

 private:
  struct alignas(64) Slot {
    std::atomic<long> v{0};
  };
  std::vector<Slot> slots_;
};

// A value of each thread of a job on cache lines of its own, so that the
// threads writing theirs do not slow one another down.
template <class T>
struct alignas(64) PerThread {
  T v{};
};

class ThreadPool {
 public:
  // The run's pool, started on the first call.  A process forked from one
  // whose pool had started has none of its threads: the child's first call
  // starts a pool of the same size.
  static ThreadPool& get();

  int size() const { return size_; }
  // Stop the workers and start `n` (at least 1) instead; for tests and
  // benchmarks, between solves only.
  void resize(int n);
  // Work units below which a share is not worth a thread (default 16384);
  // tests set 1 so that every thread takes part even on small systems.
  void set_grain(std::ptrdiff_t g) { grain_ = g < 1 ? 1 : g; }
  std::ptrdiff_t grain() const { return grain_; }

  // Threads a job of `work` units runs on.
  int threads_for(std::ptrdiff_t work) const {
    const std::ptrdiff_t by_work = work / grain_;
    if (by_work <= 1) return 1;
    return by_work < size_ ? static_cast<int>(by_work) : size_;
  }

  template <class F>
  void run(std::ptrdiff_t work, F&& f) {
    const int nt = threads_for(work);
    if (nt == 1) {
      f(0, 1);
      return;
    }
    using Fn = std::remove_reference_t<F>;
    auto call = [](void* ctx, int t, int n) { (*static_cast<Fn*>(ctx))(t, n); };
    dispatch(nt, call, const_cast<void*>(static_cast<const void*>(&f)));
  }

  // Progress counters for the pipelines of one job (one job at a time).
  Progress& progress() { return progress_; }

  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

 private:
  explicit ThreadPool(int n);
  void start(int n);
  void stop();
  void dispatch(int nt, void (*call)(void*, int, int), void* ctx);
  void worker(int t, std::uint64_t seen);
  static void after_fork_child();
  void restart_after_fork();

  int size_ = 1;
  std::ptrdiff_t grain_ = 16384;
  std::vector<std::thread> workers_;
  // The job: generation counter (high 32 bits) with the number of threads
  // taking part (low 32 bits), the function and its context.
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<int> pending_{0};
  std::atomic<bool> quit_{false};
  void (*call_)(void*, int, int) = nullptr;
  void* ctx_ = nullptr;
  Progress progress_;
  bool forked_ = false;  // set in a forked child until its pool restarts
};

// The share [b0, b1) of thread t of nt in `count` equal items.
inline void share(std::ptrdiff_t count, int t, int nt, std::ptrdiff_t& b0, std::ptrdiff_t& b1) {
  b0 = count * t / nt;
  b1 = count * (t + 1) / nt;
}

// f(i0, i1) on each thread's share [i0, i1) of `count` items (rows, cells)
// of a job of `work` units, which decides how many threads take part; for
// loops whose every item is computed on its own (no sum over the items).
template <class F>
void parallel_ranges(std::ptrdiff_t count, std::ptrdiff_t work, F&& f) {
  ThreadPool::get().run(work, [&](int t, int nt) {
    std::ptrdiff_t i0, i1;
    share(count, t, nt, i0, i1);
    if (i1 > i0) f(i0, i1);
  });
}

// f(i) on each item i of `count` in order within each thread's share of a
// job of `work` units, every item on its own; f returns false at an item
// that must be left to a pass in order, which ends its thread's share.
// Returns the first such item in the order of the items (count when none):
// the same on any number of threads, as every share before it ran whole.
template <class F>
std::ptrdiff_t parallel_until(std::ptrdiff_t count, std::ptrdiff_t work, F&& f) {
  std::ptrdiff_t first[kMaxThreads];
  int shares = 1;
  ThreadPool::get().run(work, [&](int t, int nt) {
    if (t == 0) shares = nt;
    first[t] = count;
    std::ptrdiff_t i0, i1;
    share(count, t, nt, i0, i1);
    for (std::ptrdiff_t i = i0; i < i1; ++i)
      if (!f(i)) {
        first[t] = i;
        return;
      }
  });
  for (int t = 0; t < shares; ++t)
    if (first[t] != count) return first[t];
  return count;
}

}  // namespace pel
