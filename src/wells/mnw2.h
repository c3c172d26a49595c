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
//   GWF2MNW27BCF/LPF/  node properties (Tx, Ty, Kz, Ss) from the flow package
//     HUF/UPW          in use: before the advance and before each formulate
//   GWF2MNW27AD        each time step: conductances, limit state of the step
//   GWF2MNW27FORM      each outer iteration: conductances, rate under the
//                      capacity table and Qlimit, well head with seepage
//                      faces, node terms into DIAGCOEF / RHSTERM
//   GWF2MNW27CNVG      after each solve: whether every capacity iteration has
//                      acted and settled, so the step may count as converged
//   GWF2MNW27BUD       each solved step: budget row "            MNW2", the
//                      cell-by-cell record, node and well tables
//   GWF2MNW27DEALLOC   release
// SGWF2MNW27PUMPQ computes the flow inside a bore for the well-information
// package.
// A node's flow CWC (h_node - h) is positive from the well into the aquifer.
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
  int IWL2REC = 0;      // IWL2CB < 0: unit -IWL2CB of its full-array record, 0 when that unit cannot take one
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

  // Work arrays of the non-vertical wells' geometry (MNWNODEMAX each),
  // sized on first use: a node's first and second pieces vertical, and the
  // elevations where the bore enters and leaves its cell.
  std::vector<char> slant_vert1, slant_vert2;
  std::vector<float> slant_zin, slant_zout;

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
                     kP = 10, kCwcSpec = 11, kFirstIvl = 12, kLastIvl = 13, kCwc = 14, kHnode = 15, kTx = 16,
                     kTy = 17, kDpp = 18, kPp = 19, kTop = 20, kBot = 21, kSeg1Len = 23, kSeg2Len = 24,
                     kCasing = 25, kZ = 26, kQbh = 27, kTilt = 28, kMapAng = 29, kSeg1Cwc = 30, kSeg2Cwc = 31,
                     kKz = 33, kSs = 34;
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

// Node properties from the flow package (one of the four is called).
void GWF2MNW27BCF(int KPER, int GRIDNUM);
void GWF2MNW27LPF(int KPER, int GRIDNUM);
void GWF2MNW27HUF(int KPER, int GRIDNUM);
void GWF2MNW27UPW(int KPER, int GRIDNUM);

// IUPW: the upstream-weighting package's unit, 0 when absent.
void GWF2MNW27AD(int KSTP, int KPER, int IUPW, int GRIDNUM);
void GWF2MNW27FORM(int KITER, int IUPW, int KSTP, int KPER, int GRIDNUM);
// After the solve of outer iteration KITER: true when no active well's
// capacity iteration is still open, that is each such well has either
// stopped its iteration for the step (row 25 back to 0) or found at its
// latest lookup a capacity of at least its desired rate.  While one is
// open the solver's convergence must not end the step: the table acts from
// the third outer iteration on.
[[nodiscard]] bool GWF2MNW27CNVG(int KITER, int GRIDNUM);
void GWF2MNW27BUD(int KSTP, int KPER, int IUPW, int GRIDNUM);

// Conductances of every node of every active well (FMCALL 1 from the
// formulate routine, 0 from the advance routine).
void SGWF2MNW27CWC(int GRIDNUM, int KSTP, int KPER, int KITER, int FMCALL, int IUPW);
// Loss-model conductance of one node in its cell.  B returns the linear
// loss coefficient used; SKINCOEF the skin coefficient (-999 on entry marks
// one segment of a non-vertical well).
double SGWF2MNW27THIEM(MnwLoss LOSS, double TX, double TY, double DX, double DY, double RW, double RSKIN,
                       double KSKIN, double& B, double C, double P, double THICK, double Q, const std::string& NAME,
                       double& SKINCOEF, int COL, int ROW, int LAY, int IUPW);
// Conductance of one tilted piece of length LEN of a non-vertical well.
double SGWF2MNW27SLANTRO(double LEN, double MAPANG, double TILT, MnwLoss LOSS, double TX, double TY, double DX,
                         double DY, double RW, double RSKIN, double KSKIN, double& B, double C, double P, double THICK,
                         double Q, const std::string& NAME, double KZ);
// Smooth step from 0 to 1 over 0 .. 1e-5; D receives its derivative.
double SGWF2MNW27SMOOTH(double X, double& D);
// Capacity rate of well `w` at its current lift (negative).
double SGWF2MNW27CAPQ(int w);
// Borehole flow at each node of active well IW (node row 27): the flow
// along the bore toward or away from the pump, from the node flows the
// formulate and budget routines left.  A pump cell that matches no node of
// the well stops the run.
void SGWF2MNW27PUMPQ(int IW, int GRIDNUM);

// Partial penetration: the extra head loss DPP of a node open from depth
// DTOP to DBOT below its cell top; FLAG 1 converged, -1 not settled, 0
// insignificant.
void SGWF2MNW27PPTERM(double& DPP, int& FLAG, double THICK, double KH, double KZ, double MQ, double RW, double DTOP,
                      double DBOT);
// Gaver-Stehfest weights for an even N (at most 16).
void SGWF2MNW27COEF(double* V, int N);
// Dimensionless drawdowns at dimensionless time TD: a partially penetrating
// well open from dD to lD (fractions of the thickness) with betaW =
// (Kz/Kh)(Rw/b)^2, and the fully penetrating line source.
double SGWF2MNW27PARTPEN(double TD, double dD, double lD, double betaW);
double SGWF2MNW27THEIS(double TD);
double SGWF2MNW27BESSI0(double X);
double SGWF2MNW27BESSI1(double X);
double SGWF2MNW27BESSK0(double X);
double SGWF2MNW27BESSK1(double X);

}  // namespace pel
