// Test fixtures of the surface-water routing tests: the SWR file of a small
// model of reaches in a row of cells, the model around it, and the program
// run in this process so the SWR state it leaves can be read.
#pragma once

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "basic/global.h"
#include "driver/simmain.h"
#include "support/model.h"
#include "swr/swr.h"
#include "swr/swr_budget.h"
#include "swr/swr_input.h"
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

// The seam of run_here: a run stopped once a time step is routed, before
// its budget, so a test can read the routing state the run leaves.  The
// input of the later stress periods is read and checked first (`in` the SWR
// unit), then the run stops with a message.
[[noreturn]] inline void swr_solution_not_built(int in, int kper, int kstp) {
  for (int p = kper + 1; p <= gbl().NPER; ++p) GWF2SWR7RP(in, p, 1);
  swr_stop("SWR: time step " + std::to_string(kstp) + " of stress period " + std::to_string(kper) +
           " was routed; the surface-water routing solution is not available in this build beyond the routing "
           "(its convergence check, budget and output), so the run stops here");
}

// The program run in this process in the model's folder.  Unless
// `to_budget`, the run stops once its first time step is routed, before the
// budget of that step (the SWR file on unit 11: the later periods' input is
// read first), and the SWR state it left stays readable; a run that stops
// earlier leaves it readable as well (the stop comes before the
// deallocation).  With `to_budget` the run goes on; a test that reads the
// state then has the run stop on its own.
inline int run_here(TestModel& m, bool to_budget = false) {
  m.write_files();
  const auto back = std::filesystem::current_path();
  std::filesystem::current_path(m.dir.path());
  std::string nam = m.namefile;
  char prog[] = "pelagor";
  char* argv[] = {prog, nam.data(), nullptr};
  std::fflush(stdout);
  if (!to_budget) swr_budget_seam = [](int kper, int kstp) { swr_solution_not_built(11, kper, kstp); };
  const int status = SIMMAIN(2, argv);
  swr_budget_seam = nullptr;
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

// A chain of n diffusive-wave reaches of length 10, one group each, in a
// rectangular channel of width 2 falling 0.001 (roughness 0.03): inflow Q
// at the top, a specified stage at the normal depth at the bottom, every
// other reach starting 0.5 deep.  `d3` gives the solver.
inline constexpr double kChainQ = 1.0, kChainN = 0.03, kChainW = 2.0, kChainS = 0.001, kChainL = 10.0;
inline double chain_normal_depth() { return std::pow(kChainQ * kChainN / (kChainW * std::sqrt(kChainS)), 0.6); }

inline SwrInput dw_chain(int n, const std::string& d3) {
  const double yn = chain_normal_depth();
  SwrInput in;
  in.d1a = std::to_string(n) + " 1 0 0 0 0 0 0 0";
  in.d3 = d3;
  in.d4a.clear();
  in.d4b.clear();
  std::string bnd, geo, stg;
  for (int r = 1; r <= n; ++r) {
    const std::string rs = std::to_string(r);
    in.d4a += rs + " 3 " + rs + " 1 1 " + rs + " " + std::to_string(kChainL) + "\n";
    if (r == 1)
      in.d4b += "1 1 2\n";
    else if (r == n)
      in.d4b += rs + " 1 " + std::to_string(n - 1) + "\n";
    else
      in.d4b += rs + " 2 " + std::to_string(r - 1) + " " + std::to_string(r + 1) + "\n";
    bnd += rs + (r == n ? " -1\n" : " 1\n");
    const double off = -kChainS * kChainL * (r - 1);
    geo += rs + " 1 " + value_text(off, 12) + "\n";
    stg += rs + " " + value_text(9.0 + off + 0.5, 12) + "\n";
  }
  stg = stg.substr(0, stg.rfind(std::to_string(n) + " ")) + std::to_string(n) + " " +
        value_text(9.0 - kChainS * kChainL * (n - 1) + yn, 12) + "\n";
  const std::string N = std::to_string(n);
  in.periods = "1 " + N + " 0 0 1 " + N + " 0 " + N + " 0\n" + bnd + "1 " + value_text(kChainQ, 12) + "\n" + geo +
               "1 1 1 " + value_text(kChainN, 12) + " " + value_text(kChainW, 12) + " 9.0 0.0\n" + stg;
  return in;
}

// A pool of area 1000 (a channel 10 wide and 100 long, bottom 2) in one
// cell 100 x 100, surface water only, starting at stage 4 and releasing 0.5
// out of the network through a type 3 structure whose rule never moves it,
// routed in sub-steps of 5 over `periods` transient periods of 100 (the SWR
// file holds the input of the first only).
inline void specified_discharge_pool(TestModel& m, int periods = 1);

// The aquifer's storage arrays for a transient period (the aquifer is
// inactive in the surface-water-only runs).
inline void transient_flow_file(TestModel& m) {
  m.bcf = lpf_file("", {{1, 0, 1.0, 0, 0}},
                   constant_array(10.0) + constant_array(10.0) + constant_array(1e-5) + constant_array(0.1));
}

inline void specified_discharge_pool(TestModel& m, int periods) {
  SwrInput in;
  in.d1a = "1 1 0 0 0 0 0 0 0";
  in.d2 = "1.0 1.0 5.0 5.0 5.0 0.0 1.0 1 0.0 0.01";
  in.d3 = "1 20 0 0 1e-10 1e-9 0.0 1.0 1.0 1 0";
  in.d4a = "1 1 1 1 1 1 100.0\n";
  in.d4b = "1 0\n";
  in.periods = "1 1 0 0 0 1 1 1 0\n1 1\n1 1 0.0\n1 1 1 0.03 10.0 2.0 0.0\n1 1\n"
               "1 1 0 3 0.5\nSTAGE 1 LT 0.0 0.0 0.0 10.0\n1 4.0\n";
  swr_model(m, in, 1);
  m.grid.delr = m.grid.delc = 100.0;
  m.periods.assign(static_cast<std::size_t>(periods), {100.0, 1, 1.0, false});
  transient_flow_file(m);
}

// A surface-water-only model of `n` reaches in a row of cells 10 x 10 (n
// columns, `nrow` rows; the SWR file `in`), a transient or steady first period of one step of length
// 2.5 (a transient one with the aquifer storage arrays), routed by the
// program in this process.  The SWR file holds no input for the second
// period, so the run stops when that period starts, after the budget of
// the first step: its routing state stays readable.  Returns the run's
// status.
inline int route_first_step(TestModel& m, const SwrInput& in, int n, bool steady, int nrow = 1) {
  swr_model(m, in, n);
  if (nrow > 1) {
    m.grid.nrow = nrow;
    m.ibound.assign(static_cast<std::size_t>(n * nrow), 1);
    m.strt.assign(static_cast<std::size_t>(n * nrow), 5.0);
  }
  m.grid.delr = 10.0;
  m.grid.delc = 10.0;
  m.periods = {{2.5, 1, 1.0, steady}, {7.5, 3, 1.0, steady}};
  if (!steady) transient_flow_file(m);
  return run_here(m, true);
}

}  // namespace pel::test
