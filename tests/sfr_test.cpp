// Streamflow routing, input and stress-period preparation: the package read
// in-process on a hand-made grid: module shapes and the per-grid record,
// reach values of a period against hand values, the classification of a
// network, parameter activation, reuse of a period, the channel checks and
// warnings, and every stop on bad input; whole runs that read the package
// and route it to the end.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "basic/bas.h"
#include "basic/global.h"
#include "streams/lak.h"
#include "streams/sfr.h"
#include "streams/sfr_detail.h"
#include "support/inproc.h"
#include "support/pkgfixture.h"
#include "support/model.h"
#include "support/run.h"
#include "support/stops.h"
#include "basic/params.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

// Inputs below are written for this grid: rows run 1 to 2 and columns 1 to 5, and the stop case
// with a reach in row 3 quotes that upper limit in its message. Changing a size here changes which
// reach records are valid.
constexpr int kNcol = 5, kNrow = 2, kNlay = 1;

// Both tolerances are 1e-5. The package stores reach values in single precision while the hand
// values are often worked out in double, so exact comparison would fail on rounding alone.
bool close(double a, double b) { return test::close(a, b, 1e-5, 1e-5); }

// The text with the first `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // Only the first match is changed. A pattern that is not found fails the test through the
  // expectation but hands the text back unchanged, so an edit of a shared input that breaks a
  // dependent case shows up here and not as a puzzling missing stop.
  const auto p = text.find(from);
  EXPECT_NE(p, std::string::npos) << from;
  if (p != std::string::npos) text.replace(p, from.size(), to);
  return text;
}

// The shared package fixture on a grid of 5 columns, 2 rows and one layer
// whose top is raised to 100 (the land surface of the stream reaches).
class SfrInput : public test::PackageTest {
 protected:
  SfrInput() : PackageTest(kNcol, kNrow, kNlay) {}
  void SetUp() override {
    PackageTest::SetUp();
    ModelGlobal& g = gbl();
    // Layer index 0 of BOTELEV holds the top surface. The land surface test subtracts its depths
    // from this 100, so its hand values depend on it.
    for (int i = 1; i <= kNrow; ++i)
      for (int j = 1; j <= kNcol; ++j) g.BOTELEV(j, i, 0) = 100.0f;
    // With 0 the layer thickness does not depend on head, which keeps the reach altitude check out
    // of the way. Tests that want that check set the flag to 1 after this has run.
    g.LAYTHKVAR(1) = 0;
    g.SSFLAG = Array<int>::make(g.NPER);  // steady periods
    g.SSFLAG.fill(1);
    SFRDATA.release(1);  // no module left by an earlier test
  }
  // The unit number is passed through a local variable because the package may change it: it comes
  // back as 0 when the package turns itself off. The result is kept in unit_after_ar so that a
  // test can tell the two outcomes apart.
  void read(int bcf = 0) {
    int in = kIn;
    GWF2SFR7AR(in, bcf, 1);
    unit_after_ar = in;
  }
  // Must follow read(), and periods are to be prepared in order, since each call consumes its own
  // lines of the same input. The second argument is 0 here; the lake test calls GWF2SFR7RP
  // directly because it needs a nonzero value there.
  void period(int kper) { GWF2SFR7RP(kIn, 0, kper, 1); }
  // Stays at -1 until read() returns normally, so it cannot be mistaken for a kept unit or for the
  // 0 of a package turned off.
  int unit_after_ar = -1;
};

// Two segments: segment 1 (ICALC 1, two reaches of 100) flows into segment
// 2 (ICALC 0, one reach of 50).
const std::string kTwoSegments =
    "# two segments\n"
    "3 2 0 0 1.486 0.0001 0 0\n"
    "1 1 1 1 1 100.0\n"
    "1 1 2 1 2 100.0\n"
    "1 1 3 2 1 50.0\n"
    "2 1 0\n"
    "1 1 2 0 0.0 10.0 0.001 0.002 0.035\n"
    "0.30 1.0 10.0 5.0\n"
    "0.20 2.0 8.0 3.0\n"
    "2 0 0 0 5.0 0.0 0.0 0.0\n"
    "1.0 1.0 7.5 2.0 0.5\n"
    "1.0 1.0 7.0 2.0 0.3\n";

// Pins the array shapes and defaults for an input without options, then the save, restore and
// release of the record of grid 1, and last the listing lines.
TEST_F(SfrInput, ModuleShapesWithoutOptionsAndTheGridRecord) {
  input(kTwoSegments);
  read();
  Sfr& s = sfr();
  EXPECT_EQ(unit_after_ar, kIn);
  EXPECT_EQ(s.NSTRM, 3);
  EXPECT_EQ(s.NSS, 2);
  EXPECT_EQ(s.SFRSEGDIM, 2);
  EXPECT_EQ(s.SFRUNSATFLG, 0);
  // Sizes that belong to options not in use are 1 and not 0, so the arrays dimensioned by them
  // still exist with one element.
  for (int v : {s.SFRNUZREACH, s.SFRNUZDIV, s.SFRNUZWAVE, s.SFRNPROFILE, s.SFRNTRAIL, s.NSFRSETS, SFRRUN.SFRNOLDSEEP})
    EXPECT_EQ(v, 1);
  // The leading extents are row counts of fixed layouts. The 150 rows of the flow table are room
  // for 50 points of three quantities: flow, depth and width.
  EXPECT_EQ(s.SFRREACHVAL.extent(0), 30);
  EXPECT_EQ(s.SFRREACHVAL.extent(1), 3);
  EXPECT_EQ(s.SFRSEGVAL.extent(0), 26);
  EXPECT_EQ(s.SFRSEGVAL.extent(1), 2);
  EXPECT_EQ(s.SFRQDWTABLE.extent(0), 150);
  EXPECT_EQ(s.TABINFFLOW.size(), 1u);
  EXPECT_EQ(s.TABINFTIME.size(), 1u);
  EXPECT_EQ(s.UZNWAVE.size(), 1u);
  EXPECT_EQ(s.UZNWAVE(1, 1), 1);
  EXPECT_EQ(s.LKOUTSTAGE.extent(0), 200);
  EXPECT_FLOAT_EQ(s.SFRFLOWTOL, 1.0e-4f);
  // Reach lengths summed into the segments, the last reach number kept.
  EXPECT_FLOAT_EQ(s.SFRSEGVAL(1, 1), 200.0f);
  EXPECT_FLOAT_EQ(s.SFRSEGVAL(1, 2), 50.0f);
  // Row 4 of SFRSEGCODE is the number of reaches in a segment: two reaches in segment 1 and one in
  // segment 2.
  EXPECT_EQ(s.SFRSEGCODE(4, 1), 2);
  EXPECT_EQ(s.SFRSEGCODE(4, 2), 1);
  // The count is already 1 although no period has been prepared: with this input read() itself
  // consumes the segment records of the first period.
  EXPECT_EQ(s.SEGREADCNT(1), 1);
  // Save and restore share the storage; a second restore changes nothing.
  const Array<float> vals = s.SFRREACHVAL;
  // Copying an Array shares its storage, so vals keeps pointing at the block that was there before
  // the two restores. If a restore made a new copy, same_storage would be false.
  SGWF2SFR7SETPTR(1);
  SGWF2SFR7SETPTR(1);
  EXPECT_TRUE(sfr().SFRREACHVAL.same_storage(vals));
  // The release removes the saved record of the grid, so the checks after it look at the listing
  // and no longer at the module's arrays.
  GWF2SFR7DEALLOC(1);
  EXPECT_FALSE(SFRDATA.saved(1));
  EXPECT_TRUE(has_line(" SFR7 -- STREAMFLOW ROUTING PACKAGE, VERSION 1.0.5, 2012-04-05         INPUT READ FROM UNIT  10"));
  EXPECT_EQ(test::count_lines(listing(), " No named parameters"), 2);
  EXPECT_TRUE(has_line(" No specifed inflow files"));
  EXPECT_TRUE(has_line(" NUMBER OF STREAM REACHES IS    3"));
  EXPECT_TRUE(has_line(" NUMBER OF STREAM SEGMENTS DEFINED USING PARAMETERS IS              0"));
  EXPECT_TRUE(has_line(" CONSTANT FOR MANNINGS EQUATION IS  1.4860E+00"));
  EXPECT_TRUE(has_line("   STREAM NETWORK DESCRIPTION:"));
  // The columns are layer, row, column, segment, reach and length, so this is the second reach of
  // segment 1 in column 2.
  EXPECT_TRUE(has_line("      1      1      2       1        2    1.0000E+02"));
}

