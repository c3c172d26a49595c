// Flow and head boundaries (name-file type FHB): specified flows and heads
// given as time series at times of their own, independent of the stress
// periods, and interpolated in time for each step.
//
// A flow cell adds its rate (the time average of its piecewise-linear series
// over the step) to the cell as a source: -Q on RHSTERM.  A head cell is made
// a specified-head cell at input; every step writes its head (the series at
// the end of the step) into HNEW and HEADSTEP, and the flow-property
// package's constant-head term budgets it.  Up to 5 auxiliary series per kind
// of cell are interpolated too and kept for other packages.
//
// Input file: counts and options, auxiliary names and weights, then the
// times, cells and series under control lines (unit, multiplier, print flag)
// naming the unit the values are read from.  Everything is read once.
//
// Role routines, in run order:
//   GWF2FHB1AR        all input (once); cancels the package when it names no cells
//   GWF2FHB1AD        the step's flows, heads and auxiliary values
//   GWF2FHB1FORM      flow terms (each outer iteration)
//   GWF2FHB1BUD       rates, records, the " SPECIFIED FLOWS" budget row
//   GWF2FHB1DEALLOC   release
//
// Data owned: one FhbData per grid; the link file reads FHBNFLOW, FHBFLOWCELL
// and FHBFLOWNOW.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "util/grid_records.h"

namespace pel {

struct FhbData {
  static constexpr int kMaxAux = 5;
  int NTIME = 0, NFLOW = 0, NHEAD = 0, SSOPT = 0, CBUNIT = 0, NFAUX = 0, NHAUX = 0;
  std::array<std::string, 2 * kMaxAux> AUXNAME;  // 16 characters; 0-4 flow cells, 5-9 head cells
  std::array<float, 2 * kMaxAux> AUXWT{};
  std::vector<float> TIME;      // (NTIME)
  std::vector<int> FLOWCELL;    // (4, NFLOW): layer, row, column, IAUX
  std::vector<float> FLOWSER;   // (NTIME*(NFAUX+1), NFLOW): rates, then each auxiliary series
  std::vector<float> FLOWNOW;   // (NFAUX+1, NFLOW): current rate, then auxiliary values
  std::vector<int> HEADCELL;    // (4, NHEAD)
  std::vector<float> HEADSER;   // (NTIME*(NHAUX+1), NHEAD)
  std::vector<float> HEADAUX;   // (NHAUX, NHEAD)
  std::vector<char> HEADSET;    // (NHEAD): 1 for a head cell made specified head, 0 for an ignored one

  int nflow() const { return NFLOW > 0 ? NFLOW : 0; }
  int nhead() const { return NHEAD > 0 ? NHEAD : 0; }
};

inline GridModule<FhbData> FHBDATA;

// `unit` is the package's PKGUNIT entry; it is set to 0 when the input names
// no cells, and no other routine of the package runs then.
void GWF2FHB1AR(int& unit, int grid);
void GWF2FHB1AD(int grid);
void GWF2FHB1FORM(int grid);
void GWF2FHB1BUD(int KSTP, int KPER, int grid);
void GWF2FHB1DEALLOC(int grid);
void SGWF2FHB1SAVEPTR(int grid);
void SGWF2FHB1SETPTR(int grid);

// The value at time t of the series v (one value per time of `times`),
// interpolated linearly in the interval that brackets t, extended beyond the
// last time.  Times must increase, with distinct first two and last two.
float fhb_interpolate(const std::vector<float>& times, const float* v, float t);
// The time average over [t0, t1] of the piecewise-linear series v.
float fhb_step_average(const std::vector<float>& times, const float* v, float t0, float t1);

}  // namespace pel
