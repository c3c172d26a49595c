// The Newton solver package: input and echo, the Newton system of the
// grid, the outer iteration with its table and summary, the end-of-step
// head copy.
#include "solvers/newton.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "basic/global.h"
#include "util/fformat.h"
#include "util/memory.h"
#include "util/stop.h"
#include "util/threads.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

namespace {

// Float to double is exact, so the rounding of the single-precision input stays: 0.1f becomes
// 0.10000000149, not 0.1. Controls and literals that go through here therefore keep their
// single-precision values in the double arithmetic.
constexpr double widen(float v) { return static_cast<double>(v); }

// to = from for every cell, shared out over the threads of the pool.
void copy_heads(std::span<const double> from, std::span<double> to) {
  // The ranges c0 to c1 are offsets into both spans, so `to` must be at least as long as `from`,
  // and the two must not be shifted views of the same memory.
  const auto cells = static_cast<std::ptrdiff_t>(from.size());
  parallel_ranges(cells, cells, [&](std::ptrdiff_t c0, std::ptrdiff_t c1) {
    std::copy(from.begin() + c0, from.begin() + c1, to.begin() + c0);
  });
}

// Solver values of the SIMPLE, MODERATE and COMPLEX options, kept in float like the words read for
// SPECIFIED so that both go through the same checks and widening.
struct Presets {
  float reduce, increase, relax, momentum;
  int btrack, btrackmax;
  float btracktol, btrackfac;
  int gmres_restart;
};
// Indexed by OPTIONLEVEL - 1, the values in the order of the members. The first two rows have
// btrack 0, so with them zrk_outer_iteration never calls newton_backtrack; the third allows up to
// 50 backtracks in a row.
constexpr Presets kPresets[3] = {
    {0.97f, 1.0e-4f, 0.0f, 0.0f, 0, 20, 1.5f, 0.97f, 5},
    {0.9f, 1.0e-4f, 0.0f, 0.1f, 0, 20, 1.1f, 0.9f, 10},
    {0.85f, 1.0e-5f, 0.0f, 0.1f, 1, 50, 1.1f, 0.7f, 15},
};

// The condition is what must hold, not what is wrong: a NaN fails every comparison used by the
// callers and so stops the run too.
void check(bool ok, const InputPlace& where, const std::string& expected, double value) {
  if (!ok) stop_input(where, expected, value_text(value));
}

// Sets the GMRES controls, then sizes the factors and work arrays from NEQN and NNZUSED. The
// Newton system must therefore be built, and the solver's first input line read, before this is
// called.
void gmres_read(ZRKDATA& z, int IN, int iout) {
  Unit& out = units().output(iout);
  fput(out, "1X,/,1X,\"GMRES -- LINEAR SOLUTION BY GMRES PACKAGE \",/,1X,"
            "\"RESTARTED GMRES WITH INCOMPLETE LU PRECONDITIONING\",/,1X,\"INPUT READ FROM UNIT \",I3,/,1X,"
            "\"LINEAR SOLVER OF THE NEWTON SOLVER\"",
       IN);
  GmresControls& g = z.gm;
  const int level = z.ctl.OPTIONLEVEL;
  // The three preset options read no GMRES line: all controls take the defaults of GmresControls
  // but the restart length. SPECIFIED is the one other level that gets here, since
  // zrk_read_controls stops on an unknown option.
  if (level >= 1 && level <= 3) {
    g = GmresControls{};
    g.GMRESRESTRT = kPresets[level - 1].gmres_restart;
  } else {
    std::string line;
    USKIPCOMMENTS(IN, iout, line);
    WordReader w(line, IN, iout);
    // The order of these reads is the order of the words on the input line: iteration limit,
    // preconditioner, fill, tolerance, restart length.
    g.GMRESMAXIT = w.next_int();
    g.GMRESILU = w.next_int();
    g.GMRESFILL = w.next_int();
    g.GMRESTOL = widen(w.next_real());
    g.GMRESRESTRT = w.next_int();
    const InputPlace where = w.place();
    check(g.GMRESMAXIT >= 1, where, "the GMRES iteration limit must be at least 1", g.GMRESMAXIT);
    check(g.GMRESILU == 1 || g.GMRESILU == 2, where, "the GMRES preconditioner must be 1 (ILUT) or 2 (ILU(k))",
          g.GMRESILU);
    check(g.GMRESFILL >= 0, where, "the GMRES fill level must not be negative", g.GMRESFILL);
    check(g.GMRESRESTRT >= 1, where, "the GMRES restart length must be at least 1", g.GMRESRESTRT);
    check(g.GMRESTOL >= 0, where, "the GMRES tolerance must not be negative", g.GMRESTOL);
    // The Krylov basis holds restart + 1 vectors of every equation, and the
    // Hessenberg matrix (restart + 1) x restart values.
    const double m = g.GMRESRESTRT, n = z.sys.NEQN;
    // Worked out in double, so a huge restart length cannot overflow an int before it is refused.
    // For 1,000,000 equations and restart 10: 11,000,000 + 110 + 30 + 1 values, or 88,001,128
    // bytes.
    const double bytes = 8.0 * (n * (m + 1.0) + (m + 1.0) * m + 3.0 * m + 1.0);
    if (!fits_in_memory(bytes))
      stop_input(where,
                 "the GMRES restart length must leave the work arrays in memory (" + gib_text(bytes) + " GiB needed)",
                 std::to_string(g.GMRESRESTRT));
  }
  // Not an input: set after both branches, because the preset branch replaces the whole of g. Only
  // the ILUT factorisation is passed it.
  g.GMRESDROPTOL = widen(0.001f);
  // Room for the fill, taken from memory only as far as the fill uses it,
  // and grown when a factorisation needs more.
  const std::size_t lusize = ilu_storage_size(g.GMRESILU, g.GMRESFILL, z.sys.NEQN, z.sys.NNZUSED);
  z.ilu.allocate(lusize, z.sys.NEQN);
  z.ilu.grow = true;
  // Work space as large as the factor storage is asked for with ILU(k) only; ILUT passes 0.
  z.iluwork.allocate(z.sys.NEQN, g.GMRESILU == 2 ? lusize : 0);
  gmres_allocate_work(z.gmwork, z.sys.NEQN, g.GMRESRESTRT);
}

// The two headings belong to the two row formats at the end of zrk_outer_iteration: the
// backtracking form has two more columns, the old residual norm and the solver's head change. A
// change to one needs the same change to the other.
void write_header(Unit& out, bool backtracking) {
  if (!backtracking) {
    fput(out, "1X,32X,18X,\"Max.-Head-Change\",25X,\"Max.-Flux-Residual\"");
    fput(out, "\"  Residual-Control   Outer-Iter.   \",\"Inner-Iter.    \",\" Column Row Layer \","
              "\"   Maximum-Head-Change \",\" Column Row Layer \",\"   Maximum-Flux-Residual          L2-NORM \"");
  } else {
    fput(out, "1X,34X,16X,\"Max.-Head-Change\",24X,\"Max.-Flux-Residual\"");
    fput(out, "\"  Residual-Control   Outer-Iter.   \",\"Inner-Iter.    \",\" Column Row Layer \","
              "\"   Max.-Head-Change   \",\" Column Row Layer \",\"   Max.-Flux-Residual\","
              "\"            L2-New               L2-Old           \",\"Solver-Max-Delh\"");
  }
}

}  // namespace

