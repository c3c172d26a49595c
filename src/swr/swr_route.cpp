// Surface-water routing: the routing of one aquifer time step in sub-steps
// of adaptive length (the advance and formulate rows), the record of the
// group flow terms and stages of a finished sub-step, and the check of what
// this build can route.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "basic/global.h"
#include "swr/swr_detail.h"
#include "swr/swr_exchange.h"
#include "swr/swr_flow.h"
#include "swr/swr_input.h"
#include "swr/swr_newton.h"
#include "swr/swr_route.h"
#include "swr/swr_strflow.h"
#include "util/units.h"

namespace pel {

namespace {

using swrnum::z;

// Start and end of aquifer step kstp of period kper (single precision).
void step_times(int kper, int kstp, float& t0, float& t1) {
  const ModelGlobal& g = gbl();
  float before = 0.0f;
  for (int p = 1; p < kper; ++p) before += g.PERLEN(p);
  float sum = before;
  float delt = 0.0f, total = 0.0f;
  for (int j = 1; j <= kstp; ++j) {
    SGWF2SWR7STEPLEN(kper, j, delt, total);
    if (j < kstp) sum += delt;
  }
  t0 = sum;
  t1 = sum + delt;
}

}  // namespace

bool swr_time_past(float when, float end, float rtmin) {
  const float tol = std::min(0.5f * rtmin, 1.0e-5f * std::max(1.0f, std::fabs(end)));
  return when > end + tol;
}

double& swr_stgsub(SwrState& s, int r, int k) {
  return s.STGSUB[static_cast<std::size_t>(k) * static_cast<std::size_t>(s.NREACHES) + z(r)];
}

void SGWF2SWR7GRPTERMS(SwrState& s, int gnum, double stage, std::span<const double> x) {
  SwrGroup& g = s.group(gnum);
  const SwrGroupFlows f = swr_group_flows(s, g, stage, x);
  const double vold = g.RGVOLUME;
  g.RGSTAGE = stage;
  g.RGVOLUME = 0.0;
  for (int r : g.REACH) {
    SwrReach& rc = s.reach(r);
    rc.STAGE = rc.RCHOFFSET + stage;
    rc.RCHVOLUME = swr_reach_volume(rc, rc.STAGE);
    g.RGVOLUME += rc.RCHVOLUME;
  }
  // Terms in order: lateral, rain, evaporation, aquifer, connections,
  // structures, specified stage, storage release.
  const double storage = s.ISWRSSMODE == 1 || g.GRPCONST ? 0.0 : (vold - g.RGVOLUME) / s.SWRDTD;
  g.QTERMS = {f.lat, f.rain, f.evap, f.aq, f.conn, f.str, f.cr, storage, 0.0, 0.0};
}

void swr_substep_terms(SwrState& s, int k, std::span<const double> x) {
  const int before = s.ISWRSSMODE == 2 ? 0 : k - 1;
  for (int g = 1; g <= s.NRCHGRP; ++g) s.group(g).RGVOLUME = SGWF2SWR7GRPVOL(s, s.group(g), s.gstgsub(g, before));
  for (int g = 1; g <= s.NRCHGRP; ++g) {
    SGWF2SWR7GRPTERMS(s, g, x[z(g)], x);
    swr_output_keep_group(s, g, x);
  }
  for (int g = 1; g <= s.NRCHGRP; ++g) s.gstgsub(g, k) = s.group(g).RGSTAGE;
  for (int r = 1; r <= s.NREACHES; ++r) swr_stgsub(s, r, k) = s.reach(r).STAGE;
}

void SGWF2SWR7RCHSTAGES(const SwrState& s, std::span<const double> gstage, std::span<double> rstage) {
  std::fill(rstage.begin(), rstage.end(), 0.0);
  for (int g = 1; g <= s.NRCHGRP && static_cast<std::size_t>(g) <= gstage.size(); ++g)
    for (int r : s.group(g).REACH)
      if (static_cast<std::size_t>(r) <= rstage.size()) rstage[z(r)] = s.reach(r).RCHOFFSET + gstage[z(g)];
}

float SGWF2SWR7TABVALUE(SwrState& s, float t) {
  if (s.ITABTIME < 1 || s.ITABTIME > static_cast<int>(s.SWRTABDATA.size())) return 0.0f;
  SwrSeries& sr = s.SWRTABDATA[z(s.ITABTIME)].TABSERIES;
  // Evaluated for every window, never taken over from the last one: each
  // outer iteration routes the aquifer step again from its start, where
  // the value kept from the end of the step would not hold.
  if (sr.ITABINTERP == 3) return static_cast<float>(swr_series_value(sr, t, t));
  return static_cast<float>(swr_series_value(sr, t, t + s.RTMIN));
}

void SGWF2SWR7RCHHEADS(SwrState& s) {
  const ModelGlobal& g = gbl();
  for (SwrReach& rc : s.REACH) {
    if (static_cast<int>(rc.AQLAY.size()) != g.NLAY) rc.AQLAY.assign(static_cast<std::size_t>(g.NLAY), {});
    if (rc.IRCHROW < 1 || rc.IRCHROW > g.NROW || rc.JRCHCOL < 1 || rc.JRCHCOL > g.NCOL) continue;
    for (int k = 1; k <= g.NLAY; ++k) rc.AQLAY[z(k)][0] = g.HNEW(rc.JRCHCOL, rc.IRCHROW, k);
  }
}

double SGWF2SWR7MAXRAIN(const SwrState& s) {
  if (!(s.DMAXRAI > 0.0)) return 0.0;
  double r = 0.0;
  for (const SwrReach& rc : s.REACH) r = std::max(r, rc.RAIN);
  return r / s.DMAXRAI;
}

void SGWF2SWR7QAQDERIV(const SwrState& s, int k, const std::array<double, 4>& hist, double h, double& acc) {
  const float delt = bas().DELT;
  if (k < 1 || k > static_cast<int>(s.SWRSUBSTEP.size()) || !(delt > 0.0f) || !(s.DHPERT > 0.0)) return;
  const double f = s.SWRSUBSTEP[z(k)].dval[1] / delt;
  acc += ((hist[1] - hist[0]) + (hist[2] - hist[3]) * h) * f / s.DHPERT;
}

void GWF2SWR7AD(int in, int kper, int kstp, int grid) {
  SGWF2SWR7SETPTR(grid);
  SwrState& s = swr();
  if (s.NREACHES < 1) return;
  for (int r = 1; r <= s.NREACHES; ++r) swr_stgsub(s, r, 0) = s.reach(r).STAGE;
  for (int g = 1; g <= s.NRCHGRP; ++g) s.gstgsub(g, 0) = s.group(g).RGSTAGE;
  swr_structures_start_step(s, kper);
  s.SWRDT0 = s.SWRDT;
  s.RTPRNLAST = s.RTPRNNEXT;
  s.NTMCOUNT0 = s.NTMCOUNT;
  SGWF2SWR7SAVEPTR(grid);
}

void GWF2SWR7FORM(int stepiter, int kper, int kstp, int grid) {
  SGWF2SWR7SETPTR(grid);
  SwrState& s = swr();
  if (s.NREACHES < 1) return;
  double clock = 0.0;
  SGWF2SWR7TIMER(0, clock, s.SWREXETIME);
  const ModelGlobal& mg = gbl();
  const float delt = bas().DELT;
  s.ISWRSSMODE = s.ISWRSSPER;
  // A steady step of length 0 routes one sub-step of length 0: the steady
  // balance alone, with no storage term to rate over it.
  if (s.ISWRSSMODE == 2 && !(delt > 0.0f)) s.ISWRSSMODE = 1;
  if (s.IRTMINDELT == 1) {
    s.RTMIN = delt;
    s.SWRDT = std::max(s.RTMIN, s.SWRDT);
  }
  if (s.IRTMAXDELT == 1) {
    s.RTMAX = delt;
    s.SWRDT = std::min(s.RTMAX, s.SWRDT);
  }
  float rtmaxstp = std::min(s.RTMAX, delt);
  if (s.IADTIME > 0 && stepiter == 1) {
    const double f = SGWF2SWR7MAXRAIN(s);
    if (f > 1.0) rtmaxstp = std::max(s.RTMIN, static_cast<float>(s.RTMAX / f));
  }
  if (stepiter == 1) s.ISWRFIRST = 0;
  for (int r = 1; r <= s.NREACHES; ++r) {
    s.reach(r).STAGE = swr_stgsub(s, r, stepiter == 1 ? 0 : 1);
    s.RCHSTAGE0[z(r)] = s.reach(r).STAGE;
  }
  for (SwrSubstep& st : s.SWRSUBSTEP) st.ival[0] = 0;
  float t0 = 0, t1 = 0;
  step_times(kper, kstp, t0, t1);
  if (s.RTPRN == 0.0f)
    s.RTPRNNEXT = t1;
  else if (t0 >= s.RTPRNLAST)
    s.RTPRNNEXT = s.RTPRNLAST + s.RTPRN;
  else
    s.RTPRNNEXT = s.RTPRNLAST;
  s.SWRDT = s.SWRDT0;
  s.NTMCOUNT = s.NTMCOUNT0;
  if (kper == 1 && kstp == 1 && stepiter == 1)
    s.ISWRFIRST = -1;
  else if (kper > 1 && kstp == 1 && mg.SSFLAG(kper - 1) == 1) {
    s.SWRDT = s.RTMIN;
    s.NTMCOUNT = 1;
  }

  SGWF2SWR7RCHHEADS(s);
  swr_add_direct_runoff(s);
  swr_runoff_routing_start(s);

  std::vector<double>& gstg = s.GSTG;
  std::vector<double>& gstg0 = s.GSTG0;
  std::vector<double>& gqinv0 = s.GQINV0;
  gstg.resize(z(s.NRCHGRP) + 1);
  gstg0.resize(gstg.size());
  gqinv0.resize(gstg.size());
  const bool adaptive = s.IADTIME > 0;
  int failures = 0;
  swr_output_keep_start(s, kper, kstp);
  int outputs = 0;  // sub-steps of this routing that end at an output time
  s.KSWR = 1;
  float t = t0;
  for (;;) {
    s.KSWRCUR = s.KSWR;
    s.IQAQMODE = s.INEWTCORR > 0 ? 1 : 2;
    float natural = s.SWRDT;
    if (adaptive && s.ISWRFIRST == 0 && s.NTMCOUNT > s.NTMULT) {
      s.SWRDT = std::min(s.RTMULT * s.SWRDT, rtmaxstp);
      s.NTMCOUNT = 1;
      natural = s.SWRDT;
    }
    // A series of sub-step lengths; past its last entry the last length
    // holds.
    if (s.IADTIME < 0) s.SWRDT = SGWF2SWR7TABVALUE(s, t);
    if (s.ISWRSSMODE > 0) {
      s.KSWR = 1;
      s.KSWRCUR = 1;
      s.SWRDT = delt;
    }
    s.SWRDT = std::max(s.RTMIN, s.SWRDT);
    bool cut = false;
    if (t + s.SWRDT > t1 || t1 - (t + s.SWRDT) < s.RTMIN) {
      s.SWRDT = t1 - t;
      cut = true;
    }
    // An output time past the step's end is the next step's: the sub-step
    // is not stretched to it, out of the step.
    if (!swr_time_past(s.RTPRNNEXT, t1, s.RTMIN) &&
        (t + s.SWRDT > s.RTPRNNEXT || s.RTPRNNEXT - (t + s.SWRDT) < s.RTMIN)) {
      s.SWRDT = std::min(s.RTPRNNEXT, t1) - t;
      cut = true;
    }
    // The flags of a sub-step of the present length: it ends the aquifer
    // step, or an output time, only when it reaches it.  A sub-step cut to
    // the step's end and then to an earlier output time does not end the
    // step (nor does one that ends RTMIN before it), and a shorter retry
    // ends before the output time (or the step's end) that the cut gave it:
    // its record waits for the sub-step that gets there.  With RTPRN 0 the
    // output time is the step's end.
    auto at_step_end = [&] { return !swr_time_past(t1, t + s.SWRDT, s.RTMIN); };
    auto at_output_time = [&] {
      return s.RTPRN > 0.0f ? !swr_time_past(s.RTPRNNEXT, t + s.SWRDT, s.RTMIN) : at_step_end();
    };
    bool at_end = at_step_end(), print = at_output_time();
    SSWR_GET_STRGATE(s, t, t + s.SWRDT);
    if (s.NTABS > 0) SSWR_GET_TABVALS(s, t, t + s.SWRDT);
    for (int r = 1; r <= s.NREACHES; ++r) s.RCHSTAGE0[z(r)] = s.reach(r).STAGE;
    int retries = 0;
    SwrSubstep* rec = nullptr;
    for (;;) {
      s.SWRDTD = s.SWRDT;
      rec = &s.SWRSUBSTEP[z(s.KSWR)];
      if (s.IWGTHDS != 0)
        rec->dval[2] = (delt > 0.0f ? s.SWRDT / delt : 1.0) +
                       (s.KSWRCUR >= 2 ? s.SWRSUBSTEP[z(s.KSWRCUR - 1)].dval[2] : 0.0);
      for (int g = 1; g <= s.NRCHGRP; ++g) {
        const SwrGroup& gr = s.group(g);
        gstg[z(g)] = gr.IRCHDOWN > 0 ? s.reach(gr.IRCHDOWN).STAGE : gr.RGSTAGE;
        gstg0[z(g)] = gstg[z(g)];
        if (adaptive && s.DMAXINF > 0.0) gqinv0[z(g)] = SGWF2SWR7GRPQIN(s, gr);
      }
      SWR_CALC_STRVALS(s, gstg);
      int niter = 0, nlin = 0;
      bool notcnvg = false;
      SGWF2SWR7NEWTON(s, niter, nlin, gstg, notcnvg);
      double residmax = 0.0;
      int rloc = 0;
      for (int g = 1; g <= s.NRCHGRP; ++g) {
        const double r = std::fabs(SGWF2SWR7GRPRESID(s, g, gstg)) / s.FLOWCONV;
        if (r > residmax || !std::isfinite(r)) {
          residmax = r;
          rloc = s.group(g).IRGNUM;
        }
      }
      rec->ival = {rec->ival[0], s.KSWR, nlin, rloc};
      rec->dval[3] = residmax;
      if (!std::isfinite(residmax) || (adaptive && s.ISWRSSMODE == 0 && residmax * s.FLOWCONV > s.TOLR))
        notcnvg = true;
      if (notcnvg) {
        rec->ival[1] = -s.KSWR;
        ++failures;
        s.ISWRFIRST = -1;
        s.NTMCOUNT = 1;
        if (adaptive && s.ISWRSSMODE == 0 && s.SWRDT > s.RTMIN) {
          ++retries;
          for (int k = 0; k < retries; ++k) {
            s.SWRDT /= s.RTMULT;
            if (s.SWRDT <= s.RTMIN) {
              s.SWRDT = s.RTMIN;
              break;
            }
          }
          natural = s.SWRDT;
          for (int r = 1; r <= s.NREACHES; ++r) s.reach(r).STAGE = s.RCHSTAGE0[z(r)];
          at_end = false;
          print = s.RTPRN > 0.0f && at_output_time();
          continue;
        }
        if (s.ISWRCONT == 0) swr_stop("SWR SOLUTION DID NOT CONVERGE");
        if (s.IQAQMODE < 2) {
          ++s.IQAQMODE;
          continue;
        }
        break;
      }
      s.ISWRFIRST = 0;
      if (adaptive && s.ISWRSSMODE == 0) {
        double S = 0.0, Q = 0.0;
        if (s.DMAXSTG > 0.0) {
          double d = -std::numeric_limits<double>::max();
          for (int g = 1; g <= s.NRCHGRP; ++g) d = std::max(d, gstg[z(g)] - gstg0[z(g)]);
          S = std::fabs(d) / s.DMAXSTG;
        }
        if (s.DMAXINF > 0.0) {
          double d = -std::numeric_limits<double>::max();
          for (int g = 1; g <= s.NRCHGRP; ++g) d = std::max(d, SGWF2SWR7GRPQIN(s, s.group(g)) - gqinv0[z(g)]);
          Q = std::fabs(d) / s.DMAXINF;
        }
        if (S > 1.0 || Q > 1.0) {
          s.ISWRFIRST = -1;
          s.NTMCOUNT = 1;
          if (s.SWRDT > s.RTMIN) {
            s.SWRDT = std::max(static_cast<float>(s.SWRDT / std::max({S, Q, static_cast<double>(s.RTMULT)})), s.RTMIN);
            if (std::fabs(natural - s.SWRDT) >= 1.1920929E-7f) {
              natural = s.SWRDT;
              for (int r = 1; r <= s.NREACHES; ++r) s.reach(r).STAGE = s.RCHSTAGE0[z(r)];
              at_end = false;
              print = s.RTPRN > 0.0f && at_output_time();
              retries = 0;
              continue;
            }
          }
        }
      }
      // The implicit Newton correction solves every sub-step twice: with
      // perturbed heads, then with the heads themselves.
      if (s.IQAQMODE < 2) {
        ++s.IQAQMODE;
        continue;
      }
      break;
    }
    swr_substep_terms(s, s.KSWR, gstg);
    t += s.SWRDT;
    rec->dval[1] = s.SWRDTD;
    rec->dval[0] = t;
    if (print) {
      // A step has MXRTPRN output slots (one with RTPRN 0, at its end) and
      // writes no more.
      if (outputs < std::max(s.MXRTPRN, 1)) {
        rec->ival[0] = 1;
        ++outputs;
      }
      s.RTPRNNEXT += s.RTPRN;
    }
    swr_output_keep(s, s.KSWR);
    if (cut) s.SWRDT = natural;
    if (at_end || t >= t1) break;
    ++s.KSWR;
    if (s.SWRDT >= s.RTMIN) ++s.NTMCOUNT;
    if (s.KSWR + 1 > static_cast<int>(s.SWRSUBSTEP.size())) {
      SGWF2SWR7SOLALLOC(2 * s.KSWR, 1);
      SGWF2SWR7SAVEPTR(grid);
    }
  }
  swr_output_keep_end(s);
  swr_exchange_formulate(s);
  s.ISWRCNVG = failures == 0 ? 1 : 0;
  s.IRUNOFFSET = 0;
  SGWF2SWR7TIMER(1, clock, s.SWREXETIME);
}

}  // namespace pel
