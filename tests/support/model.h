// Test support for whole-model runs: writing the input files of small
// models, a model of the basic package, block-centred flow, the conjugate-
// gradient solver and output control with room for further packages, and
// reading back binary array records and cell-by-cell budget files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/run.h"

namespace pel::test {

// ---- input texts -------------------------------------------------------------
// "CONSTANT v" array control record (one line, with newline).
// A number as input text: nine significant digits, enough to give back
// every single-precision value.
std::string num(double v);
std::string constant_array(double v);
// INTERNAL free-form array: `values` with `ncol` values a line; print code -1.
std::string internal_array(const std::vector<double>& values, int ncol);
std::string internal_int_array(const std::vector<int>& values, int ncol);
// One line of integers in fixed fields of `width` columns (I10 by default),
// with its newline.
std::string fixed_ints(const std::vector<int>& values, int width = 10);

struct StressPeriod {
  double perlen = 1.0;
  int nstp = 1;
  double tsmult = 1.0;
  bool steady = true;
};

// A rectangular grid with uniform cell sizes and flat layers.
struct SimpleGrid {
  int nlay = 1, nrow = 1, ncol = 1;
  double delr = 1.0, delc = 1.0;
  double top = 1.0;
  std::vector<double> bottoms;  // one per layer
  int time_unit = 4, length_unit = 2;
};
std::string dis_file(const SimpleGrid& g, const std::vector<StressPeriod>& periods);

// Name-file lines: type, unit, path (and optional status).
struct NameEntry {
  std::string type;
  int unit;
  std::string path;
  std::string status;
};
std::string name_file(const std::vector<NameEntry>& entries);

// ---- binary outputs --------------------------------------------------------------
struct ArrayRecord {
  int kstp = 0, kper = 0;
  float pertim = 0, totim = 0;
  std::string text;
  int ncol = 0, nrow = 0, ilay = 0;
  std::vector<float> values;
};
// Every record of a binary head/drawdown file (44-byte headers + values),
// from its path or from its bytes.  A record cut short throws.
std::vector<ArrayRecord> read_array_records(const std::string& path);
std::vector<ArrayRecord> parse_array_records(const std::string& bytes);

struct BudgetRecord {
  int kstp = 0, kper = 0;
  std::string text;       // 16 characters
  int ncol = 0, nrow = 0, nlay = 0;  // nlay as stored (negative for compact)
  int type = 0;           // 0 full record, else compact type 1-5
  float delt = 0, pertim = 0, totim = 0;
  std::vector<float> values;       // full/type 1: ncol*nrow*|nlay|; type 3/4: ncol*nrow
  std::vector<int> layer_ind;      // type 3
  std::vector<std::string> auxnames;  // type 5
  struct Entry {
    int cell;
    float q;
    std::vector<float> aux;
  };
  std::vector<Entry> entries;      // types 2 and 5
  // Cell value of a full, type-1 record, or the sum of list entries of a cell.
  double cell(int j, int i, int k) const;
  double total() const;            // sum of every value / entry
};
// Every record of a cell-by-cell budget file, from its path or from its
// bytes.  A record cut short or of an unknown compact type throws.
std::vector<BudgetRecord> read_budget_records(const std::string& path);
std::vector<BudgetRecord> parse_budget_records(const std::string& bytes);

// ---- whole models ----------------------------------------------------------------------

// A BCF6 file of confined layers (type 0, harmonic mean, no wetting, budget
// unit 40): transmissivity T, storage coefficient S when `transient`, and the
// vertical leakance vcont below every layer but the last.
std::string bcf_confined(double T, bool transient, double S = 1e-4, int nlay = 1, double vcont = 0.0);

// A UPW file: budget unit 40, dry head -888, no parameters, DRYHEADFLAG,
// flags of every layer, then the arrays as given.
struct UpwLayer {
  int laytyp = 0, layavg = 0;
  double chani = 1.0;
  int layvka = 0;
};
std::string upw_file(int dryflag, const std::vector<UpwLayer>& layers, const std::string& arrays,
                     const std::string& options = "");

// An LPF file: budget unit 40, dry head -888, no parameters, the options,
// the five flag lines for the layers, the wetting line (1.0 1 0) when a
// layer is wettable, then the arrays of each layer as given.
struct LpfLayer {
  int laytyp = 0, layavg = 0;
  double chani = 1.0;
  int layvka = 0, laywet = 0;
};
std::string lpf_file(const std::string& options, const std::vector<LpfLayer>& layers, const std::string& arrays);

// Every record of two budget files (two head files), in the same order,
// with the same values within the tolerances (gtest expectations).
void expect_same_budgets(const std::vector<BudgetRecord>& a, const std::vector<BudgetRecord>& b, double atol,
                         double rtol);
void expect_same_heads(const std::vector<ArrayRecord>& a, const std::vector<ArrayRecord>& b, double atol);
// The last head records of two runs, both present, agree cell by cell
// within atol.
void expect_same_last_heads(const std::vector<ArrayRecord>& a, const std::vector<ArrayRecord>& b, double atol);

// A model's files in `dir` and the run of the program on them.  The name
// file m.nam lists LIST m.lst (unit 7), BAS6 m.bas (1), DIS m.dis (2), BCF6
// m.bcf (3), the solver of type `solver` m.pcg (4), OC m.oc (5), then each
// of `packages` as m.<type> on units 11, 12, ... in their order, the binary
// files m.hds (unit 30) and m.cbc (unit 40), and last the lines of
// `nam_extra`.  The basic-package file is free form: IBOUND, HNOFLO -999 and
// STRT, one internal array per layer.  Every file may be given as it stands
// instead (dis, bas, bcf).
struct TestModel {
  TempDir dir;
  SimpleGrid grid;
  std::vector<StressPeriod> periods{{1.0, 1, 1.0, true}};
  std::vector<int> ibound;   // per cell, column fastest, then row, then layer
  std::vector<double> strt;  // per cell
  // BCF6 of bcf_confined(T, any period transient, S, grid.nlay, vcont), or
  // `bcf` as it stands when it is not empty.
  double T = 100.0, S = 1e-3, vcont = 0.0;
  std::string bcf;
  // The name-file type of the flow-property file m.bcf: "BCF6", or "LPF"
  // with an LPF file in `bcf`.
  std::string flow_type = "BCF6";
  std::string pcg = "# solver\n50 100 1\n1.0E-7 1.0E-6 1.0 2 1 1 1.0\n";
  // Name-file type of the solver whose file text is `pcg` (PCG, SIP, DE4 ...).
  std::string solver = "PCG";
  std::string oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n";
  // Further packages: name-file type and file text.
  std::vector<std::pair<std::string, std::string>> packages;
  // false: the name file lists only LIST, BAS6, DIS, `packages` and
  // `nam_extra` (and OC when `with_oc`).
  bool flow = true;
  // With flow false: OC m.oc is listed all the same.
  bool with_oc = false;
  // The discretization and basic-package files as they stand; when empty
  // they are built from grid and periods, ibound and strt.
  std::string dis, bas;
  // Further name-file lines (each ending in a newline), listed last.
  std::string nam_extra;
  // The name file's path in `dir`.
  std::string namefile = "m.nam";

