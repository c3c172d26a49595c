// The columns of the incomplete LU factors kept as row patterns, or as
// explicit columns once the patterns grow too many: the factors and the
// substitutions are the same bit for bit whichever way the columns are
// held, and whenever the factorisation goes over from one to the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "solvers/ilu.h"
#include "support/jacobian.h"
#include "util/array.h"

namespace pel {
namespace {

// A compressed-row matrix with its own storage.
struct Matrix {
  std::string name;
  int n = 0;
  std::vector<int> rowptr, colidx;
  std::vector<double> val;
  CsrView view() const { return {n, rowptr, colidx, val}; }
  int nnz() const { return rowptr.back(); }
};

Matrix from_system(const std::string& name, const NewtonSystem& s) {
  return {name, s.NEQN, s.ROWPTR, s.COLIDX, s.MATVAL};
}

// The Newton layout of a 9 x 7 x 3 box grid with inactive cells scattered
// through it and a specified head.
Matrix box_with_holes() {
  const Shape g{9, 7, 3};
  std::vector<int> ib(g.cells(), 1);
  for (int k = 1; k <= g.nlay; ++k)
    for (int i = 1; i <= g.nrow; ++i)
      for (int j = 1; j <= g.ncol; ++j)
        if ((5 * j + 3 * i + 7 * k) % 11 == 0) ib[g.at(j, i, k)] = 0;
  ib[g.at(1, 1, 1)] = -1;
  return from_system("box grid with inactive cells", test::random_jacobian(g.ncol, g.nrow, g.nlay, 31, 0.1, ib));
}

// Rows of the diagonal and up to `per_row` columns anywhere, unsymmetric,
// the diagonal dominant: no two rows need share a pattern.
Matrix random_sparse(int n, int per_row, unsigned seed) {
  Matrix m{"random sparse " + std::to_string(n), n, {0}, {}, {}};
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> col(0, n - 1);
  std::uniform_real_distribution<double> v(-1.0, 1.0);
  std::vector<int> seen(n, -1);
  for (int i = 0; i < n; ++i) {
    m.colidx.push_back(i);
    m.val.push_back(0);
    const std::size_t diag = m.val.size() - 1;
    seen[i] = i;
    double sum = 0;
    for (int e = 0; e < per_row; ++e) {
      const int c = col(rng);
      if (seen[c] == i) continue;
      seen[c] = i;
      m.colidx.push_back(c);
      m.val.push_back(v(rng));
      sum += std::abs(m.val.back());
    }
    m.val[diag] = 1.0 + sum * (1.0 + 0.5 * std::abs(v(rng)));
    m.rowptr.push_back(static_cast<int>(m.colidx.size()));
  }
  return m;
}

template <class Value>
int factor(const Matrix& m, int method, int fill, IluFactorsOf<Value>& f, IluWork& w) {
  return method == 1 ? ilut(m.view(), fill, 0.001, f, w) : iluk(m.view(), fill, f, w);
}

// Factors sized as the Newton solver sizes them (`size` 0) or with room
// for the pivots alone, growing either way, with the given floor of the
// pattern dictionary's bound.
template <class Value>
void prepare(const Matrix& m, int method, int fill, std::size_t floor, std::size_t size, IluFactorsOf<Value>& f,
             IluWork& w) {
  f.allocate(size ? size : ilu_storage_size(method, fill, m.n, m.nnz()), m.n);
  f.grow = true;
  f.pattern_floor = floor;
  w.allocate(m.n, method == 2 ? f.capacity() : 0);
}

// Every stored value, row start, diagonal pointer and column of b is a's,
// and so is every substitution with them.
template <class Value>
void expect_same_factors(const IluFactorsOf<Value>& a, const IluFactorsOf<Value>& b, int n, const std::string& what) {
  for (int i = 0; i <= n; ++i) ASSERT_EQ(b.ILUIDX[i], a.ILUIDX[i]) << what << " start of row " << i;
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(b.ILUVAL[i], a.ILUVAL[i]) << what << " pivot " << i;
    ASSERT_EQ(b.diag_ptr(i), a.diag_ptr(i)) << what << " row " << i;
    for (int k = a.ILUIDX[i]; k < a.ILUIDX[i + 1]; ++k) {
      EXPECT_EQ(b.column(i, k), a.column(i, k)) << what << " row " << i << " position " << k;
      EXPECT_EQ(b.ILUVAL[k], a.ILUVAL[k]) << what << " row " << i << " position " << k;
    }
  }
  std::vector<double> y(n), za(n), zb(n);
  for (int i = 0; i < n; ++i) y[i] = std::sin(1.0 + i);
  ilu_solve(n, a, y, za);
  ilu_solve(n, b, y, zb);
  std::vector<double> inplace = y;
  ilu_solve(n, b, inplace, inplace);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(zb[i], za[i]) << what << " solution " << i;
    EXPECT_EQ(inplace[i], za[i]) << what << " solution in place " << i;
  }
}

