// Surface-water routing input: the datasets read once (1A to 4B), their
// checks and echoes, the routing-step storage, the flow-package checks and
// the surface-water-only switch, on tiny models run by the built program and
// in this process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "basic/global.h"
#include "driver/simmain.h"
#include "support/model.h"
#include "support/stops.h"
#include "swr/swr.h"
#include "swr/swr_flow.h"
#include "swr/swr_detail.h"
#include "swr/swr_input.h"
#include "swr_fixture.h"

namespace pel::test {
namespace {

// Marker of a listing whose input was read through. Good-input tests look for it and bad-input
// tests demand its absence, so if the program's wording changed and this text did not, the
// negative checks would still pass but prove nothing.
const std::string kStopped = "surface-water routing solution is not available in this build";
// A model the routing cannot solve in its first step stops there; its input
// was read and checked all the same.
const std::string kNotConverged = "SWR SOLUTION DID NOT CONVERGE";
// Either message proves that reading and checking were finished. Tests whose model may fail to
// converge in its first step use this instead of kStopped alone, because run_here returns 1 for
// accepted input too and its status cannot tell the two outcomes apart.
bool past_input(const std::string& lst) { return contains(lst, kStopped) || contains(lst, kNotConverged); }

// Works on its own copy, so the caller's text is untouched. Only the end is cut: leading blanks
// stay significant, since the listing's columns are part of what the tests compare. The empty()
// test must come first, because back() on an empty string is undefined.
std::string rtrimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}
// An echo line of a control: the label padded to 42 characters, "=", the value.
std::string echo(const std::string& label, const std::string& value) {
  std::string l = label;
  // resize pads a short label with blanks and would cut one longer than 42. The value is appended
  // unpadded, so the caller writes the blanks of its number field: "    3" for a count of 3 in
  // five columns.
  l.resize(42, ' ');
  return " " + l + "=" + value;
}
// Whether a line of `text`, trailing blanks removed, is `want`.
bool has_trimmed_line(const std::string& text, const std::string& want) {
  // The whole line is compared, not a part of it, so a want that itself ends in a blank can never
  // match. Use contains for fragments.
  for (const std::string& l : lines_of(text))
    if (rtrimmed(l) == want) return true;
  return false;
}

// Runs the built program on the fixture's default input and expects status 0, unlike the run_here
// tests, which expect 1. Status, screen text and listing are checked together, so a run that ends
// quietly without reaching the routing does not pass.
TEST(SwrRun, ReadsEveryDatasetAndRoutesToTheEnd) {
  TestModel m;
  swr_model(m, SwrInput{});
  const auto r = m.run();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(r.out, "Normal termination of simulation")) << r.out << r.err;
  EXPECT_TRUE(contains(lst, "STRESS PERIOD NO.    1"));
  EXPECT_TRUE(has_trimmed_line(lst, echo("NUMBER OF REACHES", "    3"))) << lst;
  EXPECT_TRUE(has_trimmed_line(lst, " REACH GROUP =     3 IRGNUM =     3    REACHES     3")) << lst;
  EXPECT_TRUE(has_trimmed_line(lst, "      2          1 LEVEL-POOL ROUTING        2      2      1      1      2   10.0"))
      << lst;
}

