// Kinematic-wave routing of one unsaturated-zone cell: the Brooks-Corey
// relations, the routing of a step (UZFLOW, TRAILWAVE2), the advance of the
// waves, ET from the root zone, the layer split and the water-table cases of
// a budget step.  See uzf_wave.h for the layout of a cell's waves.
#include "streams/uzf_wave.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <sstream>
#include <string_view>

#include "streams/uz_fan.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel::uzf {
namespace {

// Tolerances that the routing compares in single precision, widened.
constexpr double kF15 = static_cast<double>(1.0e-15f);
constexpr double kF7 = static_cast<double>(1.0e-7f);
constexpr double kNever = 1.0e30;  // the time of an event that does not come

template <class T>
inline T& at(std::span<T> s, int k) {
  assert(k >= 1 && static_cast<std::size_t>(k) <= s.size());
  return s[static_cast<std::size_t>(k - 1)];
}

// 1-based slot access to a column.
struct Slots {
  WaveColumn& w;
  double& D(int k) const { return at(w.depth, k); }
  double& TH(int k) const { return at(w.theta, k); }
  double& Q(int k) const { return at(w.flux, k); }
  double& S(int k) const { return at(w.speed, k); }
  int& T(int k) const { return at(w.trail, k); }
  int& L(int k) const { return at(w.lead, k); }
  void copy(int to, int from) const {
    D(to) = D(from);
    TH(to) = TH(from);
    Q(to) = Q(from);
    S(to) = S(from);
    T(to) = T(from);
    L(to) = L(from);
  }
  // Slots first .. last move up one slot (last + 1 must exist).
  void shift_up(int first, int last) const {
    for (int k = last; k >= first; --k) copy(k + 1, k);
  }
  // Slots first .. last move down one slot.
  void shift_down(int first, int last) const {
    for (int k = first; k <= last; ++k) copy(k - 1, k);
  }
};

double inverse_range(const Soil& s) {
  const double r = static_cast<double>(s.thts) - s.thtr;
  return r < 1.0e-7 ? 1.0e7 : 1.0 / r;
}

double effective_saturation(const Soil& s, double theta) {
  const double se = (theta - s.thtr) * inverse_range(s);
  return se > 0 ? se : 0.0;
}

// A conductivity below 1.0E-30 counts as 0 in a secant.
double secant_flux(const Soil& s, double theta) {
  const double k = bc_flux(s, theta);
  return k < 1.0e-30 ? 0.0 : k;
}

// The soil's conductivity as the routing's secants and fans take it.
struct Conductivity {
  const Soil& s;
  double flux(double theta) const { return secant_flux(s, theta); }
  double slope(double theta) const { return bc_slope(s, theta); }
};

// Speed of the front of a wave at theta over a wave at theta_below: the
// tangent speed when the two contents are within `near`, else the secant of
// the conductivities (its denominator at least `near`).
double speed_over(const Soil& s, double theta, double theta_below, double near) {
  return uzfan::jump_speed(Conductivity{s}, theta, theta_below, near);
}

// Where trailing wave k of the set led by h lies and how fast it moves, by
// the fan rule of uz_fan.h.
uzfan::FanFront fan_front(const Slots& c, const Soil& s, int h, int k) {
  return uzfan::fan_front(Conductivity{s}, c.TH(k), c.TH(k - 1), c.TH(h), c.D(h), c.S(h));
}

// Storage of the profile counted from zero water content (ET's measure).
double total_water(const Slots& c, int n) {
  double sum = 0;
  for (int k = 1; k <= n; ++k) sum += (c.D(k) - (k < n ? c.D(k + 1) : 0.0)) * c.TH(k);
  return sum;
}

// Moves the waves by dt: plain fronts at their speeds, trailing waves by
// the fan rule from their lead.
void move_waves(const Slots& c, const Soil& s, int n, double dt) {
  for (int k = 2; k <= n;) {
    const int m = c.T(k);
    if (m <= 0) {
      c.D(k) += c.S(k) * dt;
      ++k;
    } else {
      const int h = k - 1;
      for (int i = 0; i < m && k + i <= n; ++i) c.D(k + i) = fan_front(c, s, h, k + i).depth;
      k += m;
    }
  }
}

// One list-directed record (items after a blank each), without its line end.
template <class... Args>
std::string record(std::string_view layout, const Args&... args) {
  return fstr_field(layout, args...);
}

}  // namespace

// ---------------------------------------------------------------- columns

OwnedColumn::OwnedColumn(int nslot)
    : depth(static_cast<std::size_t>(std::max(nslot, 1))),
      theta(depth.size()),
      flux(depth.size()),
      speed(depth.size()),
      trail(depth.size()),
      lead(depth.size()) {}

WaveColumn OwnedColumn::view() { return WaveColumn{depth, theta, flux, speed, trail, lead, count}; }

void OwnedColumn::copy_from(const WaveColumn& from) {
  const auto n = static_cast<std::size_t>(std::clamp(from.count, 0, static_cast<int>(depth.size())));
  std::copy_n(from.depth.begin(), n, depth.begin());
  std::copy_n(from.theta.begin(), n, theta.begin());
  std::copy_n(from.flux.begin(), n, flux.begin());
  std::copy_n(from.speed.begin(), n, speed.begin());
  std::copy_n(from.trail.begin(), n, trail.begin());
  std::copy_n(from.lead.begin(), n, lead.begin());
  count = from.count;
}

