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
// every face of a no-flow cell is 0, so inside a layer the loops run over
// flat ranges without tests on rows, columns or IBOUND: a range of cell
// numbers is split only where a neighbour number would leave 1..NCELLS (the
// first and last cell, row and layer), and each piece runs a kernel compiled
// for the neighbours it has.  Cells outside the factor have a reciprocal
// pivot of 0 and a zero residual, so they contribute nothing to the
// substitutions and sums.  One incomplete-Cholesky iteration then makes three
// sweeps: (1) backward substitution with the dot product r.z, (2) new search
// direction and matrix product with p.Ap, (3) head and residual update with
// the maxima, fused with the forward substitution of the next iteration.
// Divisions by a pivot are multiplications by its reciprocal, and the
// substitution sums take the term along the row last, so that the recurrence
// from one cell to the next is one multiply and one subtract.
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

#include "basic/global.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

using idx = std::ptrdiff_t;

Unit& listing_of(int iout) {
  Unit* u = iout > 0 ? units().get(iout) : nullptr;
  return u ? *u : units().listing();
}

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", v);
  return buf;
}

[[noreturn]] void stop_with(Unit& out, const std::string& message) {
  fput(out, "1X,/,1X,A", message);
  USTOPMSG(" ");
}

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

// Four doubles at a time in the hot loops (two SSE registers each on the
// baseline x86-64 target); the helpers are inlined, so no vector crosses a
// call boundary.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double v4d __attribute__((vector_size(32)));
typedef float v4f __attribute__((vector_size(16)));
inline v4d ld4(const double* a) {
  v4d v;
  std::memcpy(&v, a, sizeof v);
  return v;
}
inline void st4(double* a, v4d v) { std::memcpy(a, &v, sizeof v); }
inline v4d ldf4(const float* a) {
  v4f f;
  std::memcpy(&f, a, sizeof f);
  return __builtin_convertvector(f, v4d);
}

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

  [[gnu::noinline]] void head(idx n, double value) {
    const float v = static_cast<float>(value);
    const double a = std::fabs(static_cast<double>(v));
    if (a > bigh_abs || (a == bigh_abs && n < hcell)) {
      bigh = v;
      bigh_abs = a;
      hcell = n;
    }
  }
  [[gnu::noinline]] void res(idx n, double value) {
    const float v = static_cast<float>(value);
    const double a = std::fabs(static_cast<double>(v));
    if (a > bigr_abs || (a == bigr_abs && n < rcell)) {
      bigr = v;
      bigr_abs = a;
      rcell = n;
    }
  }
};

// ---- kernels ----------------------------------------------------------------------
//
// The substitutions are recurrences along each row.  Each row is done in two
// passes: the terms that need only finished rows (the head and residual
// update, the row and layer before or after) four cells at a time, then the
// recurrence along the row alone.

inline v4d abs4(v4d x) { return x < 0.0 ? -x : x; }
inline bool any4(v4d a, double ta, v4d b, double tb) {
  const auto m = (a >= ta) | (b >= tb);
  return (m[0] | m[1] | m[2] | m[3]) != 0;
}
inline v4d round_to_float(v4d x) { return __builtin_convertvector(__builtin_convertvector(x, v4f), v4d); }
inline void stf4(float* a, v4d x) {
  const v4f f = __builtin_convertvector(x, v4f);
  std::memcpy(a, &f, sizeof f);
}

