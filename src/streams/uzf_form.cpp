// Unsaturated-zone flow, formulate: for every UZF cell the recharge that
// crosses the water table, the ground-water evapotranspiration and the
// surface leakage where the water table reaches land surface are added to
// the flow equation of the receiving layer; the runoff of the iteration
// (infiltration above UZFVKSAT, rejected infiltration, surface leakage) goes
// to its stream segment (SFRSEGVAL row 26, shared among the reaches in
// SFRREACHVAL row 24) or lake (LKUZFRUNOFF).
//
// With wave routing in a transient period, the recharge of a cell is the
// water a scratch copy of its profile delivers over the step; the stored
// profile is advanced only by the budget routine.  Also here: the check of
// the runoff destinations and the hand-over of the cells to the lake
// package.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <string>

#include "basic/global.h"
#include "solvers/newton.h"
#include "streams/lak.h"
#include "streams/sfr.h"
#include "streams/uzf.h"
#include "streams/uzf_wave.h"
#include "util/stop.h"

namespace pel {

namespace {

constexpr double kTiny = 1.0e-15;
constexpr float kDh = 1.0e-7f;  // head increment of the Newton derivative of ET

// ET sub-steps of about a day.
void et_substeps(const Uzf& z, double delt, int timeunit, int& n, double& len) {
  n = 1;
  len = delt;
  if (z.UZETFLAG < 1) return;
  double f = 1.0;
  switch (timeunit) {
    case 1: f = 86400.0; break;
    case 2: f = 1440.0; break;
    case 3: f = 24.0; break;
    case 5: f = 0.0027397260273972603; break;
    default: f = 1.0;
  }
  const double q = delt / f;
  n = q < 1.0 || !std::isfinite(q) || q > 2.0e9 ? 1 : static_cast<int>(q);
  if (n < 1) n = 1;
  len = n == 1 ? delt : static_cast<double>(static_cast<float>(delt) / static_cast<float>(n));
  if (len > delt) {
    n = 1;
    len = delt;
  }
}

}  // namespace

void uzf_et_substeps(const Uzf& z, double delt, int timeunit, int& n, double& len) {
  et_substeps(z, delt, timeunit, n, len);
}

void uzf_make_work(Uzf& z) {
  if (!z.work) z.work = std::make_shared<uzf::OwnedColumn>(z.NWAV);
  if (!z.scratch) z.scratch = std::make_shared<uzf::WaveScratch>(z.NWAV);
}

void GWF2UZF1FORM(int kper, int, int, int sfr_unit, int lak_unit, int zrk_unit, int swr_unit, int grid) {
  SGWF2UZF1SETPTR(grid);
  Uzf& z = uzf_data();
  z.UZSWRDEST.clear();
  z.UZSWRRUNOFF.clear();
  ModelGlobal& g = gbl();
  const BasicData& bs = bas();
  const double delt = bs.DELT;
  const bool steady = g.SSFLAG(kper) != 0;
  const bool route = z.IUZFOPT >= 1 && !steady;
  NewtonSystem* sys = zrk_unit > 0 && ZRKSAVE.active() ? &zrk().sys : nullptr;
  const Lak* lk = lak_unit >= 1 && LAKDATA.active() && lak().NLAKES >= 1 ? &lak() : nullptr;
  int nsub = 1;
  double subdelt = delt;
  et_substeps(z, delt, g.TIMEUNIT, nsub, subdelt);
  if (route) uzf_make_work(z);
  const double tol = uzf::uzf_rate_tolerance(g.TIMEUNIT, g.LENGTHUNIT).tol;
  const double D = z.UZSURFDEPTH;
  const Shape sh = g.shape();

  int c = 0;
  for (int n = 1; n <= z.NCOLROW; ++n) {
    const int i = z.UZCELLROWCOL(1, n), j = z.UZCELLROWCOL(2, n);
    const int ib = z.UZFBOUND(j, i);
    if (ib >= 1) ++c;
    z.UZETVOL(j, i) = 0.0f;
    z.UZSURFLEAK(j, i) = 0.0f;
    double q = ib != 0 ? z.UZFINFILT(j, i) : 0.0;
    const int kl = ib != 0 ? uzf_receiving_layer(z, j, i) : 0;
    if (ib == 0 || kl == 0 || !(z.UZFVKSAT(j, i) > 1.0e-30f)) continue;
    int ls = std::abs(ib);
    bool underlake = false, flooded = false;
    if (lak_unit >= 1 && kl >= 2) {
      ls = std::max(ls, kl);
      if (lk) {
        const int L = lk->LKARR(j, i, kl - 1);
        if (L >= 1 && L <= lk->NLAKES) {
          underlake = true;
          flooded = g.BOTELEV(j, i, kl - 1) < lk->LKSTAGE(L);
        }
      }
    }
    const double H = g.HNEW(j, i, kl);
    double H0 = z.UZWTELEV(j, i);
    if (std::abs(static_cast<float>(H0) - bs.DRYHEAD) < 1.0e-15f) H0 = H;
    double E = 0, T = 0;
    if (z.NUZTOP == 1) {
      E = g.BOTELEV(j, i, 0);
      T = E - g.BOTELEV(j, i, 1);
    } else {
      E = g.BOTELEV(j, i, ls - 1);
      T = E - g.BOTELEV(j, i, kl);
    }
    const double Z = static_cast<float>(E - 0.5 * D);
    const double A = static_cast<double>(g.DELC(i)) * g.DELR(j);
    const std::size_t cell = sh.at(j, i, kl);
    double& rhs = g.RHSTERM[cell];
    double& diag = g.DIAGCOEF[cell];

    if (flooded && H - Z > 0.0) q = 0.0;
    const double F = D > kTiny ? std::min(q, std::max(0.0, q * (D - H + Z) / D)) : q;
    auto infiltration_term = [&](double r) {
      if (r <= F) {
        rhs -= r * A;
      } else {
        const double R = r * A / D;
        rhs -= (D + Z) * R;
        diag -= R;
      }
    };

    double U = 0.0;  // ET from the scratch profile, a depth
    if (H - Z < -kTiny || H0 - Z < -kTiny) {
      if (!route) {
        if (q <= F || F <= kTiny)
          rhs -= F * A;
        else
          infiltration_term(q);
      } else if (ib < 0) {
        infiltration_term(q);
      } else {
        // The scratch profile through the whole step, by the same
        // water-table case the budget routine applies to the stored profile
        // (rise to land surface, below it, fall below it).  A risen water
        // table takes the water the cut or the emptying removes at the end of
        // the step, and ET sub-steps after the first move waves inside the
        // submerged part: only the same case gives the budget's recharge and
        // unsaturated ET for the same head.
        uzf::WaveColumn stored = uzf_wave_columns(z, c, z.UZWVCOUNT(j, i));
        if (H0 - Z >= 0.0) {
          // A water table at the datum at the start of the step leaves no
          // profile: the bottom waves of the stored column are cleared.
          for (int k = 1; k <= std::min(6, z.NWAV); ++k) {
            const auto s = static_cast<std::size_t>(k - 1);
            stored.depth[s] = stored.flux[s] = stored.speed[s] = 0.0;
            stored.theta[s] = z.THTR(j, i);
            stored.trail[s] = stored.lead[s] = 0;
          }
        }
        uzf::OwnedColumn& work = *z.work;
        work.copy_from(stored);
        uzf::WaveColumn w = work.view();
        const uzf::Soil soil{z.THTR(j, i), z.THTS(j, i), z.UZFVKSAT(j, i), z.EPS(j, i)};
        uzf::SubrouteInput in;
        in.nsubsteps = nsub;
        in.route.cell = c;
        in.route.column = j;
        in.route.row = i;
        in.route.infiltration = F;
        if (z.UZETFLAG >= 1 && !flooded) {
          const float x = z.UZFEXTDP(j, i);
          in.route.ext_depth = x;
          in.route.extwc = z.EXTWC(j, i);
          in.route.et_per_depth = x < 1.0e-15f ? 0.0 : static_cast<double>(z.UZFPET(j, i)) / x;
          in.route.unsat_et = true;
        }
        in.route.delt = subdelt;
        in.route.tol = tol;
        in.route.ntrail = z.NTRAIL;
        uzf::RoutingContext ctx;
        const uzf::WaterTableMove wt{Z, H, H0};
        uzf::StepResult r;
        const bool risen = H - Z >= 0.0;
        if (risen) {
          r = uzf::uzf_rise_to_surface(w, soil, in, *z.scratch, ctx);
        } else if (H0 - Z >= 0.0) {
          bool started = false;
          r = uzf::uzf_fall_below_surface(w, soil, in, wt, *z.scratch, ctx, started);
        } else {
          r = uzf::uzf_below_surface(w, soil, in, wt, *z.scratch, ctx);
        }
        if (!r.status.ok()) uzf::stop_wave_overflow(r.status, c, j, i);
        U = r.uz_et;
        if (r.recharge >= 0.0) {
          if (risen && F > kTiny && D > kTiny) {
            // The emptied profile passes on all the water accepted in the
            // step, whose rate falls with the head through the depression:
            // that part enters in its head-dependent form, so the iterations
            // do not chase it (it has the weight of the cell's storage).
            rhs -= A * r.recharge / delt - F * A;
            infiltration_term(q);
          } else {
            rhs -= A * r.recharge / delt;
          }
        }
      }
    } else if (F > kTiny && D > kTiny) {
      infiltration_term(q);
    }

    // Surface leakage; a layer of no thickness has no conductance.
    if (z.NOSURFLKFLAG == 0 && H - Z > -kTiny && !underlake && T > 0.0) {
      const double Qm = z.UZFVKSAT(j, i) * A / (0.5 * T);
      const double C = std::max(0.0, std::min(Qm, Qm * (H - Z) / D));
      const double S = (H - Z) * C;
      if (S > kTiny) {
        rhs -= C * Z;
        diag -= C;
        z.UZSURFLEAK(j, i) = static_cast<float>(S);
      }
      if (sys && C > kTiny && Qm - C > kTiny) {
        const int eq = sys->CELLEQN[cell];
        if (eq > 0) sys->diagonal(eq - 1) += Qm * (Z - H) / D;
      }
    }
    z.UZREJECTINF(j, i) = static_cast<float>((q - F) * A);

    // Ground-water evapotranspiration.
    if (z.UZETFLAG > 0) {
      const double X = z.UZFEXTDP(j, i), B = Z - X, P = z.UZFPET(j, i);
      const double Pr = P - U / delt;
      if (Pr > 0.0) {
        struct Pass {
          bool linear = false, fixed = false;
          double G = 0, c1 = 0, c2 = 0;
        } pass[2];
        const int npass = sys ? 2 : 1;
        for (int p = 0; p < npass; ++p) {
          const double h = p == 0 ? H : H + static_cast<double>(kDh);
          Pass& s = pass[p];
          if (h >= Z) {
            s.fixed = true;
            s.G = flooded ? 0.0 : A * Pr;
          } else if (h > B && X > 0.0) {
            const double Ra = A * Pr;
            s.G = Ra * (h - Z + X) / X;
            if (U / delt + s.G / A <= P) {
              s.linear = true;
              s.c1 = flooded ? 0.0 : Ra - Z * Ra / X;
              s.c2 = flooded ? 0.0 : -Ra / X;
              s.G = s.c1 - h * s.c2;
            } else {
              s.fixed = true;
              s.G = flooded ? 0.0 : std::max(0.0, Pr * A);
            }
          }
        }
        const Pass& p1 = pass[0];
        if (p1.fixed) {
          rhs += p1.G;
        } else if (p1.linear) {
          rhs += p1.c1;
          diag += p1.c2;
        }
        if (sys) {
          const int eq = sys->CELLEQN[cell];
          const Pass& p2 = pass[1];
          auto value = [](const Pass& s) { return s.linear ? s.c1 : (s.fixed ? s.G : 0.0); };
          if (eq > 0) {
            double& m = sys->diagonal(eq - 1);
            if (std::abs(p2.c1) > kTiny) m -= (value(p2) - value(p1)) / static_cast<double>(kDh);
            if (std::abs(p2.c2) > kTiny) m += (H + kDh) * (p2.c2 - p1.c2) / static_cast<double>(kDh);
          }
        }
        z.UZETVOL(j, i) = static_cast<float>(A * U + delt * pass[npass - 1].G);
      }
    }
  }

  // Runoff of the iteration to its destinations.
  if (z.UZROUTEFLAG < 1) return;
  const bool with_sfr = sfr_unit > 0 && SFRDATA.active();
  if (!with_sfr && lak_unit <= 0 && swr_unit <= 0) return;
  z.UZTOTRUNOFF = 0.0f;
  Sfr* s = with_sfr ? &sfr() : nullptr;
  if (s) {
    for (int seg = 1; seg <= s->NSS; ++seg) s->SFRSEGVAL(26, seg) = 0.0f;
    for (int r = 1; r <= s->NSTRM; ++r) s->SFRREACHVAL(24, r) = 0.0f;
  }
  Lak* lw = lak_unit >= 1 && LAKDATA.active() && lak().NLAKES >= 1 ? &lak() : nullptr;
  if (lw) lw->LKUZFRUNOFF.fill(0.0f);
  for (int i = 1; i <= g.NROW; ++i)
    for (int j = 1; j <= g.NCOL; ++j) {
      const float t = z.UZEXCESSINF(j, i) + z.UZREJECTINF(j, i) + z.UZSURFLEAK(j, i);
      z.UZTOTRUNOFF += t;
      if (t > 0.0f) {
        const int d = z.UZFRUNDEST(j, i);
        if (d >= 1) {
          if (s && d <= s->NSS) s->SFRSEGVAL(26, d) += t;
          // A destination above 100000 is a surface-water reach (its number
          // plus 100000); the driver hands the list to the routing.
          if (swr_unit > 0 && d > 100000) {
            z.UZSWRDEST.push_back(d);
            z.UZSWRRUNOFF.push_back(t);
          }
        } else if (d < 0) {
          if (lw && -d <= lw->NLAKES) lw->LKUZFRUNOFF(-d) += t;
        }
      }
      z.UZSURFLEAK(j, i) = 0.0f;
    }
  if (s)
    for (int r = 1; r <= s->NSTRM; ++r) {
      const int seg = s->SFRREACHIDX(4, r);
      const float len = s->SFRSEGVAL(1, seg);
      // Segment lengths are checked at input; the guard keeps a share of a
      // segment without length at 0.
      s->SFRREACHVAL(24, r) = len > 0.0f ? s->SFRREACHVAL(1, r) / len * s->SFRSEGVAL(26, seg) : 0.0f;
    }
}

void uzf_check_runoff_destinations(int sfr_unit, int lak_unit, int nreaches, int grid) {
  SGWF2UZF1SETPTR(grid);
  const Uzf& z = uzf_data();
  if (z.UZROUTEFLAG < 1) return;
  const ModelGlobal& g = gbl();
  const int nss = sfr_unit > 0 && SFRDATA.active() ? sfr().NSS : 0;
  const int nlakes = lak_unit > 0 && LAKDATA.active() ? lak().NLAKES : 0;
  if (sfr_unit > 0 && SFRDATA.active()) {
    const Sfr& s = sfr();
    for (int seg = 1; seg <= s.NSS; ++seg)
      if (!(s.SFRSEGVAL(1, seg) > 0.0f))
        stop_with_listing_message("UZF: runoff is shared among the reaches of a segment by their lengths, and "
                                  "segment " + std::to_string(seg) + " has a length of 0");
  }
  for (int i = 1; i <= g.NROW; ++i)
    for (int j = 1; j <= g.NCOL; ++j) {
      const int d = z.UZFRUNDEST(j, i);
      std::string what;
      if (d > 100000 && nreaches > 0) {
        if (d - 100000 > nreaches)
          what = "surface-water routing reach " + std::to_string(d - 100000) + ", but the run has " +
                 std::to_string(nreaches) + " reaches (NREACHES)";
      } else if (d >= 1 && d > nss) {
        what = "stream segment " + std::to_string(d) + ", but the run has " + std::to_string(nss) + " segments (NSS)";
      }
      else if (d < 0 && (d == std::numeric_limits<int>::min() || -d > nlakes))
        what = "lake " + std::to_string(d == std::numeric_limits<int>::min() ? d : -d) + ", but the run has " +
               std::to_string(nlakes) + " lakes (NLAKES)";
      if (what.empty()) continue;
      stop_with_listing_message("UZF: the runoff of the cell at row " + std::to_string(i) + ", column " +
                                std::to_string(j) + " (IRUNBND " + std::to_string(d) + ") is routed to " + what +
                                "; the runoff would be lost");
    }
}

void uzf_hand_to_lake(int grid) {
  SGWF2UZF1SETPTR(grid);
  Uzf& z = uzf_data();
  if (!LAKDATA.active()) return;
  LakeUzf& h = lak().uzf;
  h.bound = z.UZFBOUND.flat();
  h.vksat = z.UZFVKSAT.flat();
  h.infilt = z.UZFINFILT.flat();
}

}  // namespace pel
