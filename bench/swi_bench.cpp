// The seawater interface at scale: a grid of 1000 x 1000 cells and three
// layers with two zeta surfaces in every layer, a freshwater-head gradient
// between specified heads on the west and east edges.  One time step is
// timed as the run makes it: the formulate routine and the head solve by
// the PCG kernel to convergence (the head solve), then the package's move of
// the surfaces (specified-head flows, the zeta solve of six one-layer
// systems by the PCG solve, the tip and toe step).  Allocations inside the
// step's VOV2 calls are counted.
// Goal: the zeta solve under 1.5 times the head solve; no allocation.
//
//   swi_bench [--quick]   (--quick: 250 x 250 cells)
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "basic/bas.h"
#include "basic/global.h"
#include "benchalloc.h"
#include "benchgrid.h"
#include "benchmeasure.h"
#include "flow/lpf.h"
#include "solvers/pcg.h"
#include "solvers/pcg_kernel.h"
#include "swi/vov2.h"
#include "swi/vov2_detail.h"
#include "util/units.h"

namespace {
using pel::bench::Clock;
using pel::bench::g_allocs;
using pel::bench::g_count;
using pel::bench::seconds;
}  // namespace

int main(int argc, char** argv) {
  using namespace pel;
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int n = quick ? 250 : 1000;
  bench::make_layer_grid(n, {0.0f, -30.0f, -60.0f, -90.0f}, 10.0f, true);
  ModelGlobal& g = gbl();
  g.NSTEPS = Array<int>::make(1);
  g.NSTEPS(1) = 10;
  g.PERLEN = Array<float>::make(1);
  g.PERLEN(1) = 10.0f;
  BasicData& b = bas();
  b.DELT = b.PERTIME = b.TOTIM = 1.0f;
  b.NBUDTERM = 1;
  const std::string dir = "/tmp/swi_bench_" + std::to_string(::getpid());
  std::string cmd = "mkdir -p " + dir;
  if (std::system(cmd.c_str()) != 0) return 1;
  (void)units().open(7, dir + "/list.txt", FileStatus::Replace, FileForm::Formatted, FileAction::Write);
  units().set_listing_unit(7);
  g.LISTUNIT = 7;
  for (int i = 1; i <= n; ++i)
    for (int k = 1; k <= 3; ++k) {
      g.IBOUND(1, i, k) = -1;
      g.IBOUND(n, i, k) = -1;
    }
  for (int k = 1; k <= 3; ++k)
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) g.HNEW(j, i, k) = 1.0 - 1.0 * (j - 1) / (n - 1);
  g.CONDROW.fill(300.0f);
  g.CONDCOL.fill(300.0f);
  g.CONDLAY.fill(0.5f);
  LpfData& l = LPFDATA.create();
  l.LAYTYP = Array<int>::make(3);
  l.LAYTYP.fill(0);

  // Two surfaces in every layer, sloping across the grid.
  {
    FILE* f = std::fopen((dir + "/m.vov2").c_str(), "w");
    std::fprintf(f, "2 1 0 0 0 0\n2 999 2\n20 200 1 1.0E-4 1.0E-3 1.0 1 1.0\n0.04 0.04 0.1 0.1\n");
    std::fprintf(f, "INTERNAL 1.0 (FREE) -1\n0.0 0.0125 0.025\n");
    for (int s = 1; s <= 2; ++s)
      for (int k = 1; k <= 3; ++k) std::fprintf(f, "CONSTANT %g\n", -30.0 * (k - 1) - 10.0 * s);
    for (int k = 1; k <= 3; ++k) std::fprintf(f, "CONSTANT 0.2\n");
    for (int k = 1; k <= 3; ++k) std::fprintf(f, "CONSTANT 0\n");
    std::fclose(f);
  }
  (void)units().open(9, dir + "/m.vov2", FileStatus::Old, FileForm::Formatted, FileAction::Read);
  GWF2VOV2AR(9, 0, 1, 0, 0, 1);
  GWF2VOV2AD(1, 1, 1);

  // The head solve's own system and work.
  PcgControls ctl;
  ctl.ITER1 = 200;
  ctl.NPCOND = 1;
  ctl.PCGHDCLOSE = 1.0e-4f;
  ctl.RCLOSE = 1.0e-2f;
  ctl.PCGPRTMODE = 2;
  PcgWork work;
  const int mxiter = 20;
  pcg_allocate_work(work, n, n, 3, 1, mxiter, mxiter * ctl.ITER1, "the head solve");

  double form_s = 0, head_s = 0, zeta_s = 0;
  long allocs = 0;
  const int steps = quick ? 3 : 2;
  for (int step = 1; step <= steps; ++step) {
    GWF2VOV2AD(step, 1, 1);
    b.NBUDTERM = 1;  // as the run resets the budget table every step
    g_allocs = 0;
    const auto t0 = Clock::now();
    int it = 0;
    bool conv = false;
    double ft = 0, ht = 0;
    while (!conv && it < mxiter) {
      ++it;
      const auto f0 = Clock::now();
      g.DIAGCOEF.fill(0.0);
      g.RHSTERM.fill(0.0);
      g_count = true;
      GWF2VOV2FORM(step, 1, it, 1);
      g_count = false;
      const auto f1 = Clock::now();
      PcgSystem sys;
      static_cast<WritableCellSystem&>(sys) = model_writable_cell_system(g);
      sys.BUFF = g.BUFF.flat();
      PcgCall call;
      call.STEPITER = it;
      call.MXITER = mxiter;
      call.KSTP = step;
      call.LISTUNIT = 7;
      PcgControls c = ctl;
      const PcgStatus st = pcg_solve(sys, c, work, call);
      conv = st.converged;
      ft += seconds(f0, f1);
      ht += seconds(f1, Clock::now());
    }
    work.PCGITERTOT = 0;
    (void)t0;
    // The after-solve step's parts: the move of the surfaces (specified-head
    // flows and zeta solve, then the tip and toe step), and the whole step
    // with the budget, run again from the same surfaces.
    const auto z0 = Clock::now();
    g_count = true;
    SGWF2VOV2CHFLOW(1);
    SGWF2VOV2ZETASOLVE(step, 1);
    const auto z1 = Clock::now();
    SGWF2VOV2TIPTOE(step, 1);
    const auto z2 = Clock::now();
    vov2_zone_budget(step, 1);
    g_count = false;
    const auto z3 = Clock::now();
    const double zt = seconds(z0, z1), tt = seconds(z1, z2), bt = seconds(z2, z3);
    allocs += g_allocs;
    std::printf("step %d: %d outer iterations; formulate %.3f s, head solve %.3f s, zeta solve %.3f s "
                "(%.2f x the head solve), tip and toe %.3f s (%.0f %% of the zeta solve), zone budget %.3f s\n",
                step, it, ft, ht, zt, zt / ht, tt, 100.0 * tt / zt, bt);
    if (step > 1 || steps == 1) {
      form_s += ft;
      head_s += ht;
      zeta_s += zt;
    }
  }
  std::printf("grid %d x %d x 3, 2 surfaces: after the first step, head solve %.3f s, zeta %.3f s (%.2f x); "
              "formulate %.3f s; allocations in the VOV2 calls: %ld\n",
              n, n, head_s, zeta_s, zeta_s / head_s, form_s, allocs);
  units().close_all();
  if (std::getenv("SWI_BENCH_KEEP")) return 0;
  cmd = "rm -rf " + dir;
  return std::system(cmd.c_str()) == 0 ? 0 : 1;
}
