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

namespace pel {
namespace {

namespace W = mnwrow;
namespace N = mnwnode;

// The cell of one node, as every hook reads it.
struct NodeCell {
  int L, R, C;
  double h, top, bot, dx, dy;
  bool dry;
};

// f(n, cell) for every node n of every well whose active flag is exactly 1.
// A well without nodes (first node 0) is passed over: its row 4 names no
// node of its own.
template <class F>
void for_each_node(MNW2DATA& m, F f) {
  if (m.MNWACTIVE < 1 || m.MNWMAX < 1) return;
  const ModelGlobal& g = gbl();
  const double dryhead = bas().DRYHEAD;
  for (int i = 1; i <= m.MNWMAX; ++i) {
    if (m.MNW2WELLTAB(W::kActive, i) != 1.0) continue;
    const int first = static_cast<int>(m.MNW2WELLTAB(W::kFirstNode, i));
    const int last = static_cast<int>(first - 1 + std::abs(m.MNW2WELLTAB(W::kNnodes, i)));
    if (first < 1) continue;
    for (int n = first; n <= last; ++n) {
      NodeCell c;
      c.L = static_cast<int>(m.MNW2NODETAB(N::kLay, n));
      c.R = static_cast<int>(m.MNW2NODETAB(N::kRow, n));
      c.C = static_cast<int>(m.MNW2NODETAB(N::kCol, n));
      c.h = g.HNEW(c.C, c.R, c.L);
      c.top = g.BOTELEV(c.C, c.R, g.LAYBOTIDX(c.L) - 1);
      c.bot = g.BOTELEV(c.C, c.R, g.LAYBOTIDX(c.L));
      c.dx = g.DELR(c.C);
      c.dy = g.DELC(c.R);
      c.dry = (c.h - dryhead) * (c.h - dryhead) < 1e-25;
      f(n, c);
    }
  }
}

void store(MNW2DATA& m, int n, double tx, double ty, double kz, double ss) {
  m.MNW2NODETAB(N::kTx, n) = tx;
  m.MNW2NODETAB(N::kTy, n) = ty;
  m.MNW2NODETAB(N::kKz, n) = static_cast<float>(kz);
  m.MNW2NODETAB(N::kSs, n) = static_cast<float>(ss);
}

constexpr double kSsDefault = static_cast<double>(1e-5f);

// The thickness of a convertible cell under LPF and HUF2 (0 when dry).
double convertible_thickness(const NodeCell& c) { return c.dry ? 0.0 : std::min(c.top, c.h) - c.bot; }

// Tx = hk b of a cell; in a convertible layer b is `convertible_b` and a
// product below 1e-25 (a negative thickness too) is 0, in a confined layer
// b is the full thickness.  `b` receives the thickness used.
double transmissivity(const NodeCell& c, double hk, double convertible_b, double& b) {
  if (gbl().LAYTHKVAR(c.L) == 0) {
    b = c.top - c.bot;
    return hk * b;
  }
  b = convertible_b;
  const double tx = hk * b;
  return tx < 1e-25 ? 0.0 : tx;
}

// Kz where VKA holds the ratio of horizontal to vertical conductivity: 0
// for a ratio of 0 or below, which defines no vertical conductivity.
double kz_from_ratio(float hk, float vka) { return vka > 0.0f ? static_cast<double>(hk / vka) : 0.0; }

// LPF and UPW share their arrays' shapes; only the thickness of a
// convertible cell and the order of the storage tests differ.
template <class P>
void layer_package_hook(const P& p, bool upw) {
  MNW2DATA& m = mnw2();
  const ModelGlobal& g = gbl();
  for_each_node(m, [&](int n, const NodeCell& c) {
    const float chani = p.CHANI(c.L);
    const double a = chani > 0.0f ? chani : p.HANI(c.C, c.R, static_cast<int>(-chani));
    const double hk = p.HK(c.C, c.R, c.L);
    const double bconv = !upw  ? convertible_thickness(c)
                         : c.dry ? 0.0
                                 : std::max(std::min(c.top, c.h) - c.bot, static_cast<double>(1e-15f));
    double b;
    const double tx = transmissivity(c, hk, bconv, b);
    const double ty = a * tx;
    double kz = 0.0;
    if (g.NLAY > 1)
      kz = p.LAYVKA(c.L) == 0 ? static_cast<double>(p.VKA(c.C, c.R, c.L))
                              : kz_from_ratio(p.HK(c.C, c.R, c.L), p.VKA(c.C, c.R, c.L));
    double ss;
    if (upw)
      ss = g.TRANSFLAG == 0 ? kSsDefault : b <= 0.0 ? 0.0 : p.PRIMSTOR(c.C, c.R, c.L) / (c.dx * c.dy * b);
    else
      ss = b <= 0.0 ? 0.0 : g.TRANSFLAG == 0 ? kSsDefault : p.PRIMSTOR(c.C, c.R, c.L) / (c.dx * c.dy * b);
    store(m, n, tx, ty, kz, ss);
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
  for_each_node(m, [&](int n, const NodeCell& c) {
    const float hk = p.HUFHK(c.C, c.R, c.L);
    // a cell without horizontal conductivity has no anisotropy ratio: it
    // gets Ty 0, as Tx is
    const double a = hk != 0.0f ? static_cast<double>(p.HUFHKCOL(c.C, c.R, c.L)) / hk : 0.0;
    double b;
    const double tx = transmissivity(c, hk, convertible_thickness(c), b);
    const double kz = g.NLAY == 1 ? 0.0 : static_cast<double>(p.HUFVK(c.C, c.R, c.L));
    const double ss =
        g.SSFLAG(KPER) == 0 && b > 0.0 ? p.HUFSTOR(c.C, c.R, c.L) / (c.dx * c.dy * b) : kSsDefault;
    store(m, n, tx, a * tx, kz, ss);
  });
}

void GWF2MNW27BCF(int KPER, int GRIDNUM) {
  SGWF2MNW27SETPTR(GRIDNUM);
  MNW2DATA& m = mnw2();
  const ModelGlobal& g = gbl();
  const BcfData& p = bcf();
  const double eps = m.MNWHCLOSE;
  for_each_node(m, [&](int n, const NodeCell& c) {
    const int L = c.L, R = c.R, C = c.C;
    double tx, ty;
    if (g.LAYTHKVAR(L) != 0) {
      const double b = c.dry ? 0.0 : (p.LAYCON(L) == 3 ? std::min(c.top, c.h) : c.h) - c.bot;
      tx = p.HK(C, R, p.thk_slice(L)) * b;
      if (tx < 1e-25) tx = 0.0;
      ty = p.CHANI(L) * tx;
    } else {
      // confined: from the face conductances BCF formed, each face's
      // conductance times the distance between the centres
      double er = C < g.NCOL ? g.CONDROW(C, R, L) * (c.dx + g.DELR(C + 1)) / 2.0 : 0.0;
      double el = C > 1 ? g.CONDROW(C - 1, R, L) * (g.DELR(C - 1) + c.dx) / 2.0 : er;
      if (er < eps) er = el;
      if (el < eps) el = er;
      double ef = R < g.NROW ? g.CONDCOL(C, R, L) * (c.dy + g.DELC(R + 1)) / 2.0 : 0.0;
      double eb = R > 1 ? g.CONDCOL(C, R - 1, L) * (g.DELC(R - 1) + c.dy) / 2.0 : ef;
      if (ef < eps) ef = eb;
      if (eb < eps) eb = ef;
      double txr = er / c.dy, txl = el / c.dy, tyf = ef / c.dx, tyb = eb / c.dx;
      if (tyf < eps || g.NROW < 2) {
        tyf = txr;
        tyb = txl;
      }
      if (txr < eps || g.NCOL < 2) {
        txr = tyf;
        txl = tyb;
      }
      tx = txr + txl > eps ? 2.0 * txr * txl / (txr + txl) : 0.0;
      ty = tyf + tyb > eps ? 2.0 * tyf * tyb / (tyf + tyb) : 0.0;
      if (tx > eps && ty < eps) ty = tx;
      if (ty > eps && tx < eps) tx = ty;
    }
    const double bp = std::min(c.top, c.h) - c.bot;
    const double kz = bp > 0.0 ? std::sqrt(tx * ty) / bp : 0.0;
    const double ss = bp <= 0.0 || g.SSFLAG(KPER) == 1 ? kSsDefault : p.PRIMSTOR(C, R, L) / (c.dx * c.dy * bp);
    store(m, n, tx, ty, kz, ss);
  });
}

}  // namespace pel
