// The Newton system's layout (numbering, thin and isolated cells, rows with
// the diagonal first), the incomplete LU factorisations and restarted
// GMRES, checked against a dense solve of the same matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "solvers/gmres.h"
#include "solvers/ilu.h"
#include "solvers/newton_system.h"
#include "support/inproc.h"
#include "support/jacobian.h"
#include "util/units.h"

namespace pel {
namespace {

bool close(double a, double b, double atol, double rtol) {
  const double d = std::abs(a - b);
  return d <= atol || d <= rtol * std::max(std::abs(a), std::abs(b));
}

using test::dense_solve;
using test::random_jacobian;

CsrView view(const NewtonSystem& s) { return test::csr_view(s); }

double residual_norm(const NewtonSystem& s, const std::vector<double>& x, const std::vector<double>& b) {
  std::vector<double> y(s.NEQN);
  newton_matvec(s, x, y);
  double t = 0;
  for (int i = 0; i < s.NEQN; ++i) t += (y[i] - b[i]) * (y[i] - b[i]);
  return std::sqrt(t);
}

// ---- layout -------------------------------------------------------------------

TEST(NewtonLayout, RowsHoldTheDiagonalThenTheNeighboursInFaceOrder) {
  NewtonSystem s;
  std::vector<int> ib(9, 1);
  newton_layout(s, 3, 3, 1, ib);
  EXPECT_EQ(s.NEQN, 9);
  EXPECT_EQ(s.NNZUSED, 9 + 2 * 12);
  EXPECT_EQ(s.ROWPTR[s.NEQN], 33);
  for (int n = 0; n < s.NEQN; ++n) EXPECT_EQ(s.COLIDX[s.ROWPTR[n]], n);
  // centre cell (2,2): diagonal, row above, left, right, row below
  const int c = s.CELLEQN[Shape{3, 3, 1}.at(2, 2, 1)] - 1;
  ASSERT_EQ(c, 4);
  const std::vector<int> row(s.COLIDX.begin() + s.ROWPTR[c], s.COLIDX.begin() + s.ROWPTR[c + 1]);
  EXPECT_EQ(row, (std::vector<int>{4, 1, 3, 5, 7}));
  EXPECT_EQ(s.eqn_layer(c), 1);
  EXPECT_EQ(s.eqn_row(c), 2);
  EXPECT_EQ(s.eqn_col(c), 2);
  EXPECT_TRUE(std::all_of(s.DBDAVG.begin(), s.DBDAVG.end(), [](double v) { return v == 1.0; }));
}

// Each equation's layer, row and column come from its cell index; on a
// grid of several layers, with cells left out (the index stored) or none
// (the index is the equation number, nothing stored), they give back the
// cell whose equation it is.
TEST(NewtonLayout, EquationCellsGiveLayerRowAndColumn) {
  const Shape g{4, 3, 3};
  for (const bool holes : {true, false}) {
    std::vector<int> ib(g.cells(), 1);
    if (holes) {
      ib[g.at(2, 1, 1)] = 0;
      ib[g.at(4, 3, 2)] = 0;
    }
    ib[g.at(1, 2, 3)] = -1;
    NewtonSystem s;
    newton_layout(s, g.ncol, g.nrow, g.nlay, ib);
    ASSERT_EQ(s.NEQN, static_cast<int>(g.cells()) - (holes ? 2 : 0));
    EXPECT_EQ(s.EQNCELL.size(), holes ? g.cells() - 2 : 0u);
    for (int k = 1; k <= g.nlay; ++k)
      for (int i = 1; i <= g.nrow; ++i)
        for (int j = 1; j <= g.ncol; ++j) {
          const int e = s.CELLEQN[g.at(j, i, k)] - 1;
          if (ib[g.at(j, i, k)] == 0) {
            EXPECT_EQ(e, -1);
            continue;
          }
          EXPECT_EQ(s.eqn_col(e), j) << holes;
          EXPECT_EQ(s.eqn_row(e), i) << holes;
          EXPECT_EQ(s.eqn_layer(e), k) << holes;
          EXPECT_EQ(s.eqn_cell(e), g.at(j, i, k)) << holes;
        }
  }
}

TEST(NewtonLayout, SpecifiedHeadCellsAreNumberedAndVerticalNeighboursComeFirstAndLast) {
  NewtonSystem s;
  std::vector<int> ib(2 * 2 * 3, 1);
  ib[0] = -1;
  newton_layout(s, 2, 2, 3, ib);
  EXPECT_EQ(s.NEQN, 12);
  // cell (1,1,2): above (1,1,1), right, below (row 2), layer below
  const Shape sh{2, 2, 3};
  const int n = s.CELLEQN[sh.at(1, 1, 2)] - 1;
  const std::vector<int> row(s.COLIDX.begin() + s.ROWPTR[n], s.COLIDX.begin() + s.ROWPTR[n + 1]);
  EXPECT_EQ(row, (std::vector<int>{n, s.CELLEQN[sh.at(1, 1, 1)] - 1, s.CELLEQN[sh.at(2, 1, 2)] - 1,
                                   s.CELLEQN[sh.at(1, 2, 2)] - 1, s.CELLEQN[sh.at(1, 1, 3)] - 1}));
}

class NewtonBuildTest : public test::InProcessTest {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    open_listing(6);
  }
  // A grid whose cells are 10 thick except where `thick` says otherwise.
  void grid(int ncol, int nrow, int nlay) {
    g.NCOL = ncol, g.NROW = nrow, g.NLAY = nlay;
    ib.assign(static_cast<std::size_t>(ncol) * nrow * nlay, 1);
    h.assign(ib.size(), 5.0);
    bot = Array<float>::make_bounds({1, 1, 0}, {ncol, nrow, nlay + 1});
    lbot = Array<int>::make(nlay);
    for (int k = 0; k <= nlay; ++k)
      for (int i = 1; i <= nrow; ++i)
        for (int j = 1; j <= ncol; ++j) bot(j, i, k) = -10.0f * k;
    for (int k = 1; k <= nlay; ++k) lbot(k) = k;
    g.IBOUND = ib;
    g.HNEW = h;
    g.BOTELEV = &bot;
    g.LAYBOTIDX = &lbot;
    g.SMOOTHFRAC = 1.0e-4;
    g.DRYHEAD = -999.0f;
  }
  NewtonGrid g;
  std::vector<int> ib;
  std::vector<double> h;
  Array<float> bot;
  Array<int> lbot;
  NewtonSystem s;
};

TEST_F(NewtonBuildTest, ThinCellsAreTakenOutButSpecifiedHeadsAndCellsOfTheLimitStay) {
  grid(4, 4, 1);
  bot(1, 1, 1) = bot(1, 1, 0) - 0.005f;   // below 100 * SMOOTHFRAC
  bot(2, 1, 1) = bot(2, 1, 0) - 0.0100002f;  // at least the limit
  bot(3, 1, 1) = bot(3, 1, 0) - 0.005f;
  ib[2] = -1;  // specified head
  ASSERT_EQ(newton_build_system(s, g, units().listing()), NewtonBuild::ok);
  EXPECT_EQ(ib[0], 0);
  EXPECT_EQ(ib[1], 1);
  EXPECT_EQ(ib[2], -1);
  EXPECT_EQ(s.NEQN, 15);
  EXPECT_EQ(s.CELLEQN[0], 0);
  EXPECT_NE(listing().find(" Extremely thin cell for Column = 1 and Row = 1 and Layer = 1 Check input, Setting IBOUND = 0"),
            std::string::npos)
      << listing();
}

TEST_F(NewtonBuildTest, IsolatedCellsGoInactiveAndVerticalLinksCountOnEveryGrid) {
  struct Case {
    int ncol, nrow, nlay;
    bool below_active, isolated;
  } cases[] = {{1, 1, 3, true, false}, {3, 3, 2, true, false}, {4, 3, 2, true, false},
               {6, 1, 2, true, false}, {8, 6, 3, true, false}, {4, 3, 2, false, true}};
  for (const Case& c : cases) {
    grid(c.ncol, c.nrow, c.nlay);
    const Shape sh{c.ncol, c.nrow, c.nlay};
    // cell (1,1,1): all horizontal neighbours inactive, the one below as the
    // case says
    if (c.ncol > 1) ib[sh.at(2, 1, 1)] = 0;
    if (c.nrow > 1) ib[sh.at(1, 2, 1)] = 0;
    if (!c.below_active) ib[sh.at(1, 1, 2)] = 0;
    ASSERT_EQ(newton_build_system(s, g, units().listing()), NewtonBuild::ok);
    EXPECT_EQ(ib[0] == 0, c.isolated) << c.ncol << "x" << c.nrow;
    if (c.isolated) {
      EXPECT_EQ(h[0], -999.0);
    }
    EXPECT_EQ(s.CELLEQN[0] == 0, c.isolated);
  }
  EXPECT_NE(listing().find(" **Active cell surrounded by inactive cells**\n **Resetting cell to inactive**\n ROW=1 COL=1 LAY=1"),
            std::string::npos)
      << listing();
}

TEST_F(NewtonBuildTest, AnIsolatedCellMakesALaterNeighbourIsolatedButNotAnEarlierOne) {
  grid(5, 2, 1);
  // row 1: cells 1..3 active, 4 and 5 inactive; row 2: only cell 3 active
  const Shape sh{5, 2, 1};
  for (int j : {4, 5}) ib[sh.at(j, 1, 1)] = 0;
  for (int j : {1, 2, 4, 5}) ib[sh.at(j, 2, 1)] = 0;
  ib[sh.at(2, 1, 1)] = 0;  // cell 1 isolated; cell 3 keeps (3,2)
  ASSERT_EQ(newton_build_system(s, g, units().listing()), NewtonBuild::ok);
  EXPECT_EQ(ib[sh.at(1, 1, 1)], 0);
  EXPECT_EQ(ib[sh.at(3, 1, 1)], 1);
  EXPECT_EQ(ib[sh.at(3, 2, 1)], 1);
  EXPECT_EQ(s.NEQN, 2);
}

TEST_F(NewtonBuildTest, FewerThanTwoEquationsAreRefused) {
  grid(3, 3, 1);
  std::fill(ib.begin(), ib.end(), 0);
  ib[4] = 1;
  EXPECT_EQ(newton_build_system(s, g, units().listing()), NewtonBuild::too_few_equations);
}

// ---- ILU ----------------------------------------------------------------------

// b's rows start where a's do and hold the same columns (whether as row
// patterns or explicit columns), with the diagonal in the same place.
template <class A, class B>
void expect_same_layout(const A& a, const B& b, int n, const std::string& what) {
  for (int i = 0; i <= n; ++i) ASSERT_EQ(b.ILUIDX[i], a.ILUIDX[i]) << what << " start of row " << i;
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(b.diag_ptr(i), a.diag_ptr(i)) << what << " row " << i;
    for (int k = a.ILUIDX[i]; k < a.ILUIDX[i + 1]; ++k)
      EXPECT_EQ(b.column(i, k), a.column(i, k)) << what << " row " << i << " position " << k;
  }
}

