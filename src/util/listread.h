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

// ---- pieces for a package whose list entries have a layout of their own --------

class Unit;

// Where a list's entries come from and their scale factor, from the control
// words at its head.
struct ListSource {
  Unit* unit = nullptr;  // the unit the entries are read from
  int number = 0;        // its number
  bool binary = false, openclose = false;
  float sfac = 1.0f;
  InputPlace sfac_place;  // of the SFAC line (no file: none)
};

// How the control words of a list are read.
struct ListControl {
  int n = 0;            // entries of the list (for messages)
  bool notes = true;    // print the notes on the unit, the file and the scale factor
  bool binary = true;   // "(BINARY)" and binary units are read as binary lists; false: a binary unit stops the run
  int s1 = 0, s2 = -1;  // the fields that the scale factor multiplies, named in its note
  std::string_view sfac_note = "1X,\"LIST SCALING FACTOR=\",1P,G12.5";
  std::string_view field_note = "1X,\"(THE SCALE FACTOR WAS APPLIED TO FIELD\",I2,\")\"";  // when s1 == s2
};

// Reads the control words at the head of a list on unit `in` (EXTERNAL unit,
// OPEN/CLOSE file on unit 99, then an optional SFAC line) and returns the
// source.  For a text list `line` is left holding its first entry; further
// entries are read with list_next_line from the source's unit, and
// close_list_source ends the list.
ListSource read_list_control(const ListControl& c, int in, int iout, std::string& line);
// The next line of a list's source; the end of the file stops the run with a
// message naming entry `entry` of `n`.
void list_next_line(Unit& src, std::string& line, Unit& out, int entry, int n);
// Closes the OPEN/CLOSE file of a list.
void close_list_source(const ListSource& s);

// The cell indices of a list entry.
enum class ListAxis { Layer, Row, Column };

// Stops the run for a list entry whose `axis` index `value` lies outside the
// nlay x nrow x ncol grid: the text as it stands (" Column number in list is
// outside of the grid"), the place of the entry, then the value and the
// grid's size:
//   column 16 of list entry 1 (layer 2, row 5, column 16): the grid has 2 layers, 10 rows and 15 columns
// `entry` is the entry's number within its list; `cells` names its cell (or
// cells) as in the parentheses above (cell_text).
// The line of the value and the grid's size above, without the text:
//   column 16 of list entry 1 (layer 2, row 5, column 16): the grid has ...
std::string list_cell_outside_detail(ListAxis axis, int value, int entry, std::string_view cells, int nlay,
                                     int nrow, int ncol);
[[noreturn]] void stop_list_cell_outside(Unit& out, ListAxis axis, int value, int entry, std::string_view cells,
                                         const InputPlace& where, int nlay, int nrow, int ncol);
// Checks cell (k, i, j) of list entry `entry` against the grid, layer, row,
// then column, and stops for the first outside it (stop_list_cell_outside).
void check_list_cell(Unit& out, int k, int i, int j, int entry, const InputPlace& where, int nlay, int nrow,
                     int ncol);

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
