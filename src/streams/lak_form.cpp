// Lakes: the start of a time step (start-of-step stages and volumes, the
// check of lake-fed segments' outlets), the marks of flooded lake cells, and
// the formulate routine: in every outer iteration an inner Newton iteration
// solves each lake's stage from its balance of seepage, stream inflow and
// outflow, precipitation, evaporation, withdrawal and runoff, then a final
// pass adds every interface's seepage to the flow equation of its cell
// (a head-dependent term RHSTERM -= C*stage, DIAGCOEF -= C, or a fixed flux
// RHSTERM -= q).
#include <algorithm>
#include <cmath>
#include <limits>

#include "basic/global.h"
#include "streams/lak.h"
#include "streams/sfr.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

namespace {

std::size_t lake_index(int lake) { return static_cast<std::size_t>(lake - 1); }

// Direction class of an interface type: 0 vertical (types 5, 6), 1 or 2
// horizontal.
int direction(int type) {
  const int d = (type + 1) / 2;
  return d == 3 ? 0 : d;
}

// The layer that receives a vertical interface's seepage: the first active
// cell from the interface's layer down, the bottom layer when none is.
int receiving_layer(const ModelGlobal& g, int j, int i, int k) {
  for (int kk = k; kk <= g.NLAY; ++kk)
    if (g.IBOUND(j, i, kk) > 0) return kk;
  return g.NLAY;
}

// An outflow larger than the water left is cut to it, which it uses up;
// a smaller one is taken from it.
void cut_to_available(double& q, double& avail) {
  if (q < avail) {
    avail -= q;
  } else {
    q = avail;
    avail = 0.0;
  }
}

// Specified runoff R and runoff from the unsaturated zone U of every lake.
void runoffs(Lak& l, bool uzf) {
  for (int L = 1; L <= l.NLAKES; ++L) {
    const double ro = l.LKRUNOFF(L);
    l.runoff[lake_index(L)] =
        ro >= 0.0 ? ro : -ro * l.LKPRECIP(L) * static_cast<double>(l.LKFOOTAREA(L));
    l.uzf_runoff[lake_index(L)] = uzf ? static_cast<double>(l.LKUZFRUNOFF(L)) : 0.0;
  }
}

}  // namespace

void GWF2LAK7AD(int kper, int kstp, int, int grid) {
  SGWF2LAK7SETPTR(grid);
  Lak& l = lak();
  for (int L = 1; L <= l.NLAKES; ++L) {
    if (kper == 1 && kstp == 1) {
      l.LKSTAGE0(L) = l.LKSTAGEIN(L);
      const double v = SGWF2LAK7VOLUME(l.LKSTAGE0(L), L);
      l.LKVOL0(L) = v;
      l.LKVOL0SP(L) = static_cast<float>(v);
      l.LKVOLINIT(L) = static_cast<float>(v);
      l.LKSTAGE(L) = l.LKSTAGEIN(L);
    } else {
      l.LKSTAGE0(L) = l.LKSTAGE(L);
      l.LKVOL0(L) = SGWF2LAK7VOLUME(l.LKSTAGE(L), L);
      l.LKVOL0SP(L) = static_cast<float>(l.LKVOL0(L));
    }
    if (!SFRDATA.active()) continue;
    const Sfr& s = sfr();
    for (int c = 1; c <= l.MXLKOUTSEG; ++c) {
      const int seg = l.LKOUTSEG(L, c);
      if (seg <= 0) continue;
      if (s.LKOUTSTAGE(1, seg) < static_cast<double>(l.LKBOTTOM(L)))
        stop_with_text(
            grid_listing(),
            fstr(R"(' BOTTOM ELEVATION OF LAKE ',I5,' IS ',F10.2,' AND IS ABOVE OUTLET ELEVATION OF ',F10.2,' FOR STREAM SEGMENT ',I5,/,1X,' THIS WILL CAUSE PROBLEMS IN COMPUTING LAKE',' STAGE USING THE NEWTON METHOD. ',/,1X,' ELEVATION OF STREAM OUTLET MUST BE GREATER',' THAN OR EQUAL TO THE LOWEST ELEVATION OF THE',' LAKE.',/,1X,'*****PROGRAM STOPPING',/)",
                 L, l.LKBOTTOM(L), s.LKOUTSTAGE(1, seg), seg));
    }
  }
}

