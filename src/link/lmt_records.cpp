// The link file's record writer (see lmt_records.h).
#include "link/lmt_records.h"

#include <bit>
#include <cassert>
#include <charconv>
#include <cstring>

#include "util/units.h"

namespace pel {
namespace {

// Builds link-file records in one fixed buffer and hands the bytes or text to the unit when room
// runs out or a flush is asked for. A record starts in ident, which writes the step held in step_,
// so set_step has to come before the records of that step. Values are appended at used_ after need
// has made room; a binary array on a little-endian host bypasses the buffer. on_line_ counts the
// items on the current text line and stays 0 in binary, so the breaks after ten values act on text
// alone.
constexpr std::size_t kBufferBytes = std::size_t(1) << 20;
// Values on one line of a long formatted item.
constexpr int kValuesPerLine = 10;
// Room that one formatted value (or one binary entry) needs at most.
constexpr std::size_t kValueRoom = 48;

constexpr bool kLittleHost = std::endian::native == std::endian::little;

// The low byte goes first on either kind of host: 0x01020304 is stored as 04 03 02 01.
void store32(char* p, std::uint32_t v) {
  if constexpr (kLittleHost) {
    std::memcpy(p, &v, 4);
  } else {
    for (int b = 0; b < 4; ++b) p[b] = static_cast<char>((v >> (8 * b)) & 0xffu);
  }
}

}  // namespace

LinkRecords::LinkRecords(Unit& u, int fmt) : u_(&u), fmt_(fmt), buf_(kBufferBytes) {}

// The buffer is emptied, not enlarged, so n must not exceed its size. A flush sets used_ back to
// 0, hence callers form their write pointer after this call.
void LinkRecords::need(std::size_t n) {
  if (used_ + n > buf_.size()) flush_buffer();
}

void LinkRecords::flush_buffer() {
  if (used_ == 0) return;
  u_->write_bytes(buf_.data(), used_);
  used_ = 0;
}

// One value: its 4 bytes, or its shortest digits after a blank separator.
template <class T>
void LinkRecords::put_value(T v) {
  // bit_cast below accepts 4-byte types alone, which int32_t and float both are.
  need(kValueRoom);
  char* p = buf_.data() + used_;
  if (fmt_ == kLinkBinary) {
    store32(p, std::bit_cast<std::uint32_t>(v));
    used_ += 4;
    return;
  }
  if (on_line_ > 0) *p++ = ' ';
  // For a real: the shortest digits that read back as the same value.
  const auto r = std::to_chars(p, buf_.data() + buf_.size(), v);
  // Taking the end from r.ptr counts the separating blank as well as the digits.
  used_ = static_cast<std::size_t>(r.ptr - buf_.data());
  ++on_line_;
}

void LinkRecords::put_int(std::int32_t v) { put_value(v); }
void LinkRecords::put_real(float v) { put_value(v); }

void LinkRecords::put_text(std::string_view v, std::size_t width) {
  // The text form adds at most three characters to the field: a blank and two apostrophes.
  need(width + 4);
  char* p = buf_.data() + used_;
  // A longer text is cut at width; a shorter one is padded, so "WEL" in a 16-character label gets
  // 13 blanks.
  const std::size_t n = std::min(v.size(), width);
  if (fmt_ == kLinkFormatted) {
    if (on_line_ > 0) *p++ = ' ';
    *p++ = '\'';
  }
  std::memcpy(p, v.data(), n);
  std::memset(p + n, ' ', width - n);
  p += width;
  if (fmt_ == kLinkFormatted) {
    *p++ = '\'';
    ++on_line_;
  }
  used_ = static_cast<std::size_t>(p - buf_.data());
}

void LinkRecords::end_line() {
  if (fmt_ != kLinkFormatted) return;
  need(1);
  buf_[used_++] = '\n';
  on_line_ = 0;
}

void LinkRecords::header(std::span<const std::int32_t, kLinkHeaderInts> ints) {
  if (fmt_ == kLinkBinary) {
    need(kLinkTag.size());
    std::memcpy(buf_.data() + used_, kLinkTag.data(), kLinkTag.size());
    used_ += kLinkTag.size();
  } else {
    put_text(kLinkTag, kLinkTag.size());
  }
  for (const std::int32_t v : ints) {
    // In text the tag already counts as one item, so the 21 integers fall on lines of 9, 10 and 2.
    if (on_line_ >= kValuesPerLine) end_line();
    put_int(v);
  }
  end_line();
  flush_buffer();
}

void LinkRecords::set_step(int kper, int kstp, int ncol, int nrow, int nlay) {
  step_[0] = kper;
  step_[1] = kstp;
  step_[2] = ncol;
  step_[3] = nrow;
  step_[4] = nlay;
}

// Item 1 (and, formatted, item 2 with the count of a list record).
void LinkRecords::ident(std::string_view label, const int* count) {
  for (const std::int32_t v : step_) put_int(v);
  end_line();
  put_text(label, kLinkLabelWidth);
  if (count) put_int(*count);
  end_line();
}

void LinkRecords::array(std::string_view label, std::span<const float> values) {
  ident(label, nullptr);
  put_reals(values);
}

void LinkRecords::put_reals(std::span<const float> values) {
  if (fmt_ == kLinkBinary && kLittleHost) {
    // The values go out as they stand in memory: one write of the whole item.
    flush_buffer();
    u_->write_bytes(values.data(), values.size_bytes());
    return;
  }
  for (const float v : values) {
    if (on_line_ >= kValuesPerLine) end_line();
    put_real(v);
  }
  end_line();
}

// The count goes out before the entries and nothing here compares the two, so the caller must
// follow with exactly n entries.
void LinkRecords::list_begin(std::string_view label, int n) { ident(label, &n); }

void LinkRecords::put_cell_rate(int layer, int row, int col, float q) {
  put_int(layer);
  put_int(row);
  put_int(col);
  put_real(q);
}

void LinkRecords::list_entry(int layer, int row, int col, float q) {
  put_cell_rate(layer, row, col, q);
  end_line();
}

void LinkRecords::list_entry(int layer, int row, int col, float q, int extra_int, float extra_real) {
  put_cell_rate(layer, row, col, q);
  put_int(extra_int);
  put_real(extra_real);
  end_line();
}

void LinkRecords::list_end() { flush_buffer(); }

void LinkRecords::areal(std::string_view label, std::span<const int> layers, std::span<const float> rates) {
  ident(label, nullptr);
  const std::size_t n = rates.size();
  // The loop indexes layers by the size of rates, so a shorter non-empty span would be read past
  // its end.
  assert(layers.empty() || layers.size() == n);
  for (std::size_t c = 0; c < n; ++c) {
    if (on_line_ >= kValuesPerLine) end_line();
    put_int(layers.empty() ? 1 : layers[c]);
  }
  end_line();
  put_reals(rates);
}

}  // namespace pel
