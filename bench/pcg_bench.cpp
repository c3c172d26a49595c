// Speed of the PCG solve on 1,000,000-cell heterogeneous confined systems
// (100 x 100 x 100 and 1000 x 1000 x 1): lognormal conductivity from a fixed
// seed, unit cells, heads fixed on the first and last columns.
//
// For each grid the benchmark solves the system with our kernel (modified
// incomplete Cholesky, one call, MXITER = 1), measures the true residual it
// reached, then builds the same system once more as a sparse matrix and
// solves it with Eigen's ConjugateGradient + IncompleteCholesky (AMD and
// natural ordering) to that same true residual.  It also measures the
// single-thread memory bandwidth with a STREAM-like triad and prints the
// bandwidth bound of one iteration, and the peak memory of the run.
//
// Then, on transient systems of the same sizes (storage, a well, heads fixed
// on one side, vertical conductances unlike the horizontal ones), it solves
// at each residual closure from 1e-5 to 1e-7 with our kernel and with a
// plain double-precision MIC(0)-PCG under the same closure rule, and prints
// the iterations, times and head errors of both.
//
//   pcg_bench [--quick] [--transient | --steady | --ours] [--threads [--3d | --2d] [--way 0|1]] [--load N]
//     --quick: 40 x 40 x 40 and 200 x 200 x 1; --transient / --steady: only
//     that part; --ours: the transient part without the reference's runs;
//     --threads: only the steady systems on 1, 2, 4, 8 and all threads and
//     on the default count, with the processor time of each in user mode
//     and in the kernel (--3d, --2d: only that system; --way 0 or 1: the
//     substitutions of the 2-D system always by stages of rows or by rows
//     in turn, else the faster of the two as timed, shown in the column
//     "way"); --load N: N busy processes run beside the measurement
//
// Every part but --threads runs on the threads of OMP_NUM_THREADS (else
// all the processors the process may use).
#include <sys/resource.h>

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/Sparse>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "benchsys.h"
#include "solvers/pcg_kernel.h"
#include "util/stop.h"
#include "util/units.h"

