// Evapotranspiration: the package's texts, terms and flow on the areal frame.
#include "boundary/evt.h"

#include <string>

#include "basic/global.h"
#include "util/fformat.h"

namespace pel {
namespace {

constexpr ArealMember kEvt{
    .type = "EVT",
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
};

}  // namespace

void SGWF2EVT7SAVEPTR(int grid) { EVTDATA.save(grid); }
void SGWF2EVT7SETPTR(int grid) { EVTDATA.restore(grid); }

void GWF2EVT7AR(int in, int grid) {
  EvtData& e = EVTDATA.create();
  ArealPackage& a = e.a;
  a.PRTCODE = 0;
  fput(grid_listing(),
       "1X,/,1X,\"EVT -- EVAPOTRANSPIRATION PACKAGE, VERSION 7, 5/2/2005\",/,9X,\"INPUT READ FROM UNIT \",I4", in);
  std::string line;
  int v[2] = {0, 0};
  areal_read_header(a, kEvt, in, line, true, v);
  areal_allocate(a);
  const ModelGlobal& g = gbl();
  e.SURF = Array<float>::make(g.NCOL, g.NROW);
  e.EXDP = Array<float>::make(g.NCOL, g.NROW);
  areal_read_definitions(a, kEvt, in);
  SGWF2EVT7SAVEPTR(grid);
}

void GWF2EVT7RPSS(int in, int grid) {
  SGWF2EVT7SETPTR(grid);
  EvtData& e = EVTDATA.get();
  int flags[4] = {0, 0, 0, 0};
  areal_read_flags(in, std::span<int>(flags, e.a.OPTION == kArealGivenLayer ? 4 : 3));
  areal_read_array(e.SURF.flat(), flags[0], "SURF", "              ET SURFACE", in);
  areal_read_rate(e.a, kEvt, flags[1], in);
  ValuePlaces where;
  if (areal_read_array(e.EXDP.flat(), flags[2], "EXDP", "        EXTINCTION DEPTH", in, &where))
    areal_check_not_negative(e.EXDP.flat(), where, "EXDP (extinction depth)");
  areal_read_layers(e.a, kEvt, flags[3], in);
}

void GWF2EVT7FORM(int grid) {
  SGWF2EVT7SETPTR(grid);
  const EvtData& e = EVTDATA.get();
  const CellView v = cell_view(gbl());
  const float* rate = e.a.RATE.data();
  const float* surf = e.SURF.data();
  const float* exdp = e.EXDP.data();
  areal_formulate(e.a, v, [&](std::size_t n2, std::size_t n) {
    const float c = rate[n2], s = surf[n2], x = exdp[n2];
    const double h = v.hnew[n];
    if (h >= static_cast<double>(s)) {
      v.rhs[n] += static_cast<double>(c);
      return;
    }
    if (static_cast<double>(s) - h >= static_cast<double>(x)) return;
    // The products and quotients in single precision, as the rates are held.
    const float slope = c / x;
    const float cs_x = c * s / x;
    v.diag[n] -= static_cast<double>(slope);
    v.rhs[n] += static_cast<double>(c) - static_cast<double>(cs_x);
  });
}

double evt_cell_flow(const EvtData& e, std::size_t n2, double h) {
  const float c = e.a.RATE.flat()[n2], s = e.SURF.flat()[n2], x = e.EXDP.flat()[n2];
  if (h >= static_cast<double>(s)) return -static_cast<double>(c);
  if (static_cast<double>(s) - h >= static_cast<double>(x)) return 0.0;
  const float slope = -c / x;
  const float constant = c * s / x - c;
  return static_cast<double>(slope) * h + static_cast<double>(constant);
}

void GWF2EVT7BUD(int KSTP, int KPER, int grid) {
  SGWF2EVT7SETPTR(grid);
  EvtData& e = EVTDATA.get();
  ModelGlobal& g = gbl();
  const CellView v = cell_view(g);
  areal_budget(e.a, kEvt, v, cbc_save_step(e.a.CBUNIT, KSTP, KPER, g, bas()),
               [&](std::size_t n2, std::size_t n) { return evt_cell_flow(e, n2, v.hnew[n]); });
}

void GWF2EVT7DEALLOC(int grid) {
  SGWF2EVT7SETPTR(grid);
  EVTDATA.release(grid);
}

}  // namespace pel
