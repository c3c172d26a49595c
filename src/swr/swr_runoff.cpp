// Surface-water routing: the entries through which other packages hand
// water to reaches.  The unsaturated-zone package passes its runoff (kind 1,
// the reach number plus 100000); any other kind is external inflow to the
// reach numbered by the id; the direct-runoff map adds the runoff of mapped
// cells.  The first addition after a routing call clears both terms of
// every reach; a routing call that received no addition clears them too, so
// runoff that stopped does not persist.
#include <algorithm>
#include <string>

#include "basic/global.h"
#include "swr/swr.h"
#include "swr/swr_detail.h"
#include "swr/swr_input.h"

namespace pel {

namespace {

void clear_runoff(SwrState& s) {
  for (SwrReach& rc : s.REACH) rc.QUZRUNOFF = rc.QEXTINFLOW = 0.0;
}

void start_additions(SwrState& s) {
  if (s.IRUNOFFSET > 0) return;
  clear_runoff(s);
  s.IRUNOFFSET = 1;
}

void add_one(SwrState& s, int kind, int id, float rate) {
  const long long r = kind == 1 ? static_cast<long long>(id) - 100000 : id;
  if (r < 1 || r > s.NREACHES)
    swr_stop("SWR: runoff of kind " + std::to_string(kind) + " was handed to reach " + std::to_string(r) +
             (kind == 1 ? " (id " + std::to_string(id) + " less 100000)" : std::string()) +
             ", but the network has reaches 1 to " + std::to_string(s.NREACHES));
  SwrReach& rc = s.reach(static_cast<int>(r));
  if (kind == 1)
    rc.QUZRUNOFF += rate;
  else
    rc.QEXTINFLOW += rate;
}

}  // namespace

void GWF2SWR7ADDRUNOFF(int grid, int kind, int id, float rate) {
  SGWF2SWR7SETPTR(grid);
  SwrState& s = swr();
  double clock = 0.0;
  SGWF2SWR7TIMER(0, clock, s.SWREXETIME);
  // An unsaturated-zone destination of 100000 or less is a stream segment.
  if (kind == 1 && id <= 100000) return;
  start_additions(s);
  add_one(s, kind, id, rate);
  SGWF2SWR7TIMER(1, clock, s.SWREXETIME);
}

void GWF2SWR7ADDRUNOFFLIST(int grid, int kind, std::span<const int> ids, std::span<const float> rates) {
  SGWF2SWR7SETPTR(grid);
  SwrState& s = swr();
  double clock = 0.0;
  SGWF2SWR7TIMER(0, clock, s.SWREXETIME);
  start_additions(s);
  const std::size_t n = std::min(ids.size(), rates.size());
  for (std::size_t k = 0; k < n; ++k) {
    if (kind == 1 && ids[k] <= 100000) continue;
    add_one(s, kind, ids[k], rates[k]);
  }
  SGWF2SWR7TIMER(1, clock, s.SWREXETIME);
}

void swr_add_direct_runoff(SwrState& s) {
  if (s.IUDIRUNOFF == 0) return;
  const ModelGlobal& g = gbl();
  for (int i = 1; i <= g.NROW; ++i)
    for (int j = 1; j <= g.NCOL; ++j) {
      const int r = s.DRIMAP(j, i);
      if (r < 1 || r > s.NREACHES) continue;
      start_additions(s);
      s.reach(r).QUZRUNOFF += s.DRMULT(j, i) * s.DRVALUE(j, i);
    }
}

void GWF2SWR7ADDRUNOFF2D(int grid) {
  SGWF2SWR7SETPTR(grid);
  SwrState& s = swr();
  double clock = 0.0;
  SGWF2SWR7TIMER(0, clock, s.SWREXETIME);
  swr_add_direct_runoff(s);
  SGWF2SWR7TIMER(1, clock, s.SWREXETIME);
}

void swr_runoff_routing_start(SwrState& s) {
  // Nothing was handed over since the last routing call: no runoff.
  if (s.IRUNOFFSET <= 0) clear_runoff(s);
}

}  // namespace pel
