// Discretization input (name-file type DIS).
//
// The file gives the grid (layers, rows, columns), the time and length
// units, which layers have a confining bed below them, the column and row
// widths, the top of the model and the bottom of every layer and bed, and one
// line per stress period (length, number of time steps, time-step multiplier,
// SS or TR).  SGWF2BAS7ARDIS reads it once, right after the name file, creates
// the grid and time arrays of the shared model data and echoes everything to
// the listing file.
//
// Layer elevations are stacked from the top down in BOTELEV(:,:,0:NBOTELEV):
// index 0 is the top of layer 1, then each layer's bottom, followed by the
// bottom of its confining bed where it has one.  LAYBOTIDX(K) is the index of
// layer K's bottom; CONFBEDFLAG(K) the number of the bed below it (0 none).
//
// Beyond the checks of the period lines, the reader rejects what later
// arithmetic cannot survive: a grid dimension below 1, a cell count that does
// not fit a 32-bit integer, more layers or stress periods than the file has
// lines for (a mistyped count would otherwise clear gigabytes of arrays
// before the first missing line is found), a grid whose arrays cannot fit in
// the machine's memory, a column or row width that is not positive, a bottom
// above its top, elevations, lengths or multipliers that are not finite
// numbers.
#include "basic/dis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "basic/bas.h"
#include "basic/global.h"
#include "util/arrayread.h"
#include "util/fformat.h"
#include "util/memory.h"
#include "util/stop.h"
#include "util/threads.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

constexpr std::int64_t kMaxIndex = std::numeric_limits<std::int32_t>::max();

template <class T>
Array<T> allocate(Unit& out, const Unit& in, std::array<int, 3> lower, std::array<int, 3> extent) {
  return made_or_stop(
      out, [&] { return Array<T>::make_bounds(lower, extent); },
      [&] {
        return input_message(place_of(in), "the grid arrays of this discretization must fit in memory",
                             std::to_string(extent[0]) + " x " + std::to_string(extent[1]) + " x " +
                                 std::to_string(extent[2]) + " values");
      });
}

// A cell count of up to 2^93, in decimal.
std::string cell_count_text(unsigned __int128 n) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  } while (n != 0);
  return digits;
}

// A layer count, row count or column count of the first line.
void check_dimension(const InputPlace& where, const char* name, int value) {
  if (value < 1) stop_input(where, std::string(name) + " must be at least 1", std::to_string(value));
}

// Every width of a DELR or DELC array finite and greater than 0.
void check_widths(const ValuePlaces& where, const Array<float>& w, const char* name, const char* what) {
  const std::span<const float> v = w.flat();
  for (std::size_t n = 0; n < v.size(); ++n)
    if (!(v[n] > 0.0f) || !std::isfinite(v[n]))
      stop_input(where.at(n),
                 std::string(name) + "(" + std::to_string(n + 1) + "): every " + what + " (" + name +
                     ") must be a number greater than 0",
                 value_text(v[n]));
}

// The area of every cell, DELR(j) * DELC(i), within the single-precision
// range (conductances, storage and areal rates multiply by it); `where`
// holds the places of DELC.
void check_cell_areas(const ValuePlaces& where, const Array<float>& delr, const Array<float>& delc) {
  const std::span<const float> r = delr.flat(), c = delc.flat();
  const std::size_t widest = static_cast<std::size_t>(std::max_element(r.begin(), r.end()) - r.begin());
  for (std::size_t i = 0; i < c.size(); ++i)
    if (!std::isfinite(r[widest] * c[i]))
      stop_input(where.at(i),
                 "DELC(" + std::to_string(i + 1) + "): the area of the cell of row " + std::to_string(i + 1) +
                     ", column " + std::to_string(widest + 1) + " (DELR " + value_text(r[widest]) +
                     " times DELC) must be within the single-precision range",
                 value_text(c[i]));
}

