// The Newton solver's per-cell loops on the threads of the pool: the flow
// residual's norm with its largest residual and that residual's cell, the
// delta-bar-delta head update (with the bottom adjustment of drying cells)
// and backtracking come out the same, bit for bit, on any number of
// threads, and pick the cells a scan in equation order picks (the first of
// equal sizes); the system's rows are laid out as the grid gives them on
// any number; and a whole run of a model whose convertible layer dries
// under pumping and wets again, with backtracking and the bottom adjustment
// on, writes the same files on 1, 2, 3 and 8 threads and on the count the
// solvers choose by time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "solvers/newton_kernel.h"
#include "solvers/newton_system.h"
#include "support/jacobian.h"
#include "support/childrun.h"
#include "support/model.h"
#include "support/pool.h"
#include "support/run.h"
#include "util/threads.h"

namespace pel {
namespace {

using test::contains;

// One layer of nrow x ncol cells 10 thick (top 0, bottom -10), conductance
// 1 on every face, IBOUND 0 on every 97th cell (so that equations are not
// cells) and -1 on every 89th; LAYTYP `laytyp`.
struct Layer : test::NewtonArrays {
  Layer(int nc, int nr, int type) {
    ncol = nc, nrow = nr, nlay = 1;
    const std::size_t n = std::size_t(nc) * nr;
    h.assign(n, 0.0);
    diag.assign(n, 0.0);
    rhs.assign(n, 0.0);
    ib.assign(n, 1);
    for (std::size_t c = 0; c < n; ++c) {
      if (c % 97 == 50) ib[c] = 0;
      if (c % 89 == 20) ib[c] = -1;
    }
    laytyp.assign(1, type);
    cr.assign(n, 1.0f);
    cc.assign(n, 1.0f);
    cv.assign(n, 1.0f);
    bot = Array<float>::make_bounds({1, 1, 0}, {nc, nr, 2});
    lbot = Array<int>::make(1);
    lbot(1) = 1;
    for (int i = 1; i <= nr; ++i)
      for (int j = 1; j <= nc; ++j) bot(j, i, 0) = 0.0f, bot(j, i, 1) = -10.0f;
    newton_layout(sys, nc, nr, 1, ib);
    sat.assign(sys.NEQN, 1.0);
  }
};

// Values of many sizes, so that sums taken in another order differ in
// their last bits.
double spread(std::size_t c) { return std::sin(0.37 * double(c) + 0.1) * std::pow(10.0, double((c * 7) % 9) - 4.0); }

// Pools of 1, 2, 3 and 8 threads that share out even small loops, then 8
// threads whose jobs run on a count that changes from one call to the next.
struct Counts {
  std::string name;
  int threads;
  bool changing;
};
const std::vector<Counts> kCounts = {{"1", 1, false}, {"2", 2, false}, {"3", 3, false}, {"8", 8, false},
                                     {"8, limit changing call to call", 8, true}};

// Before call `call` of a case: the pool's limit for it.
void limit_for(const Counts& c, int call) {
  if (c.changing) ThreadPool::get().set_limit(1 + (call * 5) % 8);
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The residual of an equation with heads 0 everywhere is -RHSTERM; the
// largest residual ties three times in size (+R at equation 4500, -R at
// 4501, +R at 9000, in different blocks of the sum and different threads'
// shares), and a specified-head cell with a larger one is left out.
TEST(NewtonThreads, ResidualNormAndLargestResidualAreTheSerialOnesOnAnyCount) {
  test::EveryThread pool;
  Layer g(110, 100, 0);
  ASSERT_GT(g.sys.NEQN, 9001);
  for (std::size_t c = 0; c < g.rhs.size(); ++c) g.rhs[c] = spread(c);
  const double R = 1.0e6;
  const auto cell = [&](int n) { return g.sys.eqn_cell(n); };
  for (int n : {4500, 4501, 9000}) ASSERT_GT(g.ib[cell(n)], 0) << n;
  g.rhs[cell(4500)] = -R;
  g.rhs[cell(4501)] = R;
  g.rhs[cell(9000)] = -R;
  std::size_t held = 0;
  while (g.ib[held] >= 0) ++held;
  g.rhs[held] = 1.0e7;

  // The serial scan, in equation order.
  double squares = 0;
  for (int n = 0; n < g.sys.NEQN; ++n)
    if (g.ib[cell(n)] > 0) squares += g.rhs[cell(n)] * g.rhs[cell(n)];
  const double serial_l2 = std::sqrt(squares);

  ResidualNorm first;
  for (const Counts& c : kCounts) {
    SCOPED_TRACE(c.name);
    pool.use(c.threads);
    for (int call = 0; call < 4; ++call) {
      limit_for(c, call);
      const ResidualNorm r = newton_residual_norm(g.sys, g.model());
      EXPECT_EQ(r.largest, R);
      EXPECT_EQ(r.col, g.sys.eqn_col(4500));
      EXPECT_EQ(r.row, g.sys.eqn_row(4500));
      EXPECT_EQ(r.lay, 1);
      EXPECT_TRUE(test::close(r.l2, serial_l2, 0, 1e-13)) << r.l2 << " vs " << serial_l2;
      if (c.threads == 1 && call == 0) first = r;
      EXPECT_TRUE(same_bits(r.l2, first.l2)) << "call " << call << ": " << r.l2 << " vs " << first.l2;
    }
  }

  // With no residual above 0 the largest is 0 at the first cell.
  std::fill(g.rhs.begin(), g.rhs.end(), 0.0);
  pool.use(3);
  const ResidualNorm none = newton_residual_norm(g.sys, g.model());
  EXPECT_EQ(none.l2, 0.0);
  EXPECT_EQ(none.largest, 0.0);
  EXPECT_EQ(none.col + none.row + none.lay, 3);
}

// What an update leaves: the head, change and weight arrays and the largest
// change with its cell.
struct UpdateState {
  std::vector<double> h, headlast, soln, weight, avg;
  HeadChange big[3];
};

// A convertible layer whose saturated fractions are 0 on a patch of rows:
// the first update (kiter 1) takes every cell by a change of its own, the
// patch's cells below their bottom (so that they are adjusted), changes of
// the largest size tying at several cells; the second (kiter 2) reverses
// some of them; then a backtrack.
UpdateState updates_on(const Counts& c) {
  Layer g(120, 90, 1);
  const int neq = g.sys.NEQN;
  for (int n = 0; n < neq; ++n) {
    const int i = g.sys.eqn_row(n);
    if (i >= 30 && i < 40) g.sat[n] = 0.0;
  }
  const int ties[] = {1000, 5000, 7000, 9500};
  for (std::size_t x = 0; x < g.h.size(); ++x) g.h[x] = -5.0 + 1.0e-4 * spread(x);
  for (int n : ties) g.h[g.sys.eqn_cell(n)] = -5.0;  // changes of exactly 50
  const auto targets = [&](int pass) {
    for (int n = 0; n < neq; ++n) {
      const std::size_t x = g.sys.eqn_cell(n);
      const int i = g.sys.eqn_row(n);
      double d = 1.0e-3 * spread(x + 31 * pass) * (pass == 1 ? 1.0 : -0.5);
      if (i >= 30 && i < 40) d = -7.0 - 0.01 * (n % 13);  // below the bottom at -10
      if (n == 1000 || n == 5000 || n == 9500) d = pass == 1 ? 50.0 : -50.0;
      if (n == 7000) d = pass == 1 ? -50.0 : 50.0;
      g.sys.NEWTSOLN[n] = g.h[x] + d;
    }
    std::copy(g.h.begin(), g.h.end(), g.sys.HEADLAST.begin());
  };
  const NewtonUpdate u{0.9, 1.0e-4, 0.2, 0.1, 0.7, 1};
  UpdateState s;
  limit_for(c, 0);
  targets(1);
  s.big[0] = newton_dbd_update(g.sys, g.model(), u, 1);
  limit_for(c, 1);
  targets(2);
  s.big[1] = newton_dbd_update(g.sys, g.model(), u, 2);
  limit_for(c, 2);
  std::copy(g.h.begin(), g.h.end(), g.sys.HEADLAST.begin());
  s.big[2] = newton_backtrack(g.sys, g.model(), u);
  s.h = g.h;
  s.headlast = g.sys.HEADLAST;
  s.soln = g.sys.NEWTSOLN;
  s.weight = g.sys.DBDWEIGHT;
  s.avg = g.sys.DBDAVG;
  return s;
}

TEST(NewtonThreads, HeadUpdateAndBacktrackAreTheSameOnAnyCountAndNameTheFirstLargestChange) {
  test::EveryThread pool;
  pool.use(1);
  const UpdateState one = updates_on(kCounts[0]);
  // The largest change of the backtrack, as a scan of the changes it left
  // in equation order finds it: the first of equal sizes (the changes at
  // equations 1000, 5000, 7000 and 9500 are of one size in each pass, 55,
  // 48 and 33.6, those after the first in later blocks and threads'
  // shares, one of them of the other sign).
  Layer g(120, 90, 1);
  double big = 0;
  int at = -1;
  for (int n = 0; n < g.sys.NEQN; ++n)
    if (std::abs(one.soln[n]) > std::abs(big)) big = one.soln[n], at = n;
  ASSERT_EQ(at, 1000);
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(one.big[p].col, g.sys.eqn_col(1000)) << "pass " << p;
    EXPECT_EQ(one.big[p].row, g.sys.eqn_row(1000)) << "pass " << p;
  }
  EXPECT_EQ(one.big[2].value, big);
  // the patch's cells were adjusted: halfway between the head before the
  // update and the bottom
  int adjusted = 0;
  for (int n = 0; n < g.sys.NEQN; ++n) {
    const int i = g.sys.eqn_row(n);
    if (i >= 30 && i < 40 && one.h[g.sys.eqn_cell(n)] > -10.0) ++adjusted;
  }
  EXPECT_GT(adjusted, 500);

  for (const Counts& c : kCounts) {
    SCOPED_TRACE(c.name);
    pool.use(c.threads);
    const UpdateState many = updates_on(c);
    EXPECT_TRUE(many.h == one.h);
    EXPECT_TRUE(many.headlast == one.headlast);
    EXPECT_TRUE(many.soln == one.soln);
    EXPECT_TRUE(many.weight == one.weight);
    EXPECT_TRUE(many.avg == one.avg);
    for (int p = 0; p < 3; ++p) {
      EXPECT_TRUE(same_bits(many.big[p].value, one.big[p].value)) << "pass " << p;
      EXPECT_EQ(many.big[p].col, one.big[p].col) << "pass " << p;
      EXPECT_EQ(many.big[p].row, one.big[p].row) << "pass " << p;
      EXPECT_EQ(many.big[p].lay, one.big[p].lay) << "pass " << p;
    }
  }
}

// The rows of the system laid out on a grid of three layers with inactive
// cells: on every count the diagonal first, then each neighbour whose
// IBOUND is not 0 in face order (above, back, left, right, front, below),
// as the grid itself gives them.
TEST(NewtonThreads, SystemLayoutIsTheGridsOnAnyCount) {
  test::EveryThread pool;
  const int ncol = 40, nrow = 50, nlay = 3;
  const Shape sh{ncol, nrow, nlay};
  std::vector<int> ib(sh.cells(), 1);
  for (std::size_t c = 0; c < ib.size(); ++c)
    if (c % 7 == 3 || c % 101 == 0) ib[c] = 0;
  // The expected rows, equation by equation in cell order.
  std::vector<int> eqn(ib.size(), -1);
  int neq = 0;
  for (std::size_t c = 0; c < ib.size(); ++c)
    if (ib[c] != 0) eqn[c] = neq++;
  std::vector<std::vector<int>> rows;
  for (int k = 1; k <= nlay; ++k)
    for (int i = 1; i <= nrow; ++i)
      for (int j = 1; j <= ncol; ++j) {
        const std::size_t c = sh.at(j, i, k);
        if (ib[c] == 0) continue;
        std::vector<int> row{eqn[c]};
        const int near[6][3] = {{j, i, k - 1}, {j, i - 1, k}, {j - 1, i, k}, {j + 1, i, k}, {j, i + 1, k}, {j, i, k + 1}};
        for (const auto& q : near) {
          if (q[0] < 1 || q[0] > ncol || q[1] < 1 || q[1] > nrow || q[2] < 1 || q[2] > nlay) continue;
          const std::size_t m = sh.at(q[0], q[1], q[2]);
          if (ib[m] != 0) row.push_back(eqn[m]);
        }
        rows.push_back(row);
      }
  for (const Counts& c : kCounts) {
    SCOPED_TRACE(c.name);
    pool.use(c.threads);
    limit_for(c, 3);
    NewtonSystem sys;
    newton_layout(sys, ncol, nrow, nlay, ib);
    ASSERT_EQ(sys.NEQN, neq);
    int entries = 0;
    for (int n = 0; n < neq; ++n) {
      const std::vector<int> got(sys.COLIDX.begin() + sys.ROWPTR[n], sys.COLIDX.begin() + sys.ROWPTR[n + 1]);
      EXPECT_EQ(got, rows[std::size_t(n)]) << "row " << n;
      entries += int(rows[std::size_t(n)].size());
    }
    EXPECT_EQ(sys.ROWPTR[neq], entries);
    EXPECT_EQ(sys.NNZUSED, entries);
  }
}

// ---- whole runs -------------------------------------------------------------------

// Two convertible layers of 96 x 64 cells of 100 (top 20, bottoms 10 and
// -20, 12273 equations: three blocks of the sums), a few inactive cells in
// the top layer, heads held at 12 on the first column; a transient period
// in which three wells in the lower layer dry the top layer around them,
// then one in which they inject and recharge falls, wetting it again.  The
// Newton solver with GMRES, backtracking and the bottom adjustment.
void drying_and_wetting_model(test::TestModel& m) {
  const int ncol = 96, nrow = 64;
  m.grid = {2, nrow, ncol, 100.0, 100.0, 20.0, {10.0, -20.0}};
  m.ibound.assign(m.plane() * 2, 1);
  m.strt.assign(m.plane() * 2, 12.0);
  for (int k = 1; k <= 2; ++k)
    for (int i = 1; i <= nrow; ++i) m.ibound[m.at(1, i, k)] = -1;
  for (int i = 50; i <= 54; ++i)
    for (int j = 10; j <= 12; ++j) m.ibound[m.at(j, i, 1)] = 0;
  m.periods = {{30.0, 3, 1.2, false}, {20.0, 3, 1.0, false}};
  m.oc = "HEAD SAVE UNIT 30\n";
  for (int p = 1; p <= 2; ++p)
    for (int s = 1; s <= 3; ++s)
      m.oc += "PERIOD " + std::to_string(p) + " STEP " + std::to_string(s) + "\nSAVE HEAD\nSAVE BUDGET\nPRINT BUDGET\n";
  m.flow_type = "UPW";
  const std::string layer = test::constant_array(2.0) + test::constant_array(2.0) + test::constant_array(1.0e-5) +
                            test::constant_array(0.05);
  m.bcf = test::upw_file(0, {{1, 0, 1.0, 0}, {1, 0, 1.0, 0}}, layer + layer);
  m.solver = "ZRK";
  m.pcg = "# Newton\n1.0E-5 1.0E-2 300 1.0E-4 1 1 1 SPECIFIED 0.85 1.0E-5 0.0 0.1 1 50 1.1 0.7\n"
          "100 2 1 1.0E-10 15\n";
  m.packages.push_back({"WEL", "# wells\n3 0\n3\n2 20 40 -6000.0\n2 45 70 -6000.0\n2 32 88 -5000.0\n"
                                   "3\n2 20 40 3000.0\n2 45 70 3000.0\n2 32 88 3000.0\n"});
  m.packages.push_back({"RCH", "# recharge\n1 0\n1\n" + test::constant_array(0.0) + "1\n" +
                                   test::constant_array(5.0e-3)});
}


// Rows of the iteration table with backtracking (14 fields, the first the
// backtracks of the outer iteration) that count a backtrack.
int backtrack_rows(const std::string& listing) {
  int rows = 0;
  for (const std::string& line : test::lines_of(listing)) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.size() != 14 || !contains(line, "E")) continue;
    char* end = nullptr;
    const long count = std::strtol(words[0].c_str(), &end, 10);
    if (*end == '\0' && count > 0) ++rows;
  }
  return rows;
}