void OwnedColumn::copy_to(WaveColumn& to) const {
  const auto n = static_cast<std::size_t>(std::clamp(count, 0, to.slots()));
  std::copy_n(depth.begin(), n, to.depth.begin());
  std::copy_n(theta.begin(), n, to.theta.begin());
  std::copy_n(flux.begin(), n, to.flux.begin());
  std::copy_n(speed.begin(), n, to.speed.begin());
  std::copy_n(trail.begin(), n, to.trail.begin());
  std::copy_n(lead.begin(), n, to.lead.begin());
  to.count = count;
}

WaveScratch::WaveScratch(int nslot)
    : chktime(static_cast<std::size_t>(std::max(nslot, 1))),
      chkflag(chktime.size()),
      trail2(chktime.size()),
      saved(std::max(nslot, 1)) {}

// ----------------------------------------------------------- Brooks-Corey

double bc_flux(const Soil& s, double theta) {
  const double se = effective_saturation(s, theta);
  if (se <= 0) return 0.0;
  return static_cast<double>(s.vks) * std::pow(se, static_cast<double>(s.eps));
}

double bc_theta(const Soil& s, double q) {
  if (!(q > 0)) return s.thtr;
  if (!(s.vks > 0) || !(s.eps > 0)) return s.thts;
  const double range = static_cast<double>(s.thts) - s.thtr;
  const double th = range * std::pow(q / static_cast<double>(s.vks), 1.0 / static_cast<double>(s.eps)) + s.thtr;
  return std::isfinite(th) ? th : static_cast<double>(s.thts);
}

double bc_slope(const Soil& s, double theta) {
  const double se = effective_saturation(s, theta);
  if (se < 1.0e-30) return 0.0;
  return static_cast<double>(s.eps) * static_cast<double>(s.vks) * inverse_range(s) *
         std::pow(se, static_cast<double>(s.eps) - 1.0);
}

// ------------------------------------------------------ tolerance and fill

RateTolerance uzf_rate_tolerance(int timeunit, int lengthunit) {
  RateTolerance r;
  double tday = 1.0;
  switch (timeunit) {
    case 1: tday = 1.1574074074074073e-5; break;
    case 2: tday = 6.944444444444445e-4; break;
    case 3: tday = 0.041666666666666664; break;
    case 5: tday = 365.0; break;
    default: break;
  }
  double lm = 1.0;
  switch (lengthunit) {
    case 1: lm = 3.2808398544653277; break;
    case 3: lm = 100.0; break;
    default: break;
  }
  r.time_undefined = timeunit == 0;
  r.length_undefined = lengthunit == 0;
  r.tol = 1.0e-9 * tday * lm;
  return r;
}

std::string uzf_rate_tolerance_warning(const RateTolerance& t) {
  std::string s;
  if (t.time_undefined)
    s += " ***WARNING*** TIME UNIT UNDEFINED: THE UNSATURATED-ZONE RATE TOLERANCE TAKES IT AS DAYS\n";
  if (t.length_undefined)
    s += " ***WARNING*** LENGTH UNIT UNDEFINED: THE UNSATURATED-ZONE RATE TOLERANCE TAKES IT AS METRES\n";
  return s;
}

void SGWF2UZF1FILL(int n, int v, std::span<int> a) {
  if (n <= 0) return;
  const auto m = std::min(static_cast<std::size_t>(n), a.size());
  std::fill_n(a.begin(), m, v);
}

// --------------------------------------------------------------- messages

OverflowText wave_overflow_text(const WaveStatus& st, int cell, int column, int row) {
  const char* head = "TOO MANY WAVES IN UNSAT CELL";
  const int n = st.count;
  auto et = [&](const char* branch) {
    return OverflowText{
        record("1X,A,3(1X,I0),1X,A", head, column, row, n,
               std::string("   PROGRAM TERMINATED IN TRANSPIRATION UZF - ") + branch),
        record("1X,A,3(1X,I0),1X,A", head, column, row, n,
               std::string("   PROGRAM TERMINATED IN UZFLOW-") + branch + "; INCREASE NSETS2")};
  };
  switch (st.fault) {
    case WaveFault::water_table_fell:
      return {record("1X,A,4(1X,I0),1X,A", "TOO MANY WAVES IN UNSAT CELL ", cell, n, column, row,
                     "  PROGRAM TERMINATED IN UZFLOW-1"),
              record("1X,A,4(1X,I0),1X,A,1X,A", head, cell, n, column, row, " PROGRAM TERMINATED IN UZFLOW-1;",
                     " INCREASE NSETS2")};
    case WaveFault::surface_wave:
      return {record("1X,A,4(1X,I0),1X,A", head, cell, n, column, row, "   PROGRAM TERMINATED IN UZFLOW-2"),
              record("1X,A,4(1X,I0),1X,A", head, cell, n, column, row,
                     "   PROGRAM TERMINATED IN UZFLOW-2; INCREASE NSETS2")};
    case WaveFault::trailing_slot:
      return {record("1X,A,2(1X,I0),1X,A", head, cell, n, "   PROGRAM TERMINATED IN TRAILWAVE2 UZF - 2"),
              record("1X,A,2(1X,I0),1X,A", head, cell, n, "   PROGRAM TERMINATED IN UZFLOW-2; INCREASE NSETS2")};
    case WaveFault::trailing_count:
      return {record("1X,A,2(1X,I0),1X,A", head, cell, n, "   PROGRAM TERMINATED IN UZFLOW-4"),
              record("1X,A,2(1X,I0),1X,A", head, cell, n, "   PROGRAM TERMINATED IN UZFLOW-4; INCREASE NSETS2")};
    case WaveFault::et_top: return et("3");
    case WaveFault::et_bottom: return et("4");
    case WaveFault::et_bottom_extwc: return et("5");
    case WaveFault::et_split: return et("6");
    case WaveFault::none: break;
  }
  return {};
}