namespace {

using pel::bench::Clock;
using pel::bench::Grid;
using pel::bench::peak_rss;
using pel::bench::seconds;
using pel::bench::System;
using pel::bench::triad_bandwidth;


constexpr double kHeadLeft = 1.0, kHeadRight = 0.0;

void set_heads(System& s) {
  const Grid& g = s.g;
  for (std::size_t n = 0; n < g.cells(); ++n) {
    const int j = int(n % g.ncol) + 1;
    s.hnew[n] = j == 1 ? kHeadLeft : (j == g.ncol ? kHeadRight : 0.0);
  }
}

// Lognormal K (ln K standard normal, Box-Muller on a 64-bit Mersenne
// twister, so the field is the same on every platform), harmonic-mean
// conductances between unit cells.
void build(System& s, Grid g, std::uint64_t seed) {
  s.allocate(g, 0.0);
  const std::size_t n = g.cells();
  std::vector<float> k(n);
  std::mt19937_64 gen(seed);
  const double two_pi = 6.283185307179586;
  for (std::size_t c = 0; c < n; c += 2) {
    const double u1 = (double(gen() >> 11) + 0.5) * 0x1.0p-53, u2 = (double(gen() >> 11) + 0.5) * 0x1.0p-53;
    const double r = std::sqrt(-2.0 * std::log(u1));
    k[c] = float(std::exp(r * std::cos(two_pi * u2)));
    if (c + 1 < n) k[c + 1] = float(std::exp(r * std::sin(two_pi * u2)));
  }
  auto hm = [](float a, float b) { return float(2.0 * double(a) * b / (double(a) + b)); };
  const std::size_t nc = g.ncol, nrc = std::size_t(g.ncol) * g.nrow;
  for (std::size_t c = 0; c < n; ++c) {
    const int j = int(c % nc) + 1, i = int((c % nrc) / nc) + 1, l = int(c / nrc) + 1;
    if (j < g.ncol) s.cr[c] = hm(k[c], k[c + 1]);
    if (i < g.nrow) s.cc[c] = hm(k[c], k[c + nc]);
    if (l < g.nlay) s.cv[c] = hm(k[c], k[c + nrc]);
    if (j == 1 || j == g.ncol) s.ibound[c] = -1;
  }
  set_heads(s);
}

pel::PcgSystem view(System& s) { return s.pcg(); }

// 2-norm and largest |.| of the true residual of the active cells, in
// double precision from the heads.
void true_residual(const System& s, double& norm2, double& maxabs) {
  const std::ptrdiff_t n = std::ptrdiff_t(s.g.cells());
  double sum = 0, big = 0;
  for (std::ptrdiff_t c = 0; c < n; ++c) {
    if (s.ibound[c] <= 0) continue;
    const double r = pel::bench::cell_residual(s, c);
    sum += r * r;
    big = std::max(big, std::fabs(r));
  }
  norm2 = std::sqrt(sum);
  maxabs = big;
}

struct OurRun {
  double total = 0, first = 0;  // whole call; set-up and one iteration
  int iterations = 0;
  bool converged = false;
  double res2 = 0, resmax = 0;
  int way = -1;  // the way of the substitutions by rows (see g_way)
  pel::bench::CpuTimes cpu;  // the processor time of the whole call
  int settled = 0;           // the threads the iterations settled on (chosen by time; 0: a fixed count)
};

pel::PcgControls bench_controls(int iter1) {
  pel::PcgControls c;
  c.ITER1 = iter1;
  c.NPCOND = 1;
  c.RELAX = 1.0f;
  c.PCGHDCLOSE = 1.0e-7f;
  c.RCLOSE = 1.0e-5f;
  c.PCGPRTMODE = 2;
  return c;
}

// How the substitutions of a grid tiled by blocks of rows are shared out
// over the threads (pel::SubstitutionShare): -1 chosen by time, 0 stages of
// rows, 1 rows in turn (--way 0, --way 1).
int g_way = -1;

OurRun run_ours(System& s) {
  OurRun out;
  pel::PcgWork w;
  pel::pcg_allocate_work(w, s.g.ncol, s.g.nrow, s.g.nlay, 1, 1, 20000, "the benchmark");
  w.share.forced = g_way;
  pel::PcgCall call;
  {  // set-up, factor and one iteration alone
    pel::PcgControls c = bench_controls(1);
    const auto t0 = Clock::now();
    (void)pel::pcg_solve(view(s), c, w, call);
    out.first = seconds(t0, Clock::now());
    set_heads(s);
  }
  pel::PcgControls c = bench_controls(20000);
  const pel::bench::CpuTimes c0 = pel::bench::cpu_times();
  const auto t0 = Clock::now();
  const pel::PcgStatus st = pel::pcg_solve(view(s), c, w, call);
  out.total = seconds(t0, Clock::now());
  out.cpu = pel::bench::cpu_times() - c0;
  out.iterations = st.iterations;
  out.converged = st.converged;
  out.settled = w.threads.settled();
  // The way the forward substitutions ended on (-1: none timed), at the
  // threads they ran on last.
  pel::SubstitutionShare& sh = w.share;
  const pel::SubstitutionShare::Times& at =
      sh.on(pel::ThreadPool::get().threads_for(static_cast<std::ptrdiff_t>(s.g.cells())));
  out.way = sh.forced >= 0 ? sh.forced : at.sweeps[0] == 0 ? -1 : (at.seconds[0][1] < at.seconds[0][0] ? 1 : 0);
  true_residual(s, out.res2, out.resmax);
  return out;
}

// ---- Eigen --------------------------------------------------------------------------

using SpMat = Eigen::SparseMatrix<double>;

// The same system for the active cells as K x = b with K symmetric positive
// definite: K = -A, b = -RHSTERM + flows from the specified heads.
void eigen_system(const System& s, SpMat& K, Eigen::VectorXd& b, std::vector<int>& eq) {
  const Grid& g = s.g;
  const std::ptrdiff_t nc = g.ncol, nrc = std::ptrdiff_t(g.ncol) * g.nrow, n = std::ptrdiff_t(g.cells());
  eq.assign(std::size_t(n), -1);
  int na = 0;
  for (std::ptrdiff_t c = 0; c < n; ++c)
    if (s.ibound[c] > 0) eq[c] = na++;
  std::vector<Eigen::Triplet<double>> t;
  t.reserve(std::size_t(na) * 7);
  b.setZero(na);
  for (std::ptrdiff_t c = 0; c < n; ++c) {
    if (eq[c] < 0) continue;
    const int j = int(c % nc) + 1, i = int((c % nrc) / nc) + 1, l = int(c / nrc) + 1;
    double d = -s.diag[c];
    double rhs = -s.rhs[c];
    auto face = [&](std::ptrdiff_t nb, double cond) {
      if (cond == 0.0 || s.ibound[nb] == 0) return;
      d += cond;
      if (s.ibound[nb] < 0)
        rhs += cond * s.hnew[nb];
      else
        t.emplace_back(eq[c], eq[nb], -cond);
    };
    if (i > 1) face(c - nc, s.cc[c - nc]);
    if (i < g.nrow) face(c + nc, s.cc[c]);
    if (j > 1) face(c - 1, s.cr[c - 1]);
    if (j < g.ncol) face(c + 1, s.cr[c]);
    if (l > 1) face(c - nrc, s.cv[c - nrc]);
    if (l < g.nlay) face(c + nrc, s.cv[c]);
    t.emplace_back(eq[c], eq[c], d);
    b[eq[c]] = rhs;
  }
  K.resize(na, na);
  K.setFromTriplets(t.begin(), t.end());
  K.makeCompressed();
}

struct EigenRun {
  double factor = 0, solve = 0;
  int iterations = 0;
  bool ok = false;
  double res2 = 0, resmax = 0;
};

template <class Ordering>
EigenRun run_eigen(System& s, double target_res2) {
  EigenRun out;
  SpMat K;
  Eigen::VectorXd b;
  std::vector<int> eq;
  eigen_system(s, K, b, eq);
  Eigen::ConjugateGradient<SpMat, Eigen::Lower | Eigen::Upper, Eigen::IncompleteCholesky<double, Eigen::Lower, Ordering>>
      cg;
  cg.setMaxIterations(20000);
  cg.setTolerance(target_res2 / b.norm());
  const auto t0 = Clock::now();
  cg.compute(K);
  const auto t1 = Clock::now();
  Eigen::VectorXd x0 = Eigen::VectorXd::Zero(b.size());
  const Eigen::VectorXd x = cg.solveWithGuess(b, x0);
  const auto t2 = Clock::now();
  out.factor = seconds(t0, t1);
  out.solve = seconds(t1, t2);
  out.iterations = int(cg.iterations());
  out.ok = cg.info() == Eigen::Success;
  set_heads(s);
  for (std::size_t c = 0; c < eq.size(); ++c)
    if (eq[c] >= 0) s.hnew[c] = x[eq[c]];
  true_residual(s, out.res2, out.resmax);
  return out;
}

// ---- memory bandwidth ------------------------------------------------------------------


// Bytes one iteration of our kernel moves per cell, each array counted once
// per sweep that reads or writes it (the STREAM convention: no
// write-allocate traffic).  Doubles 8 bytes, floats 4.  The three sweeps
// are the fewest the data dependences allow: z needs all of v, the new
// direction needs all of r.z, the update needs all of p.Ap.  The heads take
// each step in the next direction product, which reads the old direction
// anyway.
struct SweepBytes {
  const char* what;
  int bytes;
};
constexpr SweepBytes kSweeps[] = {
    {"backward substitution and r.z: read v, 1/pivot, 3 faces, r; write z", 8 + 8 + 12 + 8 + 8},
    {"step, direction and A p with p.Ap: read h, z, p, 3 faces, DIAGCOEF; write h, p, Ap",
     8 + 8 + 8 + 12 + 8 + 8 + 8 + 8},
    {"residual update and forward substitution: read Ap, r, 3 faces, 1/pivot; write r, v", 8 + 8 + 12 + 8 + 8 + 8},
};

// ---- transient systems: our kernel against a double-precision MIC(0)-PCG -------
//
// One time step of a confined aquifer after a well starts pumping:
// lognormal horizontal conductivity (ln K normal, mean ln 5 m/d, standard
// deviation 1), vertical conductivity a tenth of it, 10 m x 10 m cells 1 m
// thick in the 3-D grid and 10 m thick in the 2-D one, specific storage
// 1e-5 /m, a time step of one day, heads fixed at 10 m on the first column,
// a well of 1000 m3/d in the centre.  The heads at the start of the step
// (10 m) are the starting heads of the solve.

constexpr double kHeadStart = 10.0;

void build_transient(System& s, Grid g, std::uint64_t seed) {
  s.allocate(g, kHeadStart);
  const std::size_t n = g.cells();
  std::vector<float> k(n);
  std::mt19937_64 gen(seed);
  const double two_pi = 6.283185307179586, lnmean = std::log(5.0);
  for (std::size_t c = 0; c < n; c += 2) {
    const double u1 = (double(gen() >> 11) + 0.5) * 0x1.0p-53, u2 = (double(gen() >> 11) + 0.5) * 0x1.0p-53;
    const double r = std::sqrt(-2.0 * std::log(u1));
    k[c] = float(std::exp(lnmean + r * std::cos(two_pi * u2)));
    if (c + 1 < n) k[c + 1] = float(std::exp(lnmean + r * std::sin(two_pi * u2)));
  }
  const double dx = 10.0, thick = g.nlay > 1 ? 1.0 : 10.0, ss = 1.0e-5, dt = 1.0;
  const double hcof = -ss * thick * dx * dx / dt;
  // Harmonic mean of the two transmissivities across a face of width dx.
  auto hm = [](double a, double b) { return a + b > 0 ? 2.0 * a * b / (a + b) : 0.0; };
  const std::size_t nc = g.ncol, nrc = std::size_t(g.ncol) * g.nrow;
  for (std::size_t c = 0; c < n; ++c) {
    const int j = int(c % nc) + 1, i = int((c % nrc) / nc) + 1, l = int(c / nrc) + 1;
    const double t = double(k[c]) * thick;
    if (j < g.ncol) s.cr[c] = float(hm(t, double(k[c + 1]) * thick));
    if (i < g.nrow) s.cc[c] = float(hm(t, double(k[c + nc]) * thick));
    // Vertical: two half-cells in series, Kv = K / 10.
    if (l < g.nlay) s.cv[c] = float(dx * dx / (0.5 * thick / (0.1 * k[c]) + 0.5 * thick / (0.1 * k[c + nrc])));
    if (j == 1) {
      s.ibound[c] = -1;
    } else {
      s.diag[c] = hcof;
      s.rhs[c] = hcof * kHeadStart;
    }
  }
  const std::size_t well = (std::size_t(g.nlay + 1) / 2 - 1) * nrc + std::size_t(g.nrow / 2) * nc + g.ncol / 2;
  s.rhs[well] += 1000.0;  // a discharge Q < 0 enters as RHSTERM -= Q
}

void reset_transient(System& s) { std::fill(s.hnew.begin(), s.hnew.end(), kHeadStart); }

// A plain double-precision MIC(0)-PCG on the same matrix (conductances as
// the model holds them, widened), natural ordering, written cell by cell:
// pivots, residual, directions and products in double.  It stops when the
// largest head change and the largest residual of an iteration are both
// within the criteria.  SINGLE_PIVOTS: the pivots rounded to single
// precision, as our kernel keeps them, so that the residual's precision is
// the one difference left.
struct Reference {
  std::vector<double> piv, r, z, p, q;
  std::vector<double> dg, up, left, above;  // diagonal of -A, lower faces of each cell
};

int reference_solve(System& s, Reference& w, double relax, double hclose, double rclose, int maxit,
                    bool single_pivots = false) {
  const Grid& g = s.g;
  const std::ptrdiff_t nc = g.ncol, nrc = std::ptrdiff_t(g.ncol) * g.nrow, n = std::ptrdiff_t(g.cells());
  for (std::vector<double>* v : {&w.piv, &w.r, &w.z, &w.p, &w.q, &w.dg, &w.up, &w.left, &w.above})
    v->assign(std::size_t(n), 0.0);
  // Faces seen by the unknowns (0 towards specified heads and off the grid),
  // the lower ones of each cell; the upper ones are the lower ones of the
  // neighbours.  The diagonal of -A counts every face.
  for (std::ptrdiff_t c = 0; c < n; ++c) {
    if (s.ibound[c] <= 0) continue;
    const int j = int(c % nc) + 1, i = int((c % nrc) / nc) + 1, l = int(c / nrc) + 1;
    double d = -s.diag[c];
    if (i > 1) d += s.cc[c - nc];
    if (i < g.nrow) d += s.cc[c];
    if (j > 1) d += s.cr[c - 1];
    if (j < g.ncol) d += s.cr[c];
    if (l > 1) d += s.cv[c - nrc];
    if (l < g.nlay) d += s.cv[c];
    w.dg[c] = d;
    if (i > 1 && s.ibound[c - nc] > 0) w.up[c] = s.cc[c - nc];
    if (j > 1 && s.ibound[c - 1] > 0) w.left[c] = s.cr[c - 1];
    if (l > 1 && s.ibound[c - nrc] > 0) w.above[c] = s.cv[c - nrc];
  }
  const double* const up = w.up.data();
  const double* const left = w.left.data();
  const double* const above = w.above.data();
  auto at = [&](const double* f, std::ptrdiff_t c) { return c < n ? f[c] : 0.0; };
  // Factor: pivots of -A, positive.
  for (std::ptrdiff_t c = 0; c < n; ++c) {
    if (s.ibound[c] <= 0) continue;
    double d = w.dg[c];
    if (const double a = left[c]; a != 0) d -= a * (a + relax * (at(up, c - 1 + nc) + at(above, c - 1 + nrc))) / w.piv[c - 1];
    if (const double a = up[c]; a != 0) d -= a * (a + relax * (at(left, c - nc + 1) + at(above, c - nc + nrc))) / w.piv[c - nc];
    if (const double a = above[c]; a != 0)
      d -= a * (a + relax * (at(left, c - nrc + 1) + at(up, c - nrc + nc))) / w.piv[c - nrc];
    w.piv[c] = single_pivots ? double(float(d)) : d;
  }
  // Residual of -A h = -b, i.e. r = -(RHS - sum C (h_nb - h) - DIAGCOEF h).
  double bigr = 0;
  for (std::ptrdiff_t c = 0; c < n; ++c) {
    if (s.ibound[c] <= 0) continue;
    const double r = pel::bench::cell_residual(s, c);
    w.r[c] = -r;
    bigr = std::max(bigr, std::fabs(r));
  }
  double* const z = w.z.data();
  double* const p = w.p.data();
  double rho_prev = 0;
  for (int it = 1; it <= maxit; ++it) {
    // z = (L D^-1 L^T)^-1 r with L the lower part plus the pivots.
    for (std::ptrdiff_t c = 0; c < n; ++c) {
      if (w.piv[c] == 0) continue;
      double t = w.r[c];
      if (left[c] != 0) t += left[c] * z[c - 1] / w.piv[c - 1];
      if (up[c] != 0) t += up[c] * z[c - nc] / w.piv[c - nc];
      if (above[c] != 0) t += above[c] * z[c - nrc] / w.piv[c - nrc];
      z[c] = t;
    }
    for (std::ptrdiff_t c = n - 1; c >= 0; --c) {
      if (w.piv[c] == 0) continue;
      double t = z[c];
      if (c + 1 < n && left[c + 1] != 0) t += left[c + 1] * z[c + 1];
      if (c + nc < n && up[c + nc] != 0) t += up[c + nc] * z[c + nc];
      if (c + nrc < n && above[c + nrc] != 0) t += above[c + nrc] * z[c + nrc];
      z[c] = t / w.piv[c];
    }
    double rho = 0;
    for (std::ptrdiff_t c = 0; c < n; ++c) rho += w.r[c] * z[c];
    const double beta = it == 1 ? 0.0 : rho / rho_prev;
    for (std::ptrdiff_t c = 0; c < n; ++c) p[c] = z[c] + beta * p[c];
    double pq = 0;
    for (std::ptrdiff_t c = 0; c < n; ++c) {
      if (w.piv[c] == 0) continue;
      double t = w.dg[c] * p[c];
      if (left[c] != 0) t -= left[c] * p[c - 1];
      if (c + 1 < n && left[c + 1] != 0) t -= left[c + 1] * p[c + 1];
      if (up[c] != 0) t -= up[c] * p[c - nc];
      if (c + nc < n && up[c + nc] != 0) t -= up[c + nc] * p[c + nc];
      if (above[c] != 0) t -= above[c] * p[c - nrc];
      if (c + nrc < n && above[c + nrc] != 0) t -= above[c + nrc] * p[c + nrc];
      w.q[c] = t;
      pq += p[c] * t;
    }
    const double alpha = rho / pq;
    double bigh = 0;
    bigr = 0;
    for (std::ptrdiff_t c = 0; c < n; ++c) {
      if (w.piv[c] == 0) continue;
      s.hnew[c] += alpha * p[c];
      w.r[c] -= alpha * w.q[c];
      bigh = std::max(bigh, std::fabs(alpha * p[c]));
      bigr = std::max(bigr, std::fabs(w.r[c]));
    }
    if (bigh <= hclose && bigr <= rclose) return it;
    rho_prev = rho;
  }
  return -maxit;
}

// Largest |h - exact| over the active cells.
double head_error(const System& s, const std::vector<double>& exact) {
  double e = 0;
  for (std::size_t c = 0; c < exact.size(); ++c)
    if (s.ibound[c] > 0) e = std::max(e, std::fabs(s.hnew[c] - exact[c]));
  return e;
}

struct ClosureRow {
  float rclose;
  int ours_it = 0, ref_it = 0, dres_it = 0, ours_formed = 0;
  bool ours_conv = false;
  double ours_t = 0, ours_per = 0, ref_t = 0, ref_per = 0;
  double ours_err = 0, ref_err = 0, ours_res = 0, ref_res = 0;
};

constexpr float kTransientRelax = 0.97f, kTransientHclose = 1.0e-5f;
constexpr float kClosures[] = {1.0e-5f, 3.0e-6f, 1.0e-6f, 3.0e-7f, 1.0e-7f};

// --ours: the reference's runs at each closure are left out (ours alone,
// for timing).  Our solve at each closure is timed as the best of three.
bool ours_only = false;

void run_transient(const char* name, Grid g, std::uint64_t seed) {
  int exact_it = 0;
  System s;
  build_transient(s, g, seed);
  // The exact solution, as far as double precision takes it.
  Reference ref;
  exact_it = reference_solve(s, ref, kTransientRelax, 1.0e-12, 1.0e-10, 5000);
  const std::vector<double> exact = s.hnew;
  reset_transient(s);

  pel::PcgWork w;
  pel::pcg_allocate_work(w, g.ncol, g.nrow, g.nlay, 1, 1, 20000, "the benchmark");
  pel::PcgCall call;
  call.SSFLAG = 0;
  auto controls = [](int iter1, float rclose) {
    pel::PcgControls c;
    c.ITER1 = iter1;
    c.NPCOND = 1;
    c.RELAX = kTransientRelax;
    c.PCGHDCLOSE = kTransientHclose;
    c.RCLOSE = rclose;
    c.PCGPRTMODE = 2;
    return c;
  };
  // The matrix arrays as the model gives them at each solve (the solve
  // clears faces on the grid edges in place; they are 0 there already).
  const System model = s;
  double first = 0;
  {
    pel::PcgControls c = controls(1, 1.0f);
    const auto t0 = Clock::now();
    (void)pel::pcg_solve(view(s), c, w, call);
    first = seconds(t0, Clock::now());
    s = model;
  }
  std::vector<ClosureRow> rows;
  for (float rc : kClosures) {
    ClosureRow row;
    row.rclose = rc;
    s = model;
    pel::PcgControls c = controls(20000, rc);
    auto t0 = Clock::now();
    pel::PcgStatus st;
    row.ours_t = 1e300;
    for (int rep = 0; rep < 3; ++rep) {
      s = model;
      c = controls(20000, rc);
      t0 = Clock::now();
      st = pel::pcg_solve(view(s), c, w, call);
      row.ours_t = std::min(row.ours_t, seconds(t0, Clock::now()));
    }
    row.ours_it = st.iterations;
    row.ours_conv = st.converged;
    row.ours_formed = st.replacements;
    row.ours_per = row.ours_it > 1 ? (row.ours_t - first) / (row.ours_it - 1) : row.ours_t;
    row.ours_err = head_error(s, exact);
    double r2 = 0;
    true_residual(s, r2, row.ours_res);

    if (ours_only) {
      rows.push_back(row);
      continue;
    }
    s = model;
    t0 = Clock::now();
    row.ref_it = reference_solve(s, ref, kTransientRelax, kTransientHclose, rc, 20000);
    row.ref_t = seconds(t0, Clock::now());
    row.ref_per = row.ref_t / std::max(1, std::abs(row.ref_it));
    row.ref_err = head_error(s, exact);
    true_residual(s, r2, row.ref_res);
    s = model;
    row.dres_it = reference_solve(s, ref, kTransientRelax, kTransientHclose, rc, 20000, true);
    rows.push_back(row);
  }
  std::printf("\ntransient %s system, %d x %d x %d, relaxation %.2f, head closure %.1e\n", name, g.ncol, g.nrow, g.nlay,
              double(kTransientRelax), double(kTransientHclose));
  std::printf("  exact solution: %d reference iterations to a largest residual of 1e-10\n", exact_it);
  std::printf("           ------------------ ours ------------------   double residual   -------- double MIC(0)-PCG --------   "
              "iterations / those of\n");
  std::printf("   RCLOSE   iter formed time s  ms/iter  max|h-exact|  true max|r|   iter                iter  time s  ms/iter  "
              "max|h-exact|  double res.  MIC(0)\n");
  for (const ClosureRow& r : rows)
    std::printf("  %7.1e  %5d%s %4d %7.3f  %7.2f     %.2e     %.2e    %5d               %5d %7.3f  %7.2f     %.2e      "
                "%.3f   %.3f\n",
                double(r.rclose), r.ours_it, r.ours_conv ? " " : "*", r.ours_formed, r.ours_t, r.ours_per * 1e3,
                r.ours_err, r.ours_res, r.dres_it, r.ref_it, r.ref_t, r.ref_per * 1e3, r.ref_err,
                double(r.ours_it) / std::max(1, r.dres_it), double(r.ours_it) / std::max(1, r.ref_it));
}

struct Result {
  const char* name;
  std::size_t cells;
  OurRun ours;
  EigenRun amd, natural;
};

// ---- threads ----------------------------------------------------------------------
//
// The steady systems solved on 1, 2, 4, 8 threads and all the processors,
// and on the default count (chosen by time unless OMP_NUM_THREADS sets
// it): time, iterations, speed-up against 1 thread, the processor time in
// user mode and in the kernel, the heads compared bit for bit with those of
// 1 thread, and each iteration against the bandwidth bound of the
// all-thread triad.  Each count is run `reps` times; the least time is kept
// (the machine may be shared).
void run_threads(const Grid* grids, const char* const* names, int reps, int only) {
  pel::bench::print_load_average("at the start");
  std::vector<int> counts = pel::bench::thread_counts();
  counts.push_back(0);  // the default
  const int all = pel::processor_count();
  const double bw1 = pel::bench::triad_bandwidth_threads(1);
  const double bwall = pel::bench::triad_bandwidth_threads(all);
  int bytes = 0;
  for (const SweepBytes& s : kSweeps) bytes += s.bytes;
  std::printf("triad bandwidth: %.2f GB/s on 1 thread, %.2f GB/s on %d threads\n", bw1 * 1e-9, bwall * 1e-9, all);
  std::printf("bytes per cell of one PCG iteration: %d\n", bytes);
  for (int m = 0; m < 2; ++m) {
    if (only >= 0 && m != only) continue;
    const Grid g = grids[m];
    const double bound = double(bytes) * double(g.cells()) / bwall;
    std::printf("\n%s system, %d x %d x %d; all-thread bandwidth bound of one iteration %.2f ms\n", names[m], g.ncol,
                g.nrow, g.nlay, bound * 1e3);
    std::printf("      threads  time s  iterations  ms/iter  speed-up  iter/bound  way     user s  system s  system/user"
                "  heads as on 1 thread\n");
    std::vector<double> h1;
    double t1 = 0;
    for (int nt : counts) {
      if (nt > 0) pel::ThreadPool::get().resize(nt);
      else pel::ThreadPool::get().restart_default();
      OurRun best;
      best.total = 1e30;
      bool same = true;
      for (int r = 0; r < reps; ++r) {
        System s;
        build(s, g, 20240607u + m);
        const OurRun o = run_ours(s);
        if (o.total < best.total) best = o;
        if (h1.empty()) h1 = s.hnew;
        same = same && s.hnew == h1;
      }
      if (nt == 1) t1 = best.total;
      const double per_iter =
          best.iterations > 1 ? (best.total - best.first) / (best.iterations - 1) : best.total;
      const char* way = best.way < 0 ? "  - " : best.way == 0 ? "stages" : "rows ";
      const std::string label = nt > 0 ? std::to_string(nt)
                                       : "default (" + std::to_string(best.settled > 0 ? best.settled
                                                                                        : pel::ThreadPool::get().size()) +
                                             ")";
      std::printf("  %11s %7.3f  %10d  %7.2f  %8.2f  %10.2f  %-6s  %6.2f  %8.2f  %9.1f %%  %s%s\n", label.c_str(),
                  best.total, best.iterations, per_iter * 1e3, t1 / best.total, per_iter / bound, way, best.cpu.user,
                  best.cpu.system, 100.0 * best.cpu.system_share(), same ? "bit for bit" : "DIFFERENT",
                  best.converged ? "" : " (not converged)");
    }
  }
  pel::ThreadPool::get().restart_default();
  pel::bench::print_load_average("at the end");
}

}  // namespace

