// Test fixtures of the surface-water routing tests: the SWR file of a small
// model of reaches in a row of cells, the model around it, and the program
// run in this process so the SWR state it leaves can be read.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "driver/simmain.h"
#include "support/model.h"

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

}  // namespace pel::test
