// Surface-water routing: what follows the routing of a solved aquifer time
// step.  GWF2SWR7BUD replays the stored sub-steps with the converged heads:
// the routing time-step summary, the step's output times, the aquifer rows
// "     SWR LEAKAGE" (reach-aquifer exchange, positive into the aquifer) and
// "        SWR GWET" (evapotranspiration of whole-cell reaches from the
// aquifer) with their cell-by-cell records, the surface-water budget of the
// reaches, the output writers, the sub-step-length and convergence-history
// files and the Froude-number summary.  GWF2SWR7TIMESUM closes the run.
//
// Data read: the sub-step records SWRSUBSTEP (ival: print flag, sub-step
// number negated when it did not converge, linear iterations, group of the
// largest residual; dval: end time, length, fraction of DELT elapsed with
// weighted heads, largest residual), the stages STGSUB and GSTGSUB, the
// reach records and their exchange records AQLAY; HNEW, HEADSTEP, IBOUND and
// the budget table of the basic model.  The surface-water budget keeps its
// cumulative volumes in SWRBUDIN(1, t) and SWRBUDOUT(1, t) and the step's
// rates in SWRBUDIN(2, t) and SWRBUDOUT(2, t).
#include "swr/swr_budget.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "basic/budget.h"
#include "basic/cbcstep.h"
#include "basic/global.h"
#include "swr/swr_detail.h"
#include "swr/swr_exchange.h"
#include "swr/swr_flow.h"
#include "swr/swr_input.h"
#include "swr/swr_output.h"
#include "swr/swr_strflow.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

using namespace swrlist;