void SGWF2LAK7MARKIBOUND(int flag, int grid) {
  SGWF2LAK7SETPTR(grid);
  const Lak& l = lak();
  if (l.NLKIFACE <= 0) return;
  ModelGlobal& g = gbl();
  for (int n = 1; n <= l.NLKIFACE; ++n) {
    if (direction(l.LKIFACE(5, n)) != 0) continue;
    const int k = l.LKIFACE(1, n), i = l.LKIFACE(2, n), j = l.LKIFACE(3, n), L = l.LKIFACE(4, n);
    int& ib = g.IBOUND(j, i, k >= 2 ? k - 1 : 1);
    if (flag == 0) {
      const double top = g.BOTELEV(j, i, g.LAYBOTIDX(k) - 1);
      ib = top < l.LKSTAGE0(L) ? -7 : 0;
    } else {
      ib = 0;
    }
  }
}

namespace {

// What flows into lake L at its current iterate: precipitation, streams,
// runoff and seepage in.
double steady_inflow(const Lak& l, int L) {
  return l.LKPRECIPQ(L) + static_cast<double>(l.LKSWINQ(L)) + l.runoff[lake_index(L)] +
         l.uzf_runoff[lake_index(L)] + std::max(0.0, l.LKSEEPQ(L));
}

// The part of a steady balance that is the rounding of the single-precision
// rates: a balance within it of zero holds (inflow equal to what the outlets
// carry), neither a surplus nor a loss.
double steady_rounding(const Lak& l, int L) { return 1.0e-6 * steady_inflow(l, L); }

// Stops the run for a steady lake whose balance gains `gain` at every stage from
// its last iterate up: what comes in, what leaves, and what its outlets
// carry at most.
[[noreturn]] void stop_no_steady_stage(const Lak& l, int L, double gain, double outlets) {
  const double in = steady_inflow(l, L);
  stop_with_listing_message("LAK: LAKE " + std::to_string(L) + " HAS NO STEADY STAGE: ITS INFLOW " + value_text(in) +
                            " EXCEEDS WHAT LEAVES IT " + value_text(in - gain) + " AT EVERY STAGE ABOVE " +
                            value_text(l.LKSTAGEITR(L)) + ", WHERE ITS OUTLETS CARRY AT MOST " +
                            value_text(outlets) + " (NET GAIN " + value_text(gain) +
                            "): THE PERIOD'S RATES ADMIT NO STEADY STATE");
}

// The rise of the outflow into computed lake-fed segment `seg` with the
// stage `h`.  In a steady period none from the last point of its table up,
// where the outflow holds at that point's value: the balance there is flat,
// which the steady iteration knows how to leave.  A transient iteration
// keeps the last point's rise, its storage term steering it back into the
// table (with none, a Newton step from above lands far below the table and
// the next one far above it, for ever).
double outflow_slope(const Sfr& s, double h, int seg, bool steady) {
  return steady && h >= s.LKOUTSTAGE(kLakeOutflowPoints, seg) ? 0.0 : SGWF2LAK7OUTDERIV(h, seg);
}

// The lowest stage from which up to `h` the balance of lake L stays what it
// is at h, when at h it does not change with the stage: a specified outflow
// at its full rate holds down to 2 above its outlet, a computed one down to
// the lowest point of its table with the same flow, the lake's area (its
// rain and evaporation) down to the lowest row of the same area.  An outflow
// that is nil at h stays nil down to the bottom.  h itself where a part
// changes just below it, and where seepage runs into the unsaturated zone
// (its hold at the zone's limit is not followed down); the lake bottom when
// nothing changes below.
double flat_floor(const Lak& l, const Sfr* s, int L, double h, bool uzf) {
  if (uzf) return h;
  double floor = l.LKBOTTOM(L);
  const auto down_to = [&](double z) { floor = std::max(floor, std::min(z, h)); };
  // Of the points 1..n of an ascending column `at`, the lowest from which
  // the value `v` of column `val` holds up to h; 0 when h is below point 1.
  const auto lowest_same = [&](auto&& at, auto&& val, int n, double v) {
    int i = n;
    while (i > 1 && at(i) > h) --i;
    if (at(i) > h) return 0;
    if (val(i) != v) return -1;
    while (i > 1 && val(i - 1) == v) --i;
    return i;
  };
  if (s)
    for (int c = 1; c <= l.MXLKOUTSEG; ++c) {
      const int seg = l.LKOUTSEG(L, c);
      if (seg <= 0) continue;
      const double foot = s->SFRSEGVAL(8, seg);
      if (s->SFRSEGVAL(2, seg) > static_cast<double>(1.0e-6f)) {
        double der = 0.0;
        if (SGWF2LAK7SMOOTH(h, foot, 1.0, der) >= 1.0)
          down_to(foot + 2.0);
        else if (h > foot)
          down_to(h);
        continue;
      }
      const double q = SGWF2LAK7OUTFLOW(h, seg);
      const int i = lowest_same([&](int n) { return s->LKOUTSTAGE(n, seg); },
                                [&](int n) { return s->LKOUTFLOW(n, seg); }, kLakeOutflowPoints, q);
      if (i < 0)
        down_to(h);
      else if (i > 1 || (i == 1 && q != 0.0))
        down_to(s->LKOUTSTAGE(i, seg));
    }
  if (l.LKPRECIP(L) != 0.0 || l.LKEVAP(L) != 0.0) {
    const int i = lowest_same([&](int n) { return l.LKTABSTAGE(n, L); }, [&](int n) { return l.LKTABAREA(n, L); },
                              kLakeTableRows, SGWF2LAK7AREA(h, L));
    down_to(i > 0 ? l.LKTABSTAGE(i, L) : h);
  }
  return floor;
}

// The lowest stage above `h` at which the balance of lake L may change
// again when at `h` it does not change with the stage: where a specified
// outflow below its ramp starts, a point of a computed outflow table above
// h, or a wider row of the stage-area table (its rain and evaporation).
// +inf when there is none: every outlet runs full and the lake is at its
// widest.
double next_change_above(const Lak& l, const Sfr* s, int L, double h) {
  double next = std::numeric_limits<double>::infinity();
  const auto above = [&](double z) {
    if (z > h + kLakeDh) next = std::min(next, z);
  };
  if (s)
    for (int c = 1; c <= l.MXLKOUTSEG; ++c) {
      const int seg = l.LKOUTSEG(L, c);
      if (seg <= 0) continue;
      if (s->SFRSEGVAL(2, seg) > static_cast<double>(1.0e-6f)) {
        above(s->SFRSEGVAL(8, seg));
      } else {
        for (int i = 1; i <= kLakeOutflowPoints; ++i) above(s->LKOUTSTAGE(i, seg));
      }
    }
  const double area = SGWF2LAK7AREA(h, L);
  for (int i = 1; i <= kLakeTableRows; ++i)
    if (l.LKTABAREA(i, L) > area) above(l.LKTABSTAGE(i, L));
  return next;
}

}  // namespace

