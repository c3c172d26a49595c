// The solvers' pool of threads (see threads.h).
#include "util/threads.h"

#include "util/bgwrite.h"

#include "util/units.h"

#include <pthread.h>
#include <sched.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>

#include <climits>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <cmath>
#include <cstdio>
#include <mutex>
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

int processor_count() {
  if (const int n = environment_count()) return n;
  const int n = allowed_processors();
  return n > kMaxThreads ? kMaxThreads : n;
}

int default_thread_count() {
  if (const int n = environment_count()) return n;
  return threads_beside_writer(processor_count(), background_writes_enabled());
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
  bool from_span = false;
  const int idle = idle_processors_now(0, &from_span);
  start(n);
  guess_limit(idle, from_span);
}

void ThreadPool::guess_limit(int idle, bool from_span) {
  if (!adaptive_) return;
  set_limit(idle);
  provisional_ = !from_span;
  guessed_at_ = wait_clock_ns();
}

// A first guess of the idle processors has no span of their counters
// behind it: on a run confined to some processors it is all of them,
// whatever others run there, and on the whole machine it has only the
// threads ready at one moment.  The first job once a span can be judged
// sets the limit from the span, so that the run reads its input and forms
// its first equations on the processors it finds idle.
void ThreadPool::review_limit() {
  if (!adaptive_) {
    provisional_ = false;
    return;
  }
  const std::int64_t now = wait_clock_ns();
  if (now - guessed_at_ < kReviewNanoseconds) return;
  bool from_span = false;
  const int idle = idle_processors_now(awake_workers(), &from_span);
  if (from_span) set_limit(idle);
  else guessed_at_ = now;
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
  processors_ = allowed_processors();
  set_limit(size_);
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
      const int asked = size_;
      size_ = t;
      set_limit(t);
      say_fewer_threads(t, asked);
      break;
    }
  }
}

// Once a process, on the screen: a pool that got fewer threads than it
// asked for runs on those (the results are the same), but a run set up for
// more should know.
void ThreadPool::say_fewer_threads(int got, int asked) {
  static std::atomic<bool> said{false};
  if (said.exchange(true)) return;
  try {
    units().console().write_line(" WARNING: the system started " + std::to_string(got) + " of the " +
                                 std::to_string(asked) + " threads asked for; the run goes on with " +
                                 std::to_string(got));
  } catch (const std::exception&) {
    // short of memory for the line: the run goes on all the same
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
  set_limit(size_);
  if (n == size_) return;
  stop();
  start(n);
}

void ThreadPool::restart_default() {
  resize(default_thread_count());
  adaptive_ = !thread_count_from_environment();
  bool from_span = false;
  const int idle = idle_processors_now(awake_workers(), &from_span);
  guess_limit(idle, from_span);
}

void ThreadPool::dispatch(int nt, void (*call)(void*, int, int), void* ctx) {
  // (run() refuses a call from inside a job: its state is the job's.)
  call_ = call;
  ctx_ = ctx;
  pending_.store(nt - 1, std::memory_order_relaxed);
  const std::uint64_t next = ((generation_.load(std::memory_order_relaxed) >> 32) + 1) << 32;
  generation_.store(next | static_cast<std::uint32_t>(nt), std::memory_order_release);
  for (int t = 1; t < nt; ++t) worker_waits_[static_cast<std::size_t>(t)].waits.wake();
  {
    const JobMark mark;
    call(ctx, 0, nt);
  }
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
        });
    seen = g;
    if (quit_.load(std::memory_order_acquire)) return;
    const int nt = static_cast<int>(g & 0xffffffffu);
    {
      const JobMark mark;
      call_(ctx_, t, nt);
    }
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) done_waits_.wake();
  }
}

// ---- the choice of threads by time ---------------------------------------------

int idle_processors(int allowed, int runnable) {
  const int others = runnable > 1 ? runnable - 1 : 0;
  const int idle = allowed - others;
  return idle < 1 ? 1 : idle;
}

namespace {
// An unsigned decimal number at p (blanks before it skipped), p moved past
// it; false when there is none.
bool read_count(const char*& p, const char* end, std::uint64_t& v) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  if (p == end || *p < '0' || *p > '9') return false;
  v = 0;
  while (p < end && *p >= '0' && *p <= '9') v = 10 * v + std::uint64_t(*p++ - '0');
  return true;
}
}  // namespace

