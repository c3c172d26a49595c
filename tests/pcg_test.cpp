// PCG solver: the kernel's solutions against a dense direct solve on small
// systems built from conductances (1-D, 2-D, 3-D, with no-flow,
// specified-head and eliminated cells) under every preconditioner, and on a
// one-layer system of its own as the seawater-interface package solves it;
// the failures it returns without stopping; damping and the outer
// iterations, MXITER = 1, both closure criteria, the listing lines and the
// stops of the package routine, and the PCG file with its input errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "basic/global.h"
#include "solvers/pcg.h"
#include "support/cellsys.h"
#include "support/model.h"
#include "support/run.h"
#include "util/bgwrite.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {
namespace {

constexpr int kList = 7;
constexpr int kPcg = 13;

// A system on a grid (conductances, DIAGCOEF, RHSTERM, IBOUND and heads)
// with the residual vector PCG works in.
struct Model : test::GridSystem {
  std::vector<float> buff;

  Model(int c, int r, int l) : GridSystem(c, r, l) { buff.assign(size(), 0.0f); }
  PcgSystem sys() {
    PcgSystem s = system_over<PcgSystem>(*this, ncol, nrow, nlay);
    s.BUFF = buff;
    return s;
  }
};

template <class F>
void faces(const Model& m, std::size_t n, F&& f) {
  test::for_each_face(m, n, std::forward<F>(f));
}
std::vector<double> direct(const Model& m) { return test::dense_solve(m); }
double max_residual(const Model& m) { return test::max_residual(m); }

// Heterogeneous conductances (a factor of 100 between the extremes), a
// little storage in some cells, pumping and recharge, and specified heads
// on the first and last columns: the shared random system, with BUFF.
Model random_model(int ncol, int nrow, int nlay, unsigned seed) {
  Model m(ncol, nrow, nlay);
  static_cast<test::GridSystem&>(m) = test::random_system(ncol, nrow, nlay, seed);
  return m;
}

using test::has_line;

// The solve as a plain cell-by-cell transcription of the method (the
// incomplete Cholesky variants, no scaling): heads after `iters` inner
// iterations and the largest change of each.  Faces of no-flow cells must
// already be 0.
struct Reference {
  std::vector<double> h;
  std::vector<double> maxdh;
  // The cell (0-based) of each largest change, -1 where another change is
  // within a relative 1e-5 of it (rounding may place it either way).
  std::vector<std::ptrdiff_t> maxdh_cell;
};
Reference reference_pcg(const Model& m, int npcond, float relax, int iters) {
  const std::size_t N = m.size(), nc = m.ncol, nrc = std::size_t(m.ncol) * m.nrow;
  std::vector<double> h = m.hnew, v(N, 0.0), z(N, 0.0), p(N, 0.0), ap(N, 0.0);
  std::vector<double> r(N, 0.0);  // the residual, carried in double precision
  std::vector<float> d(N, 0.0f);
  auto at = [&](std::size_t n, int& j, int& i, int& k) {
    j = int(n % nc) + 1;
    i = int((n % nrc) / nc) + 1;
    k = int(n / nrc) + 1;
  };
  for (std::size_t n = 0; n < N; ++n) {
    if (m.ibound[n] <= 0) continue;
    double res = m.rhs[n] - m.diag[n] * h[n];
    faces(m, n, [&](std::size_t nb, double c) { res -= c * (h[nb] - h[n]); });
    r[n] = res;
  }
  auto lower = [&](std::size_t n, double& cu, double& cl, double& ca) {
    int j, i, k;
    at(n, j, i, k);
    cu = i > 1 ? m.cc[n - nc] : 0.0f;
    cl = j > 1 ? m.cr[n - 1] : 0.0f;
    ca = k > 1 ? m.cv[n - nrc] : 0.0f;
  };
  auto term = [&](double c, std::size_t nb, bool inside) {  // C v(nb) / pivot(nb)
    return inside && d[nb] != 0.0f ? c * v[nb] / d[nb] : 0.0;
  };
  auto forward = [&](bool factor) {
    for (std::size_t n = 0; n < N; ++n) {
      if (m.ibound[n] <= 0) continue;
      int j, i, k;
      at(n, j, i, k);
      double cu, cl, ca;
      lower(n, cu, cl, ca);
      v[n] = r[n] - term(cu, n - nc, i > 1) - term(cl, n - 1, j > 1) - term(ca, n - nrc, k > 1);
      if (!factor) continue;
      auto sq = [&](double c, std::size_t nb, bool inside) { return inside && d[nb] != 0.0f ? c * c / d[nb] : 0.0; };
      const double hh = sq(cl, n - 1, j > 1) + sq(cu, n - nc, i > 1) + sq(ca, n - nrc, k > 1);
      double mm = 0;
      if (npcond == 1) {
        auto vv = [&](std::size_t x) { return k == m.nlay ? 0.0 : double(m.cv[x]); };
        if (j > 1 && d[n - 1] != 0.0f) mm += (cl / d[n - 1]) * (m.cc[n - 1] + vv(n - 1));
        if (i > 1 && d[n - nc] != 0.0f) mm += (m.cr[n - nc] + vv(n - nc)) * (cu / d[n - nc]);
        if (k > 1 && d[n - nrc] != 0.0f) mm += (double(m.cr[n - nrc]) + m.cc[n - nrc]) * (ca / d[n - nrc]);
      }
      double dg = m.diag[n];
      faces(m, n, [&](std::size_t, double c) { dg -= c; });
      d[n] = static_cast<float>(dg - hh - mm * relax);
    }
  };
  Reference out;
  double rho_prev = 0;
  for (int it = 1; it <= iters; ++it) {
    forward(it == 1);
    for (std::size_t n = N; n-- > 0;) {
      if (m.ibound[n] <= 0) continue;
      int j, i, k;
      at(n, j, i, k);
      const double P = d[n];
      double t = v[n] / P;
      if (j < m.ncol) t -= m.cr[n] * z[n + 1] / P;
      if (i < m.nrow) t -= m.cc[n] * z[n + nc] / P;
      if (k < m.nlay) t -= m.cv[n] * z[n + nrc] / P;
      z[n] = t;
    }
    double rho = 0;
    for (std::size_t n = 0; n < N; ++n)
      if (m.ibound[n] > 0) rho += r[n] * z[n];
    for (std::size_t n = 0; n < N; ++n) p[n] = it == 1 ? z[n] : z[n] + rho / rho_prev * p[n];
    double pi = 0;
    for (std::size_t n = 0; n < N; ++n) {
      ap[n] = 0;
      if (m.ibound[n] > 0) {
        faces(m, n, [&](std::size_t nb, double c) { ap[n] += c * (p[nb] - p[n]); });
        ap[n] += m.diag[n] * p[n];
      }
      pi += p[n] * ap[n];
    }
    const double alpha = rho / pi;
    double big = 0, second = 0;
    std::ptrdiff_t cell = -1;
    for (std::size_t n = 0; n < N; ++n) {
      if (m.ibound[n] <= 0) continue;
      const double dl = alpha * p[n];
      if (std::fabs(dl) > std::fabs(big)) {
        second = std::fabs(big);
        big = dl;
        cell = static_cast<std::ptrdiff_t>(n);
      } else {
        second = std::max(second, std::fabs(dl));
      }
      h[n] += dl;
      r[n] = r[n] - alpha * ap[n];
    }
    out.maxdh.push_back(big);
    out.maxdh_cell.push_back(second < (1.0 - 1.0e-5) * std::fabs(big) ? cell : -1);
    rho_prev = rho;
  }
  out.h = h;
  return out;
}

// The writer held from its making until let_go() (or its end), and let go
// at once should the run wait for it (or after a minute).
class WriterHeld {
 public:
  WriterHeld() : waits_before_(background_writer_waits()) {
    background_writer_hold(true);
    thread_ = std::thread([this] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!done_ && background_writer_waits() == waits_before_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      background_writer_hold(false);
    });
  }
  ~WriterHeld() { let_go(); }
  WriterHeld(const WriterHeld&) = delete;
  WriterHeld& operator=(const WriterHeld&) = delete;
  // whether the run waited for the writer since it was held
  bool waited() const { return background_writer_waits() != waits_before_; }
  void let_go() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  const std::size_t waits_before_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class PcgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(units().open(kList, dir.file("out.lst"), FileStatus::Replace, FileForm::Formatted, FileAction::Write).unit,
              nullptr);
    units().set_listing_unit(kList);
  }
  void TearDown() override {
    units().close_all();
    units().set_listing_unit(0);
  }
  std::string listing(const std::string& name = "out.lst") {
    units().close_all();
    return dir.read(name);
  }

  static PcgControls controls(int npcond, int iter1, float hclose, float rclose) {
    PcgControls c;
    c.ITER1 = iter1;
    c.NPCOND = npcond;
    c.PCGHDCLOSE = hclose;
    c.RCLOSE = rclose;
    c.RELAX = 1.0f;
    c.PCGPRTMODE = 2;
    return c;
  }
  static PcgCall call_of(int stepiter, int mxiter, int ssflag = 1) {
    PcgCall c;
    c.STEPITER = stepiter;
    c.MXITER = mxiter;
    c.SSFLAG = ssflag;
    c.LISTUNIT = kList;
    return c;
  }
  static PcgWork work_for(const Model& m, const PcgControls& c, int mxiter) {
    PcgWork w;
    pcg_allocate_work(w, m.ncol, m.nrow, m.nlay, c.NPCOND, mxiter, c.ITER1 * mxiter, "the test system");
    return w;
  }
  // Outer iterations of the kernel alone, as any caller may run them; the
  // status of the last.
  static PcgStatus kernel_outer(Model& m, PcgControls& c, PcgWork& w, int mxiter, int& calls) {
    PcgStatus st;
    for (calls = 1; calls <= mxiter; ++calls) {
      st = pcg_solve(m.sys(), c, w, call_of(calls, mxiter));
      EXPECT_FALSE(st.failed()) << "call " << calls;
      if (st.converged || st.failed()) break;
    }
    return st;
  }
  // Outer iterations as the main program runs them; the status of the last.
  static PcgStatus outer(Model& m, PcgControls& c, PcgWork& w, int mxiter, int& calls, int ssflag = 1) {
    PcgStatus st;
    int err = 0;
    for (calls = 1; calls <= mxiter; ++calls) {
      st = pcg_outer_iteration(m.sys(), c, w, call_of(calls, mxiter, ssflag), err);
      if (st.converged) break;
    }
    EXPECT_EQ(err, 0);
    return st;
  }

  // A process large enough that the pool's own buffers may hold all the
  // output queued in the lent work vectors of a call, and a write larger
  // than any before that sizes the pool to it (the memory is kept while
  // the returned vector lives).
  std::vector<char> pool_sized_for_held_output() {
    std::vector<char> ballast(std::size_t(112) << 20);
    std::fill(ballast.begin(), ballast.end(), '\1');
    OpenResult r = units().open(32, dir.file("sizing.bin"), FileStatus::Replace, FileForm::Binary, FileAction::Write);
    EXPECT_TRUE(r.unit) << r.error;
    if (r.unit) r.unit->write_bytes(ballast.data(), std::size_t(16) << 20);
    units().close(32);
    return ballast;
  }
  // A call with the writer held all through it (let go should the call wait
  // for it): before it, as much output as every lent vector of `w` holds, and
  // a buffer more, written to a file opened with the writer held (its cut is
  // queued with the output).  The output stays queued in memory through the
  // call, so that a vector the call used while it was still lent shows in
  // the file.
  struct HeldCall {
    PcgStatus st;
    bool room = false;    // the pool's own could take all the output
    bool waited = false;  // the call waited for the writer
    bool file_same = false;
  };
  HeldCall solve_with_writer_held(Model& m, PcgControls& c, PcgWork& w, const PcgCall& call) {
    HeldCall h;
    const std::size_t cells = m.hnew.size();
    std::string bytes(((5 * cells * sizeof(double) + cells * sizeof(float)) / kBackgroundBufferBytes + 1) * kBackgroundBufferBytes, '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(k * 2246822519u >> 24 | 1);
    h.room = background_writer_capacity() >= bytes.size() + kBackgroundBufferBytes;
    if (!h.room) return h;
    WriterHeld held;
    OpenResult r = units().open(31, dir.file("held.bin"), FileStatus::Replace, FileForm::Binary, FileAction::Write);
    if (r.unit) {
      r.unit->write_bytes(bytes.data(), bytes.size());
      h.st = pcg_solve(m.sys(), c, w, call);
    }
    h.waited = held.waited();
    held.let_go();
    EXPECT_TRUE(r.unit) << r.error;
    if (!r.unit) return h;
    units().close(31);
    h.file_same = dir.read("held.bin") == bytes;
    return h;
  }

  test::TempDir dir;
};

