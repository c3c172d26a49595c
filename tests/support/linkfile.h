// A reader of the flow-transport link file (LMT6), binary or formatted,
// field by field: the header record, then every step record, its kind told
// by its label (array: THKSAT, QXX, QYY, QZZ, STO; list: CNH and the list
// packages, MNW and DRT with two further values per entry; areal: RCH, EVT,
// ETS).  A file cut short or of an unknown label throws.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace pel::test {

struct LinkEntry {
  int k = 0, i = 0, j = 0;
  float q = 0.0f;
  int extra_int = 0;      // MNW and DRT entries
  float extra_real = 0.0f;
};

struct LinkRecord {
  int kper = 0, kstp = 0, ncol = 0, nrow = 0, nlay = 0;
  std::string label;  // without trailing blanks
  enum Kind { Array, List, Areal } kind = Array;
  std::vector<float> values;  // array: every cell; areal: every column's rate
  std::vector<int> layers;    // areal: every column's layer
  std::vector<LinkEntry> entries;
  int count = 0;  // list: N as written

  std::size_t at(int j, int i, int k = 1) const {
    return (static_cast<std::size_t>(k - 1) * nrow + static_cast<std::size_t>(i - 1)) * ncol +
           static_cast<std::size_t>(j - 1);
  }
  double sum() const;            // of every value or entry rate
  double sum_positive() const;
  double sum_negative() const;   // (a negative number)
};

struct LinkFile {
  std::string tag;
  std::array<int, 21> header{};
  std::vector<LinkRecord> records;

  // Records of one label, in file order.
  std::vector<const LinkRecord*> all(const std::string& label) const;
  // The last record of a label, or null.
  const LinkRecord* last(const std::string& label) const;
  // Records of the step, in file order.
  std::vector<const LinkRecord*> step(int kper, int kstp) const;
};

// `formatted`: the text form, else the binary byte stream.
LinkFile read_link_file(const std::string& path, bool formatted);
LinkFile parse_link_file(const std::string& bytes, bool formatted);

}  // namespace pel::test
