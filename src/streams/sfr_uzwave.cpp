// Kinematic-wave routing of one unsaturated column beneath a stream reach:
// a rise of infiltration starts a wetting front at the streambed, a fall a
// drying front of trailing waves that follow their leading wave by the fan
// rule of uz_fan.h (UZF's); fronts overtake one another and arrive at the
// water table, which delivers the flux of the deepest wave.
#include "streams/sfr_uzwave.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "basic/global.h"
#include "streams/uz_fan.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel::sfruz {
namespace {

constexpr double kZero = 1.0e-30;
constexpr double kNever = 1.0e30;

}  // namespace

double Soil::se(double th) const {
  const double r = ths - thr > 0.0 ? (th - thr) / (ths - thr) : 0.0;
  return r < kZero ? 0.0 : r;
}
double Soil::flux(double th) const { return kv * std::pow(se(th), eps); }
double Soil::content(double q) const {
  if (!(kv > 0.0) || q <= 0.0) return thr;
  return thr + (ths - thr) * std::pow(q / kv, 1.0 / eps);
}
double Soil::celerity(double th) const {
  if (!(ths - thr > 0.0)) return 0.0;
  const double s = se(th);
  if (s <= 0.0 && eps < 1.0) return 0.0;
  return eps * kv / (ths - thr) * std::pow(s, eps - 1.0);
}

double column_storage(const Column& c, const Soil& soil) {
  double s = 0.0;
  for (int i = 1; i <= c.n; ++i) {
    const double top = i < c.n ? c.d(i + 1) : 0.0;
    s += std::max(c.d(i) - top, 0.0) * (c.th(i) - soil.thr);
  }
  return s;
}

namespace {

// The soil's conductivity as the fan rule of a drying front takes it.
struct Conductivity {
  const Soil& s;
  double flux(double th) const { return s.flux(th); }
  double slope(double th) const { return s.celerity(th); }
};

// One column's routing state through a step.
struct Router {
  Column& c;
  const Soil& s;
  double thb = 0.0, qb = 0.0;  // bottom state
  std::vector<int>& leader;    // leader of each member of a trailing set, 0 otherwise

  // The leaders of the trailing sets: members L+1 .. L+nt(L+1) follow L.
  void find_sets() {
    leader.assign(static_cast<std::size_t>(c.n) + 2, 0);
    for (int l = 1; l < c.n; ++l)
      if (c.lf(l) == 1 && c.nt(l + 1) > 0)
        for (int k = l + 1; k <= std::min(c.n, l + c.nt(l + 1)); ++k) leader[static_cast<std::size_t>(k)] = l;
  }
  int lead_of(int i) const { return i >= 1 && i <= c.n ? leader[static_cast<std::size_t>(i)] : 0; }
  // Where member i of the set led by l lies and how fast it moves, by the
  // fan rule of uz_fan.h; a lead at the residual content holds its members
  // at the streambed.
  uzfan::FanFront member(int l, int i) const {
    if (c.th(l) - s.thr <= 1.0e-15) return {};
    return uzfan::fan_front(Conductivity{s}, c.th(i), c.th(i - 1), c.th(l), c.d(l), c.v(l));
  }
  void move(double dt) {
    for (int i = 1; i <= c.n; ++i)
      if (lead_of(i) == 0) c.d(i) += c.v(i) * dt;
    for (int i = 2; i <= c.n; ++i) {
      const int l = lead_of(i);
      if (l == 0 || c.th(l) - s.thr <= 1.0e-15) continue;
      c.d(i) = member(l, i).depth;
    }
  }
  // Releasing the set of leader l: every member leads its own front, a
  // jump down to the wave below it moving at the speed that carries the
  // jump (the last member of a set whose lead arrived too).
  void release(int l) {
    if (l + 1 > c.n) return;
    const int m = c.nt(l + 1);
    for (int k = l + 1; k <= std::min(c.n, l + m); ++k) {
      c.lf(k) = 1;
      c.nt(k) = 0;
      const double dth = c.th(k - 1) - c.th(k);
      if (std::abs(dth) >= 1.0e-15)
        c.v(k) = (static_cast<double>(static_cast<float>(s.flux(c.th(k - 1)))) -
                  static_cast<float>(s.flux(c.th(k)))) /
                 dth;
      else
        c.v(k) = s.celerity(c.th(k));
    }
  }
  void remove(int i) {
    for (int k = i; k < c.n; ++k) c.copy_slot(k, c, k + 1);
    --c.n;
  }
  // Wave i has overtaken wave i - 1.
  void overtake(int i) {
    double thb_i = i == 3 ? thb : c.th(i - 2);
    double qb_i = i == 3 ? qb : c.q(i - 2);
    if (std::abs(static_cast<float>(c.th(i) - thb_i)) < 1.0e-9f) c.th(i) = thb_i - 1.0e-9;
    if (std::abs(static_cast<float>(c.q(i) - qb_i)) < 1.0e-15f) c.q(i) = qb_i - 1.0e-15;
    const double dth = c.th(i) - thb_i, dq = c.q(i) - qb_i;
    bool last_member = false;
    for (int p = i - 1; p >= 1; --p)
      if (c.nt(p) > 0) {
        if (c.nt(p) == i - p) {
          --c.nt(p);
          last_member = true;
        }
        break;
      }
    const double front = dth != 0.0 ? dq / dth : 0.0;
    const bool has_set = i + 1 <= c.n && c.nt(i + 1) > 0;
    if (c.lf(i) == 0) {
      c.v(i) = front;
    } else if (!has_set) {
      if (last_member && c.th(i) <= thb_i) {
        c.v(i) = s.celerity(c.th(i));
      } else {
        c.v(i) = front;
        c.lf(i) = 0;
      }
    } else {
      if (std::abs(c.v(i - 1)) > 1.0e-15) release(i);
      if (dq >= 0.0) {
        c.v(i) = front;
        c.lf(i) = 0;
      } else {
        c.v(i) = s.celerity(c.th(i));
        c.lf(i) = 1;
      }
    }
    remove(i - 1);
  }