// Each case replaces datasets 4A and 4B and runs the program. A row of 4A holds the reach, its
// routing type, IRGNUM, layer, row, column and length; a line of 4B holds the reach, the number of
// connections and the connected reaches. An empty stop means that the run must end normally,
// otherwise it must end with status 1 and the given line.
TEST(SwrReaches, EdgeCasesOfReachesConnectionsAndGroups) {
  struct Case {
    const char* what;
    int nreaches;
    std::string d4a, d4b;
    std::vector<std::string> lines;  // listing lines (trailing blanks removed)
    std::string stop;                // a line of the stop, or "" for a run to its normal end
    std::vector<std::string> said = {};  // lines of the stop after it, in the listing and on the screen
  };
  // In the first case IRGNUM 2.9 becomes 2 and -0.5 becomes 0, so reach 2 forms group 1 and reach
  // 1 group 2. In the second, reach 1 lists 7 3 7 5, which is kept as 3, 5, 7. In the third,
  // IRGNUM 40, -3, 40, 7 give group 1 for -3, group 2 for 7 and group 3 for 40. In the last, reach
  // 1 meets group 2 through both reach 2 and reach 3, which is refused for type 3.
  const Case cases[] = {
      {"values are truncated toward zero", 3, "1 1 2.9 1 1 1 10\n2 1.9 -0.5 1 1 2 10\n3 1 7 1 1 3 10\n",
       "1 1 2\n2 2 1 3\n3 1 2\n",
       {" REACH GROUP =     1 IRGNUM =     0    REACHES     2", " REACH GROUP =     2 IRGNUM =     2    REACHES     1"},
       ""},
      {"a connection list is made ascending and distinct", 7,
       "1 1 1 1 1 1 1\n2 1 2 1 1 1 1\n3 1 3 1 1 1 1\n4 1 4 1 1 1 1\n5 1 5 1 1 1 1\n6 1 6 1 1 1 1\n7 1 7 1 1 1 1\n",
       "1 4 7 3 7 5\n2 0\n3 1 1\n4 0\n5 1 1\n6 0\n7 1 1\n",
       {"                            1              2              3",
        " REACHES           1 TO     3     1 TO     5     1 TO     7", " REACHES            NONE"},
       ""},
      {"groups are numbered by ascending IRGNUM", 4, "1 1 40 1 1 1 1\n2 1 -3 1 1 2 1\n3 1 40 1 1 3 1\n4 1 7 1 1 3 1\n",
       "1 0\n2 0\n3 0\n4 0\n",
       {" REACH GROUP =     1 IRGNUM =    -3    REACHES     2", " REACH GROUP =     2 IRGNUM =     7    REACHES     4",
        " REACH GROUP =     3 IRGNUM =    40    REACHES     1     3"},
       ""},
      {"a connection without its reverse", 3, "1 1 1 1 1 1 1\n2 1 2 1 1 2 1\n3 1 3 1 1 3 1\n", "1 1 2\n2 0\n3 0\n",
       {"    NON-SYMMETRIC REACH CONNECTIONS", "             1         1         2", "      1 REACH CONNECTIVITY ERRORS"},
       " 4B: ASSYMETRY IN REACH CONNECTIONS",
       {" reach 1 lists reach 2 (connection 1), but the line of reach 2 (m.SWR:11) does not list reach 1",
        "  at m.SWR:10"}},
      {"two connections without their reverse", 3, "1 1 1 1 1 1 1\n2 1 2 1 1 2 1\n3 1 3 1 1 3 1\n",
       "1 0\n2 0\n3 2 1 2\n", {"      2 REACH CONNECTIVITY ERRORS"}, " 4B: ASSYMETRY IN REACH CONNECTIONS",
       {" reach 3 lists reach 1 (connection 1), but the line of reach 1 (m.SWR:10) does not list reach 3; the first of "
        "2 errors (the table in the listing has them all)",
        "  at m.SWR:12"}},
      {"a reach that lists itself is symmetric", 3, "1 1 1 1 1 1 1\n2 1 2 1 1 2 1\n3 1 3 1 1 3 1\n", "1 1 1\n2 0\n3 0\n",
       {" REACHES           1 TO     1"}, ""},
      {"an LP and a TP reach in one group", 3, "1 1 1 1 1 1 1\n2 2 1 1 1 2 1\n3 1 3 1 1 3 1\n", "1 0\n2 0\n3 0\n",
       {"          1         2              2              1"},
       " MULT. ROUTING APPROACHES FOR AT LEAST ONE RCHGRP",
       {" reach 2 has IROUTETYPE 2, reach 1, the first of its group 1, has 1", "  at m.SWR:8"}},
      {"a DW reach twice into one other DW group", 4, "1 3 1 1 1 1 1\n2 3 2 1 1 2 1\n3 3 2 1 1 3 1\n4 3 4 1 1 3 1\n",
       "1 3 2 3 4\n2 1 1\n3 1 1\n4 1 1\n",
       {"          1         1         2         2", "          2         1         2         2"},
       " MULTIPLE DW CONNECTIONS TO THE SAME DW RCHGRP",
       {" diffusive-wave reach 1 connects to 2 reaches of diffusive-wave group number 2; the first of 2 errors (the table in "
        "the listing has them all)",
        "  at m.SWR:11"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SwrInput in;
    // The first item of 1A is NREACHES, so it has to follow the number of rows in the case's 4A
    // and 4B.
    in.d1a = std::to_string(c.nreaches) + " 0 0 0 0 0 0 0 0";
    in.d4a = c.d4a;
    in.d4b = c.d4b;
    // The first stress period must give a boundary row and a geometry row for each reach, so the
    // period input is built for the same count. A fixed three-reach period would stop the
    // seven-reach case for another reason.
    in.periods = first_period(c.nreaches);
    TestModel m;
    swr_model(m, in);
    const auto r = m.run();
    EXPECT_EQ(r.status, c.stop.empty() ? 0 : 1) << r.err;
    const std::string lst = m.listing();
    for (const std::string& l : c.lines) EXPECT_TRUE(has_trimmed_line(lst, l)) << "[" << l << "]\n" << lst;
    if (c.stop.empty())
      EXPECT_TRUE(contains(r.out, "Normal termination of simulation")) << r.out << r.err;
    else
      EXPECT_TRUE(has_trimmed_line(lst, c.stop)) << lst;
    // These lines say where and why the run stopped, and must stand both in the listing and on the
    // error stream. For three reaches the 4A rows start at m.SWR:7, so the 4B lines start at
    // m.SWR:10 and the line of reach 2 is m.SWR:11.
    for (const std::string& l : c.said) {
      EXPECT_TRUE(has_trimmed_line(lst, l)) << "[" << l << "]\n" << lst;
      EXPECT_TRUE(has_trimmed_line(r.err, l)) << "[" << l << "]\n" << r.err;
    }
  }
}

// Follows control values from their input text to the echo in the listing and on to the stored
// state. The two can differ: TOLA 0 is echoed as zero but stored as -999, and tolerances are
// echoed as given but stored in converted units. The run is made in this process, as otherwise the
// state could not be read afterwards.
TEST(SwrControls, EchoAndConvertedValues) {
  SwrInput in;
  // RTMIN = RTMAX = 0 take the first aquifer step (2.5); with RTMULT 2 the
  // step is adaptive and the three limits are read (a negative one is 0).
  in.d2 = "0.5 2.0 0.0 0.0 0.0 0.0 2.0 1 0.0 0.01 1.5 -2 0.25";
  // Bi-CGSTAB with the threshold ILU: NLEVELS and DROPTOL follow IPC 4;
  // TOLA 0, DAMPSS -1 and IPRSWR 0 take their replacements.
  in.d3 = "2 10 20 0 0.01 0.02 0.0 -1.0 0.5 0 3 4 5 0.001";
  TestModel m;
  swr_model(m, in);
  EXPECT_EQ(run_here(m), 1);
  const std::string lst = m.listing();
  for (const std::string& l : {echo("MINIMUM ROUTING TIME STEP LENGTH", "   2.500000"),
                        echo("MAXIMUM ROUTING TIME STEP LENGTH", "   2.500000"),
                        echo("INITIAL ROUTING TIME STEP LENGTH", "   2.500000"),
                        echo("MAXIMUM RAINFALL      PER ROUTING STEP", "   1.500000"),
                        echo("MAXIMUM STAGE  CHANGE PER ROUTING STEP", "   0.000000"),
                        echo("MAXIMUM AQ-RCH FLOW TOLERANCE (TOLA)", "  0.0000000E+00"),
                        echo("STEADY-STATE DAMPENING PARAMETER (DAMPSS)", "  0.1000000E+01"),
                        echo("SOLVER OUTPUT FREQUENCY (IPRSWR)", "  999"),
                        echo("PRECONDITIONER", " INCOMPLETE LU THRES."),
                        echo("NUMBER OF LEVELS FOR ILUT (NLEVELS)", "    5"),
                        echo("DROP TOLERANCE FOR ILUT (DROPTOL)", "  0.1000000E-02"),
                        std::string(" SOLVER = BICONJUGATE GRADIENT STABILIZED")})
    EXPECT_TRUE(has_trimmed_line(lst, l)) << "[" << l << "]\n" << lst;
  // An assertion rather than an expectation: if the run stopped before it saved grid 1, there is
  // no state to check and the lines below would have nothing valid to read.
  ASSERT_TRUE(SWRSTATE.saved(1));
  const SwrState& s = SWRSTATE.restore(1);
  EXPECT_EQ(s.IADTIME, 1);
  EXPECT_EQ(s.TOLA, -999.0);
  // DLENCONV is 0.5 and the time factor 2.0, so a flow is converted by 1 / (0.5 cubed times 2) =
  // 4. TOLR 0.02 is a flow and becomes 0.08, while TOLS 0.01 is a length and becomes 0.01 / 0.5 =
  // 0.02.
  const double flowconv = 1.0 / (0.5 * 0.5 * 0.5 * 2.0);
  EXPECT_NEAR(s.FLOWCONV, flowconv, 1e-12);
  EXPECT_NEAR(s.CONVLT, 1.0, 1e-12);
  EXPECT_NEAR(s.TOLS, 0.01 / 0.5, 1e-15);
  EXPECT_NEAR(s.TOLR, 0.02 * flowconv, 1e-15);
  EXPECT_EQ(s.DAMPTR, 0.5);
  // The limit was written as -2 and must be stored as 0, as the echo above shows too.
  EXPECT_EQ(s.DMAXSTG, 0.0);
  EXPECT_EQ(s.DMAXINF, 0.25);
  EXPECT_EQ(s.DLENCONV, 0.5);
  EXPECT_EQ(s.DUPDPTH, 10.0 * 0.01) << "DMINDPTH through its decimal text: 0.01 as a double";
}

// Checks how much storage is set aside for routing steps. In the three cases the size equals the
// routing steps of an aquifer step plus MXRTPRN plus 1: 6 + 1 + 1 = 8, then 6 + 3 + 1 = 10, and
// for RTMIN 0.7, with 2.5 / 0.7 rounded up to 4, 5 + 1 + 1 = 7. RTPRN 0 still leaves room for one
// print time.
TEST(SwrControls, RoutingStepStorageAndPrintTimes) {
  struct Case {
    const char* d2;
    int mxrtprn, mxrtstep;
  };
  // Four aquifer steps of 2.5; RTMIN 0.5 gives ceiling(5) + 1 = 6 routing
  // steps a step; RTPRN 1 puts 2, 3, 2, 3 print times in the steps.
  const Case cases[] = {{"1.0 1.0 0.5 0.5 0.5 0.0 1.0 1 0.0 0.01", 1, 8},
                        {"1.0 1.0 0.5 0.5 0.5 1.0 1.0 1 0.0 0.01", 3, 10},
                        {"1.0 1.0 0.7 0.7 2.5 0.0 1.0 1 0.0 0.01", 1, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d2);
    SwrInput in;
    in.d2 = c.d2;
    TestModel m;
    swr_model(m, in);
    EXPECT_EQ(run_here(m), 1);
    const SwrState& s = SWRSTATE.restore(1);
    EXPECT_EQ(s.MXRTPRN, c.mxrtprn);
    EXPECT_EQ(s.MXRTSTEP, c.mxrtstep);
    // The arrays must really have the computed size. Checking the counters alone would not notice
    // an array allocated before its counter was final.
    EXPECT_EQ(s.SWRSUBSTEP.size(), static_cast<std::size_t>(c.mxrtstep));
    EXPECT_EQ(s.RCHPRNVAL.extent(1), c.mxrtprn);
    // The end time of the whole simulation: four aquifer steps of 2.5.
    EXPECT_FLOAT_EQ(s.SWRTEND, 10.0f);
  }
}

TEST(SwrControls, RtmaxAboveAnAquiferStepListsEveryShorterStep) {
  SwrInput in;
  in.d2 = "1.0 1.0 0.5 0.5 3.0 0.0 1.0 1 0.0 0.01";
  TestModel m;
  swr_model(m, in);
  // RTMAX 3.0 is longer than the four steps of 2.5 in the first period but shorter than the three
  // steps of 4 in the second. Four lines are therefore expected, and a check that stopped at the
  // first fault or also listed the second period would give another count.
  m.periods = {{10.0, 4, 1.0, true}, {12.0, 3, 1.0, true}};  // steps 2.5 and 4
  const auto r = m.run();
  EXPECT_EQ(r.status, 1);
  const std::string lst = m.listing();
  int listed = 0;
  // Counts by a fragment common to the lines of the table, because the step number differs in
  // each. One line is then compared in full below to fix the layout.
  for (const std::string& l : lines_of(lst))
    if (contains(l, ") EXCEEDS DELT (")) ++listed;
  EXPECT_EQ(listed, 4) << lst;
  EXPECT_TRUE(has_trimmed_line(
      lst, " PELAGOR STRESS PERIOD          1 TIME STEP          3 : RTMAX (   3.00     ) EXCEEDS DELT (   2.50     )"))
      << lst;
  EXPECT_TRUE(has_trimmed_line(lst, " RTMAX EXCEEDS PELAGOR DELT")) << lst;
}

TEST(SwrControls, StepLengthsOfAGeometricSeries) {
  SwrInput in;
  TestModel m;
  swr_model(m, in);
  // Three steps with multiplier 2 over a length of 7: the first is 7 * (2 - 1) / (8 - 1) = 1, then
  // 2 and 4. The second period has multiplier 1, for which that formula would divide by zero, and
  // must give equal steps of 10 / 4 = 2.5.
  m.periods = {{7.0, 3, 2.0, true}, {10.0, 4, 1.0, true}};
  EXPECT_EQ(run_here(m), 1);
  // Called for its effect alone. SGWF2SWR7STEPLEN takes no state argument, so grid 1 is brought
  // back before it is used.
  SWRSTATE.restore(1);
  const float want[] = {1.0f, 2.0f, 4.0f};
  for (int k = 1; k <= 3; ++k) {
    float delt = 0, total = 0;
    // The arguments are the period and the step, and both results come back through references.
    // The total is the time at the end of the period, not of the step: it is 7 for each of the
    // three steps here, and 7 + 10 = 17 for step 3 of period 2 below.
    SGWF2SWR7STEPLEN(1, k, delt, total);
    EXPECT_NEAR(delt, want[k - 1], 1e-6);
    EXPECT_FLOAT_EQ(total, 7.0f);
  }
  float delt = 0, total = 0;
  SGWF2SWR7STEPLEN(2, 3, delt, total);
  EXPECT_FLOAT_EQ(delt, 2.5f);
  EXPECT_FLOAT_EQ(total, 17.0f);
}

TEST(SwrRun, SurfaceWaterOnlySwitchesTheAquiferOff) {
  SwrInput in;
  // The second item of dataset 1A is the surface-water-only switch; the rest stays as in the other
  // nine-item lines of zeros.
  in.d1a = "3 1 0 0 0 0 0 0 0";
  TestModel m;
  swr_model(m, in);
  const RunResult r = m.run();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string lst = m.listing();
  EXPECT_TRUE(has_trimmed_line(lst, " SETTING PELAGOR IBOUND TO ZERO FOR ALL CELLS")) << lst;
  // No cell is solved: every saved head is the no-flow head.
  const auto heads = m.heads();
  // Without this assertion an empty head file would let the loop below pass without comparing a
  // single value.
  ASSERT_FALSE(heads.empty());
  for (const ArrayRecord& rec : heads)
    for (std::size_t n = 0; n < rec.values.size(); ++n) EXPECT_EQ(rec.values[n], -999.0f) << "cell " << n;
}

TEST(SwrOptions, BlockSummaryAndPartners) {
  SwrInput in;
  in.d1a = "3 0 0 0 0 0 0 0 0 AUX A AUX B";
  // Each option is taken once: the second PRINT_SWR_TO_SCREEN is reported as unrecognized, yet the
  // first keeps ISWRSCRN at 1. Of two options that exclude each other the first one read wins, so
  // L2NORM gives way to DIAGONAL. SAVE_RIVER_PACKAGE with unit 0 counts as given without a unit
  // and still shuts out SAVE_RIVER_PACKAGE_ALL, whose 33 must leave no trace in IURIV.
  in.options =
      "USE_DIAGONAL_SCALING\n  # a comment\nUSE_L2NORM_SCALING\nPRINT_SWR_TO_SCREEN\nPRINT_SWR_TO_SCREEN\n"
      "SAVE_RIVER_PACKAGE 0\nSAVE_RIVER_PACKAGE_ALL 33\nUSE_MULTICORE 4\nBOGUS\nEND\n";
  TestModel m;
  swr_model(m, in);
  EXPECT_EQ(run_here(m), 1);
  const std::string lst = m.listing();
  for (const char* l : {" AUXILIARY VID1 VARIABLE: A", " AUXILIARY VID1 VARIABLE: B",
                        " UNRECOGNIZED VID1 OPTION: PRINT_SWR_TO_SCREEN", " UNRECOGNIZED VID1 OPTION: BOGUS",
                        "     14 USE_DIAGONAL_SCALING                      NONE",
                        "      4 SAVE_RIVER_PACKAGE                        NONE",
                        "     29 USE_MULTICORE                                4",
                        " OPENMP CORES USED FOR MATRIX-VECTOR OPERATIONS:         4"})
    EXPECT_TRUE(has_trimmed_line(lst, l)) << "[" << l << "]\n" << lst;
  // The blanks after the name match a padded row of the options table, so another mention of the
  // option elsewhere in the listing does not upset the check.
  EXPECT_FALSE(contains(lst, "USE_L2NORM_SCALING      ")) << "the second of two partners is not accepted";
  const SwrState& s = SWRSTATE.restore(1);
  EXPECT_EQ(s.NAUX, 2);
  EXPECT_EQ(s.IJACSCL, 1);
  EXPECT_EQ(s.IRIVALL, 0);
  EXPECT_EQ(s.IURIV, 0);
  EXPECT_EQ(s.NCORES, 4);
  EXPECT_EQ(s.ISWRSCRN, 1);
}

TEST(SwrOptions, ATwentyFirstAuxiliaryNameIsDroppedWithoutAWord) {
  SwrInput in;
  // Adds the names N1 to N21 to the line of dataset 1A. The word SWROPTIONS follows the name that
  // is dropped, which lets the test see that reading goes on behind it.
  for (int n = 1; n <= 21; ++n) in.d1a += " AUX N" + std::to_string(n);
  in.d1a += " SWROPTIONS";
  in.options = "END\n";
  // Item 15 gives the twenty kept values of every reach.
  in.periods = "1 3 0 0 0 3 0 0 0 3\n1 1\n2 1\n3 1\n1 1 0.0\n2 1 0.0\n3 1 0.0\n1 1 1 0.03 1.0 2.0 0.0\n";
  for (int r = 1; r <= 3; ++r) {
    in.periods += std::to_string(r);
    // Auxiliary value k of reach r is 10 r + k, so a value put in the wrong place shows. The last
    // value of reach 3 is 30 + 20 = 50, which is looked up below as SWRAUXVAL(20, 3), auxiliary
    // number first and reach second.
    for (int k = 1; k <= 20; ++k) in.periods += " " + std::to_string(10 * r + k);
    in.periods += "\n";
  }
  TestModel m;
  swr_model(m, in);
  EXPECT_EQ(run_here(m), 1);
  const SwrState& s = SWRSTATE.restore(1);
  EXPECT_EQ(s.NAUX, 20);
  EXPECT_EQ(s.ISWROPT, 1) << "the words after the 21st name are read on";
  EXPECT_FLOAT_EQ(s.SWRAUXVAL(20, 3), 50.0f);
  const std::string lst = m.listing();
  EXPECT_TRUE(has_trimmed_line(lst, " AUXILIARY VID1 VARIABLE: N20")) << lst;
  EXPECT_FALSE(contains(lst, "N21")) << lst;
  EXPECT_TRUE(contains(lst, kStopped)) << lst;
}

TEST(SwrInputForms, BlocksAndListsFromOtherFiles) {
  SwrInput in;
  // The quotes are needed because the file name holds a blank; without them the name would end at
  // "reach". The two files also open with a comment line, one marked by # and one by !, so both
  // marks are tried inside a referenced file.
  in.d4a = "OPEN/CLOSE 'reach list.txt'\n";
  in.d4b = "OPEN/CLOSE conn.txt\n";
  TestModel m;
  swr_model(m, in);
  m.dir.write("reach list.txt", "  # reaches\n1 1 1 1 1 1 10.0\n2 1 2 1 1 2 10.0\n3 1 3 1 1 3 10.0\n");
  m.dir.write("conn.txt", "! connections\n1 1 2\n2 2 1 3\n3 1 2\n");
  EXPECT_EQ(run_here(m), 1);
  EXPECT_TRUE(contains(m.listing(), kStopped)) << m.listing();
  // Reach 2 is the middle of the chain and the only one with two connections, so a count of 2
  // shows that the connections really came from conn.txt.
  EXPECT_EQ(SWRSTATE.restore(1).reach(2).NCONN, 2);
  // Neither file stays open, and no unit of the run's own was taken.
  for (int u : units().open_units()) {
    const std::string p = units().get(u)->path();
    EXPECT_FALSE(contains(p, "conn.txt") || contains(p, "reach list.txt")) << u << " " << p;
  }
}

TEST(SwrInputForms, ExternalBlockAndLongLines) {
  SwrInput in;
  in.d4b = "EXTERNAL 60\n";
  // A line far longer than 200 characters: its last item is still read.
  in.d2 = "1.0 1.0 0.5 0.5 0.5 0.0 1.0 1 0.0" + std::string(300, ' ') + "0.02";
  TestModel m;
  swr_model(m, in);
  // EXTERNAL reads from a unit that is already open, so the name file must open unit 60. An
  // EXTERNAL line with a unit that is not open is one of the stops tested under SwrBadInput.
  m.nam_extra = "DATA 60 conn.txt\n";
  m.dir.write("conn.txt", "1 1 2\n2 2 1 3\n3 1 2\n");
  EXPECT_EQ(run_here(m), 1);
  EXPECT_TRUE(contains(m.listing(), kStopped)) << m.listing();
  // DMINDPTH is the item behind the 300 blanks. If the line were cut, the item would read as 0, as
  // a line without it does, so the value 0.02 proves that the whole line was taken.
  EXPECT_NEAR(SWRSTATE.restore(1).DMINDPTH, 0.02, 1e-15);
}

// Each case spoils one dataset of an otherwise accepted input and runs the program. The stop must
// be orderly, with status 1 and no signal, and the message must reach both the listing and the
// error stream.
TEST(SwrBadInput, EveryStopHasItsMessage) {
  struct Case {
    const char* what;
    // A pointer to a member of SwrInput names the dataset that the case replaces, so one table
    // serves all datasets and the others keep their defaults.
    std::string SwrInput::*field;
    std::string text;
    std::string message;  // part of a listing line
    bool no_4b = false;   // the file ends after dataset 4A
    bool no_periods = false;  // the file ends after dataset 4B
  };
  using S = SwrInput;
  // The end of a valid dataset 2 line, used where the fault lies in the first six items: RTMULT
  // 1.0, NTMULT 1, one more item and DMINDPTH 0.01.
  const std::string d2 = " 1.0 1 0.0 0.01";
  // Most entries differ from a valid line in one item. Dataset 2 begins with DLENCONV, a
  // conversion factor, RTINI, RTMIN, RTMAX and RTPRN, so 0.5 0.5 0.4 sets RTMIN above RTMAX. Items
  // are cut to integers before they are checked: REACHNO 0.9 counts as 0. An item left out reads
  // as 0 where the dataset allows it, so a 4A row without a length fails as length 0, and the 4B
  // line "1 2 2" fails because its second connection is 0.
  const Case cases[] = {
      {"RTINI < 0", &S::d2, "1.0 1.0 -1 0.5 0.5 0.0" + d2, "RTINI MUST BE GREATER THAN ZERO"},
      {"RTMIN < 0", &S::d2, "1.0 1.0 0.5 -1 0.5 0.0" + d2, "RTMIN MUST BE GREATER THAN ZERO"},
      {"RTMAX < 0", &S::d2, "1.0 1.0 0.5 0.5 -1 0.0" + d2, "RTMAX MUST BE GREATER THAN ZERO"},
      {"RTMIN > RTMAX", &S::d2, "1.0 1.0 0.5 0.5 0.4 0.0" + d2, "RTMAX MUST BE GREATER THAN OR EQUAL TO RTMIN"},
      {"RTINI 0 < RTMIN", &S::d2, "1.0 1.0 0 0.5 0.5 0.0" + d2, "RTINI MUST BE GREATER THAN OR EQUAL TO RTMIN"},
      {"RTINI > RTMAX", &S::d2, "1.0 1.0 0.6 0.5 0.5 0.0" + d2, "RTINI MUST BE LESS THAN OR EQUAL TO RTMAX"},
      {"RTMULT < 1", &S::d2, "1.0 1.0 0.5 0.5 0.5 0.0 0.5 1 0.0 0.01", "RTMULT MUST BE GREATER THAN OR EQUAL TO 1"},
      {"NTMULT < 1", &S::d2, "1.0 1.0 0.5 0.5 0.5 0.0 1.0 0 0.0 0.01", "NTMULT MUST BE GREATER THAN OR EQUAL TO 1"},
      {"DMINDPTH < 0", &S::d2, "1.0 1.0 0.5 0.5 0.5 0.0 1.0 1 0.0 -1", "DMINDPTH MUST BE GREATER THAN OR EQUAL TO 0"},
      {"DLENCONV 0", &S::d2, "0.0 1.0 0.5 0.5 0.5 0.0" + d2, "SWR dataset 2: DLENCONV must be greater than 0, got 0"},
      {"ISOLVER 0", &S::d3, "0 10 0 0 0.01 0.01 0.0 1.0 1.0 1 0", "ISOLVER MUST MUST BE GREATER THAN 0"},
      {"ISOLVER 4", &S::d3, "4 10 0 0 0.01 0.01 0.0 1.0 1.0 1 0", "ISOLVER MUST MUST BE 1, 2, OR 3"},
      {"NOUTER 0", &S::d3, "1 0 0 0 0.01 0.01 0.0 1.0 1.0 1 0", "NOUTER MUST NOT EQUAL 0"},
      {"NOUTER past five digits", &S::d3, "1 100000 0 0 0.01 0.01 0.0 1.0 1.0 1 0",
       "SWR dataset 3: NOUTER, the most outer iterations of a routing sub-step, must be at most 99999, got 100000"},
      {"NINNER 0", &S::d3, "2 10 0 0 0.01 0.01 0.0 1.0 1.0 1 0 0",
       "NINNER MUST BE GREATER THAN 0 IF ISOLVER GREATER THAN 1"},
      {"IPC -1", &S::d3, "2 10 5 0 0.01 0.01 0.0 1.0 1.0 1 0 -1", "IPC MUST BE GREATER THAN OR EQUAL TO 0"},
      {"IPC 5", &S::d3, "2 10 5 0 0.01 0.01 0.0 1.0 1.0 1 0 5", "IPC MUST BE LESS THAN 4"},
      {"NLEVELS -1", &S::d3, "2 10 5 0 0.01 0.01 0.0 1.0 1.0 1 0 4 -1 0.1",
       "ILUT NLEVELS MUST BE GREATER THAN OR EQUAL TO 0"},
      {"DROPTOL -1", &S::d3, "2 10 5 0 0.01 0.01 0.0 1.0 1.0 1 0 4 1 -0.1",
       "ILUT DROPTOL MUST BE GREATER THAN OR EQUAL TO 0.0D0"},
      {"TOLR missing", &S::d3, "1 10 0 0 0.01", "SWR dataset 3: the line ends before item TOLR"},
      {"NREACHES 0", &S::d1a, "0 0 0 0 0 0 0 0 0", "SWR dataset 1A: NREACHES must be at least 1, got 0"},
      {"NREACHES past the memory", &S::d1a, "2147483647 0 0 0 0 0 0 0 0",
       "SWR dataset 1A: NREACHES: the table of 2147483647 reaches ("},
      {"ISWRPRGF the most negative unit", &S::d1a, "3 0 0 -2147483648 0 0 0 0 0",
       "the reach-group flow file ISWRPRGF must be a writable DATA(BINARY) file of the name file (a negative unit "
       "writes binary); no unit has that number, got -2147483648"},
      {"4A REACHNO 0.9", &S::d4a, "0.9 1 1 1 1 1 1\n2 1 2 1 1 2 1\n3 1 3 1 1 3 1\n", "4A: REACHNO LESS THAN ONE"},
      {"4A REACHNO 4", &S::d4a, "4 1 1 1 1 1 1\n2 1 2 1 1 2 1\n3 1 3 1 1 3 1\n", "4A: REACHNO EXCEEDS NREACHES"},
      {"4A approach 4", &S::d4a, "1 4 1 1 1 1 1\n2 1 2 1 1 2 1\n3 1 3 1 1 3 1\n",
       "ERROR: INVALID REACH ROUTING APPROACH SPECIFIED - REVISE VID1 DATASET 4A"},
      {"4A reach given twice", &S::d4a, "1 1 1 1 1 1 1\n1 1 2 1 1 2 1\n3 1 3 1 1 3 1\n",
       "m.SWR:8: SWR dataset 4A: every reach 1 to 3 needs a row, and reach 1 is given again here (first at m.SWR:7): "
       "no row is left for reach, got 2"},
      {"4A length missing", &S::d4a, "1 1 1 1 1 1\n2 1 2 1 1 2 1\n3 1 3 1 1 3 1\n",
       "m.SWR:7: SWR dataset 4A: the length DLEN of reach 1 must be greater than 0, got 0"},
      {"4A length negative", &S::d4a, "1 1 1 1 1 1 1\n2 1 2 1 1 2 -1\n3 1 3 1 1 3 1\n",
       "m.SWR:8: SWR dataset 4A: the length DLEN of reach 2 must be greater than 0, got -1"},
      {"4A length 0", &S::d4a, "1 1 1 1 1 1 1\n2 1 2 1 1 2 1\n3 1 3 1 1 3 0\n",
       "m.SWR:9: SWR dataset 4A: the length DLEN of reach 3 must be greater than 0, got 0"},
      {"4A end of file", &S::d4a, "1 1 1 1 1 1 1\n", "row 2 of 3 of dataset 4A expected", true},
      {"4A layer", &S::d4a, "1 1 1 2 1 1 1\n2 1 2 1 1 2 1\n3 1 3 1 1 3 1\n", "REACH LAYER EXCEEDS NLAY"},
      {"4A row", &S::d4a, "1 1 1 1 2 1 1\n2 1 2 1 1 2 1\n3 1 3 1 1 3 1\n", "REACH ROW EXCEEDS NROW"},
      {"4A column", &S::d4a, "1 1 1 1 1 4 1\n2 1 2 1 1 2 1\n3 1 3 1 1 3 1\n", "REACH COL EXCEEDS NCOL"},
      {"4A row 0", &S::d4a, "1 1 1 1 0 1 1\n2 1 2 1 1 2 1\n3 1 3 1 1 3 1\n", "the row of reach 1 must be 1 to 1, got 0"},
      {"4A column 0", &S::d4a, "1 1 1 1 1 1 1\n2 1 2 1 1 0 1\n3 1 3 1 1 3 1\n",
       "the column of reach 2 must be 1 to 3, got 0"},
      {"4A not a number", &S::d4a, "1 1 x 1 1 1 1\n2 1 2 1 1 2 1\n3 1 3 1 1 3 1\n", "m.SWR:7"},
      {"4A file missing", &S::d4a, "OPEN/CLOSE nothere.txt\n", "the OPEN/CLOSE file must open for reading"},
      {"4B REACHNO 0", &S::d4b, "0 1 2\n2 2 1 3\n3 1 2\n", "4B: REACHNO LESS THAN ONE"},
      {"4B REACHNO 4", &S::d4b, "4 1 2\n2 2 1 3\n3 1 2\n", "4B: REACHNO EXCEEDS NREACHES"},
      {"4B NCONN -1", &S::d4b, "1 -1\n2 2 1 3\n3 1 2\n", "4B: NCONN LESS THAN ZERO"},
      {"4B ICONN 0", &S::d4b, "1 1 0\n2 2 1 3\n3 1 2\n", "4B: ICONN LESS THAN ONE"},
      {"4B ICONN 4", &S::d4b, "1 1 4\n2 2 1 3\n3 1 2\n", "4B: ICONN EXCEEDS NREACHES"},
      {"4B short", &S::d4b, "1 2 2\n2 2 1 3\n3 1 2\n", "4B: ICONN LESS THAN ONE"},
      {"4B twice", &S::d4b, "1 1 2\n1 1 2\n3 1 2\n", "every reach stands on one line; reach given again, got 1"},
      {"4B unit not open", &S::d4b, "EXTERNAL 61\n", "External unit   61 is not open"},
      {"4B end of file", &S::d4b, "1 1 2\n2 2 1 3\n", "a dataset 4B line (REACHNO, NCONN, ICONN) expected", false, true},
      {"convergence unit", &S::options, "SAVE_CONVERGENCE_HISTORY -5\nEND\n",
       "VID1 ERROR: SAVE_CONVERGENCE_HISTORY UNITMUST BE ASCII"},
      {"runoff unit", &S::options, "USE_DIRECT_RUNOFF -5\nEND\n", "DIRECT RUNOFF UNIT MUST BE >= 0"},
      {"block without END", &S::options, "PRINT_SWR_TO_SCREEN\n", "COULD NOT READ FROM UNIT Iu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SwrInput in;
    in.*c.field = c.text;
    if (c.no_4b) in.d4b.clear();
    // Whatever followed the cut must go as well. If the period lines stayed in the file, they
    // would be read as the absent 4A rows or 4B lines, and the message about the end of the file
    // would not appear.
    if (c.no_4b || c.no_periods) in.periods.clear();
    TestModel m;
    swr_model(m, in);
    const auto r = m.run();
    EXPECT_EQ(r.status, 1);
    // A signal would mean that the program crashed. Several inputs use extreme numbers, such as
    // 2147483647 reaches, and must be turned down with a message before they are used as a size or
    // an index.
    EXPECT_EQ(r.signal, 0);
    const std::string lst = m.listing();
    EXPECT_TRUE(contains(lst, c.message)) << lst;
    EXPECT_FALSE(contains(lst, kStopped));
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
  }
}

// The flow package must have layers that can hold a water table. A confined BCF6 layer is refused,
// and the second block shows that the refusal rests on the layer type and not on the package.
TEST(SwrBadInput, FlowPackageChecks) {
  {
    TestModel m;
    swr_model(m, SwrInput{});
    m.flow_type = "BCF6";
    m.bcf = bcf_confined(100.0, false);
    EXPECT_EQ(m.run().status, 1);
    EXPECT_TRUE(has_trimmed_line(m.listing(), " CONFINED AQUIFERS CANNOT BE SIMULATED WITH SWR")) << m.listing();
  }
  {
    // Every layer convertible: BCF6 passes.
    TestModel m;
    swr_model(m, SwrInput{});
    m.flow_type = "BCF6";
    m.bcf = "0 1.0E30 0 1.0 1 0\n1\n" + constant_array(1.0) + constant_array(10.0) + constant_array(0.0);
    EXPECT_EQ(run_here(m), 1);
    EXPECT_TRUE(contains(m.listing(), kStopped)) << m.listing();
    // One conductivity for each cell of the model, which has one layer, one row and three columns.
    EXPECT_EQ(SWRSTATE.restore(1).SWRHK.size(), 3u);
  }
}

// SGWF2SWR7UNIQUE works in place: it leaves the vector ascending with one copy of each value. The
// short vectors cover a single value and forty equal ones.
TEST(SwrUtilities, SortAndUniqueKeepEveryDistinctValue) {
  std::vector<double> one{4.0};
  SGWF2SWR7UNIQUE(one);
  EXPECT_EQ(one, std::vector<double>{4.0});
  std::vector<double> same(40, 2.5);
  SGWF2SWR7UNIQUE(same);
  EXPECT_EQ(same, std::vector<double>{2.5});
  // The two numbers are neighbouring doubles, with nothing representable between them. Both must
  // survive, so values are compared exactly; a tolerance would merge them.
  const double a = 1.0, b = std::nextafter(1.0, 2.0);
  std::vector<double> bits{b, a, b, a};
  SGWF2SWR7UNIQUE(bits);
  EXPECT_EQ(bits, (std::vector<double>{a, b}));
  // Long ascending, descending and repeated vectors (past any fixed stack).
  std::vector<double> up(200000), down(200000), rep(200000);
  // A fixed seed makes the repeated vector the same in each run, since the standard defines the
  // sequence of this generator.
  std::mt19937 gen(7);
  // Ascending and descending input is the worst case for a simple quicksort, whose recursion would
  // go as deep as the vector is long. The third vector holds only the values 0 to 16, so 17 remain
  // after the duplicates are removed.
  for (std::size_t i = 0; i < up.size(); ++i) {
    up[i] = static_cast<double>(i);
    down[i] = static_cast<double>(up.size() - i);
    rep[i] = static_cast<double>(gen() % 17);
  }
  SGWF2SWR7SORT(down);
  EXPECT_TRUE(std::is_sorted(down.begin(), down.end()));
  SGWF2SWR7UNIQUE(rep);
  EXPECT_EQ(rep.size(), 17u);
  SGWF2SWR7UNIQUE(up);
  EXPECT_EQ(up.size(), 200000u);
}

// The conversion goes by the shortest decimal digits of the float, not by its bits, so 0.1f gives
// the double nearest to 0.1. The comparisons are exact on purpose, and the last one shows that a
// plain cast would not do.
TEST(SwrUtilities, RealToDoubleKeepsTheDecimalDigits) {
  EXPECT_EQ(SGWF2SWR7REALTODBL(0.1f), 0.1);
  EXPECT_EQ(SGWF2SWR7REALTODBL(86400.0f), 86400.0);
  EXPECT_EQ(SGWF2SWR7REALTODBL(-2.5e-7f), -2.5e-7);
  EXPECT_NE(static_cast<double>(0.1f), 0.1);
}

TEST(SwrUtilities, TimerAddsElapsedSeconds) {
  // What is added lies between the 20 ms slept and the span the test's own
  // clock sees around the two readings (however long a loaded machine keeps
  // the thread waiting in between).
  double start = 0, total = 1.0;
  const auto t0 = std::chrono::steady_clock::now();
  // Mode 0 only notes the start and must leave the total alone; mode 1 adds the time since that
  // start. The total begins at 1.0, so overwriting it instead of adding would be noticed.
  SGWF2SWR7TIMER(0, start, total);
  EXPECT_EQ(total, 1.0);
  ::usleep(20000);
  SGWF2SWR7TIMER(1, start, total);
  const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // The limit lies 5 ms below the time slept, which allows for the clocks' resolution. The upper
  // limit comes from the test's own clock and not from a fixed number, so a slow machine does not
  // make the test fail.
  EXPECT_GE(total, 1.015);
  EXPECT_LE(total - 1.0, span + 1e-6);
}

}  // namespace
}  // namespace pel::test

namespace pel::test {
namespace {

// Little-endian bytes of a binary file.
struct BinaryFile {
  std::string bytes;
  // The width of each field follows from the type of the argument, so the callers spell it out:
  // std::int32_t(3) writes four bytes, 5.0 a double and 5.0f a float. A bare 3.0 in place of the
  // integer would shift all fields behind it. The bytes are copied as they lie in memory, so T
  // must be a plain number type.
  template <class T>
  BinaryFile& put(T v) {
    bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    return *this;
  }
};

// The model of swr_model with one period of length 15 (five steps of 3)
// and the tabular items `items` (dataset 4D lines) on DATA files.
void tab_model(TestModel& m, const std::string& items, int ntabs, const std::string& extra_nam = "") {
  SwrInput in;
  in.d1a += " SWROPTIONS";
  in.d1a = "3 0 0 0 0 0 0 0 0 SWROPTIONS";
  in.options = "USE_TABFILES\nEND\n";
  in.after4b = "# 4C\n" + std::to_string(ntabs) + "\n" + items;
  swr_model(m, in);
  m.periods = {{15.0, 5, 1.0, true}};
  m.nam_extra = extra_nam;
}

// The item number counts from 1, as in the input. at() throws for an item that was not read, where
// plain indexing would read outside the vector. The reference points into the saved state, so
// compare it before the next model runs.
const SwrSeries& series(int item) { return SWRSTATE.restore(1).SWRTABDATA.at(static_cast<std::size_t>(item - 1)).TABSERIES; }

TEST(SwrTabular, PointsFromTheLastBeforeZeroToTheFirstAfterTheEnd) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<float> times, values;
  };
  // The simulation runs from 0 to 15. Of the times -5 -1 0 10 20 30 only -1 to 20 are kept: one
  // point before the start and one after the end. A point exactly at 15 is not after the end, so
  // 16 is kept too. Scaling a value means (value + offset) * scale: (1 + 1) * 2 = 4 and (3 + 1) *
  // 2 = 8. With TIMEOFFSET -1 the times 1 and 17 become 0 and 16.
  const Case cases[] = {
      {"times -5 -1 0 10 20 30", "-5 1\n-1 2\n0 3\n10 4\n20 5\n30 6\n", {-1, 0, 10, 20}, {2, 3, 4, 5}},
      {"a point at the end needs a later one", "# start\n0 1\n15 2\n16 3\n", {0, 15, 16}, {1, 2, 3}},
      {"first time past the end", "20 7\n30 8\n", {20}, {7}},
      {"days to seconds, offset before scale", "TIMESCALE 86400 OFFSET 1 SCALE 2\n0 1\n1 3\n", {0, 86400}, {4, 8}},
      {"a repeated keyword keeps its last value", "SCALE 3 SCALE 2 TIMEOFFSET -1\n1 1\n17 1\n", {0, 16}, {2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestModel m;
    tab_model(m, "1 RAIN 20 INTERPOLATE ALL\n", 1, "DATA 20 rain.txt\n");
    m.dir.write("rain.txt", c.file);
    EXPECT_EQ(run_here(m), 1);
    EXPECT_TRUE(past_input(m.listing())) << m.listing();
    const SwrSeries& sr = series(1);
    EXPECT_EQ(sr.TABTIME, c.times);
    EXPECT_EQ(sr.TABVAL, c.values);
    EXPECT_EQ(sr.NTABPTS, static_cast<int>(c.times.size()));
    // The stored rule is a number: 1 for NONE, 2 for AVERAGE and 3 for INTERPOLATE.
    EXPECT_EQ(sr.ITABINTERP, 3);
  }
}

TEST(SwrTabular, ItemLinesTypesUnitsAndReaches) {
  TestModel m;
  BinaryFile evap;
  // A binary series has no header, only pairs of single-precision time and value: here (0, 1) and
  // (20, 2).
  for (float v : {0.0f, 1.0f, 20.0f, 2.0f}) evap.put(v);
  // The items come in the order 3, 2, 1, 4, 5 and must be stored by their number. The reach list
  // of item 2 goes on over a second line, words after the rule NONE are ignored, and items 3 and 4
  // read the same unit 21, so one file can serve several items.
  tab_model(m,
            "3 RAIN 21 INTERPOLATE ALL\n2 EVAP -22 AVERAGE 3 3 1\n 2\n# time steps\n1 TIME 23 NONE and more\n"
            "4 STAGE 21 interpolate 1 2\n5 STRUCTURE 24\n",
            5, "DATA 21 rain.txt\nDATA(BINARY) 22 evap.bin\nDATA 23 dt.txt\nDATA 24 gate.txt\n");
  m.dir.write("rain.txt", "0 1\n20 1\n");
  m.dir.write("evap.bin", evap.bytes);
  m.dir.write("dt.txt", "0 0.5\n5 0.25\n10 2.0\n99 1.0\n");
  m.dir.write("gate.txt", "0 1\n99 2\n");
  EXPECT_EQ(run_here(m), 1);
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, kStopped)) << lst;
  const SwrState& s = SWRSTATE.restore(1);
  ASSERT_EQ(s.NTABS, 5);
  // The vector counts from 0 and the items from 1, so t[2] is item 3.
  const auto& t = s.SWRTABDATA;
  EXPECT_EQ(t[2].ITABTYPE, 1);
  EXPECT_EQ(t[2].ITABRCH, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(t[2].TABSERIES.ITABINTERP, 3);
  EXPECT_EQ(t[1].ITABTYPE, 2);
  EXPECT_EQ(t[1].ITABUNIT, -22);
  // The order of the reaches as written is kept, not sorted.
  EXPECT_EQ(t[1].ITABRCH, (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(t[1].TABSERIES.TABVAL, (std::vector<float>{1, 2}));
  EXPECT_EQ(t[1].TABSERIES.ITABINTERP, 2);
  EXPECT_EQ(t[3].TABSERIES.ITABINTERP, 1) << "interpolate in lower case is NONE";
  EXPECT_EQ(t[4].ITABTYPE, 5);
  EXPECT_EQ(s.ITABTIME, 1);
  EXPECT_EQ(s.IADTIME, -1);
  // The limits come from the TIME series and replace those of dataset 2: the first value 0.5 is
  // the initial step, the smallest, 0.25, the minimum and the largest, 2.0, the maximum.
  EXPECT_FLOAT_EQ(s.RTINI, 0.5f);
  EXPECT_FLOAT_EQ(s.RTMIN, 0.25f);
  EXPECT_FLOAT_EQ(s.RTMAX, 2.0f);
  EXPECT_TRUE(has_trimmed_line(lst, " EVAPORATION                 -22 AVERAGE                  3     1     2")) << lst;
  EXPECT_TRUE(has_trimmed_line(lst, " SPECIFIED TIMESTEP           23 NONE")) << lst;
}

TEST(SwrTabular, StageFilesOfEarlierRuns) {
  BinaryFile one;  // three reaches, one record at time 5
  // A stage file starts with the number of reaches as a four-byte integer. Each record then holds
  // its time and step length as doubles, three integers and one stage per reach as doubles.
  one.put(std::int32_t(3)).put(5.0).put(1.0).put(std::int32_t(1)).put(std::int32_t(1)).put(std::int32_t(1));
  one.put(1.5).put(2.5).put(3.5);
  {
    TestModel m;
    tab_model(m, "1 SWRSTAGE -35 INTERPOLATE 2 3 1\n", 1, "DATA(BINARY) 35 old.stg\n");
    // A file left by a run that broke off can end in the middle of a record. The complete records
    // before it are still used, and the listing warns about it.
    BinaryFile broken;  // a record that breaks off after its time
    broken.put(6.0).put(std::int16_t(1));
    m.dir.write("old.stg", one.bytes + broken.bytes);
    EXPECT_EQ(run_here(m), 1);
    const std::string lst = m.listing();
    EXPECT_TRUE(contains(lst, kStopped)) << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
    EXPECT_TRUE(contains(lst, "WARNING: SWR stage file")) << lst;
    const SwrTabData& t = SWRSTATE.restore(1).SWRTABDATA[0];
    ASSERT_EQ(t.STGSERIES.size(), 2u);
    // The only record has time 5, so its stage is carried back to 0 and on to the end of the run
    // at 15. The series follow the order in the item line, first reach 3 and then reach 1, not the
    // order in the file.
    EXPECT_EQ(t.STGSERIES[0].TABTIME, (std::vector<float>{0, 5, 15}));
    EXPECT_EQ(t.STGSERIES[0].TABVAL, (std::vector<float>{3.5f, 3.5f, 3.5f}));
    EXPECT_EQ(t.STGSERIES[1].TABVAL, (std::vector<float>{1.5f, 1.5f, 1.5f}));
    EXPECT_EQ(t.STGSERIES[1].ITABINTERP, 3);
  }
  // A text file: its header is passed over unread (a line of names, a line
  // of another program's, or this program's header going on over a second
  // line), its records run over lines.
  for (const std::string& header :
       {std::string("TOTIME,SWRDT,KPER,KSTP,KSWR,S1,S2,S3\n"), std::string("stages of another program\n"),
        std::string("TOTIME,SWRDT,KPER,KSTP,KSWR,\nSTAGE0000000001,STAGE0000000002,STAGE0000000003\n")}) {
    SCOPED_TRACE(header);
    TestModel m;
    tab_model(m, "1 SWRSTAGE 36 NONE ALL\n", 1, "DATA 36 old.txt\n");
    // The first record is spread over three lines and mixes commas with blanks, while the second
    // fills one line with blanks only. Records are thus taken by the number of values: five
    // leading ones and one for each reach.
    m.dir.write("old.txt", header + "0.5, 0.5, 1, 1, 1,\n 1.0 2.0\n 3.0\n20 1 1 1 2 4 5 6\n");
    EXPECT_EQ(run_here(m), 1);
    EXPECT_TRUE(past_input(m.listing()));
    const SwrTabData& t = SWRSTATE.restore(1).SWRTABDATA[0];
    ASSERT_EQ(t.STGSERIES.size(), 3u);
    // The records have the times 0.5 and 20. The first stage is repeated at -0.5, so that the
    // series begins before time 0, and the last at 21, so that it goes on past the last record.
    EXPECT_EQ(t.STGSERIES[2].TABTIME, (std::vector<float>{-0.5f, 0.5f, 20, 21}));
    EXPECT_EQ(t.STGSERIES[1].TABVAL, (std::vector<float>{2, 2, 5, 5}));
    EXPECT_EQ(t.STGSERIES[2].TABVAL, (std::vector<float>{3, 3, 6, 6}));
  }
}

TEST(SwrObservations, TypesCountersAndLocations) {
  SwrInput in;
  in.d1a = "3 0 0 0 0 0 0 0 0 SWROPTIONS";
  in.options = "SAVE_SWROBSERVATIONS 50\nEND\n";
  // One line gives the number of observations, then each has a line with name, type, reach and a
  // second location. For FLOW that is the connected reach; for BASEFLOW it is a layer, where 0 is
  // allowed.
  in.after4b = "2\nA_NAME_LONGER_THAN_TWENTY FLOW 1 2\n# base\nB BASEFLOW 3 0\n";
  TestModel m;
  swr_model(m, in);
  m.nam_extra = "DATA 50 swr.obs\n";
  EXPECT_EQ(run_here(m), 1);
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, kStopped)) << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
  const SwrState& s = SWRSTATE.restore(1);
  ASSERT_EQ(s.NSWROBS, 2);
  // Names are cut to 20 characters, and the listing below shows the same shortened name.
  EXPECT_EQ(s.SWROBS[0].OBSNAME, "A_NAME_LONGER_THAN_T");
  EXPECT_EQ(s.SWROBS[0].IOBSTYPE, 10);
  EXPECT_EQ(s.SWROBS[0].IOBSLOC2, 2);
  EXPECT_EQ(s.NOBSTYPE[3], 1);
  EXPECT_EQ(s.NOBSTYPE[4], 1);
  EXPECT_EQ(s.OBSSTEPVAL.extent(1), s.MXRTSTEP);
  EXPECT_TRUE(has_trimmed_line(
      lst, " A_NAME_LONGER_THAN_T FLOW                         10          1          2"))
      << lst;
  // Routing storage that grows carries the observations' step values along.
  SGWF2SWR7SOLALLOC(s.MXRTSTEP + 5, 1);
  EXPECT_EQ(SWRSTATE.restore(1).OBSSTEPVAL.extent(1), s.MXRTSTEP + 5);
}

TEST(SwrBadInput, TabularAndObservationStops) {
  struct Case {
    const char* what;
    std::string items;  // 4D lines (NTABS 1) or, with obs, the 4E and 4F lines
    std::string file;   // rain.txt on unit 20
    std::string message;
    bool obs = false;
    int ntabs = 1;
  };
  // Keywords count only in capitals, so rain, all and timescale are turned down. A series must go
  // past the end of the run: a last time of exactly 15 is not enough. For an observation a
  // location left out reads as 0, which FLOW refuses.
  const Case cases[] = {
      {"rain in lower case", "1 rain 20 NONE ALL\n", "0 1\n20 1\n", "TAB DATA ERROR: UNRECOGNIZED CTABTYPE"},
      {"all in lower case", "1 RAIN 20 NONE all\n", "0 1\n20 1\n", "COULD NOT PARSE NTABRCH FOR TABULAR DATA ITEM     1"},
      {"item 0", "0 RAIN 20 NONE ALL\n", "0 1\n20 1\n", "the item number must be 1 to NTABS 1, got 0"},
      {"unit 0", "1 RAIN 0 NONE ALL\n", "0 1\n20 1\n", "the unit of tabular file must not be 0"},
      {"the most negative unit", "1 RAIN -2147483648 NONE ALL\n", "0 1\n20 1\n",
       "SWR dataset 4D: no file has the unit of tabular file, got -2147483648"},
      {"NTABS past the memory", "", "", "SWR dataset 4C: NTABS: the table of 2147483647 tabular items (", false,
       2147483647},
      {"unit not open", "1 RAIN 29 NONE ALL\n", "0 1\n20 1\n", "unit 29 (SWR tabular file) is not open"},
      {"text unit as binary", "1 RAIN -20 NONE ALL\n", "0 1\n20 1\n", "a negative unit names a binary file"},
      {"reach 4", "1 RAIN 20 NONE 2 1 4\n", "0 1\n20 1\n", "a reach of item 1 must be 1 to 3, got 4"},
      {"ends before the end", "1 RAIN 20 NONE ALL\n", "0 1\n15 1\n", "SWRTEND 15; its last time is 15"},
      // The point (0, 0) a blank line stands for would put a zero value at
      // time 0 between later points, or break the order of the times.
      {"blank line", "1 RAIN 20 NONE ALL\n", "0 1\n\n20 1\n", "rain.txt:2: SWR tabular file: a point is a time"},
      {"times decrease", "1 RAIN 20 NONE ALL\n", "0 1\n10 1\n5 1\n20 1\n", "times must not decrease; point 3"},
      {"value not a number", "1 RAIN 20 NONE ALL\n", "0 x\n20 1\n", "ERROR CONVERTING \"x\" TO A REAL NUMBER"},
      {"lower-case keyword", "1 RAIN 20 NONE ALL\n", "timescale 2\n0 1\n20 1\n", "ERROR CONVERTING \"timescale\""},
      {"stage file of four reaches", "1 SWRSTAGE -31 NONE ALL\n", "", "SWR STAGE FILE NOT CONSISTENT WITH NREACHES"},
      {"stage file without records", "1 SWRSTAGE -32 NONE ALL\n", "", "NO DATA READ FROM SPECIFIED VID1 STAGE FILE"},
      {"a text stage record short of a stage", "1 SWRSTAGE 33 NONE ALL\n", "",
       "NO DATA READ FROM SPECIFIED VID1 STAGE FILE"},
      {"observation reach 4", "1\nA STAGE 4\n", "", "the reach IOBSLOC must be 1 to 3, got 4", true},
      {"baseflow layer 2", "1\nA BASEFLOW 1 2\n", "", "must be 0 to 1, got 2", true},
      {"flow reach 0", "1\nA FLOW 1 0\n", "", "the connected reach IOBSLOC2 must be 1 to 3, got 0", true},
      {"flow without its reach", "1\nA FLOW 1\n", "", "the connected reach IOBSLOC2 must be 1 to 3, got 0", true},
  };
  BinaryFile four, none;
  // Two stage files without a usable record: one whose header names four reaches in a model of
  // three, and one whose header is right but which ends there. The first must fail on the count
  // before any record is looked for.
  four.put(std::int32_t(4));
  none.put(std::int32_t(3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestModel m;
    // Unit 29 is left out on purpose, because one case names it to get the message about a unit
    // that is not open. Unit 20 is a text file, which the case with -20 tries to read as binary.
    const std::string nam =
        "DATA 20 rain.txt\nDATA(BINARY) 31 four.stg\nDATA(BINARY) 32 none.stg\nDATA 33 head.txt\n";
    // The observation cases need another option and their own file on unit 50, so they build their
    // input here instead of using tab_model. Their items go in as datasets 4E and 4F.
    if (c.obs) {
      SwrInput in;
      in.d1a = "3 0 0 0 0 0 0 0 0 SWROPTIONS";
      in.options = "SAVE_SWROBSERVATIONS 50\nEND\n";
      in.after4b = c.items;
      swr_model(m, in);
      m.nam_extra = "DATA 50 swr.obs\n";
    } else {
      tab_model(m, c.items, c.ntabs, nam);
    }
    m.dir.write("rain.txt", c.file);
    m.dir.write("four.stg", four.bytes);
    m.dir.write("none.stg", none.bytes);
    // The record has five leading values and only two stages, one short of the three reaches, so
    // not a single complete record can be read.
    m.dir.write("head.txt", "TOTIME,SWRDT,KPER,KSTP,KSWR,S1,S2\n0 1 1 1 1 1 2\n");
    const auto r = m.run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.signal, 0);
    const std::string lst = m.listing();
    EXPECT_TRUE(contains(lst, c.message)) << lst;
    EXPECT_FALSE(contains(lst, kStopped));
  }
}

}  // namespace
}  // namespace pel::test

