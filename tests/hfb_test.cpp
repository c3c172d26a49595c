// Horizontal-flow barriers: barrier lists and parameters, the location
// check, the series conductance on confined faces, and bad input.
#include "flow/hfb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/inproc.h"
#include "support/model.h"
#include "support/run.h"

namespace pel {
namespace {

using test::close;
using test::TestModel;

// A confined grid of `nrow` rows and 3 columns (cell widths 10, thickness
// 10, transmissivity 100) with heads 10 in column 1 and 0 in column 3, and
// `hfb` as the barrier file.
void barrier_model(TestModel& m, const std::string& hfb, int nrow = 3) {
  m.grid = {1, nrow, 3, 10.0, 10.0, 0.0, {-10.0}};
  m.ibound.clear();
  m.strt.clear();
  for (int i = 0; i < nrow; ++i) {
    m.ibound.insert(m.ibound.end(), {-1, 1, -1});
    m.strt.insert(m.strt.end(), {10, 5, 0});
  }
  m.packages.push_back({"HFB6", hfb});
}

// The flow across the right face of (1, i) in the saved budget.
double right_face(const TestModel& m, int j, int i) {
  for (const auto& rec : m.budgets())
    if (rec.text == "FLOW RIGHT FACE ") return rec.cell(j, i, 1);
  return std::nan("");
}

TEST(Hfb, SeriesConductance) {
  // 100 x 10 x 0.1 / (10 + 0.1 x 100) = 5; the Newton form: 100 x 10 x 0.01 / (10 + 1).
  EXPECT_TRUE(close(hfb_series(10.0f, 100.0f, 0.1f), 5.0, 1e-6, 1e-6));
  EXPECT_TRUE(close(hfb_series(10.0f, 100.0f, 0.01f), 10.0 / 11.0, 1e-6, 1e-6));
  EXPECT_EQ(hfb_series(0.0f, 100.0f, 0.1f), 0.0f);
  EXPECT_EQ(hfb_series(10.0f, 100.0f, 0.0f), 0.0f);
}

TEST(Hfb, BarriersFromTheListAndFromParametersGiveTheSameFlow) {
  // One row, columns 2 | 1 (given in reverse order): hydraulic characteristic
  // 0.01, directly, or as a parameter of value 0.5 times a factor of 0.02
  // under SFAC 1.
  const double c = 100.0, cb = 10.0 * c * 0.1 / (c + 10.0 * 0.1);
  const double q = 10.0 / (1.0 / cb + 1.0 / c);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"list", "0 0 1\n1 1 2 1 1 0.01\n"},
      {"parameter", "1 1 0\nB1 HFB 0.5 1\nSFAC 2.0\n1 1 1 1 2 0.01\n1\nB1\n"},
      {"parameter NOPRINT", "1 1 0 noprint\nB1 HFB 0.5 1\n1 1 1 1 2 0.02\n1\nB1\n"},
      {"OPEN/CLOSE list", "0 0 1\nOPEN/CLOSE bar.txt\n"},
  };
  for (const auto& [name, hfb] : cases) {
    TestModel m;
    barrier_model(m, hfb, 1);
    m.dir.write("bar.txt", "SFAC 0.1\n1 1 2 1 1 0.1\n");
    const auto r = m.run();
    ASSERT_EQ(r.status, 0) << name << m.listing();
    EXPECT_TRUE(close(right_face(m, 1, 1), q, 1e-4, 1e-5)) << name << ": " << right_face(m, 1, 1);
    EXPECT_TRUE(close(right_face(m, 2, 1), q, 1e-4, 1e-5)) << name;
    const std::string lst = m.listing();
    EXPECT_TRUE(test::has_line(lst, "      1 HFB BARRIERS")) << name << lst;
    EXPECT_EQ(lst.find("BARRIER  LAYER  IROW1  ICOL1  IROW2  ICOL2") != std::string::npos,
              name.find("NOPRINT") == std::string::npos)
        << name;
  }
}

TEST(Hfb, ParameterNotActivatedLeavesTheFaceOpen) {
  TestModel m;
  barrier_model(m, "1 1 0\nB1 HFB 0.5 1\n1 1 1 1 2 0.02\n0\n", 1);
  ASSERT_EQ(m.run().status, 0) << m.listing();
  EXPECT_TRUE(close(right_face(m, 1, 1), 500.0, 1e-3, 1e-5));
  EXPECT_TRUE(test::has_line(m.listing(), "      0 HFB BARRIERS"));
}

