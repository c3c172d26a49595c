// Speed and memory of the Newton formulation on a 1,000,000-cell unconfined
// model (1000 x 1000 x 1 convertible layer, lognormal conductivity from a
// fixed seed, cells 10 x 10, heads fixed at 60 and 40 on the first and last
// columns, uniform recharge, steady state, starting heads 50).
//
// The outer iterations run as the Newton solver runs them (rows cleared and
// saturations updated as UPW does, ILU + restarted GMRES); the
// benchmark prints the time per outer iteration and per linear (inner)
// iteration.  It then takes the Jacobian of the first outer iteration once
// more, solves it with our ILU + GMRES, measures the true residual reached,
// solves the same matrix with Eigen's BiCGSTAB + IncompleteLUT and with
// XMD (its MODERATE preset) to that true residual.  Then come the
// single-thread memory bandwidth (a STREAM-like triad), the bandwidth bound
// of one linear iteration from the bytes its sweeps move, and the peak
// memory of the Newton run per cell; last, the Newton run once more with
// XMD as the linear solver.  The time per linear iteration is given twice
// against its bound: over the whole solve, and over one restart cycle as
// the best of five (the triad too is a best of several).
//
//   newton_bench [--quick] [--cube] [--newton-only] [--linear-only] [--threads]
//                [--counts 1,2,4,8] [--reps 3] [--load N] [ilu fill restart]
//     --cube: 100 x 100 x 100 (a convertible layer over 99 confined ones)
//     instead of 1000 x 1000 x 1 (with --quick 40 x 40 x 40);
//     --quick: 200 x 200 x 1; --newton-only: stop after the Newton run and
//     its memory; --linear-only: only our linear solve of the first
//     Jacobian and its bandwidth bound (to compare settings); --threads: that
//     linear solve and the Jacobian's assembly on 1, 2, 4, 8 and all
//     threads and the default count, with the processor time of each in
//     user mode and in the kernel (--counts: those thread counts, the first
//     the reference, 0 the default; --reps: the runs of each, the least
//     time taken; the Newton run and the reference solvers are left out,
//     and so are their figures); --load N: N busy processes run beside the
//     measurement; ilu 1 (ILUT) or 2 (ILU(k)), its fill and the GMRES
//     restart length (default 2 1 10, the solver's MODERATE preset, whose
//     head-update controls the run uses; 1 10 20 is ILUT keeping 10
//     entries a row with GMRES(20); 1 9 8, ILUT keeping 9 with GMRES(8),
//     keeps the whole run under 400 bytes a cell)
//
// The resident memory is printed after each step of the set-up and after
// the run, per cell.
#include <sys/resource.h>
#include <unistd.h>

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
#include <span>
#include <string>
#include <vector>

#include "benchmeasure.h"
#include "solvers/gmres.h"
#include "solvers/ilu.h"
#include "solvers/newton.h"
#include "solvers/newton_kernel.h"
#include "solvers/newton_system.h"
#include "solvers/xmd.h"
#include "util/units.h"

namespace {

using namespace pel;
using bench::Clock;
using bench::peak_rss;
using bench::seconds;
using bench::triad_bandwidth;

// Resident memory now, from /proc/self/statm (bytes; 0 when unreadable).
double current_rss() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  long size = 0, resident = 0;
  const int got = std::fscanf(f, "%ld %ld", &size, &resident);
  std::fclose(f);
  return got == 2 ? double(resident) * double(sysconf(_SC_PAGESIZE)) : 0.0;
}

// Resident memory per cell after a step of the set-up, and its growth.
struct MemoryLog {
  double cells = 1, last = 0;
  void step(const char* what) {
    const double now = current_rss();
    std::printf("memory: %-44s %7.1f bytes per cell (+%.1f)\n", what, now / cells, (now - last) / cells);
    last = now;
  }
};

struct Model {
  int ncol, nrow, nlay = 1;
  std::vector<double> hnew, diag, rhs;
  std::vector<int> ibound;
  std::vector<float> cr, cc, cv;
  Array<float> bot;
  Array<int> lbot;
  std::vector<int> laytyp{1};
  std::vector<double> sat;
  double recharge;  // per cell, volume per time
};

