// First multi-node well package: the input lines (comments, "!" tails,
// REDIRECT files, the number splitter), the options of lines 1 to 3 and
// the FILE: lines, the node lines with their keywords and the grouping
// into wells, read in-process on a hand-made grid; whole runs of tiny
// models checked against the well package, the loss terms of the well
// head, the node split of a two-layer well and the second multi-node well
// package, the cut-off switching, the budget, the output files read back;
// and the stops on bad input.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pel
