// Unsaturated-zone flow, budget of a solved step: every cell is carried
// through the step (the receiving layer, the land-surface limit and surface
// leakage where the water table reaches land surface, the wave profile
// routed in ET sub-steps with the water-table cases of uzf_wave.h, the split
// of ET between the unsaturated zone and ground water), then the
// cell-by-cell records ("UZF RECHARGE", "GW ET", "SURFACE LEAKAGE", and with
// a negative save unit "UZF ET" and "UZF INFILTR."), the three rows of the
// volumetric budget, the package's own budget in the listing file and the
// gage lines.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "basic/budget.h"
#include "basic/global.h"
#include "streams/lak.h"
#include "streams/uzf.h"
#include "streams/uzf_wave.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "util/units.h"

namespace pel {

namespace {

// Below this surface depth the scaling of infiltration with head is skipped, since it divides by
// the depth.
constexpr double kTiny = 1.0e-15;

// The change of a cell's stored volume over the step, from the volume
// before and after.  Each volume is a sum over the profile's `waves`
// intervals; where nothing moved, recomputing it gives the same water to
// within that many roundings, and such a difference is no change: taken as
// one, it was the whole of a step's budget without flow (a discrepancy of
// -200 %).
double storage_change(double after, double before, int waves) {
  const double d = after - before;
  // The tolerance grows with the number of intervals and the size of the volumes: 10 waves holding
  // about 1000 give 10 * 2.2e-16 * 1000, or 2.2e-12, and a smaller difference counts as 0.
  const double rounding =
      static_cast<double>(std::max(waves, 1)) * std::numeric_limits<double>::epsilon() *
      std::max(std::abs(after), std::abs(before));
  return std::abs(d) <= rounding ? 0.0 : d;
}

// Called for a cell with a nonzero UZFBOUND and no receiving layer. Nothing is stopped: the caller
// then passes the cell over, so its infiltration enters no budget term.
void warn_no_layer(const Uzf& z, int i, int j, Unit& out) {
  const std::string ri = fstr_field("I12", i), cj = fstr_field("I12", j);
  if (z.NUZTOP == 1) {
    out.write_line(" ***WARNING***NUZTOP IS 1 AND UPPERMOST LAYER FOR ROW " + ri + " AND COLUMN " + cj +
                   " IS INACTIVE.");
    out.write_line(" UNSATURATED FLOW WILL NOT BE ADDED TO AN ACTIVE LAYER-- SUGGEST CHANGING NUZTOP TO 3");
  } else if (z.NUZTOP == 2) {
    out.write_line(" ***WARNING***NUZTOP IS 2 AND SPECIFIED LAYER FOR ROW " + ri + " AND COLUMN " + cj +
                   " IS INACTIVE.");
    out.write_line(" UNSATURATED FLOW WILL NOT BE ADDED TO AN ACTIVE LAYER");
  } else {
    out.write_line(" ***WARNING***NUZTOP IS 3 AND ALL LAYERS  IN ROW " + ri + " AND COLUMN " + cj + " ARE INACTIVE.");
    out.write_line(" UNSATURATED FLOW WILL NOT BE ADDED TO ANY LAYER-- SOME WATER MAY FLOW PAST LOWEST LAYER");
  }
}

// Step sums of the routing phase.
struct StepSums {
  // Sums over the cells, held as rates in single precision; only route_step fills them, and the
  // budget rows and the gage lines read them afterwards.
  float rech = 0, gwet = 0, sleak = 0, gwetgage = 0, appl = 0;
};

// A volume of the step as a rate: none for a step of no length (a steady
// period of length 0), whose volumes are all 0.
double per_step(double v, double delt) { return delt > 0.0 ? v / delt : 0.0; }

// ---- the routing of the step ---------------------------------------------------------------
void route_step(Uzf& z, int kper, int lak_unit, StepSums& sum) {
  ModelGlobal& g = gbl();
  const BasicData& bs = bas();
  Unit& out = grid_listing();
  const double delt = bs.DELT;
  const bool steady = g.SSFLAG(kper) != 0;
  int nsub = 1;
  double subdelt = delt;
  // Formulate uses the same split, so both route a profile alike. With time unit 3 a step of 60
  // gives 60 / 24 = 2.5, cut to 2 sub-steps of 30; without ET there is one sub-step of the whole
  // step.
  uzf_et_substeps(z, delt, g.TIMEUNIT, nsub, subdelt);
  // The condition matches that of a routed cell below, which dereferences z.scratch.
  if (z.IUZFOPT >= 1 && !steady) uzf_make_work(z);
  const Lak* lk = lak_unit >= 1 && LAKDATA.active() && lak().NLAKES >= 1 ? &lak() : nullptr;
  const double tol = uzf::uzf_rate_tolerance(g.TIMEUNIT, g.LENGTHUNIT).tol;
  const double sd = z.UZSURFDEPTH;
  // Only the step's terms start again from 0; UZCUMBUD and UZGAGECUM run on from step to step.
  for (int k = 1; k <= 5; ++k) z.UZSTEPBUD(k) = 0.0;

  // Index of a cell in the wave arrays: it counts the cells with a positive UZFBOUND in list
  // order. It must advance before a cell can be passed over, or the later cells would read a
  // neighbour's profile. Formulate and the profile gage count the same way.
  int c = 0;
  for (int n = 1; n <= z.NCOLROW; ++n) {
    const int i = z.UZCELLROWCOL(1, n), j = z.UZCELLROWCOL(2, n);
    const int ib = z.UZFBOUND(j, i);
    if (ib >= 1) ++c;
    // infrate is the rate offered to the cell, infact the part that enters the ground; they differ
    // only where the water table stands above the land-surface datum.
    float infrate = ib != 0 ? z.UZFINFILT(j, i) : 0.0f;
    float infact = infrate;
    float gwet = 0.0f;
    double etuz = 0.0;
    z.UZREJECTINF(j, i) = 0.0f;
    // Formulate may have cleared the leakage after handing on the runoff, so it is worked out
    // again here from the solved head. Clearing first leaves 0 for a cell that is passed over.
    z.UZSURFLEAK(j, i) = 0.0f;
    const double A = static_cast<double>(g.DELR(j)) * g.DELC(i);

    int L = 0;
    if (ib != 0) {
      if (z.NUZTOP == 1)
        L = g.IBOUND(j, i, 1) > 0 ? 1 : 0;
      else
        L = uzf_receiving_layer(z, j, i);
      if (L == 0) warn_no_layer(z, i, j, out);
    }
    // A cell without a receiving layer is filed under layer 1, so that the records and gages still
    // have a valid layer to index with.
    z.UZRECHLAYER(j, i) = L == 0 ? 1 : L;
    // Layer whose top is land surface. A negative UZFBOUND gives the layer by its size and turns
    // routing off; 0 becomes 1 to keep the index ls - 1 from going negative.
    int ls = std::abs(ib);
    if (ls == 0) ls = 1;
    const bool routed = z.IUZFOPT >= 1 && ib >= 1 && !steady;

    // Despite its name, the flag makes the cell skip the whole block below: no water table is
    // stored, no volume is added, and only its leakage of 0 reaches the sums.
    bool direct = L == 0;
    bool underlake = false, flooded = false;
    // The cell above the receiving layer may belong to a lake, hence the need for layer 2 or
    // deeper. underlake turns off surface leakage; flooded, a stage above the lake bed, turns off
    // ET, and infiltration too once the head is over the datum.
    if (!direct && lak_unit > 0 && L >= 2) {
      if (lk) {
        const int lake = lk->LKARR(j, i, L - 1);
        if (lake >= 1 && lake <= lk->NLAKES) {
          underlake = true;
          flooded = g.BOTELEV(j, i, L - 1) < lk->LKSTAGE(lake);
        }
      }
      // Land surface moves down to the top of the receiving layer: with ls = 1 and L = 3 the top
      // becomes BOTELEV(j, i, 2).
      ls = std::max(ls, L);
    }
    // Written as a negated comparison so that a NaN conductivity is passed over as well.
    if (!direct && !(z.UZFVKSAT(j, i) > 1.0e-30f)) direct = true;

    if (!direct) {
      // With no active cell in the receiving layer, the water table is put at the bottom of the
      // lowest layer.
      const double hwtnew = g.IBOUND(j, i, L) >= 1 ? g.HNEW(j, i, L) : static_cast<double>(g.BOTELEV(j, i, g.NLAY));
      double hwtold = z.UZWTELEV(j, i);
      // Formulate reads this value as the water table at the start of the step, so it is advanced
      // only here, after the old one has been taken.
      z.UZWTELEV(j, i) = hwtnew;
      // A stored dry-cell marker is no elevation; the water table then counts as unmoved over the
      // step.
      if (std::abs(static_cast<float>(hwtold) - bs.DRYHEAD) < 1.0e-15f) hwtold = hwtnew;
      double top = 0, thick = 0;
      if (z.NUZTOP == 1) {
        top = g.BOTELEV(j, i, 0);
        thick = static_cast<float>(top - g.BOTELEV(j, i, 1));
      } else {
        top = g.BOTELEV(j, i, ls - 1);
        thick = static_cast<float>(top - g.BOTELEV(j, i, L));
      }
      // The datum lies half the surface depth below the top: a top of 100 and a depth of 1 give
      // 99.5. Leakage starts there, and infiltration falls to 0 one full depth higher, at 100.5.
      const double elsurf = top - 0.5 * sd;
      int nw = 1;
      double dinf = 0.0;
      if (z.IUZFOPT >= 1) {
        nw = z.UZWVCOUNT(j, i);
        dinf = std::abs(static_cast<double>(infrate) - z.UZLASTINF(j, i));
      }
      double et_per_depth = 0.0;
      float ext_depth = 0.0f, extwc = 0.0f;
      if (z.UZETFLAG >= 1 && !flooded) {
        ext_depth = z.UZFEXTDP(j, i);
        // An extinction depth of 0 means no ET from the profile, and the test avoids the division.
        et_per_depth = ext_depth < 1.0e-15f ? 0.0 : static_cast<double>(z.UZFPET(j, i)) / ext_depth;
        extwc = z.IUZFOPT >= 1 ? z.EXTWC(j, i) : 0.0f;
      }
      const double dhnew = hwtnew - elsurf, dhold = hwtold - elsurf;
      if (flooded && dhnew > 0.0) infrate = infact = 0.0f;

      // Water-table case: A, at or above the datum at both ends of the step; B, risen to it; C,
      // below it with nothing changed; D, below it at both ends; E, fallen below it. With a datum
      // of 99.5, a move from 99.0 to 99.8 is B. C is tested before D and E and needs ET off, a
      // single wave and an unchanged infiltration rate.
      char kase = 'D';
      if (dhnew >= 0.0)
        kase = dhold >= 0.0 ? 'A' : 'B';
      else if (std::abs(hwtnew - hwtold) < 1.0e-5 && nw == 1 && dinf < 1.0e-9 && z.UZETFLAG == 0)
        kase = 'C';
      else
        kase = dhold < 0.0 ? 'D' : 'E';

      if (kase == 'A' || kase == 'B') {
        if (!underlake && z.NOSURFLKFLAG != 1 && thick > 0.0) {
          // Conductance over half the thickness, reduced in proportion to the head until the water
          // table is a full surface depth above the datum. Conductivity 1, area 100 and thickness
          // 10 give C = 20; with a depth of 1 and a head of 0.25 above the datum R is 5 and the
          // leakage 0.25 * 5 = 1.25.
          const float C = static_cast<float>(z.UZFVKSAT(j, i) * A / (0.5 * thick));
          const float R = static_cast<float>(dhnew * (C / sd));
          float leak = static_cast<float>(dhnew * std::max(std::min(C, R), 0.0f));
          if (leak < 0.0f) leak = 0.0f;
          z.UZSURFLEAK(j, i) = leak;
        }
        if (sd > kTiny) {
          // Accepted infiltration falls linearly with the head: a rate of 0.02, depth 1 and head
          // 0.25 above the datum leave 0.015, and 0.005 times the area is rejected.
          infact = static_cast<float>((infrate / sd) * (sd - dhnew));
          // A head more than one depth above the datum would make the rate negative. The upper
          // bound is itself kept at 0 or more, because std::clamp requires its bounds in order.
          infact = std::clamp(infact, 0.0f, std::max(infrate, 0.0f));
        }
        if (infact > 1.0e-15f) {
          z.UZREJECTINF(j, i) = static_cast<float>((infrate - infact) * A);
        } else {
          infact = 0.0f;
          z.UZREJECTINF(j, i) = static_cast<float>(infrate * A);
        }
      }

      // The routing input of a routed cell.
      uzf::SubrouteInput in;
      uzf::Soil soil;
      if (routed) {
        soil = {z.THTR(j, i), z.THTS(j, i), z.UZFVKSAT(j, i), z.EPS(j, i)};
        in.nsubsteps = nsub;
        in.route.cell = c;
        in.route.column = j;
        in.route.row = i;
        in.route.et_per_depth = et_per_depth;
        in.route.extwc = extwc;
        in.route.ext_depth = ext_depth;
        in.route.unsat_et = z.UZETFLAG >= 1 && !flooded;
        in.route.delt = subdelt;
        in.route.tol = tol;
        in.route.ntrail = z.NTRAIL;
      }
      // Datum, new and old water table, in the order formulate passes them; the rise in case B
      // does not need them.
      const uzf::WaterTableMove wt{elsurf, hwtnew, hwtold};
      // Overflow stops the run before any result is stored. Routing changes the number of waves in
      // the view, so the count has to be written back for the next step. Recharge and ET come back
      // as depths over the step; recharge becomes a volume here, while etuz stays a depth.
      auto finish_route = [&](const uzf::StepResult& r, uzf::WaveColumn& w) {
        if (!r.status.ok()) uzf::stop_wave_overflow(r.status, c, j, i);
        z.UZWVCOUNT(j, i) = w.count;
        etuz = r.uz_et;
        z.UZRECHVOL(j, i) = r.recharge * A;
      };
      switch (kase) {
        case 'A':
          if (z.IUZFOPT >= 1) {
            // No unsaturated zone is left, so what infiltrates is recharge at once, and the cell
            // holds no storage.
            z.UZRECHVOL(j, i) = infact * A * delt;
            if (ib >= 1) {
              z.UZSTORCHG(j, i) = 0.0;
              z.UZSTORVOL(j, i) = 0.0;
              z.UZWVDEPTH(1, c) = 0.0;
              z.UZWVTHETA(1, c) = z.THTR(j, i);
            }
          }
          z.UZLASTINF(j, i) = infact;
          break;
        case 'B':
          if (routed) {
            // The profile empties, so the change is the whole stored volume leaving; it has to be
            // taken before the volume is set to 0.
            z.UZSTORCHG(j, i) = -z.UZSTORVOL(j, i);
            z.UZSTORVOL(j, i) = 0.0;
            uzf::WaveColumn w = uzf_wave_columns(z, c, z.UZWVCOUNT(j, i));
            in.route.infiltration = infact;
            uzf::RoutingContext ctx;
            const uzf::StepResult r = uzf::uzf_rise_to_surface(w, soil, in, *z.scratch, ctx);
            finish_route(r, w);
          } else {
            z.UZRECHVOL(j, i) = infact * A * delt;
          }
          z.UZLASTINF(j, i) = infact;
          break;
        case 'C':
          if (routed) {
            z.UZSTORCHG(j, i) = 0.0;
            // Nothing is routed: recharge equals infiltration, and the storage is restated from
            // the single wave. A water content 0.1 above THTR over a depth of 5 and an area of 100
            // holds 50.
            z.UZWVDEPTH(1, c) = elsurf - hwtnew;
            z.UZSTORVOL(j, i) = (z.UZWVTHETA(1, c) - z.THTR(j, i)) * A * z.UZWVDEPTH(1, c);
          }
          z.UZRECHVOL(j, i) = infact * A * delt;
          z.UZLASTINF(j, i) = infact;
          z.UZREJECTINF(j, i) = 0.0f;
          break;
        default:
          if (routed) {
            uzf::WaveColumn w = uzf_wave_columns(z, c, z.UZWVCOUNT(j, i));
            // Offered and accepted rates are equal here, since only cases A and B reduce the
            // infiltration.
            in.route.infiltration = infrate;
            uzf::RoutingContext ctx;
            // Read before the new volume overwrites it; the difference is the change of storage.
            const double old = z.UZSTORVOL(j, i);
            if (kase == 'D') {
              const uzf::StepResult r = uzf::uzf_below_surface(w, soil, in, wt, *z.scratch, ctx);
              finish_route(r, w);
              z.UZSTORVOL(j, i) = r.storage * A;
              z.UZSTORCHG(j, i) = storage_change(z.UZSTORVOL(j, i), old, w.count);
            } else {
              bool started = false;
              z.UZSTORCHG(j, i) = 0.0;
              const uzf::StepResult r = uzf::uzf_fall_below_surface(w, soil, in, wt, *z.scratch, ctx, started);
              finish_route(r, w);
              // A fall starts from no profile, so the new storage is also the change. If routing
              // began no profile, both stay 0.
              z.UZSTORVOL(j, i) = started ? r.storage * A : 0.0;
              if (started) z.UZSTORCHG(j, i) = z.UZSTORVOL(j, i);
            }
          } else {
            z.UZRECHVOL(j, i) = infact * A * delt;
          }
          z.UZLASTINF(j, i) = infact;
          // The deepest wave ends at the new water table. The test on ib matters because c indexes
          // only cells with a positive UZFBOUND.
          if (kase == 'E' && z.IUZFOPT >= 1 && ib >= 1) z.UZWVDEPTH(1, c) = elsurf - hwtnew;
          break;
      }

      // Ground-water ET: what the unsaturated zone left of the potential rate.
      if (kase != 'C' && z.UZETFLAG >= 1 && !flooded) {
        const float pet = z.UZFPET(j, i);
        const float rpet = static_cast<float>(pet - per_step(etuz, delt));
        if (kase == 'A') {
          gwet = pet > 0.0f ? static_cast<float>(pet * A) : 0.0f;
        } else if (kase == 'B') {
          gwet = rpet > 0.0f ? static_cast<float>(rpet * A) : 0.0f;
        } else {
          const float x = z.UZFEXTDP(j, i);
          const double ext = elsurf - x;
          if (hwtnew > ext && x > 0.0f) {
            const float q = rpet > 0.0f ? static_cast<float>(rpet * A) : 0.0f;
            gwet = static_cast<float>(q * (hwtnew - ext) / x);
          }
        }
        // Both parts of ET together may not exceed the potential rate; ground water gives way.
        if (gwet / A + per_step(etuz, delt) > pet) gwet = std::max(0.0f, static_cast<float>((pet - per_step(etuz, delt)) * A));
        z.UZGWETRATE(j, i) = gwet;
        // Formulate leaves the sum of both ET parts in this array; from here on it holds only the
        // volume taken from the unsaturated zone, which the "UZF ET" record writes.
        z.UZETVOL(j, i) = kase == 'A' ? 0.0f : static_cast<float>(etuz * A);
      }

      // The cell's volumes.
      const float vinf = static_cast<float>(infact * A * delt);
      float vrech = vinf, vetuz = 0.0f;
      if (!steady) {
        vetuz = static_cast<float>(etuz * A);
        // A cell that is not routed passes its infiltration straight on as recharge.
        vrech = z.IUZFOPT >= 1 && ib >= 1 ? static_cast<float>(z.UZRECHVOL(j, i)) : vinf;
      }
      z.UZGAGECUM(j, i, 1) += vinf;
      z.UZGAGECUM(j, i, 3) += vrech;
      // Water applied so far: the accepted volume plus the rejected and excess rates over the
      // step. Both rates already include the cell's area.
      z.UZGAGECUM(j, i, 7) += vinf + delt * (z.UZREJECTINF(j, i) + z.UZEXCESSINF(j, i));
      if (z.IUZFOPT >= 1 && ib >= 1) {
        // A steady period routes nothing and changes no storage.
        const double chg = steady ? 0.0 : z.UZSTORCHG(j, i);
        z.UZGAGECUM(j, i, 2) += chg;
        z.UZCUMBUD(4) += chg;
        z.UZSTEPBUD(4) += per_step(chg, delt);
      }
      z.UZCUMBUD(1) += vinf;
      z.UZCUMBUD(2) += vetuz;
      z.UZCUMBUD(3) += vrech;
      sum.gwetgage += z.UZGWETRATE(j, i);
      sum.appl += static_cast<float>(z.UZFINFILT(j, i) * A + z.UZEXCESSINF(j, i));
      z.UZSTEPBUD(1) += per_step(vinf, delt);
      z.UZSTEPBUD(2) += per_step(vetuz, delt);
      z.UZSTEPBUD(3) += per_step(vrech, delt);
      z.UZGAGECUM(j, i, 6) += delt * z.UZSURFLEAK(j, i);
      z.UZSTEPBUD(5) += z.UZSURFLEAK(j, i);

      sum.gwet += gwet;
      // Taken from the infiltration rate, not from a volume: in a steady period of length 0
      // per_step would turn the recharge into 0.
      if (z.IUZFOPT < 1 || ib < 1 || steady)
        sum.rech += static_cast<float>(infact * A);
      else
        sum.rech += static_cast<float>(per_step(z.UZRECHVOL(j, i), delt));
    }
    // A cell without a receiving layer or conductivity delivers nothing.
    sum.sleak += z.UZSURFLEAK(j, i);
  }
}

// ---- cell-by-cell records ------------------------------------------------------------------
void write_records(Uzf& z, int kstp, int kper, int full_flag, int compact_flag) {
  ModelGlobal& g = gbl();
  const BasicData& bs = bas();
  if (full_flag <= 0 && compact_flag <= 0) return;
  auto step = [&](int unit, CbcMode mode) {
    CbcStep s = cbc_step(unit, kstp, kper, g, bs);
    s.mode = mode;
    return s;
  };
  const CbcStep full = step(z.UZCBUNIT1, full_flag > 0 ? CbcMode::Full : CbcMode::None);
  const CbcStep compact = step(z.UZCBUNIT2, compact_flag > 0 ? CbcMode::Compact : CbcMode::None);
  const Shape sh = g.shape();
  std::span<float> buff = g.BUFF.flat();
  const double delt = bs.DELT;
  // A unit read negative asks for the unsaturated-zone ET and infiltration
  // records; they go to every file whose save flag is on.
  auto record = [&](std::string_view label, bool infiltr, auto value) {
    std::fill(buff.begin(), buff.end(), 0.0f);
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        const int L = z.UZRECHLAYER(j, i);
        assert(L >= 1 && L <= g.NLAY);
        if (z.UZFBOUND(j, i) != 0)
          buff[sh.at(j, i, L)] = static_cast<float>(value(j, i));
        else if (infiltr)
          z.UZRECHLAYER(j, i) = g.NLAY;
      }
    cbc_write_areal(full, label, buff, z.UZRECHLAYER.flat(), z.NUZTOP == 1);
    cbc_write_areal(compact, label, buff, z.UZRECHLAYER.flat(), z.NUZTOP == 1);
  };
  // The sign is taken from the units as read, because the working unit numbers have been made
  // positive by now.
  const bool negative = z.UZCBREAD1 < 0 || z.UZCBREAD2 < 0;
  auto infiltration = [&](int j, int i) { return static_cast<double>(g.DELR(j)) * g.DELC(i) * z.UZLASTINF(j, i); };
  // ET and leakage take water out of their zone and are written as negative rates.
  if (z.UZETFLAG > 0 && negative)
    record("          UZF ET", false, [&](int j, int i) { return per_step(-z.UZETVOL(j, i), delt); });
  if (z.UZETFLAG > 0) record("           GW ET", false, [&](int j, int i) { return -z.UZGWETRATE(j, i); });
  if (negative) record("    UZF INFILTR.", true, infiltration);
  // Without wave routing no recharge volume is used; the accepted infiltration is the recharge.
  record("    UZF RECHARGE", false, [&](int j, int i) {
    return z.IUZFOPT > 0 ? per_step(z.UZRECHVOL(j, i), delt) : infiltration(j, i);
  });
  record(" SURFACE LEAKAGE", false, [&](int j, int i) { return -z.UZSURFLEAK(j, i); });
}

// ---- the package budget in the listing file ---------------------------------------------------
std::string number_text(double x, float big) {
  // Values below 0.1 would lose their digits in four decimals and large ones would not fit: 0.05
  // is printed with an exponent, 12.5 as 12.5000. Zero keeps the fixed form.
  const double a = std::abs(x);
  if (a > 1.0e-30 && (a >= static_cast<double>(big) || a < 0.1)) return fstr_field("1P,E17.4", x);
  return fstr_field("F17.4", x);
}

void print_package_budget(const Uzf& z, int kstp, int kper) {
  Unit& out = grid_listing();
  auto C = [&](int k) { return z.UZCUMBUD(k); };
  auto R = [&](int k) { return z.UZSTEPBUD(k); };
  // A gain of storage counts as outflow, a loss as inflow. Infiltration 10, ET 2, recharge 5 and a
  // gain of 3 give 10 in and 10 out; infiltration 4 with a loss of 3 gives 7 in and 7 out.
  auto totals = [](double v1, double v2, double v3, double v4, float& in, float& outv) {
    if (v4 > 0.0) {
      in = static_cast<float>(v1);
      outv = static_cast<float>(v2 + v3 + v4);
    } else {
      in = static_cast<float>(v1 - v4);
      outv = static_cast<float>(v2 + v3);
    }
  };
  float cin = 0, cout = 0, rin = 0, rout = 0;
  totals(C(1), C(2), C(3), C(4), cin, cout);
  totals(R(1), R(2), R(3), R(4), rin, rout);
  const float big = 9.99999e11f, big2 = 9.99999e10f;
  fput(out, R"(1X,/,/,'UNSATURATED ZONE PACKAGE VOLUMETRIC BUDGET FOR ',' TIME STEP ',I4,' STRESS PERIOD ',I4,/,2X,78('-'),/,/)",
       kstp, kper);
  fput(out,
       R"(1X,/,5X,'CUMULATIVE VOLUMES',6X,'L**3',7X,'RATES FOR THIS TIME STEP',6X,'L**3/T',/,5X,18('-'),17X,24('-'),/,/,11X,'IN:',38X,'IN:',/,11X,'---',38X,'---')");
  auto entry = [&](const char* label, int k) {
    fput(out, "1X,3X,A16,' =',A17,6X,A16,' =',A17", label, number_text(C(k), big), label, number_text(R(k), big));
  };
  entry("    INFILTRATION", 1);
  fput(out, R"(1X,/,10X,'OUT:',37X,'OUT:',/,10X,4('-'),37X,4('-'))");
  entry("          UZF ET", 2);
  entry("    UZF RECHARGE", 3);
  // Storage is left out of this difference, so in a balanced budget it equals the storage change
  // printed below it.
  fput(out, R"(1X,/,12X,'IN - OUT =',A,14X,'IN - OUT =',A)", number_text(C(1) - C(2) - C(3), big2),
       number_text(R(1) - R(2) - R(3), big2));
  fput(out, R"(1X,/,10X,'STORAGE:',33X,'STORAGE:',/,10X,8('-'),33X,8('-'))");
  entry("  STORAGE CHANGE", 4);
  fput(out,
       R"(1X,/,1X,'PERCENT DISCREPANCY IS DIFFERENCE BETWEEN IN-OUT',' MINUS CHANGE IN STORAGE',1X,/,1X,'DIVIDED BY THE AVERAGE OF IN',' AND OUT TIMES 100')");
  // The percent of the volumetric budget table, over these totals: a table
  // without flows reads 0.
  fput(out, R"(1X,/,1X,'PERCENT DISCREPANCY =',F15.2,5X,'PERCENT DISCREPANCY =',F15.2,/,/,/)",
       budget_percent(cin, cout), budget_percent(rin, rout));
}

// ---- gage lines --------------------------------------------------------------------------------
void write_gages(const Uzf& z, const StepSums& sum) {
  const ModelGlobal& g = gbl();
  const BasicData& bs = bas();
  const double delt = bs.DELT;
  for (int gage = 1; gage <= z.UZGAGECNT; ++gage) {
    // The table gives row, column, unit and option of a gage; an entry without a unit or with an
    // option outside 1 to 4 is passed over.
    const int r = z.UZGAGETAB(1, gage), c = z.UZGAGETAB(2, gage), unit = z.UZGAGETAB(3, gage);
    const int option = z.UZGAGETAB(4, gage);
    if (unit <= 0 || option < 1 || option > 4) continue;
    Unit& f = *units().get(unit);
    // Option 4 reports totals over the grid and needs no cell. The runoff is the one formulate
    // summed in its last iteration.
    if (option == 4) {
      fput(f, "9X,1P,E14.7,1X,9(2X,1P,E14.7)", bs.TOTIM, sum.appl, z.UZTOTRUNOFF, z.UZSTEPBUD(1), z.UZSTEPBUD(5),
           z.UZSTEPBUD(2), sum.gwetgage, z.UZSTEPBUD(4), z.UZSTEPBUD(3));
      continue;
    }
    const int layer = z.UZRECHLAYER(c, r);
    const float head = static_cast<float>(g.HNEW(c, r, layer));
    const int b = std::abs(z.UZFBOUND(c, r));
    const float land = g.BOTELEV(c, r, std::max(b, 1) - 1) - 0.5f * z.UZSURFDEPTH;
    const float thick = static_cast<float>(static_cast<double>(land) - g.HNEW(c, r, layer));
    const bool wv = z.IUZFOPT > 0;
    if (option == 1 || option == 2) {
      const float stor = wv ? static_cast<float>(z.UZSTORVOL(c, r)) : 0.0f;
      const float leak = wv ? static_cast<float>(z.UZGAGECUM(c, r, 6)) : 0.0f;
      // Applied, infiltrated and recharged volume, present storage, accumulated storage change,
      // accumulated leakage.
      const float cum[] = {static_cast<float>(z.UZGAGECUM(c, r, 7)), static_cast<float>(z.UZGAGECUM(c, r, 1)),
                           static_cast<float>(z.UZGAGECUM(c, r, 3)), stor, static_cast<float>(z.UZGAGECUM(c, r, 2)),
                           leak};
      if (option == 1) {
        fput(f, "9X,I5,3X,9(1P,E14.7,1X)", layer, bs.TOTIM, head, thick, cum[0], cum[1], cum[2], cum[3], cum[4],
             cum[5]);
      } else {
        // Option 2 adds the rates of this step to the same cumulative columns.
        const float appl = g.DELC(r) * g.DELR(c) * z.UZFINFILT(c, r);
        const float inf = static_cast<float>(static_cast<double>(g.DELC(r)) * z.UZLASTINF(c, r) * g.DELR(c));
        const float rech = wv ? static_cast<float>(per_step(z.UZRECHVOL(c, r), delt)) : 0.0f;
        const float srate = wv ? static_cast<float>(per_step(z.UZSTORCHG(c, r), delt)) : 0.0f;
        const float seep = wv ? z.UZSURFLEAK(c, r) : 0.0f;
        fput(f, "9X,I5,3X,14(1P,E14.7,1X)", layer, bs.TOTIM, head, thick, cum[0], cum[1], cum[2], cum[3], cum[4],
             cum[5], appl, inf, rech, srate, seep);
      }
      continue;
    }
    // option 3: the water-content profile
    if (!wv) continue;
    // Recounts the cells with a positive UZFBOUND up to the gaged one, to find its column in the
    // wave arrays.
    int w = 0;
    for (int n = 1; n <= z.NCOLROW; ++n) {
      const int i = z.UZCELLROWCOL(1, n), j = z.UZCELLROWCOL(2, n);
      if (z.UZFBOUND(j, i) > 0) ++w;
      if (i == r && j == c) break;
    }
    const double T = thick;
    if (!(T > 0.0) || w < 1) continue;
    // Slightly less than a fortieth, so that row 39 still lies above T - dz and row 40 becomes the
    // bottom row at T, after which the loop ends.
    const float dz = static_cast<float>(T / 40.001);
    if (static_cast<double>(dz) - T >= 1.0e-15) continue;
    const double thr = z.THTR(c, r);
    const int N = std::max(1, z.UZWVCOUNT(c, r));
    auto zd = [&](int k) { return z.UZWVDEPTH(k, w); };
    auto th = [&](int k) { return z.UZWVTHETA(k, w); };
    double D = dz;
    float P = 0.0f;
    int lines = 0;
    while (D >= 1.0e-15 && lines < 100000) {
      ++lines;
      // Wave 1 is the deepest, and depths decrease with k. J is the first wave shallower than D;
      // if none is, D lies within the top wave N and the simple product below applies.
      int J = 1;
      for (int k = 1; k <= N; ++k)
        if (zd(k) < D) {
          J = k;
          break;
        }
      double V = 0;
      if (J >= 2) {
        // Water above THTR from the datum down to D. Depths 10 and 4, contents 0.1 and 0.3, THTR
        // 0.05 and D = 6 give J = 2 and V = 0.05 * 2 + 0.25 * 4 = 1.1.
        V = (th(J - 1) - thr) * (D - zd(J));
        for (int k = J; k <= N - 1; ++k) V += (th(k) - thr) * (zd(k) - zd(k + 1));
        V += (th(N) - thr) * zd(N);
      } else {
        V = (th(N) - thr) * D;
      }
      float pd = 0, pw = 0;
      if (static_cast<float>(D) < static_cast<float>(T) - dz) {
        pd = static_cast<float>(D);
        // Mean water content of the slice just passed: the water added since the previous row,
        // spread over dz, plus THTR.
        pw = static_cast<float>((V - P) / dz + thr);
      } else {
        pd = static_cast<float>(T);
        pw = static_cast<float>(th(1));
      }
      P = static_cast<float>(V);
      D += dz;
      // Only the first row carries layer, time, head and thickness; the 62 blanks of later rows
      // are the width of those columns (9 + 5 + 3 + 3 * 15).
      if (lines == 1)
        fput(f, "9X,I5,3X,5(1P,E14.7,1X)", layer, bs.TOTIM, head, thick, pd, pw);
      else
        fput(f, "62X,2(1P,E14.7,1X)", pd, pw);
      if (!(D - T < 1.0e-15)) break;
    }
  }
}

}  // namespace