TEST_F(SfrInput, ReachValuesOfThePeriodAgainstHandValues) {
  input(kTwoSegments);
  read();
  period(1);
  const Sfr& s = sfr();
  // Segment 1: L = 200; reach midpoints at 50 and 150.  K 0.30 -> 0.20,
  // thickness 1 -> 2, top 10 -> 8, width 5 -> 3.
  struct Reach {
    // The fields stand in the order of the initialisers, which differs from the row order of
    // SFRREACHVAL; the rows and vals arrays below make the link between them.
    int l;
    float slope, top, bottom, width, k, depth, thick, runoff, et, ppt, stage, cond;
  };
  // Reach 1 lies a quarter of the way down segment 1: top 10 - 0.25 * 2 = 9.5, thickness 1.25,
  // bottom 9.5 - 1.25 = 8.25, width 4.5. Slope is (10 - 8) / 200 = 0.01. The runoff of 10 is
  // shared by length, 10 * 100 / 200 = 5, while evaporation and precipitation are rate times
  // length times width: 0.001 * 100 * 4.5 = 0.45 and 0.002 * 100 * 4.5 = 0.9. In segment 2 the
  // stage is top plus depth, 7.25 + 0.4 = 7.65.
  const Reach want[] = {
      {1, 0.01f, 9.5f, 8.25f, 4.5f, 0.275f, 1.0f, 1.25f, 5.0f, 0.45f, 0.9f, 9.5f, 100.0f * 0.275f * 4.5f / 1.25f},
      {2, 0.01f, 8.5f, 6.75f, 3.5f, 0.225f, 1.0f, 1.75f, 5.0f, 0.35f, 0.7f, 8.5f, 100.0f * 0.225f * 3.5f / 1.75f},
      // Segment 2 (ICALC 0): midpoint 25 of 50; depth 0.5 -> 0.3 gives 0.4.
      {3, 0.01f, 7.25f, 6.25f, 2.0f, 1.0f, 0.4f, 1.0f, 0.0f, 0.0f, 0.0f, 7.65f, 50.0f * 1.0f * 2.0f / 1.0f},
  };
  for (const Reach& r : want) {
    // Entry q of rows belongs to entry q of vals, and the loop bound of 12 is their common length,
    // so a new quantity has to be added in all three places. Rows 9 to 11 are left out here; the
    // lake test looks at the flows in rows 9 and 10 after the stream has been routed.
    const int rows[] = {2, 3, 4, 5, 6, 7, 8, 12, 13, 14, 15, 16};
    const float vals[] = {r.slope, r.top, r.bottom, r.width, r.k, r.depth, r.thick, r.runoff, r.et, r.ppt, r.stage,
                          r.cond};
    for (int q = 0; q < 12; ++q)
      EXPECT_TRUE(close(s.SFRREACHVAL(rows[q], r.l), vals[q]))
          << "reach " << r.l << " row " << rows[q] << ": " << s.SFRREACHVAL(rows[q], r.l) << " want " << vals[q];
  }
  // The streambed conductance as plain results: 100 * 0.275 * 4.5 / 1.25 = 99 and 100 * 0.225 *
  // 3.5 / 1.75 = 45.
  EXPECT_TRUE(close(s.SFRREACHVAL(16, 1), 99.0));
  EXPECT_TRUE(close(s.SFRREACHVAL(16, 2), 45.0));
  // Row 3 of SFRSEGCODE holds the class by source of inflow: 5 for a segment with no other segment
  // feeding it, 7 for one that receives the outflow of another.
  EXPECT_EQ(s.SFRSEGCODE(3, 1), 5);
  EXPECT_EQ(s.SFRSEGCODE(3, 2), 7);
  EXPECT_TRUE(has_line(" CLASSIFICATION & COUNT OF STREAM SEGMENTS BASED ON SOURCE OF INFLOW:"));
  // The three counts are headwater segments, diversions or lake-fed segments, and segments fed by
  // others, so this network has 1, 0 and 1.
  EXPECT_TRUE(has_line("                     1              0               1"));
}

// Headwaters 1 and 2 join in 3; 4 diverts from 3; 5 is fed by lake 1.
TEST_F(SfrInput, ClassificationOfANetwork) {
  // The fourth value of a segment record is its source. A positive one, such as the 3 of segment
  // 4, names a segment and is followed by an extra priority value before the flow; 0 and the
  // negative number of a lake, such as the -1 of segment 5, are not. That is why the record of
  // segment 4 is one number longer.
  input("5 5 0 0 1.0 0.0001 0 0\n"
        "1 1 1 1 1 10.0\n"
        "1 1 2 2 1 10.0\n"
        "1 1 3 3 1 10.0\n"
        "1 2 3 4 1 10.0\n"
        "1 2 4 5 1 10.0\n"
        "5 0 0\n"
        "1 0 3 0 1.0 0 0 0\n1.0 1.0 10.0 1.0 0.5\n1.0 1.0 9.0 1.0 0.5\n"
        "2 0 3 0 1.0 0 0 0\n1.0 1.0 10.0 1.0 0.5\n1.0 1.0 9.0 1.0 0.5\n"
        "3 0 0 0 0.0 0 0 0\n1.0 1.0 8.0 1.0 0.5\n1.0 1.0 7.0 1.0 0.5\n"
        "4 0 0 3 0 0.5 0 0 0\n1.0 1.0 8.0 1.0 0.5\n1.0 1.0 7.0 1.0 0.5\n"
        "5 0 0 -1 0.0 0 0 0\n1.0 1.0 8.0 1.0 0.5\n1.0 1.0 7.0 1.0 0.5\n");
  read();
  period(1);
  const Sfr& s = sfr();
  // Classes of segments 1 to 5. A diversion from a segment and an outflow from a lake share class
  // 6, so the counts expected below are 2 headwaters, 2 of class 6 and 1 junction.
  const int want[] = {5, 5, 7, 6, 6};
  for (int seg = 1; seg <= 5; ++seg) EXPECT_EQ(s.SFRSEGCODE(3, seg), want[seg - 1]) << "segment " << seg;
  EXPECT_TRUE(has_line("                     2              2               1"));
  // The segment list (second item-5 value 0 prints it).
  EXPECT_TRUE(has_line("                    INPUT DATA FOR EACH STREAM SEGMENT"));
  // The last four columns are ICALC, the segment flowed into, the source segment and the priority,
  // so the 3 here is the segment that segment 4 diverts from.
  EXPECT_TRUE(has_line("      4  1.000E+01 5.000E-01 0.000E+00 0.000E+00 0.000E+00    0        0        3        0"));
}

// A parameter of value 2 defines segment 1: rows 6 and 11 double, every
// other row is the stored record.
const std::string kParameter =
    "1 1 1 1 1.0 0.0001 0 0\n"
    "1 1 1 1 1 100.0\n"
    "KPAR SFR 2.0 1\n"
    "1 1 0 0 0.5 0.1 0.01 0.02 0.03\n"
    "0.3 1.0 10.0 5.0\n"
    "0.2 2.0 8.0 3.0\n";

TEST_F(SfrInput, ParameterOfValueTwoDoublesRowsSixAndElevenOnly) {
  // The parameter is defined as KPAR and activated as kpar, so the name lookup must ignore case.
  // The first item-5 value is 0 because no segment is defined by a plain record.
  input(kParameter + "0 1 0 1\nkpar\n");
  read();
  const Sfr& s = sfr();
  // One column for the model's segment and one more for the segment record of the parameter.
  // Activation copies column 2 into column 1.
  EXPECT_EQ(s.SFRSEGDIM, 2);
  EXPECT_EQ(s.SFRSEGCODE(3, 2), 1);  // the instance column names its segment
  period(1);
  for (int r = 1; r <= 26; ++r) {
    // Rows 6 and 11 are the hydraulic conductivity at the upstream and downstream ends, 0.3 and
    // 0.2 in the record. Multiplied by 2.0 they become 0.6 and 0.4. Column 2 keeps the unscaled
    // record, so a later period can activate it again without the factor building up.
    const float factor = (r == 6 || r == 11) ? 2.0f : 1.0f;
    EXPECT_FLOAT_EQ(s.SFRSEGVAL(r, 1), factor * s.SFRSEGVAL(r, 2)) << "row " << r;
  }
  EXPECT_FLOAT_EQ(s.SFRSEGVAL(6, 1), 0.6f);
  EXPECT_FLOAT_EQ(s.SFRSEGVAL(11, 1), 0.4f);
  EXPECT_EQ(s.SFRSEGCODE(1, 1), 1);
  // An activation counts as one definition of the segment, just like a record. The same count is
  // what stops a segment defined both ways in one period.
  EXPECT_EQ(s.SEGREADCNT(1), 1);
  EXPECT_EQ(par().PARAMACTIVE(param_slot("KPAR")), 1);
  EXPECT_TRUE(has_line(" Parameter:  kpar"));
  // Conductance of the one reach from the doubled conductivity at its
  // midpoint: K 0.5, thickness 1.5, width 4.
  EXPECT_TRUE(close(s.SFRREACHVAL(16, 1), 100.0 * 0.5 * 4.0 / 1.5));
}

