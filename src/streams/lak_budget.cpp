// Lakes: the budget of a solved time step.  The final seepage of every
// interface (the cell-by-cell term "   LAKE  SEEPAGE", an inflow to the
// aquifer), each lake's withdrawal and evaporation limited by the water
// available, the new volumes and stages, the connected-lake adjustment over
// the sills, the step and cumulative lake budgets with their listing
// tables, the row of the volumetric budget, and the lake stage in the heads
// of the inactive cells a lake occupies.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "basic/budget.h"
#include "basic/global.h"
#include "streams/gage.h"
#include "streams/lak.h"
#include "streams/sfr.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

namespace {

constexpr const char* kSeepText = "   LAKE  SEEPAGE";

int direction(int type) {
  const int d = (type + 1) / 2;
  return d == 3 ? 0 : d;
}

float f32(double v) { return static_cast<float>(v); }

}  // namespace

float lak_percent(double in, double out, double dv, double conn) {
  const double num = (in - out - dv + conn) * 100.0;
  // A ratio past the single-precision range (a small flow against one near
  // the range's end) is kept at the range's end: it prints as a full field,
  // never as an infinity.
  const auto ratio = [num](double base) {
    const double p = num / base;
    if (!std::isfinite(p)) return 0.0f;
    constexpr double kMax = std::numeric_limits<float>::max();
    return f32(std::clamp(p, -kMax, kMax));
  };
  // A lake with no inflow and no outflow (a dry lake, say) has no flow to
  // measure its discrepancy against: as in the main budget table, the mean
  // of inflow and outflow, and 0 when that is 0.
  if (!(in > 0.0) && out == 0.0) {
    const double avg = (in + out) / 2.0;
    if (avg == 0.0) return 0.0f;
    return ratio(avg);
  }
  const double m = out < in ? in : out;
  if (!(std::fabs(m) > kLakeTol)) return 0.0f;
  return ratio(m);
}

namespace {

float percent(double in, double out, double dv, double conn) { return lak_percent(in, out, dv, conn); }

// ---- connected lakes ---------------------------------------------------------------

struct Connect {
  Lak& l;
  Unit& out;
  bool print;
  int kstp;
  bool steady;
  float at = 0.0f;
  std::vector<int> set;  // the lakes of the set being levelled
  // The floor of the opening lake: the highest sill over which it gives
  // water to a member below that sill (kNoSill when none).
  static constexpr double kNoSill = 1.0e30;
  double centre_sill = kNoSill;
  int centre = 0;  // the opening lake

  int& state(int sys, int pos) {
    return l.sys_state[static_cast<std::size_t>(sys - 1) * static_cast<std::size_t>(l.MXSUBLAKE) +
                       static_cast<std::size_t>(pos - 1)];
  }
  double vol(int lake, double h) const { return SGWF2LAK7VOLUME(h, lake); }

  // The members of system `sys` whose sill lies below the stage of the
  // opening lake `f` or their own.
  void join(int sys, int f) {
    for (int k = 2; k <= l.LKSYSCOUNT(sys); ++k) {
      const int lk = l.LKSYSLAKE(sys, k);
      if (lk < 1) break;
      const double z = l.LKSYSSILL(sys, k - 1);
      if (z < l.LKSTAGE(f) || z < l.LKSTAGE(lk)) {
        state(sys, k) = 1;
        l.LKINSET(lk) = 1;
        l.LKSILLELEV(lk) = f32(z);
      }
    }
  }

  // Lake `lk` held at its sill when levelling would take it below; `ref`
  // the centre lake of a later system (0 for a member of the opening one).
  bool hold(int lk, int ref) {
    if (l.LKSILLFIX(lk) == 1 || l.LKINSET(lk) == 0) return false;
    double z = l.LKSILLELEV(lk);
    if (ref > 0 && z < l.LKSILLELEV(ref) && l.LKINSET(ref) == 2) z = l.LKSILLELEV(ref);
    // A member draining through the opening lake held at its floor goes no
    // lower than that floor: below it the water would have to pass the
    // floor's sill from under it.
    if (ref == 0 && centre > 0 && l.LKINSET(centre) == 2 && z < centre_sill) z = centre_sill;
    return hold_at(lk, z, ref == 0 || print, ref == 0 ? lk : ref);
  }

  // The opening lake held at its floor: the water it gives a member below
  // that member's sill stops at the sill on its side too.  It stops at the
  // highest such sill: below it that member is cut off, and the lake goes
  // on to the members of lower sills at the next levelling.
  bool hold_centre(int f) {
    if (l.LKSILLFIX(f) == 1 || !(centre_sill < kNoSill)) return false;
    return hold_at(f, centre_sill, true, f);
  }

