// Streamflow routing at scale: 100,000 reaches (1,000 segments of 100
// reaches, each segment flowing into the next, every tenth a diversion from
// the one before) on a 1,000 x 1,000 grid of one layer, Manning channels
// over heads that make some reaches lose and some gain.  The benchmark
// times one formulate (one outer iteration) and one budget, and one PCG
// call of 30 inner iterations on a system of the same grid, and prints each
// beside the solve.  It repeats the routing at 25,000 reaches to show that
// the time grows with the reaches, and counts the allocations made inside
// the formulate and budget calls.
// Goals: formulate + budget under 10 % of the solve, the time per reach
// about the same at both sizes (ratio within 1.5), no allocation per call.
//
//   sfr_bench [--quick]   (--quick: a 250 x 250 grid and 1/16 of the reaches)
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "basic/bas.h"
#include "basic/global.h"
#include "benchalloc.h"
#include "benchgrid.h"
#include "benchsys.h"
#include "streams/sfr.h"
#include "streams/sfr_detail.h"

namespace {
using pel::bench::g_allocs;
using pel::bench::g_count;
}  // namespace

namespace {

using pel::bench::Clock;
using pel::bench::seconds;

// The shared grid data of an n x n grid of one layer, top 100, bottom 0,
// heads between 58 and 62.
void make_grid(int n) {
  using namespace pel;
  bench::make_layer_grid(n, {100.0f, 0.0f}, 1.0f, true);
  ModelGlobal& g = gbl();
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> head(58.0, 62.0);
  for (double& h : g.HNEW.flat()) h = head(rng);
  BasicData& b = bas();
  b.BUDNAME.fill(std::string(16, ' '));  // as the output control sets the table up
  b.DELT = b.PERTIME = b.TOTIM = 1.0f;
}

// A network of `nss` segments of `per` reaches laid along the grid's rows.
void make_network(int nss, int per, int n) {
  using namespace pel;
  SFRDATA.release(1);
  Sfr& s = SFRDATA.create();
  const int nstrm = nss * per;
  s.NSS = nss;
  s.NSTRM = nstrm;
  s.SFRSEGDIM = nss;
  s.SFRMANNCONST = 1.0f;
  s.DLEAK = 1.0e-4f;
  s.SFRSEGOUT = Array<int>::make(nss);
  s.SFRSEGCODE = Array<int>::make(4, nss);
  s.SFRSEGLINK = Array<int>::make(2, nss);
  s.SFRSEGVAL = Array<float>::make(26, nss);
  s.SFRXSECPTS = Array<float>::make(16, nss);
  s.SFRQDWTABLE = Array<float>::make(150, nss);
  for (auto* a : {&s.SEGQTOLAKE, &s.SEGLKQCALC, &s.SEGLKQSPEC, &s.SEGOUTQ, &s.SEGDIVQ}) *a = Array<float>::make(nss);
  s.SFRREACHIDX = Array<int>::make(6, nstrm);
  s.SFRREACHVAL = Array<float>::make(30, nstrm);
  s.SFRREACHQ = Array<float>::make(5, nstrm);
  s.RCHSUBWIDTH = Array<float>::make(nstrm, 1);
  s.RCHSUBWPER = Array<float>::make(nstrm, 1);
  s.RCHSUBSTAGE = Array<double>::make(nstrm, 1);
  s.RCHSUMLEAK = Array<double>::make(nstrm);
  s.RCHSUMRECH = Array<double>::make(nstrm);
  s.RCHOLDHEAD = Array<double>::make(nstrm);
  s.SFRUZBUD = Array<float>::make(10);
  for (int seg = 1; seg <= nss; ++seg) {
    s.SFRSEGCODE(1, seg) = 1;
    s.SFRSEGVAL(2, seg) = seg == 1 ? 500.0f : 20.0f;
    s.SFRSEGVAL(9, seg) = 5.0f;
    s.SFRSEGVAL(16, seg) = 0.03f;
    s.SFRSEGOUT(seg) = seg < nss ? seg + 1 : 0;
    if (seg % 10 == 0) {  // a diversion from the segment before
      s.SFRSEGLINK(1, seg) = seg - 1;
      s.SFRSEGOUT(seg - 1) = 0;
    }
  }
  for (int seg = 1; seg <= nss; ++seg) {
    s.SFRSEGCODE(3, seg) = 5;
    s.SFRSEGCODE(4, seg) = per;
  }
  for (int seg = 1; seg <= nss; ++seg) {
    if (s.SFRSEGOUT(seg) > 0) s.SFRSEGCODE(3, s.SFRSEGOUT(seg)) = 7;
    if (s.SFRSEGLINK(1, seg) != 0) s.SFRSEGCODE(3, seg) = 6;
  }
  const int stride = std::max(1, n / per);
  for (int l = 1; l <= nstrm; ++l) {
    const int seg = (l - 1) / per + 1, r = (l - 1) % per + 1;
    s.SFRREACHIDX(1, l) = 1;
    s.SFRREACHIDX(2, l) = (seg - 1) % n + 1;
    s.SFRREACHIDX(3, l) = std::min(n, 1 + (r - 1) * stride);
    s.SFRREACHIDX(4, l) = seg;
    s.SFRREACHIDX(5, l) = r;
    s.SFRREACHVAL(1, l) = 50.0f;
    s.SFRREACHVAL(2, l) = 0.001f;
    s.SFRREACHVAL(3, l) = 60.0f;
    s.SFRREACHVAL(4, l) = 59.0f;
    s.SFRREACHVAL(5, l) = 5.0f;
    s.SFRREACHVAL(6, l) = 0.05f;
    s.SFRREACHVAL(8, l) = 1.0f;
  }
  sfr_build_links(s);
  SGWF2SFR7SAVEPTR(1);
}

struct Times {
  double form = 1e30, bud = 1e30;
  long form_allocs = 0, bud_allocs = 0;
};

Times time_routing(int reps) {
  using namespace pel;
  Times t;
  GWF2SFR7FORM(1, 1, 1, 0, 1);  // warm: depths from the first pass
  for (int k = 0; k < reps; ++k) {
    g_count = true;
    auto t0 = Clock::now();
    GWF2SFR7FORM(2 + k, 1, 1, 0, 1);
    auto t1 = Clock::now();
    g_count = false;
    t.form_allocs += g_allocs.exchange(0);
    bas().NBUDTERM = 1;
    g_count = true;
    GWF2SFR7BUD(1, 1, 0, 0, 1);
    auto t2 = Clock::now();
    g_count = false;
    t.bud_allocs += g_allocs.exchange(0);
    t.form = std::min(t.form, seconds(t0, t1));
    t.bud = std::min(t.bud, seconds(t1, t2));
  }
  return t;
}

double time_solve(int n, int iter1) {
  using namespace pel::bench;
  System s;
  s.allocate({n, n, 1}, 0.0);
  std::fill(s.cr.begin(), s.cr.end(), 1.0f);
  std::fill(s.cc.begin(), s.cc.end(), 1.0f);
  for (int i = 0; i < n; ++i) s.ibound[std::size_t(i) * n] = -1;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> q(-1.0, 1.0);
  for (double& r : s.rhs) r = q(rng);
  pel::PcgWork w;
  pel::pcg_allocate_work(w, n, n, 1, 1, 1, 20000, "the benchmark");
  pel::PcgControls c;
  c.ITER1 = iter1;
  c.NPCOND = 1;
  c.PCGHDCLOSE = 1.0e-12f;
  c.RCLOSE = 1.0e-12f;
  c.PCGPRTMODE = 2;
  pel::PcgCall call;
  double best = 1e30;
  for (int k = 0; k < 3; ++k) {
    const auto t0 = Clock::now();
    (void)pel::pcg_solve(s.pcg(), c, w, call);
    best = std::min(best, seconds(t0, Clock::now()));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int n = quick ? 250 : 1000, nss = quick ? 63 : 1000, per = 100;
  std::printf("streamflow routing: %d reaches on %d x %d cells\n", nss * per, n, n);
  make_grid(n);
  make_network(nss, per, n);
  const Times big = time_routing(5);
  make_network(nss / 4, per, n);
  const Times small = time_routing(5);
  const double solve = time_solve(n, 30);
  const double sfr = big.form + big.bud;
  const double per_big = sfr / (nss * per), per_small = (small.form + small.bud) / (nss / 4 * per);
  std::printf("  formulate, one outer iteration   %9.4f s\n", big.form);
  std::printf("  budget                           %9.4f s\n", big.bud);
  std::printf("  one PCG call, 30 inner iterations %8.4f s\n", solve);
  std::printf("  formulate + budget / solve       %9.2f %%   goal under 10 %%: %s\n", 100.0 * sfr / solve,
              sfr < 0.1 * solve ? "met" : "NOT met");
  std::printf("  time per reach, 4x more reaches  %9.2f x   goal within 1.5: %s\n", per_big / per_small,
              per_big / per_small < 1.5 ? "met" : "NOT met");
  std::printf("  allocations in 10 formulate calls %5ld             goal 0: %s\n", big.form_allocs + small.form_allocs,
              big.form_allocs + small.form_allocs == 0 ? "met" : "NOT met");
  std::printf("  allocations in 10 budget calls    %5ld             goal 0: %s\n", big.bud_allocs + small.bud_allocs,
              big.bud_allocs + small.bud_allocs == 0 ? "met" : "NOT met");
  return 0;
}
