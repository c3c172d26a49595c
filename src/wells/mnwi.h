// Well information (name-file type MNWI): text summaries of the multi-node
// wells of MNW2.  It adds nothing to the flow equation and computes nothing
// the simulation uses; after every solved time step it reports the node
// flows, heads and cumulative volumes as the MNW2 budget routine left them.
//
// Input file, read free-form: the units of the well-list file, the rate
// summary and the node file (a unit of 0 or below: no file); the number of
// observed wells; then, read in the first stress period, one record per
// observed well: site ID (an MNW2 well name, any case), the unit of its
// file, QNDflag (add the node flows) and QBHflag (add the borehole flows).
// Every unit must be a writable text DATA entry of the name file; files of
// two different kinds may not share a unit.
//
// Role routines, in run order:
//   GWF2MNWI7AR        the three units and MNWOBS (once, after MNW2's)
//   GWF2MNWI7RP        first period: the observed wells, matched to MNW2
//   GWF2MNWI7OUT       each solved step, after the basic package's output:
//                      well list (last step of each period), rate summary,
//                      node file, observed-well files with QCumu
//   GWF2MNWI7DEALLOC   release
//
// Data owned: MNWIDATA per grid.  Read: the MNW2 module (names, well and
// node tables), HNEW, DRYHEAD, TOTIM, DELT.
#pragma once

#include <string>
#include <vector>

#include "util/array.h"
#include "util/grid_records.h"

namespace pel {

struct MNWIDATA {
  int Wel1flag = 0;  // unit of the well-list file; <= 0 none
  int QSUMflag = 0;  // unit of the rate summary; <= 0 none
  int BYNDflag = 0;  // unit of the node file; <= 0 none
  int MNWOBS = 0;    // observed wells
  std::vector<std::string> MNWISITEID;  // MNWOBS site IDs as read
  Array<double> MNWIOBSTAB;             // (6, MNWOBS), rows in mnwiobs
};

inline GridModule<MNWIDATA> MNWISAVE;
inline MNWIDATA& mnwi() { return MNWISAVE.get(); }

// Rows of MNWIOBSTAB: the MNW2 well's index, QCumu, the file's unit,
// QNDflag, QBHflag (integers held as reals).
namespace mnwiobs {
inline constexpr int kWell = 1, kQcumu = 2, kUnit = 3, kQndFlag = 4, kQbhFlag = 5;
}

// INMNWI: the package's input unit; INMNW2: MNW2's unit (0 when absent).
void GWF2MNWI7AR(int INMNWI, int INMNW2, int GRIDNUM);
// The second argument is not used (the main program passes 0).
void GWF2MNWI7RP(int INMNWI, int UNUSED, int GRIDNUM);
// NSTP: the number of time steps of period KPER.
void GWF2MNWI7OUT(int NSTP, int KSTP, int KPER, int GRIDNUM);
void GWF2MNWI7DEALLOC(int GRIDNUM);
void SGWF2MNWI7SAVEPTR(int GRIDNUM);
void SGWF2MNWI7SETPTR(int GRIDNUM);

}  // namespace pel
