// VOV2 tip and toe step, after each accepted zeta solution.  The zeta solve
// moves a surface only in the cells where it lies inside the cell; this
// step does the rest, in this order: the zone mixing of vertical flow
// across layer boundaries (ZBUDSRFC), the zone change of the solution
// (ZBUDSRFA), surfaces carried across layer boundaries, tips and toes moved
// sideways where a surface is steeper than TIPSLOPE or TOESLOPE (and zones
// thinner than a BETA share of such a move removed), surfaces clamped to
// their cells (what the clamp turns from one zone into the other in
// ZBUDSRFD, as the boundary's exchange, for a specified-head cell, and in
// ZBUDSRFC, as mixing, for an active one), coincident surfaces merged,
// locked surfaces freed, the zone change after the moves (ZBUDSRFB), and the
// surfaces kept as the start of the next sub-step.  Every test uses the
// position codes set before the solve.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>

#include "basic/global.h"
#include "swi/vov2.h"
#include "swi/vov2_detail.h"
#include "util/budgetrec.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

// The uppermost zone present in a cell (below the deepest surface that lies
// on the cell top) and the lowest one (above the highest surface that lies
// on the cell bottom), by the position codes; the densities NUTOP and NUBOT
// are those zones' densities.
int top_zone(const Vov2& d, std::size_t c) {
  int z = 1;
  for (int n = 2; n <= d.NZONES; ++n)
    if (d.IZETAPOS(c, n) == 1) z = n;
  return z;
}
int bottom_zone(const Vov2& d, std::size_t c) {
  for (int n = 2; n <= d.NZONES; ++n)
    if (d.IZETAPOS(c, n) == 2) return n - 1;
  return d.NZONES;
}

struct Grid {
  const ModelGlobal& g;
  Shape s;
  float bot(int j, int i, int k) const { return g.BOTELEV(j, i, g.LAYBOTIDX(k)); }
  bool wet(int j, int i, int k) const { return !(bot(j, i, k) > g.HNEW(j, i, k)); }
};

void zone_mixing(Vov2& d, const Grid& gr, const std::vector<float>& qlow) {
  const ModelGlobal& g = gr.g;
  const double per = 1.0 / d.IADPT;
  for (int k = 1; k < g.NLAY; ++k)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        const std::size_t c = gr.s.at(j, i, k), b = gr.s.at(j, i, k + 1);
        if (!(d.NUBOT[c] > d.NUTOP[b]) || g.IBOUND[c] == 0 || g.IBOUND[b] == 0) continue;
        if (!gr.wet(j, i, k) || !(g.HNEW[b] > gr.bot(j, i, k + 1))) continue;
        const double q = g.CONDLAY[c] * (g.HNEW[c] - g.HNEW[b]) + qlow[c];
        if (q > 0.0 && d.NUBOT[b] >= d.NUBOT[c]) continue;
        if (q <= 0.0 && d.NUTOP[b] >= d.NUTOP[c]) continue;
        const int l = bottom_zone(d, c), m = top_zone(d, b);
        if (l < 1 || l > d.NZONES || m < 1 || m > d.NZONES)
          stop_with_listing_message("VOV2 internal error: no zone found for the mixing at " + cell_text(k, i, j));
        d.ZBUDSRFC(c, l) = static_cast<float>(d.ZBUDSRFC(c, l) - q * per);
        d.ZBUDSRFC(b, m) = static_cast<float>(d.ZBUDSRFC(b, m) + q * per);
      }
}

