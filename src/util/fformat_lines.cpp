// Lines for the readers from a unit or from a text in memory.
#include "util/fformat_lines.h"

#include "util/units.h"

namespace pel {

bool UnitLines::next_line(std::string& line) { return u_.read_line(line); }
InputPlace UnitLines::place() const { return place_of(u_); }

// A final newline adds no empty line, but blank lines inside count: "a\r\n\nb\n" gives "a", "" and
// "b".
StringLines::StringLines(std::string text, std::string name) : name_(std::move(name)) {
  std::size_t a = 0;
  while (a < text.size()) {
    std::size_t b = text.find('\n', a);
    if (b == std::string::npos) b = text.size();
    std::size_t e = b;
    if (e > a && text[e - 1] == '\r') --e;
    lines_.emplace_back(text, a, e - a);
    a = b + 1;
  }
}
// At the end, `line` keeps its old text and next_ stays put.
bool StringLines::next_line(std::string& line) {
  if (next_ >= lines_.size()) return false;
  line = lines_[next_++];
  return true;
}
// next_ is already past the line handed out, so it is that line's 1-based number, or 0 before any
// read.
InputPlace StringLines::place() const { return {name_, static_cast<long>(next_)}; }

}  // namespace pel
