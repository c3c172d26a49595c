// Surface-water routing: the coupling check after every aquifer solve.  An
// outer iteration may end only when the exchange the routing used (heads at
// the start of its call) agrees with the exchange at the new heads within
// TOLA, and in a steady period only when the group volumes have settled;
// USE_NONCONVERGENCE_CONTINUE ends the last allowed iteration as converged
// with a banner.
#include <algorithm>
#include <cmath>

#include "swr/swr.h"
#include "swr/swr_detail.h"
#include "swr/swr_exchange.h"
#include "swr/swr_flow.h"
#include "swr/swr_input.h"

namespace pel {

using namespace swrlist;

namespace {

// The largest change of a group volume since the reference stages, which
// then move to the current ones.
double settle_volumes(SwrState& s) {
  double dv = 0.0;
  for (int g = 1; g <= s.NRCHGRP; ++g) {
    const SwrGroup& gr = s.group(g);
    const double v0 = SGWF2SWR7GRPVOL(s, gr, s.gstgsub(g, 0));
    const double v1 = SGWF2SWR7GRPVOL(s, gr, gr.RGSTAGE);
    dv = std::max(dv, std::fabs(v1 - v0));
  }
  for (int r = 1; r <= s.NREACHES; ++r) swr_stgsub(s, r, 0) = s.reach(r).STAGE;
  for (int g = 1; g <= s.NRCHGRP; ++g) s.gstgsub(g, 0) = s.group(g).RGSTAGE;
  return dv;
}

// The change of the net reach-to-aquifer exchange between the routing's
// heads and the new ones, by the tolerance mode.
double exchange_change(const SwrState& s) {
  double t = 0.0, R1 = 0.0, R2 = 0.0, R3 = 0.0, R4 = 0.0;
  for (int r = 1; r <= s.NREACHES; ++r) {
    if (s.reach(r).IAQCONN <= 0) continue;
    const double r1 = s.RCHQAQ(1, r), r2 = s.RCHQAQ(2, r), r3 = s.RCHQAQ(3, r), r4 = s.RCHQAQ(4, r);
    const double d = (r1 - r2) - (r3 - r4);
    R1 += r1, R2 += r2, R3 += r3, R4 += r4;
    if (s.ITOLAMODE == 2) {
      t = std::max(t, std::fabs(d));
    } else if (s.ITOLAMODE == 0) {
      // A reach that exchanges nothing at the new heads is passed over.
      const double a = 0.5 * (r3 + r4);
      if (a != 0.0) t = std::max(t, std::fabs(d / a));
    }
  }
  if (s.ITOLAMODE == 1) {
    const double a = 0.5 * (R3 + R4);
    t = a > 0.0 ? std::fabs((R1 - R2 - R3 + R4) / a) : 0.0;
  }
  return t;
}

}  // namespace

void GWF2SWR7CNVG(int stepiter, int grid, int& convflag, int mxiter) {
  SGWF2SWR7SETPTR(grid);
  SwrState& s = swr();
  if (s.surface_only) {
    convflag = 1;
    return;
  }
  if (s.NRCHAQ == 0) return;
  double clock = 0.0;
  SGWF2SWR7TIMER(0, clock, s.SWREXETIME);
  if (s.ISWRSSMODE > 0) {
    const double dv = settle_volumes(s);
    if ((dv > s.TOLR && stepiter < mxiter) || stepiter == 1) {
      convflag = 0;
      return;
    }
  }
  if (s.TOLA < 0.0 && s.ISWRCONT == 0) return;
  if (s.TOLA > 0.0) {
    SGWF2SWR7QAQCHK();
    const double t = exchange_change(s);
    if (stepiter == 1) {
      convflag = 0;
      return;
    }
    if (convflag == 1 && t > s.TOLA) {
      convflag = 0;
      s.ISWRCNVG = 0;
    }
  }
  if (s.ISWRCONT > 0 && stepiter == mxiter) {
    put("1X,\"*** PELAGOR CONVERGENCE FAILURE ***\",/,1X,\"***      CONTINUING ANYWAY      ***\",/,/");
    convflag = 1;
  }
  SGWF2SWR7TIMER(1, clock, s.SWREXETIME);
}

}  // namespace pel
