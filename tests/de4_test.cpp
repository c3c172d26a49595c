// DE4 direct solver: the numbering direction of a grid, the numbering along
// alternating diagonals, the solve against a dense direct solve for every
// direction (with no-flow and specified-head cells, with no lower part, with
// no upper part, with no equation), storage too small, the choice of when to
// factor again, internal and external iteration, a one-layer system of a
// caller's own, the listing lines, the DE4 file and its input errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "basic/global.h"
#include "solvers/de4.h"
#include "support/cellsys.h"
#include "support/inproc.h"
#include "support/model.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {
namespace {

constexpr int kList = 7;
constexpr int kDe4 = 15;

// Controls and work sized for `m` with the default storage of the grid.
struct Solver {
  // The four parts go together through repeated de4_solve calls: state and work carry the factors
  // from one call to the next. A Solver therefore belongs to one system, and a test that wants a
  // fresh start makes a new one.
  De4Controls ctl;
  De4Printout prt;
  De4State state;
  De4Work work;
  Solver(const test::GridSystem& m, int dircode = 0, int intiter = 1, int ifreq = 3, int nrec = 50) {
    const De4Direction d = de4_direction(m.ncol, m.nrow, m.nlay);
    const int nodes = m.ncol * m.nrow * m.nlay;
    // Cells alternate between odd and even diagonals, so at most half of them, rounded up, fall in
    // the upper part. A 5 x 5 x 5 grid has 125 cells and gets 124 / 2 + 1 = 63, leaving 62 for the
    // lower part.
    ctl.MXUP = (nodes - 1) / 2 + 1;
    ctl.MXLOW = nodes - ctl.MXUP;
    // A dircode of 0 takes the direction that suits the grid; 1 to 6 forces one, even where it
    // gives a wide band.
    ctl.DIRCODE = dircode > 0 ? dircode : d.code;
    // Any numbering fits in the largest band a grid can have.
    ctl.MXBW = dircode > 0 ? nodes + 1 : d.default_mxbw;
    ctl.STENCIL = dircode > 0 ? 7 : d.stencil;
    ctl.INTITER = intiter;
    ctl.IFREQ = ifreq;
    ctl.ACCEL = 1.0f;
    ctl.HCLOSE = 1.0e-6f;
    // Comes last because the arrays are sized from the controls set above. Changing a size in ctl
    // afterwards does not resize them.
    de4_allocate_work(work, ctl, m.ncol, m.nrow, m.nlay, nrec);
  }
};

using test::max_diff;

// The default band is the product of the two smaller dimensions plus 1: 10 x 3 x 5 gives 3 * 5 + 1
// = 16. The stencil is 5 when some dimension is 1 and 7 otherwise. The equal dimensions in the
// table fix how ties are settled, such as code 1 for 5 x 5 x 5.
TEST(De4Direction, FollowsTheSmallestDimension) {
  struct C {
    int ncol, nrow, nlay, code, stencil, mxbw;
  };
  const C cases[] = {
      {20, 10, 1, 1, 5, 11}, {5, 5, 5, 1, 7, 26}, {10, 20, 1, 2, 5, 11}, {10, 3, 5, 3, 7, 16},
      {4, 3, 5, 4, 7, 13},   {3, 5, 4, 5, 7, 13}, {3, 4, 5, 6, 7, 13},   {1, 5, 5, 5, 5, 6},
      {7, 1, 4, 3, 5, 5},    {1, 1, 1, 1, 5, 2},
  };
  for (const C& c : cases) {
    const De4Direction d = de4_direction(c.ncol, c.nrow, c.nlay);
    EXPECT_EQ(d.code, c.code) << c.ncol << "x" << c.nrow << "x" << c.nlay;
    EXPECT_EQ(d.stencil, c.stencil) << c.ncol << "x" << c.nrow << "x" << c.nlay;
    EXPECT_EQ(d.default_mxbw, c.mxbw) << c.ncol << "x" << c.nrow << "x" << c.nlay;
  }
}

TEST(De4Number, OddDiagonalsFirstAndNeighboursAscending) {
  // Every active cell gets one number; the cells of odd diagonals come
  // first; within a diagonal the outer index runs downwards; and the stored
  // neighbours of each upper-part equation are lower-part equations in
  // ascending order, for every direction code.
  for (int code = 1; code <= 6; ++code) {
    test::GridSystem m = test::random_system(5, 4, 3, 40u + code, 0.15);
    std::vector<int> eq(m.size());
    int nup = 0, nlow = 0, neq = 0;
    de4_number(eq, m.ibound, m.ncol, m.nrow, m.nlay, code, nup, nlow, neq);
    // Equation numbers start at 1, so slot 0 stays unused and the vector needs one place more than
    // there are equations.
    std::vector<int> seen(neq + 1, 0);
    int active = 0;
    for (int k = 1; k <= m.nlay; ++k)
      for (int i = 1; i <= m.nrow; ++i)
        for (int j = 1; j <= m.ncol; ++j) {
          const int e = eq[m.at(j, i, k)];
          // Specified-head cells (negative) and no-flow cells (zero) both carry no equation and
          // must have number 0.
          if (m.ibound[m.at(j, i, k)] <= 0) {
            EXPECT_EQ(e, 0);
            continue;
          }
          ++active;
          ASSERT_GE(e, 1);
          ASSERT_LE(e, neq);
          ++seen[e];
          // The upper part is exactly the set of cells whose indices add up to an odd number: cell
          // (1,1,1) has sum 3 and belongs to it, while (2,1,1) has sum 4 and does not.
          EXPECT_EQ((j + i + k) % 2 == 1, e <= nup) << "code " << code;
        }
    EXPECT_EQ(active, neq);
    EXPECT_EQ(nlow, neq - nup);
    // Together with the range check above this shows that the numbers 1 to neq are each used once,
    // with no gap and no duplicate.
    for (int e = 1; e <= neq; ++e) EXPECT_EQ(seen[e], 1);

    Solver s(m, code);
    // UPLINK is read from the work arrays after a solve, so the solve has to come before the
    // checks on it.
    const De4Status st = de4_solve(m.view(), s.ctl, s.state, s.work, De4Call{});
    ASSERT_FALSE(st.failed());
    for (int e = 1; e <= nup; ++e) {
      // The first slot of a row gives the last slot in use, so the neighbours are in slots 2 to
      // kk.
      const int kk = s.work.UPLINK(1, e);
      for (int q = 2; q <= kk; ++q) {
        // A neighbour differs by one in a single index, so it lies on a diagonal of the other
        // kind. Every neighbour of an upper equation therefore has a number above nup.
        EXPECT_GT(s.work.UPLINK(q, e), nup) << "code " << code;
        // Slot 2 is the first neighbour and has nothing before it to compare with.
        if (q > 2) {
          EXPECT_GT(s.work.UPLINK(q, e), s.work.UPLINK(q - 1, e)) << "code " << code << " eq " << e;
        }
      }
    }
  }
  // A 2 x 2 x 1 grid, code 1: diagonal 3 holds (1,1); diagonal 5 holds (2,2);
  // diagonal 4 holds (2,1) (row 2 first: the inner index runs downwards)
  // then (1,2).
  std::vector<int> ib(4, 1), eq(4);
  int nup = 0, nlow = 0, neq = 0;
  de4_number(eq, ib, 2, 2, 1, 1, nup, nlow, neq);
  // The array runs with columns fastest: column 1, row 1 has equation 1; column 2, row 1 has 4;
  // column 1, row 2 has 3; and column 2, row 2 has 2.
  EXPECT_EQ(eq, (std::vector<int>{1, 4, 3, 2}));
  EXPECT_EQ(nup, 2);
  EXPECT_EQ(nlow, 2);
}

TEST(De4Solve, MatchesDenseDirectSolveForEveryDirection) {
  // One solve without iteration: the heads of the dense solve to the
  // round-off of single-precision elimination, on 1-D, 2-D and 3-D grids of
  // every orientation, with no-flow and specified-head cells.
  struct G {
    int ncol, nrow, nlay;
    double no_flow;
  };
  const G grids[] = {{9, 1, 1, 0.0}, {1, 7, 1, 0.0}, {8, 6, 1, 0.1}, {6, 8, 1, 0.0}, {5, 4, 3, 0.1},
                     {4, 3, 5, 0.0}, {3, 5, 4, 0.1}, {3, 4, 5, 0.0}, {6, 1, 4, 0.0}, {1, 4, 6, 0.0}};
  unsigned seed = 7;
  for (const G& g : grids) {
    for (int code = 0; code <= 6; ++code) {  // 0: the grid's own direction
      SCOPED_TRACE(std::to_string(g.ncol) + "x" + std::to_string(g.nrow) + "x" + std::to_string(g.nlay) +
                   " code " + std::to_string(code));
      // The seed goes up with every pass, so each pairing of grid and direction solves a different
      // system.
      test::GridSystem m = test::random_system(g.ncol, g.nrow, g.nlay, ++seed, g.no_flow);
      // Computed before de4_solve replaces the heads held in m.
      const std::vector<double> ref = test::dense_solve(m);
      Solver s(m, code);
      const De4Status st = de4_solve(m.view(), s.ctl, s.state, s.work, De4Call{});
      ASSERT_FALSE(st.failed()) << int(st.failure) << " nbw " << st.nbw << " mxbw " << s.ctl.MXBW;
      EXPECT_TRUE(st.converged);
      EXPECT_TRUE(st.rebuilt);
      // Heads range over 0..10: single precision resolves about 1e-6 of it.
      EXPECT_LE(max_diff(m.hnew, ref), 2.0e-5);
      // A second solve on the new residual with the same factors refines.
      s.ctl.IFREQ = 0;
      const De4Status st2 = de4_solve(m.view(), s.ctl, s.state, s.work, De4Call{});
      EXPECT_FALSE(st2.rebuilt);
      // The second solve corrects the rounding error left by the first, so the bound is ten times
      // tighter than the one above.
      EXPECT_LE(max_diff(m.hnew, ref), 2.0e-6);
      EXPECT_LE(test::max_residual(m), 1.0e-4);
    }
  }
}

TEST(De4Solve, SystemsWithoutLowerOrUpperPartOrEquations) {
  struct C {
    const char* name;
    int ncol, nrow, nlay;
    // IBOUND of cell (j, i, k): active on odd or even diagonals only, or none.
    int (*ibound)(int j, int i, int k);
    int nup, nlow;
  };
  const C cases[] = {
      {"odd diagonals only", 5, 4, 2, [](int j, int i, int k) { return (j + i + k) % 2 == 1 ? 1 : -1; }, 20, 0},
      {"even diagonals only", 5, 4, 2, [](int j, int i, int k) { return (j + i + k) % 2 == 0 ? 1 : -1; }, 0, 20},
      {"one cell on an odd diagonal", 3, 3, 1, [](int j, int i, int) { return j == 2 && i == 2 ? 1 : -1; }, 1, 0},
      {"no active cell", 3, 3, 1, [](int, int, int) { return -1; }, 0, 0},
      {"single cell, odd", 1, 1, 1, [](int, int, int) { return 1; }, 1, 0},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.name);
    test::GridSystem m = test::random_system(c.ncol, c.nrow, c.nlay, 5u);
    for (int k = 1; k <= c.nlay; ++k)
      for (int i = 1; i <= c.nrow; ++i)
        for (int j = 1; j <= c.ncol; ++j) m.ibound[m.at(j, i, k)] = c.ibound(j, i, k);
    // The same nonzero diagonal term and right side go into every cell, so even the single cell of
    // the 1 x 1 x 1 grid, which has no neighbour at all, has a usable pivot.
    for (std::size_t n = 0; n < m.size(); ++n) {
      m.diag[n] = -0.25;
      m.rhs[n] = -1.0;
    }
    m.cut_no_flow_faces();
    const std::vector<double> ref = test::dense_solve(m);
    for (int code = 1; code <= 6; ++code) {
      // Each direction works on its own copy, so the heads found with one code are not the
      // starting point for the next.
      test::GridSystem t = m;
      Solver s(t, code);
      const De4Status st = de4_solve(t.view(), s.ctl, s.state, s.work, De4Call{});
      ASSERT_FALSE(st.failed()) << "code " << code;
      EXPECT_EQ(st.nup, c.nup);
      EXPECT_EQ(st.nlow, c.nlow);
      EXPECT_EQ(st.neq, c.nup + c.nlow);
      // Active cells are linked only across the two parts, so with one part empty no two equations
      // are coupled. Nothing is left but the diagonal, which is a width of 1.
      if (c.nup == 0 || c.nlow == 0) {
        EXPECT_EQ(st.nbw, 1);
      }
      EXPECT_TRUE(st.converged);
      EXPECT_LE(max_diff(t.hnew, ref), 1.0e-5) << "code " << code;
    }
  }
  // A single active cell on an even diagonal: one lower-part equation.
  test::GridSystem m(2, 1, 1);
  // Column 2 has index sum 4, so its equation goes to the lower part. Its one link is to the cell
  // held at 3.0, and the solved head must therefore be 3.0 whatever the conductance.
  m.ibound = {-1, 1};
  m.hnew = {3.0, 0.0};
  m.cr[0] = 2.0f;
  Solver s(m);
  const De4Status st = de4_solve(m.view(), s.ctl, s.state, s.work, De4Call{});
  EXPECT_EQ(st.nup, 0);
  EXPECT_EQ(st.nlow, 1);
  EXPECT_NEAR(m.hnew[1], 3.0, 1e-6);
}

