// Records read free-form or in fixed columns.
#include "util/record.h"

#include <cassert>

#include "util/fformat_fields.h"
#include "util/fformat_read.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

std::string& fixed_columns_reason() {
  static std::string reason;
  return reason;
}

// Whether `line` holds two or more blank-separated words, each a number,
// that do not stand each in a field of its own of `layout`: a line written
// for a free-format reader.  A line whose numbers fit their columns (one of
// them of the wrong kind, say) holds no such slip, and words past the last
// field are not read at all.
bool free_format_numbers(const std::string& line, std::string_view layout) {
  std::string words = line + ' ';  // the word parser's blank at the end of the line
  WordReader w(words, InputPlace{}, 0, -1);
  const std::vector<FieldColumns> fields = first_line_fields(Format::get(layout), line.size());
  std::vector<bool> taken(fields.size(), false);
  int count = 0;
  bool fit = true;
  for (std::string_view word = w.next(); !word.empty(); word = w.next()) {
    double v = 0;
    if (!parse_real_field(word, v, 0, 0, false)) return false;
    ++count;
    // the word's columns, 0-based
    const std::size_t first = static_cast<std::size_t>(w.word_start() - 1);
    const std::size_t last = static_cast<std::size_t>(w.word_stop() - 1);
    bool alone = false;
    for (std::size_t f = 0; f < fields.size() && !alone; ++f) {
      const FieldColumns& c = fields[f];
      if (first >= c.first && last < c.first + c.width && !taken[f]) taken[f] = alone = true;
    }
    const bool beyond = fields.empty() || first >= fields.back().first + fields.back().width;
    if (!alone && !beyond) fit = false;
  }
  return count >= 2 && !fit;
}

}  // namespace

void set_fixed_columns_reason(std::string reason) { fixed_columns_reason() = std::move(reason); }

bool RecordReader::KeptLines::next_line(std::string& line) {
  if (!u_.next_line(line)) return false;
  last_ = line;
  return true;
}

std::string free_format_note(const std::string& line, std::string_view layout) {
  const std::string& reason = fixed_columns_reason();
  if (reason.empty() || !free_format_numbers(line, layout)) return {};
  return " " + reason + ", so this record is read in fixed columns " + std::string(layout) +
         "; its line holds numbers separated by blanks: with FREE on that options line the records of every "
         "package are read free-format, value after value\n";
}

std::string RecordReader::fixed_columns_note(const void* self) {
  const RecordReader& r = *static_cast<const RecordReader*>(self);
  return free_format_note(r.src_.last(), r.layout_);
}

RecordReader::RecordReader(Unit& u, bool free, std::string_view fixed_layout) : src_(u), layout_(fixed_layout) {
  if (free) {
    free_ = std::make_unique<FreeReader>(src_);
  } else {
    fixed_ = std::make_unique<FormatReader>(Format::get(fixed_layout), src_);
    note_ = std::make_unique<StopNote>(&RecordReader::fixed_columns_note, this);
  }
}

RecordReader::RecordReader(Unit& u, std::string_view fixed_layout)
    : src_(u), layout_(fixed_layout), fixed_(std::make_unique<FormatReader>(Format::get(fixed_layout), src_)) {}

RecordReader::~RecordReader() = default;

void RecordReader::read(std::int32_t& v) { free_ ? free_->read(v) : fixed_->read(v); }
void RecordReader::read(float& v) { free_ ? free_->read(v) : fixed_->read(v); }
void RecordReader::read(std::span<std::int32_t> v) { free_ ? free_->read(v) : fixed_->read(v); }
void RecordReader::read(std::span<float> v) { free_ ? free_->read(v) : fixed_->read(v); }

void RecordReader::read(double& v) {
  assert(free_);
  free_->read(v);
}
void RecordReader::read(std::string& v) {
  assert(free_);
  free_->read(v);
}

void RecordReader::finish() { free_ ? free_->finish() : fixed_->finish(); }

}  // namespace pel
