// List reader.
//
// A boundary list is read from the package's unit, from another open unit
// (EXTERNAL) or from a named file on unit 99 (OPEN/CLOSE), as text lines or
// as one block of single-precision reals ("(BINARY)" or a unit opened as a
// byte stream).  Text lists may start with an SFAC line.  Each entry holds
// layer, row and column (stored as reals), the package's values and the
// auxiliary values; fields S1..S2 are scaled, and every cell is checked
// against the grid before the package sees it.
#include "util/listread.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "util/arrayread.h"
#include "util/fformat.h"
#include "util/memory.h"
#include "util/record.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

constexpr int kFixedValueFields = 9;  // 3I10,9F10.0
constexpr int kEchoValueFields = 26;  // 1X,I6,I7,I7,I7,26G16.4

// Next line of the list's source; the end of the file stops the run.
void next_line(Unit& src, std::string& line, Unit& out, int entry, int n) {
  if (read_line_fixed(src, line)) return;
  stop_with_message(out, input_message(place_of(src),
                                       "list entry " + std::to_string(entry) + " of " + std::to_string(n) + " expected",
                                       kEndOfFile));
}

// A cell index held as a real (binary lists): a finite whole number within
// the integer range, else the run stops before it is converted.
int cell_index(float v, const char* what, Unit& src, int entry, Unit& out) {
  if (!(std::isfinite(v) && v == std::trunc(v) && v >= -2147483648.0f && v < 2147483648.0f)) {
    stop_with_message(out, input_message(place_of(src),
                                         std::string("the ") + what + " of binary list entry " + std::to_string(entry) +
                                             " must be a whole number",
                                         value_text(v)));
  }
  return static_cast<int>(v);
}

// What a call of the list reader was given.
struct ListCall {
  int n, first, ldim, maxrows, nextra, naux, freeflag, ncol, nrow, nlay, s1, s2;
  bool echo;
  int nread() const { return ldim - nextra; }  // R: fields read
  int nvals() const { return nread() - naux; } // V: fields before the auxiliary values
};

// The count, the first row and the table layout: the list must fit in the
// rows the package has room for.
void check_layout(const ListCall& c, const Array<float>& rlist, const std::vector<std::string>& auxnames, Unit& inu,
                  Unit& out) {
  const InputPlace where = place_of(inu);
  if (c.n < 0)
    stop_with_message(out, input_message(where, "the number of list entries must be 0 or more", std::to_string(c.n)));
  if (c.first < 1 || c.first > c.maxrows || c.n > c.maxrows - c.first + 1)
    stop_with_message(out, input_message(where,
                                         "the list entries from entry " + std::to_string(c.first) +
                                             " must fit in the " + std::to_string(c.maxrows) + " entries of the list",
                                         std::to_string(c.n) + " entries"));
  if (c.naux < 0 || static_cast<std::size_t>(c.naux) > auxnames.size())
    stop_with_message(out, input_message(where,
                                         "the list may hold at most " + std::to_string(auxnames.size()) +
                                             " auxiliary values (one for each auxiliary name)",
                                         std::to_string(c.naux)));
  // The package's own layout of the table (not input): a program fault when wrong.
  if (c.nextra < 0 || c.nvals() < 3 || c.nread() - 3 > kEchoValueFields ||
      (c.s1 <= c.s2 && (c.s1 < 1 || c.s2 > c.ldim)) ||
      rlist.size() < static_cast<std::size_t>(c.ldim) * static_cast<std::size_t>(c.maxrows))
    stop_with_message(out, "LIST READER CALLED WITH AN INVALID TABLE LAYOUT: WIDTH " + std::to_string(c.ldim) +
                               ", EXTRA FIELDS " + std::to_string(c.nextra) + ", AUXILIARY VALUES " +
                               std::to_string(c.naux) + ", SCALED FIELDS " + std::to_string(c.s1) + "-" +
                               std::to_string(c.s2) + ", ROOM " + std::to_string(rlist.size()));
  if (c.freeflag == 0 && c.nvals() - 3 > kFixedValueFields)
    stop_with_message(out, input_message(where,
                                         "a fixed-column list entry holds at most " +
                                             std::to_string(kFixedValueFields) +
                                             " values after the cell (give the list in free format)",
                                         std::to_string(c.nvals() - 3) + " values"));
}