// Every layer has its own bottom-array control record and every stress
// period its own line in this file, so a file of B bytes cannot hold more
// than B of them.  A count beyond that (a mistyped NLAY or NPER) is refused
// here, before arrays of that size are created and cleared.
void check_counts_fit_the_file(Unit& out, const Unit& in, int nlay, int nper) {
  std::error_code ec;
  const std::uintmax_t bytes = std::filesystem::file_size(in.path(), ec);
  if (ec) return;  // not a plain file: the reads themselves find the end
  const std::uintmax_t lines = std::uintmax_t(nlay) + std::uintmax_t(nper > 0 ? nper : 0);
  if (lines <= bytes) return;
  stop_with_spaced_message(out, input_message(place_of(in),
                                              "NLAY and NPER need at least " + std::to_string(lines) +
                                                  " lines (a bottom array for every layer, a line for every stress "
                                                  "period), more than this file of " +
                                                  std::to_string(bytes) + " bytes can hold",
                                              "NLAY " + std::to_string(nlay) + " and NPER " + std::to_string(nper)));
}

// The elevations and the cell arrays that the basic package creates next
// (three of doubles, seven of 4-byte values) are cleared when they are made;
// a grid whose arrays cannot fit in the machine's memory is refused before
// the first of them is touched, rather than ending in the system's
// out-of-memory kill.
void check_grid_fits_in_memory(Unit& out, const Unit& in, std::int64_t ncells, std::int64_t nelev) {
  const double needed = static_cast<double>(ncells) * (3 * sizeof(double) + 7 * sizeof(float)) +
                        static_cast<double>(nelev) * sizeof(float);
  if (fits_in_memory(needed)) return;
  stop_with_spaced_message(out, input_message(place_of(in),
                                              "the elevation and cell arrays of the grid must fit in the " +
                                                  gib_text(machine_memory_bytes()) + " GiB of memory of this machine",
                                              std::to_string(ncells) + " cells, at least " + gib_text(needed) +
                                                  " GiB"));
}

}  // namespace