namespace pel::test {
namespace {

// The model of swr_model with its stress periods as given.
void period_model(TestModel& m, const std::string& periods, int ncol = 3) {
  SwrInput in;
  in.periods = periods;
  swr_model(m, in, ncol);
}

// Three reaches, one group each, with geometry `geo` (an item 11 record and
// its points) for all: item 5 with the given stage count and print flag.
std::string one_geometry(const std::string& geo, const std::string& stages = "0", int print = 1) {
  // Item 5 holds, in order, the reuse flag, IRDBND, IRDRAI, IRDEVP, IRDLIN, IRDGEO, IRDSTR, IRDSTG
  // and the print flag. The three rows of item 6 make the reaches active, and the three of item 10
  // give them geometry 1 with no offset. A stage count other than 0 obliges the caller to append
  // that many stage rows.
  return "1 3 0 0 0 3 0 " + stages + " " + std::to_string(print) + "\n1 1\n2 1\n3 1\n1 1 0\n2 1 0\n3 1 0\n" + geo;
}

// Compares the tables that the program builds for reach 2 with areas, widths and volumes worked
// out by hand. The cell measures 4 by 3 so that its length and width cannot be exchanged
// unnoticed, as they could in a square cell.
TEST(SwrGeometry, RatingTablesAgainstHandValues) {
  struct Case {
    const char* what;
    std::string geo;
    int points;  // rating-table points
  };
  const Case cases[] = {
      {"rectangular", "1 1 1 0.03 1.5 2.0 0.0\n", 14},
      {"V-shaped cross-section", "1 3 1 0.03 3 0.0\n0 5\n5 0\n10 5\n", 15},
      {"whole cell", "1 5 1 0.03 0.0 0.5\n", 14},
      {"trapezoid", "1 2 1 0.03 2.0 4.0 0.5 0.0\n", 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestModel m;
    period_model(m, one_geometry(c.geo));
    m.grid.delr = 4.0;
    m.grid.delc = 3.0;
    EXPECT_EQ(run_here(m), 1);
    EXPECT_TRUE(contains(m.listing(), kStopped)) << m.listing().substr(m.listing().size() - 2000);
    const SwrReach& r = SWRSTATE.restore(1).reach(2);
    ASSERT_EQ(r.NRTPTS, c.points);
    EXPECT_TRUE(std::is_sorted(r.ELEV.begin(), r.ELEV.end()));
    // Starts at the second point because the checks use the rise from the point before it. The
    // first point is the bottom of the section.
    for (int i = 2; i <= r.NRTPTS; ++i) {
      const auto k = static_cast<std::size_t>(i - 1);
      const double e = r.ELEV[k], dh = e - r.ELEV[k - 1];
      const double L = r.DLEN;
      EXPECT_NEAR(r.VOL[k], L * r.XAREA[k], 1e-9 * (1 + r.VOL[k]));
      // The third character of the geometry text is its type, which holds only while the geometry
      // number has a single digit.
      if (c.geo[2] == '1') {  // width 1.5 on both walls and floor: no side walls
        EXPECT_DOUBLE_EQ(r.WETPER[k], 1.5);
        EXPECT_DOUBLE_EQ(r.TOPW[k], 1.5);
        EXPECT_DOUBLE_EQ(r.SURFA[k], 10.0 * 1.5);
        EXPECT_NEAR(r.XAREA[k] - r.XAREA[k - 1], 1.5 * dh, 1e-12);
      } else if (c.geo[2] == '3' && e <= 5.0) {  // area d^2, top width 2d
        // Both banks fall 5 over a distance of 5, so at elevation e the water reaches e to each
        // side: the width is 2e, the area e squared and each wetted bank e times the square root
        // of 2. Above 5 the section is full and these formulas end.
        EXPECT_NEAR(r.XAREA[k], e * e, 1e-9) << e;
        EXPECT_NEAR(r.TOPW[k], 2 * e, 1e-9) << e;
        EXPECT_NEAR(r.WETPER[k], 2 * std::sqrt(2.0) * e, 1e-9) << e;
      } else if (c.geo[2] == '5') {  // the cell: 4 x 3, bottom at the top (10)
        // A whole-cell reach takes its measures from the grid: width 4, surface 4 * 3 = 12, and a
        // length of 3 in place of the 10 written in dataset 4A.
        EXPECT_DOUBLE_EQ(r.SURFA[k], 12.0);
        EXPECT_DOUBLE_EQ(r.TOPW[k], 4.0);
        EXPECT_NEAR(r.XAREA[k], 4.0 * (e - 10.0), 1e-9);
        EXPECT_DOUBLE_EQ(r.DLEN, 3.0);
      } else if (c.geo[2] == '2' && e <= 10.0) {  // side slope 0.5: top width w + 4 d
        const double d = e - 4.0;
        // Each bank recedes by d / 0.5 = 2d at depth d, so the width is 2 + 4d and the area 2d +
        // 2d squared. At depth 1 that makes a width of 6 and an area of 4.
        EXPECT_NEAR(r.TOPW[k], 2.0 + 4.0 * d, 1e-9) << e;
        EXPECT_NEAR(r.XAREA[k], 2.0 * d + 2.0 * d * d, 1e-9) << e;
      }
    }
    // The largest surface area is limited to the cell's 12, although the rectangular table itself
    // reaches 10 * 1.5 = 15.
    EXPECT_LE(r.SURFAMAX, 12.0);
  }
}

// In a surface-water-only run a geometry record that ends before its
// exchange conductance (IGCNDOP 0) or leakance (IGCNDOP 1) reads it as 0,
// no exchange, as the run has none; the rest of the record as written.
TEST(SwrGeometry, ASurfaceWaterOnlyRecordEndingBeforeItsConductanceHasNone) {
  struct Case {
    const char* what;
    std::string geo;
    int op;
  };
  const Case cases[] = {
      {"conductance", "1 1 0 0.03 1.5 2.0\n", 0},
      {"leakance", "1 1 1 0.03 1.5 2.0\n", 1},
      {"conductance written", "1 1 0 0.03 1.5 2.0 0.0\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestModel m;
    SwrInput in;
    in.d1a = "3 1 0 0 0 0 0 0 0";
    in.periods = one_geometry(c.geo);
    swr_model(m, in);
    EXPECT_EQ(run_here(m), 1);
    const std::string lst = m.listing();
    // Reports the end of the listing and goes on with the next case. After an early stop the state
    // would not hold the geometry, and the checks below would only add misleading failures.
    if (!past_input(lst)) {
      ADD_FAILURE() << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
      continue;
    }
    for (int r = 1; r <= 3; ++r) {
      const SwrReach& rc = SWRSTATE.restore(1).reach(r);
      EXPECT_EQ(rc.IGCNDOP, c.op);
      EXPECT_EQ(rc.GCND, 0.0);
      EXPECT_EQ(rc.GLK, 0.0);
      // The items before the one left out must keep their values, which shows that the short
      // record did not shift them.
      EXPECT_EQ(rc.GBELEV, 2.0);
      EXPECT_EQ(rc.GMANNING, 0.03);
    }
  }
}

TEST(SwrGeometry, ExchangeLayersFromTheReachElevations) {
  struct Case {
    double bottom;
    int krch, laystr, layend;
  };
  // Layers: 10..6, 6..3, 3..0.
  const Case cases[] = {{4.0, 0, 1, 2}, {3.0, 0, 1, 3}, {-2.0, 0, 1, 3}, {12.0, 0, 1, 1}, {4.0, 2, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bottom);
    TestModel m;
    SwrInput in;
    in.d4a = "1 1 1 " + std::to_string(c.krch) + " 1 1 10.0\n2 1 2 1 1 2 10.0\n3 1 3 1 1 3 10.0\n";
    in.periods = one_geometry("1 1 1 0.03 1.0 " + num(c.bottom) + " 0.0\n");
    swr_model(m, in);
    m.grid.nlay = 3;
    m.grid.bottoms = {6.0, 3.0, 0.0};
    m.ibound.assign(9, 1);
    m.strt.assign(9, 5.0);
    const std::string layer = constant_array(10.0) + constant_array(10.0);
    m.bcf = lpf_file("", {{1, 0, 1.0, 0, 0}, {0, 0, 1.0, 0, 0}, {0, 0, 1.0, 0, 0}}, layer + layer + layer);
    EXPECT_EQ(run_here(m), 1);
    EXPECT_TRUE(contains(m.listing(), kStopped)) << m.listing().substr(m.listing().size() - 2000);
    const SwrState& s = SWRSTATE.restore(1);
    EXPECT_EQ(s.reach(1).LAYSTR, c.laystr);
    EXPECT_EQ(s.reach(1).LAYEND, c.layend);
    // The total over the model: the layers of reach 1 and one each for reaches 2 and 3, which name
    // layer 1 directly. For layers 1 to 3 this makes 3 + 2 = 5.
    EXPECT_EQ(s.NRCHLAY, c.layend - c.laystr + 1 + 2);
  }
}

TEST(SwrForcing, ListsArraysAndSharesOfACell) {
  // Reaches 1 and 2 share cell 1 in group 1 (lengths 30 and 70).
  SwrInput in;
  in.d4a = "1 1 1 1 1 1 30.0\n2 1 1 1 1 1 70.0\n3 1 3 1 1 3 10.0\n";
  in.d4b = "1 1 2\n2 1 1\n3 0\n";
  // IRDRAI 2 reads rainfall as a list of two rows, while the -1 of IRDEVP and IRDLIN reads
  // evaporation and lateral inflow as arrays with one value per cell. A list sets only the reaches
  // it names, an array all reaches through their cells.
  in.periods = "1 3 2 -1 -1 3 0 0 1\n1 1\n2 1\n3 1\n"
               "2 0.5\n2 0.25\n"
               "INTERNAL 1.0 (FREE) -1\n0.1 0.2 0.3\n"
               "INTERNAL 1.0 (FREE) -1\n100 0 7\n"
               "1 1 0\n2 1 0\n3 1 0\n1 1 1 0.03 1.0 2.0 0.0\n";
  TestModel m;
  swr_model(m, in);
  EXPECT_EQ(run_here(m), 1);
  const std::string lst = m.listing();
  EXPECT_TRUE(past_input(lst)) << lst.substr(lst.size() - 3000);
  const SwrState& s = SWRSTATE.restore(1);
  EXPECT_EQ(s.reach(1).RAIN, 0.0);
  EXPECT_EQ(s.reach(2).RAIN, 0.25) << "a reach listed twice keeps its second value";
  // Array values are read in single precision and carried over by their decimal digits, so reach 1
  // holds exactly 0.1 and not the widened float.
  EXPECT_EQ(s.reach(3).EVAP, SGWF2SWR7REALTODBL(0.3f));
  EXPECT_EQ(s.reach(1).EVAP, 0.1);
  // The 100 given for cell 1 is shared by length: 30 / (30 + 70) goes to reach 1 and the rest to
  // reach 2. Handing the full value to both would count the inflow twice. Reach 3 has its cell to
  // itself and gets all of its 7.
  EXPECT_NEAR(s.reach(1).QLATFLOW, 30.0, 1e-12);
  EXPECT_NEAR(s.reach(2).QLATFLOW, 70.0, 1e-12);
  EXPECT_NEAR(s.reach(3).QLATFLOW, 7.0, 1e-12);
  EXPECT_TRUE(has_trimmed_line(lst, "          2          1          ACTIVE")) << lst;
}

TEST(SwrStages, FirstPeriodStagesAndAdjustedOnes) {
  {
    TestModel m;
    // Only reaches 1 and 3 get a stage. The 1.0 of reach 1 lies below its bottom at 2.0, so it is
    // raised to the bottom plus DMINDPTH, 2.01, and marked as adjusted, while 4.5 is taken as
    // written.
    period_model(m, one_geometry("1 1 1 0.03 1.0 2.0 0.0\n", "2") + "1 1.0\n3 4.5\n");
    EXPECT_EQ(run_here(m), 1);
    const std::string lst = m.listing();
    EXPECT_TRUE(has_trimmed_line(lst, "     1   2.01       ADJUSTED")) << lst;
    EXPECT_TRUE(has_trimmed_line(lst, "     3   4.50            RAW")) << lst;
    // The stages the period starts from (the routing moves STAGE on).
    SwrState& s = SWRSTATE.restore(1);
    // Sub-step 0 holds the stage before the first routing step. STAGE itself would show where the
    // routing had got to when the run stopped.
    EXPECT_DOUBLE_EQ(swr_stgsub(s, 1, 0), 2.0 + 0.01);
    EXPECT_DOUBLE_EQ(swr_stgsub(s, 3, 0), 4.5);
  }
  {
    // Without stages every reach starts at its bottom plus DMINDPTH.
    TestModel m;
    period_model(m, one_geometry("1 1 1 0.03 1.0 2.0 0.0\n"));
    EXPECT_EQ(run_here(m), 1);
    SwrState& s = SWRSTATE.restore(1);
    for (int r = 1; r <= 3; ++r) EXPECT_DOUBLE_EQ(swr_stgsub(s, r, 0), 2.01);
    // IRDSTG was 0 in the input; once the default stages are set it stands at the number of
    // reaches.
    EXPECT_EQ(s.IRDSTG, 3);
  }
}

TEST(SwrPeriods, LaterPeriodsAreReadBeforeTheStop) {
  TestModel m;
  // Period 2 consists of a single 0, which keeps the data of period 1. Period 3 reads nothing but
  // one row of rainfall, for reach 3.
  period_model(m, one_geometry("1 1 1 0.03 1.0 2.0 0.0\n") + "0\n1 0 1 0 0 0 0 0 1\n3 2.0\n");
  m.periods = {{10.0, 4, 1.0, true}, {10.0, 4, 1.0, true}, {10.0, 4, 1.0, true}};
  EXPECT_EQ(run_here(m), 1);
  const std::string lst = m.listing();
  EXPECT_TRUE(has_trimmed_line(lst, " REUSING SURFACE-WATER ROUTING REACHES FROM LAST STRESS PERIOD")) << lst;
  EXPECT_TRUE(contains(lst, kStopped)) << lst;
  EXPECT_EQ(SWRSTATE.restore(1).reach(3).RAIN, 2.0) << "the third period's rainfall was read";
  // A fault in the last period's input stops the run when that period
  // starts.
  TestModel bad;
  // The same input except that the rainfall row of period 3 names reach 4, which the model does
  // not have.
  period_model(bad, one_geometry("1 1 1 0.03 1.0 2.0 0.0\n") + "0\n1 0 1 0 0 0 0 0 1\n4 2.0\n");
  bad.periods = m.periods;
  EXPECT_EQ(bad.run().status, 1);
  EXPECT_TRUE(contains(bad.listing(), "INPUT ITEM 7A: SWR REACH RAINFALL")) << bad.listing();
  EXPECT_TRUE(contains(bad.listing(), "STRESS PERIOD NO.    3"));
  // The heading of the third period is there but its first time step is not, so the fault was
  // found while the period was being read and before anything was solved for it.
  EXPECT_FALSE(contains(bad.listing(), "OUTPUT CONTROL FOR STRESS PERIOD    3   TIME STEP    1"));
}

TEST(SwrBadInput, StressPeriodStops) {
  const std::string geo = "1 1 1 0.03 1.0 2.0 0.0\n";
  // The rows of items 6 and 10 for three reaches, so that a case can place its fault after valid
  // input. Behind them item 11 begins at m.SWR:20, the place that the cross-section stops name.
  const std::string rows6 = "1 1\n2 1\n3 1\n", rows10 = "1 1 0\n2 1 0\n3 1 0\n";
  struct Case {
    const char* what;
    std::string periods;
    std::string message;
  };
  // In the folded section the left bank is at x = 6 at elevation 2, while the other bank comes
  // back to x = 5, so the width is -1. In the section from right to left the width at elevation 5
  // is 0 - 20 = -20. The first period must describe each reach in full, so counts below three and
  // the reuse of earlier data are refused there.
  const Case cases[] = {
      {"reuse in period 1", "0\n", "ERROR CANNOT REUSE REACH DATA FOR SURFACE-WATER ROUTING PACKAGE ON FIRST STRESS PERIOD"},
      {"IRDBND short", "1 2 0 0 0 3 0 0 0\n", "IRDBND MUST BE EQUAL TO NREACHES ON THE FIRST STRESS PERIOD"},
      {"IRDGEO short", "1 3 0 0 0 2 0 0 0\n", "IRDGEO MUST BE EQUAL TO NREACHES ON THE FIRST STRESS PERIOD"},
      {"IRDRAI too many", "1 3 4 0 0 3 0 0 0\n", "IRDRAI MUST NOT EXCEED NREACHES"},
      {"IRDSTG array too long", "1 3 0 0 0 3 0 -4 0\n", "the array form of IRDSTG uses at most NREACHES 3 stages"},
      {"item 6 reach", "1 3 0 0 0 3 0 0 0\n1 1\n4 1\n3 1\n", "INPUT ITEM 6: SWR BOUNDARY"},
      {"item 7A reach", "1 3 1 0 0 3 0 0 0\n" + rows6 + "0 1.0\n", "INPUT ITEM 7A: SWR REACH RAINFALL"},
      {"negative rain, printing", "1 3 1 0 0 3 0 0 1\n" + rows6 + "2 -1.0\n", "POSITIVE REACH RAIN VALUE REQUIRED"},
      {"negative evaporation, printing", "1 3 0 1 0 3 0 0 1\n" + rows6 + "3 -1.0\n",
       "POSITIVE REACH EVAP VALUE REQUIRED"},
      {"item 10 reach", "1 3 0 0 0 3 0 0 0\n" + rows6 + "1 1 0\n5 1 0\n3 1 0\n",
       "INPUT ITEM 10: SWR REACH GEOMETRY DEFINITION"},
      {"GMANNING < 0", "1 3 0 0 0 3 0 0 0\n" + rows6 + rows10 + "1 1 1 -0.03 1.0 2.0 0.0\n", "GMANNING =      -0.0300000 IS LESS THAN ZERO"},
      {"GWIDTH small", "1 3 0 0 0 3 0 0 0\n" + rows6 + rows10 + "1 1 1 0.03 0.0 2.0 0.0\n", "GWIDTH =    0.000000     IS LESS THAN   0.1000000E-05"},
      {"GSSLOPE < 0", "1 3 0 0 0 3 0 0 0\n" + rows6 + rows10 + "1 2 1 0.03 1.0 2.0 -1 0.0\n", "GSSLOPE"},
      {"GLK < 0", "1 3 0 0 0 3 0 0 0\n" + rows6 + rows10 + "1 1 1 0.03 1.0 2.0 -1\n", "GLK =      -1.0000000 IS LESS THAN ZERO"},
      {"IGEOTYPE 6", "1 3 0 0 0 3 0 0 0\n" + rows6 + rows10 + "1 6 1 0.03 0.0\n", "IGEOTYPE must be 1 to 5, got 6"},
      {"IGCNDOP 4", "1 3 0 0 0 3 0 0 0\n" + rows6 + rows10 + "1 1 4 0.03 1.0 2.0\n", "IGCNDOP must be 0 to 3, got 4"},
      {"cross-section of one point", "1 3 0 0 0 3 0 0 0\n" + rows6 + rows10 + "1 3 1 0.03 1 0.0\n0 5\n",
       "NGEOPTS of an IGEOTYPE 3 geometry must be 2 to 100000, got 1"},
      // A bank may fold back (an undercut), but a section whose bank runs
      // back past the other, or whose points run from right to left, has a
      // width below 0: its areas and volumes would be negative.
      {"a bank folding back past the other", "1 3 0 0 0 3 0 0 0\n" + rows6 + rows10 +
       "1 3 1 0.03 4 0.0\n0 5\n10 0\n5 2\n20 5\n",
       "m.SWR:20: SWR item 11 (geometry 1): the points of a cross-section run from its left bank to its right, a "
       "bank folding back (an undercut) no further than the other bank, so its water width is 0 or more; at "
       "elevation 2 it is, got -1"},
      {"a section from right to left", "1 3 0 0 0 3 0 0 0\n" + rows6 + rows10 + "1 3 1 0.03 3 0.0\n20 5\n10 0\n0 5\n",
       "m.SWR:20: SWR item 11 (geometry 1): the points of a cross-section run from its left bank to its right, a "
       "bank folding back (an undercut) no further than the other bank, so its water width is 0 or more; at "
       "elevation 5 it is, got -20"},
      {"table elevations fall back", "1 3 0 0 0 3 0 0 0\n" + rows6 + rows10 +
       "1 4 1 0.03 3 0.0\n2 0 1 10 0\n3 10 2 10 1\n2.5 10 2 10 1\n",
       "the elevations of a specified table must not decrease; point 3 comes after 3, got 2.5"},
      {"geometry record short", "1 3 0 0 0 3 0 0 0\n" + rows6 + rows10 + "1 1 1 0.03 1.0\n",
       "SWR dataset 11: the line ends before item GBELEV"},
      // A coupled run needs the exchange conductance written (0 for none).
      {"coupled geometry record without its conductance", "1 3 0 0 0 3 0 0 0\n" + rows6 + rows10 + "1 1 0 0.03 1.0 2.0\n",
       "SWR dataset 11: the line ends before item GCND"},
      {"coupled geometry record without its leakance", "1 3 0 0 0 3 0 0 0\n" + rows6 + rows10 + "1 1 1 0.03 1.0 2.0\n",
       "SWR dataset 11: the line ends before item GLK"},
      {"whole cell without its extinction depth", "1 3 0 0 0 3 0 0 0\n" + rows6 + rows10 + "1 5 0 0.03 0.0\n",
       "SWR dataset 11: the line ends before item GETEXTD"},
      {"geometry without its record", "1 3 0 0 0 3 0 0 0\n" + rows6 + "1 1 0\n2 2 0\n3 1 0\n" + geo + geo,
       "no record defines geometry number 2"},
      {"a reach without geometry", "1 3 0 0 0 3 0 0 0\n" + rows6 + "1 1 0\n2 0 0\n3 1 0\n" + geo,
       "every reach needs a geometry (IGEONUM of 1 or more); none for reach, got 2"},
      {"whole cell in layer 0", "1 3 0 0 0 3 0 0 0\n" + rows6 + rows10 + "1 5 1 0.03 0.0 0.5\n", ""},
      {"stage from another reach in period 1", "1 3 0 0 0 3 0 1 0\n" + rows6 + rows10 + geo + "-1 2\n",
       "STAGE CANNOT BE SPECIFIED USING ANOTHER REACH FOR THE FIRST STRESS PERIOD"},
      {"item 5 not a number", "1 x\n", "ERROR CONVERTING \"x\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestModel m;
    SwrInput in;
    in.periods = c.periods;
    // This case also needs reach 1 in layer 0, which belongs to dataset 4A and not to the periods.
    // It is found by its text, and its expected message is left empty in the table and filled in
    // below, so the three places have to be changed together.
    if (std::string(c.what) == "whole cell in layer 0") in.d4a = "1 1 1 0 1 1 1\n2 1 2 1 1 2 1\n3 1 3 1 1 3 1\n";
    swr_model(m, in);
    const auto r = m.run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.signal, 0);
    const std::string lst = m.listing();
    const std::string want = c.message.empty() ? "KRCH MUST BE SET TO 1 IF IGEOTYPE = 5" : c.message;
    EXPECT_TRUE(contains(lst, want)) << lst.substr(lst.size() > 2500 ? lst.size() - 2500 : 0);
    EXPECT_FALSE(contains(lst, kStopped));
  }
}

}  // namespace
}  // namespace pel::test

namespace pel::test {
namespace {

// Three reaches on geometry 1 with structures: item 12 rows and item 13
// lines as given, printing on or off.
std::string with_structures(int nrows, const std::string& items, int print = 1) {
  // The number of structure rows is the seventh item of item 5, and no stages are read. items must
  // begin with exactly nrows rows of item 12, followed by an item 13 entry for each structure they
  // announce.
  return "1 3 0 0 0 3 " + std::to_string(nrows) + " 0 " + std::to_string(print) +
         "\n1 1\n2 1\n3 1\n1 1 0\n2 1 0\n3 1 0\n1 1 1 0.03 1.0 2.0 0.0\n" + items;
}

TEST(SwrStructures, DefaultsAndValuesByType) {
  TestModel m;
  // Reaches 1 and 3 have two structures each, and a comment line may stand between their entries.
  // After reach, structure number, connection and type, the remaining items depend on the type.
  // Only the last structure is operated, so only it has a second line with its rule.
  period_model(m, with_structures(2, "1 2\n3 2\n"
                                     "1 1 0 -2 1.5\n"
                                     "# a critical-depth structure into reach 2\n"
                                     "1 2 2 2 4.0 6.0\n"
                                     "3 1 0 5 0.6 0.6 2.5 2.5 -3 4 10 0.03 1\n"
                                     "3 2 0 3 -1.5\nSTAGE 2 LT REACH1 0.1 0.2 9\n"));
  EXPECT_EQ(run_here(m), 1);
  const std::string lst = m.listing();
  EXPECT_TRUE(past_input(lst)) << lst.substr(lst.size() > 4000 ? lst.size() - 4000 : 0);
  const SwrState& s = SWRSTATE.restore(1);
  const SwrStructure& a = s.reach(1).STRUCT[0];
  // The type was written as -2. The sign is not stored: it chooses another kind of boundary, seen
  // in ISTRBND, and the type is kept as 2.
  EXPECT_EQ(a.ISTRTYPE, 2);
  EXPECT_EQ(a.ISTRBND, 2);
  EXPECT_EQ(a.STRINV, 1.5);
  EXPECT_EQ(a.STRLEN, 10.0) << "a missing length is the reach's";
  const SwrStructure& b = s.reach(1).STRUCT[1];
  EXPECT_EQ(b.ISTRBND, 1);
  // A connected structure of type 2 reads two lengths and no invert. The invert is set a millionth
  // above the reach bottom at 2.0, and the 4.0 and 6.0 go to the reach's side and the connected
  // side.
  EXPECT_DOUBLE_EQ(b.STRINV, 2.0 + 1e-6);
  EXPECT_EQ(b.STRLEN, 4.0);
  EXPECT_EQ(b.STRLENC, 6.0);
  const SwrStructure& c = s.reach(3).STRUCT[0];
  // A negative width says that a second dimension follows: -3 is stored as 3.0 and the 4 behind it
  // goes to STRWID2. Without the sign, as in the culvert lines of the next test, the item after
  // the width is the length.
  EXPECT_EQ(c.STRWID, 3.0);
  EXPECT_EQ(c.STRWID2, 4.0);
  EXPECT_EQ(c.ISTRDIR, 1);
  EXPECT_EQ(c.ISTRBND, 4);
  const SwrStructure& d = s.reach(3).STRUCT[1];
  EXPECT_EQ(d.ISTRTYPE, 3);
  EXPECT_EQ(d.STRVAL, -1.5);
  // The rule "STAGE 2 LT REACH1" takes its criterion from the stage of reach 1 instead of a fixed
  // number, so the reach is stored and LT becomes operator 1.
  EXPECT_EQ(d.ISTRCRCH, 1);
  EXPECT_EQ(d.LOPR, 1);
  EXPECT_EQ(d.STRMAX, 9.0);
  // Values are kept for each possible routing step, so this array must have the size computed from
  // the time-step input.
  EXPECT_EQ(d.STRSTEPVAL.size(), static_cast<std::size_t>(s.MXRTSTEP));
  EXPECT_EQ(s.reach(3).NSTROPR, 1);
  EXPECT_EQ(s.reach(3).ISTREXT, 1);
  EXPECT_EQ(s.group(3).NGRPSTRUCT, 2);
  EXPECT_EQ(s.group(3).IGRPSTREXT, 1);
  EXPECT_TRUE(contains(lst, "ZERO-DEPTH GRADIENT BOUNDARY")) << lst;
  EXPECT_TRUE(contains(lst, "CRITICAL-DEPTH BOUNDARY") == false) << "reach 1's second structure is connected";
  EXPECT_TRUE(contains(lst, "INFLOW STR")) << lst;
}

// A gate, weir or culvert line that ends before its last item, ISTRDIR,
// lets the flow go both ways: the line reads as the one with 0 written.
TEST(SwrStructures, ALineEndingBeforeItsDirectionLetsTheFlowGoBothWays) {
  struct Case {
    const char* what;
    std::string line;  // the structure line of reach 1 into reach 2, without ISTRDIR
    double strval;     // STRVAL read (STRMAN for the culvert)
  };
  const Case cases[] = {
      {"a culvert (type 5)", "1 1 2 5 0.6 0.6 2.5 2.5 3 10 0.03", 0.03},
      {"a weir (type 6)", "1 1 2 6 0.6 0.6 2.5 3 0.5", 0.5},
      {"a gate (type 7)", "1 1 2 7 0.6 0.6 0.6 2.5 3 0.5", 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The empty ending and " 0" must give the same result. The ending " 1" proves that the item is
    // really read when it is there, so the default of 0 cannot hide an item that is ignored.
    for (const char* tail : {"", " 0", " 1"}) {
      SCOPED_TRACE(std::string("ending \"") + tail + "\"");
      TestModel m;
      period_model(m, with_structures(1, "1 1\n" + c.line + tail + "\n"));
      EXPECT_EQ(run_here(m), 1);
      const std::string lst = m.listing();
      if (!past_input(lst)) {
        ADD_FAILURE() << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
        continue;
      }
      const SwrStructure& st = SWRSTATE.restore(1).reach(1).STRUCT[0];
      EXPECT_EQ(st.ISTRDIR, std::string(tail) == " 1" ? 1 : 0);
      EXPECT_EQ(st.ISTRCONN, 2);
      // A culvert has a roughness as its last value and the other two types an opening or crest
      // value, which are stored in different fields. Checking the item right before the direction
      // shows that the short line was not read one item off.
      EXPECT_DOUBLE_EQ(st.ISTRTYPE == 5 ? st.STRMAN : st.STRVAL, c.strval);
      EXPECT_DOUBLE_EQ(st.STRINV, 2.5);
    }
  }
}

TEST(SwrBadInput, StructureStops) {
  struct Case {
    const char* what;
    std::string items;
    std::string message;
    int print = 1;
    int nrows = 1;  // item 12 rows
  };
  // A negative type on an operated structure is refused, and so is the most negative integer,
  // whose sign cannot be reversed within an int. A criterion such as REACH7 works only with STAGE
  // and only for a reach of the model. The case with printing off shows that the coefficient check
  // does not depend on the printed table.
  const Case cases[] = {
      {"reach 0 in item 12", "0 1\n", "INPUT ITEM 12: SWR REACH STRUCTURE DEFINITION"},
      {"ISTRRCH 4", "1 1\n4 1 0 0\n", "ISTRRCH.LT.1 OR .GT.NREACHES"},
      {"ISTRNUM 2", "1 1\n1 2 0 0\n", "ISTRNUM.LT.1 OR .GT.REACH(ISTRRCH)%NSTRUCT"},
      {"two bad connections", "1 1\n3 1\n1 1 3 0\n3 1 1 0\n", "ERROR: INCONSISTENT STRUCTURE CONNECTIONS SEE LISTING FILE", 1, 2},
      {"type 13", "1 1\n1 1 0 13\n", "ISTRTYPE must be -12 to 12, got 13"},
      {"type of the most negative integer", "1 1\n1 1 0 -2147483648\n", "ISTRTYPE must be -12 to 12, got -2147483648"},
      {"type 11 connected", "1 1\n1 1 2 11\n", "VID1 ERROR: ISTRCONN MUST BE 0 IF ISTRTYPE=11"},
      {"type 11 without SFR", "1 1\n1 1 0 11\n", "VID1 ERROR: SFR MUST BE ACTIVE IF ISTRTYPE=11"},
      {"operable type negative", "1 1\n1 1 0 -3 1.0\nSTAGE 1 GE 1 0 0 1\n", "OPERABLE STRUCTURE TYPE MUST BE GREATER  THAN 0"},
      {"operation variable", "1 1\n1 1 0 3 1.0\nstage 1 GE 1 0 0 1\n", "ERROR: UNRECOGNIZED STRUCTURE OPERATION VARIABLE."},
      {"ISTRORCH 0", "1 1\n1 1 0 3 1.0\nSTAGE 0 GE 1 0 0 1\n",
       "ISTRORCH MUST BE GREATER THAN 0 AND LESS THAN NREACHES + 1"},
      {"LOPR lower case", "1 1\n1 1 0 3 1.0\nSTAGE 1 ge 1 0 0 1\n", "ERROR: UNRECOGNIZED STRUCTURE LOGICAL OPERAND (LOPR)."},
      {"REACH7 with FLOW", "1 1\n1 1 0 3 1.0\nFLOW 1 2 GE REACH7 0 0 1\n",
       "SIMULATED VID1 STAGE STRCRIT ONLY FOR CSTROTYP=STAGE"},
      {"REACH7 of three", "1 1\n1 1 0 3 1.0\nSTAGE 1 GE REACH7 0 0 1\n", "REACH must be followed by a number 1 to 3"},
      {"ISTRORCHC not connected", "1 1\n1 1 0 3 1.0\nFLOW 1 3 GE 1 0 0 1\n",
       "ISTRORCHC must be a reach connected to ISTRORCH 1, got 3"},
      {"TABDATA without items", "1 1\n1 1 0 3 1.0\nSTAGE 1 GE TABDATA2 0 0 1\n",
       "ERROR: TABULAR DATA MUST BE SPECIFIED TO USE EXTERNAL STRUCTURE DATA"},
      {"type 12 TABDATA", "1 1\n1 1 0 12 5.0 TABDATA1\n",
       "ERROR: TABULAR DATA MUST BE SPECIFIED TO USE EXTERNAL STRUCTURE DATA"},
      {"negative STRCD, printing off", "1 1\n1 1 2 6 -0.6 0.6 2.5 3 0.5 0\n",
       "WITH SPECIFIED      STRCD =      -0.6000000 IS LESS THAN ZERO", 0},
      {"short structure line", "1 1\n1 1 2 6 0.6 0.6 2.5 3\n", "SWR dataset 13: the line ends before item STRVAL"},
      {"culvert line without its roughness", "1 1\n1 1 2 5 0.6 0.6 2.5 2.5 3 10\n",
       "SWR dataset 13: the line ends before item STRMAN"},
      {"stage-discharge of no point", "1 1\n1 1 2 4 0\n", "NSTRPTS of a stage-discharge structure must be 1 to 100000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestModel m;
    period_model(m, with_structures(c.nrows, c.items, c.print));
    const auto r = m.run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.signal, 0);
    const std::string lst = m.listing();
    EXPECT_TRUE(contains(lst, c.message)) << lst.substr(lst.size() > 2500 ? lst.size() - 2500 : 0);
    EXPECT_FALSE(contains(lst, kStopped));
    // Both wrong connections are collected before the run stops, so the user sees them in one go.
    // The heading must appear once, with a line for each under it.
    if (c.nrows == 2) {  // every bad connection listed under one heading before the stop
      EXPECT_EQ(count_lines(lst, " SPECIFIED STRUCTURE CONNECTION ERRORS:"), 1) << lst;
      EXPECT_TRUE(contains(lst, "INVALID STRUCTURE CONNECTION FOR REACH     3 STRUCTURE     1 SPECIFIED CONNECTION     1"));
    }
  }
}

TEST(SwrStructures, StructureSeriesLinksCheckTheirItems) {
  struct Case {
    std::string items;
    std::string message;  // "" for a normal read
  };
  // Item 1 is rainfall and item 2 a structure series. A structure may take either its criterion or
  // its value from a series, not both, and only from an item of type STRUCTURE. The last case
  // fixes the criterion at 2.5 and takes the value from item 2.
  const Case cases[] = {
      {"1 1\n1 1 0 3 1.0\nSTAGE 1 GE TABDATA2 0 0 1 TABDATA2\n", "ERROR: TIMESERIES SPECIFIED FOR STRCRIT AND STRVAL."},
      {"1 1\n1 1 0 3 1.0\nSTAGE 1 GE TABDATA1 0 0 1\n", "ERROR: TABULAR STRUCTURE DATA MUST BE SPECIFIED AS ITABTYPE=5"},
      {"1 1\n1 1 0 3 1.0\nSTAGE 1 GE TABDATA3 0 0 1\n", "TABDATA must be followed by a number 1 to 2"},
      {"1 1\n1 1 0 3 1.0\nSTAGE 1 GE 2.5 0 0 1 TABDATA2\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items);
    TestModel m;
    // This call sets up the model and the series file on unit 20. Its SWR package is replaced
    // below, because tab_model leaves the stress periods at their defaults and this test needs
    // structures in them.
    tab_model(m, "1 RAIN 20 NONE ALL\n2 STRUCTURE 20 NONE\n", 2, "DATA 20 series.txt\n");
    m.periods = {{10.0, 4, 1.0, true}};
    SwrInput in;
    in.d1a = "3 0 0 0 0 0 0 0 0 SWROPTIONS";
    in.options = "USE_TABFILES\nEND\n";
    in.after4b = "2\n1 RAIN 20 NONE ALL\n2 STRUCTURE 20 NONE\n";
    in.periods = with_structures(1, c.items);
    // Takes the place of the package text from tab_model, so options and tabular items have to be
    // repeated in the new input. Without them the TABDATA references would fail for want of
    // tabular data.
    m.packages = {{"SWR", in.text()}};
    m.dir.write("series.txt", "0 1\n20 1\n");
    EXPECT_EQ(run_here(m), 1);
    const std::string lst = m.listing();
    if (c.message.empty()) {
      EXPECT_TRUE(past_input(lst)) << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
      const SwrStructure& st = SWRSTATE.restore(1).reach(1).STRUCT[0];
      EXPECT_EQ(st.ISTRTSTYPE, 2);
      // The number of the item, counted from 1, not an index into the vector.
      EXPECT_EQ(st.ISTRTAB, 2);
      EXPECT_EQ(st.STRCRIT, 2.5);
      EXPECT_TRUE(contains(lst, "STRUCTURES USING TIMESERIES")) << lst;
    } else {
      EXPECT_TRUE(contains(lst, c.message)) << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
    }
  }
}

}  // namespace
}  // namespace pel::test

namespace pel::test {
namespace {

// Reaches 1 and 2 in group 1 (routing type `type`), reach 3 alone; stages
// of reaches 1 and 2 read in period 1.
void pool_model(TestModel& m, int type, const std::string& stages, const std::string& options = "") {
  SwrInput in;
  const std::string t = std::to_string(type);
  in.d4a = "1 " + t + " 1 1 1 1 10\n2 " + t + " 1 1 1 2 10\n3 1 3 1 1 3 10\n";
  in.options = options;
  // IRDSTG is 2, so stages must hold exactly two rows. The reaches are rectangular, with width 1,
  // length 10 and bottom 2, so each holds 10 per unit of depth, which the volumes in the tests
  // build on.
  in.periods = "1 3 0 0 0 3 0 2 1\n1 1\n2 1\n3 1\n1 1 0\n2 1 0\n3 1 0\n1 1 1 0.03 1.0 2.0 0.0\n" + stages;
  swr_model(m, in);
}

TEST(SwrLayout, ThreeGroupsInAChain) {
  TestModel m;
  period_model(m, one_geometry("1 1 1 0.03 1.0 2.0 0.0\n"));
  EXPECT_EQ(run_here(m), 1);
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, kStopped)) << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
  const SwrState& s = SWRSTATE.restore(1);
  EXPECT_EQ(s.NSOLRG, 3);
  // Row pointers and columns count from 1, and each row starts with its diagonal. Row 2 covers
  // entries 3 to 5 with the columns 2, 1, 3. The last pointer, 8, is one past the seven entries:
  // three diagonals and two for each of the two connections.
  EXPECT_EQ(s.JAC.IA, (std::vector<int>{1, 3, 6, 8}));
  EXPECT_EQ(s.JAC.JA, (std::vector<int>{1, 2, 2, 1, 3, 3, 2}));
  EXPECT_EQ(s.JAC.IU, (std::vector<int>{2, 5, 7}));
  EXPECT_EQ(s.JAC.NHALFB, 1);
  // Groups differ by at most 1 from their neighbours, so the half bandwidth is 1 and the full one
  // 2 * 1 + 1 = 3.
  EXPECT_EQ(s.JAC.NBW, 3);
  EXPECT_EQ(s.JAC.ILUSTORE, 0);
  // Nine values for a full three-by-three matrix, used here in place of the band form.
  EXPECT_EQ(s.JAC.lu.AFULL.size(), 9u);
  EXPECT_TRUE(has_trimmed_line(lst, "   FULL JACOBIAN STORAGE (NSOLRG X NSOLRG)")) << lst;
  EXPECT_TRUE(has_trimmed_line(lst, " ALL REACHES ACTIVE")) << lst;
  EXPECT_TRUE(has_trimmed_line(lst, "JA       1     2     2     1     3     3     2")) << lst;
}

TEST(SwrLayout, ReverseCuthillMcKeeRenumbering) {
  struct Case {
    const char* option;
    const char* d4b;
    int nbw;             // after the layout
    bool natural;        // rows stay in group order
  };
  // The path 1-3, 3-2, 2-4 has bandwidth 5 in group order and 3 renumbered.
  const Case cases[] = {
      {"USE_RCMREORDERING_IF_IMPROVEMENT", "1 1 2\n2 2 1 3\n3 1 2\n4 0\n", 3, true},
      {"USE_RCMREORDERING_IF_IMPROVEMENT", "1 1 3\n2 2 3 4\n3 2 1 2\n4 1 2\n", 3, false},
      {"USE_RCMREORDERING", "1 1 3\n2 2 3 4\n3 2 1 2\n4 1 2\n", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.d4b);
    SwrInput in;
    in.d1a = "4 0 0 0 0 0 0 0 0";
    in.options = std::string(c.option) + "\nEND\n";
    in.d4a = "1 1 1 1 1 1 1\n2 1 2 1 1 2 1\n3 1 3 1 1 3 1\n4 1 4 1 1 4 1\n";
    in.d4b = c.d4b;
    in.periods = first_period(4);
    TestModel m;
    swr_model(m, in, 4);
    EXPECT_EQ(run_here(m), 1);
    const std::string lst = m.listing();
    EXPECT_TRUE(contains(lst, kStopped)) << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
    EXPECT_TRUE(contains(lst, "REVERSE CUTHILL MCKEE REORDERING INFORMATION")) << lst;
    const SwrState& s = SWRSTATE.restore(1);
    EXPECT_EQ(s.JAC.NBW, c.nbw);
    // A copy, because it is sorted below to show that each group occurs exactly once. The unsorted
    // original is still needed for the inverse check.
    std::vector<int> rows = s.JAC.IROWGRP;
    if (c.natural) {
      EXPECT_EQ(rows, (std::vector<int>{1, 2, 3, 4}));
    }
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<int>{1, 2, 3, 4})) << "a permutation";
    // The two tables must undo each other: IROWGRP gives the group of a row and IGRPROW the row of
    // a group. If they disagreed, the equations of one group would be written into the row of
    // another.
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(s.JAC.IGRPROW[static_cast<std::size_t>(s.JAC.IROWGRP[k - 1] - 1)], k);
    // Every row: its diagonal first, then its columns ascending, the band held.
    for (int k = 1; k <= 4; ++k) {
      // Both values count from 1, and b is the first entry of the next row. The loop starts at a +
      // 1 to leave out the diagonal, which stands first whatever its column, so the order is
      // checked only between entries behind it.
      const int a = s.JAC.IA[k - 1], b = s.JAC.IA[k];
      EXPECT_EQ(s.JAC.JA[a - 1], k);
      for (int p = a + 1; p < b; ++p) {
        EXPECT_LE(std::abs(s.JAC.JA[p - 1] - k), s.JAC.NHALFB);
        if (p > a + 1) {
          EXPECT_LE(s.JAC.JA[p - 2], s.JAC.JA[p - 1]);
        }
      }
    }
  }
}

TEST(SwrGroups, LevelAndTiltedPoolsStartOnOneGroupStage) {
  {
    // Level pool: volumes 10 (4 - 2) and 10 (6 - 2) make one stage of 5.
    TestModel m;
    pool_model(m, 1, "1 4.0\n2 6.0\n");
    EXPECT_EQ(run_here(m), 1);
    const std::string lst = m.listing();
    EXPECT_TRUE(contains(lst, kStopped)) << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
    EXPECT_FALSE(contains(lst, "WARNING")) << lst;
    SwrState& s = SWRSTATE.restore(1);
    // The volumes are 20 and 40. Together 60 spread over 20 per unit of depth gives a depth of 3
    // over the bottom at 2, hence 5 in both reaches. Volume is preserved here; a mean of the
    // stages would give the same 5 only because the reaches are alike.
    EXPECT_NEAR(swr_stgsub(s, 1, 0), 5.0, 1e-9);
    EXPECT_NEAR(swr_stgsub(s, 2, 0), 5.0, 1e-9);
    EXPECT_EQ(s.group(1).IRCHDOWN, 2);
    // Two reaches of one table: the group holds twice a reach's volume.
    const SwrGroup& g = s.group(1);
    ASSERT_EQ(g.RGTELEV, s.reach(1).ELEV);
    // The group's table adds up the volumes of its reaches at common elevations. The two reaches
    // have identical tables, so the elevations stay and the volumes double.
    for (std::size_t k = 0; k < g.RGTVOL.size(); ++k) EXPECT_NEAR(g.RGTVOL[k], 2 * s.reach(1).VOL[k], 1e-9);
    EXPECT_NEAR(swr_reach_volume(s.reach(1), 5.0), 30.0, 1e-9);
  }
  {
    // Tilted pool: reach 1 is downstream (the lower stage), reach 2 sits 2 above.
    TestModel m;
    pool_model(m, 2, "1 4.0\n2 6.0\n");
    EXPECT_EQ(run_here(m), 1);
    SwrState& s = SWRSTATE.restore(1);
    EXPECT_EQ(s.group(1).IRCHDOWN, 1);
    // The offset is the height of reach 2 above the downstream reach, 6 - 4 = 2. It is added to
    // the group stage, so the tilted pool keeps both given stages where a level pool would even
    // them out.
    EXPECT_NEAR(s.reach(2).RCHOFFSET, 2.0, 1e-12);
    EXPECT_NEAR(swr_stgsub(s, 1, 0), 4.0, 1e-9);
    EXPECT_NEAR(swr_stgsub(s, 2, 0), 6.0, 1e-9);
    EXPECT_NEAR(SGWF2SWR7GRPVOL(s, s.group(1), s.gstgsub(1, 0)), 20.0 + 40.0, 1e-9);
    EXPECT_FALSE(contains(m.listing(), "WARNING")) << m.listing();
  }
}

TEST(SwrGroups, GroupStageOfAVolume) {
  TestModel m;
  pool_model(m, 1, "1 4.0\n2 6.0\n");
  EXPECT_EQ(run_here(m), 1);
  const SwrState& s = SWRSTATE.restore(1);
  const SwrGroup& g = s.group(1);
  bool ok = false;
  // 20 per unit of stage above the bottom at 2, both reaches together.
  EXPECT_NEAR(SGWF2SWR7GRPSTAGE(s, g, 30.0, &ok), 3.5, 1e-9);
  EXPECT_TRUE(ok);
  const double top = g.RGTELEV.back();
  EXPECT_DOUBLE_EQ(SGWF2SWR7GRPSTAGE(s, g, g.RGTVOL.back(), &ok), top) << "the upper bound itself";
  // Only the flag matters here. The largest volume in the table is still accepted, ten times as
  // much is not.
  SGWF2SWR7GRPSTAGE(s, g, 10.0 * g.RGTVOL.back(), &ok);
  EXPECT_FALSE(ok) << "a volume beyond the table is reported";
}

TEST(SwrBadInput, AGroupMixingBoundaryTypes) {
  TestModel m;
  SwrInput in;
  in.d4a = "1 1 1 1 1 1 10\n2 1 1 1 1 2 10\n3 1 3 1 1 3 10\n";
  // Reaches 1 and 2 form group 1, one active and the other inactive, and a group is solved as one
  // unknown, so that cannot stand. Reach 3 is of a third kind but alone in its group, so it is no
  // part of the fault.
  in.periods = "1 3 0 0 0 3 0 0 0\n1 1\n2 0\n3 -1\n1 1 0\n2 1 0\n3 1 0\n1 1 1 0.03 1.0 2.0 0.0\n";
  swr_model(m, in);
  const auto r = m.run();
  EXPECT_EQ(r.status, 1);
  const std::string lst = m.listing();
  EXPECT_TRUE(has_trimmed_line(lst, " ALL REACHES IN RCHGRP     1 SHOULD BE SPECIFIED AS INACTIVE REACHES")) << lst;
  EXPECT_TRUE(has_trimmed_line(lst, " ERROR SPECIFYING ISWRBND")) << lst;
  EXPECT_TRUE(contains(r.err, "ERROR SPECIFYING ISWRBND"));
}

}  // namespace
}  // namespace pel::test

