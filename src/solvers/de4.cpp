// DE4: the package of the direct solver (see de4.h): input, module
// lifecycle, the listing lines of a solve, the stops, and the routines the
// run calls.
#include "solvers/de4.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "basic/global.h"
#include "util/fformat.h"
#include "util/memory.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

// A size of the line as the solver takes it: as given, or the solver's
// own where the line gives 0 or less.
std::string size_text(int given, int used) {
  // A given 0 with a computed 500 reads "0 (taken as 500)", so the user sees both the input and
  // the size in force.
  if (given == used) return std::to_string(used);
  return std::to_string(given) + " (taken as " + std::to_string(used) + ")";
}

// The lines of storage too small; with the line of the sizes (a stop of the
// run), where they were given and what to give instead.
std::string storage_text(const De4Status& st, const De4Controls& ctl, const De4SizesRead* sizes) {
  // A short band is reported alone; otherwise both equation counts are given, even if one of them
  // would have been enough. Without `sizes` the text has only the required minimum, since there is
  // no input line to name.
  if (st.short_bw) {
    std::string t = fstr("1X,\"INSUFFICIENT MEMORY FOR DE4 SOLVER:\",/,1X,\"MXBW MUST BE AT LEAST\",I5", st.nbw);
    if (sizes)
      t += fstr("1X,A", place_text(sizes->at) + ": MXBW, the band width plus 1 (the fourth value of the line), is " +
                            size_text(sizes->MXBW, ctl.MXBW) + "; give at least " + std::to_string(st.nbw) +
                            ", or 0 to let the solver compute it from the grid");
    return t;
  }
  std::string t = fstr("1X,\"INSUFFICIENT MEMORY FOR DE4 SOLVER:\",/,1X,\"MXUP MUST BE AT LEAST\",I8,/,"
                       "1X,\"MXLOW MUST BE AT LEAST\",I8",
                       st.nup, st.nlow);
  if (sizes)
    t += fstr("1X,A", place_text(sizes->at) +
                          ": MXUP and MXLOW, the equations of the upper and lower parts (the second and third values "
                          "of the line), are " +
                          size_text(sizes->MXUP, ctl.MXUP) + " and " + size_text(sizes->MXLOW, ctl.MXLOW) +
                          "; give at least " + std::to_string(st.nup) + " and " + std::to_string(st.nlow) +
                          ", or 0 to let the solver compute them from the grid");
  return t;
}

// The closure report of a call, by the printout option.
void print_report(const De4Status& st, const De4Printout& prt, const De4Work& work, const De4Call& call, int ncol,
                  int nrow) {
  Unit& out = units().output(call.LISTUNIT);
  if (st.mode == De4Status::Mode::none) {
    // Without iteration there is one head change to report, and options 2 and 3 both silence it.
    if (prt.PRINTOPT != 2 && prt.PRINTOPT != 3)
      fput(out, "1X,/,1X,\"MAXIMUM HEAD CHANGE IN TIME STEP \",I3,\" OF STRESS PERIOD \",I4,\" =\",G15.5,"
                "\" AT LAYER =\",I3,\", ROW =\",I5,\", COL=\",I5",
           call.KSTP, call.KPER, st.bigh, st.bigh_lay, st.bigh_row, st.bigh_col);
    return;
  }
  const bool internal = st.mode == De4Status::Mode::internal;
  // With external iteration a call is one iteration, so the count is the number of the call;
  // internal iteration counts within the call.
  const int count = internal ? st.iterations : call.STEPITER;
  // External iteration reports after the call that converged or the last
  // one; internal iteration after every call.
  if (!internal && !st.converged && call.STEPITER != call.MXITER) return;
  if (prt.PRINTOPT == 0 || prt.PRINTOPT == 1) {
    if (call.KSTP == 1) fput(out, "1X");
    fput(out, internal ? "1X,I5,\" INTERNAL ITERATIONS FOR TIME STEP\",I4,\" IN STRESS PERIOD \",I4"
                       : "1X,I5,\" EXTERNAL ITERATIONS FOR TIME STEP\",I4,\" IN STRESS PERIOD \",I4",
         count, call.KSTP, call.KPER);
    const int prtint = prt.PRINTINT >= 1 ? prt.PRINTINT : 999;
    // Option 0 adds the table of changes on failure, at the last step of the period and at
    // multiples of the interval: with interval 10 and 25 steps, at steps 10, 20 and 25. Option 1
    // stops at the count line.
    if (prt.PRINTOPT == 0 && (!st.converged || call.KSTP == call.NSTEPS || call.KSTP % prtint == 0))
      SDE47PRINTCHG(work, count, call.LISTUNIT, ncol, nrow);
  } else if (prt.PRINTOPT == 3 && !st.converged) {
    SDE47PRINTCHG(work, count, call.LISTUNIT, ncol, nrow);
  }
}

