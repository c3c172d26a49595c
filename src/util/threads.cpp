// The solvers' pool of threads (see threads.h).
#include "util/threads.h"

#include <pthread.h>
#include <sched.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <system_error>

namespace pel {

void sleep_while(std::atomic<std::uint32_t>& word, std::uint32_t value) {
#if defined(__linux__)
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  // EINTR and EAGAIN (the word moved already) return to the caller, which
  // tests its condition again.
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
#else
  word.wait(value, std::memory_order_acquire);
#endif
}

void wake_all(std::atomic<std::uint32_t>& word) {
#if defined(__linux__)
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
#else
  word.notify_all();
#endif
}

std::int64_t wait_clock_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {
// OMP_NUM_THREADS's count, 0 when it is not set to a positive number.
int environment_count() {
  if (const char* e = std::getenv("OMP_NUM_THREADS"); e != nullptr && *e != '\0') {
    // The first number of the list (the outermost level).
    char* end = nullptr;
    const long v = std::strtol(e, &end, 10);
    if (end != e && v >= 1) return v > kMaxThreads ? kMaxThreads : static_cast<int>(v);
  }
  return 0;
}
// The processors the process may run on (its affinity mask, else the
// machine's), at least 1.
int allowed_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) >= 1) return CPU_COUNT(&set);
  const unsigned hw = std::thread::hardware_concurrency();
  return hw >= 1 ? static_cast<int>(hw) : 1;
}
}  // namespace

bool thread_count_from_environment() { return environment_count() > 0; }

int default_thread_count() {
  if (const int n = environment_count()) return n;
  const int n = allowed_processors();
  return n > kMaxThreads ? kMaxThreads : n;
}

namespace {
ThreadPool* the_pool = nullptr;
std::vector<std::thread>* forked_workers = nullptr;  // the parent's, never joined
}

ThreadPool& ThreadPool::get() {
  static ThreadPool pool(default_thread_count());
  if (pool.forked_) [[unlikely]]
    pool.restart_after_fork();
  return pool;
}

ThreadPool::ThreadPool(int n) {
  the_pool = this;
  ::pthread_atfork(nullptr, nullptr, &ThreadPool::after_fork_child);
#if defined(__GLIBC__)
  // The workers allocate little (a job's hot loops nothing at all), so they
  // share the main thread's heap: an arena of a worker's own would keep for
  // the rest of the run the pages it once took (a few hundred KB each).
  if (n > 1) ::mallopt(M_ARENA_MAX, 1);
#endif
  adaptive_ = !thread_count_from_environment();
  // Until a solver chooses: the processors other work leaves idle (seen
  // before the workers start, which would count among the threads ready).
  const int idle = adaptive_ ? idle_processors_now() : 0;
  start(n);
  if (adaptive_) set_limit(idle);
}

// In the child of a fork only the forking thread exists.  The handles of the
// parent's workers are left as they are (joining them would wait for ever,
// destroying them ends the process), and the pool starts afresh when next
// asked for.
void ThreadPool::after_fork_child() {
  ThreadPool* p = the_pool;
  if (p == nullptr || p->workers_.empty()) return;
  forked_workers = new std::vector<std::thread>(std::move(p->workers_));
  p->workers_.clear();
  p->forked_ = true;
}

void ThreadPool::restart_after_fork() {
  forked_ = false;
  generation_.store(0);
  pending_.store(0);
  done_waits_.reset();
  const int limit = limit_;
  start(size_);
  set_limit(limit);
}

ThreadPool::~ThreadPool() { stop(); }

void ThreadPool::start(int n) {
  size_ = n < 1 ? 1 : (n > kMaxThreads ? kMaxThreads : n);
  limit_ = size_;
  progress_.reset(size_);
  worker_waits_ = std::vector<WorkerWait>(static_cast<std::size_t>(size_));
  quit_.store(false);
  workers_.reserve(static_cast<std::size_t>(size_ - 1));
  const std::uint64_t g0 = generation_.load();
  for (int t = 1; t < size_; ++t) {
    // A thread the system will not give (a limit on memory or threads)
    // leaves the pool with those it has: the results are the same on any
    // number of threads.
    try {
      workers_.emplace_back([this, t, g0] { worker(t, g0); });
    } catch (const std::system_error&) {
      size_ = limit_ = t;
      break;
    }
  }
}

