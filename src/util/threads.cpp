// The solvers' pool of threads (see threads.h).
#include "util/threads.h"

#include <pthread.h>
#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <system_error>

namespace pel {

int default_thread_count() {
  if (const char* e = std::getenv("OMP_NUM_THREADS"); e != nullptr && *e != '\0') {
    // The first number of the list (the outermost level).
    char* end = nullptr;
    const long v = std::strtol(e, &end, 10);
    if (end != e && v >= 1) return v > kMaxThreads ? kMaxThreads : static_cast<int>(v);
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n >= 1) return n > kMaxThreads ? kMaxThreads : n;
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw >= 1 ? (hw > unsigned(kMaxThreads) ? kMaxThreads : static_cast<int>(hw)) : 1;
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
  start(n);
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
  start(size_);
}

ThreadPool::~ThreadPool() { stop(); }

void ThreadPool::start(int n) {
  size_ = n < 1 ? 1 : (n > kMaxThreads ? kMaxThreads : n);
  progress_.reset(size_);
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
      size_ = t;
      break;
    }
  }
}

void ThreadPool::stop() {
  quit_.store(true);
  generation_.store(((generation_.load() >> 32) + 1) << 32, std::memory_order_release);
  generation_.notify_all();
  for (std::thread& w : workers_) w.join();
  workers_.clear();
}

void ThreadPool::resize(int n) {
  if (n < 1) n = 1;
  if (n == size_) return;
  stop();
  start(n);
}

void ThreadPool::dispatch(int nt, void (*call)(void*, int, int), void* ctx) {
  call_ = call;
  ctx_ = ctx;
  pending_.store(nt - 1, std::memory_order_relaxed);
  const std::uint64_t next = ((generation_.load(std::memory_order_relaxed) >> 32) + 1) << 32;
  generation_.store(next | static_cast<std::uint32_t>(nt), std::memory_order_release);
  generation_.notify_all();
  call(ctx, 0, nt);
  int spins = 0;
  while (pending_.load(std::memory_order_acquire) != 0) cpu_relax(spins);
}

void ThreadPool::worker(int t, std::uint64_t seen) {
  for (;;) {
    // Spin a while for the next job (the solvers issue them back to back),
    // then sleep until the generation moves.
    int spins = 0;
    std::uint64_t g;
    while ((g = generation_.load(std::memory_order_acquire)) == seen && spins < 2048) cpu_relax(spins);
    if (g == seen) {
      generation_.wait(seen, std::memory_order_acquire);
      g = generation_.load(std::memory_order_acquire);
    }
    seen = g;
    if (quit_.load(std::memory_order_acquire)) return;
    const int nt = static_cast<int>(g & 0xffffffffu);
    if (t < nt) {
      call_(ctx_, t, nt);
      pending_.fetch_sub(1, std::memory_order_acq_rel);
    }
  }
}

}  // namespace pel