int main(int argc, char** argv) {
  const pel::bench::BusyLoad busy(pel::bench::take_load_option(argc, argv));
  pel::bench::print_load_note(busy.count());
  bool quick = false, steady = true, transient = true, threads_only = false;
  int only = -1;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--quick") == 0) quick = true;
    else if (std::strcmp(argv[a], "--transient") == 0) steady = false;
    else if (std::strcmp(argv[a], "--steady") == 0) transient = false;
    else if (std::strcmp(argv[a], "--ours") == 0) steady = false, ours_only = true;
    else if (std::strcmp(argv[a], "--threads") == 0) threads_only = true;
    else if (std::strcmp(argv[a], "--3d") == 0) only = 0;
    else if (std::strcmp(argv[a], "--2d") == 0) only = 1;
    else if (std::strcmp(argv[a], "--way") == 0 && a + 1 < argc) g_way = std::atoi(argv[++a]) == 0 ? 0 : 1;
  }
  const Grid grids[2] = {quick ? Grid{40, 40, 40} : Grid{100, 100, 100}, quick ? Grid{200, 200, 1} : Grid{1000, 1000, 1}};
  const char* names[2] = {"3-D", "2-D"};
  Result res[2];
  try {
    if (threads_only) {
      run_threads(grids, names, quick ? 1 : 3, only);
      return 0;
    }
    if (transient) {
      const Grid tg[2] = {quick ? Grid{40, 40, 40} : Grid{100, 100, 100}, quick ? Grid{200, 200, 1} : Grid{1000, 1000, 1}};
      for (int m = 0; m < 2; ++m) run_transient(names[m], tg[m], 20240701u + m);
      std::printf("\n*: not converged.  formed: times our kernel formed the residual from the heads again,\n"
                  "during the iterations or at closure.  double residual: the double-precision MIC(0)-PCG with\n"
                  "its pivots rounded to single precision, as ours stores them.\n\n");
    }
    if (!steady) return 0;
    // Our solver on both systems first: the peak memory after it is that
    // of the model arrays and the solver's work arrays.
    for (int m = 0; m < 2; ++m) {
      System s;
      build(s, grids[m], 20240607u + m);
      res[m].name = names[m];
      res[m].cells = grids[m].cells();
      res[m].ours = run_ours(s);
    }
    const double peak_ours = peak_rss();
    const double bw = triad_bandwidth();
    for (int m = 0; m < 2; ++m) {
      System s;
      build(s, grids[m], 20240607u + m);
      res[m].amd = run_eigen<Eigen::AMDOrdering<int>>(s, res[m].ours.res2);
      res[m].natural = run_eigen<Eigen::NaturalOrdering<int>>(s, res[m].ours.res2);
    }
    const double peak_all = peak_rss();

    int bytes = 0;
    for (const SweepBytes& s : kSweeps) bytes += s.bytes;
    std::printf("single-thread triad bandwidth: %.2f GB/s\n", bw * 1e-9);
    std::printf("bytes per cell of one PCG iteration (7-point, modified IC): %d\n", bytes);
    for (const SweepBytes& s : kSweeps) std::printf("  %3d  %s\n", s.bytes, s.what);
    for (const Result& r : res) {
      const double bound = double(bytes) * double(r.cells) / bw;
      const OurRun& o = r.ours;
      const double per_iter = o.iterations > 1 ? (o.total - o.first) / (o.iterations - 1) : o.total;
      std::printf("\n%s system, %d x %d x %d = %zu cells\n", r.name, grids[&r - res].ncol, grids[&r - res].nrow,
                  grids[&r - res].nlay, r.cells);
      std::printf("  ours  MIC-PCG        %8.3f s  %5d iterations  %s  true residual 2-norm %.3e, max %.3e\n",
                  o.total, o.iterations, o.converged ? "converged" : "NOT CONVERGED", o.res2, o.resmax);
      std::printf("        set-up, factor and first iteration %.3f s; per further iteration %.2f ms\n", o.first,
                  per_iter * 1e3);
      std::printf("        bandwidth bound of one iteration %.2f ms; per iteration / bound = %.2f\n", bound * 1e3,
                  per_iter / bound);
      for (int k = 0; k < 2; ++k) {
        const EigenRun& e = k == 0 ? r.amd : r.natural;
        const double t = e.factor + e.solve;
        std::printf("  Eigen IC-CG %-8s %8.3f s  %5d iterations  %s  true residual 2-norm %.3e, max %.3e\n",
                    k == 0 ? "AMD" : "natural", t, e.iterations, e.ok ? "converged" : "NOT CONVERGED", e.res2,
                    e.resmax);
        std::printf("        factor %.3f s, solve %.3f s (%.2f ms per iteration); Eigen / ours: time %.2f, "
                    "iterations %.2f\n",
                    e.factor, e.solve, e.iterations ? e.solve / e.iterations * 1e3 : 0.0, t / o.total,
                    double(e.iterations) / o.iterations);
      }
    }
    std::printf("\npeak memory after our solves (model arrays and solver work): %.1f MB, %.1f bytes per cell\n",
                peak_ours * 1e-6, peak_ours / double(res[0].cells));
    std::printf("peak memory of the whole run (with the triad and Eigen): %.1f MB, %.1f bytes per cell\n",
                peak_all * 1e-6, peak_all / double(res[0].cells));
  } catch (const pel::RunStop& s) {
    std::fprintf(stderr, "the solve stopped the run (status %d)\n", s.status);
    return s.status != 0 ? s.status : 1;
  }
  return 0;
}
