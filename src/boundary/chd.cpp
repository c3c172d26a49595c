// Time-variant specified heads: the package's texts on the list-package
// frame, the conversion of listed cells to specified-head cells and the
// interpolation of their heads in time.
#include "boundary/chd.h"

#include <cassert>

#include "basic/global.h"
#include "util/fformat.h"
#include "util/stop.h"

namespace pel {
namespace {

// Keeps a list of cells per grid and drives their heads from it. The constant below steers the
// shared list routines at allocation and at each period read; the period routine then takes the
// cells found by that read and flips their IBOUND, and the advance recomputes their heads from the
// same list. Allocation comes first for a grid, since the other routines start by restoring the
// list it saved.
constexpr ListMember kChd{
    .type = "CHD",
    .pkgword = "CHD",
    .nvalues = 5,
    .ntrailing = 0,
    .scale_first = 4,
    .scale_last = 5,
    .maxaux = kMaxAuxNames,
    .cbc_flag = false,
    .banner =
        "1X,/,1X,\"CHD -- TIME-VARIANT SPECIFIED-HEAD OPTION,\",\" VERSION 7, 5/2/2005\",/,1X,"
        "\"INPUT READ FROM UNIT \",I4",
    .max_text = " TIME-VARIANT SPECIFIED-HEAD CELLS AT ONE TIME",
    .aux_text = "AUXILIARY CHD VARIABLE: ",
    .noprint_text = "LISTS OF TIME-VARIANT SPECIFIED-HEAD CELLS WILL NOT BE PRINTED",
    .npar_text = " TIME-VARIANT SPECIFIED-HEAD PARAMETERS",
    .def_label = "CHD NO.   LAYER   ROW   COL   START FACTOR      END FACTOR",
    .list_label = "CHD NO.   LAYER   ROW   COL    START HEAD        END HEAD",
    .reuse_text = "REUSING NON-PARAMETER SPECIFIED-HEAD DATA FROM LAST STRESS PERIOD",
    .limit_head = "THE NUMBER OF ACTIVE CHD CELLS (",
    .limit_tail = ") IS GREATER THAN MXACTC(",
    .budget_text = "",
    .rate_word = "",
    .rate_text = "",
};

}  // namespace

void SGWF2CHD7SAVEPTR(int grid) { CHDDATA.save(grid); }
void SGWF2CHD7SETPTR(int grid) { CHDDATA.restore(grid); }

void GWF2CHD7AR(int in, int grid) {
  list_allocate_and_read(CHDDATA.create(), kChd, in);
  SGWF2CHD7SAVEPTR(grid);
}

void GWF2CHD7RP(int in, int grid) {
  SGWF2CHD7SETPTR(grid);
  BoundaryList& b = CHDDATA.get();
  list_read_period(b, kChd, in);
  fput(grid_listing(), "/,/,1X,I6,\" TIME-VARIANT SPECIFIED-HEAD CELLS\"", b.NACT);
  int* ibound = gbl().IBOUND.data();
  for (int L = 1; L <= b.NACT; ++L) {
    const EntryCell& c = b.cell(L);
    int& ib = ibound[c.n];
    // A cell may be listed twice: the first entry turns an IBOUND of 1 into -1, the second finds
    // it negative and leaves it, so the sign never flips back.
    if (ib > 0)
      ib = -ib;
    else if (ib == 0)
      stop_with_text(grid_listing(), fstr("1X,\"CELL (\",I3,\",\",I5,\",\",I5,\") IS NO FLOW (IBOUND=0)\",/,1X,"
                                          "\"NO-FLOW CELLS CANNOT BE CONVERTED TO SPECIFIED HEAD\"",
                                          c.k, c.i, c.j));
  }
}

void GWF2CHD7AD(int KPER, int grid) {
  SGWF2CHD7SETPTR(grid);
  const BoundaryList& b = CHDDATA.get();
  if (b.NACT < 1) return;
  ModelGlobal& g = gbl();
  double* hnew = g.HNEW.data();
  float* headstep = g.HEADSTEP.data();
  // Cleared first: several entries of one cell add their heads.
  for (int L = 1; L <= b.NACT; ++L) hnew[b.cell(L).n] = 0.0;
  assert(KPER >= 1 && KPER <= g.NPER);
  const float perlen = g.PERLEN(KPER);
  // With PERTIME 2.5 and PERLEN 10 the fraction is 0.25. A period of zero length takes 1, which
  // avoids the division and gives the end head.
  const float frac = perlen != 0.0f ? bas().PERTIME / perlen : 1.0f;
  for (int L = 1; L <= b.NACT; ++L) {
    const float* e = b.entry(L);
    const EntryCell& c = b.cell(L);
    const float start = e[3], end = e[4];
    if (perlen == 0.0f && start != end)
      fput(grid_listing(),
           "/,1X,\"***WARNING***  FOR CHD CELL (\",I3,\",\",I5,\",\",I5,\"), START HEAD AND END HEAD DIFFER\",/,1X,"
           "\"FOR A STRESS PERIOD OF ZERO LENGTH --\",/,1X,\"USING ENDING HEAD AS CONSTANT HEAD\",\" (GWF2CHD7AD)\",/",
           c.k, c.i, c.j);
    // Start head 10, end head 14 and fraction 0.25 add 11; a second entry of the cell adds its own
    // head on top.
    hnew[c.n] += static_cast<double>(start + (end - start) * frac);
    // Set after each addition, so the cell's last entry leaves the full sum here.
    headstep[c.n] = static_cast<float>(hnew[c.n]);
  }
}

void GWF2CHD7DEALLOC(int grid) {
  SGWF2CHD7SETPTR(grid);
  CHDDATA.release(grid);
}

}  // namespace pel
