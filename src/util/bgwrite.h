// Background writing of large binary output files.
//
// The bytes of a binary file the program writes (heads, drawdowns, cell-by-
// cell budgets) are copied into one of a small pool of buffers sized to the
// model's output (below); a full buffer is handed to one writer thread,
// which puts it at its offset of the file (pwrite) while the run goes on
// formulating and solving.  The run's thread is the only one that fills
// buffers and the only one that waits: for a free buffer when as many as
// the pool allows are in flight (back-pressure) and
// for a stream's last bytes before anything else is done with its file
// (settle), and for output in memory lent to the pool when it is taken
// back (background_reclaim).  The waits are charged to the writing phase of
// the phase timer.
//
// Each stream's bytes reach its file in the order written: one thread
// writes the buffers in the order they were handed over.  A failed write is
// kept in the stream (the first error; the stream's later buffers are not
// written, so what reached the file stays as it was) and returned by the
// next append or settle, for the unit to report through its own fault path.
//
// The thread starts with the first buffer handed over and is joined by
// background_writer_stop() (the unit table's close of every unit) or at the
// process exit.  A child process made by fork() starts its own thread when
// it needs one.  A process that cannot get the pool or the thread
// (short of memory) writes the same bytes at the same offsets on the run's
// thread.  PELAGOR_SYNC_WRITES=1 in the environment switches the writer off:
// units then write on the run's thread through their streams.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace pel {

// One file's share of the writer.  It lives in its unit, which settles it
// before the file is closed.
struct BgStream {
  int fd = -1;
  // Written by the writer thread, read by the run's thread: the errno of the
  // first failed write, 0 while none failed.
  std::atomic<int> error{0};
  // The run's thread's own: bytes were appended since the last settle.
  bool active = false;
  // The error was returned once already (it is not reported twice).
  bool reported = false;
  // Buffers handed over and not yet written (under the writer's lock).
  int pending = 0;
  // The writer's own (under its lock): the bytes [written_from,
  // written_to) it put in the file and has not started the writeback of.
  std::int64_t written_from = 0, written_to = 0;
  // The run's thread's own: where the file holds nothing from (its length
  // once every job so far is done: -1 until the stream's first cut, before
  // which what the file held is not known), and the end of the bytes
  // appended, holes included (see background_append).
  std::int64_t extent = -1, end = 0;
  // Set by the run's thread once a hole was left, read by the writer: a
  // write that fails (the file's size limit, a full device) first gives the
  // file the zeros of the holes before it as far as the file takes them, as
  // writing them would have.
  std::atomic<bool> holes{false};
};

// Whether binary output goes to the background (PELAGOR_SYNC_WRITES is not 1).
bool background_writes_enabled();

// Appends `n` bytes that belong at file offset `offset` of the stream's
// file; 0, or the errno of a failed earlier write of the stream (reported
// once).  May wait for a free buffer.  Whole file blocks of zero bytes of a
// large write that fall where the file holds nothing (past its extent,
// after a cut) take neither a buffer nor a write: they are left as a hole,
// which reads as the same zero bytes, and a hole at the end of the file is
// given its length (the file extended) before the stream settles.
[[nodiscard]] int background_append(BgStream& s, std::int64_t offset, const void* data, std::size_t n);

// Cuts the stream's file at `length` bytes after the bytes appended so far
// reach it (a file emptied for writing: the system's freeing of what it
// held is the writer thread's work, not the run's); 0, or the errno of a
// failed earlier write (reported once).
[[nodiscard]] int background_truncate(BgStream& s, std::int64_t length);

// Hands over the stream's buffer being filled and waits until every byte of
// the stream is in its file; 0, or the errno of a failed write (reported
// once).  Immediate when nothing was appended since the last settle.
[[nodiscard]] int background_settle(BgStream& s);

// Settles every stream (the pool's own account of them), then joins the
// thread.  A later append starts a new one.
void background_writer_stop();

// Whether the writer thread is running (for tests).
bool background_writer_running();

// For tests: while held, the writer thread takes no job (the run's thread
// then waits for buffers as behind a slow disk); another thread lets it go.
void background_writer_hold(bool on);

