// SIP solver: the iteration parameters from a seed and from the model, the
// outer iterations against a dense direct solve (both parameter choices,
// 1-D to 3-D, no-flow and specified-head cells), the cycle of parameters and
// the alternating sweeps, a zero pivot and values that are not finite, the
// record of the largest changes, the listing lines, the SIP file and its
// input errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "basic/global.h"
#include "solvers/sip.h"
#include "support/cellsys.h"
#include "support/inproc.h"
#include "support/model.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {
namespace {

constexpr int kList = 7;
constexpr int kSip = 19;

struct Solver {
  SipControls ctl;
  SipWork work;
  Solver(const test::GridSystem& m, int nparm, float seed, int mxiter, float hclose = 1.0e-6f) {
    ctl.NPARM = nparm;
    ctl.HCLOSE = hclose;
    ctl.ACCEL = 1.0f;
    sip_allocate_work(work, m.ncol, m.nrow, m.nlay, nparm, mxiter);
    sip_fill_parameters(work.PARMS.flat(), seed);
  }
};

// Outer iterations until closure or `mxiter`; the last status.
SipStatus iterate(test::GridSystem& m, Solver& s, int mxiter) {
  SipStatus st;
  for (int it = 1; it <= mxiter; ++it) {
    st = sip_solve(m.view(), s.ctl, s.work, it);
    if (st.failed() || st.converged) break;
  }
  return st;
}

using test::max_diff;

TEST(SipParameters, FromASeed) {
  std::vector<float> p(5);
  sip_fill_parameters(p, 0.01f);
  const double expect[] = {0.0, 1.0 - std::pow(0.01, 0.25), 0.9, 1.0 - std::pow(0.01, 0.75), 0.99};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(p[i], expect[i], 1e-6) << i;
  std::vector<float> one(1);
  sip_fill_parameters(one, 0.01f);
  EXPECT_EQ(one[0], 0.0f);  // a single parameter is the first one
}

TEST(SipParameters, SeedFromTheModel) {
  // One active cell of a 10 x 10 x 1 grid with row pair (0, 2), column pair
  // (1, 1) and no layer below or above: the cell's seed is P_r / 3.
  test::GridSystem m(10, 10, 1);
  std::fill(m.ibound.begin(), m.ibound.end(), 0);
  const std::size_t n = m.at(1, 5, 1);
  m.ibound[n] = 1;
  m.cr[n] = 2.0f;
  m.cc[n] = 1.0f;
  m.cc[n - 10] = 1.0f;
  const SipSeed s = sip_seed_from_model(m.view());
  const float pr = 9.869604f / (2.0f * 10.0f * 10.0f);
  EXPECT_EQ(s.cells, 1);
  EXPECT_NEAR(s.average, pr / 3.0f, 1e-7);
  EXPECT_NEAR(s.minimum, pr / 3.0f, 1e-7);
  // No active cell: every parameter 0, nothing divided by zero.
  std::fill(m.ibound.begin(), m.ibound.end(), 0);
  const SipSeed none = sip_seed_from_model(m.view());
  EXPECT_EQ(none.cells, 0);
  EXPECT_EQ(none.average, 1.0f);
}

TEST(SipSolve, ConvergesToTheDenseSolve) {
  struct G {
    int ncol, nrow, nlay;
    double no_flow;
  };
  const G grids[] = {{12, 1, 1, 0.0}, {10, 8, 1, 0.0}, {9, 7, 1, 0.1}, {7, 6, 4, 0.0}, {6, 5, 3, 0.1}, {5, 1, 6, 0.0}};
  unsigned seed = 100;
  for (const G& g : grids)
    for (const bool from_model : {false, true}) {
      SCOPED_TRACE(std::to_string(g.ncol) + "x" + std::to_string(g.nrow) + "x" + std::to_string(g.nlay) +
                   (from_model ? " parameters from the model" : " seed 0.001"));
      test::GridSystem m = test::random_system(g.ncol, g.nrow, g.nlay, ++seed, g.no_flow);
      const std::vector<double> ref = test::dense_solve(m);
      Solver s(m, 5, 0.001f, 500);
      if (from_model) sip_fill_parameters(s.work.PARMS.flat(), sip_seed_from_model(m.view()).average);
      const SipStatus st = iterate(m, s, 500);
      ASSERT_FALSE(st.failed());
      EXPECT_TRUE(st.converged);
      // Closure on the change of 1e-6: the heads within a few hundred
      // times that of the solution.
      EXPECT_LE(max_diff(m.hnew, ref), 5.0e-4);
      EXPECT_LE(test::max_residual(m), 1.0e-3);
    }
}

TEST(SipSolve, ParametersInTurnAndAlternatingSweeps) {
  test::GridSystem m = test::random_system(8, 6, 2, 3u);
  Solver s(m, 5, 0.01f, 20, 0.0f);
  std::vector<double> hodd, heven;
  for (int it = 1; it <= 12; ++it) {
    const SipStatus st = sip_solve(m.view(), s.ctl, s.work, it);
    ASSERT_FALSE(st.failed());
    EXPECT_EQ(st.omega, s.work.PARMS((it - 1) % 5 + 1)) << it;  // the 7th uses the 2nd
    EXPECT_EQ(s.work.MAXDH(it), st.bigh);
    EXPECT_EQ(s.work.MAXDHLOC(1, it), st.bigh_lay);
    EXPECT_EQ(s.work.MAXDHLOC(2, it), st.bigh_row);
    EXPECT_EQ(s.work.MAXDHLOC(3, it), st.bigh_col);
    // WORK holds the change applied to each cell, 0 where none is solved.
    for (std::size_t n = 0; n < m.size(); ++n) {
      if (m.ibound[n] <= 0) {
        EXPECT_EQ(s.work.WORK[n], 0.0f);
      }
    }
  }
  EXPECT_EQ(s.work.PARMS(1), 0.0f);

  // Forward and backward sweeps factor differently: from the same heads the
  // same parameter gives different changes in an odd and an even iteration.
  test::GridSystem a = test::random_system(8, 6, 2, 3u), b = a;
  Solver sa(a, 1, 0.01f, 2, 0.0f), sb(b, 1, 0.01f, 2, 0.0f);
  (void)sip_solve(a.view(), sa.ctl, sa.work, 1);
  (void)sip_solve(b.view(), sb.ctl, sb.work, 2);
  EXPECT_GT(max_diff(a.hnew, b.hnew), 1e-6);
}

// Flow along one axis of the grid: the conductance along it and the storage
// vary only with the position on that axis, the conductances across it are
// heterogeneous, heads are fixed at both ends and every other head starts at
// one value.  The solution and the error of the start then depend on the
// position along the axis only.  The factorisation with a parameter of 1
// differs from the matrix only by mixed second differences across two
// directions, which vanish on such an error: one outer iteration, forward or
// backward, lands on the solution.  A misplaced parameter term, sign or
// neighbour breaks this; without the parameter terms (w = 0) the first
// change is far from the solution.
TEST(SipSolve, ParameterOneSolvesFlowAlongOneAxisInOneIteration) {
  struct Case {
    int ncol, nrow, nlay, axis;  // axis 0: along the columns, 1: rows, 2: layers
  };
  const Case cases[] = {{100, 100, 1, 0}, {100, 100, 1, 1}, {9, 7, 6, 0}, {6, 9, 7, 1}, {7, 6, 9, 2}, {40, 3, 5, 0}};
  for (const Case& c : cases) {
    const int len = c.axis == 0 ? c.ncol : c.axis == 1 ? c.nrow : c.nlay;
    // Conductance between positions m and m+1 along the axis, storage at m.
    std::vector<double> cond(len + 1), hcof(len + 1), rhs(len + 1);
    for (int p = 1; p <= len; ++p) {
      cond[p] = 0.5 + 0.4 * std::sin(1.7 * p);
      hcof[p] = -0.02 * (1.0 + std::cos(0.9 * p));
      rhs[p] = hcof[p] * 0.3;
    }
    // The one-dimensional solution: heads 1 and 0 at the ends, a
    // tridiagonal solve for the positions between.
    std::vector<double> exact(len + 1, 0.0), sup(len + 1, 0.0), y(len + 1, 0.0);
    exact[1] = 1.0;
    for (int p = 2; p < len; ++p) {
      const double lo = cond[p - 1], up = cond[p];
      double diag = -lo - up + hcof[p], r = rhs[p];
      if (p == 2) r -= lo * exact[1];
      else diag -= lo * sup[p - 1], r -= lo * y[p - 1];
      sup[p] = up / diag;
      y[p] = r / diag;
    }
    for (int p = len - 1; p >= 2; --p) exact[p] = y[p] - sup[p] * exact[p + 1];

    test::GridSystem m = test::random_system(c.ncol, c.nrow, c.nlay, 7u);
    for (int k = 1; k <= c.nlay; ++k)
      for (int i = 1; i <= c.nrow; ++i)
        for (int j = 1; j <= c.ncol; ++j) {
          const std::size_t n = m.at(j, i, k);
          const int p = c.axis == 0 ? j : c.axis == 1 ? i : k;
          float& along = c.axis == 0 ? m.cr[n] : c.axis == 1 ? m.cc[n] : m.cv[n];
          along = p < len ? static_cast<float>(cond[p]) : 0.0f;
          m.diag[n] = hcof[p];
          m.rhs[n] = rhs[p];
          m.ibound[n] = p == 1 || p == len ? -1 : 1;
          m.hnew[n] = p == 1 ? 1.0 : p == len ? 0.0 : 0.5;
        }
    for (const int STEPITER : {1, 2})
      for (const float w : {1.0f, 0.0f}) {
        SCOPED_TRACE(std::to_string(c.ncol) + "x" + std::to_string(c.nrow) + "x" + std::to_string(c.nlay) +
                     " axis " + std::to_string(c.axis) + " iteration " + std::to_string(STEPITER) +
                     " parameter " + std::to_string(w));
        test::GridSystem t = m;
        Solver s(t, 1, 0.0f, 2, 0.0f);
        s.work.PARMS(1) = w;
        const SipStatus st = sip_solve(t.view(), s.ctl, s.work, STEPITER);
        ASSERT_FALSE(st.failed());
        double err = 0;
        for (int k = 1; k <= c.nlay; ++k)
          for (int i = 1; i <= c.nrow; ++i)
            for (int j = 1; j <= c.ncol; ++j) {
              const int p = c.axis == 0 ? j : c.axis == 1 ? i : k;
              err = std::max(err, std::fabs(t.hnew[t.at(j, i, k)] - exact[p]));
            }
        // Single precision factors: a few units of the seventh digit.
        if (w == 1.0f) EXPECT_LE(err, 1.0e-5);
        else EXPECT_GT(err, 1.0e-3);
      }
  }
}

TEST(SipSolve, LargestChangeStartsAtTheFirstActiveCell) {
  // At the solution every change is (nearly) 0: the location is still a cell.
  test::GridSystem m(4, 3, 1);
  m.ibound = {-1, 1, 1, 1, -1, 1, 1, 1, -1, 1, 1, 1};
  for (std::size_t n = 0; n < m.size(); ++n) m.hnew[n] = 2.0;
  for (std::size_t n = 0; n + 1 < m.size(); ++n) m.cr[n] = 1.0f;
  Solver s(m, 1, 0.0f, 2);
  const SipStatus st = sip_solve(m.view(), s.ctl, s.work, 1);
  EXPECT_TRUE(st.converged);
  EXPECT_EQ(st.bigh, 0.0f);
  // Back substitution of an odd iteration starts at the last cell.
  EXPECT_EQ(st.bigh_lay, 1);
  EXPECT_EQ(st.bigh_row, 3);
  EXPECT_EQ(st.bigh_col, 4);
}

TEST(SipSolve, ZeroPivotAndValuesNotFinite) {
  {
    test::GridSystem m = test::random_system(5, 4, 1, 2u);
    const std::size_t n = m.at(3, 2, 1);
    m.cr[n] = m.cr[n - 1] = m.cc[n] = m.cc[n - 5] = 0.0f;
    m.diag[n] = 0.0;
    const std::vector<double> start = m.hnew;
    Solver s(m, 5, 0.01f, 5);
    const SipStatus st = sip_solve(m.view(), s.ctl, s.work, 1);
    EXPECT_EQ(st.failure, SolveFailure::factorization);
    EXPECT_FALSE(st.converged);
    EXPECT_EQ(st.failed_cell.lay, 1);
    EXPECT_EQ(st.failed_cell.row, 2);
    EXPECT_EQ(st.failed_cell.col, 3);
    EXPECT_EQ(m.hnew, start);
  }
  {
    // An overflowing right-hand side: every change would be NaN or
    // infinite, and a NaN change compares as 0 against the criterion.
    test::GridSystem m = test::random_system(5, 4, 1, 2u);
    m.rhs[m.at(2, 3, 1)] = std::numeric_limits<double>::quiet_NaN();
    Solver s(m, 5, 0.01f, 5);
    const SipStatus st = sip_solve(m.view(), s.ctl, s.work, 1);
    EXPECT_EQ(st.failure, SolveFailure::not_finite);
    EXPECT_FALSE(st.converged);
  }
}

// ---- the package -------------------------------------------------------------------

class SipPackage : public test::InProcessTest {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    open_listing(kList);
    create_modules();
  }
  void share(const test::GridSystem& m, int nsteps = 1) {
    test::share_system(m, nsteps);
  }
  void read(const std::string& text) {
    open_input(kSip, "model.sip", text);
    SIP7AR(kSip, gbl().MXITER, 1);
  }
};

