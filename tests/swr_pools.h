// Test fixtures of surface-water routing runs on a few level pools: the SWR
// file of pools that each fill a channel in a cell of their own, with their
// boundary types, lateral inflows, connections and structures; the model
// around them; and the report lines of the Newton solution's line search.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/model.h"
#include "swr/swr.h"
#include "swr_fixture.h"

namespace pel::test {

// Pools of area 1000 (rectangular channels 10 wide and 100 long, bottoms at
// 2) in a row of cells 100 x 100, each a level-pool group of its own, with
// no exchange with the aquifer.
inline constexpr double kPoolArea = 1000.0, kPoolBottom = 2.0;

struct Pools {
  std::vector<double> stage;            // the starting stage of each pool
  std::vector<int> bnd;                 // the boundary type of each (all active when empty)
  std::vector<double> inflow;           // the lateral inflow of each (none when empty)
  std::vector<std::vector<int>> conn;   // the pools each is connected to (none when empty)
  std::vector<std::string> structures;  // dataset 13 lines, "reach number connection type ..."
  // Datasets 2 and 3: sub-steps of 10, the LU solution.
  std::string d2 = "1.0 1.0 10.0 10.0 10.0 0.0 1.0 1 0.0 0.01";
  std::string d3 = "1 50 0 0 1e-10 1e-9 0.0 1.0 1.0 1 0";

  SwrInput input() const {
    const int n = static_cast<int>(stage.size());
    const std::string N = std::to_string(n);
    SwrInput in;
    in.d1a = N + " 1 0 0 0 0 0 0 0";
    in.d2 = d2;
    in.d3 = d3;
    in.d4a.clear();
    in.d4b.clear();
    std::string bnds, lat, geo, stg;
    int nlat = 0;
    std::vector<int> nstr(static_cast<std::size_t>(n), 0);
    for (const std::string& line : structures) {
      std::istringstream w(line);
      int r = 0;
      w >> r;
      if (r >= 1 && r <= n) ++nstr[static_cast<std::size_t>(r - 1)];
    }
    std::string counts;
    int nreach_str = 0;
    for (int r = 1; r <= n; ++r) {
      const std::size_t i = static_cast<std::size_t>(r - 1);
      const std::string rs = std::to_string(r);
      in.d4a += rs + " 1 " + rs + " 1 1 " + rs + " 100.0\n";
      const std::vector<int> none;
      const std::vector<int>& c = i < conn.size() ? conn[i] : none;
      in.d4b += rs + " " + std::to_string(c.size());
      for (int k : c) in.d4b += " " + std::to_string(k);
      in.d4b += "\n";
      bnds += rs + " " + std::to_string(i < bnd.size() ? bnd[i] : 1) + "\n";
      if (i < inflow.size() && inflow[i] != 0.0) {
        lat += rs + " " + value_text(inflow[i], 12) + "\n";
        ++nlat;
      }
      geo += rs + " 1 0.0\n";
      stg += rs + " " + value_text(stage[i], 12) + "\n";
      if (nstr[i] > 0) {
        counts += rs + " " + std::to_string(nstr[i]) + "\n";
        ++nreach_str;
      }
    }
    std::string strs;
    for (const std::string& line : structures) strs += line + "\n";
    in.periods = "1 " + N + " 0 0 " + std::to_string(nlat) + " " + N + " " + std::to_string(nreach_str) + " " + N +
                 " 0\n" + bnds + lat + geo + "1 1 0 0.03 10.0 " + value_text(kPoolBottom, 12) + " 0.0\n" + counts +
                 strs + stg;
    return in;
  }
};

// The model of the pools: one aquifer step of length `delt`, steady or
// transient (the SWR file holds the input of the first period only).
inline void pools_model(TestModel& m, const Pools& p, double delt, bool steady) {
  swr_model(m, p.input(), static_cast<int>(p.stage.size()));
  m.grid.delr = m.grid.delc = 100.0;
  m.periods = {{delt, 1, 1.0, steady}};
  if (!steady) transient_flow_file(m);
}

// The pools routed through their first aquifer step by the program in this
// process; the routing state it leaves.
inline SwrState& route_pools(TestModel& m, const Pools& p, double delt, bool steady) {
  pools_model(m, p, delt, steady);
  run_here(m);
  return SWRSTATE.restore(1);
}

// The end of a listing, for failure messages.
inline std::string listing_tail(const std::string& lst) { return lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0); }

// A report line of the line search: the outer iteration, the passes, the
// norms before and after and the step factor.
struct BacktrackLine {
  int outer = 0, passes = 0;
  double init = 0.0, fin = 0.0, alpha = 0.0;
};

// Every report line of the line search in a listing.
inline std::vector<BacktrackLine> backtrack_lines(const std::string& lst) {
  std::vector<BacktrackLine> out;
  for (const std::string& line : lines_of(lst)) {
    if (line.find("BACKTRACK ITERS.:") == std::string::npos) continue;
    auto after = [&](const char* label) {
      const std::size_t p = line.find(label);
      return p == std::string::npos ? std::string() : line.substr(p + std::string(label).size());
    };
    BacktrackLine b;
    b.outer = std::atoi(after("OUTER ITER.:").c_str());
    b.passes = std::atoi(after("BACKTRACK ITERS.:").c_str());
    b.init = std::strtod(after("INIT. L2NORM:").c_str(), nullptr);
    b.fin = std::strtod(after("FIN. L2NORM:").c_str(), nullptr);
    b.alpha = std::strtod(after("FIN. ALPHA:").c_str(), nullptr);
    out.push_back(b);
  }
  return out;
}

}  // namespace pel::test
