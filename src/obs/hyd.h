// Hydrographs (name-file type HYD): time series of chosen values at chosen
// points, one record per solved time step on a binary hydrograph file.
// Points of five parts, numbered in this order: BAS (head HD, drawdown DD
// at a cell or interpolated between four cell centres), IBS and SUB
// (critical head HC, compaction CP, subsidence SB of the interbed
// packages), STR and SFR (stage ST, flow out SO, flow in SI and leakage to
// the aquifer SA of a stream reach named by segment and reach).
//
// Input file: a header line (a count that is not used, the unit of the
// hydrograph file, the value of inactive points), then one record a line:
// package word, array code, INTYP (C cell value, I interpolated), KLAY,
// XL, YL (segment and reach for streams), label.  Only the first 80
// characters of a line are read; blank lines are passed over.
//
// Hydrograph file (an open DATA(BINARY) entry, little-endian, no record
// markers): N and the time unit, "TIME" and N labels of 20 characters, 0.0
// and the N start values (at the first step of period 1), then per step the
// total time and the N values.
//
// Role routines, in run order:
//   GWF2HYD7AR, -IBSAR, -SUBAR, -STRAR, -SFRAR  allocate and read
//   GWF2HYD7STRRP, -SFRRP     each period after the stream package's own:
//                             the reach of each point, in period 1
//   GWF2HYD7SE, -IBSSE, -SUBSE, -STRSE, -SFRSE  the values of a step
//   GWF2HYD7OUT               the header records once, then the step record
//   GWF2HYD7DEALLOC
// Reads HNEW, STRT, IBOUND, DELR, DELC and TOTIM of the basic model, the
// STR reach list and the SFR reach arrays as they stand, and the interbed
// arrays that an interbed package lends (the `hyd_view` of its module, an
// `InterbedArrays` of subsidence/interbed.h set at its allocate-and-read,
// which runs before theirs).
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "util/grid_records.h"

namespace pel {

// A point given by coordinates (BAS, IBS, SUB): cell (j, i, k) with the
// weights of corners (j,i), (j+1,i), (j+1,i-1), (j,i-1); for a cell-value
// point (j, i) is the cell itself and the weights are 1, 0, 0, 0.
struct HydCellPoint {
  std::string code;   // "HD", "DD", "HC", "CP", "SB"
  bool interp = false;
  bool test = true;   // IBS, SUB: the activity test applies (HC, CP)
  int j = 0, i = 0, k = 0;  // k: model layer (BAS) or interbed index (IBS, SUB)
  int test_layer = 0;       // IBS, SUB: model layer of the activity test
  std::array<float, 4> w{1.0f, 0.0f, 0.0f, 0.0f};
  float ref = 0.0f;   // DD: starting heads weighted at the point
};

// A stream point: the reach's index in the package's reach list.
struct HydStreamPoint {
  std::string code;   // "ST", "SO", "SI", "SA"
  int reach = 0;
};

struct Hyd {
  int in = 0;            // the HYD file's unit
  int NPOINT = 0;        // HYDNPOINT: values in the next step record
  int SAVEUNIT = 0;      // HYDSAVEUNIT
  float DRYVAL = 0.0f;   // HYDDRYVAL
  int capacity = 1;      // non-blank records after the header line (1 when none)
  std::vector<float> VALUES, START;  // HYDVALUES columns 1 and 2 (capacity)
  std::vector<std::string> LABELS;   // HYDLABELS, 20 characters (capacity)
  std::vector<HydCellPoint> BAS, IBS, SUB;      // accepted points; sizes HYDNBAS, HYDNIBS, HYDNSUB
  std::vector<HydStreamPoint> STR, SFR;         // HYDNSTR, HYDNSFR (accepted in period 1)
  int NSTR = 0, NSFR = 0;  // the stream parts' counts (records before period 1, then points)
  std::vector<int> IBSLAYER, SUBLAYER;  // model layer of each interbed index, set when the part reads
};

inline GridModule<Hyd> HYDDATA;
inline Hyd& hyd() { return HYDDATA.get(); }


// Point location and weights, single precision.  Columns and rows of a
// point (x, y) measured from the corner at column 1 and row NROW.
struct HydLocation {
  int col = 0, row = 0;            // the containing cell
  int pair_col = 0, pair_row = 0;  // left column and lower row of the four centres around it
  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};
HydLocation SGWF2HYD7LOCATE(float x, float y);
std::array<float, 4> SGWF2HYD7WEIGHTS(float x, float y, float x1, float y1, float x2, float y2);
// Weighted head of a BAS point from HNEW (double-precision sum of the
// positive-weight corners, rounded).
float SGWF2HYD7INTERP(const HydCellPoint& p);

// The interbed index of an interbed record (the mapping of KLAY): for HC
// and CP the index of the interbed layer (IBS) or of the first no-delay
// system (SUB) in model layer `klay`, for SB the count of interbed layers
// or systems in layers 1..klay; 0 when there is none (HC, CP: a record to
// drop).
int hyd_interbed_index(bool sub, bool subsidence, int klay, std::span<const int> layer_flag);

void GWF2HYD7AR(int in, int grid);
void GWF2HYD7IBSAR(int in, int grid);
void GWF2HYD7SUBAR(int in, int grid);
void GWF2HYD7STRAR(int in, int grid);
void GWF2HYD7SFRAR(int in, int grid);
void GWF2HYD7STRRP(int in, int KPER, int grid);
void GWF2HYD7SFRRP(int in, int KPER, int grid);
void GWF2HYD7SE(int column, int grid);
void GWF2HYD7IBSSE(int column, int grid);
void GWF2HYD7SUBSE(int column, int grid);
void GWF2HYD7STRSE(int column, int grid);
void GWF2HYD7SFRSE(int column, int grid);
void GWF2HYD7OUT(int KSTP, int KPER, int grid);
void GWF2HYD7DEALLOC(int grid);
void SGWF2HYD7SAVEPTR(int grid);
void SGWF2HYD7SETPTR(int grid);

}  // namespace pel
