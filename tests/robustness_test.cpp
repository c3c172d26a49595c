// Bad input never crashes the program and never passes for a good run.  The
// example model and the whole-run models of the tests, damaged in many small
// ways (words replaced by odd values, numbers by values at the edge of the
// real range, lines cut, dropped, doubled or inserted, outputs named on
// their inputs' paths), must each
//   - end with exit status 0, 1 or 2, within a time limit, with no sanitizer
//     report;
//   - when they stop (status 1 or 2), say why on standard error;
//   - leave every input file as it was (hashed before and after the run);
//   - when they end normally (status 0), have no NaN or infinity in a head
//     file or in the listing.
// Every damage is drawn from a fixed seed and described in words, so a
// failure names the model, the file and the change that caused it.  A
// model whose run stops on purpose before its first time step (LAK)
// counts that stop as its clean end.  PELAGOR_DAMAGE_SCALE multiplies the
// number of damages for a longer campaign; every fault one found is kept
// below as its damage (FoundByTheCampaign).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/linkfile.h"
#include "support/model.h"
#include "support/run.h"
#include "util/memory.h"

namespace pel {
namespace {

namespace fs = std::filesystem;

// Seconds a run may take, also under the sanitizers; a run over it counts
// as hanging.
constexpr double kTimeLimit = 30.0;

// ---- the models -------------------------------------------------------------

// A model's input files by name, the name file among them.
struct ModelFiles {
  std::string name;      // for messages
  std::string namefile;  // the name file's name
  std::map<std::string, std::string> files;
  // For a model whose run stops on purpose before its first time step (a
  // package read and checked whose time steps are not built): the words of
  // that stop.  The planned stop counts as a clean end: its listing is
  // checked as that of a normal end.
  std::string planned_stop;
};

ModelFiles from_test_model(const std::string& name, test::TestModel& m,
                           const std::vector<std::pair<std::string, std::string>>& extra_files = {}) {
  ModelFiles f{name, m.namefile, {}, {}};
  for (const auto& [file, text] : extra_files) m.dir.write(file, text);
  auto written = m.write_files();
  for (const auto& [file, text] : extra_files) written.push_back(file);
  for (const auto& file : written) f.files[file] = m.dir.read(file);
  return f;
}

// The files <stem><ext> of the example folder examples/<folder>, the name
// file <stem>.nam among them.
ModelFiles example_model(const std::string& name, const std::string& folder, const std::string& stem,
                         std::initializer_list<const char*> exts) {
  const fs::path src = fs::path(PELAGOR_SOURCE_DIR) / "examples" / folder;
  ModelFiles f{name, stem + ".nam", {}, {}};
  for (const char* ext : exts) {
    const std::string file = stem + ext;
    f.files[file] = test::read_file((src / file).string());
  }
  return f;
}

ModelFiles valley_example() {
  return example_model("valley", "valley", "valley", {".nam", ".dis", ".bas", ".bcf", ".pcg", ".oc", ".wel"});
}

// The LPF example: zones, multipliers, parameter values, barriers between
// cells and SIP.
ModelFiles lpf_example() {
  return example_model("lpf example", "flow", "lpf",
                       {".nam", ".dis", ".bas", ".lpf", ".sip", ".oc", ".zon", ".mlt", ".pval", ".hfb", ".wel"});
}

// The HUF2 example: units with depth decay and turned anisotropy, DE4.
ModelFiles huf_example() {
  return example_model("huf example", "flow", "huf", {".nam", ".dis", ".bas", ".huf", ".de4", ".oc", ".kdp", ".lvd", ".wel"});
}

// The UPW example under the Newton solver.
ModelFiles upw_example() {
  return example_model("upw example", "flow", "upw", {".nam", ".dis", ".bas", ".upw", ".zrk", ".oc", ".wel"});
}

// The observations example: head observations, the five flow observations
// and hydrographs.
ModelFiles observations_example() {
  return example_model("observations example", "observations", "obs",
                       {".nam", ".dis", ".bas", ".bcf", ".pcg", ".oc", ".ghb", ".riv", ".drn", ".wel", ".str",
                        ".hob", ".drob", ".rvob", ".gbob", ".stob", ".chob", ".hyd"});
}

// The list-boundary example: CHD, GHB, RIV, DRN and WEL.
ModelFiles lists_example() {
  return example_model("lists example", "boundaries", "lists",
                       {".nam", ".dis", ".bas", ".bcf", ".pcg", ".oc", ".chd", ".ghb", ".riv", ".drn", ".wel"});
}

// The surface-water-only example: a routed channel (its SWR file damaged
// too).
ModelFiles swr_channel_example() {
  return example_model("swr channel", "swr", "channel", {".nam", ".dis", ".bas", ".lpf", ".pcg", ".oc", ".swr"});
}

// The coupled routing example: reaches losing to a transient aquifer (its
// SWR file damaged too).
ModelFiles swr_aquifer_example() {
  return example_model("swr aquifer", "swr_aquifer", "chain", {".nam", ".dis", ".bas", ".lpf", ".pcg", ".oc", ".swr"});
}

// The link-file example: the valley with a drain, recharge and the link
// file (its keyword file damaged too).
ModelFiles link_example() {
  const fs::path src = fs::path(PELAGOR_SOURCE_DIR) / "examples" / "link";
  ModelFiles f{"link", "link.nam", {}, {}};
  for (const char* ext : {".nam", ".dis", ".bas", ".bcf", ".pcg", ".oc", ".wel", ".drn", ".rch", ".lmt"}) {
    const std::string file = std::string("link") + ext;
    f.files[file] = test::read_file((src / file).string());
  }
  return f;
}

std::string free_line(std::initializer_list<double> v) {
  std::ostringstream s;
  s.precision(10);
  for (double x : v) s << x << ' ';
  return s.str() + "\n";
}

// One row of 11 cells held at 10 in column 1, ending at a general-head
// boundary, with a drain, a river and a well on the way.
ModelFiles strip_with_list_boundaries() {
  test::TestModel m;
  test::held_strip(m, 11, 5.0);
  m.strt[0] = 10.0;
  m.packages = {{"WEL", "1 40\n1\n" + free_line({1, 1, 4, -5.0})},
                {"DRN", "1 40\n1\n" + free_line({1, 1, 6, 1.0, 2.0})},
                {"RIV", "1 40\n1\n" + free_line({1, 1, 8, 3.0, 4.0, 0.0})},
                {"GHB", "1 40\n1\n" + free_line({1, 1, 11, 2.0, 5.0})}};
  return from_test_model("strip", m);
}

// Specified heads rising over a transient period of five steps, then held.
ModelFiles rising_specified_heads() {
  test::TestModel m;
  m.grid = {1, 1, 11, 10.0, 10.0, 0.0, {-10.0}};
  m.ibound.assign(11, 1);
  m.strt.assign(11, 0.0);
  m.periods = {{10.0, 5, 1.0, false}, {2.0, 2, 1.0, false}};
  m.oc = "HEAD SAVE UNIT 30\n";
  for (int s = 1; s <= 5; ++s) m.oc += "PERIOD 1 STEP " + std::to_string(s) + "\nSAVE HEAD\n";
  for (int s = 1; s <= 2; ++s) m.oc += "PERIOD 2 STEP " + std::to_string(s) + "\nSAVE HEAD\nPRINT BUDGET\n";
  m.packages = {{"CHD", "2\n2\n" + free_line({1, 1, 1, 0.0, 10.0}) + free_line({1, 1, 11, 0.0, 0.0}) + "1\n" +
                            free_line({1, 1, 1, 4.0, 4.0})}};
  return from_test_model("specified heads", m);
}

// Two layers of 4 x 5 cells joined by a leakance, the first column of the
// upper one held, heads 8; a steady period, then a transient one of `nstp`
// growing steps.
void two_layers(test::TestModel& m, int nstp) {
  m.grid = {2, 4, 5, 50.0, 50.0, 20.0, {0.0, -20.0}};
  m.ibound.assign(40, 1);
  for (int i = 1; i <= 4; ++i) m.ibound[m.at(1, i, 1)] = -1;
  m.strt.assign(40, 8.0);
  m.vcont = 0.01;
  m.periods = {{1.0, 1, 1.0, true}, {30.0, nstp, 1.5, false}};
}

// The two layers over four transient steps, a well in the lower layer.
ModelFiles two_layers_with_a_well() {
  test::TestModel m;
  two_layers(m, 4);
  m.oc = "HEAD PRINT FORMAT 12\nHEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nPRINT HEAD\nSAVE HEAD\nPRINT BUDGET\n"
         "SAVE BUDGET\nPERIOD 2 STEP 4\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n";
  m.packages = {{"WEL", "1 40 AUX FLOW\n0\n1\n" + free_line({2, 3, 4, -300.0, 1.0})}};
  return from_test_model("two layers", m);
}

// A model without a flow package: its discretization, basic-package and
// output-control files and its further name-file lines as they stand, and
// the further files it reads.
ModelFiles without_flow(const std::string& name, const std::string& dis, const std::string& bas,
                        const std::string& oc, const std::string& nam_extra,
                        const std::vector<std::pair<std::string, std::string>>& extra_files = {}) {
  test::TestModel m;
  m.flow = false;
  m.with_oc = true;
  m.dis = dis;
  m.bas = bas;
  m.oc = oc;
  m.nam_extra = nam_extra;
  return from_test_model(name, m, extra_files);
}

// No flow package: a restart at period 2 step 2, drawdown saved and a new
// drawdown reference.
ModelFiles restart_and_drawdown() {
  return without_flow(
      "restart", "1 1 3 2 4 2\n0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 10.0\nCONSTANT 0.0\n1.0 2 1.0 TR\n6.0 3 1.0 TR\n",
      "FREE\nINTERNAL 1 (FREE) 0\n1 -1 0\n-999\nINTERNAL 1.0 (FREE) 0\n4.0 5.0 6.0\n",
      "RESTART 2 2 40\nHEAD SAVE UNIT 30\nDRAWDOWN SAVE UNIT 31\nPERIOD 1 STEP 1\n  SAVE HEAD\n"
      "PERIOD 2 STEP 2\n  SAVE HEAD\n  SAVE DRAWDOWN\nPERIOD 2 STEP 3 DDREFERENCE\n  SAVE DRAWDOWN\n  SAVE HEAD\n",
      "DATA(BINARY) 30 m.hds REPLACE\nDATA(BINARY) 31 m.ddn REPLACE\nDATA 40 restart.txt OLD\n",
      {{"restart.txt", "INTERNAL 1.0 (FREE) 0\n7.5 8.5 9.5\n"}});
}

// Output control in its numeric form, two layers, the boundary array saved
// as text.
ModelFiles numeric_output_control() {
  test::TestModel m;
  test::output_control_layers(m, true);
  return from_test_model("numeric output control", m);
}

// A cross section of three layers with restart heads and a printed head
// array.
ModelFiles cross_section() {
  return without_flow("cross section",
                      "3 1 2 1 4 2\n0 0 0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 30.0\nCONSTANT 20.0\n"
                      "CONSTANT 10.0\nCONSTANT 0.0\n2.0 2 1.0 TR\n",
                      "XSECTION\nINTERNAL 1 (FREE) 0\n1 1\n0 1\n1 -1\n-999.\nCONSTANT 5.0\n",
                      "RESTART 1 2 30\nHEAD PRINT FORMAT 12\nIBOUND SAVE UNIT 32\nPERIOD 1 STEP 2\n PRINT HEAD\n SAVE IBOUND\n",
                      "DATA 30 m.rst OLD\nDATA 32 m.ibd REPLACE\n",
                      {{"m.rst", "INTERNAL 1.0 (FREE) 0\n1.5 2.5\n3.5 4.5\n5.5 6.5\n"}});
}

// Two layers of 3 x 4 cells under recharge to the highest active cell (with
// parameters), evapotranspiration from a given layer and segmented
// evapotranspiration, over a steady and a transient period; the top cell of
// one column is no-flow.
ModelFiles areal_boundaries() {
  test::TestModel m;
  m.grid = {2, 3, 4, 10.0, 10.0, 0.0, {-10.0, -20.0}};
  m.ibound.assign(24, 1);
  m.ibound[0] = 0;
  m.ibound[11] = -1;
  m.strt.assign(24, -1.0);
  m.vcont = 0.1;
  m.periods = {{1.0, 1, 1.0, true}, {2.0, 2, 1.0, false}};
  m.oc = "HEAD SAVE UNIT 30\nCOMPACT BUDGET\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n"
         "PERIOD 2 STEP 2\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n";
  m.packages = {{"EVT", "# ET\n2 40\n1 1 1 1\nCONSTANT 0.0\nCONSTANT 0.001\nCONSTANT 5.0\n"
                        "INTERNAL 1 (FREE) 0\n1 1 2 2\n1 2 2 1\n2 2 1 1\n"
                        "-1 1 -1 -1\nCONSTANT 0.002\n"},
                {"GHB", "1 40\n1\n" + free_line({2, 3, 4, -5.0, 2.0}) + "-1\n"},
                {"RCH", "PARAMETER 1\n3 40\nR1 RCH 0.004 1\nNONE ALL\n1\nR1\n-1\n"},
                {"ETS", "1 40 0 3\n1 1 1 0 1\nCONSTANT -0.5\nCONSTANT 0.001\nCONSTANT 4.0\n"
                        "CONSTANT 0.25\nCONSTANT 0.6\nCONSTANT 0.5\nCONSTANT 0.2\n-1 -1 -1 0 -1\n"}};
  return from_test_model("areal", m);
}

// Two layers of LPF over a transient period: a convertible top layer
// that wets again (wetting threshold, factor and interval), a confined
// lower layer, a well drawing the top layer down beside a fixed column.
ModelFiles lpf_wetting_layers() {
  test::TestModel m;
  m.grid = {2, 4, 5, 50.0, 50.0, 20.0, {10.0, 0.0}};
  m.ibound.assign(40, 1);
  m.strt.assign(40, 12.0);
  for (int k = 1; k <= 2; ++k)
    for (int i = 1; i <= 4; ++i) m.ibound[m.at(1, i, k)] = -1;
  m.periods = {{1.0, 1, 1.0, true}, {20.0, 3, 1.2, false}};
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n"
         "PERIOD 2 STEP 3\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n";
  m.flow_type = "LPF";
  m.bcf = "# layers\n40 -888.0 0\n1 0\n0 0\n1.0 1.0\n0 0\n1 0\n1.0 2 0\n" + test::constant_array(5.0) +
          test::constant_array(0.5) + test::constant_array(1e-5) + test::constant_array(0.1) +
          test::constant_array(-0.5) + test::constant_array(2.0) + test::constant_array(0.2) +
          test::constant_array(1e-5);
  m.packages = {{"WEL", "1 40\n1\n" + free_line({1, 2, 4, -400.0}) + "-1\n"}};
  return from_test_model("lpf", m);
}

// The Newton formulation: UPW over two convertible layers whose top dries
// around a well, solved by the Newton solver with GMRES (`linsolver` 1) or
// XMD (2).
ModelFiles newton_drying(const std::string& name, int linsolver, const std::string& option) {
  test::TestModel m;
  test::newton_drying_grid(m);
  m.flow_type = "UPW";
  m.bcf = test::upw_file(1, {{1, 0, 1.0, 0}, {1, 0, 1.0, 0}},
                         test::constant_array(2.0) + test::constant_array(0.2) + test::constant_array(5.0) +
                             test::constant_array(0.5));
  m.solver = "ZRK";
  m.pcg = "# Newton\n1.0E-5 1.0E-3 300 1.0E-4 " + std::to_string(linsolver) + " 1 1 " + option + "\n";
  return from_test_model(name, m);
}
ModelFiles upw_newton_gmres() { return newton_drying("newton gmres", 1, "COMPLEX"); }
ModelFiles upw_newton_xmd() {
  return newton_drying("newton xmd", 2, "SPECIFIED 0.85 1e-5 0 0.1 1 50 1.1 0.7\n2 0 3 5 0 0.0 0 1e-3 1e-8 200");
}

// A confined strip of 10 cells, the first at a specified head, drains with
// return flow up the strip, listed and saved as a compact list.
ModelFiles drains_with_return_flow() {
  test::TestModel m;
  test::return_flow_drains(m, 40);
  m.oc = "HEAD SAVE UNIT 30\nCOMPACT BUDGET AUXILIARY\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n";
  return from_test_model("drt", m);
}

// A row of three cells under flow and head boundaries given as time series
// (a rate ramp and a head rising in time) over a transient period.
ModelFiles flow_and_head_boundaries() {
  test::TestModel m;
  test::specified_flow_row(m, 40);
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 2\nSAVE BUDGET\nPERIOD 1 STEP 4\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n";
  return from_test_model("fhb", m);
}

// One reservoir over three of four cells, its stage rising over four
// steps, the listing showing its conditions and stage-volume table.
ModelFiles rising_reservoir() {
  test::TestModel m;
  test::reservoir_row(m, 40);
  m.oc = "HEAD SAVE UNIT 30\n";
  for (int k = 1; k <= 4; ++k) m.oc += "PERIOD 1 STEP " + std::to_string(k) + "\nSAVE HEAD\nSAVE BUDGET\nPRINT BUDGET\n";
  return from_test_model("res", m);
}

// The two layers over three transient steps with a well and a river,
// under another matrix solver: SIP, or DE4 with external iteration.
ModelFiles layers_solved_by(const std::string& name, const std::string& solver, const std::string& text) {
  test::TestModel m;
  two_layers(m, 3);
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUDGET\nPERIOD 2 STEP 3\nSAVE HEAD\nPRINT BUDGET\n";
  m.packages = {{"WEL", "1 40\n1\n" + free_line({2, 3, 4, -300.0}) + "-1\n"},
                {"RIV", "1 40\n1\n" + free_line({1, 2, 5, 9.0, 20.0, 6.0}) + "-1\n"}};
  m.solver = solver;
  m.pcg = text;
  return from_test_model(name, m);
}
ModelFiles sip_layers() { return layers_solved_by("sip", "SIP", "# sip\n400 5\n1.0 1.0E-6 0 0.001 1\n"); }
ModelFiles de4_layers() { return layers_solved_by("de4", "DE4", "# de4\n20 0 0 0\n3 1 1.0 1.0E-6 1\n"); }

// A stream of two segments on a strip, the first joining the second as
// its tributary.
ModelFiles stream_reaches() {
  test::TestModel m;
  test::stream_strip(m, 40);
  return from_test_model("str", m);
}

// Hydrographs on a transient 2 x 4 grid with a stream reach: cell-value,
// interpolated and drawdown points, stream stage and leakage points, and a
// record of an interbed package the run does not have.
ModelFiles hydrographs() {
  test::TestModel m;
  m.grid = {1, 2, 4, 10.0, 10.0, 10.0, {-20.0}};
  m.ibound = {-1, 1, 1, 1, 1, 1, 1, 1};
  m.strt.assign(8, 5.0);
  m.strt[0] = 0.0;
  m.periods = {{2.0, 2, 1.0, false}};
  m.pcg = "# solver\n100 200 1\n1.0E-9 1.0E-7 1.0 2 1 1 1.0\n";
  m.packages = {{"STR", "1 1 0 0 0 0 40 40\n1 0 0\n1 2 4 1 1 100 6 20 -5 -4\n"},
                {"HYD", "5 50 -999.0\nBAS HD C 1 35.0 5.0 h\nBAS DD I 1 21.5 12.5 dd\nBAS HD I 1 12.0 7.0 hi\n"
                        "STR ST C 0 1 1 stage\nSTR SA C 0 1 1 leak\nIBS CP C 1 5.0 5.0 cp\n"}};
  m.nam_extra = "DATA(BINARY) 50 m.hyo\n";
  return from_test_model("hyd", m);
}

// The five flow observations on a transient strip held at 10 in column 1,
// with a stream reach, a drain, a river and a general-head boundary, each
// writing its observation file.
ModelFiles flow_observations() {
  test::TestModel m;
  test::held_strip(m, 11, 5.0);
  m.strt[0] = 10.0;
  m.grid.top = 10.0;
  m.grid.bottoms = {-20.0};
  m.periods = {{2.0, 2, 1.0, false}};
  m.pcg = "# solver\n100 200 1\n1.0E-9 1.0E-7 1.0 2 1 1 1.0\n";
  m.packages = {{"DRN", "1 40\n1\n" + free_line({1, 1, 6, 1.0, 2.0})},
                {"RIV", "1 40\n1\n" + free_line({1, 1, 8, 3.0, 4.0, 0.0})},
                {"GHB", "1 40\n1\n" + free_line({1, 1, 11, 2.0, 5.0})},
                {"STR", "1 1 0 0 0 0 40 40\n1 0 0\n1 1 4 1 1 100 6 20 -5 -4\n"},
                {"DROB", "# drain\n1 1 1 51\n1.0\n1 1\nd1 1 1.5 -3.0\n1 1 6 1.0\n"},
                {"RVOB", "1 1 2 52\n1.0\n2 -1\nr1 1 1.0 1.0\nr2 1 2.0 1.5\n1 1 8 1.0\n"},
                {"GBOB", "1 2 1 53\n1.0\n1 2\ng1 1 0.5 -1.0\n1 1 11 1.0\n1 1 11 0.5\n"},
                {"STOB", "1 1 1 54\n1.0\n1 1\ns1 1 1.25 2.0\n1 1 1.0\n"},
                {"CHOB", "1 1 1 55\n2.0\n1 1\nc1 1 0.75 10.0\n1 1 1 0.0\n"}};
  m.nam_extra = "DATA 51 m.drobout\nDATA 52 m.rvobout\nDATA 53 m.gbobout\nDATA 54 m.stobout\nDATA 55 m.chobout\n";
  return from_test_model("flow observations", m);
}

// Two layers under HUF2, hydraulic conductivity from a parameter over two
// units, solved to a normal end.
ModelFiles hydrogeologic_units() {
  test::TestModel m;
  m.grid = {2, 1, 3, 10.0, 10.0, 0.0, {-10.0, -20.0}};
  m.ibound.assign(6, 1);
  m.strt.assign(6, -5.0);
  m.flow_type = "HUF2";
  m.bcf = "40 -1e30 2 1 0 0\n0 0\n0 0\nU1\n" + test::constant_array(0.0) + test::constant_array(10.0) + "U2\n" +
          test::constant_array(-10.0) + test::constant_array(10.0) + "ALL 1.0 1\nK1 HK 1.0 2\nU1 NONE ALL\nU2 NONE ALL\n";
  return from_test_model("huf2", m);
}

// Two convertible layers under HUF2 with a transient period, units whose
// conductivity decays with depth (KDEP) and turns by 30 degrees (LVDA), a
// specified head on the first column, the heads and flows of the units
// saved on units 50 and 51; solved to a normal end.
ModelFiles hydrogeologic_units_turned() {
  test::TestModel m;
  m.packages = {{"KDEP", "1 0\nD1 KDEP 0.02 1\nU1 NONE ALL\n"}};
  test::huf_two_units(m, true, 50, 51);
  m.nam_extra = "DATA(BINARY) 50 m.uhd REPLACE\nDATA(BINARY) 51 m.ucb REPLACE\n";
  return from_test_model("huf2lvda", m);
}

// The grid of the stream models: 5 columns, 2 rows, one layer from 100
// down to 0, heads starting at `h`.
void stream_grid(test::TestModel& m, double h) {
  m.grid.ncol = 5;
  m.grid.nrow = 2;
  m.grid.top = 100.0;
  m.grid.bottoms = {0.0};
  m.ibound.assign(10, 1);
  m.strt.assign(10, h);
}

// The stream grid at 88 with the cell `held` (0-based) held, a steady
// period, then a transient one of 10 in two steps.
void routed_stream_grid(test::TestModel& m, std::size_t held) {
  stream_grid(m, 88.0);
  m.ibound[held] = -1;
  m.periods = {{1.0, 1, 1.0, true}, {10.0, 2, 1.0, false}};
}

// A stream network of two segments over the 2 x 5 stream grid, heads 50.
void two_segments(test::TestModel& m) {
  stream_grid(m, 50.0);
  m.packages = {{"SFR", "# two segments\n3 2 0 0 1.486 0.0001 0 0\n1 1 1 1 1 100.0\n1 1 2 1 2 100.0\n"
                        "1 1 3 2 1 50.0\n2 1 0\n1 1 2 0 0.0 10.0 0.001 0.002 0.035\n0.30 1.0 10.0 5.0\n"
                        "0.20 2.0 8.0 3.0\n2 0 0 0 5.0 0.0 0.0 0.0\n1.0 1.0 7.5 2.0 0.5\n1.0 1.0 7.0 2.0 0.3\n"}};
}

// The two segments routed to the run's normal end.
ModelFiles stream_network() {
  test::TestModel m;
  two_segments(m);
  return from_test_model("sfr", m);
}

// A stream network of every routing method: an eight-point section fed by a
// tabular inflow, a power-law channel, a flow-table diversion taking a
// fraction of it, and a Manning channel receiving both; leakage and
// streamflow-out records, a steady and a transient period.
ModelFiles stream_methods() {
  test::TestModel m;
  routed_stream_grid(m, 0);
  m.packages = {{"SFR", "# four methods\nTABFILES 1 3\n5 4 0 0 1.0 0.0001 40 -41\n1 1 1 1 1 100.0\n"
                        "1 1 2 1 2 100.0\n1 1 3 2 1 80.0\n1 2 3 3 1 60.0\n1 1 4 4 1 90.0\n4 0 0\n"
                        "1 2 2 0 20.0 1.0 0.001 0.002 0.03 0.05\n0.3 1.0 90.0\n0.3 1.0 89.0\n"
                        "0 1 2 2 12 12 13 14\n5 5 5 0 0 5 5 5\n"
                        "2 3 4 0 10.0 0.5 0.001 0.002 0.3 0.4 8.0 0.25\n0.2 1.0 88.5\n0.2 1.0 88.0\n"
                        "3 4 4 2 -2 3 0.3 0.0 0.0 0.0\n0.1 1.0 88.0\n0.1 1.0 87.5\n1 10 100\n0.5 1 2\n2 4 8\n"
                        "4 1 0 0 0.0 0.0 0.0 0.0 0.03\n0.2 1.0 87.0 5.0\n0.2 1.0 86.0 5.0\n1 3 45\n-1 0 0\n"}};
  m.nam_extra = "DATA(BINARY) 41 m.sfo\nDATA 45 m.tab\n";
  return from_test_model("sfrmethods", m, {{"m.tab", "0 5\n5 10\n20 15\n"}});
}

// Transient routing in sub-steps through a Manning channel, a power-law
// channel and an eight-point section, after a steady period.
ModelFiles stream_transient_routing() {
  test::TestModel m;
  routed_stream_grid(m, 5);
  m.packages = {{"SFR", "# transient routing\nREACHINPUT TRANSROUTE\n5 3 0 0 1.0 0.0001 40 -41 0 1 3 0.7 1.0E-5\n"
                        "1 1 1 1 1 100.0\n1 1 2 1 2 100.0\n1 1 3 2 1 80.0\n1 1 4 3 1 90.0\n1 1 5 3 2 90.0\n3 0 0\n"
                        "1 1 2 0 20.0 1.0 0.001 0.002 0.03\n0.01 1.0 90.0 5.0\n0.01 1.0 89.0 5.0\n"
                        "2 3 3 0 0.0 0.5 0.001 0.002 0.3 0.4 8.0 0.25\n0.01 1.0 88.5\n0.01 1.0 88.0\n"
                        "3 2 0 0 0.0 0.0 0.0 0.0 0.03 0.05\n0.01 1.0 87.5\n0.01 1.0 86.5\n"
                        "0 1 2 2 12 12 13 14\n5 5 5 0 0 5 5 5\n-1 0 0\n"}};
  m.nam_extra = "DATA(BINARY) 41 m.sfo\n";
  return from_test_model("sfrtransient", m);
}

// Unsaturated flow beneath a Manning reach and an eight-point section
// over a deep water table, a steady period then transient steps.
ModelFiles stream_unsaturated() {
  test::TestModel m;
  stream_grid(m, 20.0);
  m.ibound[4] = -1;
  m.S = 0.1;
  m.periods = {{1.0, 1, 1.0, true}, {6.0, 3, 1.0, false}};
  const std::string seg = "1 1 2 0 5.0 0 0 0 0.03\n0.5\n0.5\n2 2 0 0 0.0 0 0 0 0.03 0.05\n"
                          "0 1 2 3 4 5 6 7\n3 2 1 0 0 1 2 3\n";
  m.packages = {{"SFR", "# unsaturated zone\nREACHINPUT\n3 2 0 0 1.0 0.0001 40 0 3 4 2 20\n"
                        "1 1 1 1 1 10.0 59.5 0.001 1.0 0.5 0.30 0.21 3.5 0.2\n"
                        "1 1 2 1 2 10.0 59.0 0.001 1.0 0.5 0.30 0.21 3.5 0.2\n"
                        "1 1 3 2 1 10.0 58.0 0.001 1.0 0.5 0.30 0.25 3.0 0.1\n2 0 0\n" +
                            seg + "-1 0 0\n"}};
  return from_test_model("sfrunsat", m);
}

// Gages on the two-segment network: a reach gage of every column set, a
// diversion gage and a lake gage without lakes, two of them on one file.
ModelFiles stream_gages() {
  test::TestModel m;
  two_segments(m);
  m.packages.push_back({"GAGE", "5\n1 2 50 4\n2 1 51 1\n1 1 50 5\n-1 -52 2\n2 1 51 6\n"});
  m.nam_extra = "DATA 50 m.g50\nDATA 51 m.g51\nDATA 52 m.g52\n";
  return from_test_model("gage", m);
}

// Multi-node wells over two layers: one well of open intervals with a
// capacity table and per-period limits, one of listed nodes with a pump
// cell, run to the end.  Held: the layers joined by a leakance and a head
// held in the upper one.  Not held: two layers apart and no head held
// anywhere, a steady state whose heads the wells run away (the faults found
// on it are kept below).
ModelFiles multi_node_wells_of(bool held) {
  test::TestModel m;
  m.grid = {2, 2, 3, 10.0, 10.0, 10.0, {0.0, -10.0}};
  m.ibound.assign(12, 1);
  m.strt.assign(12, 5.0);
  if (held) {
    m.vcont = 0.01;
    m.ibound[m.at(1, 2, 1)] = -1;
  }
  m.packages = {{"MNW2", "# two wells\n2 40 2 AUX depth\n"
                         "Deep -2\nSKIN 0 -1 0 2\n0.2 0.5 3.0\n8 -2 1 1\n-2 -15 1 1\n12 20 -4 0.01\n15 10\n8 30\n"
                         "Pair 2\nTHIEM 1 0 1 0\n-1\n1 2 3 0.3 0.5\n2 2 3 0.25 0.8\n2 2 3\n"
                         "2\ndeep -50 1.0 3\n-5 -1 0.1 0.4\npair 20 2\n"}};
  return from_test_model(held ? "mnw2" : "mnw2 not held", m);
}
ModelFiles multi_node_wells() { return multi_node_wells_of(true); }
ModelFiles multi_node_wells_not_held() { return multi_node_wells_of(false); }

// Multi-node wells with their information files: a well list, a rate
// summary, a node file and two observed wells, one with node and borehole
// flows, over two periods in which the second well rests.
ModelFiles well_information() {
  test::TestModel m;
  m.grid = {2, 3, 3, 10.0, 10.0, 10.0, {0.0, -10.0}};
  m.ibound.assign(18, 1);
  m.ibound[0] = -1;
  m.ibound[9] = -1;
  m.strt.assign(18, 5.0);
  m.periods = {{1.0, 1, 1.0, true}, {10.0, 2, 1.0, false}};
  m.packages = {{"MNW2", "2 40 0 AUX depth\nA2 2\nTHIEM 1 0 0 0\n0.2\n1 2 2\n2 2 2\n2 2 2\nB1 1\nSKIN 0 0 0 0\n"
                         "0.2 0.5 3.0\n1 3 3\n2\na2 -20 1\nb1 -5 2\n1\na2 -15 3\n"},
                {"MNWI", "60 61 62\n2\na2 63 1 1\nB1 64 0 0\n"}};
  m.nam_extra = "DATA 60 m.wl\nDATA 61 m.qsum\nDATA 62 m.bynd\nDATA 63 m.oba\nDATA 64 m.obb\n";
  return from_test_model("mnwi", m);
}

// The first multi-node well package over two layers: a well of two nodes
// and a single node with sites, loss terms and limits, its output files and
// a REDIRECT file, two periods (the second reuses the first's wells).
ModelFiles first_multi_node_wells() {
  test::TestModel m;
  m.grid = {2, 2, 3, 10.0, 10.0, 10.0, {0.0, -10.0}};
  m.ibound.assign(12, 1);
  m.ibound[0] = -1;
  m.ibound[6] = -1;
  m.vcont = 0.01;
  m.strt.assign(12, 5.0);
  m.periods = {{1.0, 1, 1.0, true}, {2.0, 2, 1.0, true}};
  // the auxiliary file is named in the name file too, so no output entry
  // may take its path
  m.nam_extra = "DATA 64 m.aux OLD\n";
  m.packages = {{"MNW1", "# wells\n4 -1 0 25 REF 1\nNONLINEAR: 2\nPREFIX:site\n"
                         "FILE:m.bn BYNODE 61 ALLTIME\nFILE:m.qs QSUM 62\nFILE:m.w1 WEL1 63\nREDIRECT: m.aux\n-1\n"}};
  return from_test_model("mnw1", m,
                         {{"m.aux", "3\n1 2 3 -20 1.0 0.2 0.001 4.0 5.0 1 QCUT 2 3 SITE:A CP:0.0001\n"
                                    "2 2 3 0 2.0 0.2 0.001 MN\n1 1 2 5 -1 -0.5 SITE:B\n"}});
}

// Two lakes over a 3 x 4 grid of two layers: built tables, a connected-lake
// system and a transient second period that reuses the configuration.  A
// head held in a corner is the outlet of the runoff the lakes take in, so
// the steady first period has a steady state.
void two_lakes(test::TestModel& m) {
  m.grid = {2, 3, 4, 10.0, 10.0, 10.0, {0.0, -10.0}};
  m.ibound.assign(24, 1);
  m.ibound[m.at(1, 1, 1)] = -1;
  m.strt.assign(24, 5.0);
  m.periods = {{1.0, 1, 1.0, true}, {10.0, 2, 1.0, false}};
  m.packages = {{"LAK", "# two lakes\n2 0\n-0.5 20 0.001 0.01\n6.0 0.0 20.0\n6.5 0.0 20.0\n1 0 0\n"
                        "INTERNAL 1 (FREE) -1\n0 0 0 0\n0 1 0 2\n0 0 0 2\nCONSTANT 0\n"
                        "CONSTANT 0.1\nINTERNAL 1.0 (FREE) -1\n0.1 0.2 0.3 0.4\n0.1 0.2 0.3 0.4\n0.1 0.2 0.3 0.4\n"
                        "1\n2 1 2\n7.5\n0.001 0.002 0 0\n0.001 0.002 1.0 0\n-1 0 1\n0.002 0.001 0 0\n0 0 0 0\n"}};
}
ModelFiles lakes() {
  test::TestModel m;
  two_lakes(m);
  return from_test_model("lak", m);
}

// The two lakes joined by streams: a segment ending in lake 1, one drawing
// from lake 2 and a diversion from it; gages on both lakes and on a reach.
ModelFiles stream_lakes() {
  test::TestModel m;
  two_lakes(m);
  m.packages.insert(m.packages.begin(),
                    {"SFR", "# stream and lakes\n4 3 0 0 1.0 0.0001 0 0\n1 1 1 1 1 10.0\n1 1 2 1 2 10.0\n"
                            "1 3 2 2 1 10.0\n1 3 3 3 1 10.0\n3 0 0\n1 1 -1 0 2.0 0 0 0 0.03\n0.01 1.0 9.0 2.0\n"
                            "0.01 1.0 8.5 2.0\n2 1 3 -2 0.5 0 0 0 0.03\n0.01 1.0 8.0 2.0\n0.01 1.0 7.5 2.0\n"
                            "3 1 0 2 1 0.2 0 0 0 0.03\n0.01 1.0 7.0 2.0\n0.01 1.0 6.5 2.0\n-1 0 0\n"});
  m.packages.push_back({"GAGE", "3\n-1 -60 3\n-2 -61 1\n2 1 62 1\n"});
  m.nam_extra = "DATA 60 g60.txt\nDATA 61 g61.txt\nDATA 62 g62.txt\n";
  return from_test_model("sfrlak", m);
}

// Surface-water routing over one row of four cells, surface water only:
// options, a tabular rainfall file, observations, connections, boundary
// types, forcing, geometry of three kinds, structures with a rule, stages;
// the routing goes on past sub-steps it cannot solve (a specified discharge
// drains a pool).
ModelFiles surface_water_routing() {
  test::TestModel m;
  m.grid = {1, 1, 4, 10.0, 10.0, 10.0, {0.0}};
  m.ibound.assign(4, 1);
  m.strt.assign(4, 5.0);
  m.periods = {{10.0, 2, 1.0, true}, {10.0, 2, 1.0, true}};
  m.flow_type = "LPF";
  m.bcf = test::lpf_file("", {{1, 0, 1.0, 0, 0}}, test::constant_array(10.0) + test::constant_array(10.0));
  m.nam_extra = "DATA 21 rain.txt\nDATA 50 swr.obs\n";
  m.packages = {{"SWR", "# four reaches\n4 1 0 0 0 0 0 0 0 AUX A SWROPTIONS\nUSE_TABFILES\n"
                        "SAVE_SWROBSERVATIONS 50\nUSE_RCMREORDERING_IF_IMPROVEMENT\nUSE_NONCONVERGENCE_CONTINUE\nEND\n"
                        "1.0 1.0 0.5 0.5 1.0 1.0 2.0 2 0.0 0.01 0.1 0.1 0.1\n1 10 0 2 0.01 0.01 0.0 1.0 1.0 1 0 3\n"
                        "1 2 1 1 1 1 100\n2 2 1 1 1 2 50\n3 3 2 1 1 3 100\n4 3 3 1 1 4 100\n"
                        "INTERNAL\n1 1 2\n2 2 1 3\n3 2 2 4\n4 1 3\n"
                        "1\n1 RAIN 21 INTERPOLATE 2 1 3\n2\nS1 STAGE 1\nF1 FLOW 3 4\n"
                        "1 4 1 1 -1 4 2 2 1 4\n1 1\n2 1\n3 1\n4 1\n1 0.001\n2 0.002\nCONSTANT 0.0\n"
                        "1 1 0\n2 2 0\n3 1 0.5\n4 3 0\n"
                        "1 1 1 0.03 2.0 2.0 0.001\n2 2 0 0.03 1.0 3.0 0.5 10.0\n3 3 2 0.035 3 0.5\n0 6\n5 2\n10 6\n"
                        "2 1\n3 1\n2 1 3 3 0.5\nSTAGE 3 GE 4.0 4.5 0.1 6.0\n3 1 4 5 0.6 0.6 2.5 2.5 2.0 8 0.03 0\n"
                        "1 4.0\n4 3.0\n1 1.0\n2 2.0\n3 3.0\n4 4.0\n"
                        "0\n"}};
  return from_test_model("swr", m, {{"rain.txt", "TIMESCALE 1.0\n0 0.001\n5 0.002\n30 0.0\n"}});
}

// Unsaturated-zone flow over a 3 x 4 grid of two layers: routing with
// evapotranspiration, runoff routing (to no destination), an initial water
// content, a cell gage and a whole-model gage, over a transient and a steady
// period.
ModelFiles unsaturated_zone() {
  test::TestModel m;
  m.grid = {2, 3, 4, 10.0, 10.0, 10.0, {0.0, -10.0}};
  m.ibound.assign(24, 1);
  m.ibound[11] = m.ibound[23] = -1;  // the outlets
  m.vcont = 1.0;
  m.T = 1.0e4;
  m.strt.assign(24, 5.0);
  m.periods = {{10.0, 2, 1.0, false}, {10.0, 2, 1.0, true}};
  m.packages = {{"UZF", "# unsaturated zone\nSPECIFYTHTI NOSURFLEAK\n1 1 1 1 0 0 3 20 2 0.5\n"
                        "INTERNAL 1 (FREE) -1\n1 1 1 0\n1 2 1 1\n1 1 -1 1\n"
                        "INTERNAL 1 (FREE) -1\n0 0 0 0\n0 0 0 0\n0 0 0 0\n"
                        "CONSTANT 0.5\nCONSTANT 3.5\nCONSTANT 0.3\nCONSTANT 0.2\n"
                        "2 2 61 2\n-62\n"
                        "0\nINTERNAL 1.0 (FREE) -1\n0.01 0.02 1.5 0\n0 -0.1 0.3 0.6\n0.01 0.01 0.01 0.01\n"
                        "0\nCONSTANT 0.005\n0\nCONSTANT 20.0\n0\nCONSTANT 0.15\n"
                        "-1\n-1\n-1\n-1\n"}};
  m.nam_extra = "DATA 61 uzf_cell.txt\nDATA 62 uzf_all.txt\n";
  return from_test_model("uzf", m);
}

// The interbed models: a row of three cells, the first held, a well in the
// last; a steady period, then two transient steps, budgets at the last.
ModelFiles drained_row(const std::string& name, double bottom, std::vector<double> strt, double well,
                       const std::pair<std::string, std::string>& package, const std::string& nam_extra) {
  test::TestModel m;
  m.grid = {1, 1, 3, 10.0, 10.0, 20.0, {bottom}};
  m.ibound = {-1, 1, 1};
  m.strt = std::move(strt);
  m.periods = {{1.0, 1, 1.0, true}, {2.0, 2, 1.0, false}};
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 2 STEP 2\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n";
  m.packages = {package, {"WEL", "1 0\n0\n1\n1 1 3 " + test::num(well) + "\n"}};
  m.nam_extra = nam_extra;
  return from_test_model(name, m);
}

// Interbed storage with the output-control records, saves on unit 51.
ModelFiles interbed_storage() {
  return drained_row("ibs", -20.0, {5.0, 10.0, 10.0}, -10.0,
                     {"IBS", "        40         1\n 1\nCONSTANT 8.0\nCONSTANT 1.0E-3\nCONSTANT 0.05\nCONSTANT 0.0\n"
                             "         0         0         0        51        51        51\n"
                             "         1         1         1         0         0         0\n"
                             "         1         0         0         1         1         1\n"},
                     "DATA(BINARY) 51 ibs.out\n");
}

// Subsidence with a no-delay and a delay system, output-control records
// and the restart records saved on unit 53.
ModelFiles subsidence() {
  return drained_row("sub", -20.0, {5.0, 10.0, 10.0}, -10.0,
                     {"SUB", "# subsidence\n40 2 1 1 1 4 0.0 1.0 0 53 0\n1\n1\nCONSTANT 1.0\nCONSTANT 8.0\n"
                             "CONSTANT 1.0E-3\nCONSTANT 0.05\nCONSTANT 0.0\n1.0E-3 1.0E-4 1.0E-3\nCONSTANT 10.0\n"
                             "CONSTANT 9.0\nCONSTANT 0.0\nCONSTANT 2.0\nCONSTANT 1\n0 51 0 51 0 51 0 51 0 51 0 51\n"
                             "1 2 1 2 1 1 1 1 1 1 1 1 1 1 1 1 1\n2 2 2 2 0 0 0 0 0 0 0 0 0 0 0 0 0\n"},
                     "DATA(BINARY) 51 sub.out\nDATA(BINARY) 53 sub.rst\n");
}

// Water-table subsidence under a falling water table: offsets, a variable
// void ratio and every output saved on unit 51.
ModelFiles water_table_subsidence() {
  std::string codes;
  for (int n = 0; n < 13; ++n) codes += "0 51 ";
  std::string sw;
  for (int n = 0; n < 26; ++n) sw += "1 ";
  return drained_row("swt", 0.0, {12.0, 18.0, 18.0}, -1.0,
                     {"SWT", "# swt\n40 1 1 1 1 1 0\n1\n1 0 1 0 1 0 1 0 1 0\nCONSTANT 10.0\nCONSTANT 1.7\nCONSTANT 2.0\n"
                             "CONSTANT 5.0\nCONSTANT 0.01\nCONSTANT 0.1\nCONSTANT 0.5\nCONSTANT 0.0\nCONSTANT 0.5\n" +
                                 codes + "\n1 2 1 2 " + sw + "\n"},
                     "DATA(BINARY) 51 swt.out\n");
}

// A seawater interface in a strip of two layers: salt water at a specified
// head below the sea end, fresh recharge by a well inland; zeta records,
// budget records and text observations, the PCG zeta solve.
ModelFiles seawater_interface() {
  test::TestModel m;
  m.grid = {2, 1, 6, 10.0, 10.0, 0.0, {-10.0, -20.0}};
  m.ibound = {-1, 1, 1, 1, 1, 1, -1, 1, 1, 1, 1, 1};
  m.vcont = 0.01;
  m.strt.assign(12, 0.0);
  m.periods = {{10.0, 2, 1.0, true}};
  m.packages = {{"VOV2", "# seawater\n1 1 1 31 40 61\n2 999 2\n20 50 1 1.0E-6 1.0E-5 1.0 1 1.0\n0.2 0.2 0.1 0.1\n"
                         "INTERNAL 1.0 (FREE) -1\n0.0 0.025\n"
                         "INTERNAL 1.0 (FREE) -1\n-9 -8 -7 -6 -5 -4\nCONSTANT -10.0\n"
                         "CONSTANT 0.2\nCONSTANT 0.2\n"
                         "INTERNAL 1 (FREE) -1\n2 0 0 0 0 0\nCONSTANT 2\nZ1 1 1 3\n"},
                {"WEL", "1 0\n1\n1 1 6 0.5\n"}};
  m.nam_extra = "DATA(BINARY) 31 m.zta REPLACE\nDATA 61 m.zob REPLACE\n";
  return from_test_model("vov2", m);
}

// No flow package: the starting heads of three cells read through
// OPEN/CLOSE from a file of their own, and saved.
ModelFiles heads_through_open_close() {
  return without_flow("open/close",
                      "1 1 3 1 4 2\n0\nCONSTANT 1.0\nCONSTANT 1.0\nCONSTANT 10.0\nCONSTANT 0.0\n1.0 1 1.0 TR\n",
                      "FREE\nINTERNAL 1 (FREE) 0\n1 -1 0\n-999\nOPEN/CLOSE strt.txt 1.0 (FREE) 0\n",
                      "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\n  SAVE HEAD\n", "DATA(BINARY) 30 m.hds REPLACE\n",
                      {{"strt.txt", "4.0 5.0 6.0\n"}});
}

// The first `from` of `text` replaced by `to`; false, and `text` as it
// was, when `from` is not there.
bool replace_first(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) return false;
  text.replace(at, from.size(), to);
  return true;
}

// The same with the keyword in quotes, which the word parser drops.
ModelFiles heads_through_quoted_open_close() {
  ModelFiles f = heads_through_open_close();
  std::string& bas = f.files.at("m.bas");
  EXPECT_TRUE(replace_first(bas, "OPEN/CLOSE strt.txt", "'open/close' strt.txt")) << bas;
  return f;
}

// The link-file example with its recharge read through OPEN/CLOSE.
ModelFiles link_with_recharge_through_open_close() {
  ModelFiles f = link_example();
  std::string& rch = f.files.at("link.rch");
  EXPECT_TRUE(replace_first(rch, "CONSTANT 5.0E-4", "OPEN/CLOSE rech.txt 1.0 (FREE) -1")) << rch;
  std::string values;
  for (int n = 0; n < 150; ++n) values += "5.0E-4\n";
  f.files["rech.txt"] = values;
  return f;
}

// A model with the flow-transport link file added: every step's flow terms
// of its packages written for a transport program.
ModelFiles with_link_file(ModelFiles f) {
  f.name += "+link";
  f.files.at(f.namefile) += "LMT6 97 tl.lmt\n";
  f.files["tl.lmt"] = "OUTPUT_FILE_NAME tl.ftl\n";
  return f;
}

// ---- damage -------------------------------------------------------------------

std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> v;
  std::istringstream in(line);
  std::string w;
  while (in >> w) v.push_back(w);
  return v;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// One random damage of the text, described in `what`.
std::string damage(const std::string& text, std::mt19937& rng, std::string& what) {
  static const char* const kTokens[] = {"0",         "-1",         "1e30",      "-1e30",    "nan",      "inf",
                                        "99999999999", "2147483647", "-2147483648", "1.5",   "abc",      "",
                                        "(FREE)",    "(BINARY)",   "CONSTANT",  "INTERNAL", "OPEN/CLOSE", "EXTERNAL 99",
                                        "/",         "3*",         "'",         "#",        "1E",       "-0"};
  auto lines = test::lines_of(text);
  if (lines.empty()) lines.push_back("");
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const int edits = 1 + static_cast<int>(pick(3));
  for (int e = 0; e < edits; ++e) {
    const std::size_t i = pick(lines.size());
    const std::string at = "line " + std::to_string(i + 1);
    auto words = split_words(lines[i]);
    switch (pick(5)) {
      case 0:
        if (!words.empty()) {
          const std::size_t w = pick(words.size());
          words[w] = kTokens[pick(std::size(kTokens))];
          std::string joined;
          for (const auto& x : words) joined += x + " ";
          lines[i] = joined;
          what += at + " word " + std::to_string(w + 1) + " -> \"" + words[w] + "\"; ";
          break;
        }
        [[fallthrough]];
      case 1:
        if (lines.size() > 1) {
          lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
          what += at + " dropped; ";
        }
        break;
      case 2: {
        const std::size_t n = pick(lines[i].size() + 1);
        lines[i] = lines[i].substr(0, n);
        what += at + " cut to " + std::to_string(n) + " characters; ";
        break;
      }
      case 3:
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), lines[i]);
        what += at + " doubled; ";
        break;
      default: {
        const char* token = kTokens[pick(std::size(kTokens))];
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), token);
        what += "\"" + std::string(token) + "\" inserted before " + at + "; ";
      }
    }
  }
  return join_lines(lines);
}