void stop_wave_overflow(const WaveStatus& st, int cell, int column, int row) {
  const OverflowText t = wave_overflow_text(st, cell, column, row);
  // The screen record that says no more than the start of the listing
  // record (its words, however spaced) is not shown as well: the listing
  // record, with the room to give, stands once on the screen.
  const auto words = [](const std::string& text) {
    std::istringstream in(text);
    std::string all, w;
    while (in >> w) all += w + ' ';
    return all;
  };
  std::string screen = words(t.screen);
  if (!screen.empty()) screen.pop_back();  // its last word may go on in the listing record ("UZFLOW-2;")
  if (words(t.listing).rfind(screen, 0) != 0) show_on_screen(t.screen);
  show_error_text(units().listing(), with_stop_notes(t.listing + "\n"));
  USTOPMSG(" ");
}

// --------------------------------------------------------------- storage

double uzf_wave_store(const WaveColumn& w, double thtr) {
  const int n = w.count;
  double s = 0;
  for (int j = 1; j <= n; ++j) {
    const double next = j < n ? at(w.depth, j + 1) : 0.0;
    s += (at(w.theta, j) - thtr) * (at(w.depth, j) - next);
  }
  return s;
}

double uzf_water_above(const WaveColumn& w, double thtr, double c) {
  const int n = w.count;
  if (n < 1) return 0.0;
  // Below the bottom front lies the saturated zone: no water above THTR.
  if (at(w.depth, 1) < c) return uzf_wave_store(w, thtr);
  int j0 = 0;
  for (int j = 2; j <= n; ++j) {
    if (at(w.depth, j) < c) {
      j0 = j;
      break;
    }
  }
  if (j0 == 0) return (at(w.theta, n) - thtr) * c;
  double s = (at(w.theta, j0 - 1) - thtr) * (c - at(w.depth, j0));
  for (int k = j0; k < n; ++k) s += (at(w.theta, k) - thtr) * (at(w.depth, k) - at(w.depth, k + 1));
  return s + (at(w.theta, n) - thtr) * at(w.depth, n);
}

// ----------------------------------------------------------- trailing waves

WaveStatus TRAILWAVE2(WaveColumn& w, const Soil& soil, double& q, int ntrail, RoutingContext& ctx) {
  const Slots c{w};
  const int n = w.count;  // the new top slot, already counted
  const int nslot = w.slots();
  if (q < 1.0e-30) q = 0.0;
  ctx.bot_theta = c.TH(1);
  ctx.bot_flux = ctx.rech_flux = c.Q(1);
  const double thq = bc_theta(soil, q);
  const double thlast = c.TH(n - 1);
  if (thlast - thq <= 1.0e-6) {
    c.L(n) = 1;
    c.T(n) = 0;
    c.D(n) = 0.0;
    c.TH(n) = thq;
    c.Q(n) = bc_flux(soil, thlast);
    c.S(n) = bc_slope(soil, thlast);
    return {};
  }
  const int ntr = std::max(ntrail, 1);
  const int last = n + ntr - 1;
  // Every slot is checked before the first of them is written.
  if (last > nslot) return {WaveFault::trailing_slot, nslot + 1};
  if (last >= nslot) return {WaveFault::trailing_count, last};
  if (ntr == 1) {
    // One wave carries the whole fall: the surface content above it, and
    // the speed at which the drop of flux moves down with it.
    c.TH(n) = std::max(thq, soil.thtr + 1.0e-6);
    c.Q(n) = bc_flux(soil, c.TH(n));
    c.D(n) = 0.0;
    c.T(n) = 0;
    c.L(n) = 1;
    c.S(n) = (c.Q(n - 1) - c.Q(n)) / std::max(1.0e-15, thlast - c.TH(n));
    c.T(n + 1) = 0;
    return {};
  }
  float sum = 0.0f;
  for (int i = 1; i <= ntr; ++i) sum += static_cast<float>(i);
  const double steps = static_cast<double>(sum - 1.0f);
  const double dth = steps > 0 ? (thlast - thq) / steps : 0.0;  // one wave: no steps
  for (int i = 1; i <= ntr; ++i) {
    const int s = n + i - 1;
    double th = i == 1 ? c.TH(s - 1) - 1.0e-6 : c.TH(s - 1) - i * dth;
    th = std::max(th, soil.thtr + 1.0e-6);
    c.TH(s) = th;
    c.Q(s) = bc_flux(soil, th);
    c.D(s) = 0.0;
    c.T(s) = 0;
    c.L(s) = 0;
    c.S(s) = i == 1 ? bc_slope(soil, th) : 0.0;
  }
  c.L(n) = 1;
  c.T(n + 1) = ntr - 1;  // n + 1 <= last + 1 <= nslot
  w.count = last;
  return {};
}

// ----------------------------------------------------------------- advance

