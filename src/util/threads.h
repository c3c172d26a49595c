// The pool of threads the solvers' hot loops run on, started once per run
// on first use.  Its size is OMP_NUM_THREADS when that is set to a positive
// number, else the number of processors the process may run on (its
// affinity mask), less the background writer's on six or more
// (threads_beside_writer); with 1 everything runs on the calling thread
// alone.
//
// run(work, f) calls f(t, nt) for t = 0 .. nt-1 at once, t = 0 on the
// calling thread, and returns when every call has returned; nt is the pool
// size (or the smaller limit a solver chose, below), or fewer when `work`
// (cells, rows, ...) is small against the grain, so that small systems do
// not pay for waking threads.  Callers split their work by t and nt, and
// must give the same results for every nt: sums are taken over a fixed
// partition of the vector (fixed_blocks below), never over the threads'
// shares.
//
// A thread that waits (for the next job, for the job's end, for another
// thread of a pipeline) polls on the processor a while, giving it to any
// other thread ready to run there now and then, then sleeps until it is
// woken: on a machine shared with other work a waiting thread keeps no
// processor from the thread it waits for.
//
// Without OMP_NUM_THREADS the solvers choose how many of the pool's threads
// their iterations run on by timing them (ThreadChoice): on a machine busy
// with other work fewer threads may be faster, as a thread the system has
// set aside holds up the others.  The results are the same on any number.
//
// Nothing here allocates once the pool has started.
#pragma once

#include <sched.h>

#include <atomic>
#include <cassert>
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

// OMP_NUM_THREADS's count, else the processors of the affinity mask (at
// least 1).
int processor_count();
// The pool's threads as a run starts it: OMP_NUM_THREADS's count, else
// threads_beside_writer() of the affinity mask's processors.
int default_thread_count();
// The threads of a pool on `processors` processors beside the background
// writer (`writes`: binary output is written on a thread of its own): one
// fewer on 6 or more.  A job on every processor waits, while the writer
// writes, for the thread that shares one with it; on the 1M-cell PCG model
// 14 threads run the whole run 10 % faster than 15 on 15 processors, and 7
// faster than 8 on 8, while on 4 processors the fourth thread gains more
// than the writer costs it.
constexpr int threads_beside_writer(int processors, bool writes) {
  return writes && processors >= 6 ? processors - 1 : processors;
}
// Whether OMP_NUM_THREADS sets the count (a positive number): then the
// solvers run on exactly that many and choose nothing.
bool thread_count_from_environment();


// How a thread that waits for another (a worker for its next job, the
// calling thread for a job's end, a pipeline's thread for the one before
// it, a barrier) waits: it polls on the processor, the first
// kPollsBeforeYield polls with only a pause between them, then giving the
// processor back to the system every kPollsBetweenYields polls
// (sched_yield: the background writer, a thread of other work or one of
// the pool's own that the system put there runs meanwhile, and the poll
// goes on at once when none is ready), and once its spin is over it sleeps
// until it is woken.  While the pool's jobs run on no more threads than the
// run has processors (its affinity mask) the spin is long
// (kLongSpinNanoseconds, some tens of thousands of polls): the threads
// ride out the gaps between jobs and the waits of a pipeline on the
// processor and pay for no wake-up, and as they yield they keep no
// processor from other work either.  When the jobs may run on more threads
// than there are processors, a waiting thread may hold the one that the
// thread it waits for needs: it spins briefly (kShortSpinNanoseconds, about
// a thousand polls) and sleeps.
inline constexpr std::int64_t kLongSpinNanoseconds = 2'000'000;
inline constexpr std::int64_t kShortSpinNanoseconds = 25'000;
inline constexpr unsigned kPollsBeforeYield = 256;
inline constexpr unsigned kPollsBetweenYields = 64;
static_assert((kPollsBetweenYields & (kPollsBetweenYields - 1)) == 0);

// Whether the waits spin long for jobs of `threads` threads on a run of
// `processors` processors.
constexpr bool waits_spin_long(int threads, int processors) { return threads <= processors; }

namespace wait_detail {
inline std::atomic<bool> long_spin{true};
}
// Whether the waits now spin long; the pool sets it as its limit changes.
inline bool long_waits() { return wait_detail::long_spin.load(std::memory_order_relaxed); }
inline void set_long_waits(bool on) {
  if (long_waits() != on) wait_detail::long_spin.store(on, std::memory_order_relaxed);
}
// The spin of a wait as the pool now stands.
inline std::int64_t wait_spin_ns() { return long_waits() ? kLongSpinNanoseconds : kShortSpinNanoseconds; }

