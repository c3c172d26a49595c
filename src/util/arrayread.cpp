// Array readers.
//
// Each reader takes one array control record from the package's input unit
// and then the values from where the record says: nowhere (a constant), the
// same unit (INTERNAL), another open unit (EXTERNAL, a negative unit or the
// format "(BINARY)" meaning a binary array record), or a named file read on
// unit 99 for this one read (OPEN/CLOSE).  Text values are read row by row
// through the shared free-form and format readers; binary values in one bulk
// read after the 44-byte record header.  Every read is echoed to the
// listing unit, and the array is printed under the record's print code.
#include "util/arrayread.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "util/arrayprint.h"
#include "util/blocksums.h"
#include "util/fformat.h"
#include "util/fformat_free.h"
#include "util/threads.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

void FixedFields::fail(const std::string& what, std::size_t start, std::size_t width, std::string_view field,
                       const char* kind) const {
  stop_input(where_,
             "cannot read " + what + " (columns " + std::to_string(start + 1) + "-" + std::to_string(start + width) +
                 ") as " + kind,
             "\"" + std::string(field) + "\"");
}

std::string_view fixed_field(std::string_view line, std::size_t& pos, std::size_t width) {
  if (pos >= line.size()) {
    pos += width;
    return {};
  }
  std::string_view f = line.substr(pos, width);
  const std::size_t comma = f.find(',');
  if (comma != std::string_view::npos) {
    pos += comma + 1;
    return f.substr(0, comma);
  }
  pos += width;
  return f;
}

void ValuePlaces::reset(InputPlace p) {
  base_ = std::move(p);
  runs_.clear();
}

void ValuePlaces::mark(std::size_t first, long line) {
  if (runs_.empty()) {
    runs_.push_back({first, line, 0, 1});
    return;
  }
  Run& r = runs_.back();
  const std::size_t last_first = r.first + std::size_t(r.count - 1) * r.step;
  const long last_line = r.line + static_cast<long>(r.count - 1);
  if (last_line == line) return;  // the line of the last mark goes on
  if (last_first == first) {      // no value on the last marked line: this one is the value's
    if (r.count == 1) {
      r.line = line;
      return;
    }
    --r.count;
  } else if (line == last_line + 1 && first > last_first && r.count < UINT32_MAX) {
    const std::size_t step = first - last_first;
    if (r.count == 1 && step <= UINT32_MAX) {
      r.step = static_cast<std::uint32_t>(step);
      r.count = 2;
      return;
    }
    if (step == r.step) {
      ++r.count;
      return;
    }
  }
  runs_.push_back({first, line, 0, 1});
}

InputPlace ValuePlaces::at(std::size_t index) const {
  InputPlace p = base_;
  auto it = std::upper_bound(runs_.begin(), runs_.end(), index,
                             [](std::size_t v, const Run& r) { return v < r.first; });
  if (it == runs_.begin()) return p;
  const Run& r = *std::prev(it);
  const std::size_t m = r.count > 1 ? std::min<std::size_t>((index - r.first) / r.step, r.count - 1) : 0;
  p.line = r.line + static_cast<long>(m);
  return p;
}

ValueSource read_value_source(std::string_view keyword, WordReader& w) {
  ValueSource s;
  if (keyword == "EXTERNAL") {
    s.kind = ValueSource::Kind::External;
    s.unit = w.next_int();
  } else if (keyword == "OPEN/CLOSE") {
    s.kind = ValueSource::Kind::OpenClose;
    s.fname = std::string(w.next());
  }
  return s;
}

std::string open_close_file(std::string_view record) {
  std::string line(record);
  line.push_back(' ');  // the word parser's blank at the end of the line
  WordReader w(line, InputPlace{}, 0, -1);
  if (!w.take_keyword("OPEN/CLOSE")) return {};
  return read_value_source("OPEN/CLOSE", w).fname;
}

Unit& external_unit(int unit, int iout, const InputPlace& from) {
  if (Unit* u = unit > 0 ? units().get(unit) : nullptr) {
    u->claim(FileUse::Input, "the EXTERNAL unit of input", from);  // no output may go onto its file
    return *u;
  }
  std::string msg = fstr("\"External unit \",I4,\" is not open\"", unit);
  while (!msg.empty() && msg.back() == '\n') msg.pop_back();
  std::string text = fstr("1X,A", msg);
  if (!from.file.empty()) text += fstr("1X,A", " at " + place_text(from));
  text += fstr("1X,A", unit >= 1 && unit <= UnitTable::kMaxUnit
                           ? "name a file on unit " + std::to_string(unit) +
                                 " in the name file (type DATA, or DATA(BINARY) for binary input)"
                           : "unit " + std::to_string(unit) + " is not a unit a name file can give (1 to " +
                                 std::to_string(UnitTable::kMaxUnit) + ")");
  write_error_text(units().output_or_console(iout), with_stop_notes(std::move(text)));
  USTOPMSG(msg);
}

