// The strongly implicit procedure (see sip_kernel.h).
#include "solvers/sip_kernel.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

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

SipStatus sip_solve(const CellSystem& sys, const SipControls& ctl, SipWork& work, int STEPITER) {
  assert(ctl.NPARM >= 1 && work.PARMS.size() >= static_cast<std::size_t>(ctl.NPARM));
  assert(STEPITER >= 1);
  const int ncol = sys.NCOL, nrow = sys.NROW, nlay = sys.NLAY;
  const Shape sh{ncol, nrow, nlay};
  const std::ptrdiff_t nc = ncol, nrc = static_cast<std::ptrdiff_t>(ncol) * nrow;
  const double* hcof = sys.DIAGCOEF.data();
  const double* rhs = sys.RHSTERM.data();
  const float* cr = sys.CONDROW.data();
  const float* cc = sys.CONDCOL.data();
  const float* cv = sys.CONDLAY.data();
  const int* ib = sys.IBOUND.data();
  double* h = sys.HNEW.data();
  float* el = work.COEFCOL.data();  // towards the next column
  float* fl = work.COEFROW.data();  // towards the next row in sweep order
  float* gl = work.COEFLAY.data();  // towards the next layer in sweep order
  float* v = work.WORK.data();

  SipStatus st;
  st.iterations = 1;
  const float w = work.PARMS(((STEPITER - 1) % ctl.NPARM) + 1);
  st.omega = w;
  const double omega = w;
  const double accel = ctl.ACCEL;
  std::fill_n(el, sh.cells(), 0.0f);
  std::fill_n(fl, sh.cells(), 0.0f);
  std::fill_n(gl, sh.cells(), 0.0f);
  std::fill_n(v, sh.cells(), 0.0f);

  // Sweep direction: forward in odd outer iterations, backward in even ones.
  const bool fwd = STEPITER % 2 == 1;
  const std::ptrdiff_t s = fwd ? 1 : -1;
  const int k0 = fwd ? 1 : nlay, k1 = fwd ? nlay + 1 : 0;
  const int i0 = fwd ? 1 : nrow, i1 = fwd ? nrow + 1 : 0;

  // Forward pass: factor coefficients and forward substitution.
  for (int k = k0; k != k1; k += static_cast<int>(s)) {
    const bool has_lprev = fwd ? k > 1 : k < nlay;  // layer visited before
    const bool has_lnext = fwd ? k < nlay : k > 1;
    for (int i = i0; i != i1; i += static_cast<int>(s)) {
      const bool has_rprev = fwd ? i > 1 : i < nrow;
      const bool has_rnext = fwd ? i < nrow : i > 1;
      for (int j = 1; j <= ncol; ++j) {
        const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(sh.at(j, i, k));
        if (ib[n] <= 0) continue;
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
          st.failure = SolveFailure::factorization;
          st.failed_cell = {k, i, j};
          return st;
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

  // Back substitution in the reverse order; the result is the head change.
  float bigg = 0.0f;
  bool have_loc = false;
  bool finite = true;
  for (int k = k1 - static_cast<int>(s); k != k0 - static_cast<int>(s); k -= static_cast<int>(s)) {
    const bool has_lnext = fwd ? k < nlay : k > 1;
    for (int i = i1 - static_cast<int>(s); i != i0 - static_cast<int>(s); i -= static_cast<int>(s)) {
      const bool has_rnext = fwd ? i < nrow : i > 1;
      for (int j = ncol; j >= 1; --j) {
        const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(sh.at(j, i, k));
        if (ib[n] <= 0) continue;
        float x = v[n];
        if (j < ncol) x -= el[n] * v[n + 1];
        if (has_rnext) x -= fl[n] * v[n + s * nc];
        if (has_lnext) x -= gl[n] * v[n + s * nrc];
        v[n] = x;
        if (!std::isfinite(x) && finite) {
          finite = false;
          st.failed_cell = {k, i, j};
          st.failed_value = x;
        }
        if (!have_loc || std::fabs(x) > std::fabs(bigg)) {
          bigg = x;
          have_loc = true;
          st.bigh_lay = k;
          st.bigh_row = i;
          st.bigh_col = j;
        }
        h[n] += x;
      }
    }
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
