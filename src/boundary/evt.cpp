// Evapotranspiration: the package's texts, terms and flow on the areal frame.
#include "boundary/evt.h"

#include "basic/global.h"

namespace pel {
namespace {

// Evapotranspiration as a thin member of the shared areal frame: a table of texts and choices
// drives the reading, and two callbacks supply the physics of one column. The period routine
// refills the flags and arrays, the formulate callback turns them into matrix terms, and
// evt_cell_flow gives the same curve as a flow for the budget. A change to the curve must be made
// in both places, or the budget no longer matches the equation solved. Routines after GWF2EVT7AR
// restore the grid's record before they use it.
constexpr ArealMember kEvt{
    .type = "EVT",
    .banner = "1X,/,1X,\"EVT -- EVAPOTRANSPIRATION PACKAGE, VERSION 7, 5/2/2005\",/,9X,\"INPUT READ FROM UNIT \",I4",
    .illegal_option = "1X,\"ILLEGAL ET OPTION CODE (NEVTOP = \",I5,\") -- SIMULATION ABORTING\"",
    .option_in_stop = true,
    .option_text = {"OPTION 1 -- EVAPOTRANSPIRATION FROM TOP LAYER",
                    "OPTION 2 -- EVAPOTRANSPIRATION FROM ONE SPECIFIED NODE IN EACH VERTICAL COLUMN",
                    "OPTION 3 -- EVAPOTRANSPIRATION FROM HIGHEST ACTIVE NODE IN EACH VERTICAL COLUMN"},
    .npar_text = " Evapotranspiration parameters",
    .rate_name = "EVTR",
    .rate_label = " EVAPOTRANSPIRATION RATE",
    .layer_name = "IEVT",
    .layer_label = "          ET LAYER INDEX",
    .rp_routine = "GWF2EVT7RPSS",
    .budget_text = "              ET",
    .layer_min = 1,
    .record = ArealRecord::SearchStop,
    .sums = BudgetSums::OutflowOnly,
    .surface_name = "SURF",
    .surface_label = "              ET SURFACE",
    .depth_name = "EXDP",
    .depth_label = "        EXTINCTION DEPTH",
};

}  // namespace

void SGWF2EVT7SAVEPTR(int grid) { EVTDATA.save(grid); }
void SGWF2EVT7SETPTR(int grid) { EVTDATA.restore(grid); }

void GWF2EVT7AR(int in, int grid) {
  EvtData& e = EVTDATA.create();
  areal_allocate_and_read(e.a, kEvt, in, {&e.SURF, &e.EXDP});
  SGWF2EVT7SAVEPTR(grid);
}

void GWF2EVT7RPSS(int in, int grid) {
  SGWF2EVT7SETPTR(grid);
  EvtData& e = EVTDATA.get();
  int flags[4] = {0, 0, 0, 0};
  // The fourth flag is read only when layers are given by the user; otherwise its place keeps 0.
  areal_read_flags(in, std::span<int>(flags, e.a.OPTION == kArealGivenLayer ? 4 : 3));
  areal_read_et(e.a, kEvt, flags, e.SURF, e.EXDP, in);
}

void GWF2EVT7FORM(int grid) {
  SGWF2EVT7SETPTR(grid);
  const EvtData& e = EVTDATA.get();
  const CellView v = cell_view(gbl());
  areal_et_formulate(e.a, v, e.SURF, e.EXDP, [&](std::size_t, std::size_t n, float c, float s, float x, double h) {
    if (static_cast<double>(s) - h >= static_cast<double>(x)) return;
    // The products and quotients in single precision, as the rates are held.
    const float slope = c / x;
    const float cs_x = c * s / x;
    // With c = 20, s = 100, x = 10, slope is 2 and cs_x 200: diag falls by 2, rhs by 180. At h =
    // 95 this withdraws 2 * 95 - 180 = 10, half of c at half the depth.
    v.diag[n] -= static_cast<double>(slope);
    v.rhs[n] += static_cast<double>(c) - static_cast<double>(cs_x);
  });
}

double evt_cell_flow(const EvtData& e, std::size_t n2, double h) {
  const float c = e.a.RATE.flat()[n2], s = e.SURF.flat()[n2], x = e.EXDP.flat()[n2];
  if (h >= static_cast<double>(s)) return -static_cast<double>(c);
  // Must precede the quotients: with x = 0, a head below the surface ends here and nothing is
  // divided by 0.
  if (static_cast<double>(s) - h >= static_cast<double>(x)) return 0.0;
  const float slope = -c / x;
  const float constant = c * s / x - c;
  return static_cast<double>(slope) * h + static_cast<double>(constant);
}

void GWF2EVT7BUD(int KSTP, int KPER, int grid) {
  SGWF2EVT7SETPTR(grid);
  EvtData& e = EVTDATA.get();
  areal_budget(e.a, kEvt, KSTP, KPER, [&](std::size_t n2, double h) { return evt_cell_flow(e, n2, h); });
}

void GWF2EVT7DEALLOC(int grid) {
  SGWF2EVT7SETPTR(grid);
  EVTDATA.release(grid);
}

}  // namespace pel
