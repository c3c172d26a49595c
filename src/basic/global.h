// Shared model data: the grid and time data every package reads
// (ModelGlobal), the basic package's step clock, output-control state and
// budget table (BasicData), and the shared parameter table (ParamData).
//
// Each module is one struct reached through its current handle (gbl(),
// bas(), par()); the per-grid records of the three are saved and restored
// together by SGWF2BAS7SAVEPTR / SGWF2BAS7SETPTR.  The restart unit lives
// outside the records: a restore never undoes a change of it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "util/array.h"
#include "util/arrayread.h"
#include "util/grid_records.h"
#include "util/stop.h"

namespace pel {

class Unit;

struct ModelGlobal {
  // ---- scalars, in their declared order
  int NCOL = 0, NROW = 0, NLAY = 0, NPER = 0;
  int NBOTELEV = 0;    // highest third index of BOTELEV: NLAY + NCONFBED
  int NCONFBED = 0;    // layers with a confining bed below them
  int TIMEUNIT = 0;    // 0 undefined, 1 s, 2 min, 3 h, 4 d, 5 y
  int LENGTHUNIT = 0;  // 0 undefined, 1 ft, 2 m, 3 cm
  int XSECFLAG = 0;    // basic option XSECTION
  int TRANSFLAG = 0;   // 1 all transient, 0 all steady, -1 combined or no periods
  int BASUNIT = 0;
  int FREEFLAG = 0;    // basic option FREE
  int NCELLS = 0;      // NCOL*NROW*NLAY (checked to fit at input)
  int LISTUNIT = 0;
  int MXITER = 1;
  int RESTARTFLAG = 0, RESTARTPER = 0, RESTARTSTEP = 0;

  // ---- arrays, in their declared order
  Array<int> PKGUNIT;        // (100): unit of each name-file type slot, 0 when absent
  Array<double> HNEW;        // (NCOL,NROW,NLAY) current heads
  Array<int> LAYBOTIDX;      // (NLAY) third index of each layer's bottom in BOTELEV
  Array<int> CONFBEDFLAG;    // (NLAY) confining-bed number below each layer, 0 none
  Array<int> LAYTHKVAR;      // (NLAY) thickness depends on head; -1 when allocated
  Array<int> LAYSTOVAR;      // (NLAY) storage depends on head; -1 when allocated
  Array<float> PERLEN;       // (NPER)
  Array<int> NSTEPS;         // (NPER)
  Array<float> TSMULT;       // (NPER)
  Array<int> SSFLAG;         // (NPER) 1 steady state, 0 transient
  Array<float> DELR;         // (NCOL)
  Array<float> DELC;         // (NROW)
  Array<float> BOTELEV;      // (NCOL,NROW,0:NBOTELEV)
  std::vector<ValuePlaces> BOTELEVPLACES;  // (0:NBOTELEV) where each surface's values stand in the DIS input
  Array<float> HEADSTEP;     // (NCOL,NROW,NLAY) heads at the start of the step
  Array<int> IBOUND;         // (NCOL,NROW,NLAY) <0 specified head, 0 no flow, >0 active
  Array<float> CONDROW, CONDCOL, CONDLAY;  // (NCOL,NROW,NLAY) face conductances
  Array<double> DIAGCOEF, RHSTERM;         // (NCOL,NROW,NLAY) flow-equation terms
  Array<float> BUFF;         // (NCOL,NROW,NLAY) work array
  Array<float> STRT;         // (NCOL,NROW,NLAY) starting heads; restart-head target
  Array<float> DDREFHEAD;    // drawdown reference; shares STRT's storage until DDREFERENCE

  Shape shape() const { return {NCOL, NROW, NLAY}; }
};

// The shared cell arrays with their shape, as the formulate and budget
// kernels take them: 0-based contiguous views indexed through shape.at().
// The view holds no storage of its own; it is valid while the arrays it was
// made from are not reallocated (within one role call).
struct CellView {
  Shape shape;
  std::span<int> ibound;
  std::span<double> hnew;
  std::span<float> headstep;
  std::span<float> condrow, condcol, condlay;
  std::span<double> diag, rhs;
  std::span<float> buff;
  std::span<const float> botelev;  // surfaces surface_lower .. NBOTELEV, one layer of cells each
  std::span<const int> laybotidx;  // surface of the bottom of layer k at [k - 1]
  int surface_lower = 0;           // third-index lower bound of BOTELEV

