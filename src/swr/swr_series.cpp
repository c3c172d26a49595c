// Surface-water routing: values of the tabular series for the window of a
// routing sub-step, and their hand-over to the reaches and structures.
#include <algorithm>
#include <cmath>

#include "swr/swr_detail.h"
#include "swr/swr_input.h"

namespace pel {

double swr_series_value(SwrSeries& sr, float t0, float t1) {
  const std::vector<float>& T = sr.TABTIME;
  const std::vector<float>& V = sr.TABVAL;
  const int n = static_cast<int>(std::min(T.size(), V.size()));
  if (n < 1) return sr.TABVALNOW;
  auto t = [&](int i) { return T[static_cast<std::size_t>(i - 1)]; };
  auto v = [&](int i) { return V[static_cast<std::size_t>(i - 1)]; };
  if (sr.ITABINTERP == 3) {
    // The interpolation rule of the rating tables, in single precision.
    float r = 0.0f;
    if (n == 1 || t1 < t(1)) {
      r = v(1);
    } else if (t1 > t(n)) {
      const float dt = t(n) - t(n - 1);
      r = v(n) + (t1 - t(n)) * (std::fabs(dt) > 0.0f ? (v(n) - v(n - 1)) / dt : 0.0f);
    } else {
      for (int i = 2; i <= n; ++i)
        if (t(i - 1) <= t1 && t1 <= t(i)) {
          const float dt = t(i) - t(i - 1);
          r = v(i - 1) + (t1 - t(i - 1)) * (dt != 0.0f ? (v(i) - v(i - 1)) / dt : 0.0f);
          break;
        }
    }
    sr.TABVALNOW = r;
    return sr.TABVALNOW;
  }
  if (sr.ITABINTERP != 1 && sr.ITABINTERP != 2) return sr.TABVALNOW;
  int c = std::clamp(sr.ITABPOS, 1, n);
  while (c > 1 && t(c) > t0) --c;
  const bool average = sr.ITABINTERP == 2;
  const float width = t1 - t0;
  double sum = 0.0, value = 0.0;
  int p = c, stop = 0;
  for (int i = c; i <= n; ++i) {
    if (!average) {
      if (t1 <= t(i)) {
        value = v(i);
        stop = i;
        break;
      }
    } else if (t0 <= t(i)) {
      if (t1 <= t(i)) {
        // An entry's value holds from its time to the next entry's; before
        // the first entry the series counts as zero.
        const float w = std::max(0.0f, t1 - std::max(t0, t(p)));
        value = width > 0.0f ? (sum + double(w) * double(v(p))) / double(width) : double(v(p));
        stop = i;
        break;
      }
      sum += double(t(i) - std::max(t0, t(p))) * double(v(p));
    }
    p = i;
  }
  if (stop == 0) {
    // The window ends past the last entry: its value holds on.
    stop = n;
    if (!average) {
      value = v(n);
    } else {
      const float w = std::max(0.0f, t1 - std::max(t0, t(n)));
      value = width > 0.0f ? (sum + double(w) * double(v(n))) / double(width) : double(v(n));
    }
  }
  sr.TABVALNOW = value;
  sr.ITABPOS = stop;
  sr.TABTNEXT = t(stop);
  return value;
}

void SSWR_GET_STRGATE(SwrState& s, float t0, float t1) {
  for (const SwrGroup& g : s.RCHGRP) {
    if (g.GRPINACT || g.NGRPSTRUCT <= 0) continue;
    for (int r : g.REACH) {
      SwrReach& rc = s.reach(r);
      if (rc.ISWRBND == 0 || rc.NSTRUCT <= 0) continue;
      for (SwrStructure& st : rc.STRUCT) {
        if (st.ISTRTSTYPE <= 0 || st.ISTRTAB < 1 || st.ISTRTAB > static_cast<int>(s.SWRTABDATA.size())) continue;
        SwrSeries& sr = s.SWRTABDATA[static_cast<std::size_t>(st.ISTRTAB - 1)].TABSERIES;
        if (sr.ITABINTERP == 3 || t1 >= sr.TABTNEXT) swr_series_value(sr, t0, t1);
        // The series gives the operation criterion (1) or the setting (2);
        // the input makes no other use.
        if (st.ISTRTSTYPE != 1 && st.ISTRTSTYPE != 2)
          swr_stop("PROGRAMMING ERROR: UNKNOWN ISTRTSTYPE IN SSWR_GET_STRGATE");
        st.STRVAL = sr.TABVALNOW;
        if (st.ISTRTSTYPE == 1) st.STRCRIT = sr.TABVALNOW;
      }
    }
  }
}

void SSWR_GET_TABVALS(SwrState& s, float t0, float t1) {
  if (s.NTABS <= 0) return;
  for (SwrTabData& t : s.SWRTABDATA) {
    if (t.ITABTYPE <= 0 || t.ISTGFILE != 0) continue;
    const double value = swr_series_value(t.TABSERIES, t0, t1);
    for (int r : t.ITABRCH) {
      SwrReach& rc = s.reach(r);
      switch (t.ITABTYPE) {
        case 1: rc.RAIN = value; break;
        case 2: rc.EVAP = value; break;
        case 3: rc.QLATFLOW = value; break;
        case 4:
          if (rc.ISWRBND < 0) rc.STAGE = std::max(rc.GBELEV, value);
          break;
        default: break;
      }
    }
  }
  for (SwrTabData& t : s.SWRTABDATA) {
    if (t.ISTGFILE <= 0) continue;
    for (std::size_t k = 0; k < t.ITABRCH.size() && k < t.STGSERIES.size(); ++k) {
      const double value = swr_series_value(t.STGSERIES[k], t0, t1);
      SwrReach& rc = s.reach(t.ITABRCH[k]);
      if (rc.ISWRBND < 0) rc.STAGE = std::max(rc.GBELEV, value);
    }
  }
}

}  // namespace pel
