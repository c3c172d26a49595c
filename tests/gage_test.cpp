// Gaging stations: whole runs of a small stream model whose gage files are
// read back and compared with the stream listing, the streamflow records and
// the budget; a line per routing sub-step; the unsaturated zone beneath a
// reach; the diversion gage's maximum rate under each priority; the
// header lines of every OUTTYPE (their titles against the values of a line),
// the echo and the warnings in process; the lake lines from given lake
// values; and the stops on bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "basic/global.h"
#include "basic/namefile.h"
#include "streams/gage.h"
#include "streams/lak.h"
#include "streams/sfr.h"
#include "support/model.h"
#include "support/pkgfixture.h"
#include "support/run.h"
#include "support/stops.h"

namespace pel {
namespace {

bool close(double a, double b, double rtol = 1e-4) { return test::close(a, b, 1e-6, rtol); }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

std::vector<double> numbers(const std::string& line) {
  std::vector<double> v;
  std::istringstream in(line);
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// The data lines of a gage file: every line that does not start with a quote
// after its blanks, as numbers.
std::vector<std::vector<double>> data_lines(const std::string& text) {
  std::vector<std::vector<double>> v;
  for (const std::string& l : lines_of(text)) {
    const auto p = l.find_first_not_of(' ');
    if (p == std::string::npos || !(std::isdigit(static_cast<unsigned char>(l[p])) || l[p] == '-')) continue;
    v.push_back(numbers(l));
  }
  return v;
}

// The column titles of a "DATA:" header line (the time included).
int titles(const std::string& header) {
  std::string h = header;
  for (char& c : h)
    if (c == '"') c = ' ';
  std::istringstream in(h);
  int n = 0;
  for (std::string w; in >> w;)
    if (w != "DATA:") ++n;
  return n;
}

// ---- whole runs ---------------------------------------------------------------------------

// A row of 4 cells (column 1 at head 50, T 1000), one ICALC-1 segment of three
// reaches in columns 2 to 4 with inflow 20, runoff 3, ET and rain; the
// stream listing in the listing file; streamflow records on unit 41.
void stream_model(test::TestModel& m, const std::string& gages, const std::string& nam) {
  m.grid.ncol = 4;
  m.grid.nrow = 1;
  m.grid.top = 100.0;
  m.grid.bottoms = {0.0};
  m.ibound = {-1, 1, 1, 1};
  m.strt.assign(4, 50.0);
  m.T = 1000.0;
  const std::string sfr = "3 1 0 0 1.0 0.0001 -1 -41\n"
                          "1 1 2 1 1 100.0\n1 1 3 1 2 50.0\n1 1 4 1 3 80.0\n"
                          "1 0 0\n"
                          "1 1 0 0 20.0 3.0 0.002 0.005 0.03\n0.001 1.0 61.0 4.0\n0.001 1.0 59.5 4.0\n"
                          "-1 0 0\n";
  m.packages = {{"SFR", sfr}, {"GAGE", gages}};
  m.nam_extra = "DATA(BINARY) 41 m.sfo\n" + nam;
}

// The reach rows of the stream listings in `listing`, in order: each row's
// numbers.
std::vector<std::vector<double>> listing_rows(const std::string& listing) {
  std::vector<std::vector<double>> rows;
  bool in_table = false;
  for (const std::string& l : lines_of(listing)) {
    if (l.find("STREAM LISTING") != std::string::npos) {
      in_table = true;
      continue;
    }
    if (!in_table) continue;
    const std::vector<double> v = numbers(l);
    if (v.size() == 16) rows.push_back(v);
    else if (!rows.empty() && l.find_first_not_of(' ') == std::string::npos && v.empty()) continue;
  }
  return rows;
}

TEST(GageRun, StreamGageLinesMatchTheStreamListingAndRecords) {
  test::TestModel m;
  // gage 1 on reach 2 (OUTTYPE 4), gage 2 on reach 3 (OUTTYPE 0), gage 3 on
  // reach 2 again (OUTTYPE 2) sharing gage 1's file.
  stream_model(m, "3\n1 2 50 4\n1 3 51 0\n1 2 50 2\n", "DATA 50 m.g50\nDATA 51 m.g51\n");
  m.periods = {{10.0, 2, 1.0, false}, {5.0, 1, 1.0, false}};
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE BUDGET\nPRINT BUDGET\nPERIOD 1 STEP 2\nSAVE BUDGET\nPRINT BUDGET\n"
         "PERIOD 2 STEP 1\nSAVE BUDGET\nPRINT BUDGET\n";
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const std::string g50 = m.dir.read("m.g50"), g51 = m.dir.read("m.g51");
  const auto l50 = lines_of(g50), l51 = lines_of(g51);
  ASSERT_GE(l50.size(), 4u) << g50;
  EXPECT_EQ(l50[0], R"( "GAGE No.  1:  K,I,J Coord. =   1,  1,  3;  STREAM SEGMENT =   1;  REACH =   2 ")");
  EXPECT_EQ(l50[1], R"(     "DATA: Time           Stage            Flow           Depth           Width      Midpt-Flow)"
                    R"(         Precip.              ET          Runoff     Conductance        HeadDiff       Hyd.Grad.")");
  EXPECT_EQ(l50[2], R"( "GAGE No.  3:  K,I,J Coord. =   1,  1,  3;  STREAM SEGMENT =   1;  REACH =   2 ")");
  EXPECT_EQ(l51[0], R"( "GAGE No.  2:  K,I,J Coord. =   1,  1,  4;  STREAM SEGMENT =   1;  REACH =   3 ")");
  EXPECT_EQ(l51[1], R"(     "DATA: Time           Stage            Flow")");

  // The shared file holds, per step, gage 1's line then gage 3's.
  const auto d50 = data_lines(g50), d51 = data_lines(g51);
  ASSERT_EQ(d50.size(), 6u) << g50;
  ASSERT_EQ(d51.size(), 3u) << g51;
  const auto rows = listing_rows(m.listing());
  ASSERT_EQ(rows.size(), 9u) << m.listing();
  const auto so = test::read_budget_records(m.dir.file("m.sfo"));
  const double times[] = {5.0, 10.0, 15.0};
  const int kper[] = {1, 1, 2}, kstp[] = {1, 2, 1};
  int nflow = 0;
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE("step " + std::to_string(step + 1));
    const auto& a = d50[static_cast<std::size_t>(2 * step)];
    const auto& b = d50[static_cast<std::size_t>(2 * step + 1)];
    const auto& c = d51[static_cast<std::size_t>(step)];
    ASSERT_EQ(a.size(), 12u);
    ASSERT_EQ(b.size(), 6u);
    ASSERT_EQ(c.size(), 3u);
    for (const auto* v : {&a, &b, &c}) EXPECT_TRUE(close((*v)[0], times[step])) << (*v)[0];
    // listing row: lay row col seg rch, into, to aquifer, out, runoff, precip,
    // ET, stage, depth, width, conductance, gradient
    const auto& r2 = rows[static_cast<std::size_t>(3 * step + 1)];
    const auto& r3 = rows[static_cast<std::size_t>(3 * step + 2)];
    EXPECT_TRUE(close(a[1], r2[11], 1e-4)) << "stage " << a[1] << " vs " << r2[11];
    EXPECT_TRUE(close(a[2], r2[7], 1e-3)) << "flow " << a[2] << " vs " << r2[7];
    EXPECT_TRUE(close(a[3], r2[12], 1e-3)) << "depth " << a[3] << " vs " << r2[12];
    EXPECT_TRUE(close(a[4], r2[13], 1e-3)) << "width " << a[4] << " vs " << r2[13];
    EXPECT_GT(a[5], std::min(r2[5], r2[7]) * 0.999);  // midpoint flow between inflow and outflow
    EXPECT_LT(a[5], std::max(r2[5], r2[7]) * 1.001);
    EXPECT_TRUE(close(a[8], r2[8], 1e-3)) << "runoff " << a[8] << " vs " << r2[8];
    EXPECT_TRUE(close(a[9], r2[14], 1e-3)) << "conductance " << a[9] << " vs " << r2[14];
    EXPECT_TRUE(close(a[11], r2[15], 1e-3)) << "gradient " << a[11] << " vs " << r2[15];
    EXPECT_TRUE(close(a[10] * a[9], r2[6], 1e-3)) << "leakage " << a[10] * a[9] << " vs " << r2[6];
    // gage 3 (OUTTYPE 2) shows the same reach's conductance, head difference, gradient
    for (int x = 1; x <= 2; ++x) EXPECT_EQ(b[static_cast<std::size_t>(x)], a[static_cast<std::size_t>(x)]);
    for (int x = 3; x <= 5; ++x) EXPECT_EQ(b[static_cast<std::size_t>(x)], a[static_cast<std::size_t>(x + 6)]);
    EXPECT_TRUE(close(c[1], r3[11], 1e-4));
    EXPECT_TRUE(close(c[2], r3[7], 1e-3));
    // the flows against the streamflow records (full precision)
    for (const auto& rec : so) {
      if (rec.text != "STREAMFLOW OUT  " || rec.kper != kper[step] || rec.kstp != kstp[step]) continue;
      ++nflow;
      EXPECT_TRUE(close(a[2], rec.cell(3, 1, 1), 1e-6)) << a[2] << " vs " << rec.cell(3, 1, 1);
      EXPECT_TRUE(close(c[2], rec.cell(4, 1, 1), 1e-6)) << c[2] << " vs " << rec.cell(4, 1, 1);
    }
  }
  EXPECT_EQ(nflow, 3);
  // the leakage of the gaged reaches belongs to the budget's stream leakage
  const double budget = test::budget_rate(m.listing(), "STREAM LEAKAGE", false);
  const auto& last = d50[4];
  EXPECT_TRUE(close(rows[6][6] + last[10] * last[9] + rows[8][6], budget, 1e-3))
      << rows[6][6] + last[10] * last[9] + rows[8][6] << " vs " << budget;
}

// Transient routing in 4 sub-steps: each step of a transient period gives
// 4 lines at (TOTIM - DELT) + k DELT / 4, a steady step one line; the last
// sub-step's flow is the step's streamflow record.
TEST(GageRun, OneLinePerRoutingSubStep) {
  test::TestModel m;
  m.grid.ncol = 5;
  m.grid.nrow = 1;
  m.grid.top = 100.0;
  m.grid.bottoms = {0.0};
  m.ibound.assign(5, 1);
  m.ibound[0] = -1;
  m.strt.assign(5, 10.0);
  m.T = 1.0e4;
  std::string sfr = "REACHINPUT TRANSROUTE\n4 1 0 0 1.0 0.0001 40 -41 0 1 4 1 1.0E-6\n";
  for (int r = 1; r <= 4; ++r) sfr += "1 1 " + std::to_string(r + 1) + " 1 " + std::to_string(r) + " 500\n";
  auto seg = [](const char* q) {
    return std::string("1 0 0\n1 1 0 0 ") + q + " 0 0 0 0.03\n0 1.0 61.0 10\n0 1.0 59.0 10\n";
  };
  m.packages = {{"SFR", sfr + seg("5") + seg("50")}, {"GAGE", "1\n1 4 50 0\n"}};
  m.nam_extra = "DATA(BINARY) 41 m.sfo\nDATA 50 m.g50\n";
  m.periods = {{1.0, 1, 1.0, true}, {20.0, 2, 1.0, false}};
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE BUDGET\nPERIOD 2 STEP 1\nSAVE BUDGET\nPERIOD 2 STEP 2\n"
         "SAVE BUDGET\n";
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const auto d = data_lines(m.dir.read("m.g50"));
  ASSERT_EQ(d.size(), 9u) << m.dir.read("m.g50");
  const double times[] = {1.0, 3.5, 6.0, 8.5, 11.0, 13.5, 16.0, 18.5, 21.0};
  for (std::size_t k = 0; k < 9; ++k) {
    ASSERT_EQ(d[k].size(), 3u);
    EXPECT_TRUE(close(d[k][0], times[k], 1e-6)) << "line " << k + 1 << ": " << d[k][0];
  }
  EXPECT_TRUE(close(d[0][2], 5.0, 1e-4)) << d[0][2];
  // The rise to 50 travels down 2000 m at about 3 m a day: over the 20 days
  // its front gets about 60 m into the first reach, and the last reach's
  // flow stays at 5 in every sub-step.
  for (std::size_t k = 1; k < 9; ++k) {
    EXPECT_GE(d[k][2], d[k - 1][2]) << "line " << k + 1;
    EXPECT_LT(d[k][2], 5.01) << "line " << k + 1;
  }
  const auto so = test::read_budget_records(m.dir.file("m.sfo"));
  ASSERT_EQ(so.size(), 3u);
  for (std::size_t st = 0; st < 3; ++st) {
    const std::size_t last = st == 0 ? 0 : 4 * st;
    EXPECT_TRUE(close(d[last][2], so[st].cell(5, 1, 1), 1e-6)) << d[last][2] << " vs " << so[st].cell(5, 1, 1);
  }
}

// Unsaturated flow beneath a reach over a deep water table: OUTTYPE 6 shows
// the cell's head and the zone's balance, OUTTYPE 7 the time and the 20
// rows of the profile in the steps whose leakage is saved.
TEST(GageRun, UnsaturatedZoneBeneathAReach) {
  test::TestModel m;
  m.grid.ncol = 5;
  m.grid.nrow = 2;
  m.grid.top = 100.0;
  m.grid.bottoms = {0.0};
  m.ibound.assign(10, 1);
  m.ibound[4] = -1;
  m.strt.assign(10, 20.0);
  m.S = 0.1;
  m.periods = {{1.0, 1, 1.0, true}, {6.0, 3, 1.0, false}};
  m.packages = {{"SFR", "REACHINPUT\n1 1 0 0 1.0 0.0001 40 0 3 4 2 20\n"
                        "1 1 1 1 1 10.0 59.5 0.001 1.0 0.5 0.30 0.21 3.5 0.2\n1 0 0\n"
                        "1 1 0 0 5.0 0 0 0 0.03\n0.5\n0.5\n-1 0 0\n"},
                {"GAGE", "2\n1 1 50 6\n1 1 51 7\n"}};
  m.nam_extra = "DATA 50 m.g50\nDATA 51 m.g51\n";
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\nSAVE BUDGET\nPERIOD 2 STEP 1\nSAVE HEAD\n"
         "PERIOD 2 STEP 3\nSAVE HEAD\nSAVE BUDGET\n";
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const auto six = data_lines(m.dir.read("m.g50"));
  ASSERT_EQ(six.size(), 4u) << m.dir.read("m.g50");
  const auto heads = m.heads();
  const auto cbc = m.budgets();
  ASSERT_EQ(heads.size(), 3u);
  const std::size_t line_of[] = {0, 1, 3};
  for (std::size_t h = 0; h < 3; ++h) {
    const auto& v = six[line_of[h]];
    ASSERT_EQ(v.size(), 9u);
    EXPECT_TRUE(close(v[3], heads[h].values[0], 1e-5)) << "head " << v[3] << " vs " << heads[h].values[0];
  }
  int nleak = 0;
  for (const auto& rec : cbc) {
    if (rec.text != "  STREAM LEAKAGE") continue;
    const auto& v = six[rec.kper == 1 ? 0 : 3];
    if (rec.kper == 1) {
      // steady: the loss passes straight to the aquifer
      EXPECT_TRUE(close(v[5], rec.cell(1, 1, 1), 1e-5)) << "loss " << v[5] << " vs " << rec.cell(1, 1, 1);
    } else {
      // transient: the aquifer receives the zone's recharge; the loss is
      // that recharge plus the change of storage in the zone
      EXPECT_TRUE(close(v[6], rec.cell(1, 1, 1), 1e-5)) << "recharge " << v[6] << " vs " << rec.cell(1, 1, 1);
      EXPECT_TRUE(close(v[5], v[6] + v[7], 1e-5)) << "loss " << v[5] << " vs " << v[6] + v[7];
    }
    ++nleak;
  }
  EXPECT_EQ(nleak, 2);
  for (std::size_t k = 2; k < 4; ++k)  // storage grows by its rate of change over each step of 2
    EXPECT_TRUE(close(six[k][8] - six[k - 1][8], 2.0 * six[k][7], 1e-5)) << six[k][8] << " " << six[k - 1][8];
  // the profile: a time line and 20 rows in the two steps that save budgets
  const auto seven = lines_of(m.dir.read("m.g51"));
  ASSERT_EQ(seven.size(), 2u + 2u * 21u) << m.dir.read("m.g51");
  EXPECT_TRUE(close(numbers(seven[2]).at(0), 1.0, 1e-6));
  EXPECT_TRUE(close(numbers(seven[23]).at(0), 7.0, 1e-6));
  for (std::size_t k = 3; k < 23; ++k) EXPECT_EQ(numbers(seven[k]).size(), 3u) << seven[k];
}

// Segment 2 diverts from segment 1 (flow 8) by its priority; no leakage.
// The diversion gage shows the maximum rate that the priority allows, the
// rate diverted and the flow upstream of the diversion.
TEST(GageRun, DiversionGageMaximumRateByPriority) {
  struct Case {
    int iprior;
    double wanted, max_rate, diverted;
  };
  const Case cases[] = {{0, 5, 5, 5}, {-1, 12, 12, 0}, {-2, 0.25, 2, 2}, {-3, 3, 5, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE("IPRIOR " + std::to_string(c.iprior));
    test::TestModel m;
    m.grid.ncol = 3;
    m.grid.nrow = 1;
    m.grid.top = 100.0;
    m.grid.bottoms = {0.0};
    m.ibound = {-1, 1, 1};
    m.strt.assign(3, 50.0);
    std::ostringstream seg;
    seg << "1 0 0 0 8.0 0 0 0\n0 1 60 5 1\n0 1 60 5 1\n"
        << "2 0 0 1 " << c.iprior << " " << c.wanted << " 0 0 0\n0 1 60 5 1\n0 1 60 5 1\n";
    m.packages = {{"SFR", "2 2 0 0 1.0 0.0001 40 0\n1 1 2 1 1 10.0\n1 1 3 2 1 10.0\n2 0 0\n" + seg.str()},
                  {"GAGE", "1\n2 1 50 5\n"}};
    m.nam_extra = "DATA 50 m.g50\n";
    const test::RunResult r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const std::string g = m.dir.read("m.g50");
    const auto l = lines_of(g);
    ASSERT_GE(l.size(), 3u) << g;
    char line[100];
    std::snprintf(line, sizeof line, " \"STREAM SEGMENT   2 IS DIVERTED FROM SEGMENT   1 DIVERSION TYPE IS IPRIOR OF %3d \"",
                  c.iprior);
    EXPECT_EQ(l[1], line);
    EXPECT_EQ(l[2], R"(     "DATA: Time           Stage       Max.-Rate   Rate-Diverted   Upstream-Flow ")");
    const auto d = data_lines(g);
    ASSERT_EQ(d.size(), 1u) << g;
    ASSERT_EQ(d[0].size(), 5u);
    EXPECT_TRUE(close(d[0][2], c.max_rate)) << d[0][2];
    EXPECT_TRUE(close(d[0][3], c.diverted)) << d[0][3];
    EXPECT_TRUE(close(d[0][4], 8.0)) << d[0][4];
  }
}

// A diversion gage placed where there is no diversion head: the warning in
// the gage file, then the OUTTYPE 0 header and lines.  A gage on no reach
// gets a listing warning and an empty file.
TEST(GageRun, MisplacedDiversionGagesFallBackAndUnplacedGagesStayEmpty) {
  test::TestModel m;
  stream_model(m, "2\n1 1 50 5\n1 9 52 0\n", "DATA 50 m.g50\nDATA 52 m.g52\n");
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const auto a = lines_of(m.dir.read("m.g50"));
  ASSERT_GE(a.size(), 5u);
  EXPECT_EQ(a[1], "");
  EXPECT_EQ(a[2], "  *** WARNING ***  GAGE   1 ON STREAM SEGMENT   1 NOT A DIVERSION AS THERE IS NO UPSTREAM SEGMENT "
                  "OR  DIVERSION TYPE (IPRIOR)");
  EXPECT_EQ(a[3], "           RESETTING OUTTYPE FROM 5 TO 0");
  EXPECT_EQ(a[4], R"(     "DATA: Time           Stage            Flow")");
  EXPECT_EQ(data_lines(m.dir.read("m.g50")).at(0).size(), 3u);
  EXPECT_EQ(m.dir.read("m.g52"), "");
  const std::string l = m.listing();
  EXPECT_TRUE(test::contains(l, "  *** WARNING ***   GAGE   2 NOT LOCATED ON ACTIVE STREAM REACH")) << l;
  EXPECT_TRUE(test::contains(l, "          NO DATA WILL BE WRITTEN TO UNIT  52"));
}

TEST(GageRun, PackageTurnsItselfOff) {
  struct Case {
    const char* what;
    bool sfr;
    std::string gages, message;
  };
  const Case cases[] = {
      {"no gages", true, "0\n", " NUMGAGE=0, SO GAGE IS BEING TURNED OFF"},
      {"neither streams nor lakes", false, "1\n1 1 50 0\n",
       " GAGE PACKAGE ACTIVE EVEN THOUGH SFR AND LAK PACKAGES ARE INACTIVE: GAGE PACKAGE IS BEING TURNED OFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestModel m;
    stream_model(m, c.gages, "DATA 50 m.g50\n");
    if (!c.sfr) {
      m.packages.erase(m.packages.begin());
      m.nam_extra = "DATA 50 m.g50\n";
    }
    const test::RunResult r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    EXPECT_TRUE(test::contains(m.listing(), c.message)) << m.listing();
    EXPECT_EQ(m.dir.read("m.g50"), "");
  }
}

// Bad gage input stops the run before its first step with a non-zero status
// and a message naming the file, the line and the value.
TEST(GageRun, BadInputStops) {
  struct Case {
    const char* what;
    std::string gages, nam, message;
  };
  const Case cases[] = {
      {"first value 0", "2\n1 1 50 0\n0 1 50 0\n", "DATA 50 m.g50\n",
       "*** ERROR *** Expected non-zero value for segment no."},
      {"value not an integer", "1\n1 x 50 0\n", "DATA 50 m.g50\n", "m.GAGE:2"},
      {"record missing", "2\n1 1 50 0\n", "DATA 50 m.g50\n", "m.GAGE"},
      {"stream gage on unit 0", "1\n1 1 0 0\n", "", "m.GAGE:2: GAGE: the unit of stream gage 1 must be greater than 0"},
      {"stream gage on a negative unit", "1\n1 1 -50 0\n", "DATA 50 m.g50\n",
       "m.GAGE:2: GAGE: the unit of stream gage 1 must be greater than 0 (the unit of a DATA entry of the name file), "
       "got -50"},
      {"unit not open", "1\n1 1 50 0\n", "", "50: the unit is not open"},
      {"lake gage unit not open", "1\n-1 -55 2\n", "DATA 50 m.g50\n", "GAGE: the unit of lake gage 1"},
      {"the listing file", "1\n1 1 7 0\n", "", "7: it is the listing file"},
      {"an input file", "1\n1 1 11 0\n", "", "m.GAGE:2: GAGE: the unit of stream gage 1 must be a writable DATA file"},
      {"a binary file", "1\n1 1 41 0\n", "", "needs type DATA (text)"},
      {"lake number out of range", "1\n-2147483648 50\n", "DATA 50 m.g50\n", "out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestModel m;
    stream_model(m, c.gages, c.nam);
    const test::RunResult r = m.run();
    const std::string l = m.listing();
    // The package's own "*** ERROR" lines stand in the listing only.
    const bool own = c.message.find("*** ERROR") != std::string::npos;
    test::expect_stopped(r, l, {c.message}, c.what, {.seen = own ? test::Seen::Listing : test::Seen::ListingAndScreen});
    EXPECT_FALSE(test::contains(l, "STREAM LISTING"));
  }
}

// ---- lakes: whole runs ------------------------------------------------------------------------

// A lake in the centre cell of layer 1 of a 3 x 3 x 2 grid, over a cell of
// layer 2 among specified heads at 2: stage 5, lakebed leakance 0.1,
// precipitation 0.02, evaporation 0.005, a runoff entry of -2 (twice the
// precipitation on the footprint) and withdrawal 1; the gages on units 50-52.
void lake_model(test::TestModel& m, bool steady, const std::string& gages) {
  m.grid = {2, 3, 3, 10.0, 10.0, 10.0, {0.0, -10.0}};
  m.ibound.assign(18, 0);
  m.strt.assign(18, 2.0);
  for (int n = 9; n < 18; ++n) m.ibound[static_cast<std::size_t>(n)] = -1;
  m.ibound[m.at(2, 2, 2)] = 1;
  m.periods = {{steady ? 1.0 : 6.0, steady ? 1 : 3, 1.0, steady}};
  m.T = 1.0e6;
  std::string oc = "HEAD SAVE UNIT 30\n";
  for (int n = 1; n <= 3; ++n) oc += "PERIOD 1 STEP " + std::to_string(n) + "\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n";
  m.oc = oc;
  const std::string lak = "# one lake\n1 40\n-1 50 1.0E-8\n5.0" + std::string(steady ? " 0 20\n" : "\n") +
                          "1 0 0\nINTERNAL 1 (FREE) -1\n0 0 0\n0 1 0\n0 0 0\nCONSTANT 0\n" +
                          test::constant_array(0.1) + test::constant_array(0.1) + "0\n0.02 0.005 -2 1\n";
  m.packages = {{"LAK", lak}, {"GAGE", gages}};
  m.nam_extra = "DATA 50 m.g50\nDATA 51 m.g51\nDATA 52 m.g52\n";
}

// The numbers of the row of lake 1 below the first line holding `heading`
// after `from`.
std::vector<double> row_after(const std::string& text, std::size_t from, const std::string& heading) {
  const std::size_t h = text.find(heading, from);
  if (h == std::string::npos) return {};
  const std::size_t p = text.find('\n', h) + 1;
  return numbers(text.substr(p, text.find('\n', p) - p));
}

// A lake gage's lines equal the lake budget tables of the listing, step by
// step: stage and volume, the step's volumes (OUTTYPE 1), the rates
// (OUTTYPE 4), with the runoff the budget used.
TEST(GageRun, LakeGageLinesEqualTheLakeBudget) {
  test::TestModel m;
  lake_model(m, false, "3\n-1 -50 1\n-1 -51 4\n-1 52\n");
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const auto one = data_lines(m.dir.read("m.g50")), four = data_lines(m.dir.read("m.g51"));
  const auto zero = data_lines(m.dir.read("m.g52"));
  ASSERT_EQ(one.size(), 4u) << m.dir.read("m.g50");
  ASSERT_EQ(four.size(), 4u) << m.dir.read("m.g51");
  ASSERT_EQ(zero.size(), 4u) << m.dir.read("m.g52");
  ASSERT_EQ(one[0].size(), 14u);
  for (std::size_t n = 0; n < 14; ++n) EXPECT_TRUE(close(one[0][n], n == 1 ? 5.0 : n == 2 ? 500.0 : 0.0, 1e-6));
  const std::string lst = m.listing();
  const std::string mark = "\n                 HYDROLOGIC BUDGET SUMMARIES FOR SIMULATED LAKES";  // the step's tables
  const double dt = 2.0;
  std::size_t p = lst.find(mark);
  for (std::size_t k = 1; k <= 3; ++k, p = lst.find(mark, p + 1)) {
    SCOPED_TRACE("step " + std::to_string(k));
    ASSERT_NE(p, std::string::npos);
    const auto a = row_after(lst, p, " LAKE    STAGE");    // lake, stage, volume, change, P, E, runoff
    const auto b = row_after(lst, p, " LAKE    INFLOW");   // lake, GW in, GW out, SW in, SW out, withdrawal
    const auto c = row_after(lst, p, " LAKE    INFLUX");   // lake, influx, area, stage changes, percent
    ASSERT_GE(a.size(), 7u);
    ASSERT_GE(b.size(), 6u);
    ASSERT_GE(c.size(), 6u);
    const auto& v = one[k];
    const auto& q = four[k];
    ASSERT_EQ(v.size(), 14u);
    ASSERT_EQ(q.size(), 15u);
    EXPECT_TRUE(close(v[0], dt * static_cast<double>(k), 1e-6));
    for (const auto* x : {&v, &q, &zero[k]}) {
      EXPECT_TRUE(close((*x)[1], a[1], 1e-4)) << "stage " << (*x)[1] << " vs " << a[1];
      EXPECT_TRUE(close((*x)[2], a[2], 1e-3)) << "volume " << (*x)[2] << " vs " << a[2];
    }
    // OUTTYPE 1: P, E, runoff, GW in, GW out, SW in, SW out, withdrawal as volumes
    const double want[] = {a[4], a[5], a[6], b[1], b[2], b[3], b[4], b[5]};
    for (int n = 0; n < 8; ++n) {
      EXPECT_TRUE(test::close(v[static_cast<std::size_t>(3 + n)], want[n], 1e-3, 1e-3))
          << "volume column " << n + 4 << ": " << v[static_cast<std::size_t>(3 + n)] << " vs " << want[n];
      EXPECT_TRUE(test::close(q[static_cast<std::size_t>(4 + n)] * dt, want[n], 1e-3, 1e-3))
          << "rate column " << n + 5 << ": " << q[static_cast<std::size_t>(4 + n)] << " vs " << want[n] / dt;
    }
    EXPECT_TRUE(close(v[5], 2.0 * 0.02 * 100.0 * dt, 1e-5)) << "the runoff the budget used, not the entry";
    EXPECT_TRUE(close(q[3] * dt, a[3], 1e-3)) << "volume change " << q[3] << " vs " << a[3];
    EXPECT_TRUE(test::close(v[13], c[5], 1e-3, 1e-3)) << "percent " << v[13] << " vs " << c[5];
    EXPECT_GT(v[7], 0.0);  // the lake loses to the aquifer below
  }
}

// A steady step leaves the changes of stage and volume at 0: an OUTTYPE 2
// line shows zeros in those four columns.
TEST(GageRun, SteadyLakeGageShowsNoChanges) {
  test::TestModel m;
  lake_model(m, true, "1\n-1 -50 2\n");
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const auto d = data_lines(m.dir.read("m.g50"));
  ASSERT_EQ(d.size(), 2u) << m.dir.read("m.g50");
  ASSERT_EQ(d[1].size(), 8u);
  for (std::size_t n = 3; n <= 6; ++n) EXPECT_EQ(d[1][n], 0.0) << "column " << n + 1;
  EXPECT_NE(d[1][1], 5.0);  // the stage moved to its steady balance
}

// ---- in process: headers, echo and lake lines ----------------------------------------------

class GageFiles : public test::PackageTest {
 protected:
  GageFiles() : PackageTest(3, 1, 1) {}
  static constexpr int kOut = 50;

  void SetUp() override {
    PackageTest::SetUp();
    gbl().PKGUNIT(pkg::GAGE) = kIn;
    fresh_out();
  }
  // A new, empty gage file on kOut.
  void fresh_out() {
    units().close(kOut);
    open_output(kOut, "g.out");
  }
  // A stream module of one segment of two reaches in columns 1 and 2, and
  // segment 2 diverting from it (IPRIOR -2) with one reach in column 3.
  void streams() {
    Sfr& s = SFRDATA.create();
    s.NSTRM = 3;
    s.NSS = 2;
    s.SFRNPROFILE = 1;
    s.SFRREACHIDX = Array<int>::make(6, 3);
    s.SFRREACHIDX.fill(0);
    const int idx[3][5] = {{1, 1, 1, 1, 1}, {1, 1, 2, 1, 2}, {1, 1, 3, 2, 1}};
    for (int l = 1; l <= 3; ++l)
      for (int r = 1; r <= 5; ++r) s.SFRREACHIDX(r, l) = idx[l - 1][r - 1];
    s.SFRREACHVAL = Array<float>::make(30, 3);
    s.SFRREACHQ = Array<float>::make(5, 3);
    for (int l = 1; l <= 3; ++l) {
      for (int r = 1; r <= 30; ++r) s.SFRREACHVAL(r, l) = static_cast<float>(100 * l + r);
      for (int r = 1; r <= 5; ++r) s.SFRREACHQ(r, l) = static_cast<float>(-(100 * l + r));
    }
    s.SFRSEGCODE = Array<int>::make(4, 2);
    s.SFRSEGCODE.fill(1);
    s.SFRSEGLINK = Array<int>::make(2, 2);
    s.SFRSEGLINK.fill(0);
    s.SFRSEGLINK(1, 2) = 1;
    s.SFRSEGLINK(2, 2) = -2;
    s.SFRSEGVAL = Array<float>::make(26, 2);
    s.SFRSEGVAL.fill(0.5f);
    s.SEGOUTQ = Array<float>::make(2);
    s.SEGOUTQ.fill(10.0f);
    s.UZPROFDEPTH = s.UZPROFAVGWC = s.UZPROFCELLWC = Array<float>::make(1, 1);
    SGWF2SFR7SAVEPTR(1);
  }
  // A lake module of two lakes, stages 10.5 and 20.25, volumes 1000 and 2000.
  void lakes() {
    Lak& l = LAKDATA.create();
    l.NLAKES = 2;
    lak_allocate_stages(l, 2);
    l.LKSTAGEIN = Array<float>::make(2);
    l.LKSTAGEIN(1) = 10.5f;
    l.LKSTAGEIN(2) = 20.25f;
    l.LKVOL(1) = 1000.0f;
    l.LKVOL(2) = 2000.0f;
    SGWF2LAK7SAVEPTR(1);
  }
  void read_gages(const std::string& text, int sfr_unit, int lak_unit) {
    input(text);
    int in = kIn;
    GWF2GAGE7AR(in, sfr_unit, lak_unit, 1);
    gbl().PKGUNIT(pkg::GAGE) = in;
  }
  std::string out() {
    units().get(kOut)->flush();
    return dir.read("g.out");
  }
};

// Each OUTTYPE's header: its titles match the values of its lines, with and
// without UZF; OUTTYPE 3 is OUTTYPE 0's; one outside the table writes the
// identification line only.
TEST_F(GageFiles, StreamHeaderTitlesMatchTheLineValues) {
  for (int uzf : {0, 1}) {
    for (int outtype : {0, 1, 2, 3, 4, 5, 6, 8, -1}) {
      SCOPED_TRACE("OUTTYPE " + std::to_string(outtype) + " UZF " + std::to_string(uzf));
      fresh_out();
      streams();
      const int reach = outtype == 5 ? 3 : 2;
      const int seg = outtype == 5 ? 2 : 1;
      read_gages("1\n" + std::to_string(seg) + " " + std::to_string(reach == 3 ? 1 : 2) + " 50 " +
                     std::to_string(outtype) + "\n",
                 1, 0);
      GWF2GAGE7RP(0, uzf, 1, 1);
      SGWF2GAGE7STREAMOUT(uzf, 7.5f, sfr().SFRREACHQ, 1);
      const auto l = lines_of(out());
      if (outtype < 0 || outtype > 7) {
        EXPECT_EQ(l.size(), 1u);
        continue;
      }
      const std::size_t head = outtype == 5 ? 2 : 1;
      ASSERT_EQ(l.size(), head + 2);
      EXPECT_EQ(l[head].substr(0, 16), "     \"DATA: Time");
      EXPECT_EQ(l[head].back(), '"');
      const auto v = numbers(l[head + 1]);
      EXPECT_EQ(titles(l[head]), static_cast<int>(v.size())) << l[head] << "\n" << l[head + 1];
      if (outtype == 3) {
        EXPECT_EQ(l[head], R"(     "DATA: Time           Stage            Flow")");
      }
      EXPECT_EQ(v.at(0), 7.5);
      EXPECT_EQ(v.at(1), 100.0 * reach + 15);  // the stage, row 15
      if (outtype == 1 || outtype == 4) {
        EXPECT_EQ(v.at(3), 100.0 * reach + 7);  // depth of a segment computed by a method, row 7
        EXPECT_EQ(v.at(5), -(100.0 * reach + 1));  // midpoint flow, SFRREACHQ row 1
        if (uzf) {
          EXPECT_EQ(v.at(9), 100.0 * reach + 24);
        }
      }
      if (outtype == 5) {
        // IPRIOR -2: the fraction 0.5 of the flow above the diversion,
        // rate diverted (row 10) plus the source segment's outflow
        const double f = 100.0 * reach + 10 + 10.0;
        EXPECT_EQ(v.at(2), 0.5 * f);
        EXPECT_EQ(v.at(3), 100.0 * reach + 10);
        EXPECT_EQ(v.at(4), f);
      }
    }
  }
}

TEST_F(GageFiles, DepthOfASpecifiedDepthSegmentAndTheProfileLine) {
  streams();
  sfr().SFRSEGCODE(1, 1) = 0;  // ICALC 0: stage minus streambed top
  read_gages("2\n1 2 50 1\n1 2 50 6\n", 1, 0);
  GWF2GAGE7RP(0, 0, 1, 1);
  SGWF2GAGE7STREAMOUT(0, 1.0f, sfr().SFRREACHQ, 0);
  const auto d = data_lines(out());
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].at(3), 215.0 - 203.0);
  EXPECT_EQ(d[1].at(2), 207.0);  // OUTTYPE 6 shows row 7 whatever the method

  // OUTTYPE 7 without unsaturated flow: the time line only, in steps whose
  // profile flag is set
  fresh_out();
  read_gages("1\n1 1 50 7\n", 1, 0);
  GWF2GAGE7RP(0, 0, 1, 1);
  SGWF2GAGE7STREAMOUT(0, 1.0f, sfr().SFRREACHQ, 0);
  SGWF2GAGE7STREAMOUT(0, 2.0f, sfr().SFRREACHQ, 1);
  const auto l = lines_of(out());
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[2], "     2.0000000E+00");
}

// A diversion gage on the second reach of a diversion: the warning with
// the reach number in its file, then OUTTYPE 0.
TEST_F(GageFiles, DiversionGageOffTheFirstReach) {
  streams();
  sfr().SFRREACHIDX(5, 3) = 2;
  read_gages("1\n2 2 50 5\n", 1, 0);
  GWF2GAGE7RP(0, 0, 1, 1);
  SGWF2GAGE7STREAMOUT(0, 1.0f, sfr().SFRREACHQ, 0);
  const auto l = lines_of(out());
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(l[2], "  *** WARNING ***  GAGE   1 ON STREAM SEGMENT   2 REACH NO.   2 IS NOT LOCATED ON FIRST REACH OF A "
                  "DIVERSION");
  EXPECT_EQ(l[3], "           RESETTING OUTTYPE FROM 5 TO 0");
  EXPECT_EQ(l[4], R"(     "DATA: Time           Stage            Flow")");
  EXPECT_EQ(numbers(l[5]).size(), 3u);
  EXPECT_EQ(gage().GAGETAB(gagetab::kOutType, 1), 0);
}

TEST_F(GageFiles, EchoOfStreamAndLakeGages) {
  open_output(51, "g51.out");
  streams();
  lakes();
  read_gages("3\n1 2 50 4\n-2 50\n-2 -51 3\n", 1, 1);
  const auto l = test::rtrimmed_lines(listing());
  auto has = [&](const std::string& s) { return std::find(l.begin(), l.end(), s) != l.end(); };
  EXPECT_TRUE(has("   3 GAGING STATIONS WERE SPECIFIED.")) << listing();
  EXPECT_TRUE(has("     RECORDS WILL BE WRITTEN TO SEPARATE OUTPUT FILES REPRESENTED BY FOLLOWING UNIT NUMBERS:"));
  EXPECT_TRUE(has(" Stream Gages:"));
  EXPECT_TRUE(has("  GAGE #   SEGMENT   REACH   UNIT   OUTTYPE"));
  EXPECT_TRUE(has("       1       1       2      50       4"));
  EXPECT_TRUE(has(" Lake Gages:"));
  EXPECT_TRUE(has("       2      -2      50"));
  EXPECT_TRUE(has("       3      -2     -51       3"));
  const Gage& g = gage();
  EXPECT_EQ(g.GAGETAB(gagetab::kOutType, 2), 0);
  EXPECT_EQ(g.GAGETAB(gagetab::kUnit, 3), -51);
  EXPECT_EQ(g.GAGETAB(gagetab::kOutType, 3), 3);

  open_listing(kList);
  create_modules();
  fresh_out();
  streams();
  read_gages("1\n1 1 50 0\n", 1, 0);
  const std::string one = listing();
  EXPECT_TRUE(test::contains(one, "   1 GAGING STATION WAS SPECIFIED.")) << one;
  EXPECT_TRUE(test::contains(one, "FOLLOWING UNIT NUMBER:\n Stream Gages:")) << one;
}

// Lake headers and time-zero lines of every OUTTYPE: titles against values,
// the initial stage and volume, zeros beyond them.
TEST_F(GageFiles, LakeHeadersAndTimeZeroLines) {
  for (int uzf : {0, 1}) {
    for (int outtype : {0, 1, 2, 3, 4, 5}) {
      SCOPED_TRACE("OUTTYPE " + std::to_string(outtype) + " UZF " + std::to_string(uzf));
      fresh_out();
      lakes();
      read_gages("1\n-2 -50 " + std::to_string(outtype) + "\n", 0, 1);
      GWF2GAGE7RP(1, uzf, 0, 1);
      const auto l = lines_of(out());
      ASSERT_GE(l.size(), 1u);
      EXPECT_EQ(l[0], R"( "GAGE No.  1:  Lake No. =   2 ")");
      if (outtype == 5) {
        EXPECT_EQ(l.size(), 1u);
        continue;
      }
      ASSERT_EQ(l.size(), 3u);
      EXPECT_EQ(l[1].substr(0, 15), "    \"DATA: Time");
      const auto v = numbers(l[2]);
      EXPECT_EQ(titles(l[1]), static_cast<int>(v.size())) << l[1] << "\n" << l[2];
      ASSERT_GE(v.size(), 3u);
      EXPECT_EQ(v[0], 0.0);
      EXPECT_EQ(v[1], 20.25);
      EXPECT_EQ(v[2], 2000.0);
      for (std::size_t x = 3; x < v.size(); ++x) EXPECT_EQ(v[x], 0.0);
      if (outtype == 2) {
        EXPECT_EQ(l[2], "     0.0000000E+00     20.2500000  2.0000000E+03  0.0000000E+00  0.0000000E+00  "
                        "0.0000000E+00  0.0000000E+00  0.0000000E+00");
      }
      if (outtype == 4 && !uzf) {
        EXPECT_TRUE(test::contains(l[1], "Lake-Inflx     Total-Cond    Percent-Err \""));
      }
    }
  }
}

// Gages on what the run does not have: lakes while LAK is off, a lake past
// NLAKES, a stream gage in a run without SFR.  Each is warned of and its
// file stays empty.
TEST_F(GageFiles, GagesOnMissingLakesAndStreams) {
  lakes();
  read_gages("3\n-1 50\n-3 50\n1 1 50 0\n", 0, 1);
  GWF2GAGE7RP(0, 0, 0, 1);
  EXPECT_TRUE(test::contains(listing(), "  *** WARNING ***   GAGE   1 SPECIFIED, YET LAKES NOT ACTIVE")) << listing();
  EXPECT_TRUE(test::contains(listing(), "  *** WARNING ***   GAGE   3 NOT LOCATED ON ACTIVE STREAM REACH"));
  GWF2GAGE7RP(1, 0, 0, 1);
  EXPECT_TRUE(test::contains(listing(), "  *** WARNING ***   GAGE   2 NOT LOCATED ON ACTIVE LAKE")) << listing();
  EXPECT_TRUE(test::contains(listing(), "          NO DATA WILL BE WRITTEN TO UNIT  50"));
  EXPECT_EQ(gage().GAGETAB(gagetab::kReach, 3), kGageNoReach);
  const std::vector<double> runoff = {0.0, 0.0};
  SGWF2GAGE7LAKEOUT(0, 2.0f, lak().LKVOL, lak().LKVOL, lak().LKVOL, lak().LKVOL, runoff);
  EXPECT_EQ(out(), R"( "GAGE No.  1:  Lake No. =   1 ")" "\n" R"(    "DATA: Time       Stage(H)         Volume ")" "\n"
                   "     0.0000000E+00     10.5000000  1.0000000E+03\n     2.0000000E+00      0.0000000  1.0000000E+03\n");
}

// A diversion gage whose segment no longer diverts in a later period adds
// no upstream flow (no look-up outside the segments); with a step of length
// 0 a lake's rates are written as 0.
TEST_F(GageFiles, LinesOfChangedDiversionsAndStepsOfNoLength) {
  streams();
  read_gages("1\n2 1 50 5\n", 1, 0);
  GWF2GAGE7RP(0, 0, 1, 1);
  sfr().SFRSEGLINK(1, 2) = 0;
  sfr().SFRSEGLINK(2, 2) = 0;
  SGWF2GAGE7STREAMOUT(0, 1.0f, sfr().SFRREACHQ, 0);
  const auto d = data_lines(out());
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0], (std::vector<double>{1.0, 315.0, 0.5, 310.0, 310.0}));

  fresh_out();
  lakes();
  Lak& l = lak();
  for (Array<float>* a : {&l.LKTOTCOND, &l.LKPCTERR, &l.LKRUNOFF, &l.LKUZFRUNOFF, &l.LKSWINQ, &l.LKSWOUTQ}) {
    *a = Array<float>::make(2);
    a->fill(1.0f);
  }
  for (Array<double>* a : {&l.LKPRECIPQ, &l.LKEVAPQ, &l.LKUZFSEEPQ, &l.LKWITHDQ}) {
    *a = Array<double>::make(2);
    a->fill(1.0);
  }
  read_gages("1\n-1 -50 4\n", 0, 1);
  GWF2GAGE7RP(1, 0, 0, 1);
  bas().DELT = 0.0f;
  const std::vector<double> runoff = {1.0, 1.0};
  Array<float> zero = Array<float>::make(2);
  zero.fill(0.0f);
  SGWF2GAGE7LAKEOUT(0, 2.0f, l.LKVOL, l.LKVOL, l.LKVOL, zero, runoff);
  const auto v = data_lines(out());
  ASSERT_EQ(v.size(), 2u);
  ASSERT_EQ(v[1].size(), 15u);
  EXPECT_EQ(v[1][3], 0.0);   // volume change per time
  EXPECT_EQ(v[1][12], 0.0);  // connected-lake influx per time
  for (double x : v[1]) EXPECT_TRUE(std::isfinite(x));
}

