// Units: the table of open files, buffered text and binary access, the
// console, the wall clock and the floating-point environment.
//
// A unit keeps its own read buffer over the stdio stream and knows the file
// offset of every byte in it, so the logical position (the next byte to be
// read or written) is always known without asking the stream.  Switching
// from reading to writing drops the buffer and seeks the stream to the
// logical position; switching from writing to reading flushes the stream.
// Writing follows sequential-file rules: the first write after an open, a
// rewind, a backspace or a read ends the file at the written data, so an
// existing file that is rewritten never keeps a stale tail.
#include "util/units.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
#include <xmmintrin.h>
#define PEL_HAVE_MXCSR 1
#endif

#include "util/stop.h"

namespace pel {

namespace {

constexpr std::size_t kReadBuffer = std::size_t(1) << 18;   // 256 KiB per reading unit
constexpr std::size_t kWriteBuffer = std::size_t(1) << 16;  // stdio buffer of writing units
constexpr std::size_t kScanChunk = std::size_t(1) << 16;    // backward scan of backspace

static_assert(sizeof(float) == 4 && sizeof(double) == 8, "4- and 8-byte IEEE reals are assumed");

std::uint32_t load_le32(const unsigned char* b) {
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
         std::uint32_t(b[3]) << 24;
}
std::uint64_t load_le64(const unsigned char* b) {
  return std::uint64_t(load_le32(b)) | std::uint64_t(load_le32(b + 4)) << 32;
}
void store_le32(unsigned char* b, std::uint32_t v) {
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
  b[2] = static_cast<unsigned char>(v >> 16);
  b[3] = static_cast<unsigned char>(v >> 24);
}
void store_le64(unsigned char* b, std::uint64_t v) {
  store_le32(b, static_cast<std::uint32_t>(v));
  store_le32(b + 4, static_cast<std::uint32_t>(v >> 32));
}

std::string errno_text(int err) { return err ? std::strerror(err) : "unknown error"; }

// Whether the writes of a unit of this form and access, on a regular file of
// its own, go to the background writer: large binary output is taken by the
// kernel on the writer's thread; text (the listing, printed arrays) is
// written on the run's thread, as is everything under PELAGOR_SYNC_WRITES=1.
bool writes_in_background(FileForm form, FileAction action) {
  return form == FileForm::Binary && action != FileAction::Read && background_writes_enabled();
}

}  // namespace

// ---------------------------------------------------------------------------
// Unit

Unit::Unit(int number, std::string path, FileForm form, FileAction action, std::FILE* fp, bool owns)
    : number_(number), path_(std::move(path)), form_(form), action_(action), fp_(fp), owns_(owns) {
  struct stat st {};
  if (fp_ && ::fstat(::fileno(fp_), &st) == 0) {
    // only a file of our own is positioned or truncated: a stream handed in
    // (standard output, perhaps redirected to a file) is written as it stands
    regular_ = owns_ && S_ISREG(st.st_mode);
    has_id_ = true;
    dev_ = static_cast<std::uint64_t>(st.st_dev);
    ino_ = static_cast<std::uint64_t>(st.st_ino);
  }
  if (regular_) {
    const off_t at = ::ftello(fp_);
    fpos_ = at > 0 ? static_cast<std::int64_t>(at) : 0;
  }
  if (owns_ && fp_ && action_ != FileAction::Read) std::setvbuf(fp_, nullptr, _IOFBF, kWriteBuffer);
  background_ = regular_ && writes_in_background(form_, action_);
  if (background_) bg_.fd = ::fileno(fp_);
}

Unit::~Unit() {
  // The table settles a unit as it closes it; only a unit left open at the
  // process exit gets here with bytes handed over, and has nowhere left to
  // report a failed write to.
  if (bg_.active) (void)background_settle(bg_);
  if (!fp_) return;
  if (owns_) {
    std::fclose(fp_);  // errors of the last flush are seen by UnitTable::close first
  } else {
    std::fflush(fp_);
  }
}

namespace {

// A fault of unit `failing` stops the run with `message`: on the listing file
// too, unless the listing file is the unit that failed (a failed write to the
// listing goes to the screen only).
[[noreturn]] void unit_stop(const Unit* failing, const std::string& message) {
  Unit* list = units().get(units().listing_unit());
  if (list && list != failing) {
    keep_error_text(" " + message);  // kept first: the listing's own fault would end the run here
    list->write_line(" " + message);
  }
  USTOPMSG(message);
}

}  // namespace

namespace {

// The name of a use given as what a check requires of its unit ("the SFR
// stream-listing unit (ISTCB2) must be a writable text (DATA) file"): the
// words before what it must be.
std::string use_name(std::string_view use) {
  for (const std::string_view cut : {" must ", " needs ", " need "}) {
    const std::size_t at = use.find(cut);
    if (at != std::string_view::npos && at > 0) use = use.substr(0, at);
  }
  return std::string(use);
}

}  // namespace

void Unit::claim(FileUse kind, std::string_view use, const InputPlace& where) {
  std::string& mine = kind == FileUse::Input ? input_use_ : output_use_;
  const std::string& other = kind == FileUse::Input ? output_use_ : input_use_;
  if (!mine.empty() && other.empty()) return;  // known already, and no conflict
  std::string named = use_name(use);
  if (!where.file.empty()) named += " (" + place_text(where) + ")";
  if (!other.empty()) {
    const std::string& in = kind == FileUse::Input ? named : other;
    const std::string& out = kind == FileUse::Input ? other : named;
    std::string file = "unit " + std::to_string(number_) + ", file " + quoted_text(path_);
    if (!entry_.empty()) file += " (" + entry_ + ")";
    const std::string text =
        "a file the run reads as input cannot take output: " + file + ", is read as " + in + " and written as " +
        out + "; give the output a file of its own, on another unit and path of the name file";
    unit_stop(nullptr, where.file.empty() ? text : input_message(where, text));
  }
  if (mine.empty()) mine = std::move(named);
}

void Unit::check_writable() const {
  if (!can_write()) unit_stop(this, "Cannot write to " + describe() + ": it was opened for reading only");
}

void Unit::hold(std::string_view text) {
  check_writable();
  if (output_use_.empty()) claim(FileUse::Output, "output of the run", {});
  held_.append(text);
}

void Unit::release_held() {
  holding_ = false;
  if (empty_at_release_) {
    empty_at_release_ = false;
    int err = 0;
    if (background_)
      err = background_truncate(bg_, 0);
    else if (::ftruncate(::fileno(fp_), 0) != 0)
      err = errno;
    if (err != 0) fault("write to", err);
  }
  if (held_.empty()) return;
  std::string bytes;
  bytes.swap(held_);
  write(bytes);
}

void claim_file_use(int number, FileUse kind, std::string_view use, const InputPlace& where) {
  if (Unit* u = units().get(number)) u->claim(kind, use, where);
}

void Unit::fault(const char* what, int err) const {
  unit_stop(this, std::string("Cannot ") + what + " " + describe() + ": " + errno_text(err));
}

void Unit::line_too_long() const {
  const InputPlace where{path_, line_no_ + 1};
  unit_stop(this, input_message(where, "a line may hold at most " + std::to_string(kMaxLineLength) +
                                           " characters; this one is longer (is it a text file?)"));
}

void Unit::settle_pending() {
  const int err = background_settle(bg_);
  if (err != 0) fault("write to", err);
  // the stream did not see the bytes: it stands where the last seek left it
  if (::fseeko(fp_, static_cast<off_t>(fpos_), SEEK_SET) != 0) fault("position", errno);
  std::clearerr(fp_);
}

void Unit::drop_read_buffer() {
  pos_ = end_ = 0;
  eof_ = false;
}

void Unit::seek_to(std::int64_t offset) {
  if (!regular_) return;  // the console and pipes cannot be positioned
  if (holding_) release_held();
  settle();
  if (last_op_ == LastOp::Write && std::fflush(fp_) != 0) fault("write to", errno);
  if (::fseeko(fp_, static_cast<off_t>(offset), SEEK_SET) != 0) fault("position", errno);
  std::clearerr(fp_);
  fpos_ = offset;
  drop_read_buffer();
  last_op_ = LastOp::None;
  truncate_pending_ = true;
}

void Unit::prepare_read() {
  if (holding_) {
    if (empty_at_release_) claim(FileUse::Input, "input read from it", {});  // a REPLACE file is emptied
    release_held();
  }
  if (last_op_ == LastOp::Read) return;
  settle();
  if (!can_read()) unit_stop(this, "Cannot read " + describe() + ": it was opened for writing only");
  if (last_op_ == LastOp::Write) {
    // output must be flushed before the same stream is read
    if (std::fflush(fp_) != 0) fault("write to", errno);
    truncate_pending_ = true;
  }
  last_op_ = LastOp::Read;
}

void Unit::prepare_write() {
  if (last_op_ == LastOp::Write) return;
  check_writable();
  // output that no check claimed: the file must not be one the run reads
  if (output_use_.empty() && number_ > 0) claim(FileUse::Output, "output of the run", {});
  if (regular_) {
    if (last_op_ == LastOp::Read) {
      // the stream stands after the buffered bytes; write at the logical position
      const std::int64_t at = logical_pos();
      if (::fseeko(fp_, static_cast<off_t>(at), SEEK_SET) != 0) fault("position", errno);
      std::clearerr(fp_);
      fpos_ = at;
      drop_read_buffer();
    }
    if (truncate_pending_) {
      if (background_) {
        if (const int err = background_truncate(bg_, fpos_)) fault("write to", err);
      } else if (::ftruncate(::fileno(fp_), static_cast<off_t>(fpos_)) != 0) {
        fault("write to", errno);
      }
    }
  }
  truncate_pending_ = false;
  line_start_ = -1;
  last_op_ = LastOp::Write;
}

bool Unit::fill_buffer() {
  prepare_read();
  if (buf_.size() < kReadBuffer) buf_.resize(kReadBuffer);
  const std::size_t n = std::fread(buf_.data(), 1, buf_.size(), fp_);
  if (n == 0 && std::ferror(fp_)) fault("read", errno);
  pos_ = 0;
  end_ = n;
  fpos_ += static_cast<std::int64_t>(n);
  eof_ = n == 0;
  return n > 0;
}

bool Unit::read_line(std::string& line) {
  prepare_read();
  if (pos_ == end_ && !fill_buffer()) return false;
  const std::int64_t start = logical_pos();
  const char* b = buf_.data();
  const char* nl = static_cast<const char*>(std::memchr(b + pos_, '\n', end_ - pos_));
  if (nl) {  // the common case: the whole line is in the buffer
    line.assign(b + pos_, nl);
    pos_ = static_cast<std::size_t>(nl - b) + 1;
  } else {
    // A line that runs past the buffer is gathered piece by piece, up to the
    // limit: a file without line ends (or a device such as /dev/zero) must
    // not fill the memory.
    line.assign(b + pos_, b + end_);
    pos_ = end_;
    while (fill_buffer()) {
      b = buf_.data();
      nl = static_cast<const char*>(std::memchr(b, '\n', end_));
      const std::size_t take = nl ? static_cast<std::size_t>(nl - b) : end_;
      if (line.size() + take > kMaxLineLength + 1) line_too_long();  // one more for a '\r'
      line.append(b, take);
      pos_ = nl ? take + 1 : end_;
      if (nl) break;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxLineLength) line_too_long();
  // A UTF-8 byte-order mark before the first line is not part of the text.
  if (start == 0 && line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
  line_start_ = start;
  ++line_no_;
  return true;
}

std::int64_t Unit::rfind_newline(std::int64_t lo, std::int64_t hi) {
  const std::int64_t buf_lo = fpos_ - static_cast<std::int64_t>(end_);
  std::vector<char> chunk;
  while (hi > lo) {
    if (hi <= fpos_ && hi > buf_lo) {  // the end of the range lies in the read buffer
      const std::int64_t from = std::max(lo, buf_lo);
      const char* base = buf_.data() + (from - buf_lo);
      const std::size_t n = static_cast<std::size_t>(hi - from);
      const void* p = ::memrchr(base, '\n', n);
      if (p) return from + (static_cast<const char*>(p) - base);
      hi = from;
      continue;
    }
    const std::int64_t from = std::max(lo, hi - static_cast<std::int64_t>(kScanChunk));
    const std::size_t n = static_cast<std::size_t>(hi - from);
    chunk.resize(n);
    // pread leaves the stream's position alone; the stream was flushed by the caller
    const ssize_t got = ::pread(::fileno(fp_), chunk.data(), n, static_cast<off_t>(from));
    if (got != static_cast<ssize_t>(n)) fault("read", got < 0 ? errno : EIO);
    const void* p = ::memrchr(chunk.data(), '\n', n);
    if (p) return from + (static_cast<const char*>(p) - chunk.data());
    hi = from;
  }
  return -1;
}

std::int64_t Unit::line_start_before(std::int64_t end) {
  if (end <= 0) return 0;
  std::int64_t hi = end;
  // the line's own end, unless it is a last line without one
  const std::int64_t nl = rfind_newline(end - 1, end);
  if (nl == end - 1) hi = end - 1;
  const std::int64_t prev = rfind_newline(0, hi);
  return prev < 0 ? 0 : prev + 1;
}

void Unit::backspace() {
  // A binary unit is a byte stream without records: there is nothing to step back over.
  if (holding_) release_held();
  settle();
  if (is_binary() || !regular_ || !fp_) return;
  if (last_op_ == LastOp::Write && std::fflush(fp_) != 0) fault("write to", errno);
  const std::int64_t here = logical_pos();
  if (here == 0) return;
  const std::int64_t target = line_start_ >= 0 ? line_start_ : line_start_before(here);
  const std::int64_t buf_lo = fpos_ - static_cast<std::int64_t>(end_);
  if (last_op_ == LastOp::Read && target >= buf_lo && target <= fpos_) {
    pos_ = static_cast<std::size_t>(target - buf_lo);  // still in the buffer: no I/O
    eof_ = false;
    truncate_pending_ = true;
  } else {
    seek_to(target);
  }
  if (line_no_ > 0) --line_no_;
  line_start_ = -1;
}

void Unit::return_to(const LineMark& m) {
  const std::int64_t buf_lo = fpos_ - static_cast<std::int64_t>(end_);
  if (last_op_ == LastOp::Read && m.offset >= buf_lo && m.offset <= fpos_) {
    pos_ = static_cast<std::size_t>(m.offset - buf_lo);  // still in the buffer: no I/O
    eof_ = false;
    truncate_pending_ = true;
  } else {
    seek_to(m.offset);
  }
  line_no_ = m.line;
  line_start_ = -1;
}

std::int64_t Unit::begin_raw() {
  prepare_read();
  line_start_ = -1;
  return logical_pos();
}

std::ptrdiff_t Unit::read_raw_at(char* out, std::size_t n, std::int64_t offset, int& err) const {
  const int fd = ::fileno(fp_);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return -1;
    }
    if (r == 0) break;  // the end of the file
    got += static_cast<std::size_t>(r);
  }
  return static_cast<std::ptrdiff_t>(got);
}

void Unit::write(std::string_view text) {
  if (holding_) return hold(text);
  prepare_write();
  if (text.empty()) return;
  if (background_) {
    if (const int err = background_append(bg_, fpos_, text.data(), text.size())) fault("write to", err);
    fpos_ += static_cast<std::int64_t>(text.size());
    return;  // binary: no lines to count
  }
  const std::size_t n = std::fwrite(text.data(), 1, text.size(), fp_);
  if (n != text.size()) {
    if (owns_) fault("write to", errno);
    std::clearerr(fp_);  // the screen is gone: nothing is left to report to
  }
  fpos_ += static_cast<std::int64_t>(n);
  // Lines count only in text: a binary record is not scanned for line ends
  // (that scan was most of the time of writing a large record).
  if (!is_binary()) line_no_ += static_cast<long>(std::count(text.begin(), text.end(), '\n'));
}

void Unit::write_line(std::string_view line) {
  write(line);
  write(std::string_view("\n", 1));
}

bool Unit::read_bytes(void* dst, std::size_t n) {
  prepare_read();
  line_start_ = -1;
  char* out = static_cast<char*>(dst);
  if (end_ - pos_ >= n) {  // fast path: a value inside the buffer
    std::memcpy(out, buf_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  while (n > 0) {
    if (pos_ == end_) {
      if (n >= kReadBuffer) {  // a large block goes straight to the caller
        drop_read_buffer();
        const std::size_t got = std::fread(out, 1, n, fp_);
        if (got < n && std::ferror(fp_)) fault("read", errno);
        fpos_ += static_cast<std::int64_t>(got);
        if (got < n) {
          eof_ = true;
          return false;
        }
        return true;
      }
      if (!fill_buffer()) return false;
    }
    const std::size_t take = std::min(n, end_ - pos_);
    std::memcpy(out, buf_.data() + pos_, take);
    pos_ += take;
    out += take;
    n -= take;
  }
  return true;
}

bool Unit::read_i4(std::int32_t& v) {
  unsigned char b[4];
  if (!read_bytes(b, 4)) return false;
  v = static_cast<std::int32_t>(load_le32(b));
  return true;
}

bool Unit::read_i8(std::int64_t& v) {
  unsigned char b[8];
  if (!read_bytes(b, 8)) return false;
  v = static_cast<std::int64_t>(load_le64(b));
  return true;
}

bool Unit::read_r4(float& v) {
  unsigned char b[4];
  if (!read_bytes(b, 4)) return false;
  v = std::bit_cast<float>(load_le32(b));
  return true;
}

bool Unit::read_r8(double& v) {
  unsigned char b[8];
  if (!read_bytes(b, 8)) return false;
  v = std::bit_cast<double>(load_le64(b));
  return true;
}

bool Unit::read_text(std::string& v, std::size_t width) {
  v.resize(width);
  return read_bytes(v.data(), width);
}

void Unit::write_bytes(const void* src, std::size_t n) {
  write(std::string_view(static_cast<const char*>(src), n));
}

void Unit::write_i4(std::int32_t v) {
  unsigned char b[4];
  store_le32(b, static_cast<std::uint32_t>(v));
  write_bytes(b, 4);
}

void Unit::write_i8(std::int64_t v) {
  unsigned char b[8];
  store_le64(b, static_cast<std::uint64_t>(v));
  write_bytes(b, 8);
}

void Unit::write_r4(float v) {
  unsigned char b[4];
  store_le32(b, std::bit_cast<std::uint32_t>(v));
  write_bytes(b, 4);
}

void Unit::write_r8(double v) {
  unsigned char b[8];
  store_le64(b, std::bit_cast<std::uint64_t>(v));
  write_bytes(b, 8);
}

void Unit::write_text(std::string_view v, std::size_t width) {
  if (v.size() >= width) {
    write_bytes(v.data(), width);
    return;
  }
  write_bytes(v.data(), v.size());
  static constexpr char kBlanks[64] = {
      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  for (std::size_t left = width - v.size(); left > 0;) {
    const std::size_t k = std::min(left, sizeof kBlanks);
    write_bytes(kBlanks, k);
    left -= k;
  }
}

void Unit::rewind() {
  if (!regular_) return;
  seek_to(0);
  line_no_ = 0;
  line_start_ = -1;
}

void Unit::flush() {
  settle();
  if (fp_ && last_op_ == LastOp::Write && std::fflush(fp_) != 0) {
    if (owns_) fault("write to", errno);
    std::clearerr(fp_);
  }
}

bool Unit::at_eof() {
  settle();
  if (!can_read() || !fp_) return true;
  if (pos_ < end_) return false;
  return !fill_buffer();
}

std::string Unit::describe() const {
  if (number_ == 0) return "the screen";
  const std::string unit = "(unit " + std::to_string(number_) + ")";
  if (scratch_) return "scratch file " + unit;
  std::string s = "file '" + path_ + "' " + unit;
  // the line matters where input is read; an output file is named by itself
  if (!is_binary() && can_read() && line_no_ > 0) s += ", line " + std::to_string(line_no_);
  return s;
}

// ---------------------------------------------------------------------------
// UnitTable

OpenResult UnitTable::open(int number, const std::string& path, FileStatus status, FileForm form,
                           FileAction action) {
  OpenResult r;
  if (number < 1 || number > kMaxUnit) {
    r.error = "unit number " + std::to_string(number) + " is outside 1 to " + std::to_string(kMaxUnit);
    return r;
  }
  if (Unit* u = get(number)) {
    r.error = "unit " + std::to_string(number) + " is already open on " + u->describe();
    return r;
  }

  // another unit's bytes on the way to this file arrive before it is opened
  // again (and perhaps emptied)
  if (status != FileStatus::Scratch) find_path(path);

  const ExpectedInput* expected = nullptr;
  for (const ExpectedInput& x : expected_)
    if (x.number == number) expected = &x;
  if (expected && status == FileStatus::Replace) {
    // a file read later would be emptied now: stopped before the open
    Unit refused(number, path, form, action, nullptr, false);
    refused.output_use_ = "the status REPLACE of its open, which empties it";
    refused.claim(FileUse::Input, expected->use, expected->where);
  }
  std::FILE* fp = nullptr;
  bool empty_first = false;  // a REPLACE file opened without O_TRUNC
  if (status == FileStatus::Scratch) {
    fp = std::tmpfile();  // unnamed: it disappears with the stream
    if (!fp) {
      r.error = errno_text(errno);
      return r;
    }
  } else {
    // Opened without waiting, so that a named pipe is refused below rather
    // than holding the run for ever when no process is at its other end.
    // Reads and writes wait as usual.
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (action) {
      case FileAction::Read: flags |= O_RDONLY; break;
      case FileAction::Write: flags |= O_WRONLY; break;
      case FileAction::ReadWrite: flags |= O_RDWR; break;
    }
    switch (status) {
      case FileStatus::Old: break;
      case FileStatus::New: flags |= O_CREAT | O_EXCL; break;
      case FileStatus::Replace:
        if (action == FileAction::Read) {
          // O_TRUNC with read-only access is not portable: empty the file first
          const int t = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
          if (t < 0) {
            r.error = errno_text(errno);
            return r;
          }
          ::close(t);
        } else {
          // Binary output the background writer takes is emptied by it (the
          // unit's first write cuts the file where it stands): freeing the
          // pages of a large file the last run wrote takes a while.
          // Under hold_output the file is emptied once the output is released,
          // so that an input claimed before then finds it as it was.
          flags |= O_CREAT;
          if (!holding_ && !writes_in_background(form, action)) flags |= O_TRUNC;
          else empty_first = true;
        }
        break;
      case FileStatus::Unknown:
        if (action != FileAction::Read) flags |= O_CREAT;
        break;
      case FileStatus::Scratch: break;
    }
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
      r.error = errno_text(errno);
      return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      r.error = errno_text(EISDIR);
      return r;
    }
    // A pipe or socket cannot go back or be written at an offset, and its
    // reads or writes wait on another process.
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
      ::close(fd);
      r.error = S_ISFIFO(st.st_mode) ? "it is a named pipe, not a file" : "it is a socket, not a file";
      return r;
    }
    if (const int fl = ::fcntl(fd, F_GETFL); fl >= 0) (void)::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    const char* mode = action == FileAction::Read ? "rb" : action == FileAction::Write ? "wb" : "r+b";
    fp = ::fdopen(fd, mode);
    if (!fp) {
      r.error = errno_text(errno);
      ::close(fd);
      return r;
    }
  }

  auto unit = std::make_unique<Unit>(number, path, form, action, fp, true);
  unit->scratch_ = status == FileStatus::Scratch;
  unit->holding_ = holding_ && unit->regular_ && !unit->scratch_ && action != FileAction::Read;
  if (empty_first && unit->holding_) {
    unit->empty_at_release_ = true;
    unit->output_use_ = "the status REPLACE of its entry, which empties it";
  } else if (empty_first) {
    // emptied now even if nothing is ever written to it
    int err = 0;
    if (unit->background_)
      err = background_truncate(unit->bg_, 0);
    else if (::ftruncate(::fileno(fp), 0) != 0 && unit->regular_)
      err = errno;
    if (err != 0) {
      r.error = errno_text(err);
      return r;
    }
  }
  if (table_.size() <= static_cast<std::size_t>(number)) table_.resize(static_cast<std::size_t>(number) + 1);
  table_[static_cast<std::size_t>(number)] = std::move(unit);
  r.unit = table_[static_cast<std::size_t>(number)].get();
  if (expected) r.unit->claim(FileUse::Input, expected->use, expected->where);
  return r;
}

void UnitTable::expect_input(int number, std::string use, InputPlace where) {
  expected_.push_back({number, std::move(use), std::move(where)});
  if (Unit* u = get(number)) u->claim(FileUse::Input, expected_.back().use, expected_.back().where);
}

Unit* UnitTable::get(int number) {
  if (number < 1 || static_cast<std::size_t>(number) >= table_.size()) return nullptr;
  return table_[static_cast<std::size_t>(number)].get();
}

bool UnitTable::is_open(int number) const {
  return number >= 1 && static_cast<std::size_t>(number) < table_.size() &&
         table_[static_cast<std::size_t>(number)] != nullptr;
}

Unit* UnitTable::find_path(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return nullptr;
  for (const auto& u : table_) {
    if (u && !u->scratch_ && u->has_id_ && u->dev_ == static_cast<std::uint64_t>(st.st_dev) &&
        u->ino_ == static_cast<std::uint64_t>(st.st_ino)) {
      // whoever asks may read the file; output still held stays held, as
      // the callers refuse a path open on a unit and may stop the run
      u->settle();
      return u.get();
    }
  }
  return nullptr;
}

// Flush and close one unit; the reason when the data did not reach the file.
std::string UnitTable::close_unit(std::unique_ptr<Unit> u) {
  std::string error;
  if (u->bg_.active) {
    if (const int err = background_settle(u->bg_)) error = "Cannot write to " + u->describe() + ": " + errno_text(err);
  }
  if (std::FILE* fp = u->fp_) {
    if (u->last_op_ == Unit::LastOp::Write && std::fflush(fp) != 0)
      error = "Cannot write to " + u->describe() + ": " + errno_text(errno);
    if (u->owns_) {
      if (std::fclose(fp) != 0 && error.empty())
        error = "Cannot close " + u->describe() + ": " + errno_text(errno);
      u->fp_ = nullptr;
    }
  }
  return error;
}

void UnitTable::close(int number) {
  if (!is_open(number)) return;
  table_[static_cast<std::size_t>(number)]->release_held();
  std::string error = close_unit(std::move(table_[static_cast<std::size_t>(number)]));
  // the listing says why too (unless it was the file that failed)
  if (!error.empty()) unit_stop(nullptr, error);
}

std::string UnitTable::close_every_unit() {
  // The table is emptied before anything can fail, so the stop path that a
  // failure takes finds nothing left to close.
  std::vector<std::unique_ptr<Unit>> open;
  open.swap(table_);
  holding_ = false;  // what is held is not written: the run ends before its input was read
  expected_.clear();  // the run's inputs end with it
  std::unique_ptr<Unit> list;
  if (listing_unit_ > 0 && static_cast<std::size_t>(listing_unit_) < open.size())
    list = std::move(open[static_cast<std::size_t>(listing_unit_)]);
  std::string error;
  for (auto& u : open) {
    if (!u) continue;
    std::string e = close_unit(std::move(u));
    if (error.empty()) error = std::move(e);
  }
  if (list) {
    // the listing closes last, so that a fault of another file reaches it
    if (!error.empty() && list->fp_) {
      const std::string line = " " + error + "\n";
      std::fwrite(line.data(), 1, line.size(), list->fp_);
      list->last_op_ = Unit::LastOp::Write;
    }
    std::string e = close_unit(std::move(list));
    if (error.empty()) error = std::move(e);
  }
  console().flush();
  background_writer_stop();  // every unit settled: the thread has nothing left
  return error;
}

void UnitTable::close_all() {
  release_output();
  const std::string error = close_every_unit();
  if (!error.empty()) USTOPMSG(error);
}

void UnitTable::flush_all() {
  release_output();
  for (auto& u : table_)
    if (u && u->number() != listing_unit_) u->flush();
  if (Unit* list = get(listing_unit_)) list->flush();
  console().flush();
}

void UnitTable::set_listing_unit(int number) {
  listing_unit_ = number;
  if (Unit* u = get(number)) u->release_held();
}

void UnitTable::release_output() {
  holding_ = false;
  for (auto& u : table_)
    if (u) u->release_held();
}

Unit& UnitTable::console() {
  // Standard output is line-buffered by the program's entry (main.cpp).
  if (!console_) console_ = std::make_unique<Unit>(0, std::string(), FileForm::Formatted, FileAction::Write, stdout, false);
  return *console_;
}

Unit& UnitTable::listing() {
  if (Unit* u = get(listing_unit_)) return *u;
  return console();
}

Unit& UnitTable::output(int number) {
  if (Unit* u = get(number)) return *u;
  return listing();
}

Unit& UnitTable::output_or_console(int number) {
  if (Unit* u = number > 0 ? get(number) : nullptr) return *u;
  return console();
}

std::vector<int> UnitTable::open_units() const {
  std::vector<int> v;
  for (std::size_t i = 0; i < table_.size(); ++i)
    if (table_[i]) v.push_back(static_cast<int>(i));
  return v;
}

UnitTable& units() {
  static UnitTable table;
  return table;
}

const char* output_unit_problem(const Unit* u, FileForm form) {
  if (!u) return "THE UNIT IS NOT OPEN";
  if (u->form() != form)
    return form == FileForm::Binary ? "THE UNIT IS OPEN AS TEXT, NOT AS A BINARY FILE (DATA(BINARY))"
                                    : "THE UNIT IS OPEN AS A BINARY FILE, NOT AS TEXT (DATA)";
  if (!u->can_write()) return "THE UNIT IS NOT OPEN FOR WRITING";
  return nullptr;
}

// ---------------------------------------------------------------------------
// Platform

bool file_exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

FileId file_identity(const std::string& path) {
  FileId id;
  if (path.empty()) return id;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.dev = static_cast<std::uint64_t>(st.st_dev);
    id.ino = static_cast<std::uint64_t>(st.st_ino);
  }
  // A file not there yet is known by its path: absolute, with "." and ".."
  // and the links of the folders that exist resolved.
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) p = path;
  std::filesystem::path w = std::filesystem::weakly_canonical(p, ec);
  id.normal = (ec ? p.lexically_normal() : w).string();
  return id;
}