void ThreadPool::stop() {
  quit_.store(true);
  generation_.store(((generation_.load() >> 32) + 1) << 32, std::memory_order_release);
  for (WorkerWait& w : worker_waits_) w.waits.wake();
  for (std::thread& w : workers_) w.join();
  workers_.clear();
}

void ThreadPool::resize(int n) {
  if (n < 1) n = 1;
  adaptive_ = false;
  limit_ = size_;
  if (n == size_) return;
  stop();
  start(n);
}

void ThreadPool::restart_default() {
  resize(default_thread_count());
  adaptive_ = !thread_count_from_environment();
  if (adaptive_) set_limit(idle_processors_now(awake_workers()));
}

void ThreadPool::dispatch(int nt, void (*call)(void*, int, int), void* ctx) {
  call_ = call;
  ctx_ = ctx;
  pending_.store(nt - 1, std::memory_order_relaxed);
  const std::uint64_t next = ((generation_.load(std::memory_order_relaxed) >> 32) + 1) << 32;
  generation_.store(next | static_cast<std::uint32_t>(nt), std::memory_order_release);
  for (int t = 1; t < nt; ++t) worker_waits_[static_cast<std::size_t>(t)].waits.wake();
  call(ctx, 0, nt);
  done_waits_.wait([this] { return pending_.load(std::memory_order_acquire) == 0; });
}

void ThreadPool::worker(int t, std::uint64_t seen) {
  for (;;) {
    // Spin a while for the next job this thread takes part in (the
    // solvers issue them with little between them), then sleep until one
    // comes; the jobs of fewer threads pass it by.
    std::uint64_t g = seen;
    worker_waits_[static_cast<std::size_t>(t)].waits.wait(
        [&] {
          g = generation_.load(std::memory_order_acquire);
          return g != seen && (t < static_cast<int>(g & 0xffffffffu) || quit_.load(std::memory_order_acquire));
        },
        kIdleSpinNanoseconds);
    seen = g;
    if (quit_.load(std::memory_order_acquire)) return;
    const int nt = static_cast<int>(g & 0xffffffffu);
    call_(ctx_, t, nt);
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) done_waits_.wake();
  }
}

// ---- the choice of threads by time ---------------------------------------------

int idle_processors(int allowed, int runnable) {
  const int others = runnable > 1 ? runnable - 1 : 0;
  const int idle = allowed - others;
  return idle < 1 ? 1 : idle;
}

int idle_processors_now(int own) {
  const int allowed = allowed_processors();
  // "0.52 0.58 0.59 3/467 12345": the fourth field's first number is the
  // threads ready to run now, the reader among them.
  int runnable = 1;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    double l1, l5, l15;
    int r = 0, total = 0;
    if (std::fscanf(f, "%lf %lf %lf %d/%d", &l1, &l5, &l15, &r, &total) == 5 && r >= 1) runnable = r;
    std::fclose(f);
  }
  return idle_processors(allowed, runnable > own ? runnable - own : 1);
}

int ThreadChoice::begin(std::ptrdiff_t work) {
  ThreadPool& pool = ThreadPool::get();
  timing_ = false;
  const int most = most_threads_for(work);
  if (!pool.adaptive()) {
    pool.set_limit(pool.size());
    return most;
  }
  // The idle processors are read at the first piece and before a trial of
  // more threads, not at every piece.
  const bool look = most_ != most || more_trial_due();
  const int n = pick(most, look ? idle_processors_now(pool.awake_workers()) : 0);
  // The most a piece may use leaves the other jobs their own counts by
  // their work; fewer holds every job to that many.
  pool.set_limit(n == most ? pool.size() : n);
  started_ = wait_clock_ns();
  timing_ = true;
  return n;
}

void ThreadChoice::start() { started_ = wait_clock_ns(); }

void ThreadChoice::finish() {
  ThreadPool& pool = ThreadPool::get();
  if (!pool.adaptive() || most_ == 0) return;
  const int n = count_of(level_);
  pool.set_limit(n == most_ ? pool.size() : n);
}

void ThreadChoice::end() {
  if (timing_) record(1e-9 * double(wait_clock_ns() - started_));
}

int ThreadChoice::bottom() const {
  int l = 0;
  while (l + 1 < kLevels && count_of(l) > 1) ++l;
  return l;
}

void ThreadChoice::start_trial(int level, int direction) {
  trying_ = level;
  direction_ = direction;
  nsamples_[level] = 0;
  at_[level] = 0;
}

