// The three matrix solvers on the same whole models: a confined layered
// transient model (DE4 factoring again only when the step length changes),
// a water-table model in which pumped cells go dry, and a steady layered
// model with boundaries of every list kind.  PCG, SIP (parameters from a
// seed and from the model) and DE4 (without iteration, and with external
// iteration) save the same heads in every step, within their closures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/model.h"

namespace pel {
namespace {

struct SolverFile {
  const char* name;
  const char* type;
  const char* text;
};

// Output control that saves the heads of every step.
std::string save_every_step(const std::vector<test::StressPeriod>& periods) {
  std::string oc = "HEAD SAVE UNIT 30\n";
  for (std::size_t p = 0; p < periods.size(); ++p)
    for (int s = 1; s <= periods[p].nstp; ++s)
      oc += "PERIOD " + std::to_string(p + 1) + " STEP " + std::to_string(s) + "\nSAVE HEAD\n";
  return oc;
}

// Runs `base` under each solver and compares the saved heads with those of
// the first, cell by cell, with an absolute tolerance and a relative one.
void expect_same_heads(const test::TestModel& base, const std::vector<SolverFile>& solvers, double atol,
                       double rtol, std::size_t records) {
  std::vector<std::vector<test::ArrayRecord>> heads;
  for (const SolverFile& s : solvers) {
    test::TestModel m;
    m.grid = base.grid;
    m.periods = base.periods;
    m.ibound = base.ibound;
    m.strt = base.strt;
    m.T = base.T;
    m.S = base.S;
    m.vcont = base.vcont;
    m.bcf = base.bcf;
    m.oc = save_every_step(base.periods);
    m.packages = base.packages;
    m.solver = s.type;
    m.pcg = s.text;
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << s.name << "\n" << r.out << m.listing();
    EXPECT_EQ(m.listing().find("FAILURE TO MEET SOLVER CONVERGENCE CRITERIA"), std::string::npos) << s.name;
    heads.push_back(m.heads());
    ASSERT_EQ(heads.back().size(), records) << s.name;
  }
  for (std::size_t v = 1; v < solvers.size(); ++v)
    for (std::size_t rec = 0; rec < records; ++rec) {
      const test::ArrayRecord& a = heads[0][rec];
      const test::ArrayRecord& b = heads[v][rec];
      ASSERT_EQ(a.values.size(), b.values.size());
      ASSERT_EQ(a.kper, b.kper);
      ASSERT_EQ(a.kstp, b.kstp);
      for (std::size_t n = 0; n < a.values.size(); ++n)
        EXPECT_TRUE(test::close(a.values[n], b.values[n], atol, rtol))
            << solvers[v].name << " against " << solvers[0].name << ": head of period " << a.kper << ", step "
            << a.kstp << ", layer " << a.ilay << ", cell " << n + 1 << ": " << a.values[n] << " and " << b.values[n];
    }
}

TEST(SolversAgree, ConfinedLayeredTransient) {
  test::TestModel m;
  m.grid = {3, 7, 9, 50.0, 50.0, 30.0, {20.0, 10.0, 0.0}};
  // Step lengths grow in period 1, stay equal in period 2 (DE4 with IFREQ 1
  // reuses its factors there), then a new period with another length.
  m.periods = {{10.0, 3, 1.5, false}, {6.0, 3, 1.0, false}, {5.0, 2, 1.0, false}};
  const std::size_t n = m.plane() * 3;
  m.ibound.assign(n, 1);
  m.strt.assign(n, 25.0);
  for (int k = 1; k <= 3; ++k)
    for (int i = 1; i <= 7; ++i) {
      m.ibound[m.at(1, i, k)] = -1;
      m.strt[m.at(1, i, k)] = 28.0;
    }
  m.ibound[m.at(5, 4, 2)] = 0;
  m.ibound[m.at(6, 4, 2)] = 0;
  m.T = 250.0;
  m.S = 2e-4;
  m.vcont = 0.02;
  m.packages = {{"WEL", "2 0\n2\n3 4 8 -900.0\n1 2 6 -300.0\n1\n3 4 8 -1500.0\n-1\n"},
                {"GHB", "7 0\n7\n1 1 9 22.0 40.0\n1 2 9 22.0 40.0\n1 3 9 22.0 40.0\n1 4 9 22.0 40.0\n"
                        "1 5 9 22.0 40.0\n1 6 9 22.0 40.0\n1 7 9 22.0 40.0\n-1\n-1\n"}};
  expect_same_heads(m,
                    {{"PCG", "PCG", "50 100 1\n1.0E-7 1.0E-6 1.0 2 1 1 1.0\n"},
                     {"SIP, seed", "SIP", "# sip\n400 5\n1.0 1.0E-6 0 0.001 1\n"},
                     {"SIP, from the model", "SIP", "400 5\n1.0 1.0E-6 1 0.0 1\n"},
                     {"DE4, no iteration, IFREQ 1", "DE4", "1 0 0 0\n1 0 1.0 1.0E-6 1\n"},
                     {"DE4, external iteration", "DE4", "20 0 0 0\n3 1 1.0 1.0E-6 1\n"},
                     {"DE4, internal iteration, IFREQ 2", "DE4", "20 0 0 0\n2 0 1.0 1.0E-6 1\n"}},
                    2.0e-4, 1.0e-5, 8 * 3);
}

TEST(SolversAgree, WaterTableWithDryingCells) {
  // One transient water-table layer (bottom 0, hydraulic conductivity 5,
  // specific yield 0.1, no wetting) held at 8 on the west edge; a well in
  // the east dewaters its cell, which goes dry in the course of the period
  // and stays dry.
  test::TestModel m;
  m.grid = {1, 5, 8, 100.0, 100.0, 20.0, {0.0}};
  m.periods = {{20.0, 5, 1.0, false}};
  m.ibound.assign(40, 1);
  m.strt.assign(40, 8.0);
  for (int i = 1; i <= 5; ++i) m.ibound[m.at(1, i)] = -1;
  m.bcf = "40 -888.0 0 1.0 1 0\n1\n" + test::constant_array(1.0) + test::constant_array(0.1) +
          test::constant_array(5.0);
  m.packages = {{"WEL", "1 0\n1\n1 3 8 -700.0\n"}};
  expect_same_heads(m,
                    {{"PCG", "PCG", "100 100 1\n1.0E-7 1.0E-6 1.0 2 1 1 1.0\n"},
                     {"SIP", "SIP", "800 5\n1.0 1.0E-7 0 0.001 1\n"},
                     {"DE4, external iteration", "DE4", "100 0 0 0\n3 1 1.0 1.0E-7 1\n"}},
                    1.0e-3, 1.0e-5, 5);
  // The pumped cell is dry at the end.
  test::TestModel d;
  d.grid = m.grid;
  d.periods = m.periods;
  d.ibound = m.ibound;
  d.strt = m.strt;
  d.bcf = m.bcf;
  d.packages = m.packages;
  d.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 5\nSAVE HEAD\n";
  d.solver = "DE4";
  d.pcg = "100 0 0 0\n3 1 1.0 1.0E-7 1\n";
  ASSERT_EQ(d.run().status, 0);
  const auto h = d.heads();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].values[m.at(8, 3)], -888.0f);
  EXPECT_GT(h[0].values[m.at(7, 3)], 0.0f);
}