TEST_F(SipPackage, ReadsTheFileAndEchoesIt) {
  test::GridSystem m(6, 5, 2);
  share(m);
  read("# strongly implicit\n50 7\n0.0 0.001 0 0.01 0\n");
  const SIPDATA& d = sip();
  EXPECT_EQ(gbl().MXITER, 50);
  EXPECT_EQ(d.ctl.NPARM, 7);
  EXPECT_EQ(d.ctl.ACCEL, 1.0f);
  EXPECT_EQ(d.PRTINT, 999);
  EXPECT_EQ(d.work.MAXDH.size(), 50u);
  const std::string l = listing();
  for (const char* line : {
           " SIP -- STRONGLY-IMPLICIT PROCEDURE SOLUTION PACKAGE",
           "                    VERSION 7, 5/2/2005 INPUT READ FROM UNIT   19",
           " MAXIMUM OF  50 ITERATIONS ALLOWED FOR CLOSURE",
           "  7 ITERATION PARAMETERS",
           "          SOLUTION BY THE STRONGLY IMPLICIT PROCEDURE",
           "          -------------------------------------------",
           " MAXIMUM ITERATIONS ALLOWED FOR CLOSURE =       50",
           "                 ACCELERATION PARAMETER =     1.0000    ",
           "      HEAD CHANGE CRITERION FOR CLOSURE =    0.10000E-02",
           "      SIP HEAD CHANGE PRINTOUT INTERVAL =      999",
           "     7 ITERATION PARAMETERS CALCULATED FROM SPECIFIED WSEED = 0.01000000 :",
       })
    EXPECT_TRUE(test::has_line(l, line)) << line << "\n" << l;
  // Seven parameters: a line of five and a line of two.
  const std::vector<std::string> lines = test::rtrimmed_lines(l);
  const auto at = std::find(lines.begin(), lines.end(),
                            "     7 ITERATION PARAMETERS CALCULATED FROM SPECIFIED WSEED = 0.01000000 :");
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*(at + 1), "");
  EXPECT_EQ((at + 2)->size(), 1u + 5 * 13);
  EXPECT_EQ((at + 3)->size(), 1u + 2 * 13);
  EXPECT_EQ((at + 2)->substr(0, 14), "  0.000000E+00");
}