// One turn of a spinning wait.
inline void spin_pause() {
#if defined(__SSE2__)
  _mm_pause();
#endif
}

// Nanoseconds of a steady clock, for the spinning waits.
std::int64_t wait_clock_ns();

// Sleeps while `word` holds `value` (or until woken; it may return early),
// and wakes every thread sleeping on `word`: a futex on Linux, without the
// spinning and yielding of std::atomic wait, else std::atomic wait/notify.
void sleep_while(std::atomic<std::uint32_t>& word, std::uint32_t value);
void wake_all(std::atomic<std::uint32_t>& word);

// A place where threads wait for a condition that other threads make true
// (an event count).  wait(pred) polls on the processor for up to `spin`
// nanoseconds while pred() is false (yielding it as above), then sleeps
// (sleep_while) until a thread that made pred() true calls wake() after
// its store.  wake() costs one atomic read-modify-write while nobody
// sleeps; it wakes every sleeper when somebody does, each of which tests
// pred() again.
//
// No wake-up is lost: a waiter counts itself among the sleepers before it
// tests pred() for the last time, and a waker reads the count after its
// store, both by read-modify-writes of the one counter, so either the
// waiter sees the store or the waker sees the waiter (and moves the epoch,
// which a waiter read before counting itself).
class WaitPoint {
 public:
  // `spin` below 0: wait_spin_ns().
  template <class Pred>
  void wait(Pred&& pred, std::int64_t spin = -1) {
    if (pred()) return;
    if (spin < 0) spin = wait_spin_ns();
    if (spin > 0) {
      const std::int64_t t0 = wait_clock_ns();
      for (unsigned k = 1;; ++k) {
        spin_pause();
        if (pred()) return;
        if ((k & (kPollsBetweenYields - 1)) == 0) {
          if (wait_clock_ns() - t0 >= spin) break;
          if (k >= kPollsBeforeYield) {
            ::sched_yield();
            if (pred()) return;
          }
        }
      }
    }
    for (;;) {
      const std::uint32_t e = epoch_.load(std::memory_order_acquire);
      sleepers_.fetch_add(1, std::memory_order_acq_rel);
      if (pred()) {
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
        return;
      }
      sleep_while(epoch_, e);
      sleepers_.fetch_sub(1, std::memory_order_relaxed);
      if (pred()) return;
    }
  }
  // After a store that may make a waiter's pred() true.
  void wake() {
    if (sleepers_.fetch_add(0, std::memory_order_acq_rel) == 0) return;
    epoch_.fetch_add(1, std::memory_order_release);
    wake_all(epoch_);
  }
  // Threads sleeping here now (for tests).
  int sleeping() const { return sleepers_.load(std::memory_order_acquire); }
  // Forget the sleepers of a parent process (a forked child has none).
  void reset() { sleepers_.store(0, std::memory_order_relaxed); }

 private:
  std::atomic<std::uint32_t> epoch_{0};
  std::atomic<int> sleepers_{0};
};

// Progress counters of the threads of one job, one cache line each, for
// pipelines where thread t waits for thread t-1 (or t+1) to get past a
// stage.  Sized for the largest pool once; reset before each job.  A thread
// that waits long sleeps until the counter it waits on moves.
class Progress {
 public:
  void reset(int nt) {
    if (static_cast<int>(slots_.size()) < nt) slots_ = std::vector<Slot>(static_cast<std::size_t>(nt));
    for (int t = 0; t < nt; ++t) {
      slots_[t].v.store(0, std::memory_order_relaxed);
      slots_[t].waits.reset();
    }
  }
  void publish(int t, long v) {
    slots_[t].v.store(v, std::memory_order_release);
    slots_[t].waits.wake();
  }
  // Waits until thread t has published v or more; returns what it published.
  long wait_for(int t, long v) {
    Slot& s = slots_[t];
    long seen = 0;
    s.waits.wait([&] { return (seen = s.v.load(std::memory_order_acquire)) >= v; });
    return seen;
  }

 private:
  struct alignas(64) Slot {
    std::atomic<long> v{0};
    WaitPoint waits;
  };
  std::vector<Slot> slots_;
};