// The control words: EXTERNAL or OPEN/CLOSE on the first line, then an
// optional SFAC line (text lists).  `line` is left holding the first entry
// of a text list.
ListSource read_control_words(const ListControl& c, Unit& inu, int in, int iout, std::string& line, Unit& out) {
  ListSource s;
  s.unit = &inu;
  s.number = in;
  next_line(inu, line, out, 1, c.n);
  WordReader w(line, in, iout);
  const std::string_view word = w.next_upper();
  const ValueSource vs = read_value_source(word, w);
  if (vs.kind == ValueSource::Kind::External) {
    Unit& eu = external_unit(vs.unit, iout, w.place());
    s.binary = eu.is_binary();
    if (s.binary && !c.binary)
      stop_with_message(out, input_message(w.place(),
                                           "a list of this package is read as text: its EXTERNAL unit must be a text "
                                           "file",
                                           "unit " + std::to_string(vs.unit) + ", a binary file"));
    if (c.notes)
      fput(out, s.binary ? "1X,\"Reading list on binary unit \",I4" : "1X,\"Reading list on unit \",I4", vs.unit);
    s.unit = &eu;
    s.number = vs.unit;
    if (!s.binary) next_line(eu, line, out, 1, c.n);
  } else if (vs.kind == ValueSource::Kind::OpenClose) {
    const std::string& fname = vs.fname;
    s.binary = c.binary && w.next() == "(BINARY)";
    if (fname.empty() || !file_exists(fname)) {
      std::string text = fstr("\"Specified OPEN/CLOSE file \",A,\" does not exit\"", fname);
      text += fstr("1X,A", " at " + place_text(w.place()));
      keep_error_text(text);
      fwrite_unit(out, text);
      USTOPMSG("Specified OPEN/CLOSE file does not exit");
    }
    if (c.notes)
      fput(out,
           s.binary ? "1X,/,1X,\"OPENING BINARY FILE ON UNIT \",I4,\":\",/,1X,A"
                    : "1X,/,1X,\"OPENING FILE ON UNIT \",I4,\":\",/,1X,A",
           kOpenCloseUnit, fixed_width(fname, kLineLength));
    const OpenResult r = units().open(kOpenCloseUnit, fname, FileStatus::Old,
                                      s.binary ? FileForm::Binary : FileForm::Formatted, FileAction::Read);
    if (!r.unit)
      stop_with_message(out, input_message(w.place(), "the OPEN/CLOSE file of the list must open for reading",
                                           quoted_text(fname) + ": " + r.error));
    s.unit = r.unit;
    s.number = kOpenCloseUnit;
    s.openclose = true;
    if (!s.binary) next_line(*s.unit, line, out, 1, c.n);
  }
  if (s.binary) return s;

  WordReader sw(line, s.number, iout);
  if (sw.next_upper() == "SFAC") {
    s.sfac = sw.next_real();
    s.sfac_place = sw.place();
    if (c.notes) {
      fput(out, c.sfac_note, s.sfac);
      if (c.s1 == c.s2)
        fput(out, c.field_note, c.s1);
      else
        fput(out, "1X,\"(THE SCALE FACTOR WAS APPLIED TO FIELDS\",I2,\"-\",I2,\")\"", c.s1, c.s2);
    }
    next_line(*s.unit, line, out, 1, c.n);
  }
  return s;
}

// Scale, echo and check one entry whose cell is (k, i, j) and that stands
// at `where` (no line for a binary list).
void finish_entry(const ListCall& c, const ListSource& s, float* e, int ii, int k, int i, int j,
                  const InputPlace& where, Unit& out) {
  for (int f = c.s1; f <= c.s2; ++f) {
    const float v = e[f - 1];
    e[f - 1] = v * s.sfac;
    // A scaled value is held to the rule of a value read: a finite number.
    if (!stays_finite(v, e[f - 1]))
      stop_input(where,
                 "field " + std::to_string(f) + " of list entry " + std::to_string(ii - c.first + 1) +
                     " times the scale factor " + value_text(s.sfac) + " (" + place_text(s.sfac_place) +
                     ") is not a finite number",
                 value_text(v));
  }
  if (c.echo)
    fput(out, "1X,I6,I7,I7,I7,26G16.4", ii - c.first + 1, k, i, j,
         std::span<const float>(e + 3, static_cast<std::size_t>(c.nread() - 3)));
  check_list_cell(out, k, i, j, ii - c.first + 1, where, c.nlay, c.nrow, c.ncol);
}

