// The inner loops of the conjugate-gradient kernel: the grid-wide sweeps that
// one inner iteration makes, on the system of one call as raw arrays.  Used
// only by the kernel (pcg_kernel.cpp).
//
// The sweeps run on the threads of the pool (util/threads.h) and give the
// same values whatever their number.
//
// Cells are addressed by their 0-based flat number n (column fastest); the
// neighbours of n are n -+ 1, n -+ NCOL and n -+ NCOL*NROW.  After the set-up
// of a call every face on a grid edge and every face of a no-flow cell is 0,
// so the sweeps run over flat ranges without tests on rows, columns or
// IBOUND.  Cells outside the factor have a reciprocal pivot of 0 and a zero
// residual, so they contribute nothing to the substitutions and sums.
// Nothing here allocates.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "solvers/grid_pipeline.h"
#include "solvers/pcg_kernel.h"
#include "util/array.h"
#include "util/threads.h"

namespace pel::pcg_detail {

using idx = std::ptrdiff_t;

// Grid sizes of one call, and the conversions between a flat cell number
// and (layer, row, column).
struct Geo {
  Shape shape;
  int ncol, nrow, nlay;
  idx nc, nrc, n;
  Geo(int c, int r, int l)
      : shape{c, r, l}, ncol(c), nrow(r), nlay(l), nc(c), nrc(idx(c) * r), n(idx(c) * r * l) {}
  idx at(int j, int i, int k) const { return static_cast<idx>(shape.at(j, i, k)); }
  // (layer, row, column) of flat cell n.
  void where(idx cell, int& k, int& i, int& j) const {
    k = static_cast<int>(cell / nrc) + 1;
    const idx rem = cell % nrc;
    i = static_cast<int>(rem / nc) + 1;
    j = static_cast<int>(rem % nc) + 1;
  }
  // (layer, row, column) of the next cell.
  void step(int& k, int& i, int& j) const {
    if (++j <= ncol) return;
    j = 1;
    if (++i <= nrow) return;
    i = 1;
    ++k;
  }
};

// The system of one call.
struct Sys {
  Geo g;
  double* __restrict hnew;
  int* __restrict ibound;
  float* __restrict cr;  // CONDROW
  float* __restrict cc;  // CONDCOL
  float* __restrict cv;  // CONDLAY
  double* __restrict diag;
  double* __restrict rhs;
  double* __restrict res;  // the residual, carried in double precision
  double* vec;           // PCGVEC: matrix product, then (in place) forward substitution
  double* __restrict z;  // PCGZVEC
  double* __restrict p;  // PCGDIRVEC
  double* __restrict ri; // reciprocal pivots, or scale factors in scaled mode
  const std::uint8_t* __restrict act;
  double* part;  // partial sums of the fixed pieces (partial_count values)
  double* pmax;  // largest |p| of each block of the direction product (block_count values)
  SubstitutionShare* share;  // the way of the substitutions by rows (null: rows dealt out in turn)
};

// The fixed partition of the sums: blocks of kSumBlock cells for the
// sweeps without recurrence; at most kMaxPieces (solvers/grid_pipeline.h)
// pieces per stage for the substitutions, and those pieces of each row when
// the substitutions run by rows (pcg_sweeps.cpp).
constexpr idx kSumBlock = 2048;
// Partial sums of the pieces of a row of the substitutions by rows, a row
// to a cache line of its own or more (a multiple of 8, at least kMaxPieces).
constexpr idx kPieceStride = (kMaxPieces + 7) / 8 * 8;
// Partial sums a grid needs.
idx partial_count(const Geo& g);
// Blocks of the direction product a grid has at most (one largest |p| each).
inline idx block_count(const Geo& g) { return (g.n + kSumBlock - 1) / kSumBlock; }

// The share [c0, c1) of thread t of nt in the fixed blocks of n cells.
inline void block_share(idx n, int t, int nt, idx& c0, idx& c1) {
  const idx blocks = (n + kSumBlock - 1) / kSumBlock;
  std::ptrdiff_t b0, b1;
  share(blocks, t, nt, b0, b1);
  c0 = b0 * kSumBlock < n ? b0 * kSumBlock : n;
  c1 = b1 * kSumBlock < n ? b1 * kSumBlock : n;
}

// f(t, c0, c1) for each thread t of the pool on its share [c0, c1) of the
// fixed blocks of n cells; returns the number of threads that took part.
// For the passes over the cells whose results do not depend on how the
// cells are shared out: each cell's values alone, or maxima and first cells
// that the caller merges.
template <class F>
int over_blocks(idx n, F&& f) {
  int used = 1;
  ThreadPool::get().run(n, [&](int t, int nt) {
    if (t == 0) used = nt;
    idx c0, c1;
    block_share(n, t, nt, c0, c1);
    f(t, c0, c1);
  });
  return used;
}

// Largest head change and residual of one update sweep, with their cells.
// The largest |value| wins and, among equal ones, the lowest cell number, so
// the result does not depend on the order the cells are visited in.
struct Maxima {
  float bigh = 0, bigr = 0;
  double bigh_abs = 0, bigr_abs = 0;  // |bigh|, |bigr|: the filters of the hot loops
  idx hcell = 0, rcell = 0;

