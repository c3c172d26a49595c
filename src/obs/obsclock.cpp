// Placement of observation times on time steps, the observation-file
// writer and the check of its unit (see obsclock.h).
#include "obs/obsclock.h"

#include <cmath>

#include "basic/bas.h"
#include "basic/global.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

// Turns an observation's reference period and offset into a step number and a fraction of a step,
// and formats observed and simulated values for observation files and listing tables. UOBSTI
// counts steps from the start of the simulation as simulation_step does, so both are on one scale:
// with 10 and 5 steps in periods 1 and 2, step 2 of period 3 is 17. The table functions return
// text and write nothing; a caller carries one sum through obs_table_row for its rows and then
// hands it to obs_table_sum.
int simulation_step(int kper, int kstp) {
  const ModelGlobal& g = gbl();
  int n = 0;
  for (int p = 1; p < kper && p <= g.NPER; ++p) n += g.NSTEPS(p);
  return n + kstp;
}

namespace {

[[noreturn]] void not_finite(std::string_view name, std::string_view what, float v, const InputPlace& where) {
  const std::string expected = std::string(what) + " of observation \"" + std::string(rtrim(name)) +
                               "\" must be a finite number";
  // Without a named file there is no input line to point at, so the message goes to the listing
  // instead.
  if (!where.file.empty()) stop_input(where, expected, value_text(v));
  stop_with_spaced_message(units().listing(), expected + ", got " + value_text(v) + " -- STOP EXECUTION (UOBSTI)");
}

}  // namespace

void UOBSTI(std::string_view OBSNAME, int LISTUNIT, const Array<int>& SSFLAG, int TRANSFLAG, int NPER,
            const Array<int>& NSTEPS, int IREFSP, int& OBSTSTEP, const Array<float>& PERLEN, float& OBSFRAC,
            float TOFFSET, float OFFSETMULT, const Array<float>& TSMULT, int NOFIRSTSTEP, float& OBSTIME,
            const InputPlace& where) {
  Unit& out = units().output(LISTUNIT);
  const std::string name12 = fixed_width(OBSNAME, 12);
  if (IREFSP < 1 || IREFSP > NPER)
    stop_with_text(out, fstr("/,\" REFERENCE STRESS PERIOD (IREFSP) WAS SPECIFIED AS \",I5,\", BUT IT MUST BE\",/,"
                             "\" BETWEEN 1 AND NPER (OF THE DISCRETIZATION INPUT FILE)\",/,"
                             "\" -- STOP EXECUTION (UOBSTI)\"",
                             IREFSP));
  if (TOFFSET < 0.0f)
    stop_with_text(out, fstr("/,\" TOFFSET IS NEGATIVE FOR OBSERVATION \",A,\" -- STOP EXECUTION (UOBSTI)\"",
                             "\"" + std::string(rtrim(name12)) + "\""));
  // A NaN offset passes the negative test above, because a comparison with NaN is false; it has to
  // be caught here.
  if (!std::isfinite(TOFFSET)) not_finite(OBSNAME, "time offset", TOFFSET, where);
  if (!std::isfinite(OFFSETMULT)) not_finite(OBSNAME, "time-offset multiplier", OFFSETMULT, where);

  int n = 0;
  float tstart = 0.0f;
  for (int p = 1; p < IREFSP; ++p) {
    n += NSTEPS(p);
    tstart += PERLEN(p);
  }
  const float trel = TOFFSET * OFFSETMULT;
  // Two finite factors can still overflow single precision when multiplied.
  if (!std::isfinite(trel)) not_finite(OBSNAME, "time offset times its multiplier", trel, where);
  // OBSTIME keeps the requested time, even where the observation is moved to the end of its step
  // further down.
  OBSTIME = tstart + trel;

  float t = 0.0f, dt = 0.0f, tend = 0.0f;
  int period = 0;
  for (int p = IREFSP; p <= NPER && period == 0; ++p) {
    // Times here are relative to the start of IREFSP. The test is strict, so an offset equal to
    // the end of a period stays in that period's last step instead of opening the next one.
    if (t + PERLEN(p) < trel) {
      n += NSTEPS(p);
      t += PERLEN(p);
      continue;
    }
    const int nstp = NSTEPS(p);
    const float mult = TSMULT(p);
    // The first step as the run's clock takes it (the integer power by
    // repeated squaring), so that an observation at the end of a step
    // lies at the end of that step.
    dt = first_step_length(PERLEN(p), nstp, mult);
    for (int k = 1; k <= nstp; ++k) {
      tend = t + dt;
      // With a period of 10 in two equal steps and an offset of 7, step 1 ends at 5 and is
      // counted; step 2 ends at 10 and holds the observation. That gives n = 1, t = 5 and a
      // fraction of (7 - 5) / 5 = 0.4.
      if (tend >= trel) {
        period = p;
        break;
      }
      ++n;
      t = tend;
      dt *= mult;
    }
  }

  if (period == 0) {
    // The summed steps can fall slightly short of the offset by rounding. A gap below a millionth
    // of the last period's length counts as the end of the final step: n holds all steps by now,
    // hence n - 1 with fraction 1.
    if (trel - t < 1.0e-6f * PERLEN(NPER)) {
      OBSTSTEP = n - 1;
      OBSFRAC = 1.0f;
      return;
    }
    stop_with_text(out, fstr("/,\" TIME SPECIFIED FOR OBSERVATION \",A,\" IS AFTER END OF SIMULATION\",/,"
                             "\" -- STOP EXECUTION (UOBSTI)\"",
                             "\"" + name12 + "\""));
  }

  OBSTSTEP = n;
  if (SSFLAG(period) != 0 || TRANSFLAG == 0) {
    OBSFRAC = 1.0f;
    if (tend > trel)
      fput(out, "/,1X,\"Observation within a steady-state time step has\",\" been moved to the end of the time step.\"");
    return;
  }
  OBSFRAC = dt > 0.0f ? (trel - t) / dt : 1.0f;  // a period of length 0 has steps of length 0
  // The limits below concern the first step of the simulation, which has no earlier step to
  // interpolate from. Offset 0 in a later period is accepted and gives fraction 0, the value at
  // the end of the preceding step.
  if (n > 0) return;
  if (NOFIRSTSTEP == 1) {
    fput(out,
         "/,1X,\"The observation is in the first time step of the\",\" simulation, but the observation type does not "
         "allow this.\",/,1X,\"The observation is being moved to the end of the time step.\"");
    OBSFRAC = 1.0f;
  } else if (trel == 0.0f) {
    stop_with_text(out, fstr("1X,\"An observation cannot be placed at the very\",\" beginning of the simulation if the "
                             "first period is transient.\""));
  }
}