// Each pass makes one of the three sizes a single unit too small, checks that the call fails
// without side effects on the heads, and then gives the size back and solves.
TEST(De4Solve, StorageTooSmallLeavesHeadsAndFactorsAgainLater) {
  test::GridSystem m = test::random_system(6, 5, 2, 3u);
  const std::vector<double> start = m.hnew;
  struct C {
    const char* name;
    // A pointer to member lets one loop shorten and restore any of the three sizes.
    int De4Controls::*size;
    bool short_bw;
  };
  for (const C c : {C{"MXUP", &De4Controls::MXUP, false}, C{"MXLOW", &De4Controls::MXLOW, false},
                    C{"MXBW", &De4Controls::MXBW, true}}) {
    SCOPED_TRACE(c.name);
    test::GridSystem t = m;
    Solver s(t);
    De4Status need;
    {
      // A trial solve with full storage finds the sizes this system really needs. It runs on a
      // copy because a successful solve changes the heads.
      test::GridSystem u = m;
      Solver probe(u);
      need = de4_solve(u.view(), probe.ctl, probe.state, probe.work, De4Call{});
      ASSERT_FALSE(need.failed());
    }
    const int enough = s.ctl.*c.size;
    // One less than needed is the largest size that must still be refused. Only the control is
    // lowered; the work arrays keep the size they were allocated with, so putting the control back
    // is enough for the retry.
    s.ctl.*c.size = c.short_bw ? need.nbw - 1 : (c.size == &De4Controls::MXUP ? need.nup : need.nlow) - 1;
    s.ctl.IFREQ = 1;
    const De4Status st = de4_solve(t.view(), s.ctl, s.state, s.work, De4Call{});
    EXPECT_EQ(st.failure, SolveFailure::storage);
    EXPECT_EQ(st.short_bw, c.short_bw);
    EXPECT_FALSE(st.converged);
    // The heads must be exactly the starting values, so the shortage has to be found before any of
    // them is updated.
    EXPECT_EQ(t.hnew, start);
    EXPECT_FALSE(s.state.factored);
    // The counts are those of the full system even though the call failed, so a caller can report
    // how much storage to ask for.
    EXPECT_EQ(st.nup, need.nup);
    EXPECT_EQ(st.nlow, need.nlow);
    // With the storage given, the next call factors although IFREQ 1 and
    // an unchanged DELT would reuse the factors.
    s.ctl.*c.size = enough;
    De4Call later;
    later.KSTP = 2;
    const De4Status ok = de4_solve(t.view(), s.ctl, s.state, s.work, later);
    EXPECT_TRUE(ok.rebuilt);
    EXPECT_FALSE(ok.failed());
  }
}