TEST_F(SfrInput, ParameterInstancesMatchRegardlessOfCase) {
  // Two instances of one segment each need two parameter columns, hence the 2 for the number of
  // parameter segments. The first period picks the second instance and the second period the
  // first, so taking a fixed column would fail one of them.
  input("1 1 1 2 1.0 0.0001 0 0\n"
        "1 1 1 1 1 100.0\n"
        "KPAR SFR 1.0 1 INSTANCES 2\n"
        "WET\n"
        "1 1 0 0 0.5 0 0 0 0.03\n0.3 1.0 10.0 5.0\n0.2 2.0 8.0 3.0\n"
        "dry\n"
        "1 1 0 0 0.7 0 0 0 0.03\n0.1 1.0 10.0 5.0\n0.1 2.0 8.0 3.0\n"
        "0 1 0 1\nKPAR Dry\n"
        "0 1 0 1\nKPAR wet\n");
  read();
  const Sfr& s = sfr();
  period(1);
  // The flow of 0.7 and conductivity of 0.1 belong to the instance defined as dry and asked for as
  // Dry.
  EXPECT_FLOAT_EQ(s.SFRSEGVAL(2, 1), 0.7f);
  EXPECT_FLOAT_EQ(s.SFRSEGVAL(6, 1), 0.1f);
  // The listing repeats the name as the activation line spells it, not as the definition does.
  EXPECT_TRUE(has_line("   Instance:  Dry"));
  period(2);
  EXPECT_FLOAT_EQ(s.SFRSEGVAL(2, 1), 0.5f);
  EXPECT_FLOAT_EQ(s.SFRSEGVAL(6, 1), 0.3f);
  // The count has been started afresh for the second period; otherwise the second activation would
  // make it 2 and look like a double definition.
  EXPECT_EQ(s.SEGREADCNT(1), 1);
}