// With nlay > 1 (the --cube system): a convertible top layer from 100 to 0
// over confined layers 1 thick, the same conductivity field in every layer
// (its vertical conductance between layer centres), recharge on the top
// layer, heads fixed on the first and last columns of every layer.
void build(Model& m, int ncol, int nrow, int nlay = 1) {
  m.ncol = ncol, m.nrow = nrow, m.nlay = nlay;
  const std::size_t plane = std::size_t(ncol) * nrow, n = plane * nlay;
  m.hnew.assign(n, 50.0);
  m.diag.assign(n, 0.0);
  m.rhs.assign(n, 0.0);
  m.ibound.assign(n, 1);
  m.cr.assign(n, 0.0f);
  m.cc.assign(n, 0.0f);
  m.cv.assign(n, 0.0f);
  m.laytyp.assign(nlay, 0);
  m.laytyp[0] = 1;
  m.bot = Array<float>::make_bounds({1, 1, 0}, {ncol, nrow, nlay + 1});
  m.lbot = Array<int>::make(nlay);
  for (int k = 1; k <= nlay; ++k) m.lbot(k) = k;
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) {
      m.bot(j, i, 0) = 100.0f;
      for (int k = 1; k <= nlay; ++k) m.bot(j, i, k) = float(1 - k);
    }
  std::mt19937 rng(20261231);
  std::normal_distribution<double> z(0.0, 1.0);
  std::vector<float> k(plane);
  for (float& v : k) v = static_cast<float>(std::exp(0.8 * z(rng)));
  const float d = 10.0f;
  for (int l = 0; l < nlay; ++l)
    for (int i = 1; i <= nrow; ++i)
      for (int j = 1; j <= ncol; ++j) {
        const std::size_t c = std::size_t(i - 1) * ncol + (j - 1), cl = c + plane * l;
        if (j < ncol) m.cr[cl] = d * 2.0f * k[c] * k[c + 1] / (d * k[c] + d * k[c + 1]);
        if (i < nrow) m.cc[cl] = d * 2.0f * k[c] * k[c + ncol] / (d * k[c] + d * k[c + ncol]);
        if (l + 1 < nlay) m.cv[cl] = 0.1f * d * d * k[c];
      }
  for (int l = 0; l < nlay; ++l)
    for (int i = 1; i <= nrow; ++i) {
      const std::size_t c0 = plane * l + std::size_t(i - 1) * ncol;
      m.ibound[c0] = m.ibound[c0 + ncol - 1] = -1;
      m.hnew[c0] = 60.0;
      m.hnew[c0 + ncol - 1] = 40.0;
    }
  m.recharge = 2.0e-4 * d * d;
}

NewtonModel view(Model& m) {
  NewtonModel v;
  v.NCOL = m.ncol, v.NROW = m.nrow, v.NLAY = m.nlay;
  v.HNEW = m.hnew;
  v.IBOUND = m.ibound;
  v.BOTELEV = &m.bot;
  v.LAYBOTIDX = &m.lbot;
  v.CONDROW = m.cr, v.CONDCOL = m.cc, v.CONDLAY = m.cv;
  v.DIAGCOEF = m.diag, v.RHSTERM = m.rhs;
  v.HNOFLO = -999.0f;
  v.LAYTYP = m.laytyp;
  v.SATNEW = m.sat;
  return v;
}

// What UPW and the basic package do at the start of an outer iteration.
void start_iteration(Model& m, NewtonSystem& sys, double e) {
  std::fill(sys.MATVAL.begin(), sys.MATVAL.end(), 0.0);
  const NewtonModel v = view(m);
  for (int n = 0; n < sys.NEQN; ++n) {
    const int k = sys.eqn_layer(n), i = sys.eqn_row(n), j = sys.eqn_col(n);
    m.sat[n] = newton_saturation(m.hnew[sys.eqn_cell(n)], v.top(j, i, k), v.bottom(j, i, k), v.convertible(k), e);
  }
  const std::size_t plane = std::size_t(m.ncol) * m.nrow;
  for (std::size_t c = 0; c < m.rhs.size(); ++c) {
    m.diag[c] = 0.0;
    m.rhs[c] = m.ibound[c] > 0 && c < plane ? -m.recharge : 0.0;
  }
}

double true_residual(const NewtonSystem& sys, const std::vector<double>& x, const std::vector<double>& b) {
  std::vector<double> y(sys.NEQN);
  newton_matvec(sys, x, y);
  double s = 0;
  for (int i = 0; i < sys.NEQN; ++i) s += (y[i] - b[i]) * (y[i] - b[i]);
  return std::sqrt(s);
}