// For tests: how many times the run's thread has waited for the writer (a
// full pool, a settle, a stop), counted as each wait begins.
std::size_t background_writer_waits();

// The pool: at most kBackgroundBuffers buffers of kBackgroundBufferBytes
// each (48 MiB), of which the run may hold at once only as many as the
// model's output calls for: twice its largest write so far (an array
// record, which goes out while the next is formed), within 4 % of the
// process's resident memory at that write, and at least 1 MiB
// (background_pool_bytes).  A buffer's memory is only touched when it is
// first filled, and a free buffer is taken again before the others, so a
// run holds no more than that; the free buffers of memory lent to the pool
// (below) are taken before any of these.
inline constexpr std::size_t kBackgroundBuffers = 192;
inline constexpr std::size_t kBackgroundBufferBytes = std::size_t(256) << 10;
inline constexpr std::size_t kBackgroundPoolFloor = std::size_t(1) << 20;
// A hole is at least this many bytes of whole blocks (kBackgroundHoleBlock
// bytes each, at multiples of it in the file) of zero bytes.
inline constexpr std::size_t kBackgroundHoleBlock = 4096;
inline constexpr std::size_t kBackgroundHoleMin = std::size_t(64) << 10;

// Memory the run holds and leaves unused for a while (a solver's work
// vectors between its calls, resident all the same) may hold output in
// flight meanwhile, so that the output of a step need not wait for the
// disk while it costs no memory more: background_lend offers the whole
// buffers of [p, p + bytes) (up to kBackgroundLoanBytes; none when binary
// writes are synchronous) and returns the loan, or -1 when nothing was
// lent; background_reclaim takes loans back, all of them at once: output
// still queued in them moves to the pool's own buffers as far as the pool
// allows, and the rest is waited for (charged to the writing phase).  The
// output is moved, never into another loan (one taken back soon after
// would have it copied again).  A lent buffer is taken before
// the pool's own, and the run fills it only while lent.  The memory must
// stay allocated, and its bytes are the writer's, until it is reclaimed.
inline constexpr std::size_t kBackgroundLoans = 32;
inline constexpr std::size_t kBackgroundLoanBytes = std::size_t(32) << 20;
[[nodiscard]] int background_lend(void* p, std::size_t bytes);
void background_reclaim(std::span<const int> loans);

// The loans of one owner, reclaimed at its destruction: declared after the
// memory it lends, it is destroyed first.  A region is known by its start:
// lent once at most, it may be taken back on its own before the others (the
// one used first, so that the writer has the while until the next is used
// to write the others).  The last region lent is the first filled.
class BackgroundLoan {
 public:
  BackgroundLoan() = default;
  BackgroundLoan(const BackgroundLoan&) = delete;
  BackgroundLoan& operator=(const BackgroundLoan&) = delete;
  // The loans go with the memory when its owner is moved (its arrays'
  // storage stays where it is).  An owner is never assigned over: its
  // members before the loan (the memory lent) would be freed while the
  // writer may still write from them.
  BackgroundLoan(BackgroundLoan&& o) noexcept;
  BackgroundLoan& operator=(BackgroundLoan&& o) = delete;
  ~BackgroundLoan();
  // One region more (up to kRegions; the others are not lent), unless the
  // region from p is lent already.
  void lend(void* p, std::size_t bytes);
  // Every region back.
  void reclaim();
  // The regions from these starts back, those of them lent.
  void reclaim(std::initializer_list<const void*> starts);
  bool lent() const { return n_ > 0; }

 private:
  static constexpr int kRegions = 8;
  int ids_[kRegions] = {};
  const void* starts_[kRegions] = {};
  int n_ = 0;
};

// The bytes of buffers the run may hold for a largest write of `largest`
// bytes in a process of `resident` bytes (a multiple of the buffer size).
std::size_t background_pool_bytes(std::size_t largest, std::size_t resident);

// For tests: the bytes of buffers the run may hold now, and the most it has
// held at once since the writer was created.
std::size_t background_writer_capacity();
std::size_t background_writer_most_held();

}  // namespace pel