void expect_heads(const Model& m, const std::vector<double>& want, double atol, const std::string& what) {
  for (std::size_t n = 0; n < m.size(); ++n)
    EXPECT_TRUE(test::close(m.hnew[n], want[n], atol, 0.0))
        << what << ": cell " << n + 1 << " head " << m.hnew[n] << ", direct solve " << want[n];
}

// ---- solutions ------------------------------------------------------------------

struct Case {
  const char* name;
  int ncol, nrow, nlay;
  int npcond, nbpol;
};

TEST_F(PcgTest, MatchesDirectSolveForEveryPreconditionerAndGrid) {
  const Case cases[] = {
      {"1-D MIC", 12, 1, 1, 1, 0},       {"2-D MIC", 7, 5, 1, 1, 0},         {"3-D MIC", 5, 4, 3, 1, 0},
      {"3-D plain IC", 5, 4, 3, 0, 0},   {"2-D polynomial", 7, 5, 1, 2, 0},  {"3-D polynomial", 5, 4, 3, 2, 0},
      {"3-D polynomial B=2", 5, 4, 3, 2, 2}, {"1-D column", 1, 1, 9, 1, 0},  {"2-D section", 6, 1, 4, 3, 0},
  };
  for (const Case& cs : cases) {
    Model m = random_model(cs.ncol, cs.nrow, cs.nlay, 7u + cs.ncol * 31u + cs.nlay);
    const bool holes = cs.nlay > 2 && cs.ncol >= 3 && cs.nrow >= 2;
    if (holes) {
      // A no-flow cell in the middle and one in the bottom layer, whose
      // faces the flow package left in place.
      m.ibound[m.at(3, 2, 2)] = 0;
      m.hnew[m.at(3, 2, 2)] = -999.0;
      m.ibound[m.at(2, cs.nrow, cs.nlay)] = 0;
      m.hnew[m.at(2, cs.nrow, cs.nlay)] = 1.0e30;
    }
    const std::vector<double> want = direct(m);
    PcgControls c = controls(cs.npcond, 400, 1.0e-6f, 1.0e-6f);
    c.NBPOL = cs.nbpol;
    const int mxiter = 20;
    PcgWork w = work_for(m, c, mxiter);
    int calls = 0;
    const PcgStatus st = kernel_outer(m, c, w, mxiter, calls);
    EXPECT_TRUE(st.converged) << cs.name;
    expect_heads(m, want, 2.0e-5, cs.name);
    if (holes) {
      // The faces of the no-flow cells are cleared, the one above the
      // bottom-layer cell included.
      EXPECT_EQ(m.cv[m.at(2, cs.nrow, cs.nlay - 1)], 0.0f) << cs.name;
      EXPECT_EQ(m.cr[m.at(2, 2, 2)], 0.0f) << cs.name;
      EXPECT_EQ(m.hnew[m.at(2, cs.nrow, cs.nlay)], 1.0e30) << cs.name;
    }
    if (cs.npcond != 1) { EXPECT_EQ(c.RELAX, 1.0f) << cs.name; }
  }
}

TEST_F(PcgTest, IteratesExactlyAsTheMethod) {
  // Heads and largest changes (with their cells) after a fixed number of
  // inner iterations agree with the cell-by-cell transcription to rounding:
  // a wrong modification term or relaxation would still converge, but not
  // along this path.  The last grids are large enough for the substitutions
  // to be pipelined and the direction product to run by columns of cells
  // (three layers) or cells (one).
  struct It {
    int ncol, nrow, nlay, npcond;
    float relax;
  };
  for (const It c : {It{9, 7, 3, 1, 1.0f}, It{9, 7, 3, 1, 0.97f}, It{9, 7, 3, 0, 1.0f}, It{13, 1, 1, 1, 1.0f},
                     It{2, 3, 5, 1, 0.9f}, It{6, 5, 1, 3, 1.0f}, It{130, 90, 3, 1, 1.0f}, It{300, 120, 1, 1, 0.97f}}) {
    Model m = random_model(c.ncol, c.nrow, c.nlay, 40u + c.ncol);
    if (c.nrow > 2 && c.ncol > 4) {  // a no-flow cell whose faces are already 0
      const std::size_t q = m.at(4, 2, 1);
      m.ibound[q] = 0;
      m.cr[q] = m.cr[q - 1] = m.cc[q] = m.cc[q - c.ncol] = m.cv[q] = 0.0f;
    }
    const int iters = 6;
    const Reference want = reference_pcg(m, c.npcond, c.relax, iters);
    PcgControls ctl = controls(c.npcond, iters, 1.0e-30f, 1.0e-30f);
    ctl.RELAX = c.relax;
    PcgWork w = work_for(m, ctl, 1);
    const PcgStatus st = pcg_solve(m.sys(), ctl, w, call_of(1, 1));
    ASSERT_FALSE(st.failed());
    ASSERT_EQ(st.iterations, iters);
    for (std::size_t n = 0; n < m.size(); ++n)
      EXPECT_TRUE(test::close(m.hnew[n], want.h[n], 1.0e-11, 1.0e-11))
          << c.ncol << "x" << c.nrow << "x" << c.nlay << " cell " << n + 1 << ": " << m.hnew[n] << " vs " << want.h[n];
    for (int e = 1; e <= iters; ++e) {
      EXPECT_TRUE(test::close(w.PCGMAXDH(e), want.maxdh[e - 1], 1.0e-12, 1.0e-6))
          << c.ncol << "x" << c.nrow << "x" << c.nlay << " entry " << e << ": " << w.PCGMAXDH(e) << " vs " << want.maxdh[e - 1];
      const std::ptrdiff_t cell = want.maxdh_cell[e - 1];
      if (cell < 0) continue;
      const int col = int(cell % c.ncol) + 1, row = int(cell / c.ncol % c.nrow) + 1, lay = int(cell / (c.ncol * c.nrow)) + 1;
      EXPECT_TRUE(w.PCGMAXDHLOC(1, e) == lay && w.PCGMAXDHLOC(2, e) == row && w.PCGMAXDHLOC(3, e) == col)
          << c.ncol << "x" << c.nrow << "x" << c.nlay << " entry " << e << ": at (" << w.PCGMAXDHLOC(1, e) << ","
          << w.PCGMAXDHLOC(2, e) << "," << w.PCGMAXDHLOC(3, e) << "), the transcription at (" << lay << "," << row << ","
          << col << ")";
    }
  }
}

TEST_F(PcgTest, AnOuterIterationClosedEarlyEndsWithEveryStepTaken) {
  // A call of several outer iterations whose inner iterations close after m
  // of them leaves the heads that a call limited to m inner iterations
  // leaves, bit for bit: the heads take each step in the pass after the
  // update, and the last one before the call returns (damped or not; on a
  // grid too small for the pipelines and on one of three layers that runs
  // them and the direction product by columns of cells).
  struct C {
    int ncol, nrow, nlay;
    float damp;
  };
  for (const C c : {C{9, 7, 3, 1.0f}, C{9, 7, 3, 0.7f}, C{130, 90, 3, 1.0f}, C{130, 90, 3, 0.8f}}) {
    const Model start = random_model(c.ncol, c.nrow, c.nlay, 23u + c.ncol);
    const std::string what = std::to_string(c.ncol) + "x" + std::to_string(c.nrow) + "x" + std::to_string(c.nlay) +
                             " damping " + std::to_string(c.damp);
    Model closed = start;
    PcgControls ctl = controls(1, 300, 1.0e-3f, 1.0e-2f);
    ctl.DAMPPCG = c.damp;
    PcgWork w = work_for(closed, ctl, 5);
    const PcgStatus st = pcg_solve(closed.sys(), ctl, w, call_of(1, 5));
    ASSERT_FALSE(st.failed()) << what;
    ASSERT_GT(st.iterations, 1) << what;
    ASSERT_LT(st.iterations, ctl.ITER1) << what << ": the inner iterations must close before ITER1";
    Model limited = start;
    PcgControls lim = ctl;
    lim.ITER1 = st.iterations;
    PcgWork w2 = work_for(limited, lim, 5);
    const PcgStatus st2 = pcg_solve(limited.sys(), lim, w2, call_of(1, 5));
    ASSERT_FALSE(st2.failed()) << what;
    EXPECT_EQ(st2.iterations, st.iterations) << what;
    EXPECT_TRUE(closed.hnew == limited.hnew) << what << ": heads differ";
  }
}