TEST(Ilu, SplitLargestPutsTheLargestMagnitudesFirst) {
  std::vector<double> a = {1, -7, 3, 0.5, 9, -2, 4};
  std::vector<int> ind = {0, 1, 2, 3, 4, 5, 6};
  split_largest(a.data(), ind.data(), 7, 3);
  std::vector<double> top(a.begin(), a.begin() + 3);
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<double>{-7, 4, 9}));
  for (int k = 0; k < 7; ++k) EXPECT_EQ(a[k], (std::vector<double>{1, -7, 3, 0.5, 9, -2, 4})[ind[k]]);
  std::vector<double> b = {1, 2};
  std::vector<int> ib = {0, 1};
  split_largest(b.data(), ib.data(), 2, 3);  // ncut beyond len: nothing
  EXPECT_EQ(b, (std::vector<double>{1, 2}));
}

TEST(Ilu, IlutWithoutFillKeepsTheDiagonalAndReplacesZeroPivots) {
  NewtonSystem s = random_jacobian(4, 3, 1, 7, 0.1);
  s.MATVAL[s.ROWPTR[5]] = 0;  // a zero pivot
  IluFactors f;
  IluWork w;
  f.allocate(4 * static_cast<std::size_t>(s.NNZUSED), s.NEQN);
  w.allocate(s.NEQN, f.ILUIDX.size());
  ASSERT_EQ(ilut(view(s), 0, 0.001, f, w), kIluOk);
  for (int i = 0; i < s.NEQN; ++i) {
    EXPECT_EQ(f.ILUIDX[i + 1], f.ILUIDX[i]) << "row " << i << " keeps entries";
    double d = s.MATVAL[s.ROWPTR[i]];
    if (d == 0) {
      double tn = 0;
      for (int p = s.ROWPTR[i]; p < s.ROWPTR[i + 1]; ++p) tn += std::abs(s.MATVAL[p]);
      d = (0.0001 + 0.001) * tn / (s.ROWPTR[i + 1] - s.ROWPTR[i]);
    }
    EXPECT_DOUBLE_EQ(f.ILUVAL[i], 1.0 / d);
  }
}

