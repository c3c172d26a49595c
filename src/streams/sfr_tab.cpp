// Streamflow routing: the 200-point outflow tables of lake-fed segments and
// the tabular inflow files (both closing the stress-period routine), and the
// advance routine that averages the tabular inflows over each time step and
// passes the specified outflow of lake-fed segments to the lake package.
#include <algorithm>
#include <cmath>
#include <string>

#include "basic/bas.h"
#include "basic/global.h"
#include "streams/sfr.h"
#include "streams/sfr_detail.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

// Fills 200 stages, flows and slopes dQ/dh for a segment whose SFRSEGLINK(1) is below 0, taking
// the streambed slope from its first reach. The stages start at SFRSEGVAL(8) and rise by 0.05, so
// the last lies about 9.95 above it. For ICALC 1 and 3, dQ/dh is evaluated at the depth plus 0.01,
// which keeps it finite at the first entry, where the depth is 0.
void sfr_lake_tables(Sfr& s) {
  constexpr double kStep = 0.05, kDd = static_cast<double>(0.01f), kFive3 = 5.0 / 3.0;
  for (int l = 1; l <= s.NSTRM; ++l) {
    const int seg = s.SFRREACHIDX(4, l);
    if (s.SFRREACHIDX(5, l) != 1 || s.SFRSEGLINK(1, seg) >= 0) continue;
    const int icalc = s.SFRSEGCODE(1, seg);
    const double slope = s.SFRREACHVAL(2, l), n = s.SFRSEGVAL(16, seg), nb = s.SFRSEGVAL(17, seg);
    const int npts = s.SFRSEGCODE(2, seg);
    const double e = s.SFRSEGVAL(8, seg);
    // SFRSEGVAL(9) serves twice: as the channel width of ICALC 1 here and as the coefficient cd of
    // ICALC 3 below. A roughness of 0 gives c1 = 0 and so no flow, not a division by zero.
    const double c1 = n > 0.0 ? static_cast<double>(s.SFRMANNCONST / static_cast<float>(n) * s.SFRSEGVAL(9, seg)) : 0.0;
    const double cd = s.SFRSEGVAL(9, seg), fd = s.SFRSEGVAL(10, seg);
    const double sq = std::sqrt(std::max(slope, 0.0));
    auto q1 = [&](double x) { return sq * std::pow(x, kFive3) * c1; };
    auto q2 = [&](double x) { return SGWF2SFR7XSECFLOW(x, seg, n, nb, slope).flow; };
    auto q4 = [&](double x) { return SGWF2SFR7TABFLOW(x, npts, seg).flow; };
    double h = e;
    for (int j = 1; j <= 200; ++j) {
      if (j > 1) h += kStep;
      s.LKOUTSTAGE(j, seg) = h;
      const double d = h - e, dp = d + kDd;
      double q = 0.0, dq = 0.0;
      switch (icalc) {
        case 1:
          q = q1(d);
          dq = kFive3 * q1(dp) / dp;
          break;
        case 2:
          q = q2(d);
          dq = (q2(dp) - q) / kDd;
          break;
        case 3:
          if (cd > 0.0 && fd > 0.0) {
            // Inverts depth = cd Q^fd. With cd = 0.5, fd = 0.5 and d = 1, Q = 2^2 = 4; at dp =
            // 1.01, dQ/dh = 2.02 / 0.25 = 8.08.
            q = std::pow(d / cd, 1.0 / fd);
            dq = std::pow(dp / cd, 1.0 / fd - 1.0) / (fd * cd);
          }
          break;
        case 4:
          q = q4(d);
          dq = (q4(dp) - q) / kDd;
          break;
        default:
          // Another ICALC keeps the stage just written, but its flow and slope entries stay as
          // they were.
          continue;
      }
      s.LKOUTFLOW(j, seg) = q;
      s.LKOUTDQDH(j, seg) = dq;
    }
  }
}