TEST_F(PcgTest, SingleCallMeetsBothCriteriaAtTheTrueResidual) {
  // MXITER = 1: the call converges when both criteria hold, and the true
  // residual and error are of the size the criteria promise, also where
  // the scaled system's unknowns differ from the heads by large factors.
  for (int npcond : {1, 2}) {
    Model m = random_model(9, 7, 3, 11u);
    for (std::size_t n = 0; n < m.size(); ++n)
      if (n % 9 >= 5) {
        m.cr[n] *= 400.0f;
        m.cc[n] *= 400.0f;
        m.cv[n] *= 400.0f;
      }
    const std::vector<double> want = direct(m);
    PcgControls c = controls(npcond, 500, 1.0e-4f, 1.0e-3f);
    PcgWork w = work_for(m, c, 1);
    int err = 0;
    const PcgStatus st = pcg_outer_iteration(m.sys(), c, w, call_of(1, 1), err);
    ASSERT_TRUE(st.converged) << npcond;
    EXPECT_LE(std::fabs(st.bigh), 1.0e-4f);
    EXPECT_LE(std::fabs(st.bigr), 1.0e-3f);
    EXPECT_LE(max_residual(m), 1.0e-3 * 1.05) << npcond;
    expect_heads(m, want, 5.0e-3, "single call");
  }
}

// A transient system whose residual at the starting heads is large (a well
// of 2000 in the middle, storage everywhere): were it rounded to single
// precision from iteration to iteration, the carried residual would drift
// from the true one by far more than a closure of 1e-7.
Model drifting_model(int ncol, int nrow, int nlay, unsigned seed) {
  Model m = random_model(ncol, nrow, nlay, seed);
  for (std::size_t n = 0; n < m.size(); ++n)
    if (m.ibound[n] > 0) {
      m.diag[n] = -0.01;
      m.rhs[n] = m.diag[n] * m.hnew[n];
    }
  m.rhs[m.at((ncol + 1) / 2, (nrow + 1) / 2, (nlay + 1) / 2)] += 2000.0;
  return m;
}

TEST_F(PcgTest, SmallResidualClosureHoldsAtTheTrueResidualWithoutStartingAgain) {
  // MXITER = 1 down to a residual closure far below the drift of a residual
  // carried in single precision: the call converges at the true residual,
  // formed from the heads at closure, and the largest residual listed never
  // jumps back up to the drift (as it does when the iterations start again
  // once the true residual fails the closure test).
  struct Case {
    int ncol, nrow, nlay, npcond;
    float relax;
  };
  for (const Case cs : {Case{24, 20, 6, 1, 0.97f}, Case{60, 50, 1, 1, 1.0f}, Case{24, 20, 6, 0, 1.0f},
                        Case{24, 20, 6, 2, 1.0f}}) {
    const std::string name = std::to_string(cs.ncol) + "x" + std::to_string(cs.nrow) + "x" +
                             std::to_string(cs.nlay) + " NPCOND " + std::to_string(cs.npcond);
    Model m = drifting_model(cs.ncol, cs.nrow, cs.nlay, 21u + cs.nlay);
    const double start = max_residual(m);
    ASSERT_GT(start, 1000.0) << name;
    const float rclose = 1.0e-7f;
    PcgControls c = controls(cs.npcond, 3000, 1.0e-3f, rclose);
    c.RELAX = cs.relax;
    PcgWork w = work_for(m, c, 1);
    const PcgStatus st = pcg_solve(m.sys(), c, w, call_of(1, 1, 0));
    ASSERT_FALSE(st.failed()) << name;
    ASSERT_TRUE(st.converged) << name;
    EXPECT_LE(std::fabs(st.bigr), rclose) << name;
    // (Scaled mode hands the conductances back rounded from the scaling, a
    // system other than the one solved.)
    if (cs.npcond != 2) {
      EXPECT_LE(max_residual(m), rclose * (1.0 + 1.0e-6)) << name << ": true residual";
    }
    EXPECT_GE(st.replacements, 1) << name << ": formed from the heads at closure";
    // The record of the largest residuals: after it has come within 10
    // times the closure, it never again exceeds 100 times the closure.
    bool near = false;
    for (int e = 1; e <= st.iterations; ++e) {
      const double r = std::fabs(w.PCGMAXRES(e));
      if (near) {
        EXPECT_LE(r, 100.0 * rclose) << name << " iteration " << e << " of " << st.iterations;
      }
      near = near || r <= 10.0 * rclose;
    }
  }
}

TEST_F(PcgTest, HeadsAreTheSameFromRunToRun) {
  // The same system solved twice, in fresh and in reused work arrays, gives
  // the same heads to the last bit, and the same iterations, whatever the
  // residual was formed from.
  for (int npcond : {1, 2}) {
    const Model m0 = drifting_model(24, 20, 6, 5u);
    PcgControls c = controls(npcond, 3000, 1.0e-3f, 1.0e-7f);
    PcgWork w = work_for(m0, c, 1);
    Model a = m0, b = m0, d = m0;
    const PcgStatus sa = pcg_solve(a.sys(), c, w, call_of(1, 1, 0));
    const PcgStatus sb = pcg_solve(b.sys(), c, w, call_of(1, 1, 0));
    PcgWork fresh = work_for(m0, c, 1);
    const PcgStatus sd = pcg_solve(d.sys(), c, fresh, call_of(1, 1, 0));
    ASSERT_TRUE(sa.converged && sb.converged && sd.converged) << npcond;
    EXPECT_EQ(sa.iterations, sb.iterations) << npcond;
    EXPECT_EQ(sa.iterations, sd.iterations) << npcond;
    EXPECT_EQ(sa.replacements, sb.replacements) << npcond;
    EXPECT_TRUE(std::equal(a.hnew.begin(), a.hnew.end(), b.hnew.begin())) << npcond;
    EXPECT_TRUE(std::equal(a.hnew.begin(), a.hnew.end(), d.hnew.begin())) << npcond;
  }
}

TEST_F(PcgTest, VectorsHoldingOutputBetweenCallsGiveTheSameHeadsAndFile) {
  // Between calls the work vectors hold output on its way to the disk (the
  // writer held: a slow disk).  The next call takes them back first: its
  // heads are those of fresh work arrays to the last bit, and the file is
  // the bytes written.  A work array is moved, never assigned over.
  static_assert(std::is_move_constructible_v<PcgWork> && !std::is_move_assignable_v<PcgWork>);
  if (!background_writes_enabled()) GTEST_SKIP() << "binary writes are synchronous here (PELAGOR_SYNC_WRITES)";
  for (int npcond : {1, 2}) {
    SCOPED_TRACE(npcond);
    const Model m0 = drifting_model(128, 128, 4, 7u);
    PcgControls c = controls(npcond, 3000, 1.0e-3f, 1.0e-7f);
    PcgWork w = work_for(m0, c, 1);
    Model a = m0, b = m0, d = m0;
    ASSERT_TRUE(pcg_solve(a.sys(), c, w, call_of(1, 1, 0)).converged);
    ASSERT_TRUE(w.lent.lent());
    OpenResult r = units().open(31, dir.file("held.bin"), FileStatus::Replace, FileForm::Binary, FileAction::Write);
    ASSERT_TRUE(r.unit) << r.error;
    std::string bytes(3 << 20, '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(k * 2654435761u >> 24 | 1);
    WriterHeld held;
    r.unit->write_bytes(bytes.data(), bytes.size());
    const PcgStatus sb = pcg_solve(b.sys(), c, w, call_of(1, 1, 0));
    held.let_go();
    PcgWork fresh = work_for(m0, c, 1);
    const PcgStatus sd = pcg_solve(d.sys(), c, fresh, call_of(1, 1, 0));
    ASSERT_TRUE(sb.converged && sd.converged);
    EXPECT_EQ(sb.iterations, sd.iterations);
    EXPECT_TRUE(std::equal(b.hnew.begin(), b.hnew.end(), d.hnew.begin())) << "heads differ from fresh work arrays";
    EXPECT_TRUE(std::equal(a.hnew.begin(), a.hnew.end(), d.hnew.begin()));
    units().close(31);
    EXPECT_TRUE(dir.read("held.bin") == bytes) << "the file differs from the bytes written";
  }
}

TEST_F(PcgTest, EachWorkVectorIsTakenBackBeforeTheCallFirstWritesIt) {
  // The vectors are taken back one by one as the call comes to them, and
  // output still queued in one moves to the pool's own buffers.  With room
  // there for all of it, the writer held all through the call and the call
  // never waiting for it, the output stays queued in memory through the
  // call: a vector the call wrote before taking it back would show in the
  // file.
  if (!background_writes_enabled()) GTEST_SKIP() << "binary writes are synchronous here (PELAGOR_SYNC_WRITES)";
  const std::vector<char> ballast = pool_sized_for_held_output();
  for (int npcond : {1, 2}) {
    SCOPED_TRACE(npcond);
    const Model m0 = drifting_model(128, 128, 4, 7u);
    PcgControls c = controls(npcond, 3000, 1.0e-3f, 1.0e-7f);
    PcgWork w = work_for(m0, c, 1);
    Model a = m0, b = m0;
    ASSERT_TRUE(pcg_solve(a.sys(), c, w, call_of(1, 1, 0)).converged);
    const HeldCall h = solve_with_writer_held(b, c, w, call_of(1, 1, 0));
    ASSERT_TRUE(h.room);
    ASSERT_TRUE(h.st.converged);
    EXPECT_FALSE(h.waited) << "the call waited for the writer: the output was not held through it";
    EXPECT_TRUE(std::equal(a.hnew.begin(), a.hnew.end(), b.hnew.begin())) << "heads differ from the first call's";
    EXPECT_TRUE(h.file_same) << "the file differs from the bytes written";
  }
}

TEST_F(PcgTest, ACallThatEndsEarlyUsesNoWorkVectorStillLent) {
  // As above, the writer held through a call with room in the pool for all
  // the output queued in the lent vectors, but the call ends before its
  // last stage: bad input at the assembly, an exact start, a scaling or a
  // factor that fails, a call that does not converge, an outer iteration
  // of several.  A vector it used before taking it back would show in the
  // file; the heads of the call are those of the same call with nothing
  // lent.
  if (!background_writes_enabled()) GTEST_SKIP() << "binary writes are synchronous here (PELAGOR_SYNC_WRITES)";
  const std::vector<char> ballast = pool_sized_for_held_output();
  struct Case {
    const char* name;
    int npcond, iter1, mxiter, ihcofadd;
    void (*damage)(Model&);
    SolveFailure failure;
    bool converged;
  };
  const Case cases[] = {
      {"a head not a number", 1, 3000, 1, 0, [](Model& m) { m.hnew[m.at(5, 6, 2)] = std::nan(""); },
       SolveFailure::not_finite, false},
      {"a head not a number, scaled", 2, 3000, 1, 0, [](Model& m) { m.hnew[m.at(5, 6, 2)] = std::nan(""); },
       SolveFailure::not_finite, false},
      {"an exact start", 1, 3000, 1, 1,
       [](Model& m) {
         for (std::size_t n = 0; n < m.size(); ++n) m.hnew[n] = 7.0, m.diag[n] = 0.0, m.rhs[n] = 0.0;
       },
       SolveFailure::none, true},
      {"an exact start, scaled", 2, 3000, 1, 1,
       [](Model& m) {
         for (std::size_t n = 0; n < m.size(); ++n) m.hnew[n] = 7.0, m.diag[n] = 0.0, m.rhs[n] = 0.0;
       },
       SolveFailure::none, true},
      {"a diagonal that is not negative, scaled", 2, 3000, 1, 0, [](Model& m) { m.diag[m.at(40, 30, 3)] = 50.0; },
       SolveFailure::scaling, false},
      {"an indefinite matrix", 1, 3000, 1, 0, [](Model& m) { m.diag[m.at(40, 30, 3)] = 50.0; },
       SolveFailure::factorization, false},
      {"a right-hand side not finite after the factor", 1, 3000, 1, 0,
       [](Model& m) { m.rhs[m.at(40, 30, 3)] = std::numeric_limits<double>::infinity(); }, SolveFailure::not_finite,
       false},
      {"too few iterations", 1, 3, 1, 0, [](Model&) {}, SolveFailure::none, false},
      {"too few iterations, scaled", 2, 3, 1, 0, [](Model&) {}, SolveFailure::none, false},
      {"an outer iteration of several", 1, 30, 3, 0, [](Model&) {}, SolveFailure::none, false},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    const Model m0 = drifting_model(128, 128, 4, 7u);
    PcgControls c = controls(cs.npcond, cs.iter1, 1.0e-3f, 1.0e-7f);
    c.IHCOFADD = cs.ihcofadd;
    PcgWork w = work_for(m0, c, cs.mxiter);
    Model a = m0;
    ASSERT_TRUE(pcg_solve(a.sys(), c, w, call_of(1, 1, 0)).converged || cs.iter1 < 30 || cs.mxiter > 1);
    Model b = m0, want = m0;
    cs.damage(b);
    cs.damage(want);
    {
      PcgControls c2 = c;
      PcgWork fresh = work_for(m0, c2, cs.mxiter);
      (void)pcg_solve(want.sys(), c2, fresh, call_of(1, cs.mxiter, 0));
    }
    const HeldCall h = solve_with_writer_held(b, c, w, call_of(1, cs.mxiter, 0));
    ASSERT_TRUE(h.room);
    EXPECT_EQ(h.st.converged, cs.converged);
    EXPECT_EQ(h.st.failure, cs.failure);
    EXPECT_FALSE(h.waited) << "the call waited for the writer: the output was not held through it";
    EXPECT_TRUE(std::equal(want.hnew.begin(), want.hnew.end(), b.hnew.begin(),
                           [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); }))
        << "heads differ from those of the call with nothing lent";
    EXPECT_TRUE(h.file_same) << "the file differs from the bytes written";
  }
}