// Whether a word is a number: a sign, digits with a point, an exponent.
bool is_number(const std::string& w) {
  std::size_t i = 0, digits = 0;
  if (i < w.size() && (w[i] == '-' || w[i] == '+')) ++i;
  for (; i < w.size() && std::isdigit(static_cast<unsigned char>(w[i])); ++i) ++digits;
  if (i < w.size() && w[i] == '.')
    for (++i; i < w.size() && std::isdigit(static_cast<unsigned char>(w[i])); ++i) ++digits;
  if (digits == 0) return false;
  if (i < w.size() && std::strchr("eEdD", w[i])) {
    ++i;
    if (i < w.size() && (w[i] == '-' || w[i] == '+')) ++i;
    std::size_t e = 0;
    for (; i < w.size() && std::isdigit(static_cast<unsigned char>(w[i])); ++i) ++e;
    if (e == 0) return false;
  }
  return i == w.size();
}

// Where the numbers of a text stand: line index, word index.
std::vector<std::pair<std::size_t, std::size_t>> number_places(const std::string& text) {
  std::vector<std::pair<std::size_t, std::size_t>> v;
  const auto lines = test::lines_of(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].empty() && lines[i][0] == '#') continue;
    const auto words = split_words(lines[i]);
    for (std::size_t w = 0; w < words.size(); ++w)
      if (is_number(words[w])) v.emplace_back(i, w);
  }
  return v;
}