void uzf_wave_advance(WaveColumn& w, const Soil& soil, AdvanceState& st, double infiltration, double tol,
                      bool trailing_formed, double delt, double delta, WaveScratch& scratch,
                      RoutingContext& ctx) {
  const Slots c{w};
  int& n = w.count;
  assert(scratch.slots() >= w.slots());
  std::span<double> ct(scratch.chktime);
  std::span<int> flag(scratch.chkflag);
  auto CT = [&](int k) -> double& { return at(ct, k); };
  auto F = [&](int k) -> int& { return at(flag, k); };

  // A rise of the surface flux: the new top slot becomes a sharp front.
  if (!trailing_formed && delta > tol && n >= 2) {
    c.Q(n) = infiltration < 1.0e-30 ? 0.0 : infiltration;
    c.TH(n) = bc_theta(soil, c.Q(n));
    const double dth = c.TH(n) - c.TH(n - 1);
    c.S(n) = dth > tol / 10.0 ? (c.Q(n) - c.Q(n - 1)) / dth : 0.0;
    c.D(n) = 0.0;
    c.T(n) = 0;
    c.L(n) = 0;
  }
  ctx.rech_flux = c.Q(1);
  if (n <= 0) {
    st.all_arrived = true;
    return;
  }
  if (st.all_arrived) return;

  // Time for a front at depth d moving at v to reach one at d_below moving
  // at v_below.  A front that approaches one it already touches (or has
  // passed by round-off) meets it now, not never.
  auto meet_time = [](double d, double v, double d_below, double v_below) {
    const double dv = v_below - v;
    if (std::abs(dv) <= kF15) return kNever;
    const double t = (d - d_below) / dv;
    return dv < 0 && t < 1.0e-30 ? 1.0e-30 : t;
  };
  auto plain_time = [&](int k) { return meet_time(c.D(k), c.S(k), c.D(k - 1), c.S(k - 1)); };
  auto nudge = [&](int k, double th2, double q2) {
    if (std::abs(c.TH(k) - th2) < 1.0e-9) c.TH(k) = th2 - 1.0e-9;
    if (std::abs(c.Q(k) - q2) < kF15) c.Q(k) = q2 - 1.0e-15;
    return (c.Q(k) - q2) / (c.TH(k) - th2);
  };
  // Wave k-1 leaves: a set whose last trailing wave it was loses one.
  auto shrink = [&](int k) {
    for (int i = k - 1; i >= 1; --i) {
      if (c.T(i) > 0) {
        if (c.T(i) == k - i) {
          --c.T(i);
          return true;
        }
        return false;
      }
    }
    return false;
  };

  for (;;) {
    const double R = delt - st.t;
    std::fill_n(ct.begin(), n, 0.0);
    std::fill_n(flag.begin(), n, 0);

    // Catch-up times.  The wave after a trailing set catches the set's last
    // wave, which sits at f x D(lead) and moves at f x speed(lead).
    for (int k = 2; k <= n;) {
      if (k < n && c.L(k) == 1 && c.T(k + 1) > 0) {
        if (k > 2) CT(k) = plain_time(k);
        for (;;) {
          const int m = c.T(k + 1);
          int j = k + 1;
          if (k + m < n) {
            j = k + m + 1;
            const uzfan::FanFront tail = fan_front(c, soil, k, j - 1);
            CT(j) = meet_time(c.D(j), c.S(j), tail.depth, tail.speed);
          }
          // A lead right after the set heads the next set of the chain; its
          // time is the one against the set below, just computed.
          if (j < n && c.L(j) == 1 && c.T(j + 1) > 0) {
            k = j;
            continue;
          }
          k = j + 1;
          break;
        }
      } else {
        CT(k) = plain_time(k);
        ++k;
      }
    }
    for (int k = 2; k <= n; ++k)
      if (CT(k) < 1.0e-30) CT(k) = kNever;

    double X = kNever;
    if (n >= 2 && c.S(2) > 0) {
      X = (c.D(1) - c.D(2)) / std::max(1.0e-15, c.S(2));
      if (X < 0) X = 1.0e-12;
    }
    double Y = R;
    for (int k = n; k >= 3; --k) {
      if (Y >= CT(k)) {
        F(k) = 1;
        Y = CT(k);
      }
    }
    for (int k = 3; k <= n; ++k)
      if (CT(k) > Y) F(k) = 0;

    if (X < Y && st.t + X <= delt) {
      // Arrival of wave 2 at the water table: it becomes the bottom wave.
      const double dt = X;
      move_waves(c, soil, n, dt);
      ctx.bot_theta = c.TH(2);
      ctx.bot_flux = c.Q(2);
      const int m = n >= 3 ? c.T(3) : 0;
      c.shift_down(2, n);
      --n;
      // The trailing waves left are released: each is a jump down to the
      // wave below it and moves at the speed that carries that jump (a last
      // one too, which at the slope of its own content would stay near the
      // surface while the bottom went on delivering the old flux).
      if (m >= 1) {
        for (int i = 2; i <= std::min(m + 1, n); ++i) {
          c.T(i) = 0;
          c.L(i) = 1;
          c.S(i) = speed_over(soil, c.TH(i), c.TH(i - 1), kF15);
        }
      }
      c.L(1) = 0;
      c.S(1) = 0.0;
      st.recharge += dt * ctx.rech_flux;
      ctx.rech_flux = c.Q(1);
      st.t += dt;
    } else if (n > 2 && (Y < kF7 || Y < R)) {
      // Catch-up: each flagged wave absorbs the wave below it.  The flags
      // belong to the waves, so they follow them as the slots close up.
      const double dt = Y;
      move_waves(c, soil, n, dt);
      const int n0 = n;
      int removed = 0;
      for (int ko = 3; ko <= n0; ++ko) {
        if (F(ko) != 1) continue;
        const int k = ko - removed;
        if (k < 3 || k > n) continue;
        const double th2 = k == 3 ? ctx.bot_theta : c.TH(k - 2);
        const double q2 = k == 3 ? ctx.bot_flux : c.Q(k - 2);
        const int above = k + 1 <= n ? c.T(k + 1) : 0;
        if (c.L(k) == 1 && above < 1) {
          if (k + 1 <= n) c.T(k + 1) = 0;
          const double s = nudge(k, th2, q2);
          if (shrink(k) && c.TH(k) <= th2) {
            c.L(k) = 1;
            c.S(k) = bc_slope(soil, c.TH(k));
          } else {
            c.S(k) = s;
            c.L(k) = 0;
          }
        } else if (c.L(k) == 1) {
          // A lead with trailing waves: released when the wave it caught
          // was moving; a stationary wave only disappears.
          if (std::abs(c.S(k - 1)) > kF15) {
            for (int i = k + 1; i <= std::min(k + above, n); ++i) {
              c.L(i) = 1;
              c.T(i) = 0;
              c.S(i) = speed_over(soil, c.TH(i), c.TH(i - 1), kF15);
            }
            const double s = nudge(k, th2, q2);
            if (c.Q(k) - q2 < 0) {
              c.L(k) = 1;
              c.S(k) = bc_slope(soil, c.TH(k));
            } else {
              c.S(k) = s;
              c.L(k) = 0;
            }
          }
          shrink(k);
        } else {
          shrink(k);
          c.S(k) = nudge(k, th2, q2);
        }
        c.shift_down(k, n);
        --n;
        ++removed;
      }
      st.recharge += dt * ctx.rech_flux;
      st.t += dt;
    } else {
      move_waves(c, soil, n, R);
      st.recharge += R * ctx.rech_flux;
      st.t = delt;
    }
    if (n == 1) {
      st.all_arrived = true;
      return;
    }
    if (delt - st.t <= 1.0e-6) return;
  }
}

