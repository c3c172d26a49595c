// VOV2 after the head solution (GWF2VOV2BUD): the density face records,
// the specified-head density row of the model budget, without adaptive
// sub-steps the one move of the zeta surfaces of the time step, the zeta
// records and the zeta observations.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <string>

#include "basic/bas.h"
#include "basic/budget.h"
#include "basic/global.h"
#include "flow/bcf.h"
#include "flow/huf.h"
#include "flow/lpf.h"
#include "flow/upw.h"
#include "swi/vov2.h"
#include "swi/vov2_detail.h"
#include "util/budgetrec.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

// The records of every surface under `text` and its number in two columns.
void write_zeta_records(Vov2& d, const ModelGlobal& g, int kstp, int kper, const char* text) {
  const int unit = std::abs(d.ISWIZT);
  for (int n = 1; n <= d.NSRF; ++n) {
    std::string label = text;
    label += (n < 10 ? " " : "") + std::to_string(n);
    UBUDSV(kstp, kper, label, unit, d.ZETA.plane(n + 1), g.NCOL, g.NROW, g.NLAY, g.LISTUNIT);
  }
}

// One line (text) or record (binary) of the observed surfaces.
void write_observations(Vov2& d, const ModelGlobal& g, const BasicData& b) {
  if (d.NOBS < 1 || d.ISWIOBS == 0) return;
  Unit* u = units().get(std::abs(d.ISWIOBS));
  if (!u) return;  // checked open at input
  const Shape s = g.shape();
  if (d.ISWIOBS < 0) {
    u->write_r4(b.TOTIM);
    for (const Vov2ObsLoc& o : d.ZOBSLOC)
      for (int n = 1; n <= d.NSRF; ++n) u->write_r4(d.ZETA(s.at(o.COLUMN, o.ROW, o.LAYER), n + 1));
    return;
  }
  if (d.OBSHDRDONE < 1) {
    std::string head = fstr("A15,1X", "          TOTIM");
    head.pop_back();  // fstr ends its line
    for (const Vov2ObsLoc& o : d.ZOBSLOC)
      for (int n = 1; n <= d.NSRF; ++n) {
        std::string f = fstr("A12,I3.3,1X", rtrim(o.OBSNAM), n);
        f.pop_back();
        head += f;
      }
    u->write_line(head);
    d.OBSHDRDONE = 1;
  }
  const auto field = [](float v) {
    const std::string g157 = fstr("G15.7", v);
    std::string t(rtrim(std::string_view(g157).substr(0, 15)));
    if (t.size() < 15) t.insert(0, 15 - t.size(), ' ');
    return t + " ";
  };
  std::string line = field(b.TOTIM);
  for (const Vov2ObsLoc& o : d.ZOBSLOC)
    for (int n = 1; n <= d.NSRF; ++n) line += field(d.ZETA(s.at(o.COLUMN, o.ROW, o.LAYER), n + 1));
  u->write_line(line);
}

// The sub-steps of this step, and at the last step of the run the summary
// of every step's sub-steps.
void adaptive_record(Vov2& d, const ModelGlobal& g, int kstp, int kper) {
  const auto rec = static_cast<std::size_t>(d.ADPTREC);
  if (rec >= 1 && rec <= d.ADPTNSUB.size()) {
    d.ADPTNSUB[rec - 1] = d.IADPT;
    d.ADPTTIME[rec - 1] = d.SWIDELT;
    ++d.ADPTREC;
  }
  if (kper != g.NPER || kstp != g.NSTEPS(g.NPER)) return;
  Unit& out = units().output(g.LISTUNIT);
  fput(out, "/,/,24X,\"SUMMARY OF SWI ADAPTIVE TIME STEPS\",/,1X,\"  STRESS PERIOD\",1X,\"      TIME STEP\",3X,"
            "\"           DELT\",1X,\"          NADPT\",3X,\"        SWIDELT\",/,1X,83(\"-\")");
  std::size_t r = 0;
  for (int p = 1; p <= g.NPER; ++p)
    for (int s = 1; s <= g.NSTEPS(p); ++s, ++r) {
      const int nsub = r < d.ADPTNSUB.size() ? d.ADPTNSUB[r] : 0;
      const float len = r < d.ADPTTIME.size() ? d.ADPTTIME[r] : 0.0f;
      fput(out, "1X,2(I15,1X),A17,1X,I15,1X,A17", p, s, SGWF2VOV2FMTCHOOSE(static_cast<float>(nsub) * len), nsub,
           SGWF2VOV2FMTCHOOSE(len));
    }
  fput(out, "1X,83(\"-\"),/,/");
}

