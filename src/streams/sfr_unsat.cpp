// Soil properties of the unsaturated zone beneath streams, set once at
// input: the residual water content from the specific yield of the reach's
// cell, the reach values of ISFROPT 4 and 5 interpolated along their
// segments, the checks of the water contents, and the saturated vertical
// conductivity of ISFROPT 2 and 4 from the flow-property package.
#include <algorithm>
#include <cmath>
#include <string>

#include "basic/global.h"
#include "flow/bcf.h"
#include "flow/huf.h"
#include "flow/lpf.h"
#include "flow/upw.h"
#include "streams/sfr.h"
#include "streams/sfr_detail.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

// The packages are tried in the order LPF, UPW, HUF, BCF, and the first one active decides. Their
// storage arrays hold yield times cell area, so a stored 2000 in a cell of 100 by 100 gives 0.2;
// HUFSYTOP is already a yield and is not divided. False comes back with sy = 0 when the cell has
// no area or no package supplies a value.
bool sfr_cell_specific_yield(const SfrFlowPackages& f, int j, int i, int k, double& sy) {
  const ModelGlobal& g = gbl();
  const double area = static_cast<double>(g.DELR(j)) * g.DELC(i);
  sy = 0.0;
  if (!(area > 0.0)) return false;
  if (f.lpf > 0) {
    // A confined layer has no specific yield.
    const LpfData& p = lpf();
    // LAYTYP(k) is itself the slice number in SECSTOR, unlike UPW below, which stores a slice for
    // each layer k. The extent tests here and below keep an array without that slice from being
    // read.
    const int slice = p.LAYTYP(k);
    if (slice <= 0 || slice > p.SECSTOR.extent(2)) return false;
    sy = p.SECSTOR(j, i, slice) / area;
    return true;
  }
  if (f.upw > 0) {
    const UpwData& p = upw();
    if (p.SECSTOR.extent(2) < k) return false;
    sy = p.SECSTOR(j, i, k) / area;
    return true;
  }
  if (f.huf > 0 && f.bcf <= 0) {
    const HufData& h = huf();
    if (h.HUFSYTOP.extent(0) < j || h.HUFSYTOP.extent(1) < i) return false;
    sy = h.HUFSYTOP(j, i);
    return true;
  }
  if (f.bcf > 0) {
    const BcfData& b = bcf();
    // With LAYCON of 2 or more the yield sits in SECSTOR under the slice that sto_slice gives;
    // otherwise the primary storage of the layer holds it.
    if (b.LAYCON(k) >= 2) {
      const int slice = b.sto_slice(k);
      if (slice <= 0 || slice > b.SECSTOR.extent(2)) return false;
      sy = b.SECSTOR(j, i, slice) / area;
    } else {
      if (b.PRIMSTOR.extent(2) < k) return false;
      sy = b.PRIMSTOR(j, i, k) / area;
    }
    return true;
  }
  return false;
}

// Shared by the two exponent stops of sfr_unsat_segments, so that the rule reads the same with or
// without an input line to point at.
std::string sfr_exponent_rule(int seg, int reach) {
  return "the Brooks-Corey exponent of the unsaturated zone beneath stream segment " + std::to_string(seg) +
         " reach " + std::to_string(reach) +
         " must be at least 1 (below 1 the conductivity is concave in the water content, which the routing of its "
         "waves does not carry: the zone's budget would not balance)";
}

// The residual content is what is left after drainage: 0.35 saturated with a yield of 0.2 gives
// 0.15. A yield of 0 gives the saturated content itself, which sfr_unsat_segments then refuses.
// Without a yield the run goes on with 0 and a warning.
double sfr_residual_content(const SfrFlowPackages& f, int l, double thts) {
  const Sfr& s = sfr();
  const int k = s.SFRREACHIDX(1, l), i = s.SFRREACHIDX(2, l), j = s.SFRREACHIDX(3, l);
  double sy = 0.0;
  if (!sfr_cell_specific_yield(f, j, i, k, sy)) {
    fput(grid_listing(),
         "\" *** WARNING *** NO SPECIFIC YIELD FOR THE CELL OF STREAM SEGMENT\",I5,\" REACH\",I5,"
         "\" (LAYER\",I5,\" ROW\",I5,\" COLUMN\",I5,\"): RESIDUAL WATER CONTENT SET TO 0\"",
         s.SFRREACHIDX(4, l), s.SFRREACHIDX(5, l), k, i, j);
    return 0.0;
  }
  return thts - sy;
}

