// Reservoirs: input, bed terms, stages through the period, leakage terms and
// budget.
#include "boundary/res.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "basic/budget.h"
#include "basic/global.h"
#include "boundary/areal.h"
#include "util/arrayread.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "util/listread.h"
#include "util/record.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

// Exchanges water between reservoirs and the cells under them through a bed. Allocation reads the
// column maps and turns bed conductivity and thickness into conductance and bottom elevation; each
// period then reads a start and an end stage per reservoir, and each step interpolates between
// them. Formulate and budget both walk the columns through for_flooded, so they agree on which
// cells leak. They read only STAGE, so the step's stages must be set before either runs.
constexpr std::string_view kBudgetText = " RESERV. LEAKAGE";
// Points of a stage-volume table: each is a line of the listing and a pass
// over the reservoir's columns, so a mistyped count would write the listing
// without end.
constexpr int kMaxTablePoints = 10000;

// Flooded area and volume of reservoir n at `stage`, over its columns whose
// land surface lies below the stage, summed in single precision; sums
// past its range (a stage far above a land surface) are summed again in
// double precision, and `single` is false.
struct AreaVolume {
  double area = 0, volume = 0;
  bool single = true;
};
AreaVolume area_volume(const ResData& d, const ModelGlobal& g, int n, float stage) {
  float area = 0, volume = 0;
  double wide_area = 0, wide_volume = 0;
  const Shape s = g.shape();
  for (int i = 1; i <= g.NROW; ++i)
    for (int j = 1; j <= g.NCOL; ++j) {
      const std::size_t c = s.at(j, i, 1);
      // A column level with the stage counts as dry, and the negated test also skips a land
      // surface or stage that is not a number.
      if (d.reservoir(c) != n || !(d.LANDSURF[c] < stage)) continue;
      const float cell = g.DELC(i) * g.DELR(j);
      area += cell;
      // Stage 105 over a land surface of 100 in a 50 by 20 cell adds area 1000 and volume 5000.
      volume += (stage - d.LANDSURF[c]) * cell;
      wide_area += double{cell};
      wide_volume += (double{stage} - d.LANDSURF[c]) * cell;
    }
  // One overflowed sum is enough to return both in double precision, so callers need just one flag
  // to choose how they print the pair.
  if (std::isfinite(area) && std::isfinite(volume)) return {area, volume, true};
  return {wide_area, wide_volume, false};
}

// The cell of reservoir column (j, i) that leaks, as its flat index, or -1
// when the column has none (the chosen cell is not active).
long column_cell(const ResData& d, const CellView& v, int j, int i) {
  const std::size_t c = v.shape.at(j, i, 1);
  const int k = column_layer(d.OPTION, d.LAYER[c], v, c);
  if (k < 1 || k > v.shape.nlay) return -1;  // a layer the grid has not: no cell
  const std::size_t at = v.shape.at(j, i, k);
  // Inactive (0) and fixed-head (negative) cells both give -1: leakage enters only cells whose
  // head is being solved.
  return v.ibound[at] > 0 ? static_cast<long>(at) : -1;
}

// Calls f(cell index, conductance, bottom, stage) for every flooded reservoir
// column that has a cell.
template <class F>
void for_flooded(const ResData& d, const CellView& v, F&& f) {
  for (int i = 1; i <= v.shape.nrow; ++i)
    for (int j = 1; j <= v.shape.ncol; ++j) {
      const std::size_t c = v.shape.at(j, i, 1);
      const int n = d.reservoir(c);
      // Columns outside every reservoir must leave before n - 1 is formed, which for 0 would wrap
      // to a huge unsigned index.
      if (n == 0) continue;
      const float stage = d.STAGE[static_cast<std::size_t>(n - 1)];
      if (!(stage > d.LANDSURF[c])) continue;
      const long at = column_cell(d, v, j, i);
      if (at < 0) continue;
      // A column yields at most one cell, so no cell is passed twice in one walk.
      f(static_cast<std::size_t>(at), d.BEDCOND[c], d.BEDBOTTOM[c], stage);
    }
}

}  // namespace

void SGWF2RES7SAVEPTR(int grid) { RESDATA.save(grid); }
void SGWF2RES7SETPTR(int grid) { RESDATA.restore(grid); }

