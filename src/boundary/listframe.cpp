// The list-based boundary package frame: header and options, parameter
// definitions, stress-period lists with reuse and parameter activation, the
// per-entry formulate loop and the budget with its rate listing and
// cell-by-cell records.
#include "boundary/listframe.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <span>
#include <string>

#include "basic/budget.h"
#include "basic/global.h"
#include "util/arrayread.h"
#include "util/blocksums.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "util/listread.h"
#include "basic/params.h"
#include "util/record.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

// The package's open input unit.
Unit& package_unit(int in) { return input_unit(in, {}, "package input"); }

// Integer fields (I10) of a fixed-column line; a blank field reads as 0.
void read_fixed_ints(const Unit& in, const std::string& line, std::span<int> v, const char* what) {
  FixedFields fields(line, place_of(in));
  for (std::size_t f = 0; f < v.size(); ++f)
    v[f] = fields.next_int([&] { return "field " + std::to_string(f + 1) + " of " + what; });
}

// The period line: `n` counts (list-directed with FREE, else I10 fields).
void read_period_line(int in, int n, std::span<int> v) {
  Unit& u = package_unit(in);
  // Every count is cleared first because only n of them are read: a package without parameters
  // gets 0 for its parameter count.
  for (int& x : v) x = 0;
  if (gbl().FREEFLAG == 0 && u.at_eof())
    stop_with_message(grid_listing(), input_message(place_of(u), "the line of a stress period expected", kEndOfFile));
  RecordReader r(u, gbl().FREEFLAG != 0, "(2I10)");
  r.read(v.first(static_cast<std::size_t>(n)));
  r.finish();
}

// Every active entry's layer, row and column are whole numbers inside the
// grid, so that the formulate and budget loops may address the cell.  The
// entries were read up to `where`, the last line of the period's input.
void check_cells(const BoundaryList& b, const ListMember& m, const InputPlace& where) {
  const ModelGlobal& g = gbl();
  const int dims[3] = {g.NLAY, g.NROW, g.NCOL};
  static const char* const kWhat[3] = {"layer", "row", "column"};
  // Only rows up to NACT are checked; parameter rows further down the list are not looked at here.
  for (int L = 1; L <= b.NACT; ++L) {
    const float* e = b.entry(L);
    for (int f = 0; f < 3; ++f) {
      const float v = e[f];
      // A value passes only if it is finite, whole and in range, so 2.5, 0 and NaN all reach the
      // stop below. The test is made on the float, before entry_cell converts it to an integer.
      if (std::isfinite(v) && v == std::trunc(v) && v >= 1.0f && v <= static_cast<float>(dims[f])) continue;
      stop_with_message(grid_listing(),
                        input_message(where,
                                      "the " + std::string(kWhat[f]) + " of " + std::string(rtrim(m.pkgword)) +
                                          " entry " + std::to_string(L) +
                                          " of the stress period must be a whole number from 1 to " +
                                          std::to_string(dims[f]),
                                      value_text(v, 9)));
    }
  }
}

void read_entries(BoundaryList& b, const ListMember& m, int n, int first, int in, std::string_view label) {
  // A package with its own block reader replaces the standard one entirely, for period lists and
  // parameter definitions alike.
  if (m.read_block) {
    m.read_block(b, m, n, first, in, label);
    return;
  }
  const ModelGlobal& g = gbl();
  // Rows go in from `first` on: 1 for the period's entries, PARROW or later for parameter
  // definitions.
  ULISTREAD(n, b.LIST, first, b.NVAL, b.MXROW, m.ntrailing, in, g.LISTUNIT, label, b.AUXNAME, b.NAUX, g.FREEFLAG,
            g.NCOL, g.NROW, g.NLAY, m.scale_first, m.scale_last, b.PRFLAG);
}

}  // namespace

