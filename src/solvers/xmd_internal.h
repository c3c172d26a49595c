// Pieces the XMD library's own files share: its error-text lines and the
// gathering of one row of the (reduced) system to factorise.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "solvers/xmd_kernel.h"

namespace pel::xmd_detail {

// A line of text, then "\n".
inline void line(std::string& log, std::string_view text) {
  log.append(text);
  log.push_back('\n');
}
// `text` followed by `value` right-aligned in `width` columns.
inline void line_int(std::string& log, std::string_view text, long value, int width = 8) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*ld", width, value);
  log.append(text);
  log.append(buf);
  log.push_back('\n');
}
// The two closing lines of a routine that failed: "  error in <where>" and
// "    error flag" with the flag.
inline void error_flag(std::string& log, std::string_view where, int flag) {
  line(log, std::string("  error in ") + std::string(where));
  line_int(log, "    error flag", flag);
}

inline constexpr int kNoLevel = 999999;

// The columns of black row k of the factorised system, sorted ascending and
// each once, written to lib.gather as 2 * column + starting level (level 0:
// the diagonal and the row's own black columns; 1: reached only through a
// red neighbour).  Returns their count.
int gather_columns(std::span<const int> ROWPTR, std::span<const int> COLIDX, XmdLibrary& lib, int k);

// The reduced row of black equation k added into lib.w (indexed by new
// column) and the reduced right-hand side of its equation written to b.
void gather_values(const CsrView& a, std::span<double> b, XmdLibrary& lib, int k);

// The first red equation whose diagonal is zero, or -1.
int zero_red_diagonal(const CsrView& a, const XmdLibrary& lib);

}  // namespace pel::xmd_detail