namespace {

enum class Kind { Real1D, Int2D, Real2D };

// What the array control record says.
struct Control {
  int locat = 0;         // 0 constant, > 0 text unit, < 0 binary unit
  float cnstnt = 0.0f;   // multiplier or constant of the real readers
  int icnstnt = 0;       // the same for the integer reader
  std::string fmtin;     // the 20-character format field
  int iprn = 0;          // print code
  bool openclose = false;
  std::string fname;     // OPEN/CLOSE file name
  InputPlace place;      // of the control record
};

// A message line (1X,A) to the listing unit, then the run ends.
[[noreturn]] void fail(int iout, const std::string& message) {
  stop_with_message(units().output_or_console(iout), message);
}

bool is_word(std::string_view fmtin, std::string_view w) { return rtrim(fmtin) == w; }

// A text given as it stands, then the place on a line of its own.
[[noreturn]] void fail_at(int iout, std::string text, const InputPlace& where) {
  if (!where.file.empty()) text += fstr("1X,A", " at " + place_text(where));
  stop_with_text(units().output_or_console(iout), text);
}

[[noreturn]] void control_record_error(Kind kind, std::string_view label, int layer, const std::string& line,
                                       const InputPlace& where, int iout) {
  std::string text =
      kind != Kind::Real1D && layer > 0
          ? fstr("1X,/,1X,\"ERROR READING ARRAY CONTROL RECORD FOR \",A,\" FOR LAYER\",I4,\":\"", label, layer)
          : fstr("1X,/,1X,\"ERROR READING ARRAY CONTROL RECORD FOR \",A,\":\"", label);
  text += fstr("1X,A", line);
  fail_at(iout, std::move(text), where);
}

void open_file(Control& c, bool binary, std::string_view label, int iout) {
  const OpenResult r = units().open(kOpenCloseUnit, c.fname, FileStatus::Old,
                                    binary ? FileForm::Binary : FileForm::Formatted, FileAction::Read);
  if (!r.unit)
    fail(iout, input_message(c.place, "the OPEN/CLOSE file of " + std::string(trim(label)) + " must open for reading",
                             quoted_text(c.fname) + ": " + r.error));
}

// Read and decode the control record (free forms and the fixed-column form).
Control read_control(Kind kind, std::string_view label, int layer, int in, int iout) {
  Unit& u = input_unit(in, {}, "array control record for " + std::string(trim(label)));
  std::string line;
  if (!read_line_fixed(u, line))
    fail(iout, input_message(place_of(u), "the array control record for " + std::string(trim(label)) + " expected",
                             kEndOfFile));

  // The fixed-column form reads the line as typed: the keyword test below
  // upper-cases the first word in place, and that word may run on into the
  // format field (columns 21-40), which is never upper-cased.
  const std::string typed = line;
  const bool integer = kind == Kind::Int2D;
  Control c;
  WordReader w(line, in, iout);
  c.place = w.place();
  const std::string_view first = w.next_upper();
  const ValueSource src = read_value_source(first, w);
  if (first == "CONSTANT") {
    c.locat = 0;
  } else if (first == "INTERNAL") {
    c.locat = in;
  } else if (src.kind == ValueSource::Kind::External) {
    c.locat = src.unit;
  } else if (src.kind == ValueSource::Kind::OpenClose) {
    c.fname = src.fname;
    c.locat = kOpenCloseUnit;
    c.openclose = true;
    fput(units().output_or_console(iout), "1X,/,1X,\"OPENING FILE ON UNIT \",I4,\":\",/,1X,A", kOpenCloseUnit,
         fixed_width(c.fname, kLineLength));
    // The one-dimensional reader opens at once, always as text.
    if (kind == Kind::Real1D) open_file(c, false, label, iout);
  } else {
    // Fixed columns: I10,F10.0,A20,I10 (I10,I10,A20,I10 for integers).
    std::size_t pos = 0;
    bool ok = parse_int_field(fixed_field(typed, pos, 10), c.locat);
    if (integer)
      ok = ok && parse_int_field(fixed_field(typed, pos, 10), c.icnstnt);
    else
      ok = ok && parse_real_field(fixed_field(typed, pos, 10), c.cnstnt);
    if (ok) {
      c.fmtin = fixed_width(pos < typed.size() ? std::string_view(typed).substr(pos, 20) : std::string_view{}, 20);
      pos += 20;
      ok = parse_int_field(fixed_field(typed, pos, 10), c.iprn);
    }
    if (!ok) control_record_error(kind, label, layer, typed, c.place, iout);
    return c;
  }

  // Free forms: the multiplier (the constant for CONSTANT), then, for a
  // location other than 0, the format word and the print code.
  if (integer)
    c.icnstnt = w.next_int();
  else
    c.cnstnt = w.next_real();
  if (c.locat != 0) {
    w.next_upper();
    // The word as it stands, the blank at the end of the line included.
    const std::string_view word =
        std::string_view(line).substr(static_cast<std::size_t>(w.word_start() - 1),
                                      static_cast<std::size_t>(w.word_stop() - w.word_start() + 1));
    c.fmtin = fixed_width(word, 20);
    c.iprn = w.next_int();
  }
  return c;
}

// The unit the values come from: open, and of the form the read needs.
Unit& value_unit(int unit, bool binary, std::string_view label, int iout, const InputPlace& from) {
  Unit* u = &external_unit(unit, iout, from);
  if (binary && !u->is_binary())
    fail(iout, input_message(from,
                             "binary input for " + std::string(trim(label)) + " needs a unit open as a binary file",
                             "unit " + std::to_string(unit) + ", a text file (" + u->path() + ")"));
  if (!binary && u->is_binary())
    fail(iout, input_message(from, "text input for " + std::string(trim(label)) + " needs a unit open as a text file",
                             "unit " + std::to_string(unit) + ", a binary file (" + u->path() + ")"));
  return *u;
}

// The format text of the format field; a blank field is not one, and a text
// that is no layout stops with the control record's place.
const Format& value_format(const Control& c, std::string_view label, int iout) {
  std::string_view f = rtrim(c.fmtin);
  const std::size_t b = f.find_first_not_of(' ');
  if (b == std::string_view::npos)
    fail(iout, input_message(c.place, "the array control record for " + std::string(trim(label)) + " needs a format",
                             "a blank format field"));
  const std::string_view text = f.substr(b);
  Format compiled;
  std::string why;
  if (!Format::try_compile(text, compiled, why))
    fail(iout, input_message(c.place, "the format of " + std::string(trim(label)) + " must be a format text (" + why + ")",
                             quoted_text(text)));
  return Format::get(text);
}

// The free-form reader takes the span in one read and tells each value that
// came with a new line.
template <class T>
void read_values(FreeReader& reader, std::span<T> v, Unit& u, ValuePlaces* where, std::size_t offset) {
  if (!where) {
    reader.read(v);
    return;
  }
  struct Marks final : FreeReader::NewLines {
    ValuePlaces& where;
    const Unit& u;
    std::size_t offset;
    Marks(ValuePlaces& w, const Unit& un, std::size_t o) : where(w), u(un), offset(o) {}
    void first_value(std::size_t k) override { where.mark(offset + k, u.line_number()); }
  } marks(*where, u, offset);
  reader.read(v, marks);
}

// How far a text read of an array had come, for the note after a stop in
// the middle of it (a value that is not a number, the end of the file): the
// array, its control record, how many values were read, and the first row
// whose values ran on past its first line (where a value is often missing).
struct ReadProgress {
  std::string_view label;
  int layer = 0;
  InputPlace control;
  std::size_t total = 0;      // values the array holds
  std::size_t ncol = 0;       // values a row (the whole count for a 1-D array)
  std::size_t row = 0;        // 0-based row being read
  const FreeReader* free = nullptr;     // the read of the row, free form
  const FormatReader* format = nullptr;  // or under a format in one read
  std::size_t in_row = 0;     // values of the row read one at a time (marking their lines)
  std::size_t long_row = 0;   // 1-based, 0 when none
  long long_from = 0, long_to = 0;
  long row_from = 0;          // the line the row being read began on
};

std::string progress_text(const void* data) {
  const ReadProgress& p = *static_cast<const ReadProgress*>(data);
  const std::size_t in_row = p.free     ? p.free->values_taken()
                             : p.format ? p.format->values_taken()
                                        : p.in_row;
  const std::size_t read = p.row * p.ncol + in_row;
  std::string what = quoted_text(trim(p.label));
  if (p.layer > 0) what += " for layer " + std::to_string(p.layer);
  if (p.layer < 0) what += " for the cross section";
  std::string s = fstr("1X,A", "while reading the array " + what + " (array control record at " +
                                   place_text(p.control) + "): " + std::to_string(read) + " of " +
                                   std::to_string(p.total) + " values read");
  if (p.ncol < p.total && p.total > 0)
    s += fstr("1X,A", "row " + std::to_string(p.row + 1) + " of " + std::to_string(p.total / p.ncol) +
                          ", from line " + std::to_string(p.row_from) + ": " + std::to_string(in_row) + " of its " +
                          std::to_string(p.ncol) + " values read");
  if (p.long_row > 0)
    s += fstr("1X,A", "row " + std::to_string(p.long_row) + " ran on from line " + std::to_string(p.long_from) +
                          " to line " + std::to_string(p.long_to) + ": a value of that row may be missing");
  return s;
}

// One row (or a 1-D array's values) read from unit `u` by `reader`, the
// progress kept for the stop note.
template <class Reader, class T>
void read_row(Reader& reader, std::span<T> row, Unit& u, ValuePlaces* where, std::size_t offset, ReadProgress& p) {
  const long before = u.line_number();
  p.row_from = before + 1;
  p.in_row = 0;
  if constexpr (std::is_same_v<Reader, FreeReader>) {
    p.free = &reader;
    read_values(reader, row, u, where, offset);
    p.free = nullptr;
  } else if (!where) {
    p.format = &reader;
    reader.read(row);
    p.format = nullptr;
  } else {  // one value at a time, each value's line marked
    long line = -1;
    for (std::size_t k = 0; k < row.size(); ++k, ++p.in_row) {
      reader.read(row[k]);
      if (u.line_number() != line) {
        line = u.line_number();
        where->mark(offset + k, line);
      }
    }
  }
  const long after = u.line_number();
  if (p.long_row == 0 && after > before + 1) {
    p.long_row = p.row + 1;
    p.long_from = before + 1;
    p.long_to = after;
  }
}

// ---- free-form rows read ahead and converted on the threads ----------------------
//
// A large free-form array is read a block of lines at a time: the lines are
// taken from the unit at once, each line that holds only numbers is
// converted on its own (on the pool's threads; util/fformat_free.h), and
// the lines are then given to the rows in file order as the free-form read
// gives them: a row starts on a new line and takes values until it has its
// count; the rest of its last line is passed over.  The values, the places
// kept, the note on a long row and the unit's position after the array are
// those of one free-form read per row.  At a line the block way does not
// take (a repeat count, a null value, a slash, a quote, a word that is not
// a number: whatever a FreeReader must read, or report) and at the end of
// the file, the unit goes back to the start of that line's row, and the
// rows from there are read one free-form read each, which gives the value
// or the message of that line exactly.

// Arrays of fewer values are read a row at a time.
constexpr std::size_t kBulkValues = 4096;
// The first block is sized for short values (a short real or a one-digit
// integer and its separator): most of a real array, all of it only when
// its numbers are short, so that little is read past it; the blocks after
// it for what the rest needs at the bytes a value the array has shown so
// far.
constexpr std::size_t kFirstBlockBytes = std::size_t(1) << 16;  // at least
template <class T>
constexpr std::size_t kFirstBytesPerValue = std::is_integral_v<T> ? 2 : 4;
constexpr std::size_t kMinBlockBytes = std::size_t(1) << 14;
constexpr std::size_t kMaxBlockBytes = std::size_t(1) << 22;

// One line of a block: where it ends (its line end, or the end of the
// data), its values (-1: a line for a read of its own) and where they were
// put.
struct BulkLine {
  std::size_t end;
  std::size_t first;
  long count;
};

template <class T>
struct BulkBlock {
  std::unique_ptr<char[]> text;  // the block's bytes, then kFreeLinePad zero bytes
  std::size_t text_room = 0;
  std::unique_ptr<T[]> vals;     // the lines' values (room: half the bytes)
  std::size_t room = 0;
  struct Copy {
    std::size_t from, to, n;
  };
  // Each thread's part of a block: its bytes read, the lines that start
  // in them (in file order) and the copies of their values to the rows.
  struct Share {
    std::ptrdiff_t got = 0;
    int err = 0;
    std::vector<BulkLine> lines;
    std::vector<Copy> copies;
  };
  std::vector<Share> shares;
  std::vector<std::pair<std::size_t, long>> marks;  // of the row being read (value index, line)
};

// The rows of `a` (nc values each) read from `u` the block way;
// returns the first row not read (the unit then stands at its first line).
//
// Each block is one job on the pool.  Thread t reads its share of the
// block's bytes from the file, and once every share is in, converts the
// lines that start in its share; then, in turn after thread t - 1, it gives
// its lines to the rows (the rows' state passes from thread to thread in
// file order), and copies its values into them while the threads after it
// take their turns.
template <class T>
std::size_t bulk_rows(std::span<T> a, std::size_t nc, Unit& u, ValuePlaces* where, ReadProgress& p) {
  static thread_local BulkBlock<T> scratch;  // kept from one array to the next
  BulkBlock<T>& blk = scratch;                // (the threads' calls see this thread's block)
  const std::size_t nrow = a.size() / nc;
  std::size_t row = 0;                      // the row being read
  Unit::LineMark row_mark = u.line_mark();  // its first line
  std::size_t k = 0;                        // values of that row taken
  std::vector<std::pair<std::size_t, long>>& marks = blk.marks;
  marks.clear();  // given to `where` when the row is complete
  std::size_t used_bytes = 0, used_values = 0;
  std::size_t block_bytes =
      std::clamp((a.size() - row * nc) * kFirstBytesPerValue<T> + 256, kFirstBlockBytes, kMaxBlockBytes);
  ThreadPool& pool = ThreadPool::get();
  if (blk.shares.size() < static_cast<std::size_t>(pool.size())) blk.shares.resize(static_cast<std::size_t>(pool.size()));
  while (row < nrow) {
    const std::int64_t at = u.begin_raw();
    long line = u.line_number();  // of the last line given to the rows
    const std::size_t want = block_bytes;
    if (blk.text_room < want + kFreeLinePad) {
      blk.text.reset(new char[want + kFreeLinePad]);
      blk.text_room = want + kFreeLinePad;
    }
    char* const text = blk.text.get();
    std::memset(text + want, 0, kFreeLinePad);
    const std::size_t need = want / 2 + 2;
    if (blk.room < need) {
      blk.vals.reset(new T[need]);
      blk.room = need;
    }
    const std::ptrdiff_t work = static_cast<std::ptrdiff_t>(want / 4);
    const int nt = pool.threads_for(work);
    Progress& prog = pool.progress();
    prog.reset(nt);
    bool stopped = false;
    std::size_t end = 0;   // of the last line given to the rows
    std::size_t usable = 0;  // bytes of whole lines in the block
    pool.run(work, [&](int t, int n) {
      typename BulkBlock<T>::Share& mine = blk.shares[static_cast<std::size_t>(t)];
      mine.lines.clear();
      mine.copies.clear();
      mine.err = 0;
      const std::size_t b0 = want * static_cast<std::size_t>(t) / static_cast<std::size_t>(n);
      const std::size_t b1 = want * static_cast<std::size_t>(t + 1) / static_cast<std::size_t>(n);
      mine.got = u.read_raw_at(text + b0, b1 - b0, at + static_cast<std::int64_t>(b0), mine.err);
      // At the end of the file the values' scan stops at zero bytes (those
      // of the shares after it, which read nothing, and the block's last).
      const std::size_t mine_end = b0 + static_cast<std::size_t>(std::max<std::ptrdiff_t>(mine.got, 0));
      if (mine_end < b1) std::memset(text + mine_end, 0, std::min(kFreeLinePad, b1 - mine_end));
      prog.publish(t, 1);
      // The data: every byte up to the first share that came short (the end
      // of the file, or a fault the calling thread reports).
      std::size_t data = want;
      bool eof = false;
      for (int s = 0; s < n; ++s) {
        prog.wait_for(s, 1);
        const typename BulkBlock<T>::Share& sh = blk.shares[static_cast<std::size_t>(s)];
        const std::size_t s0 = want * static_cast<std::size_t>(s) / static_cast<std::size_t>(n);
        const std::size_t s1 = want * static_cast<std::size_t>(s + 1) / static_cast<std::size_t>(n);
        if (!eof && static_cast<std::size_t>(std::max<std::ptrdiff_t>(sh.got, 0)) < s1 - s0) {
          data = s0 + static_cast<std::size_t>(std::max<std::ptrdiff_t>(sh.got, 0));
          eof = true;
        }
      }
      // Whole lines only, unless the file ends: a last line without a line
      // end is one too.
      std::size_t use = data;
      if (!eof) {
        const void* nl = data > 0 ? ::memrchr(text, '\n', data) : nullptr;
        use = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text) + 1 : 0;
      }
      if (t == 0) usable = use;
      // The lines that start in this share, converted.
      std::size_t s = b0;
      if (s > 0) {  // the first line that starts at b0 or after
        const void* nl = s - 1 < use ? std::memchr(text + s - 1, '\n', use - (s - 1)) : nullptr;
        s = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text) + 1 : use;
      }
      const std::size_t stop_at = std::min(b1, use);
      // A line of len bytes holds at most (len + 1) / 2 values, so the values
      // of the lines from byte b on fit from index b / 2 on.
      std::size_t v = s / 2;
      while (s < stop_at) {
        const void* nl = std::memchr(text + s, '\n', use - s);
        const std::size_t e = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text) : use;
        // A byte-order mark, which the row's own read passes over: that row's own.
        const bool bom = at == 0 && s == 0 && e >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0;
        const long c = bom ? -1 : free_line_values(text + s, e - s, blk.vals.get() + v);
        mine.lines.push_back({e, v, c});
        if (c > 0) v += static_cast<std::size_t>(c);
        s = e + 1;
      }
      // The lines to the rows, in file order: after the thread before.
      if (t > 0) prog.wait_for(t - 1, 2);
      for (std::size_t q = 0; q < mine.lines.size() && !stopped && row < nrow; ++q) {
        const BulkLine& l = mine.lines[q];
        if (l.count < 0) {
          stopped = true;
          break;
        }
        ++line;
        end = l.end;
        const std::size_t take = std::min(static_cast<std::size_t>(l.count), nc - k);
        if (take > 0) {
          mine.copies.push_back({l.first, row * nc + k, take});
          if (where) marks.emplace_back(row * nc + k, line);
          k += take;
          used_values += take;
        }
        if (k < nc) continue;
        // The row is complete.
        if (p.long_row == 0 && line > row_mark.line + 1) {
          p.long_row = row + 1;
          p.long_from = row_mark.line + 1;
          p.long_to = line;
        }
        for (const auto& m : marks) where->mark(m.first, m.second);
        marks.clear();
        ++row;
        k = 0;
        row_mark = {at + static_cast<std::int64_t>(std::min(end + 1, use)), line};
      }
      prog.publish(t, 2);
      // Values of a row not complete are written too: a row read again after
      // a stop is read whole, and every value it keeps is written again.
      for (const auto& c : mine.copies)
        std::memcpy(a.data() + c.to, blk.vals.get() + c.from, c.n * sizeof(T));
    });
    for (int t = 0; t < nt; ++t)
      if (blk.shares[static_cast<std::size_t>(t)].got < 0) u.raw_read_fault(blk.shares[static_cast<std::size_t>(t)].err);
    // Nothing (the end of the file, a line longer than the block): that row's own.
    if (usable == 0) {
      u.return_to({at, line});
      break;
    }
    used_bytes += std::min(end + 1, usable);
    if (stopped) break;
    if (row == nrow) {
      u.return_to(row_mark);  // lines read ahead are the next reader's
      return row;
    }
    // Every line of the block went to the rows: the unit stands after them.
    u.return_to({at + static_cast<std::int64_t>(usable), line});
    const double per_value = used_values > 0 ? static_cast<double>(used_bytes) / static_cast<double>(used_values) : 8.0;
    const double left = static_cast<double>((nrow - row) * nc - k);
    block_bytes = std::clamp(static_cast<std::size_t>(left * per_value * 1.01) + 256, kMinBlockBytes, kMaxBlockBytes);
  }
  // A line for a row's own read, or the end of the file: that row again,
  // from its first line.
  u.return_to(row_mark);
  return row;
}