  // The routing through the step; returns whether it ended with one wave.
  bool route(double dt, double qin, double qs, bool made, double tau, double& t, double& r) {
    if (!made && qin - qs > tau) {
      const double q = qin < kZero ? 0.0 : qin;
      const double th = s.content(q);
      const int n = c.n;
      if (n >= 2 && th - c.th(n - 1) > 1.0e-7) {
        c.q(n) = q;
        c.th(n) = th;
        c.v(n) = (q - c.q(n - 1)) / (th - c.th(n - 1));
        c.d(n) = 0.0;
        c.nt(n) = 0;
        c.lf(n) = 0;
      } else {
        --c.n;
      }
    }
    if (c.n <= 0) return true;
    double qbot = c.q(1);
    // Reused between calls: the lists keep their capacity, so a column
    // routed again allocates nothing.
    thread_local std::vector<double> T;
    while (true) {
      find_sets();
      const int n = c.n;
      T.assign(static_cast<std::size_t>(n) + 1, kNever);
      for (int i = 2; i <= n; ++i) {
        if (lead_of(i) != 0) continue;
        if (c.lf(i) == 1 && i < 3) continue;
        double dlow = c.d(i - 1), vlow = c.v(i - 1);
        const int l = lead_of(i - 1);
        if (l != 0) {
          // the wave after a set catches the set's last member
          const uzfan::FanFront tail = member(l, i - 1);
          dlow = tail.depth;
          vlow = tail.speed;
        }
        double ti = std::abs(vlow - c.v(i)) <= 1.0e-15 ? kNever : (c.d(i) - dlow) / (vlow - c.v(i));
        if (ti < kZero) ti = kNever;
        T[static_cast<std::size_t>(i)] = ti;
      }
      double twt = kNever;
      if (n >= 2) {
        twt = c.v(2) > kZero ? (c.d(1) - c.d(2)) / c.v(2) : (c.d(1) - c.d(2) <= 0.0 ? 0.0 : kNever);
        if (twt <= 0.0) twt = 1.0e-12;
      }
      const double left = dt - t;
      double tm = left;
      for (int i = 3; i <= n; ++i) tm = std::min(tm, T[static_cast<std::size_t>(i)]);
      bool ended_one = false;
      auto finish = [&] {
        move(left);
        r += left * qbot;
        t = dt;
      };
      if (tm <= twt) {
        if ((tm >= left && tm >= 1.0e-7) || n < 3) {
          finish();
        } else {
          move(tm);
          int removed = 0;
          for (int i = 3; i <= n; ++i) {
            if (T[static_cast<std::size_t>(i)] != tm) continue;
            const int cur = i - removed;
            if (cur > c.n || lead_of(cur) != 0) continue;
            overtake(cur);
            ++removed;
            find_sets();
          }
          r += tm * qbot;
          t += tm;
        }
      } else if (t + twt > dt) {
        finish();
      } else {
        move(twt);
        thb = c.th(2);
        qb = c.q(2);
        if (c.lf(2) == 1 && c.n >= 3 && c.nt(3) > 0) release(2);
        remove(1);
        c.v(1) = 0.0;
        c.lf(1) = 0;
        r += twt * qbot;
        qbot = c.q(1);
        t += twt;
      }
      if (c.n <= 1) ended_one = true;
      if (ended_one) return true;
      if (static_cast<float>(dt - t) <= 1.0e-7f) return false;
    }
  }
};

// The new waves of a drying front at slots n_old + 1 onwards.
Overflow trail_wave(Column& c, const Soil& s, int n_old, double qin) {
  if (qin < kZero) qin = 0.0;
  const double thnew = s.content(qin);
  const double thold = c.th(n_old);
  const double f = thold - thnew;
  if (f <= 1.0e-6 || s.ntrail <= 1) {
    const int k = n_old + 1;
    if (k > c.cap) return Overflow::Trailwave;
    c.th(k) = f <= 1.0e-6 ? thold : std::max(thnew, s.thr + 1.0e-6);
    c.d(k) = 0.0;
    c.nt(k) = 0;
    c.lf(k) = 1;
    c.q(k) = s.flux(c.th(k));
    // One wave carries the whole fall as a sharp front, at the speed that
    // carries its jump of flux (no jump: the speed of its content).
    c.v(k) = uzfan::jump_speed(Conductivity{s}, c.th(k), thold, uzfan::kFanNear);
    c.n = k;
    return Overflow::None;
  }
  const int m = s.ntrail;
  const float sum = static_cast<float>(m) * static_cast<float>(m + 1) / 2.0f;
  const double dth = f / (static_cast<double>(sum) - 1.0);
  double th = thold;
  for (int k = 1; k <= m; ++k) {
    const int slot = n_old + k;
    if (slot > c.cap) return Overflow::Trailwave;
    th = k == 1 ? thold - 1.0e-8 : th - k * dth;
    th = std::max(th, s.thr + 1.0e-6);
    c.th(slot) = th;
    c.d(slot) = 0.0;
    c.q(slot) = s.flux(th);
    c.nt(slot) = 0;
    c.lf(slot) = 0;
    c.v(slot) = k == 1 ? s.celerity(th) : 0.0;
  }
  c.lf(n_old + 1) = 1;
  c.nt(n_old + 2) = m - 1;
  c.n = n_old + m;
  return Overflow::None;
}

}  // namespace