// Reuse of a period leaves every value as it was, with and without
// parameters.
TEST_F(SfrInput, ReuseOfAPeriodLeavesEveryValueUnchanged) {
  struct Case {
    const char* name;
    std::string text;
  };
  // An item-5 value of -1 asks for reuse. In the parameter case the name still has to be given and
  // read again in the second period, because parameters are activated period by period.
  const Case cases[] = {
      {"records", kTwoSegments + "-1 1 0\n"},
      {"parameters", kParameter + "0 1 0 1\nKPAR\n-1 1 0 1\nKPAR\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    input(c.text);
    read();
    period(1);
    const Sfr& s = sfr();
    // Plain vectors are used as snapshots because a copied Array would share its storage with the
    // module and change along with it, making every comparison below true.
    const std::vector<float> seg(s.SFRSEGVAL.flat().begin(), s.SFRSEGVAL.flat().end());
    const std::vector<float> reach(s.SFRREACHVAL.flat().begin(), s.SFRREACHVAL.flat().end());
    const std::vector<int> code(s.SFRSEGCODE.flat().begin(), s.SFRSEGCODE.flat().end());
    const std::vector<int> link(s.SFRSEGLINK.flat().begin(), s.SFRSEGLINK.flat().end());
    period(2);
    EXPECT_EQ(std::vector<float>(s.SFRSEGVAL.flat().begin(), s.SFRSEGVAL.flat().end()), seg);
    EXPECT_EQ(std::vector<float>(s.SFRREACHVAL.flat().begin(), s.SFRREACHVAL.flat().end()), reach);
    EXPECT_EQ(std::vector<int>(s.SFRSEGCODE.flat().begin(), s.SFRSEGCODE.flat().end()), code);
    EXPECT_EQ(std::vector<int>(s.SFRSEGLINK.flat().begin(), s.SFRSEGLINK.flat().end()), link);
    EXPECT_EQ(s.SEGREADCNT(1), 1);
    EXPECT_TRUE(has_line(" REUSING STREAM SEGMENT DATA FROM LAST STRESS PERIOD"));
    // The reuse must consume exactly its own lines. A leftover line would be taken as the start of
    // the next period.
    EXPECT_EQ(next_line(kIn), "<eof>");
    // The module is released and the parameter tables are made anew so that the next case starts
    // without the state of this one.
    GWF2SFR7DEALLOC(1);
    allocate_param_tables();
  }
}

// A first item-5 value of 0 in the first period: the records read with the
// reaches are checked, classified and prepared all the same.
TEST_F(SfrInput, FirstPeriodWithZeroSegmentsToReadIsPrepared) {
  // Only the count is changed; both segment records still follow it. The results must therefore
  // equal those of the unchanged input, including the conductance of 99 for reach 1.
  input(replaced(kTwoSegments, "2 1 0\n", "0 1 0\n"));
  read();
  period(1);
  const Sfr& s = sfr();
  EXPECT_EQ(s.SFRSEGCODE(3, 2), 7);
  EXPECT_TRUE(close(s.SFRREACHVAL(16, 1), 99.0));
}

TEST_F(SfrInput, PrioritiesTablesAndThicknessAreCorrectedWithWarnings) {
  input("3 3 0 0 1.0 0.0001 0 0\n"
        "1 1 1 1 1 10.0\n"
        "1 1 2 2 1 10.0\n"
        "1 1 3 3 1 10.0\n"
        "3 1 0\n"
        // IPRIOR 2 becomes 0; a thickness of 0 becomes 1.0
        "1 0 0 2 2 0.5 0 0 0\n1.0 0.0 10.0 1.0 0.5\n1.0 0.0 9.0 1.0 0.5\n"
        // IPRIOR -2 with an inflow fraction of 1.5 diverts nothing
        "2 0 0 1 -2 1.5 0 0 0\n1.0 1.0 10.0 1.0 0.5\n1.0 1.0 9.0 1.0 0.5\n"
        // a table: first flow 0 -> 0.1, a narrower width further down warns
        "3 4 0 0 3 0 0 0 0\n1.0 1.0 10.0\n1.0 1.0 9.0\n0.0 2.0 5.0\n0.5 1.0 2.0\n3.0 4.0 3.5\n");
  read();
  period(1);
  const Sfr& s = sfr();
  // Row 2 of SFRSEGLINK is the priority. The unsupported value 2 is replaced by 0, whereas segment
  // 2 below keeps its -2 and loses only its flow value, since a fraction of 1.5 lies outside 0 to
  // 1.
  EXPECT_EQ(s.SFRSEGLINK(2, 1), 0);
  EXPECT_FLOAT_EQ(s.SFRSEGVAL(2, 2), 0.0f);
  EXPECT_EQ(s.SFRSEGLINK(2, 2), -2);
  EXPECT_FLOAT_EQ(s.SFRREACHVAL(8, 1), 1.0f);
  EXPECT_TRUE(close(s.SFRREACHVAL(16, 1), 10.0 * 1.0 * 1.0 / 1.0));
  // The table is packed by its own number of points: with 3 points the flows are rows 1 to 3, so
  // row 4 is the first depth, 0.5. Rows are not at fixed places for every segment.
  EXPECT_FLOAT_EQ(s.SFRQDWTABLE(1, 3), 0.1f);
  EXPECT_FLOAT_EQ(s.SFRQDWTABLE(4, 3), 0.5f);
  EXPECT_TRUE(has_line("     *** WARNING *** IPRIOR > 0 FOR NSEG =      1"));
  EXPECT_TRUE(has_line("          THIS OPTION NOT YET AVAILABLE; CODE WILL ASSUME IPRIOR = 0"));
  EXPECT_TRUE(has_line("     *** WARNING *** IPRIOR = -2 FOR NSEG =      2 & FLOW VALUE IS OUT OF RANGE (.0 - 1.);"));
  EXPECT_TRUE(has_line(" VALUE MUST BE GREATER THAN ZERO-- IT HAS BEEN RESET TO 1.0"));
  EXPECT_TRUE(has_line(" VALUE SHOULD BE GREATER THAN ZERO-- IT HAS BEEN RESET TO 0.1 BUT MAY CAUSE INSTABILITY"));
  EXPECT_TRUE(has_line(" FOR MOST CHANNELS, WIDTH NORMALLY INCREASES WITH FLOW"));
}

TEST_F(SfrInput, ReachByReachInputAndOptions) {
  // The reach count of -2 is the older way to ask for input by reach, and only its size is kept,
  // giving NSTRM 2. The tail of the line asks for routing with 0 substeps, a weight of 1.5 and a
  // flow tolerance of 0.0, each of which is brought to a usable value.
  input("REACHINPUT TRANSROUTE\n"
        "-2 1 0 0 1.0 0.0 0 0 1 2 0 1.5 0.0 IFACE\n"
        "1 1 1 1 1 100.0 10.0 0.01 1.0 0.5 6\n"
        "1 1 2 1 2 100.0 9.0 0.01 1.0 0.5 7\n"
        "1 0 0\n"
        "1 1 0 0 1.0 0 0 0 0.03\n4.0\n2.0\n");
  read();
  period(1);
  const Sfr& s = sfr();
  EXPECT_EQ(s.NSTRM, 2);
  EXPECT_EQ(s.ISFROPT, 1);
  EXPECT_EQ(s.SFRROUTEFLG, 2);
  // The replacements are 0 substeps to 1, weight 1.5 to 1.0, flow tolerance 0.0 to 1.0e-6 and
  // leakage tolerance 0.0 to 0.0001.
  EXPECT_EQ(s.SFRNSUBSTEP, 1);
  EXPECT_FLOAT_EQ(s.SFRROUTWGT, 1.0f);
  EXPECT_FLOAT_EQ(s.SFRFLOWTOL, 1.0e-6f);
  EXPECT_FLOAT_EQ(s.DLEAK, 0.0001f);
  // The last number of each reach record is the IFACE value, stored per reach because the option
  // word stands on the item-1 line.
  EXPECT_EQ(s.SFRREACHIDX(6, 2), 7);
  EXPECT_FLOAT_EQ(s.SFRREACHVAL(4, 1), 9.0f);  // top minus thickness
  EXPECT_FLOAT_EQ(s.SFRREACHVAL(5, 1), 3.5f);  // width 4 -> 2 at midpoint 50 of 200
  // The segment's upstream elevation is carried back from the midpoint of its first reach: half
  // the length times the slope, 0.5 * 100 * 0.01 = 0.5, above the reach top of 10, giving 10.5.
  EXPECT_FLOAT_EQ(s.SFRSEGVAL(8, 1), 0.5f * 100.0f * 0.01f + 10.0f);
  EXPECT_TRUE(has_line(" Some stream information will be read by reach. This option replaces NSTRM<0"));
  EXPECT_TRUE(has_line(" IFACE values will be read from reach records"));
  EXPECT_TRUE(has_line(" MAXIMUM ERROR FOR STREAM LEAKAGE RATES IS  0.00E+00"));
  EXPECT_TRUE(has_line(" *** WARNING ***   DLEAK IS LESS THAN OR EQUAL TO ZERO --- DLEAK ASSIGNED A VALUE OF 0.0001"));
  EXPECT_TRUE(has_line(" USING DATA INPUT MODIFIED FROM ORIGINAL SFR PROGRAM FOR GROV PACKAGE"));
  EXPECT_TRUE(has_line(" TRANSIENT STREAMFLOW ROUTING IS ACTIVE"));
  EXPECT_TRUE(has_line("       1      1      1       1        1    1.0000E+02   1.0000E+01   1.0000E-02   "
                       "1.0000E+00   5.0000E-01       6"));
}

TEST_F(SfrInput, ParameterSegmentsWithoutParametersAreNotCounted) {
  // The 7 parameter segments are announced together with 0 parameters, so they are dropped.
  // Counting them would make SFRSEGDIM 9.
  input(replaced(kTwoSegments, "3 2 0 0 1.486", "3 2 0 7 1.486"));
  read();
  EXPECT_EQ(sfr().SFRSEGDIM, 2);
  EXPECT_EQ(sfr().NPARSEG, 0);
}

TEST_F(SfrInput, ParametersAnnouncedWithoutSegmentsTurnThePackageOff) {
  input("1 1 2 0 1.0 0.0001 0 0\n");
  read();
  // A unit of 0 tells the caller to leave the package out from here on; no period may be prepared
  // after it, and no record of the grid is saved.
  EXPECT_EQ(unit_after_ar, 0);
  EXPECT_FALSE(SFRDATA.saved(1));
  EXPECT_TRUE(has_line(" SFR PACKAGE BEING TURNED OFF"));
}

TEST_F(SfrInput, ReachesInNoFlowAndSpecifiedHeadCellsWarn) {
  // The cells are changed before read() because the warnings are issued while the reach records
  // are read. The index order is column, row, layer, so these are the cells of reaches 1 and 2 of
  // segment 1 and of the reach of segment 2.
  gbl().IBOUND(1, 1, 1) = 0;
  gbl().IBOUND(2, 1, 1) = 0;
  gbl().IBOUND(3, 1, 1) = -1;
  input(kTwoSegments);
  read();
  const std::string l = listing();
  // Two reaches lie in inactive cells, but the detailed warning appears once, for the first of
  // them. The second shows up only in the total of 2.
  EXPECT_EQ(test::count_lines(l,
                              " *** WARNING *** FIRST OCCURRENCE WHERE A STREAM REACH IS ASSIGNED TO AN INACTIVE CELL "
                              "IS SEGMENT    1 REACH NO.    1"),
            1);
  EXPECT_TRUE(has_line(" *** WARNING *** A TOTAL OF     2STREAM REACHES WERE ASSIGNED TO CELLS WHERE THE IBOUND ARRAY "
                       "WAS ZERO."));
  EXPECT_TRUE(has_line(" *** WARNING *** STREAM SEGMENT    2 REACH NO.    1 IS CONNECTED TO A CONSTANT HEAD CELL."));
}

// Segment 2 diverts from segment 1; the second item-5 value 2 places its
// reaches below the land surface (the top of the model, 100).
TEST_F(SfrInput, LandSurfaceModePlacesDiversionReachesBelowTheTop) {
  input("4 2 0 0 1.0 0.0001 0 0\n"
        "1 1 1 1 1 100.0\n1 1 2 1 2 100.0\n1 2 2 2 1 50.0\n1 2 3 2 2 50.0\n"
        "2 2 0\n"
        "1 1 0 0 1.0 0 0 0 0.03\n1.0 1.0 99.0 2.0\n1.0 1.0 98.0 2.0\n"
        "2 1 0 1 0 0.5 0 0 0 0.03\n1.0 1.0 95.0 2.0\n1.0 0.5 3.0 2.0\n");
  read();
  period(1);
  const Sfr& s = sfr();
  // Reach 3 (first of segment 2): d = 100 - 95 = 5, m = 25, Ls = 100.
  EXPECT_TRUE(close(s.SFRREACHVAL(3, 3), 100.0 - 5.0 + (5.0 - 3.0) / 100.0 * 25.0));
  // The streambed bottom is the top less the thickness at the same point: the thickness falls from
  // 1.0 to 0.5 over 100, so at 25 it is 0.875 and the bottom is 94.625.
  EXPECT_TRUE(close(s.SFRREACHVAL(4, 3), 95.5 - 1.0 + (1.0 - 0.5) / 100.0 * 25.0));
  EXPECT_TRUE(close(s.SFRREACHVAL(15, 3), 95.5));
  // Reach 4: d = 0, m = 75.
  EXPECT_TRUE(close(s.SFRREACHVAL(3, 4), 100.0 - 3.0 / 100.0 * 75.0));
  // The slope of reach 3 from the segment's top to reach 4 is negative: 1.0E-6.
  EXPECT_FLOAT_EQ(s.SFRREACHVAL(2, 3), 1.0e-6f);
  EXPECT_TRUE(has_line(" SLOPE FOR SEGMENT AND REACH      2     1IS LESS THAN 1.0E-07: SETTING SLOPE TO 1.0E-06"));
  // Segment 1 keeps the values of the period.
  EXPECT_TRUE(close(s.SFRREACHVAL(3, 1), 99.0 - 0.005 * 50.0));
}

TEST_F(SfrInput, UnsaturatedZoneSizesAndReachRecordsWithWaterContents) {
  struct Case {
    const char* name;
    std::string item1;
    int unsat, ntrail, nwave, nuzreach;
  };
  // The wave storage is the product of the last three numbers of item 1: 10 * 3 * 20 = 600 and,
  // with the sign dropped, 4 * 2 * 5 = 40. With 0 trailing waves the unsaturated option is off and
  // every size falls back to 1.
  const Case cases[] = {
      {"600 wave slots", "2 1 0 0 1.0 0.0001 0 0 3 10 3 20", 1, 10, 600, 2},
      {"negative trailing waves", "2 1 0 0 1.0 0.0001 0 0 3 -4 2 5", 1, 4, 40, 2},
      {"no trailing waves", "2 1 0 0 1.0 0.0001 0 0 3 0 2 5", 0, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    input("REACHINPUT\n" + c.item1 +
          "\n"
          "1 1 1 1 1 100.0 10.0 0.01 1.0 0.5 0.30 0.20 3.5 0.8\n"
          "1 1 2 1 2 100.0 9.0 0.01 1.0 0.5 0.35 0.25 4.0 0.9\n"
          "1 0 0\n"
          "1 1 0 0 1.0 0 0 0 0.03\n4.0\n2.0\n");
    read();
    const Sfr& s = sfr();
    EXPECT_EQ(s.SFRUNSATFLG, c.unsat);
    EXPECT_EQ(s.SFRNTRAIL, c.ntrail);
    EXPECT_EQ(s.SFRNUZWAVE, c.nwave);
    EXPECT_EQ(s.SFRNUZREACH, c.nuzreach);
    EXPECT_EQ(s.UZTHETA.size(), static_cast<std::size_t>(c.nwave) * c.nuzreach);
    // The last element of the array is checked, so the starting wave count of 1 must have reached
    // the far end of the allocation and not just its first cell.
    EXPECT_EQ(s.UZNWAVE(s.SFRNUZDIV, s.SFRNUZREACH), 1);
    if (c.unsat == 1) {
      EXPECT_EQ(s.SFRNPROFILE, 21);
      // The arrays are double but the values were read in single precision, so they are compared
      // with float literals: 0.35f widened to double differs from 0.35 by far more than this
      // comparison allows.
      EXPECT_DOUBLE_EQ(s.RCHTHTS(2), 0.35f);
      EXPECT_DOUBLE_EQ(s.RCHTHTI(2), 0.25f);
      EXPECT_DOUBLE_EQ(s.RCHEPS(2), 4.0f);
      EXPECT_FLOAT_EQ(s.RCHUZVK(2), 0.9f);
    }
    EXPECT_FLOAT_EQ(s.SFRREACHVAL(6, 2), 0.5f);
    period(1);
    EXPECT_FLOAT_EQ(s.SFRREACHVAL(5, 1), 3.5f);
    // Each case allocates arrays of other sizes, so the module is released before the next read.
    GWF2SFR7DEALLOC(1);
  }
  // The listing runs on through all three cases, so this line of the second case can still be
  // found after the third.
  EXPECT_TRUE(has_line(" NUMBER OF TRAILING WAVES IS LESS THAN ZERO--SETTING VALUE TO A POSITIVE VALUE"));
  EXPECT_TRUE(has_line(" OPTION FOR UNSATURATED FLOW BENEATH STREAMBEDS IS ACTIVE"));
  EXPECT_TRUE(has_line("     1     1     1     1       1   1.0000E+02  1.0000E+01  1.0000E-02  1.0000E+00  "
                       "5.0000E-01  0.3000E+00  0.2000E+00  0.0000E+00  3.5000E+00  8.0000E-01"));
}

// The activation checks its columns before it copies: every target
// segment within 1..NSS and the columns an exact number of instances.
TEST_F(SfrInput, ParameterColumnsAreCheckedBeforeTheyAreCopied) {
  input(kParameter + "0 1 0 1\nKPAR\n");
  read();
  // The input itself is valid; the stored target segment is altered between read() and period() to
  // reach a check that good input would not trigger. With one segment in the model, 2 is out of
  // range.
  sfr().SFRSEGCODE(3, 2) = 2;  // a segment the model does not have
  std::string text = expect_stop([&] { period(1); });
  EXPECT_TRUE(test::contains(text, "parameter KPAR must define stream segments 1 to 1 in columns 2 to 2, got segment 2 "
                                   "in column 2"))
      << text;
  // Activation adds to this count when it copies a column. A value of 0 shows that the stop came
  // before the copy, leaving the segment values untouched.
  EXPECT_EQ(sfr().SEGREADCNT(1), 0);  // nothing copied
}

TEST_F(SfrInput, SegmentPrinterSectionsByMethod) {
  // One segment for each of the methods 2, 3 and 4, since their records differ: ICALC 2 has two
  // roughness values and then eight X and eight Z values, ICALC 3 has four coefficients on the
  // record line, and ICALC 4 has a point count there and three lines of flows, depths and widths.
  input("3 3 0 0 1.0 0.0001 0 0\n"
        "1 1 1 1 1 10.0\n1 1 2 2 1 10.0\n1 1 3 3 1 10.0\n"
        "3 0 0\n"
        "1 2 2 0 1.0 0 0 0 0.03 0.05\n1.0 1.0 10.0\n1.0 1.0 9.0\n0 1 2 3 4 5 6 7\n5 4 3 0 0 3 4 5\n"
        "2 3 3 0 0.0 0 0 0 0.4 0.5 3.0 0.3\n1.0 1.0 8.0\n1.0 1.0 7.0\n"
        "3 4 0 0 2 0 0 0 0\n1.0 1.0 6.0\n1.0 1.0 5.0\n1.0 2.0\n0.5 1.0\n2.0 3.0\n");
  read();
  period(1);
  EXPECT_TRUE(has_line("  EIGHT POINT CROSS-SECTION DATA FOR SEGMENTS WITH ICALC = 2"));
  EXPECT_TRUE(has_line("            1      0.000E+00 1.000E+00 2.000E+00 3.000E+00 4.000E+00 5.000E+00 6.000E+00 "
                       "7.000E+00"));
  EXPECT_TRUE(has_line("            1      5.000E+00 4.000E+00 3.000E+00 0.000E+00 0.000E+00 3.000E+00 4.000E+00 "
                       "5.000E+00"));
  EXPECT_TRUE(has_line(" STREAMFLOW RELATION WITH DEPTH IS BASED ON EQUATION Q = CDPTH*(DEPTH)**FDPTH"));
  EXPECT_TRUE(has_line("          2 4.000E-01 5.000E-01 3.000E+00 3.000E-01"));
  EXPECT_TRUE(has_line("  SEGMENT NO.   STREAMFLOW       DEPTH       WIDTH"));
  // The input gives the table by quantity and the listing by point. Point 1 gathers the first
  // number of each line: flow 1.0, depth 0.5 and width 2.0.
  EXPECT_TRUE(has_line("          3     1.0000E+00   5.0000E-01   2.0000E+00"));
  EXPECT_TRUE(has_line("          3     2.0000E+00   1.0000E+00   3.0000E+00"));
  // The streambed table of ICALC 2 leaves the width and depth columns blank.
  EXPECT_TRUE(has_line("     1  1.000E+00 1.000E+00 1.000E+00 1.000E+00 1.000E+01 9.000E+00" + std::string(40, ' ') +
                       " 3.000E-02 5.000E-02"));
  // Reach values of the table and section methods: width 1.
  EXPECT_TRUE(close(sfr().SFRREACHVAL(16, 3), 10.0 * 1.0 * 1.0 / 1.0));
}

TEST_F(SfrInput, ParameterRecordsArePrintedUnderTheirSegment) {
  input(kParameter + "0 1 0 1\nKPAR\n");
  read();
  // The record is printed while the definition is read, before any activation, so the listing
  // shows its values without the parameter factor.
  EXPECT_TRUE(has_line(" SEGMENT  BED HYD. COND. FACTOR  BED THICKNESS     ELEV.-TOP OF BED     WIDTH OF STREAM     "
                       "DEPTH OF STREAM    STREAM ROUGHNESS"));
  EXPECT_TRUE(has_line("      1  1.000E+02 5.000E-01 1.000E-01 1.000E-02 2.000E-02    1        0        0        0"));
}

// Items b and c by ISFROPT, ICALC and period: the rows of item b.
TEST(SfrSegmentRows, ItemsBAndCByOptionMethodAndPeriod) {
  struct Case {
    int isfropt, icalc, kper;
    std::vector<int> rows;
  };
  // Rows 6 to 10 are conductivity, thickness, top, width and depth at the upstream end. ICALC 1
  // omits depth, and ICALC 2 and above omit width too. Options 1 to 3 drop what the reach records
  // supply, and options 4 and 5 add rows from 18 on in the first period. Later periods under
  // options 4 and 5 with ICALC 1 or 2 need just the conductivity.
  const Case cases[] = {
      {0, 0, 1, {6, 7, 8, 9, 10}},  {0, -1, 2, {6, 7, 8, 9, 10}}, {0, 1, 2, {6, 7, 8, 9}},
      {0, 2, 1, {6, 7, 8}},         {0, 4, 2, {6, 7, 8}},         {1, 0, 2, {9, 10}},
      {1, 1, 2, {9}},               {1, 2, 1, {}},                {2, 1, 1, {9}},
      {3, 1, 2, {}},                {3, 3, 1, {}},                {4, 1, 1, {6, 7, 8, 9, 18, 19, 20}},
      {5, 1, 1, {6, 7, 8, 9, 18, 19, 20, 21}}, {4, 2, 1, {6, 7, 8, 18, 19, 20}}, {5, 2, 1, {6, 7, 8, 18, 19, 20, 21}},
      {4, 1, 2, {6}},               {5, 2, 3, {6}},               {5, 3, 2, {6, 7, 8}},
      {4, 0, 2, {6, 7, 8, 9, 10}},
  };
  for (const Case& c : cases) {
    const sfrio::EndRows e = sfrio::upstream_rows(c.isfropt, c.icalc, c.kper);
    // Only the first n entries of rows are meaningful, so the comparison takes exactly that many.
    EXPECT_EQ(std::vector<int>(e.rows, e.rows + e.n), c.rows)
        << "ISFROPT " << c.isfropt << " ICALC " << c.icalc << " period " << c.kper;
  }
  // The shift from the upstream to the downstream row is 5 for rows 6 to 10 but 4 for rows 18 to
  // 21, so a single fixed offset would pick wrong rows in one of the two blocks.
  EXPECT_EQ(sfrio::downstream_row(6), 11);
  EXPECT_EQ(sfrio::downstream_row(10), 15);
  EXPECT_EQ(sfrio::downstream_row(18), 22);
  EXPECT_EQ(sfrio::downstream_row(21), 25);
}

TEST_F(SfrInput, TableOfFiftyPointsAndPriorityMinusThreeAreKept) {
  std::string flows, depths, widths;
  // Flows rise strictly from 1 to 50, as the table check demands. Depths and widths rise too, so
  // the last width, 1 + 50 = 51, can be told from every other entry.
  for (int k = 1; k <= 50; ++k) {
    flows += std::to_string(k) + " ";
    depths += std::to_string(0.1 * k) + " ";
    widths += std::to_string(1.0 + k) + " ";
  }
  input("2 2 0 0 1.0 0.0001 0 0\n1 1 1 1 1 10.0\n1 1 2 2 1 10.0\n2 0 0\n"
        "1 4 0 0 50 0 0 0 0\n1.0 1.0 10.0\n1.0 1.0 9.0\n" + flows + "\n" + depths + "\n" + widths + "\n" +
        "2 0 0 1 -3 0.5 0 0 0\n1.0 1.0 10.0 1.0 0.5\n1.0 1.0 9.0 1.0 0.5\n");
  read();
  period(1);
  const Sfr& s = sfr();
  EXPECT_EQ(s.SFRSEGCODE(2, 1), 50);
  // With the full 50 points the table fills all 150 rows: flows end at row 50 and widths at row
  // 150. A 51st point has no room and is one of the stop cases.
  EXPECT_FLOAT_EQ(s.SFRQDWTABLE(50, 1), 50.0f);
  EXPECT_FLOAT_EQ(s.SFRQDWTABLE(150, 1), 51.0f);
  EXPECT_EQ(s.SFRSEGLINK(2, 2), -3);
  EXPECT_EQ(s.SFRSEGCODE(3, 2), 6);
}

// Reaches of reach-by-reach input whose bottom lies below the cell bottom:
// an error only in an active cell of a layer whose thickness depends on head.
TEST_F(SfrInput, AltitudeCheckOnlyInActiveConvertibleCells) {
  // The convertible layer arms the check, so in this first read the inactive cell is what keeps
  // reach 1 from stopping the run. Its bottom is 0.5 - 1.0 = -0.5, below the cell bottom of 0.
  gbl().LAYTHKVAR(1) = 1;
  gbl().IBOUND(1, 1, 1) = 0;
  input("REACHINPUT\n2 1 0 0 1.0 0.0001 0 0 1\n"
        "1 1 1 1 1 10.0 0.5 0.01 1.0 1.0\n"   // bottom -0.5, inactive cell
        "1 1 2 1 2 10.0 1.5 0.01 1.0 1.0\n"   // bottom 0.5, above the cell bottom 0
        "1 0 0\n1 1 0 0 1.0 0 0 0 0.03\n1.0\n1.0\n");
  read();
  period(1);
  EXPECT_EQ(test::count_lines(listing(), "  REACHES WITH ALTITUDE ERRORS:"), 0);
  // The same records are read again with only the cell made active, so the stop can come from
  // nothing else.
  gbl().IBOUND(1, 1, 1) = 1;
  input("REACHINPUT\n2 1 0 0 1.0 0.0001 0 0 1\n"
        "1 1 1 1 1 10.0 0.5 0.01 1.0 1.0\n"
        "1 1 2 1 2 10.0 1.5 0.01 1.0 1.0\n");
  const std::string text = expect_stop([&] { read(); });
  EXPECT_TRUE(test::contains(text, "    LAY    ROW    COL    SEG  REACH      STR.ELEV.      CELL-BOT.\n"
                                   "      1      1      1      1      1     -0.5000000      0.0000000\n"
                                   "  MODEL STOPPING DUE TO REACH ALTITUDE ERROR"))
      << text;
}

// ---- stops ------------------------------------------------------------------------------

struct StopCase {
  const char* name;
  std::string text;
  // Matched as a substring of the captured text, so a case may quote just the telling part of a
  // longer message.
  std::string expect;  // a line part of the listing
  // A case that already stops in read() never gets to its periods, so the default of 1 does no
  // harm there. The last three members have defaults, and a case that sets a later one must also
  // give those before it.
  int periods = 1;     // stress periods prepared after the read
  int bcf = 0;
  int laythkvar = 0;
};

// The fixture is unchanged; the separate class gives the stop cases a suite name of their own.
class SfrStops : public SfrInput {};

TEST_F(SfrStops, BadInputStopsWithItsMessage) {
  // This must match the record of segment 1 in kTwoSegments character for character, since
  // replaced() searches for it in many of the cases.
  const std::string seg1 = "1 1 2 0 0.0 10.0 0.001 0.002 0.035\n";
  const std::vector<StopCase> cases = {
      {"ISFROPT outside 0 to 5", "REACHINPUT\n1 1 0 0 1.0 0.0001 0 0 7\n1 1 1 1 1 10.0\n",
       "ISFROPT (the option of reach input and unsaturated flow) must be 0 to 5, got 7"},
      {"parameters with reach input", "REACHINPUT\n1 1 1 1 1.0 0.0001 0 0 1\n",
       "  ALTERNATE SFR7 OPTIONS DO NOT SUPPORT PARAMETERS--PROGRAM STOPPING"},
      {"BCF with ISFROPT 2", "REACHINPUT\n1 1 0 0 1.0 0.0001 0 0 2 10 1 1\n",
       "If the BCF Package is used and unsaturated flow is active then ISFROPT must equal 3 or 5. --PROGRAM STOPPING",
       0, 1},
      {"absurd NSS", "1 2000000000 0 0 1.0 0.0001 0 0\n", "NSS, the number of stream segments, must be 0 to 10000000"},
      {"negative NSS", "1 -2 0 0 1.0 0.0001 0 0\n",
       "in.txt:1: NSS, the number of stream segments, must be 0 to 10000000, got -2"},
      {"negative NSFRPAR", "1 1 -1 0 1.0 0.0001 0 0\n",
       "in.txt:1: NSFRPAR, the number of stream parameters, must be 0 to 2000, got -1"},
      {"negative NPARSEG", "1 1 1 -3 1.0 0.0001 0 0\n",
       "in.txt:1: NPARSEG, the number of segments defined by parameters, must be 0 to 10000000, got -3"},
      {"absurd NSTRM", "-2147483647 1 0 0 1.0 0.0001 0 0\n", "NSTRM, the number of stream reaches, must be 0 to"},
      {"segment out of range", replaced(kTwoSegments, "1 1 3 2 1 50.0", "1 1 3 3 1 50.0"),
       " SEGMENT MUST BE GREATER THAN 0 AND LESS THAN NSS"},
      {"tabular inflow for a segment above NSS",
       "TABFILES 1 10\n" + kTwoSegments.substr(kTwoSegments.find('\n') + 1) + "3 2 45\n",
       "the segment of a tabular inflow file must be 1 to NSS (2), got 3"},
      {"tabular inflow of more points than TABFILES allows",
       "TABFILES 1 10\n" + kTwoSegments.substr(kTwoSegments.find('\n') + 1) + "2 11 45\n",
       "the number of points of a tabular inflow file must be 1 to the most points given after TABFILES (10), got 11"},
      {"reaches without segments", "1 0 0 0 1.0 0.0001 0 0\n1 1 1 1 1 10.0\n",
       " SEGMENT MUST BE GREATER THAN 0 AND LESS THAN NSS"},
      {"segments out of order", "3 3 0 0 1.0 0.0001 0 0\n1 1 1 1 1 1.0\n1 1 2 1 2 1.0\n1 1 3 3 1 1.0\n",
       " SEGMENTS MUST BE IN ORDER FROM 1 THROUGH NSS"},
      {"gap in reach numbers", replaced(kTwoSegments, "1 1 2 1 2 100.0", "1 1 2 1 3 100.0"),
       " REACHES MUST BE NUMBERED CONSECUTIVELY"},
      {"reach outside the grid", replaced(kTwoSegments, "1 1 2 1 2 100.0", "1 3 2 1 2 100.0"),
       "in.txt:4: the row of a stream reach must be 1 to 2, got 3"},
      {"slope not positive", "REACHINPUT\n1 1 0 0 1.0 0.0001 0 0 1\n1 1 1 1 1 10.0 5.0 0.0 1.0 1.0\n",
       " ***ERROR***  SLOPE IS SPECIFIED LESS THAN OR EQUAL TO ZERO FOR SEGMENT       1 REACH       1"},
      {"reach below its cell", "REACHINPUT\n1 1 0 0 1.0 0.0001 0 0 1\n1 1 1 1 1 10.0 0.5 0.01 1.0 1.0\n",
       "  MODEL STOPPING DUE TO REACH ALTITUDE ERROR", 0, 0, 1},
      {"segment number 0", replaced(kTwoSegments, seg1, "0 1 2 0 0.0 10.0 0.001 0.002 0.035\n"),
       " SEGMENT NUMBER (NSEG) OUT OF RANGE:      0"},
      {"ICALC above 4", replaced(kTwoSegments, seg1, "1 5 2 0 0.0 10.0 0.001 0.002 0.035\n"),
       "in.txt:7: ICALC of stream segment 1 must be 0 to 4, got 5"},
      {"ICALC below 0", replaced(kTwoSegments, seg1, "1 -1 2 0 0.0 10.0 0.001 0.002\n0.3 1.0 10.0 5.0 0.5\n"),
       " icalc problem, < 0 or > 4: segment     1 has ICALC    -1"},
      {"table of one point", replaced(kTwoSegments, seg1, "1 4 2 0 1 0.0 10.0 0.001 0.002\n"),
       "SEGMENT      1 IS LESS THAN TWO"},
      {"table of 51 points", replaced(kTwoSegments, seg1, "1 4 2 0 51 0.0 10.0 0.001 0.002\n"),
       " WHICH IS MORE THAN MAXIMUM NUMBER OF 50 POINTS"},
      {"table flows not increasing",
       replaced(kTwoSegments, seg1 + "0.30 1.0 10.0 5.0\n0.20 2.0 8.0 3.0\n",
                "1 4 2 0 3 0.0 10.0 0.001 0.002\n0.3 1.0 10.0\n0.2 2.0 8.0\n1.0 2.0 2.0\n0.1 0.2 0.3\n1 2 3\n"),
       " *** ERROR *** SEGMENT NUMBER      1HAS SPECIFIED FLOW VALUE OF   2.00E+00 IN LOCATION     3 THAT IS LESS"},
      {"cross section not starting at 0",
       replaced(kTwoSegments, seg1 + "0.30 1.0 10.0 5.0\n0.20 2.0 8.0 3.0\n",
                "1 2 2 0 0.0 10.0 0.001 0.002 0.03 0.04\n0.3 1.0 10.0\n0.2 2.0 8.0\n"
                "0.5 1 2 3 4 5 6 7\n5 4 3 0 0 3 4 5\n"),
       "DOES NOT BEGIN WITH ZERO FOR FIRST VALUE --PROGRAM STOPPING"},
      {"cross section with a negative Z",
       replaced(kTwoSegments, seg1 + "0.30 1.0 10.0 5.0\n0.20 2.0 8.0 3.0\n",
                "1 2 2 0 0.0 10.0 0.001 0.002 0.03 0.04\n0.3 1.0 10.0\n0.2 2.0 8.0\n"
                "0 1 2 3 4 5 6 7\n5 4 -3 0 0 3 4 5\n"),
       "HAS A NEGATIVE Z DISTANCE FOR POINT    11"},
      {"ICALC 1 without roughness", replaced(kTwoSegments, seg1, "1 1 2 0 0.0 10.0 0.001 0.002 0.0\n"),
       "*** ERROR *** ROUGHNESS COEFFICIENT WHEN ICALC = 1 IS LESS THAN OR EQUAL TO ZERO"},
      {"segment rising downstream", replaced(kTwoSegments, "0.20 2.0 8.0 3.0", "0.20 2.0 10.0 3.0"),
       "*** ERROR ***  SLOPE IS ZERO OR NEGATIVE FOR SEGMENT No.    1   SLOPE MUST BE POSITIVE WHEN ICALC IS  1"},
      {"outflow to a segment above NSS", replaced(kTwoSegments, "1 1 2 0 0.0 10.0", "1 1 3 0 0.0 10.0"),
       "in.txt:7: the segment that stream segment 1 flows into must be at most NSS (2), got 3", 1},
      {"outflow to itself", replaced(kTwoSegments, "1 1 2 0 0.0 10.0", "1 1 1 0 0.0 10.0"),
       "in.txt:7: the segment that stream segment 1 flows into must be another segment, got 1", 1},
      {"diversion from a segment above NSS", replaced(kTwoSegments, "2 0 0 0 5.0", "2 0 0 9 0 5.0"),
       "in.txt:10: the segment that stream segment 2 diverts its water from must be at most NSS (2), got 9", 1},
      {"diversion from itself", replaced(kTwoSegments, "2 0 0 0 5.0", "2 0 0 2 0 5.0"),
       "in.txt:10: the segment that stream segment 2 diverts its water from must be another segment, got 2", 1},
      {"more segments to read than NSS", kTwoSegments + "3 1 0\n", " CANNOT SPECIFY MORE THAN NSS STREAM SEGMENTS", 2},
      {"reuse in the first period", kParameter + "-1 1 0 1\n",
       "  ***  STREAM SEGMENTS MUST BE DEFINED FOR FIRST STRESS PERIOD; CODE STOPPING ***"},
      {"parameter activated twice", kParameter + "0 1 0 2\nKPAR\nKPAR\n",
       " *** ERROR: PARAMETER \"KPAR\" HAS ALREADY BEEN ACTIVATED THIS STRESS PERIOD"},
      {"segment defined by a record and a parameter",
       kParameter + "1 1 0 1\n1 1 0 0 0.5 0.1 0.01 0.02 0.03\n0.3 1.0 10.0 5.0\n0.2 2.0 8.0 3.0\nKPAR\n",
       "     *** ERROR ***  DATA FOR SEGMENT     1 WERE DEFINED  2 TIMES (INSTEAD OF ONCE)"},
      {"undefined instance",
       replaced(kParameter, "KPAR SFR 2.0 1\n", "KPAR SFR 2.0 1 INSTANCES 1\nWET\n") + "0 1 0 1\nKPAR dry\n",
       " The SFR  file specifies undefined instance \"DRY\" for parameter KPAR"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    input(c.text);
    // Set for each case and not just where it is 1, so that the altitude case does not switch the
    // check on for those after it.
    gbl().LAYTHKVAR(1) = c.laythkvar;
    // Reading and preparing share one call because some cases stop in the first and others in the
    // second. The case with too many segments needs two periods, as its bad line belongs to the
    // second.
    const std::string text = expect_stop([&] {
      read(c.bcf);
      for (int k = 1; k <= c.periods; ++k) period(k);
    });
    // A status of 0 would let a calling process take the stop for a normal end.
    EXPECT_NE(last_stop().status, 0);
    EXPECT_TRUE(test::contains(text, c.expect)) << text;
    // A fresh listing keeps the message of one case from satisfying the next, and fresh tables
    // forget parameter names such as KPAR that several cases define again.
    open_listing(kList);
    allocate_param_tables();
  }
}

// Every number of three inputs replaced in turn by values at the edges:
// the package either reads and prepares two periods or stops through the
// stop path with a non-zero status; it never crashes or reads out of bounds
// (the checking build asserts every index).
TEST_F(SfrInput, DamagedNumbersReadOrStopCleanly) {
  const std::string reach_input = "REACHINPUT\n2 2 0 0 1.0 0.0001 0 0 1\n"
                                  "1 1 1 1 1 10.0 9.5 0.01 1.0 1.0\n1 1 2 2 1 10.0 9.0 0.01 1.0 1.0\n"
                                  "2 0 0\n1 1 2 0 1.0 0 0 0 0.03\n1.0\n1.0\n2 4 0 0 2 0 0 0 0\n"
                                  "1 2\n0.1 0.2\n1 2\n-1 0 0\n";
  const std::string texts[] = {kTwoSegments + "1 0 0\n2 0 0 0 5.0 0.0 0.0 0.0\n1.0 1.0 7.5 2.0 0.5\n"
                                             "1.0 1.0 7.0 2.0 0.3\n",
                               kParameter + "0 1 0 1\nKPAR\n-1 1 0 1\nKPAR\n", reach_input};
  // The values cover wrong signs, zero, small counts that may just exceed a limit, a number above
  // this grid, the lowest 32-bit integer, reals far too large for an integer, and a word that is
  // no number.
  const char* const values[] = {"-1", "0", "2", "3", "5", "99", "-2147483648", "1e30", "-1e30", "x"};
  int runs = 0, stops = 0;
  for (const std::string& text : texts) {
    // Positions refer to the undamaged text, which stays as it is; each run changes a copy, so the
    // offsets remain valid whatever the length of the replacement.
    std::vector<std::pair<std::size_t, std::size_t>> words;  // position, length
    for (std::size_t p = 0; p < text.size();) {
      // The cast is needed because the character functions are undefined for negative char values.
      if (std::isspace(static_cast<unsigned char>(text[p]))) {
        ++p;
        continue;
      }
      std::size_t q = p;
      while (q < text.size() && !std::isspace(static_cast<unsigned char>(text[q]))) ++q;
      // A leading minus is skipped before looking for a digit, so -1 counts as a number. Option
      // words, names and the words of the comment line do not start with a digit and are left
      // alone.
      if (text[p] != '#' && std::isdigit(static_cast<unsigned char>(text[p == 0 || text[p] != '-' ? p : p + 1])))
        words.emplace_back(p, q - p);
      p = q;
    }
    for (const auto& [pos, len] : words) {
      for (const char* v : values) {
        std::string damaged = text;
        damaged.replace(pos, len, v);
        // Each run needs a new listing and empty parameter tables, because the run before it may
        // have stopped halfway through defining a parameter.
        open_listing(kList);
        allocate_param_tables();
        input(damaged);
        ++runs;
        try {
          read();
          // Some damaged counts make the package turn itself off, which sets the unit to 0; there
          // is then nothing to prepare.
          if (unit_after_ar > 0) {
            period(1);
            period(2);
          }
          GWF2SFR7DEALLOC(1);
        } catch (const RunStop& stop) {
          EXPECT_NE(stop.status, 0) << damaged;
          ++stops;
        }
      }
    }
  }
  // These bounds guard the test itself: a word search that found too little, or damage that no
  // longer reached the package, would otherwise pass without testing anything.
  EXPECT_GT(runs, 300);
  EXPECT_GT(stops, runs / 10);
}

// A segment fed by lake 1 (LAK named): in the first outer iteration of the
// run its inflow comes from the depth of the weighted lake stage above its
// upstream streambed, and the same point of its outflow table agrees; a
// specified flow passes to the lake's specified outflow in the advance; a
// negative one is refused with a warning.
TEST_F(SfrInput, LakeFedSegmentTakesTheLakeOutflow) {
  ModelGlobal& g = gbl();
  g.SSFLAG = Array<int>::make(2);
  g.SSFLAG.fill(1);
  struct Case {
    float flow;
    double inflow;  // 0: the outflow at a lake depth of 1
    bool warn;
  };
  // Manning's equation for a wide channel at depth 1: constant / roughness * width * depth^(5/3) *
  // sqrt(slope). The slope is (60.5 - 59.5) / 100 = 0.01 with root 0.1, so the flow is 1 / 0.03 *
  // 5 * 0.1, about 16.67. The inner product is rounded to single precision before use.
  const double at_one = 0.1 * static_cast<double>(1.0f / 0.03f * 5.0f);
  // The three cases are no specified flow, a positive one that takes the place of the computed
  // outflow, and a negative one that is refused and then behaves like zero.
  for (const Case& c : {Case{0.0f, at_one, false}, Case{5.0f, 5.0, false}, Case{-3.0f, at_one, true}}) {
    SCOPED_TRACE(c.flow);
    open_listing(kList);
    allocate_param_tables();
    input("1 1 0 0 1.0 0.0001 0 0\n1 1 1 1 1 100.0\n1 0 0\n1 1 0 -1 " + std::to_string(c.flow) +
          " 0 0 0 0.03\n0.30 1.0 60.5 5.0\n0.20 1.0 59.5 5.0\n");
    read();
    // Called directly because the period() helper passes 0 as the second argument, and the outflow
    // table needs the lake package named there.
    GWF2SFR7RP(kIn, 1, 1, 1);
    Sfr& s = sfr();
    // Point 21 of the outflow table is the one at a depth of 1 above the upstream streambed: 60.5
    // + 1 = 61.5. The lake stage below is set to the same level so that the table and the routed
    // inflow can be compared with one number.
    EXPECT_NEAR(s.LKOUTSTAGE(21, 1), 61.5, 1e-9);
    EXPECT_TRUE(close(s.LKOUTFLOW(21, 1), at_one)) << s.LKOUTFLOW(21, 1);
    // The stream reads the stage of its lake from the lake data.
    Lak& lk = LAKDATA.create();
    lak_allocate_stages(lk, 1);
    // Old and new stage are equal, so any weighting between them gives 61.5 and the expected depth
    // of 1 does not depend on the weight.
    lk.LKSTAGE0(1) = 61.5;
    lk.LKSTAGE(1) = 61.5;
    // The advance comes before the formulation because it hands a specified flow over to
    // SEGLKQSPEC, and the terms are cleared so that the formulation adds to zero.
    GWF2SFR7AD(1);
    clear_terms();
    GWF2SFR7FORM(1, 1, 1, 1, 1);
    EXPECT_TRUE(close(s.SFRREACHVAL(10, 1), c.inflow)) << s.SFRREACHVAL(10, 1);
    // Only a positive flow is passed on to the lake; both zero and the refused -3 leave 0 here.
    EXPECT_EQ(s.SEGLKQSPEC(1), c.flow > 0.0f ? c.flow : 0.0f);
    EXPECT_EQ(test::contains(listing(), "*** WARNING *** NEGATIVE LAKE OUTFLOW NOT ALLOWED; SEG =      1"), c.warn);
    // the outflow leaves the network for its lake
    EXPECT_FLOAT_EQ(s.SEGQTOLAKE(1), s.SFRREACHVAL(9, 1));
    // The lake data is global, so it is reset to an empty module; otherwise the next case and
    // later tests would find the lake of this one.
    LAKDATA = GridModule<Lak>{};
    GWF2SFR7DEALLOC(1);
  }
}

// ---- whole runs ---------------------------------------------------------------------------

void stream_model(test::TestModel& m, const std::string& sfr) {
  // The grid repeats that of the in-process tests: 5 by 2 cells, top 100 and bottom 0, so the same
  // stream input fits both. The 10 entries of ibound and strt are one per cell.
  m.grid.ncol = 5;
  m.grid.nrow = 2;
  m.grid.top = 100.0;
  m.grid.bottoms = {0.0};
  m.ibound.assign(10, 1);
  m.strt.assign(10, 50.0);
  m.packages = {{"SFR", sfr}};
}

TEST(SfrRun, ReadsPreparesAndRoutesThePeriodToTheNormalEnd) {
  test::TestModel m;
  stream_model(m, kTwoSegments);
  // Runs the program as a whole, so the outcome is judged by signal, exit status and listing and
  // not by the module's arrays.
  const test::RunResult r = m.run();
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string l = m.listing();
  EXPECT_TRUE(test::contains(l, " CLASSIFICATION & COUNT OF STREAM SEGMENTS BASED ON SOURCE OF INFLOW:"));
  EXPECT_TRUE(test::contains(l, "STREAM LEAKAGE")) << l;
  for (double d : test::discrepancies(l)) EXPECT_LT(std::abs(d), 0.01);
  // The streams are the aquifer's only boundary in this steady period: what
  // they lose to it they take back elsewhere, and the water moves.
  const double in = test::budget_rate(l, "STREAM LEAKAGE", false), out = test::budget_rate(l, "STREAM LEAKAGE", true);
  // Without this lower bound a run in which no water moved would pass the balance check below with
  // 0 on both sides.
  EXPECT_GT(in, 1e-3) << l;
  EXPECT_NEAR(in, out, 1e-4 + 1e-4 * in) << l;
}

// Parameters announced but no segment defined by them: the package turns
// itself off and the run goes on to its normal end without it.
TEST(SfrRun, PackageTurnedOffLeavesARunWithoutStreams) {
  test::TestModel m;
  // The same input that turns the package off in the in-process test; here the rest of the program
  // has to cope with the unit being 0.
  stream_model(m, "1 1 2 0 1.0 0.0001 0 0\n");
  const test::RunResult r = m.run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(test::contains(m.listing(), " SFR PACKAGE BEING TURNED OFF"));
  // The network description is printed when the package reads its reaches, so its absence shows
  // that nothing was read after the switch-off.
  EXPECT_FALSE(test::contains(m.listing(), "STREAM NETWORK DESCRIPTION"));
}

TEST(SfrRun, BadSegmentRecordStopsTheRunCleanly) {
  test::TestModel m;
  // Changes the ICALC of segment 1 from 1 to 7, out of the range 0 to 4.
  stream_model(m, replaced(kTwoSegments, "1 1 2 0 0.0 10.0", "1 7 2 0 0.0 10.0"));
  const test::RunResult r = m.run();
  // Besides the message, the exit status must be the one for input errors, and the text must
  // appear both in the listing and on the screen.
  test::expect_stopped(r, m.listing(), {"ICALC of stream segment 1 must be 0 to 4, got 7"}, "",
                       {.status = kExitInputError, .seen = test::Seen::ListingAndScreen});
}

}  // namespace
}  // namespace pel
