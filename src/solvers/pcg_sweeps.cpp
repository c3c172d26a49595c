// The inner loops of the conjugate-gradient kernel (see pcg_sweeps.h).
//
// A range of cell numbers is split only where a neighbour number would leave
// 1..NCELLS (the first and last cell, row and layer), and each piece runs a
// loop compiled for the neighbours it has.  One incomplete-Cholesky
// iteration makes three sweeps: (1) backward substitution with the dot
// product r.z, (2) new search direction and matrix product with p.Ap, (3)
// head and residual update with the maxima, fused with the forward
// substitution of the next iteration.  Divisions by a pivot are
// multiplications by its reciprocal, computed once per call; the
// substitution sums take the term along the row last, so that the
// recurrence from one cell to the next is one multiply and one subtract; the
// dot products are summed over fixed pieces of the grid, then over the
// pieces in order (see "partitions" below).
#include "solvers/pcg_sweeps.h"

#include "util/threads.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pel::pcg_detail {
namespace {

// ---- range splitting ------------------------------------------------------------

// Neighbours a flat range has inside 1..NCELLS.
constexpr unsigned kUp = 1, kLeft = 2, kAbove = 4;      // n - NCOL, n - 1, n - NRC
constexpr unsigned kDown = 8, kRight = 16, kBelow = 32;  // n + NCOL, n + 1, n + NRC

struct Segment {
  idx s, e;
  unsigned m;
};

// Split [n0, n1) where the set of neighbours changes (at most seven
// pieces): cell s has its left, upper and above neighbours from lim[0],
// lim[1] and lim[2] on, its right, lower and below ones before lim[3],
// lim[4] and lim[5].
int split_at(const idx (&lim)[6], idx n0, idx n1, Segment (&seg)[8]) {
  int count = 0;
  for (idx s = n0; s < n1;) {
    idx e = n1;
    for (idx b : lim)
      if (b > s && b < e) e = b;
    unsigned m = 0;
    if (s >= lim[0]) m |= kLeft;
    if (s >= lim[1]) m |= kUp;
    if (s >= lim[2]) m |= kAbove;
    if (s < lim[3]) m |= kRight;
    if (s < lim[4]) m |= kDown;
    if (s < lim[5]) m |= kBelow;
    seg[count++] = {s, e, m};
    s = e;
  }
  return count;
}

// Split [n0, n1) where the set of neighbours inside the grid changes.
int split(const Geo& g, idx n0, idx n1, Segment (&seg)[8]) {
  const idx lim[6] = {1, g.nc, g.nrc, g.n - 1, g.n - g.nc, g.n - g.nrc};
  return split_at(lim, n0, n1, seg);
}

// Call f(std::integral_constant<unsigned, m>) for the run-time value m < 2^B.
template <unsigned B, class F, unsigned... I>
void dispatch_impl(unsigned m, F& f, std::integer_sequence<unsigned, I...>) {
  (void)((m == I ? (f(std::integral_constant<unsigned, I>{}), true) : false) || ...);
}
template <unsigned B, class F>
void dispatch(unsigned m, F&& f) {
  dispatch_impl<B>(m, f, std::make_integer_sequence<unsigned, (1u << B)>{});
}

// Two doubles at a time in the hot loops where SSE2 is there (every x86-64
// processor); elsewhere the cell-by-cell loops do all the work.  Both give
// the same value in every cell.
#if defined(__SSE2__)
#define PEL_PCG_SSE2 1
using v2d = __m128d;
inline v2d ld2(const double* a) { return _mm_loadu_pd(a); }
inline void st2(double* a, v2d v) { _mm_storeu_pd(a, v); }
inline v2d ldf2(const float* a) {  // two floats, widened
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a))));
}
inline v2d abs2(v2d x) { return _mm_andnot_pd(_mm_set1_pd(-0.0), x); }
inline double lo(v2d x) { return _mm_cvtsd_f64(x); }
inline double hi(v2d x) { return _mm_cvtsd_f64(_mm_unpackhi_pd(x, x)); }
#endif

// ---- kernels ----------------------------------------------------------------------
//
// The substitutions are recurrences from cell to cell.  They run over blocks
// of four cells: the terms that need only earlier rows and layers (and, in
// the forward pass, the head and residual update) four at a time, then the
// recurrence along the row through the block; the processor overlaps the
// first part of the next blocks with the recurrence.  Every cell is computed
// exactly as in a pass cell by cell.  The maxima of a sweep are gathered as
// plain maxima per chunk of cells; a chunk whose maximum can change the
// result is looked at again, cell by cell, to place it.

constexpr idx kChunk = 512;

// Forward substitution over [s, e) (a piece inside one segment, LOW its
// lower neighbours): v = ((r - up) - above) - left, in place of the product
// in PCGVEC.  UPDATE: first the residual update of each cell with the
// largest |residual| returned in rm (the heads take their step in another
// pass, see sweep_update_forward).  Outside the factor (1/pivot 0) the
// product counts as 0, so the residual of those cells stays 0.
template <bool UPDATE, unsigned LOW>
void forward_piece(const Sys& y, idx s, idx e, double alpha, double& rm) {
  const idx nc = y.g.nc, nrc = y.g.nrc;
  double* __restrict const r = y.res;
  double* const v = y.vec;
  const double* __restrict const ri = y.ri;
  const float* __restrict const cr = y.cr;
  const float* __restrict const cc = y.cc;
  const float* __restrict const cv = y.cv;
  constexpr bool left = (LOW & kLeft) != 0;
  double vl = left ? v[s - 1] : 0.0;
  idx n = s;
#ifdef PEL_PCG_SSE2
  if (left && nc >= 4) {
    const v2d al = _mm_set1_pd(alpha), zero = _mm_setzero_pd();
    v2d r2 = zero;
    for (; n + 4 <= e; n += 4) {
      v2d t0, t1;  // cells n, n+1 and n+2, n+3
      if constexpr (UPDATE) {
        const v2d a0 = _mm_and_pd(_mm_cmpneq_pd(ld2(ri + n), zero), ld2(v + n));
        const v2d a1 = _mm_and_pd(_mm_cmpneq_pd(ld2(ri + n + 2), zero), ld2(v + n + 2));
        t0 = ld2(r + n) - al * a0;
        t1 = ld2(r + n + 2) - al * a1;
        st2(r + n, t0);
        st2(r + n + 2, t1);
        r2 = _mm_max_pd(r2, _mm_max_pd(abs2(t0), abs2(t1)));
      } else {
        t0 = ld2(r + n);
        t1 = ld2(r + n + 2);
      }
      if constexpr ((LOW & kUp) != 0) {
        t0 -= (ldf2(cc + n - nc) * ld2(ri + n - nc)) * ld2(v + n - nc);
        t1 -= (ldf2(cc + n + 2 - nc) * ld2(ri + n + 2 - nc)) * ld2(v + n + 2 - nc);
      }
      if constexpr ((LOW & kAbove) != 0) {
        t0 -= (ldf2(cv + n - nrc) * ld2(ri + n - nrc)) * ld2(v + n - nrc);
        t1 -= (ldf2(cv + n + 2 - nrc) * ld2(ri + n + 2 - nrc)) * ld2(v + n + 2 - nrc);
      }
      vl = lo(t0) - (cr[n - 1] * ri[n - 1]) * vl;
      v[n] = vl;
      vl = hi(t0) - (cr[n] * ri[n]) * vl;
      v[n + 1] = vl;
      vl = lo(t1) - (cr[n + 1] * ri[n + 1]) * vl;
      v[n + 2] = vl;
      vl = hi(t1) - (cr[n + 2] * ri[n + 2]) * vl;
      v[n + 3] = vl;
    }
    if constexpr (UPDATE) rm = std::max(rm, std::max(lo(r2), hi(r2)));
  }
#endif
  for (; n < e; ++n) {
    double t;
    if constexpr (UPDATE) {
      const double rn = r[n] - alpha * (ri[n] != 0.0 ? v[n] : 0.0);
      r[n] = rn;
      rm = std::max(rm, std::fabs(double(rn)));
      t = rn;
    } else {
      t = r[n];
    }
    if constexpr ((LOW & kUp) != 0) t -= (cc[n - nc] * ri[n - nc]) * v[n - nc];
    if constexpr ((LOW & kAbove) != 0) t -= (cv[n - nrc] * ri[n - nrc]) * v[n - nrc];
    if constexpr (left) t -= (cr[n - 1] * ri[n - 1]) * vl;
    v[n] = t;
    vl = t;
  }
}

