// The sparse solver library of surface-water routing on small systems:
// direct, banded and Krylov solves against a dense reference, the
// preconditioners' factors against hand-worked ones, scaling round trips,
// the storage estimate of ILUT, the chunked kernels, and the stops of the
// preconditioner set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/inproc.h"
#include "swr/gsol/gsol.h"

namespace pel {
namespace {

using test::close;

// A compressed-row matrix with its own storage (1-based values, diagonal
// first, the rest of each row by increasing column) and the position of
// each row's first entry right of the diagonal.
struct Sys {
  int n = 0;
  std::vector<int> ia, ja, iu;
  std::vector<double> a;
  GsolCsr csr() const { return {n, ia, ja, a}; }
  int nnz() const { return ia.back() - 1; }
};

// From a dense matrix (row-major), keeping the diagonal always.
Sys from_dense(int n, const std::vector<double>& d) {
  Sys s;
  s.n = n;
  s.ia.push_back(1);
  for (int i = 0; i < n; ++i) {
    s.ja.push_back(i + 1);
    s.a.push_back(d[i * n + i]);
    int pos = static_cast<int>(s.ja.size()) + 1;
    for (int j = 0; j < i; ++j)
      if (d[i * n + j] != 0.0) {
        s.ja.push_back(j + 1);
        s.a.push_back(d[i * n + j]);
        ++pos;
      }
    s.iu.push_back(pos);
    for (int j = i + 1; j < n; ++j)
      if (d[i * n + j] != 0.0) {
        s.ja.push_back(j + 1);
        s.a.push_back(d[i * n + j]);
      }
    s.ia.push_back(static_cast<int>(s.ja.size()) + 1);
  }
  return s;
}

// Gaussian elimination with partial pivoting on a dense copy: the reference.
std::vector<double> dense_solve(int n, std::vector<double> d, std::vector<double> b) {
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::abs(d[i * n + k]) > std::abs(d[p * n + k])) p = i;
    if (p != k) {
      for (int j = 0; j < n; ++j) std::swap(d[k * n + j], d[p * n + j]);
      std::swap(b[k], b[p]);
    }
    for (int i = k + 1; i < n; ++i) {
      const double f = d[i * n + k] / d[k * n + k];
      for (int j = k; j < n; ++j) d[i * n + j] -= f * d[k * n + j];
      b[i] -= f * b[k];
    }
  }
  std::vector<double> x(n);
  for (int i = n - 1; i >= 0; --i) {
    double t = b[i];
    for (int j = i + 1; j < n; ++j) t -= d[i * n + j] * x[j];
    x[i] = t / d[i * n + i];
  }
  return x;
}

// A nonsymmetric reach-network-like system: a rows x cols grid of groups
// with some connections missing, flow weights that differ by direction, and
// a storage term on the diagonal (weakly diagonally dominant).
std::vector<double> network_dense(int rows, int cols, unsigned seed, double storage = 0.05) {
  const int n = rows * cols;
  std::vector<double> d(static_cast<std::size_t>(n) * n, 0.0);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.2, 2.0);
  std::bernoulli_distribution keep(0.85);
  auto link = [&](int p, int q) {
    if (!keep(rng)) return;
    const double cpq = u(rng), cqp = u(rng);
    d[p * n + q] -= cpq;
    d[p * n + p] += cpq;
    d[q * n + p] -= cqp;
    d[q * n + q] += cqp;
  };
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const int p = r * cols + c;
      if (c + 1 < cols) link(p, p + 1);
      if (r + 1 < rows) link(p, p + cols);
    }
  for (int p = 0; p < n; ++p) d[p * n + p] += storage * (1.0 + u(rng));
  return d;
}

std::vector<double> matvec(const Sys& s, const std::vector<double>& x) {
  std::vector<double> y(s.n);
  GSOL_MATVEC(1, s.csr(), x, y);
  return y;
}

// Band of a matrix: sub-diagonals and total band columns.
void band_of(const Sys& s, int& nhalfb, int& nbw) {
  int lo = 0, up = 0;
  for (int i = 1; i <= s.n; ++i)
    for (int k = s.ia[i - 1] - 1; k < s.ia[i] - 1; ++k) {
      lo = std::max(lo, i - s.ja[k]);
      up = std::max(up, s.ja[k] - i);
    }
  nhalfb = lo;
  nbw = lo + up + 1;
}

// ---------------------------------------------------------------------------
// Direct solvers

struct DirectResult {
  int ierr = 0, iter = 0;
  std::vector<double> x, xold;
  GsolLuWork w;
};

DirectResult run_direct(const Sys& s, bool banded, const std::vector<double>& b, std::vector<double> x0,
                        int nouter = 1, double relax = 1.0, int nbw = -1, int nhalfb = -1) {
  DirectResult r;
  if (nbw < 0) band_of(s, nhalfb, nbw);
  gsol_lu_allocate(r.w, s.n, banded, nbw, nhalfb);
  r.x = std::move(x0);
  r.xold.assign(s.n, 0.0);
  r.iter = 3;
  r.ierr = banded ? GSOL_LUBAND(r.iter, nouter, nbw, nhalfb, relax, s.csr(), r.w.ABAND, r.w.ALOW, r.x, b, r.xold,
                                r.w.IPIV, r.w.ROWSCL)
                  : GSOL_LUFULL(r.iter, nouter, relax, s.csr(), r.w.AFULL, r.x, b, r.xold, r.w.IPIV, r.w.ROWSCL);
  return r;
}