TEST(De4Solve, FactorsAgainByIfreq) {
  struct Step {
    int kper, kstp;
    float delt;
  };
  // DELT changes at the third and sixth calls, while the fourth starts a new period with DELT
  // unchanged. That call is what separates IFREQ 1 from IFREQ 2.
  const std::vector<Step> steps = {{1, 1, 1.0f}, {1, 2, 1.0f}, {1, 3, 2.0f}, {2, 1, 2.0f}, {2, 2, 2.0f}, {3, 1, 5.0f}};
  struct C {
    int ifreq;
    std::vector<bool> rebuilt;
  };
  // With 1 the factors are renewed at the first call and when DELT changes, with 2 also at the
  // first step of a period, and with 3 on every call.
  const C cases[] = {
      {1, {true, false, true, false, false, true}},
      {2, {true, false, true, true, false, true}},
      {3, {true, true, true, true, true, true}},
  };
  for (const C& c : cases) {
    test::GridSystem m = test::random_system(4, 3, 1, 9u);
    Solver s(m, 0, 1, c.ifreq);
    for (std::size_t n = 0; n < steps.size(); ++n) {
      De4Call call;
      call.KPER = steps[n].kper;
      call.KSTP = steps[n].kstp;
      call.DELT = steps[n].delt;
      const De4Status st = de4_solve(m.view(), s.ctl, s.state, s.work, call);
      EXPECT_EQ(st.rebuilt, c.rebuilt[n]) << "IFREQ " << c.ifreq << " call " << n + 1;
      // The last step length is kept up to date on calls that reuse the factors as well, so the
      // next comparison is with the call just before.
      EXPECT_EQ(s.state.LASTDELT, steps[n].delt);
    }
  }
}