TEST_F(PcgTest, OuterIterationsReachASmallResidualClosure) {
  // MXITER > 1: each call stops at its inner closure; with the residual
  // formed from the heads during the iterations, that closure is one the
  // next call's residual (formed from the heads at assembly) also meets,
  // so the second call converges.
  Model m = drifting_model(24, 20, 6, 9u);
  PcgControls c = controls(1, 3000, 1.0e-3f, 1.0e-7f);
  c.RELAX = 0.97f;
  const int mxiter = 10;
  PcgWork w = work_for(m, c, mxiter);
  int calls = 0;
  const PcgStatus st = kernel_outer(m, c, w, mxiter, calls);
  EXPECT_TRUE(st.converged);
  EXPECT_EQ(calls, 2);
  EXPECT_LE(max_residual(m), 1.0e-7 * (1.0 + 1.0e-6));
}

TEST_F(PcgTest, ReportedMaximaAreThoseOfTheHeads) {
  // The largest change reported for a call of k inner iterations is the
  // largest difference of the heads after k and after k - 1 iterations, and
  // the largest residual is that of the heads left, in head units also when
  // the system is scaled (conductances of 100 and more: scale factors of 20).
  for (int npcond : {1, 2}) {
    Model m0 = random_model(8, 6, 2, 14u);
    for (std::size_t n = 0; n < m0.size(); ++n) {
      m0.cr[n] *= 100.0f;
      m0.cc[n] *= 100.0f;
      m0.cv[n] *= 100.0f;
    }
    const int k = 4;
    Model before = m0, after = m0;
    int err = 0;
    PcgControls c1 = controls(npcond, k - 1, 1.0e-30f, 1.0e-30f);
    PcgWork w1 = work_for(before, c1, 1);
    pcg_outer_iteration(before.sys(), c1, w1, call_of(1, 1), err);
    PcgControls c2 = controls(npcond, k, 1.0e-30f, 1.0e-30f);
    PcgWork w2 = work_for(after, c2, 1);
    const PcgStatus st = pcg_outer_iteration(after.sys(), c2, w2, call_of(1, 1), err);
    double big = 0;
    std::size_t at = 0;
    for (std::size_t n = 0; n < m0.size(); ++n)
      if (std::fabs(after.hnew[n] - before.hnew[n]) > std::fabs(big)) {
        big = after.hnew[n] - before.hnew[n];
        at = n;
      }
    EXPECT_TRUE(test::close(st.bigh, big, 1.0e-9, 1.0e-5)) << npcond << ": " << st.bigh << " vs " << big;
    EXPECT_EQ(after.at(st.bigh_col, st.bigh_row, st.bigh_lay), at) << npcond;
    EXPECT_TRUE(test::close(std::fabs(st.bigr), max_residual(after), 1.0e-6, 1.0e-3))
        << npcond << ": " << st.bigr << " vs " << max_residual(after);
  }
}

TEST_F(PcgTest, EachCriterionAloneDecidesClosure) {
  // A loose head criterion leaves the residual to decide, and the other way
  // round; each converged call satisfies both, and tightening either one
  // takes more iterations.
  auto run = [&](float hclose, float rclose) {
    Model m = random_model(10, 8, 2, 5u);
    PcgControls c = controls(1, 500, hclose, rclose);
    PcgWork w = work_for(m, c, 1);
    int err = 0;
    const PcgStatus st = pcg_outer_iteration(m.sys(), c, w, call_of(1, 1), err);
    EXPECT_TRUE(st.converged);
    EXPECT_LE(std::fabs(st.bigh), hclose);
    EXPECT_LE(std::fabs(st.bigr), rclose);
    return st.iterations;
  };
  const int loose = run(1.0e3f, 1.0e3f);
  const int by_head = run(1.0e-6f, 1.0e3f);
  const int by_res = run(1.0e3f, 1.0e-6f);
  EXPECT_EQ(loose, 1);
  EXPECT_GT(by_head, 3);
  EXPECT_GT(by_res, 3);
  EXPECT_GE(run(1.0e-6f, 1.0e-6f), std::max(by_head, by_res));
}

TEST_F(PcgTest, TooFewIterationsIsNotConvergence) {
  for (int mxiter : {1, 3}) {
    Model m = random_model(10, 10, 3, 3u);
    PcgControls c = controls(1, 2, 1.0e-6f, 1.0e-6f);
    PcgWork w = work_for(m, c, mxiter);
    int calls = 0;
    const PcgStatus st = outer(m, c, w, mxiter, calls);
    EXPECT_FALSE(st.converged) << mxiter;
    EXPECT_EQ(calls, mxiter + 1) << mxiter;
    EXPECT_GT(std::fabs(st.bigh) > 1.0e-6f || std::fabs(st.bigr) > 1.0e-6f, 0);
  }
}

TEST_F(PcgTest, OuterIterationConvergesOnlyAtItsFirstInnerIteration) {
  Model m = random_model(8, 6, 2, 9u);
  PcgControls c = controls(1, 100, 1.0e-5f, 1.0e-5f);
  const int mxiter = 10;
  PcgWork w = work_for(m, c, mxiter);
  int err = 0;
  PcgStatus st = pcg_outer_iteration(m.sys(), c, w, call_of(1, mxiter), err);
  EXPECT_FALSE(st.converged);  // closes its inner iterations, no more
  EXPECT_GT(st.iterations, 1);
  const int first = st.iterations;
  st = pcg_outer_iteration(m.sys(), c, w, call_of(2, mxiter), err);
  EXPECT_TRUE(st.converged);
  EXPECT_EQ(st.iterations, 1);
  // The records of the time step: both calls, first-iteration flags, and
  // the count reset after the step's summary.
  EXPECT_EQ(w.PCGFIRSTIT(1), 1);
  EXPECT_EQ(w.PCGFIRSTIT(2), 0);
  EXPECT_EQ(w.PCGFIRSTIT(first + 1), 1);
  EXPECT_EQ(w.PCGITERTOT, 0);
}

TEST_F(PcgTest, DampingUsesTheFactorOfThePeriodKind) {
  // d = 0.5 in steady state: the first call moves the heads half-way to the
  // inner solution; a transient period uses DAMPPCGT = 1, no damping.
  for (int ssflag : {1, 0}) {
    Model m = random_model(8, 5, 2, 21u);
    const std::vector<double> h0 = m.hnew;
    const std::vector<double> want = direct(m);
    PcgControls c = controls(1, 300, 1.0e-7f, 1.0e-7f);
    c.DAMPPCG = 0.5f;
    c.DAMPPCGT = 1.0f;
    const int mxiter = 60;
    PcgWork w = work_for(m, c, mxiter);
    int err = 0;
    pcg_outer_iteration(m.sys(), c, w, call_of(1, mxiter, ssflag), err);
    const double f = ssflag ? 0.5 : 1.0;
    for (std::size_t n = 0; n < m.size(); ++n)
      EXPECT_NEAR(m.hnew[n], h0[n] + f * (want[n] - h0[n]), 1.0e-4) << "ssflag " << ssflag << " cell " << n + 1;
    int calls = 0;
    const PcgStatus st = outer(m, c, w, mxiter, calls, ssflag);
    EXPECT_TRUE(st.converged);
    expect_heads(m, want, 1.0e-5, "damped");
    // Converged at the damped heads: their residual meets the criterion.
    EXPECT_LE(max_residual(m), 1.0e-6);
  }
}