// Adds to `acc` the rate at which each zone's volume in each cell shrank
// since the start of the sub-step.  A cell of no-flow head adds nothing; a
// cell that holds no zones (dry, or gone dry: its head the dry head) has
// thickness 0, so a cell that dries in the step books every zone it held
// at its start.  The heads stay over the sub-steps of a step: a cell holds
// zones at the start of a later sub-step as it does now, and a cell that
// went dry books its zones once, in the first.
void zone_change(Vov2& d, const Grid& gr, Planes<float>& acc, bool keep_as_start) {
  const ModelGlobal& g = gr.g;
  const BasicData& b = bas();
  const CellView v = cell_view(const_cast<ModelGlobal&>(g));
  const double factor = 1.0 / d.IADPT / d.SWIDELT;
  const int nz = d.NZONES;
  const std::size_t plane = v.layer_cells();
  const auto hs = g.HEADSTEP.flat();
  for (int k = 1; k <= g.NLAY; ++k) {
    const auto bottom = v.layer_bottom(k);
    const std::size_t off = static_cast<std::size_t>(k - 1) * plane;
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        const std::size_t p = static_cast<std::size_t>(i - 1) * g.NCOL + static_cast<std::size_t>(j - 1);
        const std::size_t c = off + p;
        if (g.IBOUND[c] == 0 && vov2_at_head(v.hnew[c], b.HNOFLO)) continue;
        const float bot = bottom[p];
        const bool wet_now = vov2_holds_zones(b.DRYHEAD, v.hnew[c], bot);
        const bool wet_before = d.ISUBSTEP <= 1 ? vov2_holds_zones(b.DRYHEAD, hs[c], bot) : wet_now;
        if (!wet_now && !wet_before) continue;
        const double vol = double{g.DELR(j) * g.DELC(i) * d.SSZ[c]} * factor;
        for (int z = 1; z <= nz; ++z) {
          const float now = wet_now ? std::max(d.ZETA(c, z) - d.ZETA(c, z + 1), 0.0f) : 0.0f;
          const float before = wet_before ? std::max(d.ZETASUBOLD(c, z) - d.ZETASUBOLD(c, z + 1), 0.0f) : 0.0f;
          acc(c, z) = static_cast<float>(acc(c, z) + vol * (before - now));
        }
      }
  }
  // The surfaces as the start of the next sub-step.
  if (keep_as_start)
    for (int n = 1; n <= nz; ++n) {
      const auto z = d.ZETA.plane(n);
      std::copy(z.begin(), z.end(), d.ZETASUBOLD.plane(n).begin());
    }
}

void diagnostic_records(Vov2& d, const ModelGlobal& g, int kstp, int kper, const char* text) {
  if (bas().HDDNOUTFLAG <= 0 || d.ISWIZT >= 0) return;
  for (int n = 2; n <= d.NZONES; ++n) {
    const int srf = n - 1;
    std::string label = text;
    label += (srf < 10 ? " " : "") + std::to_string(srf);
    UBUDSV(kstp, kper, label, std::abs(d.ISWIZT), d.ZETA.plane(n), g.NCOL, g.NROW, g.NLAY, g.LISTUNIT);
  }
}

// Carries `vol` of the zone below surface `n` (`up`) or above it into cell
// `x`, across a face of a cell filled by that zone: the surface moves from
// the cell's bottom (top) into the cell, no farther than its other side.
// Across a layer boundary (`onward`) what the cell cannot hold went on with
// the water into the next layer's cell, and on; where there is no further
// active wet cell, the rest is water of the one zone that the cells around
// took as the other's (they have no equation for this surface here), which
// the last cell books as turned from the one into the other, as the clamp
// books its excess.
void carry_into(Vov2& d, const Grid& gr, std::size_t x, int n, bool up, double vol, bool onward) {
  const ModelGlobal& g = gr.g;
  const int nz = d.NZONES;
  const std::size_t plane = static_cast<std::size_t>(g.NCOL) * static_cast<std::size_t>(g.NROW);
  const int j = static_cast<int>(x % static_cast<std::size_t>(g.NCOL)) + 1;
  const int i = static_cast<int>((x % plane) / static_cast<std::size_t>(g.NCOL)) + 1;
  int k = static_cast<int>(x / plane) + 1;
  const double area = double{g.DELC(i)} * g.DELR(j);
  for (;;) {
    const double per = area * d.SSZ[x];
    const float top = d.ZETA(x, 1), bot = d.ZETA(x, nz + 1);
    if (up) {
      const double start = std::max(d.ZETA(x, n), bot);
      const double z = std::min<double>(start + vol / per, top);
      d.ZETA(x, n) = static_cast<float>(z);
      vol -= (z - start) * per;
    } else {
      const double start = std::min(d.ZETA(x, n), top);
      const double z = std::max<double>(start - vol / per, bot);
      d.ZETA(x, n) = static_cast<float>(z);
      vol -= (start - z) * per;
    }
    if (!(vol > 0.0)) return;
    const int next = up ? k - 1 : k + 1;
    if (onward && next >= 1 && next <= g.NLAY) {
      const std::size_t y = up ? x - plane : x + plane;
      if (g.IBOUND[y] != 0 && gr.wet(j, i, next)) {
        x = y;
        k = next;
        continue;
      }
    }
    const double rate = vol / d.IADPT / d.SWIDELT;
    const int from = up ? n : n - 1, to = up ? n - 1 : n;
    d.ZBUDSRFC(x, from) = static_cast<float>(d.ZBUDSRFC(x, from) - rate);
    d.ZBUDSRFC(x, to) = static_cast<float>(d.ZBUDSRFC(x, to) + rate);
    return;
  }
}