TEST(De4Solve, InternalAndExternalIterationRecordTheirChanges) {
  test::GridSystem base = test::random_system(7, 5, 2, 21u);
  const std::vector<double> ref = test::dense_solve(base);
  {
    // Internal: up to INTITER solves in one call, entries 1..iterations;
    // an acceleration below 1 needs several.
    test::GridSystem m = base;
    Solver s(m, 0, 40, 1);
    // Applying 0.6 of each computed change leaves about 0.4 of the error, so the changes shrink by
    // that factor from solve to solve until they meet HCLOSE.
    s.ctl.ACCEL = 0.6f;
    s.ctl.HCLOSE = 1.0e-4f;
    const De4Status st = de4_solve(m.view(), s.ctl, s.state, s.work, De4Call{});
    EXPECT_EQ(st.mode, De4Status::Mode::internal);
    EXPECT_TRUE(st.converged);
    EXPECT_GT(st.iterations, 3);
    // Entries are numbered from 1 and keep their sign, hence fabs. The last one must meet HCLOSE,
    // and the first must be far above it, which shows that the iteration had work to do.
    EXPECT_LE(std::fabs(s.work.MAXCHG(st.iterations)), 1.0e-4f);
    EXPECT_GT(std::fabs(s.work.MAXCHG(1)), 1.0f);
    // The bound is wider than HCLOSE because closure limits the last change, not the error that
    // remains.
    EXPECT_LE(max_diff(m.hnew, ref), 1.0e-3);
  }
  {
    // External: one solve per call, recorded as entry STEPITER.
    test::GridSystem m = base;
    Solver s(m, 0, 1, 3);
    s.ctl.ACCEL = 0.6f;
    s.ctl.HCLOSE = 1.0e-4f;
    De4Call call;
    // With INTITER 1, an MXITER above 1 is what makes this the external mode.
    call.MXITER = 40;
    De4Status st;
    // The loop counts in the call structure itself, because the solver stores each change under
    // STEPITER. The break leaves STEPITER at the iteration that converged.
    for (call.STEPITER = 1; call.STEPITER <= call.MXITER; ++call.STEPITER) {
      st = de4_solve(m.view(), s.ctl, s.state, s.work, call);
      EXPECT_EQ(st.iterations, 1);
      EXPECT_EQ(s.work.MAXCHG(call.STEPITER), st.bigh);
      if (st.converged) break;
    }
    EXPECT_TRUE(st.converged);
    EXPECT_EQ(st.mode, De4Status::Mode::external);
  }
}

