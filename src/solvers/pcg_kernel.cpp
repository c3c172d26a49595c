// The conjugate-gradient kernel of the PCG solver (see pcg_kernel.h): the
// set-up of one call (no-flow faces, assembly of the residual, isolated
// cells, scaling, the incomplete Cholesky factor) and the inner iterations
// with their closure test and records.  The grid-wide sweeps of an
// iteration are in pcg_sweeps.cpp.  Nothing is allocated during a call, and
// nothing here stops the run: every failure is returned in the status.
#include "solvers/pcg_kernel.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "solvers/pcg_sweeps.h"
#include "util/fformat.h"
#include "util/memory.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

using namespace pcg_detail;

// The residual is carried from iteration to iteration in double precision:
// each update moves it by at most 2^-53 of its value; summed over the
// iterations since the residual was last formed from the heads, that bounds
// how far the carried residual can have drifted from the true one.  When
// the bound passes this fraction of the largest carried residual, the
// residual is formed from the heads again.  (Carried in single precision,
// with 2^-24, the replacements themselves cost iterations.)
constexpr double kRoundoff = 0x1.0p-53;
constexpr double kDriftRatio = 0x1.0p-7;
// Forming the residual (with the forward substitution it needs anew) costs
// about half an iteration; at most once in this many iterations keeps that
// within 3 % of the time in any case.
constexpr int kReplaceSpacing = 16;
// When the residual formed from the heads at closure is more than this many
// times the one carried, the search direction starts again.
constexpr double kFreshDirectionRatio = 4.0;

// The first cell found whose value is not a finite number.
struct BadCell {
  idx cell = -1;
  NonFinite what = NonFinite::head;
  double value = 0;
  void keep(idx n, NonFinite w, double v) {
    if (cell >= 0) return;
    cell = n;
    what = w;
    value = v;
  }
};

// The first cell taking part (IBOUND not 0) whose head is not finite, or -1.
idx first_bad_head(const Sys& y) {
  idx per[kMaxThreads];
  const int nt = over_blocks(y.g.n, [&](int t, idx c0, idx c1) {
    per[t] = -1;
    for (idx n = c0; n < c1; ++n)
      if (y.ibound[n] != 0 && !std::isfinite(y.hnew[n])) {
        per[t] = n;
        return;
      }
  });
  for (int t = 0; t < nt; ++t)
    if (per[t] >= 0) return per[t];
  return -1;
}
// The first cell taking part whose head is not finite; else the first
// active cell whose residual, then (once it has been formed) whose search
// direction, is not finite.
BadCell find_not_finite(const Sys& y, bool direction_formed) {
  BadCell bad;
  if (const idx n = first_bad_head(y); n >= 0) bad.keep(n, NonFinite::head, y.hnew[n]);
  for (idx n = 0; n < y.g.n && bad.cell < 0; ++n)
    if (y.act[n] && !std::isfinite(y.res[n])) bad.keep(n, NonFinite::residual, y.res[n]);
  for (idx n = 0; n < y.g.n && bad.cell < 0 && direction_formed; ++n)
    if (y.act[n] && !std::isfinite(y.p[n])) bad.keep(n, NonFinite::step, y.p[n]);
  return bad;
}

// ---- incomplete Cholesky factor ----------------------------------------------------

// The pivots of the (modified) incomplete Cholesky factor, computed with the
// forward substitution of the residual in the same pass.  A pivot whose sign
// differs from the first non-zero pivot (q), or a zero pivot, makes the pass
// restart with the diagonal raised by delta; after 13 restarts the matrix is
// given up (false).  The pass runs over every cell and reports where its
// first pivots of each sign lie; a pass is judged from them as the cell by
// cell pass that stops at its first bad pivot would be (q keeps the first
// non-zero pivot found before any zero pivot, over the restarts; a pivot
// that is not a number fails no test, and a q that is not a number lets
// every later pivot pass).
bool factor_forward(const Sys& y, PcgWork& w, int npcond, float relax) {
  float* const piv = w.PCGMICDIAG.data();
  const idx none = y.g.n;
  const bool modified = npcond == 1;
  double delta = 0;
  float q = 0;
  for (;;) {
    FactorSigns fs;
    sweep_factor(y, piv, modified, relax, delta, fs);
    if (q == 0.0f) {
      const idx first = std::min({fs.positive, fs.negative, fs.nan});
      if (first < none && first < fs.zero) q = piv[first];
    }
    bool failed;
    if (q == 0.0f)
      failed = fs.zero < none;
    else if (q > 0.0f)
      failed = fs.zero < none || fs.negative < none;
    else if (q < 0.0f)
      failed = fs.zero < none || fs.positive < none;
    else
      failed = false;
    if (!failed) return true;
    delta = 1.5 * delta + 0.001;
    if (delta > 0.5) return false;
  }
}