std::string replace_word(const std::string& text, std::size_t line, std::size_t word, const std::string& value) {
  auto lines = test::lines_of(text);
  auto words = split_words(lines[line]);
  words[word] = value;
  std::string joined;
  for (const auto& x : words) joined += x + " ";
  lines[line] = joined;
  return join_lines(lines);
}

// ---- one damaged run and its checks ---------------------------------------------

// One damaged copy of a model: its files, and what was changed.
struct Mutation {
  std::string what;  // "<model>: <file>: <change>"
  std::map<std::string, std::string> files;
  // Links made in the run's directory before the run: (link, target, hard).
  struct Link {
    std::string link, target;
    bool hard;
  };
  std::vector<Link> links;
  // Named pipes made in the run's directory before the run, with no process
  // at their other end.
  std::vector<std::string> fifos = {};
};

std::uint64_t fnv1a(const std::string& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Whether `word` stands in `text` with no letter right before or after it.
bool has_word(const std::string& text, const std::string& word) {
  const auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  for (std::size_t p = text.find(word); p != std::string::npos; p = text.find(word, p + 1)) {
    const std::size_t end = p + word.size();
    if ((p == 0 || !letter(text[p - 1])) && (end == text.size() || !letter(text[end]))) return true;
  }
  return false;
}

// The first NaN or infinity printed in `text` ("" when none): the words the
// program writes for them, unless the inputs hold that word themselves (a
// damaged comment that the listing echoes).
std::string non_finite_word(const std::string& text, const std::map<std::string, std::string>& inputs) {
  for (const char* w : {"NaN", "Inf", "Infinity", "nan", "inf"}) {
    if (!has_word(text, w)) continue;
    bool echoed = false;
    for (const auto& [file, bytes] : inputs) echoed = echoed || has_word(bytes, w);
    if (!echoed) return w;
  }
  return "";
}

// The files of a name file's DATA(BINARY) entries.
std::vector<std::string> binary_outputs(const std::string& namefile) {
  std::vector<std::string> v;
  for (const auto& l : test::lines_of(namefile)) {
    const auto w = split_words(l);
    if (w.size() >= 3 && (w[0] == "DATA(BINARY)" || w[0] == "data(binary)")) v.push_back(w[2]);
  }
  return v;
}

// The first value of a head or drawdown file that is not finite, in words
// ("" when all are, or when the file does not hold head or drawdown records).
std::string non_finite_head(const std::string& path) {
  std::vector<test::ArrayRecord> recs;
  try {
    recs = test::read_array_records(path);
  } catch (const std::exception&) {
    return "";  // budget records, or a text file
  }
  for (const auto& rec : recs) {
    if (rec.text != "            HEAD" && rec.text != "        DRAWDOWN") return "";
    for (std::size_t n = 0; n < rec.values.size(); ++n)
      if (!std::isfinite(rec.values[n]))
        return rec.text + " of layer " + std::to_string(rec.ilay) + ", period " + std::to_string(rec.kper) +
               ", step " + std::to_string(rec.kstp) + ", value " + std::to_string(n + 1) + " is " +
               std::to_string(rec.values[n]);
  }
  return "";
}

// The first value of a flow-transport link file (binary or formatted) that
// is not finite, in words ("" when all are, or when it cannot be read).
std::string non_finite_link(const std::string& path) {
  test::LinkFile f;
  try {
    const std::string bytes = test::read_file(path);
    f = test::parse_link_file(bytes, bytes.rfind("MT3D", 0) != 0);
  } catch (const std::exception&) {
    return "";
  }
  for (const auto& rec : f.records) {
    const std::string at = rec.label + " of period " + std::to_string(rec.kper) + ", step " +
                           std::to_string(rec.kstp) + ", value ";
    for (std::size_t n = 0; n < rec.values.size(); ++n)
      if (!std::isfinite(rec.values[n])) return at + std::to_string(n + 1) + " is " + std::to_string(rec.values[n]);
    for (std::size_t n = 0; n < rec.entries.size(); ++n)
      if (!std::isfinite(rec.entries[n].q) || !std::isfinite(rec.entries[n].extra_real))
        return at + "of entry " + std::to_string(n + 1) + " is not finite";
  }
  return "";
}

struct Outcome {
  int status = -1;
  bool planned = false;  // the model's planned stop
  std::string screen, listing;  // standard output and error; the listing file
  std::vector<std::string> faults;  // every check that failed, in words
};

Outcome run_mutation(const ModelFiles& model, const Mutation& mu) {
  test::TempDir dir;
  for (const auto& [file, text] : mu.files) dir.write(file, text);
  for (const auto& l : mu.links) {
    if (l.hard)
      fs::create_hard_link(dir.path() / l.target, dir.path() / l.link);
    else
      fs::create_symlink(l.target, dir.path() / l.link);
  }
  for (const auto& f : mu.fifos) EXPECT_EQ(::mkfifo((dir.path() / f).c_str(), 0600), 0) << f;
  std::map<std::string, std::uint64_t> before;
  for (const auto& [file, text] : mu.files) before[file] = fnv1a(text);

  const auto r = test::run_pelagor(dir.path(), {model.namefile}, "", kTimeLimit);
  Outcome o;
  o.status = r.status;
  const auto nam = mu.files.find(model.namefile);
  const std::string namefile = nam == mu.files.end() ? "" : nam->second;
  // the listing is the LIST entry's file
  std::string listing;
  for (const auto& l : test::lines_of(namefile)) {
    const auto w = split_words(l);
    if (w.size() >= 3 && (w[0] == "LIST" || w[0] == "list")) {
      if (dir.exists(w[2]) && !mu.files.count(w[2])) listing = dir.read(w[2]);
      break;
    }
  }
  o.screen = r.out + r.err;
  o.listing = listing;
  o.planned = !model.planned_stop.empty() && r.status > 0 && r.status <= 2 &&
              (test::contains(r.out + r.err, model.planned_stop) || test::contains(listing, model.planned_stop));
  if (r.timed_out) o.faults.push_back("the run took more than " + std::to_string(kTimeLimit) + " s");
  if (r.status < 0 || r.status > 2)
    o.faults.push_back("exit status " + std::to_string(r.status) +
                       (r.signal ? ", signal " + std::to_string(r.signal) : std::string()));
  if (r.err.find("Sanitizer") != std::string::npos || r.err.find("runtime error") != std::string::npos)
    o.faults.push_back("sanitizer report:\n" + r.err);
  // A stop repeats its message on the screen's error stream: a user sees
  // why the run ended without opening the listing.
  if (r.status > 0 && r.err.find_first_not_of(" \t\r\n") == std::string::npos)
    o.faults.push_back("exit status " + std::to_string(r.status) + " with nothing written to standard error");
  for (const auto& [file, hash] : before) {
    std::error_code ec;
    if (!fs::exists(dir.path() / file, ec)) {
      o.faults.push_back("input " + file + " is gone");
      continue;
    }
    if (fnv1a(dir.read(file)) != hash) o.faults.push_back("input " + file + " was changed by the run");
  }
  if (r.status == 0 || o.planned) {
    const std::string end = o.planned ? " after the planned stop" : " after a normal end";
    for (const auto& out : binary_outputs(namefile)) {
      if (!dir.exists(out) || mu.files.count(out) || !fs::is_regular_file(dir.path() / out)) continue;
      const std::string bad = non_finite_head(dir.file(out));
      if (!bad.empty()) o.faults.push_back(out + ": " + bad + end);
    }
    const std::string bad = non_finite_word(listing, mu.files);
    if (!bad.empty()) o.faults.push_back("the listing shows \"" + bad + "\"" + end);
    // the link file for the transport program (named on its own input)
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      std::string ext = entry.path().extension().string();
      for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      const std::string name = entry.path().filename().string();
      if (ext != ".ftl" || mu.files.count(name)) continue;
      const std::string link_bad = non_finite_link(entry.path().string());
      if (!link_bad.empty()) o.faults.push_back(name + ": " + link_bad + end);
    }
  }
  return o;
}

