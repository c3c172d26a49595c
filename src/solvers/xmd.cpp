// XMD as the Newton solver's linear solver: controls, set-up on the Newton
// structure, the solve of a full Newton step, release.
#include "solvers/xmd.h"

#include <algorithm>
#include <string>

#include "solvers/newton.h"
#include "solvers/newton_system.h"
#include "util/fformat.h"
#include "util/memory.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

namespace {

// Widening is exact, so a control keeps its single-precision value: 1.0e-3f becomes about
// 0.00100000004749745, not the double 1.0e-3.
constexpr double widen(float v) { return static_cast<double>(v); }

struct Labelled {
  const char* label;
  bool integer;
};
// Row k describes values[k] in xmd_echo, so the two arrays must keep the same order; the flag
// picks the integer or the real format for that value.
constexpr Labelled kEcho[10] = {
    {"ACCELERATION METHOD                    (IACL) = ", true},
    {"NODE ORDERING FLAG                   (NORDER) = ", true},
    {"LEVEL OF FILL                         (LEVEL) = ", true},
    {"MAXIMUM NUMBER OF ORTHOGONALIZATIONS  (NORTH) = ", true},
    {"INDEX FOR USING REDUCED SYSTEM      (IREDSYS) = ", true},
    {"RESID. REDUCTION CONVERGE CRITERION  (RRCTOL) = ", false},
    {"INDEX FOR USING DROP TOLERANCE     (IDROPTOL) = ", true},
    {"DROP TOLERANCE VALUE                  (EPSRN) = ", false},
    {"CONVERGENCE CRITERIA OF           (HCLOSEXMD) = ", false},
    {"MAX. NUMBER OF LINEAR ITERATIONS  (MXITERXMD) = ", true},
};

// The cell of equation e as "(layer, row, column) k, i, j".
std::string cell_of(const NewtonSystem& sys, int e) {
  return "(layer, row, column) " + std::to_string(sys.eqn_layer(e)) + ", " + std::to_string(sys.eqn_row(e)) + ", " +
         std::to_string(sys.eqn_col(e));
}

}  // namespace

XmdControls xmd_preset(int optionlevel) {
  struct Preset {
    int iacl, norder, level, north, iredsys;
    float rrctol;
    int idroptol;
    float epsrn, hclose;
    int mxiter;
  };
  static constexpr Preset kPresets[3] = {
      {1, 0, 3, 5, 1, 0.0f, 1, 1.0e-3f, 1.0e-4f, 50},
      {2, 0, 5, 5, 1, 0.0f, 1, 1.0e-4f, 1.0e-4f, 50},
      {2, 1, 5, 7, 1, 0.0f, 1, 1.0e-5f, 1.0e-5f, 50},
  };
  // Levels outside 1 to 3 take the nearest preset: 0 gives the first row, 5 the third. XMD1AR
  // sends every level except 4 here.
  const Preset& p = kPresets[std::clamp(optionlevel, 1, 3) - 1];
  // REDSYS keeps its default here; xmd_complete must run before the controls are used, since it
  // derives REDSYS from IREDSYS.
  XmdControls c;
  c.IACL = p.iacl, c.NORDER = p.norder, c.LEVEL = p.level, c.NORTH = p.north, c.IREDSYS = p.iredsys;
  c.RRCTOL = widen(p.rrctol);
  c.IDROPTOL = p.idroptol;
  c.EPSRN = widen(p.epsrn);
  c.HCLOSEXMD = widen(p.hclose);
  c.MXITERXMD = p.mxiter;
  return c;
}

void xmd_complete(XmdControls& c) {
  // Zero and negative criteria are raised to the floor as well.
  c.HCLOSEXMD = std::max(c.HCLOSEXMD, 1.0e-8);
  // NORTH also serves as the Bi-CGSTAB refresh period, which xmd_solve requires to be at least 1,
  // so a zero must not reach it.
  if (c.NORTH == 0) c.NORTH = 7;
  // A zero or negative tolerance also ends up as 1.0e-3, so entering 0 does not switch the drop
  // test off.
  if (c.EPSRN < 1.0e-20) c.EPSRN = 1.0e-3;
  // IREDSYS is not range-checked when read; any value other than 1 selects the full system.
  c.REDSYS = c.IREDSYS == 1;
}

