// Flow and head boundaries: input, interpolation in time, flow terms and
// budget of the specified flows.
#include "boundary/fhb.h"

#include <algorithm>
#include <span>

#include "basic/budget.h"
#include "basic/global.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "util/listread.h"
#include "util/record.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

// Specified flows and heads given as time series are read once, turned into values for each time
// step, and applied as flow terms or fixed heads. GWF2FHB1AR builds the whole record and marks the
// specified-head cells in IBOUND; GWF2FHB1AD then fills FLOWNOW, HEADAUX and the heads for the
// step. GWF2FHB1FORM and GWF2FHB1BUD only read FLOWNOW, so the advance must run before them in
// each step. Flows are averaged over the step, while heads are taken at its end.
constexpr std::string_view kBudgetText = " SPECIFIED FLOWS";

// A control line of the package file: the unit the values come from, their
// multiplier and the print flag.
struct Control {
  Unit* data = nullptr;
  int unit = 0;
  float mult = 1;
  int print = 0;
};

// The three values are read in file order from the package file; the unit they name is then
// resolved, so callers read data through c.data, which may be a different unit from in.
Control read_control(Unit& in, std::string_view purpose) {
  Control c;
  RecordReader r(in, true, "");
  r.read(c.unit);
  r.read(c.mult);
  r.read(c.print);
  r.finish();
  c.data = &input_unit(c.unit, place_of(in), purpose);
  return c;
}

// 1-based bracket of t: the first m in 2..n with T(m) >= t, else n.
int bracket(const std::vector<float>& T, float t, int from = 2) {
  const int n = static_cast<int>(T.size());
  for (int m = std::max(from, 2); m <= n; ++m)
    if (T[static_cast<std::size_t>(m - 1)] >= t) return m;
  return n;
}

// Series value at t in interval (m - 1, m), 1-based.
float in_interval(const std::vector<float>& T, const float* v, int m, float t) {
  const float ta = T[static_cast<std::size_t>(m - 2)], tb = T[static_cast<std::size_t>(m - 1)];
  const float va = v[m - 2], vb = v[m - 1];
  // Nothing limits t to the interval, so the line is extended outside it: times 0 and 10 with
  // values 0 and 4 give 6 at t = 15. The two times must differ, which GWF2FHB1AR checks for the
  // first and last pairs.
  return va + (t - ta) / (tb - ta) * (vb - va);
}

std::string dashes(int n) { return std::string(static_cast<std::size_t>(std::max(n, 0)), '-'); }

// Auxiliary names and weights of one kind of cell (entries first .. first+n-1).
void read_aux_names(FhbData& d, Unit& in, Unit& out, int n, int first, std::string_view kind) {
  fput(out, "1X,I2,\" AUXILIARY VARIABLES FOR \",A,\" CELLS WILL\"", n, kind);
  fput(out, "A", "  BE DEFINED BY FHB FOR USE BY OTHER PACKAGES.");
  if (n > 0) {
    fput(out, "A", "       NAME      WEIGHTING FACTOR");
    fput(out, "1X,A", dashes(32));
  }
  for (int k = 0; k < n; ++k) {
    std::string line;
    if (!read_line_fixed(in, line, 80)) stop_input(place_of(in), "FHB auxiliary name and weighting factor expected, end of file");
    WordReader w(line, in.number(), out.number());
    const std::string name = fixed_width(w.next_upper(), 16);
    const float wt = w.next_real();
    const auto e = static_cast<std::size_t>(first + k);
    d.AUXNAME[e] = name;
    d.AUXWT[e] = wt;
    fput(out, "1X,A16,F11.2", name, wt);
    // The weight places the variable's time within a step, 0 at the start and 1 at the end; a
    // value outside that range would take the time out of the step.
    if (wt < 0.0f || wt > 1.0f)
      stop_with_text(out, fstr("1X,A/1X,A", " Aborting. Weights for Auxiliary variables cannot",
                               " be less than 0.0 or greater than 1.0."));
  }
}