TEST_F(PcgTest, DampedConvergenceIsTestedAtTheDampedHeads) {
  // On a strip the factor is exact: the first inner iteration leaves no
  // residual at the undamped heads, but the damped heads are only half-way.
  // Convergence needs the residual at the heads the call leaves.
  Model m = random_model(15, 1, 1, 30u);
  PcgControls c = controls(1, 5, 1.0e3f, 1.0e-3f);
  c.DAMPPCG = c.DAMPPCGT = 0.5f;
  const int mxiter = 40;
  PcgWork w = work_for(m, c, mxiter);
  int calls = 0;
  const PcgStatus st = outer(m, c, w, mxiter, calls);
  ASSERT_TRUE(st.converged);
  EXPECT_GT(calls, 3);
  EXPECT_LE(max_residual(m), 1.0e-3 * 1.01);
}

TEST_F(PcgTest, SingleCallIsNotDampedAndTestsUndampedChanges) {
  // With MXITER = 1 the heads are not damped, so neither are the changes
  // tested: a strong damping factor must not let a large change pass.
  Model m = random_model(12, 9, 2, 2u);
  const std::vector<double> want = direct(m);
  PcgControls c = controls(1, 500, 1.0e-4f, 1.0e3f);
  c.DAMPPCG = c.DAMPPCGT = 0.01f;
  PcgWork w = work_for(m, c, 1);
  int err = 0;
  const PcgStatus st = pcg_outer_iteration(m.sys(), c, w, call_of(1, 1), err);
  ASSERT_TRUE(st.converged);
  EXPECT_LE(std::fabs(st.bigh), 1.0e-4f);
  EXPECT_GT(st.iterations, 5);
  expect_heads(m, want, 2.0e-3, "MXITER = 1");
  for (int e = 1; e <= st.iterations; ++e)
    if (e < st.iterations) { EXPECT_GT(std::fabs(w.PCGMAXDH(e)), 1.0e-4f) << "entry " << e; }
}

TEST_F(PcgTest, ScaledModeRestoresTheSystem) {
  Model m = random_model(6, 5, 3, 4u);
  for (std::size_t n = 0; n < m.size(); ++n) m.diag[n] -= 1.0e-3 * double(n % 7) / 3.0;  // not float-exact
  const Model entry = m;
  const std::vector<double> want = direct(m);
  PcgControls c = controls(2, 400, 1.0e-6f, 1.0e-6f);
  PcgWork w = work_for(m, c, 1);
  ASSERT_EQ(w.PCGHCOFSAVE.size(), m.size());
  int err = 0;
  const PcgStatus st = pcg_outer_iteration(m.sys(), c, w, call_of(1, 1), err);
  EXPECT_TRUE(st.converged);
  for (std::size_t n = 0; n < m.size(); ++n) {
    EXPECT_EQ(m.diag[n], double(static_cast<float>(entry.diag[n]))) << n;
    EXPECT_TRUE(test::close(m.cr[n], entry.cr[n], 0.0, 1.0e-6)) << n;
    EXPECT_TRUE(test::close(m.cc[n], entry.cc[n], 0.0, 1.0e-6)) << n;
    EXPECT_TRUE(test::close(m.cv[n], entry.cv[n], 0.0, 1.0e-6)) << n;
    if (m.ibound[n] < 0) { EXPECT_EQ(m.hnew[n], entry.hnew[n]) << "specified head " << n; }
  }
  expect_heads(m, want, 1.0e-3, "scaled");
}

TEST_F(PcgTest, WorkArraysOfNoFlowCellsMayHoldAnything) {
  // The shared work array comes in with anything in it, NaN included: the
  // no-flow and eliminated cells must not carry it into the solution.
  for (int npcond : {1, 2}) {
    Model m = random_model(6, 5, 2, 8u);
    m.ibound[m.at(3, 3, 1)] = 0;
    m.ibound[m.at(4, 2, 2)] = 0;
    // an isolated active cell: every face 0
    const std::size_t iso = m.at(5, 5, 2);
    m.cr[iso] = m.cr[iso - 1] = m.cc[iso - 6] = m.cv[iso - 30] = 0.0f;
    m.diag[iso] = 0.0;
    std::fill(m.buff.begin(), m.buff.end(), std::numeric_limits<float>::quiet_NaN());
    Model ref = m;
    ref.ibound[iso] = 0;
    const std::vector<double> want = direct(ref);
    PcgControls c = controls(npcond, 400, 1.0e-6f, 1.0e-6f);
    PcgWork w = work_for(m, c, 20);
    int calls = 0;
    const PcgStatus st = outer(m, c, w, 20, calls);
    EXPECT_TRUE(st.converged);
    EXPECT_EQ(m.ibound[iso], 0);
    EXPECT_EQ(m.hnew[iso], double(1.0e30f));
    for (std::size_t n = 0; n < m.size(); ++n)
      if (n != iso && m.ibound[n] != 0) { EXPECT_NEAR(m.hnew[n], want[n], 2.0e-5) << npcond << " cell " << n + 1; }
  }
}

TEST_F(PcgTest, IsolatedCellsAndIhcofadd) {
  // A cell with no faces and DIAGCOEF -0.5: eliminated with IHCOFADD = 0,
  // solved from its own terms with IHCOFADD = 1.  A connected cell whose
  // conductances sum to -DIAGCOEF is never eliminated.
  for (int ihcofadd : {0, 1}) {
    Model m(4, 1, 1);
    m.ibound = {-1, 1, 1, 1};
    m.hnew = {3.0, 0.0, 0.0, 0.0};
    m.cr = {2.0f, 0.0f, 0.0f, 0.0f};  // cell 2 connected to the specified head only
    m.diag = {0.0, -2.0, 0.0, -0.5};   // cell 3: nothing at all; cell 4: only its own term
    m.rhs = {0.0, -4.0, 0.0, -1.0};
    PcgControls c = controls(1, 50, 1.0e-6f, 1.0e-6f);
    c.IHCOFADD = ihcofadd;
    PcgWork w = work_for(m, c, 1);
    int err = 0;
    const PcgStatus st = pcg_outer_iteration(m.sys(), c, w, call_of(1, 1), err);
    EXPECT_TRUE(st.converged);
    EXPECT_EQ(m.ibound[2], 0);
    EXPECT_EQ(m.hnew[2], double(1.0e30f));
    EXPECT_EQ(m.ibound[1], 1) << ihcofadd;
    EXPECT_NEAR(m.hnew[1], 2.5, 1.0e-6);  // 2 (3 - h) - 2 h = -4
    if (ihcofadd == 0) {
      EXPECT_EQ(st.eliminated, 2);
      EXPECT_EQ(m.ibound[3], 0);
    } else {
      EXPECT_EQ(st.eliminated, 1);
      EXPECT_EQ(m.ibound[3], 1);
      EXPECT_NEAR(m.hnew[3], 2.0, 1.0e-6);
    }
  }
  const std::string l = listing();
  EXPECT_NE(l.find("\n ISOLATED CELL IS BEING ELIMINATED (LAYER,ROW,COL):     1     1     3 (PCG7AP)\n"),
            std::string::npos)
      << l;
}

TEST_F(PcgTest, ExactStartingHeads) {
  // Heads that already solve the system: IHCOFADD gives the exact-start
  // line; without it the call converges at its first iteration with zero
  // changes located at the first active cell (MXITER = 1 included, where a
  // zero step is no failure).
  auto exact = [] {
    Model m(5, 1, 1);
    m.ibound = {-1, 1, 1, 1, -1};
    m.hnew = {4.0, 3.0, 2.0, 1.0, 0.0};
    m.cr = {1.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    return m;
  };
  {
    Model m = exact();
    PcgControls c = controls(1, 20, 1.0e-6f, 1.0e-6f);
    c.IHCOFADD = 1;
    m.ibound[0] = m.ibound[4] = 1;  // every residual 0, the ends included
    m.diag = {-1.0, 0.0, 0.0, 0.0, -1.0};
    m.rhs = {-5.0, 0.0, 0.0, 0.0, 1.0};
    PcgWork w = work_for(m, c, 1);
    int err = 0;
    const PcgStatus st = pcg_outer_iteration(m.sys(), c, w, call_of(1, 1), err);
    EXPECT_TRUE(st.converged);
    EXPECT_TRUE(st.exact_start);
    EXPECT_EQ(m.hnew[2], 2.0);
  }
  for (int mxiter : {1, 4}) {
    Model m = exact();
    PcgControls c = controls(1, 20, 1.0e-6f, 1.0e-6f);
    PcgWork w = work_for(m, c, mxiter);
    int err = 0;
    const PcgStatus st = pcg_outer_iteration(m.sys(), c, w, call_of(1, mxiter), err);
    EXPECT_TRUE(st.converged) << mxiter;
    EXPECT_EQ(st.iterations, 1);
    EXPECT_EQ(st.bigh, 0.0f);
    EXPECT_EQ(st.bigh_col, 2);
    EXPECT_EQ(st.bigr_col, 2);
    EXPECT_EQ(w.PCGMAXDHLOC(3, 1), 2);
    EXPECT_EQ(m.hnew[1], 3.0);
  }
  EXPECT_TRUE(has_line(listing(), " INITIAL HNEW IS AN EXACT SOLUTION."));
}

TEST_F(PcgTest, IndefiniteMatrixStopsTheRun) {
  Model m = random_model(5, 4, 1, 1u);
  m.diag[m.at(3, 2, 1)] = 50.0;  // a source term growing with head: the pivot changes sign
  PcgControls c = controls(1, 50, 1.0e-6f, 1.0e-6f);
  PcgWork w = work_for(m, c, 1);
  int err = 0;
  try {
    pcg_outer_iteration(m.sys(), c, w, call_of(1, 1), err);
    ADD_FAILURE() << "the run did not stop";
  } catch (const RunStop& s) {
    EXPECT_NE(s.status, 0);
  }
  EXPECT_EQ(err, 1);
  EXPECT_NE(listing().find("\n MATRIX IS SEVERELY NON-DIAGONALLY DOMINANT.  CHECK INPUT FILES.\n"
                           " -- STOP EXECUTION (PCG7AP)\n"),
            std::string::npos);
}

// ---- the kernel on systems of its own, and its failures -----------------------------

TEST_F(PcgTest, KernelSolvesAOneLayerSystemOfItsOwn) {
  // A one-layer system as the seawater-interface package builds for a zeta
  // surface: no specified heads, a diagonal term in every cell, IHCOFADD on,
  // its own work arrays and controls, up to MXITER calls stopping at the
  // first that converges.  Cells with flag 0 take no part; a cell with no
  // faces and no diagonal term is taken out with the caller's DRYHEAD.
  Model m(7, 5, 1);
  std::mt19937 gen(99u);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 1; i <= m.nrow; ++i)
    for (int j = 1; j <= m.ncol; ++j) {
      const std::size_t n = m.at(j, i, 1);
      if (j < m.ncol) m.cr[n] = static_cast<float>(0.5 + u(gen));
      if (i < m.nrow) m.cc[n] = static_cast<float>(0.5 + u(gen));
      m.diag[n] = -0.2 - 0.3 * u(gen);
      m.rhs[n] = m.diag[n] * (2.0 + u(gen)) + 0.1 * (u(gen) - 0.5);
      m.hnew[n] = 1.0;
    }
  m.ibound[m.at(4, 3, 1)] = 0;  // faces left in place by the caller
  const std::size_t lone = m.at(7, 5, 1);
  m.cr[lone - 1] = m.cc[lone - m.ncol] = 0.0f;
  m.diag[lone] = m.rhs[lone] = 0.0;
  Model ref = m;
  ref.ibound[lone] = 0;
  const std::vector<double> want = direct(ref);
  for (int npcond : {1, 2}) {
    Model s = m;
    PcgControls c = controls(npcond, 60, 1.0e-7f, 1.0e-7f);
    c.IHCOFADD = 1;
    const int mxiter = 8;
    PcgWork w = work_for(s, c, mxiter);
    PcgStatus st;
    int calls = 0;
    for (calls = 1; calls <= mxiter; ++calls) {
      PcgCall call = call_of(calls, mxiter);
      call.DRYHEAD = -777.0f;
      st = pcg_solve(s.sys(), c, w, call);
      ASSERT_FALSE(st.failed()) << npcond;
      if (st.converged) break;
    }
    EXPECT_TRUE(st.converged) << npcond;
    EXPECT_EQ(st.eliminated, calls == 1 ? 1 : 0) << npcond;  // the first call took it out
    EXPECT_EQ(s.ibound[lone], 0);
    EXPECT_EQ(s.hnew[lone], -777.0);
    EXPECT_EQ(s.hnew[m.at(4, 3, 1)], 1.0);
    for (std::size_t n = 0; n < s.size(); ++n) {
      if (n == lone || s.ibound[n] == 0) continue;
      EXPECT_TRUE(test::close(s.hnew[n], want[n], 1.0e-5, 1.0e-6))
          << "NPCOND " << npcond << " cell " << n + 1 << ": " << s.hnew[n] << ", direct solve " << want[n];
    }
  }
}

