// Rivers: the river package's texts, terms, flow and stage check on the
// list-package frame.
#include "boundary/riv.h"

#include "basic/global.h"
#include "util/fformat.h"

namespace pel {
namespace {

// Supplies the river-specific parts of a list package: the texts and value layout, the terms for
// the flow equation and the flow for the budget. Each role routine first makes its grid's list
// current, then hands it to the shared list routines with these parts. Formulation and budget
// compute the same leakage in two separate functions, so a change to one must be matched in the
// other.
constexpr ListMember kRiv{
    .type = "RIV",
    .pkgword = "RIV",
    .nvalues = 6,
    .ntrailing = 1,
    .scale_first = 5,
    .scale_last = 5,
    .maxaux = kMaxAuxNames,
    .cbc_flag = true,
    .banner = "1X,/,1X,\"RIV -- RIVER PACKAGE, VERSION 7, 5/2/2005\",\" INPUT READ FROM UNIT \",I4",
    .max_text = " ACTIVE RIVER REACHES AT ONE TIME",
    .aux_text = "AUXILIARY RIVER VARIABLE: ",
    .noprint_text = "LISTS OF RIVER CELLS WILL NOT BE PRINTED",
    .npar_text = " River parameters",
    .def_label = "REACH NO.  LAYER   ROW   COL     STAGE    STRESS FACTOR     BOTTOM EL.",
    .list_label = "REACH NO.  LAYER   ROW   COL     STAGE      CONDUCTANCE     BOTTOM EL.",
    .reuse_text = "REUSING NON-PARAMETER RIVER REACHES FROM LAST STRESS PERIOD",
    .limit_head = "THE NUMBER OF ACTIVE REACHES (",
    .limit_tail = ") IS GREATER THAN MXACTR(",
    .budget_text = "   RIVER LEAKAGE",
    .rate_word = "REACH ",
    .rate_text = "   RATE",
};

// Values: e[3] stage, e[4] conductance, e[5] riverbed bottom.
EntryTerms river_terms(const float* e, double h) {
  const float stage = e[3], cond = e[4], bot = e[5];
  // At h equal to the bottom the constant branch applies; river_flow uses the same strict test.
  if (h > static_cast<double>(bot)) return {static_cast<double>(cond), static_cast<double>(cond * stage)};
  return {0.0, static_cast<double>(cond * (stage - bot))};
}

}  // namespace

EntryFlow river_flow(const float* e, double h) {
  const float stage = e[3], cond = e[4], bot = e[5];
  if (h > static_cast<double>(bot)) {
    // With conductance 2, stage 10 and bottom 8, head 9 gives 20 - 18 = 2; head 8 or lower gives 2
    // * (10 - 8) = 4, so the flow is continuous at the bottom.
    const double q = static_cast<double>(cond * stage) - static_cast<double>(cond) * h;
    return {q, static_cast<float>(q)};
  }
  const float rate = cond * (stage - bot);
  return {static_cast<double>(rate), rate};
}

void SGWF2RIV7SAVEPTR(int grid) { RIVDATA.save(grid); }
void SGWF2RIV7SETPTR(int grid) { RIVDATA.restore(grid); }

void GWF2RIV7AR(int in, int grid) {
  list_allocate_and_read(RIVDATA.create(), kRiv, in);
  // Files the new list under its grid number, which the later routines use to restore it.
  SGWF2RIV7SAVEPTR(grid);
}

void GWF2RIV7RP(int in, int grid) {
  SGWF2RIV7SETPTR(grid);
  BoundaryList& b = RIVDATA.get();
  list_read_period(b, kRiv, in);
  // Value numbers here count from 1: 4 is the stage, e[3] in the flow functions, and 5 below is
  // the conductance, e[4].
  list_check_above_bottom(b, 4, "RIVER HEAD SET TO BELOW CELL BOTTOM. MODEL STOPPING. ");
  list_warn_negative(b, kRiv, 5, "conductance", in);
  fput(grid_listing(), "1X,/,1X,I6,\" RIVER REACHES\"", b.NACT);
}

void GWF2RIV7FORM(int grid) {
  SGWF2RIV7SETPTR(grid);
  list_formulate<river_terms>(RIVDATA.get(), cell_view(gbl()));
}

void GWF2RIV7BUD(int KSTP, int KPER, int grid) {
  SGWF2RIV7SETPTR(grid);
  BoundaryList& b = RIVDATA.get();
  ModelGlobal& g = gbl();
  list_budget(b, kRiv, cell_view(g), cbc_step(b.CBUNIT, KSTP, KPER, g, bas()), river_flow, BudgetSums::BySign);
}

void GWF2RIV7DEALLOC(int grid) {
  SGWF2RIV7SETPTR(grid);
  RIVDATA.release(grid);
}

}  // namespace pel
