// Surface-water routing: the conductance between a reach and the aquifer
// by each of its options (a specified conductance, a leakance over the
// wetted perimeter, the cell's conductivity over a bed thickness, and the
// last two in series), on one reach over one cell and on a strip of cells
// drained by a reach, against their closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "basic/global.h"
#include "support/model.h"
#include "swr/swr.h"
#include "swr/swr_exchange.h"
#include "swr_fixture.h"

namespace pel::test {
namespace {

// A geometry line (dataset 11) of a rectangular channel of width `width`
// with its bottom at 2 and conductance option `op` with its values.
std::string channel(double width, int op, const std::string& values) {
  return "1 1 " + std::to_string(op) + " 0.03 " + num(width) + " 2.0 " + values;
}

struct Option {
  const char* what;
  int op;
  std::string values;
};

// One level-pool reach of length 10 over the first of two cells (top 10,
// bottom 0, heads 3, conductivity 10; the second cell of fixed head) on
// the geometry `geo`, starting at stage 4.  The run leaves its state.
SwrState& reach_over_a_cell(TestModel& m, const std::string& geo) {
  SwrInput in;
  in.d1a = "1 0 0 0 0 0 0 0 0";
  in.d4a = "1 1 1 1 1 1 10.0\n";
  in.d4b = "1 0\n";
  in.periods = "1 1 0 0 0 1 0 1 0\n1 1\n1 1 0.0\n" + geo + "\n1 4.0\n";
  swr_model(m, in, 2);
  m.ibound = {1, -1};
  m.strt = {3.0, 3.0};
  run_here(m);
  SwrState& s = SWRSTATE.restore(1);
  s.IQAQMODE = 2;
  s.KSWRCUR = 1;
  return s;
}

TEST(SwrConductance, EachOptionOverOneCell) {
  // A channel of width 2 (its wetted perimeter, the walls not counted) and
  // length 10 over a cell of conductivity 10.
  const double J = 2.0, L = 10.0, K = 10.0, lk = 0.05, bed = 4.0;
  struct Case {
    Option o;
    double C;
  };
  const Case cases[] = {
      {{"0: the specified conductance", 0, "0.7"}, 0.7},
      {{"1: leakance x length x wetted perimeter", 1, num(lk)}, lk * L * J},
      {{"2: conductivity x length x wetted perimeter / bed thickness", 2, num(bed)}, K * L * J / bed},
      {{"3: the two in series", 3, num(lk) + " " + num(bed)}, 1.0 / (1.0 / (K * L * J / bed) + 1.0 / (lk * L * J))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.o.what);
    TestModel m;
    SwrState& s = reach_over_a_cell(m, channel(J, c.o.op, c.o.values));
    ASSERT_EQ(s.reach(1).IGCNDOP, c.o.op);
    EXPECT_EQ(s.reach(1).IAQCONN, 1);
    // Losing, gaining, and with the head below the bottom (2): the depth
    // of water drives the loss.
    for (const auto& [head, drive] : {std::pair{3.0, 1.0}, std::pair{5.5, -1.5}, std::pair{1.0, 2.0}}) {
      s.reach(1).AQLAY[0][0] = head;
      const double q = SGWF2SWR7AQFLOW(1, 4.0);
      EXPECT_NEAR(q, -c.C * drive, 1e-12 * c.C) << "head " << head;
      EXPECT_NEAR(s.reach(1).AQLAY[0][2], c.C, 1e-12 * c.C) << "head " << head;
      gbl().HNEW(1, 1, 1) = head;
      EXPECT_NEAR(SGWF2SWR7AQFLOWH(1, 4.0), -c.C * drive, 1e-12 * c.C) << "head " << head;
    }
  }
}

// A strip of five 10 x 10 cells (one confined layer 10 thick of
// conductivity 1: face conductances of 10) from a fixed head of 8 in the
// first to a reach held at stage 6 over the last, of length 10 and width
// 1, whose geometry gives conductance C: the steady flow Q = 2 / (4 / 10 +
// 1 / C) through the faces and the reach in series, run by the program.
TEST(SwrConductance, AStripDrainedThroughEachOptionMatchesTheSeriesConductances) {
  const double Cf = 10.0, K = 1.0, L = 10.0, J = 1.0;
  struct Case {
    Option o;
    double C;
  };
  const Case cases[] = {
      {{"0: the specified conductance", 0, "4.0"}, 4.0},
      {{"1: leakance", 1, "0.25"}, 0.25 * L * J},
      {{"2: conductivity over a bed thickness", 2, "2.0"}, K * L * J / 2.0},
      {{"3: both in series", 3, "0.25 2.0"}, 1.0 / (2.0 / (K * L * J) + 1.0 / (0.25 * L * J))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.o.what);
    const double Q = (8.0 - 6.0) / (4.0 / Cf + 1.0 / c.C);
    SwrInput in;
    in.d1a = "1 0 0 0 0 0 0 0 0";
    in.d4a = "1 1 1 1 1 5 10.0\n";
    in.d4b = "1 0\n";
    in.periods = "1 1 0 0 0 1 0 1 0\n1 -1\n1 1 0.0\n" + channel(J, c.o.op, c.o.values) + "\n1 6.0\n";
    TestModel m;
    swr_model(m, in, 5);
    m.grid.delr = m.grid.delc = 10.0;
    m.periods = {{1.0, 1, 1.0, true}};
    m.ibound = {-1, 1, 1, 1, 1};
    m.strt = {8.0, 7.0, 7.0, 7.0, 7.0};
    m.bcf = lpf_file("", {{0, 0, 1.0, 0, 0}}, constant_array(K) + constant_array(K));
    m.pcg = "# solver\n50 100 1\n1.0E-9 1.0E-9 1.0 2 1 1 1.0\n";
    m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUDGET\n";
    const RunResult r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const std::string lst = m.listing();
    expect_balanced(lst);
    const std::vector<ArrayRecord> heads = m.heads();
    ASSERT_EQ(heads.size(), 1u);
    for (int j = 1; j <= 5; ++j) {
      const double want = 8.0 - Q * (j - 1) / Cf;
      EXPECT_NEAR(heads[0].values.at(static_cast<std::size_t>(j - 1)), want, 1e-5) << "column " << j;
    }
    EXPECT_NEAR(budget_rate(lst, "SWR LEAKAGE", true), Q, 1e-4 * Q);
    EXPECT_NEAR(budget_rate(lst, "CONSTANT HEAD", false), Q, 1e-4 * Q);
  }
}

}  // namespace
}  // namespace pel::test
