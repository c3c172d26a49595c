// SIP: the package of the strongly implicit procedure (see sip.h): input,
// module lifecycle, the parameters from the model, the iteration summary and
// change table, the stop on a failed solve, and the routines the run calls.
#include "solvers/sip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "basic/global.h"
#include "util/fformat.h"
#include "util/memory.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

// The parameters five to a line after an empty line.
void print_parameters(Unit& out, const Array<float>& parms) {
  out.write_line("");
  if (parms.size() > 0) fput(out, "1X,5E13.6", parms.flat());
}

// The summary of a time step (after the call that converged or the last
// outer iteration) and the change table, by the print mode (0 both, 1 the
// summary, 2 nothing, 3 the table only when the step did not converge).
void print_summary(const SIPDATA& d, bool converged, int STEPITER, int KSTP, int KPER, int NSTEPS, int LISTUNIT,
                   int mode) {
  Unit& out = units().output(LISTUNIT);
  if (mode == 0 || mode == 1) {
    if (KSTP == 1) fput(out, "1X");
    fput(out, "1X,I5,\" ITERATIONS FOR TIME STEP\",I4,\" IN STRESS PERIOD \",I4", STEPITER, KSTP, KPER);
    if (mode == 0 && (!converged || KSTP == NSTEPS || KSTP % d.PRTINT == 0))
      SSIP7PRINTCHG(d.work, STEPITER, LISTUNIT);
  } else if (mode == 3 && !converged) {
    SSIP7PRINTCHG(d.work, STEPITER, LISTUNIT);
  }
}

// The message of a failed solve, and the stop.
[[noreturn]] void stop_failed(const SipStatus& st, int STEPITER, int KSTP, int KPER, int LISTUNIT) {
  Unit& out = units().output(LISTUNIT);
  if (st.failure == SolveFailure::factorization)
    stop_with_text(out, fstr("1X,/,1X,\"DIVIDE BY 0 IN SIP AT LAYER\",I3,\",  ROW\",I4,\",  COLUMN\",I4,/,"
                             "1X,\"THIS CAN OCCUR WHEN A CELL IS CONNECTED TO THE REST OF\",/,"
                             "1X,\"THE MODEL THROUGH A SINGLE CONDUCTANCE BRANCH.  CHECK\",/,"
                             "1X,\"FOR THIS SITUATION AT THE INDICATED CELL.\",/,"
                             "1X,\"SIP7AP: STRESS PERIOD\",I5,\", TIME STEP\",I5,\", ITERATION\",I5,"
                             "\" -- STOP EXECUTION\"",
                             st.failed_cell.lay, st.failed_cell.row, st.failed_cell.col, KPER, KSTP, STEPITER));
  stop_not_finite(out, "SIP7AP", st, KPER, KSTP, STEPITER);
}

}  // namespace

void SSIP7SAVEPTR(int GRIDNUM) { SIPSAVE.save(GRIDNUM); }
void SSIP7SETPTR(int GRIDNUM) { SIPSAVE.restore(GRIDNUM); }

void SIP7DEALLOC(int GRIDNUM) {
  SSIP7SETPTR(GRIDNUM);
  SIPSAVE.release(GRIDNUM);
}

void SSIP7PRINTCHG(const SipWork& work, int STEPITER, int LISTUNIT) {
  Unit& out = units().output(LISTUNIT);
  fput(out, "1X,/,1X,\"MAXIMUM HEAD CHANGE FOR EACH ITERATION:\",/,1X,/,1X,5(\"   HEAD CHANGE\"),/,"
            "1X,5(\" LAYER,ROW,COL\"),/,1X,70(\"-\")");
  const int last = std::min<int>(STEPITER, static_cast<int>(work.MAXDH.size()));
  for (int g0 = 1; g0 <= last; g0 += 5) {
    const int cnt = std::min(5, last - g0 + 1);
    const std::string c = std::to_string(cnt);
    FormatWriter wv(Format::get("1X," + c + "G14.4"));
    FormatWriter wl(Format::get("1X," + c + "(\" (\",I3,\",\",I3,\",\",I3,\")\")"));
    for (int e = g0; e < g0 + cnt; ++e) {
      wv.put(FmtArg(work.MAXDH(e)));
      wl.put(FmtArg(work.MAXDHLOC(1, e)));
      wl.put(FmtArg(work.MAXDHLOC(2, e)));
      wl.put(FmtArg(work.MAXDHLOC(3, e)));
    }
    fwrite_unit(out, wv.finish());
    fwrite_unit(out, wl.finish());
  }
  fput(out, "1X");
}

void SSIP7ITERPARMS(const CellSystem& sys, SipWork& work, int LISTUNIT) {
  Unit& out = units().output(LISTUNIT);
  const SipSeed seed = sip_seed_from_model(sys);
  fput(out, "1X,/,1X,\"AVERAGE SEED =\",F11.8,/,1X,\"MINIMUM SEED =\",F11.8", seed.average, seed.minimum);
  sip_fill_parameters(work.PARMS.flat(), seed.average);
  fput(out, "1X,/,1X,I5,\" ITERATION PARAMETERS CALCULATED FROM\",\" AVERAGE SEED:\"",
       static_cast<int>(work.PARMS.size()));
  print_parameters(out, work.PARMS);
}