TEST_F(PcgTest, FailuresComeBackInTheStatusWithoutStopping) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct F {
    const char* name;
    int npcond, iter1;
    void (*damage)(Model&, double, float);
    SolveFailure failure;
    SolveCell cell;
    NonFinite what;
  };
  const F cases[] = {
      {"indefinite matrix, incomplete Cholesky", 1, 50, [](Model& m, double, float) { m.diag[m.at(3, 2, 1)] = 50.0; },
       SolveFailure::factorization, {0, 0, 0}, NonFinite::head},
      {"diagonal not negative, scaled", 2, 50, [](Model& m, double, float) { m.diag[m.at(3, 2, 1)] = 50.0; },
       SolveFailure::scaling, {1, 2, 3}, NonFinite::head},
      {"NaN head", 1, 50, [](Model& m, double v, float) { m.hnew[m.at(4, 3, 1)] = v; }, SolveFailure::not_finite,
       {1, 3, 4}, NonFinite::head},
      {"NaN specified head", 2, 50, [](Model& m, double v, float) { m.hnew[m.at(1, 2, 1)] = v; },
       SolveFailure::not_finite, {1, 2, 1}, NonFinite::head},
      {"NaN right-hand side", 1, 50, [](Model& m, double v, float) { m.rhs[m.at(2, 2, 1)] = v; },
       SolveFailure::not_finite, {1, 2, 2}, NonFinite::residual},
      {"NaN diagonal, scaled", 2, 50, [](Model& m, double v, float) { m.diag[m.at(2, 3, 1)] = v; },
       SolveFailure::not_finite, {1, 3, 2}, NonFinite::residual},
      {"infinite conductance", 1, 50, [](Model& m, double, float f) { m.cr[m.at(2, 3, 1)] = f; },
       SolveFailure::not_finite, {1, 3, 2}, NonFinite::residual},
      {"no convergence", 1, 2, [](Model&, double, float) {}, SolveFailure::none, {0, 0, 0}, NonFinite::head},
  };
  for (const F& f : cases) {
    SCOPED_TRACE(f.name);
    Model m = random_model(5, 4, 1, 1u);
    f.damage(m, nan, inf);
    const Model entry = m;
    PcgControls c = controls(f.npcond, f.iter1, 1.0e-30f, 1.0e-30f);
    PcgWork w = work_for(m, c, 1);
    const PcgStatus st = pcg_solve(m.sys(), c, w, call_of(1, 1));
    EXPECT_FALSE(st.converged);
    EXPECT_EQ(st.failure, f.failure);
    EXPECT_EQ(st.failed_cell.lay, f.cell.lay);
    EXPECT_EQ(st.failed_cell.row, f.cell.row);
    EXPECT_EQ(st.failed_cell.col, f.cell.col);
    if (f.failure == SolveFailure::not_finite) {
      EXPECT_EQ(st.non_finite, f.what);
      EXPECT_FALSE(std::isfinite(st.failed_value));
      EXPECT_EQ(st.failed_iteration, 0);  // found in the set-up
    }
    if (f.npcond == 2)  // the system is unscaled and DIAGCOEF restored on the way out
      for (std::size_t n = 0; n < m.size(); ++n)
        if (std::isfinite(entry.diag[n]) && m.ibound[n] != 0) {
          EXPECT_EQ(m.diag[n], double(static_cast<float>(entry.diag[n]))) << n;
          EXPECT_TRUE(test::close(m.cr[n], entry.cr[n], 0.0, 1.0e-6)) << n;
        }
  }
  // Nothing was written but what a call writes anyway: no stop, no message.
  const std::string l = listing();
  EXPECT_EQ(l.find("STOP"), std::string::npos) << l;
  EXPECT_EQ(l.find("not a finite number"), std::string::npos) << l;
}

TEST_F(PcgTest, OverflowDuringTheIterationsIsNeverConvergence) {
  // Right-hand sides near the largest single-precision number: the residual
  // at entry is finite, and the first iteration makes a change too large for
  // the single-precision maxima.  The kernel reports the iteration and the
  // cell.
  for (int mxiter : {1, 3}) {
    Model m = random_model(6, 5, 2, 3u);
    for (std::size_t n = 0; n < m.size(); ++n) m.rhs[n] = (n % 2 ? 1.0 : -1.0) * 3.0e38;
    PcgControls c = controls(1, 200, 1.0e-6f, 1.0e-6f);
    PcgWork w = work_for(m, c, mxiter);
    const PcgStatus st = pcg_solve(m.sys(), c, w, call_of(1, mxiter));
    EXPECT_FALSE(st.converged) << mxiter;
    EXPECT_EQ(st.failure, SolveFailure::not_finite) << mxiter;
    EXPECT_GE(st.failed_iteration, 1) << mxiter;
    EXPECT_GE(st.failed_cell.lay, 1) << mxiter;
  }
}

TEST_F(PcgTest, PackageRoutineStopsWithTheMessageOfEachFailure) {
  // The package routine writes the failure's text (the solver's own for
  // those the method knows, one naming the period, step, iterations and
  // cell for a value that is not finite), sets SOLVEERR and stops; no
  // summary is written for the failed call.
  struct S {
    int npcond;
    void (*damage)(Model&);
    const char* text;
  };
  const S cases[] = {
      {2, [](Model& m) { m.diag[m.at(3, 2, 1)] = 50.0; },
       "\n THE MATRIX CANNOT BE SCALED: THE DIAGONAL IS NOT NEGATIVE AT (LAYER,ROW,COL):     1     2     3\n"
       " CHECK INPUT FILES. -- STOP EXECUTION (PCG7AP)\n"},
      {1, [](Model& m) { m.hnew[m.at(4, 3, 1)] = std::numeric_limits<double>::quiet_NaN(); },
       " \n PCG7AP: the head of cell (layer 1, row 3, column 4) is not a finite number (nan) in stress period 2, "
       "time step 3, outer iteration 1, before the first inner iteration; check the input values of that cell and "
       "its neighbours\n"},
      {1, [](Model& m) { m.cr[m.at(2, 3, 1)] = std::numeric_limits<float>::infinity(); },
       " \n PCG7AP: the residual of cell (layer 1, row 3, column 2) is not a finite number"},
  };
  for (const S& s : cases) {
    SCOPED_TRACE(s.text);
    units().close_all();
    ASSERT_NE(units().open(kList, dir.file("out.lst"), FileStatus::Replace, FileForm::Formatted, FileAction::Write).unit,
              nullptr);
    Model m = random_model(5, 4, 1, 1u);
    s.damage(m);
    PcgControls c = controls(s.npcond, 50, 1.0e-6f, 1.0e-6f);
    c.PCGPRTMODE = 0;
    PcgWork w = work_for(m, c, 1);
    PcgCall call = call_of(1, 1);
    call.KPER = 2;
    call.KSTP = 3;
    int err = 0;
    try {
      pcg_outer_iteration(m.sys(), c, w, call, err);
      ADD_FAILURE() << "the run did not stop";
    } catch (const RunStop& r) {
      EXPECT_NE(r.status, 0);
    }
    EXPECT_EQ(err, 1);
    const std::string l = listing();
    EXPECT_NE(l.find(s.text), std::string::npos) << l;
    EXPECT_EQ(l.find("CALLS TO PCG ROUTINE"), std::string::npos) << l;
  }
}

TEST(PcgRun, ValuesThatAreNotFiniteStopTheRunNamingTheCell) {
  // Whole runs whose system holds values beyond single precision: the run
  // stops with the message and a non-zero status instead of saving heads
  // that are not numbers.  A transmissivity of 1e38 gives conductances past
  // the range, which the flow package refuses where it makes them, naming
  // the cells and the value; a starting head of -1e38 reaches the solve.
  struct W {
    const char* name;
    double T;
    double strt;
    std::vector<std::string> words;  // of the message line
  };
  for (const W& c :
       {W{"transmissivity 1e38", 1.0e38, 5.0,
          {"BCF6: the conductance between layer 1, row 1, column 1 and layer 1, row 1, column 2",
           "TRANSMIS. ALONG ROWS", "got 1e+38 and 1e+38"}},
        W{"starting head -1e38", 100.0, -1.0e38,
          {"(layer 1, row 1, column 3)", "stress period 1, time step 1, outer iteration 1"}}}) {
    SCOPED_TRACE(c.name);
    test::TestModel m;
    m.grid = {1, 3, 4, 10.0, 10.0, 10.0, {0.0}};
    m.T = c.T;
    m.ibound.assign(12, 1);
    m.ibound[m.at(1, 1)] = m.ibound[m.at(1, 2)] = m.ibound[m.at(1, 3)] = -1;
    m.strt.assign(12, 5.0);
    if (c.strt != 5.0) m.strt[m.at(3, 2)] = c.strt;
    const auto r = m.run();
    EXPECT_NE(r.status, 0) << r.out;
    const std::string l = m.listing();
    const std::string line = test::find_line(l, "is not a finite number");
    for (const std::string& w : c.words) EXPECT_NE(line.find(w), std::string::npos) << w << "\n" << l;
    EXPECT_NE(r.err.find("is not a finite number"), std::string::npos) << r.err;
  }
}