// The message of a zero pivot or a value that is not finite, and the stop.
[[noreturn]] void stop_failed(const De4Status& st, const De4Call& call) {
  Unit& out = units().output(call.LISTUNIT);
  if (st.failure == SolveFailure::factorization)
    stop_with_text(out, fstr("1X,/,1X,\"DE4: ZERO PIVOT IN THE ELIMINATION AT (LAYER,ROW,COL):\",3I6,/,"
                             "1X,\"THE CELL HAS NO CONDUCTANCE TO ANY NEIGHBOUR AND NO STORAGE OR \","
                             "\"HEAD-DEPENDENT TERM; CHECK INPUT FILES.\",/,"
                             "1X,\"STRESS PERIOD\",I5,\", TIME STEP\",I5,\", ITERATION\",I5,\" -- STOP EXECUTION (DE47AP)\"",
                             st.failed_cell.lay, st.failed_cell.row, st.failed_cell.col, call.KPER, call.KSTP,
                             call.STEPITER));
  stop_not_finite(out, "DE47AP", st, call.KPER, call.KSTP, call.STEPITER);
}

// The run of one outer iteration; storage too small either stops the run
// (the main program: `sizes`, the line of the sizes) or is returned
// (SOLVEERR 1).
De4Status outer_iteration(const CellSystem& sys, const De4Controls& ctl, const De4Printout& prt, De4State& state,
                          De4Work& work, const De4Call& call, int& SOLVEERR, const De4SizesRead* sizes) {
  Unit& out = units().output(call.LISTUNIT);
  const De4Status st = de4_solve(sys, ctl, state, work, call);
  // Written ahead of the failure tests, so the listing shows the sizes found even when the storage
  // proves too small for them.
  if (st.band_changed)
    fput(out, "1X,/,1X,I7,\" UPPER PART EQS.\",I10,\" LOWER PART EQS.    BAND WIDTH + 1 =\",I5", st.nup, st.nlow,
         st.nbw);
  if (st.failure == SolveFailure::storage) {
    SOLVEERR = 1;
    const std::string text = storage_text(st, ctl, sizes);
    // `sizes` also selects the outcome: with it the run stops, without it the text is written and
    // the caller gets the status with SOLVEERR 1. SOLVEERR is not cleared on success, so the
    // caller must set it beforehand.
    if (sizes) stop_with_text(out, text);
    fwrite_unit(out, text);
    return st;
  }
  // Failures other than storage stop the run for both kinds of caller. A solve that merely has not
  // converged passes on to the report and is returned.
  if (st.failed()) {
    SOLVEERR = 1;
    stop_failed(st, call);
  }
  print_report(st, prt, work, call, sys.NCOL, sys.NROW);
  return st;
}

}  // namespace

De4Status de4_outer_iteration(const CellSystem& sys, const De4Controls& ctl, const De4Printout& prt, De4State& state,
                              De4Work& work, const De4Call& call, int& SOLVEERR) {
  // The null `sizes` makes a storage shortage return to the caller instead of stopping the run.
  return outer_iteration(sys, ctl, prt, state, work, call, SOLVEERR, nullptr);
}