void xmd_echo(const XmdControls& c, Unit& out) {
  // Integers share the double array so that one loop can print all ten; a double holds every int
  // exactly, so the cast back below loses nothing.
  const double values[10] = {double(c.IACL),     double(c.NORDER), double(c.LEVEL), double(c.NORTH),
                             double(c.IREDSYS),  c.RRCTOL,         double(c.IDROPTOL), c.EPSRN,
                             c.HCLOSEXMD,        double(c.MXITERXMD)};
  for (int k = 0; k < 10; ++k) {
    // The label becomes a quoted literal inside the format, so it must not contain a double quote
    // itself.
    const std::string fmt = std::string("1X,\"") + kEcho[k].label + (kEcho[k].integer ? "\",I9" : "\",E13.6");
    if (kEcho[k].integer) fput(out, fmt, static_cast<int>(values[k]));
    else fput(out, fmt, values[k]);
  }
  out.write_line("");
}

XmdControls xmd_read_controls(int IN, int iout, int neqn) {
  std::string line;
  USKIPCOMMENTS(IN, iout, line, 200);
  WordReader w(line, IN, iout);
  XmdControls c;
  // The words are taken by position, so these reads must stay in the order of the input line.
  c.IACL = w.next_int();
  c.NORDER = w.next_int();
  c.LEVEL = w.next_int();
  c.NORTH = w.next_int();
  c.IREDSYS = w.next_int();
  c.RRCTOL = widen(w.next_real());
  c.IDROPTOL = w.next_int();
  c.EPSRN = widen(w.next_real());
  c.HCLOSEXMD = widen(w.next_real());
  c.MXITERXMD = w.next_int();
  // Taken once after the last word, so every check below reports the same place.
  const InputPlace where = w.place();
  auto check = [&](bool ok, const char* expected, double v) {
    if (!ok) stop_input(where, expected, value_text(v));
  };
  check(c.IACL >= 0 && c.IACL <= 2, "IACL (XMD acceleration) must be 0 (CG), 1 (ORTHOMIN) or 2 (Bi-CGSTAB)", c.IACL);
  check(c.NORDER >= 0 && c.NORDER <= 2,
        "NORDER (XMD ordering) must be 0 (own), 1 (reverse Cuthill-McKee) or 2 (minimum degree)", c.NORDER);
  check(c.LEVEL >= 0, "LEVEL (XMD level of fill) must not be negative", c.LEVEL);
  check(c.NORTH >= 0, "NORTH (XMD orthogonalizations) must not be negative", c.NORTH);
  check(c.MXITERXMD >= 0, "MXITERXMD (XMD linear iterations) must not be negative", c.MXITERXMD);
  // ORTHOMIN keeps two vectors of every equation for each direction.
  if (c.IACL == 1) {
    // The leading 8.0 makes the whole product double, so a large NORTH times neqn cannot overflow
    // an int. NORTH 5 with 1,000,000 equations gives 8 * 12 * 1,000,000 = 96,000,000 bytes.
    const double bytes = 8.0 * (2.0 + 2.0 * std::max(c.NORTH, 1)) * neqn;
    if (!fits_in_memory(bytes))
      stop_input(where, "NORTH (XMD orthogonalizations) must leave the ORTHOMIN work in memory (" + gib_text(bytes) +
                            " GiB needed)",
                 std::to_string(c.NORTH));
  }
  return c;
}

