// The strongly implicit procedure (see sip_kernel.h).
#include "solvers/sip_kernel.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "solvers/grid_pipeline.h"

namespace pel {

void sip_allocate_work(SipWork& w, int ncol, int nrow, int nlay, int nparm, int mxiter) {
  const int nc = std::max(ncol, 0), nr = std::max(nrow, 0), nl = std::max(nlay, 0);
  w.COEFCOL = Array<float>::make(nc, nr, nl);
  w.COEFROW = Array<float>::make(nc, nr, nl);
  w.COEFLAY = Array<float>::make(nc, nr, nl);
  w.WORK = Array<float>::make(nc, nr, nl);
  w.PARMS = Array<float>::make(std::max(nparm, 0));
  w.MAXDH = Array<float>::make(std::max(mxiter, 0));
  w.MAXDHLOC = Array<int>::make(3, std::max(mxiter, 0));
}

void sip_fill_parameters(std::span<float> parms, float seed) {
  const std::size_t n = parms.size();
  for (std::size_t i = 0; i < n; ++i) {
    const float expo = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
    parms[i] = 1.0f - std::pow(seed, expo);
  }
}

SipSeed sip_seed_from_model(const CellSystem& sys) {
  const int ncol = sys.NCOL, nrow = sys.NROW, nlay = sys.NLAY;
  const Shape sh{ncol, nrow, nlay};
  const std::size_t nc = static_cast<std::size_t>(ncol), nrc = nc * static_cast<std::size_t>(nrow);
  const float pi2 = 9.869604f;
  const float pc = pi2 / (2.0f * static_cast<float>(ncol) * static_cast<float>(ncol));
  const float pr = pi2 / (2.0f * static_cast<float>(nrow) * static_cast<float>(nrow));
  const float pl = pi2 / (2.0f * static_cast<float>(nlay) * static_cast<float>(nlay));
  // Smallest and largest of a pair; a smallest of 0 becomes the largest.
  const auto pair = [](float a, float b, float& lo, float& hi) {
    lo = std::min(a, b);
    hi = std::max(a, b);
    if (lo == 0.0f) lo = hi;
  };
  const auto estimate = [](float p, float cross, float lo) { return lo == 0.0f ? 1.0f : p / (cross / lo + 1.0f); };
  SipSeed seed;
  double sum = 0.0;
  for (int k = 1; k <= nlay; ++k)
    for (int i = 1; i <= nrow; ++i)
      for (int j = 1; j <= ncol; ++j) {
        const std::size_t n = sh.at(j, i, k);
        if (sys.IBOUND[n] <= 0) continue;
        float xlo, xhi, ylo, yhi, zlo, zhi;
        pair(j > 1 ? sys.CONDROW[n - 1] : 0.0f, j < ncol ? sys.CONDROW[n] : 0.0f, xlo, xhi);
        pair(i > 1 ? sys.CONDCOL[n - nc] : 0.0f, i < nrow ? sys.CONDCOL[n] : 0.0f, ylo, yhi);
        pair(k > 1 ? sys.CONDLAY[n - nrc] : 0.0f, k < nlay ? sys.CONDLAY[n] : 0.0f, zlo, zhi);
        const float wc = estimate(pc, yhi + zhi, xlo);
        const float wr = estimate(pr, zhi + xhi, ylo);
        const float wl = estimate(pl, xhi + yhi, zlo);
        const float w = std::min({wc, wr, wl});
        sum += w;
        ++seed.cells;
        seed.minimum = std::min(seed.minimum, w);
      }
  if (seed.cells > 0) seed.average = static_cast<float>(sum / seed.cells);
  return seed;
}

namespace {

using idx = std::ptrdiff_t;

// What one thread found in its cells of a call.  Cells are ranked by the
// order of the serial sweeps: forward rank in the factoring pass, visit
// rank (the reverse) in the back substitution.
struct SipLocal {
  idx fail_rank = -1;      // first zero pivot
  idx first_rank = -1;     // first active cell of the back substitution
  float first_value = 0;
  idx big_rank = -1;       // largest |change| that is a number, the first of equal ones
  float big = 0;
  idx bad_rank = -1;       // first change that is not a finite number
  float bad_value = 0;
};

// Keep the lower rank of two (-1: none).
bool earlier(idx a, idx than) { return a >= 0 && (than < 0 || a < than); }

// The arrays and sizes of one call, and the map from a row of the sweep
// (0-based, layer-major in sweep order) to its layer and row.
struct SipPass {
  const double* hcof;
  const double* rhs;
  const float* cr;
  const float* cc;
  const float* cv;
  const int* ib;
  double* h;
  float* el;  // towards the next column
  float* fl;  // towards the next row in sweep order
  float* gl;  // towards the next layer in sweep order
  float* v;
  int ncol, nrow, nlay;
  idx nc, nrc;
  bool fwd;
  double omega, accel;
  int k_of(idx r) const { return fwd ? static_cast<int>(r / nrow) + 1 : nlay - static_cast<int>(r / nrow); }
  int i_of(idx r) const { return fwd ? static_cast<int>(r % nrow) + 1 : nrow - static_cast<int>(r % nrow); }
};

// Factor coefficients and forward substitution of the cells of sweep rows
// [r0, r1), columns [c0, c1) (0-based).  Cells not solved for get 0.  A
// zero pivot is noted and the cell left at 0; the sweep goes on (the
// caller clears what follows it).
void factor_rows(const SipPass& p, idx r0, idx r1, int c0, int c1, SipLocal& loc) {
  const Shape sh{p.ncol, p.nrow, p.nlay};
  const int ncol = p.ncol, nrow = p.nrow, nlay = p.nlay;
  const bool fwd = p.fwd;
  const std::ptrdiff_t s = fwd ? 1 : -1;
  const std::ptrdiff_t nc = p.nc, nrc = p.nrc;
  const double omega = p.omega, accel = p.accel;
  const double* const hcof = p.hcof;
  const double* const rhs = p.rhs;
  const float* const cr = p.cr;
  const float* const cc = p.cc;
  const float* const cv = p.cv;
  const int* const ib = p.ib;
  const double* const h = p.h;
  float* const el = p.el;
  float* const fl = p.fl;
  float* const gl = p.gl;
  float* const v = p.v;
  for (idx row = r0; row < r1; ++row) {
    const int k = p.k_of(row), i = p.i_of(row);
    const bool has_lprev = fwd ? k > 1 : k < nlay;  // layer visited before
    const bool has_lnext = fwd ? k < nlay : k > 1;
    const bool has_rprev = fwd ? i > 1 : i < nrow;
    const bool has_rnext = fwd ? i < nrow : i > 1;
    for (int j = c0 + 1; j <= c1; ++j) {
      const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(sh.at(j, i, k));
      if (ib[n] <= 0) {
        el[n] = fl[n] = gl[n] = v[n] = 0.0f;
        continue;
      }
      const std::ptrdiff_t nrm = n - s * nc, nrp = n + s * nc;
      const std::ptrdiff_t nlm = n - s * nrc, nlp = n + s * nrc;
      // Conductances towards the previous/next row (B, H), column (D, F)
      // and layer (Z, S) in sweep order.
      const double B = has_rprev ? (fwd ? cc[n - nc] : cc[n]) : 0.0;
      const double H = has_rnext ? (fwd ? cc[n] : cc[n - nc]) : 0.0;
      const double D = j > 1 ? cr[n - 1] : 0.0;
      const double F = j < ncol ? cr[n] : 0.0;
      const double Z = has_lprev ? (fwd ? cv[n - nrc] : cv[n]) : 0.0;
      const double S = has_lnext ? (fwd ? cv[n] : cv[n - nrc]) : 0.0;
      // Coefficients of the neighbours visited before (0 outside the grid).
      const double elz = has_lprev ? el[nlm] : 0.0, flz = has_lprev ? fl[nlm] : 0.0, glz = has_lprev ? gl[nlm] : 0.0;
      const double elb = has_rprev ? el[nrm] : 0.0, flb = has_rprev ? fl[nrm] : 0.0, glb = has_rprev ? gl[nrm] : 0.0;
      const double eld = j > 1 ? el[n - 1] : 0.0, fld = j > 1 ? fl[n - 1] : 0.0, gld = j > 1 ? gl[n - 1] : 0.0;
      const double vz = has_lprev ? v[nlm] : 0.0, vb = has_rprev ? v[nrm] : 0.0, vd = j > 1 ? v[n - 1] : 0.0;

      const double E = 0.0 - (Z + B) - H - D - F - S;
      const double zp = Z / (1.0 + omega * (elz + flz));
      const double bp = B / (1.0 + omega * (elb + glb));
      const double dp = D / (1.0 + omega * (fld + gld));
      const double a = E - zp * glz - bp * flb - dp * eld +
                       omega * (zp * (elz + flz) + bp * (elb + glb) + dp * (fld + gld)) + hcof[n];
      if (a == 0.0) {
        const idx rank = row * ncol + (j - 1);
        if (earlier(rank, loc.fail_rank)) loc.fail_rank = rank;
        el[n] = fl[n] = gl[n] = v[n] = 0.0f;
        continue;
      }
      el[n] = static_cast<float>((F - omega * (elz * zp + elb * bp)) / a);
      fl[n] = static_cast<float>((H - omega * (fld * dp + flz * zp)) / a);
      gl[n] = static_cast<float>((S - omega * (gld * dp + glb * bp)) / a);
      double r = rhs[n];
      if (has_rprev) r -= B * h[nrm];
      if (has_rnext) r -= H * h[nrp];
      if (j > 1) r -= D * h[n - 1];
      if (j < ncol) r -= F * h[n + 1];
      if (has_lprev) r -= Z * h[nlm];
      if (has_lnext) r -= S * h[nlp];
      r += (-E - hcof[n]) * h[n];
      v[n] = static_cast<float>((accel * r - zp * vz - bp * vb - dp * vd) / a);
    }
  }
}

// Back substitution of the cells of sweep rows [r0, r1), columns [c0, c1),
// in the reverse order: the head change, added to the heads.
void back_rows(const SipPass& p, idx r0, idx r1, int c0, int c1, SipLocal& loc) {
  const Shape sh{p.ncol, p.nrow, p.nlay};
  const int ncol = p.ncol, nrow = p.nrow, nlay = p.nlay;
  const bool fwd = p.fwd;
  const std::ptrdiff_t s = fwd ? 1 : -1;
  const std::ptrdiff_t nc = p.nc, nrc = p.nrc;
  const idx rows = idx(nrow) * nlay;
  const int* const ib = p.ib;
  const float* const el = p.el;
  const float* const fl = p.fl;
  const float* const gl = p.gl;
  float* const v = p.v;
  double* const h = p.h;
  for (idx row = r1 - 1; row >= r0; --row) {
    const int k = p.k_of(row), i = p.i_of(row);
    const bool has_lnext = fwd ? k < nlay : k > 1;
    const bool has_rnext = fwd ? i < nrow : i > 1;
    const idx rank0 = (rows - 1 - row) * ncol;
    for (int j = c1; j > c0; --j) {
      const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(sh.at(j, i, k));
      if (ib[n] <= 0) continue;
      float x = v[n];
      if (j < ncol) x -= el[n] * v[n + 1];
      if (has_rnext) x -= fl[n] * v[n + s * nc];
      if (has_lnext) x -= gl[n] * v[n + s * nrc];
      v[n] = x;
      const idx rank = rank0 + (ncol - j);
      // A thread's cells do not all come in the order of their ranks (by
      // blocks of columns), so ties go by rank.
      if (earlier(rank, loc.first_rank)) {
        loc.first_rank = rank;
        loc.first_value = x;
      }
      if (!std::isfinite(x) && earlier(rank, loc.bad_rank)) {
        loc.bad_rank = rank;
        loc.bad_value = x;
      }
      if (x == x && (loc.big_rank < 0 || std::fabs(x) > std::fabs(loc.big) ||
                     (std::fabs(x) == std::fabs(loc.big) && rank < loc.big_rank))) {
        loc.big = x;
        loc.big_rank = rank;
      }
      h[n] += x;
    }
  }
}

}  // namespace

// The two passes run pipelined over the threads (solvers/grid_pipeline.h),
// each cell from the same values in the same order as cell by cell, so the
// heads, the factor and the records are the same on any number of threads.
SipStatus sip_solve(const CellSystem& sys, const SipControls& ctl, SipWork& work, int STEPITER) {
  assert(ctl.NPARM >= 1 && work.PARMS.size() >= static_cast<std::size_t>(ctl.NPARM));
  assert(STEPITER >= 1);
  const int ncol = sys.NCOL, nrow = sys.NROW, nlay = sys.NLAY;
  SipPass p{sys.DIAGCOEF.data(), sys.RHSTERM.data(), sys.CONDROW.data(), sys.CONDCOL.data(), sys.CONDLAY.data(),
            sys.IBOUND.data(), sys.HNEW.data(), work.COEFCOL.data(), work.COEFROW.data(), work.COEFLAY.data(),
            work.WORK.data(), ncol, nrow, nlay, ncol, idx(ncol) * nrow, true, 0.0, 0.0};

  SipStatus st;
  st.iterations = 1;
  const float w = work.PARMS(((STEPITER - 1) % ctl.NPARM) + 1);
  st.omega = w;
  p.omega = w;
  p.accel = ctl.ACCEL;
  // Sweep direction: forward in odd outer iterations, backward in even ones
  // (layers and rows; columns always run forward).
  p.fwd = STEPITER % 2 == 1;
  const idx rows = idx(nrow) * nlay;
  const auto cell_of_row = [&](idx row, int j) { return SolveCell{p.k_of(row), p.i_of(row), j}; };

  const GridTiling tl = grid_tiling(ncol, nrow, nlay);
  SipLocal loc[kMaxThreads];
  const int nt = pipeline_threads(tl);
  for (int t = 0; t < nt; ++t) loc[t] = SipLocal{};

  // Forward pass: factor coefficients and forward substitution.
  run_pipeline(tl, false, [&](int t, idx r0, idx r1, int c0, int c1) { factor_rows(p, r0, r1, c0, c1, loc[t]); });
  idx fail = -1;
  for (int t = 0; t < nt; ++t)
    if (earlier(loc[t].fail_rank, fail)) fail = loc[t].fail_rank;
  if (fail >= 0) {
    // The cells from the zero pivot on are left as a sweep that stopped
    // there leaves them: 0.
    const Shape sh{ncol, nrow, nlay};
    for (idx rank = fail; rank < rows * ncol; ++rank) {
      const idx row = rank / ncol;
      const std::size_t n = sh.at(static_cast<int>(rank % ncol) + 1, p.i_of(row), p.k_of(row));
      p.el[n] = p.fl[n] = p.gl[n] = p.v[n] = 0.0f;
    }
    st.failure = SolveFailure::factorization;
    st.failed_cell = cell_of_row(fail / ncol, static_cast<int>(fail % ncol) + 1);
    return st;
  }

  // Back substitution in the reverse order; the result is the head change.
  for (int t = 0; t < nt; ++t) loc[t] = SipLocal{};
  run_pipeline(tl, true, [&](int t, idx r0, idx r1, int c0, int c1) { back_rows(p, r0, r1, c0, c1, loc[t]); });
  // The largest change as the serial scan finds it: the first active cell,
  // then each change of greater size replaces it (a change that is not a
  // number never does, and where the first is not a number it stays).
  SipLocal all;
  for (int t = 0; t < nt; ++t) {
    const SipLocal& l = loc[t];
    if (earlier(l.first_rank, all.first_rank)) {
      all.first_rank = l.first_rank;
      all.first_value = l.first_value;
    }
    if (earlier(l.bad_rank, all.bad_rank)) {
      all.bad_rank = l.bad_rank;
      all.bad_value = l.bad_value;
    }
    if (l.big_rank >= 0 && (all.big_rank < 0 || std::fabs(l.big) > std::fabs(all.big) ||
                            (std::fabs(l.big) == std::fabs(all.big) && l.big_rank < all.big_rank))) {
      all.big = l.big;
      all.big_rank = l.big_rank;
    }
  }
  // Visit rank to cell: rows from the last of the sweep, columns from NCOL.
  const auto cell_of_rank = [&](idx rank) { return cell_of_row(rows - 1 - rank / ncol, ncol - static_cast<int>(rank % ncol)); };
  float bigg = 0.0f;
  idx big_rank = -1;
  if (all.first_rank >= 0 && all.first_value != all.first_value) {
    bigg = all.first_value;
    big_rank = all.first_rank;
  } else if (all.big_rank >= 0) {
    bigg = all.big;
    big_rank = all.big_rank;
  }
  if (big_rank >= 0) {
    const SolveCell c = cell_of_rank(big_rank);
    st.bigh_lay = c.lay;
    st.bigh_row = c.row;
    st.bigh_col = c.col;
  }
  const bool finite = all.bad_rank < 0;
  if (!finite) {
    st.failed_cell = cell_of_rank(all.bad_rank);
    st.failed_value = all.bad_value;
  }
  st.bigh = bigg;
  if (work.MAXDH.size() >= static_cast<std::size_t>(STEPITER)) {
    work.MAXDH(STEPITER) = bigg;
    work.MAXDHLOC(1, STEPITER) = st.bigh_lay;
    work.MAXDHLOC(2, STEPITER) = st.bigh_row;
    work.MAXDHLOC(3, STEPITER) = st.bigh_col;
  }
  if (!finite) {
    st.failure = SolveFailure::not_finite;
    st.non_finite = NonFinite::head_change;
    st.failed_iteration = 1;
    return st;
  }
  st.converged = std::fabs(bigg) <= ctl.HCLOSE;
  return st;
}

}  // namespace pel