// Update of the row starting at cell a (heads, residual, maxima) and the
// first part of its forward substitution: t = (r - up) - above, into PCGVEC.
// Outside the factor (1/pivot 0) the product counts as 0, so the residual
// of those cells stays 0.  DAMPRES: the tested residual is the one at the
// damped heads, (1-d) r_old + d r_new.
template <bool DAMPRES, bool UP, bool ABOVE>
void forward_row_terms(const Sys& y, idx a, int ncol, double alpha, double d, Maxima& mx) {
  const idx nc = y.g.nc, nrc = y.g.nrc;
  double* __restrict const x = y.hnew + a;
  float* __restrict const r = y.buff + a;
  double* const v = y.vec + a;
  const double* __restrict const p = y.p + a;
  const double* __restrict const ri = y.ri + a;
  const float* __restrict const cc = y.cc + a;
  const float* __restrict const cv = y.cv + a;
  const v4d al = {alpha, alpha, alpha, alpha};
  int j = 0;
  for (; j + 4 <= ncol; j += 4) {
    const v4d delta = al * ld4(p + j);
    st4(x + j, ld4(x + j) + delta);
    const v4d rold = ldf4(r + j);
    const v4d ap = ld4(ri + j) != 0.0 ? ld4(v + j) : 0.0;
    const v4d rn = round_to_float(rold - al * ap);
    stf4(r + j, rn);
    const v4d rt = DAMPRES ? (1.0 - d) * rold + d * rn : rn;
    if (any4(abs4(delta), mx.bigh_abs, abs4(rt), mx.bigr_abs))
      for (int l = 0; l < 4; ++l)
        if (y.act[a + j + l]) {
          mx.head(a + j + l, delta[l]);
          mx.res(a + j + l, rt[l]);
        }
    v4d t = rn;
    if constexpr (UP) t -= (ldf4(cc + j - nc) * ld4(ri + j - nc)) * ld4(v + j - nc);
    if constexpr (ABOVE) t -= (ldf4(cv + j - nrc) * ld4(ri + j - nrc)) * ld4(v + j - nrc);
    st4(v + j, t);
  }
  for (; j < ncol; ++j) {
    const double delta = alpha * p[j];
    x[j] += delta;
    const float rold = r[j];
    const float rn = static_cast<float>(rold - alpha * (ri[j] != 0.0 ? v[j] : 0.0));
    r[j] = rn;
    const double rt = DAMPRES ? (1.0 - d) * rold + d * rn : rn;
    if (y.act[a + j]) {
      if (std::fabs(delta) >= mx.bigh_abs) mx.head(a + j, delta);
      if (std::fabs(rt) >= mx.bigr_abs) mx.res(a + j, rt);
    }
    double t = rn;
    if constexpr (UP) t -= (cc[j - nc] * ri[j - nc]) * v[j - nc];
    if constexpr (ABOVE) t -= (cv[j - nrc] * ri[j - nrc]) * v[j - nrc];
    v[j] = t;
  }
}

// The recurrence of the forward substitution along the row starting at a.
inline void forward_row_chain(const Sys& y, idx a, int ncol) {
  double* const v = y.vec + a;
  const double* __restrict const ri = y.ri + a;
  const float* __restrict const cr = y.cr + a;
  double vl = v[0];
  for (int j = 1; j < ncol; ++j) {
    vl = v[j] - (cr[j - 1] * ri[j - 1]) * vl;
    v[j] = vl;
  }
}

template <bool DAMPRES>
void forward_sweep(const Sys& y, double alpha, double d, Maxima& mx) {
  const Geo& g = y.g;
  for (int l = 1; l <= g.nlay; ++l)
    for (int i = 1; i <= g.nrow; ++i) {
      const idx a = idx(l - 1) * g.nrc + idx(i - 1) * g.nc;
      if (i > 1) {
        if (l > 1) forward_row_terms<DAMPRES, true, true>(y, a, g.ncol, alpha, d, mx);
        else forward_row_terms<DAMPRES, true, false>(y, a, g.ncol, alpha, d, mx);
      } else {
        if (l > 1) forward_row_terms<DAMPRES, false, true>(y, a, g.ncol, alpha, d, mx);
        else forward_row_terms<DAMPRES, false, false>(y, a, g.ncol, alpha, d, mx);
      }
      forward_row_chain(y, a, g.ncol);
    }
}

// First part of the backward substitution of the row starting at a:
// t = (v q - down) - below, q = 1/pivot, into PCGZVEC.
template <bool DOWN, bool BELOW>
void backward_row_terms(const Sys& y, idx a, int ncol) {
  const idx nc = y.g.nc, nrc = y.g.nrc;
  double* __restrict const z = y.z + a;
  const double* const v = y.vec + a;
  const double* __restrict const ri = y.ri + a;
  const float* __restrict const cc = y.cc + a;
  const float* __restrict const cv = y.cv + a;
  int j = 0;
  for (; j + 4 <= ncol; j += 4) {
    const v4d q = ld4(ri + j);
    v4d t = ld4(v + j) * q;
    if constexpr (DOWN) t -= (ldf4(cc + j) * q) * ld4(z + j + nc);
    if constexpr (BELOW) t -= (ldf4(cv + j) * q) * ld4(z + j + nrc);
    st4(z + j, t);
  }
  for (; j < ncol; ++j) {
    const double q = ri[j];
    double t = v[j] * q;
    if constexpr (DOWN) t -= (cc[j] * q) * z[j + nc];
    if constexpr (BELOW) t -= (cv[j] * q) * z[j + nrc];
    z[j] = t;
  }
}