  std::size_t plane() const { return static_cast<std::size_t>(grid.ncol) * grid.nrow; }
  // 0-based index of cell (column j, row i, layer k) in ibound, strt and the
  // values of a record.
  std::size_t at(int j, int i, int k = 1) const {
    return (static_cast<std::size_t>(k - 1) * grid.nrow + static_cast<std::size_t>(i - 1)) * grid.ncol +
           static_cast<std::size_t>(j - 1);
  }
  bool transient() const;

  // Writes every file of the model; returns the names of the files written
  // (the name file first), that is the run's inputs.
  std::vector<std::string> write_files();
  RunResult run();  // writes every file, then runs the program on the name file
  // Writes every file, then runs the program with `args` and `input` on
  // standard input.
  RunResult run(const std::vector<std::string>& args, const std::string& input = "");
  std::string listing() const { return dir.read("m.lst"); }
  std::vector<ArrayRecord> heads() const { return read_array_records(dir.file("m.hds")); }
  std::vector<BudgetRecord> budgets() const { return read_budget_records(dir.file("m.cbc")); }
};

// Grids of the Newton formulation's tests (grid, IBOUND, STRT and wells;
// the flow and solver files are the caller's):
// two confined layers of 6 x 8 cells, heads 5 fixed on the first column of
// layer 1, two wells;
void newton_confined_grid(TestModel& m);
// One confined layer of n x n cells 100 x 100, top 0, bottom -100,
// transmissivity `T`, heads 0 held on the rim, and one further package
// (name-file type and text): the square of the well packages' tests.
void held_rim_square(TestModel& m, int n, const std::pair<std::string, std::string>& package, double T = 100.0);
// Every percent discrepancy of the listing's budget tables under 0.01.
void expect_balanced(const std::string& listing);
// Two convertible layers of 9 x 9 cells, top 20, bottoms 10 and -5, the
// first column fixed in both, a well of -1500 in layer 2 that dries the top
// layer around it and is cut back to what the aquifer gives (about 870).
// The lower layer is thick enough that the first Newton step, taken at the
// full rate, leaves it wet under the well: with a bottom of 0 that step
// empties both cells of the well's column, and the next Jacobian couples the
// two dry cells to the rest of the grid by conductances of about 1e-13 only;
// its step (about 1e12) and the whole iteration after it then depend on the
// last bits of the solver's dot products.
void newton_drying_grid(TestModel& m);
// Two convertible layers of 3 x 3 cells 10 x 10 under HUF2, two units of
// one layer's thickness each (U1 from 0 to -10, U2 from -10 to -20): HK 2.0,
// SS 1e-5, SY 0.2, U2's vertical anisotropy 3, heads -3 held on the first
// column of layer 1, a transient period of 5 in two steps, and a well of -5
// in layer 2, row 2, column 3 (WEL, added to `packages`).  `turned`: the
// units turned by 30 degrees (LVDA, added after the well) and the solver's
// criteria of the nine-point terms; `unit_heads`, `unit_flows`: where the
// units' heads and flows are saved (0 none).
void huf_two_units(TestModel& m, bool turned, int unit_heads = 0, int unit_flows = 0);
// Two layers of 3 x 4 cells 1 x 1 without a flow package (a specified-head
// and a no-flow cell in layer 1, heads 1 to 12 in layer 1 and 3.5 in layer
// 2), two transient periods of two steps, heads saved on unit 30 (m.hds) and
// drawdowns on unit 31 (m.ddn), and output control in its numeric form when
// `numeric`, else in words: the two forms ask the same prints and saves.
void output_control_layers(TestModel& m, bool numeric);
// One confined row of `n` cells 10 x 10 (top 0, bottom -10), every head
// starting at `h`, the first cell held there.
void held_strip(TestModel& m, int n, double h);
// Models of one package on a row of cells, for whole-run tests of its
// flows; `cbc` is the package's cell-by-cell budget unit (0: no budget
// saved).  Output control is the caller's.
// The held strip of 10 cells at 10 with two drains returning part of their
// flow (DRT, auxiliary IFACE): one in column 10 returning 0.6 of it to
// column 4, one in column 7 returning all of it to its own cell.
void return_flow_drains(TestModel& m, int cbc);
// One row of 4 cells 100 x 100 (top 0, bottom -10), the first held at 0,
// over a transient period of 10 in four steps: specified flows (FHB) at
// times 0, 4 and 10, a flow at column 3 of 0, -100 and -40 and a head at
// column 4 of 5, 10 and 15.
void specified_flow_row(TestModel& m, int cbc);
// One row of 4 cells 10 x 10 (top 5, bottom -10), the last held at 0, over a
// steady period of 4 in four steps: one reservoir (RES) over the first three
// cells, land surface 1, 2 and 3, its stage rising from 0 to 4.
void reservoir_row(TestModel& m, int cbc);
// The held strip of 5 cells at 0, deepened to top 10 and bottom -20, with a
// stream (STR) of two segments, the first (columns 3 and 4) the tributary of
// the second (column 5), solved to 1e-9.
void stream_strip(TestModel& m, int cbc);
// The confined grid twice, with `package` (name-file type and text) added:
// `lpf` under LPF and the conjugate-gradient solver, `upw` under the
// upstream-weighting package and the Newton solver, on the same arrays.
void confined_lpf_and_upw(TestModel& lpf, TestModel& upw, const std::pair<std::string, std::string>& package);
// Runs the pair of confined_lpf_and_upw with a well of 500 out: both end
// normally with the same number of head records and the same last heads
// (within 2e-3), the budget row `term` takes 500 out under each (within 0.1
// under LPF, 0.5 under the Newton solver), and the LPF budget balances.
void expect_same_well_under_lpf_and_upw(TestModel& lpf, TestModel& upw, const std::string& term);

// The rate of a budget term in the last volumetric budget table of a
// listing, on the outflow side when `out_side`, else the inflow side; NaN
// when the term is not there.
double budget_rate(const std::string& listing, const std::string& name, bool out_side);
// Every percent discrepancy of a listing's budget tables, in order
// (cumulative, then rate, for each table).
std::vector<double> discrepancies(const std::string& listing);

// The program's own start-up footprint in address space, in bytes: the
// smallest limit, to 1 MiB, under which it runs a 3 x 3 model of the Newton
// solver to its normal end (measured once per test process).  Its code, its
// libraries and the threads it starts take it (under a limit run_pelagor
// keeps the solvers' pool to one thread), so it depends on the libraries the
// loader finds.  Tests under a memory limit add their room to it.
std::size_t startup_address_space();

// First line of `text` that contains `needle`, or "" when none.
std::string find_line(const std::string& text, const std::string& needle);

}  // namespace pel::test
