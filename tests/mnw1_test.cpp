// First multi-node well package: the input lines (comments, "!" tails,
// REDIRECT files, the number splitter), the options of lines 1 to 3 and
// the FILE: lines, the node lines with their keywords and the grouping
// into wells, read in-process on a hand-made grid; whole runs of tiny
// models checked against the well package, the loss terms of the well
// head, the node split of a two-layer well and the second multi-node well
// package, the cut-off switching, the budget, the output files read back;
// and the stops on bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "basic/global.h"
#include "support/inproc.h"
#include "support/model.h"
#include "support/pkgfixture.h"
#include "support/run.h"
#include "support/stops.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"
#include "wells/mnw1.h"

namespace pel {
namespace {

namespace T = mnw1row;
constexpr int kNcol = 3, kNrow = 2, kNlay = 2;

// ---- the number splitter and the rounding ---------------------------------------------

TEST(Mnw1Split, SeparatorsWordsAndTheEndColumn) {
  struct Case {
    const char* line;
    int n;
    std::vector<double> values;
    int skipped;
  };
  const Case cases[] = {
      {"1 2 3 4", 4, {1, 2, 3, 4}, 0},
      {"1,2:3=4", 4, {1, 2, 3, 4}, 0},
      {"1\t2 , 3", 4, {1, 2, 3}, 0},
      {"10 40 REF 3", 4, {10, 40, 3}, 1},
      {"QCUT 5.5E-1 word 1.5d0", 2, {0.55, 1.5}, 2},
      {"   ", 1, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Mnw1Numbers r = SGWF2MNW17SPLITNUM(c.n, c.line, {});
    ASSERT_EQ(r.found, static_cast<int>(c.values.size()));
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_DOUBLE_EQ(r.v[i], c.values[i]);
    EXPECT_EQ(r.skipped, c.skipped);
    EXPECT_EQ(r.missing(c.n), c.n - r.found);
  }
  // the scan ends right after the last number stored
  const Mnw1Numbers r = SGWF2MNW17SPLITNUM(4, "1 2 3 -4.5 0.2 MN", {});
  EXPECT_EQ(r.end, 11);
  EXPECT_EQ(SGWF2MNW17ROUND(2.5), 3);
  EXPECT_EQ(SGWF2MNW17ROUND(-2.5), -3);
  EXPECT_EQ(SGWF2MNW17ROUND(-2.49), -2);
  EXPECT_EQ(SGWF2MNW17ROUND(1e300), 2147483647);
}

// ---- in-process input -------------------------------------------------------------------

class Mnw1Input : public test::PackageTest {
 protected:
  Mnw1Input() : PackageTest(kNcol, kNrow, kNlay) {}
  void read(const std::string& text) {
    input(text);
    GWF2MNW17AR(kIn, 0, 0, 0, 0, "", 1);
  }
  void period(int kper) { GWF2MNW17RP(0, 0, 0, 0, kper, 1); }
  double tab(int row, int n) { return mnw1().MNW1WELLTAB(row, n); }
  std::string site(int n) { return std::string(rtrim(mnw1().MNW1SITE[static_cast<std::size_t>(n)])); }
};

TEST_F(Mnw1Input, LineOneOptions) {
  struct Case {
    const char* line;
    int mxwel2, cb, nolist, itercut, refper;
  };
  const Case cases[] = {
      {"10 0 REF 3", 10, 0, 0, 9999, 3},
      {"10 0 1", 10, 0, 1, 9999, 1},
      {"10 0 1 25", 10, 0, 1, 25, 1},  // the print flag counts with a fourth value too
      {"10 -1 0 25 ref:2", 10, -1, 0, 25, 2},
      {"# comment\n7 ! a tail 8 9", 7, 0, 0, 9999, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    units().close(kList);
    open_listing(kList);
    read(std::string(c.line) + "\nSKIN\n0\n");
    const MNW1DATA& m = mnw1();
    EXPECT_EQ(m.mxwel2, c.mxwel2);
    EXPECT_EQ(m.MNW1CBUNIT, c.cb);
    EXPECT_EQ(m.MNW1NOLIST, c.nolist);
    EXPECT_EQ(m.MNW1ITERCUT, c.itercut);
    EXPECT_EQ(m.MNW1REFPER, c.refper);
    EXPECT_EQ(m.MNW1PREFIX, "OUTput_MNW");
    EXPECT_EQ(m.MNW1WELLTAB.size(), 18u * static_cast<std::size_t>(c.mxwel2 + 1));
    EXPECT_TRUE(has_line(" MNW1 -- MULTI-NODE WELL 1 PACKAGE, VERSION 7, 04/05/2012."));
    EXPECT_TRUE(has_line("    INPUT READ FROM UNIT  10"));
    // line 3 without PREFIX: is read again as the count line
    EXPECT_EQ(next_line(kIn), "<eof>");
    GWF2MNW17DEALLOC(1);
  }
}

// A line holds 256 columns, every one of them read: a value ending in
// column 256 is taken whole; text past it is not read, and unless a "!"
// before it makes it a comment, a warning names the file, the line and the
// column where it begins, and the run goes on.
TEST_F(Mnw1Input, EveryColumnOfALineIsReadAndTextPastItIsNamed) {
  auto ending_in = [](std::string head, const std::string& last, std::size_t column) {
    head.append(column - head.size() - last.size(), ' ');
    return head + last;
  };
  struct Case {
    const char* name;
    std::string line;
    int itercut;
    const char* warning;  // after the file's name ("" none)
  };
  const Case cases[] = {
      {"one digit in column 256", ending_in("10 0 1", "7", 256), 7, ""},
      {"a value ending in column 256", ending_in("10 0 1", "25", 256), 25, ""},
      {"a value past column 256", ending_in("10 0 1", "25", 258), 9999,
       ":1: a line is read to column 256: the text from column 257 on is not read, got \"25\""},
      {"a comment tail past column 256", ending_in("10 0 1 ! a tail", "25", 258), 9999, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    units().close(kList);
    open_listing(kList);
    read(c.line + "\nSKIN\n0\n");
    EXPECT_EQ(mnw1().MNW1ITERCUT, c.itercut);
    const std::string list = listing();
    if (*c.warning == 0)
      EXPECT_EQ(list.find("WARNING"), std::string::npos) << list;
    else
      EXPECT_NE(list.find(" WARNING: " + dir.file("in.txt") + c.warning), std::string::npos) << list;
    GWF2MNW17DEALLOC(1);
  }
}

TEST_F(Mnw1Input, LossPowerAndPrefix) {
  struct Case {
    const char* line2;
    const char* line3;
    double power;
    const char* prefix;
  };
  const Case cases[] = {
      {"SKIN", "PREFIX:run1 rest", 0.0, "run1"},
      {"LINEAR", "PREFIX: abc", 1.0, "abc"},
      {"NONLINEAR: 2", "prefix:Low", 2.0, "Low"},
      {"nonlinear 3.6", "0", 3.6, "OUTput_MNW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line2);
    read(std::string("5\n") + c.line2 + "\n" + c.line3 + "\n0\n");
    EXPECT_DOUBLE_EQ(mnw1().MNW1LOSSPOW, c.power);
    EXPECT_EQ(mnw1().MNW1PREFIX, c.prefix);
    GWF2MNW17DEALLOC(1);
  }
}

TEST_F(Mnw1Input, NodeLinesAndTheirKeywords) {
  read("10 0\nLINEAR\nPREFIX:p\n"
       "4\n"
       "1 1 1 -100 0.5 0.2 1.5 5 6.0 DD QCUT 10 20 SITE:Well_A\n"
       "1 2 3 -200 -1 0.3 0 -4 6.0 2 %cut 5 DEFAULT\n"
       "2 1 2 50\n"
       "2 1 3 -20 -1 0.1 0 0 0 0 MN site=B2\n");
  period(1);
  const MNW1DATA& m = mnw1();
  ASSERT_EQ(m.nwell2, 4);
  // node 1: every optional value, a drawdown limit, QCUT rates
  EXPECT_EQ(tab(T::kCell, 1), 1.0);
  EXPECT_EQ(tab(T::kQw, 1), 0.5);
  EXPECT_EQ(tab(T::kRw, 1), 0.2);
  EXPECT_EQ(tab(T::kSkin, 1), 1.5);
  EXPECT_DOUBLE_EQ(tab(T::kLimit, 1), 6.0 - 5.0);  // reference head - 5 for a pumping node
  EXPECT_EQ(tab(T::kRef, 1), 6.0);
  EXPECT_DOUBLE_EQ(tab(T::kCut, 1), 10.0 / -100.0);
  EXPECT_DOUBLE_EQ(tab(T::kRestart, 1), 20.0 / -100.0);
  EXPECT_EQ(site(1), "Well_A");
  // node 2: the cell number, defaults for the missing values, %CUT defaults
  EXPECT_EQ(tab(T::kCell, 2), 6.0);
  EXPECT_EQ(tab(T::kLimit, 2), -4.0);
  EXPECT_EQ(tab(T::kRef, 2), 6.0);  // the starting head
  EXPECT_EQ(tab(T::kQwGroup, 2), 2.0);
  EXPECT_DOUBLE_EQ(tab(T::kCut, 2), 0.05);
  EXPECT_DOUBLE_EQ(tab(T::kRestart, 2), 0.05);
  EXPECT_EQ(site(2), "NO-PRINT");
  // node 3 takes the period's new defaults; no Rw
  EXPECT_DOUBLE_EQ(tab(T::kCut, 3), 0.05);
  EXPECT_EQ(tab(T::kQw, 3), -1.0);
  // nodes 3 and 4 form one well: the last node holds the summed rate and
  // the first node's limit; the first points to the last
  EXPECT_EQ(tab(T::kQdes, 3), 0.0);
  EXPECT_EQ(tab(T::kQdes, 4), 30.0);
  EXPECT_EQ(tab(T::kQread, 4), 30.0);
  EXPECT_EQ(tab(T::kLimit, 3), 4.0);
  EXPECT_EQ(tab(T::kRef, 3), 1.0e31);
  EXPECT_EQ(tab(T::kLimit, 4), 1.0e26);
  EXPECT_EQ(tab(T::kRef, 4), 6.0);
  EXPECT_EQ(site(3), "B2");
  EXPECT_EQ(site(4), "B2");
  EXPECT_EQ(tab(T::kWell, 1), 1.0);
  EXPECT_EQ(tab(T::kWell, 2), 2.0);
  EXPECT_EQ(tab(T::kWell, 3), 3.0);
  EXPECT_EQ(tab(T::kWell, 4), 3.0);
  ASSERT_EQ(m.wells.size(), 3u);
  EXPECT_TRUE(has_line("              4 MNW WELLS"));
}

// Nodes outside the grid or in inactive cells are rejected (a dry cell is
// accepted); -1 reuses the wells, ADD appends nodes, and a first new node
// with MN continues the last node of the earlier list, and the whole well
// that node belongs to.
TEST_F(Mnw1Input, RejectedNodesReuseAndAdd) {
  ModelGlobal& g = gbl();
  g.IBOUND(1, 1, 1) = 0;
  g.IBOUND(2, 1, 1) = 0;
  g.HNEW(2, 1, 1) = bas().DRYHEAD;
  g.IBOUND(2, 2, 2) = -1;
  read("10 0\nSKIN\n"
       "4\n1 1 1 -10\n1 1 2 -20\n3 1 1 -5\n2 2 2 -7 0 0.5\n"
       "-1\n"
       "2 ADD\n1 2 1 -3 0 0.5 MN\n1 2 2 -4 0 0.5 MN\n"
       "1 add\n1 1 3 -1 0 0.5 MN\n"
       "0\n");
  period(1);
  const MNW1DATA& m = mnw1();
  ASSERT_EQ(m.nwell2, 2);
  EXPECT_EQ(tab(T::kCell, 1), 2.0);
  EXPECT_TRUE(test::contains(listing(), "         2           wells were outside of the model domain.")) << listing();
  EXPECT_TRUE(test::contains(listing(), "     The rejected pumpage totaled:    -15.000")) << listing();
  EXPECT_TRUE(test::contains(listing(), "***WARNING*** MNW1 node 2 at ")) << listing();
  EXPECT_TRUE(test::contains(listing(), "in.txt:7 lies in a specified-head cell")) << listing();
  period(2);
  EXPECT_EQ(m.nwell2, 2);
  EXPECT_TRUE(has_line(" REUSING MNW7  FROM LAST STRESS PERIOD"));
  period(3);
  ASSERT_EQ(m.nwell2, 4);
  ASSERT_EQ(m.wells.size(), 2u);
  EXPECT_EQ(m.wells[1].first, 2);
  EXPECT_EQ(m.wells[1].last, 4);
  EXPECT_EQ(tab(T::kQdes, 4), -14.0);
  EXPECT_EQ(tab(T::kLimit, 2), 4.0);
  EXPECT_EQ(tab(T::kLimit, 4), -1.0e26);  // node 2's limit
  EXPECT_EQ(tab(T::kRef, 4), 6.0);
  period(4);
  ASSERT_EQ(m.nwell2, 5);
  ASSERT_EQ(m.wells.size(), 2u);
  EXPECT_EQ(m.wells[1].last, 5);
  EXPECT_EQ(tab(T::kLimit, 2), 5.0);
  EXPECT_EQ(tab(T::kQdes, 4), 0.0);
  EXPECT_EQ(tab(T::kQdes, 5), -15.0);
  EXPECT_EQ(tab(T::kQread, 5), -15.0);
  EXPECT_EQ(tab(T::kLimit, 5), -1.0e26);
  EXPECT_EQ(tab(T::kRef, 5), 6.0);
  EXPECT_EQ(tab(T::kWell, 5), 2.0);
  period(5);
  EXPECT_EQ(m.nwell2, 0);
  EXPECT_TRUE(m.wells.empty());
}

// MULTI makes one well of the node before, the cells between and the
// line's own cell, with the combined rate.
TEST_F(Mnw1Input, MultiChainsTheCellsBetween) {
  struct Case {
    const char* lines;
    std::vector<double> cells;
  };
  const Case cases[] = {
      {"1 1 1 -10 0 0.5\n1 1 3 -5 0 0.5 MULTI SITE:C\n", {1, 2, 3}},  // along the row
      {"1 1 1 -10 0 0.5\n2 2 1 -5 0 0.5 MULTI SITE:C\n", {1, 7, 10}},  // a layer down, then the line's cell
      {"1 2 3 -10 0 0.5\n1 1 3 -5 0 0.5 MULTI SITE:C\n", {6, 3}},      // the next row up: nothing between
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    read(std::string("5 0\nSKIN\n2\n") + c.lines);
    period(1);
    const MNW1DATA& m = mnw1();
    ASSERT_EQ(m.nwell2, static_cast<int>(c.cells.size()));
    for (std::size_t n = 0; n < c.cells.size(); ++n) EXPECT_EQ(tab(T::kCell, static_cast<int>(n) + 1), c.cells[n]);
    ASSERT_EQ(m.wells.size(), 1u);
    const int ne = m.nwell2;
    EXPECT_EQ(tab(T::kQdes, ne), -15.0);
    EXPECT_EQ(tab(T::kLimit, 1), ne);
    for (int n = 1; n <= ne; ++n) {
      EXPECT_EQ(tab(T::kRw, n), 0.5);
      EXPECT_EQ(site(n), "C");
    }
    GWF2MNW17DEALLOC(1);
  }
}

// ---- whole runs -------------------------------------------------------------------------

// A steady confined layer of n x n cells of 100 (T = 100), heads fixed at 0
// on the border, the wells of `mnw1`.
void square_model(test::TestModel& m, int n, const std::string& mnw1, double T = 100.0) {
  test::held_rim_square(m, n, {"MNW1", mnw1}, T);
}

// Two confined layers under the square: T 100 above, 300 below, no leakance.
void two_layers(test::TestModel& m) {
  m.grid.nlay = 2;
  m.grid.bottoms = {-10.0, -20.0};
  const std::vector<int> ib = m.ibound;
  m.ibound.insert(m.ibound.end(), ib.begin(), ib.end());
  m.strt.assign(m.ibound.size(), 0.0);
  m.bcf = "40 1.0E30 0 1.0 1 0\n0 0\n" + test::constant_array(1.0) + test::constant_array(100.0) +
          test::constant_array(0.0) + test::constant_array(300.0);
}

// One line of the node table that a negative budget unit prints: the last
// table of the run.
struct NodeRow {
  int node = 0, lay = 0, row = 0, col = 0;
  double q = 0, hwell = 0, hcell = 0, dd = 0, qw = 0, slin = 0, snl = 0;
};
std::vector<NodeRow> node_table(const std::string& lst) {
  std::vector<NodeRow> v;
  const std::size_t at = lst.rfind("             MNW PERIOD =");
  if (at == std::string::npos) return v;
  std::istringstream in(lst.substr(at));
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream f(line);
    NodeRow r;
    if (!(f >> r.node >> r.lay >> r.row >> r.col >> r.q >> r.hwell >> r.hcell >> r.dd >> r.qw >> r.slin >> r.snl))
      break;
    v.push_back(r);
  }
  return v;
}

// The lines of a BYNODE file after its header and site list: site, node,
// cell, time, rate, well head, cell head, QW-Avg.
struct ByNode {
  std::string site;
  int node = 0, cell = 0;
  double time = 0, q = 0, hwell = 0, hcell = 0, qw = 0;
};
std::vector<ByNode> bynode_lines(const std::string& text) {
  std::vector<ByNode> v;
  const std::vector<std::string> lines = test::lines_of(text);
  for (std::size_t l = 1; l < lines.size(); ++l) {
    const std::string& line = lines[l];
    if (line.size() < 60) continue;  // the site list
    ByNode b;
    b.site = std::string(rtrim(line.substr(0, 32)));
    std::istringstream f(line.substr(33));
    f >> b.node >> b.cell >> b.time >> b.q >> b.hwell >> b.hcell >> b.qw;
    v.push_back(b);
  }
  return v;
}

using test::expect_balanced;

const double kRo = 0.28 * std::sqrt(2.0) * 100.0 / 2.0;  // Tx = Ty, DELR = DELC = 100

TEST(Mnw1Run, SingleNodeEqualsTheWellPackage) {
  test::TestModel a, b;
  square_model(a, 15, "1 0\nSKIN\n1\n1 5 9 -500\n");
  square_model(b, 15, "");
  b.packages = {{"WEL", "1 0\n1\n1 5 9 -500\n"}};
  const test::RunResult ra = a.run(), rb = b.run();
  ASSERT_EQ(ra.status, 0) << ra.err << a.listing();
  ASSERT_EQ(rb.status, 0) << rb.err << b.listing();
  test::expect_same_last_heads(a.heads(), b.heads(), 1e-4);
  EXPECT_NEAR(test::budget_rate(a.listing(), "MNW", true), 500.0, 1e-2);
  EXPECT_NEAR(test::budget_rate(a.listing(), "MNW", true), test::budget_rate(b.listing(), "WELLS", true), 1e-2);
}

// hw - h = Q (ln(Ro/Rw) / 2piT + loss), the loss s / 2piT for the skin
// form, s + Cp |Q|^(P-1) for the linear and non-linear forms.
TEST(Mnw1Run, WellHeadCarriesTheLossTerms) {
  struct Case {
    const char* line2;
    double power, skin, cp;
  };
  const Case cases[] = {
      {"SKIN", 0.0, 0.0, 0.0},
      {"SKIN", 0.0, 2.0, 0.0},
      {"LINEAR", 1.0, 0.002, 0.0},
      {"NONLINEAR: 2", 2.0, 0.001, 1e-6},
      {"NONLINEAR: 2.5", 2.5, 0.0, 1e-7},
  };
  const double q = -1000.0, T = 100.0, rw = 0.5, twopit = 2.0 * std::numbers::pi * T;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line2) + " skin " + std::to_string(c.skin));
    test::TestModel m;
    // all six optional values, so the coefficient after CP: is not one of them
    std::ostringstream node;
    node << "1 11 11 -1000 -1 0.5 " << c.skin << " -1E20 0 1 CP:" << c.cp << "\n";
    square_model(m, 21, std::string("1 -1\n") + c.line2 + "\n1\n" + node.str(), T);
    const test::RunResult r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const std::vector<NodeRow> nodes = node_table(m.listing());
    ASSERT_EQ(nodes.size(), 1u) << m.listing();
    const NodeRow& n = nodes[0];
    const double loss = c.power <= 0.99 ? c.skin / twopit : c.skin + c.cp * std::pow(std::abs(q), c.power - 1.0);
    const double expect = q * (std::log(kRo / rw) / twopit + loss);
    EXPECT_NEAR(n.q, q, 1e-3);
    EXPECT_NEAR(n.hwell - n.hcell, expect, 1e-4 * std::abs(expect)) << m.listing();
    // the printed loss split: the non-linear part C |Q|^P, the rest linear
    EXPECT_NEAR(n.snl, c.cp * std::pow(std::abs(q), c.power), 1e-5 + 1e-5 * n.snl);
    EXPECT_NEAR(n.slin + n.snl, n.hcell - n.hwell, 1e-4);
    EXPECT_NEAR(test::budget_rate(m.listing(), "MNW", true), 1000.0, 1e-2);
    if (c.skin == 0.0 && c.cp == 0.0) {
      // Without losses the bore stands where Thiem's solution through the
      // aquifer puts a radius of 0.5, measured from the head 4 cells out:
      // the cell's effective radius is right, within the grid's error.
      const double far = m.heads().back().values[m.at(15, 11)];
      const double thiem = q / twopit * std::log(400.0 / rw);
      EXPECT_NEAR(n.hwell - far, thiem, 0.003 * std::abs(thiem));
    }
  }
}

// LPF with a horizontal anisotropy of 1/4: the effective radius of the
// stretched cell, Ro = 0.28 sqrt(dx^2 + dy^2) / (a + 1/a) with
// a = (Ty/Tx)^1/4, dx = DELR a, dy = DELC / a, and T = sqrt(Tx Ty).
TEST(Mnw1Run, AnisotropicLpfCellGivesTheStretchedRadius) {
  test::TestModel m;
  square_model(m, 21, "1 -1\nSKIN\n1\n1 11 11 -1000 -1 0.5 1.0\n");
  m.flow_type = "LPF";
  m.bcf = test::lpf_file("", {test::LpfLayer{0, 0, 0.25, 0, 0}}, test::constant_array(1.0) + test::constant_array(1.0));
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const std::vector<NodeRow> nodes = node_table(m.listing());
  ASSERT_EQ(nodes.size(), 1u) << m.listing();
  const double tx = 100.0, ty = 25.0, a = std::pow(ty / tx, 0.25);
  const double dx = 100.0 * a, dy = 100.0 / a;
  const double ro = 0.28 * std::sqrt(dx * dx + dy * dy) / (a + 1.0 / a);
  const double t = std::sqrt(tx * ty);
  const double expect = -1000.0 * (std::log(ro / 0.5) + 1.0) / (2.0 * std::numbers::pi * t);
  EXPECT_NEAR(nodes[0].hwell - nodes[0].hcell, expect, 1e-4 * std::abs(expect)) << m.listing();
  expect_balanced(m.listing());
}

// A two-layer well under LPF with the conjugate-gradient solver and under
// the upstream-weighting package with the Newton solver (its nodes take
// the implicit term from the second iteration on): the same heads and rate.
TEST(Mnw1Run, UpstreamWeightingGivesTheSameWell) {
  const std::string wells = "2 -1\nSKIN\n2\n1 3 6 -500 -1 0.3\n2 3 6 0 -1 0.3 MN\n";
  test::TestModel p, n;
  test::confined_lpf_and_upw(p, n, {"MNW1", wells});
  ASSERT_NO_FATAL_FAILURE(test::expect_same_well_under_lpf_and_upw(p, n, "MNW"));
  const std::vector<NodeRow> a = node_table(p.listing()), b = node_table(n.listing());
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_NEAR(a[0].hwell, b[0].hwell, 5e-3);
}

// MNW2's node lines: the well head of the last table.
double mnw2_well_head(const std::string& lst, const std::string& well) {
  const std::size_t at = lst.rfind("Nodal information for all MNW2 wells");
  if (at == std::string::npos) return NAN;
  std::istringstream in(lst.substr(at));
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  while (std::getline(in, line)) {
    if (line.rfind(well, 0) != 0) continue;
    std::istringstream f(line.substr(20));
    int node, lay, row, col;
    double totim, qn, hwell;
    f >> node >> lay >> row >> col >> totim >> qn >> hwell;
    return hwell;
  }
  return NAN;
}

TEST(Mnw1Run, TwoLayerWellSplitsAsItsConductancesAndAgreesWithMnw2) {
  test::TestModel a, b;
  const double B = 0.001, rw = 0.3;
  square_model(a, 21, "2 -1\nLINEAR\n2\n1 11 11 -900 -1 0.3 0.001 SITE:W2\n2 11 11 0 -1 0.3 0.001 MN\n");
  two_layers(a);
  square_model(b, 21, "");
  b.packages = {{"MNW2", "1 -1 0\nW2 2\nGENERAL 0 0 0 0\n0.3 0.001 0 1\n1 11 11\n2 11 11\n1\nw2 -900\n"}};
  two_layers(b);
  const test::RunResult ra = a.run(), rb = b.run();
  ASSERT_EQ(ra.status, 0) << ra.err << a.listing();
  ASSERT_EQ(rb.status, 0) << rb.err << b.listing();
  const std::string lst = a.listing();
  const std::vector<NodeRow> nodes = node_table(lst);
  ASSERT_EQ(nodes.size(), 2u) << lst;
  const double hw = nodes[0].hwell;
  EXPECT_NEAR(nodes[1].hwell, hw, 1e-9);
  const double Ts[2] = {100.0, 300.0};
  for (int k = 0; k < 2; ++k) {
    const double C = 1.0 / (std::log(kRo / rw) / (2.0 * std::numbers::pi * Ts[k]) + B);
    EXPECT_NEAR(nodes[static_cast<std::size_t>(k)].q, C * (hw - nodes[static_cast<std::size_t>(k)].hcell), 0.05)
        << "layer " << k + 1;
  }
  // after the budget the well's last node holds its total
  EXPECT_NEAR(nodes[0].q + nodes[1].q, -900.0, 0.05);
  EXPECT_GT(std::abs(nodes[1].q), 2.0 * std::abs(nodes[0].q));
  EXPECT_NEAR(test::budget_rate(lst, "MNW", true), 900.0, 0.05);
  expect_balanced(lst);
  // the same well head as the second package's GENERAL loss with B alike
  EXPECT_NEAR(hw, mnw2_well_head(b.listing(), "W2"), 2e-3) << b.listing();
  EXPECT_NE(lst.find(" Multi-Node Rates & Average QW"), std::string::npos);
}

// A well whose rate at its limit is below its cut-off fraction is off for
// the step.  An injection in its cell in period 2 raises the heads; the
// next step turns the well on again, held at its limit, when its rate at
// the limit is above the restart fraction, and leaves it off when the rate
// lies between the two fractions.
TEST(Mnw1Run, CutOffSwitchesAWellOffAndBackOnAboveTheRestartFraction) {
  struct Case {
    double injection;
    bool on;
  };
  const double C = 2.0 * std::numbers::pi * 100.0 / std::log(kRo / 0.5);
  // the rate at the limit, (-10 - 0) C, is 57 % of the desired rate: below
  // the cut-off of 60 %
  EXPECT_LT(10.0 * C / 3000.0, 0.6);
  for (const Case& c : {Case{3000.0, true}, Case{220.0, false}}) {
    SCOPED_TRACE(c.injection);
    test::TestModel m;
    square_model(m, 21,
                 "1 0\nSKIN\nFILE:bn.txt BYNODE 61 ALLTIME\n1\n1 11 11 -3000 -1 0.5 0 -10 0 1 %CUT 60 70 SITE:S1\n"
                 "-1\n");
    m.periods = {{1.0, 1, 1.0, true}, {1.0, 2, 1.0, true}};
    m.packages.push_back({"WEL", "1 0\n0\n1\n1 11 11 " + std::to_string(c.injection) + "\n"});
    const test::RunResult r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const std::vector<ByNode> v = bynode_lines(m.dir.read("bn.txt"));
    ASSERT_EQ(v.size(), 3u) << m.dir.read("bn.txt");
    EXPECT_EQ(v[0].q, 0.0);
    EXPECT_EQ(v[1].q, 0.0);  // the first step of period 2 starts from heads of 0 again
    EXPECT_EQ(v[2].site, "S1");
    if (c.on) {
      EXPECT_LT(v[2].q, -100.0);
      EXPECT_GT(v[2].q, -3000.0);
      EXPECT_NEAR(v[2].hwell, -10.0, 0.02);
      EXPECT_NEAR(v[2].q, C * (-10.0 - v[2].hcell), 0.5);
    } else {
      const double ratio = (10.0 + v[1].hcell) * C / 3000.0;
      EXPECT_GT(ratio, 0.6);
      EXPECT_LT(ratio, 0.7);
      EXPECT_EQ(v[2].q, 0.0);
    }
    EXPECT_NEAR(test::budget_rate(m.listing(), "MNW", true), -v[2].q, 1e-2 * std::abs(v[2].q) + 1e-6);
    expect_balanced(m.listing());
  }
}

// A single well and a well of two nodes, with water-quality values, every
// output file and the budget records, full and compact.
TEST(Mnw1Run, BudgetRecordsAndOutputFilesReadBack) {
  const std::string mnw1 =
      "3 40\nSKIN\nFILE:w1.txt WEL1 60\nFILE:bn.txt BYNODE 61 ALLTIME\nFILE:qs.txt QSUM 62 ALLTIME\n3\n"
      "1 6 6 -400 2.0 0.5 0 -1E20 0 1 SITE:S1\n"
      "1 14 14 -600 1.0 0.3 0 -1E20 0 2 SITE:W2\n"
      "1 14 15 0 3.0 0.3 0 -1E20 0 2 MN\n";
  for (const bool compact : {false, true}) {
    SCOPED_TRACE(compact ? "compact" : "full");
    test::TestModel m;
    square_model(m, 21, mnw1);
    if (compact) m.oc = "HEAD SAVE UNIT 30\nCOMPACT BUDGET\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n";
    const test::RunResult r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const std::string lst = m.listing();
    expect_balanced(lst);
    EXPECT_NEAR(test::budget_rate(lst, "MNW", true), 1000.0, 1e-2);

    // the node flows of the BYNODE file
    const std::vector<ByNode> v = bynode_lines(m.dir.read("bn.txt"));
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NEAR(v[0].q, -400.0, 1e-3);
    EXPECT_NEAR(v[1].q + v[2].q, -600.0, 1e-3);
    EXPECT_EQ(v[1].cell, 13 * 21 + 14);
    EXPECT_EQ(v[2].site, "W2");
    EXPECT_NEAR(v[1].hwell, v[2].hwell, 1e-9);
    // QW-Avg: the flow-weighted quality of each group
    EXPECT_NEAR(v[0].qw, 2.0, 1e-6);
    const double avg = (v[1].q * 1.0 + v[2].q * 3.0) / (v[1].q + v[2].q);
    EXPECT_NEAR(v[1].qw, avg, 1e-6);
    EXPECT_NEAR(v[2].qw, avg, 1e-6);

    // the budget record holds the same flows
    const std::vector<test::BudgetRecord> recs = m.budgets();
    const test::BudgetRecord* mnw = nullptr;
    for (const auto& rec : recs)
      if (rec.text == "             MNW") mnw = &rec;
    ASSERT_NE(mnw, nullptr);
    EXPECT_EQ(mnw->type, compact ? 5 : 0);
    if (compact) {
      EXPECT_EQ(mnw->entries.size(), 3u);
    }
    EXPECT_NEAR(mnw->cell(6, 6, 1), v[0].q, 1e-2);
    EXPECT_NEAR(mnw->cell(14, 14, 1), v[1].q, 1e-2);
    EXPECT_NEAR(mnw->cell(15, 14, 1), v[2].q, 1e-2);
    EXPECT_NEAR(mnw->total(), -1000.0, 1e-2);

    // QSUM: the well of two nodes, its rates in and out and its total
    const std::vector<std::string> qs = test::lines_of(m.dir.read("qs.txt"));
    // header, site list, one step, and the end mark the per-site pass adds
    ASSERT_EQ(qs.size(), 4u);
    EXPECT_EQ(qs[3], "EndOfFile__EndOfFile__EndOfFile_");
    EXPECT_EQ(qs[1].substr(32), " 00002-00003");
    std::istringstream q(qs[2].substr(44));
    double time, qin, qout, total, hw, quality;
    q >> time >> qin >> qout >> total >> hw >> quality;
    EXPECT_NEAR(qin, -600.0, 1e-3);
    EXPECT_EQ(qout, 0.0);
    EXPECT_NEAR(total, -600.0, 1e-3);
    EXPECT_NEAR(hw, v[2].hwell, 1e-4);
    EXPECT_NEAR(quality, avg, 1e-6);

    // WEL1: the sizes, then at the period's last step the count and a line per node
    const std::vector<std::string> w1 = test::lines_of(m.dir.read("w1.txt"));
    ASSERT_EQ(w1.size(), 5u);
    EXPECT_EQ(w1[0], "         3        40         0");
    EXPECT_EQ(w1[1], "         3");
    EXPECT_EQ(w1[2].substr(0, 29), "        1         6         6");

    // the per-site files of the end of the run: the header, the line of the
    // site list (time 0), then a line per step
    const std::vector<std::string> s1 = test::lines_of(m.dir.read("OUTput_MNW.S1.txt"));
    ASSERT_EQ(s1.size(), 3u) << m.dir.read("OUTput_MNW.S1.txt");
    EXPECT_EQ(s1[0], "TIME\tDischarge\tH-Well\tConcentration");
    std::vector<double> f;
    {
      std::istringstream in(s1[2]);
      double x;
      while (in >> x) f.push_back(x);
    }
    ASSERT_EQ(f.size(), 4u) << s1[2];
    EXPECT_NEAR(f[0], 1.0, 1e-6);
    EXPECT_NEAR(f[1], -400.0, 1e-3);
    EXPECT_NEAR(f[2], v[0].hwell, 1e-4);
    EXPECT_NEAR(f[3], 2.0, 1e-6);
    const std::vector<std::string> w2 = test::lines_of(m.dir.read("OUTput_MNW.W2.txt"));
    ASSERT_EQ(w2.size(), 3u) << m.dir.read("OUTput_MNW.W2.txt");
    EXPECT_EQ(w2[0], "TIME\tDischarge\tH-Well\tConcentration\tNet-Inflow\tNet-Outflow\tNode0000287\tNode0000288");
    EXPECT_EQ(std::count(w2[2].begin(), w2[2].end(), '\t'), 7);
    f.clear();
    {
      std::istringstream in(w2[2]);
      double x;
      while (in >> x) f.push_back(x);
    }
    ASSERT_EQ(f.size(), 8u) << w2[2];
    EXPECT_NEAR(f[1], -600.0, 1e-3);
    EXPECT_NEAR(f[4], -600.0, 1e-3);
    EXPECT_NEAR(f[6] + f[7], -600.0, 1e-3);
    EXPECT_NEAR(f[6], v[1].q, 1e-3);
  }
}

// A REDIRECT line reads on from its file; the file's end, or a RETURN
// CONTROL line, returns to the line after the REDIRECT line, in the next
// stress period too.
TEST(Mnw1Run, RedirectReadsAnAuxiliaryFile) {
  test::TestModel a, b;
  square_model(a, 15, "1 0 ! the most nodes\nSKIN\n# comment\nREDIRECT: aux one.txt   trailing words\n-1\n");
  a.periods = {{1.0, 1, 1.0, true}, {1.0, 1, 1.0, true}};
  a.dir.write("aux one.txt", "# in the auxiliary file\n1\n1 5 9 -500\nreturn control\n9 9 9 9\n");
  square_model(b, 15, "1 0\nSKIN\n1\n1 5 9 -500\n-1\n");
  b.periods = a.periods;
  const test::RunResult ra = a.run(), rb = b.run();
  ASSERT_EQ(ra.status, 0) << ra.err << a.listing();
  ASSERT_EQ(rb.status, 0) << rb.err << b.listing();
  test::expect_same_heads(a.heads(), b.heads(), 1e-6);
  EXPECT_NEAR(test::budget_rate(a.listing(), "MNW", true), 500.0, 1e-2);
  EXPECT_NE(a.listing().find("REUSING MNW7  FROM LAST STRESS PERIOD"), std::string::npos);
}

// Bad input: the message (on the screen and in the listing) and exit 1.
TEST(Mnw1Run, BadInputStops) {
  struct Case {
    const char* what;
    std::string mnw1;
    std::vector<std::string> message;
    std::string aux = "";  // the text of aux.txt, when there is one
    std::string nam_extra = "";
    bool flow = true;      // a flow-property package (BCF6) in the name file
  };
  const std::string head = "2 0\nSKIN\n";
  const Case cases[] = {
      {"missing REDIRECT file", head + "REDIRECT: nofile.txt\n",
       {"ERROR opening auxillary input file", "   The file:  nofile.txt does not exist", "m.MNW1:3"}},
      {"loss power above 3.6", "2 0\nNONLINEAR: 3.7\n0\n", {"Power term of 3.7  exceeds maximum of 3.5999999"}},
      {"more nodes than mxwel2", "1 0\nSKIN\n2\n1 5 5 -1\n1 6 6 -1\n",
       {"nwell2(   2) IS GREATER THAN mxwel2(   1)", "m.MNW1:5"}},
      {"input ends early", head + "2\n1 5 5 -1\n",
       {"m.MNW1:4: MNW1: the input ended where a node line of stress period 1 was expected, got end of file"}},
      {"input ends at line 2", "2 0\n", {"the input ended where line 2 (the loss power) was expected"}},
      {"nested REDIRECT", head + "REDIRECT:aux.txt\n",
       {"aux.txt:1: MNW1: a REDIRECT line may not stand in a file that a REDIRECT line named"},
       "REDIRECT:other.txt\n"},
      {"unit 69 taken", head + "REDIRECT:aux.txt\n", {"unit 69 is kept for REDIRECT files"}, "1\n",
       "DATA 69 aux.txt\n"},
      {"word of 120 characters", "2 0 " + std::string(120, 'x') + "\nSKIN\n0\n",
       {"m.MNW1:1: MNW1: a word of an input line may hold at most 99 characters"}},
      {"line 1 without a number", "none\nSKIN\n0\n", {"m.MNW1:1: MNW1: line 1 must begin with the most nodes"}},
      {"site name with a directory", head + "1\n1 5 5 -1 SITE:../up\n",
       {"m.MNW1:4: MNW1: a site name (SITE) must not hold \"/\""}},
      {"site name with ..", head + "1\n1 5 5 -1 SITE:a..b\n", {"a site name (SITE) must not hold \"..\""}},
      {"prefix with a directory", "2 0\nSKIN\nPREFIX:out/x\n0\n",
       {"m.MNW1:3: MNW1: the prefix of the per-site files (PREFIX:) must not hold \"/\""}},
      {"output file is the listing", head + "FILE:m.lst BYNODE 61\n0\n",
       {"m.MNW1:3: MNW1: the BYNODE file must be a file of its own", "already open on unit 7"}},
      {"output file is an input", head + "FILE:m.dis QSUM 61\n0\n", {"already open on unit 2"}},
      {"output file is the name file", head + "FILE:m.nam WEL1 61\n0\n", {"the WEL1 file must not be the name file"}},
      {"output file is a REDIRECT file", head + "REDIRECT:aux.txt\nFILE:aux.txt QSUM 61\n0\n",
       {"m.MNW1:4: MNW1: the QSUM file must not be a REDIRECT input file"}, "# nothing but a comment\n"},
      {"output unit of a name-file entry", head + "FILE:x.txt BYNODE 30\n0\n",
       {"unit 30 of the BYNODE file is taken by another file of the run"}},
      {"output unit reserved", head + "FILE:x.txt BYNODE 1001\n0\n", {"must be from 1 to 999 and not 69"}},
      {"MN without a node before it", head + "1\n1 5 5 -1 0 0.5 MN\n", {"but no node stands before it"}},
      {"MULTI without a node before it", head + "1\n1 5 5 -1 0 0.5 MULTI\n", {"a node line with MULTI continues"}},
      {"no flow-property package", head + "1\n1 5 5 -1\n",
       {"MNW1: the first multi-node well package needs a flow-property package"}, "", "PCG 4 m.pcg\n", false},
      {"count line without a number", head + "none\n",
       {"m.MNW1:3: MNW1: the count line of a stress period must give the number of node lines"}},
      {"node line unreadable", head + "1\n1 5 x5 -1\n", {"m.MNW1:4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestModel m;
    square_model(m, 11, c.mnw1);
    if (!c.aux.empty()) m.dir.write("aux.txt", c.aux);
    m.nam_extra = c.nam_extra;
    if (!c.flow) {
      m.flow = false;
      m.with_oc = true;
      m.dir.write("m.pcg", m.pcg);
      m.oc = "PERIOD 1 STEP 1\nPRINT BUDGET\n";
    }
    const test::RunResult r = m.run();
    test::expect_stopped(r, m.listing(), c.message, c.what,
                         {.status = kExitInputError, .seen = test::Seen::ListingAndScreen});
    EXPECT_EQ(m.listing().find("VOLUMETRIC BUDGET"), std::string::npos);
  }
}

// An output file of the package on a file that an input reads through
// OPEN/CLOSE is refused before it is opened: the input stays whole.
TEST(Mnw1Run, OutputOnAFileReadThroughOpenCloseIsRefused) {
  test::TestModel m;
  square_model(m, 11, "2 0\nSKIN\nFILE:tran.txt QSUM 61\n0\n");
  m.bcf = "40 1.0E30 0 1.0 1 0\n0\n" + test::constant_array(1.0) + "OPEN/CLOSE tran.txt 1.0 (FREE) 0\n";
  std::string tran;
  for (int n = 0; n < 121; ++n) tran += "100.0\n";
  m.dir.write("tran.txt", tran);
  const test::RunResult r = m.run();
  test::expect_stopped(r, m.listing(),
                       {"m.MNW1:3: MNW1: the QSUM file must not be a file that an input reads through OPEN/CLOSE"},
                       "output on an OPEN/CLOSE input", {.status = kExitInputError, .seen = test::Seen::ListingAndScreen});
  EXPECT_EQ(m.dir.read("tran.txt"), tran);
}

// A well radius beyond the cell's effective radius gives the node no
// conductance, with a warning, and the run ends normally.
TEST(Mnw1Run, WellWiderThanItsCellTakesNoConductance) {
  test::TestModel m;
  square_model(m, 11, "2 -1\nSKIN\n2\n1 6 6 -100 -1 0.5\n1 6 7 0 -1 50 MN\n");
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const std::string lst = m.listing();
  EXPECT_NE(lst.find("***WARNING*** MNW1 node 2 layer 1 row 6 column 7 : Ro/Rw ="), std::string::npos) << lst;
  const std::vector<NodeRow> nodes = node_table(lst);
  ASSERT_EQ(nodes.size(), 2u) << lst;
  // the well draws all of its rate through its first node
  EXPECT_NEAR(nodes[0].q, -100.0, 1e-3);
  EXPECT_EQ(nodes[1].q, 0.0);
  EXPECT_NEAR(test::budget_rate(lst, "MNW", true), 100.0, 1e-3);
  expect_balanced(lst);
}

}  // namespace
}  // namespace pel