// ---------------------------------------------------------------------- ET

EtResult uzf_unsat_et(WaveColumn& w, const Soil& soil, const EtInput& in, WaveScratch& scratch) {
  EtResult r;
  r.extwc = in.extwc;
  if (in.per_depth * in.delt <= 1.0e-10) return r;
  const Slots c{w};
  int& n = w.count;
  const int nslot = w.slots();
  const double thtr = soil.thtr;
  scratch.saved.copy_from(w);
  if (r.extwc < thtr + 1.0e-5) r.extwc = static_cast<float>(thtr + 1.0e-5);
  const double thx = static_cast<double>(static_cast<float>(r.extwc - thtr)) + thtr;
  const double E = in.per_depth * in.delt;
  const double z = in.ext_depth;
  const double s0 = total_water(c, n);
  auto lower = [&](double th) { return th - E > thx ? th - E : (th > thx ? thx : th); };
  auto K = [&](double th) { return bc_flux(soil, th); };

  int start = 0;  // first wave of the lowering, 0 for none
  if (n == 1) {
    if (z >= c.D(1)) {
      const double t = lower(c.TH(1));
      if (t != c.TH(1)) {
        c.TH(1) = t;
        c.Q(1) = K(t);
      }
    } else if (E > 1.0e-30 && thx < c.TH(1)) {
      const bool by_demand = c.TH(1) - E > thx;
      if (2 > nslot) {
        r.status = {by_demand ? WaveFault::et_bottom : WaveFault::et_bottom_extwc, 2};
        return r;
      }
      c.TH(2) = by_demand ? c.TH(1) - E : thx;
      c.Q(2) = K(c.TH(2));
      c.D(2) = z;
      c.S(2) = (c.Q(1) - c.Q(2)) / std::max(1.0e-15, c.TH(1) - c.TH(2));
      c.T(2) = 0;
      c.L(2) = 1;
      n = 2;
    }
  } else if (z < c.D(n)) {
    const double tc = lower(c.TH(n));
    if (tc != c.TH(n) && c.TH(n) - tc > 1.0e-30) {
      if (n + 1 > nslot) {
        r.status = {WaveFault::et_top, n + 1};
        return r;
      }
      c.TH(n + 1) = tc;
      c.Q(n + 1) = K(tc);
      c.D(n + 1) = z;
      c.S(n + 1) = (c.Q(n) - c.Q(n + 1)) / std::max(1.0e-15, c.TH(n) - tc);
      c.T(n + 1) = 0;
      c.L(n + 1) = 1;
      ++n;
    }
  } else if (z >= c.D(1)) {
    start = 1;
  } else {
    // The root zone ends inside the interval of wave m.
    int m = 1;
    for (int j = 1; j < n; ++j) {
      if (c.D(j) > z && z >= c.D(j + 1)) {
        m = j;
        break;
      }
    }
    if (c.TH(m) > thx) {
      int set2 = 0, count = 0;  // second wave and trailing count of the set holding m
      for (int i = m; i >= 1; --i) {
        if (c.T(i) > 0) {
          if (m < i + c.T(i) - 1) {
            set2 = i;
            count = c.T(i);
          }
          break;
        }
      }
      int s = m;
      if (std::abs(c.D(m) - z) > 1.0e-5) {
        if (n + 1 > nslot) {
          r.status = {WaveFault::et_split, n + 1};
          return r;
        }
        c.shift_up(m, n);
        ++n;
        c.D(m + 1) = z;
        c.T(m + 1) = 0;  // the copy is a new front, not the start of a set
        s = m + 1;
        if (set2 > 0) {
          // The content at z inside the fan: the fan rule read backwards.
          const int h = set2 - 1;
          double th = c.TH(m);
          if (std::abs(static_cast<double>(soil.eps) - 1.0) > 1.0e-6) {
            const double ratio = z / std::max(1.0e-9, c.D(h));
            th = (c.TH(h) - thtr) * std::pow(ratio, 1.0 / (static_cast<double>(soil.eps) - 1.0)) + thtr;
            if (!std::isfinite(th)) th = c.TH(m);
            th = std::clamp(th, thtr, std::max(thtr, c.TH(h)));
          }
          c.TH(m + 1) = th;
          c.Q(m + 1) = K(th);
          c.S(m + 1) = bc_slope(soil, th);
        }
      }
      if (set2 > 0) {
        c.T(set2) = std::max(0, s - set2);
        for (int j = s + 1; j <= std::min(set2 + count, n); ++j) {
          c.L(j) = 1;
          c.T(j) = 0;
          c.S(j) = speed_over(soil, c.TH(j), c.TH(j - 1), 1.0e-6);
        }
      }
      start = s;
    } else {
      for (int j = m + 1; j <= n; ++j) {
        if (c.TH(j) > thx) {
          start = j;
          break;
        }
      }
    }
  }

  // Lowering from the start slot up.
  auto lead_speed = [&](int k) {
    return c.TH(k - 1) - c.TH(k) <= 1.0e-6 ? bc_slope(soil, c.TH(k)) : speed_over(soil, c.TH(k), c.TH(k - 1), 1.0e-15);
  };
  for (int k = start; start > 0 && k <= n;) {
    if (k + 1 <= n && c.T(k + 1) > 0) {
      const int last = std::min(k + c.T(k + 1), n);
      for (int j = k; j <= last; ++j) {
        c.TH(j) = lower(c.TH(j));
        c.Q(j) = K(c.TH(j));
        c.L(j) = 1;
        c.T(j) = 0;
        if (j == k || j == 1 || std::abs(c.TH(j) - c.TH(j - 1)) < 1.0e-6)
          c.S(j) = bc_slope(soil, c.TH(j));
        else
          c.S(j) = speed_over(soil, c.TH(j), c.TH(j - 1), 1.0e-15);
      }
      k = last + 1;
    } else if (c.TH(k) > thx) {
      c.TH(k) = lower(c.TH(k));
      c.Q(k) = K(c.TH(k));
      if (k == 1) {
        c.T(1) = 0;
        c.L(1) = 0;
      } else if (c.TH(k - 1) < c.TH(k)) {
        c.S(k) = (c.Q(k) - c.Q(k - 1)) / std::max(1.0e-15, c.TH(k) - c.TH(k - 1));
        c.T(k) = 0;
        c.L(k) = 0;
      } else {
        c.L(k) = 1;
        c.T(k) = 0;
        c.S(k) = lead_speed(k);
      }
      ++k;
    } else {
      if (c.L(k) == 1 && k > 1) c.S(k) = lead_speed(k);
      ++k;
    }
  }

  // Clean-up: neighbours outside every set that agree within 1.0E-6 merge.
  int set_end = 0;
  for (int k = 1; k < n;) {
    if (c.T(k) > 0) set_end = std::max(set_end, k + c.T(k) - 1);
    const bool in_set = k <= set_end || c.T(k + 1) > 0;
    if (!in_set && std::abs(c.TH(k) - c.TH(k + 1)) < 1.0e-6 && (k + 2 > n || c.T(k + 2) == 0)) {
      c.shift_down(k + 2, n);
      --n;
      continue;
    }
    ++k;
  }

  const double removed = s0 - total_water(c, n);
  if (removed < 0) {
    scratch.saved.copy_to(w);
    r.removed = 0.0;
  } else {
    r.removed = removed;
  }

  if (in.layers && in.layer_et.base) {
    const LayerColumn& lay = *in.layers;
    const LayerValues<double>& et = in.layer_et;
    if (r.removed <= 1.0e-15) {
      for (int k = lay.first; k <= et.nlay; ++k) et(k) = 0.0;
    } else {
      const WaveColumn before = scratch.saved.view();
      const double tz = lay.top - lay.wt_elev;
      double depth = 0, prev = 0;
      for (int k = lay.first; k <= et.nlay; ++k) {
        const double thick = k == lay.first ? lay.top - lay.bottom(k) : double(lay.bottom(k - 1)) - lay.bottom(k);
        if (thick > kF15 && depth < tz) {
          depth = std::min(tz, depth + thick);
          const double v = (uzf_water_above(before, thtr, depth) - uzf_water_above(before, thtr, prev)) -
                           (uzf_water_above(w, thtr, depth) - uzf_water_above(w, thtr, prev));
          et(k) = v < 1.0e-15 ? 0.0 : v;
          prev = depth;
        }
      }
    }
  }
  return r;
}