TEST(GsolDirect, SmallCases) {
  // Rows (1, 2), (1, 2): equal scaled candidates, the later row is the
  // first pivot; the second pivot is exactly 0 and replaced.
  {
    const Sys s = from_dense(2, {1, 2, 1, 2});
    DirectResult r = run_direct(s, false, {3, 3}, {0, 0});
    EXPECT_EQ(r.ierr, kGsolSolved);
    EXPECT_EQ(r.iter, 4);
    EXPECT_EQ(r.w.IPIV[0], 2);
    EXPECT_EQ(r.w.AFULL[3], 1.0e-20);  // element (2, 2)
    EXPECT_DOUBLE_EQ(r.x[0], 3.0);
    EXPECT_EQ(r.x[1], 0.0);
    // The same matrix with a right-hand side that makes the solution
    // overflow: a failure, not a result.
    r = run_direct(s, false, {1e300, -1e300}, {0, 0});
    EXPECT_EQ(r.ierr, kGsolFailed);
  }
  // An all-zero row: failure with X = B and XOLD the incoming X, both solvers.
  for (bool banded : {false, true}) {
    SCOPED_TRACE(banded ? "banded" : "full");
    const Sys s = from_dense(3, {2, 1, 0, 0, 0, 0, 0, 1, 4});
    const DirectResult r = run_direct(s, banded, {1, 2, 3}, {7, 8, 9}, 2, 0.5);
    EXPECT_EQ(r.ierr, kGsolFailed);
    EXPECT_EQ(r.x, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(r.xold, (std::vector<double>{7, 8, 9}));
  }
  // A diagonal band matrix divides B by the diagonal.
  {
    const Sys s = from_dense(3, {2, 0, 0, 0, -4, 0, 0, 0, 0.5});
    const DirectResult r = run_direct(s, true, {1, 2, 3}, {0, 0, 0}, 1, 1.0, 1, 0);
    EXPECT_EQ(r.ierr, kGsolSolved);
    EXPECT_EQ(r.x, (std::vector<double>{0.5, -0.5, 6.0}));
  }
  // N = 0: only ITER moves.
  for (bool banded : {false, true}) {
    Sys s;
    s.ia = {1};
    const DirectResult r = run_direct(s, banded, {}, {}, 1, 1.0, 1, 0);
    EXPECT_EQ(r.ierr, kGsolSolved);
    EXPECT_EQ(r.iter, 4);
  }
  // Equal magnitudes in the banded pivot search: the earlier row stays.
  {
    const Sys s = from_dense(2, {1, 2, -1, 3});
    const DirectResult r = run_direct(s, true, {3, 2}, {0, 0});
    EXPECT_EQ(r.w.IPIV[0], 1);
    EXPECT_TRUE(close(r.x[0], 1.0, 1e-14, 1e-14) && close(r.x[1], 1.0, 1e-14, 1e-14));
  }
}

TEST(GsolDirect, EntriesOutsideTheBandAreRefused) {
  const Sys s = from_dense(3, {4, 1, 1, 1, 4, 0, 0, 1, 4});  // (1, 3) is two above the diagonal
  EXPECT_EQ(gsol_band_violation(s.csr(), 3, 1), 1);
  EXPECT_EQ(gsol_band_violation(s.csr(), 4, 1), 0);
  const DirectResult r = run_direct(s, true, {1, 1, 1}, {0, 0, 0}, 1, 1.0, 3, 1);
  EXPECT_EQ(r.ierr, kGsolFailed);
}

TEST(GsolDirect, AgreeWithDenseReferenceAndRelax) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const int rows = 4, cols = 5, n = rows * cols;
    std::vector<double> d = network_dense(rows, cols, seed);
    // Some strongly nonsymmetric entries and a weak diagonal, so pivoting
    // exchanges rows.
    d[3 * n + 3] = 0.01;
    d[4 * n + 3] = 5.0;
    const Sys s = from_dense(n, d);
    std::vector<double> b(n), x0(n);
    for (int i = 0; i < n; ++i) {
      b[i] = std::sin(1.0 + i);
      x0[i] = 0.1 * i;
    }
    const std::vector<double> ref = dense_solve(n, d, b);
    for (bool banded : {false, true}) {
      SCOPED_TRACE(banded ? "banded" : "full");
      const DirectResult r = run_direct(s, banded, b, x0);
      ASSERT_EQ(r.ierr, kGsolSolved);
      for (int i = 0; i < n; ++i) EXPECT_TRUE(close(r.x[i], ref[i], 1e-12, 1e-10)) << i << " " << r.x[i];
      const DirectResult h = run_direct(s, banded, b, x0, 2, 0.5);
      for (int i = 0; i < n; ++i) EXPECT_TRUE(close(h.x[i], 0.5 * (x0[i] + ref[i]), 1e-12, 1e-10)) << i;
      // A right-hand side whose leading entries are 0: the forward
      // substitution skips them and the result is the same.
      std::vector<double> bz(n, 0.0);
      for (int i = n / 2; i < n; ++i) bz[i] = 1.0 + i;
      const std::vector<double> refz = dense_solve(n, d, bz);
      const DirectResult z = run_direct(s, banded, bz, x0);
      for (int i = 0; i < n; ++i) EXPECT_TRUE(close(z.x[i], refz[i], 1e-12, 1e-10)) << i;
      // NOUTER 1 never relaxes.
      const DirectResult u = run_direct(s, banded, b, x0, 1, 0.5);
      for (int i = 0; i < n; ++i) EXPECT_TRUE(close(u.x[i], ref[i], 1e-12, 1e-10)) << i;
    }
  }
}

