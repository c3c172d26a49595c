// The Newton system: one equation per cell that takes part in the flow
// solution of the Newton formulation, and its Jacobian in compressed-row
// form.  This struct is the shared format of the formulation: the
// upstream-weighting flow package and the Newton-aware boundary packages
// (wells, unsaturated zone, surface-water routing) add their derivative
// terms to the diagonal of a cell's row, the Newton solver assembles the
// off-diagonal entries and the right-hand side, and the linear solvers
// (GMRES with its ILU factors) read it.
//
// Numbering conventions:
//   - CELLEQN(cell) is the 1-based equation number of a cell, 0 when the cell
//     has no equation (cells as Shape::at gives them, column fastest).
//   - Equations are 0-based everywhere else: EQNCELL[n] is the 0-based
//     cell of equation n (its layer, row and column follow from it by
//     eqn_layer, eqn_row, eqn_col); when every cell has an equation the
//     cell is the equation number and EQNCELL is left empty (eqn_cell
//     gives it either way); ROWPTR[n] .. ROWPTR[n+1]-1 are the
//     positions of row n in COLIDX and MATVAL; COLIDX holds 0-based equation
//     numbers.
//   - The first entry of every row is its diagonal (COLIDX[ROWPTR[n]] == n).
//     When the structure is built the diagonal is followed by one entry per
//     neighbour with IBOUND not 0, in face order 1 layer above, 2 row above,
//     3 column to the left, 4 column to the right, 5 row below, 6 layer
//     below.  A routine that looks for an off-diagonal entry finds it by its
//     column number, never by its place in the row.
//
// Contract for packages that add to the system: a term of cell c goes into
// row CELLEQN(c) - 1 (no term when CELLEQN(c) is 0); a derivative with
// respect to the cell's own head is added (+=) to MATVAL[ROWPTR[n]].
#pragma once

#include <span>
#include <vector>

#include "util/array.h"

namespace pel {

class Unit;

// Faces in the order the Newton solver uses them.
enum NewtonFace { kFaceUp = 0, kFaceBack = 1, kFaceLeft = 2, kFaceRight = 3, kFaceFront = 4, kFaceDown = 5 };

// Neighbour (nj, ni, nk) of cell (j, i, k) across face f; false when it lies
// outside the grid.
inline bool newton_neighbour(int f, int j, int i, int k, int ncol, int nrow, int nlay, int& nj, int& ni, int& nk) {
  nj = j, ni = i, nk = k;
  switch (f) {
    case kFaceUp: nk = k - 1; return k > 1;
    case kFaceBack: ni = i - 1; return i > 1;
    case kFaceLeft: nj = j - 1; return j > 1;
    case kFaceRight: nj = j + 1; return j < ncol;
    case kFaceFront: ni = i + 1; return i < nrow;
    default: nk = k + 1; return k < nlay;
  }
}

struct NewtonSystem {
  int NCOL = 0, NROW = 0, NLAY = 0;
  int NACTCELL = 0;   // equations
  int NEQN = 0;       // order of the system; equal to NACTCELL
  int NNONZERO = 0;   // stored entries
  int NNZUSED = 0;    // ROWPTR[NEQN]: stored entries in use
  std::vector<int> CELLEQN;    // (NCOL*NROW*NLAY) 1-based equation of each cell, 0 none
  std::vector<int> EQNCELL;    // (NEQN) 0-based cell of each equation; empty when that is n
  std::vector<int> ROWPTR;     // (NEQN+1)
  std::vector<int> COLIDX;     // (NNONZERO)
  std::vector<double> MATVAL;  // (NNONZERO)
  std::vector<double> NEWTRHS;   // (NEQN) right-hand side of the linear system
  std::vector<double> NEWTSOLN;  // (NEQN) heads in, solved heads out, then head changes
  std::vector<double> HEADLAST;  // (NCOL*NROW*NLAY) heads at the start of the outer iteration
  std::vector<double> DBDWEIGHT; // (NEQN) delta-bar-delta weight
  std::vector<double> DBDAVG;    // (NEQN) running average of head changes

  std::size_t eqn_cell(int n) const { return static_cast<std::size_t>(EQNCELL.empty() ? n : EQNCELL[n]); }
  int eqn_layer(int n) const { return static_cast<int>(eqn_cell(n) / (static_cast<std::size_t>(NCOL) * NROW)) + 1; }
  int eqn_row(int n) const { return static_cast<int>(eqn_cell(n) % (static_cast<std::size_t>(NCOL) * NROW)) / NCOL + 1; }
  int eqn_col(int n) const { return static_cast<int>(eqn_cell(n) % NCOL) + 1; }
  double& diagonal(int n) { return MATVAL[ROWPTR[n]]; }
};

// What building the system needs of the model.  IBOUND and HNEW are changed:
// extremely thin active cells (thickness below 100 * SMOOTHFRAC) get
// IBOUND 0; isolated cells get IBOUND 0 and HNEW = DRYHEAD.  BOTELEV is the
// grid's elevation array (NCOL, NROW, 0:NBOTELEV) with LAYBOTIDX the index
// of each layer's bottom in it.
struct NewtonGrid {
  int NCOL = 0, NROW = 0, NLAY = 0;
  std::span<int> IBOUND;
  std::span<double> HNEW;
  const Array<float>* BOTELEV = nullptr;
  const Array<int>* LAYBOTIDX = nullptr;
  double SMOOTHFRAC = 1.0e-4;
  float DRYHEAD = 0;
};

enum class NewtonBuild { ok, too_few_equations };

// Removes thin and isolated cells (each reported on `out` as it is found),
// numbers the remaining cells, and lays out the compressed-row structure
// with the diagonal first; all vectors are zero except DBDAVG (1.0).  With
// fewer than two equations nothing beyond the numbering is built and
// too_few_equations comes back (the caller stops the run).
[[nodiscard]] NewtonBuild newton_build_system(NewtonSystem& sys, NewtonGrid& g, Unit& out);

// The same layout for a system whose cells all take part (every IBOUND not
// 0 on a box grid), without thin-cell or isolation checks: tests and the
// benchmark use it to lay out a Jacobian of their own.
void newton_layout(NewtonSystem& sys, int ncol, int nrow, int nlay, std::span<const int> ibound);

// y = J x over the stored entries.
void newton_matvec(const NewtonSystem& sys, std::span<const double> x, std::span<double> y);

}  // namespace pel
