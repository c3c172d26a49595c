// Speed of the three matrix solvers side by side on heterogeneous confined
// systems that the direct solver can hold: lognormal conductances from a
// fixed seed, unit cells, heads fixed on the first and last columns, a
// little storage and a few wells.
//
// Each grid is solved by the PCG kernel (modified incomplete Cholesky, one
// call with MXITER = 1 to a head change of 1e-6), by SIP (five parameters
// from the model's seed, and again from a seed of 0.01 given as input:
// outer iterations until the head change is below 1e-6) and by DE4 (one
// direct solve, then one more with the same factors).  On the one-layer
// grids of 100 and 300 cells a side the seed from the model is 1.4e-4 and
// 1.6e-5: the largest parameter, 1 - seed, is so close to 1 that the
// approximate factor is nearly singular for errors that vary along a
// diagonal of the grid, and SIP diverges (see sip_kernel.h).  The seed
// printed for each grid shows how close.
// The benchmark prints for each the time, the iterations, the largest true
// residual and the largest head difference from the DE4 solution.
//
//   solvers_bench [--quick] [--load N]    (--quick: the two smaller grids only)
//   solvers_bench --threads [--quick] [--load N]
//
// --load N: N busy processes run beside the measurement.
//
// --threads: SIP and DE4 on 1, 2, 4, 8 and all of the pool's threads, the
// least time of three runs of each with the load average before them, the
// speed-up against 1 thread, the processor time in user mode and in the
// kernel, and whether the heads are bit for bit those of 1 thread.  SIP: ten outer iterations (both sweep directions, a seed of
// 0.01) on the 1,000,000-cell grids 100 x 100 x 100 and 1000 x 1000 x 1.
// DE4: one solve with factoring, then one with the same factors, on grids
// of up to 500 x 500 cells (the band of a 1,000,000-cell grid would need
// about 2 GB and minutes to factor).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "util/threads.h"

#include "benchsys.h"
#include "solvers/de4_kernel.h"
#include "solvers/pcg_kernel.h"
#include "solvers/sip_kernel.h"