// ---------------------------------------------------------------------------
// Preconditioners and scaling

GsolPrecond setup(const Sys& s, int ipc, int nlevels = 0, double droptol = 0.0) {
  GsolPrecond pc;
  int lenlu = 1;
  if (ipc == kGsolIlut) {
    lenlu = s.n + 3 * s.nnz() + 1;
    GSOL_ILUTSIZE(s.n, s.ja, s.ia, nlevels, lenlu);
  }
  gsol_pc_allocate(pc, ipc, s.n, s.nnz(), lenlu);
  if (ipc == kGsolIlu0 || ipc == kGsolMilu0) pc.PCJU = s.iu;
  pc.NLEVELS = nlevels;
  pc.DROPTOL = droptol;
  GSOL_PCU(0, s.csr(), pc);
  return pc;
}

std::vector<double> apply(const Sys& s, const GsolPrecond& pc, const std::vector<double>& v) {
  std::vector<double> z(s.n, 0.0);
  GSOL_PCAPPLY(s.csr(), pc, v, z);
  return z;
}

std::vector<double> tridiagonal(int n) {
  std::vector<double> d(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) {
    d[i * n + i] = 3.0 + 0.25 * i;
    if (i > 0) d[i * n + i - 1] = -1.0 - 0.1 * i;
    if (i + 1 < n) d[i * n + i + 1] = -0.5;
  }
  return d;
}

TEST(GsolPrecond, Ilu0OfTridiagonalIsItsLu) {
  const int n = 6;
  const std::vector<double> d = tridiagonal(n);
  const Sys s = from_dense(n, d);
  // Doolittle by hand: u_i = d_i - l_i c_{i-1}, l_i = a_i / u_{i-1}.
  std::vector<double> u(n), l(n, 0.0);
  u[0] = d[0];
  for (int i = 1; i < n; ++i) {
    l[i] = d[i * n + i - 1] / u[i - 1];
    u[i] = d[i * n + i] - l[i] * d[(i - 1) * n + i];
  }
  for (int ipc : {kGsolIlu0, kGsolMilu0, kGsolIlut}) {
    SCOPED_TRACE(ipc);
    const GsolPrecond pc = setup(s, ipc, n, 0.0);
    if (ipc != kGsolIlut) {
      for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(close(pc.PCALU[s.ia[i] - 1], 1.0 / u[i], 1e-15, 1e-13)) << i;
        if (i > 0) {
          EXPECT_TRUE(close(pc.PCALU[s.ia[i]], l[i], 1e-15, 1e-13)) << i;
        }
      }
    }
    // No fill is dropped: M^-1 A x = x.
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = 1.0 + i;
    const std::vector<double> z = apply(s, pc, matvec(s, x));
    for (int i = 0; i < n; ++i) EXPECT_TRUE(close(z[i], x[i], 1e-13, 1e-12)) << i;
  }
}

TEST(GsolPrecond, Milu0KeepsRowSumsIlu0DoesNot) {
  const int rows = 4, cols = 4, n = rows * cols;
  const Sys s = from_dense(n, network_dense(rows, cols, 11));
  const std::vector<double> ones(n, 1.0);
  const std::vector<double> ae = matvec(s, ones);
  const std::vector<double> zm = apply(s, setup(s, kGsolMilu0), ae);
  const std::vector<double> zi = apply(s, setup(s, kGsolIlu0), ae);
  double dev_m = 0, dev_i = 0;
  for (int i = 0; i < n; ++i) {
    dev_m = std::max(dev_m, std::abs(zm[i] - 1.0));
    dev_i = std::max(dev_i, std::abs(zi[i] - 1.0));
  }
  EXPECT_LT(dev_m, 1e-12);
  EXPECT_GT(dev_i, 1e-3);  // the dropped fill is felt
}

TEST(GsolPrecond, Milu0ShiftsTheDiagonalWhenAPivotChangesSign) {
  // Row 3 eliminates column 1 (multiplier 1 / (1 + delta), the pivot of
  // row 1 being 1 + delta) and drops the fill of column 2: its pivot is
  // (1 + delta) - 1 / (1 + delta), so delta 0 fails and the first shift
  // succeeds.
  Sys s;
  s.n = 3;
  s.ia = {1, 4, 5, 7};
  s.ja = {1, 2, 3, 2, 3, 1};
  s.a = {1, 1, 0, 1, 1, 1};
  s.iu = {2, 5, 7};
  std::vector<int> jw(3);
  std::vector<double> f(6);
  EXPECT_EQ(GSOL_ILU0(kGsolMilu0, s.csr(), s.iu, jw, f, 0.0), 1);
  EXPECT_EQ(GSOL_ILU0(kGsolMilu0, s.csr(), s.iu, jw, f, 0.001), 0);
  EXPECT_EQ(GSOL_ILU0(kGsolIlu0, s.csr(), s.iu, jw, f, 0.0), 0);  // ILU0 drops f
  const GsolPrecond pc = setup(s, kGsolMilu0);
  const double delta = static_cast<double>(0.001f);
  EXPECT_TRUE(close(pc.PCALU[4], 1.0 / ((1 + delta) - 1 / (1 + delta)), 1e-9, 1e-12)) << pc.PCALU[4];
}

