// Reservoirs (name-file type RES): leakage between the aquifer and surface
// reservoirs whose stage moves linearly through each stress period.
//
// A reservoir covers the columns its number marks in a location array.  A
// column whose land surface lies below the stage is flooded and exchanges
// water with one cell of the column (the top layer, a given layer, or the
// highest active cell) through a bed of conductance C and bottom B: the flow
// C (S - h) while the head h is above B, that is -C on DIAGCOEF and -C S on
// RHSTERM, and the constant C (S - B) otherwise.
//
// Input file: a fixed-column header, the location (and under option 2 the
// layer) array, land surface, bed conductivity and bed thickness arrays, then
// per stress period one line of start and end stage per reservoir.
//
// Role routines, in run order:
//   GWF2RES7AR        header, arrays, bed terms, stage-volume tables (once)
//   GWF2RES7RP        the period's start and end stages
//   GWF2RES7AD        the step's stages; their conditions when asked
//   GWF2RES7FORM      leakage terms (each outer iteration)
//   GWF2RES7BUD       rates, record, the " RESERV. LEAKAGE" budget row
//   GWF2RES7DEALLOC   release
//
// Data owned: one ResData per grid; the link file reads the counts, arrays
// and stages.
#pragma once

#include <functional>
#include <vector>

#include "basic/global.h"

#include "util/grid_records.h"

namespace pel {

struct ResData {
  int COUNT = 0, CBUNIT = 0, OPTION = 0, PRTFLAG = 0, NPOINT = 0;
  std::vector<int> LOCATION;     // (NCOL,NROW) reservoir of each column; <1 or >COUNT none
  std::vector<int> LAYER;        // (NCOL,NROW) layer of the column's cell under option 2
  std::vector<float> LANDSURF;   // (NCOL,NROW)
  std::vector<float> BEDCOND;    // (NCOL,NROW) bed conductance in reservoir columns (read as conductivity)
  std::vector<float> BEDBOTTOM;  // (NCOL,NROW) bed bottom in reservoir columns (read as thickness)
  std::vector<float> PERSTAGE;   // (2,COUNT) start and end stage of the period
  std::vector<float> STAGE;      // (COUNT) stage at the end of the step

  // Reservoir of column index c (0-based in the layer), 0 when none.
  int reservoir(std::size_t c) const {
    const int n = LOCATION[c];
    return n >= 1 && n <= COUNT ? n : 0;
  }
};

inline GridModule<ResData> RESDATA;

void GWF2RES7AR(int in, int grid);
void GWF2RES7RP(int in, int grid);
void GWF2RES7AD(int KSTP, int KPER, int grid);
void GWF2RES7FORM(int grid);
void GWF2RES7BUD(int KSTP, int KPER, int grid);
void GWF2RES7DEALLOC(int grid);
// Calls f(cell index, leakage) for every reservoir column that stands above
// its land surface and whose chosen cell is active, rows in order and the
// columns of each row in order; the leakage (into the aquifer positive) as
// the budget takes it (the link file writes the same).
void res_for_each_leakage(const ResData& d, const CellView& v, const std::function<void(std::size_t, float)>& f);
void SGWF2RES7SAVEPTR(int grid);
void SGWF2RES7SETPTR(int grid);

}  // namespace pel
