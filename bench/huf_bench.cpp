// Hydrogeologic-unit flow: the formulate step of a convertible model
// (remapping the units onto the cells in every outer iteration, storage from
// the units' specific yield, vertical-flow correction) beside the formulate
// step of LPF on the same grid with the same layer properties.
//
// Grid: NCOL x NROW x NLAY (default 200 x 200 x 25, a million cells),
// layers 4 thick from 100 down to 0, every layer convertible; 10 units of
// thickness 10 from the top, each with HK, SS and SY parameters.  Heads lie
// in the first layer, so every column has a partly saturated top cell.  The
// timing of each formulate covers one outer iteration; heap allocations
// inside the timed loops are counted.
//
// Usage: huf_bench [ncol nrow nlay [iterations]]
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "basic/bas.h"
#include "basic/global.h"
#include "benchalloc.h"
#include "benchmeasure.h"
#include "flow/huf.h"
#include "flow/lpf.h"
#include "basic/params.h"


namespace {

using namespace pel;

constexpr int kUnits = 10;
constexpr float kTop = 100.0f, kLayer = 4.0f, kUnitThk = 10.0f;

void shared_grid(int ncol, int nrow, int nlay) {
  create_shared_modules();
  ModelGlobal& g = gbl();
  g.NCOL = ncol;
  g.NROW = nrow;
  g.NLAY = nlay;
  g.NCELLS = ncol * nrow * nlay;
  g.PKGUNIT = Array<int>::make(kPkgSlots);
  allocate_param_tables();
  allocate_cell_arrays(g);
  g.NBOTELEV = nlay;
  g.LAYBOTIDX = Array<int>::make(nlay);
  g.CONFBEDFLAG = Array<int>::make(nlay);
  for (int k = 1; k <= nlay; ++k) g.LAYBOTIDX(k) = k;
  g.BOTELEV = Array<float>::make_bounds({1, 1, 0}, {ncol, nrow, nlay + 1});
  for (int b = 0; b <= nlay; ++b)
    for (int i = 1; i <= nrow; ++i)
      for (int j = 1; j <= ncol; ++j) g.BOTELEV(j, i, b) = kTop - kLayer * static_cast<float>(b);
  g.DELR = Array<float>::make(ncol);
  g.DELC = Array<float>::make(nrow);
  g.DELR.fill(10.0f);
  g.DELC.fill(10.0f);
  g.IBOUND.fill(1);
  g.TRANSFLAG = 1;
  g.SSFLAG = Array<int>::make(1);
  g.SSFLAG(1) = 0;
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j)
      for (int k = 1; k <= nlay; ++k) {
        g.HNEW(j, i, k) = 98.0 - 0.5 * static_cast<double>(j) / ncol;
        g.HEADSTEP(j, i, k) = 98.5f;
      }
  BasicData& b = bas();
  b.DELT = 1.0f;
  b.DRYHEAD = -888.0f;
  b.HNOFLO = -999.0f;
}

// HK 1 + u / 10, SS 1e-5 and SY 0.2 for every unit u.
void unit_parameters() {
  ParamData& p = par();
  int icl = 0;
  auto define = [&](const char* type, int u, float value) {
    const int ip = ++p.NPARAMS;
    p.PARAMNAME(ip) = std::string(type) + std::to_string(u);
    p.PARAMTYPE(ip) = type;
    p.PARAMVALUE(ip) = value;
    ++icl;
    p.PARAMLOC(1, ip) = p.PARAMLOC(2, ip) = icl;
    p.CLUSTERS(1, icl) = u;
    p.CLUSTERS(2, icl) = 0;
    p.CLUSTERS(3, icl) = 0;
    p.CLUSTERS(4, icl) = 0;
  };
  for (int u = 1; u <= kUnits; ++u) {
    define("HK", u, 1.0f + 0.1f * static_cast<float>(u));
    define("SS", u, 1.0e-5f);
    define("SY", u, 0.2f);
  }
  p.NCLUSTERS = icl;
}

void huf_model() {
  ModelGlobal& g = gbl();
  HufData& h = HUFDATA.create();
  h.HUFNUNIT = kUnits;
  h.LTHUF = Array<int>::make(g.NLAY);
  h.LAYWT = Array<int>::make(g.NLAY);
  for (int k = 1; k <= g.NLAY; ++k) h.LTHUF(k) = k;
  huf_allocate(h, g, false);
  h.HUFHANIFLAG.fill(1.0f);
  h.HUFVANIFLAG.fill(1.0f);
  h.HUFPRINTFLAG.fill(0);
  for (int u = 1; u <= kUnits; ++u)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        h.unit_top(j, i, u) = kTop - kUnitThk * static_cast<float>(u - 1);
        h.unit_thickness(j, i, u) = kUnitThk;
      }
  SGWF2HUF7PROPS(0, 0, 0, 0);
  SGWF2HUF7SAVEPTR(1);
}

