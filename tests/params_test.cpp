// Named parameters: array parameters built from clusters with zones and
// multipliers, instances and their activation, list parameters, the
// parameter-value file, the coverage check and the input errors.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "basic/global.h"
#include "support/inproc.h"
#include "util/fformat.h"
#include "basic/multzone.h"
#include "basic/params.h"
#include "basic/pval.h"
#include "util/stop.h"
#include "util/words.h"
#include "util/units.h"

namespace pel {
namespace {

using test::contains;

// The unit numbers differ because a test may hold several of these files open at once. kList is
// also passed as -kList to keep entries off the listing, so it has to stay nonzero.
constexpr int kList = 7;
constexpr int kIn = 20;  // a package file
constexpr int kZone = 31;
constexpr int kMult = 32;
constexpr int kPval = 33;
// An index into PKGUNIT, not a unit number: a test stores kPval (33) at PKGUNIT(26), and
// SGWF2BAS7PVAL(26) then reads the file from unit 33.
constexpr int kPvalSlot = 26;
// The column and row counts differ, so an index pair swapped somewhere in the code under test
// lands on another cell and changes the expected values.
constexpr int kNcol = 4, kNrow = 3, kNlay = 2;

// Zones of the test grid (row by row):   multiplier B:
//   1 1 2 2                               1  2  3  4
//   1 1 2 2                               5  6  7  8
//   3 3 3 0                               9 10 11 12
const char* kZoneFile =
    "2\n"
    "ZN1\n"
    "INTERNAL 1 (FREE) -1\n"
    "1 1 2 2\n"
    "1 1 2 2\n"
    "3 3 3 0\n"
    "ZN2\n"
    "CONSTANT 5\n";
// A is uniform, which makes a scaled sum easy to predict, while B has another value in each cell,
// so a cell taken from the wrong place shows up.
const char* kMultFile =
    "2\n"
    "A\n"
    "CONSTANT 2.0\n"
    "B\n"
    "INTERNAL 1.0 (FREE) -1\n"
    "1 2 3 4\n"
    "5 6 7 8\n"
    "9 10 11 12\n";

// The value of array B at a 1-based column and row, column first: bval(1, 2) is 1 * 4 + 1 = 5 and
// bval(4, 3) is 2 * 4 + 4 = 12. It has to agree with B in kMultFile.
float bval(int j, int i) { return static_cast<float>((i - 1) * kNcol + j); }
// A second copy of ZN1 in kZoneFile, kept in step with it by hand. Arguments are 1-based, column
// first, while the table is stored row first, so zone1(4, 3) reads z[2][3], the one cell of zone
// 0.
int zone1(int j, int i) {
  static const int z[3][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 3, 0}};
  return z[i - 1][j - 1];
}

// The helpers are public because recharge_of_zones, a free function, calls them through a Params
// reference.
class Params : public test::InProcessTest {
 public:
  // Runs before each test, and several tests call TearDown and SetUp again by hand to begin a
  // further case with empty parameter tables and a new listing. The grid dimensions are in place
  // before read_arrays, which fills arrays of that size.
  void SetUp() override {
    InProcessTest::SetUp();
    open_listing(kList, "out.lst");
    create_modules();
    ModelGlobal& g = gbl();
    g.NCOL = kNcol;
    g.NROW = kNrow;
    g.NLAY = kNlay;
    allocate_param_tables();
  }
  // The zone and multiplier arrays of the test grid.
  void read_arrays() {
    // Has to run before a definition whose cluster names A, B, ZN1 or ZN2, since a cluster naming
    // an array that is not there stops the run.
    open_input(kZone, "test.zon", kZoneFile);
    open_input(kMult, "test.mlt", kMultFile);
    SGWF2BAS7MULTZONE(kZone, kMult);
  }
  // Closes the unit first so that a test can put a new package file on it. The calls under test
  // then read the text from its first line onward, each one taking up where the last one stopped.
  void package(const std::string& text) {
    units().close(kIn);
    open_input(kIn, "pkg.txt", text);
  }
  // RCH-style definition: no layer, instances allowed, inactive.
  int define_rch() {
    // Slot and type are results of the call. Each call consumes one whole definition with its
    // instance names and cluster lines, so calls have to follow the order of the file, and the
    // activation records come next.
    int slot = 0;
    std::string type;
    UPARARRRP(kIn, kList, slot, 0, type, 1, 0);
    EXPECT_EQ(type, "RCH");
    return slot;
  }
  // LPF-style definition: layers, no instances, always in force.
  int define_lpf(const char* expect_type) {
    // The type comes back in capitals: a definition that says "hk" still has to equal "HK" here.
    // The last argument, -1, is what PARAMACTIVE holds afterwards for such a parameter.
    int slot = 0;
    std::string type;
    UPARARRRP(kIn, kList, slot, 1, type, 0, -1);
    EXPECT_EQ(type, expect_type);
    return slot;
  }
};

// ---- array parameters ------------------------------------------------------------

TEST_F(Params, ArrayParameterFromTwoClustersValueByValue) {
  read_arrays();
  package(
      "rch_a RCH 0.5 2\n"
      "A ZN1 1 3\n"
      "NONE zn1 2 x 3\n"  // a word that is not an integer ends the zone values
      "rch_b RCH 1.0 1 INSTANCES 2\n"
      "spring\n"
      "B ALL\n"
      "fall\n"
      "NONE ZN2 5\n"
      "rch_a\n"
      "rch_b  Fall  3\n"
      "Rch_B spring\n");
  // The two calls consume the file down to the last cluster line, which leaves the three
  // activation records for the two periods below.
  const int a = define_rch();
  const int b = define_rch();
  const ParamData& p = par();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(p.NPARAMS, 2);
  // Two clusters of rch_a plus one cluster for each of the two instances of rch_b: 2 + 1 * 2 = 4.
  EXPECT_EQ(p.NCLUSTERS, 4);
  // One more than the two names given, "spring" and "fall", so this is not a plain count of the
  // names.
  EXPECT_EQ(p.NINSTNAMES, 3);
  // The clusters as stored: layer, multiplier, zone array, 4 + zone values.
  EXPECT_EQ(p.CLUSTERS(2, 1), 1);
  EXPECT_EQ(p.CLUSTERS(3, 1), 1);
  // The place of the last zone value: two values, 1 and 3, stand at places 5 and 6, so 4 + 2 = 6.
  // The second cluster lists "2 x 3", where reading ends at x, so it has one value and 4 + 1 = 5.
  EXPECT_EQ(p.CLUSTERS(4, 1), 6);
  EXPECT_EQ(p.CLUSTERS(5, 1), 1);
  EXPECT_EQ(p.CLUSTERS(6, 1), 3);
  // The word NONE is stored as multiplier 0, which leaves the parameter value unscaled.
  EXPECT_EQ(p.CLUSTERS(2, 2), 0);
  EXPECT_EQ(p.CLUSTERS(4, 2), 5);
  // The word ALL is stored as zone array 0, which takes in the whole layer without looking at
  // zones.
  EXPECT_EQ(p.CLUSTERS(3, 3), 0);
  // For rch_b, places 1 and 2 hold its first and last cluster, 3 its number of instances and 4
  // where its first instance name stands. Clusters 1 and 2 belong to rch_a, so this range starts
  // at 3.
  EXPECT_EQ(p.PARAMLOC(1, b), 3);
  EXPECT_EQ(p.PARAMLOC(2, b), 4);
  EXPECT_EQ(p.PARAMLOC(3, b), 2);
  // One past the first name is the second instance. Names are kept in the spelling of the
  // definition, padded with blanks to 10 characters.
  EXPECT_EQ(p.INSTNAME(p.PARAMLOC(4, b) + 1), "fall      ");

  // Period 1: rch_a plus instance "fall" of rch_b (1.0 on zone 5 of ZN2:
  // every cell); the record sets print code 3.
  std::vector<float> rech(kNcol * kNrow, -9.0f);
  // The array above starts at -9, so a cell that was added to without first being cleared would
  // miss its expected value.
  int printcode = 0;
  // Opens a stress period. Without it the use of rch_b in the second period would stop the run as
  // a parameter already activated.
  UPARDEACTIVATE("RCH");
  // The 2 is the number of activation records to read, "rch_a" and "rch_b  Fall  3"; the record
  // for "spring" stays in the file for the next call.
  UPARARRSUB2(rech, kNcol, kNrow, 0, 2, kIn, kList, "RCH", "                RECHARGE", "RCH", printcode);
  EXPECT_EQ(printcode, 3);
  for (int i = 1; i <= kNrow; ++i)
    for (int j = 1; j <= kNcol; ++j) {
      const int z = zone1(j, i);
      // Zones 1 and 3 get 0.5 times A, that is 1.0; zone 2 has no multiplier and gets 0.5; zone 0
      // is in neither cluster. With 1.0 from rch_b the totals are 2.0, 1.5 and 1.0.
      const float from_a = (z == 1 || z == 3) ? 0.5f * 2.0f : (z == 2 ? 0.5f : 0.0f);
      EXPECT_FLOAT_EQ(rech[(i - 1) * kNcol + j - 1], from_a + 1.0f) << "period 1, column " << j << ", row " << i;
    }
  // A parameter without instances is marked 1 when active, one with instances by the number of the
  // instance in use: "fall" is the second, hence 2.
  EXPECT_EQ(p.PARAMACTIVE(a), 1);
  EXPECT_EQ(p.PARAMACTIVE(b), 2);

  // Period 2: only instance "spring" of rch_b: 1.0 times B everywhere; the
  // array is cleared by its first parameter.
  UPARDEACTIVATE("RCH");
  EXPECT_EQ(p.PARAMACTIVE(a), 0);
  // The array still holds the sums of the first period, so a result equal to B alone shows that
  // they were dropped.
  UPARARRSUB2(rech, kNcol, kNrow, 0, 1, kIn, kList, "RCH", "                RECHARGE", "RCH", printcode);
  for (int i = 1; i <= kNrow; ++i)
    for (int j = 1; j <= kNcol; ++j)
      EXPECT_FLOAT_EQ(rech[(i - 1) * kNcol + j - 1], bval(j, i)) << "period 2, column " << j << ", row " << i;
  EXPECT_EQ(printcode, 3);  // no print code on the record: unchanged

  const std::string lst = listing();
  EXPECT_TRUE(contains(lst, " \n PARAMETER NAME:rch_a        TYPE:RCH    CLUSTERS:   2\n"
                            " Parameter value from package file is:   0.50000    \n"))
      << lst;
  EXPECT_TRUE(contains(lst, "                MULTIPLIER ARRAY: A             ZONE ARRAY: ZN1       \n"
                            "                ZONE VALUES:    1    3\n"))
      << lst;
  EXPECT_TRUE(contains(lst, "   NUMBER OF INSTANCES:    2\n"));
  EXPECT_TRUE(contains(lst, "\n   INSTANCE:  spring    \n"));
  // Instance names match whatever their case. The listing repeats the activation record's "Fall",
  // while the table keeps the "fall" of the definition.
  EXPECT_TRUE(contains(lst, " Parameter:  rch_b\n   Instance:  Fall\n")) << lst;
}

TEST_F(Params, PrintCodeWordsOfActivationRecords) {
  read_arrays();
  struct Case {
    // What follows the parameter name on its activation record. With the print code at 7
    // beforehand, nothing and a lone E leave it as it is, an integer replaces it, and another word
    // such as x sets it to 0.
    const char* tail;
    int expect;
  } cases[] = {{"", 7}, {" E", 7}, {" 3", 3}, {" x", 0}, {" -1", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    // Each case defines a parameter named r, which would be a duplicate name if the tables of the
    // case before were kept. The zone and multiplier arrays are read again for the new tables.
    TearDown();
    SetUp();
    read_arrays();
    package(std::string("r RCH 1.0 1\nNONE ALL\nr") + c.tail + "\n");
    define_rch();
    std::vector<float> rech(kNcol * kNrow);
    int printcode = 7;
    UPARARRSUB2(rech, kNcol, kNrow, 0, 1, kIn, kList, "RCH", "                RECHARGE", "RCH", printcode);
    EXPECT_EQ(printcode, c.expect);
  }
}

// The recharge array of one RCH parameter of value 1.5 whose one cluster
// (no multiplier, zone array ZN1) lists `zones`.
std::vector<float> recharge_of_zones(Params& t, const std::string& zones) {
  // Reads the arrays and defines r, so it can be called once per SetUp; a second call would define
  // r twice. The last line of the package text is the activation record, the bare name.
  t.read_arrays();
  t.package("r RCH 1.5 1\nNONE ZN1 " + zones + "\nr\n");
  t.define_rch();
  std::vector<float> rech(kNcol * kNrow);
  int printcode = -1;
  UPARARRSUB2(rech, kNcol, kNrow, 0, 1, kIn, kList, "RCH", "                RECHARGE", "RCH", printcode);
  return rech;
}

// The zone values of a cluster are a list and not a set: with "2 2" a cell of zone 2 gets 1.5 +
// 1.5 = 3.0.
TEST_F(Params, RepeatedZoneValueAddsTwice) {
  const std::vector<float> rech = recharge_of_zones(*this, "2 2");
  for (int i = 1; i <= kNrow; ++i)
    for (int j = 1; j <= kNcol; ++j)
      EXPECT_FLOAT_EQ(rech[(i - 1) * kNcol + j - 1], zone1(j, i) == 2 ? 3.0f : 0.0f);
}

TEST_F(Params, EveryZoneValueOfAClusterIsTaken) {
  // Twelve zone values: zone 3 ten times, then zones 2 and 1, the eleventh
  // and twelfth; the values stand ten to a line in the echo.
  const std::vector<float> rech = recharge_of_zones(*this, "3 3 3 3 3 3 3 3 3 3 2 1");
  for (int i = 1; i <= kNrow; ++i)
    for (int j = 1; j <= kNcol; ++j) {
      const int z = zone1(j, i);
      // Zone 3 is listed ten times, 10 * 1.5 = 15; zones 2 and 1 once each, 1.5. Were the values
      // past the tenth dropped, zones 1 and 2 would be left at 0.
      const float want = z == 3 ? 15.0f : (z == 2 || z == 1 ? 1.5f : 0.0f);
      EXPECT_FLOAT_EQ(rech[(i - 1) * kNcol + j - 1], want) << "column " << j << ", row " << i << ", zone " << z;
    }
  const std::string lst = listing();
  // The eleventh and twelfth values go to a second line, indented to stand under the first ten.
  EXPECT_TRUE(contains(lst, "                ZONE VALUES:    3    3    3    3    3    3    3    3    3    3\n"
                            "                                2    1\n"))
      << lst;
}

TEST_F(Params, ZeroRecordsKeepThePreviousArray) {
  read_arrays();
  std::vector<float> rech(kNcol * kNrow, 4.5f);
  int printcode = 0;
  package("");
  // With a count of 0 no activation record is read, and the clearing that comes with the first
  // parameter does not take place, so 4.5 stays in each cell. The uniform array is then listed as
  // a single value.
  UPARARRSUB2(rech, kNcol, kNrow, 0, 0, kIn, kList, "RCH", "                RECHARGE", "RCH", printcode);
  for (float v : rech) EXPECT_EQ(v, 4.5f);
  EXPECT_TRUE(contains(listing(), "                 RECHARGE =   4.50000    \n")) << listing();
}

TEST_F(Params, LayerArraysAndCoverageCheck) {
  read_arrays();
  package(
      "PARAMETER 2\n"
      "the package's first line after the parameter line\n"
      "hk_1 HK 3.0 2 INSTANCES 3\n"  // INSTANCES is ignored where instances are not allowed
      "1 B ZN1 1 2\n"
      "2 NONE ALL\n"
      "hk_2 hk 0.25 1\n"
      "1 A ZN1 3\n");
  std::string line;
  // Counting starts from a line already read. UPARARRCOUNT takes the 2 from "PARAMETER 2" and
  // moves on to the following line, which leaves the unit at the definition of hk_1.
  paramio::read_line(kIn, kList, line);
  int np = 0;
  UPARARRCOUNT(kIn, kList, line, np);
  ASSERT_EQ(np, 2);
  const int h1 = define_lpf("HK");
  define_lpf("HK");
  // These parameters need no activation record: -1 marks them as in force from their definition
  // on, whatever the stress period.
  EXPECT_EQ(par().PARAMACTIVE(h1), -1);
  // No instances are stored, although the definition line says INSTANCES 3.
  EXPECT_EQ(par().PARAMLOC(3, h1), 0);

  std::vector<float> hk(kNcol * kNrow, -1.0f);
  // Builds layer 1 from each HK parameter in force, using just the clusters of that layer. The
  // cluster of hk_1 for layer 2 must leave no trace here.
  UPARARRLAYER(hk, kNcol, kNrow, 1, "HK", kList, "   HYD. COND. ALONG ROWS", -1);
  for (int i = 1; i <= kNrow; ++i)
    for (int j = 1; j <= kNcol; ++j) {
      const int z = zone1(j, i);
      // For example, column 3 of row 2 is in zone 2 with B = 7, so it gets 3.0 * 7 = 21. Zone 3
      // gets 0.25 * 2 = 0.5 from hk_2, and the cell of zone 0 stays 0.
      const float expect = z == 1 || z == 2 ? 3.0f * bval(j, i) : (z == 3 ? 0.25f * 2.0f : 0.0f);
      EXPECT_FLOAT_EQ(hk[(i - 1) * kNcol + j - 1], expect) << "column " << j << ", row " << i;
    }
  // The same array is used again, so 3.0 in each cell also shows that the values of layer 1 were
  // cleared.
  UPARARRLAYER(hk, kNcol, kNrow, 2, "HK", kList, "   HYD. COND. ALONG ROWS", -1);
  for (float v : hk) EXPECT_FLOAT_EQ(v, 3.0f);
  const std::string lst = listing();
  EXPECT_TRUE(contains(lst, "    2 Named Parameters     \n"));
  EXPECT_TRUE(contains(lst, "                LAYER:   1    MULTIPLIER ARRAY: B             ZONE ARRAY: ZN1       \n"));
  EXPECT_TRUE(contains(lst, "    HYD. COND. ALONG ROWS is defined by the following parameters:\n hk_1      \n hk_2      \n"))
      << lst;

  // Layer 2 is covered everywhere (ALL); layer 1 misses cell (4,3) only.
  Array<int> ibound = Array<int>::make(kNcol, kNrow, kNlay);
  ibound.fill(1);
  std::vector<float> work(kNcol * kNrow);
  // Returns when each active cell of the layer is covered by a cluster. Here the ALL cluster of
  // hk_1 covers layer 2.
  UPARARRCK(work, ibound, kList, 2, kNcol, kNlay, kNrow, "HK");
  // No cluster covers column 4 of row 3 in layer 1, as its zone is 0. Once the cell is inactive
  // the gap does not matter and the check passes.
  ibound(4, 3, 1) = 0;
  UPARARRCK(work, ibound, kList, 1, kNcol, kNlay, kNrow, "HK");
  ibound(4, 3, 1) = -1;  // specified-head cells count as active
  const std::string after = expect_stop([&] { UPARARRCK(work, ibound, kList, 1, kNcol, kNlay, kNrow, "HK"); });
  EXPECT_TRUE(contains(after, " ROW:     3, COLUMN:     4 IN LAYER   1 NOT DEFINED FOR PARAMETER TYPE HK\n"
                              "\n PARAMETER DEFINITIONS INCOMPLETE -- STOP EXECUTION (UPARARRCK)\n"))
      << after;
  // Column 3 of the same row is in zone 3, which hk_2 covers, so it must not be named beside the
  // real gap.
  EXPECT_FALSE(contains(after, "COLUMN:     3 IN LAYER   1"));
}

TEST_F(Params, ParameterLineCounts) {
  struct Case {
    const char* file;
    int count;
    const char* listing;
  } cases[] = {{"PARAMETER 0\nnext\n", 0, " No named parameters\n"},
               {"parameter 3\nnext\n", 3, "    3 Named Parameters     \n"},
               {"1 2 3\n", 0, " No named parameters\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TearDown();
    SetUp();
    package(c.file);
    std::string line;
    paramio::read_line(kIn, kList, line);
    // A value no case expects, so that a count left unset would show. The third file has no
    // PARAMETER line at all and still has to yield 0.
    int n = -5;
    UPARARRCOUNT(kIn, kList, line, n);
    EXPECT_EQ(n, c.count);
    EXPECT_TRUE(contains(listing(), c.listing)) << listing();
  }
  // List packages: PARAMETER 0 0 still writes the count line.
  TearDown();
  SetUp();
  package("PARAMETER 0 0\nnext line\n");
  std::string line;
  paramio::read_line(kIn, kList, line);
  int np = -1, mxl = -1;
  // The list form takes two numbers, the parameters and the rows set aside for their entries.
  UPARLSTCOUNT(kIn, kList, line, np, mxl);
  EXPECT_EQ(np, 0);
  EXPECT_EQ(mxl, 0);
  // The parameter line is used up and the one after it is handed back in the same string. Only the
  // first 9 characters are compared, whatever may follow them.
  EXPECT_EQ(line.substr(0, 9), "next line");
  EXPECT_TRUE(contains(listing(), "          0 Named Parameters              0 List entries\n"));
}

// ---- list parameters --------------------------------------------------------------

TEST_F(Params, ListParameterInstancesActivatedInTwoPeriods) {
  // A well-style package: 3 active rows, then 4 rows for parameters; each
  // row holds layer, row, column, rate and one auxiliary value.
  constexpr int ldim = 5, mxactive = 3;
  package(
      "PARAMETER 1 4\n"
      "3 40\n"
      "Q_1 Q -2.0 2 INSTANCES 2\n"
      "jan\n"
      "FEB\n"
      "q_1 feb\n"
      "Q_1 JAN\n"
      "Q_1 JAN\n");
  std::string line;
  paramio::read_line(kIn, kList, line);
  int np = 0, mxl = 0;
  // Takes 1 parameter and 4 rows from "PARAMETER 1 4" and moves on to "3 40", so the next read
  // starts at the definition of Q_1.
  UPARLSTCOUNT(kIn, kList, line, np, mxl);
  ASSERT_EQ(np, 1);
  ASSERT_EQ(mxl, 4);
  const int maxrows = mxactive + mxl;
  Array<float> rlist = Array<float>::make(ldim, maxrows);
  // Rows 1 to 3 are for the active entries and rows 4 to 7 for those of parameters, so the first
  // free parameter row is 4.
  int nextrow = mxactive + 1, slot = 0, ninst = 0;
  // Sets rows aside without filling them: 2 entries for each of 2 instances take rows 4 to 7, and
  // the next free row becomes 8.
  UPARLSTRP(nextrow, maxrows, kIn, kList, slot, "WEL", "Q", ninst);
  ASSERT_EQ(ninst, 2);
  EXPECT_EQ(nextrow, 8);
  EXPECT_EQ(par().PARAMLOC(1, slot), 4);
  EXPECT_EQ(par().PARAMLOC(2, slot), 7);
  // The package reads each instance's entries behind its name.
  for (int k = 1; k <= ninst; ++k) {
    // Reads just the name line of instance k. It has to be called once per instance and in order,
    // before the entries of that instance; here those are filled in by hand.
    UINSRP(k, kIn, kList, slot);
    for (int e = 1; e <= 2; ++e) {
      // Instance 1 (jan) takes rows 4 and 5 and instance 2 (FEB) rows 6 and 7. Their rates, 10 * k
      // + e, are 11, 12, 21 and 22, so a value tells which row it came from.
      const int r = 4 + (k - 1) * 2 + e - 1;
      const float vals[ldim] = {1.0f, static_cast<float>(k), static_cast<float>(e), 10.0f * k + e, 0.5f};
      for (int f = 1; f <= ldim; ++f) rlist(f, r) = vals[f - 1];
    }
  }

  // Period 1: one ordinary entry, then instance FEB behind it.
  int nactive = 1;
  UPARDEACTIVATE("Q");
  // Copies the two rows of FEB behind the one entry already counted, to rows 2 and 3, and
  // multiplies the rate in the copy by -2: 21 becomes -42 and 22 becomes -44. That fills the 3
  // active rows exactly.
  UPARLSTSUB(kIn, "WEL", kList, "Q", rlist, ldim, maxrows, ldim, mxactive, nactive, 4, 4, " WELL", {"IFACE"}, 1);
  ASSERT_EQ(nactive, 3);
  for (int e = 1; e <= 2; ++e) {
    EXPECT_FLOAT_EQ(rlist(2, 1 + e), 2.0f);
    EXPECT_FLOAT_EQ(rlist(3, 1 + e), static_cast<float>(e));
    EXPECT_FLOAT_EQ(rlist(4, 1 + e), -2.0f * (20.0f + e));
    EXPECT_FLOAT_EQ(rlist(5, 1 + e), 0.5f);  // auxiliary values are not scaled
  }
  // Period 2: instance JAN; the parameter's own rows were not changed.
  nactive = 0;
  UPARDEACTIVATE("Q");
  // The count was set back to 0, so the rows of jan go to rows 1 and 2, over the entries of the
  // first period, with rates -22 and -24.
  UPARLSTSUB(kIn, "WEL", -kList, "Q", rlist, ldim, maxrows, ldim, mxactive, nactive, 4, 4, " WELL", {"IFACE"}, 1);
  ASSERT_EQ(nactive, 2);
  for (int e = 1; e <= 2; ++e) {
    EXPECT_FLOAT_EQ(rlist(2, e), 1.0f);
    EXPECT_FLOAT_EQ(rlist(4, e), -2.0f * (10.0f + e));
    // Rows 6 and 7, the source of the FEB entries, still hold 21 and 22. Scaling them in place
    // would multiply them again at each later use.
    EXPECT_FLOAT_EQ(rlist(4, 5 + e), 20.0f + e);
  }
  const std::string before = listing();
  EXPECT_TRUE(contains(before, " \n PARAMETER NAME:Q_1          TYPE:Q   \n")) << before;
  EXPECT_TRUE(contains(before, "   NUMBER OF ENTRIES:      2\n   NUMBER OF INSTANCES:    2\n"));
  // The line of the first FEB entry: number 2 in the active list, then layer 1, row 2, column 1,
  // the scaled rate and the auxiliary value.
  EXPECT_TRUE(contains(before, fstr("1X,I6,I7,I7,I7,14G16.4", 2, 1, 2, 1, -42.0f, 0.5f))) << before;
  // With the negated listing unit the JAN entries are not listed.
  EXPECT_FALSE(contains(before, fstr("1X,I6,I7,I7,I7,14G16.4", 1, 1, 1, 1, -22.0f, 0.5f)));

  // The same parameter twice in one period.
  const std::string lst = expect_stop([&] {
    // Reads the last record, "Q_1 JAN", with no UPARDEACTIVATE before it, so the parameter still
    // counts as active from the second period.
    UPARLSTSUB(kIn, "WEL", kList, "Q", rlist, ldim, maxrows, ldim, mxactive, nactive, 4, 4, " WELL", {"IFACE"}, 1);
  });
  EXPECT_TRUE(contains(lst, "\n *** ERROR: PARAMETER \"Q_1\" HAS ALREADY BEEN ACTIVATED THIS STRESS PERIOD\n"
                            " -- STOP EXECUTION (UPARLSTSUB)\n"))
      << lst;
}

TEST_F(Params, ListParameterLocatedForTheStreamPackage) {
  package("str_1 STR 1.5 3\nstr_1\n");
  int nextrow = 11, slot = 0, ninst = -1;
  // Three entries from row 11 on take rows 11 to 13. The instance count starts at -1 to show that
  // it is set to 0 for a parameter without instances.
  UPARLSTRP(nextrow, 20, kIn, kList, slot, "STR", "STR", ninst);
  EXPECT_EQ(ninst, 0);
  int first = 0, last = 0;
  float value = 0;
  // Copies no entries: it reads the activation record, marks the parameter active and gives back
  // its first and last row and its value, leaving the scaling to the caller.
  UPARLSTLOC(kIn, "STR", kList, "STR", first, last, value);
  EXPECT_EQ(first, 11);
  EXPECT_EQ(last, 13);
  EXPECT_FLOAT_EQ(value, 1.5f);
  EXPECT_EQ(par().PARAMACTIVE(slot), 1);
}

TEST_F(Params, ActiveEntriesBeyondTheCapacityStop) {
  package("d1 DRN 1.0 2\nd1\n");
  Array<float> rlist = Array<float>::make(5, 6);
  int nextrow = 3, slot = 0, ninst = 0;
  UPARLSTRP(nextrow, 6, kIn, kList, slot, "DRN", "DRN", ninst);
  int nactive = 1;
  const std::string lst = expect_stop([&] {
    // One entry is active and d1 adds two, 1 + 2 = 3, more than the 2 active rows. The array
    // itself has 6 rows, so the limit that counts is the active one and not the array's size.
    UPARLSTSUB(kIn, "DRN", kList, "DRN", rlist, 5, 6, 5, 2, nactive, 4, 5, " DRAIN", {}, 0);
  });
  EXPECT_TRUE(contains(lst, " \n THE NUMBER OF ACTIVE LIST ENTRIES (     3)\n IS GREATER THAN THE MAXIMUM ALLOWED (     2)\n"))
      << lst;
}

// ---- parameter-value file -------------------------------------------------------------

TEST_F(Params, ParameterValueFileReplacesTheDefinitionValue) {
  read_arrays();
  // The records are free in form: words after the count or a value are ignored, quotes allow a
  // blank in a name, a comma may separate, and a value may stand on the line after its name.
  open_input(kPval, "test.pval",
             "# parameter values\n"
             "3  records\n"
             "HK_1 7.5\n"
             "'rch a' ,\n"
             "   1.25  further words\n"
             "same, 2.0\n");
  gbl().PKGUNIT(kPvalSlot) = kPval;
  // Has to come before the package definitions. It puts the names and values in slots 1 to 3,
  // where a later definition of the same name finds them, and closes the unit.
  SGWF2BAS7PVAL(kPvalSlot);
  ParamData& p = par();
  EXPECT_EQ(p.NPVAL, 3);
  EXPECT_EQ(p.NPARAMS, 3);
  EXPECT_EQ(p.PARAMNAME(2), "rch a     ");
  EXPECT_FLOAT_EQ(p.PARAMVALUE(2), 1.25f);
  EXPECT_FALSE(units().is_open(kPval));

  package(
      "hk_1 HK 3.0 1\n"
      "1 NONE ALL\n"
      "same HK 2.0 1\n"
      "2 NONE ALL\n"
      "new HK 1.0 1\n"
      "1 NONE ALL\n");
  EXPECT_EQ(define_lpf("HK"), 1);  // takes the file's slot, keeps its spelling and value
  EXPECT_EQ(p.PARAMNAME(1), "HK_1      ");
  EXPECT_FLOAT_EQ(p.PARAMVALUE(1), 7.5f);
  // "same" was the third record of the file and so has slot 3. The next one, "new", is not in the
  // file and gets a fresh slot, 4.
  EXPECT_EQ(define_lpf("HK"), 3);
  EXPECT_EQ(define_lpf("HK"), 4);
  EXPECT_EQ(p.NPARAMS, 4);

  std::vector<float> hk(kNcol * kNrow);
  // Layer 1 gets clusters from hk_1 and new; the cluster of same lies in layer 2 and adds nothing
  // here.
  UPARARRLAYER(hk, kNcol, kNrow, 1, "HK", kList, "   HYD. COND. ALONG ROWS", -1);
  for (float v : hk) EXPECT_FLOAT_EQ(v, 8.5f);  // 7.5 from the file + 1.0

  const std::string lst = listing();
  EXPECT_TRUE(contains(lst, " PARAMETER VALUE INPUT FILE,  INPUT READ FROM UNIT   33\n"));
  EXPECT_TRUE(contains(lst, " NUMBER OF PARAMETER VALUES TO BE READ FROM PARAMETER VALUE FILE:    3\n"));
  EXPECT_TRUE(contains(lst, " INFORMATION ON PARAMETERS LISTED IN PARAMETER FILE\n"
                            "               VALUE IN\n"
                            "    NAME     PARAMETER FILE\n"
                            " ----------  --------------\n"
                            " HK_1          7.5000    \n"
                            " rch a         1.2500    \n"))
      << lst;
  EXPECT_TRUE(contains(lst, " " + std::string(77, '-') + "\n FOR THE PARAMETERS LISTED IN THE TABLE ABOVE,"));
  // The listing gives the package's 3.0 as well as the 7.5 that replaces it, so a reader can see
  // which value was used.
  EXPECT_TRUE(contains(lst, " PARAMETER NAME:HK_1         TYPE:HK     CLUSTERS:   1\n"
                            " Parameter value from package file is:    3.0000    \n"
                            " This value has been changed to:          7.5000    , as read from\n"
                            " the Parameter Value file\n"))
      << lst;
  // Equal values: no changed-value line.
  EXPECT_TRUE(contains(lst, " PARAMETER NAME:same         TYPE:HK     CLUSTERS:   1\n"
                            " Parameter value from package file is:    2.0000    \n"
                            "                LAYER:"))
      << lst;

  // "rch a" was never defined: the check stops after naming it.
  const std::string after = expect_stop([] { SGWF2BAS7PVALCK(); });
  EXPECT_TRUE(contains(after, " \n PARAMETER \"rch a     \" IN PARAMETER INPUT FILE HAS NOT BEEN DEFINED\n"
                              " -- STOP EXECUTION\n"))
      << after;
  EXPECT_FALSE(contains(after, "\"HK_1      \" IN PARAMETER INPUT FILE HAS NOT"));
}

TEST_F(Params, ParameterValueCheckPassesWhenEveryNameIsDefined) {
  read_arrays();
  open_input(kPval, "test.pval", "1\n'rch a' 4.0\n");
  gbl().PKGUNIT(kPvalSlot) = kPval;
  // The definition below spells the name 'RCH A' and still meets the file's 'rch a', so it takes
  // slot 1 and leaves no name undefined.
  SGWF2BAS7PVAL(kPvalSlot);
  package("'RCH A' RCH 1.0 1\nNONE ALL\n");
  EXPECT_EQ(define_rch(), 1);
  SGWF2BAS7PVALCK();
  // Without a file there is nothing to check.
  TearDown();
  SetUp();
  // After the new SetUp no unit has been stored in the slot, so nothing is read and both calls
  // return.
  SGWF2BAS7PVAL(kPvalSlot);
  EXPECT_EQ(par().NPVAL, 0);
  SGWF2BAS7PVALCK();
}

TEST_F(Params, ParameterValueFileErrors) {
  struct Case {
    const char* what;
    const char* file;
    std::vector<std::string> messages;
  } cases[] = {
      {"no records", "0\n", {" NPVAL IN PARAMETER INPUT FILE MUST BE > 0 -- STOP EXECUTION\n", "test.pval:1\n"}},
      {"a negative count", "-2\n", {" NPVAL IN PARAMETER INPUT FILE MUST BE > 0 -- STOP EXECUTION\n"}},
      {"too many records", "2001\n", {"test.pval:1: a parameter value file may list at most 2000 parameter values, got 2001\n"}},
      {"a value that is no number", "1\nkx abc\n",
       {" \n ERROR ENCOUNTERED IN READING PARAMETER INPUT FILE\n -- STOP EXECUTION\n", "test.pval:2\n"}},
      {"a blank name", "1\n'' 2.0\n", {" ERROR ENCOUNTERED IN READING PARAMETER INPUT FILE\n"}},
      {"the same name twice",
       "3\nKx 1.0\nKY 2.0\nKX 3.0\n",
       {" PARAMETER \"KX        \" IS LISTED MORE THAN ONCE IN PARAMETER FILE\n -- STOP EXECUTION\n", "test.pval:4\n",
        " THE PARAMETER INPUT FILE.\n\n ERROR FOUND IN PARAMETER INPUT FILE.  SEARCH ABOVE\n FOR \"STOP EXECUTION\"\n"}},
      {"end of file in a record", "2\nkx 1.0\nky\n", {"test.pval:3: another record of the parameter value file expected, got end of file"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    open_input(kPval, "test.pval", c.file);
    gbl().PKGUNIT(kPvalSlot) = kPval;
    // The stop comes while the file itself is read, so these cases need no package file. Where a
    // message ends in "test.pval:" and a number, that is the line at which reading stopped.
    const std::string lst = expect_stop([] { SGWF2BAS7PVAL(kPvalSlot); });
    for (const auto& m : c.messages) EXPECT_TRUE(contains(lst, m)) << m << "\n---\n" << lst;
  }
}

TEST_F(Params, ParameterValueRecordsContinueAcrossLines) {
  // The first record runs over a blank line to find its value. The last uses a repeat count, as
  // Fortran list input allows: 1*7.0 is one value of 7.0.
  open_input(kPval, "test.pval", "3\nk1\n\n  5.0 ignored\n\"k 2\"  6.0\nk3 1*7.0\n");
  gbl().PKGUNIT(kPvalSlot) = kPval;
  SGWF2BAS7PVAL(kPvalSlot);
  EXPECT_EQ(par().PARAMNAME(1), "k1        ");
  EXPECT_FLOAT_EQ(par().PARAMVALUE(1), 5.0f);
  EXPECT_EQ(par().PARAMNAME(2), "k 2       ");
  EXPECT_FLOAT_EQ(par().PARAMVALUE(2), 6.0f);
  EXPECT_FLOAT_EQ(par().PARAMVALUE(3), 7.0f);
}

TEST_F(Params, ParameterValueNameListedThreeTimesIsReportedOncePerEarlierName) {
  // KX repeats kx, which gives one message. Kx repeats both kx and KX, which gives two, and ky
  // matches nothing.
  open_input(kPval, "test.pval", "4\nkx 1.0\nky 2.0\nKX 3.0\nKx 4.0\n");
  gbl().PKGUNIT(kPvalSlot) = kPval;
  const std::string lst = expect_stop([] { SGWF2BAS7PVAL(kPvalSlot); });
  auto count = [&](const std::string& what) {
    int n = 0;
    for (std::size_t at = lst.find(what); at != std::string::npos; at = lst.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(" PARAMETER \"KX        \" IS LISTED MORE THAN ONCE IN PARAMETER FILE\n"), 1) << lst;
  EXPECT_EQ(count(" PARAMETER \"Kx        \" IS LISTED MORE THAN ONCE IN PARAMETER FILE\n"), 2) << lst;
  // Every record is listed before the run stops after the closing note.
  EXPECT_LT(lst.find(" Kx            4.0000    \n"), lst.find(" FOR THE PARAMETERS LISTED IN THE TABLE ABOVE,")) << lst;
  EXPECT_TRUE(contains(lst, " THE PARAMETER INPUT FILE.\n\n ERROR FOUND IN PARAMETER INPUT FILE.")) << lst;
}

// ---- definition and activation errors -------------------------------------------------

struct ErrorCase {
  // One input text and the calls that have to stop on it. Each of the messages must appear in the
  // text that expect_stop returns.
  const char* what;
  std::string file;
  std::function<void()> run;
  std::vector<std::string> messages;
};

TEST_F(Params, DefinitionAndActivationErrorsStop) {
  // The loop has no exit of its own: it reads definition after definition until one stops the run,
  // so a case may put its error in a later definition.
  auto rch = [] {
    int slot = 0;
    std::string type;
    for (;;) UPARARRRP(kIn, kList, slot, 0, type, 1, 0);
  };
  // The next free row is carried from one definition to the next, so the capacity applies to their
  // sum. The case for too many instance names passes 1000000 to keep this limit out of the way:
  // 50000 names fit, and q2 asks for number 50001.
  auto lst_def = [](int capacity) {
    return [capacity] {
      int nextrow = 1, slot = 0, ninst = 0;
      for (;;) UPARLSTRP(nextrow, capacity, kIn, kList, slot, "WEL", "Q", ninst);
    };
  };
  // The definition has to succeed, as the error lies in the records after it. Two records are
  // asked for so that the second can be the faulty one, as in "r" followed by "R".
  auto activate = [] {
    std::vector<float> a(kNcol * kNrow);
    int printcode = 0;
    int slot = 0;
    std::string type;
    UPARARRRP(kIn, kList, slot, 0, type, 1, 0);
    UPARARRSUB2(a, kNcol, kNrow, 0, 2, kIn, kList, "RCH", "                RECHARGE", "RCH", printcode);
  };
  // A number too wide for its field is listed as asterisks, as Fortran does. That is why the case
  // of 65536 * 65536 = 4294967296 clusters expects "*****" where the case of 20001 shows its
  // digits.
  std::vector<ErrorCase> cases = {
      {"a name defined twice", "hk_1 RCH 1.0 1\nNONE ALL\nHK_1 RCH 2.0 1\nNONE ALL\n", rch,
       {" Duplicate parameter name: HK_1\n"}},
      {"names equal in their first 10 characters", "abcdefghij_1 RCH 1.0 1\nNONE ALL\nABCDEFGHIJ_2 RCH 1.0 1\n", rch,
       {" Duplicate parameter name: ABCDEFGHIJ\n"}},
      {"no clusters", "r RCH 1.0 0\n", rch,
       {" ERROR:  DEFINITION FOR PARAMETER \"r\" INCLUDES NO CLUSTERS\n   -- STOP EXECUTION (UPARARRRP)\n"}},
      {"instances less than 1", "r RCH 1.0 1 INSTANCES 0\n", rch,
       {"\n *** ERROR: NUMINST SPECIFIED LESS THAN 1 FOR PARAMETER \"r\"\n"
        "            OF TYPE \"RCH\" -- STOP EXECUTION (UPARARRRP)\n"}},
      {"more clusters than the limit", "r RCH 1.0 20001\n", rch,
       {"20001 CLUSTERS WERE SPECIFIED, BUT THERE IS SPACE FOR ONLY20000\n"}},
      // 65536 x 65536 wraps to 0 in 32 bits.
      {"a cluster count that wraps in 32 bits", "r RCH 1.0 65536 INSTANCES 65536\n", rch,
       {"***** CLUSTERS WERE SPECIFIED, BUT THERE IS SPACE FOR ONLY20000\n"}},
      {"an undefined multiplier array", "r RCH 1.0 1\nMX ALL\n", rch, {" Multiplier array has not been defined\n"}},
      {"an undefined zone array", "r RCH 1.0 1\nNONE ZX 1\n", rch, {" Zone array has not been defined\n"}},
      {"a zone array without zone values", "r RCH 1.0 1\nNONE ZN1 0 4\n", rch,
       {" There were no zone values specified in the cluster\n At least one zone must be specified\n"}},
      {"duplicate instance names", "r RCH 1.0 1 INSTANCES 2\nSpring\nNONE ALL\nSPRING\nNONE ALL\n", rch,
       {"\n *** ERROR: \"Spring\" IS A DUPLICATE INSTANCE NAME FOR THIS PARAMETER\n -- STOP EXECUTION (UINSRP)\n"}},
      {"end of file inside a definition", "r RCH 1.0 2\nNONE ALL\n", rch, {"pkg.txt:2: another line of the parameter input expected, got end of file"}},
      {"a blank parameter name", "'' RCH 1.0 1\nNONE ALL\n", rch, {"Blank parameter name"}},
      {"list entries beyond the capacity", "q Q 1.0 3 INSTANCES 2\n", lst_def(5),
       {" EXCEEDED THE MAXIMUM NUMBER OF LIST ENTRIES:\n     6 list entries have been specified\n"
        " The maximum number of list entries is    5\n"}},
      {"a list row count that wraps in 32 bits", "q Q 1.0 65536 INSTANCES 65536\n", lst_def(100),
       {" EXCEEDED THE MAXIMUM NUMBER OF LIST ENTRIES:\n"}},
      {"more instance names than the limit", "q Q 1.0 1 INSTANCES 50000\nq2 Q 1.0 1 INSTANCES 1\n",
       lst_def(1000000),
       {" EXCEEDED THE MAXIMUM NUMBER OF INSTANCES:\n 50001 instances have been specified\n"
        " The maximum number of instances is50000\n"}},
      {"a list parameter of another type", "d DRN 1.0 1\n", lst_def(10),
       {" Parameter type must be:Q in the WEL Package\n"}},
      {"a list parameter without entries", "q Q 1.0 0\n", lst_def(10),
       {" ERROR:  DEFINITION FOR PARAMETER \"q\" INCLUDES NO CELLS\n   -- STOP EXECUTION (UPARLSTRP)\n"}},
      {"an undefined parameter in a stress period", "r RCH 1.0 1\nNONE ALL\nr\nother\n", activate,
       {" Parameter:  other\n Error in RCH file:\n The above parameter must be defined prior to its use\n"}},
      {"an instance that does not exist", "r RCH 1.0 1 INSTANCES 1\njan\nNONE ALL\nr winter\n", activate,
       {" Parameter:  r\n   Instance:  winter\n\n The RCH file specifies undefined instance \"WINTER\" for parameter r"}},
      {"a blank instance name", "r RCH 1.0 1 INSTANCES 1\njan\nNONE ALL\nr\n", activate,
       {"\n Blank instance name in the RCH file for parameter r"}},
      // A blank instance name is accepted at definition but never activated.
      {"a quoted blank instance name", "r RCH 1.0 1 INSTANCES 1\n' '\nNONE ALL\nr ' '\n", activate,
       {"\n Blank instance name in the RCH file for parameter r"}},
      {"a quoted blank parameter name in a stress period", "r RCH 1.0 1\nNONE ALL\n'  '\n", activate,
       {" Blank parameter name in the RCH file.\n"}},
      {"a parameter activated twice", "r RCH 1.0 1\nNONE ALL\nr\nR\n", activate,
       {"\n *** ERROR: PARAMETER \"r\" HAS ALREADY BEEN ACTIVATED THIS STRESS PERIOD\n"
        " -- STOP EXECUTION (UPARARRSUB2)\n"}},
      {"a parameter of another type", "r RCH 1.0 1\nNONE ALL\n", [] {
         int slot = 0;
         std::string type;
         UPARARRRP(kIn, kList, slot, 0, type, 1, 0);
         // Looks the parameter up as "R", which finds r whatever the case, and stops because it
         // was defined as RCH and not EVT.
         UPARTYPECHECK("R", "EVT", "EVT", slot, kList);
       },
       {" Parameter type conflict:\n Named parameter:r          was defined as type:RCH \n"
        " However, this parameter is used in the EVT file, so it should be type:EVT\n"}},
      {"a look-up of an undefined parameter", "", [] {
         int slot = 0;
         UPARTYPECHECK("nothing", "HFB", "HFB ", slot, kList);
       },
       {" Parameter for HFB  Package has not been defined\n"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    read_arrays();
    package(c.file);
    const std::string lst = expect_stop(c.run);
    for (const auto& m : c.messages) EXPECT_TRUE(contains(lst, m)) << m << "\n---\n" << lst;
  }
}

TEST_F(Params, TableLimitsAreExactlyReachable) {
  read_arrays();
  // 10000 clusters in two instances fill all 20000 rows; one more row stops.
  std::string file = "big RCH 1.0 10000 INSTANCES 2\n";
  // Each instance repeats the full set of cluster lines behind its own name, so the text holds 2 *
  // 10000 of them.
  for (int k = 1; k <= 2; ++k) {
    file += "inst" + std::to_string(k) + "\n";
    for (int c = 0; c < 10000; ++c) file += "NONE ALL\n";
  }
  file += "one RCH 1.0 1\nNONE ALL\n";
  package(file);
  define_rch();
  EXPECT_EQ(par().NCLUSTERS, ParamData::MAXCLUSTER);
  // The table is exactly full, so the single cluster of "one" is number 20001. The limit itself
  // must pass and one more must stop.
  const std::string lst = expect_stop([this] { define_rch(); });
  EXPECT_TRUE(contains(lst, "20001 CLUSTERS WERE SPECIFIED, BUT THERE IS SPACE FOR ONLY20000\n")) << lst.substr(lst.size() - 500);

  // 2000 slots in use: a further definition stops.
  TearDown();
  SetUp();
  ParamData& p = par();
  // Fills the slots directly instead of through 2000 definitions. Names and types are padded to 10
  // and 4 characters, the form in which the tables hold them.
  for (int s = 1; s <= ParamData::MXPAR; ++s) {
    p.PARAMNAME(s) = fixed_width("p" + std::to_string(s), 10);
    p.PARAMTYPE(s) = "WEL ";
  }
  // Set by hand because no definition has counted these slots; without it the table would still
  // look empty.
  p.NPARAMS = ParamData::MXPAR;
  package("extra WEL 1.0 1\n");
  const std::string full = expect_stop([] {
    int nextrow = 1, slot = 0, ninst = 0;
    // One entry fits easily in a capacity of 10, so the full parameter table is the limit that
    // stops the run.
    UPARLSTRP(nextrow, 10, kIn, kList, slot, "WEL", "WEL", ninst);
  });
  EXPECT_TRUE(contains(full, " Number of parameters exceeds MXPAR -- STOP EXECUTION\n")) << full;
}

}  // namespace
}  // namespace pel