// Reads the first input line, echoes it and fills z.ctl. Values stay in float until they are
// checked, then are widened. MXITER goes back to the caller, as it is not kept in z.ctl.
void zrk_read_controls(ZRKDATA& z, int IN, int iout, int& MXITER) {
  Unit& out = units().output(iout);
  std::string line;
  USKIPCOMMENTS(IN, iout, line, 300);
  fput(out, "1X,/,\" ZRK1 -- Newton Solver, \",\"VERSION 1.0.9, 07/01/2014\",/,9X,\"INPUT READ FROM UNIT\",I3", IN);
  out.write_line("");
  ZrkControls& c = z.ctl;
  c = ZrkControls{};
  // The first outer iteration copies RESL2NEW into RESL2OLD and RESL2REF before it computes a
  // residual, so the norms need a defined value here.
  z.OUTERITER = z.BTRACKNOW = 0;
  z.RESL2NEW = z.RESL2OLD = z.RESL2REF = 0;
  WordReader w(line, IN, iout);
  const float hclose = w.next_real();
  const float fluxcrit = w.next_real();
  MXITER = w.next_int();
  const float smooth = w.next_real();
  c.LINSOLVER = w.next_int();
  c.ITERPRINT = w.next_int();
  c.update.BOTADJUST = w.next_int();
  const InputPlace where = w.place();
  const std::string option(w.next_upper());
  // An unknown word gives 0, which passes over the option text and stops the run below, where the
  // values of the option are chosen.
  c.OPTIONLEVEL = option == "SIMPLE" ? 1 : option == "MODERATE" ? 2 : option == "COMPLEX" ? 3
                : option == "SPECIFIED" ? 4 : 0;
  static constexpr const char* kOptionText[4][2] = {
      {"SIMPLE OPTION:", "DEFAULT SOLVER INPUT VALUES REFLECT NEARLY LINEAR MODEL"},
      {"MODERATE OPTION:", "DEFAULT SOLVER INPUT VALUES REFLECT MODERETELY NONLINEAR MODEL"},
      {"COMPLEX OPTION:", "DEFAULT SOLVER INPUT VALUES REFLECT STRONGLY NONLINEAR MODEL"},
      {"SPECIFIED OPTION:", "SOLVER INPUT VALUES ARE SPECIFIED BY USER"}};
  if (c.OPTIONLEVEL > 0) {
    out.write_line(std::string(" ") + kOptionText[c.OPTIONLEVEL - 1][0]);
    out.write_line(std::string(" ") + kOptionText[c.OPTIONLEVEL - 1][1]);
  }
  // The keyword stands between the option and the values of SPECIFIED, so it has to be tried
  // before the next number is read.
  if (w.take_keyword("CONTINUE")) c.CONTFLAG = 1;
  // btol and bfac start at 1 because SPECIFIED input without backtracking has no words for them.
  // The other four are set by both branches that go on.
  float reduce, increase, relax, momentum, btol = 1.0f, bfac = 1.0f;
  if (c.OPTIONLEVEL == 4) {
    reduce = w.next_real();
    increase = w.next_real();
    relax = w.next_real();
    momentum = w.next_real();
    c.BTRACKON = w.next_int();
    c.BTRACKMAX = 0;
    // These three words are expected on the line only when backtracking is switched on.
    if (c.BTRACKON > 0) {
      c.BTRACKMAX = w.next_int();
      btol = w.next_real();
      bfac = w.next_real();
    }
  } else if (c.OPTIONLEVEL >= 1) {
    const Presets& p = kPresets[c.OPTIONLEVEL - 1];
    reduce = p.reduce, increase = p.increase, relax = p.relax, momentum = p.momentum;
    c.BTRACKON = p.btrack, c.BTRACKMAX = p.btrackmax;
    btol = p.btracktol, bfac = p.btrackfac;
  } else {
    stop_with_text(out, "\n ***Erroneous value for Input value \"Options.\"***\n Check input. Model Stopping.\n\n");
  }
  switch (c.LINSOLVER) {
    case 1: out.write_line(" ***GMRES linear solver will be used***"); break;
    case 2: out.write_line(" ***XMD linear solver will be used***"); break;
    case 3: out.write_line(" ***SAMG linear solver will be used***"); break;
    default:
      stop_with_text(out, " ***Incorrect value for Linear solution method specified. Check input.***\n\n");
  }
  out.write_line("");
  // Controls that the iteration cannot work with.
  check(hclose > 0, where, "NEWTHDCLOSE (head-change closure of the Newton solver) must be greater than 0", hclose);
  check(fluxcrit > 0, where, "NEWTFLUXCRIT (flow-residual closure of the Newton solver) must be greater than 0", fluxcrit);
  check(MXITER >= 1, where, "MXITER (outer iterations of the Newton solver) must be at least 1", MXITER);
  check(smooth > 0 && smooth < 0.5f, where, "SMOOTHFRAC (saturation smoothing fraction) must be greater than 0 and less than 0.5",
        smooth);
  if (c.BTRACKON > 0) {
    check(bfac > 0 && bfac <= 1, w.place(), "BTRACKFAC (backtracking reduction factor) must be in (0, 1]", bfac);
    check(btol > 0, w.place(), "BTRACKTOL (backtracking tolerance) must be greater than 0", btol);
  }
  c.NEWTHDCLOSE = widen(hclose);
  c.NEWTFLUXCRIT = widen(fluxcrit);
  c.SMOOTHFRAC = widen(smooth);
  c.update.DBDREDUCE = widen(reduce);
  // A reduction factor of zero, a negative one or one under 1e-15 is replaced by 0.9; the echo
  // below then prints 0.9, not the value read.
  if (c.update.DBDREDUCE < widen(1.0e-15f)) c.update.DBDREDUCE = 0.9;
  c.update.DBDINCREASE = widen(increase);
  c.update.DBDRELAX = widen(relax);
  c.DBDRELAX_READ = relax;
  c.update.DBDMOMENTUM = widen(momentum);
  c.BTRACKTOL = widen(btol);
  c.update.BTRACKFAC = widen(bfac);
  fput(out, "1X,\"  CONVERGENCE CRITERION OF\",E15.6,\" FOR HEAD SOLUTION\",/,1X,\"  AND A TOLERANCE OF\",E15.6,"
            "\" FOR FLOW SOLUTION AND \",/,1X,\"  A MAXIMUM OF \",I5,\" OUTER ITERATIONS. \"",
       c.NEWTHDCLOSE, c.NEWTFLUXCRIT, MXITER);
  out.write_line("");
  out.write_line("");
  fput(out, "1X,\"  D-B-D REDUCTION FACTOR OF \",E15.6,\" AND \",/,1X,\"  A D-B-D INCREASE FACTOR OF \",E15.6,\" AND \",/,"
            "1X,\"  A D-B-D RELAXATION OF \",E15.6,\" AND \",/,1X,\"  A MOMENTUM FACTOR OF \",E15.6,\" .\"",
       c.update.DBDREDUCE, c.update.DBDINCREASE, relax, c.update.DBDMOMENTUM);
  out.write_line("");
  out.write_line("");
  if (c.BTRACKON < 1) {
    out.write_line(" ***BACKTRACKING IS INACTIVE***");
  } else {
    fput(out, "1X,\"  BACKTRACKING IS ACTIVE \",/,1X,\"  THE MAXIMUM NUMBER OF BACKTRACKS IS \",I5,\" AND \",/,1X,"
              "\"  THE BACKTRACKING TOLERANCE IS \",E15.6,\" AND\",/,1X,\"  THE BACKTRACKING REDUCTION FACTOR IS \",E15.6",
         c.BTRACKMAX, c.BTRACKTOL, c.update.BTRACKFAC);
    out.write_line("");
  }
}