TEST(Ilu, FailuresComeBackAsCodes) {
  NewtonSystem s = random_jacobian(3, 3, 1, 3, 0.1);
  IluFactors f;
  IluWork w;
  f.allocate(4 * static_cast<std::size_t>(s.NNZUSED), s.NEQN);
  w.allocate(s.NEQN, f.ILUIDX.size());
  EXPECT_EQ(ilut(view(s), -1, 0.001, f, w), -4);
  EXPECT_EQ(iluk(view(s), -1, f, w), -4);
  for (int p = s.ROWPTR[2]; p < s.ROWPTR[3]; ++p) s.MATVAL[p] = 0;
  EXPECT_EQ(ilut(view(s), 1, 0.001, f, w), -5);
  EXPECT_EQ(iluk(view(s), 1, f, w), -5);
  NewtonSystem t = random_jacobian(3, 3, 1, 3, 0.1);
  IluFactors small;
  small.allocate(t.NEQN + 3, t.NEQN);
  w.allocate(t.NEQN, small.ILUIDX.size());
  EXPECT_EQ(iluk(view(t), 0, small, w), -2);
}

// Factor storage that may grow starts with room for the pivots alone and
// ends with the same factors as storage sized for any fill.  ILU(3) of this
// matrix needs more than four times its entries: fixed storage of that size
// fails, growing storage does not.
TEST(Ilu, GrowingStorageGivesTheFactorsOfAmpleStorage) {
  struct Case {
    int method, fill;
  } cases[] = {{1, 0}, {1, 3}, {1, 10}, {2, 0}, {2, 1}, {2, 3}};
  NewtonSystem s = random_jacobian(7, 6, 3, 17, 0.1);
  for (const Case& c : cases) {
    auto factor = [&](IluFactors& f, IluWork& w) {
      return c.method == 1 ? ilut(view(s), c.fill, 0.001, f, w) : iluk(view(s), c.fill, f, w);
    };
    IluFactors ample, grown;
    IluWork wa, wg;
    ample.allocate(static_cast<std::size_t>(s.NEQN) * (s.NEQN + 1), s.NEQN);
    wa.allocate(s.NEQN, ample.ILUIDX.size());
    grown.allocate(s.NEQN + 1, s.NEQN);
    grown.grow = true;
    wg.allocate(s.NEQN, c.method == 2 ? grown.ILUIDX.size() : 0);
    ASSERT_EQ(factor(ample, wa), kIluOk) << c.method << " " << c.fill;
    ASSERT_EQ(factor(grown, wg), kIluOk) << c.method << " " << c.fill;
    expect_same_layout(ample, grown, s.NEQN, std::to_string(c.method) + " " + std::to_string(c.fill));
    for (int p = 0; p < ample.ILUIDX[s.NEQN]; ++p) {
      if (p == s.NEQN) continue;  // the position between pivots and entries holds nothing
      EXPECT_EQ(grown.ILUVAL[p], ample.ILUVAL[p]) << c.method << " " << c.fill << " position " << p;
    }
  }
  IluFactors fixed;
  IluWork wf;
  fixed.allocate(4 * static_cast<std::size_t>(s.NNZUSED), s.NEQN);
  wf.allocate(s.NEQN, fixed.ILUIDX.size());
  const int code = iluk(view(s), 3, fixed, wf);
  EXPECT_TRUE(code == -2 || code == -3) << code;
}

