// Drains with return flow on the list-package frame: the header with its
// parameter counts and the option RETURNFLOW, the list reader of entries
// with a recipient cell, the parameter activation, the drain and return
// terms, and the budget with a second compact entry for every recipient.
#include "boundary/drt.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "basic/bas.h"
#include "basic/budget.h"
#include "basic/global.h"
#include "util/arrayread.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "util/listread.h"
#include "basic/params.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

// Drains cells while their head is above the drain and can hand a share of the flow to another
// cell. The header settles through RETURNFLOW how wide a list row is, and later reading and
// budgeting must use the same layout, which member() picks. Each period, entries are read or
// copied from parameter definitions, and their recipients are then turned into cell indexes held
// beside the list in RECIPIENT, entry L at position L - 1. Formulate and budget read both side by
// side, so a changed list needs locate_recipients before either runs.
constexpr std::string_view kBudgetText = "    DRAINS (DRT)";
constexpr std::string_view kCopyLabel = "DRAIN NO.  LAYER   ROW   COL     DRAIN EL.  CONDUCTANCE  ";
constexpr std::string_view kRecipientHead1 = "          ----DRAIN CELL----  --RECIPIENT CELL--   RETURN";
constexpr std::string_view kRecipientHead2 = "DRAIN NO.  LAYER   ROW   COL   LAYER   ROW   COL    PROP.";
// Cell, elevation and conductance make 5, recipient cell and proportion 4 more, at e[5] to e[8].
constexpr int kReturnValues = 9;  // values before the auxiliary ones with RETURNFLOW

// Declared ahead because kDrt stores both functions as its callbacks for the list frame.
void read_block(BoundaryList& b, const ListMember& m, int n, int first, int in, std::string_view label);
void activate_parameter(BoundaryList& b, const ListMember& m, int in);

// The member without and with RETURNFLOW: the two differ in the values
// before the auxiliary ones.  Each entry ends in two results never read, the
// return rate and the drain rate.
constexpr ListMember kDrt{
    .type = "DRT",
    .pkgword = "DRT",
    .nvalues = 5,
    .ntrailing = 2,
    .scale_first = 5,
    .scale_last = 5,
    .maxaux = kMaxAuxNames,
    .cbc_flag = true,
    .banner = "1X,/,1X,\"DRT7 -- DRAIN RETURN PACKAGE, VERSION 7, 2/28/2006\",/,\" INPUT READ FROM UNIT \",I4",
    .max_text = " ACTIVE DRAINS WITH RETURN FLOW AT ONE TIME",
    .aux_text = "AUXILIARY DRAIN-RETURN FLOW VARIABLE: ",
    .noprint_text = "LISTS OF DRAIN-RETURN CELLS WILL NOT BE PRINTED",
    .npar_text = " Drain-return parameters",
    .def_label = "DRAIN NO.  LAYER   ROW   COL     DRAIN EL.  STRESS FACTOR",
    .list_label = "DRAIN NO.  LAYER   ROW   COL     DRAIN EL.  STRESS FACTOR",
    .reuse_text = "REUSING NON-PARAMETER DRAIN-RETURN CELLS FROM LAST STRESS PERIOD",
    .limit_head = "THE NUMBER OF ACTIVE DRT DRAINS (",
    .limit_tail = ") IS GREATER THAN MXADRT(",
    .budget_text = kBudgetText,
    .rate_word = "DRAIN ",
    .rate_text = "   RATE ",
    .read_block = read_block,
    .activate = activate_parameter,
    .echo_instances = true,
};
// The scale field stays 5 and the two result values stay at the end; the auxiliary values start at
// e[9] instead of e[5].
constexpr ListMember kDrtReturn = [] {
  ListMember m = kDrt;
  m.nvalues = kReturnValues;
  return m;
}();

const ListMember& member(const Drt& d) { return d.RETFLAG != 0 ? kDrtReturn : kDrt; }
// read_block and activate_parameter receive only the list and the member, not the Drt, so the
// option is told from the row layout.
bool returns(const ListMember& m) { return m.nvalues == kReturnValues; }

// ---- reading ------------------------------------------------------------------------

