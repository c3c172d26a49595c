// Sources of text lines for the format and free-form readers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "util/stop.h"

namespace pel {

class Unit;

// A source of text lines for the readers: a unit, or lines in memory (tests).
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual bool next_line(std::string& line) = 0;  // false at end of file
  virtual InputPlace place() const = 0;           // the file and the line last read
};
class UnitLines : public LineSource {
 public:
  explicit UnitLines(Unit& u) : u_(u) {}
  bool next_line(std::string& line) override;
  InputPlace place() const override;
 private:
  Unit& u_;
};
class StringLines : public LineSource {
 public:
  explicit StringLines(std::string text, std::string name = "input");
  bool next_line(std::string& line) override;
  InputPlace place() const override;
 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  std::string name_;
};

}  // namespace pel
