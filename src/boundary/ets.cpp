// Evapotranspiration segments: the package's texts, segment search, terms
// and flow on the areal frame.
#include "boundary/ets.h"

#include <optional>
#include <string>
#include <vector>

#include "basic/global.h"
#include "util/fformat.h"
#include "util/memory.h"
#include "basic/params.h"
#include "util/stop.h"
#include "util/words.h"

namespace pel {
namespace {

constexpr ArealMember kEts{
    .type = "ETS",
    .banner = "1X,/,1X,\"ETS7 -- EVAPOTRANSPIRATION SEGMENTS PACKAGE, VERSION 7, 2/28/2006\",/,9X,"
              "\"INPUT READ FROM UNIT \",I4",
    .prtcode = 20,
    .illegal_option = "1X,\"ILLEGAL ET OPTION CODE. SIMULATION ABORTING\"",
    .option_in_stop = false,
    .option_text = {"OPTION 1 -- EVAPOTRANSPIRATION FROM TOP LAYER",
                    "OPTION 2 -- EVAPOTRANSPIRATION FROM ONE SPECIFIED NODE IN EACH VERTICAL COLUMN",
                    "OPTION 3 -- EVAPOTRANSPIRATION FROM UPPERMOST ACTIVE CELL"},
    .npar_text = " Evapotranspiration segments parameters",
    .rate_name = "ETSR",
    .rate_label = " EVAPOTRANS. RATE (ETSR)",
    .layer_name = "IETS",
    .layer_label = "   ET LAYER INDEX (IETS)",
    .rp_routine = "GWF2ETS7RPSS",
    .budget_text = "     ET SEGMENTS",
    .layer_min = 0,
    .record = ArealRecord::SearchStop,
    .sums = BudgetSums::OutflowOnly,
    .surface_name = "ETSS",
    .surface_label = "       ET SURFACE (ETSS)",
    .depth_name = "ETSX",
    .depth_label = " EXTINCTION DEPTH (ETSX)",
};

// The segment of the curve that holds depth d (0 < d < x) in column n2:
// its start (p1, e1) and end (p2, e2).  A depth at a breakpoint belongs to
// the segment that ends there; the last segment ends at x > d.  With the
// depth proportions checked at input, p2 > p1 and x > 0.
struct Segment {
  float p1, e1, p2, e2;
};
Segment find_segment(const EtsData& e, std::size_t n2, double x, double d) {
  const std::size_t plane = e.ETSS.size();
  Segment s{0.0f, 1.0f, 1.0f, 0.0f};
  for (int k = 1; k < e.NSEG; ++k) {
    const std::size_t at = n2 + static_cast<std::size_t>(k - 1) * plane;
    const float p2 = e.PXDP[at], e2 = e.PETM[at];
    if (x * static_cast<double>(p2) >= d) return {s.p1, s.e1, p2, e2};
    s.p1 = p2;
    s.e1 = e2;
  }
  return {s.p1, s.e1, 1.0f, 0.0f};
}

// The straight line of the curve at head h below the surface s of column
// n2 (rate c, extinction depth x): the flow is -(slope h + constant); none
// at the extinction depth and beyond it.  T is the precision the two terms
// are formed in: single for formulate, double for the flow of the budget.
template <class T>
struct CurveLine {
  T slope, constant;
};
template <class T>
std::optional<CurveLine<T>> curve_line(const EtsData& e, std::size_t n2, T c, T s, T x, double h) {
  const double d = static_cast<double>(s) - h;
  if (!(static_cast<double>(x) > d)) return std::nullopt;
  if (e.NSEG == 1) return CurveLine<T>{c / x, c - c * s / x};
  const Segment seg = find_segment(e, n2, x, d);
  const T slope = (T(seg.e1) - T(seg.e2)) * c / ((T(seg.p2) - T(seg.p1)) * x);
  return CurveLine<T>{slope, c * T(seg.e1) - slope * (s - x * T(seg.p1))};
}

// The depth proportions of every column run from 0 to 1 without
// decreasing; the first that does not stops the run at its value.
void check_proportions(const EtsData& e, const std::vector<ValuePlaces>& where) {
  const std::size_t plane = e.ETSS.size();
  for (std::size_t n2 = 0; n2 < plane; ++n2) {
    if (!areal_column_in_use(n2)) continue;
    float last = 0.0f;
    for (int k = 1; k < e.NSEG; ++k) {
      const float p = e.PXDP[n2 + static_cast<std::size_t>(k - 1) * plane];
      if (p >= last && p <= 1.0f) {
        last = p;
        continue;
      }
      stop_input(where[static_cast<std::size_t>(k - 1)].at(n2),
                 "PXDP of segment " + std::to_string(k) + " at " + areal_column_text(n2) +
                     " must lie from the proportion of the segment before (" + value_text(last) +
                     ") to 1: the depth proportions run from the surface (0) to the extinction depth (1)",
                 value_text(p));
    }
  }
}

}  // namespace

void SGWF2ETS7SAVEPTR(int grid) { ETSDATA.save(grid); }
void SGWF2ETS7SETPTR(int grid) { ETSDATA.restore(grid); }

void GWF2ETS7ALP(int in, int grid) {
  EtsData& e = ETSDATA.create();
  ArealPackage& a = e.a;
  std::string line;
  int v[4] = {0, 0, 0, 0};
  const InputPlace header = areal_read_header(a, kEts, in, line, false, v);
  Unit& out = grid_listing();
  a.NPAR = v[2];
  e.NSEG = v[3];
  UPARARRCOUNT(-1, gbl().LISTUNIT, line, a.NPAR);
  if (e.NSEG > 1) {
    fput(out, "1X,I5,\" SEGMENTS DEFINE EVAPOTRANSPIRATION RATE FUNCTION\"", e.NSEG);
  } else if (e.NSEG == 1) {
    fput(out, "1X,\"EVAPOTRANSPIRATION RATE FUNCTION IS LINEAR\"");
  } else {
    stop_with_text_at(out,
                      fstr("1X,A,/,1X,A", "ERROR: EVAPOTRANSPIRATION RATE FUNCTION MUST CONTAIN AT",
                           "LEAST ONE SEGMENT -- STOP EXECUTION (GWF2ETS7ALP)"),
                      header);
  }
  areal_allocate(a, {&e.ETSS, &e.ETSX});
  const ModelGlobal& g = gbl();
  if (e.NSEG > 1) {
    // Two planes of every column for each segment must fit in the machine.
    const double bytes = 2.0 * static_cast<double>(g.NCOL) * g.NROW * e.NSEG * sizeof(float);
    if (!fits_in_memory(bytes))
      stop_input(header,
                 "the proportions of " + std::to_string(e.NSEG) + " segments need " + gib_text(bytes) +
                     " GiB, more than the machine's " + gib_text(machine_memory_bytes()) + " GiB",
                 std::to_string(e.NSEG));
    e.PXDP = Array<float>::make(g.NCOL, g.NROW, e.NSEG);
    e.PETM = Array<float>::make(g.NCOL, g.NROW, e.NSEG);
  } else {
    e.PXDP = Array<float>::make(1, 1, 1);
    e.PETM = Array<float>::make(1, 1, 1);
  }
  areal_read_definitions(a, kEts, in);
  SGWF2ETS7SAVEPTR(grid);
}

void GWF2ETS7RPSS(int in, int grid) {
  SGWF2ETS7SETPTR(grid);
  EtsData& e = ETSDATA.get();
  // Five flags with segments, whatever the option (the fourth unused with
  // options 1 and 3); else four with option 2, three otherwise.
  const int nflags = e.NSEG > 1 ? 5 : e.a.OPTION == kArealGivenLayer ? 4 : 3;
  int flags[5] = {0, 0, 0, 0, 0};
  areal_read_flags(in, std::span<int>(flags, static_cast<std::size_t>(nflags)));
  areal_read_et(e.a, kEts, flags, e.ETSS, e.ETSX, in);
  if (e.NSEG <= 1) return;
  if (flags[4] < 0) {
    areal_reuse_message("PXDP AND PETM");
    return;
  }
  const ModelGlobal& g = gbl();
  std::vector<ValuePlaces> places(static_cast<std::size_t>(e.NSEG - 1));
  for (int k = 1; k < e.NSEG; ++k) {
    fput(grid_listing(), "/,1X,\"PXDP AND PETM ARRAYS FOR INTERSECTION \",I4,\" OF HEAD/ET RELATION:\"", k);
    UREAD2DREAL(e.PXDP.slab(k), "EXTINCT. DEP. PROPORTION", g.NROW, g.NCOL, 0, in, g.LISTUNIT,
                &places[static_cast<std::size_t>(k - 1)]);
    UREAD2DREAL(e.PETM.slab(k), "      ET RATE PROPORTION", g.NROW, g.NCOL, 0, in, g.LISTUNIT);
  }
  check_proportions(e, places);
}

void GWF2ETS7FORM(int grid) {
  SGWF2ETS7SETPTR(grid);
  const EtsData& e = ETSDATA.get();
  const CellView v = cell_view(gbl());
  areal_et_formulate(e.a, v, e.ETSS, e.ETSX, [&](std::size_t n2, std::size_t n, float c, float s, float x, double h) {
    // Each cell's two terms are formed in single precision.
    const std::optional<CurveLine<float>> line = curve_line(e, n2, c, s, x, h);
    if (!line) return;
    v.diag[n] -= static_cast<double>(line->slope);
    v.rhs[n] += static_cast<double>(line->constant);
  });
}

double ets_cell_flow(const EtsData& e, std::size_t n2, double h) {
  const double c = e.a.RATE.flat()[n2], s = e.ETSS.flat()[n2], x = e.ETSX.flat()[n2];
  if (h >= s) return -c;
  // The same terms as the formulate step, in double precision throughout.
  const std::optional<CurveLine<double>> line = curve_line(e, n2, c, s, x, h);
  return line ? -line->slope * h - line->constant : 0.0;
}

void GWF2ETS7BUD(int KSTP, int KPER, int grid) {
  SGWF2ETS7SETPTR(grid);
  EtsData& e = ETSDATA.get();
  areal_budget(e.a, kEts, KSTP, KPER, [&](std::size_t n2, double h) { return ets_cell_flow(e, n2, h); });
}

void GWF2ETS7DEALLOC(int grid) {
  SGWF2ETS7SETPTR(grid);
  ETSDATA.release(grid);
}

}  // namespace pel