TEST_F(SipPackage, BadInputStops) {
  struct C {
    const char* text;
    const char* message;
  };
  const C cases[] = {
      {"0 5\n1.0 0.001 0 0.01 1\n", "model.sip:1: MXITER, the maximum number of iterations, must be at least 1, got 0"},
      {"50 0\n1.0 0.001 0 0.01 1\n", "model.sip:1: NPARM, the number of iteration parameters, must be at least 1, got 0"},
      {"50\n1.0 0.001 0 0.01 1\n", "model.sip:1: NPARM, the number of iteration parameters, must be at least 1, got 0"},
      {"50 -3\n1.0 0.001 0 0.01 1\n", "NPARM, the number of iteration parameters, must be at least 1, got -3"},
      {"50 5\n1.0 0.001 0 -0.5 1\n", "model.sip:2: WSEED, the seed of the iteration parameters, must be a finite number, 0 or more, got -0.5"},
      {"50 5\n1.0 0.0 0 0.01 1\n", "model.sip:2: HCLOSE, the head change criterion for closure, must be a number greater than 0, got 0"},
      {"50 5\n1.0 -1e-3 0 0.01 1\n", "HCLOSE, the head change criterion for closure, must be a number greater than 0, got -0.001"},
      {"50 5\n-1.0 0.001 0 0.01 1\n", "model.sip:2: ACCL, the acceleration parameter, must be a finite number, 0 or more, got -1"},
      {"50 x\n1.0 0.001 0 0.01 1\n", "model.sip"},
      {"50 5\n", "model.sip"},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.text);
    open_listing(kList);
    create_modules();
    test::GridSystem m(4, 3, 2);
    share(m);
    const std::string l = expect_stop([&] { read(c.text); });
    EXPECT_NE(l.find(c.message), std::string::npos) << l;
    EXPECT_NE(last_stop().status, 0);
  }
}

