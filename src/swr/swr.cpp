// Surface-water routing: the allocate-and-read sequence (datasets 1A, 1B, 2
// and 3, the surface-water-only switch, the routing-step limit, the
// flow-package checks), the per-grid records and the rows of the run.
#include "swr/swr.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "basic/cbcstep.h"
#include "basic/global.h"
#include "flow/bcf.h"
#include "flow/huf.h"
#include "flow/lpf.h"
#include "flow/upw.h"
#include "swr/swr_detail.h"
#include "swr/swr_input.h"
#include "swr/swr_route.h"
#include "util/fformat.h"
#include "util/memory.h"
#include "util/units.h"

namespace pel {

using namespace swrlist;


// One SwrState per grid: GWF2SWR7AR creates and saves it, and the routines at the end of the file
// save, restore and release it by grid number.
GridModule<SwrState> SWRSTATE;

namespace {

constexpr std::string_view kIdentification =
    "SURFACE-WATER ROUTING PROCESS OF PELAGOR, INPUT AND PREPARATION";

// Texts of the listing, numbered from 1.
constexpr const char* kLabels[23] = {
    "SPECIFIED TIMESTEP", "RAINFALL",         "EVAPORATION",       "LATERAL INFLOW",     "STAGE",
    "STRUCTURE DATA",     "CENTRAL",          "UPSTREAM",          "NONE",               "SIGMOID",
    "LINEAR",             "IMPLICIT",         "NONE",              "EXPLICIT",           "NO SCALING",
    "SYMMETRIC SCALING",  "L2-NORM SCALING",  "LEVEL-POOL ROUTING", "TILTED-POOL ROUTING", "DIFFUSIVE-WAVE",
    "NONE",               "AVERAGE",          "INTERPOLATE"};
// n counts from 1. echo_controls adds a flag to the first number of a group, so the order of
// kLabels is fixed: 15 + IJACSCL gives 15, 16 or 17 for no, symmetric or L2-norm scaling, and 13 +
// I2DINVAR gives 12, 13 or 14 for -1, 0 or 1.
std::string label(int n) { return fixed_width(kLabels[n - 1], 20); }

// Indexed by ISOLVER - 1. The hexadecimal escape ends before the S because S is not a hexadecimal
// digit; a letter from A to F there would be read as part of it.
const std::string kSolverNames[3] = {fixed_width("LU DECOMPOSITION USING CROUT\x92S ALGORITHM", 40),
                                     fixed_width("BICONJUGATE GRADIENT STABILIZED", 40),
                                     fixed_width("GENERALIZED MINIMAL RESIDUAL", 40)};
// Indexed by IPC, which read_dataset3 holds to 0 .. 4 and sets to 0 for the direct solver.
constexpr const char* kPreconditioners[5] = {"NONE", "JACOBI", "INCOMPLETE LU", "MOD. INCOMPLETE LU",
                                             "INCOMPLETE LU THRES."};


// ---- options block (1B) ----------------------------------------------------
struct Option {
  // Compared whole with the word read, so an abbreviation does not match.
  const char* keyword;
  // True when an integer follows the keyword on its line: a unit number or, for the multicore
  // options, a count.
  bool value;
  // The number of the option that excludes this one, 0 for none. Partners name each other, so the
  // test works whichever of the two comes first.
  int partner;
};
// An option's number is its place here counted from 1. apply_option, option_file, the partner
// fields and the tests for 34 (END) in read_options all rely on it, so an entry put in the middle
// shifts every one of them.
constexpr Option kOptions[34] = {
    {"PRINT_SWR_TO_SCREEN", false, 0},
    {"SAVE_SWRDT", true, 0},
    {"SAVE_CONVERGENCE_HISTORY", true, 0},
    {"SAVE_RIVER_PACKAGE", true, 5},
    {"SAVE_RIVER_PACKAGE_ALL", true, 4},
    {"SAVE_AVERAGE_RESULTS", false, 0},
    {"USE_TABFILES", false, 0},
    {"USE_NONCONVERGENCE_CONTINUE", false, 0},
    {"USE_UPSTREAM_WEIGHTING", false, 0},
    {"USE_INEXACT_NEWTON", false, 0},
    {"USE_STEADYSTATE_STORAGE", false, 0},
    {"USE_LAGGED_OPR_DATA", false, 0},
    {"USE_LINEAR_DEPTH_SCALING", false, 0},
    {"USE_DIAGONAL_SCALING", false, 15},
    {"USE_L2NORM_SCALING", false, 14},
    {"USE_RCMREORDERING", false, 17},
    {"USE_RCMREORDERING_IF_IMPROVEMENT", false, 16},
    {"USE_STAGE_TRANSFORM", false, 0},
    {"USE_WEIGHTED_HEADS", false, 0},
    {"USE_IMPLICIT_NEWTON_CORRECTION", false, 21},
    {"USE_EXPLICIT_NEWTON_CORRECTION", false, 20},
    {"USE_ORIGINAL_2D_QM_FORMULATION", false, 23},
    {"USE_IMPLICIT_INVARIATE_QM", false, 22},
    {"USE_SOURCECELL_INVARIATE_QM", false, 0},
    {"USE_FRACTIONAL_TOLR", false, 26},
    {"USE_L2NORM_TOLR", false, 25},
    {"SAVE_SWROBSERVATIONS", true, 28},
    {"SAVE_SWROBSERVATIONS_ALL", true, 27},
    {"USE_MULTICORE", true, 0},
    {"USE_MULTICORE_VECTOR", true, 0},
    {"USE_DIRECT_RUNOFF", true, 0},
    {"USE_GLOBAL_TOLA", false, 33},
    {"USE_ABSOLUTE_TOLA", false, 32},
    {"END", false, 0},
};

// ---- output units ------------------------------------------------------------

// An output file the input names: its unit, what it is and where.
struct NamedUnit {
  // Kept with its sign as given in the input; the comparison for shared units uses the magnitude.
  int unit;
  std::string file;
  InputPlace where;
};

enum class UnitForm { BySign, Text, Binary };

// The one check of every output unit of the SWR input (`item` names the
// dataset or option, `file` the file): 0 names no file; otherwise the
// unit's magnitude must be a file of the name file that the run may write,
// of the form the sign asks for (positive text, negative binary) unless the
// file has one form only, and never the listing file, an input file of the
// run or unit 99 (where OPEN/CLOSE files are read).  Two output files of
// the process never share a unit.  The cell-by-cell budget file (`budget`)
// is checked as every package's budget unit is (check_cbc_unit), so output
// control knows it.
void check_output_file(std::vector<NamedUnit>& named, int unit, UnitForm form, const InputPlace& where,
                       const std::string& item, const std::string& file, bool budget = false) {
  // A unit of 0 is not recorded either, so several files may be left out without clashing with
  // each other.
  if (unit == 0) return;
  const std::string what = "SWR " + item + ": the " + file;
  if (form == UnitForm::Text && unit < 0) stop_input(where, what + " is a text file and needs a positive unit", std::to_string(unit));
  // With BySign, -31 asks for a binary file on unit 31 and 31 for a text file on the same unit. A
  // text-only file has been refused above if its unit is negative.
  const bool binary = form == UnitForm::Binary || (form == UnitForm::BySign && unit < 0);
  const std::string need = what + " must be a writable " + (binary ? "DATA(BINARY)" : "DATA (text)") +
                           " file of the name file" +
                           (form == UnitForm::BySign ? (binary ? " (a negative unit writes binary)" : " (a positive unit writes text)")
                                                     : "");
  // a unit number's magnitude: the most negative integer has none
  if (unit == std::numeric_limits<int>::min())
    stop_input(where, need + "; no unit has that number", std::to_string(unit));
  // Must come after the test for the most negative integer, whose absolute value does not fit in
  // an int.
  const int u = std::abs(unit);
  if (u == 99) stop_input(where, need + "; unit 99 is where the array readers open their files", std::to_string(unit));
  if (budget)
    check_cbc_unit(u, where, "SWR", need);
  else
    check_data_unit(u, where, need, binary, UnitUse::Output);
  // Units 31 and -31 are the same file, so both sides are compared by magnitude. The message names
  // the earlier file and where it was given.
  for (const NamedUnit& n : named)
    if (std::abs(n.unit) == u)
      stop_input(where,
                 what + " needs a unit of its own; unit " + std::to_string(u) + " is already the " + n.file + " (" +
                     place_text(n.where) + ")",
                 std::to_string(unit));
  // Recorded only after every test, so that later files are compared with accepted units alone.
  named.push_back({unit, file, where});
}

// Turns one accepted option into its control fields; v is 0 for an option that takes no value.
// read_options calls it after the whole block is read, and since partners are never both accepted,
// the calls do not overwrite each other's fields.
void apply_option(SwrState& s, int no, int v) {
  switch (no) {
    case 1: s.ISWRSCRN = 1; break;
    case 2: s.IUSWRDT = v; break;
    case 3:
      if (v < 0) swr_stop("VID1 ERROR: SAVE_CONVERGENCE_HISTORY UNITMUST BE ASCII");
      s.IUCONV = v;
      break;
    case 4: s.IURIV = v; break;
    case 5: s.IURIV = v; s.IRIVALL = 1; break;
    case 6: s.ISAVEAVG = 1; break;
    case 7: s.NTABS = 1; break;
    case 8: s.ISWRCONT = 1; break;
    case 9: s.IUPSTREAM = 1; break;
    case 10: s.INEXCTZRK = 1; break;
    case 11: s.ISSSTOR = 1; break;
    case 12: s.ILAGSTROPR = 1; break;
    // Provisional: read_dataset2 sets IDPTHSCL back to 0 when the minimum depth is 0.
    case 13: s.IDPTHSCL = 2; break;
    case 14: s.IJACSCL = 1; break;
    case 15: s.IJACSCL = 2; break;
    case 16: s.IRCMORD = 1; break;
    case 17: s.IRCMORD = -1; break;
    case 18: s.ISTGTRANS = 1; break;
    case 19: s.IWGTHDS = 1; break;
    case 20: s.INEWTCORR = 1; break;
    case 21: s.INEWTCORR = -1; break;
    // Value 0 also makes create_tables allocate 1 by 1 placeholders in place of the full
    // two-dimensional maps.
    case 22: s.I2DINVAR = 0; break;
    case 23: s.I2DINVAR = -1; break;
    case 24: s.ISRCINVAR = 0; break;
    case 25: s.ITOLRFRAC = 1; break;
    case 26: s.ITOLRL2 = 1; break;
    case 27: s.IUSWROBS = v; break;
    case 28: s.IUSWROBS = v; s.IOBSALL = 1; break;
    // A count of 0 or less is taken as one core.
    case 29: s.NCORES = std::max(v, 1); break;
    case 30: s.NVECCORES = std::max(v, 1); break;
    case 31:
      if (v < 0) {
        line(" DIRECT RUNOFF UNIT MUST BE >= 0");
        swr_stop("DIRECT RUNOFF UNIT MUST BE >= 0");
      }
      s.IUDIRUNOFF = v;
      break;
    case 32: s.ITOLAMODE = 1; break;  // USE_GLOBAL_TOLA: one test over the sum of the reaches
    case 33: s.ITOLAMODE = 2; break;  // USE_ABSOLUTE_TOLA: each reach's own change
    default: break;
  }
}

// The output file an option names, or null for an option without one.
const char* option_file(int no) {
  // Option 31 also carries a unit, but runoff data are read from that one, so it gets null here
  // and is not tested as an output file.
  switch (no) {
    case 2: return "sub-step-length file";
    case 3: return "convergence-history file";
    case 4:
    case 5: return "river-package file";
    case 27:
    case 28: return "observation file";
    default: return nullptr;
  }
}

// Works in two passes: the block is read up to END with conflicts settled and units checked, then
// the accepted options are listed and applied in order of number. The fields of SwrState therefore
// stay as they were until the block is complete.
void read_options(SwrState& s, Unit& in, std::vector<NamedUnit>& named) {
  SGWF2SWR7DSHEAD("1B");
  // Both lists are indexed by option number, 1 .. 34; entry 0 is unused.
  bool accepted[35] = {};
  int value[35] = {};
  int count = 0;
  for (;;) {
    SGWF2SWR7SKIPCOMMENTS(in);
    SwrItems it(in, "1B", "an option of dataset 1B or END");
    const std::string word(it.word());
    int taken = 0;
    // A keyword already accepted no longer matches, so a repeat is reported as unrecognized and
    // its first value stands. A keyword turned down because of its partner can match again, and is
    // turned down again.
    for (int n = 1; n <= 34; ++n)
      if (word == kOptions[n - 1].keyword && !accepted[n]) {
        taken = n;
        break;
      }
    if (taken == 0) {
      line(" UNRECOGNIZED VID1 OPTION: " + word);
      continue;
    }
    const Option& o = kOptions[taken - 1];
    accepted[taken] = true;
    ++count;
    // Read before the partner test, so a missing or bad value is met even for an option that is
    // then dropped.
    if (o.value) value[taken] = it.integer(o.keyword);
    // The first of two partners wins: with option 14 accepted, option 15 is cleared again and the
    // count returns to what it was, without a message. A dropped option's unit is not checked or
    // recorded.
    if (o.partner != 0 && accepted[o.partner]) {
      accepted[taken] = false;
      --count;
    } else if (const char* what = option_file(taken); what && !(taken == 3 && value[taken] < 0)) {
      // A negative convergence-history unit has its own message below.
      check_output_file(named, value[taken], taken == 2 || taken == 27 || taken == 28 ? UnitForm::BySign : UnitForm::Text,
                        it.place(), std::string("option ") + o.keyword, what);
    }
    if (taken == 34) break;
  }
  if (count <= 1) return;  // END alone
  line("");
  line("");
  line(" SUMMARY OF VID1 OPTIONS USED IN SIMULATION");
  line(" OPTION OPTION KEYWORD" + std::string(22, ' ') + " FILE UNIT");
  line(" " + dashes(6) + " " + dashes(35) + " " + dashes(10));
  for (int n = 1; n <= 33; ++n) {
    if (!accepted[n]) continue;
    if (value[n] != 0)
      put("1X,I6,1X,A,1X,I10", n, fixed_width(kOptions[n - 1].keyword, 35), value[n]);
    else
      put("1X,I6,1X,A,1X,A", n, fixed_width(kOptions[n - 1].keyword, 35), "      NONE");
  }
  line(" " + dashes(53));
  for (int n = 1; n <= 33; ++n)
    if (accepted[n]) apply_option(s, n, value[n]);
}

// ---- dataset 1A ---------------------------------------------------------------
void read_1a(SwrState& s, Unit& in, std::vector<NamedUnit>& named) {
  // Reads the sizes and flags that the rest of the input depends on: NREACHES for the tables,
  // ISWROPT for whether dataset 1B follows. The items are taken by position, so the order of the
  // reads is the order of the record.
  SwrItems it = swr_dataset(in, "1A", "dataset 1A");
  s.NREACHES = it.integer("NREACHES");
  if (s.NREACHES < 1) it.refuse("SWR dataset 1A: NREACHES must be at least 1", std::to_string(s.NREACHES));
  // Tests the memory before anything is sized by NREACHES. The four doubles for each reach are
  // what RCHQAQ takes in create_tables.
  swr_table_fits(it.place(), "dataset 1A: NREACHES", s.NREACHES, double(sizeof(SwrReach) + 4 * sizeof(double)),
                 "reaches");
  s.ISWRONLY = it.integer("ISWRONLY");
  s.surface_only = s.ISWRONLY > 0;
  s.ISWRCBC = it.integer("ISWRCBC");
  s.ISWRPRGF = it.integer("ISWRPRGF");
  s.ISWRPSTG = it.integer("ISWRPSTG");
  s.ISWRPQAQ = it.integer("ISWRPQAQ");
  s.ISWRPQM = it.integer("ISWRPQM");
  s.ISWRPSTR = it.integer("ISWRPSTR");
  s.ISWRFRN = it.integer("ISWRFRN");
  const InputPlace at = it.place();
  // Only a positive unit names a budget file; 0 and negative values pass without a check.
  if (s.ISWRCBC > 0)
    check_output_file(named, s.ISWRCBC, UnitForm::Binary, at, "dataset 1A", "cell-by-cell budget file ISWRCBC", true);
  const struct {
    int unit;
    const char* what;
  } files[] = {{s.ISWRPRGF, "reach-group flow file ISWRPRGF"},
               {s.ISWRPSTG, "stage file ISWRPSTG"},
               {s.ISWRPQAQ, "aquifer-reach flow file ISWRPQAQ"},
               {s.ISWRPQM, "connection-flow file ISWRPQM"},
               {s.ISWRPSTR, "structure-flow file ISWRPSTR"}};
  // Sharing the list with the budget file and the options of 1B catches a unit used twice anywhere
  // in the two datasets.
  for (const auto& f : files)
    check_output_file(named, f.unit, UnitForm::BySign, at, "dataset 1A", f.what);
  s.NAUX = 0;
  s.IRDAUX = 0;
  s.ISWROPT = 0;
  // AUX with its name and SWROPTIONS may come in any order and number. The first other word ends
  // the loop, and the rest of the line is not looked at.
  for (;;) {
    const std::string w(it.word());
    if (w == "AUXILIARY" || w == "AUX") {
      // Names past the twentieth are passed over.
      const std::string name = fixed_width(it.word(), 16);
      // The name has been taken from the line already, so a name past the twentieth is not
      // mistaken for a keyword and does not end the loop.
      if (s.NAUX < 20) {
        ++s.NAUX;
        s.SWRAUXNAMES.push_back(name);
        line(" AUXILIARY VID1 VARIABLE: " + name);
      }
    } else if (w == "SWROPTIONS") {
      s.ISWROPT = 1;
      line(" VID1 OPTIONS SPECIFIED IN DATASET 1B");
    } else {
      break;
    }
  }
}

// ---- datasets 2 and 3 -------------------------------------------------------------
void read_dataset2(SwrState& s, Unit& in) {
  // Reads the unit conversions and the routing time steps. Lengths given as 0 are replaced by the
  // first aquifer time step, so the order matters: read, compare the given values, fill in the
  // zeros, and only then decide on adaptive steps.
  SwrItems it = swr_dataset(in, "2", "dataset 2");
  // Kept so that swr_routing_step_limit can point to this dataset if RTMAX later proves longer
  // than an aquifer step.
  s.rtmax_place = it.place();
  auto stop = [&](std::string_view m) { it.stop(m); };
  const float dlen = it.real("DLENCONV");
  const float tconv = it.real("TIMECONV");
  // Both divide the flow and length conversions.
  if (!(dlen > 0.0f)) it.refuse("SWR dataset 2: DLENCONV must be greater than 0", value_text(dlen));
  // Written as a negated comparison so that NaN is refused along with 0 and negative values.
  if (!(tconv > 0.0f)) it.refuse("SWR dataset 2: TIMECONV must be greater than 0", value_text(tconv));
  s.DLENCONV = SGWF2SWR7REALTODBL(dlen);
  s.TIMECONV = SGWF2SWR7REALTODBL(tconv);
  s.RTINI = it.real("RTINI");
  if (s.RTINI < 0.0f) stop("RTINI MUST BE GREATER THAN ZERO");
  s.RTMIN = it.real("RTMIN");
  s.IRTMINDELT = 0;
  if (s.RTMIN < 0.0f) stop("RTMIN MUST BE GREATER THAN ZERO");
  // A length of 0 is a request for the aquifer time step; the flag records it, since RTMIN itself
  // is overwritten below.
  if (s.RTMIN == 0.0f) s.IRTMINDELT = 1;
  s.RTMAX = it.real("RTMAX");
  s.IRTMAXDELT = 0;
  if (s.RTMAX < 0.0f) stop("RTMAX MUST BE GREATER THAN ZERO");
  if (s.RTMAX == 0.0f) s.IRTMAXDELT = 1;
  s.RTPRN = it.real("RTPRN");
  // An increment shorter than the shortest routing step becomes 0, which swr_routing_step_limit
  // takes as no print increment. With RTMIN given as 0, this catches only negative values.
  if (s.RTPRN < s.RTMIN) s.RTPRN = 0.0f;
  s.RTPRNNEXT = s.RTPRNLAST = s.RTPRN;
  // These three tests skip a limit that was given as 0 and has no value yet: RTMIN = 60 with RTMAX
  // = 0 is accepted here, and RTMAX is filled in further down.
  if (s.RTMIN > s.RTMAX && s.IRTMAXDELT == 0) stop("RTMAX MUST BE GREATER THAN OR EQUAL TO RTMIN");
  if (s.RTMIN > s.RTINI && s.IRTMINDELT == 0) stop("RTINI MUST BE GREATER THAN OR EQUAL TO RTMIN");
  if (s.RTINI > s.RTMAX && s.IRTMAXDELT == 0) stop("RTINI MUST BE LESS THAN OR EQUAL TO RTMAX");
  s.RTMULT = it.real("RTMULT");
  if (s.RTMULT < 1.0f) stop("RTMULT MUST BE GREATER THAN OR EQUAL TO 1");
  s.NTMULT = it.integer("NTMULT");
  if (s.NTMULT < 1) stop("NTMULT MUST BE GREATER THAN OR EQUAL TO 1");
  s.DMINGRAD = SGWF2SWR7REALTODBL(it.real("DMINGRAD"));
  const float dmin = it.real("DMINDPTH");
  if (dmin < 0.0f) stop("DMINDPTH MUST BE GREATER THAN OR EQUAL TO 0");
  const double d = SGWF2SWR7REALTODBL(dmin);
  // A minimum depth of 0 switches depth scaling off, even if option 13 asked for it; dataset 1B
  // must therefore be read before this one.
  if (d > 0.0) {
    s.DMINDPTH = d;
  } else {
    s.DMINDPTH = 0.0;
    s.IDPTHSCL = 0;
  }
  s.DUPDPTH = 10.0 * s.DMINDPTH;
  float delt = 0, total = 0;
  // The first step of stress period 1 stands in for RTMIN and also replaces whatever RTINI was
  // given.
  if (s.IRTMINDELT == 1) {
    SGWF2SWR7STEPLEN(1, 1, delt, total);
    s.RTINI = s.RTMIN = delt;
    s.SWRTEND = total;
  }
  if (s.IRTMAXDELT == 1) {
    SGWF2SWR7STEPLEN(1, 1, delt, total);
    s.RTMAX = delt;
    // RTINI was not compared with RTMAX above in this case, so it is cut down to it here.
    s.RTINI = std::min(s.RTINI, s.RTMAX);
    s.SWRTEND = total;
  }
  s.RTMAXC = s.RTMAX;
  s.IADTIME = 0;
  s.step_factor = 1.0;
  s.step_work = 0.0;
  s.DMAXRAI = s.DMAXSTG = s.DMAXINF = 0.0;
  // Adaptive stepping needs a multiplier above 1 and room between the limits. When both limits
  // were given as 0 they are equal at this point, yet it is still switched on. The three items
  // below are read only in this case; otherwise the limits stay 0.
  if (s.RTMULT > 1.0f && (s.RTMAX > s.RTMIN || (s.IRTMINDELT == 1 && s.IRTMAXDELT == 1))) {
    s.IADTIME = 1;
    // Negative limits are raised to 0.
    s.DMAXRAI = std::max(SGWF2SWR7REALTODBL(it.real("DMAXRAI")), 0.0);
    s.DMAXSTG = std::max(SGWF2SWR7REALTODBL(it.real("DMAXSTG")), 0.0);
    s.DMAXINF = std::max(SGWF2SWR7REALTODBL(it.real("DMAXINF")), 0.0);
  }
}

// Which items the record holds depends on earlier ones: IPC only for ISOLVER 2 or 3, NLEVELS and
// DROPTOL only for IPC 4, IBTPRT only for IBT above 1, TOLRQ only with option 25 or 26. With
// ISOLVER = 1 and IBT = 5, IBTPRT comes straight after MUTSWR.
void read_dataset3(SwrState& s, Unit& in) {
  SwrItems it = swr_dataset(in, "3", "dataset 3");
  auto stop = [&](std::string_view m) { it.stop(m); };
  s.ISOLVER = it.integer("ISOLVER");
  if (s.ISOLVER < 1) stop("ISOLVER MUST MUST BE GREATER THAN 0");
  if (s.ISOLVER > 3) stop("ISOLVER MUST MUST BE 1, 2, OR 3");
  // The two tests above keep the index within the three names.
  s.CSOLVER = kSolverNames[s.ISOLVER - 1];
  s.NOUTER = it.integer("NOUTER");
  if (s.NOUTER < 1) stop("NOUTER MUST NOT EQUAL 0");
  // Every routing sub-step that does not converge runs all NOUTER
  // iterations: past the five digits the listing shows, a run without end.
  if (s.NOUTER > 99999)
    it.refuse("SWR dataset 3: NOUTER, the most outer iterations of a routing sub-step, must be at most 99999",
              std::to_string(s.NOUTER));
  s.NINNER = it.integer("NINNER");
  // The direct solver accepts any NINNER, but the item must still be given its place in the
  // record.
  if (s.ISOLVER > 1 && s.NINNER < 1) stop("NINNER MUST BE GREATER THAN 0 IF ISOLVER GREATER THAN 1");
  s.IBT = it.integer("IBT");
  s.TOLS = SGWF2SWR7REALTODBL(it.real("TOLS"));
  // A missing item is 0, but no residual is below a tolerance of 0: every
  // sub-step would fail.  TOLR (and TOLRQ below) must be given.
  s.TOLR = SGWF2SWR7REALTODBL(it.real("TOLR", SwrEnd::Stop));
  s.TOLA = SGWF2SWR7REALTODBL(it.real("TOLA"));
  s.DAMPSS = SGWF2SWR7REALTODBL(it.real("DAMPSS"));
  // Catches 0, negative values and NaN, so a missing item leaves the steady-state damping factor
  // at 1; DAMPTR is treated the same way.
  if (!(s.DAMPSS > 0.0)) s.DAMPSS = 1.0;
  s.DAMPTR = SGWF2SWR7REALTODBL(it.real("DAMPTR"));
  if (!(s.DAMPTR > 0.0)) s.DAMPTR = 1.0;
  s.IPRSWR = it.integer("IPRSWR");
  // A frequency below 1 is replaced by 999.
  if (s.IPRSWR < 1) s.IPRSWR = 999;
  s.MUTSWR = it.integer("MUTSWR");
  s.IPC = 0;
  if (s.ISOLVER > 1) {
    s.IPC = it.integer("IPC");
    if (s.IPC < 0) stop("IPC MUST BE GREATER THAN OR EQUAL TO 0");
    if (s.IPC > 4) stop("IPC MUST BE LESS THAN 4");
    if (s.IPC == 4) {
      s.NLEVELS = it.integer("NLEVELS");
      s.DROPTOL = SGWF2SWR7REALTODBL(it.real("DROPTOL"));
      if (s.NLEVELS < 0) stop("ILUT NLEVELS MUST BE GREATER THAN OR EQUAL TO 0");
      if (s.DROPTOL < 0.0) stop("ILUT DROPTOL MUST BE GREATER THAN OR EQUAL TO 0.0D0");
    }
  }
  s.IBTPRT = 0;
  if (s.IBT > 1) s.IBTPRT = it.integer("IBTPRT");
  s.TOLRQ = 0.0;
  // Depends on flags set by dataset 1B, which must have been applied by now; without them the item
  // is not read and the tolerance is 0.
  if (s.ITOLRFRAC != 0 || s.ITOLRL2 != 0) s.TOLRQ = SGWF2SWR7REALTODBL(it.real("TOLRQ", SwrEnd::Stop));
}

// A labelled echo line: the label blank-padded to 42 characters, "=", the value.
void labelled_i(std::string_view l, int v) { put("1X,A,\"=\",I5", fixed_width(l, 42), v); }
// The listing's number formats differ by kind: G switches between fixed and exponent form with the
// size of the value, while E below keeps the exponent form used for tolerances.
void labelled_g(std::string_view l, double v) { put("1X,A,\"=\",G15.7", fixed_width(l, 42), v); }
void labelled_e(std::string_view l, double v) { put("1X,A,\"=\",E15.7", fixed_width(l, 42), v); }
void labelled_a(std::string_view l, std::string_view v) { put("1X,A,\"=\",1X,A", fixed_width(l, 42), fixed_width(v, 20)); }
void labelled_l(std::string_view l, bool v) { put("1X,A,\"=\",L5", fixed_width(l, 42), v); }

// Runs before convert_controls, so the listing shows the tolerances in the units of the input.
void echo_controls(const SwrState& s) {
  line("");
  labelled_i("NUMBER OF REACHES", s.NREACHES);
  labelled_i("SURFACE WATER ONLY SIMULATION (>0=TRUE)", s.ISWRONLY);
  labelled_g("LENGTH CONVERSION FACTOR", s.DLENCONV);
  labelled_g("TIME CONVERSION FACTOR", s.TIMECONV);
  labelled_g("MINIMUM GRADIENT FOR FLOW", s.DMINGRAD);
  labelled_g("MAXIMUM DEPTH FOR SCALING REACH OUTFLOW", s.DUPDPTH);
  labelled_g("MINIMUM DEPTH FOR REACH OUTFLOW", s.DMINDPTH);
  // This and the next two lines pick from kLabels by the first number of the group plus the flag:
  // IDPTHSCL 0, 1 or 2 gives labels 9, 10 or 11.
  labelled_a("DIFFUSIVE-WAVE APPROX. SPATIAL WEIGHTING", label(7 + s.IUPSTREAM));
  labelled_a("DEPTH SCALING", label(9 + s.IDPTHSCL));
  labelled_a("TWO-DIMENSIONAL COORD.-INVARIANT APPROACH", label(13 + s.I2DINVAR));
  labelled_g("MINIMUM ROUTING TIME STEP LENGTH", s.RTMIN);
  labelled_g("MAXIMUM ROUTING TIME STEP LENGTH", s.RTMAX);
  labelled_g("INITIAL ROUTING TIME STEP LENGTH", s.RTINI);
  labelled_g("OUTPUT PRINT INCREMENT", s.RTPRN);
  labelled_g("ADAPTIVE TIME STEP INCREMENT (RTMULT)", s.RTMULT);
  labelled_i("ADAPTIVE TIME STEP INCREMENT FREQUENCY", s.NTMULT);
  labelled_g("MAXIMUM RAINFALL      PER ROUTING STEP", s.DMAXRAI);
  labelled_g("MAXIMUM STAGE  CHANGE PER ROUTING STEP", s.DMAXSTG);
  labelled_g("MAXIMUM INFLOW CHANGE PER ROUTING STEP", s.DMAXINF);
  line("");
  labelled_i("CBC OUTPUT UNIT (ISWRCBC)", s.ISWRCBC);
  labelled_i("GROUP FLOW TERMS OUTPUT UNIT (ISWRPRGF)", s.ISWRPRGF);
  labelled_i("REACH STAGE OUTPUT UNIT (ISWRPSTG)", s.ISWRPSTG);
  labelled_i("REACH AQ-RCH FLOW OUTPUT UNIT (ISWRPQAQ)", s.ISWRPQAQ);
  labelled_i("REACH LATERAL FLOW OUTPUT UNIT (ISWRPQM)", s.ISWRPQM);
  labelled_i("STRUCTURE FLOW OUTPUT UNIT (ISWRPSTR)", s.ISWRPSTR);
  labelled_l("SUMMARY VELOCITY AND FROUDE INFORMATION", s.ISWRFRN >= 1);

  line("");
  line("");
  line(" " + std::string(15, ' ') + "--- SWR SOLVER PARAMETERS ---");
  line(" SOLVER = " + s.CSOLVER);
  labelled_a("PRECONDITIONER", fixed_width(kPreconditioners[s.IPC], 20));
  labelled_a("JACOBIAN SCALING", label(15 + s.IJACSCL));
  labelled_i("MAXIMUM NUMBER OF OUTER ITERATIONS", s.NOUTER);
  labelled_i("MAXIMUM NUMBER OF INNER ITERATIONS", s.NINNER);
  labelled_l("NON-CONVERGENCE CONT.OF SWR AND PELAGOR", s.ISWRCONT >= 1);
  if (s.IPC == 4) {
    labelled_i("NUMBER OF LEVELS FOR ILUT (NLEVELS)", s.NLEVELS);
    labelled_e("DROP TOLERANCE FOR ILUT (DROPTOL)", s.DROPTOL);
  }

  labelled_e("MAXIMUM STAGE    TOLERANCE (TOLS)", s.TOLS);
  labelled_e("MAXIMUM ROOT     TOLERANCE (TOLR)", s.TOLR);
  labelled_l("INEXACT NEWTON APPROACH (INEXCTZRK)", s.INEXCTZRK >= 1);
  labelled_e("MAXIMUM AQ-RCH FLOW TOLERANCE (TOLA)", s.TOLA);
  labelled_e("STEADY-STATE DAMPENING PARAMETER (DAMPSS)", s.DAMPSS);
  labelled_e("TRANSIENT DAMPENING PARAMETER (DAMPTR)", s.DAMPTR);
  labelled_l("PSEUDO-TRANSIENT CONTINUATION APPROACH", s.ISSSTOR >= 1);
  labelled_i("SOLVER OUTPUT FREQUENCY (IPRSWR)", s.IPRSWR);
  labelled_i("CONVERGENCE PRINTING FLAG (MUTSWR)", s.MUTSWR);
  line("   0 - MAXIMUM RESIDUAL EACH SWR TIMESTEP");
  line("   1 - TOTAL NUMBER OF ITERATIONS EACH SWR TIMESTEP");
  line("   2 - NO PRINTING");
  line("   3 - PRINTING IF CONVERGENCE FAILS");
  labelled_l("BACKTRACKING ALLOWED", s.IBT >= 2);
  if (s.IBT > 1) {
    labelled_i("MAXIMUM BACKTRACKING ITERATIONS (IBT)", s.IBT);
    labelled_i("BACKTRACKING OUTPUT FREQUENCY  (IBTPRT)", s.IBTPRT);
  }
}

// Turns the input's tolerances into internal units in place, so it must run exactly once; a second
// call would scale them again.
void convert_controls(SwrState& s) {
  // A tolerance below the spacing of doubles at 1 is replaced by the negative marker -999. TOLA is
  // the one tolerance here that is not converted.
  if (s.TOLA < 2.220446049250313E-16) s.TOLA = -999.0;
  // Flow is length cubed over time: DLENCONV = 2 and TIMECONV = 10 give 1 / 80 = 0.0125, and
  // CONVLT, length over time, 1 / 20 = 0.05.
  s.FLOWCONV = 1.0 / (s.DLENCONV * s.DLENCONV * s.DLENCONV * s.TIMECONV);
  s.CONVLT = 1.0 / (s.DLENCONV * s.TIMECONV);
  s.TOLS = s.TOLS / s.DLENCONV;
  s.TOLR = s.TOLR * s.FLOWCONV;
  // With USE_FRACTIONAL_TOLR the value is a fraction and has no unit to convert; the L2-norm form
  // is a flow like TOLR.
  if (s.ITOLRFRAC == 0) s.TOLRQ = s.TOLRQ * s.FLOWCONV;
}

// Overwrites IBOUND and HNEW of the current grid for all cells, so whatever was read into them
// before is lost.
void surface_water_only(const SwrState& s) {
  if (!s.surface_only) return;
  ModelGlobal& g = gbl();
  std::fill(g.IBOUND.flat().begin(), g.IBOUND.flat().end(), 0);
  // No cell is solved: every head reads as no-flow from the start.
  const double hnoflo = bas().HNOFLO;
  std::fill(g.HNEW.flat().begin(), g.HNEW.flat().end(), hnoflo);
  line("");
  line("");
  line(" SURFACE WATER ONLY SIMULATION");
  line(" SETTING PELAGOR IBOUND TO ZERO FOR ALL CELLS");
}

// Gives every reach a default record and sets the group and connection counts to 0, so it must run
// before swr_read_reaches. It needs NREACHES from dataset 1A and I2DINVAR after the options of 1B.
void create_tables(SwrState& s) {
  const ModelGlobal& g = gbl();
  s.REACH.assign(static_cast<std::size_t>(s.NREACHES), SwrReach{});
  s.bnd_place.assign(s.REACH.size(), {});
  s.rain_place.assign(s.REACH.size(), {});
  s.evap_place.assign(s.REACH.size(), {});
  s.NRCHGRP = 0;
  s.NSOLRG = 0;
  s.NGRPACTIVE = 0;
  s.NRCHAQ = 0;
  s.I2DRCH = 0;
  s.NSWRBUD = 9;
  s.RCHQAQ = Array<double>::make(4, s.NREACHES);
  s.SWRBUDIN = Array<float>::make(2, s.NSWRBUD);
  s.SWRBUDOUT = Array<float>::make(2, s.NSWRBUD);
  // The 1 by 1 arrays keep both members allocated when the maps are not needed; otherwise there is
  // one entry for each column and row of the grid.
  if (s.I2DINVAR == 0) {
    s.RCH2DMAP = Array<int>::make(1, 1);
    s.RCH2DVAL = Array<double>::make(1, 1);
  } else {
    s.RCH2DMAP = Array<int>::make(g.NCOL, g.NROW);
    s.RCH2DVAL = Array<double>::make(g.NCOL, g.NROW);
  }
}

// The sizes come from NAUX and from the runoff unit of option 31. Without either, the arrays are
// still allocated, but only as 1 by 1 placeholders.
void create_aux_and_runoff(SwrState& s) {
  const ModelGlobal& g = gbl();
  s.SWRAUXVAL = s.NAUX > 0 ? Array<float>::make(s.NAUX, s.NREACHES) : Array<float>::make(1, 1);
  // At least one entry, so the work array is not empty without auxiliary variables.
  s.SWRAUXWORK = Array<float>::make(std::max(s.NAUX, 1));
  if (s.IUDIRUNOFF == 0) {
    s.DRIMAP = Array<int>::make(1, 1);
    s.DRMULT = Array<float>::make(1, 1);
    s.DRVALUE = Array<float>::make(1, 1);
  } else {
    s.DRIMAP = Array<int>::make(g.NCOL, g.NROW);
    s.DRMULT = Array<float>::make(g.NCOL, g.NROW);
    s.DRVALUE = Array<float>::make(g.NCOL, g.NROW);
    line("");
    line("");
    line(" SWR DIRECT RUNOFF SIMULATION");
    line(" " + dashes(82));
    put("1X,\"DIRECT RUNOFF DATA WILL BE READ FROM FILE UNIT:\",I10", s.IUDIRUNOFF);
    line(" " + dashes(82));
    line("");
    line("");
  }
  // Done for the placeholder as well as the full array, so a multiplier that is not set later
  // leaves its runoff value unchanged.
  std::fill(s.DRMULT.flat().begin(), s.DRMULT.flat().end(), 1.0f);
}


}  // namespace

// Walks the stress periods from the first up to kper and returns the length of step kstp in delt
// and the end time of period kper in total. A kper below 1 gives zeros, and one past NPER is cut
// to NPER. The sums are in single precision.
void SGWF2SWR7STEPLEN(int kper, int kstp, float& delt, float& total) {
  delt = 0.0f;
  total = 0.0f;
  if (kper < 1) return;
  const ModelGlobal& g = gbl();
  for (int i = 1; i <= std::min(kper, g.NPER); ++i) {
    const float perlen = g.PERLEN(i), mult = g.TSMULT(i);
    const int n = g.NSTEPS(i);
    // Added before the steps are walked, so total is the end of the period and not of the step:
    // periods of 10 and 20 give 30 for any step of period 2.
    total += perlen;
    // A period without steps still counts in total but leaves the step length 0.
    if (n <= 0) {
      delt = 0.0f;
      continue;
    }
    delt = perlen / static_cast<float>(n);
    for (int j = 1; j <= n; ++j) {
      if (mult != 1.0f) {
        if (j == 1) {
          float p = 1.0f;
          for (int q = 0; q < n; ++q) p *= mult;
          const float den = 1.0f - p;
          // First term of a geometric series that sums to the period: perlen = 7, n = 3 and mult =
          // 2 give p = 8 and delt = 7 * (-1) / (-7) = 1, and the steps are 1, 2 and 4. When p
          // comes out as exactly 1, equal steps avoid a division by 0.
          delt = den != 0.0f ? perlen * (1.0f - mult) / den : perlen / static_cast<float>(n);
        } else {
          delt *= mult;
        }
      }
      // Reached only in period kper. If kstp is beyond its steps, the loops run out and delt is
      // the length of the last step.
      if (i == kper && j == kstp) return;
    }
  }
}

// Finds the largest number of routing steps and of output times within one aquifer step and
// allocates the solution storage from them. It needs the final RTMIN and RTMAX of dataset 2 and
// the reach-group count, so it runs after swr_read_reaches.
void swr_routing_step_limit(SwrState& s) {
  const ModelGlobal& g = gbl();
  s.MXRTSTEP = 0;
  s.SWRTEND = 0.0f;
  // read_dataset2 has replaced a given 0 by the first aquifer step, so RTMIN is still 0 here only
  // if that step has no length.
  if (s.RTMIN > 0.0f) {
    bool offend = false;
    for (int kper = 1; kper <= g.NPER; ++kper)
      for (int kstp = 1; kstp <= g.NSTEPS(kper); ++kstp) {
        float delt = 0, total = 0;
        SGWF2SWR7STEPLEN(kper, kstp, delt, total);
        s.SWRTEND = total;
        // Every aquifer step shorter than RTMAX is listed before the run stops, so the user sees
        // all of them at once.
        if (delt < s.RTMAX) {
          put("1X,\"PELAGOR STRESS PERIOD\",1X,I10,1X,\"TIME STEP\",1X,I10,1X,\": RTMAX (\",1X,G10.3,1X,"
              "\") EXCEEDS DELT (\",1X,G10.3,1X,\")\"",
              kper, kstp, s.RTMAX, delt);
          offend = true;
        }
        // Most routing steps this aquifer step can need: delt = 100 and RTMIN = 30 give a quotient
        // of 4 and, with the one added below, 5. It is kept as a float until the limit test has
        // passed, since a large quotient would not fit in an int.
        const float q = std::ceil(delt / s.RTMIN);
        // The routing steps of one aquifer step size the per-step storage.
        if (!(q < 1.0e8f))
          swr_stop("SWR: RTMIN " + value_text(s.RTMIN) + " gives " + value_text(q) +
                   " routing steps in an aquifer time step of " + value_text(delt) +
                   "; at most 100000000 can be stored: raise RTMIN");
        s.MXRTSTEP = std::max(s.MXRTSTEP, static_cast<int>(q) + 1);
      }
    if (offend) {
      line(" VID1 ERROR: REDUCE RTMAX TO A VALUE LESS THAN ALL PELAGOR DELT VALUES");
      swr_stop("RTMAX EXCEEDS PELAGOR DELT", s.rtmax_place);
    }
  } else {
    s.MXRTSTEP = 1;
  }
  // Keeps the count without the output times, which are added to MXRTSTEP at the end.
  s.KSWR = s.MXRTSTEP;
  s.NTMCOUNT = 1;
  s.NTMCOUNT0 = 1;
  s.MXRTPRN = 1;
  if (s.RTPRN != 0.0f) {
    // t is the start of the aquifer step and p the last output time counted. p carries on from
    // step to step, as output times need not line up with the aquifer steps.
    float t = 0.0f, p = 0.0f;
    for (int kper = 1; kper <= g.NPER; ++kper) {
      // The period's end is taken from PERLEN, and t is set to it after the steps, so rounding in
      // the step lengths does not build up over the periods.
      const float e = t + g.PERLEN(kper);
      for (int kstp = 1; kstp <= g.NSTEPS(kper); ++kstp) {
        float delt = 0, total = 0;
        SGWF2SWR7STEPLEN(kper, kstp, delt, total);
        const float t1 = t + delt;
        // Counts the output times in this step: RTPRN = 10 and steps of 25 give 10 and 20 in the
        // first step, then 30, 40 and 50 in the second, so MXRTPRN becomes 3.
        int c = 0;
        // An output time at the step's end up to the rounding of the
        // times is the step's, as the routing takes it.
        while (!swr_time_past(p + s.RTPRN, t1, s.RTMIN)) {
          // An increment lost in the rounding of the time would never end.
          if (!(p + s.RTPRN > p) || c >= 100000000)
            swr_stop("SWR: the output print increment RTPRN " + value_text(s.RTPRN) +
                     " is too small for the simulated times (" + value_text(t1) + ")");
          ++c;
          p += s.RTPRN;
        }
        s.MXRTPRN = std::max(s.MXRTPRN, c);
        t = t1;
      }
      t = e;
    }
  }
  // With 5 routing steps and 3 output times the storage is made for 9 sub-steps.
  s.MXRTSTEP = s.MXRTSTEP + s.MXRTPRN + 1;
  SGWF2SWR7SOLALLOC(s.MXRTSTEP, 0);
  s.RCHPRNVAL = Array<double>::make(s.NREACHES, s.MXRTPRN);
  s.GRPPRNVAL = Array<double>::make(s.NRCHGRP, s.MXRTPRN);
}

// Picks the conductivity the exchange uses from the first active flow package, in the order BCF,
// LPF, HUF, UPW, and fills SWRHKLAY with the slice of it that belongs to each model layer. The run
// stops if none of the four is active.
void swr_flow_package_checks(SwrState& s, int iubcf, int iulpf, int iuhuf, int iuupw) {
  const ModelGlobal& g = gbl();
  if (iubcf > 0) {
    SGWF2BCF7SETPTR(1);
    for (int k = 1; k <= g.NLAY; ++k) {
      const int t = bcf().LAYCON(k);
      if (t == 1 || t == 3) continue;
      line("");
      line("");
      line(" SWR PROCESS REQUIRES LAYCON OF 1 OR 3 FOR ALL LAYERS IF THE BCF PACKAGE IS USED");
      line("");
      line("");
      swr_stop("CONFINED AQUIFERS CANNOT BE SIMULATED WITH SWR");
    }
    s.SWRHK = bcf().HK;
    // BCF6 keeps conductivities of its convertible layers only, in their
    // order: the exchange reads each model layer's own slice.
    s.SWRHKLAY.assign(static_cast<std::size_t>(g.NLAY), 0);
    for (int k = 1; k <= g.NLAY; ++k) {
      // A slice number below 1 means that no conductivity is kept for the layer. That is only a
      // warning, because just conductance options 2 and 3 are affected.
      s.SWRHKLAY[static_cast<std::size_t>(k - 1)] = bcf().thk_slice(k);
      if (bcf().thk_slice(k) < 1)
        put("1X,\"WARNING: SWR: BCF6 keeps no hydraulic conductivity for layer \",I0,\"; the conductance options 2 "
            "and 3 give no exchange with it\"",
            k);
    }
  } else if (iulpf > 0) {
    SGWF2LPF7SETPTR(1);
    s.SWRHK = lpf().HK;
  } else if (iuhuf > 0) {
    SGWF2HUF7SETPTR(1);
    s.SWRHK = huf().HUFHK;
  } else if (iuupw > 0) {
    SGWF2UPW1SETPTR(1);
    s.SWRHK = upw().HK;
  }
  // The other packages have one slice for each layer, so layer k maps to slice k.
  if (iubcf <= 0 && (iulpf > 0 || iuhuf > 0 || iuupw > 0)) {
    s.SWRHKLAY.resize(static_cast<std::size_t>(g.NLAY));
    for (int k = 1; k <= g.NLAY; ++k) s.SWRHKLAY[static_cast<std::size_t>(k - 1)] = k;
  } else if (iubcf <= 0) {
    line("");
    line("");
    line(" SWR PROCESS REQUIRES USE OF THE BCF, LPF, OR HUF FLOW PACKAGES");
    line("");
    line("");
    swr_stop("FLOW PACKAGE SPECIFIED INCONSISTENT WITH SWR");
  }
}

// The estimate is made in double because the product can pass the range of an int. With 100
// reaches, 20 groups and no observations, per is 148; 9 sub-steps and the extra start column give
// 10 * 148 * 8 = 11840 bytes.
double swr_substep_bytes(const SwrState& s, int count) {
  // Per sub-step: its record, the reach and group stages and the
  // observation values.
  const double per = 8.0 + double(s.NREACHES) + double(s.NRCHGRP) * 2.0 + double(s.NSWROBS);
  return (double(std::max(count, 1)) + 1.0) * per * 8.0;
}
bool swr_substep_storage_fits(const SwrState& s, int count) { return fits_in_memory(swr_substep_bytes(s, count)); }

// Flag 0 is the first allocation of an aquifer run's storage; any other value enlarges it and
// reports the change. The memory is tested before the first resize, so a refusal leaves the arrays
// as they were.
void SGWF2SWR7SOLALLOC(int count, int flag) {
  SwrState& s = swr();
  if (!swr_substep_storage_fits(s, count))
    swr_stop("SWR: storage for " + std::to_string(count) + " routing sub-steps of " + std::to_string(s.NREACHES) +
             " reaches and " + std::to_string(s.NRCHGRP) + " reach groups (" + gib_text(swr_substep_bytes(s, count)) +
             " GiB) cannot be had on this machine");
  // Has to stand before the resize, since the old count is read from the size of SWRSUBSTEP.
  if (flag != 0) put("1X,\"REALLOCATING SOLUTION SPACE:\",I10,1X,\"TO\",I10", static_cast<int>(s.SWRSUBSTEP.size()), count);
  s.SWRSUBSTEP.resize(static_cast<std::size_t>(std::max(count, 1)));
  s.RCHSTAGE0.resize(static_cast<std::size_t>(s.NREACHES), 0.0);
  // Group stages by sub-step, column 0 the start of the aquifer step; the
  // columns already there keep their values when the storage grows.
  s.GSTGSUB.resize((static_cast<std::size_t>(std::max(count, 1)) + 1) * static_cast<std::size_t>(s.NRCHGRP), 0.0);
  s.STGSUB.resize((static_cast<std::size_t>(std::max(count, 1)) + 1) * static_cast<std::size_t>(s.NREACHES), 0.0);
  s.GRPSTAGE0.resize(static_cast<std::size_t>(s.NRCHGRP), 0.0);
  // Unlike the stages above, the index has no entry for the start of the aquifer step, so it holds
  // count entries and not count + 1.
  for (SwrGroup& gr : s.RCHGRP) gr.solution_index.resize(static_cast<std::size_t>(std::max(count, 1)), 0);
  if (flag == 0) {
    // The exchange records of every reach, one a model layer, and the
    // history of the Newton correction (grown by the exchange on demand).
    const int nlay = gbl().NLAY;
    // Done only at the first allocation: assign replaces the contents, so running it when the
    // storage grows would wipe the exchange records.
    for (SwrReach& rc : s.REACH) {
      rc.AQLAY.assign(static_cast<std::size_t>(nlay), {});
      // One past the last model layer.
      rc.LAYACT = nlay + 1;
      // Nonzero for both the implicit (1) and the explicit (-1) Newton correction; without either,
      // no history is allocated.
      if (s.INEWTCORR != 0)
        rc.AQHIST.assign(static_cast<std::size_t>(std::max(count, 1)) * static_cast<std::size_t>(nlay), {});
    }
  }
  // The observations' values per routing step grow with the steps.
  if (s.NSWROBS > 0 && s.OBSSTEPVAL.allocated() && s.OBSSTEPVAL.extent(1) < count) {
    // The array is made anew and the old steps copied by index. It is not reduced when count is
    // smaller, and at the first call from GWF2SWR7AR nothing happens, because observations are
    // read later.
    Array<double> grown = Array<double>::make(s.NSWROBS, count);
    for (int st = 1; st <= s.OBSSTEPVAL.extent(1); ++st)
      for (int o = 1; o <= s.NSWROBS; ++o) grown(o, st) = s.OBSSTEPVAL(o, st);
    s.OBSSTEPVAL = grown;
  }
}

// Reads the whole SWR input for one grid and prepares its state. The calls follow the order of the
// datasets in the file, and each relies on fields set by those before it, so they cannot be
// rearranged freely.
void GWF2SWR7AR(int in, int iubcf, int iulpf, int iuhuf, int iuupw, int iusfr, int iuzrk, int grid) {
  SwrState& s = SWRSTATE.create();
  double start = 0.0;
  s.SWREXETIME = 0.0;
  SGWF2SWR7TIMER(0, start, s.SWREXETIME);
  s.IUSFR = iusfr;
  s.IUZRK = iuzrk;
  Unit& u = input_unit(in, {}, "SWR input file");
  line("");
  line(" SWR -- SURFACE-WATER ROUTING PACKAGE,");
  line(" " + fixed_width(kIdentification, 64));
  put("1X,\"INPUT READ FROM UNIT \",I4", in);

  // Shared by datasets 1A and 1B, so that an option cannot reuse a unit that 1A has already given
  // to an output file.
  std::vector<NamedUnit> named;
  read_1a(s, u, named);
  if (s.ISWROPT == 1) read_options(s, u, named);
  if (s.NCORES > 1 || s.NVECCORES > 1) {
    line("");
    line("");
    line(" SWR PARALLEL SIMULATION");
    line(" " + dashes(82));
    put("1X,\"OPENMP CORES USED FOR MATRIX-VECTOR OPERATIONS:\",I10", s.NCORES);
    put("1X,\"OPENMP CORES USED FOR AXPY          OPERATIONS:\",I10", s.NVECCORES);
    put("1X,\"MAXIMUM NUMBER OF CORES AVAILABLE FOR OPENMP  :\",I10", 2);
    line(" " + dashes(82));
    line("");
    line("");
  }
  read_dataset2(s, u);
  read_dataset3(s, u);
  echo_controls(s);
  // From here on the tolerances are in internal units; the echo above must come first.
  convert_controls(s);
  surface_water_only(s);
  create_tables(s);
  swr_read_reaches(s, u);

  {
    const ModelGlobal& g = gbl();
    // Each call overwrites SWRTEND with the end of its period, so after the loops it is the end
    // time of the last period that has steps. It is set before the tabular data are read.
    s.SWRTEND = 0.0f;
    for (int kper = 1; kper <= g.NPER; ++kper)
      for (int kstp = 1; kstp <= g.NSTEPS(kper); ++kstp) {
        float delt = 0;
        SGWF2SWR7STEPLEN(kper, kstp, delt, s.SWRTEND);
      }
    s.ITABTIME = 0;
  }
  // Without tabular files a single default record keeps the list from being empty.
  if (s.NTABS != 0)
    swr_read_tabular(s, u);
  else
    s.SWRTABDATA.assign(1, SwrTabData{});

  swr_routing_step_limit(s);
  // The first routing step starts from RTINI, which read_dataset2 may have replaced or cut to
  // RTMAX.
  s.SWRDT = s.SWRDT0 = s.RTINI;

  swr_read_observations(s, u);

  swr_flow_package_checks(s, iubcf, iulpf, iuhuf, iuupw);
  // The constant passes through single precision, so the stored double is the float nearest to
  // 1.0e-7 and not 1.0e-7 itself.
  if (s.IUZRK != 0) s.DHPERT = static_cast<double>(static_cast<float>(1.0e-7));
  create_aux_and_runoff(s);

  SGWF2SWR7TIMER(1, start, s.SWREXETIME);
  // Saved last, when the state is complete, so that SGWF2SWR7SETPTR can bring it back for this
  // grid.
  SGWF2SWR7SAVEPTR(grid);
}

void GWF2SWR7DEALLOC(int grid) { SWRSTATE.release(grid); }
void SGWF2SWR7SAVEPTR(int grid) { SWRSTATE.save(grid); }
void SGWF2SWR7SETPTR(int grid) { SWRSTATE.restore(grid); }

}  // namespace pel
