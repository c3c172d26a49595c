// One unsaturated-zone cell's kinematic-wave profile, checked without a
// model: the Brooks-Corey relations, a wetting front against its closed
// form, steady infiltration, the water balance of long runs with falls of
// infiltration, ET and a moving water table, the trailing waves, ET limits,
// the layer split and the overflow of the wave slots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "streams/uz_fan.h"
#include "streams/uzf_wave.h"
#include "support/inproc.h"
#include "support/run.h"

namespace pel::uzf {
namespace {

using test::close;

Soil loam() { return Soil{0.10, 0.35f, 0.5f, 3.5f}; }

// One cell: its column (with one guard slot past the last, which nothing
// may write), its scratch and its routing context.
struct Cell {
  int nslot;
  OwnedColumn store;
  WaveColumn w;
  WaveScratch scratch;
  RoutingContext ctx;
  Soil soil;
  static constexpr double kGuard = -12345.0;

  Cell(const Soil& s, int nslot_, double depth, double theta)
      : nslot(nslot_), store(nslot_ + 1), scratch(nslot_), soil(s) {
    w = WaveColumn{std::span<double>(store.depth).first(nslot), std::span<double>(store.theta).first(nslot),
                   std::span<double>(store.flux).first(nslot), std::span<double>(store.speed).first(nslot),
                   std::span<int>(store.trail).first(nslot), std::span<int>(store.lead).first(nslot), 1};
    w.depth[0] = depth;
    w.theta[0] = theta;
    w.flux[0] = bc_flux(soil, theta);
    const auto g = static_cast<std::size_t>(nslot);
    store.depth[g] = store.theta[g] = store.flux[g] = store.speed[g] = kGuard;
    store.trail[g] = store.lead[g] = -7;
  }
  bool guard_intact() const {
    const auto g = static_cast<std::size_t>(nslot);
    return store.depth[g] == kGuard && store.theta[g] == kGuard && store.flux[g] == kGuard &&
           store.speed[g] == kGuard && store.trail[g] == -7 && store.lead[g] == -7;
  }
  double stored() const { return uzf_wave_store(w, soil.thtr); }
  // Depths decrease with the slot, every value finite.
  ::testing::AssertionResult sound() const {
    for (int k = 1; k <= w.count; ++k) {
      const auto i = static_cast<std::size_t>(k - 1);
      if (!std::isfinite(w.depth[i]) || !std::isfinite(w.theta[i]) || !std::isfinite(w.flux[i]) ||
          !std::isfinite(w.speed[i]))
        return ::testing::AssertionFailure() << "slot " << k << " not finite";
      if (k > 1 && w.depth[i] > w.depth[i - 1] + 1e-9)
        return ::testing::AssertionFailure() << "slot " << k << " deeper than the one below: " << w.depth[i] << " > "
                                             << w.depth[i - 1];
    }
    if (w.count < 1 || w.count > nslot) return ::testing::AssertionFailure() << "count " << w.count;
    return ::testing::AssertionSuccess();
  }
};


// Puts a sharp front in slot k (depth, content) over the wave below it.
void set_front(Cell& c, int k, double depth, double theta) {
  const auto i = static_cast<std::size_t>(k - 1);
  c.w.depth[i] = depth;
  c.w.theta[i] = theta;
  c.w.flux[i] = bc_flux(c.soil, theta);
  c.w.speed[i] = k == 1 ? 0.0 : (c.w.flux[i] - c.w.flux[i - 1]) / (theta - c.w.theta[i - 1]);
  c.w.trail[i] = 0;
  c.w.lead[i] = 0;
  c.w.count = std::max(c.w.count, k);
}

// Bottom at 10 (residual content), a front at 6 and a wetter one at 1.
void three_waves(Cell& c) {
  set_front(c, 1, 10.0, c.soil.thtr);
  set_front(c, 2, 6.0, 0.25);
  set_front(c, 3, 1.0, 0.30);
}

UzflowInput step_input(double infil, double depth, double delt, int ntrail = 15) {
  UzflowInput in;
  in.cell = 1;
  in.column = 1;
  in.row = 1;
  in.infiltration = infil;
  in.wt_depth = depth;
  in.prev_depth = depth;
  in.delt = delt;
  in.ntrail = ntrail;
  return in;
}

// ------------------------------------------------------------ relations

TEST(UzfWaveRelations, BrooksCoreyInverseSlopeAndFloors) {
  const Soil soils[] = {loam(), {0.05, 0.45f, 2.0f, 4.0f}, {0.0, 0.30f, 1.0e-3f, 1.0f}};
  for (const Soil& s : soils) {
    for (double q : {1e-6, 1e-4, 1e-2, 0.3}) {
      if (q > s.vks) continue;
      const double th = bc_theta(s, q);
      EXPECT_TRUE(close(bc_flux(s, th), q, 0, 1e-12)) << q;
      const double h = 1e-7;
      const double fd = (bc_flux(s, th + h) - bc_flux(s, th - h)) / (2 * h);
      EXPECT_TRUE(close(bc_slope(s, th), fd, 1e-12, 1e-5)) << q;
    }
    EXPECT_EQ(bc_flux(s, s.thtr - 0.01), 0.0);
    EXPECT_EQ(bc_slope(s, s.thtr), 0.0);
    EXPECT_EQ(bc_theta(s, 0.0), s.thtr);
  }
}

// A trailing wave lies at its front's speed over its lead's of the lead's
// depth, never deeper than the lead: at most 1 where the conductivity is
// concave in the content (EPS < 1), the ratio itself where it is convex.
TEST(UzfWaveRelations, TheFanFactorNeverPutsATrailingWaveBelowItsLead) {
  struct K {
    Soil s;
    double flux(double th) const { return bc_flux(s, th); }
    double slope(double th) const { return bc_slope(s, th); }
  };
  for (float eps : {0.3f, 0.5f, 0.9f, 1.0f, 3.5f}) {
    const K k{Soil{0.10, 0.35f, 0.5f, eps}};
    for (double lead : {0.2, 0.3}) {
      for (double th : {0.12, 0.15, lead - 0.02}) {
        const double below = th + 0.01;
        const double f = uzfan::fan_factor(k, th, below, lead);
        const double ratio = (k.flux(below) - k.flux(th)) / (below - th) / k.slope(lead);
        EXPECT_GE(f, 0.0) << eps;
        EXPECT_LE(f, 1.0) << "EPS " << eps << " lead " << lead << " content " << th;
        EXPECT_TRUE(close(f, std::min(ratio, 1.0), 0, 1e-12)) << eps;
        if (eps < 1.0f) {
          EXPECT_GT(ratio, 1.0) << "EPS " << eps;  // the case the cap is for
        }
      }
    }
  }
}

TEST(UzfWaveRelations, RateToleranceFromUnits) {
  struct Case {
    int time, length;
    double tol;
    bool warns;
  };
  const Case cases[] = {
      {4, 2, 1.0e-9, false},
      {1, 1, 1.0e-9 * 1.1574074074074073e-5 * 3.2808398544653277, false},
      {3, 3, 1.0e-9 * 0.041666666666666664 * 100.0, false},
      {5, 2, 365.0e-9, false},
      {0, 2, 1.0e-9, true},
      {4, 0, 1.0e-9, true},
  };
  for (const Case& c : cases) {
    const RateTolerance t = uzf_rate_tolerance(c.time, c.length);
    EXPECT_TRUE(close(t.tol, c.tol, 0, 1e-15)) << c.time << " " << c.length;
    EXPECT_EQ(!uzf_rate_tolerance_warning(t).empty(), c.warns) << c.time << " " << c.length;
  }
}

TEST(UzfWaveRelations, FillSetsTheFirstEntriesOnly) {
  std::vector<int> a{1, 2, 3, 4};
  SGWF2UZF1FILL(0, 9, a);
  SGWF2UZF1FILL(-2, 9, a);
  EXPECT_EQ(a, (std::vector<int>{1, 2, 3, 4}));
  SGWF2UZF1FILL(3, 9, a);
  EXPECT_EQ(a, (std::vector<int>{9, 9, 9, 4}));
}


// ------------------------------------------------------ a wetting front

// From a profile at theta_i with flux q_i, the surface flux rises to q: the
// front moves at (q - q_i)/(theta - theta_i) and the water table at depth D
// sees q_i until D / speed, then q.  The routing of a sharp front is exact.
TEST(UzfWaveFront, ArrivalAtTheWaterTableMatchesTheClosedForm) {
  struct Case {
    Soil soil;
    double theta_i, q, depth, dt;
  };
  const Case cases[] = {
      {loam(), 0.15, 0.1, 10.0, 1.0},
      {loam(), 0.10, 0.05, 3.0, 0.25},
      {{0.05, 0.45f, 2.0f, 4.0f}, 0.2, 1.0, 20.0, 2.0},
      {{0.0, 0.30f, 0.01f, 1.0f}, 0.1, 0.008, 1.5, 10.0},
  };
  for (const Case& c : cases) {
    Cell cell(c.soil, 60, c.depth, c.theta_i);
    const double qi = bc_flux(c.soil, c.theta_i);
    const double th = bc_theta(c.soil, c.q);
    const double arrival = c.depth / ((c.q - qi) / (th - c.theta_i));
    double total = 0, t = 0;
    for (int n = 0; n < 400 && t < 2 * arrival + c.dt; ++n) {
      const UzflowResult r = UZFLOW(cell.w, c.soil, step_input(c.q, c.depth, c.dt), cell.scratch, cell.ctx);
      ASSERT_TRUE(r.status.ok());
      total += r.recharge;
      t += c.dt;
      const double expect = t <= arrival ? qi * t : qi * arrival + c.q * (t - arrival);
      ASSERT_TRUE(close(total, expect, 1e-13, 1e-10)) << "t " << t << " arrival " << arrival << " recharge "
                                                       << total << " expected " << expect;
    }
    // Steady infiltration: one wave at the water content of q, delivering q.
    EXPECT_EQ(cell.w.count, 1);
    EXPECT_TRUE(close(cell.w.theta[0], th, 0, 1e-12));
    const UzflowResult r = UZFLOW(cell.w, c.soil, step_input(c.q, c.depth, c.dt), cell.scratch, cell.ctx);
    ASSERT_TRUE(r.status.ok());
    EXPECT_TRUE(close(r.recharge, c.q * c.dt, 0, 1e-12));
    EXPECT_TRUE(cell.guard_intact());
  }
}

// ------------------------------------------------------- water balance

// A deterministic sequence of values in [0, 1).
struct Sequence {
  std::uint64_t x;
  double next() {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(x >> 11) / 9007199254740992.0;
  }
};

struct BalanceCase {
  const char* name;
  int ntrail;
  bool falls;    // infiltration may fall (trailing waves)
  bool et;       // ET from the unsaturated zone
  bool moving;   // the water table rises and falls
  int nsub;      // ET sub-steps per step
  double rtol;   // of the infiltrated depth
};

TEST(UzfWaveBalance, InfiltratedIsStorageChangePlusRechargePlusEt) {
  // Sharp fronts move at the speed that carries their jump of flux, so a
  // profile without trailing sets balances to round-off; so do the trailing
  // waves of a fan, to the 1e-6 steps of content at its lead and top and to
  // ET's reshaping of a fan in its root zone.  (Placed at the slope of the
  // conductivity at their mean content they made 0.09 % of the water with
  // 15 waves, 0.26 % with 5 in sub-steps and 0.47 % with 7 under ET.)
  const BalanceCase cases[] = {
      {"rising fronts", 15, false, false, false, 1, 1e-10},
      {"rises with ET", 15, false, true, false, 1, 1e-10},
      {"rises, moving water table", 15, false, false, true, 1, 1e-10},
      {"rises, moving water table, ET", 15, false, true, true, 1, 1e-10},
      {"rises, moving table, ET, sub-steps", 15, false, true, true, 4, 1e-10},
      {"falls, one trailing wave", 1, true, false, false, 1, 1e-10},
      {"falls, one trailing wave, ET", 1, true, true, true, 3, 1e-10},
      {"falls, fifteen trailing waves", 15, true, false, false, 1, 5e-5},
      {"falls with ET", 7, true, true, false, 1, 1e-3},
      {"falls, moving water table", 7, true, true, true, 1, 1e-3},
      {"falls, moving table, sub-steps", 5, true, true, true, 4, 5e-5},
  };
  for (const BalanceCase& bc : cases) {
    const Soil soil = loam();
    const double elsurf = 100.0;
    double head = 90.0;
    Cell cell(soil, (40 + 1) * bc.ntrail, elsurf - head, soil.thtr);
    Sequence seq{12345};
    double infiltrated = 0, recharge = 0, et = 0;
    const double s0 = cell.stored();
    double q = 0.0;
    const double dt = 1.0;
    float extwc = 0.12f;
    for (int n = 0; n < 300; ++n) {
      if (bc.falls) {
        q = seq.next() < 0.3 ? 0.0 : 0.2 * seq.next();
      } else {
        q = std::min(0.4, q + 0.01 * seq.next());
      }
      const double new_head = bc.moving ? std::clamp(head + 2.0 * (seq.next() - 0.5), 85.0, 99.0) : head;
      SubrouteInput in;
      in.route = step_input(q, 0, dt / bc.nsub, bc.ntrail);
      in.nsubsteps = bc.nsub;
      if (bc.et) {
        in.route.unsat_et = true;
        in.route.ext_depth = 3.0f;
        in.route.et_per_depth = 0.004 / 3.0;
        in.route.extwc = extwc;
      }
      const StepResult r = uzf_below_surface(cell.w, soil, in, {elsurf, new_head, head}, cell.scratch, cell.ctx);
      ASSERT_TRUE(r.status.ok()) << bc.name << " step " << n << " fault " << int(r.status.fault);
      ASSERT_TRUE(cell.sound()) << bc.name << " step " << n;
      infiltrated += r.infiltration * dt;
      recharge += r.recharge;
      et += r.uz_et;
      extwc = r.extwc;
      head = new_head;
      const double change = cell.stored() - s0;
      ASSERT_TRUE(close(infiltrated, change + recharge + et, 1e-12, bc.rtol))
          << bc.name << " step " << n << ": infiltrated " << infiltrated << ", storage change " << change
          << ", recharge " << recharge << ", ET " << et;
    }
    if (bc.et) {
      EXPECT_GT(et, 0.0) << bc.name;
    }
    EXPECT_GT(recharge, 0.0) << bc.name;
    EXPECT_TRUE(cell.guard_intact()) << bc.name;
  }
}

// ------------------------------------------------------ trailing waves

// A drying front whose lead reaches the water table with one trailing wave
// left: that wave is a jump down to the wave below it and drains the
// profile at the speed that carries its jump.  Moving at the slope of the
// conductivity at its own content (1e-6 above the residual content with 2
// waves) it stayed near the surface while the water table went on
// receiving the old flux: one column of 50 m took 8.18 of water for 5.0
// infiltrated in a 100-day pulse, and 40 random pulses with 3 waves made
// 2.7 % of what infiltrated.
struct PulseCase {
  const char* name;
  int ntrail;
  int pulses;  // 1: one pulse of 100 days; more: random on/off pulses
};

TEST(UzfWaveTrailing, ADrainedProfileKeepsItsWaterWithAnyNumberOfTrailingWaves) {
  const PulseCase cases[] = {
      {"one pulse, 2 waves", 2, 1},    {"one pulse, 3 waves", 3, 1},   {"one pulse, 10 waves", 10, 1},
      {"one pulse, 25 waves", 25, 1},  {"40 pulses, 2 waves", 2, 40},  {"40 pulses, 3 waves", 3, 40},
      {"40 pulses, 10 waves", 10, 40},
  };
  for (const PulseCase& pc : cases) {
    const Soil soil = loam();
    const double depth = 50.0;
    Cell c(soil, 60 * (pc.ntrail + 1), depth, soil.thtr);
    Sequence seq{777};
    // the pulses: lengths of the wet and the dry spells, days
    std::vector<int> spells;
    if (pc.pulses == 1) {
      spells = {100, 3900};
    } else {
      for (int i = 0; i < pc.pulses; ++i) {
        spells.push_back(5 + static_cast<int>(40 * seq.next()));
        spells.push_back(5 + static_cast<int>(60 * seq.next()));
      }
      spells.back() += 4000;
    }
    const double s0 = c.stored();
    double infiltrated = 0, recharge = 0;
    for (std::size_t sp = 0; sp < spells.size(); ++sp) {
      const double q = sp % 2 == 0 ? 0.05 + 0.05 * (pc.pulses > 1 ? seq.next() : 0.0) : 0.0;
      for (int d = 0; d < spells[sp]; ++d) {
        const UzflowResult r = UZFLOW(c.w, c.soil, step_input(q, depth, 1.0, pc.ntrail), c.scratch, c.ctx);
        ASSERT_TRUE(r.status.ok()) << pc.name;
        infiltrated += r.infiltration * 1.0;
        recharge += r.recharge;
      }
    }
    const double change = c.stored() - s0;
    EXPECT_TRUE(close(infiltrated, change + recharge, 0, 3e-4))
        << pc.name << ": infiltrated " << infiltrated << ", storage change " << change << ", recharge " << recharge;
    // the water table never receives more than went in
    EXPECT_LT(recharge, infiltrated * (1 + 3e-4)) << pc.name;
    EXPECT_GT(change, -1e-9) << pc.name;
  }
}


TEST(UzfWaveTrailing, AFallFormsTheTrailingSet) {
  for (int ntrail : {1, 2, 5, 15}) {
    for (double q : {0.01, 1.0e-35}) {
      Cell c(loam(), 80, 10.0, 0.1);
      set_front(c, 2, 2.0, 0.30);
      c.w.count = 3;
      double infil = q;
      ASSERT_TRUE(TRAILWAVE2(c.w, c.soil, infil, ntrail, c.ctx).ok());
      if (q < 1e-30) {
        EXPECT_EQ(infil, 0.0);
      }
      const double thq = std::max(bc_theta(c.soil, infil), c.soil.thtr);
      ASSERT_EQ(c.w.count, 3 + ntrail - 1) << ntrail;
      EXPECT_EQ(c.w.lead[2], 1);
      EXPECT_EQ(c.w.trail[3], ntrail - 1) << ntrail;
      for (int k = 3; k <= c.w.count; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        EXPECT_LT(c.w.theta[i], c.w.theta[i - 1]) << ntrail << " slot " << k;
        EXPECT_GE(c.w.theta[i], c.soil.thtr + 1e-6 - 1e-15);
        EXPECT_EQ(c.w.depth[i], 0.0);
        EXPECT_TRUE(close(c.w.flux[i], bc_flux(c.soil, c.w.theta[i]), 1e-300, 1e-14));
        if (k > 3) {
          EXPECT_EQ(c.w.speed[i], 0.0);
        }
      }
      const double top = c.w.theta[static_cast<std::size_t>(c.w.count - 1)];
      if (ntrail == 1) {
        // one wave carries the whole fall, at the speed of its drop of flux
        EXPECT_TRUE(close(top, std::max(thq, c.soil.thtr + 1e-6), 0, 1e-12));
        EXPECT_TRUE(close(c.w.speed[2], (c.w.flux[1] - c.w.flux[2]) / (c.w.theta[1] - c.w.theta[2]), 0, 1e-12));
      } else {
        EXPECT_TRUE(close(c.w.theta[2], 0.30 - 1e-6, 0, 1e-12));
        EXPECT_TRUE(close(c.w.speed[2], bc_slope(c.soil, c.w.theta[2]), 0, 1e-12));
        EXPECT_TRUE(close(top, std::max(thq - 1e-6, c.soil.thtr + 1e-6), 1e-9, 0)) << ntrail;
      }
    }
  }
}

TEST(UzfWaveTrailing, ASmallFallChangesOnlyTheTopContent) {
  Cell c(loam(), 40, 10.0, 0.1);
  set_front(c, 2, 2.0, 0.30);
  c.w.count = 3;
  double q = bc_flux(c.soil, 0.30 - 5e-7);
  ASSERT_TRUE(TRAILWAVE2(c.w, c.soil, q, 15, c.ctx).ok());
  EXPECT_EQ(c.w.count, 3);
  EXPECT_TRUE(close(c.w.theta[2], 0.30 - 5e-7, 0, 1e-12));
  EXPECT_TRUE(close(c.w.flux[2], bc_flux(c.soil, 0.30), 0, 1e-14));
  EXPECT_EQ(c.w.lead[2], 1);
}

// After steady infiltration stops, the recharge tails off: it never grows
// and falls toward 0.
TEST(UzfWaveTrailing, RechargeTailsOffAfterInfiltrationStops) {
  for (int ntrail : {1, 15}) {
    Cell c(loam(), 21 * ntrail + 20, 5.0, 0.1);
    for (int n = 0; n < 60; ++n) {
      const UzflowResult r = UZFLOW(c.w, c.soil, step_input(0.2, 5.0, 1.0, ntrail), c.scratch, c.ctx);
      ASSERT_TRUE(r.status.ok());
    }
    ASSERT_EQ(c.w.count, 1);
    double last = 0.2;
    for (int n = 0; n < 400; ++n) {
      const UzflowResult r = UZFLOW(c.w, c.soil, step_input(0.0, 5.0, 1.0, ntrail), c.scratch, c.ctx);
      ASSERT_TRUE(r.status.ok()) << ntrail << " step " << n;
      ASSERT_TRUE(c.sound()) << ntrail << " step " << n;
      EXPECT_GE(r.recharge, 0.0);
      EXPECT_LE(r.recharge, last + 1e-12) << ntrail << " step " << n;
      last = r.recharge;
    }
    EXPECT_LT(last, 0.01 * 0.2) << ntrail;
  }
}

// -------------------------------------------------------------------- ET

struct EtCase {
  const char* name;
  void (*profile)(Cell&);
  float z;
  double per_depth;
  double expect;  // water removed; < 0: only the limits are checked
};

void deep_single(Cell& c) { set_front(c, 1, 10.0, 0.25); }
void shallow_single(Cell& c) { set_front(c, 1, 2.0, 0.25); }
// the extinction content 0.12 as ET stores it
double extinction_theta(const Soil& s) { return static_cast<double>(static_cast<float>(0.12f - s.thtr)) + s.thtr; }
void at_extinction(Cell& c) {
  set_front(c, 1, 10.0, 0.11);
  set_front(c, 2, 4.0, extinction_theta(c.soil));
}

TEST(UzfWaveEt, TakesWaterAboveTheExtinctionDepthOnly) {
  const double dt = 1.0;
  const EtCase cases[] = {
      {"lone wave below the root zone", deep_single, 3.0f, 0.004 / 3, 0.004},
      {"lone wave inside the root zone", shallow_single, 3.0f, 0.004 / 3, 0.004 / 3 * 2.0},
      {"root zone ends inside an interval", three_waves, 3.0f, 0.003 / 3, 0.003},
      {"root zone ends inside the top interval", three_waves, 0.5f, 0.002 / 0.5, 0.002},
      {"root zone holds the whole profile", three_waves, 12.0f, 0.001, -1},
      {"demand beyond the water above EXTWC", three_waves, 3.0f, 0.5, -1},
      {"every wave at the extinction content", at_extinction, 8.0f, 0.001, 0.0},
      {"no potential", three_waves, 3.0f, 0.0, 0.0},
  };
  for (const EtCase& ec : cases) {
    Cell c(loam(), 40, 10.0, 0.1);
    ec.profile(c);
    OwnedColumn before(40);
    before.copy_from(c.w);
    EtInput in;
    in.delt = dt;
    in.per_depth = ec.per_depth;
    in.extwc = 0.12f;
    in.ext_depth = ec.z;
    const double s0 = c.stored();
    const double below0 = s0 - uzf_water_above(c.w, c.soil.thtr, ec.z);
    const EtResult r = uzf_unsat_et(c.w, c.soil, in, c.scratch);
    ASSERT_TRUE(r.status.ok()) << ec.name;
    ASSERT_TRUE(c.sound()) << ec.name;
    EXPECT_TRUE(close(r.removed, s0 - c.stored(), 1e-15, 1e-12)) << ec.name;
    EXPECT_LE(r.removed, ec.per_depth * dt * ec.z + 1e-15) << ec.name;
    EXPECT_TRUE(close(c.stored() - uzf_water_above(c.w, c.soil.thtr, ec.z), below0, 1e-12, 1e-12))
        << ec.name << ": water below the root zone changed";
    if (ec.expect >= 0) {
      EXPECT_TRUE(close(r.removed, ec.expect, 1e-15, 1e-9)) << ec.name << " removed " << r.removed;
    }
    const double thx = extinction_theta(c.soil);
    for (int k = 1; k <= c.w.count; ++k) {
      const auto i = static_cast<std::size_t>(k - 1);
      const double top_of_interval = k < c.w.count ? c.w.depth[i + 1] : 0.0;
      if (top_of_interval < ec.z && before.theta[std::min<std::size_t>(i, before.theta.size() - 1)] > thx) {
        EXPECT_GE(c.w.theta[i], thx - 1e-12) << ec.name << " slot " << k;
      }
    }
    if (ec.per_depth == 0.0) {
      EXPECT_EQ(c.w.count, before.count);
      for (int k = 1; k <= c.w.count; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        EXPECT_EQ(c.w.depth[i], before.depth[i]);
        EXPECT_EQ(c.w.theta[i], before.theta[i]);
      }
    }
  }
}

TEST(UzfWaveEt, RaisesTheExtinctionContentAndSplitsByLayer) {
  Cell c(loam(), 40, 10.0, 0.1);
  three_waves(c);
  // layers: top 100, bottoms 98, 95, 80; water table at 90 (depth 10)
  std::vector<float> bottoms{98.0f, 95.0f, 80.0f};
  std::vector<double> layer_et(3, -1.0);
  LayerColumn lay{{bottoms.data(), 1, 3}, 1, 100.0, 90.0};
  EtInput in;
  in.delt = 1.0;
  in.per_depth = 0.004 / 4.0;
  in.extwc = 0.05f;
  in.ext_depth = 4.0f;
  in.layers = &lay;
  in.layer_et = {layer_et.data(), 1, 3};
  const EtResult r = uzf_unsat_et(c.w, c.soil, in, c.scratch);
  ASSERT_TRUE(r.status.ok());
  EXPECT_EQ(r.extwc, static_cast<float>(c.soil.thtr + 1e-5));
  EXPECT_TRUE(close(r.removed, 0.004, 1e-15, 1e-9));
  EXPECT_TRUE(close(layer_et[0] + layer_et[1] + layer_et[2], r.removed, 1e-15, 1e-12));
  EXPECT_TRUE(close(layer_et[0], 0.002, 1e-15, 1e-9));  // 2 of the 4 root-zone metres
  EXPECT_EQ(layer_et[2], 0.0);                           // below the root zone
}

// --------------------------------------------------- moving water table

TEST(UzfWaveWaterTable, ARiseReleasesTheWaterBetweenTheOldAndNewDepths) {
  struct Case {
    double new_depth;  // old depth 10
  };
  for (const Case& wc : {Case{8.0}, Case{5.0}, Case{0.5}}) {
    Cell c(loam(), 40, 10.0, 0.1);
    three_waves(c);
    UzflowInput in = step_input(c.w.flux[2], wc.new_depth, 0.01);
    in.prev_depth = 10.0;
    const UzflowResult r = UZFLOW(c.w, c.soil, in, c.scratch, c.ctx);
    ASSERT_TRUE(r.status.ok());
    EXPECT_EQ(c.w.count, 3);           // the waves are kept as they are
    EXPECT_EQ(c.w.depth[0], 10.0);     // and the bottom keeps its depth
    const double between = c.stored() - uzf_water_above(c.w, c.soil.thtr, wc.new_depth);
    EXPECT_TRUE(close(r.rise_release, between, 1e-15, 1e-12)) << wc.new_depth;
    EXPECT_TRUE(close(r.recharge, r.rise_release, 1e-15, 1e-12));  // the bottom carries no flux
  }
}

TEST(UzfWaveWaterTable, AFallInsertsABottomWaveAtTheResidualContent) {
  Cell c(loam(), 40, 10.0, 0.1);
  set_front(c, 1, 10.0, 0.2);
  UzflowInput in = step_input(c.w.flux[0], 12.0, 1.0);
  in.prev_depth = 10.0;
  const UzflowResult r = UZFLOW(c.w, c.soil, in, c.scratch, c.ctx);
  ASSERT_TRUE(r.status.ok());
  ASSERT_EQ(c.w.count, 2);
  EXPECT_EQ(c.w.depth[0], 12.0);
  EXPECT_EQ(c.w.theta[0], c.soil.thtr);
  EXPECT_EQ(c.w.flux[0], 0.0);
  EXPECT_TRUE(close(c.w.speed[1], bc_flux(c.soil, 0.2) / (0.2 - c.soil.thtr), 0, 1e-12));
  EXPECT_TRUE(close(c.w.depth[1], 10.0 + c.w.speed[1] * 1.0, 0, 1e-12));
  EXPECT_EQ(r.recharge, 0.0);

  // a bottom wave already at the residual content is only deepened
  Cell dry(loam(), 40, 10.0, 0.1);
  in = step_input(0.0, 12.0, 1.0);
  in.prev_depth = 10.0;
  ASSERT_TRUE(UZFLOW(dry.w, dry.soil, in, dry.scratch, dry.ctx).status.ok());
  EXPECT_EQ(dry.w.count, 1);
  EXPECT_EQ(dry.w.depth[0], 12.0);
}

TEST(UzfWaveWaterTable, BudgetStepCutsAProfileTheWaterTableRoseThrough) {
  Cell c(loam(), 40, 10.0, 0.1);
  three_waves(c);
  SubrouteInput in;
  in.route = step_input(c.w.flux[2], 0, 1e-6);
  const double s0 = c.stored();
  const StepResult r = uzf_below_surface(c.w, c.soil, in, {100.0, 95.0, 90.0}, c.scratch, c.ctx);
  ASSERT_TRUE(r.status.ok());
  ASSERT_EQ(c.w.count, 2);  // fronts 2 (at 6) is under the new water table at depth 5
  EXPECT_TRUE(close(c.w.depth[0], 5.0, 0, 1e-12));
  EXPECT_EQ(c.w.theta[0], 0.25);
  EXPECT_EQ(c.w.theta[1], 0.30);
  EXPECT_TRUE(close(r.storage, c.stored(), 0, 1e-14));
  EXPECT_TRUE(close(s0 + c.w.flux[1] * 1e-6, r.storage + r.recharge, 1e-15, 1e-12));

  // a small rise that passes no front only moves the bottom
  const StepResult r2 = uzf_below_surface(c.w, c.soil, in, {100.0, 95.5, 95.0}, c.scratch, c.ctx);
  ASSERT_TRUE(r2.status.ok());
  EXPECT_EQ(c.w.count, 2);
  EXPECT_TRUE(close(c.w.depth[0], 4.5, 0, 1e-12));
}

// A trailing set whose lead went under the water table: its one trailing
// wave, now in slot 2, becomes a lead with a speed of its own.
TEST(UzfWaveWaterTable, ACutReleasesTheTrailingWaveOfASubmergedLead) {
  Cell c(loam(), 40, 10.0, 0.1);
  set_front(c, 2, 8.0, 0.20);
  set_front(c, 3, 6.0, 0.30);  // lead of a set
  set_front(c, 4, 5.0, 0.28);  // its trailing wave
  set_front(c, 5, 2.0, 0.33);
  c.w.lead[2] = 1;
  c.w.trail[3] = 1;
  c.w.speed[3] = 0.0;
  SGWF2UZF1WTRISE(c.w, c.soil, 3, 4.5, c.scratch);
  ASSERT_EQ(c.w.count, 3);
  EXPECT_EQ(c.w.theta[0], 0.30);
  EXPECT_EQ(c.w.theta[1], 0.28);
  EXPECT_EQ(c.w.lead[1], 1);
  EXPECT_EQ(c.w.trail[1], 0);
  EXPECT_GT(c.w.speed[1], 0.0);
  EXPECT_EQ(c.w.lead[2], 0);  // the wave above is not touched
  EXPECT_EQ(c.w.theta[2], 0.33);
}

TEST(UzfWaveWaterTable, RiseToLandSurfaceAndRestartBelowIt) {
  Cell c(loam(), 40, 10.0, 0.1);
  three_waves(c);
  SubrouteInput in;
  in.route = step_input(c.w.flux[2], 0, 0.5);
  const double s0 = c.stored();
  const StepResult r = uzf_rise_to_surface(c.w, c.soil, in, c.scratch, c.ctx);
  ASSERT_TRUE(r.status.ok());
  EXPECT_EQ(c.w.count, 1);
  EXPECT_EQ(c.w.depth[0], 0.0);
  EXPECT_EQ(c.w.theta[0], c.soil.thtr);
  EXPECT_EQ(r.storage, 0.0);
  EXPECT_TRUE(close(r.recharge, s0 + c.w.flux[0] * 0 + bc_flux(c.soil, 0.30) * 0.5, 1e-15, 1e-12));

  bool started = true;
  SubrouteInput none;
  none.route = step_input(0.0, 0, 1.0);
  const StepResult e0 = uzf_fall_below_surface(c.w, c.soil, none, {100.0, 97.0, 100.5}, c.scratch, c.ctx, started);
  ASSERT_TRUE(e0.status.ok());
  EXPECT_FALSE(started);
  EXPECT_EQ(e0.storage, 0.0);
  EXPECT_EQ(c.w.count, 1);
  EXPECT_EQ(c.w.depth[0], 3.0);

  SubrouteInput wet;
  wet.route = step_input(0.05, 0, 1.0);
  const StepResult e1 = uzf_fall_below_surface(c.w, c.soil, wet, {100.0, 97.0, 100.5}, c.scratch, c.ctx, started);
  ASSERT_TRUE(e1.status.ok());
  EXPECT_TRUE(started);
  EXPECT_TRUE(close(e1.storage, 0.05, 1e-15, 1e-12));  // all of it still above the water table
  EXPECT_EQ(c.w.count, 2);
}

// One sub-step is one routing with the whole step's move of the water
// table; later sub-steps see the water table where the first left it.
TEST(UzfWaveWaterTable, SubStepsCarryTheMoveOnlyOnce) {
  Cell a(loam(), 40, 10.0, 0.1), b(loam(), 40, 10.0, 0.1);
  three_waves(a);
  three_waves(b);
  SubrouteInput in;
  in.route = step_input(0.05, 12.0, 1.0);
  in.route.prev_depth = 10.0;
  const StepResult r = uzf_subroute(a.w, a.soil, in, a.scratch, a.ctx);
  const UzflowResult u = UZFLOW(b.w, b.soil, in.route, b.scratch, b.ctx);
  ASSERT_TRUE(r.status.ok() && u.status.ok());
  EXPECT_EQ(r.recharge, u.recharge);
  ASSERT_EQ(a.w.count, b.w.count);
  for (std::size_t i = 0; i < static_cast<std::size_t>(a.w.count); ++i) EXPECT_EQ(a.w.depth[i], b.w.depth[i]);

  // a rise from 10 to 8 under a bottom at 0.15 releases 2 x 0.05, once
  Cell c(loam(), 40, 10.0, 0.1);
  three_waves(c);
  set_front(c, 1, 10.0, 0.15);
  SubrouteInput rise;
  rise.route = step_input(c.w.flux[2], 8.0, 0.25);
  rise.route.prev_depth = 10.0;
  rise.nsubsteps = 4;
  const StepResult r4 = uzf_subroute(c.w, c.soil, rise, c.scratch, c.ctx);
  ASSERT_TRUE(r4.status.ok());
  EXPECT_TRUE(close(r4.rise_release, 0.1, 0, 1e-12));
}

// ------------------------------------------------------------ layer split

struct SplitCase {
  const char* name;
  std::vector<float> bottoms;  // layers 1 .. 3 (top 100)
  double wt_elev;
  bool single, no_rate, active;
  int deepest;
};

TEST(UzfWaveLayers, TheSplitSumsToTheProfileAndPassesTheFlux) {
  const SplitCase cases[] = {
      {"three layers", {98.0f, 95.0f, 80.0f}, 90.0, false, false, true, 3},
      {"a layer of no thickness", {98.0f, 98.0f, 80.0f}, 90.0, false, false, true, 3},
      {"water table in layer 2", {98.0f, 95.0f, 80.0f}, 96.0, false, false, true, 2},
      {"one wave", {98.0f, 95.0f, 80.0f}, 90.0, true, false, true, 3},
      {"no rates", {98.0f, 95.0f, 80.0f}, 90.0, false, true, true, 3},
      {"inactive cell", {98.0f, 95.0f, 80.0f}, 90.0, false, false, false, 0},
  };
  for (const SplitCase& sc : cases) {
    const double depth = 100.0 - sc.wt_elev;
    Cell c(loam(), 40, depth, 0.1);
    if (sc.single) {
      set_front(c, 1, depth, 0.2);
    } else {
      set_front(c, 1, depth, 0.12);
      set_front(c, 2, std::min(depth, 3.0), 0.25);
      set_front(c, 3, 1.0, 0.30);
    }
    LayerColumn lay{{sc.bottoms.data(), 1, 3}, 1, 100.0, sc.wt_elev};
    std::vector<double> stored{0.01, 0.02, 7.0}, et{0.001, 0.0, 0.0};
    std::vector<double> flux(4, -1.0), theta(3, -1.0), rate(3, -1.0);
    const float inflow = 0.05f;
    const int deepest = SGWF2UZF1LAYSTOR(c.w, c.soil.thtr, lay, {stored.data(), 1, 3}, {et.data(), 1, 3}, inflow, 1.0,
                                         sc.no_rate, sc.active, {flux, theta, rate});
    EXPECT_EQ(deepest, sc.deepest) << sc.name;
    EXPECT_EQ(flux[0], static_cast<double>(inflow)) << sc.name;
    if (!sc.active) {
      EXPECT_EQ(stored[0], 0.01);
      EXPECT_EQ(theta[0], -1.0);
      continue;
    }
    double sum = 0;
    for (int k = 1; k <= deepest; ++k) sum += stored[static_cast<std::size_t>(k - 1)];
    EXPECT_TRUE(close(sum, c.stored(), 1e-15, 1e-12)) << sc.name;
    for (int k = 1; k <= 3; ++k) {
      const auto i = static_cast<std::size_t>(k - 1);
      const double top = k == 1 ? 100.0 : sc.bottoms[i - 1];
      const double thick = std::max(0.0, std::min(top, 100.0) - std::max<double>(sc.bottoms[i], sc.wt_elev));
      if (k > deepest) {
        if (thick <= 0 && sc.bottoms[i] < sc.wt_elev && top > sc.wt_elev) continue;
        if (top <= sc.wt_elev) {
          EXPECT_EQ(stored[i], 7.0) << sc.name << ": a layer below the water table changed";
        }
        continue;
      }
      if (thick <= 0) {
        EXPECT_EQ(stored[i], 0.0) << sc.name;
        EXPECT_EQ(flux[i + 1], static_cast<double>(inflow)) << sc.name;
        continue;
      }
      EXPECT_TRUE(close(theta[i], stored[i] / thick + c.soil.thtr, 1e-15, 1e-12)) << sc.name << " layer " << k;
      if (sc.single) {
        EXPECT_TRUE(close(stored[i], (0.2 - c.soil.thtr) * thick, 1e-15, 1e-12)) << sc.name << " layer " << k;
      }
      if (sc.no_rate) {
        EXPECT_EQ(rate[i], 0.0);
        EXPECT_EQ(flux[i + 1], flux[i]) << sc.name;
      } else {
        EXPECT_GE(flux[i + 1], 0.0);
      }
    }
  }
}

// ------------------------------------------------------- advance events

// Sets slot k to a wave with the given speed, lead flag and trailing count.
void set_wave(Cell& c, int k, double depth, double theta, double speed, int lead = 0, int trail = 0) {
  set_front(c, k, depth, theta);
  const auto i = static_cast<std::size_t>(k - 1);
  c.w.speed[i] = speed;
  c.w.lead[i] = lead;
  c.w.trail[i] = trail;
}

AdvanceState advance(Cell& c, double delt) {
  AdvanceState st;
  c.ctx.bot_theta = c.w.theta[0];
  c.ctx.bot_flux = c.w.flux[0];
  uzf_wave_advance(c.w, c.soil, st, c.w.flux[static_cast<std::size_t>(c.w.count - 1)], 1e-9, false, delt, 0.0,
                   c.scratch, c.ctx);
  return st;
}

TEST(UzfWaveAdvance, EventsOfAStep) {
  {  // two fronts that reach the one below at the same time both merge
    Cell c(loam(), 20, 10.0, 0.1);
    set_wave(c, 2, 5.0, 0.18, 0.5);
    set_wave(c, 3, 4.0, 0.19, 1.5);
    set_wave(c, 4, 3.0, 0.20, 2.5);
    advance(c, 2.0);
    ASSERT_EQ(c.w.count, 2);
    EXPECT_EQ(c.w.theta[1], 0.20);
    const double speed = bc_flux(c.soil, 0.20) / (0.20 - 0.1);
    EXPECT_TRUE(close(c.w.speed[1], speed, 0, 1e-12));
    EXPECT_TRUE(close(c.w.depth[1], 5.5 + speed * 1.0, 0, 1e-12));
  }
  {  // a catch-up exactly at the end of the step waits for the next step
    Cell c(loam(), 20, 10.0, 0.1);
    set_wave(c, 2, 5.0, 0.18, 0.5);
    set_wave(c, 3, 4.0, 0.19, 1.5);
    advance(c, 1.0);
    EXPECT_EQ(c.w.count, 3);
    EXPECT_TRUE(close(c.w.depth[2], 5.5, 0, 1e-12));
  }
  {  // a lead with its set that catches a stationary wave keeps both
    Cell c(loam(), 20, 10.0, 0.1);
    set_wave(c, 2, 5.0, 0.20, 0.0);
    set_wave(c, 3, 4.0, 0.30, 1.0, 1);
    set_wave(c, 4, 4.0, 0.28, 0.0, 0, 1);
    advance(c, 2.0);
    ASSERT_EQ(c.w.count, 3);
    EXPECT_EQ(c.w.lead[1], 1);
    EXPECT_EQ(c.w.trail[2], 1);
    EXPECT_EQ(c.w.speed[1], 1.0);
    EXPECT_TRUE(close(c.w.depth[1], 6.0, 0, 1e-12));
    EXPECT_LT(c.w.depth[2], c.w.depth[1]);
  }
  {  // an arriving lead leaves its one trailing wave a lead at the speed of
     // its jump down to the arrived wave (not the slope at its own content)
    Cell c(loam(), 20, 10.0, 0.1);
    set_wave(c, 2, 9.0, 0.30, 2.0, 1);
    set_wave(c, 3, 9.0, 0.28, 0.0, 0, 1);
    const AdvanceState st = advance(c, 0.6);
    ASSERT_EQ(c.w.count, 2);
    EXPECT_EQ(c.w.theta[0], 0.30);
    EXPECT_EQ(c.w.lead[1], 1);
    EXPECT_EQ(c.w.trail[1], 0);
    const double jump = (bc_flux(c.soil, 0.30) - bc_flux(c.soil, 0.28)) / (0.30 - 0.28);
    EXPECT_TRUE(close(c.w.speed[1], jump, 0, 1e-9));
    EXPECT_TRUE(close(st.recharge, 0.1 * bc_flux(c.soil, 0.30), 0, 1e-12));  // after the arrival at 0.5
  }
  {  // a lead right after a set catches the set's last wave, which moves with
     // the fan (its front's secant speed over its lead's tangent speed, of
     // the lead's depth), not at its stored speed 0: at 0.841 here, not at
     // 0.618 (nor at 0.831, where the slope at the mean content puts it)
    const Soil s = loam();
    auto fan = [&s](double th, double below, double lead) {
      return (bc_flux(s, below) - bc_flux(s, th)) / (below - th) / bc_slope(s, lead);
    };
    const double f = fan(0.22, 0.25, 0.25);
    auto two_sets = [&](Cell& c) {
      set_wave(c, 2, 5.0, 0.25, 1.0, 1);
      set_wave(c, 3, f * 5.0, 0.22, 0.0, 0, 1);
      set_wave(c, 4, 2.0, 0.30, 3.0, 1);
      set_wave(c, 5, 2.0 * fan(0.28, 0.30, 0.30), 0.28, 0.0, 0, 1);
    };
    const double meet = (2.0 - f * 5.0) / (f * 1.0 - 3.0);
    ASSERT_GT(meet, 0.836);
    ASSERT_LT(meet, 0.846);
    Cell before(loam(), 20, 10.0, 0.1), after(loam(), 20, 10.0, 0.1);
    two_sets(before);
    two_sets(after);
    advance(before, 0.836);
    EXPECT_EQ(before.w.count, 5);
    EXPECT_LT(before.w.depth[3], before.w.depth[2]);
    advance(after, 0.846);
    EXPECT_EQ(after.w.count, 4);
    EXPECT_TRUE(after.sound());
  }
  {  // the bottom wave alone: the step's recharge at its flux
    Cell c(loam(), 20, 10.0, 0.2);
    const AdvanceState st = advance(c, 3.0);
    EXPECT_TRUE(st.all_arrived);
    EXPECT_TRUE(close(st.recharge, 3.0 * bc_flux(c.soil, 0.2), 0, 1e-14));
  }
}

TEST(UzfWaveAdvance, ChangesWithinTheToleranceAreIgnored) {
  Cell c(loam(), 20, 10.0, 0.2);
  const double q = c.w.flux[0];
  UzflowInput in = step_input(q + 4e-10, 10.0 + 4e-10, 2.0);
  in.prev_depth = 10.0;
  const UzflowResult r = UZFLOW(c.w, c.soil, in, c.scratch, c.ctx);
  ASSERT_TRUE(r.status.ok());
  EXPECT_EQ(c.w.count, 1);
  EXPECT_EQ(c.w.depth[0], 10.0);
  EXPECT_EQ(c.w.theta[0], 0.2);
  EXPECT_TRUE(close(r.recharge, 2.0 * q, 0, 1e-15));
  EXPECT_EQ(r.top_flux, q);
}

// ------------------------------------------------------------- overflow

void five_waves(Cell& c) {
  set_front(c, 1, 10.0, 0.12);
  set_front(c, 2, 8.0, 0.15);
  set_front(c, 3, 6.0, 0.20);
  set_front(c, 4, 4.0, 0.25);
  set_front(c, 5, 2.0, 0.30);
}

struct OverflowCase {
  const char* name;
  int nslot;
  WaveFault fault;
  int count;
  WaveStatus (*run)(Cell&);
};

WaveStatus surface_overflow(Cell& c) {
  five_waves(c);
  return UZFLOW(c.w, c.soil, step_input(0.4, 10.0, 1.0), c.scratch, c.ctx).status;
}
WaveStatus fall_overflow(Cell& c) {
  five_waves(c);
  UzflowInput in = step_input(c.w.flux[4], 12.0, 1.0);
  in.prev_depth = 10.0;
  return UZFLOW(c.w, c.soil, in, c.scratch, c.ctx).status;
}
template <int ntrail>
WaveStatus trailing_overflow(Cell& c) {
  set_front(c, 2, 3.0, 0.30);
  return UZFLOW(c.w, c.soil, step_input(0.001, 10.0, 1e-3, ntrail), c.scratch, c.ctx).status;
}
WaveStatus et_with(Cell& c, float z, double per_depth) {
  EtInput in;
  in.delt = 1.0;
  in.per_depth = per_depth;
  in.extwc = 0.12f;
  in.ext_depth = z;
  return uzf_unsat_et(c.w, c.soil, in, c.scratch).status;
}
WaveStatus et_top_overflow(Cell& c) {
  five_waves(c);
  set_front(c, 6, 1.0, 0.32);
  return et_with(c, 0.5f, 0.001);
}
WaveStatus et_split_overflow(Cell& c) {
  five_waves(c);
  set_front(c, 6, 1.0, 0.32);
  return et_with(c, 3.0f, 0.001);
}
WaveStatus et_bottom_overflow(Cell& c) {
  set_front(c, 1, 10.0, 0.3);
  return et_with(c, 3.0f, 0.001);
}
WaveStatus et_extwc_overflow(Cell& c) {
  set_front(c, 1, 10.0, 0.1201);
  return et_with(c, 3.0f, 0.5);
}

TEST(UzfWaveOverflow, EveryOverflowIsFoundBeforeAWritePastTheSlots) {
  const OverflowCase cases[] = {
      {"new surface wave", 6, WaveFault::surface_wave, 6, surface_overflow},
      {"water table fell", 6, WaveFault::water_table_fell, 6, fall_overflow},
      {"trailing wave past the last slot", 6, WaveFault::trailing_slot, 7, trailing_overflow<5>},
      {"trailing waves fill every slot", 6, WaveFault::trailing_count, 6, trailing_overflow<4>},
      {"trailing waves that fit", 6, WaveFault::none, 0, trailing_overflow<3>},
      {"ET: new top wave", 6, WaveFault::et_top, 7, et_top_overflow},
      {"ET: split at the extinction depth", 6, WaveFault::et_split, 7, et_split_overflow},
      {"ET: wave above a lone bottom wave", 1, WaveFault::et_bottom, 2, et_bottom_overflow},
      {"ET: wave at EXTWC above a lone bottom wave", 1, WaveFault::et_bottom_extwc, 2, et_extwc_overflow},
  };
  for (const OverflowCase& oc : cases) {
    Cell c(loam(), oc.nslot, 10.0, 0.1);
    const WaveStatus st = oc.run(c);
    EXPECT_EQ(st.fault, oc.fault) << oc.name;
    EXPECT_EQ(st.count, oc.count) << oc.name;
    EXPECT_TRUE(c.guard_intact()) << oc.name;
    if (oc.fault != WaveFault::none) {
      const OverflowText t = wave_overflow_text(st, 4, 2, 3);
      EXPECT_EQ(t.screen.rfind(" TOO MANY WAVES IN UNSAT CELL", 0), 0u) << t.screen;
      EXPECT_TRUE(test::contains(t.listing, " INCREASE NSETS2")) << t.listing;
      EXPECT_TRUE(test::contains(t.screen, " " + std::to_string(st.count) + " ")) << t.screen;
    }
  }
  const WaveStatus st{WaveFault::et_split, 7};
  EXPECT_EQ(wave_overflow_text(st, 4, 2, 3).screen,
            " TOO MANY WAVES IN UNSAT CELL 2 3 7    PROGRAM TERMINATED IN TRANSPIRATION UZF - 6");
  EXPECT_EQ(wave_overflow_text({WaveFault::surface_wave, 6}, 4, 2, 3).listing,
            " TOO MANY WAVES IN UNSAT CELL 4 6 2 3    PROGRAM TERMINATED IN UZFLOW-2; INCREASE NSETS2");
}

class UzfWaveStop : public test::InProcessTest {};

TEST_F(UzfWaveStop, AnOverflowStopsTheRunWithItsRecords) {
  open_listing(7);
  const std::string lst = expect_stop([] { stop_wave_overflow({WaveFault::water_table_fell, 21}, 4, 2, 3); });
  EXPECT_NE(last_stop().status, 0);
  EXPECT_TRUE(test::contains(lst, " TOO MANY WAVES IN UNSAT CELL 4 21 2 3  PROGRAM TERMINATED IN UZFLOW-1;  INCREASE NSETS2"))
      << lst;
}

// -------------------------------------------------------------- fuzzing

// Whatever the soil's exponent and however the infiltration, the water
// table and ET vary, every value stays finite and the fronts in order.  An
// exponent below 1 makes the conductivity concave in the content: a
// trailing front's secant is then faster than its lead's slope, and only
// the fan factor's cap at 1 keeps it from running ahead of its lead (slot
// 3 below slot 2 at EPS 0.5 in step 3 without it).
TEST(UzfWaveFuzz, ProfilesStayFiniteAndOrdered) {
  for (float eps : {0.5f, 1.0f, 1.2f, 3.5f, 8.0f}) {
    for (int nsub : {1, 3}) {
      const Soil soil{0.05, 0.40f, 1.0f, eps};
      const double elsurf = 50.0;
      double head = 40.0;
      Cell c(soil, 31 * 5, elsurf - head, soil.thtr);
      Sequence seq{static_cast<std::uint64_t>(eps * 1000) + static_cast<std::uint64_t>(nsub)};
      float extwc = 0.08f;
      for (int n = 0; n < 400; ++n) {
        const double q = seq.next() < 0.3 ? 0.0 : 0.5 * seq.next() * seq.next();
        const double new_head = std::clamp(head + 3.0 * (seq.next() - 0.5), elsurf - 20.0, elsurf - 0.5);
        SubrouteInput in;
        in.route = step_input(q, 0, 1.0 / nsub, 5);
        in.nsubsteps = nsub;
        in.route.unsat_et = true;
        in.route.ext_depth = static_cast<float>(4.0 * seq.next());
        in.route.et_per_depth = in.route.ext_depth > 1e-6f ? 0.01 / in.route.ext_depth : 0.0;
        in.route.extwc = extwc;
        const StepResult r = uzf_below_surface(c.w, soil, in, {elsurf, new_head, head}, c.scratch, c.ctx);
        ASSERT_TRUE(r.status.ok()) << "EPS " << eps << " step " << n;
        ASSERT_TRUE(c.sound()) << "EPS " << eps << " step " << n;
        for (int k = 1; k <= c.w.count; ++k) {
          const auto i = static_cast<std::size_t>(k - 1);
          ASSERT_TRUE(std::isfinite(c.w.depth[i]) && std::isfinite(c.w.theta[i]) && std::isfinite(c.w.flux[i]) &&
                      std::isfinite(c.w.speed[i]))
              << "EPS " << eps << " step " << n << " slot " << k;
        }
        ASSERT_TRUE(std::isfinite(r.recharge) && std::isfinite(r.uz_et) && std::isfinite(r.storage));
        EXPECT_GE(r.uz_et, 0.0);
        extwc = r.extwc;
        head = new_head;
      }
      EXPECT_TRUE(c.guard_intact());
    }
  }
}

}  // namespace
}  // namespace pel::uzf
