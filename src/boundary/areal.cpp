// The areal boundary package frame: banner, header, option and budget-unit
// lines, array parameter definitions, the period's flags and arrays with
// their reuse (the evapotranspiration members' surface and extinction
// depth too), the rate array's parameters and cell areas, and the checks of
// the layer array.
#include "boundary/areal.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "basic/global.h"
#include "flow/layercheck.h"
#include "util/arrayread.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "basic/params.h"
#include "util/record.h"
#include "util/stop.h"
#include "util/threads.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

// Reads the input of an areal package into arrays that hold one value per grid column, and stops
// the run at the input place of the first value it cannot accept. Grid size, the FREE flag and the
// listing unit come from gbl(), while the package's own state lives in the ArealPackage passed in
// and its texts in the ArealMember. The header and parameter definitions must be read before any
// stress period, because the rate reader branches on NPAR and the layer reader on OPTION. Each
// period's flags are read next and decide, array by array, between reading and keeping the old
// values. Columns are addressed by a 0-based index n2 with the column number running fastest.
Unit& package_unit(int in) { return input_unit(in, {}, "package input"); }

// The place of the line that follows the last one read from `in`.
InputPlace next_line_place(int in) {
  InputPlace p = place_of(package_unit(in));
  // Only the returned copy moves on; the unit itself is not advanced.
  ++p.line;
  return p;
}

}  // namespace

// The quotient of n2 by NCOL gives the row and the remainder the column, both made 1-based: with
// NCOL = 10, n2 = 23 gives column 4, row 3.
std::string areal_column_text(std::size_t n2) {
  const int ncol = gbl().NCOL;
  const int i = static_cast<int>(n2 / static_cast<std::size_t>(ncol)) + 1;
  const int j = static_cast<int>(n2 % static_cast<std::size_t>(ncol)) + 1;
  return "column " + std::to_string(j) + ", row " + std::to_string(i);
}

// ---- allocate-and-read ----------------------------------------------------------

namespace {

InputPlace areal_read_start(ArealPackage& a, int in, std::string& line, bool parameter_line) {
  const int iout = gbl().LISTUNIT;
  USKIPCOMMENTS(in, iout, line);
  if (parameter_line) UPARARRCOUNT(in, iout, line, a.NPAR);
  // Taken after the count is read, since a "PARAMETER" line is replaced in `line` by the line
  // after it; the place therefore belongs to the header left in `line`.
  return place_of(package_unit(in));
}

void areal_header_ints(std::string& line, int in, const InputPlace& where, std::span<int> v) {
  if (gbl().FREEFLAG != 0) {
    WordReader w(line, where, in, gbl().LISTUNIT);
    for (int& x : v) x = w.next_int();
    return;
  }
  FixedFields fields(line, where);
  for (std::size_t f = 0; f < v.size(); ++f)
    v[f] = fields.next_int([&] { return "field " + std::to_string(f + 1) + " of the header line"; });
}

void areal_echo_option(const ArealPackage& a, const ArealMember& m, const InputPlace& where) {
  Unit& out = grid_listing();
  // This range check must come before the look-up below, which uses OPTION - 1 as an index into
  // three texts.
  if (a.OPTION < 1 || a.OPTION > 3) {
    // The option code is passed only to a format that has a field for it.
    const std::string text = m.option_in_stop ? fstr(m.illegal_option, a.OPTION) : fstr(m.illegal_option);
    stop_with_text_at(out, text, where);
  }
  fput(out, "1X,A", m.option_text[a.OPTION - 1]);
}

void areal_echo_cbc_unit(const ArealPackage& a, const ArealMember& m, int in) {
  if (a.CBUNIT > 0) fput(grid_listing(), "1X,\"CELL-BY-CELL FLOWS WILL BE SAVED ON UNIT \",I4", a.CBUNIT);
  // Runs for every value of CBUNIT, not just the positive ones echoed above.
  check_cbc_unit(a.CBUNIT, package_unit(in), m.type);
}

}  // namespace

InputPlace areal_read_header(ArealPackage& a, const ArealMember& m, int in, std::string& line, bool parameter_line,
                             std::span<int> v) {
  // v[0] and v[1] are stored in the package below; further values stay in `v` for the member to
  // interpret, with the returned place for its own messages.
  assert(v.size() >= 2);
  a.PRTCODE = m.prtcode;
  fput(grid_listing(), m.banner, in);
  const InputPlace header = areal_read_start(a, in, line, parameter_line);
  areal_header_ints(line, in, header, v);
  a.OPTION = v[0];
  a.CBUNIT = v[1];
  areal_echo_option(a, m, header);
  areal_echo_cbc_unit(a, m, in);
  return header;
}

