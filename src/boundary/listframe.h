// The list-based boundary package frame: the input protocol, list storage,
// formulate loop and budget that wells, drains, general-head boundaries,
// rivers and time-variant specified heads share (drains with return flow
// share the input protocol, the storage and the drain terms, with a block
// reader, an activation and a budget of their own).
//
// A member keeps its boundary cells in one BoundaryList: a single-precision
// table LIST(NVAL, MXROW), one column of values per entry.  Values 1 to 3
// are layer, row and column (whole numbers stored as reals), then come the
// member's own values, the auxiliary values in the order of AUXNAME and,
// for members with a budget, the entry's rate from the latest budget call
// (never read from input).  Rows 1 to MXACT = PARROW - 1 hold the active
// entries of the stress period (the non-parameter entries, then copies of
// the activated parameters' entries); rows PARROW to MXROW hold the entries
// of the parameter definitions.
//
// Package file: "#" comment lines; optionally "PARAMETER np rows"; the
// header (maximum active entries, cell-by-cell flag, options AUXILIARY name
// and NOPRINT); the parameter definitions; then per stress period the
// period line (entry count, parameters to activate), the entries and one
// activation line per parameter.
//
// A member's routines call, in order:
//   allocate-and-read:  list_allocate_and_read; a member with header lines
//                       of its own prints its banner and calls
//                       list_read_header (or its pieces list_header_ints,
//                       list_header_notes and list_read_options), reads
//                       them, then list_allocate and list_read_definitions
//                       (a member with entries of its own layout names its
//                       block reader and activation in its ListMember)
//   read-and-prepare:   list_read_period, then its checks (such as
//                       list_check_above_bottom) and count line
//   formulate:          list_formulate<its per-entry terms>(list, cell_view(gbl()))
//   budget:             list_budget with the cell view, the step's
//                       cbc_step(CBUNIT, ...) and its per-entry flow
// The member's texts and layout are one ListMember.
#pragma once

#include <cassert>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "basic/global.h"
#include "util/array.h"
#include "basic/cbcstep.h"
#include "util/stop.h"

namespace pel {

inline constexpr int kMaxAuxNames = 20;

struct BoundaryList;
struct ListMember;
class Unit;
class WordReader;

// A member whose entries have a layout of their own reads each block of
// entries (a parameter definition, an instance, a period's list) with its
// own reader: n entries into rows first .. first+n-1, echoed under `label`
// unless NOPRINT was given; and activates each parameter named in a period
// with its own routine, which reads the activation line, copies the entries
// behind row NACT and raises NACT.
using ListBlockFn = void (*)(BoundaryList&, const ListMember&, int n, int first, int in, std::string_view label);
using ListActivateFn = void (*)(BoundaryList&, const ListMember&, int in);

// Texts and layout of one member package.
struct ListMember {
  std::string_view type;      // parameter type word ("DRN"; wells "Q")
  std::string_view pkgword;   // package word passed to the parameter routines ("DRN", "WEL")
  int nvalues;                // values before the auxiliary ones: layer, row, column and the member's own
  int ntrailing;              // values behind the auxiliary ones that are never read (the rate: 1; CHD 0)
  int scale_first, scale_last;  // values scaled by SFAC and by the parameter value
  int maxaux;                 // auxiliary names kept (20; GHB 5)
  bool cbc_flag;              // the header holds a cell-by-cell flag (all but CHD)
  std::string_view banner;    // format of the first listing lines, given the input unit
  std::string_view max_text;      // " ACTIVE DRAINS AT ONE TIME"
  std::string_view aux_text;      // "AUXILIARY DRAIN VARIABLE: "
  std::string_view noprint_text;  // "LISTS OF DRAIN CELLS WILL NOT BE PRINTED"; empty: no NOPRINT option
  std::string_view npar_text;     // " Drain parameters"
  std::string_view def_label;     // column label of parameter definitions
  std::string_view list_label;    // column label of period lists and activations
  std::string_view reuse_text;    // "REUSING NON-PARAMETER DRAINS FROM LAST STRESS PERIOD"
  std::string_view limit_head;    // "THE NUMBER OF ACTIVE DRAINS ("
  std::string_view limit_tail;    // ") IS GREATER THAN MXACTD("
  std::string_view budget_text;   // 16 characters: "          DRAINS"
  std::string_view rate_word;     // "DRAIN "
  std::string_view rate_text;     // "   RATE "
  // Null: the shared list reader and parameter substitution.
  ListBlockFn read_block = nullptr;
  ListActivateFn activate = nullptr;
  // The instance names of the definitions are echoed under NOPRINT too.
  bool echo_instances = false;
  // An auxiliary name beyond maxaux is named in a warning (else dropped
  // silently).
  bool warn_dropped_aux = false;
};

// The cell of an entry: its layer, row and column and the 0-based index
// into the cell arrays.
struct EntryCell {
  int k, i, j;
  std::size_t n;
};

// Module data of one member for one grid.  In the member's own names (drains):
// LIST = DRNLIST, NACT = DRNNACT, PARROW = DRNPARROW (MXACTD = PARROW - 1),
// MXROW = DRNMXROW, NVAL = DRNNVAL, CBUNIT = DRNCBUNIT, PRFLAG = DRNPRFLAG,
// NPAR = DRNNPAR, NNPAR = DRNNNPAR, AUXNAME = DRNAUXNAME.
struct BoundaryList {
  Array<float> LIST;  // (NVAL, MXROW)
  int NACT = 0;       // active entries of the stress period: rows 1 .. NACT
  int PARROW = 1;     // first row of the parameter definitions
  int MXROW = 0;      // rows of LIST
  int NVAL = 0;       // values per entry
  int CBUNIT = 0;     // > 0 budget unit, < 0 list rates when ICBCFL != 0, 0 neither
  int PRFLAG = 1;     // 1 echo lists, 0 after NOPRINT
  int NPAR = 0;       // parameters announced on the "PARAMETER" line
  int NNPAR = 0;      // non-parameter entries of the period, 0 until the first list
  bool period_read = false;  // the period read entries or activated parameters (not only a reuse)
  int NAUX = 0;       // auxiliary variables
  std::vector<std::string> AUXNAME;  // kMaxAuxNames names of 16 characters (blank beyond NAUX)
  // The cells of the active entries 1 .. NACT at [L - 1], converted once when
  // the period's list is read (grown to the most entries a period had).
  std::vector<EntryCell> CELLS;