namespace pel::test {
namespace {

TEST(SwrGroups, AVolumeNoStageHoldsIsReported) {
  // Stages far above the tables' top (20): the group cannot hold the volume.
  TestModel m;
  // Reading goes on after this case: the volume is reported with a warning, not a stop, and the
  // run still gets through its input.
  pool_model(m, 1, "1 50.0\n2 50.0\n");
  EXPECT_EQ(run_here(m), 1);
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, kStopped)) << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
  EXPECT_TRUE(contains(lst, "WARNING: SWR reach group 1: no group stage holds the volume")) << lst;
  EXPECT_TRUE(contains(lst, "A VOLUME ERROR EXCEEDING 0.1%.")) << lst;
}

TEST(SwrGroups, OnePointTableIsFlat) {
  TestModel m;
  // A specified table with a single point: elevation 2.0 and volume 5.0. With no segment to
  // follow, the volume is 5.0 below, at and above that elevation.
  period_model(m, one_geometry("1 4 1 0.03 1 0.0\n2.0 5.0 1.0 1.0 1.0\n"));
  EXPECT_EQ(run_here(m), 1);
  const SwrReach& r = SWRSTATE.restore(1).reach(1);
  ASSERT_EQ(r.NRTPTS, 1);
  for (double h : {0.0, 2.0, 10.0}) EXPECT_EQ(swr_reach_volume(r, h), 5.0) << h;
}

