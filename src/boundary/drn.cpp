// Drains: the drain package's texts, terms, flow and bottom check on the
// list-package frame.
#include "boundary/drn.h"

#include "basic/global.h"
#include "util/fformat.h"

namespace pel {
namespace {

// Removes water from cells whose head stands above a drain's elevation. The period routine fills
// the grid's list, the formulate routine hands drain_terms to the list frame for the equation, and
// the budget routine hands it drain_flow for the rates. Both functions apply the same elevation
// test to the same entry values, so a change to one needs the same change in the other.
constexpr ListMember kDrn{
    .type = "DRN",
    .pkgword = "DRN",
    .nvalues = 5,
    .ntrailing = 1,
    .scale_first = 5,
    .scale_last = 5,
    .maxaux = kMaxAuxNames,
    .cbc_flag = true,
    .banner = "1X,/,1X,\"DRN -- DRAIN PACKAGE, VERSION 7, 5/2/2005\",\" INPUT READ FROM UNIT \",I4",
    .max_text = " ACTIVE DRAINS AT ONE TIME",
    .aux_text = "AUXILIARY DRAIN VARIABLE: ",
    .noprint_text = "LISTS OF DRAIN CELLS WILL NOT BE PRINTED",
    .npar_text = " Drain parameters",
    .def_label = "DRAIN NO.  LAYER   ROW   COL     DRAIN EL.  STRESS FACTOR",
    .list_label = "DRAIN NO.  LAYER   ROW   COL     DRAIN EL.  CONDUCTANCE",
    .reuse_text = "REUSING NON-PARAMETER DRAINS FROM LAST STRESS PERIOD",
    .limit_head = "THE NUMBER OF ACTIVE DRAINS (",
    .limit_tail = ") IS GREATER THAN MXACTD(",
    .budget_text = "          DRAINS",
    .rate_word = "DRAIN ",
    .rate_text = "   RATE ",
};

// Values: e[3] elevation, e[4] conductance.
EntryTerms drain_terms(const float* e, double h) {
  const float elev = e[3], cond = e[4];
  // A head level with the drain gives no terms. Above it, conductance 2 and elevation 10 give 2
  // and 20, whatever the head.
  if (h <= static_cast<double>(elev)) return {};
  return {static_cast<double>(cond), static_cast<double>(cond * elev)};
}

}  // namespace

EntryFlow drain_flow(const float* e, double h) {
  const float elev = e[3], cond = e[4];
  if (h <= static_cast<double>(elev)) return {};
  // Outflow is negative: conductance 2, elevation 10 and head 12 give 20 - 24 = -4. The product
  // with the elevation is formed in float, as in drain_terms.
  const double q = static_cast<double>(cond * elev) - static_cast<double>(cond) * h;
  return {q, static_cast<float>(q)};
}

void SGWF2DRN7SAVEPTR(int grid) { DRNDATA.save(grid); }
void SGWF2DRN7SETPTR(int grid) { DRNDATA.restore(grid); }

void GWF2DRN7AR(int in, int grid) {
  list_allocate_and_read(DRNDATA.create(), kDrn, in);
  SGWF2DRN7SAVEPTR(grid);
}

void GWF2DRN7RP(int in, int grid) {
  SGWF2DRN7SETPTR(grid);
  BoundaryList& b = DRNDATA.get();
  list_read_period(b, kDrn, in);
  fput(grid_listing(), "1X,/,1X,I6,\" DRAINS\"", b.NACT);
  // Value 4 counts from 1, so it is the elevation in e[3].
  list_check_above_bottom(b, 4, "DRAIN SET TO BELOW CELL BOTTOM. MODEL STOPPING. ");
}

void GWF2DRN7FORM(int grid) {
  SGWF2DRN7SETPTR(grid);
  list_formulate<drain_terms>(DRNDATA.get(), cell_view(gbl()));
}

void GWF2DRN7BUD(int KSTP, int KPER, int grid) {
  SGWF2DRN7SETPTR(grid);
  BoundaryList& b = DRNDATA.get();
  ModelGlobal& g = gbl();
  list_budget(b, kDrn, cell_view(g), cbc_step(b.CBUNIT, KSTP, KPER, g, bas()), drain_flow, BudgetSums::OutflowOnly);
}

void GWF2DRN7DEALLOC(int grid) {
  SGWF2DRN7SETPTR(grid);
  DRNDATA.release(grid);
}

}  // namespace pel