// A cell's layer, row and column must lie in the grid.
void check_cell(const int* cell, const Unit& data, std::string_view kind) {
  const ModelGlobal& g = gbl();
  const int lim[3] = {g.NLAY, g.NROW, g.NCOL};
  const char* names[3] = {"layer", "row", "column"};
  for (int q = 0; q < 3; ++q)
    if (cell[q] < 1 || cell[q] > lim[q])
      stop_input(place_of(data), "FHB " + std::string(kind) + " cell " + names[q] + " must be 1 to " + std::to_string(lim[q]),
                 std::to_string(cell[q]));
}

// The cells of one kind with their main series (item 7 or 11): per cell one
// read of layer, row, column, IAUX and NTIME values.
void read_cells(FhbData& d, const Control& c, std::vector<int>& cells, std::vector<float>& ser, int ncell,
                int nser, std::string_view kind) {
  const int n = d.NTIME;
  for (int i = 0; i < ncell; ++i) {
    int* cell = &cells[static_cast<std::size_t>(4 * i)];
    // Each cell owns nser consecutive values: the main series first, then one block of NTIME
    // values per auxiliary variable. Only the first block is filled here.
    float* v = &ser[static_cast<std::size_t>(nser) * static_cast<std::size_t>(i)];
    RecordReader r(*c.data, true, "");
    // Four integers per cell: layer, row, column and IAUX. The layer comes first, whereas
    // Shape::at is called with column, row, layer.
    r.read(std::span<std::int32_t>(cell, 4));
    r.read(std::span<float>(v, static_cast<std::size_t>(n)));
    r.finish();
    check_cell(cell, *c.data, kind);
    for (int t = 0; t < n; ++t) v[t] *= c.mult;
  }
}

void print_cell(Unit& out, const int* cell, const float* v, int n) {
  fput(out, "1X,I4,3I5,5G12.4/(20X,5G12.4)", std::span<const int>(cell, 4), std::span<const float>(v, static_cast<std::size_t>(n)));
}

// Auxiliary series of one kind (items 8-9 or 12-13).
void read_aux_series(FhbData& d, Unit& in, Unit& out, const std::vector<int>& cells, std::vector<float>& ser,
                     int ncell, int naux, int first, std::string_view kind) {
  const int n = d.NTIME, nser = n * (naux + 1);
  // Counting starts at 1 because block 0 of each cell's series is the main one. The file has a
  // control line for each variable, followed by one read per cell.
  for (int k = 1; k <= naux; ++k) {
    const std::string& name = d.AUXNAME[static_cast<std::size_t>(first + k - 1)];
    const Control c = read_control(in, "FHB auxiliary values");
    fput(out, "1X,/,1X,A16,\"FOR \",A,\" CELLS WILL BE READ ON UNIT\",I4,\".\"", name, kind, c.unit);
    fput(out, "\" VALUES WILL BE MULTIPLIED BY\",G12.4,\".\"", c.mult);
    if (c.print > 0) {
      fput(out, "1X,\"LAYER  ROW  COL IAUX  \",A16", name);
      fput(out, "1X,A", dashes(std::min(12 * n + 19, 79)));
    }
    for (int i = 0; i < ncell; ++i) {
      // With NTIME = 3 and two auxiliary variables nser is 9, so variable 2 of the second cell (i
      // = 1) starts at 9 + 6 = 15. The records carry no cell numbers: their order must be that of
      // the cell list.
      float* v = &ser[static_cast<std::size_t>(nser) * static_cast<std::size_t>(i) + static_cast<std::size_t>(k * n)];
      RecordReader r(*c.data, true, "");
      r.read(std::span<float>(v, static_cast<std::size_t>(n)));
      r.finish();
      for (int t = 0; t < n; ++t) v[t] *= c.mult;
      if (c.print > 0) print_cell(out, &cells[static_cast<std::size_t>(4 * i)], v, n);
    }
  }
}

// When this is false the callers take the first value of each series. With several times that is
// the value at time 0, since the input check requires the first time to be 0.
bool interpolates(const FhbData& d) { return d.NTIME != 1 && (gbl().TRANSFLAG != 0 || d.SSOPT != 0); }

}  // namespace

float fhb_interpolate(const std::vector<float>& times, const float* v, float t) {
  // A single time has no interval; going on would read the place before the start of the series.
  if (times.size() < 2) return v[0];
  return in_interval(times, v, bracket(times, t), t);
}