ProcessorTicks processor_ticks(const char* text, std::size_t length, const cpu_set_t* allowed) {
  ProcessorTicks r;
  const char* const end = text + length;
  for (const char* p = text; p < end;) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
    if (eol == nullptr) break;  // a line cut by the end of the text
    std::uint64_t cpu = 0;
    const char* q = p + 3;
    if (eol - p > 3 && std::memcmp(p, "cpu", 3) == 0 && *q >= '0' && *q <= '9' && read_count(q, eol, cpu)) {
      // user nice system idle iowait irq softirq steal (guest, guest_nice:
      // in user and nice already)
      std::uint64_t v[8] = {};
      int got = 0;
      while (got < 8 && read_count(q, eol, v[got])) ++got;
      if (got >= 4) {
        ++r.listed;
        if (allowed == nullptr || (cpu < CPU_SETSIZE && CPU_ISSET(cpu, allowed))) {
          ++r.counted;
          for (int k = 0; k < got; ++k) r.total += v[k];
          r.idle += v[3] + (got > 4 ? v[4] : 0);
        }
      }
    }
    p = eol + 1;
  }
  return r;
}

namespace {
// Whether two readings are of the same set over a span long enough to judge.
bool judged(const ProcessorTicks& before, const ProcessorTicks& after) {
  return before.counted == after.counted && after.counted >= 1 && after.total >= before.total &&
         after.idle >= before.idle && after.total - before.total >= kShortestSpanTicks * std::uint64_t(after.counted);
}
}  // namespace

double unshared_processors(const ProcessorTicks& before, const ProcessorTicks& after, double own_ticks) {
  if (!judged(before, after)) return 0;
  const double span = double(after.total - before.total) / after.counted;  // ticks a processor
  const double busy = double(after.total - before.total) - double(after.idle - before.idle);
  const double others = std::max(0.0, busy - std::max(0.0, own_ticks)) / span;
  return std::max(after.counted - others, 0.0);
}

int free_processors(const ProcessorTicks& before, const ProcessorTicks& after, double own_ticks) {
  if (!judged(before, after)) return 0;
  const int free = static_cast<int>(std::floor(unshared_processors(before, after, own_ticks) + 0.5));
  return std::clamp(free, 1, after.counted);
}

namespace {
// The readings of the idle processors: /proc/stat and /proc/loadavg kept
// open, a buffer for their text and the last reading, all set up once.
struct IdleGauge {
  std::mutex lock;
  int stat = -2, loadavg = -2;  // -2: not opened yet, -1: not there
  pid_t pid = 0;                // of the process whose reading `last` is
  bool have_last = false;
  ProcessorTicks last{};
  double last_own = 0;  // the process's processor time then, ticks
  int figure = 0;       // free_processors() of the last span long enough, 0 none yet
  char text[1 << 16];
};
IdleGauge gauge;

// The text of a file kept open, from its start, in gauge.text; its length
// (0 when it cannot be read).
std::size_t read_kept(int& fd, const char* path) {
  if (fd == -2) fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t n = ::pread(fd, gauge.text, sizeof gauge.text - 1, 0);
  if (n <= 0) return 0;
  gauge.text[n] = '\0';
  return std::size_t(n);
}

// This process's processor time so far (all its threads), clock ticks.
double own_processor_ticks() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  const double s = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                   1e-6 * double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
  const long hz = ::sysconf(_SC_CLK_TCK);
  return s * double(hz > 0 ? hz : 100);
}
}  // namespace

void forget_idle_readings() {
  std::lock_guard<std::mutex> hold(gauge.lock);
  gauge.have_last = false;
  gauge.figure = 0;
}