// Text values of a two-dimensional array: one read per row, each row
// starting on a new line.
template <class T>
void read_text_rows(std::span<T> a, int nrow, int ncol, Unit& u, const Control& c, std::string_view label,
                    int layer, int iout, ValuePlaces* where) {
  const std::size_t nc = static_cast<std::size_t>(ncol);
  if (nc == 0) return;
  UnitLines src(u);
  ReadProgress p;
  p.label = label;
  p.layer = layer;
  p.control = c.place;
  p.total = a.size();
  p.ncol = nc;
  const bool free = is_word(c.fmtin, "(FREE)");
  const Format* f = free ? nullptr : &value_format(c, label, iout);  // its faults are the record's
  const StopNote note(progress_text, &p);
  // Rows the block way first; from a row it does not take on, a read a row.
  int i = 0;
  if (free && a.size() >= kBulkValues && u.can_return())
    i = static_cast<int>(bulk_rows(a, nc, u, where, p));
  for (; i < nrow; ++i) {
    p.row = static_cast<std::size_t>(i);
    std::span<T> row = a.subspan(static_cast<std::size_t>(i) * nc, nc);
    if (free) {
      // Items that empty fields or a slash leave unchanged stay 0.
      std::fill(row.begin(), row.end(), T{});
      FreeReader fr(src);  // one free-form read per row
      read_row(fr, row, u, where, static_cast<std::size_t>(i) * nc, p);
      fr.finish();
    } else {
      FormatReader fr(*f, src);  // one read per row, from the start of the format
      read_row(fr, row, u, where, static_cast<std::size_t>(i) * nc, p);
      fr.finish();
    }
  }
}


