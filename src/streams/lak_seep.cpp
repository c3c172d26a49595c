// Lakes: the seepage through one lake-aquifer interface, at the start-of-step
// stage, the current stage and the current stage raised by kLakeDh, weighted
// in time and charged against the water still available to the lake; and
// the ramp of a specified lake outflow.
#include <algorithm>
#include <cstddef>

#include "basic/global.h"
#include "streams/lak.h"

namespace pel {

namespace {

std::size_t areal(const ModelGlobal& g, int j, int i) {
  return static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(g.NCOL) + static_cast<std::size_t>(j - 1);
}

// An interface below the lake: conductance scaled by the water depth over
// the lakebed bottom B up to the surface depth D.
void vertical(const Lak& l, const ModelGlobal& g, const SeepPlace& p, Seep& s, const LakeUzf* uzf) {
  const double s0 = l.LKSTAGE0(p.lake), st = l.LKSTAGE(p.lake);
  const double cond = s.cond, b = p.lakebot, d = l.LKSURFDEPTH, th = p.theta;
  double hp = s.h;
  if (hp < b) {
    s.fixed = 1;
    hp = b;
  }
  auto scaled = [&](double z) { return d > kLakeTol ? cond * std::min(1.0, std::max(0.0, (z - b) / d)) : cond; };
  const double ch = scaled(hp);
  double c0 = scaled(s0), c1 = scaled(st);
  const double hb = hp - b > kLakeTol ? hp : b;
  if (s0 <= hp) c0 = ch;
  double q0 = s0 - b > kLakeTol ? c0 * (s0 - hb) : c0 * (b - hb);
  const std::size_t c = uzf ? areal(g, p.j, p.i) : 0;
  const bool to_uzf = uzf && uzf->bound[c] > 0 && hp - b < -0.5 * d;
  const double limit = to_uzf ? static_cast<double>(uzf->vksat[c]) * p.area : 0.0;
  if (to_uzf && q0 > limit - kLakeTol) q0 = limit;
  if (st <= hp) c1 = ch;
  // The seepage kLakeDh higher, for the derivative, with the conductance of
  // that depth: over the surface depth the conductance grows with the
  // stage, and the derivative of the seepage with it.
  const double sd = (st - b > kLakeTol ? st : b) + kLakeDh;
  const double c1d = sd <= hp ? ch : scaled(sd);
  double q1, q1d;
  if (st - b > kLakeTol) {
    q1 = c1 * (st - hb);
    q1d = c1d * (st + kLakeDh - hb);
  } else {
    q1 = c1 * (b - hb);
    q1d = c1d * (b + kLakeDh - hb);
  }
  if (to_uzf && q1 > limit - kLakeTol) q1 = q1d = limit;
  const double quz_in = s.quz;
  s.q = th * q1 + (1.0 - th) * q0;
  s.qd = (1.0 - th) * q0 + th * q1d;
  if (!to_uzf) {
    s.cond = c1;
    return;
  }
  if (s.q / p.area > static_cast<double>(uzf->vksat[c])) {
    s.q = limit;
    s.qd = quz_in;
  }
  s.quz = s.q;
  uzf->infilt[c] = static_cast<float>(s.q / p.area);
  s.q = 0.0;
  // A stage at the lakebed bottom gives no head difference to divide by:
  // the unsaturated zone takes the water, the cell sees no conductance.
  s.cond = st - b > kLakeTol || st - b < -kLakeTol ? s.quz / (st - b) : 0.0;
}

// An interface beside the lake: conductance per unit saturated thickness.
void horizontal(Lak& l, const ModelGlobal& g, const SeepPlace& p, Seep& s) {
  if (g.IBOUND(p.j, p.i, p.k) <= 0) return;
  const double s0 = l.LKSTAGE0(p.lake), st = l.LKSTAGE(p.lake), th = p.theta, cb = p.cellbot;
  const double top = g.BOTELEV(p.j, p.i, g.LAYBOTIDX(p.k) - 1);
  const double bot = g.BOTELEV(p.j, p.i, g.LAYBOTIDX(p.k));
  const double thick = g.LAYTHKVAR(p.k) > 0 ? std::min(top, s.h) - cb : top - cb;
  const double c = s.cond * std::max(0.0, thick);
  s.cond = c;
  if (bot > s.h) s.h = bot;
  const double h = s.h;
  const double q0 = s0 - cb > kLakeTol ? c * (s0 - h) : (h - cb > kLakeTol ? c * (cb - h) : 0.0);
  double q1, q1d;
  if (st - cb > kLakeTol) {
    q1 = c * (st - h);
    q1d = c * (st + kLakeDh - h);
  } else if (h - cb > kLakeTol) {
    q1 = c * (cb - h);
    q1d = c * (cb + kLakeDh - h);
  } else {
    q1 = 0.0;
    q1d = st + kLakeDh >= cb ? c * (st + kLakeDh - h) : s.qd;
  }
  l.LKTOTCOND(p.lake) += static_cast<float>(c);
  s.q = th * q1 + (1.0 - th) * q0;
  s.qd = (1.0 - th) * q0 + th * q1d;
}

// An outflow above the tolerance is cut to what is left, which it uses up.
void charge(double& q, double& avail, int& fixed) {
  if (q <= kLakeTol) return;
  if (q >= avail) {
    q = avail;
    avail = 0.0;
    fixed = 1;
  } else {
    avail -= q;
  }
}

}  // namespace

void SGWF2LAK7SEEP(Lak& l, const SeepPlace& p, Seep& s, const LakeUzf* uzf) {
  const ModelGlobal& g = gbl();
  if (p.dir == 0)
    vertical(l, g, p, s, uzf);
  else
    horizontal(l, g, p, s);
  double& a = l.LKAVAIL(p.lake);
  double& ad = l.LKAVAILD(p.lake);
  if (p.pass == 1) {
    if (s.q < 0.0) a -= s.q;
    if (s.qd < 0.0) ad -= s.qd;
  } else if (p.pass == 2) {
    charge(s.q, a, s.fixed);
    charge(s.quz, a, s.fixed);
    charge(s.qd, ad, s.fixed);
  }
}

double lak_steady_available(const Lak& l, int lake) {
  if (!lak_at_bottom(l, lake)) return 1.0e10;
  const std::size_t n = static_cast<std::size_t>(lake - 1);
  return static_cast<double>(l.LKSWINQ(lake)) + l.runoff[n] + l.uzf_runoff[n];
}

double SGWF2LAK7SMOOTH(double x, double y, double rate, double& deriv) {
  constexpr double kRampTol = static_cast<double>(1.0e-14f);
  const double d = x - y;
  double r = 0.0, dr = 0.0;
  if (d - 2.0 > -kRampTol) {
    r = 1.0;
  } else if (d > 0.0) {
    r = d - 0.25 * d * d;
    dr = 1.0 - 0.5 * d;
  }
  deriv = rate * dr;
  return rate * r;
}

}  // namespace pel