// A barrier for the threads of one job (n of them), each wait spinning a
// little and then sleeping.
class JobBarrier {
 public:
  explicit JobBarrier(int n) : n_(n) {}
  void wait() {
    const int g = gen_.load(std::memory_order_acquire);
    if (count_.fetch_add(1, std::memory_order_acq_rel) == n_ - 1) {
      count_.store(0, std::memory_order_relaxed);
      gen_.store(g + 1, std::memory_order_release);
      waits_.wake();
      return;
    }
    waits_.wait([&] { return gen_.load(std::memory_order_acquire) != g; });
  }

 private:
  int n_;
  alignas(64) std::atomic<int> count_{0};
  alignas(64) std::atomic<int> gen_{0};
  WaitPoint waits_;
};

// A value of each thread of a job on cache lines of its own, so that the
// threads writing theirs do not slow one another down.
template <class T>
struct alignas(64) PerThread {
  T v{};
};

// The run's own threads outside the pool at work now (the background
// writer while it has output to write): jobs that may run on any number of
// threads leave them their processors (ThreadPool::run_shared).
namespace pool_detail {
inline std::atomic<int> outside_work{0};
}
inline int outside_work() { return pool_detail::outside_work.load(std::memory_order_relaxed); }
inline void outside_work_begins() { pool_detail::outside_work.fetch_add(1, std::memory_order_relaxed); }
inline void outside_work_ends() { pool_detail::outside_work.fetch_sub(1, std::memory_order_relaxed); }

// The threads of a job that may run on any number, `nt` of them at most,
// beside `others` of the run's threads at work outside the pool, on a run
// of `processors` processors: nt, or fewer where nt and they are more than
// the processors (at least 1).
constexpr int shared_job_threads(int nt, int others, int processors) {
  if (others <= 0 || nt + others <= processors) return nt;
  const int left = processors - others;
  return left < 1 ? 1 : (left < nt ? left : nt);
}

class ThreadPool {
 public:
  // The run's pool, started on the first call.  A process forked from one
  // whose pool had started has none of its threads: the child's first call
  // starts a pool of the same size.
  static ThreadPool& get();

  int size() const { return size_; }
  // Stop the workers and start `n` (at least 1) instead; for tests and
  // benchmarks, between solves only.  The count is then fixed (no choice
  // by time) until restart_default().
  void resize(int n);
  // The pool as a run starts it: default_thread_count() threads, the count
  // chosen by time unless OMP_NUM_THREADS sets it.
  void restart_default();
  // Whether the solvers choose the threads of their iterations by time;
  // set_adaptive() switches the choice on or off for the present size (for
  // tests and benchmarks).
  bool adaptive() const { return adaptive_; }
  void set_adaptive(bool on) {
    adaptive_ = on;
    set_limit(size_);
  }
  // The threads jobs run on at most from now on (1 .. size(); the calling
  // thread's own, between jobs); the waits spin long while they are no
  // more than the run's processors.
  void set_limit(int n) {
    provisional_ = false;
    limit_ = n < 1 ? 1 : (n > size_ ? size_ : n);
    set_long_waits(waits_spin_long(limit_, processors_));
  }
  int limit() const { return limit_; }
  // The processors the run may use (its affinity mask when the pool
  // started).
  int processors() const { return processors_; }
  // Whether the limit is still the first guess of the pool's start
  // (guess_limit below).
  bool limit_is_guess() const { return provisional_; }
  // Work units below which a share is not worth a thread (default 16384);
  // tests set 1 so that every thread takes part even on small systems.
  void set_grain(std::ptrdiff_t g) { grain_ = g < 1 ? 1 : g; }
  std::ptrdiff_t grain() const { return grain_; }

  // Threads a job of `work` units runs on: one a grain of work, at most
  // the limit.
  int threads_for(std::ptrdiff_t work) const { return by_work(work, limit_); }
  // The most threads the pool gives a job of `work` units, whatever its
  // limit: one a grain of work, at most the pool's size.
  int most_threads_for(std::ptrdiff_t work) const { return by_work(work, size_); }

