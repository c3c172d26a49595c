// Units: integer unit numbers mapped to open files.
//
// All input and output of the program goes through units, as the name file
// assigns them.  A unit is opened by path with a status (OLD, REPLACE,
// UNKNOWN, NEW, SCRATCH), a form (formatted text or a binary byte stream with
// no record markers) and an action (read, write, or both).  Text units read
// and write whole lines; binary units read and write little-endian 4- and
// 8-byte integers and reals and fixed-width texts.  The console (standard
// output) is a unit of its own, written line by line: each line reaches the
// terminal, file or pipe as it is written.  Reads are buffered: large arrays are read
// line by line from an in-memory buffer, never character by character.
//
// An open that fails is reported to the caller (the name-file reader and the
// list reader write their own messages).  A read or write fault after a
// successful open (a device error, a full disk, writing a unit opened for
// reading only) stops the run through USTOPMSG with a message that names the
// file; end of file is not a fault and is returned to the caller, whose
// message names the file and line with place_of (util/stop.h).
//
// Writes follow sequential-file rules: the first write after an open, a
// rewind, a backspace or a read ends the file at the data written, so an
// existing file opened UNKNOWN and rewritten keeps no stale tail.
//
// A file the run reads takes no output: the readers and the output checks
// claim their units (Unit::claim), and from the name file on what is
// written to an output file is held in memory until the input of the first
// stress period is read (UnitTable::hold_output), so that a claim found
// late still finds the file as it was.
//
// The bytes written to a binary file of the program's own (an owned regular
// file opened for writing) go to it from the background writer
// (util/bgwrite.h) unless PELAGOR_SYNC_WRITES=1: the write only copies them.
// Every other operation on the unit (read, rewind, backspace, flush, at_eof,
// close, find_path, an open of the same file) first waits until they are in
// the file, and a write that failed in the background stops the run there,
// with the message a failed write on the run's thread gives.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/bgwrite.h"
#include "util/stop.h"

namespace pel {

// The longest text line a unit reads (16 MiB), far above any real input
// line, a whole wide array row on one line included.  A longer line (a file
// without line ends, a device that never ends a line) stops the run with a
// message naming the file and line, so memory stays bounded.
inline constexpr std::size_t kMaxLineLength = std::size_t(1) << 24;

enum class FileStatus { Old, Replace, Unknown, New, Scratch };
enum class FileForm { Formatted, Binary };
enum class FileAction { Read, Write, ReadWrite };
// What the run does with a file: reads input from it or writes output to it.
enum class FileUse { Input, Output };

class Unit {
 public:
  Unit(int number, std::string path, FileForm form, FileAction action, std::FILE* fp, bool owns);
  ~Unit();
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  int number() const { return number_; }
  const std::string& path() const { return path_; }   // as given to open(); "" for the console
  FileForm form() const { return form_; }
  FileAction action() const { return action_; }
  bool is_binary() const { return form_ == FileForm::Binary; }
  bool can_read() const { return action_ != FileAction::Write; }
  bool can_write() const { return action_ != FileAction::Read; }

  // ---- text -------------------------------------------------------------
  // Next line without its line end ("\n" or "\r\n"); false at end of file.
  // A UTF-8 byte-order mark at the start of the file is passed over; a line
  // longer than kMaxLineLength stops the run.
  bool read_line(std::string& line);
  // 1-based number of the last line read (0 before the first), kept correct
  // across backspace() and rewind().
  long line_number() const { return line_no_; }
  // Move back so that the last line read is read again.
  void backspace();

  // Reading ahead (the bulk readers of large free-form arrays): the place
  // before the next line, the bytes ahead read at once, and the way back to
  // a place, so that lines read ahead and not used are read again by the
  // next reader as if never read.  Only a text file of the program's own
  // can go back (can_return).
  struct LineMark {
    std::int64_t offset = 0;  // of the line's first byte
    long line = 0;            // line_number() before it is read
  };
  bool can_return() const { return regular_ && !is_binary() && fp_ != nullptr; }
  LineMark line_mark() const { return {logical_pos(), line_no_}; }
  // Back to `m` (a mark of this unit taken since its last write, rewind or
  // backspace): its line is the next read.
  void return_to(const LineMark& m);
  // The bytes ahead as they stand in the file, read by several threads at
  // once: begin_raw() readies the unit for reading (output written before
  // is flushed) and gives the offset of the next line; read_raw_at() then
  // reads up to `n` bytes from `offset` into `out` (fewer only at the end of
  // the file), from any thread and without moving the unit or counting
  // lines, and returns the count, or -1 with the system's error in `err`
  // (raw_read_fault stops the run with the unit's message; call it on the
  // run's thread).  The caller ends the read with return_to, giving the
  // place and the line count it stands at.
  std::int64_t begin_raw();
  std::ptrdiff_t read_raw_at(char* out, std::size_t n, std::int64_t offset, int& err) const;
  [[noreturn]] void raw_read_fault(int err) const { fault("read", err); }
  // Write text as is / a whole line (text followed by "\n").
  void write(std::string_view text);
  void write_line(std::string_view line);

