// Subsidence (name-file type SUB): no-delay and delay interbed systems.
//
// A no-delay system takes up the head changes of its model layer at once:
// elastic storage at or above the critical head, virgin storage below it,
// like IBS (the inflow S (hc - h) + Se (HB0 - hc) with HB0 the larger of the
// layer bottom and the start-of-step head).  A delay system is a set of
// equivalent beds in every delay cell (RNB >= 1), each half bed a string of
// NN nodes solved at every outer iteration against the cell's head; the water
// the beds release is added to RHSTERM as a known flow.
//
// Input file: "#" comments, the first line (11 words: budget unit, number of
// output-control records, no-delay and delay systems, material zones, NN, the
// two weights, SUBDBITERS, restart save and read units), the layers of the
// no-delay and delay systems, the bed counts (RNB) per delay system, four
// arrays per no-delay system, one line per material zone (Kv, Sse, Ssv),
// five (three after restart records) arrays per delay system, then the
// print-code line and the output-control records.
//
// Role routines, in run order:
//   GWF2SUB7AR       everything above; restart heads of the delay beds
//   GWF2SUB7STPER    at period 2 after a steady first period: critical and
//                    node heads from its heads
//   GWF2SUB7FORM     no-delay terms; every delay string solved and its flow
//                    added (each outer iteration)
//   GWF2SUB7CNVG     after each solve: whether the last string solves kept
//                    every node's storage kind, so the step may count as
//                    converged
//   GWF2SUB7BUD      "INST. IB STORAGE" and "DELAY IB STORAGE" rows and
//                    records; compaction, critical heads, node heads
//   GWF2SUB7OUT      arrays printed or saved; the delay-system budget table
//   GWF2SUB7SAVERST  the delay-bed restart records (also after a failed step)
//   GWF2SUB7DEALLOC
//
// Data owned: one Sub per grid.  Per-system arrays are blocks of NCOL x NROW
// values, column fastest (element (k-1) NCOL NROW + (i-1) NCOL + j); node
// strings of NN values follow the delay cells system by system, row by row,
// column fastest.  The hydrographs read SUBNDBLAYER, SUBCRITHEAD and
// SUBCOMPACT (lent at allocate-and-read).  Formulate reads SIP's closure
// criterion and head change when SIP is the solver.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "subsidence/interbed.h"
#include "util/array.h"
#include "util/grid_records.h"

namespace pel {

struct Sub {
  // ---- scalars
  int SUBCBUNIT = 0;
  int SUBNUMNDB = 0, SUBNUMDB = 0, SUBNUMZONE = 0, NN = 0;
  float SUBFORMWT1 = 0.0f, SUBFORMWT2 = 1.0f;
  int SUBDBITERS = 0;
  int SUBRSTUNIT = 0;        // restart records written here at the end (> 0)
  int rst_read_unit = 0;     // restart records read from here at the start (> 0)
  int SUBDBNODES = 0;
  int in = 0;                // the package's input unit
  bool SUBNDBFLAG = false, SUBDBFLAG = false;
  // ---- no-delay systems (one element when there are none)
  Array<int> SUBNDBLAYER;
  Array<float> SUBCRITHEAD, SUBSTORELAS, SUBSTORVIRG, SUBCOMPACT;
  // ---- delay systems (one element when there are none)
  Array<int> SUBDBLAYER;
  Array<float> RNB, DZ, SUBDBCOMPACT;
  Array<int> SUBDBZONE;
  Array<float> SUBDBHEAD, SUBDBHEADOLD, SUBDBCRITHD;  // (SUBDBNODES)
  Array<float> SUBZONEPROP;  // (SUBNUMZONE, 3): Kv, Sse, Ssv
  Array<float> SUBDBBUDGET;  // (SUBNUMDB, 4): cumulative storage, boundary flow; rates of the step
  // ---- the tridiagonal system of one string (NN), made once
  std::vector<float> SUBTRIDIAG, SUBTRIOFF, SUBTRIRHS;
  std::vector<float> SUBTRIERR;  // the rounding of the solved head changes
  // ---- output control
  std::array<int, 6> SUBPRTFMT{}, SUBSAVUNIT{};
  Array<int> SUBSTEPOFF;                 // (NPER) steps of the run before each period
  std::vector<std::uint8_t> SUBOCFLAG;   // 13 flags per step of the run, step after step
  std::vector<std::uint8_t> SUBLAYDONE;  // (NLAY) work flags of the output
  std::vector<int> SUBSYSLIST;           // work list of the output

  std::size_t plane = 1;  // NCOL x NROW
  InterbedArrays hyd_view;  // the arrays the hydrographs read (set at allocate-and-read)
  // The nodes the last formulate's string solves moved across their
  // critical heads: each took one storage kind in the solve and books the
  // other (GWF2SUB7CNVG holds the step open while there are any).
  int storage_kind_changes = 0;
  bool ocflag(int row, int step) const { return SUBOCFLAG[static_cast<std::size_t>(step - 1) * 13 + (row - 1)] != 0; }
};

// Values of the whole run, outside the grid record.
struct SubRun {
  // The first delay cell the formulate reached in the run has taken a head
  // change of 0; every later one takes SIP's head change (with SIP).
  bool first_cell_done = false;
  // The note of a step the solver's last outer iteration left open is
  // written once a run.
  bool open_step_noted = false;
};

inline GridModule<Sub> SUBDATA;
inline SubRun SUBRUN;
inline Sub& sub() { return SUBDATA.get(); }

void GWF2SUB7AR(int in, int grid);
void GWF2SUB7STPER(int KPER, int grid);
// `sip_unit` > 0 when SIP is the solver: the delay beds' boundary head is
// extrapolated by SIP's head change of the cell (none for the first delay
// cell of the run), and after SUBDBITERS outer iterations a string whose
// head change is within SIP's closure is not solved again.
void GWF2SUB7FORM(int KPER, int STEPITER, int sip_unit, int grid);
// After the solve of an outer iteration: false while a delay-bed node's
// storage kind (elastic at or above its critical head, inelastic below)
// changed in the last string solve, since the solve took the kind of the
// heads before it; while so the solver's convergence must not end the step.
// When it is false at the solver's `last_iteration` (the step then fails to
// converge), the listing says why, once a run, and the screen repeats it
// if the run stops.
[[nodiscard]] bool GWF2SUB7CNVG(bool last_iteration, int grid);
void GWF2SUB7BUD(int KSTP, int KPER, int grid);
void GWF2SUB7OUT(int KSTP, int KPER, int in, int grid);
void GWF2SUB7SAVERST(int grid);
void GWF2SUB7DEALLOC(int grid);
void SGWF2SUB7SAVEPTR(int grid);
void SGWF2SUB7SETPTR(int grid);

// One delay-bed string: fill the tridiagonal system for boundary head `hb`,
// node spacing `dz`, conductance a = Kv / dz, storages and 1/DELT, from the
// string's node heads `h`, start-of-step heads `p` and critical heads `c`
// (NN each) into `off`, `diag`, `rhs`; solve it in place (rhs becomes the
// change of the node heads).
void SGWF2SUB7TRIFILL(float hb, float dz, float a, float sse, float ssv, float rdt, const float* h, const float* p,
                      const float* c, int nn, float* off, float* diag, float* rhs);
void SGWF2SUB7TRISOLVE(int nn, float* off, float* diag, float* rhs);

}  // namespace pel