TEST(GsolPrecond, IlutLevelsZeroIsTheDiagonal) {
  std::vector<double> d = tridiagonal(5);
  d[2 * 5 + 2] = 0.0;  // a zero diagonal is replaced by (1e-4 + droptol) t
  const Sys s = from_dense(5, d);
  const double droptol = 0.01;
  const GsolPrecond pc = setup(s, kGsolIlut, 0, droptol);
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(pc.PCJLU[i], 5 + 2);
  for (int i = 0; i < 5; ++i) {
    double pivot = d[i * 5 + i];
    if (i == 2) {
      const double t = (0.0 + 1.2 + 0.5) / 3.0;  // mean magnitude of row 3 (its diagonal stored)
      pivot = (static_cast<double>(1.0e-4f) + droptol) * t;
    }
    EXPECT_TRUE(close(pc.PCALU[i], 1.0 / pivot, 1e-12, 1e-12)) << i;
  }
}

TEST(GsolPrecond, IlutStorageEstimateFitsTheFactors) {
  // The tridiagonal pattern keeps one L and one U entry in every row but
  // the first and the last: 2N + 1 + 2 (N - 1).
  {
    const Sys s = from_dense(5, tridiagonal(5));
    for (int levels : {1, 2, 5}) {
      int lenlu = 1;
      GSOL_ILUTSIZE(5, s.ja, s.ia, levels, lenlu);
      EXPECT_EQ(lenlu, 11 + (levels >= 2 ? 8 : 4)) << levels;  // one level keeps L only
    }
  }
  for (unsigned seed : {5u, 6u, 7u}) {
    for (int levels : {0, 1, 3, 10}) {
      SCOPED_TRACE(testing::Message() << seed << " " << levels);
      const Sys s = from_dense(30, network_dense(5, 6, seed));
      int lenlu = s.n + 3 * s.nnz() + 1;
      GSOL_ILUTSIZE(s.n, s.ja, s.ia, levels, lenlu);
      // The same pattern of ones through the factorisation proper: the
      // estimate is 2N + 1 + what it stores, and more only by the entries
      // that cancel to exactly 0, which the estimate keeps and the
      // factorisation drops.
      Sys ones = s;
      std::fill(ones.a.begin(), ones.a.end(), 1.0);
      GsolPrecond pc;
      gsol_pc_allocate(pc, kGsolIlut, s.n, s.nnz(), lenlu);
      EXPECT_EQ(GSOL_ILUT(ones.csr(), levels, 0.0, pc.PCALU, pc.PCJLU, pc.PCJU, pc.LENLU, pc.PCW, pc.PCJW), 0);
      const int stored = pc.PCJLU[s.n] - (s.n + 2);
      EXPECT_GE(lenlu, 2 * s.n + 1 + stored);
      EXPECT_LE(lenlu, 2 * s.n + 1 + stored + s.n);
      // The real values factor in the estimated storage.
      EXPECT_EQ(GSOL_ILUT(s.csr(), levels, 1e-4, pc.PCALU, pc.PCJLU, pc.PCJU, pc.LENLU, pc.PCW, pc.PCJW), 0);
    }
  }
}

TEST(GsolPrecond, IlutCodes) {
  const Sys s = from_dense(4, tridiagonal(4));
  GsolPrecond pc;
  gsol_pc_allocate(pc, kGsolIlut, 4, s.nnz(), 64);
  EXPECT_EQ(GSOL_ILUT(s.csr(), -1, 0.0, pc.PCALU, pc.PCJLU, pc.PCJU, pc.LENLU, pc.PCW, pc.PCJW), -4);
  // Storage too short for the L part, then for the U part: an error, and
  // nothing written past the lists (the sanitizer build watches).
  for (int len : {7, 8}) {
    GsolPrecond small;
    gsol_pc_allocate(small, kGsolIlut, 4, s.nnz(), len);
    const int code =
        GSOL_ILUT(s.csr(), 4, 0.0, small.PCALU, small.PCJLU, small.PCJU, small.LENLU, small.PCW, small.PCJW);
    EXPECT_TRUE(code == -2 || code == -3) << len << " " << code;
  }
  Sys zero = s;
  std::fill(zero.a.begin() + zero.ia[1] - 1, zero.a.begin() + zero.ia[2] - 1, 0.0);
  EXPECT_EQ(GSOL_ILUT(zero.csr(), 2, 0.0, pc.PCALU, pc.PCJLU, pc.PCJU, pc.LENLU, pc.PCW, pc.PCJW), -5);
}

TEST(GsolPrecond, SplitLargest) {
  std::vector<double> v = {0.5, -4, 1, 3, -2, 0.1};
  std::vector<int> idx = {1, 2, 3, 4, 5, 6};
  GSOL_SPLITLARGEST(v, idx, 6, 3);
  std::vector<double> top(v.begin(), v.begin() + 3);
  for (auto& t : top) t = std::abs(t);
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<double>{2, 3, 4}));
  for (int k = 0; k < 6; ++k) EXPECT_EQ(v[k], (std::vector<double>{0.5, -4, 1, 3, -2, 0.1})[idx[k] - 1]);
  const std::vector<double> before = v;
  GSOL_SPLITLARGEST(v, idx, 6, 0);
  EXPECT_EQ(v, before);
}

