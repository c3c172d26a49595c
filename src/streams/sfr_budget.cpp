// Streamflow-routing budget: after each solved step the network is routed
// once more with the final heads and the stages the last formulate left.
// The leakage enters the volumetric budget as "  STREAM LEAKAGE" and the
// cell-by-cell records; the per-reach stream listing goes to the listing
// file or the stream-listing file; "STREAMFLOW OUT  " records carry each
// reach's outflow.  Stream-gage lines are the gage package's (a hook here).
#include <algorithm>
#include <cmath>
#include <string>

#include "basic/bas.h"
#include "basic/budget.h"
#include "basic/global.h"
#include "streams/gage.h"
#include "streams/sfr.h"
#include "streams/sfr_route.h"
#include "util/cbcout.h"
#include "util/fformat.h"
#include "util/units.h"

namespace pel {
namespace {

using namespace sfrroute;

constexpr double kZero = 1.0e-30;
constexpr std::string_view kLeakText = "  STREAM LEAKAGE";
constexpr std::string_view kFlowText = "STREAMFLOW OUT  ";

// The stream listing's header (plain layout: no unsaturated flow here).
void listing_header(Unit& out, int kstp, int kper) {
  out.write_line(" ");
  out.write_line("");
  out.write_line("");
  fput(out, "1X,\"STREAM LISTING  \",\"   PERIOD \",I6,\"   STEP \",I8", kper, kstp);
  out.write_line("");
  out.write_line(" LAYER ROW COL. STREAM  RCH.  FLOW INTO     FLOW TO   FLOW OUT OF   OVRLND.     DIRECT     "
                 "STREAM       STREAM     STREAM     STREAM   STREAMBED  STREAMBED");
  out.write_line(std::string(16, ' ') +
                 "SEG.NO.  NO.  STRM. RCH.    AQUIFER    STRM. RCH.    RUNOFF     PRECIP       ET          HEAD    "
                 "   DEPTH      WIDTH   CONDCTNC.   GRADIENT");
  out.write_line("");
}

// The stream-gage lines of a sub-step that ends at `time`; the profile flag
// is set in steps whose leakage is listed or saved.
void stream_gage_lines(int /*gage*/, float time) {
  const Sfr& s = sfr();
  const BasicData& bd = bas();
  const bool listed = s.SFRCBCUNIT == -1 && (bd.ICBCFL != 0 || bd.BUDPRTFLAG > 0);
  const bool saved = s.SFRCBCUNIT > 0 && bd.ICBCFL != 0;
  SGWF2GAGE7STREAMOUT(gbl().PKGUNIT(pkg::UZF), time, s.SFRREACHQ, listed || saved ? 1 : 0);
}

}  // namespace

void GWF2SFR7BUD(int kstp, int kper, int lak, int gage, int grid) {
  SGWF2SFR7SETPTR(grid);
  Sfr& s = sfr();
  ModelGlobal& g = gbl();
  const BasicData& bd = bas();
  const CellView v = cell_view(g);

  // ---- output modes of the step
  const bool leak_listing = s.SFRCBCUNIT == -1 && (bd.ICBCFL != 0 || bd.BUDPRTFLAG > 0);
  const CbcStep leak = cbc_save_step(s.SFRCBCUNIT > 0 ? s.SFRCBCUNIT : 0, kstp, kper, g, bd);
  const bool file_listing = s.SFROUTUNIT > 0 && bd.ICBCFL != 0;
  const CbcStep flow = cbc_save_step(s.SFROUTUNIT < 0 ? -s.SFROUTUNIT : 0, kstp, kper, g, bd);
  const bool print = s.SFRPRTRESULT < 1;
  Unit* stream_file = file_listing ? units().get(s.SFROUTUNIT) : nullptr;
  Unit& listing = grid_listing();
  bool list_head = false, file_head = false;

  double ratin = 0.0, ratout = 0.0;
  const int naux = leak.aux_count(1);
  if (leak.mode == CbcMode::Compact) cbc_begin_list(leak, kLeakText, naux, {"IFACE"}, s.NSTRM);
  std::fill(v.buff.begin(), v.buff.end(), 0.0f);
  if (lak > 0)
    for (int seg = 1; seg <= s.NSS; ++seg) s.SEGQTOLAKE(seg) = 0.0f;

  for (int l = 1; l <= s.NSTRM; ++l) {
    s.RCHSUMLEAK(l) = 0.0;
    s.RCHSUMRECH(l) = 0.0;
    s.SFRREACHVAL(29, l) = 0.0f;
    const Method m = method_of(s, l);
    const int seg = m.seg;

    // ---- inflow
    double f = 0.0;
    if (m.reach > 1) {
      f = s.SFRREACHVAL(9, l - 1);
    } else {
      f = head_inflow(s, l, m, lak, 0.0, true, [&](double) {
        return static_cast<double>(s.SFRSEGVAL(2, seg) > 1.0e-15f ? s.SEGLKQSPEC(seg) : s.SEGLKQCALC(seg));
      });
    }

    // ---- stage, width, conductance and head
    const ReachCell c = reach_cell(s, g, l, lak);
    const double ztop = s.SFRREACHVAL(3, l), zbot = s.SFRREACHVAL(4, l), thick = s.SFRREACHVAL(8, l);
    const double stage = m.icalc == 0 ? static_cast<double>(s.SFRREACHVAL(15, l)) : s.RCHSUBSTAGE(l, 1);
    double depth = stage - ztop;
    double width = s.RCHSUBWIDTH(l, 1);
    double cond = s.SFRREACHVAL(16, l);
    if (m.icalc == 1) {
      const double sm = SGWF2SFR7SMOOTH(depth);
      cond *= sm;
      width *= sm;
    }
    if (c.under_lake) cond = 0.0;
    double h = stage, dh = 0.0, grad = 0.0, q = 0.0;
    if (c.ibound >= 1) {
      h = c.h;
      s.RCHOLDHEAD(l) = h;
      dh = stage - std::max(h, zbot);
      grad = thick > 0.0 ? dh / thick : 0.0;
      q = cond * dh;
    }

    // ---- water available in the reach
    double r = s.SFRREACHVAL(12, l), u = s.SFRREACHVAL(24, l), p = s.SFRREACHVAL(14, l), e = s.SFRREACHVAL(13, l);
    if (m.icalc >= 2) {
      p *= width;
      e *= width;
    }
    double a = f + r + u + p - e;
    if (a < kZero) {
      if (m.icalc == 0) depth = 0.0;
      if (q >= 0.0) {
        q = 0.0;
        a = f + u + p;
        if (r >= kZero) {
          e = f + r + u + p > kZero ? f + r + u + p : 0.0;
        } else if (a < kZero) {
          r = 0.0;
          e = 0.0;
        } else if (-r >= a - e) {
          r = -(a - e);
        } else {
          e = std::min(e, f + r + u + p);
        }
      } else {
        const double gw = f - q;
        if (r < 0.0) {
          a = f + u + p;
          if (gw + u + p < kZero) {
            r = 0.0;
            e = 0.0;
          } else {
            const double t = gw + u + p - e;
            if (-r >= t)
              r = -t;
            else
              e = std::min(e, gw + r + u + p);
          }
        } else {
          a = f + u + p;
          const double t = gw + r + u + p;
          if (e > t)
            e = t;
          else if (t < kZero)
            e = 0.0;
        }
      }
      a = a + r - e;
    }

    // ---- leakage and outflow
    if (q >= a) {
      q = a;
      if (m.icalc == 0) depth = 0.0;
    }
    const double lk = std::min(a, q);
    const double out = a - lk;
    s.RCHSUMLEAK(l) = lk;
    s.SFRREACHVAL(9, l) = static_cast<float>(out);
    s.SFRREACHVAL(10, l) = static_cast<float>(f);
    s.SFRREACHVAL(11, l) = static_cast<float>(lk);
    s.SFRREACHVAL(17, l) = static_cast<float>(dh);
    s.SFRREACHVAL(18, l) = static_cast<float>(grad);
    s.SFRREACHVAL(19, l) = static_cast<float>(h);
    if (l == s.NSTRM) {
      s.SEGOUTQ(seg) = static_cast<float>(out);
      if (lak > 0) s.SEGQTOLAKE(seg) = s.SEGOUTQ(seg);
    }

    // ---- booking
    const float booked = static_cast<float>(lk);
    const std::size_t n = v.shape.at(c.j, c.i, c.k);
    v.buff[n] += booked;
    if (booked >= 0.0f) {
      ratin += booked;
      s.SFRUZBUD(8) = booked;
    } else {
      ratout -= booked;
      s.SFRUZBUD(9) = -booked;
    }

    // ---- the reach's rows and records
    auto row = [&](Unit& o) {
      fput(o, "1X,I3,2I5,2I6,3X,1PE11.4,1X,E11.4,2X,E11.4,3(1X,E10.3),1X,E12.5,4(1X,E10.3)", c.k, c.i, c.j, seg,
           m.reach, s.SFRREACHVAL(10, l), s.SFRREACHVAL(11, l), s.SFRREACHVAL(9, l), static_cast<float>(r + u),
           static_cast<float>(p), static_cast<float>(e), s.SFRREACHVAL(15, l), static_cast<float>(depth),
           s.SFRREACHVAL(5, l), s.SFRREACHVAL(16, l), static_cast<float>(grad));
    };
    if (print && leak_listing) {
      if (!list_head) listing_header(listing, kstp, kper);
      list_head = true;
      row(listing);
    }
    if (print && stream_file) {
      if (!file_head) listing_header(*stream_file, kstp, kper);
      file_head = true;
      row(*stream_file);
    }
    if (leak.mode == CbcMode::Compact) {
      const float iface = static_cast<float>(s.SFRREACHIDX(6, l));
      cbc_list_entry(leak, c.j, c.i, c.k, booked, std::span<const float>(&iface, static_cast<std::size_t>(naux)));
    }
  }
  if (gage > 0) stream_gage_lines(gage, bd.TOTIM);

  if ((leak_listing || leak.saves()) && print) {
    listing.write_line("");
    listing.write_line("");
    listing.write_line("");
  }
  if (leak.mode == CbcMode::Full) cbc_write_array(leak, kLeakText, v.buff);
  append_budget_row(kLeakText, static_cast<float>(ratin), static_cast<float>(ratout));

  if (flow.mode == CbcMode::Full || flow.mode == CbcMode::Compact) {
    std::fill(v.buff.begin(), v.buff.end(), 0.0f);
    if (flow.mode == CbcMode::Compact) cbc_begin_cells(flow, kFlowText, s.NSTRM);
    for (int l = 1; l <= s.NSTRM; ++l) {
      const int k = s.SFRREACHIDX(1, l), i = s.SFRREACHIDX(2, l), j = s.SFRREACHIDX(3, l);
      v.buff[v.shape.at(j, i, k)] += s.SFRREACHVAL(9, l);
      if (flow.mode == CbcMode::Compact) cbc_cell(flow, j, i, k, s.SFRREACHVAL(9, l));
    }
    if (flow.mode == CbcMode::Full) cbc_write_array(flow, kFlowText, v.buff);
  }
}

}  // namespace pel