// The levels of fill are kept in one byte up to a fill of kNarrowLevelMax
// and in ints beyond it: on a matrix whose levels all stay below both
// fills, the two keep every entry and give the same factors bit for bit.
TEST(Ilu, WideAndNarrowLevelsGiveTheSameFactors) {
  NewtonSystem s = random_jacobian(7, 6, 3, 17, 0.1);
  IluFactors narrow, wide;
  IluWork wn, ww;
  for (IluFactors* f : {&narrow, &wide}) f->allocate(static_cast<std::size_t>(s.NEQN) * (s.NEQN + 1), s.NEQN);
  wn.allocate(s.NEQN, narrow.ILUIDX.size());
  ww.allocate(s.NEQN, wide.ILUIDX.size());
  ASSERT_EQ(iluk(view(s), kNarrowLevelMax, narrow, wn), kIluOk);
  ASSERT_EQ(iluk(view(s), kNarrowLevelMax + 45, wide, ww), kIluOk);
  EXPECT_FALSE(ww.wide_levs.empty());
  const int used = narrow.ILUIDX[s.NEQN];
  EXPECT_GT(used - (s.NEQN + 1), s.NNZUSED - s.NEQN);  // fill was kept
  expect_same_layout(narrow, wide, s.NEQN, "wide");
  for (int p = 0; p < used; ++p) {
    if (p == s.NEQN) continue;
    EXPECT_EQ(wide.ILUVAL[p], narrow.ILUVAL[p]) << p;
  }
}