namespace {

using swrnum::kEps;
// Both labels are padded to 16 characters, and each one is used for the cell-by-cell record, the
// rate listing and the budget row alike, so a change here reaches all three.
constexpr const char* kLeakText = "     SWR LEAKAGE";
constexpr const char* kGwetText = "        SWR GWET";
// The order of the nine terms is relied on by number elsewhere: SGWF2SWR7BUDSW fills its array T
// in this order, writes constant flow to index 7 and storage to index 8, and reads reach-aquifer
// flow as term 5 of SWRBUDIN and SWRBUDOUT.
constexpr int kTerms = 9;
constexpr std::array<const char*, kTerms> kTermLabels = {
    "   LATERAL FLOW ", "  UNSAT. RUNOFF ", "       RAINFALL ", "    EVAPORATION ", "  REACH-AQ FLOW ",
    "  EXTERNAL FLOW ", "  BOUNDARY FLOW ", "  CONSTANT FLOW ", "        STORAGE "};

using swrnum::z;

// Sub-steps are numbered from 1, as in the loops below; nothing checks k against KSWR.
const SwrSubstep& substep(const SwrState& s, int k) { return s.SWRSUBSTEP[z(k)]; }
double substep_length(const SwrState& s, int k) { return substep(s, k).dval[1]; }
// The share of sub-step k in the aquifer step: its length over DELT; a
// steady step of length 0 routes one sub-step of length 0, its whole step.
double substep_weight(const SwrState& s, int k, double delt) {
  // With DELT = 10 and a sub-step of 2.5 the share is 0.25. When DELT is 0 the sub-steps share the
  // step equally, and the max keeps the divisor at 1 or more.
  return delt > 0.0 ? substep_length(s, k) / delt : 1.0 / std::max(s.KSWR, 1);
}

// Group stages at the end of sub-step k (column 0: the start of the step).
std::span<const double> group_stages(const SwrState& s, int k) {
  // Stages lie one column after another, NRCHGRP values each: with 3 groups, k = 2 starts at
  // element 6. The result is a view into GSTGSUB, not a copy, so it must not outlive a resize of
  // that array.
  return {s.GSTGSUB.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(s.NRCHGRP),
          static_cast<std::size_t>(s.NRCHGRP)};
}

// A routing number as a 10-character text: 1PE10.3 outside [0.01, 999999]
// (0 included), else F10.3, of the single-precision value.
std::string text10(double v) {
  // The value is rounded to single precision before the test, and the lower limit is the
  // single-precision neighbour of 0.01 written out in double. An input of exactly 0.01 therefore
  // compares equal to the limit and keeps the F10.3 form.
  const float f = static_cast<float>(v);
  const double a = std::fabs(static_cast<double>(f));
  if (a > 999999.0 || a < 0.009999999776482582) return fstr_field("1P,E10.3", f);
  return fstr_field("F10.3", f);
}

// Writes items under `fmt` at most `per_line` to a statement, one
// statement per group: the tables whose lines hold a fixed number of items.
template <class Put>
void write_rows(int count, int per_line, std::string_view fmt, Put put_item) {
  // Items are numbered from 1 and a new writer is started for each group: 7 items at 3 to a line
  // give 1-3, 4-6 and 7. A count of 0 writes nothing at all.
  for (int first = 1; first <= count; first += per_line) {
    FormatWriter w(Format::get(fmt));
    for (int k = first; k < first + per_line && k <= count; ++k) put_item(w, k);
    fwrite_unit(units().listing(), w.finish());
  }
}

// A value of a budget that is not a finite number ends the run; the text
// naming it is built only then.
template <class What>
void check_finite(int kper, int kstp, double v, const What& what) {
  // Infinities and NaN both fail this test. `what` is a callable rather than a string so that the
  // usual finite case builds no text inside the budget loops.
  if (std::isfinite(v)) return;
  stop_step_result(kper, kstp, " IS NOT A FINITE NUMBER:", std::string(what()) + " IS " + value_text(v));
}
// Wraps a fixed text as the callable check_finite expects. Only the pointer is captured, so the
// text has to outlive the check, as a string literal does.
auto named(const char* text) {
  return [text] { return std::string(text); };
}

// The unit of a file the routing writes itself; the input has checked it.
Unit& own_file(int number, const char* what) {
  // The sign of a unit number may carry the file form, as IUSWRDT does in write_substep_lengths,
  // so the lookup uses its absolute value. The return below depends on swr_stop not coming back.
  Unit* u = units().get(std::abs(number));
  if (u == nullptr)
    swr_stop("SWR: the " + std::string(what) + " unit " + std::to_string(number) + " is not open in the name file");
  return *u;
}

// The layer of a reach's cell that a compact entry names when no other
// layer is known: the reach's first exchange layer, else layer 1.
int entry_layer(const SwrReach& rc, int nlay) { return rc.LAYSTR >= 1 && rc.LAYSTR <= nlay ? rc.LAYSTR : 1; }

// ---- the leakage row ---------------------------------------------------------

struct RowSums {
  // Both sums are kept as magnitudes: `out` grows by subtracting negative totals.
  double in = 0.0, out = 0.0;
};

// Replays every sub-step for each reach and keeps two tallies of the same flows. by_cell is
// indexed by the layer the flow is booked in, by_record by the layer of the exchange record. With
// records in layers 1 to 3 and layer 2 the uppermost active, records 1 and 2 both add to
// by_cell[2] but stay apart in by_record.
RowSums leakage(SwrState& s, const CbcStep& out, int naux, std::vector<double>& by_cell,
                std::vector<double>& by_record) {
  ModelGlobal& g = gbl();
  const BasicData& b = bas();
  const CellView v = cell_view(g);
  const int nlay = g.NLAY;
  const bool evaluate = s.NREACHES > 0 && !s.surface_only;
  // One compact entry per reach and exchange layer; a surface-water-only
  // run exchanges nothing and its record holds no entry.
  int entries = 0;
  // This count goes into the record's header, so the compact loop at the end of each reach must
  // write exactly as many entries. A layer range that is empty or reversed counts as 0 here and
  // gives no pass there.
  if (evaluate)
    for (const SwrReach& rc : s.REACH) entries += std::max(rc.LAYEND - rc.LAYSTR + 1, 0);
  if (out.mode == CbcMode::Compact) cbc_begin_list(out, kLeakText, naux, s.SWRAUXNAMES, entries);
  // The buffer is shared with groundwater_et, so each row clears it before adding its own rates.
  std::fill(v.buff.begin(), v.buff.end(), 0.0f);
  RowSums sums;
  if (!evaluate) return sums;
  RateListing listing(out, kLeakText, grid_listing());
  const double delt = b.DELT;
  // One extra element lets layers index the tallies directly from 1; element 0 stays unused.
  by_cell.assign(static_cast<std::size_t>(nlay) + 1, 0.0);
  by_record.assign(static_cast<std::size_t>(nlay) + 1, 0.0);
  for (int r = 1; r <= s.NREACHES; ++r) {
    SwrReach& rc = s.reach(r);
    const int i = rc.IRCHROW, j = rc.JRCHCOL;
    std::fill(by_cell.begin(), by_cell.end(), 0.0);
    std::fill(by_record.begin(), by_record.end(), 0.0);
    double total = 0.0;
    if (rc.IAQCONN > 0) {
      for (int k = 1; k <= s.KSWR; ++k) {
        s.KSWRCUR = k;
        const SwrSubstep& st = substep(s, k);
        const double w = substep_weight(s, k, delt);
        // F places the head between the start and the end of the aquifer step: with F = 0.25, a
        // starting head of 10 and a final head of 12, the sub-step sees 10.5. Without weighting F
        // is 1 and the converged head is used alone.
        const double F = s.IWGTHDS != 0 ? st.dval[2] : 1.0;
        const double stage = swr_stgsub(s, r, k);
        // This call has to come before the reads of LAYACT and AQLAY below, which are taken in the
        // state it leaves for this stage.
        SGWF2SWR7AQFLOWH(r, stage);
        // The cell of each exchange record: its own layer, or the uppermost
        // active one below it, as the exchange evaluation just found it.
        const int top = rc.LAYACT;
        // LAYACT beyond the last layer means the column has no active cell. The break leaves the
        // sub-step loop altogether, and the same test after the loop keeps the reach out of the
        // buffer and the sums.
        if (top > nlay) break;
        for (int l = std::max(rc.LAYSTR, 1); l <= std::min(rc.LAYEND, nlay); ++l) {
          if (z(l) >= rc.AQLAY.size()) break;
          const int L = std::max(l, top);
          // A record above the uppermost active layer has its flow moved down: record 1 with top =
          // 3 is booked in layer 3.
          const std::size_t n = v.shape.at(j, i, L);
          // Constant-head cells take no part in this row. SGWF2SWR7BUDSW tallies their exchange
          // separately, so that its comparison table can remove it before setting the two sides
          // against each other.
          if (v.ibound[n] < 0) continue;
          const double h = (1.0 - F) * v.headstep[n] + F * v.hnew[n];
          const std::array<double, 5>& a = rc.AQLAY[z(l)];
          // With the head below the reach bottom the flow stored in the record is taken as it
          // stands. Otherwise it is the stage less the head, times a[2]: stage 5, head 3 and a[2]
          // = 2 give 4 into the aquifer, while a head above the stage gives a negative flow, out
          // of it.
          const double q = rc.GBELEV > h ? a[4] : (stage - std::max(rc.GBELEV, h)) * a[2];
          by_cell[static_cast<std::size_t>(L)] += q * w;
          by_record[static_cast<std::size_t>(l)] += q * w;
          total += q * w;
        }
      }
      if (rc.LAYACT <= nlay) {
        // The range reaches down to LAYACT because flow may have been booked below the reach's own
        // last layer: with LAYEND = 1 and LAYACT = 3, the whole exchange sits in by_cell[3].
        for (int L = std::max(rc.LAYSTR, 1); L <= std::min(std::max(rc.LAYEND, rc.LAYACT), nlay); ++L) {
          const float q = static_cast<float>(by_cell[static_cast<std::size_t>(L)]);
          // Adding rather than assigning lets several reaches share one cell.
          v.buff[v.shape.at(j, i, L)] += q;
          if (out.lists()) listing.entry("REACH ", r, L, i, j, "   RATE", q);
        }
        // A reach is counted on one side only, by its net rate over the whole step: weighted
        // sub-step flows of +3 and -1 add 2 to the inflow and nothing to the outflow. The test is
        // made in single precision, so a negative total that rounds to zero is counted with the
        // inflow.
        if (static_cast<float>(total) >= 0.0f)
          sums.in += total;
        else
          sums.out -= total;
      }
    }
    // This block stands outside the IAQCONN test because the header counted the records of
    // unconnected reaches too; those are written with a zero rate.
    if (out.mode == CbcMode::Compact) {
      // One entry per exchange record, in the cell its flow was booked in,
      // so that the entries add up to the row.
      const std::span<const float> aux =
          naux > 0 ? std::span<const float>(&s.SWRAUXVAL(1, r), static_cast<std::size_t>(naux))
                   : std::span<const float>();
      for (int l = rc.LAYSTR; l <= rc.LAYEND; ++l) {
        // A record whose layer lies outside the grid still needs its entry, so it borrows a valid
        // layer and carries a zero rate.
        const int lay = l >= 1 && l <= nlay ? l : entry_layer(rc, nlay);
        // This must follow the same shift as the booking above, or the cells named in the list
        // would differ from those that received the flow.
        const int L = rc.LAYACT <= nlay ? std::max(lay, rc.LAYACT) : lay;
        const double q = l >= 1 && l <= nlay ? by_record[static_cast<std::size_t>(l)] : 0.0;
        cbc_list_entry(out, j, i, std::min(L, nlay), static_cast<float>(q), aux);
      }
    }
  }
  if (out.mode == CbcMode::Full) cbc_write_array(out, kLeakText, v.buff);
  return sums;
}

// ---- the evapotranspiration row ------------------------------------------------

double groundwater_et(SwrState& s, const CbcStep& out) {
  ModelGlobal& g = gbl();
  const BasicData& b = bas();
  const CellView v = cell_view(g);
  const int nlay = g.NLAY;
  const bool evaluate = s.NREACHES > 0 && !s.surface_only;
  // The header announces one entry per reach, whether or not the reach evaporates, and the loop
  // below writes one on every pass to match.
  if (out.mode == CbcMode::Compact) cbc_begin_list(out, kGwetText, 0, s.SWRAUXNAMES, evaluate ? s.NREACHES : 0);
  std::fill(v.buff.begin(), v.buff.end(), 0.0f);
  double taken = 0.0;
  if (!evaluate) return taken;
  RateListing listing(out, kGwetText, grid_listing());
  const double dry = b.DRYHEAD;
  for (int r = 1; r <= s.NREACHES; ++r) {
    const SwrReach& rc = s.reach(r);
    const int i = rc.IRCHROW, j = rc.JRCHCOL;
    double q = 0.0;
    int cell_layer = entry_layer(rc, nlay);
    // Only reaches of geometry type 5 with a non-zero rate and an extinction depth of 0 or more
    // draw on the aquifer. The others keep q = 0 and still get their compact entry.
    if (rc.IGEOTYPE == 5 && rc.QGWET != 0.0 && rc.GETEXTD >= 0.0) {
      int k = 0;
      // Finds the uppermost layer whose head is not the dry-cell marker, compared within kEps. If
      // every layer is dry, k stays 0 and nothing is taken.
      for (int l = 1; l <= nlay; ++l)
        if (std::fabs(v.hnew[v.shape.at(j, i, l)] - dry) >= kEps) {
          k = l;
          break;
        }
      // The search does not move on if the cell it finds is inactive or constant-head: such a
      // reach takes nothing in this step, even when a deeper cell is active.
      if (k > 0 && v.ibound[v.shape.at(j, i, k)] > 0) {
        const std::size_t n = v.shape.at(j, i, k);
        q = swr_gwet_flow(rc.QGWET, rc.GBELEV, rc.GETEXTD, v.hnew[n]);
        v.buff[n] += static_cast<float>(q);
        // Rates are signed positive into the aquifer, so a withdrawal has negative q and makes
        // `taken` grow. The caller books the result as an outflow.
        taken -= q;
        cell_layer = k;
        if (out.lists()) listing.entry("REACH ", r, k, i, j, "   RATE", static_cast<float>(q));
      }
    }
    if (out.mode == CbcMode::Compact) cbc_list_entry(out, j, i, cell_layer, static_cast<float>(q), {});
  }
  if (out.mode == CbcMode::Full) cbc_write_array(out, kGwetText, v.buff);
  return taken;
}

// ---- files of the sub-steps ----------------------------------------------------------

void write_substep_lengths(const SwrState& s) {
  if (s.IUSWRDT == 0 || s.KSWR < 1) return;
  Unit& u = own_file(s.IUSWRDT, "SAVE_SWRDT");
  const BasicData& b = bas();
  // The time starts from the single-precision value of the step's beginning and is then summed in
  // double precision.
  double t = static_cast<float>(b.TOTIM - b.DELT);
  for (int k = 1; k <= s.KSWR; ++k) {
    const double dt = substep_length(s, k);
    // The cap keeps the rounding of many added lengths from writing a time past the end of the
    // aquifer step.
    t = std::min(t + dt, static_cast<double>(b.TOTIM));
    // A positive unit number selects text, a negative one binary. The text form keeps the length
    // in full double precision, the binary form holds both values as 4-byte reals.
    if (s.IUSWRDT > 0) {
      fput(u, "1P,E15.7,1X,E24.16", static_cast<float>(t), dt);
    } else {
      u.write_r4(static_cast<float>(t));
      u.write_r4(static_cast<float>(dt));
    }
  }
}

void write_convergence_history(const SwrState& s, int kper, int kstp) {
  if (s.IUCONV <= 0) return;
  Unit& u = own_file(s.IUCONV, "SAVE_CONVERGENCE_HISTORY");
  // ISWRHDR stays 0 until the end of the first pass through GWF2SWR7BUD, so the heading is written
  // once, ahead of the first rows.
  if (s.ISWRHDR == 0)
    fput(u,
         "1X,\"    STRESS\",1X,\"   PELAGOR\",1X,\"      VID1\",1X,\"     START\",1X,\"       END\",1X,\"      VID1\","
         "1X,\"      VID1\",1X,\"   MAXIMUM\",1X,\"   MAXIMUM\",1X,\"      VID1\",/,1X,\"    PERIOD\",1X,"
         "\" TIME STEP\",1X,\" TIME STEP\",1X,\"      TIME\",1X,\"      TIME\",1X,\"     SWRDT\",1X,\"ITERATIONS\","
         "1X,\"RCHGRP LOC\",1X,\"  RESIDUAL\",1X,\" CONVERGED\",/,1X,109(\"-\")");
  const BasicData& b = bas();
  double t = static_cast<float>(b.TOTIM - b.DELT);
  for (int k = 1; k <= s.KSWR; ++k) {
    const SwrSubstep& st = substep(s, k);
    const double dt = st.dval[1];
    // The last column is the converged flag, read from the sign of the sub-step number. The number
    // itself is printed from k and so appears positive either way.
    fput(u, "1X,3(I10,1X),3(A10,1X),2(I10,1X),A10,1X,L10", kper, kstp, k, text10(t), text10(t + dt), text10(dt),
         st.ival[2], st.ival[3], text10(st.dval[3]), st.ival[1] > 0);
    t += dt;
  }
}

}  // namespace

