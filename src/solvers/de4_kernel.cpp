// The direct solver of alternating diagonals (see de4_kernel.h).
#include "solvers/de4_kernel.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <atomic>
#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "util/threads.h"

namespace pel {
namespace {

// Axes: 0 column, 1 row, 2 layer.  For each direction code: the outer
// index, the inner index and the index the diagonal gives.
constexpr std::array<std::array<int, 3>, 6> kAxes{{
    {2, 1, 0},  // 1: layer, row, column
    {2, 0, 1},  // 2: layer, column, row
    {1, 2, 0},  // 3: row, layer, column
    {1, 0, 2},  // 4: row, column, layer
    {0, 2, 1},  // 5: column, layer, row
    {0, 1, 2},  // 6: column, row, layer
}};

// Neighbour slots: 0 column-1, 1 row-1, 2 layer-1, 3 layer+1, 4 row+1,
// 5 column+1, visited in this order by direction code, which lists the
// neighbours of each equation in ascending equation number.
constexpr std::array<std::array<int, 6>, 6> kSlotOrder{{
    {0, 1, 2, 3, 4, 5},
    {1, 0, 2, 3, 5, 4},
    {0, 2, 1, 4, 3, 5},
    {2, 0, 1, 4, 5, 3},
    {1, 2, 0, 5, 3, 4},
    {2, 1, 0, 5, 4, 3},
}};

// Whether the matrix is factored again in this call.
bool refactor_due(const De4Controls& ctl, const De4State& state, const De4Call& call) {
  if (!state.factored) return true;
  switch (ctl.IFREQ) {
    case 0: return false;
    case 1: return (call.KPER == 1 && call.KSTP == 1) || call.DELT != state.LASTDELT;
    case 2: return call.KSTP == 1 || call.DELT != state.LASTDELT;
    default: return true;
  }
}

// The cell of equation e (for a message).
SolveCell cell_of_equation(std::span<const int> eqnum, int ncol, int nrow, int e) {
  for (std::size_t n = 0; n < eqnum.size(); ++n) {
    if (eqnum[n] != e) continue;
    const std::size_t nc = static_cast<std::size_t>(ncol), nrc = nc * static_cast<std::size_t>(nrow);
    return {static_cast<int>(n / nrc) + 1, static_cast<int>((n % nrc) / nc) + 1, static_cast<int>(n % nc) + 1};
  }
  return {};
}

// Bands narrower than this are factored row by row as the elimination runs
// (a row of the pipeline below would be too little work for a thread).
constexpr int kPipelineBand = 32;

// row[0 .. len) -= b f for the entries b of pivot[0 .. len) that are not 0
// (an entry of 0 changes nothing: x - 0 is x for every x).
inline void subtract_scaled(float* __restrict row, const float* __restrict pivot, int len, float f) {
  int q = 0;
#if defined(__SSE2__)
  const __m128 f4 = _mm_set1_ps(f), zero = _mm_setzero_ps();
  for (; q + 4 <= len; q += 4) {
    const __m128 b = _mm_loadu_ps(pivot + q);
    const __m128 prod = _mm_and_ps(_mm_cmpneq_ps(b, zero), _mm_mul_ps(b, f4));
    _mm_storeu_ps(row + q, _mm_sub_ps(_mm_loadu_ps(row + q), prod));
  }
#endif
  for (; q < len; ++q) {
    const float b = pivot[q];
    if (b != 0.0f) row[q] -= b * f;
  }
}

// Gaussian elimination of the symmetric band matrix al (rows of mxbw
// entries: the diagonal, then the nbw - 1 entries right of it) of nlow
// rows: the multipliers replace the entries right of each diagonal.  The
// result is the 1-based row of the first zero pivot, or 0.
//
// Narrow bands: pivot by pivot, each row's multipliers formed and the rows
// below it updated.  Wide bands: row by row, each row taking the updates of
// the pivots above it in the same order, which gives every entry the same
// sequence of operations.  A row is finished once the row before it is, so
// blocks of rows are dealt out in turn to the threads of the pool, each
// waiting only for the pivots it needs next.  The multipliers are formed
// at the end.
int factor_band(float* al, std::size_t mxbw, int nlow, int nbw) {
  const auto AL = [&](int m, int r) -> float& { return al[static_cast<std::size_t>(r - 1) * mxbw + (m - 1)]; };
  if (nbw < kPipelineBand) {
    for (int r = 1; r <= nlow; ++r) {
      const float d = AL(1, r);
      if (d == 0.0f) return r;
      if (r == nlow) break;
      const float dinv = 1.0f / d;
      for (int m = 2; m <= nbw; ++m) {
        const float a = AL(m, r);
        if (a == 0.0f) continue;
        const float f = a * dinv;
        for (int q = m; q <= nbw; ++q) {
          const float b = AL(q, r);
          if (b != 0.0f) AL(q - m + 1, r + m - 1) -= b * f;
        }
        AL(m, r) = f;
      }
    }
    return 0;
  }
  ThreadPool& pool = ThreadPool::get();
  // A block of rows waits for the block before it for about 3 * rows / nbw
  // of its work: more than nbw / 12 threads would mostly wait.
  const int nt = std::max(1, std::min(pool.threads_for(std::ptrdiff_t(nlow) * nbw / 4), nbw / 12));
  // Rows per block: the pivots above a block are read once for all its
  // rows, and the threads wait for one another once a block.
  const int rows = std::clamp(nbw / (5 * nt), 1, 16);
  Progress& prog = pool.progress();
  prog.reset(nt);
  std::atomic<int> first_zero{0};
  constexpr long kDone = 1L << 40;  // published by a thread that stops
  // Row y takes the update of pivot r (final, not yet scaled), dinv = 1 / its diagonal.
  const auto update = [&](int y, int r, float dinv) {
    const int m = y - r + 1;
    const float a = AL(m, r);
    if (a == 0.0f) return;
    subtract_scaled(&AL(1, y), &AL(m, r), nbw - m + 1, a * dinv);
  };
  pool.run(std::ptrdiff_t(nt) * pool.grain(), [&](int t, int) {
    const std::ptrdiff_t nblocks = (nlow + rows - 1) / rows;
    for (std::ptrdiff_t k = t; k < nblocks; k += nt) {
      const int x0 = static_cast<int>(k * rows) + 1, x1 = std::min(nlow, x0 + rows - 1);
      // The rows above the block that are not yet known to be final: those
      // of the last nt - 1 blocks (the others came before this thread's last).
      const int fresh = std::max(1, x0 - (nt - 1) * rows);
      // The pivots above the block, in order.
      for (int r = std::max(1, x0 - nbw + 1); r < x0; ++r) {
        if (nt > 1 && r >= fresh) {
          prog.wait_for(static_cast<int>(((r - 1) / rows) % nt), r);
          if (first_zero.load(std::memory_order_acquire) != 0) {
            prog.publish(t, kDone);
            return;
          }
        }
        const float dinv = 1.0f / AL(1, r);
        for (int y = x0; y <= std::min(x1, r + nbw - 1); ++y) update(y, r, dinv);
      }
      // The pivots of the block itself.
      for (int r = x0; r <= x1; ++r) {
        if (AL(1, r) == 0.0f) {
          int none = 0;
          first_zero.compare_exchange_strong(none, r, std::memory_order_acq_rel);
          if (nt > 1) prog.publish(t, kDone);
          return;
        }
        const float dinv = 1.0f / AL(1, r);
        for (int y = r + 1; y <= std::min(x1, r + nbw - 1); ++y) update(y, r, dinv);
      }
      if (nt > 1) prog.publish(t, x1);
    }
  });
  if (const int z = first_zero.load(); z != 0) return z;
  pool.run(std::ptrdiff_t(nlow) * nbw, [&](int t, int n) {
    std::ptrdiff_t r0, r1;
    share(std::max(nlow - 1, 0), t, n, r0, r1);
    for (int r = static_cast<int>(r0) + 1; r <= r1; ++r) {
      const float dinv = 1.0f / AL(1, r);
      for (int m = 2; m <= nbw; ++m) {
        const float a = AL(m, r);
        if (a != 0.0f) AL(m, r) = a * dinv;
      }
    }
  });
  return 0;
}

}  // namespace

De4Direction de4_direction(int ncol, int nrow, int nlay) {
  De4Direction d;
  if (nlay <= ncol && nlay <= nrow) {
    d.code = ncol >= nrow ? 1 : 2;
    d.default_mxbw = (ncol >= nrow ? nrow : ncol) * nlay + 1;
    d.stencil = nlay == 1 ? 5 : 7;
  } else if (nrow <= ncol && nrow <= nlay) {
    d.code = ncol >= nlay ? 3 : 4;
    d.default_mxbw = (ncol >= nlay ? nlay : ncol) * nrow + 1;
    d.stencil = nrow == 1 ? 5 : 7;
  } else {
    d.code = nrow >= nlay ? 5 : 6;
    d.default_mxbw = (nrow >= nlay ? nlay : nrow) * ncol + 1;
    d.stencil = ncol == 1 ? 5 : 7;
  }
  return d;
}

void de4_allocate_work(De4Work& w, const De4Controls& ctl, int ncol, int nrow, int nlay, int nrecords) {
  const int up = std::max(ctl.MXUP, 0), low = std::max(ctl.MXLOW, 0);
  w.UPCOEF = Array<float>::make(ctl.STENCIL, up);
  w.UPLINK = Array<int>::make(ctl.STENCIL, up);
  w.AL = Array<float>::make(std::max(ctl.MXBW, 0), low);
  w.EQNUM = Array<int>::make(std::max(ncol, 0), std::max(nrow, 0), std::max(nlay, 0));
  w.RHS = Array<float>::make(up + low);
  w.CHGLOC = Array<int>::make(3, std::max(nrecords, 0));
  w.MAXCHG = Array<float>::make(std::max(nrecords, 0));
}

void de4_number(std::span<int> EQNUM, std::span<const int> IBOUND, int ncol, int nrow, int nlay, int dircode,
                int& nup, int& nlow, int& neq) {
  assert(dircode >= 1 && dircode <= 6);
  const Shape sh{ncol, nrow, nlay};
  std::fill(EQNUM.begin(), EQNUM.end(), 0);
  const std::array<int, 3> ext{ncol, nrow, nlay};
  const std::array<int, 3>& ax = kAxes[static_cast<std::size_t>(dircode - 1)];
  const int n1 = ext[ax[0]], n2 = ext[ax[1]], n3 = ext[ax[2]];
  const int smax = ncol + nrow + nlay;
  int count = 0;
  nup = 0;
  for (int parity = 1; parity >= 0; --parity) {  // odd diagonals first
    for (int s = parity == 1 ? 3 : 4; s <= smax; s += 2) {
      for (int a = std::min(n1, s - 2); a >= std::max(1, s - n2 - n3); --a)
        for (int b = std::min(n2, s - a - 1); b >= std::max(1, s - a - n3); --b) {
          std::array<int, 3> idx{};
          idx[ax[0]] = a;
          idx[ax[1]] = b;
          idx[ax[2]] = s - a - b;
          const std::size_t n = sh.at(idx[0], idx[1], idx[2]);
          if (IBOUND[n] > 0) EQNUM[n] = ++count;
        }
    }
    if (parity == 1) nup = count;
  }
  neq = count;
  nlow = neq - nup;
}

De4Status de4_solve(const CellSystem& sys, const De4Controls& ctl, De4State& state, De4Work& work,
                    const De4Call& call) {
  const int ncol = sys.NCOL, nrow = sys.NROW, nlay = sys.NLAY;
  assert(ctl.STENCIL >= 1 + 2 * ((ncol > 1) + (nrow > 1) + (nlay > 1)));
  const Shape sh{ncol, nrow, nlay};
  const std::size_t nc = static_cast<std::size_t>(ncol), nrc = nc * static_cast<std::size_t>(nrow);
  const std::size_t stencil = static_cast<std::size_t>(ctl.STENCIL), mxbw = static_cast<std::size_t>(ctl.MXBW);
  const float* cr = sys.CONDROW.data();
  const float* cc = sys.CONDCOL.data();
  const float* cv = sys.CONDLAY.data();
  double* h = sys.HNEW.data();
  int* eqnum = work.EQNUM.data();
  float* up = work.UPCOEF.data();
  int* link = work.UPLINK.data();
  float* al = work.AL.data();
  float* rhs = work.RHS.data();
  // 1-based accessors of the column-major work arrays.
  const auto UP = [&](int m, int e) -> float& { return up[static_cast<std::size_t>(e - 1) * stencil + (m - 1)]; };
  const auto LINK = [&](int m, int e) -> int& { return link[static_cast<std::size_t>(e - 1) * stencil + (m - 1)]; };
  const auto AL = [&](int m, int r) -> float& { return al[static_cast<std::size_t>(r - 1) * mxbw + (m - 1)]; };
  const auto RHS = [&](int e) -> float& { return rhs[e - 1]; };
  const std::array<int, 6>& order = kSlotOrder[static_cast<std::size_t>(ctl.DIRCODE - 1)];

  De4Status st;
  st.mode = ctl.INTITER > 1 ? De4Status::Mode::internal
                            : (call.MXITER > 1 ? De4Status::Mode::external : De4Status::Mode::none);
  const bool rebuild = refactor_due(ctl, state, call);
  st.rebuilt = rebuild;
  state.LASTDELT = call.DELT;
  const auto fail = [&](SolveFailure f) {
    state.factored = false;
    st.failure = f;
    return st;
  };

  if (rebuild) {
    state.factored = false;
    de4_number(work.EQNUM.flat(), sys.IBOUND, ncol, nrow, nlay, ctl.DIRCODE, state.NUP, state.NLOW, state.NEQ);
    st.nup = state.NUP;
    st.nlow = state.NLOW;
    st.neq = state.NEQ;
    if (state.NUP > ctl.MXUP || state.NLOW > ctl.MXLOW) return fail(SolveFailure::storage);
    for (int e = 1; e <= state.NUP; ++e)
      for (int m = 2; m <= ctl.STENCIL; ++m) UP(m, e) = 0.0f;
  }
  const int nup = state.NUP, nlow = state.NLOW, neq = state.NEQ;
  st.nup = nup;
  st.nlow = nlow;
  st.neq = neq;

  const int ntimes = std::max(ctl.INTITER, 1);
  for (int it = 1; it <= ntimes; ++it) {
    // Residual of the current heads; with a rebuild, the matrix too.
    const bool assemble = rebuild && it == 1;
    for (int k = 1; k <= nlay; ++k)
      for (int i = 1; i <= nrow; ++i)
        for (int j = 1; j <= ncol; ++j) {
          const std::size_t p = sh.at(j, i, k);
          const int e = eqnum[p];
          if (e <= 0) continue;
          // The six faces: neighbour cell and conductance, slot order.
          std::array<std::size_t, 6> nb{};
          std::array<double, 6> c{};
          std::array<bool, 6> has{};
          has[0] = j > 1;
          has[1] = i > 1;
          has[2] = k > 1;
          has[3] = k < nlay;
          has[4] = i < nrow;
          has[5] = j < ncol;
          if (has[0]) nb[0] = p - 1, c[0] = cr[p - 1];
          if (has[1]) nb[1] = p - nc, c[1] = cc[p - nc];
          if (has[2]) nb[2] = p - nrc, c[2] = cv[p - nrc];
          if (has[3]) nb[3] = p + nrc, c[3] = cv[p];
          if (has[4]) nb[4] = p + nc, c[4] = cc[p];
          if (has[5]) nb[5] = p + 1, c[5] = cr[p];
          double d = sys.DIAGCOEF[p];
          double r = sys.RHSTERM[p];
          for (int f = 0; f < 6; ++f) {
            if (!has[f]) continue;
            d -= c[f];
            r -= c[f] * h[nb[f]];
          }
          r -= d * h[p];
          RHS(e) = static_cast<float>(r);
          if (!assemble) continue;
          if (e > nup) {
            AL(1, e - nup) = static_cast<float>(d);
            continue;
          }
          int count = 1;
          for (const int f : order) {
            if (!has[f] || eqnum[nb[f]] <= 0) continue;
            ++count;
            LINK(count, e) = eqnum[nb[f]];
            UP(count, e) = static_cast<float>(c[f]);
          }
          UP(1, e) = static_cast<float>(d);
          LINK(1, e) = count;
        }

    if (assemble) {
      // Band width + 1 of the lower part after the elimination of the
      // upper part: the widest span of the neighbours of one upper
      // equation (their numbers ascend), 1 when no upper equation couples
      // to a lower one.  The eliminated entries and the fill of the band
      // factor stay within it, and it never exceeds the band the grid's
      // direction gives (de4_direction).
      int span = 0;
      for (int e = 1; e <= nup; ++e) {
        const int kk = LINK(1, e);
        if (kk > 1) span = std::max(span, LINK(kk, e) - LINK(2, e));
      }
      state.NBW = span + 1;
      st.nbw = state.NBW;
      if (nup != state.LASTNUP || nlow != state.LASTNLOW || state.NBW != state.LASTNBW) {
        st.band_changed = true;
        state.LASTNUP = nup;
        state.LASTNLOW = nlow;
        state.LASTNBW = state.NBW;
      }
      if (state.NBW > ctl.MXBW) {
        st.short_bw = true;
        return fail(SolveFailure::storage);
      }
      if (nlow >= 1 && state.NBW >= 2)
        for (int r = 1; r <= nlow; ++r)
          for (int m = 2; m <= state.NBW; ++m) AL(m, r) = 0.0f;

      // Eliminate the upper part into the band matrix.
      for (int e = 1; e <= nup; ++e) {
        const int kk = LINK(1, e);
        const float d = UP(1, e);
        if (d == 0.0f) {
          st.failed_cell = cell_of_equation(work.EQNUM.flat(), ncol, nrow, e);
          return fail(SolveFailure::factorization);
        }
        if (kk <= 1) continue;
        const float dinv = 1.0f / d;
        for (int m = 2; m <= kk; ++m) {
          const int row = LINK(m, e);
          const float f = UP(m, e) * dinv;
          for (int q = m; q <= kk; ++q) AL(1 + LINK(q, e) - row, row - nup) -= UP(q, e) * f;
          UP(m, e) = f;
        }
      }
      // Factor the band matrix (symmetric: the diagonal and the right part
      // of each row are stored).
      const int zero = factor_band(al, mxbw, nlow, state.NBW);
      if (zero > 0) {
        st.failed_cell = cell_of_equation(work.EQNUM.flat(), ncol, nrow, nup + zero);
        return fail(SolveFailure::factorization);
      }
      state.factored = true;
    }

    // Solve with the factors.
    const int nbw = state.NBW;
    for (int e = 1; e <= nup; ++e) {
      const int kk = LINK(1, e);
      const float x = RHS(e);
      for (int m = 2; m <= kk; ++m) RHS(LINK(m, e)) -= x * UP(m, e);
      RHS(e) = x / UP(1, e);
    }
    if (nlow >= 1) {
      for (int r = 1; r < nlow; ++r) {
        const int e = nup + r;
        const float x = RHS(e);
        // Entries right of the last equation are 0.
        subtract_scaled(&RHS(e + 1), &AL(2, r), std::min(nbw - 1, neq - e), x);
        RHS(e) = x / AL(1, r);
      }
      RHS(neq) = RHS(neq) / AL(1, nlow);
      for (int e = neq - 1; e >= nup + 1; --e) {
        const int r = e - nup;
        float x = RHS(e);
        for (int m = 2; m <= nbw; ++m) {
          const float a = AL(m, r);
          if (a != 0.0f) x -= RHS(e + m - 1) * a;
        }
        RHS(e) = x;
      }
    }
    for (int e = nup; e >= 1; --e) {
      const int kk = LINK(1, e);
      if (kk <= 1) continue;
      float sum = 0.0f;
      for (int m = 2; m <= kk; ++m) sum += UP(m, e) * RHS(LINK(m, e));
      RHS(e) -= sum;
    }

    // Update the heads; the largest change keeps the first cell of a tie.
    float big = 0.0f;
    bool have = false, finite = true;
    for (int k = 1; k <= nlay; ++k)
      for (int i = 1; i <= nrow; ++i)
        for (int j = 1; j <= ncol; ++j) {
          const std::size_t p = sh.at(j, i, k);
          const int e = eqnum[p];
          if (e <= 0) continue;
          const float dh = RHS(e) * ctl.ACCEL;
          h[p] += dh;
          if (!std::isfinite(dh) && finite) {
            finite = false;
            st.failed_cell = {k, i, j};
            st.failed_value = dh;
          }
          if (!have || std::fabs(dh) > std::fabs(big)) {
            big = dh;
            have = true;
            st.bigh_lay = k;
            st.bigh_row = i;
            st.bigh_col = j;
          }
        }
    st.bigh = big;
    st.iterations = it;
    const int entry = st.mode == De4Status::Mode::internal ? it : call.STEPITER;
    if (st.mode != De4Status::Mode::none && entry >= 1 && static_cast<std::size_t>(entry) <= work.MAXCHG.size()) {
      work.MAXCHG(entry) = big;
      work.CHGLOC(1, entry) = st.bigh_lay;
      work.CHGLOC(2, entry) = st.bigh_row;
      work.CHGLOC(3, entry) = st.bigh_col;
    }
    if (!finite) {
      st.non_finite = NonFinite::head_change;
      st.failed_iteration = it;
      return fail(SolveFailure::not_finite);
    }
    if (st.mode == De4Status::Mode::none) {
      st.converged = true;
      break;
    }
    st.converged = std::fabs(big) <= ctl.HCLOSE;
    if (st.converged || st.mode == De4Status::Mode::external) break;
  }
  return st;
}

}  // namespace pel
