// Streamflow routing, the relations of a reach and the step averages: depth
// from flow by each method against closed forms, the eight-point section
// against a wide channel, the flow table inside and beyond its points, the
// secant search on sections that give it trouble (never a NaN), the
// diversion rules and the smoothing factor, the lake-outflow tables and the
// step averages of tabular inflows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "basic/bas.h"
#include "basic/global.h"
#include "streams/sfr.h"
#include "streams/sfr_detail.h"
#include "streams/sfr_route.h"
#include "support/run.h"

namespace pel {
namespace {

bool close(double a, double b, double rtol = 1e-5) { return test::close(a, b, 1e-9, rtol); }

// A module of `nss` segments with room for the relations' inputs.
class SfrRelations : public ::testing::Test {
 protected:
  void SetUp() override {
    SFRDATA.release(1);
    Sfr& s = SFRDATA.create();
    s.NSS = 2;
    s.SFRMANNCONST = 1.0f;
    s.SFRXSECPTS = Array<float>::make(16, 2);
    s.SFRQDWTABLE = Array<float>::make(150, 2);
    s.SFRSEGCODE = Array<int>::make(4, 2);
    s.SFRSEGVAL = Array<float>::make(26, 2);
    s.SFRSEGLINK = Array<int>::make(2, 2);
    s.TABINFLIST = Array<int>::make(3, 3);
    s.TABINFTIME = Array<float>::make(5, 3);
    s.TABINFFLOW = Array<float>::make(5, 3);
  }
  void TearDown() override { SFRDATA.release(1); }
  void section(int seg, std::vector<float> x, std::vector<float> z) {
    for (int i = 0; i < 8; ++i) {
      sfr().SFRXSECPTS(i + 1, seg) = x[static_cast<std::size_t>(i)];
      sfr().SFRXSECPTS(i + 9, seg) = z[static_cast<std::size_t>(i)];
    }
  }
  // Table points (flow, depth, width) of segment `seg`.
  void table(int seg, const std::vector<std::array<float, 3>>& pts) {
    const int n = static_cast<int>(pts.size());
    for (int i = 1; i <= n; ++i) {
      sfr().SFRQDWTABLE(i, seg) = pts[static_cast<std::size_t>(i - 1)][0];
      sfr().SFRQDWTABLE(n + i, seg) = pts[static_cast<std::size_t>(i - 1)][1];
      sfr().SFRQDWTABLE(2 * n + i, seg) = pts[static_cast<std::size_t>(i - 1)][2];
    }
  }
};

TEST_F(SfrRelations, ManningWideChannelAndPowerLawDepthsMatchTheirClosedForms) {
  struct Case {
    double q, n, w, S, C;
  };
  for (const Case c : {Case{10.0, 0.03, 5.0, 0.001, 1.0}, Case{250.0, 0.05, 20.0, 0.0004, 1.486},
                       Case{1e-3, 0.02, 1.0, 0.01, 1.0}}) {
    sfr().SFRMANNCONST = static_cast<float>(c.C);
    sfrroute::Method m;
    m.icalc = 1;
    m.w = static_cast<float>(c.w);
    m.F = static_cast<float>(c.C * c.w * std::sqrt(c.S) / c.n);
    const double want = std::pow(c.n * c.q / (c.C * c.w * std::sqrt(c.S)), 0.6);
    const SfrSection r = sfrroute::depth_of(m, c.q);
    EXPECT_TRUE(close(r.depth, want)) << c.q << ": " << r.depth << " vs " << want;
    EXPECT_DOUBLE_EQ(r.width, c.w);
    // and back: the flow at that depth is the flow given
    EXPECT_TRUE(close(sfrroute::flow_of(m, r.depth).flow, c.q, 1e-4));
  }
  sfrroute::Method p;
  p.icalc = 3;
  p.cd = 0.3;
  p.fd = 0.4;
  p.aw = 8.0;
  p.bw = 0.25;
  for (double q : {0.01, 1.0, 37.0, 5000.0}) {
    const SfrSection r = sfrroute::depth_of(p, q);
    EXPECT_TRUE(close(r.depth, 0.3 * std::pow(q, 0.4)));
    EXPECT_TRUE(close(r.width, 8.0 * std::pow(q, 0.25)));
    EXPECT_TRUE(close(sfrroute::flow_of(p, r.depth).flow, q));
  }
  EXPECT_EQ(sfrroute::depth_of(p, 0.0).depth, 0.0);
  EXPECT_EQ(sfrroute::depth_of(p, -3.0).depth, 0.0);
}

TEST_F(SfrRelations, WideRectangularSectionGivesNearlyTheWideChannelDepth) {
  // Channel 100 wide with walls 5 high; overbanks flat at 5.
  section(1, {0, 1, 2, 2, 102, 102, 103, 104}, {5, 5, 5, 0, 0, 5, 5, 5});
  const double n = 0.03, S = 0.001;
  for (double q : {5.0, 50.0, 200.0}) {
    int iter = 0;
    const SfrSection r = SGWF2SFR7XSECDEPTH(q, S, 1, 1, n, 0.05, iter);
    const double wide = std::pow(n * q / (100.0 * std::sqrt(S)), 0.6);
    EXPECT_TRUE(close(r.depth, wide, 0.03)) << q << ": " << r.depth << " vs " << wide;
    EXPECT_TRUE(close(r.width, 100.0, 1e-6));
    EXPECT_TRUE(close(r.wetper, 100.0 + 2.0 * r.depth, 1e-5));
    // the section carries the flow at the depth found
    EXPECT_TRUE(close(SGWF2SFR7XSECFLOW(r.depth, 1, n, 0.05, S).flow, q, 1e-3));
  }
  // level at or below every point: nothing; a level at a point's elevation
  // leaves that point dry
  const SfrSection dry = SGWF2SFR7XSECFLOW(0.0, 1, n, 0.05, S);
  EXPECT_EQ(dry.flow, 0.0);
  EXPECT_EQ(dry.width, 0.0);
  EXPECT_EQ(dry.wetper, 0.0);
  const SfrSection full = SGWF2SFR7XSECFLOW(5.0, 1, n, 0.05, S);
  EXPECT_TRUE(close(full.width, 100.0, 1e-6));
  EXPECT_TRUE(close(full.wetper, 110.0, 1e-6));
  // only the channel wet: the bank roughness does not matter
  EXPECT_DOUBLE_EQ(SGWF2SFR7XSECFLOW(2.0, 1, n, 0.05, S).flow, SGWF2SFR7XSECFLOW(2.0, 1, n, 0.5, S).flow);
}

TEST_F(SfrRelations, SecantSearchStaysFiniteOnAwkwardSections) {
  // A V section, a section with a flat channel bottom and a nearly vertical
  // bank, and a section of zero channel width.
  const std::vector<std::pair<std::vector<float>, std::vector<float>>> sections = {
      {{0, 10, 20, 30, 30.0001f, 40, 50, 60}, {9, 6, 3, 0, 0, 3, 6, 9}},
      {{0, 0.5f, 1, 1.0001f, 50, 50, 60, 70}, {100, 50, 20, 0, 0, 20, 50, 100}},
      {{0, 1, 2, 2, 2, 2, 3, 4}, {5, 5, 5, 0, 0, 5, 5, 5}},
  };
  for (std::size_t k = 0; k < sections.size(); ++k) {
    section(1, sections[k].first, sections[k].second);
    for (double q : {1e-25, 1e-8, 1e-3, 1.0, 1e3, 1e8, 1e20}) {
      int iter = 0;
      const SfrSection r = SGWF2SFR7XSECDEPTH(q, 0.002, 1, 3, 0.035, 0.07, iter);
      EXPECT_TRUE(std::isfinite(r.depth) && r.depth >= 0.0) << k << " " << q << ": " << r.depth;
      EXPECT_TRUE(std::isfinite(r.width) && std::isfinite(r.wetper));
      EXPECT_LE(iter, 101);
    }
  }
  // zero flow or zero slope: all zero
  int iter = 7;
  EXPECT_EQ(SGWF2SFR7XSECDEPTH(0.0, 0.002, 1, 1, 0.035, 0.07, iter).depth, 0.0);
  EXPECT_EQ(iter, 0);
  EXPECT_EQ(SGWF2SFR7XSECDEPTH(5.0, 0.0, 1, 1, 0.035, 0.07, iter).depth, 0.0);
}

TEST_F(SfrRelations, FlowTableInterpolatesAndExtrapolatesInLogarithms) {
  table(1, {{1.0f, 0.5f, 2.0f}, {10.0f, 1.0f, 4.0f}, {100.0f, 2.0f, 8.0f}});
  struct Case {
    double q, d, w;
  };
  const Case cases[] = {
      {0.5, 0.25, 1.0},                                  // below the first point: straight through 0
      {1.0, 0.5, 2.0},                                   // at a point
      {std::sqrt(10.0), std::sqrt(0.5), std::sqrt(8.0)},  // half way in logarithms
      {std::pow(10.0, 1.5), std::sqrt(2.0), std::sqrt(32.0)},
      {1000.0, 4.0, 16.0},                               // beyond the last point
  };
  for (const Case& c : cases) {
    const SfrSection r = SGWF2SFR7TABDEPTH(c.q, 3, 1);
    EXPECT_TRUE(close(r.depth, c.d)) << c.q << ": " << r.depth;
    EXPECT_TRUE(close(r.width, c.w)) << c.q << ": " << r.width;
    const SfrSection b = SGWF2SFR7TABFLOW(c.d, 3, 1);
    EXPECT_TRUE(close(b.flow, c.q)) << c.d << ": " << b.flow;
    EXPECT_TRUE(close(b.width, c.w));
  }
  // A first point of zero flow and depth (allowed with a warning) gives
  // straight lines there, never a logarithm of 0.
  table(2, {{0.0f, 0.0f, 1.0f}, {10.0f, 1.0f, 3.0f}});
  for (double q : {0.0, 1e-30, 2.0, 20.0}) {
    const SfrSection r = SGWF2SFR7TABDEPTH(q, 2, 2);
    EXPECT_TRUE(std::isfinite(r.depth) && std::isfinite(r.width)) << q;
  }
  EXPECT_TRUE(close(SGWF2SFR7TABDEPTH(5.0, 2, 2).depth, 0.5));
}

TEST(SfrRules, DiversionPrioritiesAndTheSmoothingFactor) {
  struct Case {
    int iprior;
    double avail, wanted, diverted;
  };
  const Case cases[] = {
      {0, 5, 8, 5},  {0, 10, 8, 8},  {-1, 5, 8, 0},   {-1, 10, 8, 8},  {-2, 8, 0.25, 2},
      {-3, 8, 3, 5}, {-3, 2, 3, 0},  {2, 1, 8, 8},    {-4, 1, 8, 8},
  };
  for (const Case& c : cases) {
    double d = c.wanted;
    SGWF2SFR7DIVRULE(c.iprior, c.avail, d);
    EXPECT_DOUBLE_EQ(d, c.diverted) << "IPRIOR " << c.iprior << " available " << c.avail << " wanted " << c.wanted;
  }
  EXPECT_EQ(SGWF2SFR7SMOOTH(0.0), 0.0);
  EXPECT_EQ(SGWF2SFR7SMOOTH(-1.0), 0.0);
  EXPECT_NEAR(SGWF2SFR7SMOOTH(0.5e-5), 0.75, 1e-12);
  EXPECT_EQ(SGWF2SFR7SMOOTH(1.0e-5), 1.0);
  EXPECT_EQ(SGWF2SFR7SMOOTH(3.0), 1.0);
  // rising, continuous into 1 with a slope going to 0
  double last = 0.0;
  for (int i = 1; i <= 1000; ++i) {
    const double v = SGWF2SFR7SMOOTH(i * 1.0e-8);
    EXPECT_GE(v, last);
    last = v;
  }
  EXPECT_NEAR(SGWF2SFR7SMOOTH(1.0e-5 - 1e-9), 1.0, 1e-7);
}

TEST_F(SfrRelations, TabularInflowStepAverages) {
  Sfr& s = sfr();
  s.TABINFLIST(1, 1) = 2;
  s.TABINFLIST(2, 1) = 3;
  const float t[] = {0, 10, 20}, q[] = {10, 20, 30};
  for (int j = 1; j <= 3; ++j) {
    s.TABINFTIME(j, 2) = t[j - 1];
    s.TABINFFLOW(j, 2) = q[j - 1];
  }
  struct Case {
    float start, end, avg;
  };
  const Case cases[] = {
      {5, 15, 15},      // covers a point: time-weighted mean
      {2, 8, 10},       // between two points: the earlier rate
      {-5, 15, 10},     // starts before the first time: the first rate
      {21, 30, 30},     // starts after the last time: the last rate
      {15, 25, 25},     // ends after the last time: the last rate holds there
      {20, 30, 30},     // starts at the last time
      {0, 20, 15},      // the whole table
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(SGWF2SFR7TABAVG(c.end, c.end - c.start, 1), c.avg) << c.start << " to " << c.end;
  // one point: its rate for any step that starts at it
  s.TABINFLIST(2, 1) = 1;
  EXPECT_FLOAT_EQ(SGWF2SFR7TABAVG(4.0f, 4.0f, 1), 10.0f);
}

TEST_F(SfrRelations, LakeOutflowTablesOfTheFirstReach) {
  Sfr& s = sfr();
  s.NSTRM = 2;
  s.SFRREACHIDX = Array<int>::make(6, 2);
  s.SFRREACHVAL = Array<float>::make(30, 2);
  s.LKOUTSTAGE = Array<double>::make(200, 2);
  s.LKOUTFLOW = Array<double>::make(200, 2);
  s.LKOUTDQDH = Array<double>::make(200, 2);
  for (int l = 1; l <= 2; ++l) {
    s.SFRREACHIDX(4, l) = l;
    s.SFRREACHIDX(5, l) = 1;
    s.SFRREACHVAL(2, l) = 0.001f;
  }
  s.SFRSEGLINK(1, 1) = -1;  // fed by lake 1
  s.SFRSEGCODE(1, 1) = 1;
  s.SFRSEGVAL(8, 1) = 50.0f;
  s.SFRSEGVAL(9, 1) = 4.0f;
  s.SFRSEGVAL(16, 1) = 0.03f;
  s.SFRSEGCODE(1, 2) = 3;  // not lake-fed: left alone
  sfr_lake_tables(s);
  EXPECT_DOUBLE_EQ(s.LKOUTSTAGE(1, 1), 50.0);
  EXPECT_NEAR(s.LKOUTSTAGE(200, 1), 59.95, 1e-9);
  EXPECT_EQ(s.LKOUTFLOW(1, 1), 0.0);
  EXPECT_GT(s.LKOUTDQDH(1, 1), 0.0);
  const double c = static_cast<double>(1.0f / 0.03f * 4.0f);
  const double d = s.LKOUTSTAGE(41, 1) - 50.0;
  EXPECT_TRUE(close(s.LKOUTFLOW(41, 1), std::sqrt(static_cast<double>(0.001f)) * std::pow(d, 5.0 / 3.0) * c));
  EXPECT_EQ(s.LKOUTSTAGE(5, 2), 0.0);
  EXPECT_EQ(s.LKOUTFLOW(5, 2), 0.0);
}

// One Manning reach without streambed leakage on a cell of one layer: its
// depth is the closed form of its flow.  The reaches' methods are taken at
// the first outer iteration of a step and kept through it, so a roughness
// changed between steps or periods routes from the next step on.
TEST(SfrSteps, RoughnessOfANewStepOrPeriodRoutesFromItsFirstIteration) {
  create_shared_modules();
  ModelGlobal& g = gbl();
  g.NCOL = g.NROW = g.NLAY = 1;
  g.NCELLS = 1;
  g.NPER = 2;
  allocate_cell_arrays(g);
  g.IBOUND.fill(1);
  g.HNEW.fill(10.0);
  g.SSFLAG = Array<int>::make(2);
  g.SSFLAG.fill(1);
  BasicData& b = bas();
  b.BUDVALUE = Array<float>::make(4, kMaxBudgetTerms);
  b.BUDNAME = Array<std::string>::make(kMaxBudgetTerms);
  b.DELT = 1.0f;
  SFRDATA.release(1);
  Sfr& s = SFRDATA.create();
  s.NSS = s.NSTRM = s.SFRSEGDIM = 1;
  s.SFRMANNCONST = 1.0f;
  s.DLEAK = 1.0e-6f;
  s.SFRSEGOUT = Array<int>::make(1);
  s.SFRSEGCODE = Array<int>::make(4, 1);
  s.SFRSEGLINK = Array<int>::make(2, 1);
  s.SFRSEGVAL = Array<float>::make(26, 1);
  s.SFRXSECPTS = Array<float>::make(16, 1);
  s.SFRQDWTABLE = Array<float>::make(150, 1);
  for (auto* a : {&s.SEGQTOLAKE, &s.SEGLKQCALC, &s.SEGLKQSPEC, &s.SEGOUTQ, &s.SEGDIVQ}) *a = Array<float>::make(1);
  s.SFRREACHIDX = Array<int>::make(6, 1);
  s.SFRREACHVAL = Array<float>::make(30, 1);
  s.SFRREACHQ = Array<float>::make(5, 1);
  s.RCHSUBWIDTH = Array<float>::make(1, 1);
  s.RCHSUBWPER = Array<float>::make(1, 1);
  s.RCHSUBSTAGE = Array<double>::make(1, 1);
  s.RCHSUMLEAK = Array<double>::make(1);
  s.RCHSUMRECH = Array<double>::make(1);
  s.RCHOLDHEAD = Array<double>::make(1);
  s.SFRUZBUD = Array<float>::make(10);
  s.SFRSEGCODE(1, 1) = 1;
  s.SFRSEGCODE(3, 1) = 5;
  s.SFRSEGCODE(4, 1) = 1;
  s.SFRSEGVAL(2, 1) = 20.0f;
  s.SFRSEGVAL(16, 1) = 0.03f;
  for (int r = 1; r <= 5; ++r) s.SFRREACHIDX(r, 1) = 1;
  const float w = 5.0f, S = 0.001f;
  s.SFRREACHVAL(1, 1) = 50.0f;
  s.SFRREACHVAL(2, 1) = S;
  s.SFRREACHVAL(3, 1) = 60.0f;
  s.SFRREACHVAL(4, 1) = 59.0f;
  s.SFRREACHVAL(5, 1) = w;
  s.SFRREACHVAL(8, 1) = 1.0f;  // bed thickness; K (value 6) stays 0: no leakage
  sfr_build_links(s);
  SGWF2SFR7SAVEPTR(1);
  auto manning = [&](double n) { return std::pow(n * 20.0 / (w * std::sqrt(double(S))), 0.6); };
  struct Call {
    int kiter, kper, kstp;
    float n;       // roughness set before the call
    double rough;  // roughness the depth follows
  };
  for (const Call& c : {Call{1, 1, 1, 0.03f, 0.03}, Call{2, 1, 1, 0.06f, 0.03}, Call{1, 1, 2, 0.06f, 0.06},
                        Call{2, 2, 1, 0.09f, 0.09}, Call{3, 2, 1, 0.03f, 0.09}}) {
    SCOPED_TRACE(testing::Message() << c.kiter << " " << c.kper << " " << c.kstp);
    sfr().SFRSEGVAL(16, 1) = c.n;
    GWF2SFR7FORM(c.kiter, c.kper, c.kstp, 0, 1);
    EXPECT_NEAR(sfr().SFRREACHVAL(7, 1), manning(c.rough), 1e-4);
    b.NBUDTERM = 1;
    GWF2SFR7BUD(c.kstp, c.kper, 0, 0, 1);
    EXPECT_NEAR(sfr().SFRREACHVAL(9, 1), 20.0, 1e-4);
    EXPECT_EQ(sfr().SFRREACHVAL(11, 1), 0.0f);
  }
  SFRDATA.release(1);
}

}  // namespace
}  // namespace pel