void GWF2RES7AR(int in, int grid) {
  ModelGlobal& g = gbl();
  Unit& out = grid_listing();
  Unit& u = input_unit(in, {}, "RES input");
  fput(out, "/,\"RES7 -- RESERVOIR PACKAGE, VERSION 7, 2/28/2006\",\" INPUT READ FROM UNIT\",I3", in);
  ResData& d = RESDATA.create();
  {
    RecordReader r(u, "(5I10)");
    for (int* v : {&d.COUNT, &d.CBUNIT, &d.OPTION, &d.PRTFLAG, &d.NPOINT}) r.read(*v);
    r.finish();
  }
  // Taken right after the header record is read, so that the stops below can still point at it
  // once other input has been read.
  const InputPlace header = place_of(u);
  // COUNT is checked before it sizes any array; a negative value would turn into a huge size in
  // the cast further down.
  if (d.COUNT < 1) stop_with_message_at(out, "ABORTING, NUMBER OF RESERVOIRS LESS THAN 1...", header);
  check_list_size(d.COUNT, 4, header, "RES reservoirs");
  fput(out, "1X,\"TOTAL NUMBER OF RESERVOIRS: \",I3", d.COUNT);
  if (d.CBUNIT > 0) {
    fput(out, "1X,\"CELL-BY-CELL FLOWS WILL BE RECORDED ON UNIT\",I3", d.CBUNIT);
    check_cbc_unit(d.CBUNIT, u, "RES");
  }
  switch (d.OPTION) {
    case 1: fput(out, "1X,A", "OPTION 1 -- RESERVOIR CONNECTED TO TOP LAYER"); break;
    case 2:
      fput(out, "1X,A", "OPTION 2 -- RESERVOIR CONNECTED TO ONE SPECIFIED NODE IN EACH VERTICAL COLUMN");
      break;
    case 3:
      fput(out, "1X,A", "OPTION 3 -- RESERVOIR CONNECTED TO HIGHEST ACTIVE NODE IN EACH VERTICAL COLUMN");
      break;
    default: stop_with_message_at(out, "ILLEGAL OPTION CODE. SIMULATION ABORTING", header);
  }
  if (d.NPOINT > kMaxTablePoints)
    stop_input(header, "RES: the stage-volume table may have at most " + std::to_string(kMaxTablePoints) + " points",
               std::to_string(d.NPOINT));
  if (d.PRTFLAG > 0) fput(out, "1X,A", "RESERVOIR HEADS, AREAS, AND VOLUMES WILL BE PRINTED EACH TIME STEP");
  if (d.NPOINT < 1)
    fput(out, "1X,A", " Table of reservoir areas and volumes will not be calculated.");
  else
    fput(out, "I5,\" points will be used in constructing table of \",\"reservoir areas and volumes.\"", d.NPOINT);

  const auto plane = static_cast<std::size_t>(g.NCOL) * static_cast<std::size_t>(g.NROW);
  const auto count = static_cast<std::size_t>(d.COUNT);
  d.LOCATION.assign(plane, 0);
  d.LAYER.assign(plane, 0);
  d.LANDSURF.assign(plane, 0.0f);
  d.BEDCOND.assign(plane, 0.0f);
  d.BEDBOTTOM.assign(plane, 0.0f);
  // Two stages per reservoir, side by side: with n counted from 0, the period's start stage is at
  // 2n and its end stage at 2n + 1.
  d.PERSTAGE.assign(2 * count, 0.0f);
  d.STAGE.assign(count, 0.0f);

  UREAD2DINT(d.LOCATION, "      RESERVOIR LOCATION", g.NROW, g.NCOL, 1, in, g.LISTUNIT);
  const Shape s = g.shape();
  // A column whose layer 1 cell is inactive or fixed-head is dropped from its reservoir, whatever
  // the option. The index c works for both arrays because layer 1 fills the first `plane` entries
  // of IBOUND.
  for (std::size_t c = 0; c < plane; ++c)
    if (g.IBOUND.flat()[c] <= 0) d.LOCATION[c] = 0;
  std::vector<int> cells(count, 0);
  // Counting after the columns were dropped makes a reservoir left with none stop the run; the
  // stage table below relies on each having at least one column.
  for (std::size_t c = 0; c < plane; ++c)
    if (const int n = d.reservoir(c)) ++cells[static_cast<std::size_t>(n - 1)];
  for (int n = 1; n <= d.COUNT; ++n) {
    const int k = cells[static_cast<std::size_t>(n - 1)];
    if (k > 0)
      fput(out, "1X,\"NUMBER OF CELLS IN RESERVOIR \",I2,\":\",I6", n, k);
    else
      stop_with_text(out, fstr("1X,\"NO ACTIVE CELLS FOUND FOR RESERVOIR \",I2,\".\",\"  ABORTING...\"", n));
  }
  // With the other options no layer array is expected in the input, and LAYER keeps its zeros.
  // Values outside the reservoirs are not checked, so they may be anything.
  if (d.OPTION == 2) {
    ValuePlaces where;
    UREAD2DINT(d.LAYER, "   RESERVOIR LAYER INDEX", g.NROW, g.NCOL, 0, in, g.LISTUNIT, &where);
    for (std::size_t c = 0; c < plane; ++c)
      if (d.reservoir(c) && (d.LAYER[c] < 1 || d.LAYER[c] > g.NLAY))
        stop_input(where.at(c), "RES layer of a reservoir column must be 1 to " + std::to_string(g.NLAY),
                   std::to_string(d.LAYER[c]));
  }
  UREAD2DREAL(d.LANDSURF, "RESERVOIR LAND SURF ELEV", g.NROW, g.NCOL, 1, in, g.LISTUNIT);
  UREAD2DREAL(d.BEDCOND, "  RES. BED VERT HYD COND", g.NROW, g.NCOL, 1, in, g.LISTUNIT);
  ValuePlaces thick;
  // BEDBOTTOM holds the thickness only until the loop below replaces it with an elevation.
  UREAD2DREAL(d.BEDBOTTOM, " RESERVOIR BED THICKNESS", g.NROW, g.NCOL, 1, in, g.LISTUNIT, &thick);
  for (int i = 1; i <= g.NROW; ++i)
    for (int j = 1; j <= g.NCOL; ++j) {
      const std::size_t c = s.at(j, i, 1);
      if (!d.reservoir(c)) continue;
      const float t = d.BEDBOTTOM[c];
      // A bed of no thickness has no finite conductance.
      if (!(t > 0.0f))
        stop_input(thick.at(c), "RES bed thickness of a reservoir column must be greater than 0", value_text(t));
      // Conductivity becomes conductance in place: 0.1 over a 100 by 50 cell with a bed 2 thick
      // gives 0.1 x 5000 / 2 = 250. With the land surface at 100, the bed bottom is then 98.
      d.BEDCOND[c] = g.DELC(i) * d.BEDCOND[c] * g.DELR(j) / t;
      d.BEDBOTTOM[c] = d.LANDSURF[c] - t;
    }

  for (int n = 1; n <= d.COUNT; ++n) {
    // The starting values lie outside any ordinary elevation, so the first column of the reservoir
    // replaces both.
    float lo = 9.99e10f, hi = -9.99e10f;
    for (std::size_t c = 0; c < plane; ++c)
      if (d.reservoir(c) == n) {
        lo = std::min(lo, d.LANDSURF[c]);
        hi = std::max(hi, d.LANDSURF[c]);
      }
    fput(out, "1X,\"STAGE-VOLUME TABLE FOR RESERVOIR\",I2", n);
    fput(out, "6X,\"STAGE       VOLUME         AREA\"");
    fput(out, "3X,A", std::string(36, '-'));
    // At the lowest land surface nothing is flooded yet, so the first row has zero volume and area
    // without a sum.
    fput(out, "1X,G10.5,2(11X,\"0.0\")", lo);
    if (d.NPOINT >= 1) {
      // Land surfaces from 100 to 110 with 5 points give a step of 2 and rows at 102 to 110. A
      // flat reservoir has step 0, and each row repeats the lowest stage with zero area.
      const float step = (hi - lo) / static_cast<float>(d.NPOINT);
      float stage = lo;
      for (int k = 1; k <= d.NPOINT; ++k) {
        stage += step;
        const AreaVolume a = area_volume(d, g, n, stage);
        // Sums are narrowed to single precision only if they fit it; the wide ones are printed as
        // doubles.
        if (a.single)
          fput(out, "1X,G10.5,2G14.5", stage, static_cast<float>(a.volume), static_cast<float>(a.area));
        else
          fput(out, "1X,G10.5,2G14.5", stage, a.volume, a.area);
      }
      fput(out, "2X");
    }
  }
  SGWF2RES7SAVEPTR(grid);
}

