// Test support for whole-model runs: writing the input files of small
// models, and reading back binary array records and cell-by-cell budget
// files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pel::test {

// ---- input texts -------------------------------------------------------------
// "CONSTANT v" array control record (one line, with newline).
std::string constant_array(double v);
// INTERNAL free-form array: `values` with `ncol` values a line; print code -1.
std::string internal_array(const std::vector<double>& values, int ncol);
std::string internal_int_array(const std::vector<int>& values, int ncol);

struct StressPeriod {
  double perlen = 1.0;
  int nstp = 1;
  double tsmult = 1.0;
  bool steady = true;
};

// A rectangular grid with uniform cell sizes and flat layers.
struct SimpleGrid {
  int nlay = 1, nrow = 1, ncol = 1;
  double delr = 1.0, delc = 1.0;
  double top = 1.0;
  std::vector<double> bottoms;  // one per layer
  int time_unit = 4, length_unit = 2;
};
std::string dis_file(const SimpleGrid& g, const std::vector<StressPeriod>& periods);

// Name-file lines: type, unit, path (and optional status).
struct NameEntry {
  std::string type;
  int unit;
  std::string path;
  std::string status;
};
std::string name_file(const std::vector<NameEntry>& entries);

// ---- binary outputs --------------------------------------------------------------
struct ArrayRecord {
  int kstp = 0, kper = 0;
  float pertim = 0, totim = 0;
  std::string text;
  int ncol = 0, nrow = 0, ilay = 0;
  std::vector<float> values;
};
// Every record of a binary head/drawdown file (44-byte headers + values),
// from its path or from its bytes.  A record cut short throws.
std::vector<ArrayRecord> read_array_records(const std::string& path);
std::vector<ArrayRecord> parse_array_records(const std::string& bytes);

struct BudgetRecord {
  int kstp = 0, kper = 0;
  std::string text;       // 16 characters
  int ncol = 0, nrow = 0, nlay = 0;  // nlay as stored (negative for compact)
  int type = 0;           // 0 full record, else compact type 1-5
  float delt = 0, pertim = 0, totim = 0;
  std::vector<float> values;       // full/type 1: ncol*nrow*|nlay|; type 3/4: ncol*nrow
  std::vector<int> layer_ind;      // type 3
  std::vector<std::string> auxnames;  // type 5
  struct Entry {
    int cell;
    float q;
    std::vector<float> aux;
  };
  std::vector<Entry> entries;      // types 2 and 5
  // Cell value of a full, type-1 record, or the sum of list entries of a cell.
  double cell(int j, int i, int k) const;
  double total() const;            // sum of every value / entry
};
std::vector<BudgetRecord> read_budget_records(const std::string& path);

// First line of `text` that contains `needle`, or "" when none.
std::string find_line(const std::string& text, const std::string& needle);

}  // namespace pel::test