// Backward substitution over [s, e) (inside one segment, UPP its upper
// neighbours), from the top down: z = ((v q - down) - below) - right with
// q = 1/pivot, and the parts of rho = sum of r z of the runs between the
// cuts (descending, inside (s, e)), each summed on its own from the top:
// out[0] that of [cuts[0], e), ..., out[ncuts] that of [s, cuts[ncuts-1]).
// One call carries the recurrence through the pieces of a thread's row.
template <unsigned UPP>
void backward_run(const Sys& y, idx s, idx e, const idx* cuts, int ncuts, double* out) {
  const idx nc = y.g.nc, nrc = y.g.nrc;
  double* __restrict const z = y.z;
  const double* const v = y.vec;
  const double* __restrict const ri = y.ri;
  const double* __restrict const r = y.res;
  const float* __restrict const cr = y.cr;
  const float* __restrict const cc = y.cc;
  const float* __restrict const cv = y.cv;
  constexpr bool right = (UPP & kRight) != 0;
  double zr = right ? z[e] : 0.0;
  idx n = e;
  for (int c = 0; c <= ncuts; ++c) {
  const idx lim = c < ncuts ? cuts[c] : s;
  double rho = 0;
#ifdef PEL_PCG_SSE2
  if (right && nc >= 4) {
    while (n - 4 >= lim) {
      n -= 4;
      const v2d q0 = ld2(ri + n), q1 = ld2(ri + n + 2);
      v2d t0 = ld2(v + n) * q0, t1 = ld2(v + n + 2) * q1;
      if constexpr ((UPP & kDown) != 0) {
        t0 -= (ldf2(cc + n) * q0) * ld2(z + n + nc);
        t1 -= (ldf2(cc + n + 2) * q1) * ld2(z + n + 2 + nc);
      }
      if constexpr ((UPP & kBelow) != 0) {
        t0 -= (ldf2(cv + n) * q0) * ld2(z + n + nrc);
        t1 -= (ldf2(cv + n + 2) * q1) * ld2(z + n + 2 + nrc);
      }
      zr = hi(t1) - (cr[n + 3] * ri[n + 3]) * zr;
      z[n + 3] = zr;
      rho += static_cast<double>(r[n + 3]) * zr;
      zr = lo(t1) - (cr[n + 2] * ri[n + 2]) * zr;
      z[n + 2] = zr;
      rho += static_cast<double>(r[n + 2]) * zr;
      zr = hi(t0) - (cr[n + 1] * ri[n + 1]) * zr;
      z[n + 1] = zr;
      rho += static_cast<double>(r[n + 1]) * zr;
      zr = lo(t0) - (cr[n] * ri[n]) * zr;
      z[n] = zr;
      rho += static_cast<double>(r[n]) * zr;
    }
  }
#endif
  while (n > lim) {
    --n;
    const double q = ri[n];
    double t = v[n] * q;
    if constexpr ((UPP & kDown) != 0) t -= (cc[n] * q) * z[n + nc];
    if constexpr ((UPP & kBelow) != 0) t -= (cv[n] * q) * z[n + nrc];
    if constexpr (right) t -= (cr[n] * q) * zr;
    z[n] = t;
    zr = t;
    rho += static_cast<double>(r[n]) * t;
  }
  out[c] = rho;
  }
}

// The backward substitution over [s, e) in one run; returns its part of rho.
template <unsigned UPP>
double backward_piece(const Sys& y, idx s, idx e) {
  double rho;
  backward_run<UPP>(y, s, e, nullptr, 0, &rho);
  return rho;
}

// Head and residual update of the cells [s, e), without substitution.
// SCALED: the maxima are those of the unscaled change and residual.
template <bool SCALED, bool DAMPRES>
void update_plain(const Sys& y, idx s, idx e, double alpha, double d, Maxima& mx) {
  double* __restrict const x = y.hnew;
  double* __restrict const r = y.res;
  const double* const v = y.vec;
  const double* __restrict const p = y.p;
  const double* __restrict const sc = y.ri;
  for (idx n = s; n < e; ++n) {
    const double delta = alpha * p[n];
    const double dh = SCALED ? (y.act[n] ? delta / sc[n] : 0.0) : delta;
    if (std::fabs(dh) >= mx.bigh_abs && y.act[n]) mx.head(n, dh);
    x[n] += delta;
    const double rold = r[n];
    const double rn = rold - alpha * (y.act[n] ? v[n] : 0.0);
    r[n] = rn;
    double rt = DAMPRES ? (1.0 - d) * rold + d * rn : rn;
    if (SCALED) rt *= sc[n];
    if (std::fabs(rt) >= mx.bigr_abs && y.act[n]) mx.res(n, rt);
  }
}

// Matrix times search direction over [s, e): Ap = sum C (p_nb - p) + DIAGCOEF p
// (scaled: sum C p_nb - p), 0 outside the active cells; returns its part of
// p.Ap.
template <unsigned M, bool SCALED>
double matvec(const Sys& y, idx s, idx e) {
  const idx nc = y.g.nc, nrc = y.g.nrc;
  const double* __restrict const p = y.p;
  double* const ap = y.vec;
  const double* __restrict const dg = y.diag;
  const std::uint8_t* __restrict const act = y.act;
  const float* __restrict const cr = y.cr;
  const float* __restrict const cc = y.cc;
  const float* __restrict const cv = y.cv;
  double pi = 0;
  for (idx n = s; n < e; ++n) {
    const double pn = p[n];
    const double pr = SCALED ? 0.0 : pn;
    double a = 0;
    if constexpr ((M & kUp) != 0) a += cc[n - nc] * (p[n - nc] - pr);
    if constexpr ((M & kDown) != 0) a += cc[n] * (p[n + nc] - pr);
    if constexpr ((M & kLeft) != 0) a += cr[n - 1] * (p[n - 1] - pr);
    if constexpr ((M & kRight) != 0) a += cr[n] * (p[n + 1] - pr);
    if constexpr ((M & kAbove) != 0) a += cv[n - nrc] * (p[n - nrc] - pr);
    if constexpr ((M & kBelow) != 0) a += cv[n] * (p[n + nrc] - pr);
    if (SCALED)
      a -= pn;
    else
      a += dg[n] * pn;
    const double out = act[n] ? a : 0.0;
    ap[n] = out;
    pi += pn * out;
  }
  return pi;
}