TEST(GsolScale, RoundTripAndSolutionRelation) {
  const int rows = 3, cols = 4, n = rows * cols;
  std::vector<double> d = network_dense(rows, cols, 21);
  for (int j = 0; j < n; ++j) d[5 * n + j] *= 1000.0;  // a badly scaled row
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    Sys s = from_dense(n, d);
    const Sys orig = s;
    std::vector<double> b(n), x(n), sr(n, 1.0), sc(n, 1.0);
    for (int i = 0; i < n; ++i) {
      b[i] = 1.0 + i;
      x[i] = 0.5 * i;
    }
    const std::vector<double> b0 = b, x0 = x;
    GSOL_SCALE(0, mode, n, s.ia, s.ja, s.a, x, b, sr, sc);
    // The scaled system solved and unscaled is the unscaled system's solution.
    DirectResult r = run_direct(s, false, b, x);
    ASSERT_EQ(r.ierr, kGsolSolved);
    GSOL_SCALE(1, mode, n, s.ia, s.ja, s.a, r.x, b, sr, sc);
    const std::vector<double> ref = dense_solve(n, d, b0);
    for (int i = 0; i < n; ++i) EXPECT_TRUE(close(r.x[i], ref[i], 1e-12, 1e-10)) << i;
    for (int k = 0; k < s.nnz(); ++k) EXPECT_TRUE(close(s.a[k], orig.a[k], 1e-15, 1e-14)) << k;
    for (int i = 0; i < n; ++i) EXPECT_TRUE(close(b[i], b0[i], 1e-15, 1e-14)) << i;
    // X alone round-trips too.
    std::vector<double> xs = x0;
    Sys t = orig;
    std::vector<double> bt = b0;
    GSOL_SCALE(0, mode, n, t.ia, t.ja, t.a, xs, bt, sr, sc);
    GSOL_SCALE(1, mode, n, t.ia, t.ja, t.a, xs, bt, sr, sc);
    for (int i = 0; i < n; ++i) EXPECT_TRUE(close(xs[i], x0[i], 1e-15, 1e-14)) << i;
  }
}

TEST(GsolScale, ZeroDiagonalOrRowKeepsFactorOne) {
  // Row 2 has a zero diagonal (mode 1) and row 3 is all zeros (mode 2).
  Sys s = from_dense(3, {4, 1, 0, 1, 0, 2, 0, 0, 0});
  for (int mode : {1, 2}) {
    Sys t = s;
    std::vector<double> x = {1, 1, 1}, b = {1, 1, 1}, sr(3, 1.0), sc(3, 1.0);
    GSOL_SCALE(0, mode, 3, t.ia, t.ja, t.a, x, b, sr, sc);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(sr[i]) && std::isfinite(sc[i])) << mode << " " << i;
    for (double v : t.a) EXPECT_TRUE(std::isfinite(v)) << mode;
    EXPECT_EQ(mode == 1 ? sr[1] : sr[2], 1.0) << mode;
  }
}

// Random systems with entries across the whole range (squares past it,
// subnormal diagonals): every factor stays finite and positive, and the norm
// scaling keeps the matrix finite and gives it back on undoing.
TEST(GsolScale, EntriesAcrossTheRangeKeepUsableFactors) {
  std::mt19937 rng(4711);
  const double specials[] = {0.0, 1e-320, 1e-200, 1e200, -1e200, 1e300, -1e300};
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  for (int trial = 0; trial < 400; ++trial) {
    const int n = 1 + static_cast<int>(rng() % 5);
    std::vector<double> d(static_cast<std::size_t>(n) * n, 0.0);
    for (auto& v : d)
      if (rng() % 2 == 0) v = rng() % 4 == 0 ? specials[rng() % std::size(specials)] : u(rng);
    for (int mode : {1, 2}) {
      Sys s = from_dense(n, d);
      const Sys orig = s;
      std::vector<double> x(n, 0.0), b(n, 1.0), sr(n, 1.0), sc(n, 1.0);
      GSOL_SCALE(0, mode, n, s.ia, s.ja, s.a, x, b, sr, sc);
      for (int i = 0; i < n; ++i)
        ASSERT_TRUE(std::isfinite(sr[i]) && sr[i] > 0.0 && std::isfinite(sc[i]) && sc[i] > 0.0)
            << "trial " << trial << ", mode " << mode << ", row " << i << ": " << sr[i] << " " << sc[i];
      if (mode == 1) continue;  // a diagonal scaling may carry an entry past the range
      for (double v : s.a) ASSERT_TRUE(std::isfinite(v)) << "trial " << trial;
      GSOL_SCALE(1, mode, n, s.ia, s.ja, s.a, x, b, sr, sc);
      // back to within rounding of the largest entry of its row (entries
      // smaller by more than the range are lost to 0)
      for (int i = 1; i <= n; ++i) {
        double big = 0.0;
        for (int k = s.ia[i - 1] - 1; k < s.ia[i] - 1; ++k) big = std::max(big, std::abs(orig.a[k]));
        for (int k = s.ia[i - 1] - 1; k < s.ia[i] - 1; ++k)
          EXPECT_LE(std::abs(s.a[k] - orig.a[k]), 1e-13 * big) << "trial " << trial << ", entry " << k;
      }
    }
  }
}

class GsolStop : public test::InProcessTest {};

TEST_F(GsolStop, PreconditionerFailuresStopTheRun) {
  open_listing(7);
  // ILU0 with an eliminated diagonal of exactly 0 fails at every shift.
  {
    Sys s = from_dense(2, {0, 1, 1, 1});
    GsolPrecond pc;
    gsol_pc_allocate(pc, kGsolIlu0, 2, s.nnz());
    pc.PCJU = s.iu;
    const std::string lst = expect_stop([&] { GSOL_PCU(7, s.csr(), pc); });
    EXPECT_NE(lst.find("\n MATRIX IS SEVERELY NON-DIAGONALLY DOMINANT.  CHECK INPUT FILES.\n"
                       " -- STOP EXECUTION (GSOL_PCU)\n"),
              std::string::npos)
        << lst;
    EXPECT_EQ(last_stop().status, kExitInputError);
    EXPECT_NE(last_stop().message.find("MATRIX IS SEVERELY NON-DIAGONALLY DOMINANT"), std::string::npos);
  }
  open_listing(7, "list2.txt");
  {
    const Sys s = from_dense(3, tridiagonal(3));
    GsolPrecond pc;
    gsol_pc_allocate(pc, kGsolIlut, 3, s.nnz(), 64);
    pc.NLEVELS = -1;
    const std::string lst = expect_stop([&] { GSOL_PCU(7, s.csr(), pc); });
    EXPECT_NE(lst.find("ILUT ERROR:          -4"), std::string::npos) << lst;
    EXPECT_NE(last_stop().message.find("ILUT ERROR:          -4"), std::string::npos);
  }
}