// A value of an array of the flow package, 0 where the array does not reach
// (a steady run keeps its storage arrays at one element).
float at_or_zero(const Array<float>& a, int j, int i, int k) {
  if (!a.allocated() || j > a.extent(0) || i > a.extent(1) || k < 1 || k > a.extent(2)) return 0.0f;
  return a(j, i, k);
}

// The primary and secondary storage capacity of cell (j, i, k) in the flow
// package VOV2 reads (the secondary one of a confined layer is the primary).
void storage_capacity(const Vov2& d, int j, int i, int k, float& s1, float& s2) {
  s1 = s2 = 0.0f;
  switch (d.flow) {
    case Vov2Flow::bcf: {
      const BcfData& b = BCFDATA.get();
      s1 = at_or_zero(b.PRIMSTOR, j, i, k);
      const int sl = b.sto_slice.allocated() ? b.sto_slice(k) : 0;
      s2 = sl > 0 ? at_or_zero(b.SECSTOR, j, i, sl) : s1;
      break;
    }
    case Vov2Flow::lpf: {
      const LpfData& l = LPFDATA.get();
      s1 = at_or_zero(l.PRIMSTOR, j, i, k);
      s2 = l.LAYTYP(k) > 0 ? at_or_zero(l.SECSTOR, j, i, l.LAYTYP(k)) : s1;
      break;
    }
    case Vov2Flow::huf: s1 = s2 = at_or_zero(HUFDATA.get().HUFSTOR, j, i, k); break;
    case Vov2Flow::upw: {
      const UpwData& w = upw();
      s1 = at_or_zero(w.PRIMSTOR, j, i, k);
      s2 = w.LAYTYP(k) != 0 ? at_or_zero(w.SECSTOR, j, i, k) : s1;
      break;
    }
    case Vov2Flow::none: break;
  }
}

// The sub-steps the surfaces of this step move in without adaptive ones:
// enough for the water crossing any cell in one of them to stay within
// kVov2AutoCrossing of its pore volume, at most kVov2MaxAutoSubsteps.  The largest crossing is
// kept for the note of the period.
int automatic_substeps(Vov2& d, const ModelGlobal& g) {
  const Vov2Crossing x = vov2_largest_crossing(d, g, vov2_head_faces(d));
  Vov2::AutoSubsteps& a = d.AUTOSUB;
  if (x.ratio > a.ratio) {
    a.ratio = x.ratio;
    a.cell = x.cell;
  }
  const double want = x.ratio / double{kVov2AutoCrossing};
  if (!(want > 1.0)) return 1;
  return want <= kVov2MaxAutoSubsteps ? static_cast<int>(std::ceil(want)) : kVov2MaxAutoSubsteps;
}

// A step whose surfaces moved in `nsub` sub-steps, for the note of its period.
void count_automatic_substeps(Vov2& d, int kstp, int nsub) {
  Vov2::AutoSubsteps& a = d.AUTOSUB;
  ++a.steps;
  a.total += nsub;
  if (nsub > a.most) {
    a.most = nsub;
    a.most_kstp = kstp;
  }
  if (nsub >= kVov2MaxAutoSubsteps) ++a.capped;
}

// At the last step of a stress period: how many of its steps moved the
// surfaces in automatic sub-steps, and how many steps wanted more than the
// most allowed.
void automatic_substeps_note(Vov2& d, const ModelGlobal& g, int kper) {
  Vov2::AutoSubsteps& a = d.AUTOSUB;
  if (a.steps > 0) {
    Unit& out = units().output(g.LISTUNIT);
    const auto [j, i, k] = g.shape().place(a.cell);
    fput(out,
         "1X,/,1X,\"VOV2: IN STRESS PERIOD\",I5,1X,I5,\" OF\",I5,\" TIME STEPS MOVED THE ZETA SURFACES IN\",I8,"
         "\" AUTOMATIC SUB-STEPS\",/,1X,\"      (AT MOST\",I5,\" IN TIME STEP\",I5,\"): THE WATER CROSSING A CELL IN A \","
         "\"TIME STEP WAS UP TO\",1P,G11.4,\" TIMES ITS PORE VOLUME\",/,1X,\"      (\",A,\")\"",
         kper, a.steps, g.NSTEPS(kper), a.total, a.most, a.most_kstp,
         static_cast<float>(std::min(a.ratio, double{std::numeric_limits<float>::max()})), cell_text(k, i, j));
    if (a.capped > 0)
      fput(out,
           "1X,\"VOV2 WARNING: IN\",I5,\" TIME STEPS OF STRESS PERIOD\",I5,\" THE SUB-STEPS WERE CAPPED AT\",I5,"
           "\": THE WATER CROSSING A CELL IN A SUB-STEP EXCEEDED\",/,1X,\"      WHAT THE CELL HOLDS AND THE ZONES\","
           "\" MAY NOT KEEP THEIR WATER; TAKE SHORTER TIME STEPS\"",
           a.capped, kper, kVov2MaxAutoSubsteps);
  }
  a = Vov2::AutoSubsteps{};
}

}  // namespace