// A binary array record: the 44-byte header (its column and row counts must
// be those of the array), then the values, little-endian.
template <class T>
void read_binary(std::span<T> a, int nrow, int ncol, Unit& u, std::string_view label, int iout) {
  static_assert(sizeof(T) == 4);
  unsigned char hdr[44];
  if (!u.read_bytes(hdr, sizeof hdr))
    fail(iout, input_message(place_of(u), "the binary array header for " + std::string(trim(label)) + " expected",
                             kEndOfFile));
  auto le32 = [&](int off) {
    const unsigned char* b = hdr + off;
    return static_cast<std::int32_t>(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                                     std::uint32_t(b[3]) << 24);
  };
  const std::int32_t hcol = le32(32), hrow = le32(36);
  if (hcol != ncol || hrow != nrow)
    fail(iout, input_message(place_of(u),
                             "the binary array header for " + std::string(trim(label)) + " must give its " +
                                 std::to_string(ncol) + " columns and " + std::to_string(nrow) + " rows",
                             std::to_string(hcol) + " columns and " + std::to_string(hrow) + " rows"));
  const std::size_t n = static_cast<std::size_t>(ncol) * static_cast<std::size_t>(nrow);
  if (n == 0) return;
  if (!u.read_bytes(a.data(), n * sizeof(T)))
    fail(iout, input_message(place_of(u), std::to_string(n) + " binary values of " + std::string(trim(label)) +
                                              " expected",
                             kEndOfFile));
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t k = 0; k < n; ++k) {
      std::uint32_t w;
      std::memcpy(&w, &a[k], 4);
      w = __builtin_bswap32(w);
      std::memcpy(&a[k], &w, 4);
    }
  }
}

