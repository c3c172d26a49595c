// What both multi-node well packages take from the rest of the model for a
// well's node: the head-change closure criterion of the solver in use, and
// the transmissivities along rows and columns of the node's cell from the
// flow-property package that runs (BCF6, LPF, HUF2 or UPW), as that package
// left its arrays.  Nothing here allocates, writes or stops.
#pragma once

namespace pel {
namespace mnwcell {

// The head-change closure criterion of the solver whose unit is positive,
// tried in the order SIP, DE4, PCG, Newton (the last present wins), widened
// to double; 0 when none of them runs.
double solver_head_closure(int IUSIP, int IUDE4, int IUPCG, int IUZRK);

// The cell of a node: layer, row, column, head, top and bottom, the widths
// along the row and the column, and whether the cell went dry (its head is
// DRYHEAD within 1e-25 squared).
struct Cell {
  int L, R, C;
  double h, top, bot, dx, dy;
  bool dry;
};
Cell cell_at(int C, int R, int L);

// Transmissivity along rows (tx) and along columns (ty), and the thickness
// b that tx was formed with (the full thickness in a layer of fixed
// thickness; the saturated thickness, 0 when dry, in a convertible layer).
struct Trans {
  double tx = 0, ty = 0, b = 0;
};
// BCF6: a convertible layer from HK and the saturated thickness; a layer of
// fixed thickness from the face conductances, with `small` (the closure
// criterion) as the threshold of a missing face.  b is not formed.
Trans bcf_trans(const Cell& c, double small);
Trans lpf_trans(const Cell& c);
Trans huf_trans(const Cell& c);
// UPW: the saturated thickness of a convertible cell that is not dry is at
// least `min_b`.
Trans upw_trans(const Cell& c, double min_b);

}  // namespace mnwcell
}  // namespace pel
