// The list reader for boundary lists: control line (EXTERNAL, OPEN/CLOSE,
// "(BINARY)", SFAC), entries in fixed columns or free form with auxiliary
// values, the checks against the grid and the listing echo.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/array.h"
#include "util/stop.h"

namespace pel {

// Reads `n` entries into rows first .. first+n-1 of `rlist` (ldim values a
// row, maxrows rows: rlist(ldim, maxrows)).  Each row holds layer, row,
// column, then the package's values (ldim fields in all, of which naux are
// auxiliary values at the end of the read fields and nextra are extra fields
// left for the package, never touched).  Fields s1..s2 of each row are
// scaled by the scale factor.  `auxnames` are the auxiliary names (16
// characters each); their count is the room for names, and naux may not
// exceed it.  freeflag 0 reads fixed columns (3I10,9F10.0), else free form.
// `print` = 1 echoes the list.  A list that does not fit rows 1..maxrows,
// a cell outside the ncol x nrow x nlay grid, and unreadable input stop the
// run with a message.
void ULISTREAD(int n, Array<float>& rlist, int first, int ldim, int maxrows, int nextra, int in, int iout,
               std::string_view label, const std::vector<std::string>& auxnames, int naux, int freeflag,
               int ncol, int nrow, int nlay, int s1, int s2, int print);

// The most rows a list may have: rows are counted in 32-bit integers.
inline constexpr long long kMaxListRows = 2147483646;

// A list of `rows` entries of `width` values each that this machine cannot
// hold (or that has more than kMaxListRows rows) stops the run with a
// message naming `where` (the line that gave the count) before anything is
// allocated.  `what` names the list in the message ("the WEL list").
void check_list_size(long long rows, long long width, const InputPlace& where, std::string_view what);

// The label line of a list echo and its dashed rule.
void ULISTLABEL(int iout, std::string_view label, const std::vector<std::string>& auxnames, int naux);

}  // namespace pel