// The same product without the mask (incomplete Cholesky path): specified-
// head cells get a value too, which the update ignores; their direction is
// 0, so p.Ap is the same.  Two cells at a time; p.Ap in two partial sums.
template <unsigned M>
double matvec_open(const Sys& y, idx s, idx e) {
  const idx nc = y.g.nc, nrc = y.g.nrc;
  const double* __restrict const p = y.p;
  double* const ap = y.vec;
  const double* __restrict const dg = y.diag;
  const float* __restrict const cr = y.cr;
  const float* __restrict const cc = y.cc;
  const float* __restrict const cv = y.cv;
  double pi = 0;
  idx n = s;
#ifdef PEL_PCG_SSE2
  v2d pi2 = _mm_setzero_pd();
  for (; n + 2 <= e; n += 2) {
    const v2d pn = ld2(p + n);
    v2d a = _mm_setzero_pd();
    if constexpr ((M & kUp) != 0) a += ldf2(cc + n - nc) * (ld2(p + n - nc) - pn);
    if constexpr ((M & kDown) != 0) a += ldf2(cc + n) * (ld2(p + n + nc) - pn);
    if constexpr ((M & kLeft) != 0) a += ldf2(cr + n - 1) * (ld2(p + n - 1) - pn);
    if constexpr ((M & kRight) != 0) a += ldf2(cr + n) * (ld2(p + n + 1) - pn);
    if constexpr ((M & kAbove) != 0) a += ldf2(cv + n - nrc) * (ld2(p + n - nrc) - pn);
    if constexpr ((M & kBelow) != 0) a += ldf2(cv + n) * (ld2(p + n + nrc) - pn);
    a += ld2(dg + n) * pn;
    st2(ap + n, a);
    pi2 += pn * a;
  }
  pi = lo(pi2) + hi(pi2);
#endif
  for (; n < e; ++n) {
    const double pn = p[n];
    double a = 0;
    if constexpr ((M & kUp) != 0) a += cc[n - nc] * (p[n - nc] - pn);
    if constexpr ((M & kDown) != 0) a += cc[n] * (p[n + nc] - pn);
    if constexpr ((M & kLeft) != 0) a += cr[n - 1] * (p[n - 1] - pn);
    if constexpr ((M & kRight) != 0) a += cr[n] * (p[n + 1] - pn);
    if constexpr ((M & kAbove) != 0) a += cv[n - nrc] * (p[n - nrc] - pn);
    if constexpr ((M & kBelow) != 0) a += cv[n] * (p[n + nrc] - pn);
    a += dg[n] * pn;
    ap[n] = a;
    pi += pn * a;
  }
  return pi;
}

// One step of the polynomial preconditioner over [s, e): out = c r + A in
// (scaled A), 0 outside the active cells.
template <unsigned M>
void precond_step(const Sys& y, idx s, idx e, const double* __restrict in, double* __restrict out, float c) {
  const idx nc = y.g.nc, nrc = y.g.nrc;
  const std::uint8_t* __restrict const act = y.act;
  const double* __restrict const r = y.res;
  const float* __restrict const cr = y.cr;
  const float* __restrict const cc = y.cc;
  const float* __restrict const cv = y.cv;
  for (idx n = s; n < e; ++n) {
    double a = static_cast<double>(c * r[n]);
    if constexpr ((M & kUp) != 0) a += cc[n - nc] * in[n - nc];
    if constexpr ((M & kDown) != 0) a += cc[n] * in[n + nc];
    if constexpr ((M & kLeft) != 0) a += cr[n - 1] * in[n - 1];
    if constexpr ((M & kRight) != 0) a += cr[n] * in[n + 1];
    if constexpr ((M & kAbove) != 0) a += cv[n - nrc] * in[n - nrc];
    if constexpr ((M & kBelow) != 0) a += cv[n] * in[n + nrc];
    a -= in[n];
    out[n] = act[n] ? a : 0.0;
  }
}

// The residual of the heads over [s, e), formed in double precision, for
// the active cells: RHSTERM less the flows through
// the six faces, less DIAGCOEF h, subtracted in that order.  A face of 0
// carries nothing, whatever head the cell beyond it holds.  Returns the
// largest |residual| of the piece.
template <unsigned M>
double residual_piece(const Sys& y, idx s, idx e) {
  const idx nc = y.g.nc, nrc = y.g.nrc;
  const double* __restrict const h = y.hnew;
  const double* __restrict const rhs = y.rhs;
  const double* __restrict const dg = y.diag;
  const std::uint8_t* __restrict const act = y.act;
  const float* __restrict const cr = y.cr;
  const float* __restrict const cc = y.cc;
  const float* __restrict const cv = y.cv;
  double* __restrict const r = y.res;
  auto flow = [](float c, double nb, double hn) { return c != 0.0f ? c * (nb - hn) : 0.0; };
  double big = 0;
  for (idx n = s; n < e; ++n) {
    if (!act[n]) continue;
    const double hn = h[n];
    double t = rhs[n];
    if constexpr ((M & kUp) != 0) t -= flow(cc[n - nc], h[n - nc], hn);
    if constexpr ((M & kDown) != 0) t -= flow(cc[n], h[n + nc], hn);
    if constexpr ((M & kLeft) != 0) t -= flow(cr[n - 1], h[n - 1], hn);
    if constexpr ((M & kRight) != 0) t -= flow(cr[n], h[n + 1], hn);
    if constexpr ((M & kAbove) != 0) t -= flow(cv[n - nrc], h[n - nrc], hn);
    if constexpr ((M & kBelow) != 0) t -= flow(cv[n], h[n + nrc], hn);
    t -= hn * dg[n];
    r[n] = t;
    big = std::max(big, std::fabs(t));
  }
  return big;
}


// ---- partitions -------------------------------------------------------------------
//
// The sweeps run on the threads of the pool (util/threads.h).  Whatever the
// number of threads, every cell is computed from the same values in the same
// order, and every sum is taken over the same pieces in the same order, so
// the results do not depend on it.
//
// Sweeps without a recurrence (the product, the updates, the residual) work
// on fixed blocks of kSumBlock cells, which the threads share out in
// contiguous runs; a sum is summed block by block, then over the blocks in
// order.
//
// The substitutions are recurrences in the natural order of the grid.  They
// run on stages (the layers of a grid with many layers, else blocks of its
// rows), each cut into pieces (blocks of rows of a layer, or of columns) that
// the threads share out in contiguous runs (a block of rows is cut into
// pieces of columns, each row by row), the tiling and the pipeline of
// solvers/grid_pipeline.h.  A piece depends only on the
// piece before it in its stage and on pieces of earlier stages at the same
// place, so thread t starts a stage when thread t-1 is through it (the
// backward substitution the other way round): a pipeline.  A layer (by
// layers) or a row (by blocks of rows) begins without the terms of the
// grid-edge faces that link it to the end of the one before (those faces
// are 0), so that it needs nothing of it but what its own thread computed.
// rho = r.z is summed piece by piece over the stages, then over the pieces
// in order.  A grid too small for a pipeline is one stage of one piece, in
// the natural order of the whole grid.