// ---- shared rules ------------------------------------------------------------------

double swr_gwet_flow(double qgwet, double bottom, double extd, double h) {
  // Full rate with the head at or above the bottom, falling linearly to zero at the extinction
  // depth. For a rate of -4, bottom 10 and depth 2, a head of 9 gives -4 * (9 - 8) / 2 = -2. A
  // depth of 0 skips the sloping part, which also avoids dividing by it.
  if (h >= bottom) return qgwet;
  if (extd > 0.0 && h >= bottom - extd) return qgwet * (h - (bottom - extd)) / extd;
  return 0.0;
}

// Splits the flow of swr_gwet_flow into a pair such that flow = first * head - second. With rate
// -4, bottom 10 and depth 2 the pair is (-2, -16), and a head of 9 gives -18 + 16 = -2, as there.
// The limits of the three ranges must stay the same in both functions.
SwrCellTerm swr_gwet_terms(double qgwet, double bottom, double extd, double h) {
  if (h >= bottom) return {0.0, -qgwet};
  if (extd > 0.0 && h >= bottom - extd) return {qgwet / extd, qgwet * (bottom - extd) / extd};
  return {};
}

// Lists the end times of the sub-steps whose print flag is set, five to a line. Every sub-step
// advances the time, flagged or not.
void swr_print_times(const SwrState& s, int kper, int kstp, float start) {
  if (s.KSWR < 1) return;
  std::array<std::string, 5> f;
  f.fill(std::string(15, ' '));
  int held = 0;
  bool heading = false;
  double t = start;
  for (int k = 1; k <= s.KSWR; ++k) {
    const SwrSubstep& st = substep(s, k);
    t += st.dval[1];
    if (st.ival[0] != 0) {
      // The heading waits for the first flagged sub-step, so a step without any prints neither
      // heading nor closing rule.
      if (!heading) {
        put("1X,/,1X,79(\"-\"),/,1X,28X,\"VID1 OUTPUT PRINT TIMES\",/,1X,23X,\"STRESS PERIOD \",I4,\"   TIME STEP \",I5,"
            "/,1X,5(15(\"-\"),1X)",
            kper, kstp);
        heading = true;
      }
      f[static_cast<std::size_t>(held++)] = fstr_field("G15.5", static_cast<float>(t));
    }
    // A line goes out when five times are held or at the last sub-step. Seven flagged times give a
    // line of five and a line of two; refilling with blanks after each line keeps old times out of
    // the three unused fields.
    if (held == 5 || (k == s.KSWR && held > 0)) {
      put("5(1X,A15)", f[0], f[1], f[2], f[3], f[4]);
      f.fill(std::string(15, ' '));
      held = 0;
    }
  }
  if (heading) put("1X,79(\"-\")");
}

