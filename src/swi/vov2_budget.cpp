// VOV2 after the head solution (GWF2VOV2BUD): the density face records,
// the specified-head density row of the model budget, without adaptive
// sub-steps the one move of the zeta surfaces of the time step, the zeta
// records and the zeta observations.
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>

#include "basic/budget.h"
#include "basic/global.h"
#include "swi/vov2.h"
#include "swi/vov2_detail.h"
#include "util/budgetrec.h"
#include "util/cbcout.h"
#include "util/fformat.h"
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

}  // namespace

std::string SGWF2VOV2FMTCHOOSE(float v) {
  const float a = std::fabs(v);
  std::string t = (a >= 9.99999e11f || (a > 0.0f && a < 0.1f)) ? fstr("1P,E17.4", v) : fstr("F17.4", v);
  if (!t.empty() && t.back() == '\n') t.pop_back();
  return t;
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
  // The saved flows of this step: full records (or compact ones under the
  // compact budget form), or the listing for a negative unit.
  const CbcStep cbc = cbc_step(d.ISWICB, KSTP, KPER, g, b);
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
    SGWF2VOV2ZETASOLVE(KSTP, KPER);
    if (b.HDDNOUTFLAG > 0 && d.ISWIZT < 0) write_zeta_records(d, g, KSTP, KPER, "   SLVZETASRF ");
    SGWF2VOV2TIPTOE(KSTP, KPER);
  }
  if (save_zeta && d.ISWIZT != 0) write_zeta_records(d, g, KSTP, KPER, "      ZETASRF ");
  SGWF2VOV2CHFLOW(1);
  write_observations(d, g, b);
}

}  // namespace pel