// Values shown in the echo of an entry: elevation, conductance and the
// auxiliary values (the recipient goes to its own table).
void echo_entry(Unit& out, int number, const float* e, const ListMember& m, int naux, std::vector<float>& shown) {
  shown.assign(e + 3, e + 5);
  shown.insert(shown.end(), e + m.nvalues, e + m.nvalues + naux);
  fput(out, "1X,I6,I7,I7,I7,14G16.4", number, static_cast<int>(e[0]), static_cast<int>(e[1]),
       static_cast<int>(e[2]), std::span<const float>(shown));
}

void echo_recipient(Unit& out, int number, const float* e) {
  fput(out, "1X,I6,3I7,3I7,2X,F8.6", number, static_cast<int>(e[0]), static_cast<int>(e[1]),
       static_cast<int>(e[2]), static_cast<int>(e[5]), static_cast<int>(e[6]), static_cast<int>(e[7]), e[8]);
}

// Fixed-form fields (10 columns each) of one entry: the cells as integers,
// the others as reals; a blank field reads as 0.
void read_fixed_entry(const std::string& line, const InputPlace& where, bool ret, int* cell, int* rcell,
                      float* reals) {
  static const char* const kWhat[9] = {"layer",           "row",           "column",
                                       "drain elevation", "conductance",   "recipient layer",
                                       "recipient row",   "recipient column", "return proportion"};
  FixedFields fields(line, where);
  const int nfields = ret ? 9 : 5;
  // Fields 0 to 2 fill the drain cell, 3 and 4 reals[0] and reals[1], 5 to 7 the recipient cell
  // and 8 reals[2], the proportion; without RETURNFLOW the loop ends after field 4.
  for (int f = 0; f < nfields; ++f) {
    const auto what = [&] { return std::string("the ") + kWhat[f]; };
    if (f < 3)
      cell[f] = fields.next_int(what);
    else if (f < 5)
      reals[f - 3] = fields.next_real(what);
    else if (f < 8)
      rcell[f - 5] = fields.next_int(what);
    else
      reals[2] = fields.next_real(what);
  }
}

