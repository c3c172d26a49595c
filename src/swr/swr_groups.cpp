// Surface-water routing: the reach groups of a stress period (classes,
// downstream reaches and offsets, group rating tables, the group stage of a
// volume, the start-of-period volume check) and the sparse layout of the
// group matrix with its optional reverse Cuthill-McKee renumbering.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "swr/gsol/gsol_order.h"
#include "swr/swr_detail.h"
#include "swr/swr_flow.h"
#include "swr/swr_input.h"
#include "swr/swr_route.h"
#include "util/fformat.h"
#include "util/memory.h"
#include "util/units.h"

namespace pel {

using namespace swrlist;

namespace {


using swrnum::kEps;

// The group volume at reference stage x.
double group_volume(const SwrState& s, const SwrGroup& g, double x) {
  // Sums the reach volumes with each reach at its own offset from x, so x is a reference level and
  // not the water level of every member. With x = 2.0 and offsets 0 and 0.5, the two tables are
  // read at 2.0 and 2.5.
  double v = 0.0;
  for (int r : g.REACH) {
    const SwrReach& rc = s.reach(r);
    v += swr_reach_volume(rc, x + rc.RCHOFFSET);
  }
  return v;
}

// Sizes of the layout's storage, in 64 bits, held to the machine.
void check_storage(double values, std::string_view what) {
  // The count arrives as a double so that a number past the int range can still be compared. The
  // bound 2147483647 is the largest int, and the callers narrow such counts to int after this
  // check.
  const double bytes = values * 8.0;
  if (values > 2147483647.0 || !fits_in_memory(bytes))
    swr_stop("SWR: the " + std::string(what) + " of the reach-group matrix needs " + value_text(values, 12) +
             " values (" + gib_text(bytes) + " GiB), more than this machine can hold");
}

}  // namespace

// Linear table lookup, flat below the first entry and carried on at the slope of the last segment
// above the last one. With x = {0, 1, 2} and y = {0, 10, 30}, v = -1 gives 0, v = 1.5 gives 20 and
// v = 3 gives 30 + 1 * 20 = 50. x must not decrease. If the two lengths differ, the shorter one
// counts.
double SGWF2SWR7DINTERP(std::span<const double> x, std::span<const double> y, double v) {
  const std::size_t n = std::min(x.size(), y.size());
  if (n < 1) return 0.0;
  // A one-point table extends flat on both sides.
  if (n == 1 || v < x[0]) return y[0];
  if (v > x[n - 1]) {
    // Tables of one point have returned above, so x[n - 2] exists here. Two equal last abscissas
    // give slope 0, and the table then extends flat.
    const double dx = x[n - 1] - x[n - 2];
    const double slope = std::fabs(dx) > 0.0 ? (y[n - 1] - y[n - 2]) / dx : 0.0;
    return y[n - 1] + (v - x[n - 1]) * slope;
  }
  // The first segment that holds v wins, so at a repeated abscissa the earlier ordinate is
  // returned: x = {0, 1, 1}, y = {0, 5, 9} and v = 1 gives 5.
  for (std::size_t k = 1; k < n; ++k)
    if (x[k - 1] <= v && v <= x[k]) {
      const double dx = x[k] - x[k - 1];
      const double slope = dx != 0.0 ? (y[k] - y[k - 1]) / dx : 0.0;
      return y[k - 1] + (v - x[k - 1]) * slope;
    }
  return 0.0;  // a value that is not a number
}

// Takes over the end rules of the table lookup: a stage below the table returns the volume of its
// first entry, one above it grows at the last slope, and an empty table holds 0.
double swr_reach_volume(const SwrReach& rc, double h) { return SGWF2SWR7DINTERP(rc.ELEV, rc.VOL, h); }

// Both forms are 17 characters wide, so columns line up whichever is taken. The lower bound is the
// float 0.1 widened to double: a value of 0.1F still prints in fixed form, 0.05F in exponent form.
// Zero is kept out of the exponent form by its own test.
std::string SGWF2SWR7NUMTEXT(float value) {
  const double a = std::fabs(static_cast<double>(value));
  if (a != 0.0 && (a >= 999999012864.0 || a < 0.10000000149011612)) return fstr_field("1PE17.4", value);
  return fstr_field("F17.4", value);
}

namespace {

// Time-weighted mean of stage(k) over [t0, t1] for the sub-steps k = 0 ..
// kswr - 1 ending at tend(k) after a length dt(k); a sub-step ending after
// t1 does not count, even in part.  No sub-step ending inside the
// interval: `none`, without a division.
template <class Stage, class End, class Len>
double stage_average(Stage stage, End tend, Len dt, int kswr, double t0, double t1, double none) {
  // Example: over [1, 4], sub-steps of length 2 ending at 2 and 4 with stages 3 and 6 overlap by 1
  // and 2, so the mean is (3 * 1 + 6 * 2) / 3 = 5.
  double w = 0.0, sum = 0.0;
  for (int k = 0; k < kswr; ++k) {
    const double e = tend(k);
    // A sub-step ending exactly at t0 passes this test but overlaps by 0, so it adds nothing to
    // either sum.
    if (t0 > e) continue;
    // Leaving the loop here relies on the end times being in ascending order: all later sub-steps
    // then end after t1 too.
    if (e > t1) break;
    const double o = std::min(t1, e) - std::max(t0, e - dt(k));
    w += o;
    sum += stage(k) * o;
  }
  return w > 0.0 ? sum / w : none;
}

}  // namespace

// Plain-array form of the mean. Element k of the three arrays describes the same sub-step, each
// array must hold at least kswr elements, and stage_now is the result when no sub-step counts.
double SGWF2SWR7STGAVG(std::span<const double> stage, std::span<const double> tend, std::span<const double> dt,
                       int kswr, double t0, double t1, double stage_now) {
  auto at = [](std::span<const double> v) { return [v](int k) { return v[static_cast<std::size_t>(k)]; }; };
  return stage_average(at(stage), at(tend), at(dt), kswr, t0, t1, stage_now);
}

// Stage of a reach at time t, linear between the ends of the sub-steps. Times before the first
// sub-step or after the last take the first or last stored stage, with no extrapolation.
double swr_stage_at(const SwrState& s, int reach, double t) {
  const auto n = static_cast<std::size_t>(s.NREACHES), r = static_cast<std::size_t>(reach - 1);
  // STGSUB is stored row by row with NREACHES values to a row. Row 0 is the stage before the first
  // sub-step and row k the stage at the end of sub-step k, so kswr sub-steps need kswr + 1 rows.
  auto stg = [&](int k) { return s.STGSUB[static_cast<std::size_t>(k) * n + r]; };
  const int kswr = std::min(s.KSWR, static_cast<int>(s.SWRSUBSTEP.size()));
  if (kswr < 1) return stg(0);
  const auto& st = s.SWRSUBSTEP;
  // dval[0] is used as the end time of a sub-step and dval[1] as its length, so their difference
  // is the start of the first one.
  double start = st[0].dval[0] - st[0].dval[1];
  if (t <= start) return stg(0);
  for (int k = 1; k <= kswr; ++k) {
    const double e = st[static_cast<std::size_t>(k - 1)].dval[0];
    if (t <= e) {
      const double len = e - start;
      // Example: a sub-step from 0 to 10 that takes the stage from 1 to 3 gives 1 + 2.5 / 10 * 2 =
      // 1.5 at t = 2.5.
      return len > 0.0 ? stg(k - 1) + (t - start) / len * (stg(k) - stg(k - 1)) : stg(k);
    }
    // Each later sub-step is taken to start where the one before ended; its own stored length is
    // not read here.
    start = e;
  }
  return stg(kswr);
}

// Mean stage of a reach over [t0, t1] from the stored sub-steps. If none ends inside the interval,
// the interpolated stage at t1 stands in for the mean.
double SGWF2SWR7STGAVG(const SwrState& s, int reach, double t0, double t1) {
  const auto n = static_cast<std::size_t>(s.NREACHES), r = static_cast<std::size_t>(reach - 1);
  const int kswr = std::min(s.KSWR, static_cast<int>(s.SWRSUBSTEP.size()));
  // Row k + 1 is the stage at the end of sub-step k (0-based), so each sub-step counts with its
  // end stage as if held over its whole length.
  return stage_average([&](int k) { return s.STGSUB[static_cast<std::size_t>(k + 1) * n + r]; },
                       [&](int k) { return s.SWRSUBSTEP[static_cast<std::size_t>(k)].dval[0]; },
                       [&](int k) { return s.SWRSUBSTEP[static_cast<std::size_t>(k)].dval[1]; }, kswr, t0, t1,
                       swr_stage_at(s, reach, t1));
}

// Inverts group_volume by bisection: finds the reference stage at which the group holds vstar. The
// search stays between the lowest and highest table elevations of the members, the upper one
// raised by the largest offset. The result is returned even when no stage fits; a caller that
// needs to know passes `converged`, which then demands a mismatch within 1e-9 of the volume, or
// 1e-9 absolute for volumes below 1.
double SGWF2SWR7GRPSTAGE(const SwrState& s, const SwrGroup& g, double vstar, bool* converged) {
  double hi = -1.0e9, lo = 1.0e9, off = -1.0e9;
  for (int r : g.REACH) {
    const SwrReach& rc = s.reach(r);
    for (double e : rc.ELEV) {
      hi = std::max(hi, e);
      lo = std::min(lo, e);
    }
    off = std::max(off, rc.RCHOFFSET);
  }
  // Offsets are not negative, because they are measured from the lowest stage of the group. At
  // this stage each member is therefore at or above the top of its own table.
  hi += off;
  if (converged) *converged = true;
  if (std::fabs(vstar - group_volume(s, g, hi)) < kEps) return hi;
  // c keeps the sign of the mismatch at lo. The halving below compares against it to decide which
  // end to move, so c must be renewed whenever lo moves.
  double c = vstar - group_volume(s, g, lo);
  if (std::fabs(c) < kEps) return lo;
  double prev = 1.0e9, mid = hi, d = 0.0;
  for (int i = 1;; ++i) {
    mid = hi + 0.5 * (lo - hi);
    d = vstar - group_volume(s, g, mid);
    // Three ways out: the volume matches, the midpoint has stopped moving, or the count has run
    // out. The last two can leave a mismatch, which is judged after the loop.
    if (std::fabs(d) < kEps || std::fabs(mid - prev) < kEps || i > 100) break;
    // The same sign at mid as at lo means that the wanted volume lies between mid and hi, so lo
    // moves up; otherwise hi moves down. For lo = 0, hi = 8 and a wanted stage of 5, mid = 4 still
    // holds too little and lo becomes 4.
    if (c * d > 0.0) {
      lo = mid;
      c = d;
    } else {
      hi = mid;
    }
    prev = mid;
  }
  // The bisection ends on its count: a volume outside the table's range, or
  // a table that does not grow, leaves a mismatch.
  if (converged) *converged = std::fabs(d) <= 1.0e-9 * std::max(1.0, std::fabs(vstar));
  return mid;
}

// Sets the class of each group from its reaches, prints the counts and stops the run if a group
// mixes classes. ISWRBND below 0 is constant stage, 0 inactive and above 0 active. Later steps
// such as the matrix layout read IGRPBND, so this has to run before them.
void swr_classify_groups(SwrState& s) {
  std::vector<std::array<int, 3>> counts(static_cast<std::size_t>(s.NRCHGRP), {0, 0, 0});
  for (SwrGroup& g : s.RCHGRP) g.GRPCONST = g.GRPINACT = false;
  s.NGRPACTIVE = 0;
  for (int r = 1; r <= s.NREACHES; ++r) {
    SwrReach& rc = s.reach(r);
    SwrGroup& g = s.group(rc.IRG);
    auto& c = counts[static_cast<std::size_t>(rc.IRG - 1)];
    // The last reach visited decides the value of the group. That is enough because the check
    // below stops the run unless all members are of one class.
    g.IGRPBND = rc.ISWRBND;
    if (rc.ISWRBND < 0) {
      g.GRPCONST = true;
      ++c[1];
    } else if (rc.ISWRBND == 0) {
      g.GRPINACT = true;
      ++c[0];
    } else {
      ++c[2];
      rc.QTERMS[9] = 0.0;
    }
  }
  put("/,/,2X,A,/,1X,4(A10,1X),/,1X,4(10(\"-\"),1X)", "SUMMARY OF SWR REACH BOUNDARY CONDITIONS", "       IRG",
      "  INACTIVE", "  CONSTANT", "    ACTIVE");
  bool error = false;
  for (int n = 1; n <= s.NRCHGRP; ++n) {
    const auto& c = counts[static_cast<std::size_t>(n - 1)];
    put("1X,4(I10,1X)", n, c[0], c[1], c[2]);
    if (c[2] > 0) ++s.NGRPACTIVE;
    // At most one of the three counts may be above 0: {0, 3, 0} passes, {0, 1, 2} does not. The
    // error is only noted here so that the table is printed for all groups before the stop.
    if ((c[0] > 0 && c[2] > 0) || (c[1] > 0 && c[2] > 0) || (c[1] > 0 && c[0] > 0)) error = true;
  }
  if (error) {
    // The stop names the row of the first reach the lines name.
    InputPlace first;
    for (int r = 1; r <= s.NREACHES; ++r) {
      const SwrReach& rc = s.reach(r);
      // The messages are raised from the active reaches: each one names its group and the class
      // its other members call for.
      if (rc.ISWRBND <= 0) continue;
      const SwrGroup& g = s.group(rc.IRG);
      if ((g.GRPCONST || g.GRPINACT) && first.file.empty() && static_cast<std::size_t>(r) <= s.bnd_place.size())
        first = s.bnd_place[static_cast<std::size_t>(r - 1)];
      if (g.GRPCONST)
        put("/,1X,A,1X,I5,1X,A", "ALL REACHES IN RCHGRP", rc.IRG, "SHOULD BE SPECIFIED AS CONSTANT STAGE REACHES");
      if (g.GRPINACT)
        put("/,1X,A,1X,I5,1X,A", "ALL REACHES IN RCHGRP", rc.IRG, "SHOULD BE SPECIFIED AS INACTIVE REACHES");
    }
    swr_stop("ERROR SPECIFYING ISWRBND", first);
  }
  put("/,/,25X,\"CONSTANT STAGE/INACTIVE REACH GROUPS\",/,1X,90(\"-\")");
  bool any = false;
  for (int n = 1; n <= s.NRCHGRP; ++n) {
    const SwrGroup& g = s.group(n);
    if (g.GRPCONST) put("1X,\"REACH GROUP =\",1X,I5,1X,\"IS DEFINED AS A \",A14,1X,\"ELEMENT\"", n, "CONSTANT STAGE");
    if (g.GRPINACT) put("1X,\"REACH GROUP =\",1X,I5,1X,\"IS DEFINED AS A \",A14,1X,\"ELEMENT\"", n, "INACTIVE      ");
    any = any || g.GRPCONST || g.GRPINACT;
  }
  if (!any) put("1X,A,/", "ALL REACHES ACTIVE");
}

// Finds the downstream reach of each group and the offset of each reach from it. The stages used
// are the current ones, replaced by value[v] for each reach list[v] (1-based); the overrides stay
// in a local copy and are not written to STAGE.
void swr_downstream_and_offsets(SwrState& s, const std::vector<int>& list, const std::vector<double>& value) {
  std::vector<double> S(static_cast<std::size_t>(s.NREACHES));
  for (int r = 1; r <= s.NREACHES; ++r) S[static_cast<std::size_t>(r - 1)] = s.reach(r).STAGE;
  for (std::size_t v = 0; v < list.size(); ++v) S[static_cast<std::size_t>(list[v] - 1)] = value[v];
  for (SwrReach& rc : s.REACH) rc.RCHOFFSET = 0.0;
  // One above the highest stage, so the first TP reach of a group always passes the test v >= sr
  // and replaces the start value.
  const double top = (S.empty() ? 0.0 : *std::max_element(S.begin(), S.end())) + 1.0;
  for (SwrGroup& g : s.RCHGRP) {
    double v = top;
    int down = 0;
    for (int r : g.REACH) {
      const double sr = S[static_cast<std::size_t>(r - 1)];
      if (s.reach(r).CROUTETYPE == "TP") {
        // Equality counts, so among TP reaches of equal lowest stage the last one listed becomes
        // the downstream reach. Stages 5.2, 4.9 and 4.9 make the third reach downstream, with
        // offsets 0.3, 0 and 0.
        if (v >= sr) {
          down = r;
          v = sr;
        }
      } else {
        // Without the TP type, the last member listed is taken and the stage plays no part; such
        // reaches keep offset 0.
        down = r;
      }
    }
    // Stays 0 for a group without reaches, which SGWF2SWR7GRPVOLSET tests before using it as a
    // reach number.
    g.IRCHDOWN = down;
    for (int r : g.REACH)
      if (s.reach(r).CROUTETYPE == "TP") s.reach(r).RCHOFFSET = S[static_cast<std::size_t>(r - 1)] - v;
    if (g.GRPCONST && down > 0) g.RGSTAGE = s.reach(down).STAGE;
  }
}

// Prints the reach numbers in rows of ten and then the offsets in the same column widths, followed
// by the downstream reach of each group, six to a line. The test on the last reach or group writes
// out a row that is not full.
void swr_list_offsets(const SwrState& s) {
  line("");
  line("");
  line(" REACH OFFSETS FOR STRESS PERIOD");
  std::string a = " ", b = " ";
  for (int r = 1; r <= s.NREACHES; ++r) {
    a += fstr_field("I10", r) + " ";
    b += fstr_field("F10.4", s.reach(r).RCHOFFSET) + " ";
    if (r % 10 == 0 || r == s.NREACHES) {
      line(a);
      a = " ";
    }
  }
  line(" " + std::string(109, '-'));
  b = " ";
  for (int r = 1; r <= s.NREACHES; ++r) {
    b += fstr_field("F10.4", s.reach(r).RCHOFFSET) + " ";
    if (r % 10 == 0 || r == s.NREACHES) {
      line(b);
      b = " ";
    }
  }
  line("");
  line("");
  line(" DOWNSTREAM REACH FOR EACH REACH GROUP (RCHGRP) FOR STRESS PERIOD");
  line(" " + std::string(83, '-'));
  std::string t;
  for (int n = 1; n <= s.NRCHGRP; ++n) {
    t += fstr_field("1X,A2,I4.4,1X,\"=\",1X,I4", "RG", n, s.group(n).IRCHDOWN);
    if (n % 6 == 0 || n == s.NRCHGRP) {
      line(t);
      t.clear();
    }
  }
}

// Builds the stage-volume table of each rated group (IGRPRATE above 0) from the tables of its
// reaches. The offsets must be set before this call, since they are part of the volumes.
void SGWF2SWR7GRPRATING(SwrState& s) {
  std::vector<double> w;
  for (SwrGroup& g : s.RCHGRP) {
    if (g.IGRPRATE <= 0) continue;
    w.clear();
    for (int r : g.REACH) w.insert(w.end(), s.reach(r).ELEV.begin(), s.reach(r).ELEV.end());
    // A group whose reaches have no tables gets empty ones, so that no table of an earlier call
    // stays behind.
    if (w.empty()) {
      g.RGTELEV.clear();
      g.RGTVOL.clear();
      continue;
    }
    SGWF2SWR7UNIQUE(w);
    g.RGTELEV = w;
    g.RGTVOL.assign(w.size(), 0.0);
    for (int r : g.REACH) {
      const SwrReach& rc = s.reach(r);
      // The same sum as group_volume at w[k], so the table and the bisection of SGWF2SWR7GRPSTAGE
      // agree at the listed elevations.
      for (std::size_t k = 0; k < w.size(); ++k) g.RGTVOL[k] += swr_reach_volume(rc, w[k] + rc.RCHOFFSET);
    }
  }
}

// Depths are printed from the first elevation of the group's table. The heading waits for the
// first rated group, so nothing is printed when there is none.
void swr_list_group_ratings(const SwrState& s) {
  bool head = false;
  for (int n = 1; n <= s.NRCHGRP; ++n) {
    const SwrGroup& g = s.group(n);
    if (g.IGRPRATE < 1) continue;
    if (!head) put("/,/,1X,\"NEW RATING CURVE FOR REACH GROUPS FOR \",\"STRESS PERIOD\",/,1X,90(\"-\")");
    head = true;
    put("/,1X,\"REACH GROUP =\",1X,I5,1X,\"GROUP =\",1X,I5,/,/,1X,\"         N\",1X,\"  ELEVATION [L]\",1X,"
        "\"      DEPTH [L]\",1X,\"    VOLUME [L3]\",/,1X,10(\"-\"),1X,3(15(\"-\"),1X)",
        n, g.IRG);
    for (std::size_t k = 0; k < g.RGTELEV.size(); ++k)
      put("1X,I10,2(1X,G15.7),1X,G15.7", static_cast<int>(k + 1), g.RGTELEV[k], g.RGTELEV[k] - g.RGTELEV[0],
          g.RGTVOL[k]);
  }
}

// Replaces the separate stages of each rated, non-constant group by one group stage plus offsets
// that holds the same volume, and warns when the volume could not be kept. STAGE is overwritten
// even when the search did not converge.
void SGWF2SWR7VOLCHECK(SwrState& s) {
  std::vector<double> vinit(static_cast<std::size_t>(s.NRCHGRP), 0.0), vnew(vinit);
  for (int n = 1; n <= s.NRCHGRP; ++n) {
    SwrGroup& g = s.group(n);
    // Groups skipped here keep a starting volume of 0, and the loops below pass over that value.
    // This also keeps them from dividing by it.
    if (g.GRPCONST || g.IGRPRATE <= 0) continue;
    double v = 0.0;
    for (int r : g.REACH) v += swr_reach_volume(s.reach(r), s.reach(r).STAGE);
    vinit[static_cast<std::size_t>(n - 1)] = v;
    bool converged = true;
    const double stage = SGWF2SWR7GRPSTAGE(s, g, v, &converged);
    if (!converged)
      put("1X,\"WARNING: SWR reach group \",I0,\": no group stage holds the volume \",G15.7,\" within its rating "
          "table; volume mismatch \",G15.7",
          n, v, v - group_volume(s, g, stage));
    // From here on the members lie at their offsets from a common stage, which is the form the
    // group volume and the group equations assume.
    for (int r : g.REACH) s.reach(r).STAGE = s.reach(r).RCHOFFSET + stage;
    double w = 0.0;
    for (int r : g.REACH) w += swr_reach_volume(s.reach(r), s.reach(r).STAGE);
    vnew[static_cast<std::size_t>(n - 1)] = w;
  }
  double e = 0.0;
  for (int n = 1; n <= s.NRCHGRP; ++n) {
    const auto k = static_cast<std::size_t>(n - 1);
    if (s.group(n).IGRPRATE > 0 && vinit[k] != 0.0) e = std::max(e, std::fabs((vnew[k] - vinit[k]) / vinit[k]));
  }
  // The limit is 0.1 percent of the starting volume: 1000 becoming 1000.5 (0.05 percent) is
  // silent, 1000 becoming 1002 (0.2 percent) is listed. One group over the limit brings up the
  // heading, and the loop after it lists just the groups that exceed it.
  if (100.0 * e <= 0.1) return;
  put("/,1X,\"WARNING -- \",\"STAGE ADJUSTMENT AT BEGINNING OF STRESS-PERIOD RESULTING FROM\",/,1X,11X,"
      "\"CALCULATED REACH OFFSET AND INITIAL/PREVIOUS STAGE\",1X,\"HAS RESULTED IN\",/,1X,11X,"
      "\"A VOLUME ERROR EXCEEDING 0.1%.\",/,1X,11X,\"THE STAGE FOR THIS TIME STEP SHOULD BE ADJUSTED!!!\",/,/,1X,"
      "\"   RCHGRP\",1X,\"   INIT. VOLUME\",1X,\"     NEW VOLUME\",1X,\"   VOLUME DIFF.\",1X,\"  PERCENT ERROR\",/,1X,"
      "74(\"-\")");
  for (int n = 1; n <= s.NRCHGRP; ++n) {
    const auto k = static_cast<std::size_t>(n - 1);
    if (s.group(n).IGRPRATE <= 0 || vinit[k] == 0.0) continue;
    const double p = 100.0 * (vnew[k] - vinit[k]) / vinit[k];
    if (std::fabs(p) > 0.1) put("1X,I10,4(1X,E15.7)", n, vinit[k], vnew[k], vinit[k] - vnew[k], p);
  }
}

// Takes the group stage from the downstream reach, whose offset is 0, and derives the reach and
// group volumes from it. IRCHDOWN and the offsets must be current.
void SGWF2SWR7GRPVOLSET(SwrState& s) {
  for (SwrGroup& g : s.RCHGRP) {
    g.RGVOLUME = 0.0;
    g.RGSTAGE = g.IRCHDOWN > 0 ? s.reach(g.IRCHDOWN).STAGE : 0.0;
    for (int r : g.REACH) {
      SwrReach& rc = s.reach(r);
      rc.RCHVOLUME = swr_reach_volume(rc, g.RGSTAGE + rc.RCHOFFSET);
      g.RGVOLUME += rc.RCHVOLUME;
    }
  }
}

namespace {

// Lists for each group the reaches of other groups it touches, one face per outside reach in
// ascending order. If members 4 and 5 both connect to reach 9, and 4 also to 3, then IRGCONNOUT is
// {3, 9} and IRGCONNIN {4, 5}: the last member to touch an outside reach stands for the face.
void build_connection_lists(SwrState& s) {
  std::vector<int> flag(static_cast<std::size_t>(s.NREACHES), 0), member(flag), touched;
  for (int n = 1; n <= s.NRCHGRP; ++n) {
    SwrGroup& g = s.group(n);
    touched.clear();
    for (int r : g.REACH)
      for (int c : s.reach(r).ICONN) {
        if (s.reach(c).IRG == n) continue;
        if (!flag[static_cast<std::size_t>(c - 1)]) touched.push_back(c);
        flag[static_cast<std::size_t>(c - 1)] = 1;
        member[static_cast<std::size_t>(c - 1)] = r;
      }
    std::sort(touched.begin(), touched.end());
    g.NRGCONN = static_cast<int>(touched.size());
    g.IRGCONNIN.clear();
    g.IRGCONNOUT.clear();
    g.IRGCONNSTR.assign(touched.size(), 0);
    for (int c : touched) {
      g.IRGCONNOUT.push_back(c);
      g.IRGCONNIN.push_back(member[static_cast<std::size_t>(c - 1)]);
      // Just the entries this group used are cleared, so the flags are all 0 for the next group
      // without a sweep over every reach.
      flag[static_cast<std::size_t>(c - 1)] = 0;
    }
    for (int j = 1; j <= g.NRGCONN; ++j) {
      SwrReach& m = s.reach(g.IRGCONNIN[static_cast<std::size_t>(j - 1)]);
      const int out = g.IRGCONNOUT[static_cast<std::size_t>(j - 1)];
      for (std::size_t k = 0; k < m.ICONN.size(); ++k)
        if (m.ICONN[k] == out) {
          // The face number is 1-based because mark_structure_connections uses its sign as a mark,
          // which a 0 could not carry.
          m.ICONNGRP[k] = j;
          break;
        }
    }
  }
}

// Looks at the structures held by rc itself, so the answer depends on direction: a structure held
// by d toward rc is not found.
bool has_structure_to(const SwrReach& rc, int d) {
  for (const SwrStructure& st : rc.STRUCT)
    if (st.ISTRCONN == d) return true;
  return false;
}

// Marks connections under structure control by a negative sign, in both reaches and in both
// groups, and records the reach that holds the structure. All marks are rebuilt from the current
// structures, so the call can be repeated when these change.
void mark_structure_connections(SwrState& s) {
  for (SwrReach& rc : s.REACH) {
    // Signs and holders of the last call are removed first; otherwise a connection whose structure
    // is gone would stay marked.
    for (int& v : rc.ICONNGRP) v = std::abs(v);
    std::fill(rc.ICONNSTR.begin(), rc.ICONNSTR.end(), 0);
  }
  for (int e = 1; e <= s.NREACHES; ++e) {
    SwrReach& re = s.reach(e);
    for (const SwrStructure& st : re.STRUCT) {
      const int d = st.ISTRCONN;
      if (d < 1) continue;
      for (std::size_t k = 0; k < re.ICONN.size(); ++k)
        if (re.ICONN[k] == d) {
          // Negating the absolute value keeps the mark when several structures share a connection;
          // a plain sign change would undo it at the second one.
          re.ICONNGRP[k] = -std::abs(re.ICONNGRP[k]);
          re.ICONNSTR[k] = e;
        }
      SwrReach& rd = s.reach(d);
      for (std::size_t k = 0; k < rd.ICONN.size(); ++k)
        if (rd.ICONN[k] == e) {
          rd.ICONNGRP[k] = -std::abs(rd.ICONNGRP[k]);
          rd.ICONNSTR[k] = e;
        }
    }
  }
  for (SwrGroup& g : s.RCHGRP) {
    for (int& v : g.IRGCONNIN) v = std::abs(v);
    for (int& v : g.IRGCONNOUT) v = std::abs(v);
    std::fill(g.IRGCONNSTR.begin(), g.IRGCONNSTR.end(), 0);
  }
  for (SwrGroup& g : s.RCHGRP)
    for (int j = 0; j < g.NRGCONN; ++j) {
      const int c = std::abs(g.IRGCONNIN[static_cast<std::size_t>(j)]);
      const int d = std::abs(g.IRGCONNOUT[static_cast<std::size_t>(j)]);
      if (!has_structure_to(s.reach(c), d)) continue;
      g.IRGCONNIN[static_cast<std::size_t>(j)] = -c;
      g.IRGCONNOUT[static_cast<std::size_t>(j)] = -d;
      g.IRGCONNSTR[static_cast<std::size_t>(j)] = c;
      // The far group lists the same face with the two reaches swapped, so it is searched for d
      // inside and c outside. Its own pass may find no structure held by d, and then this mark is
      // what remains.
      SwrGroup& gd = s.group(s.reach(d).IRG);
      for (int q = 0; q < gd.NRGCONN; ++q)
        if (std::abs(gd.IRGCONNIN[static_cast<std::size_t>(q)]) == d &&
            std::abs(gd.IRGCONNOUT[static_cast<std::size_t>(q)]) == c) {
          gd.IRGCONNIN[static_cast<std::size_t>(q)] = -d;
          gd.IRGCONNOUT[static_cast<std::size_t>(q)] = -c;
          gd.IRGCONNSTR[static_cast<std::size_t>(q)] = c;
          break;
        }
    }
  // The unsigned copies are taken last, once the signs are final, and spare readers the abs on
  // each use.
  for (SwrGroup& g : s.RCHGRP) {
    if (g.NRGCONN <= 0) continue;
    g.IRGOUTABS.resize(static_cast<std::size_t>(g.NRGCONN));
    g.IRGINABS.resize(static_cast<std::size_t>(g.NRGCONN));
    g.IRGCWORK.assign(static_cast<std::size_t>(g.NRGCONN), 0);
    for (int j = 0; j < g.NRGCONN; ++j) {
      g.IRGOUTABS[static_cast<std::size_t>(j)] = std::abs(g.IRGCONNOUT[static_cast<std::size_t>(j)]);
      g.IRGINABS[static_cast<std::size_t>(j)] = std::abs(g.IRGCONNIN[static_cast<std::size_t>(j)]);
    }
  }
}

// perm gives the old row at each new place and iperm the new place of each old row. Blocks are six
// rows wide, the last one cut off at n.
void print_mapping(const SwrJac& j, int n, const std::vector<int>& perm, const std::vector<int>& iperm) {
  for (int f0 = 1; f0 <= n; f0 += 6) {
    const int f1 = std::min(f0 + 5, n);
    auto row = [&](const char* label, auto value) {
      std::string t = " " + fixed_width(label, 15) + " ";
      for (int f = f0; f <= f1; ++f) t += fstr_field("I6", value(f)) + " ";
      line(t);
    };
    row("REACH GROUP   :", [&](int f) { return j.IROWGRP[static_cast<std::size_t>(f - 1)]; });
    std::string d = " " + std::string(15, '-') + " ";
    for (int f = f0; f <= f1; ++f) d += std::string(6, '-') + " ";
    line(d);
    row("ORIGINAL NODE :", [&](int f) { return f; });
    row("RCM MAPPING   :", [&](int f) { return perm[static_cast<std::size_t>(f - 1)]; });
    row("RCM NODE      :", [&](int f) { return iperm[static_cast<std::size_t>(f - 1)]; });
    line(" " + std::string(57, '-'));
    line("");
  }
}

// The off-diagonal columns of the solution rows that group g couples to.
template <class F>
void for_solution_neighbours(const SwrState& s, const SwrGroup& g, F&& f) {
  // f is called once for each connection, so a group reached over two connections is passed twice.
  // The counting and the filling pass of layout both go through here, which keeps their totals
  // equal. Neighbours with IGRPBND of 0 or below are not unknowns and get no column.
  for (int j = 0; j < g.NRGCONN; ++j) {
    const int out = std::abs(g.IRGCONNOUT[static_cast<std::size_t>(j)]);
    const int og = s.reach(out).IRG;
    if (s.group(og).IGRPBND > 0) f(og);
  }
}

// Builds the compressed rows of the group matrix, with 1-based positions and the diagonal first in
// each row, then renumbers them if asked and allocates the solver. Three active groups in a chain
// give IA = {1, 3, 6, 8}, JA = {1, 2, 2, 1, 3, 3, 2} and IU = {2, 5, 7}.
void layout(SwrState& s) {
  SwrJac& J = s.JAC;
  s.NSOLRG = 0;
  for (const SwrGroup& g : s.RCHGRP)
    if (g.IGRPBND > 0) ++s.NSOLRG;
  const int nsol = s.NSOLRG;
  // At least one row is allocated even when no group is active, so the arrays and solver storage
  // are not empty.
  const int n = std::max(nsol, 1);
  J.IA.assign(static_cast<std::size_t>(n) + 1, 0);
  J.IU.assign(static_cast<std::size_t>(n), 0);
  J.IGRPROW.assign(static_cast<std::size_t>(s.NRCHGRP), 0);
  J.IROWGRP.assign(static_cast<std::size_t>(n), 0);
  int k = 0;
  for (int gi = 1; gi <= s.NRCHGRP; ++gi)
    if (s.group(gi).IGRPBND > 0) {
      ++k;
      J.IROWGRP[static_cast<std::size_t>(k - 1)] = gi;
      J.IGRPROW[static_cast<std::size_t>(gi - 1)] = k;
    }
  // Counted in 64 bits and held to the int range as it is stored in IA. The check after the loop
  // stops the run before a shortened value can be used.
  std::int64_t counter = 0;
  for (int row = 1; row <= nsol; ++row) {
    ++counter;
    J.IA[static_cast<std::size_t>(row - 1)] = static_cast<int>(std::min<std::int64_t>(counter, 2147483647));
    for_solution_neighbours(s, s.group(J.IROWGRP[static_cast<std::size_t>(row - 1)]), [&](int) { ++counter; });
  }
  check_storage(static_cast<double>(counter), "compressed rows");
  J.NNZ = static_cast<int>(counter);
  // Closing entry: row k takes positions IA[k - 1] to IA[k] - 1, so the last row needs an end as
  // well.
  J.IA[static_cast<std::size_t>(nsol)] = J.NNZ + 1;
  if (nsol == 0) J.IA[0] = 1, J.IA[1] = 1;
  J.JA.assign(static_cast<std::size_t>(std::max(J.NNZ, 1)), 0);
  std::vector<int> cols;
  std::size_t pos = 0;
  for (int row = 1; row <= nsol; ++row) {
    J.JA[pos++] = row;
    cols.clear();
    for_solution_neighbours(s, s.group(J.IROWGRP[static_cast<std::size_t>(row - 1)]),
                            [&](int og) { cols.push_back(J.IGRPROW[static_cast<std::size_t>(og - 1)]); });
    if (cols.empty()) continue;
    std::sort(cols.begin(), cols.end());
    int iu = 0;
    for (int c : cols) {
      J.JA[pos] = c;
      if (iu == 0 && c > row) iu = static_cast<int>(pos) + 1;
      ++pos;
    }
    // IU is the position of the first column right of the diagonal, or the last position of the
    // row if there is none to the right.
    J.IU[static_cast<std::size_t>(row - 1)] = iu != 0 ? iu : J.IA[static_cast<std::size_t>(row)] - 1;
    for (int c : cols) J.NHALFB = std::max(J.NHALFB, std::abs(row - c));
  }
  J.NBW = 2 * J.NHALFB + 1;

  // The ordering works on the neighbours alone, so the diagonal that opens each row is left out
  // and xadj is built from the shorter rows.
  if (nsol > 0 && s.IRCMORD != 0) {
    std::vector<int> xadj(static_cast<std::size_t>(nsol) + 1), adj;
    adj.reserve(static_cast<std::size_t>(J.NNZ - nsol));
    xadj[0] = 1;
    for (int row = 1; row <= nsol; ++row) {
      const int a = J.IA[static_cast<std::size_t>(row - 1)], b = J.IA[static_cast<std::size_t>(row)];
      for (int p = a + 1; p < b; ++p) adj.push_back(J.JA[static_cast<std::size_t>(p - 1)]);
      xadj[static_cast<std::size_t>(row)] = static_cast<int>(adj.size()) + 1;
    }
    std::vector<int> perm(static_cast<std::size_t>(nsol)), iperm(perm);
    GSOL_RCMORDER(nsol, static_cast<int>(adj.size()), xadj, adj, perm);
    GSOL_INVPERM(nsol, perm, iperm);
    const int b = GSOL_BANDWIDTH(nsol, static_cast<int>(adj.size()), xadj, adj, perm, iperm);
    put("/,/,1X,\"REVERSE CUTHILL MCKEE REORDERING INFORMATION\",/,1X,\"RAW NODE NUMBERING BANDWIDTH:\",1X,I10,/,1X,"
        "\"RCM REORDERING BANDWIDTH    :\",1X,I10,/",
        J.NBW, b);
    // Setting 1 always takes the new order, -1 takes it when it narrows the band; with any other
    // nonzero value the two bandwidths are printed and the order stays.
    if (s.IRCMORD == 1 || (s.IRCMORD == -1 && b < J.NBW)) {
      if (s.ISWRPRT > 0) print_mapping(J, nsol, perm, iperm);
      J.NBW = b;
      J.NHALFB = (b - 1) / 2;
      // The rows are rewritten in place in another order, so the old ones must be read from
      // copies.
      const std::vector<int> oldia = J.IA, oldja = J.JA, oldrow = J.IROWGRP;
      std::fill(J.IU.begin(), J.IU.end(), 0);
      J.IA[0] = 1;
      pos = 0;
      for (int nk = 1; nk <= nsol; ++nk) {
        const int o = perm[static_cast<std::size_t>(nk - 1)];
        const int a = oldia[static_cast<std::size_t>(o - 1)], e = oldia[static_cast<std::size_t>(o)];
        J.IA[static_cast<std::size_t>(nk)] = J.IA[static_cast<std::size_t>(nk - 1)] + (e - a - 1) + 1;
        J.JA[pos++] = nk;
        cols.clear();
        // Starts at a + 1 to pass over the old diagonal, which has already been written as nk. The
        // columns are sorted again because renumbering upsets their order.
        for (int p = a + 1; p < e; ++p) cols.push_back(iperm[static_cast<std::size_t>(oldja[static_cast<std::size_t>(p - 1)] - 1)]);
        std::sort(cols.begin(), cols.end());
        int iu = 0;
        for (int c : cols) {
          J.JA[pos] = c;
          if (iu == 0 && c > nk) iu = static_cast<int>(pos) + 1;
          ++pos;
        }
        J.IU[static_cast<std::size_t>(nk - 1)] = iu != 0 ? iu : J.IA[static_cast<std::size_t>(nk)] - 1;
      }
      // Keeps the two maps inverse to each other. With perm = {3, 1, 2}, iperm = {2, 3, 1} and old
      // rows of groups {2, 5, 7}, the new rows belong to groups {7, 2, 5}, and group 2 is found at
      // row 2.
      for (int h = 1; h <= nsol; ++h) {
        J.IROWGRP[static_cast<std::size_t>(h - 1)] = oldrow[static_cast<std::size_t>(perm[static_cast<std::size_t>(h - 1)] - 1)];
        J.IGRPROW[static_cast<std::size_t>(oldrow[static_cast<std::size_t>(h - 1)] - 1)] = iperm[static_cast<std::size_t>(h - 1)];
      }
    }
  }
  J.SCALER.assign(static_cast<std::size_t>(n), 1.0);
  J.SCALEC.assign(static_cast<std::size_t>(n), 1.0);
  J.work.assign(static_cast<std::size_t>(n), 0.0);
  J.AMAT.assign(static_cast<std::size_t>(std::max(J.NNZ, 1)), 0.0);
  if (s.ISOLVER == 1) {
    // A full matrix is used while the order is below twice the bandwidth. With NHALFB = 2 and NBW
    // = 5, order 8 is stored full as 64 values, while order 12 is banded with 12 * 7 = 84 values
    // in place of 144.
    const bool full = nsol < 2 * J.NBW;
    J.ILUSTORE = full ? 0 : 1;
    check_storage(full ? double(n) * double(n) : double(n) * double(J.NBW + J.NHALFB), "LU work storage");
    gsol_lu_allocate(J.lu, n, !full, J.NBW, J.NHALFB);
  } else {
    int lenlu = 1;
    if (s.IPC == 4) {
      // Worked out in double so that three times NNZ cannot overflow before the check; it is
      // narrowed to int afterwards.
      const double s0 = double(n) + 3.0 * double(J.NNZ) + 1.0;
      check_storage(s0, "threshold ILU storage");
      lenlu = static_cast<int>(s0);
      if (s.NGRPACTIVE > 0 && nsol > 0) GSOL_ILUTSIZE(n, J.JA, J.IA, s.NLEVELS, lenlu);
      J.NPCN = n;
      J.NPCVAL = J.NPCINT1 = lenlu;
      J.NPCINT2 = 2 * n;
      J.NPCWORK = n + 1;
    } else if (s.IPC == 1) {
      J.NPCN = 1, J.NPCVAL = n, J.NPCINT1 = J.NPCINT2 = J.NPCWORK = 1;
    } else if (s.IPC == 2 || s.IPC == 3) {
      J.NPCN = 1, J.NPCVAL = J.NNZ, J.NPCINT1 = 1, J.NPCINT2 = n, J.NPCWORK = 1;
    } else {
      J.NPCVAL = J.NPCINT1 = J.NPCINT2 = J.NPCWORK = 1;
    }
    J.pc.NLEVELS = s.NLEVELS;
    J.pc.DROPTOL = s.DROPTOL;
    gsol_pc_allocate(J.pc, s.IPC, n, J.NNZ, lenlu);
    if (s.ISOLVER == 2) gsol_bicgstab_allocate(J.bicgstab, n);
    if (s.ISOLVER == 3) gsol_gmres_allocate(J.gmres, n, std::max(s.NINNER, 1));
  }
}

// Prints the LU storage form, the compressed rows nine positions to a block, and the connections
// of each group three to a line. With no active group it stops after the storage form.
void echo_layout(const SwrState& s) {
  const SwrJac& J = s.JAC;
  if (s.IRDBND >= 1 && s.ISOLVER < 2) {
    put("1X,\"LU DECOMPOSITION STORAGE APPROACH:\",/,3X,A",
        fixed_width(J.ILUSTORE == 0 ? "FULL JACOBIAN STORAGE (NSOLRG X NSOLRG)"
                                    : "BANDED JACOBIAN STORAGE (NSOLRG X JAC%NBW)",
                    50));
    if (J.ILUSTORE == 1)
      put("1X,\"OFF DIAGONAL DIMENSION (JAC%NHALFB)     =\",I5,/,1X,\"MAXIMUM BANDWIDTH (JAC%NBW)             =\",I5",
          J.NHALFB, J.NBW);
  }
  if (s.NSOLRG < 1) return;
  const int nnz = J.NNZ;
  // One text cell for each position, blank unless filled, so RG, IA and IU appear just where a row
  // starts. The extra cell takes the closing IA entry.
  std::vector<std::string> rg(static_cast<std::size_t>(nnz) + 1, "     "), se(rg), ia(rg), iu(rg);
  for (int k = 1; k <= s.NSOLRG; ++k) {
    const int a = J.IA[static_cast<std::size_t>(k - 1)], b = J.IA[static_cast<std::size_t>(k)];
    rg[static_cast<std::size_t>(a - 1)] = fstr_field("I5", J.IROWGRP[static_cast<std::size_t>(k - 1)]);
    for (int p = a; p < b; ++p) se[static_cast<std::size_t>(p - 1)] = fstr_field("I5", k);
    ia[static_cast<std::size_t>(a - 1)] = fstr_field("I5", a);
    iu[static_cast<std::size_t>(a - 1)] = fstr_field("I5", J.IU[static_cast<std::size_t>(k - 1)]);
  }
  ia[static_cast<std::size_t>(nnz)] = fstr_field("I5", J.IA[static_cast<std::size_t>(s.NSOLRG)]);
  put("/,1X,59(\"-\"),/,1X,\"MODIFIED COMPRESSED ROW STORAGE DATA STRUCTURE\",/,3X,"
      "\"DIAGONAL IS FIRST ENTRY IN ENTRIES FOR INDIVIDUAL\",/,3X,\"SOLUTION REACH GROUPS\"");
  for (int o = 1; o <= nnz + 1; o += 9) {
    // POS and IA run one position further than the other lines. With 9 entries the second block
    // holds position 10 alone, with no RG, SE, JA or IU value.
    const int last = std::min(o + 8, nnz + 1), lastv = std::min(o + 8, nnz);
    std::string p = "POS. ", r = "RG   ", e = "SE   ", ja = "JA   ", a = "IA   ", u = "IU   ";
    for (int q = o; q <= last; ++q) p += fstr_field("I5", q) + " ";
    for (int q = o; q <= lastv; ++q) {
      const auto z = static_cast<std::size_t>(q - 1);
      r += rg[z] + " ";
      e += se[z] + " ";
      ja += fstr_field("I5", J.JA[z]) + " ";
      u += iu[z] + " ";
    }
    for (int q = o; q <= last; ++q) a += ia[static_cast<std::size_t>(q - 1)] + " ";
    line(p);
    line(" " + std::string(59, '-'));
    for (const std::string& t : {r, e, ja, a, u}) line(t);
    if (o + 8 <= nnz) {
      line("");
      line("cont.");
    }
  }
  line(" " + std::string(59, '-'));
  line("");
  line(" " + std::string(59, '-'));
  line(" FULL REACH CONNECTIVITY FOR EACH REACH GROUP");
  line("   A NEGATIVE IRCHC REACH NUMBER INDICATES THE CONNECTION");
  line("   IS STRUCTURE CONTROLLED");
  for (int g = 1; g <= s.NRCHGRP; ++g) {
    const SwrGroup& gr = s.group(g);
    line("");
    line(" " + std::string(59, '-'));
    put("1X,\"RCHGRP =\",1X,I5,/,1X,\"IRGNUM =\",1X,I5", g, gr.IRGNUM);
    line(" " + std::string(14, ' ') + std::string(17, '-') + "CONNECTIONS" + std::string(17, '-'));
    std::string t = " " + std::string(14, ' ');
    // Counts as one column for a group without connections, so that its line can say NONE.
    const int nc = std::max(gr.NRGCONN, 1);
    for (int j = 1; j <= nc; ++j) {
      t += fstr_field("I14", j) + " ";
      if (j % 3 == 0 && j < nc) {
        line(t);
        t = " " + std::string(14, ' ');
      }
    }
    line(t);
    line(" " + std::string(59, '-'));
    t = " IRCHC REACHES ";
    for (int j = 1; j <= nc; ++j) {
      t += (gr.NRGCONN == 0 ? std::string("     NONE     ")
                            : fstr_field("I5,1X,A2,1X,I5,1X", gr.IRGCONNIN[static_cast<std::size_t>(j - 1)], "TO",
                                    gr.IRGCONNOUT[static_cast<std::size_t>(j - 1)]) +
                                  " ") +
           " ";
      if (j % 3 == 0 && j < nc) {
        line(t);
        t = " " + std::string(14, ' ');
      }
    }
    line(t);
    line(" " + std::string(59, '-'));
  }
}

}  // namespace

// The connection lists are built once, the structure marks on each call. The matrix is laid out
// again when boundary data are read, because its rows are the groups whose IGRPBND is above 0. The
// order matters: the marks need the lists, and the classes of the groups must be set beforehand.
void SGWF2SWR7RCM(SwrState& s) {
  if (s.JAC.IJACBUILT == 0) build_connection_lists(s);
  mark_structure_connections(s);
  if (s.JAC.IJACBUILT == 0 || s.IRDBND > 0) layout(s);
  s.JAC.IJACBUILT = 1;
}

// Brings the group data up to date at the start of stress period kper. Connections and matrix are
// redone when geometry, structures or boundaries were read, and the volume check runs when
// geometry or stages were.
void swr_prepare_groups(SwrState& s, int kper) {
  if (s.IRDGEO >= 1 || s.IRDSTR >= 1 || s.IRDBND >= 1) {
    SGWF2SWR7RCM(s);
    // Comes after SGWF2SWR7RCM, which sets NRGCONN. The face records are thereby also emptied of
    // earlier values.
    for (SwrGroup& g : s.RCHGRP) g.GFACE.assign(static_cast<std::size_t>(std::max(g.NRGCONN, 0)), {});
    swr_check_connection_lengths(s);
    if (s.ISWRPRT >= 1) {
      put("/,1X,59(\"-\"),/,1X,\"NUMBER OF REACH GROUPS                  = \",I5", s.NRCHGRP);
      echo_layout(s);
    }
  }
  if (s.IRDSTR >= 1)
    for (SwrReach& rc : s.REACH)
      for (SwrStructure& st : rc.STRUCT) {
        if (st.CSTROTYP != 2 || st.ISTRORCH < 1 || st.ISTRORCH > s.NREACHES) continue;
        // The face is the control reach's connection to ISTRORCHC.
        const SwrGroup& g = s.group(s.reach(st.ISTRORCH).IRG);
        // Compared without sign, since a face under structure control is stored negative.
        // ISTRQCONN is the 1-based face number and keeps its value when no face matches.
        for (int j = 0; j < g.NRGCONN; ++j)
          if (std::abs(g.IRGCONNOUT[static_cast<std::size_t>(j)]) == st.ISTRORCHC) {
            st.ISTRQCONN = j + 1;
            break;
          }
      }
  // Later periods go on with the stages and volumes they have; the initial ones are derived in the
  // first period alone.
  if (kper == 1) SGWF2SWR7GRPVOLSET(s);
  if (s.IRDGEO != 0 || s.IRDSTG != 0) SGWF2SWR7VOLCHECK(s);
}

}  // namespace pel
