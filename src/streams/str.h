// Streams (name-file type STR): reaches of numbered segments that route
// streamflow downstream, join tributaries and give up diversions at the
// heads of segments, and exchange water with their cells through the
// streambed.
//
// Term added to the flow equation of the cell of a reach with streambed
// conductance C, bottom B and leakage stage S (the stage, or the streambed
// top when nothing flows into the reach): while the head h is above B the
// leakage C (S - h), that is -C on DIAGCOEF and -C S on RHSTERM; at h <= B
// the fixed rate C (S - B) on RHSTERM only; and never more than the flow
// into the reach, which then leaks as a fixed rate.  With computed stages
// the stage is the streambed top plus the depth of a wide channel by
// Manning's equation, (n Q / (K w sqrt(s)))^0.6 for the mean flow Q of the
// reach.
//
// Input file: "#" comment lines; optionally "PARAMETER np rows"; item 1
// (maximum active reaches, segments, tributaries per segment, diversion
// flag, stage flag, stage constant, leakage and flow-out budget units, then
// the options AUXILIARY name); the parameter definitions (with instances);
// per stress period the period line (count, echo flag, table flag), the
// reaches or the parameters to activate, with computed stages one line of
// width, slope and roughness per reach, the tributaries of every segment and
// the segment each one is diverted from.  A reach is layer, row, column,
// segment, reach, specified inflow, stage, conductance, streambed bottom and
// top, then the auxiliary values (fixed form: 5I5, F15, 4F10, the auxiliary
// values as words from column 81).
//
// Role routines, in run order:
//   GWF2STR7AR        item 1, options, parameter definitions (once)
//   GWF2STR7RP        the period's reaches, geometry, tributaries and
//                     diversions, checked against the grid, the segments
//                     and the order the routing needs
//   GWF2STR7FORM      routing pass and streambed terms (each outer iteration)
//   GWF2STR7BUD       the pass with the final heads, the "  STREAM LEAKAGE"
//                     row, leakage and "STREAM FLOW OUT " records, the
//                     per-reach table
//   GWF2STR7DEALLOC   release
//
// Data owned: one Str per grid.  Its reach list (the shared list frame's
// storage) holds per reach the values below (0-based offsets into an entry,
// auxiliary values from kStrAux on), read by the stream observations, the
// hydrographs and the link file.
#pragma once

#include <string>
#include <vector>

#include "boundary/listframe.h"
#include "util/grid_records.h"

namespace pel {

// Values of one reach, before the auxiliary ones.
inline constexpr int kStrLayer = 0, kStrRow = 1, kStrCol = 2, kStrSeg = 3, kStrReach = 4;
inline constexpr int kStrFlow = 5;    // specified inflow (first reach of a segment; < 0: the tributaries)
inline constexpr int kStrStage = 6;   // stage (computed at every pass with STRICALC > 0)
inline constexpr int kStrCond = 7;    // streambed conductance
inline constexpr int kStrBot = 8;     // streambed bottom
inline constexpr int kStrTop = 9;     // streambed top
inline constexpr int kStrAux = 10;    // the first auxiliary value
// Values behind the auxiliary ones, never read from a reach line: the
// geometry of the period (STRICALC > 0) and the results of the latest pass.
inline constexpr int kStrTrailing = 6;
enum StrTrailing { kStrWidth, kStrSlope, kStrRough, kStrQout, kStrQin, kStrLeak };

struct Str {
  // STRREACHVAL with STRREACHIDX: STRNREACH = NACT, STRMXLIST = MXROW,
  // STRPARROW = PARROW (MXACTS = PARROW - 1), STRNPAR = NPAR, STRNVAL = NVAL,
  // STRAUXNAME = AUXNAME.
  BoundaryList list;
  int NSS = 0;        // STRNSS: segments
  int NTRIB = 0;      // STRNTRIB: most tributaries of one segment
  int NDIV = 0;       // STRNDIV: > 0 the diversion table is read each period
  int ICALC = 0;      // STRICALC: > 0 stages computed from flow
  float CONST = 0;    // STRCONST: constant of the stage equation
  int LEAKUNIT = 0;   // STRLEAKUNIT: > 0 saves records, < 0 prints the per-reach table
  int FLOWUNIT = 0;   // STRFLOWUNIT: budget unit of the flow-out records
  int PRTFLAG = 0;    // STRPRTFLAG: > 0 no per-reach table this period
  InputPlace item1;   // where item 1 stands
  std::string file;   // the STR file's path, for the places of reach lines
  // STRTRIBSEG: the NTRIB tributary segments of segment s at
  // [(s-1)*NTRIB .. s*NTRIB-1], 0 for an unused place.
  std::vector<int> TRIBSEG;
  std::vector<int> DIVSEG;      // STRDIVSEG (NSS): segment diverted from, 0 none
  std::vector<float> SEGOUT;    // STRSEGOUT (NSS): outflow after the diversions
  std::vector<int> DIVSHORT;    // STRDIVSHORT (NSS): 1 when a diversion asked too much
  std::vector<long> LINE;       // line of the STR file each row was read from (MXROW)
  // Built when the period's reaches are set, for the routing pass: the row
  // of the first reach of each segment (0: none active), and the diversion
  // segments of each upstream segment s in increasing order,
  // DIVLIST[DIVSTART[s-1] .. DIVSTART[s]-1].
  std::vector<int> FIRSTROW, DIVSTART, DIVLIST;

  float* reach(int n) { return list.entry(n); }
  const float* reach(int n) const { return list.entry(n); }
  float trailing(int n, StrTrailing t) const { return list.entry(n)[list.NVAL - kStrTrailing + t]; }
  float& trailing(int n, StrTrailing t) { return list.entry(n)[list.NVAL - kStrTrailing + t]; }
};

inline GridModule<Str> STRDATA;

// Leakage from reach entry `e` (inflow `qin`) to its cell at head h, before
// the limit by the inflow: the leakage stage (the stage, or the streambed
// top when nothing flows in), and C (stage - h) while h is above the
// streambed bottom B (head_dep), else C (stage - B).  The routing pass
// forms it here.
struct StrLeakage {
  float stage = 0.0f;
  float leak = 0.0f;
  bool head_dep = false;
};
StrLeakage str_leakage(const float* e, float qin, double h);

void GWF2STR7AR(int in, int grid);
void GWF2STR7RP(int in, int grid);
void GWF2STR7FORM(int grid);
void GWF2STR7BUD(int KSTP, int KPER, int grid);
void GWF2STR7DEALLOC(int grid);
void SGWF2STR7SAVEPTR(int grid);
void SGWF2STR7SETPTR(int grid);

// The current grid's reaches (restore the grid first): rows 1 .. STRNREACH().
inline int STRNREACH() { return STRDATA->list.NACT; }
inline int STRNSS() { return STRDATA->NSS; }

}  // namespace pel