// For file i the segment, point count and unit go to column i of TABINFLIST, while the points are
// stored under the segment; SGWF2SFR7TABAVG finds them through that list.
void sfr_read_tabular_inflows(Sfr& s, Unit& in, Unit& out) {
  const SfrRun& run = SFRRUN;
  for (int i = 1; i <= run.NTABINFLOW; ++i) {
    sfrio::Record rec(in);
    const int seg = rec.i(), npts = rec.i(), unit = rec.i();
    const InputPlace where = rec.place();
    if (seg < 1 || seg > s.NSS)
      stop_input(where, "the segment of a tabular inflow file must be 1 to NSS (" + std::to_string(s.NSS) + ")",
                 std::to_string(seg));
    if (npts < 1 || npts > run.NTABPTMAX)
      stop_input(where,
                 "the number of points of a tabular inflow file must be 1 to the most points given after TABFILES (" +
                     std::to_string(run.NTABPTMAX) + ")",
                 std::to_string(npts));
    check_data_unit(unit, where, "the unit of a tabular inflow file must be a readable text (DATA) file", false,
                    UnitUse::Input);
    s.TABINFLIST(1, i) = seg;
    s.TABINFLIST(2, i) = npts;
    s.TABINFLIST(3, i) = unit;
    fput(out, "\"TABULAR INFLOWS WERE READ FOR SEGMENT \",I6", seg);
    fput(out, "\"FROM FILE UNIT NUMBER \",I6", unit);
    out.write_line("");
    out.write_line("          TIMES                    INFLOWS");
    Unit& tab = *units().get(unit);
    for (int j = 1; j <= npts; ++j) {
      sfrio::Record p(tab);
      const float t = p.f();
      float q = p.f();
      if (!std::isfinite(t) || !std::isfinite(q))
        stop_input(p.place(), "a time and a flow of a tabular inflow file must be finite numbers",
                   value_text(std::isfinite(t) ? q : t));
      // The averaging walks the times in rising order, so an equal or earlier time stops the run.
      if (j > 1 && !(t > s.TABINFTIME(j - 1, seg)))
        stop_input(p.place(),
                   "the times of a tabular inflow file must increase: point " + std::to_string(j) +
                       " must come after time " + value_text(s.TABINFTIME(j - 1, seg)),
                   value_text(t));
      if (q < 0.0f) {
        q = 0.0f;
        out.write_line(
            "A NEGATIVE VALUE FOR FLOW WAS SPECIFIED IN A SFR TABULAR INFLOW FILE. VALUE WILL BE RESET TO ZERO");
      }
      s.TABINFTIME(j, seg) = t;
      s.TABINFFLOW(j, seg) = q;
      fput(out, "5X,F20.10,1X,F20.10", t, q);
    }
  }
}

// Time-weighted mean rate over the step from totim - delt to totim, with q[m-1] held from t[m-1]
// to t[m]. With times 0, 10, 20, rates 1, 3, 5 and a step from 5 to 15, the sum is 5 x 1 + 5 x 3 =
// 20 and the mean 2.
float SGWF2SFR7TABAVG(float totim, float delt, int i) {
  const Sfr& s = sfr();
  const int seg = s.TABINFLIST(1, i), n = s.TABINFLIST(2, i);
  const float* t = &s.TABINFTIME(1, seg);
  const float* q = &s.TABINFFLOW(1, seg);
  const float b = totim, a = totim - delt;
  // A step that starts before the first time takes the first rate for its whole length.
  if (a < t[0]) return q[0];
  if (a > t[n - 1]) return q[n - 1];
  if (!(delt > 0.0f)) return q[n - 1];
  int h = 1;
  while (h < n - 1 && !(a - t[h - 1] <= 1.0e-15f || a - t[h] <= 1.0e-15f)) ++h;
  float sum = 0.0f;
  int m = h;
  for (; m < n; ++m) {  // intervals m .. m+1 that the step covers
    sum += (std::min(b, t[m]) - std::max(a, t[m - 1])) * q[m - 1];
    if (b - t[m] <= 0.0f) break;
  }
  // A step that ends after the last tabulated time holds the last rate there.
  if (b > t[n - 1]) sum += (b - std::max(a, t[n - 1])) * q[n - 1];
  return sum / delt;
}

// The tabular rates go in first, so a lake-fed segment with an inflow table passes this step's
// mean to SEGLKQSPEC. A negative flow is reset to 0 in both arrays, with a warning.
void GWF2SFR7AD(int lak) {
  Sfr& s = sfr();
  const BasicData& b = bas();
  for (int i = 1; i <= SFRRUN.NTABINFLOW; ++i)
    s.SFRSEGVAL(2, s.TABINFLIST(1, i)) = SGWF2SFR7TABAVG(b.TOTIM, b.DELT, i);
  if (s.NSS <= 0 || lak <= 0) return;
  Unit& out = grid_listing();
  for (int seg = 1; seg <= s.NSS; ++seg) {
    if (s.SFRSEGLINK(1, seg) >= 0) continue;
    const float f = s.SFRSEGVAL(2, seg);
    if (f > 1.0e-15f) {
      s.SEGLKQSPEC(seg) = f;
    } else if (f <= -1.0e-15f) {
      out.write_line("");
      fput(out, "5X,\"*** WARNING *** NEGATIVE LAKE OUTFLOW \",\"NOT ALLOWED; SEG = \",I6", seg);
      out.write_line("          CODE WILL ASSUME FLOW = 0.0");
      out.write_line("");
      s.SFRSEGVAL(2, seg) = 0.0f;
      s.SEGLKQSPEC(seg) = 0.0f;
    }
  }
}

}  // namespace pel
