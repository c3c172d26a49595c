// Soil properties of the unsaturated zone beneath streams, set once at
// input: the residual water content from the specific yield of the reach's
// cell, the reach values of ISFROPT 4 and 5 interpolated along their
// segments, the checks of the water contents, and the saturated vertical
// conductivity of ISFROPT 2 and 4 from the flow-property package.
#include <algorithm>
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

namespace pel {

bool sfr_cell_specific_yield(const SfrFlowPackages& f, int j, int i, int k, double& sy) {
  const ModelGlobal& g = gbl();
  const double area = static_cast<double>(g.DELR(j)) * g.DELC(i);
  sy = 0.0;
  if (!(area > 0.0)) return false;
  if (f.lpf > 0) {
    // A confined layer has no specific yield.
    const LpfData& p = lpf();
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
      l += nreach;
      continue;
    }
    const double len = s.SFRSEGVAL(1, seg);
    auto grad = [&](int up, int down) {
      return len > 0.0 ? (static_cast<double>(s.SFRSEGVAL(up, seg)) - s.SFRSEGVAL(down, seg)) / len : 0.0;
    };
    const double gths = grad(18, 22), gthi = grad(19, 23), geps = grad(20, 24), gvk = grad(21, 25);
    double along = 0.0;
    for (int r = 1; r <= nreach; ++r) {
      ++l;
      if (l > s.NSTRM) return;
      const double rl = s.SFRREACHVAL(1, l);
      const double m = along + 0.5 * rl;
      along += rl;
      if (interpolate) {
        s.RCHTHTS(l) = s.SFRSEGVAL(18, seg) - m * gths;
        s.RCHTHTI(l) = s.SFRSEGVAL(19, seg) - m * gthi;
        s.RCHEPS(l) = s.SFRSEGVAL(20, seg) - m * geps;
        if (s.ISFROPT == 5) s.RCHUZVK(l) = static_cast<float>(s.SFRSEGVAL(21, seg) - m * gvk);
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
      if (s.RCHTHTR(l) > s.RCHTHTI(l)) {
        fput(out,
             "\" INITIAL WATER CONTENT IS LESS THAN RESIDUAL WATER CONTENT FOR STREAM SEGMENT: \",I5,\" REACH: \",I5,"
             "\" INITIAL WATER CONTENT RESET TO RESIDUAL OF \",E12.5",
             seg, r, s.RCHTHTR(l));
        s.RCHTHTI(l) = s.RCHTHTR(l);
      }
    }
  }
}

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
      // The cell's own vertical conductivity, whatever unit the cell lies in.
      const HufData& h = huf();
      if (h.HUFVK.extent(0) >= j && h.HUFVK.extent(1) >= i && h.HUFVK.extent(2) >= k)
        s.RCHUZVK(l) = h.HUFVK(j, i, k);
    }
  }
}

}  // namespace pel
