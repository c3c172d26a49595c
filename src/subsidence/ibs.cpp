// Interbed storage: input, storage terms, budget and output; see ibs.h.
#include "subsidence/ibs.h"

#include <algorithm>
#include <string>

#include "basic/budget.h"
#include "basic/global.h"
#include "subsidence/interbed.h"
#include "util/arrayread.h"
#include "basic/cbcstep.h"
#include "util/cbcout.h"
#include "util/fformat.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

// Reads the interbed input once per grid, then in each transient step adds storage terms to the
// flow equations, books the water released and prints or saves the results. The routines share one
// Ibs record per grid, whose four float arrays are packed by interbed layer, so IBSLAYLIST
// translates slice n into a model layer. The formulate routine only reads critical heads and may
// run repeatedly within a step. The budget routine changes critical head and compaction, so it
// belongs after the solution and once per step, with the output routine after it.
constexpr const char* kBudgetText = "INTERBED STORAGE";

// Cells in one layer. Both factors are widened before the product, so it is not formed in int.
std::size_t plane() {
  const ModelGlobal& g = gbl();
  return static_cast<std::size_t>(g.NCOL) * static_cast<std::size_t>(g.NROW);
}

// The (NCOL, NROW) block of slice n of an interbed array.
std::span<float> slice(Array<float>& a, int n) { return a.flat().subspan(static_cast<std::size_t>(n - 1) * plane(), plane()); }
// Slices count from 1: with NCOL 10 and NROW 5, slice 3 covers elements 100 to 149. Pass the
// packed index n here, not the model layer number.
std::span<const float> slice(const Array<float>& a, int n) {
  return a.flat().subspan(static_cast<std::size_t>(n - 1) * plane(), plane());
}

// Six integers in columns of 10 (blank and missing fields read as 0).
void read_six(Unit& u, std::string_view what, int (&v)[6]) {
  const std::string line = read_interbed_line(u, what);
  FixedFields f(line, place_of(u));
  for (int n = 0; n < 6; ++n) v[n] = f.next_int([&] { return std::string(what) + ", field " + std::to_string(n + 1); });
}

// The outer loop has no step of its own, because the inner loop advances k. Each outer pass takes
// one line, so 45 layers use two lines, with 40 flags and then 5.
void read_layer_flags(Ibs& s, Unit& u) {
  const int nlay = gbl().NLAY;
  for (int k = 1; k <= nlay;) {
    const std::string line = read_interbed_line(u, "IBS layer flags (40I2 a line)");
    FixedFields f(line, place_of(u));
    for (int c = 0; c < 40 && k <= nlay; ++c, ++k)
      s.IBSLAYFLAG(k) = f.next_int([&] { return "IBS layer flag of layer " + std::to_string(k); }, 2);
  }
}

void echo_layers(const Ibs& s) {
  std::string line = " INTERBED STORAGE IN LAYER(S) ";
  Unit& out = grid_listing();
  for (int n = 1; n <= s.NIB; ++n) {
    // The break comes before the 81st entry, so a list of exactly 80 layers leaves no empty line
    // behind it. With NIB 0 only the heading is written.
    if (n > 1 && (n - 1) % 80 == 0) {
      out.write_line(line);
      line.clear();
    }
    line += fstr_field("I2", s.IBSLAYLIST(n));
  }
  out.write_line(line);
}