// The order matters: the controls give the smoothing fraction the system is built with, the built
// system gives the sizes the linear solver allocates by, and the linear solver reads IN after the
// controls have taken their line. The data are saved under GRIDNUM once complete.
void ZRK1AR(int IN, int& MXITER, int LAKUNIT, int GRIDNUM) {
  ZRKDATA& z = ZRKSAVE.create();
  ModelGlobal& g = gbl();
  const int iout = g.LISTUNIT;
  Unit& out = units().output(iout);
  zrk_read_controls(z, IN, iout, MXITER);
  g.MXITER = MXITER;
  NewtonGrid ng;
  ng.NCOL = g.NCOL, ng.NROW = g.NROW, ng.NLAY = g.NLAY;
  ng.IBOUND = g.IBOUND.flat();
  ng.HNEW = g.HNEW.flat();
  ng.BOTELEV = &g.BOTELEV;
  ng.LAYBOTIDX = &g.LAYBOTIDX;
  ng.SMOOTHFRAC = z.ctl.SMOOTHFRAC;
  ng.DRYHEAD = bas().DRYHEAD;
  z.BTRACKCOUNT = 0;
  if (newton_build_system(z.sys, ng, out) != NewtonBuild::ok) stop_with_message(out, "Model Stopping.");
  z.CONVDHEAD = 0;
  z.MAXRESID = 0;
  if (z.ctl.LINSOLVER == 1) gmres_read(z, IN, iout);
  if (z.ctl.LINSOLVER == 2) XMD1AR(z.xmd, IN, iout, z.ctl.OPTIONLEVEL, z.sys);
  SZRK1SAVEPTR(GRIDNUM);
}

