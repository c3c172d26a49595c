// PCG: the package of the conjugate-gradient solver (see pcg.h): input,
// module lifecycle, the iteration summary and change tables, the stop on a
// failed solve, and the routines the run calls.  The solve itself is the
// kernel of pcg_kernel.h.
#include "solvers/pcg.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "basic/global.h"
#include "util/fformat.h"
#include "util/memory.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

// ---- printout --------------------------------------------------------------------

// One table of maxima: entries [first, last] (1-based), five per group.
void print_table(Unit& out, const Array<float>& val, const Array<int>& loc, const Array<int>& firstit, int first,
                 int last, bool head, bool all, bool wide) {
  std::string title = head ? (all ? "MAXIMUM HEAD CHANGE FOR EACH ITERATION" : "MAXIMUM HEAD CHANGE FOR LAST ITER1 ITERATIONS")
                           : (all ? "MAXIMUM RESIDUAL FOR EACH ITERATION" : "MAXIMUM RESIDUAL FOR LAST ITER1 ITERATIONS");
  const char* col = head ? "\"   HEAD CHANGE \"" : "\"   RESIDUAL    \"";
  if (all)
    fput(out, "1X,/,1X,A,\" (1 INDICATES THE FIRST INNER ITERATION):\"", title);
  else
    fput(out, "1X,/,1X,A,/,1X,\"(1 INDICATES THE FIRST INNER ITERATION):\"", title);
  fput(out, std::string("/,1X,5(") + col + "),/,1X,5(\"  LAYER,ROW,COL\"),/,1X,75(\"-\")");
  for (int g0 = first; g0 <= last; g0 += 5) {
    const int cnt = std::min(5, last - g0 + 1);
    const std::string c = std::to_string(cnt);
    FormatWriter wv(Format::get(wide ? c + "(4X,I1,G12.4,2X)" : c + "(2X,I1,G12.4)"));
    FormatWriter wl(Format::get(wide ? "1X," + c + "(\"  (\",I3,\",\",I5,\",\",I5,\")\")"
                                     : "1X," + c + "(\"  (\",I3,\",\",I3,\",\",I3,\")\")"));
    for (int e = g0; e < g0 + cnt; ++e) {
      wv.put(FmtArg(firstit(e)));
      wv.put(FmtArg(val(e)));
      wl.put(FmtArg(loc(1, e)));
      wl.put(FmtArg(loc(2, e)));
      wl.put(FmtArg(loc(3, e)));
    }
    fwrite_unit(out, wv.finish());
    fwrite_unit(out, wl.finish());
  }
}

// SPCG7PRINTCHG: the tables of the largest head changes and residuals of the
// time step.  Print mode 0: every entry; any other mode: the last ITER1.
void SPCG7PRINTCHG(const PcgWork& w, int ITER1, int ntot, int LISTUNIT, int NPCOND, float B, int mode, int NCOL,
                   int NROW) {
  Unit& out = units().output(LISTUNIT);
  if (NPCOND == 2) fput(out, "1X,/,1X,\"B OF THE POLYNOMIAL PRECONDITIONING METHOD:\",E13.4", B);
  const int last = std::min<int>(ntot, static_cast<int>(w.PCGMAXDH.size()));
  const bool all = mode == 0;
  const int first = all ? 1 : std::max(last - ITER1, 0) + 1;
  const bool wide = all && (NCOL > 999 || NROW > 999);
  print_table(out, w.PCGMAXDH, w.PCGMAXDHLOC, w.PCGFIRSTIT, first, last, true, all, wide);
  print_table(out, w.PCGMAXRES, w.PCGMAXRESLOC, w.PCGFIRSTIT, first, last, false, all, false);
  fput(out, "1X,/,1X");
}

