// Discretization input (name-file type DIS): the grid, its layer elevations
// and the time frame of the run.
#pragma once

namespace pel {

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

}  // namespace pel