void GWF2LAK7FORM(int kiter, int kper, int, int sfr_unit, int uzf_unit, int grid) {
  SGWF2LAK7SETPTR(grid);
  Lak& l = lak();
  if (l.NLKIFACE <= 0) return;
  ModelGlobal& g = gbl();
  const bool steady = g.SSFLAG(kper) == 1;
  const double delt = bas().DELT;
  const bool with_sfr = sfr_unit > 0 && SFRDATA.active();
  Sfr* s = with_sfr ? &sfr() : nullptr;
  const LakeUzf* uzf = uzf_unit > 0 && l.uzf.ready() ? &l.uzf : nullptr;

  for (int L = 1; L <= l.NLAKES; ++L) {
    if (kiter == 1) l.LKSTAGEITR(L) = l.LKSTAGE(L) = l.LKSTAGE0(L);
    l.LKCONVFLAG(L) = 0;
    l.LKSWINQ(L) = 0.0f;
    l.LKSWOUTQ(L) = 0.0f;
    l.LKSWOUTDER(L) = 0.0f;
    if (s)
      for (int c = 1; c <= l.MXLKINSEG; ++c) {
        const int seg = l.LKINSEG(L, c);
        if (seg > 0) l.LKSWINQ(L) += s->SEGQTOLAKE(seg);
      }
  }
  runoffs(l, uzf_unit >= 1);
  // (A steady-state period may be of length 0: its availability is 1.0E10.)
  for (int L = 1; L <= l.NLAKES; ++L)
    l.LKAVAIL0(L) = static_cast<float>(static_cast<double>(l.LKSWINQ(L)) + l.runoff[lake_index(L)] +
                                       (delt > 0.0 ? SGWF2LAK7VOLUME(l.LKSTAGE0(L), L) / delt : 0.0) +
                                       l.uzf_runoff[lake_index(L)]);
  double theta = steady ? 1.0 : static_cast<double>(l.THETA);
  if (theta - 0.5 < -kLakeTol) theta = 0.0;
  const bool explicit_update = theta < kLakeTol;
  // A negative limit runs no iteration: only the final pass, which adds the
  // seepage at the stages as they stand (without it the budget would book
  // seepage the aquifer never received).
  const int limit = explicit_update ? 0 : std::max(l.NSSITR, 0);

  int k = 0;
  {
    bool final_pass = false;
    while (!final_pass) {
      ++k;
      bool open = false;
      for (int L = 1; L <= l.NLAKES && !open; ++L) open = l.LKCONVFLAG(L) == 0;
      final_pass = k > limit || explicit_update || !open;
      for (int L = 1; L <= l.NLAKES; ++L) {
        l.LKTOTCOND(L) = 0.0f;
        l.LKEVAPQ(L) = l.LKPRECIPQ(L) = l.LKSEEPQ(L) = l.LKSEEPQD(L) = l.LKSURFAREA(L) = 0.0;
        l.LKWITHDQ(L) = l.LKWITHDRAW(L);
        l.LKAVAIL(L) = l.LKAVAILD(L) = steady ? lak_steady_available(l, L) : static_cast<double>(l.LKAVAIL0(L));
        l.LKUZFSEEPQ(L) = 0.0;
      }
      for (int pass = 1; pass <= 2; ++pass)
        for (int n = 1; n <= l.NLKIFACE; ++n) {
          const int kk0 = l.LKIFACE(1, n), i = l.LKIFACE(2, n), j = l.LKIFACE(3, n), L = l.LKIFACE(4, n);
          const int dir = direction(l.LKIFACE(5, n));
          if (steady) l.LKSTAGE0(L) = l.LKSTAGE(L);
          const int kk = dir == 0 ? receiving_layer(g, j, i, kk0) : kk0;
          const double cond = g.IBOUND(j, i, kk) < 1 ? 0.0 : static_cast<double>(l.LKIFCOND(n));
          if (cond <= 0.0) continue;
          SeepPlace p;
          p.j = j, p.i = i, p.k = kk, p.dir = dir, p.lake = L, p.pass = pass, p.theta = theta;
          p.area = static_cast<double>(g.DELR(j) * g.DELC(i));
          p.lakebot = g.BOTELEV(j, i, kk0 >= 2 ? g.LAYBOTIDX(kk0 - 1) : g.LAYBOTIDX(1));
          const double bot = g.BOTELEV(j, i, g.LAYBOTIDX(kk0));
          p.cellbot = bot;
          Seep e;
          e.cond = cond;
          // The head of the cell that receives the seepage.
          e.h = g.HNEW(j, i, kk);
          SGWF2LAK7SEEP(l, p, e, uzf);
          if (pass != 2) continue;
          if (final_pass) {
            const double sw = (1.0 - theta) * l.LKSTAGE0(L) + theta * l.LKSTAGE(L);
            double& rhs = g.RHSTERM(j, i, kk);
            double& diag = g.DIAGCOEF(j, i, kk);
            const double c = e.cond, h = e.h, b = p.lakebot;
            if (e.fixed == 1) {
              rhs -= e.q;
            } else if (dir == 0) {
              if (sw - b <= kLakeTol) {
                if (b < h) {
                  rhs -= b * c;
                  diag -= c;
                }
              } else if (b < h) {
                rhs -= sw * c;
                diag -= c;
              } else if (!uzf || uzf->bound[static_cast<std::size_t>(i - 1) * g.NCOL + (j - 1)] == 0) {
                rhs -= e.q;
              }
            } else {
              const double top = g.BOTELEV(j, i, g.LAYBOTIDX(kk) - 1);
              const double thick = std::max(0.0, std::min(top, h) - bot);
              if (sw > bot || thick > 0.0) {
                if (sw - bot > kLakeTol && h - bot > kLakeTol) {
                  rhs -= sw * c;
                  diag -= c;
                } else if (sw - bot <= kLakeTol && h - bot > kLakeTol) {
                  rhs -= bot * c;
                  diag -= c;
                }
              }
            }
          }
          l.LKSEEPQ(L) -= e.q + e.quz;
          l.LKSEEPQD(L) -= e.qd;
        }

      for (int L = 1; L <= l.NLAKES; ++L) {
        if (theta <= kLakeTol)
          l.LKSTAGEITR(L) = l.LKSTAGE0(L);
        else if (k < l.NSSITR)
          l.LKSTAGEITR(L) = l.LKSTAGE(L);
        const double a = SGWF2LAK7AREA(l.LKSTAGE(L), L);
        l.LKSURFAREA(L) = a;
        l.LKEVAPQ(L) = a * l.LKEVAP(L);
        l.LKPRECIPQ(L) = a * l.LKPRECIP(L);
        l.LKAVAIL(L) += l.LKPRECIPQ(L);
        const double ad = SGWF2LAK7AREA(l.LKSTAGE(L) + kLakeDh, L);
        l.LKEVAPQD(L) = ad * l.LKEVAP(L);
        l.LKPRECIPQD(L) = ad * l.LKPRECIP(L);
        l.LKAVAILD(L) += l.LKPRECIPQD(L);
        // Withdrawal, then evaporation, are cut to what is left.
        double& avail = l.LKAVAIL(L);
        double& availd = l.LKAVAILD(L);
        cut_to_available(l.LKWITHDQ(L), avail);
        double wd = l.LKWITHDQ(L);
        cut_to_available(wd, availd);
        cut_to_available(l.LKEVAPQ(L), avail);
        cut_to_available(l.LKEVAPQD(L), availd);
        // Outflow into the lake-fed segments at the iteration's base stage.
        l.LKSWOUTQ(L) = l.LKSWOUTDER(L) = 0.0f;
        if (s && avail > kLakeTol && l.MXLKOUTSEG > 0) {
          const double h = l.LKSTAGEITR(L);
          for (int c = 1; c <= l.MXLKOUTSEG; ++c) {
            const int seg = l.LKOUTSEG(L, c);
            if (seg <= 0) continue;
            const double spec = s->SFRSEGVAL(2, seg);
            if (spec > static_cast<double>(1.0e-6f)) {
              double der = 0.0;
              s->SEGLKQCALC(seg) = 0.0f;
              s->SEGLKQSPEC(seg) = static_cast<float>(SGWF2LAK7SMOOTH(h, s->SFRSEGVAL(8, seg), spec, der));
              l.LKSWOUTDER(L) += static_cast<float>(der);
            } else {
              l.LKSWOUTDER(L) += static_cast<float>(outflow_slope(*s, h, seg, steady));
              s->SEGLKQCALC(seg) = static_cast<float>(SGWF2LAK7OUTFLOW(h, seg));
            }
            const float sum = l.LKSWOUTQ(L) + s->SEGLKQCALC(seg) + s->SEGLKQSPEC(seg);
            l.LKSWOUTQ(L) = sum < 1.0e-9f ? 0.0f : sum;
          }
        }
        const double ro = l.runoff[lake_index(L)], uz = l.uzf_runoff[lake_index(L)];
        if (explicit_update) {
          const double net = static_cast<double>(l.LKSWINQ(L)) + l.LKSEEPQ(L) - l.LKSWOUTQ(L) - l.LKEVAPQ(L) +
                             l.LKPRECIPQ(L) - l.LKWITHDQ(L) + ro + uz;
          const double v = steady ? net : delt * net + l.LKVOL0(L);
          l.LKSTAGE(L) = std::max(SGWF2LAK7STAGEVOL(v, L), static_cast<double>(l.LKBOTTOM(L)));
          continue;
        }
        if (final_pass) continue;
        const double swout = l.LKSWOUTQ(L);
        double f = l.LKSEEPQ(L) + l.LKSWINQ(L) - swout - l.LKEVAPQ(L) + l.LKPRECIPQ(L) - l.LKWITHDQ(L) + ro + uz;
        double fd = l.LKSWINQ(L) + l.LKSEEPQD(L) - l.LKEVAPQD(L) + l.LKPRECIPQD(L) - wd + ro + uz -
                    (static_cast<double>(l.LKSWOUTDER(L)) * kLakeDh + swout);
        if (!steady) {
          f -= (SGWF2LAK7VOLUME(l.LKSTAGE(L), L) - l.LKVOL0(L)) / delt;
          fd -= (SGWF2LAK7VOLUME(l.LKSTAGE(L) + kLakeDh, L) - l.LKVOL0(L)) / delt;
        }
        double ds;
        if (fd != f) {
          ds = f / ((fd - f) / kLakeDh);
          l.LKSTAGE(L) = l.LKSTAGEITR(L) - ds;
        } else if (steady) {
          // A steady balance that no longer changes with the stage.  Where it
          // gains, the stage rises to where the balance changes again (an
          // outlet starts, the lake widens), just above it, and the
          // iteration goes on from there; where nothing changes above, it
          // has no root: whatever the stage, more comes in than leaves
          // (every outlet running full, the lake at its widest).  Where it
          // holds, the outlets carrying what comes in, the lake stands at
          // the lowest stage at which it still holds.  Where it loses, the
          // root lies below: the iteration goes on from just below where the
          // balance starts to change downwards, or from the bottom, where
          // the lake stays when it loses there too.
          const double h = l.LKSTAGEITR(L), tol = steady_rounding(l, L);
          if (f > tol) {
            double next = next_change_above(l, s, L, h);
            // At its bottom the balance of a dry lake is flat whatever lies
            // above, its seepage out cut to what reaches it: the stage rises
            // just above the bottom and the iteration goes on from there.
            if (!std::isfinite(next) && h - static_cast<double>(l.LKBOTTOM(L)) < kLakeTol) next = l.LKBOTTOM(L);
            if (!std::isfinite(next)) stop_no_steady_stage(l, L, f, swout);
            l.LKSTAGE(L) = next + kLakeDh;
          } else if (f >= -tol) {
            l.LKSTAGE(L) = flat_floor(l, s, L, h, uzf != nullptr);
          } else {
            const double z = flat_floor(l, s, L, h, uzf != nullptr), bottom = l.LKBOTTOM(L);
            l.LKSTAGE(L) = z < h ? std::max(z - kLakeDh, bottom) : bottom;
          }
          ds = l.LKSTAGE(L) - h;
        } else {
          l.LKSTAGE(L) = SGWF2LAK7STAGEVOL(std::max(0.0, f), L);
          ds = l.LKSTAGE(L) - l.LKSTAGEITR(L);
          l.LKCONVFLAG(L) = 1;
        }
        // A derivative too small to divide by leaves the stage where it was.
        if (!std::isfinite(l.LKSTAGE(L))) {
          l.LKSTAGE(L) = l.LKSTAGEITR(L);
          ds = 0.0;
        }
        if (l.LKSTAGE(L) < static_cast<double>(l.LKBOTTOM(L))) l.LKSTAGE(L) = l.LKBOTTOM(L);
        if (std::fabs(ds) <= static_cast<double>(l.SSCNCR)) l.LKCONVFLAG(L) = 1;
      }
    }
  }
  if (l.NSSITR <= k)
    for (int L = 1; L <= l.NLAKES; ++L)
      if (l.LKCONVFLAG(L) == 0)
        fput(grid_listing(),
             R"(1X,'ITERATION ',I4,2X,'LAKE ',I4,2X,'NEW STAGE ',1P,E14.8,'  DID NOT CONVERGE-- PREVIOUS INTERNAL ITERATION STAGE  ',1P,E14.8,/)",
             kiter, L, l.LKSTAGE(L), l.LKSTAGEITR(L));
}

}  // namespace pel
