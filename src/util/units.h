// Units: integer unit numbers mapped to open files.
//
// All input and output of the program goes through units, as the name file
// assigns them.  A unit is opened by path with a status (OLD, REPLACE,
// UNKNOWN, NEW, SCRATCH), a form (formatted text or a binary byte stream with
// no record markers) and an action (read, write, or both).  Text units read
// and write whole lines; binary units read and write little-endian 4- and
// 8-byte integers and reals and fixed-width texts.  The console (standard
// output) is a unit of its own.  Reads are buffered: large arrays are read
// line by line from an in-memory buffer, never character by character.
//
// An open that fails is reported to the caller (the name-file reader and the
// list reader write their own messages); a read or write fault after a
// successful open is reported through the stop path by the caller, using
// Unit::describe() to name the file and line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pel {

enum class FileStatus { Old, Replace, Unknown, New, Scratch };
enum class FileForm { Formatted, Binary };
enum class FileAction { Read, Write, ReadWrite };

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
  bool read_line(std::string& line);
  // 1-based number of the last line read (0 before the first), kept correct
  // across backspace() and rewind().
  long line_number() const { return line_no_; }
  // Move back so that the last line read is read again.
  void backspace();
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

  // "file 'model.dis' (unit 12), line 7" for messages; the console and
  // scratch files are named as such.
  std::string describe() const;

 private:
  friend class UnitTable;
  bool fill_buffer();
  void drop_read_buffer();  // before a write or a seek

  int number_;
  std::string path_;
  FileForm form_;
  FileAction action_;
  std::FILE* fp_;
  bool owns_;
  long line_no_ = 0;
  // read buffer: buf_[pos_, end_) are bytes read from the file but not yet used
  std::vector<char> buf_;
  std::size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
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
  // (same device and inode) count as one.
  Unit* find_path(const std::string& path);
  void close(int number);            // no-op when not open
  void close_all();                  // flush and close every unit (the console stays)

  // The screen.  Its unit number is 0 and it is never in the table.
  Unit& console();

  // The listing file's unit number (0 = none yet, messages go to the screen).
  void set_listing_unit(int number) { listing_unit_ = number; }
  int listing_unit() const { return listing_unit_; }
  // The listing file, or the console when none is open.
  Unit& listing();

  std::vector<int> open_units() const;  // ascending

 private:
  std::vector<std::unique_ptr<Unit>> table_;  // index = unit number
  std::unique_ptr<Unit> console_;
  int listing_unit_ = 0;
};

UnitTable& units();

// Whether a file of this path exists (the name-file search and OPEN/CLOSE).
bool file_exists(const std::string& path);

// One line from standard input (the name-file prompt); false at end of input
// or on a read error.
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
