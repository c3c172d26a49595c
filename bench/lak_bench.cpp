// Lakes at scale: one lake of about 100,000 interfaces (a block of lake
// cells in layer 1, each over an active aquifer cell of layer 2) on a grid of
// two layers and about 1,000,000 cells, heads scattered about the stage so
// that some interfaces gain and some lose.  The benchmark times the
// formulate routine (the inner stage iteration with two seepage passes per
// internal iteration, and the final pass that adds the terms: one outer
// iteration) and the budget, repeats them at a quarter of the interfaces to
// show that the time grows linearly with the interfaces, and counts the
// allocations made inside the calls.
// Goals: the time per interface about the same at both sizes (ratio within
// 1.5), no allocation in the formulate calls.
//
//   lak_bench [--quick]   (--quick: a 16th of the cells and interfaces)
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "basic/bas.h"
#include "basic/global.h"
#include "benchalloc.h"
#include "benchgrid.h"
#include "benchmeasure.h"
#include "streams/lak.h"

namespace {
using pel::bench::g_allocs;
using pel::bench::g_count;
}  // namespace

namespace {

using pel::bench::Clock;
using pel::bench::seconds;

// An n x n grid of two layers of unit cells: layer 1 from 10 to 0 (the lake
// cells, inactive), layer 2 from 0 to -10 (active), heads between 3 and 7.
void make_grid(int n) {
  using namespace pel;
  bench::make_layer_grid(n, {10.0f, 0.0f, -10.0f}, 1.0f, false);
  ModelGlobal& g = gbl();
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) g.IBOUND(j, i, 1) = 0;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> head(3.0, 7.0);
  for (double& h : g.HNEW.flat()) h = head(rng);
  BasicData& b = bas();
  b.DELT = b.PERTIME = b.TOTIM = 1.0f;
  b.ICBCFL = 0;
}

// One lake over the m x m block of cells at the grid's corner: a type-6
// interface beneath every lake cell, conductance 0.1, stage 5, walls
// vertical from its bottom 0.
void make_lake(int m) {
  using namespace pel;
  const ModelGlobal& g = gbl();
  LAKDATA.release(1);
  Lak& l = LAKDATA.create();
  l.NLAKES = 1;
  l.THETA = 1.0f;
  l.NSSITR = 100;
  l.SSCNCR = 1.0e-6f;
  l.has_file = true;
  l.MXLKND = m * m;
  lak_allocate_stages(l, 1);
  l.LKSTAGEIN = Array<float>::make(1);
  l.LKSTAGEIN(1) = 5.0f;
  lak_allocate_lakes(l, 1);
  int n = 0;
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= m; ++j) {
      ++n;
      l.LKARR(j, i, 1) = 1;
      l.LKIFACE(1, n) = 2;
      l.LKIFACE(2, n) = i;
      l.LKIFACE(3, n) = j;
      l.LKIFACE(4, n) = 1;
      l.LKIFACE(5, n) = 6;
      l.LKIFCOND(n) = 0.1f;
    }
  l.NLKIFACE = n;
  l.LKFOOTAREA(1) = static_cast<float>(n);
  l.LKBOTTOM(1) = 0.0f;
  l.LKPRECIP(1) = 0.001;
  l.LKEVAP(1) = 0.002;
  for (int r = 1; r <= kLakeTableRows; ++r) {
    const double h = 40.0 * (r - 1) / (kLakeTableRows - 1);
    l.LKTABSTAGE(r, 1) = h;
    l.LKTABVOL(r, 1) = h * n;
    l.LKTABAREA(r, 1) = n;
  }
  (void)g;
  SGWF2LAK7SAVEPTR(1);
}

struct Times {
  double form = 1e30, bud = 1e30;
  long form_allocs = 0, bud_allocs = 0;
};

Times time_lake(int reps) {
  using namespace pel;
  Times t;
  GWF2LAK7AD(1, 1, 0, 1);
  GWF2LAK7FORM(1, 1, 1, 0, 0, 1);  // warm
  for (int k = 0; k < reps; ++k) {
    g_count = true;
    auto t0 = Clock::now();
    GWF2LAK7FORM(2 + k, 1, 1, 0, 0, 1);
    auto t1 = Clock::now();
    g_count = false;
    t.form_allocs += g_allocs.exchange(0);
    bas().NBUDTERM = 1;
    lak().LKSTAGE(1) = 5.0;
    g_count = true;
    GWF2LAK7BUD(1, 1, 0, 0, 0, 0, 1, 1);
    auto t2 = Clock::now();
    g_count = false;
    t.bud_allocs += g_allocs.exchange(0);
    t.form = std::min(t.form, seconds(t0, t1));
    t.bud = std::min(t.bud, seconds(t1, t2));
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int n = quick ? 177 : 708, m = quick ? 79 : 316;
  std::printf("lakes: one lake of %d interfaces on %d x %d x 2 cells\n", m * m, n, n);
  make_grid(n);
  make_lake(m);
  const Times big = time_lake(5);
  make_lake(m / 2);
  const Times small = time_lake(5);
  const double per_big = big.form / (m * m), per_small = small.form / ((m / 2) * (m / 2));
  std::printf("  formulate, one outer iteration   %9.4f s  (%.1f ns per interface)\n", big.form, 1e9 * per_big);
  std::printf("  budget                           %9.4f s\n", big.bud);
  std::printf("  formulate time per interface, 4x more interfaces %6.2f x   goal within 1.5: %s\n",
              per_big / per_small, per_big / per_small < 1.5 ? "met" : "NOT met");
  std::printf("  allocations in 10 formulate calls %5ld             goal 0: %s\n",
              big.form_allocs + small.form_allocs, big.form_allocs + small.form_allocs == 0 ? "met" : "NOT met");
  std::printf("  allocations in 10 budget calls    %5ld (budget-table names)\n", big.bud_allocs + small.bud_allocs);
  return 0;
}
