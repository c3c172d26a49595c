// Speed of the surface-water routing layout: the group connection lists,
// the compressed-row pattern of the group matrix and its reverse
// Cuthill-McKee renumbering, for a random planar network of one reach per
// group (a square lattice with a fifth of its links missing and some
// diagonals, the groups numbered at random as a network's input would be).
// Prints the time of the layout and the bandwidth before and after.
//
//   swr_layout_bench [groups]    (default 100000)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

#include "benchmeasure.h"
#include "swr/swr.h"
#include "swr/swr_detail.h"

using namespace pel;
using pel::bench::Clock;
using pel::bench::seconds;

namespace {

// The state of a network of `n` groups (about), reach r in group r.
SwrState network(int n, unsigned seed) {
  const int side = static_cast<int>(std::sqrt(double(n)));
  const int N = side * side;
  std::mt19937 gen(seed);
  std::vector<int> number(static_cast<std::size_t>(N));
  std::iota(number.begin(), number.end(), 1);
  std::shuffle(number.begin(), number.end(), gen);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<std::vector<int>> adj(static_cast<std::size_t>(N) + 1);
  auto link = [&](int a, int b) {
    adj[static_cast<std::size_t>(a)].push_back(b);
    adj[static_cast<std::size_t>(b)].push_back(a);
  };
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      const int a = number[static_cast<std::size_t>(i * side + j)];
      if (j + 1 < side && u(gen) < 0.8) link(a, number[static_cast<std::size_t>(i * side + j + 1)]);
      if (i + 1 < side && u(gen) < 0.8) link(a, number[static_cast<std::size_t>((i + 1) * side + j)]);
      if (i + 1 < side && j + 1 < side && u(gen) < 0.1) link(a, number[static_cast<std::size_t>((i + 1) * side + j + 1)]);
    }
  SwrState s;
  s.NREACHES = s.NRCHGRP = N;
  s.REACH.resize(static_cast<std::size_t>(N));
  s.RCHGRP.resize(static_cast<std::size_t>(N));
  s.ISOLVER = 2;
  s.IPC = 2;
  s.NINNER = 50;
  s.IRDBND = 1;
  s.IRCMORD = 1;
  for (int r = 1; r <= N; ++r) {
    SwrReach& rc = s.reach(r);
    std::vector<int>& c = adj[static_cast<std::size_t>(r)];
    std::sort(c.begin(), c.end());
    c.erase(std::unique(c.begin(), c.end()), c.end());
    rc.REACHNO = r;
    rc.IRG = r;
    rc.CROUTETYPE = "DW";
    rc.NCONN = static_cast<int>(c.size());
    rc.ICONN = c;
    rc.ICONNGRP.assign(c.size(), 0);
    rc.ICONNSTR.assign(c.size(), 0);
    SwrGroup& g = s.group(r);
    g.IRG = g.IRGNUM = r;
    g.REACH = {r};
    g.NRGREACH = 1;
    g.IGRPBND = 1;
  }
  s.NGRPACTIVE = N;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  double best = 1e30;
  int natural = 0, renumbered = 0, groups = 0;
  long long links = 0;
  for (int rep = 0; rep < 5; ++rep) {
    SwrState s = network(n, 11u + static_cast<unsigned>(rep));
    groups = s.NRCHGRP;
    links = 0;
    for (const SwrReach& rc : s.REACH) links += rc.NCONN;
    // Natural bandwidth first, without the renumbering.
    SwrState plain = s;
    plain.IRCMORD = 0;
    SGWF2SWR7RCM(plain);
    natural = plain.JAC.NBW;
    const auto t0 = Clock::now();
    SGWF2SWR7RCM(s);
    const auto t1 = Clock::now();
    best = std::min(best, seconds(t0, t1));
    renumbered = s.JAC.NBW;
  }
  std::printf("\nSWR layout of %d groups, %lld connection ends: %.3f s (best of 5), %.2f us a group\n", groups, links,
              best, 1e6 * best / groups);
  std::printf("bandwidth: %d in input order, %d after reverse Cuthill-McKee\n", natural, renumbered);
  return 0;
}