void read_output_codes(Ibs& s, Unit& u) {
  int v[6];
  read_six(u, "IBS print codes and save units (6I10)", v);
  s.IBSSUBPRFMT = v[0];
  s.IBSCOMPRFMT = v[1];
  s.IBSHCPRFMT = v[2];
  s.IBSSUBSVUNIT = v[3];
  s.IBSCOMSVUNIT = v[4];
  s.IBSHCSVUNIT = v[5];
  Unit& out = grid_listing();
  fput(out, "\"0    SUBSIDENCE PRINT FORMAT IS NUMBER\",I4,/,\"     COMPACTION PRINT FORMAT IS NUMBER\",I4,/,"
            "\"  CRITICAL HEAD PRINT FORMAT IS NUMBER\",I4",
       s.IBSSUBPRFMT, s.IBSCOMPRFMT, s.IBSHCPRFMT);
  if (s.IBSSUBSVUNIT > 0) fput(out, "\"0    UNIT FOR SAVING SUBSIDENCE IS\",I4", s.IBSSUBSVUNIT);
  if (s.IBSCOMSVUNIT > 0) fput(out, "\"     UNIT FOR SAVING COMPACTION IS\",I4", s.IBSCOMSVUNIT);
  if (s.IBSHCSVUNIT > 0) fput(out, "\"  UNIT FOR SAVING CRITICAL HEAD IS\",I4", s.IBSHCSVUNIT);
  // Every unit a step's save flag may reach must take binary array records.
  const InputPlace where = place_of(u);
  const struct {
    int unit;
    const char* what;
  } saves[] = {{s.IBSSUBSVUNIT, "IBS unit for saving subsidence must be a writable DATA(BINARY) file"},
               {s.IBSCOMSVUNIT, "IBS unit for saving compaction must be a writable DATA(BINARY) file"},
               {s.IBSHCSVUNIT, "IBS unit for saving critical head must be a writable DATA(BINARY) file"}};
  // A unit of 0 means that no file was named and passes here; the output routine stops later if a
  // save flag asks for it. Other values, negative ones included, go through the check.
  for (const auto& sv : saves)
    if (sv.unit != 0) check_interbed_save_unit(sv.unit, where, sv.what);
}

}  // namespace

void SGWF2IBS7SAVEPTR(int grid) { IBSDATA.save(grid); }
// Selects the grid's record that ibs() hands out. The period, formulate, budget and output
// routines call it before they touch ibs(), or they would work on another grid's interbeds.
void SGWF2IBS7SETPTR(int grid) { IBSDATA.restore(grid); }

// The reads follow the order of the records in the file, so they cannot be rearranged. The layer
// flags must come before the arrays, because NIB sets the array sizes and IBSLAYLIST names the
// layer of each block. The starting heads must already be in place, since the critical heads are
// compared with them.
void GWF2IBS7AR(int in, int sub_unit, int grid) {
  Ibs& s = IBSDATA.create();
  ModelGlobal& g = gbl();
  s.in = in;
  s.IBSLAYFLAG = Array<int>::make(g.NLAY);
  s.IBSLAYLIST = Array<int>::make(g.NLAY);
  s.IBSLAYFLAG.fill(0);
  s.IBSLAYLIST.fill(0);
  Unit& out = grid_listing();
  fput(out, "\"0IBS -- INTERBED STORAGE PACKAGE, VERSION 7,\",\" 12/27/2005\",\" INPUT READ FROM UNIT\",I3", in);
  fput(out, "\"0***NOTICE*** AS OF SEPTEMBER 2003, THE INTERBED \",\"STORAGE PACKAGE HAS \",/,"
            "\"BEEN SUPERSEDED BY THE SUBSIDENCE AND AQUIFER-SYSTEM \",\"COMPACTION PACKAGE.\",/,"
            "\" SUPPORT FOR IBS MAY BE \",\"DISCONTINUED IN THE FUTURE.\"");
  if (sub_unit > 0)
    stop_interbed(fstr("\"0***ERROR*** THE IBS AND SUB PACKAGE SHOULD \",\"NOT BOTH BE USED IN \",/,"
                       "\"THE SAME SIMULATION. ********STOPPING******** \""));
  Unit& u = input_unit(in, {}, "package input");

  // first record: budget unit and output-control flag
  {
    const std::string line = read_interbed_line(u, "IBSCBUNIT and IBSOCFLAG (2I10)");
    FixedFields f(line, place_of(u));
    s.IBSCBUNIT = f.next_int([] { return std::string("IBSCBUNIT (the IBS cell-by-cell budget unit)"); });
    s.IBSOCFLAG = f.next_int([] { return std::string("IBSOCFLAG (the IBS output-control flag)"); });
  }
  if (s.IBSCBUNIT > 0) fput(out, "1X,\"CELL-BY-CELL FLOW TERMS WILL BE SAVED ON UNIT\",I3", s.IBSCBUNIT);
  check_cbc_unit(s.IBSCBUNIT, u, "IBS");
  if (s.IBSOCFLAG > 0)
    fput(out, "1X,\"OUTPUT CONTROL RECORDS FOR IBS PACKAGE WILL BE \",\"READ EACH TIME STEP.\"");

  read_layer_flags(s, u);
  // Packs the flagged layers to the front: flags 0, 1, 0, 1 give the list 2, 4, 0, 0 and NIB 2.
  for (int k = 1; k <= g.NLAY; ++k)
    if (s.IBSLAYFLAG(k) > 0) s.IBSLAYLIST(++s.NIB) = k;
  echo_layers(s);

  // Without interbed layers each array still gets one element, zeroed below because no block is
  // read into it. The loops over n then run zero times.
  const int n3 = std::max(s.NIB, 1);
  const int nc = s.NIB > 0 ? g.NCOL : 1, nr = s.NIB > 0 ? g.NROW : 1;
  s.IBSCRITHEAD = Array<float>::make(nc, nr, n3);
  s.IBSELASTIC = Array<float>::make(nc, nr, n3);
  s.IBSVIRGIN = Array<float>::make(nc, nr, n3);
  s.IBSCOMPACT = Array<float>::make(nc, nr, n3);
  if (s.NIB == 0) {
    s.IBSCRITHEAD.fill(0.0f);
    s.IBSELASTIC.fill(0.0f);
    s.IBSVIRGIN.fill(0.0f);
    s.IBSCOMPACT.fill(0.0f);
  }
  // The four arrays of one layer stand together in the input, so the loop runs over layers outside
  // and over arrays inside.
  for (int n = 1; n <= s.NIB; ++n) {
    const int k = s.IBSLAYLIST(n);
    UREAD2DREAL(slice(s.IBSCRITHEAD, n), "   PRECONSOLIDATION HEAD", g.NROW, g.NCOL, k, in, g.LISTUNIT);
    UREAD2DREAL(slice(s.IBSELASTIC, n), "ELASTIC INTERBED STORAGE", g.NROW, g.NCOL, k, in, g.LISTUNIT);
    UREAD2DREAL(slice(s.IBSVIRGIN, n), " VIRGIN INTERBED STORAGE", g.NROW, g.NCOL, k, in, g.LISTUNIT);
    UREAD2DREAL(slice(s.IBSCOMPACT, n), "     STARTING COMPACTION", g.NROW, g.NCOL, k, in, g.LISTUNIT);
  }
  // Coefficients become capacities; no cell starts above its critical head.
  for (int n = 1; n <= s.NIB; ++n)
    prepare_nodelay_block(slice(s.IBSCRITHEAD, n), slice(s.IBSELASTIC, n), slice(s.IBSVIRGIN, n), s.IBSLAYLIST(n));
  if (s.IBSOCFLAG > 0) read_output_codes(s, u);
  // The views point into the arrays' present storage, so they are taken after allocation. Code
  // that makes these arrays anew must set the views again.
  s.hyd_view = {s.IBSLAYFLAG.flat(), s.IBSCRITHEAD.flat(), s.IBSCOMPACT.flat()};
  SGWF2IBS7SAVEPTR(grid);
}

