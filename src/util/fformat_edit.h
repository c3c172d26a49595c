// Output editing: one value made into the characters of its field (not for
// callers of the format layer; the writer calls it).
//
// Each field is built in a stack buffer with std::to_chars (correctly
// rounded, ties to even on the exact binary value), so no value allocates.
#pragma once

#include <cstdint>
#include <cstring>

#include "util/fformat_items.h"

namespace pel::format_detail {

// Room for any one field: widths, digits and positions are at most kMaxWidth.
constexpr int kBuf = 2048;

// Copies a built field (s, len) right-justified into w columns of out; w
// asterisks when it does not fit (len < 0 says it cannot); as it is when w
// is 0.  Returns the length.  In line: every field passes here.
inline int place(char* out, int w, const char* s, int len) {
  if (len < 0 || (w > 0 && len > w)) {
    std::memset(out, '*', static_cast<std::size_t>(w > 0 ? w : 1));
    return w > 0 ? w : 1;
  }
  if (w == 0) {
    std::memcpy(out, s, static_cast<std::size_t>(len));
    return len;
  }
  std::memset(out, ' ', static_cast<std::size_t>(w - len));
  std::memcpy(out + (w - len), s, static_cast<std::size_t>(len));
  return w;
}

// One real under a real descriptor (F, E, ES, EN, D, G): writes exactly w
// characters (or the minimal field when w is 0) to out and returns the count.
// `k` is the scale factor in force, `plus` the SP mode, `single` that the
// value was a float.
int edit_real(char* out, const Item& it, double x, int k, bool plus, bool single);

// One integer in w columns (0: minimal) with at least m digits (-1: no
// minimum; Iw.0 writes zero as blanks).  Returns the count.
int edit_int(char* out, int w, int m, std::int64_t v, bool plus);

}  // namespace pel::format_detail
