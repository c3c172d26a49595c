// The incomplete LU factors of a Newton Jacobian on a 1000 x 333 x 3 box
// grid (ILU(1) in single precision, as the Newton solver keeps them), with
// the factor columns held as row patterns and as explicit columns: the
// time of a factorisation and of a forward and backward substitution, each
// the best of several taken in turn from the two, so that the load of the
// machine weighs on both alike; the bytes a cell each keeps; and a check
// that both give the same solution bit for bit.
//
//   ilu_bench [ncol nrow nlay [fill]]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "benchmeasure.h"
#include "solvers/ilu.h"
#include "solvers/newton_system.h"

namespace {

using namespace pel;
using bench::Clock;
using bench::seconds;

// Bytes of the factors' column storage actually written: row starts and
// pattern numbers, or row starts, diagonal pointers and one column an entry.
template <class Value>
double column_bytes(const IluFactorsOf<Value>& f, int n) {
  const double rows = 4.0 * (n + 1);
  if (f.explicit_columns) return rows + 4.0 * n + 4.0 * (f.ILUIDX[n] - (n + 1));
  return rows + 4.0 * n + 4.0 * double(f.pattern_offsets.size() + 2 * f.pattern_lcount.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int ncol = argc > 3 ? std::atoi(argv[1]) : 1000;
  const int nrow = argc > 3 ? std::atoi(argv[2]) : 333;
  const int nlay = argc > 3 ? std::atoi(argv[3]) : 3;
  const int fill = argc > 4 ? std::atoi(argv[4]) : 1;
  NewtonSystem s;
  std::vector<int> ib(std::size_t(ncol) * nrow * nlay, 1);
  newton_layout(s, ncol, nrow, nlay, ib);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> lg(0.0, 2.0), asym(0.0, 0.5);
  for (int i = 0; i < s.NEQN; ++i) {
    double sum = 0;
    for (int p = s.ROWPTR[i] + 1; p < s.ROWPTR[i + 1]; ++p) {
      s.MATVAL[p] = std::pow(10.0, lg(rng)) * (1.0 + asym(rng));
      sum += s.MATVAL[p];
    }
    s.MATVAL[s.ROWPTR[i]] = -1.05 * sum - 0.01;
  }
  const CsrView a{s.NEQN, s.ROWPTR, s.COLIDX, s.MATVAL};
  const int n = s.NEQN;
  std::printf("ILU(%d), single precision, of a %d x %d x %d box grid: %d equations, %d stored entries\n", fill, ncol,
              nrow, nlay, n, s.NNZUSED);

  IluFactorsSingle f[2];
  IluWork w[2];
  const char* name[2] = {"row patterns", "explicit columns"};
  for (int m = 0; m < 2; ++m) {
    const std::size_t size = ilu_storage_size(2, fill, n, s.NNZUSED);
    f[m].allocate(size, n);
    f[m].grow = true;
    f[m].pattern_floor = m == 0 ? kIluPatternFloor : 0;
    w[m].allocate(n, size);
  }
  std::vector<double> y(n), z[2] = {std::vector<double>(n), std::vector<double>(n)};
  for (int i = 0; i < n; ++i) y[i] = std::sin(1.0 + i);
  double tf[2] = {1e30, 1e30}, ts[2] = {1e30, 1e30};
  for (int rep = 0; rep < 7; ++rep)
    for (int m = 0; m < 2; ++m) {
      const auto t0 = Clock::now();
      if (iluk(a, fill, f[m], w[m]) != kIluOk) {
        std::fprintf(stderr, "ilu_bench: the factorisation failed\n");
        return 1;
      }
      const auto t1 = Clock::now();
      for (int k = 0; k < 4; ++k) ilu_solve(n, f[m], y, z[m]);
      const auto t2 = Clock::now();
      tf[m] = std::min(tf[m], seconds(t0, t1));
      ts[m] = std::min(ts[m], seconds(t1, t2) / 4);
    }
  for (int m = 0; m < 2; ++m)
    std::printf("%-17s factor %7.1f ms, substitutions %6.2f ms; columns %5.1f bytes a cell (%zu patterns, "
                "%s)\n",
                name[m], 1e3 * tf[m], 1e3 * ts[m], column_bytes(f[m], n) / n, f[m].pattern_lcount.size(),
                f[m].explicit_columns ? "explicit" : "by pattern");
  const bool same = std::memcmp(z[0].data(), z[1].data(), sizeof(double) * n) == 0;
  std::printf("entries %.2f a row; solutions %s bit for bit; substitutions by pattern take %.2f of the time\n",
              double(f[0].ILUIDX[n] - (n + 1)) / n, same ? "equal" : "DIFFER", ts[0] / ts[1]);
  return same ? 0 : 1;
}