// The outer iterations of a steady step until convergence (at most 100),
// with the times of the run, of one outer iteration and of one inner one.
void newton_run(Model& m, ZRKDATA& z, Unit& out, const char* solver) {
  int conv = 0, kiter = 0;
  double t_outer = 0;
  const auto t0 = Clock::now();
  while (conv == 0 && z.OUTERITER < 100) {
    ++kiter;
    start_iteration(m, z.sys, z.ctl.SMOOTHFRAC);
    const auto a = Clock::now();
    zrk_outer_iteration(z, view(m), out, kiter, conv, 1, 100);
    t_outer += seconds(a, Clock::now());
  }
  const double t_run = seconds(t0, Clock::now());
  std::printf("%s: converged %s after %d outer iterations, %d inner; run %.2f s\n", solver, conv ? "yes" : "NO",
              z.OUTERITER, z.TOTINNER, t_run);
  std::printf("%s: time per outer iteration %.3f s; per inner iteration (whole outer time / inner) %.2f ms\n", solver,
              t_outer / std::max(z.OUTERITER, 1), 1e3 * t_outer / std::max(z.TOTINNER, 1));
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it comes, also into a file
  const bench::BusyLoad busy(bench::take_load_option(argc, argv));
  bench::print_load_note(busy.count());
  int arg = 1;
  bool quick = false, newton_only = false, linear_only = false, threads = false, cube = false;
  int reps = 3;
  std::vector<int> counts;
  for (; argc > arg && argv[arg][0] == '-' && argv[arg][1] == '-'; ++arg) {
    if (std::strcmp(argv[arg], "--quick") == 0) quick = true;
    else if (std::strcmp(argv[arg], "--newton-only") == 0) newton_only = true;
    else if (std::strcmp(argv[arg], "--linear-only") == 0) linear_only = true;
    else if (std::strcmp(argv[arg], "--threads") == 0) linear_only = threads = true;
    else if (std::strcmp(argv[arg], "--cube") == 0) cube = true;
    else if (std::strcmp(argv[arg], "--reps") == 0 && arg + 1 < argc) reps = std::max(1, std::atoi(argv[++arg]));
    else if (std::strcmp(argv[arg], "--counts") == 0 && arg + 1 < argc) {
      // A comma-separated list of thread counts, the first taken as the reference.
      counts.clear();
      for (const char* p = argv[++arg]; *p;) {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end == p || v < 0) break;
        counts.push_back(static_cast<int>(v));
        p = *end == ',' ? end + 1 : end;
      }
    }
    else {
      std::fprintf(stderr, "newton_bench: unknown option %s\n", argv[arg]);
      return 2;
    }
  }
  // The default is the solver's MODERATE preset, whose head-update controls
  // the run below uses: ILU(1) and GMRES(10).
  const int ilu_method = argc > arg ? std::atoi(argv[arg++]) : 2;
  const int ilu_fill = argc > arg ? std::atoi(argv[arg++]) : 1;
  const int restart = argc > arg ? std::atoi(argv[arg++]) : 10;
  const int nc = cube ? (quick ? 40 : 100) : quick ? 200 : 1000, nr = nc, nl = cube ? nc : 1;
  MemoryLog mem;
  mem.cells = double(nc) * nr * nl;
  mem.step("at start");
  Model m;
  build(m, nc, nr, nl);
  const std::vector<double> start_heads = m.hnew;
  mem.step("model arrays");
  ZRKDATA z;
  z.ctl.NEWTHDCLOSE = 1.0e-4;
  z.ctl.NEWTFLUXCRIT = 1.0;
  z.ctl.LINSOLVER = 1;
  z.ctl.ITERPRINT = 1;
  z.ctl.update = NewtonUpdate{0.9, 1.0e-4, 0.0, 0.1, 1.0, 1};
  z.gm.GMRESMAXIT = 2000;
  z.gm.GMRESILU = ilu_method;
  z.gm.GMRESFILL = ilu_fill;
  z.gm.GMRESRESTRT = restart;
  newton_layout(z.sys, nc, nr, nl, m.ibound);
  m.sat.assign(z.sys.NEQN, 1.0);
  mem.step("Newton system and saturations");
  const std::size_t lusize = ilu_storage_size(ilu_method, ilu_fill, z.sys.NEQN, z.sys.NNZUSED);
  z.ilu.allocate(lusize, z.sys.NEQN);
  z.ilu.grow = true;
  z.iluwork.allocate(z.sys.NEQN, ilu_method == 2 ? lusize : 0);
  mem.step("ILU storage and work (untouched)");
  gmres_allocate_work(z.gmwork, z.sys.NEQN, z.gm.GMRESRESTRT);
  mem.step("GMRES work");
  std::copy(m.hnew.begin(), m.hnew.end(), z.sys.HEADLAST.begin());

  Unit& out = units().console();
  std::printf("Newton run: %d x %d x %d, %d equations, %d stored entries; ILU method %d, fill %d, "
              "GMRES(%d)\n",
              nc, nr, nl, z.sys.NEQN, z.sys.NNZUSED, ilu_method, ilu_fill, restart);
  if (!linear_only) newton_run(m, z, out, "GMRES");
  mem.step("after the Newton run (factors filled)");
  if (!linear_only) {
    // A digest of the final heads, bit for bit, to compare builds by.
    std::uint64_t hash = 1469598103934665603ull;
    double sum = 0;
    for (double h : m.hnew) {
      std::uint64_t bits;
      std::memcpy(&bits, &h, sizeof bits);
      hash = (hash ^ bits) * 1099511628211ull;
      sum += h;
    }
    std::printf("final heads: sum %.17g, digest %016llx\n", sum, static_cast<unsigned long long>(hash));
  }
  const double peak_newton = peak_rss();
  if (!linear_only) {
    std::printf("ILU factors: %.2f stored entries per equation, columns %s (%zu row patterns)\n",
                double(z.ilu.ILUIDX[z.sys.NEQN] - (z.sys.NEQN + 1)) / z.sys.NEQN,
                z.ilu.explicit_columns ? "explicit" : "by row pattern", z.ilu.pattern_lcount.size());
    std::printf("peak memory of the Newton run %.0f bytes per cell\n", peak_newton / mem.cells);
  }
  if (newton_only) return 0;

  // The first Jacobian once more: our linear solve and Eigen's.
  m.hnew = start_heads;
  start_iteration(m, z.sys, z.ctl.SMOOTHFRAC);
  newton_jacobian(z.sys, view(m), z.ctl.SMOOTHFRAC);
  const std::vector<double> b = z.sys.NEWTRHS;
  const CsrView a{z.sys.NEQN, z.sys.ROWPTR, z.sys.COLIDX, z.sys.MATVAL};
  std::vector<double> x(z.sys.NEWTSOLN), rhs = b;
  const auto f0 = Clock::now();
  const int code = z.gm.GMRESILU == 1 ? ilut(a, z.gm.GMRESFILL, z.gm.GMRESDROPTOL, z.ilu, z.iluwork)
                                      : iluk(a, z.gm.GMRESFILL, z.ilu, z.iluwork);
  if (code != 0) return 1;
  const auto f1 = Clock::now();
  // (--threads times the solve below, on each thread count.)
  const GmresStatus st = threads ? GmresStatus{} : gmres_solve(a, z.ilu, rhs, x, z.gm.GMRESTOL, 10000, z.gmwork);
  const auto f2 = Clock::now();
  const double ours_res = true_residual(z.sys, x, b);
  const double ours_solve = seconds(f1, f2);
  if (!threads)
    std::printf("ours: ILU %.3f s, GMRES %.3f s, %d iterations (%.2f ms each), code %d, true residual %.3e\n",
                seconds(f0, f1), ours_solve, st.its, 1e3 * ours_solve / std::max(st.its, 1), st.code, ours_res);
  else
    std::printf("ILU factorisation of the first Jacobian: %.3f s\n", seconds(f0, f1));

  if (!linear_only) {
  using SpMat = Eigen::SparseMatrix<double, Eigen::RowMajor>;
    SpMat K(z.sys.NEQN, z.sys.NEQN);
    {
      std::vector<Eigen::Triplet<double>> t;
      t.reserve(z.sys.NNZUSED);
      for (int i = 0; i < z.sys.NEQN; ++i)
        for (int p = z.sys.ROWPTR[i]; p < z.sys.ROWPTR[i + 1]; ++p) t.emplace_back(i, z.sys.COLIDX[p], z.sys.MATVAL[p]);
      K.setFromTriplets(t.begin(), t.end());
    }
    Eigen::Map<const Eigen::VectorXd> eb(b.data(), z.sys.NEQN);
    Eigen::Map<const Eigen::VectorXd> ex0(z.sys.NEWTSOLN.data(), z.sys.NEQN);
    Eigen::BiCGSTAB<SpMat, Eigen::IncompleteLUT<double>> bi;
    bi.preconditioner().setFillfactor(2);
    bi.preconditioner().setDroptol(1e-3);
    bi.setMaxIterations(20000);
    bi.setTolerance(ours_res / eb.norm());
    const auto e0 = Clock::now();
    bi.compute(K);
    const auto e1 = Clock::now();
    const Eigen::VectorXd ex = bi.solveWithGuess(eb, ex0);
    const auto e2 = Clock::now();
    const double eig_res = (K * ex - eb).norm();
    std::printf("Eigen BiCGSTAB + IncompleteLUT: factor %.3f s, solve %.3f s, %d iterations, true residual %.3e\n",
                seconds(e0, e1), seconds(e1, e2), int(bi.iterations()), eig_res);
    std::printf("linear solve speed-up over Eigen (factor + solve): %.2f x\n",
                (seconds(e0, e2)) / std::max(seconds(f0, f2), 1e-12));

    // XMD on the same matrix with its MODERATE preset (Bi-CGSTAB on the
    // red-black reduced system, drop-tolerance factor), to the same true
    // residual: the reduced residual is the full one, the red equations being
    // solved exactly.
    {
      XmdControls xc = xmd_preset(2);
      xmd_complete(xc);
      XmdLibrary lib;
      std::string log;
      const auto s0 = Clock::now();
      if (xmd_preprocess(z.sys.ROWPTR, std::span<int>(z.sys.COLIDX.data(), z.sys.NNZUSED), z.sys.NEQN, xc.NORDER,
                         xc.REDSYS, lib, log, std::span<double>(z.sys.MATVAL.data(), z.sys.NNZUSED)) != kXmdOk)
        return 1;
      std::vector<double> xrhs = b, xx = z.sys.NEWTSOLN;
      const double r0 = true_residual(z.sys, xx, b);
      const auto s1 = Clock::now();
      if (xmd_droptol(a, xrhs, xc.EPSRN, xc.LEVEL, lib).failed()) return 1;
      const auto s2 = Clock::now();
      XmdSolveControls sc;
      sc.iacl = xc.IACL, sc.north = xc.NORTH, sc.hclose = 1e-300, sc.rrctol = ours_res / r0, sc.iter = 10000;
      const XmdSolveStatus xs = xmd_solve(a, xrhs, xx, sc, lib);
      const auto s3 = Clock::now();
      std::printf("XMD Bi-CGSTAB + drop-tolerance ILU on the red-black reduced system (%d of %d equations): set-up "
                  "%.3f s, factor %.3f s, solve %.3f s, %d iterations (%.2f ms each), true residual %.3e\n",
                  lib.NBLACK, z.sys.NEQN, seconds(s0, s1), seconds(s1, s2), seconds(s2, s3), xs.iterations,
                  1e3 * seconds(s2, s3) / std::max(xs.iterations, 1), true_residual(z.sys, xx, b));
      std::printf("linear solve (factor + solve): ours %.3f s, XMD %.3f s, Eigen %.3f s\n", seconds(f0, f2),
                  seconds(s1, s3), seconds(e0, e2));
    }

  }
  // Bytes one linear iteration moves per equation (each array once per
  // sweep, no write-allocate traffic): the forward and backward
  // substitutions, the product, and the orthogonalisation averaged over a
  // cycle of m steps (step i, i = 0 .. m-1, reads v_0 with the product for
  // its first dot product, makes i passes that update the new vector and
  // take the next dot product, one that updates it and takes its norm, and
  // a scaling).
  const double n = z.sys.NEQN;
  const double factor_entries = double(z.ilu.ILUIDX[z.sys.NEQN] - (z.sys.NEQN + 1)) / n;
  const double nnz = double(z.sys.NNZUSED) / n;
  const int mres = z.gm.GMRESRESTRT;
  // The factor values are of the solver's storage precision, the vectors
  // double; explicit columns take 4 bytes an entry, row patterns only
  // their pattern number a row (as explicit columns their diagonal
  // pointer), the offsets staying in cache.
  const double vb = sizeof(decltype(z.ilu)::value_type);
  const double cb = z.ilu.explicit_columns ? 4 : 0;
  const double lu = (8 + (vb + cb) * factor_entries / 2 + 8) + (8 + (vb + cb) * factor_entries / 2 + vb + 8);
  const double mv = 12 * nnz + 8 + 8;
  const double mgs = 8 + 32.0 * (mres - 1) / 2.0 + 24 + 16;
  const double bytes = lu + mv + mgs;
  const double bw = triad_bandwidth();
  const double bound = bytes * n / bw;
  std::printf("single-thread triad bandwidth %.2f GB/s; bytes per equation of one linear iteration %.0f "
              "(ILU solve %.0f, product %.0f, orthogonalisation %.0f)\n",
              bw * 1e-9, bytes, lu, mv, mgs);
  if (!threads)
    std::printf("bandwidth bound of one linear iteration %.2f ms; measured / bound = %.2f\n", bound * 1e3,
                (ours_solve / std::max(st.its, 1)) / bound);
  // One restart cycle from the same start, the best of five, as the triad
  // is the best of its repetitions (on a shared machine the long solve
  // above meets every other job's traffic).
  if (!threads) {
    double best = 1e30;
    int its = 1;
    for (int rep = 0; rep < 5; ++rep) {
      std::vector<double> xr(z.sys.NEWTSOLN), rr = b;
      const auto c0 = Clock::now();
      const GmresStatus sc = gmres_solve(a, z.ilu, rr, xr, z.gm.GMRESTOL, 1, z.gmwork);
      const double t = seconds(c0, Clock::now());
      its = std::max(sc.its, 1);
      best = std::min(best, t / its);
    }
    std::printf("one restart cycle (%d iterations), best of 5: %.2f ms per linear iteration; measured / bound = %.2f\n",
                its, best * 1e3, best / bound);
  }

  // The assembly of the first Jacobian and its linear solve on 1, 2, 4, 8
  // and all threads (or the --counts given): the least time of three (or
  // --reps) of each, the speed-ups against 1 thread (the first count) (GMRES alone, and the assembly, ILU and GMRES
  // together), the matrix and solution compared bit for bit with those of
  // 1 thread, and each iteration against the bandwidth bound of the
  // all-thread triad.
  if (threads) {
    bench::print_load_average("at the start");
    if (counts.empty()) {
      counts = bench::thread_counts();
      counts.push_back(0);  // the default
    }
    const int all = processor_count();
    const double bwall = bench::triad_bandwidth_threads(all);
    const double bound_all = bytes * n / bwall;
    std::printf("triad bandwidth on %d threads %.2f GB/s; all-thread bound of one linear iteration %.2f ms\n", all,
                bwall * 1e-9, bound_all * 1e3);
    std::printf("      threads  Jacobian s  ILU s  GMRES s  iterations  ms/iter  speed-up GMRES  speed-up ILU+GMRES  "
                "speed-up all  iter/bound  user s  system s  system/user  as on 1 thread  substitutions\n");
    std::vector<double> x1, a1;
    double g1 = 0, f1s = 0, j1 = 0;
    for (int nt : counts) {
      // 0: the default (the count chosen by time unless OMP_NUM_THREADS sets it).
      if (nt > 0) ThreadPool::get().resize(nt);
      else ThreadPool::get().restart_default();
      // A fresh choice for each count, as a run starts with.
      z.gmwork.threads = ThreadChoice();
      double best_j = 1e30, best_f = 1e30, best_g = 1e30;
      bench::CpuTimes best_cpu;
      int its = 0;
      bool same = true;
      for (int rep = 0; rep < reps; ++rep) {
        const bench::CpuTimes c0 = bench::cpu_times();
        m.hnew = start_heads;
        start_iteration(m, z.sys, z.ctl.SMOOTHFRAC);
        const auto tj = Clock::now();
        newton_jacobian(z.sys, view(m), z.ctl.SMOOTHFRAC);
        const auto t0 = Clock::now();
        if (a1.empty()) a1 = z.sys.MATVAL;
        same = same && z.sys.MATVAL == a1 && z.sys.NEWTRHS == b;
        std::vector<double> xr(z.sys.NEWTSOLN), rr = b;
        // As the Newton solver does: ILU(k) keeps its structure.
        const int c = z.gm.GMRESILU == 1 ? ilut(a, z.gm.GMRESFILL, z.gm.GMRESDROPTOL, z.ilu, z.iluwork)
                      : z.ilu.iluk_fill == z.gm.GMRESFILL ? iluk_refactor(a, z.ilu, z.iluwork)
                                                          : iluk(a, z.gm.GMRESFILL, z.ilu, z.iluwork);
        if (c != 0) return 1;
        const auto t1 = Clock::now();
        const GmresStatus sr = gmres_solve(a, z.ilu, rr, xr, z.gm.GMRESTOL, 10000, z.gmwork);
        const auto t2 = Clock::now();
        if (seconds(tj, t2) < best_j + best_f + best_g) best_cpu = bench::cpu_times() - c0;
        best_j = std::min(best_j, seconds(tj, t0));
        best_f = std::min(best_f, seconds(t0, t1));
        best_g = std::min(best_g, seconds(t1, t2));
        its = sr.its;
        if (x1.empty()) x1 = xr;
        same = same && xr == x1;
      }
      if (nt == counts.front()) g1 = best_g, f1s = best_f, j1 = best_j;
      const double per = best_g / std::max(its, 1);
      const IluLevels& lv = z.gmwork.levels;
      const char* how = lv.threads <= 1 ? "one thread" : lv.pipelined() ? "pipelined" : "level sets";
      const int chosen = z.gmwork.threads.settled();
      const std::string label =
          nt > 0 ? std::to_string(nt) : "default (" + std::to_string(chosen > 0 ? chosen : ThreadPool::get().size()) + ")";
      std::printf("  %11s  %10.3f %6.3f %8.3f  %10d  %7.2f  %13.2f  %18.2f  %12.2f  %10.2f  %6.2f  %8.2f  %9.1f %%  "
                  "%-14s  %s\n",
                  label.c_str(), best_j, best_f, best_g, its, per * 1e3, g1 / best_g, (f1s + g1) / (best_f + best_g),
                  (j1 + f1s + g1) / (best_j + best_f + best_g), per / bound_all, best_cpu.user, best_cpu.system,
                  100.0 * best_cpu.system_share(), same ? "bit for bit" : "DIFFERENT", how);
    }
    ThreadPool::get().restart_default();
    bench::print_load_average("at the end");
  }

  // The same Newton run with XMD (MODERATE preset) as the linear solver.
  if (!linear_only) {
    Model mx;
    build(mx, nc, nr, nl);
    ZRKDATA zx;
    zx.ctl = z.ctl;
    zx.ctl.LINSOLVER = 2;
    newton_layout(zx.sys, nc, nr, nl, mx.ibound);
    mx.sat.assign(zx.sys.NEQN, 1.0);
    zx.xmd.ctl = xmd_preset(2);
    xmd_complete(zx.xmd.ctl);
    std::string log;
    if (xmd_preprocess(zx.sys.ROWPTR, std::span<int>(zx.sys.COLIDX.data(), zx.sys.NNZUSED), zx.sys.NEQN,
                       zx.xmd.ctl.NORDER, zx.xmd.ctl.REDSYS, zx.xmd.lib, log) != kXmdOk)
      return 1;
    std::copy(mx.hnew.begin(), mx.hnew.end(), zx.sys.HEADLAST.begin());
    newton_run(mx, zx, out, "XMD");
    const XmdLibrary& l = zx.xmd.lib;
    auto bytes = [](const auto& v) { return double(v.capacity() * sizeof(v[0])); };
    const double lib_bytes = bytes(l.IPERM) + bytes(l.LORDER) + bytes(l.INVORD) + bytes(l.IBLACKEND) + bytes(l.IAF) +
                             bytes(l.IDIAGF) + double(l.JAF.size() * sizeof(l.JAF[0])) +
                             double(l.AF.size() * sizeof(l.AF[0])) + bytes(l.gather) + bytes(l.next) +
                             bytes(l.lev) + bytes(l.mark) + bytes(l.w) + bytes(l.xw) + bytes(l.acc) + bytes(l.dnorm);
    std::printf("XMD factor: %.2f entries per black row; library arrays in use %.1f bytes per cell\n",
                double(l.NJAF) / std::max(l.NBLACK, 1), lib_bytes / mem.cells);
  }
  return 0;
}