  // Not from inside a job of the pool (the job's state is its own): that
  // is a fault of the caller, refused by an assertion.
  template <class F>
  void run(std::ptrdiff_t work, F&& f) {
    assert(!in_job() && "ThreadPool::run called from inside one of its own jobs");
    if (provisional_) [[unlikely]]
      review_limit();
    run_on(threads_for(work), f);
  }
  // run() for a job whose threads each take their share of its items by
  // (t, nt) alone, so that it may run on any number: where the run's own
  // threads outside the pool are at work (outside_work(): the background
  // writer) and the job's threads would take every processor, it leaves
  // them theirs and runs on the processors left (shared_job_threads: on
  // that many fewer than the processors, however many more the pool
  // holds).  (Jobs whose plans are made
  // for a count, the pipelines, call run() with that count's work.)
  template <class F>
  void run_shared(std::ptrdiff_t work, F&& f) {
    assert(!in_job() && "ThreadPool::run called from inside one of its own jobs");
    if (provisional_) [[unlikely]]
      review_limit();
    run_on(shared_job_threads(threads_for(work), outside_work(), processors_), f);
  }

  // Progress counters for the pipelines of one job (one job at a time).
  Progress& progress() { return progress_; }
  // Workers not asleep (between jobs: those still spinning for the next).
  int awake_workers() const {
    int n = static_cast<int>(workers_.size());
    for (const WorkerWait& w : worker_waits_) n -= w.waits.sleeping();
    return n > 0 ? n : 0;
  }

  // Whether the calling thread is running a share of a job of the pool.
  static bool in_job() { return job_thread_; }

  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

 private:
  explicit ThreadPool(int n);
  // One thread a grain of `work`, at least 1, at most `cap`.
  int by_work(std::ptrdiff_t work, int cap) const {
    const std::ptrdiff_t n = work / grain_;
    if (n <= 1) return 1;
    return n < cap ? static_cast<int>(n) : cap;
  }
  template <class F>
  void run_on(int nt, F& f) {
    if (nt == 1) {
      f(0, 1);
      return;
    }
    using Fn = std::remove_reference_t<F>;
    auto call = [](void* ctx, int t, int n) { (*static_cast<Fn*>(ctx))(t, n); };
    dispatch(nt, call, const_cast<void*>(static_cast<const void*>(&f)));
  }
  void start(int n);
  void stop();
  // The limit of the pool's start, from the idle processors before a span
  // of their counters could be judged: a guess, which the first job once a
  // span can be judged (kReviewNanoseconds on) replaces by the processors
  // that span leaves idle, until a solver's choice sets the limit.
  void guess_limit(int idle, bool from_span);
  void review_limit();
  static constexpr std::int64_t kReviewNanoseconds = 60'000'000;
  void dispatch(int nt, void (*call)(void*, int, int), void* ctx);
  void worker(int t, std::uint64_t seen);
  static void after_fork_child();
  static void say_fewer_threads(int got, int asked);
  // Marks the calling thread as running a share of a job while it lives.
  struct JobMark {
    JobMark() { job_thread_ = true; }
    ~JobMark() { job_thread_ = false; }
  };
  static inline thread_local bool job_thread_ = false;
  void restart_after_fork();

  int size_ = 1;
  int limit_ = 1;         // at most size_
  int processors_ = 1;    // of the affinity mask
  bool adaptive_ = false;  // the solvers choose limit_ by time
  bool provisional_ = false;       // limit_ is a guess (guess_limit)
  std::int64_t guessed_at_ = 0;    // when it was made or last reviewed
  std::ptrdiff_t grain_ = 16384;
  std::vector<std::thread> workers_;
  // The job: generation counter (high 32 bits) with the number of threads
  // taking part (low 32 bits), the function and its context.
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<int> pending_{0};
  // Each worker's wait for the next job it takes part in (a job of fewer
  // threads wakes none of the others), and the calling thread's wait for
  // the job's end.
  struct alignas(64) WorkerWait {
    WaitPoint waits;
  };
  std::vector<WorkerWait> worker_waits_;  // (size_), index t for worker t
  WaitPoint done_waits_;
  std::atomic<bool> quit_{false};
  void (*call_)(void*, int, int) = nullptr;
  void* ctx_ = nullptr;
  Progress progress_;
  bool forked_ = false;  // set in a forked child until its pool restarts
};

// Processors of `allowed` (the affinity mask's) not taken by other work,
// from the number of threads the system has ready to run now (`runnable`,
// this one among them): at least 1.
int idle_processors(int allowed, int runnable);