void list_allocate_and_read(BoundaryList& b, const ListMember& m, int in) {
  fput(grid_listing(), m.banner, in);
  std::string line;
  // The order is fixed: the header and its options settle NAUX and the row counts, list_allocate
  // turns them into NVAL, PARROW and MXROW, and the definitions are then read into the rows that
  // PARROW starts.
  const ListHeader h = list_read_header(b, m, in, line);
  list_allocate(b, m, h);
  list_read_definitions(b, m, in);
}

ListHeader list_read_header(BoundaryList& b, const ListMember& m, int in, std::string& line) {
  const ModelGlobal& g = gbl();
  const int iout = g.LISTUNIT;
  b.NACT = 0;
  b.NNPAR = 0;
  USKIPCOMMENTS(in, iout, line);
  ListHeader h;
  UPARLSTCOUNT(in, iout, line, b.NPAR, h.nparrows);
  Unit& u = package_unit(in);
  // The place is kept now, since reading goes on and later messages about sizes must still point
  // to the header.
  const InputPlace header_place = place_of(u);
  h.place = header_place;

  // The maximum and the cell-by-cell flag.
  const int nfields = m.cbc_flag ? 2 : 1;
  // Without a cell-by-cell field only v[0] is read, and CBUNIT is set to 0.
  int v[2] = {0, 0};
  WordReader w(line, in, iout);
  list_header_ints(in, line, w, std::span<int>(v, static_cast<std::size_t>(nfields)));
  h.mxact = v[0];
  b.CBUNIT = m.cbc_flag ? v[1] : 0;
  list_header_notes(b, m, h.mxact, u);
  list_read_options(b, m, w, header_place);
  // The period's rows and the parameter rows must fit in the machine before
  // the list is made.
  check_list_size(static_cast<long long>(h.mxact) + h.nparrows, m.nvalues + b.NAUX + m.ntrailing, header_place,
                  "the " + std::string(rtrim(m.pkgword)) + " list");
  return h;
}

void list_header_ints(int in, std::string& line, WordReader& w, std::span<int> v) {
  if (gbl().FREEFLAG != 0) {
    for (int& x : v) x = w.next_int();
  } else {
    read_fixed_ints(package_unit(in), line, v, "the header line");
    // Two I10 fields fill columns 1 to 20, so the option words are looked for from column 21. In
    // free format the reader already stands after the last count.
    w.set_column(10 * static_cast<int>(v.size()) + 1);
  }
}

void list_header_notes(const BoundaryList& b, const ListMember& m, int mxact, const Unit& in) {
  Unit& out = grid_listing();
  fput(out, "1X,\"MAXIMUM OF \",I6,A", mxact, m.max_text);
  // The rows of the period's entries come before the parameter rows: a
  // negative maximum has no layout.
  if (mxact < 0)
    stop_input(place_of(in), "the maximum number of active entries must be 0 or more", std::to_string(mxact));
  // A negative CBUNIT asks for printing, a positive one for saving on that unit, and 0 for
  // neither.
  if (b.CBUNIT < 0) fput(out, "1X,A", "CELL-BY-CELL FLOWS WILL BE PRINTED WHEN ICBCFL NOT 0");
  if (b.CBUNIT > 0) fput(out, "1X,\"CELL-BY-CELL FLOWS WILL BE SAVED ON UNIT \",I4", b.CBUNIT);
  check_cbc_unit(b.CBUNIT, in, m.pkgword);
}