int vov2_source_zone(const Vov2& d, std::size_t c, double sgn, const Planes<float>& surfaces) {
  const int nz = d.NZONES;
  int n = d.ISOURCE[c];
  if (n == 0) n = 1;
  if (n < 0 && sgn > 0.0) n = 1;
  n = std::abs(n);
  const auto held = [&](int m) { return surfaces(c, m) > surfaces(c, m + 1); };
  if (held(n)) return n;
  // The zeta equations give the water to the part of the cell below every
  // surface down to zone n that lies inside the cell: to the nearest zone
  // above n that the cell holds; where it holds none above, the nearest
  // below.
  for (int m = n - 1; m >= 1; --m)
    if (held(m)) return m;
  for (int m = n + 1; m <= nz; ++m)
    if (held(m)) return m;
  return n;
}

namespace {

// Whether the inactive cell c of bottom `bot` went dry in this step: its
// head is the dry head, not the no-flow head, and at the start of the step
// it held water above its bottom.
bool went_dry(const ModelGlobal& g, const BasicData& b, std::size_t c, float bot) {
  if (vov2_at_head(g.HNEW[c], b.HNOFLO) || !vov2_at_head(g.HNEW[c], b.DRYHEAD)) return false;
  return vov2_holds_zones(b.DRYHEAD, g.HEADSTEP[c], bot);
}

// Stops the run, through the stop of a step result that cannot stand, at
// the first value of zone z's table that is not a finite number: its terms
// (cumulative in and out, rates in and out) and their totals.
void check_zone_budget(const Vov2& d, int z, float cin, float cout, float rin, float rout, int kstp, int kper) {
  static const char* const kTerm[] = {"BOUNDARIES", "CONSTANT HEAD", "ZONE CHANGE", "ZONE CHG TIP/TOE",
                                      "ZONE MIXING"};
  const std::string zone = "VOV2 ZONE " + std::to_string(z) + " BUDGET ";
  const auto check = [&](float v, const std::string& what) {
    if (!std::isfinite(v))
      stop_step_result(kper, kstp, " IS NOT A FINITE NUMBER:", zone + what + " IS " + value_text(v));
  };
  for (int t = 1; t <= d.NBDITEMS; ++t) {
    const std::string of = std::string(" OF \"") + kTerm[t - 1] + "\"";
    check(d.ZBUDCUM(1, t, z), "CUMULATIVE VOLUME IN" + of);
    check(d.ZBUDCUM(2, t, z), "CUMULATIVE VOLUME OUT" + of);
    check(d.ZBUDRATE(1, t, z), "RATE IN" + of);
    check(d.ZBUDRATE(2, t, z), "RATE OUT" + of);
  }
  check(cin, "TOTAL CUMULATIVE VOLUME IN");
  check(cout, "TOTAL CUMULATIVE VOLUME OUT");
  check(rin, "TOTAL RATE IN");
  check(rout, "TOTAL RATE OUT");
}

}  // namespace

Vov2Storage SGWF2VOV2STORRATE(int J, int I, int K) {
  const Vov2& d = vov2();
  const ModelGlobal& g = gbl();
  if (g.IBOUND(J, I, K) < 1) return {};
  const float bot = g.BOTELEV(J, I, g.LAYBOTIDX(K)), top = g.BOTELEV(J, I, g.LAYBOTIDX(K) - 1);
  const float hn = std::max(static_cast<float>(g.HNEW(J, I, K)), bot);
  const float ho = std::max(g.HEADSTEP(J, I, K), bot);
  const float r = 1.0f / bas().DELT;
  float s1 = 0, s2 = 0;
  storage_capacity(d, J, I, K, s1, s2);
  Vov2Storage st;
  if (d.LAYCONV[static_cast<std::size_t>(K - 1)] == 0) {
    st.RSTO = st.RSTOC = s1 * r * (ho - hn);
    return st;
  }
  const float f1 = s1 * r, f2 = s2 * r;
  const float sn = hn > top ? f1 : f2, so = ho > top ? f1 : f2;
  st.RSTO = sn * (top - hn) + so * (ho - top);
  st.RSTOC = f1 * (std::max(ho, top) - std::max(hn, top));
  return st;
}