// ---------------------------------------------------------------------------
// Krylov solvers

struct KrylovRun {
  int ierr = 0, iter = 0;
  double eta = 0;
  std::vector<double> x;
};

enum class Method { bicgstab, gmres, pcg };

KrylovRun run_krylov(Method method, const Sys& s, const GsolPrecond& pc, const std::vector<double>& b,
                     std::vector<double> x0, GsolIterControls c, double eta = 0.0) {
  KrylovRun r;
  r.x = std::move(x0);
  r.eta = eta;
  std::vector<double> xold(s.n), ones(s.n, 1.0);
  if (method == Method::bicgstab) {
    GsolBicgstabWork w;
    gsol_bicgstab_allocate(w, s.n);
    r.ierr = GSOL_BICGSTAB(c, r.iter, r.eta, s.csr(), pc, r.x, b, xold, ones, ones, w);
  } else if (method == Method::pcg) {
    GsolPcgWork w;
    gsol_pcg_allocate(w, s.n);
    r.ierr = GSOL_PCG(c, r.iter, r.eta, s.csr(), pc, r.x, b, xold, ones, ones, w);
  } else {
    GsolGmresWork w;
    gsol_gmres_allocate(w, s.n, c.NINNER);
    r.ierr = GSOL_GMRES(c, r.iter, r.eta, s.csr(), pc, r.x, b, xold, ones, w);
  }
  return r;
}

TEST(GsolKrylov, AgreeWithDenseReferenceUnderEveryPreconditioner) {
  const int rows = 6, cols = 7, n = rows * cols;
  const std::vector<double> d = network_dense(rows, cols, 31);
  const Sys s = from_dense(n, d);
  std::vector<double> b(n), x0(n, 0.0);
  for (int i = 0; i < n; ++i) b[i] = std::cos(0.3 * i);
  const std::vector<double> ref = dense_solve(n, d, b);
  GsolIterControls c;
  c.NINNER = 200;
  c.TOLR = 1e-12;
  c.TOLS = 1e-10;
  for (Method m : {Method::bicgstab, Method::gmres}) {
    for (int ipc = 0; ipc <= 4; ++ipc) {
      SCOPED_TRACE(testing::Message() << (m == Method::gmres ? "gmres " : "bicgstab ") << ipc);
      GsolIterControls cm = c;
      if (m == Method::gmres) cm.NINNER = 40;
      const GsolPrecond pc = setup(s, ipc, 5, 1e-3);
      const KrylovRun r = run_krylov(m, s, pc, b, x0, cm);
      EXPECT_EQ(r.ierr, kGsolSolved);
      EXPECT_GT(r.iter, 0);
      for (int i = 0; i < n; ++i) EXPECT_TRUE(close(r.x[i], ref[i], 1e-9, 1e-8)) << i << " " << r.x[i];
    }
  }
  // PCG on a symmetric positive-definite system.
  std::vector<double> spd(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) spd[i * n + j] = 0.5 * (d[i * n + j] + d[j * n + i]);
  const Sys sp = from_dense(n, spd);
  const std::vector<double> refp = dense_solve(n, spd, b);
  for (int ipc : {0, 1, 2}) {
    const KrylovRun r = run_krylov(Method::pcg, sp, setup(sp, ipc), b, x0, c);
    EXPECT_EQ(r.ierr, kGsolSolved) << ipc;
    for (int i = 0; i < n; ++i) EXPECT_TRUE(close(r.x[i], refp[i], 1e-9, 1e-8)) << ipc << " " << i;
  }
}