// Mean of the piecewise linear series from t0 to t1: the trapezoids between the breakpoints are
// summed and divided by the step length. With times 0, 10, 20, 30, values 0, 10, 10, 0 and a step
// from 5 to 25, i = 2 and j = 3; the parts are 37.5, 100 and 37.5, and the mean is 175 / 20 =
// 8.75.
float fhb_step_average(const std::vector<float>& T, const float* v, float t0, float t1) {
  const int n = static_cast<int>(T.size());
  if (n < 2) return v[0];
  const int i = bracket(T, t0);
  // j is the last breakpoint before t1. The starting value n - 1 holds when t1 lies past the last
  // time, so the final part extends the line of the last interval.
  int j = n - 1;
  for (int m = i; m <= n; ++m)
    if (T[static_cast<std::size_t>(m - 1)] >= t1) {
      j = m - 1;
      break;
    }
  const float r0 = in_interval(T, v, i, t0);
  const float r1 = in_interval(T, v, j + 1, t1);
  // Both ends lie in one interval, where the series is a straight line and the mean of the end
  // values is exact. The sum below needs at least one breakpoint between the ends.
  if (i == j + 1) return 0.5f * (r0 + r1);
  const float delt = t1 - t0;
  float sum = 0.5f * (T[static_cast<std::size_t>(i - 1)] - t0) * (r0 + v[i - 1]);
  for (int m = i; m < j; ++m)
    sum += 0.5f * (T[static_cast<std::size_t>(m)] - T[static_cast<std::size_t>(m - 1)]) * (v[m - 1] + v[m]);
  sum += 0.5f * (t1 - T[static_cast<std::size_t>(j - 1)]) * (v[j - 1] + r1);
  return delt > 0.0f ? sum / delt : 0.5f * (r0 + r1);
}

void SGWF2FHB1SAVEPTR(int grid) { FHBDATA.save(grid); }
void SGWF2FHB1SETPTR(int grid) { FHBDATA.restore(grid); }