// Values times the record's multiplier.  A value that the multiplier takes
// beyond the real range is held to the rule of a value read: it must be a
// finite number (the message names the record that gives the multiplier).
void multiply(std::span<float> a, float m, std::string_view label, int ncol, const InputPlace& record) {
  if (m == 0.0f || m == 1.0f) return;  // 0 leaves the values as read; 1 changes nothing
  for (std::size_t n = 0; n < a.size(); ++n) {
    const float v = a[n];
    a[n] = v * m;
    if (stays_finite(v, a[n])) continue;
    const std::string cell = ncol > 0 ? " at row " + std::to_string(n / static_cast<std::size_t>(ncol) + 1) +
                                            ", column " + std::to_string(n % static_cast<std::size_t>(ncol) + 1)
                                      : " (value " + std::to_string(n + 1) + ")";
    stop_input(record,
               std::string(trim(label)) + cell + " times the multiplier " + value_text(m) +
                   " is not a finite number",
               value_text(v));
  }
}

void multiply(std::span<std::int32_t> a, int m, std::string_view label, int iout, const InputPlace& record) {
  if (m == 0 || m == 1) return;
  for (std::int32_t& v : a) {
    std::int32_t p;
    if (__builtin_mul_overflow(v, m, &p))
      fail(iout, input_message(record,
                               "a value of " + std::string(trim(label)) + " times the multiplier " + std::to_string(m) +
                                   " must stay in the integer range",
                               std::to_string(v)));
    v = p;
  }
}