// ------------------------------------------------------------ layer split

int SGWF2UZF1LAYSTOR(const WaveColumn& w, double thtr, const LayerColumn& lay, LayerValues<double> stored,
                     LayerValues<double> et, float inflow, double delt, bool no_rate, bool active,
                     const LayerSplitOut& out) {
  const int first = lay.first;
  const int nlay = stored.nlay;
  auto flux = [&](int k) -> double& { return at(out.flux, k); };  // entry k: top of layer k
  auto theta = [&](int k) -> double& { return at(out.theta, k); };
  auto rate = [&](int k) -> double& { return at(out.storage, k); };
  if (first >= 1 && first <= nlay + 1) flux(first) = inflow;
  if (nlay < first || !active) return 0;
  const bool rates = !no_rate && delt > 0;
  const double tz = lay.top - lay.wt_elev;
  double c = 0, wp = 0;
  bool reached = false;  // a layer above holds the water table
  int deepest = 0;
  auto zero = [&](int k) {
    stored(k) = 0.0;
    theta(k) = 0.0;
    rate(k) = 0.0;
    flux(k) = 0.0;
    et(k) = 0.0;
  };
  for (int k = first; k <= nlay; ++k) {
    double thick = k == first ? lay.top - lay.bottom(k) : double(lay.bottom(k - 1)) - lay.bottom(k);
    if (thick <= kF15) {
      zero(k);
      flux(k + 1) = inflow;
      continue;
    }
    // Below the layer that holds the water table: unchanged.
    if (reached || c - tz >= kF15) continue;
    c += thick;
    if (c >= tz) {
      thick += tz - c;
      c = tz;
      reached = true;
      if (thick <= kF15) {
        zero(k);
        continue;
      }
    }
    const double wc = uzf_water_above(w, thtr, c);
    const double dw = wc - wp;
    if (!rates) {
      rate(k) = 0.0;
      flux(k + 1) = flux(k);
    } else {
      const double r = (dw - stored(k)) / delt;
      rate(k) = -r;
      flux(k + 1) = std::max(0.0, flux(k) - r - et(k) / delt);
    }
    stored(k) = dw;
    theta(k) = dw / thick + thtr;
    wp = wc;
    deepest = k;
  }
  return deepest;
}

