// Multi-node wells whose nodes do not share one row and column: the bore
// is a polyline through a point in each node's cell, split at the cell
// faces into a piece arriving and a piece leaving each cell (with closed
// casing between cells that do not touch).  A vertical piece takes the
// loss-model conductance of half a cell; a tilted piece combines the
// conductances per unit length along the three axes by its direction.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "basic/global.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "wells/mnw2.h"
#include "wells/mnw2_detail.h"
#include "wells/mnw2_flow.h"

namespace pel {

using mnwio::put_free_line;
using namespace mnwflow;
namespace W = mnwrow;
namespace N = mnwnode;

namespace {

constexpr double kDeg = 180.0 / std::numbers::pi;

struct P3 {
  double x, y, z;
};
P3 operator-(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double norm(P3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
float dist(P3 a, P3 b) { return static_cast<float>(norm(a - b)); }

// A node's cell as a box: centre, half widths, and the bore point in it.
struct Box {
  double xc, yc, zc, hx, hy, hz;
  bool contains(P3 p) const {
    const double tx = 1e-6 * std::max(1.0, hx), ty = 1e-6 * std::max(1.0, hy), tz = 1e-6 * std::max(1.0, hz);
    return std::abs(p.x - xc) <= hx + tx && std::abs(p.y - yc) <= hy + ty && std::abs(p.z - zc) <= hz + tz;
  }
};

// Where the line from `from` toward `to` leaves box `b` (whose point is
// `from`): the faces toward `to` tried along x, y, then z, each point
// rounded to single precision; none when no face passes the bounds test.
std::optional<P3> leave(const Box& b, P3 from, P3 to) {
  const P3 d = to - from;
  const double comp[3] = {d.x, d.y, d.z};
  const double centre[3] = {b.xc, b.yc, b.zc}, half[3] = {b.hx, b.hy, b.hz};
  const double start[3] = {from.x, from.y, from.z};
  for (int a = 0; a < 3; ++a) {
    if (comp[a] == 0.0) continue;
    const double face = centre[a] + (comp[a] > 0.0 ? half[a] : -half[a]);
    const double t = (face - start[a]) / comp[a];
    if (!(t >= 0.0)) continue;
    P3 p{static_cast<float>(from.x + t * d.x), static_cast<float>(from.y + t * d.y),
         static_cast<float>(from.z + t * d.z)};
    if (b.contains(p)) return p;
  }
  return std::nullopt;
}

double thiem_radius(double k1, double k2, double w1, double w2) {
  const double a = std::pow(k2 / k1, 0.25), c = std::pow(k1 / k2, 0.25);
  return 0.28 * std::sqrt((w1 * a) * (w1 * a) + (w2 * c) * (w2 * c)) / (a + c);
}

}  // namespace

double SGWF2MNW27SLANTRO(double LEN, double MAPANG, double TILT, MnwLoss LOSS, double TX, double TY, double DX,
                         double DY, double RW, double RSKIN, double KSKIN, double& B, double C, double P, double THICK,
                         double Q, const std::string& NAME, double KZ) {
  const double tilt = TILT > 90.0 ? 180.0 - TILT : TILT;
  const double kx = TX / THICK, ky = TY / THICK;
  if (RW < 1e-25 || TX < 1e-25 || TY < 1e-25) return std::sqrt(TX * TY);
  if (LOSS == MnwLoss::None) return 1000.0 * std::sqrt(kx * ky);
  const double twopi = 2.0 * std::numbers::pi;
  // Without vertical conductivity the flow to a piece along x or y has no
  // radius and no conductance: those two stay 0.
  const bool vertical_k = KZ > 0.0;
  const double roz = thiem_radius(kx, ky, DX, DY);
  const double roy = vertical_k ? thiem_radius(kx, KZ, DX, THICK) : 0.0;
  const double rox = vertical_k ? thiem_radius(ky, KZ, DY, THICK) : 0.0;
  if (roz / RW < 1.0 || (vertical_k && (roy / RW < 1.0 || rox / RW < 1.0))) {
    put_free_line(grid_listing(), {"     Ro_x/Rw =  ", rox / RW, "     Ro_y/Rw =  ", roy / RW, "     Ro_z/Rw =  ",
                                   roz / RW, "***WARNING*** At least one value of Ro/Rw < 1, CWC set = 0.0 for well ",
                                   NAME});
    return 0.0;
  }
  const double tz = std::sqrt(kx * ky) * THICK;
  const double ty = vertical_k ? std::sqrt(kx * KZ) * DY : 0.0;
  const double tx = vertical_k ? std::sqrt(ky * KZ) * DX : 0.0;
  double bx = 0.0, by = 0.0, bz = 0.0, nl = 0.0;
  if (LOSS == MnwLoss::Skin && KSKIN > 0.0 && RW > 0.0) {
    const double ts = KSKIN * LEN, s = std::log(RSKIN / RW);
    bz = (tz / ts - 1.0) * s / (twopi * tz);
    if (vertical_k) {
      by = (ty / ts - 1.0) * s / (twopi * ty);
      bx = (tx / ts - 1.0) * s / (twopi * tx);
    }
  } else if (LOSS == MnwLoss::General) {
    nl = C == 0.0 ? 0.0 : C * std::pow(std::abs(Q), P - 1.0);
    B = B / (twopi * tz);
  }
  auto per_length = [&](double ro, double t, double bd, double w) {
    return t > 0.0 ? 1.0 / (std::log(ro / RW) / (twopi * t) + bd + nl) / w : 0.0;
  };
  const double cz = per_length(roz, tz, bz, THICK), cy = per_length(roy, ty, by, DY), cx = per_length(rox, tx, bx, DX);
  const double phi = MAPANG / kDeg, theta = tilt / kDeg;
  const double s2t = std::sin(theta) * std::sin(theta), c2t = std::cos(theta) * std::cos(theta);
  const double c2p = std::cos(phi) * std::cos(phi), s2p = std::sin(phi) * std::sin(phi);
  const double d = (c2p * cy + s2p * cx) * cz * s2t + cx * cy * c2t;
  if (d == 0.0) {
    Unit& out = grid_listing();
    mnwio::stop(out,
                mnwio::free_line({"***ERROR*** MNW2 slanted well error"}) + "\n" +
                    mnwio::free_line({"MNW2 well", NAME,
                                      ": a tilted piece has no conductance across its direction (vertical "
                                      "conductivity 0, or no transmissivity); length",
                                      LEN, "tilt", TILT, "map angle", MAPANG}),
                {}, "MNW2 -- slanted well");
  }
  return LEN * cx * cy * cz / d;
}

void SGWF2MNW27SLANT(int GRIDNUM, MnwLoss LOSS, int FIRST, int LAST, int WELL, int KSTP, int KPER, bool PRINT,
                     int IUPW) {
  SGWF2MNW27SETPTR(GRIDNUM);
  MNW2DATA& m = mnw2();
  const ModelGlobal& g = gbl();
  Unit& out = grid_listing();
  const std::size_t cap = static_cast<std::size_t>(m.MNWNODEMAX) + 1;
  if (m.slant_vert1.size() < cap) {
    m.slant_vert1.resize(cap);
    m.slant_vert2.resize(cap);
    m.slant_zin.resize(cap);
    m.slant_zout.resize(cap);
  }
  for (int n = FIRST; n <= LAST; ++n) {
    m.slant_vert1[n] = m.slant_vert2[n] = 0;
    m.slant_zin[n] = m.slant_zout[n] = 0.0f;
  }
  const std::string& name = m.WELLID[static_cast<std::size_t>(WELL)];
  auto nd = [&](int r, int n) -> double& { return m.MNW2NODETAB(r, n); };

  // Centre x of a column and y of a row.
  auto xcen = [&](int c) {
    double x = 0.0;
    for (int j = 1; j < c; ++j) x += g.DELR(j);
    return x + g.DELR(c) / 2.0;
  };
  auto ycen = [&](int r) {
    double y = 0.0;
    for (int i = 1; i < r; ++i) y += g.DELC(i);
    return y + g.DELC(r) / 2.0;
  };
  auto box = [&](int n, const CellGeom& c) {
    const double hfull = (g.BOTELEV(c.C, c.R, g.LAYBOTIDX(c.L) - 1) - g.BOTELEV(c.C, c.R, g.LAYBOTIDX(c.L))) / 2.0;
    return Box{xcen(c.C), ycen(c.R), nd(N::kZ, n), g.DELR(c.C) / 2.0, g.DELC(c.R) / 2.0, hfull};
  };
  // Node point elevations: recomputed in the first step of the run, set in
  // the first step of a later period where not stored yet, else as stored.
  // A node whose elevation was never stored (its well first active after
  // the first step of a period) takes its cell centre.
  for (int n = FIRST; n < LAST; ++n) {
    const CellGeom a = geometry(m, n), b = geometry(m, n + 1);
    const bool store_now = (KSTP == 1 && KPER == 1) || (KSTP == 1 && nd(N::kZ, n + 1) == 0.0);
    if (store_now) {
      nd(N::kZ, n) = (a.top + a.bot) / 2.0;
      nd(N::kZ, n + 1) = (b.top + b.bot) / 2.0;
    } else {
      if (nd(N::kZ, n) == 0.0) nd(N::kZ, n) = (a.top + a.bot) / 2.0;
      if (nd(N::kZ, n + 1) == 0.0) nd(N::kZ, n + 1) = (b.top + b.bot) / 2.0;
    }
  }

  auto piece = [&](int n, const CellGeom& c, double len, bool vertical, int dirnode) {
    if (!(len > 0.0)) return 0.0;
    double bl = nd(N::kB, n);
    if (vertical) {
      double skin = -999.0;
      return SGWF2MNW27THIEM(LOSS, nd(N::kTx, n), nd(N::kTy, n), g.DELR(c.C), g.DELC(c.R), nd(N::kRw, n),
                             nd(N::kRskin, n), nd(N::kKskin, n), bl, nd(N::kC, n), nd(N::kP, n), c.top - c.bot,
                             nd(N::kQ, n), name, skin, c.C, c.R, c.L, IUPW);
    }
    return SGWF2MNW27SLANTRO(len, nd(N::kMapAng, dirnode), nd(N::kTilt, dirnode), LOSS, nd(N::kTx, n), nd(N::kTy, n),
                             g.DELR(c.C), g.DELC(c.R), nd(N::kRw, n), nd(N::kRskin, n), nd(N::kKskin, n), bl,
                             nd(N::kC, n), nd(N::kP, n), c.top - c.bot, nd(N::kQ, n), name, nd(N::kKz, n));
  };
  auto print_node = [&](int n, const CellGeom& c) {
    if (!PRINT) return;
    const double zin = m.slant_vert1[n] ? c.top : m.slant_zin[n], zout = m.slant_vert2[n] ? c.bot : m.slant_zout[n];
    fput(out, "A15,I3,1P,6G12.5,A9", name.substr(0, 15), n - FIRST + 1, nd(N::kCwc, n), c.top, c.bot, zin, zout, 1.0,
         std::string(9, ' '));
  };

  for (int n = FIRST; n < LAST; ++n) {
    const CellGeom a = geometry(m, n), b = geometry(m, n + 1);
    const P3 pa{xcen(a.C), ycen(a.R), nd(N::kZ, n)}, pb{xcen(b.C), ycen(b.R), nd(N::kZ, n + 1)};
    if (n == FIRST) {
      nd(N::kSeg1Len, n) = a.top > pa.z ? a.top - pa.z : 0.0;
      m.slant_vert1[n] = 1;
    }
    if (a.R == b.R && a.C == b.C) {
      nd(N::kSeg2Len, n) = pa.z > a.top ? a.top - a.bot : pa.z - a.bot;
      nd(N::kSeg1Len, n + 1) = b.top - pb.z;
      nd(N::kCasing, n) = a.bot != b.top ? a.bot - b.top : 0.0;
      m.slant_vert2[n] = 1;
      m.slant_vert1[n + 1] = 1;
      nd(N::kTilt, n) = 0.0;
      nd(N::kMapAng, n) = 0.0;
    } else {
      const P3 d = pa - pb;
      const double hl = std::sqrt(d.x * d.x + d.y * d.y), l = norm(d);
      if (pa.z == pb.z) {
        nd(N::kTilt, n) = 90.0;
      } else if (pb.z < pa.z) {
        nd(N::kTilt, n) = std::acos(d.z / l) * kDeg;
      } else {
        nd(N::kTilt, n) = 90.0 + std::asin(-d.z / l) * kDeg;
        put_free_line(out, {"Note: z2>z1 & distal part of well is shallower."});
      }
      const double alpha = hl > 0.0 ? std::asin(std::abs(d.y) / hl) * kDeg : 0.0;
      const bool north = pb.y < pa.y, east = pb.x > pa.x, west = pb.x < pa.x;
      nd(N::kMapAng, n) = north && east ? alpha : north ? 180.0 - alpha : west ? 180.0 + alpha : 360.0 - alpha;
      // start where the line meets the head of a convertible cell below the point
      P3 start = pa;
      if (g.LAYTHKVAR(a.L) != 0 && a.h < pa.z && pa.z != pb.z) {
        const double t = std::clamp((pa.z - a.h) / (pa.z - pb.z), 0.0, 1.0);
        start = {pa.x + t * (pb.x - pa.x), pa.y + t * (pb.y - pa.y), pa.z + t * (pb.z - pa.z)};
      }
      const Box ba = box(n, a), bb = box(n + 1, b);
      if (const std::optional<P3> e = leave(ba, pa, pb)) {
        nd(N::kSeg2Len, n) = dist(*e, start);
        m.slant_zout[n] = static_cast<float>(e->z);
        m.slant_zin[n + 1] = static_cast<float>(e->z);
        if (bb.contains(*e)) {
          nd(N::kSeg1Len, n + 1) = dist(pb, *e);
          nd(N::kCasing, n) = 0.0;
        } else if (const std::optional<P3> f = leave(bb, pb, pa)) {
          nd(N::kSeg1Len, n + 1) = dist(pb, *f);
          nd(N::kCasing, n) = dist(*f, *e);
        }
      }
    }
    // conductances of node n: its arriving piece lies on the segment from
    // the node before it, its leaving piece on the segment to the next
    const int prev = n == FIRST ? n : n - 1;
    nd(N::kSeg1Cwc, n) = piece(n, a, nd(N::kSeg1Len, n), m.slant_vert1[n] != 0, prev);
    nd(N::kSeg2Cwc, n) = piece(n, a, nd(N::kSeg2Len, n), m.slant_vert2[n] != 0, n);
    nd(N::kCwc, n) = nd(N::kSeg1Cwc, n) + nd(N::kSeg2Cwc, n);
    print_node(n, a);
    if (n + 1 == LAST) {
      nd(N::kSeg1Cwc, n + 1) = piece(n + 1, b, nd(N::kSeg1Len, n + 1), m.slant_vert1[n + 1] != 0, n);
      nd(N::kSeg2Len, n + 1) = nd(N::kSeg1Len, n + 1);
      nd(N::kSeg2Cwc, n + 1) = nd(N::kSeg1Cwc, n + 1);
      nd(N::kCwc, n + 1) = 2.0 * nd(N::kSeg1Cwc, n + 1);
      m.slant_vert2[n + 1] = m.slant_vert1[n + 1];
      if (!m.slant_vert1[n + 1]) {
        const P3 pbb{xcen(b.C), ycen(b.R), nd(N::kZ, n + 1)};
        const P3 beyond{2.0 * pbb.x - xcen(a.C), 2.0 * pbb.y - ycen(a.R), 2.0 * pbb.z - nd(N::kZ, n)};
        if (const std::optional<P3> e = leave(box(n + 1, b), pbb, beyond)) m.slant_zout[n + 1] = static_cast<float>(e->z);
      }
      print_node(n + 1, b);
    }
  }

  if (!PRINT) return;
  out.write_line("");
  put_free_line(out, {"MNW2 Nonvertical Well:   Segment Information for Well ", name});
  put_free_line(out, {"Node   L   R   C   Segment    Length     DEG.TILT   MAP-ANGLE   CWC-segment"});
  for (int n = FIRST; n <= LAST; ++n) {
    const int L = static_cast<int>(nd(N::kLay, n)), R = static_cast<int>(nd(N::kRow, n)),
              C = static_cast<int>(nd(N::kCol, n));
    const int before = n == FIRST ? 0 : n - 1, own = n == LAST ? n - 1 : n;
    fput(out, "4I4,I8,1P,G16.6,1P,3G12.5", n, L, R, C, 1, nd(N::kSeg1Len, n), before ? nd(N::kTilt, before) : 0.0,
         before ? nd(N::kMapAng, before) : 0.0, nd(N::kSeg1Cwc, n));
    fput(out, "4I4,I8,1P,G16.6,1P,3G12.5", n, L, R, C, 2, nd(N::kSeg2Len, n), nd(N::kTilt, own), nd(N::kMapAng, own),
         nd(N::kSeg2Cwc, n));
    if (nd(N::kCasing, n) > 0.0) fput(out, "A,1P,G16.6", "   Closed casing length = ", nd(N::kCasing, n));
  }
  out.write_line("");
  if (WELL < m.MNWACTIVE) table_header(out, true);
}

}  // namespace pel