// The substitutions may run in place: the result is that of distinct
// vectors, bit for bit.
TEST(Ilu, SolveInPlaceEqualsSolveIntoAnotherVector) {
  NewtonSystem s = random_jacobian(6, 5, 2, 23, 0.1);
  IluFactors f;
  IluWork w;
  f.allocate(4 * static_cast<std::size_t>(s.NNZUSED), s.NEQN);
  w.allocate(s.NEQN, f.ILUIDX.size());
  std::vector<double> y(s.NEQN), z(s.NEQN);
  for (int i = 0; i < s.NEQN; ++i) y[i] = std::sin(1.0 + i);
  for (int method : {1, 2}) {
    ASSERT_EQ(method == 1 ? ilut(view(s), 4, 0.001, f, w) : iluk(view(s), 1, f, w), kIluOk);
    std::vector<double> inplace = y;
    ilu_solve(s.NEQN, f, y, z);
    ilu_solve(s.NEQN, f, inplace, inplace);
    for (int i = 0; i < s.NEQN; ++i) EXPECT_EQ(inplace[i], z[i]) << method << " " << i;
  }
}

// On a tridiagonal matrix ILU(0) and ILUT with room for every entry are the
// exact LU factors, so M^-1 (A x) gives x back.
TEST(Ilu, FactorsOfATridiagonalMatrixAreExact) {
  NewtonSystem s = random_jacobian(12, 1, 1, 11, 0.2);
  std::vector<double> x(s.NEQN), y(s.NEQN), z(s.NEQN);
  for (int i = 0; i < s.NEQN; ++i) x[i] = 1.0 + i;
  newton_matvec(s, x, y);
  IluFactors f;
  IluWork w;
  f.allocate(4 * static_cast<std::size_t>(s.NNZUSED), s.NEQN);
  w.allocate(s.NEQN, f.ILUIDX.size());
  for (int method : {1, 2}) {
    ASSERT_EQ(method == 1 ? ilut(view(s), 5, 0.0, f, w) : iluk(view(s), 0, f, w), kIluOk);
    ilu_solve(s.NEQN, f, y, z);
    for (int i = 0; i < s.NEQN; ++i) EXPECT_TRUE(close(z[i], x[i], 1e-10, 1e-10)) << method << " " << i;
  }
}

// Factors stored in single precision are the double factors rounded: the
// same structure (ILU(k)'s follows from the levels alone), every value
// within a few single-precision roundings of the double one.
TEST(Ilu, SinglePrecisionFactorsAreTheDoubleFactorsRounded) {
  NewtonSystem s = random_jacobian(7, 6, 3, 17, 0.1);
  for (int fill : {0, 1, 3}) {
    IluFactors d;
    IluFactorsSingle f;
    IluWork wd, wf;
    d.allocate(ilu_storage_size(2, fill, s.NEQN, s.NNZUSED), s.NEQN);
    f.allocate(ilu_storage_size(2, fill, s.NEQN, s.NNZUSED), s.NEQN);
    d.grow = f.grow = true;
    wd.allocate(s.NEQN, d.ILUIDX.size());
    wf.allocate(s.NEQN, f.ILUIDX.size());
    ASSERT_EQ(iluk(view(s), fill, d, wd), kIluOk);
    ASSERT_EQ(iluk(view(s), fill, f, wf), kIluOk);
    const int used = d.ILUIDX[s.NEQN];
    expect_same_layout(d, f, s.NEQN, "fill " + std::to_string(fill));
    for (int p = 0; p < used; ++p) {
      if (p == s.NEQN) continue;
      EXPECT_TRUE(close(f.ILUVAL[p], d.ILUVAL[p], 1e-30, 1e-5)) << fill << " position " << p << ": "
                                                                  << f.ILUVAL[p] << " vs " << d.ILUVAL[p];
    }
  }
}