void SGWF2BAS7ARDIS(int dis_slot, int iout) {
  ModelGlobal& g = gbl();
  Unit& out = units().output(iout);

  // The file is required.
  const int in = g.PKGUNIT(dis_slot);
  if (in < 1) {
    stop_with_text(out, "  DIS file must be specified for PELAGOR to run\n");
  }
  fput(out, "1X,/,1X,\"DISCRETIZATION INPUT DATA READ FROM UNIT \",I4", in);

  // Comment lines, then the first data line: counts and unit codes.
  std::string line;
  USKIPCOMMENTS(in, iout, line);
  Unit& u = *units().get(in);
  const InputPlace first_line = place_of(u);
  {
    WordReader w(line, in, iout);
    g.NLAY = w.next_int();
    g.NROW = w.next_int();
    g.NCOL = w.next_int();
    g.NPER = w.next_int();
    g.TIMEUNIT = w.next_int();
    g.LENGTHUNIT = w.next_int();
  }
  fput(out, "1X,I4,\" LAYERS\",I10,\" ROWS\",I10,\" COLUMNS\"", g.NLAY, g.NROW, g.NCOL);
  fput(out, "1X,I4,\" STRESS PERIOD(S) IN SIMULATION\"", g.NPER);

  // Every grid array needs at least one layer, row and column, and cells are
  // counted and indexed in 32-bit integers.
  check_dimension(first_line, "NLAY", g.NLAY);
  check_dimension(first_line, "NROW", g.NROW);
  check_dimension(first_line, "NCOL", g.NCOL);
  // Checked before the product is formed in 64 bits: the three dimensions
  // are each below 2^31, so their product is exact in 128 bits.
  const std::int64_t layer_cells = std::int64_t{g.NCOL} * g.NROW;
  if (layer_cells > kMaxIndex / g.NLAY)
    stop_input(first_line, "the grid of " + std::to_string(g.NCOL) + " columns, " + std::to_string(g.NROW) +
                               " rows and " + std::to_string(g.NLAY) + " layers has " +
                               cell_count_text(static_cast<unsigned __int128>(layer_cells) *
                                               static_cast<unsigned>(g.NLAY)) +
                               " cells, more than the " + std::to_string(kMaxIndex) + " a model can hold");
  const std::int64_t ncells = layer_cells * g.NLAY;
  g.NCELLS = static_cast<int>(ncells);
  check_counts_fit_the_file(out, u, g.NLAY, g.NPER);

  if (g.TIMEUNIT < 0 || g.TIMEUNIT > 5) g.TIMEUNIT = 0;
  if (g.LENGTHUNIT < 0 || g.LENGTHUNIT > 3) g.LENGTHUNIT = 0;
  static constexpr const char* kTimeLines[] = {
      "1X,\"MODEL TIME UNIT IS UNDEFINED\"", "1X,\"MODEL TIME UNIT IS SECONDS\"", "1X,\"MODEL TIME UNIT IS MINUTES\"",
      "1X,\"MODEL TIME UNIT IS HOURS\"",     "1X,\"MODEL TIME UNIT IS DAYS\"",    "1X,\"MODEL TIME UNIT IS YEARS\""};
  static constexpr const char* kLengthLines[] = {
      "1X,\"MODEL LENGTH UNIT IS UNDEFINED\"", "1X,\"MODEL LENGTH UNIT IS FEET\"", "1X,\"MODEL LENGTH UNIT IS METERS\"",
      "1X,\"MODEL LENGTH UNIT IS CENTIMETERS\""};
  fput(out, kTimeLines[g.TIMEUNIT]);
  fput(out, kLengthLines[g.LENGTHUNIT]);

  // Confining-bed flags, free form over as many lines as needed; the last
  // layer cannot have a bed.
  g.LAYBOTIDX = allocate<int>(out, u, {1, 1, 1}, {g.NLAY, 1, 1});
  g.CONFBEDFLAG = allocate<int>(out, u, {1, 1, 1}, {g.NLAY, 1, 1});
  {
    UnitLines src(u);
    FreeReader reader(src);
    reader.read(g.CONFBEDFLAG.flat());
    reader.finish();
  }
  g.CONFBEDFLAG(g.NLAY) = 0;
  out.write_line("  Confining bed flag for each layer:");
  fput(out, "20I4", g.CONFBEDFLAG.flat());

  // Number the beds from the top and place each layer's bottom.
  g.NCONFBED = 0;
  for (int k = 1; k <= g.NLAY; ++k) {
    g.LAYBOTIDX(k) = k + g.NCONFBED;
    if (g.CONFBEDFLAG(k) != 0) g.CONFBEDFLAG(k) = ++g.NCONFBED;
  }
  g.NBOTELEV = g.NLAY + g.NCONFBED;
  const std::int64_t nelev = std::int64_t{g.NCOL} * g.NROW * (std::int64_t{g.NBOTELEV} + 1);
  if (nelev > kMaxIndex)
    stop_with_spaced_message(out, input_message(place_of(u),
                                                "the " + std::to_string(g.NBOTELEV + std::int64_t{1}) +
                                                    " elevation surfaces of the grid may hold at most " +
                                                    std::to_string(kMaxIndex) + " values",
                                                std::to_string(nelev)));

  check_grid_fits_in_memory(out, u, ncells, nelev);

  const int nper = g.NPER > 0 ? g.NPER : 0;  // a negative count sizes the arrays as 0
  g.DELR = allocate<float>(out, u, {1, 1, 1}, {g.NCOL, 1, 1});
  g.DELC = allocate<float>(out, u, {1, 1, 1}, {g.NROW, 1, 1});
  g.BOTELEV = allocate<float>(out, u, {1, 1, 0}, {g.NCOL, g.NROW, g.NBOTELEV + 1});
  g.PERLEN = allocate<float>(out, u, {1, 1, 1}, {nper, 1, 1});
  g.NSTEPS = allocate<int>(out, u, {1, 1, 1}, {nper, 1, 1});
  g.TSMULT = allocate<float>(out, u, {1, 1, 1}, {nper, 1, 1});
  g.SSFLAG = allocate<int>(out, u, {1, 1, 1}, {nper, 1, 1});

  // Widths, the top of the model and the bottoms, each array with its own
  // control record.  A zero or negative width would make every interblock
  // conductance 0/0 later, a bottom above its top a negative thickness.
  // The elevations are checked once IBOUND is known (check_cell_elevations).
  ValuePlaces where;
  g.BOTELEVPLACES.assign(static_cast<std::size_t>(g.NBOTELEV) + 1, ValuePlaces{});
  UREAD1DREAL(g.DELR.flat(), "                    DELR", g.NCOL, in, iout, &where);
  check_widths(where, g.DELR, "DELR", "column width");
  UREAD1DREAL(g.DELC.flat(), "                    DELC", g.NROW, in, iout, &where);
  check_widths(where, g.DELC, "DELC", "row width");
  check_cell_areas(where, g.DELR, g.DELC);
  UREAD2DREAL(g.BOTELEV.slab(0), "TOP ELEVATION OF LAYER 1", g.NROW, g.NCOL, 0, in, iout, &g.BOTELEVPLACES[0]);
  for (int k = 1; k <= g.NLAY; ++k) {
    const int kb = g.LAYBOTIDX(k);
    UREAD2DREAL(g.BOTELEV.slab(kb), "  MODEL LAYER BOTTOM EL.", g.NROW, g.NCOL, k, in, iout, &g.BOTELEVPLACES[kb]);
    if (g.CONFBEDFLAG(k) != 0)
      UREAD2DREAL(g.BOTELEV.slab(kb + 1), "BOT. EL. OF QUASI-3D BED", g.NROW, g.NCOL, k, in, iout,
                  &g.BOTELEVPLACES[kb + 1]);
  }

  // Stress periods: one line each, no comment lines here.
  fput(out,
       "1X,/,/,1X,\"STRESS PERIOD     LENGTH       TIME STEPS\",\"     MULTIPLIER FOR DELT    SS FLAG\",/,1X,76(\"-\")");
  bool steady = false, transient = false;
  for (int n = 1; n <= nper; ++n) {
    if (!read_line_fixed(u, line))
      stop_with_spaced_message(
          out, input_message(place_of(u), "the line of stress period " + std::to_string(n) + " expected", kEndOfFile));
    WordReader w(line, in, iout);
    const InputPlace period_line = w.place();
    g.PERLEN(n) = w.next_real();
    g.NSTEPS(n) = w.next_int();
    g.TSMULT(n) = w.next_real();
    const std::string_view flag = w.next_upper();
    if (flag == "TR") {
      g.SSFLAG(n) = 0;
      transient = true;
    } else if (flag == "SS") {
      g.SSFLAG(n) = 1;
      steady = true;
    } else {
      stop_with_text_at(
          out, fstr("\" SSFLAG MUST BE EITHER \"\"SS\"\" OR \"\"TR\"\"\",\" -- STOP EXECUTION (SGWF2BAS7ARDIS)\""),
          period_line);
    }
    fput(out, "1X,I8,1P,G21.7,I7,0P,F25.3,A11", n, g.PERLEN(n), g.NSTEPS(n), g.TSMULT(n), flag);

    const auto period_stop = [&](const char* text) { stop_with_text_at(out, fstr("1X,/,1X,A", text), period_line); };
    if (g.NSTEPS(n) < 1) period_stop("THERE MUST BE AT LEAST ONE TIME STEP IN EVERY STRESS PERIOD");
    if (g.PERLEN(n) == 0.0f && g.SSFLAG(n) == 0) period_stop("PERLEN MUST NOT BE 0.0 FOR TRANSIENT STRESS PERIODS");
    if (!(g.TSMULT(n) > 0.0f)) period_stop("TSMULT MUST BE GREATER THAN 0.0");
    if (g.PERLEN(n) < 0.0f) period_stop("PERLEN CANNOT BE LESS THAN 0.0 FOR ANY STRESS PERIOD");
    // An infinite or NaN length or multiplier would carry into every step
    // length and elapsed time.
    if (!std::isfinite(g.PERLEN(n)))
      stop_input(period_line, "PERLEN of stress period " + std::to_string(n) + " must be a finite number",
                 value_text(g.PERLEN(n)));
    if (!std::isfinite(g.TSMULT(n)))
      stop_input(period_line, "TSMULT of stress period " + std::to_string(n) + " must be a finite number",
                 value_text(g.TSMULT(n)));
    // The clock of a period is kept in single precision: a time step too
    // short to change the time at the period's end would leave it behind
    // (and many billions of such steps make a run without end).  A step of
    // length 0 or beyond the range is refused when the period starts.
    if (g.PERLEN(n) > 0.0f && g.NSTEPS(n) > 1) {
      const double first = first_step_length(g.PERLEN(n), g.NSTEPS(n), g.TSMULT(n));
      const float shortest = static_cast<float>(
          g.TSMULT(n) >= 1.0f ? first : first * std::pow(double{g.TSMULT(n)}, g.NSTEPS(n) - 1));
      const float end = g.PERLEN(n);
      if (shortest > 0.0f && std::isfinite(shortest) && !(end + shortest > end))
        stop_input(period_line,
                   "NSTP of stress period " + std::to_string(n) + ": its shortest time step (" + value_text(shortest) +
                       ") is too short to advance the time of the period in single precision",
                   std::to_string(g.NSTEPS(n)));
    }
  }

  if (steady && !transient) {
    g.TRANSFLAG = 0;
    fput(out, "/,1X,\"STEADY-STATE SIMULATION\"");
  } else if (transient && !steady) {
    g.TRANSFLAG = 1;
    fput(out, "/,1X,\"TRANSIENT SIMULATION\"");
  } else {
    g.TRANSFLAG = -1;
    fput(out, "/,1X,\"COMBINED STEADY-STATE AND TRANSIENT SIMULATION\"");
  }
}