FlowResult SGWF2SFR7UZFLOW(Column& c, const Soil& soil, double qin, double dn, double do_, double dt) {
  FlowResult res;
  const double tau = std::max(1.0e-8, 1.0e-12 / dt);
  res.qs = c.q(c.n);
  thread_local std::vector<int> leaders;
  Router rt{c, soil, 0.0, 0.0, leaders};
  const bool risen = dn - do_ < -tau;
  const double dnew = dn;
  if (risen) dn = do_;
  if (!risen && dn - do_ > tau) {
    if (std::abs(static_cast<float>(c.th(1) - soil.thr)) < 1.0e-6f) {
      c.d(1) = dn;
    } else {
      if (c.n + 1 > c.cap) {
        res.overflow = Overflow::Uzflow1;
        res.count = c.n + 1;
        return res;
      }
      for (int k = c.n; k >= 1; --k) {
        c.d(k + 1) = c.d(k);
        c.th(k + 1) = c.th(k);
        c.q(k + 1) = c.q(k);
        c.v(k + 1) = c.v(k);
        c.nt(k + 1) = c.nt(k);
        c.lf(k + 1) = c.lf(k);
      }
      c.th(1) = soil.thr;
      c.q(1) = 0.0;
      c.v(1) = 0.0;
      c.d(1) = dn;
      c.lf(1) = 0;
      c.nt(1) = 0;
      c.v(2) = c.th(2) > soil.thr ? c.q(2) / (c.th(2) - soil.thr) : 0.0;
      ++c.n;
    }
    rt.thb = soil.thr;
    rt.qb = 0.0;
  } else {
    rt.thb = c.th(1);
    rt.qb = c.q(1);
  }
  double r = 0.0, t = 0.0;
  const double dq = qin - c.q(c.n);
  bool route = true, made = false;
  if (std::abs(dq) <= tau && c.n == 1) {
    r = dt * c.q(1);
    route = false;
  } else if (std::abs(dq) > tau) {
    const int n_old = c.n;
    if (n_old + 1 > c.cap) {
      res.overflow = Overflow::Uzflow2;
      res.count = n_old + 1;
      return res;
    }
    if (dq > tau) {
      c.n = n_old + 1;
    } else {
      const Overflow o = trail_wave(c, soil, n_old, qin);
      if (o != Overflow::None) {
        c.n = n_old;
        res.overflow = o;
        res.count = n_old + soil.ntrail;
        return res;
      }
      made = true;
    }
  }
  if (route) {
    if (rt.route(dt, qin, res.qs, made, tau, t, r) && c.n >= 1) r += (dt - t) * c.q(1);
  }
  if (risen) {
    // The water above the residual content between the two water tables
    // reaches the aquifer now.
    double add = 0.0;
    int k = 1;
    while (k + 1 <= c.n && c.d(k + 1) >= dnew) {
      add += (c.d(k) - c.d(k + 1)) * (c.th(k) - soil.thr);
      ++k;
    }
    add += (c.d(k) - dnew) * (c.th(k) - soil.thr);
    r += add;
    c.d(1) = dnew;
    if (r < kZero) r = 0.0;
  }
  res.delivered = std::max(r, 0.0);
  return res;
}

