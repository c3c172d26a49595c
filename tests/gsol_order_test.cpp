// Reverse Cuthill-McKee reordering and bandwidth of the reach-group graph:
// hand-worked orders of small graphs, and on random graphs that every
// order is a permutation, that the inverse inverts it, that the bandwidth is
// that of the renumbered matrix, and that the caller's arrays are unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "swr/gsol/gsol_order.h"

namespace pel {
namespace {

// An undirected graph in compressed adjacency form (1-based values),
// neighbour lists in increasing order.
struct Graph {
  int n = 0;
  std::vector<int> xadj, adjncy;
};

Graph graph(int n, const std::vector<std::pair<int, int>>& edges) {
  std::vector<std::vector<int>> nb(n + 1);
  for (auto [a, b] : edges) {
    nb[a].push_back(b);
    nb[b].push_back(a);
  }
  Graph g;
  g.n = n;
  g.xadj.push_back(1);
  for (int v = 1; v <= n; ++v) {
    std::sort(nb[v].begin(), nb[v].end());
    g.adjncy.insert(g.adjncy.end(), nb[v].begin(), nb[v].end());
    g.xadj.push_back(static_cast<int>(g.adjncy.size()) + 1);
  }
  return g;
}

std::vector<int> rcm(const Graph& g) {
  std::vector<int> perm(g.n, 0);
  GSOL_RCMORDER(g.n, static_cast<int>(g.adjncy.size()), g.xadj, g.adjncy, perm);
  return perm;
}

int bandwidth(const Graph& g, const std::vector<int>& perm) {
  std::vector<int> invp(g.n);
  GSOL_INVPERM(g.n, perm, invp);
  return GSOL_BANDWIDTH(g.n, static_cast<int>(g.adjncy.size()), g.xadj, g.adjncy, perm, invp);
}

// The bandwidth counted on the dense renumbered matrix.
int dense_bandwidth(const Graph& g, const std::vector<int>& perm) {
  std::vector<int> pos(g.n + 1);
  for (int k = 1; k <= g.n; ++k) pos[perm[k - 1]] = k;
  int lo = 0, up = 0;
  for (int v = 1; v <= g.n; ++v)
    for (int j = g.xadj[v - 1]; j < g.xadj[v]; ++j) {
      const int d = pos[g.adjncy[j - 1]] - pos[v];
      up = std::max(up, d);
      lo = std::max(lo, -d);
    }
  return lo + up + 1;
}

std::vector<int> identity(int n) {
  std::vector<int> p(n);
  std::iota(p.begin(), p.end(), 1);
  return p;
}

struct OrderCase {
  const char* name;
  int n;
  std::vector<std::pair<int, int>> edges;
  std::vector<int> perm;  // worked by hand
  int band_before, band_after;
};

TEST(GsolOrder, HandWorkedOrders) {
  const std::vector<OrderCase> cases = {
      // Node 1 is already peripheral (5 levels for 5 nodes); 1 3 5 2 4 reversed.
      {"path", 5, {{1, 3}, {3, 5}, {5, 2}, {2, 4}}, {4, 2, 5, 3, 1}, 7, 3},
      // The search goes 1 -> leaf 2 (3 levels) -> leaf 3 (not deeper): root 3,
      // numbered 3 1 2 4 5, reversed.
      {"star", 5, {{1, 2}, {1, 3}, {1, 4}, {1, 5}}, {5, 4, 2, 1, 3}, 9, 7},
      {"isolated", 4, {}, {1, 2, 3, 4}, 1, 1},
      // The component of node 1 ({1, 4}) first, then that of node 2 (the path
      // 2 - 3 - 5 from its end 2).
      {"two components", 5, {{1, 4}, {2, 3}, {3, 5}}, {4, 1, 5, 3, 2}, 7, 3},
      // Equal degrees keep adjacency order: the 4-cycle 1-2-3-4 from root 1
      // (levels 1 | 2 4 | 3; last level one node, its structure is as deep)
      // gives root 3, numbered 3 2 4 1, reversed.
      {"cycle", 4, {{1, 2}, {2, 3}, {3, 4}, {4, 1}}, {1, 4, 2, 3}, 7, 5},
      {"empty", 0, {}, {}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Graph g = graph(c.n, c.edges);
    const std::vector<int> perm = rcm(g);
    EXPECT_EQ(perm, c.perm);
    EXPECT_EQ(bandwidth(g, identity(c.n)), c.band_before);
    EXPECT_EQ(bandwidth(g, perm), c.band_after);
  }
}

TEST(GsolOrder, InversePermutation) {
  const std::vector<int> id = identity(6);
  std::vector<int> inv(6);
  GSOL_INVPERM(6, id, inv);
  EXPECT_EQ(inv, id);
  const std::vector<int> perm = {3, 6, 1, 5, 2, 4};
  GSOL_INVPERM(6, perm, inv);
  EXPECT_EQ(inv, (std::vector<int>{3, 5, 1, 6, 4, 2}));
  std::vector<int> back(6);
  GSOL_INVPERM(6, inv, back);
  EXPECT_EQ(back, perm);
}

// Random planar-like networks (a grid with edges dropped, in a scrambled
// numbering) and random sparse graphs with several components.
TEST(GsolOrder, RandomGraphsGiveNarrowPermutations) {
  std::mt19937 rng(20270101);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    const int side = 3 + trial % 9;
    const int n = side * side;
    std::vector<int> label = identity(n);
    std::shuffle(label.begin(), label.end(), rng);
    std::vector<std::pair<int, int>> edges;
    std::bernoulli_distribution keep(trial % 2 ? 0.9 : 0.5);
    for (int r = 0; r < side; ++r)
      for (int c = 0; c < side; ++c) {
        const int v = label[r * side + c];
        if (c + 1 < side && keep(rng)) edges.push_back({v, label[r * side + c + 1]});
        if (r + 1 < side && keep(rng)) edges.push_back({v, label[(r + 1) * side + c]});
      }
    const Graph g = graph(n, edges);
    const Graph copy = g;
    const std::vector<int> perm = rcm(g);
    EXPECT_EQ(g.xadj, copy.xadj);
    EXPECT_EQ(g.adjncy, copy.adjncy);
    std::vector<int> sorted = perm;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, identity(n));
    std::vector<int> invp(n);
    GSOL_INVPERM(n, perm, invp);
    for (int k = 1; k <= n; ++k) ASSERT_EQ(invp[perm[k - 1] - 1], k);
    EXPECT_EQ(bandwidth(g, perm), dense_bandwidth(g, perm));
    EXPECT_EQ(bandwidth(g, identity(n)), dense_bandwidth(g, identity(n)));
    // A grid's level structures are at most side nodes wide, so each half
    // of the band is at most two levels: far narrower than the scrambled
    // numbering's.
    EXPECT_LE(bandwidth(g, perm), 4 * side + 1);
  }
}

// A long path in scrambled numbering: no recursion, linear work.
TEST(GsolOrder, LongPathIsBandwidthThree) {
  const int n = 200000;
  std::vector<int> label = identity(n);
  std::mt19937 rng(7);
  std::shuffle(label.begin(), label.end(), rng);
  std::vector<std::pair<int, int>> edges;
  for (int i = 0; i + 1 < n; ++i) edges.push_back({label[i], label[i + 1]});
  const Graph g = graph(n, edges);
  const std::vector<int> perm = rcm(g);
  EXPECT_EQ(bandwidth(g, perm), 3);
}

}  // namespace
}  // namespace pel