// The lake lines from given lake values: volumes of the step (OUTTYPE 1 and
// 3), changes (2), rates (4); the runoff the budget used for a negative
// runoff entry; lake gages in gage order on one file; stream gages passed over.
TEST_F(GageFiles, LakeLinesFromTheLakeBudget) {
  struct Case {
    int outtype, uzf;
    std::vector<double> want;  // after time, stage, volume
  };
  // DELT 2.  Lake 1: P 3, E 1.5, runoff used 0.6 (entry -0.2), UZF runoff
  // 0.25, GW in 4, GW out 5, to UZF 0.75, SW in 6, SW out 7, withdrawal 0.5,
  // connected influx (volume) 8, conductance 9, error 0.1, DH 0.2, DV 30,
  // DHC 0.4, initial volume 900, cumulative error 0.3; volume 1000 from 980.
  const Case cases[] = {
      {0, 0, {}},
      {1, 0, {6, 3, 1.2, 8, 10, 12, 14, 1, 8, 9, 0.1}},
      {1, 1, {6, 3, 1.2, 0.5, 8, 10, 1.5, 12, 14, 1, 8, 9, 0.1}},
      {2, 0, {0.2, 30, 0.4, 100, 0.3}},
      {3, 0, {6, 3, 1.2, 8, 10, 12, 14, 1, 8, 9, 0.2, 30, 0.4, 100, 0.3}},
      {3, 1, {6, 3, 1.2, 0.5, 8, 10, 1.5, 12, 14, 1, 8, 9, 0.2, 30, 0.4, 100, 0.3}},
      {4, 0, {10, 3, 1.5, 0.6, 4, 5, 6, 7, 0.5, 4, 9, 0.1}},
      {4, 1, {10, 3, 1.5, 0.6, 0.25, 4, 5, 0.75, 6, 7, 0.5, 4, 9, 0.1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("OUTTYPE " + std::to_string(c.outtype) + " UZF " + std::to_string(c.uzf));
    fresh_out();
    lakes();
    streams();
    Lak& l = lak();
    const int n = 1;
    auto F = [n](float v) { Array<float> a = Array<float>::make(n); a.fill(v); return a; };
    auto D = [n](double v) { Array<double> a = Array<double>::make(n); a.fill(v); return a; };
    l.LKSTAGE(1) = 12.125;
    l.LKVOL(1) = 1000.0f;
    l.LKPRECIPQ = D(3.0);
    l.LKEVAPQ = D(1.5);
    l.LKRUNOFF = F(-0.2f);
    l.LKUZFRUNOFF = F(0.25f);
    l.LKUZFSEEPQ = D(0.75);
    l.LKSWINQ = F(6.0f);
    l.LKSWOUTQ = F(7.0f);
    l.LKWITHDQ = D(0.5);
    l.LKTOTCOND = F(9.0f);
    l.LKPCTERR = F(0.1f);
    l.LKDSTAGE = F(0.2f);
    l.LKDVOLSTEP = F(30.0f);
    l.LKDSTAGECUM = F(0.4f);
    l.LKVOLINIT = F(900.0f);
    l.LKPCTERRCUM = F(0.3f);
    // gage 1 and 3 on lake 1 share the file; gage 2 is a stream gage there
    read_gages("3\n-1 -50 " + std::to_string(c.outtype) + "\n1 1 50 0\n-1 -50 " + std::to_string(c.outtype) + "\n",
               1, 1);
    GWF2GAGE7RP(1, c.uzf, 1, 1);
    const std::size_t before = data_lines(out()).size();
    const std::vector<double> runoff = {0.6};
    SGWF2GAGE7LAKEOUT(c.uzf, 6.0f, F(4.0f), F(5.0f), F(8.0f), F(980.0f), runoff);
    const auto d = data_lines(out());
    ASSERT_EQ(d.size(), before + 2);
    for (std::size_t k = before; k < d.size(); ++k) {
      const auto& v = d[k];
      ASSERT_EQ(v.size(), c.want.size() + 3);
      EXPECT_EQ(v[0], 6.0);
      EXPECT_EQ(v[1], 12.125);
      EXPECT_EQ(v[2], 1000.0);
      for (std::size_t x = 0; x < c.want.size(); ++x)
        EXPECT_TRUE(close(v[x + 3], c.want[x], 1e-6)) << "column " << x + 4 << ": " << v[x + 3] << " vs " << c.want[x];
    }
  }
}

}  // namespace
}  // namespace pel