TEST(NewtonThreadsRun, DryingAndWettingWithBacktrackingGivesTheSameFilesOnAnyCount) {
  test::TestModel m;
  drying_and_wetting_model(m);
  m.write_files();
  const test::RunFiles one = test::run_on_every_thread(m, 1);
  ASSERT_EQ(one.status, 0) << one.listing;
  ASSERT_FALSE(one.hds.empty());
  test::expect_balanced(one.listing);
  EXPECT_GT(backtrack_rows(one.listing), 0) << one.listing;

  // The top layer dried below its bottom (10) by the end of the first
  // period, and those cells are wet again at the end of the second.
  const std::vector<test::ArrayRecord> heads = m.heads();
  const test::ArrayRecord* dry = nullptr;
  const test::ArrayRecord* wet = nullptr;
  for (const test::ArrayRecord& r : heads) {
    if (r.ilay != 1 || r.kstp != 3) continue;
    (r.kper == 1 ? dry : wet) = &r;
  }
  ASSERT_TRUE(dry && wet);
  int dried = 0, wetted = 0;
  for (std::size_t c = 0; c < m.plane(); ++c) {
    if (m.ibound[c] <= 0 || !(dry->values[c] < 10.0f)) continue;
    ++dried;
    if (wet->values[c] > 10.0f) ++wetted;
  }
  EXPECT_GT(dried, 50);
  EXPECT_EQ(wetted, dried);

  for (const int threads : {2, 3, 8, 0}) {
    SCOPED_TRACE(threads == 0 ? std::string("the count chosen by time") : std::to_string(threads) + " threads");
    const test::RunFiles many = test::run_on_every_thread(m, threads);
    EXPECT_EQ(many.status, 0);
    EXPECT_TRUE(many.hds == one.hds) << "heads differ";
    EXPECT_TRUE(many.cbc == one.cbc) << "budgets differ";
    EXPECT_TRUE(many.listing == one.listing) << "listings differ";
  }
}

}  // namespace
}  // namespace pel
