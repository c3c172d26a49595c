// Streamflow routing (name-file type SFR): streams of reaches, grouped in
// segments, that route water down a network and exchange it with the
// aquifer through their streambeds.
//
// Input file: "#" comment lines, the optional "PARAMETER" line, the option
// line (REACHINPUT, TRANSROUTE), TABFILES, item 1 (dimensions, constants,
// units, the reach-by-reach options, IFACE), the reach records, the segment
// parameter definitions, then per stress period item 5 and the segment
// records or parameter names.
//
// Role routines, in run order:
//   GWF2SFR7AR        options, dimensions, reaches, parameter definitions and
//                     (without parameters) the segments of period 1 (once)
//   GWF2SFR7RP        the period's segments: read or reused, parameters
//                     activated, checked, classified, reach values prepared,
//                     the lake-outflow tables; in period 1 the tabular inflows
//   GWF2SFR7AD        each step: tabular inflows averaged over the step,
//                     lake-fed segments' specified outflow
//   GWF2SFR7FORM      each outer iteration: the network routed with the
//                     current heads, streambed leakage into DIAGCOEF and
//                     RHSTERM
//   GWF2SFR7BUD       after each step: the budget row, records and listing
//   GWF2SFR7DEALLOC   release
// The term added to the flow equation of a reach's cell is the streambed
// leakage C (stage - h), or a fixed rate when the head is below the bed or
// the stream's water limits it.  With TRANSROUTE a transient step is routed
// as a kinematic wave in sub-steps (sfr_route_chan.cpp).  With unsaturated
// flow (ISFROPT 2 to 5) a reach over a water table below its bed loses the
// seepage limit of its zone, and the aquifer receives what the zone's
// waves deliver to the water table (sfr_unsat.cpp, sfr_uzwave.cpp,
// sfr_uzbud.cpp).
// Pieces shared by the roles: the segment reader SGWF2SFR7RDSEG, the reach
// altitude check SGWF2SFR7ALTCHK, the segment printer SGWF2SFR7PRTSEG and
// the parameter activation SGWF2SFR7PARMOV.
//
// Data owned: one Sfr per grid, every array allocated once by the
// allocate-and-read with the extents of its input (1 for each extent of an
// option that is off), zero except UZNWAVE (1).  The lake, gage,
// unsaturated-zone, hydrograph and surface-water routing packages read and
// write these arrays by the names below.
#pragma once

#include "util/array.h"
#include "util/grid_records.h"
#include "util/stop.h"

#include <vector>

namespace pel {

// A reach's depth-flow method and its coefficients, as the routing takes
// them once a step (the inputs change only with the period's segments).
struct SfrMethod {
  int icalc = 0, seg = 0, reach = 0, npts = 0;
  float slope = 0, n = 0, nb = 0, w = 0;
  double F = 0.0;  // ICALC 1: SFRMANNCONST * w * sqrt(S) / n, in single precision
  double cd = 0, fd = 0, aw = 0, bw = 0;
  double zmin = 0.0;  // ICALC 2: lowest point of the section
};

struct Sfr {
  // ---- scalars, in the order of the grid record
  int NSS = 0;           // segments
  int NSTRM = 0;         // reaches
  int NSFRPAR = 0;       // segment parameters (0 without)
  int SFRCBCUNIT = 0;    // -1 stream listing in the listing file; > 0 "  STREAM LEAKAGE" records
  int SFROUTUNIT = 0;    // > 0 stream listing file; < 0 "STREAMFLOW OUT  " records on |unit|
  int SFRUNSATFLG = 0;   // 1 unsaturated flow beneath streambeds
  int SFRTABMAX = 150;   // values per segment of SFRQDWTABLE (3 x 50 points)
  int SFRROUTEFLG = 0;   // > 0 transient routing
  int SFRNSUBSTEP = 1;   // routing sub-steps per time step
  int SFRSEGDIM = 1;     // NSS + NPARSEG, at least 1
  int ISFROPT = 0;       // input and unsaturated-zone option, 0 to 5
  int SFRNTRAIL = 1;     // trailing waves per wave set
  int SFRNUZDIV = 1;     // wetted-perimeter divisions
  int NSFRSETS = 1;      // wave sets
  int SFRNUZREACH = 1;   // reaches with unsaturated-zone arrays
  int SFRNUZWAVE = 1;    // wave slots per reach
  int SFRNPROFILE = 1;   // profile points
  int SFRNSEGREAD = 0;   // item 5 of the period: segment records to read (negative: reuse)
  int SFRPRTINPUT = 0;   // print and elevation-mode flag
  int SFRPRTRESULT = 0;  // the stream listing is written only when below 1
  int SFRNPARUSE = 0;    // parameters used in the period
  float SFRMANNCONST = 0.0f;  // constant of Manning's equation
  float DLEAK = 0.0f;         // tolerance of the depth-leakage iteration
  float SFRROUTWGT = 0.0f;    // time weight of transient routing
  float SFRFLOWTOL = 1.0e-4f; // flow tolerance of transient routing