// Each row's L columns ascend below the row, its U columns descend above it.
template <class Value>
void expect_ordered_rows(const IluFactorsOf<Value>& f, int n, const std::string& what) {
  for (int i = 0; i < n; ++i) {
    const int d = f.diag_ptr(i);
    ASSERT_LE(f.ILUIDX[i], d) << what;
    ASSERT_LE(d, f.ILUIDX[i + 1]) << what;
    for (int k = f.ILUIDX[i]; k < f.ILUIDX[i + 1]; ++k) {
      const int c = f.column(i, k);
      EXPECT_TRUE(k < d ? c < i : c > i) << what << " row " << i << " column " << c;
      if (k > f.ILUIDX[i] && k != d) {
        EXPECT_TRUE(k < d ? f.column(i, k - 1) < c : f.column(i, k - 1) > c) << what << " row " << i;
      }
    }
  }
}

struct Case {
  int method, fill;
};
constexpr Case kCases[] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 8}, {2, 0}, {2, 1}, {2, 2}, {2, 3}};

// Patterns throughout, explicit columns from the first stored row, a change
// part-way (the floor half the dictionary that patterns throughout build),
// and the same change with storage that grows while the rows are patterns.
template <class Value>
int check_every_way(const Matrix& m, const Case& c) {
  const std::string what = m.name + (c.method == 1 ? " ilut " : " iluk ") + std::to_string(c.fill) +
                           (sizeof(Value) == 4 ? " single" : " double");
  IluFactorsOf<Value> pat, expl, part, grown;
  IluWork wp, we, wq, wg;
  prepare(m, c.method, c.fill, std::numeric_limits<std::size_t>::max(), 0, pat, wp);
  EXPECT_EQ(factor(m, c.method, c.fill, pat, wp), kIluOk) << what;
  EXPECT_FALSE(pat.explicit_columns) << what;
  EXPECT_EQ(pat.rows_by_pattern, m.n) << what;
  expect_ordered_rows(pat, m.n, what);

  const std::size_t offsets = pat.pattern_offsets.size();
  const std::size_t entries = static_cast<std::size_t>(pat.ILUIDX[m.n] - (m.n + 1));
  prepare(m, c.method, c.fill, 0, 0, expl, we);
  EXPECT_EQ(factor(m, c.method, c.fill, expl, we), kIluOk) << what;
  EXPECT_EQ(expl.explicit_columns, entries > 0) << what;
  expect_same_factors(pat, expl, m.n, what + " explicit");

  prepare(m, c.method, c.fill, offsets / 2, 0, part, wq);
  prepare(m, c.method, c.fill, offsets / 2, static_cast<std::size_t>(m.n) + 1, grown, wg);
  EXPECT_EQ(factor(m, c.method, c.fill, part, wq), kIluOk) << what;
  EXPECT_EQ(factor(m, c.method, c.fill, grown, wg), kIluOk) << what;
  expect_same_factors(pat, part, m.n, what + " part-way");
  expect_same_factors(pat, grown, m.n, what + " part-way, grown");
  // With a dictionary over a quarter of the entries, half of it outgrows
  // the bound before the last row.
  if (4 * offsets <= entries) return 0;
  EXPECT_TRUE(part.explicit_columns) << what;
  EXPECT_GT(part.rows_by_pattern, 1) << what;
  EXPECT_LT(part.rows_by_pattern, m.n) << what;
  EXPECT_EQ(grown.rows_by_pattern, part.rows_by_pattern) << what;
  return part.explicit_columns && part.rows_by_pattern > 1 && part.rows_by_pattern < m.n;
}