template <class T>
std::span<T> checked_extent(std::span<T> a, long long n1, long long n2, std::string_view label, int iout) {
  if (n1 < 0 || n2 < 0)
    fail(iout,
         "ARRAY " + std::string(trim(label)) + ": NEGATIVE SIZE " + std::to_string(n1) + " BY " + std::to_string(n2));
  const unsigned long long n = static_cast<unsigned long long>(n1) * static_cast<unsigned long long>(n2);
  if (n > a.size())
    fail(iout, "ARRAY " + std::string(trim(label)) + " HAS ROOM FOR " + std::to_string(a.size()) + " VALUES, " +
                   std::to_string(n) + " NEEDED");
  return a.first(static_cast<std::size_t>(n));
}

void text_header_2d(Unit& out, std::string_view label, int layer, int unit, std::string_view fmtin) {
  if (layer > 0)
    fput(out, "1X,/,/,/,11X,A,\" FOR LAYER\",I4,/,1X,\"READING ON UNIT \",I4,\" WITH FORMAT: \",A", label, layer,
         unit, fmtin);
  else if (layer == 0)
    fput(out, "1X,/,/,/,11X,A,/,1X,\"READING ON UNIT \",I4,\" WITH FORMAT: \",A", label, unit, fmtin);
  else
    fput(out, "1X,/,/,/,11X,A,\" FOR CROSS SECTION\",/,1X,\"READING ON UNIT \",I4,\" WITH FORMAT: \",A", label,
         unit, fmtin);
}

