// The records of the flow-transport link file, in its two forms.
//
// Every record after the header starts with the step identification (KPER,
// KSTP, NCOL, NROW, NLAY) and a 16-character label.  Three kinds follow it:
//   array record  one value per cell, column fastest, then row, then layer;
//   list record   the entry count N, then N entries: layer, row, column, the
//                 rate and, for some writers, two further values (an integer
//                 and a real);
//   areal record  the layer of every column of cells, then its rate.
// The binary form (LNKFMT 0) is a little-endian byte stream with no record
// markers: 4-byte integers and reals, the label as 16 bytes.  The formatted
// form (LNKFMT 1) is free-format text: each item starts a line, texts are in
// apostrophes with their trailing blanks, and every real is written with the
// shortest digits that give back its single-precision value, so a reader of
// the text recovers the same values as a reader of the bytes.
//
// One LinkRecords serves a whole run: its text and entry buffers are sized
// once, so writing a step allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pel {

class Unit;

inline constexpr int kLinkBinary = 0;
inline constexpr int kLinkFormatted = 1;
inline constexpr std::size_t kLinkLabelWidth = 16;
// Tag of the header record.
inline constexpr std::string_view kLinkTag = "MT3D4.00.00";
inline constexpr int kLinkHeaderInts = 21;

class LinkRecords {
 public:
  // Writes to `u` in form `fmt` (kLinkBinary or kLinkFormatted).
  LinkRecords(Unit& u, int fmt);
  LinkRecords(const LinkRecords&) = delete;
  LinkRecords& operator=(const LinkRecords&) = delete;

  Unit& unit() const { return *u_; }
  int form() const { return fmt_; }

  // The header: the tag and the 21 integers.
  void header(std::span<const std::int32_t, kLinkHeaderInts> ints);

  // The step identification every later record carries.
  void set_step(int kper, int kstp, int ncol, int nrow, int nlay);

  // Array record of ncol*nrow*nlay values.
  void array(std::string_view label, std::span<const float> values);

  // List record: begin with the count, then exactly n entries.
  void list_begin(std::string_view label, int n);
  void list_entry(int layer, int row, int col, float q);
  void list_entry(int layer, int row, int col, float q, int extra_int, float extra_real);
  // Ends the list's entries (writes what is buffered).
  void list_end();

  // Areal record: the layers (all 1 when `layers` is empty) and the rates,
  // ncol*nrow each.
  void areal(std::string_view label, std::span<const int> layers, std::span<const float> rates);

  // Writes what is buffered.
  void flush_buffer();

 private:
  void ident(std::string_view label, const int* count);
  template <class T>
  void put_value(T v);
  void put_int(std::int32_t v);
  void put_real(float v);
  // A whole item of reals (an array, the rates of an areal record).
  void put_reals(std::span<const float> values);
  void put_text(std::string_view v, std::size_t width);
  // The cell and the rate that begin every list entry.
  void put_cell_rate(int layer, int row, int col, float q);
  void end_line();
  void need(std::size_t n);

  Unit* u_;
  int fmt_;
  std::int32_t step_[5] = {0, 0, 0, 0, 0};
  // Bytes (binary) or text (formatted) not yet handed to the unit.
  std::vector<char> buf_;
  std::size_t used_ = 0;
  int on_line_ = 0;  // values on the current text line
};

}  // namespace pel
