// Kinematic-wave routing of unsaturated-zone cells at scale: 20,000 cells
// with the package's wave arrays (NTRAIL 15, NSETS2 20: 315 slots a cell,
// contiguous by cell), a year of daily steps with infiltration that rises
// and falls, ET from the root zone and a water table that moves.  Each step
// does what the package does: per cell one formulate routing on a scratch
// copy of its waves and one budget routing of the stored waves.  It prints
// the time per cell and step of each, the mean wave count, and the
// allocations made inside the routing calls.
// Goals: no allocation per call; a budget routing of a few microseconds.
//
//   uzf_wave_bench [--quick]   (--quick: 2,000 cells, 60 steps)
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "benchalloc.h"
#include "benchmeasure.h"
#include "streams/uzf_wave.h"

namespace {
using pel::bench::g_allocs;
using pel::bench::g_count;
}  // namespace

int main(int argc, char** argv) {
  using namespace pel::uzf;
  using pel::bench::Clock;
  using pel::bench::seconds;
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int ncells = quick ? 2000 : 20000;
  const int nsteps = quick ? 60 : 365;
  const int ntrail = 15, nslot = (20 + 1) * ntrail;
  const auto total = static_cast<std::size_t>(nslot) * static_cast<std::size_t>(ncells);
  std::vector<double> depth(total), theta(total), flux(total), speed(total);
  std::vector<int> trail(total), lead(total), count(static_cast<std::size_t>(ncells), 1);
  std::vector<double> head(static_cast<std::size_t>(ncells));
  std::vector<float> extwc(static_cast<std::size_t>(ncells), 0.12f);
  const double elsurf = 100.0;
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const Soil soil{0.10, 0.35f, 0.5f, 3.5f};
  auto column = [&](int c) {
    const auto o = static_cast<std::size_t>(c) * static_cast<std::size_t>(nslot);
    const auto n = static_cast<std::size_t>(nslot);
    return WaveColumn{{depth.data() + o, n}, {theta.data() + o, n}, {flux.data() + o, n},
                      {speed.data() + o, n}, {trail.data() + o, n}, {lead.data() + o, n},
                      count[static_cast<std::size_t>(c)]};
  };
  for (int c = 0; c < ncells; ++c) {
    head[static_cast<std::size_t>(c)] = 85.0 + 10.0 * u(rng);
    WaveColumn w = column(c);
    w.depth[0] = elsurf - head[static_cast<std::size_t>(c)];
    w.theta[0] = soil.thtr;
  }
  WaveScratch scratch(nslot);
  OwnedColumn copy(nslot);
  RoutingContext ctx;
  double t_form = 0, t_bud = 0, waves = 0;
  long allocs = 0;
  for (int s = 0; s < nsteps; ++s) {
    const double q = u(rng) < 0.4 ? 0.0 : 0.2 * u(rng);
    for (int c = 0; c < ncells; ++c) {
      const auto i = static_cast<std::size_t>(c);
      const double new_head = std::clamp(head[i] + (u(rng) - 0.5), 80.0, 99.0);
      SubrouteInput in;
      in.route.cell = c + 1;
      in.route.infiltration = q * (0.5 + u(rng));
      in.route.delt = 1.0;
      in.route.ntrail = ntrail;
      in.route.unsat_et = true;
      in.route.ext_depth = 3.0f;
      in.route.et_per_depth = 0.004 / 3.0;
      in.route.extwc = extwc[i];
      WaveColumn w = column(c);
      g_count = true;
      const auto t0 = Clock::now();
      copy.copy_from(w);
      WaveColumn cw = copy.view();
      UzflowInput f = in.route;
      f.wt_depth = std::max(0.0, elsurf - new_head);
      f.prev_depth = std::max(0.0, cw.depth[0]);
      const UzflowResult fr = UZFLOW(cw, soil, f, scratch, ctx);
      const auto t1 = Clock::now();
      const StepResult r = uzf_below_surface(w, soil, in, {elsurf, new_head, head[i]}, scratch, ctx);
      const auto t2 = Clock::now();
      g_count = false;
      if (!fr.status.ok() || !r.status.ok()) {
        std::printf("wave slots overflowed in cell %d\n", c + 1);
        return 1;
      }
      t_form += seconds(t0, t1);
      t_bud += seconds(t1, t2);
      count[i] = w.count;
      extwc[i] = r.extwc;
      head[i] = new_head;
      waves += w.count;
    }
  }
  allocs = g_allocs.load();
  const double calls = double(ncells) * nsteps;
  std::printf("cells %d, steps %d, slots a cell %d\n", ncells, nsteps, nslot);
  std::printf("formulate routing (scratch copy + UZFLOW): %.3f us per cell and step\n", 1e6 * t_form / calls);
  std::printf("budget routing (below-surface case):       %.3f us per cell and step\n", 1e6 * t_bud / calls);
  std::printf("mean wave count %.2f, allocations inside the calls %ld\n", waves / calls, allocs);
  return allocs == 0 ? 0 : 1;
}
