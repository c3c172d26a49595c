// Output control: default output, the word-form header and blocks, layer
// lists, the numeric form, the restart line and its checks, steps passed over
// by a restart, save-unit checks and the input errors.
#include "basic/oc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "basic/global.h"
#include "support/inproc.h"
#include "support/model.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {
namespace {

using test::lines_of;

// Units of the test model.
constexpr int kBas = 1;    // basic-package file (input)
constexpr int kList = 7;   // listing file
constexpr int kOc = 12;    // output-control file
constexpr int kBin = 30;   // DATA(BINARY)
constexpr int kTxt = 31;   // DATA
constexpr int kOld = 32;   // DATA opened OLD: read-only
constexpr int kRst = 33;   // DATA holding restart heads

// What output control decided for one step.
struct StepFlags {
  int kper = 0, kstp = 0;
  int hddn = 0, bud = 0, cbc = 0, ddref = 0;
  // Holds NLAY entries for column 1, then NLAY for column 2, and so on to column 5. The tests
  // below show the columns as print head, print drawdown, save head, save drawdown and save
  // IBOUND.
  std::vector<int> ioflg;  // IOFLG column by column
  // The step numbers are left out of the comparison, because the tests pair steps by their
  // position in a list. kper and kstp serve the failure message, so a wrong step number in an
  // expected row does not make a test fail.
  bool operator==(const StepFlags& o) const {
    return hddn == o.hddn && bud == o.bud && cbc == o.cbc && ddref == o.ddref && ioflg == o.ioflg;
  }
};
// gtest finds this operator and uses it to print both sides when a comparison of StepFlags fails.
std::ostream& operator<<(std::ostream& os, const StepFlags& s) {
  os << "(" << s.kper << "," << s.kstp << ") HDDNOUTFLAG " << s.hddn << " BUDPRTFLAG " << s.bud << " ICBCFL "
     << s.cbc << " DDNREFFLAG " << s.ddref << " IOFLG";
  for (int v : s.ioflg) os << " " << v;
  return os;
}

class OcTest : public test::InProcessTest {
 protected:
  // An ASSERT returns from this helper alone, not from its caller. After a failed open the test is
  // marked as failed but goes on running.
  void open(int u, const std::string& name, FileStatus st, FileForm form, FileAction act) {
    OpenResult r = units().open(u, dir.file(name), st, form, act);
    ASSERT_TRUE(r.unit) << name << ": " << r.error;
  }

  // A grid of `nlay` layers and the periods' step counts; the files of the
  // name file opened on their units.  Each model starts with no unit open.
  void model(int nlay, std::vector<int> nsteps, int xsec = 0, int freeflag = 0) {
    // Many tests call model() once for each case of a loop. Closing the units first lets the next
    // case open the same unit numbers again, with its own listing and input.
    units().close_all();
    open_listing(kList, "out.lst", FileAction::ReadWrite);
    create_modules();
    ModelGlobal& g = gbl();
    g.NLAY = nlay;
    // A cross section is a model of one row. The two settings go together here, so a test only
    // passes xsec.
    g.NROW = xsec ? 1 : 2;
    g.NCOL = 2;
    g.NPER = static_cast<int>(nsteps.size());
    g.NSTEPS = Array<int>::make(g.NPER);
    // NSTEPS counts periods from 1 while the vector counts from 0, hence the p - 1.
    for (int p = 1; p <= g.NPER; ++p) g.NSTEPS(p) = nsteps[p - 1];
    g.XSECFLAG = xsec;
    g.FREEFLAG = freeflag;
    // The next two entries make units 1 and 12 known as package input. The tests that name those
    // units for saving or for restart heads expect the message "it is the input file of a
    // package", which depends on them.
    g.BASUNIT = kBas;
    g.PKGUNIT(kOcSlot) = kOc;
    open_input(kBas, "m.bas", "basic\n");
    open(kBin, "heads.bin", FileStatus::Replace, FileForm::Binary, FileAction::ReadWrite);
    open(kTxt, "heads.txt", FileStatus::Replace, FileForm::Formatted, FileAction::ReadWrite);
    open_input(kOld, "old.dat", "old\n");
    // The file has to be written before its unit is opened. It is opened for reading and writing,
    // so when a save on this unit is turned down, the cause is its use as the restart-head file
    // and not read-only access.
    dir.write("restart.dat", "INTERNAL 1.0 (FREE) 0\n");
    open(kRst, "restart.dat", FileStatus::Unknown, FileForm::Formatted, FileAction::ReadWrite);
  }

  // The OC file on its unit, then the set-up as the basic package runs it.
  void setup(const std::string& text) {
    // The text differs by test, so the file is opened here and not in model(). The unit number is
    // the one model() stored in PKGUNIT, and the header is read from it by the next call.
    open_input(kOc, "m.oc", text);
    // Reads the file up to the end of the header. In the word form that includes the first PERIOD
    // line, whose numbers then wait in OCPERIOD and OCSTEP for the step reads.
    SGWF2BAS7OCDEFAULT(gbl().NLAY, kOc, kList, gbl().FREEFLAG);
    // Stores the settings as grid 1, the grid number that step() passes on each read.
    SGWF2BAS7SAVEPTR(1);
  }

  // Reads output control for one step and copies the decided flags out of the grid's data. An
  // iunit of 0 stands for default output control, and a convflag of 0 for a step that did not
  // converge.
  StepFlags step(int kper, int kstp, int iunit = kOc, int convflag = 1) {
    // The step comes before the period in this call, the reverse of the order step() takes them
    // in.
    GWF2BAS7OCREAD(kstp, kper, convflag, iunit, 1);
    const BasicData& b = bas();
    StepFlags s{kper, kstp, b.HDDNOUTFLAG, b.BUDPRTFLAG, b.ICBCFL, b.DDNREFFLAG, {}};
    // The layer loop is the inner one, which gives the same order as ioflg_of(), so the two
    // vectors can be compared directly.
    for (int c = 1; c <= 5; ++c)
      for (int k = 1; k <= gbl().NLAY; ++k) s.ioflg.push_back(b.IOFLG(k, c));
    return s;
  }

  // Every step of the run in order.
  std::vector<StepFlags> run_all(int iunit = kOc) {
    // The reader moves forward through its file, so the steps are read in the order of the run.
    // The result is indexed by running step number: with periods of 2 and 2 steps, index 2 is
    // period 2, step 1.
    std::vector<StepFlags> v;
    for (int p = 1; p <= gbl().NPER; ++p)
      for (int s = 1; s <= gbl().NSTEPS(p); ++s) v.push_back(step(p, s, iunit));
    return v;
  }

