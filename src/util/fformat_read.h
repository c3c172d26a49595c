// Fixed fields read under a format.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "util/fformat_compile.h"
#include "util/fformat_lines.h"

namespace pel {

// Reads values under a format, one data item per call; a statement starts on
// a new line.  End of file, or a field its descriptor cannot read, ends the
// run through the stop path with a message naming the source, the line and
// the field.
class FormatReader {
 public:
  FormatReader(const Format& f, LineSource& src);
  ~FormatReader();
  void read(std::int32_t& v);
  void read(float& v);
  void read(double& v);
  // Aw reads w characters (blank-padded at the end of the line); A reads
  // v.size() characters, or the rest of the line when v is empty.
  void read(std::string& v);
  void read(std::span<float> v);
  void read(std::span<double> v);
  void read(std::span<std::int32_t> v);
  // While a read of many values stops the run (the stop path's notes ask
  // it): how many of them it had taken.
  std::size_t values_taken() const;
  // End the statement: the rest of the current line is passed over.  A
  // reader serves one statement; the next statement takes a new reader.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> st_;
};

// The columns a statement under `f` takes its values from on its first
// line: each data field's first column (0-based) and width, in the order
// read, the fields that start before column `limit` (a field of A without a
// width runs to `limit`).  For a message about a line read under `f`.
struct FieldColumns {
  std::size_t first, width;
};
std::vector<FieldColumns> first_line_fields(const Format& f, std::size_t limit);

}  // namespace pel