// Grids smaller than this are not worth a pipeline: their substitutions run
// as one piece over the whole grid, on one thread.
constexpr idx kPipelineCells = 32768;
// Grids of more than one and fewer than this many layers run the direction
// product by columns of cells (see sweep_direction_product).
constexpr int kColumnLayers = 32;

GridTiling tiling_of(const Geo& g) { return grid_tiling(g.ncol, g.nrow, g.nlay, kPipelineCells); }

// Cells of a layer (by layer) or of a row: where the pieces' offsets count from.
idx stage_len(const GridTiling& tl) { return tl.by_layer ? idx(tl.nrow) * tl.ncol : idx(tl.ncol); }

// Split [n0, n1) inside the stage starting at cell st where the set of
// neighbours the substitutions use changes (at most seven pieces): the faces
// to the stage before and after are left out where they lie on a grid edge
// (column 1 or NCOL, row 1 or NROW of a layer).
int split_stage(const Geo& g, const GridTiling& tl, idx st, idx n0, idx n1, Segment (&seg)[8]) {
  const idx len = stage_len(tl);
  const idx up0 = tl.by_layer ? st + g.nc : g.nc;
  const idx down1 = tl.by_layer ? st + len - g.nc : g.n - g.nc;
  const idx lim[6] = {st + 1, up0, g.nrc, st + len - 1, down1, g.n - g.nrc};
  return split_at(lim, n0, n1, seg);
}

double sum_in_order(const double* part, idx count) {
  double s = 0;
  for (idx b = 0; b < count; ++b) s += part[b];
  return s;
}

// Keep the maxima each thread found in mx (the order does not matter).
void merge(Maxima& mx, const PerThread<Maxima>* per, int nt) {
  for (int t = 0; t < nt; ++t) {
    const Maxima& m = per[t].v;
    if (m.bigh_abs > 0) mx.head(m.hcell, m.bigh);
    if (m.bigr_abs > 0) mx.res(m.rcell, m.bigr);
  }
}

// The cells of one piece of the forward substitution, after the residual
// update when UPDATE (with its maximum in mx).
template <bool UPDATE>
void forward_range(const Sys& y, const GridTiling& tl, idx st, idx s, idx e, double alpha, Maxima& mx) {
  Segment seg[8];
  const int ns = tl.whole ? split(y.g, s, e, seg) : split_stage(y.g, tl, st, s, e, seg);
  for (int k = 0; k < ns; ++k)
    for (idx c = seg[k].s; c < seg[k].e; c += kChunk) {
      const idx ce = std::min(seg[k].e, c + kChunk);
      double rm = 0;
      dispatch<3>(seg[k].m & 7, [&](auto m) { forward_piece<UPDATE, decltype(m)::value>(y, c, ce, alpha, rm); });
      if (!UPDATE) continue;
      // Place the maximum of the chunk when it can change the result.
      if (rm >= mx.bigr_abs)
        for (idx n = c; n < ce; ++n)
          if (y.act[n] && std::fabs(y.res[n]) >= mx.bigr_abs) mx.res(n, y.res[n]);
    }
}

// Run f(t, st, s, e) over the pieces of a forward pipeline: thread t of the
// pipeline calls it on its share of the pieces of every stage, in order
// ([s, e) a range of cells of the stage starting at st: whole rows of a
// layer, or columns of one row), once thread t-1 is through the stage.
// Returns the number of threads that took part.  Only for a tiling that is
// not whole.
template <class F>
int forward_pipeline(const GridTiling& tl, int way, F&& f) {
  const idx len = stage_len(tl);
  if (!tl.by_layer && way == 1) {
    // A row at a time on each thread (see run_row_pipeline).
    run_row_pipeline(tl, false, [&](int t, idx row, int b0, int b1) {
      const idx st = row * len;
      f(t, st, st + tl.offset(b0), st + tl.offset(b1));
    });
    return row_pipeline_threads(tl);
  }
  run_pipeline_threads(tl, false, [&](int t, idx b0, idx b1, auto&& stages) {
    const idx o0 = tl.offset(static_cast<int>(b0)), o1 = tl.offset(static_cast<int>(b1));
    stages([&](idx s) {
      if (tl.by_layer) {
        const idx st = s * len;
        f(t, st, st + o0, st + o1);
      } else {
        // The columns of all the thread's pieces row by row: nothing is
        // summed over the pieces of the forward pass.
        const idx r1 = std::min(tl.rows, (s + 1) * tl.stage_rows);
        for (idx r = s * tl.stage_rows; r < r1; ++r) {
          const idx st = r * len;
          f(t, st, st + o0, st + o1);
        }
      }
    });
  });
  return pipeline_threads(tl);
}

// forward_pipeline with each thread's cells of a stage in one call
// f(t, r0, r1, c0, c1): the columns [c0, c1) of the rows [r0, r1) (0-based,
// layer-major), for the passes that run through several rows at a time.
template <class F>
int forward_pipeline_rows(const GridTiling& tl, int way, F&& f) {
  if (!tl.by_layer && way == 1) {
    run_row_pipeline(tl, false, [&](int t, idx row, int b0, int b1) {
      f(t, row, row + 1, static_cast<int>(tl.offset(b0)), static_cast<int>(tl.offset(b1)));
    });
    return row_pipeline_threads(tl);
  }
  run_pipeline_threads(tl, false, [&](int t, idx b0, idx b1, auto&& stages) {
    const idx o0 = tl.offset(static_cast<int>(b0)), o1 = tl.offset(static_cast<int>(b1));
    stages([&](idx s) {
      if (tl.by_layer)  // whole rows of the layer
        f(t, s * tl.nrow + o0 / tl.ncol, s * tl.nrow + o1 / tl.ncol, 0, tl.ncol);
      else
        f(t, s * tl.stage_rows, std::min(tl.rows, (s + 1) * tl.stage_rows), static_cast<int>(o0), static_cast<int>(o1));
    });
  });
  return pipeline_threads(tl);
}

// Threads of the substitutions of the tiling tl shared out the way `way`.
int pipeline_count(const GridTiling& tl, int way) {
  return !tl.by_layer && way == 1 ? row_pipeline_threads(tl) : pipeline_threads(tl);
}

// The way of the next substitution of kind `kind` (0 forward, 1 backward) on
// a tiling by blocks of rows (see SubstitutionShare): each way four times in
// turn, then the faster, the other again every 32nd sweep in case the
// machine changed (every 128th while it is more than twice as slow).
// `timed`: the sweep is to be timed for the choice.
constexpr long kTrialSweeps = 8;  // sweeps that time the two ways in turn
int choose_way(const Sys& y, const GridTiling& tl, int kind, bool& timed) {
  timed = false;
  if (tl.whole || tl.by_layer) return 0;
  SubstitutionShare* const sh = y.share;
  if (sh == nullptr) return 1;
  if (sh->forced >= 0) return sh->forced;
  if (row_pipeline_threads(tl) <= 1) return 0;
  timed = true;
  const SubstitutionShare::Times& at = sh->on(ThreadPool::get().threads_for(tl.rows * tl.ncol));
  const long k = at.sweeps[kind];
  if (k < kTrialSweeps) return static_cast<int>(k & 1);
  const int best = at.seconds[kind][1] < at.seconds[kind][0] ? 1 : 0;
  const long every = at.seconds[kind][1 - best] > 2.0 * at.seconds[kind][best] ? 128 : 32;
  return k % every == 0 ? 1 - best : best;
}

