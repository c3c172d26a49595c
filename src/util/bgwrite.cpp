// Background writing: the buffer pool, the writer thread and the waits of
// the run's thread.
//
// The pool's buffers, its own and those of memory lent to it, are either
// free, being filled (at most one, by the run's thread, for one stream at a
// time) or queued for the writer thread,
// which takes them in the order handed over.  The queue never holds more
// jobs than there are buffers, so it is a fixed ring; nothing is allocated
// after the pool.
#include "util/bgwrite.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>

#include "util/phasetime.h"
#include "util/threads.h"

namespace pel {
namespace {

constexpr std::size_t kBuffers = kBackgroundBuffers;
constexpr std::size_t kBufferBytes = kBackgroundBufferBytes;
// A busy writer starts the writeback of what it wrote every this many bytes.
constexpr std::int64_t kWritebackEvery = std::int64_t(8) << 20;
// A write of this many bytes or more is copied on the pool's threads, a
// thread for each 256 KiB or so (the pool's grain is 16,384 work units).
constexpr std::size_t kLargeAppend = std::size_t(256) << 10;
constexpr std::ptrdiff_t kCopyWorkPerByte = 16;
// Holes: the file blocks of a large write looked over at once (64 MiB of
// them), and the fewest zero blocks in a row that make one.
constexpr std::size_t kHoleBlock = kBackgroundHoleBlock;
constexpr std::size_t kScanBlocks = std::size_t(64) << 20 >> 12;
constexpr std::size_t kHoleBlocks = kBackgroundHoleMin / kHoleBlock;
constexpr std::size_t kHoleProbe = 64;  // the first bytes of a block that tell it may be zero
static_assert(kBackgroundHoleMin % kHoleBlock == 0 && kHoleBlocks >= 1);

// Loans: memory the run holds and lends for a while (a solver's work
// vectors between its calls).  Loan l's buffers are numbered from
// kBuffers + l * kLoanBuffers.
constexpr std::size_t kLoans = kBackgroundLoans;
constexpr std::size_t kLoanBuffers = kBackgroundLoanBytes / kBackgroundBufferBytes;
constexpr std::size_t kLentBuffers = kLoans * kLoanBuffers;
// A job holds a buffer while queued, so the queue never holds more jobs
// than there are buffers.
constexpr std::size_t kJobs = kBuffers + kLentBuffers;

struct Loan {
  char* base = nullptr;   // its first buffer
  std::size_t count = 0;  // its buffers
  std::size_t out = 0;    // of them taken by the run (filled or queued)
  bool open = false;      // lent: its free buffers may be taken
};

struct Job {
  BgStream* stream = nullptr;
  std::size_t buffer = 0;
  std::size_t length = 0;
  std::int64_t offset = 0;
  bool truncate = false;  // cut the file at `offset` (the buffer holds nothing)
};

struct Writer {
  std::mutex m;
  std::condition_variable work;  // a job was queued, or the thread is to stop
  std::condition_variable done;  // a job was written and its buffer is free
  // under m
  Job queue[kJobs];
  std::size_t head = 0, queued = 0;
  std::size_t free_list[kBuffers];
  std::size_t nfree = 0;
  // the free buffers of open loans, taken before the pool's own
  Loan loans[kLoans];
  std::size_t lent_free[kLentBuffers];
  std::size_t nlent_free = 0;
  // Buffers the run may hold at once (background_pool_bytes), and the most
  // it has held.  nfree - (kBuffers - cap) of the free ones may be taken.
  std::size_t cap = kBackgroundPoolFloor / kBufferBytes;
  std::size_t most_held = 0;
  bool busy = false;      // the thread is writing a job it took from the queue
  bool at_work = false;   // counted in outside_work(): from its first job until the queue is empty
  bool stopping = false;
  bool held = false;      // takes no job until let go (background_writer_hold)
  std::size_t waits = 0;  // times the run's thread waited for the writer (for tests)
  // the run's thread's own
  std::thread* thread = nullptr;
  char* memory = nullptr;  // kBuffers * kBufferBytes, allocated once
  BgStream* fill_owner = nullptr;  // the stream of the buffer being filled, or none
  std::size_t fill_buffer = 0, fill_used = 0;
  std::int64_t fill_offset = 0;    // file offset of the buffer's first byte
  std::size_t largest = 0;         // the largest write so far
  unsigned char zero_block[kScanBlocks];  // of the blocks looked over: 1 for all zero bytes
  // under m: free buffers the run may take now (a loan's, and the pool's
  // own within its cap)
  std::size_t takeable() const { return nlent_free + (nfree + cap > kBuffers ? nfree + cap - kBuffers : 0); }
  // under m: a free buffer (takeable() > 0)
  std::size_t pop() {
    if (nlent_free > 0) {
      const std::size_t b = lent_free[--nlent_free];
      ++loans[(b - kBuffers) / kLoanBuffers].out;
      return b;
    }
    return pop_own();
  }
  // under m: a free buffer of the pool's own (nfree + cap > kBuffers)
  std::size_t pop_own() {
    const std::size_t b = free_list[--nfree];
    if (kBuffers - nfree > most_held) most_held = kBuffers - nfree;
    return b;
  }
  // under m: a buffer free again (a loan's kept out once the loan is reclaimed)
  void release(std::size_t b) {
    if (b < kBuffers) {
      free_list[nfree++] = b;
      return;
    }
    Loan& l = loans[(b - kBuffers) / kLoanBuffers];
    --l.out;
    if (l.open) lent_free[nlent_free++] = b;
  }
  // the bytes of buffer `b`
  char* at(std::size_t b) const {
    if (b < kBuffers) return memory + b * kBufferBytes;
    const std::size_t k = b - kBuffers;
    return loans[k / kLoanBuffers].base + k % kLoanBuffers * kBufferBytes;
  }
};

// Resident bytes of the process (0 where the system does not say).
std::size_t resident_bytes() {
  std::size_t size = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%zu %zu", &size, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  const long page = ::sysconf(_SC_PAGESIZE);
  return resident * static_cast<std::size_t>(page > 0 ? page : 4096);
}

// A write larger than any before: the pool sized again for it (under the
// writer's lock; it only grows, as the process's memory does).
void size_pool(Writer& w, std::size_t n) {
  if (n <= w.largest) return;
  w.largest = n;
  const std::size_t bytes = background_pool_bytes(n, resident_bytes());
  std::lock_guard<std::mutex> lk(w.m);
  w.cap = std::max(w.cap, bytes / kBufferBytes);
  w.done.notify_all();
}

// Created at the first append and never destroyed: the exit handler joins
// its thread, and units destroyed after it still find it.
Writer*& writer_slot() {
  static Writer* w = nullptr;
  return w;
}

Writer& writer() {
  Writer*& w = writer_slot();
  if (!w) {
    w = new Writer;
    // without the pool (a process short of memory) the bytes are written
    // where they are appended
    w->memory = new (std::nothrow) char[kBuffers * kBufferBytes];
    if (w->memory)
      for (std::size_t b = 0; b < kBuffers; ++b) w->free_list[w->nfree++] = b;
  }
  return *w;
}

// Every byte of [p, p + n) at offset `off` of `fd`; 0 or the errno.
int put_all(int fd, const char* p, std::size_t n, std::int64_t off) {
  while (n > 0) {
    const ssize_t k = ::pwrite(fd, p, n, static_cast<off_t>(off));
    if (k < 0) {
      if (errno == EINTR) continue;
      return errno ? errno : EIO;
    }
    if (k == 0) return EIO;
    p += k;
    n -= static_cast<std::size_t>(k);
    off += k;
  }
  return 0;
}

// After a failed write past holes: zero bytes from the file's length to
// `to`, as far as the file takes them (what writing the holes' zeros would
// have left in it); the write's own fault stands.
void zeros_after_failure(int fd, std::int64_t to) {
  static const char zeros[64 << 10] = {};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  for (std::int64_t at = st.st_size; at < to;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(to - at, sizeof zeros));
    const ssize_t k = ::pwrite(fd, zeros, n, static_cast<off_t>(at));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return;
    at += k;
  }
}

// The file cut at `length` bytes; 0 or the errno.
int cut_at(int fd, std::int64_t length) {
  while (::ftruncate(fd, static_cast<off_t>(length)) != 0)
    if (errno != EINTR) return errno ? errno : EIO;
  return 0;
}

// Starts the system's writing of bytes just put in the page cache, and
// does not wait for it.  A file system that writes a file out when it is
// closed (ext4 does so for a file that was truncated and written again, as
// a REPLACE file is) would otherwise start all of it in the close, on the
// run's thread at its end: hundreds of megabytes for a large model.
void start_writeback(int fd, std::int64_t offset, std::size_t length) {
#if defined(__linux__)
  (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  (void)fd, (void)offset, (void)length;
#endif
}

void writer_loop(Writer* w) {
  std::unique_lock<std::mutex> lk(w->m);
  for (;;) {
    w->work.wait(lk, [w] { return (w->queued > 0 && !w->held) || w->stopping; });
    if (w->queued == 0) break;  // stopping, and every job written
    const Job j = w->queue[w->head];
    w->head = (w->head + 1) % kJobs;
    --w->queued;
    w->busy = true;
    // The run's jobs that may run on fewer threads leave the writer a
    // processor while it has output to write.
    if (!w->at_work) {
      w->at_work = true;
      outside_work_begins();
    }
    lk.unlock();
    BgStream& s = *j.stream;
    bool wrote = false;
    // after a failed write the stream's later bytes are not written: the
    // file keeps what reached it
    if (s.error.load(std::memory_order_acquire) == 0) {
      if (j.truncate) {
        if (const int err = cut_at(s.fd, j.offset)) s.error.store(err, std::memory_order_release);
      } else if (const int err = put_all(s.fd, w->at(j.buffer), j.length, j.offset)) {
        if (s.holes.load(std::memory_order_relaxed)) zeros_after_failure(s.fd, j.offset);
        s.error.store(err, std::memory_order_release);
      } else {
        wrote = true;
      }
    }
    lk.lock();
    w->release(j.buffer);  // free at once for the run
    w->done.notify_all();
    // The stream's bytes written since its last writeback start; started
    // when nothing else waits to be written, and by a writer kept busy
    // every kWritebackEvery bytes (else nothing is started while the run
    // keeps it busy, and the system writes the whole file back at its
    // close, on the run's thread), before the run may close the file.
    // (a range that spans a hole left between two writes: nothing there is
    // to be written back)
    if (j.truncate) {
      s.written_from = s.written_to = j.offset;
    } else if (wrote) {
      const std::int64_t end = j.offset + static_cast<std::int64_t>(j.length);
      const bool none = s.written_from == s.written_to;
      s.written_from = none ? j.offset : std::min(s.written_from, j.offset);
      s.written_to = none ? end : std::max(s.written_to, end);
    }
    if (wrote && (w->queued == 0 || s.written_to - s.written_from >= kWritebackEvery)) {
      const std::int64_t from = s.written_from;
      s.written_from = s.written_to;
      lk.unlock();
      start_writeback(s.fd, from, static_cast<std::size_t>(s.written_to - from));
      lk.lock();
    }
    w->busy = false;
    if (w->queued == 0 && w->at_work) {
      w->at_work = false;
      outside_work_ends();
    }
    --s.pending;
    w->done.notify_all();
  }
}

// fork(): the child has no writer thread.  Before the fork the queue is let
// run empty, so no stream of the child waits for bytes only the parent's
// thread would write; the child then starts from a fresh writer (the old
// one's lock and condition variables may name the parent's thread) that
// keeps the pool and the buffer being filled.
void before_fork() {
  Writer* w = writer_slot();
  if (!w) return;
  std::unique_lock<std::mutex> lk(w->m);
  w->done.wait(lk, [w] { return w->queued == 0 && !w->busy; });
  lk.release();  // held over the fork; unlocked on both sides
}

void after_fork_parent() {
  if (Writer* w = writer_slot()) w->m.unlock();
}

void after_fork_child() {
  Writer* old = writer_slot();
  if (!old) return;
  Writer* w = new Writer;
  w->memory = old->memory;
  w->fill_owner = old->fill_owner;
  w->fill_buffer = old->fill_buffer;
  w->fill_used = old->fill_used;
  w->fill_offset = old->fill_offset;
  w->largest = old->largest;
  w->cap = old->cap;
  for (std::size_t b = 0; b < kBuffers; ++b)
    if (!w->fill_owner || b != w->fill_buffer) w->free_list[w->nfree++] = b;
  // (the queue ran empty before the fork: every buffer but the one being
  // filled is free)
  for (std::size_t l = 0; l < kLoans; ++l) {
    w->loans[l] = old->loans[l];
    w->loans[l].out = 0;
    if (!w->loans[l].open) continue;
    for (std::size_t k = 0; k < w->loans[l].count; ++k) {
      const std::size_t b = kBuffers + l * kLoanBuffers + k;
      if (w->fill_owner && b == w->fill_buffer)
        ++w->loans[l].out;
      else
        w->lent_free[w->nlent_free++] = b;
    }
  }
  old->m.unlock();
  writer_slot() = w;  // the old one (its thread handle included) is left as it is
}

// Writes (or cuts the file) on the run's thread where there is no writer thread.
void put_here(BgStream& s, const char* p, std::size_t n, std::int64_t off) {
  if (s.error.load(std::memory_order_acquire) != 0) return;
  if (const int err = put_all(s.fd, p, n, off)) {
    if (s.holes.load(std::memory_order_relaxed)) zeros_after_failure(s.fd, off);
    s.error.store(err, std::memory_order_release);
  }
}
void cut_here(BgStream& s, std::int64_t length) {
  if (s.error.load(std::memory_order_acquire) != 0) return;
  if (const int err = cut_at(s.fd, length)) s.error.store(err, std::memory_order_release);
}

// Starts the writer thread when none runs; false when the system gives none.
bool start_thread(Writer& w) {
  if (w.thread) return true;
  static const bool registered = [] {
    std::atexit([] { background_writer_stop(); });
    ::pthread_atfork(before_fork, after_fork_parent, after_fork_child);
    return true;
  }();
  (void)registered;
  try {
    w.thread = new std::thread(writer_loop, &w);
  } catch (const std::system_error&) {
    return false;  // no thread to be had (a process limit): the run writes itself
  }
  return true;
}

// A job to the writer: a filled buffer, or a cut of the file; done here
// when the system gives no thread.
void queue_job(Writer& w, const Job& j) {
  if (!start_thread(w)) {
    if (j.truncate)
      cut_here(*j.stream, j.offset);
    else
      put_here(*j.stream, w.at(j.buffer), j.length, j.offset);
    std::lock_guard<std::mutex> lk(w.m);
    w.release(j.buffer);
    return;
  }
  std::lock_guard<std::mutex> lk(w.m);
  w.queue[(w.head + w.queued) % kJobs] = j;
  ++w.queued;
  ++j.stream->pending;
  w.work.notify_one();
}

// The buffer being filled goes to the writer (back to the free list when empty).
void hand_over(Writer& w) {
  BgStream* s = w.fill_owner;
  if (!s) return;
  w.fill_owner = nullptr;
  if (w.fill_used == 0) {
    std::lock_guard<std::mutex> lk(w.m);
    w.release(w.fill_buffer);
    return;
  }
  queue_job(w, Job{s, w.fill_buffer, w.fill_used, w.fill_offset});
}

// A free buffer; waits while every one is in flight.
std::size_t take_buffer(Writer& w) {
  std::unique_lock<std::mutex> lk(w.m);
  if (w.takeable() == 0) {
    PhaseScope waiting(Phase::Write);
    ++w.waits;
    w.done.wait(lk, [&w] { return w.takeable() > 0; });
  }
  return w.pop();
}

// Up to `most` more free buffers into `out`, without waiting; how many.
std::size_t take_free_buffers(Writer& w, std::size_t* out, std::size_t most) {
  std::lock_guard<std::mutex> lk(w.m);
  std::size_t n = 0;
  while (n < most && w.takeable() > 0) out[n++] = w.pop();
  return n;
}

// A large write: the rest of the buffer being filled and as many whole
// buffers after it as are free (at least one more when the rest is empty)
// are copied at once on the pool's threads, each thread a contiguous share
// of the bytes; the full buffers then go to the writer in file order and
// a part-filled last one becomes the buffer being filled.  Returns the
// bytes taken (all of them, or the part the free buffers held).
std::size_t append_large(Writer& w, BgStream& s, std::int64_t offset, const char* p, std::size_t n) {
  const std::size_t first = kBufferBytes - w.fill_used;  // room left in the buffer being filled
  std::size_t more[kBuffers];
  std::size_t nmore = 0;
  if (n > first) {
    const std::size_t wanted = std::min((n - first + kBufferBytes - 1) / kBufferBytes, kBuffers);
    nmore = take_free_buffers(w, more, wanted);
    if (nmore == 0 && first == 0) {
      more[0] = take_buffer(w);
      nmore = 1;
    }
  }
  const std::size_t take = std::min(n, first + nmore * kBufferBytes);
  // destination of byte `b` of the bytes taken
  const auto dest = [&](std::size_t b) {
    if (b < first) return w.at(w.fill_buffer) + w.fill_used + b;
    const std::size_t m = b - first;
    return w.at(more[m / kBufferBytes]) + m % kBufferBytes;
  };
  const auto bytes = static_cast<std::ptrdiff_t>(take);
  parallel_ranges(bytes, bytes / kCopyWorkPerByte, [&](std::ptrdiff_t b0, std::ptrdiff_t b1) {
    auto b = static_cast<std::size_t>(b0);
    const auto end = static_cast<std::size_t>(b1);
    while (b < end) {
      // to the end of the destination buffer, or of the share
      const std::size_t in_buffer = b < first ? first - b : kBufferBytes - (b - first) % kBufferBytes;
      const std::size_t k = std::min(end - b, in_buffer);
      std::memcpy(dest(b), p + b, k);
      b += k;
    }
  });
  // the buffer being filled, then the others, in the order of their bytes
  const std::size_t into_first = std::min(take, first);
  w.fill_used += into_first;
  std::size_t left = take - into_first;
  std::int64_t at = offset + static_cast<std::int64_t>(into_first);
  if (w.fill_used == kBufferBytes) hand_over(w);
  for (std::size_t m = 0; m < nmore; ++m) {
    const std::size_t used = std::min(left, kBufferBytes);
    if (used == kBufferBytes) {
      queue_job(w, Job{&s, more[m], used, at});
    } else if (used > 0) {
      // the last, part-filled: the buffer being filled from now on (the one
      // before it is full and handed over)
      w.fill_owner = &s;
      w.fill_buffer = more[m];
      w.fill_used = used;
      w.fill_offset = at;
    } else {
      std::lock_guard<std::mutex> lk(w.m);
      w.release(more[m]);
    }
    left -= used;
    at += static_cast<std::int64_t>(used);
  }
  return take;
}

// The stream's fault, the first time it is asked for.
int take_error(BgStream& s) {
  const int e = s.error.load(std::memory_order_acquire);
  if (e == 0 || s.reported) return 0;
  s.reported = true;
  return e;
}

}  // namespace

bool background_writes_enabled() {
  const char* v = std::getenv("PELAGOR_SYNC_WRITES");
  return !(v && std::string_view(v) == "1");
}

namespace {

// The bytes [p, p + n) at `offset` of the stream, into buffers.
void append_bytes(Writer& w, BgStream& s, std::int64_t offset, const char* p, std::size_t n) {
  if (s.extent >= 0) s.extent = std::max(s.extent, offset + static_cast<std::int64_t>(n));
  while (n > 0) {
    if (w.fill_owner != &s || w.fill_offset + static_cast<std::int64_t>(w.fill_used) != offset) {
      hand_over(w);
      w.fill_buffer = take_buffer(w);
      w.fill_owner = &s;
      w.fill_used = 0;
      w.fill_offset = offset;
    }
    if (n >= kLargeAppend) {
      const std::size_t k = append_large(w, s, offset, p, n);
      offset += static_cast<std::int64_t>(k);
      p += k;
      n -= k;
      continue;
    }
    const std::size_t k = std::min(n, kBufferBytes - w.fill_used);
    std::memcpy(w.at(w.fill_buffer) + w.fill_used, p, k);
    w.fill_used += k;
    offset += static_cast<std::int64_t>(k);
    p += k;
    n -= k;
    if (w.fill_used == kBufferBytes) hand_over(w);
  }
}

// Whether the `n` bytes at `p` are all zero.
bool zero_bytes(const char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    std::uint64_t v[8];
    std::memcpy(v, p + i, sizeof v);
    if ((v[0] | v[1] | v[2] | v[3] | v[4] | v[5] | v[6] | v[7]) != 0) return false;
  }
  for (; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// A large write of a stream whose extent is known: its whole blocks looked
// over on the pool's threads, and every run of at least kHoleBlocks zero
// blocks that starts where the file holds nothing left as a hole; the
// bytes between go to buffers.
void append_with_holes(Writer& w, BgStream& s, std::int64_t offset, const char* p, std::size_t n) {
  constexpr auto block = static_cast<std::int64_t>(kHoleBlock);
  while (n > 0) {
    // the first whole block, and the blocks looked over this time
    const auto lead = static_cast<std::size_t>((block - offset % block) % block);
    const std::size_t nblocks = n > lead ? std::min((n - lead) / kHoleBlock, kScanBlocks) : 0;
    if (nblocks < kHoleBlocks) return append_bytes(w, s, offset, p, n);
    const char* const first = p + lead;
    // First the blocks that may be zero: their first bytes are, in a row
    // long enough for a hole (a record of values has none, and is passed on
    // at the cost of a line of each block); then those looked over whole,
    // on the pool's threads when they are many.
    std::size_t candidates = 0;
    for (std::size_t b = 0; b < nblocks;) {
      std::size_t e = b;
      while (e < nblocks && zero_bytes(first + e * kHoleBlock, kHoleProbe)) ++e;
      const unsigned char maybe = e - b >= kHoleBlocks ? 1 : 0;
      std::fill(w.zero_block + b, w.zero_block + e, maybe);
      candidates += maybe ? e - b : 0;
      if (e < nblocks) w.zero_block[e++] = 0;
      b = e;
    }
    if (candidates == 0) return append_bytes(w, s, offset, p, n);
    const auto look_over = [&](std::ptrdiff_t b0, std::ptrdiff_t b1) {
      for (std::ptrdiff_t b = b0; b < b1; ++b)
        if (w.zero_block[b] != 0 && !zero_bytes(first + b * block, kHoleBlock)) w.zero_block[b] = 0;
    };
    const auto blocks = static_cast<std::ptrdiff_t>(nblocks);
    if (candidates * kHoleBlock < kLargeAppend)
      look_over(0, blocks);
    else
      parallel_ranges(blocks, static_cast<std::ptrdiff_t>(candidates * kHoleBlock) / kCopyWorkPerByte, look_over);
    // runs of zero blocks: the bytes before each hole appended, the hole passed over
    std::size_t taken = 0;  // bytes of p appended or passed over
    for (std::size_t b = 0; b < nblocks;) {
      if (w.zero_block[b] == 0) {
        ++b;
        continue;
      }
      std::size_t e = b;
      while (e < nblocks && w.zero_block[e] != 0) ++e;
      const std::size_t from = lead + b * kHoleBlock, to = lead + e * kHoleBlock;
      // a hole where the file holds nothing once the bytes before it are in
      if (e - b >= kHoleBlocks && s.extent <= offset + static_cast<std::int64_t>(from)) {
        if (from > taken) append_bytes(w, s, offset + static_cast<std::int64_t>(taken), p + taken, from - taken);
        taken = to;
        s.holes.store(true, std::memory_order_relaxed);
      }
      b = e;
    }
    const std::size_t looked = lead + nblocks * kHoleBlock;
    if (looked > taken) append_bytes(w, s, offset + static_cast<std::int64_t>(taken), p + taken, looked - taken);
    offset += static_cast<std::int64_t>(looked);
    p += looked;
    n -= looked;
  }
}

}  // namespace

int background_append(BgStream& s, std::int64_t offset, const void* data, std::size_t n) {
  if (const int e = take_error(s)) return e;
  Writer& w = writer();
  s.active = true;
  const char* p = static_cast<const char*>(data);
  s.end = std::max(s.end, offset + static_cast<std::int64_t>(n));
  if (!w.memory) {
    if (s.extent >= 0) s.extent = std::max(s.extent, s.end);
    put_here(s, p, n, offset);
    return take_error(s);
  }
  size_pool(w, n);
  if (s.extent >= 0 && n >= kLargeAppend)
    append_with_holes(w, s, offset, p, n);
  else
    append_bytes(w, s, offset, p, n);
  return 0;
}

int background_truncate(BgStream& s, std::int64_t length) {
  if (const int e = take_error(s)) return e;
  Writer& w = writer();
  s.active = true;
  s.extent = s.end = length;  // once the cut is done the file holds nothing past it
  if (!w.memory) {
    cut_here(s, length);
    return take_error(s);
  }
  // the bytes appended so far go first: the cut comes after them in the queue
  if (w.fill_owner == &s) hand_over(w);
  // A job holds a buffer while queued, so the queue never outgrows the pool.
  queue_job(w, Job{&s, take_buffer(w), 0, length, true});
  return take_error(s);
}

int background_settle(BgStream& s) {
  if (!s.active) return 0;
  Writer& w = writer();
  if (w.fill_owner == &s) hand_over(w);
  {
    std::unique_lock<std::mutex> lk(w.m);
    if (s.pending > 0) {
      PhaseScope waiting(Phase::Write);
      ++w.waits;
      w.done.wait(lk, [&s] { return s.pending == 0; });
    }
  }
  // A hole at the end of the bytes: the file given their length (nothing of
  // the stream is in flight now).
  if (s.extent >= 0 && s.end > s.extent) {
    const bool failed_before = s.error.load(std::memory_order_acquire) != 0;
    cut_here(s, s.end);
    if (!failed_before && s.error.load(std::memory_order_acquire) != 0) zeros_after_failure(s.fd, s.end);
    s.extent = s.end;
  }
  s.active = false;
  return take_error(s);
}

void background_writer_stop() {
  Writer* w = writer_slot();
  if (!w) return;
  hand_over(*w);
  std::thread* t = nullptr;
  {
    std::unique_lock<std::mutex> lk(w->m);
    if (!w->thread) return;
    if (w->queued > 0 || w->busy) {
      PhaseScope waiting(Phase::Write);
      ++w->waits;
      w->done.wait(lk, [w] { return w->queued == 0 && !w->busy; });
    }
    w->stopping = true;
    w->work.notify_all();
    t = w->thread;
    w->thread = nullptr;
  }
  t->join();
  delete t;
  std::lock_guard<std::mutex> lk(w->m);
  w->stopping = false;
}

void background_writer_hold(bool on) {
  Writer& w = writer();
  std::lock_guard<std::mutex> lk(w.m);
  w.held = on;
  w.work.notify_all();
}

std::size_t background_writer_waits() {
  Writer& w = writer();
  std::lock_guard<std::mutex> lk(w.m);
  return w.waits;
}

std::size_t background_pool_bytes(std::size_t largest, std::size_t resident) {
  // Two of the largest writes, within 4 % of the memory, at least
  // the floor; whole buffers, at most the pool.
  std::size_t bytes = std::min(2 * largest, resident / 25);
  bytes = std::max(bytes, kBackgroundPoolFloor);
  bytes = std::min(bytes / kBufferBytes * kBufferBytes, kBuffers * kBufferBytes);
  return bytes;
}

int background_lend(void* p, std::size_t bytes) {
  if (!background_writes_enabled()) return -1;
  Writer& w = writer();
  const std::size_t count = std::min(bytes / kBufferBytes, kLoanBuffers);
  if (!w.memory || count == 0) return -1;
  std::lock_guard<std::mutex> lk(w.m);
  for (std::size_t l = 0; l < kLoans; ++l) {
    Loan& loan = w.loans[l];
    if (loan.open || loan.out > 0) continue;
    loan.base = static_cast<char*>(p);
    loan.count = count;
    loan.open = true;
    for (std::size_t k = count; k-- > 0;) w.lent_free[w.nlent_free++] = kBuffers + l * kLoanBuffers + k;
    w.done.notify_all();
    return static_cast<int>(l);
  }
  return -1;  // every loan taken: the memory is not lent
}

void background_reclaim(std::span<const int> loans) {
  Writer& w = writer();
  bool any = false, theirs[kLoans] = {};
  for (const int loan : loans)
    if (loan >= 0) any = theirs[static_cast<std::size_t>(loan)] = true;
  if (!any) return;
  const auto ours = [&theirs](std::size_t b) { return b >= kBuffers && theirs[(b - kBuffers) / kLoanBuffers]; };
  // the buffer being filled goes to the writer when it is one of theirs
  if (w.fill_owner && ours(w.fill_buffer)) hand_over(w);
  std::unique_lock<std::mutex> lk(w.m);
  std::size_t out = 0;
  for (std::size_t l = 0; l < kLoans; ++l) {
    if (!theirs[l]) continue;
    assert(w.loans[l].open);
    w.loans[l].open = false;
    out += w.loans[l].out;
  }
  std::size_t kept = 0;
  for (std::size_t k = 0; k < w.nlent_free; ++k)
    if (!ours(w.lent_free[k])) w.lent_free[kept++] = w.lent_free[k];
  w.nlent_free = kept;
  // Output still queued in their buffers moves to the pool's own while the
  // run may take them (a copy is quicker than the disk); the rest, and the
  // buffer being written, are waited for.
  for (std::size_t q = 0; q < w.queued && out > 0; ++q) {
    Job& j = w.queue[(w.head + q) % kJobs];
    if (!ours(j.buffer)) continue;
    if (w.nfree + w.cap <= kBuffers) break;  // none of the pool's own may be taken
    const std::size_t b = w.pop_own();
    if (!j.truncate) std::memcpy(w.at(b), w.at(j.buffer), j.length);
    --w.loans[(j.buffer - kBuffers) / kLoanBuffers].out;
    j.buffer = b;
    --out;
  }
  if (out > 0) {
    PhaseScope waiting(Phase::Write);
    ++w.waits;
    w.done.wait(lk, [&w, &theirs] {
      for (std::size_t l = 0; l < kLoans; ++l)
        if (theirs[l] && w.loans[l].out > 0) return false;
      return true;
    });
  }
  for (std::size_t l = 0; l < kLoans; ++l)
    if (theirs[l]) {
      w.loans[l].base = nullptr;
      w.loans[l].count = 0;
    }
}

BackgroundLoan::BackgroundLoan(BackgroundLoan&& o) noexcept : n_(o.n_) {
  std::copy(o.ids_, o.ids_ + o.n_, ids_);
  std::copy(o.starts_, o.starts_ + o.n_, starts_);
  o.n_ = 0;
}

BackgroundLoan::~BackgroundLoan() { reclaim(); }

void BackgroundLoan::lend(void* p, std::size_t bytes) {
  if (n_ >= kRegions || std::find(starts_, starts_ + n_, p) != starts_ + n_) return;
  const int id = background_lend(p, bytes);
  if (id < 0) return;
  ids_[n_] = id;
  starts_[n_++] = p;
}

void BackgroundLoan::reclaim() {
  if (n_ == 0) return;
  background_reclaim(std::span<const int>(ids_, static_cast<std::size_t>(n_)));
  n_ = 0;
}

void BackgroundLoan::reclaim(std::initializer_list<const void*> starts) {
  int back[kRegions], nback = 0, kept = 0;
  for (int r = 0; r < n_; ++r) {
    if (std::find(starts.begin(), starts.end(), starts_[r]) != starts.end()) {
      back[nback++] = ids_[r];
      continue;
    }
    ids_[kept] = ids_[r];
    starts_[kept++] = starts_[r];
  }
  n_ = kept;
  background_reclaim(std::span<const int>(back, static_cast<std::size_t>(nback)));
}

std::size_t background_writer_capacity() {
  Writer& w = writer();
  std::lock_guard<std::mutex> lk(w.m);
  return w.cap * kBufferBytes;
}

std::size_t background_writer_most_held() {
  Writer& w = writer();
  std::lock_guard<std::mutex> lk(w.m);
  return w.most_held * kBufferBytes;
}

bool background_writer_running() {
  Writer* w = writer_slot();
  return w && w->thread;
}

}  // namespace pel
