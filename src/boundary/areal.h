// The areal boundary package frame: what recharge, evapotranspiration and
// evapotranspiration segments share.
//
// An areal package holds one value of each of its input arrays per column
// (NCOL,NROW) and acts on one cell of each column, chosen by its layer
// option: 1 the cell in layer 1, 2 the cell in the layer its layer array
// gives, 3 the highest active cell (the first cell from the top whose IBOUND
// is not 0, when that cell is active; a specified-head cell found first ends
// the search with nothing).  Only a chosen cell with IBOUND > 0 gets terms.
//
// Package file: "#" comment lines; the header (option, budget unit and, by
// package, the parameter count and segments); array parameter definitions;
// then per stress period one integer flag per array, all before any array,
// and the arrays whose flag is 0 or more (a negative flag keeps the array
// of the last period).  The rate array is read, or built from parameters,
// as a rate per unit area and multiplied in the same period by the cell
// area, so that it holds volume rates from then on.  Every array starts at
// zero: a negative flag in the first period keeps zeros (no rate; with
// option 2 a layer of 0, which chooses no cell).
//
// A member's routines call, in order:
//   allocate-and-read:  areal_allocate_and_read (header of the option and
//                       the budget unit), or areal_read_header,
//                       areal_allocate and areal_read_definitions with its
//                       own header values and arrays between
//   read-and-prepare:   areal_read_flags, then per array areal_read_array,
//                       areal_read_rate, areal_read_layers in its order
//                       (an evapotranspiration member: areal_read_et)
//   formulate:          areal_formulate with its terms per cell (an
//                       evapotranspiration member: areal_et_formulate with
//                       its terms below the surface)
//   budget:             areal_budget with its flow per cell
// The member's texts are one ArealMember.
//
// The evapotranspiration members (EVT, ETS) add two column arrays, a
// surface and an extinction depth below it, read in each period between
// the rate and the layers; at and above the surface a cell loses the whole
// rate, below it each member has its own curve.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "basic/budget.h"
#include "basic/global.h"
#include "boundary/listframe.h"
#include "util/array.h"
#include "util/arrayread.h"
#include "basic/cbcstep.h"
#include "util/blocksums.h"
#include "util/stop.h"
#include "util/threads.h"