void binary_header_2d(Unit& out, std::string_view label, int layer, int unit, bool real) {
  if (layer > 0)
    fput(out, "1X,/,/,/,11X,A,\" FOR LAYER\",I4,/,1X,\"READING BINARY ON UNIT \",I4", label, layer, unit);
  else if (layer == 0)
    fput(out, real ? "1X,/,/,/,1X,A,/,1X,\"READING BINARY ON UNIT \",I4" : "1X,/,/,/,11X,A,/,1X,\"READING BINARY ON UNIT \",I4",
         label, unit);
  else
    fput(out,
         real ? "1X,/,/,/,1X,A,\" FOR CROSS SECTION\",/,1X,\"READING BINARY ON UNIT \",I4"
              : "1X,/,/,/,11X,A,\" FOR CROSS SECTION\",/,1X,\"READING BINARY ON UNIT \",I4",
         label, unit);
}

// The two-dimensional readers after the control record.
template <class T>
void read_2d(std::span<T> a, std::string_view label, int nrow, int ncol, int layer, int in, int iout,
             ValuePlaces* where) {
  constexpr bool real = std::is_same_v<T, float>;
  constexpr Kind kind = real ? Kind::Real2D : Kind::Int2D;
  a = checked_extent(a, ncol, nrow, label, iout);
  Control c = read_control(kind, label, layer, in, iout);
  Unit& out = units().output_or_console(iout);
  if (c.locat > 0 && is_word(c.fmtin, "(BINARY)")) c.locat = -c.locat;
  if (where) where->reset(c.place);

  if (c.locat == 0) {
    // A constant fills the array on the threads (a large array is often new
    // memory, whose pages are then taken on every thread at once).
    if constexpr (real) {
      parallel_fill(a.data(), static_cast<std::ptrdiff_t>(a.size()), c.cnstnt);
      if (layer > 0)
        fput(out, "1X,/,1X,A,\" =\",1P,G14.6,\" FOR LAYER\",I4", label, c.cnstnt, layer);
      else
        fput(out, "1X,/,1X,A,\" =\",1P,G14.6", label, c.cnstnt);
    } else {
      parallel_fill(a.data(), static_cast<std::ptrdiff_t>(a.size()), c.icnstnt);
      if (layer > 0)
        fput(out, "1X,/,1X,A,\" =\",I15,\" FOR LAYER\",I4", label, c.icnstnt, layer);
      else
        fput(out, "1X,/,1X,A,\" =\",I15", label, c.icnstnt);
    }
    return;
  }

  const bool binary = c.locat < 0;
  const int unit = binary ? -c.locat : c.locat;
  if (c.openclose) open_file(c, binary, label, iout);
  Unit& u = value_unit(unit, binary, label, iout, c.place);
  if (where) where->reset(InputPlace{u.path(), binary ? 0 : c.place.line});
  if (binary) {
    binary_header_2d(out, label, layer, unit, real);
    read_binary(a, nrow, ncol, u, label, iout);
  } else {
    text_header_2d(out, label, layer, unit, c.fmtin);
    read_text_rows(a, nrow, ncol, u, c, label, layer, iout, where);
  }
  if (c.openclose) units().close(kOpenCloseUnit);

  if constexpr (real) {
    multiply(a, c.cnstnt, label, ncol, c.place);
    if (c.iprn >= 0) UPRINTWRAP(a, label, 0, 0, ncol, nrow, 0, c.iprn, iout);
  } else {
    multiply(a, c.icnstnt, label, iout, c.place);
    if (c.iprn >= 0) UPRINTINTARRAY(a, ncol, nrow, c.iprn == 0 || c.iprn > 9 ? 6 : c.iprn, iout);
  }
}

}  // namespace