// The time of a substitution of kind `kind` the way `way`: a faster sweep
// is taken as it is, a slower one moves the time an eighth of the way.  A
// sweep held up (a thread of the pipeline preempted on a loaded machine,
// the first sweeps of a run on memory not yet at hand) costs several times
// the sweeps around it; were it averaged in at half weight, as the way not
// chosen is timed only every 32nd or 128th sweep, one such sweep would
// keep the slower way for a hundred sweeps or more.  A way that has become
// slower for good still shows: the chosen way is timed every sweep, and the
// other, once faster than it, is chosen and timed in its turn.
void record_way(const Sys& y, const GridTiling& tl, int kind, int way, std::chrono::steady_clock::time_point start) {
  SubstitutionShare::Times& at = y.share->on(ThreadPool::get().threads_for(tl.rows * tl.ncol));
  const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double& t = at.seconds[kind][way];
  t = at.sweeps[kind] < 2 || dt < t ? dt : 0.875 * t + 0.125 * dt;
  if (++at.sweeps[kind] >= (1L << 40)) at.sweeps[kind] = kTrialSweeps;
}

}  // namespace

bool substitution_ways_on_trial(const Sys& y) {
  const GridTiling tl = tiling_of(y.g);
  if (tl.whole || tl.by_layer || y.share == nullptr || y.share->forced >= 0 || row_pipeline_threads(tl) <= 1)
    return false;
  const SubstitutionShare::Times& at = y.share->on(ThreadPool::get().threads_for(tl.rows * tl.ncol));
  return at.sweeps[0] < kTrialSweeps || at.sweeps[1] < kTrialSweeps;
}

namespace {

// The forward substitution over the whole grid, pipelined over the threads.
template <bool UPDATE>
void sweep_forward(const Sys& y, double alpha, Maxima& mx) {
  const GridTiling tl = tiling_of(y.g);
  if (tl.whole) {
    forward_range<UPDATE>(y, tl, 0, 0, y.g.n, alpha, mx);
    return;
  }
  bool timed;
  const int way = choose_way(y, tl, 0, timed);
  const auto start = std::chrono::steady_clock::now();
  PerThread<Maxima> per[kMaxThreads];
  for (int t = 0, n = pipeline_count(tl, way); t < n; ++t) per[t].v = mx;
  const int nt = forward_pipeline(tl, way, [&](int t, idx st, idx s, idx e) {
    forward_range<UPDATE>(y, tl, st, s, e, alpha, per[t].v);
  });
  merge(mx, per, nt);
  if (timed) record_way(y, tl, 0, way, start);
}

// f(c0, c1, maxima) on each thread's share of the blocks, with the maxima
// of the shares kept in mx.
template <class F>
void maxima_over_blocks(const Sys& y, Maxima& mx, F&& f) {
  PerThread<Maxima> per[kMaxThreads];
  int used = 1;
  ThreadPool::get().run(y.g.n, [&](int t, int nt) {
    if (t == 0) used = nt;
    Maxima local = mx;
    idx c0, c1;
    block_share(y.g.n, t, nt, c0, c1);
    f(c0, c1, local);
    per[t].v = local;
  });
  merge(mx, per, used);
}

// Head and residual update of every cell, without substitution.  SCALED:
// the maxima are those of the unscaled change and residual.
template <bool SCALED, bool DAMPRES>
void sweep_update_plain(const Sys& y, double alpha, double d, Maxima& mx) {
  maxima_over_blocks(y, mx, [&](idx c0, idx c1, Maxima& local) {
    update_plain<SCALED, DAMPRES>(y, c0, c1, alpha, d, local);
  });
}

// The backward substitution of the pieces [b0, b1) of the row that starts at
// st, and the row's part of each piece's rho in rho[0, b1 - b0): the row is
// split once where its neighbours change, each segment (from the right) is
// one run through the pieces, cut where a piece begins, and each piece's part
// is summed as on its own.
void backward_row(const Sys& y, const GridTiling& tl, idx st, int b0, int b1, double* rho) {
  Segment seg[8];
  const int ns = split_stage(y.g, tl, st, st + tl.offset(b0), st + tl.offset(b1), seg);
  for (int b = b0; b < b1; ++b) rho[b - b0] = 0.0;
  int top = b1 - 1;  // the piece of the last cell of the segment
  for (int q = ns - 1; q >= 0; --q) {
    const idx a = seg[q].s, e = seg[q].e;
    while (st + tl.offset(top) >= e) --top;
    idx cuts[kMaxPieces];
    int nc = 0;
    for (int b = top; b > b0 && st + tl.offset(b) > a; --b) cuts[nc++] = st + tl.offset(b);
    double out[kMaxPieces + 1];
    dispatch<3>(seg[q].m >> 3, [&](auto m) { backward_run<(decltype(m)::value << 3)>(y, a, e, cuts, nc, out); });
    for (int c = 0; c <= nc; ++c) rho[top - c - b0] += out[c];
  }
}

}  // namespace

void sweep_residual(const Sys& y, Maxima& mx) {
  maxima_over_blocks(y, mx, [&](idx c0, idx c1, Maxima& local) {
    Segment seg[8];
    const int ns = split(y.g, c0, c1, seg);
    for (int k = 0; k < ns; ++k)
      for (idx c = seg[k].s; c < seg[k].e; c += kChunk) {
        const idx ce = std::min(seg[k].e, c + kChunk);
        double big = 0;
        dispatch<6>(seg[k].m, [&](auto m) { big = residual_piece<decltype(m)::value>(y, c, ce); });
        if (big >= local.bigr_abs)
          for (idx n = c; n < ce; ++n)
            if (y.act[n] && std::fabs(y.res[n]) >= local.bigr_abs) local.res(n, y.res[n]);
      }
  });
}