void vertical_moves(Vov2& d, const Grid& gr, const std::vector<float>& qlow) {
  const ModelGlobal& g = gr.g;
  const std::size_t plane = static_cast<std::size_t>(g.NCOL) * static_cast<std::size_t>(g.NROW);
  for (int k = 2; k <= g.NLAY; ++k)
    for (int n = 2; n <= d.NZONES; ++n)
      for (int i = 1; i <= g.NROW; ++i)
        for (int j = 1; j <= g.NCOL; ++j) {
          const std::size_t c = gr.s.at(j, i, k), a = c - plane;
          if (d.IZETAPOS(c, n) != 1 || d.IZETAPOS(a, n) != 2) continue;
          if (g.IBOUND[c] == 0 || !gr.wet(j, i, k)) continue;
          double q = 0.0;
          if (g.IBOUND[a] != 0 && gr.wet(j, i, k - 1))
            q = g.CONDLAY[a] * (g.HNEW[c] - g.HNEW[a]) - qlow[a];
          // The water that crossed: the zone below the surface rises into
          // the cell above, or the one above it sinks into this cell.
          if (q > 0.0)
            carry_into(d, gr, a, n, true, d.SWIDELT * q, true);
          else if (q < 0.0)
            carry_into(d, gr, c, n, false, -d.SWIDELT * q, true);
        }
}

// A cell filled by the zone below a surface (the surface on its top) beside
// one filled by the zone above it (on its bottom), in a layer: neither has
// an equation for the surface, and what flows across their face moves it,
// as across a layer boundary: the water of the one cell's zone enters the
// other and its surface moves into that cell from the side the zone fills.
void locked_faces(Vov2& d, const Grid& gr, const Vov2Faces& faces) {
  const ModelGlobal& g = gr.g;
  const std::size_t row = static_cast<std::size_t>(g.NCOL);
  for (int k = 1; k <= g.NLAY; ++k)
    for (int n = 2; n <= d.NZONES; ++n)
      for (int i = 1; i <= g.NROW; ++i)
        for (int j = 1; j <= g.NCOL; ++j) {
          const std::size_t c = gr.s.at(j, i, k);
          const int own = d.IZETAPOS(c, n);
          if ((own != 1 && own != 2) || g.IBOUND[c] <= 0 || !gr.wet(j, i, k)) continue;
          // The faces toward the next column and the next row, each once.
          const auto face = [&](std::size_t e, int je, int ie, double q) {
            const int code = d.IZETAPOS(e, n);
            if (code + own != 3 || g.IBOUND[e] <= 0 || !gr.wet(je, ie, k)) return;
            // q: the flow from c to e.  The water crossing is the zone that
            // fills the cell it leaves.
            const std::size_t to = q > 0.0 ? e : c;
            const int from_code = q > 0.0 ? own : code;
            if (q != 0.0) carry_into(d, gr, to, n, from_code == 1, d.SWIDELT * std::fabs(q), false);
          };
          if (j < g.NCOL) face(c + 1, j + 1, i, g.CONDROW[c] * (g.HNEW[c] - g.HNEW[c + 1]) + faces.rf[c]);
          if (i < g.NROW) face(c + row, j, i + 1, g.CONDCOL[c] * (g.HNEW[c] - g.HNEW[c + row]) + faces.ff[c]);
        }
}

// The neighbours of a move: (neighbour, opposite) pairs in the order left,
// right, back, front, with the widths along the move.
template <class F>
void for_move_neighbours(const ModelGlobal& g, int j, int i, std::size_t c, F&& f) {
  const std::size_t row = static_cast<std::size_t>(g.NCOL);
  if (j > 1 && j < g.NCOL) {
    f(c - 1, c + 1, g.DELR(j), g.DELR(j - 1), g.DELR(j + 1));
    f(c + 1, c - 1, g.DELR(j), g.DELR(j + 1), g.DELR(j - 1));
  }
  if (i > 1 && i < g.NROW) {
    f(c - row, c + row, g.DELC(i), g.DELC(i - 1), g.DELC(i + 1));
    f(c + row, c - row, g.DELC(i), g.DELC(i + 1), g.DELC(i - 1));
  }
}

