// Unsaturated-zone flow (name-file type UZF): infiltration at land surface is
// carried through the unsaturated zone as kinematic waves and recharges the
// water table; evapotranspiration is taken from the unsaturated zone and from
// ground water, ground water that reaches land surface leaks out, and the
// runoff (infiltration above the saturated vertical conductivity, rejected
// infiltration, surface leakage) goes to stream segments and lakes.
//
// Input file: "#" comment lines, the optional "PARAMETER" line, the option
// line (SPECIFYTHTR, SPECIFYTHTI, NOSURFLEAK), the control line, the cell
// arrays (extent, runoff destinations, saturated vertical conductivity, the
// Brooks-Corey exponent and the water contents) and the gage records; then
// per stress period the infiltration rate and, with evapotranspiration, the
// potential rate, the extinction depth and the extinction water content.
//
// Role routines, in run order:
//   GWF2UZF1AR        options, control values, cell map and properties,
//                     vertical conductivity from the flow package, the gage
//                     table and the gage-file headers (once)
//   GWF2UZF1RP        the period's stresses, checked and capped; the cells
//                     whose layer is inactive switched off; the wave
//                     profiles set up (first period, and the second after a
//                     steady first one)
//   GWF2UZF1FORM      recharge, surface leakage and ground-water ET into
//                     the flow equation; runoff to segments and lakes,
//                     and the runoff bound for surface-water reaches listed
//                     for the driver to hand over (each outer iteration)
//   GWF2UZF1BUD       the step routing of every cell, the cell-by-cell
//                     records, the budget rows, the package budget and the
//                     gage lines (each solved step)
//   GWF2UZF1DEALLOC   release
//
// Data owned: one Uzf per grid.  The lake package overwrites UZFINFILT
// beneath lakes; the wave routines (streams/uzf_wave.h) work on one cell's
// columns of the wave arrays (uzf_wave_columns).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "streams/uzf_wave.h"
#include "util/array.h"
#include "util/arrayread.h"
#include "util/grid_records.h"

namespace pel {

struct Uzf {
  // ---- scalars
  int NCOLROW = 0;
  int NCOLROWLAY = 0;
  int NOSURFLKFLAG = 0;   // NOSURFLEAK: no surface leakage
  int SPECTHTIFLAG = 0;   // SPECIFYTHTI: THTI is read
  int SPECTHTRFLAG = 0;   // SPECIFYTHTR: THTR is read
  int NUZTOP = 0;         // 1 top layer, 2 specified layer, 3 highest active cell
  int IUZFOPT = 0;        // 1 or 2: infiltration routed as kinematic waves
  int UZROUTEFLAG = 0;    // > 0: runoff routed by UZFRUNDEST
  int UZETFLAG = 0;       // > 0: evapotranspiration simulated
  int UZCBUNIT1 = 0, UZCBUNIT2 = 0;  // full-array and compact cell-by-cell units
  int UZCBREAD1 = 0, UZCBREAD2 = 0;  // the same as read, sign kept
  int NTRAIL = 1;         // trailing waves per wave set
  int NSETS2 = 1;         // wave sets
  int NWAV = 1;           // wave slots per cell: NTRAIL x (NSETS2 + 1) with routing
  int NUZCELLS = 1;       // cells with UZFBOUND > 0 as read (1 without routing)
  int UZGAGECNT = 0;      // gage records kept
  int UZGAGEDIM = 1;      // max(1, gage count as read)
  int UZPROPNCOL = 1, UZPROPNROW = 1;  // extent of the unsaturated-property arrays
  float UZTOTRUNOFF = 0.0f;
  // The runoff of the last formulate bound for surface-water reaches: the
  // cells' destinations (the reach number plus 100000) and rates, in cell
  // order, room made at allocate-and-read for every cell routed there.
  std::vector<int> UZSWRDEST;
  std::vector<float> UZSWRRUNOFF;
  float UZSURFDEPTH = 0.0f;  // depth of the land-surface depressions, >= 1.0E-6

  // ---- cell map and cell properties (NCOL,NROW)
  Array<int> UZFBOUND;     // > 0 a UZF cell; |value| the land-surface layer
  Array<int> UZFRUNDEST;   // runoff destination; (1,1) without runoff routing
  Array<float> UZFVKSAT;   // saturated vertical hydraulic conductivity
  Array<float> UZFINFILT;  // infiltration rate at land surface
  Array<float> UZFPET;     // potential evapotranspiration rate
  Array<float> UZFEXTDP;   // extinction depth
  Array<int> UZRECHLAYER;  // layer receiving the cell's recharge this step
  Array<int> UZCELLROWCOL; // (2,NCOLROW): row, column of cell number n
  Array<float> UZETVOL, UZGWETRATE, UZEXCESSINF, UZREJECTINF, UZSURFLEAK;
  Array<double> UZWTELEV, UZLASTINF, UZRECHVOL;
  Array<double> UZGAGECUM;  // (NCOL,NROW,7)

  // ---- unsaturated-zone properties (UZPROPNCOL,UZPROPNROW)
  Array<float> EPS, THTS, THTR, THTI, EXTWC;
  Array<int> UZWVCOUNT;
  Array<double> UZSTORVOL, UZSTORCHG;

