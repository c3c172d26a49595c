// Waves of water content beneath a stream, one column at a time: steady
// flow through, a wetting front that reaches the water table after D over
// its front speed, drying fronts of trailing waves, a falling and a rising
// water table, the column's mass balance over a long run of changing
// infiltration, full columns that stop before writing past their slots,
// and the seepage limit and the division infiltration rates.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "basic/global.h"
#include "streams/sfr_uzwave.h"
#include "support/inproc.h"

namespace pel::sfruz {
namespace {

// A column of `cap` slots with `spare` sentinel slots behind them.
struct Waves {
  std::vector<double> d, th, q, v;
  std::vector<int> nt, lf;
  Column c;
  Waves(int cap, int spare = 0)
      : d(cap + spare, -7.0), th(cap + spare, -7.0), q(cap + spare, -7.0), v(cap + spare, -7.0),
        nt(cap + spare, -7), lf(cap + spare, -7) {
    c.depth = d.data();
    c.theta = th.data();
    c.flux = q.data();
    c.speed = v.data();
    c.ntrail = nt.data();
    c.lead = lf.data();
    c.cap = cap;
    c.n = 1;
  }
  // One wave: the water table at depth `depth`, water content `theta`.
  void uniform(const Soil& s, double depth, double theta) {
    c.n = 1;
    c.d(1) = depth;
    c.th(1) = theta;
    c.q(1) = s.flux(theta);
    c.v(1) = 0.0;
    c.nt(1) = 0;
    c.lf(1) = 0;
  }
};

Soil soil(int ntrail = 5) {
  Soil s;
  s.ths = 0.35;
  s.thr = 0.05;
  s.eps = 3.5;
  s.kv = 1.0;
  s.ntrail = ntrail;
  return s;
}

TEST(SfrUnsatWaves, UnchangedInflowPassesThroughAColumnOfOneWave) {
  const Soil s = soil();
  Waves w(50);
  const double q0 = 0.05, th0 = s.content(q0);
  w.uniform(s, 4.0, th0);
  const FlowResult r = SGWF2SFR7UZFLOW(w.c, s, q0, 4.0, 4.0, 2.0);
  EXPECT_EQ(r.overflow, Overflow::None);
  EXPECT_NEAR(r.delivered, 2.0 * q0, 1e-12);
  EXPECT_EQ(w.c.n, 1);
  EXPECT_DOUBLE_EQ(w.c.d(1), 4.0);
  EXPECT_DOUBLE_EQ(w.c.th(1), th0);
}

// Seepage q over an initial profile of flux qi reaches a water table at
// depth D after D / ((q - qi) / (theta(q) - theta_i)).
TEST(SfrUnsatWaves, AWettingFrontArrivesAfterDepthOverFrontSpeed) {
  struct Case {
    double depth, qi, q, dt;
  };
  for (const Case k : {Case{5.0, 0.01, 0.2, 0.5}, Case{12.0, 0.0, 0.05, 3.0}, Case{2.0, 0.1, 0.6, 0.1}}) {
    SCOPED_TRACE(k.depth);
    const Soil s = soil();
    Waves w(50);
    w.uniform(s, k.depth, k.qi > 0.0 ? s.content(k.qi) : s.thr);
    const double speed = (k.q - k.qi) / (s.content(k.q) - (k.qi > 0.0 ? s.content(k.qi) : s.thr));
    const double want = k.depth / speed;
    double t = 0.0, arrive = -1.0;
    for (int step = 0; step < 10000 && arrive < 0.0; ++step) {
      const FlowResult r = SGWF2SFR7UZFLOW(w.c, s, k.q, k.depth, k.depth, k.dt);
      ASSERT_EQ(r.overflow, Overflow::None);
      if (r.delivered > k.qi * k.dt + 1e-12) arrive = t + (k.q * k.dt - r.delivered) / (k.q - k.qi);
      t += k.dt;
    }
    EXPECT_NEAR(arrive, want, 1e-6 * want);
    // after the arrival the column carries q through
    const FlowResult r = SGWF2SFR7UZFLOW(w.c, s, k.q, k.depth, k.depth, k.dt);
    EXPECT_NEAR(r.delivered, k.q * k.dt, 1e-9);
  }
}

TEST(SfrUnsatWaves, RisesAndFallsOfInflowMakeTheirWaves) {
  const Soil s = soil(5);
  const double q0 = 0.1, th0 = s.content(q0);
  {  // a rise adds a surface wave moving at the front speed
    Waves w(50);
    w.uniform(s, 10.0, th0);
    SGWF2SFR7UZFLOW(w.c, s, 0.3, 10.0, 10.0, 1.0);
    ASSERT_EQ(w.c.n, 2);
    const double v = (0.3 - q0) / (s.content(0.3) - th0);
    EXPECT_NEAR(w.c.v(2), v, 1e-12);
    EXPECT_NEAR(w.c.d(2), v * 1.0, 1e-12);
  }
  {  // a rise too small to raise the content by 1e-7 adds nothing
    Waves w(50);
    w.uniform(s, 10.0, th0);
    SGWF2SFR7UZFLOW(w.c, s, q0 + 2.0e-8, 10.0, 10.0, 1.0);
    EXPECT_EQ(w.c.n, 1);
  }
  {  // a fall adds NTRAIL waves from 1e-8 below the old content to 1e-8 below the new
    Waves w(50);
    w.uniform(s, 10.0, th0);
    SGWF2SFR7UZFLOW(w.c, s, 0.3, 10.0, 10.0, 1.0);
    SGWF2SFR7UZFLOW(w.c, s, 0.02, 10.0, 10.0, 1e-6);
    ASSERT_EQ(w.c.n, 7);
    EXPECT_NEAR(w.c.th(3), s.content(0.3) - 1e-8, 1e-12);
    EXPECT_NEAR(w.c.th(7), s.content(0.02) - 1e-8, 1e-9);
    EXPECT_EQ(w.c.lf(3), 1);
    EXPECT_EQ(w.c.nt(4), 4);
    for (int i = 4; i <= 7; ++i) EXPECT_LT(w.c.th(i), w.c.th(i - 1));
  }
  {  // a fall too small to lower the content by 1e-6 adds one leading wave
    Waves w(50);
    w.uniform(s, 10.0, th0);
    SGWF2SFR7UZFLOW(w.c, s, 0.3, 10.0, 10.0, 1.0);
    const double th = w.c.th(2);
    SGWF2SFR7UZFLOW(w.c, s, 0.3 - 1.0e-7, 10.0, 10.0, 0.01);
    ASSERT_EQ(w.c.n, 3);
    EXPECT_DOUBLE_EQ(w.c.th(3), th);
    EXPECT_EQ(w.c.lf(3), 1);
    EXPECT_NEAR(w.c.v(3), s.celerity(th), 1e-12);
  }
}

TEST(SfrUnsatWaves, AFallingWaterTableAndARisingOne) {
  const Soil s = soil();
  {  // bottom wave at the residual content: only its depth moves
    Waves w(50);
    w.uniform(s, 5.0, s.thr);
    SGWF2SFR7UZFLOW(w.c, s, 0.0, 7.0, 5.0, 1.0);
    EXPECT_EQ(w.c.n, 1);
    EXPECT_DOUBLE_EQ(w.c.d(1), 7.0);
  }
  {  // a wet bottom: a new bottom wave at the residual content
    Waves w(50);
    const double q0 = 0.1, th0 = s.content(q0);
    w.uniform(s, 5.0, th0);
    const FlowResult r = SGWF2SFR7UZFLOW(w.c, s, q0, 7.0, 5.0, 1e-3);
    ASSERT_EQ(w.c.n, 2);
    EXPECT_DOUBLE_EQ(w.c.th(1), s.thr);
    EXPECT_DOUBLE_EQ(w.c.d(1), 7.0);
    EXPECT_NEAR(w.c.v(2), q0 / (th0 - s.thr), 1e-12);
    EXPECT_NEAR(r.delivered, 0.0, 1e-12);
  }
  {  // a rising water table takes the water between the two depths
    Waves w(50);
    const double q0 = 0.1, th0 = s.content(q0);
    w.uniform(s, 5.0, th0);
    const FlowResult r = SGWF2SFR7UZFLOW(w.c, s, q0, 3.0, 5.0, 1.0);
    EXPECT_NEAR(r.delivered, 1.0 * q0 + 2.0 * (th0 - s.thr), 1e-9);
    EXPECT_DOUBLE_EQ(w.c.d(1), 3.0);
  }
}

// Over a long run of changing infiltration the water delivered to the
// water table is the infiltration less the change of the water stored.
// (an exponent of 1, the least the package takes, as well as 3.5)
TEST(SfrUnsatWaves, LongRunRechargeIsSeepageLessChangeInStorage) {
  for (double eps : {3.5, 1.0, 1.2}) {
    SCOPED_TRACE(eps);
    Soil s = soil(8);
    s.eps = eps;
    Waves w(400);
    w.uniform(s, 6.0, s.content(0.02));
    const double s0 = column_storage(w.c, s);
    double in = 0.0, out = 0.0;
    const double dt = 0.25;
    for (int step = 0; step < 800; ++step) {
      const double q = 0.02 + 0.15 * (((step / 40) % 3) == 1 ? 1.0 : 0.0) + 0.05 * (((step / 25) % 2) == 1 ? 1.0 : 0.0);
      const FlowResult r = SGWF2SFR7UZFLOW(w.c, s, q, 6.0, 6.0, dt);
      ASSERT_EQ(r.overflow, Overflow::None) << step;
      in += q * dt;
      out += r.delivered;
      for (int i = 2; i <= w.c.n; ++i) ASSERT_LE(w.c.d(i), w.c.d(i - 1) + 1e-9) << step << " wave " << i;
    }
    const double ds = column_storage(w.c, s) - s0;
    EXPECT_GT(out, 0.5 * in);
    EXPECT_NEAR(out, in - ds, 1e-4 * in) << "in " << in << " out " << out << " storage change " << ds;
  }
}

// When the seepage falls, the column drains through a drying front, a set
// of trailing waves behind their lead (or one sharp front): in every step
// the water delivered to the water table is the seepage and what the
// column lost, with any number of trailing waves, while the front descends
// and after its lead has arrived.  Placed at the slope of the conductivity
// at the mean of their contents, the trailing waves made about 2 % of the
// water delivered with 5 of them and 0.4 % with 10 in every step before the
// lead arrived; a drying front of one wave moving at the slope of the
// conductivity at its content stayed at the streambed and made all of it.
TEST(SfrUnsatWaves, ADryingFrontKeepsTheColumnsWaterWithAnyNumberOfTrailingWaves) {
  struct Case {
    int ntrail;
    double q0, q1, dt;  // flux before and after the fall, step length
  };
  const Case cases[] = {
      {1, 0.2, 0.0, 1.0},  {5, 0.2, 0.0, 1.0},   {10, 0.2, 0.0, 1.0},  {15, 0.2, 0.0, 0.4},
      {1, 0.3, 0.05, 0.7}, {10, 0.3, 0.05, 0.7}, {5, 0.5, 0.01, 2.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.ntrail << " trailing waves, " << k.q0 << " to " << k.q1);
    const Soil s = soil(k.ntrail);
    Waves w(100);
    const double depth = 20.0;
    w.uniform(s, depth, s.content(k.q0));
    const double start = column_storage(w.c, s);
    int before_arrival = 0;
    for (int step = 1; step * k.dt <= 40.0; ++step) {
      const double s0 = column_storage(w.c, s);
      const FlowResult r = SGWF2SFR7UZFLOW(w.c, s, k.q1, depth, depth, k.dt);
      ASSERT_EQ(r.overflow, Overflow::None) << step;
      const double lost = s0 - column_storage(w.c, s);
      // (fronts released at the water table take single-precision secants:
      // about 1e-8 a step)
      EXPECT_NEAR(r.delivered, k.q1 * k.dt + lost, 5e-8) << "step " << step;
      if (r.delivered > k.q0 * k.dt * (1.0 - 1e-12)) ++before_arrival;
    }
    // The water table receives the old flux until the lead arrives: a lead
    // of trailing waves moves at the slope of the conductivity at its
    // content, a single front at the secant of the fall.  The column drains
    // from then on.
    const double th0 = s.content(k.q0), th1 = std::max(s.content(k.q1), s.thr + 1.0e-6);
    const double speed = k.ntrail == 1 ? (k.q0 - s.flux(th1)) / (th0 - th1) : s.celerity(th0 - 1.0e-8);
    EXPECT_EQ(before_arrival, static_cast<int>(std::floor(depth / speed / k.dt)));
    EXPECT_LT(column_storage(w.c, s), 0.8 * start);
  }
}

// A loss from the stream that stops: once the lead of the drying front has
// reached the water table, a last trailing wave is a jump down to the wave
// below it and drains the column at the speed that carries that jump.
// Moving at the slope of the conductivity at its own content (1e-8 above
// the residual with 2 trailing waves) it stayed at the streambed and the
// water table received the old flux for ever (a 150-day loss then none:
// 21 % of the model's budget).
TEST(SfrUnsatWaves, AColumnDrainsAfterTheLossStopsWithAnyNumberOfTrailingWaves) {
  for (int ntrail : {1, 2, 3, 10, 25}) {
    SCOPED_TRACE(::testing::Message() << ntrail << " trailing waves");
    const Soil s = soil(ntrail);
    Waves w(200);
    const double depth = 30.0;
    w.uniform(s, depth, s.thr);
    const double s0 = column_storage(w.c, s);
    double in = 0.0, out = 0.0, last = 0.0;
    for (int day = 0; day < 3000; ++day) {
      const double q = day < 150 ? 0.2 : 0.0;
      const FlowResult r = SGWF2SFR7UZFLOW(w.c, s, q, depth, depth, 1.0);
      ASSERT_EQ(r.overflow, Overflow::None) << day;
      in += q;
      out += r.delivered;
      last = r.delivered;
    }
    const double ds = column_storage(w.c, s) - s0;
    EXPECT_NEAR(out, in - ds, 1e-4 * in) << "in " << in << " out " << out << " storage change " << ds;
    EXPECT_LT(ds, 0.05 * in);
    EXPECT_LT(last, 0.01 * 0.2);
  }
}

// A wetting front chasing a drying fan: the seepage falls from q0 to q1 at
// time 0 and rises to q2 at t1.  The fan's last member lies at f v_lead t
// (f its front's secant speed over the lead's slope); the wetting front
// leaves the streambed at t1 with the speed of its jump over that member, v.
// They meet at t = v t1 / (v - f v_lead), at depth f v_lead t; the member
// is absorbed there and not before.
TEST(SfrUnsatWaves, AWettingFrontMeetsTheLastMemberOfADryingFanWhenTheClosedFormSays) {
  struct Case {
    int ntrail;
    double q0, q1, q2, t1;
  };
  for (const Case k : {Case{5, 0.2, 0.02, 0.5, 1.0}, Case{3, 0.3, 0.0, 0.4, 0.5}, Case{8, 0.2, 0.05, 0.6, 2.0}}) {
    SCOPED_TRACE(::testing::Message() << k.ntrail << " trailing waves, q2 " << k.q2);
    const Soil s = soil(k.ntrail);
    const double depth = 200.0;
    auto fall = [&](Waves& w) {
      w.uniform(s, depth, s.content(k.q0));
      SGWF2SFR7UZFLOW(w.c, s, k.q1, depth, depth, k.t1);
    };
    Waves probe(100);
    fall(probe);
    const int last = probe.c.n;  // the fan's last member
    ASSERT_EQ(last, 1 + k.ntrail);
    const double th_lead = probe.c.th(2), th_m = probe.c.th(last), th_b = probe.c.th(last - 1);
    const double v_lead = s.celerity(th_lead);
    const double f = (s.flux(th_b) - s.flux(th_m)) / (th_b - th_m) / v_lead;
    ASSERT_GT(f, 0.0);
    ASSERT_LT(f, 1.0);
    EXPECT_NEAR(probe.c.d(last), f * v_lead * k.t1, 1e-9);
    const double th2 = s.content(k.q2);
    const double v = (k.q2 - s.flux(th_m)) / (th2 - th_m);
    const double meet = v * k.t1 / (v - f * v_lead);
    const double at = f * v_lead * meet;
    ASSERT_LT(v_lead * meet, depth);  // the lead is still on its way
    for (double x : {1.0 - 1e-4, 1.0 + 1e-4}) {
      Waves w(100);
      fall(w);
      SGWF2SFR7UZFLOW(w.c, s, k.q2, depth, depth, meet * x - k.t1);
      if (x < 1.0) {
        // not yet: the member still there, the front just above it
        ASSERT_EQ(w.c.n, last + 1);
        EXPECT_NEAR(w.c.d(last + 1), v * (meet * x - k.t1), 1e-9);
        EXPECT_LT(w.c.d(last + 1), w.c.d(last));
        EXPECT_NEAR(w.c.d(last), f * v_lead * meet * x, 1e-9);
      } else {
        // met: the member absorbed, the front where they met and a little on
        ASSERT_EQ(w.c.n, last);
        EXPECT_NEAR(w.c.d(last), at, 1e-3 * at);
        EXPECT_DOUBLE_EQ(w.c.th(last), th2);
      }
    }
  }
}

// A full column stops the routing with its overflow before any write past
// its slots.
TEST(SfrUnsatWaves, AFullColumnStopsBeforeWritingPastItsSlots) {
  const Soil s = soil(5);
  struct Case {
    const char* name;
    int cap;
    double q1, q2;
    Overflow want;
  };
  const Case cases[] = {
      {"a drying front that does not fit", 4, 0.3, 0.01, Overflow::Trailwave},
      {"a surface wave that does not fit", 1, 0.3, 0.3, Overflow::Uzflow2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Waves w(c.cap, 8);
    w.uniform(s, 10.0, s.content(0.1));
    FlowResult r = SGWF2SFR7UZFLOW(w.c, s, c.q1, 10.0, 10.0, 1.0);
    if (r.overflow == Overflow::None) r = SGWF2SFR7UZFLOW(w.c, s, c.q2, 10.0, 10.0, 1.0);
    EXPECT_EQ(r.overflow, c.want);
    EXPECT_LE(w.c.n, c.cap);
    for (int k = c.cap; k < c.cap + 8; ++k) {
      EXPECT_EQ(w.d[static_cast<std::size_t>(k)], -7.0);
      EXPECT_EQ(w.th[static_cast<std::size_t>(k)], -7.0);
      EXPECT_EQ(w.nt[static_cast<std::size_t>(k)], -7);
    }
  }
}

TEST(SfrUnsatWaves, SeepageLimitAndDivisionRates) {
  SeepInput in;
  in.depth = 0.5;
  in.ks = 0.2;
  in.kv = 0.1;
  in.width = 4.0;
  in.thick = 1.0;
  in.area = 400.0;
  in.length = 100.0;
  in.tol = 1e-7;
  const int nw[2] = {3, 3};
  in.nwave = nw;
  in.ndiv = 2;
  in.capacity = 100;
  in.ntrail = 10;
  EXPECT_FLOAT_EQ(SGWF2SFR7SEEPLIM(in), 40.0f);  // kv * area below Darcy 0.2 * 1.5 * 400
  in.kv = 1.0;
  EXPECT_FLOAT_EQ(SGWF2SFR7SEEPLIM(in), 120.0f);
  in.capacity = 3 + 2 * 10;  // one more drying front would not fit
  EXPECT_FLOAT_EQ(SGWF2SFR7SEEPLIM(in), 0.0f);

  // Eight-point reach: the seepage covers division 1 only; division 2,
  // holding water, is reached after it is used up and gets 0 whatever its
  // rate was before.
  const double width[3] = {2.0, 2.0, 2.0};
  const int held[3] = {1, 1, 0};
  InfilInput f;
  f.q = 50.0;
  f.thr = 0.05;
  f.ths = 0.35;
  f.eps = 3.5;
  f.kv = 1.0;
  f.ks = 2.0;
  f.depth = 0.5;
  f.thick = 1.0;
  f.avail = 1000.0;
  f.length = 100.0;
  f.top_theta = 0.2;
  f.icalc = 2;
  f.ndiv = 3;
  f.width = width;
  f.held = held;
  double rate[3] = {9.0, 9.0, 9.0};
  EXPECT_EQ(SGWF2SFR7UZINFIL(f, rate), 2);
  EXPECT_DOUBLE_EQ(rate[0], 50.0 / 200.0);
  EXPECT_EQ(rate[1], 0.0);
  EXPECT_EQ(rate[2], 0.0);
}

}  // namespace
}  // namespace pel::sfruz

namespace pel::sfruz {
namespace {

class SfrUnsatOverflow : public test::InProcessTest {};

// A full column ends the run with its tag, the reach and the wave count.
TEST_F(SfrUnsatOverflow, AFullColumnStopsWithItsRecords) {
  struct Case {
    Overflow o;
    const char* text;
    const char* tag;
  };
  const Case cases[] = {{Overflow::Uzflow1, "TOO MANY WAVES IN STREAM CELL", "UZFLOW-1"},
                        {Overflow::Uzflow2, "TOO MANY WAVES IN STREAM CELL", "UZFLOW-2"},
                        {Overflow::Trailwave, "TOO MANY WAVES IN UNSAT CELL", "TRAILWAVE SFR2"},
                        {Overflow::Uzflow4, "TOO MANY WAVES IN STREAM CELL", "UZFLOW-4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    create_modules();
    open_listing(7);
    gbl().LISTUNIT = 7;
    const std::string text = expect_stop([&] { sfr_uz_overflow_stop(c.o, 12, 31); });
    EXPECT_NE(last_stop().status, 0);
    EXPECT_TRUE(text.find(c.text) != std::string::npos) << text;
    EXPECT_TRUE(text.find("12         31") != std::string::npos) << text;
    EXPECT_TRUE(text.find(std::string("   PROGRAM TERMINATED IN ") + c.tag + "; INCREASE NSFRSETS") !=
                std::string::npos)
        << text;
  }
}

}  // namespace
}  // namespace pel::sfruz
