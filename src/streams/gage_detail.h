// Pieces shared by the gage sources (not for other packages).
#pragma once

namespace pel {

class Unit;

namespace gageio {

// A gage file's unit from row 3 of its column: a lake gage's unit is held
// negative when its record gave OUTTYPE.  The input refuses the one value
// whose magnitude an int cannot hold.
inline int file_unit(int row3) { return row3 < 0 ? -row3 : row3; }

// A lake line of OUTTYPE 0 to 4 (the layout of the time-zero line too):
// time, stage, volume, then `n` further values, the stage in fixed point and
// every other value in scaled exponent form.  The number of further values
// of each OUTTYPE, with and without UZF.
int lake_columns(int outtype, bool uzf);
// The layout of a lake line of `outtype` (0 to 4).
const char* lake_layout(int outtype, bool uzf);

}  // namespace gageio
}  // namespace pel