TEST(IluPatterns, EveryWayOfHoldingTheColumnsGivesTheSameFactorsAndSolutions) {
  const Matrix matrices[] = {box_with_holes(), random_sparse(60, 5, 3)};
  int switched = 0;
  for (const Matrix& m : matrices)
    for (const Case& c : kCases) {
      switched += check_every_way<double>(m, c);
      switched += check_every_way<float>(m, c);
    }
  EXPECT_GE(switched, 8);  // the change part-way was met, not only assumed
}

// Refactoring a structure once factored reuses every array: nothing is
// allocated, and the factors are those of fresh storage.
TEST(IluPatterns, ASecondFactorisationOfTheSameStructureAllocatesNothing) {
  Matrix m = box_with_holes();
  for (const Case& c : {Case{2, 1}, Case{1, 3}}) {
    IluFactorsSingle f, fresh;
    IluWork w, wf;
    prepare(m, c.method, c.fill, kIluPatternFloor, 0, f, w);
    ASSERT_EQ(factor(m, c.method, c.fill, f, w), kIluOk);
    ASSERT_FALSE(f.explicit_columns);
    const auto* val = f.ILUVAL.data();
    const auto* offsets = f.pattern_offsets.data();
    const auto* starts = f.pattern_start.data();
    const auto* lcounts = f.pattern_lcount.data();
    const auto* table = w.table.data();
    const std::size_t npat = f.pattern_lcount.size(), slots = w.table.size();
    Matrix scaled = m;
    for (double& v : scaled.val) v *= 1.5;
    ASSERT_EQ(factor(scaled, c.method, c.fill, f, w), kIluOk);
    EXPECT_EQ(f.ILUVAL.data(), val);
    EXPECT_EQ(f.pattern_offsets.data(), offsets);
    EXPECT_EQ(f.pattern_start.data(), starts);
    EXPECT_EQ(f.pattern_lcount.data(), lcounts);
    EXPECT_EQ(w.table.data(), table);
    EXPECT_EQ(w.table.size(), slots);
    EXPECT_EQ(f.pattern_lcount.size(), npat);
    prepare(scaled, c.method, c.fill, kIluPatternFloor, 0, fresh, wf);
    ASSERT_EQ(factor(scaled, c.method, c.fill, fresh, wf), kIluOk);
    expect_same_factors(fresh, f, m.n, "refactored");
  }
}

// A structured grid's rows share a few dozen patterns, kept however many
// rows there are; rows that share none go over to explicit columns once
// the dictionary passes its floor, long before the last row, and the
// dictionary never holds more than its bound and a row.
TEST(IluPatterns, StructuredGridsKeepFewPatternsAndIrregularOnesGoExplicitEarly) {
  for (int ncol : {20, 60}) {
    const NewtonSystem s = test::random_jacobian(ncol, 40, 3, 5, 0.1);
    const Matrix m = from_system("box", s);
    IluFactorsSingle f;
    IluWork w;
    prepare(m, 2, 1, kIluPatternFloor, 0, f, w);
    ASSERT_EQ(factor(m, 2, 1, f, w), kIluOk);
    EXPECT_FALSE(f.explicit_columns);
    EXPECT_LT(f.pattern_lcount.size(), 80u) << ncol;
  }
  const Matrix m = random_sparse(4000, 6, 9);
  for (const Case& c : {Case{1, 5}, Case{2, 1}}) {
    IluFactors f;
    IluWork w;
    prepare(m, c.method, c.fill, kIluPatternFloor, 0, f, w);
    ASSERT_EQ(factor(m, c.method, c.fill, f, w), kIluOk);
    EXPECT_TRUE(f.explicit_columns);
    EXPECT_LT(f.rows_by_pattern, m.n / 4) << c.method;
    const int last = f.rows_by_pattern - 1;
    const std::size_t entries_before = static_cast<std::size_t>(f.ILUIDX[last] - (m.n + 1));
    const std::size_t last_row = static_cast<std::size_t>(f.ILUIDX[last + 1] - f.ILUIDX[last]);
    EXPECT_LE(f.pattern_offsets.size(), std::max(kIluPatternFloor, entries_before / 8) + last_row) << c.method;
    expect_ordered_rows(f, m.n, "irregular");
  }
}

