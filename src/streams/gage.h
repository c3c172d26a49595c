// Gaging stations (name-file type GAGE): text files with a time series of
// the values at a stream reach, at the head of a diversion, or of a lake.
// The package adds nothing to the flow equation.
//
// Input file, read free-form with no comment lines: NUMGAGE, then one record
// per gage:
//   stream or diversion gage   SEGMENT REACH UNIT OUTTYPE   (SEGMENT > 0)
//   lake gage                  -LAKE UNIT                   (UNIT >= 0: OUTTYPE 0)
//                              -LAKE -UNIT OUTTYPE
// Every gage file is a text DATA entry of the name file, opened there; several
// gages may share one.  The package opens nothing itself.
//
// Role routines, in run order:
//   GWF2GAGE7AR          the gage table and its echo (once, after the lake
//                        package's allocate-and-read); turns itself off
//                        without SFR and LAK or without gages
//   GWF2GAGE7RP          first stress period only: each gage located on its
//                        reach or lake, the identification, column-header
//                        and (lakes) time-zero lines of every gage file
//   SGWF2GAGE7STREAMOUT  a line per stream gage after each routing sub-step
//                        (called by the stream budget)
//   SGWF2GAGE7LAKEOUT    a line per lake gage after each step (called by the
//                        lake budget)
//   GWF2GAGE7DEALLOC     release
//
// Data owned: one Gage per grid.  Read: the stream module's reach and
// segment arrays, the lake module's stages, volumes and per-lake budget
// arrays, TOTIM and DELT.
#pragma once

#include <span>

#include "util/array.h"
#include "util/grid_records.h"

namespace pel {

// Rows of GAGETAB.
namespace gagetab {
inline constexpr int kSource = 1;   // segment (> 0), or minus the lake number (< 0); never 0
inline constexpr int kReach = 2;    // stream: reach number as read, then its reach-list position; lake: 0
inline constexpr int kUnit = 3;     // the gage file's unit; a lake gage's is negative when OUTTYPE was given
inline constexpr int kOutType = 4;  // OUTTYPE
}  // namespace gagetab

// Row 2 of a stream gage that the header pass located on no reach: the line
// writer passes over it and never looks the reach up.
inline constexpr int kGageNoReach = 0;

struct Gage {
  int NUMGAGE = 0;       // 0: the package is off
  Array<int> GAGETAB;    // (4, NUMGAGE), one column per gage in input order
  bool located = false;  // the header pass ran: row 2 of every stream gage is a reach position or kGageNoReach
};

inline GridModule<Gage> GAGEDATA;
// The current grid's gage module.
inline Gage& gage() { return GAGEDATA.get(); }

// Allocate and read.  `in` is the GAGE entry of PKGUNIT, set to 0 when the
// package turns itself off; `sfr` and `lak` the entries of SFR and LAK.
void GWF2GAGE7AR(int& in, int sfr, int lak, int grid);
// The header pass of stress period 1; the units are the PKGUNIT entries of
// LAK, UZF and SFR.
void GWF2GAGE7RP(int lak, int uzf, int sfr, int grid);
void SGWF2GAGE7SAVEPTR(int grid);
void SGWF2GAGE7SETPTR(int grid);
void GWF2GAGE7DEALLOC(int grid);

// One line per stream gage for the routing sub-step that ends at `time`:
// `uzf` the UZF entry of PKGUNIT, `reachq` the stream module's SFRREACHQ
// (row 1: the flow at the middle of each reach), `profile` non-zero in steps
// in which the stream budget saves or lists its leakage (OUTTYPE 7 only).
// Works on the gage and stream modules as they stand.
void SGWF2GAGE7STREAMOUT(int uzf, float time, const Array<float>& reachq, int profile);

// One line per lake gage for the step that ends at `totim`: `uzf` the UZF
// entry of PKGUNIT; the ground-water inflow and outflow rates, the
// connected-lake influx (a volume of the step) and the volume at the start of
// the step of each lake (1-based, as the lake budget holds them); `runoff`
// the runoff rate each lake's budget used (0-based, one per lake).  Every
// other value is read from the lake module as it stands.
void SGWF2GAGE7LAKEOUT(int uzf, float totim, const Array<float>& gwin, const Array<float>& gwout,
                       const Array<float>& connvol, const Array<float>& vol0, std::span<const double> runoff);

}  // namespace pel
