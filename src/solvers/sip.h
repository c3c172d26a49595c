// SIP: the strongly implicit procedure solver of the conventional
// formulation (name-file type SIP), as a package.  The solve of one outer
// iteration is the kernel of sip_kernel.h; this file holds what the run
// calls.
//
// Routines: SIP7AR reads the SIP file (and sets the main program's MXITER),
// SIP7AP runs one outer iteration on the shared model data (computing the
// iteration parameters from the model at its first call when the file asks
// for it), SSIP7SAVEPTR / SSIP7SETPTR save and restore the per-grid module,
// SIP7DEALLOC releases it.
//
// Data other packages read: the closure criterion sip().ctl.HCLOSE
// (SIPHDCLOSE: the multi-node well packages take it as the solver's head
// tolerance, the subsidence package in its formulate routine) and the head
// change of the last iteration, sip().work.WORK (SIPHDCHANGE, per cell; 0
// everywhere before the first SIP7AP).
#pragma once

#include "solvers/sip_kernel.h"
#include "util/grid_records.h"

namespace pel {

struct SIPDATA {
  SipControls ctl;
  SipWork work;
  int PARMCALC = 0;  // non-zero: parameters from the model at the first solve, then 0
  int PRTINT = 999;  // printout interval of the change table, time steps
};

inline GridModule<SIPDATA> SIPSAVE;
inline SIPDATA& sip() { return SIPSAVE.get(); }

// Allocate and read: IN is the unit of the SIP file; writes MXITER.
void SIP7AR(int IN, int& MXITER, int GRIDNUM);
// One outer iteration on the grid's shared data; sets CONVFLAG (1 converged,
// 0 not).  A zero pivot or a head change that is not a finite number writes
// its message, sets CONVFLAG to 0 and SOLVEERR to 1, and stops the run.
SipStatus SIP7AP(int STEPITER, int& CONVFLAG, int KSTP, int KPER, int& SOLVEERR, int GRIDNUM);
void SSIP7SAVEPTR(int GRIDNUM);
void SSIP7SETPTR(int GRIDNUM);
void SIP7DEALLOC(int GRIDNUM);

// The parameters from the model: the seed, its listing lines and the
// parameters (SSIP7ITERPARMS); SIP7AP calls it at its first call when the
// file asks for it.
void SSIP7ITERPARMS(const CellSystem& sys, SipWork& work, int LISTUNIT);
// The table of the largest head change of outer iterations 1..STEPITER.
void SSIP7PRINTCHG(const SipWork& work, int STEPITER, int LISTUNIT);

}  // namespace pel