// Clock ticks of some processors from the lines of each processor of
// /proc/stat ("cpu3 user nice system idle iowait irq softirq steal guest
// guest_nice", ticks since boot), summed over the processors of `allowed`
// (every one listed when null): their idle time (idle and iowait), all
// their time (guest time is counted in user time already), how many they
// are and how many processors the text lists.
struct ProcessorTicks {
  std::uint64_t idle = 0, total = 0;
  int counted = 0, listed = 0;
};
ProcessorTicks processor_ticks(const char* text, std::size_t length, const cpu_set_t* allowed);
// The processors of a set that other work left to this run between two
// readings of their ticks, `own_ticks` the run's processor time between
// them (all its threads, user and system) in clock ticks: all of them but
// what their busy time beyond the run's own comes to, to the nearest whole
// processor, at least 1; 0 when the span is under kShortestSpanTicks a
// processor (too short to judge) or the readings are not of the same set.
inline constexpr std::uint64_t kShortestSpanTicks = 5;
int free_processors(const ProcessorTicks& before, const ProcessorTicks& after, double own_ticks);
// The same before rounding (0 when it cannot be judged).
double unshared_processors(const ProcessorTicks& before, const ProcessorTicks& after, double own_ticks);

// The processors idle for this run now: free_processors() of its allowed
// ones since the last reading (the busy time of others on the run's own
// processors, so that a run confined to some of them is not held back by
// work elsewhere), no more, where they are the whole machine, than
// idle_processors() of the runnable count of /proc/loadavg (which also
// sees work waiting for a processor), `own` of the threads ready to run
// being this process's own (besides the caller).  Over a span too short to
// judge it gives the figure of the last span; before the first, where the
// allowed ones are the whole machine, idle_processors() of the runnable
// count, else all the allowed ones (nothing tells whose processors the
// threads ready to run wait for, and a cpuset is most often the run's
// own).  `from_span`, when given, tells whether the figure
// is that of a span (false: a first guess).  The files stay open and are
// read with pread: nothing allocates.
int idle_processors_now(int own = 0, bool* from_span = nullptr);
// For tests: the readings forgotten, as at the start of a process (the
// next one is a first guess).
void forget_idle_readings();

// How many threads a solver's iterations run on, chosen by their times.
// The counts tried are the most the work may use (the pool's size, or
// fewer for a small system) and its halves rounded up, down to 1: 15, 8, 4,
// 2, 1.  The choice starts at the largest of them within reach of the
// processors idle at its first piece (within_reach), times a few pieces of work (an
// iteration) there, then tries the next count down (and on down while a
// count is faster than the best so far, or, when the first count was not
// the most, not clearly slower), and keeps the fastest; from 1 (no
// processor idle) it first tries more threads when settled.  Where the
// first descent left its first count, that count is tried again soon
// (after kRecheck pieces): the run's first pieces may have been held up by
// the work of its start.  Once settled it tries the counts beside
// its own in turn now and then (after 32 pieces, up to 256 while they
// lose) in case the load of the machine changed: fewer threads when they
// are a little faster, more when clearly so.  On the most threads, while
// the processors idle still reach them, a trial of fewer is put off
// (counted as lost) until the trials are 256 pieces apart: nothing came
// that fewer threads would run faster beside.  The processors idle are read
// again before each trial and before each climb to the next count up after
// a trial of more threads won; a trial or climb to more threads is run only
// while its count is within their reach, otherwise it counts as lost (a
// climb settles on the count that won), since on a crowded
// machine the pieces of such a trial, and the first piece back, wait for
// the threads the system sets aside.  A count's time is the mean
// of its last kSamples pieces but the slowest, the first piece after a
// change of count left out: on a loaded machine the pieces that a thread
// set aside holds up again and again are what more threads cost, while
// one such piece weighs nothing.  A trial whose pieces already took more
// than the count settled on would in all of them ends early.
//
// begin() before a piece sets the pool's limit for it (and for the jobs
// after it, until the next choice) and starts its clock; end() after it
// records its time; finish() at the end of a solve leaves the pool's other
// jobs the count settled on.  Where work that is not the piece's own
// follows begin() (the plans of a count made the first time it runs),
// start() starts the piece's clock again after it.  Without the choice by time (OMP_NUM_THREADS,
// or a count a test or a benchmark set) begin() gives the work its most
// threads and end() records nothing.  pick() and record() are the choice
// itself, for tests: `idle` the processors idle read for the pick (0: not
// read), which wants_idle() asks for.
class ThreadChoice {
 public:
  static constexpr int kLevels = 9;   // 256 down to 1
  static constexpr int kSamples = 6;  // pieces a count is judged by

