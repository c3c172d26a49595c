// Whole runs of the upstream-weighting flow package under the Newton solver
// on several numbers of threads: the saturation update, the storage terms
// and the budgets of UPW run on the pool, each equation on its own, so every
// output file comes out byte for byte as on one thread.  The runs are the
// program's own run loop in a forked child whose pool takes every thread
// even for the small grid (grain 1), on a count the test sets or on the
// count the run chooses by time.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/childrun.h"
#include "support/model.h"
#include "util/threads.h"

namespace pel {
namespace {

using test::constant_array;

// The bottom of layer 1 at column j, row i: between 9 and 10, so that the
// thickness of layers 1 and 2 differs from cell to cell.
double layer1_bottom(int j, int i) { return 9.0 + 0.1 * ((3 * i + 5 * j) % 11); }

// Three layers of 14 x 17 cells 100 x 100, top 20, bottoms layer1_bottom, 0
// and -20, heads starting at 11.5: layer 1 convertible (SY 0.05), layers 2
// and 3 confined; the first column held in every layer.  Period 1 (three
// steps) pumps 4000 from layer 2 far from the held column, drawing layer 1
// below its bottom around the well: a dozen of its cells go dry, and water
// leaves storage.  Period 2 (three steps) stops the well and recharges the
// top: the dry cells wet again and water goes back into storage.  `notch`:
// a block of layer 1 and a cell of layer 3 inactive, so that the equations
// are not numbered as the cells.
void drying_and_wetting(test::TestModel& m, bool notch) {
  const int nrow = 14, ncol = 17, nlay = 3;
  m.grid = {nlay, nrow, ncol, 100.0, 100.0, 20.0, {10.0, 0.0, -20.0}};
  m.ibound.assign(m.plane() * nlay, 1);
  m.strt.assign(m.plane() * nlay, 11.5);
  for (int k = 1; k <= nlay; ++k)
    for (int i = 1; i <= nrow; ++i) m.ibound[m.at(1, i, k)] = -1;
  if (notch) {
    for (int i = 3; i <= 5; ++i)
      for (int j = 6; j <= 8; ++j) m.ibound[m.at(j, i, 1)] = 0;
    m.ibound[m.at(16, 2, 3)] = 0;
  }
  m.periods = {{10.0, 3, 1.5, false}, {30.0, 3, 1.0, false}};
  std::vector<double> bottom(m.plane());
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) bottom[m.at(j, i)] = layer1_bottom(j, i);
  m.dis = test::dis_file(m.grid, m.periods);
  const std::size_t at = m.dis.find(constant_array(10.0));
  m.dis.replace(at, constant_array(10.0).size(), test::internal_array(bottom, ncol));
  std::string oc = "HEAD SAVE UNIT 30\n";
  for (int per = 1; per <= 2; ++per)
    for (int stp = 1; stp <= 3; ++stp)
      oc += "PERIOD " + std::to_string(per) + " STEP " + std::to_string(stp) + "\nSAVE HEAD\nSAVE BUDGET\nPRINT BUDGET\n";
  m.oc = oc;
  const std::string layer1 = constant_array(2.0) + constant_array(1.0) + constant_array(1.0e-4) + constant_array(0.05);
  const std::string confined = constant_array(5.0) + constant_array(1.0) + constant_array(1.0e-4);
  m.flow_type = "UPW";
  m.bcf = test::upw_file(0, {{1, 0, 1.0, 0}, {0, 0, 1.0, 0}, {0, 0, 1.0, 0}}, layer1 + confined + confined);
  m.solver = "ZRK";
  m.pcg = "# Newton\n1.0E-6 1.0E-3 300 1.0E-4 1 1 1 COMPLEX\n";
  m.packages.push_back({"WEL", "# well\n1 40\n1\n2 8 13 -4000.0\n1\n2 8 13 0.0\n"});
  m.packages.push_back({"RCH", "# recharge\n1 40\n1\n" + constant_array(0.0) + "1\n" + constant_array(1.0e-2)});
}


// The head of layer 1 at (j, i) in every saved step, in order.
std::vector<double> layer1_heads(const std::vector<test::ArrayRecord>& heads, const test::TestModel& m, int j,
                                 int i) {
  std::vector<double> h;
  for (const test::ArrayRecord& r : heads)
    if (r.ilay == 1) h.push_back(r.values[m.at(j, i)]);
  return h;
}

TEST(UpwThreads, DryingAndWettingRunGivesTheSameFilesOnAnyNumberOfThreads) {
  struct Case {
    const char* name;
    bool notch;
  };
  const Case cases[] = {{"every cell an equation", false}, {"inactive cells among the equations", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestModel m;
    drying_and_wetting(m, c.notch);
    const test::RunFiles one = test::run_on_every_thread(m, 1);
    ASSERT_EQ(one.status, 0) << m.listing() << m.dir.read("errors.txt");
    ASSERT_FALSE(one.hds.empty());
    // The storage budget balances with the other terms at every step.
    test::expect_balanced(m.listing());

    // The model does what it is for: cells of layer 1 go dry under the well
    // in period 1 and wet again in period 2, and storage gives water in
    // period 1 and takes it in period 2, in the convertible layer and in the
    // confined ones.
    const auto heads = m.heads();
    const std::vector<double> h = layer1_heads(heads, m, 13, 8);
    ASSERT_EQ(h.size(), 6u);
    EXPECT_LT(h[2], layer1_bottom(13, 8)) << "the well's column of layer 1 is not dry at the end of period 1";
    EXPECT_GT(h[5], layer1_bottom(13, 8)) << "the well's column of layer 1 is not wet again at the end of period 2";
    int dry = 0, wet_again = 0;
    for (int i = 1; i <= m.grid.nrow; ++i)
      for (int j = 1; j <= m.grid.ncol; ++j) {
        if (m.ibound[m.at(j, i)] == 0) continue;
        const std::vector<double> hc = layer1_heads(heads, m, j, i);
        if (hc[2] < layer1_bottom(j, i)) {
          ++dry;
          if (hc[5] > layer1_bottom(j, i)) ++wet_again;
        }
      }
    EXPECT_GE(dry, 8);
    EXPECT_EQ(wet_again, dry);
    int storage = 0;
    for (const test::BudgetRecord& r : m.budgets()) {
      if (r.text != "         STORAGE") continue;
      ++storage;
      for (int k = 1; k <= m.grid.nlay; ++k) {
        double sum = 0;
        for (int i = 1; i <= m.grid.nrow; ++i)
          for (int j = 1; j <= m.grid.ncol; ++j) sum += r.cell(j, i, k);
        if (r.kper == 1) EXPECT_GT(sum, 0.0) << "layer " << k << " step " << r.kstp;
        else EXPECT_LT(sum, 0.0) << "layer " << k << " step " << r.kstp << " of period 2";
      }
    }
    EXPECT_EQ(storage, 6);

    struct Count {
      const char* name;
      int threads;
    };
    const Count counts[] = {{"2 threads", 2}, {"3 threads", 3}, {"8 threads", 8}, {"the default count", 0}};
    for (const Count& n : counts) {
      SCOPED_TRACE(n.name);
      const test::RunFiles many = test::run_on_every_thread(m, n.threads);
      ASSERT_EQ(many.status, 0) << m.listing() << m.dir.read("errors.txt");
      EXPECT_TRUE(many.hds == one.hds) << "heads differ";
      EXPECT_TRUE(many.cbc == one.cbc) << "budgets differ";
      EXPECT_TRUE(many.listing == one.listing) << "listings differ";
    }
  }
}

}  // namespace
}  // namespace pel
