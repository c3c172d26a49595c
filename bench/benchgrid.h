// The shared grid data of the package benchmarks: an n x n grid of square
// cells `cell` wide, layer k between elevations `elev[k-1]` and `elev[k]`,
// every cell active, one stress period, and the budget table's arrays.
// Heads, time-step lengths and package data are the benchmark's own.
#pragma once

#include <string>
#include <vector>

#include "basic/bas.h"
#include "basic/global.h"

namespace pel::bench {

inline void make_layer_grid(int n, const std::vector<float>& elev, float cell, bool steady) {
  create_shared_modules();
  ModelGlobal& g = gbl();
  const int nlay = static_cast<int>(elev.size()) - 1;
  g.NCOL = g.NROW = n;
  g.NLAY = nlay;
  g.NPER = 1;
  g.NCELLS = nlay * n * n;
  g.PKGUNIT = Array<int>::make(100);
  allocate_cell_arrays(g);
  g.IBOUND.fill(1);
  g.NBOTELEV = nlay;
  g.LAYBOTIDX = Array<int>::make(nlay);
  for (int k = 1; k <= nlay; ++k) g.LAYBOTIDX(k) = k;
  g.LAYTHKVAR = Array<int>::make(nlay);
  g.LAYTHKVAR.fill(0);
  g.CONFBEDFLAG = Array<int>::make(nlay);
  g.DELR = Array<float>::make(n);
  g.DELC = Array<float>::make(n);
  g.DELR.fill(cell);
  g.DELC.fill(cell);
  g.BOTELEV = Array<float>::make_bounds({1, 1, 0}, {n, n, nlay + 1});  // one plane more, as the discretization reads them
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      for (int k = 0; k <= nlay; ++k) g.BOTELEV(j, i, k) = elev[static_cast<std::size_t>(k)];
  g.SSFLAG = Array<int>::make(1);
  g.SSFLAG(1) = steady ? 1 : 0;
  BasicData& b = bas();
  b.BUDVALUE = Array<float>::make(4, kMaxBudgetTerms);
  b.BUDNAME = Array<std::string>::make(kMaxBudgetTerms);
}

}  // namespace pel::bench