void GWF2IBS7STPER(int KPER, int grid) {
  SGWF2IBS7SETPTR(grid);
  // Period 1 may be steady and needs no adjustment here, since the critical heads were already
  // lowered to the starting heads on input.
  if (KPER == 1) return;
  ModelGlobal& g = gbl();
  if (g.SSFLAG(KPER) != 0)
    stop_interbed(fstr("1X,\"INTERBED STORAGE INAPPROPRIATE FOR A STEADY-STATE\",/,"
                       "1X,\"STRESS PERIOD AFTER PERIOD 1 -- SIMULATION STOPPING.\""));
  // The budget routine leaves critical heads alone in a steady period, so the heads solved in a
  // steady period 1 have not reached them yet. After a transient period 1 they are already up to
  // date.
  if (KPER != 2 || g.SSFLAG(1) == 0) return;
  // After a steady first period the critical heads start from its heads,
  // in every cell of the interbed layers.
  Ibs& s = ibs();
  const CellView v = cell_view(g);
  const std::size_t np = plane();
  for (int n = 1; n <= s.NIB; ++n) {
    std::span<float> hc = slice(s.IBSCRITHEAD, n);
    // Offset of the interbed layer in the full grid, while hc is indexed within its own slice. If
    // slice 2 belongs to layer 4, the heads start at 3 * np.
    const std::size_t base = static_cast<std::size_t>(s.IBSLAYLIST(n) - 1) * np;
    // The critical head can only fall: with 50 stored, a steady head of 42 gives 42 and a head of
    // 55 leaves 50.
    for (std::size_t p = 0; p < np; ++p) hc[p] = std::min(hc[p], static_cast<float>(v.hnew[base + p]));
  }
}

