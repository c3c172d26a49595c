// Lakes (name-file type LAK): water bodies over and beside aquifer cells that
// exchange water with the aquifer through their lakebeds and with stream
// segments that end in them or draw water from them.
//
// Input file: "#" comment lines, the optional "PARAMETER" line, the option
// TABLEINPUT, NLAKES and LAKCBUNIT, the time weighting THETA with the
// lake-stage iteration controls; then per stress period the initial stages
// (period 1), the table files (TABLEINPUT, period 1), the control record,
// the lake-number and lakebed-leakance arrays, the connected-lake systems
// and the per-lake rates.
//
// Role routines, in run order:
//   GWF2LAK7AR        the lake data (a one-stage set when only SFR is named),
//                     the head of the lake file (once)
//   GWF2LAK7RP        the period's input; interfaces, lake bottoms and built
//                     stage-volume-area tables of a new configuration; the
//                     interface conductances; the lake-stream links
//   GWF2LAK7AD        start-of-step stages and volumes; the outlet check
//   GWF2LAK7FORM      each outer iteration: the lake stages solved from their
//                     water balances, then the seepage of every interface
//                     added to the flow equation of its aquifer cell
//                     (RHSTERM -= C*stage, DIAGCOEF -= C, or a fixed flux)
//   GWF2LAK7BUD       new stages and volumes, connected lakes, the lake
//                     budget tables, "   LAKE  SEEPAGE" row and records
//   GWF2LAK7DEALLOC   release
// SGWF2LAK7MARKIBOUND marks flooded lake cells around the highest-active-cell
// options of recharge and evapotranspiration.
//
// Data owned: one Lak per grid.  Streamflow routing reads THETA, LKSTAGE0,
// LKSTAGE and LKARR of it in every run that names SFR.
#pragma once

#include <span>
#include <vector>

#include "util/array.h"
#include "util/grid_records.h"

namespace pel {

// The unsaturated-zone arrays that lake seepage hands water to beneath a
// lake: (NCOL,NROW) each, column fastest.  Empty until the unsaturated-zone
// package fills them; the lake routines use them only while UZF is active.
struct LakeUzf {
  std::span<const int> bound;    // UZFBOUND
  std::span<const float> vksat;  // UZFVKSAT
  std::span<float> infilt;       // UZFINFILT
  bool ready() const { return !bound.empty() && !vksat.empty() && !infilt.empty(); }
};

struct Lak {
  // ---- present when LAK or SFR is named
  int NLAKES = 0;
  int NLAKESDIM = 1;
  float THETA = 0.0f;
  Array<float> LKVOL;        // (NLAKESDIM)
  Array<double> LKSTAGE0;    // (NLAKESDIM) stage at the start of the step
  Array<double> LKSTAGE;     // (NLAKESDIM) current stage
  Array<double> LKSTAGEITR;  // (NLAKESDIM)

  // ---- present when a lake file is named
  bool has_file = false;
  int LAKCBUNIT = 0;
  int NSSITR = 0;
  float SSCNCR = 0.0f;
  float LKSURFDEPTH = 0.0f;
  int MXLKND = 0;      // capacity of the interface list (grows with a configuration)
  int NLKIFACE = 0;
  int MXSUBLAKE = 0;
  int NLKSYS = 0;
  int LKPRTFLAG = 0;
  int MXLKOUTSEG = 0;
  int MXLKINSEG = 0;
  int LKTABFLAG = 0;
  Array<float> LKSTAGEIN;    // (NLAKESDIM)