void list_read_options(BoundaryList& b, const ListMember& m, WordReader& w, const InputPlace& header,
                       const std::function<bool(std::string_view word)>& own) {
  Unit& out = grid_listing();
  b.AUXNAME.assign(kMaxAuxNames, std::string(16, ' '));
  b.PRFLAG = 1;
  b.NAUX = 0;
  while (true) {
    const std::string word(w.next_upper());
    // The package's own option handler sees each word first, so it can take one before the common
    // options are tried. An empty word bypasses it and ends the loop below.
    if (own && !word.empty() && own(word)) continue;
    if (word == "AUXILIARY" || word == "AUX") {
      // The name is taken before the limit is tested, so that a dropped name is not then read as
      // an option word.
      const std::string_view aux = w.next_upper();
      if (b.NAUX >= m.maxaux) {  // names beyond the limit are dropped
        if (m.warn_dropped_aux)
          fput(out, "1X,A", "*** WARNING *** " +
                                input_message(header, "only " + std::to_string(m.maxaux) +
                                                          " auxiliary variables are kept; this one is ignored",
                                              std::string(rtrim(aux))));
        continue;
      }
      // Names are brought to 16 characters before they are compared, so duplicates are judged on
      // the stored form.
      const std::string name = fixed_width(aux, 16);
      if (rtrim(name).empty()) stop_input(header, "\"" + word + "\" must be followed by a variable name");
      for (int a = 0; a < b.NAUX; ++a)
        if (b.AUXNAME[static_cast<std::size_t>(a)] == name)
          stop_input(header, "an auxiliary variable may be named only once", std::string(rtrim(name)));
      b.AUXNAME[static_cast<std::size_t>(b.NAUX)] = name;
      ++b.NAUX;
      fput(out, "1X,A,A", m.aux_text, name);
    } else if (word == "NOPRINT" && !m.noprint_text.empty()) {
      fput(out, "1X,A", m.noprint_text);
      b.PRFLAG = 0;
    } else {
      // The first word that is no option ends the options without an error. NOPRINT is such a word
      // for a package that gives no text for it.
      break;
    }
  }
}

void list_allocate(BoundaryList& b, const ListMember& m, const ListHeader& h) {
  assert(h.mxact >= 0 && h.nparrows >= 0);
  // A package with 5 values, 2 auxiliary variables and 1 trailing value gets NVAL 8: values 6 and
  // 7 are auxiliary and 8 is the trailing one.
  b.NVAL = m.nvalues + b.NAUX + m.ntrailing;
  const long long rows = static_cast<long long>(h.mxact) + h.nparrows;
  // The sum is made in long long so that it cannot wrap. The limit stays one below INT_MAX because
  // PARROW is one past the maximum and must still fit an int.
  if (rows > INT_MAX - 1)
    stop_with_message(grid_listing(),
                      input_message(h.place,
                                    "the active and the parameter entries of the " + std::string(rtrim(m.pkgword)) +
                                        " list must be at most " + std::to_string(INT_MAX - 1),
                                    std::to_string(h.mxact) + " and " + std::to_string(h.nparrows)));
  // Period entries own rows 1 to mxact and parameter rows follow. With a maximum of 100 and 30
  // parameter rows, PARROW is 101 and MXROW 130.
  b.PARROW = h.mxact + 1;
  b.MXROW = static_cast<int>(rows);
  try {
    b.LIST = Array<float>::make(b.NVAL, b.MXROW);
    b.CELLS.clear();
  } catch (const std::bad_alloc&) {
    stop_with_message(grid_listing(),
                      input_message(h.place,
                                    "the " + std::string(rtrim(m.pkgword)) + " list must fit in memory",
                                    std::to_string(rows) + " entries of " + std::to_string(b.NVAL) + " values"));
  }
}

void list_read_definitions(BoundaryList& b, const ListMember& m, int in) {
  const int iout = gbl().LISTUNIT;
  fput(grid_listing(), "/,/,1X,I5,A", b.NPAR, m.npar_text);
  int counter = b.PARROW;
  for (int p = 1; p <= b.NPAR; ++p) {
    // The start row is saved because UPARLSTRP moves the counter past the parameter's rows; the
    // difference is the number of rows to read.
    int first = counter;
    int slot = 0, numinst = 0;
    UPARLSTRP(counter, b.MXROW, in, iout, slot, m.pkgword, m.type, numinst);
    const int nrows = counter - first;
    if (numinst == 0) {
      read_entries(b, m, nrows, first, in, m.def_label);
      continue;
    }
    // Instances share the parameter's rows equally and lie one after another: 30 rows from 101
    // with 3 instances start at 101, 111 and 121.
    const int per = nrows / numinst;
    for (int k = 1; k <= numinst; ++k) {
      UINSRP(k, in, iout, slot, m.echo_instances ? 1 : b.PRFLAG);
      read_entries(b, m, per, first, in, m.def_label);
      first += per;
    }
  }
}