// The backward substitution, pipelined over the threads from the last stage
// to the first, and rho = sum of r z.
double sweep_backward(const Sys& y) {
  const GridTiling tl = tiling_of(y.g);
  if (tl.whole) {
    Segment seg[8];
    const int ns = split(y.g, 0, y.g.n, seg);
    double rho = 0;
    for (int k = ns - 1; k >= 0; --k)
      dispatch<3>(seg[k].m >> 3,
                  [&](auto m) { rho += backward_piece<(decltype(m)::value << 3)>(y, seg[k].s, seg[k].e); });
    return rho;
  }
  double* const part = y.part;
  const idx len = stage_len(tl);
  bool timed;
  const int way = choose_way(y, tl, 1, timed);
  const auto start = std::chrono::steady_clock::now();
  if (!tl.by_layer && way == 1) {
    // A row at a time on each thread (see run_row_pipeline).  Each segment
    // of a chunk of a row is one run through its pieces, cut where a piece
    // begins; the row's part of each piece's rho (its segments from the
    // right) goes to part[row * kPieceStride + piece], and each piece's rho
    // is summed over the rows from the last to the first afterwards.
    run_row_pipeline(tl, true, [&](int, idx row, int b0, int b1) {
      backward_row(y, tl, row * len, b0, b1, part + row * kPieceStride + b0);
    });
    double acc[kMaxPieces] = {};
    for (idx r = tl.rows - 1; r >= 0; --r) {
      const double* const rho = part + r * kPieceStride;
      for (int b = 0; b < tl.pieces; ++b) acc[b] += rho[b];
    }
    if (timed) record_way(y, tl, 1, way, start);
    return sum_in_order(acc, tl.pieces);
  }
  run_pipeline_threads(tl, true, [&](int, idx b0, idx b1, auto&& stages) {
    // Each piece's part of rho, summed on the thread's own stack (the
    // pieces of neighbouring threads share cache lines of part).
    double acc[kMaxPieces];
    for (std::ptrdiff_t b = b0; b < b1; ++b) acc[b - b0] = 0.0;
    // The cells [s, e) of the layer starting at st, from the top down.
    auto piece = [&](idx st, idx s, idx e) {
      Segment seg[8];
      const int ns = split_stage(y.g, tl, st, s, e, seg);
      double rho = 0;
      for (int k = ns - 1; k >= 0; --k)
        dispatch<3>(seg[k].m >> 3,
                    [&](auto m) { rho += backward_piece<(decltype(m)::value << 3)>(y, seg[k].s, seg[k].e); });
      return rho;
    };
    stages([&](idx s) {
      if (tl.by_layer) {
        for (std::ptrdiff_t b = b1 - 1; b >= b0; --b) {
          const idx c0 = tl.offset(static_cast<int>(b)), c1 = tl.offset(static_cast<int>(b + 1));
          acc[b - b0] += piece(s * len, s * len + c0, s * len + c1);
        }
      } else {
        // Row by row through the thread's pieces, so that the cells are
        // visited in long runs of memory, the row split once where its
        // neighbours change and each segment one run through the pieces,
        // cut where a piece begins; each piece's part of rho is summed as on
        // its own (its segments from the right), then over its rows from the
        // last to the first.
        const idx r0 = s * tl.stage_rows;
        for (idx r = std::min(tl.rows, r0 + tl.stage_rows) - 1; r >= r0; --r) {
          double rho[kMaxPieces];  // the row's part of each piece's rho
          backward_row(y, tl, r * len, static_cast<int>(b0), static_cast<int>(b1), rho);
          for (std::ptrdiff_t b = b0; b < b1; ++b) acc[b - b0] += rho[b - b0];
        }
      }
    });
    for (std::ptrdiff_t b = b0; b < b1; ++b) part[b] = acc[b - b0];
  });
  if (timed) record_way(y, tl, 1, way, start);
  return sum_in_order(part, tl.pieces);
}

// ---- incomplete Cholesky factor -------------------------------------------------

namespace {

// Cell n at (layer k, row i, column j) of one pass of the factor (see
// sweep_factor): its pivot, reciprocal pivot and forward substitution from
// those of the cells before it in its row, the row before and the layer
// before.
[[gnu::always_inline]] inline void factor_cell(const Sys& y, float* __restrict piv, bool modified, float relax,
                                               double delta, idx n, int k, int i, int j, FactorSigns& fs) {
  const Geo& g = y.g;
  double* const v = y.vec;
  double* __restrict const ri = y.ri;
  const float* const cr = y.cr;
  const float* const cc = y.cc;
  const float* const cv = y.cv;
  if (!y.act[n]) {
    piv[n] = 0.0f;
    ri[n] = 0.0;
    v[n] = 0.0;
    return;
  }
  const double cu = i > 1 ? cc[n - g.nc] : 0.0f, ru = i > 1 ? ri[n - g.nc] : 0.0;
  const double cl = j > 1 ? cr[n - 1] : 0.0f, rl = j > 1 ? ri[n - 1] : 0.0;
  const double ca = k > 1 ? cv[n - g.nrc] : 0.0f, ra = k > 1 ? ri[n - g.nrc] : 0.0;
  const double cd = i < g.nrow ? cc[n] : 0.0f;
  const double cri = j < g.ncol ? cr[n] : 0.0f;
  const double cb = k < g.nlay ? cv[n] : 0.0f;
  double t = y.res[n];
  if (i > 1) t -= (cu * ru) * v[n - g.nc];
  if (k > 1) t -= (ca * ra) * v[n - g.nrc];
  if (j > 1) t -= (cl * rl) * v[n - 1];
  v[n] = t;
  const double h = cl * cl * rl + cu * cu * ru + ca * ca * ra;
  double m = 0;
  if (modified) {
    const bool last = k == g.nlay;  // the layer-below faces of this layer count as 0
    if (j > 1) m += (cl * rl) * (double(cc[n - 1]) + (last ? 0.0 : double(cv[n - 1])));
    if (i > 1) m += (double(cr[n - g.nc]) + (last ? 0.0 : double(cv[n - g.nc]))) * (cu * ru);
    if (k > 1) m += (double(cr[n - g.nrc]) + double(cc[n - g.nrc])) * (ca * ra);
  }
  const double dg = y.diag[n] - cu - cd - cl - cri - ca - cb;
  const float pv = static_cast<float>((1.0 + delta) * dg - h - m * relax);
  piv[n] = pv;
  ri[n] = 1.0 / pv;
  if (pv < 0.0f) {
    if (n < fs.negative) fs.negative = n;
  } else if (pv > 0.0f) {
    if (n < fs.positive) fs.positive = n;
  } else if (pv == 0.0f) {
    if (n < fs.zero) fs.zero = n;
  } else if (n < fs.nan) {
    fs.nan = n;
  }
}

// The columns [c0, c1) (0-based) of the rows [r0, r1) (0-based, layer-major)
// of one pass of the factor, every cell after the cells before it in its
// row and at its column in the rows before.  Each pivot waits for the one
// before it in its row (a division and a chain of products), so the rows go
// in pairs, the second a column behind the first: two chains at a time.
void factor_rows(const Sys& y, float* __restrict piv, bool modified, float relax, double delta, idx r0, idx r1,
                 int c0, int c1, FactorSigns& fs) {
  const Geo& g = y.g;
  if (c1 <= c0) return;
  const int width = c1 - c0;
  auto row_place = [&](idx r, int& k, int& i) {
    k = static_cast<int>(r / g.nrow) + 1;
    i = static_cast<int>(r % g.nrow) + 1;
  };
  idx r = r0;
  for (; r + 1 < r1; r += 2) {
    int ka, ia, kb, ib;
    row_place(r, ka, ia);
    row_place(r + 1, kb, ib);
    const idx a = r * g.nc + c0, b = a + g.nc;
    factor_cell(y, piv, modified, relax, delta, a, ka, ia, c0 + 1, fs);
    for (int x = 1; x < width; ++x) {
      factor_cell(y, piv, modified, relax, delta, a + x, ka, ia, c0 + x + 1, fs);
      factor_cell(y, piv, modified, relax, delta, b + x - 1, kb, ib, c0 + x, fs);
    }
    factor_cell(y, piv, modified, relax, delta, b + width - 1, kb, ib, c1, fs);
  }
  if (r < r1) {
    int k, i;
    row_place(r, k, i);
    for (int x = 0; x < width; ++x) factor_cell(y, piv, modified, relax, delta, r * g.nc + c0 + x, k, i, c0 + x + 1, fs);
  }
}

}  // namespace