// One call is one of three things: a finding that the heads already satisfy both closures, a
// backtrack of the last update, or a full Newton step (Jacobian, linear solve, head update). The
// choice rests on residual norms kept in z from the calls before, so calls must follow each other
// with KITER counting from 1.
void zrk_outer_iteration(ZRKDATA& z, const NewtonModel& m, Unit& out, int KITER, int& CONVFLAG, int KPER,
                         int MXITER) {
  const ZrkControls& c = z.ctl;
  NewtonSystem& sys = z.sys;
  z.LINSOLVIERR = 0;
  CONVFLAG = 0;
  // The heads as they stand before this call's backtrack or update; taken later, they would no
  // longer be the starting heads.
  copy_heads(m.HNEW, sys.HEADLAST);
  if (KITER == 1) {
    z.TOTINNER = 0;
    z.BTRACKCOUNT = 0;
    // Twice the closure, such as 0.002 for 0.001, so that the head change of the run's first
    // period starts out as not converged.
    if (KPER == 1) z.CONVDHEAD = 2.0 * c.NEWTHDCLOSE;
    z.MAXDHEAD = HeadChange{};
  }
  // RESL2NEW still holds the norm of the previous call, so these two lines must come before it is
  // overwritten. The reference stays fixed through a run of backtracks, while RESL2OLD moves on
  // with every call.
  if (z.BTRACKCOUNT == 0) z.RESL2REF = z.RESL2NEW;
  z.RESL2OLD = z.RESL2NEW;
  // Residual of the active cells.
  const ResidualNorm r = newton_residual_norm(sys, m);
  z.MAXRESID = r.largest;
  z.maxres_col = r.col, z.maxres_row = r.row, z.maxres_lay = r.lay;
  z.RESL2NEW = r.l2;
  int its = 0;
  bool converged_at_start = false;
  // CONVDHEAD is the change of the last full step, since a backtrack does not touch it. From the
  // second iteration on, a small residual with a small last change ends the step without another
  // solve.
  if (z.RESL2NEW <= c.NEWTFLUXCRIT && std::abs(z.CONVDHEAD) <= c.NEWTHDCLOSE && KITER >= 2) {
    CONVFLAG = 1;
    converged_at_start = true;
  } else {
    // Backtracking is assumed, then cancelled by any of the three tests below. With reference 10
    // and tolerance 1.1, a residual of 12 is not under 11 and backtracks; if the next is 10.5, a
    // new Newton step follows.
    z.BTRACKNOW = 1;
    if (c.BTRACKON == 0 || z.BTRACKCOUNT >= c.BTRACKMAX) z.BTRACKNOW = 0;
    if (z.RESL2NEW < c.BTRACKTOL * z.RESL2REF || KITER == 1) z.BTRACKNOW = 0;
    // The last backtrack made the residual larger, so going on would not help: a new Newton step
    // is taken from here.
    if (z.BTRACKCOUNT > 0 && z.RESL2NEW > z.RESL2OLD) z.BTRACKNOW = 0;
    if (z.BTRACKNOW == 1) {
      // A backtrack solves nothing: CONVFLAG stays 0, and neither OUTERITER nor CONVDHEAD changes.
      z.MAXDHEAD = newton_backtrack(sys, m, c.update);
      ++z.BTRACKCOUNT;
    } else {
      // Ends the run of backtracks, so the next call takes this call's residual as its new
      // reference.
      z.BTRACKCOUNT = 0;
      // Must come before the factorisation and the solve, which work on the matrix and right-hand
      // side in sys.
      newton_jacobian(sys, m, c.SMOOTHFRAC);
      if (c.LINSOLVER == 1) {
        const CsrView a{sys.NEQN, sys.ROWPTR, sys.COLIDX, sys.MATVAL};
        const GmresControls& g = z.gm;
        int code = 0;
        if (g.GMRESILU == 1) code = ilut(a, g.GMRESFILL, g.GMRESDROPTOL, z.ilu, z.iluwork);
        // The Newton structure is fixed for the run: after the first
        // factorisation by level of fill only the values are worked out.
        else if (g.GMRESILU == 2)
          code = z.ilu.iluk_fill == g.GMRESFILL ? iluk_refactor(a, z.ilu, z.iluwork)
                                                : iluk(a, g.GMRESFILL, z.ilu, z.iluwork);
        if (code != 0) {
          z.LINSOLVIERR = code;
          stop_with_text(out, " Error in Preconditioning: " + std::to_string(code) + "\n");
        }
        const GmresStatus st = gmres_solve(a, z.ilu, sys.NEWTRHS, sys.NEWTSOLN, g.GMRESTOL, g.GMRESMAXIT, z.gmwork);
        z.LINSOLVIERR = st.code;
        its = st.its;
        // Reaching the inner iteration limit is not an error: the approximate solution is still
        // used for the update, and the outer iteration goes on from there. Other codes stop the
        // run.
        if (st.code != kGmresConverged && st.code != kGmresIterationLimit)
          stop_with_text(out, " Error in gmres: " + std::to_string(st.code) + " " + std::to_string(st.its) + " " +
                                  value_text(st.ratio) + "\n");
      } else if (c.LINSOLVER == 2) {
        its = xmd_newton_solve(z.xmd, sys, KITER, out);
      }
      z.MAXDHEAD = newton_dbd_update(sys, m, c.update, KITER);
      z.CONVDHEAD = z.MAXDHEAD.value;
      // RESL2NEW was measured before this update, so the flux test is on the heads the step
      // started from and the head test on the change just made. Unlike the test at the top, this
      // one can succeed in the first iteration.
      if (z.RESL2NEW < c.NEWTFLUXCRIT && std::abs(z.CONVDHEAD) < c.NEWTHDCLOSE) CONVFLAG = 1;
      ++z.OUTERITER;
    }
  }
  z.TOTINNER += its;
  if (c.ITERPRINT > 0 && !converged_at_start) {
    const bool bt = c.BTRACKON > 0;
    // The heading is repeated at iterations 1, 11, 21 and so on, but not above the line of a step
    // that has just converged.
    if (KITER % 10 == 1 && CONVFLAG == 0) write_header(out, bt);
    const HeadChange& d = z.MAXDHEAD;
    if (!bt)
      fput(out, "5X,I6,12X,I6,6X,I6,8X,I6,1X,I4,3X,I3,3X,E20.10,2X,I6,1X,I4,3X,I2,3X,2X,E20.10,2X,E20.10",
           z.BTRACKCOUNT, z.OUTERITER, its, d.col, d.row, d.lay, d.value, z.maxres_col, z.maxres_row, z.maxres_lay,
           z.MAXRESID, z.RESL2NEW);
    else
      fput(out, "5X,I6,12X,I6,6X,I6,8X,I6,1X,I4,3X,I3,3X,E20.10,2X,I6,1X,I4,3X,I2,1X,4(2X,E20.10)", z.BTRACKCOUNT,
           z.OUTERITER, its, d.col, d.row, d.lay, d.value, z.maxres_col, z.maxres_row, z.maxres_lay, z.MAXRESID,
           z.RESL2NEW, z.RESL2OLD, z.CONVDHEAD);
  }
  // OUTERITER counts full Newton steps, so backtracks do not bring the summary nearer by way of
  // MXITER.
  if (CONVFLAG == 1 || z.OUTERITER >= MXITER) {
    out.write_line("");
    fput(out, "4X,\"------------------------------------------------\",/,7X,\"ZRK REQUIRED     \",I8,"
              "\" OUTER ITERATIONS \",/,7X,\"AND A TOTAL OF   \",I8,\" INNER ITERATIONS.\",/,4X,"
              "\"------------------------------------------------\"",
         z.OUTERITER, z.TOTINNER);
  }
}