// Every row keeps its L multipliers in ascending and its U entries in
// descending columns, so each substitution takes the nearest column last.
TEST(Ilu, RowsAreOrderedWithTheNearestColumnLast) {
  NewtonSystem s = random_jacobian(7, 6, 3, 17, 0.1);
  struct Case {
    int method, fill;
  } cases[] = {{1, 2}, {1, 10}, {2, 0}, {2, 2}};
  for (const Case& c : cases) {
    IluFactorsSingle f;
    IluWork w;
    f.allocate(ilu_storage_size(c.method, c.fill, s.NEQN, s.NNZUSED), s.NEQN);
    f.grow = true;
    w.allocate(s.NEQN, f.ILUIDX.size());
    ASSERT_EQ(c.method == 1 ? ilut(view(s), c.fill, 0.001, f, w) : iluk(view(s), c.fill, f, w), kIluOk);
    for (int i = 0; i < s.NEQN; ++i) {
      for (int p = f.ILUIDX[i]; p < f.diag_ptr(i); ++p) {
        EXPECT_LT(f.column(i, p), i);
        if (p > f.ILUIDX[i]) {
          EXPECT_LT(f.column(i, p - 1), f.column(i, p)) << c.method << " row " << i;
        }
      }
      for (int p = f.diag_ptr(i); p < f.ILUIDX[i + 1]; ++p) {
        EXPECT_GT(f.column(i, p), i);
        if (p > f.diag_ptr(i)) {
          EXPECT_GT(f.column(i, p - 1), f.column(i, p)) << c.method << " row " << i;
        }
      }
    }
  }
}

// A pivot whose inverse lies beyond single precision is held at the largest
// single value, so the substitutions stay finite as they do in double.
TEST(Ilu, SinglePrecisionFactorsHoldHugeValuesFinite) {
  NewtonSystem s = random_jacobian(4, 3, 1, 7, 0.1);
  s.MATVAL[s.ROWPTR[5]] = 1.0e-45;  // off-diagonals of row 5 leave its pivot tiny
  for (int p = s.ROWPTR[5] + 1; p < s.ROWPTR[6]; ++p) s.MATVAL[p] = 0;
  for (int method : {1, 2}) {
    IluFactorsSingle f;
    IluWork w;
    f.allocate(ilu_storage_size(method, 3, s.NEQN, s.NNZUSED), s.NEQN);
    f.grow = true;
    w.allocate(s.NEQN, f.ILUIDX.size());
    ASSERT_EQ(method == 1 ? ilut(view(s), 3, 0.001, f, w) : iluk(view(s), 1, f, w), kIluOk);
    EXPECT_EQ(f.ILUVAL[5], std::numeric_limits<float>::max()) << method;
    std::vector<double> y(s.NEQN, 1.0), z(s.NEQN);
    ilu_solve(s.NEQN, f, y, z);
    for (double v : z) EXPECT_TRUE(std::isfinite(v)) << method;
  }
}

// The storage ilu_storage_size gives ILUT is never too small, whatever the
// fill: fixed storage of that size factors without growing.
TEST(Ilu, IlutStorageSizeHoldsEveryFill) {
  NewtonSystem s = random_jacobian(7, 6, 3, 17, 0.1);
  for (int fill : {0, 1, 2, 5, 10, 40}) {
    IluFactors f;
    IluWork w;
    f.allocate(ilu_storage_size(1, fill, s.NEQN, s.NNZUSED), s.NEQN);
    w.allocate(s.NEQN, 0);
    EXPECT_EQ(ilut(view(s), fill, 0.0, f, w), kIluOk) << fill;
  }
  EXPECT_EQ(ilu_storage_size(2, 1, 10, 50), 200u);
  EXPECT_EQ(ilu_storage_size(1, 0, 10, 50), 13u);
  EXPECT_EQ(ilu_storage_size(1, 3, 10, 50), 63u);
  EXPECT_EQ(ilu_storage_size(1, 1000000, 10, 50), 800u);  // held at 16 nnz
}

