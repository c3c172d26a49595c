// The XMD library on explicit systems: row layout, orderings and red-black
// colouring, the structure check, the level-of-fill and drop-tolerance
// factorisations, and the three accelerators, checked against hand counts
// and against a dense solve of the same matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "solvers/xmd_kernel.h"
#include "support/jacobian.h"

namespace pel {
namespace {

using test::csr_view;
using test::dense_solve;
using test::random_jacobian;

bool close(double a, double b, double atol, double rtol) {
  const double d = std::abs(a - b);
  return d <= atol || d <= rtol * std::max(std::abs(a), std::abs(b));
}

bool is_permutation_of_n(const std::vector<int>& p, int n) {
  if (static_cast<int>(p.size()) != n) return false;
  std::vector<int> seen(n, 0);
  for (int v : p) {
    if (v < 0 || v >= n || seen[v]) return false;
    seen[v] = 1;
  }
  return true;
}

// A structure given row by row (0-based columns).
struct Structure {
  std::vector<int> rowptr{0}, colidx;
  explicit Structure(const std::vector<std::vector<int>>& rows) {
    for (const auto& r : rows) {
      colidx.insert(colidx.end(), r.begin(), r.end());
      rowptr.push_back(static_cast<int>(colidx.size()));
    }
  }
  int n() const { return static_cast<int>(rowptr.size()) - 1; }
};

// The rows of a line of m cells, each with its diagonal first.
Structure line_of(int m) {
  std::vector<std::vector<int>> rows(m);
  for (int i = 0; i < m; ++i) {
    rows[i].push_back(i);
    if (i > 0) rows[i].push_back(i - 1);
    if (i + 1 < m) rows[i].push_back(i + 1);
  }
  return Structure(rows);
}

// A symmetric positive definite matrix on the grid's structure (the
// negated Jacobian of a confined model with storage).
NewtonSystem spd_system(int ncol, int nrow, int nlay, unsigned seed) {
  NewtonSystem s = random_jacobian(ncol, nrow, nlay, seed, 0.1);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> lg(0.0, 2.0);
  for (int n = 0; n < s.NEQN; ++n)
    for (int p = s.ROWPTR[n] + 1; p < s.ROWPTR[n + 1]; ++p) {
      const int c = s.COLIDX[p];
      if (c < n) continue;
      const double v = -std::pow(10.0, lg(rng));
      s.MATVAL[p] = v;
      for (int q = s.ROWPTR[c] + 1; q < s.ROWPTR[c + 1]; ++q)
        if (s.COLIDX[q] == n) s.MATVAL[q] = v;
    }
  for (int n = 0; n < s.NEQN; ++n) {
    double sum = 0;
    for (int p = s.ROWPTR[n] + 1; p < s.ROWPTR[n + 1]; ++p) sum -= s.MATVAL[p];
    s.MATVAL[s.ROWPTR[n]] = sum * 1.05 + 0.01;
  }
  return s;
}

std::vector<double> product(const NewtonSystem& s, const std::vector<double>& x) {
  std::vector<double> y(s.NEQN);
  newton_matvec(s, x, y);
  return y;
}

double norm_of_residual(const NewtonSystem& s, const std::vector<double>& x, const std::vector<double>& b) {
  const std::vector<double> y = product(s, x);
  double t = 0;
  for (int i = 0; i < s.NEQN; ++i) t += (y[i] - b[i]) * (y[i] - b[i]);
  return std::sqrt(t);
}

// The set-up of the library on s (COLIDX rearranged) and, for the
// level-of-fill preconditioner, its structure.
void set_up(NewtonSystem& s, int norder, bool redsys, XmdLibrary& lib, int level = -1) {
  std::string log;
  ASSERT_EQ(xmd_preprocess(s.ROWPTR, s.COLIDX, s.NEQN, norder, redsys, lib, log, s.MATVAL), kXmdOk) << log;
  ASSERT_EQ(xmd_check(s.ROWPTR, s.COLIDX, s.NEQN, lib, log), kXmdOk) << log;
  if (level >= 0) {
    ASSERT_EQ(xmd_symbolic(s.ROWPTR, s.COLIDX, level, lib, log), kXmdOk) << log;
  }
  EXPECT_TRUE(log.empty()) << log;
}

// ---- row layout, orderings, colouring -----------------------------------------

TEST(XmdPreprocess, RowsGetTheirDiagonalFirstAndTheirOtherColumnsAscending) {
  Structure s({{2, 0, 1}, {1, 2, 0}, {0, 1, 2}});
  std::string log;
  ASSERT_EQ(xmd_rowrg(s.rowptr, s.colidx, 3, log), kXmdOk);
  EXPECT_EQ(s.colidx, (std::vector<int>{0, 1, 2, 1, 0, 2, 2, 0, 1}));
  EXPECT_TRUE(log.empty());
  Structure missing({{0, 1}, {0}});
  EXPECT_EQ(xmd_rowrg(missing.rowptr, missing.colidx, 2, log), kXmdStructure);
  EXPECT_EQ(log, " error in data structure!!\n on the row of 2\n the diagonal of this row is missing\n"
                 "  error in xmdprpc (xmdrowrg)\n    error flag       3\n");
  log.clear();
  Structure outside({{0, 5}, {1}});
  EXPECT_EQ(xmd_rowrg(outside.rowptr, outside.colidx, 2, log), kXmdStructure);
  EXPECT_NE(log.find("column 6 lies outside the system"), std::string::npos) << log;
  // preprocessing stops at the same fault
  XmdLibrary lib;
  log.clear();
  EXPECT_EQ(xmd_preprocess(missing.rowptr, missing.colidx, 2, 0, true, lib, log), kXmdStructure);
}

TEST(XmdPreprocess, FullSystemInOwnNumberingIsTheIdentity) {
  NewtonSystem s = random_jacobian(4, 3, 2, 1, 0.1);
  XmdLibrary lib;
  set_up(s, kXmdOwnOrder, false, lib);
  EXPECT_EQ(lib.NBLACK, s.NEQN);
  for (int j = 0; j < s.NEQN; ++j) {
    EXPECT_EQ(lib.LORDER[j], j);
    EXPECT_EQ(lib.INVORD[j], j);
    EXPECT_EQ(lib.IBLACKEND[j], s.ROWPTR[j + 1] - 1);
  }
}

TEST(XmdPreprocess, RedBlackColouringOfALine) {
  // cells 1..5: 1, 3 and 5 red, 2 and 4 black
  Structure s = line_of(5);
  XmdLibrary lib;
  std::string log;
  ASSERT_EQ(xmd_preprocess(s.rowptr, s.colidx, 5, kXmdOwnOrder, true, lib, log), kXmdOk) << log;
  EXPECT_EQ(lib.NBLACK, 2);
  EXPECT_EQ(lib.LORDER, (std::vector<int>{1, 3, 4, 2, 0}));
  EXPECT_EQ(lib.INVORD, (std::vector<int>{-1, 0, -2, 1, -3}));
  // black rows hold no black column: their neighbours are red
  EXPECT_EQ(lib.IBLACKEND[1], s.rowptr[1]);
  EXPECT_EQ(xmd_check(s.rowptr, s.colidx, 5, lib, log), kXmdOk);
  // A line of three on the full system: the middle row's two neighbours
  // fit (no group limit of n / 2).
  Structure t = line_of(3);
  ASSERT_EQ(xmd_preprocess(t.rowptr, t.colidx, 3, kXmdOwnOrder, false, lib, log), kXmdOk) << log;
  EXPECT_EQ(lib.NBLACK, 3);
}

TEST(XmdOrdering, EveryOrderingIsAPermutation) {
  std::vector<Structure> cases;
  for (const auto& [c, r, l] : std::vector<std::array<int, 3>>{{1, 1, 1}, {7, 1, 1}, {5, 4, 1}, {4, 3, 3}, {9, 8, 2}}) {
    NewtonSystem s = random_jacobian(c, r, l, 3, 0.1);
    std::vector<std::vector<int>> rows(s.NEQN);
    for (int i = 0; i < s.NEQN; ++i) rows[i].assign(s.COLIDX.begin() + s.ROWPTR[i], s.COLIDX.begin() + s.ROWPTR[i + 1]);
    cases.emplace_back(rows);
  }
  // two separate groups and isolated equations
  cases.emplace_back(std::vector<std::vector<int>>{{0, 3}, {1}, {2, 4}, {3, 0}, {4, 2, 5}, {5, 4}, {6}});
  for (std::size_t k = 0; k < cases.size(); ++k) {
    Structure& s = cases[k];
    std::string log;
    ASSERT_EQ(xmd_rowrg(s.rowptr, s.colidx, s.n(), log), kXmdOk);
    for (int norder : {kXmdOwnOrder, kXmdRcm, kXmdMinDegree}) {
      std::vector<int> perm;
      ASSERT_EQ(xmd_ordering(s.rowptr, s.colidx, s.n(), norder, perm, log), kXmdOk) << log;
      EXPECT_TRUE(is_permutation_of_n(perm, s.n())) << "case " << k << " ordering " << norder;
    }
  }
}

TEST(XmdOrdering, ReverseCuthillMcKeeOfALineAndOfTwoComponents) {
  Structure l = line_of(6);
  std::vector<int> perm;
  xmd_rcm(l.rowptr, l.colidx, 6, perm);
  EXPECT_EQ(perm, (std::vector<int>{5, 4, 3, 2, 1, 0}));
  // a line whose numbering starts in the middle: 2-0-1-3; the root search
  // moves from 0 to the end 3, the order runs from the other end
  Structure m({{0, 1, 2}, {1, 0, 3}, {2, 0}, {3, 1}});
  xmd_rcm(m.rowptr, m.colidx, 4, perm);
  EXPECT_EQ(perm, (std::vector<int>{2, 0, 1, 3}));
  // components {0, 2, 4} and {1, 3}: the one holding equation 0 comes first
  Structure c({{0, 2}, {1, 3}, {2, 0, 4}, {3, 1}, {4, 2}});
  xmd_rcm(c.rowptr, c.colidx, 5, perm);
  EXPECT_EQ(perm, (std::vector<int>{4, 2, 0, 3, 1}));
}

TEST(XmdOrdering, MinimumDegreeTakesTheMostRecentOfTheLowestDegree) {
  Structure none({{0}, {1}, {2}, {3}});
  std::vector<int> perm;
  ASSERT_EQ(xmd_mindeg(none.rowptr, none.colidx, 4, perm), 0);
  EXPECT_EQ(perm, (std::vector<int>{3, 2, 1, 0}));
  Structure l = line_of(3);
  ASSERT_EQ(xmd_mindeg(l.rowptr, l.colidx, 3, perm), 0);
  EXPECT_EQ(perm, (std::vector<int>{2, 1, 0}));
  // an entry held by one row of the pair only is taken in for both
  Structure half({{0, 1}, {1}, {2, 1}});
  ASSERT_EQ(xmd_mindeg(half.rowptr, half.colidx, 3, perm), 0);
  EXPECT_TRUE(is_permutation_of_n(perm, 3));
  EXPECT_EQ(perm[0], 2);
  // a star: a leaf first (the last one put in the list of degree 1), not
  // the middle
  Structure star({{0, 1, 2, 3, 4}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
  ASSERT_EQ(xmd_mindeg(star.rowptr, star.colidx, 5, perm), 0);
  EXPECT_TRUE(is_permutation_of_n(perm, 5));
  EXPECT_EQ(perm[0], 4);
  EXPECT_NE(perm[1], 0);
}

// Minimum degree on a grid makes less fill than the own numbering does
// for a complete factorisation (level of fill as high as the order).
TEST(XmdOrdering, MinimumDegreeReducesTheFillOfAGrid) {
  int fill[3];
  for (int norder : {kXmdOwnOrder, kXmdRcm, kXmdMinDegree}) {
    NewtonSystem s = random_jacobian(12, 12, 1, 5, 0.1);
    XmdLibrary lib;
    set_up(s, norder, false, lib, s.NEQN);
    fill[norder] = lib.NJAF;
  }
  EXPECT_LT(fill[kXmdMinDegree], fill[kXmdOwnOrder]);
  EXPECT_GT(fill[kXmdRcm], 0);
}

// ---- structure check ----------------------------------------------------------

TEST(XmdCheck, DiagonalFirstSymmetryAndRedBlack) {
  XmdLibrary lib;
  std::string log;
  // the Newton structure passes, with and without the reduced system
  for (bool red : {false, true}) {
    NewtonSystem s = random_jacobian(5, 4, 2, 2, 0.1);
    ASSERT_EQ(xmd_preprocess(s.ROWPTR, s.COLIDX, s.NEQN, kXmdRcm, red, lib, log), kXmdOk);
    EXPECT_EQ(xmd_check(s.ROWPTR, s.COLIDX, s.NEQN, lib, log), kXmdOk);
    EXPECT_TRUE(log.empty()) << log;
  }
  Structure l = line_of(4);
  ASSERT_EQ(xmd_preprocess(l.rowptr, l.colidx, 4, kXmdOwnOrder, false, lib, log), kXmdOk);
  std::swap(l.colidx[2], l.colidx[3]);  // row 2: (0, 1, 2) -> (1, 0, 2)
  EXPECT_EQ(xmd_check(l.rowptr, l.colidx, 4, lib, log), kXmdDiagonal);
  EXPECT_EQ(log, "error in xmdcheck\n  diagonal entry is not placed at the first column\n  row number:    2\n"
                 "  column number in the first entry:    1\n");
  log.clear();
  // (0, 2) without (2, 0): one warning
  Structure n({{0, 1, 2}, {1, 0}, {2}});
  ASSERT_EQ(xmd_preprocess(n.rowptr, n.colidx, 3, kXmdOwnOrder, false, lib, log), kXmdOk);
  EXPECT_EQ(xmd_check(n.rowptr, n.colidx, 3, lib, log), kXmdNonSymmetric);
  EXPECT_EQ(log, "warning in xmdcheck\n  ia,ja data structure shows non-symmetric structure\n  row number:    1\n"
                 "  column number which does not have symmetric part:    3\n");
  log.clear();
  // two red equations coupled (a colouring changed by hand): line 0-1-2-3
  // gives red 0 and 2, black 1 and 3; 3 is then marked red
  Structure r = line_of(4);
  ASSERT_EQ(xmd_preprocess(r.rowptr, r.colidx, 4, kXmdOwnOrder, true, lib, log), kXmdOk);
  ASSERT_EQ(lib.INVORD, (std::vector<int>{-1, 0, -2, 1}));
  lib.INVORD[3] = -3;
  EXPECT_EQ(xmd_check(r.rowptr, r.colidx, 4, lib, log), kXmdStructure);
  EXPECT_EQ(log, "error in xmdcheck\n  error in red-black ordering\n  red node should have black node connections only\n"
                 "  row number:    3\n  column number:    4\n  column number attribute:   -3\n");
}

// ---- level of fill --------------------------------------------------------------

// Level of every entry of a complete elimination on the dense pattern (the
// definition), kept up to `level`: the number of entries kept.
int dense_level_count(const NewtonSystem& s, int level) {
  const int n = s.NEQN;
  const int none = 1 << 20;
  std::vector<int> lev(static_cast<std::size_t>(n) * n, none);
  for (int i = 0; i < n; ++i)
    for (int p = s.ROWPTR[i]; p < s.ROWPTR[i + 1]; ++p) lev[i * n + s.COLIDX[p]] = 0;
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < i; ++k) {
      if (lev[i * n + k] > level) continue;
      for (int j = k + 1; j < n; ++j)
        if (lev[k * n + j] <= level) lev[i * n + j] = std::min(lev[i * n + j], lev[i * n + k] + lev[k * n + j] + 1);
    }
  return static_cast<int>(std::count_if(lev.begin(), lev.end(), [&](int v) { return v <= level; }));
}

TEST(XmdSymbolic, LevelOfFillOfAFivePointGridAgainstAHandCount) {
  // 3 x 3 and 4 x 4 grids in their own numbering.  Level 0: the matrix
  // (n + 2 * couplings).  Level 1 adds the two entries of every pair
  // (row r, column c) - (r - 1, c + 1).  Level 2 adds those of every pair
  // (r, c) - (r - 1, c + 2), the neighbour of such a fill entry.
  struct Case {
    int nx, level, entries;
  } cases[] = {
      {3, 0, 9 + 2 * 12}, {3, 1, 33 + 2 * 4}, {3, 2, 41 + 2 * 2},
      {4, 0, 16 + 2 * 24}, {4, 1, 64 + 2 * 9}, {4, 2, 82 + 2 * 6},
  };
  for (const Case& c : cases) {
    NewtonSystem s = random_jacobian(c.nx, c.nx, 1, 1, 0.1);
    XmdLibrary lib;
    set_up(s, kXmdOwnOrder, false, lib, c.level);
    EXPECT_EQ(lib.NJAF, c.entries) << c.nx << " x " << c.nx << " level " << c.level;
    EXPECT_EQ(lib.NJAF, dense_level_count(s, c.level)) << c.nx << " level " << c.level;
    for (int k = 0; k < lib.NBLACK; ++k) {
      EXPECT_EQ(lib.JAF[lib.IDIAGF[k]], k);
      for (int p = lib.IAF[k] + 1; p < lib.IAF[k + 1]; ++p) EXPECT_LT(lib.JAF[p - 1], lib.JAF[p]);
    }
  }
  // the fill entries of level 1 in the 3 x 3 grid: row 4 (cell (2, 1))
  // gains column 2 (cell (1, 2)), row 2 gains column 4
  NewtonSystem s = random_jacobian(3, 3, 1, 1, 0.1);
  XmdLibrary lib;
  set_up(s, kXmdOwnOrder, false, lib, 1);
  const std::vector<int> row3(lib.JAF.begin() + lib.IAF[3], lib.JAF.begin() + lib.IAF[4]);
  EXPECT_EQ(row3, (std::vector<int>{0, 1, 3, 4, 6}));
  const std::vector<int> row1(lib.JAF.begin() + lib.IAF[1], lib.JAF.begin() + lib.IAF[2]);
  EXPECT_EQ(row1, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(XmdSymbolic, LevelsOnOtherOrderingsAndTheReducedSystem) {
  for (int norder : {kXmdOwnOrder, kXmdRcm, kXmdMinDegree})
    for (bool red : {false, true}) {
      int previous = 0;
      for (int level = 0; level <= 4; ++level) {
        NewtonSystem s = random_jacobian(6, 5, 3, 4, 0.1);
        XmdLibrary lib;
        set_up(s, norder, red, lib, level);
        EXPECT_GE(lib.NJAF, previous) << norder << " " << red << " level " << level;
        if (!red && level == 0) {
          EXPECT_EQ(lib.NJAF, s.NNZUSED);
        }
        previous = lib.NJAF;
      }
    }
  // a line: no fill at any level
  NewtonSystem t = random_jacobian(9, 1, 1, 2, 0.1);
  XmdLibrary lib;
  set_up(t, kXmdOwnOrder, false, lib, 5);
  EXPECT_EQ(lib.NJAF, t.NNZUSED);
}

// ---- numeric factorisations -------------------------------------------------------

TEST(XmdFactor, TridiagonalFactorsAreExactAndTheRightHandSideStays) {
  NewtonSystem s = random_jacobian(10, 1, 1, 7, 0.2);
  XmdLibrary lib;
  set_up(s, kXmdOwnOrder, false, lib, 0);
  std::vector<double> x(s.NEQN);
  std::iota(x.begin(), x.end(), 1.0);
  std::vector<double> b = product(s, x), rhs = b;
  ASSERT_FALSE(xmd_numeric(csr_view(s), rhs, lib).failed());
  EXPECT_EQ(rhs, b);
  xmd_psolve(lib, b);
  for (int i = 0; i < s.NEQN; ++i) EXPECT_TRUE(close(b[i], x[i], 1e-10, 1e-10)) << i;
}

TEST(XmdFactor, OneRedEquationCouplesItsTwoBlackNeighbours) {
  // line 0-1-2: 0 and 2 red, the middle black
  Structure st({{0, 1}, {1, 0, 2}, {2, 1}});
  std::vector<double> a = {4.0, -1.0, 5.0, -2.0, -1.5, 3.0, -0.5};
  std::string log;
  XmdLibrary lib;
  ASSERT_EQ(xmd_preprocess(st.rowptr, st.colidx, 3, kXmdOwnOrder, true, lib, log, a), kXmdOk);
  // the reduced system is row 1 alone
  ASSERT_EQ(lib.NBLACK, 1);
  ASSERT_EQ(xmd_symbolic(st.rowptr, st.colidx, 0, lib, log), kXmdOk);
  const CsrView v{3, st.rowptr, st.colidx, a};
  std::vector<double> b = {1.0, 2.0, 3.0};
  ASSERT_FALSE(xmd_numeric(v, b, lib).failed());
  // a11 - a10 a01 / a00 - a12 a21 / a22
  EXPECT_DOUBLE_EQ(lib.AF[0], 5.0 - (-2.0) * (-1.0) / 4.0 - (-1.5) * (-0.5) / 3.0);
  EXPECT_DOUBLE_EQ(b[1], 2.0 - (-2.0) * 1.0 / 4.0 - (-1.5) * 3.0 / 3.0);
  EXPECT_EQ(b[0], 1.0);
  EXPECT_EQ(b[2], 3.0);
  // a star: the red middle 0 couples its black leaves 1 and 2
  Structure q({{0, 1, 2}, {1, 0}, {2, 0}});
  const double a00 = 3.0, a01 = -1.0, a02 = -2.0, a11 = 4.0, a10 = -1.5, a22 = 5.0, a20 = -0.5;
  std::vector<double> qa = {a00, a01, a02, a11, a10, a22, a20};
  XmdLibrary ql;
  ASSERT_EQ(xmd_preprocess(q.rowptr, q.colidx, 3, kXmdOwnOrder, true, ql, log, qa), kXmdOk) << log;
  ASSERT_EQ(ql.NBLACK, 2);
  ASSERT_EQ(xmd_symbolic(q.rowptr, q.colidx, 0, ql, log), kXmdOk);
  ASSERT_EQ(ql.NJAF, 4);
  std::vector<double> qb = {1.0, 2.0, 3.0};
  ASSERT_FALSE(xmd_numeric({3, q.rowptr, q.colidx, qa}, qb, ql).failed());
  const double r11 = a11 - a10 * a01 / a00, r12 = -(a02 * a10) / a00;
  const double r21 = -(a01 * a20) / a00, r22 = a22 - a20 * a02 / a00;
  EXPECT_DOUBLE_EQ(ql.AF[0], r11);
  EXPECT_DOUBLE_EQ(ql.AF[1], r12);
  EXPECT_DOUBLE_EQ(ql.AF[2], r21 / r11);
  EXPECT_DOUBLE_EQ(ql.AF[3], r22 - r12 * (r21 / r11));
  EXPECT_DOUBLE_EQ(qb[1], 2.0 - a10 * 1.0 / a00);
  EXPECT_DOUBLE_EQ(qb[2], 3.0 - a20 * 1.0 / a00);
  EXPECT_EQ(qb[0], 1.0);
}

// A pivot left by the cancellation of two nearly equal terms (as a drying
// cell's row gives) keeps its digits: the factor's U entries are stored and
// used in double precision, and the substitutions solve exactly.
TEST(XmdFactor, APivotLeftByCancellationKeepsItsDigits) {
  Structure st({{0, 1}, {1, 0}});
  for (double delta : {1.0e-3, 1.0e-9}) {
    // [[1, 1 + delta], [1, 1 + 2 delta]]: the second pivot is delta
    std::vector<double> a = {1.0, 1.0 + delta, 1.0 + 2.0 * delta, 1.0};
    std::string log;
    XmdLibrary lib;
    ASSERT_EQ(xmd_preprocess(st.rowptr, st.colidx, 2, kXmdOwnOrder, false, lib, log, a), kXmdOk);
    ASSERT_EQ(xmd_symbolic(st.rowptr, st.colidx, 0, lib, log), kXmdOk);
    const CsrView v{2, st.rowptr, st.colidx, a};
    const double x0 = 3.0, x1 = -2.0;
    std::vector<double> b = {x0 + (1.0 + delta) * x1, x0 + (1.0 + 2.0 * delta) * x1};
    ASSERT_FALSE(xmd_numeric(v, b, lib).failed());
    EXPECT_TRUE(close(lib.AF[lib.IDIAGF[1]], delta, 0.0, 1e-6)) << delta;
    xmd_psolve(lib, b);
    EXPECT_TRUE(close(b[0], x0, 0.0, 1e-6)) << delta << ": " << b[0];
    EXPECT_TRUE(close(b[1], x1, 0.0, 1e-6)) << delta << ": " << b[1];
  }
}

TEST(XmdFactor, ZeroPivotsAndZeroRedDiagonalsAreReported) {
  NewtonSystem s = random_jacobian(4, 4, 1, 9, 0.1);
  XmdLibrary lib;
  set_up(s, kXmdOwnOrder, true, lib, 1);
  std::vector<double> b(s.NEQN, 1.0);
  const int red = lib.LORDER[s.NEQN - 1];
  s.MATVAL[s.ROWPTR[red]] = 0.0;
  XmdFactorStatus st = xmd_numeric(csr_view(s), b, lib);
  EXPECT_EQ(st.failure, XmdFailure::zero_red_diagonal);
  EXPECT_EQ(st.row, red);
  st = xmd_droptol(csr_view(s), b, 1e-3, 1, lib);
  EXPECT_EQ(st.failure, XmdFailure::zero_red_diagonal);
  NewtonSystem f = random_jacobian(4, 4, 1, 9, 0.1);
  XmdLibrary fl;
  set_up(f, kXmdOwnOrder, false, fl, 0);
  for (int p = f.ROWPTR[0]; p < f.ROWPTR[1]; ++p) f.MATVAL[p] = 0.0;
  st = xmd_numeric(csr_view(f), b, fl);
  EXPECT_EQ(st.failure, XmdFailure::zero_pivot);
  EXPECT_EQ(st.row, 0);
}

TEST(XmdFactor, DropToleranceStructures) {
  for (bool red : {false, true}) {
    // a tolerance that drops nothing gives the level-of-fill structure of
    // the same level (the values differ where an update skipped for its
    // level falls on an entry that a later step brings in)
    for (int level : {0, 1, 3}) {
      NewtonSystem s = random_jacobian(6, 5, 2, 12, 0.1), s2 = s;
      XmdLibrary sym, drop;
      set_up(s, kXmdRcm, red, sym, level);
      set_up(s2, kXmdRcm, red, drop);
      std::vector<double> b1(s.NEQN, 1.0), b2 = b1;
      ASSERT_FALSE(xmd_numeric(csr_view(s), b1, sym).failed());
      ASSERT_FALSE(xmd_droptol(csr_view(s), b2, 1e-300, level, drop).failed());
      ASSERT_EQ(drop.NJAF, sym.NJAF) << red << " level " << level;
      EXPECT_EQ(drop.JAF, sym.JAF);
      EXPECT_EQ(drop.IAF, sym.IAF);
      EXPECT_EQ(drop.IDIAGF, sym.IDIAGF);
      EXPECT_EQ(b1, b2);
      // the structure left by the drop-tolerance factor takes new values:
      // those of the level-of-fill factor
      std::vector<double> b3(s.NEQN, 1.0);
      ASSERT_FALSE(xmd_numeric(csr_view(s), b3, drop).failed());
      for (int p = 0; p < sym.NJAF; ++p) ASSERT_EQ(drop.AF[p], sym.AF[p]) << red << " level " << level << " position " << p;
    }
    // a huge tolerance or level 0 keeps the gathered rows alone
    NewtonSystem s = random_jacobian(6, 5, 2, 12, 0.1), s0 = s, s5 = s;
    XmdLibrary lib, lev0;
    set_up(s0, kXmdOwnOrder, red, lev0, 0);
    set_up(s, kXmdOwnOrder, red, lib);
    std::vector<double> b(s.NEQN, 1.0);
    ASSERT_FALSE(xmd_droptol(csr_view(s), b, 1.0e30, 5, lib).failed());
    EXPECT_EQ(lib.NJAF, lev0.NJAF);
    if (!red) {
      EXPECT_EQ(lib.NJAF, s.NNZUSED);
    }
    std::vector<double> b0(s.NEQN, 1.0);
    ASSERT_FALSE(xmd_droptol(csr_view(s), b0, 0.0, 0, lib).failed());
    EXPECT_EQ(lib.NJAF, lev0.NJAF);
    // a moderate tolerance keeps some of the fill
    XmdLibrary full;
    set_up(s5, kXmdOwnOrder, red, full, 5);
    ASSERT_FALSE(xmd_droptol(csr_view(s), b0, 1.0e-2, 5, lib).failed());
    EXPECT_GT(lib.NJAF, lev0.NJAF);
    EXPECT_LT(lib.NJAF, full.NJAF);
  }
}

// ---- accelerated solve ----------------------------------------------------------------

struct SolveCase {
  const char* what;
  int iacl, norder;
  bool redsys, symmetric;
  int level;    // -1: drop tolerance 1e-3 at level 5
  int north;
};

// b = A x* and the guess 0; the solve to rrctol and the solution against
// a dense solve of the original system.
// `norms`, when given, gets the size of the library's table of direction
// norms after the solve.
void solve_case(const SolveCase& c, int ncol, int nrow, int nlay, unsigned seed, std::size_t* norms = nullptr) {
  NewtonSystem s = c.symmetric ? spd_system(ncol, nrow, nlay, seed) : random_jacobian(ncol, nrow, nlay, seed, 0.05);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> hd(0.0, 100.0);
  std::vector<double> truth(s.NEQN);
  for (double& v : truth) v = hd(rng);
  const std::vector<double> b = product(s, truth);
  const std::vector<double> dense = dense_solve(csr_view(s), b);
  XmdLibrary lib;
  set_up(s, c.norder, c.redsys, lib, c.level);
  std::vector<double> rhs = b, x(s.NEQN, 0.0);
  const XmdFactorStatus f = c.level >= 0 ? xmd_numeric(csr_view(s), rhs, lib)
                                         : xmd_droptol(csr_view(s), rhs, 1.0e-3, 5, lib);
  ASSERT_FALSE(f.failed()) << c.what;
  XmdSolveControls sc;
  sc.iacl = c.iacl;
  sc.north = c.north;
  sc.hclose = 1.0e-300;  // the residual decides
  sc.rrctol = 1.0e-10;
  sc.iter = 400;
  const XmdSolveStatus st = xmd_solve(csr_view(s), rhs, x, sc, lib);
  if (norms) *norms = lib.dnorm.size();
  ASSERT_TRUE(st.converged) << c.what << ": " << st.iterations << " iterations";
  EXPECT_EQ(st.iter, st.iterations);
  EXPECT_GT(st.iter, 0);
  double bn = 0;
  for (double v : b) bn += v * v;
  // the true residual of the full system (red unknowns from the black ones)
  EXPECT_LE(norm_of_residual(s, x, b), 1.0e-8 * std::sqrt(bn)) << c.what;
  for (int i = 0; i < s.NEQN; ++i)
    ASSERT_TRUE(close(x[i], dense[i], 1e-6, 1e-8)) << c.what << " equation " << i << ": " << x[i] << " vs " << dense[i];
}

TEST(XmdSolve, EachAcceleratorSolvesToItsTolerance) {
  const SolveCase cases[] = {
      {"CG, own order, full, ILU(0)", kXmdCg, kXmdOwnOrder, false, true, 0, 5},
      {"CG, RCM, reduced, ILU(1)", kXmdCg, kXmdRcm, true, true, 1, 5},
      {"CG, min degree, reduced, drop", kXmdCg, kXmdMinDegree, true, true, -1, 5},
      {"ORTHOMIN, own order, full, ILU(0)", kXmdOrthomin, kXmdOwnOrder, false, false, 0, 5},
      {"ORTHOMIN, RCM, reduced, drop", kXmdOrthomin, kXmdRcm, true, false, -1, 7},
      {"ORTHOMIN, NORTH 1", kXmdOrthomin, kXmdOwnOrder, true, false, 2, 1},
      {"Bi-CGSTAB, own order, full, ILU(0)", kXmdBicgstab, kXmdOwnOrder, false, false, 0, 5},
      {"Bi-CGSTAB, min degree, reduced, ILU(2)", kXmdBicgstab, kXmdMinDegree, true, false, 2, 5},
      {"Bi-CGSTAB, RCM, reduced, drop", kXmdBicgstab, kXmdRcm, true, false, -1, 7},
      {"Bi-CGSTAB, NORTH 1", kXmdBicgstab, kXmdOwnOrder, false, false, 1, 1},
  };
  for (const SolveCase& c : cases) {
    solve_case(c, 7, 6, 3, 21);
    solve_case(c, 15, 11, 1, 22);
  }
}

// NORTH counts the directions of ORTHOMIN only; for Bi-CGSTAB it is the
// period of the residual refresh.  A period of the largest integer (no
// refresh) made a table of that many direction norms, 16 GiB.
TEST(XmdSolve, TheRefreshPeriodOfBiCgstabTakesNoStorage) {
  std::size_t norms = 1;
  solve_case({"Bi-CGSTAB, never refreshed", kXmdBicgstab, kXmdOwnOrder, false, false, 0, 2147483647}, 7, 6, 3, 21,
             &norms);
  EXPECT_EQ(norms, 0u);
}

TEST(XmdSolve, EveryOrderingGivesTheSameSolution) {
  NewtonSystem base = random_jacobian(8, 7, 2, 33, 0.05);
  std::vector<double> truth(base.NEQN);
  for (int i = 0; i < base.NEQN; ++i) truth[i] = 10.0 + std::sin(0.3 * i) * 5.0;
  const std::vector<double> b = product(base, truth);
  std::vector<double> first;
  for (bool red : {false, true})
    for (int norder : {kXmdOwnOrder, kXmdRcm, kXmdMinDegree}) {
      NewtonSystem s = base;
      XmdLibrary lib;
      set_up(s, norder, red, lib, 1);
      EXPECT_TRUE(is_permutation_of_n(lib.IPERM, s.NEQN));
      EXPECT_TRUE(is_permutation_of_n(lib.LORDER, s.NEQN));
      std::vector<double> rhs = b, x(s.NEQN, 10.0);
      ASSERT_FALSE(xmd_numeric(csr_view(s), rhs, lib).failed());
      XmdSolveControls sc;
      sc.iacl = kXmdBicgstab;
      sc.hclose = 1.0e-10;
      sc.iter = 500;
      const XmdSolveStatus st = xmd_solve(csr_view(s), rhs, x, sc, lib);
      ASSERT_TRUE(st.converged) << norder << " " << red;
      for (int i = 0; i < s.NEQN; ++i)
        ASSERT_TRUE(close(x[i], truth[i], 1e-7, 1e-9)) << "ordering " << norder << " reduced " << red << " equation " << i;
      // the rearranged rows carry their values: the same matrix
      const std::vector<double> y = product(s, truth);
      for (int i = 0; i < s.NEQN; ++i) ASSERT_TRUE(close(y[i], b[i], 1e-9, 1e-12)) << i;
    }
}

TEST(XmdSolve, IterationCountsAndLimits) {
  NewtonSystem s = random_jacobian(30, 30, 1, 3, 1e-6);
  XmdLibrary lib;
  set_up(s, kXmdOwnOrder, true, lib, 0);
  std::vector<double> b(s.NEQN, 0.0);
  b[0] = 1.0e6;
  struct Case {
    int iacl, iter, runs;
  } cases[] = {{kXmdCg, 50, 51}, {kXmdOrthomin, 50, 51}, {kXmdBicgstab, 50, 51}, {kXmdBicgstab, 0, 1}, {kXmdCg, -1, 0}};
  for (const Case& c : cases) {
    std::vector<double> rhs = b, x(s.NEQN, 0.0);
    ASSERT_FALSE(xmd_numeric(csr_view(s), rhs, lib).failed());
    XmdSolveControls sc;
    sc.iacl = c.iacl;
    sc.hclose = 1.0e-300;
    sc.rrctol = 0.0;  // never by the residual
    sc.iter = c.iter;
    const XmdSolveStatus st = xmd_solve(csr_view(s), rhs, x, sc, lib);
    EXPECT_FALSE(st.converged);
    EXPECT_EQ(st.iter, c.iter) << c.iacl;
    EXPECT_EQ(st.iterations, c.runs) << c.iacl << " " << c.iter;
    if (c.iter < 0) {
      // no iteration: the black unknowns keep the guess, the red ones follow
      for (int k = 0; k < lib.NBLACK; ++k) EXPECT_EQ(x[lib.LORDER[k]], 0.0);
      for (int j = lib.NBLACK; j < s.NEQN; ++j) {
        const int r = lib.LORDER[j];
        EXPECT_DOUBLE_EQ(x[r], b[r] / s.MATVAL[s.ROWPTR[r]]);
      }
    }
  }
  // a guess that is the solution: done at the first iteration, or at once
  // when the residual is exactly zero
  NewtonSystem e = random_jacobian(5, 5, 1, 2, 0.5);
  XmdLibrary el;
  set_up(e, kXmdOwnOrder, false, el, 0);
  for (int iacl : {kXmdCg, kXmdOrthomin, kXmdBicgstab}) {
    std::vector<double> x(e.NEQN, 0.0), rhs(e.NEQN, 0.0);
    ASSERT_FALSE(xmd_numeric(csr_view(e), rhs, el).failed());
    XmdSolveControls sc;
    sc.iacl = iacl;
    sc.hclose = 1.0e-6;
    const XmdSolveStatus st = xmd_solve(csr_view(e), rhs, x, sc, el);
    EXPECT_TRUE(st.converged) << iacl;
    EXPECT_LE(st.iter, 1) << iacl;
    for (double v : x) EXPECT_EQ(v, 0.0);
  }
}

// A system whose values lie below or beyond the single-precision range
// factors without a false zero pivot (or an infinity) and solves to the
// same heads as the system of ordinary size: nothing of the factor is
// narrowed.
TEST(XmdSolve, SystemsBeyondTheSinglePrecisionRange) {
  const NewtonSystem base = random_jacobian(9, 8, 2, 41, 0.05);
  std::vector<double> truth(base.NEQN);
  for (int i = 0; i < base.NEQN; ++i) truth[i] = 20.0 + 3.0 * std::cos(0.2 * i);
  for (bool drop : {false, true})
    for (double scale : {1.0, 1.0e-60, 1.0e-42, 1.0e+42, 1.0e+60}) {
      NewtonSystem s = base;
      for (double& v : s.MATVAL) v *= scale;
      const std::vector<double> b = product(s, truth);
      XmdLibrary lib;
      set_up(s, kXmdRcm, true, lib, drop ? -1 : 2);
      std::vector<double> rhs = b, x(s.NEQN, 0.0);
      const XmdFactorStatus f = drop ? xmd_droptol(csr_view(s), rhs, 1.0e-4, 5, lib) : xmd_numeric(csr_view(s), rhs, lib);
      ASSERT_FALSE(f.failed()) << "scale " << scale << " drop " << drop << " row " << f.row;
      for (double v : lib.AF) ASSERT_TRUE(std::isfinite(v)) << scale;
      XmdSolveControls sc;
      sc.iacl = kXmdBicgstab;
      sc.hclose = 1.0e-9;
      sc.iter = 400;
      const XmdSolveStatus st = xmd_solve(csr_view(s), rhs, x, sc, lib);
      ASSERT_TRUE(st.converged) << "scale " << scale << " drop " << drop << ": " << st.iterations << " iterations";
      for (int i = 0; i < s.NEQN; ++i)
        ASSERT_TRUE(close(x[i], truth[i], 1e-6, 1e-8)) << "scale " << scale << " drop " << drop << " equation " << i;
    }
}

// Entry levels are kept in one byte up to a level of fill of
// kXmdNarrowLevelMax and in full integers above it: both builders give the
// same structure on either side of the limit (no fill level of this small
// system reaches it).
TEST(XmdSymbolic, LevelsAboveTheOneByteLimit) {
  for (bool red : {false, true}) {
    NewtonSystem s = random_jacobian(7, 6, 2, 5, 0.1);
    XmdLibrary narrow, wide, dnarrow, dwide;
    NewtonSystem s1 = s, s2 = s, s3 = s;
    set_up(s, kXmdOwnOrder, red, narrow, kXmdNarrowLevelMax);
    set_up(s1, kXmdOwnOrder, red, wide, kXmdNarrowLevelMax + 1000);
    EXPECT_EQ(narrow.JAF, wide.JAF) << red;
    EXPECT_EQ(narrow.IDIAGF, wide.IDIAGF) << red;
    set_up(s2, kXmdOwnOrder, red, dnarrow);
    set_up(s3, kXmdOwnOrder, red, dwide);
    std::vector<double> b2(s.NEQN, 1.0), b3 = b2;
    ASSERT_FALSE(xmd_droptol(csr_view(s2), b2, 1e-300, kXmdNarrowLevelMax, dnarrow).failed());
    ASSERT_FALSE(xmd_droptol(csr_view(s3), b3, 1e-300, kXmdNarrowLevelMax + 1000, dwide).failed());
    EXPECT_EQ(dnarrow.JAF, dwide.JAF) << red;
    EXPECT_EQ(dnarrow.JAF, narrow.JAF) << red;
    EXPECT_EQ(dnarrow.AF, dwide.AF) << red;
    // the levels are released with the structure built
    EXPECT_EQ(narrow.levf.capacity() + wide.wide_levf.capacity() + dwide.wide_levf.capacity(), 0u);
  }
}

// Equations without couplings are all red on the reduced system: nothing is
// left to iterate on and the red solve gives every unknown.
TEST(XmdSolve, ASystemWithoutBlackEquations) {
  Structure st({{0}, {1}, {2}});
  std::vector<double> a = {2.0, -4.0, 0.5};
  XmdLibrary lib;
  std::string log;
  ASSERT_EQ(xmd_preprocess(st.rowptr, st.colidx, 3, kXmdRcm, true, lib, log, a), kXmdOk);
  ASSERT_EQ(lib.NBLACK, 0);
  ASSERT_EQ(xmd_symbolic(st.rowptr, st.colidx, 2, lib, log), kXmdOk);
  const CsrView v{3, st.rowptr, st.colidx, a};
  for (int iacl : {kXmdCg, kXmdOrthomin, kXmdBicgstab}) {
    std::vector<double> b = {1.0, 2.0, 3.0}, x(3, 7.0);
    ASSERT_FALSE(xmd_numeric(v, b, lib).failed());
    ASSERT_FALSE(xmd_droptol(v, b, 1e-3, 2, lib).failed());
    XmdSolveControls sc;
    sc.iacl = iacl;
    const XmdSolveStatus r = xmd_solve(v, b, x, sc, lib);
    EXPECT_TRUE(r.converged) << iacl;
    EXPECT_EQ(x, (std::vector<double>{0.5, -0.5, 6.0})) << iacl;
  }
}

}  // namespace
}  // namespace pel