void vov2_zone_budget(int KSTP, int KPER) {
  Vov2& d = vov2();
  const ModelGlobal& g = gbl();
  const BasicData& b = bas();
  const Shape s = g.shape();
  const int nz = d.NZONES;
  const bool transient = g.SSFLAG(KPER) == 0;
  Unit& out = units().output(g.LISTUNIT);
  static const char* const kTerms[] = {"      BOUNDARIES", "   CONSTANT HEAD", "     ZONE CHANGE",
                                       "ZONE CHG TIP/TOE", "     ZONE MIXING"};
  for (int z = 1; z <= nz; ++z) {
    std::fill(d.ZBUDTOTA.begin(), d.ZBUDTOTA.end(), 0.0);
    std::fill(d.ZBUDTOTB.begin(), d.ZBUDTOTB.end(), 0.0);
    for (int k = 1; k <= g.NLAY; ++k)
      for (int i = 1; i <= g.NROW; ++i)
        for (int j = 1; j <= g.NCOL; ++j) {
          const std::size_t c = s.at(j, i, k);
          const int ib = g.IBOUND[c];
          const float bot = g.BOTELEV(j, i, g.LAYBOTIDX(k));
          if (bot > g.HNEW[c] && bot > g.HEADSTEP[c]) continue;
          // An inactive cell books only the zones of a cell that went dry
          // in the step (its head the dry head, the zones it held at the
          // start of the step gone): no boundary of its own.
          if (ib == 0 && !went_dry(g, b, c, bot)) continue;
          double p = 0.0;
          if (ib > 0 && g.HNEW[c] > bot) p = g.HNEW[c] * g.DIAGCOEF[c] - d.RHSSAVE[c];
          // The zone of an active cell's boundary water: with adaptive
          // sub-steps the share of the step's sub-steps in which each zone
          // took it.
          const double w = ib <= 0         ? 0.0
                           : vov2_in_substeps(d) ? double{d.ZBUDSRCW(c, z)}
                                             : (vov2_source_zone(d, c, -p, d.ZETAOLD) == z ? 1.0 : 0.0);
          double terms[5] = {0, 0, d.ZBUDSRFA(c, z), static_cast<double>(d.ZBUDSRFB(c, z) - d.ZBUDSRFA(c, z)),
                             d.ZBUDSRFC(c, z)};
          // A specified-head cell's water as its zeta steps gave it to the
          // zones, and what its boundary exchanged with its zones to keep
          // them within the cell (the tip and toe step's clamping).
          if (ib < 0) terms[1] = double{d.ZBUDSRCH(c, z)} - double{d.ZBUDSRFD(c, z)};
          // The zones of a cell that went dry left the model with it (the
          // flow package takes the cell out): as much leaves each zone as
          // its zone change books.
          if (ib == 0) terms[0] = -terms[2];
          // The zones below zone 1 that a falling water table drained left
          // through the boundary: so much less of the boundary's water came
          // from the zone its water is booked to.
          double drained = 0.0;
          if (ib > 0)
            for (int n = 2; n <= nz; ++n) drained += d.ZBUDSRFD(c, n);
          // Likewise the part of zone 1 that the water table's fall over the
          // step took (negative where it rose): that water left with the
          // boundary's as zone 1 whichever zone the boundary took the rest
          // from.  The surfaces follow the water table at the first zeta
          // step, while the head solution spreads its storage over the
          // step: with sub-steps a sub-step whose boundary water comes from
          // another zone would otherwise book this water to that zone.
          double top_fall = 0.0;
          if (ib > 0 && d.LAYCONV[static_cast<std::size_t>(k - 1)] != 0)
            top_fall = double{g.DELR(j) * g.DELC(i) * d.SSZ[c]} * (double{d.ZETAOLD(c, 1)} - d.ZETA(c, 1)) / b.DELT -
                       drained;
          if (w != 0.0) {
            if (transient && ib > 0) {
              const Vov2Storage st = SGWF2VOV2STORRATE(j, i, k);
              p -= st.RSTO;
              terms[2] += w * st.RSTOC;
            }
            terms[0] = w * (p + drained + top_fall);
          }
          if (ib > 0) terms[0] -= d.ZBUDSRFD(c, z);
          if (z == 1) terms[0] -= top_fall;
          for (int t = 0; t < 5; ++t) {
            if (terms[t] < 0.0)
              d.ZBUDTOTB[static_cast<std::size_t>(t)] -= terms[t];
            else
              d.ZBUDTOTA[static_cast<std::size_t>(t)] += terms[t];
          }
        }
    for (int t = 1; t <= 5; ++t) {
      d.ZBUDRATE(1, t, z) = static_cast<float>(d.ZBUDTOTA[static_cast<std::size_t>(t - 1)]);
      d.ZBUDRATE(2, t, z) = static_cast<float>(d.ZBUDTOTB[static_cast<std::size_t>(t - 1)]);
      d.ZBUDCUM(1, t, z) += d.ZBUDRATE(1, t, z) * b.DELT;
      d.ZBUDCUM(2, t, z) += d.ZBUDRATE(2, t, z) * b.DELT;
    }
    float cin = 0, cout = 0, rin = 0, rout = 0;
    for (int t = 1; t <= 5; ++t) {
      cin += d.ZBUDCUM(1, t, z);
      cout += d.ZBUDCUM(2, t, z);
      rin += d.ZBUDRATE(1, t, z);
      rout += d.ZBUDRATE(2, t, z);
    }
    // A value that is not a finite number ends the run as one of the model
    // budget does (an input value beyond what the model can represent, a
    // PERLEN near the end of the single range), not as a table entry.
    check_zone_budget(d, z, cin, cout, rin, rout, KSTP, KPER);
    if (b.BUDPRTFLAG == 0) continue;
    fput(out, "/,/,22X,\"VOLUMETRIC SWI ZONE BUDGET FOR ENTIRE MODEL\",/,21X,\"AT END OF TIME STEP\",I5,"
              "\" IN STRESS PERIOD\",I4,/,38X,\"ZONE\",1X,I5,/,2X,83(\"-\")",
         KSTP, KPER, z);
    fput(out, "1X,/,8X,\"CUMULATIVE VOLUMES\",6X,\"L**3\",7X,\"RATES FOR THIS TIME STEP\",6X,\"L**3/T\",/,8X,"
              "18(\"-\"),17X,24(\"-\"),/,/,14X,\"IN:\",38X,\"IN:\",/,14X,\"---\",38X,\"---\"");
    for (int t = 1; t <= 5; ++t)
      fput(out, "1X,6X,A16,\" =\",A17,6X,A16,\" =\",A17", kTerms[t - 1], SGWF2VOV2FMTCHOOSE(d.ZBUDCUM(1, t, z)),
           kTerms[t - 1], SGWF2VOV2FMTCHOOSE(d.ZBUDRATE(1, t, z)));
    fput(out, "1X,/,15X,\"TOTAL IN =\",A,14X,\"TOTAL IN =\",A", SGWF2VOV2FMTCHOOSE(cin), SGWF2VOV2FMTCHOOSE(rin));
    fput(out, "1X,/,13X,\"OUT:\",37X,\"OUT:\",/,13X,4(\"-\"),37X,4(\"-\")");
    for (int t = 1; t <= 5; ++t)
      fput(out, "1X,6X,A16,\" =\",A17,6X,A16,\" =\",A17", kTerms[t - 1], SGWF2VOV2FMTCHOOSE(d.ZBUDCUM(2, t, z)),
           kTerms[t - 1], SGWF2VOV2FMTCHOOSE(d.ZBUDRATE(2, t, z)));
    fput(out, "1X,/,14X,\"TOTAL OUT =\",A,13X,\"TOTAL OUT =\",A", SGWF2VOV2FMTCHOOSE(cout),
         SGWF2VOV2FMTCHOOSE(rout));
    fput(out, "1X,/,15X,\"IN - OUT =\",A,14X,\"IN - OUT =\",A", SGWF2VOV2FMTCHOOSE(cin - cout),
         SGWF2VOV2FMTCHOOSE(rin - rout));
    fput(out, "1X,/,4X,\"PERCENT DISCREPANCY =\",F15.2,5X,\"PERCENT DISCREPANCY =\",F15.2,/",
         budget_percent(cin, cout), budget_percent(rin, rout));
  }
}