// The unit is passed by reference because a file without cells switches the package off by setting
// it to 0. The record is built in a local and becomes the grid's only at the end.
void GWF2FHB1AR(int& unit, int grid) {
  ModelGlobal& g = gbl();
  Unit& out = grid_listing();
  Unit& in = input_unit(unit, {}, "FHB input");
  fput(out, "1X,/,1X,\"FHB1 -- SPECIFIED FLOW PACKAGE, VERSION 1,12/3/96\",\" INPUT READ FROM\",I3", unit);

  FhbData h;
  {
    RecordReader r(in, true, "");
    for (int* v : {&h.NTIME, &h.NFLOW, &h.NHEAD, &h.SSOPT, &h.CBUNIT, &h.NFAUX, &h.NHAUX}) r.read(*v);
    r.finish();
  }
  // This return comes before FHBDATA.create(), so a cancelled package leaves no record for this
  // grid.
  if (h.NFLOW < 1 && h.NHEAD < 1) {
    fput(out, "1X,\"SPECIFIED FLOW AND HEAD BOUNDARY OPTION \",\"CANCELLED.\"/1X,\"NO BOUNDARY CELLS WERE SPECIFIED.\"");
    unit = 0;
    return;
  }
  const InputPlace header = place_of(in);
  if (h.NTIME < 1)
    stop_with_message_at(out, "SIMULATION ABORTING.  NOT ENOUGH TIMES SPECIFIED FOR FHB1 PACKAGE.", header);
  if (h.NTIME == 1)
    fput(out, "1X,\" SPECIFIED FLOW AND HEAD VALUES WILL REMAIN \",\"CONSTANT FOR ENTIRE SIMULATION.\"");
  else
    fput(out, "1X,\"TOTAL OF\",I5,\" TIMES WILL BE USED TO DEFINE \",\"VARIATIONS IN FLOW AND HEAD.\"", h.NTIME);
  fput(out, "1X,\"FLOW WILL BE SPECIFIED AT A TOTAL OF\",I5,\" CELLS.\"", h.NFLOW);
  fput(out, "1X,\"HEAD WILL BE SPECIFIED AT A TOTAL OF\",I5,\" CELLS.\"", h.NHEAD);
  if (g.TRANSFLAG != 0)
    fput(out, "1X,\"FHB STEADY-STATE OPTION FLAG WILL BE IGNORED,\"/1X,\"AT LEAST ONE STRESS PERIOD IS TRANSIENT.\"");
  else if (h.SSOPT == 0)
    fput(out, "1X,\"FLOW, HEAD, AND AUX VARIABLES AT TIME=0 WILL BE \"/1X,\"USED IN STEADY-STATE SIMULATIONS.\"");
  else
    fput(out, "1X,\"FLOW, HEAD, AND AUX VARIABLES WILL BE \",\"INTERPOLATED\"/1X,\"IN SIMULATIONS.\"");
  if (h.CBUNIT > 0) {
    fput(out, "1X,\"CELL-BY-CELL FLOWS WILL BE RECORDED ON UNIT\",I3", h.CBUNIT);
    check_cbc_unit(h.CBUNIT, in, "FHB");
  } else if (h.CBUNIT < 0) {
    fput(out, "1X,\"CELL-BY-CELL FLOWS WILL BE PRINTED WHEN ICBCFL NOT 0\"");
  }
  // Both count checks must come before the names are read, since names and weights are stored in
  // kMaxAux places per kind.
  if (h.NFAUX > FhbData::kMaxAux || h.NHAUX > FhbData::kMaxAux)
    stop_with_message_at(out, " ABORTING. A MAXIMUM OF 5 AUXILIARY VARIABLES CAN BE DEFINED BY FHB.", header);
  if (h.NFAUX < 0 || h.NHAUX < 0)
    stop_input(header, "FHB auxiliary variable counts must be 0 to 5",
               std::to_string(h.NFAUX) + " " + std::to_string(h.NHAUX));
  read_aux_names(h, in, out, h.NFAUX, 0, "SPECIFIED-FLOW");
  read_aux_names(h, in, out, h.NHAUX, FhbData::kMaxAux, "SPECIFIED-HEAD");

  // Counts that size the series are refused before the arrays are made when
  // the machine cannot hold them.
  const long long ntime = h.NTIME;
  check_list_size(std::max(h.NFLOW, 1), ntime * (h.NFAUX + 2) + 4, header, "FHB flow cells");
  check_list_size(std::max(h.NHEAD, 1), ntime * (h.NHAUX + 2) + 4, header, "FHB head cells");
  const int n = h.NTIME;
  // A kind without cells still gets room for one, so its arrays are never empty.
  const auto nf = static_cast<std::size_t>(std::max(h.NFLOW, 1));
  const auto nh = static_cast<std::size_t>(std::max(h.NHEAD, 1));
  const std::size_t nfser = static_cast<std::size_t>(n) * static_cast<std::size_t>(h.NFAUX + 1);
  const std::size_t nhser = static_cast<std::size_t>(n) * static_cast<std::size_t>(h.NHAUX + 1);
  h.TIME.assign(static_cast<std::size_t>(n), 0.0f);
  h.FLOWCELL.assign(4 * nf, 0);
  h.FLOWSER.assign(nfser * nf, 0.0f);
  // Values of the current step, NFAUX + 1 per flow cell with the flow itself first. HEADAUX below
  // has no such leading place, because the head goes straight into the head arrays.
  h.FLOWNOW.assign(static_cast<std::size_t>(h.NFAUX + 1) * nf, 0.0f);
  h.HEADCELL.assign(4 * nh, 0);
  h.HEADSER.assign(nhser * nh, 0.0f);
  h.HEADAUX.assign(static_cast<std::size_t>(std::max(h.NHAUX, 1)) * nh, 0.0f);
  h.HEADSET.assign(nh, 0);

  // Times.
  {
    const Control c = read_control(in, "FHB times");
    fput(out, "1X,\"TIMES FOR SPECIFIED-FLOW AND HEAD VALUES WILL BE READ\",\" ON UNIT\",I4,\" AND\"", c.unit);
    fput(out, "\" MULTIPLIED BY\",G12.4,\".\"", c.mult);
    RecordReader r(*c.data, true, "");
    r.read(std::span<float>(h.TIME));
    r.finish();
    const InputPlace where = place_of(*c.data);
    // The checks below see the scaled times. A multiplier of 0 makes all times equal, so with two
    // or more times the run stops.
    for (float& t : h.TIME) t *= c.mult;
    if (c.print > 0) {
      std::vector<int> numbers(static_cast<std::size_t>(n));
      for (int t = 0; t < n; ++t) numbers[static_cast<std::size_t>(t)] = t + 1;
      fput(out, "1X,I5,\" TIMES FOR SPECIFYING FLOWS AND HEADS:\"", n);
      fput(out, "16X,I8,4I12", numbers);
      fput(out, "17X,A", dashes(std::min(12 * n, 60)));
      fput(out, "17X,5G12.4", h.TIME);
    }
    // The first two faults are collected so that one stop reports both. The order test lets equal
    // neighbours pass, as they describe a jump.
    std::string bad;
    if (h.TIME[0] != 0.0f)
      bad += fstr("1X,\"STARTING TIME FOR SPECIFIED FLOWS AND HEADS MUST\",\" BE ZERO. ABORTING.\"");
    for (int j = 1; j < n; ++j)
      if (h.TIME[static_cast<std::size_t>(j - 1)] > h.TIME[static_cast<std::size_t>(j)]) {
        bad += fstr("1X,\"TIMES FOR SPECIFIED FLOWS MUST INCREASE.\",\"  ABORTING.\"");
        break;
      }
    if (!bad.empty()) stop_with_text(out, bad);
    // Equal times inside the series are never an interval of interpolation;
    // equal first or last two times would be (at the start of the run, and
    // beyond the last time).
    if (n >= 2 && h.TIME[1] == h.TIME[0])
      stop_input(where, "FHB times 1 and 2 must differ (an interval of length 0 cannot be interpolated)",
                 value_text(h.TIME[1]));
    if (n >= 2 && h.TIME[static_cast<std::size_t>(n - 1)] == h.TIME[static_cast<std::size_t>(n - 2)])
      stop_input(where, "FHB's last two times must differ (an interval of length 0 cannot be extended)",
                 value_text(h.TIME[static_cast<std::size_t>(n - 1)]));
  }

  const int dash = std::min(12 * n + 19, 79);
  if (h.NFLOW >= 1) {
    const Control c = read_control(in, "FHB flow cells");
    fput(out, "1X,/,1X,\"CELL INDICIES AND SPECIFIED-FLOW RATES \",\"WILL BE READ ON UNIT\",I4,\". RATES WILL\"/"
              "1X,\"BE MULTIPLIED BY\",G12.4,\".\"",
         c.unit, c.mult);
    if (c.print > 0) {
      fput(out, "1X,\"LAYER  ROW  COL IAUX              FLOW RATES\"");
      fput(out, "1X,A", dashes(dash));
    }
    // The file order is fixed: the main series of the flow cells, their auxiliary series, then the
    // same for the head cells.
    read_cells(h, c, h.FLOWCELL, h.FLOWSER, h.NFLOW, static_cast<int>(nfser), "flow");
    if (c.print > 0)
      for (int i = 0; i < h.NFLOW; ++i)
        print_cell(out, &h.FLOWCELL[static_cast<std::size_t>(4 * i)], &h.FLOWSER[nfser * static_cast<std::size_t>(i)], n);
    read_aux_series(h, in, out, h.FLOWCELL, h.FLOWSER, h.NFLOW, h.NFAUX, 0, "SPECIFIED-FLOW");
  }
  if (h.NHEAD >= 1) {
    const Control c = read_control(in, "FHB head cells");
    fput(out, "1X,/,1X,\"CELL INDICIES AND SPECIFIED-HEAD VALUES \",\"WILL BE READ ON UNIT\",I4,\". HEAD VALUES\"/"
              "1X,\"WILL BE MULTIPLIED BY\",G12.4,\".\"",
         c.unit, c.mult);
    if (c.print > 0) {
      fput(out, "1X,\"LAYER  ROW  COL IAUX             HEAD VALUES\"");
      fput(out, "1X,A", dashes(dash));
    }
    read_cells(h, c, h.HEADCELL, h.HEADSER, h.NHEAD, static_cast<int>(nhser), "head");
    const Shape s = g.shape();
    for (int i = 0; i < h.NHEAD; ++i) {
      const int* cell = &h.HEADCELL[static_cast<std::size_t>(4 * i)];
      int& ib = g.IBOUND.flat()[s.at(cell[2], cell[1], cell[0])];
      if (ib != 0) {
        // A negative IBOUND marks a constant head, and the absolute value keeps a cell that is
        // already negative unchanged. A cell with 0 is inactive: it stays so, and its HEADSET
        // stays 0, so the advance never sets its head.
        ib = -std::abs(ib);
        h.HEADSET[static_cast<std::size_t>(i)] = 1;
        if (c.print > 0) print_cell(out, cell, &h.HEADSER[nhser * static_cast<std::size_t>(i)], n);
      } else {
        fput(out, "1X,\"SPECIFIED-HEAD VALUE IGNORED AT ROW\",I5,\", COLUMN\",I5,\", AND LAYER\",I5,\".\"", cell[1],
             cell[2], cell[0]);
      }
    }
    // Auxiliary records are read for every listed head cell, the ignored ones included, because
    // the file holds one for each.
    read_aux_series(h, in, out, h.HEADCELL, h.HEADSER, h.NHEAD, h.NHAUX, FhbData::kMaxAux, "SPECIFIED-HEAD");
  }
  FHBDATA.create() = std::move(h);
  SGWF2FHB1SAVEPTR(grid);
}

