// Flow observations: observed flows between the aquifer and groups of
// boundary cells compared with the simulated ones, for five name-file types
// that share one design:
//   DROB  drain cells (DRN list)           RVOB  river cells (RIV list)
//   GBOB  general-head cells (GHB list)    STOB  stream reaches (STR reaches)
//   CHOB  specified-head cells (the flow-property package's conductances)
// One observation is the flow at the cells of its group, each with a factor,
// at a time anywhere in the simulation; flows are positive from the
// boundary into the aquifer (for CHOB: out of the specified-head cell).
//
// Input file of each type: "#" comment lines; one line of four whole
// numbers (groups, cells over all groups, observations over all groups,
// unit of the observation file); then free-form records: the time-offset
// multiplier; for each group its number of observations and of cells
// (negative: every factor 1.0), one record per observation (name, reference
// stress period, time offset, observed flow) and one per cell (STOB:
// segment, reach, factor; the others: layer, row, column, factor).
//
// Role routines of every type, in run order (DROB, RVOB, GBOB, STOB, CHOB):
//   OBS2xxx7AR/RP    read, check and place every observation in time (UOBSTI)
//   OBS2xxx7SE       after the budgets of every solved step: the weighted
//                    flows of the observations whose time lies in or at the
//                    end of the step
//   OBS2xxx7OUT      run end: the table, the sum of squared differences and
//                    the observation file (UOBSSAVE)
//   OBS2xxx7DEALLOC  release
// One reader, one simulated-equivalent engine and one output serve all five;
// a type differs only in its texts, the boundary list it searches and the
// flow of one cell: C (a - h) from the boundary entry's values, the
// difference and the product in double precision (obs_rate in flowobs.cpp),
// or, for CHOB, flow_constant_head_cell of the flow-property budget.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace pel {

enum class FlowObsType { Drain, River, Ghb, Stream, ConstantHead };

// Module data of one type for one grid.
struct FlowObs {
  int NGROUPS = 0;   // cell groups
  int NCELLS = 0;    // cells over all groups
  int NOBS = 0;      // observations over all groups (at least 1)
  int SAVEUNIT = 0;  // unit of the observation file; 0 or less: no file
  float OFFMULT = 1.0f;
  std::vector<int> GRPNOBS, GRPNCELLS;  // per group; cell counts stored positive
  // Per observation: name (12 characters), observed value, the placement of
  // UOBSTI (steps before the observation's step, elapsed fraction of that
  // step, time) and the simulated equivalent.
  std::vector<std::string> NAME;
  std::vector<float> VALUE, FRAC, TIME, SIM;
  std::vector<int> STEP;
  // Per cell: the values as read (STOB: segment, reach, unused, factor; the
  // others: layer, row, column, factor) and the keys as whole numbers.
  std::vector<std::array<float, 4>> CELL;
  std::vector<std::array<int, 3>> KEY;
};

void OBS2DRN7RP(int in, int drn, int grid);
void OBS2DRN7SE(int grid);
void OBS2DRN7OUT(int grid);
void OBS2DRN7DEALLOC(int grid);

void OBS2RIV7AR(int in, int riv, int grid);
void OBS2RIV7SE(int grid);
void OBS2RIV7OUT(int grid);
void OBS2RIV7DEALLOC(int grid);

void OBS2GHB7AR(int in, int ghb, int grid);
void OBS2GHB7SE(int grid);
void OBS2GHB7OUT(int grid);
void OBS2GHB7DEALLOC(int grid);

void OBS2STR7AR(int in, int str, int grid);
void OBS2STR7SE(int grid);
void OBS2STR7OUT(int grid);
void OBS2STR7DEALLOC(int grid);

void OBS2CHD7AR(int in, int grid);
void OBS2CHD7SE(int kper, int grid);  // `kper` only names the period in the stop message
void OBS2CHD7OUT(int grid);
void OBS2CHD7DEALLOC(int grid);

// The current grid's module of a type (tests).
const FlowObs& flow_obs_data(FlowObsType t);

}  // namespace pel
