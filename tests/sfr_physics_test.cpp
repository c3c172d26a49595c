// Streamflow routing on tiny whole models: streambed leakage against
// K*w*L*(stage - h)/b in its cases (head below the bed, a losing reach that
// runs dry, a gaining reach, a reach over a specified head), a strip of
// cells drained by a reach against the series-conductance closed form, the
// continuity of a reach with runoff, precipitation and evapotranspiration,
// the diversion priorities, tabular inflows averaged over the steps, the
// budget row against the cell-by-cell records and the budget's balance, and
// the stream listing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/model.h"
#include "support/run.h"
#include "support/stops.h"

namespace pel {
namespace {

bool close(double a, double b, double rtol = 1e-4) { return test::close(a, b, 1e-4, rtol); }

using test::num;

// One ICALC-0 segment record: item 6a, then the same upstream and
// downstream values (K, thickness, streambed top, width, depth).
struct Seg0 {
  int nseg = 1, outseg = 0, iupseg = 0, iprior = 0;
  double flow = 0, runoff = 0, et = 0, ppt = 0;
  double K = 0.01, b = 1, ztop = 60, w = 5, d = 1;
  std::string text() const {
    std::string s = std::to_string(nseg) + " 0 " + std::to_string(outseg) + " " + std::to_string(iupseg) + " ";
    if (iupseg > 0) s += std::to_string(iprior) + " ";
    s += num(flow) + " " + num(runoff) + " " + num(et) + " " + num(ppt) + "\n";
    const std::string end = num(K) + " " + num(b) + " " + num(ztop) + " " + num(w) + " " + num(d) + "\n";
    return s + end + end;
  }
};

// The SFR file: item 1 with Manning constant 1, DLEAK 1e-4, leakage on the
// budget file (40), streamflow-out records on unit 41; the reach lines
// "layer row column segment reach length"; the first period's segments.
std::string sfr_file(const std::vector<std::string>& reaches, int nss, const std::string& segments,
                     const std::string& units = "40 -41", const std::string& head = "") {
  std::string s = head + std::to_string(reaches.size()) + " " + std::to_string(nss) + " 0 0 1.0 0.0001 " + units + "\n";
  for (const std::string& r : reaches) s += r + "\n";
  return s + std::to_string(nss) + " 0 0\n" + segments;
}

// A row of `ncol` cells 1 x 1, T = `T`, top 100, bottom 0, column 1 fixed
// at `hfix`, the others starting there; SFR with `sfr`, records of unit 41
// in m.sfo.
void strip(test::TestModel& m, int ncol, double hfix, double T, const std::string& sfr) {
  m.grid.ncol = ncol;
  m.grid.nrow = 1;
  m.grid.top = 100.0;
  m.grid.bottoms = {0.0};
  m.ibound.assign(static_cast<std::size_t>(ncol), 1);
  m.ibound[0] = -1;
  m.strt.assign(static_cast<std::size_t>(ncol), hfix);
  m.T = T;
  m.packages = {{"SFR", sfr}};
  m.nam_extra = "DATA(BINARY) 41 m.sfo\n";
}

const test::BudgetRecord* find(const std::vector<test::BudgetRecord>& v, const std::string& text, int kper = 1,
                               int kstp = 1) {
  for (const auto& r : v)
    if (r.text == text && r.kper == kper && r.kstp == kstp) return &r;
  return nullptr;
}

struct StreamRun {
  test::RunResult r;
  std::vector<float> heads;
  double leak = 0, out = 0;  // cell-by-cell leakage and streamflow out at (j, 1, 1)
  std::string listing;
};

StreamRun run_model(test::TestModel& m, int j) {
  StreamRun x;
  x.r = m.run();
  x.listing = m.listing();
  EXPECT_EQ(x.r.status, 0) << x.r.err << x.listing;
  if (x.r.status != 0) return x;
  const auto h = m.heads();
  if (!h.empty()) x.heads = h.back().values;
  const auto cbc = m.budgets();
  const test::BudgetRecord* lk = find(cbc, "  STREAM LEAKAGE");
  EXPECT_NE(lk, nullptr);
  if (lk) x.leak = lk->cell(j, 1, 1);
  const auto so = test::read_budget_records(m.dir.file("m.sfo"));
  const test::BudgetRecord* o = find(so, "STREAMFLOW OUT  ");
  EXPECT_NE(o, nullptr);
  if (o) x.out = o->cell(j, 1, 1);
  return x;
}

TEST(SfrPhysics, StreambedLeakageOfASpecifiedDepthReachInItsCases) {
  struct Case {
    const char* name;
    double hfix, flow;
    int col;             // the reach's column (1 is the specified head)
    int expect;  // 0 C (stage - h), 1 C (stage - bottom), 2 all the flow, 3 nothing, 4 C (top - h)
  };
  // K 1, width 5, length 100, thickness 1: C 500; stage 61, bed bottom 59.
  const Case cases[] = {
      {"losing, head above the bed bottom", 60.5, 1000.0, 2, 0},
      {"head below the bed bottom uses the bottom", 40.0, 2000.0, 2, 1},
      {"losing reach carrying less than its leakage passes on 0", 60.5, 2.0, 2, 2},
      {"gaining reach", 70.0, 1000.0, 2, 0},
      {"reach over a specified head takes no leakage", 60.5, 1000.0, 1, 3},
      {"dry channel over a high water table gains at the streambed top", 70.0, 0.0, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestModel m;
    Seg0 s;
    s.flow = c.flow;
    s.K = 1.0;
    const double C = s.K * s.w * 100.0 / s.b, stage = s.ztop + s.d, bottom = s.ztop - s.b;
    strip(m, 2, c.hfix, 1.0e6, sfr_file({"1 1 " + std::to_string(c.col) + " 1 1 100.0"}, 1, s.text()));
    const StreamRun x = run_model(m, c.col);
    if (x.r.status != 0 || x.heads.size() < 2) continue;
    const double h = x.heads[static_cast<std::size_t>(c.col - 1)];
    double want = 0.0;
    switch (c.expect) {
      case 0: want = C * (stage - h); break;
      case 1: want = C * (stage - bottom); break;
      case 2: want = c.flow; break;
      case 4: want = C * (s.ztop - h); break;
      default: want = 0.0;
    }
    EXPECT_TRUE(close(x.leak, want)) << "leakage " << x.leak << " vs " << want << " at head " << h;
    EXPECT_TRUE(close(x.out, c.flow - want)) << "outflow " << x.out << " vs " << c.flow - want;
    if (c.expect == 2) {
      EXPECT_EQ(x.out, 0.0f);
    }
    // the budget row is the cell-by-cell leakage, and the budget balances
    const double in = test::budget_rate(x.listing, "STREAM LEAKAGE", false);
    const double out = test::budget_rate(x.listing, "STREAM LEAKAGE", true);
    EXPECT_TRUE(close(in - out, x.leak, 1e-5)) << in << " - " << out << " vs " << x.leak;
    for (double d : test::discrepancies(x.listing)) EXPECT_LT(std::abs(d), 0.01);
  }
}

// The numbers of the stream-listing row of the reach in `column`: inflow,
// leakage, outflow, runoff, precipitation, ET, stage, depth, width,
// conductance, gradient.
std::vector<double> listing_row(const std::string& listing, int column) {
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    int k = 0, i = 0, j = 0, seg = 0, r = 0;
    if (!(w >> k >> i >> j >> seg >> r) || j != column || line.find('E') == std::string::npos) continue;
    std::vector<double> v;
    double x = 0;
    while (w >> x) v.push_back(x);
    if (v.size() == 11) return v;
  }
  return {};
}

// A losing reach of each method over a cell held at 59.5 (bed bottom
// 59.025): the depth-leakage iteration converges to a depth that carries the
// midpoint flow Qin - q/2 by the method, with q = C (stage - h) and C from
// the wetted perimeter, and the reach passes on Qin - q.
TEST(SfrPhysics, DepthLeakageBalanceOfEachMethod) {
  const double qin = 40.0, S = 0.0005, n = 0.03, K = 0.005, L = 100.0;
  const std::string bed = num(K) + " 1.0 60.05\n" + num(K) + " 1.0 60.0\n";
  struct Case {
    const char* name;
    std::string seg;
    std::function<double(double)> depth;  // of the midpoint flow
    double rain = 0.0;                     // on the stream surface, per unit area
  };
  const Case cases[] = {
      {"Manning wide channel", "1 1 0 0 40.0 0 0 0 0.03\n" + num(K) + " 1.0 60.05 6.0\n" + num(K) + " 1.0 60.0 6.0\n",
       [&](double q) { return std::pow(n * q / (6.0 * std::sqrt(S)), 0.6); }},
      // A channel 50 wide between vertical walls: Manning's depth with the
      // walls in the wetted perimeter, q = (1/n) A (A/P)^(2/3) S^(1/2) with
      // A = 50 d and P = 50 + 2 d, found by bisection.
      {"eight-point section", "1 2 0 0 40.0 0 0 0 0.03 0.05\n" + bed + "0 1 2 2 52 52 53 54\n5 5 5 0 0 5 5 5\n",
       [&](double q) {
         double lo = 0.0, hi = 5.0;
         for (int it = 0; it < 100; ++it) {
           const double d = 0.5 * (lo + hi), a = 50.0 * d;
           (a * std::pow(a / (50.0 + 2.0 * d), 2.0 / 3.0) * std::sqrt(S) / n < q ? lo : hi) = d;
         }
         return 0.5 * (lo + hi);
       }},
      {"power laws", "1 3 0 0 40.0 0 0 0 0.3 0.4 8.0 0.25\n" + bed,
       [](double q) { return 0.3 * std::pow(q, 0.4); }},
      // half of the rain on the surface enters the midpoint flow, as it
      // enters the reach's balance
      {"power laws with rain", "1 3 0 0 40.0 0 0 0.01 0.3 0.4 8.0 0.25\n" + bed,
       [](double q) { return 0.3 * std::pow(q, 0.4); }, 0.01},
      {"flow table", "1 4 0 0 3 40.0 0 0 0\n" + bed + "1 10 100\n0.5 1 2\n2 4 8\n",
       [](double q) { return std::pow(10.0, std::log10(1.0) + (std::log10(q) - 1.0) * std::log10(2.0)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestModel m;
    strip(m, 2, 59.5, 1.0e6, sfr_file({"1 1 2 1 1 " + num(L)}, 1, c.seg, "-1 -41"));
    m.nam_extra = "DATA(BINARY) 41 m.sfo\n";
    const test::RunResult r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const std::string l = m.listing();
    EXPECT_FALSE(test::contains(l, "FAILED TO CONVERGE")) << l;
    const std::vector<double> v = listing_row(l, 2);
    ASSERT_EQ(v.size(), 11u) << l;
    const double h = m.heads().back().values[1];
    const double leak = v[1], stage = v[6], depth = v[7], width = v[8], cond = v[9];
    const double rain = c.rain * width * L;
    EXPECT_GT(leak, 0.0);
    EXPECT_TRUE(close(v[4], rain, 2e-3)) << v[4];
    EXPECT_TRUE(close(leak, cond * (stage - h), 2e-3)) << leak << " vs " << cond * (stage - h);
    EXPECT_TRUE(close(v[2], qin + rain - leak, 1e-3)) << v[2];
    const double qm = qin + 0.5 * (rain - leak);
    EXPECT_TRUE(close(depth, c.depth(qm), 2e-3)) << depth << " vs " << c.depth(qm);
    EXPECT_TRUE(close(stage, 60.025 + depth, 1e-4));
    for (double d : test::discrepancies(l)) EXPECT_LT(std::abs(d), 0.01);
  }
}

// A Manning reach whose streambed could take far more than it carries loses
// all of it, and its depth iteration converges on the way (the bracket
// narrows instead of swinging between two depths).
TEST(SfrPhysics, ManningReachLosingAllItsWaterConverges) {
  test::TestModel m;
  // C = 0.05 * 5 * 50 / 1 = 12.5 over a head below the bed: 12.5 (1 + depth)
  // against a flow of 8
  strip(m, 2, 50.0, 1.0e6,
        sfr_file({"1 1 2 1 1 50.0"}, 1, "1 1 0 0 8.0 0 0 0 0.03\n0.05 1.0 60.025 5.0\n0.05 1.0 59.975 5.0\n"));
  const StreamRun x = run_model(m, 2);
  EXPECT_FALSE(test::contains(x.listing, "FAILED TO CONVERGE")) << x.listing;
  EXPECT_TRUE(close(x.leak, 8.0, 1e-6)) << x.leak;
  EXPECT_EQ(x.out, 0.0f);
}

// A reach whose own cell is inactive exchanges with the first active cell
// below it; its "STREAMFLOW OUT  " value stays at its own cell.
TEST(SfrPhysics, ReachOverAnInactiveCellUsesTheActiveCellBelow) {
  test::TestModel m;
  Seg0 s;
  s.flow = 100.0;
  strip(m, 2, 55.0, 1.0e4, sfr_file({"1 1 2 1 1 100.0"}, 1, s.text()));
  m.grid.nlay = 2;
  m.grid.bottoms = {50.0, 0.0};
  m.vcont = 1.0;
  m.ibound = {0, 0, -1, 1};
  m.strt = {55.0, 55.0, 55.0, 55.0};
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const auto cbc = m.budgets();
  const auto so = test::read_budget_records(m.dir.file("m.sfo"));
  const test::BudgetRecord* lk = find(cbc, "  STREAM LEAKAGE");
  const test::BudgetRecord* o = find(so, "STREAMFLOW OUT  ");
  ASSERT_TRUE(lk && o);
  const double C = s.K * s.w * 100.0 / s.b;
  EXPECT_TRUE(close(lk->cell(2, 1, 2), C * 2.0)) << lk->cell(2, 1, 2);  // head below the bed: stage - bottom
  EXPECT_EQ(lk->cell(2, 1, 1), 0.0);
  EXPECT_TRUE(close(o->cell(2, 1, 1), 100.0 - C * 2.0));
  EXPECT_EQ(o->cell(2, 1, 2), 0.0);
}

// A dry channel (no inflow) above the water table takes no leakage; its
// width comes from the geometry: the channel of the section, 10 for power
// laws, the first tabulated width plus half the last for a table.
TEST(SfrPhysics, DryChannelWidthsByMethod) {
  const std::string bed = "0.5 1.0 60.05\n0.5 1.0 60.0\n";
  struct Case {
    const char* name;
    std::string seg;
    double width;
  };
  const Case cases[] = {
      {"eight-point section", "1 2 0 0 0.0 0 0 0 0.03 0.05\n" + bed + "0 1 2 2 52 52 53 54\n5 5 5 0 0 5 5 5\n", 50.0},
      {"power laws", "1 3 0 0 0.0 0 0 0 0.3 0.4 8.0 0.25\n" + bed, 10.0},
      {"flow table", "1 4 0 0 3 0.0 0 0 0\n" + bed + "1 10 100\n0.5 1 2\n2 4 8\n", 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestModel m;
    strip(m, 2, 50.0, 100.0, sfr_file({"1 1 2 1 1 100.0"}, 1, c.seg, "-1 0"));
    ASSERT_EQ(m.run().status, 0) << m.listing();
    const std::vector<double> v = listing_row(m.listing(), 2);
    ASSERT_EQ(v.size(), 11u) << m.listing();
    EXPECT_TRUE(close(v[8], c.width)) << v[8];
    EXPECT_EQ(v[1], 0.0);  // leakage
    EXPECT_EQ(v[2], 0.0);  // outflow
  }
}

// A row of cells from a specified head H to a gaining reach of stage s in
// the last cell: q = (H - s) / ((N - 1) / Ca + 1 / Cs), and the last head
// is s + q / Cs.
TEST(SfrPhysics, StripDrainedByAReachMatchesTheSeriesConductance) {
  const int n = 6;
  const double H = 80.0, T = 50.0;
  Seg0 s;
  s.flow = 10.0;
  s.K = 0.2;
  s.w = 2.0;
  s.b = 0.5;
  s.ztop = 60.0;
  s.d = 0.5;
  const double L = 30.0, cs = s.K * s.w * L / s.b, ca = T, stage = s.ztop + s.d;
  test::TestModel m;
  strip(m, n, H, T, sfr_file({"1 1 " + std::to_string(n) + " 1 1 " + num(L)}, 1, s.text()));
  const StreamRun x = run_model(m, n);
  ASSERT_EQ(x.heads.size(), static_cast<std::size_t>(n));
  const double q = (H - stage) / ((n - 1) / ca + 1.0 / cs);
  EXPECT_TRUE(close(-x.leak, q)) << -x.leak << " vs " << q;
  EXPECT_TRUE(close(x.heads[n - 1], stage + q / cs)) << x.heads[n - 1] << " vs " << stage + q / cs;
  EXPECT_TRUE(close(x.out, s.flow + q));
  EXPECT_TRUE(close(test::budget_rate(x.listing, "STREAM LEAKAGE", true), q));
}

// Manning reaches with runoff, rain and evapotranspiration on the stream:
// Qout = Qin - leakage + P - ET + runoff, reach by reach and for the network.
TEST(SfrPhysics, ContinuityOfManningReachesWithSurfaceTerms) {
  test::TestModel m;
  // segment 1: ICALC 1, two reaches of 100 and 50; flow 20, runoff 3,
  // ET 0.002 and rain 0.005 per unit area, width 4.
  const std::string seg = "1 1 0 0 20.0 3.0 0.002 0.005 0.03\n0.05 1.0 61.0 4.0\n0.05 1.0 59.5 4.0\n";
  strip(m, 3, 50.0, 1.0e4, sfr_file({"1 1 2 1 1 100.0", "1 1 3 1 2 50.0"}, 1, seg));
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const auto cbc = m.budgets();
  const auto so = test::read_budget_records(m.dir.file("m.sfo"));
  const test::BudgetRecord* lk = find(cbc, "  STREAM LEAKAGE");
  const test::BudgetRecord* o = find(so, "STREAMFLOW OUT  ");
  ASSERT_TRUE(lk && o);
  const double lengths[] = {100.0, 50.0};
  double qin = 20.0;
  for (int k = 0; k < 2; ++k) {
    const double L = lengths[k];
    const double gain = 3.0 * L / 150.0 + (0.005 - 0.002) * L * 4.0;
    const double leak = lk->cell(k + 2, 1, 1), qout = o->cell(k + 2, 1, 1);
    EXPECT_GT(leak, 0.0);
    EXPECT_TRUE(close(qout, qin - leak + gain, 1e-5)) << "reach " << k + 1 << ": " << qout << " vs "
                                                      << qin - leak + gain;
    qin = qout;
  }
  EXPECT_TRUE(close(qin, 20.0 + 3.0 + 0.003 * 150.0 * 4.0 - lk->total(), 1e-5));
  EXPECT_TRUE(close(test::budget_rate(m.listing(), "STREAM LEAKAGE", false), lk->total(), 1e-5));
  for (double d : test::discrepancies(m.listing())) EXPECT_LT(std::abs(d), 0.01);
}

// Segment 2 diverts from segment 1 (flow 8 available) by its priority; no
// leakage (conductivity 0), so the diversion's reach passes on what it got.
TEST(SfrPhysics, DiversionPrioritiesTakeTheirShareOfTheSourceFlow) {
  struct Case {
    int iprior;
    double wanted, diverted;
  };
  const Case cases[] = {{0, 12, 8}, {0, 5, 5}, {-1, 12, 0}, {-1, 5, 5}, {-2, 0.25, 2}, {-3, 3, 5}, {-3, 9, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("IPRIOR " + std::to_string(c.iprior) + " wanted " + num(c.wanted));
    Seg0 a, d;
    a.flow = 8.0;
    a.K = 0.0;
    d.nseg = 2;
    d.iupseg = 1;
    d.iprior = c.iprior;
    d.flow = c.wanted;
    d.K = 0.0;
    test::TestModel m;
    strip(m, 3, 50.0, 100.0, sfr_file({"1 1 2 1 1 10.0", "1 1 3 2 1 10.0"}, 2, a.text() + d.text()));
    const StreamRun x = run_model(m, 3);
    EXPECT_TRUE(close(x.out, c.diverted)) << x.out;
    EXPECT_EQ(x.leak, 0.0);
  }
}

// Tabular inflow (0, 10), (10, 20), (20, 30) into the only segment: the
// steps 0-5, 5-15 and 15-25 take 10, 15 and 25.
TEST(SfrPhysics, TabularInflowIsAveragedOverEachStep) {
  test::TestModel m;
  Seg0 s;
  s.K = 0.0;
  s.flow = 99.0;  // replaced by the table
  strip(m, 2, 50.0, 100.0,
        sfr_file({"1 1 2 1 1 10.0"}, 1, s.text() + "1 3 45\n-1 0 0\n", "40 -41", "TABFILES 1 3\n"));
  m.dir.write("m.tab", "0.0 10.0\n10.0 20.0\n20.0 -30.0\n");
  m.nam_extra += "DATA 45 m.tab\n";
  m.periods = {{5.0, 1, 1.0, true}, {20.0, 2, 1.0, true}};
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE BUDGET\nPERIOD 2 STEP 1\nSAVE BUDGET\nPERIOD 2 STEP 2\n"
         "SAVE BUDGET\nSAVE HEAD\n";
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const std::string l = m.listing();
  EXPECT_TRUE(test::contains(l, "TABULAR INFLOWS WERE READ FOR SEGMENT      1"));
  EXPECT_TRUE(test::contains(l, "A NEGATIVE VALUE FOR FLOW WAS SPECIFIED IN A SFR TABULAR INFLOW FILE."));
  const auto so = test::read_budget_records(m.dir.file("m.sfo"));
  struct Step {
    int kper, kstp;
    double flow;
  };
  // the negative last rate is read as 0: 15-25 holds 20 for 5 and 0 for 5
  for (const Step st : {Step{1, 1, 10.0}, Step{2, 1, 15.0}, Step{2, 2, 10.0}}) {
    const test::BudgetRecord* o = find(so, "STREAMFLOW OUT  ", st.kper, st.kstp);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(close(o->cell(2, 1, 1), st.flow)) << st.kper << "/" << st.kstp << ": " << o->cell(2, 1, 1);
  }
}

// The stream listing in the listing file (ISTCB1 = -1) and compact records
// with IFACE on a save unit of their own.
TEST(SfrPhysics, StreamListingAndCompactRecords) {
  test::TestModel m;
  Seg0 s;
  s.flow = 1000.0;
  // head 50 below the bed bottom 59: the leakage is 5 * (61 - 59)
  strip(m, 2, 50.0, 1.0e6, sfr_file({"1 1 2 1 1 100.0"}, 1, s.text(), "-1 42"));
  m.nam_extra = "DATA 42 m.sfl\n";
  ASSERT_EQ(m.run().status, 0) << m.listing();
  const std::string l = m.listing();
  EXPECT_TRUE(test::contains(l, " STREAM LISTING     PERIOD      1   STEP        1")) << l;
  EXPECT_TRUE(test::contains(l, "SEG.NO.  NO.  STRM. RCH.    AQUIFER    STRM. RCH."));
  EXPECT_TRUE(test::contains(l, "   1    1    2     1     1    1.0000E+03  1.0000E+01   9.9000E+02"))
      << test::find_line(l, "1.0000E+03");
  EXPECT_TRUE(test::contains(m.dir.read("m.sfl"), " STREAM LISTING     PERIOD      1   STEP        1"));

  test::TestModel c;
  strip(c, 2, 50.0, 1.0e6, sfr_file({"1 1 2 1 1 100.0"}, 1, s.text(), "43 0"));
  c.nam_extra = "DATA(BINARY) 43 m.sfc\n";
  c.oc = "HEAD SAVE UNIT 30\nCOMPACT BUDGET AUXILIARY\nPERIOD 1 STEP 1\nSAVE HEAD\nSAVE BUDGET\n";
  ASSERT_EQ(c.run().status, 0) << c.listing();
  const auto rec = test::read_budget_records(c.dir.file("m.sfc"));
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0].type, 5);
  ASSERT_EQ(rec[0].auxnames.size(), 1u);
  EXPECT_EQ(rec[0].auxnames[0].substr(0, 5), "IFACE");
  ASSERT_EQ(rec[0].entries.size(), 1u);
  EXPECT_TRUE(close(rec[0].entries[0].q, 10.0, 1e-3));
}

// Transient steps of a strip drained by two reaches from heads above their
// stages: the budget balances with the storage release, and the net stream
// leakage of the budget table equals the sum of the saved leakage record.
TEST(SfrPhysics, TransientStepsBalanceWithStorage) {
  test::TestModel m;
  Seg0 s;
  s.flow = 30.0;
  s.K = 0.05;
  strip(m, 4, 60.5, 20.0, sfr_file({"1 1 3 1 1 100.0", "1 1 4 1 2 100.0"}, 1, s.text()));
  m.strt.assign(4, 65.0);
  m.strt[0] = 60.5;
  m.periods = {{10.0, 3, 1.0, false}};
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 3\nSAVE HEAD\nSAVE BUDGET\nPRINT BUDGET\n";
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  for (double d : test::discrepancies(m.listing())) EXPECT_LT(std::abs(d), 0.01);
  const auto cbc = m.budgets();
  const test::BudgetRecord* lk = find(cbc, "  STREAM LEAKAGE", 1, 3);
  ASSERT_NE(lk, nullptr);
  const double in = test::budget_rate(m.listing(), "STREAM LEAKAGE", false);
  const double out = test::budget_rate(m.listing(), "STREAM LEAKAGE", true);
  EXPECT_GT(in + out, 0.0);
  EXPECT_TRUE(close(in - out, lk->total(), 1e-5)) << in << " - " << out << " vs " << lk->total();
}

// Bad output units, reach lengths and tabular inflow files stop the run at
// input with a message naming the value.
TEST(SfrPhysics, BadUnitsReachesAndTabularFilesStopAtInput) {
  struct Case {
    const char* name;
    std::string units, nam, reach, oc, expect;
  };
  const std::string compact = "HEAD SAVE UNIT 30\nCOMPACT BUDGET\nPERIOD 1 STEP 1\nSAVE BUDGET\n";
  const Case cases[] = {
      {"leakage unit not open", "44 0", "", "1 1 2 1 1 100.0", "", "44: the unit is not open"},
      {"leakage unit is the listing", "7 0", "", "1 1 2 1 1 100.0", "", "7: it is the listing file"},
      {"leakage unit is an input file", "11 0", "", "1 1 2 1 1 100.0", "", "it is the input file of a package"},
      {"leakage unit open as text", "42 0", "DATA 42 m.x\n", "1 1 2 1 1 100.0", "", "needs type DATA(BINARY)"},
      {"stream listing on a binary file", "0 43", "DATA(BINARY) 43 m.x\n", "1 1 2 1 1 100.0", "",
       "needs type DATA (text)"},
      {"streamflow-out unit not open", "0 -44", "", "1 1 2 1 1 100.0", "", "44: the unit is not open"},
      {"both compact lists on one file", "40 -40", "", "1 1 2 1 1 100.0", compact, "must be different files"},
      {"reach of length 0", "40 0", "", "1 1 2 1 1 0.0", "", "the length of a stream reach must be greater than 0"},
      {"reach of negative length", "40 0", "", "1 1 2 1 1 -3.0", "",
       "the length of a stream reach must be greater than 0, got -3"},
  };
  const std::string tab = "0 10\n10 20\n20 30\n";
  struct TabCase {
    const char* name;
    std::string list, file, expect;  // the file's line after the segments, the file, a listing part
  };
  const TabCase tabular[] = {
      {"tabular inflow for a segment above NSS", "2 4 45", tab, "the segment of a tabular inflow file must be 1 to NSS (1), got 2"},
      {"tabular inflow of too many points", "1 4 45", tab, "(3), got 4"},
      {"tabular inflow of no points", "1 0 45", tab, "(3), got 0"},
      {"tabular inflow file not open", "1 3 46", tab, "46: the unit is not open"},
      {"tabular inflow file is the listing", "1 3 7", tab, "7: it is the listing file"},
      {"tabulated times going back", "1 3 45", "0 10\n10 20\n5 30\n",
       "the times of a tabular inflow file must increase: point 3 must come after time 10, got 5"},
      {"tabular inflow file ends early", "1 3 45", "0 10\n10 20\n", "m.tab"},
  };
  for (const TabCase& c : tabular) {
    SCOPED_TRACE(c.name);
    test::TestModel m;
    Seg0 s;
    strip(m, 2, 50.0, 100.0,
          sfr_file({"1 1 2 1 1 100.0"}, 1, s.text() + c.list + "\n", "40 -41", "TABFILES 1 3\n"));
    m.dir.write("m.tab", c.file);
    m.nam_extra += "DATA 45 m.tab\n";
    const test::RunResult r = m.run();
    test::expect_stopped(r, m.listing(), {c.expect}, c.name);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestModel m;
    Seg0 s;
    strip(m, 2, 50.0, 100.0, sfr_file({c.reach}, 1, s.text(), c.units));
    m.nam_extra = c.nam;
    if (!c.oc.empty()) m.oc = c.oc;
    const test::RunResult r = m.run();
    test::expect_stopped(r, m.listing(), {c.expect}, c.name);
  }
}

}  // namespace
}  // namespace pel
