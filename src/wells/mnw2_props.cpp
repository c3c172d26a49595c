// Multi-node wells: the node properties Tx, Ty (transmissivity along rows
// and columns), Kz (vertical conductivity) and Ss (specific storage) of
// every node of every active well, read from the arrays of the flow package
// in use (BCF6, LPF, HUF2 or UPW) as that package left them.  One hook runs
// before the advance routine and before every formulate call, so the
// values follow the heads of convertible layers.  No hook allocates, writes
// or stops.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "basic/global.h"
#include "flow/bcf.h"
#include "flow/huf.h"
#include "flow/lpf.h"
#include "flow/upw.h"
#include "wells/mnw2.h"
#include "wells/mnw_cell.h"

namespace pel {
namespace {

namespace W = mnwrow;
namespace N = mnwnode;
using mnwcell::Cell;

// f(n, cell) for every node n of every well whose active flag is exactly 1.
// A well without nodes (first node 0) is passed over: its row 4 names no
// node of its own.
template <class F>
void for_each_node(MNW2DATA& m, F f) {
  if (m.MNWACTIVE < 1 || m.MNWMAX < 1) return;
  for (int i = 1; i <= m.MNWMAX; ++i) {
    if (m.MNW2WELLTAB(W::kActive, i) != 1.0) continue;
    const int first = static_cast<int>(m.MNW2WELLTAB(W::kFirstNode, i));
    const int last = static_cast<int>(first - 1 + std::abs(m.MNW2WELLTAB(W::kNnodes, i)));
    if (first < 1) continue;
    for (int n = first; n <= last; ++n)
      f(n, mnwcell::cell_at(static_cast<int>(m.MNW2NODETAB(N::kCol, n)), static_cast<int>(m.MNW2NODETAB(N::kRow, n)),
                            static_cast<int>(m.MNW2NODETAB(N::kLay, n))));
  }
}

void store(MNW2DATA& m, int n, double tx, double ty, double kz, double ss) {
  m.MNW2NODETAB(N::kTx, n) = tx;
  m.MNW2NODETAB(N::kTy, n) = ty;
  m.MNW2NODETAB(N::kKz, n) = static_cast<float>(kz);
  m.MNW2NODETAB(N::kSs, n) = static_cast<float>(ss);
}

constexpr double kSsDefault = static_cast<double>(1e-5f);

// Kz where VKA holds the ratio of horizontal to vertical conductivity: 0
// for a ratio of 0 or below, which defines no vertical conductivity.
double kz_from_ratio(float hk, float vka) { return vka > 0.0f ? static_cast<double>(hk / vka) : 0.0; }

// LPF and UPW share their arrays' shapes; only the thickness of a
// convertible cell and the order of the storage tests differ.
template <class P>
void layer_package_hook(const P& p, bool upw) {
  MNW2DATA& m = mnw2();
  const ModelGlobal& g = gbl();
  for_each_node(m, [&](int n, const Cell& c) {
    const mnwcell::Trans t = upw ? mnwcell::upw_trans(c, static_cast<double>(1e-15f)) : mnwcell::lpf_trans(c);
    const double b = t.b;
    double kz = 0.0;
    if (g.NLAY > 1)
      kz = p.LAYVKA(c.L) == 0 ? static_cast<double>(p.VKA(c.C, c.R, c.L))
                              : kz_from_ratio(p.HK(c.C, c.R, c.L), p.VKA(c.C, c.R, c.L));
    double ss;
    if (upw)
      ss = g.TRANSFLAG == 0 ? kSsDefault : b <= 0.0 ? 0.0 : p.PRIMSTOR(c.C, c.R, c.L) / (c.dx * c.dy * b);
    else
      ss = b <= 0.0 ? 0.0 : g.TRANSFLAG == 0 ? kSsDefault : p.PRIMSTOR(c.C, c.R, c.L) / (c.dx * c.dy * b);
    store(m, n, t.tx, t.ty, kz, ss);
  });
}

}  // namespace

void GWF2MNW27LPF(int, int GRIDNUM) {
  SGWF2MNW27SETPTR(GRIDNUM);
  layer_package_hook(lpf(), false);
}

void GWF2MNW27UPW(int, int GRIDNUM) {
  SGWF2MNW27SETPTR(GRIDNUM);
  layer_package_hook(upw(), true);
}

void GWF2MNW27HUF(int KPER, int GRIDNUM) {
  SGWF2MNW27SETPTR(GRIDNUM);
  MNW2DATA& m = mnw2();
  const ModelGlobal& g = gbl();
  const HufData& p = huf();
  for_each_node(m, [&](int n, const Cell& c) {
    const mnwcell::Trans t = mnwcell::huf_trans(c);
    const double b = t.b;
    // The cell's own vertical conductivity from its units (HUFVK holds
    // resistances between cell centres, not a conductivity).
    const double kz = g.NLAY == 1 ? 0.0 : static_cast<double>(p.HUFCELLVK(c.C, c.R, c.L));
    const double ss =
        g.SSFLAG(KPER) == 0 && b > 0.0 ? p.HUFSTOR(c.C, c.R, c.L) / (c.dx * c.dy * b) : kSsDefault;
    store(m, n, t.tx, t.ty, kz, ss);
  });
}

void GWF2MNW27BCF(int KPER, int GRIDNUM) {
  SGWF2MNW27SETPTR(GRIDNUM);
  MNW2DATA& m = mnw2();
  const ModelGlobal& g = gbl();
  const BcfData& p = bcf();
  const double eps = m.MNWHCLOSE;
  for_each_node(m, [&](int n, const Cell& c) {
    const mnwcell::Trans t = mnwcell::bcf_trans(c, eps);
    const double bp = std::min(c.top, c.h) - c.bot;
    const double kz = bp > 0.0 ? std::sqrt(t.tx * t.ty) / bp : 0.0;
    const double ss =
        bp <= 0.0 || g.SSFLAG(KPER) == 1 ? kSsDefault : p.PRIMSTOR(c.C, c.R, c.L) / (c.dx * c.dy * bp);
    store(m, n, t.tx, t.ty, kz, ss);
  });
}

}  // namespace pel