std::string SGWF2VOV2FMTCHOOSE(float v) {
  const float a = std::fabs(v);
  return (a >= 9.99999e11f || (a > 0.0f && a < 0.1f)) ? fstr_field("1P,E17.4", v) : fstr_field("F17.4", v);
}

void GWF2VOV2BUD(int KSTP, int KPER, int GRIDNUM) {
  SGWF2VOV2SETPTR(GRIDNUM);
  Vov2& d = vov2();
  ModelGlobal& g = gbl();
  const BasicData& b = bas();
  if (d.ADPTFLAG != 0) adaptive_record(d, g, KSTP, KPER);

  bool save_zeta = false;
  if (b.HDDNOUTFLAG > 0)
    for (int k = 1; k <= g.NLAY; ++k) save_zeta = save_zeta || b.IOFLG(k, 3) > 0;
  // The saved flows of this step: full records, or the listing for a
  // negative unit.  The package has no compact form of its records: under
  // the compact budget form it writes none of them (the listing says so at
  // the first such step).
  CbcStep cbc = cbc_step(d.ISWICB, KSTP, KPER, g, b);
  if (cbc.mode == CbcMode::Compact) {
    cbc.mode = CbcMode::None;
    if (!d.compact_noted)
      fput(units().output(g.LISTUNIT), "1X,/,1X,A,I4,A",
           "VOV2 WRITES ITS CELL-BY-CELL RECORDS ON UNIT", d.ISWICB,
           " ONLY IN THE FULL BUDGET FORM: NONE UNDER COMPACT BUDGET");
    d.compact_noted = true;
  }
  if (cbc.saves()) {
    cbc_write_array(cbc, "     SWIADDTOFLF", d.SWIADDTOFLF);
    cbc_write_array(cbc, "     SWIADDTOFRF", d.SWIADDTOFRF);
    cbc_write_array(cbc, "     SWIADDTOFFF", d.SWIADDTOFFF);
  }

  // The density part of the specified-head flows, which the flow package's
  // constant-head row does not hold.
  SGWF2VOV2CHFLOW(0);
  if (cbc.saves()) cbc_write_array(cbc, "      SWIADDTOCH", g.BUFF.flat());
  if (cbc.lists()) {
    RateListing list(cbc, "      SWIADDTOCH", units().output(g.LISTUNIT));
    const Shape s = g.shape();
    for (int k = 1; k <= g.NLAY; ++k)
      for (int i = 1; i <= g.NROW; ++i)
        for (int j = 1; j <= g.NCOL; ++j) list.cell(k, i, j, g.BUFF[s.at(j, i, k)]);
  }
  double in = 0.0, out = 0.0;
  for (const float q : g.BUFF.flat()) {
    if (q < 0.0f)
      out -= q;
    else
      in += q;
  }
  append_budget_row("      SWIADDTOCH", static_cast<float>(in), static_cast<float>(out));

  if (d.ADPTFLAG == 0) {
    SGWF2VOV2CHFLOW(1);
    const int nsub = automatic_substeps(d, g);
    for (int sub = 1; sub <= nsub; ++sub) {
      // The surfaces of the sub-step's start set the codes and the zone
      // conductances; the heads and the density face terms they balance
      // stay those of the step.
      // (BUFF, the specified-head cells' flows, is the step's as well.)
      if (sub > 1) vov2_zone_conductances(d, g);
      d.IADPT = nsub;
      d.SWIDELT = b.DELT * (1.0f / static_cast<float>(nsub));
      vov2_count_boundary_zones(d, g, 1.0f / static_cast<float>(nsub));
      d.ISUBSTEP = sub;
      SGWF2VOV2ZETASOLVE(KSTP, KPER);
      if (sub == nsub && b.HDDNOUTFLAG > 0 && d.ISWIZT < 0)
        write_zeta_records(d, g, KSTP, KPER, "   SLVZETASRF ");
      SGWF2VOV2TIPTOE(KSTP, KPER);
    }
    if (nsub > 1) count_automatic_substeps(d, KSTP, nsub);
  }
  if (save_zeta && d.ISWIZT != 0) write_zeta_records(d, g, KSTP, KPER, "      ZETASRF ");
  SGWF2VOV2CHFLOW(1);
  vov2_zone_budget(KSTP, KPER);
  write_observations(d, g, b);
  if (d.ADPTFLAG == 0) {
    d.IADPT = 1;
    if (KSTP == g.NSTEPS(KPER)) automatic_substeps_note(d, g, KPER);
  }
}

}  // namespace pel
