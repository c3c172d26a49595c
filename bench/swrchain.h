#pragma once
// The diffusive-wave chain of the routing benchmarks: n reaches in a row of
// n cells, one group each, rectangular channels of equal slope (width 2,
// length 10, roughness 0.03), an inflow of 1 at the top and a specified
// stage at the bottom, each starting 0.5 deep; the group layout ordered
// and its faces sized.  `layend` is the last layer a reach is connected to
// (0: none).
#include <cstddef>
#include <vector>

#include "swr/swr.h"
#include "swr/swr_detail.h"

namespace pel::bench {

inline void swr_dw_chain(SwrState& s, int n, int layend) {
  s.NREACHES = s.NRCHGRP = n;
  s.ISWRONLY = 1;  // surface water only
  s.REACH.resize(static_cast<std::size_t>(n));
  s.RCHGRP.resize(static_cast<std::size_t>(n));
  s.ISOLVER = 2;
  s.IPC = 2;
  s.NINNER = 100;
  s.NOUTER = 30;
  s.TOLS = 1e-9;
  s.TOLR = 1e-6;
  s.IRDBND = 1;
  s.DMINDPTH = 0.01;
  s.DUPDPTH = 0.1;
  const double slope = 1e-3, len = 10.0, width = 2.0;
  for (int r = 1; r <= n; ++r) {
    SwrReach& rc = s.reach(r);
    rc.REACHNO = r;
    rc.IRG = rc.IRGNUM = r;
    rc.CROUTETYPE = "DW";
    rc.IROUTETYPE = 3;
    rc.IGEOTYPE = 1;
    rc.DLEN = len;
    rc.GMANNING = 0.03;
    rc.ISWRBND = r == n ? -1 : 1;
    rc.GBELEV = 100.0 - slope * len * (r - 1);
    rc.IRCHROW = 1;
    rc.JRCHCOL = r;
    rc.KRCH = rc.LAYSTR = 1;
    rc.LAYEND = layend;
    std::vector<int> c;
    if (r > 1) c.push_back(r - 1);
    if (r < n) c.push_back(r + 1);
    rc.NCONN = static_cast<int>(c.size());
    rc.ICONN = c;
    rc.ICONNGRP.assign(c.size(), 0);
    rc.ICONNSTR.assign(c.size(), 0);
    for (int k = 0; k < 14; ++k) {
      const double d = 0.25 * k;
      rc.ELEV.push_back(rc.GBELEV + d);
      rc.XAREA.push_back(width * d);
      rc.VOL.push_back(width * d * len);
      rc.WETPER.push_back(width);
      rc.TOPW.push_back(width);
      rc.SURFA.push_back(width * len);
    }
    rc.NRTPTS = 14;
    rc.SURFAMAX = width * len;
    rc.STAGE = rc.GBELEV + 0.5;
    SwrGroup& gr = s.group(r);
    gr.IRG = gr.IRGNUM = r;
    gr.REACH = {r};
    gr.NRGREACH = 1;
    gr.IGRPBND = rc.ISWRBND;
    gr.GRPCONST = rc.ISWRBND < 0;
    gr.GRPDLEN = len;
    gr.IRCHDOWN = r;
  }
  s.reach(1).QLATFLOW = 1.0;
  s.NGRPACTIVE = n;
  SGWF2SWR7RCM(s);
  for (SwrGroup& gr : s.RCHGRP) gr.GFACE.assign(static_cast<std::size_t>(gr.NRGCONN), {});
}

}  // namespace pel::bench