void GWF2FHB1AD(int grid) {
  SGWF2FHB1SETPTR(grid);
  FhbData& d = FHBDATA.get();
  ModelGlobal& g = gbl();
  const BasicData& b = bas();
  const int n = d.NTIME;
  const bool interp = interpolates(d);
  // TOTIM must already be the time at the end of the step, so the step runs from t0 to t1.
  const float t1 = b.TOTIM, t0 = b.TOTIM - b.DELT;
  const auto nfser = static_cast<std::size_t>(n) * static_cast<std::size_t>(d.NFAUX + 1);
  const auto nhser = static_cast<std::size_t>(n) * static_cast<std::size_t>(d.NHAUX + 1);
  // An auxiliary variable's time within the step.
  auto aux_time = [&](int e) { return b.TOTIM - (1.0f - d.AUXWT[static_cast<std::size_t>(e)]) * b.DELT; };
  for (int i = 0; i < d.nflow(); ++i) {
    const float* ser = &d.FLOWSER[nfser * static_cast<std::size_t>(i)];
    float* now = &d.FLOWNOW[static_cast<std::size_t>(d.NFAUX + 1) * static_cast<std::size_t>(i)];
    // The average makes the volume over the step match the series even when breakpoints fall
    // inside it; the auxiliary values are taken at a single time instead.
    now[0] = interp ? fhb_step_average(d.TIME, ser, t0, t1) : ser[0];
    for (int k = 1; k <= d.NFAUX; ++k)
      now[k] = interp ? fhb_interpolate(d.TIME, ser + k * n, aux_time(k - 1)) : ser[k * n];
  }
  const Shape s = g.shape();
  for (int c = 0; c < d.nhead(); ++c) {
    const float* ser = &d.HEADSER[nhser * static_cast<std::size_t>(c)];
    if (d.HEADSET[static_cast<std::size_t>(c)]) {
      const int* cell = &d.HEADCELL[static_cast<std::size_t>(4 * c)];
      const float head = interp ? fhb_interpolate(d.TIME, ser, t1) : ser[0];
      const std::size_t at = s.at(cell[2], cell[1], cell[0]);
      // If a cell is listed more than once, the last entry's head stands, since each one
      // overwrites both arrays.
      g.HNEW.flat()[at] = static_cast<double>(head);
      g.HEADSTEP.flat()[at] = head;
    }
    for (int k = 1; k <= d.NHAUX; ++k)
      d.HEADAUX[static_cast<std::size_t>(d.NHAUX) * static_cast<std::size_t>(c) + static_cast<std::size_t>(k - 1)] =
          interp ? fhb_interpolate(d.TIME, ser + k * n, aux_time(FhbData::kMaxAux + k - 1)) : ser[k * n];
  }
}

