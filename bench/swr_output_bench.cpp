// Cost of the surface-water routing output files against the routing they
// report: a chain of diffusive-wave reaches (one group each, rectangular
// channels of equal slope, an inflow at the top and a specified stage at the
// bottom, one reach a cell) is routed through transient sub-steps by the
// Newton solution, every sub-step an output time; then every output file is
// written in binary form for all sub-steps of the step, as the routing
// budget does once per aquifer step.  Prints both times and their ratio.
//
//   swr_output_bench [reaches] [sub-steps]    (default 10000, 100)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "basic/global.h"
#include "benchmeasure.h"
#include "swrchain.h"
#include "swr/swr.h"
#include "swr/swr_detail.h"
#include "swr/swr_newton.h"
#include "swr/swr_output.h"
#include "util/units.h"

using namespace pel;
using pel::bench::Clock;
using pel::bench::seconds;

namespace {

// The chain of n reaches in a row of n cells, made the current routing
// module, with the grid and step clock the writers read.
SwrState& chain(int n, int steps, double dt) {
  ModelGlobal& g = GLOBALSAVE.create();
  g.NCOL = n;
  g.NROW = g.NLAY = 1;
  g.HNEW = Array<double>::make(n, 1, 1);
  g.HEADSTEP = Array<float>::make(n, 1, 1);
  g.IBOUND = Array<int>::make(n, 1, 1);  // every cell inactive: the exchange is evaluated, and is 0
  BasicData& b = BASICSAVE.create();
  b.DELT = static_cast<float>(dt * steps);
  b.TOTIM = b.DELT;
  SwrState& s = SWRSTATE.create();
  bench::swr_dw_chain(s, n, 1);
  s.SWRSUBSTEP.resize(static_cast<std::size_t>(steps));
  s.GSTGSUB.assign(static_cast<std::size_t>(n) * (steps + 1), 0.0);
  s.STGSUB.assign(static_cast<std::size_t>(n) * (steps + 1), 0.0);
  for (int r = 1; r <= n; ++r) {
    s.gstgsub(r, 0) = s.reach(r).STAGE;
    swr_stgsub(s, r, 0) = s.reach(r).STAGE;
  }
  return s;
}

void run(int n, int steps, const std::string& dir) {
  const double dt = 10.0;
  SwrState& s = chain(n, steps, dt);
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int g = 1; g <= n; ++g) x[static_cast<std::size_t>(g - 1)] = s.reach(g).STAGE;
  s.ISWRSSMODE = 0;
  int failed = 0;
  const auto t0 = Clock::now();
  for (int k = 1; k <= steps; ++k) {
    s.KSWRCUR = k;
    s.SWRDTD = dt;
    int niter = 0, nlin = 0;
    bool notcnvg = false;
    SGWF2SWR7NEWTON(s, niter, nlin, x, notcnvg);
    failed += notcnvg ? 1 : 0;
    for (int g = 1; g <= n; ++g) s.gstgsub(g, k) = x[static_cast<std::size_t>(g - 1)];
    for (int r = 1; r <= n; ++r) swr_stgsub(s, r, k) = x[static_cast<std::size_t>(r - 1)];
    SwrSubstep& st = s.SWRSUBSTEP[static_cast<std::size_t>(k - 1)];
    st.ival = {1, k, nlin, 0};
    st.dval = {dt * k, dt, 0.0, 0.0};
  }
  const double route = seconds(t0, Clock::now());
  s.KSWR = steps;

  // Every file in binary form on units 71 to 76.
  const int unit[6] = {71, 72, 73, 74, 75, 76};
  for (int u : unit)
    if (!units().open(u, dir + "/swr" + std::to_string(u) + ".bin", FileStatus::Replace, FileForm::Binary,
                      FileAction::Write)
             .unit) {
      std::printf("cannot open an output file in %s\n", dir.c_str());
      std::exit(1);
    }
  s.ISWRPRGF = -71;
  s.ISWRPSTG = -72;
  s.ISWRPQAQ = -73;
  s.IURIV = 0;
  s.ISWRPQM = -74;
  s.ISWRPSTR = -75;
  s.IUSWROBS = -76;
  const auto t1 = Clock::now();
  SGWF2SWR7PRGF(1, 1);
  SGWF2SWR7PSTG(1, 1);
  SGWF2SWR7PQAQ(1, 1);
  SGWF2SWR7PQM(1, 1);
  SGWF2SWR7PSTR(1, 1);
  SGWF2SWR7POBS(1, 1);
  for (int u : unit) units().get(u)->flush();
  const double write = seconds(t1, Clock::now());
  double bytes = 0.0;
  for (int u : unit) {
    units().close(u);
    bytes += static_cast<double>(std::filesystem::file_size(dir + "/swr" + std::to_string(u) + ".bin"));
  }
  std::printf("%6d reaches, %d sub-steps (%d unconverged): routing %.3f s, writing every file %.3f s "
              "(%.1f MB), %.1f %% of the routing\n",
              n, steps, failed, route, write, bytes / 1e6, 100.0 * write / route);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int steps = argc > 2 ? std::atoi(argv[2]) : 100;
  std::string dir = (std::filesystem::temp_directory_path() / "swr_output_bench_XXXXXX").string();
  if (!mkdtemp(dir.data())) return 1;
  std::printf("\nSWR output files of a diffusive-wave chain, every sub-step an output time\n");
  run(std::max(n / 10, 2), steps, dir);
  run(n, steps, dir);
  std::filesystem::remove_all(dir);
  return 0;
}