bool same_file(const FileId& a, const FileId& b) {
  if (a.exists && b.exists) return a.dev == b.dev && a.ino == b.ino;
  if (a.exists != b.exists) return false;
  return !a.normal.empty() && a.normal == b.normal;
}

bool read_console_line(std::string& line) {
  units().console().flush();  // the prompt must be on the screen before we wait
  std::fflush(stdout);
  line.clear();
  std::istream& in = std::cin;
  bool any = false;
  for (char c; in.get(c);) {
    any = true;
    if (c == '\n') break;
    // standard input may be a device or a file without line ends as well
    if (line.size() >= kMaxLineLength + 1)
      USTOPMSG("THE ANSWER TO THE PROMPT IS LONGER THAN " + std::to_string(kMaxLineLength) + " CHARACTERS");
    line.push_back(c);
  }
  if (!any) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

DateTime wall_clock() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  int milli = static_cast<int>(ms % 1000);
  if (milli < 0) {
    milli += 1000;
    --secs;
  }
  std::tm tm {};
  ::localtime_r(&secs, &tm);
  DateTime d {};
  d.year = tm.tm_year + 1900;
  d.month = tm.tm_mon + 1;
  d.day = tm.tm_mday;
  d.utc_offset_min = static_cast<int>(tm.tm_gmtoff / 60);
  d.hour = tm.tm_hour;
  d.minute = tm.tm_min;
  d.second = tm.tm_sec;
  d.millisecond = milli;
  return d;
}

namespace {
// Milliseconds since 1970-01-01 UTC of a local date-time with its UTC offset.
std::int64_t utc_millis(const DateTime& t) {
  using namespace std::chrono;
  const sys_days day = year_month_day{year{t.year}, month{static_cast<unsigned>(t.month)},
                                      std::chrono::day{static_cast<unsigned>(t.day)}};
  const std::int64_t days = day.time_since_epoch().count();
  const std::int64_t secs =
      days * 86400 + std::int64_t(t.hour) * 3600 + std::int64_t(t.minute) * 60 + t.second -
      std::int64_t(t.utc_offset_min) * 60;
  return secs * 1000 + t.millisecond;
}
}  // namespace

double seconds_between(const DateTime& a, const DateTime& b) {
  return static_cast<double>(utc_millis(b) - utc_millis(a)) / 1000.0;
}

void set_flush_to_zero() {
#if defined(PEL_HAVE_MXCSR)
  _mm_setcsr(_mm_getcsr() | 0x8000u);  // FTZ; DAZ (0x0040) stays as it is
#elif defined(__aarch64__)
  std::uint64_t fpcr;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
  fpcr |= std::uint64_t(1) << 24;  // FZ
  __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#endif
}

}  // namespace pel