  // ---- arrays, in the order of the grid record (extents: NSS' = max(NSS,1),
  // NSTRM' = max(NSTRM,1))
  Array<float> SFRUZFINF;     // (NCOL,NROW) infiltration copied by the unsaturated-zone package
  Array<int> SFRSEGOUT;       // (SFRSEGDIM) receiving segment; < 0 lake; 0 leaves the network
  Array<int> SEGREADCNT;      // (NSS') definitions of each segment in the period
  Array<int> UZWAVEWORK;      // (SFRNUZWAVE)
  Array<int> SFRSEGCODE;      // (4,SFRSEGDIM) 1 ICALC, 2 table points, 3 class (instance: segment), 4 reaches
  Array<int> SFRSEGLINK;      // (2,SFRSEGDIM) 1 source (< 0 lake), 2 IPRIOR
  Array<int> SFRREACHIDX;     // (6,NSTRM') layer, row, column, segment, reach number, IFACE
  Array<int> UZLEADFLAGIT;    // (SFRNUZWAVE,SFRNUZREACH)
  Array<int> UZLEADFLAG;      // (SFRNUZWAVE,SFRNUZREACH)
  Array<int> UZNTRAILIT;      // (SFRNUZWAVE,SFRNUZREACH)
  Array<int> UZNTRAIL;        // (SFRNUZWAVE,SFRNUZREACH)
  Array<int> UZNWAVE;         // (SFRNUZDIV,SFRNUZREACH), 1 when allocated
  Array<float> SEGQTOLAKE;    // (NSS')
  Array<float> SEGLKQCALC;    // (NSS')
  Array<float> SEGLKQSPEC;    // (NSS')
  Array<float> RCHUZVK;       // (SFRNUZREACH)
  Array<float> SEGOUTQ;       // (NSS')
  Array<float> SEGDIVQ;       // (NSS')
  Array<float> SFRUZBUD;      // (10)
  Array<float> SFRSEGVAL;     // (26,SFRSEGDIM) segment values
  Array<float> SFRREACHVAL;   // (30,NSTRM') reach values
  Array<float> SFRREACHQ;     // (5,NSTRM')
  Array<float> RCHSUBWIDTH;   // (NSTRM',SFRNSUBSTEP)
  Array<float> RCHSUBWPER;    // (NSTRM',SFRNSUBSTEP)
  Array<float> SFRQDWTABLE;   // (SFRTABMAX,SFRSEGDIM) flows 1..n, depths n+1..2n, widths 2n+1..3n
  Array<float> SFRXSECPTS;    // (16,SFRSEGDIM) X1..X8, Z1..Z8
  Array<float> UZPROFDEPTH;   // (SFRNPROFILE,SFRNUZREACH)
  Array<float> UZPROFAVGWC;   // (SFRNPROFILE,SFRNUZREACH)
  Array<float> UZPROFCELLWC;  // (SFRNPROFILE,SFRNUZREACH)
  Array<float> TABINFFLOW;    // (NTABPTMAX, NTABINFLOW + NSS' + 1), (1,1) without TABFILES
  Array<float> TABINFTIME;    // the shape of TABINFFLOW
  Array<int> TABINFLIST;      // (3, NTABINFLOW + NSS'): segment, points, unit
  Array<double> RCHTHTS;      // (SFRNUZREACH)
  Array<double> RCHTHTR;      // (SFRNUZREACH)
  Array<double> RCHEPS;       // (SFRNUZREACH)
  Array<double> RCHOLDSEEP;   // (SFRNOLDSEEP)
  Array<double> RCHTHTI;      // (SFRNUZREACH)
  // Where each reach record stands (ISFROPT 2 and 3 under an unsaturated
  // zone, whose reach records hold its values), for the checks made once
  // the segments are known.
  std::vector<InputPlace> RCHPLACE;  // (NSTRM) or empty
  Array<double> RCHSUMLEAK;   // (NSTRM')
  Array<double> RCHSUMRECH;   // (NSTRM')
  Array<double> RCHOLDHEAD;   // (NSTRM')
  Array<double> RCHCARRY;     // (2,NSTRM') water a routed reach's storage carries: 1 budget's, 2 formulate's
  Array<double> UZRECHVOL;    // (SFRNUZDIV,SFRNUZREACH)
  Array<double> UZSTORVOL;    // (SFRNUZDIV,SFRNUZREACH)
  Array<double> UZDIVWIDTH;   // (SFRNUZDIV,SFRNUZREACH)
  Array<double> UZDIVINF;     // (SFRNUZDIV,SFRNUZREACH)
  Array<double> UZDSTORVOL;   // (SFRNUZDIV,SFRNUZREACH)
  Array<double> UZDIVWPER;    // (SFRNUZDIV,SFRNUZREACH)
  Array<double> UZDEPTHIT;    // (SFRNUZWAVE,SFRNUZREACH)
  Array<double> UZDEPTH;      // (SFRNUZWAVE,SFRNUZREACH)
  Array<double> UZTHETAIT;    // (SFRNUZWAVE,SFRNUZREACH)
  Array<double> UZTHETA;      // (SFRNUZWAVE,SFRNUZREACH)
  Array<double> UZSPEEDIT;    // (SFRNUZWAVE,SFRNUZREACH)
  Array<double> UZSPEED;      // (SFRNUZWAVE,SFRNUZREACH)
  Array<double> UZFLUXIT;     // (SFRNUZWAVE,SFRNUZREACH)
  Array<double> UZFLUX;       // (SFRNUZWAVE,SFRNUZREACH)
  Array<double> UZDIVINFOLD;  // (SFRNUZDIV,SFRNUZREACH)
  Array<double> RCHSUBSTAGE;  // (NSTRM',SFRNSUBSTEP)
  Array<double> LKOUTFLOW;    // (200,NSS') lake-outflow tables
  Array<double> LKOUTDQDH;    // (200,NSS')
  Array<double> LKOUTSTAGE;   // (200,NSS')

