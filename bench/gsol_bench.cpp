// Speed of the routing solver library on a reach-group-like system of
// 100,000 unknowns: a planar network (a long strip of groups with some
// connections missing and some diagonal ones, numbered at random as a
// network's input would be), renumbered by reverse Cuthill-McKee, then
// solved by banded LU, by Bi-CGSTAB + ILU0 and by GMRES + ILUT, beside
// Eigen's BiCGSTAB with IncompleteLUT on the same system to the same true
// residual.  Allocations inside the solves are counted.
//
//   gsol_bench [groups across] [groups along]    (default 20 x 5000)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/Sparse>

#include "benchalloc.h"
#include "benchmeasure.h"
#include "swr/gsol/gsol.h"
#include "swr/gsol/gsol_order.h"

using namespace pel;
using pel::bench::Clock;
using pel::bench::seconds;

namespace {

// A connection between two nodes in the input numbering (0-based labels). It becomes two matrix
// entries, and since cab and cba are drawn separately the matrix is symmetric in pattern but not
// in values.
struct Edge {
  int a, b;
  double cab, cba;  // conductance-like weights of the two directions
};

// Compressed rows with 1-based indices throughout: ia holds the row starts, ja the columns and a
// the values, with the diagonal first in its row. iu holds, for each row, the 1-based place of its
// first entry right of the diagonal.
struct System {
  int n = 0;
  std::vector<int> ia, ja, iu;
  std::vector<double> a;
  GsolCsr csr() const { return {n, ia, ja, a}; }
  // ia ends with the place one past the last entry, counted from 1, hence the minus one.
  int nnz() const { return ia.back() - 1; }
};

// The matrix of the network in the numbering pos (node -> 1-based
// position): diagonal first, then the row's other columns in increasing
// order.
System assemble(int n, const std::vector<Edge>& edges, const std::vector<double>& storage,
                const std::vector<int>& pos) {
  std::vector<std::vector<std::pair<int, double>>> rows(n);
  std::vector<double> diag(n, 0.0);
  // pos is 1-based and the arrays here are 0-based, so every position is lowered by one, while the
  // stored columns stay 1-based.
  for (int v = 0; v < n; ++v) diag[pos[v] - 1] = storage[v];
  for (const Edge& e : edges) {
    const int p = pos[e.a] - 1, q = pos[e.b] - 1;
    rows[p].push_back({q + 1, -e.cab});
    // Each row's diagonal is its storage plus the sum of the weights it subtracts elsewhere, so it
    // exceeds the off-diagonal sum by exactly the storage. This strict dominance keeps the matrix
    // nonsingular even when a node has no connections.
    diag[p] += e.cab;
    rows[q].push_back({p + 1, -e.cba});
    diag[q] += e.cba;
  }
  System s;
  s.n = n;
  s.ia.push_back(1);
  for (int i = 0; i < n; ++i) {
    // Pairs sort by column first. Two nodes share at most one edge, so no column repeats within a
    // row.
    std::sort(rows[i].begin(), rows[i].end());
    s.ja.push_back(i + 1);
    s.a.push_back(diag[i]);
    // Starts at the place just after the diagonal and moves on by one for each column left of it.
    // If row 5 starts at place 21 with columns 5, 3, 4, 8, upper goes from 22 to 24, where column
    // 8 is stored. A row with nothing to the right gets the start of the next row.
    int upper = static_cast<int>(s.ja.size()) + 1;
    for (auto [c, v] : rows[i]) {
      s.ja.push_back(c);
      s.a.push_back(v);
      if (c < i + 1) ++upper;
    }
    s.iu.push_back(upper);
    s.ia.push_back(static_cast<int>(s.ja.size()) + 1);
  }
  return s;
}

// Recomputes the 2-norm of b - Ax from the matrix itself, so the figures compare the solvers by
// one measure, whatever residual each tracks internally.
double true_residual(const System& s, const std::vector<double>& x, const std::vector<double>& b) {
  std::vector<double> r(s.n);
  GSOL_MATVEC(1, s.csr(), x, r);
  double sum = 0.0;
  for (int i = 0; i < s.n; ++i) sum += (b[i] - r[i]) * (b[i] - r[i]);
  return std::sqrt(sum);
}

}  // namespace