// One block of entries: the control lines (EXTERNAL, OPEN/CLOSE, SFAC), the
// entries with their echo and the check of each drain cell, then with
// RETURNFLOW the recipient table and the checks of the recipients.
void read_block(BoundaryList& b, const ListMember& m, int n, int first, int in, std::string_view label) {
  // An empty block returns before the control lines, so it takes no line from the input.
  if (n <= 0) return;
  assert(first >= 1 && first - 1 + n <= b.MXROW);
  const ModelGlobal& g = gbl();
  const int iout = g.LISTUNIT;
  Unit& out = grid_listing();
  const bool ret = returns(m);
  const bool echo = b.PRFLAG != 0;

  ListControl lc;
  lc.n = n;
  lc.binary = false;
  lc.s1 = lc.s2 = 5;
  lc.sfac_note = "1X,\"LIST SCALING FACTOR= \",1P,G12.5";
  lc.field_note = "1X,\"(THE SCALE FACTOR WAS APPLIED TO FIELD \",I2,\")\"";
  std::string line;
  const ListSource s = read_list_control(lc, in, iout, line);
  if (echo) {
    out.write_line(" ");
    ULISTLABEL(iout, label, b.AUXNAME, b.NAUX);
  }

  std::vector<InputPlace> places;  // of each entry, for the recipient checks
  if (ret) places.reserve(static_cast<std::size_t>(n));
  std::vector<float> shown;
  for (int nn = 1; nn <= n; ++nn) {
    // The control reading leaves the first entry in line, so a new line is fetched from the second
    // entry on.
    if (nn > 1) list_next_line(*s.unit, line, out, nn, n);
    float* e = b.entry(first + nn - 1);
    WordReader w(line, s.number, iout);
    int cell[3] = {0, 0, 0}, rcell[3] = {0, 0, 0};
    float reals[3] = {0.0f, 0.0f, 0.0f};  // elevation, conductance, proportion
    if (g.FREEFLAG != 0) {
      for (int& c : cell) c = w.next_int();
      reals[0] = w.next_real();
      reals[1] = w.next_real();
      if (ret) {
        rcell[0] = w.next_int();
        // Without auxiliary values a line may end after a recipient layer of 0.
        if (rcell[0] != 0 || b.NAUX > 0) {
          rcell[1] = w.next_int();
          rcell[2] = w.next_int();
          reals[2] = w.next_real();
        }
      }
    } else {
      read_fixed_entry(line, w.place(), ret, cell, rcell, reals);
      // Auxiliary values begin behind the fixed fields of 10 columns: 9 fields end at column 90, 5
      // at column 50.
      w.set_column(ret ? 91 : 51);
    }
    for (int a = 0; a < b.NAUX; ++a) e[m.nvalues + a] = w.next_real();
    for (int f = 0; f < 3; ++f) e[f] = static_cast<float>(cell[f]);
    e[3] = reals[0];
    e[4] = reals[1] * s.sfac;
    // A finite conductance can overflow once scaled: 1e30 times 1e10 is beyond the float range.
    if (!stays_finite(reals[1], e[4]))
      stop_input(w.place(),
                 "the conductance of list entry " + std::to_string(nn) + " times the scale factor " +
                     value_text(s.sfac) + " (" + place_text(s.sfac_place) + ") is not a finite number",
                 value_text(reals[1]));
    if (ret) {
      for (int f = 0; f < 3; ++f) e[5 + f] = static_cast<float>(rcell[f]);
      e[8] = reals[2];
      places.push_back(w.place());
    }
    // Echoed before the cell is checked, so with the echo on an entry that stops the run is
    // already in the listing.
    if (echo) echo_entry(out, nn, e, m, b.NAUX, shown);
    // Texts pile up for each axis that fails, while detail keeps the first: layer 0 with row 0
    // gives two texts and the layer's detail.
    std::string bad, detail;
    const auto outside = [&](ListAxis axis, int value, const char* text) {
      bad += fstr("1X,A", text);
      if (detail.empty())
        detail = list_cell_outside_detail(axis, value, nn, cell_text(cell[0], cell[1], cell[2]), g.NLAY, g.NROW,
                                          g.NCOL);
    };
    if (cell[0] < 1 || cell[0] > g.NLAY) outside(ListAxis::Layer, cell[0], " ERROR: Layer number is outside of the grid");
    if (cell[1] < 1 || cell[1] > g.NROW) outside(ListAxis::Row, cell[1], " ERROR: Row number is outside of the grid");
    if (cell[2] < 1 || cell[2] > g.NCOL)
      outside(ListAxis::Column, cell[2], " ERROR: Column number is outside of the grid");
    // The texts as they stand, the entry's place, then the value and the grid's size.
    if (!bad.empty()) stop_with_text(out, bad + fstr("1X,A,/,1X,A", " at " + place_text(w.place()), detail));
  }

  if (ret) {
    if (echo) {
      out.write_line(" ");
      fput(out, "1X,A", kRecipientHead1);
      fput(out, "1X,A", kRecipientHead2);
    }
    for (int nn = 1; nn <= n; ++nn) {
      float* e = b.entry(first + nn - 1);
      if (echo) echo_recipient(out, nn, e);
      const int rk = static_cast<int>(e[5]), ri = static_cast<int>(e[6]), rj = static_cast<int>(e[7]);
      const float prop = e[8];
      // Layer 0 means no recipient. Clearing e[5] to e[8] drops any row, column or proportion
      // given with it, before they are checked.
      if (rk == 0) {
        std::fill(e + 5, e + 9, 0.0f);
        continue;
      }
      std::string bad;
      if (rk < 0 || rk > g.NLAY) bad += fstr("1X,A,A", " ERROR: Layer number is outside of the", " grid");
      if (ri < 1 || ri > g.NROW) bad += fstr("1X,A", " ERROR: Row number is outside of the grid");
      if (rj < 1 || rj > g.NCOL) bad += fstr("1X,A,A", " ERROR: Column number is outside of the", " grid");
      // Written as a negated range so that a NaN, for which both comparisons are false, is
      // rejected too.
      if (!(prop >= 0.0f && prop <= 1.0f)) bad += fstr("1X,A", " ERROR: Proportion must be between 0.0 and 1.0");
      if (!bad.empty()) stop_with_text_at(out, bad, places[static_cast<std::size_t>(nn - 1)]);
      // A proportion of 0 returns nothing, so the entry is turned into one without recipient; it
      // then gets no second budget entry. Its recipient cell still had to pass the checks.
      if (prop == 0.0f) std::fill(e + 5, e + 9, 0.0f);
    }
  }
  close_list_source(s);
}

