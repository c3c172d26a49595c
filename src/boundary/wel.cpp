// Wells: the well package's texts, the SPECIFY line, the switch-off at a
// maximum of 0, and the rate terms on the list-package frame.
#include "boundary/wel.h"

#include <cassert>

#include "basic/global.h"
#include "flow/upw.h"
#include "solvers/newton.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "basic/params.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

constexpr ListMember kWel{
    .type = "Q",
    .pkgword = "WEL",
    .nvalues = 4,
    .ntrailing = 1,
    .scale_first = 4,
    .scale_last = 4,
    .maxaux = kMaxAuxNames,
    .cbc_flag = true,
    .banner = "1X,/,1X,\"WEL -- WELL PACKAGE, VERSION 1.0.6, 12/05/2012\",\" INPUT READ FROM UNIT \",I4",
    .max_text = " ACTIVE WELLS AT ONE TIME",
    .aux_text = "AUXILIARY WELL VARIABLE: ",
    .noprint_text = "LISTS OF WELL CELLS WILL NOT BE PRINTED",
    .npar_text = " Well parameters",
    .def_label = "WELL NO.  LAYER   ROW   COL   STRESS FACTOR",
    .list_label = "WELL NO.  LAYER   ROW   COL   STRESS RATE",
    .reuse_text = "REUSING NON-PARAMETER WELLS FROM LAST STRESS PERIOD",
    .limit_head = "THE NUMBER OF ACTIVE WELLS (",
    .limit_tail = ") IS GREATER THAN MXACTW(",
    .budget_text = "           WELLS",
    .rate_word = "WELL ",
    .rate_text = "   RATE ",
};

// Value e[3] is the rate.
EntryTerms well_terms(const float* e, double) { return {0.0, static_cast<double>(e[3])}; }
EntryFlow well_flow(const float* e, double) { return {static_cast<double>(e[3]), e[3]}; }

// Under the Newton formulation a pumping well in a convertible layer pumps
// Q f(h), f the reduction factor of its cell.  The factor of entry e at
// head h, 1 where no reduction applies; `deriv` receives df/dh.  The layer
// types are UPW's: without UPW (and so without the Newton solver) no rate is
// reduced and UPW's data are never read.
double reduction(const float* e, double h, double& deriv) {
  deriv = 0.0;
  if (!(e[3] < 0.0f) || !UPWSAVE.active()) return 1.0;
  const int k = static_cast<int>(e[0]), i = static_cast<int>(e[1]), j = static_cast<int>(e[2]);
  if (upw().LAYTYP(k) <= 0) return 1.0;
  const ModelGlobal& g = gbl();
  const double top = g.BOTELEV(j, i, g.LAYBOTIDX(k) - 1), bot = g.BOTELEV(j, i, g.LAYBOTIDX(k));
  return SGWF2WEL7RAMP(h, top, bot, deriv);
}
// Q f(h); `deriv` receives Q df/dh.
double reduced_rate(const float* e, double h, double& deriv) {
  const double q = static_cast<double>(e[3]);
  double df = 0.0;
  const double f = reduction(e, h, df);
  deriv = q * df;
  return q * f;
}

// The report of wells with reduced pumping of one budget call: a head
// before the first such well, one line per well, a blank line after the
// last.
class ReducedWells final : public EntryReport {
 public:
  ReducedWells(Unit& out, int kstp, int kper) : out_(out), kstp_(kstp), kper_(kper) {}
  void entry(int, const float* e, const EntryCell& c, double h, float rate) override {
    double df;
    if (!(reduction(e, h, df) < 0.9999)) return;
    if (!started_) {
      out_.write_line("");
      fput(out_, "\" WELLS WITH REDUCED PUMPING FOR STRESS PERIOD \",I5,\" TIME STEP \",I5", kper_, kstp_);
      out_.write_line("   LAY   ROW   COL         APPL.Q          ACT.Q        GW-HEAD       CELL-BOT");
      started_ = true;
    }
    const ModelGlobal& g = gbl();
    fput(out_, "3I6,4E15.6", c.k, c.i, c.j, e[3], rate, h, g.BOTELEV(c.j, c.i, g.LAYBOTIDX(c.k)));
  }
  void finish() override {
    if (started_) out_.write_line("");
  }

 private:
  Unit& out_;
  int kstp_, kper_;
  bool started_ = false;
};

}  // namespace

// The budget sums take the rate used in single precision.
EntryFlow well_flow_newton(const float* e, double h) {
  double deriv;
  const float rate = static_cast<float>(reduced_rate(e, h, deriv));
  return {static_cast<double>(rate), rate};
}

void SGWF2WEL7SAVEPTR(int grid) { WELDATA.save(grid); }
void SGWF2WEL7SETPTR(int grid) { WELDATA.restore(grid); }