void UREAD1DREAL(std::span<float> a, std::string_view label, int count, int in, int iout, ValuePlaces* where) {
  a = checked_extent(a, count, 1, label, iout);
  const Control c = read_control(Kind::Real1D, label, 0, in, iout);
  Unit& out = units().output_or_console(iout);
  if (where) where->reset(c.place);
  if (c.locat <= 0) {
    parallel_fill(a.data(), static_cast<std::ptrdiff_t>(a.size()), c.cnstnt);
    fput(out, "1X,/,1X,A,\" =\",1P,G14.6", label, c.cnstnt);
    return;
  }
  if (is_word(c.fmtin, "(BINARY)"))
    fail(iout, input_message(c.place,
                             "the one-dimensional array " + std::string(trim(label)) +
                                 " is read as text (binary input is read only into two-dimensional arrays)",
                             "(BINARY)"));
  Unit& u = value_unit(c.locat, false, label, iout, c.place);
  if (where) where->reset(InputPlace{u.path(), c.place.line});
  fput(out, "1X,/,/,/,11X,A,/,1X,\"READING ON UNIT \",I4,\" WITH FORMAT: \",A20", label, c.locat, c.fmtin);
  if (!a.empty()) {
    UnitLines src(u);
    ReadProgress p;
    p.label = label;
    p.control = c.place;
    p.total = p.ncol = a.size();
    const bool free = is_word(c.fmtin, "(FREE)");
    const Format* f = free ? nullptr : &value_format(c, label, iout);  // its faults are the record's
    const StopNote note(progress_text, &p);
    if (free && a.size() >= kBulkValues && u.can_return() && bulk_rows(a, a.size(), u, where, p) == 1) {
      // read the block way
    } else if (free) {
      FreeReader fr(src);
      std::fill(a.begin(), a.end(), 0.0f);  // items left unchanged by the input stay 0
      read_row(fr, a, u, where, 0, p);
      fr.finish();
    } else {
      FormatReader fr(*f, src);
      read_row(fr, a, u, where, 0, p);
      fr.finish();
    }
  }
  if (c.openclose) units().close(kOpenCloseUnit);
  multiply(a, c.cnstnt, label, 0, c.place);
  if (c.iprn >= 0) {
    const std::size_t per = c.iprn == 0 ? 10 : 5;
    const char* layout = c.iprn == 0 ? "1X,1P,G12.5,9(1X,G12.5)" : "1X,1P,G12.5,4(1X,G12.5)";
    for (std::size_t k = 0; k < a.size(); k += per)
      fput(out, layout, std::span<const float>(a.subspan(k, std::min(per, a.size() - k))));
  }
}

void UREAD2DINT(std::span<std::int32_t> a, std::string_view label, int nrow, int ncol, int layer, int in, int iout,
                ValuePlaces* where) {
  read_2d(a, label, nrow, ncol, layer, in, iout, where);
}

void UREAD2DREAL(std::span<float> a, std::string_view label, int nrow, int ncol, int layer, int in, int iout,
                 ValuePlaces* where) {
  read_2d(a, label, nrow, ncol, layer, in, iout, where);
}

}  // namespace pel