// ---- the routing time-step summary ------------------------------------------------

namespace {

void full_tables(SwrState& s) {
  put("1X,/,1X,\"MAXIMUM RESIDUAL FOR EACH SWR TIMESTEP\",1X,\"(NEG. ISWRDT VALUES INDICATE REL. TOLR EXCEEDED)\",/,"
      "1X,3(\"ISWRDT,ITER.,MAX.RESID., LOC.\",1X),/,1X,89(\"-\")");
  // The colon in the format ends the line once the items run out, so a last line with fewer than
  // three sub-steps shows no empty parentheses. The step summary below uses the same device.
  write_rows(s.KSWR, 3, "1X,3(:,\"(\",I5,\",\",I5,\",\",G10.3,\",\",I5,\")\")", [&](FormatWriter& w, int k) {
    const SwrSubstep& st = substep(s, k);
    w.put(FmtArg(st.ival[1]));
    w.put(FmtArg(st.ival[2]));
    w.put(FmtArg(st.dval[3]));
    w.put(FmtArg(st.ival[3]));
  });
  put("1X,89(\"-\")");
  put("1X,/,1X,\"SWR TIME STEP SUMMARY\",/,1X,5(\"ISWRDT,     SWRDT \"),/,1X,89(\"-\")");
  write_rows(s.KSWR, 5, "1X,5(:,\"(\",I5,\",\",G10.3,\")\")", [&](FormatWriter& w, int k) {
    const SwrSubstep& st = substep(s, k);
    w.put(FmtArg(st.ival[1]));
    w.put(FmtArg(st.dval[1]));
  });
  put("1X,89(\"-\")");
  // Written as a negated comparison so that a NaN tolerance also skips the exchange check.
  if (!(s.TOLA > 0.0)) return;
  // The check has to run before the loop, which reads its results from RCHQAQ.
  SGWF2SWR7QAQCHK();
  double big = 0.0;
  int where = 0;
  std::array<double, 4> sum{};
  for (int r = 1; r <= s.NREACHES; ++r) {
    const double a1 = s.RCHQAQ(1, r), a2 = s.RCHQAQ(2, r), a3 = s.RCHQAQ(3, r), a4 = s.RCHQAQ(4, r);
    sum[0] += a1;
    sum[1] += a2;
    sum[2] += a3;
    sum[3] += a4;
    // A negative start means a reach without a usable measure cannot become the largest. That
    // covers a zero mean in mode 0, and every reach in mode 1, which is judged on the totals after
    // the loop.
    double e = -1.0;
    if (s.ITOLAMODE == 0) {
      // The difference between columns 1 and 2 is set against that between columns 3 and 4,
      // relative to the mean of the last two. For 10, 4, 8 and 3 the mismatch is |10 - 4 - 8 + 3|
      // = 1, the mean 5.5 and the measure about 0.18.
      const double m = 0.5 * (a3 + a4);
      if (m != 0.0) e = std::fabs(a1 - a2 - a3 + a4) / m;
    } else if (s.ITOLAMODE == 2) {
      e = std::fabs(a1 - a2 - a3 + a4);
    }
    if (e > big) {
      big = e;
      where = r;
    }
  }
  const double T = std::fabs(sum[0] - sum[1] - sum[2] + sum[3]);
  const double A = 0.5 * (sum[2] + sum[3]);
  const double pct = A > 0.0 ? 100.0 * T / A : 0.0;
  // Mode 1 reports the ratio over all reaches, and location 0 shows that it belongs to no single
  // reach.
  if (s.ITOLAMODE == 1 && A > 0.0) {
    big = T / A;
    where = 0;
  }
  put("/,1X,\"QAQFLOW CONVERGENCE CRITERIA\",/,1X,\"MAX. REACH     \",1X,\"MAX. REACH\",1X,\"ALL REACHES    \",/,1X,"
      "\"DIFFERENCE     \",1X,\"LOCATION  \",1X,\"TOTAL DIFF.    \"");
  put("1X,42(\"-\")");
  put("1X,1P,G15.6,1X,I10,1X,1P,G15.6", big, where, T);
  put("/,1X,2X,\"PERCENT DISCREPANCY =\",1X,1P,G15.6", pct);
  put("1X,42(\"-\")");
}

// All the sub-step numbers come first and all the counts after the rule, both 14 to a line, so the
// two blocks line up: 20 sub-steps give two lines above the rule and two below it.
void iteration_table(const SwrState& s) {
  put("/,1X,/,1X,27X,\"ITERATIONS FOR EACH SWR TIMESTEP\"");
  write_rows(s.KSWR, 14, "1X,14(I5,1X)", [&](FormatWriter& w, int k) { w.put(FmtArg(k)); });
  put("1X,84(\"-\")");
  write_rows(s.KSWR, 14, "1X,14(I5,1X)", [&](FormatWriter& w, int k) { w.put(FmtArg(substep(s, k).ival[2])); });
  line("");
}

void nonconvergence_warning(const SwrState& s, int kper, int kstp) {
  if (s.ISWRCNVG > 0 || s.KSWR < 1) return;
  // t starts at 1 so that the message still refers to a real sub-step when every residual is zero.
  int n = 0, t = 1;
  double big = 0.0;
  for (int k = 1; k <= s.KSWR; ++k) {
    const SwrSubstep& st = substep(s, k);
    // The negated sub-step number marks a failure. The count covers all failures, while the
    // location reported below belongs to the largest residual in magnitude, the first one if
    // several are equal.
    if (st.ival[1] < 0) ++n;
    if (std::fabs(st.dval[3]) > big) {
      big = std::fabs(st.dval[3]);
      t = k;
    }
  }
  const SwrSubstep& st = substep(s, t);
  put("/,1X,\"WARNING:\",1X,A,1X,\"SOLVER\",/,10X,\"DID NOT CONVERGE FOR EACH\",1X,\"SURFACE WATER ROUTING TIMESTEP\",/,"
      "10X,\"TOLR EXCEEDED\",1X,I5,1X,\"TIMES IN STRESS PERIOD\",1X,I5,1X,\"AND TIME STEP\",1X,I5,/,10X,"
      "\"MAXIMUM ABSOLUTE ERROR (\",G15.7,\") IN RCHGRP\",1X,I5,/,10X,\"DURING SURFACE WATER ROUTING TIMESTEP\",1X,I5,/",
      std::string(rtrim(s.CSOLVER)), n, kper, kstp, st.dval[3], st.ival[3], std::abs(st.ival[1]));
}

}  // namespace