// The recurrence along the row from its last column, with the row's part of
// rho = sum of r z.
inline double backward_row_chain(const Sys& y, idx a, int ncol) {
  double* const z = y.z + a;
  const double* __restrict const ri = y.ri + a;
  const float* __restrict const cr = y.cr + a;
  const float* __restrict const r = y.buff + a;
  double zr = z[ncol - 1];
  double rho = static_cast<double>(r[ncol - 1]) * zr;
  for (int j = ncol - 2; j >= 0; --j) {
    zr = z[j] - (cr[j] * ri[j]) * zr;
    z[j] = zr;
    rho += static_cast<double>(r[j]) * zr;
  }
  return rho;
}

// The backward substitution and rho = sum of r z.
double sweep_backward(const Sys& y) {
  const Geo& g = y.g;
  double rho = 0;
  for (int l = g.nlay; l >= 1; --l)
    for (int i = g.nrow; i >= 1; --i) {
      const idx a = idx(l - 1) * g.nrc + idx(i - 1) * g.nc;
      if (i < g.nrow) {
        if (l < g.nlay) backward_row_terms<true, true>(y, a, g.ncol);
        else backward_row_terms<true, false>(y, a, g.ncol);
      } else {
        if (l < g.nlay) backward_row_terms<false, true>(y, a, g.ncol);
        else backward_row_terms<false, false>(y, a, g.ncol);
      }
      rho += backward_row_chain(y, a, g.ncol);
    }
  return rho;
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
// 0, so p.Ap is the same.  Four cells at a time; p.Ap in four partial sums.
template <unsigned M>
double matvec_open(const Sys& y, idx s, idx e) {
  const idx nc = y.g.nc, nrc = y.g.nrc;
  const double* __restrict const p = y.p;
  double* const ap = y.vec;
  const double* __restrict const dg = y.diag;
  const float* __restrict const cr = y.cr;
  const float* __restrict const cc = y.cc;
  const float* __restrict const cv = y.cv;
  v4d pi4 = {0.0, 0.0, 0.0, 0.0};
  idx n = s;
  for (; n + 4 <= e; n += 4) {
    const v4d pn = ld4(p + n);
    v4d a = {0.0, 0.0, 0.0, 0.0};
    if constexpr ((M & kUp) != 0) a += ldf4(cc + n - nc) * (ld4(p + n - nc) - pn);
    if constexpr ((M & kDown) != 0) a += ldf4(cc + n) * (ld4(p + n + nc) - pn);
    if constexpr ((M & kLeft) != 0) a += ldf4(cr + n - 1) * (ld4(p + n - 1) - pn);
    if constexpr ((M & kRight) != 0) a += ldf4(cr + n) * (ld4(p + n + 1) - pn);
    if constexpr ((M & kAbove) != 0) a += ldf4(cv + n - nrc) * (ld4(p + n - nrc) - pn);
    if constexpr ((M & kBelow) != 0) a += ldf4(cv + n) * (ld4(p + n + nrc) - pn);
    a += ld4(dg + n) * pn;
    st4(ap + n, a);
    pi4 += pn * a;
  }
  double pi = (pi4[0] + pi4[1]) + (pi4[2] + pi4[3]);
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
      const v4d b4 = {beta, beta, beta, beta};
      for (; n + 4 <= need; n += 4) st4(p + n, ld4(z + n) + b4 * ld4(p + n));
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

void sweep_update_forward(const Sys& y, double alpha, double d, bool dampres, Maxima& mx) {
  if (dampres)
    forward_sweep<true>(y, alpha, d, mx);
  else
    forward_sweep<false>(y, alpha, d, mx);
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
  Unit& out = listing_of(LISTUNIT);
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
    stop_with(units().listing(), std::string("not enough memory for the work arrays of ") + what);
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
  Unit& out = listing_of(call.LISTUNIT);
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
  bool conv = false, inner_closed = false;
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
      if (iter == 1) factor_forward(y, w, ctl.NPCOND, ctl.RELAX, out, SOLVEERR);
      rho = sweep_backward(y);
    }

    // Search direction and matrix product.
    const double beta = (iter == 1 || rho_prev == 0.0) ? 0.0 : rho / rho_prev;
    const double pi = sweep_direction_product(y, iter == 1, beta, scaled);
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

    // Closure.
    if (std::fabs(bigh) <= ctl.PCGHDCLOSE && std::fabs(bigr) <= ctl.RCLOSE) {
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
  Unit& out = listing_of(iout);
  fput(out, "1X,/,1X,\"PCG -- CONJUGATE-GRADIENT SOLUTION PACKAGE\",\", VERSION 7, 5/2/2005\"");

  // First line: MXITER, ITER1, NPCOND and the optional IHCOFADD.
  std::string line;
  USKIPCOMMENTS(IN, iout, line);
  Unit& u = *units().get(IN);
  const std::string where1 = u.describe();
  int col = 1, istart = 0, istop = 0;
  float r = 0;
  UGETWORD(line, col, istart, istop, kWordInt, MXITER, r, iout, IN);
  UGETWORD(line, col, istart, istop, kWordInt, c.ITER1, r, iout, IN);
  UGETWORD(line, col, istart, istop, kWordInt, c.NPCOND, r, iout, IN);
  UGETWORD(line, col, istart, istop, kWordInt, c.IHCOFADD, r, -1, IN);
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
    stop_with(out, where1 + ": MXITER, the maximum number of calls of the solution routine, must be at least 1, but is " +
                       std::to_string(MXITER));
  if (c.ITER1 < 1)
    stop_with(out, where1 + ": ITER1, the maximum number of inner iterations per call, must be at least 1, but is " +
                       std::to_string(c.ITER1));
  const std::int64_t nrec = std::int64_t{c.ITER1} * MXITER;
  if (nrec > std::numeric_limits<std::int32_t>::max())
    stop_with(out, where1 + ": ITER1 x MXITER = " + std::to_string(nrec) +
                       " inner iterations per time step are more than can be recorded");
  pcg_allocate_work(data.work, g.NCOL, g.NROW, g.NLAY, c.NPCOND, MXITER, static_cast<int>(nrec), "the PCG solver");

  // Second line, free format: closure criteria, relaxation, polynomial
  // parameter, printout controls and damping; a negative damping means an
  // eighth value, the transient damping, follows on the same line.
  UnitLines src(u);
  const long before = u.line_number();
  int nbpol = 0, prtint = 0, prtmode = 0;
  float hclose = 0, rclose = 0, relax = 0, damp = 0, dampt = 0;
  {
    FreeReader fr(src);
    fr.read(hclose);
    fr.read(rclose);
    fr.read(relax);
    fr.read(nbpol);
    fr.read(prtint);
    fr.read(prtmode);
    fr.read(damp);
    fr.finish();
  }
  if (damp < 0.0f) {
    while (u.line_number() > before) u.backspace();
    FreeReader fr(src);
    fr.read(hclose);
    fr.read(rclose);
    fr.read(relax);
    fr.read(nbpol);
    fr.read(prtint);
    fr.read(prtmode);
    fr.read(damp);
    fr.read(dampt);
    fr.finish();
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
      stop_with(out, where2 + ": " + what + " must be a number greater than 0, but is " + num(v));
  };
  positive(c.PCGHDCLOSE, "the head change criterion for closure (PCGHDCLOSE)");
  positive(c.RCLOSE, "the residual criterion for closure (RCLOSE)");
  if (c.NPCOND == 1 && !(c.RELAX >= 0.0f && c.RELAX <= 1.0f))
    stop_with(out, where2 + ": the relaxation factor (RELAX) must be from 0 to 1, but is " + num(c.RELAX));
  auto damping = [&](float v, const char* what) {
    if (!(v > 0.0f && v <= 1.0f))
      stop_with(out, where2 + ": " + what + " must be greater than 0 and at most 1, but is " + num(v));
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
