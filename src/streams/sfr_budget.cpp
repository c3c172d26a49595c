// Streamflow-routing budget: after each solved step the network is routed
// once more with the final heads and the stages the last formulate left.
// The leakage enters the volumetric budget as "  STREAM LEAKAGE" and the
// cell-by-cell records; the per-reach stream listing goes to the listing
// file or the stream-listing file; "STREAMFLOW OUT  " records carry each
// reach's outflow.  Stream-gage lines are the gage package's (a hook here).
#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>

#include "basic/bas.h"
#include "basic/budget.h"
#include "basic/global.h"
#include "streams/gage.h"
#include "streams/sfr.h"
#include "streams/sfr_detail.h"
#include "streams/sfr_route.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "util/units.h"

namespace pel {
namespace {

using namespace sfrroute;

constexpr double kZero = 1.0e-30;
constexpr std::string_view kLeakText = "  STREAM LEAKAGE";
constexpr std::string_view kFlowText = "STREAMFLOW OUT  ";

// What the budget pass needs of a reach's method.
struct ReachId {
  int seg = 0, reach = 0, icalc = 0;
};

// The stream listing's layouts: plain, with the flow to the water table and
// the change in unsaturated storage, and with the aquifer head as well.
enum class Layout { Plain, Unsat, UnsatHead };

// The stream listing's header.
void listing_header(Unit& out, int kstp, int kper, Layout layout) {
  out.write_line(" ");
  out.write_line("");
  out.write_line("");
  fput(out, "1X,\"STREAM LISTING  \",\"   PERIOD \",I6,\"   STEP \",I8", kper, kstp);
  out.write_line("");
  if (layout != Layout::Plain) {
    const bool head = layout == Layout::UnsatHead;
    out.write_line(std::string(" LAYER ROW COL. STREAM  RCH.   FLOW INTO   ") +
                   " STREAM     FLOW OUT OF   OVRLND.    DIRECT     " + "STREAM      STREAM      STREAM     STREAM  " +
                   (head ? "STREAMBED   FLOW TO   CHNG. UNSAT.   GW " : "STREAMBED   FLOW TO   CHNG. UNSAT. "));
    out.write_line(std::string(16, ' ') + "SEG.NO.  NO.   STRM. RCH.    LOSS       " +
                   "STRM. RCH.   RUNOFF     PRECIP       ET         " + "HEAD        DEPTH      WIDTH  CONDCTNC.   " +
                   (head ? "WAT. TAB.   STORAGE     HEAD" : "WAT. TAB."));
    out.write_line("");
    return;
  }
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
  const bool unsat = s.SFRUNSATFLG == 1;
  if (unsat)
    for (int x = 4; x <= 10; ++x) s.SFRUZBUD(x) = 0.0f;
  const Layout file_layout = !unsat ? Layout::Plain : stream_file == &listing ? Layout::Unsat : Layout::UnsatHead;
  const Layout list_layout = unsat ? Layout::Unsat : Layout::Plain;
  const bool steady = g.SSFLAG(kper) != 0;
  bool any_unsat = false;
  const int naux = leak.aux_count(1);
  if (leak.mode == CbcMode::Compact) cbc_begin_list(leak, kLeakText, naux, {"IFACE"}, s.NSTRM);
  // The cell array is gathered only for a step that writes it whole, or
  // when the zone beneath the streams books its recharge through it.
  const bool full = leak.mode == CbcMode::Full || unsat;
  if (full) std::fill(v.buff.begin(), v.buff.end(), 0.0f);
  if (lak > 0)
    for (int seg = 1; seg <= s.NSS; ++seg) s.SEGQTOLAKE(seg) = 0.0f;

  // Routing sub-steps: several only with transient routing in a transient
  // period; each reach's leakage is booked once, at the last, as the
  // average over them.
  const bool routed_step = s.SFRROUTEFLG > 0 && g.SSFLAG(kper) == 0;
  const int nsub_step = routed_step ? std::max(s.SFRNSUBSTEP, 1) : 1;
  const float dt = routed_step ? bd.DELT / static_cast<float>(nsub_step) : bd.DELT;
  const bool first_step_of_run = std::abs(static_cast<double>(bd.TOTIM) - bd.DELT) < 1.0e-10;

  const std::vector<Method>* kept = kept_methods(s, kper, kstp);
  Method taken;
  // The pass over the reaches, one body for each combination of transient
  // routing and a zone beneath the streambeds, so that a network without
  // them runs a loop that holds none of their tests.
  auto pass = [&](auto routing_case, auto unsat_case) {
    constexpr bool routing = decltype(routing_case)::value, zones = decltype(unsat_case)::value;
    const int nsub = routing ? nsub_step : 1;
    for (int sub = 1; sub <= nsub; ++sub) {
    const bool last_sub = sub == nsub;
    for (int l = 1; l <= s.NSTRM; ++l) {
      if (l + kFetchAhead <= s.NSTRM) prefetch_reach_cell<false>(s, g, l + kFetchAhead);
      if (sub == 1) {
        s.RCHSUMLEAK(l) = 0.0;
        s.RCHSUMRECH(l) = 0.0;
        s.SFRREACHVAL(29, l) = 0.0f;
      }
      // Segment, reach number and method from the reach and segment records;
      // the reach's whole method (80 bytes a reach to read) only where the
      // head of a segment or the routing step takes it.
      const ReachId m{s.SFRREACHIDX(4, l), s.SFRREACHIDX(5, l), s.SFRSEGCODE(1, s.SFRREACHIDX(4, l))};
      auto method = [&]() -> const Method& {
        return kept ? (*kept)[static_cast<std::size_t>(l - 1)] : (taken = method_of(s, l));
      };
      const int seg = m.seg;

      // ---- inflow
      double f = 0.0;
      if (m.reach > 1) {
        f = s.SFRREACHVAL(9, l - 1);
      } else {
        f = head_inflow(s, l, method(), lak, 0.0, true, [&](double) {
          return static_cast<double>(s.SFRSEGVAL(2, seg) > 1.0e-15f ? s.SEGLKQSPEC(seg) : s.SEGLKQCALC(seg));
        });
      }

      // ---- stage, width, conductance and head
      const ReachCell c = reach_cell(s, g, l, lak);
      const double ztop = s.SFRREACHVAL(3, l), zbot = s.SFRREACHVAL(4, l), thick = s.SFRREACHVAL(8, l);
      const double stage = m.icalc == 0 ? static_cast<double>(s.SFRREACHVAL(15, l)) : s.RCHSUBSTAGE(l, sub);
      double depth = stage - ztop;
      double width = s.RCHSUBWIDTH(l, sub);
      double cond = s.SFRREACHVAL(16, l);
      if (m.icalc == 1) {
        const double sm = SGWF2SFR7SMOOTH(depth);
        cond *= sm;
        width *= sm;
      }
      if (c.under_lake) cond = 0.0;
      double h = stage, dh = 0.0, grad = 0.0, q = 0.0, hold = stage;
      if (c.ibound >= 1) {
        h = c.h;
        hold = std::abs(s.RCHOLDHEAD(l) - bd.DRYHEAD) < 1.0e-15 ? h : s.RCHOLDHEAD(l);
        if (last_sub) s.RCHOLDHEAD(l) = h;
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
      // Beneath a reach with unsaturated flow and the water table below the
      // bed the leakage is the seepage limit of its zone.
      const int ndiv = zones ? sfr_uz_divisions(s, l) : 0;
      any_unsat = any_unsat || ndiv > 0;
      if (ndiv > 0) {
        for (int i = 1; i <= ndiv; ++i) s.UZDIVINF(i, l) = 0.0;
        if (h < zbot)
          q = sfr_uz_seep(s, l, depth, c.under_lake ? 0.0 : s.SFRREACHVAL(6, l),
                          m.icalc == 1 ? width : static_cast<double>(s.RCHSUBWPER(l, sub)), sfr_uz_area(s, l), bd.DELT);
      }
      double lk = std::min(a, q);
      double out = a - lk;
      double routed_depth = 0.0;
      if (routing) {
        const float len = s.SFRREACHVAL(1, l);
        const float qlat = static_cast<float>((u + p + r - e) / len);
        const double prev_in = first_step_of_run ? 0.0 : static_cast<double>(s.SFRREACHVAL(26, l));
        const double prev_out = first_step_of_run ? 0.0 : static_cast<double>(s.SFRREACHVAL(25, l));
        const double carry = first_step_of_run ? 0.0 : s.RCHCARRY(1, l);
        double sum = prev_in + prev_out + f + static_cast<double>(qlat) * len + std::max(carry, 0.0);
        if (lk < 0.0) sum -= lk;
        out = 0.0;
        s.RCHCARRY(1, l) = carry;
        if (static_cast<float>(sum) > 1.0e-30f) {
          Method mr = method();
          if (m.icalc == 1)
            mr.F = mr.n > 0.0f ? static_cast<float>(s.SFRMANNCONST * static_cast<float>(width) *
                                                    std::sqrt(std::max(mr.slope, 0.0f)) / mr.n)
                               : 0.0f;
          const ChanResult cr =
              ROUTE_CHAN(s, mr, ChanStep{prev_in, prev_out, f, dt, len, qlat, lk, width, l, carry, first_step_of_run});
          out = cr.qout;
          s.RCHCARRY(1, l) = cr.carry;
          lk = cr.leak;
          routed_depth = cr.depth;
          s.SFRREACHVAL(30, l) = cr.balance;
        }
        if (out < s.SFRFLOWTOL) {
          out = 0.0;
          routed_depth = 0.0;
        }
        s.SFRREACHVAL(25, l) = static_cast<float>(out);
        s.SFRREACHVAL(26, l) = static_cast<float>(f);
      } else if (g.SSFLAG(kper) != 0) {
        // A steady step hands its final flows to the routing of a transient
        // period that follows (formulate's copies are those of the iteration
        // before the last, nothing at all when one iteration converged).
        s.SFRREACHVAL(25, l) = static_cast<float>(out);
        s.SFRREACHVAL(26, l) = static_cast<float>(f);
        if (s.SFRROUTEFLG > 0) s.RCHCARRY(1, l) = 0.0;  // a steady channel carries nothing
      }
      if (g.SSFLAG(kper) != 0) {
        s.RCHSUMLEAK(l) = lk;
      } else {
        s.RCHSUMLEAK(l) += static_cast<double>(dt) * lk;
        if (last_sub) s.RCHSUMLEAK(l) /= bd.DELT;
      }
      if (ndiv > 0 && !steady) s.RCHOLDSEEP(l) = lk;
      int lastdiv = 0;
      if (ndiv > 0 && last_sub && h < zbot) {
        // The divisions take in the step's seepage; the stream loses what
        // they take, so that the zone's books balance with the stream's.
        double taken = 0.0;
        lastdiv = sfr_uz_infil(s, l, s.RCHSUMLEAK(l), a, depth, c.under_lake ? 0.0 : s.SFRREACHVAL(6, l), taken);
        if (!steady) {
          s.RCHSUMLEAK(l) = taken;
          if (nsub == 1) {
            if (!routing) out += lk - taken;
            lk = taken;
          }
        }
      }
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

      // ---- booking, once per step
      float booked = static_cast<float>(nsub == 1 ? lk : s.RCHSUMLEAK(l));
      float to_table = 0.0f, stored = 0.0f;  // the listing's flow to the water table and change in storage
      if (last_sub && ndiv > 0 && !steady) {
        // Through the zone: the aquifer receives what reached the water table.
        const std::size_t n = v.shape.at(c.j, c.i, c.k);
        const float before = v.buff[n];
        SGWF2SFR7UZBUD(s, l, h, hold, s.RCHSUMLEAK(l), lastdiv, bd.ICBCFL != 0 || bd.BUDPRTFLAG > 0, gage,
                       bd.DELT, ratin, ratout, v.buff[n]);
        booked = v.buff[n] - before;
        to_table = s.SFRREACHVAL(21, l);
        stored = s.SFRREACHVAL(22, l);
      } else if (last_sub) {
        const std::size_t n = v.shape.at(c.j, c.i, c.k);
        if (full) v.buff[n] += booked;
        if (booked >= 0.0f) {
          ratin += booked;
          s.SFRUZBUD(8) = booked;
        } else {
          ratout -= booked;
          s.SFRUZBUD(9) = -booked;
        }
        if (ndiv > 0 && h < zbot) {
          // Steady: the seepage passes the zone unchanged.
          s.SFRUZBUD(1) += bd.DELT * booked;
          s.SFRUZBUD(3) += bd.DELT * booked;
          s.SFRUZBUD(4) += booked;
          s.SFRUZBUD(6) += booked;
          s.SFRUZBUD(2) = s.SFRUZBUD(5) = 0.0f;
          to_table = booked;
        }
      }

      // ---- the reach's rows and records
      auto row = [&](Unit& o) {
        fput(o, "1X,I3,2I5,2I6,3X,1PE11.4,1X,E11.4,2X,E11.4,3(1X,E10.3),1X,E12.5,4(1X,E10.3)", c.k, c.i, c.j, seg,
             m.reach, s.SFRREACHVAL(10, l), s.SFRREACHVAL(11, l), s.SFRREACHVAL(9, l), static_cast<float>(r + u),
             static_cast<float>(p), static_cast<float>(e), s.SFRREACHVAL(15, l), static_cast<float>(depth),
             s.SFRREACHVAL(5, l), s.SFRREACHVAL(16, l), static_cast<float>(grad));
      };
      auto unsat_row = [&](Unit& o, bool head) {
        const float extra[3] = {to_table, stored, static_cast<float>(h)};
        fput(o, head ? "1X,I3,2I5,2I6,3X,1PE11.4,1X,E11.4,2X,E11.4,3(1X,E10.3),1X,E12.5,6(1X,E10.3)"
                     : "1X,I3,2I5,2I6,3X,1PE11.4,1X,E11.4,2X,E11.4,3(1X,E10.3),1X,E12.5,5(1X,E10.3)",
             c.k, c.i, c.j, seg, m.reach, s.SFRREACHVAL(10, l), s.SFRREACHVAL(11, l), s.SFRREACHVAL(9, l),
             static_cast<float>(r + u), static_cast<float>(p), static_cast<float>(e), s.SFRREACHVAL(15, l),
             static_cast<float>(depth), s.SFRREACHVAL(5, l), s.SFRREACHVAL(16, l),
             std::span<const float>(extra, head ? 3u : 2u));
      };
      auto list = [&](Unit& o, Layout layout, bool& head_done) {
        if (layout != Layout::Plain && !last_sub) return;
        if (!head_done) listing_header(o, kstp, kper, layout);
        head_done = true;
        if (layout == Layout::Plain)
          row(o);
        else
          unsat_row(o, layout == Layout::UnsatHead);
      };
      if (print && leak_listing) list(listing, list_layout, list_head);
      if (print && stream_file) list(*stream_file, file_layout, file_head);
      if (last_sub && leak.mode == CbcMode::Compact) {
        const float iface = static_cast<float>(s.SFRREACHIDX(6, l));
        cbc_list_entry(leak, c.j, c.i, c.k, booked, std::span<const float>(&iface, static_cast<std::size_t>(naux)));
      }
      if (routing) {
        s.SFRREACHVAL(15, l) = static_cast<float>(ztop + routed_depth);
        s.SFRREACHVAL(7, l) = static_cast<float>(routed_depth);
        s.SFRREACHQ(1, l) = s.SFRREACHQ(2, l) = static_cast<float>(0.5 * (out + f));
        s.SFRREACHQ(3, l) = static_cast<float>(lk);
        s.SFRREACHQ(5, l) = static_cast<float>(f);
      }
    }
    if (gage > 0) stream_gage_lines(gage, bd.TOTIM - bd.DELT + static_cast<float>(sub) * dt);
    }
  };
  if (routed_step)
    unsat ? pass(std::true_type{}, std::true_type{}) : pass(std::true_type{}, std::false_type{});
  else
    unsat ? pass(std::false_type{}, std::true_type{}) : pass(std::false_type{}, std::false_type{});

  if ((leak_listing || leak.saves()) && print) {
    listing.write_line("");
    listing.write_line("");
    listing.write_line("");
  }
  // The zone's table whenever some reach has unsaturated flow beneath it.
  if (unsat && any_unsat && bd.BUDPRTFLAG > 0) SGWF2SFR7UZBUDPRT(s, kstp, kper);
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