TEST_F(SipPackage, SummaryAndTableOfTheStep) {
  test::GridSystem m = test::random_system(6, 5, 1, 4u);
  share(m, 1);
  read("50 5\n1.0 0.0001 1 0.0 1\n");
  EXPECT_EQ(sip().PARMCALC, 1);
  int conv = 0, err = 0, it = 0;
  while (conv == 0 && it < 50) (void)SIP7AP(++it, conv, 1, 1, err, 1);
  ASSERT_EQ(conv, 1);
  EXPECT_EQ(sip().PARMCALC, 0);
  EXPECT_EQ(err, 0);
  const std::string l = listing();
  EXPECT_NE(l.find(" AVERAGE SEED ="), std::string::npos) << l;
  EXPECT_NE(l.find("     5 ITERATION PARAMETERS CALCULATED FROM AVERAGE SEED:"), std::string::npos) << l;
  char buf[96];
  std::snprintf(buf, sizeof buf, " %5d ITERATIONS FOR TIME STEP   1 IN STRESS PERIOD    1", it);
  EXPECT_TRUE(test::has_line(l, buf)) << l;
  const std::vector<std::string> lines = test::rtrimmed_lines(l);
  const auto at = std::find(lines.begin(), lines.end(), " MAXIMUM HEAD CHANGE FOR EACH ITERATION:");
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*(at + 2), " " + std::string("   HEAD CHANGE   HEAD CHANGE   HEAD CHANGE   HEAD CHANGE   HEAD CHANGE"));
  EXPECT_EQ(*(at + 3), " " + std::string(" LAYER,ROW,COL LAYER,ROW,COL LAYER,ROW,COL LAYER,ROW,COL LAYER,ROW,COL"));
  EXPECT_EQ(*(at + 4), " " + std::string(70, '-'));
  // Groups of five: values then places; the last group is shorter.
  const int last = (it - 1) % 5 + 1;
  const auto last_loc = at + 4 + 2 * ((it + 4) / 5);
  EXPECT_EQ(last_loc->size(), 1u + 14u * last) << *last_loc;
  EXPECT_EQ((at + 6)->substr(0, 7), "  (  1,") << *(at + 6);
}