void SDE47PRINTCHG(const De4Work& work, int count, int LISTUNIT, int NCOL, int NROW) {
  Unit& out = units().output(LISTUNIT);
  // The count is held to the size of MAXCHG, so the loop cannot read beyond the recorded changes.
  const int last = std::min<int>(count, static_cast<int>(work.MAXCHG.size()));
  // The narrow layout prints row and column in I3, which holds at most 999; a larger grid needs I5
  // and so has room for two entries a line instead of three.
  const bool narrow = NCOL < 1000 && NROW < 1000;
  if (narrow)
    fput(out, "1X,/,1X,\"MAXIMUM HEAD CHANGE FOR EACH ITERATION:\",/,1X,/,1X,3(\"  HEAD CHANGE  LAY,ROW,COL\"),/,"
              "1X,79(\"-\")");
  else
    fput(out, "1X,/,1X,\"MAXIMUM HEAD CHANGE FOR EACH ITERATION:\",/,1X,/,1X,2(\"    HEAD CHANGE  LAY,ROW,COL  \"),/,"
              "1X,60(\"-\")");
  const int per_line = narrow ? 3 : 2;
  for (int g0 = 1; g0 <= last; g0 += per_line) {
    // The last line may be partly filled: 7 changes in the narrow layout give lines of 3, 3 and 1.
    // The repeat count in the format is built from this number so that it matches the values put.
    const int cnt = std::min(per_line, last - g0 + 1);
    const std::string c = std::to_string(cnt);
    FormatWriter w(Format::get(narrow ? "2X," + c + "(2X,1PG10.3,\" (\",I3,\",\",I3,\",\",I3,\")\")"
                                      : "2X," + c + "(2X,1PG10.3,\" (\",I3,\",\",I5,\",\",I5,\")\")"));
    for (int e = g0; e < g0 + cnt; ++e) {
      w.put(FmtArg(work.MAXCHG(e)));
      w.put(FmtArg(work.CHGLOC(1, e)));
      w.put(FmtArg(work.CHGLOC(2, e)));
      w.put(FmtArg(work.CHGLOC(3, e)));
    }
    fwrite_unit(out, w.finish());
  }
  fput(out, "1X,/,1X");
}

void SDE47SAVEPTR(int GRIDNUM) { DE4SAVE.save(GRIDNUM); }
void SDE47SETPTR(int GRIDNUM) { DE4SAVE.restore(GRIDNUM); }

void DE47DEALLOC(int GRIDNUM) {
  // The grid's data is made current first, then released.
  SDE47SETPTR(GRIDNUM);
  DE4SAVE.release(GRIDNUM);
}