// ---- the damages of a model ------------------------------------------------------

// Random damage of one file at a time, each file in turn.
std::vector<Mutation> random_damage(const ModelFiles& model, int trials, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> names;
  for (const auto& [file, text] : model.files) names.push_back(file);
  std::vector<Mutation> v;
  for (int t = 0; t < trials; ++t) {
    Mutation mu{"", model.files, {}};
    const std::string& victim = names[static_cast<std::size_t>(t) % names.size()];
    std::string what;
    mu.files[victim] = damage(mu.files[victim], rng, what);
    if (what.size() >= 2) what.resize(what.size() - 2);  // the last "; "
    mu.what = model.name + ": " + victim + ": " + what;
    v.push_back(std::move(mu));
  }
  return v;
}

// Numbers replaced by values at the edge of the single-precision range.
std::vector<Mutation> extreme_numbers(const ModelFiles& model, int count, std::uint32_t seed) {
  static const char* const kValues[] = {"1e38", "-1e38", "3.4e38", "1e-38", "-1e-38", "1e-45"};
  std::mt19937 rng(seed);
  std::vector<std::tuple<std::string, std::size_t, std::size_t>> places;
  for (const auto& [file, text] : model.files)
    for (const auto& [line, word] : number_places(text)) places.emplace_back(file, line, word);
  std::shuffle(places.begin(), places.end(), rng);
  if (places.size() > static_cast<std::size_t>(count)) places.resize(static_cast<std::size_t>(count));
  std::vector<Mutation> v;
  for (const auto& [file, line, word] : places) {
    const char* value = kValues[std::uniform_int_distribution<std::size_t>(0, std::size(kValues) - 1)(rng)];
    Mutation mu{"", model.files, {}};
    mu.files[file] = replace_word(mu.files[file], line, word, value);
    mu.what = model.name + ": " + file + ": line " + std::to_string(line + 1) + " word " + std::to_string(word + 1) +
              " -> \"" + value + "\"";
    v.push_back(std::move(mu));
  }
  return v;
}