// ---- set-up of one call --------------------------------------------------------------

// Faces of every no-flow cell to 0 (before any residual is formed, so that no
// cell sees a no-flow neighbour through a face that is cleared later in the
// pass), DIAGCOEF, RHSTERM and the residual of the cell to 0.  Each cell
// clears its own faces (to the right, front and below) where it or the
// neighbour across the face is a no-flow cell; the layer-below face of a
// no-flow cell of the last layer is left as it is.  The same pass keeps the
// heads at entry in headprev and DIAGCOEF at entry in hcofsave (each when
// not null).
void clear_noflow(const Sys& y, double* headprev, float* hcofsave) {
  const Geo& g = y.g;
  over_blocks(g.n, [&](int, idx c0, idx c1) {
    if (headprev != nullptr && c1 > c0) std::memcpy(headprev + c0, y.hnew + c0, sizeof(double) * std::size_t(c1 - c0));
    for (idx n = c0; n < c1; ++n) {
      if (hcofsave != nullptr) hcofsave[n] = static_cast<float>(y.diag[n]);
      const bool dead = y.ibound[n] == 0;
      if (dead || (n + 1 < g.n && y.ibound[n + 1] == 0)) y.cr[n] = 0.0f;
      if (dead || (n + g.nc < g.n && y.ibound[n + g.nc] == 0)) y.cc[n] = 0.0f;
      if (n < g.n - g.nrc && (dead || y.ibound[n + g.nrc] == 0)) y.cv[n] = 0.0f;
      if (!dead) continue;
      y.diag[n] = 0.0;
      y.rhs[n] = 0.0;
      y.res[n] = 0.0;
    }
  });
}

// The conductances of the six faces of cell n at (layer k, row i, column
// j): up, down, left, right, above, below; 0 beyond the grid's edges.
struct Faces {
  float up, down, left, right, above, below;
};
Faces faces_of(const Sys& y, idx n, int k, int i, int j) {
  const Geo& g = y.g;
  return {i > 1 ? y.cc[n - g.nc] : 0.0f, i < g.nrow ? y.cc[n] : 0.0f,
          j > 1 ? y.cr[n - 1] : 0.0f,    j < g.ncol ? y.cr[n] : 0.0f,
          k > 1 ? y.cv[n - g.nrc] : 0.0f, k < g.nlay ? y.cv[n] : 0.0f};
}

// What one thread's cells of the assembly found.
struct AssemblyShare {
  double bigr = 0;
  double bigr_active = 0;  // over the cells with IBOUND > 0
  BadCell bad, bad_res;
  int eliminated = 0;
  idx first_active = 0;
};

// What an isolated cell held when it leaves the solution: its wells,
// head-dependent boundaries and storage at its head h (HCOF h - RHS, the
// flow into the cell), which leave the model with it.  On the listing file
// after the elimination line, and the cell and that flow on the screen.
void report_isolated_cell(Unit& out, int k, int i, int j, double h, double hcof, double rhs) {
  const double q = hcof * h - rhs;
  const std::string cell = "(LAYER,ROW,COL) " + std::to_string(k) + ", " + std::to_string(i) + ", " +
                           std::to_string(j);
  const std::string text = " ISOLATED CELL " + cell + " ELIMINATED: no face conducts; the flow of its wells," +
                           " boundaries and storage, " + value_text(q) + " at head " + value_text(h) + " (HCOF " +
                           value_text(hcof) + ", RHS " + value_text(rhs) + "), leaves the model with it";
  out.write_line(text);
  Unit& con = units().console();
  if (&out != &con) con.write_line(text);
}