void GWF2FHB1FORM(int grid) {
  SGWF2FHB1SETPTR(grid);
  const FhbData& d = FHBDATA.get();
  CellView v = cell_view(gbl());
  for (int i = 0; i < d.nflow(); ++i) {
    const int* cell = &d.FLOWCELL[static_cast<std::size_t>(4 * i)];
    const std::size_t at = v.shape.at(cell[2], cell[1], cell[0]);
    // A positive rate is water entering the cell, so it lowers the right-hand side: a rate of 5
    // subtracts 5. It does not depend on head and leaves the diagonal alone. Constant-head and
    // inactive cells are passed over, and repeated entries for a cell add up.
    if (v.ibound[at] > 0) v.rhs[at] -= static_cast<double>(d.FLOWNOW[static_cast<std::size_t>(d.NFAUX + 1) * static_cast<std::size_t>(i)]);
  }
}

void GWF2FHB1BUD(int KSTP, int KPER, int grid) {
  SGWF2FHB1SETPTR(grid);
  const FhbData& d = FHBDATA.get();
  ModelGlobal& g = gbl();
  const BasicData& b = bas();
  const CbcStep s = cbc_step(d.CBUNIT, KSTP, KPER, g, b);
  CellView v = cell_view(g);
  static const std::vector<std::string> kIface{"IFACE"};
  const int naux = s.aux_count(1);
  // The list header announces nflow() entries, so the loop must write one for each, with rate 0
  // where the cell is not variable-head.
  if (s.mode == CbcMode::Compact) cbc_begin_list(s, kBudgetText, naux, kIface, d.nflow());
  // The buffer is added to below, so whatever it held before has to be cleared first.
  std::fill(v.buff.begin(), v.buff.end(), 0.0f);
  Unit& out = grid_listing();
  double rin = 0, rout = 0;
  for (int i = 0; i < d.nflow(); ++i) {
    const int* cell = &d.FLOWCELL[static_cast<std::size_t>(4 * i)];
    const std::size_t at = v.shape.at(cell[2], cell[1], cell[0]);
    float q = 0;
    if (v.ibound[at] > 0) {
      q = d.FLOWNOW[static_cast<std::size_t>(d.NFAUX + 1) * static_cast<std::size_t>(i)];
      if (s.lists())
        fput(out, "\"0\",4A4,\"   PERIOD\",I3,\"   STEP\",I3,\" SEQ NO\",I4,\"   LAYER\",I3,\"   ROW \",I4,\"   COL\",I4,"
                  "\"   RATE\",G15.7",
             kBudgetText.substr(0, 4), kBudgetText.substr(4, 4), kBudgetText.substr(8, 4), kBudgetText.substr(12, 4),
             KPER, KSTP, i + 1, cell[0], cell[1], cell[2], q);
      // Both totals are kept positive, outflow by subtracting the negative rate, and are summed in
      // double precision to limit rounding over many cells.
      if (q >= 0)
        rin += static_cast<double>(q);
      else
        rout -= static_cast<double>(q);
      v.buff[at] += q;
    }
    if (s.mode == CbcMode::Compact) {
      // The cell's fourth integer, IAUX, is written as the auxiliary value IFACE; the span passes
      // naux values, which may be none.
      const float iface = static_cast<float>(cell[3]);
      cbc_list_entry(s, cell[2], cell[1], cell[0], q, std::span<const float>(&iface, static_cast<std::size_t>(naux)));
    }
  }
  // The full array can be written only after the loop, once all entries of a shared cell have been
  // added.
  if (s.mode == CbcMode::Full && d.nflow() > 0) cbc_write_array(s, kBudgetText, v.buff);
  // The row is added whatever the output mode, so the budget table includes these flows even when
  // no cell record is saved.
  append_budget_row(kBudgetText, static_cast<float>(rin), static_cast<float>(rout));
}

void GWF2FHB1DEALLOC(int grid) {
  SGWF2FHB1SETPTR(grid);
  FHBDATA.release(grid);
}

}  // namespace pel