// ---- GMRES --------------------------------------------------------------------

// Systems of the GMRES tests: grid, ILU method and fill, restart length.
struct GmresCase {
  int ncol, nrow, nlay, method, fill, restart;
};
constexpr GmresCase kGmresCases[] = {
    {10, 8, 1, 1, 7, 5}, {10, 8, 1, 2, 1, 10}, {6, 5, 4, 1, 10, 15},
    {6, 5, 4, 2, 0, 5},  {6, 5, 4, 2, 2, 15},  {30, 1, 1, 1, 1, 10},
};

// J h for heads h drawn from a fixed seed between 0 and 100.
std::vector<double> rhs_of_random_heads(const NewtonSystem& s) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> hd(0.0, 100.0);
  std::vector<double> truth(s.NEQN), b(s.NEQN);
  for (double& v : truth) v = hd(rng);
  newton_matvec(s, truth, b);
  return b;
}

TEST(Gmres, SolvesUnsymmetricJacobiansAsADenseSolveDoes) {
  for (const GmresCase& c : kGmresCases) {
    NewtonSystem s = random_jacobian(c.ncol, c.nrow, c.nlay, 100 + c.ncol + c.method, 0.05);
    const std::vector<double> b = rhs_of_random_heads(s);
    const std::vector<double> dense = dense_solve(view(s), b);
    IluFactors f;
    IluWork w;
    f.allocate(4 * static_cast<std::size_t>(s.NNZUSED), s.NEQN);
    w.allocate(s.NEQN, f.ILUIDX.size());
    ASSERT_EQ(c.method == 1 ? ilut(view(s), c.fill, 0.001, f, w) : iluk(view(s), c.fill, f, w), kIluOk);
    GmresWork gw;
    gmres_allocate_work(gw, s.NEQN, c.restart);
    std::vector<double> x(s.NEQN, 50.0), rhs = b;
    const GmresStatus st = gmres_solve(view(s), f, rhs, x, 1.0e-10, 500, gw);
    EXPECT_EQ(st.code, kGmresConverged) << c.ncol << "x" << c.nrow << "x" << c.nlay << " method " << c.method;
    EXPECT_GT(st.its, 0);
    EXPECT_LE(residual_norm(s, x, b), 1.5e-3);
    for (int i = 0; i < s.NEQN; ++i)
      ASSERT_TRUE(close(x[i], dense[i], 2e-2, 1e-4))
          << "equation " << i << ": " << x[i] << " vs " << dense[i] << " method " << c.method;
  }
}

// GMRES preconditioned by single-precision factors solves the same systems
// to the same bound on the true residual as with double factors: the
// solutions agree within the closure of the solve, and the iteration counts
// nearly so (only the preconditioner differs).
TEST(Gmres, SinglePrecisionFactorsGiveTheSolutionOfDoubleFactors) {
  std::vector<GmresCase> cases(std::begin(kGmresCases), std::end(kGmresCases));
  cases.push_back({40, 40, 1, 2, 1, 10});
  for (const GmresCase& c : cases) {
    NewtonSystem s = random_jacobian(c.ncol, c.nrow, c.nlay, 100 + c.ncol + c.method, 0.05);
    const std::vector<double> b = rhs_of_random_heads(s);
    auto solve = [&](auto& f, GmresStatus& st) {
      IluWork w;
      f.allocate(ilu_storage_size(c.method, c.fill, s.NEQN, s.NNZUSED), s.NEQN);
      f.grow = true;
      w.allocate(s.NEQN, f.ILUIDX.size());
      EXPECT_EQ(c.method == 1 ? ilut(view(s), c.fill, 0.001, f, w) : iluk(view(s), c.fill, f, w), kIluOk);
      GmresWork gw;
      gmres_allocate_work(gw, s.NEQN, c.restart);
      std::vector<double> x(s.NEQN, 50.0), rhs = b;
      st = gmres_solve(view(s), f, rhs, x, 1.0e-10, 2000, gw);
      return x;
    };
    IluFactors fd;
    IluFactorsSingle fs;
    GmresStatus sd, ss;
    const std::vector<double> xd = solve(fd, sd), xs = solve(fs, ss);
    const std::string what = std::to_string(c.ncol) + "x" + std::to_string(c.nrow) + "x" + std::to_string(c.nlay) +
                             " method " + std::to_string(c.method) + " fill " + std::to_string(c.fill);
    EXPECT_EQ(sd.code, kGmresConverged) << what;
    EXPECT_EQ(ss.code, kGmresConverged) << what;
    EXPECT_LE(residual_norm(s, xd, b), 1.5e-3) << what;
    EXPECT_LE(residual_norm(s, xs, b), 1.5e-3) << what;
    EXPECT_LE(std::abs(ss.its - sd.its), std::max(2, sd.its / 10)) << what << ": " << ss.its << " vs " << sd.its;
    for (int i = 0; i < s.NEQN; ++i)
      ASSERT_TRUE(close(xs[i], xd[i], 2e-2, 1e-4)) << what << " equation " << i << ": " << xs[i] << " vs " << xd[i];
  }
}