// Routing comes first because the records, budget rows, tables and gages read what it stores. It
// advances the wave profiles, the old water table and the cumulative volumes, so it must run once
// per solved step; a second call would carry the cells through the step again.
void GWF2UZF1BUD(int kstp, int kper, int lak_unit, int, int grid) {
  SGWF2UZF1SETPTR(grid);
  Uzf& z = uzf_data();
  const BasicData& bs = bas();
  const int full_flag = z.UZCBUNIT1 != 0 ? bs.ICBCFL : 0;
  const int compact_flag = z.UZCBUNIT2 != 0 ? bs.ICBCFL : 0;
  // The sign of a unit has no further use here: write_records takes it from UZCBREAD1 and
  // UZCBREAD2.
  z.UZCBUNIT1 = std::abs(z.UZCBUNIT1);
  z.UZCBUNIT2 = std::abs(z.UZCBUNIT2);

  StepSums sum;
  route_step(z, kper, lak_unit, sum);
  write_records(z, kstp, kper, full_flag, compact_flag);

  // Seen from the ground water, recharge is an inflow, while ET and surface leakage are outflows.
  append_budget_row("    UZF RECHARGE", sum.rech, 0.0f);
  append_budget_row("           GW ET", 0.0f, sum.gwet);
  append_budget_row(" SURFACE LEAKAGE", 0.0f, sum.sleak);

  if (z.IUZFOPT > 0 && bs.BUDPRTFLAG > 0) print_package_budget(z, kstp, kper);
  write_gages(z, sum);
  if (bs.BUDPRTFLAG > 0) fput(grid_listing(), "/,/");
}

}  // namespace pel
