// Head observations (name-file type HOB): simulated heads, or changes of
// head, at points of the grid compared with observed ones.  A point lies in
// one cell at an offset from its centre; its head is interpolated from the
// cell and up to three neighbours of the same layer, and a multilayer
// observation weights several layers with given proportions.
//
// Role routines, in the order of the run:
//   OBS2BAS7AR       every run: the observation clock; with a HOB unit the
//                    input, the placement of each time and the weights
//   OBS2BAS7SE       after the budgets of every solved step, every run:
//                    moves the clock, then the simulated equivalents of the
//                    observations whose time lies in or at the end of it
//   OBS2BAS7OUT      run end, with a HOB unit: the table, the sum of squared
//                    differences and the observation file
//   OBS2BAS7DEALLOC  every run
// It reads HNEW, IBOUND (and HEADSTEP after a restart), DELR, DELC and the
// time data of the basic model.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace pel {

struct HeadObservation {
  std::string name;  // 12 characters
  int layer = 0;     // negative: a multilayer observation over -layer layers
  int row = 0, col = 0;
  int tstep = 0;     // OBSTSTEP of the observation's time
  int ref = 0;       // 1-based observation whose head is subtracted, 0 none
  float value = 0.0f, sim = 0.0f, time = 0.0f, frac = 0.0f;
  float roff = 0.0f, coff = 0.0f;
  int rowdir = 0, coldir = 0;
  int flag = 1;      // 1 in use, -1 omitted
  std::array<float, 4> w{};  // cells (C,R), (C+dc,R), (C,R+dr), (C+dc,R+dr)
};

struct MultiLayer {
  std::vector<int> layer;
  std::vector<float> prop;
};

struct Hob {
  int OBSSTEP = 0;
  bool read = false;  // a HOB file was read
  int NH = 0, MOBS = 0, MAXM = 0, HOBSAVEUNIT = 0;
  float HOBDRYHEAD = 0.0f, HOBOFFMULT = 1.0f;
  std::vector<HeadObservation> obs;  // in input order, at most NH
  std::vector<MultiLayer> ml;        // the k-th multilayer observation's layers, at most MOBS
};

// The interpolation weights of one observation (SOBS2BAS7WEIGHTS): offsets
// `roff`, `coff` of cell (`col`, `row`) towards the neighbours of row `nrow`
// and column `ncol`, with which of the cells (C,NR), (NC,R), (NC,NR) may be
// used.  Sets o.w and drops a direction (o.rowdir or o.coldir 0).
void SOBS2BAS7WEIGHTS(HeadObservation& o, int row, int col, int nrow, int ncol, bool rowok, bool colok, bool diagok);

void OBS2BAS7AR(int in, int grid);
// `kper`, `kstp`: the step just solved; the clock takes its number in the
// simulation, also after a restart passed over earlier steps.
void OBS2BAS7SE(int in, int kper, int kstp, int grid);
void OBS2BAS7OUT(int in, int grid);
void OBS2BAS7DEALLOC(int in, int grid);

// The current grid's module (tests and the packages that read it).
const Hob& hob_data();

}  // namespace pel
