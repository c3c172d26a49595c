// Test fixtures of the surface-water routing tests: the SWR file of a small
// model of reaches in a row of cells, the model around it, and the program
// run in this process so the SWR state it leaves can be read.
#pragma once

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "driver/simmain.h"
#include "support/model.h"
#include "util/words.h"

namespace pel::test {

// The SWR file of a model of three level-pool reaches in a row of three
// cells, one group each, connected in a chain.
struct SwrInput {
  std::string d1a = "3 0 0 0 0 0 0 0 0";
  std::string options;  // the options block (END included) after SWROPTIONS
  std::string d2 = "1.0 1.0 0.5 0.5 0.5 0.0 1.0 1 0.0 0.01";
  std::string d3 = "1 10 0 0 0.01 0.01 0.0 1.0 1.0 1 0";
  std::string d4a = "1 1 1 1 1 1 10.0\n2 1 2 1 1 2 10.0\n3 1 3 1 1 3 10.0\n";
  std::string d4b = "1 1 2\n2 2 1 3\n3 1 2\n";
  std::string after4b;  // datasets 4C to 4F as they stand
  // The stress periods: every reach active, a rectangular channel of width
  // 1 with its bottom at 2 (geometry 1).
  std::string periods = "1 3 0 0 0 3 0 0 0\n1 1\n2 1\n3 1\n1 1 0.0\n2 1 0.0\n3 1 0.0\n1 1 1 0.03 1.0 2.0 0.0\n";
  std::string text() const {
    std::string s = "# surface-water routing\n" + d1a + (options.empty() ? "" : " SWROPTIONS") + "\n" + options;
    return s + "  ! routing steps\n" + d2 + "\n// solver\n" + d3 + "\n" + d4a + d4b + after4b + periods;
  }
};

// Item 5, 6, 10 and 11 of a first stress period of `n` reaches, every reach
// active on geometry 1.
inline std::string first_period(int n) {
  std::string t = "1 " + std::to_string(n) + " 0 0 0 " + std::to_string(n) + " 0 0 0\n";
  for (int r = 1; r <= n; ++r) t += std::to_string(r) + " 1\n";
  for (int r = 1; r <= n; ++r) t += std::to_string(r) + " 1 0.0\n";
  return t + "1 1 1 0.03 1.0 2.0 0.0\n";
}

// One layer of `ncol` cells (top 10, bottom 0) under LPF, one steady
// period of length 10 in four steps.
inline void swr_model(TestModel& m, const SwrInput& in, int ncol = 3) {
  m.grid.ncol = ncol;
  m.grid.top = 10.0;
  m.grid.bottoms = {0.0};
  m.periods = {{10.0, 4, 1.0, true}};
  m.ibound.assign(static_cast<std::size_t>(ncol), 1);
  m.strt.assign(static_cast<std::size_t>(ncol), 5.0);
  m.flow_type = "LPF";
  m.bcf = lpf_file("", {{1, 0, 1.0, 0, 0}}, constant_array(10.0) + constant_array(10.0));
  m.packages = {{"SWR", in.text()}};
}

// The program run in this process in the model's folder: the SWR state it
// left stays readable (the run stops before its deallocation).
inline int run_here(TestModel& m) {
  m.write_files();
  const auto back = std::filesystem::current_path();
  std::filesystem::current_path(m.dir.path());
  std::string nam = m.namefile;
  char prog[] = "pelagor";
  char* argv[] = {prog, nam.data(), nullptr};
  std::fflush(stdout);
  const int status = SIMMAIN(2, argv);
  std::filesystem::current_path(back);
  return status;
}

// One level-pool reach alone, surface water only, under rain 0.001 on its
// area of 10, starting at stage 3.
inline void closed_pool(SwrInput& in) {
  in.d1a = "1 1 0 0 0 0 0 0 0";
  in.d4a = "1 1 1 1 1 1 10.0\n";
  in.d4b = "1 0\n";
  in.periods = "1 1 1 0 0 1 0 1 0\n1 1\n1 0.001\n1 1 0.0\n1 1 1 0.03 1.0 2.0 0.0\n1 3.0\n";
}

// A diffusive-wave chain of n reaches of length 10 in a row of cells, a
// rectangular channel of width 2 (roughness 0.03) whose bottom falls 0.01
// from reach to reach (slope 0.001) from 9 at the first, inflow Q at the
// first reach, the last reach held at the normal depth, the others 0.5
// deep at the start.
inline SwrInput manning_chain(int n, double Q) {
  const double rough = 0.03, width = 2.0, slope = 0.001, len = 10.0;
  const double yn = std::pow(Q * rough / (width * std::sqrt(slope)), 0.6);
  SwrInput in;
  in.d1a = std::to_string(n) + " 1 0 0 0 0 0 0 0";
  in.d3 = "1 50 0 0 1e-9 1e-7 0.0 1.0 1.0 1 0";
  in.d4a.clear();
  in.d4b.clear();
  std::string bnd, geo, stg;
  for (int r = 1; r <= n; ++r) {
    const std::string rs = std::to_string(r);
    in.d4a += rs + " 3 " + rs + " 1 1 " + rs + " " + value_text(len, 12) + "\n";
    if (r == 1)
      in.d4b += "1 1 2\n";
    else if (r == n)
      in.d4b += rs + " 1 " + std::to_string(n - 1) + "\n";
    else
      in.d4b += rs + " 2 " + std::to_string(r - 1) + " " + std::to_string(r + 1) + "\n";
    bnd += rs + (r == n ? " -1\n" : " 1\n");
    const double off = -slope * len * (r - 1);
    geo += rs + " 1 " + value_text(off, 12) + "\n";
    stg += rs + " " + value_text(9.0 + off + (r == n ? yn : 0.5), 12) + "\n";
  }
  const std::string N = std::to_string(n);
  in.periods = "1 " + N + " 0 0 1 " + N + " 0 " + N + " 0\n" + bnd + "1 " + value_text(Q, 12) + "\n" + geo +
               "1 1 1 " + value_text(rough, 12) + " " + value_text(width, 12) + " 9.0 0.0\n" + stg;
  return in;
}

// The aquifer's storage arrays for a transient period (the aquifer is
// inactive in the surface-water-only runs).
inline void transient_flow_file(TestModel& m) {
  m.bcf = lpf_file("", {{1, 0, 1.0, 0, 0}},
                   constant_array(10.0) + constant_array(10.0) + constant_array(1e-5) + constant_array(0.1));
}

// A surface-water-only model of `n` reaches in a row of cells 10 x 10 (the
// SWR file `in`), a transient or steady first period of one step of length
// 2.5 (a transient one with the aquifer storage arrays), routed by the
// program in this process.  The SWR file holds no input for the second
// period, so the run stops when that period starts, after the budget of
// the first step: its routing state stays readable.  Returns the run's
// status.
inline int route_first_step(TestModel& m, const SwrInput& in, int n, bool steady) {
  swr_model(m, in, n);
  m.grid.delr = 10.0;
  m.grid.delc = 10.0;
  m.periods = {{2.5, 1, 1.0, steady}, {7.5, 3, 1.0, steady}};
  if (!steady) transient_flow_file(m);
  return run_here(m);
}

}  // namespace pel::test
