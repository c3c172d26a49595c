// Unsaturated-zone flow at scale: 1,000,000 UZF cells (a 1000 x 1000 grid of
// one layer, land surface 100, water tables scattered between 60 and 99),
// routed with ET over 10 transient steps of 5 days.  Each step runs what the
// package runs: two formulate calls (two outer iterations, each routing a
// scratch copy of every profile) and the budget (the step routing of every
// stored profile, the budget rows).  It prints the formulate and routing
// time per step and per cell, repeats at a quarter of the cells to show the
// growth is linear, and counts the allocations inside the calls.
// Goals: time per cell within 1.5 between the sizes; no allocation in the
// calls after the first.
//
//   uzf_bench [--quick]   (--quick: a 16th of the cells)
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>

#include "basic/bas.h"
#include "basic/global.h"
#include "benchalloc.h"
#include "benchgrid.h"
#include "benchmeasure.h"
#include "streams/uzf.h"

namespace {
using pel::bench::g_allocs;
using pel::bench::g_count;
}  // namespace

namespace {

using pel::bench::Clock;
using pel::bench::seconds;

void make_model(int n) {
  using namespace pel;
  bench::make_layer_grid(n, {100.0f, 0.0f}, 10.0f, false);
  ModelGlobal& g = gbl();
  g.TIMEUNIT = 4;
  g.LENGTHUNIT = 2;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> head(60.0, 99.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) g.HNEW(j, i, 1) = head(rng);
  BasicData& b = bas();
  b.DELT = 5.0f;
  b.PERTIME = b.TOTIM = 0.0f;
  b.ICBCFL = 0;
  b.BUDPRTFLAG = 0;

  UZFDATA.release(1);
  Uzf& z = UZFDATA.create();
  z.NCOLROW = n * n;
  z.NCOLROWLAY = n * n;
  z.NUZTOP = 1;
  z.IUZFOPT = 1;
  z.UZETFLAG = 1;
  z.NTRAIL = 1;
  z.NSETS2 = 20;
  z.NWAV = z.NTRAIL * (z.NSETS2 + 1);
  z.NUZCELLS = n * n;
  z.UZPROPNCOL = z.UZPROPNROW = n;
  z.UZSURFDEPTH = 1.0f;
  z.UZRECHLAYER = Array<int>::make(n, n);
  z.UZFBOUND = Array<int>::make(n, n);
  z.UZFBOUND.fill(1);
  z.UZFRUNDEST = Array<int>::make(1, 1);
  uzf_allocate_arrays(z);
  int c = 0;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      ++c;
      z.UZFVKSAT(j, i) = 0.5f;
      z.EPS(j, i) = 3.5f;
      z.THTS(j, i) = 0.35f;
      z.THTR(j, i) = 0.05f;
      z.EXTWC(j, i) = 0.1f;
      z.UZFINFILT(j, i) = 0.002f * static_cast<float>(1 + (i + j) % 5);
      z.UZFPET(j, i) = 0.003f;
      z.UZFEXTDP(j, i) = 10.0f;
      z.UZWTELEV(j, i) = g.HNEW(j, i, 1);
      z.UZWVTHETA(1, c) = 0.05;
      z.UZWVDEPTH(1, c) = 99.5 - g.HNEW(j, i, 1);
    }
  SGWF2UZF1SAVEPTR(1);
}

struct Times {
  double form = 0, bud = 0;
  long form_allocs = 0, bud_allocs = 0;
};

Times run_steps(int n, int nsteps) {
  using namespace pel;
  make_model(n);
  Times t;
  for (int s = 1; s <= nsteps; ++s) {
    BasicData& b = bas();
    b.NBUDTERM = 1;
    b.TOTIM += b.DELT;
    // infiltration that rises and falls
    Uzf& z = uzf_data();
    for (float& q : z.UZFINFILT.flat()) q *= s % 3 == 0 ? 0.5f : 1.5f;
    const bool count = s > 1;
    g_count = count;
    const long a0 = g_allocs;
    auto t0 = Clock::now();
    for (int it = 1; it <= 2; ++it) GWF2UZF1FORM(1, s, it, 0, 0, 0, 0, 1);
    auto t1 = Clock::now();
    const long a1 = g_allocs;
    GWF2UZF1BUD(s, 1, 0, 0, 1);
    auto t2 = Clock::now();
    g_count = false;
    if (count) {
      t.form_allocs += a1 - a0;
      t.bud_allocs += g_allocs - a1;
    }
    t.form += seconds(t0, t1);
    t.bud += seconds(t1, t2);
    std::printf("  %8d cells, step %2d: formulate (2 iterations) %8.3f s, routing %8.3f s\n", n * n, s,
                seconds(t0, t1), seconds(t1, t2));
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int n = quick ? 250 : 1000;
  const int nsteps = 10;
  std::printf("uzf_bench: %d x %d UZF cells, %d transient steps of 5 days with ET\n", n, n, nsteps);
  const Times big = run_steps(n, nsteps);
  const Times small = run_steps(n / 2, nsteps);
  const double cb = static_cast<double>(n) * n * nsteps, cs = cb / 4.0;
  const double rf = (big.form / cb) / (small.form / cs), rb = (big.bud / cb) / (small.bud / cs);
  std::printf("per cell and step: formulate %.3f us (%.3f us at a quarter), routing %.3f us (%.3f us)\n",
              1e6 * big.form / cb, 1e6 * small.form / cs, 1e6 * big.bud / cb, 1e6 * small.bud / cs);
  std::printf("growth ratio (1 = linear): formulate %.2f, routing %.2f\n", rf, rb);
  std::printf("allocations after the first step: formulate %ld, budget %ld\n", big.form_allocs + small.form_allocs,
              big.bud_allocs + small.bud_allocs);
  return 0;
}