TEST(De4Solve, ZeroPivotAndValuesNotFiniteComeBackAtTheirCell) {
  {
    test::GridSystem m = test::random_system(5, 4, 1, 2u);
    const std::size_t n = m.at(3, 2, 1);
    // Clears the links to the right, left, front and back of the cell; n - 5 is the same column
    // one row earlier, since a row has 5 columns. With the diagonal term also 0, the whole matrix
    // row is zero and the pivot must be zero too.
    m.cr[n] = m.cr[n - 1] = m.cc[n] = m.cc[n - 5] = 0.0f;
    m.diag[n] = 0.0;
    Solver s(m);
    const De4Status st = de4_solve(m.view(), s.ctl, s.state, s.work, De4Call{});
    EXPECT_EQ(st.failure, SolveFailure::factorization);
    EXPECT_EQ(st.failed_cell.lay, 1);
    EXPECT_EQ(st.failed_cell.row, 2);
    EXPECT_EQ(st.failed_cell.col, 3);
    // No usable factors remain after a failed elimination, so the state must not offer them to a
    // later call.
    EXPECT_FALSE(s.state.factored);
  }
  {
    test::GridSystem m = test::random_system(5, 4, 1, 2u);
    // The matrix does not depend on the right side, so the elimination succeeds and the infinity
    // is noticed only in the solution. The failure is therefore not_finite and not factorization.
    m.rhs[m.at(2, 3, 1)] = std::numeric_limits<double>::infinity();
    Solver s(m);
    const De4Status st = de4_solve(m.view(), s.ctl, s.state, s.work, De4Call{});
    EXPECT_EQ(st.failure, SolveFailure::not_finite);
    EXPECT_FALSE(st.converged);
  }
}

// ---- the package --------------------------------------------------------------

class De4Package : public test::InProcessTest {
 protected:
  // The modules must exist before share and read are called, since both work on the shared data.
  void SetUp() override {
    InProcessTest::SetUp();
    open_listing(kList);
    create_modules();
  }
  // The grid of `m` in the shared arrays, one period of one step.
  void share(const test::GridSystem& m) {
    // Must run before read, because the package takes its default storage from the shared grid
    // size.
    test::share_system(m);
    bas().DELT = 1.0f;
  }
  // Opens the text on kDe4 each time, so a test that reads twice within the same set of units
  // closes kDe4 first. DE47AR also changes gbl().MXITER, which is handed over as an argument.
  void read(const std::string& text) {
    open_input(kDe4, "model.de4", text);
    DE47AR(kDe4, gbl().MXITER, 1);
  }
};

TEST_F(De4Package, ReadsTheFileAndEchoesIt) {
  test::GridSystem m(20, 10, 1);
  share(m);
  // The zeros ask for defaults. For 200 cells that gives 100 equations in each part and a band of
  // 10 * 1 + 1 = 11. An acceleration of 0 becomes 1, a print interval of 0 becomes 999, and an
  // iteration limit of 0 becomes 1.
  read("# direct\n0 0 0 0\n1 0 0.0 0.001 0\n");
  const DE4DATA& d = de4();
  EXPECT_EQ(d.ctl.DIRCODE, 1);
  EXPECT_EQ(d.ctl.STENCIL, 5);
  EXPECT_EQ(d.ctl.MXUP, 100);
  EXPECT_EQ(d.ctl.MXLOW, 100);
  EXPECT_EQ(d.ctl.MXBW, 11);
  EXPECT_EQ(d.ctl.INTITER, 1);
  EXPECT_EQ(d.ctl.ACCEL, 1.0f);
  EXPECT_EQ(d.prt.PRINTINT, 999);
  EXPECT_EQ(gbl().MXITER, 1);
  const std::string l = listing();
  for (const char* line : {
           " DE4 -- D4 DIRECT SOLUTION PACKAGE, VERSION 7, 5/2/2005  INPUT READ FROM UNIT   15",
           " MAXIMUM ITERATIONS (EXTERNAL OR INTERNAL) =  1",
           " MAXIMUM EQUATIONS IN UPPER PART OF [A]:    100",
           " MAXIMUM EQUATIONS IN LOWER PART OF [A]:    100",
           " MAXIMUM BAND WIDTH OF [AL] PLUS 1:   11",
           "                     SOLUTION BY D4 DIRECT SOLVER WITH NO ITERATION",
           "                     ----------------------------------------------",
           " LINEAR PROBLEM -- [A] MATRIX ELIMINATED ONLY WHEN IT CHANGES -- IFREQ=1",
       })
    EXPECT_TRUE(test::has_line(l, line)) << line << "\n" << l;
}

