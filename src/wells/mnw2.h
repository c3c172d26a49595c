// Multi-node wells (name-file type MNW2): one well draws from or feeds
// several cells; its well head is solved with the aquifer under a well-loss
// model, with partial penetration, pumping limits and a pump-capacity table.
//
// Input file: "#" comment lines, the header line (MNWMAX, a node capacity
// when MNWMAX is negative, IWL2CB, MNWPRNT, AUX names), then in the first
// stress period the definition of every well (name, loss type, listed nodes
// or open intervals, pump location, limits, capacity table), then in every
// stress period the list of active wells with their desired rates.
//
// Role routines, in run order:
//   GWF2MNW27AR        header line, tables allocated (once)
//   GWF2MNW27RP        first period: the solver's closure criterion and the
//                      well definitions; every period: the active wells
//   GWF2MNW27DEALLOC   release
// The flow terms of the wells (conductances, formulate, budget) are not part
// of this build: the driver stops a run that reaches its first time step
// (mnw2_stop_not_built) so that no run ignores its wells.
//
// Data owned: MNW2DATA per grid.  The tables hold reals (flags and cell
// numbers too), one column per well, node or open interval; the row
// numbers are named by the constants below.  The well-information package
// and the transport link file read them.
#pragma once

#include <string>
#include <vector>

#include "util/array.h"
#include "util/grid_records.h"

namespace pel {

struct MNW2DATA {
  // ---- scalars, in the order of the grid record
  int MNWMAX = 0;       // wells (made positive when read negative)
  int MNWNODEMAX = 0;   // node capacity: columns of MNW2NODETAB and MNW2IVLTAB
  int MNWNODECNT = 0;   // nodes defined so far over all wells
  int MNWACTIVE = 0;    // wells active in the current stress period
  int MNWWELLROWS = 30; // rows of MNW2WELLTAB: 30 + auxiliary variables
  int IWL2CB = 0;       // > 0 budget unit; < 0 print flows when ICBCFL != 0
  int MNWPRNT = 0;      // print level
  int MNWIVLCNT = 0;    // open intervals stored so far
  double MNWHCLOSE = 0; // head-change closure criterion of the solver in use

  // ---- tables
  std::vector<std::string> WELLID;       // MNWMAX + 1 names of 20 characters, upper case
  std::vector<std::string> MNW2AUXNAME;  // 20 names of 16 characters (the first MNWNAUX used)
  Array<double> MNW2WELLTAB;             // (MNWWELLROWS, MNWMAX)
  Array<double> MNW2NODETAB;             // (34, MNWNODEMAX)
  Array<double> MNW2IVLTAB;              // (11, MNWNODEMAX)
  Array<double> CapTable;                // (MNWMAX, 27, 2): lift, discharge
  Array<int> MNW2LIMFLAG;                // (3, MNWMAX), module only

  int MNWNAUX() const { return MNWWELLROWS - 30; }
};

inline GridModule<MNW2DATA> MNW2SAVE;
inline MNW2DATA& mnw2() { return MNW2SAVE.get(); }

// Rows of MNW2WELLTAB.
namespace mnwrow {
inline constexpr int kActive = 1, kNnodes = 2, kLoss = 3, kFirstNode = 4, kQdes = 5, kQlimit = 6, kHlim = 7,
                     kQcut = 8, kQfrcmn = 9, kQfrcmx = 10, kPumpLoc = 11, kFirstIvl = 13, kPumpLay = 14,
                     kPumpRow = 15, kPumpCol = 16, kHwell = 17, kQact = 18, kPpFlag = 19, kQlimState = 20,
                     kNonVertical = 21, kPumpCap = 22, kLiftRefHead = 23, kPumpCapMult = 24, kCapIter = 25,
                     kCapRate = 26, kCapState = 27, kHwTol = 28, kCapQ = 29, kLimQ = 30, kFirstAux = 31;
}
// Rows of MNW2NODETAB.
namespace mnwnode {
inline constexpr int kLay = 1, kRow = 2, kCol = 3, kQ = 4, kRw = 5, kRskin = 6, kKskin = 7, kB = 8, kC = 9,
                     kP = 10, kCwcSpec = 11, kFirstIvl = 12, kLastIvl = 13, kCwc = 14, kPp = 19, kTop = 20,
                     kBot = 21;
}
// Rows of MNW2IVLTAB.
namespace mnwivl {
inline constexpr int kZtop = 1, kZbotm = 2, kRow = 3, kCol = 4, kRw = 5, kRskin = 6, kKskin = 7, kB = 8, kC = 9,
                     kP = 10, kCwc = 11;
}
// Loss-type codes (well row 3).
enum class MnwLoss { None = 0, Thiem = 1, Skin = 2, General = 3, SpecifyCwc = 4 };

// IN is the package's input unit.
void GWF2MNW27AR(int IN, int GRIDNUM);
// IUSIP, IUDE4, IUPCG, IUZRK: the solvers' units (0 when absent).
void GWF2MNW27RP(int IN, int KPER, int IUSIP, int IUDE4, int IUPCG, int IUZRK, int GRIDNUM);
void GWF2MNW27DEALLOC(int GRIDNUM);
void SGWF2MNW27SAVEPTR(int GRIDNUM);
void SGWF2MNW27SETPTR(int GRIDNUM);

// The planned stop of a run that reaches a time step with MNW2 wells: the
// message names stress period `kper`, whose well list was read.
[[noreturn]] void mnw2_stop_not_built(int kper);

}  // namespace pel