// The residual of every cell that takes part, isolated cells eliminated,
// grid-edge faces cleared, the full diagonal in scaled mode, and `act` set
// to 1 for the cells with IBOUND > 0, else 0.  Returns the largest
// |residual| over the cells with IBOUND not 0 (rounded to single
// precision); `bad` gets the first cell taking part whose head, or else the
// first active cell whose residual, is not a finite number; first_active
// the first active cell (0 when there is none); bigr_active the largest
// |residual| of the active cells, in double precision.  A cell's values depend only
// on its own and its neighbours' values at entry (an isolated cell has no
// face a neighbour would read its head through), so the cells are shared
// out over the threads; the messages of the eliminated cells are written
// after, in the natural order.
float assemble(const Sys& y, std::uint8_t* act, const PcgControls& ctl, const PcgCall& call, bool scaled, Unit& out,
               PcgStatus& st, BadCell& bad, idx& first_active, double& bigr_active) {
  const Geo& g = y.g;
  constexpr std::uint8_t kEliminated = 2;
  AssemblyShare per[kMaxThreads];
  const int nt = over_blocks(g.n, [&](int tt, idx c0, idx c1) {
    AssemblyShare sh;  // per[tt] at the end: the threads' slots share cache lines
    sh.first_active = g.n;
    if (c1 <= c0) {
      per[tt] = sh;
      return;
    }
    // The arrays in locals of their own: the stores through act (bytes)
    // would otherwise make the compiler fetch every pointer again per cell.
    int* __restrict const ib = y.ibound;
    double* __restrict const hn = y.hnew;
    float* __restrict const cr = y.cr;
    float* __restrict const cc = y.cc;
    const float* __restrict const cv = y.cv;
    double* __restrict const dg = y.diag;
    double* __restrict const rhs = y.rhs;
    double* __restrict const res = y.res;
    std::uint8_t* __restrict const ac = act;
    const idx nc = g.nc, nrc = g.nrc;
    const int nrow = g.nrow, ncol = g.ncol, nlay = g.nlay;
    const bool ihcofadd = ctl.IHCOFADD != 0;
    int k, i, j;
    g.where(c0, k, i, j);
    for (idx n = c0; n < c1; ++n, g.step(k, i, j)) {
      if (ib[n] == 0) {
        ac[n] = 0;
        continue;
      }
      const double h = hn[n];
      const float cu = i > 1 ? cc[n - nc] : 0.0f, cd = i < nrow ? cc[n] : 0.0f;
      const float cl = j > 1 ? cr[n - 1] : 0.0f, crr = j < ncol ? cr[n] : 0.0f;
      const float ca = k > 1 ? cv[n - nrc] : 0.0f, cb = k < nlay ? cv[n] : 0.0f;
      // A face of 0 carries no flow, whatever head the neighbour holds.
      const double tu = cu != 0.0f ? cu * (hn[n - nc] - h) : 0.0;
      const double td = cd != 0.0f ? cd * (hn[n + nc] - h) : 0.0;
      const double tl = cl != 0.0f ? cl * (hn[n - 1] - h) : 0.0;
      const double tr = crr != 0.0f ? crr * (hn[n + 1] - h) : 0.0;
      const double ta = ca != 0.0f ? ca * (hn[n - nrc] - h) : 0.0;
      const double tb = cb != 0.0f ? cb * (hn[n + nrc] - h) : 0.0;
      if (i == nrow) cc[n] = 0.0f;
      if (j == ncol) cr[n] = 0.0f;
      // Isolated: no face at all (and, with IHCOFADD, no storage or
      // head-dependent term either).
      const bool nofaces = cu == 0.0f && cd == 0.0f && cl == 0.0f && crr == 0.0f && ca == 0.0f && cb == 0.0f;
      // Its head and terms are cleared after the threads, where its message
      // names what it held: no other cell reads them through a face of 0.
      if (nofaces && (!ihcofadd || dg[n] == 0.0)) {
        ib[n] = 0;
        res[n] = 0.0;
        ac[n] = kEliminated;
        ++sh.eliminated;
        continue;
      }
      const double r = rhs[n] - tu - td - tl - tr - ta - tb - h * dg[n];
      if (std::fabs(r) > sh.bigr) sh.bigr = std::fabs(r);
      if (scaled) dg[n] = dg[n] - (double(cu) + ca) - cd - cl - crr - cb;
      const int ibn = ib[n];
      res[n] = ibn < 0 ? 0.0 : r;
      ac[n] = ibn > 0 ? 1 : 0;
      if (ibn > 0) {
        if (n < sh.first_active) sh.first_active = n;
        if (std::fabs(r) > sh.bigr_active) sh.bigr_active = std::fabs(r);
      }
      if (!std::isfinite(h)) sh.bad.keep(n, NonFinite::head, h);
      if (!std::isfinite(res[n])) sh.bad_res.keep(n, NonFinite::residual, res[n]);
    }
    per[tt] = sh;
  });
  double bigr = 0;
  BadCell bad_res;
  first_active = g.n;
  bigr_active = 0;
  for (int t = 0; t < nt; ++t) {
    const AssemblyShare& sh = per[t];
    if (sh.bigr > bigr) bigr = sh.bigr;
    bigr_active = std::max(bigr_active, sh.bigr_active);
    if (sh.bad.cell >= 0) bad.keep(sh.bad.cell, sh.bad.what, sh.bad.value);
    if (sh.bad_res.cell >= 0) bad_res.keep(sh.bad_res.cell, sh.bad_res.what, sh.bad_res.value);
    st.eliminated += sh.eliminated;
    first_active = std::min(first_active, sh.first_active);
    if (sh.eliminated == 0) continue;
    idx c0, c1;
    block_share(g.n, t, nt, c0, c1);
    for (idx n = c0; n < c1; ++n) {
      if (act[n] != kEliminated) continue;
      act[n] = 0;
      int k, i, j;
      g.where(n, k, i, j);
      fput(out, "/,\" ISOLATED CELL IS BEING ELIMINATED (LAYER,ROW,COL):\",3I6,\" (PCG7AP)\"", k, i, j);
      report_isolated_cell(out, k, i, j, y.hnew[n], y.diag[n], y.rhs[n]);
      y.hnew[n] = call.DRYHEAD;
      y.diag[n] = 0.0;
      y.rhs[n] = 0.0;
    }
  }
  if (first_active == g.n) first_active = 0;
  if (bad.cell < 0) bad = bad_res;
  return static_cast<float>(bigr);
}

