// Pieces shared by the multi-node well sources and the well-information
// package (not for other packages).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "util/stop.h"

namespace pel {

class Unit;

namespace mnwio {

// An item of a free-format line: a text as it stands, or a number in the
// shortest form that reads back to the same value.
struct Item {
  std::string text;
  Item(std::string_view s) : text(s) {}
  Item(const char* s) : text(s) {}
  Item(const std::string& s) : text(s) {}
  Item(int v);
  Item(long long v);
  Item(double v);
};
// The free-format line of `items`: one blank, then the items separated by
// blanks (a text item keeps its trailing blanks out).
std::string free_line(std::initializer_list<Item> items);
void put_free_line(Unit& out, std::initializer_list<Item> items);

// `text` (lines ended by '\n') written to `out` and kept for the screen, a
// line naming where the reader stood (none when `where` names no file),
// then the stop with `stop_text` on the screen.
[[noreturn]] void stop(Unit& out, const std::string& text, const InputPlace& where, std::string_view stop_text);

}  // namespace mnwio
}  // namespace pel
