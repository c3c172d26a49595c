// Evapotranspiration segments: the package's texts, segment search, terms
// and flow on the areal frame.
#include "boundary/ets.h"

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
  a.PRTCODE = 20;
  Unit& out = grid_listing();
  fput(out,
       "1X,/,1X,\"ETS7 -- EVAPOTRANSPIRATION SEGMENTS PACKAGE, VERSION 7, 2/28/2006\",/,9X,"
       "\"INPUT READ FROM UNIT \",I4",
       in);
  std::string line;
  int v[4] = {0, 0, 0, 0};
  const InputPlace header = areal_read_header(a, kEts, in, line, false, v);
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
  areal_allocate(a);
  const ModelGlobal& g = gbl();
  e.ETSS = Array<float>::make(g.NCOL, g.NROW);
  e.ETSX = Array<float>::make(g.NCOL, g.NROW);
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
  areal_read_array(e.ETSS.flat(), flags[0], "ETSS", "       ET SURFACE (ETSS)", in);
  areal_read_rate(e.a, kEts, flags[1], in);
  ValuePlaces where;
  if (areal_read_array(e.ETSX.flat(), flags[2], "ETSX", " EXTINCTION DEPTH (ETSX)", in, &where))
    areal_check_not_negative(e.ETSX.flat(), where, "ETSX (extinction depth)");
  areal_read_layers(e.a, kEts, flags[3], in);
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
  const float* rate = e.a.RATE.data();
  const float* surf = e.ETSS.data();
  const float* exdp = e.ETSX.data();
  areal_formulate(e.a, v, [&](std::size_t n2, std::size_t n) {
    const float c = rate[n2], s = surf[n2], x = exdp[n2];
    const double h = v.hnew[n];
    if (h >= static_cast<double>(s)) {
      v.rhs[n] += static_cast<double>(c);
      return;
    }
    const double d = static_cast<double>(s) - h;
    if (!(static_cast<double>(x) > d)) return;
    // Each cell's two terms are formed in single precision.
    float slope, constant;
    if (e.NSEG == 1) {
      slope = c / x;
      constant = c - c * s / x;
    } else {
      const Segment g = find_segment(e, n2, x, d);
      slope = (g.e1 - g.e2) * c / ((g.p2 - g.p1) * x);
      constant = c * g.e1 - slope * (s - x * g.p1);
    }
    v.diag[n] -= static_cast<double>(slope);
    v.rhs[n] += static_cast<double>(constant);
  });
}

double ets_cell_flow(const EtsData& e, std::size_t n2, double h) {
  const double c = e.a.RATE.flat()[n2], s = e.ETSS.flat()[n2], x = e.ETSX.flat()[n2];
  if (h >= s) return -c;
  const double d = s - h;
  if (!(x > d)) return 0.0;
  // The same terms as the formulate step, in double precision throughout.
  double slope, constant;
  if (e.NSEG == 1) {
    slope = c / x;
    constant = c - c * s / x;
  } else {
    const Segment seg = find_segment(e, n2, x, d);
    slope = (static_cast<double>(seg.e1) - seg.e2) * c / ((static_cast<double>(seg.p2) - seg.p1) * x);
    constant = c * seg.e1 - slope * (s - x * seg.p1);
  }
  return -slope * h - constant;
}

void GWF2ETS7BUD(int KSTP, int KPER, int grid) {
  SGWF2ETS7SETPTR(grid);
  EtsData& e = ETSDATA.get();
  ModelGlobal& g = gbl();
  const CellView v = cell_view(g);
  areal_budget(e.a, kEts, v, cbc_save_step(e.a.CBUNIT, KSTP, KPER, g, bas()),
               [&](std::size_t n2, std::size_t n) { return ets_cell_flow(e, n2, v.hnew[n]); });
}

void GWF2ETS7DEALLOC(int grid) {
  SGWF2ETS7SETPTR(grid);
  ETSDATA.release(grid);
}

}  // namespace pel
