// Link-file records of the source and sink packages: one list record per
// list package (wells, drains, rivers, general-head boundaries, the stream
// package, reservoirs, specified flows, both multi-node well packages,
// drains with return flow) and one areal record per recharge or
// evapotranspiration package.  Each rate is the one the package's budget
// takes for the step, through the package's own flow function, so the
// records sum to the budget rows; a cell whose IBOUND is not above 0 gets
// rate 0 and is still listed.
#include <cmath>
#include <cstddef>
#include <string>

#include "basic/global.h"
#include "boundary/drn.h"
#include "boundary/drt.h"
#include "boundary/ets.h"
#include "boundary/evt.h"
#include "boundary/fhb.h"
#include "boundary/ghb.h"
#include "boundary/rch.h"
#include "boundary/res.h"
#include "boundary/riv.h"
#include "boundary/wel.h"
#include "link/lmt_writers.h"
#include "streams/str.h"
#include "util/fformat.h"
#include "util/units.h"
#include "wells/mnw1.h"
#include "wells/mnw2.h"

namespace pel {
namespace {

bool inside(const Shape& s, int k, int i, int j) {
  return k >= 1 && k <= s.nlay && i >= 1 && i <= s.nrow && j >= 1 && j <= s.ncol;
}

// Whether cell (k, i, j) is inside the grid and active.
bool active(const CellView& v, int k, int i, int j) {
  return inside(v.shape, k, i, j) && v.ibound[v.shape.at(j, i, k)] > 0;
}

// The list record of a list package: every active entry of the period with
// the rate flow(entry, head) gives, 0 in a cell that is not active.
void boundary_list(LinkRecords& rec, std::string_view label, const BoundaryList& b, EntryFlowFn flow) {
  const CellView v = cell_view(gbl());
  rec.list_begin(label, b.NACT);
  for (int L = 1; L <= b.NACT; ++L) {
    const EntryCell& c = b.cell(L);
    const float q = v.ibound[c.n] > 0 ? flow(b.entry(L), v.hnew[c.n]).rate : 0.0f;
    rec.list_entry(c.k, c.i, c.j, q);
  }
  rec.list_end();
}

void warn_layer(LmtData& d, std::string_view what, int bad) {
  if (d.warned_layer) return;
  d.warned_layer = true;
  const std::string text = "\n WARNING: " + std::to_string(bad) + " column(s) of the " + std::string(what) +
                           " layer array name no layer of the grid;\n their rates are written as 0 in the link file"
                           " (layer 0).\n";
  grid_listing().write(text);
  units().console().write(text);
}

// The areal record: the layer of every column (option 1: all 1; else the
// package's layer array, an entry outside 0..NLAY written as 0 with a
// warning) and flow(column, cell) of every column whose cell is active.
template <class Flow>
void areal_record(LmtData& d, std::string_view label, const ArealPackage& a, Flow&& flow) {
  ModelGlobal& g = gbl();
  const CellView v = cell_view(g);
  const std::size_t plane = v.layer_cells();
  std::fill(v.buff.begin(), v.buff.end(), 0.0f);
  const bool top = a.OPTION == kArealTopLayer;
  int bad = 0;
  for (std::size_t c = 0; c < plane; ++c) {
    int k = top ? 1 : a.LAYER.flat()[c];
    if (k < 0 || k > g.NLAY) {
      ++bad;
      k = 0;
    }
    if (!top) d.layers[c] = k;
    if (k == 0) continue;
    const std::size_t n = c + static_cast<std::size_t>(k - 1) * plane;
    if (v.ibound[n] > 0) v.buff[c] = static_cast<float>(flow(c, n, v));
  }
  if (bad > 0) warn_layer(d, label, bad);
  d.rec->areal(label, top ? std::span<const int>() : std::span<const int>(d.layers),
               std::span<const float>(v.buff.data(), plane));
}

}  // namespace

void SGWF2LMT7WEL(LmtData& d, int, int, int grid) {
  SGWF2WEL7SETPTR(grid);
  // The Newton budget's rate: reduced only for pumping in convertible UPW
  // layers, as listed everywhere else.
  boundary_list(*d.rec, "WEL", WELDATA->list, well_flow_newton);
}

void SGWF2LMT7DRN(LmtData& d, int, int, int grid) {
  SGWF2DRN7SETPTR(grid);
  boundary_list(*d.rec, "DRN", DRNDATA.get(), drain_flow);
}

void SGWF2LMT7RIV(LmtData& d, int, int, int grid) {
  SGWF2RIV7SETPTR(grid);
  boundary_list(*d.rec, "RIV", RIVDATA.get(), river_flow);
}

void SGWF2LMT7GHB(LmtData& d, int, int, int grid) {
  SGWF2GHB7SETPTR(grid);
  boundary_list(*d.rec, "GHB", GHBDATA.get(), ghb_flow);
}

void SGWF2LMT7STR(LmtData& d, int, int, int grid) {
  SGWF2STR7SETPTR(grid);
  const Str& s = STRDATA.get();
  const CellView v = cell_view(gbl());
  LinkRecords& rec = *d.rec;
  const int n = s.list.NACT;
  rec.list_begin("STR", n);
  for (int L = 1; L <= n; ++L) {
    const EntryCell& c = s.list.cell(L);
    rec.list_entry(c.k, c.i, c.j, v.ibound[c.n] > 0 ? s.trailing(L, kStrLeak) : 0.0f);
  }
  rec.list_end();
}

void SGWF2LMT7RES(LmtData& d, int, int, int grid) {
  SGWF2RES7SETPTR(grid);
  const CellView v = cell_view(gbl());
  std::fill(v.buff.begin(), v.buff.end(), 0.0f);
  res_for_each_leakage(RESDATA.get(), v, [&](std::size_t n, float q) { v.buff[n] += q; });
  int count = 0;
  for (std::size_t n = 0; n < v.buff.size(); ++n)
    if (v.ibound[n] > 0 && v.buff[n] != 0.0f) ++count;
  LinkRecords& rec = *d.rec;
  rec.list_begin("RES", count);
  const std::size_t plane = v.layer_cells(), ncol = static_cast<std::size_t>(v.shape.ncol);
  for (std::size_t n = 0; n < v.buff.size(); ++n) {
    if (!(v.ibound[n] > 0 && v.buff[n] != 0.0f)) continue;
    const std::size_t c = n % plane;
    rec.list_entry(static_cast<int>(n / plane) + 1, static_cast<int>(c / ncol) + 1, static_cast<int>(c % ncol) + 1,
                   v.buff[n]);
  }
  rec.list_end();
}

void SGWF2LMT7FHB(LmtData& d, int, int, int grid) {
  SGWF2FHB1SETPTR(grid);
  const FhbData& f = FHBDATA.get();
  const CellView v = cell_view(gbl());
  LinkRecords& rec = *d.rec;
  const int n = f.nflow();
  const auto stride = static_cast<std::size_t>(f.NFAUX + 1);
  rec.list_begin("FHB", n);
  for (int L = 0; L < n; ++L) {
    const auto at = static_cast<std::size_t>(L);
    const int k = f.FLOWCELL[4 * at], i = f.FLOWCELL[4 * at + 1], j = f.FLOWCELL[4 * at + 2];
    rec.list_entry(k, i, j, active(v, k, i, j) ? f.FLOWNOW[stride * at] : 0.0f);
  }
  rec.list_end();
}

void SGWF2LMT7MNW1(LmtData& d, int, int, int grid) {
  SGWF2MNW17SETPTR(grid);
  const MNW1DATA& m = mnw1();
  const CellView v = cell_view(gbl());
  const Shape& s = v.shape;
  const long plane = static_cast<long>(s.ncol) * s.nrow;
  LinkRecords& rec = *d.rec;
  rec.list_begin("MNW", m.nwell2);
  for (int w = 1; w <= m.nwell2; ++w) {
    const long n = static_cast<long>(SGWF2MNW17ROUND(m.MNW1WELLTAB(1, w))) - 1;
    const int k = static_cast<int>(n / plane) + 1, i = static_cast<int>((n % plane) / s.ncol) + 1,
              j = static_cast<int>(n % s.ncol) + 1;
    const float q = n >= 0 && active(v, k, i, j) ? static_cast<float>(m.MNW1WELLTAB(17, w)) : 0.0f;
    rec.list_entry(k, i, j, q, SGWF2MNW17ROUND(m.MNW1WELLTAB(18, w)), 0.0f);
  }
  rec.list_end();
}

void SGWF2LMT7MNW2(LmtData& d, int, int, int grid) {
  SGWF2MNW27SETPTR(grid);
  const MNW2DATA& m = mnw2();
  const CellView v = cell_view(gbl());
  LinkRecords& rec = *d.rec;
  const bool any = m.MNWACTIVE >= 1 && m.MNWMAX >= 1;
  // The nodes of well w in the node table, first..last (none when last <
  // first), kept inside the table.
  const auto nodes = [&](int w, int& first, int& last) {
    first = static_cast<int>(m.MNW2WELLTAB(mnwrow::kFirstNode, w));
    last = static_cast<int>(m.MNW2WELLTAB(mnwrow::kFirstNode, w) - 1 + std::fabs(m.MNW2WELLTAB(mnwrow::kNnodes, w)));
    first = std::max(first, 1);
    last = std::min(last, m.MNWNODEMAX);
  };
  // The count written is the count of entries that follow.
  int count = 0;
  if (any)
    for (int w = 1; w <= m.MNWMAX; ++w) {
      int first, last;
      nodes(w, first, last);
      if (last >= first) count += last - first + 1;
    }
  rec.list_begin("MNW", count);
  if (any)
    for (int w = 1; w <= m.MNWMAX; ++w) {
      int first, last;
      nodes(w, first, last);
      const bool on = m.MNW2WELLTAB(mnwrow::kActive, w) > 0;
      for (int nd = first; nd <= last; ++nd) {
        const int k = static_cast<int>(m.MNW2NODETAB(mnwnode::kLay, nd));
        const int i = static_cast<int>(m.MNW2NODETAB(mnwnode::kRow, nd));
        const int j = static_cast<int>(m.MNW2NODETAB(mnwnode::kCol, nd));
        const float q = on && active(v, k, i, j) ? static_cast<float>(m.MNW2NODETAB(mnwnode::kQ, nd)) : 0.0f;
        rec.list_entry(k, i, j, q, w, 0.0f);
      }
    }
  rec.list_end();
}

void SGWF2LMT7DRT(LmtData& d, int, int, int grid) {
  SGWF2DRT7SETPTR(grid);
  const Drt& t = DRTDATA.get();
  const BoundaryList& b = t.list;
  const CellView v = cell_view(gbl());
  const Shape& s = v.shape;
  LinkRecords& rec = *d.rec;
  // The entries that follow: every drain, and a return entry for every drain
  // with a recipient.
  int count = b.NACT;
  if (t.RETFLAG > 0)
    for (int L = 1; L <= b.NACT; ++L)
      if (t.RECIPIENT[static_cast<std::size_t>(L - 1)].k > 0) ++count;
  rec.list_begin("DRT", count);
  for (int L = 1; L <= b.NACT; ++L) {
    const EntryCell& c = b.cell(L);
    const float* e = b.entry(L);
    // The drain's outflow t >= 0 as the budget forms it.
    double out = 0.0;
    if (v.ibound[c.n] > 0) out = -drain_flow(e, v.hnew[c.n]).q;
    rec.list_entry(c.k, c.i, c.j, static_cast<float>(-out), 0, 0.0f);
    if (t.RETFLAG <= 0) continue;
    const EntryCell& r = t.RECIPIENT[static_cast<std::size_t>(L - 1)];
    if (r.k <= 0) continue;
    const float rate = v.ibound[r.n] > 0 ? static_cast<float>(static_cast<double>(e[8]) * out) : 0.0f;
    const int cellno = (c.k - 1) * s.nrow * s.ncol + (c.i - 1) * s.ncol + c.j;
    rec.list_entry(r.k, r.i, r.j, rate, cellno, 0.0f);
  }
  rec.list_end();
}

void SGWF2LMT7RCH(LmtData& d, int, int, int grid) {
  SGWF2RCH7SETPTR(grid);
  const ArealPackage& a = RCHDATA.get();
  areal_record(d, "RCH", a, [&](std::size_t c, std::size_t, const CellView&) { return a.RATE.flat()[c]; });
}

void SGWF2LMT7EVT(LmtData& d, int, int, int grid) {
  SGWF2EVT7SETPTR(grid);
  const EvtData& e = EVTDATA.get();
  areal_record(d, "EVT", e.a,
               [&](std::size_t c, std::size_t n, const CellView& v) { return evt_cell_flow(e, c, v.hnew[n]); });
}

void SGWF2LMT7ETS(LmtData& d, int, int, int grid) {
  SGWF2ETS7SETPTR(grid);
  const EtsData& e = ETSDATA.get();
  areal_record(d, "ETS", e.a,
               [&](std::size_t c, std::size_t n, const CellView& v) { return ets_cell_flow(e, c, v.hnew[n]); });
}

}  // namespace pel
