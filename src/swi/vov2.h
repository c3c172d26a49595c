// VOV2: the seawater-interface package (name-file type VOV2).
//
// In every layer NSRF zeta surfaces divide each cell into NZONES = NSRF + 1
// zones of different dimensionless density.  A cell carries NZONES + 1
// surface elevations: surface 1 is the top of its saturated part (the cell
// top, or the water table in a convertible layer whose head is below the
// top), surfaces 2 .. NZONES are the zeta surfaces (input surface s is
// surface s + 1), NZONES + 1 is the cell bottom; zone z lies between
// surfaces z and z + 1, so zone 1 is the uppermost.
//
// Routines, in the order the run calls them:
//   GWF2VOV2AR      allocate and read the VOV2 file (vov2_read.cpp)
//   GWF2VOV2AD      start of each time step: top and bottom surfaces, the
//                   water table of convertible layers, the start-of-step copies
//   GWF2VOV2FORM    every outer iteration: the density terms of the flow
//                   equation
//   GWF2VOV2BUD     after the head solution
//   GWF2VOV2DEALLOC end of the run
//
// The package's data have two sets of names in its documentation.  One name
// is kept per datum here; the other names are:
//   NZONES       NZONETOT                 ZETAOLD      ZETASTART
//   ZETASUBOLD   ZETASUBST                IZETAPOS     ZSTATUS
//   ZONECONDROW  ZCONDROW (and COL)       CUMCONDROW   ZCONDROWSUM (and COL)
//   NUTOP        NUCELLTOP                NUBOT        NUCELLBOT
//   QLOWDENS     DFLOWLAY                 DFLOWROW     (and DFLOWCOL: the two
//                                                       arrays of formulate alone)
//   SWIADDTOFLF  DFLOWLAYSUM              SWIADDTOFRF  DFLOWROWSUM
//   SWIADDTOFFF  DFLOWCOLSUM              ZBUDSRFA..C  ZSRFCHG1..3
//   RHSZETA      ZSRHS                    ZSOLVEX      ZSZETA
//   ZSOLVIBND    ZSIBOUND                 ZSOLVHCOF    ZSHCOF
//   ZSOLVCR..CV  ZSCR..ZSCV               LAYCONV      SWILAYCONV
//   ADPTFLAG     ADPTACTIVE               SLOPEFLAG    ADPTSTATE
//   SLOPERATIO   ADJFACTOR                IADPT        NADPT (the scalar: the
//                                                       sub-steps of this step)
//   ADPTNSUB     NADPT (the array)        ADPTTIME     SWIDELTSTP
//   ADPTREC      ADPTROW                  NBDITEMS     NZBUDTERM
//   ZBUDTOTA/B   ZBUDINSUM/ZBUDOUTSUM     ZOBSLOC      SWIOBSLOC
//   ZDE4CTRL     ZSDE4DATA                ZPCGCTRL     ZSPCGDATA
//   SGWF2VOV2CHFLOW  SGWF2VOV2ZONEUPD     SGWF2VOV2SETTOP  SGWF2VOV2ZONETHK
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "solvers/de4_kernel.h"
#include "solvers/pcg_kernel.h"
#include "util/array.h"
#include "util/grid_records.h"

namespace pel {

// Per-cell values of several planes (surfaces or zones): plane p (1-based)
// of every cell, contiguous, cell index Shape::at(j, i, k).  The cells of
// one layer of one plane are therefore one contiguous run.
template <class T>
class Planes {
 public:
  void allocate(std::size_t ncells, int nplanes, T value = T{}) {
    ncells_ = ncells;
    nplanes_ = nplanes;
    data_.assign(ncells * static_cast<std::size_t>(nplanes), value);
  }
  T& operator()(std::size_t cell, int p) { return data_[index(cell, p)]; }
  const T& operator()(std::size_t cell, int p) const { return data_[index(cell, p)]; }
  std::span<T> plane(int p) { return std::span<T>(data_).subspan(index(0, p), ncells_); }
  std::span<const T> plane(int p) const { return std::span<const T>(data_).subspan(index(0, p), ncells_); }
  std::span<T> flat() { return data_; }
  std::span<const T> flat() const { return data_; }
  int planes() const { return nplanes_; }
  std::size_t cells() const { return ncells_; }
  bool allocated() const { return !data_.empty(); }