// Walks the segments with one running reach number l, which relies on the reaches being stored
// segment after segment in rising order. ISFROPT 4 and 5 compute the reach values here; under the
// other options the values already in the reach arrays are only checked.
void sfr_unsat_segments(Sfr& s, const SfrFlowPackages& f) {
  if (s.SFRUNSATFLG != 1) return;
  const ModelGlobal& g = gbl();
  Unit& out = grid_listing();
  const bool interpolate = s.ISFROPT == 4 || s.ISFROPT == 5;
  int l = 0;
  for (int seg = 1; seg <= s.NSS; ++seg) {
    const int nreach = s.SFRSEGCODE(4, seg);
    const int icalc = s.SFRSEGCODE(1, seg);
    if (icalc != 1 && icalc != 2) {
      // The skipped segment's reaches must still be counted, or the segments after it would be
      // given the wrong reaches.
      l += nreach;
      continue;
    }
    const double len = s.SFRSEGVAL(1, seg);
    auto grad = [&](int up, int down) {
      return len > 0.0 ? (static_cast<double>(s.SFRSEGVAL(up, seg)) - s.SFRSEGVAL(down, seg)) / len : 0.0;
    };
    // Upstream values lie in SFRSEGVAL 18 to 21 and downstream ones in 22 to 25. A gradient is
    // upstream minus downstream per length, hence the subtraction in the loop below; a segment
    // without length has gradient 0.
    const double gths = grad(18, 22), gthi = grad(19, 23), geps = grad(20, 24), gvk = grad(21, 25);
    double along = 0.0;
    for (int r = 1; r <= nreach; ++r) {
      ++l;
      if (l > s.NSTRM) return;
      const double rl = s.SFRREACHVAL(1, l);
      // A reach takes the value at its midpoint. In a segment of length 100 with two reaches of
      // 50, contents of 0.30 upstream and 0.40 downstream give a gradient of -0.001, so the
      // midpoints at 25 and 75 get 0.325 and 0.375.
      const double m = along + 0.5 * rl;
      along += rl;
      if (interpolate) {
        s.RCHTHTS(l) = s.SFRSEGVAL(18, seg) - m * gths;
        s.RCHTHTI(l) = s.SFRSEGVAL(19, seg) - m * gthi;
        s.RCHEPS(l) = s.SFRSEGVAL(20, seg) - m * geps;
        // Under ISFROPT 4 the conductivity comes from SGWF2SFR7UZVK instead.
        if (s.ISFROPT == 5) s.RCHUZVK(l) = static_cast<float>(s.SFRSEGVAL(21, seg) - m * gvk);
        // Needs RCHTHTS(l) from just above. When TRANSFLAG is not 1 the residual content is 0.
        s.RCHTHTR(l) = g.TRANSFLAG == 1 ? sfr_residual_content(f, l, s.RCHTHTS(l)) : 0.0;
      }
      const std::string where = fstr("\" (STREAM SEGMENT\",I5,\" REACH\",I5,\")\"", seg, r);
      if (s.RCHTHTR(l) >= s.RCHTHTS(l))
        stop_with_text(out, " RESIDUAL WATER CONTENT IS EQUAL OR GREATER THAN SATURATED WATER CONTENT. CHECK INPUT "
                            "DATA FOR SPECIFIC YIELD AND SATURATED WATER CONTENT\n" +
                                fstr("1X,A,2(1X,1PE12.5)", "RESIDUAL AND SATURATED:", s.RCHTHTR(l), s.RCHTHTS(l)) +
                                where);
      if (s.RCHTHTI(l) > s.RCHTHTS(l))
        stop_with_text(out, " INITIAL WATER CONTENT IS GREATER THAN SATURATED WATER CONTENT. CHECK INPUT DATA\n" +
                                fstr("1X,A,2(1X,1PE12.5)", "INITIAL AND SATURATED:", s.RCHTHTI(l), s.RCHTHTS(l)) +
                                where);
      // The exponent divides in the water content of a flux: a value not
      // above 0 would carry infinities into the waves.
      if (!(s.RCHEPS(l) > 0.0))
        stop_with_text(out, fstr("1X,A,1PE12.5", "BROOKS-COREY EXPONENT BENEATH A STREAM MUST BE GREATER THAN 0, GOT",
                                 s.RCHEPS(l)) +
                                where);
      // (a model of steady periods only passes the seepage through the
      // zone unrouted, whatever the exponent; the zone is routed only under
      // ICALC 1 and 2 segments)
      if (g.TRANSFLAG != 0 && s.RCHEPS(l) < kSfrLeastExponent) {
        // The list of input places may be shorter than the reaches. With a place the message
        // points at the input line; without one the stop goes to the listing.
        if (static_cast<std::size_t>(l) <= s.RCHPLACE.size())
          stop_input(s.RCHPLACE[static_cast<std::size_t>(l - 1)], sfr_exponent_rule(seg, r), value_text(s.RCHEPS(l)));
        stop_with_text(out, " " + sfr_exponent_rule(seg, r) + fstr("\", GOT\",1PE12.5", s.RCHEPS(l)) + "\n");
      }
      if (s.RCHTHTR(l) > s.RCHTHTI(l)) {
        fput(out,
             "\" INITIAL WATER CONTENT IS LESS THAN RESIDUAL WATER CONTENT FOR STREAM SEGMENT: \",I5,\" REACH: \",I5,"
             "\" INITIAL WATER CONTENT RESET TO RESIDUAL OF \",E12.5",
             seg, r, s.RCHTHTR(l));
        // The later storage thi - thr must not be negative. The new value still lies below
        // saturation, because the residual content has passed that check above.
        s.RCHTHTI(l) = s.RCHTHTR(l);
      }
    }
  }
}