namespace {

using namespace pel;
using bench::Clock;
using bench::Grid;
using bench::max_diff;
using bench::seconds;
using bench::System;

System make_system(const Grid& g, unsigned seed) {
  System s;
  s.allocate(g, 0.5);
  const std::size_t n = g.cells();
  std::mt19937 gen(seed);
  std::normal_distribution<double> logk(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> k(n);
  for (double& v : k) v = std::exp(logk(gen));
  const Shape sh{g.ncol, g.nrow, g.nlay};
  const auto harm = [](double a, double b) { return static_cast<float>(2.0 * a * b / (a + b)); };
  for (int l = 1; l <= g.nlay; ++l)
    for (int i = 1; i <= g.nrow; ++i)
      for (int j = 1; j <= g.ncol; ++j) {
        const std::size_t c = sh.at(j, i, l);
        if (j < g.ncol) s.cr[c] = harm(k[c], k[c + 1]);
        if (i < g.nrow) s.cc[c] = harm(k[c], k[c + g.ncol]);
        if (l < g.nlay) s.cv[c] = 0.1f * harm(k[c], k[c + std::size_t(g.ncol) * g.nrow]);
        s.diag[c] = -1e-3;
        s.rhs[c] = -1e-3 * 0.5;
        if (u(gen) < 0.002) s.rhs[c] += 0.5;  // a pumping well
        if (j == 1 || j == g.ncol) {
          s.ibound[c] = -1;
          s.hnew[c] = j == 1 ? 1.0 : 0.0;
        }
      }
  return s;
}

double max_residual(const System& s) {
  double big = 0;
  for (std::ptrdiff_t c = 0; c < std::ptrdiff_t(s.g.cells()); ++c)
    if (s.ibound[c] > 0) big = std::max(big, std::fabs(bench::cell_residual(s, c)));
  return big;
}

struct Result {
  double time = 0;
  int iterations = 0;
  double residual = 0;
  std::vector<double> heads;
  bool ok = false;
};

// DE4 with the default storage of the grid, factoring only when it has no
// factors.
De4Controls de4_controls(const Grid& g) {
  const De4Direction d = de4_direction(g.ncol, g.nrow, g.nlay);
  De4Controls ctl;
  const int nodes = static_cast<int>(g.cells());
  ctl.MXUP = (nodes - 1) / 2 + 1;
  ctl.MXLOW = nodes - ctl.MXUP;
  ctl.MXBW = d.default_mxbw;
  ctl.DIRCODE = d.code;
  ctl.STENCIL = d.stencil;
  ctl.IFREQ = 0;
  ctl.HCLOSE = 1e-6f;
  return ctl;
}

Result run_de4(const Grid& g) {
  System s = make_system(g, 42u);
  const De4Controls ctl = de4_controls(g);
  De4State state;
  De4Work work;
  de4_allocate_work(work, ctl, g.ncol, g.nrow, g.nlay, 2);
  Result r;
  const auto t0 = Clock::now();
  De4Status st = de4_solve(s.cells(), ctl, state, work, De4Call{});
  r.ok = !st.failed();
  if (r.ok) {
    st = de4_solve(s.cells(), ctl, state, work, De4Call{});  // the same factors, the new residual
    r.ok = !st.failed();
  }
  r.time = seconds(t0, Clock::now());
  r.iterations = 2;
  r.residual = max_residual(s);
  r.heads = s.hnew;
  std::printf("    DE4: %d upper, %d lower equations, band width + 1 = %d\n", state.NUP, state.NLOW, state.NBW);
  return r;
}

Result run_sip(const Grid& g, float wseed) {
  System s = make_system(g, 42u);
  SipControls ctl;
  ctl.NPARM = 5;
  ctl.HCLOSE = 1e-6f;
  ctl.ACCEL = 1.0f;
  const int mxiter = 5000;
  SipWork work;
  sip_allocate_work(work, g.ncol, g.nrow, g.nlay, ctl.NPARM, mxiter);
  Result r;
  const auto t0 = Clock::now();
  const float seed = wseed > 0.0f ? wseed : sip_seed_from_model(s.cells()).average;
  sip_fill_parameters(work.PARMS.flat(), seed);
  for (int it = 1; it <= mxiter; ++it) {
    const SipStatus st = sip_solve(s.cells(), ctl, work, it);
    r.iterations = it;
    if (st.failed()) break;
    if (st.converged) {
      r.ok = true;
      break;
    }
  }
  r.time = seconds(t0, Clock::now());
  r.residual = max_residual(s);
  r.heads = s.hnew;
  if (wseed <= 0.0f) std::printf("    SIP: seed from the model %.4e, largest parameter %.6f\n", seed, work.PARMS(ctl.NPARM));
  return r;
}

Result run_pcg(const Grid& g) {
  System s = make_system(g, 42u);
  PcgControls ctl;
  ctl.ITER1 = 5000;
  ctl.NPCOND = 1;
  ctl.PCGHDCLOSE = 1e-6f;
  ctl.RCLOSE = 1e-6f;
  ctl.RELAX = 1.0f;
  PcgWork work;
  pcg_allocate_work(work, g.ncol, g.nrow, g.nlay, ctl.NPCOND, 1, ctl.ITER1, "the benchmark");
  const PcgSystem sys = s.pcg();
  PcgCall call;
  Result r;
  const auto t0 = Clock::now();
  const PcgStatus st = pcg_solve(sys, ctl, work, call);
  r.time = seconds(t0, Clock::now());
  r.ok = st.converged && !st.failed();
  r.iterations = st.iterations;
  r.residual = max_residual(s);
  r.heads = s.hnew;
  return r;
}


// ---- threads ---------------------------------------------------------------------

struct Timed {
  double best = 1e30;            // least time of the runs
  double second = 0;             // DE4: the solve with the same factors, in the best run
  bench::CpuTimes cpu;           // the processor time of the best run
  std::vector<double> heads;
};

// SIP: ten outer iterations from the same start.
Timed time_sip(const Grid& g, int runs) {
  Timed out;
  for (int run = 0; run < runs; ++run) {
    System s = make_system(g, 42u);
    SipControls ctl;
    ctl.NPARM = 5;
    ctl.HCLOSE = 1e-30f;
    SipWork work;
    sip_allocate_work(work, g.ncol, g.nrow, g.nlay, ctl.NPARM, 10);
    sip_fill_parameters(work.PARMS.flat(), 0.01f);
    const bench::CpuTimes c0 = bench::cpu_times();
    const auto t0 = Clock::now();
    for (int it = 1; it <= 10; ++it)
      if (sip_solve(s.cells(), ctl, work, it).failed()) break;
    const double t = seconds(t0, Clock::now());
    if (t < out.best) out.best = t, out.cpu = bench::cpu_times() - c0;
    out.heads = s.hnew;
  }
  return out;
}

// DE4: a solve that factors, then one with the same factors.
Timed time_de4(const Grid& g, int runs) {
  Timed out;
  const De4Controls ctl = de4_controls(g);
  De4Work work;
  de4_allocate_work(work, ctl, g.ncol, g.nrow, g.nlay, 2);
  for (int run = 0; run < runs; ++run) {
    System s = make_system(g, 42u);
    De4State state;
    const bench::CpuTimes c0 = bench::cpu_times();
    const auto t0 = Clock::now();
    bool ok = !de4_solve(s.cells(), ctl, state, work, De4Call{}).failed();
    const auto t1 = Clock::now();
    ok = ok && !de4_solve(s.cells(), ctl, state, work, De4Call{}).failed();
    const auto t2 = Clock::now();
    if (!ok) std::printf("    DE4 failed\n");
    const double t = seconds(t0, t2);
    if (t < out.best) out.best = t, out.second = seconds(t1, t2), out.cpu = bench::cpu_times() - c0;
    out.heads = s.hnew;
    if (run == 0 && out.heads.size() == g.cells())
      std::printf("    DE4: %d lower equations, band width + 1 = %d\n", state.NLOW, state.NBW);
  }
  return out;
}

void threads_mode(bool quick) {
  ThreadPool& pool = ThreadPool::get();
  const int all = pool.size();
  const std::vector<int> counts = bench::thread_counts();
  const int runs = 3;
  const auto table = [&](const char* what, const Grid& g, auto timer) {
    std::printf("%s %dx%dx%d (%zu cells)\n", what, g.ncol, g.nrow, g.nlay, g.cells());
    std::vector<double> one;
    double t1 = 0;
    for (int n : counts) {
      pool.resize(n);
      bench::print_load_average("before the runs");
      const Timed r = timer(g, runs);
      if (n == 1) one = r.heads, t1 = r.best;
      std::printf("  %2d threads %9.4f s  speed-up %5.2f  user %.2f s, system %.2f s (%.1f %%)%s%s\n", n, r.best,
                  t1 / r.best, r.cpu.user, r.cpu.system, 100.0 * r.cpu.system_share(),
                  r.second > 0 ? ("  (same factors: " + std::to_string(r.second) + " s)").c_str() : "",
                  r.heads == one ? "  same heads" : "  HEADS DIFFER");
      std::fflush(stdout);
    }
  };
  const std::vector<Grid> sip_grids = quick ? std::vector<Grid>{{50, 50, 40}} : std::vector<Grid>{{100, 100, 100}, {1000, 1000, 1}};
  for (const Grid& g : sip_grids) table("SIP, 10 outer iterations,", g, time_sip);
  const std::vector<Grid> de4_grids =
      quick ? std::vector<Grid>{{200, 200, 1}} : std::vector<Grid>{{60, 60, 6}, {300, 300, 1}, {500, 500, 1}};
  for (const Grid& g : de4_grids) table("DE4, factor and solve, then solve,", g, time_de4);
  pool.resize(all);
}

}  // namespace

int main(int argc, char** argv) {
  const bench::BusyLoad busy(bench::take_load_option(argc, argv));
  bench::print_load_note(busy.count());
  bool quick = false, threads = false;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--quick") == 0) quick = true;
    if (std::strcmp(argv[a], "--threads") == 0) threads = true;
  }
  if (threads) {
    threads_mode(quick);
    return 0;
  }
  std::vector<Grid> grids = {{100, 100, 1}, {40, 40, 5}, {300, 300, 1}, {80, 80, 8}};
  if (quick) grids.resize(2);
  std::printf("%-14s %-5s %10s %8s %12s %12s\n", "grid", "solver", "time (s)", "iter", "residual", "dh vs DE4");
  for (const Grid& g : grids) {
    char name[32];
    std::snprintf(name, sizeof name, "%dx%dx%d", g.ncol, g.nrow, g.nlay);
    std::printf("%s (%zu cells)\n", name, g.cells());
    const Result de4 = run_de4(g);
    const Result pcg = run_pcg(g);
    const Result sip = run_sip(g, 0.0f);
    const Result sip_seed = run_sip(g, 0.01f);
    const auto row = [&](const char* solver, const Result& r) {
      std::printf("%-14s %-5s %10.4f %8d %12.3e %12.3e%s\n", name, solver, r.time, r.iterations, r.residual,
                  max_diff(r.heads, de4.heads), r.ok ? "" : "  (did not converge)");
    };
    row("PCG", pcg);
    row("SIP", sip);
    row("SIP/s", sip_seed);
    row("DE4", de4);
  }
  return 0;
}