 private:
  std::size_t index(std::size_t cell, int p) const {
    return static_cast<std::size_t>(p - 1) * ncells_ + cell;
  }
  std::size_t ncells_ = 0;
  int nplanes_ = 0;
  std::vector<T> data_;
};

// The flow-property package whose layer types and storage VOV2 reads.
enum class Vov2Flow { none, bcf, lpf, huf, upw };

struct Vov2ObsLoc {
  std::string OBSNAM;  // 12 characters
  int LAYER = 0, ROW = 0, COLUMN = 0;
};

// The PCG solve of the zeta surfaces: its controls and work arrays.
struct Vov2PcgCtrl {
  int MXITER = 0;        // calls of the solve per surface (not the run's outer-iteration limit)
  int NODES = 0;         // NCOL * NROW
  int ITERTOT = 0;       // inner iterations summed for the convergence summary
  PcgControls ctl;       // ITER1, NPCOND, NBPOL, ZCLOSE, RCLOSE, RELAX, DAMPPCG, DAMPPCGT; IHCOFADD 1
  PcgWork work;
  std::vector<float> resid;  // NCOL * NROW: the solve's own residual work space
};

// The DE4 solve of the zeta surfaces, sized for the one-layer system.
struct Vov2De4Ctrl {
  int NODES = 0;  // NCOL * NROW
  De4Controls ctl;
  De4State state;
  De4Work work;
};

struct Vov2 {
  // ---- scalars
  int NSRF = 0, ISTRAT = 0, FSSSOPT = 0, NZONES = 0;
  int ADPTFLAG = 0, NADPTMX = 1, NADPTMN = 1;
  float ADPTFCT = 1.0f;
  int IADPT = 1;          // sub-steps of the current time step
  int ISUBSTEP = 1;       // the sub-step being solved, 1 .. IADPT
  int SLOPEFLAG = -1;
  float SLOPERATIO = 1.0f;
  float SWIDELT = 0;
  int ADPTREC = 1;
  int NOBS = 0, OBSHDRDONE = 0;
  int ISWIZT = 0, ISWICB = 0, ISWIOBS = 0;
  bool adaptive_keyword = false;  // ADAPTIVE given in dataset 1
  bool compact_noted = false;     // the listing told that compact budgets get no VOV2 records
  // Without adaptive sub-steps: the sub-steps the surfaces of a step moved
  // in, and what the listing tells at the end of each stress period of the
  // steps that took more than one.
  struct AutoSubsteps {
    int steps = 0;          // steps of the period split into sub-steps
    int total = 0;          // their sub-steps
    int most = 0, most_kstp = 0;  // the most sub-steps of one of them, and its time step
    int capped = 0;         // steps that wanted more than the most allowed
    double ratio = 0.0;     // the largest crossing against pore volume
    std::size_t cell = 0;   // where
  } AUTOSUB;
  int NLAYZETA = 1;
  int NSOLVER = 0, IPRSOL = 0, MUTSOL = 0;
  float TOESLOPE = 0, TIPSLOPE = 0, ALPHA = 0, BETA = 0;
  int NBDITEMS = 5;
  Vov2Flow flow = Vov2Flow::none;  // the package PRIMSTORPTR and SECSTORPTR refer to

