// Records read free-form or in fixed columns.
#include "util/record.h"

#include <cassert>

namespace pel {

RecordReader::RecordReader(Unit& u, bool free, std::string_view fixed_layout) : src_(u) {
  if (free)
    free_ = std::make_unique<FreeReader>(src_);
  else
    fixed_ = std::make_unique<FormatReader>(Format::get(fixed_layout), src_);
}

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