void areal_allocate(ArealPackage& a, std::initializer_list<Array<float>*> columns) {
  const ModelGlobal& g = gbl();
  a.RATE = Array<float>::make(g.NCOL, g.NROW);
  // Made for every layer option: option 2 reads into it, option 3 has the budget record layers in
  // it, and the budget passes it to the record writer whatever the option.
  a.LAYER = Array<int>::make(g.NCOL, g.NROW);
  for (Array<float>* c : columns) *c = Array<float>::make(g.NCOL, g.NROW);
}

void areal_read_definitions(const ArealPackage& a, const ArealMember& m, int in) {
  const int iout = gbl().LISTUNIT;
  Unit& out = grid_listing();
  fput(out, "1X,/,/,1X,I5,A", a.NPAR, m.npar_text);
  for (int p = 1; p <= a.NPAR; ++p) {
    // Taken before the read, because UPARARRRP also consumes the cluster lines; a wrong type is
    // then reported at the start of its definition.
    const InputPlace def = next_line_place(in);
    int slot = 0;
    std::string type;
    UPARARRRP(in, iout, slot, 0, type, 1, 0);
    // The type comes back in upper case without trailing blanks, so m.type must be written the
    // same way to match.
    if (type != m.type) stop_with_text_at(out, fstr("1X,A,A", "Parameter type must be ", m.type), def);
  }
}

void areal_allocate_and_read(ArealPackage& a, const ArealMember& m, int in,
                             std::initializer_list<Array<float>*> columns) {
  std::string line;
  int v[2] = {0, 0};
  areal_read_header(a, m, in, line, true, v);
  areal_allocate(a, columns);
  areal_read_definitions(a, m, in);
}

// ---- read-and-prepare --------------------------------------------------------------

void areal_read_flags(int in, std::span<int> flags) {
  Unit& u = package_unit(in);
  // Four flags give the layout "(4I10)", which applies when FREE is off.
  const std::string layout = "(" + std::to_string(flags.size()) + "I10)";
  RecordReader r(u, gbl().FREEFLAG != 0, layout);
  r.read(flags);
  r.finish();
}

void areal_reuse_message(std::string_view name) {
  fput(grid_listing(), "1X,/,1X,\"REUSING \",A,\" FROM LAST STRESS PERIOD\"", name);
}

// The result lets a caller check only newly read values; on reuse `where` is left untouched and
// has no places to report.
bool areal_read_array(std::span<float> a, int flag, std::string_view name, std::string_view label, int in,
                      ValuePlaces* where) {
  if (flag < 0) {
    areal_reuse_message(name);
    return false;
  }
  const ModelGlobal& g = gbl();
  UREAD2DREAL(a, label, g.NROW, g.NCOL, 0, in, g.LISTUNIT, where);
  return true;
}

void areal_read_rate(ArealPackage& a, const ArealMember& m, int flag, int in) {
  const ModelGlobal& g = gbl();
  ValuePlaces where;
  // Must return before the scaling: RATE already holds volume rates, and a second pass would
  // multiply them by the cell area again.
  if (flag < 0) {
    areal_reuse_message(m.rate_name);
    return;
  }
  if (a.NPAR == 0) {
    UREAD2DREAL(a.RATE.flat(), m.rate_label, g.NROW, g.NCOL, 0, in, g.LISTUNIT, &where);
  } else {
    Unit& out = grid_listing();
    // Clears the activations of the last period, so that only parameters named in this one
    // contribute.
    UPARDEACTIVATE(m.type);
    fput(out, "1X,/,/,/,1X,A,A", m.rate_name, " array defined by the following parameters:");
    // With parameters, the flag is the number of activation records to read, so 0 would leave
    // nothing to build from; without parameters, 0 simply means read the array.
    if (flag == 0) {
      const std::string text =
          fstr("1X,A,A,A,/,1X,A,A,\")\"", "ERROR: When parameters are defined for the ", m.type,
               " Package, at least one parameter", "must be specified each stress period -- STOP EXECUTION (",
               m.rp_routine);
      stop_with_text_at(out, text, place_of(package_unit(in)));
    }
    // Layer 0 matches the definitions, whose cluster lines were read without a layer.
    UPARARRSUB2(a.RATE.flat(), g.NCOL, g.NROW, 0, flag, in, g.LISTUNIT, m.type, m.rate_label, m.type, a.PRTCODE);
    where.reset(place_of(package_unit(in)));
  }
  // Rates per unit area become volume rates: times DELC of the row, then
  // DELR of the column, in single precision.  The rows go over the threads,
  // each written only once it is checked; the stop is that of the first
  // cell in the grid's order whose rate does not stay finite: its row is the
  // first that failed (every row before it was checked and scaled), and no
  // cell of it was scaled.
  const auto scaled = [&](int j, int i) {
    // The check and the store share this function, so the value tested is the value kept. A rate
    // of 0.002 with DELC 100 and DELR 50 becomes 0.2, then 10.
    float r = a.RATE(j, i) * g.DELC(i);
    return r * g.DELR(j);
  };
  const auto fails = [&](int j, int i) {
    // The column test comes last because it may walk all layers. A column not in use never fails,
    // so its scaled value is stored even if it is not finite.
    return !stays_finite(a.RATE(j, i), scaled(j, i)) && areal_column_in_use(g.shape().at(j, i, 1));
  };
  const std::ptrdiff_t first = parallel_until(g.NROW, static_cast<std::ptrdiff_t>(g.NROW) * g.NCOL, [&](std::ptrdiff_t r) {
    const int i = static_cast<int>(r) + 1;
    for (int j = 1; j <= g.NCOL; ++j)
      if (fails(j, i)) return false;
    for (int j = 1; j <= g.NCOL; ++j) a.RATE(j, i) = scaled(j, i);
    return true;
  });
  // A result equal to NROW means no row failed; a smaller one is the 0-based index of the first
  // failing row.
  if (first == g.NROW) return;
  const int i = static_cast<int>(first) + 1;
  for (int j = 1; j <= g.NCOL; ++j)
    if (fails(j, i)) {
      const std::size_t n2 = g.shape().at(j, i, 1);
      stop_input(where.at(n2),
                 std::string(m.rate_name) + " of " + areal_column_text(n2) + " times the cell area must be a finite number",
                 value_text(a.RATE(j, i)));  // the rate as read: a failing cell is never scaled
    }
}