  std::size_t layer_cells() const { return static_cast<std::size_t>(shape.ncol) * static_cast<std::size_t>(shape.nrow); }
  // Surface `index` (0 = top of the model) as one layer of cells.
  std::span<const float> surface(int index) const {
    return botelev.subspan(static_cast<std::size_t>(index - surface_lower) * layer_cells(), layer_cells());
  }
  std::span<const float> layer_bottom(int k) const { return surface(laybotidx[static_cast<std::size_t>(k - 1)]); }
  std::span<const float> layer_top(int k) const { return surface(laybotidx[static_cast<std::size_t>(k - 1)] - 1); }
};

// The view of the grid's cell arrays.
inline CellView cell_view(ModelGlobal& g) {
  CellView v;
  v.shape = g.shape();
  v.ibound = g.IBOUND.flat();
  v.hnew = g.HNEW.flat();
  v.headstep = g.HEADSTEP.flat();
  v.condrow = g.CONDROW.flat();
  v.condcol = g.CONDCOL.flat();
  v.condlay = g.CONDLAY.flat();
  v.diag = g.DIAGCOEF.flat();
  v.rhs = g.RHSTERM.flat();
  v.buff = g.BUFF.flat();
  v.botelev = g.BOTELEV.flat();
  v.laybotidx = g.LAYBOTIDX.flat();
  v.surface_lower = g.BOTELEV.allocated() ? g.BOTELEV.lower(2) : 0;
  return v;
}

inline constexpr int kMaxBudgetTerms = 100;

// What the output-control reader keeps from one step record to the next:
// the last step whose record was read (restarted runs read the records of
// the steps before the restart point at the first call), whether the save
// warnings were given, where the last save requests stand and where the
// save units were read.
struct OcStep {
  int per = 1, stp = 0;
};
struct OcReadState {
  OcStep last;
  bool warned_head = false, warned_ddn = false;
  InputPlace head_save_at, ddn_save_at;
  InputPlace head_unit_at, ddn_unit_at, ibnd_unit_at;
};

struct BasicData {
  int NBUDTERM = 1;
  int HEADPRTFMT = 0, HEADSAVUNIT = 0, DDNPRTFMT = 0, DDNSAVUNIT = 0, IBNDSAVUNIT = 0;
  int HEADSAVLBL = 0, DDNSAVLBL = 0, IBNDSAVLBL = 0;
  int BUDPRTFLAG = 0;   // print the volumetric budget this step
  int ICBCFL = 0;       // cell-by-cell records this step: 0 none, 1 full, 2 compact
  int HDDNOUTFLAG = 0;  // head, drawdown or IBOUND output due this step
  int AUXSAVFLAG = 0;   // compact records carry auxiliary values
  int BUDSAVOPT = 1;    // value a save request gives ICBCFL
  int PRTTIMEFLAG = 0;  // basic option PRINTTIME
  int OCPERIOD = 0, OCSTEP = 0;
  int CHTOCHFLAG = 0;   // basic option CHTOCH
  int DDNREFFLAG = 0, DDNREFNEXT = 0;
  float DELT = 0, PERTIME = 0, TOTIM = 0;
  float HNOFLO = 0;
  float DRYHEAD = 1.0e30f;
  float STOPERROR = 0;
  std::string HEADSAVFMT = std::string(20, ' ');
  std::string DDNSAVFMT = std::string(20, ' ');
  std::string IBNDSAVFMT = "(20I4)" + std::string(14, ' ');
  OcReadState OCREAD;     // set up by GWF2BAS7OC