// ------------------------------------------------------------------ UZFLOW

UzflowResult UZFLOW(WaveColumn& w, const Soil& soil, const UzflowInput& in, WaveScratch& scratch,
                    RoutingContext& ctx) {
  UzflowResult r;
  r.infiltration = in.infiltration;
  r.extwc = in.extwc;
  const Slots c{w};
  int& nw = w.count;
  const int nslot = w.slots();
  const double tol = in.tol;
  const double thtr = soil.thtr;
  assert(nw >= 1 && nw <= nslot);
  r.top_flux = c.Q(nw);
  const double G = in.wt_depth, H = in.prev_depth;

  const bool rose = G - H < -tol;
  if (!rose && G - H > tol) {
    if (std::abs(c.TH(1) - thtr) > 1.0e-6) {
      // A new bottom wave at the residual content under the old one.
      if (nw + 1 >= nslot) {
        r.status = {WaveFault::water_table_fell, nw + 1};
        return r;
      }
      c.shift_up(1, nw);
      c.S(2) = c.TH(2) > thtr ? c.Q(2) / (c.TH(2) - thtr) : 0.0;
      c.D(1) = G;
      c.TH(1) = thtr;
      c.Q(1) = 0.0;
      c.S(1) = 0.0;
      c.L(1) = 0;
      c.T(1) = 0;
      ++nw;
    } else {
      c.D(1) = G;
    }
  }
  ctx.bot_theta = c.TH(1);
  ctx.bot_flux = c.Q(1);

  const double delta = r.infiltration - c.Q(nw);
  bool advance = true;
  if (std::abs(delta) > tol) {
    if (nw + 1 >= nslot) {
      r.status = {WaveFault::surface_wave, nw + 1};
      return r;
    }
    ++nw;
  } else if (nw == 1) {
    r.recharge = in.delt * c.Q(1);
    advance = false;
  }
  if (advance && nw > 1) {
    bool trailing = false;
    if (delta < -tol) {
      const WaveStatus st = TRAILWAVE2(w, soil, r.infiltration, in.ntrail, ctx);
      if (!st.ok()) {
        r.status = st;
        return r;
      }
      trailing = true;
    }
    AdvanceState a;
    uzf_wave_advance(w, soil, a, r.infiltration, tol, trailing, in.delt, delta, scratch, ctx);
    r.recharge = a.recharge;
    if (a.all_arrived && a.t < in.delt) r.recharge += (in.delt - a.t) * c.Q(1);
  }

  if (rose) {
    // The water between the new water table and the bottom joins the
    // saturated zone; the waves themselves stay as they are.
    int m = 1;
    if (nw >= 2 && c.D(2) > G) {
      for (int j = 2; j <= nw; ++j) {
        if (c.D(j) >= G) {
          m = j;
          const double next = j < nw ? c.D(j + 1) : 0.0;
          if (G > next) break;
        }
      }
    }
    double v = 0;
    if (m == 1) {
      v = (c.D(1) - G) * (c.TH(1) - thtr);
    } else {
      for (int k = 1; k < m; ++k) v += (c.D(k) - c.D(k + 1)) * (c.TH(k) - thtr);
      v += (c.D(m) - G) * (c.TH(m) - thtr);
    }
    double sum = r.recharge + v;
    if (sum < 1.0e-30) sum = 0.0;
    r.rise_release = sum - r.recharge;
    r.recharge = sum;
  }

  if (in.unsat_et) {
    EtInput e;
    e.delt = in.delt;
    e.per_depth = in.et_per_depth;
    e.extwc = r.extwc;
    e.ext_depth = in.ext_depth;
    e.layers = in.layers;
    e.layer_et = in.layer_et;
    const EtResult er = uzf_unsat_et(w, soil, e, scratch);
    r.extwc = er.extwc;
    if (!er.status.ok()) {
      r.status = er.status;
      return r;
    }
    r.uz_et = er.removed;
  }
  return r;
}

// ------------------------------------------------------- water-table cases

StepResult uzf_subroute(WaveColumn& w, const Soil& soil, const SubrouteInput& in, WaveScratch& scratch,
                        RoutingContext& ctx) {
  StepResult r;
  UzflowInput a = in.route;
  for (int s = 1; s <= std::max(in.nsubsteps, 1); ++s) {
    const UzflowResult u = UZFLOW(w, soil, a, scratch, ctx);
    if (!u.status.ok()) {
      r.status = u.status;
      return r;
    }
    r.recharge += u.recharge;
    r.uz_et += u.uz_et;
    r.rise_release += u.rise_release;
    a.infiltration = u.infiltration;
    a.extwc = u.extwc;
    a.prev_depth = a.wt_depth;  // only the first sub-step sees the move
  }
  r.infiltration = a.infiltration;
  r.extwc = a.extwc;
  r.storage = uzf_wave_store(w, soil.thtr);
  return r;
}

