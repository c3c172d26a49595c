// Cost of the surface-water routing output files against the routing they
// report: a chain of diffusive-wave reaches (one group each, rectangular
// channels of equal slope, an inflow at the top and a specified stage at the
// bottom, one reach a cell) is routed through transient sub-steps by the
// Newton solution and the record of each sub-step's terms, every sub-step
// an output time; then every output file is written in binary form for all
// sub-steps of the step, as the routing budget does once per aquifer step.
// The cost of the files is the keeping of their slots during the routing
// plus the writing; it is printed against the routing (the solution and
// the term record, which the routing does with or without files) and
// against the solution alone.
//
//   swr_output_bench [reaches] [sub-steps] [folder]    (default 10000, 100;
//   the files of the larger chain are kept in the folder when one is given)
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
  s.RTPRN = static_cast<float>(dt);  // every sub-step an output time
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

  // The routing as the driver does it: the Newton solution of each
  // sub-step, then the record of its terms and stages, which keeps the
  // values of the group-flow and connection files when they are written.
  // Routed twice from the same start: without files, then with them.
  std::vector<double> x(static_cast<std::size_t>(n));
  struct Pass {
    double solve = 0.0, record = 0.0, keep = 0.0;
    int failed = 0;
  };
  auto route = [&](bool files) {
    Pass p;
    const int units_on[2] = {s.ISWRPRGF, s.ISWRPQM};
    if (!files) s.ISWRPRGF = s.ISWRPQM = 0;
    for (int g = 1; g <= n; ++g) {
      x[static_cast<std::size_t>(g - 1)] = s.gstgsub(g, 0);
      s.reach(g).STAGE = s.gstgsub(g, 0);
      s.group(g).RGSTAGE = s.gstgsub(g, 0);
    }
    s.ISWRSSMODE = 0;
    auto t0 = Clock::now();
    swr_output_keep_start(s, 1, 1);
    p.keep += seconds(t0, Clock::now());
    for (int k = 1; k <= steps; ++k) {
      t0 = Clock::now();
      s.KSWR = s.KSWRCUR = k;
      s.SWRDTD = dt;
      int niter = 0, nlin = 0;
      bool notcnvg = false;
      SGWF2SWR7NEWTON(s, niter, nlin, x, notcnvg);
      p.failed += notcnvg ? 1 : 0;
      auto t1 = Clock::now();
      p.solve += seconds(t0, t1);
      swr_substep_terms(s, k, x);
      SwrSubstep& st = s.SWRSUBSTEP[static_cast<std::size_t>(k - 1)];
      st.ival = {1, k, nlin, 0};
      st.dval = {dt * k, dt, 0.0, 0.0};
      t0 = Clock::now();
      p.record += seconds(t1, t0);
      swr_output_keep(s, k);
      p.keep += seconds(t0, Clock::now());
    }
    t0 = Clock::now();
    swr_output_keep_end(s);
    p.keep += seconds(t0, Clock::now());
    s.ISWRPRGF = units_on[0];
    s.ISWRPQM = units_on[1];
    return p;
  };
  // The first routing with the files touches the slots' memory for the
  // first time; later ones (the next outer iteration, the next aquifer
  // step) reuse it.
  // On a shared machine each is taken as the quicker of two.
  auto quicker = [](const Pass& a, const Pass& b) {
    Pass q = a;
    q.solve = std::min(a.solve, b.solve);
    q.record = std::min(a.record, b.record);
    q.keep = std::min(a.keep, b.keep);
    return q;
  };
  const Pass bare0 = route(false);
  const Pass first = route(true);
  const Pass with0 = route(true);
  const Pass bare = quicker(bare0, route(false));
  const Pass with = quicker(with0, route(true));
  const double routing = bare.solve + bare.record;
  // What the files add to the routing: the term record's extra work of
  // keeping the groups' values, the slots, then the writing.
  const double keep = std::max(with.record - bare.record, 0.0) + with.keep;
  const double keep_first = std::max(first.record - bare.record, 0.0) + first.keep;

  void (*const writer[6])(int, int) = {SGWF2SWR7PRGF, SGWF2SWR7PSTG, SGWF2SWR7PQAQ,
                                       SGWF2SWR7PQM,  SGWF2SWR7PSTR, SGWF2SWR7POBS};
  double each[6] = {};
  const auto t1 = Clock::now();
  for (int i = 0; i < 6; ++i) {
    const auto a = Clock::now();
    writer[i](1, 1);
    units().get(unit[i])->flush();
    each[i] = seconds(a, Clock::now());
  }
  const double write = seconds(t1, Clock::now());
  double bytes = 0.0;
  for (int u : unit) {
    units().close(u);
    bytes += static_cast<double>(std::filesystem::file_size(dir + "/swr" + std::to_string(u) + ".bin"));
  }
  std::printf("%6d reaches, %d sub-steps (%d unconverged): routing %.3f s (solution %.3f s, term record %.3f s); "
              "with the files: term record %.3f s, slots %.3f s (first routing %.3f s, %.3f s); writing every file "
              "%.3f s (%.1f MB): the files add %.1f %% to the routing (%.1f %% to the first)\n",
              n, steps, with.failed, routing, bare.solve, bare.record, with.record, with.keep, first.record, first.keep,
              write, bytes / 1e6, 100.0 * (keep + write) / routing, 100.0 * (keep_first + write) / routing);
  std::printf("        group flows %.3f s, stages %.3f s, aquifer-reach %.3f s, connections %.3f s, "
              "structures %.3f s, observations %.3f s\n",
              each[0], each[1], each[2], each[3], each[4], each[5]);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int steps = argc > 2 ? std::atoi(argv[2]) : 100;
  // A folder given third keeps the files of the larger chain there.
  const bool keep = argc > 3;
  std::string dir = keep ? std::string(argv[3]) : (std::filesystem::temp_directory_path() / "swr_output_bench_XXXXXX").string();
  if (keep ? !std::filesystem::is_directory(dir) : !mkdtemp(dir.data())) return 1;
  std::printf("\nSWR output files of a diffusive-wave chain, every sub-step an output time\n");
  run(std::max(n / 10, 2), steps, dir);
  run(n, steps, dir);
  if (!keep) std::filesystem::remove_all(dir);
  return 0;
}