TEST(SolversAgree, SteadyLayeredWithListBoundaries) {
  test::TestModel m;
  m.grid = {4, 8, 8, 25.0, 40.0, 40.0, {30.0, 20.0, 10.0, 0.0}};
  const std::size_t n = m.plane() * 4;
  m.ibound.assign(n, 1);
  m.strt.assign(n, 35.0);
  for (int k = 1; k <= 4; ++k) m.ibound[m.at(8, 8, k)] = 0;
  m.ibound[m.at(1, 1, 1)] = -1;
  m.strt[m.at(1, 1, 1)] = 37.0;
  m.T = 80.0;
  m.vcont = 0.005;
  m.packages = {{"WEL", "1 0\n1\n4 5 5 -400.0\n"},
                {"DRN", "2 0\n2\n1 2 7 33.0 60.0\n1 3 7 33.5 60.0\n"},
                {"RIV", "8 0\n8\n1 1 1 37.0 200.0 34.0\n1 2 1 37.0 200.0 34.0\n1 3 1 37.0 200.0 34.0\n"
                        "1 4 1 37.0 200.0 34.0\n1 5 1 36.0 200.0 34.0\n1 6 1 36.0 200.0 34.0\n"
                        "1 7 1 36.0 200.0 34.0\n1 8 1 36.0 200.0 34.0\n"},
                {"GHB", "1 0\n1\n4 8 1 29.0 25.0\n"},
                {"CHD", "1\n1\n2 1 8 34.0 34.0\n"}};
  // River and drain terms depend on the head: every solver iterates.
  expect_same_heads(m,
                    {{"PCG", "PCG", "100 100 1\n1.0E-7 1.0E-6 1.0 2 1 1 1.0\n"},
                     {"SIP", "SIP", "800 6\n1.0 1.0E-7 1 0.0 1\n"},
                     {"DE4, external iteration", "DE4", "100 0 0 0\n3 0 1.0 1.0E-7 1\n"}},
                    5.0e-4, 1.0e-5, 4);
}

TEST(SolversAgree, GmgIsNamedButNotIncluded) {
  // The multigrid type stops in its allocate-and-read routine, also with
  // another solver named.
  test::TestModel m;
  m.grid = {1, 2, 2, 10.0, 10.0, 10.0, {0.0}};
  m.ibound = {-1, 1, 1, 1};
  m.strt = {1.0, 1.0, 1.0, 1.0};
  m.packages = {{"GMG", "anything\n"}};
  const auto r = m.run();
  EXPECT_NE(r.status, 0);
  const std::string line = " The GMG solver is not included in this version of PELAGOR";
  EXPECT_NE(m.listing().find(line + "\n"), std::string::npos) << m.listing();
  EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
  EXPECT_EQ(m.listing().find("STRESS PERIOD NO."), std::string::npos);
}

}  // namespace
}  // namespace pel
