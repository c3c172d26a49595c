// What every observation package shares: the observation clock OBSSTEP, the
// placement of an observation time on the time steps (UOBSTI), the writer
// of an observation file (UOBSSAVE) and the check of its unit.
//
// The clock counts the time steps of the simulation from 1 across all
// stress periods; the head-observation routine OBS2BAS7SE moves it after the
// budgets of every solved step, before the flow observations compute their
// simulated equivalents, so obs_step() is the number of the current step.
// A restarted run passes over the steps before its restart point; the clock
// counts those steps too, so a step has the same number as in the full run.
//
// A package places each observation while it reads its input:
//     UOBSTI(name, LISTUNIT, SSFLAG, TRANSFLAG, NPER, NSTEPS, IREFSP, OBSTSTEP,
//            PERLEN, OBSFRAC, TOFFSET, multiplier, TSMULT, NOFIRSTSTEP, OBSTIME);
// and looks at the observation when obs_step() equals OBSTSTEP (the value at
// the end of the step before) and OBSTSTEP + 1, weighting the two with
// OBSFRAC.  At the end of the run it writes its file with UOBSSAVE.
#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "util/array.h"
#include "util/fformat_free.h"
#include "util/stop.h"
#include "util/words.h"

namespace pel {

class Unit;

// One free-form record of an observation file: the reader starts on a new
// line, takes its values over as many lines as they need and passes over
// what is left of its last line.
class ObsRecord {
 public:
  explicit ObsRecord(UnitLines& src) : r_(src) {}
  ~ObsRecord() {
    if (std::uncaught_exceptions() == 0) r_.finish();
  }
  ObsRecord(const ObsRecord&) = delete;
  ObsRecord& operator=(const ObsRecord&) = delete;
  int i() { std::int32_t v = 0; r_.read(v); return v; }
  float f() { float v = 0; r_.read(v); return v; }
  std::string s() { std::string v; r_.read(v); return fixed_width(v, 12); }  // an observation name

 private:
  FreeReader r_;
};

// The clock of the current grid (OBSSTEP); 0 before the first step ends.
int obs_step();

// The number of time step `kstp` of period `kper` counted from 1 at the
// start of the simulation, with NSTEPS of the basic model.
int simulation_step(int kper, int kstp);

// Places one observation: OBSTSTEP (steps of the simulation ending before
// the observation's step), OBSFRAC (elapsed fraction of step OBSTSTEP + 1)
// and OBSTIME (time from the start of the simulation).  Stops the run, with
// the messages of the observation packages, on a reference period outside
// 1..NPER, a negative offset, a time after the end of the simulation, a time
// at the very start of a transient simulation (NOFIRSTSTEP 0) and an offset
// or multiplier that is not a finite number.  `where`, when it names a file,
// is the line of the observation for the last of these.
void UOBSTI(std::string_view OBSNAME, int LISTUNIT, const Array<int>& SSFLAG, int TRANSFLAG, int NPER,
            const Array<int>& NSTEPS, int IREFSP, int& OBSTSTEP, const Array<float>& PERLEN, float& OBSFRAC,
            float TOFFSET, float OFFSETMULT, const Array<float>& TSMULT, int NOFIRSTSTEP, float& OBSTIME,
            const InputPlace& where = {});

// Writes an observation file on SAVEUNIT (nothing when it is below 1): the
// header line when HEADERFLAG is nonzero, then one line per observation with
// its simulated equivalent, observed value and 12-character name.
void UOBSSAVE(int SAVEUNIT, int OBSCOUNT, std::span<const float> OBSSIM, std::span<const float> OBSVALUE,
              std::span<const std::string> OBSNAME, int HEADERFLAG);

// The end-of-run table of an observation package: the heading under
// `title`, then (after the rows, 1X,A,1P,3G20.11 each) the line of the sum
// of squared differences.
std::string obs_table_heading(std::string_view title);
std::string obs_table_sum(double sum);
// One row of the table: the name, the observed and the simulated value and
// their difference, whose square is added to `sum`.  The difference and its
// square are single precision as long as it holds them, else double (an
// observed value near the end of the real range).
std::string obs_table_row(const std::string& name, float observed, float simulated, double& sum);

// Checks, while a package reads its input at `where`, that `unit` (when
// above 0) is an open, writable text file of a DATA entry of the name file
// (check_data_unit): not the listing file, not an input file, not binary.
void check_obs_unit(int unit, const InputPlace& where, std::string_view package);

}  // namespace pel