void horizontal_moves(Vov2& d, const Grid& gr) {
  const ModelGlobal& g = gr.g;
  const int nz = d.NZONES;
  for (int k = 1; k <= g.NLAY; ++k)
    for (int n = 2; n <= nz; ++n)
      for (int i = 1; i <= g.NROW; ++i)
        for (int j = 1; j <= g.NCOL; ++j) {
          const std::size_t c = gr.s.at(j, i, k);
          if (d.IZETAPOS(c, n) != 0 || g.IBOUND[c] == 0) continue;
          // Only a neighbour whose surface lies on its top or bottom moves
          // anything: most cells have none.
          const std::size_t row = static_cast<std::size_t>(g.NCOL);
          const auto edge = [&](std::size_t e) { return d.IZETAPOS(e, n) == 1 || d.IZETAPOS(e, n) == 2; };
          const bool cols = j > 1 && j < g.NCOL && (edge(c - 1) || edge(c + 1));
          const bool rows = i > 1 && i < g.NROW && (edge(c - row) || edge(c + row));
          if ((!cols && !rows) || !gr.wet(j, i, k)) continue;
          const float q0 = d.ZETA(c, n), b0 = d.ZETA(c, nz + 1), r0 = q0 - b0;
          for_move_neighbours(g, j, i, c, [&](std::size_t e, std::size_t o, float wc, float we, float wo) {
            const int code = d.IZETAPOS(e, n);
            if (code != 1 && code != 2) return;
            const float w = wc * d.SSZ[c], wn = we * d.SSZ[e], sum = w + wn;
            assert(sum > 0.0f);
            const float dist = (code == 1 ? d.TIPSLOPE : d.TOESLOPE) * 0.5f * (wc + we);
            // The tests take the cell's surface as it was at the start of
            // the visit; each move takes its own volume from the cell, and
            // a neighbour that another cell has moved already moves on from
            // where that left it, so two moves out of one cell (or into one
            // neighbour) in a pass both count.
            if (code == 1 && d.ZETA(e, 1) - q0 > dist) {
              d.ZETA(c, n) += d.ALPHA * dist * wn / sum;
              d.ZETA(e, n) = std::min(d.ZETA(e, n), d.ZETA(e, 1)) - d.ALPHA * dist * w / sum;
            } else if (code == 2 && q0 - d.ZETA(e, nz + 1) > dist) {
              d.ZETA(c, n) -= d.ALPHA * dist * wn / sum;
              d.ZETA(e, n) = std::max(d.ZETA(e, n), d.ZETA(e, nz + 1)) + d.ALPHA * dist * w / sum;
            } else if (r0 < d.BETA * d.ALPHA * dist * w / sum && d.IZETAPOS(o, n) == 0) {
              // A zone thinner than a share of the move goes to the cell
              // on the other side: what of it the cell holds now, which a
              // move out of it in the other direction may have changed.
              const float r = d.ZETA(c, n) - b0;
              const float wopp = wo * d.SSZ[o];
              assert(wopp > 0.0f);
              d.ZETA(o, n) += w * r / wopp;
              d.ZETA(c, n) = b0;
            }
          });
        }
}

// A sweep of the clamp over the cells: in the order of their indices
// (`ascending`) or the reverse; `last`, the last one allowed; `again`, set
// where a cell it has passed was given more than it holds.
struct ClampSweep {
  bool ascending = true, last = false, again = false;
  bool passed(std::size_t e, std::size_t c) const { return ascending ? e < c : e > c; }
};

