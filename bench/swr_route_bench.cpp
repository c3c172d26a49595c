// Speed of the surface-water routing solution: a chain of diffusive-wave
// reaches (one group each, rectangular channels of equal slope, an inflow
// at the top and a specified stage at the bottom) taken through transient
// routing sub-steps by the Newton solution.  Prints the time per sub-step
// and per Newton iteration, for two network sizes to show the growth.
//
//   swr_route_bench [reaches] [sub-steps]    (default 10000, 100)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "basic/global.h"
#include "benchmeasure.h"
#include "swrchain.h"
#include "swr/swr.h"
#include "swr/swr_detail.h"
#include "swr/swr_flow.h"
#include "swr/swr_newton.h"

using namespace pel;
using pel::bench::Clock;
using pel::bench::seconds;

namespace {

SwrState chain(int n) {
  SwrState s;
  bench::swr_dw_chain(s, n, 0);
  s.GSTGSUB.assign(static_cast<std::size_t>(n) * 2, 0.0);
  return s;
}

void run(int n, int steps) {
  // The chain is the module's current state: the routines that read the
  // module (the aquifer exchange) see the same reaches.
  GLOBALSAVE.create();  // no aquifer grid: no layer to exchange with
  SwrState& s = SWRSTATE.create();
  s = chain(n);
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int g = 1; g <= n; ++g) x[static_cast<std::size_t>(g - 1)] = s.reach(g).STAGE;
  s.ISWRSSMODE = 0;
  s.KSWRCUR = 1;
  s.SWRDTD = 10.0;
  long long outer = 0, linear = 0;
  int failed = 0;
  const auto t0 = Clock::now();
  for (int k = 0; k < steps; ++k) {
    for (int g = 1; g <= n; ++g) s.gstgsub(g, 0) = x[static_cast<std::size_t>(g - 1)];
    int niter = 0, nlin = 0;
    bool notcnvg = false;
    SGWF2SWR7NEWTON(s, niter, nlin, x, notcnvg);
    outer += niter;
    linear += nlin;
    failed += notcnvg ? 1 : 0;
  }
  const double t = seconds(t0, Clock::now());
  std::printf("%6d reaches, %d sub-steps: %.3f s, %.3f ms a sub-step, %.3f ms a Newton iteration "
              "(%.1f iterations, %.1f linear iterations a sub-step, %d unconverged), %.3f us per reach-iteration\n",
              n, steps, t, 1e3 * t / steps, 1e3 * t / std::max<long long>(outer, 1), double(outer) / steps,
              double(linear) / steps, failed, 1e6 * t / double(std::max<long long>(outer, 1)) / n);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int steps = argc > 2 ? std::atoi(argv[2]) : 100;
  std::printf("\nSWR routing of a diffusive-wave chain\n");
  run(std::max(n / 10, 2), steps);
  run(n, steps);
  return 0;
}