// One activation line: the parameter (and instance) named, its entries
// copied behind the active ones with the conductance times the parameter's
// value.  The recipients were checked when the definition was read.
void activate_parameter(BoundaryList& b, const ListMember& m, int in) {
  const int iout = gbl().LISTUNIT;
  Unit& out = grid_listing();
  const bool echo = b.PRFLAG != 0;
  out.write_line(" ");
  int first = 0, last = 0;
  float value = 0.0f;
  UPARLSTLOC(in, m.pkgword, iout, m.type, first, last, value, "SGWF2DRT7LS");
  const InputPlace activation = place_of(input_unit(in, {}, "package input"));
  const int size = last - first + 1;
  const int old = b.NACT;
  // Checked before NACT grows or a row is copied; the sum is formed in long long so that it cannot
  // wrap.
  if (static_cast<long long>(old) + size > b.mxact())
    stop_with_text(out, fstr("1X,/,1X,\"THE NUMBER OF ACTIVE LIST ENTRIES (\",I6,\")\",/,1X,"
                             "\"IS GREATER THAN THE MAXIMUM ALLOWED (\",I6,\")\"",
                             static_cast<long long>(old) + size, b.mxact()));
  b.NACT = old + size;
  if (echo) ULISTLABEL(iout, kCopyLabel, b.AUXNAME, b.NAUX);
  // The trailing rates are left out: they are results of a budget, not part of the definition.
  const std::size_t ncopy = static_cast<std::size_t>(b.NVAL - m.ntrailing);
  std::vector<float> shown;
  for (int i = 0; i < size; ++i) {
    assert(first + i >= b.PARROW && first + i <= b.MXROW);
    const float* src = b.entry(first + i);
    float* e = b.entry(old + 1 + i);
    std::copy(src, src + ncopy, e);
    // Scaled from the definition row, which stays unchanged, so that another activation can apply
    // another value: 4 times 0.5 gives 2 here, and 4 remains in src.
    e[4] = src[4] * value;
    if (!stays_finite(src[4], e[4]))
      stop_with_message(out, input_message(activation,
                                           "the stress factor of DRT entry " + std::to_string(i + 1) +
                                               " of the parameter times its value " + value_text(value) +
                                               " must be a finite number",
                                           value_text(src[4])));
    if (echo) echo_entry(out, old + 1 + i, e, m, b.NAUX, shown);
  }
  if (returns(m) && echo) {
    out.write_line(" ");
    fput(out, "1X,A", kRecipientHead1);
    fput(out, "1X,A", kRecipientHead2);
    for (int i = 0; i < size; ++i) echo_recipient(out, i + 1, b.entry(old + 1 + i));
  }
}

// The recipient cells of the active entries, and their count.
void locate_recipients(Drt& d) {
  BoundaryList& b = d.list;
  const Shape s = gbl().shape();
  d.NRET = 0;
  assert(d.RECIPIENT.size() >= static_cast<std::size_t>(b.NACT));
  for (int L = 1; L <= b.NACT; ++L) {
    EntryCell& r = d.RECIPIENT[static_cast<std::size_t>(L - 1)];
    // Cleared first, since the position may still hold the recipient of an earlier period's entry.
    r = EntryCell{0, 0, 0, 0};
    if (d.RETFLAG == 0) continue;
    const float* e = b.entry(L);
    const int k = static_cast<int>(e[5]), i = static_cast<int>(e[6]), j = static_cast<int>(e[7]);
    // Entries without recipient were zeroed in e[5] to e[8] at reading and keep r.k at 0, the mark
    // tested later.
    if (k <= 0) continue;
    // Checked when the entries were read.
    assert(k <= s.nlay && i >= 1 && i <= s.nrow && j >= 1 && j <= s.ncol);
    r = EntryCell{k, i, j, s.at(j, i, k)};
    ++d.NRET;
  }
}

// ---- formulate and budget -------------------------------------------------------------

// Values: e[3] elevation, e[4] conductance.
EntryTerms drain_terms(const float* e, double h) {
  const float elev = e[3], cond = e[4];
  if (h <= static_cast<double>(elev)) return {};
  return {static_cast<double>(cond), static_cast<double>(cond * elev)};
}

}  // namespace