void DE47AR(int IN, int& MXITER, int GRIDNUM) {
  DE4DATA& d = DE4SAVE.create();
  De4Controls& c = d.ctl;
  const ModelGlobal& g = gbl();
  const int iout = g.LISTUNIT;
  Unit& out = units().output(iout);
  fput(out, "1X,/,1X,\"DE4 -- D4 DIRECT SOLUTION PACKAGE\",\", VERSION 7, 5/2/2005  INPUT READ FROM UNIT \",I4", IN);

  // The product is formed in 64 bits, because the three dimensions together can exceed the range
  // of int.
  const std::int64_t nodes = std::int64_t{g.NCOL} * g.NROW * g.NLAY;
  // Half the cells rounded up, the default for the upper part; the lower part gets the rest. For 7
  // cells this is 6 / 2 + 1 = 4 and 3, for 8 cells 4 and 4.
  const std::int64_t half = (nodes - 1) / 2 + 1;
  const De4Direction dir = de4_direction(g.NCOL, g.NROW, g.NLAY);
  c.DIRCODE = dir.code;
  c.STENCIL = dir.stencil;
  d.state = De4State{};

  // Line 1: iterations and the three storage sizes.
  std::string line;
  USKIPCOMMENTS(IN, iout, line);
  Unit& u = *units().get(IN);
  WordReader words(line, IN, iout);
  int maxiter = words.next_int();
  int mxup = words.next_int();
  int mxlow = words.next_int();
  int mxbw = words.next_int();
  const InputPlace where1 = words.place();
  // Kept as read, before defaults replace values of 0 or less, so that a later storage message can
  // quote the input line beside the sizes used.
  d.sizes = {where1, mxup, mxlow, mxbw};
  if (maxiter < 1) maxiter = 1;
  d.MAXITER = maxiter;
  fput(out, "1X,\"MAXIMUM ITERATIONS (EXTERNAL OR INTERNAL) =\",I3", maxiter);
  if (mxup <= 0) mxup = static_cast<int>(half);
  if (mxlow <= 0) mxlow = static_cast<int>(nodes - half);
  if (mxbw <= 0) mxbw = dir.default_mxbw;
  fput(out, "1X,\"MAXIMUM EQUATIONS IN UPPER PART OF [A]:\",I7,/,1X,\"MAXIMUM EQUATIONS IN LOWER PART OF [A]:\",I7,/,"
            "1X,\"MAXIMUM BAND WIDTH OF [AL] PLUS 1:\",I5",
       mxup, mxlow, mxbw);
  // The storage these sizes take must be there.
  const double bytes = 8.0 * c.STENCIL * static_cast<double>(mxup) + 4.0 * static_cast<double>(mxbw) * mxlow +
                       4.0 * (static_cast<double>(mxup) + mxlow) + 4.0 * static_cast<double>(nodes) +
                       16.0 * maxiter;
  // The two equation counts are also added in double, so their sum can be compared with the 32-bit
  // limit without overflowing first. This has to come before the allocation below.
  if (static_cast<double>(mxup) + mxlow > std::numeric_limits<std::int32_t>::max() || !fits_in_memory(bytes))
    stop_input(where1,
               "the DE4 storage (MXUP, MXLOW, MXBW) must fit in memory: " + gib_text(bytes) +
                   " GiB needed; give smaller sizes, or a solver that needs less storage for this grid",
               std::to_string(mxup) + " " + std::to_string(mxlow) + " " + std::to_string(mxbw));
  c.MXUP = mxup;
  c.MXLOW = mxlow;
  c.MXBW = mxbw;
  // The work arrays are sized from the controls, so STENCIL and the three sizes must be set by
  // now.
  de4_allocate_work(d.work, c, g.NCOL, g.NROW, g.NLAY, maxiter);

  // Line 2, free format: refactoring, printout option, acceleration,
  // closure, printout interval.
  int ifreq = 0, prtopt = 0, prtint = 0;
  float accel = 0, hclose = 0;
  {
    UnitLines src(u);
    FreeReader fr(src);
    fr.read(ifreq);
    fr.read(prtopt);
    fr.read(accel);
    fr.read(hclose);
    fr.read(prtint);
    fr.finish();
  }
  // Taken after the read, so that the messages below refer to the second input record and not to
  // the line of the sizes.
  const InputPlace where2 = place_of(u);
  // Written as a negation so that NaN also becomes 1, along with 0 and negative values. Positive
  // infinity gets through and is caught further down.
  if (!(accel > 0.0f)) accel = 1.0f;
  if (prtint <= 0) prtint = 999;
  if (prtopt < 0 || prtopt > 3) prtopt = 0;
  // Unlike the printout values, an IFREQ out of range is not replaced by a default but stops the
  // run.
  if (ifreq < 1 || ifreq > 3) {
    const std::string msg = fstr_field("\"INVALID VALUE FOR IFREQ PARAMETER:\",I8", ifreq);
    fput(out, "1X");
    stop_with_message_at(out, msg, where2);
  }
  c.IFREQ = ifreq;
  d.prt.PRINTOPT = prtopt;
  d.prt.PRINTINT = prtint;

  const char* heading;
  const char* dashes;
  // The iteration limit goes either to the solver's inner loop (INTITER) or to the caller's outer
  // loop (MXITER), and the other is 1. With a limit of 5, IFREQ 3 gives INTITER 1 and MXITER 5,
  // while IFREQ 1 or 2 gives INTITER 5 and MXITER 1.
  if (maxiter == 1) {
    c.INTITER = 1;
    MXITER = 1;
    // A single direct solve takes its full change, so any acceleration read from the input is
    // dropped.
    accel = 1.0f;
    heading = "SOLUTION BY D4 DIRECT SOLVER WITH NO ITERATION";
    dashes = "----------------------------------------------";
  } else if (ifreq == 3) {
    c.INTITER = 1;
    MXITER = maxiter;
    heading = "SOLUTION BY D4 DIRECT SOLVER WITH EXTERNAL ITERATION";
    dashes = "----------------------------------------------------";
  } else {
    c.INTITER = maxiter;
    MXITER = 1;
    heading = "SOLUTION BY D4 DIRECT SOLVER WITH INTERNAL ITERATION";
    dashes = "----------------------------------------------------";
  }
  c.ACCEL = accel;
  c.HCLOSE = hclose;
  fput(out, "1X,/,21X,A,/,21X,A,/,1X", heading, dashes);
  if (maxiter > 1) {
    fput(out, "1X,\"MAXIMUM ITERATIONS =\",I3,/,1X,\"RELAXATION-ACCELERATION PARAMETER =\",F10.6,/,"
              "1X,\"HEAD CHANGE CRITERION FOR CLOSURE =\",G15.5,/,1X,\"D4 PRINTOUT INTERVAL =\",I4",
         maxiter, accel, hclose, prtint);
    if (prtopt == 1) fput(out, "1X,\"CONVERGENCE PRINTOUT WILL SHOW ONLY THE NUMBER OF ITERATIONS\"");
    if (prtopt == 2) fput(out, "1X,\"CONVERGENCE PRINTOUT WILL BE SUPPRESSED\"");
  } else if (prtopt == 2) {
    fput(out, "1X,\"PRINTOUT OF MAXIMUM HEAD CHANGE WILL BE SUPPRESSED\"");
  }
  if (ifreq == 3)
    fput(out, "1X,\"NON-LINEAR PROBLEM -- [A] MATRIX ELIMINATED\",\" EVERY TIME EQUATIONS ARE REFORMULATED\"");
  else
    fput(out, "1X,\"LINEAR PROBLEM -- [A] MATRIX ELIMINATED ONLY\",\" WHEN IT CHANGES -- IFREQ=\",I1", ifreq);

  // Values the iteration cannot work with (the closure criterion is used
  // only when the solve iterates).
  if (!std::isfinite(accel))
    stop_input(where2, "ACCL, the relaxation-acceleration parameter, must be a finite number", value_text(accel));
  // The negated comparison rejects zero and negative values; such a criterion could not serve as a
  // closure tolerance.
  if (maxiter > 1 && (!std::isfinite(hclose) || !(hclose > 0.0f)))
    stop_input(where2, "HCLOSE, the head change criterion for closure, must be a number greater than 0",
               value_text(hclose));
  // Saved last, once all controls are filled in and checked; DE47AP restores this data by grid
  // number at the start of each call.
  SDE47SAVEPTR(GRIDNUM);
}

De4Status DE47AP(int STEPITER, int& CONVFLAG, int KSTP, int KPER, int& SOLVEERR, int GRIDNUM) {
  // Must come first: the references taken next are to the data of the current grid.
  SDE47SETPTR(GRIDNUM);
  DE4DATA& d = de4();
  ModelGlobal& g = gbl();
  const CellSystem sys = model_cell_system(g);
  De4Call call;
  call.STEPITER = STEPITER;
  call.MXITER = g.MXITER;
  call.KSTP = KSTP;
  call.KPER = KPER;
  // Step count of this period, by which the report recognises the period's last step.
  call.NSTEPS = g.NSTEPS(KPER);
  call.DELT = bas().DELT;
  call.LISTUNIT = g.LISTUNIT;
  CONVFLAG = 0;
  // Passing the sizes line makes a storage shortage stop the run with a message that names the
  // input.
  const De4Status st = outer_iteration(sys, d.ctl, d.prt, d.state, d.work, call, SOLVEERR, &d.sizes);
  CONVFLAG = st.converged ? 1 : 0;
  return st;
}

}  // namespace pel
