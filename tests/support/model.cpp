/*
 * Turns small in-memory grids into the text files of a groundwater-flow model, runs the program on
 * them and reads its results back for checking. The fixture functions fill a TestModel, its
 * write_files turns the fields into input text through the small text builders, and run writes
 * them anew before it starts the program. Only after a run do heads, budgets and listing have
 * something to read. The binary parsers rebuild records from bytes, the listing scanners pick
 * numbers out of printed tables, and the expect helpers compare two runs or check one.
 */
#include "support/model.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/bytes.h"

namespace pel::test {

// The %g form drops trailing zeros and picks the exponent form by size: 100.0 becomes "100" and
// 1e-5 becomes "1e-05". The longest such text is far shorter than the buffer.
std::string num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

std::string constant_array(double v) { return "CONSTANT " + num(v) + "\n"; }

// A line ends where the 1-based position is a multiple of ncol, so ncol must not be 0. Five values
// with ncol 2 give lines of two, two and one. Without values only the control line is left.
std::string internal_array(const std::vector<double>& values, int ncol) {
  std::string s = "INTERNAL 1.0 (FREE) -1\n";
  for (std::size_t n = 0; n < values.size(); ++n) {
    s += num(values[n]);
    s += ((n + 1) % static_cast<std::size_t>(ncol) == 0) ? "\n" : " ";
  }
  // A short last line ends in a blank so far; it needs its newline, or the next text appended
  // would run on in the same line.
  if (!s.empty() && s.back() != '\n') s += "\n";
  return s;
}

std::string internal_int_array(const std::vector<int>& values, int ncol) {
  std::string s = "INTERNAL 1 (FREE) -1\n";
  for (std::size_t n = 0; n < values.size(); ++n) {
    s += std::to_string(values[n]);
    s += ((n + 1) % static_cast<std::size_t>(ncol) == 0) ? "\n" : " ";
  }
  if (!s.empty() && s.back() != '\n') s += "\n";
  return s;
}

std::string fixed_ints(const std::vector<int>& values, int width) {
  std::string s;
  for (const int v : values) {
    const std::string t = std::to_string(v);
    // The size test comes before the subtraction because the sizes are unsigned: a number wider
    // than its field would wrap around to a huge count of blanks. Such a number is written whole
    // and pushes the later fields to the right. With width 10, the value 4 gets nine blanks.
    s += std::string(t.size() < static_cast<std::size_t>(width) ? static_cast<std::size_t>(width) - t.size() : 0, ' ') + t;
  }
  return s + "\n";
}

std::string dis_file(const SimpleGrid& g, const std::vector<StressPeriod>& periods) {
  std::string s = "# test grid\n";
  s += std::to_string(g.nlay) + " " + std::to_string(g.nrow) + " " + std::to_string(g.ncol) + " " +
       std::to_string(periods.size()) + " " + std::to_string(g.time_unit) + " " + std::to_string(g.length_unit) +
       "\n";
  // One zero per layer says that no confining bed lies below it, so the elevations that follow are
  // just the top and one bottom per layer.
  for (int k = 0; k < g.nlay; ++k) s += "0 ";
  s += "\n";
  s += constant_array(g.delr);
  s += constant_array(g.delc);
  s += constant_array(g.top);
  // The checked access throws when the grid has fewer bottoms than layers, instead of writing a
  // file with an array too few.
  for (int k = 0; k < g.nlay; ++k) s += constant_array(g.bottoms.at(k));
  for (const auto& p : periods)
    s += num(p.perlen) + " " + std::to_string(p.nstp) + " " + num(p.tsmult) + (p.steady ? " SS\n" : " TR\n");
  return s;
}

std::string name_file(const std::vector<NameEntry>& entries) {
  std::string s = "# test model\n";
  for (const auto& e : entries) {
    s += e.type + " " + std::to_string(e.unit) + " " + e.path;
    if (!e.status.empty()) s += " " + e.status;
    s += "\n";
  }
  return s;
}

std::vector<ArrayRecord> read_array_records(const std::string& path) { return parse_array_records(read_file(path)); }

// Each header is read in file order, the step before the period: four 4-byte numbers, 16
// characters and three integers, 44 bytes in all. The fields carry no markers, so one read left
// out or swapped would shift everything behind it.
std::vector<ArrayRecord> parse_array_records(const std::string& bytes) {
  Bytes b(bytes);
  std::vector<ArrayRecord> out;
  while (!b.done()) {
    ArrayRecord r;
    r.kstp = b.i4();
    r.kper = b.i4();
    r.pertim = b.r4();
    r.totim = b.r4();
    r.text = b.text(16);
    r.ncol = b.i4();
    r.nrow = b.i4();
    r.ilay = b.i4();
    // The sizes are checked before they set the length of the values: bytes read out of step would
    // otherwise ask for a senseless amount of memory. Zero columns or rows pass and give a record
    // without values.
    if (r.ncol < 0 || r.nrow < 0 || r.ncol > 100000 || r.nrow > 100000) throw std::runtime_error("bad header");
    r.values.resize(static_cast<std::size_t>(r.ncol) * r.nrow);
    for (auto& v : r.values) v = b.r4();
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<BudgetRecord> read_budget_records(const std::string& path) { return parse_budget_records(read_file(path)); }

// The sign of the stored layer count tells the two layouts apart. A positive count means a full
// record, whose values follow at once and whose type stays 0; otherwise a second header with the
// type and the times comes first.
std::vector<BudgetRecord> parse_budget_records(const std::string& bytes) {
  Bytes b(bytes);
  std::vector<BudgetRecord> out;
  while (!b.done()) {
    BudgetRecord r;
    r.kstp = b.i4();
    r.kper = b.i4();
    r.text = b.text(16);
    r.ncol = b.i4();
    r.nrow = b.i4();
    r.nlay = b.i4();
    // A plane is one layer and cells the whole grid, whatever the sign of nlay: 8 columns, 6 rows
    // and nlay -2 give a plane of 48 and 96 cells.
    const std::size_t plane = static_cast<std::size_t>(r.ncol) * r.nrow;
    const std::size_t cells = plane * static_cast<std::size_t>(std::abs(r.nlay));
    if (r.nlay > 0) {
      r.values.resize(cells);
      for (auto& v : r.values) v = b.r4();
    } else {
      r.type = b.i4();
      r.delt = b.r4();
      r.pertim = b.r4();
      r.totim = b.r4();
      switch (r.type) {
        case 1:
          r.values.resize(cells);
          for (auto& v : r.values) v = b.r4();
          break;
        case 2: {
          const int n = b.i4();
          for (int e = 0; e < n; ++e) {
            const int cell = b.i4();
            r.entries.push_back({cell, b.r4(), {}});
          }
          break;
        }
        // Type 3 is a type 4 record with one layer number per column of cells in front, so it
        // reads those and falls through to the shared reading of one plane of values.
        case 3:
          r.layer_ind.resize(plane);
          for (auto& v : r.layer_ind) v = b.i4();
          [[fallthrough]];
        case 4:
          r.values.resize(plane);
          for (auto& v : r.values) v = b.r4();
          break;
        case 5: {
          // The stored count includes the flow itself, so there is one name fewer: with nval 3,
          // two names follow, and each entry is a cell number, its flow and two further values.
          // With nval 1 both inner loops do nothing.
          const int nval = b.i4();
          for (int a = 0; a < nval - 1; ++a) r.auxnames.push_back(b.text(16));
          const int n = b.i4();
          for (int e = 0; e < n; ++e) {
            BudgetRecord::Entry en;
            en.cell = b.i4();
            en.q = b.r4();
            for (int a = 0; a < nval - 1; ++a) en.aux.push_back(b.r4());
            r.entries.push_back(std::move(en));
          }
          break;
        }
        default:
          // The length of an unknown type cannot be told, so the start of the next record is lost
          // and reading cannot go on.
          throw std::runtime_error("unknown compact budget record type " + std::to_string(r.type));
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Cells are numbered from 1, column fastest, then row, then layer: with 8 columns and 6 rows,
// column 6, row 3, layer 2 is (1 * 6 + 2) * 8 + 6 = 70, which is index 69 of the values. A cell
// listed more than once gives the sum of its entries, one not listed gives 0. Types 3 and 4 hold a
// single plane and no entries, so they give 0 here too.
double BudgetRecord::cell(int j, int i, int k) const {
  const long n = (static_cast<long>(k - 1) * nrow + (i - 1)) * ncol + j;  // 1-based cell number
  if (!values.empty() && (type == 0 || type == 1)) return values.at(static_cast<std::size_t>(n - 1));
  double s = 0;
  for (const auto& e : entries)
    if (e.cell == n) s += e.q;
  return s;
}

// A parsed record fills either its values or its entries, so adding both loops counts nothing
// twice. Auxiliary values are left out.
double BudgetRecord::total() const {
  double s = 0;
  for (float v : values) s += v;
  for (const auto& e : entries) s += e.q;
  return s;
}

// Of the 96 cells (2 x 6 x 8), six are held, at 5, and the others start at 0. The wells take 500
// from layer 2, row 3, column 6 and 200 from layer 1, row 5, column 4. They are appended, so
// packages already in the model stay.
void newton_confined_grid(TestModel& m) {
  m.grid = {2, 6, 8, 50.0, 50.0, 0.0, {-10.0, -20.0}};
  m.ibound.assign(96, 1);
  m.strt.assign(96, 0.0);
  for (int i = 1; i <= 6; ++i) {
    m.ibound[m.at(1, i, 1)] = -1;
    m.strt[m.at(1, i, 1)] = 5.0;
  }
  m.packages.push_back({"WEL", "# wells\n2 0\n2\n2 3 6 -500.0\n1 5 4 -200.0\n"});
}

void confined_lpf_and_upw(TestModel& lpf, TestModel& upw, const std::pair<std::string, std::string>& package) {
  // Horizontal, then vertical conductivity of layer 1 (4.0, 0.4), then of layer 2 (2.0, 0.2). The
  // models keep their steady default period, so no storage arrays stand among them; a transient
  // period would need them.
  const std::string arrays = constant_array(4.0) + constant_array(0.4) + constant_array(2.0) + constant_array(0.2);
  for (TestModel* m : {&lpf, &upw}) {
    newton_confined_grid(*m);
    // The assignment drops the two wells that the grid function has just added, so that the given
    // package is the only one beside the fixed heads.
    m->packages = {package};
  }
  lpf.flow_type = "LPF";
  lpf.bcf = "# lpf\n40 -888.0 0\n0 0\n0 0\n1.0 1.0\n0 0\n0 0\n" + arrays;
  lpf.pcg = "# solver\n50 100 1\n1.0E-8 1.0E-6 1.0 2 1 1 1.0\n";
  upw.flow_type = "UPW";
  upw.bcf = upw_file(0, {{0, 0, 1.0, 0}, {0, 0, 1.0, 0}}, arrays);
  upw.solver = "ZRK";
  upw.pcg = "# Newton\n1.0E-6 1.0E-3 200 1.0E-4 1 1 1 MODERATE\n";
}

// Both models must have been filled by confined_lpf_and_upw first. A failed ASSERT leaves only
// this helper, not the test that called it, which goes on with its next statement.
void expect_same_well_under_lpf_and_upw(TestModel& lpf, TestModel& upw, const std::string& term) {
  const RunResult rp = lpf.run(), rn = upw.run();
  ASSERT_EQ(rp.status, 0) << rp.err << lpf.listing();
  ASSERT_EQ(rn.status, 0) << rn.err << upw.listing();
  ASSERT_EQ(lpf.heads().size(), upw.heads().size());
  // Closer agreement than this cannot be asked: the two runs use different solvers with their own
  // closure criteria.
  expect_same_last_heads(upw.heads(), lpf.heads(), 2e-3);
  EXPECT_NEAR(budget_rate(lpf.listing(), term, true), 500.0, 0.1);
  EXPECT_NEAR(budget_rate(upw.listing(), term, true), 500.0, 0.5);
  expect_balanced(lpf.listing());
}

void held_rim_square(TestModel& m, int n, const std::pair<std::string, std::string>& package, double T) {
  m.grid = {1, n, n, 100.0, 100.0, 0.0, {-100.0}};  // deep: no well node turns seepage face
  m.ibound.assign(static_cast<std::size_t>(n * n), 1);
  // Only the inner cells stay active: with n = 5, 16 rim cells are held and 9 are solved for. At
  // least 3 cells a side are needed to leave one free.
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      if (i == 1 || j == 1 || i == n || j == n) m.ibound[m.at(j, i)] = -1;
  m.strt.assign(static_cast<std::size_t>(n * n), 0.0);
  // This value reaches the run only while the model's bcf text is empty, for write_files builds
  // the flow file from it just then.
  m.T = T;
  m.packages = {package};
}

void expect_balanced(const std::string& listing) {
  const std::vector<double> d = discrepancies(listing);
  // Without this a listing that holds no budget table at all, as after a run that stopped early,
  // would pass the loop below unchecked.
  ASSERT_FALSE(d.empty()) << listing;
  for (const double x : d) EXPECT_LT(std::abs(x), 0.01) << listing;
}

// Heads start at 12, 2 above the bottom of layer 1, so both layers are wet at first and the upper
// one has little to lose. The well stands in row 5, column 7.
void newton_drying_grid(TestModel& m) {
  m.grid = {2, 9, 9, 100.0, 100.0, 20.0, {10.0, -5.0}};
  m.ibound.assign(162, 1);
  m.strt.assign(162, 12.0);
  for (int k = 1; k <= 2; ++k)
    for (int i = 1; i <= 9; ++i) m.ibound[m.at(1, i, k)] = -1;
  m.packages.push_back({"WEL", "# well\n1 0\n1\n2 5 7 -1500.0\n"});
}

void huf_two_units(TestModel& m, bool turned, int unit_heads, int unit_flows) {
  m.grid = {2, 3, 3, 10.0, 10.0, 0.0, {-10.0, -20.0}};
  m.ibound.assign(18, 1);
  m.strt.assign(18, -3.0);
  for (int i = 1; i <= 3; ++i) m.ibound[m.at(1, i, 1)] = -1;
  m.periods = {{5.0, 2, 1.0, false}};
  m.flow_type = "HUF2";
  // The 2 and the 4 count the units and the parameters in the text below (K1, S1, Y1 and V1), so
  // they must change with them. Each unit gives its top and then its thickness: U1 starts at 0 and
  // U2 at -10, each 10 thick.
  m.bcf = "40 -888 2 4 " + std::to_string(unit_heads) + " " + std::to_string(unit_flows) + "\n1 1\n0 0\nU1\n" +
          constant_array(0.0) + constant_array(10.0) + "U2\n" + constant_array(-10.0) + constant_array(10.0) +
          "ALL 0.5 1\nK1 HK 2.0 2\nU1 NONE ALL\nU2 NONE ALL\nS1 SS 1e-5 2\nU1 NONE ALL\nU2 NONE ALL\n"
          "Y1 SY 0.2 2\nU1 NONE ALL\nU2 NONE ALL\nV1 VANI 3.0 1\nU2 NONE ALL\n";
  // The nine-point terms of LVDA go to the right-hand side in single
  // precision: heads close to 1e-6, not to 1e-8.
  m.pcg = turned ? "# solver\n100 100 1\n1.0E-6 1.0E-5 1.0 2 1 1 1.0\n"
                 : "# solver\n100 100 1\n1.0E-8 1.0E-6 1.0 2 1 1 1.0\n";
  m.packages.push_back({"WEL", "1 0\n1\n2 2 3 -5.0\n"});
  if (turned) m.packages.push_back({"LVDA", "1\nA1 LVDA 30.0 2\n1 NONE ALL\n2 NONE ALL\n"});
}

// The discretization and basic files are given as text, so grid, ibound and strt keep their
// defaults and do not describe this model: at and plane must not be used on it.
void output_control_layers(TestModel& m, bool numeric) {
  m.flow = false;
  // With flow off, write_files lists output control only when this is set.
  m.with_oc = true;
  m.dis = "2 3 4 2 4 2\n0 0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 10.0\nCONSTANT 0.0\nCONSTANT -10.0\n"
          "2.0 2 1.0 TR\n3.0 2 1.0 TR\n";
  // The first line is the options line, left blank: without FREE there, the numeric output control
  // below has to keep to its fields of ten columns.
  m.bas = "\nINTERNAL 1 (FREE) 0\n1 1 1 1\n-1 1 0 1\n1 1 1 1\nCONSTANT 1\n  -999.0\n"
          "INTERNAL 1.0 (FREE) 0\n1 2 3 4\n5 6 7 8\n9 10 11 12\nCONSTANT 3.5\n";
  // write_files names the binary files only for models with flow, so they are listed here. Units
  // 30 and 31 must match the save units in both forms of the output control.
  m.nam_extra = "DATA(BINARY) 30 m.hds REPLACE\nDATA(BINARY) 31 m.ddn REPLACE\n";
  // Numeric: head and drawdown print codes and save units, then for each
  // step INCODE HDDN BUDGET CBC, with the flags of all layers (INCODE 0) or
  // of each layer (INCODE 1) behind it.
  m.oc = numeric ? "         4        -1        30        31\n"
                   "         0         1         1         0\n"
                   "         1         1         1         1\n"
                   "         1         1         0         0\n"
                   "         0         0         0         1\n"
                   "         1         0         0         0\n"
                   "        -1         0         0         0\n"
                   "         1         1         0         0\n"
                   "         0         0         1         0\n"
                   "         0         0         0         0\n"
                 : "HEAD PRINT FORMAT 4\nDRAWDOWN PRINT FORMAT -1\nHEAD SAVE UNIT 30\nDRAWDOWN SAVE UNIT 31\n"
                   "PERIOD 1 STEP 1\n  PRINT HEAD\n  SAVE HEAD\n  PRINT DRAWDOWN\n  SAVE DRAWDOWN\n  PRINT BUDGET\n"
                   "PERIOD 1 STEP 2\n  PRINT HEAD 2\n  SAVE DRAWDOWN 1\n"
                   "PERIOD 2 STEP 1\n"
                   "PERIOD 2 STEP 2\n  SAVE HEAD 1\n";
}

// Grid, IBOUND and STRT are overwritten whole, so a caller makes its own changes after this call,
// as stream_strip does. At least one cell is needed, since the first is held.
void held_strip(TestModel& m, int n, double h) {
  m.grid = {1, 1, n, 10.0, 10.0, 0.0, {-10.0}};
  m.ibound.assign(static_cast<std::size_t>(n), 1);
  m.ibound[0] = -1;
  m.strt.assign(static_cast<std::size_t>(n), h);
}

// Each drain line gives its cell, elevation and conductance, then the receiving cell, the returned
// fraction and IFACE. The heads start at 10, above both elevations (2 and 3), so both drains flow
// from the start. The second returns all its water to its own cell, so its net effect there is
// nil.
void return_flow_drains(TestModel& m, int cbc) {
  held_strip(m, 10, 10.0);
  m.packages = {{"DRT", "2 " + std::to_string(cbc) + " 0 0 AUX IFACE RETURNFLOW\n2\n1 1 10 2.0 5.0 1 1 4 0.6 3\n"
                        "1 1 7 3.0 1.0 1 1 7 1.0 4\n"}};
}

// The period of 10 is cut into steps of 2.5, none of which ends at the middle time 4, so the
// values in use have to be interpolated between the given times.
void specified_flow_row(TestModel& m, int cbc) {
  m.grid = {1, 1, 4, 100.0, 100.0, 0.0, {-10.0}};
  m.ibound = {-1, 1, 1, 1};
  m.strt = {0, 0, 0, 0};
  m.periods = {{10.0, 4, 1.0, false}};
  m.packages = {{"FHB", "3 1 1 0 " + std::to_string(cbc) + " 0 0\n11 1.0 0\n0 4 10\n11 1.0 1\n1 1 3 7 0 -100 -40\n"
                        "11 1.0 1\n1 1 4 0\n11 1.0 1\n5.0 10.0 15.0\n"}};
}

// The rising stage passes the land surfaces 1, 2 and 3 in turn, so the three cells do not all
// flood at once. The 0 in the first array keeps the held cell out of the reservoir. The leading
// integers and the two stages stand in fields of ten columns.
void reservoir_row(TestModel& m, int cbc) {
  m.grid = {1, 1, 4, 10.0, 10.0, 5.0, {-10.0}};
  m.ibound = {1, 1, 1, -1};
  m.strt = {0, 0, 0, 0};
  m.periods = {{4.0, 4, 1.0, true}};
  m.packages = {{"RES", fixed_ints({1, cbc, 1, 1, 4}) + internal_int_array({1, 1, 1, 0}, 4) +
                            internal_array({1, 2, 3, 0}, 4) + constant_array(0.5) + constant_array(2.0) +
                            "     0.000     4.000\n"}};
}

// The leading 3, 2 and 1 count the reaches, the segments and the most tributaries of a segment.
// The last two lines name the tributaries of each segment: none for the first, segment 1 for the
// second. Both budget units of the package get the same cbc.
void stream_strip(TestModel& m, int cbc) {
  held_strip(m, 5, 0.0);
  m.grid.top = 10.0;
  m.grid.bottoms = {-20.0};
  m.pcg = "# solver\n100 200 1\n1.0E-9 1.0E-7 1.0 2 1 1 1.0\n";
  const std::string unit = std::to_string(cbc);
  m.packages = {{"STR", "3 2 1 0 0 0 " + unit + " " + unit + "\n3 0 0\n1 1 3 1 1 200 5 20 -5 -4\n"
                        "1 1 4 1 2 0 4.5 20 -5 -4\n1 1 5 2 1 50 4 20 -6 -5\n0\n1\n"}};
}

std::string upw_file(int dryflag, const std::vector<UpwLayer>& layers, const std::string& arrays,
                     const std::string& options) {
  std::string s = "# upstream weighting\n40 -888.0 0 " + std::to_string(dryflag) + " " + options + "\n";
  // Writes one flag line, a value per layer with blanks between, none in front of the first: two
  // layers of type 0 give "0 0". The lines must follow in the order below, since the file carries
  // no names for them.
  auto line = [&](auto get) {
    for (std::size_t k = 0; k < layers.size(); ++k) s += (k ? " " : "") + get(layers[k]);
    s += "\n";
  };
  line([](const UpwLayer& l) { return std::to_string(l.laytyp); });
  line([](const UpwLayer& l) { return std::to_string(l.layavg); });
  line([](const UpwLayer& l) { return std::to_string(l.chani); });
  line([](const UpwLayer& l) { return std::to_string(l.layvka); });
  // The wetting flag is 0 for every layer, so no wetting line or wetting arrays have to follow.
  line([](const UpwLayer&) { return std::string("0"); });
  return s + arrays;
}

// The arrays go layer by layer, not kind by kind: three steady layers give T, vcont, T, vcont, T.
// With storage, S comes before the T of its layer. There is no leakance after the last layer, as
// nothing lies below it.
std::string bcf_confined(double T, bool transient, double S, int nlay, double vcont) {
  std::string s = "40 1.0E30 0 1.0 1 0\n";  // cell-by-cell unit 40, no wetting
  for (int k = 0; k < nlay; ++k) s += k == 0 ? "0" : " 0";
  s += "\n";
  s += constant_array(1.0);  // anisotropy
  for (int k = 0; k < nlay; ++k) {
    if (transient) s += constant_array(S);
    s += constant_array(T);
    if (k < nlay - 1) s += constant_array(vcont);
  }
  return s;
}

// One transient period is enough, since the storage arrays are read once for the whole run.
bool TestModel::transient() const {
  for (const auto& p : periods)
    if (!p.steady) return true;
  return false;
}

// Each input is written through put, which also notes its name for the returned list. Package
// files are named after their type, so two packages in one model need different types. The output
// files and those named in nam_extra are not in the list.
std::vector<std::string> TestModel::write_files() {
  std::vector<std::string> written;
  const auto put = [&](const std::string& file, const std::string& text) {
    dir.write(file, text);
    written.push_back(file);
  };
  put("m.dis", dis.empty() ? dis_file(grid, periods) : dis);
  if (bas.empty()) {
    const std::size_t n = plane();
    // The slices below step through both vectors by plane and layer; a vector that is too short
    // would be read past its end, so a wrong size stops here. For 8 columns and 6 rows, layer 2 is
    // the range from 48 up to, not including, 96.
    if (ibound.size() != n * grid.nlay || strt.size() != n * grid.nlay)
      throw std::logic_error("IBOUND and STRT need one value for each of the model's cells");
    std::string text = "# test model\nFREE\n";
    for (int k = 0; k < grid.nlay; ++k)
      text += internal_int_array(std::vector<int>(ibound.begin() + k * n, ibound.begin() + (k + 1) * n), grid.ncol);
    text += "-999.0\n";
    for (int k = 0; k < grid.nlay; ++k)
      text += internal_array(std::vector<double>(strt.begin() + k * n, strt.begin() + (k + 1) * n), grid.ncol);
    put("m.bas", text);
  } else {
    put("m.bas", bas);
  }
  std::vector<NameEntry> names = {{"LIST", 7, "m.lst", ""}, {"BAS6", 1, "m.bas", ""}, {"DIS", 2, "m.dis", ""}};
  if (flow) {
    put("m.bcf", bcf.empty() ? bcf_confined(T, transient(), S, grid.nlay, vcont) : bcf);
    put("m.pcg", pcg);
    names.push_back({flow_type, 3, "m.bcf", ""});
    names.push_back({solver, 4, "m.pcg", ""});
  }
  if (flow || with_oc) {
    put("m.oc", oc);
    names.push_back({"OC", 5, "m.oc", ""});
  }
  // Packages take units from 11 upwards, clear of the fixed units 1 to 5 and 7. Unit 30 is the
  // next one in use, which leaves room for 19 packages.
  int unit = 11;
  for (const auto& [type, text] : packages) {
    const std::string file = "m." + type;
    put(file, text);
    names.push_back({type, unit++, file, ""});
  }
  if (flow) {
    // These units are agreed with the texts elsewhere: 30 is the head save unit of the default
    // output control, 40 the budget unit that the flow-file builders write.
    names.push_back({"DATA(BINARY)", 30, "m.hds", "REPLACE"});
    names.push_back({"DATA(BINARY)", 40, "m.cbc", "REPLACE"});
  }
  dir.write(namefile, name_file(names) + nam_extra);
  // The name file is written last, when all its entries are known, but returned first.
  written.insert(written.begin(), namefile);
  return written;
}

RunResult TestModel::run() { return run({namefile}); }

// The files are written again for each run, so changes to the fields since the last one take
// effect. The name file is not added to args; a caller that wants it must pass it.
RunResult TestModel::run(const std::vector<std::string>& args, const std::string& input) {
  write_files();
  return run_pelagor(dir.path(), args, input);
}

// Scans all the tables and lets later ones overwrite the value, so the last one counts. The name
// is matched as part of a line, so it must be given in full: "LEAKAGE" would also match a term
// that ends in that word.
double budget_rate(const std::string& listing, const std::string& name, bool out) {
  std::istringstream in(listing);
  std::string line;
  bool out_side = false;
  double v = std::nan("");
  while (std::getline(in, line)) {
    if (line.find("OUT:") != std::string::npos) out_side = true;
    // The side holds until the next heading. A line that also contains OUT does not switch back to
    // the inflow side.
    if (line.find("IN:") != std::string::npos && line.find("OUT") == std::string::npos) out_side = false;
    const std::string key = name + " =";
    const std::size_t a = line.find(key);
    if (a == std::string::npos || out_side != out) continue;
    // A table line holds the term twice, the cumulative volume on the left and the rate on the
    // right. From "WELLS = 1000.0   WELLS = 500.0" the result is 500; a line with the term just
    // once is passed over.
    const std::size_t b = line.find(key, a + key.size());
    if (b != std::string::npos) v = std::stod(line.substr(b + key.size()));
  }
  return v;
}

std::vector<double> discrepancies(const std::string& listing) {
  std::vector<double> v;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t p = 0;
    while ((p = line.find("PERCENT DISCREPANCY =", p)) != std::string::npos) {
      // Steps over the 21 characters of the search text, so that the field starts at the number
      // and the next search does not find the same place again. The loop then picks up the second
      // percentage of the line.
      p += 21;
      // The legend under the routing's comparison of the two sides says how
      // its percentages are formed ("= 100 x ((SWRIN-PNIN) ..."): no value.
      const std::string field = line.substr(p, 15);
      if (field.find('x') != std::string::npos) continue;
      v.push_back(std::stod(field));
    }
  }
  return v;
}

// The line comes back without its newline. An empty needle matches the first line.
std::string find_line(const std::string& text, const std::string& needle) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.find(needle) != std::string::npos) return line;
  return "";
}

// ---- layer-property flow and comparisons of two runs ----------------------------------

std::string lpf_file(const std::string& options, const std::vector<LpfLayer>& layers, const std::string& arrays) {
  std::string s = "# layer-property flow\n40 -888.0 0 " + options + "\n";
  auto line = [&](auto get) {
    for (std::size_t k = 0; k < layers.size(); ++k) s += (k ? " " : "") + get(layers[k]);
    s += "\n";
  };
  line([](const LpfLayer& l) { return std::to_string(l.laytyp); });
  line([](const LpfLayer& l) { return std::to_string(l.layavg); });
  line([](const LpfLayer& l) { return std::to_string(l.chani); });
  line([](const LpfLayer& l) { return std::to_string(l.layvka); });
  line([](const LpfLayer& l) { return std::to_string(l.laywet); });
  // One wetting line serves the whole file, so the loop stops at the first wettable layer. The
  // wetting arrays themselves have to be among the given arrays.
  for (const auto& l : layers)
    if (l.laywet != 0) {
      s += "1.0 1 0\n";
      break;
    }
  return s + arrays;
}

void expect_same_budgets(const std::vector<BudgetRecord>& a, const std::vector<BudgetRecord>& b,
                         double atol, double rtol) {
  // The counts are settled before anything is indexed, here for the records and below for the
  // values of each. Differing values do not stop the loops, so every cell that is off gets
  // reported.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t r = 0; r < a.size(); ++r) {
    ASSERT_EQ(a[r].text, b[r].text) << "record " << r;
    ASSERT_EQ(a[r].values.size(), b[r].values.size()) << a[r].text;
    for (std::size_t n = 0; n < a[r].values.size(); ++n)
      EXPECT_TRUE(close(a[r].values[n], b[r].values[n], atol, rtol))
          << a[r].text << " period " << a[r].kper << " step " << a[r].kstp << " cell " << n << ": "
          << a[r].values[n] << " vs " << b[r].values[n];
  }
}

// Beside atol a fixed relative tolerance of 1e-6 is handed to the comparison.
void expect_same_heads(const std::vector<ArrayRecord>& a, const std::vector<ArrayRecord>& b,
                       double atol) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t r = 0; r < a.size(); ++r) {
    ASSERT_EQ(a[r].values.size(), b[r].values.size());
    for (std::size_t n = 0; n < a[r].values.size(); ++n)
      EXPECT_TRUE(close(a[r].values[n], b[r].values[n], atol, 1e-6))
          << "layer " << a[r].ilay << " step " << a[r].kstp << " cell " << n << ": " << a[r].values[n] << " vs "
          << b[r].values[n];
  }
}

void expect_same_last_heads(const std::vector<ArrayRecord>& a, const std::vector<ArrayRecord>& b, double atol) {
  // Taking the last record of an empty list is undefined, so both lists are checked first. A
  // record holds one layer, so the heads of just one layer are compared.
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  ASSERT_EQ(a.back().values.size(), b.back().values.size());
  for (std::size_t n = 0; n < a.back().values.size(); ++n)
    EXPECT_NEAR(a.back().values[n], b.back().values[n], atol) << "cell " << n;
}

// Doubles a limit in MiB until the program runs, then halves the gap between the last failure and
// the first success. If 100 MiB is needed, 8, 16, 32 and 64 fail and 128 works; the search then
// closes in from 64 and 128 to 99 and 100, and 100 MiB is returned in bytes. If the measurement
// throws, the static stays unset and the next call measures again.
std::size_t startup_address_space() {
  static const std::size_t footprint = [] {
    TestModel m;
    m.grid = {1, 3, 3, 10.0, 10.0, 10.0, {0.0}};
    m.ibound.assign(9, 1);
    m.strt.assign(9, 5.0);
    m.ibound[0] = -1;
    m.flow_type = "UPW";
    m.bcf = upw_file(0, {{0, 0, 1.0, 0}}, constant_array(1.0) + constant_array(1.0));
    m.solver = "ZRK";
    m.pcg = "# Newton\n1.0E-3 1.0E2 2 1.0E-4 1 1 1 SIMPLE\n";
    m.write_files();
    // A threaded library that cannot start all its threads may hang at the
    // end of the run: a run that does not end soon counts as not started.
    const auto runs = [&](std::size_t mib) {
      const RunResult r = run_pelagor(m.dir.file(""), {"m.nam"}, "", 5.0, mib << 20);
      return r.status == 0 && !r.timed_out;
    };
    std::size_t good = 8;
    while (!runs(good)) {
      // The limit is counted in MiB, so 2 to the 20th is 1 TiB. It is tested after a failed run,
      // so that size itself is still tried.
      if (good >= (std::size_t{1} << 20)) throw std::runtime_error("the program does not start under 1 TiB");
      good *= 2;
    }
    std::size_t bad = good / 2;  // not measured when good is the first try: fine, the search stays above it
    // good is a limit that has worked and bad lies below it throughout. The loop ends when they
    // are neighbours, so the result is a limit the program really ran under.
    while (good - bad > 1) {
      const std::size_t mid = bad + (good - bad) / 2;
      (runs(mid) ? good : bad) = mid;
    }
    return good << 20;
  }();
  return footprint;
}

}  // namespace pel::test
