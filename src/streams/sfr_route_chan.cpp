// Transient channel routing of one reach over one routing step: the
// kinematic-wave mass balance of the reach,
//   [A(Qo1) + A(Qi1) - A(Qi0) - A(Qo0)] / (2 dt) + G + L / dx - qlat = 0,
// with the flux term G time-weighted between the start and the end of the
// step, solved for the outflow Qo1 by Newton passes with a forward
// difference slope.  Areas come from the segment's depth-width method.
#include <algorithm>
#include <cmath>

#include "streams/sfr.h"
#include "streams/sfr_route.h"
#include "util/fformat.h"
#include "util/units.h"

namespace pel::sfrroute {
namespace {

constexpr double kZero = 1.0e-30;
constexpr int kPassLimit = 200;  // 199 corrections at most

// Area of flow for q by the reach's method; `sec` gets the depth and width.
double area(const Method& m, double W, double q, SfrSection& sec, int& iter) {
  sec = SfrSection{};
  switch (m.icalc) {
    case 1:
      if (!(m.F > 0.0)) return 0.0;
      sec.depth = q > 0.0 ? std::pow(q / m.F, 0.6) : 0.0;
      sec.width = W;
      return sec.depth * W;
    case 2:
      if (q > 0.0) sec = SGWF2SFR7XSECDEPTH(q, m.slope, m.seg, m.reach, m.n, m.nb, iter);
      return sec.depth * sec.width;
    case 3:
    case 4:
      sec = depth_of(m, q);
      return sec.depth * sec.width;
    default:
      return 0.0;
  }
}

}  // namespace

ChanResult ROUTE_CHAN(const Sfr& s, const Method& m, const ChanStep& st) {
  ChanResult r;
  r.leak = st.leak;
  r.width = st.width;
  const float theta = s.SFRROUTWGT;
  const float one_minus = 1.0f - theta;
  const double tau = std::max(1.0e-30, static_cast<double>(s.SFRFLOWTOL));
  const double delta = std::max(1.0e-30, static_cast<double>(s.SFRFLOWTOL / 10.0f));
  const double dt = st.dt, dx = st.dx, qlat = st.qlat;

  // The leakage can take no more than the reach receives.
  const double received = st.qi1 + static_cast<double>(static_cast<float>(st.qlat * st.dx));
  if (r.leak > received) r.leak = received;

  SfrSection sec;
  int iter = 0;
  const double a_i0 = area(m, st.width, st.qi0, sec, iter);
  const double a_o0 = area(m, st.width, st.qo0, sec, iter);
  const double a_i1 = area(m, st.width, st.qi1, sec, iter);
  const bool implicit = st.qi0 + st.qo0 < kZero;
  // Water the reach carries from its last step, released as lateral inflow.
  const double carried = st.carry / (dx * dt);
  auto balance = [&](double a, double q, bool implicit_flux) {
    const double flux = implicit_flux ? (q - st.qi1) / dx
                                 : (static_cast<double>(one_minus) * (st.qo0 - st.qi0) +
                                    static_cast<double>(theta) * (q - st.qi1)) / dx;
    return (a + a_i1 - a_i0 - a_o0) / (2.0 * dt) + flux + r.leak / dx - qlat - carried;
  };
  auto residual = [&](double a, double q) { return balance(a, q, implicit); };

  double qo1 = 0.5 * (st.qi1 + st.qo0);
  double a_d = 0.0, h = 0.0;
  int k = 1;
  while (true) {
    const double q = qo1;
    const double a0 = area(m, st.width, q, sec, iter);
    a_d = area(m, st.width, q + delta, sec, iter);
    SfrSection out = sec;
    if (m.icalc == 3 || m.icalc == 4) area(m, st.width, q + 2.0 * delta, out, iter);
    const double r0 = residual(a0, q);
    const double slope = (residual(a_d, q + delta) - r0) / delta;
    h = slope > 0.0 ? -r0 / slope : 0.0;
    qo1 = q + h;
    if (qo1 < kZero) {
      qo1 = 0.0;
      h = -q;
    }
    r.depth = out.depth;
    if (m.icalc != 1) r.width = out.width;
    ++k;
    if (k >= kPassLimit) {
      r.converged = false;
      fput(units().listing(), "1X,A,1X,I8,1X,G22.14", "Non-convergence in ROUTE_CHAN", st.network_reach, h);
      break;
    }
    if (std::abs(h) <= tau) break;
  }
  // The outflow of a kinematic wave lies between the reach's old outflow and
  // the water it now receives.  At a change of inflow steep against the step
  // the balance's root can leave that range (below the old outflow when the
  // step is short against the reach's travel time, above the supply when it
  // is long).  The outflow is then held at the nearer end of the range, and
  // whatever the balance owes at that outflow stays in the reach's storage
  // as carried water, taken back through the lateral term of the next steps:
  // storage change = inflow - outflow - leakage + lateral inflow, whatever
  // the step.  Water carried in excess may leave above the supply; water
  // owed is paid back below the supply only once the outflow has come up to
  // it, so that a rising reach's outflow never falls.
  const double supply = std::max(0.0, received - r.leak);
  const double owed = std::min(st.carry, 0.0) / dt, spare = std::max(st.carry, 0.0) / dt;
  // (the old outflow comes stored in single precision: it has come up to the
  // supply when it lies within that precision of it)
  const bool rising = st.qo0 < supply * (1.0 - 1.0e-6) - tau;
  const double lo = rising ? st.qo0 : std::max(0.0, std::min(st.qo0, supply) + owed);
  const double hi = std::max(st.qo0, supply + spare);
  const bool held = qo1 < lo || qo1 > hi;
  if (held) qo1 = std::clamp(qo1, lo, hi);
  int passes = 0;  // the end area's own evaluation leaves the secant count alone
  const double a_end = area(m, st.width, qo1, sec, passes);
  if (held) {
    r.depth = sec.depth;
    if (m.icalc != 1) r.width = sec.width;
  }
  const double a_balance = held ? a_end : a_d;
  // The water owed is booked with the time-weighted flux, as the reaches
  // above and below book the flows they exchange with this one, except at
  // the start of the run, where every reach takes the implicit flux.
  r.carry = -balance(a_end, qo1, implicit && st.run_start) * dx * dt;
  r.qout = qo1;
  r.last_correction = h;
  r.secant_iter = iter;
  const float storage = static_cast<float>(dx * ((a_i1 + a_balance) - (a_i0 + a_o0)) / (2.0 * dt) +
                                           (r.carry - st.carry) / dt);
  r.balance = static_cast<float>((st.qi1 - qo1) - static_cast<double>(storage) - r.leak);
  return r;
}

}  // namespace pel::sfrroute
