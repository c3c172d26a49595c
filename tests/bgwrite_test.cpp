// Binary output written in the background: the files are the bytes a write on
// the run's thread gives, every other operation on a unit sees them all, a
// failed write stops the run naming the file, the run's waits are charged to
// the writing phase, the run holds no more buffers than its pool sized to
// the model allows, and the writer thread ends with the units.
#include "util/bgwrite.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "driver/simmain.h"
#include "support/inproc.h"
#include "support/model.h"
#include "support/pool.h"
#include "support/sanitizer.h"
#include "util/phasetime.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {
namespace {

using test::TempDir;

// PELAGOR_SYNC_WRITES for the scope of one object (for the units opened, and
// the runs started, while it lives).
class SyncWrites {
 public:
  explicit SyncWrites(bool on) {
    if (on) ::setenv("PELAGOR_SYNC_WRITES", "1", 1);
  }
  ~SyncWrites() { ::unsetenv("PELAGOR_SYNC_WRITES"); }
};

// Bytes of a record-like pattern: small header values and large blocks, so
// writes straddle the pool's buffers.
std::string pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// The pieces written: 4-byte values between blocks of up to 2.5 buffers.
std::vector<std::size_t> piece_sizes() {
  return {4, 4, 16, kBackgroundBufferBytes - 10, 4, 4, kBackgroundBufferBytes * 5 / 2, 100, 4,
          kBackgroundBufferBytes, 7};
}

void write_pieces(Unit& u, const std::string& bytes) {
  std::size_t at = 0;
  for (std::size_t n : piece_sizes()) {
    u.write_bytes(bytes.data() + at, n);
    at += n;
  }
}

std::size_t pieces_total() {
  std::size_t t = 0;
  for (std::size_t n : piece_sizes()) t += n;
  return t;
}

class BackgroundWrites : public test::InProcessTest {
 protected:
  Unit& open_ok(int number, const std::string& path, FileStatus st, FileAction act) {
    OpenResult r = units().open(number, path, st, FileForm::Binary, act);
    EXPECT_TRUE(r.unit) << path << ": " << r.error;
    if (!r.unit) throw std::runtime_error("open failed: " + r.error);
    return *r.unit;
  }
};

// ---- every operation waits for the bytes in flight ------------------------------

TEST_F(BackgroundWrites, EveryOtherOperationFindsTheWholeFile) {
  const std::string bytes = pattern(pieces_total(), 1);
  struct Case {
    const char* name;
    // what the run does next; returns the file as then seen
    std::function<std::string(Unit&, const std::string& path)> then;
  };
  const std::vector<Case> cases = {
      {"flush", [this](Unit& u, const std::string& p) { u.flush(); return test::read_file(p); }},
      {"flush_all", [this](Unit&, const std::string& p) {
         units().flush_all();
         return test::read_file(p);
       }},
      {"close", [this](Unit& u, const std::string& p) {
         units().close(u.number());
         return test::read_file(p);
       }},
      {"find_path", [this](Unit& u, const std::string& p) {
         EXPECT_EQ(units().find_path(p), &u);
         return test::read_file(p);
       }},
      {"rewind and read", [this](Unit& u, const std::string& p) {
         u.rewind();
         std::string got(test::read_file(p).size() + 1, '\0');
         const bool whole = u.read_bytes(got.data(), got.size() - 1);
         EXPECT_TRUE(whole);
         EXPECT_TRUE(u.at_eof());
         got.pop_back();
         return got;
       }},
      {"at_eof", [this](Unit& u, const std::string& p) {
         EXPECT_TRUE(u.at_eof());
         return test::read_file(p);
       }},
      {"backspace", [this](Unit& u, const std::string& p) {
         u.backspace();
         return test::read_file(p);
       }},
      {"open on another unit", [this](Unit& u, const std::string& p) {
         Unit& other = open_ok(62, p, FileStatus::Old, FileAction::Read);
         std::string got(pieces_total(), '\0');
         EXPECT_TRUE(other.read_bytes(got.data(), got.size()));
         EXPECT_TRUE(other.at_eof());
         return got;
       }},
      {"the stop path", [this](Unit&, const std::string& p) {
         expect_stop([] { stop_with_listing_message("STOPPED WITH OUTPUT IN FLIGHT"); });
         return test::read_file(p);
       }},
      {"close_all", [this](Unit&, const std::string& p) {
         units().close_all();
         return test::read_file(p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_listing(7);
    const std::string path = dir.file("out.bin");
    Unit& u = open_ok(61, path, FileStatus::Replace, FileAction::ReadWrite);
    write_pieces(u, bytes);
    const std::string got = c.then(u, path);
    EXPECT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes) << "the file differs from the bytes written";
    units().close_all();
    EXPECT_FALSE(background_writer_running()) << "the writer thread ends with the units";
  }
}

TEST_F(BackgroundWrites, FilesAreTheBytesOfWritesOnTheRunsThread) {
  // Two units written by turns, one rewound and rewritten shorter, one read
  // back midway and written on: the same bytes with and without the writer.
  const std::string a = pattern(pieces_total(), 2), b = pattern(3 * kBackgroundBufferBytes + 5, 3);
  auto write_both = [&](const std::string& pa, const std::string& pb) {
    Unit& ua = open_ok(63, pa, FileStatus::Replace, FileAction::ReadWrite);
    Unit& ub = open_ok(64, pb, FileStatus::Replace, FileAction::Write);
    write_pieces(ua, a);
    ub.write_bytes(b.data(), 1000);
    ua.rewind();
    std::int32_t first = 0;
    EXPECT_TRUE(ua.read_i4(first));
    ua.write_bytes(b.data(), kBackgroundBufferBytes + 3);  // continues at the read position, ends the file
    ub.write_bytes(b.data() + 1000, b.size() - 1000);
    for (int n = 0; n < 5000; ++n) ua.write_i4(n);
    units().close_all();
  };
  {
    SyncWrites sync(true);
    write_both(dir.file("a_sync.bin"), dir.file("b_sync.bin"));
  }
  write_both(dir.file("a.bin"), dir.file("b.bin"));
  EXPECT_EQ(dir.read("a.bin").size(), 4 + kBackgroundBufferBytes + 3 + 5000 * 4);
  EXPECT_TRUE(dir.read("a.bin") == dir.read("a_sync.bin"));
  EXPECT_TRUE(dir.read("b.bin") == dir.read("b_sync.bin"));
  EXPECT_TRUE(dir.read("b.bin") == b);
}

// ---- zero blocks left as holes ---------------------------------------------------------

// `n` bytes of the pattern with the ranges [from, to) of zero bytes.
std::string with_zeros(std::size_t n, std::vector<std::pair<std::size_t, std::size_t>> zeros, unsigned seed) {
  std::string s = pattern(n, seed);
  for (auto [from, to] : zeros) std::fill(s.begin() + static_cast<std::ptrdiff_t>(from), s.begin() + static_cast<std::ptrdiff_t>(to), '\0');
  return s;
}

// Bytes of the file's blocks on the disk (st_blocks are of 512 bytes).
std::uintmax_t stored_bytes(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? std::uintmax_t(st.st_blocks) * 512 : 0;
}

// Whether a file of this folder keeps a hole (some file systems store the
// zero bytes all the same).
bool folder_keeps_holes(const TempDir& dir) {
  const std::string probe = dir.file("probe.bin");
  const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (fd < 0) return false;
  const char one = 1;
  const bool wrote = ::pwrite(fd, &one, 1, 8 << 20) == 1;
  ::fsync(fd);
  ::close(fd);
  const bool holes = wrote && stored_bytes(probe) < (std::uintmax_t(1) << 20);
  std::remove(probe.c_str());
  return holes;
}

TEST_F(BackgroundWrites, ZeroBlocksOfLargeWritesReadBackAsWrittenAndAreLeftAsHoles) {
  // Records with runs of zero bytes written through a unit (a 4-byte header
  // first, so the records stand off the file's blocks): the file read back
  // through the unit, the file on the disk and the one written on the run's
  // thread are the bytes written, the file's length included when a run of
  // zeros ends it; a long run takes no room on the disk.
  constexpr std::size_t KiB = 1024, MiB = KiB * KiB;
  struct Case {
    const char* name;
    std::vector<std::string> writes;
    bool sparse;  // a run long enough to leave a hole
  };
  const std::string header(4, '\7');
  // zero from 100 KiB to 900 KiB but for the last byte of the file's 50th
  // block (the record stands 4 bytes into the file)
  std::string one_late_byte = with_zeros(MiB, {{100 * KiB, 900 * KiB}}, 26);
  one_late_byte[50 * 4096 - 1 - 4] = 1;
  const Case cases[] = {
      {"a run inside a record", {header, with_zeros(MiB, {{200 * KiB, 600 * KiB}}, 21), header}, true},
      {"a run ending the file", {header, with_zeros(MiB, {{300 * KiB, MiB}}, 22)}, true},
      {"a record of zeros, then a small write", {header, std::string(2 * MiB, '\0'), header}, true},
      {"a record of zeros ending the file", {header, std::string(3 * MiB + 100, '\0')}, true},
      {"a record of zeros ending the file on a block", {header, std::string(2 * MiB - 4, '\0')}, true},
      {"a run too short for a hole", {header, with_zeros(MiB, {{100 * KiB, 140 * KiB}}, 23)}, false},
      {"runs of every length across buffers",
       {header, with_zeros(3 * MiB, {{10, 70 * KiB}, {256 * KiB - 5, 256 * KiB + 80 * KiB}, {MiB, MiB + 63 * KiB},
                                     {2 * MiB - 1, 3 * MiB - 3}}, 24),
        std::string(5, '\0')},
       true},
      {"small writes of zeros", {header, std::string(200 * KiB, '\0'), std::string(200 * KiB, '\0')}, false},
      {"a run with one byte at the end of a block", {header, one_late_byte}, true},
  };
  const bool holes = folder_keeps_holes(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    for (const std::string& w : c.writes) bytes += w;
    auto write_all = [&](const std::string& path) {
      Unit& u = open_ok(61, path, FileStatus::Replace, FileAction::ReadWrite);
      for (const std::string& w : c.writes) u.write_bytes(w.data(), w.size());
      return &u;
    };
    {
      SyncWrites sync(true);
      write_all(dir.file("sync.bin"));
      units().close_all();
    }
    Unit& u = *write_all(dir.file("out.bin"));
    u.rewind();
    std::string back(bytes.size() + 1, '\1');
    EXPECT_TRUE(u.read_bytes(back.data(), bytes.size()));
    EXPECT_TRUE(u.at_eof());
    back.pop_back();
    EXPECT_TRUE(back == bytes) << "read back through the unit";
    units().close_all();
    const std::string got = dir.read("out.bin");
    EXPECT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes) << "the file differs from the bytes written";
    EXPECT_TRUE(got == dir.read("sync.bin"));
    if (holes && background_writes_enabled()) {
      const int fd = ::open(dir.file("out.bin").c_str(), O_RDONLY);
      ::fsync(fd);
      ::close(fd);
      if (c.sparse)
        EXPECT_LT(stored_bytes(dir.file("out.bin")), bytes.size()) << "no hole was left";
      else
        EXPECT_GE(stored_bytes(dir.file("out.bin")), bytes.size() / 4096 * 4096);
    }
  }
}

TEST_F(BackgroundWrites, ZeroBlocksOverBytesTheFileHoldsAreWritten) {
  // A stream over a file that holds bytes: zeros written where it holds
  // them (before any cut, where what it holds is not known, and before the
  // length it was cut to), a hole only past that length.
  if (!background_writes_enabled()) GTEST_SKIP() << "binary writes are synchronous here (PELAGOR_SYNC_WRITES)";
  constexpr std::size_t MiB = std::size_t(1) << 20;
  const std::string old = pattern(4 * MiB, 25), zeros(MiB, '\0');
  struct Case {
    const char* name;
    std::int64_t cut;  // the stream's first act: a cut at this length (-1: none)
    std::int64_t at;   // then a megabyte of zeros here
    std::size_t length;  // the file's length after
  };
  const Case cases[] = {
      {"no cut: over the old bytes", -1, 1 * MiB, 4 * MiB},
      {"no cut: past them", -1, 4 * MiB, 5 * MiB},
      {"before the cut's length", 3 * MiB, 1 * MiB, 3 * MiB},
      {"across the cut's length", 3 * MiB, 2 * MiB + 4096 * 3, 3 * MiB + 4096 * 3},
      {"past the cut's length", 2 * MiB, 2 * MiB + 100, 3 * MiB + 100},
      {"past a hole after the cut", 1 * MiB, 3 * MiB, 4 * MiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("old.bin");
    dir.write("old.bin", old);
    std::string expect = old.substr(0, c.cut >= 0 ? static_cast<std::size_t>(c.cut) : old.size());
    if (expect.size() < c.length) expect.resize(c.length, '\0');
    std::copy(zeros.begin(), zeros.end(), expect.begin() + c.at);
    ASSERT_EQ(expect.size(), c.length);
    BgStream s;
    s.fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(s.fd, 0);
    if (c.cut >= 0) {
      EXPECT_EQ(background_truncate(s, c.cut), 0);
    }
    EXPECT_EQ(background_append(s, c.at, zeros.data(), zeros.size()), 0);
    EXPECT_EQ(background_settle(s), 0);
    ::close(s.fd);
    const std::string got = dir.read("old.bin");
    EXPECT_EQ(got.size(), expect.size());
    EXPECT_TRUE(got == expect) << "the file differs from the bytes it should hold";
  }
}

// The bytes written at `at` of the stream and of `file`, the bytes the
// stream's file is to hold (the writer's fault, or 0).
int write_both(BgStream& s, std::string& file, std::size_t at, const std::string& bytes) {
  if (file.size() < at + bytes.size()) file.resize(at + bytes.size(), '\0');
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
  return background_append(s, static_cast<std::int64_t>(at), bytes.data(), bytes.size());
}
// The stream and `file` cut at `length`.
int cut_both(BgStream& s, std::string& file, std::size_t length) {
  file.resize(length, '\0');
  return background_truncate(s, static_cast<std::int64_t>(length));
}

TEST_F(BackgroundWrites, AnyMixOfWritesCutsAndLoansGivesTheFileOfPlainWrites) {
  // Random sequences on a stream over a file that holds bytes already:
  // writes at its end, back over what it holds and past its end, of every
  // size with runs of zeros in them; cuts shorter and longer than the file;
  // settles between; memory lent to the pool, taken back and scribbled over.
  // The file is the one the same writes give done in place, byte for byte.
  if (!background_writes_enabled()) GTEST_SKIP() << "binary writes are synchronous here (PELAGOR_SYNC_WRITES)";
  constexpr std::size_t KiB = 1024, MiB = KiB * KiB;
  std::uint32_t x = 12345;
  auto next = [&x](std::size_t n) {
    x = x * 1664525u + 1013904223u;
    return n == 0 ? 0 : static_cast<std::size_t>((x >> 8) % n);
  };
  std::vector<char> region(6 * MiB);
  for (unsigned seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE("sequence " + std::to_string(seed));
    x = seed * 7919u;
    std::string file = pattern(next(3 * MiB), seed);
    dir.write("mix.bin", file);
    BgStream s;
    s.fd = ::open(dir.file("mix.bin").c_str(), O_WRONLY);
    ASSERT_GE(s.fd, 0);
    BackgroundLoan loan;
    std::size_t at = 0;  // where the next write in order goes
    if (next(3) != 0) {
      at = next(file.size() + MiB);
      ASSERT_EQ(cut_both(s, file, at), 0);
    }
    for (int op = 0; op < 24; ++op) {
      const std::size_t kind = next(100);
      if (kind < 70) {
        const std::size_t size_kind = next(3);
        const std::size_t n = size_kind == 0 ? 1 + next(64) : size_kind == 1 ? 1 + next(300 * KiB) : 256 * KiB + next(3 * MiB);
        std::string bytes = pattern(n, seed * 100 + static_cast<unsigned>(op));
        for (std::size_t z = next(4); z-- > 0;) {
          const std::size_t from = next(n), len = next(2) ? next(n) : 64 * KiB + next(200 * KiB);
          std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, from + len)), '\0');
        }
        if (kind >= 55) at = next(file.size() + MiB);  // back over the file, or past its end
        ASSERT_EQ(write_both(s, file, at, bytes), 0);
        at += n;
      } else if (kind < 80) {
        at = next(file.size() + 512 * KiB);
        ASSERT_EQ(cut_both(s, file, at), 0);
      } else if (kind < 88) {
        ASSERT_EQ(background_settle(s), 0);
      } else if (!loan.lent()) {
        const std::size_t off = next(100);
        loan.lend(region.data() + off, next(region.size() - off));
      } else {
        loan.reclaim();
        std::fill(region.begin(), region.end(), static_cast<char>(seed));
      }
    }
    loan.reclaim();
    std::fill(region.begin(), region.end(), 'z');
    ASSERT_EQ(background_settle(s), 0);
    ::close(s.fd);
    const std::string got = dir.read("mix.bin");
    EXPECT_EQ(got.size(), file.size());
    EXPECT_TRUE(got == file) << "the file differs from the bytes written in place";
  }
}