  // ---- arrays
  std::vector<int> ADPTNSUB;     // (NSTEPTOT) when ADPTFLAG is 1, else (1)
  std::vector<float> ADPTTIME;   // as ADPTNSUB
  std::vector<int> LAYCONV;      // (NLAY) 1 convertible, 0 confined
  // The one-layer zeta system, (NCOL, NROW) each.
  std::vector<int> ZSOLVIBND;
  std::vector<double> ZSOLVHCOF, ZSOLVEX;
  std::vector<float> ZSOLVCR, ZSOLVCC, ZSOLVCV;
  Planes<float> ZETA, ZETAOLD, ZETASUBOLD;     // NZONES + 1 surfaces
  Planes<float> ZBUDSRFA, ZBUDSRFB, ZBUDSRFC;  // NZONES + 1 surfaces
  // The rate at which the clamping of the tip and toe step takes water from
  // each zone of a specified-head cell: water the cell's boundary exchanged
  // with that zone (NZONES + 1 surfaces, zones 1 .. NZONES used).  In an
  // active cell of a convertible layer: the rate at which a water table
  // falling through the zones below zone 1 drained each of them (the
  // surfaces lowered to it), water that left through the cell's boundary.
  Planes<float> ZBUDSRFD;
  // With adaptive sub-steps: for each cell the share of the step's sub-steps
  // in which each zone took or gave the cell's boundary water (the zone
  // changes as the surfaces move; NZONES zones).
  Planes<float> ZBUDSRCW;
  // For each specified-head cell the water its boundary gave to each zone
  // (negative: took from it) over the step's zeta steps, at their rate each
  // times its share of the step (NZONES zones): each zeta step's water
  // booked to the zones that step moved it in.
  Planes<float> ZBUDSRCH;
  std::vector<float> zone_water;  // (NZONES + 1): one cell's boundary water by zone, 1-based
  std::vector<float> SSZ;                      // (NCOL, NROW, NLAY)
  std::vector<float> NUVAR, NUZONE, NUDIFF;    // (NZONES), 1-based through zone()
  std::vector<float> NUSRF;                    // (NZONES + 1)
  Planes<float> ZONECONDROW, ZONECONDCOL, CUMCONDROW, CUMCONDCOL;  // NZONES zones
  std::vector<float> NUTOP, NUBOT, QLOWDENS, DFLOWROW, DFLOWCOL;   // (NCOL, NROW, NLAY)
  std::vector<float> SWIADDTOFLF, SWIADDTOFRF, SWIADDTOFFF;        // (NCOL, NROW, NLAY)
  // With adaptive sub-steps: the three sums as the formulate call before
  // this one left them, the density terms that the heads of the last head
  // solution balance (NCOL, NROW, NLAY).
  std::vector<float> LASTADDTOFLF, LASTADDTOFRF, LASTADDTOFFF;
  Planes<double> RHSZETA;                      // (NCOL * NROW) x NZONES
  std::vector<double> RHSSAVE;                 // (NCOL, NROW, NLAY)
  Planes<int> IZETAPOS;                        // NZONES surfaces
  std::vector<int> ISOURCE;                    // (NCOL, NROW, NLAY)
  Array<float> ZBUDCUM, ZBUDRATE;              // (2, NBDITEMS, NZONES)
  std::vector<double> ZBUDTOTA, ZBUDTOTB;      // (NBDITEMS)
  std::vector<Vov2ObsLoc> ZOBSLOC;             // (NOBS), or one record when NOBS < 1
  Vov2De4Ctrl ZDE4CTRL;
  Vov2PcgCtrl ZPCGCTRL;

  // Zone values by 1-based zone number.
  float nuzone(int z) const { return NUZONE[static_cast<std::size_t>(z - 1)]; }
  float nudiff(int z) const { return NUDIFF[static_cast<std::size_t>(z - 1)]; }
  float nuvar(int z) const { return NUVAR[static_cast<std::size_t>(z - 1)]; }
};

inline GridModule<Vov2> VOV2DATA;
inline Vov2& vov2() { return VOV2DATA.get(); }

void SGWF2VOV2SAVEPTR(int GRIDNUM);
void SGWF2VOV2SETPTR(int GRIDNUM);

// Allocate and read: IN is the unit of the VOV2 file; the next four are the
// units of BCF6, LPF, HUF2 and UPW (0 when absent).  Every error stops the run.
void GWF2VOV2AR(int IN, int IUNITBCF, int IUNITLPF, int IUNITHUF, int IUNITUPW, int GRIDNUM);

// Start of a time step: at the first step of the run the top and bottom
// surfaces (and the check that no cell is thinner than nothing), then the
// water table of every convertible layer and the start-of-step copies.
void GWF2VOV2AD(int KSTP, int KPER, int GRIDNUM);

// Surface 1 of layer K at the head where it is below the cell top (the zeta
// surfaces above it lowered to it); at the top elsewhere.  Works on the
// current module.  With `book`, what the lowered surfaces take from each
// zone of an active cell is added to ZBUDSRFD at the rate of a zeta step.
void SGWF2VOV2SETTOP(int K, bool book = false);

// Every outer iteration: the density terms of the flow equation.
void GWF2VOV2FORM(int KSTP, int KPER, int STEPITER, int GRIDNUM);

// After the head solution of a time step.
void GWF2VOV2BUD(int KSTP, int KPER, int GRIDNUM);

// End of the run: releases everything the package holds for the grid.  The
// flow package's storage arrays, which VOV2 only reads, stay.
void GWF2VOV2DEALLOC(int GRIDNUM);

}  // namespace pel