void GWF2RES7RP(int in, int grid) {
  SGWF2RES7SETPTR(grid);
  ResData& d = RESDATA.get();
  Unit& u = input_unit(in, {}, "RES input");
  // Every stress period needs one record for each reservoir, in reservoir order; there is no flag
  // to reuse the last period's stages.
  for (int n = 0; n < d.COUNT; ++n) {
    RecordReader r(u, "(2F10.0)");
    r.read(std::span<float>(&d.PERSTAGE[static_cast<std::size_t>(2 * n)], 2));
    r.finish();
  }
}

// Runs in each time step, after the period's stages are read and PERTIME is advanced, since the
// new stage follows from both.
void GWF2RES7AD(int KSTP, int KPER, int grid) {
  SGWF2RES7SETPTR(grid);
  ResData& d = RESDATA.get();
  const ModelGlobal& g = gbl();
  const BasicData& b = bas();
  // A period of length 0 is over as soon as it starts: it ends at its end stage.
  const float perlen = g.PERLEN(KPER);
  const float f = perlen != 0.0f ? b.PERTIME / perlen : 1.0f;
  for (int n = 0; n < d.COUNT; ++n) {
    const float s0 = d.PERSTAGE[static_cast<std::size_t>(2 * n)], s1 = d.PERSTAGE[static_cast<std::size_t>(2 * n + 1)];
    // With stages 100 and 110 and 3 of 10 time units elapsed, the stage is 100 + 10 x 0.3 = 103.
    d.STAGE[static_cast<std::size_t>(n)] = s0 + (s1 - s0) * f;
  }
  // The stages are already stored here; the flag decides only about the listing.
  if (d.PRTFLAG <= 0) return;
  Unit& out = grid_listing();
  fput(out, "1X,/,1X,\"RESERVOIR CONDITIONS FOR STRESS PERIOD \",I3,\", STEP \",I3,\" TIME \",G12.5", KPER, KSTP,
       b.TOTIM);
  fput(out, "2X,\"RESERVOIR   HEAD\",9X,\"AREA\",8X,\"VOLUME\"");
  fput(out, "2X,A", std::string(46, '-'));
  for (int n = 1; n <= d.COUNT; ++n) {
    const float stage = d.STAGE[static_cast<std::size_t>(n - 1)];
    const AreaVolume a = area_volume(d, g, n, stage);
    if (a.single)
      fput(out, "3X,I5,3X,3G12.5", n, stage, static_cast<float>(a.area), static_cast<float>(a.volume));
    else
      fput(out, "3X,I5,3X,3G12.5", n, stage, a.area, a.volume);
  }
}

