// Node properties shared by the multi-node well packages: the solver's
// closure criterion and a node cell's transmissivities.
#include "wells/mnw_cell.h"

#include <algorithm>

#include "basic/global.h"
#include "flow/bcf.h"
#include "flow/huf.h"
#include "flow/lpf.h"
#include "flow/upw.h"
#include "solvers/de4.h"
#include "solvers/newton.h"
#include "solvers/pcg.h"
#include "solvers/sip.h"

namespace pel {
namespace mnwcell {

double solver_head_closure(int IUSIP, int IUDE4, int IUPCG, int IUZRK) {
  double close = 0.0;
  if (IUSIP > 0) close = sip().ctl.HCLOSE;
  if (IUDE4 > 0) close = de4().ctl.HCLOSE;
  if (IUPCG > 0) close = pcg().ctl.PCGHDCLOSE;
  if (IUZRK > 0) close = zrk().ctl.NEWTHDCLOSE;
  return close;
}

Cell cell_at(int C, int R, int L) {
  const ModelGlobal& g = gbl();
  Cell c;
  c.L = L;
  c.R = R;
  c.C = C;
  c.h = g.HNEW(C, R, L);
  c.top = g.BOTELEV(C, R, g.LAYBOTIDX(L) - 1);
  c.bot = g.BOTELEV(C, R, g.LAYBOTIDX(L));
  c.dx = g.DELR(C);
  c.dy = g.DELC(R);
  const double dryhead = bas().DRYHEAD;
  c.dry = (c.h - dryhead) * (c.h - dryhead) < 1e-25;
  return c;
}

namespace {

// Saturated thickness of a convertible cell under LPF and HUF2 (0 when dry).
double convertible_thickness(const Cell& c) { return c.dry ? 0.0 : std::min(c.top, c.h) - c.bot; }

// tx = hk b: in a layer of fixed thickness b is the full thickness; in a
// convertible layer b is `convertible_b` and a product below 1e-25 (a
// negative thickness too) is 0.
Trans horizontal(const Cell& c, double hk, double convertible_b) {
  Trans t;
  if (gbl().LAYTHKVAR(c.L) == 0) {
    t.b = c.top - c.bot;
    t.tx = hk * t.b;
    return t;
  }
  t.b = convertible_b;
  t.tx = hk * t.b;
  if (t.tx < 1e-25) t.tx = 0.0;
  return t;
}

// LPF and UPW: the layer's anisotropy, or the cell's where CHANI is not
// above 0 (its negative is the slice of HANI).
template <class P>
Trans layer_package(const P& p, const Cell& c, double convertible_b) {
  const float chani = p.CHANI(c.L);
  const double a = chani > 0.0f ? chani : p.HANI(c.C, c.R, static_cast<int>(-chani));
  Trans t = horizontal(c, p.HK(c.C, c.R, c.L), convertible_b);
  t.ty = a * t.tx;
  return t;
}

}  // namespace

Trans lpf_trans(const Cell& c) { return layer_package(lpf(), c, convertible_thickness(c)); }

Trans upw_trans(const Cell& c, double min_b) {
  const double b = c.dry ? 0.0 : std::max(std::min(c.top, c.h) - c.bot, min_b);
  return layer_package(upw(), c, b);
}

Trans huf_trans(const Cell& c) {
  const HufData& p = huf();
  const float hk = p.HUFHK(c.C, c.R, c.L);
  // a cell without horizontal conductivity has no anisotropy ratio: Ty is
  // 0 with Tx
  const double a = hk != 0.0f ? static_cast<double>(p.HUFHKCOL(c.C, c.R, c.L)) / hk : 0.0;
  Trans t = horizontal(c, hk, convertible_thickness(c));
  t.ty = a * t.tx;
  return t;
}

Trans bcf_trans(const Cell& c, double eps) {
  const ModelGlobal& g = gbl();
  const BcfData& p = bcf();
  const int L = c.L, R = c.R, C = c.C;
  Trans t;
  if (g.LAYTHKVAR(L) != 0) {
    const double b = c.dry ? 0.0 : (p.LAYCON(L) == 3 ? std::min(c.top, c.h) : c.h) - c.bot;
    t.tx = p.HK(C, R, p.thk_slice(L)) * b;
    if (t.tx < 1e-25) t.tx = 0.0;
    t.ty = p.CHANI(L) * t.tx;
    return t;
  }
  // fixed thickness: from the face conductances BCF formed, each face's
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
  t.tx = txr + txl > eps ? 2.0 * txr * txl / (txr + txl) : 0.0;
  t.ty = tyf + tyb > eps ? 2.0 * tyf * tyb / (tyf + tyb) : 0.0;
  if (t.tx > eps && t.ty < eps) t.ty = t.tx;
  if (t.ty > eps && t.tx < eps) t.tx = t.ty;
  return t;
}

}  // namespace mnwcell
}  // namespace pel
