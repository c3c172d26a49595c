// Discretization input (name-file type DIS): the grid, its layer elevations
// and the time frame of the run.
#pragma once

#include <functional>

namespace pel {

struct ModelGlobal;

// Slot of DIS in the name-file type table.
inline constexpr int kDisSlot = 24;

// Read the discretization file once, during the basic package's
// allocate-and-read.  `dis_slot` is the slot of DIS in the type table (24):
// the file's unit is taken from gbl().PKGUNIT(dis_slot), so the caller passes
// the slot, not the unit.  `iout` is the listing unit.  Creates and fills
// LAYBOTIDX, CONFBEDFLAG, DELR, DELC, BOTELEV, PERLEN, NSTEPS, TSMULT and
// SSFLAG, sets NLAY, NROW, NCOL, NPER, TIMEUNIT, LENGTHUNIT, NCONFBED,
// NBOTELEV, NCELLS and TRANSFLAG of gbl(), and echoes everything to the
// listing file.  Bad input writes its message to the listing file and stops
// the run.
void SGWF2BAS7ARDIS(int dis_slot, int iout);

// The elevations of every cell `usable(j, i, k)` says the run can use:
// its top and bottom finite, its bottom not above its top, and a
// confining bed below it whose bottom is finite and not above the cell's
// bottom (where the cell below can be used too).  The discretization reads
// them before the boundary array is known; a value in a cell that stays
// inactive (a no-data value of a mapping tool) is never used by the flow
// equation and is not checked.  The message names the line of the value.
void check_cell_elevations(const ModelGlobal& g, const std::function<bool(int j, int i, int k)>& usable);

}  // namespace pel
