// Direct solvers of the reach-group system: LU in full storage (Crout, with
// implicit row scaling) and banded LU with a pivot list (see gsol.h).
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "swr/gsol/gsol.h"

namespace pel {

namespace {

// Element (i, j) of an array of n rows stored by columns, 1-based.
inline std::size_t cm(int n, int i, int j) {
  return static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n) + static_cast<std::size_t>(i - 1);
}

// X = (1 - SOLRELAX) XOLD + SOLRELAX X when NOUTER > 1.
void relax(int n, int NOUTER, double SOLRELAX, std::span<const double> XOLD, std::span<double> X) {
  if (NOUTER <= 1) return;
  for (int i = 0; i < n; ++i) X[i] = (1.0 - SOLRELAX) * XOLD[i] + SOLRELAX * X[i];
}

bool all_finite(int n, std::span<const double> X) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(X[i])) return false;
  return true;
}

// Element (i, c) of the band or multiplier array of w columns.  The band is
// held by rows (each row's band columns contiguous), so that the row updates
// and exchanges of the elimination run over consecutive values.
inline std::size_t rm(int w, int i, int c) {
  return static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(w) + static_cast<std::size_t>(c - 1);
}

}  // namespace

void gsol_lu_allocate(GsolLuWork& w, int N, bool banded, int NBW, int NHALFB) {
  const std::size_t n = static_cast<std::size_t>(std::max(N, 0));
  if (banded) {
    w.AFULL.clear();
    w.ABAND.assign(n * static_cast<std::size_t>(std::max(NBW, 0)), 0.0);
    w.ALOW.assign(n * static_cast<std::size_t>(std::max(NHALFB, 0)), 0.0);
  } else {
    w.AFULL.assign(n * n, 0.0);
    w.ABAND.clear();
    w.ALOW.clear();
  }
  w.IPIV.assign(n, 0);
  w.ROWSCL.assign(n, 0.0);
}

int GSOL_LUFULL(int& ITER, int NOUTER, double SOLRELAX, const GsolCsr& m, std::span<double> AFULL,
                std::span<double> X, std::span<const double> B, std::span<double> XOLD, std::span<int> IPIV,
                std::span<double> ROWSCL) {
  ++ITER;
  const int n = m.N;
  if (n <= 0) return kGsolSolved;
  assert(AFULL.size() >= static_cast<std::size_t>(n) * n);
  for (int i = 0; i < n; ++i) {
    XOLD[i] = X[i];
    X[i] = B[i];
    ROWSCL[i] = 0.0;
  }
  std::fill_n(AFULL.begin(), static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 1; i <= n; ++i)
    for (int k = m.IA[i - 1] - 1; k < m.IA[i] - 1; ++k) {
      const int j = m.JA[k];
      assert(j >= 1 && j <= n);
      AFULL[cm(n, i, j)] = m.A[k];
      ROWSCL[i - 1] = std::max(ROWSCL[i - 1], std::abs(m.A[k]));
    }
  for (int i = 0; i < n; ++i)
    if (ROWSCL[i] == 0.0) return kGsolFailed;
  for (int i = 0; i < n; ++i) ROWSCL[i] = 1.0 / ROWSCL[i];

  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i < j; ++i) {
      double sum = AFULL[cm(n, i, j)];
      for (int k = 1; k < i; ++k) sum -= AFULL[cm(n, i, k)] * AFULL[cm(n, k, j)];
      AFULL[cm(n, i, j)] = sum;
    }
    double big = 0.0;
    int p = j;
    for (int i = j; i <= n; ++i) {
      double sum = AFULL[cm(n, i, j)];
      for (int k = 1; k < j; ++k) sum -= AFULL[cm(n, i, k)] * AFULL[cm(n, k, j)];
      AFULL[cm(n, i, j)] = sum;
      const double d = ROWSCL[i - 1] * std::abs(sum);
      if (d >= big) {  // equal scaled values move the choice to the later row
        big = d;
        p = i;
      }
    }
    if (p != j) {
      for (int k = 1; k <= n; ++k) std::swap(AFULL[cm(n, p, k)], AFULL[cm(n, j, k)]);
      ROWSCL[p - 1] = ROWSCL[j - 1];
    }
    IPIV[j - 1] = p;
    if (AFULL[cm(n, j, j)] == 0.0) AFULL[cm(n, j, j)] = kGsolTinyPivot;
    if (j < n) {
      const double inv = 1.0 / AFULL[cm(n, j, j)];
      for (int i = j + 1; i <= n; ++i) AFULL[cm(n, i, j)] *= inv;
    }
  }

  // Forward substitution; the sums start at the first row whose value is
  // not zero (a NaN counts as not zero).
  int s = 0;
  for (int i = 1; i <= n; ++i) {
    const int p = IPIV[i - 1];
    double t = X[p - 1];
    X[p - 1] = X[i - 1];
    if (s != 0) {
      for (int k = s; k < i; ++k) t -= AFULL[cm(n, i, k)] * X[k - 1];
    } else if (!(t == 0.0)) {
      s = i;
    }
    X[i - 1] = t;
  }
  for (int i = n; i >= 1; --i) {
    double t = X[i - 1];
    for (int k = i + 1; k <= n; ++k) t -= AFULL[cm(n, i, k)] * X[k - 1];
    X[i - 1] = t / AFULL[cm(n, i, i)];
  }
  // A singular matrix passes the row test with replaced pivots: a solution
  // that is not finite is a failure, never a result.
  if (!all_finite(n, X)) return kGsolFailed;
  relax(n, NOUTER, SOLRELAX, XOLD, X);
  return kGsolSolved;
}