// Gathers the grid's arrays and the flow package's layer types and saturations into a NewtonModel,
// then runs one outer iteration on it.
void ZRK1AP(const NewtonFlow& flow, int KITER, int& CONVFLAG, int KSTP, int KPER, int MXITER, int LAKUNIT,
            int GRIDNUM) {
  // Has to come first: zrk() below must give the solver data of this grid.
  SZRK1SETPTR(GRIDNUM);
  ModelGlobal& g = gbl();
  NewtonModel m;
  m.NCOL = g.NCOL, m.NROW = g.NROW, m.NLAY = g.NLAY;
  m.HNEW = g.HNEW.flat();
  m.IBOUND = g.IBOUND.flat();
  m.BOTELEV = &g.BOTELEV;
  m.LAYBOTIDX = &g.LAYBOTIDX;
  m.CONDROW = g.CONDROW.flat(), m.CONDCOL = g.CONDCOL.flat(), m.CONDLAY = g.CONDLAY.flat();
  m.DIAGCOEF = g.DIAGCOEF.flat(), m.RHSTERM = g.RHSTERM.flat();
  m.HNOFLO = bas().HNOFLO;
  m.LAYTYP = flow.LAYTYP;
  m.SATNEW = flow.SATNEW;
  zrk_outer_iteration(zrk(), m, units().output(g.LISTUNIT), KITER, CONVFLAG, KPER, MXITER);
}