TEST_F(BackgroundWrites, RegionsLentTogetherAndTakenBackOneByOneOrInSetsLeaveTheFileOfPlainWrites) {
  // One owner lends several regions and takes them back by their starts,
  // one at a time, some together or all at once, lending them again (a
  // region lent already is skipped), with the writer held for a while now
  // and then so that output still queued in the regions is moved or waited
  // for.  A region back with its owner is scribbled over at once.  The file
  // is the one the same writes give done in place, byte for byte, and the
  // run never holds more of the pool's own buffers than the pool allows.
  if (!background_writes_enabled()) GTEST_SKIP() << "binary writes are synchronous here (PELAGOR_SYNC_WRITES)";
  constexpr std::size_t KiB = 1024, MiB = KiB * KiB, B = kBackgroundBufferBytes;
  std::uint32_t x = 4242;
  auto next = [&x](std::size_t n) {
    x = x * 1664525u + 1013904223u;
    return n == 0 ? 0 : static_cast<std::size_t>((x >> 8) % n);
  };
  constexpr std::size_t kRegions = 4;
  std::vector<char> memory(kRegions * 3 * MiB);
  // the writer let go whenever the run waits for it
  std::atomic<bool> finished{false};
  std::atomic<std::size_t> held_at{0};
  std::atomic<bool> held{false};
  std::thread letting_go([&] {
    while (!finished) {
      if (held && background_writer_waits() != held_at) {
        held = false;
        background_writer_hold(false);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    background_writer_hold(false);
  });
  // (also when an assertion leaves the test)
  struct Join {
    std::atomic<bool>& finished;
    std::thread& t;
    ~Join() {
      finished = true;
      t.join();
    }
  } join{finished, letting_go};
  for (unsigned seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("sequence " + std::to_string(seed));
    x = seed * 104729u;
    std::string file = pattern(next(2 * MiB), seed);
    dir.write("regions.bin", file);
    BgStream s;
    s.fd = ::open(dir.file("regions.bin").c_str(), O_WRONLY);
    ASSERT_GE(s.fd, 0);
    char* start[kRegions];
    std::size_t size[kRegions];
    bool lent[kRegions] = {};
    for (std::size_t r = 0; r < kRegions; ++r) {
      start[r] = memory.data() + r * 3 * MiB + next(100);
      // a few smaller than a buffer (not lent)
      size[r] = next(8) == 0 ? next(B) : B + next(2 * MiB);
    }
    const auto scribble = [&](std::size_t r) {
      if (!lent[r]) std::fill(start[r], start[r] + size[r], static_cast<char>('a' + r + seed));
    };
    BackgroundLoan loan;
    std::size_t at = file.size();
    for (int op = 0; op < 60; ++op) {
      const std::size_t kind = next(100);
      if (kind < 50) {
        const std::size_t size_kind = next(3);
        const std::size_t n = size_kind == 0 ? 1 + next(64) : size_kind == 1 ? 1 + next(300 * KiB) : 256 * KiB + next(2 * MiB);
        const std::string bytes = pattern(n, seed * 1000 + static_cast<unsigned>(op));
        if (next(5) == 0) at = next(file.size() + 256 * KiB);  // back over the file, or past its end
        ASSERT_EQ(write_both(s, file, at, bytes), 0);
        at += n;
      } else if (kind < 56) {
        at = next(file.size() + 256 * KiB);
        ASSERT_EQ(cut_both(s, file, at), 0);
      } else if (kind < 60) {
        ASSERT_EQ(background_settle(s), 0);
      } else if (kind < 66) {
        if (!held) {
          held_at = background_writer_waits();
          held = true;
          background_writer_hold(true);
        }
      } else if (kind < 80) {
        // lent in turn; some lent twice (the second is skipped)
        for (std::size_t r = next(kRegions), k = 1 + next(kRegions); k-- > 0; r = (r + 1) % kRegions) {
          loan.lend(start[r], size[r]);
          lent[r] = lent[r] || size[r] >= B;
        }
      } else if (kind < 95) {
        const std::size_t a = next(kRegions), b = (a + 1 + next(kRegions - 1)) % kRegions;
        const std::size_t c = (b + 1) % kRegions == a ? (a + 1) % kRegions : (b + 1) % kRegions;
        switch (next(3)) {
          case 0:
            loan.reclaim({start[a]});
            lent[a] = false;
            scribble(a);
            break;
          case 1:
            loan.reclaim({start[a], start[b]});
            lent[a] = lent[b] = false;
            scribble(a), scribble(b);
            break;
          default:
            loan.reclaim({start[c], start[a], start[b], start[a]});
            lent[a] = lent[b] = lent[c] = false;
            scribble(a), scribble(b), scribble(c);
            break;
        }
      } else {
        loan.reclaim();
        for (std::size_t r = 0; r < kRegions; ++r) lent[r] = false, scribble(r);
      }
      bool any = false;
      for (bool l : lent) any = any || l;
      EXPECT_EQ(loan.lent(), any);
    }
    loan.reclaim();
    std::fill(memory.begin(), memory.end(), 'z');
    ASSERT_EQ(background_settle(s), 0);
    ::close(s.fd);
    const std::string got = dir.read("regions.bin");
    EXPECT_EQ(got.size(), file.size());
    EXPECT_TRUE(got == file) << "the file differs from the bytes written in place";
  }
  EXPECT_LE(background_writer_most_held(), background_writer_capacity());
}

TEST_F(BackgroundWrites, MoreUnitsThanBuffersTakeTurns) {
  // Each unit written in turn holds the buffer being filled; none is kept
  // from the others, and the pool is not outgrown.
  const int n = static_cast<int>(kBackgroundBuffers) + 4;
  const std::size_t chunk = kBackgroundBufferBytes / 3 + 1;
  std::vector<std::string> expect(static_cast<std::size_t>(n));
  for (int u = 0; u < n; ++u) open_ok(70 + u, dir.file("f" + std::to_string(u)), FileStatus::Replace, FileAction::Write);
  for (int round = 0; round < 6; ++round)
    for (int u = 0; u < n; ++u) {
      const std::string piece = pattern(chunk, static_cast<unsigned>(round * 100 + u));
      units().get(70 + u)->write_bytes(piece.data(), piece.size());
      expect[static_cast<std::size_t>(u)] += piece;
    }
  EXPECT_TRUE(background_writer_running());
  units().close_all();
  EXPECT_FALSE(background_writer_running());
  for (int u = 0; u < n; ++u) EXPECT_TRUE(dir.read("f" + std::to_string(u)) == expect[static_cast<std::size_t>(u)]) << u;
}

TEST_F(BackgroundWrites, SyncSwitchAndTextUnitsLeaveTheThreadAlone) {
  const std::string bytes = pattern(pieces_total(), 4);
  {
    SyncWrites sync(true);
    write_pieces(open_ok(65, dir.file("s.bin"), FileStatus::Replace, FileAction::Write), bytes);
  }
  units().get(65)->flush();
  Unit& text = *units().open(66, dir.file("t.txt"), FileStatus::Replace, FileForm::Formatted, FileAction::Write).unit;
  text.write(bytes);
  EXPECT_FALSE(background_writer_running());
  units().close_all();
  EXPECT_TRUE(dir.read("s.bin") == bytes);
  EXPECT_TRUE(dir.read("t.txt") == bytes);
}

// Holds the writer (a slow disk) and returns a thread that lets it go 20 ms
// after the run waits for it, the run's waits having been `waits_before`
// at the hold; after a minute in any case, so that a run that never waits
// fails its checks instead of hanging.
std::thread hold_writer_until_the_run_waits(std::size_t waits_before) {
  background_writer_hold(true);
  return std::thread([waits_before] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (background_writer_waits() == waits_before && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    background_writer_hold(false);
  });
}

// While the writer has output to write it counts as the run's work outside
// the pool (the pool's jobs that may run on fewer threads leave it a
// processor), and no longer once everything is written.
TEST_F(BackgroundWrites, TheWriterCountsAsWorkOutsideThePoolWhileItWrites) {
  if (!background_writes_enabled()) GTEST_SKIP() << "binary writes are synchronous here (PELAGOR_SYNC_WRITES)";
  EXPECT_EQ(outside_work(), 0);
  const std::string block = pattern(kBackgroundBufferBytes, 9);
  Unit& u = open_ok(68, dir.file("busy.bin"), FileStatus::Replace, FileAction::Write);
  std::atomic<bool> done{false};
  std::atomic<int> most{0};
  std::thread watch([&] {
    while (!done.load()) most.store(std::max(most.load(), outside_work()));
  });
  for (int k = 0; k < 256; ++k) u.write_bytes(block.data(), block.size());
  u.flush();
  done.store(true);
  watch.join();
  EXPECT_EQ(most.load(), 1) << "the writer at work was never counted";
  EXPECT_EQ(outside_work(), 0) << "the writer is still counted with nothing left to write";
  EXPECT_EQ(dir.read("busy.bin").size(), 256 * block.size());
}

TEST_F(BackgroundWrites, WaitsOfTheRunAreChargedToWriting) {
  // Output written inside another phase: the run's thread copies, and the
  // time it waits for the writer (a full pool, the flush) is writing.
  // The writer is held (a slow disk) until the run, having filled the
  // pool, waits for it, however slowly the run's thread copies.
  // (Let go after a minute in any case, so a run that never waits fails
  // the check below instead of hanging.)
  if (!background_writes_enabled()) GTEST_SKIP() << "binary writes are synchronous here (PELAGOR_SYNC_WRITES)";
  const std::string block = pattern(kBackgroundBufferBytes, 5);
  Unit& u = open_ok(67, dir.file("big.bin"), FileStatus::Replace, FileAction::Write);
  phase_timing_start();
  const std::size_t waits_before = background_writer_waits();
  std::thread letting_go = hold_writer_until_the_run_waits(waits_before);
  {
    PhaseScope solving(Phase::Solve);
    for (std::size_t k = 0; k < 2 * kBackgroundBuffers; ++k) u.write_bytes(block.data(), block.size());
    u.flush();
  }
  letting_go.join();
  phase_timing_stop();
  EXPECT_GT(phase_seconds()[static_cast<std::size_t>(Phase::Write)], 0.0);
  EXPECT_EQ(dir.read("big.bin").size(), 2 * kBackgroundBuffers * block.size());
}

// ---- memory lent to the pool ----------------------------------------------------------

TEST_F(BackgroundWrites, LentMemoryHoldsOutputUntilItIsTakenBack) {
  // A region lent to the pool takes the run's output before the pool's own
  // buffers.  Taking it back (or its owner's end) while the writer is held
  // (a slow disk) moves the output still in it to the pool's own buffers as
  // far as the pool allows, and waits for the rest; after that the region is
  // its owner's again: bytes scribbled over it, and output written after,
  // leave the file as written.
  if (!background_writes_enabled()) GTEST_SKIP() << "binary writes are synchronous here (PELAGOR_SYNC_WRITES)";
  constexpr std::size_t B = kBackgroundBufferBytes;
  struct Case {
    const char* name;
    std::size_t region, misalign;  // the region's bytes, and its start past an aligned one
    std::size_t written;           // bytes written while the writer is held
    bool owner_ends;               // taken back by the owner's end rather than reclaim()
    bool lends;                    // whether the region holds a whole buffer
  };
  const Case cases[] = {
      {"the output within the loan", 8 * B, 0, 6 * B + 17, false, true},
      {"a region off the alignment", 3 * B + 100, 3, 2 * B, false, true},
      {"the output beyond the loan", 2 * B, 0, 7 * B + 5, false, true},
      {"taken back at the owner's end", 4 * B, 0, 3 * B, true, true},
      {"more in the loan than the pool's own hold", 24 * B, 0, 20 * B, false, true},
      {"a region smaller than a buffer", B - 1, 0, 2 * B, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> memory(c.region + c.misalign + 64, '\0');
    char* const region = memory.data() + c.misalign;
    const std::string bytes = pattern(c.written, 31), after = pattern(3 * B + 9, 32);
    Unit& u = open_ok(69, dir.file("lent.bin"), FileStatus::Replace, FileAction::Write);
    // the writer held until the region is back, or the run waits for it
    std::atomic<bool> back{false};
    const std::size_t waits_before = background_writer_waits();
    background_writer_hold(true);
    std::thread letting_go([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!back && background_writer_waits() == waits_before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      background_writer_hold(false);
    });
    {
      BackgroundLoan loan;
      loan.lend(region, c.region);
      EXPECT_EQ(loan.lent(), c.lends);
      u.write_bytes(bytes.data(), 4);
      u.write_bytes(bytes.data() + 4, bytes.size() - 4);
      if (c.lends && c.written + B <= c.region) {
        // the output went to the region's buffers (the first may hold the
        // cut of the file at its first write; a larger output reuses them)
        bool found = false;
        for (std::size_t at = 0; at + B <= c.region && !found; at += B)
          found = std::memcmp(region + at, bytes.data(), 64) == 0;
        EXPECT_TRUE(found) << "the region holds none of the output";
      }
      if (!c.owner_ends) {
        // with room for all of it in the pool's own, taking it back waits for nothing
        const bool room = c.written + 2 * B <= background_writer_capacity() && c.written + B <= c.region;
        const std::size_t waits = background_writer_waits();
        loan.reclaim();
        EXPECT_FALSE(loan.lent());
        if (room) {
          EXPECT_EQ(background_writer_waits(), waits) << "the output was waited for, not moved";
        }
      }
    }
    std::fill(memory.begin(), memory.end(), 'x');
    back = true;
    letting_go.join();
    u.write_bytes(after.data(), after.size());
    std::fill(memory.begin(), memory.end(), 'y');
    units().close_all();
    const std::string got = dir.read("lent.bin");
    EXPECT_EQ(got.size(), bytes.size() + after.size());
    EXPECT_TRUE(got == bytes + after) << "the file differs from the bytes written";
  }
}

TEST_F(BackgroundWrites, NothingIsLentWhenWritesAreSynchronous) {
  SyncWrites sync(true);
  std::vector<char> memory(4 * kBackgroundBufferBytes);
  EXPECT_EQ(background_lend(memory.data(), memory.size()), -1);
}

// The pool the run may hold is sized to the model's output: two of its
// largest writes (an array record and the one after it), within 4 % of
// the process's memory, at least 1 MiB, at most the 48 MiB of the buffers,
// in whole buffers.
TEST(BackgroundPool, IsSizedToTheLargestWriteWithinAShareOfTheMemory) {
  constexpr std::size_t MiB = std::size_t(1) << 20, buffer = kBackgroundBufferBytes;
  struct Case {
    std::size_t largest, resident, bytes;
  };
  const Case cases[] = {
      {4000000, 400 * MiB, 8000000 / buffer * buffer},   // a million-cell record in a 400 MiB run
      {4000000, 130 * MiB, 130 * MiB / 25 / buffer * buffer},  // the same in a 130 MiB run: its share
      {40, 20 * MiB, MiB},                                     // small records: the floor
      {40, 0, MiB},                                            // memory unknown
      {100000000, 8000 * MiB, kBackgroundBuffers * buffer},    // at most the pool
  };
  for (const Case& c : cases)
    EXPECT_EQ(background_pool_bytes(c.largest, c.resident), c.bytes) << c.largest << " bytes in " << c.resident;
}

// However far the run's writes get ahead of a slow disk, it holds no more
// buffers than its pool allows; it waits for the writer instead.
TEST_F(BackgroundWrites, TheRunHoldsNoMoreThanItsPool) {
  if (!background_writes_enabled()) GTEST_SKIP() << "binary writes are synchronous here (PELAGOR_SYNC_WRITES)";
  const std::string record = pattern(3 * kBackgroundBufferBytes + 100, 11);
  Unit& u = open_ok(68, dir.file("held.bin"), FileStatus::Replace, FileAction::Write);
  const std::size_t waits_before = background_writer_waits();
  std::thread letting_go = hold_writer_until_the_run_waits(waits_before);
  const int records = static_cast<int>(kBackgroundBuffers / 3) + 4;  // more than every buffer of the pool
  for (int k = 0; k < records; ++k) u.write_bytes(record.data(), record.size());
  u.flush();
  letting_go.join();
  EXPECT_GT(background_writer_waits(), waits_before) << "the run never waited for the writer";
  const std::size_t cap = background_writer_capacity();
  EXPECT_LE(background_writer_most_held(), cap);
  EXPECT_GE(cap, std::min<std::size_t>(2 * record.size(), kBackgroundPoolFloor));
  EXPECT_LT(cap, kBackgroundBuffers * kBackgroundBufferBytes);
  EXPECT_EQ(dir.read("held.bin").size(), records * record.size());
}

TEST_F(BackgroundWrites, LargeWritesGiveTheSameFilesOnAnyNumberOfThreads) {
  // Large writes are copied into the pool's buffers on several threads: at
  // a buffer's start, straddling buffers from inside one, larger than every
  // free buffer together (the copy goes on as buffers come back), with
  // another unit's writes and small values in between.
  const std::size_t big = kBackgroundBufferBytes;
  const std::vector<std::size_t> sizes = {4,       256 * 1024 - 1, 4,  256 * 1024, 3 * big + 17, 8, big - 3,
                                          2 * big, 5,              (kBackgroundBuffers + 8) * big + 1, 4};
  std::size_t total = 0;
  for (std::size_t n : sizes) total += n;
  const std::string a = pattern(total, 7), b = pattern(sizes.size() * 1000, 8);
  test::EveryThread pool;  // every thread takes a share of each large copy
  for (int nt : {1, 3, 8}) {
    SCOPED_TRACE(nt);
    pool.use(nt);
    const std::string pa = dir.file("a" + std::to_string(nt)), pb = dir.file("b" + std::to_string(nt));
    Unit& ua = open_ok(80, pa, FileStatus::Replace, FileAction::Write);
    Unit& ub = open_ok(81, pb, FileStatus::Replace, FileAction::Write);
    std::size_t at = 0;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      ua.write_bytes(a.data() + at, sizes[k]);
      at += sizes[k];
      ub.write_bytes(b.data() + 1000 * k, 1000);
    }
    units().close_all();
    EXPECT_TRUE(test::read_file(pa) == a) << "the large writes' file differs";
    EXPECT_TRUE(test::read_file(pb) == b) << "the other unit's file differs";
  }
}

TEST_F(BackgroundWrites, AReplacedFileHoldsOnlyWhatTheRunWrote) {
  // The writer empties a REPLACE file (and cuts a file opened as it stands
  // at its first write): the last run's longer file never shows through,
  // written to or not, however the run ends.
  const std::string old = pattern(5 * kBackgroundBufferBytes / 2, 9), bytes = pattern(3000, 10);
  struct Case {
    const char* name;
    FileStatus status;
    std::size_t written;  // bytes written after the open
    std::function<void()> then;
  };
  const std::vector<Case> cases = {
      {"REPLACE, closed unwritten", FileStatus::Replace, 0, [this] { units().close(61); }},
      {"REPLACE, the run stops unwritten", FileStatus::Replace, 0,
       [this] { expect_stop([] { stop_with_listing_message("STOPPED BEFORE ANY OUTPUT"); }); }},
      {"REPLACE, a few bytes, then the stop", FileStatus::Replace, bytes.size(),
       [this] { expect_stop([] { stop_with_listing_message("STOPPED AFTER SOME OUTPUT"); }); }},
      {"REPLACE, a few bytes, read back", FileStatus::Replace, bytes.size(),
       [&bytes] {
         Unit& u = *units().get(61);
         u.rewind();
         std::string got(bytes.size(), '\0');
         EXPECT_TRUE(u.read_bytes(got.data(), got.size()));
         EXPECT_TRUE(u.at_eof());
       }},
      {"as it stands, written from its start", FileStatus::Unknown, bytes.size(), [this] { units().close_all(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_listing(7);
    const std::string path = dir.file("old.bin");
    std::ofstream(path, std::ios::binary) << old;
    Unit& u = open_ok(61, path, c.status, FileAction::ReadWrite);
    if (c.written > 0) u.write_bytes(bytes.data(), c.written);
    c.then();
    units().close_all();
    EXPECT_TRUE(test::read_file(path) == bytes.substr(0, c.written))
        << "the file holds " << test::read_file(path).size() << " bytes";
  }
}

// ---- a failed write in the background ----------------------------------------

// Runs `child` in a child process limited to files of `limit` bytes (a
// longer write fails with EFBIG, SIGXFSZ ignored); its exit status.
int with_file_size_limit(std::size_t limit, const std::function<int()>& child) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // the stop's screen and error messages are not the test's output
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) ::_exit(89);
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit rl{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(90);
    ::_exit(child());
  }
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : 100 + WTERMSIG(ws);
}

TEST_F(BackgroundWrites, AFailedWriteStopsTheRunNamingTheFile) {
  const std::size_t limit = kBackgroundBufferBytes * 3 / 2;
  const std::string bytes = pattern(pieces_total(), 6);
  struct Case {
    const char* name;
    std::function<void(Unit&)> then;  // after the writes: must stop the run
    // bytes written in one piece; 0: the pieces of every size
    std::size_t bytes = 0;
  };
  const std::vector<Case> cases = {
      // the last buffer goes to the writer only at the close: the fault is
      // found there, and only there
      {"close of a unit whose last bytes fail", [](Unit& u) { units().close(u.number()); }, limit + 100},
      {"later writes", [](Unit& u) {
         for (int n = 0; n < 100000; ++n) u.write_i4(n);
         u.flush();
       }},
      {"flush", [](Unit& u) { u.flush(); }},
      {"close", [](Unit& u) { units().close(u.number()); }},
      {"flush_all", [](Unit&) { units().flush_all(); }},
      {"read", [](Unit& u) {
         std::int32_t v;
         u.rewind();
         (void)u.read_i4(v);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("cut.bin");
    const std::string result = dir.file("result.txt");
    const int status = with_file_size_limit(limit, [&] {
      open_listing(7);
      Unit& u = open_ok(68, path, FileStatus::Replace, FileAction::ReadWrite);
      int st = 0;
      std::string message;
      try {
        if (c.bytes == 0) {
          write_pieces(u, bytes);
        } else {
          u.write_bytes(bytes.data(), c.bytes);
        }
        c.then(u);
        message = "did not stop";
      } catch (const RunStop& s) {
        st = s.status;
        message = s.message;
      }
      std::ofstream(result) << message;
      return st;
    });
    EXPECT_EQ(status, kExitInputError);
    const std::string message = dir.read("result.txt");
    const std::string why = "Cannot write to file '" + path + "' (unit 68): File too large";
    EXPECT_NE(message.find(why), std::string::npos) << message;
    EXPECT_NE(dir.read("list.txt").find(" " + why), std::string::npos) << dir.read("list.txt");
    // what reached the file is the start of the bytes written, as it was
    const std::string cut = dir.read("cut.bin");
    EXPECT_EQ(cut.size(), limit);
    EXPECT_TRUE(cut == bytes.substr(0, cut.size()));
  }
}

TEST_F(BackgroundWrites, AFileCutShortByItsSizeLimitHoldsTheZerosBeforeTheLimit) {
  // A run of zeros crosses the file's size limit (a write of the bytes
  // after it fails, or the file's length at the close cannot be given): the
  // file holds the bytes written up to the limit, zeros included, as it does
  // where they are written on the run's thread.
  constexpr std::size_t KiB = 1024;
  const std::size_t limit = 600 * KiB;
  struct Case {
    const char* name;
    std::size_t zeros_from, zeros_to, length;  // of the one write
  };
  const Case cases[] = {
      {"values after the zeros", 100 * KiB, 900 * KiB, 1200 * KiB},
      {"zeros to the end", 100 * KiB, 1200 * KiB, 1200 * KiB},
  };
  for (bool sync : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (sync ? ", synchronous" : ", in the background"));
      const std::string bytes = with_zeros(c.length, {{c.zeros_from, c.zeros_to}}, 41);
      SyncWrites writes(sync);
      const int status = with_file_size_limit(limit, [&] {
        open_listing(7);
        Unit& u = open_ok(68, dir.file("cut.bin"), FileStatus::Replace, FileAction::Write);
        try {
          u.write_i4(7);
          u.write_bytes(bytes.data(), bytes.size());
          units().close(u.number());
        } catch (const RunStop& s) {
          return s.status;
        }
        return 0;
      });
      EXPECT_EQ(status, kExitInputError);
      const std::string cut = dir.read("cut.bin");
      EXPECT_EQ(cut.size(), limit);
      EXPECT_TRUE(cut.substr(4) == bytes.substr(0, cut.size() - 4)) << "the file is not the start of the bytes written";
    }
  }
}

// ---- whole runs ------------------------------------------------------------------------

// Two layers of 150 x 150 cells, transient, two wells, heads and budgets
// saved every step: several megabytes of records of every shape.
void output_model(test::TestModel& m) {
  m.grid.nlay = 2;
  m.grid.nrow = m.grid.ncol = 150;
  m.grid.delr = m.grid.delc = 10.0;
  m.grid.top = 0.0;
  m.grid.bottoms = {-50.0, -100.0};
  m.vcont = 0.01;
  const int nstp = 6;
  m.periods = {{10.0, nstp, 1.2, false}};
  m.ibound.assign(m.plane() * 2, 1);
  m.strt.assign(m.plane() * 2, 0.0);
  for (int i = 1; i <= m.grid.nrow; ++i) m.ibound[m.at(1, i, 1)] = -1;
  m.packages.push_back({"WEL", "2 40\n2\n1 75 75 -500.0\n2 20 130 -200.0\n"});
  std::string oc = "HEAD SAVE UNIT 30\n";
  for (int s = 1; s <= nstp; ++s) oc += "PERIOD 1 STEP " + std::to_string(s) + "\nSAVE HEAD\nSAVE BUDGET\n";
  m.oc = oc;
}

// The output model run once as the reference, and the same files written
// again, not run, for the run under test.
void reference_and_copy(test::TestModel& ref, test::TestModel& m) {
  output_model(ref);
  output_model(m);
  ASSERT_EQ(ref.run().status, 0);
  m.write_files();
}

TEST(BackgroundWriteRuns, HeadAndBudgetFilesAreTheSameWithAndWithoutTheWriter) {
  test::TestModel sync_run, run;
  output_model(sync_run);
  output_model(run);
  {
    SyncWrites sync(true);
    const test::RunResult r = sync_run.run();
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const test::RunResult r = run.run();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string cbc = run.dir.read("m.cbc"), hds = run.dir.read("m.hds");
  EXPECT_GT(cbc.size(), 4 * kBackgroundBufferBytes);
  EXPECT_TRUE(cbc == sync_run.dir.read("m.cbc")) << "budget files differ";
  EXPECT_TRUE(hds == sync_run.dir.read("m.hds")) << "head files differ";
  const auto heads = run.heads();
  EXPECT_EQ(heads.size(), 12u);  // two layers, six steps
  EXPECT_FALSE(run.budgets().empty());
}

TEST(BackgroundWriteRuns, AFullFileEndsTheRunWithItsMessageAndTheOutputSoFar) {
  // The program's own run in a child limited to files of 600 kB: the budget
  // file outgrows it, the run stops with status 1 and says why in the listing.
  test::TestModel ref, m;
  reference_and_copy(ref, m);
  const std::size_t limit = 600 * 1000;
  const std::string folder = m.dir.path().string();
  const int status = with_file_size_limit(limit, [&] {
    if (::chdir(folder.c_str()) != 0) return 91;
    if (!std::freopen("screen.txt", "w", stdout) || !std::freopen("errors.txt", "w", stderr)) return 92;
    char prog[] = "pelagor", nam[] = "m.nam";
    char* argv[] = {prog, nam, nullptr};
    return SIMMAIN(2, argv);
  });
  EXPECT_EQ(status, kExitInputError);
  const std::string why = "Cannot write to file 'm.cbc' (unit 40): File too large";
  EXPECT_NE(m.listing().find(why), std::string::npos) << m.listing();
  EXPECT_NE(m.dir.read("errors.txt").find(why), std::string::npos) << m.dir.read("errors.txt");
  const std::string cbc = m.dir.read("m.cbc"), full = ref.dir.read("m.cbc");
  EXPECT_EQ(cbc.size(), limit);
  EXPECT_TRUE(cbc == full.substr(0, cbc.size())) << "the budget file up to the limit is the full run's";
  const std::string hds = m.dir.read("m.hds");
  EXPECT_TRUE(hds == ref.dir.read("m.hds").substr(0, hds.size()));
}

TEST(BackgroundWriteRuns, AStopInALaterPeriodLeavesTheOutputOfTheStepsBefore) {
  // The output model with a second period whose well list is bad: the run
  // stops reading it, and the head and budget files hold the first
  // period's records exactly as a run of that period alone writes them, on
  // any number of threads, over the longer files of the run before.
  test::TestModel ref, m;
  output_model(ref);
  ASSERT_EQ(ref.run().status, 0);
  output_model(m);
  m.periods.push_back({10.0, 2, 1.0, false});
  m.packages.back().second += "1\n9 75 75 -500.0\n";  // a layer the grid does not have
  for (int nt : {1, 8, 3}) {
    SCOPED_TRACE(nt);
    ::setenv("OMP_NUM_THREADS", std::to_string(nt).c_str(), 1);
    const test::RunResult r = m.run();
    ::unsetenv("OMP_NUM_THREADS");
    EXPECT_EQ(r.status, kExitInputError) << r.err;
    EXPECT_TRUE(m.dir.read("m.hds") == ref.dir.read("m.hds")) << "head file differs";
    EXPECT_TRUE(m.dir.read("m.cbc") == ref.dir.read("m.cbc")) << "budget file differs";
    // the next run replaces files longer than its own output
    std::ofstream(m.dir.file("m.cbc"), std::ios::app | std::ios::binary) << std::string(3 << 20, 'x');
  }
}

#if !PELAGOR_TEST_SANITIZED
TEST(BackgroundWriteRuns, UnderAMemoryLimitTheRunWritesItselfOrStopsWithAMessage) {
  // A process short of address space may get neither the pool nor the
  // thread: the run then writes on its own thread, the same bytes, or stops
  // for want of memory with its message; it never aborts.  (The sanitizer's
  // shadow memory needs more address space than any limit here allows.)
  test::TestModel ref, m;
  reference_and_copy(ref, m);
  int normal = 0;
  // The room above the program's own start-up footprint (which a threaded
  // BLAS makes hundreds of MiB on a machine of many processors).
  const std::size_t base = test::startup_address_space();
  for (std::size_t mib = 0; mib <= 48; mib += 4) {
    const test::RunResult r = test::run_pelagor(m.dir.file(""), {"m.nam"}, "", 120.0, base + (mib << 20));
    ASSERT_FALSE(r.timed_out) << mib << " MiB: " << r.err;
    ASSERT_EQ(r.signal, 0) << mib << " MiB: " << r.err;
    if (r.status == 0) {
      ++normal;
      EXPECT_TRUE(m.dir.read("m.cbc") == ref.dir.read("m.cbc")) << mib << " MiB";
      EXPECT_TRUE(m.dir.read("m.hds") == ref.dir.read("m.hds")) << mib << " MiB";
    } else {
      EXPECT_EQ(r.status, 1) << mib << " MiB: " << r.err;
      EXPECT_TRUE(test::contains(r.err, "MEMORY") || test::contains(r.err, "memory")) << mib << " MiB: " << r.err;
    }
  }
  EXPECT_GT(normal, 0) << "no limit let the run through";
}
#endif

}  // namespace
}  // namespace pel