void SGWF2DRT7SAVEPTR(int grid) { DRTDATA.save(grid); }
void SGWF2DRT7SETPTR(int grid) { DRTDATA.restore(grid); }

void GWF2DRT7AR(int in, int grid) {
  Drt& d = DRTDATA.create();
  BoundaryList& b = d.list;
  const int iout = gbl().LISTUNIT;
  Unit& out = grid_listing();
  fput(out, kDrt.banner, in);
  b.NACT = 0;
  b.NNPAR = 0;
  d.RETFLAG = 0;
  std::string line;
  USKIPCOMMENTS(in, iout, line);
  const Unit& u = input_unit(in, {}, "package input");
  const InputPlace header = place_of(u);

  // Maximum, cell-by-cell flag, parameters and their list rows.
  int v[4] = {0, 0, 0, 0};
  WordReader w(line, in, iout);
  list_header_ints(in, line, w, v);
  b.CBUNIT = v[1];
  list_header_notes(b, kDrt, v[0], u);
  if (v[2] <= 0)
    out.write_line(" No named parameters");
  else
    fput(out, "1X,I5,\" Named Parameters     \",I5,\" List entries\"", v[2], v[3]);
  b.NPAR = std::max(0, v[2]);
  const ListHeader h{v[0], std::max(0, v[3]), header};

  list_read_options(b, kDrt, w, header, [&](std::string_view word) {
    if (word != "RETURNFLOW") return false;
    d.RETFLAG = 4;
    fput(out, "1X,A", "RETURN FLOW OPTION IS SELECTED");
    return true;
  });
  // Chosen only after the options: RETURNFLOW changes the row width that the size check, the
  // allocation and the definitions rely on.
  const ListMember& m = member(d);
  // Rows times values per row: a maximum of 100, 20 parameter rows and one auxiliary value with
  // RETURNFLOW give 120 rows of 12 values.
  check_list_size(static_cast<long long>(h.mxact) + h.nparrows, m.nvalues + b.NAUX + m.ntrailing, header,
                  "the DRT list");
  list_allocate(b, m, h);
  // One place for each entry that may be active; parameter rows need none, since locate_recipients
  // walks the active entries.
  d.RECIPIENT.assign(static_cast<std::size_t>(h.mxact), EntryCell{});
  list_read_definitions(b, m, in);
  SGWF2DRT7SAVEPTR(grid);
}

void GWF2DRT7RP(int in, int grid) {
  SGWF2DRT7SETPTR(grid);
  Drt& d = DRTDATA.get();
  list_read_period(d.list, member(d), in);
  // Must follow the read, as it takes NACT and the recipient values of the rows just made active.
  locate_recipients(d);
  fput(grid_listing(), "1X,/,1X,I6,\" DRAIN-RETURN CELLS\"", d.list.NACT);
}

void GWF2DRT7FORM(int grid) {
  SGWF2DRT7SETPTR(grid);
  const Drt& d = DRTDATA.get();
  const BoundaryList& b = d.list;
  const CellView v = cell_view(gbl());
  list_formulate<drain_terms>(b, v);
  if (d.RETFLAG == 0) return;
  // The returned flow, explicit in the head of the latest iterate.
  for (int L = 1; L <= b.NACT; ++L) {
    const EntryCell& r = d.RECIPIENT[static_cast<std::size_t>(L - 1)];
    // A recipient takes water only while its IBOUND is positive; one that is no-flow or of
    // specified head gets no term.
    if (r.k == 0 || v.ibound[r.n] <= 0) continue;
    const std::size_t n = b.cell(L).n;
    // The drain cell must be active too, otherwise it drains nothing that could return.
    if (v.ibound[n] <= 0) continue;
    const float* e = b.entry(L);
    const float elev = e[3], cond = e[4], prop = e[8];
    if (v.hnew[n] <= static_cast<double>(elev)) continue;
    const float h = static_cast<float>(v.hnew[n]);
    // Known inflow lowers the right side: conductance 2, proportion 0.5, elevation 10 and head 12
    // take 2 * (0.5 * 2) = 2 from it. The flow hangs on the drain cell's head, not the
    // recipient's, so it has no place on the recipient's diagonal.
    v.rhs[r.n] -= static_cast<double>(cond * (prop * (h - elev)));
  }
}