  // The listing lines from the first one that holds `from`.
  std::vector<std::string> listing_from(const std::string& from) {
    // Returns everything down to the end of the listing, so a test that compares the result also
    // proves that nothing unexpected follows. If the text is not found the result is empty.
    std::vector<std::string> all = lines_of(listing()), out;
    bool on = false;
    for (auto& l : all) {
      // Once set, the switch stays on, so later lines are kept whether or not they hold the text.
      if (!on && l.find(from) != std::string::npos) on = true;
      if (on) out.push_back(l);
    }
    return out;
  }
};

// IOFLG as a column-by-column list from per-layer rows of five flags.
std::vector<int> ioflg_of(const std::vector<std::vector<int>>& rows) {
  // Turns rows into columns. For two layers {0,1,1,0,0} and {1,0,0,1,0} the result is 0 1, 1 0, 1
  // 0, 0 1, 0 0. Each row must have five entries, as r[c] is not checked.
  std::vector<int> v;
  for (int c = 0; c < 5; ++c)
    for (auto& r : rows) v.push_back(r[c]);
  return v;
}

// ---- default output control ------------------------------------------------

TEST_F(OcTest, DefaultOutputControlPrintsHeadsAndBudgetAtPeriodEnds) {
  model(2, {3, 1});
  // Called directly and not through setup(), because unit 0 means that there is no output-control
  // file to open.
  SGWF2BAS7OCDEFAULT(2, 0, kList, 0);
  SGWF2BAS7SAVEPTR(1);
  EXPECT_EQ(lines_of(listing()), (std::vector<std::string>{
                                     " ",
                                     " DEFAULT OUTPUT CONTROL",
                                     " THE FOLLOWING OUTPUT COMES AT THE END OF EACH STRESS PERIOD:",
                                     " TOTAL VOLUMETRIC BUDGET",
                                     "           HEAD",
                                 }));
  // Expected at every step, also at those without output. At period 1, step 1 the head column is 1
  // while HDDNOUTFLAG is 0, so the step flag is what holds the printing back.
  const auto heads_only = ioflg_of({{1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}});
  // Two layers times five flag columns.
  EXPECT_EQ(bas().IOFLG.size(), 10u);
  EXPECT_EQ(bas().BUDVALUE.size(), 400u);
  for (float v : bas().BUDVALUE.flat()) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(gbl().RESTARTFLAG, 0);
  EXPECT_EQ(RESTARTUNIT, 0);

  struct Case { int kper, kstp, conv, out; };
  // Period 1 has three steps. Step 1 gives nothing, step 2 gives output because it did not
  // converge, step 3 because it ends the period. Period 2 has a single step, which is therefore
  // also its last.
  const Case cases[] = {{1, 1, 1, 0}, {1, 2, 0, 1}, {1, 3, 1, 1}, {2, 1, 1, 1}};
  for (const Case& c : cases) {
    StepFlags s = step(c.kper, c.kstp, 0, c.conv);
    EXPECT_EQ(s.hddn, c.out) << s;
    EXPECT_EQ(s.bud, c.out) << s;
    EXPECT_EQ(s.cbc, 0) << s;
    EXPECT_EQ(s.ioflg, heads_only) << s;
  }
}

// ---- word form ----------------------------------------------------------------

TEST_F(OcTest, WordHeaderSetsEverySetting) {
  model(2, {2});
  // The text mixes upper and lower case, has a blank line between settings, and gives one format
  // bare and one in quotes. The PERIOD line ends the header, so SAVE BUDGET already belongs to the
  // block of step 2.
  setup("# output control of the test model\n"
        "HEAD PRINT FORMAT 12\n"
        "head save unit 30\n"
        "\n"
        "DRAWDOWN PRINT FORMAT -5\n"
        "DRAWDOWN SAVE FORMAT (10F8.2) label\n"
        "DRAWDOWN SAVE UNIT 31\n"
        "COMPACT BUDGET AUX\n"
        "IBOUND SAVE UNIT 31\n"
        "IBOUND SAVE FORMAT '(10I3)' LABEL\n"
        "PERIOD 1 STEP 2 ddreference\n"
        "SAVE BUDGET\n");
  const BasicData& b = bas();
  EXPECT_EQ(b.HEADPRTFMT, 12);
  EXPECT_EQ(b.HEADSAVUNIT, kBin);
  // No HEAD SAVE FORMAT is given, so the format stays blank. Heads are then saved in binary, which
  // is why unit 30 is accepted for them.
  EXPECT_EQ(b.HEADSAVFMT, std::string(20, ' '));
  EXPECT_EQ(b.HEADSAVLBL, 0);
  EXPECT_EQ(b.DDNPRTFMT, -5);
  EXPECT_EQ(b.DDNSAVUNIT, kTxt);
  // Formats are kept at a fixed width of 20: the eight characters of (10F8.2) are followed by
  // twelve blanks.
  EXPECT_EQ(b.DDNSAVFMT, "(10F8.2)            ");
  EXPECT_EQ(b.DDNSAVLBL, 1);
  EXPECT_EQ(b.BUDSAVOPT, 2);
  EXPECT_EQ(b.AUXSAVFLAG, 1);
  EXPECT_EQ(b.IBNDSAVUNIT, kTxt);
  EXPECT_EQ(b.IBNDSAVFMT, "(10I3)              ");
  EXPECT_EQ(b.IBNDSAVLBL, 1);
  EXPECT_EQ(b.OCPERIOD, 1);
  EXPECT_EQ(b.OCSTEP, 2);
  // The word on the PERIOD line is set aside here and takes effect when that step is read. The
  // checks of ddref below expect 0 at step 1 and 1 at step 2.
  EXPECT_EQ(b.DDNREFNEXT, 1);
  // Formats, labels, the compact option and the IBOUND unit are noted in the order they are read.
  // The print codes and the units of heads and drawdown appear nowhere in between. They wait for
  // the two summary lines that the PERIOD line brings.
  EXPECT_EQ(lines_of(listing()), (std::vector<std::string>{
                                     " # output control of the test model",
                                     " ",
                                     " OUTPUT CONTROL IS SPECIFIED ONLY AT TIME STEPS FOR WHICH OUTPUT IS DESIRED",
                                     " DRAWDOWN WILL BE SAVED WITH FORMAT: (10F8.2)            ",
                                     " SAVED DRAWDOWN WILL BE LABELED",
                                     " COMPACT CELL-BY-CELL BUDGET FILES WILL BE WRITTEN",
                                     " AUXILIARY DATA WILL BE SAVED IN CELL-BY-CELL BUDGET FILES",
                                     " IBOUND WILL BE SAVED ON UNIT   31",
                                     " IBOUND WILL BE SAVED WITH FORMAT: (10I3)              ",
                                     " SAVED IBOUND WILL BE LABELED",
                                     " HEAD PRINT FORMAT CODE IS  12    DRAWDOWN PRINT FORMAT CODE IS  -5",
                                     " HEADS WILL BE SAVED ON UNIT   30    DRAWDOWNS WILL BE SAVED ON UNIT   31",
                                 }));
  // The waiting block names step 2, so step 1 finds no block of its own and all its flags are 0.
  StepFlags s1 = step(1, 1);
  EXPECT_EQ(s1.ddref, 0);
  EXPECT_EQ(s1.bud, 0);
  StepFlags s2 = step(1, 2);
  EXPECT_EQ(s2.cbc, 2);  // COMPACT BUDGET
  EXPECT_EQ(s2.ddref, 1);
  EXPECT_EQ(s2.bud, 1);  // last step of the period
  // SAVE BUDGET asks for no heads or drawdown, so the head and drawdown flag stays 0.
  EXPECT_EQ(s2.hddn, 0);
}

// The header sets the code that a later SAVE BUDGET passes on as ICBCFL: 1 without COMPACT BUDGET
// and 2 with it.
TEST_F(OcTest, CompactBudgetDecidesTheSaveCode) {
  struct Case { const char* header; int cbc, aux; };
  const Case cases[] = {
      {"", 1, 0},
      {"COMPACT BUDGET\n", 2, 0},
      {"compact budget auxiliary\n", 2, 1},
      {"COMPACT BUDGET FLOWS\n", 2, 0},  // another word there is ignored
  };
  for (const Case& c : cases) {
    model(1, {1});
    // Without SAVE BUDGET in the block ICBCFL would be 0 in every case, and the header's effect
    // could not be seen.
    setup(std::string(c.header) + "PERIOD 1 STEP 1\nSAVE BUDGET\n");
    StepFlags s = step(1, 1);
    EXPECT_EQ(s.cbc, c.cbc) << c.header;
    EXPECT_EQ(bas().AUXSAVFLAG, c.aux) << c.header;
  }
}

// A block is held until the run reaches or passes its step. Period 1 has three steps, so the block
// for step 9 is first passed at period 2, step 1 and is applied there.
TEST_F(OcTest, WordBlocksApplyToTheirStepsLateOnesToTheCurrentStep) {
  model(3, {3, 2});
  setup("PERIOD 1 STEP 2\n"
        "  print head 2 3\n"
        "\n"
        "  SAVE BUDGET\n"
        "PERIOD 1 STEP 9 DDREFERENCE\n"
        "  PRINT DRAWDOWN\n"
        "  SAVE IBOUND 1\n"
        "PERIOD 2 STEP 2\n"
        "  PRINT BUDGET\n"
        "  SAVE HEAD 5\n");
  const std::vector<StepFlags> got = run_all();
  const std::vector<int> none(15, 0);
  // SAVE HEAD 5 names a layer beyond the three of the model. The list then marks nothing and
  // counts as no list, so column 3 is set in every layer at (2,2). At (2,1) the budget flag is 0,
  // since that step is not the last of its period.
  const std::vector<StepFlags> want = {
      {1, 1, 0, 0, 0, 0, none},
      {1, 2, 1, 0, 1, 0, ioflg_of({{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}})},
      {1, 3, 0, 1, 0, 0, none},  // budget forced at the period's end; DDREFERENCE waits for its block
      {2, 1, 1, 0, 0, 1, ioflg_of({{0, 1, 0, 0, 1}, {0, 1, 0, 0, 0}, {0, 1, 0, 0, 0}})},
      {2, 2, 1, 1, 0, 0, ioflg_of({{0, 0, 1, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 1, 0, 0}})},
  };
  // The sizes are asserted first, because the loop indexes both vectors by the same number.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "want " << want[i];
  // With the file used up, the waiting step is set to 9999 9999, which no step of this run
  // reaches.
  EXPECT_EQ(bas().OCPERIOD, 9999);
  EXPECT_EQ(bas().OCSTEP, 9999);

  EXPECT_EQ(listing_from("NO OUTPUT CONTROL FOR STRESS PERIOD    1   TIME STEP    1"),
            (std::vector<std::string>{
                " NO OUTPUT CONTROL FOR STRESS PERIOD    1   TIME STEP    1",
                " ",
                " OUTPUT CONTROL FOR STRESS PERIOD    1   TIME STEP    2",
                "    PRINT HEAD FOR LAYERS:   2  3",
                "    SAVE BUDGET",
                // the block of a step that does not exist is warned of as its PERIOD line is read
                " ",
                " WARNING: " + dir.file("m.oc") +
                    ":5: output control names PERIOD 1 STEP 9, a time step the run does not have (the last time "
                    "step of stress period 1 is STEP 3); its output comes at stress period 2, time step 1 instead",
                " ",
                " NO OUTPUT CONTROL FOR STRESS PERIOD    1   TIME STEP    3",
                " ",
                " OUTPUT CONTROL WAS SPECIFIED FOR A NONEXISTENT TIME STEP",
                " OR OUTPUT CONTROL DATA ARE NOT ENTERED IN ASCENDING ORDER",
                " OUTPUT CONTROL STRESS PERIOD    1   TIME STEP    9",
                " MODEL STRESS PERIOD    2   TIME STEP    1",
                " APPLYING THE SPECIFIED OUTPUT CONTROL TO THE CURRENT TIME STEP",
                " ",
                " OUTPUT CONTROL FOR STRESS PERIOD    2   TIME STEP    1",
                " Drawdown Reference will be reset at the end of this time step",
                "    PRINT DRAWDOWN FOR ALL LAYERS",
                "    SAVE IBOUND FOR LAYERS:   1",
                " ",
                " OUTPUT CONTROL FOR STRESS PERIOD    2   TIME STEP    2",
                "    PRINT BUDGET",
                "    SAVE HEAD FOR ALL LAYERS",
                // heads asked for with no save unit: the warning follows the step's record
                " ",
                " WARNING: " + dir.file("m.oc") +
                    ":10: output control asks to save heads, but no head save unit (HEAD SAVE UNIT) is given; no "
                    "heads will be saved",
            }));
}

TEST_F(OcTest, HeaderWithoutPeriodGivesNoOutputControlButPeriodBudgets) {
  model(1, {2, 1});
  // The header here is ended by the end of the file. That is accepted, and it leaves the waiting
  // step at 9999 as if all blocks had been used.
  setup("HEAD PRINT FORMAT 3\n\n");
  EXPECT_EQ(bas().OCPERIOD, 9999);
  const std::vector<StepFlags> got = run_all();
  // The periods have two steps and one step, so the second and third steps of the run end a period
  // and have their budget printed.
  const int want_bud[] = {0, 1, 1};
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].bud, want_bud[i]) << got[i];
    EXPECT_EQ(got[i].hddn, 0) << got[i];
  }
  const std::string l = listing();
  EXPECT_NE(l.find(" NO OUTPUT CONTROL FOR STRESS PERIOD    2   TIME STEP    1"), std::string::npos);
  EXPECT_EQ(l.find("HEAD PRINT FORMAT CODE"), std::string::npos);  // the summary comes only with PERIOD
}

