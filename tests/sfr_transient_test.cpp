// Transient channel routing: the reach's kinematic-wave balance in its
// edge cases (empty reach, leakage above the supply, no area, a slope that
// is not positive, steady flow, the time weight), and on whole models a
// long wide Manning channel: steady inflow passes unchanged, a small rise
// of inflow reaches the end after L / c with c = (5/3) v, and over a run
// inflow = outflow + leakage + change in channel storage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <algorithm>
#include <string>
#include <vector>

#include "streams/sfr.h"
#include "streams/sfr_route.h"
#include "support/model.h"
#include "support/run.h"

namespace pel {
namespace {

using test::num;

// A long wide channel: `nr` reaches of length `dx` in cells 2 .. nr + 1 of
// one row, one ICALC 1 segment of width `w`, roughness 0.03, falling from
// 61 to 59, streambed conductivity `K`; the aquifer fixed at 10 far below.
struct Channel {
  int nr = 20;
  double dx = 100.0, w = 10.0, n = 0.03, K = 0.0;
  int nsub = 5;
  double weight = 1.0;
  std::string units = "40 -41";  // leakage and streamflow-out units
  bool route = true;             // false: no TRANSROUTE, the inflow passes straight on
  double slope() const { return 2.0 / (nr * dx); }
  double F() const { return w * std::sqrt(slope()) / n; }  // Manning constant 1
  double depth(double q) const { return std::pow(q / F(), 0.6); }
  double area(double q) const { return depth(q) * w; }
  // The SFR file with inflow q0 in period 1 and q1 in period 2.
  std::string sfr(double q0, double q1) const {
    std::string s = route ? "REACHINPUT TRANSROUTE\n" + std::to_string(nr) + " 1 0 0 1.0 0.0001 " + units + " 0 1 " +
                                std::to_string(nsub) + " " + num(weight) + " 1.0E-6\n"
                          : "REACHINPUT\n" + std::to_string(nr) + " 1 0 0 1.0 0.0001 " + units + " 0\n";
    for (int r = 1; r <= nr; ++r) s += "1 1 " + std::to_string(r + 1) + " 1 " + std::to_string(r) + " " + num(dx) + "\n";
    auto seg = [&](double q) {
      return "1 1 0 0 " + num(q) + " 0 0 0 " + num(n) + "\n" + num(K) + " 1.0 61.0 " + num(w) + "\n" + num(K) +
             " 1.0 59.0 " + num(w) + "\n";
    };
    return s + "1 0 0\n" + seg(q0) + "1 0 0\n" + seg(q1);
  }
  // The model: period 1 steady or transient (`steady1`) of `n1` steps of
  // `dt1`, period 2 transient of `n2` steps of `dt2`; every step saves its
  // budget.
  void model(test::TestModel& m, double q0, double q1, bool steady1, int n1, double dt1, int n2, double dt2) const {
    m.grid.ncol = nr + 1;
    m.grid.nrow = 1;
    m.grid.top = 100.0;
    m.grid.bottoms = {0.0};
    m.ibound.assign(static_cast<std::size_t>(nr + 1), 1);
    m.ibound[0] = -1;
    m.strt.assign(static_cast<std::size_t>(nr + 1), 10.0);
    m.T = 1.0e4;
    m.periods = {{n1 * dt1, n1, 1.0, steady1}, {n2 * dt2, n2, 1.0, false}};
    m.packages = {{"SFR", sfr(q0, q1)}};
    m.nam_extra = "DATA(BINARY) 41 m.sfo\n";
    std::string oc = "HEAD SAVE UNIT 30\n";
    for (int p = 1; p <= 2; ++p)
      for (int k = 1; k <= (p == 1 ? n1 : n2); ++k)
        oc += "PERIOD " + std::to_string(p) + " STEP " + std::to_string(k) + "\nSAVE BUDGET\n";
    m.oc = oc + "PRINT BUDGET\n";
  }
};

// The outflow of the last reach and the total leakage at the end of each
// saved step, with the step's end time.
struct Series {
  std::vector<double> t, out, leak;
};
Series series(const test::TestModel& m, int col) {
  Series x;
  const auto so = test::read_budget_records(m.dir.file("m.sfo"));
  const auto cbc = m.budgets();
  for (const auto& r : so) {
    if (r.text != "STREAMFLOW OUT  ") continue;
    x.t.push_back(20.0 * static_cast<double>(x.t.size()));
    x.out.push_back(r.cell(col, 1, 1));
    double lk = 0.0;
    for (const auto& b : cbc)
      if (b.text == "  STREAM LEAKAGE" && b.kper == r.kper && b.kstp == r.kstp) lk = b.total();
    x.leak.push_back(lk);
  }
  return x;
}

// The residual of the reach balance of the routing step for outflow q,
// areas by the reach's method, as the routing is meant to solve it.
double balance_residual(const sfrroute::Method& m, const sfrroute::ChanStep& st, double theta, double q) {
  auto area = [&](double f) {
    if (f <= 0.0) return 0.0;
    if (m.icalc == 1) return m.F > 0.0 ? std::pow(f / m.F, 0.6) * st.width : 0.0;
    if (m.icalc == 3) return m.cd * std::pow(f, m.fd) * m.aw * std::pow(f, m.bw);
    return 0.0;
  };
  const double flux = st.qi0 + st.qo0 < 1e-30 ? (q - st.qi1) / st.dx
                                               : ((1.0 - theta) * (st.qo0 - st.qi0) + theta * (q - st.qi1)) / st.dx;
  const double leak = std::min(st.leak, st.qi1 + static_cast<double>(st.qlat) * st.dx);
  return (area(q) + area(st.qi1) - area(st.qi0) - area(st.qo0)) / (2.0 * st.dt) + flux + leak / st.dx - st.qlat;
}

TEST(SfrTransientRouting, ReachBalanceInItsEdgeCases) {
  Sfr s;
  s.SFRFLOWTOL = 1.0e-6f;
  using sfrroute::ChanStep;
  using sfrroute::Method;
  Method manning;
  manning.icalc = 1;
  manning.F = static_cast<float>(10.0 * std::sqrt(0.001) / 0.03);
  Method power;
  power.icalc = 3;
  power.cd = 0.4;
  power.fd = 0.4;
  power.aw = 3.0;
  power.bw = 0.2;
  Method none;  // ICALC 0: no area
  Method dry = manning;
  dry.F = 0.0;
  auto step = [](double qi0, double qo0, double qi1, float qlat, double leak) {
    ChanStep st;
    st.qi0 = qi0;
    st.qo0 = qo0;
    st.qi1 = qi1;
    st.dt = 60.0f;
    st.dx = 100.0f;
    st.qlat = qlat;
    st.leak = leak;
    st.width = 10.0;
    st.network_reach = 1;
    return st;
  };
  struct Case {
    const char* name;
    Method m;
    float theta;
    ChanStep st;
    double want_q;       // NaN: the balance residual must vanish instead
    double want_leak;
    double want_balance;  // NaN: not checked
    double want_depth;    // NaN: not checked
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"rising Manning reach", manning, 1.0f, step(5, 4, 9, 0.0f, 0.5), nan, 0.5, nan, nan},
      {"Manning reach, time weight 0.6, lateral inflow", manning, 0.6f, step(5, 4, 9, 0.002f, 0.5), nan, 0.5, nan,
       nan},
      {"falling power-law reach", power, 0.5f, step(8, 9, 3, 0.0f, 0.2), nan, 0.2, nan, nan},
      {"steady Manning flow passes unchanged", manning, 1.0f, step(7, 7, 7, 0.0f, 0.0), 7.0, 0.0, 0.0, nan},
      {"steady power-law flow passes unchanged", power, 0.5f, step(7, 7, 7, 0.0f, 0.0), 7.0, 0.0, 0.0, nan},
      {"theta 1: the balance term is minus the lateral inflow", manning, 1.0f, step(5, 4, 9, 0.01f, 0.5), nan, 0.5,
       -1.0, nan},
      {"leakage above the supply comes back reduced", manning, 1.0f, step(5, 4, 5, 0.01f, 50.0), nan, 6.0, nan, nan},
      {"no area: outflow from flux, leakage and lateral terms", dry, 1.0f, step(5, 4, 9, 0.01f, 2.0), 8.0, 2.0, nan,
       0.0},
      {"slope not positive leaves the starting outflow", none, 0.0f, step(2, 2, 6, 0.0f, 0.0), 4.0, 0.0, nan, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.SFRROUTWGT = c.theta;
    const sfrroute::ChanResult r = sfrroute::ROUTE_CHAN(s, c.m, c.st);
    EXPECT_TRUE(r.converged);
    EXPECT_TRUE(std::isfinite(r.qout));
    if (std::isnan(c.want_q)) {
      EXPECT_NEAR(balance_residual(c.m, c.st, c.theta, r.qout), 0.0, 1e-6) << r.qout;
    } else {
      EXPECT_NEAR(r.qout, c.want_q, 1e-5);
    }
    EXPECT_NEAR(r.leak, c.want_leak, 1e-5);
    if (!std::isnan(c.want_balance)) {
      EXPECT_NEAR(r.balance, c.want_balance, 1e-3);
    }
    if (!std::isnan(c.want_depth)) {
      EXPECT_EQ(r.depth, c.want_depth);
    }
  }
}

// A reach that is empty at the start of the step takes the fully implicit
// flux whatever the time weight.
TEST(SfrTransientRouting, AnEmptyReachIgnoresTheTimeWeight) {
  Sfr s;
  s.SFRFLOWTOL = 1.0e-6f;
  sfrroute::Method m;
  m.icalc = 1;
  m.F = 10.0;
  sfrroute::ChanStep st;
  st.qi1 = 5.0;
  st.dt = 30.0f;
  st.dx = 50.0f;
  st.width = 4.0;
  s.SFRROUTWGT = 1.0f;
  const double implicit = sfrroute::ROUTE_CHAN(s, m, st).qout;
  s.SFRROUTWGT = 0.3f;
  EXPECT_DOUBLE_EQ(sfrroute::ROUTE_CHAN(s, m, st).qout, implicit);
  EXPECT_GT(implicit, 0.0);
  EXPECT_LT(implicit, 5.0);  // part of the inflow fills the reach
}

// A steady period of inflow q0, then a rise to q1 in a transient period:
// the outflow of the channel is q0 until the rise, whose middle reaches the
// end after L / c, c = (5/3) v at the new flow, and then q1.
TEST(SfrTransientRouting, SteadyInflowPassesAndARiseArrivesAfterLengthOverCelerity) {
  Channel ch;
  ch.nr = 80;
  ch.dx = 25.0;
  const double q0 = 10.0, q1 = 10.2, dt = 20.0;
  test::TestModel m;
  ch.model(m, q0, q1, true, 1, 1.0, 100, dt);
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const Series x = series(m, ch.nr + 1);
  ASSERT_EQ(x.out.size(), 101u);
  EXPECT_NEAR(x.out[0], q0, 1e-4);
  const double L = ch.nr * ch.dx;
  const double v = q1 / (ch.w * ch.depth(q1)), c = 5.0 / 3.0 * v;
  const double half = 0.5 * (q0 + q1);
  double arrive = -1.0;
  for (std::size_t k = 1; k < x.out.size(); ++k)
    if (x.out[k - 1] < half && x.out[k] >= half) {
      arrive = dt * (static_cast<double>(k - 1) + (half - x.out[k - 1]) / (x.out[k] - x.out[k - 1]));
      break;
    }
  EXPECT_NEAR(arrive, L / c, 0.01 * L / c) << "celerity " << c;
  // before the rise can arrive the outflow is the steady one
  for (std::size_t k = 1; dt * static_cast<double>(k) < 0.5 * L / c; ++k) EXPECT_NEAR(x.out[k], q0, 1e-3) << k;
  EXPECT_NEAR(x.out.back(), q1, 1e-4);
  for (double d : test::discrepancies(m.listing())) EXPECT_LT(std::abs(d), 0.01);
}

// Steady inflow over a leaky channel: once the routed channel has filled,
// its outflow and leakage are those of the run without transient routing.
TEST(SfrTransientRouting, SteadyInflowRoutedEqualsSteadyRouting) {
  double out[2] = {}, leak[2] = {};
  for (int routed = 0; routed < 2; ++routed) {
    Channel ch;
    ch.nr = 10;
    ch.K = 5.0e-5;
    ch.route = routed == 1;
    test::TestModel m;
    ch.model(m, 10.0, 10.0, true, 1, 1.0, 20, 500.0);
    const test::RunResult r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const Series x = series(m, ch.nr + 1);
    ASSERT_EQ(x.out.size(), 21u);
    out[routed] = x.out.back();
    leak[routed] = x.leak.back();
  }
  EXPECT_GT(leak[0], 0.01);
  EXPECT_NEAR(out[1], out[0], 1e-4 * out[0]);
  EXPECT_NEAR(leak[1], leak[0], 1e-3 * leak[0]);
  EXPECT_NEAR(out[0] + leak[0], 10.0, 1e-4);
}

// From an empty channel at the start of the run: over the run, the inflow
// volume equals the outflow and leakage volumes plus the water stored in the
// channel at the end, the flows time-weighted as the routing weights them;
// also for a rise of inflow steep against steps of Courant number about 1
// and 4, where the routing holds outflows in range and carries the rest.
TEST(SfrTransientRouting, RunInflowIsOutflowPlusLeakagePlusChannelStorage) {
  struct Case {
    double weight, q0, q1, dt2;
    int n2;
  };
  for (const Case& c : {Case{1.0, 10.0, 14.0, 50.0, 30}, Case{0.6, 10.0, 14.0, 50.0, 30},
                        Case{0.6, 1.0, 5.0, 100.0, 40}, Case{0.6, 1.0, 5.0, 400.0, 30}}) {
    const double weight = c.weight;
    SCOPED_TRACE("time weight " + num(weight) + ", step " + num(c.dt2));
    Channel ch;
    ch.nsub = 1;
    ch.weight = weight;
    ch.K = 5.0e-5;
    const double q0 = c.q0, q1 = c.q1, dt1 = 3000.0, dt2 = c.dt2;
    const int n2 = c.n2;
    test::TestModel m;
    ch.model(m, q0, q1, false, 1, dt1, n2, dt2);
    const test::RunResult r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const Series x = series(m, ch.nr + 1);
    ASSERT_EQ(x.out.size(), static_cast<std::size_t>(n2 + 1));
    // step 1 of the run is fully implicit (the channel starts empty)
    double vin = dt1 * q0, vout = dt1 * x.out[0], vleak = dt1 * x.leak[0];
    for (int k = 1; k <= n2; ++k) {
      const std::size_t i = static_cast<std::size_t>(k);
      const double qin0 = k == 1 ? q0 : q1;
      vin += dt2 * ((1.0 - weight) * qin0 + weight * q1);
      vout += dt2 * ((1.0 - weight) * x.out[i - 1] + weight * x.out[i]);
      vleak += dt2 * x.leak[i];
    }
    EXPECT_GT(vleak, 0.0);
    // the water in the channel at the end: each reach holds dx times the
    // mean of the areas at its inflow and its outflow
    const auto so = test::read_budget_records(m.dir.file("m.sfo"));
    const test::BudgetRecord& last = so.back();
    double stored = 0.0, qin = q1;
    for (int rch = 1; rch <= ch.nr; ++rch) {
      const double qout = last.cell(rch + 1, 1, 1);
      stored += ch.dx * 0.5 * (ch.area(qin) + ch.area(qout));
      qin = qout;
    }
    EXPECT_NEAR(vin, vout + vleak + stored, 1e-4 * vin)
        << "in " << vin << " out " << vout << " leak " << vleak << " stored " << stored;
  }
}

// With four sub-steps the plain stream listing shows each reach four times
// in a step, and the budget row carries the leakage averaged over them.
TEST(SfrTransientRouting, SubStepsAreListedAndTheirLeakageAveraged) {
  Channel ch;
  ch.nr = 3;
  ch.nsub = 4;
  ch.K = 5.0e-5;
  ch.units = "-1 -41";
  test::TestModel m;
  ch.model(m, 10.0, 14.0, true, 1, 1.0, 1, 200.0);
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const std::string l = m.listing();
  const auto at = l.find(" STREAM LISTING     PERIOD      2   STEP        1");
  ASSERT_NE(at, std::string::npos) << l;
  const auto end = l.find("VOLUMETRIC BUDGET", at);
  std::istringstream rows(l.substr(at, end - at));
  std::string line;
  int count[4] = {};
  double leak = 0.0;
  while (std::getline(rows, line)) {
    int k = 0, i = 0, j = 0, seg = 0, rch = 0;
    double in = 0.0, to = 0.0;
    if (std::sscanf(line.c_str(), "%d %d %d %d %d %lf %lf", &k, &i, &j, &seg, &rch, &in, &to) != 7) continue;
    if (rch < 1 || rch > 3) continue;
    ++count[rch];
    leak += to / 4.0;
  }
  for (int rch = 1; rch <= 3; ++rch) EXPECT_EQ(count[rch], 4) << rch;
  EXPECT_GT(leak, 0.0);
  EXPECT_NEAR(test::budget_rate(l, "STREAM LEAKAGE", false), leak, 1e-3 * leak);
}

// A steep change of inflow over a reach long against the routing step: the
// outflow stays between the old outflow and the new supply, and what the
// reach's balance owes at that outflow is carried in its storage, so that
// water in minus water out is the change of the wave's storage plus the
// carried water.  Carried water comes back through the next step.
TEST(SfrTransientRouting, ASteepChangeOfInflowKeepsTheOutflowInRange) {
  Sfr s;
  s.SFRFLOWTOL = 1.0e-6f;
  sfrroute::Method m;
  m.icalc = 1;
  m.F = static_cast<float>(10.0 * std::sqrt(0.001) / 0.03);
  struct Case {
    const char* name;
    double qi0, qo0, qi1;
    float theta;
    float dt;
  };
  const Case cases[] = {{"rise after steady flow", 5, 5, 50, 1.0f, 2.5f},
                        {"rise into an empty reach", 0, 0, 50, 1.0f, 2.5f},
                        {"fall after steady flow", 50, 50, 5, 1.0f, 2.5f},
                        {"rise, time weight 0.6", 5, 5, 50, 0.6f, 2.5f},
                        {"rise over a step long against the reach", 5, 5, 50, 1.0f, 5000.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.SFRROUTWGT = c.theta;
    sfrroute::ChanStep st;
    st.qi0 = c.qi0;
    st.qo0 = c.qo0;
    st.qi1 = c.qi1;
    st.dt = c.dt;
    st.dx = 500.0f;
    st.width = 10.0;
    const sfrroute::ChanResult r = sfrroute::ROUTE_CHAN(s, m, st);
    EXPECT_GE(r.qout, std::min(c.qo0, c.qi1) - 1e-9);
    EXPECT_LE(r.qout, std::max(c.qo0, c.qi1) + 1e-9);
    const double owed = -balance_residual(m, st, c.theta, r.qout) * st.dx * st.dt;
    EXPECT_NEAR(r.carry, owed, 1e-9 * std::abs(st.dt * (c.qi1 - c.qo0)));
    // the next step, inflow held, takes the carried water into account
    sfrroute::ChanStep next = st;
    next.qi0 = c.qi1;
    next.qo0 = r.qout;
    next.carry = r.carry;
    const sfrroute::ChanResult r2 = sfrroute::ROUTE_CHAN(s, m, next);
    EXPECT_GE(r2.qout, r.qout < c.qi1 * (1.0 - 1e-6) - 1e-6 ? r.qout : std::max(0.0, std::min(r.qout, c.qi1) + std::min(r.carry, 0.0) / st.dt) - 1e-9);
    EXPECT_LE(r2.qout, std::max(r.qout, c.qi1 + std::max(r.carry, 0.0) / st.dt) + 1e-9);
  }
}

// Ten reaches of 1000 m (ICALC 1, width 10, roughness 0.03, slope 0.001)
// carry a steady flow of 1 when the inflow steps to 5, routed step by step
// in-process, each reach's inflow the outflow of the one above.  The exact
// kinematic solution is a shock moving at (Q1 - Q0) / (A1 - A0).
struct ChainRun {
  std::vector<double> out;   // outflow of the last reach at the end of each step
  double worst = 0.0;        // largest |storage change - (inflow - outflow) dt| of a step
  double stored = 0.0;       // change of channel storage over the run
  double net = 0.0;          // inflow - outflow volume over the run
  double out_of_range = 0.0; // farthest a reach's outflow lay outside [old outflow, supply]
  double lowest = 1e30, highest = -1e30;  // extremes of every reach's outflow
};
struct Chain {
  int nr = 10;
  double dx = 1000.0, w = 10.0, q0 = 1.0, q1 = 5.0;
  float theta = 1.0f;
  sfrroute::Method m;
  Chain() {
    m.icalc = 1;
    m.F = static_cast<float>(w * std::sqrt(0.001) / 0.03);
  }
  double area(double q) const { return q > 0.0 ? std::pow(q / m.F, 0.6) * w : 0.0; }
  double shock() const { return (q1 - q0) / (area(q1) - area(q0)); }
  // The reach outflow of the plain kinematic-wave balance: its root, found
  // by bisection, or 0 when the root lies below 0.
  double balance_root(const sfrroute::ChanStep& st) const {
    if (balance_residual(m, st, theta, 0.0) >= 0.0) return 0.0;
    double a = 0.0, b = 100.0 * q1;
    for (int i = 0; i < 200; ++i) {
      const double c = 0.5 * (a + b);
      (balance_residual(m, st, theta, c) > 0.0 ? b : a) = c;
    }
    return 0.5 * (a + b);
  }
  // `plain`: the plain balance's root instead of the package's routing.
  ChainRun run(double courant, bool plain) const {
    Sfr s;
    s.SFRFLOWTOL = 1.0e-9f;
    s.SFRROUTWGT = theta;
    const double dt = courant * dx / shock();
    const int nsteps = static_cast<int>(std::ceil(3.0 * nr / courant)) + 40;
    std::vector<double> in(static_cast<std::size_t>(nr), q0), out(in), carry(in.size(), 0.0);
    auto storage = [&] {
      double v = 0.0;
      for (std::size_t r = 0; r < in.size(); ++r) v += dx * 0.5 * (area(in[r]) + area(out[r])) + carry[r];
      return v;
    };
    ChainRun x;
    const double v0 = storage();
    for (int k = 1; k <= nsteps; ++k) {
      const double before = storage();
      const double in0 = in.front(), out0 = out.back();
      double qin = q1;
      for (std::size_t r = 0; r < in.size(); ++r) {
        sfrroute::ChanStep st;
        st.qi0 = in[r];
        st.qo0 = out[r];
        st.qi1 = qin;
        st.dt = static_cast<float>(dt);
        st.dx = static_cast<float>(dx);
        st.width = w;
        st.carry = carry[r];
        double q = 0.0;
        if (plain) {
          q = balance_root(st);
        } else {
          const sfrroute::ChanResult res = sfrroute::ROUTE_CHAN(s, m, st);
          q = res.qout;
          carry[r] = res.carry;
        }
        // the range: the old outflow and the inflow, the upper end raised by
        // water carried in excess, the lower end lowered by water owed once
        // the outflow has come up to the inflow
        const double lo = out[r] < qin * (1.0 - 1e-6) - 1e-9 ? out[r] : std::max(0.0, std::min(out[r], qin) + std::min(st.carry, 0.0) / st.dt);
        const double hi = std::max(out[r], qin + std::max(st.carry, 0.0) / st.dt);
        x.out_of_range = std::max({x.out_of_range, lo - q, q - hi});
        x.lowest = std::min(x.lowest, q);
        x.highest = std::max(x.highest, q);
        in[r] = qin;
        out[r] = q;
        qin = q;
      }
      const double w = theta;
      const double dv = storage() - before,
                   flow = static_cast<double>(static_cast<float>(dt)) * ((1.0 - w) * (in0 - out0) + w * (q1 - out.back()));
      x.worst = std::max(x.worst, std::abs(dv - flow));
      x.net += flow;
      x.out.push_back(out.back());
    }
    x.stored = storage() - v0;
    return x;
  }
  // When the outflow of the last reach first passes half the step, from the
  // step ends by linear interpolation.
  double arrival(const ChainRun& x, double courant) const {
    const double dt = courant * dx / shock(), half = 0.5 * (q0 + q1);
    double prev = q0;
    for (std::size_t k = 0; k < x.out.size(); ++k) {
      if (x.out[k] >= half) return dt * (static_cast<double>(k) + (half - prev) / (x.out[k] - prev));
      prev = x.out[k];
    }
    return 1e30;
  }
};

// At Courant numbers 0.5, 1 and 4 (of the shock), with the flux term fully
// implicit and time-weighted 0.6, every step keeps the channel's water:
// storage change = inflow - outflow (time-weighted as the routing weights
// them), to round-off.  Every reach's outflow stays between its old outflow
// and its supply, the channel's outflow overshoots and undershoots no more
// than the plain balance's root does, the front reaches the end of the
// channel within a tenth of a step of the plain root's arrival against the
// exact shock or nearer, and the channel ends holding the water of the new
// flow.
TEST(SfrTransientRouting, AStepRiseKeepsTheChannelsWaterAndItsFrontAtEveryCourantNumber) {
  for (float theta : {1.0f, 0.6f}) {
    Chain ch;
    ch.theta = theta;
    const double L = ch.nr * ch.dx, exact = L / ch.shock();
    const double fill = L * (ch.area(ch.q1) - ch.area(ch.q0));
    for (double courant : {0.5, 1.0, 4.0}) {
      SCOPED_TRACE("time weight " + num(theta) + ", Courant number " + num(courant));
      const ChainRun built = ch.run(courant, false), plain = ch.run(courant, true);
      EXPECT_LT(built.worst, 1e-9 * fill) << "largest step imbalance " << built.worst;
      EXPECT_NEAR(built.stored, built.net, 1e-9 * fill);
      EXPECT_LE(built.out_of_range, 1e-9);
      EXPECT_GE(built.lowest, std::min(ch.q0, plain.lowest) - 1e-9);
      EXPECT_LE(built.highest, std::max(ch.q1, plain.highest) + 1e-9);
      EXPECT_NEAR(built.out.back(), ch.q1, 1e-3);
      EXPECT_NEAR(built.stored, fill, 1e-3 * fill);
      const double dt = courant * ch.dx / ch.shock();
      const double t_built = ch.arrival(built, courant), t_plain = ch.arrival(plain, courant);
      EXPECT_LE(std::abs(t_built - exact), std::abs(t_plain - exact) + 0.1 * dt)
          << "arrival " << t_built << " plain balance " << t_plain << " shock " << exact;
      std::printf("theta %g Courant %g: step imbalance %.3g, run in-out %.6g, stored %.6g, range %g..%g, plain %g..%g, "
                  "arrival %.6g plain %.6g shock %.6g\n",
                  theta, courant, built.worst, built.net, built.stored, built.lowest, built.highest, plain.lowest,
                  plain.highest, t_built, t_plain, exact);
    }
  }
}

// The stream of four long reaches: a steady period of inflow 5 (or a run
// that starts transient from an empty channel), then inflow 50.  Every
// reach's outflow lies between the old flow and the new one, rises step by
// step and reaches the new inflow; the front is still on its way after a
// step shorter than L / c.
TEST(SfrTransientRouting, ASteepRiseTravelsDownLongReachesWithoutSwinging) {
  struct Case {
    const char* name;
    bool steady1;
    double q0;  // the flow before the rise
  };
  for (const Case& c : {Case{"after a steady period", true, 5.0}, Case{"from the start of a transient run", false, 0.0}}) {
    SCOPED_TRACE(c.name);
    Channel ch;
    ch.nr = 4;
    ch.dx = 500.0;
    ch.nsub = 4;
    test::TestModel m;
    ch.model(m, c.steady1 ? 5.0 : 50.0, 50.0, c.steady1, 1, c.steady1 ? 1.0 : 100.0, 60, 100.0);
    const test::RunResult r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const auto so = test::read_budget_records(m.dir.file("m.sfo"));
    ASSERT_EQ(so.size(), 61u);
    const double L = ch.nr * ch.dx, q1 = 50.0;
    const double c50 = 5.0 / 3.0 * q1 / (ch.w * ch.depth(q1));
    ASSERT_GT(L / c50, 100.0);
    for (int rch = 1; rch <= ch.nr; ++rch) {
      SCOPED_TRACE("reach " + std::to_string(rch));
      double prev = c.steady1 ? so[0].cell(rch + 1, 1, 1) : 0.0;
      if (c.steady1) {
        EXPECT_NEAR(prev, c.q0, 1e-4);
      }
      for (std::size_t k = c.steady1 ? 1 : 0; k < so.size(); ++k) {
        const double q = so[k].cell(rch + 1, 1, 1);
        EXPECT_GE(q, prev - 1e-4) << "step " << k;
        EXPECT_LE(q, q1 + 1e-4) << "step " << k;
        prev = q;
      }
      EXPECT_NEAR(so.back().cell(rch + 1, 1, 1), q1, 1e-3);
    }
    // one step after the rise the end of the channel has not yet seen it
    EXPECT_LT(so[1].cell(ch.nr + 1, 1, 1), 0.5 * (c.q0 + q1));
    for (double d : test::discrepancies(m.listing())) EXPECT_LT(std::abs(d), 0.01);
  }
}

// A streambed width of -1e38 at the head of a routed Manning channel: its
// leakage of 2e37 to the stream dwarfs what the aquifer takes in, and the
// budget's percent discrepancy (100 x the difference passing the single
// range) was printed as an infinity after a normal end.  It is the finite
// -200 of the two totals.
TEST(SfrTransientRouting, AStreambedWidthNearTheEndOfTheRangeLeavesAFiniteDiscrepancy) {
  test::TestModel m;
  m.grid.ncol = 5;
  m.grid.nrow = 2;
  m.grid.top = 100.0;
  m.grid.bottoms = {0.0};
  m.ibound.assign(10, 1);
  m.ibound[5] = -1;
  m.strt.assign(10, 88.0);
  m.periods = {{1.0, 1, 1.0, true}, {10.0, 2, 1.0, false}};
  m.packages = {{"SFR", "REACHINPUT TRANSROUTE\n5 3 0 0 1.0 0.0001 40 -41 0 1 3 0.7 1.0E-5\n"
                        "1 1 1 1 1 100.0\n1 1 2 1 2 100.0\n1 1 3 2 1 80.0\n1 1 4 3 1 90.0\n1 1 5 3 2 90.0\n3 0 0\n"
                        "1 1 2 0 20.0 1.0 0.001 0.002 0.03\n0.01 1.0 90.0 -1e38\n0.01 1.0 89.0 5.0\n"
                        "2 3 3 0 0.0 0.5 0.001 0.002 0.3 0.4 8.0 0.25\n0.01 1.0 88.5\n0.01 1.0 88.0\n"
                        "3 2 0 0 0.0 0.0 0.0 0.0 0.03 0.05\n0.01 1.0 87.5\n0.01 1.0 86.5\n"
                        "0 1 2 2 12 12 13 14\n5 5 5 0 0 5 5 5\n-1 0 0\n"}};
  m.nam_extra = "DATA(BINARY) 41 m.sfo\n";
  const auto r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const std::string lst = m.listing();
  EXPECT_FALSE(test::contains(lst, "Infinity")) << lst;
  const std::vector<double> pct = test::discrepancies(lst);
  ASSERT_FALSE(pct.empty()) << lst;
  EXPECT_NEAR(pct.back(), -200.0, 1e-2) << lst;
}

}  // namespace
}  // namespace pel