// Hands `vol` of the zone below surface `s` (`lower`) or above it, which
// active cell c held beyond its top (bottom) after the solve, on to the
// neighbours that its water flowed into: their equations (or, where they
// have none, their fixed zones) took what crossed as the other zone's water.
// A neighbour of the layer whose surface lies inside it, and the cell above
// (below) whose surface does, each take a share in proportion to the
// outflow into them; the cell above (below) that the other zone fills takes
// its share from its bottom (top) in, and what it cannot hold goes on with
// the water into the next layer, as the carries across layer boundaries go.
// A neighbour of the layer takes its whole share, beyond its own top
// (bottom) where it has no room for it, and its own clamp passes on what it
// cannot hold: later in this sweep where the sweep has not yet passed it, in
// the next sweep where it has; in the last sweep a neighbour already passed
// takes only what it has room for.  What is left is returned.
double pass_on(Vov2& d, const Grid& gr, const Vov2Faces& faces, std::size_t c, int s, bool lower, double vol,
               ClampSweep& sweep) {
  const ModelGlobal& g = gr.g;
  const int nz = d.NZONES;
  const std::size_t row = static_cast<std::size_t>(g.NCOL);
  const std::size_t plane = row * static_cast<std::size_t>(g.NROW);
  const auto [j, i, k] = gr.s.place(c);
  struct Out {
    std::size_t e;
    int je, ie;
    double q;
    bool carry;  // the neighbour across the layer boundary that the other zone fills
  } out[6];
  int n = 0;
  double total = 0.0;
  const auto add = [&](std::size_t e, int je, int ie, int ke, double q, bool vertical) {
    if (!(q > 0.0) || g.IBOUND[e] <= 0 || !gr.wet(je, ie, ke)) return;
    const int code = d.IZETAPOS(e, s);
    const bool carry = vertical && code == (lower ? 2 : 1);
    if (code != 0 && !carry) return;
    out[n++] = {e, je, ie, q, carry};
    total += q;
  };
  if (!gr.wet(j, i, k)) return vol;
  if (j > 1) add(c - 1, j - 1, i, k, -(g.CONDROW[c - 1] * (g.HNEW[c - 1] - g.HNEW[c]) + faces.rf[c - 1]), false);
  if (j < g.NCOL) add(c + 1, j + 1, i, k, g.CONDROW[c] * (g.HNEW[c] - g.HNEW[c + 1]) + faces.rf[c], false);
  if (i > 1) add(c - row, j, i - 1, k, -(g.CONDCOL[c - row] * (g.HNEW[c - row] - g.HNEW[c]) + faces.ff[c - row]), false);
  if (i < g.NROW) add(c + row, j, i + 1, k, g.CONDCOL[c] * (g.HNEW[c] - g.HNEW[c + row]) + faces.ff[c], false);
  // Up (the lower zone's excess, which rose with the water) or down.
  if (lower && k > 1)
    add(c - plane, j, i, k - 1, g.CONDLAY[c - plane] * (g.HNEW[c] - g.HNEW[c - plane]) - faces.lf[c - plane], true);
  if (!lower && k < g.NLAY)
    add(c + plane, j, i, k + 1, g.CONDLAY[c] * (g.HNEW[c] - g.HNEW[c + plane]) + faces.lf[c], true);
  if (!(total > 0.0)) return vol;
  double left = vol;
  for (int m = 0; m < n; ++m) {
    const Out& o = out[m];
    if (o.carry) {
      carry_into(d, gr, o.e, s, lower, vol * o.q / total, true);
      left -= vol * o.q / total;
      continue;
    }
    const double per = double{g.DELR(o.je)} * g.DELC(o.ie) * d.SSZ[o.e];
    float& z = d.ZETA(o.e, s);
    const double room = lower ? d.ZETA(o.e, 1) - z : z - d.ZETA(o.e, nz + 1);
    const double share = vol * o.q / total, held = std::max(room, 0.0) * per;
    double put = share;
    if (share > held) {
      // (A neighbour that holds no zones has no clamp to pass it on.)
      const bool passed = sweep.passed(o.e, c);
      if ((passed && sweep.last) || !vov2_holds_zones(bas().DRYHEAD, g.HNEW[o.e], gr.bot(o.je, o.ie, k)))
        put = held;
      else if (passed)
        sweep.again = true;
    }
    z = static_cast<float>(lower ? z + put / per : z - put / per);
    left -= put;
  }
  return left;
}