void ThreadChoice::settle(bool lost) {
  trying_ = -1;
  first_ = false;
  pieces_ = 0;
  if (lost) every_ = every_ < 256 ? 2 * every_ : 256;
}

double ThreadChoice::mean(int level) const {
  const int n = nsamples_[level];
  double sum = 0, top = 0;
  for (int k = 0; k < n; ++k) {
    sum += samples_[level][k];
    top = std::max(top, samples_[level][k]);
  }
  // The slowest piece left out of a full set: one piece another job held
  // up weighs nothing, pieces held up again and again do.
  if (n == kSamples) return (sum - top) / (n - 1);
  return n > 0 ? sum / n : 0.0;
}

int ThreadChoice::next_side() const {
  int side = next_side_;
  if (level_ + side < 0 || level_ + side > bottom()) side = -side;
  return side;
}

bool ThreadChoice::more_trial_due() const {
  return most_ != 0 && trying_ < 0 && !rotate && pieces_ + 1 >= every_ && next_side() < 0;
}

int ThreadChoice::pick(int most, int idle) {
  if (most < 1) most = 1;
  if (most != most_) {
    // The first pick, or another top (a pool of another size): start anew
    // from the largest count the idle processors run, timing it first.
    const bool turns = rotate;
    *this = ThreadChoice();
    rotate = turns;
    most_ = most;
    while (level_ < bottom() && count_of(level_) > idle) ++level_;
    // One thread on a machine with no processor idle is where it stays
    // until the first trial of two, as when settled.
    if (level_ < bottom()) start_trial(level_, 1);
    else first_ = false, next_side_ = -1;
  }
  if (idle > 0) idle_ = idle;
  running_ = trying_ >= 0 ? trying_ : level_;
  if (rotate) {
    running_ = level_ = turn_;
    turn_ = turn_ < bottom() ? turn_ + 1 : 0;
  }
  return count_of(running_);
}

void ThreadChoice::record(double seconds) {
  const int lv = running_;
  if (lv < 0 || most_ == 0 || rotate) return;
  const bool changed = lv != last_level_;
  last_level_ = lv;
  if (changed) return;  // waking threads, caches: not this count's own time
  samples_[lv][at_[lv]] = seconds;
  at_[lv] = (at_[lv] + 1) % kSamples;
  if (nsamples_[lv] < kSamples) ++nsamples_[lv];
  // A piece of a count the choice has moved from (the pieces of one begin()
  // after its trial ended) counts for that count alone.
  if (lv != (trying_ >= 0 ? trying_ : level_)) return;
  const int last = bottom();
  if (trying_ < 0) {
    // Settled: now and then the count beside, fewer and more in turn.
    if (++pieces_ < every_) return;
    pieces_ = 0;
    const int side = next_side();
    next_side_ = -next_side_;
    if (level_ + side < 0 || level_ + side > last) return;
    // More threads than the processors other work leaves this run would
    // wait for the ones the system sets aside: such a trial only costs, and
    // is counted as lost without being run.
    if (side < 0 && count_of(level_ + side) > idle_) {
      settle(true);
      return;
    }
    start_trial(level_ + side, side);
    return;
  }
  const int tried = trying_;
  if (tried == level_) {
    // The first count's own time: then the count beside it.
    if (nsamples_[lv] < kSamples) return;
    const int next = level_ + direction_;
    if (next >= 0 && next <= last) start_trial(next, direction_);
    else settle(false);
    return;
  }
  // Fewer threads must be a little faster, more threads clearly so.
  const double gain = direction_ > 0 ? 0.97 : 0.93;
  const double best = mean(level_);
  if (nsamples_[lv] < kSamples) {
    double sum = 0;
    for (int k = 0; k < nsamples_[lv]; ++k) sum += samples_[lv][k];
    const double bound = first_ && direction_ > 0 ? 1.25 : gain;
    if (sum > bound * kSamples * best) settle(true);  // it cannot win
    return;
  }
  const double m = mean(tried);
  if (m < gain * best) {
    level_ = tried;
    every_ = 32;
  } else if (!(first_ && direction_ > 0 && m < 1.25 * best)) {
    // Lost; in the first descent a count not clearly slower than the best
    // leads on to the next one down.
    settle(!first_);
    return;
  }
  const int next = tried + direction_;
  if (next >= 0 && next <= last) start_trial(next, direction_);
  else settle(false);
}

}  // namespace pel