// Scale the system to unit diagonal (scaled mode): s = sqrt(-diagonal) of
// every cell that takes part, kept in `ri`.  Returns the first cell whose
// diagonal is not a negative number (nothing scaled then), or -1.
idx scale(const Sys& y) {
  const Geo& g = y.g;
  idx per[kMaxThreads];
  const int nt = over_blocks(g.n, [&](int t, idx c0, idx c1) {
    per[t] = -1;
    for (idx n = c0; n < c1; ++n) {
      y.ri[n] = 0.0;
      if (y.ibound[n] == 0) continue;
      const double md = -y.diag[n];
      if (!(md > 0.0) || !std::isfinite(md)) {
        per[t] = n;
        return;
      }
      y.ri[n] = std::sqrt(md);
    }
  });
  for (int t = 0; t < nt; ++t)
    if (per[t] >= 0) return per[t];
  over_blocks(g.n, [&](int, idx c0, idx c1) {
    for (idx n = c0; n < c1; ++n) {
      if (y.ibound[n] == 0) continue;
      const double s = y.ri[n];
      if (y.cc[n] > 0.0f && n < g.n - g.nc) y.cc[n] = static_cast<float>(y.cc[n] / (y.ri[n + g.nc] * s));
      if (y.cr[n] > 0.0f) y.cr[n] = static_cast<float>(y.cr[n] / (y.ri[n + 1] * s));
      if (y.cv[n] > 0.0f && n < g.n - g.nrc) y.cv[n] = static_cast<float>(y.cv[n] / (y.ri[n + g.nrc] * s));
      // Specified heads are not part of the scaled unknowns: they stay exact.
      if (y.ibound[n] > 0) y.hnew[n] = y.hnew[n] * s;
      y.res[n] = y.res[n] / s;
    }
  });
  return -1;
}

void unscale(const Sys& y) {
  const Geo& g = y.g;
  over_blocks(g.n, [&](int, idx c0, idx c1) {
    for (idx n = c0; n < c1; ++n) {
      if (y.ibound[n] == 0) continue;
      const double s = y.ri[n];
      if (n < g.n - g.nc && y.cc[n] > 0.0f) y.cc[n] = static_cast<float>(y.ri[n + g.nc] * s * y.cc[n]);
      if (n < g.n - 1 && y.cr[n] > 0.0f) y.cr[n] = static_cast<float>(y.ri[n + 1] * s * y.cr[n]);
      if (n < g.n - g.nrc && y.cv[n] > 0.0f) y.cv[n] = static_cast<float>(y.ri[n + g.nrc] * s * y.cv[n]);
      if (y.ibound[n] > 0) y.hnew[n] = y.hnew[n] / s;
    }
  });
}