// Sets RCHUZVK from the cell that holds the reach, for ISFROPT 2 and 4. A cell with IBOUND below 1
// is passed over and keeps its earlier value. Under LPF a reach in a layer with LAYTHKVAR below 1
// stops the run.
void SGWF2SFR7UZVK(Sfr& s, const SfrFlowPackages& f) {
  if (s.SFRUNSATFLG != 1 || (s.ISFROPT != 2 && s.ISFROPT != 4)) return;
  const ModelGlobal& g = gbl();
  Unit& out = grid_listing();
  if (f.lpf <= 0 && f.upw <= 0 && f.huf <= 0) {
    out.write_line(" *** WARNING *** NO FLOW-PROPERTY PACKAGE GIVES THE VERTICAL HYDRAULIC CONDUCTIVITY BENEATH "
                   "STREAMS (ISFROPT 2 OR 4): IT IS SET TO 0");
    return;
  }
  if (f.lpf <= 0 && f.upw <= 0)
    out.write_line(" VERTICAL HYDRAULIC CONDUCTIVITY BENEATH STREAMS IS THE HUF2 VERTICAL CONDUCTIVITY OF EACH "
                   "REACH'S CELL");
  for (int l = 1; l <= s.NSTRM; ++l) {
    const int k = s.SFRREACHIDX(1, l), i = s.SFRREACHIDX(2, l), j = s.SFRREACHIDX(3, l);
    if (g.IBOUND(j, i, k) < 1) continue;
    auto from_layer = [&](const Array<int>& layvka, const Array<float>& hk, const Array<float>& vka) {
      // LAYVKA 0 means that VKA is the vertical conductivity itself; otherwise it is the ratio of
      // horizontal to vertical, so HK = 50 with a ratio of 10 gives 5. A ratio not above 0 cannot
      // be divided by and gives 0 with a warning.
      if (layvka(k) == 0) return static_cast<double>(vka(j, i, k));
      if (vka(j, i, k) > 0.0f) return static_cast<double>(hk(j, i, k)) / vka(j, i, k);
      fput(out,
           "\" *** WARNING *** VKA (THE HORIZONTAL-TO-VERTICAL RATIO) IS NOT GREATER THAN 0 IN LAYER\",I5,\" ROW\",I5,"
           "\" COLUMN\",I5,\" BENEATH STREAM SEGMENT\",I5,\" REACH\",I5,\": VERTICAL HYDRAULIC CONDUCTIVITY SET TO "
           "0\"",
           k, i, j, s.SFRREACHIDX(4, l), s.SFRREACHIDX(5, l));
      return 0.0;
    };
    if (f.lpf > 0) {
      const LpfData& p = lpf();
      s.RCHUZVK(l) = static_cast<float>(from_layer(p.LAYVKA, p.HK, p.VKA));
      if (g.LAYTHKVAR(k) < 1)
        stop_with_text(out, fstr("1X,A,A", "PROGRAM TERMINATED-LAYTYP MUST BE GREATER",
                                 " THAN ZERO WHEN ISFROPT IS 2 OR 4.") +
                                fstr("1X,A,I5,A,I5,A,I5", "STREAM SEGMENT", s.SFRREACHIDX(4, l), " REACH",
                                     s.SFRREACHIDX(5, l), " IS IN LAYER", k));
    } else if (f.upw > 0) {
      const UpwData& p = upw();
      s.RCHUZVK(l) = static_cast<float>(from_layer(p.LAYVKA, p.HK, p.VKA));
    } else {
      // The cell's own vertical conductivity from the units inside it,
      // whatever their flags (HUFVK holds resistances between cell centres,
      // not a conductivity).
      const HufData& h = huf();
      if (h.HUFCELLVK.extent(0) >= j && h.HUFCELLVK.extent(1) >= i && h.HUFCELLVK.extent(2) >= k)
        s.RCHUZVK(l) = h.HUFCELLVK(j, i, k);
    }
  }
}

}  // namespace pel