void GWF2IBS7FORM(int KPER, int grid) {
  SGWF2IBS7SETPTR(grid);
  ModelGlobal& g = gbl();
  if (g.SSFLAG(KPER) != 0) return;
  const Ibs& s = ibs();
  const CellView v = cell_view(g);
  const float r = 1.0f / bas().DELT;
  const std::size_t np = plane();
  for (int n = 1; n <= s.NIB; ++n) {
    const std::span<const float> hc = slice(s.IBSCRITHEAD, n), el = slice(s.IBSELASTIC, n),
                                 vi = slice(s.IBSVIRGIN, n);
    const std::size_t base = static_cast<std::size_t>(s.IBSLAYLIST(n) - 1) * np;
    for (std::size_t p = 0; p < np; ++p) {
      const std::size_t c = base + p;
      // Only variable-head cells have a storage equation; inactive and constant-head cells are
      // skipped. The budget loop uses the same test, so both cover the same cells.
      if (v.ibound[c] <= 0) continue;
      const float e = el[p] * r;
      // The branch follows the latest head, so a cell may change branch between iterations. The
      // critical head stays fixed meanwhile, as only the budget routine moves it during a
      // transient step.
      const float a = below_critical(v.hnew[c], hc[p]) ? vi[p] * r : e;
      // On the elastic branch a equals e and hcd is 0. With e 1, a 10, h0 100 and hc 95, the
      // right-hand side drops by 100 + 855 and the diagonal by 10; at h 90 the inflow is 955 - 900
      // = 55, that is 5 elastic plus 50 inelastic.
      const float h0e = v.headstep[c] * e, hcd = hc[p] * (a - e);
      v.rhs[c] = (v.rhs[c] - static_cast<double>(h0e)) - static_cast<double>(hcd);
      v.diag[c] -= static_cast<double>(a);
    }
  }
}

void GWF2IBS7BUD(int KSTP, int KPER, int grid) {
  SGWF2IBS7SETPTR(grid);
  ModelGlobal& g = gbl();
  Ibs& s = ibs();
  const bool steady = g.SSFLAG(KPER) != 0;
  const bool cbc = interbed_cbc_due(s.IBSCBUNIT);
  const CellView v = cell_view(g);
  // Cleared before the steady test below, so a steady step that saves budgets writes a record of
  // zeros.
  if (cbc) std::fill(v.buff.begin(), v.buff.end(), 0.0f);
  // The sums are volumes and t turns them into rates. In a steady period they stay 0, so the
  // factor of 1 has no effect.
  const float t = steady ? 1.0f : 1.0f / bas().DELT;
  float in_sum = 0.0f, out_sum = 0.0f;
  const std::size_t np = plane();
  if (!steady) {
    for (int n = 1; n <= s.NIB; ++n) {
      std::span<float> hc = slice(s.IBSCRITHEAD, n), cp = slice(s.IBSCOMPACT, n);
      const std::span<const float> el = slice(s.IBSELASTIC, n), vi = slice(s.IBSVIRGIN, n);
      const std::size_t base = static_cast<std::size_t>(s.IBSLAYLIST(n) - 1) * np;
      for (int i = 1; i <= g.NROW; ++i)
        for (int j = 1; j <= g.NCOL; ++j) {
          const std::size_t p = static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(g.NCOL) + (j - 1);
          const std::size_t c = base + p;
          if (v.ibound[c] <= 0) continue;
          const float gh = static_cast<float>(v.hnew[c]);
          const float e = el[p];
          const float a = below_critical(v.hnew[c], hc[p]) ? vi[p] : e;
          // Volume over the step, positive when the interbed releases water. The arrays hold
          // capacities without DELT, so this is the formulate term times the step length.
          const float st = (v.headstep[c] * e + hc[p] * (a - e)) - gh * a;
          // Volume over cell area is a thickness: 55 released from a cell of area 100 adds 0.55 of
          // compaction. It accumulates, so a second call in the same step would count water twice.
          cp[p] += st / (g.DELC(i) * g.DELR(j));
          if (cbc) v.buff[c] += st * t;
          // Release from storage counts as inflow to the aquifer and uptake as outflow, both kept
          // as positive sums.
          if (st > 0.0f) in_sum += st;
          if (st < 0.0f) out_sum -= st;
          // Must come last in the cell. With capacities 1 and 10, h0 100, hc 95 and h 90, lowering
          // hc to 90 first would select the elastic branch and book 10 instead of 55.
          hc[p] = std::min(hc[p], gh);
        }
    }
  }
  if (cbc) write_interbed_cbc(s.IBSCBUNIT, KSTP, KPER, kBudgetText, v.buff);
  append_budget_row(kBudgetText, in_sum * t, out_sum * t, in_sum, out_sum);
}