void areal_read_layers(ArealPackage& a, const ArealMember& m, int flag, int in) {
  // Under the other options the flag is ignored and no array is read from the file.
  if (a.OPTION != kArealGivenLayer) return;
  if (flag < 0) {
    areal_reuse_message(m.layer_name);
    return;
  }
  const ModelGlobal& g = gbl();
  ValuePlaces where;
  UREAD2DINT(a.LAYER.flat(), m.layer_label, g.NROW, g.NCOL, 0, in, g.LISTUNIT, &where);
  const std::span<const int> layer = a.LAYER.flat();
  for (std::size_t n2 = 0; n2 < layer.size(); ++n2) {
    const int k = layer[n2];
    // Unlike the rate and depth checks, this one covers every column, in use or not.
    if (k >= m.layer_min && k <= g.NLAY) continue;
    const int i = static_cast<int>(n2 / static_cast<std::size_t>(g.NCOL)) + 1;
    const int j = static_cast<int>(n2 % static_cast<std::size_t>(g.NCOL)) + 1;
    // A smallest layer of 1 has its own fixed message; any other minimum gets the general one,
    // which states the allowed range.
    if (m.layer_min == 1) {
      const std::string text =
          fstr("1X,/,1X,\"INVALID LAYER NUMBER IN \",A,\" FOR COLUMN\",I4,\"  ROW\",I4,\"  :\",I4", m.layer_name, j,
               i, k);
      stop_with_text_at(grid_listing(), text, where.at(n2));
    }
    stop_input(where.at(n2),
               std::string(m.layer_name) + " of " + areal_column_text(n2) + " must be a layer from " +
                   std::to_string(m.layer_min) + " to " + std::to_string(g.NLAY),
               std::to_string(k));
  }
}

// The calls follow the order of the arrays in the file, so they cannot be swapped. flags[1] is a
// parameter count when NPAR is not 0, and flags[3] matters only with option 2.
void areal_read_et(ArealPackage& a, const ArealMember& m, std::span<const int> flags, Array<float>& surface,
                   Array<float>& depth, int in) {
  assert(flags.size() >= 4);
  areal_read_array(surface.flat(), flags[0], m.surface_name, m.surface_label, in);
  areal_read_rate(a, m, flags[1], in);
  ValuePlaces where;
  if (areal_read_array(depth.flat(), flags[2], m.depth_name, m.depth_label, in, &where))
    areal_check_not_negative(depth.flat(), where, std::string(m.depth_name) + " (extinction depth)");
  areal_read_layers(a, m, flags[3], in);
}

bool areal_column_in_use(std::size_t n2) {
  const ModelGlobal& g = gbl();
  const int i = static_cast<int>(n2 / static_cast<std::size_t>(g.NCOL)) + 1;
  const int j = static_cast<int>(n2 % static_cast<std::size_t>(g.NCOL)) + 1;
  // One usable cell at any depth is enough, so the search ends at the first one from the top.
  for (int k = 1; k <= g.NLAY; ++k)
    if (flow_cell_usable(j, i, k)) return true;
  return false;
}

void areal_check_not_negative(std::span<const float> a, const ValuePlaces& where, std::string_view what) {
  // The sign is tested before the column, so layers are searched only for negative values; zero is
  // accepted.
  for (std::size_t n2 = 0; n2 < a.size(); ++n2)
    if (a[n2] < 0.0f && areal_column_in_use(n2))
      stop_input(where.at(n2), std::string(what) + " of " + areal_column_text(n2) + " must not be negative",
                 value_text(a[n2]));
}

}  // namespace pel
