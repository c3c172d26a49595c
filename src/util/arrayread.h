// Array readers: one array control record (CONSTANT, INTERNAL, EXTERNAL,
// OPEN/CLOSE or the fixed-column form), then the values as free-form text,
// under a format text or as a binary array record; the multiplier; the
// listing echo and the print under the print code.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/fformat_fields.h"
#include "util/stop.h"

namespace pel {

class Unit;
class WordReader;

// The one rule for a value read and then scaled by a factor of the input
// (an array's multiplier, a list's SFAC): a finite value must stay finite, as
// the same value typed out would have to be.
inline bool stays_finite(float read, float scaled) { return !std::isfinite(read) || std::isfinite(scaled); }

// Where the values of one array read stand, for messages about a value that
// a package finds bad after the read: a constant's and a binary array's
// values stand at their control record, text values on the line of the file
// (the package's own, an EXTERNAL unit's or an OPEN/CLOSE file's) that holds
// them.  Only lines on which a new value starts are kept, and lines that
// follow one another with the same number of values each (the lines of a
// row of a regular file) are kept as one run, so a large array's record is
// a few entries per row rather than one per line.
class ValuePlaces {
 public:
  // Every value at `p` (until mark() is called).
  void reset(InputPlace p);
  // Values from index `first` (0-based, in reading order) on stand on `line`
  // of the file of the last reset().
  void mark(std::size_t first, long line);
  // The place of value `index` (0-based).
  InputPlace at(std::size_t index) const;

 private:
  // Lines line, line + 1, ..., line + count - 1 start at the values first,
  // first + step, ..., first + (count - 1) * step.
  struct Run {
    std::size_t first;
    long line;
    std::uint32_t step;
    std::uint32_t count;
  };
  InputPlace base_;
  std::vector<Run> runs_;  // ascending first index
};

// `a` holds `count` values.
// With `where`, the place of every value is recorded there.
void UREAD1DREAL(std::span<float> a, std::string_view label, int count, int in, int iout,
                 ValuePlaces* where = nullptr);
// `a` holds ncol*nrow values, column fastest.  layer > 0 names the layer,
// 0 none, < 0 marks a cross-section array (rows are layers).
void UREAD2DINT(std::span<std::int32_t> a, std::string_view label, int nrow, int ncol, int layer, int in, int iout,
                ValuePlaces* where = nullptr);
void UREAD2DREAL(std::span<float> a, std::string_view label, int nrow, int ncol, int layer, int in, int iout,
                 ValuePlaces* where = nullptr);

// Fixed-column fields of a control line or list entry (I10, F10.0 ...): the
// next `width` characters of `line` from the 0-based position `pos`, cut at
// the end of the line.  A comma inside the field ends it early and is passed
// over, so the next field starts after it.  `pos` moves past the field.
std::string_view fixed_field(std::string_view line, std::size_t& pos, std::size_t width);

// The fixed-column fields of a line already read (a header line, a list
// entry), one after another: `width` columns each (see fixed_field), a blank
// field read as 0.  A field that does not hold its number stops the run at
// `where`: "cannot read <what> (columns a-b) as an integer" (or "as a real
// number") with the field's text; `what` is a callable giving the name of
// the field, asked only then.
class FixedFields {
 public:
  FixedFields(std::string_view line, InputPlace where) : line_(line), where_(std::move(where)) {}
  template <class What>
  std::int32_t next_int(What&& what, std::size_t width = 10) {
    const std::size_t start = pos_;
    const std::string_view f = fixed_field(line_, pos_, width);
    std::int32_t v = 0;
    if (!parse_int_field(f, v)) fail(what(), start, width, f, "an integer");
    return v;
  }
  template <class What>
  float next_real(What&& what, std::size_t width = 10) {
    const std::size_t start = pos_;
    const std::string_view f = fixed_field(line_, pos_, width);
    float v = 0.0f;
    if (!parse_real_field(f, v)) fail(what(), start, width, f, "a real number");
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string& what, std::size_t start, std::size_t width, std::string_view field,
                         const char* kind) const;
  std::string_view line_;
  InputPlace where_;
  std::size_t pos_ = 0;
};

// The unit an OPEN/CLOSE file is open on for its one read.
inline constexpr int kOpenCloseUnit = 99;

// Where the values of an array or list come from, as the first words of its
// control record say: "EXTERNAL iu" (another open unit) or "OPEN/CLOSE name"
// (a file opened for this one read).  Shared by the array and list readers.
struct ValueSource {
  enum class Kind { None, External, OpenClose };
  Kind kind = Kind::None;
  int unit = 0;       // EXTERNAL: the unit
  std::string fname;  // OPEN/CLOSE: the file name as typed
};
// `keyword` is the first word of the record (upper case); for EXTERNAL and
// OPEN/CLOSE the next word of `w` is read.  Kind::None for any other word.
ValueSource read_value_source(std::string_view keyword, WordReader& w);

// The file that a control record of an array or a list reads through
// OPEN/CLOSE, as the readers above take it (the word after a first word
// OPEN/CLOSE, in any case; a word in apostrophes may hold blanks), or ""
// when `record` is no such record.  `record` is one line without its end of
// line; nothing is written and nothing stops.
std::string open_close_file(std::string_view record);

// The unit of an EXTERNAL array or list named on the record at `from`; a unit
// that is not open: "External unit nnnn is not open" to listing unit `iout`
// (the screen when it is not open) and on the screen, then the place of the
// record, and the run stops.
Unit& external_unit(int unit, int iout, const InputPlace& from);

}  // namespace pel
