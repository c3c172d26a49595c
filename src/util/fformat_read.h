// Fixed fields read under a format.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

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

}  // namespace pel