  // Lake `lk` held at `z` when levelling would take it from at or above z
  // to below it; the line names lake `named`.
  bool hold_at(int lk, double z, bool say, int named) {
    if (!(z <= l.LKSTAGE(lk) && f32(l.LKSTGCORR(lk) + l.LKSTAGE(lk)) < z)) return false;
    l.LKSILLFIX(lk) = 1;
    l.LKINSET(lk) = 2;
    l.LKSTGCORR(lk) = f32(z - l.LKSTAGE(lk));
    l.LKCONNVOL(lk) = f32(vol(lk, z) - vol(lk, l.LKSTAGE(lk)));
    l.LKSTAGE(lk) = z;
    l.LKVOL(lk) += l.LKCONNVOL(lk);
    at -= f32(l.LKSURFAREA(lk));
    if (say)
      fput(out, R"(1X,'READJUST STAGE OF LAKE ',I3,' TO LAKE ',I3,' SILL ELEVATION BY ',F5.2,' TO ',F7.2)", lk,
           named, l.LKSTGCORR(lk), l.LKSTAGE(lk));
    return true;
  }

  // The level below which lake `lj` of the set may not be levelled.
  double floor_of(int lj, int f) const {
    return lj == f && centre_sill < kNoSill ? centre_sill : static_cast<double>(l.LKSILLELEV(lj));
  }

  void run() {
    std::fill(l.sys_state.begin(), l.sys_state.end(), 0);
    int m = 0;
    double totvol = 0.0;
    for (int i = 1; i <= l.NLKSYS; ++i) {
      l.LKSILLELEV.fill(0.0f);
      l.LKSILLFIX.fill(0);
      l.LKINSET.fill(0);
      for (int j = i; j <= l.NLKSYS; ++j)
        for (int k = 1; k <= l.LKSYSCOUNT(j); ++k)
          if (state(j, k) == 1) state(j, k) = 2;
      if (state(i, 1) >= 2) continue;
      const int f = l.LKSYSLAKE(i, 1);
      state(i, 1) = 1;
      l.LKINSET(f) = 1;
      l.LKSILLELEV(f) = -99999.0f;
      join(i, f);
      centre_sill = kNoSill;
      centre = f;
      for (int k = 2; k <= l.LKSYSCOUNT(i); ++k) {
        // (a member above its sill gives water and is held at its sill
        // itself)
        const double z = l.LKSYSSILL(i, k - 1);
        if (state(i, k) == 1 && l.LKSTAGE(l.LKSYSLAKE(i, k)) < z)
          centre_sill = centre_sill < kNoSill ? std::max(centre_sill, z) : z;
      }
      for (int j = i + 1; j <= l.NLKSYS; ++j) {
        if (state(j, 1) == 2) continue;
        bool joins = false;
        for (int p = 1; p < j && !joins; ++p) {
          if (l.LKSYSCOUNT(p) <= 1) continue;
          for (int k = 2; k <= l.LKSYSCOUNT(p) && !joins; ++k)
            joins = l.LKSYSLAKE(j, 1) == l.LKSYSLAKE(p, k) && state(p, k) == 1;
        }
        if (!joins) continue;
        state(j, 1) = 1;
        l.LKINSET(l.LKSYSLAKE(j, 1)) = 1;
        join(j, l.LKSYSLAKE(j, 1));
      }
      set.clear();
      at = 0.0f;
      for (int L = 1; L <= l.NLAKES; ++L) {
        if (l.LKINSET(L) != 1) continue;
        set.push_back(L);
        l.LKSETLAKE(static_cast<int>(set.size())) = L;
        l.LKCONNSET(static_cast<int>(set.size()), m + 1) = L;
        at += f32(l.LKSURFAREA(L));
      }
      const int n = static_cast<int>(set.size());
      l.LKCONNCNT(m + 1) = n;
      if (n <= 1) continue;
      ++m;
      if (print)
        fput(out,
             R"(/,1X,80('-'),/,1X,'TIME STEP ',I3,5X,'NUMBER OF CONNECTED LAKES IS',I3,5X,'TOTAL AREA = ',D16.9,/)",
             kstp, n, static_cast<double>(at));
      auto spread = [&](double sum) { return at > 0.0f ? f32(sum / at) : 0.0f; };
      for (const int lj : set) {
        double sum = 0.0;
        for (const int li : set)
          if (li != lj) sum += vol(li, l.LKSTAGE(li)) - vol(li, l.LKSTAGE(lj));
        l.LKSTGCORR(lj) = spread(sum);
      }
      // Hold lakes at their sills until levelling the rest takes none below.
      for (int guard = 0; guard <= l.NLAKES; ++guard) {
        bool held = hold_centre(f);
        if (l.LKSYSCOUNT(i) >= 2)
          for (int k = 2; k <= l.LKSYSCOUNT(i); ++k) {
            const int lk = l.LKSYSLAKE(i, k);
            if (lk > 0) held = hold(lk, 0) || held;
          }
        for (int p = i + 1; p <= l.NLKSYS; ++p) {
          const int c = l.LKSYSLAKE(p, 1);
          if (l.LKINSET(c) == 0 || l.LKSYSCOUNT(p) <= 1) continue;
          for (int k = 2; k <= l.LKSYSCOUNT(p); ++k) held = hold(l.LKSYSLAKE(p, k), c) || held;
        }
        if (!held) break;
        bool again = false;
        for (const int lj : set) {
          if (l.LKINSET(lj) == 0 || l.LKSILLFIX(lj) == 1) continue;
          double sum = 0.0;
          for (const int li : set) {
            if (li == lj || l.LKINSET(li) == 0) continue;
            if (l.LKSILLFIX(li) == 1)
              sum -= static_cast<double>(l.LKSTGCORR(li)) * l.LKSURFAREA(li);
            else
              sum += vol(li, l.LKSTAGE(li)) - vol(li, l.LKSTAGE(lj));
          }
          l.LKSTGCORR(lj) = spread(sum);
          if (f32(l.LKSTGCORR(lj) + l.LKSTAGE(lj)) < floor_of(lj, f)) again = true;
        }
        if (!again) break;
      }
      if (print)
        fput(out,
             R"(/,/,11X,'SURFACE',7X,'SILL',3X,'WATER BUDGET',2X,'STAGE',2X,'CORRECTED',3X,'LAKE VOLUME',/,2X,'LAKE',7X,'AREA',6X,'ELEVATION',3X,'STAGE',3X,'CORRECTION',2X,'STAGE',5X,'CORRECTION')");
      totvol = 0.0;
      for (const int lj : set) {
        const double s = l.LKSTAGE(lj);
        double budget_stage = s;
        if (l.LKSILLFIX(lj) == 1) {
          budget_stage = s - l.LKSTGCORR(lj);
        } else {
          l.LKCONNVOL(lj) = f32(vol(lj, s + l.LKSTGCORR(lj)) - vol(lj, s));
          l.LKSTAGE(lj) = s + l.LKSTGCORR(lj);
          l.LKVOL(lj) += l.LKCONNVOL(lj);
          fput(out, R"(1X,80('-'),/)");
        }
        totvol += l.LKVOL(lj);
        if (print)
          fput(out, "1X,I3,1X,G15.5,4F10.2,G15.5", lj, l.LKSURFAREA(lj), l.LKSILLELEV(lj), budget_stage,
               l.LKSTGCORR(lj), l.LKSTAGE(lj), l.LKCONNVOL(lj));
      }
      if (!steady)
        for (const int lj : set) {
          l.LKDSTAGE(lj) = f32(l.LKSTAGE(lj) - static_cast<double>(f32(l.LKSTAGE0(lj))));
          l.LKDSTAGECUM(lj) = f32(l.LKSTAGE(lj) - l.LKSTAGEIN(lj));
        }
    }
    float sum = 0.0f;
    for (int L = 1; L <= l.NLAKES; ++L) sum += l.LKCONNVOL(L);
    if (print && sum > totvol / 1.0e6)
      fput(out, R"(/,10X,'WARNING -- SUM OF INTERLAKE FLUXES ',F10.0,' EXCEEDS10**6 OF THE TOTAL VOLUME',/)", sum);
    l.NCONNSETS = m;
  }
};

// ---- listing ------------------------------------------------------------------------

void dry_sections(const Lak& l, Unit& out, int count) {
  if (count == 0) {
    fput(out, R"(/,/,1X,I5,2X,'LAKE CELLS ARE DRY.')", count);
    return;
  }
  fput(out,
       R"(/,5X,'SECTIONS OF THE LAKE BOTTOM HAVE BECOME DRY.  THE DRYSECTIONS',/,5X,'LIE ABOVE THE FOLLOWING',I3,' AQUIFER CELLS (LAYER,ROW,COLUMN):')",
       count);
  // Five triples a line; a last line of fewer under the same layout.
  std::vector<int> group;
  for (int c = 1; c <= count; ++c) {
    const int n = l.LKDRYIFACE(c);
    group.insert(group.end(), {l.LKIFACE(1, n), l.LKIFACE(2, n), l.LKIFACE(3, n)});
    if (group.size() == 15 || c == count) {
      fput(out, "5X," + std::to_string(group.size() / 3) + "('(',I3,',',I3,',',I3,')',2X)", group);
      group.clear();
    }
  }
}

void connected_sets(const Lak& l, Unit& out) {
  const int m = l.NCONNSETS;
  if (m < 1) return;
  fput(out, m == 1 ? R"(/,1X,I3,' CONNECTED LAKE SET',/)" : R"(/,1X,I3,' CONNECTED LAKE SETS',/)", m);
  for (int k = 1; k <= m; ++k) {
    std::vector<int> v;
    for (int p = 1; p <= l.LKCONNCNT(k); ++p) v.push_back(l.LKCONNSET(p, k));
    fput(out, "1X,I3,' LAKES:  ',25I3", l.LKCONNCNT(k), v);
  }
}

}  // namespace