StepResult uzf_rise_to_surface(WaveColumn& w, const Soil& soil, SubrouteInput in, WaveScratch& scratch,
                               RoutingContext& ctx) {
  const Slots c{w};
  in.route.wt_depth = 0.0;
  in.route.prev_depth = std::max(0.0, c.D(1));
  StepResult r = uzf_subroute(w, soil, in, scratch, ctx);
  if (!r.status.ok()) return r;
  // All the water left in the profile joins the saturated zone, whatever
  // moved or was taken after the first sub-step measured it.
  r.recharge += r.storage - r.rise_release;
  r.rise_release = r.storage;
  for (int k = 1; k <= w.slots(); ++k) {
    c.D(k) = 0.0;
    c.TH(k) = soil.thtr;
    c.Q(k) = 0.0;
    c.S(k) = 0.0;
    c.T(k) = 0;
    c.L(k) = 0;
  }
  w.count = 1;
  r.storage = 0.0;
  return r;
}

StepResult uzf_below_surface(WaveColumn& w, const Soil& soil, SubrouteInput in, const WaterTableMove& wt,
                             WaveScratch& scratch, RoutingContext& ctx) {
  const Slots c{w};
  in.route.wt_depth = std::max(0.0, wt.elsurf - wt.hwt_new);
  in.route.prev_depth = std::max(0.0, wt.elsurf - wt.hwt_old);
  StepResult r = uzf_subroute(w, soil, in, scratch, ctx);
  if (!r.status.ok()) return r;
  if (wt.hwt_old < wt.hwt_new) {
    int k = 0;
    for (int j = 2; j <= w.count; ++j)
      if (wt.elsurf - c.D(j) <= wt.hwt_new) k = j;
    const double before = uzf_wave_store(w, soil.thtr);
    if (k == 0)
      c.D(1) = wt.elsurf - wt.hwt_new;
    else
      SGWF2UZF1WTRISE(w, soil, k, wt.hwt_new - wt.hwt_old, scratch);
    const double after = uzf_wave_store(w, soil.thtr);
    // The recharge of the rise is the water the cut took away.
    r.recharge += (before - after) - r.rise_release;
    r.rise_release = before - after;
    r.storage = std::max(after, 0.0);
  } else {
    r.storage = uzf_wave_store(w, soil.thtr);
    c.D(1) = wt.elsurf - wt.hwt_new;
  }
  return r;
}

StepResult uzf_fall_below_surface(WaveColumn& w, const Soil& soil, SubrouteInput in, const WaterTableMove& wt,
                                  WaveScratch& scratch, RoutingContext& ctx, bool& started) {
  const Slots c{w};
  c.D(1) = 0.0;
  c.TH(1) = soil.thtr;
  c.Q(1) = 0.0;
  c.S(1) = 0.0;
  w.count = 1;
  in.route.wt_depth = std::max(0.0, wt.elsurf - wt.hwt_new);
  in.route.prev_depth = 0.0;
  StepResult r = uzf_subroute(w, soil, in, scratch, ctx);
  started = false;
  if (!r.status.ok()) return r;
  started = soil.thtr < c.TH(1) || w.count >= 2 || r.infiltration > 0;
  r.storage = started ? uzf_wave_store(w, soil.thtr) : 0.0;
  c.D(1) = wt.elsurf - wt.hwt_new;
  return r;
}

void SGWF2UZF1WTRISE(WaveColumn& w, const Soil& soil, int k, double rise, WaveScratch& scratch) {
  const Slots c{w};
  const int n = w.count;
  assert(k >= 2 && k <= n);
  std::span<int> t2(scratch.trail2);
  for (int j = 1; j <= n; ++j) at(t2, j) = c.T(j);
  const int count = n - k + 1;
  w.count = count;
  c.D(1) -= rise;
  c.TH(1) = c.TH(k);
  c.Q(1) = c.Q(k);
  c.S(1) = 0.0;
  c.T(1) = 0;
  c.L(1) = 0;
  for (int j = k + 1; j <= n; ++j) c.copy(j - k + 1, j);

  // f(theta): the normalised content to the power EPS, in single precision.
  auto f = [&](double th) {
    const float v = static_cast<float>(std::pow(effective_saturation(soil, th), static_cast<double>(soil.eps)));
    return v < 1.0e-15f ? 0.0f : v;
  };
  auto speed = [&](int m) {
    const double a = c.TH(m - 1), b = c.TH(m);
    if (std::abs(b - a) < 1.0e-15) return bc_slope(soil, b);
    const float num = (f(a) - f(b)) * soil.vks;
    return static_cast<double>(num) / (a - b);
  };
  // Sets cut by the new bottom, or resting on it, break up into leads.
  for (int j = 1; j <= std::min(k + 1, n); ++j) {
    const int tj = at(t2, j);
    int last = 0;
    if (j == k + 1 && tj >= 1)
      last = 1 + tj;  // the lead went under: every trailing wave is released
    else if (j == k && tj >= 2)
      last = tj;
    else if (j < k && k - j + 1 < tj)
      last = j + tj - k;
    for (int m = 2; m <= std::min(last, count); ++m) {
      c.L(m) = 1;
      c.T(m) = 0;
      c.S(m) = speed(m);
    }
  }
}

}  // namespace pel::uzf