TEST_F(De4Package, IterationModesOfTheFile) {
  struct C {
    // The first number of the file is the iteration limit. With IFREQ 3 it goes to MXITER, as
    // external iterations; with IFREQ 2 it goes to INTITER and MXITER becomes 1. When there is no
    // iteration the acceleration is set to 1 even if the file says 0.5, and a negative one also
    // becomes 1.
    const char* text;
    int intiter, mxiter;
    float accel;
    const char* heading;
  };
  const C cases[] = {
      {"0 0 0 0\n3 0 0.5 0.01 0\n", 1, 1, 1.0f, "SOLUTION BY D4 DIRECT SOLVER WITH NO ITERATION"},
      {"20 0 0 0\n3 1 0.5 0.01 2\n", 1, 20, 0.5f, "SOLUTION BY D4 DIRECT SOLVER WITH EXTERNAL ITERATION"},
      {"20 0 0 0\n2 2 -1 0.01 2\n", 20, 1, 1.0f, "SOLUTION BY D4 DIRECT SOLVER WITH INTERNAL ITERATION"},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.text);
    // Frees the unit for the next text. On the first pass nothing has been opened on it yet.
    units().close(kDe4);
    test::GridSystem m(5, 5, 5);
    share(m);
    read(c.text);
    EXPECT_EQ(de4().ctl.INTITER, c.intiter);
    EXPECT_EQ(gbl().MXITER, c.mxiter);
    EXPECT_EQ(de4().ctl.ACCEL, c.accel);
    EXPECT_EQ(de4().ctl.MXBW, 26);
    EXPECT_EQ(de4().ctl.MXUP, 63);
    EXPECT_EQ(de4().ctl.MXLOW, 62);
    EXPECT_TRUE(test::has_line(listing(), "                     " + std::string(c.heading))) << listing();
  }
  // The listing is not reopened between cases, so it holds the output of all three, and each of
  // these lines may come from a different one.
  const std::string l = listing();
  EXPECT_TRUE(test::has_line(l, " CONVERGENCE PRINTOUT WILL SHOW ONLY THE NUMBER OF ITERATIONS"));
  EXPECT_TRUE(test::has_line(l, " CONVERGENCE PRINTOUT WILL BE SUPPRESSED"));
  EXPECT_TRUE(test::has_line(l, " NON-LINEAR PROBLEM -- [A] MATRIX ELIMINATED EVERY TIME EQUATIONS ARE REFORMULATED"));
  EXPECT_TRUE(test::has_line(l, " RELAXATION-ACCELERATION PARAMETER =  0.500000"));
}

TEST_F(De4Package, BadInputStops) {
  // The texts cover IFREQ on both sides of its range, a closure criterion of 0, a value that is
  // not a finite number, sizes too large to allocate, a word in place of a number and a missing
  // second line. For the last two only the file name is looked for in the message.
  struct C {
    const char* text;
    const char* message;
  };
  const C cases[] = {
      {"1 0 0 0\n4 0 1.0 0.01 0\n", " INVALID VALUE FOR IFREQ PARAMETER:       4"},
      {"1 0 0 0\n0 0 1.0 0.01 0\n", " INVALID VALUE FOR IFREQ PARAMETER:       0"},
      {"5 0 0 0\n3 0 1.0 0.0 0\n", "model.de4:2: HCLOSE, the head change criterion for closure, must be a number greater than 0, got 0"},
      {"5 0 0 0\n3 0 nan 0.01 0\n", "model.de4:2: cannot read a value as a real number (free format), got \"nan\""},
      {"1 2000000000 2000000000 2000000000\n3 0 1.0 0.01 0\n", "model.de4:1: the DE4 storage (MXUP, MXLOW, MXBW) must fit in memory"},
      {"x 0 0 0\n3 0 1.0 0.01 0\n", "model.de4"},
      {"1 0 0 0\n", "model.de4"},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.text);
    open_listing(kList);  // the stop closed every unit
    create_modules();
    test::GridSystem m(4, 3, 2);
    share(m);
    const std::string l = expect_stop([&] { read(c.text); });
    EXPECT_NE(l.find(c.message), std::string::npos) << l;
  }
}

TEST_F(De4Package, SolveWritesItsReportsAndStopsOnShortStorage) {
  test::GridSystem m = test::random_system(6, 5, 1, 4u);
  share(m);
  read("0 0 0 0\n1 0 1.0 0.01 0\n");
  // The output arguments start at values that a successful call must change or leave alone: conv
  // goes from -1 to 1, and err has to stay 0.
  int conv = -1, err = 0;
  const De4Status st = DE47AP(1, conv, 1, 1, err, 1);
  EXPECT_EQ(conv, 1);
  EXPECT_EQ(err, 0);
  std::string l = listing();
  // The 30 cells give only 20 equations, ten in each part, and the band is 5 * 1 + 1 = 6.
  EXPECT_TRUE(test::has_line(l, "      10 UPPER PART EQS.        10 LOWER PART EQS.    BAND WIDTH + 1 =    6")) << l;
  EXPECT_NE(l.find(" MAXIMUM HEAD CHANGE IN TIME STEP   1 OF STRESS PERIOD    1 ="), std::string::npos) << l;
  // The position is taken from the returned status. Rows and columns here are single digits, so
  // the fixed blanks before them fit the field widths.
  EXPECT_NE(l.find("AT LAYER =  1, ROW =    " + std::to_string(st.bigh_row) + ", COL=    " +
                   std::to_string(st.bigh_col)),
            std::string::npos)
      << l;
  const std::vector<double> ref = test::dense_solve(m);
  for (std::size_t n = 0; n < m.size(); ++n) EXPECT_NEAR(gbl().HNEW[n], ref[n], 2e-5);

  // The same model with MXBW short: the message, SOLVEERR, a stop.
  units().close(kDe4);
  // Puts the starting system back in the shared arrays, which by now hold the solved heads.
  share(m);
  l = expect_stop([&] {
    // The last number of the first line is MXBW, here 3 where 6 is needed. The other sizes keep
    // their defaults, which are large enough, so the message names MXBW alone.
    read("0 0 0 3\n1 0 1.0 0.01 0\n");
    (void)DE47AP(1, conv, 1, 1, err, 1);
  });
  EXPECT_NE(l.find(" INSUFFICIENT MEMORY FOR DE4 SOLVER:\n MXBW MUST BE AT LEAST    6\n"), std::string::npos) << l;
  // The error flag is set before the run stops, so it can be read here even though DE47AP did not
  // return normally.
  EXPECT_EQ(err, 1);
  EXPECT_NE(last_stop().status, 0);
}