void list_read_period(BoundaryList& b, const ListMember& m, int in) {
  const int iout = gbl().LISTUNIT;
  Unit& out = grid_listing();
  int v[2] = {0, 0};
  // The second count is read only if parameters were defined; otherwise np stays 0 and the loop
  // below does nothing.
  read_period_line(in, b.NPAR > 0 ? 2 : 1, v);
  const int itmp = v[0];
  const int np = v[1];
  if (itmp < 0)
    fput(out, "1X,/,1X,A", m.reuse_text);
  else
    b.NNPAR = itmp;
  if (itmp > 0) {
    // This must come before the read: entries beyond the maximum would overwrite the parameter
    // definitions stored after it.
    if (b.NNPAR > b.mxact())
      stop_with_text_at(out, fstr("1X,/,1X,A,I6,A,I6,\")\"", m.limit_head, b.NNPAR, m.limit_tail, b.mxact()),
                        place_of(package_unit(in)));
    read_entries(b, m, b.NNPAR, 1, in, m.list_label);
  }
  // The count falls back to the non-parameter entries, which drops those that parameters added
  // last period. With 4 such entries and 3 from parameters NACT reaches 7, and a reuse period
  // starts again from 4.
  b.NACT = b.NNPAR;
  // False only when the list is reused and no parameter is named; list_warn_negative then keeps
  // quiet.
  b.period_read = itmp >= 0 || np > 0;
  // Earlier activations of this type are cleared first, so only the parameters named for this
  // period count as active.
  UPARDEACTIVATE(m.type);
  for (int p = 1; p <= np; ++p)
    if (m.activate)
      m.activate(b, m, in);
    else
      UPARLSTSUB(in, m.pkgword, b.PRFLAG != 0 ? iout : -iout, m.type, b.LIST, b.NVAL, b.MXROW, b.NVAL - m.ntrailing,
               b.mxact(), b.NACT, m.scale_first, m.scale_last, m.list_label, b.AUXNAME, b.NAUX);
  // The check must precede list_store_cells, which converts layer, row and column to integers and
  // derives the array index from them without testing.
  check_cells(b, m, place_of(package_unit(in)));
  list_store_cells(b);
}

void list_store_cells(BoundaryList& b) {
  // Sized by the period's entries, not the maximum: a generous maximum costs
  // nothing, and the vector grows only when a period has more entries than
  // any before it.
  b.CELLS.resize(static_cast<std::size_t>(b.NACT));
  for (int L = 1; L <= b.NACT; ++L) b.CELLS[static_cast<std::size_t>(L - 1)] = entry_cell(b.entry(L));
}

EntryCell entry_cell(const float* e) {
  const ModelGlobal& g = gbl();
  // The caller must have checked e[0] to e[2], as list_read_period does through check_cells.
  return {static_cast<int>(e[0]), static_cast<int>(e[1]), static_cast<int>(e[2]), entry_index(e, g.shape())};
}

void list_check_above_bottom(const BoundaryList& b, int value, std::string_view text) {
  assert(value > 3 && value <= b.NVAL);
  const ModelGlobal& g = gbl();
  const int* ibound = g.IBOUND.data();
  for (int L = 1; L <= b.NACT; ++L) {
    const EntryCell& c = b.cell(L);
    // Only cells with a positive IBOUND are tested, and a value equal to the bottom passes. The
    // run stops at the first failing entry.
    if (ibound[c.n] > 0 && g.BOTELEV(c.j, c.i, g.LAYBOTIDX(c.k)) > b.entry(L)[value - 1])
      stop_with_text(grid_listing(), fstr("A,\"CELL WITH ERROR (IC,IR,IL): \",3I5", text, c.j, c.i, c.k));
  }
}

