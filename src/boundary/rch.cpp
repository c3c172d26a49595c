// Recharge: the recharge package's texts and terms on the areal frame.
#include "boundary/rch.h"

#include "basic/global.h"

namespace pel {
namespace {

// Supplies the recharge texts and the per-column terms to the shared areal routines, which do the
// reading, the choice of cell and the budget output. Each phase works on the ArealPackage that
// RCHDATA holds for the grid: allocation creates and saves it, and every later routine restores it
// first. The read phase leaves volume rates in RATE, so the formulate and budget phases use them
// without any area factor.
constexpr ArealMember kRch{
    .type = "RCH",
    .banner = "1X,/,1X,\"RCH -- RECHARGE PACKAGE, VERSION 7, 5/2/2005 INPUT READ FROM UNIT \",I4",
    .illegal_option = "1X,\"ILLEGAL RECHARGE OPTION CODE (NRCHOP = \",I5,\") -- SIMULATION ABORTING\"",
    .option_in_stop = true,
    .option_text = {"OPTION 1 -- RECHARGE TO TOP LAYER",
                    "OPTION 2 -- RECHARGE TO ONE SPECIFIED NODE IN EACH VERTICAL COLUMN",
                    "OPTION 3 -- RECHARGE TO HIGHEST ACTIVE NODE IN EACH VERTICAL COLUMN"},
    .npar_text = " Recharge parameters",
    .rate_name = "RECH",
    .rate_label = "                RECHARGE",
    .layer_name = "IRCH",
    .layer_label = "    RECHARGE LAYER INDEX",
    .rp_routine = "GWF2RCH7RPLL",
    .budget_text = "        RECHARGE",
    .layer_min = 1,
    .record = ArealRecord::ReceivingCell,
    .sums = BudgetSums::BySign,
};

}  // namespace

void SGWF2RCH7SAVEPTR(int grid) { RCHDATA.save(grid); }
void SGWF2RCH7SETPTR(int grid) { RCHDATA.restore(grid); }

void GWF2RCH7AR(int in, int grid) {
  areal_allocate_and_read(RCHDATA.create(), kRch, in);
  SGWF2RCH7SAVEPTR(grid);
}

void GWF2RCH7RPLL(int in, int grid) {
  SGWF2RCH7SETPTR(grid);
  ArealPackage& a = RCHDATA.get();
  int flags[2] = {0, 0};
  // The span has room for the layer flag only when the option takes its layers from input;
  // otherwise flags[1] stays 0.
  areal_read_flags(in, std::span<int>(flags, a.OPTION == kArealGivenLayer ? 2 : 1));
  areal_read_rate(a, kRch, flags[0], in);
  areal_read_layers(a, kRch, flags[1], in);
}

void GWF2RCH7FORM(int grid) {
  SGWF2RCH7SETPTR(grid);
  const ArealPackage& a = RCHDATA.get();
  const CellView v = cell_view(gbl());
  const float* rech = a.RATE.data();
  // Recharge does not depend on head, so only the right-hand side changes: a rate of 5 lowers it
  // by 5. Here n2 indexes the areal arrays and n the receiving cell.
  areal_formulate(a, v, [&](std::size_t n2, std::size_t n) { v.rhs[n] -= static_cast<double>(rech[n2]); });
}

void GWF2RCH7BUD(int KSTP, int KPER, int grid) {
  SGWF2RCH7SETPTR(grid);
  ArealPackage& a = RCHDATA.get();
  const float* rech = a.RATE.data();
  areal_budget(a, kRch, KSTP, KPER, [&](std::size_t n2, double) { return static_cast<double>(rech[n2]); });
}

void GWF2RCH7DEALLOC(int grid) {
  SGWF2RCH7SETPTR(grid);
  RCHDATA.release(grid);
}

}  // namespace pel