// ---- printout ---------------------------------------------------------------------

TEST_F(PcgTest, SummaryAndChangeTables) {
  Model m = random_model(6, 1, 1, 12u);
  PcgControls c = controls(2, 30, 1.0e-5f, 1.0e-5f);
  c.NBPOL = 2;
  c.PCGPRTMODE = 0;
  PcgWork w = work_for(m, c, 1);
  int err = 0;
  PcgCall call = call_of(1, 1);
  const PcgStatus st = pcg_outer_iteration(m.sys(), c, w, call, err);
  ASSERT_TRUE(st.converged);
  const std::vector<std::string> l = test::lines_of(listing());
  ASSERT_GE(l.size(), 14u);
  EXPECT_EQ(l[0], " ");
  EXPECT_EQ(l[1], " ");
  EXPECT_EQ(l[2], "     1 CALLS TO PCG ROUTINE FOR TIME STEP   1 IN STRESS PERIOD    1");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%6d TOTAL ITERATIONS", st.iterations);
  EXPECT_EQ(l[3], buf);
  EXPECT_EQ(l[4], " ");
  EXPECT_EQ(l[5], " B OF THE POLYNOMIAL PRECONDITIONING METHOD:   0.2000E+01");
  EXPECT_EQ(l[6], " ");
  EXPECT_EQ(l[7], " MAXIMUM HEAD CHANGE FOR EACH ITERATION (1 INDICATES THE FIRST INNER ITERATION):");
  EXPECT_EQ(l[8], "");
  EXPECT_EQ(l[9], " " + std::string(5 * 0, ' ') +
                      "   HEAD CHANGE    HEAD CHANGE    HEAD CHANGE    HEAD CHANGE    HEAD CHANGE ");
  EXPECT_EQ(l[10], "   LAYER,ROW,COL  LAYER,ROW,COL  LAYER,ROW,COL  LAYER,ROW,COL  LAYER,ROW,COL");
  EXPECT_EQ(l[11], " " + std::string(75, '-'));
  EXPECT_EQ(l[12].substr(0, 3), "  1");  // the first entry is the call's first iteration
  EXPECT_EQ(l[13].substr(0, 16), "   (  1,  1,  " + std::to_string(w.PCGMAXDHLOC(3, 1)) + ")");
  // Groups of five, the last one shorter and without a dangling field.
  const int groups = (st.iterations + 4) / 5;
  const std::string& last_loc = l[13 + 2 * (groups - 1)];
  EXPECT_EQ(last_loc.size(), 1u + 15u * ((st.iterations - 1) % 5 + 1)) << last_loc;
}

TEST_F(PcgTest, PrintModes) {
  // Mode 2: nothing, not even for a failed step.  Mode 3: the full tables
  // only for a step that fails.  Mode 1: summary lines only.
  struct P {
    int mode;
    int iter1;
    bool summary, table;
  };
  for (const P p : {P{2, 2, false, false}, P{3, 2, false, true}, P{3, 100, false, false}, P{1, 2, true, false}}) {
    units().close_all();
    ASSERT_NE(units().open(kList, dir.file("out.lst"), FileStatus::Replace, FileForm::Formatted, FileAction::Write).unit,
              nullptr);
    Model m = random_model(6, 4, 1, 6u);
    PcgControls c = controls(1, p.iter1, 1.0e-6f, 1.0e-6f);
    c.PCGPRTMODE = p.mode;
    PcgWork w = work_for(m, c, 1);
    int err = 0;
    pcg_outer_iteration(m.sys(), c, w, call_of(1, 1), err);
    const std::string l = listing();
    EXPECT_EQ(l.find("CALLS TO PCG ROUTINE") != std::string::npos, p.summary) << p.mode;
    EXPECT_EQ(l.find("MAXIMUM HEAD CHANGE FOR EACH ITERATION") != std::string::npos, p.table) << p.mode << l;
  }
}

TEST_F(PcgTest, NegativePrintModeListsTheLastIter1Entries) {
  // Three calls of two inner iterations that never close: the summary of the
  // step counts six iterations and the tables hold entries 5 and 6 only.
  Model m = random_model(6, 4, 1, 6u);
  PcgControls c = controls(1, 2, 1.0e-30f, 1.0e-30f);
  c.PCGPRTMODE = -1;
  PcgWork w = work_for(m, c, 3);
  int calls = 0;
  const PcgStatus st = outer(m, c, w, 3, calls);
  ASSERT_FALSE(st.converged);
  const std::vector<std::string> l = test::lines_of(listing());
  auto sum = std::find(l.begin(), l.end(), "     3 CALLS TO PCG ROUTINE FOR TIME STEP   1 IN STRESS PERIOD    1");
  ASSERT_NE(sum, l.end()) << listing();
  EXPECT_EQ(*(sum + 1), "     6 TOTAL ITERATIONS");
  for (const char* title : {" MAXIMUM HEAD CHANGE FOR LAST ITER1 ITERATIONS", " MAXIMUM RESIDUAL FOR LAST ITER1 ITERATIONS"}) {
    SCOPED_TRACE(title);
    auto at = std::find(l.begin(), l.end(), title);
    ASSERT_NE(at, l.end()) << listing();
    ASSERT_LT(at + 7, l.end());
    EXPECT_EQ(*(at - 1), " ");
    EXPECT_EQ(*(at + 1), " (1 INDICATES THE FIRST INNER ITERATION):");
    EXPECT_EQ(*(at + 2), "");
    EXPECT_EQ(*(at + 5), " " + std::string(75, '-'));
    // Entry 5 opened the third call, entry 6 did not; one group of two.
    EXPECT_EQ((at + 6)->size(), 2u * 15u) << *(at + 6);
    EXPECT_EQ((at + 6)->substr(0, 3), "  1");
    EXPECT_EQ((at + 6)->substr(15, 3), "  0");
    EXPECT_EQ((at + 7)->size(), 1u + 2u * 15u) << *(at + 7);
  }
  EXPECT_EQ(listing().find("FOR EACH ITERATION"), std::string::npos);
}

TEST_F(PcgTest, WideGridUsesWideHeadTable) {
  Model m(1200, 1, 1);
  for (int j = 1; j < 1200; ++j) m.cr[j - 1] = 1.0f;
  m.ibound[0] = -1;
  m.hnew[0] = 1.0;
  PcgControls c = controls(1, 3, 1.0e-30f, 1.0e-30f);
  c.PCGPRTMODE = 0;
  PcgWork w = work_for(m, c, 1);
  int err = 0;
  pcg_outer_iteration(m.sys(), c, w, call_of(1, 1), err);
  const std::vector<std::string> l = test::lines_of(listing());
  auto at = std::find(l.begin(), l.end(), " MAXIMUM HEAD CHANGE FOR EACH ITERATION (1 INDICATES THE FIRST INNER ITERATION):");
  ASSERT_NE(at, l.end());
  EXPECT_EQ((at + 6)->size(), 1u + 19u * 3u) << *(at + 6);  // "  (" I3 "," I5 "," I5 ")"
  EXPECT_EQ((at + 6)->substr(0, 12), "   (  1,    ");
  auto res = std::find(l.begin(), l.end(), " MAXIMUM RESIDUAL FOR EACH ITERATION (1 INDICATES THE FIRST INNER ITERATION):");
  ASSERT_NE(res, l.end());
  EXPECT_EQ((res + 6)->substr(0, 8), "   (  1,");
  EXPECT_EQ((res + 6)->size(), 1u + 15u * 3u);
}

// ---- the PCG file and the package on the shared data ----------------------------------

class PcgInputTest : public PcgTest {
 protected:
  void SetUp() override {
    PcgTest::SetUp();
    create_shared_modules();
    ModelGlobal& g = gbl();
    g.NCOL = 4;
    g.NROW = 3;
    g.NLAY = 2;
    g.NCELLS = 24;
    g.LISTUNIT = kList;
  }
  void read(const std::string& text) {
    dir.write("model.pcg", text);
    ASSERT_NE(units().open(kPcg, dir.file("model.pcg"), FileStatus::Old, FileForm::Formatted, FileAction::Read).unit,
              nullptr);
    PCG7AR(kPcg, gbl().MXITER, 1);
  }
  std::string read_stops(const std::string& text) {
    try {
      read(text);
    } catch (const RunStop& s) {
      EXPECT_NE(s.status, 0);
      return listing();
    }
    ADD_FAILURE() << "the run did not stop: " << text;
    return listing();
  }
};

