// Output control (name-file type OC): what the end of every time step prints
// and saves.
//
// The set-up (SGWF2BAS7OCDEFAULT, called once by the basic package's
// allocate-and-read) allocates IOFLG and the budget table, sets the defaults,
// and either announces the default output control (no OC file) or reads the
// optional RESTART line and the file's header, in the word form
// (SGWF2BAS7OCINIT) or the numeric form.  After the solve of every time step
// GWF2BAS7OCREAD reads that step's record (SGWF2BAS7OCWORDS and
// SGWF2BAS7OCLAYERS in the word form) and sets HDDNOUTFLAG, BUDPRTFLAG,
// ICBCFL, IOFLG and DDNREFFLAG, which the budget routines and the end-of-step
// output read.
//
// Checks made at input: a restart point must be a step of the run and its
// unit an open, readable text file other than the listing file and the
// package files; every save unit greater than 0 must be an open, writable
// DATA (formatted saves) or DATA(BINARY) (binary saves) file, never the
// listing file or an input file.  Warned of, the run going on: a PERIOD line
// naming a time step the run does not have, a save asked for without a save
// unit, and heads or drawdown saved on a package's budget unit.  Steps that
// a restart passes over are never given to GWF2BAS7OCREAD; the first call
// after them reads past their records silently, so every later step gets
// its own record.
#pragma once

#include <string>
#include <string_view>

#include "util/array.h"
#include "util/words.h"

namespace pel {

// Slot of OC in the name-file type table.
inline constexpr int kOcSlot = 12;

// Set-up.  `nlay` layers, `iunit` the OC unit (0 or less: no OC file),
// `iout` the listing unit, `freeflag` the basic option FREE.  Needs NPER and
// NSTEPS (restart check) and PKGUNIT, BASUNIT (save-unit check) in gbl().
void SGWF2BAS7OCDEFAULT(int nlay, int iunit, int iout, int freeflag);

// Word-form header.  `first` reads the header's first line, whose first word
// (upper case) it has just read.
void SGWF2BAS7OCINIT(int iunit, int iout, WordReader& first);

// After every package has read its input: a warning (on the listing unit
// `iout` and the screen, the run goes on) for heads or drawdown saved in
// binary on a unit that a package names as its cell-by-cell budget unit, as
// their records would be mixed in one file.
void SGWF2BAS7OCBUDGETUNITS(int iout);

// Output control of one time step, called after the solver loop.  `convflag`
// is 1 when the step converged.  Restores the grid's shared data first.
void GWF2BAS7OCREAD(int kstp, int kper, int convflag, int iunit, int grid);

// One word-form step.
void SGWF2BAS7OCWORDS(int kper, int kstp, int iunit, int iout, int nlay);

// The layer list after a PRINT or SAVE command: marks column `column` (1 to
// 5) of `ioflg` for each listed layer, or for every layer when none is listed.
void SGWF2BAS7OCLAYERS(int column, std::string& line, int& col, Array<int>& ioflg, int nlay, int iout,
                       std::string_view label, int iunit);

}  // namespace pel