void list_warn_negative(const BoundaryList& b, const ListMember& m, int value, std::string_view what, int in) {
  assert(value > 3 && value <= b.NVAL);
  if (!b.period_read) return;
  // The loop keeps the first negative entry and counts them all, so a long list gives one message
  // instead of one per entry.
  int first = 0, count = 0;
  for (int L = 1; L <= b.NACT; ++L)
    if (b.entry(L)[value - 1] < 0.0f && count++ == 0) first = L;
  if (count == 0) return;
  const EntryCell& c = b.cell(first);
  const std::string text = "*** WARNING *** " + std::string(rtrim(m.pkgword)) + ": entry " + std::to_string(first) +
                           " (" + cell_text(c.k, c.i, c.j) + ") of the stress period's list (read up to " +
                           place_text(place_of(package_unit(in))) + ") has a negative " + std::string(what) + ", " +
                           value_text(b.entry(first)[value - 1]) +
                           ", used as given: its flow runs against the head difference (" + std::to_string(count) +
                           " of the " + std::to_string(b.NACT) + " entries)";
  fput(grid_listing(), "1X,A", text);
}

void list_budget(BoundaryList& b, const ListMember& m, const CellView& v, const CbcStep& out, EntryFlowFn flow,
                 BudgetSums sums, EntryReport* report) {
  const int naux = out.aux_count(b.NAUX);
  // The header announces NACT entries, so the loop must write one record for each, including
  // entries in cells that are not active.
  if (out.mode == CbcMode::Compact) cbc_begin_list(out, m.budget_text, naux, b.AUXNAME, b.NACT);
  // The buffer is cleared because rates are added to it: several entries in one cell sum to a
  // single array value.
  parallel_fill(v.buff.data(), std::ptrdiff_t(v.buff.size()), 0.0f);
  RateListing listing(out, m.budget_text, grid_listing());
  const std::size_t aux_first = static_cast<std::size_t>(m.nvalues);  // the first auxiliary value of an entry
  double ratin = 0.0, ratout = 0.0;
  for (int L = 1; L <= b.NACT; ++L) {
    float* e = b.entry(L);
    const EntryCell& c = b.cell(L);
    // An entry whose cell has IBOUND of 0 or less keeps this zero, which goes into its compact
    // record and its stored rate.
    float rate = 0.0f;
    if (v.ibound[c.n] > 0) {
      const EntryFlow f = flow(e, v.hnew[c.n]);
      rate = f.rate;
      // The sign test uses the float rate while the totals take the double q. Outflow is
      // subtracted so that its total comes out positive: a q of -4 adds 4 to ratout. With
      // OutflowOnly every rate goes there.
      if (sums == BudgetSums::OutflowOnly || rate < 0.0f)
        ratout -= f.q;
      else
        ratin += f.q;
      if (out.lists()) listing.entry(m.rate_word, L, c.k, c.i, c.j, m.rate_text, rate);
      v.buff[c.n] += rate;
    }
    if (out.mode == CbcMode::Compact)
      cbc_list_entry(out, c.j, c.i, c.k, rate, std::span<const float>(e + aux_first, static_cast<std::size_t>(naux)));
    // The rate is stored even when it is 0, so a cell that has gone inactive does not keep the
    // rate of an earlier step.
    if (m.ntrailing > 0) e[b.NVAL - 1] = rate;
    if (report && v.ibound[c.n] > 0) report->entry(L, e, c, v.hnew[c.n], rate);
  }
  if (report) report->finish();
  if (b.NACT > 0 && out.mode == CbcMode::Full) cbc_write_array(out, m.budget_text, v.buff);
  // The row is added even for an empty list, with zero rates.
  append_budget_row(m.budget_text, static_cast<float>(ratin), static_cast<float>(ratout));
}

}  // namespace pel