void GWF2DRT7BUD(int KSTP, int KPER, int grid) {
  SGWF2DRT7SETPTR(grid);
  Drt& d = DRTDATA.get();
  BoundaryList& b = d.list;
  const ListMember& m = member(d);
  ModelGlobal& g = gbl();
  const CellView v = cell_view(g);
  const CbcStep out = cbc_step(b.CBUNIT, KSTP, KPER, g, bas());
  const int naux = out.aux_count(b.NAUX);

  // The compact list holds one entry for every drain and a second one for
  // every recipient that is active in this step: the header announces
  // exactly those.
  auto active_recipient = [&](int L) {
    const EntryCell& r = d.RECIPIENT[static_cast<std::size_t>(L - 1)];
    return r.k != 0 && v.ibound[r.n] > 0;
  };
  if (out.mode == CbcMode::Compact) {
    int nentries = b.NACT;
    // Counted with the same test that writes the entries below: 5 drains, 2 of them with active
    // recipients, announce 7.
    for (int L = 1; L <= b.NACT; ++L)
      if (active_recipient(L)) ++nentries;
    cbc_begin_list(out, kBudgetText, naux, b.AUXNAME, nentries);
  }
  // The buffer gathers flows with +=, as several drains or recipients may share a cell, so it has
  // to start at zero.
  std::fill(v.buff.begin(), v.buff.end(), 0.0f);
  RateListing listing(out, kBudgetText, grid_listing());
  double ratin = 0.0, ratout = 0.0;
  for (int L = 1; L <= b.NACT; ++L) {
    float* e = b.entry(L);
    const EntryCell& c = b.cell(L);
    const EntryCell& r = d.RECIPIENT[static_cast<std::size_t>(L - 1)];
    const bool ret = active_recipient(L);
    // Both stay 0 for an inactive cell or a head at or below the elevation, and are still stored
    // in the entry below.
    float q = 0.0f, rrate = 0.0f;
    if (v.ibound[c.n] > 0) {
      const float elev = e[3], cond = e[4];
      const double h = v.hnew[c.n];
      if (h > static_cast<double>(elev)) {
        // Conductance 2, elevation 10 and head 12 give ce 20 and ch 24: q is -4 and ratout grows
        // by 4. With proportion 0.5 the recipient's rate is 2, added to ratin.
        const double ce = static_cast<double>(cond * elev), ch = static_cast<double>(cond) * h;
        q = static_cast<float>(ce - ch);
        ratout += ch - ce;
        // e[8] is a proportion only with RETURNFLOW; ret guards the access, as RECIPIENT stays
        // cleared without the option.
        if (ret) {
          rrate = static_cast<float>(static_cast<double>(e[8]) * (ch - ce));
          ratin += static_cast<double>(rrate);
        }
      }
      if (out.lists()) {
        listing.entry(m.rate_word, L, c.k, c.i, c.j, m.rate_text, q);
        if (ret) listing.entry(m.rate_word, L, " RETURN:  LAYER ", r.k, r.i, r.j, m.rate_text, rrate);
      }
      v.buff[c.n] += q;
      if (ret) v.buff[r.n] += rrate;
    }
    // Outside the test for an active cell, so that inactive drains get their entries too and the
    // count in the header holds.
    if (out.mode == CbcMode::Compact) {
      const std::span<const float> aux(e + m.nvalues, static_cast<std::size_t>(naux));
      cbc_list_entry(out, c.j, c.i, c.k, q, aux);
      if (ret) cbc_list_entry(out, r.j, r.i, r.k, rrate, aux);
    }
    // The two trailing values: with RETURNFLOW and one auxiliary value NVAL is 12, so the return
    // rate goes to e[10] and the drain rate to e[11].
    e[b.NVAL - 2] = rrate;
    e[b.NVAL - 1] = q;
  }
  if (b.NACT > 0 && out.mode == CbcMode::Full) cbc_write_array(out, kBudgetText, v.buff);
  // The row is added even without entries, then with both rates 0.
  append_budget_row(kBudgetText, static_cast<float>(ratin), static_cast<float>(ratout));
}

void GWF2DRT7DEALLOC(int grid) {
  SGWF2DRT7SETPTR(grid);
  DRTDATA.release(grid);
}

}  // namespace pel
