// The kernels of one Newton outer iteration on the Newton system: the
// smoothed saturated fraction and its derivative, the flow residual of a
// cell, the assembly of the Jacobian and right-hand side, the head update
// with delta-bar-delta under-relaxation and momentum, backtracking, and the
// bottom adjustment of drying convertible cells.
//
// Flow equation of an active cell, faces f = up, back, left, right, front,
// down:
//   sum_f cond(f) (h_f - h) + hcof h = rhs
// with hcof = DIAGCOEF and rhs = RHSTERM as the formulate routines left
// them.  In a convertible layer the horizontal conductances are per unit
// saturated thickness and are weighted by the thickness and saturated
// fraction of the upstream cell; vertical conductances are whole.
#pragma once

#include <span>

#include "solvers/newton_system.h"
#include "util/array.h"

namespace pel {

// The model as the Newton kernels read it.  Arrays are (NCOL, NROW, NLAY),
// column fastest; LAYTYP[k-1] > 0 marks a convertible layer; SATNEW holds
// the saturated fraction of each equation.
struct NewtonModel {
  int NCOL = 0, NROW = 0, NLAY = 0;
  std::span<double> HNEW;
  std::span<const int> IBOUND;
  const Array<float>* BOTELEV = nullptr;
  const Array<int>* LAYBOTIDX = nullptr;
  std::span<const float> CONDROW, CONDCOL, CONDLAY;
  std::span<const double> DIAGCOEF, RHSTERM;
  float HNOFLO = 0;
  std::span<const int> LAYTYP;
  std::span<const double> SATNEW;

  double top(int j, int i, int k) const { return (*BOTELEV)(j, i, (*LAYBOTIDX)(k) - 1); }
  double bottom(int j, int i, int k) const { return (*BOTELEV)(j, i, (*LAYBOTIDX)(k)); }
  bool convertible(int k) const { return LAYTYP[k - 1] > 0; }
};

// Saturated fraction of a cell of head h between `bot` and `top`, smoothed
// over the fraction e of its thickness at both ends (1 when the layer is
// confined), and its derivative with respect to h (0 when confined).
double newton_saturation(double h, double top, double bot, bool convertible, double e);
double newton_saturation_derivative(double h, double top, double bot, bool convertible, double e);

// The terms of one cell's flow equation (face order as above).
struct CellTerms {
  double cond[6] = {};
  double nbrhead[6] = {};
  double head = 0, hcof = 0, rhs = 0;
};
// Fills `t` for cell (j, i, k); the horizontal conductances of a
// convertible layer take the upstream cell's thickness and saturation.
void newton_cell_terms(const NewtonSystem& sys, const NewtonModel& m, int j, int i, int k, CellTerms& t);
// sum cond (h_f - h) + hcof h - rhs; 0 for a cell whose head is HNOFLO.
double newton_residual(const CellTerms& t, float hnoflo);

// The flow residual of the cells of IBOUND > 0 (equations in order): the
// square root of the sum of the squares and the residual of largest size
// with its cell (the first in equation order of equal sizes; 0 at 1, 1, 1
// when none is above 0).  The cells are shared out over the threads of the
// pool and the squares summed in fixed blocks, so that every figure is the
// same on any number of threads.
struct ResidualNorm {
  double l2 = 0;
  double largest = 0;
  int col = 1, row = 1, lay = 1;
};
ResidualNorm newton_residual_norm(const NewtonSystem& sys, const NewtonModel& m);

// The derivative of the upstream-weighted conductance of face f of
// equation n's cell with respect to that cell's head: the face's
// conductance times the cell's thickness times the derivative of its
// saturated fraction, when the cell is upstream across a horizontal face
// (the neighbour's head lower); 0 for vertical faces, faces on the grid's
// edge and layers of LAYTYP 0.  The Jacobian computes these from the
// current heads where it needs them instead of storing six per equation.
double newton_upstream_derivative(const NewtonSystem& sys, const NewtonModel& m, int n, int f, double smoothfrac);

// Fills NEWTSOLN (the current heads), NEWTRHS and every entry of MATVAL,
// adding to the diagonal what the formulate routines left there; the rows
// are shared out over the threads of the pool (each is computed alone).
void newton_jacobian(NewtonSystem& sys, const NewtonModel& m, double smoothfrac);

// Controls of the head update.
struct NewtonUpdate {
  double DBDREDUCE = 0.9, DBDINCREASE = 1e-4, DBDRELAX = 0, DBDMOMENTUM = 0;
  double BTRACKFAC = 1;
  int BOTADJUST = 0;
};
// The largest change of an update and its cell (1, 1, 1 when none).
struct HeadChange {
  double value = 0;
  int col = 1, row = 1, lay = 1;
};
// Turns the solved heads in NEWTSOLN into the new heads (HNEW = HEADLAST +
// change) and leaves the changes in NEWTSOLN.  `kiter` = 1 resets the
// weights and averages.  The largest change is the first in equation order
// of equal sizes.
HeadChange newton_dbd_update(NewtonSystem& sys, const NewtonModel& m, const NewtonUpdate& u, int kiter);
// Shortens the last change by BTRACKFAC from the head before it.
HeadChange newton_backtrack(NewtonSystem& sys, const NewtonModel& m, const NewtonUpdate& u);
// Both share the equations out over the threads of the pool: each
// equation's update (with its bottom adjustment) writes only its own cell's
// heads and reads of its neighbours only their saturated fractions, which
// the update leaves alone.

}  // namespace pel