TEST_F(OcTest, LayerListsMarkListedLayersOrAll) {
  // `marked` has one entry for each layer and `note` the whole listing expected.
  struct Case {
    int nlay;
    std::string list;
    std::vector<int> marked;  // column 1 per layer
    std::vector<std::string> note;
  };
  std::string twenty;
  // Twenty entries are more than one listing line holds: 15 go on the first line and 5 on the
  // next.
  for (int i = 0; i < 10; ++i) twenty += " 1 2";
  // The list is read up to the first entry that is not a layer number from 1 to NLAY. In " 2 7 3"
  // the 7 ends it, so layer 3 is not marked. In " 0 2" the first entry already ends it, and an
  // empty list means all layers.
  const std::vector<Case> cases = {
      {3, " 2 3", {0, 1, 1}, {"    PRINT HEAD FOR LAYERS:   2  3"}},
      {3, " 5", {1, 1, 1}, {"    PRINT HEAD FOR ALL LAYERS"}},
      {3, " 2 7 3", {0, 1, 0}, {"    PRINT HEAD FOR LAYERS:   2"}},
      {3, " 0 2", {1, 1, 1}, {"    PRINT HEAD FOR ALL LAYERS"}},
      {3, " x 2", {1, 1, 1}, {"    PRINT HEAD FOR ALL LAYERS"}},  // not an integer: ends the list, no message
      {3, "", {1, 1, 1}, {"    PRINT HEAD FOR ALL LAYERS"}},
      {1, " 1 1 1", {1}, {"    PRINT HEAD FOR LAYERS:   1  1  1"}},  // repeats beyond NLAY entries
      {2, twenty, {1, 1},
       {"    PRINT HEAD FOR LAYERS:   1  2  1  2  1  2  1  2  1  2  1  2  1  2  1",
        "   2  1  2  1  2"}},
  };
  for (const Case& c : cases) {
    model(c.nlay, {1});
    Array<int> io = Array<int>::make(c.nlay, 5);
    std::string line = "PRINT HEAD" + c.list;
    // Pads the line with blanks to a full input record, so the list is followed by blanks and not
    // by the end of the string.
    line.resize(200, ' ');
    // Columns count from 1. PRINT HEAD fills columns 1 to 10, so the list starts at 11.
    int col = 11;
    // The routine is called on its own, with neither header nor period read, so the listing holds
    // its note and nothing else.
    SGWF2BAS7OCLAYERS(1, line, col, io, c.nlay, kList, "PRINT HEAD", kOc);
    for (int k = 1; k <= c.nlay; ++k) {
      EXPECT_EQ(io(k, 1), c.marked[k - 1]) << c.list << " layer " << k;
      // The four other columns must be left as they were.
      for (int m = 2; m <= 5; ++m) EXPECT_EQ(io(k, m), 0) << c.list;
    }
    EXPECT_EQ(lines_of(listing()), c.note) << c.list;
  }
}

// ---- numeric form -------------------------------------------------------------

