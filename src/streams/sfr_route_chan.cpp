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
  auto residual = [&](double a, double q) {
    const double flux = implicit ? (q - st.qi1) / dx
                                 : (static_cast<double>(one_minus) * (st.qo0 - st.qi0) +
                                    static_cast<double>(theta) * (q - st.qi1)) / dx;
    return (a + a_i1 - a_i0 - a_o0) / (2.0 * dt) + flux + r.leak / dx - qlat;
  };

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
  // the water it now receives.  When the inflow changes so fast against the
  // reach's travel time that the storage the scheme puts at the inflow end
  // cannot be filled within the step, the balance has no root in that range
  // (a steep rise would swing the outflow to 0, and the reaches below it
  // back and forth).  The step then routes the reach as a store drained at
  // its outflow end, dx (A(Qo1) - A(Qo0)) / dt = supply - Qo1, whose root
  // always lies in the range; the balance term reports what the inflow-end
  // storage could not take.
  const double supply = std::max(0.0, st.qi1 + static_cast<double>(st.qlat) * dx - r.leak);
  const double lo = std::min(st.qo0, supply), hi = std::max(st.qo0, supply);
  double a_end = a_d;
  // An outflow cut to 0 with water still owed to the balance has no root
  // either: the inflow end alone would take more than the reach receives.
  const bool dry_cut = qo1 <= 0.0 && hi > 0.0 && residual(0.0, 0.0) * dx > tau;
  if (qo1 < lo || qo1 > hi || dry_cut) {
    int passes = 0;
    auto store = [&](double q) { return dx * (area(m, st.width, q, sec, passes) - a_o0) / dt + q - supply; };
    double a = lo, b = hi;  // store(lo) <= 0 <= store(hi)
    for (int i = 0; i < 200 && b - a > tau; ++i) {
      const double mid = 0.5 * (a + b);
      (store(mid) > 0.0 ? b : a) = mid;
    }
    qo1 = 0.5 * (a + b);
    a_end = area(m, st.width, qo1, sec, passes);
    r.depth = sec.depth;
    if (m.icalc != 1) r.width = sec.width;
  }
  r.qout = qo1;
  r.last_correction = h;
  r.secant_iter = iter;
  const float storage = static_cast<float>(dx * ((a_i1 + a_end) - (a_i0 + a_o0)) / (2.0 * dt));
  r.balance = static_cast<float>((st.qi1 - qo1) - static_cast<double>(storage) - r.leak);
  return r;
}

}  // namespace pel::sfrroute
