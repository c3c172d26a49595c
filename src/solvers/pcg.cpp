// PCG: input, module lifecycle and the preconditioned conjugate-gradient
// solve (see pcg.h for the equation and the routines).
//
// Precision: heads, DIAGCOEF, RHSTERM, the work vectors and all sums of
// products are double; the residual (kept in BUFF), the incomplete Cholesky
// pivots, the conductances and the recorded maxima are single precision.
//
// Layout of the inner loops.  Cells are addressed by their 0-based flat
// number n (column fastest); the neighbours of n are n -+ 1, n -+ NCOL and
// n -+ NCOL*NROW.  After the set-up of a call every face on a grid edge and
// every face of a no-flow cell is 0, so the loops run over flat ranges
// without tests on rows, columns or IBOUND: a range of cell numbers is split
// only where a neighbour number would leave 1..NCELLS (the first and last
// cell, row and layer), and each piece runs a kernel compiled for the
// neighbours it has.  Cells outside the factor have a reciprocal pivot of 0
// and a zero residual, so they contribute nothing to the substitutions and
// sums.  One incomplete-Cholesky iteration makes three sweeps: (1) backward
// substitution with the dot product r.z, (2) new search direction and matrix
// product with p.Ap, (3) head and residual update with the maxima, fused
// with the forward substitution of the next iteration.  Divisions by a pivot
// are multiplications by its reciprocal, computed once per call; the
// substitution sums take the term along the row last, so that the
// recurrence from one cell to the next is one multiply and one subtract; the
// dot products are summed in the order the sweeps visit the cells.  Nothing
// is allocated during a call.
#include "solvers/pcg.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "basic/global.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

using idx = std::ptrdiff_t;


// ---- grid geometry and range splitting ------------------------------------------

struct Geo {
  int ncol, nrow, nlay;
  idx nc, nrc, n;
  Geo(int c, int r, int l) : ncol(c), nrow(r), nlay(l), nc(c), nrc(idx(c) * r), n(idx(c) * r * l) {}
  // (layer, row, column) of flat cell n.
  void where(idx cell, int& k, int& i, int& j) const {
    k = static_cast<int>(cell / nrc) + 1;
    const idx rem = cell % nrc;
    i = static_cast<int>(rem / nc) + 1;
    j = static_cast<int>(rem % nc) + 1;
  }
};

// Neighbours a flat range has inside 1..NCELLS.
constexpr unsigned kUp = 1, kLeft = 2, kAbove = 4;      // n - NCOL, n - 1, n - NRC
constexpr unsigned kDown = 8, kRight = 16, kBelow = 32;  // n + NCOL, n + 1, n + NRC

struct Segment {
  idx s, e;
  unsigned m;
};

// Split [n0, n1) where the set of neighbours inside the grid changes (at
// most seven pieces).
int split(const Geo& g, idx n0, idx n1, Segment (&seg)[8]) {
  const idx bp[6] = {1, g.nc, g.nrc, g.n - g.nrc, g.n - g.nc, g.n - 1};
  int count = 0;
  for (idx s = n0; s < n1;) {
    idx e = n1;
    for (idx b : bp)
      if (b > s && b < e) e = b;
    unsigned m = 0;
    if (s >= g.nc) m |= kUp;
    if (s >= 1) m |= kLeft;
    if (s >= g.nrc) m |= kAbove;
    if (s < g.n - g.nc) m |= kDown;
    if (s < g.n - 1) m |= kRight;
    if (s < g.n - g.nrc) m |= kBelow;
    seg[count++] = {s, e, m};
    s = e;
  }
  return count;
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
inline v2d round_to_float(v2d x) { return _mm_cvtps_pd(_mm_cvtpd_ps(x)); }
inline void stf2(float* a, v2d x) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(a), _mm_castps_si128(_mm_cvtpd_ps(x)));
}
inline v2d abs2(v2d x) { return _mm_andnot_pd(_mm_set1_pd(-0.0), x); }
inline double lo(v2d x) { return _mm_cvtsd_f64(x); }
inline double hi(v2d x) { return _mm_cvtsd_f64(_mm_unpackhi_pd(x, x)); }
#endif

// ---- the system of one call, as raw arrays ---------------------------------------