TEST_F(OcTest, NumericFormListingAndFlags) {
  // After the header line each step has a record whose first number says how its layer flags are
  // given. 0 is followed by one line for all layers, a negative number reuses the flags of the
  // step before, and a positive one is followed by a line for each layer. The four steps go
  // through 0, -1, 1 and 0.
  model(2, {4});
  setup("        -3         4        30         0\n"
        "         0         1         0        -5\n"
        "         1         0         1         0\n"
        "        -1         1         0         0\n"
        "         1         0         1         1\n"
        "         0         1         1         0\n"
        "         1         0         0         1\n"
        "         0         1         0         0\n"
        "         1         0         1         0\n");
  EXPECT_EQ(bas().HEADPRTFMT, -3);
  EXPECT_EQ(bas().DDNPRTFMT, 4);
  EXPECT_EQ(bas().HEADSAVUNIT, kBin);
  // A waiting step of -1 marks the numeric form, in which every step has a record and none is
  // looked up by number.
  EXPECT_EQ(bas().OCPERIOD, -1);
  EXPECT_EQ(bas().OCSTEP, -1);
  const std::vector<StepFlags> got = run_all();
  const auto all = ioflg_of({{1, 0, 1, 0, 0}, {1, 0, 1, 0, 0}});
  // No COMPACT BUDGET can be given in this form, so the code for -5 comes out as 1. Step 3 has a
  // head and drawdown flag of 0, yet its two layer lines are read and stored.
  const std::vector<StepFlags> want = {
      {1, 1, 1, 0, 1, 0, all},  // cell-by-cell flag -5 is stored as BUDSAVOPT
      {1, 2, 1, 0, 0, 0, all},  // previous layer flags reused
      {1, 3, 0, 1, 1, 0, ioflg_of({{0, 1, 1, 0, 0}, {1, 0, 0, 1, 0}})},
      {1, 4, 1, 1, 0, 0, all},  // budget forced at the last step, as read 0
  };
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "want " << want[i];
  // The listing shows the numbers as read and not as decided: -5 for the cell-by-cell flag of step
  // 1, and a budget flag of 0 at step 4, where the budget is printed all the same.
  EXPECT_EQ(lines_of(listing()), (std::vector<std::string>{
                                     " ",
                                     " OUTPUT CONTROL IS SPECIFIED EVERY TIME STEP",
                                     " HEAD PRINT FORMAT CODE IS  -3    DRAWDOWN PRINT FORMAT CODE IS   4",
                                     " HEADS WILL BE SAVED ON UNIT   30    DRAWDOWNS WILL BE SAVED ON UNIT    0",
                                     " ",
                                     " HEAD/DRAWDOWN PRINTOUT FLAG = 1     TOTAL BUDGET PRINTOUT FLAG = 0",
                                     " CELL-BY-CELL FLOW TERM FLAG =-5",
                                     " ",
                                     " OUTPUT FLAGS FOR ALL LAYERS ARE THE SAME:",
                                     "   HEAD    DRAWDOWN  HEAD  DRAWDOWN",
                                     " PRINTOUT  PRINTOUT  SAVE    SAVE",
                                     " ----------------------------------",
                                     "     1         0       1       0",
                                     " ",
                                     " HEAD/DRAWDOWN PRINTOUT FLAG = 1     TOTAL BUDGET PRINTOUT FLAG = 0",
                                     " CELL-BY-CELL FLOW TERM FLAG = 0",
                                     " REUSING PREVIOUS VALUES OF IOFLG",
                                     " ",
                                     " HEAD/DRAWDOWN PRINTOUT FLAG = 0     TOTAL BUDGET PRINTOUT FLAG = 1",
                                     " CELL-BY-CELL FLOW TERM FLAG = 1",
                                     " ",
                                     " OUTPUT FLAGS FOR EACH LAYER:",
                                     "          HEAD    DRAWDOWN  HEAD  DRAWDOWN",
                                     " LAYER  PRINTOUT  PRINTOUT  SAVE    SAVE",
                                     " -----------------------------------------",
                                     "    1       0         1       1       0",
                                     "    2       1         0       0       1",
                                     " ",
                                     " HEAD/DRAWDOWN PRINTOUT FLAG = 1     TOTAL BUDGET PRINTOUT FLAG = 0",
                                     " CELL-BY-CELL FLOW TERM FLAG = 0",
                                     " ",
                                     " OUTPUT FLAGS FOR ALL LAYERS ARE THE SAME:",
                                     "   HEAD    DRAWDOWN  HEAD  DRAWDOWN",
                                     " PRINTOUT  PRINTOUT  SAVE    SAVE",
                                     " ----------------------------------",
                                     "     1         0       1       0",
                                 }));
}