// The summary of a time step, written after the call that ends it (it
// converged, or it was the last outer iteration), and the change tables by
// the print mode; the step's count of inner iterations starts again.
void print_summary(const PcgStatus& st, const PcgControls& ctl, PcgWork& w, const PcgCall& call, int NCOL, int NROW) {
  Unit& out = units().output(call.LISTUNIT);
  const bool conv = st.converged;
  const int prtint = ctl.PCGPRTINT >= 1 ? ctl.PCGPRTINT : 999;
  if (ctl.PCGPRTMODE < 2) {
    if (call.KSTP == 1) fput(out, "1X,/,1X");
    fput(out, "I6,\" CALLS TO PCG ROUTINE FOR TIME STEP\",I4,\" IN STRESS PERIOD \",I4,/,I6,\" TOTAL ITERATIONS\"",
         call.STEPITER, call.KSTP, call.KPER, w.PCGITERTOT);
    if (ctl.PCGPRTMODE < 1 && (!conv || call.KSTP == call.NSTEPS || call.KSTP % prtint == 0))
      SPCG7PRINTCHG(w, ctl.ITER1, w.PCGITERTOT, call.LISTUNIT, ctl.NPCOND, st.poly_bound, ctl.PCGPRTMODE, NCOL, NROW);
  } else if (ctl.PCGPRTMODE == 3 && !conv) {
    SPCG7PRINTCHG(w, ctl.ITER1, w.PCGITERTOT, call.LISTUNIT, ctl.NPCOND, st.poly_bound, 0, NCOL, NROW);
  }
  w.PCGITERTOT = 0;
}

// The message of a failed solve, and the stop.
[[noreturn]] void stop_failed(const PcgStatus& st, const PcgCall& call, int& SOLVEERR) {
  Unit& out = units().output(call.LISTUNIT);
  SOLVEERR = 1;
  switch (st.failure) {
    case SolveFailure::factorization:
      stop_with_text(out, fstr("/,\" MATRIX IS SEVERELY NON-DIAGONALLY DOMINANT.  CHECK\",\" INPUT FILES.\",/,"
                               "\" -- STOP EXECUTION (PCG7AP)\""));
    case SolveFailure::breakdown:
      stop_with_text(out, fstr("/,\" CONJUGATE-GRADIENT METHOD FAILED.\",\" SET MXITER GREATER THAN ONE AND TRY AGAIN.  "
                               "STOP EXECUTION\""));
    case SolveFailure::scaling:
      stop_with_text(out, fstr("/,\" THE MATRIX CANNOT BE SCALED: THE DIAGONAL IS NOT NEGATIVE AT (LAYER,ROW,COL):\",3I6,/,"
                               "\" CHECK INPUT FILES. -- STOP EXECUTION (PCG7AP)\"",
                               st.failed_cell.lay, st.failed_cell.row, st.failed_cell.col));
    case SolveFailure::not_finite:
    case SolveFailure::storage:
    case SolveFailure::none:
      break;
  }
  stop_not_finite(out, "PCG7AP", st, call.KPER, call.KSTP, call.STEPITER);
}

}  // namespace

PcgStatus pcg_outer_iteration(const PcgSystem& sys, PcgControls& ctl, PcgWork& work, const PcgCall& call,
                              int& SOLVEERR) {
  const PcgStatus st = pcg_solve(sys, ctl, work, call);
  if (st.failed()) stop_failed(st, call, SOLVEERR);
  if (!st.exact_start && (st.converged || call.STEPITER == call.MXITER))
    print_summary(st, ctl, work, call, sys.NCOL, sys.NROW);
  return st;
}

// ---- the package on the shared model data -------------------------------------------

void SPCG7SAVEPTR(int GRIDNUM) { PCGSAVE.save(GRIDNUM); }
void SPCG7SETPTR(int GRIDNUM) { PCGSAVE.restore(GRIDNUM); }

void PCG7DEALLOC(int GRIDNUM) {
  SPCG7SETPTR(GRIDNUM);
  PCGSAVE.release(GRIDNUM);
}