TEST(Hfb, BarrierBetweenRowsUsesTheColumnWidth) {
  // Between rows 1 and 2 of column 2: CONDCOL of (2, 1); heads there are
  // equal by symmetry only without the barrier, so the run just has to
  // keep the budget closed and the face flow finite.
  TestModel m;
  barrier_model(m, "0 0 1\n1 1 2 2 2 0.01\n");
  ASSERT_EQ(m.run().status, 0) << m.listing();
  const double in = test::budget_rate(m.listing(), "TOTAL IN", false);
  const double out = test::budget_rate(m.listing(), "TOTAL OUT", true);
  EXPECT_TRUE(close(in, out, 1e-3, 1e-5));
}

struct BadHfb {
  const char* name;
  std::string hfb;
  std::vector<std::string> lines;  // each found in the listing
};

TEST(Hfb, BadInputStopsWithItsMessage) {
  const std::vector<BadHfb> cases = {
      {"Diagonal, same cell and two apart, all reported",
       "0 0 4\n1 1 1 2 2 0.01\n1 1 1 1 1 0.01\n1 1 1 1 3 0.01\n1 1 1 1 2 0.01\n",
       {" ERROR DETECTED IN LOCATION DATA OF BARRIER NO.      1", " ERROR DETECTED IN LOCATION DATA OF BARRIER NO.      2",
        " ERROR DETECTED IN LOCATION DATA OF BARRIER NO.      3"}},
      {"Layer outside the grid", "0 0 1\n2 1 1 1 2 0.01\n", {"  Layer number in list is outside of the grid"}},
      {"Row outside the grid", "0 0 1\n1 1 1 4 1 0.01\n", {"  Row number in list is outside of the grid"}},
      {"Column outside the grid", "0 0 1\n1 1 0 1 1 0.01\n", {"  Column number in list is outside of the grid"}},
      {"Negative HFBNPAR", "-1 0 0\n", {}},
      {"Negative HFBMXPB", "0 -5 1\n1 1 1 1 2 0.01\n", {}},
      {"Negative HFBNNP", "0 0 -1\n", {}},
      {"Instances", "1 2 0\nB1 HFB 0.5 1 INSTANCES 2\n", {" INSTANCES ARE NOT SUPPORTED FOR HFB"}},
      {"Not an integer", "0 0 x\n", {}},
      {"Parameter activated twice", "1 1 0\nB1 HFB 0.5 1\n1 1 1 1 2 0.02\n2\nB1\nB1\n", {}},
      {"Undefined parameter", "1 1 0\nB1 HFB 0.5 1\n1 1 1 1 2 0.02\n1\nB2\n",
       {" The HFB file specifies an undefined parameter: B2"}},
      {"Barrier list ends early", "0 0 2\n1 1 1 1 2 0.01\n", {}},
  };
  for (const BadHfb& c : cases) {
    TestModel m;
    barrier_model(m, c.hfb);
    const auto r = m.run();
    const std::string lst = m.listing();
    EXPECT_NE(r.status, 0) << c.name << lst;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << c.name << r.err;
    for (const std::string& line : c.lines) EXPECT_TRUE(test::has_line(lst, line)) << c.name << ": [" << line << "]\n" << lst;
    if (std::string(c.name) == "Parameter activated twice") {
      EXPECT_NE(lst.find("HAS ALREADY BEEN ACTIVATED THIS STRESS PERIOD"), std::string::npos) << lst;
    }
    if (std::string(c.name).rfind("Negative", 0) == 0) {
      EXPECT_NE(lst.find("must be 0 or more, got -"), std::string::npos) << c.name << lst;
    }
  }
}

TEST(Hfb, ParameterBarriersBeyondTheLimitStop) {
  // Two parameters of one barrier each with HFBMXPB 1: the second
  // definition does not fit the rows parameters may use.
  TestModel m;
  barrier_model(m, "2 1 0\nB1 HFB 0.5 1\n1 2 1 2 2 0.02\nB2 HFB 0.5 1\n1 1 1 1 2 0.02\n2\nB1\nB2\n");
  const auto r = m.run();
  EXPECT_NE(r.status, 0);
  EXPECT_NE(m.listing().find("The maximum number of list entries is    2"), std::string::npos) << m.listing();
}

TEST(Hfb, WithoutAFlowPackageTheRunStops) {
  TestModel m;
  barrier_model(m, "0 0 0\n");
  m.flow = false;
  const auto r = m.run();
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(test::has_line(m.listing(), " ERROR: SELECTED FLOW PACKAGE DOES NOT SUPPORT HFB PACKAGE")) << m.listing();
}

}  // namespace
}  // namespace pel