int main(int argc, char** argv) {
  const int across = argc > 1 ? std::atoi(argv[1]) : 20;
  const int along = argc > 2 ? std::atoi(argv[2]) : 5000;
  const int n = across * along;
  // The fixed seed repeats the same network on each run with the same standard library. The order
  // of the draws below is part of that, so an added or moved draw changes the system.
  std::mt19937 rng(2027);
  std::uniform_real_distribution<double> u(0.2, 2.0);
  std::bernoulli_distribution keep(0.85), diagonal(0.3);

  // Random labels: the network as its input numbers it.
  std::vector<int> label(n);
  std::iota(label.begin(), label.end(), 0);
  std::shuffle(label.begin(), label.end(), rng);
  std::vector<Edge> edges;
  // Maps a place in the strip to its random label. Without the shuffle, linked nodes would differ
  // by at most across + 1 (21 by default), leaving little for the reordering to do.
  auto node = [&](int r, int c) { return label[r * across + c]; };
  for (int r = 0; r < along; ++r)
    for (int c = 0; c < across; ++c) {
      if (c + 1 < across && keep(rng)) edges.push_back({node(r, c), node(r, c + 1), u(rng), u(rng)});
      if (r + 1 < along && keep(rng)) edges.push_back({node(r, c), node(r + 1, c), u(rng), u(rng)});
      if (c + 1 < across && r + 1 < along && diagonal(rng))  // one diagonal per cell: still planar
        edges.push_back({node(r, c), node(r + 1, c + 1), u(rng), u(rng)});
    }
  std::vector<double> storage(n);
  // Values lie between 0.012 and 0.03, small beside the weights of 0.2 to 2, so the rows are only
  // slightly dominant.
  for (double& v : storage) v = 0.01 * (1.0 + u(rng));

  // Graph of the network in its input numbering, then the reordering.
  std::vector<int> natural(n);
  std::iota(natural.begin(), natural.end(), 1);
  const System s0 = assemble(n, edges, storage, natural);
  std::vector<int> xadj(n + 1), adjncy;
  xadj[0] = 1;
  for (int i = 0; i < n; ++i) {
    // ia[i] is 1-based, so used as a 0-based index it already points one past the diagonal, which
    // is the first entry of the row.
    for (int k = s0.ia[i]; k < s0.ia[i + 1] - 1; ++k) adjncy.push_back(s0.ja[k]);  // without the diagonal
    xadj[i + 1] = static_cast<int>(adjncy.size()) + 1;
  }
  std::vector<int> perm(n), invp(n);
  const auto o0 = Clock::now();
  GSOL_RCMORDER(n, static_cast<int>(adjncy.size()), xadj, adjncy, perm);
  // perm lists the nodes in their new order, while assemble needs the reverse, the new position of
  // each node, so invp is what goes into the second assembly.
  GSOL_INVPERM(n, perm, invp);
  const auto o1 = Clock::now();
  GSOL_INVPERM(n, natural, natural);
  const int band0 = GSOL_BANDWIDTH(n, static_cast<int>(adjncy.size()), xadj, adjncy, natural, natural);
  const int band1 = GSOL_BANDWIDTH(n, static_cast<int>(adjncy.size()), xadj, adjncy, perm, invp);
  std::printf("network: %d groups, %zu connections, %d matrix entries\n", n, edges.size(), s0.nnz());
  std::printf("reverse Cuthill-McKee: %.3f s, bandwidth %d -> %d\n", seconds(o0, o1), band0, band1);

  const System s = assemble(n, edges, storage, invp);
  std::vector<double> b(n);
  for (int i = 0; i < n; ++i) b[i] = std::sin(0.001 * i) + 0.1;
  const double bnorm = std::sqrt(std::inner_product(b.begin(), b.end(), b.begin(), 0.0));
  const double target = 1e-8 * bnorm;  // absolute target of every Krylov solve
  std::vector<double> ones(n, 1.0), xold(n);

  // Banded LU.
  int nhalfb = 0, nupper = 0;
  for (int i = 1; i <= n; ++i)
    for (int k = s.ia[i - 1] - 1; k < s.ia[i] - 1; ++k) {
      // Row 10 with columns 7 to 14 gives 3 below and 4 above, so a band of 8 with the diagonal.
      // As every edge fills both (p,q) and (q,p), the two half widths come out equal here.
      nhalfb = std::max(nhalfb, i - s.ja[k]);
      nupper = std::max(nupper, s.ja[k] - i);
    }
  const int nbw = nhalfb + nupper + 1;
  GsolLuWork lu;
  gsol_lu_allocate(lu, n, true, nbw, nhalfb);
  std::vector<double> xb(n, 0.0);
  int iter = 0;
  // Counting is switched on only around the solver calls, after the work arrays exist. It is off
  // again before the report, whose call to true_residual allocates a vector of its own.
  pel::bench::g_allocs = 0;
  pel::bench::g_count = true;
  const auto l0 = Clock::now();
  const int lerr =
      GSOL_LUBAND(iter, 1, nbw, nhalfb, 1.0, s.csr(), lu.ABAND, lu.ALOW, xb, b, xold, lu.IPIV, lu.ROWSCL);
  const auto l1 = Clock::now();
  pel::bench::g_count = false;
  std::printf("banded LU (NHALFB %d, NBW %d): %.3f s, code %d, true residual %.3e, allocations %ld\n", nhalfb, nbw,
              seconds(l0, l1), lerr, true_residual(s, xb, b), pel::bench::g_allocs.load());
  // Drops the band arrays before the Krylov work is allocated; nothing below uses them.
  lu = GsolLuWork{};

  GsolIterControls c;
  c.NINNER = 5000;
  // Turns the 2-norm target into a value per unknown: a residual of TOLR in each of n rows has the
  // 2-norm TOLR * sqrt(n), which is target.
  c.TOLR = target / std::sqrt(double(n));
  c.TOLS = 1e30;  // the residual alone decides, as for Eigen

  // Bi-CGSTAB + ILU0.
  GsolPrecond ilu0;
  gsol_pc_allocate(ilu0, kGsolIlu0, n, s.nnz());
  // The factorisation gets the upper-part pointers found during assembly, so this must precede
  // GSOL_PCU.
  ilu0.PCJU = s.iu;
  GsolBicgstabWork bw;
  gsol_bicgstab_allocate(bw, n);
  std::vector<double> x1(n, 0.0);
  double eta = 0.0;
  // iter and eta are shared by the solves and are cleared before each, as is the starting vector,
  // which is a new zero vector every time.
  iter = 0;
  pel::bench::g_allocs = 0;
  pel::bench::g_count = true;
  const auto b0 = Clock::now();
  GSOL_PCU(0, s.csr(), ilu0);
  const auto b1 = Clock::now();
  const int berr = GSOL_BICGSTAB(c, iter, eta, s.csr(), ilu0, x1, b, xold, ones, ones, bw);
  const auto b2 = Clock::now();
  pel::bench::g_count = false;
  const double t_bicg = seconds(b0, b2);
  std::printf("Bi-CGSTAB + ILU0: factor %.3f s, solve %.3f s, %d iterations, code %d, true residual %.3e, "
              "allocations %ld\n",
              seconds(b0, b1), seconds(b1, b2), iter, berr, true_residual(s, x1, b), pel::bench::g_allocs.load());

  // GMRES + ILUT.
  const int nlevels = 10;
  int lenlu = n + 3 * s.nnz() + 1;
  const auto g0 = Clock::now();
  // lenlu goes in as a first guess, and the value it holds afterwards sizes the factor arrays, so
  // the estimate must come before gsol_pc_allocate. Its time is printed by itself and is not part
  // of t_gmres.
  GSOL_ILUTSIZE(n, s.ja, s.ia, nlevels, lenlu);
  const auto g1 = Clock::now();
  GsolPrecond ilut;
  gsol_pc_allocate(ilut, kGsolIlut, n, s.nnz(), lenlu);
  ilut.NLEVELS = nlevels;
  ilut.DROPTOL = 1e-4;
  GsolIterControls cg = c;
  // The same length sizes the GMRES work below, so the two must change together.
  cg.NINNER = 30;
  GsolGmresWork gw;
  gsol_gmres_allocate(gw, n, cg.NINNER);
  std::vector<double> x2(n, 0.0);
  eta = 0.0;
  iter = 0;
  pel::bench::g_allocs = 0;
  pel::bench::g_count = true;
  const auto g2 = Clock::now();
  GSOL_PCU(0, s.csr(), ilut);
  const auto g3 = Clock::now();
  const int gerr = GSOL_GMRES(cg, iter, eta, s.csr(), ilut, x2, b, xold, ones, gw);
  const auto g4 = Clock::now();
  pel::bench::g_count = false;
  const double t_gmres = seconds(g2, g4);
  std::printf("GMRES(30) + ILUT(%d, 1e-4): storage estimate %.3f s (LENLU %d), factor %.3f s, solve %.3f s, "
              "%d iterations, code %d, true residual %.3e, allocations %ld\n",
              nlevels, seconds(g0, g1), lenlu, seconds(g2, g3), seconds(g3, g4), iter, gerr,
              true_residual(s, x2, b), pel::bench::g_allocs.load());

  // Bi-CGSTAB + ILUT (our solver with the preconditioner Eigen uses).
  std::vector<double> x3(n, 0.0);
  eta = 0.0;
  iter = 0;
  const auto h0 = Clock::now();
  // Factorises again into the existing ilut, so that this time covers factor and solve like the
  // others. The Bi-CGSTAB work is reused too, and allocations are not counted here.
  GSOL_PCU(0, s.csr(), ilut);
  const int herr = GSOL_BICGSTAB(c, iter, eta, s.csr(), ilut, x3, b, xold, ones, ones, bw);
  const auto h1 = Clock::now();
  const double t_bicg_ilut = seconds(h0, h1);
  std::printf("Bi-CGSTAB + ILUT(%d, 1e-4): factor + solve %.3f s, %d iterations, code %d, true residual %.3e\n",
              nlevels, t_bicg_ilut, iter, herr, true_residual(s, x3, b));

  // Eigen to the same true residual (its tolerance is relative to |b|).
  using SpMat = Eigen::SparseMatrix<double, Eigen::RowMajor>;
  SpMat K(n, n);
  {
    std::vector<Eigen::Triplet<double>> t;
    t.reserve(s.nnz());
    for (int i = 0; i < n; ++i)
      for (int k = s.ia[i] - 1; k < s.ia[i + 1] - 1; ++k) t.emplace_back(i, s.ja[k] - 1, s.a[k]);
    K.setFromTriplets(t.begin(), t.end());
  }
  Eigen::Map<const Eigen::VectorXd> eb(b.data(), n);
  Eigen::BiCGSTAB<SpMat, Eigen::IncompleteLUT<double>> bi;
  // Eigen's fill factor is relative to the average entries in a row. At the default size that is
  // about 4.9, so 2 allows roughly 10 a row, near the nlevels used above.
  bi.preconditioner().setFillfactor(2);
  bi.preconditioner().setDroptol(1e-4);
  bi.setMaxIterations(5000);
  // Dividing by bnorm gives back the relative 1e-8, the same absolute residual as target.
  bi.setTolerance(target / bnorm);
  const auto e0 = Clock::now();
  // Covers the preconditioner's own ordering as well as its factorisation, so both count in
  // Eigen's factor time.
  bi.compute(K);
  const auto e1 = Clock::now();
  const Eigen::VectorXd ex = bi.solveWithGuess(eb, Eigen::VectorXd::Zero(n));
  const auto e2 = Clock::now();
  const double t_eigen = seconds(e0, e2);
  std::printf("Eigen BiCGSTAB + IncompleteLUT: factor %.3f s, solve %.3f s, %d iterations, true residual %.3e\n",
              seconds(e0, e1), seconds(e1, e2), int(bi.iterations()), (K * ex - eb).norm());
  // The banded LU is left out, since only the Krylov solves are compared. A ratio below 1 means
  // less time than Eigen; the floor on t_eigen avoids a division by zero.
  const double best = std::min({t_bicg, t_gmres, t_bicg_ilut});
  std::printf("our best Krylov solve (factor + solve) %.3f s against Eigen's %.3f s: %.2f x Eigen's time\n", best,
              t_eigen, best / std::max(t_eigen, 1e-12));
  std::printf("peak resident memory %.0f MB\n", pel::bench::peak_rss() / 1e6);
  return 0;
}