// Outputs named on an input's path: the listing itself, and a replaced data
// file before and after the entry of that input, through another spelling,
// a symbolic link and a hard link.
std::vector<Mutation> path_conflicts(const ModelFiles& model) {
  std::vector<Mutation> v;
  const auto nam_lines = test::lines_of(model.files.at(model.namefile));
  for (const auto& [input, text] : model.files) {
    // the name-file line that names this input (none for the name file)
    std::size_t entry = nam_lines.size();
    for (std::size_t i = 0; i < nam_lines.size(); ++i) {
      const auto w = split_words(nam_lines[i]);
      if (w.size() >= 3 && w[0][0] != '#' && w[2] == input) entry = i;
    }
    const auto with_line = [&](std::size_t at, const std::string& line) {
      auto lines = nam_lines;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(std::min(at, lines.size())), line);
      return join_lines(lines);
    };
    const std::size_t first_entry = [&] {
      for (std::size_t i = 0; i < nam_lines.size(); ++i) {
        const auto w = split_words(nam_lines[i]);
        if (w.size() >= 3 && w[0][0] != '#') return i;
      }
      return std::size_t{0};
    }();
    const std::size_t before = entry == nam_lines.size() ? first_entry + 1 : entry;
    struct Kind {
      std::string what, path;
      std::size_t at;
      std::vector<Mutation::Link> links;
    };
    const std::vector<Kind> kinds = {
        {"replaced as data before its entry", input, before, {}},
        {"replaced as data after its entry", input, entry == nam_lines.size() ? nam_lines.size() : entry + 1, {}},
        {"replaced as ./" + input + " before its entry", "./" + input, before, {}},
        {"replaced through a symbolic link before its entry", "alias.lnk", before, {{"alias.lnk", input, false}}},
        {"replaced through a hard link before its entry", "hard.lnk", before, {{"hard.lnk", input, true}}},
    };
    for (const Kind& k : kinds) {
      Mutation mu{model.name + ": " + input + " " + k.what, model.files, k.links};
      mu.files[model.namefile] = with_line(k.at, "DATA(BINARY) 88 " + k.path + " REPLACE");
      v.push_back(std::move(mu));
    }
    // the listing on the input's path
    Mutation list{model.name + ": " + input + " named as the listing", model.files, {}};
    auto lines = nam_lines;
    for (auto& l : lines) {
      const auto w = split_words(l);
      if (w.size() >= 3 && (w[0] == "LIST" || w[0] == "list")) {
        l = "LIST " + w[1] + " " + input;
        break;
      }
    }
    list.files[model.namefile] = join_lines(lines);
    v.push_back(std::move(list));
  }
  return v;
}