void PCG7AR(int IN, int& MXITER, int GRIDNUM) {
  PCGDATA& data = PCGSAVE.create();
  PcgControls& c = data.ctl;
  const ModelGlobal& g = gbl();
  const int iout = g.LISTUNIT;
  Unit& out = units().output(iout);
  fput(out, "1X,/,1X,\"PCG -- CONJUGATE-GRADIENT SOLUTION PACKAGE\",\", VERSION 7, 5/2/2005\"");

  // First line: MXITER, ITER1, NPCOND and the optional IHCOFADD.
  std::string line;
  USKIPCOMMENTS(IN, iout, line);
  Unit& u = *units().get(IN);
  const InputPlace where1 = place_of(u);
  WordReader words(line, IN, iout);
  MXITER = words.next_int();
  c.ITER1 = words.next_int();
  c.NPCOND = words.next_int();
  c.IHCOFADD = words.next_int_silent();
  fput(out, "\" MAXIMUM OF \",I6,\" CALLS OF SOLUTION ROUTINE\",/,"
            "\" MAXIMUM OF \",I6,\" INTERNAL ITERATIONS PER CALL TO SOLUTION ROUTINE\",/,"
            "\" MATRIX PRECONDITIONING TYPE :\",I5",
       MXITER, c.ITER1, c.NPCOND);
  if (c.IHCOFADD != 0)
    fput(out, "\" IHCOFADD option -- When an active cell is surrounded \",\"by dry cells, convert\",/,"
              "\" the cell to dry only if storage and head-dependent boundary \",\"flow are 0.\"");

  // Every call makes at least one inner iteration, and every time step at
  // least one call; the records hold ITER1 * MXITER entries.
  if (MXITER < 1)
    stop_with_spaced_message(out, input_message(where1, "MXITER, the maximum number of calls of the solution routine, must be at least 1",
                                                std::to_string(MXITER)));
  if (c.ITER1 < 1)
    stop_with_spaced_message(out, input_message(where1, "ITER1, the maximum number of inner iterations per call, must be at least 1",
                                                std::to_string(c.ITER1)));
  const std::int64_t nrec = std::int64_t{c.ITER1} * MXITER;
  if (nrec > std::numeric_limits<std::int32_t>::max())
    stop_with_spaced_message(out, input_message(where1, "ITER1 x MXITER, the inner iterations per time step, must be at most " +
                                                           std::to_string(std::numeric_limits<std::int32_t>::max()),
                                                std::to_string(nrec)));
  // The solve keeps a record of every inner iteration of a time step (the
  // largest change and residual and their cells): 36 bytes each.
  const double record_bytes = 36.0 * static_cast<double>(nrec);
  if (!fits_in_memory(record_bytes))
    stop_with_spaced_message(out, input_message(where1, "ITER1 x MXITER: the iteration records of the PCG solver (" +
                                                           gib_text(record_bytes) + " GiB) do not fit in memory",
                                                std::to_string(nrec)));
  pcg_allocate_work(data.work, g.NCOL, g.NROW, g.NLAY, c.NPCOND, MXITER, static_cast<int>(nrec), "the PCG solver");

  // Second line, free format: closure criteria, relaxation, polynomial
  // parameter, printout controls and damping; a negative damping means an
  // eighth value, the transient damping, follows on the same line.
  UnitLines src(u);
  const long before = u.line_number();
  int nbpol = 0, prtint = 0, prtmode = 0;
  float hclose = 0, rclose = 0, relax = 0, damp = 0, dampt = 0;
  // The seven values of the line, and the transient damping as an eighth
  // when the steady one is negative.
  const auto read_line = [&](bool with_transient) {
    FreeReader fr(src);
    fr.read(hclose);
    fr.read(rclose);
    fr.read(relax);
    fr.read(nbpol);
    fr.read(prtint);
    fr.read(prtmode);
    fr.read(damp);
    if (with_transient) fr.read(dampt);
    fr.finish();
  };
  read_line(false);
  if (damp < 0.0f) {
    while (u.line_number() > before) u.backspace();
    read_line(true);
    damp = -damp;
    if (dampt == 0.0f) dampt = 1.0f;
  } else {
    if (damp == 0.0f) damp = 1.0f;
    dampt = damp;
  }
  const InputPlace where2 = place_of(u);
  if (prtint < 1) prtint = 999;
  c.PCGHDCLOSE = hclose;
  c.RCLOSE = rclose;
  c.RELAX = relax;
  c.NBPOL = nbpol;
  c.PCGPRTINT = prtint;
  c.PCGPRTMODE = prtmode;
  c.DAMPPCG = damp;
  c.DAMPPCGT = dampt;

  fput(out, "1X,/,/,/,36X,\"SOLUTION BY THE CONJUGATE-GRADIENT METHOD\",/,35X,43(\"-\")");
  fput(out, "20X,\"MAXIMUM NUMBER OF CALLS TO PCG ROUTINE =\",I9", MXITER);
  fput(out, "24X,\"MAXIMUM ITERATIONS PER CALL TO PCG =\",I9", c.ITER1);
  fput(out, "31X,\"MATRIX PRECONDITIONING TYPE =\",I9", c.NPCOND);
  if (c.NPCOND == 2) fput(out, "54X,\"THE MATRIX WILL BE SCALED\"");
  fput(out, "8X,\"RELAXATION FACTOR (ONLY USED WITH\",\" PRECOND. TYPE 1) =\",E15.5,/,"
            "1X,\"PARAMETER OF POLYNOMIAL PRECOND.\",\" = 2 (2) OR IS CALCULATED :\",I9",
       c.RELAX, c.NBPOL);
  fput(out, "25X,\"HEAD CHANGE CRITERION FOR CLOSURE =\",E15.5", c.PCGHDCLOSE);
  fput(out, "21X,\"RESIDUAL CHANGE CRITERION FOR CLOSURE =\",E15.5", c.RCLOSE);
  fput(out, "12X,\"PCG HEAD AND RESIDUAL CHANGE PRINTOUT INTERVAL =\",I9,/,"
            "5X,\"PRINTING FROM SOLVER IS LIMITED(1) OR SUPPRESSED (>1) =\",I9",
       c.PCGPRTINT, c.PCGPRTMODE);
  fput(out, "28X,\"STEADY-STATE DAMPING PARAMETER =\",E15.5,/,31X,\"TRANSIENT DAMPING PARAMETER =\",E15.5", c.DAMPPCG,
       c.DAMPPCGT);

  // Values the solve cannot work with.
  auto positive = [&](float v, const char* what) {
    if (!(v > 0.0f) || !std::isfinite(v))
      stop_with_spaced_message(out, input_message(where2, std::string(what) + " must be a number greater than 0", value_text(v)));
  };
  positive(c.PCGHDCLOSE, "the head change criterion for closure (PCGHDCLOSE)");
  positive(c.RCLOSE, "the residual criterion for closure (RCLOSE)");
  if (c.NPCOND == 1 && !(c.RELAX >= 0.0f && c.RELAX <= 1.0f))
    stop_with_spaced_message(out, input_message(where2, "the relaxation factor (RELAX) must be from 0 to 1", value_text(c.RELAX)));
  auto damping = [&](float v, const char* what) {
    if (!(v > 0.0f && v <= 1.0f))
      stop_with_spaced_message(out, input_message(where2, std::string(what) + " must be greater than 0 and at most 1", value_text(v)));
  };
  damping(c.DAMPPCG, "the steady-state damping factor (DAMPPCG)");
  damping(c.DAMPPCGT, "the transient damping factor (DAMPPCGT)");

  data.work.PCGITERTOT = 0;
  SPCG7SAVEPTR(GRIDNUM);
}

PcgCall pcg_step_call(int KSTP, int KPER, int mxiter) {
  const ModelGlobal& g = gbl();
  PcgCall call;
  call.MXITER = mxiter;
  call.KSTP = KSTP;
  call.KPER = KPER;
  call.NSTEPS = g.NSTEPS(KPER);
  call.SSFLAG = g.SSFLAG(KPER);
  call.DRYHEAD = bas().DRYHEAD;
  call.LISTUNIT = g.LISTUNIT;
  return call;
}

PcgStatus PCG7AP(int STEPITER, int& CONVFLAG, int KSTP, int KPER, int& SOLVEERR, int GRIDNUM) {
  SPCG7SETPTR(GRIDNUM);
  PCGDATA& data = pcg();
  ModelGlobal& g = gbl();
  const PcgSystem sys{model_writable_cell_system(g), g.BUFF.flat()};
  PcgCall call = pcg_step_call(KSTP, KPER, g.MXITER);
  call.STEPITER = STEPITER;
  CONVFLAG = 0;
  const PcgStatus st = pcg_outer_iteration(sys, data.ctl, data.work, call, SOLVEERR);
  CONVFLAG = st.converged ? 1 : 0;
  return st;
}

}  // namespace pel
