// Building the Newton system: thin-cell and isolated-cell checks, the
// equation numbering and the compressed-row structure (diagonal first, then
// the neighbours in face order).
#include "solvers/newton_system.h"

#include <cassert>
#include <cstdlib>
#include <string>

#include "util/fformat.h"
#include "util/threads.h"
#include "util/units.h"

namespace pel {

namespace {

constexpr auto neighbour = newton_neighbour;

// Row structure and vectors for the numbered cells.  Each row is counted
// and then filled on its own, shared out over the threads of the pool; the
// rows' places are the running sum of their counts.
void lay_out_rows(NewtonSystem& sys, std::span<const int> ibound) {
  const Shape s{sys.NCOL, sys.NROW, sys.NLAY};
  const int neq = sys.NACTCELL;
  sys.ROWPTR.assign(neq + 1, 0);
  parallel_ranges(neq, neq, [&](std::ptrdiff_t n0, std::ptrdiff_t n1) {
    for (int n = static_cast<int>(n0); n < n1; ++n) {
      const int j = sys.eqn_col(n), i = sys.eqn_row(n), k = sys.eqn_layer(n);
      int entries = 1;
      for (int f = 0; f < 6; ++f) {
        int nj, ni, nk;
        if (neighbour(f, j, i, k, s.ncol, s.nrow, s.nlay, nj, ni, nk) && ibound[s.at(nj, ni, nk)] != 0) ++entries;
      }
      sys.ROWPTR[n + 1] = entries;
    }
  });
  for (int n = 0; n < neq; ++n) sys.ROWPTR[n + 1] += sys.ROWPTR[n];
  const int count = sys.ROWPTR[neq];
  sys.NEQN = neq;
  sys.NNONZERO = count;
  sys.MATVAL.assign(count, 0.0);
  sys.COLIDX.assign(count, 0);
  sys.NEWTRHS.assign(neq, 0.0);
  sys.NEWTSOLN.assign(neq, 0.0);
  sys.DBDAVG.assign(neq, 1.0);
  sys.DBDWEIGHT.assign(neq, 0.0);
  parallel_ranges(neq, neq, [&](std::ptrdiff_t n0, std::ptrdiff_t n1) {
    for (int n = static_cast<int>(n0); n < n1; ++n) {
      int p = sys.ROWPTR[n];
      const int j = sys.eqn_col(n), i = sys.eqn_row(n), k = sys.eqn_layer(n);
      sys.COLIDX[p++] = sys.CELLEQN[s.at(j, i, k)] - 1;
      for (int f = 0; f < 6; ++f) {
        int nj, ni, nk;
        if (!neighbour(f, j, i, k, s.ncol, s.nrow, s.nlay, nj, ni, nk)) continue;
        const std::size_t m = s.at(nj, ni, nk);
        if (ibound[m] != 0) sys.COLIDX[p++] = sys.CELLEQN[m] - 1;
      }
      assert(p == sys.ROWPTR[n + 1]);
    }
  });
  sys.NNZUSED = count;
  if (static_cast<std::size_t>(neq) == s.cells()) sys.EQNCELL.clear();  // cell n is equation n
  sys.EQNCELL.shrink_to_fit();
}

void start(NewtonSystem& sys, int ncol, int nrow, int nlay) {
  sys.NCOL = ncol, sys.NROW = nrow, sys.NLAY = nlay;
  const std::size_t cells = Shape{ncol, nrow, nlay}.cells();
  sys.CELLEQN.assign(cells, 0);
  sys.EQNCELL.clear();
  sys.EQNCELL.reserve(cells);
  sys.HEADLAST.assign(cells, 0.0);
  sys.NNONZERO = 0;
}

void number(NewtonSystem& sys, int j, int i, int k) {
  const std::size_t c = Shape{sys.NCOL, sys.NROW, sys.NLAY}.at(j, i, k);
  sys.EQNCELL.push_back(static_cast<int>(c));
  sys.CELLEQN[c] = ++sys.NACTCELL;
}

}  // namespace

NewtonBuild newton_build_system(NewtonSystem& sys, NewtonGrid& g, Unit& out) {
  assert(g.BOTELEV && g.LAYBOTIDX);
  start(sys, g.NCOL, g.NROW, g.NLAY);
  sys.NACTCELL = 0;
  const Shape s{g.NCOL, g.NROW, g.NLAY};
  const Array<float>& bot = *g.BOTELEV;
  const Array<int>& lbot = *g.LAYBOTIDX;
  const double thin = 100.0 * g.SMOOTHFRAC;
  for (int k = 1; k <= s.nlay; ++k)
    for (int i = 1; i <= s.nrow; ++i)
      for (int j = 1; j <= s.ncol; ++j) {
        const std::size_t c = s.at(j, i, k);
        const double top = bot(j, i, lbot(k) - 1), bottom = bot(j, i, lbot(k));
        if (g.IBOUND[c] > 0 && top - bottom < thin) {
          out.write_line(" Extremely thin cell for Column = " + std::to_string(j) +
                         " and Row = " + std::to_string(i) + " and Layer = " + std::to_string(k) +
                         " Check input, Setting IBOUND = 0");
          g.IBOUND[c] = 0;
        }
        sys.HEADLAST[c] = g.HNEW[c];
      }
  // A cell is isolated when no neighbour on any of its six faces is in the
  // model: one joined only through the layer above or below is not.
  for (int k = 1; k <= s.nlay; ++k)
    for (int i = 1; i <= s.nrow; ++i)
      for (int j = 1; j <= s.ncol; ++j) {
        const std::size_t c = s.at(j, i, k);
        if (g.IBOUND[c] == 0) continue;
        int sum = 0;
        for (int f = 0; f < 6; ++f) {
          int nj, ni, nk;
          // a count of the neighbours not inactive: |IBOUND| of any value
          // would overflow
          if (neighbour(f, j, i, k, s.ncol, s.nrow, s.nlay, nj, ni, nk)) sum += g.IBOUND[s.at(nj, ni, nk)] != 0;
        }
        if (sum < 1) {
          out.write_line("");
          out.write_line(" **Active cell surrounded by inactive cells**");
          out.write_line(" **Resetting cell to inactive**");
          out.write_line(" ROW=" + std::to_string(i) + " COL=" + std::to_string(j) + " LAY=" + std::to_string(k));
          out.write_line("");
          g.IBOUND[c] = 0;
          g.HNEW[c] = static_cast<double>(g.DRYHEAD);
          continue;
        }
        number(sys, j, i, k);
      }
  if (sys.NACTCELL < 2) return NewtonBuild::too_few_equations;
  lay_out_rows(sys, g.IBOUND);
  return NewtonBuild::ok;
}

void newton_layout(NewtonSystem& sys, int ncol, int nrow, int nlay, std::span<const int> ibound) {
  start(sys, ncol, nrow, nlay);
  sys.NACTCELL = 0;
  const Shape s{ncol, nrow, nlay};
  for (int k = 1; k <= nlay; ++k)
    for (int i = 1; i <= nrow; ++i)
      for (int j = 1; j <= ncol; ++j)
        if (ibound[s.at(j, i, k)] != 0) number(sys, j, i, k);
  lay_out_rows(sys, ibound);
}

void newton_matvec(const NewtonSystem& sys, std::span<const double> x, std::span<double> y) {
  const int* rp = sys.ROWPTR.data();
  const int* ci = sys.COLIDX.data();
  const double* a = sys.MATVAL.data();
  for (int n = 0; n < sys.NEQN; ++n) {
    double t = 0;
    for (int p = rp[n]; p < rp[n + 1]; ++p) t += a[p] * x[ci[p]];
    y[n] = t;
  }
}

}  // namespace pel