// Input that never ends a line: an array read from /dev/zero, and a
// package file that is /dev/zero.
std::vector<Mutation> endless_lines(const ModelFiles& model) {
  std::vector<Mutation> v;
  for (const auto& [file, text] : model.files) {
    const std::size_t c = text.find("CONSTANT");
    if (c == std::string::npos || (c > 0 && text[c - 1] != '\n')) continue;
    Mutation mu{model.name + ": " + file + ": first CONSTANT array read from /dev/zero", model.files, {}};
    const std::size_t eol = text.find('\n', c);
    mu.files[file] = text.substr(0, c) + "OPEN/CLOSE /dev/zero 1.0 (FREE) -1" + text.substr(eol);
    v.push_back(std::move(mu));
    break;
  }
  auto lines = test::lines_of(model.files.at(model.namefile));
  for (auto& l : lines) {
    const auto w = split_words(l);
    if (w.size() >= 3 && (w[0] == "DIS" || w[0] == "dis")) {
      l = w[0] + " " + w[1] + " /dev/zero";
      Mutation mu{model.name + ": the discretization file is /dev/zero", model.files, {}};
      mu.files[model.namefile] = join_lines(lines);
      v.push_back(std::move(mu));
      break;
    }
  }
  return v;
}

// ---- known faults ----------------------------------------------------------------------

// Faults not mended yet, each damage that hits them named with its fault.
// These damages are held back (not run) until the mend is merged; then
// their entries leave the table and they run with the rest.
const std::map<std::string, const char*>& known_faults() {
  static const std::map<std::string, const char*> kKnownFaults = {};
  return kKnownFaults;
}

// ---- the harness -----------------------------------------------------------------------

// The factor on every model's number of damages: 1 in the normal test run;
// the environment variable PELAGOR_DAMAGE_SCALE raises it for a longer
// campaign (the damages of a smaller factor are among those of a larger
// one, drawn from the same seeds).
int damage_scale() {
  const char* v = std::getenv("PELAGOR_DAMAGE_SCALE");
  if (v == nullptr || *v == '\0') return 1;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  if (*end != '\0' || n < 1 || n > 1000) {
    ADD_FAILURE() << "PELAGOR_DAMAGE_SCALE must be a whole number from 1 to 1000, got \"" << v << "\"";
    return 1;
  }
  return static_cast<int>(n);
}

struct HarnessCase {
  const char* name;
  std::function<ModelFiles()> build;
  int random_trials;
  int extreme_numbers;
};

void PrintTo(const HarnessCase& c, std::ostream* os) { *os << c.name; }