void sfr_uz_overflow_stop(Overflow o, int reach, int count) {
  const char* text = o == Overflow::Trailwave ? "TOO MANY WAVES IN UNSAT CELL" : "TOO MANY WAVES IN STREAM CELL";
  const char* tag = o == Overflow::Uzflow1     ? "UZFLOW-1"
                    : o == Overflow::Uzflow2   ? "UZFLOW-2"
                    : o == Overflow::Trailwave ? "TRAILWAVE SFR2"
                                               : "UZFLOW-4";
  // One text on the screen and in the listing: where standard output and
  // standard error are one screen, the record stands there once.
  const std::string head = fstr("1X,A,2(1X,I10)", text, reach, count);
  show_error_text(grid_listing(),
                  with_stop_notes(head + "   PROGRAM TERMINATED IN " + tag + "; INCREASE NSFRSETS\n"));
  USTOPMSG(" ");
}

float SGWF2SFR7SEEPLIM(const SeepInput& in) {
  const double wl = in.width * in.length;
  const double g = static_cast<double>(static_cast<float>(in.ks * (in.depth / in.thick + 1.0))) * wl;
  const double u = static_cast<float>(in.kv * in.area);
  double q = std::min(u, g);
  if (std::abs(q) > kZero && wl > 0.0 &&
      in.tol >= std::abs(static_cast<float>(q / wl - in.old / wl)))
    q = in.old;
  for (int k = 0; k < in.ndiv && in.nwave; ++k)
    if (in.nwave[k] + 2 * in.ntrail + 1 > in.capacity) q = 0.0;
  if (q - in.tol < kZero) q = 0.0;
  return static_cast<float>(q);
}

int SGWF2SFR7UZINFIL(const InfilInput& in, double* rate) {
  const int n = in.icalc == 2 ? in.ndiv : 1;
  if (in.q <= 0.0 || in.avail <= 0.0) {
    for (int u = 0; u < n; ++u) rate[u] = 0.0;
    return in.held && in.held[0] != 0 ? 1 : 0;
  }
  const double w1 = in.width[0];
  if (in.icalc == 1) {
    // The slower of the zone's conductivity and the flow through the bed
    // (a deep stream over a bed less conductive than the zone pushes more
    // through the bed than the zone takes), and never more than the
    // stream loses: the zone takes in exactly the stream's leakage.
    const double r = std::min(in.kv, in.ks * (in.depth / in.thick + 1.0));
    const double most = std::min(in.q, in.avail);
    rate[0] = r * w1 * in.length > most ? most / (w1 * in.length) : r;
    return 1;
  }
  if (in.icalc != 2) return 0;
  double se = (in.top_theta > in.thr ? in.top_theta - in.thr : 0.01) / (in.ths - in.thr);
  const double psi = static_cast<float>(-0.15 * std::pow(se, -1.0 / in.eps));
  const double r = std::min(in.kv, in.ks * ((in.depth - psi) / in.thick + 1.0));
  double left = in.q;
  int used = 0;
  for (int u = 0; u < n; ++u) {
    const bool held = in.held && in.held[u] != 0;
    if (u > 0 && !held && left <= 0.0) {
      rate[u] = 0.0;
      continue;
    }
    used = u + 1;
    const double area = in.width[u] * in.length;
    if (left <= 0.0 || !(area > 0.0)) {
      rate[u] = 0.0;  // reached after the seepage is used up
      continue;
    }
    if (static_cast<float>(r * area) <= left) {
      rate[u] = r;
      left -= r * area;
    } else {
      rate[u] = left / area;
      left = 0.0;
    }
  }
  return used;
}

}  // namespace pel::sfruz