TEST_F(OcTest, NumericCrossSectionReadsOneFlagLine) {
  // One row makes the three layers a section. The record's first number is 2, which would
  // otherwise ask for three flag lines, but a section reads one and stores it for layer 1. The
  // flags of layers 2 and 3 are 0.
  model(3, {1}, /*xsec=*/1);
  setup("0 0 0 0\n"
        "         2         1         0         0\n"
        "         1         0         1         0\n");
  StepFlags s = step(1, 1);
  EXPECT_EQ(s.ioflg, ioflg_of({{1, 0, 1, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}));
  EXPECT_EQ(listing_from("OUTPUT FLAGS FOR CROSS SECTION:"),
            (std::vector<std::string>{
                " OUTPUT FLAGS FOR CROSS SECTION:",
                "          HEAD    DRAWDOWN  HEAD  DRAWDOWN",
                "        PRINTOUT  PRINTOUT  SAVE    SAVE",
                " -----------------------------------------",
                "            1         0       1       0",
                " ",
                " WARNING: " + dir.file("m.oc") +
                    ":3: output control asks to save heads, but no head save unit (HEAD SAVE UNIT) is given; no "
                    "heads will be saved",
            }));
}

TEST_F(OcTest, BlankFirstLineSelectsTheNumericForm) {
  for (int freeflag : {0, 1}) {
    model(1, {1}, 0, freeflag);
    // The comment line is passed over first. The blank line after it counts as a header of four
    // zeros, under both settings of freeflag.
    setup("# comment\n\n0 1 1 0\n");
    EXPECT_EQ(bas().OCPERIOD, -1);
    EXPECT_EQ(bas().HEADPRTFMT, 0);
    EXPECT_EQ(bas().HEADSAVUNIT, 0);
  }
}

// The same intent in both forms, fixed-column and free, gives the same
// settings at every step.
TEST_F(OcTest, WordAndNumericFormsAgree) {
  // Period 2, step 1 has no block here. The numeric texts cannot leave a step out and give it a
  // record of zeros instead. The layers differ at (1,2) and (2,2), so those steps need one flag
  // line per layer in the numeric form.
  const std::string words = "HEAD SAVE UNIT 30\n"
                            "HEAD PRINT FORMAT 4\n"
                            "PERIOD 1 STEP 1\n"
                            "  PRINT HEAD\n"
                            "  SAVE BUDGET\n"
                            "PERIOD 1 STEP 2\n"
                            "  PRINT BUDGET\n"
                            "  SAVE HEAD 2\n"
                            "  PRINT DRAWDOWN 1\n"
                            "PERIOD 2 STEP 2\n"
                            "  PRINT HEAD 1\n"
                            "  SAVE DRAWDOWN\n";
  // The fields are ten columns wide. The header holds the print codes of heads and drawdown, then
  // their save units.
  const std::string fixed = "         4         0        30         0\n"
                            "         0         1         0         1\n"
                            "         1         0         0         0\n"
                            "         1         1         1         0\n"
                            "         0         1         0         0\n"
                            "         0         0         1         0\n"
                            "         0         0         0         0\n"
                            "         0         0         0         0\n"
                            "         1         1         0         0\n"
                            "         1         0         0         1\n"
                            "         0         0         0         1\n";
  // Values may be separated by commas or by blanks, which is why this text needs freeflag 1.
  const std::string free_form = "4,0,30,0\n"
                                "0 1 0 1\n1 0 0 0\n"
                                "1, 1, 1, 0\n0 1 0 0\n0 0 1 0\n"
                                "0 0 0 0\n0 0 0 0\n"
                                "1 1 0 0\n1 0 0 1\n0 0 0 1\n";
  struct Form { const char* name; const std::string* text; int freeflag; };
  // The word form comes first, because the others are compared with runs[0].
  const Form forms[] = {{"words", &words, 0}, {"fixed", &fixed, 0}, {"free", &free_form, 1}};
  std::vector<std::vector<StepFlags>> runs;
  for (const Form& f : forms) {
    model(2, {2, 2}, 0, f.freeflag);
    setup(*f.text);
    EXPECT_EQ(bas().HEADSAVUNIT, kBin) << f.name;
    EXPECT_EQ(bas().HEADPRTFMT, 4) << f.name;
    runs.push_back(run_all());
  }
  // A few results of the word form are checked against fixed values. If the forms were only
  // compared with each other, the same wrong result in all three would pass.
  ASSERT_EQ(runs[0].size(), 4u);
  EXPECT_EQ(runs[0][1].bud, 1);
  EXPECT_EQ(runs[0][0].cbc, 1);
  EXPECT_EQ(runs[0][1].ioflg, ioflg_of({{0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}}));
  for (std::size_t r = 1; r < runs.size(); ++r)
    for (std::size_t i = 0; i < runs[0].size(); ++i)
      EXPECT_EQ(runs[r][i], runs[0][i]) << forms[r].name << " against words: " << runs[r][i];
}

// ---- restart ------------------------------------------------------------------

TEST_F(OcTest, RestartLineSetsTheRestartPoint) {
  model(1, {2, 3});
  // RESTART is taken after the opening comment lines, and further comments may follow it. The
  // first line after those is read as the header, here already a PERIOD line.
  setup("# restarted run\nRESTART 2 3 33\n# heads follow\nPERIOD 2 STEP 3\nPRINT HEAD\n");
  EXPECT_EQ(gbl().RESTARTFLAG, 1);
  EXPECT_EQ(gbl().RESTARTPER, 2);
  EXPECT_EQ(gbl().RESTARTSTEP, 3);
  EXPECT_EQ(RESTARTUNIT, kRst);
  EXPECT_EQ(bas().OCPERIOD, 2);
  const std::string l = listing();
  // The search text holds line breaks, so it also checks that the lines follow each other
  // directly.
  EXPECT_NE(l.find(" \n RESTART OPTION ACTIVE. RESTART AT PERIOD     2STEP     3\n \n"
                   " RESTART HEADS WILL BE READ FROM UNIT    33\n"),
            std::string::npos)
      << l;
  EXPECT_NE(l.find(" # heads follow\n"), std::string::npos);
}

TEST_F(OcTest, RestartBeforeStepOneIsOff) {
  model(1, {1});
  // Period 0 turns the option off. Unit 50 is not open, and the set-up still goes through, so the
  // unit is not checked in that case. Nothing about a restart is listed.
  setup("RESTART 0 3 50\n 0 0 0 0\n");
  EXPECT_EQ(gbl().RESTARTFLAG, 0);
  EXPECT_EQ(bas().OCPERIOD, -1);  // the next line is the header
  EXPECT_EQ(listing().find("RESTART"), std::string::npos);
}

TEST_F(OcTest, RestartOutsideTheRunOrOnABadUnitStops) {
  struct Case { const char* line; const char* message; };
  const Case cases[] = {
      {"RESTART 3 1 33", "RESTART PERIOD 3 IS PAST THE LAST STRESS PERIOD (2)"},
      {"RESTART 2 3 33", "RESTART STEP 3 IS PAST THE LAST TIME STEP OF STRESS PERIOD 2 (2)"},
      {"RESTART 1 1 44", "m.oc:1: restart heads need a readable DATA file, got 44: the unit is not open"},
      {"RESTART 1 1 7", "m.oc:1: restart heads need a readable DATA file, got 7: it is the listing file"},
      {"RESTART 1 1 12", "m.oc:1: restart heads need a readable DATA file, got 12: it is the input file of a package"},
      {"RESTART 1 1 1", "m.oc:1: restart heads need a readable DATA file, got 1: it is the input file of a package"},
      {"RESTART 1 1 30", "m.oc:1: restart heads need a readable DATA file, got 30: the file is open as DATA(BINARY) "
                         "and needs type DATA (text)"},
  };
  for (const Case& c : cases) {
    // Period 1 has more steps than period 2. RESTART 2 3 must therefore be checked against the two
    // steps of its own period and not against the longer first one.
    model(1, {3, 2});
    const std::string l = expect_stop([&] { setup(std::string(c.line) + "\nPERIOD 1 STEP 1\n"); });
    // The restart note is expected in the stopped runs too: it is written before the period, step
    // and unit are checked.
    EXPECT_NE(l.find("RESTART OPTION ACTIVE"), std::string::npos) << c.line;
    EXPECT_NE(l.find(c.message), std::string::npos) << c.line << "\n" << l;
    EXPECT_NE(l.find("m.oc"), std::string::npos) << c.line;
  }
}

// A restarted run reads the records of the steps it passes over, so the
// steps it solves get the same settings as in a run from the start.
TEST_F(OcTest, StepsPassedOverByARestartKeepLaterRecordsInStep) {
  // The record of (2,1) has no layer flags of its own. They exist only if the record of (1,2) was
  // read and its flags were kept, although that step is not solved.
  const std::string numeric = " 0 0 0 0\n"
                              "         0         1         0         0\n"  // (1,1)
                              "         1         0         0         0\n"
                              "         1         0         0         1\n"  // (1,2)
                              "         0         1         0         0\n"
                              "         1         0         0         0\n"
                              "        -1         1         1         0\n"  // (2,1): reuses (1,2)'s flags
                              "         0         0         0         1\n"  // (2,2)
                              "         0         0         1         0\n";
  // The block for step 7 fits no step and moves to (2,1), which must also happen when period 1 is
  // passed over. DDREFERENCE belongs to (1,1) and must not show up in a later step.
  const std::string words = "PERIOD 1 STEP 1 DDREFERENCE\n"
                            "  PRINT HEAD\n"
                            "PERIOD 1 STEP 2\n"
                            "  SAVE BUDGET\n"
                            "  PRINT DRAWDOWN 2\n"
                            "PERIOD 1 STEP 7\n"  // nonexistent step: applied at (2,1)
                            "  PRINT HEAD 1\n"
                            "PERIOD 2 STEP 2\n"
                            "  SAVE HEAD\n";
  struct Form { const char* name; const std::string* text; };
  for (const Form& f : {Form{"numeric", &numeric}, Form{"words", &words}}) {
    model(2, {2, 2});
    setup(*f.text);
    // The run from the start gives the expected flags for both forms, so no table of them is
    // needed here.
    const std::vector<StepFlags> full = run_all();

    model(2, {2, 2});
    // The RESTART line goes in front of the same text. The header and the step records after it
    // are unchanged.
    setup("RESTART 2 1 33\n" + *f.text);
    // The steps of period 1 are not asked for. The reader must pass over their records by itself
    // on the way to (2,1).
    const StepFlags r21 = step(2, 1);
    const StepFlags r22 = step(2, 2);
    // Period 1 has two steps, so full[2] is (2,1) and full[3] is (2,2).
    EXPECT_EQ(r21, full[2]) << f.name << " want " << full[2];
    EXPECT_EQ(r22, full[3]) << f.name << " want " << full[3];
    // Nothing of the passed-over steps reaches the listing.
    const std::string l = listing();
    EXPECT_EQ(l.find("OUTPUT CONTROL FOR STRESS PERIOD    1"), std::string::npos) << f.name << "\n" << l;
    // In the word form this text occurs only in the block of (1,2), so finding it would mean that
    // a passed-over block was listed.
    EXPECT_EQ(l.find("PRINT DRAWDOWN"), std::string::npos) << f.name << "\n" << l;
    // The numeric form writes one such note for each step it lists, so the two solved steps give
    // 2. The word form writes none.
    std::size_t notes = 0;
    for (std::size_t at = l.find("HEAD/DRAWDOWN PRINTOUT FLAG"); at != std::string::npos;
         at = l.find("HEAD/DRAWDOWN PRINTOUT FLAG", at + 1))
      ++notes;
    EXPECT_EQ(notes, std::string(f.name) == "numeric" ? 2u : 0u) << f.name;
  }
}

// ---- save units -------------------------------------------------------------------

TEST_F(OcTest, SaveUnitsMustBeWritableDataFilesOfTheRightForm) {
  // The message names the line that gave the unit.
  struct Case { std::string header, message; };
  const std::string bin = " saved in binary need a writable DATA(BINARY) file, got ";
  const std::string fmt = " need a writable DATA file, got ";
  const std::string as_text = ": the file is open as text (type DATA) and needs type DATA(BINARY)";
  const std::string as_binary = ": the file is open as DATA(BINARY) and needs type DATA (text)";
  const std::string input = ": it is the input file of a package";
  // Without a format heads and drawdown are saved in binary and need a DATA(BINARY) unit; with one
  // they need a text unit. IBOUND falls back on (20I4) and so needs text even when no format is
  // given. In the numeric lines the third number is the head unit and the fourth the drawdown
  // unit.
  const Case cases[] = {
      {"HEAD SAVE UNIT 31\n", "m.oc:1: HEADS" + bin + "31" + as_text},
      {"HEAD SAVE FORMAT (10G12.4)\nHEAD SAVE UNIT 30\n",
       "m.oc:2: HEADS saved with format (10G12.4)" + fmt + "30" + as_binary},
      {"DRAWDOWN SAVE UNIT 44\n", "m.oc:1: DRAWDOWN" + bin + "44: the unit is not open"},
      {"HEAD SAVE FORMAT (10G12.4)\nHEAD SAVE UNIT 7\n",
       "m.oc:2: HEADS saved with format (10G12.4)" + fmt + "7: it is the listing file"},
      {"HEAD SAVE FORMAT (10G12.4)\nHEAD SAVE UNIT 12\n", "m.oc:2: HEADS saved with format (10G12.4)" + fmt + "12" + input},
      {"HEAD SAVE FORMAT (10G12.4)\nHEAD SAVE UNIT 1\n", "m.oc:2: HEADS saved with format (10G12.4)" + fmt + "1" + input},
      {"RESTART 1 1 33\nHEAD SAVE FORMAT (10G12.4)\nHEAD SAVE UNIT 33\n",
       "m.oc:3: HEADS saved with format (10G12.4)" + fmt + "33: it is the restart-head file"},
      {"HEAD SAVE FORMAT (10G12.4)\nHEAD SAVE UNIT 32\n",
       "m.oc:2: HEADS saved with format (10G12.4)" + fmt + "32: the file is open for reading only"},
      {"IBOUND SAVE UNIT 30\n", "m.oc:1: IBOUND saved with format (20I4)" + fmt + "30" + as_binary},
      {"         0         0        31         0\n", "m.oc:1: HEADS" + bin + "31" + as_text},
      {"         0         0         0        12\n", "m.oc:1: DRAWDOWN" + bin + "12" + input},
  };
  for (const Case& c : cases) {
    model(1, {1});
    // The numeric headers hold no word SAVE. They must not get a PERIOD line, which belongs to the
    // word form and would be read as a step record.
    const bool words = c.header.find("SAVE") != std::string::npos;
    const std::string l = expect_stop([&] { setup(c.header + (words ? "PERIOD 1 STEP 1\n" : "")); });
    EXPECT_NE(l.find(c.message), std::string::npos) << c.header << "\n" << l;
  }
  // Each save on a unit of its kind; 0 and negative units save nothing.
  model(1, {1});
  // Drawdown and IBOUND are both sent to unit 31: two arrays may share a unit if its form suits
  // both.
  setup("HEAD SAVE UNIT 30\nDRAWDOWN SAVE FORMAT (10F8.2)\nDRAWDOWN SAVE UNIT 31\nIBOUND SAVE UNIT 31\n"
        "PERIOD 1 STEP 1\n");
  EXPECT_EQ(bas().IBNDSAVUNIT, kTxt);
  model(1, {1});
  setup("         0         0        -1         0\n");
  // A negative unit is kept as read and passes the checks, although no such unit is open.
  EXPECT_EQ(bas().HEADSAVUNIT, -1);
}

// ---- input errors ---------------------------------------------------------------

TEST_F(OcTest, WordsOutOfPlaceStop) {
  struct Case { const char* text; const char* shown; };
  // `shown` is the line that must be reported, which is not always the first. Comments are
  // accepted before the header but not inside it or in a block, and SAVE BUDGET is out of place
  // until a PERIOD line has come.
  const Case cases[] = {
      {"HEAD PRINT UNIT 3\n", "HEAD PRINT UNIT 3"},
      {"HEAD LIST FORMAT 3\n", "HEAD LIST FORMAT 3"},
      {"DRAWDOWN SAVE LABEL\n", "DRAWDOWN SAVE LABEL"},
      {"IBOUND PRINT FORMAT 3\n", "IBOUND PRINT FORMAT 3"},
      {"IBOUND SAVE LABEL\n", "IBOUND SAVE LABEL"},
      {"COMPACT FLOWS\n", "COMPACT FLOWS"},
      {"HEAD PRINT FORMAT 3\n# a late comment\n", "# a late comment"},
      {"HEAD PRINT FORMAT 3\nSAVE BUDGET\n", "SAVE BUDGET"},
      {"PERIOD 1 2\n", "PERIOD 1 2"},
      {"PERIOD 1 STEP 1\nPRINT IBOUND\n", "PRINT IBOUND"},
      {"PERIOD 1 STEP 1\nSAVE FLOWS\n", "SAVE FLOWS"},
      {"PERIOD 1 STEP 1\nPRINT BUDGET\nBOGUS LINE\n", "BOGUS LINE"},
      {"PERIOD 1 STEP 1\n# a comment in a block\n", "# a comment in a block"},
      {"PERIOD 1 STEP 1\nPERIOD 1 TIME 2\n", "PERIOD 1 TIME 2"},
  };
  for (const Case& c : cases) {
    model(1, {2});
    // Some of the lines stop the set-up and others, inside a block, stop the read of step 1. Both
    // calls are in the lambda so that either may stop.
    const std::string l = expect_stop([&] {
      setup(c.text);
      step(1, 1);
    });
    EXPECT_NE(l.find(" \n ERROR READING OUTPUT CONTROL INPUT DATA:\n " + std::string(c.shown)), std::string::npos)
        << c.text << "\n" << l;
  }
}

TEST_F(OcTest, BadValuesAndShortFilesStop) {
  // steps_read is the number of steps read after the set-up. With 0 the set-up itself has to stop.
  struct Case { const char* text; int freeflag; int steps_read; const char* message; };
  // A message is searched for as a part of the output. The format (10Q3) is listed twice to check
  // the start of its message and the value shown at its end.
  const Case cases[] = {
      {"# only comments\n", 0, 0, "m.oc:1: a data line after the comment lines expected, got end of file"},
      {"RESTART 1 1 33\n", 0, 0, "m.oc:1: a data line after the comment lines expected, got end of file"},
      {"HEAD PRINT FORMAT x\n", 0, 0, "ERROR CONVERTING \"x\" TO AN INTEGER"},
      {"PERIOD 1 STEP y\n", 0, 0, "ERROR CONVERTING \"y\" TO AN INTEGER"},
      {"RESTART 1 z 33\n", 0, 0, "ERROR CONVERTING \"z\" TO AN INTEGER"},
      {"PERIOD -1 STEP 1\n", 0, 0, "m.oc:1: output control period and step must not be negative, got PERIOD -1 STEP 1"},
      {"HEAD SAVE FORMAT (10Q3)\n", 0, 0, "m.oc:1: a save format must be a valid layout ("},
      {"HEAD SAVE FORMAT (10Q3)\n", 0, 0, "got (10Q3)"},
      {"DRAWDOWN SAVE FORMAT 10G12.4\n", 0, 0, "m.oc:1: a save format must be a layout in parentheses, got 10G12.4"},
      {"IBOUND SAVE FORMAT '(10I3) X'\n", 0, 0, "m.oc:1: a save format must be a layout in parentheses, got (10I3) X"},
      {"IBOUND SAVE FORMAT\n", 0, 0, "m.oc:1: the IBOUND save format is missing"},
      {"0 0 0 0\n", 0, 1, "end of file"},                               // no record for the step
      {"0 0 0 0\n         0         1\n", 0, 1, "end of file"},         // layer flags missing
      {"0 0 0 0\n       abc         1         0         0\n", 0, 1, "m.oc"},  // not an integer in a fixed field
      {"0 0 0 0\n1 0 x 0\n", 1, 1, "m.oc"},
  };
  for (const Case& c : cases) {
    model(1, {2}, 0, c.freeflag);
    const std::string l = expect_stop([&] {
      setup(c.text);
      for (int s = 1; s <= c.steps_read; ++s) step(1, s);
    });
    EXPECT_NE(l.find(c.message), std::string::npos) << c.text << "\n" << l;
  }
}

// ---- print codes at the ends of the integer range ------------------------------

// What a print code prints: heads, drawdown, or (HUF2) the heads of each
// hydrogeologic unit, which take the head print code.
enum class Printed { Heads, Drawdown, UnitHeads };

// The array printed under `code`: the lines from its title to the line
// after it (the budget, or the save note of the units' heads), from a whole
// run of a row of three cells (of HUF2's two units of three by three cells);
// `numeric`: output control in its numeric form (heads and drawdown only).
std::vector<std::string> printed_array(const std::string& code, Printed what, bool numeric = false) {
  // Builds a model and runs it as a whole, then cuts the printed array out of the listing. The
  // text is returned unparsed, so two codes compare equal only if values and layout both agree.
  test::TestModel m;
  std::string first, last;
  if (what == Printed::UnitHeads) {
    test::huf_two_units(m, false, 50);
    m.nam_extra = "DATA(BINARY) 50 m.uhd\n";
    m.oc = "HEAD PRINT FORMAT " + code + "\nHEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\n";
    first = "IN HYDROGEOLOGIC UNIT  1 WITH NAME";
    last = "HEAD IN HYDROGEOLOGIC UNITS WILL BE SAVED";
  } else {
    m.grid = {1, 1, 3, 10.0, 10.0, 10.0, {0.0}};
    // The first cell has a fixed head and the well draws water from the third. Heads and drawdown
    // then differ from cell to cell, and the block compared is not a row of equal numbers.
    m.ibound = {-1, 1, 1};
    m.strt = {5.0, 5.0, 5.0};
    m.packages = {{"WEL", "1 40\n1\n1 1 3 -10.0\n"}};
    const std::string name = what == Printed::Drawdown ? "DRAWDOWN" : "HEAD";
    // PRINT BUDGET gives the text that ends the block, since the budget is listed after the array.
    // With `numeric` this text is replaced: for drawdown and code -12 it becomes the lines "0 -12
    // 0 0", "0 1 1 0" and "0 1 0 0".
    m.oc = name + " PRINT FORMAT " + code + "\nPERIOD 1 STEP 1\nPRINT " + name + "\nPRINT BUDGET\n";
    // IHEDFM IDDNFM IHEDUN IDDNUN; INCODE IHDDFL IBUDFL ICBCFL; HDPR DDPR HDSV DDSV
    if (numeric)
      m.oc = (what == Printed::Drawdown ? "0 " + code : code + " 0") + " 0 0\n0 1 1 0\n" +
             (what == Printed::Drawdown ? "0 1 0 0\n" : "1 0 0 0\n");
    first = name + " IN LAYER   1 AT END OF TIME STEP";
    last = "VOLUMETRIC BUDGET";
  }
  const test::RunResult r = m.run();
  EXPECT_EQ(r.status, 0) << code << "\n" << r.out << r.err;
  // The undefined-behaviour sanitizer may report a "runtime error" and let the program finish with
  // status 0, so the error output is checked as well as the status.
  EXPECT_FALSE(test::contains(r.err, "runtime error")) << code << "\n" << r.err;
  std::vector<std::string> block;
  bool on = false;
  for (const std::string& l : lines_of(m.listing())) {
    // The end text counts only after the title has been found, so an earlier line that holds it
    // does no harm. The title line is part of the block and the end line is not.
    if (test::contains(l, first)) on = true;
    if (on && test::contains(l, last)) break;
    if (on) block.push_back(l);
  }
  // Two empty blocks would compare equal and hide that nothing was printed, so a block must have
  // more than three lines.
  EXPECT_GT(block.size(), 3u) << code << "\n" << m.listing();
  return block;
}

// A print code of the most negative integer was negated for the strip
// layout's code, which the integer cannot hold (the sanitizer build stopped
// there).  Like every code past the table it prints under the default code,
// in the strip layout of a negative code; the largest integer likewise in
// the wrap layout.  HUF2 prints the heads of its units under the head code.
TEST(PrintCodes, TheEndsOfTheIntegerRangePrintAsTheDefaultCode) {
  for (const Printed what : {Printed::Heads, Printed::Drawdown, Printed::UnitHeads}) {
    SCOPED_TRACE(static_cast<int>(what));
    EXPECT_EQ(printed_array("-2147483648", what), printed_array("-12", what));
    EXPECT_EQ(printed_array("2147483647", what), printed_array("12", what));
  }
  // the codes of the numeric form's first line
  for (const Printed what : {Printed::Heads, Printed::Drawdown}) {
    // The heads of hydrogeologic units are left out here, because printed_array() has no numeric
    // input for them and would ignore the argument.
    SCOPED_TRACE("numeric form " + std::to_string(static_cast<int>(what)));
    EXPECT_EQ(printed_array("-2147483648", what, true), printed_array("-12", what, true));
    EXPECT_EQ(printed_array("2147483647", what, true), printed_array("12", what, true));
  }
}

// ---- one reader state a grid ----------------------------------------------------

// A second grid set up and read between two steps of the first neither gives
// the first grid's warning again nor moves the first grid's step cursor.
TEST_F(OcTest, EachGridKeepsItsOwnWarningsAndStepCursor) {
  model(1, {3});
  setup("PERIOD 1 STEP 1\n    SAVE HEAD\n"
        "PERIOD 1 STEP 2\n    SAVE HEAD\n"
        "PERIOD 1 STEP 3\n    PRINT HEAD\n");
  step(1, 1);
  // model() cannot be used for the second grid. It closes all units, and grid 1 still has to go on
  // reading its file from where step 1 left it.
  create_modules();  // grid 2: one layer, three steps, heads saved on a unit
  ModelGlobal& g = gbl();
  g.NLAY = 1;
  g.NROW = g.NCOL = 2;
  g.NPER = 1;
  g.NSTEPS = Array<int>::make(1);
  g.NSTEPS(1) = 3;
  g.BASUNIT = kBas;
  // Unit 12 is still open in the middle of grid 1's file, so the second file needs a unit of its
  // own.
  constexpr int kOc2 = 13;
  g.PKGUNIT(kOcSlot) = kOc2;
  // This header names a head save unit, so grid 2 has no cause for a warning. Any mention of
  // m2.oc: in the listing would be wrong.
  open_input(kOc2, "m2.oc", "HEAD SAVE UNIT 30\nPERIOD 1 STEP 3\n    SAVE HEAD\n");
  SGWF2BAS7OCDEFAULT(1, kOc2, kList, 0);
  SGWF2BAS7SAVEPTR(2);
  // Step 3 is read first, without steps 1 and 2, so the position of grid 2 is now ahead of that of
  // grid 1. If the grids shared it, grid 1 would miss its own records.
  GWF2BAS7OCREAD(3, 1, 1, kOc2, 2);
  EXPECT_EQ(bas().IOFLG(1, 3), 1);
  // grid 1 again: step 2 is read on the way to step 3, without a second warning
  const StepFlags s = step(1, 3);
  // Step 3 prints heads and saves none. A 1 in the third column would be left over from step 2 or
  // from grid 2.
  EXPECT_EQ(s.ioflg, ioflg_of({{1, 0, 0, 0, 0}}));
  const std::string lst = listing();
  EXPECT_EQ(test::count_lines(lst, " WARNING: " + dir.file("m.oc") +
                                       ":2: output control asks to save heads, but no head save unit (HEAD SAVE "
                                       "UNIT) is given; no heads will be saved"),
            1)
      << lst;
  EXPECT_FALSE(test::contains(lst, "m2.oc:")) << lst;
}

// ---- the compact budget record, read field by field -------------------------------

// The bytes of a budget file taken as docs/basic.md gives them: 4-byte
// little-endian integers and reals, 16-byte texts, no record markers.
struct BudgetBytes {
  // A reference and not a copy: the string must outlive the reader. `at` is the offset of the next
  // byte to be read.
  const std::string& b;
  std::size_t at = 0;
  bool left(std::size_t n) const { return at + n <= b.size(); }
  std::uint32_t word() {
    if (!left(4)) throw std::runtime_error("cut short at byte " + std::to_string(at));
    std::uint32_t w = 0;
    // Goes from the highest byte down, so the bytes FE FF FF FF give 0xFFFFFFFE. The cast to
    // unsigned char keeps bytes above 127 from being extended with their sign.
    for (int k = 3; k >= 0; --k) w = (w << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
    at += 4;
    return w;
  }
  // The conversion restores the sign, which the negative layer count of compact records needs:
  // 0xFFFFFFFE becomes -2.
  int i4() { return static_cast<std::int32_t>(word()); }
  float r4() {
    const std::uint32_t w = word();
    float f;
    // Copies the bits unchanged. A plain conversion would turn the integer's value into a real.
    std::memcpy(&f, &w, 4);
    return f;
  }
  std::string text() {
    if (!left(16)) throw std::runtime_error("cut short at byte " + std::to_string(at));
    at += 16;
    // The blanks that fill the text up to 16 characters are kept, so names and map keys have to be
    // written with them.
    return b.substr(at - 16, 16);
  }
};

// What a record of the file holds, as a reader following the page sums it.
struct PageRecord {
  // An imeth of 0 is left for records in the full form, which have no such field.
  int kstp = 0, kper = 0, ncol = 0, nrow = 0, nlay = 0, imeth = 0;
  float delt = 0, pertim = 0, totim = 0;
  std::vector<int> cells;            // list entries (2, 5)
  std::vector<std::vector<float>> aux;  // of each entry (5)
  std::vector<std::string> auxnames;
  std::vector<int> layers;            // 3
  double sum = 0;                     // of every flow
};

// Walks through the file record by record, using the fields alone to find where each one ends. A
// field of the wrong size shifts everything after it and ends in a wrong value or an exception.
std::map<std::string, PageRecord> read_by_the_page(const std::string& bytes) {
  std::map<std::string, PageRecord> out;
  BudgetBytes r{bytes};
  // The loop ends normally only when the last record ends exactly at the last byte. Leftover bytes
  // start another record, which then throws as cut short.
  while (r.at < bytes.size()) {
    PageRecord p;
    p.kstp = r.i4();
    p.kper = r.i4();
    const std::string text = r.text();
    p.ncol = r.i4();
    p.nrow = r.i4();
    p.nlay = r.i4();
    const std::size_t area = static_cast<std::size_t>(p.ncol * p.nrow);
    // The sign of the layer count is a marker and not part of the number: -2 stands for two layers
    // in a compact record.
    const std::size_t cells = area * static_cast<std::size_t>(p.nlay < 0 ? -p.nlay : p.nlay);
    // A positive count means the full form, where one real for each cell follows at once. The
    // method and time fields belong to the compact form.
    if (p.nlay > 0) {
      for (std::size_t n = 0; n < cells; ++n) p.sum += r.r4();
    } else {
      p.imeth = r.i4();
      p.delt = r.r4();
      p.pertim = r.r4();
      p.totim = r.r4();
      // The number of values for each list entry, the flow included. Method 2 has no such field
      // and keeps 1, so the auxiliary loop does nothing for it.
      int nval = 1;
      switch (p.imeth) {
        case 1:
          for (std::size_t n = 0; n < cells; ++n) p.sum += r.r4();
          break;
        // A layer number for each column of cells comes first. The flows follow as in method 4,
        // one for each cell of a single layer.
        case 3:
          for (std::size_t n = 0; n < area; ++n) p.layers.push_back(r.i4());
          [[fallthrough]];
        case 4:
          for (std::size_t n = 0; n < area; ++n) p.sum += r.r4();
          break;
        case 5:
          // The count includes the flow, so a value of 2 means one auxiliary name. The entries
          // then follow as in method 2, with the auxiliary values after each flow.
          nval = r.i4();
          for (int n = 1; n < nval; ++n) p.auxnames.push_back(r.text());
          [[fallthrough]];
        case 2: {
          const int nlist = r.i4();
          for (int e = 0; e < nlist; ++e) {
            p.cells.push_back(r.i4());
            p.sum += r.r4();
            p.aux.emplace_back();
            for (int n = 1; n < nval; ++n) p.aux.back().push_back(r.r4());
          }
          break;
        }
        default:
          // The length of an unknown record cannot be told, so nothing after it could be read.
          throw std::runtime_error("IMETH " + std::to_string(p.imeth) + " at byte " + std::to_string(r.at));
      }
    }
    // Records are kept by their text, and a later one with the same text replaces the earlier.
    // That is enough for this test, which saves a single step.
    out[text] = p;
  }
  return out;
}

// Two layers of a row of three cells, a specified head in layer 1 column 1,
// a well with an auxiliary value in layer 2 column 3 and recharge: every
// record of the compact budget file read by the page's fields alone, each
// term where the page puts it, the file read to its last byte, and the
// terms of the steady step balancing.
TEST(CompactBudgetRecords, ReadFieldByFieldAsTheBasicPageGivesThem) {
  struct Case {
    int nrchop;
    int recharge_imeth;
    bool aux;  // the well's auxiliary value
  };
  // Recharge option 1 is expected as method 4, without layer numbers, and option 3 as method 3,
  // with them. The last case drops the auxiliary value and leaves the recharge as it was.
  for (const Case c : {Case{1, 4, true}, Case{3, 3, true}, Case{3, 3, false}}) {
    SCOPED_TRACE("recharge option " + std::to_string(c.nrchop) + (c.aux ? ", well with AUX" : ", well"));
    test::TestModel m;
    m.grid = {2, 1, 3, 10.0, 10.0, 10.0, {0.0, -10.0}};
    m.ibound = {-1, 1, 1, 1, 1, 1};
    m.strt.assign(6, 5.0);
    m.vcont = 0.01;
    // The last number of the well line, 6, is the value of IFACE that must come back from the
    // file.
    m.packages = {{"WEL", c.aux ? "1 40 AUX IFACE\n1\n2 1 3 -10.0 6\n" : "1 40\n1\n2 1 3 -10.0\n"},
                  {"RCH", std::to_string(c.nrchop) + " 40\n1\nCONSTANT 0.01\n"}};
    m.oc = std::string(c.aux ? "COMPACT BUDGET AUX\n" : "COMPACT BUDGET\n") + "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE BUDGET\n";
    const test::RunResult run = m.run();
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::map<std::string, PageRecord> recs = read_by_the_page(m.dir.read("m.cbc"));
    for (const auto& [text, p] : recs) {
      SCOPED_TRACE(text);
      EXPECT_EQ(p.kstp, 1);
      EXPECT_EQ(p.kper, 1);
      EXPECT_EQ(p.ncol, 3);
      EXPECT_EQ(p.nrow, 1);
      // Two layers, negative because of COMPACT BUDGET.
      EXPECT_EQ(p.nlay, -2);
      EXPECT_FLOAT_EQ(p.delt, 1.0f);
      EXPECT_FLOAT_EQ(p.pertim, 1.0f);
      EXPECT_FLOAT_EQ(p.totim, 1.0f);
    }
    // Asserted before use, because at() throws for a text that is missing.
    ASSERT_EQ(recs.count("   CONSTANT HEAD"), 1u);
    ASSERT_EQ(recs.count("           WELLS"), 1u);
    ASSERT_EQ(recs.count("        RECHARGE"), 1u);
    ASSERT_EQ(recs.count("FLOW RIGHT FACE "), 1u);
    ASSERT_EQ(recs.count("FLOW LOWER FACE "), 1u);
    const PageRecord& ch = recs.at("   CONSTANT HEAD");
    EXPECT_EQ(ch.imeth, 2);
    EXPECT_EQ(ch.cells, std::vector<int>{1});
    const PageRecord& wel = recs.at("           WELLS");
    // Wells are written with method 5 even without an auxiliary variable. The count is then 1, and
    // names and values are empty.
    EXPECT_EQ(wel.imeth, 5);
    EXPECT_EQ(wel.auxnames, c.aux ? std::vector<std::string>{"IFACE           "} : std::vector<std::string>{});
    EXPECT_EQ(wel.cells, std::vector<int>{6});  // (2-1)*1*3 + (1-1)*3 + 3
    ASSERT_EQ(wel.aux.size(), 1u);
    EXPECT_EQ(wel.aux[0], c.aux ? std::vector<float>{6.0f} : std::vector<float>{});
    EXPECT_FLOAT_EQ(static_cast<float>(wel.sum), -10.0f);
    const PageRecord& rch = recs.at("        RECHARGE");
    EXPECT_EQ(rch.imeth, c.recharge_imeth);
    if (c.recharge_imeth == 3) {
      EXPECT_EQ(rch.layers, (std::vector<int>{1, 1, 1}));
    }
    EXPECT_EQ(recs.at("FLOW RIGHT FACE ").imeth, 1);
    EXPECT_EQ(recs.at("FLOW LOWER FACE ").imeth, 1);
    // the recharge of the cells that take it, and the steady balance
    EXPECT_GT(rch.sum, 0.0);
    // In a steady step the flows into and out of the cells add up to zero, with the fixed head
    // making up the difference between well and recharge. The face flows are left out, since they
    // only move water between cells. The tolerance allows for single-precision values.
    EXPECT_NEAR(ch.sum + wel.sum + rch.sum, 0.0, 1e-3);
  }
}

}  // namespace
}  // namespace pel