void GWF2LAK7BUD(int kstp, int kper, int transport, int gage, int sfr_unit, int uzf_unit, int, int grid) {
  SGWF2LAK7SETPTR(grid);
  Lak& l = lak();
  ModelGlobal& g = gbl();
  BasicData& b = bas();
  Unit& out = grid_listing();
  const bool steady = g.SSFLAG(kper) == 1;
  const double delt = b.DELT;
  const bool uzf = uzf_unit != 0;
  const LakeUzf* uz = uzf_unit > 0 && l.uzf.ready() ? &l.uzf : nullptr;
  const bool print = l.LKPRTFLAG < 1 && b.ICBCFL > 0;
  l.LKDRYIFACE.fill(0);

  CbcStep cs = cbc_save_step(l.LAKCBUNIT, kstp, kper, g, b);
  const bool listing = l.LAKCBUNIT < 0 && b.ICBCFL != 0;
  static const std::vector<std::string> kAux{"IFACE"};
  if (cs.mode == CbcMode::Compact) cbc_begin_list(cs, kSeepText, 1, kAux, l.NLKIFACE);

  double ratin = 0.0, ratout = 0.0;
  if (l.NLKIFACE > 0) {
    g.BUFF.fill(0.0f);
    const Sfr* s = sfr_unit > 0 && SFRDATA.active() ? &sfr() : nullptr;
    for (int L = 1; L <= l.NLAKES; ++L) {
      l.LKCONNVOL(L) = 0.0f;
      l.LKSWINQ(L) = 0.0f;
      if (s)
        for (int c = 1; c <= l.MXLKINSEG; ++c) {
          const int seg = l.LKINSEG(L, c);
          if (seg > 0) l.LKSWINQ(L) += s->SEGQTOLAKE(seg);
        }
    }
    double w = steady ? 1.0 : static_cast<double>(l.THETA);
    if (w - 0.5 < -kLakeTol) w = 0.0;
    for (int L = 1; L <= l.NLAKES; ++L) {
      const double ro = l.LKRUNOFF(L);
      l.runoff[static_cast<std::size_t>(L - 1)] =
          ro >= 0.0 ? ro : -ro * l.LKPRECIP(L) * static_cast<double>(l.LKFOOTAREA(L));
      l.uzf_runoff[static_cast<std::size_t>(L - 1)] = uzf_unit > 0 ? static_cast<double>(l.LKUZFRUNOFF(L)) : 0.0;
      l.LKTOTCOND(L) = 0.0f;
      l.LKEVAPQ(L) = l.LKPRECIPQ(L) = l.LKSEEPQ(L) = l.LKUZFSEEPQ(L) = l.LKSURFAREA(L) = 0.0;
      l.LKVOL(L) = l.LKGWINQ(L) = l.LKGWOUTQ(L) = 0.0f;
      l.LKWITHDQ(L) = l.LKWITHDRAW(L);
      const double a = steady ? lak_steady_available(l, L)
                              : static_cast<double>(l.LKSWINQ(L)) + l.runoff[static_cast<std::size_t>(L - 1)] +
                                    (delt > 0.0 ? SGWF2LAK7VOLUME(l.LKSTAGE0(L), L) / delt : 0.0) +
                                    l.uzf_runoff[static_cast<std::size_t>(L - 1)];
      l.LKAVAIL0(L) = f32(a);
      l.LKAVAIL(L) = a;
    }

    // Seepage: inflows to the lakes first, then the outflows they can feed.
    if (listing) fput(out, "/,/");
    for (int pass = 1; pass <= 2; ++pass)
      for (int n = 1; n <= l.NLKIFACE; ++n) {
        const int k = l.LKIFACE(1, n), i = l.LKIFACE(2, n), j = l.LKIFACE(3, n), L = l.LKIFACE(4, n);
        const int type = l.LKIFACE(5, n), dir = direction(type);
        if (steady) l.LKSTAGE0(L) = l.LKSTAGE(L);
        const double bot = g.BOTELEV(j, i, g.LAYBOTIDX(k));
        const double tope = k < 2 ? bot : g.BOTELEV(j, i, g.LAYBOTIDX(k - 1));
        double c = l.LKIFCOND(n);
        const double e = k == g.NLAY && c == 0.0 ? bot : tope;
        int kk = k;
        if (dir == 0) {
          kk = g.NLAY;
          for (int x = k; x <= g.NLAY; ++x)
            if (g.IBOUND(j, i, x) > 0) {
              kk = x;
              break;
            }
        }
        if (g.IBOUND(j, i, kk) < 1) c = 0.0;
        double q = 0.0;
        if (c > 0.0) {
          SeepPlace p;
          p.j = j, p.i = i, p.k = kk, p.dir = dir, p.lake = L, p.pass = pass, p.theta = w;
          p.area = static_cast<double>(g.DELR(j) * g.DELC(i));
          p.lakebot = e;
          p.cellbot = bot;
          Seep sp;
          sp.cond = c;
          sp.h = g.HNEW(j, i, kk);
          SGWF2LAK7SEEP(l, p, sp, uz);
          if (pass == 2) {
            q = sp.q;
            l.LKSEEPQ(L) -= q;
            l.LKUZFSEEPQ(L) += sp.quz;
            if (listing)
              fput(out,
                   R"(1X,A,'   PERIOD',I3,'   STEP',I3,'   NODE',I4,'   LAYER',I3,'   ROW',I4,'   COL',I4,'   RATE',G15.7)",
                   kSeepText, kper, kstp, n, k, i, j, f32(q));
            g.BUFF(j, i, kk) += f32(q);
            if (q < 0.0) {
              ratout -= q;
              l.LKGWINQ(L) += f32(-q);
            } else if (q > 0.0) {
              ratin += q;
              l.LKGWOUTQ(L) += f32(q);
            }
          }
        }
        if (pass == 2 && cs.mode == CbcMode::Compact) {
          const float aux[1] = {static_cast<float>(type)};
          cbc_list_entry(cs, j, i, kk, f32(q), aux);
        }
      }

    // Precipitation, then withdrawal and evaporation cut to what is left.
    for (int L = 1; L <= l.NLAKES; ++L) {
      const double a = SGWF2LAK7AREA(l.LKSTAGE(L), L);
      l.LKSURFAREA(L) = a;
      l.LKEVAPQ(L) = l.LKEVAP(L) * a;
      l.LKPRECIPQ(L) = a * l.LKPRECIP(L);
      // (A dry steady lake gives what reached it, its seepage in as the
      // iteration counted it.)
      const bool dry = steady && lak_at_bottom(l, L);
      double avail = f32((dry ? l.LKAVAIL(L) : static_cast<double>(l.LKAVAIL0(L))) + l.LKPRECIPQ(L));
      // An outflow more than a small margin above what is left is cut to it.
      auto take = [&avail](double& q) {
        constexpr double kCut = static_cast<double>(1.0e-4f);
        if (q - avail > kCut) {
          q = avail;
          avail = 0.0;
        } else {
          avail -= q;
        }
      };
      take(l.LKWITHDQ(L));
      take(l.LKEVAPQ(L));
      l.LKAVAIL0(L) = f32(avail);
    }

    // New volumes and stages.
    for (int L = 1; L <= l.NLAKES; ++L) {
      const double rt = l.runoff[static_cast<std::size_t>(L - 1)] + l.uzf_runoff[static_cast<std::size_t>(L - 1)];
      double v;
      if (steady) {
        v = std::max(0.0, SGWF2LAK7VOLUME(l.LKSTAGE(L), L));
        l.LKVOL(L) = f32(v);
      } else {
        v = l.LKVOL0(L) + delt * (static_cast<double>(l.LKSWINQ(L)) - l.LKEVAPQ(L) + l.LKPRECIPQ(L) -
                                  static_cast<double>(l.LKSWOUTQ(L)) + static_cast<double>(l.LKGWINQ(L)) -
                                  static_cast<double>(l.LKGWOUTQ(L)) - static_cast<double>(f32(l.LKWITHDQ(L))) + rt);
        if (!(v > 0.0)) v = 0.0;  // a lake never holds a negative (or undefined) volume
        l.LKVOL(L) = f32(v);
        l.LKSTAGE(L) = SGWF2LAK7STAGEVOL(v, L);
      }
      l.LKSURFAREA(L) = SGWF2LAK7AREA(l.LKSTAGE(L), L);
      if (lak_at_bottom(l, L)) {
        fput(out, R"(1X,'..........LAKE',I3,' IS DRY..........')", L);
        continue;
      }
      if (l.LKVOL(L) <= 0.0f) fput(out, R"(1X,'..........LAKE',I3,' JUST GONE DRY..........')", L);
      if (steady) {
        if (kper == 1) l.LKSTAGEIN(L) = f32(l.LKSTAGE(L));
        l.LKDSTAGE(L) = l.LKDSTAGECUM(L) = 0.0f;
      } else {
        l.LKDSTAGE(L) = f32(l.LKSTAGE(L) - static_cast<double>(f32(l.LKSTAGE0(L))));
        l.LKDSTAGECUM(L) = f32(l.LKSTAGE(L) - l.LKSTAGEIN(L));
      }
    }

    l.NCONNSETS = 0;
    if (l.NLKSYS >= 1) {
      l.sys_state.resize(static_cast<std::size_t>(l.NLKSYS) * static_cast<std::size_t>(std::max(l.MXSUBLAKE, 1)));
      Connect c{l, out, print, kstp, steady, 0.0f, {}};
      c.run();
    }

    // Lakebed sections at or above the stage.
    int dry = 0;
    for (int n = 1; n <= l.NLKIFACE; ++n) {
      if (direction(l.LKIFACE(5, n)) != 0) continue;
      const int k = l.LKIFACE(1, n), i = l.LKIFACE(2, n), j = l.LKIFACE(3, n), L = l.LKIFACE(4, n);
      // The lakebed of a cell that is not inactive is its top, specified
      // head cells included.
      const double e = g.IBOUND(j, i, k) == 0 ? g.BOTELEV(j, i, g.LAYBOTIDX(k))
                                               : g.BOTELEV(j, i, k >= 2 ? g.LAYBOTIDX(k - 1) : 0);
      if (e >= l.LKSTAGE(L)) l.LKDRYIFACE(++dry) = n;
    }
    if (print) dry_sections(l, out, dry);

    for (int L = 1; L <= l.NLAKES; ++L)
      if (l.LKSTAGE(L) <= l.LKBOTTOM(L)) {
        l.LKSTAGE(L) = l.LKBOTTOM(L);
        l.LKVOL(L) = 0.0f;
      }
    if (steady)
      for (int L = 1; L <= l.NLAKES; ++L) {
        const double st = l.LKSTAGE(L);
        if (st < l.LKSTAGEMIN(L))
          fput(out,
               R"(/,1X,'WARNING-- COMPUTED STAGE OF ',F10.2,' IS LESS THAN SPECIFIED MINIMUM ',F10.2,' FOR LAKE ',I5)",
               st, l.LKSTAGEMIN(L), L);
        else if (st > l.LKSTAGEMAX(L))
          fput(out,
               R"(/,1X,'WARNING-- COMPUTED STAGE OF ',F10.2,' IS GREATER THAN SPECIFIED MAXIMUM ',F10.2,' FOR LAKE ',I5)",
               st, l.LKSTAGEMAX(L), L);
      }

    // A lake budget value that is not a finite number (a rate whose volume
    // over the step passes the single-precision range) stops the run, as a
    // main budget value does, naming the lake and the term.
    {
      const float d = b.DELT;
      for (int L = 1; L <= l.NLAKES; ++L) {
        const float p = f32(l.LKPRECIPQ(L) * d), ev = f32(l.LKEVAPQ(L) * d);
        const float ro = f32(d * l.runoff[static_cast<std::size_t>(L - 1)]);
        const float uv = uzf_unit >= 1 ? l.LKUZFRUNOFF(L) * d : 0.0f;
        const float wv = f32(d * l.LKWITHDQ(L)), zv = f32(l.LKUZFSEEPQ(L) * d);
        const struct {
          const char* name;
          float step, sum;
        } terms[] = {{"PRECIP", p, l.LKCUMPRECIP(L) + p},
                     {"EVAPORATION", ev, l.LKCUMEVAP(L) + ev},
                     {"RUNOFF", ro, l.LKCUMRUNOFF(L) + ro},
                     {"COMPUTED RUNOFF", uv, l.LKCUMUZFRO(L) + uv},
                     {"GROUND WATER INFLOW", l.LKGWINQ(L) * d, l.LKCUMGWIN(L) + l.LKGWINQ(L) * d},
                     {"GROUND WATER OUTFLOW", l.LKGWOUTQ(L) * d, l.LKCUMGWOUT(L) + l.LKGWOUTQ(L) * d},
                     {"SURFACE WATER INFLOW", l.LKSWINQ(L) * d, l.LKCUMSWIN(L) + l.LKSWINQ(L) * d},
                     {"SURFACE WATER OUTFLOW", l.LKSWOUTQ(L) * d, l.LKCUMSWOUT(L) + l.LKSWOUTQ(L) * d},
                     {"WATER USE", wv, l.LKCUMWITHD(L) + wv},
                     {"UZF INFIL. FROM LAKE", zv, l.LKCUMUZFINF(L) + zv},
                     {"CONNECTED LAKE INFLUX", l.LKCONNVOL(L), l.LKCUMCONN(L) + l.LKCONNVOL(L)},
                     {"STAGE", f32(l.LKSTAGE(L)), 0.0f},
                     {"VOLUME", l.LKVOL(L), 0.0f}};
        for (const auto& term : terms) {
          if (std::isfinite(term.step) && std::isfinite(term.sum)) continue;
          const bool step = !std::isfinite(term.step);
          stop_step_result(kper, kstp, " IS NOT A FINITE NUMBER:",
                           "LAKE " + std::to_string(L) + " BUDGET: " + (step ? "" : "CUMULATIVE ") + term.name +
                               " IS " + value_text(step ? term.step : term.sum));
        }
      }
    }

    // Step and cumulative terms, with the tables.
    if (print) {
      fput(out,
           R"(/,1X,'PERIOD ',I5,5X,'TIME STEP ',I5,5X,'TIME STEP LENGTH ',1P,E11.4,/,1X,'PERIOD TIME ',E11.4,5X,'TOTAL SIMULATION TIME ',E11.4)",
           kper, kstp, b.DELT, b.PERTIME, b.TOTIM);
      fput(out,
           R"(/,/,17X,'HYDROLOGIC BUDGET SUMMARIES FOR SIMULATED LAKES',/,5X,'(ALL FLUID FLUXES ARE VOLUMES ADDED TO THE LAKE DURING',' PRESENT TIME STEP)',/,5X,'------------------------------------------------------','----------------------------------')");
      if (uzf)
        fput(out,
             R"(' LAKE',4X,'STAGE',9X,'VOLUME',5X,'VOL. CHANGE',6X,'PRECIP',5X,'EVAPORATION',3X,' SPECIFIED RUNOFF',5X,'COMPUTED RUNOFF',4X,'TOTAL RUNOFF')");
      else
        fput(out,
             R"(1X,'LAKE',4X,'STAGE',9X,'VOLUME',5X,'VOL. CHANGE',6X,'PRECIP',5X,'EVAPORATION',8X,'RUNOFF')");
    }
    const float d = b.DELT;
    for (int L = 1; L <= l.NLAKES; ++L) {
      const float p = f32(l.LKPRECIPQ(L) * d), ev = f32(l.LKEVAPQ(L) * d);
      const float ro = f32(d * l.runoff[static_cast<std::size_t>(L - 1)]);
      const float uv = uzf_unit >= 1 ? l.LKUZFRUNOFF(L) * d : 0.0f;
      l.LKCUMPRECIP(L) += p;
      l.LKCUMEVAP(L) += ev;
      l.LKCUMRUNOFF(L) += ro;
      l.LKCUMUZFINF(L) += f32(l.LKUZFSEEPQ(L) * d);
      if (uzf_unit > 0) l.LKCUMUZFRO(L) += uv;
      if (steady) {
        l.LKDVOLSTEP(L) = 0.0f;
        l.LKVOLINIT(L) = l.LKVOL(L);
      } else {
        l.LKDVOLSTEP(L) = l.LKVOL(L) - l.LKVOL0SP(L);
      }
      if (!print) continue;
      if (!uzf && !steady)
        fput(out, "1X,I3,6(1X,1P,E13.6)", L, l.LKSTAGE(L), l.LKVOL(L), l.LKDVOLSTEP(L), p, ev, ro);
      else if (!uzf)
        fput(out, "1X,I3,2(1X,1P,E13.6),'     N/A (SS) ',3(1X,1P,E13.6)", L, l.LKSTAGE(L), l.LKVOL(L), p, ev, ro);
      else if (!steady)
        fput(out, "I4,5(1X,1P,E13.6),2X,1P,E13.6,9X,1P,E13.6,5X,1P,E13.6", L, l.LKSTAGE(L), l.LKVOL(L),
             l.LKDVOLSTEP(L), p, ev, ro, uv, ro + uv);
      else
        fput(out,
             "1X,I3,2(1X,1P,E13.6),'     N/A (SS) ',2(1X,1P,E13.6),2X,1P,E13.6,9X,1P,E13.6,5X,1P,E13.6", L,
             l.LKSTAGE(L), l.LKVOL(L), p, ev, ro, uv, ro + uv);
    }
    if (print) {
      if (uzf)
        fput(out,
             R"(/,12X,'GROUND WATER',12X,'SURFACE WATER',8X,'WATER',10X,'UZF INFIL.',/,1X,'LAKE',4X,'INFLOW',5X,'OUTFLOW',6X,'INFLOW',5X,'OUTFLOW',7X,'USE',8X,'FROM LAKE')");
      else
        fput(out,
             R"(/,12X,'GROUND WATER',12X,'SURFACE WATER',8X,'WATER',/,1X,'LAKE',4X,'INFLOW',5X,'OUTFLOW',6X,'INFLOW',5X,'OUTFLOW',7X,'USE')");
    }
    for (int L = 1; L <= l.NLAKES; ++L) {
      const float gi = l.LKGWINQ(L) * d, go = l.LKGWOUTQ(L) * d, si = l.LKSWINQ(L) * d, so = l.LKSWOUTQ(L) * d;
      const float wv = f32(d * l.LKWITHDQ(L)), zv = f32(l.LKUZFSEEPQ(L) * d);
      const float uv = uzf_unit >= 1 ? l.LKUZFRUNOFF(L) * d : 0.0f;
      l.LKCUMGWIN(L) += gi;
      l.LKCUMGWOUT(L) += go;
      l.LKCUMSWIN(L) += si;
      l.LKCUMSWOUT(L) += so;
      const double in = f32(l.LKPRECIPQ(L) * d) + d * l.runoff[static_cast<std::size_t>(L - 1)] + uv + gi + si;
      const double outv = f32(l.LKEVAPQ(L) * d) + zv + wv + go + so;
      l.LKINVOL(L) = f32(in);
      l.LKOUTVOL(L) = f32(outv);
      l.LKPCTERR(L) = percent(l.LKINVOL(L), l.LKOUTVOL(L), l.LKDVOLSTEP(L), l.LKCONNVOL(L));
      if (!print) continue;
      if (uzf)
        fput(out, "1X,I3,1P,5E12.4,5X,E12.4", L, gi, go, si, so, wv, zv);
      else
        fput(out, "1X,I3,1P,5E12.4", L, gi, go, si, so, wv);
    }
    if (print)
      fput(out,
           R"(/,6X,'CONNECTED LAKE',3X,'TIME-STEP',9X,'STAGE-CHANGE',10X,'PERCENT',/,1X,'LAKE',4X,'INFLUX',6X,'SURFACE AREA',3X,'TIME STEP',2X,'CUMULATIVE',4X,'DISCREPANCY')");
    for (int L = 1; L <= l.NLAKES; ++L) {
      l.LKCUMWITHD(L) += f32(d * l.LKWITHDQ(L));
      l.LKCUMCONN(L) += l.LKCONNVOL(L);
      l.LKDVOLCUM(L) = steady ? 0.0f : l.LKVOL(L) - l.LKVOLINIT(L);
      l.LKINVOL(L) = l.LKCUMPRECIP(L) + l.LKCUMRUNOFF(L) + l.LKCUMGWIN(L) + l.LKCUMSWIN(L) + l.LKCUMUZFRO(L);
      l.LKOUTVOL(L) = l.LKCUMEVAP(L) + l.LKCUMWITHD(L) + l.LKCUMGWOUT(L) + l.LKCUMSWOUT(L) + l.LKCUMUZFINF(L);
      l.LKPCTERRCUM(L) = percent(l.LKINVOL(L), l.LKOUTVOL(L), l.LKDVOLCUM(L), l.LKCUMCONN(L));
      if (!print) continue;
      if (steady)
        fput(out, "1X,I3,1P,E13.4,2X,E13.4,'     N/A (SS) ','  N/A (SS) ',3X,0P,F9.3", L, l.LKCONNVOL(L),
             l.LKSURFAREA(L), l.LKPCTERR(L));
      else
        fput(out, "1X,I3,1P,E13.4,2X,2E13.4,E12.4,3X,0P,F9.3", L, l.LKCONNVOL(L), l.LKSURFAREA(L), l.LKDSTAGE(L),
             l.LKDSTAGECUM(L), l.LKPCTERR(L));
    }
    if (print) {
      fput(out, "1X,80('-'),/");
      fput(out,
           R"(/,/,12X,'CUMULATIVE HYDROLOGIC BUDGET SUMMARIES FOR SIMULATED LAKES',/,5X,'(ALL FLUID FLUXES ARE SUMS OF VOLUMES ADDED TO THE',' LAKE SINCE INITIAL TIME)',/,5X,'------------------------------------------------------','---------------------')");
      if (uzf)
        fput(out,
             R"(1X,'LAKE',7X,'PRECIP',7X,'EVAP',5X,'SPECIFIED RUNOFF',3X,'COMPUTED RUNOFF',3X,'TOTAL RUNOFF')");
      else
        fput(out, R"(1X,'LAKE',7X,'PRECIP',7X,'EVAP',7X,'RUNOFF')");
      for (int L = 1; L <= l.NLAKES; ++L)
        if (uzf)
          fput(out, "1X,I3,3X,1P,2E12.4,3(5X,E12.4)", L, l.LKCUMPRECIP(L), l.LKCUMEVAP(L), l.LKCUMRUNOFF(L),
               l.LKCUMUZFRO(L), l.LKCUMRUNOFF(L) + l.LKCUMUZFRO(L));
        else
          fput(out, "1X,I3,3X,1P,3E12.4", L, l.LKCUMPRECIP(L), l.LKCUMEVAP(L), l.LKCUMRUNOFF(L));
      if (uzf)
        fput(out,
             R"(/,12X,'GROUND WATER',12X,'SURFACE WATER',7X,'UZF INFIL.',/,1X,'LAKE',4X,'INFLOW',5X,'OUTFLOW',6X,'INFLOW',5X,'OUTFLOW',5X,'FROM LAKE')");
      else
        fput(out,
             R"(/,12X,'GROUND WATER',12X,'SURFACE WATER',/,1X,'LAKE',4X,'INFLOW',5X,'OUTFLOW',6X,'INFLOW',5X,'OUTFLOW')");
      for (int L = 1; L <= l.NLAKES; ++L)
        if (uzf)
          fput(out, "1X,I3,1P,4E12.4,2X,E12.4", L, l.LKCUMGWIN(L), l.LKCUMGWOUT(L), l.LKCUMSWIN(L), l.LKCUMSWOUT(L),
               l.LKCUMUZFINF(L));
        else
          fput(out, "1X,I3,1P,4E12.4", L, l.LKCUMGWIN(L), l.LKCUMGWOUT(L), l.LKCUMSWIN(L), l.LKCUMSWOUT(L));
      fput(out,
           R"(/,9X,'WATER',4X,'CONNECTED LAKE',3X,'CHANGE',7X,'PERCENT',/,1X,'LAKE',5X,'USE',9X,'INFLUX',7X,'IN VOL.',4X,'DISCREPANCY')");
      for (int L = 1; L <= l.NLAKES; ++L)
        if (steady)
          fput(out, "1X,I3,1P,2E13.4,'    N/A (SS)   ',0P,F9.3", L, l.LKCUMWITHD(L), l.LKCUMCONN(L),
               l.LKPCTERRCUM(L));
        else
          fput(out, "1X,I3,1P,3E13.4,2X,0P,F9.3", L, l.LKCUMWITHD(L), l.LKCUMCONN(L), l.LKDVOLCUM(L),
               l.LKPCTERRCUM(L));
      fput(out, "1X,80('-'),/");
      connected_sets(l, out);
    }
    if (transport <= 0 && gage > 0)
      SGWF2GAGE7LAKEOUT(uzf_unit, b.TOTIM, l.LKGWINQ, l.LKGWOUTQ, l.LKCONNVOL, l.LKVOL0SP, l.runoff);
    if (cs.mode == CbcMode::Full) cbc_write_array(cs, kSeepText, g.BUFF.flat());
  }

  append_budget_row(kSeepText, f32(ratin), f32(ratout));

  // The stage in the heads of the inactive cells a lake occupies (output only).
  const double hnoflo = b.HNOFLO;
  for (int n = 1; n <= l.NLKIFACE; ++n) {
    if (direction(l.LKIFACE(5, n)) != 0) continue;
    const int k = l.LKIFACE(1, n), i = l.LKIFACE(2, n), j = l.LKIFACE(3, n), L = l.LKIFACE(4, n);
    const double st = l.LKSTAGE(L);
    auto above = [&](int last) {
      for (int x = 1; x <= last; ++x) g.HNEW(j, i, x) = st > g.BOTELEV(j, i, g.LAYBOTIDX(x)) ? st : hnoflo;
    };
    if (g.IBOUND(j, i, k) == 0) {
      if (g.BOTELEV(j, i, g.LAYBOTIDX(k)) < st) g.HNEW(j, i, k) = st;
      above(k - 1);
    } else if (g.IBOUND(j, i, k) > 0 && k > 1) {
      if (g.BOTELEV(j, i, g.LAYBOTIDX(k - 1)) < st) g.HNEW(j, i, k - 1) = st;
      above(k - 2);
    }
  }
}

}  // namespace pel
