// Multi-node wells: the module (allocation from the header line, per-grid
// save and restore, release) and the shared free-format lines and stops.
#include "wells/mnw2.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

#include "basic/global.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "util/listread.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"
#include "wells/mnw2_detail.h"

namespace pel {

// ---- shared pieces ------------------------------------------------------------------

namespace mnwio {

Item::Item(int v) : text(std::to_string(v)) {}
Item::Item(long long v) : text(std::to_string(v)) {}
Item::Item(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  text.assign(buf, r.ptr);
}

std::string free_line(std::initializer_list<Item> items) {
  std::string s;
  for (const Item& i : items) {
    s += ' ';
    s.append(rtrim(i.text));
  }
  return s;
}

void put_free_line(Unit& out, std::initializer_list<Item> items) { out.write_line(free_line(items)); }

void stop(Unit& out, const std::string& text, const InputPlace& where, std::string_view stop_text) {
  std::string t = text;
  if (!t.empty() && t.back() != '\n') t.push_back('\n');
  if (!where.file.empty()) t += fstr("1X,A", " at " + place_text(where));
  keep_error_text(t);
  fwrite_unit(out, t);
  USTOPMSG(stop_text, kExitInputError);
}

}  // namespace mnwio

namespace {

// Element counts of the tables are 32-bit integers.
constexpr long long kMaxElements = std::numeric_limits<std::int32_t>::max();

// A table of `rows` x `cols` values must have at most kMaxElements values
// and fit this machine (doubles: two list values each).
void check_table(long long rows, long long cols, const InputPlace& where, std::string_view what,
                 std::string_view value) {
  if (rows * cols > kMaxElements)
    stop_input(where,
               "MNW2: the " + std::string(what) + " of " + std::to_string(rows) + " rows by " + std::to_string(cols) +
                   " columns has more values than a 32-bit count holds (" + std::to_string(kMaxElements) + ")",
               value);
  check_list_size(cols, 2 * rows, where, "MNW2: the " + std::string(what));
}

}  // namespace

void SGWF2MNW27SAVEPTR(int GRIDNUM) { MNW2SAVE.save(GRIDNUM); }
void SGWF2MNW27SETPTR(int GRIDNUM) { MNW2SAVE.restore(GRIDNUM); }

void GWF2MNW27AR(int IN, int GRIDNUM) {
  MNW2DATA& m = MNW2SAVE.create();
  const ModelGlobal& g = gbl();
  const int iout = g.LISTUNIT;
  Unit& out = grid_listing();
  fput(out, "/,1X,\"MNW2 -- MULTI-NODE WELL 2 PACKAGE, VERSION 1.0.8,\",\" 09/01/2013.\",/,\"    INPUT READ FROM UNIT \",I3",
       IN);
  m.MNWACTIVE = 0;
  m.MNWNODECNT = 0;
  m.MNWNODEMAX = 0;

  std::string line;
  USKIPCOMMENTS(IN, iout, line);
  const Unit& inu = input_unit(IN, {}, "MNW2 input");
  const InputPlace where = place_of(inu);
  WordReader w(line, IN, iout);
  long long mnwmax = w.next_int();
  long long nodemax = 0;
  if (mnwmax < 0) {
    nodemax = w.next_int();
    mnwmax = -mnwmax;
    if (nodemax < 0)
      stop_input(where, "MNW2: the node capacity after a negative MNWMAX must not be negative",
                 std::to_string(nodemax));
  }
  m.IWL2CB = w.next_int();
  m.MNWPRNT = w.next_int();
  // MNWMAX of -2147483648 made positive does not fit: it is far past any
  // table anyway.
  if (mnwmax > kMaxElements)
    stop_input(where, "MNW2: MNWMAX must be at most " + std::to_string(kMaxElements), "-" + std::to_string(mnwmax));
  m.MNWMAX = static_cast<int>(mnwmax);

  fput(out, m.MNWMAX >= 1000 ? "\" MAXIMUM OF \",I6,\" ACTIVE MULTI-NODE WELLS AT ONE TIME\""
                             : "\" MAXIMUM OF \",I4,\" ACTIVE MULTI-NODE WELLS AT ONE TIME\"",
       m.MNWMAX);
  out.write_line("");
  if (m.IWL2CB > 0) {
    fput(out, "\" CELL-BY-CELL FLOWS WILL BE RECORDED ON UNIT\",I3", m.IWL2CB);
    check_cbc_unit(m.IWL2CB, inu, "MNW2");
  } else if (m.IWL2CB < 0) {
    mnwio::put_free_line(out, {"IWL2CB = ", m.IWL2CB});
    out.write_line(" CELL-BY-CELL FLOWS WILL BE PRINTED WHEN ICBCFL NOT 0");
    // The flows printed also go as a full-array record to unit -IWL2CB, when
    // that unit can take one; otherwise they are only printed.
    const int unit = m.IWL2CB == std::numeric_limits<int>::min() ? 0 : -m.IWL2CB;
    if (const char* why = data_unit_problem(unit, true, UnitUse::Output)) {
      const std::string text = " ***WARNING*** MNW2: IWL2CB = " + std::to_string(m.IWL2CB) +
                               " asks for a cell-by-cell record on unit " + std::to_string(unit) + ", which cannot take it (" +
                               why + "): the flows are printed and no record is written";
      out.write_line(text);
      units().console().write_line(text);
    } else {
      m.IWL2REC = unit;
      check_cbc_unit(unit, inu, "MNW2");  // passes; the unit is then known as named by a package
    }
  }
  mnwio::put_free_line(out, {"MNWPRNT = ", m.MNWPRNT});

  m.MNW2AUXNAME.assign(20, std::string(16, ' '));
  int naux = 0;
  for (;;) {
    const std::string_view word = w.next_upper();
    if (word != "AUXILIARY" && word != "AUX") break;
    const std::string name(w.next_upper());
    if (naux < 5) {
      m.MNW2AUXNAME[static_cast<std::size_t>(naux++)] = fixed_width(name, 16);
      out.write_line(" AUXILIARY MNW2 VARIABLE: " + name);
    }
  }
  m.MNWWELLROWS = 30 + naux;

  // The tables, each checked against a 32-bit count and the machine before
  // anything is allocated.
  check_table(m.MNWWELLROWS, mnwmax, where, "well table (MNWMAX wells)", std::to_string(mnwmax));
  if (nodemax == 0) {
    nodemax = (mnwmax + 10) * g.NLAY + 25;
    if (nodemax > kMaxElements)
      stop_input(where,
                 "MNW2: the default node capacity (MNWMAX + 10) x NLAY + 25 = " + std::to_string(nodemax) +
                     " must fit a 32-bit count; give MNWMAX negative followed by a smaller node capacity",
                 std::to_string(mnwmax));
  }
  check_table(34, nodemax, where, "node table (the node capacity)", std::to_string(nodemax));
  check_table(27 * 2, mnwmax, where, "capacity tables (MNWMAX wells)", std::to_string(mnwmax));
  m.MNWNODEMAX = static_cast<int>(nodemax);
  m.MNW2WELLTAB = Array<double>::make(m.MNWWELLROWS, m.MNWMAX);
  m.MNW2NODETAB = Array<double>::make(34, m.MNWNODEMAX);
  m.MNW2IVLTAB = Array<double>::make(11, m.MNWNODEMAX);
  m.CapTable = Array<double>::make(m.MNWMAX, 27, 2);
  m.WELLID.assign(static_cast<std::size_t>(m.MNWMAX) + 1, std::string(20, ' '));
  m.MNW2LIMFLAG = Array<int>::make(3, m.MNWMAX);
  SGWF2MNW27SAVEPTR(GRIDNUM);
}

void GWF2MNW27DEALLOC(int GRIDNUM) {
  if (!MNW2SAVE.saved(GRIDNUM)) return;
  SGWF2MNW27SETPTR(GRIDNUM);
  MNW2SAVE.release(GRIDNUM);
}

}  // namespace pel