struct Sys {
  Geo g;
  double* __restrict hnew;
  int* __restrict ibound;
  float* __restrict cr;  // CONDROW
  float* __restrict cc;  // CONDCOL
  float* __restrict cv;  // CONDLAY
  double* __restrict diag;
  double* __restrict rhs;
  float* __restrict buff;
  double* vec;           // PCGVEC: matrix product, then (in place) forward substitution
  double* __restrict z;  // PCGZVEC
  double* __restrict p;  // PCGDIRVEC
  double* __restrict ri; // reciprocal pivots, or scale factors in scaled mode
  const std::uint8_t* __restrict act;
};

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
// in PCGVEC.  UPDATE: first the head and residual update of each cell with
// the largest |change| and |residual| returned in hm and rm.  Outside the
// factor (1/pivot 0) the product counts as 0, so the residual of those cells
// stays 0.
template <bool UPDATE, unsigned LOW>
void forward_piece(const Sys& y, idx s, idx e, double alpha, double& hm, double& rm) {
  const idx nc = y.g.nc, nrc = y.g.nrc;
  double* __restrict const x = y.hnew;
  float* __restrict const r = y.buff;
  double* const v = y.vec;
  const double* __restrict const p = y.p;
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
    v2d h2 = zero, r2 = zero;
    for (; n + 4 <= e; n += 4) {
      v2d t0, t1;  // cells n, n+1 and n+2, n+3
      if constexpr (UPDATE) {
        const v2d d0 = al * ld2(p + n), d1 = al * ld2(p + n + 2);
        st2(x + n, ld2(x + n) + d0);
        st2(x + n + 2, ld2(x + n + 2) + d1);
        const v2d a0 = _mm_and_pd(_mm_cmpneq_pd(ld2(ri + n), zero), ld2(v + n));
        const v2d a1 = _mm_and_pd(_mm_cmpneq_pd(ld2(ri + n + 2), zero), ld2(v + n + 2));
        t0 = round_to_float(ldf2(r + n) - al * a0);
        t1 = round_to_float(ldf2(r + n + 2) - al * a1);
        stf2(r + n, t0);
        stf2(r + n + 2, t1);
        h2 = _mm_max_pd(h2, _mm_max_pd(abs2(d0), abs2(d1)));
        r2 = _mm_max_pd(r2, _mm_max_pd(abs2(t0), abs2(t1)));
      } else {
        t0 = ldf2(r + n);
        t1 = ldf2(r + n + 2);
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
    if constexpr (UPDATE) {
      hm = std::max(hm, std::max(lo(h2), hi(h2)));
      rm = std::max(rm, std::max(lo(r2), hi(r2)));
    }
  }
#endif
  for (; n < e; ++n) {
    double t;
    if constexpr (UPDATE) {
      const double delta = alpha * p[n];
      x[n] += delta;
      const float rn = static_cast<float>(r[n] - alpha * (ri[n] != 0.0 ? v[n] : 0.0));
      r[n] = rn;
      hm = std::max(hm, std::fabs(delta));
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
// q = 1/pivot, and the piece's part of rho = sum of r z.
template <unsigned UPP>
double backward_piece(const Sys& y, idx s, idx e) {
  const idx nc = y.g.nc, nrc = y.g.nrc;
  double* __restrict const z = y.z;
  const double* const v = y.vec;
  const double* __restrict const ri = y.ri;
  const float* __restrict const r = y.buff;
  const float* __restrict const cr = y.cr;
  const float* __restrict const cc = y.cc;
  const float* __restrict const cv = y.cv;
  constexpr bool right = (UPP & kRight) != 0;
  double zr = right ? z[e] : 0.0;
  double rho = 0;
  idx n = e;
#ifdef PEL_PCG_SSE2
  if (right && nc >= 4) {
    while (n - 4 >= s) {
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
  while (n > s) {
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
  return rho;
}

// The backward substitution and rho = sum of r z.
double sweep_backward(const Sys& y) {
  Segment seg[8];
  const int ns = split(y.g, 0, y.g.n, seg);
  double rho = 0;
  for (int k = ns - 1; k >= 0; --k)
    dispatch<3>(seg[k].m >> 3,
                [&](auto m) { rho += backward_piece<(decltype(m)::value << 3)>(y, seg[k].s, seg[k].e); });
  return rho;
}

// The forward substitution, after the head and residual update when UPDATE
// (with the maxima of the update in mx).
template <bool UPDATE>
void sweep_forward(const Sys& y, double alpha, Maxima& mx) {
  Segment seg[8];
  const int ns = split(y.g, 0, y.g.n, seg);
  for (int k = 0; k < ns; ++k)
    for (idx c = seg[k].s; c < seg[k].e; c += kChunk) {
      const idx ce = std::min(seg[k].e, c + kChunk);
      double hm = 0, rm = 0;
      dispatch<3>(seg[k].m & 7, [&](auto m) { forward_piece<UPDATE, decltype(m)::value>(y, c, ce, alpha, hm, rm); });
      if (!UPDATE) continue;
      // Place the maxima of the chunk when they can change the result.
      if (hm >= mx.bigh_abs)
        for (idx n = c; n < ce; ++n) {
          const double delta = alpha * y.p[n];
          if (y.act[n] && std::fabs(delta) >= mx.bigh_abs) mx.head(n, delta);
        }
      if (rm >= mx.bigr_abs)
        for (idx n = c; n < ce; ++n)
          if (y.act[n] && std::fabs(double(y.buff[n])) >= mx.bigr_abs) mx.res(n, y.buff[n]);
    }
}

// Head and residual update of every cell, without substitution.  SCALED:
// the maxima are those of the unscaled change and residual.
template <bool SCALED, bool DAMPRES>
void update_plain(const Sys& y, double alpha, double d, Maxima& mx) {
  double* __restrict const x = y.hnew;
  float* __restrict const r = y.buff;
  const double* const v = y.vec;
  const double* __restrict const p = y.p;
  const double* __restrict const sc = y.ri;
  for (idx n = 0; n < y.g.n; ++n) {
    const double delta = alpha * p[n];
    const double dh = SCALED ? (y.act[n] ? delta / sc[n] : 0.0) : delta;
    if (std::fabs(dh) >= mx.bigh_abs && y.act[n]) mx.head(n, dh);
    x[n] += delta;
    const float rold = r[n];
    const float rn = static_cast<float>(rold - alpha * (y.act[n] ? v[n] : 0.0));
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
  const float* __restrict const r = y.buff;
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

// SPCG7PRECOND: OUT = c * BUFF + A * IN on the scaled system.
void SPCG7PRECOND(const Sys& y, const double* in, double* out, float c) {
  Segment seg[8];
  const int ns = split(y.g, 0, y.g.n, seg);
  for (int k = 0; k < ns; ++k)
    dispatch<6>(seg[k].m, [&](auto m) { precond_step<decltype(m)::value>(y, seg[k].s, seg[k].e, in, out, c); });
}

// ---- sweeps over the whole grid ---------------------------------------------------

// New search direction (p = z in the first iteration, else z + beta p) and
// the matrix product, fused: the direction is formed a block ahead of the
// product, far enough for the product's farthest neighbour.
double sweep_direction_product(const Sys& y, bool first, double beta, bool scaled) {
  const Geo& g = y.g;
  const idx lead = g.nlay > 1 ? g.nrc : (g.nrow > 1 ? g.nc : 1);
  constexpr idx kBlock = 2048;
  double* __restrict const p = y.p;
  const double* __restrict const z = y.z;
  idx ahead = 0;  // the direction is new on [0, ahead)
  double pi = 0;
  for (idx c = 0; c < g.n; c += kBlock) {
    const idx ce = std::min(g.n, c + kBlock);
    const idx need = std::min(g.n, ce + lead);
    if (first) {
      std::memcpy(p + ahead, z + ahead, sizeof(double) * std::size_t(need - ahead));
    } else {
      idx n = ahead;
#ifdef PEL_PCG_SSE2
      const v2d b2 = _mm_set1_pd(beta);
      for (; n + 2 <= need; n += 2) st2(p + n, ld2(z + n) + b2 * ld2(p + n));
#endif
      for (; n < need; ++n) p[n] = z[n] + beta * p[n];
    }
    ahead = need;
    Segment seg[8];
    const int ns = split(g, c, ce, seg);
    for (int k = 0; k < ns; ++k) {
      if (scaled)
        dispatch<6>(seg[k].m, [&](auto m) { pi += matvec<decltype(m)::value, true>(y, seg[k].s, seg[k].e); });
      else
        dispatch<6>(seg[k].m, [&](auto m) { pi += matvec_open<decltype(m)::value>(y, seg[k].s, seg[k].e); });
    }
  }
  return pi;
}

// Head and residual update and the forward substitution of the next
// iteration.  The residual tested at the damped heads needs the old residual
// of every cell, so that case updates first and substitutes after.
void sweep_update_forward(const Sys& y, double alpha, double d, bool dampres, Maxima& mx) {
  if (dampres) {
    update_plain<false, true>(y, alpha, d, mx);
    sweep_forward<false>(y, alpha, mx);
  } else {
    sweep_forward<true>(y, alpha, mx);
  }
}

void sweep_update(const Sys& y, double alpha, double d, bool dampres, bool scaled, Maxima& mx) {
  if (scaled) {
    if (dampres) update_plain<true, true>(y, alpha, d, mx);
    else update_plain<true, false>(y, alpha, d, mx);
  } else {
    if (dampres) update_plain<false, true>(y, alpha, d, mx);
    else update_plain<false, false>(y, alpha, d, mx);
  }
}

// ---- incomplete Cholesky factor ----------------------------------------------------

// The pivots of the (modified) incomplete Cholesky factor, computed with the
// forward substitution of the residual in the same pass.  A pivot whose sign
// differs from the first non-zero pivot (q), or a zero pivot, makes the pass
// restart with the diagonal raised by delta; after 13 restarts the matrix is
// given up.
void factor_forward(const Sys& y, PcgWork& w, int npcond, float relax, Unit& out, int& SOLVEERR) {
  const Geo& g = y.g;
  float* __restrict const piv = w.PCGMICDIAG.data();
  double* const v = y.vec;
  double* __restrict const ri = y.ri;
  const float* cr = y.cr;
  const float* cc = y.cc;
  const float* cv = y.cv;
  for (idx n = 0; n < g.n; ++n) {
    piv[n] = 0.0f;
    ri[n] = 0.0;
  }
  const bool modified = npcond == 1;
  double delta = 0;
  float q = 0;
  for (;;) {
    bool failed = false;
    for (int k = 1; k <= g.nlay && !failed; ++k)
      for (int i = 1; i <= g.nrow && !failed; ++i)
        for (int j = 1; j <= g.ncol; ++j) {
          const idx n = (idx(k - 1) * g.nrow + (i - 1)) * g.nc + (j - 1);
          if (!y.act[n]) continue;
          const double cu = i > 1 ? cc[n - g.nc] : 0.0f, ru = i > 1 ? ri[n - g.nc] : 0.0;
          const double cl = j > 1 ? cr[n - 1] : 0.0f, rl = j > 1 ? ri[n - 1] : 0.0;
          const double ca = k > 1 ? cv[n - g.nrc] : 0.0f, ra = k > 1 ? ri[n - g.nrc] : 0.0;
          const double cd = i < g.nrow ? cc[n] : 0.0f;
          const double cri = j < g.ncol ? cr[n] : 0.0f;
          const double cb = k < g.nlay ? cv[n] : 0.0f;
          double t = y.buff[n];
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
          if (q == 0.0f && pv != 0.0f) q = pv;
          if (double(pv) * double(q) <= 0.0) {
            failed = true;
            break;
          }
          piv[n] = pv;
          ri[n] = 1.0 / pv;
        }
    if (!failed) return;
    delta = 1.5 * delta + 0.001;
    if (delta > 0.5) {
      fput(out, "/,\" MATRIX IS SEVERELY NON-DIAGONALLY DOMINANT.  CHECK\",\" INPUT FILES.\",/,"
                "\" -- STOP EXECUTION (PCG7AP)\"");
      SOLVEERR = 1;
      USTOPMSG(" ");
    }
  }
}

// ---- printout --------------------------------------------------------------------

// One table of maxima: entries [first, last] (1-based), five per group.
void print_table(Unit& out, const Array<float>& val, const Array<int>& loc, const Array<int>& firstit, int first,
                 int last, bool head, bool all, bool wide) {
  std::string title = head ? (all ? "MAXIMUM HEAD CHANGE FOR EACH ITERATION" : "MAXIMUM HEAD CHANGE FOR LAST ITER1 ITERATIONS")
                           : (all ? "MAXIMUM RESIDUAL FOR EACH ITERATION" : "MAXIMUM RESIDUAL FOR LAST ITER1 ITERATIONS");
  const char* col = head ? "\"   HEAD CHANGE \"" : "\"   RESIDUAL    \"";
  if (all)
    fput(out, "1X,/,1X,A,\" (1 INDICATES THE FIRST INNER ITERATION):\"", title);
  else
    fput(out, "1X,/,1X,A,/,1X,\"(1 INDICATES THE FIRST INNER ITERATION):\"", title);
  fput(out, std::string("/,1X,5(") + col + "),/,1X,5(\"  LAYER,ROW,COL\"),/,1X,75(\"-\")");
  for (int g0 = first; g0 <= last; g0 += 5) {
    const int cnt = std::min(5, last - g0 + 1);
    const std::string c = std::to_string(cnt);
    FormatWriter wv(Format::get(wide ? c + "(4X,I1,G12.4,2X)" : c + "(2X,I1,G12.4)"));
    FormatWriter wl(Format::get(wide ? "1X," + c + "(\"  (\",I3,\",\",I5,\",\",I5,\")\")"
                                     : "1X," + c + "(\"  (\",I3,\",\",I3,\",\",I3,\")\")"));
    for (int e = g0; e < g0 + cnt; ++e) {
      wv.put(FmtArg(firstit(e)));
      wv.put(FmtArg(val(e)));
      wl.put(FmtArg(loc(1, e)));
      wl.put(FmtArg(loc(2, e)));
      wl.put(FmtArg(loc(3, e)));
    }
    fwrite_unit(out, wv.finish());
    fwrite_unit(out, wl.finish());
  }
}

// SPCG7PRINTCHG: the tables of the largest head changes and residuals of the
// time step.  Print mode 0: every entry; any other mode: the last ITER1.
void SPCG7PRINTCHG(const PcgWork& w, int ITER1, int ntot, int LISTUNIT, int NPCOND, float B, int mode, int NCOL,
                   int NROW) {
  Unit& out = units().output(LISTUNIT);
  if (NPCOND == 2) fput(out, "1X,/,1X,\"B OF THE POLYNOMIAL PRECONDITIONING METHOD:\",E13.4", B);
  const int last = std::min<int>(ntot, static_cast<int>(w.PCGMAXDH.size()));
  const bool all = mode == 0;
  const int first = all ? 1 : std::max(last - ITER1, 0) + 1;
  const bool wide = all && (NCOL > 999 || NROW > 999);
  print_table(out, w.PCGMAXDH, w.PCGMAXDHLOC, w.PCGFIRSTIT, first, last, true, all, wide);
  print_table(out, w.PCGMAXRES, w.PCGMAXRESLOC, w.PCGFIRSTIT, first, last, false, all, false);
  fput(out, "1X,/,1X");
}


// ---- set-up of one call --------------------------------------------------------------

// Faces of every no-flow cell to 0 (before any residual is formed, so that no
// cell sees a no-flow neighbour through a face that is cleared later in the
// pass), DIAGCOEF, RHSTERM and the residual of the cell to 0.
void clear_noflow(const Sys& y) {
  const Geo& g = y.g;
  for (idx n = 0; n < g.n; ++n) {
    if (y.ibound[n] != 0) continue;
    y.cr[n] = 0.0f;
    y.cc[n] = 0.0f;
    if (n < g.n - g.nrc) y.cv[n] = 0.0f;
    if (n >= 1) y.cr[n - 1] = 0.0f;
    if (n >= g.nc) y.cc[n - g.nc] = 0.0f;
    if (n >= g.nrc) y.cv[n - g.nrc] = 0.0f;
    y.diag[n] = 0.0;
    y.rhs[n] = 0.0;
    y.buff[n] = 0.0f;
  }
}

// The residual of every cell that takes part, isolated cells eliminated,
// grid-edge faces cleared, the full diagonal in scaled mode.  Returns the
// largest |residual| over the cells with IBOUND not 0.
float assemble(const Sys& y, const PcgControls& ctl, const PcgCall& call, bool scaled, Unit& out, PcgStatus& st) {
  const Geo& g = y.g;
  float bigr = 0;
  for (int k = 1; k <= g.nlay; ++k)
    for (int i = 1; i <= g.nrow; ++i)
      for (int j = 1; j <= g.ncol; ++j) {
        const idx n = (idx(k - 1) * g.nrow + (i - 1)) * g.nc + (j - 1);
        if (y.ibound[n] == 0) continue;
        const double h = y.hnew[n];
        const float cu = i > 1 ? y.cc[n - g.nc] : 0.0f;
        const float cd = i < g.nrow ? y.cc[n] : 0.0f;
        const float cl = j > 1 ? y.cr[n - 1] : 0.0f;
        const float crr = j < g.ncol ? y.cr[n] : 0.0f;
        const float ca = k > 1 ? y.cv[n - g.nrc] : 0.0f;
        const float cb = k < g.nlay ? y.cv[n] : 0.0f;
        // A face of 0 carries no flow, whatever head the neighbour holds.
        const double tu = cu != 0.0f ? cu * (y.hnew[n - g.nc] - h) : 0.0;
        const double td = cd != 0.0f ? cd * (y.hnew[n + g.nc] - h) : 0.0;
        const double tl = cl != 0.0f ? cl * (y.hnew[n - 1] - h) : 0.0;
        const double tr = crr != 0.0f ? crr * (y.hnew[n + 1] - h) : 0.0;
        const double ta = ca != 0.0f ? ca * (y.hnew[n - g.nrc] - h) : 0.0;
        const double tb = cb != 0.0f ? cb * (y.hnew[n + g.nrc] - h) : 0.0;
        if (i == g.nrow) y.cc[n] = 0.0f;
        if (j == g.ncol) y.cr[n] = 0.0f;
        // Isolated: no face at all (and, with IHCOFADD, no storage or
        // head-dependent term either).
        const bool nofaces = cu == 0.0f && cd == 0.0f && cl == 0.0f && crr == 0.0f && ca == 0.0f && cb == 0.0f;
        if (nofaces && (ctl.IHCOFADD == 0 || y.diag[n] == 0.0)) {
          y.ibound[n] = 0;
          y.hnew[n] = call.DRYHEAD;
          y.diag[n] = 0.0;
          y.rhs[n] = 0.0;
          y.buff[n] = 0.0f;
          ++st.eliminated;
          fput(out, "/,\" ISOLATED CELL IS BEING ELIMINATED (LAYER,ROW,COL):\",3I6,\" (PCG7AP)\"", k, i, j);
          continue;
        }
        const double r = y.rhs[n] - tu - td - tl - tr - ta - tb - h * y.diag[n];
        if (std::fabs(r) > std::fabs(double(bigr))) bigr = static_cast<float>(r);
        if (scaled) y.diag[n] = y.diag[n] - (double(cu) + ca) - cd - cl - crr - cb;
        y.buff[n] = y.ibound[n] < 0 ? 0.0f : static_cast<float>(r);
      }
  return bigr;
}

// Scale the system to unit diagonal (scaled mode): s = sqrt(-diagonal) of
// every cell that takes part, kept in `ri`.
void scale(const Sys& y, Unit& out, int& SOLVEERR) {
  const Geo& g = y.g;
  for (idx n = 0; n < g.n; ++n) {
    y.ri[n] = 0.0;
    if (y.ibound[n] == 0) continue;
    const double md = -y.diag[n];
    if (!(md > 0.0) || !std::isfinite(md)) {
      int k, i, j;
      g.where(n, k, i, j);
      fput(out, "/,\" THE MATRIX CANNOT BE SCALED: THE DIAGONAL IS NOT NEGATIVE AT (LAYER,ROW,COL):\",3I6,/,"
                "\" CHECK INPUT FILES. -- STOP EXECUTION (PCG7AP)\"", k, i, j);
      SOLVEERR = 1;
      USTOPMSG(" ");
    }
    y.ri[n] = std::sqrt(md);
  }
  for (idx n = 0; n < g.n; ++n) {
    if (y.ibound[n] == 0) continue;
    const double s = y.ri[n];
    if (y.cc[n] > 0.0f && n < g.n - g.nc) y.cc[n] = static_cast<float>(y.cc[n] / (y.ri[n + g.nc] * s));
    if (y.cr[n] > 0.0f) y.cr[n] = static_cast<float>(y.cr[n] / (y.ri[n + 1] * s));
    if (y.cv[n] > 0.0f && n < g.n - g.nrc) y.cv[n] = static_cast<float>(y.cv[n] / (y.ri[n + g.nrc] * s));
    // Specified heads are not part of the scaled unknowns: they stay exact.
    if (y.ibound[n] > 0) y.hnew[n] = y.hnew[n] * s;
    y.buff[n] = static_cast<float>(y.buff[n] / s);
  }
}

void unscale(const Sys& y) {
  const Geo& g = y.g;
  for (idx n = 0; n < g.n; ++n) {
    if (y.ibound[n] == 0) continue;
    const double s = y.ri[n];
    if (n < g.n - g.nc && y.cc[n] > 0.0f) y.cc[n] = static_cast<float>(y.ri[n + g.nc] * s * y.cc[n]);
    if (n < g.n - 1 && y.cr[n] > 0.0f) y.cr[n] = static_cast<float>(y.ri[n + 1] * s * y.cr[n]);
    if (n < g.n - g.nrc && y.cv[n] > 0.0f) y.cv[n] = static_cast<float>(y.ri[n + g.nrc] * s * y.cv[n]);
    if (y.ibound[n] > 0) y.hnew[n] = y.hnew[n] / s;
  }
}

// The residual of every active cell recomputed from the heads, in double
// precision, into BUFF (scaled mode: of the scaled system), with the largest
// |residual| in head units placed in mx.  The residual the iterations carry
// in single precision drifts from the true one; a call that ends on it
// checks it here first.
void replace_residual(const Sys& y, bool scaled, idx first_active, Maxima& mx) {
  const Geo& g = y.g;
  const double* const s = y.ri;
  mx.bigr = 0;
  mx.bigr_abs = 0;
  mx.rcell = first_active;
  // A neighbour's unknown: scaled heads for active cells, s * head for the
  // specified heads, which stay unscaled.
  auto unknown = [&](idx n) { return scaled && y.ibound[n] < 0 ? s[n] * y.hnew[n] : y.hnew[n]; };
  for (int k = 1; k <= g.nlay; ++k)
    for (int i = 1; i <= g.nrow; ++i)
      for (int j = 1; j <= g.ncol; ++j) {
        const idx n = (idx(k - 1) * g.nrow + (i - 1)) * g.nc + (j - 1);
        if (!y.act[n]) continue;
        const double h = y.hnew[n];
        double r;
        if (scaled) {
          r = y.rhs[n] / s[n] + h;
          if (i > 1 && y.cc[n - g.nc] != 0.0f) r -= y.cc[n - g.nc] * unknown(n - g.nc);
          if (i < g.nrow && y.cc[n] != 0.0f) r -= y.cc[n] * unknown(n + g.nc);
          if (j > 1 && y.cr[n - 1] != 0.0f) r -= y.cr[n - 1] * unknown(n - 1);
          if (j < g.ncol && y.cr[n] != 0.0f) r -= y.cr[n] * unknown(n + 1);
          if (k > 1 && y.cv[n - g.nrc] != 0.0f) r -= y.cv[n - g.nrc] * unknown(n - g.nrc);
          if (k < g.nlay && y.cv[n] != 0.0f) r -= y.cv[n] * unknown(n + g.nrc);
        } else {
          r = y.rhs[n];
          if (i > 1 && y.cc[n - g.nc] != 0.0f) r -= y.cc[n - g.nc] * (y.hnew[n - g.nc] - h);
          if (i < g.nrow && y.cc[n] != 0.0f) r -= y.cc[n] * (y.hnew[n + g.nc] - h);
          if (j > 1 && y.cr[n - 1] != 0.0f) r -= y.cr[n - 1] * (y.hnew[n - 1] - h);
          if (j < g.ncol && y.cr[n] != 0.0f) r -= y.cr[n] * (y.hnew[n + 1] - h);
          if (k > 1 && y.cv[n - g.nrc] != 0.0f) r -= y.cv[n - g.nrc] * (y.hnew[n - g.nrc] - h);
          if (k < g.nlay && y.cv[n] != 0.0f) r -= y.cv[n] * (y.hnew[n + g.nrc] - h);
          r -= h * y.diag[n];
        }
        y.buff[n] = static_cast<float>(r);
        mx.res(n, scaled ? r * s[n] : r);
      }
}

// Bound of the largest eigenvalue of the scaled matrix.
float eigen_bound(const Sys& y) {
  const Geo& g = y.g;
  float b = 0;
  for (int k = 1; k <= g.nlay; ++k)
    for (int i = 1; i <= g.nrow; ++i)
      for (int j = 1; j <= g.ncol; ++j) {
        const idx n = (idx(k - 1) * g.nrow + (i - 1)) * g.nc + (j - 1);
        if (y.ibound[n] <= 0) continue;
        const float cu = i > 1 ? y.cc[n - g.nc] : 0.0f;
        const float cd = i < g.nrow ? y.cc[n] : 0.0f;
        const float cl = j > 1 ? y.cr[n - 1] : 0.0f;
        const float crr = j < g.ncol ? y.cr[n] : 0.0f;
        const float ca = k > 1 ? y.cv[n - g.nrc] : 0.0f;
        const float cb = k < g.nlay ? y.cv[n] : 0.0f;
        const float t = std::fabs(cu) + std::fabs(cd) + std::fabs(cl) + std::fabs(crr) + std::fabs(ca) + std::fabs(cb) + 1.0f;
        if (t > b) b = t;
      }
  return b;
}

template <class T>
Array<T> allocate(int n1, int n2, int n3, const char* what) {
  try {
    return Array<T>::make(n1, n2, n3);
  } catch (const std::bad_alloc&) {
    stop_with_spaced_message(units().listing(), std::string("not enough memory for the work arrays of ") + what);
  }
}

}  // namespace

// ---- work arrays -----------------------------------------------------------------

void pcg_allocate_work(PcgWork& w, int ncol, int nrow, int nlay, int npcond, int mxiter, int nrecords,
                       const char* what) {
  assert(ncol >= 1 && nrow >= 1 && nlay >= 1 && nrecords >= 0);
  w.PCGVEC = allocate<double>(ncol, nrow, nlay, what);
  w.PCGZVEC = allocate<double>(ncol, nrow, nlay, what);
  w.PCGDIRVEC = allocate<double>(ncol, nrow, nlay, what);
  w.PCGHEADPREV = mxiter > 1 ? allocate<double>(ncol, nrow, nlay, what) : allocate<double>(1, 1, 1, what);
  w.PCGMICDIAG = allocate<float>(ncol, nrow, nlay, what);
  w.PCGHCOFSAVE = npcond == 2 ? allocate<float>(ncol, nrow, nlay, what) : allocate<float>(1, 1, 1, what);
  w.PCGMAXDH = allocate<float>(nrecords, 1, 1, what);
  w.PCGMAXDHLOC = allocate<int>(3, nrecords, 1, what);
  w.PCGMAXRES = allocate<float>(nrecords, 1, 1, what);
  w.PCGMAXRESLOC = allocate<int>(3, nrecords, 1, what);
  w.PCGFIRSTIT = allocate<int>(nrecords, 1, 1, what);
  w.pivinv = allocate<double>(ncol, nrow, nlay, what);
  w.active = allocate<std::uint8_t>(ncol, nrow, nlay, what);
  w.PCGITERTOT = 0;
}

// ---- the solve ---------------------------------------------------------------------

PcgStatus pcg_solve(const PcgSystem& sys, PcgControls& ctl, PcgWork& w, const PcgCall& call, int& SOLVEERR) {
  const Geo g(sys.NCOL, sys.NROW, sys.NLAY);
  [[maybe_unused]] const std::size_t ncells = static_cast<std::size_t>(g.n);
  assert(sys.HNEW.size() == ncells && sys.IBOUND.size() == ncells && sys.CONDROW.size() == ncells &&
         sys.CONDCOL.size() == ncells && sys.CONDLAY.size() == ncells && sys.DIAGCOEF.size() == ncells &&
         sys.RHSTERM.size() == ncells && sys.BUFF.size() == ncells);
  assert(w.PCGVEC.size() == ncells && w.pivinv.size() == ncells && w.active.size() == ncells);
  assert(call.MXITER <= 1 || w.PCGHEADPREV.size() == ncells);
  assert(ctl.ITER1 >= 1);
  Unit& out = units().output(call.LISTUNIT);
  PcgStatus st;

  // Damping, relaxation, scaled mode.
  const float d = call.SSFLAG != 0 ? ctl.DAMPPCG : ctl.DAMPPCGT;
  const bool damping = call.MXITER > 1;
  if (ctl.NPCOND != 1) ctl.RELAX = 1.0f;
  const bool scaled = ctl.NPCOND == 2;
  assert(!scaled || w.PCGHCOFSAVE.size() == ncells);

  Sys y{g,
        sys.HNEW.data(),
        sys.IBOUND.data(),
        sys.CONDROW.data(),
        sys.CONDCOL.data(),
        sys.CONDLAY.data(),
        sys.DIAGCOEF.data(),
        sys.RHSTERM.data(),
        sys.BUFF.data(),
        w.PCGVEC.data(),
        w.PCGZVEC.data(),
        w.PCGDIRVEC.data(),
        w.pivinv.data(),
        w.active.data()};

  if (scaled)
    for (idx n = 0; n < g.n; ++n) w.PCGHCOFSAVE[n] = static_cast<float>(y.diag[n]);
  w.PCGVEC.fill(0.0);
  w.PCGZVEC.fill(0.0);
  w.PCGDIRVEC.fill(0.0);
  if (damping) std::copy(sys.HNEW.begin(), sys.HNEW.end(), w.PCGHEADPREV.data());

  // Assembly.
  clear_noflow(y);
  const float bigr0 = assemble(y, ctl, call, scaled, out, st);
  idx first_active = 0;
  bool any_active = false;
  for (idx n = 0; n < g.n; ++n) {
    w.active[n] = y.ibound[n] > 0 ? 1 : 0;
    if (!any_active && y.ibound[n] > 0) {
      first_active = n;
      any_active = true;
    }
  }

  auto restore_diag = [&] {
    if (scaled)
      for (idx n = 0; n < g.n; ++n) y.diag[n] = w.PCGHCOFSAVE[n];
  };

  // The heads at entry solve the system exactly.
  if (ctl.IHCOFADD != 0 && bigr0 == 0.0f) {
    out.write_line(" INITIAL HNEW IS AN EXACT SOLUTION.");
    st.converged = true;
    st.exact_start = true;
    restore_diag();
    return st;
  }

  float c0 = 0, c1 = 0, c2 = 0, B = 0;
  if (scaled) {
    scale(y, out, SOLVEERR);
    B = ctl.NBPOL == 2 ? 2.0f : eigen_bound(y);
    c2 = 2.25f * B;
    c1 = 1.6875f * B * B;
    c0 = 0.46875f * B * B * B;
  }

  // Inner iterations.
  if (call.STEPITER == 1) w.PCGITERTOT = 0;
  const int capacity = static_cast<int>(w.PCGMAXDH.size());
  bool conv = false, inner_closed = false, restart = false;
  int iter = 0;
  double rho_prev = 0;
  Maxima mx;
  float bigh = 0, bigr = 0;
  for (;;) {
    ++iter;
    ++w.PCGITERTOT;

    // Preconditioned residual z and rho = r.z.
    double rho = 0;
    if (scaled) {
      for (idx n = 0; n < g.n; ++n) y.vec[n] = y.buff[n];
      SPCG7PRECOND(y, y.vec, y.z, c2);
      SPCG7PRECOND(y, y.z, y.vec, c1);
      SPCG7PRECOND(y, y.vec, y.z, c0);
      for (idx n = 0; n < g.n; ++n) rho += static_cast<double>(y.buff[n]) * y.z[n];
    } else {
      if (iter == 1) {
        factor_forward(y, w, ctl.NPCOND, ctl.RELAX, out, SOLVEERR);
      } else if (restart) {
        Maxima unused;
        sweep_forward<false>(y, 0.0, unused);
      }
      rho = sweep_backward(y);
    }

    // Search direction (anew after the residual was replaced) and matrix
    // product.
    const bool fresh = iter == 1 || restart;
    restart = false;
    const double beta = (fresh || rho_prev == 0.0) ? 0.0 : rho / rho_prev;
    const double pi = sweep_direction_product(y, fresh, beta, scaled);
    double alpha;
    if (pi == 0.0) {
      // With r = 0 there is nothing left to do: a zero step, no failure.
      if (call.MXITER == 1 && rho != 0.0) {
        fput(out, "/,\" CONJUGATE-GRADIENT METHOD FAILED.\",\" SET MXITER GREATER THAN ONE AND TRY AGAIN.  STOP EXECUTION\"");
        SOLVEERR = 1;
        USTOPMSG(" ");
      }
      alpha = rho == 0.0 ? 0.0 : 1.0;
    } else {
      alpha = rho / pi;
    }

    // Update with the maxima; the forward substitution of the next
    // iteration rides along when there can be one.
    const bool dampres = damping && iter == 1 && d != 1.0f;
    mx = Maxima{};
    mx.hcell = mx.rcell = first_active;
    if (!scaled && iter < ctl.ITER1)
      sweep_update_forward(y, alpha, d, dampres, mx);
    else
      sweep_update(y, alpha, d, dampres, scaled, mx);
    bigh = mx.bigh;
    bigr = mx.bigr;
    if (damping) {
      bigh = bigh * d;
      if (!dampres) bigr = bigr * d;
    }

    // Closure.  With MXITER = 1 no later call checks the heads, so the
    // residual the criterion passed is recomputed from them; when it fails
    // there, the iterations go on from the true residual.
    bool closed = std::fabs(bigh) <= ctl.PCGHDCLOSE && std::fabs(bigr) <= ctl.RCLOSE;
    if (closed && call.MXITER == 1) {
      replace_residual(y, scaled, first_active, mx);
      bigr = mx.bigr;
      closed = std::fabs(bigr) <= ctl.RCLOSE;
      restart = !closed;
    }
    if (closed) {
      if (call.MXITER == 1 || iter == 1) conv = true;
      inner_closed = true;
    }
    if (ctl.IHCOFADD != 0 && bigr == 0.0f) {
      out.write_line(" HNEW FOR CURRENT INNER ITERATION IS AN EXACT SOLUTION.");
      inner_closed = true;
    }

    // Record.
    if (w.PCGITERTOT <= capacity) {
      const int pos = w.PCGITERTOT;
      int k, i, j;
      g.where(mx.hcell, k, i, j);
      w.PCGMAXDH(pos) = bigh;
      w.PCGMAXDHLOC(1, pos) = k;
      w.PCGMAXDHLOC(2, pos) = i;
      w.PCGMAXDHLOC(3, pos) = j;
      g.where(mx.rcell, k, i, j);
      w.PCGMAXRES(pos) = bigr;
      w.PCGMAXRESLOC(1, pos) = k;
      w.PCGMAXRESLOC(2, pos) = i;
      w.PCGMAXRESLOC(3, pos) = j;
      w.PCGFIRSTIT(pos) = iter == 1 ? 1 : 0;
    }

    const bool leave = call.MXITER == 1 ? (conv || iter >= ctl.ITER1) : (inner_closed || iter >= ctl.ITER1);
    if (leave) break;
    rho_prev = rho;
  }

  if (scaled) unscale(y);
  if (damping && d != 1.0f) {
    const double* prev = w.PCGHEADPREV.data();
    for (idx n = 0; n < g.n; ++n)
      if (w.active[n]) y.hnew[n] = prev[n] * (1.0 - d) + y.hnew[n] * d;
  }

  // Summary of the time step.
  if (conv || call.STEPITER == call.MXITER) {
    const int prtint = ctl.PCGPRTINT >= 1 ? ctl.PCGPRTINT : 999;
    if (ctl.PCGPRTMODE < 2) {
      if (call.KSTP == 1) fput(out, "1X,/,1X");
      fput(out, "I6,\" CALLS TO PCG ROUTINE FOR TIME STEP\",I4,\" IN STRESS PERIOD \",I4,/,I6,\" TOTAL ITERATIONS\"",
           call.STEPITER, call.KSTP, call.KPER, w.PCGITERTOT);
      if (ctl.PCGPRTMODE < 1 && (!conv || call.KSTP == call.NSTEPS || call.KSTP % prtint == 0))
        SPCG7PRINTCHG(w, ctl.ITER1, w.PCGITERTOT, call.LISTUNIT, ctl.NPCOND, B, ctl.PCGPRTMODE, g.ncol, g.nrow);
    } else if (ctl.PCGPRTMODE == 3 && !conv) {
      SPCG7PRINTCHG(w, ctl.ITER1, w.PCGITERTOT, call.LISTUNIT, ctl.NPCOND, B, 0, g.ncol, g.nrow);
    }
    w.PCGITERTOT = 0;
  }
  restore_diag();

  st.converged = conv;
  st.iterations = iter;
  st.bigh = bigh;
  st.bigr = bigr;
  g.where(mx.hcell, st.bigh_lay, st.bigh_row, st.bigh_col);
  g.where(mx.rcell, st.bigr_lay, st.bigr_row, st.bigr_col);
  return st;
}

// ---- the package on the shared model data -------------------------------------------

void SPCG7SAVEPTR(int GRIDNUM) { PCGSAVE.save(GRIDNUM); }
void SPCG7SETPTR(int GRIDNUM) { PCGSAVE.restore(GRIDNUM); }

void PCG7DEALLOC(int GRIDNUM) {
  SPCG7SETPTR(GRIDNUM);
  PCGSAVE.release(GRIDNUM);
}

void PCG7AR(int IN, int& MXITER, int GRIDNUM) {
  PCGDATA& data = PCGSAVE.create();
  PcgControls& c = data.ctl;
  const ModelGlobal& g = gbl();
  const int iout = g.LISTUNIT;
  Unit& out = units().output(iout);
  fput(out, "1X,/,1X,\"PCG -- CONJUGATE-GRADIENT SOLUTION PACKAGE\",\", VERSION 7, 5/2/2005\"");

  // First line: MXITER, ITER1, NPCOND and the optional IHCOFADD.
  std::string line;
  USKIPCOMMENTS(IN, iout, line);
  Unit& u = *units().get(IN);
  const std::string where1 = u.describe();
  WordReader words(line, IN, iout);
  MXITER = words.next_int();
  c.ITER1 = words.next_int();
  c.NPCOND = words.next_int();
  c.IHCOFADD = words.next_int_silent();
  fput(out, "\" MAXIMUM OF \",I6,\" CALLS OF SOLUTION ROUTINE\",/,"
            "\" MAXIMUM OF \",I6,\" INTERNAL ITERATIONS PER CALL TO SOLUTION ROUTINE\",/,"
            "\" MATRIX PRECONDITIONING TYPE :\",I5",
       MXITER, c.ITER1, c.NPCOND);
  if (c.IHCOFADD != 0)
    fput(out, "\" IHCOFADD option -- When an active cell is surrounded \",\"by dry cells, convert\",/,"
              "\" the cell to dry only if storage and head-dependent boundary \",\"flow are 0.\"");

  // Every call makes at least one inner iteration, and every time step at
  // least one call; the records hold ITER1 * MXITER entries.
  if (MXITER < 1)
    stop_with_spaced_message(out, where1 + ": MXITER, the maximum number of calls of the solution routine, must be at least 1, but is " +
                       std::to_string(MXITER));
  if (c.ITER1 < 1)
    stop_with_spaced_message(out, where1 + ": ITER1, the maximum number of inner iterations per call, must be at least 1, but is " +
                       std::to_string(c.ITER1));
  const std::int64_t nrec = std::int64_t{c.ITER1} * MXITER;
  if (nrec > std::numeric_limits<std::int32_t>::max())
    stop_with_spaced_message(out, where1 + ": ITER1 x MXITER = " + std::to_string(nrec) +
                       " inner iterations per time step are more than can be recorded");
  pcg_allocate_work(data.work, g.NCOL, g.NROW, g.NLAY, c.NPCOND, MXITER, static_cast<int>(nrec), "the PCG solver");

  // Second line, free format: closure criteria, relaxation, polynomial
  // parameter, printout controls and damping; a negative damping means an
  // eighth value, the transient damping, follows on the same line.
  UnitLines src(u);
  const long before = u.line_number();
  int nbpol = 0, prtint = 0, prtmode = 0;
  float hclose = 0, rclose = 0, relax = 0, damp = 0, dampt = 0;
  // The seven values of the line, and the transient damping as an eighth
  // when the steady one is negative.
  const auto read_line = [&](bool with_transient) {
    FreeReader fr(src);
    fr.read(hclose);
    fr.read(rclose);
    fr.read(relax);
    fr.read(nbpol);
    fr.read(prtint);
    fr.read(prtmode);
    fr.read(damp);
    if (with_transient) fr.read(dampt);
    fr.finish();
  };
  read_line(false);
  if (damp < 0.0f) {
    while (u.line_number() > before) u.backspace();
    read_line(true);
    damp = -damp;
    if (dampt == 0.0f) dampt = 1.0f;
  } else {
    if (damp == 0.0f) damp = 1.0f;
    dampt = damp;
  }
  const std::string where2 = u.describe();
  if (prtint < 1) prtint = 999;
  c.PCGHDCLOSE = hclose;
  c.RCLOSE = rclose;
  c.RELAX = relax;
  c.NBPOL = nbpol;
  c.PCGPRTINT = prtint;
  c.PCGPRTMODE = prtmode;
  c.DAMPPCG = damp;
  c.DAMPPCGT = dampt;

  fput(out, "1X,/,/,/,36X,\"SOLUTION BY THE CONJUGATE-GRADIENT METHOD\",/,35X,43(\"-\")");
  fput(out, "20X,\"MAXIMUM NUMBER OF CALLS TO PCG ROUTINE =\",I9", MXITER);
  fput(out, "24X,\"MAXIMUM ITERATIONS PER CALL TO PCG =\",I9", c.ITER1);
  fput(out, "31X,\"MATRIX PRECONDITIONING TYPE =\",I9", c.NPCOND);
  if (c.NPCOND == 2) fput(out, "54X,\"THE MATRIX WILL BE SCALED\"");
  fput(out, "8X,\"RELAXATION FACTOR (ONLY USED WITH\",\" PRECOND. TYPE 1) =\",E15.5,/,"
            "1X,\"PARAMETER OF POLYNOMIAL PRECOND.\",\" = 2 (2) OR IS CALCULATED :\",I9",
       c.RELAX, c.NBPOL);
  fput(out, "25X,\"HEAD CHANGE CRITERION FOR CLOSURE =\",E15.5", c.PCGHDCLOSE);
  fput(out, "21X,\"RESIDUAL CHANGE CRITERION FOR CLOSURE =\",E15.5", c.RCLOSE);
  fput(out, "12X,\"PCG HEAD AND RESIDUAL CHANGE PRINTOUT INTERVAL =\",I9,/,"
            "5X,\"PRINTING FROM SOLVER IS LIMITED(1) OR SUPPRESSED (>1) =\",I9",
       c.PCGPRTINT, c.PCGPRTMODE);
  fput(out, "28X,\"STEADY-STATE DAMPING PARAMETER =\",E15.5,/,31X,\"TRANSIENT DAMPING PARAMETER =\",E15.5", c.DAMPPCG,
       c.DAMPPCGT);

  // Values the solve cannot work with.
  auto positive = [&](float v, const char* what) {
    if (!(v > 0.0f) || !std::isfinite(v))
      stop_with_spaced_message(out, where2 + ": " + what + " must be a number greater than 0, but is " + value_text(v));
  };
  positive(c.PCGHDCLOSE, "the head change criterion for closure (PCGHDCLOSE)");
  positive(c.RCLOSE, "the residual criterion for closure (RCLOSE)");
  if (c.NPCOND == 1 && !(c.RELAX >= 0.0f && c.RELAX <= 1.0f))
    stop_with_spaced_message(out, where2 + ": the relaxation factor (RELAX) must be from 0 to 1, but is " + value_text(c.RELAX));
  auto damping = [&](float v, const char* what) {
    if (!(v > 0.0f && v <= 1.0f))
      stop_with_spaced_message(out, where2 + ": " + what + " must be greater than 0 and at most 1, but is " + value_text(v));
  };
  damping(c.DAMPPCG, "the steady-state damping factor (DAMPPCG)");
  damping(c.DAMPPCGT, "the transient damping factor (DAMPPCGT)");

  data.work.PCGITERTOT = 0;
  SPCG7SAVEPTR(GRIDNUM);
}

PcgStatus PCG7AP(int STEPITER, int& CONVFLAG, int KSTP, int KPER, int& SOLVEERR, int GRIDNUM) {
  SPCG7SETPTR(GRIDNUM);
  PCGDATA& data = pcg();
  ModelGlobal& g = gbl();
  PcgSystem sys;
  sys.NCOL = g.NCOL;
  sys.NROW = g.NROW;
  sys.NLAY = g.NLAY;
  sys.HNEW = g.HNEW.flat();
  sys.IBOUND = g.IBOUND.flat();
  sys.CONDROW = g.CONDROW.flat();
  sys.CONDCOL = g.CONDCOL.flat();
  sys.CONDLAY = g.CONDLAY.flat();
  sys.DIAGCOEF = g.DIAGCOEF.flat();
  sys.RHSTERM = g.RHSTERM.flat();
  sys.BUFF = g.BUFF.flat();
  PcgCall call;
  call.STEPITER = STEPITER;
  call.MXITER = g.MXITER;
  call.KSTP = KSTP;
  call.KPER = KPER;
  call.NSTEPS = g.NSTEPS(KPER);
  call.SSFLAG = g.SSFLAG(KPER);
  call.DRYHEAD = bas().DRYHEAD;
  call.LISTUNIT = g.LISTUNIT;
  CONVFLAG = 0;
  const PcgStatus st = pcg_solve(sys, data.ctl, data.work, call, SOLVEERR);
  CONVFLAG = st.converged ? 1 : 0;
  return st;
}

}  // namespace pel