void SGWF2SWR7PSUM(int kper, int kstp) {
  SwrState& s = swr();
  const ModelGlobal& g = gbl();
  // p is 0 on the last step of a stress period and on multiples of IPRSWR: with IPRSWR = 5, steps
  // 5, 10 and the final one print tables. The max prevents a remainder by zero. Modes 0 and 1 fall
  // back to the warning on other steps, and mode 3 ignores p and prints only after a failure.
  const int p = kstp == g.NSTEPS(kper) ? 0 : kstp % std::max(s.IPRSWR, 1);
  switch (s.MUTSWR) {
    case 0:
      if (p == 0)
        full_tables(s);
      else
        nonconvergence_warning(s, kper, kstp);
      break;
    case 1:
      if (p == 0)
        iteration_table(s);
      else
        nonconvergence_warning(s, kper, kstp);
      break;
    case 3:
      if (s.ISWRCNVG <= 0) full_tables(s);
      break;
    default:
      nonconvergence_warning(s, kper, kstp);
      break;
  }
}

// ---- the Froude-number summary ---------------------------------------------------

void SGWF2SWR7PFRN(int kper, int kstp) {
  SwrState& s = swr();
  // Gravity converted to model units; the time factor enters squared because it is an
  // acceleration. A length factor of 1 and a time factor of 60 give 9.80665 * 3600, about 35304.
  const double g = 9.80665 * s.DLENCONV * s.TIMECONV * s.TIMECONV;
  put("/,/,29X,\"FROUDE NUMBER SUMMARY\",/,15X,\"FOR STRESS PERIOD\",I10,1X,\"TIME STEP\",I10,/,1X,\"  SWR STEP\",1X,"
      "\"    MAX FR\",1X,\"   FR RGRP\",1X,\" MAX DFRDX\",1X,\"DFRDX RGRP\",1X,\" MAX DFRDT\",1X,\"DFRDT RGRP\",/,1X,"
      "7(10(\"-\"),1X)",
      kper, kstp);
  // The work arrays are sized once for the group with the most faces and reused; each group clears
  // and uses only its first n elements.
  std::size_t faces = 0;
  for (const SwrGroup& gr : s.RCHGRP) faces = std::max(faces, gr.GFACE.size());
  std::vector<double> f0(faces), f1(faces);
  // A face with no positive depth in face[2] yields 0, which avoids a division by zero and marks
  // the face as carrying no flow for the tests below.
  auto froude = [&](const std::array<double, 4>& face) {
    return face[2] > 0.0 ? std::fabs(face[3]) / std::sqrt(g * face[2]) : 0.0;
  };
  for (int k = 1; k <= s.KSWR; ++k) {
    s.KSWRCUR = k;
    s.SWRDTD = substep_length(s, k);
    std::array<double, 3> step{};  // MAX FR, MAX DFRDX, MAX DFRDT of the sub-step
    std::array<int, 3> at{};
    // The strict comparison keeps the first group on a tie and leaves the location at 0 as long as
    // no value exceeds zero.
    auto compete = [](double v, int grp, double& best, int& where) {
      if (v > best) {
        best = v;
        where = grp;
      }
    };
    for (int G = 1; G <= s.NRCHGRP; ++G) {
      SwrGroup& gr = s.group(G);
      const std::size_t n = gr.GFACE.size();
      if (gr.GRPCONST || gr.IDWGRP == 0 || gr.NRGCONN <= 0 || n == 0) continue;
      std::fill(f0.begin(), f0.begin() + static_cast<std::ptrdiff_t>(n), 0.0);
      std::fill(f1.begin(), f1.begin() + static_cast<std::ptrdiff_t>(n), 0.0);
      // The group is evaluated twice, at the start and then at the end stages of the sub-step.
      // Both calls work through gr.GFACE, so the starting numbers must be saved in f0 before the
      // second call.
      if (!gr.GRPINACT) SGWF2SWR7GRPQCONN(s, gr, group_stages(s, k - 1));
      for (std::size_t c = 0; c < n; ++c) f0[c] = froude(gr.GFACE[c]);
      if (!gr.GRPINACT) SGWF2SWR7GRPQCONN(s, gr, group_stages(s, k));
      double up = 0.0, down = 0.0;
      for (std::size_t c = 0; c < n; ++c) {
        const bool open = c < gr.IRGCONNIN.size() && gr.IRGCONNIN[c] > 0;
        f1[c] = open ? froude(gr.GFACE[c]) : 0.0;
        compete(f1[c], G, s.FROUDEMAX[0], s.FROUDEGRP[0]);
        // A change in time is counted only where the face has a number at both ends of the
        // sub-step, so a face that starts or stops flowing does not register as a jump. The change
        // is a plain difference, not divided by the sub-step length.
        if (f1[c] > 0.0 && f0[c] > 0.0) {
          const double d = std::fabs(f1[c] - f0[c]);
          compete(d, G, step[2], at[2]);
          compete(d, G, s.FROUDEMAX[2], s.FROUDEGRP[2]);
        }
        compete(f1[c], G, step[0], at[0]);
        // The sign of face[0] sorts the faces into two sides, and the difference between the
        // largest number on each is the change along the reach group: 0.2 and 0.5 on one side
        // against 0.3 on the other give 0.2.
        if (gr.GFACE[c][0] > 0.0)
          up = std::max(up, f1[c]);
        else
          down = std::max(down, f1[c]);
      }
      const double dx = std::fabs(up - down);
      compete(dx, G, step[1], at[1]);
      compete(dx, G, s.FROUDEMAX[1], s.FROUDEGRP[1]);
    }
    put("1X,I10,1X,G10.3,1X,I10,1X,G10.3,1X,I10,1X,G10.3,1X,I10", k, step[0], at[0], step[1], at[1], step[2], at[2]);
  }
  const ModelGlobal& mg = gbl();
  // FROUDEMAX and FROUDEGRP live in the routing state and gather maxima over every call, so the
  // run summary is printed only at the last step of the last stress period.
  if (kper == mg.NPER && kstp == mg.NSTEPS(mg.NPER)) {
    put("/,/,18X,\"FROUDE NUMBER SUMMARY FOR ENTIRE SIMULATION\",/,11X,1X,\"    MAX FR\",1X,\"   FR RGRP\",1X,"
        "\" MAX DFRDX\",1X,\"DFRDX RGRP\",1X,\" MAX DFRDT\",1X,\"DFRDT RGRP\",/,11X,1X,6(10(\"-\"),1X)");
    put("1X,10X,1X,G10.3,1X,I10,1X,G10.3,1X,I10,1X,G10.3,1X,I10", s.FROUDEMAX[0], s.FROUDEGRP[0], s.FROUDEMAX[1],
        s.FROUDEGRP[1], s.FROUDEMAX[2], s.FROUDEGRP[2]);
  }
}