// The residual of every active cell recomputed from the heads, in double
// precision (scaled mode: of the scaled system), with the largest
// |residual| in head units placed in mx.  The residual the iterations carry
// drifts from the true one; it is formed again here when it may have
// drifted too far, and a call that ends on it checks it here first.
void replace_residual(const Sys& y, bool scaled, idx first_active, Maxima& mx) {
  mx.bigr = 0;
  mx.bigr_abs = 0;
  mx.rcell = first_active;
  if (!scaled) {
    sweep_residual(y, mx);
    return;
  }
  const Geo& g = y.g;
  const double* const s = y.ri;
  // A neighbour's unknown: scaled heads for active cells, s * head for the
  // specified heads, which stay unscaled.
  auto unknown = [&](idx n) { return y.ibound[n] < 0 ? s[n] * y.hnew[n] : y.hnew[n]; };
  for (int k = 1; k <= g.nlay; ++k)
    for (int i = 1; i <= g.nrow; ++i)
      for (int j = 1; j <= g.ncol; ++j) {
        const idx n = g.at(j, i, k);
        if (!y.act[n]) continue;
        double r = y.rhs[n] / s[n] + y.hnew[n];
        if (i > 1 && y.cc[n - g.nc] != 0.0f) r -= y.cc[n - g.nc] * unknown(n - g.nc);
        if (i < g.nrow && y.cc[n] != 0.0f) r -= y.cc[n] * unknown(n + g.nc);
        if (j > 1 && y.cr[n - 1] != 0.0f) r -= y.cr[n - 1] * unknown(n - 1);
        if (j < g.ncol && y.cr[n] != 0.0f) r -= y.cr[n] * unknown(n + 1);
        if (k > 1 && y.cv[n - g.nrc] != 0.0f) r -= y.cv[n - g.nrc] * unknown(n - g.nrc);
        if (k < g.nlay && y.cv[n] != 0.0f) r -= y.cv[n] * unknown(n + g.nrc);
        y.res[n] = r;
        const double rt = r * s[n];
        if (std::fabs(rt) >= mx.bigr_abs) mx.res(n, rt);
      }
}

// Bound of the largest eigenvalue of the scaled matrix.
float eigen_bound(const Sys& y) {
  const Geo& g = y.g;
  float per[kMaxThreads];
  const int nt = over_blocks(g.n, [&](int tt, idx c0, idx c1) {
    float b = 0;
    if (c1 > c0) {
      int k, i, j;
      g.where(c0, k, i, j);
      for (idx n = c0; n < c1; ++n, g.step(k, i, j)) {
        if (y.ibound[n] <= 0) continue;
        const auto [cu, cd, cl, crr, ca, cb] = faces_of(y, n, k, i, j);
        const float t = std::fabs(cu) + std::fabs(cd) + std::fabs(cl) + std::fabs(crr) + std::fabs(ca) + std::fabs(cb) + 1.0f;
        if (t > b) b = t;
      }
    }
    per[tt] = b;
  });
  float b = 0;
  for (int t = 0; t < nt; ++t)
    if (per[t] > b) b = per[t];
  return b;
}

template <class T>
Array<T> allocate(int n1, int n2, int n3, const char* what) {
  return made_or_stop(
      units().listing(), [&] { return Array<T>::make(n1, n2, n3); },
      [&] { return std::string("not enough memory for the work arrays of ") + what; });
}

}  // namespace

// ---- work arrays -----------------------------------------------------------------

void pcg_allocate_work(PcgWork& w, int ncol, int nrow, int nlay, int npcond, int mxiter, int nrecords,
                       const char* what) {
  assert(ncol >= 1 && nrow >= 1 && nlay >= 1 && nrecords >= 0);
  w.lent.reclaim();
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
  w.resid = allocate<double>(ncol, nrow, nlay, what);
  w.pivinv = allocate<double>(ncol, nrow, nlay, what);
  w.active = allocate<std::uint8_t>(ncol, nrow, nlay, what);
  w.partial = allocate<double>(static_cast<int>(partial_count(Geo(ncol, nrow, nlay))), 1, 1, what);
  w.block_max = allocate<double>(static_cast<int>(block_count(Geo(ncol, nrow, nlay))), 1, 1, what);
  w.PCGITERTOT = 0;
}


// ---- the solve ---------------------------------------------------------------------