TEST(Gmres, TheBoundIsAbsoluteAndTheLimitIsTestedAtTheEndOfACycle) {
  // Jacobi preconditioning of a large weakly damped system: never within
  // the bound in a few iterations.
  NewtonSystem s = random_jacobian(40, 40, 1, 9, 1e-6);
  std::vector<double> b(s.NEQN, 0.0);
  b[0] = 1.0e6;
  IluFactors f;
  IluWork w;
  f.allocate(4 * static_cast<std::size_t>(s.NNZUSED), s.NEQN);
  w.allocate(s.NEQN, f.ILUIDX.size());
  ASSERT_EQ(ilut(view(s), 0, 0.001, f, w), kIluOk);
  struct Case {
    int m, expected_its;
  } cases[] = {{5, 50}, {15, 60}};
  for (const Case& c : cases) {
    GmresWork gw;
    gmres_allocate_work(gw, s.NEQN, c.m);
    std::vector<double> x(s.NEQN, 0.0), rhs = b;
    const GmresStatus st = gmres_solve(view(s), f, rhs, x, 1.0e-10, 50, gw);
    EXPECT_EQ(st.code, kGmresIterationLimit);
    EXPECT_EQ(st.its, c.expected_its) << "restart " << c.m;
  }
  // tol changes only the ratio
  NewtonSystem e = random_jacobian(5, 5, 1, 2, 0.5);
  std::vector<double> be(e.NEQN, 3.0);
  ASSERT_EQ(ilut(view(e), 5, 0.001, f, w), kIluOk);
  GmresWork gw;
  gmres_allocate_work(gw, e.NEQN, 10);
  GmresStatus st[2];
  double tols[2] = {1.0e-10, 1.0};
  for (int t = 0; t < 2; ++t) {
    std::vector<double> x(e.NEQN, 0.0), rhs = be;
    st[t] = gmres_solve(view(e), f, rhs, x, tols[t], 50, gw);
  }
  EXPECT_EQ(st[0].its, st[1].its);
  EXPECT_TRUE(close(st[1].ratio, st[0].ratio * 1.0e10, 0, 1e-6));
}

TEST(Gmres, AnExactStartIsKept) {
  NewtonSystem s = random_jacobian(4, 4, 1, 1, 0.3);
  std::vector<double> x(s.NEQN, 2.0), b(s.NEQN);
  newton_matvec(s, x, b);
  IluFactors f;
  IluWork w;
  f.allocate(4 * static_cast<std::size_t>(s.NNZUSED), s.NEQN);
  w.allocate(s.NEQN, f.ILUIDX.size());
  ASSERT_EQ(iluk(view(s), 0, f, w), kIluOk);
  GmresWork gw;
  gmres_allocate_work(gw, s.NEQN, 5);
  // b = J x to the last bit only where the products round the same way;
  // either way the call converges with x within the bound.
  const GmresStatus st = gmres_solve(view(s), f, b, x, 1.0e-10, 50, gw);
  EXPECT_EQ(st.code, kGmresConverged);
  for (double v : x) EXPECT_TRUE(close(v, 2.0, 1e-6, 0));
}

}  // namespace
}  // namespace pel
