// Streamflow-routing formulate: in every outer iteration the network is
// routed reach by reach in list order with the current heads.  Each reach
// takes its inflow (the reach above, or at a segment's head the specified
// inflow, a lake's outflow, a diversion or the tributaries), finds depth,
// width and conductance by its segment's method, balances the streambed
// leakage against the depth, limits the leakage to the water it carries and
// adds it to its cell's equation: -C to DIAGCOEF and -C*stage to RHSTERM
// when the leakage depends on the head, -q to RHSTERM when the stream's
// water limits it.  The network's links are built here once a period.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "basic/bas.h"
#include "basic/global.h"
#include "streams/lak.h"
#include "streams/sfr.h"
#include "streams/sfr_detail.h"
#include "streams/sfr_route.h"
#include "util/fformat.h"
#include "util/fixedpow.h"
#include "util/units.h"

namespace pel {

void sfr_build_links(Sfr& s) {
  const int nss = s.NSS;
  auto build = [nss](std::vector<int>& first, std::vector<int>& list, auto&& from) {
    first.assign(static_cast<std::size_t>(nss) + 1, 0);
    for (int i = 1; i <= nss; ++i) {
      const int f = from(i);
      if (f >= 1 && f <= nss) ++first[static_cast<std::size_t>(f)];
    }
    for (int i = 1; i <= nss; ++i) first[static_cast<std::size_t>(i)] += first[static_cast<std::size_t>(i) - 1];
    list.assign(static_cast<std::size_t>(first[static_cast<std::size_t>(nss)]), 0);
    std::vector<int> next(first.begin(), first.end() - 1);
    for (int i = 1; i <= nss; ++i) {  // in number order
      const int f = from(i);
      if (f >= 1 && f <= nss) list[static_cast<std::size_t>(next[static_cast<std::size_t>(f - 1)]++)] = i;
    }
  };
  build(s.DIVFIRST, s.DIVLIST, [&](int i) { return i >= 2 ? s.SFRSEGLINK(1, i) : 0; });
  build(s.TRIBFIRST, s.TRIBLIST, [&](int i) { return s.SFRSEGOUT(i); });
}

namespace sfrroute {

void finish_segment(Sfr& s, int l, int lak) {
  const int p = s.SFRREACHIDX(4, l - 1);
  s.SEGOUTQ(p) = s.SFRREACHVAL(9, l - 1);
  if (lak > 0) s.SEGQTOLAKE(p) = s.SEGOUTQ(p);
}

void serve_diversions(Sfr& s, int src) {
  if (s.DIVFIRST.empty()) return;
  for (int x = s.DIVFIRST[static_cast<std::size_t>(src - 1)]; x < s.DIVFIRST[static_cast<std::size_t>(src)]; ++x) {
    const int i = s.DIVLIST[static_cast<std::size_t>(x)];
    double d = s.SFRSEGVAL(2, i);
    SGWF2SFR7DIVRULE(s.SFRSEGLINK(2, i), s.SEGOUTQ(src), d);
    s.SEGDIVQ(i) = static_cast<float>(d);
    s.SEGOUTQ(src) -= s.SEGDIVQ(i);
  }
}

double tributary_inflow(const Sfr& s, int seg) {
  double q = s.SFRSEGVAL(2, seg);
  if (s.TRIBFIRST.empty()) return q;
  for (int x = s.TRIBFIRST[static_cast<std::size_t>(seg - 1)]; x < s.TRIBFIRST[static_cast<std::size_t>(seg)]; ++x)
    q += s.SEGOUTQ(s.TRIBLIST[static_cast<std::size_t>(x)]);
  return q;
}

bool lake_over_cell(const ModelGlobal& g, const ReachCell& c) {
  if (LAKDATA.get().NLAKES <= 0) return false;
  const Lak& lk = LAKDATA.get();
  const int lake = lk.LKARR(c.j, c.i, c.k - 1);
  return lake > 0 && lake <= lk.NLAKES &&
         lk.LKSTAGE[static_cast<std::size_t>(lake - 1)] > g.BOTELEV(c.j, c.i, g.LAYBOTIDX(c.k - 1));
}

Method method_of(const Sfr& s, int l) {
  Method m;
  m.seg = s.SFRREACHIDX(4, l);
  m.reach = s.SFRREACHIDX(5, l);
  m.icalc = s.SFRSEGCODE(1, m.seg);
  m.slope = s.SFRREACHVAL(2, l);
  m.n = s.SFRSEGVAL(16, m.seg);
  m.nb = s.SFRSEGVAL(17, m.seg);
  m.npts = s.SFRSEGCODE(2, m.seg);
  m.cd = s.SFRSEGVAL(9, m.seg);
  m.fd = s.SFRSEGVAL(10, m.seg);
  m.aw = s.SFRSEGVAL(14, m.seg);
  m.bw = s.SFRSEGVAL(15, m.seg);
  m.w = s.SFRREACHVAL(5, l);
  if (m.icalc == 1 && m.n > 0.0f)
    m.F = static_cast<float>(s.SFRMANNCONST * m.w * std::sqrt(std::max(m.slope, 0.0f)) / m.n);
  if (m.icalc == 2) {
    const float* z = &s.SFRXSECPTS(9, m.seg);
    m.zmin = *std::min_element(z, z + 8);
  }
  return m;
}

const std::vector<Method>& step_methods(Sfr& s, int kiter, int kper, int kstp) {
  const std::size_t n = static_cast<std::size_t>(std::max(s.NSTRM, 0));
  if (kiter == 1 || s.REACHMETHOD.size() != n || s.METHODKPER != kper || s.METHODKSTP != kstp) {
    s.REACHMETHOD.resize(n);
    for (int l = 1; l <= s.NSTRM; ++l) s.REACHMETHOD[static_cast<std::size_t>(l - 1)] = method_of(s, l);
    s.METHODKPER = kper;
    s.METHODKSTP = kstp;
  }
  return s.REACHMETHOD;
}

const std::vector<Method>* kept_methods(const Sfr& s, int kper, int kstp) {
  const bool kept = s.NSTRM > 0 && s.REACHMETHOD.size() == static_cast<std::size_t>(s.NSTRM) &&
                    s.METHODKPER == kper && s.METHODKSTP == kstp;
  return kept ? &s.REACHMETHOD : nullptr;
}

SfrSection depth_of(const Method& m, double q) {
  SfrSection r;
  r.flow = q;
  if (!(q > 0.0)) return r;
  switch (m.icalc) {
    case 1:
      r.depth = m.F > 0.0 ? pow_three_fifths(q / m.F) : 0.0;
      r.width = r.wetper = m.w;
      break;
    case 2: {
      int iter = 0;
      r = SGWF2SFR7XSECDEPTH(q, m.slope, m.seg, m.reach, m.n, m.nb, iter);
      break;
    }
    case 3:
      r.depth = m.cd * std::pow(q, m.fd);
      r.width = r.wetper = m.aw * std::pow(q, m.bw);
      break;
    case 4:
      r = SGWF2SFR7TABDEPTH(q, m.npts, m.seg);
      break;
    default:
      break;
  }
  if (!std::isfinite(r.depth)) r.depth = 0.0;
  return r;
}

SfrSection flow_of(const Method& m, double d) {
  SfrSection r;
  r.depth = d;
  if (!(d > 0.0)) return r;
  switch (m.icalc) {
    case 1: {
      const double sm = SGWF2SFR7SMOOTH(d);
      r.flow = m.F * sm * pow_five_thirds(d);
      r.width = r.wetper = m.w * sm;
      break;
    }
    case 2:
      r = SGWF2SFR7XSECFLOW(m.zmin + d, m.seg, m.n, m.nb, m.slope);
      r.depth = d;
      break;
    case 3:
      if (m.cd > 0.0 && m.fd > 0.0) r.flow = std::pow(d / m.cd, 1.0 / m.fd);
      r.width = r.wetper = r.flow > 0.0 ? m.aw * std::pow(r.flow, m.bw) : 0.0;
      break;
    case 4:
      r = SGWF2SFR7TABFLOW(d, m.npts, m.seg);
      break;
    default:
      break;
  }
  return r;
}

}  // namespace sfrroute

namespace {

using namespace sfrroute;

constexpr double kZero = 1.0e-30;

// Leakage of a wetted perimeter `wp` at depth x: from the stage down to the
// head, or to the streambed bottom when the head is below it.
struct Bed {
  double ztop, zbot, h, K, L, b;
  double cond(double wp) const { return b > 0.0 ? K * wp * L / b : 0.0; }
  double leak(double x, double c) const { return (ztop + x - std::max(h, zbot)) * c; }
};

// The depth of flow q in a wide channel (ICALC 1).
inline double wide_depth(const Method& m, double q) {
  if (!(q > 0.0) || !(m.F > 0.0)) return 0.0;
  const double d = pow_three_fifths(q / m.F);
  return std::isfinite(d) ? d : 0.0;
}

// The depth of flow q: depth_of's, with the wide channel in line.
inline double depth_at(const Method& m, double q) {
  if (m.icalc != 1) return depth_of(m, q).depth;
  return wide_depth(m, q);
}

// The first outer iteration of the run computes a lake-fed segment's
// outflow itself from the weighted lake stage.
double lake_outflow(Sfr& s, const Method& m, double qin, double weight) {
  const Lak& lk = LAKDATA.get();
  const int lake = -s.SFRSEGLINK(1, m.seg);
  const std::size_t x = lake >= 1 && static_cast<std::size_t>(lake) <= lk.LKSTAGE.size()
                            ? static_cast<std::size_t>(lake - 1)
                            : 0;
  const double stage = static_cast<float>((1.0 - weight) * lk.LKSTAGE0[x] + weight * lk.LKSTAGE[x]);
  const double d = stage - s.SFRSEGVAL(8, m.seg);
  if (d <= kZero) return (d < kZero && m.icalc > 0) ? 0.0 : qin;
  switch (m.icalc) {
    case 1: {
      const double c = m.n > 0.0f ? static_cast<double>(s.SFRMANNCONST / m.n * s.SFRSEGVAL(9, m.seg)) : 0.0;
      return std::sqrt(std::max(m.slope, 0.0f)) * c * SGWF2SFR7SMOOTH(d) * pow_five_thirds(d);
    }
    case 2:
      return SGWF2SFR7XSECFLOW(d, m.seg, m.n, m.nb, m.slope).flow;
    case 3:
      return m.cd > 0.0 && m.fd > 0.0 ? std::pow(d / m.cd, 1.0 / m.fd) : 0.0;
    case 4:
      return SGWF2SFR7TABFLOW(d, m.npts, m.seg).flow;
    default:
      return qin;
  }
}

// Evapotranspiration and negative runoff of an ICALC 0 or 1 reach limited to
// the water entering it; `qa` the available flow before the limit.
void limit_losses(double qin, double p, double u, double qa, double& r, double& e) {
  const double w = qin + p + r + u;
  auto rules = [&] {
    if (r < kZero) {
      if (-r >= qin + p - e + u)
        r = -(qin + p - e + u);
      else
        e = std::min(e, w);
    } else {
      if (e >= w) e = w;
      if (w < kZero) e = 0.0;
    }
  };
  if (qa > kZero) {
    if (r < kZero && qin + p + u > kZero)
      rules();
    else if (r >= kZero)
      rules();
  } else {
    if (r < kZero) {
      if (qin + p + u < kZero) {
        r = 0.0;
        e = 0.0;
      } else {
        rules();
      }
    } else {
      e = w;
    }
  }
}

}  // namespace

namespace {

// What every reach of one formulate shares.
struct FormPass {
  int kiter = 0, lak = 0, nsub = 1;
  bool steady = false, first_of_run = false, first_step_of_run = false;
  double weight = 0.0, dleak = 0.0, delta = 0.0, dt = 0.0;
  const std::vector<Method>* methods = nullptr;
};

// The pass over the reaches.  Transient routing (sub-steps, the kinematic
// wave) and a zone beneath the streambeds are template arguments: a network
// without them runs a loop that holds none of their tests.
template <bool Routing, bool Unsat>
void form_reaches(Sfr& s, ModelGlobal& g, const BasicData& bd, Unit& listing, const FormPass& fp) {
  const int kiter = fp.kiter, lak = fp.lak;
  const bool steady = fp.steady, first_of_run = fp.first_of_run, first_step_of_run = fp.first_step_of_run;
  const double weight = fp.weight, dleak = fp.dleak, delta = fp.delta, dt = fp.dt;
  const std::vector<Method>& methods = *fp.methods;
  constexpr bool routing = Routing;
  const int nsub = Routing ? fp.nsub : 1;

  for (int sub = 1; sub <= nsub; ++sub) {
  const bool first_sub = sub == 1, last_sub = sub == nsub;
  for (int l = 1; l <= s.NSTRM; ++l) {
    if (l + kFetchAhead <= s.NSTRM) prefetch_reach_cell<true>(s, g, l + kFetchAhead);
    if (first_sub) {
      if (steady) {
        s.SFRREACHVAL(25, l) = s.SFRREACHVAL(9, l);
        s.SFRREACHVAL(26, l) = s.SFRREACHVAL(10, l);
      } else {
        s.SFRREACHVAL(27, l) = s.SFRREACHVAL(25, l);
        s.SFRREACHVAL(28, l) = s.SFRREACHVAL(26, l);
        if constexpr (Routing) s.RCHCARRY(2, l) = s.RCHCARRY(1, l);
      }
      s.RCHSUMLEAK(l) = 0.0;
      s.RCHSUMRECH(l) = 0.0;
    }
    const Method& m = methods[static_cast<std::size_t>(l - 1)];
    const int seg = m.seg;

    // ---- water entering the reach
    double qin = 0.0;
    if (m.reach > 1) {
      qin = s.SFRREACHVAL(9, l - 1);
    } else {
      qin = head_inflow(s, l, m, lak, s.SFRREACHVAL(10, l), false, [&](double q) {
        if (s.SFRSEGVAL(2, seg) >= 1.0e-15f) return static_cast<double>(s.SEGLKQSPEC(seg));
        if (!first_of_run) return static_cast<double>(s.SEGLKQCALC(seg));
        s.SEGLKQCALC(seg) = static_cast<float>(lake_outflow(s, m, q, weight));
        return static_cast<double>(s.SEGLKQCALC(seg));
      });
    }

    // ---- cell, head and streambed
    const ReachCell c = reach_cell(s, g, l, lak);
    double h = c.h;
    const double ztop = s.SFRREACHVAL(3, l), zbot = s.SFRREACHVAL(4, l);
    Bed bed{ztop, zbot, h, s.SFRREACHVAL(6, l), s.SFRREACHVAL(1, l), s.SFRREACHVAL(8, l)};
    double w = s.SFRREACHVAL(5, l);
    double depth = s.SFRREACHVAL(7, l) < kZero ? 0.0 : s.SFRREACHVAL(7, l);
    double stage = ztop + depth;
    double p = s.SFRREACHVAL(14, l), e = s.SFRREACHVAL(13, l);
    double r = s.SFRREACHVAL(12, l);
    const double u = s.SFRREACHVAL(24, l);
    // Beneath a reach with unsaturated flow the leakage, while the water
    // table lies below the streambed, is the seepage limit of its zone.
    const int ndiv = Unsat ? sfr_uz_divisions(s, l) : 0;
    const double hold = std::abs(s.RCHOLDHEAD(l) - bd.DRYHEAD) < 1.0e-15 ? h : s.RCHOLDHEAD(l);
    const bool seeping = ndiv > 0 && h <= zbot;
    const double uz_area = seeping ? sfr_uz_area(s, l) : 0.0;
    auto seep = [&](double x, double wp) {
      return static_cast<double>(sfr_uz_seep(s, l, x, bed.K, wp, uz_area, bd.DELT));
    };
    bool barred = false;
    if (c.ibound <= 0) {
      bed.K = 0.0;
      h = bed.h = stage;
      if (m.icalc <= 1) barred = true;
    }
    if (c.under_lake) bed.K = 0.0;

    // ---- first estimates
    double qm = 0.0, qa = 0.0, wp = w, cond = 0.0;
    double first_flow = -1.0, first_depth = 0.0;  // the flow and depth of the first estimate
    const bool wide = m.icalc <= 1;  // P and E are volume rates
    if (wide) {
      qm = qin + 0.5 * (p - e + r + u);
      qa = qin + p - e + r + u;
      if (qm < kZero) qm = 0.0;
      if (m.icalc == 1) {
        if (qa < kZero) qa = 0.0;
        depth = depth_at(m, qm);
        first_flow = qm;
        first_depth = depth;
        if (depth < kZero) depth = 0.0;
        stage = ztop + depth;
      }
      cond = bed.cond(w);
      if (m.icalc == 1 && depth <= 0.0 && !(h > ztop)) barred = true;
    } else {
      qm = qin + 0.5 * (r + u);
      qa = qin + r + u;
      if (qa < kZero) qa = 0.0;
      double qf = qm;
      if (qm < kZero) {
        w = 0.0;
        if (bed.K <= 1.0e-15) {
          qf = 0.0;
          barred = true;
        } else {
          qf = h > ztop ? bed.L * bed.K / bed.b * std::abs(ztop - h) : 0.0;
        }
      }
      if (qf < kZero) {
        depth = 0.0;
        w = wp = 1.0;
      } else {
        const SfrSection x = depth_of(m, qf);
        depth = x.depth;
        first_flow = qf;
        first_depth = depth;
        w = x.width;
        wp = x.wetper;
      }
      stage = ztop + depth;
      cond = bed.cond(wp);
      qa += (p - e) * w;
    }
    const double qa_base = qin + r + u;  // ICALC 2-4: the flow before the surface terms

    const bool iterate = !barred && m.icalc >= 1 && !(h <= ztop && qa < kZero);
    double q = 0.0;
    if (!iterate) {
      if (m.icalc >= 2) {
        if (depth <= 0.0) {
          const float* xs = &s.SFRXSECPTS(1, seg);
          if (m.icalc == 2) w = xs[5] - xs[2];
          if (m.icalc == 3) w = 10.0;
          if (m.icalc == 4) {
            const int n = m.npts;
            w = s.SFRQDWTABLE(2 * n + 1, seg) + 0.5 * s.SFRQDWTABLE(3 * n, seg);
          }
          wp = w;
        }
        qa = qin + (p - e) * w + r + u;
        qm = qin + 0.5 * ((p - e) * w + r + u);
        if (qa < kZero) {
          qa = qm = cond = 0.0;
          if (w > 0.0) e = p + (qin + r + u) / w;
        }
      }
      if (m.icalc == 1) {
        const double sm = SGWF2SFR7SMOOTH(depth);
        depth = qm > kZero && m.F * sm > 0.0 ? pow_three_fifths(qm / (m.F * sm)) : 0.0;
      }
      if (wide) {
        limit_losses(qin, p, u, qa, r, e);
        qa = qin + p - e + r + u;
      }
      if (!barred) {
        cond = bed.cond(w);
        if (m.icalc >= 2) {
          e *= w;
          p *= w;
        }
      }
      if (qa >= kZero) {
        q = seeping ? seep(stage - ztop, m.icalc == 1 ? m.w : wp) : bed.leak(stage - ztop, cond);
        if (m.icalc == 1) q *= SGWF2SFR7SMOOTH(depth);
      } else {
        stage = ztop;
        depth = 0.0;
        if (ztop <= h) {
          // The aquifer discharges into the dry channel; evapotranspiration
          // takes at most the water that enters.
          q = (ztop - h) * cond;
          const double in = qin - q + u + (r >= kZero ? r + p : 0.0);
          e = std::min(e, std::max(in, 0.0));
          qa = qin + u + p - e + r;
        } else {
          q = 0.0;
        }
      }
      if (barred) q = 0.0;
    } else {
      // ---- the depth-leakage iteration, in one body for a wide channel
      // over a bed without a zone beneath it (the common reach) and one for
      // every other case
      auto solve_depth = [&](auto wide_case) {
        constexpr bool kWide = decltype(wide_case)::value;
        const bool manning = kWide || m.icalc == 1;  // else ICALC 2-4
        const bool seeps = !kWide && seeping;
        auto depth_for = [&](double flow) { return kWide ? wide_depth(m, flow) : depth_at(m, flow); };
        const double dp = s.SFRREACHVAL(7, l) < kZero ? 0.0 : s.SFRREACHVAL(7, l);
        const double dd = ztop - h;
        double d0 = dp > kZero ? (dd > kZero ? 0.9 * dp : 1.1 * dp + (h - ztop)) : (dd > kZero ? 1.0 : 0.99 * (h - ztop));
        const double gain = h > ztop ? cond * (ztop - h) : 0.0;
        auto surface = [&](double width) {
          return manning ? 0.0 : (width < kZero ? std::max(p - e, 0.0) : width * (p - e));
        };
        // The reach at depth x: flow, width, conductance, leakage.  The wide
        // channel's flow is wanted only by the residual, which forms it.
        struct At {
          SfrSection x;
          double cond, leak, surf, sm;
        };
        auto at = [&](double x) {
          At a;
          if (manning) {  // flow_of's wide channel, in line
            a.sm = SGWF2SFR7SMOOTH(x);
            a.x.depth = x;
            if (x > 0.0) a.x.width = a.x.wetper = m.w * a.sm;
            a.cond = cond * a.sm;
            a.surf = 0.0;
          } else {
            a.x = flow_of(m, x);
            a.cond = bed.cond(a.x.wetper);
            a.surf = surface(a.x.width);
            a.sm = 0.0;
          }
          a.leak = !seeps          ? bed.leak(x, a.cond)
                   : manning ? seep(x, m.w) * SGWF2SFR7SMOOTH(x)
                                  : seep(x, a.x.wetper);
          return a;
        };
        auto flow = [&](const At& a) {
          if (!manning) return a.x.flow;
          return a.x.depth > 0.0 ? m.F * a.sm * pow_five_thirds(a.x.depth) : 0.0;
        };
        // Midpoint flow of the reach: for ICALC 2-4 half of the surface term
        // enters with the width at x, as in the balance after convergence.
        auto mid = [&](const At& a) { return manning ? qm : qm + 0.5 * a.surf; };
        auto avail = [&](const At& a) { return manning ? qa : qa_base + a.surf; };
        auto residual = [&](const At& a) { return mid(a) - flow(a) - 0.5 * a.leak; };
        {
          const double q0 = seeps ? seep(d0, manning ? m.w : wp) : bed.leak(d0, cond);
          const double dq = depth_for(qm - 0.5 * std::min(q0, qa));
          if (dq >= d0) d0 = dq;
        }
        // Without a gain the flow is the first estimate's, and so is its depth.
        const double dg = gain == 0.0 && first_flow == qm ? first_depth : depth_for(qm - 0.5 * gain);
        double s0 = dg > kZero ? -dg : 0.0;
        double x = 0.5 * d0, lo = 0.0, hi = d0, prev = 1.0e6, prevq = 0.0, measure = 0.0, prevmeasure = 0.0;
        int flips = 0, turns = 0, iter = 0;
        bool done_dry = false;
        At a{};
        while (true) {
          ++iter;
          double xn = x, dlt = 0.0;
          bool bracket_step = false;
          a = at(x);
          if ((manning && a.leak >= qa) || (!manning && a.leak > avail(a))) {
            // The bracket only narrows: a reach that loses all its water would
            // otherwise swing between two depths for ever.
            hi = std::min(hi, x);
            x = 0.5 * (x + lo);
            a = at(x);
            const double lk = manning ? (0.5 * a.leak <= qm ? a.leak : qa) : std::min(a.leak, avail(a));
            const double flow = mid(a) - 0.5 * lk;
            if (!manning && flow < kZero) {
              if (x <= dleak * 1.0e-6) {
                done_dry = true;
                break;
              }
              xn = 0.0;
              dlt = x;
            } else {
              xn = depth_for(flow);
              dlt = x - xn;
            }
            bracket_step = true;
          } else {
            const double x2 = x + 2.0 * delta;
            const At a2 = at(x2);
            const double r1 = residual(a), r2 = residual(a2);
            const double slope = x != x2 ? (r1 - r2) / (x - x2) : 0.0;
            dlt = std::abs(slope) > kZero ? -r1 / slope : 0.0;
            xn = x + dlt;
            if (!manning && x <= dleak * 1.0e-6) {
              done_dry = true;
              break;
            }
            bool midpoint = (xn >= hi || xn <= lo) && (std::abs(prev) < std::abs(dlt) || xn < kZero);
            if (a.leak * prevq < kZero)
              ++flips;
            else
              flips = 0;
            if (dlt * prev < kZero || std::abs(prev) < std::abs(dlt)) ++turns;
            if (flips >= 8 || turns >= 13) midpoint = true;
            if (midpoint) {
              xn = 0.5 * (lo + hi);
              const At b = at(xn);
              const double flow = mid(b) - 0.5 * std::min(b.leak, avail(b));
              dlt = xn - depth_for(flow);
              x = xn;
              bracket_step = true;
            }
          }
          if (!std::isfinite(xn) || xn < 0.0) xn = 0.5 * (lo + hi);
          prevmeasure = measure;
          if (bracket_step) {
            if (s0 * dlt < 0.0) {
              hi = x;
            } else {
              lo = x;
              s0 = dlt;
            }
            measure = std::min(std::abs(dlt), std::abs(hi - lo));
            if (xn >= hi || xn <= lo) xn = 0.5 * (lo + hi);
          } else {
            measure = std::abs(dlt);
          }
          prevq = a.leak;
          prev = dlt;
          x = xn;
          if (measure < dleak) break;
          if (iter >= 100) {
            listing.write_line("");
            listing.write_line("");
            fput(listing,
                 "5X,\"*** WARNING *** SFR FAILED TO \",\"CONVERGE FOR SEGMENT\",I7,\" REACH NO.\",I7,"
                 "\" PELAGOR ITERATION IS\",I7,\" LAST ITERATION\",G21.10,\" PREVIOUS ITERATION\",G21.10",
                 seg, m.reach, kiter, measure, static_cast<double>(static_cast<float>(prevmeasure)));
            break;
          }
        }
        depth = std::max(x, 0.0);
        a = at(depth);
        stage = ztop + depth;
        if (!manning) {
          w = a.x.width;
          wp = a.x.wetper;
          cond = bed.cond(wp);
        } else {
          w = m.w;
        }
        q = done_dry ? 0.0 : a.leak;
        if (!manning) {
          p *= w;
          e *= w;
        }
        qa = qin + p - e + r + u;
        qm = qin + 0.5 * (p - q - e + r + u);
      };
      if (m.icalc == 1 && !seeping)
        solve_depth(std::true_type{});
      else
        solve_depth(std::false_type{});
    }

    // ---- leakage limited by the water in the reach
    if (q > qa) q = qa;
    double qout = qa - q;
    if (!routing && qout < kZero) {
      qm = 0.5 * qa;
      qout = 0.0;
      depth = 0.0;
    }
    if (steady) {
      s.RCHSUMLEAK(l) = q;
    } else {
      s.RCHSUMLEAK(l) += dt * q;
      if (last_sub) s.RCHSUMLEAK(l) /= bd.DELT;
    }
    if (last_sub && ndiv > 0) {
      // The seepage enters the divisions of the zone; in a transient period
      // their waves carry it to the water table over the step.
      if (qa < kZero || !(h < zbot))
        for (int i = 1; i <= ndiv; ++i) s.UZDIVINF(i, l) = 0.0;
      if (h < zbot && qa >= kZero) {
        double taken = 0.0;
        sfr_uz_infil(s, l, s.RCHSUMLEAK(l), qa, depth, bed.K, taken);
      }
      if (!steady && (h < zbot || hold < zbot))
        s.RCHSUMRECH(l) += SGWF2SFR7UZDIVLOOP(s, l, hold, h, bd.DELT) / bd.DELT;
      else if (steady && h < zbot)
        s.RCHSUMRECH(l) += q;
    } else if (last_sub && zbot > h) {
      // No unsaturated columns: the seepage of the step (the average over
      // its sub-steps) reaches the water table.
      s.RCHSUMRECH(l) = s.RCHSUMLEAK(l);
    }

    // ---- transient routing: the reach's outflow from its kinematic wave
    if (routing) {
      const float len = s.SFRREACHVAL(1, l);
      const float qlat = static_cast<float>((u + p - e + r) / len);
      const double o27 = first_step_of_run ? 0.0 : static_cast<double>(s.SFRREACHVAL(27, l));
      const double o28 = first_step_of_run ? 0.0 : static_cast<double>(s.SFRREACHVAL(28, l));
      double v = qin + o27 + o28 + static_cast<double>(len) * qlat;
      if (q < 0.0) v -= q;
      const double carry = first_step_of_run ? 0.0 : s.RCHCARRY(2, l);
      double routed = 0.0, carried = carry;
      if (static_cast<float>(v + std::max(carry, 0.0)) > 1.0e-30f) {
        const ChanResult cr =
            ROUTE_CHAN(s, m, ChanStep{o28, o27, qin, static_cast<float>(dt), len, qlat, q, m.w, l, carry, first_step_of_run});
        routed = cr.qout;
        carried = cr.carry;
      }
      s.RCHCARRY(2, l) = carried;
      s.SFRREACHVAL(27, l) = static_cast<float>(routed);
      s.SFRREACHVAL(28, l) = static_cast<float>(qin);
      qout = routed;
    }
    // With routing the reach's midpoint and available flows are the mean of
    // its inflow and routed outflow.
    const double mid_q = routing ? 0.5 * (qin + qout) : qm, avail_q = routing ? mid_q : qa;

    // ---- the reach's results
    s.SFRREACHVAL(9, l) = static_cast<float>(qout);
    s.SFRREACHVAL(10, l) = static_cast<float>(qin);
    s.SFRREACHVAL(11, l) = static_cast<float>(q);
    s.SFRREACHVAL(15, l) = static_cast<float>(stage);
    s.SFRREACHVAL(16, l) = static_cast<float>(cond);
    if (m.icalc >= 1) s.SFRREACHVAL(7, l) = static_cast<float>(depth);
    if (m.icalc >= 2) {
      s.SFRREACHVAL(5, l) = static_cast<float>(w);
      s.SFRREACHVAL(20, l) = static_cast<float>(wp);
    }
    s.SFRREACHQ(1, l) = static_cast<float>(mid_q);
    s.SFRREACHQ(2, l) = static_cast<float>(avail_q);
    s.SFRREACHQ(3, l) = static_cast<float>(q);
    s.SFRREACHQ(4, l) = static_cast<float>(w);
    s.SFRREACHQ(5, l) = static_cast<float>(qin);
    s.RCHSUBSTAGE(l, sub) = stage;
    s.RCHSUBWIDTH(l, sub) = static_cast<float>(w);
    s.RCHSUBWPER(l, sub) = static_cast<float>(wp);
    if (l == s.NSTRM) {
      s.SEGOUTQ(seg) = static_cast<float>(qout);
      if (lak > 0) s.SEGQTOLAKE(seg) = s.SEGOUTQ(seg);
    }

    // ---- terms of the flow equation, from the stage over the sub-steps
    if (!last_sub || c.ibound <= 0) continue;
    const std::size_t n = g.shape().at(c.j, c.i, c.k);
    double* rhs = g.RHSTERM.data();
    double* diag = g.DIAGCOEF.data();
    double hs = 0.0;
    for (int j = 1; j <= nsub; ++j) hs += s.RCHSUBSTAGE(l, j);
    hs /= nsub;
    const double cf = m.icalc == 1 ? cond * SGWF2SFR7SMOOTH(hs) : cond;
    const double t = s.RCHSUMLEAK(l);
    // A zone that drains after the water table rose to the bed still
    // delivers in a transient step.
    const double drain = steady ? 0.0 : s.RCHSUMRECH(l);
    if (t != 0.0) {
      if (zbot > h) {
        rhs[n] -= s.RCHSUMRECH(l);
      } else if (t - qa < -1.0e-15) {
        rhs[n] -= cf * hs + drain;
        diag[n] -= cf;
      } else {
        rhs[n] -= t + drain;
      }
    } else if (zbot > h || zbot > hold) {
      rhs[n] -= s.RCHSUMRECH(l);
    }
  }
  }
}

}  // namespace

void GWF2SFR7FORM(int kiter, int kper, int kstp, int lak, int grid) {
  SGWF2SFR7SETPTR(grid);
  Sfr& s = sfr();
  if (s.NSTRM <= 0) return;
  ModelGlobal& g = gbl();
  const BasicData& bd = bas();
  const bool steady = g.SSFLAG(kper) != 0;
  if (lak > 0)
    for (int seg = 1; seg <= s.NSS; ++seg) s.SEGQTOLAKE(seg) = 0.0f;
  const double weight = lak <= 0 ? 0.0 : (steady ? 1.0 : LAKDATA.get().THETA);
  const bool first_of_run = kper == 1 && kstp == 1 && kiter == 1;
  const double dleak = s.DLEAK;
  const double delta = 0.999 * dleak;
  Unit& listing = units().listing();
  const std::vector<Method>& methods = step_methods(s, kiter, kper, kstp);

  // Routing sub-steps: several only with transient routing in a transient
  // period.  The leakage of a reach is summed over them and enters the flow
  // equation once, in the last, as the step's average.
  const bool routing = s.SFRROUTEFLG > 0 && !steady;
  const int nsub = routing ? s.SFRNSUBSTEP : 1;
  if (nsub <= 0) return;
  const double dt = routing ? static_cast<double>(bd.DELT / static_cast<float>(nsub)) : static_cast<double>(bd.DELT);
  const bool first_step_of_run = std::abs(static_cast<double>(bd.TOTIM) - bd.DELT) < 1.0e-10;

  const FormPass fp{kiter, lak, nsub, steady, first_of_run, first_step_of_run, weight, dleak, delta, dt, &methods};
  const bool unsat = s.SFRUNSATFLG == 1;
  if (routing)
    unsat ? form_reaches<true, true>(s, g, bd, listing, fp) : form_reaches<true, false>(s, g, bd, listing, fp);
  else
    unsat ? form_reaches<false, true>(s, g, bd, listing, fp) : form_reaches<false, false>(s, g, bd, listing, fp);
}

}  // namespace pel