void GWF2RES7FORM(int grid) {
  SGWF2RES7SETPTR(grid);
  const ResData& d = RESDATA.get();
  CellView v = cell_view(gbl());
  for_flooded(d, v, [&](std::size_t at, float cond, float bottom, float stage) {
    // Head is rounded to single precision before the test, just as in the leakage routine, so that
    // both take the same branch for the same head.
    const float h = static_cast<float>(v.hnew[at]);
    if (h > bottom) {
      // The flow cond x (stage - h) is split: the part with the unknown head goes to the diagonal,
      // the known part to the right-hand side.
      v.diag[at] -= static_cast<double>(cond);
      v.rhs[at] -= static_cast<double>(cond * stage);
    } else {
      // Once head is at or below the bed bottom, the flow no longer depends on it, so the diagonal
      // stays untouched.
      v.rhs[at] -= static_cast<double>(cond * (stage - bottom));
    }
  });
}

void res_for_each_leakage(const ResData& d, const CellView& v, const std::function<void(std::size_t, float)>& f) {
  for_flooded(d, v, [&](std::size_t at, float cond, float bottom, float stage) {
    const float h = static_cast<float>(v.hnew[at]);
    // With conductance 250, stage 105 and bottom 98, head 100 gives 250 x 5 = 1250, while head 90
    // gives the limit 250 x 7 = 1750. Positive means flow into the cell.
    f(at, h > bottom ? cond * (stage - h) : cond * (stage - bottom));
  });
}

void GWF2RES7BUD(int KSTP, int KPER, int grid) {
  SGWF2RES7SETPTR(grid);
  const ResData& d = RESDATA.get();
  ModelGlobal& g = gbl();
  CbcStep s = cbc_save_step(d.CBUNIT, KSTP, KPER, g, bas());
  // The leakage record is always a full array, compact records chosen or not.
  if (s.saves()) s.mode = CbcMode::Full;
  CellView v = cell_view(g);
  // Cells that get no leakage must read 0 in the record, so what the buffer held before is
  // cleared.
  if (s.saves()) std::fill(v.buff.begin(), v.buff.end(), 0.0f);
  float rin = 0, rout = 0;
  res_for_each_leakage(d, v, [&](std::size_t at, float q) {
    if (s.saves()) v.buff[at] += q;
    if (q > 0)
      rin += q;
    else if (q < 0)
      rout -= q;
  });
  if (s.saves()) cbc_write_array(s, kBudgetText, v.buff);
  // The budget row is added on every call, whether or not the step saves a record.
  append_budget_row(kBudgetText, rin, rout);
}

void GWF2RES7DEALLOC(int grid) {
  SGWF2RES7SETPTR(grid);
  RESDATA.release(grid);
}

}  // namespace pel