TEST_F(De4Package, ZeroPivotStopsTheRunNamingTheCell) {
  test::GridSystem m = test::random_system(5, 4, 1, 2u);
  const std::size_t n = m.at(3, 2, 1);
  // Cuts the cell at column 3, row 2 off from its four neighbours and removes its diagonal term,
  // leaving a matrix row of zeros. The message then gives the position as layer 1, row 2, column
  // 3.
  m.cr[n] = m.cr[n - 1] = m.cc[n] = m.cc[n - 5] = 0.0f;
  m.diag[n] = 0.0;
  share(m);
  read("0 0 0 0\n3 0 1.0 0.01 0\n");
  int conv = -1, err = 0;
  const std::string l = expect_stop([&] { (void)DE47AP(2, conv, 3, 1, err, 1); });
  EXPECT_NE(l.find(" DE4: ZERO PIVOT IN THE ELIMINATION AT (LAYER,ROW,COL):     1     2     3"), std::string::npos)
      << l;
  EXPECT_EQ(err, 1);
  // From its start at -1 the flag has to reach 0, so a failed solve says plainly that it did not
  // converge.
  EXPECT_EQ(conv, 0);
}

TEST_F(De4Package, ReportsAndChangeTableByPrintOption) {
  // External iteration: the count line and the table after the call that
  // converged (last step of the period); option 1 only the count line,
  // option 2 nothing, 3 the table only when the step failed.
  test::GridSystem m = test::random_system(6, 5, 1, 4u);
  struct C {
    int prtopt;
    bool count_line, table;
  };
  // Every case converges, which is why option 3 expects no table.
  for (const C c : {C{0, true, true}, C{1, true, false}, C{2, false, false}, C{3, false, false}}) {
    SCOPED_TRACE(c.prtopt);
    // A new listing for each option is needed because some cases check that a line is absent, and
    // the output of the previous option would still contain it.
    open_listing(kList);
    test::GridSystem t = m;
    Solver s(t, 0, 1, 3);
    s.prt.PRINTOPT = c.prtopt;
    s.ctl.ACCEL = 0.7f;
    s.ctl.HCLOSE = 1.0e-3f;
    De4Call call;
    call.MXITER = 10;
    call.LISTUNIT = kList;
    int err = 0;
    De4Status st;
    for (call.STEPITER = 1; call.STEPITER <= call.MXITER; ++call.STEPITER) {
      st = de4_outer_iteration(t.view(), s.ctl, s.prt, s.state, s.work, call, err);
      if (st.converged) break;
    }
    ASSERT_TRUE(st.converged);
    const std::string l = listing();
    // The four blanks and one digit fill a field of five, which holds as long as convergence takes
    // fewer than ten iterations.
    const std::string count = "    " + std::to_string(call.STEPITER) + " EXTERNAL ITERATIONS FOR TIME STEP   1 IN STRESS PERIOD    1";
    EXPECT_EQ(test::has_line(l, " " + count), c.count_line) << l;
    EXPECT_EQ(l.find(" MAXIMUM HEAD CHANGE FOR EACH ITERATION:") != std::string::npos, c.table) << l;
    if (c.table) {
      EXPECT_TRUE(test::has_line(l, " " + std::string(79, '-'))) << l;
      EXPECT_TRUE(test::has_line(l, "   HEAD CHANGE  LAY,ROW,COL  HEAD CHANGE  LAY,ROW,COL  HEAD CHANGE  LAY,ROW,COL"))
          << l;
      const std::vector<std::string> lines = test::rtrimmed_lines(l);
      const auto at = std::find(lines.begin(), lines.end(), " " + std::string(79, '-'));
      ASSERT_NE(at, lines.end());
      // Three entries a line, each 2 blanks + 10 + " (" + 3+1+3+1+3 + ")".
      EXPECT_EQ((at + 1)->size(), std::size_t(2 + 3 * 26)) << *(at + 1);
      // The first 14 characters are the leading blanks and the head change. The next ten show the
      // layer and the row, and CHGLOC(2, 1) is the row of the first recorded change.
      EXPECT_EQ((at + 1)->substr(14, 10), " (  1,  " + std::to_string(s.work.CHGLOC(2, 1)) + ",") << *(at + 1);
    }
  }
}