int idle_processors_now(int own, bool* from_span) {
  if (from_span != nullptr) *from_span = false;
  cpu_set_t set;
  CPU_ZERO(&set);
  const bool masked = sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) >= 1;
  const int allowed = allowed_processors();
  std::lock_guard<std::mutex> hold(gauge.lock);
  // "0.52 0.58 0.59 3/467 12345": the fourth field's first number is the
  // threads ready to run now, the reader among them.
  int runnable = 1;
  if (const std::size_t n = read_kept(gauge.loadavg, "/proc/loadavg")) {
    const char* p = gauge.text;
    const char* const end = p + n;
    for (int field = 0; field < 3 && p < end; ++field) {
      while (p < end && *p != ' ') ++p;
      while (p < end && *p == ' ') ++p;
    }
    std::uint64_t r = 0;
    if (read_count(p, end, r) && r >= 1) runnable = r > 1u << 20 ? 1 << 20 : static_cast<int>(r);
  }
  const int ready = runnable > own ? runnable - own : 1;
  const int by_queue = idle_processors(allowed, ready);
  // The processors' own counters, over the allowed ones (without them, the
  // run queue's figure is all there will be).
  const std::size_t n = read_kept(gauge.stat, "/proc/stat");
  if (n == 0) {
    if (from_span != nullptr) *from_span = true;
    return by_queue;
  }
  const ProcessorTicks now = processor_ticks(gauge.text, n, masked ? &set : nullptr);
  const double own_now = own_processor_ticks();
  // A forked child's processor time starts again from 0: its first
  // reading starts a span of its own.
  const pid_t pid = ::getpid();
  if (pid != gauge.pid) gauge.have_last = false, gauge.figure = 0, gauge.pid = pid;
  if (gauge.have_last) {
    const int f = free_processors(gauge.last, now, own_now - gauge.last_own);
    if (f > 0) {
      gauge.figure = f;
      gauge.last = now;
      gauge.last_own = own_now;
    } else if (now.counted != gauge.last.counted) {
      gauge.have_last = false;  // another set: start again
    }
  }
  if (!gauge.have_last) {
    gauge.have_last = true;
    gauge.last = now;
    gauge.last_own = own_now;
  }
  const bool whole = now.counted >= now.listed;
  if (gauge.figure > 0) {
    if (from_span != nullptr) *from_span = true;
    return whole ? std::min(gauge.figure, by_queue) : gauge.figure;
  }
  if (whole) return by_queue;
  // No span yet on a part of the machine: the threads ready to run may wait
  // for any processor of the machine, and nothing tells whose.  A run
  // confined to some processors (a batch scheduler's cpuset) has them to
  // itself more often than not: all of them, until the first span (the
  // pool's start looks again as soon as one can be judged).
  return now.counted;
}

int ThreadChoice::begin(std::ptrdiff_t work) {
  ThreadPool& pool = ThreadPool::get();
  timing_ = false;
  const int most = most_threads_for(work);
  if (!pool.adaptive()) {
    pool.set_limit(pool.size());
    return most;
  }
  // The idle processors are read at the first piece and before each trial
  // (and each climb to more threads), not at every piece.
  const bool look = most_ != most || wants_idle();
  const int idle = look ? idle_processors_now(pool.awake_workers()) : 0;
  const int n = pick(most, idle);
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
  pieces_ = 0;
  if (first_) {
    // The end of the first descent.  Where it left its first count, that
    // count is timed again soon: its pieces were the first of the run, which
    // the work of the run's start (the system freeing the pages of the
    // files it replaces, say) may have held up.
    first_ = false;
    if (level_ > start_) {
      next_side_ = -1;
      every_ = kRecheck;
    }
    return;
  }
  if (lost) every_ = std::min(kRarest, std::max(kEvery, 2 * every_));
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

bool ThreadChoice::wants_idle() const {
  return most_ != 0 && !rotate && (climb_ >= 0 || (trying_ < 0 && pieces_ + 1 >= every_));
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
    while (level_ < bottom() && !within_reach(count_of(level_), idle)) ++level_;
    start_ = level_;
    // One thread on a machine with no processor idle is where it stays
    // until the first trial of two, as when settled.
    if (level_ < bottom()) start_trial(level_, 1);
    else first_ = false, next_side_ = -1;
  }
  if (idle > 0) idle_ = idle;
  if (climb_ >= 0) {
    // A trial of more threads won: the next count up only while the idle
    // processors, read again now, have it within reach.
    const int next = climb_;
    climb_ = -1;
    if (within_reach(count_of(next), idle_)) start_trial(next, -1);
    else settle(false);
  }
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
    if (side < 0 && !within_reach(count_of(level_ + side), idle_)) {
      settle(true);
      return;
    }
    // On the most threads with every processor they need still idle,
    // nothing has come that fewer would run faster beside: the trial of
    // fewer is put off (counted as lost) until the trials are at their
    // rarest, which still finds a change that the idle processors do not
    // show.
    if (side > 0 && level_ == 0 && every_ < kRarest && within_reach(count_of(0), idle_)) {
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
    const double bound = first_ && direction_ > 0 ? on_down() : gain;
    if (sum > bound * kSamples * best) settle(true);  // it cannot win
    return;
  }
  const double m = mean(tried);
  if (m < gain * best) {
    level_ = tried;
    every_ = kEvery;
  } else if (!(first_ && direction_ > 0 && m < on_down() * best)) {
    // Lost; in the first descent from below the most, a count not clearly
    // slower than the best leads on to the next one down.
    settle(!first_);
    return;
  }
  const int next = tried + direction_;
  if (next < 0 || next > last) {
    settle(false);
  } else if (direction_ < 0) {
    // More threads again: decided at the next pick, once the idle
    // processors have been read.
    trying_ = -1;
    climb_ = next;
  } else {
    start_trial(next, direction_);
  }
}

}  // namespace pel