  // ---- binary (little-endian, no record markers) --------------------------
  // Each read returns false at end of file (a short read leaves the position
  // at the end).
  bool read_bytes(void* dst, std::size_t n);
  bool read_i4(std::int32_t& v);
  bool read_i8(std::int64_t& v);
  bool read_r4(float& v);
  bool read_r8(double& v);
  bool read_text(std::string& v, std::size_t width);  // exactly width bytes
  void write_bytes(const void* src, std::size_t n);
  void write_i4(std::int32_t v);
  void write_i8(std::int64_t v);
  void write_r4(float v);
  void write_r8(double v);
  void write_text(std::string_view v, std::size_t width);  // blank-padded or cut to width

  // ---- positioning --------------------------------------------------------
  void rewind();
  void flush();
  bool at_eof();  // true when no further byte can be read

  // ---- the run's uses of the file ------------------------------------------
  // A file the run reads is never written: the readers of input on other
  // units (the array and list readers' EXTERNAL units, the series, stage and
  // restart readers) and the checks of a package's output units claim the
  // unit for their use, each naming it (`use`, "the drawdown save unit") and
  // the place that named the unit.  The first claim of each kind is kept; a
  // claim of the other kind stops the run, naming the file, its name-file
  // line and both uses, before any byte is written.  The first write to a
  // unit claimed for input stops the run the same way.
  void claim(FileUse kind, std::string_view use, const InputPlace& where);
  // While the run reads its input, the output to a file of its own (but the
  // listing file) is held in memory rather than written (UnitTable::
  // hold_output), so that a claim for input found later still finds the
  // file as it was; the held bytes go to the file at its first read, seek
  // or close, or once the input is read (UnitTable::release_output).
  void release_held();
  // The name-file line that opened the unit ("m.nam:6"), for the messages.
  void set_entry(std::string where) { entry_ = std::move(where); }
  const std::string& entry() const { return entry_; }

  // "file 'model.dis' (unit 12), line 7" for the unit's own read and write
  // faults (the line only for text units that are read, once a line was
  // read); "the screen" for the console and "scratch file (unit N)" for
  // scratch files.  Input messages name their place with place_of instead.
  std::string describe() const;

 private:
  friend class UnitTable;
  enum class LastOp { None, Read, Write };
  bool fill_buffer();
  void drop_read_buffer();  // before a write or a seek
  void prepare_read();
  void prepare_write();
  void seek_to(std::int64_t offset);
  std::int64_t logical_pos() const { return fpos_ - static_cast<std::int64_t>(end_ - pos_); }
  std::int64_t line_start_before(std::int64_t end);  // start of the line ending at `end`
  std::int64_t rfind_newline(std::int64_t lo, std::int64_t hi);  // last '\n' in [lo, hi), or -1
  [[noreturn]] void fault(const char* what, int err) const;
  void check_writable() const;
  void hold(std::string_view text);
  [[noreturn]] void line_too_long() const;
  // Waits until the bytes handed to the background writer are in the file
  // (a failed write stops the run); the stream then stands at fpos_.
  void settle() {
    if (bg_.active) settle_pending();
  }
  void settle_pending();

  int number_;
  std::string path_;
  FileForm form_;
  FileAction action_;
  std::FILE* fp_;
  bool owns_;
  bool scratch_ = false;
  bool regular_ = false;        // an owned regular file: seekable, truncated at the first write
  bool has_id_ = false;         // dev_/ino_ identify the file
  std::uint64_t dev_ = 0, ino_ = 0;
  long line_no_ = 0;
  // read buffer: buf_[pos_, end_) are bytes read from the file but not yet
  // used; the buffer holds the file bytes [fpos_ - end_, fpos_)
  std::vector<char> buf_;
  std::size_t pos_ = 0, end_ = 0;
  std::int64_t fpos_ = 0;        // offset of the stream's own position
  std::int64_t line_start_ = -1; // offset of the last line read, -1 when unknown
  LastOp last_op_ = LastOp::None;
  bool truncate_pending_ = true; // a sequential write ends the file
  bool eof_ = false;
  bool background_ = false;     // writes go through bg_ rather than the stream
  BgStream bg_;
  std::string entry_;            // the name-file line that opened it
  std::string input_use_, output_use_;  // the first claims: "<use> (<place>)"
  bool holding_ = false;         // writes go to held_ (see release_held)
  bool empty_at_release_ = false;  // opened REPLACE while held: emptied at the release
  std::string held_;
};

struct OpenResult {
  Unit* unit = nullptr;   // null when the open failed
  std::string error;      // the system's reason when it failed
};

// The process-wide table of units.
class UnitTable {
 public:
  static constexpr int kMaxUnit = 10000;  // highest unit number accepted