TEST_F(De4Package, InternalIterationReportsEveryCall) {
  test::GridSystem m = test::random_system(6, 5, 1, 4u);
  Solver s(m, 0, 30, 1);
  s.ctl.ACCEL = 0.7f;
  s.ctl.HCLOSE = 1.0e-3f;
  s.prt.PRINTOPT = 0;
  De4Call call;
  // Step 2 of 2 is the last step of the period, the point at which the change table is printed.
  call.KSTP = 2;
  call.NSTEPS = 2;
  call.LISTUNIT = kList;
  int err = 0;
  // One call does all the iterations, so unlike the external case there is no loop around it, and
  // the count comes from the status instead of STEPITER.
  const De4Status st = de4_outer_iteration(m.view(), s.ctl, s.prt, s.state, s.work, call, err);
  ASSERT_TRUE(st.converged);
  const std::string l = listing();
  char buf[96];
  std::snprintf(buf, sizeof buf, " %5d INTERNAL ITERATIONS FOR TIME STEP   2 IN STRESS PERIOD    1", st.iterations);
  EXPECT_TRUE(test::has_line(l, buf)) << l;
  EXPECT_NE(l.find(" MAXIMUM HEAD CHANGE FOR EACH ITERATION:"), std::string::npos) << l;
}

TEST_F(De4Package, OneLayerSystemOfACallersOwn) {
  // As the seawater-interface package calls it: a one-layer system with
  // work arrays of its own, five neighbours a row, a band four wider than
  // needed, factoring every call, no iteration; storage too small is
  // returned (SOLVEERR 1, its message) and the run goes on.
  test::GridSystem m = test::random_system(8, 6, 1, 31u);
  const std::vector<double> ref = test::dense_solve(m);
  De4Controls ctl;
  // Half of the 48 cells for each part. These controls are filled in by hand, without
  // de4_direction or the package's reader.
  ctl.MXUP = 24;
  ctl.MXLOW = 24;
  ctl.MXBW = 6 * 1 + 1 + 4;
  ctl.DIRCODE = 1;
  ctl.STENCIL = 5;
  ctl.IFREQ = 3;
  ctl.ACCEL = 1.0f;
  ctl.HCLOSE = 1.0e-5f;
  De4Printout prt;
  De4State state;
  De4Work work;
  de4_allocate_work(work, ctl, 8, 6, 1, 1);
  De4Call call;
  call.LISTUNIT = kList;
  int err = 0;
  const De4Status st = de4_outer_iteration(m.view(), ctl, prt, state, work, call, err);
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(st.converged);
  // Twelve of the 48 cells carry no equation, which leaves 36, or 18 in each part.
  EXPECT_EQ(state.NEQ, 8 * 6 - 12);
  EXPECT_LE(max_diff(m.hnew, ref), 2.0e-5);
  ctl.MXLOW = 10;
  // The work arrays are made again because their sizes follow the controls. The state is the one
  // from the first call, and IFREQ 3 factors anew regardless of it.
  de4_allocate_work(work, ctl, 8, 6, 1, 1);
  // The same seed gives the same system with its starting heads, since the first call has already
  // solved m.
  test::GridSystem t = test::random_system(8, 6, 1, 31u);
  const De4Status bad = de4_outer_iteration(t.view(), ctl, prt, state, work, call, err);
  // The call comes back with the error set instead of stopping. The message lists both MXUP and
  // MXLOW although only MXLOW, at 10, is below the 18 required.
  EXPECT_EQ(err, 1);
  EXPECT_EQ(bad.failure, SolveFailure::storage);
  EXPECT_NE(listing().find(" INSUFFICIENT MEMORY FOR DE4 SOLVER:\n MXUP MUST BE AT LEAST      18\n MXLOW MUST BE AT LEAST      18\n"),
            std::string::npos)
      << listing();
}

// ---- whole runs ------------------------------------------------------------------

TEST(De4Run, ModelLargerThanTheStorageStops) {
  test::TestModel m;
  m.grid = {1, 4, 6, 10.0, 10.0, 10.0, {0.0}};
  m.ibound.assign(24, 1);
  // Holding the head of this one cell leaves 23 equations. Its index sum is 1 + 1 + 1 = 3, so it
  // drops out of the upper part: 11 equations there and 12 in the lower part.
  m.ibound[m.at(1, 1)] = -1;
  m.strt.assign(24, 5.0);
  m.solver = "DE4";
  // The solver's input text goes in the pcg member although the solver is DE4. MXUP is given as 5,
  // short of the 11 needed, and the zeros leave MXLOW and MXBW at their defaults.
  m.pcg = "# direct\n1 5 0 0\n1 0 1.0 0.01 0\n";
  const auto r = m.run();
  EXPECT_NE(r.status, 0);
  const std::string l = m.listing();
  EXPECT_NE(l.find(" INSUFFICIENT MEMORY FOR DE4 SOLVER:\n MXUP MUST BE AT LEAST      11\n MXLOW MUST BE AT LEAST      12\n"), std::string::npos) << l;
  // The message must reach the error output of the run as well as the listing.
  EXPECT_NE(r.err.find("INSUFFICIENT MEMORY FOR DE4 SOLVER"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace pel