TEST_F(SipPackage, ZeroPivotStopsTheRun) {
  test::GridSystem m = test::random_system(5, 4, 1, 2u);
  const std::size_t n = m.at(3, 2, 1);
  m.cr[n] = m.cr[n - 1] = m.cc[n] = m.cc[n - 5] = 0.0f;
  m.diag[n] = 0.0;
  share(m);
  read("50 5\n1.0 0.001 0 0.01 1\n");
  int conv = 1, err = 0;
  const std::string l = expect_stop([&] { (void)SIP7AP(1, conv, 2, 3, err, 1); });
  EXPECT_NE(l.find(" DIVIDE BY 0 IN SIP AT LAYER  1,  ROW   2,  COLUMN   3\n"
                   " THIS CAN OCCUR WHEN A CELL IS CONNECTED TO THE REST OF\n"
                   " THE MODEL THROUGH A SINGLE CONDUCTANCE BRANCH.  CHECK\n"
                   " FOR THIS SITUATION AT THE INDICATED CELL.\n"),
            std::string::npos)
      << l;
  EXPECT_EQ(conv, 0);  // always written, also on the failed call
  EXPECT_EQ(err, 1);
  EXPECT_NE(last_stop().status, 0);
  EXPECT_EQ(l.find("ITERATIONS FOR TIME STEP"), std::string::npos);
}

}  // namespace
}  // namespace pel