void UOBSSAVE(int SAVEUNIT, int OBSCOUNT, std::span<const float> OBSSIM, std::span<const float> OBSVALUE,
              std::span<const std::string> OBSNAME, int HEADERFLAG) {
  if (SAVEUNIT < 1) return;
  Unit& u = units().output(SAVEUNIT);
  if (HEADERFLAG != 0)
    u.write_line("\"SIMULATED EQUIVALENT\"   \"OBSERVED VALUE\"    \"OBSERVATION NAME\"");
  if (OBSCOUNT < 1) return;
  const auto count = static_cast<std::size_t>(OBSCOUNT);
  std::string lines;
  // The shortest of the three spans limits the rows, so a count that is too large does not read
  // past their ends.
  for (std::size_t i = 0; i < count && i < OBSSIM.size() && i < OBSVALUE.size() && i < OBSNAME.size(); ++i)
    lines += fstr("1X,1P,E19.11,E20.11,2X,A", OBSSIM[i], OBSVALUE[i], fixed_width(OBSNAME[i], 12));
  u.write(lines);
}

std::string obs_table_heading(std::string_view title) {
  return fstr("1X,/,1X,A,/,1X,\"OBSERVATION       OBSERVED           SIMULATED\",/,"
              "1X,\"  NAME              VALUE              VALUE\",\"             DIFFERENCE\",/,1X,68(\"-\")",
              title);
}

std::string obs_table_sum(double sum) { return fstr("1X,/,1X,\"SUM OF SQUARED DIFFERENCE:\",1P,E15.5", sum); }

std::string obs_table_row(const std::string& name, float observed, float simulated, double& sum) {
  const float diff = observed - simulated;
  const double wide = static_cast<double>(observed) - static_cast<double>(simulated);
  const float square = diff * diff;
  // An observed value of 1E30 against 0 has a difference that fits a float, but its square does
  // not; the double product 1E60 keeps the sum finite.
  sum += std::isfinite(square) ? static_cast<double>(square) : wide * wide;
  if (std::isfinite(diff)) return fstr("1X,A,1P,3G20.11", name, observed, simulated, diff);
  return fstr("1X,A,1P,3G20.11", name, observed, simulated, wide);
}

void check_obs_unit(int unit, const InputPlace& where, std::string_view package) {
  if (unit <= 0) return;  // no file
  check_data_unit(unit, where, std::string(package) + " observation-file unit must be a writable DATA file", false,
                  UnitUse::Output);
}

}  // namespace pel