void check_cell_elevations(const ModelGlobal& g, const std::function<bool(int j, int i, int k)>& usable) {
  const int nsurf = g.NBOTELEV + 1;
  if (static_cast<int>(g.BOTELEVPLACES.size()) != nsurf) return;  // not read from a file
  // The layer whose bottom each surface is (0 for the top of the model),
  // and whether it is the bottom of the confining bed below that layer.
  std::vector<int> layer(nsurf, 0);
  std::vector<char> bed(nsurf, 0);
  for (int k = 1; k <= g.NLAY; ++k) {
    layer[g.LAYBOTIDX(k)] = k;
    if (g.CONFBEDFLAG(k) != 0) {
      layer[g.LAYBOTIDX(k) + 1] = k;
      bed[g.LAYBOTIDX(k) + 1] = 1;
    }
  }
  // Whether the unit (layer or bed) that surface s is the bottom of is used.
  const auto used = [&](int s, int j, int i) {
    if (s <= 0 || s >= nsurf) return false;
    const int k = layer[s];
    if (!bed[s]) return usable(j, i, k);
    return usable(j, i, k) && k < g.NLAY && usable(j, i, k + 1);
  };
  const auto name = [&](int s) {
    if (s == 0) return std::string("the top of layer 1");
    if (bed[s]) return "the bottom of the confining bed below layer " + std::to_string(layer[s]);
    return "the bottom of layer " + std::to_string(layer[s]);
  };
  // The check of one cell: 0 when it passes, 1 when its surface is not a
  // finite number, 2 when it stands above its top.
  const auto fault = [&](int s, int j, int i) {
    const bool bottom_of_used = used(s, j, i);
    // surface s is the top of the unit surface s + 1 is the bottom of
    if (!bottom_of_used && !used(s + 1, j, i)) return 0;
    const float b = g.BOTELEV(j, i, s);
    if (!std::isfinite(b)) return 1;
    if (s == 0 || !bottom_of_used) return 0;
    return b > g.BOTELEV(j, i, s - 1) ? 2 : 0;
  };
  // The rows of every surface on the threads, nothing written; a stop names
  // the first bad cell in the order surface, row, column.
  const std::ptrdiff_t rows = static_cast<std::ptrdiff_t>(nsurf) * g.NROW;
  const std::ptrdiff_t bad = parallel_until(rows, rows * g.NCOL, [&](std::ptrdiff_t r) {
    const int s = static_cast<int>(r / g.NROW), i = static_cast<int>(r % g.NROW) + 1;
    for (int j = 1; j <= g.NCOL; ++j)
      if (fault(s, j, i) != 0) return false;
    return true;
  });
  if (bad == rows) return;
  const int s = static_cast<int>(bad / g.NROW), i = static_cast<int>(bad % g.NROW) + 1;
  const Shape plane{g.NCOL, g.NROW, 1};
  for (int j = 1; j <= g.NCOL; ++j) {
    const int f = fault(s, j, i);
    if (f == 0) continue;
    const std::string cell = " at row " + std::to_string(i) + ", column " + std::to_string(j);
    const InputPlace at = g.BOTELEVPLACES[s].at(plane.at(j, i, 1));
    const float b = g.BOTELEV(j, i, s);
    if (f == 1) stop_input(at, name(s) + cell + " must be a finite number", value_text(b));
    stop_input(at, name(s) + cell + " must not be above its top (" + value_text(g.BOTELEV(j, i, s - 1)) + ")",
               value_text(b));
  }
}

}  // namespace pel