// Every surface of a cell that is not inactive stays between its top and
// bottom (one on the top or bottom before the solve as well, which a move
// of this step may have carried out of the cell); then surfaces closer than
// 0.001 (or in the wrong order) take their mean, from the top down, and a
// group of such surfaces the mean of the group.
//
// A surface that the solve carried past the top or the bottom of a cell
// stands for more water of the zone on one side of it than the cell holds,
// and for water of the zone on the other side that the cell did not hold
// and yet gave up across its faces (a cell beside a coast cell full of salt
// gives the whole flow of that face from below its surface, more salt than
// it has once the well's fresh water has flushed it).  The clamp keeps the
// cell's water and turns that excess of the one zone into the other: what
// left the cell as the other zone was water of this one.  In a
// specified-head cell the cell's boundary, which gives and takes whatever
// holds its head, makes that exchange: ZBUDSRFD receives, at the rates
// ZONECHG books, what the clamp takes from a zone (positive) and gives to
// the other (negative).  In an active cell that water went on with the
// flow: the neighbours that the cell's water flowed into, where the surface
// lies inside them (or, across the layer boundary, where the other zone
// fills them), took it as the other zone's water, and each takes its share
// of the excess in proportion to its inflow from the cell (pass_on); a
// neighbour that cannot hold its share passes the rest on in its turn, with
// its own outflow (with sub-steps, whose face flows are the step's average,
// the cell beside a tip fills before the last sub-step and the rest of the
// tip's water crosses it and the cells beyond, which may be full already).
// What no neighbour takes is water turned from one zone into the other,
// which ZBUDSRFC books as the mixing of vertical flow is booked: out of the
// zone that had the excess, into the other.
//
// The clamp sweeps the cells in the order of their indices, then, where it
// gave a cell it had passed more than the cell holds, the cells still beyond
// their top or bottom in the reverse order, and so on, at most kClampSweeps
// sweeps (an excess going on against the order of a sweep needs one more).
constexpr int kClampSweeps = 20;

void clamp_and_merge(Vov2& d, const Grid& gr, const Vov2Faces& faces) {
  const ModelGlobal& g = gr.g;
  const int nz = d.NZONES;
  const std::size_t ncells = gr.s.at(g.NCOL, g.NROW, g.NLAY) + 1;
  const double factor = 1.0 / d.IADPT / d.SWIDELT;
  const float dry = bas().DRYHEAD;
  // Whether a surface of cell c lies beyond its top or bottom.
  const auto outside = [&](std::size_t c) {
    for (int s = 2; s <= nz; ++s)
      if (d.IZETAPOS(c, s) != 3 && (d.ZETA(c, s) > d.ZETA(c, 1) || d.ZETA(c, s) < d.ZETA(c, nz + 1))) return true;
    return false;
  };
  const auto clamp_cell = [&](std::size_t c, ClampSweep& sweep) {
    if (g.IBOUND[c] != 0) {
      const auto [j, i, k] = gr.s.place(c);
      if (vov2_holds_zones(dry, g.HNEW[c], gr.bot(j, i, k))) {
        const double vol = double{g.DELR(j) * g.DELC(i) * d.SSZ[c]} * factor;
        Planes<float>& book = g.IBOUND[c] < 0 ? d.ZBUDSRFD : d.ZBUDSRFC;
        const double sign = g.IBOUND[c] < 0 ? 1.0 : -1.0;
        for (int s = 2; s <= nz; ++s) {
          if (d.IZETAPOS(c, s) == 3) continue;
          const float z = d.ZETA(c, s), top = d.ZETA(c, 1), bot = d.ZETA(c, nz + 1);
          // Above the top: the zone below the surface held the excess; below
          // the bottom, the zone above it.  Each surface books its whole
          // excess beyond the cell: where two surfaces lie past the top, the
          // lower one's excess turns the zone below it into the zone between
          // them, and the upper one's turns that zone on into the one above.
          int from = 0;
          double excess = 0.0;
          if (z > top) {
            from = s;
            excess = vol * (z - top);
          } else if (z < bot) {
            from = s - 1;
            excess = vol * (bot - z);
          }
          if (from == 0) continue;
          if (g.IBOUND[c] > 0) excess = pass_on(d, gr, faces, c, s, from == s, excess / factor, sweep) * factor;
          if (!(excess > 0.0)) continue;
          const int to = from == s ? s - 1 : s;
          book(c, from) = static_cast<float>(book(c, from) + sign * excess);
          book(c, to) = static_cast<float>(book(c, to) - sign * excess);
        }
      }
    }
    for (int s = 2; s <= nz; ++s)
      if (d.IZETAPOS(c, s) != 3) d.ZETA(c, s) = std::min(d.ZETA(c, 1), std::max(d.ZETA(c, nz + 1), d.ZETA(c, s)));
    for (int p = 1; p <= d.NSRF - 1; ++p) {
      // Surface p is level p + 1.
      float& a = d.ZETA(c, p + 1);
      float& b = d.ZETA(c, p + 2);
      if (a - b < 0.001f) a = b = 0.5f * (a + b);
      for (int u = p - 1; u >= 1; --u) {
        if (!(d.ZETA(c, u + 1) - d.ZETA(c, p + 2) < 0.001f)) continue;
        float sum = 0.0f;
        for (int v = u; v <= p + 1; ++v) sum += d.ZETA(c, v + 1);
        const float mean = sum / static_cast<float>(p + 2 - u);
        for (int v = u; v <= p + 1; ++v) d.ZETA(c, v + 1) = mean;
      }
    }
  };
  ClampSweep sweep;
  for (std::size_t c = 0; c < ncells; ++c) clamp_cell(c, sweep);
  for (int n = 2; sweep.again && n <= kClampSweeps; ++n) {
    sweep = {n % 2 == 1, n == kClampSweeps, false};
    for (std::size_t m = 0; m < ncells; ++m) {
      const std::size_t c = sweep.ascending ? m : ncells - 1 - m;
      if (g.IBOUND[c] != 0 && outside(c)) clamp_cell(c, sweep);
    }
  }
}