// New values on the structure iluk built: iluk_refactor gives what a fresh
// iluk of the new values gives, value for value, whichever way the columns
// are held; ilut, or a failed factorisation, leaves no structure to reuse.
template <class Value>
void check_refactor(const Matrix& m, int fill, std::size_t floor) {
  const std::string what = m.name + " iluk " + std::to_string(fill) + (sizeof(Value) == 4 ? " single" : " double") +
                           " floor " + std::to_string(floor);
  Matrix next = m;
  std::mt19937 rng(7 + fill);
  std::uniform_real_distribution<double> scale(0.5, 1.5);
  for (double& v : next.val) v *= scale(rng);
  for (int i = 0; i < m.n; ++i) next.val[next.rowptr[i]] = std::abs(next.val[next.rowptr[i]]) * 4.0 + 1.0;
  IluFactorsOf<Value> again, fresh;
  IluWork wa, wf;
  prepare(m, 2, fill, floor, 0, again, wa);
  prepare(next, 2, fill, floor, 0, fresh, wf);
  ASSERT_EQ(iluk(m.view(), fill, again, wa), kIluOk) << what;
  ASSERT_EQ(again.iluk_fill, fill) << what;
  ASSERT_EQ(iluk_refactor(next.view(), again, wa), kIluOk) << what;
  ASSERT_EQ(iluk(next.view(), fill, fresh, wf), kIluOk) << what;
  EXPECT_EQ(again.explicit_columns, fresh.explicit_columns) << what;
  expect_same_factors(fresh, again, m.n, what);
}

TEST(IluRefactor, NewValuesOnTheStructureGiveTheFactorsOfAFreshFactorisation) {
  const Matrix matrices[] = {box_with_holes(), random_sparse(60, 5, 3)};
  for (const Matrix& m : matrices)
    for (int fill = 0; fill <= 3; ++fill)
      for (std::size_t floor : {std::numeric_limits<std::size_t>::max(), std::size_t{0}, std::size_t{40}}) {
        check_refactor<double>(m, fill, floor);
        check_refactor<float>(m, fill, floor);
      }
}

TEST(IluRefactor, AZeroPivotFailsAndLeavesNoStructureToReuse) {
  // Rows 0 and 1 of [[2, 1], [1, 2]], then [[1, 1], [1, 1]]: the second
  // pivot is 1 - 1 * 1 = 0.
  Matrix m{"two by two", 2, {0, 2, 4}, {0, 1, 1, 0}, {2, 1, 2, 1}};
  Matrix singular = m;
  singular.val = {1, 1, 1, 1};
  IluFactors f, fresh;
  IluWork w, wf;
  prepare(m, 2, 1, kIluPatternFloor, 0, f, w);
  prepare(m, 2, 1, kIluPatternFloor, 0, fresh, wf);
  ASSERT_EQ(iluk(m.view(), 1, f, w), kIluOk);
  EXPECT_EQ(iluk_refactor(singular.view(), f, w), -5);
  EXPECT_EQ(f.iluk_fill, -1);
  EXPECT_EQ(iluk(singular.view(), 1, fresh, wf), -5);
  EXPECT_EQ(fresh.iluk_fill, -1);
  ASSERT_EQ(iluk(m.view(), 1, f, w), kIluOk);
  EXPECT_EQ(ilut(m.view(), 1, 0.001, f, w), kIluOk);
  EXPECT_EQ(f.iluk_fill, -1);
}

}  // namespace
}  // namespace pel
