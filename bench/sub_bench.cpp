// Subsidence delay beds at scale: one delay system under every cell of a
// 1000 x 1000 layer (1,000,000 delay cells, NN = 10), heads below the beds'
// starting and critical heads so that every string is solved.  The benchmark
// times the formulate routine (one outer iteration: every string filled,
// solved and its release added), repeats it with a delay cell in a quarter
// of the cells to show that the time grows with the delay cells, counts the
// allocations inside the calls, and times one conjugate-gradient solve of
// the same grid's system beside it.
// Goals: formulate under 50 % of the solve, the time per delay cell about
// the same at both sizes, no allocation per iteration.
//
//   sub_bench [--quick]   (--quick: a 16th of the cells)
#include <cstdio>
#include <cstring>

#include "basic/global.h"
#include "benchalloc.h"
#include "benchgrid.h"
#include "benchmeasure.h"
#include "solvers/pcg_kernel.h"
#include "solvers/solve_status.h"
#include "subsidence/sub.h"

namespace {

using pel::bench::Clock;
using pel::bench::seconds;

// Delay beds in every `every`-th cell: thickness 0.5 in strings of 10 nodes,
// one zone, node heads and critical heads 0 above the aquifer head -1.
long make_beds(int every) {
  using namespace pel;
  const ModelGlobal& g = gbl();
  SUBDATA.release(1);
  Sub& s = SUBDATA.create();
  s.plane = static_cast<std::size_t>(g.NCOL) * g.NROW;
  s.SUBNUMDB = 1;
  s.SUBDBFLAG = true;
  s.NN = 10;
  s.SUBNUMZONE = 1;
  s.SUBFORMWT2 = 1.0f;
  s.SUBNDBLAYER = Array<int>::make(1);
  s.SUBDBLAYER = Array<int>::make(1);
  s.SUBDBLAYER(1) = 1;
  const int n = static_cast<int>(s.plane);
  s.RNB = Array<float>::make(n);
  s.DZ = Array<float>::make(n);
  s.SUBDBZONE = Array<int>::make(n);
  long cells = 0;
  for (int p = 0; p < n; ++p) {
    s.RNB[static_cast<std::size_t>(p)] = p % every == 0 ? 1.0f : 0.0f;
    cells += p % every == 0 ? 1 : 0;
  }
  s.DZ.fill(0.5f * 0.5f / 9.5f);
  s.SUBDBZONE.fill(1);
  s.SUBZONEPROP = Array<float>::make(1, 3);
  s.SUBZONEPROP(1, 1) = 1e-4f;
  s.SUBZONEPROP(1, 2) = 1e-5f;
  s.SUBZONEPROP(1, 3) = 1e-4f;
  s.SUBDBNODES = static_cast<int>(cells * s.NN);
  for (Array<float>* a : {&s.SUBDBHEAD, &s.SUBDBHEADOLD, &s.SUBDBCRITHD}) {
    *a = Array<float>::make(s.SUBDBNODES);
    a->fill(0.0f);
  }
  s.SUBTRIDIAG.assign(10, 0.0f);
  s.SUBTRIOFF = s.SUBTRIRHS = s.SUBTRIERR = s.SUBTRIDIAG;
  SUBDATA.save(1);
  return cells;
}

// Seconds per formulate call, best of `reps`, and the allocations made.
double time_formulate(int reps, long& allocs) {
  using namespace pel;
  double best = 1e30;
  bench::g_allocs = 0;
  for (int r = 0; r < reps; ++r) {
    gbl().DIAGCOEF.fill(0.0);
    gbl().RHSTERM.fill(0.0);
    const auto t0 = Clock::now();
    bench::g_count = true;
    GWF2SUB7FORM(1, 2, 0, 1);
    bench::g_count = false;
    best = std::min(best, seconds(t0, Clock::now()));
  }
  allocs = bench::g_allocs;
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pel;
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int n = quick ? 250 : 1000;
  bench::make_layer_grid(n, {0.0f, -100.0f}, 10.0f, false);
  ModelGlobal& g = gbl();
  g.HNEW.fill(-1.0);
  g.HEADSTEP.fill(-1.0f);
  for (int i = 1; i <= n; ++i) g.IBOUND(1, i, 1) = -1;
  BasicData& b = bas();
  b.DELT = b.PERTIME = b.TOTIM = 1.0f;

  const long all = make_beds(1);
  long allocs_all = 0;
  const double t_all = time_formulate(3, allocs_all);
  const long quarter = make_beds(4);
  long allocs_q = 0;
  const double t_q = time_formulate(3, allocs_q);
  make_beds(1);
  long dummy = 0;
  (void)time_formulate(1, dummy);  // DIAGCOEF and RHSTERM hold the beds' terms

  // The aquifer's system: transmissivity 100 between square cells, storage
  // 1e-4 a cell over a step of 1, the first column held.
  g.CONDROW.fill(100.0f);
  g.CONDCOL.fill(100.0f);
  g.CONDLAY.fill(0.0f);
  for (std::size_t c = 0; c < g.DIAGCOEF.size(); ++c) {
    const double sc = 1e-4 * 100.0;
    g.DIAGCOEF[c] -= sc;
    g.RHSTERM[c] -= sc * -1.0;
  }
  PcgSystem sys;
  static_cast<WritableCellSystem&>(sys) = model_writable_cell_system(g);
  sys.BUFF = g.BUFF.flat();
  PcgControls ctl;
  ctl.ITER1 = 5000;
  ctl.NPCOND = 1;
  ctl.PCGHDCLOSE = 1e-5f;
  ctl.RCLOSE = 1e-3f;
  ctl.RELAX = 1.0f;
  PcgWork work;
  pcg_allocate_work(work, g.NCOL, g.NROW, g.NLAY, ctl.NPCOND, 1, ctl.ITER1, "the benchmark");
  PcgCall call;
  call.SSFLAG = 0;
  const auto t0 = Clock::now();
  const PcgStatus st = pcg_solve(sys, ctl, work, call);
  const double t_pcg = seconds(t0, Clock::now());

  std::printf("grid %d x %d, one layer; delay strings of 10 nodes\n", n, n);
  std::printf("  SUB formulate, %8ld delay cells: %8.4f s (%6.1f ns a cell), %ld allocations\n", all, t_all,
              1e9 * t_all / double(all), allocs_all);
  std::printf("  SUB formulate, %8ld delay cells: %8.4f s (%6.1f ns a cell), %ld allocations\n", quarter, t_q,
              1e9 * t_q / double(quarter), allocs_q);
  std::printf("  time per cell, quarter / all: %.2f\n", (t_q / double(quarter)) / (t_all / double(all)));
  std::printf("  PCG solve of the same grid: %8.4f s, %d iterations, converged %s\n", t_pcg, st.iterations,
              st.converged ? "yes" : "no");
  std::printf("  formulate / solve: %.1f %%\n", 100.0 * t_all / t_pcg);
  std::printf("  peak memory %.0f MB\n", bench::peak_rss() / 1e6);
  return 0;
}