  // ---- budget accumulators
  Array<double> UZCUMBUD;   // (5)
  Array<double> UZSTEPBUD;  // (7)

  // ---- gage table (4,UZGAGEDIM): row, column, unit, option
  Array<int> UZGAGETAB;

  // ---- wave state (NWAV,NUZCELLS); slot 1 the uppermost wave
  Array<double> UZWVDEPTH, UZWVTHETA, UZWVFLUX, UZWVSPEED;
  Array<int> UZWVTRAIL, UZWVLEAD;
  // one cell's work vectors and scratch vectors (NWAV)
  Array<double> UZCWDEPTH, UZCWTHETA, UZCWFLUX, UZCWSPEED;
  Array<int> UZCWTRAIL, UZCWLEAD;
  Array<double> UZWVSCRDBL;
  Array<int> UZWVSCRINT, UZWVSCRINT2;

  // Routing work of the formulate and budget routines, made at the first
  // call for NWAV slots: the scratch profile and the wave routines' vectors.
  std::shared_ptr<uzf::OwnedColumn> work;
  std::shared_ptr<uzf::WaveScratch> scratch;
};

inline GridModule<Uzf> UZFDATA;
inline Uzf& uzf_data() { return UZFDATA.get(); }

// Wave column c (1..NUZCELLS) of a wave array: NWAV contiguous slots.
template <class T>
std::span<T> wave_column(Array<T>& a, int c) {
  const std::size_t n = static_cast<std::size_t>(a.extent(0));
  return a.flat().subspan(static_cast<std::size_t>(c - 1) * n, n);
}

// Column c of the six wave arrays as the wave routines take it, with
// `count` waves in use (the cell's UZWVCOUNT); the routines' changes land in
// the module's arrays.
inline uzf::WaveColumn uzf_wave_columns(Uzf& z, int c, int count) {
  return {wave_column(z.UZWVDEPTH, c), wave_column(z.UZWVTHETA, c), wave_column(z.UZWVFLUX, c),
          wave_column(z.UZWVSPEED, c), wave_column(z.UZWVTRAIL, c), wave_column(z.UZWVLEAD, c), count};
}

// The most wave slots (NWAV x NUZCELLS) the package holds: slots are
// counted in 32-bit integers by the wave routines.
inline constexpr long long kMaxWaveSlots = 2147483647LL;

// Allocate and read.  `in` is the UZF entry of PKGUNIT; the others are the
// entries of BCF6, LPF, HUF2 and ZRK (the Newton solver, which stands for
// UPW).
void GWF2UZF1AR(int& in, int bcf, int lpf, int huf, int zrk, int grid);
// Stress-period input of period `kper`; `sfr` the SFR entry of PKGUNIT.
void GWF2UZF1RP(int in, int kper, int sfr, int grid);
void GWF2UZF1DEALLOC(int grid);
void SGWF2UZF1SAVEPTR(int grid);
void SGWF2UZF1SETPTR(int grid);

// Reads real array `a` (its extent, column fastest) under an array control
// record; a value that is not a finite number (a binary array can hold one)
// stops the run, naming the cell and where it stands.  With `places`, where
// each value stands is kept there.
void uzf_read_real(Array<float>& a, std::string_view label, int in, ValuePlaces* places = nullptr);

// Formulate of one outer iteration; the units are the PKGUNIT entries of
// SFR, LAK, ZRK (the Newton solver) and SWR (above 0: the runoff bound for
// reaches is listed in UZSWRDEST and UZSWRRUNOFF).
void GWF2UZF1FORM(int kper, int kstp, int kiter, int sfr, int lak, int zrk, int swr, int grid);
// Budget of a solved step: routing, records, budget rows, package budget
// and gage lines.
void GWF2UZF1BUD(int kstp, int kper, int lak, int sfr, int grid);
// Checks the runoff destinations against the segments of SFR, the lakes of
// LAK and the `nreaches` reaches of surface-water routing (0 without it)
// before the first step: a destination that names none of them stops the
// run.
void uzf_check_runoff_destinations(int sfr, int lak, int nreaches, int grid);
// Gives the lake package the cells, conductivities and infiltration rates
// through which lake seepage enters the unsaturated zone.
void uzf_hand_to_lake(int grid);
// Every array of the module at the sizes its scalars (NCOLROW, UZPROPNCOL,
// UZPROPNROW, UZGAGEDIM, NWAV, NUZCELLS) and the grid give, zero-filled.
void uzf_allocate_arrays(Uzf& z);
// The ET sub-steps of a step of length delt: about a day each with ET
// simulated, else one.
void uzf_et_substeps(const Uzf& z, double delt, int timeunit, int& n, double& len);
// The routing work (z.work, z.scratch), made once.
void uzf_make_work(Uzf& z);
// The layer that receives a cell's water (|UZFBOUND| with NUZTOP 1 or 2, the
// highest active layer with 3), 0 when there is none.
int uzf_receiving_layer(const Uzf& z, int j, int i);

}  // namespace pel