TEST(GsolKrylov, TargetsForcingTermAndRelaxation) {
  const int n = 100;
  const std::vector<double> d = network_dense(10, 10, 41);
  const Sys s = from_dense(n, d);
  const GsolPrecond pc = setup(s, kGsolIlu0);
  std::vector<double> b(n);
  for (int i = 0; i < n; ++i) b[i] = 1.0 + std::sin(0.7 * i);
  const std::vector<double> ref = dense_solve(n, d, b);
  GsolIterControls c;
  c.NINNER = 100;
  c.TOLR = 1e-6;
  c.TOLS = 1.0;
  // Starting at the solution is converged, with no iteration and ETA as
  // it was (the start is never a breakdown).
  for (Method m : {Method::bicgstab, Method::gmres, Method::pcg}) {
    const KrylovRun r = run_krylov(m, s, pc, matvec(s, ref), ref, c, 0.5);
    EXPECT_EQ(r.ierr, kGsolSolved);
    EXPECT_EQ(r.iter, 0);
    EXPECT_EQ(r.eta, 0.5);
    EXPECT_EQ(r.x, ref);
  }
  // The target with TOLR 1e-6 over 100 unscaled equations is 1e-5.  A start
  // whose residual norm lies just below it still takes a step (its one
  // equation is off by ten times TOLR, which a Newton test per equation
  // refuses): solved with a smaller residual, as is a start just above it.
  for (Method m : {Method::bicgstab, Method::pcg}) {
    SCOPED_TRACE(m == Method::pcg ? "PCG" : "Bi-CGSTAB");
    for (double size : {0.99e-5, 1.01e-5}) {
      std::vector<double> bb = matvec(s, ref);
      bb[7] += size;
      const KrylovRun r = run_krylov(m, s, pc, bb, ref, c);
      EXPECT_GE(r.iter, 1) << size;
      EXPECT_EQ(r.ierr, kGsolSolved);
      const std::vector<double> ax = matvec(s, r.x);
      double rn = 0.0;
      for (int i = 0; i < n; ++i) rn += (bb[i] - ax[i]) * (bb[i] - ax[i]);
      EXPECT_LT(std::sqrt(rn), size) << size;
    }
  }
  // ETA 0.5: half of the first residual norm is the target; ETA comes back
  // in [0.225, 1].
  for (Method m : {Method::bicgstab, Method::gmres}) {
    const KrylovRun r = run_krylov(m, s, pc, b, std::vector<double>(n, 0.0), c, 0.5);
    EXPECT_EQ(r.ierr, kGsolSolved);
    EXPECT_GE(r.eta, 0.225);
    EXPECT_LE(r.eta, 1.0);
    std::vector<double> res = matvec(s, r.x);
    double rn = 0, r0 = 0;
    for (int i = 0; i < n; ++i) {
      rn += (b[i] - res[i]) * (b[i] - res[i]);
      r0 += b[i] * b[i];
    }
    if (m == Method::bicgstab) {
      EXPECT_LT(std::sqrt(rn), 0.5 * std::sqrt(r0));
    }
    // ETA 0 keeps ETA and the absolute target.
    const KrylovRun a = run_krylov(m, s, pc, b, std::vector<double>(n, 0.0), c, 0.0);
    EXPECT_EQ(a.eta, 0.0);
    EXPECT_GT(a.iter, r.iter);
  }
  // NOUTER 2 with SOLRELAX 0.5: the mean of the start and the solution.
  c.TOLR = 1e-13;
  c.TOLS = 1e-12;
  c.NOUTER = 2;
  c.SOLRELAX = 0.5;
  std::vector<double> x0(n, 2.0);
  for (Method m : {Method::bicgstab, Method::gmres}) {
    const KrylovRun r = run_krylov(m, s, pc, b, x0, c);
    for (int i = 0; i < n; ++i) EXPECT_TRUE(close(r.x[i], 0.5 * (2.0 + ref[i]), 1e-9, 1e-8)) << i;
  }
  // GMRES with NINNER 1: one Arnoldi step, one cycle.
  c.NOUTER = 1;
  c.NINNER = 1;
  const KrylovRun g = run_krylov(Method::gmres, s, pc, b, x0, c);
  EXPECT_EQ(g.iter, 1);
  EXPECT_TRUE(g.ierr == kGsolLimit || g.ierr == kGsolSolved);
}

TEST(GsolKrylov, RestartsAndBreakdown) {
  const int rows = 6, cols = 7, n = rows * cols;
  const std::vector<double> d = network_dense(rows, cols, 31);
  const Sys s = from_dense(n, d);
  std::vector<double> b(n);
  for (int i = 0; i < n; ++i) b[i] = std::cos(0.3 * i);
  const std::vector<double> ref = dense_solve(n, d, b);
  const GsolPrecond pc = setup(s, kGsolJacobi);
  GsolIterControls c;
  c.TOLR = 1e-12;
  // Restart length 2 and at most 2 cycles: not converged, after 4 steps,
  // but a better iterate than the start.
  c.NINNER = 2;
  const KrylovRun few = run_krylov(Method::gmres, s, pc, b, std::vector<double>(n, 0.0), c);
  EXPECT_EQ(few.ierr, kGsolLimit);
  EXPECT_EQ(few.iter, 4);
  // Restart length 12: converged only across restarts, each cycle starting
  // from the true residual of the iterate.
  c.NINNER = 12;
  const KrylovRun r = run_krylov(Method::gmres, s, pc, b, std::vector<double>(n, 0.0), c);
  EXPECT_EQ(r.ierr, kGsolSolved);
  EXPECT_GT(r.iter, 12);  // more than one cycle
  for (int i = 0; i < n; ++i) EXPECT_TRUE(close(r.x[i], ref[i], 1e-9, 1e-8)) << i;
  double rf = 0, r0 = 0;
  const std::vector<double> af = matvec(s, few.x);
  for (int i = 0; i < n; ++i) {
    rf += (b[i] - af[i]) * (b[i] - af[i]);
    r0 += b[i] * b[i];
  }
  EXPECT_LT(rf, r0);

  // Bi-CGSTAB on the exchange matrix from b = (1, 0): the shadow residual is
  // orthogonal to A p at once, a breakdown; X is left as it was.
  const Sys x2 = from_dense(2, {0, 1, 1, 0});
  GsolIterControls cb;
  cb.NINNER = 10;
  cb.TOLR = 1e-10;
  cb.TOLS = 1.0;
  const KrylovRun br = run_krylov(Method::bicgstab, x2, setup(x2, kGsolNone), {1, 0}, {0, 0}, cb, 0.5);
  EXPECT_EQ(br.ierr, kGsolFailed);
  EXPECT_EQ(br.iter, 1);
  EXPECT_EQ(br.x, (std::vector<double>{0, 0}));
  EXPECT_TRUE(br.eta >= 0.225 && br.eta <= 1.0) << br.eta;
  // A matrix holding a NaN fails (Bi-CGSTAB) or leaves X as it was
  // (GMRES): no NaN is handed back as a result.
  Sys bad = from_dense(2, {2, 1, 1, 2});
  bad.a[1] = std::numeric_limits<double>::quiet_NaN();
  const KrylovRun bn = run_krylov(Method::bicgstab, bad, setup(bad, kGsolNone), {1, 1}, {0, 0}, cb);
  EXPECT_EQ(bn.ierr, kGsolFailed);
  const KrylovRun gn = run_krylov(Method::gmres, bad, setup(bad, kGsolNone), {1, 1}, {0, 0}, cb);
  EXPECT_EQ(gn.ierr, kGsolLimit);
  EXPECT_EQ(gn.x, (std::vector<double>{0, 0}));
}