// Takes no grid number: it works on the grid that is current when called.
void ZRK1SAVEHEAD(const NewtonFlow& flow) {
  ZRKDATA& z = zrk();
  ModelGlobal& g = gbl();
  // Copied before any head is replaced, so HEADLAST keeps the computed heads and the dry value
  // appears in HNEW alone.
  copy_heads(g.HNEW.flat(), z.sys.HEADLAST);
  if (flow.DRYHEADFLAG <= 0) return;
  const Shape s = g.shape();
  const double dry = widen(bas().DRYHEAD);
  for (int k = 1; k <= g.NLAY; ++k) {
    if (g.LAYTHKVAR(k) <= 0) continue;
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        const std::size_t c = s.at(j, i, k);
        // A head below the cell bottom, or less than 0.002 above it, counts as dry: with the
        // bottom at 10, 10.001 is replaced and 10.01 kept. Cells with IBOUND of zero or less keep
        // their heads.
        if (g.IBOUND[c] > 0 && g.HNEW[c] - widen(g.BOTELEV(j, i, g.LAYBOTIDX(k))) < widen(0.002f)) g.HNEW[c] = dry;
      }
  }
}

// Restores the solver data of GRIDNUM but reads the heads from gbl() as it stands, so the globals
// must already be those of the same grid. Cells without an equation keep their old HEADLAST.
void zrk_take_current_heads(int GRIDNUM) {
  ZRKDATA& z = ZRKSAVE.restore(GRIDNUM);
  const ModelGlobal& g = gbl();
  for (int n = 0; n < z.sys.NACTCELL; ++n) z.sys.HEADLAST[z.sys.eqn_cell(n)] = g.HNEW[z.sys.eqn_cell(n)];
}

void SZRK1SAVEPTR(int GRIDNUM) { ZRKSAVE.save(GRIDNUM); }
void SZRK1SETPTR(int GRIDNUM) { ZRKSAVE.restore(GRIDNUM); }

// Drops the factors and the GMRES work arrays by putting empty objects in their place; the
// controls and the Newton system stay. GMRES cannot be used on the grid again until gmres_read has
// allocated them anew.
void GMRES7DEALLOC(int GRIDNUM) {
  ZRKDATA& z = ZRKSAVE.restore(GRIDNUM);
  z.ilu = IluFactorsSingle{};
  z.iluwork = IluWork{};
  z.gmwork = GmresWork{};
}

void ZRK1DEALLOC(int GRIDNUM) { ZRKSAVE.release(GRIDNUM); }

}  // namespace pel