  [[gnu::noinline]] void head(idx n, double value) { keep(bigh, bigh_abs, hcell, n, value); }
  [[gnu::noinline]] void res(idx n, double value) { keep(bigr, bigr_abs, rcell, n, value); }

 private:
  static void keep(float& big, double& big_abs, idx& cell, idx n, double value) {
    const float v = static_cast<float>(value);
    const double a = std::fabs(static_cast<double>(v));
    if (a > big_abs || (a == big_abs && n < cell)) {
      big = v;
      big_abs = a;
      cell = n;
    }
  }
};

// One pass of the (modified) incomplete Cholesky factor with the diagonal
// raised by the fraction delta: the pivot of every active cell into piv
// (single precision; 0 outside the active cells) with its reciprocal, and
// the forward substitution of the residual in the same pass (0 outside the
// active cells as well), in the grid's
// natural order (pipelined over the threads: the same values on any number
// of them).  A pass does not stop at a bad pivot: the first cells (in the
// natural order) with a zero, positive, negative and not-a-number pivot
// come back in fs (NCELLS where there is none), for the caller to judge the
// pass as a pass cell by cell would.
struct FactorSigns {
  idx zero, positive, negative, nan;
};
void sweep_factor(const Sys& y, float* piv, bool modified, float relax, double delta, FactorSigns& fs);

// The residual of the heads, in double precision, rounded into BUFF for the
// active cells (not in scaled mode), with its largest |value| in mx.
void sweep_residual(const Sys& y, Maxima& mx);
// The backward substitution and rho = sum of r z.
double sweep_backward(const Sys& y);
// Whether the substitutions are still timing their two ways (see
// SubstitutionShare) on the threads they run on now: iterations that try
// the slower way are no measure of the thread count.
bool substitution_ways_on_trial(const Sys& y);
// The forward substitution of the residual alone (after the residual was
// replaced).
void sweep_substitute(const Sys& y);
// SPCG7PRECOND: OUT = c * BUFF + A * IN on the scaled system.
void SPCG7PRECOND(const Sys& y, const double* in, double* out, float c);
// rho = sum of r z (scaled mode), and PCGVEC = r.
double dot_res_z(const Sys& y);
void copy_res_to_vec(const Sys& y);
// New search direction (p = z in the first iteration, else z + beta p) and
// the matrix product A p into PCGVEC; returns p.Ap.  With `step`, the heads
// first take the pending step *step times the old direction.
double sweep_direction_product(const Sys& y, bool first, double beta, bool scaled, const double* step);
// Residual update with the maxima of the head change and the residual in
// mx, and the forward substitution of the next iteration (incomplete
// Cholesky, not the last iteration).  DAMPRES: the residual tested is that
// at the damped heads.  Returns whether the heads have taken their step;
// if not, it is left pending, for the next direction product or take_step.
[[nodiscard]] bool sweep_update_forward(const Sys& y, double alpha, double d, bool dampres, Maxima& mx);
// The heads' step alpha times the direction.
void take_step(const Sys& y, double alpha);
// Head and residual update with the maxima in mx, without substitution
// (scaled: the maxima are those of the unscaled change and residual).
void sweep_update(const Sys& y, double alpha, double d, bool dampres, bool scaled, Maxima& mx);

}  // namespace pel::pcg_detail