int gsol_band_violation(const GsolCsr& m, int NBW, int NHALFB) {
  for (int i = 1; i <= m.N; ++i)
    for (int k = m.IA[i - 1] - 1; k < m.IA[i] - 1; ++k) {
      const long c = static_cast<long>(m.JA[k]) - i + NHALFB + 1;
      if (c < 1 || c > NBW) return i;
    }
  return 0;
}

int GSOL_LUBAND(int& ITER, int NOUTER, int NBW, int NHALFB, double SOLRELAX, const GsolCsr& m,
                std::span<double> ABAND, std::span<double> ALOW, std::span<double> X, std::span<const double> B,
                std::span<double> XOLD, std::span<int> IPIV, std::span<double> ROWSCL) {
  ++ITER;
  const int n = m.N;
  if (n <= 0) return kGsolSolved;
  if (NBW < 1 || NHALFB < 0 || NHALFB >= NBW) return kGsolFailed;
  const std::size_t nb = static_cast<std::size_t>(n) * NBW;
  const std::size_t nl = static_cast<std::size_t>(n) * NHALFB;
  assert(ABAND.size() >= nb && ALOW.size() >= nl);
  for (int i = 0; i < n; ++i) {
    XOLD[i] = X[i];
    X[i] = B[i];
    ROWSCL[i] = 0.0;
  }
  std::fill_n(ABAND.begin(), nb, 0.0);
  std::fill_n(ALOW.begin(), nl, 0.0);
  for (int i = 1; i <= n; ++i) {
    const int first = m.IA[i - 1] - 1, last = m.IA[i] - 1;
    if (first >= last) return kGsolFailed;
    double f = 0.0;
    for (int k = first; k < last; ++k) {
      const long c = static_cast<long>(m.JA[k]) - i + NHALFB + 1;
      if (c < 1 || c > NBW) return kGsolFailed;  // outside the band: never written
      ABAND[rm(NBW, i, static_cast<int>(c))] = m.A[k];
      f = std::max(f, std::abs(m.A[k]));
    }
    if (f == 0.0) return kGsolFailed;
    ROWSCL[i - 1] = 1.0 / f;
  }
  // Left-align the first NHALFB rows.
  for (int i = 1; i <= std::min(NHALFB, n); ++i) {
    const int sh = NHALFB + 1 - i;
    for (int c = 1; c <= NBW - sh; ++c) ABAND[rm(NBW, i, c)] = ABAND[rm(NBW, i, c + sh)];
    for (int c = NBW - sh + 1; c <= NBW; ++c) ABAND[rm(NBW, i, c)] = 0.0;
  }
  int l = NHALFB;
  for (int k = 1; k <= n; ++k) {
    if (l < n) ++l;
    int p = k;
    double big = std::abs(ABAND[rm(NBW, k, 1)]);
    for (int r = k + 1; r <= l; ++r) {
      const double d = std::abs(ABAND[rm(NBW, r, 1)]);
      if (d > big) {  // equal magnitudes: the earlier row stays the pivot
        big = d;
        p = r;
      }
    }
    IPIV[k - 1] = p;
    if (big == 0.0) {
      ABAND[rm(NBW, k, 1)] = kGsolTinyPivot;
    } else if (p != k) {
      for (int c = 1; c <= NBW; ++c) std::swap(ABAND[rm(NBW, k, c)], ABAND[rm(NBW, p, c)]);
    }
    const double piv = ABAND[rm(NBW, k, 1)];
    for (int r = k + 1; r <= l; ++r) {
      const double mult = ABAND[rm(NBW, r, 1)] / piv;
      ALOW[rm(NHALFB, k, r - k)] = mult;
      for (int c = 2; c <= NBW; ++c) ABAND[rm(NBW, r, c - 1)] = ABAND[rm(NBW, r, c)] - mult * ABAND[rm(NBW, k, c)];
      ABAND[rm(NBW, r, NBW)] = 0.0;
    }
  }
  GSOL_BANDSUBST(n, NBW, NHALFB, ABAND, ALOW, IPIV, X);
  if (!all_finite(n, X)) return kGsolFailed;
  relax(n, NOUTER, SOLRELAX, XOLD, X);
  return kGsolSolved;
}

void GSOL_BANDSUBST(int N, int NBW, int NHALFB, std::span<const double> ABAND, std::span<const double> ALOW,
                    std::span<const int> IPIV, std::span<double> X) {
  const int n = N;
  int l = NHALFB;
  for (int k = 1; k <= n; ++k) {
    const int p = IPIV[k - 1];
    if (p != k) std::swap(X[k - 1], X[p - 1]);
    if (l < n) ++l;
    const double xk = X[k - 1];
    for (int r = k + 1; r <= l; ++r) X[r - 1] -= ALOW[rm(NHALFB, k, r - k)] * xk;
  }
  l = 1;
  for (int i = n; i >= 1; --i) {
    double t = X[i - 1];
    for (int c = 2; c <= l; ++c) t -= ABAND[rm(NBW, i, c)] * X[c + i - 2];
    X[i - 1] = t / ABAND[rm(NBW, i, 1)];
    if (l < NBW) ++l;
  }
}

}  // namespace pel