  Array<int> IOFLG;       // (NLAY,5) print head, print drawdown, save head, save drawdown, save IBOUND
  Array<float> BUDVALUE;  // (4,100) cumulative in, cumulative out, rate in, rate out
  Array<std::string> BUDNAME;  // (100) 16-character term names
};

// The shared parameter table.  Slots 1 .. NPARAMS hold named parameters
// (the parameter-value file's names first); a slot with a blank PARAMTYPE was
// named by that file and not yet defined by a package.  PARAMLOC(1..2, slot)
// are the first and last rows of the parameter's data (rows of CLUSTERS for
// array parameters, rows of the defining package's list for list
// parameters), split into max(1, PARAMLOC(3)) equal blocks, one per
// instance; instance k is named INSTNAME(PARAMLOC(4) + k - 1).  A CLUSTERS
// row is layer, multiplier-array number (0: none), zone-array number (0: all
// cells), 4 + number of zone values, then the zone values (rows of 14 words,
// widened when a cluster holds more than 10 zone values).  Names are
// stored as written, blank-padded to 10 characters, and compared upper-cased
// (see params.h).  The fixed tables are created by allocate_param_tables(),
// the multiplier and zone arrays by SGWF2BAS7MULTZONE.
struct ParamData {
  static constexpr int MXPAR = 2000;
  static constexpr int MAXCLUSTER = 20000;
  static constexpr int MAXINSTNAME = 50000;
  static constexpr int NAMELEN = 10;   // parameter, instance, multiplier and zone names
  static constexpr int TYPELEN = 4;    // parameter types
  static constexpr int CLUSTERWORDS = 14;  // words of a row at the start
  int NCLUSTERS = 0;   // CLUSTERS rows in use
  int NPARAMS = 0;     // slots in use
  int NINSTNAMES = 1;  // next free INSTNAME slot
  int NMULTARR = 0, NZONEARR = 0;
  int NPVAL = 0;       // names read from the parameter-value file
  InputPlace RECORDAT;  // the last record the parameter routines read: their stops name it
  Array<float> PARAMVALUE;        // (MXPAR)
  Array<int> PARAMACTIVE;         // (MXPAR) 0 inactive, k active instance, -1 always in force
  Array<int> PARAMLOC;            // (4,MXPAR) first row, last row, instances, first instance name
  Array<int> CLUSTERS;            // (14 or more,MAXCLUSTER)
  Array<int> ZONEARRAY;           // (NCOL,NROW,NZONEARR), or 1x1x1 when NZONEARR is 0
  Array<float> MULTARRAY;         // (NCOL,NROW,NMULTARR), or 1x1x1 when NMULTARR is 0
  Array<std::string> PARAMNAME;   // (MXPAR) 10 characters
  Array<std::string> PARAMTYPE;   // (MXPAR) 4 characters
  Array<std::string> ZONENAME;    // (NZONEARR, at least 1) 10 characters
  Array<std::string> MULTNAME;    // (NMULTARR, at least 1) 10 characters
  Array<std::string> INSTNAME;    // (MAXINSTNAME) 10 characters

  // Instances of a slot's parameter (0: none) and rows per instance.
  int numinst(int slot) const { return PARAMLOC(3, slot); }
  int rows_per_instance(int slot) const {
    const int n = PARAMLOC(2, slot) - PARAMLOC(1, slot) + 1;
    const int ni = PARAMLOC(3, slot);
    return ni > 1 ? n / ni : n;
  }
};

// Current handles of the three modules (grid 1 in every run).
inline GridModule<ModelGlobal> GLOBALSAVE;
inline GridModule<BasicData> BASICSAVE;
inline GridModule<ParamData> PARAMSAVE;
inline int RESTARTUNIT = 0;  // one per run, not per grid

inline ModelGlobal& gbl() { return GLOBALSAVE.get(); }
inline BasicData& bas() { return BASICSAVE.get(); }
inline ParamData& par() { return PARAMSAVE.get(); }

// The current grid's listing file: unit LISTUNIT, or the run's listing file
// (the screen before one is open) when LISTUNIT is not open.
Unit& grid_listing();

// Create empty modules as the current ones (start of the basic package's
// allocate-and-read).
void create_shared_modules();
void SGWF2BAS7SAVEPTR(int grid);
void SGWF2BAS7SETPTR(int grid);
void GWF2BAS7DEALLOC(int grid);

}  // namespace pel