// ---- the surface-water budget ---------------------------------------------------------

void SGWF2SWR7BUDSW(int kper, int kstp, float pnout, float rout, float pnin, float rin) {
  SwrState& s = swr();
  const ModelGlobal& g = gbl();
  const BasicData& b = bas();
  const int nlay = g.NLAY;
  const double delt = b.DELT;
  std::array<double, kTerms> IN{}, OUT{};
  // Reach sums of the nine terms over the sub-steps, reach by reach.
  std::vector<double> R(static_cast<std::size_t>(s.NREACHES) * kTerms, 0.0);
  // Both arrays hold exchange with the sign turned round, positive from the aquifer into the
  // reach: xall for all booked cells, xch for the part in constant-head cells.
  std::vector<double> xall(static_cast<std::size_t>(s.NREACHES), 0.0), xch(xall.size(), 0.0);
  int inactive = 0;
  const bool exchange = !s.surface_only;
  float t = static_cast<float>(b.TOTIM - b.DELT);
  for (int k = 1; k <= s.KSWR; ++k) {
    const SwrSubstep& st = substep(s, k);
    const double dt = st.dval[1];
    const double w = substep_weight(s, k, delt);
    s.KSWRCUR = k;
    // The series values of the sub-step's window, as the routing used them.
    if (s.NTABS > 0) SSWR_GET_TABVALS(s, t, t + static_cast<float>(dt));
    t += static_cast<float>(dt);
    const std::span<const double> x = group_stages(s, k);
    // The structure settings of the sub-step, then the discharge of every
    // reach's structures out of the network (QSTRFLOW, and the stream
    // segments they feed).
    swr_structure_settings_at(s, k);
    for (SwrGroup& gr : s.RCHGRP) SGWF2SWR7GRPQSTR(s, gr, x);
    // Storage as the residual counts it: none in a steady period, against
    // the step's start with steady-state storage.
    const int base = s.ISWRSSMODE == 2 ? 0 : k - 1;
    for (int r = 1; r <= s.NREACHES; ++r) {
      SwrReach& rc = s.reach(r);
      // Reaches with code 0 are left out, here and in the booking loop further down. Negative
      // codes mark constant-stage reaches and positive ones the reaches whose stage is solved.
      if (rc.ISWRBND == 0) continue;
      SGWF2SWR7CONNFLOW(s, r, x);
      // Flow from connected constant-stage reaches: through structures, or
      // reach to reach where either side is a diffusive-wave reach.
      double bf = 0.0;
      if (rc.ISWRBND > 0) {
        for (std::size_t c = 0; c < rc.ICONN.size() && c < rc.ICONNGRP.size(); ++c) {
          if (rc.ICONNGRP[c] == 0) continue;
          const int n = rc.ICONN[c];
          const SwrReach& rn = s.reach(n);
          // Only constant-stage neighbours count as a boundary; flow between two solved reaches is
          // internal to the network and would cancel in the model total.
          if (rn.ISWRBND >= 0) continue;
          if (rc.ICONNGRP[c] < 0) {
            bf += swr_structure_connection_flow(s, r, c, x);
            continue;
          }
          const double sr = x[z(rc.IRG)] + rc.RCHOFFSET, sn = x[z(rn.IRG)] + rn.RCHOFFSET;
          bf += swr_reach_link_flow(s, r, n, sr, sn, x);
        }
      }
      const double stage = swr_stgsub(s, r, k);
      // Storage is positive when the reach releases water, so it reads as an inflow: a volume
      // falling from 120 to 100 over a sub-step of 10 gives +2. A length of 0 gives no storage
      // term instead of a division by zero.
      const double S = s.ISWRSSMODE == 1 || !(dt > 0.0)
                           ? 0.0
                           : (swr_reach_volume(rc, swr_stgsub(s, r, base)) - swr_reach_volume(rc, stage)) / dt;
      rc.QLATTERM = rc.QLATFLOW;
      rc.QUZTERM = rc.QUZRUNOFF;
      rc.QEXTTERM = rc.QEXTINFLOW;
      rc.QRAIN = rc.RAIN >= kEps ? rc.RAIN * rc.SURFAMAX : 0.0;
      const double evap = SGWF2SWR7RCHEVAP(s, r, stage);
      double aq = 0.0;
      if (exchange)
        aq = SGWF2SWR7AQFLOW(r, stage);
      else
        rc.QAQFLOW = 0.0;
      std::array<double, kTerms> T = {rc.QLATTERM, rc.QUZTERM, rc.QRAIN, evap, aq, rc.QEXTTERM, bf + rc.QSTRFLOW, 0.0, S};
      // For a constant-stage reach the constant flow is the remainder that closes the balance.
      // Rain of 2, evaporation of -1 and aquifer flow of -3 with no other terms leave -2, so +2
      // must be supplied.
      if (rc.ISWRBND < 0)
        T[7] = -(rc.QLATTERM + rc.QUZTERM + rc.QEXTTERM + rc.QRAIN + evap + aq + rc.QSTRFLOW) - S;
      double* sum = &R[z(r) * kTerms];
      // Weighting by the share of the step turns sub-step rates into the mean rate over the
      // aquifer step.
      for (int m = 0; m < kTerms; ++m) sum[m] += T[static_cast<std::size_t>(m)] * w;
      if (exchange && rc.IAQCONN != 0) {
        if (rc.LAYACT > nlay) {
          ++inactive;
        } else {
          for (int l = std::max(rc.LAYSTR, 1); l <= std::min(rc.LAYEND, nlay); ++l) {
            // The same downward shift as in the leakage row, so that both tallies refer to the
            // same cells.
            const int L = std::max(l, rc.LAYACT);
            const int ib = g.IBOUND(rc.JRCHCOL, rc.IRCHROW, L);
            if (ib == 0 || z(l) >= rc.AQLAY.size()) {
              ++inactive;
              continue;
            }
            const double vq = rc.AQLAY[z(l)][4] * w;
            xall[z(r)] -= vq;
            // Constant-head exchange is counted in both arrays. The comparison table subtracts it
            // again, since the leakage row leaves it out.
            if (ib < 0) xch[z(r)] -= vq;
          }
        }
      }
    }
  }
  std::array<double, 4> tot{};  // single-precision totals, each sum rounded
  // Slots 0 and 1 hold all exchange out of and into the aquifer, slots 2 and 3 the constant-head
  // part in the same order. Negative sums are subtracted, so every slot holds a magnitude.
  auto book = [&](double v, int in_slot, int out_slot) {
    if (static_cast<float>(v) < 0.0f)
      tot[static_cast<std::size_t>(out_slot)] = static_cast<float>(tot[static_cast<std::size_t>(out_slot)] - v);
    else
      tot[static_cast<std::size_t>(in_slot)] = static_cast<float>(tot[static_cast<std::size_t>(in_slot)] + v);
  };
  for (int r = 1; r <= s.NREACHES; ++r) {
    if (s.reach(r).ISWRBND == 0) continue;
    const double* sum = &R[z(r) * kTerms];
    for (int m = 0; m < kTerms; ++m) {
      check_finite(kper, kstp, sum[m], [&] {
        return "SURFACE WATER BUDGET OF REACH " + std::to_string(r) + ": " +
               std::string(trim(kTermLabels[static_cast<std::size_t>(m)]));
      });
      // Each reach is sorted by its net over the step, term by term. A reach whose weighted
      // storage is +1.5 in one sub-step and -0.5 in the next adds 1 to the inflow and nothing to
      // the outflow.
      if (static_cast<float>(sum[m]) >= 0.0f)
        IN[static_cast<std::size_t>(m)] += sum[m];
      else
        OUT[static_cast<std::size_t>(m)] -= sum[m];
    }
    check_finite(kper, kstp, xall[z(r)],
                 [&] { return "SURFACE WATER BUDGET OF REACH " + std::to_string(r) + ": AQUIFER EXCHANGE"; });
    book(xall[z(r)], 0, 1);
    book(xch[z(r)], 2, 3);
  }
  for (int m = 1; m <= kTerms; ++m) {
    const double in = IN[z(m)], out = OUT[z(m)];
    s.SWRBUDIN(2, m) = static_cast<float>(in);
    s.SWRBUDOUT(2, m) = static_cast<float>(out);
    // The rates above are overwritten each step, while the volumes grow by rate times DELT; a step
    // of length 0 therefore leaves the volumes as they were.
    s.SWRBUDIN(1, m) = static_cast<float>(s.SWRBUDIN(1, m) + delt * in);
    s.SWRBUDOUT(1, m) = static_cast<float>(s.SWRBUDOUT(1, m) + delt * out);
    // The table holds single-precision numbers: a rate or volume past the
    // largest of them is as much a fault of the run as a non-finite one.
    check_finite(kper, kstp, static_cast<double>(s.SWRBUDIN(2, m)) + s.SWRBUDOUT(2, m),
                 [&] { return "SURFACE WATER BUDGET RATE: " + std::string(trim(kTermLabels[z(m)])); });
    check_finite(kper, kstp, static_cast<double>(s.SWRBUDIN(1, m)) + s.SWRBUDOUT(1, m),
                 [&] { return "CUMULATIVE SURFACE WATER BUDGET: " + std::string(trim(kTermLabels[z(m)])); });
  }
  for (std::size_t q = 0; q < 4; ++q) {
    s.SWRBUDTB[q] = static_cast<float>(tot[q]);
    s.SWRBUDTA[q] += b.DELT * s.SWRBUDTB[q];
  }
  // Printing stops here only after the cumulative volumes and the SWRBUDTA totals have been
  // updated, so steps without a printed budget still count towards later ones.
  if (b.BUDPRTFLAG == 0) return;

  float cin = 0.0f, cout = 0.0f, rin9 = 0.0f, rout9 = 0.0f;
  for (int m = 1; m <= kTerms; ++m) {
    cin += s.SWRBUDIN(1, m);
    cout += s.SWRBUDOUT(1, m);
    rin9 += s.SWRBUDIN(2, m);
    rout9 += s.SWRBUDOUT(2, m);
  }
  check_finite(kper, kstp, static_cast<double>(cin) + cout, named("CUMULATIVE SURFACE WATER BUDGET: TOTAL"));
  check_finite(kper, kstp, static_cast<double>(rin9) + rout9, named("SURFACE WATER BUDGET RATE: TOTAL"));
  // The percentages in double precision: the single-precision product of a
  // difference near the largest float and 100 would overflow.
  const double cavg = (static_cast<double>(cin) + cout) * 0.5;
  // The difference is relative to the mean of inflow and outflow: 105 in and 95 out give 10
  // percent. A zero mean reports 0.
  const double cpct = cavg == 0.0 ? 0.0 : (static_cast<double>(cin) - cout) * 100.0 / cavg;
  const double ravg = (static_cast<double>(rin9) + rout9) * 0.5;
  const double rpct = ravg == 0.0 ? 0.0 : (static_cast<double>(rin9) - rout9) * 100.0 / ravg;
  auto num = [](float v) { return SGWF2SWR7NUMTEXT(v); };
  put("/,/,20X,\"VOLUMETRIC SURFACE WATER BUDGET FOR ENTIRE MODEL\",/,20X,\"AT END OF TIME STEP\",1X,I5,"
      "\" IN STRESS PERIOD\",1X,I4,/,2X,83(\"-\")",
      kstp, kper);
  put("1X,/,8X,\"CUMULATIVE VOLUMES\",6X,\"L**3\",7X,\"RATES FOR THIS TIME STEP\",6X,\"L**3/T\",/,8X,18(\"-\"),17X,"
      "24(\"-\"),/,/,14X,\"IN:\",38X,\"IN:\",/,14X,\"---\",38X,\"---\"");
  for (int m = 1; m <= kTerms; ++m)
    put("1X,6X,A16,\" =\",A17,6X,A16,\" =\",A17", kTermLabels[z(m)], num(s.SWRBUDIN(1, m)), kTermLabels[z(m)],
        num(s.SWRBUDIN(2, m)));
  put("1X,/,15X,\"TOTAL IN =\",A,14X,\"TOTAL IN =\",A", num(cin), num(rin9));
  put("1X,/,13X,\"OUT:\",37X,\"OUT:\",/,13X,4(\"-\"),37X,4(\"-\")");
  for (int m = 1; m <= kTerms; ++m)
    put("1X,6X,A16,\" =\",A17,6X,A16,\" =\",A17", kTermLabels[z(m)], num(s.SWRBUDOUT(1, m)), kTermLabels[z(m)],
        num(s.SWRBUDOUT(2, m)));
  put("1X,/,14X,\"TOTAL OUT =\",A,13X,\"TOTAL OUT =\",A", num(cout), num(rout9));
  put("1X,/,15X,\"IN - OUT =\",A,14X,\"IN - OUT =\",A", num(cin - cout), num(rin9 - rout9));
  put("1X,/,4X,\"PERCENT DISCREPANCY =\",F15.2,5X,\"PERCENT DISCREPANCY =\",F15.2,/", cpct, rpct);

  if (s.surface_only || s.NRCHAQ == 0) return;
  const std::array<float, 4>& A = s.SWRBUDTA;
  const std::array<float, 4>& B = s.SWRBUDTB;
  const float pnnet = pnin - pnout, rnet = rin - rout;
  const float pnavg = (pnin + pnout) * 0.5f, raavg = (rin + rout) * 0.5f;
  // Net exchange into the aquifer without the constant-head part, which makes it comparable with
  // the leakage row. For A = {1, 6, 0.5, 2} it is 6 - 2 + 0.5 - 1 = 3.5, and the constant-head net
  // below is 2 - 0.5 = 1.5.
  const float snet = A[1] - A[3] + A[2] - A[0], srnet = B[1] - B[3] + B[2] - B[0];
  const float cnet = A[3] - A[2], crnet = B[3] - B[2];
  float inet = 0.0f, irnet = 0.0f;
  if (inactive > 0) {
    inet = (s.SWRBUDOUT(1, 5) - snet) - s.SWRBUDIN(1, 5);
    irnet = (s.SWRBUDOUT(2, 5) - srnet) - s.SWRBUDIN(2, 5);
  }
  // The numerator is pnnet less snet, written out slot by slot, and it is divided by the mean of
  // the leakage row's inflow and outflow.
  const double p = pnavg == 0.0f ? 0.0
                                 : static_cast<double>(pnnet + A[0] - A[2] - A[1] + A[3]) * 100.0 /
                                       static_cast<double>(pnavg);
  const double pr =
      raavg == 0.0f ? 0.0 : static_cast<double>(rnet + B[0] - B[2] - B[1] + B[3]) * 100.0 / static_cast<double>(raavg);
  put("/,19X,\"DISCREPANCY BETWEEN PELAGOR AND VID1 AQUIFER-REACH\",/,18X,"
      "\"             TERMS FOR THE ENTIRE MODEL               \",/,2X,83(\"-\"),/,7X,\"CUMULATIVE VOLUMES\",7X,"
      "\"L**3\",8X,\"RATES FOR THIS TIME STEP\",7X,\"L**3/T\",/,7X,18(\"-\"),19X,24(\"-\")");
  put("2X,3X,\"           PELAGOR =\",A17,6X,\"           PELAGOR =\",A17", num(pnnet), num(rnet));
  put("2X,3X,\"              VID1 =\",A17,6X,\"              VID1 =\",A17", num(snet), num(srnet));
  put("2X,\"  PERCENT DISCREPANCY =\",F15.2,5X,\"  PERCENT DISCREPANCY =\",F15.2,/,2X,\"VID1 CONSTANT PELAGOR =\",A17,"
      "3X,\"VID1 CONSTANT PELAGOR =\",A17,/,2X,\"VID1 INACTIVE PELAGOR =\",A17,3X,\"VID1 INACTIVE PELAGOR =\",A17,/,"
      "2X,83(\"-\"),/,4X,\"PERCENT DISCREPANCY = 100 x ((SWRIN-PNIN) - \",\"(SWROUT-PNOUT)) / (PNIN+PNOUT) / 2\",/,/,/",
      p, pr, num(cnet), num(crnet), num(inet), num(irnet));
}