namespace pel {
namespace {

// Whether neighbouring points i-1 and i of a section are one point.
bool same_point(const float* x, const float* z, int i) {
  return std::abs(static_cast<double>(z[i - 1]) - z[i]) < 1.0e-30 &&
         std::abs(static_cast<double>(x[i]) - x[i - 1]) < 1.0e-30;
}

// Wetted perimeter of an eight-point section below level `level` (two
// identical neighbouring points add nothing).
float wetted_perimeter(const float* x, const float* z, double level) {
  float p = 0.0f;
  for (int i = 1; i < 8; ++i) {
    const double xl = x[i - 1], zl = z[i - 1], xr = x[i], zr = z[i];
    // A side with both ends at or above the level is dry, which includes a flat side lying exactly
    // at the level.
    if (!(level > zl || level > zr)) continue;
    if (same_point(x, z, i)) continue;
    if (std::abs(zl - zr) < 1.0e-30) {
      // A level segment below the level is wetted over its length.
      p += static_cast<float>(std::abs(xr - xl));
      continue;
    }
    if (zl < level && zr < level) {
      p += static_cast<float>(std::hypot(xr - xl, zr - zl));
      continue;
    }
    // A vertical side is given slope 10, since its own slope would divide by zero.
    const double slope = std::abs(xr - xl) < 1.0e-30 ? 10.0 : (zr - zl) / (xr - xl);
    // Wets the side from its low end up to where the level cuts it. For a side from (0, 2) to (4,
    // 0) and level 1, the slope is -0.5, xc = 2 and xlow = 4, so the length is hypot(2, 1) =
    // 2.236.
    const double xc = xl + (level - zl) / slope;
    const double xlow = zl < zr ? xl : xr;
    p += static_cast<float>(std::hypot(xc - xlow, level - std::min(zl, zr)));
  }
  return p;
}

}  // namespace

// Cuts the height of the section into n equal slices and gives each division the wetted perimeter
// that its slice adds. Perimeters of 12, 14 and 16 at three rising levels give widths 12, 2 and 2,
// which sum to the full perimeter. The levels k h count from 0, so z is taken as height above the
// section's lowest point.
void sfr_division_widths(const float* x, const float* z, int n, int /*seg*/, double* width) {
  const float zmin = *std::min_element(z, z + 8), zmax = *std::max_element(z, z + 8);
  const float h = (zmax - zmin) / static_cast<float>(n);
  float below = 0.0f;
  for (int k = 1; k <= n; ++k) {
    const float p = wetted_perimeter(x, z, static_cast<double>(k) * h);
    width[k - 1] = k == 1 ? p : static_cast<double>(p) - below;
    below = p;
  }
}

// Runs at the start of a stress period. The heads are saved for all reaches, and the widths of
// ICALC 2 divisions are computed anew. The waves are set up only when flag is not 0: 1 in the
// first period, 2 in a transient period that follows a steady one. In other periods they carry on
// unchanged.
void sfr_unsat_period(Sfr& s, int kper) {
  const ModelGlobal& g = gbl();
  const bool unsat = s.SFRUNSATFLG == 1;
  const int flag = !unsat ? 0 : kper == 1 ? 1 : (g.SSFLAG(kper) == 0 && g.SSFLAG(kper - 1) != 0 ? 2 : 0);
  const int per = unsat ? s.SFRNUZWAVE / std::max(s.SFRNUZDIV, 1) : 1;
  struct {
    int seg = 0, reach = 0, reaches = 0;  // the first reach met, and how many
  } identical;
  for (int r = 1; r <= s.NSTRM; ++r) {
    const int k0 = s.SFRREACHIDX(1, r), i = s.SFRREACHIDX(2, r), j = s.SFRREACHIDX(3, r);
    s.RCHOLDHEAD(r) = g.HNEW(j, i, k0);
    if (!unsat) continue;
    const int seg = s.SFRREACHIDX(4, r);
    const int icalc = s.SFRSEGCODE(1, seg);
    if (icalc == 2) {
      const float* x = &s.SFRXSECPTS(1, seg);
      const float* z = &s.SFRXSECPTS(9, seg);
      sfr_division_widths(x, z, s.SFRNUZDIV, seg, &s.UZDIVWPER(1, r));
      // identical neighbouring points below the section's top, which every
      // level above them meets: one warning for the period
      const float zmax = *std::max_element(z, z + 8);
      for (int p = 1; p < 8; ++p)
        if (same_point(x, z, p) && z[p] < zmax) {
          // The first reach met replaces the whole record and so sets the count to 1; later
          // reaches only raise the count.
          if (identical.reaches++ == 0) identical = {seg, r, 1};
          break;
        }
    }
    if (flag == 0) continue;

    // The water table: the first layer from the reach's down whose head
    // lies above its bottom.
    int l = k0;
    // Fallback when no layer qualifies: the water table is put at the bottom of the lowest layer,
    // and l stays the reach's own layer.
    double wt = g.BOTELEV(j, i, g.LAYBOTIDX(g.NLAY));
    if (g.IBOUND(j, i, k0) > 0) {
      for (int k = k0; k <= g.NLAY; ++k)
        if (g.HNEW(j, i, k) > g.BOTELEV(j, i, g.LAYBOTIDX(k))) {
          l = k;
          wt = g.HNEW(j, i, k);
          break;
        }
    }
    const double depth = static_cast<double>(s.SFRREACHVAL(4, r)) - wt;
    const double thr = s.RCHTHTR(r), ths = s.RCHTHTS(r), thi = s.RCHTHTI(r), eps = s.RCHEPS(r);
    const double kv = s.RCHUZVK(r);
    if (g.IBOUND(j, i, l) < 1) {
      s.UZDEPTH(1, r) = s.UZFLUX(1, r) = s.UZSPEED(1, r) = 0.0;
      s.UZTHETA(1, r) = thr;
      s.UZSTORVOL(1, r) = s.UZDIVINFOLD(1, r) = 0.0;
      continue;
    }
    if (icalc != 1 && icalc != 2) continue;
    const int ncol = icalc == 1 ? 1 : s.SFRNUZDIV;
    if (icalc == 1) s.UZDIVWPER(1, r) = s.SFRREACHVAL(5, r);
    if (icalc == 2)
      for (int w = 1; w <= s.SFRNUZWAVE; ++w) s.UZTHETA(w, r) = thr;
    // The slots of an ICALC 2 reach were cleared just above, before this loop; cleared afterwards,
    // they would wipe the first wave that the loop writes for a division.
    const double len = s.SFRREACHVAL(1, r);
    for (int u = 1; u <= ncol; ++u) {
      // The first slot of division u: with 10 slots to a division, division 3 starts at slot 21.
      const int w = 1 + (u - 1) * per;
      // The water table stands at or above the bottom of the streambed, so there is no unsaturated
      // zone to fill.
      if (depth <= 0.0) {
        s.UZDEPTH(w, r) = s.UZFLUX(w, r) = s.UZSPEED(w, r) = 0.0;
        s.UZTHETA(w, r) = thr;
        if (icalc == 1) s.UZSTORVOL(u, r) = 0.0;
        continue;
      }
      s.UZDEPTH(w, r) = depth;
      s.UZSPEED(w, r) = 0.0;
      s.UZNWAVE(u, r) = 1;
      const double area = s.UZDIVWPER(u, r);
      if (flag == 2) {
        const double q = s.UZDIVINF(u, r);
        if (q > 0.0 && kv > 0.0) {
          // Turns the infiltration left from the steady period into the content that carries it.
          // With thr = 0.1, ths = 0.3, eps = 4 and q / kv = 0.0625, the root is 0.5 and th = 0.2.
          // A depth of 10, length 100 and width 5 then store 10 x 100 x 0.1 x 5 = 500.
          const double th = thr + (ths - thr) * std::pow(q / kv, 1.0 / eps);
          s.UZFLUX(w, r) = q;
          s.UZTHETA(w, r) = th;
          double v = depth * len * static_cast<float>(th - thr) * area;
          if (icalc == 1 && v < 1.0e-15) v = 0.0;
          s.UZSTORVOL(u, r) = v;
          s.UZDIVINFOLD(u, r) = q;
        } else {
          s.UZFLUX(w, r) = 0.0;
          s.UZTHETA(w, r) = thr;
          s.UZSTORVOL(u, r) = s.UZDIVINFOLD(u, r) = 0.0;
        }
      } else if (g.SSFLAG(kper) != 0) {
        // A steady first period starts with a drained zone that holds no water above the residual
        // content.
        s.UZTHETA(w, r) = thr;
        s.UZSTORVOL(u, r) = 0.0;
        s.UZFLUX(w, r) = 0.0;
        if (icalc == 2) s.UZDIVINFOLD(u, r) = 0.0;
      } else {
        // A transient first period starts from the initial content, and its flux is the inverse of
        // the relation above: with the same soil, thi = 0.2 gives 0.5^4 = 0.0625 of kv.
        // Differences below 1e-15 count as no water, which also avoids dividing by a zero range.
        s.UZTHETA(w, r) = thi;
        double t = static_cast<float>(thi - thr);
        if (t < 1.0e-15) t = 0.0;
        s.UZSTORVOL(u, r) = area * len * depth * t;
        const double dth = static_cast<float>(ths - thr);
        s.UZFLUX(w, r) = dth < 1.0e-15 || t < 1.0e-15 ? 0.0 : kv * std::pow(static_cast<float>(t / dth), eps);
      }
    }
    if (icalc == 1)
      for (int w = 2; w <= s.SFRNUZWAVE; ++w) s.UZTHETA(w, r) = thr;
    s.UZDIVINFOLD(1, r) = s.UZFLUX(1, r);
  }
  if (identical.reaches > 0) {
    const auto at = static_cast<std::size_t>(identical.reach - 1);
    const InputPlace where = at < s.RCHPLACE.size() ? s.RCHPLACE[at] : InputPlace{};
    warn_input(grid_listing(), where,
               "two cross-section points are identical, check input: the eight-point section of segment " +
                   std::to_string(identical.seg) + ", met in " + std::to_string(identical.reaches) +
                   (identical.reaches == 1 ? " reach" : " reaches") +
                   " (the first on this line), adds nothing between them to the widths beneath the stream");
  }
}

}  // namespace pel
