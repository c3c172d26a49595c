// The drying fronts of kinematic-wave routing in an unsaturated zone, one
// rule for the two routers that use it: the waves of a UZF cell
// (uzf_wave.cpp) and those of a column beneath a stream reach
// (sfr_uzwave.cpp).
//
// When the flux at the top of a profile falls, the drying front is a set
// of trailing waves that leave the top together behind their lead.  The
// lead moves at the slope of the conductivity at its content; each
// trailing front moves at the speed that carries its own jump of flux (the
// secant of the conductivities of the two contents it separates), as a
// sharp front does.  Every wave of the set therefore lies at a fixed
// fraction of its lead's depth (its speed over the lead's), and the
// stepped fan holds exactly the water that crossed its fronts.  Placed at
// the slope of the conductivity at the mean of the two contents instead,
// the fan made water: in a column beneath a stream about 2 % of the flux
// it carried with 5 trailing waves and 0.4 % with 10, every step until its
// lead reached the water table.  A drying front of one wave is one sharp
// front and moves at the speed that carries its jump of flux too.
//
// A router passes its soil as any type with flux(theta), the conductivity
// as its secants take it, and slope(theta), the derivative of the
// conductivity (the speed of a wave of constant content).
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>

namespace pel::uzfan {

template <class R>
concept Conductivity = requires(const R& k, double theta) {
  { k.flux(theta) } -> std::convertible_to<double>;
  { k.slope(theta) } -> std::convertible_to<double>;
};

// Contents closer than this are one content to the fan: its fronts take
// the tangent there.
inline constexpr double kFanNear = static_cast<double>(1.0e-15f);

// The least Brooks-Corey exponent the routers take.  Below 1 the
// conductivity is concave in the water content: its slope grows without
// bound toward the residual content, so the least step of content the
// routers keep above the residual (1e-6, 1e-8 beneath a stream) carries a
// flux that no water stands for (at an exponent of 0.5 and a range of 0.25,
// 1e-6 carries 0.2 % of the saturated conductivity, delivered for ever),
// and a fall of infiltration makes a sharp front where the routers form a
// fan.
inline constexpr double kLeastExponent = 1.0;

// Speed of the front between a wave of content `theta` and the wave below
// it (`theta_below`): the secant of the conductivities, or the tangent at
// `theta` when the two contents are within `near`.
template <Conductivity R>
double jump_speed(const R& k, double theta, double theta_below, double near) {
  const double d = theta_below - theta;
  if (std::abs(d) < near) return k.slope(theta);
  return (k.flux(theta_below) - k.flux(theta)) / d;
}

// The fraction of its lead's depth at which a trailing wave of content
// `theta` over the wave below it (`theta_below`) lies, in a set whose lead
// has content `theta_lead`: its front's speed over the lead's.  A lead
// without slope gives 0, and a trailing wave never lies deeper than its
// lead (at most 1, which a conductivity concave in the content reaches).
template <Conductivity R>
double fan_factor(const R& k, double theta, double theta_below, double theta_lead) {
  const double lead = k.slope(theta_lead);
  if (!(lead > 0)) return 0.0;
  const double f = jump_speed(k, theta, theta_below, kFanNear) / lead;
  return f > 0 ? std::min(1.0, f) : 0.0;
}

// Depth and speed of a trailing wave of a set.
struct FanFront {
  double depth = 0, speed = 0;
};

// Where trailing wave `theta` over `theta_below` of the set led by a wave
// of content `theta_lead` at `lead_depth`, moving at `lead_speed`, lies now
// and how fast it moves.  The routers place every trailing wave of a set
// there whenever its lead moves, and the wave after a set catches the
// set's last wave there.
template <Conductivity R>
FanFront fan_front(const R& k, double theta, double theta_below, double theta_lead, double lead_depth,
                   double lead_speed) {
  const double f = fan_factor(k, theta, theta_below, theta_lead);
  return {f * lead_depth, f * lead_speed};
}

}  // namespace pel::uzfan
