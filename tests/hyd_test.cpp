// Hydrographs on tiny whole models, read back from the binary hydrograph
// file: cell-value heads against the head file at every step, drawdown
// against the starting heads, interpolated points in a linear head field
// against the analytic head, the dry value at inactive corners, stream
// stages and flows against the STR and SFR reach values, the file's byte
// layout, records that are reported and dropped, and bad input that stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "basic/global.h"
#include "basic/namefile.h"
#include "obs/hyd.h"
#include "support/bytes.h"
#include "support/inproc.h"
#include "support/model.h"
#include "support/run.h"
#include "support/stops.h"
#include "subsidence/ibs.h"
#include "subsidence/sub.h"

namespace pel {
namespace {

constexpr float kDry = -999.0f;

// The hydrograph file: header records, then one record a step.
struct HydFile {
  int n = 0, time_unit = 0;
  std::string time_word;
  std::vector<std::string> labels;
  float t0 = -1.0f;
  std::vector<float> start;
  std::vector<float> times;
  std::vector<std::vector<float>> steps;
  std::size_t bytes = 0;
};

// Reads the file; step records hold `n` values unless `per_step` says
// otherwise (a stream part that drops its points).
HydFile read_hyd(const std::string& data) {
  test::Bytes b(data);
  HydFile f;
  f.bytes = data.size();
  f.n = b.i4();
  f.time_unit = b.i4();
  f.time_word = b.text(4);
  f.labels.resize(static_cast<std::size_t>(std::max(f.n, 0)));
  for (std::string& label : f.labels) label = b.text(20);
  f.t0 = b.r4();
  for (int p = 0; p < f.n; ++p) f.start.push_back(b.r4());
  while (!b.done()) {
    f.times.push_back(b.r4());
    std::vector<float> v;
    for (int p = 0; p < f.n; ++p) v.push_back(b.r4());
    f.steps.push_back(v);
  }
  return f;
}

// A model with a HYD file on unit 11 writing the hydrograph file m.hyo on
// unit 50.
void with_hyd(test::TestModel& m, const std::string& records, const std::string& header = "0 50 -999.\n") {
  m.packages.insert(m.packages.begin(), {"HYD", header + records});
  m.nam_extra += "DATA(BINARY) 50 m.hyo\n";
}

::testing::AssertionResult runs(test::TestModel& m) {
  const auto r = m.run();
  if (r.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "exit status " << r.status << "\n" << r.out << r.err << m.listing();
}

bool near(double a, double b) { return test::close(a, b, 1e-4, 1e-5); }

// ---- heads and drawdowns ---------------------------------------------------------------

// A row of three cells 10 wide, the first held at 0, the others starting at
// 10 and falling over two transient steps.
void falling_row(test::TestModel& m) {
  m.grid = {1, 1, 3, 10.0, 10.0, 10.0, {-50.0}};
  m.ibound = {-1, 1, 1};
  m.strt = {0.0, 10.0, 10.0};
  m.S = 0.1;
  m.periods = {{2.0, 2, 1.0, false}};
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\nPERIOD 1 STEP 2\nSAVE HEAD\n";
}

TEST(Hyd, CellHeadAndDrawdownFollowTheHeadFileEachStep) {
  test::TestModel m;
  falling_row(m);
  with_hyd(m, "BAS HD C 1 25.0 5.0 far\nBAS DD C 1 25.0 5.0 far\nBAS HD C 1 15.0 5.0 middle\n");
  ASSERT_TRUE(runs(m));
  const HydFile f = read_hyd(m.dir.read("m.hyo"));
  const auto heads = m.heads();
  ASSERT_EQ(heads.size(), 2u);
  ASSERT_EQ(f.n, 3);
  EXPECT_EQ(f.time_unit, 4);
  EXPECT_EQ(f.time_word, "TIME");
  EXPECT_EQ(f.labels[0], "HDC001far           ");
  EXPECT_EQ(f.labels[1], "DDC001far           ");
  EXPECT_EQ(f.t0, 0.0f);
  EXPECT_EQ(f.start[0], 10.0f);  // the starting head
  EXPECT_EQ(f.start[1], 0.0f);   // no drawdown yet
  ASSERT_EQ(f.steps.size(), 2u);
  for (std::size_t s = 0; s < 2; ++s) {
    SCOPED_TRACE(s + 1);
    EXPECT_EQ(f.times[s], heads[s].totim);
    const float far = heads[s].values[m.at(3, 1)];
    EXPECT_LT(far, 10.0f);
    EXPECT_EQ(f.steps[s][0], far);
    EXPECT_TRUE(near(f.steps[s][1], 10.0 - far)) << f.steps[s][1];
    EXPECT_EQ(f.steps[s][2], heads[s].values[m.at(2, 1)]);
  }
  EXPECT_LT(f.steps[1][0], f.steps[0][0]);  // the head keeps falling
  EXPECT_TRUE(test::contains(m.listing(), " A TOTAL OF   3 HYDROGRAPH POINTS HAVE BEEN PREPARED."));
}

// A 5 x 5 grid of cells 10 x 10 whose border holds h = 20 - 0.2 x + 0.1 y
// at the cell centres: the heads inside solve to the same linear field, so
// a bilinear point anywhere between centres equals it.
TEST(Hyd, InterpolatedPointsInALinearFieldEqualTheAnalyticHead) {
  test::TestModel m;
  const int n = 5;
  m.grid = {1, n, n, 10.0, 10.0, 10.0, {-50.0}};
  m.pcg = "# solver\n100 200 1\n1.0E-9 1.0E-7 1.0 2 1 1 1.0\n";
  auto field = [](double x, double y) { return 20.0 - 0.2 * x + 0.1 * y; };
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      const bool border = i == 1 || i == n || j == 1 || j == n;
      m.ibound.push_back(border ? -1 : 1);
      m.strt.push_back(border ? field(10.0 * j - 5.0, 10.0 * (n - i) + 5.0) : 15.0);
    }
  struct Point {
    double x, y;
  };
  const Point pts[] = {{12.0, 17.0}, {31.3, 38.9}, {5.0, 5.0}, {44.9, 22.2}, {25.0, 25.0}};
  std::string recs;
  for (const Point& p : pts) {
    char b[100];
    std::snprintf(b, sizeof b, "BAS HD I 1 %.4f %.4f p\n", p.x, p.y);
    recs += b;
  }
  recs += "BAS DD I 1 31.3 38.9 dd\n";
  with_hyd(m, recs);
  ASSERT_TRUE(runs(m));
  const HydFile f = read_hyd(m.dir.read("m.hyo"));
  ASSERT_EQ(f.n, 6);
  ASSERT_EQ(f.steps.size(), 1u);
  for (std::size_t p = 0; p < 5; ++p) {
    SCOPED_TRACE(p);
    EXPECT_TRUE(test::close(f.steps[0][p], field(pts[p].x, pts[p].y), 1e-4, 1e-5))
        << f.steps[0][p] << " vs " << field(pts[p].x, pts[p].y);
  }
  // the starting heads weighted at the point, less the head
  const double wx = (31.3 - 25.0) / 10.0, wy = (38.9 - 35.0) / 10.0;  // corners (3,2) (4,2) (4,1) (3,1)
  auto strt = [&](int j, int i) { return m.strt[m.at(j, i)]; };
  const double ref = (1 - wx) * (1 - wy) * strt(3, 2) + wx * (1 - wy) * strt(4, 2) + wx * wy * strt(4, 1) +
                     (1 - wx) * wy * strt(3, 1);
  EXPECT_TRUE(test::close(f.start[5], 0.0, 1e-5, 0)) << "drawdown at the start is 0";
  EXPECT_TRUE(test::close(f.steps[0][5], ref - field(31.3, 38.9), 1e-4, 1e-5)) << f.steps[0][5];
}

// Inactive cells: a cell-value point on one, and interpolated points with
// an inactive corner, whatever its weight, report the dry value.
TEST(Hyd, InactivePointsReportTheDryValue) {
  test::TestModel m;
  m.grid = {1, 3, 3, 10.0, 10.0, 10.0, {-50.0}};
  m.ibound = {-1, 1, 1, 1, 1, 1, 1, 1, 0};  // cell (3, 3) inactive
  m.strt = {5, 5, 5, 5, 5, 5, 5, 5, 5};
  with_hyd(m,
           "BAS HD C 1 25.0 5.0 onit\n"      // the inactive cell itself
           "BAS HD I 1 15.0 5.0 zerow\n"     // at the centre of (2,3): corner (3,3) has weight 0
           "BAS HD I 1 22.0 8.0 weighted\n"  // weight on (3,3)
           "BAS HD I 1 12.0 22.0 active\n"   // four active cells
           "BAS DD C 1 15.0 15.0 dd\n",
           "0 50 -999.\n");
  ASSERT_TRUE(runs(m));
  const HydFile f = read_hyd(m.dir.read("m.hyo"));
  ASSERT_EQ(f.n, 5);
  for (const auto& v : {f.start, f.steps.at(0)}) {
    EXPECT_EQ(v[0], kDry);
    EXPECT_EQ(v[1], kDry);
    EXPECT_EQ(v[2], kDry);
    EXPECT_NE(v[3], kDry);
    EXPECT_NE(v[4], kDry);
  }
  EXPECT_TRUE(near(f.steps[0][3], 5.0));
}

// 8 + 4 + 20 N + 4 + 4 N bytes of header, 4 + 4 N a step; a run without
// points writes nothing.
TEST(Hyd, FileLengthIsHeaderAndStepRecords) {
  const struct {
    int points, steps;
  } cases[] = {{1, 2}, {3, 1}, {2, 4}, {0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.points) + " points, " + std::to_string(c.steps) + " steps");
    test::TestModel m;
    falling_row(m);
    m.periods = {{2.0, c.steps, 1.0, false}};
    std::string recs;
    for (int p = 0; p < c.points; ++p) recs += "BAS HD C 1 25.0 5.0 p" + std::to_string(p) + "\n";
    with_hyd(m, recs);
    ASSERT_TRUE(runs(m));
    const std::string data = m.dir.read("m.hyo");
    const std::size_t n = static_cast<std::size_t>(c.points);
    const std::size_t want = c.points == 0 ? 0 : 8 + 4 + 20 * n + 4 + 4 * n + c.steps * (4 + 4 * n);
    EXPECT_EQ(data.size(), want);
    if (c.points > 0) {
      const HydFile f = read_hyd(data);
      EXPECT_EQ(f.steps.size(), static_cast<std::size_t>(c.steps));
      EXPECT_FLOAT_EQ(f.times.back(), 2.0f);
    }
  }
}

// Labels: the code, INTYP, KLAY in three digits and 14 characters of the
// user label; nothing past column 80 is read (a warning names what stands
// there); a "#" line is an ordinary record of no part.
TEST(Hyd, LabelsAndTheEightyColumnLine) {
  test::TestModel m;
  falling_row(m);
  const std::string past80 = "BAS HD C 1 25.0 5.0" + std::string(61, ' ') + "hidden\n";
  with_hyd(m, "# not a comment\nBAS HD C 1 25.0 5.0 abcdefghijklmnopqrstuvwxyz\n" + past80);
  ASSERT_TRUE(runs(m));
  const HydFile f = read_hyd(m.dir.read("m.hyo"));
  ASSERT_EQ(f.n, 2);
  EXPECT_EQ(f.labels[0], "HDC001abcdefghijklmn");
  EXPECT_EQ(f.labels[1], "HDC001              ");
  EXPECT_TRUE(test::contains(m.listing(), ":4: a line is read to column 80: the text from column 81 on is not read, "
                                          "got \"hidden\""))
      << m.listing();
}

TEST(Hyd, HeaderOnlyOrOtherRecordsGiveNoBasPoints) {
  for (const bool other : {false, true}) {
    SCOPED_TRACE(other ? "a record of no part" : "header only");
    test::TestModel m;
    falling_row(m);
    with_hyd(m, other ? "XYZ HD C 1 5 5 a\n" : "");
    ASSERT_TRUE(runs(m));
    const std::string lst = m.listing();
    EXPECT_TRUE(test::has_line(lst, " NO HYDROGRAPHS FOR BAS PACKAGE")) << lst;
    EXPECT_EQ(test::contains(lst, " ARR INTYP  KLAY     XL            YL         HYDLBL"), other);
    EXPECT_FALSE(test::contains(lst, "HYDROGRAPH POINTS HAVE BEEN PREPARED"));
    EXPECT_EQ(m.dir.read("m.hyo").size(), 0u);
  }
}

// ---- records reported and dropped --------------------------------------------------------

TEST(Hyd, BadRecordsAreReportedAndDropped) {
  const struct {
    const char* what;
    const char* record;
    std::vector<std::string> lines;  // listing lines that must be there
    bool ignore_line;                // " Hydrograph Record will be ignored." follows
  } cases[] = {
      {"C point right of the grid", "BAS HD C 1 30.5 5.0 x",
       {" Coordinates of the following record are outside of the model grid:"}, true},
      {"C point below the grid", "BAS HD C 1 5.0 -0.1 x",
       {" Coordinates of the following record are outside of the model grid:"}, true},
      {"I point left of the first centre", "BAS HD I 1 4.0 5.0 x",
       {" Coordinates of the following record are outside of the model grid:"}, false},
      {"I point above the first row's centre", "BAS HD I 1 12.0 25.0 x",
       {" Coordinates of the following record are outside of the model grid:"}, false},
      {"unknown array", "BAS XX C 1 5.0 5.0 x", {" Invalid array type was found on the following record:"}, true},
      {"HD followed by more letters", "BAS HDX C 1 5.0 5.0 x",
       {" Invalid array type was found on the following record:"}, true},
      {"unknown interpolation", "BAS HD Q 1 5.0 5.0 x",
       {" Invalid interpolation type was found on the following record:"}, true},
      {"layer 0", "BAS HD C 0 5.0 5.0 x",
       {"m.HYD:2: the layer KLAY of a BAS hydrograph must be from 1 to 1, got 0"}, true},
      {"layer beyond NLAY", "BAS HD C 2 5.0 5.0 x",
       {"m.HYD:2: the layer KLAY of a BAS hydrograph must be from 1 to 1, got 2"}, true},
      {"interbed-storage record", "IBS HC C 1 5.0 5.0 x",
       {"m.HYD:2: IBS hydrograph record without the interbed-storage package (IBS) in this run"}, true},
      {"subsidence record", "SUB SB C 1 5.0 5.0 x",
       {"m.HYD:2: SUB hydrograph record without the subsidence package (SUB) in this run"}, true},
      {"compaction record", "IBS CP I 1 5.0 5.0 x",
       {"m.HYD:2: IBS hydrograph record without the interbed-storage package (IBS) in this run"}, true},
      {"stream record without streams", "STR ST C 1 1 1 x",
       {"m.HYD:2: STR hydrograph record without the stream package (STR) in this run"}, true},
      {"streamflow-routing record without SFR", "SFR SO C 1 1 1 x",
       {"m.HYD:2: SFR hydrograph record without the streamflow-routing package (SFR) in this run"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestModel m;
    falling_row(m);
    with_hyd(m, std::string(c.record) + "\nBAS HD C 1 25.0 5.0 kept\n");
    ASSERT_TRUE(runs(m));
    const std::string lst = m.listing();
    for (const std::string& l : c.lines) EXPECT_TRUE(test::has_line(lst, l)) << lst;
    EXPECT_TRUE(test::has_line(lst, test::find_line(lst, c.record))) << "the record is shown";
    EXPECT_FALSE(test::find_line(lst, c.record).empty());
    EXPECT_EQ(test::contains(lst, "\n  Hydrograph Record will be ignored.\n") ||
                  test::contains(lst, "\n Hydrograph Record will be ignored.\n"),
              c.ignore_line)
        << lst;
    const HydFile f = read_hyd(m.dir.read("m.hyo"));
    ASSERT_EQ(f.n, 1) << "only the good point is kept, in the first place";
    EXPECT_EQ(f.labels[0], "HDC001kept          ");
    EXPECT_EQ(f.steps.at(0)[0], m.heads().at(0).values[m.at(3, 1)]);
  }
}

// ---- stream reaches ----------------------------------------------------------------------

const test::BudgetRecord* find_record(const std::vector<test::BudgetRecord>& v, const std::string& text) {
  for (const auto& r : v)
    if (r.text == text) return &r;
  return nullptr;
}

// The stream records of both stream parts: the points that are kept, and
// the records dropped with their messages.
const char* const kStreamRecords =
    "{P} ST C 0 1 1 st1\n"
    "{P} SO C 0 1 2 so2\n"
    "{P} SI C 0 1.9 2.7 si2\n"   // truncated: segment 1, reach 2
    "{P} SA C 0 1 1 sa1\n"
    "{P} SA C 0 1 2 sa2\n"
    "{P} SI C 0 1 1 si1\n"
    "{P} ST I 0 1 1 interp\n"    // an existing reach, not a cell value
    "{P} ST I 0 3 1 nowhere\n"   // no such reach: that message first
    "{P} XX C 0 1 1 badcode\n"
    "{P} SO C 0 1e30 1 huge\n";  // no such segment

std::string stream_records(const std::string& word) {
  std::string s = kStreamRecords;
  for (std::size_t p; (p = s.find("{P}")) != std::string::npos;) s.replace(p, 3, word);
  return s;
}

void expect_stream_listing(const std::string& lst, const std::string& word, const std::string& invalid) {
  EXPECT_TRUE(test::has_line(lst, invalid + " record:")) << lst;
  EXPECT_EQ(test::count_lines(lst, "  Hydrograph specified for non-existent stream reach"), 2) << lst;
  EXPECT_TRUE(test::has_line(lst, " Invalid interpolation type was found on the following record:")) << lst;
  EXPECT_TRUE(test::has_line(lst, " A total of   6 hydrographs have been added for " + word + " arrays.")) << lst;
}

// A row of five cells, the first held at 0; two STR reaches of segment 1
// in columns 4 and 5 with stage 5, leakage and flow records on the
// budget file, and a BAS point before them.
TEST(Hyd, StrPointsEqualTheReachValues) {
  test::TestModel m;
  m.pcg = "# solver\n100 200 1\n1.0E-9 1.0E-7 1.0 2 1 1 1.0\n";
  m.grid = {1, 1, 5, 10.0, 10.0, 10.0, {-20.0}};
  m.ibound = {-1, 1, 1, 1, 1};
  m.strt = {0, 0, 0, 0, 0};
  m.packages = {{"STR", "2 1 0 0 0 0 40 40\n2 0 0\n1 1 4 1 1 200 5 20 -5 -4\n1 1 5 1 2 0 5 20 -5 -4\n"}};
  with_hyd(m, "BAS HD C 1 45.0 5.0 h5\n" + stream_records("STR"));
  ASSERT_TRUE(runs(m));
  const std::string lst = m.listing();
  expect_stream_listing(lst, "STR", " Invalid streamflow array was found on the following");
  const HydFile f = read_hyd(m.dir.read("m.hyo"));
  ASSERT_EQ(f.n, 7);
  EXPECT_EQ(f.labels[1], "ST001001st1         ");
  EXPECT_EQ(f.labels[3], "SI001002si2         ");
  const auto cbc = m.budgets();
  const test::BudgetRecord* leak = find_record(cbc, "  STREAM LEAKAGE");
  const test::BudgetRecord* out = find_record(cbc, "STREAM FLOW OUT ");
  ASSERT_TRUE(leak && out);
  const std::vector<float>& v = f.steps.at(0);
  EXPECT_EQ(v[0], m.heads().at(0).values[m.at(5, 1)]);
  const double sa1 = leak->cell(4, 1, 1), sa2 = leak->cell(5, 1, 1);
  EXPECT_GT(sa1, 0.0);
  EXPECT_TRUE(near(v[4], sa1)) << v[4] << " vs " << sa1;
  EXPECT_TRUE(near(v[5], sa2)) << v[5] << " vs " << sa2;
  EXPECT_TRUE(near(v[2], out->cell(5, 1, 1))) << v[2];
  EXPECT_TRUE(near(v[6], 200.0)) << "inflow of the first reach " << v[6];
  EXPECT_TRUE(near(v[3], 200.0 - sa1)) << "inflow of reach 2 is reach 1's outflow " << v[3];
  EXPECT_EQ(v[1], 5.0f);  // the specified stage
  EXPECT_TRUE(near(sa1, 20.0 * (5.0 - m.heads().at(0).values[m.at(4, 1)])));
}

// The same points on streamflow routing: two reaches of one specified-depth
// segment (stage = streambed top 60 + depth 1) over cells held near 50.
TEST(Hyd, SfrPointsEqualTheReachValues) {
  test::TestModel m;
  m.grid = {1, 1, 3, 1.0, 1.0, 100.0, {0.0}};
  m.ibound = {-1, 1, 1};
  m.strt = {50, 50, 50};
  m.T = 1.0e6;
  const std::string seg = "1 0 0 0 3000 0 0 0\n1 1 60 5 1\n1 1 60 5 1\n";
  m.packages = {{"SFR", "2 1 0 0 1.0 0.0001 40 -41\n1 1 2 1 1 100.0\n1 1 3 1 2 100.0\n1 0 0\n" + seg}};
  m.nam_extra = "DATA(BINARY) 41 m.sfo\n";
  with_hyd(m, stream_records("SFR"));
  ASSERT_TRUE(runs(m));
  expect_stream_listing(m.listing(), "SFR", " Invalid SFR array was found on the following");
  const HydFile f = read_hyd(m.dir.read("m.hyo"));
  ASSERT_EQ(f.n, 6);
  const auto cbcs = m.budgets();
  const test::BudgetRecord* leak = find_record(cbcs, "  STREAM LEAKAGE");
  const auto so = test::read_budget_records(m.dir.file("m.sfo"));
  const test::BudgetRecord* out = find_record(so, "STREAMFLOW OUT  ");
  ASSERT_TRUE(leak && out);
  const std::vector<float>& v = f.steps.at(0);
  EXPECT_TRUE(near(v[0], 61.0)) << v[0];
  const double sa1 = leak->cell(2, 1, 1), sa2 = leak->cell(3, 1, 1);
  EXPECT_TRUE(near(sa1, 1000.0)) << sa1;  // C (stage - bottom) = 500 * 2 with the heads below the bed
  EXPECT_TRUE(near(v[3], sa1)) << v[3];
  EXPECT_TRUE(near(v[4], sa2)) << v[4];
  EXPECT_TRUE(near(v[1], out->cell(3, 1, 1))) << v[1];
  EXPECT_TRUE(near(v[5], 3000.0)) << v[5];
  EXPECT_TRUE(near(sa2, 1000.0)) << sa2;
  EXPECT_TRUE(near(v[1], 1000.0)) << v[1];
  EXPECT_TRUE(near(v[2], out->cell(2, 1, 1))) << v[2];
}

// With no reach in period 1 the stream part keeps no point for the run.
TEST(Hyd, NoActiveReachDropsTheStreamPoints) {
  test::TestModel m;
  falling_row(m);
  m.packages = {{"STR", "0 0 0 0 0 0 40 40\n"}};
  with_hyd(m, "STR ST C 0 1 1 st\nBAS HD C 1 25.0 5.0 far\n");
  ASSERT_TRUE(runs(m));
  const std::string lst = m.listing();
  EXPECT_TRUE(test::has_line(lst, " No Active Streams in this Model")) << lst;
  EXPECT_TRUE(test::has_line(lst, " Stream hydrograph records will be ignored.")) << lst;
  EXPECT_FALSE(test::contains(lst, " A total of")) << lst;
  const HydFile f = read_hyd(m.dir.read("m.hyo"));
  ASSERT_EQ(f.n, 1);
  EXPECT_EQ(f.steps.size(), 2u);
}

// Points are numbered BAS, STR, SFR whatever the order of their records.
TEST(Hyd, PartsKeepTheirOrderInTheFile) {
  test::TestModel m;
  m.grid = {1, 1, 5, 10.0, 10.0, 100.0, {0.0}};
  m.ibound = {-1, 1, 1, 1, 1};
  m.strt = {50, 50, 50, 50, 50};
  m.packages = {{"STR", "1 1 0 0 0 0 40 40\n1 0 0\n1 1 4 1 1 100 60 20 55 56\n"},
                {"SFR", "1 1 0 0 1.0 0.0001 40 0\n1 1 3 1 1 10.0\n1 0 0\n1 0 0 0 300 0 0 0\n1 1 60 5 1\n1 1 60 5 1\n"}};
  with_hyd(m, "SFR ST C 0 1 1 sfr\nSTR ST C 0 1 1 str\nBAS HD C 1 45.0 5.0 h\n");
  ASSERT_TRUE(runs(m));
  const HydFile f = read_hyd(m.dir.read("m.hyo"));
  ASSERT_EQ(f.n, 3);
  EXPECT_EQ(f.labels[0], "HDC001h             ");
  EXPECT_EQ(f.labels[1], "ST001001str         ");
  EXPECT_EQ(f.labels[2], "ST001001sfr         ");
  EXPECT_EQ(f.steps.at(0)[0], m.heads().at(0).values[m.at(5, 1)]);
  EXPECT_EQ(f.steps[0][1], 60.0f);
  EXPECT_TRUE(near(f.steps[0][2], 61.0));
}

// A later period without reaches drops the stream points from that step
// on: the step records are shorter than the header's count.
TEST(Hyd, StreamPointsLeaveTheStepRecordsOfAPeriodWithoutReaches) {
  test::TestModel m;
  m.pcg = "# solver\n100 200 1\n1.0E-9 1.0E-7 1.0 2 1 1 1.0\n";
  m.grid = {1, 1, 5, 10.0, 10.0, 10.0, {-20.0}};
  m.ibound = {-1, 1, 1, 1, 1};
  m.strt = {0, 0, 0, 0, 0};
  m.periods = {{1.0, 1, 1.0, true}, {1.0, 1, 1.0, true}, {1.0, 1, 1.0, true}};
  m.oc = "HEAD SAVE UNIT 30\n";
  for (int p = 1; p <= 3; ++p) m.oc += "PERIOD " + std::to_string(p) + " STEP 1\nSAVE HEAD\n";
  m.packages = {{"STR", "1 1 1 0 0 0 40 0\n1 0 0\n1 1 5 1 1 1000 5 50 -5 -4\n0\n-1 0 0\n0 0 0\n"}};
  with_hyd(m, "STR ST C 0 1 1 st\nBAS HD C 1 45.0 5.0 h5\n");
  ASSERT_TRUE(runs(m));
  EXPECT_EQ(test::count_lines(m.listing(), " No Active Streams in this Model"), 1);
  test::Bytes b(m.dir.read("m.hyo"));
  EXPECT_EQ(b.size(), std::size_t(8 + 4 + 40 + 4 + 8 + 2 * (4 + 8) + (4 + 4)));
  ASSERT_EQ(b.i4(), 2);
  b.seek(8 + 4 + 40);
  EXPECT_EQ(b.r4(), 0.0f);
  EXPECT_EQ(b.r4(), 0.0f);  // the head at the start
  EXPECT_EQ(b.r4(), 5.0f);  // the specified stage
  const auto heads = m.heads();
  ASSERT_EQ(heads.size(), 3u);
  for (int p = 0; p < 2; ++p) {
    EXPECT_EQ(b.r4(), float(p + 1));
    EXPECT_EQ(b.r4(), heads[static_cast<std::size_t>(p)].values[m.at(5, 1)]);
    EXPECT_EQ(b.r4(), 5.0f);
  }
  EXPECT_EQ(b.r4(), 3.0f);
  EXPECT_EQ(b.r4(), heads[2].values[m.at(5, 1)]);
  EXPECT_TRUE(b.done());
}

// ---- bad input that stops the run --------------------------------------------------------

TEST(Hyd, BadInputStopsWithItsMessage) {
  const struct {
    const char* what;
    std::string hyd;      // the whole HYD file
    std::string nam_extra;
    std::string message;  // on the listing or the screen
  } cases[] = {
      {"an empty file", "", "", "m.HYD: the HYD header line (count, hydrograph unit, dry value) expected, got end of file"},
      {"hydrograph unit not open", "0 77 -999.\nBAS HD C 1 5 5 a\n", "",
       "m.HYD:1: the hydrograph file's unit must be a writable DATA(BINARY) file, got 77: the unit is not open"},
      {"hydrograph unit 0", "0 0 -999.\nBAS HD C 1 5 5 a\n", "",
       "m.HYD:1: the hydrograph file's unit must be a writable DATA(BINARY) file, got 0: the unit is not open"},
      {"a text data file", "0 60 -999.\nBAS HD C 1 5 5 a\n", "DATA 60 m.txt\n",
       "m.HYD:1: the hydrograph file's unit must be a writable DATA(BINARY) file, got 60: the file is open as text"},
      {"the listing file", "0 7 -999.\nBAS HD C 1 5 5 a\n", "",
       "m.HYD:1: the hydrograph file's unit must be a writable DATA(BINARY) file, got 7: it is the listing file"},
      {"the HYD file itself", "0 11 -999.\nBAS HD C 1 5 5 a\n", "", "m.HYD:1: the hydrograph file's unit must be"},
      {"a dry value that is no number", "0 50 dry\n", "", "ERROR CONVERTING"},
      {"KLAY that is no number", "0 50 -999.\nBAS HD C one 5 5 a\n", "", "ERROR CONVERTING \"one\""},
      {"XL that is no number", "0 50 -999.\nBAS HD C 1 x5 5 a\n", "", "ERROR CONVERTING \"x5\""},
      {"XL not a finite number", "0 50 -999.\nBAS HD C 1 nan 5 a\n", "", "ERROR CONVERTING \"nan\""},
      {"YL that is no number", "0 50 -999.\nBAS HD C 1 5 5y a\n", "", "ERROR CONVERTING \"5y\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestModel m;
    falling_row(m);
    m.packages = {{"HYD", c.hyd}};
    m.nam_extra = "DATA(BINARY) 50 m.hyo\n" + c.nam_extra;
    const auto r = m.run();
    test::expect_stopped(r, m.listing(), {c.message}, "", {.status = 1, .seen = test::Seen::ListingOrScreen});
  }
}

// ---- interbed points, with arrays lent as an interbed package lends them ------------

// The interbed index of a record's KLAY: a model layer, mapped to the
// interbed layer (IBS) or the first no-delay system (SUB) in it; the
// subsidence count of interbeds in layers 1 .. KLAY.
TEST(HydInterbeds, KlayIsAModelLayerMappedToItsInterbeds) {
  const std::vector<int> ibs_flags = {1, 0, 1};   // interbeds in layers 1 and 3
  const std::vector<int> sub_layers = {3, 1, 3};  // systems 1..3 in layers 3, 1, 3
  const struct {
    bool sub, sb;
    int klay, want;
  } cases[] = {
      {false, false, 1, 1}, {false, false, 3, 2}, {false, false, 2, 0}, {false, false, 0, 0},
      {false, false, 4, 0}, {false, true, 0, 0},  {false, true, 2, 1},  {false, true, 3, 2},
      {true, false, 3, 1},  {true, false, 1, 2},  {true, false, 2, 0},  {true, true, 1, 1},
      {true, true, 3, 3},   {true, true, 2, 1},   {true, false, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sub ? "SUB" : "IBS") + (c.sb ? " SB " : " HC/CP ") + std::to_string(c.klay));
    EXPECT_EQ(hyd_interbed_index(c.sub, c.sb, c.klay, c.sub ? sub_layers : ibs_flags), c.want);
  }
}

class HydInterbedRun : public test::InProcessTest {
 protected:
  // A grid of 3 x 3 cells 10 x 10 in 3 layers, the HYD file on unit 11 and
  // the hydrograph file on unit 50, the interbed package of `sub` named.
  void SetUp() override {
    InProcessTest::SetUp();
    open_listing(7);
    create_modules();
    test::make_cell_arrays(3, 3, 3);
    ModelGlobal& g = gbl();
    g.DELR = Array<float>::make(3);
    g.DELC = Array<float>::make(3);
    g.DELR.fill(10.0f);
    g.DELC.fill(10.0f);
    g.STRT.fill(5.0f);
    g.HNEW.fill(5.0);
    open_output(50, "m.hyo", FileForm::Binary);
  }
  void read(bool sub, const std::string& records, const std::vector<int>& flags, int nsys) {
    open_input(11, "m.hyd", "0 50 -1.\n" + records);
    ModelGlobal& g = gbl();
    g.PKGUNIT(pkg::HYD) = 11;
    g.PKGUNIT(sub ? pkg::SUB : pkg::IBS) = 12;
    flags_ = flags;
    crit_.assign(static_cast<std::size_t>(9 * nsys), 0.0f);
    compact_.assign(crit_.size(), 0.0f);
    for (int s = 1; s <= nsys; ++s)
      for (int c = 0; c < 9; ++c) {
        crit_[static_cast<std::size_t>((s - 1) * 9 + c)] = 100.0f * s + c;  // 100 s + the cell's place
        compact_[static_cast<std::size_t>((s - 1) * 9 + c)] = 0.01f * s;
      }
    lend(sub, 1, {flags_, crit_, compact_});
    GWF2HYD7AR(11, 1);
    if (sub)
      GWF2HYD7SUBAR(11, 1);
    else
      GWF2HYD7IBSAR(11, 1);
  }
  // The arrays the interbed package of `grid` lends, as its
  // allocate-and-read leaves them.
  static void lend(bool sub, int grid, const InterbedArrays& a) {
    if (sub) {
      SUBDATA.create().hyd_view = a;
      SUBDATA.save(grid);
    } else {
      IBSDATA.create().hyd_view = a;
      IBSDATA.save(grid);
    }
  }
  void TearDown() override {
    for (int grid = 1; grid <= 2; ++grid) {
      IBSDATA.release(grid);
      SUBDATA.release(grid);
    }
    InProcessTest::TearDown();
  }
  std::vector<int> flags_;
  std::vector<float> crit_, compact_;
};

TEST_F(HydInterbedRun, IbsPointsReadTheInterbedLayerOfTheirModelLayer) {
  gbl().IBOUND(3, 3, 1) = 0;
  read(false,
       "IBS HC C 3 15 15 hc3\n"      // layer 3 is interbed layer 2: cell (2,2) = 204
       "IBS CP C 2 15 15 cp2\n"      // layer 2 has no interbeds: dropped
       "IBS SB C 3 15 15 sb3\n"      // 0.01 + 0.02
       "IBS SB C 2 15 15 sb2\n"      // 0.01
       "IBS SB C 0 15 15 sb0\n"      // 0
       "IBS SB C 4 15 15 sb4\n"      // beyond NLAY: dropped
       "IBS HC I 1 17.5 15 hci\n"    // a quarter of the way to (3,2): 104 + 0.25
       "IBS HCX C 1 25 5 dry\n"      // HC by its first two letters; (3,3) inactive in layer 1
       "IBS XX C 1 15 15 bad\n"
       "IBS HC Q 1 15 15 badq\n",   // no such interpolation type: dropped
       {1, 0, 1}, 2);
  const std::string lst = listing();
  EXPECT_TRUE(test::has_line(lst, " Invalid interpolation type was found on the following hydrograph record:")) << lst;
  EXPECT_TRUE(test::contains(lst, "m.hyd:3: IBS hydrograph: model layer 2 has no interbeds (layers 1 to 3)")) << lst;
  EXPECT_TRUE(test::contains(lst, "m.hyd:7: IBS subsidence hydrograph: KLAY must be at most NLAY (3), got 4")) << lst;
  EXPECT_TRUE(test::has_line(lst, " Invalid array type was found on the following record:")) << lst;
  EXPECT_TRUE(test::has_line(lst, " A total of   6 points have been added for the hydrographs of IBS arrays.")) << lst;
  const Hyd& h = hyd();
  ASSERT_EQ(h.NPOINT, 6);
  ASSERT_EQ(h.IBS.size(), 6u);
  const float want[] = {204.0f, 0.03f, 0.01f, 0.0f, 104.25f, -1.0f};
  for (int p = 0; p < 6; ++p) EXPECT_TRUE(near(h.START[p], want[p])) << p << ": " << h.START[p];
  EXPECT_EQ(h.LABELS[0], "HCC003hc3           ");
  // a later step reads the arrays as they stand
  for (float& c : compact_) c *= 2.0f;
  GWF2HYD7SE(1, 1);
  GWF2HYD7IBSSE(1, 1);
  EXPECT_EQ(hyd().NPOINT, 6);
  EXPECT_TRUE(near(hyd().VALUES[1], 0.06f));
  EXPECT_EQ(hyd().VALUES[5], -1.0f);
}

TEST_F(HydInterbedRun, EachGridReadsTheArraysOfItsOwnInterbedPackage) {
  read(false, "IBS HC C 1 15 15 hc1\n", {1, 0, 1}, 2);
  EXPECT_TRUE(near(hyd().START[0], 104.0f)) << hyd().START[0];
  // the package of a second grid lends its arrays after the first grid's
  // hydrographs were read: the first grid's steps still read its own
  const std::vector<int> flags2{1, 1, 1};
  const std::vector<float> other(27, 7.0f);
  lend(false, 2, {flags2, other, other});
  GWF2HYD7SE(1, 1);
  GWF2HYD7IBSSE(1, 1);
  EXPECT_TRUE(near(hyd().VALUES[0], 104.0f)) << hyd().VALUES[0];
}

TEST_F(HydInterbedRun, SubPointsReadTheSystemsOfTheirModelLayer) {
  read(true,
       "SUB HC C 3 15 15 hc3\n"   // first system in layer 3: system 1, 101 + 3
       "SUB CP C 1 15 15 cp1\n"   // system 2: 0.02
       "SUB CP C 2 15 15 cp2\n"   // no system in layer 2: dropped
       "SUB SB C 1 15 15 sb1\n"   // systems in layers <= 1: system 2
       "SUB SB C 3 15 15 sb3\n",  // all three: 0.06
       {3, 1, 3}, 3);
  const Hyd& h = hyd();
  ASSERT_EQ(h.NPOINT, 4);
  const float want[] = {104.0f, 0.02f, 0.02f, 0.06f};
  for (int p = 0; p < 4; ++p) EXPECT_TRUE(near(h.START[p], want[p])) << p << ": " << h.START[p];
  EXPECT_TRUE(test::contains(listing(), "m.hyd:4: SUB hydrograph: model layer 2 has no interbeds (layers 1 to 3)"));
}

}  // namespace
}  // namespace pel
