// The shared observation pieces in the test process: placement of
// observation times on the time steps, the observation-file layout, the
// check of its unit, the interpolation weights and the clock without a
// head-observation file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "basic/global.h"
#include "obs/hob.h"
#include "obs/obsclock.h"
#include "support/inproc.h"
#include "util/units.h"

namespace pel {
namespace {

using test::contains;

// One stress period as the cases write it: its length, number of time steps, the factor by which
// each step is longer than the one before, and whether it is steady. Length 7 with 3 steps and
// factor 2 gives steps of 1, 2 and 4.
struct Period {
  float perlen;
  int nstp;
  float tsmult;
  bool steady;
};

// Each test starts with a listing on unit 7 and freshly created modules; periods() then writes the
// time discretization into the global module, and place() reads it back from there, so periods()
// has to come first.
class Obs : public test::InProcessTest {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    open_listing(7);
    create_modules();
  }
  // Replaces the whole time discretization, so one test can run through several simulations. The
  // global arrays count from 1 and the vector from 0, hence the i - 1 below.
  void periods(const std::vector<Period>& p) {
    ModelGlobal& g = gbl();
    g.NPER = static_cast<int>(p.size());
    g.PERLEN = Array<float>::make(g.NPER);
    g.NSTEPS = Array<int>::make(g.NPER);
    g.TSMULT = Array<float>::make(g.NPER);
    g.SSFLAG = Array<int>::make(g.NPER);
    bool any_ss = false, any_tr = false;
    for (int i = 1; i <= g.NPER; ++i) {
      const Period& q = p[static_cast<std::size_t>(i - 1)];
      g.PERLEN(i) = q.perlen;
      g.NSTEPS(i) = q.nstp;
      g.TSMULT(i) = q.tsmult;
      g.SSFLAG(i) = q.steady ? 1 : 0;
      (q.steady ? any_ss : any_tr) = true;
    }
    // The flag sums up the period types: -1 when steady and transient periods are mixed, 0 when
    // all are steady, 1 when all are transient. kSteadyThenTen gives -1.
    g.TRANSFLAG = any_ss && any_tr ? -1 : (any_ss ? 0 : 1);
  }
  // Where an observation landed: the steps completed before the one it falls in, the fraction of
  // that step, and the time from the start of the simulation.
  struct Placed {
    int tstep;
    float frac, time;
  };
  Placed place(int irefsp, float toffset, float mult = 1.0f, int nofirst = 0) {
    const ModelGlobal& g = gbl();
    // No expected placement holds -7, so a result that UOBSTI leaves unset fails the comparison.
    Placed r{-7, -7.0f, -7.0f};
    UOBSTI("OBS_A", g.LISTUNIT, g.SSFLAG, g.TRANSFLAG, g.NPER, g.NSTEPS, irefsp, r.tstep, g.PERLEN, r.frac, toffset,
           mult, g.TSMULT, nofirst, r.time);
    return r;
  }
};

// One steady step of length 1, then ten transient steps over 10.
const std::vector<Period> kSteadyThenTen = {{1.0f, 1, 1.0f, true}, {10.0f, 10, 1.0f, false}};

// A time on a step boundary depends on the reference period. Time 1 given as the end of period 1
// is step count 0 with fraction 1, but given as the start of period 2 it is step count 1 with
// fraction 0. Inside a transient step, offset 2.5 in period 2 is time 3.5: three steps end at 3,
// and half of the fourth has passed.
TEST_F(Obs, PlacementFollowsTheStepsOfTheSimulation) {
  struct Case {
    const char* what;
    std::vector<Period> p;
    int irefsp;
    float toffset, mult;
    int nofirst;
    // Counts completed steps over all periods, not within the reference period. With steps of 1, 2
    // and 4, time 2 lies in the second step, from 1 to 3, which gives 1 and a fraction of 0.5.
    int tstep;
    float frac, time;
    const char* note;  // part of the note expected in the listing, "" none
  } cases[] = {
      {"inside a transient step", kSteadyThenTen, 2, 2.5f, 1.0f, 0, 3, 0.5f, 3.5f, ""},
      {"start of a transient period: end of the one before", kSteadyThenTen, 2, 0.0f, 1.0f, 0, 1, 0.0f, 1.0f, ""},
      {"end of the last period", kSteadyThenTen, 2, 10.0f, 1.0f, 0, 10, 1.0f, 11.0f, ""},
      {"inside the steady step", kSteadyThenTen, 1, 0.5f, 1.0f, 0, 0, 1.0f, 0.5f, "moved to the end of the time step"},
      {"end of the steady step", kSteadyThenTen, 1, 1.0f, 1.0f, 0, 0, 1.0f, 1.0f, ""},
      {"first step, type without first-step values", {{10.0f, 10, 1.0f, false}}, 1, 0.0f, 1.0f, 1, 0, 1.0f, 0.0f,
       "The observation is being moved to the end of the time step."},
      {"multiplier", {{200000.0f, 2, 1.0f, false}}, 1, 1.0f, 86400.0f, 0, 0, 0.864f, 86400.0f, ""},
      {"just past the end, within the tolerance", kSteadyThenTen, 2, 10.000005f, 1.0f, 0, 10, 1.0f, 11.000005f, ""},
      {"growing steps", {{7.0f, 3, 2.0f, false}}, 1, 2.0f, 1.0f, 0, 1, 0.5f, 2.0f, ""},
      // 1.1^8 by repeated squaring, as the clock forms it, differs from the
      // product of eight factors in its last place: the end of step 2 is
      // then the end of step 2, with no note of a move
      {"end of a step of growing steps as the clock counts them", {{10.0f, 8, 1.1f, true}}, 1, 1.83632398f, 1.0f, 0, 1,
       1.0f, 1.83632398f, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    periods(c.p);
    // The listing grows from case to case, so only the text added after this point is searched for
    // a note.
    const std::string before = listing();
    const Placed r = place(c.irefsp, c.toffset, c.mult, c.nofirst);
    EXPECT_EQ(r.tstep, c.tstep);
    EXPECT_NEAR(r.frac, c.frac, 1e-5);
    // The tolerance is relative above time 1, since a float near 86400 cannot resolve 1e-5.
    EXPECT_NEAR(r.time, c.time, 1e-5 * std::max(1.0f, c.time));
    const std::string added = listing().substr(before.size());
    if (*c.note)
      EXPECT_TRUE(contains(added, c.note)) << added;
    else
      EXPECT_FALSE(contains(added, "Observation")) << added;
  }
}

// The offsets reach past each limit: 10.1 in period 2 is time 11.1, beyond the end at 11 by more
// than the tolerance that lets 10.000005 through, and 1e30 times 1e30 overflows a float to
// infinity.
TEST_F(Obs, PlacementStopsWithItsMessages) {
  struct Case {
    const char* what;
    int irefsp;
    float toffset, mult;
    std::vector<std::string> lines;
  } cases[] = {
      {"reference period 0", 0, 1.0f, 1.0f,
       {" REFERENCE STRESS PERIOD (IREFSP) WAS SPECIFIED AS     0, BUT IT MUST BE",
        " BETWEEN 1 AND NPER (OF THE DISCRETIZATION INPUT FILE)", " -- STOP EXECUTION (UOBSTI)"}},
      {"reference period NPER + 1", 3, 1.0f, 1.0f,
       {" REFERENCE STRESS PERIOD (IREFSP) WAS SPECIFIED AS     3, BUT IT MUST BE"}},
      {"negative offset", 1, -0.5f, 1.0f, {" TOFFSET IS NEGATIVE FOR OBSERVATION \"OBS_A\" -- STOP EXECUTION (UOBSTI)"}},
      {"after the end", 2, 10.1f, 1.0f,
       {" TIME SPECIFIED FOR OBSERVATION \"OBS_A       \" IS AFTER END OF SIMULATION", " -- STOP EXECUTION (UOBSTI)"}},
      {"offset times multiplier not finite", 2, 1.0e30f, 1.0e30f,
       {" time offset times its multiplier of observation \"OBS_A\" must be a finite number, got inf -- STOP "
        "EXECUTION (UOBSTI)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    periods(kSteadyThenTen);
    const std::string lst = expect_stop([&] { place(c.irefsp, c.toffset, c.mult); });
    for (const std::string& l : c.lines) EXPECT_TRUE(test::has_line(lst, l)) << lst;
    EXPECT_NE(last_stop().status, 0);
    // The stop ended this case's run, so the next one gets a new listing and new modules.
    open_listing(7);
    create_modules();
  }
}

// Offset 0 in period 1 has no earlier step whose end could stand for it, unlike the start of a
// later period. The default nofirst of 0 matters: with 1 the observation is moved to the end of
// the first step instead.
TEST_F(Obs, StartOfATransientSimulationCannotHoldAHeadObservation) {
  periods({{10.0f, 10, 1.0f, false}});
  const std::string lst = expect_stop([&] { place(1, 0.0f); });
  EXPECT_TRUE(test::has_line(lst, " An observation cannot be placed at the very beginning of the simulation if the "
                                  "first period is transient."))
      << lst;
}

// The values are exact in float, so the printed digits are fixed; 2 to the power -100 checks a
// small exponent. Names shorter than 12 characters are padded with blanks to that width.
TEST_F(Obs, ObservationFileLayout) {
  open_output(50, "obs.out");
  const std::vector<float> sim = {-0.5f, 0.0f, 1234.5f};
  const std::vector<float> obs = {12.0f, std::ldexp(1.0f, -100), -3.0f};
  const std::vector<std::string> names = {"OBS1", "A_LONG_NAME_", "Z"};
  UOBSSAVE(0, 3, sim, obs, names, 1);  // unit 0: nothing
  UOBSSAVE(50, 3, sim, obs, names, 1);
  // The unit is closed before the file is read back, so that everything written is on disk.
  units().close(50);
  const auto lines = test::lines_of(dir.read("obs.out"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "\"SIMULATED EQUIVALENT\"   \"OBSERVED VALUE\"    \"OBSERVATION NAME\"");
  EXPECT_EQ(lines[0].size(), 63u);
  EXPECT_EQ(lines[1], "  -5.00000000000E-01   1.20000000000E+01  OBS1        ");
  EXPECT_EQ(lines[2], "   0.00000000000E+00   7.88860905221E-31  A_LONG_NAME_");
  EXPECT_EQ(lines[3], "   1.23450000000E+03  -3.00000000000E+00  Z           ");

  // With no observations the file still gets its header line.
  open_output(51, "empty.out");
  UOBSSAVE(51, 0, {}, {}, {}, 1);
  units().close(51);
  EXPECT_EQ(test::lines_of(dir.read("empty.out")).size(), 1u);
}

TEST_F(Obs, ObservationFileUnitMustBeAWritableTextDataFile) {
  // Opens one unit of each kind the check tells apart; 33 is left unopened on purpose.
  const auto open_files = [&] {
    open_listing(7);
    create_modules();
    open_input(20, "in.txt", "x\n");
    open_output(21, "bin.out", FileForm::Binary);
    open_output(22, "ok.out");
  };
  open_files();
  const InputPlace at{"m.hob", 1};
  // Unit 0 passes although nothing is open on it, just as UOBSSAVE writes nothing for it.
  check_obs_unit(0, at, "HOB");
  check_obs_unit(22, at, "HOB");
  struct Case {
    int unit;
    const char* why;
  } cases[] = {{7, "it is the listing file"},
               {20, "open for reading only"},
               {21, "open as DATA(BINARY) and needs type DATA (text)"},
               {33, "is not open"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    // Units left from the previous case are closed first, because open_files opens the same
    // numbers again.
    units().close_all();
    open_files();
    const std::string lst = expect_stop([&] { check_obs_unit(c.unit, at, "HOB"); });
    EXPECT_TRUE(contains(lst, "m.hob:1: HOB observation-file unit must be a writable DATA file, got " +
                                  std::to_string(c.unit) + ": "))
        << lst;
    EXPECT_TRUE(contains(lst, c.why)) << lst;
  }
}

TEST_F(Obs, InterpolationWeights) {
  test::make_cell_arrays(5, 5, 1);
  ModelGlobal& g = gbl();
  g.DELR = Array<float>::make(5);
  g.DELC = Array<float>::make(5);
  // Equal cell sizes make an offset, a fraction of the cell, also the fraction of the distance to
  // the neighbour's centre.
  for (int i = 1; i <= 5; ++i) g.DELR(i) = g.DELC(i) = 10.0f;
  struct Case {
    const char* what;
    float roff, coff;
    bool rowok, colok, diagok;
    std::array<float, 4> w;
    int rowdir, coldir;
  } cases[] = {
      {"bilinear", 0.25f, -0.25f, true, true, true, {9 / 16.f, 3 / 16.f, 3 / 16.f, 1 / 16.f}, 1, -1},
      {"centre", 0.0005f, -0.0005f, true, true, true, {0.25f, 0.25f, 0.25f, 0.25f}, 0, 0},
      {"column only", 0.0f, 0.3f, true, true, true, {0.35f, 0.15f, 0.35f, 0.15f}, 0, 1},
      {"row only, no column neighbour", -0.3f, 0.3f, true, false, false, {0.35f, 0.35f, 0.15f, 0.15f}, -1, 0},
      {"no diagonal", 0.25f, 0.25f, true, true, false, {0.5f, 0.25f, 0.25f, 0.0f}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadObservation o;
    // The middle cell of the 5 x 5 grid has neighbours on all sides, so only the three flags
    // passed in take one away.
    o.row = o.col = 3;
    o.roff = c.roff;
    o.coff = c.coff;
    // The directions start as 1 or -1 even for a zero offset; the call has to set an unused one to
    // 0, which the checks below rely on.
    o.rowdir = c.roff < 0 ? -1 : 1;
    o.coldir = c.coff < 0 ? -1 : 1;
    SOBS2BAS7WEIGHTS(o, 3, 3, 3 + o.rowdir, 3 + o.coldir, c.rowok, c.colok, c.diagok);
    float sum = 0;
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(o.w[static_cast<std::size_t>(k)], c.w[static_cast<std::size_t>(k)], 1e-6) << "weight " << k + 1;
      sum += o.w[static_cast<std::size_t>(k)];
    }
    // Weights that sum to 1 reproduce a uniform head exactly, whichever neighbours are missing.
    EXPECT_NEAR(sum, 1.0f, 1e-6);
    EXPECT_EQ(o.rowdir, c.rowdir);
    EXPECT_EQ(o.coldir, c.coldir);
  }
}

// The step number runs on across periods: 5 steps and then 7 end at 12.
TEST_F(Obs, ClockCountsEveryStepWithoutHeadObservations) {
  periods({{1.0f, 5, 1.0f, false}, {1.0f, 7, 1.0f, false}});
  OBS2BAS7AR(0, 1);
  EXPECT_EQ(obs_step(), 0);
  for (int kper = 1; kper <= 2; ++kper)
    for (int kstp = 1; kstp <= gbl().NSTEPS(kper); ++kstp) OBS2BAS7SE(0, kper, kstp, 1);
  EXPECT_EQ(obs_step(), 12);
  OBS2BAS7DEALLOC(0, 1);
  // A restart passing over the first three steps: the clock still numbers
  // the steps from the start of the simulation.
  OBS2BAS7AR(0, 1);
  // The first call is already for step 4, so a clock that merely counted calls would give 1 here.
  OBS2BAS7SE(0, 1, 4, 1);
  EXPECT_EQ(obs_step(), 4);
  OBS2BAS7SE(0, 1, 5, 1);
  OBS2BAS7SE(0, 2, 1, 1);
  // Step 1 of period 2 follows the 5 steps of period 1, which makes it step 6.
  EXPECT_EQ(obs_step(), 6);
  OBS2BAS7DEALLOC(0, 1);
}

}  // namespace
}  // namespace pel