  // ---- present when in addition NLAKES >= 1
  Array<double> LKVOL0;
  Array<float> LKVOL0SP, LKVOLINIT;
  Array<double> LKPRECIP, LKEVAP;
  Array<float> LKRUNOFF, LKWITHDRAW, LKSTAGEMIN, LKSTAGEMAX, LKBOTTOM, LKFOOTAREA;
  Array<int> LKTABUNIT;      // (NLAKES) with TABLEINPUT, else (1)
  Array<int> LKARR;          // (NCOL,NROW,NLAY)
  Array<float> LKLEAKARR;    // (NCOL,NROW,NLAY)
  Array<int> LKIFACE;        // (5,MXLKND) layer, row, column, lake, type
  Array<float> LKBEDLEAK;    // (MXLKND)
  Array<float> LKIFCOND;     // (MXLKND)
  Array<double> LKTABSTAGE, LKTABVOL, LKTABAREA;  // (151,NLAKES)
  Array<int> LKSYSCOUNT;     // (NLAKES)
  Array<int> LKSYSLAKE;      // (NLAKES,NLAKES) system, position
  Array<float> LKSYSSILL;    // (NLAKES,NLAKES)
  Array<int> LKNSEG;         // (2,NLAKES) inflowing, outflowing
  Array<int> LKINSEG, LKOUTSEG;  // (NLAKES,NSS or 1)
  // step, iteration and budget values
  Array<int> LKCONVFLAG;
  Array<float> LKAVAIL0;
  Array<double> LKAVAIL, LKAVAILD, LKSURFAREA, LKPRECIPQ, LKPRECIPQD, LKEVAPQ, LKEVAPQD, LKWITHDQ, LKSEEPQ,
      LKSEEPQD, LKUZFSEEPQ;
  Array<float> LKTOTCOND, LKSWINQ, LKSWOUTQ, LKSWOUTDER, LKUZFRUNOFF;
  Array<float> LKGWINQ, LKGWOUTQ, LKCONNVOL, LKDSTAGE, LKDSTAGECUM, LKDVOLSTEP, LKDVOLCUM, LKINVOL, LKOUTVOL,
      LKPCTERR, LKPCTERRCUM;
  Array<float> LKCUMPRECIP, LKCUMEVAP, LKCUMRUNOFF, LKCUMUZFRO, LKCUMGWIN, LKCUMGWOUT, LKCUMSWIN, LKCUMSWOUT,
      LKCUMWITHD, LKCUMCONN, LKCUMUZFINF;
  Array<int> LKDRYIFACE;     // (NCOL*NROW*NLAY)
  Array<int> LKINSET, LKSILLFIX, LKSETLAKE, LKCONNCNT;
  Array<float> LKSILLELEV, LKSTGCORR;
  Array<int> LKCONNSET;      // (NLAKES,NLAKES)
  int NCONNSETS = 0;         // connected-lake sets found in the step
  // work of the stage solution and the budget, sized with the lakes
  std::vector<double> runoff, uzf_runoff;   // R and U of each lake (0-based)
  std::vector<int> sys_state;               // connected-lake systems: NLKSYS x MXSUBLAKE
  LakeUzf uzf;
};

inline GridModule<Lak> LAKDATA;
// The current grid's lake data (created by GWF2LAK7AR in every run that
// names LAK or SFR).
inline Lak& lak() { return LAKDATA.get(); }

// Rows of every stage-volume-area table and points of every lake-outflow
// table.
inline constexpr int kLakeTableRows = 151;
inline constexpr int kLakeOutflowPoints = 200;
// The closure criterion of the lake-stage solution when none is given.
inline constexpr float kLakeDefaultClosure = 1.0e-4f;

// Allocate and read.  `in` is the LAK entry of PKGUNIT (0 without a lake
// file), set to 0 when the file holds no lakes; `sfr` the SFR entry.
void GWF2LAK7AR(int& in, int sfr, int grid);
// The one-element stage set of group A for `nlakes` lakes (at least one
// element), all zero.
void lak_allocate_stages(Lak& l, int nlakes);
// Every array of a lake file with NLAKES >= 1 lakes and room for MXLKND
// interfaces (the stage set exists already); `nss` the stream segments.
void lak_allocate_lakes(Lak& l, int nss);
// Stress-period input of period `kper`; the units are the PKGUNIT entries of
// LAK, BCF6, LPF, HUF2, SFR and UPW.
void GWF2LAK7RP(int in, int bcf, int lpf, int huf, int sfr, int upw, int kper, int grid);
void GWF2LAK7DEALLOC(int in, int grid);
void SGWF2LAK7SAVEPTR(int grid);
void SGWF2LAK7SETPTR(int grid);

// Lake-aquifer interfaces, lake bottoms and (without TABLEINPUT) built
// tables of the configuration in LKARR and LKLEAKARR.
void lak_find_interfaces(Lak& l, int kper);
// Interface conductances under each flow-property package.
void SGWF2LAK7BCFCOND();
void SGWF2LAK7LPFCOND();
void SGWF2LAK7UPWCOND();
void SGWF2LAK7HUFCOND();
// The segments ending in and drawn from each lake.
void GWF2LAK7SFR7RPS();

// Table lookups of lake `lake` (1..NLAKES, its table built).
double SGWF2LAK7VOLUME(double stage, int lake);
double SGWF2LAK7AREA(double stage, int lake);
double SGWF2LAK7STAGEVOL(double volume, int lake);
// Outflow into lake-fed segment `seg` and its derivative with stage.
double SGWF2LAK7OUTFLOW(double stage, int seg);
double SGWF2LAK7OUTDERIV(double stage, int seg);

// ---- seepage, stage solution, budget ----------------------------------------------

// One interface's seepage (positive from the lake into the aquifer cell).
// In: the cell, direction (0 vertical, 1 or 2 horizontal), lake, pass (1 add
// inflows to the water available, 2 limit outflows by it), time weight,
// plan area, lakebed bottom (vertical) and cell bottom (horizontal).
struct SeepPlace {
  int j = 0, i = 0, k = 0, dir = 0, lake = 0, pass = 0;
  double theta = 1.0, area = 0.0, lakebot = 0.0, cellbot = 0.0;
};
// In and out: `cond` the interface conductance in, the conductance in
// effect out; `h` the cell head (raised to the cell bottom for a horizontal
// interface); q, qd (stage plus kLakeDh) and quz (handed to the unsaturated
// zone); `fixed` set when the seepage enters the flow equation as a flux.
struct Seep {
  int fixed = 0;
  double cond = 0.0, q = 0.0, qd = 0.0, quz = 0.0, h = 0.0;
};
inline constexpr double kLakeDh = 1.0e-5;   // stage increment of the derivatives
inline constexpr double kLakeTol = 1.0e-9;  // small-value tolerance
// `uzf` null unless the unsaturated zone is active.
void SGWF2LAK7SEEP(Lak& l, const SeepPlace& p, Seep& s, const LakeUzf* uzf);

// A lake at its bottom: dry.
inline bool lak_at_bottom(const Lak& l, int lake) {
  return l.LKSTAGE(lake) - static_cast<double>(l.LKBOTTOM(lake)) < kLakeTol;
}
// The water a lake of a steady period may give (its outflows are cut to
// it): unbounded, 1.0E10, while it stands above its bottom; at its bottom,
// dry, only what streams and runoff bring it (seepage in is added to it
// before seepage out is charged, rain after, before withdrawal and
// evaporation), so that a dry lake gives no more than it gets.  Uses LKSWINQ
// and the runoffs of the step.
double lak_steady_available(const Lak& l, int lake);

// The ramp of a specified lake outflow: rate x r(x - y), derivative rate x r'.
double SGWF2LAK7SMOOTH(double x, double y, double rate, double& deriv);

void GWF2LAK7AD(int kper, int kstp, int transport, int grid);
void SGWF2LAK7MARKIBOUND(int flag, int grid);
void GWF2LAK7FORM(int kiter, int kper, int kstp, int sfr, int uzf, int grid);
void GWF2LAK7BUD(int kstp, int kper, int transport, int gage, int sfr, int uzf, int nsol, int grid);
// Percent discrepancy of a lake's inflow `in`, outflow `out`, volume change
// `dv` and connected-lake influx `conn` (volumes): against the larger of
// inflow and outflow; for a lake with neither, against their mean as in the
// main budget table, 0 when that is 0.
float lak_percent(double in, double out, double dv, double conn);

}  // namespace pel