TEST_F(PcgInputTest, ReadsAndEchoes) {
  read("# a comment\n# another\n 50 30 1 1\n 0.001 0.01 0.98 2 0 1 -0.5\n"
       "   0.0\n");
  const PcgControls& c = pcg().ctl;
  EXPECT_EQ(gbl().MXITER, 50);
  EXPECT_EQ(c.ITER1, 30);
  EXPECT_EQ(c.NPCOND, 1);
  EXPECT_EQ(c.IHCOFADD, 1);
  EXPECT_FLOAT_EQ(c.PCGHDCLOSE, 0.001f);
  EXPECT_FLOAT_EQ(c.RCLOSE, 0.01f);
  EXPECT_FLOAT_EQ(c.RELAX, 0.98f);
  EXPECT_EQ(c.NBPOL, 2);
  EXPECT_EQ(c.PCGPRTINT, 999);
  EXPECT_EQ(c.PCGPRTMODE, 1);
  EXPECT_EQ(c.DAMPPCG, 0.5f);
  EXPECT_EQ(c.DAMPPCGT, 1.0f);
  EXPECT_EQ(pcg().work.PCGMAXDH.size(), 1500u);
  EXPECT_EQ(pcg().work.PCGMAXDHLOC.size(), 4500u);
  EXPECT_EQ(pcg().work.PCGHCOFSAVE.size(), 1u);
  EXPECT_EQ(pcg().work.PCGVEC.size(), 24u);
  const std::string l = listing();
  const std::vector<std::string> want = {
      " ",
      " PCG -- CONJUGATE-GRADIENT SOLUTION PACKAGE, VERSION 7, 5/2/2005",
      " # a comment",
      " # another",
      " MAXIMUM OF     50 CALLS OF SOLUTION ROUTINE",
      " MAXIMUM OF     30 INTERNAL ITERATIONS PER CALL TO SOLUTION ROUTINE",
      " MATRIX PRECONDITIONING TYPE :    1",
      " IHCOFADD option -- When an active cell is surrounded by dry cells, convert",
      " the cell to dry only if storage and head-dependent boundary flow are 0.",
      " ",
      "",
      "",
      std::string(36, ' ') + "SOLUTION BY THE CONJUGATE-GRADIENT METHOD",
      std::string(35, ' ') + std::string(43, '-'),
      std::string(20, ' ') + "MAXIMUM NUMBER OF CALLS TO PCG ROUTINE =       50",
      std::string(24, ' ') + "MAXIMUM ITERATIONS PER CALL TO PCG =       30",
      std::string(31, ' ') + "MATRIX PRECONDITIONING TYPE =        1",
      "        RELAXATION FACTOR (ONLY USED WITH PRECOND. TYPE 1) =    0.98000E+00",
      " PARAMETER OF POLYNOMIAL PRECOND. = 2 (2) OR IS CALCULATED :        2",
      std::string(25, ' ') + "HEAD CHANGE CRITERION FOR CLOSURE =    0.10000E-02",
      std::string(21, ' ') + "RESIDUAL CHANGE CRITERION FOR CLOSURE =    0.10000E-01",
      std::string(12, ' ') + "PCG HEAD AND RESIDUAL CHANGE PRINTOUT INTERVAL =      999",
      "     PRINTING FROM SOLVER IS LIMITED(1) OR SUPPRESSED (>1) =        1",
      std::string(28, ' ') + "STEADY-STATE DAMPING PARAMETER =    0.50000E+00",
      std::string(31, ' ') + "TRANSIENT DAMPING PARAMETER =    0.10000E+01",
  };
  EXPECT_EQ(test::lines_of(l), want) << l;
}

TEST_F(PcgInputTest, OptionalValues) {
  {  // three integers: IHCOFADD 0 and no note; damping 0 becomes 1; scaled mode
    read("20 10 2\n1e-3 1e-2 1.0 0 5 0 0.0\n");
    EXPECT_EQ(pcg().ctl.IHCOFADD, 0);
    EXPECT_EQ(pcg().ctl.DAMPPCG, 1.0f);
    EXPECT_EQ(pcg().ctl.DAMPPCGT, 1.0f);
    EXPECT_EQ(pcg().ctl.PCGPRTINT, 5);
    EXPECT_EQ(pcg().work.PCGHCOFSAVE.size(), 24u);
    const std::string l = listing();
    EXPECT_EQ(l.find("IHCOFADD"), std::string::npos);
    EXPECT_TRUE(has_line(l, std::string(54, ' ') + "THE MATRIX WILL BE SCALED"));
    PCG7DEALLOC(1);
    EXPECT_FALSE(PCGSAVE.saved(1));
  }
  {  // a positive damping ignores an eighth value
    ASSERT_NE(units().open(kList, dir.file("out2.lst"), FileStatus::Replace, FileForm::Formatted, FileAction::Write).unit,
              nullptr);
    read("20 10 1\n1e-3 1e-2 1.0 0 -3 0 0.7 0.2\n");
    EXPECT_EQ(pcg().ctl.DAMPPCG, 0.7f);
    EXPECT_EQ(pcg().ctl.DAMPPCGT, 0.7f);
    EXPECT_EQ(pcg().ctl.PCGPRTINT, 999);
    EXPECT_FALSE(has_line(listing("out2.lst"), std::string(54, ' ') + "THE MATRIX WILL BE SCALED"));
  }
  {  // a second line continued on the next, with the transient damping on it
    ASSERT_NE(units().open(kList, dir.file("out3.lst"), FileStatus::Replace, FileForm::Formatted, FileAction::Write).unit,
              nullptr);
    read("20 10 1\n1e-3 1e-2 1.0\n 0 1 0 -0.25 0.5\n");
    EXPECT_EQ(pcg().ctl.DAMPPCG, 0.25f);
    EXPECT_EQ(pcg().ctl.DAMPPCGT, 0.5f);
    EXPECT_FLOAT_EQ(pcg().ctl.PCGHDCLOSE, 1e-3f);
  }
}

TEST_F(PcgInputTest, BadInputStopsWithAMessage) {
  struct Bad {
    const char* text;
    const char* message;
  };
  const Bad bad[] = {
      {"0 10 1\n1e-3 1e-2 1 0 1 0 1\n",
       "model.pcg:1: MXITER, the maximum number of calls of the solution routine, must be at least 1, got 0"},
      {"-2 10 1\n1e-3 1e-2 1 0 1 0 1\n", "must be at least 1, got -2"},
      {"20 0 1\n1e-3 1e-2 1 0 1 0 1\n",
       "model.pcg:1: ITER1, the maximum number of inner iterations per call, must be at least 1, got 0"},
      {"20 10 1\n0 1e-2 1 0 1 0 1\n",
       "model.pcg:2: the head change criterion for closure (PCGHDCLOSE) must be a number greater than 0, got 0"},
      {"20 10 1\n1e-3 -1 1 0 1 0 1\n", "the residual criterion for closure (RCLOSE) must be a number greater than 0, got -1"},
      {"20 10 1\n1e-3 1e-2 1.5 0 1 0 1\n", "the relaxation factor (RELAX) must be from 0 to 1, got 1.5"},
      {"20 10 1\n1e-3 1e-2 1 0 1 0 1.5\n",
       "the steady-state damping factor (DAMPPCG) must be greater than 0 and at most 1, got 1.5"},
      {"20 10 1\n1e-3 1e-2 1 0 1 0 -0.5 -2\n",
       "the transient damping factor (DAMPPCGT) must be greater than 0 and at most 1, got -2"},
      {"20 ten 1\n1e-3 1e-2 1 0 1 0 1\n", "ten"},
      {"20 10 1\n1e-3 1e-2 1 0\n", "end of file"},
      {"20 10 1\n1e-3 abc 1 0 1 0 1\n", "abc"},
      {"# only comments\n", "model.pcg:1: a data line after the comment lines expected, got end of file"},
      {"1000000 1000000 1\n1e-3 1e-2 1 0 1 0 1\n", "model.pcg:1: ITER1 x MXITER, the inner iterations per time step, must be at most 2147483647, got 1000000000000"},
  };
  for (const Bad& b : bad) {
    units().close_all();
    ASSERT_NE(units().open(kList, dir.file("out.lst"), FileStatus::Replace, FileForm::Formatted, FileAction::Write).unit,
              nullptr);
    create_shared_modules();
    gbl().NCOL = 4;
    gbl().NROW = 3;
    gbl().NLAY = 2;
    gbl().LISTUNIT = kList;
    const std::string l = read_stops(b.text);
    EXPECT_NE(l.find(b.message), std::string::npos) << b.text << "\n" << l;
  }
}

TEST_F(PcgInputTest, OuterIterationsOnTheSharedData) {
  // The package as the main program drives it: PCG7AR, then PCG7AP once per
  // outer iteration until CONVFLAG, on the shared grid arrays.
  read("30 40 1\n1e-6 1e-6 1.0 0 1 2 1.0\n");
  Model m = random_model(4, 3, 2, 17u);
  const std::vector<double> want = direct(m);
  ModelGlobal& g = gbl();
  auto put = [](auto& arr, const auto& v) {
    arr = std::remove_reference_t<decltype(arr)>::make(4, 3, 2);
    std::copy(v.begin(), v.end(), arr.data());
  };
  put(g.HNEW, m.hnew);
  put(g.IBOUND, m.ibound);
  put(g.CONDROW, m.cr);
  put(g.CONDCOL, m.cc);
  put(g.CONDLAY, m.cv);
  put(g.DIAGCOEF, m.diag);
  put(g.RHSTERM, m.rhs);
  put(g.BUFF, m.buff);
  g.NSTEPS = Array<int>::make(1);
  g.NSTEPS(1) = 1;
  g.SSFLAG = Array<int>::make(1);
  g.SSFLAG(1) = 1;
  int convflag = 0, solveerr = 0, kiter = 0;
  for (kiter = 1; kiter <= g.MXITER; ++kiter) {
    SPCG7SETPTR(1);
    PCG7AP(kiter, convflag, 1, 1, solveerr, 1);
    if (convflag == 1) break;
  }
  EXPECT_EQ(convflag, 1);
  EXPECT_EQ(solveerr, 0);
  EXPECT_GE(kiter, 2);
  for (std::size_t n = 0; n < m.size(); ++n) { EXPECT_NEAR(g.HNEW[n], want[n], 1.0e-5) << n + 1; }
  PCG7DEALLOC(1);
  EXPECT_FALSE(PCGSAVE.active());
}

}  // namespace
}  // namespace pel

namespace pel {
namespace {

// One transient cell pumped at 10 with nothing around it: the solver takes
// it out of the solution, and says so on the screen as on the listing file,
// naming the cell and the pumping that leaves with it.
TEST(PcgIsolatedCell, ItsEliminationIsReportedOnTheScreenWithWhatItHeld) {
  test::TestModel m;
  m.grid = {1, 1, 1, 10.0, 10.0, 0.0, {-10.0}};
  m.ibound = {1};
  m.strt = {5.0};
  m.periods = {{1.0, 1, 1.0, false}};
  m.packages.push_back({"WEL", "# well\n1 0\n1\n1 1 1 -10.0\n"});
  const test::RunResult r = m.run();
  const std::string l = m.listing();
  const std::string line =
      " ISOLATED CELL (LAYER,ROW,COL) 1, 1, 1 ELIMINATED: no face conducts; the flow of its wells, boundaries and "
      "storage, ";
  const std::string elim = "\n ISOLATED CELL IS BEING ELIMINATED (LAYER,ROW,COL):     1     1     1 (PCG7AP)\n";
  EXPECT_NE(l.find(elim + line), std::string::npos) << l;
  const std::string screen = test::find_line(r.out, line);
  ASSERT_FALSE(screen.empty()) << r.out;
  // HCOF -S A / dt = -0.1 at the starting head 5 and RHS -0.1 * 5 + 10:
  // -10 in all, the pumping.
  EXPECT_NE(screen.find(", -10 at head 5 (HCOF -0.1"), std::string::npos) << screen;
}

}  // namespace
}  // namespace pel