void SIP7AR(int IN, int& MXITER, int GRIDNUM) {
  SIPDATA& d = SIPSAVE.create();
  const ModelGlobal& g = gbl();
  const int iout = g.LISTUNIT;
  Unit& out = units().output(iout);
  fput(out, "1X,/,1X,\"SIP -- STRONGLY-IMPLICIT PROCEDURE SOLUTION PACKAGE\",/,20X,\"VERSION 7, 5/2/2005\","
            "\" INPUT READ FROM UNIT \",I4",
       IN);

  // Line 1: MXITER and the number of iteration parameters.
  std::string line;
  USKIPCOMMENTS(IN, iout, line);
  Unit& u = *units().get(IN);
  WordReader words(line, IN, iout);
  MXITER = words.next_int();
  const int nparm = words.next_int();
  const InputPlace where1 = words.place();
  fput(out, "1X,/,1X,\"MAXIMUM OF\",I4,\" ITERATIONS ALLOWED FOR CLOSURE\"", MXITER);
  fput(out, "1X,/,1X,I2,\" ITERATION PARAMETERS\"", nparm);
  // Every time step makes at least one outer iteration, recorded in a table
  // of MXITER entries; the parameters are used in turn, so there must be one.
  if (MXITER < 1) stop_input(where1, "MXITER, the maximum number of iterations, must be at least 1", std::to_string(MXITER));
  if (nparm < 1)
    stop_input(where1, "NPARM, the number of iteration parameters, must be at least 1", std::to_string(nparm));
  // Iteration k of a step takes parameter (k - 1) mod NPARM + 1: parameters
  // past MXITER are never used, and billions of them would only be made
  // and listed.
  if (nparm > MXITER)
    stop_input(where1,
               "NPARM, the number of iteration parameters, must not be more than MXITER (" + std::to_string(MXITER) +
                   "): the parameters past it are never used",
               std::to_string(nparm));
  const double bytes = 16.0 * static_cast<double>(g.NCELLS) + 4.0 * nparm + 16.0 * static_cast<double>(MXITER);
  if (!fits_in_memory(bytes))
    stop_input(where1, "the SIP work arrays must fit in memory (" + gib_text(bytes) + " GiB needed)",
               std::to_string(MXITER) + " " + std::to_string(nparm));
  d.ctl.NPARM = nparm;
  sip_allocate_work(d.work, g.NCOL, g.NROW, g.NLAY, nparm, MXITER);

  // Line 2, free format: acceleration, closure, parameter choice, seed,
  // printout interval.
  float accel = 0, hclose = 0, wseed = 0;
  int parmcalc = 0, prtint = 0;
  {
    UnitLines src(u);
    FreeReader fr(src);
    fr.read(accel);
    fr.read(hclose);
    fr.read(parmcalc);
    fr.read(wseed);
    fr.read(prtint);
    fr.finish();
  }
  const InputPlace where2 = place_of(u);
  if (accel == 0.0f) accel = 1.0f;
  if (prtint < 1) prtint = 999;
  d.ctl.ACCEL = accel;
  d.ctl.HCLOSE = hclose;
  d.PARMCALC = parmcalc;
  d.PRTINT = prtint;
  fput(out, "1X,/,10X,\"SOLUTION BY THE STRONGLY IMPLICIT PROCEDURE\",/,10X,43(\"-\"),/,"
            "1X,\"MAXIMUM ITERATIONS ALLOWED FOR CLOSURE =\",I9,/,17X,\"ACCELERATION PARAMETER =\",G15.5,/,"
            "6X,\"HEAD CHANGE CRITERION FOR CLOSURE =\",E15.5,/,6X,\"SIP HEAD CHANGE PRINTOUT INTERVAL =\",I9",
       MXITER, accel, hclose, prtint);

  // Values the solve cannot work with.
  if (!std::isfinite(accel) || accel < 0.0f)
    stop_input(where2, "ACCL, the acceleration parameter, must be a finite number, 0 or more", value_text(accel));
  if (!std::isfinite(hclose) || !(hclose > 0.0f))
    stop_input(where2, "HCLOSE, the head change criterion for closure, must be a number greater than 0",
               value_text(hclose));

  if (parmcalc == 0) {
    // A negative seed has no fractional powers; a seed that is not finite
    // gives parameters that are not numbers.
    if (!std::isfinite(wseed) || wseed < 0.0f)
      stop_input(where2, "WSEED, the seed of the iteration parameters, must be a finite number, 0 or more",
                 value_text(wseed));
    sip_fill_parameters(d.work.PARMS.flat(), wseed);
    fput(out, "1X,/,1X,I5,\" ITERATION PARAMETERS CALCULATED FROM\",\" SPECIFIED WSEED =\",F11.8,\" :\"", nparm,
         wseed);
    print_parameters(out, d.work.PARMS);
  } else {
    fput(out, "1X,/,5X,\"CALCULATE ITERATION PARAMETERS FROM MODEL\",\" CALCULATED WSEED\"");
  }
  SSIP7SAVEPTR(GRIDNUM);
}

SipStatus SIP7AP(int STEPITER, int& CONVFLAG, int KSTP, int KPER, int& SOLVEERR, int GRIDNUM) {
  SSIP7SETPTR(GRIDNUM);
  SIPDATA& d = sip();
  ModelGlobal& g = gbl();
  const CellSystem sys = model_cell_system(g);
  if (d.PARMCALC != 0) {
    SSIP7ITERPARMS(sys, d.work, g.LISTUNIT);
    d.PARMCALC = 0;
  }
  CONVFLAG = 0;
  const SipStatus st = sip_solve(sys, d.ctl, d.work, STEPITER);
  if (st.failed()) {
    SOLVEERR = 1;
    stop_failed(st, STEPITER, KSTP, KPER, g.LISTUNIT);
  }
  CONVFLAG = st.converged ? 1 : 0;
  if (st.converged || STEPITER == g.MXITER)
    print_summary(d, st.converged, STEPITER, KSTP, KPER, g.NSTEPS(KPER), g.LISTUNIT, 0);
  return st;
}

}  // namespace pel