void GWF2IBS7OUT(int KSTP, int KPER, int in, int grid) {
  SGWF2IBS7SETPTR(grid);
  ModelGlobal& g = gbl();
  // Leaves before the flag record is read, so steady steps must have no record in the input. In
  // transient steps one record is consumed per call, and a skipped call would shift the later
  // ones.
  if (g.SSFLAG(KPER) != 0) return;
  const Ibs& s = ibs();
  int f[6] = {0, 0, 0, 0, 0, 0};
  // Default without flag records: subsidence is printed at the last step of the period and nothing
  // is saved. A record read below replaces all six flags, this one included.
  if (KSTP == g.NSTEPS(KPER)) f[0] = 1;
  Unit& out = grid_listing();
  if (s.IBSOCFLAG > 0) {
    Unit& u = input_unit(in, {}, "package input");
    read_six(u, "IBS flags for printing and saving of the time step (6I10)", f);
    fput(out, "\"0FLAGS FOR PRINTING AND STORING SUBSIDENCE, \",\"COMPACTION, AND CRITICAL HEAD:\",/,"
              "\"   ISUBPR    ICOMPR    IHCPR     ISUBSV    ICOMSV    IHCSV   \",/,"
              "\" ------------------------------------------------------------\",/,I6,5I10",
         f[0], f[1], f[2], f[3], f[4], f[5]);
    // A save flag reaches its unit: one left at 0 names no file.
    const int units3[3] = {s.IBSSUBSVUNIT, s.IBSCOMSVUNIT, s.IBSHCSVUNIT};
    const char* names[3] = {"ISUBSV", "ICOMSV", "IHCSV"};
    for (int n = 0; n < 3; ++n)
      if (f[3 + n] > 0 && units3[n] == 0)
        stop_input(place_of(u), std::string("IBS ") + names[n] +
                                    " asks for a save, but its save unit of the print-code record is 0");
  }
  const std::size_t np = plane();
  if (f[0] > 0 || f[3] > 0) {
    // Borrows the first layer of the shared BUFF as scratch space, overwriting what it held. The
    // budget routine has already passed its own values on by then.
    std::span<float> sub = g.BUFF.flat().subspan(0, np);
    std::fill(sub.begin(), sub.end(), 0.0f);
    for (int n = 1; n <= s.NIB; ++n) {
      const std::span<const float> cp = slice(s.IBSCOMPACT, n);
      // Subsidence is the sum of compaction over the interbed layers, so it is one plane and is
      // reported as layer 1.
      for (std::size_t p = 0; p < np; ++p) sub[p] += cp[p];
    }
    if (f[0] > 0) print_interbed_array(sub, "      SUBSIDENCE", KSTP, KPER, 1, s.IBSSUBPRFMT);
    if (f[3] > 0) save_interbed_array(sub, "      SUBSIDENCE", KSTP, KPER, 1, s.IBSSUBSVUNIT);
  }
  // Holds a reference to the array, so an entry is valid only while the Ibs record exists. Flags
  // f[1] and f[2] print, f[4] and f[5] save.
  struct Kind {
    const Array<float>& a;
    const char* label;
    int print, save, code, unit;
  };
  const Kind kinds[] = {{s.IBSCOMPACT, "      COMPACTION", f[1], f[4], s.IBSCOMPRFMT, s.IBSCOMSVUNIT},
                        {s.IBSCRITHEAD, "   CRITICAL HEAD", f[2], f[5], s.IBSHCPRFMT, s.IBSHCSVUNIT}};
  // Compaction and critical head are written one plane per interbed layer, labelled with the model
  // layer rather than the packed index n.
  for (const Kind& k : kinds) {
    if (k.print > 0)
      for (int n = 1; n <= s.NIB; ++n)
        print_interbed_array(slice(k.a, n), k.label, KSTP, KPER, s.IBSLAYLIST(n), k.code);
    if (k.save > 0)
      for (int n = 1; n <= s.NIB; ++n) save_interbed_array(slice(k.a, n), k.label, KSTP, KPER, s.IBSLAYLIST(n), k.unit);
  }
}

void GWF2IBS7DEALLOC(int grid) {
  IBSDATA.release(grid);
}

}  // namespace pel
