// XMD, the second linear solver of the Newton solver (LINSOLVER 2): its
// ten controls (read from the ZRK file with the SPECIFIED option level,
// else the preset of the level), completed and echoed to the listing file;
// the set-up of the XMD library on the Newton structure (ordering,
// red-black colouring, structure check, level-of-fill structure); and the
// solve of one outer iteration (factorisation, then the accelerated
// solve).  The library itself is solvers/xmd_kernel.h.
//
// Routines in run order: XMD1AR from the Newton solver's input, after the
// Newton system is built (it rewrites COLIDX: each row's diagonal, then its
// black columns, then its red ones); xmd_newton_solve at every full Newton
// step; XMD1DEALLOC at the end of the run.
#pragma once

#include "solvers/xmd_kernel.h"

namespace pel {

class Unit;
struct NewtonSystem;

struct XmdControls {
  int IACL = kXmdBicgstab;  // 0 conjugate gradient, 1 ORTHOMIN, 2 Bi-CGSTAB
  int NORDER = 0;           // 0 own numbering, 1 reverse Cuthill-McKee, 2 minimum degree
  int LEVEL = 5;            // highest level of fill kept
  int NORTH = 5;            // ORTHOMIN directions; Bi-CGSTAB residual refresh period
  int IREDSYS = 1;          // as read: 1 the reduced (red-black) system
  double RRCTOL = 0;        // residual-reduction criterion
  int IDROPTOL = 1;         // 0 level-of-fill preconditioner, else drop tolerance
  double EPSRN = 1.0e-4;    // drop tolerance
  double HCLOSEXMD = 1.0e-4;
  int MXITERXMD = 50;
  bool REDSYS = true;
};

struct XmdData {
  XmdControls ctl;
  XmdLibrary lib;
  int XMDIERR = 0;
};

// The preset of option level 1 (SIMPLE), 2 (MODERATE) or 3 (COMPLEX).
XmdControls xmd_preset(int optionlevel);
// HCLOSEXMD at least 1.0e-8, NORTH 0 taken as 7, EPSRN below 1.0e-20 taken
// as 1.0e-3, REDSYS from IREDSYS.
void xmd_complete(XmdControls& c);
// The ten lines of the echo and an empty line.
void xmd_echo(const XmdControls& c, Unit& out);
// The XMD line of the ZRK file on unit IN (comment lines echoed to iout);
// a control out of range (or ORTHOMIN work for neqn equations that cannot
// fit in memory) stops the run naming the file, line and value.
XmdControls xmd_read_controls(int IN, int iout, int neqn);

// Banner, controls (read when OPTIONLEVEL is 4, else preset), completion,
// echo, and the set-up on the Newton structure.  An error of the set-up
// stops the run after its texts; a non-symmetric structure is reported and
// the run goes on.
void XMD1AR(XmdData& x, int IN, int iout, int OPTIONLEVEL, NewtonSystem& sys);

// The linear solve of a full Newton step: MATVAL x = NEWTRHS with x =
// NEWTSOLN (the current heads in, the solved heads out); NEWTRHS is
// reduced at the black equations.  The factor structure is rebuilt by the
// drop-tolerance preconditioner at the first outer iteration of a time
// step (KITER 1).  Returns the iteration count.  A zero pivot, a zero red
// diagonal or a residual that is not a finite number stops the run naming
// the cell.
int xmd_newton_solve(XmdData& x, NewtonSystem& sys, int KITER, Unit& out);

// Releases the XMD data of grid GRIDNUM's Newton solver.
void XMD1DEALLOC(int GRIDNUM);

}  // namespace pel