// N entries of R single-precision reals in one block, no header.
void read_binary_entries(const ListCall& c, const ListSource& s, float* table, Unit& out) {
  Unit& src = *s.unit;
  const std::size_t nread = static_cast<std::size_t>(c.nread());
  const std::size_t count = static_cast<std::size_t>(c.n) * nread;
  std::vector<float> buf(count);
  if (!src.read_bytes(buf.data(), count * sizeof(float)))
    stop_with_message(out, input_message(place_of(src),
                                         std::to_string(c.n) + " binary list entries of " + std::to_string(nread) +
                                             " values expected",
                                         kEndOfFile));
  if constexpr (std::endian::native == std::endian::big) {
    for (float& v : buf) {
      std::uint32_t w;
      std::memcpy(&w, &v, 4);
      w = __builtin_bswap32(w);
      std::memcpy(&v, &w, 4);
    }
  }
  const InputPlace where{src.path(), 0};
  for (int ii = c.first; ii < c.first + c.n; ++ii) {
    float* e = table + static_cast<std::size_t>(ii - 1) * static_cast<std::size_t>(c.ldim);
    std::memcpy(e, buf.data() + static_cast<std::size_t>(ii - c.first) * nread, nread * sizeof(float));
    const int nn = ii - c.first + 1;
    const int k = cell_index(e[0], "layer", src, nn, out);
    const int i = cell_index(e[1], "row", src, nn, out);
    const int j = cell_index(e[2], "column", src, nn, out);
    finish_entry(c, s, e, ii, k, i, j, where, out);
  }
}

// Text entries, one a line: fixed columns (3I10,9F10.0, then the auxiliary
// values free from column 10*V+1) or free form.  `line` holds the first.
void read_text_entries(const ListCall& c, const ListSource& s, float* table, std::string& line, int iout,
                       Unit& out) {
  Unit& src = *s.unit;
  static const char* const kWhat[3] = {"layer", "row", "column"};
  const std::string layout = c.freeflag == 0 ? "(3I10," + std::to_string(c.nvals() - 3) + "F10.0)" : std::string();
  for (int ii = c.first; ii < c.first + c.n; ++ii) {
    if (ii > c.first) next_line(src, line, out, ii - c.first + 1, c.n);
    float* e = table + static_cast<std::size_t>(ii - 1) * static_cast<std::size_t>(c.ldim);
    int cell[3] = {0, 0, 0};
    WordReader w(line, s.number, iout);
    if (c.freeflag == 0) {
      struct Fixed {
        const std::string& line;
        const std::string& layout;
      } const fixed{line, layout};
      // a value that cannot be read under its columns: the note of FREE
      const StopNote note(
          [](const void* d) {
            const Fixed& f = *static_cast<const Fixed*>(d);
            return free_format_note(f.line, f.layout);
          },
          &fixed);
      FixedFields fields(line, w.place());
      for (int f = 0; f < c.nvals(); ++f) {
        const auto what = [&] {
          return "the " + (f < 3 ? std::string(kWhat[f]) : "value " + std::to_string(f + 1)) + " of list entry " +
                 std::to_string(ii - c.first + 1);
        };
        if (f < 3)
          cell[f] = fields.next_int(what);
        else
          e[f] = fields.next_real(what);
      }
      w.set_column(10 * c.nvals() + 1);
    } else {
      for (int f = 0; f < 3; ++f) cell[f] = w.next_int();
      for (int f = 3; f < c.nvals(); ++f) e[f] = w.next_real();
    }
    for (int f = c.nvals(); f < c.nread(); ++f) e[f] = w.next_real();
    for (int f = 0; f < 3; ++f) e[f] = static_cast<float>(cell[f]);
    finish_entry(c, s, e, ii, cell[0], cell[1], cell[2], w.place(), out);
  }
}

}  // namespace

void ULISTLABEL(int iout, std::string_view label, const std::vector<std::string>& auxnames, int naux) {
  Unit& out = units().output_or_console(iout);
  if (naux < 0 || static_cast<std::size_t>(naux) > auxnames.size())
    stop_with_message(out, "LIST LABEL: " + std::to_string(naux) + " AUXILIARY VALUES, BUT ROOM FOR " +
                               std::to_string(auxnames.size()) + " NAMES");
  // The label, 9 blanks, then each auxiliary name in 16 characters; the
  // line is as long as that needs (no fixed buffer to overrun).
  std::string buf(label);
  buf.append(9, ' ');
  for (int a = 0; a < naux; ++a) buf += fixed_width(auxnames[static_cast<std::size_t>(a)], 16);
  fput(out, "1X,A", buf);
  fput(out, "1X,A", std::string(buf.size(), '-'));
}