// Random small systems, finite but with subnormal or huge entries: a solve
// that does not report a failure hands back a finite X.  A solution past the
// range (a pivot of 1e-320 under a right-hand side of order 1) is never
// reported solved.
TEST(GsolKrylov, ResultsAreFiniteOrFailures) {
  std::mt19937 rng(2027);
  const double specials[] = {0.0, 1e-320, 1e-300, 1e200, -1e200, 1e-30};
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  int failures = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const int n = 1 + static_cast<int>(rng() % 5);
    std::vector<double> d(static_cast<std::size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double& v = d[static_cast<std::size_t>(i) * n + j];
        if (i == j || rng() % 3 == 0) v = rng() % 5 == 0 ? specials[rng() % std::size(specials)] : u(rng);
        if (i == j && rng() % 2 == 0) v += 8.0;
      }
    const Sys s = from_dense(n, d);
    std::vector<double> b(n);
    for (auto& v : b) v = u(rng);
    GsolIterControls c;
    c.NINNER = 1 + static_cast<int>(rng() % 15);
    c.NOUTER = 1 + static_cast<int>(rng() % 2);
    c.SOLRELAX = 0.7;
    c.TOLR = 1e-10;
    c.TOLS = 1e-10;
    for (Method m : {Method::bicgstab, Method::pcg, Method::gmres})
      for (int ipc : {kGsolNone, kGsolJacobi}) {
        const KrylovRun r = run_krylov(m, s, setup(s, ipc), b, std::vector<double>(n, 0.0), c, 0.1);
        ASSERT_TRUE(r.ierr == kGsolSolved || r.ierr == kGsolLimit || r.ierr == kGsolFailed);
        ASSERT_TRUE(std::isfinite(r.eta)) << "trial " << trial;
        if (r.ierr == kGsolFailed) {
          ++failures;
          continue;
        }
        for (int i = 0; i < n; ++i)
          ASSERT_TRUE(std::isfinite(r.x[i])) << "trial " << trial << ", method " << static_cast<int>(m)
                                             << ", preconditioner " << ipc << ", result " << r.ierr << ", x("
                                             << i + 1 << ") = " << r.x[i];
      }
  }
  EXPECT_GT(failures, 0);  // the damage is real
  const Sys tiny = from_dense(2, {1e-320, 0, 0, 3});
  GsolIterControls c;
  c.NINNER = 10;
  c.TOLR = 1e-10;
  c.TOLS = 1e-10;
  for (Method m : {Method::bicgstab, Method::pcg, Method::gmres}) {
    const KrylovRun r = run_krylov(m, tiny, setup(tiny, kGsolNone), {2.5, -1.5}, {0, 0}, c);
    EXPECT_NE(r.ierr, kGsolSolved) << static_cast<int>(m) << ": x = " << r.x[0] << " " << r.x[1];
    if (r.ierr != kGsolFailed) {
      EXPECT_TRUE(std::isfinite(r.x[0]) && std::isfinite(r.x[1])) << static_cast<int>(m);
    }
  }
}

TEST(GsolKernels, ChunksGiveTheResultOfOneLoop) {
  const Sys s = from_dense(10, network_dense(2, 5, 51));
  std::vector<double> x(10);
  for (int i = 0; i < 10; ++i) x[i] = std::exp(0.37 * i) - 3.1;
  std::vector<double> y1(10), y3(10, std::numeric_limits<double>::quiet_NaN());
  GSOL_MATVEC(1, s.csr(), x, y1);
  GSOL_MATVEC(3, s.csr(), x, y3);  // chunks of 4, 4 and 2 rows
  for (int i = 0; i < 10; ++i) EXPECT_EQ(y3[i], y1[i]) << i;
  for (int cores : {2, 3, 7, 11}) {
    EXPECT_EQ(GSOL_DOT(cores, 10, x, y1), GSOL_DOT(1, 10, x, y1)) << cores;
    std::vector<double> z1(10), zc(10);
    GSOL_AXPY(1, 10, y1, 0.3, x, z1);
    GSOL_AXPY(cores, 10, y1, 0.3, x, zc);
    EXPECT_EQ(zc, z1) << cores;
  }
  // N = 2 with 3 chunks: the third chunk is empty.
  const Sys t = from_dense(2, {2, 1, 1, 3});
  std::vector<double> y(2, std::numeric_limits<double>::quiet_NaN());
  GSOL_MATVEC(3, t.csr(), std::vector<double>{1, 1}, y);
  EXPECT_EQ(y, (std::vector<double>{3, 4}));
  EXPECT_EQ(GSOL_L2NORM(0, std::vector<double>{}), 0.0);
  EXPECT_DOUBLE_EQ(GSOL_L2NORM(2, std::vector<double>{3, 4}), 5.0);
}

}  // namespace
}  // namespace pel
