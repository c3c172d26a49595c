// Pieces the multi-node well flow sources and the well-information package
// share (not for other packages).
#pragma once

#include "wells/mnw2.h"

namespace pel {

class Unit;

namespace mnwflow {

// The nodes first .. last of a well (none when last < first).
struct Nodes {
  int first, last;
};
Nodes nodes_of(const MNW2DATA& m, int w);

// The cell of node n: layer, row, column, head, top (the head where that is
// lower in a convertible layer), bottom and thickness b = top - bot.
struct CellGeom {
  int L, R, C;
  double h, top, bot, b;
};
CellGeom geometry(const MNW2DATA& m, int n);

void warn_negative_cwc(Unit& out, const MNW2DATA& m, int w, int n);
// The column headers of the conductance table (with its title unless
// `repeat`).
void table_header(Unit& out, bool repeat);

}  // namespace mnwflow

// Conductances of the nodes first .. last of non-vertical well w, and its
// lines of the conductance table and segment table when `print`.
void SGWF2MNW27SLANT(int GRIDNUM, MnwLoss LOSS, int FIRST, int LAST, int WELL, int KSTP, int KPER, bool PRINT,
                     int IUPW);

}  // namespace pel