  // Open `path` on unit `number`.  The unit must not be open already.
  // OLD: must exist.  NEW: must not exist.  REPLACE: created or truncated.
  // UNKNOWN: opened if it exists, else created (read-only UNKNOWN of a
  // missing file fails).  SCRATCH: an unnamed temporary file, removed at
  // close.  The path is used exactly as given (no shell, no expansion).
  OpenResult open(int number, const std::string& path, FileStatus status, FileForm form, FileAction action);

  Unit* get(int number);             // null when the unit is not open
  bool is_open(int number) const;
  // The unit that `path` is open on, or null; paths that name the same file
  // (same device and inode) count as one.  Output the unit still holds
  // (hold_output) is not written: the callers refuse a path already open.
  Unit* find_path(const std::string& path);
  void close(int number);            // no-op when not open
  void close_all();                  // flush and close every unit (the console stays); a fault stops
  // Flush and close every unit, the listing file last; the first fault's
  // text ("" when none), also written to the listing file when another
  // file failed.  The stop path calls it, as it must not stop twice.
  std::string close_every_unit();
  // Flush every unit, the listing file last: a write that did not reach its
  // file (a full disk) stops the run here, with its message on the listing
  // file, rather than being found after the run's end was reported.
  void flush_all();

  // The screen.  Its unit number is 0 and it is never in the table.
  Unit& console();

  // The listing file's unit number (0 = none yet, messages go to the screen).
  // The listing file is written as the run goes, never held.
  void set_listing_unit(int number);
  int listing_unit() const { return listing_unit_; }
  // The listing file, or the console when none is open.
  Unit& listing();
  // Where a routine given an output unit writes: unit `number` when it is
  // open, else the listing file (the console when none is open).
  Unit& output(int number);
  // Unit `number` when it is open, else the screen (a listing unit of 0
  // means the screen).
  Unit& output_or_console(int number);

  std::vector<int> open_units() const;  // ascending

  // From the name file on, the output to the files opened (but the listing
  // file and scratch files) is held until release_output, which writes it:
  // once the first stress period's input is read, no input yet to be read
  // can claim a file that output was meant for (Unit::claim) after bytes
  // reached it.  A run stopped before then leaves those files as they were.
  void hold_output() { holding_ = true; }
  void release_output();

  // Unit `number` is read as input later in the run (the name file finds
  // the units its inputs' control records read, in whatever period): it is
  // claimed for input (Unit::claim, `use` at `where`) now if it is open, and
  // else as it is opened, by the name file or by a package, so that no
  // output, in whatever period, goes onto its file; its open REPLACE stops
  // the run before the file is emptied.  forget_expected_inputs starts a
  // new run.
  void expect_input(int number, std::string use, InputPlace where);
  void forget_expected_inputs() { expected_.clear(); }

 private:
  static std::string close_unit(std::unique_ptr<Unit> u);  // the fault, or ""

  std::vector<std::unique_ptr<Unit>> table_;  // index = unit number
  std::unique_ptr<Unit> console_;
  int listing_unit_ = 0;
  bool holding_ = false;
  struct ExpectedInput {
    int number;
    std::string use;
    InputPlace where;
  };
  std::vector<ExpectedInput> expected_;  // see expect_input
};

UnitTable& units();

// Unit::claim on unit `number` when it is open; nothing otherwise.
void claim_file_use(int number, FileUse kind, std::string_view use, const InputPlace& where);

// Why unit `u` (null when the unit is not open) cannot take output written
// in `form`, in the words of the messages of the array saves and the
// cell-by-cell budget records ("THE UNIT IS NOT OPEN", "THE UNIT IS OPEN AS
// TEXT, NOT AS A BINARY FILE (DATA(BINARY))", ...); null when it can.
const char* output_unit_problem(const Unit* u, FileForm form);

// Whether a file of this path exists (the name-file search and OPEN/CLOSE).
bool file_exists(const std::string& path);

// What identifies a file for the name file's check of paths: device and
// inode of a file that exists, else its absolute, normalised path.
struct FileId {
  bool exists = false;
  std::uint64_t dev = 0, ino = 0;
  std::string normal;
};
FileId file_identity(const std::string& path);
// Whether two identities are the same file (a file that exists and one
// that does not yet are never the same).
bool same_file(const FileId& a, const FileId& b);

// One line from standard input (the name-file prompt); false at end of input
// or on a read error.  A line longer than kMaxLineLength stops the run.
bool read_console_line(std::string& line);

// Wall clock: year, month, day, minutes from UTC, hour, minute, second,
// millisecond (local time).
struct DateTime {
  int year, month, day, utc_offset_min, hour, minute, second, millisecond;
};
DateTime wall_clock();
// Seconds (with milliseconds) from `a` to `b`.
double seconds_between(const DateTime& a, const DateTime& b);

// Flush denormal results to zero for the rest of the run (x86 MXCSR FTZ bit;
// DAZ stays off).
void set_flush_to_zero();

}  // namespace pel