void XMD1AR(XmdData& x, int IN, int iout, int OPTIONLEVEL, NewtonSystem& sys) {
  Unit& out = units().output(iout);
  fput(out, "1X,\"XMD -- LINEAR SOLUTION BY XMD PACKAGE VERSION\",1X,\"1.30\"");
  out.write_line(" INCOMPLETE LU PRECONDITIONED CG, ORTHOMIN OR BI-CGSTAB, OPTIONALLY ON THE RED-BLACK REDUCED SYSTEM");
  fput(out, "1X,\"                INPUT READ FROM UNIT\",I3", IN);
  // Starting afresh sets NJAF and XMDIERR to 0, so no factor structure or flag of an earlier
  // set-up survives.
  x = XmdData{};
  x.ctl = OPTIONLEVEL == 4 ? xmd_read_controls(IN, iout, sys.NEQN) : xmd_preset(OPTIONLEVEL);
  // Completion comes before the echo so that the listing shows the values in force: a NORTH read
  // as 0 is printed as 7.
  xmd_complete(x.ctl);
  xmd_echo(x.ctl, out);
  const int n = sys.NEQN;
  const std::span<const int> rowptr(sys.ROWPTR.data(), static_cast<std::size_t>(n) + 1);
  const std::span<int> colidx(sys.COLIDX.data(), static_cast<std::size_t>(sys.NNZUSED));
  std::string log;
  // Puts the texts gathered so far ahead of the closing message, because the normal write of log
  // at the end is not reached.
  auto fail = [&](const char* step) {
    stop_with_text(out, log + " XMD set-up stopped: " + step + " failed with error flag " +
                            std::to_string(x.XMDIERR) + "\n");
  };
  // Must come first: it rewrites COLIDX and fills the numbering in x.lib that the structure check
  // and xmd_symbolic rely on.
  x.XMDIERR = xmd_preprocess(rowptr, colidx, n, x.ctl.NORDER, x.ctl.REDSYS, x.lib, log,
                             std::span<double>(sys.MATVAL.data(), static_cast<std::size_t>(sys.NNZUSED)));
  if (x.XMDIERR != kXmdOk) fail("the ordering and red-black colouring of the Newton system");
  x.XMDIERR = xmd_check(rowptr, colidx, n, x.lib, log);
  // A non-symmetric structure is only a warning; its flag stays in XMDIERR, where xmd_newton_solve
  // finds it.
  if (x.XMDIERR != kXmdOk && x.XMDIERR != kXmdNonSymmetric) fail("the structure check of the Newton system");
  // With a drop tolerance nothing is built here, so NJAF stays 0 and the first solve has to build
  // the structure.
  if (x.ctl.IDROPTOL == 0) {
    // Kept in a local so that success does not overwrite a standing non-symmetry warning.
    const int err = xmd_symbolic(rowptr, colidx, x.ctl.LEVEL, x.lib, log);
    if (err != kXmdOk) {
      x.XMDIERR = err;
      fail("the level-of-fill factor structure");
    }
  }
  if (!log.empty()) out.write(log);
}

int xmd_newton_solve(XmdData& x, NewtonSystem& sys, int KITER, Unit& out) {
  const XmdControls& c = x.ctl;
  const CsrView a{sys.NEQN, sys.ROWPTR, sys.COLIDX, sys.MATVAL};
  // The drop-tolerance structure follows the matrix of the first outer
  // iteration of each time step; it is built whenever none exists yet.
  const bool rebuild = c.IDROPTOL != 0 && (KITER <= 1 || x.lib.NJAF == 0);
  XmdFactorStatus f;
  if (rebuild) {
    x.XMDIERR = 0;
    // Either factorisation also reduces NEWTRHS in place, so exactly one must run on each
    // assembled right-hand side before xmd_solve.
    f = xmd_droptol(a, sys.NEWTRHS, c.EPSRN, c.LEVEL, x.lib);
  } else {
    // Only the pattern is reused; the factor values are computed anew from the current MATVAL.
    f = xmd_numeric(a, sys.NEWTRHS, x.lib);
    // a flag left standing by the set-up (the warning of a non-symmetric
    // structure) is reported until a solve clears it
    if (x.XMDIERR != 0)
      fput(out, "\"  error in xmdnfctr (xmbnfac)\",/,\"    error flag\",I8", x.XMDIERR);
  }
  // Tested before the general failure below, which would otherwise report it as a zero pivot.
  // f.row is already in the system's own numbering, so cell_of takes it directly.
  if (f.failure == XmdFailure::zero_red_diagonal)
    stop_with_message(out, "XMD: the red equation of cell " + cell_of(sys, f.row) +
                               " has a zero diagonal; the reduced system cannot be formed");
  if (f.failed())
    stop_with_message(out, "XMD: zero pivot (or one that is not a finite number) in the incomplete factorisation at cell " +
                               cell_of(sys, f.row));
  XmdSolveControls sc;
  sc.iacl = c.IACL, sc.north = c.NORTH, sc.hclose = c.HCLOSEXMD, sc.rrctol = c.RRCTOL, sc.iter = c.MXITERXMD;
  const XmdSolveStatus st = xmd_solve(a, sys.NEWTRHS, sys.NEWTSOLN, sc, x.lib);
  if (!st.converged) x.XMDIERR = 0;
  if (st.failure != XmdFailure::none)
    stop_with_message(out, "XMD: the linear iteration gave a residual that is not a finite number after " +
                               std::to_string(st.iterations) + " iterations");
  // Without convergence this is the limit MXITERXMD, not the number of iterations run, so the
  // count alone does not tell a caller whether the solve converged.
  return st.iter;
}

void XMD1DEALLOC(int GRIDNUM) {
  ZRKDATA& z = ZRKSAVE.restore(GRIDNUM);
  // Assigning an empty object also resets NJAF to 0, so the data no longer claims a factor
  // structure.
  z.xmd = XmdData{};
}

}  // namespace pel