TEST(SwrLayout, ThresholdIluStorageComesFromTheLibrary) {
  SwrInput in;
  in.d3 = "2 10 20 0 0.01 0.02 0.0 1.0 1.0 0 3 4 2 0.001";
  TestModel m;
  swr_model(m, in);
  EXPECT_EQ(run_here(m), 1);
  EXPECT_TRUE(contains(m.listing(), kStopped)) << m.listing();
  const SwrJac& j = SWRSTATE.restore(1).JAC;
  EXPECT_EQ(j.pc.IPC, 4);
  // The size of the factor is taken from what the preconditioner library asks for and not worked
  // out separately, so the two cannot drift apart. The solver's work vectors have one value for
  // each of the three groups.
  EXPECT_EQ(j.NPCVAL, j.pc.LENLU);
  EXPECT_GE(j.pc.LENLU, 2 * 3 + 1);
  EXPECT_EQ(j.bicgstab.R.size(), 3u);
}

}  // namespace
}  // namespace pel::test

namespace pel::test {
namespace {

TEST(SwrTables, OneInterpolationRule) {
  // The last two points are equal, so the last segment has no width and its slope would be 0 / 0.
  // A value of 9 must give 40 and not a NaN. With the points (1, 0) and (3, 4) below, the slope 2
  // is carried on instead: 4 + 2 * 2 = 8 at 5.
  const std::vector<double> x{1, 2, 4, 4}, y{10, 20, 40, 40};
  struct Case {
    double v, want;
  };
  // Below: the first value; between: linear; at a tabulated value: the
  // lower segment; above: the last segment's slope, 0 for a segment of no
  // width.
  const Case cases[] = {{0.0, 10}, {1.5, 15}, {2.0, 20}, {3.0, 30}, {4.0, 40}, {9.0, 40}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(SGWF2SWR7DINTERP(x, y, c.v), c.want) << c.v;
  const std::vector<double> x2{1, 3}, y2{0, 4};
  EXPECT_DOUBLE_EQ(SGWF2SWR7DINTERP(x2, y2, 5.0), 8.0);
  const std::vector<double> one{2}, val{7};
  for (double v : {0.0, 2.0, 9.0}) EXPECT_DOUBLE_EQ(SGWF2SWR7DINTERP(one, val, v), 7.0);
  // An empty table and a value that is not a number both yield 0.
  EXPECT_EQ(SGWF2SWR7DINTERP({}, {}, 1.0), 0.0);
  EXPECT_EQ(SGWF2SWR7DINTERP(x, y, std::nan("")), 0.0);
}

TEST(SwrTables, BudgetNumberText) {
  struct Case {
    float v;
    const char* text;
  };
  // The text is 17 characters wide in each case. Fixed notation with four decimals serves 0, 0.1
  // and 12.5, where 0.1 itself still counts as large enough. 0.05 and 1.0e12 change to an
  // exponent, since four decimals would lose digits of the one and the other would not fit.
  const Case cases[] = {{0.0f, "           0.0000"}, {12.5f, "          12.5000"}, {1.0e12f, "       1.0000E+12"},
                        {0.05f, "       5.0000E-02"}, {-0.05f, "      -5.0000E-02"}, {0.1f, "           0.1000"}};
  for (const Case& c : cases) EXPECT_EQ(SGWF2SWR7NUMTEXT(c.v), c.text) << c.v;
}

TEST(SwrTables, StageAverageOverAnInterval) {
  // Sub-steps ending at 1, 3 and 4 (lengths 1, 2, 1) at stages 2, 5, 9.
  const std::vector<double> stage{2, 5, 9}, tend{1, 3, 4}, dt{1, 2, 1};
  EXPECT_DOUBLE_EQ(SGWF2SWR7STGAVG(stage, tend, dt, 3, 0.0, 4.0, -1), (2 * 1 + 5 * 2 + 9 * 1) / 4.0);
  // From inside the second sub-step: only its part after t0 counts.
  EXPECT_DOUBLE_EQ(SGWF2SWR7STGAVG(stage, tend, dt, 3, 2.0, 4.0, -1), (5 * 1 + 9 * 1) / 2.0);
  // A sub-step ending after t1 does not count, even in part.
  EXPECT_DOUBLE_EQ(SGWF2SWR7STGAVG(stage, tend, dt, 3, 0.0, 3.5, -1), (2 * 1 + 5 * 2) / 3.0);
  // No sub-step ends inside the interval: the stage given, no division.
  EXPECT_DOUBLE_EQ(SGWF2SWR7STGAVG(stage, tend, dt, 3, 3.2, 3.8, 6.5), 6.5);
}

}  // namespace
}  // namespace pel::test

namespace pel::test {
namespace {

SwrSeries series_of(int kind, std::vector<float> t, std::vector<float> v) {
  SwrSeries s;
  s.ITABINTERP = kind;
  // The count has to be taken before the next line moves the times away. t and v must have the
  // same length, because the count serves for both.
  s.NTABPTS = static_cast<int>(t.size());
  s.TABTIME = std::move(t);
  s.TABVAL = std::move(v);
  return s;
}

TEST(SwrSeriesValues, WindowValuesByRule) {
  struct Case {
    const char* what;
    int kind;
    float t0, t1;
    double want;
  };
  // Entries (0, 1), (10, 3), (20, 5).
  const Case cases[] = {
      {"NONE ends on an entry", 1, 8, 10, 3},
      {"NONE ends between entries", 1, 10, 12, 5},
      {"NONE past the last entry holds it", 1, 25, 30, 5},
      {"AVERAGE inside one step", 2, 2, 6, 1},
      {"AVERAGE across an entry", 2, 8, 12, (2 * 1 + 2 * 3) / 4.0},
      {"AVERAGE past the last entry holds it", 2, 18, 22, (2 * 3 + 2 * 5) / 4.0},
      {"INTERPOLATE inside", 3, 0, 15, 4},
      {"INTERPOLATE past the end extends the last segment", 3, 0, 30, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SwrSeries s = series_of(c.kind, {0, 10, 20}, {1, 3, 5});
    EXPECT_NEAR(swr_series_value(s, c.t0, c.t1), c.want, 1e-6);
    EXPECT_NEAR(s.TABVALNOW, c.want, 1e-6);
    // The remembered entry must stay within 1 to 3, even for windows past the last time, because
    // the next call starts its search there.
    EXPECT_GE(s.ITABPOS, 1);
    EXPECT_LE(s.ITABPOS, 3);
  }
  // A window before the first entry counts that part as zero.
  SwrSeries late = series_of(2, {10, 20}, {4, 4});
  EXPECT_NEAR(swr_series_value(late, 6, 14), (0 * 4 + 4 * 4) / 8.0, 1e-6);
  // Equal last times hold the last value when interpolating beyond them.
  SwrSeries flat = series_of(3, {0, 10, 10}, {1, 3, 3});
  EXPECT_NEAR(swr_series_value(flat, 0, 50), 3, 1e-6);
  // Successive windows walk forward from the stored entry.
  SwrSeries walk = series_of(1, {0, 10, 20}, {1, 3, 5});
  for (float t = 0; t < 40; t += 2.5f) {
    const double v = swr_series_value(walk, t, t + 2.5f);
    // A step of 2.5 and its multiples are exact in binary, so the window that ends at 10 meets the
    // entry exactly and still yields 3; the next one yields 5.
    EXPECT_EQ(v, t + 2.5f <= 10 ? 3 : 5) << t;
  }
}

}  // namespace
}  // namespace pel::test

namespace pel::test {
namespace {

TEST(SwrSeriesValues, SeriesReachTheReaches) {
  SwrInput in;
  in.d1a = "3 0 0 0 0 0 0 0 0 SWROPTIONS";
  in.options = "USE_TABFILES\nEND\n";
  in.after4b = "2\n1 RAIN 20 AVERAGE ALL\n2 STAGE 21 INTERPOLATE 2 3 2\n";
  // Reach 3 has boundary type -1, a given stage, and reach 2 is active. Both are listed for the
  // STAGE series, so the test can tell which of them follows it.
  in.periods = "1 3 0 0 0 3 0 0 0\n1 1\n2 1\n3 -1\n1 1 0\n2 1 0\n3 1 0\n1 1 1 0.03 1.0 2.0 0.0\n";
  TestModel m;
  swr_model(m, in);
  m.nam_extra = "DATA 20 rain.txt\nDATA 21 stage.txt\n";
  m.dir.write("rain.txt", "0 0.002\n5 0.004\n20 0\n");
  m.dir.write("stage.txt", "0 1.0\n10 4.0\n20 4.0\n");
  EXPECT_EQ(run_here(m), 1);
  SwrState& s = SWRSTATE.restore(1);
  // The constant-stage reach takes the series, never below its bottom (2);
  // the active reach keeps its stage.
  const double active = s.reach(2).STAGE;
  SSWR_GET_TABVALS(s, 0.0f, 2.0f);
  // At time 2 the series gives 1.0 + 0.3 * 2 = 1.6, which lies below the bottom, so the reach
  // stays at 2.0.
  EXPECT_DOUBLE_EQ(s.reach(3).STAGE, 2.0);
  EXPECT_NEAR(s.reach(1).RAIN, 0.002, 1e-9);
  // The window from 4 to 6 crosses the entry at 5, so the rainfall is the mean of 0.002 and 0.004.
  // The stage is taken at the end, time 6, which gives 2.8.
  SSWR_GET_TABVALS(s, 4.0f, 6.0f);
  for (int r = 1; r <= 3; ++r) EXPECT_NEAR(s.reach(r).RAIN, 0.003, 1e-9) << r;
  EXPECT_NEAR(s.reach(3).STAGE, 1.0 + 3.0 * 0.6, 1e-6);
  EXPECT_EQ(s.reach(2).STAGE, active);
}

}  // namespace
}  // namespace pel::test

namespace pel::test {
namespace {

// ---- the input the datasets accept ------------------------------------------------------

TEST(SwrAccepted, LinesAndRowsThatEndEarlyReadTheirMissingItemsAsZero) {
  using S = SwrInput;
  struct Case {
    const char* what;
    std::string S::*field;
    std::string text;
    std::string options = "";  // the options block, when given
  };
  // Each text ends one or more items early at a place where 0 is a valid meaning: no limit, no
  // scaling, no preconditioner, no unit, no offset or an inactive reach. Items for which 0 would
  // be wrong, such as TOLR, stop the run instead and are tested further down.
  const Case cases[] = {
      {"adaptive steps without the three limits", &S::d2, "1.0 1.0 0.5 0.25 1.0 0.0 1.5 1 0.0 0.01"},
      {"dataset 2 without DMINDPTH", &S::d2, "1.0 1.0 0.5 0.5 0.5 0.0 1.0 1 0.0"},
      {"a Krylov solver without IPC", &S::d3, "2 10 5 0 0.01 0.01 0.0 1.0 1.0 1 0"},
      {"1A without ISWRFRN", &S::d1a, "3 0 0 0 0 0 0 0"},
      {"SAVE_SWRDT without its unit", &S::d1a, "3 0 0 0 0 0 0 0 0 SWROPTIONS", "SAVE_SWRDT\nEND\n"},
      {"item 10 rows without the offset", &S::periods,
       "1 3 0 0 0 3 0 0 0\n1 1\n2 1\n3 1\n1 1\n2 1\n3 1\n1 1 1 0.03 1.0 2.0 0.0\n"},
      {"an item 6 row without ISWRBND", &S::periods,
       "1 3 0 0 0 3 0 0 0\n1 1\n2 1\n3\n1 1 0.0\n2 1 0.0\n3 1 0.0\n1 1 1 0.03 1.0 2.0 0.0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SwrInput in;
    in.*c.field = c.text;
    in.options = c.options;
    if (!c.options.empty()) in.d1a = "3 0 0 0 0 0 0 0 0";
    TestModel m;
    swr_model(m, in);
    EXPECT_EQ(run_here(m), 1);
    const std::string lst = m.listing();
    EXPECT_TRUE(past_input(lst)) << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
    const SwrState& s = SWRSTATE.restore(1);
    // The text of the case chooses the checks. The last branch has no text of its own and takes
    // the item 6 case, so a case added to the table without its own branch would be measured
    // against that one.
    const std::string what = c.what;
    if (what == "adaptive steps without the three limits") {
      EXPECT_EQ(s.IADTIME, 1);
      EXPECT_EQ(s.DMAXRAI, 0.0);
      EXPECT_EQ(s.DMAXSTG, 0.0);
      EXPECT_EQ(s.DMAXINF, 0.0);
    } else if (what == "dataset 2 without DMINDPTH") {
      EXPECT_EQ(s.DMINDPTH, 0.0);
      EXPECT_EQ(s.IDPTHSCL, 0) << "no depth scaling without a minimum depth";
    } else if (what == "a Krylov solver without IPC") {
      EXPECT_EQ(s.ISOLVER, 2);
      EXPECT_EQ(s.IPC, 0);
    } else if (what == "1A without ISWRFRN") {
      EXPECT_EQ(s.ISWRFRN, 0);
    } else if (what == "SAVE_SWRDT without its unit") {
      EXPECT_EQ(s.IUSWRDT, 0);
      EXPECT_TRUE(has_trimmed_line(lst, "      2 SAVE_SWRDT                                NONE")) << lst;
    } else if (what == "item 10 rows without the offset") {
      for (const SwrReach& rc : s.REACH) EXPECT_EQ(rc.GELEVOFF, 0.0);
      EXPECT_EQ(s.reach(3).GBELEV, 2.0);
    } else {
      EXPECT_EQ(s.reach(3).ISWRBND, 0) << "reach 3 inactive";
      EXPECT_EQ(s.reach(2).ISWRBND, 1);
    }
  }
}

TEST(SwrBadInput, TheResidualTolerancesMustBeGiven) {
  // A missing TOLR or TOLRQ would be 0, a tolerance no residual is below.
  for (const std::string& option : {std::string(""), std::string("USE_FRACTIONAL_TOLR\nEND\n")}) {
    SCOPED_TRACE(option);
    SwrInput in;
    if (!option.empty()) {
      in.options = option;
      // The option needs one more item at the end of dataset 3. This line is complete without the
      // option and one item short with it.
      in.d3 = "1 10 0 0 0.01 0.01 0.0 1.0 1.0 1 0";
    } else {
      in.d3 = "1 10 0 0 0.01";
    }
    TestModel m;
    swr_model(m, in);
    const RunResult r = m.run();
    // The options block adds two lines ahead of dataset 2, so dataset 3 moves from m.SWR:6 to
    // m.SWR:8 and the expected place moves with it.
    expect_stopped(r, m.listing(),
                   {(option.empty() ? " m.SWR:6" : " m.SWR:8") + std::string(": SWR dataset 3: the line ends before item ") +
                    (option.empty() ? "TOLR" : "TOLRQ")},
                   option, {1, Seen::ListingAndScreen, true});
  }
}

TEST(SwrAccepted, NegativeCountsOfItem5) {
  // Period 2 reads one grid array for any negative IRDRAI, IRDEVP or
  // IRDLIN, nothing for a negative IRDBND, IRDGEO or IRDSTR; the reaches
  // keep their types, geometry and structures.
  TestModel m;
  SwrInput in;
  // The size of a negative count is ignored: -2 and -7 each read one array. IRDLIN is 0 here, so
  // exactly two arrays follow in the second period, and reading a third would run into the end of
  // the file.
  in.periods = "1 3 0 0 0 3 0 0 0\n1 1\n2 1\n3 1\n1 1 0.0\n2 1 0.0\n3 1 0.0\n1 1 1 0.03 1.0 2.0 0.0\n"
               "1 -1 -2 -7 0 -1 -3 0 0\nCONSTANT 0.003\nCONSTANT 0.002\n";
  swr_model(m, in);
  m.periods = {{10.0, 4, 1.0, true}, {10.0, 2, 1.0, true}};
  EXPECT_EQ(run_here(m), 1);
  const std::string lst = m.listing();
  EXPECT_TRUE(past_input(lst)) << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
  const SwrState& s = SWRSTATE.restore(1);
  EXPECT_EQ(s.IRDGEO, -1);
  for (int r = 1; r <= 3; ++r) {
    SCOPED_TRACE(r);
    EXPECT_NEAR(s.reach(r).RAIN, 0.003, 1e-15);
    EXPECT_NEAR(s.reach(r).EVAP, 0.002, 1e-15);
    EXPECT_EQ(s.reach(r).ISWRBND, 1);
    EXPECT_EQ(s.reach(r).IGEOTYPE, 1);
    // Fourteen points are what a rectangular section gets when it is first read, so the table of
    // the first period is still in place.
    EXPECT_EQ(s.reach(r).NRTPTS, 14);
  }
}

TEST(SwrAccepted, AnObservationTypeInLowerCaseIsTypeZero) {
  SwrInput in;
  in.d1a = "3 0 0 0 0 0 0 0 0 SWROPTIONS";
  in.options = "SAVE_SWROBSERVATIONS 50\nEND\n";
  in.after4b = "2\nA STAGE 1\nB stage 2\n";
  in.periods += "1 3.0\n2 3.5\n3 3.0\n";
  // Turns the eighth item of item 5, IRDSTG, from 0 into 3, so that the stage rows appended above
  // are read. The 17 is the length of the text searched for. If the fixture's default line
  // changed, find would return npos and replace would throw, so the test cannot go on quietly with
  // the wrong input.
  in.periods.replace(in.periods.find("1 3 0 0 0 3 0 0 0"), 17, "1 3 0 0 0 3 0 3 0");
  TestModel m;
  swr_model(m, in);
  m.nam_extra = "DATA 50 swr.obs\n";
  const RunResult r = m.run();
  const std::string lst = m.listing();
  ASSERT_EQ(r.status, 0) << r.err << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
  EXPECT_TRUE(contains(lst, " WARNING: SWR dataset 4F: \"stage\" (m.SWR:17) is not an observation type")) << lst;
  EXPECT_TRUE(has_trimmed_line(lst, " B                    stage                         0          2")) << lst;
  // The observation file: B stays 0 while A follows reach 1's stage.
  const std::vector<std::string> rows = lines_of(m.dir.read("swr.obs"));
  ASSERT_GE(rows.size(), 2u);
  // Row 0 is the header, so the values start at 1, and the assertion above makes sure that there
  // is at least one line behind it. The empty line at the end of the file is passed over.
  for (std::size_t k = 1; k < rows.size(); ++k) {
    if (rows[k].empty()) continue;
    double t = 0, a = 0, b = 0;
    char comma = 0;
    std::istringstream row(rows[k]);
    row >> t >> comma >> a >> comma >> b;
    // The tolerance leaves room for the small change of the stage by the routing, since this run
    // solves the whole simulation.
    EXPECT_NEAR(a, 3.0, 0.05) << rows[k];
    EXPECT_EQ(b, 0.0) << rows[k];
  }
}

// The rainfall and evaporation of the reaches are checked while their table
// is printed; otherwise a negative rate stands and adds nothing.
TEST(SwrAccepted, NegativeRainAndEvaporationStopOnlyWhilePrinted) {
  const std::string rows6 = "1 1\n2 1\n3 1\n", geo = "1 1 0.0\n2 1 0.0\n3 1 0.0\n1 1 1 0.03 1.0 2.0 0.0\n";
  struct Case {
    const char* what;
    std::string periods;
    std::string stop;   // "" for a run that reads its input through
    std::string place;  // of the stop, or of the warning
  };
  // The rate is checked as part of printing the list, so the same row is stopped with the print
  // flag 1 and only warned about with 0. An array has no such table and passes even with printing
  // on. Item 7A or 8A begins at m.SWR:17, right after the three rows of item 6.
  const Case cases[] = {
      {"negative rain, printing off", "1 3 1 0 0 3 0 0 0\n" + rows6 + "2 -0.001\n" + geo, "", "m.SWR:17"},
      {"negative rain, printing on", "1 3 1 0 0 3 0 0 1\n" + rows6 + "2 -0.001\n" + geo,
       "POSITIVE REACH RAIN VALUE REQUIRED", "m.SWR:17"},
      {"negative evaporation in a list, printing on", "1 3 0 2 0 3 0 0 1\n" + rows6 + "1 0.001\n3 -0.5\n" + geo,
       "POSITIVE REACH EVAP VALUE REQUIRED", "m.SWR:18"},
      {"negative evaporation in an array, printing on: no table", "1 3 0 -1 0 3 0 0 1\n" + rows6 + "CONSTANT -0.5\n" + geo,
       "", "m.SWR:17"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestModel m;
    period_model(m, c.periods);
    const RunResult r = m.run();
    const std::string lst = m.listing();
    if (c.stop.empty()) {
      EXPECT_EQ(r.status, 0) << r.err << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
      EXPECT_TRUE(contains(lst, " WARNING: SWR: reach ")) << lst;
      EXPECT_TRUE(contains(lst, "(" + c.place + "); a negative rate adds nothing to the reach")) << lst;
      // Nothing enters the surface-water budget for the negative rate.
      EXPECT_TRUE(contains(lst, "       RAINFALL  =           0.0000")) << lst;
      EXPECT_TRUE(contains(lst, "    EVAPORATION  =           0.0000")) << lst;
    } else {
      expect_stopped(r, lst, {" " + c.stop, "  at " + c.place}, c.what, {1, Seen::ListingAndScreen, true});
    }
  }
}

// Three rectangular reaches of width 1 and bottom 2 on geometry 1, with a
// later geometry or stage input as given.
std::string three_reaches_period(const std::string& item5, const std::string& after) {
  return item5 + "\n1 1\n2 1\n3 1\n1 1 0.0\n2 1 0.0\n3 1 0.0\n" + after;
}

TEST(SwrAccepted, RowsOfNoReachArePassedOver) {
  SwrInput in;
  in.d1a = "3 0 0 0 0 0 0 0 0 AUX A";
  // Rows naming reach 0 stand in the middle of both lists, so the row behind them shows whether
  // reading stays in step. Reach 2 gets no row in either list, and its auxiliary value must be 0,
  // not the 5 of the row passed over.
  in.periods = three_reaches_period("1 3 0 0 0 3 0 3 0 3", "1 1 1 0.03 1.0 2.0 0.0\n1 3.0\n0 9.9\n3 3.5\n"
                                                           "1 7\n0 5\n3 9\n");
  TestModel m;
  swr_model(m, in);
  EXPECT_EQ(run_here(m), 1);
  const std::string lst = m.listing();
  EXPECT_TRUE(past_input(lst)) << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
  EXPECT_TRUE(contains(lst, " WARNING: SWR item 14A: row 2 names reach 0, no reach of the model (m.SWR:22)")) << lst;
  EXPECT_TRUE(contains(lst, " WARNING: SWR item 15: row 2 names reach 0, no reach of the model (m.SWR:25)")) << lst;
  const SwrState& s = SWRSTATE.restore(1);
  EXPECT_FLOAT_EQ(s.SWRAUXVAL(1, 1), 7.0f);
  EXPECT_FLOAT_EQ(s.SWRAUXVAL(1, 2), 0.0f);
  EXPECT_FLOAT_EQ(s.SWRAUXVAL(1, 3), 9.0f);
  EXPECT_NEAR(s.reach(1).STAGE, 3.0, 1e-12);
  EXPECT_NEAR(s.reach(3).STAGE, 3.5, 1e-12);
}

TEST(SwrAccepted, AnUndercutCrossSectionHasTheAreaAndWidthOfItsBanks) {
  // An undercut bank: the section runs (0, 5), (10, 0), back to (8, 3),
  // then (20, 5).  Its water width is 4e/3 at elevation e up to 3, then
  // 8e - 20 up to 5, then 20: the area (2/3)e^2, 6 + 4(e^2 - 9) - 20(e - 3),
  // then 30 + 20(e - 5).
  auto area = [](double e) {
    // The left bank is at x = 10 - 2e. The right bank is at 10 - 2e/3 up to elevation 3 and at 6e
    // - 10 above it, which gives the widths 4e/3 and 8e - 20. They agree at 3, where both are 4,
    // and the area there is 6. At 5 the width is 20 and the area 6 + 64 - 40 = 30, where the last
    // branch takes over.
    if (e <= 0.0) return 0.0;
    if (e <= 3.0) return 2.0 * e * e / 3.0;
    if (e <= 5.0) return 6.0 + 4.0 * (e * e - 9.0) - 20.0 * (e - 3.0);
    return 30.0 + 20.0 * (e - 5.0);
  };
  auto width = [](double e) { return e <= 0.0 ? 0.0 : e <= 3.0 ? 4.0 * e / 3.0 : e <= 5.0 ? 8.0 * e - 20.0 : 20.0; };
  TestModel m;
  period_model(m, three_reaches_period("1 3 0 0 0 3 0 0 0", "1 3 1 0.03 4 0.0\n0 5\n10 0\n8 3\n20 5\n"));
  EXPECT_EQ(run_here(m), 1);
  const SwrReach& rc = SWRSTATE.restore(1).reach(2);
  ASSERT_GE(rc.NRTPTS, 5);
  for (int i = 0; i < rc.NRTPTS; ++i) {
    const double e = rc.ELEV[static_cast<std::size_t>(i)];
    SCOPED_TRACE(e);
    // The tolerance grows with the area but never falls below its value for 1, so the points near
    // the bottom, where the area is close to 0, are not held to an impossible limit.
    EXPECT_NEAR(rc.XAREA[static_cast<std::size_t>(i)], area(e), 1e-9 * std::max(1.0, area(e)));
    EXPECT_NEAR(rc.VOL[static_cast<std::size_t>(i)], 10.0 * area(e), 1e-8 * std::max(1.0, area(e)));
    EXPECT_NEAR(rc.TOPW[static_cast<std::size_t>(i)], width(e), 1e-9 * std::max(1.0, width(e)));
  }
}

TEST(SwrAccepted, ATableWhoseElevationsRepeatKeepsItsStepInVolume) {
  // A specified table whose elevations repeat: a step of its volume, kept
  // as written.
  TestModel m;
  period_model(m, three_reaches_period("1 3 0 0 0 3 0 0 0", "1 4 1 0.03 4 0.0\n2 0 1 10 0\n3 10 2 10 1\n3 20 2 10 1\n"
                                                    "6 50 3 10 4\n"));
  EXPECT_EQ(run_here(m), 1);
  EXPECT_TRUE(past_input(m.listing()));
  const SwrReach& rc = SWRSTATE.restore(1).reach(1);
  EXPECT_EQ(rc.ELEV, (std::vector<double>{2, 3, 3, 6}));
  // Two volumes stand at elevation 3. Merging the equal elevations, or sorting the points in a way
  // that exchanges them, would lose the step from 10 to 20.
  EXPECT_EQ(rc.VOL, (std::vector<double>{0, 10, 20, 50}));
}

TEST(SwrAccepted, TheLateralInflowListIsOpenedAtTheNextLine) {
  const std::string rows6 = "1 1\n2 1\n3 1\n", geo = "1 1 0.0\n2 1 0.0\n3 1 0.0\n1 1 1 0.03 1.0 2.0 0.0\n";
  struct Case {
    const char* what;
    std::string lists;  // items 7A and 9A
    bool read;
  };
  // The lateral inflow list looks for its control line only on the first line after the item
  // before it. A comment there means that the list is taken to follow in the file itself, and a
  // control line further down is then read as a row and refused. Rainfall also finds its control
  // line behind a comment, as the third case shows.
  const Case cases[] = {
      {"a control line right after item 8", "1 0.001\nOPEN/CLOSE lat.txt\n", true},
      {"comment lines before rows without a control line", "1 0.001\n# lateral inflow\n! of reach 2\n2 0.5\n", true},
      {"7A's control line after a comment line", "# rain\nOPEN/CLOSE rain.txt\n2 0.5\n", true},
      {"a control line after a comment line", "1 0.001\n# lateral inflow\nOPEN/CLOSE lat.txt\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestModel m;
    period_model(m, "1 3 1 0 1 3 0 0 0\n" + rows6 + c.lists + geo);
    m.dir.write("lat.txt", "2 0.5\n");
    m.dir.write("rain.txt", "1 0.001\n");
    const int status = run_here(m);
    const std::string lst = m.listing();
    if (!c.read) {
      EXPECT_EQ(status, 1);
      EXPECT_TRUE(contains(lst, "m.SWR:19: SWR item 9A: the list is read from the line after the item before it, so its "
                                "control line must stand there, with no comment line before it; the control line was "
                                "read as row 1, got OPEN/CLOSE"))
          << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
      continue;
    }
    EXPECT_TRUE(past_input(lst)) << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
    const SwrState& s = SWRSTATE.restore(1);
    EXPECT_NEAR(s.reach(1).RAIN, 0.001, 1e-15);
    // Whether the row came from lat.txt or from the input itself, it sets 0.5 for reach 2, so the
    // three accepted cases share one check.
    EXPECT_NEAR(s.reach(2).QLATFLOW, 0.5, 1e-15);
  }
}

TEST(SwrAccepted, OpenCloseFilesOnTheirUnits) {
  // A list's file on unit 99, where the other packages read theirs, and a
  // block's on 9999.
  TestModel m;
  // Item 10 is a list and item 11 a block, and each comes from a file of its own. Their control
  // lines follow each other directly, which also shows that the main file is read on after the
  // first has been used up.
  period_model(m, "1 3 0 0 0 3 0 0 1\n1 1\n2 1\n3 1\nOPEN/CLOSE geo.txt\nOPEN/CLOSE rec.txt\n");
  m.dir.write("geo.txt", "1 1 0.0\n2 1 0.0\n3 1 0.0\n");
  m.dir.write("rec.txt", "1 1 1 0.03 1.0 2.0 0.0\n");
  EXPECT_EQ(run_here(m), 1);
  const std::string lst = m.listing();
  EXPECT_TRUE(past_input(lst)) << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
  EXPECT_NE(lst.find(" OPENING FILE ON UNIT   99:\n geo.txt"), std::string::npos) << lst;
  EXPECT_NE(lst.find(" OPENING FILE ON UNIT 9999:\n rec.txt"), std::string::npos) << lst;
  for (int u : {99, 9999}) EXPECT_FALSE(units().is_open(u)) << "closed after the read: " << u;
}

// ---- bad input the datasets would take -------------------------------------------------------

TEST(SwrBadInput, AStageFileHoldingANonFiniteStage) {
  // A binary stage file of three reaches whose first record holds a time
  // or a stage of reach 3 that its single-precision series cannot hold (no
  // number, or one past the range, which would stand as an infinite
  // stage): refused where a listed reach would take it.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    double time, stage;  // of reach 3 in record 1
    bool listed;         // reach 3 is one of the item's reaches
    std::string said;    // "" for a file that is read
  };
  // The check goes by what the series would take over. A stage of reach 3 that is not a number
  // does no harm when only reaches 1 and 2 are listed, so that file is read. The time belongs to
  // each series and must fit single precision in any case. 1.0e300 is a valid double that would
  // become infinite as a float.
  const Case cases[] = {
      {"no number, listed", 5.0, nan, true,
       " old.stg: SWR stage file: record 1 (time 5) must have a stage of reach 3 that is a finite single-precision "
       "number, got nan"},
      {"no number, not listed", 5.0, nan, false, ""},
      {"past the single-precision range, listed", 5.0, 1.0e300, true,
       " old.stg: SWR stage file: record 1 (time 5) must have a stage of reach 3 that is a finite single-precision "
       "number, got 1e+300"},
      {"a time past the single-precision range", 1.0e300, 3.5, false,
       " old.stg: SWR stage file: record 1 must have a time that is a finite single-precision number, got 1e+300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BinaryFile f;
    f.put(std::int32_t(3));
    // The bad value stands in the first of two records, and the second is valid, with a time of
    // 2000 that lies well past the end of the run. The file would therefore be accepted but for
    // the value under test.
    f.put(c.time).put(1.0).put(std::int32_t(1)).put(std::int32_t(1)).put(std::int32_t(1)).put(1.5).put(2.5).put(c.stage);
    f.put(2.0e3).put(1.0).put(std::int32_t(1)).put(std::int32_t(1)).put(std::int32_t(2)).put(1.5).put(2.5).put(3.5);
    TestModel m;
    tab_model(m, c.listed ? "1 SWRSTAGE -35 NONE ALL\n" : "1 SWRSTAGE -35 NONE 2 1 2\n", 1, "DATA(BINARY) 35 old.stg\n");
    m.dir.write("old.stg", f.bytes);
    const int status = run_here(m);
    const std::string lst = m.listing();
    if (!c.said.empty()) {
      EXPECT_EQ(status, 1);
      EXPECT_TRUE(contains(lst, c.said)) << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
    } else {
      EXPECT_TRUE(past_input(lst)) << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
    }
  }
}

TEST(SwrBadInput, TheProgramsTextsNameTheirLines) {
  using S = SwrInput;
  struct Case {
    const char* what;
    std::string S::*field;
    std::string text;
    std::vector<std::string> said;  // lines of the stop, in the listing and on the screen
    std::string d4a = "";
  };
  const std::string rows10 = "1 1 0\n2 1 0\n3 1 0\n1 1 1 0.03 1.0 2.0 0.0\n";
  // The place names the row that caused the stop. With two structure rows, item 12 fills m.SWR:21
  // and 22, so the first wrong connection is at 23; with one row the structure line is at 22. The
  // mixed group is reported at 14, the item 6 row of its first reach.
  const Case cases[] = {
      {"a group of an active and an inactive reach", &S::periods, "1 3 0 0 0 3 0 0 0\n1 1\n2 0\n3 -1\n" + rows10,
       {" ERROR SPECIFYING ISWRBND", "  at m.SWR:14"}, "1 1 1 1 1 1 10\n2 1 1 1 1 2 10\n3 1 3 1 1 3 10\n"},
      {"RTMAX above an aquifer step", &S::d2, "1.0 1.0 0.5 0.5 3.0 0.0 1.0 1 0.0 0.01",
       {" RTMAX EXCEEDS PELAGOR DELT", "  at m.SWR:4"}},
      {"a structure connection the reach does not have", &S::periods,
       "1 3 0 0 0 3 2 0 0\n1 1\n2 1\n3 1\n" + rows10 + "1 1\n3 1\n1 1 3 0\n3 1 1 0\n",
       {" ERROR: INCONSISTENT STRUCTURE CONNECTIONS SEE LISTING FILE", "  at m.SWR:23"}},
      {"a negative discharge coefficient", &S::periods,
       "1 3 0 0 0 3 1 0 0\n1 1\n2 1\n3 1\n" + rows10 + "1 1\n1 1 2 6 -0.6 0.6 2.5 3 0.5 0\n",
       {" ERROR REACH ITEM         1 AT STRUCTURE ITEM         1 WITH SPECIFIED      STRCD =      -0.6000000 IS LESS "
        "THAN ZERO",
        "  at m.SWR:22"}},
      {"a negative width", &S::periods,
       "1 3 0 0 0 3 1 0 0\n1 1\n2 1\n3 1\n" + rows10 + "2 1\n2 1 3 7 0.6 0.6 0.6 2.5 -3 0.5 0\n",
       {" ERROR REACH ITEM         2 AT STRUCTURE ITEM         1 WITH SPECIFIED     STRWID =      -3.0000000 IS LESS "
        "THAN ZERO",
        "  at m.SWR:22"}},
      {"a count of structures past the limit", &S::periods, "1 3 0 0 0 3 1 0 0\n1 1\n2 1\n3 1\n" + rows10 + "3 2000000\n",
       {" m.SWR:21: SWR item 12: the number of structures of reach 3 must be at most 1000000, got 2000000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SwrInput in;
    in.*c.field = c.text;
    if (!c.d4a.empty()) in.d4a = c.d4a;
    TestModel m;
    swr_model(m, in);
    // Sets the aquifer steps this case relies on: 10 / 4 = 2.5, which is shorter than its RTMAX of
    // 3.0.
    if (std::string(c.what) == "RTMAX above an aquifer step") m.periods = {{10.0, 4, 1.0, true}};
    const RunResult r = m.run();
    expect_stopped(r, m.listing(), c.said, c.what, {1, Seen::ListingAndScreen, true});
  }
}

}  // namespace
}  // namespace pel::test
