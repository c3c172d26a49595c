// List-directed (free-form) reading.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "util/fformat_lines.h"

namespace pel {

// List-directed (free-form) reading: values separated by blanks, tabs or a
// comma, across as many lines as needed; r*v repeats v r times, r* and an
// empty field between two commas leave items unchanged; a slash ends the
// read leaving the remaining items unchanged.  The read starts on a new line
// and whatever stands on the line after the last item is passed over.
// Integer items must be integers; real items accept every numeric input form.
// A text item is a word, ended by a blank, tab, comma or slash, or a text
// between apostrophes or double quotes that may hold them (a doubled quote
// stands for one; a text whose closing quote is missing ends with its line).
// The text is returned in its own length; the caller fits it to its width.
//
// read() ends the run through the stop path on a value its item cannot take
// and at the end of the file, with a message naming the source, the line and
// the value.  try_read() reports the failure instead: it returns false and
// leaves the item unchanged, error() holds the message read() would have
// written and end_of_file() tells whether the file ended.  Callers that owe
// their own message for a failed read use it.
class FreeReader {
 public:
  explicit FreeReader(LineSource& src);
  ~FreeReader();
  void read(std::int32_t& v);
  void read(float& v);
  void read(double& v);
  void read(std::string& v);
  void read(std::span<float> v);
  void read(std::span<double> v);
  void read(std::span<std::int32_t> v);
  // Told, in a read of many values, the index in the span of the first value
  // and of each value after it that came with a newly read line.
  class NewLines {
   public:
    virtual void first_value(std::size_t index) = 0;
   protected:
    ~NewLines() = default;
  };
  void read(std::span<float> v, NewLines& lines);
  void read(std::span<std::int32_t> v, NewLines& lines);
  // While a read of many values stops the run (the stop path's notes ask
  // it): how many of them it had taken.
  std::size_t values_taken() const;
  bool try_read(std::int32_t& v);
  bool try_read(float& v);
  bool try_read(double& v);
  bool try_read(std::string& v);
  // Of the last failed try_read.
  const std::string& error() const;
  bool end_of_file() const;
  // Pass over the rest of the current line and end the read; the next read
  // takes a new reader.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> st_;
};

// The values of one whole line of a free-form read, for the readers that
// take the lines of a large array ahead and convert them on several threads.
// When the line holds nothing but numbers of the item's kind with their
// separators (blanks, tabs, one comma after a value), the values are stored
// at `out` (room for len / 2 + 1 values), each converted exactly as a
// FreeReader converts it, and their count is returned: such a line, read by
// a FreeReader at the start of a read or after the values of the line
// before it, gives these values in this order and nothing else.  Anything
// else on the line (a comma before the first value, a null value, a slash,
// a repeat count, a quote, a word that is no number of the kind) returns -1:
// the caller reads that line with a FreeReader, which gives the value or the
// message.  `b` must be followed by kFreeLinePad zero bytes.
inline constexpr std::size_t kFreeLinePad = 16;
long free_line_values(const char* b, std::size_t len, float* out);
long free_line_values(const char* b, std::size_t len, std::int32_t* out);

}  // namespace pel