void GWF2WEL7AR(int& in, int newton, int grid) {
  WelData& w = WELDATA.create();
  BoundaryList& b = w.list;
  const int iout = gbl().LISTUNIT;
  Unit& out = grid_listing();
  fput(out, kWel.banner, in);
  w.PHIRAMP = 0.05f;
  w.WELRPTUNIT = iout;
  std::string line;
  const ListHeader h = list_read_header(b, kWel, in, line);

  // Further comments, a second "PARAMETER" line whose counts are not used,
  // then the optional SPECIFY line; any other line is read again later.
  USKIPCOMMENTS(in, iout, line);
  int np = 0, nrows = 0;
  UPARLSTCOUNT(in, iout, line, np, nrows);
  WordReader words(line, in, iout);
  const bool specify = words.next_upper() == "SPECIFY";
  if (specify) {
    w.PHIRAMP = words.next_real();
    w.WELRPTUNIT = words.next_int();
    if (w.PHIRAMP < 1.0e-5f) w.PHIRAMP = 1.0e-5f;
    if (w.WELRPTUNIT == 0) w.WELRPTUNIT = iout;
    // Under the Newton formulation the report is written: its unit must be a
    // text file open for writing, never an input file.
    if (newton > 0 && w.WELRPTUNIT != iout)
      check_output_unit(w.WELRPTUNIT, *units().get(in), "WEL report unit of wells with reduced pumping must be a writable DATA file", false);
    out.write_line("");
    fput(out,
         "1X,\"NEGATIVE PUMPING RATES WILL BE REDUCED IF HEAD \",/,"
         "\" FALLS WITHIN THE INTERVAL PHIRAMP TIMES THE CELL \",/,"
         "\" THICKNESS. THE VALUE SPECIFIED FOR PHIRAMP IS \",E12.5,/,"
         "\" WELLS WITH REDUCED PUMPING WILL BE \",\"REPORTED TO FILE UNIT NUMBER\",I5",
         w.PHIRAMP, w.WELRPTUNIT);
  } else {
    Unit* u = units().get(in);
    assert(u);
    u->backspace();
    if (newton > 0) {
      out.write_line("  PHIRAMP WILL BE SET TO A DEFAULT VALUE OF 0.05");
      out.write_line("  WELLS WITH REDUCED PUMPING WILL BE REPORTED TO THE MAIN LISTING FILE");
    }
  }

  // With no active wells the package is off from here on (no period is
  // read), but the parameter definitions of the file are still read, checked
  // and stored.
  const int file = in;
  if (h.mxact < 1) {
    fput(out, "1X,A", "Deactivating the Well Package because MXACTW=0");
    in = 0;
  }
  list_allocate(b, kWel, h);
  list_read_definitions(b, kWel, file);
  SGWF2WEL7SAVEPTR(grid);
}

void GWF2WEL7RP(int in, int grid) {
  SGWF2WEL7SETPTR(grid);
  BoundaryList& b = WELDATA->list;
  list_read_period(b, kWel, in);
  fput(grid_listing(), "1X,/,1X,I6,A", b.NACT, b.NACT == 1 ? " WELL " : " WELLS");
}

void GWF2WEL7FORM(int newton, int grid) {
  SGWF2WEL7SETPTR(grid);
  if (newton <= 0 || !ZRKSAVE.active() || !UPWSAVE.active()) {
    list_formulate<well_terms>(WELDATA->list, cell_view(gbl()));
    return;
  }
  // The reduced rate into RHSTERM, its derivative into the diagonal of the
  // cell's row of the Newton matrix.
  const BoundaryList& b = WELDATA->list;
  ModelGlobal& g = gbl();
  NewtonSystem& sys = zrk().sys;
  for (int L = 1; L <= b.NACT; ++L) {
    const std::size_t n = b.cell(L).n;
    if (g.IBOUND[n] <= 0) continue;
    double deriv;
    const double q = reduced_rate(b.entry(L), g.HNEW[n], deriv);
    g.RHSTERM[n] -= q;
    const int eq = sys.CELLEQN[n];
    if (deriv != 0.0 && eq > 0) sys.diagonal(eq - 1) += deriv;
  }
}

void GWF2WEL7BUD(int KSTP, int KPER, int newton, int grid) {
  SGWF2WEL7SETPTR(grid);
  BoundaryList& b = WELDATA->list;
  ModelGlobal& g = gbl();
  const bool reduce = newton > 0 && ZRKSAVE.active() && UPWSAVE.active();
  const int rpt = WELDATA->WELRPTUNIT;
  ReducedWells report(rpt == g.LISTUNIT ? grid_listing() : units().output(rpt), KSTP, KPER);
  list_budget(b, kWel, cell_view(g), cbc_step(b.CBUNIT, KSTP, KPER, g, bas()), reduce ? well_flow_newton : well_flow,
              BudgetSums::BySign, reduce && b.PRFLAG == 1 ? &report : nullptr);
}

void GWF2WEL7DEALLOC(int grid) {
  SGWF2WEL7SETPTR(grid);
  WELDATA.release(grid);
}

double SGWF2WEL7RAMP(double h, double t, double b, double& deriv) {
  const float p = WELDATA->PHIRAMP;
  const double d = h - b;
  const double thick = t - b;
  // Above 1 the interval is PHIRAMP as a length, T (P / T); a cell without
  // thickness takes P itself rather than 0 x infinity.
  double interval = static_cast<double>(p) * thick;
  if (p > 1.0f) interval = thick != 0.0 ? thick * (static_cast<double>(p) / thick) : static_cast<double>(p);
  deriv = 0.0;
  if (d < 0.0) return 0.0;
  if (d - interval > static_cast<double>(-1.0e-14f)) return 1.0;
  const double i2 = interval * interval, i3 = i2 * interval;
  deriv = d * (6.0 / i2 - 6.0 * d / i3);
  return d * d * (3.0 / i2 - 2.0 * d / i3);
}

}  // namespace pel