void lpf_model() {
  ModelGlobal& g = gbl();
  LpfData& p = LPFDATA.create();
  const int nlay = g.NLAY;
  for (Array<int>* a : {&p.LAYTYP, &p.LAYAVG, &p.LAYVKA, &p.LAYWET, &p.LAYTHKSTRT}) *a = Array<int>::make(nlay);
  p.CHANI = Array<float>::make(nlay);
  p.CHANI.fill(1.0f);
  for (int k = 1; k <= nlay; ++k) p.LAYTYP(k) = k;
  auto cells = [&](int n) { return Array<float>::make(g.NCOL, g.NROW, n); };
  p.HK = cells(nlay);
  p.VKA = cells(nlay);
  p.PRIMSTOR = cells(nlay);
  p.SECSTOR = cells(nlay);
  p.HANI = cells(1);
  p.WETDRY = cells(1);
  p.VKCB = cells(1);
  // The conductivities the units give every layer (the mapping's first run).
  const HufData& h = huf();
  for (int k = 1; k <= nlay; ++k)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        p.HK(j, i, k) = p.VKA(j, i, k) = h.HUFHK(j, i, k) > 0.0f ? h.HUFHK(j, i, k) : 1.0f;
        p.PRIMSTOR(j, i, k) = 1.0e-5f * kLayer * 100.0f;
        p.SECSTOR(j, i, k) = 0.2f * 100.0f;
      }
  SGWF2LPF7SAVEPTR(1);
}

template <typename F>
void time_loop(const char* name, int iters, F&& formulate, double& best, long& allocs) {
  best = 1e30;
  const long a0 = bench::g_allocs.load();
  for (int it = 1; it <= iters; ++it) {
    const auto t0 = bench::Clock::now();
    formulate(it);
    best = std::min(best, bench::seconds(t0, bench::Clock::now()));
  }
  allocs = bench::g_allocs.load() - a0;
  std::printf("  %-34s best %8.2f ms   allocations in %d iterations: %ld\n", name, best * 1e3, iters, allocs);
}

}  // namespace

int main(int argc, char** argv) {
  pel::bench::g_count = true;  // every allocation of the run is counted
  int ncol = 200, nrow = 200, nlay = 25, iters = 5;
  if (argc >= 4) {
    ncol = std::atoi(argv[1]);
    nrow = std::atoi(argv[2]);
    nlay = std::atoi(argv[3]);
  }
  if (argc >= 5) iters = std::atoi(argv[4]);
  if (ncol < 1 || nrow < 1 || nlay < 1 || iters < 1 || nlay * kLayer > kTop) {
    std::fprintf(stderr, "usage: huf_bench [ncol nrow nlay [iterations]] (nlay at most 25)\n");
    return 2;
  }
  shared_grid(ncol, nrow, nlay);
  unit_parameters();
  const auto t0 = bench::Clock::now();
  huf_model();
  const double first = bench::seconds(t0, bench::Clock::now());
  lpf_model();
  std::printf("HUF2 formulate beside LPF: %d x %d x %d = %ld cells, %d units, every layer convertible\n", ncol, nrow,
              nlay, static_cast<long>(ncol) * nrow * nlay, kUnits);
  std::printf("  first mapping (allocate-and-read)  %8.2f ms\n", first * 1e3);
  ModelGlobal& g = gbl();
  auto clear = [&g] {
    g.DIAGCOEF.fill(0.0);
    g.RHSTERM.fill(0.0);
  };
  double t_lpf = 0, t_huf = 0, t_map = 0;
  long a_lpf = 0, a_huf = 0, a_map = 0;
  time_loop("LPF formulate", iters, [&](int it) { clear(); GWF2LPF7FORM(it, 1, 1, 1); }, t_lpf, a_lpf);
  time_loop("HUF2 remap alone", iters, [&](int it) { SGWF2HUF7PROPS(it, 1, 1, 0); }, t_map, a_map);
  time_loop("HUF2 formulate (remap included)", iters, [&](int it) { clear(); GWF2HUF7FORM(it, 1, 1, 0, 1); }, t_huf,
            a_huf);
  std::printf("  ratio HUF2 / LPF formulate         %8.2f   (goal at most 3)\n", t_huf / t_lpf);
  return a_lpf + a_huf + a_map == 0 ? 0 : 1;
}