namespace pel {

// Layer options.
inline constexpr int kArealTopLayer = 1;
inline constexpr int kArealGivenLayer = 2;
inline constexpr int kArealHighestActive = 3;

// How the layer array records option 3 in the budget routine.
enum class ArealRecord {
  ReceivingCell,  // the layer of the active cell that received the term, else 1 (recharge)
  SearchStop,     // the layer at which the search stopped, whatever the cell, else 1 (evapotranspiration)
};

// Texts and rules of one member package.
struct ArealMember {
  std::string_view type;             // parameter type and package word ("RCH")
  std::string_view banner;           // format of the listing's first lines, with the input unit (I4)
  int prtcode = 0;                   // PRTCODE: print code of a rate array built from parameters
  std::string_view illegal_option;   // format of the stop for an option outside 1..3
  bool option_in_stop;               // that format writes the code (I5)
  std::string_view option_text[3];   // the line of each option
  std::string_view npar_text;        // " Recharge parameters"
  std::string_view rate_name;        // "RECH": reuse and parameter lines
  std::string_view rate_label;       // 24 characters
  std::string_view layer_name;       // "IRCH"
  std::string_view layer_label;      // 24 characters
  std::string_view rp_routine;       // named in the parameter-count error ("GWF2RCH7RPLL")
  std::string_view budget_text;      // 16 characters
  int layer_min;                     // smallest layer a read layer array may hold (1; ETS 0: no cell)
  ArealRecord record;
  BudgetSums sums;                   // recharge by sign; evapotranspiration all outflow
  // Evapotranspiration members only: the surface and extinction-depth
  // arrays, name (reuse line, the depth's check) and 24-character label.
  std::string_view surface_name = {}, surface_label = {};
  std::string_view depth_name = {}, depth_label = {};
};

// Module data shared by the members, one set per grid.  In the members' own
// names (recharge): OPTION = NRCHOP, CBUNIT = RCHCBUNIT, NPAR = RCHNPARAM,
// PRTCODE = RCHPRTCODE, RATE = RECH, LAYER = IRCH.
struct ArealPackage {
  int OPTION = kArealTopLayer;
  int CBUNIT = 0;       // > 0 the unit of the cell-by-cell record; otherwise none
  int NPAR = 0;         // array parameters of the package's type
  int PRTCODE = 0;      // print code of an array built from parameters
  Array<float> RATE;    // (NCOL,NROW) volume rates once a period has read it
  Array<int> LAYER;     // (NCOL,NROW) option 2: layers as read; option 3: layers of the last budget
};

// ---- allocate-and-read ----------------------------------------------------------

// The header: sets PRTCODE, writes the banner, passes the comment lines
// and, when `parameter_line`, reads the optional "PARAMETER n" line into
// NPAR and prints the count; reads the integers at the start of the first
// header line into `v` (words with the basic option FREE, else I10
// fields), v[0] the option and v[1] the budget unit (v.size() >= 2);
// prints the option line, or stops for an option outside 1..3, and the
// cell-by-cell line of a positive budget unit, which must be open for the
// records.  Leaves the header line in `line` and returns its place.
InputPlace areal_read_header(ArealPackage& a, const ArealMember& m, int in, std::string& line, bool parameter_line,
                             std::span<int> v);

// RATE and LAYER, and the member's own `columns`, (NCOL,NROW), zeros.
void areal_allocate(ArealPackage& a, std::initializer_list<Array<float>*> columns = {});

// The parameter line, then the NPAR array parameter definitions (no layer
// on cluster lines, instances allowed, inactive until named in a period);
// a definition of another type stops the run.
void areal_read_definitions(const ArealPackage& a, const ArealMember& m, int in);

// The allocate-and-read of a member whose header holds the option and the
// budget unit after the optional "PARAMETER n" line: areal_read_header,
// areal_allocate with `columns`, areal_read_definitions.
void areal_allocate_and_read(ArealPackage& a, const ArealMember& m, int in,
                             std::initializer_list<Array<float>*> columns = {});

// ---- read-and-prepare --------------------------------------------------------------

// The period's flags, list-directed with FREE, else I10 fields of one line.
void areal_read_flags(int in, std::span<int> flags);

// A blank line and "REUSING <name> FROM LAST STRESS PERIOD".
void areal_reuse_message(std::string_view name);

// A 2-D array of the period under `label`, or its reuse (flag < 0) with the
// message naming `name`.  Returns whether it was read; `where` receives the
// place of each value read.
bool areal_read_array(std::span<float> a, int flag, std::string_view name, std::string_view label, int in,
                      ValuePlaces* where = nullptr);

// The rate array: reused (flag < 0), read, or built from the parameters
// that the period names, then multiplied by the cell areas.
void areal_read_rate(ArealPackage& a, const ArealMember& m, int flag, int in);

// The layer array (option 2 only; flag < 0 reuses it): every value from
// layer_min to NLAY, or the run stops at the first other one.
void areal_read_layers(ArealPackage& a, const ArealMember& m, int flag, int in);

// An evapotranspiration member's arrays of the period under flags[0..3]:
// the surface, the rate, the extinction depth (a value below 0 in a column
// in use stops the run) and the layers.
void areal_read_et(ArealPackage& a, const ArealMember& m, std::span<const int> flags, Array<float>& surface,
                   Array<float>& depth, int in);

// Stops at the first value of `a` below 0: `what` names the array.
// Whether the column of plane index n2 (0-based) holds a cell the run can
// use (active, or one wetting can turn active): only there does a column
// value of an areal package reach the flow equation, so only there is it
// checked (a column outside the active area may hold a mapping tool's
// no-data value).
bool areal_column_in_use(std::size_t n2);
// Every value of the columns in use not negative.
void areal_check_not_negative(std::span<const float> a, const ValuePlaces& where, std::string_view what);

// "column j, row i" of the 0-based index n2 of a column.
std::string areal_column_text(std::size_t n2);

// ---- formulate and budget ------------------------------------------------------------

// The layer of the cell that the package acts on in the column at index n2
// (0-based, of a (NCOL,NROW) array), or 0 when none: option 2 with a layer
// of 0, option 3 in a column whose cells all have IBOUND 0.  The cell may
// still be inactive or have specified head.
// The same choice for any package with a layer option (reservoirs too):
// `given` is the column's layer under option 2.
inline int column_layer(int option, int given, const CellView& v, std::size_t n2) {
  if (option == kArealTopLayer) return 1;
  if (option == kArealGivenLayer) return given;
  const std::size_t plane = v.layer_cells();
  for (int k = 1; k <= v.shape.nlay; ++k)
    if (v.ibound[n2 + static_cast<std::size_t>(k - 1) * plane] != 0) return k;
  return 0;
}
inline int areal_layer(const ArealPackage& a, const CellView& v, std::size_t n2) {
  return column_layer(a.OPTION, a.OPTION == kArealGivenLayer ? a.LAYER[n2] : 0, v, n2);
}

// Calls terms(n2, n) for every column whose chosen cell n (0-based index of
// the cell arrays) is active, the columns over the threads (each column's
// cell on its own).  The member's terms add to v.diag[n] and v.rhs[n] only.
template <class Terms>
void areal_formulate(const ArealPackage& a, const CellView& v, Terms&& terms) {
  const std::size_t plane = v.layer_cells();
  parallel_ranges(std::ptrdiff_t(plane), std::ptrdiff_t(plane), [&](std::ptrdiff_t c0, std::ptrdiff_t c1) {
    for (std::size_t n2 = std::size_t(c0); n2 < std::size_t(c1); ++n2) {
      const int L = areal_layer(a, v, n2);
      if (L < 1) continue;
      assert(L <= v.shape.nlay);  // layer arrays are checked when read
      const std::size_t n = n2 + static_cast<std::size_t>(L - 1) * plane;
      if (v.ibound[n] <= 0) continue;
      terms(n2, n);
    }
  });
}

// An evapotranspiration member's formulate: in every chosen active cell
// (areal_formulate) whose head h is at or above the column's surface s the
// whole rate c on RHSTERM; below it below(n2, n, c, s, x, h), x the
// extinction depth, adds the member's terms to v.diag[n] and v.rhs[n].
template <class Below>
void areal_et_formulate(const ArealPackage& a, const CellView& v, const Array<float>& surface,
                        const Array<float>& depth, Below&& below) {
  const float* rate = a.RATE.data();
  const float* surf = surface.data();
  const float* exdp = depth.data();
  areal_formulate(a, v, [&](std::size_t n2, std::size_t n) {
    const float c = rate[n2], s = surf[n2], x = exdp[n2];
    const double h = v.hnew[n];
    if (h >= static_cast<double>(s)) {
      v.rhs[n] += static_cast<double>(c);
      return;
    }
    below(n2, n, c, s, x, h);
  });
}

// The budget of step KSTP of period KPER: BUFF cleared, flow(n2, h)
// (inflow positive, in double precision; h the head of the cell) of every
// chosen active cell stored in BUFF rounded to single precision and summed
// (over fixed blocks of columns, then the blocks in order), the option-3
// layers recorded in LAYER, the record the step asks for on CBUNIT (one
// layer with option 1, else with the layer array) and the budget row.  The
// columns run over the threads: flow(n2, h) reads its column only.
template <class Flow>
void areal_budget(ArealPackage& a, const ArealMember& m, int KSTP, int KPER, Flow&& flow) {
  ModelGlobal& g = gbl();
  const CellView v = cell_view(g);
  const CbcStep out = cbc_save_step(a.CBUNIT, KSTP, KPER, g, bas());
  parallel_fill(v.buff.data(), std::ptrdiff_t(v.buff.size()), 0.0f);
  const std::size_t plane = v.layer_cells();
  const bool record = a.OPTION == kArealHighestActive;
  const std::ptrdiff_t columns = static_cast<std::ptrdiff_t>(plane);
  const InOutSums sums =
      block_sums<InOutSums>(columns, columns, [&](std::ptrdiff_t c0, std::ptrdiff_t c1, InOutSums& sum) {
        for (std::size_t n2 = std::size_t(c0); n2 < std::size_t(c1); ++n2) {
          const int L = areal_layer(a, v, n2);
          if (record) a.LAYER[n2] = m.record == ArealRecord::SearchStop && L > 0 ? L : 1;
          if (L < 1) continue;
          assert(L <= v.shape.nlay);
          const std::size_t n = n2 + static_cast<std::size_t>(L - 1) * plane;
          if (v.ibound[n] <= 0) continue;
          if (record) a.LAYER[n2] = L;
          const double q = flow(n2, v.hnew[n]);
          v.buff[n] = static_cast<float>(q);
          if (m.sums == BudgetSums::OutflowOnly)
            sum.out -= q;
          else if (q >= 0.0)
            sum.in += q;
          else
            sum.out -= q;
        }
      });
  cbc_write_areal(out, m.budget_text, v.buff, a.LAYER.flat(), a.OPTION == kArealTopLayer);
  append_budget_row(m.budget_text, static_cast<float>(sums.in), static_cast<float>(sums.out));
}

}  // namespace pel