void sweep_factor(const Sys& y, float* piv, bool modified, float relax, double delta, FactorSigns& fs) {
  fs = FactorSigns{y.g.n, y.g.n, y.g.n, y.g.n};
  const GridTiling tl = tiling_of(y.g);
  if (tl.whole) {
    factor_rows(y, piv, modified, relax, delta, 0, tl.rows, 0, y.g.ncol, fs);
    return;
  }
  // The way the forward substitutions take now (the pass is not timed: it
  // does more than a substitution).
  bool timed;
  const int way = choose_way(y, tl, 0, timed);
  PerThread<FactorSigns> per[kMaxThreads];
  for (int t = 0, n = pipeline_count(tl, way); t < n; ++t) per[t].v = fs;
  const int nt = forward_pipeline_rows(tl, way, [&](int t, idx r0, idx r1, int c0, int c1) {
    factor_rows(y, piv, modified, relax, delta, r0, r1, c0, c1, per[t].v);
  });
  for (int t = 0; t < nt; ++t) {
    fs.zero = std::min(fs.zero, per[t].v.zero);
    fs.positive = std::min(fs.positive, per[t].v.positive);
    fs.negative = std::min(fs.negative, per[t].v.negative);
    fs.nan = std::min(fs.nan, per[t].v.nan);
  }
}

void sweep_substitute(const Sys& y) {
  Maxima unused;
  sweep_forward<false>(y, 0.0, unused);
}

// SPCG7PRECOND: OUT = c * BUFF + A * IN on the scaled system.
void SPCG7PRECOND(const Sys& y, const double* in, double* out, float c) {
  ThreadPool::get().run(y.g.n, [&](int t, int nt) {
    idx c0, c1;
    block_share(y.g.n, t, nt, c0, c1);
    Segment seg[8];
    const int ns = split(y.g, c0, c1, seg);
    for (int k = 0; k < ns; ++k)
      dispatch<6>(seg[k].m, [&](auto m) { precond_step<decltype(m)::value>(y, seg[k].s, seg[k].e, in, out, c); });
  });
}

double dot_res_z(const Sys& y) {
  if (y.g.n < kPipelineCells) {  // a small grid: one sum in the natural order
    double s = 0;
    for (idx n = 0; n < y.g.n; ++n) s += y.res[n] * y.z[n];
    return s;
  }
  const idx blocks = (y.g.n + kSumBlock - 1) / kSumBlock;
  ThreadPool::get().run(y.g.n, [&](int t, int nt) {
    std::ptrdiff_t b0, b1;
    share(blocks, t, nt, b0, b1);
    for (std::ptrdiff_t b = b0; b < b1; ++b) {
      const idx e = std::min(y.g.n, (b + 1) * kSumBlock);
      double s = 0;
      for (idx n = b * kSumBlock; n < e; ++n) s += y.res[n] * y.z[n];
      y.part[b] = s;
    }
  });
  return sum_in_order(y.part, blocks);
}

void copy_res_to_vec(const Sys& y) {
  ThreadPool::get().run(y.g.n, [&](int t, int nt) {
    idx c0, c1;
    block_share(y.g.n, t, nt, c0, c1);
    if (c1 > c0) std::memcpy(y.vec + c0, y.res + c0, sizeof(double) * std::size_t(c1 - c0));
  });
}

// ---- sweeps over the whole grid ---------------------------------------------------

namespace {

// The units of the direction product (see sweep_direction_product): the
// cells in their natural order, or the columns of cells of a grid of a few
// layers; `count` units of `layers` cells `stride` apart, `lead` units of
// reach, in fixed blocks of `per_block` units.
struct Units {
  idx count, stride, lead, per_block, blocks;
  int layers;
  // f(s, e) on the runs of cells of the units [a, b), layer by layer.
  template <class F>
  void runs(idx a, idx b, F&& f) const {
    if (b > a)
      for (int k = 0; k < layers; ++k) f(k * stride + a, k * stride + b);
  }
};

// The new direction of the cells [a, b) (z, or z + beta p), the heads first
// taking the step alpha times the old one (STEP), with the largest |p|
// kept in big (a value that is not a number is passed over).
template <bool FIRST, bool STEP>
void form_direction(double* __restrict x, double* __restrict p, const double* __restrict z, idx a, idx b, double alpha,
                    double beta, double& big) {
  idx n = a;
#ifdef PEL_PCG_SSE2
  const v2d b2 = _mm_set1_pd(beta), a2 = _mm_set1_pd(alpha);
  v2d m2 = _mm_setzero_pd();
  for (; n + 2 <= b; n += 2) {
    const v2d po = ld2(p + n);
    if constexpr (STEP) st2(x + n, ld2(x + n) + a2 * po);
    const v2d pn = FIRST ? ld2(z + n) : ld2(z + n) + b2 * po;
    st2(p + n, pn);
    m2 = _mm_max_pd(abs2(pn), m2);
  }
  big = std::max(big, std::max(lo(m2), hi(m2)));
#endif
  for (; n < b; ++n) {
    if constexpr (STEP) x[n] += alpha * p[n];
    p[n] = FIRST ? z[n] : z[n] + beta * p[n];
    if (std::fabs(p[n]) > big) big = std::fabs(p[n]);
  }
}

Units units_of(const Geo& g) {
  Units u;
  const bool columns = g.n >= kPipelineCells && g.nlay > 1 && g.nlay < kColumnLayers;
  u.count = columns ? g.nrc : g.n;
  u.layers = columns ? g.nlay : 1;
  u.stride = columns ? g.nrc : 0;
  u.lead = columns ? (g.nrow > 1 ? g.nc : 1) : (g.nlay > 1 ? g.nrc : (g.nrow > 1 ? g.nc : 1));
  u.per_block = columns ? (kSumBlock + g.nlay - 1) / g.nlay : kSumBlock;
  u.blocks = (u.count + u.per_block - 1) / u.per_block;
  assert(u.blocks <= block_count(g));
  return u;
}

}  // namespace