  // ---- input options kept for the stress-period routine
  bool IFACEFLAG = false;  // reach records carry IFACE
  int NPARSEG = 0;         // segment records of parameter instances (columns NSS+1 ..)
  // The ICALC-0 depth of the last reach prepared (the land-surface mode).
  float LASTDEPTH = 0.0f;

  // ---- the network's links of the period, built with the classification so
  // that routing visits only real links: segments diverting from segment s
  // at DIVLIST[DIVFIRST[s-1] .. DIVFIRST[s]-1] in number order, segments
  // flowing into s at TRIBLIST[TRIBFIRST[s-1] .. TRIBFIRST[s]-1].
  std::vector<int> DIVFIRST, DIVLIST, TRIBFIRST, TRIBLIST;
  // The reaches' methods as the first formulate of step METHODKSTP of
  // period METHODKPER took them (empty before the first).
  std::vector<SfrMethod> REACHMETHOD;
  int METHODKPER = 0, METHODKSTP = 0;
};

// The lake quantities streamflow routing reads at its reaches (THETA,
// LKSTAGE0, LKSTAGE, LKARR) are the lake package's (streams/lak.h).

// Values of the whole run, outside the grid record.
struct SfrRun {
  int NTABINFLOW = 0;   // tabular inflows (TABFILES)
  int NTABPTMAX = 1;    // most points of a tabular inflow file
  int SFRNOLDSEEP = 1;  // extent of RCHOLDSEEP
};

inline GridModule<Sfr> SFRDATA;
inline SfrRun SFRRUN;

// The current grid's module (restore the grid first).
inline Sfr& sfr() { return SFRDATA.get(); }

// Allocate and read.  `in` is the SFR entry of PKGUNIT: set to 0 when the
// package turns itself off (parameters announced, none defining segments).
// `bcf` > 0 when BCF6 is named (it rules out ISFROPT 2 and 4); `lpf`,
// `huf` and `upw` > 0 when those flow-property packages are named (the
// unsaturated zone beneath streams takes its specific yield and vertical
// conductivity from them).
void GWF2SFR7AR(int& in, int bcf, int grid, int lpf = 0, int huf = 0, int upw = 0);
// Stress-period preparation of period `kper`; `lak` > 0 when LAK is named.
void GWF2SFR7RP(int in, int lak, int kper, int grid);
void GWF2SFR7DEALLOC(int grid);
void SGWF2SFR7SAVEPTR(int grid);
void SGWF2SFR7SETPTR(int grid);

// Segment reader: `n` groups from the current position of unit `in`.  flag
// 1: ordinary records of stress period `kper`, stored in the column of their
// segment, counted in SEGREADCNT; flag 0: parameter records, stored in the
// running columns first, first + 1, ...
void SGWF2SFR7RDSEG(int n, int first, int in, int flag, int kper);
// Reach altitude check of reach l: 1 when its streambed bottom lies below
// the bottom of its cell.  `before` is the error flag of the reaches before
// it; after the last reach an error stops the run.
int SGWF2SFR7ALTCHK(int laythkvar, int l, int before);
// Segment printer: columns first .. first + n - 1.
void SGWF2SFR7PRTSEG(int n, int first, int kper);
// Activation of one segment parameter (one line of unit `in`).
void SGWF2SFR7PARMOV(int in);

// ---- depth, width and flow of a reach ------------------------------------------------

// What a method gives for one reach: wetted perimeter, flow, top width and
// depth (the routines fill those they find; the others keep their input).
struct SfrSection {
  double wetper = 0.0, flow = 0.0, width = 0.0, depth = 0.0;
};
// Eight-point section of segment `seg` at level h (on the scale of its Z
// values): flow, top width and wetted perimeter.
SfrSection SGWF2SFR7XSECFLOW(double h, int seg, double nch, double nbank, double slope);
// Depth of the section for flow q by the secant method; `iter` the passes
// (left as given when the first two estimates agree).  `reach` names the
// reach in the failure line.  The depth is always finite.
SfrSection SGWF2SFR7XSECDEPTH(double q, double slope, int seg, int reach, double nch, double nbank, int& iter);
// Flow table of `n` points of segment `seg`: flow and width from depth,
// depth and width from flow; logarithmic between points and beyond the last.
SfrSection SGWF2SFR7TABFLOW(double d, int n, int seg);
SfrSection SGWF2SFR7TABDEPTH(double q, int n, int seg);
// Diversion priority IPRIOR applied to the wanted flow `div` with `avail`
// available.
void SGWF2SFR7DIVRULE(int iprior, double avail, double& div);
// 0 at and below 0, 1 from 1.0E-5, 1 - (1 - x/1.0E-5)^2 between.
inline double SGWF2SFR7SMOOTH(double x) {
  constexpr double eps = 1.0e-5;
  if (x > eps) return 1.0;
  if (x <= 0.0) return 0.0;
  if (x - eps > -static_cast<double>(1.0e-14f)) return 1.0;
  return x * (2.0 / eps - x / (eps * eps));
}

// ---- the time steps -------------------------------------------------------------------

// Advance: tabular inflows averaged over the step into the specified inflow
// of their segments, and (LAK named) the specified outflow of lake-fed
// segments.  Works on grid 1 as it stands.
void GWF2SFR7AD(int lak);
// Step average of tabular inflow `i` (position in TABINFLIST) for the step
// that ends at `totim` and lasts `delt`.
float SGWF2SFR7TABAVG(float totim, float delt, int i);
// Formulate of outer iteration `kiter`: route the network with the current
// heads and add the streambed leakage to DIAGCOEF and RHSTERM.
void GWF2SFR7FORM(int kiter, int kper, int kstp, int lak, int grid);
// Budget after the step's solve: the "  STREAM LEAKAGE" row, cell-by-cell
// records, the stream listing and the values other packages read.
void GWF2SFR7BUD(int kstp, int kper, int lak, int gage, int grid);

}  // namespace pel