// ---- the budget routine ------------------------------------------------------------

void (*swr_budget_seam)(int kper, int kstp) = nullptr;

void GWF2SWR7BUD(int kstp, int kper, int grid) {
  if (swr_budget_seam != nullptr) swr_budget_seam(kper, kstp);
  // The grid's data must be selected before swr(), gbl() and bas() are used, since the references
  // taken from them serve the rest of the routine.
  SGWF2SWR7SETPTR(grid);
  SwrState& s = swr();
  double clock = 0.0;
  SGWF2SWR7TIMER(0, clock, s.SWREXETIME);
  ModelGlobal& g = gbl();
  BasicData& b = bas();

  SGWF2SWR7PSUM(kper, kstp);
  swr_print_times(s, kper, kstp, static_cast<float>(b.TOTIM - b.DELT));

  // The record form is decided once and shared by both aquifer rows.
  const CbcStep out = cbc_step(s.ISWRCBC, kstp, kper, g, b);
  std::vector<double> by_cell, by_record;
  const RowSums leak = leakage(s, out, out.aux_count(s.NAUX), by_cell, by_record);
  check_finite(kper, kstp, leak.in, named("SWR LEAKAGE INFLOW RATE"));
  check_finite(kper, kstp, leak.out, named("SWR LEAKAGE OUTFLOW RATE"));
  // The row's index is noted before the row is appended, because the four values read back
  // afterwards are found under it: cumulative in and out, then the rates in and out.
  const int row = b.NBUDTERM;
  append_budget_row(kLeakText, static_cast<float>(leak.in), static_cast<float>(leak.out));
  const float pnin = b.BUDVALUE(1, row), pnout = b.BUDVALUE(2, row);
  const float rin = b.BUDVALUE(3, row), rout = b.BUDVALUE(4, row);

  // Runs after leakage has written its array, since this row clears and refills the same buffer.
  const double taken = groundwater_et(s, out);
  check_finite(kper, kstp, taken, named("SWR GWET OUTFLOW RATE"));
  append_budget_row(kGwetText, 0.0f, static_cast<float>(taken));

  // The outflows come before the inflows in this argument list. All four are floats, so a swapped
  // pair would compile without complaint.
  SGWF2SWR7BUDSW(kper, kstp, pnout, rout, pnin, rin);

  const auto& nobs = s.NOBSTYPE;  // STAGE, DEPTH, RBOTTOM, FLOW, BASEFLOW, STRUCTURE
  if (s.ISWRPRGF != 0) SGWF2SWR7PRGF(kper, kstp);
  // The writers run for observations as well as for print options. Stages are also handled when
  // the exchange, river or structure outputs are requested, and this call comes ahead of theirs.
  if (s.ISWRPSTG != 0 || s.ISWRPQAQ != 0 || s.IURIV != 0 || s.ISWRPSTR != 0 || nobs[0] > 0 || nobs[1] > 0 ||
      nobs[2] > 0)
    SGWF2SWR7PSTG(kper, kstp);
  if (s.ISWRPQAQ != 0 || s.IURIV != 0 || nobs[4] > 0) SGWF2SWR7PQAQ(kper, kstp);
  if (s.ISWRPQM != 0 || nobs[3] > 0) SGWF2SWR7PQM(kper, kstp);
  if (s.ISWRPSTR != 0 || nobs[5] > 0) SGWF2SWR7PSTR(kper, kstp);
  if (s.NSWROBS > 0) SGWF2SWR7POBS(kper, kstp);
  if (s.ISWRFRN != 0) SGWF2SWR7PFRN(kper, kstp);
  write_substep_lengths(s);
  write_convergence_history(s, kper, kstp);

  // Set only after all the writers have run, because a heading is due while this is still 0;
  // setting it earlier would drop the heading of the convergence file.
  s.ISWRHDR = 1;
  SGWF2SWR7TIMER(1, clock, s.SWREXETIME);
}

// The grid is selected first, so the time printed is the total that the timer calls in GWF2SWR7BUD
// add to in that grid's SWREXETIME.
void GWF2SWR7TIMESUM(int grid) {
  SGWF2SWR7SETPTR(grid);
  const SwrState& s = swr();
  put("/,/,1X,\"SUMMARY OF VID1 PROCESS EXECUTION TIME\",/,1X,\"TOTAL VID1 EXECUTION TIME:\",1X,G16.7,1X,\"SECONDS\"",
      s.SWREXETIME);
}

}  // namespace pel