// A surface on a cell's bottom beside one on the neighbour's top (or the
// reverse) would never move again: both take a share of a move.
void anti_lock(Vov2& d, const Grid& gr) {
  const ModelGlobal& g = gr.g;
  for (int k = 1; k <= g.NLAY; ++k)
    for (int n = 2; n <= d.NZONES; ++n)
      for (int i = 1; i <= g.NROW; ++i)
        for (int j = 1; j <= g.NCOL; ++j) {
          const std::size_t c = gr.s.at(j, i, k);
          const int own = d.IZETAPOS(c, n);
          if ((own != 1 && own != 2) || g.IBOUND[c] == 0) continue;
          for_move_neighbours(g, j, i, c, [&](std::size_t e, std::size_t, float wc, float we, float) {
            if (g.IBOUND[e] == 0) return;
            const int code = d.IZETAPOS(e, n);
            const float w = wc * d.SSZ[c], wn = we * d.SSZ[e], sum = w + wn;
            const float dist = (d.TOESLOPE + d.TIPSLOPE) * 0.25f * (wc + we);
            const float mc = d.ALPHA * dist * wn / sum, mn = d.ALPHA * dist * w / sum;
            // Each move takes its own volume from the cell.  A pair that an
            // earlier move of the step has already freed (its surfaces moved
            // across, so the move would carry them out of their cells) is
            // not locked.
            const int nz = d.NZONES;
            if (code == 1 && own == 2) {
              if (d.ZETA(c, n) + mc > d.ZETA(c, 1) || d.ZETA(e, n) - mn < d.ZETA(e, nz + 1)) return;
              d.ZETA(c, n) += mc;
              d.ZETA(e, n) -= mn;
            } else if (code == 2 && own == 1) {
              if (d.ZETA(c, n) - mc < d.ZETA(c, nz + 1) || d.ZETA(e, n) + mn > d.ZETA(e, 1)) return;
              d.ZETA(c, n) -= mc;
              d.ZETA(e, n) += mn;
            }
          });
        }
}

}  // namespace

void SGWF2VOV2TIPTOE(int KSTP, int KPER) {
  Vov2& d = vov2();
  const ModelGlobal& g = gbl();
  const Grid gr{g, g.shape()};
  // The vertical flows with the density terms of the zeta solve's.
  const std::vector<float>& qlow = vov2_head_faces(d).lf;
  zone_mixing(d, gr, qlow);
  zone_change(d, gr, d.ZBUDSRFA, false);
  vertical_moves(d, gr, qlow);
  locked_faces(d, gr, vov2_head_faces(d));
  diagnostic_records(d, g, KSTP, KPER, "  TLAYZETASRF ");
  horizontal_moves(d, gr);
  diagnostic_records(d, g, KSTP, KPER, "  TPTOZETASRF ");
  clamp_and_merge(d, gr, vov2_head_faces(d));
  anti_lock(d, gr);
  diagnostic_records(d, g, KSTP, KPER, "TPTOANTILOCKZ ");
  zone_change(d, gr, d.ZBUDSRFB, true);
}

}  // namespace pel