// New search direction (p = z in the first iteration, else z + beta p) and
// the matrix product, fused in one job: the direction is formed a block
// ahead of the product, far enough for the product's farthest neighbour.
// The units of the pass are the cells in their natural order, or, on a grid
// of a few layers (where the neighbour a layer away is farther than a
// thread's share), the columns of cells (a place in the plane with all its
// layers), so that the neighbours above and below are at hand and the reach
// is a row.  Each thread first forms the units of its share within that
// reach of another share, and starts the products that need a neighbour's
// once that thread has formed them.  p.Ap is summed over fixed blocks of
// units (each block layer by layer, each layer's run in order), then over
// the blocks in order; the largest |p| of each block is kept for the head
// change's maximum (head_maxima).  A pending step of the heads (`step`)
// is taken with the old direction as it is read.
double sweep_direction_product(const Sys& y, bool first, double beta, bool scaled, const double* step) {
  const Geo& g = y.g;
  double* const p = y.p;
  double* const x = y.hnew;
  const double* const z = y.z;
  double* const pmax = y.pmax;
  const Units u = units_of(g);
  const double alpha = step != nullptr ? *step : 0.0;
  // The direction of the cells [a, b), with its largest |value| kept in big.
  auto form_cells = [&](idx a, idx b, double& big) {
    if (first)
      form_direction<true, false>(x, p, z, a, b, alpha, beta, big);
    else if (step != nullptr)
      form_direction<false, true>(x, p, z, a, b, alpha, beta, big);
    else
      form_direction<false, false>(x, p, z, a, b, alpha, beta, big);
  };
  // The units [a, b), their blocks' largest |p| kept (a block formed in
  // more than one piece, by one thread, takes the largest of its pieces).
  auto form = [&](idx a, idx b) {
    while (a < b) {
      const idx blk = a / u.per_block;
      const idx e = std::min(b, (blk + 1) * u.per_block);
      double big = 0;
      u.runs(a, e, [&](idx s, idx t) { form_cells(s, t, big); });
      pmax[blk] = std::max(pmax[blk], big);
      a = e;
    }
  };
  // p.Ap of the cells [s, e), added to pi segment by segment.
  // By columns of cells the product of a layer's run leaves out the faces
  // from the plane's edges to the layer before and after (they are 0, and
  // the cells beyond them are in other threads' shares): the same sums.
  auto product = [&](idx s, idx e, double& pi) {
    Segment seg[8];
    int ns;
    if (u.layers > 1) {
      const idx st = s / g.nrc * g.nrc;
      const idx lim[6] = {st + 1, st + g.nc, g.nrc, st + g.nrc - 1, st + g.nrc - g.nc, g.n - g.nrc};
      ns = split_at(lim, s, e, seg);
    } else {
      ns = split(g, s, e, seg);
    }
    for (int k = 0; k < ns; ++k) {
      if (scaled)
        dispatch<6>(seg[k].m, [&](auto m) { pi += matvec<decltype(m)::value, true>(y, seg[k].s, seg[k].e); });
      else
        dispatch<6>(seg[k].m, [&](auto m) { pi += matvec_open<decltype(m)::value>(y, seg[k].s, seg[k].e); });
    }
  };
  // A small grid: one thread, and p.Ap one sum in the natural order.
  if (g.n < kPipelineCells) {
    std::fill(pmax, pmax + u.blocks, 0.0);
    double running = 0;
    idx ahead = 0;
    for (idx c = 0; c < g.n; c += kSumBlock) {
      const idx ce = std::min(g.n, c + kSumBlock);
      const idx need = std::max(ahead, std::min(g.n, ce + u.lead));
      form(ahead, need);
      ahead = need;
      product(c, ce, running);
    }
    return running;
  }
  double* const part = y.part;
  ThreadPool& pool = ThreadPool::get();
  const int nt_used = pool.threads_for(g.n);
  Progress& prog = pool.progress();
  if (nt_used > 1) prog.reset(nt_used);
  pool.run(g.n, [&](int t, int nt) {
    std::ptrdiff_t b0, b1;
    share(u.blocks, t, nt, b0, b1);
    const idx u0 = std::min(u.count, b0 * u.per_block), u1 = std::min(u.count, b1 * u.per_block);
    std::fill(pmax + b0, pmax + b1, 0.0);
    // The units formed ahead of the product: [i0, i1); the rest of the
    // share first.
    const idx i0 = t > 0 ? std::min(u1, u0 + u.lead) : u0;
    const idx i1 = t + 1 < nt ? std::max(i0, u1 - u.lead) : u1;
    if (nt > 1) {
      form(u0, i0);
      form(i1, u1);
      prog.publish(t, 1);
    }
    // The threads whose shares hold units within reach of [u0, u1) before
    // and after it, waited for before the products that need them.
    auto unit_start = [&](int q) { return std::min(u.count, u.blocks * q / nt * u.per_block); };
    int wait_lo = t, wait_hi = t;
    while (wait_lo > 0 && unit_start(wait_lo) > u0 - u.lead) --wait_lo;
    while (wait_hi + 1 < nt && unit_start(wait_hi + 1) < u1 + u.lead) ++wait_hi;
    for (int q = wait_lo; q < t; ++q) prog.wait_for(q, 1);
    bool waited_hi = wait_hi == t;
    idx ahead = i0;
    for (std::ptrdiff_t b = b0; b < b1; ++b) {
      const idx q0 = b * u.per_block, q1 = std::min(u.count, q0 + u.per_block);
      const idx need = std::clamp(q1 + u.lead, ahead, std::max(ahead, i1));
      form(ahead, need);
      ahead = need;
      if (!waited_hi && q1 + u.lead > u1) {
        for (int q = t + 1; q <= wait_hi; ++q) prog.wait_for(q, 1);
        waited_hi = true;
      }
      double pi = 0;
      u.runs(q0, q1, [&](idx s, idx e) { product(s, e, pi); });
      part[b] = pi;
    }
  });
  return sum_in_order(part, u.blocks);
}

// The largest head change alpha p of the active cells and its cell, from the
// blocks' largest |p|: the change of largest |value| in single precision is
// that of a block whose largest |alpha p| rounds to it, so only those
// blocks are looked at cell by cell.
void head_maxima(const Sys& y, double alpha, Maxima& mx) {
  const Units u = units_of(y.g);
  double best = 0;
  for (idx b = 0; b < u.blocks; ++b) best = std::max(best, std::fabs(alpha * y.pmax[b]));
  const float top = static_cast<float>(best);
  if (top == 0.0f) return;
  for (idx b = 0; b < u.blocks; ++b) {
    if (static_cast<float>(std::fabs(alpha * y.pmax[b])) < top) continue;
    u.runs(b * u.per_block, std::min(u.count, (b + 1) * u.per_block), [&](idx s, idx e) {
      for (idx n = s; n < e; ++n) {
        const double delta = alpha * y.p[n];
        if (y.act[n] && std::fabs(delta) >= mx.bigh_abs) mx.head(n, delta);
      }
    });
  }
}

void take_step(const Sys& y, double alpha) {
  over_blocks(y.g.n, [&](int, idx c0, idx c1) {
    double* __restrict const x = y.hnew;
    const double* __restrict const p = y.p;
    for (idx n = c0; n < c1; ++n) x[n] += alpha * p[n];
  });
}

// The residual update and the forward substitution of the next iteration,
// with the head change's maximum from the direction product's; the heads
// take their step later (false).  The residual tested at the damped heads
// needs the old residual of every cell, so that case updates the heads and
// the residual first and substitutes after (true).
bool sweep_update_forward(const Sys& y, double alpha, double d, bool dampres, Maxima& mx) {
  if (dampres) {
    sweep_update_plain<false, true>(y, alpha, d, mx);
    sweep_forward<false>(y, alpha, mx);
    return true;
  }
  sweep_forward<true>(y, alpha, mx);
  head_maxima(y, alpha, mx);
  return false;
}

void sweep_update(const Sys& y, double alpha, double d, bool dampres, bool scaled, Maxima& mx) {
  if (scaled) {
    if (dampres) sweep_update_plain<true, true>(y, alpha, d, mx);
    else sweep_update_plain<true, false>(y, alpha, d, mx);
  } else {
    if (dampres) sweep_update_plain<false, true>(y, alpha, d, mx);
    else sweep_update_plain<false, false>(y, alpha, d, mx);
  }
}

idx partial_count(const Geo& g) {
  const idx rows = idx(g.nrow) * g.nlay;
  return std::max((g.n + kSumBlock - 1) / kSumBlock + kMaxPieces, rows * kPieceStride);
}

}  // namespace pel::pcg_detail
