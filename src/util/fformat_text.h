// Characters and quoted texts as the format compiler, the field parsers and
// the free-form reader meet them (not for callers of the format layer).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pel::format_detail {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Scans the quoted text whose opening quote is s[start]: returns the index
// just after its closing quote, or s.size() when it has none (`closed`
// false).  With `text`, the characters between the quotes are appended to
// it, a doubled quote as one.
inline std::size_t scan_quoted(std::string_view s, std::size_t start, bool& closed,
                               std::string* text = nullptr) {
  const char q = s[start];
  std::size_t p = start + 1;
  while (p < s.size()) {
    const char c = s[p++];
    if (c != q) {
      if (text != nullptr) text->push_back(c);
      continue;
    }
    if (p < s.size() && s[p] == q) {  // a doubled quote
      if (text != nullptr) text->push_back(q);
      ++p;
      continue;
    }
    closed = true;
    return p;
  }
  closed = false;
  return p;
}

}  // namespace pel::format_detail
