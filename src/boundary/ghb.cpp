// General-head boundaries: the package's texts, terms, flow and head check
// on the list-package frame.
#include "boundary/ghb.h"

#include "basic/global.h"
#include "util/fformat.h"

namespace pel {
namespace {

// A row holds the 5 input values, then auxiliary values from e[5] on, then one trailing value
// where list_budget stores the rate. The scale range 5 to 5 names conductance alone, so a
// parameter's factor is not meant for the boundary head.
constexpr ListMember kGhb{
    .type = "GHB",
    .pkgword = "GHB",
    .nvalues = 5,
    .ntrailing = 1,
    .scale_first = 5,
    .scale_last = 5,
    .maxaux = 5,
    .cbc_flag = true,
    .banner =
        "1X,/,1X,\"GHB -- GENERAL-HEAD BOUNDARY PACKAGE, VERSION 7\",\", 5/2/2005\",/,9X,\"INPUT READ FROM UNIT \",I4",
    .max_text = " ACTIVE GHB CELLS AT ONE TIME",
    .aux_text = "AUXILIARY GHB VARIABLE: ",
    .noprint_text = "LISTS OF GENERAL-HEAD BOUNDARY CELLS WILL NOT BE PRINTED",
    .npar_text = " GHB parameters",
    .def_label = "BOUND. NO. LAYER   ROW   COL     STAGE    STRESS FACTOR",
    .list_label = "BOUND. NO. LAYER   ROW   COL     STAGE      CONDUCTANCE",
    .reuse_text = "REUSING NON-PARAMETER GHB CELLS FROM LAST STRESS PERIOD",
    .limit_head = "THE NUMBER OF ACTIVE GHB CELLS (",
    .limit_tail = ") IS GREATER THAN MXACTB(",
    .budget_text = " HEAD DEP BOUNDS",
    .rate_word = "BOUNDARY ",
    .rate_text = "   RATE ",
};

// Values: e[3] boundary head, e[4] conductance.
EntryTerms ghb_terms(const float* e, double) {
  const float hb = e[3], cond = e[4];
  // The product cond * hb is formed in float and only then widened, exactly as in ghb_flow; change
  // both together, or the budget will no longer match the assembled terms.
  return {static_cast<double>(cond), static_cast<double>(cond * hb)};
}

}  // namespace

EntryFlow ghb_flow(const float* e, double h) {
  const float hb = e[3], cond = e[4];
  // With conductance 2 and boundary head 10, a cell head of 7 gives 20 - 14 = 6 into the cell, and
  // a head of 12 gives -4, out of it.
  const double q = static_cast<double>(cond * hb) - static_cast<double>(cond) * h;
  return {q, static_cast<float>(q)};
}

void SGWF2GHB7SAVEPTR(int grid) { GHBDATA.save(grid); }
void SGWF2GHB7SETPTR(int grid) { GHBDATA.restore(grid); }

void GWF2GHB7AR(int in, int grid) {
  list_allocate_and_read(GHBDATA.create(), kGhb, in);
  SGWF2GHB7SAVEPTR(grid);
}

void GWF2GHB7RP(int in, int grid) {
  SGWF2GHB7SETPTR(grid);
  BoundaryList& b = GHBDATA.get();
  list_read_period(b, kGhb, in);
  // Value numbers count from 1, so 4 is e[3]. Both checks follow list_read_period because they use
  // the cells and the active count it sets.
  list_check_above_bottom(b, 4, "GHB HEAD SET TO BELOW CELL BOTTOM. MODEL STOPPING. ");
  list_warn_negative(b, kGhb, 5, "conductance", in);
  fput(grid_listing(), "1X,/,1X,I6,\" GHB CELLS\"", b.NACT);
}

void GWF2GHB7FORM(int grid) {
  SGWF2GHB7SETPTR(grid);
  list_formulate<ghb_terms>(GHBDATA.get(), cell_view(gbl()));
}

void GWF2GHB7BUD(int KSTP, int KPER, int grid) {
  SGWF2GHB7SETPTR(grid);
  BoundaryList& b = GHBDATA.get();
  ModelGlobal& g = gbl();
  // BySign puts negative rates in the outflow total and the others in inflow, since this boundary
  // can flow either way.
  list_budget(b, kGhb, cell_view(g), cbc_step(b.CBUNIT, KSTP, KPER, g, bas()), ghb_flow, BudgetSums::BySign);
}

void GWF2GHB7DEALLOC(int grid) {
  SGWF2GHB7SETPTR(grid);
  GHBDATA.release(grid);
}

}  // namespace pel