  int mxact() const { return PARROW - 1; }
  const EntryCell& cell(int L) const { return CELLS[static_cast<std::size_t>(L - 1)]; }
  // Values of entry L (1-based): &LIST(1, L).
  const float* entry(int L) const { return LIST.data() + static_cast<std::size_t>(L - 1) * NVAL; }
  float* entry(int L) { return LIST.data() + static_cast<std::size_t>(L - 1) * NVAL; }
};

// What the header holds besides the list's own data.
struct ListHeader {
  int mxact = 0;     // maximum active entries (checked not negative)
  int nparrows = 0;  // rows the "PARAMETER" line asks for
  InputPlace place;  // of the header line
};

// ---- allocate-and-read ----------------------------------------------------------

// The whole allocate-and-read of a member without header lines of its own:
// the banner, list_read_header, list_allocate and list_read_definitions.
void list_allocate_and_read(BoundaryList& b, const ListMember& m, int in);

// After the banner: clears the counts, passes the comment lines, reads the
// optional "PARAMETER" line, the header (maximum, cell-by-cell flag unless
// the member has none) and the options, and prints their messages.  A
// negative maximum, an "AUXILIARY" without a name and a name given twice
// stop the run.  `line` is left holding the header line.
ListHeader list_read_header(BoundaryList& b, const ListMember& m, int in, std::string& line);

// The pieces of list_read_header, for a member whose header line has a
// layout of its own:
// the first v.size() whole numbers of the header `line` of unit `in`: words
// with FREE, else I10 fields (a blank field reads as 0); `w` is left where
// the options begin;
void list_header_ints(int in, std::string& line, WordReader& w, std::span<int> v);
// the notes on the maximum and on the cell-by-cell flag CBUNIT (set by the
// caller); a negative maximum and a budget unit that cannot take records
// stop the run;
void list_header_notes(const BoundaryList& b, const ListMember& m, int mxact, const Unit& in);
// the options AUXILIARY name and NOPRINT, read from `w` until a word that is
// none of them; `own` is asked first about each word and returns whether it
// took it (a member's own options).  Sets NAUX, AUXNAME and PRFLAG.
void list_read_options(BoundaryList& b, const ListMember& m, WordReader& w, const InputPlace& header,
                       const std::function<bool(std::string_view word)>& own = {});

// Sets NVAL, PARROW and MXROW and allocates LIST (CELLS grows with the
// periods' entries).
void list_allocate(BoundaryList& b, const ListMember& m, const ListHeader& h);

// The parameter-count line and the NPAR parameter definitions with their
// entries (and instances).
void list_read_definitions(BoundaryList& b, const ListMember& m, int in);

// ---- read-and-prepare -------------------------------------------------------------

// The period line, the non-parameter entries (or their reuse) and the
// parameter activations; leaves NACT set.  Every active entry's cell is then
// a whole layer, row and column inside the grid, stored in CELLS.
void list_read_period(BoundaryList& b, const ListMember& m, int in);

// Stores the cells of the active entries 1 .. NACT in CELLS (their layer,
// row and column must lie inside the grid), for a member that assembles its
// period's entries itself.
void list_store_cells(BoundaryList& b);

// The cell of an entry, from its layer, row and column values (which must lie
// inside the grid).
EntryCell entry_cell(const float* e);

// The 0-based index into the cell arrays of the cell of an entry, for loops
// that hoist the shape.
inline std::size_t entry_index(const float* e, const Shape& s) {
  const int k = static_cast<int>(e[0]), i = static_cast<int>(e[1]), j = static_cast<int>(e[2]);
  assert(k >= 1 && k <= s.nlay && i >= 1 && i <= s.nrow && j >= 1 && j <= s.ncol);
  return s.at(j, i, k);
}

// Stops the run at the first active entry in a cell with IBOUND > 0 whose
// value number `value` (4 = the first after the cell) lies below the bottom
// of its cell: "<text>CELL WITH ERROR (IC,IR,IL): " with the cell, on a line
// without a leading blank.
void list_check_above_bottom(const BoundaryList& b, int value, std::string_view text);
// A warning line in the listing when an active entry's value `value`
// (1-based, a conductance) is negative: it is used as given, but it turns
// the entry's flow against its head difference.  It names the first such
// entry, its cell and value, the count, and the line where the period's
// input of unit `in` ended.  A period that only reuses the last list says
// nothing more.
void list_warn_negative(const BoundaryList& b, const ListMember& m, int value, std::string_view what, int in);

// ---- formulate and budget -------------------------------------------------------------

// Terms of one entry at head h: the amounts to subtract from DIAGCOEF and
// from RHSTERM of its cell.
struct EntryTerms {
  double diag = 0.0;
  double rhs = 0.0;
};
using EntryTermsFn = EntryTerms (*)(const float* e, double h);

// Adds the terms of every active entry whose cell has IBOUND > 0.  The
// member's terms are a template argument, so that they are inlined in the
// loop rather than called through a pointer per entry.
template <EntryTermsFn terms>
void list_formulate(const BoundaryList& b, const CellView& v) {
  const int nact = b.NACT;
  for (int L = 1; L <= nact; ++L) {
    const std::size_t n = b.cell(L).n;
    if (v.ibound[n] <= 0) continue;
    const EntryTerms t = terms(b.entry(L), v.hnew[n]);
    v.diag[n] -= t.diag;
    v.rhs[n] -= t.rhs;
  }
}

// Flow of one entry at head h: Q in double precision and the rate, Q rounded
// to single precision (members may form them differently).
struct EntryFlow {
  double q = 0.0;
  float rate = 0.0f;
};
using EntryFlowFn = EntryFlow (*)(const float* e, double h);

// How the flows enter the budget sums: by the sign of the rate (inflow for
// 0 and more), or every flow as outflow (drains).
enum class BudgetSums { BySign, OutflowOnly };

// The budget of one step: BUFF, the rate of every entry (0 in cells with
// IBOUND <= 0) stored as its last value, the cell-by-cell output that `out`
// (made from CBUNIT) asks for -- the rate listing, a full record or a compact
// list with the auxiliary values -- and the budget row.
//
// A member with a report of its own passes `report`: its `entry` is called
// for every entry in an active cell once the entry's rate is stored (after
// the entry's rate-listing line), and its `finish` after the last entry,
// before a full-array record is written.
struct EntryReport {
  virtual void entry(int L, const float* e, const EntryCell& c, double h, float rate) = 0;
  virtual void finish() {}

 protected:
  ~EntryReport() = default;
};
void list_budget(BoundaryList& b, const ListMember& m, const CellView& v, const CbcStep& out, EntryFlowFn flow,
                 BudgetSums sums, EntryReport* report = nullptr);

}  // namespace pel
