// The unsaturated zone beneath stream reaches on the module's wave slots:
// the seepage limit and the division rates of a reach, the routing of the
// working copies in formulate (SGWF2SFR7UZDIVLOOP), and after the step the
// routing of the start-of-step waves with the zone's books
// (SGWF2SFR7UZADVANCE, SGWF2SFR7UZBUD) and their printed table
// (SGWF2SFR7UZBUDPRT).  A reach has one division under ICALC 1 and
// SFRNUZDIV under ICALC 2; division i owns the slots (i - 1) S + 1 ..  i S of
// its reach, S = SFRNUZWAVE / SFRNUZDIV.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "basic/global.h"
#include "streams/sfr.h"
#include "streams/sfr_detail.h"
#include "streams/sfr_uzwave.h"
#include "util/fformat.h"
#include "util/units.h"

namespace pel {
namespace {

using sfruz::Column;
using sfruz::Soil;

// Depths and differences of water content smaller than this count as zero.
constexpr double kZero = 1.0e-30;

// Integer division: 32 slots in 3 divisions give 10 each, and the last 2 belong to none.
int per_division(const Sfr& s) { return s.SFRNUZWAVE / std::max(s.SFRNUZDIV, 1); }

// Division i of reach l: the start-of-step slots, or the working copies.
Column view(Sfr& s, int l, int i, bool working) {
  const int per = per_division(s);
  // With 10 slots to a division, division 3 starts at slot 21.
  const int first = 1 + (i - 1) * per;
  Column c;
  c.depth = &(working ? s.UZDEPTHIT : s.UZDEPTH)(first, l);
  c.theta = &(working ? s.UZTHETAIT : s.UZTHETA)(first, l);
  c.flux = &(working ? s.UZFLUXIT : s.UZFLUX)(first, l);
  c.speed = &(working ? s.UZSPEEDIT : s.UZSPEED)(first, l);
  c.ntrail = &(working ? s.UZNTRAILIT : s.UZNTRAIL)(first, l);
  c.lead = &(working ? s.UZLEADFLAGIT : s.UZLEADFLAG)(first, l);
  // The column points into the module's arrays, so writing a slot changes them, but n is a copy. A
  // caller that changes the number of waves in the start-of-step slots must store it back in
  // UZNWAVE. The working view takes its count from the same UZNWAVE.
  c.n = std::clamp(s.UZNWAVE(i, l), 1, per);
  c.cap = per;
  return c;
}

Soil soil_of(const Sfr& s, int l) {
  Soil so;
  so.ths = s.RCHTHTS(l);
  so.thr = s.RCHTHTR(l);
  so.eps = s.RCHEPS(l);
  so.kv = s.RCHUZVK(l);
  so.ntrail = s.SFRNTRAIL;
  return so;
}

// Slots 1 .. m of a column at the residual content, still and empty.
void reset_slots(const Column& c, double thr, int m) {
  // The wave count is left alone, so callers set it themselves. The cap keeps a fixed m, such as
  // the 6 used below, inside the division.
  for (int k = 1; k <= std::min(m, c.cap); ++k) {
    c.d(k) = c.q(k) = c.v(k) = 0.0;
    c.th(k) = thr;
    c.nt(k) = c.lf(k) = 0;
  }
}

// Water above the residual content held by a column, per unit area.
double held_water(const Column& c, double thr) {
  double v = 0.0;
  // Slot 1 is the base and higher slots lie nearer the streambed, so wave k fills the span from
  // d(k) up to d(k + 1). Depths 10 and 4 with contents 0.2 and 0.3 over a residual 0.1 hold 0.1 x
  // 6 + 0.2 x 4 = 1.4.
  for (int k = 1; k <= c.n; ++k) v += (c.th(k) - thr) * (c.d(k) - (k < c.n ? c.d(k + 1) : 0.0));
  return v;
}

bool holds_water(const Column& c, double thr) { return c.th(1) > thr || c.n > 1; }

void route(Column& c, const Soil& so, double qin, double dn, double do_, double dt, int l, double& delivered) {
  const sfruz::FlowResult r = sfruz::SGWF2SFR7UZFLOW(c, so, qin, dn, do_, dt);
  if (r.overflow != sfruz::Overflow::None) sfruz::sfr_uz_overflow_stop(r.overflow, l, r.count);
  delivered = r.delivered;
}

}  // namespace

// A result of 0 means that the reach has no unsaturated zone, and the division loops of the
// functions below then do nothing.
int sfr_uz_divisions(const Sfr& s, int l) {
  if (s.SFRUNSATFLG != 1) return 0;
  const int icalc = s.SFRSEGCODE(1, s.SFRREACHIDX(4, l));
  return icalc == 1 ? 1 : icalc == 2 ? s.SFRNUZDIV : 0;
}

double sfr_uz_area(const Sfr& s, int l) {
  const int n = sfr_uz_divisions(s, l);
  double w = 0.0;
  for (int i = 1; i <= n; ++i) w += s.UZDIVWPER(i, l);
  return w * s.SFRREACHVAL(1, l);
}

// Gathers the reach's values for SGWF2SFR7SEEPLIM. A streambed without thickness returns 0 before
// that call.
float sfr_uz_seep(const Sfr& s, int l, double depth, double ks, double wp, double area, double dt) {
  sfruz::SeepInput in;
  in.depth = depth;
  in.ks = ks;
  in.kv = s.RCHUZVK(l);
  in.width = wp;
  in.thick = s.SFRREACHVAL(8, l);
  in.area = area;
  in.length = s.SFRREACHVAL(1, l);
  // The tolerance grows when the step is short: 5e-8 holds down to dt = 2e-5, and dt = 1e-6 gives
  // 1e-6.
  in.tol = std::max(5.0e-8, 1.0e-12 / dt);
  in.nwave = &s.UZNWAVE(1, l);
  in.ndiv = sfr_uz_divisions(s, l);
  in.capacity = s.NSFRSETS * s.SFRNTRAIL;
  in.ntrail = s.SFRNTRAIL;
  in.old = s.RCHOLDSEEP(l);
  if (!(in.thick > 0.0)) return 0.0f;
  return sfruz::SGWF2SFR7SEEPLIM(in);
}

// Spreads the seepage q over the divisions, leaves their rates in UZDIVINF and returns how many
// took part. The volume rate they absorb comes back in taken. The routing functions below read
// these rates and widths, so this has to run before them.
int sfr_uz_infil(Sfr& s, int l, double q, double avail, double depth, double ks, double& taken) {
  const int n = sfr_uz_divisions(s, l);
  taken = 0.0;
  if (n <= 0) return 0;
  const int icalc = s.SFRSEGCODE(1, s.SFRREACHIDX(4, l));
  const double thr = s.RCHTHTR(l);
  // Scratch: the divisions that hold water (SFRNUZWAVE >= SFRNUZDIV slots).
  int* held = s.UZWAVEWORK.data();
  for (int i = 1; i <= n; ++i) held[i - 1] = holds_water(view(s, l, i, false), thr) ? 1 : 0;
  sfruz::InfilInput in;
  in.q = q;
  in.thr = thr;
  in.ths = s.RCHTHTS(l);
  in.eps = s.RCHEPS(l);
  in.kv = s.RCHUZVK(l);
  in.ks = ks;
  in.depth = depth;
  in.thick = s.SFRREACHVAL(8, l);
  in.avail = avail;
  in.length = s.SFRREACHVAL(1, l);
  in.icalc = icalc;
  in.ndiv = n;
  in.width = &s.UZDIVWPER(1, l);
  // The number of waves is also the slot of the uppermost one, so this is the content next to the
  // streambed in division 1.
  in.top_theta = s.UZTHETA(std::clamp(s.UZNWAVE(1, l), 1, per_division(s)), l);
  in.held = held;
  if (!(in.thick > 0.0)) in.q = 0.0;
  const int used = sfruz::SGWF2SFR7UZINFIL(in, &s.UZDIVINF(1, l));
  // Divisions beyond the used ones keep the width from an earlier call, which still scales the
  // water they have yet to drain.
  for (int i = 1; i <= used; ++i) s.UZDIVWIDTH(i, l) = s.UZDIVWPER(i, l);
  for (int i = 1; i <= n; ++i) taken += s.UZDIVINF(i, l) * s.UZDIVWIDTH(i, l) * s.SFRREACHVAL(1, l);
  return used;
}

// Returns the recharge volume of a trial head h. Only the working copies are routed, so formulate
// can call this again for another head and start from the same waves. No wave count or stored
// volume is changed.
double SGWF2SFR7UZDIVLOOP(Sfr& s, int l, double hold, double h, double dt) {
  const int n = sfr_uz_divisions(s, l);
  const Soil so = soil_of(s, l);
  const double zbot = s.SFRREACHVAL(4, l), len = s.SFRREACHVAL(1, l);
  double volume = 0.0;
  for (int i = 1; i <= n; ++i) {
    const Column st = view(s, l, i, false);
    if (!(s.UZDIVWIDTH(i, l) > 0.0) && !holds_water(st, so.thr)) continue;
    Column w = view(s, l, i, true);
    // The waves are worth copying only if the old head stood below the streambed. Otherwise the
    // zone is just forming, and it starts as one empty wave.
    if (zbot - hold > 2.0e-15) {
      for (int k = 1; k <= st.n; ++k) w.copy_slot(k, st, k);
    } else {
      reset_slots(w, so.thr, 6);
      w.n = 1;
    }
    const double d1 = st.d(1);
    const double dold = std::max(0.0, d1);
    // The base moves with the water table: a depth of 10 with the head rising from 50 to 51.5
    // becomes 8.5. Where there was no depth before, the new one is measured from the bottom of the
    // streambed. A head above it gives 0.
    const double dnew = std::abs(d1) > kZero ? std::max(0.0, d1 + (hold - h)) : std::max(0.0, zbot - h);
    double r = 0.0;
    route(w, so, s.UZDIVINF(i, l), dnew, dold, dt, l, r);
    volume += std::max(0.0, r) * s.UZDIVWIDTH(i, l) * len;
  }
  return volume;
}

// Routes the start-of-step slots themselves and overwrites them, so it must run once for a time
// step, when the head is final. SGWF2SFR7UZBUD calls it and then measures the storage left.
void SGWF2SFR7UZADVANCE(Sfr& s, int l, double h, double hold, int lastdiv, double dt) {
  const int n = sfr_uz_divisions(s, l);
  const Soil so = soil_of(s, l);
  const double zbot = s.SFRREACHVAL(4, l), len = s.SFRREACHVAL(1, l);
  for (int i = 1; i <= n; ++i) {
    Column c = view(s, l, i, false);
    // A dry division with a single wave that took no infiltration needs no routing; its base just
    // follows that of division 1. The loop has to rise from 1 so that this depth is already the
    // new one.
    if (!(c.th(1) > so.thr) && s.UZNWAVE(i, l) <= 1 && i > lastdiv) {
      s.UZRECHVOL(i, l) = 0.0;
      c.d(1) = s.UZDEPTH(1, l);
    } else {
      double m = c.d(1), t = 0.0;
      if (std::abs(m) > kZero) {
        t = hold - h + m;
      } else {
        t = zbot - h;
        m = 0.0;
      }
      double r = 0.0;
      route(c, so, s.UZDIVINF(i, l), std::max(t, 0.0), std::max(m, 0.0), dt, l, r);
      // The column's count is a copy, so the new number of waves must be stored here or the next
      // view would show the old one.
      s.UZNWAVE(i, l) = c.n;
      s.UZRECHVOL(i, l) = std::max(0.0, r * s.UZDIVWIDTH(i, l) * len);
    }
    // Keeps the rate for the next step's comparison; SGWF2SFR7UZBUD therefore sums the changes
    // before it calls this routine.
    s.UZDIVINFOLD(i, l) = s.UZDIVINF(i, l);
  }
}

namespace {

// The speed of a front between water content ta (behind it) and tb (ahead).
double front_speed(const Soil& so, double ta, double tb) {
  auto power = [&](double th, double e) {
    const double se = so.se(th);
    const float p = se > 0.0 ? static_cast<float>(std::pow(se, e)) : 0.0f;
    return p < 1.0e-15f ? 0.0 : static_cast<double>(p);
  };
  // The speed is the jump in flux over the jump in content. With kv = 1, eps = 4, effective
  // saturations 0.5 and 0, and contents 0.2 and 0.1, it is 0.0625 / 0.1 = 0.625. Equal contents
  // would divide by zero, so the derivative of the conductivity is used instead.
  if (std::abs(ta - tb) >= kZero) return so.kv * (power(ta, so.eps) - power(tb, so.eps)) / (ta - tb);
  return so.ths - so.thr > 0.0 ? so.eps * so.kv / (so.ths - so.thr) * power(ta, so.eps - 1.0) : 0.0;
}

// The water table rose into the division: the waves whose fronts now lie
// at or below it are taken into the base slot (the advance has already put
// the base at the new water table), and a trailing set whose leading wave
// went with them is released.
void absorb(Sfr& s, Column& c, const Soil& so) {
  int j = 0;
  // The search runs from the top down, so j is the uppermost wave at or below the new base. All
  // waves up to j are then taken in, and the base gets the content and flux of wave j.
  for (int k = c.n; k >= 2; --k)
    if (c.d(k) >= c.d(1)) {
      j = k;
      break;
    }
  if (j == 0) return;
  int* work = s.UZWAVEWORK.data();
  // The trailing counts are saved first, because the shift below overwrites the slots they are
  // read from.
  for (int k = 1; k <= c.n; ++k) work[k - 1] = c.nt(k);
  const int gone = j - 1;
  c.th(1) = c.th(j);
  c.q(1) = c.q(j);
  c.v(1) = 0.0;
  c.lf(1) = c.nt(1) = 0;
  // Moves the surviving waves down. With 5 waves and j = 3, slots 4 and 5 become 2 and 3. The
  // order must rise, or a slot would be overwritten before it is copied.
  for (int k = j + 1; k <= c.n; ++k) c.copy_slot(k - gone, c, k);
  const int n_old = c.n;
  c.n -= gone;
  // Sets cut by the removal: a leader L <= j with members L+1 .. L+m.
  for (int lead = 2; lead <= j && lead < n_old; ++lead) {
    const int m = work[lead];  // trailing count at slot lead + 1
    if (m <= 0) continue;
    // Members that survive their leader become lead waves in their own right, each with a speed
    // from its content and that of the slot beneath. With j = 4, a leader in slot 3 and 4 members
    // in slots 4 to 7, the members in 5 to 7 survive and now sit in slots 2 to 4.
    for (int k = std::max(j + 1, lead + 1); k <= std::min(n_old, lead + m); ++k) {
      const int to = k - gone;
      c.lf(to) = 1;
      c.nt(to) = 0;
      c.v(to) = front_speed(so, c.th(to), c.th(to - 1));
    }
  }
}

}  // namespace

// Closes the step for one reach and returns the rate that reaches the aquifer. The heads before
// and after, taken against the bottom of the streambed, choose between a nearly steady zone, a
// zone that exists or forms, one that disappears, and none. The totals in SFRUZBUD, ratin, ratout
// and cell are added to, so calling it twice for a step would count the reach twice.
double SGWF2SFR7UZBUD(Sfr& s, int l, double h, double hold, double seep, int lastdiv, bool output, int gage,
                      double dt, double& ratin, double& ratout, float& cell) {
  const int n = sfr_uz_divisions(s, l);
  const Soil so = soil_of(s, l);
  const double thr = so.thr;
  const double b = s.SFRREACHVAL(4, l), len = s.SFRREACHVAL(1, l);
  double rech = 0.0, stor = 0.0, dstor = 0.0;
  const float p = static_cast<float>(h - b), pold = static_cast<float>(hold - b);
  double qchange = 0.0;
  int nw = 0;
  for (int i = 1; i <= n; ++i) {
    // Must come before the advance, which overwrites the old rates. A wave total equal to n means
    // one wave to a division, a condition of the steady shortcut below.
    qchange += std::abs(s.UZDIVINF(i, l) - s.UZDIVINFOLD(i, l));
    nw += s.UZNWAVE(i, l);
  }
  constexpr float t = 1.0e-15f;
  auto eligible = [&](int i) {
    return s.UZTHETA(1 + (i - 1) * per_division(s), l) > thr || s.UZNWAVE(i, l) > 1 || i <= lastdiv;
  };
  const double F = s.RCHSUMLEAK(l);
  double to_cell = 0.0;
  bool common = false, steady_case = false;

  if (p < -t && std::abs(static_cast<float>(h - hold)) < 0.0002f && nw == n && qchange < 5.0e-10 && p < 0.002f) {
    // Nearly steady: the infiltration passes straight to the water table.
    steady_case = true;
    for (int i = 1; i <= n; ++i) {
      Column c = view(s, l, i, false);
      s.UZDSTORVOL(i, l) = 0.0;
      // Shifts the base by the change in head without any routing; the recharge below is simply
      // the infiltration over the step.
      c.d(1) = c.d(1) - h + hold;
      s.UZSTORVOL(i, l) = len * s.UZDIVWIDTH(i, l) * c.d(1) * (c.th(1) - thr);
      s.SFRUZBUD(10) += static_cast<float>(s.UZSTORVOL(i, l));
      s.UZRECHVOL(i, l) = len * dt * s.UZDIVINF(i, l) * s.UZDIVWIDTH(i, l);
      s.UZDIVINFOLD(i, l) = s.UZDIVINF(i, l);
      s.RCHSUMRECH(l) += s.UZRECHVOL(i, l);
      rech += s.UZRECHVOL(i, l);
      stor += s.UZSTORVOL(i, l);
    }
    s.SFRREACHVAL(29, l) = 0.0f;
    common = true;
  } else if (p < -t) {
    // The old head was not below the streambed, so the divisions are cleared to one empty wave
    // before the advance fills them.
    const bool forms = !(pold < -t);
    if (forms)
      for (int i = 1; i <= n; ++i) {
        const Column c = view(s, l, i, false);
        s.UZNWAVE(i, l) = 1;
        s.UZDSTORVOL(i, l) = 0.0;
        reset_slots(c, thr, 6);
      }
    SGWF2SFR7UZADVANCE(s, l, h, hold, lastdiv, dt);
    for (int i = 1; i <= n; ++i) {
      if (!eligible(i)) continue;
      Column c = view(s, l, i, false);
      if (forms) {
        // A new zone held nothing before, so its whole content is also its change in storage.
        s.UZSTORVOL(i, l) = s.UZDSTORVOL(i, l) = s.UZDIVWIDTH(i, l) * len * held_water(c, thr);
      } else {
        // Only a rising water table can overtake waves. This has to follow the advance, which puts
        // the base at its new depth, and precede the storage sum, which relies on waves lying
        // above the base.
        if (h > hold) {
          absorb(s, c, so);
          s.UZNWAVE(i, l) = c.n;
        }
        const double before = static_cast<float>(s.UZSTORVOL(i, l));
        s.UZSTORVOL(i, l) = s.UZDIVWIDTH(i, l) * len * std::max(held_water(c, thr), 0.0);
        s.UZDSTORVOL(i, l) = s.UZSTORVOL(i, l) - before;
        s.UZRECHVOL(i, l) = std::max(s.UZRECHVOL(i, l), 0.0);
      }
      rech += s.UZRECHVOL(i, l);
      stor += s.UZSTORVOL(i, l);
      dstor += s.UZDSTORVOL(i, l);
    }
    s.RCHSUMRECH(l) += rech;
    s.SFRREACHVAL(29, l) += static_cast<float>(dstor);
    common = true;
  } else if (pold < -t) {
    // The zone disappears: what it held is released to the water table.
    for (int i = 1; i <= n; ++i) {
      if (!eligible(i)) continue;
      // The stored volume is recorded as the change before it is cleared, and before the advance
      // drains the waves.
      s.UZDSTORVOL(i, l) = s.UZSTORVOL(i, l);
      s.UZSTORVOL(i, l) = 0.0;
    }
    SGWF2SFR7UZADVANCE(s, l, h, hold, lastdiv, dt);
    for (int i = 1; i <= n; ++i) {
      if (!eligible(i)) continue;
      const Column c = view(s, l, i, false);
      reset_slots(c, thr, c.cap);
      s.UZNWAVE(i, l) = 1;
      dstor += s.UZDSTORVOL(i, l);
      s.UZDIVINFOLD(i, l) = 0.0;
      rech += s.UZRECHVOL(i, l);
    }
    s.RCHSUMRECH(l) += rech;
    s.SFRREACHVAL(29, l) += static_cast<float>(dstor);
    const double R = s.RCHSUMRECH(l);
    // The sign of the seepage decides whether the leakage F is booked as inflow to the aquifer or,
    // negated, as outflow. The released water counts as inflow either way: 50 released over a step
    // of 10 with F = 2 gives the cell 5 + 2 = 7.
    if (seep >= 0.0) {
      ratin += R / dt + F;
      s.SFRUZBUD(8) += static_cast<float>(F);
    } else {
      ratout -= F;
      ratin += R / dt;
      s.SFRUZBUD(9) -= static_cast<float>(F);
    }
    s.SFRUZBUD(2) -= static_cast<float>(R);
    s.SFRUZBUD(3) += static_cast<float>(R);
    s.SFRUZBUD(5) -= static_cast<float>(R / dt);
    s.SFRUZBUD(6) += static_cast<float>(R / dt);
    to_cell = R / dt + F;
  } else {
    // No zone: the seepage goes to the aquifer directly.
    for (int i = 1; i <= n; ++i) {
      const Column c = view(s, l, i, false);
      s.UZDSTORVOL(i, l) = s.UZSTORVOL(i, l) = 0.0;
      c.d(1) = 0.0;
      c.th(1) = thr;
    }
    if (seep >= 0.0) {
      ratin += F;
      s.SFRUZBUD(8) += static_cast<float>(F);
    } else {
      ratout -= F;
      s.SFRUZBUD(9) -= static_cast<float>(F);
    }
    // Without a zone there is nothing to delay the seepage, so the cell gets the leakage itself.
    to_cell = F;
  }
  if (common) {
    // Here F enters the zone and only the recharge R / dt reaches the cell. SFRUZBUD 1 to 3
    // collect volumes and 4 to 6 the matching rates.
    const double R = s.RCHSUMRECH(l), S = s.SFRREACHVAL(29, l);
    ratin += R / dt;
    to_cell = R / dt;
    s.SFRUZBUD(1) += static_cast<float>(F * dt);
    s.SFRUZBUD(2) += static_cast<float>(S);
    s.SFRUZBUD(3) += static_cast<float>(R);
    s.SFRUZBUD(4) += static_cast<float>(F);
    s.SFRUZBUD(5) += static_cast<float>(S / dt);
    s.SFRUZBUD(6) += static_cast<float>(R / dt);
    s.SFRUZBUD(7) += static_cast<float>(F);
    s.SFRUZBUD(8) += static_cast<float>(F);
    // The steady branch has already added its storage division by division.
    if (!steady_case) s.SFRUZBUD(10) += static_cast<float>(stor);
  }
  cell += static_cast<float>(to_cell);

  // The water-content profile that the gages sample.
  if (output && gage > 0 && h < b && n >= 1) {
    const float dmax = static_cast<float>(s.UZDEPTH(1, l));
    // Dividing by slightly more than 20 keeps the last of 20 points inside the zone: a depth of 10
    // gives steps of 0.499975 and a last point near 9.9995, so rounding does not push it past
    // dmax.
    const float step = dmax / 20.001f;
    if (dmax > 0.0f && step > 0.0f) {
      // Total water per unit area in the top z of division i, residual water included. With depths
      // 10 and 4, contents 0.2 and 0.3 and z = 6, it is 0.2 x 2 + 0.3 x 4 = 1.6.
      auto above = [&](int i, double z) {
        const Column c = view(s, l, i, false);
        int j = 1;
        for (int k = 1; k <= c.n; ++k)
          if (c.d(k) < z) {
            j = k;
            break;
          }
        if (j == 1) return c.th(c.n) * z;
        double v = c.th(j - 1) * (z - c.d(j));
        for (int k = j; k < c.n; ++k) v += c.th(k) * (c.d(k) - c.d(k + 1));
        return v + c.th(c.n) * c.d(c.n);
      };
      double wsum = 0.0;
      for (int i = 1; i <= n; ++i) wsum += s.UZDIVWPER(i, l);
      float prev_all = 0.0f, prev_one = 0.0f, z = 0.0f;
      for (int k = 1; k <= std::min(20, s.SFRNPROFILE); ++k) {
        z += step;
        if (z > dmax) break;
        double all = 0.0;
        for (int i = 1; i <= n; ++i) all += s.UZDIVWPER(i, l) * len * above(i, z);
        const double w1 = s.UZDIVWPER(1, l);
        const float one = static_cast<float>(w1 * len * above(1, z));
        s.UZPROFDEPTH(k, l) = z;
        // The difference between two successive totals is the water in one slice, and dividing by
        // the slice's volume gives its mean content.
        s.UZPROFAVGWC(k, l) = wsum > 0.0 ? static_cast<float>((all - prev_all) / (wsum * step * len)) : 0.0f;
        s.UZPROFCELLWC(k, l) = w1 > 0.0 ? static_cast<float>((one - prev_one) / (w1 * step * len)) : 0.0f;
        prev_all = static_cast<float>(all);
        prev_one = one;
      }
    }
  }
  s.SFRREACHVAL(21, l) = static_cast<float>(rech / dt);
  s.SFRREACHVAL(22, l) = static_cast<float>(dstor / dt);
  s.SFRREACHVAL(23, l) = static_cast<float>(stor);
  return to_cell;
}

namespace {

// An 18-character budget value: scientific for very large or small values.
std::string budget_text(float v, bool magnitude, float big) {
  // With magnitude set, a negative value is judged by its size, so -500 prints in fixed form;
  // without it -500 falls below 0.1 and prints in scientific form. Zero prints in fixed form.
  const float test = magnitude ? std::abs(v) : v;
  return std::abs(v) > 1.0e-15f && (test >= big || test < 0.1f) ? fstr_field("1PE18.4", v) : fstr_field("F18.4", v);
}

}  // namespace

// Prints the first six totals of SFRUZBUD, so it belongs after all reaches have gone through
// SGWF2SFR7UZBUD for the step.
void SGWF2SFR7UZBUDPRT(const Sfr& s, int kstp, int kper) {
  Unit& out = grid_listing();
  const float* b = &s.SFRUZBUD(1);
  // A gain in storage counts as water going out and a loss as water coming in. A stream loss of
  // 100, a gain of 30 and a recharge of 70 give 100 in and 100 out.
  const float cin = b[0] + (b[1] <= 0.0f ? -b[1] : 0.0f), cout = b[2] + (b[1] > 0.0f ? b[1] : 0.0f);
  const float rin = b[3] + (b[4] <= 0.0f ? -b[4] : 0.0f), rout = b[5] + (b[4] > 0.0f ? b[4] : 0.0f);
  const float cdiff = cin - cout, rdiff = rin - rout;
  auto pct = [](float in, float o) {
    return std::abs(in + o) > 1.0e-15f ? 100.0f * (in - o) / (in + o) * 0.5f : 0.0f;
  };
  constexpr float big = 9.99999e11f;
  out.write_line("1");
  fput(out, "2X,\"VOLUMETRIC BUDGET FOR UNSATURATED ZONE BENEATH \",\"STREAMS AT END OF TIME STEP\",I4,"
            "\" STRESS PERIOD\",I4", kstp, kper);
  out.write_line("  " + std::string(96, '-'));
  out.write_line("");
  out.write_line("    CUMULATIVE VOLUMES" + std::string(13, ' ') + "L**3    RATES FOR THIS TIME STEP" +
                 std::string(9, ' ') + "L**3/T");
  out.write_line("    " + std::string(18, '-') + std::string(21, ' ') + std::string(24, '-'));
  out.write_line("");
  out.write_line("");
  auto row = [&](const char* label, float c, float r, bool magnitude) {
    char lab[32];
    std::snprintf(lab, sizeof lab, "%18s", label);
    out.write_line(std::string("   ") + lab + " =" + budget_text(c, magnitude, big) + "     " + lab + " =" +
                   budget_text(r, magnitude, big));
  };
  row("STREAM LOSS", b[0], b[3], false);
  row("CHANGE IN STORAGE", b[1], b[4], true);
  row("RECHARGE TO GW", b[2], b[5], false);
  out.write_line("");
  out.write_line(std::string(13, ' ') + "TOTAL IN =" + budget_text(cin, false, big) + std::string(15, ' ') +
                 "TOTAL IN =" + budget_text(rin, false, big));
  out.write_line("");
  out.write_line(std::string(12, ' ') + "TOTAL OUT =" + budget_text(cout, false, big) + std::string(14, ' ') +
                 "TOTAL OUT =" + budget_text(rout, false, big));
  out.write_line("");
  out.write_line(std::string(13, ' ') + "IN - OUT =" + budget_text(cdiff, true, 9.99999e10f) +
                 std::string(15, ' ') + "IN - OUT =" + budget_text(rdiff, true, 9.99999e10f));
  out.write_line("");
  fput(out, "1X,\" PERCENT DISCREPANCY =\",1X,F15.2,5X,\" PERCENT DISCREPANCY =\",2X,F15.2", pct(cin, cout),
       pct(rin, rout));
  out.write_line("");
  out.write_line("");
  out.write_line("");
}

}  // namespace pel