std::string list_cell_outside_detail(ListAxis axis, int value, int entry, std::string_view cells, int nlay,
                                     int nrow, int ncol) {
  static const char* const kWhat[3] = {"layer", "row", "column"};
  const auto count = [](int n, const char* one, const char* many) { return std::to_string(n) + (n == 1 ? one : many); };
  return std::string(kWhat[static_cast<int>(axis)]) + " " + std::to_string(value) + " of list entry " +
         std::to_string(entry) + " (" + std::string(cells) + "): the grid has " +
         count(nlay, " layer, ", " layers, ") + count(nrow, " row and ", " rows and ") +
         count(ncol, " column", " columns");
}

void stop_list_cell_outside(Unit& out, ListAxis axis, int value, int entry, std::string_view cells,
                            const InputPlace& where, int nlay, int nrow, int ncol) {
  static const char* const kText[3] = {" Layer number in list is outside of the grid",
                                       " Row number in list is outside of the grid",
                                       " Column number in list is outside of the grid"};
  // The text as it stands, its place, then the value and the grid's size.
  stop_with_text(out, fstr("1X,A,/,1X,A,/,1X,A", kText[static_cast<int>(axis)], " at " + place_text(where),
                           list_cell_outside_detail(axis, value, entry, cells, nlay, nrow, ncol)));
}

void check_list_cell(Unit& out, int k, int i, int j, int entry, const InputPlace& where, int nlay, int nrow,
                     int ncol) {
  const auto outside = [&](ListAxis axis, int value) {
    stop_list_cell_outside(out, axis, value, entry, cell_text(k, i, j), where, nlay, nrow, ncol);
  };
  if (k < 1 || k > nlay) outside(ListAxis::Layer, k);
  if (i < 1 || i > nrow) outside(ListAxis::Row, i);
  if (j < 1 || j > ncol) outside(ListAxis::Column, j);
}

void check_list_size(long long rows, long long width, const InputPlace& where, std::string_view what) {
  if (rows < 0 || width < 0) return;
  const double bytes = static_cast<double>(rows) * static_cast<double>(width) * sizeof(float);
  if (rows > kMaxListRows)
    stop_input(where, std::string(what) + " may have at most " + std::to_string(kMaxListRows) + " entries",
               std::to_string(rows));
  if (fits_in_memory(bytes)) return;
  stop_input(where,
             std::string(what) + " of " + std::to_string(rows) + " entries of " + std::to_string(width) +
                 " values needs " + beyond_memory_text(bytes),
             std::to_string(rows));
}

void ULISTREAD(int n, Array<float>& rlist, int first, int ldim, int maxrows, int nextra, int in, int iout,
               std::string_view label, const std::vector<std::string>& auxnames, int naux, int freeflag,
               int ncol, int nrow, int nlay, int s1, int s2, int print) {
  if (n == 0) return;
  Unit& out = units().output_or_console(iout);
  Unit& inu = input_unit(in, {}, "list input");
  const ListCall c{n, first, ldim, maxrows, nextra, naux, freeflag, ncol, nrow, nlay, s1, s2, print == 1};
  check_layout(c, rlist, auxnames, inu, out);

  std::string line;
  ListControl lc;
  lc.n = n;
  lc.notes = c.echo;
  lc.s1 = s1;
  lc.s2 = s2;
  const ListSource s = read_control_words(lc, inu, in, iout, line, out);
  if (c.echo) {
    out.write_line(" ");
    ULISTLABEL(iout, label, auxnames, naux);
  }
  if (s.binary)
    read_binary_entries(c, s, rlist.data(), out);
  else
    read_text_entries(c, s, rlist.data(), line, iout, out);
  close_list_source(s);
}

ListSource read_list_control(const ListControl& c, int in, int iout, std::string& line) {
  Unit& out = units().output_or_console(iout);
  Unit& inu = input_unit(in, {}, "list input");
  return read_control_words(c, inu, in, iout, line, out);
}

void list_next_line(Unit& src, std::string& line, Unit& out, int entry, int n) { next_line(src, line, out, entry, n); }

void close_list_source(const ListSource& s) {
  if (s.openclose) units().close(kOpenCloseUnit);
}

}  // namespace pel