// With PELAGOR_DAMAGE_KEEP naming a directory, the files of every failing
// run (the undamaged model among them) are kept there, one directory a
// run, to be run again by hand.
void keep_files(const Mutation& mu) {
  const char* root = std::getenv("PELAGOR_DAMAGE_KEEP");
  if (root == nullptr || *root == '\0') return;
  static int kept = 0;
  std::string name;
  for (char ch : mu.what.substr(0, 60)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  const fs::path dir = fs::path(root) / (std::to_string(++kept) + "_" + name);
  fs::create_directories(dir);
  for (const auto& [file, text] : mu.files) {
    std::ofstream out(dir / file, std::ios::binary);
    out << text;
  }
  std::ofstream(dir / "DAMAGE.txt") << mu.what << "\n";
}

class Damaged : public ::testing::TestWithParam<HarnessCase> {};

TEST_P(Damaged, InputFilesStopCleanlyAndStayUnchanged) {
  const HarnessCase& c = GetParam();
  const ModelFiles model = c.build();
  // the model itself runs to its normal end (or its planned stop) and
  // passes every check
  {
    const Mutation none{model.name + ": undamaged", model.files, {}};
    const Outcome o = run_mutation(model, none);
    if (!o.faults.empty() || (model.planned_stop.empty() ? o.status != 0 : !o.planned)) keep_files(none);
    if (model.planned_stop.empty()) {
      ASSERT_EQ(o.status, 0) << none.what;
      EXPECT_TRUE(test::contains(o.screen, "Normal termination of simulation")) << none.what << "\n" << o.screen;
    } else {
      ASSERT_TRUE(o.planned) << none.what << ": exit status " << o.status << " without the planned stop";
    }
    for (const auto& f : o.faults) ADD_FAILURE() << none.what << ": " << f;
  }
  const int scale = damage_scale();
  const int random_trials = c.random_trials * scale;
  const std::uint32_t seed = 20261231u + static_cast<std::uint32_t>(fnv1a(model.name) % 1000u);
  std::vector<Mutation> all = random_damage(model, random_trials, seed);
  const std::size_t random_end = all.size();
  for (auto& m : extreme_numbers(model, c.extreme_numbers * scale, seed + 1)) all.push_back(std::move(m));
  for (auto& m : path_conflicts(model)) all.push_back(std::move(m));
  for (auto& m : endless_lines(model)) all.push_back(std::move(m));

  // every known fault of this model names a damage made here
  std::set<std::string> made;
  for (const Mutation& mu : all) made.insert(mu.what);
  for (const auto& [what, fault] : known_faults())
    if (what.rfind(model.name + ": ", 0) == 0) {
      EXPECT_TRUE(made.count(what)) << "no such damage: " << what;
    }

  int stopped = 0, held_back = 0;
  for (std::size_t n = 0; n < all.size(); ++n) {
    const Mutation& mu = all[n];
    if (known_faults().count(mu.what)) {
      ++held_back;
      continue;
    }
    const Outcome o = run_mutation(model, mu);
    if (!o.faults.empty()) keep_files(mu);
    for (const auto& f : o.faults) ADD_FAILURE() << mu.what << "\n  " << f;
    // stopped on the damage: before the normal end, or the planned stop
    if (n < random_end && o.status != 0 && !o.planned) ++stopped;
  }
  // The damage is real: most randomly damaged runs must have stopped on it.
  EXPECT_GT(stopped, random_trials / 3) << model.name;
  std::cout << model.name << ": " << all.size() - static_cast<std::size_t>(held_back) << " damaged runs\n";
  if (held_back > 0) std::cout << model.name << ": " << held_back << " damages held back as known faults\n";
}

// ---- faults the longer campaign found, each kept as its damage ---------------------------

struct FoundFault {
  const char* name;
  std::function<ModelFiles()> build;
  std::string file;          // the damaged file
  std::string from, to;      // its first `from` replaced by `to`
  int status;                // the exit status
  std::string expect;        // words on standard error and in the listing
  // Named pipes made in the run's directory (faults found by hand).
  std::vector<std::string> fifos = {};
  bool listing = true;  // false: the run stops before a listing exists
};

void PrintTo(const FoundFault& c, std::ostream* os) { *os << c.name; }

// The run of a found fault's damage ends as the row says.
void check_found_fault(const FoundFault& c) {
  const ModelFiles model = c.build();
  Mutation mu{model.name + ": " + c.file + ": \"" + c.from + "\" -> \"" + c.to + "\"", model.files, {}, c.fifos};
  ASSERT_TRUE(replace_first(mu.files.at(c.file), c.from, c.to)) << mu.what;
  const Outcome o = run_mutation(model, mu);
  for (const auto& f : o.faults) ADD_FAILURE() << mu.what << "\n  " << f;
  EXPECT_EQ(o.status, c.status) << mu.what << "\n" << o.screen;
  if (c.listing) {
    EXPECT_TRUE(test::contains(o.listing, c.expect)) << mu.what << "\n" << o.listing;
  }
  if (c.status != 0) {
    EXPECT_TRUE(test::contains(o.screen, c.expect)) << mu.what << "\n" << o.screen;
  }
}

class FoundByTheCampaign : public ::testing::TestWithParam<FoundFault> {};

TEST_P(FoundByTheCampaign, EndsCleanly) { check_found_fault(GetParam()); }

// The multi-node wells in a steady state with no head held: the pumping
// ran the heads to about 1e33, the wells' nodes fell "dry" there, and the
// last outer iteration, with nothing left on the right-hand side, met the
// solver's criteria exactly.  The run ended "Normal termination".  The step
// counts as not converged, naming the cells whose heads are not
// determined; the budget, empty at those heads, balanced, so the run went
// on and ended with status 0.  It stops after the step (status 2).
TEST(FoundByTheCampaignUndamaged, HeadsThatNothingHoldsAreNoSolution) {
  const ModelFiles model = multi_node_wells_not_held();
  const Outcome o = run_mutation(model, Mutation{model.name + ": undamaged", model.files, {}});
  for (const auto& f : o.faults) ADD_FAILURE() << f;
  EXPECT_EQ(o.status, 2) << o.screen;  // a convergence stop
  EXPECT_FALSE(test::contains(o.screen, "Normal termination of simulation")) << o.screen;
  EXPECT_TRUE(test::contains(o.screen, " FAILED TO MEET SOLVER CONVERGENCE CRITERIA 1 TIME(S)")) << o.screen;
  for (const std::string& text : {o.screen, o.listing})
    EXPECT_TRUE(test::contains(text, " THE 6 ACTIVE CELLS JOINED TO LAYER 1, ROW 1, COLUMN 1 (HEAD ")) << text;
  EXPECT_TRUE(test::contains(o.listing, " FAILURE TO MEET SOLVER CONVERGENCE CRITERIA")) << o.listing;
  EXPECT_TRUE(test::contains(o.listing, " STOPPING SIMULATION")) << o.listing;
}

// Two billion calls of the zeta solve's PCG: the record of every inner
// iteration, 77 GiB, was made and the allocator gave out (under the
// sanitizers, a report).  It is refused where it does not fit in memory.
TEST(FoundByTheCampaignOnThisMachine, SwiSolverRecordsPastTheMemory) {
  if (fits_in_memory(36.0 * 2147483647.0)) GTEST_SKIP() << "the records would fit in this machine's memory";
  check_found_fault({"SwiSolverRecordsPastTheMemory", seawater_interface, "m.VOV2", "20 50 1 1.0E-6",
                     "2147483647 1 1 1.0E-6", 1,
                     "m.VOV2:4: VOV2 MXITER x ITER1: the iteration records of the zeta solve", {}, false});
}

// The same for the head solution's PCG file: two billion calls of a time
// step, each with its record.
TEST(FoundByTheCampaignOnThisMachine, PcgRecordsPastTheMemory) {
  if (fits_in_memory(36.0 * 2147483647.0)) GTEST_SKIP() << "the records would fit in this machine's memory";
  check_found_fault({"PcgRecordsPastTheMemory", two_layers_with_a_well, "m.pcg", "50 100 1", "2147483647 1 1", 1,
                     "ITER1 x MXITER: the iteration records of the PCG solver", {}, false});
}

// Faults found by hand, on inputs the random damage does not make (named
// pipes among them).
class FoundByHand : public ::testing::TestWithParam<FoundFault> {};

TEST_P(FoundByHand, EndsCleanly) { check_found_fault(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Inputs, FoundByHand,
    ::testing::Values(
        // A package input, an output and a list's OPEN/CLOSE file that are
        // named pipes with no process at their other end: opening the input
        // waited for ever, and the output took a pipe's buffer of records
        // before its writes waited for ever.  A pipe is now refused as the
        // file is opened.
        FoundFault{"PackageInputIsAPipe", strip_with_list_boundaries, "m.nam", "m.WEL", "pipe.wel", 1,
                   "it is a named pipe, not a file", {"pipe.wel"}},
        FoundFault{"OutputIsAPipe", strip_with_list_boundaries, "m.nam", "m.cbc", "pipe.cbc", 1,
                   "it is a named pipe, not a file", {"pipe.cbc"}},
        FoundFault{"ListFileIsAPipe", strip_with_list_boundaries, "m.WEL", "1 40\n1\n", "1 40\n1\nOPEN/CLOSE pipe.txt\n",
                   1,
                   "the OPEN/CLOSE file of the list must open for reading, got \"pipe.txt\": it is a named pipe, not a "
                   "file",
                   {"pipe.txt"}},
        // An output, or the listing, on the file an array is read from
        // through OPEN/CLOSE: the name file emptied it before the array was
        // read.  Such a file now counts as named in the name file.
        FoundFault{"OutputOnAFileReadThroughOpenClose", heads_through_open_close, "m.nam", "m.hds REPLACE",
                   "strt.txt REPLACE", 1,
                   "m.nam:6: a file that an input reads may not be opened for writing, got \"strt.txt\", read through "
                   "OPEN/CLOSE at m.bas:5"},
        FoundFault{"OutputOnAFileReadThroughAQuotedOpenClose", heads_through_quoted_open_close, "m.nam",
                   "m.hds REPLACE", "strt.txt REPLACE", 1,
                   "m.nam:6: a file that an input reads may not be opened for writing, got \"strt.txt\", read through "
                   "OPEN/CLOSE at m.bas:5"},
        FoundFault{"ListingOnAFileReadThroughOpenClose", heads_through_open_close, "m.nam", "LIST 7 m.lst",
                   "LIST 7 ./strt.txt", 1,
                   "m.nam:2: a file that an input reads may not be opened for writing, got \"./strt.txt\", read "
                   "through OPEN/CLOSE at m.bas:5 (as \"strt.txt\")",
                   {},
                   false},
        // A conductivity, leakance or storage value near the end of the
        // single-precision range: the conductance or capacity made from it
        // passed the range, and the run stopped only on the solver's
        // residual that was not a number, naming a cell and not the input.
        FoundFault{"TransmissivityPastTheRange", valley_example, "valley.bcf", "CONSTANT 500.0", "CONSTANT 1e38", 1,
                   "valley.bcf:5: BCF6: the conductance between layer 1, row 1, column 1 and layer 1, row 1, column 2, "
                   "made from TRANSMIS. ALONG ROWS, is not a finite number in single precision: the values there must "
                   "be smaller, got 1e+38 and 1e+38"},
        FoundFault{"LeakancePastTheRange", valley_example, "valley.bcf", "CONSTANT 0.002", "CONSTANT 1e38", 1,
                   "valley.bcf:6: BCF6: the conductance between layer 1, row 1, column 1 and layer 2, row 1, column 1, "
                   "made from VERT HYD COND /THICKNESS times the cell area, is not a finite number in single "
                   "precision: the values there must be smaller, got 1e+38"},
        FoundFault{"StorageCoefficientPastTheRange", valley_example, "valley.bcf", "CONSTANT 2.0E-4", "CONSTANT 1e38",
                   1,
                   "valley.bcf:4: BCF6: the storage capacity of layer 1, row 1, column 1 (PRIMARY STORAGE COEF times "
                   "the cell area) is not a finite number in single precision, got 1e+38"},
        FoundFault{"ParameterValuePastTheRange", lpf_example, "lpf.pval", "HK_WEST 8.0", "HK_WEST 1e38", 1,
                   "lpf.lpf:21: LPF: the conductance between layer 2, row 1, column 1 and layer 2, row 1, column 2, made "
                   "from HYD. COND. ALONG ROWS, is not a finite number in single precision: the values there must be "
                   "smaller, got 5e+37 and 5e+37"},
        FoundFault{"SpecificStoragePastTheRange", lpf_example, "lpf.lpf", "CONSTANT 1e-05", "CONSTANT 1e38", 1,
                   "lpf.lpf:18: LPF: the storage capacity of layer 1, row 1, column 1 (SPECIFIC STORAGE times the cell "
                   "area) is not a finite number in single precision, got 1e+38"},
        FoundFault{"UpwConductivityPastTheRange", upw_example, "upw.upw", "CONSTANT 2\n", "CONSTANT 1e38\n", 1,
                   "upw.upw:8: UPW: the conductance between layer 1, row 1, column 1 and layer 1, row 1, column 2, made "
                   "from HYD. COND. ALONG ROWS, is not a finite number in single precision: the values there must be "
                   "smaller, got 1e+38 and 1e+38"},
        FoundFault{"HufConductivityPastTheRange", huf_example, "huf.huf", "K_SAND HK 4.0", "K_SAND HK 1e38", 1,
                   "huf.huf: HUF2: the flow coefficients of layer 1, row 1, column 1, made from its horizontal terms "
                   "along rows and columns and its LVDA angle, are not finite numbers in single precision: the "
                   "parameter values must be smaller, got inf, inf and 30"},
        FoundFault{"LvdaAnglePastTheRange", huf_example, "huf.lvd", "TURN LVDA 30.0", "TURN LVDA 1e38", 1,
                   "the parameter values must be smaller, got 76.37128, 76.37128 and 1e+38"},
        FoundFault{"HufVerticalConductancePastTheRange", huf_example, "huf.huf", "VANI VANI 5.0 2",
                   "VANI VANI 1e-37 2", 1,
                   "huf.huf: HUF2: the vertical conductance between layer 1, row 1, column 1 and the cell below (the "
                   "cell area over the vertical resistance of the hydrogeologic units between their centres) is not a "
                   "finite number in single precision: the resistance is too small, the units' vertical "
                   "conductivities must be smaller or their VANI values larger, got 1.267088e-37"},
        FoundFault{"HufStoragePastTheRange", huf_example, "huf.huf", "SS_ALL SS 1.0E-5", "SS_ALL SS 1e37", 1,
                   "huf.huf: HUF2: the storage capacity of layer 1, row 1, column 1 (the storage parameters of its "
                   "hydrogeologic units times the cell area) is not a finite number in single precision"},
        FoundFault{"BarrierCharacteristicPastTheRange", lpf_example, "lpf.hfb", "1 2 5 2 6 1.0E-4", "1 2 5 2 6 1e38",
                   1,
                   "lpf.hfb: HFB6: barrier 2 between layer 1, row 2, column 5 and row 2, column 6: the face "
                   "conductance its hydraulic characteristic HYDCHR gives is not a finite number in single precision, "
                   "got 1e+38"},
        // A negative river or head-dependent boundary conductance runs as
        // given (the flow against the head difference), with a warning in
        // the listing naming the entry.
        FoundFault{"NegativeRiverConductance", lists_example, "lists.riv", "1 3 6 26.0 300.0 24.0",
                   "1 3 6 26.0 -30.0 24.0", 0,
                   " *** WARNING *** RIV: entry 3 (layer 1, row 3, column 6) of the stress period's list (read up to "
                   "lists.riv:9) has a negative conductance, -30, used as given: its flow runs against the head "
                   "difference (1 of the 6 entries)"},
        FoundFault{"NegativeBoundaryConductance", lists_example, "lists.ghb", "1 2 12 20.0 500.0", "1 2 12 20.0 -5.0",
                   0,
                   " *** WARNING *** GHB: entry 2 (layer 1, row 2, column 12) of the stress period's list (read up to "
                   "lists.ghb:9) has a negative conductance, -5, used as given"},
        // The link file on the same file: it replaced the recharge array
        // before the array was read.
        FoundFault{"LinkFileOnAFileReadThroughOpenClose", link_with_recharge_through_open_close, "link.lmt",
                   "OUTPUT_FILE_NAME  link.ftl", "OUTPUT_FILE_NAME  rech.txt", 1,
                   "LMT6: the link file 'rech.txt' is read as input through OPEN/CLOSE at link.rch:4; name a file of "
                   "its own with OUTPUT_FILE_NAME"}),
    [](const ::testing::TestParamInfo<FoundFault>& i) { return std::string(i.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Damages, FoundByTheCampaign,
    ::testing::Values(
        // A starting head above 1e30 became the default reference head of
        // a single MNW1 node, which then read as the first node of a well of
        // several nodes whose last node lay far past the table.
        FoundFault{"Mnw1ReferenceHeadAboveTheWellMarks", first_multi_node_wells, "m.bas",
                   "-999.0\nINTERNAL 1.0 (FREE) -1\n5 5 5", "-999.0\nINTERNAL 1.0 (FREE) -1\n5 3.4e38 5", 2,
                   "FAILED TO MEET SOLVER CONVERGENCE CRITERIA"},
        // A stress period longer than the single-precision range in seconds:
        // the time summary converts in double precision.
        FoundFault{"PeriodLongerThanTheRangeInSeconds", two_layers_with_a_well, "m.dis", "1 1 1 SS", "3.4e38 1 1 SS",
                   0, "         TOTAL TIME 2.93760E+43 4.89600E+41 8.16000E+39 3.40000E+38 9.30869E+35"},
        // A cell area beyond the range: the reservoir areas and volumes
        // were infinite.
        FoundFault{"CellAreaBeyondTheRange", rising_reservoir, "m.dis", "CONSTANT 10\n", "CONSTANT 1e38\n", 1,
                   "m.dis:5: DELC(1): the area of the cell of row 1, column 1 (DELR 1e+38 times DELC) must be within "
                   "the single-precision range, got 10"},
        // Two billion time steps, each too short to move the clock: a run
        // without end.
        FoundFault{"StepsTooShortToAdvanceTheClock", cross_section, "m.dis", "2.0 2 1.0 TR", "2.0 2147483647 1.0 TR",
                   1, "m.dis:9: NSTP of stress period 1: its shortest time step (9.313226e-10) is too short to "
                      "advance the time of the period in single precision, got 2147483647"},
        // A land surface far below the stage: the reservoir volume, past
        // the single-precision range, is summed in double precision.
        FoundFault{"ReservoirVolumeBeyondTheRange", rising_reservoir, "m.RES", "1 2 3 0", "1 2 -1e38 0", 0,
                   "       1     1.0000      100.00     0.10000E+41"},
        // Two billion iteration parameters of SIP, made and listed, of
        // which at most MXITER are ever used.
        FoundFault{"SipParametersPastTheIterations", sip_layers, "m.pcg", "400 5", "400 2147483647", 1,
                   "m.pcg:2: NPARM, the number of iteration parameters, must not be more than MXITER (400): the "
                   "parameters past it are never used, got 2147483647"},
        // An IBOUND of the largest integer beside an active cell: the
        // Newton solver's search for isolated cells summed |IBOUND| and
        // overflowed (seen under the sanitizers).
        FoundFault{"NewtonIboundOfTheLargestInteger", upw_newton_xmd, "m.bas", "-1 1 1 1 1 1 1 1 1\n",
                   "-1 2147483647 1 1 1 1 1 1 1\n", 0, "ZRK REQUIRED"},
        // Multi-node wells in a steady model with no head held anywhere:
        // the heads run away, and with a well radius of 3.4e38 or
        // starting heads of 5e-38 they passed the single-precision range and
        // were saved as infinities after a normal end.
        FoundFault{"RunawayHeadsPastTheSingleRange", multi_node_wells_not_held, "m.MNW2", "THIEM 1 0 1 0\n-1\n",
                   "THIEM 1 0 1 0\n3.4e38\n", 1, "IS BEYOND THE SINGLE-PRECISION RANGE:"},
        FoundFault{"RunawayHeadsFromAStartingHead", multi_node_wells_not_held, "m.bas", "-999.0\nINTERNAL 1.0 (FREE) -1",
                   "-999.0\nINTERNAL 1e-38 (FREE) -1", 1, "IS BEYOND THE SINGLE-PRECISION RANGE:"},
        // Two billion seawater observations: their records were made before
        // a line of them was read, and the allocator gave out.
        FoundFault{"SwiObservationsPastTheFile", seawater_interface, "m.VOV2", "1 1 1 31 40 61",
                   "1 1 2147483647 31 40 61", 1, "VOV2 dataset 8 expected"},
        // A water-table subsidence model without stress periods: the start
        // of the interbed state read the steady flag of a first period that
        // does not exist, and an output-control record flagged steps of it.
        FoundFault{"SwtWithoutStressPeriods", water_table_subsidence, "m.dis", "1 1 3 2 4 2", "1 1 3 0 4 2", 0,
                   "NUMBER OF SYSTEMS OF INTERBEDS FOR WT SUBSIDENCE:  1"},
        // Two billion adaptive sub-steps of every time step, each a zeta
        // solve: a run without end.
        FoundFault{"SwiSubstepsWithoutEnd", seawater_interface, "m.VOV2", "31 40 61\n2 999 2\n20 50 1 1.0E-6 1.0E-5 1.0 1 1.0\n0.2 0.2 0.1 0.1\n",
                   "31 40 61 ADAPTIVE\n2 999 2\n20 50 1 1.0E-6 1.0E-5 1.0 1 1.0\n0.2 0.2 0.1 0.1\n2147483647 2147483647 0.1\n", 1,
                   "m.VOV2:6: VOV2 NADPTMX, the largest number of sub-steps of a time step, must be at most 10000, got "
                   "2147483647"},
        // A slope fraction of 1e38: the ratio of a surface's move to the
        // allowed one passed the range, and the listing showed an infinite
        // adjustment factor after a normal end.
        // A GMRES restart length of the largest integer: restart + 1
        // overflowed in sizing the Krylov basis, and the run aborted on an
        // exception.
        FoundFault{"GmresRestartPastTheMemory", upw_newton_gmres, "m.pcg", "1 1 1 COMPLEX\n",
                   "1 1 1 SPECIFIED 0.85 1e-5 0 0.1 1 50 1.1 0.7\n100 1 1 1e-3 2147483647\n", 1,
                   "m.pcg:3: the GMRES restart length must leave the work arrays in memory ("},
        // Two billion ORTHOMIN directions of the XMD solver: their vectors
        // were asked of the allocator in the middle of the first solve.
        FoundFault{"XmdDirectionsPastTheMemory", upw_newton_xmd, "m.pcg", "\n2 0 3 5 0 0.0", "\n1 0 3 2147483647 0 0.0",
                   1, "m.pcg:3: NORTH (XMD orthogonalizations) must leave the ORTHOMIN work in memory ("},
        // An observed head of 1e38: the square of its difference from the
        // simulated head, in single precision, made the listing's sum of
        // squared differences infinite after a normal end.
        FoundFault{"ObservedHeadNearTheEndOfTheRange", observations_example, "obs.hob", "H_S2 2 25.0 26.2",
                   "H_S2 2 25.0 1e38", 0, " SUM OF SQUARED DIFFERENCE:    1.00000E+76"},
        // Two billion points of a reservoir's stage-volume table, each a
        // line of the listing and a pass over the reservoir: a run without
        // end.
        FoundFault{"ReservoirTablePointsWithoutEnd", rising_reservoir, "m.RES", "         1         4\n",
                   "         1 999999999\n", 1,
                   "m.RES:1: RES: the stage-volume table may have at most 10000 points, got 999999999"},
        FoundFault{"SwiSlopeRatioPastTheRange", seawater_interface, "m.VOV2", "31 40 61\n2 999 2\n20 50 1 1.0E-6 1.0E-5 1.0 1 1.0\n0.2 0.2 0.1 0.1\n",
                   "31 40 61 ADAPTIVE\n2 999 2\n20 50 1 1.0E-6 1.0E-5 1.0 1 1.0\n0.2 0.2 0.1 0.1\n10 1 1e38\n", 0,
                   "ADJ. FACTOR:  0.340E+39"}),
    [](const ::testing::TestParamInfo<FoundFault>& i) { return std::string(i.param.name); });

INSTANTIATE_TEST_SUITE_P(Models, Damaged,
                         ::testing::Values(HarnessCase{"Valley", valley_example, 240, 120},
                                           HarnessCase{"Link", link_example, 120, 40},
                                           HarnessCase{"Strip", strip_with_list_boundaries, 160, 80},
                                           HarnessCase{"SpecifiedHeads", rising_specified_heads, 160, 80},
                                           HarnessCase{"TwoLayers", two_layers_with_a_well, 160, 80},
                                           HarnessCase{"Restart", restart_and_drawdown, 120, 40},
                                           HarnessCase{"NumericOutputControl", numeric_output_control, 120, 40},
                                           HarnessCase{"CrossSection", cross_section, 120, 40},
                                           HarnessCase{"Areal", areal_boundaries, 160, 80},
                                           HarnessCase{"Lpf", lpf_wetting_layers, 100, 40},
                                           HarnessCase{"UpwNewton", upw_newton_gmres, 100, 40},
                                           HarnessCase{"XmdNewton", upw_newton_xmd, 80, 30},
                                           HarnessCase{"Drt", drains_with_return_flow, 80, 30},
                                           HarnessCase{"Fhb", flow_and_head_boundaries, 80, 30},
                                           HarnessCase{"Res", rising_reservoir, 80, 30},
                                           HarnessCase{"Sip", sip_layers, 60, 20},
                                           HarnessCase{"De4", de4_layers, 60, 20},
                                           HarnessCase{"Str", stream_reaches, 80, 30},
                                           HarnessCase{"Hyd", hydrographs, 80, 30},
                                           HarnessCase{"FlowObservations", flow_observations, 120, 40},
                                           HarnessCase{"Huf2", hydrogeologic_units, 60, 20},
                                           HarnessCase{"Huf2Turned", hydrogeologic_units_turned, 60, 20},
                                           HarnessCase{"Sfr", stream_network, 60, 20},
                                           HarnessCase{"SfrMethods", stream_methods, 80, 30},
                                           HarnessCase{"SfrTransient", stream_transient_routing, 80, 30},
                                           HarnessCase{"SfrUnsat", stream_unsaturated, 80, 30},
                                           HarnessCase{"Mnw2", multi_node_wells, 60, 20},
                                           HarnessCase{"Mnwi", well_information, 60, 20},
                                           HarnessCase{"Mnw1", first_multi_node_wells, 60, 20},
                                           HarnessCase{"Gage", stream_gages, 60, 20},
                                           HarnessCase{"Lak", lakes, 60, 20},
                                           HarnessCase{"SfrLak", stream_lakes, 60, 20},
                                           HarnessCase{"Uzf", unsaturated_zone, 60, 20},
                                           HarnessCase{"Ibs", interbed_storage, 60, 20},
                                           HarnessCase{"Sub", subsidence, 60, 20},
                                           HarnessCase{"Swt", water_table_subsidence, 60, 20},
                                           HarnessCase{"Swr", surface_water_routing, 80, 30},
                                           HarnessCase{"SwrChannel", swr_channel_example, 80, 30},
                                           HarnessCase{"SwrAquifer", swr_aquifer_example, 80, 30},
                                           HarnessCase{"Vov2", seawater_interface, 60, 20},
                                           HarnessCase{"LpfExample", lpf_example, 120, 40},
                                           HarnessCase{"HufExample", huf_example, 80, 30},
                                           HarnessCase{"UpwExample", upw_example, 60, 20},
                                           HarnessCase{"ObservationsExample", observations_example, 160, 60},
                                           HarnessCase{"ListsExample", lists_example, 100, 40},
                                           HarnessCase{"OpenClose", heads_through_open_close, 60, 20}),
                         [](const ::testing::TestParamInfo<HarnessCase>& i) { return std::string(i.param.name); });

#define LINKED(f) []() { return with_link_file(f()); }
INSTANTIATE_TEST_SUITE_P(Linked, Damaged,
                         ::testing::Values(HarnessCase{"Lpf", LINKED(lpf_wetting_layers), 10, 5},
                                           HarnessCase{"Upw", LINKED(upw_newton_gmres), 10, 5},
                                           HarnessCase{"Huf2", LINKED(hydrogeologic_units), 10, 5},
                                           HarnessCase{"Drt", LINKED(drains_with_return_flow), 10, 5},
                                           HarnessCase{"Fhb", LINKED(flow_and_head_boundaries), 10, 5},
                                           HarnessCase{"Res", LINKED(rising_reservoir), 10, 5},
                                           HarnessCase{"Str", LINKED(stream_reaches), 10, 5},
                                           HarnessCase{"Sfr", LINKED(stream_network), 10, 5},
                                           HarnessCase{"SfrUnsat", LINKED(stream_unsaturated), 10, 5},
                                           HarnessCase{"Mnw2", LINKED(multi_node_wells), 10, 5},
                                           HarnessCase{"Mnw1", LINKED(first_multi_node_wells), 10, 5},
                                           HarnessCase{"Lak", LINKED(lakes), 10, 5},
                                           HarnessCase{"Uzf", LINKED(unsaturated_zone), 10, 5},
                                           HarnessCase{"Ibs", LINKED(interbed_storage), 10, 5},
                                           HarnessCase{"Sub", LINKED(subsidence), 10, 5},
                                           HarnessCase{"Swt", LINKED(water_table_subsidence), 10, 5},
                                           HarnessCase{"Vov2", LINKED(seawater_interface), 10, 5}),
                         [](const ::testing::TestParamInfo<HarnessCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace pel