  // The threads of the next piece of a work of `work` units.
  int begin(std::ptrdiff_t work);
  void start();
  void end();
  // After the last piece of a solve: the pool's jobs until the next piece
  // run on the count settled on (not on that of a trial).
  void finish();

  // The count of the next piece when at most `most` may run it.
  int pick(int most, int idle);
  // The time of the piece run on pick()'s count.
  void record(double seconds);
  // Whether the next pick decides on a trial or on a climb to more threads,
  // so that the processors idle must be read for it (begin() does).
  bool wants_idle() const;
  // The count settled on (0 before the first pick).
  int settled() const { return most_ == 0 ? 0 : count_of(level_); }
  // The count of level `level` below a top of `most`: most / 2^level
  // rounded up, at least 1.
  static int count_of(int most, int level) {
    const int c = (most + (1 << level) - 1) >> level;
    return c < 1 ? 1 : c;
  }
  // Whether a count of threads is within reach of `idle` idle processors:
  // no more threads than they, or one more where two or more are idle (one
  // thread then shares a processor with other work: of four processors,
  // one taken by a compiler, four threads rather than two).
  static bool within_reach(int count, int idle) { return count <= idle + (idle >= 2 ? 1 : 0); }
  // For tests: true, each piece on the next of the counts in turn (the
  // most, its half, ... 1, the most again), whatever the times.
  bool rotate = false;

 private:
  int count_of(int level) const { return count_of(most_, level); }
  int bottom() const;  // the level of 1 thread
  void start_trial(int level, int direction);
  void settle(bool lost);
  double mean(int level) const;
  int next_side() const;  // of the next trial while settled

  // Pieces between trials while settled: at first, and at the rarest (while
  // they lose); before a first count that the first descent left is timed
  // again.
  static constexpr long kEvery = 32, kRarest = 256;
  static constexpr long kRecheck = 2 * kSamples;
  // How much slower than the best a count of the first descent may be and
  // still lead on to the next count down.  From the most (every processor
  // it needs idle at the first piece) a count that is slower leads nowhere:
  // half of it is slower again.  From fewer, other work holds threads up,
  // and fewer threads may be faster although the count between is not.
  double on_down() const { return start_ == 0 ? 1.0 : 1.25; }
  int start_ = 0;         // the level of the first count
  int most_ = 0;          // the counts' top (0: not started)
  int level_ = 0;         // the level settled on (the fastest found)
  int trying_ = -1;       // the level on trial, -1 none
  int direction_ = 1;     // of the trial: +1 fewer threads, -1 more
  bool first_ = true;     // the trials from the first count on
  int running_ = -1;      // the level of the piece being run
  int last_level_ = -1;   // the level of the piece recorded before it
  long pieces_ = 0;       // pieces since settling
  long every_ = kEvery;   // pieces between trials while settled
  int next_side_ = 1;     // the next trial while settled: +1 fewer threads, -1 more
  int turn_ = 0;          // the rotation's next level (rotate)
  int idle_ = 1 << 30;    // the processors idle when last read (pick's `idle` above 0)
  int climb_ = -1;        // the level of more threads a won trial leads to, decided at the next pick
  double samples_[kLevels][kSamples] = {};
  int nsamples_[kLevels] = {};
  int at_[kLevels] = {};  // ring position of the next sample
  std::int64_t started_ = 0;  // begin()'s clock
  bool timing_ = false;
};

// The most threads the pool gives a work of `work` units, whatever its
// limit.
inline int most_threads_for(std::ptrdiff_t work) { return ThreadPool::get().most_threads_for(work); }

// finish() of a choice when the scope ends (a solve's every way out).
class ChoiceFinish {
 public:
  explicit ChoiceFinish(ThreadChoice& c) : c_(c) {}
  ~ChoiceFinish() { c_.finish(); }
  ChoiceFinish(const ChoiceFinish&) = delete;
  ChoiceFinish& operator=(const ChoiceFinish&) = delete;

 private:
  ThreadChoice& c_;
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
  ThreadPool::get().run_shared(work, [&](int t, int nt) {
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
  ThreadPool::get().run_shared(work, [&](int t, int nt) {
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