PcgStatus pcg_solve(const PcgSystem& sys, PcgControls& ctl, PcgWork& w, const PcgCall& call) {
  const Geo g(sys.NCOL, sys.NROW, sys.NLAY);
  [[maybe_unused]] const std::size_t ncells = static_cast<std::size_t>(g.n);
  assert(sys.HNEW.size() == ncells && sys.IBOUND.size() == ncells && sys.CONDROW.size() == ncells &&
         sys.CONDCOL.size() == ncells && sys.CONDLAY.size() == ncells && sys.DIAGCOEF.size() == ncells &&
         sys.RHSTERM.size() == ncells && sys.BUFF.size() == ncells);
  assert(w.PCGVEC.size() == ncells && w.resid.size() == ncells && w.pivinv.size() == ncells && w.active.size() == ncells);
  assert(call.MXITER <= 1 || w.PCGHEADPREV.size() == ncells);
  assert(ctl.ITER1 >= 1);
  Unit& out = units().output(call.LISTUNIT);
  PcgStatus st;
  const ChoiceFinish settle(w.threads);  // the run's other jobs on the count settled on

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
        w.resid.data(),
        w.PCGVEC.data(),
        w.PCGZVEC.data(),
        w.PCGDIRVEC.data(),
        w.pivinv.data(),
        w.active.data(),
        w.partial.data(),
        w.block_max.data(),
        &w.share};
  assert(w.partial.size() >= static_cast<std::size_t>(partial_count(g)));
  assert(w.block_max.size() >= static_cast<std::size_t>(block_count(g)));

  // The work vectors need no clearing: every sweep writes a cell before any
  // later one reads it (the factor's pass writes the forward substitution
  // of every cell, 0 outside the factor), and the search direction is read
  // only once it has been formed.  So they are the output writer's between
  // calls: taken back here, lent again on the way out.  Each is taken back
  // when it is first used, in the order lent last to first (the last lent
  // is the first the output between calls fills, so the first written), so
  // that the writer has the passes before to empty the others: the residual
  // before the assembly, the factor's before the first iteration, the
  // substitution's and the direction's once the factor is formed.
  w.lent.reclaim({w.resid.data()});
  struct LendOnReturn {
    PcgWork& w;
    ~LendOnReturn() {
      w.lent.lend(w.PCGDIRVEC.data(), w.PCGDIRVEC.size() * sizeof(double));
      w.lent.lend(w.PCGZVEC.data(), w.PCGZVEC.size() * sizeof(double));
      w.lent.lend(w.PCGMICDIAG.data(), w.PCGMICDIAG.size() * sizeof(float));
      for (Array<double>* a : {&w.pivinv, &w.PCGVEC, &w.resid}) w.lent.lend(a->data(), a->size() * sizeof(double));
    }
  } lend_on_return{w};
  // The heads at entry, for the damping (none with a factor of 1).
  double* const headprev = damping && d != 1.0f ? w.PCGHEADPREV.data() : nullptr;
  float* const hcofsave = scaled ? w.PCGHCOFSAVE.data() : nullptr;
  bool direction_formed = false;
  // The heads' step of the last update, when it is still to be taken (the
  // next direction product takes it as it reads the old direction).
  bool step_pending = false;
  double step_alpha = 0;
  auto take_pending_step = [&] {
    if (!step_pending) return;
    take_step(y, step_alpha);
    step_pending = false;
  };

  // Assembly.
  clear_noflow(y, headprev, hcofsave);
  BadCell bad_input;
  idx first_active = 0;
  double bigr_active = 0;
  const float bigr0 = assemble(y, w.active.data(), ctl, call, scaled, out, st, bad_input, first_active, bigr_active);

  auto restore_diag = [&] {
    if (scaled)
      over_blocks(g.n, [&](int, idx c0, idx c1) {
        for (idx n = c0; n < c1; ++n) y.diag[n] = hcofsave[n];
      });
  };
  // A failure: the system back as on a normal return, the cell of the
  // failure and what was not finite there.
  bool is_scaled = false;
  auto fail = [&](SolveFailure why, int iteration, idx cell, NonFinite what = NonFinite::head, double value = 0) {
    take_pending_step();
    if (is_scaled) unscale(y);
    restore_diag();
    st.converged = false;
    st.failure = why;
    st.iterations = iteration;
    st.failed_iteration = iteration;
    st.non_finite = what;
    st.failed_value = value;
    if (cell >= 0) g.where(cell, st.failed_cell.lay, st.failed_cell.row, st.failed_cell.col);
    return st;
  };
  auto fail_not_finite = [&](int iteration) {
    take_pending_step();
    const BadCell bad = find_not_finite(y, direction_formed);
    return fail(SolveFailure::not_finite, iteration, bad.cell, bad.what, bad.value);
  };

  if (bad_input.cell >= 0) return fail(SolveFailure::not_finite, 0, bad_input.cell, bad_input.what, bad_input.value);

  // The heads at entry solve the system exactly.
  if (ctl.IHCOFADD != 0 && bigr0 == 0.0f) {
    out.write_line(" INITIAL HNEW IS AN EXACT SOLUTION.");
    st.converged = true;
    st.exact_start = true;
    restore_diag();
    return st;
  }
  // Up to here only the residual of the work vectors was used (the returns
  // above read no other); the factor reads and writes its pivots and the
  // forward substitution besides, the scaled mode every vector.
  if (scaled)
    w.lent.reclaim();
  else
    w.lent.reclaim({w.PCGMICDIAG.data(), w.pivinv.data(), w.PCGVEC.data()});

  float c0 = 0, c1 = 0, c2 = 0, B = 0;
  if (scaled) {
    const idx bad = scale(y);
    if (bad >= 0) return fail(SolveFailure::scaling, 0, bad);
    is_scaled = true;
    B = ctl.NBPOL == 2 ? 2.0f : eigen_bound(y);
    c2 = 2.25f * B;
    c1 = 1.6875f * B * B;
    c0 = 0.46875f * B * B * B;
  }
  st.poly_bound = B;

  // Inner iterations.
  if (call.STEPITER == 1) w.PCGITERTOT = 0;
  const int capacity = static_cast<int>(w.PCGMAXDH.size());
  bool conv = false, inner_closed = false;
  // restart: the residual was recomputed from the heads, so the forward
  // substitution of the next iteration is done anew; fresh_direction: the
  // search direction starts again from z as well.
  bool restart = false, fresh_direction = false;
  // Bound of the drift of the carried residual since it was last formed
  // from the heads (at assembly, then at each replacement), in head units.
  double drift = bigr_active;
  if (scaled) {
    drift = 0;
    double per[kMaxThreads];
    const int nt = over_blocks(g.n, [&](int t, idx c0, idx c1) {
      double m = 0;
      for (idx n = c0; n < c1; ++n)
        if (w.active[n]) m = std::max(m, std::fabs(y.res[n]) * y.ri[n]);
      per[t] = m;
    });
    for (int t = 0; t < nt; ++t) drift = std::max(drift, per[t]);
  }
  drift *= kRoundoff;
  int formed_at = 0;  // the iteration after which the residual was last formed from the heads
  int iter = 0;
  double rho_prev = 0;
  Maxima mx;
  float bigh = 0, bigr = 0;
  for (;;) {
    ++iter;
    ++w.PCGITERTOT;
    // The threads of this iteration, chosen by the times of the iterations
    // before; an iteration like every other (no factor, no substitution
    // anew, the forward substitution of the next riding along, no residual
    // formed from the heads, the substitutions' way chosen) is timed for
    // the choice.
    w.threads.begin(g.n);
    const bool timed = iter > 1 && !restart && (scaled || iter < ctl.ITER1) && !substitution_ways_on_trial(y);
    const int replaced_before = st.replacements;

    // Preconditioned residual z and rho = r.z.
    double rho = 0;
    if (scaled) {
      copy_res_to_vec(y);
      SPCG7PRECOND(y, y.vec, y.z, c2);
      SPCG7PRECOND(y, y.z, y.vec, c1);
      SPCG7PRECOND(y, y.vec, y.z, c0);
      rho = dot_res_z(y);
    } else {
      if (iter == 1) {
        if (!factor_forward(y, w, ctl.NPCOND, ctl.RELAX)) return fail(SolveFailure::factorization, iter, -1);
        w.lent.reclaim();  // the rest of the work vectors
      } else if (restart) {
        sweep_substitute(y);
      }
      rho = sweep_backward(y);
    }
    // A value that is not finite anywhere in r or z shows in r.z.
    if (!std::isfinite(rho)) return fail_not_finite(iter);

    // Search direction (anew after the residual was replaced) and matrix
    // product.
    const bool fresh = iter == 1 || fresh_direction;
    restart = false;
    fresh_direction = false;
    const double beta = (fresh || rho_prev == 0.0) ? 0.0 : rho / rho_prev;
    const double pi = sweep_direction_product(y, fresh, beta, scaled, step_pending ? &step_alpha : nullptr);
    step_pending = false;
    direction_formed = true;
    if (!std::isfinite(pi)) return fail_not_finite(iter);
    double alpha;
    if (pi == 0.0) {
      // With r = 0 there is nothing left to do: a zero step, no failure.
      if (call.MXITER == 1 && rho != 0.0) return fail(SolveFailure::breakdown, iter, -1);
      alpha = rho == 0.0 ? 0.0 : 1.0;
    } else {
      alpha = rho / pi;
      if (!std::isfinite(alpha)) return fail_not_finite(iter);
    }

    // Update with the maxima; the forward substitution of the next
    // iteration rides along when there can be one.
    const bool dampres = damping && iter == 1 && d != 1.0f;
    mx = Maxima{};
    mx.hcell = mx.rcell = first_active;
    if (!scaled && iter < ctl.ITER1) {
      step_pending = !sweep_update_forward(y, alpha, d, dampres, mx);
      step_alpha = alpha;
    } else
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
      const double carried = mx.bigr_abs;
      take_pending_step();
      replace_residual(y, scaled, first_active, mx);
      ++st.replacements;
      bigr = mx.bigr;
      closed = std::fabs(bigr) <= ctl.RCLOSE;
      restart = !closed;
      // A true residual far above the one carried: the directions so far
      // were built on a residual that was not there, and start again.
      fresh_direction = !closed && mx.bigr_abs > kFreshDirectionRatio * carried;
      drift = kRoundoff * mx.bigr_abs;
      formed_at = iter;
    }
    // An infinite change or residual fails the criteria above; it ends the
    // iterations here.
    if (!std::isfinite(bigh) || !std::isfinite(bigr)) {
      // Heads in double precision may hold a change that single precision
      // cannot: then the cell of that change is the one to name.
      take_pending_step();
      BadCell bad = find_not_finite(y, direction_formed);
      if (!std::isfinite(bigh)) bad.keep(mx.hcell, NonFinite::head_change, bigh);
      bad.keep(mx.rcell, NonFinite::residual, bigr);
      return fail(SolveFailure::not_finite, iter, bad.cell, bad.what, bad.value);
    }
    if (closed) {
      if (call.MXITER == 1 || iter == 1) conv = true;
      inner_closed = true;
    }
    if (ctl.IHCOFADD != 0 && bigr == 0.0f) {
      out.write_line(" HNEW FOR CURRENT INNER ITERATION IS AN EXACT SOLUTION.");
      inner_closed = true;
    }

    if (timed && st.replacements == replaced_before) w.threads.end();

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

    // The residual carried from iteration to iteration
    // drifts from the true one by rounding errors of the size of the
    // largest residuals it has held.  Before the drift can be more than a
    // small fraction of the residual, the residual is formed again from the
    // heads (in double precision, then rounded), and the iterations go on
    // with the same search direction, so that the closure test sees the
    // true residual and the iterations do not start again at closure.
    if (!restart) {
      drift += kRoundoff * mx.bigr_abs;
      if (drift > kDriftRatio * mx.bigr_abs && iter - formed_at >= kReplaceSpacing) {
        take_pending_step();
        Maxima true_mx;
        true_mx.rcell = first_active;
        replace_residual(y, scaled, first_active, true_mx);
        drift = kRoundoff * true_mx.bigr_abs;
        formed_at = iter;
        restart = true;
        ++st.replacements;
      }
    }
  }

  // The heads' last step, the damping and (converged) the check of the
  // heads in one pass: the first cell taking part whose head is not finite.
  idx bad_head = -1;
  if (scaled) unscale(y);
  is_scaled = false;
  const bool damp_heads = damping && d != 1.0f;
  if (step_pending || damp_heads) {
    const bool step = step_pending;
    step_pending = false;
    idx per[kMaxThreads];
    const int nt = over_blocks(g.n, [&](int t, idx c0, idx c1) {
      per[t] = -1;
      for (idx n = c0; n < c1; ++n) {
        if (step) y.hnew[n] += step_alpha * y.p[n];
        if (damp_heads && w.active[n]) y.hnew[n] = headprev[n] * (1.0 - d) + y.hnew[n] * d;
        if (conv && per[t] < 0 && y.ibound[n] != 0 && !std::isfinite(y.hnew[n])) per[t] = n;
      }
    });
    for (int t = 0; t < nt && bad_head < 0; ++t) bad_head = per[t];
  } else if (conv) {
    bad_head = first_bad_head(y);
  }
  restore_diag();

  st.converged = conv;
  st.iterations = iter;
  st.bigh = bigh;
  st.bigr = bigr;
  g.where(mx.hcell, st.bigh_lay, st.bigh_row, st.bigh_col);
  g.where(mx.rcell, st.bigr_lay, st.bigr_row, st.bigr_col);

  // Converged heads are finite numbers, whatever the maxima said.
  if (bad_head >= 0) return fail(SolveFailure::not_finite, iter, bad_head, NonFinite::head, y.hnew[bad_head]);
  return st;
}

}  // namespace pel
