// First multi-node well package (name-file type MNW1): a well draws from or
// feeds one or more cells; the head of a well of several nodes is solved
// from its desired rate and its nodes' cell-to-well conductances, and
// water-level limits and rate cut-offs shape each well's rate.  A node adds
// C (hw - h) to its cell: explicitly to RHSTERM, or implicitly as -C on the
// diagonal and -C hw on the right-hand side.
//
// Input file, read line by line through the package's own reader ("#"
// comment lines, "!" tails, REDIRECT to an auxiliary file on unit 69): line 1
// (mxwel2, MNW1CBUNIT, MNW1NOLIST, MNW1ITERCUT, REF), line 2 (the loss power), line 3
// (PREFIX:), the FILE: lines of the WEL1, BYNODE and QSUM files, then in
// every stress period a count line and the node lines with their keywords.
//
// Role routines, in run order:
//   GWF2MNW17AR        options, output files, tables (once)
//   GWF2MNW17RP        each period: reference heads, node lines, grouping
//                      into wells, the well table, the site lists
//   GWF2MNW17AD        each time step: conductances, cut-off switching
//   GWF2MNW17FORM      each outer iteration: conductances, heads of wells of
//                      several nodes with their limits, node terms
//   GWF2MNW17BUD       each solved step: node flows, water-quality averages,
//                      the "             MNW" budget row and record, the
//                      node table, the WEL1, BYNODE and QSUM lines
//   GWF2MNW17OUT       end of a normal run: one text file per site
//   GWF2MNW17DEALLOC   release
//
// Data owned: MNW1DATA per grid; MNW1WELLTAB holds reals (cell numbers and
// flags too), one column per node, rows named by the constants below.  The
// transport link file reads it with SGWF2MNW17SETPTR and SGWF2MNW17ROUND.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "util/array.h"
#include "util/grid_records.h"
#include "util/stop.h"

namespace pel {

struct MNW1DATA {
  int nwell2 = 0;         // nodes now defined (used columns of MNW1WELLTAB)
  int mxwel2 = 0;         // most nodes
  int MNW1CBUNIT = 0;     // > 0 budget unit; < 0 print the node table when ICBCFL != 0
  int MNW1NOLIST = 0;     // non-zero: no well table at input
  int MNW1ITERCUT = 9999; // outer iteration from which no node is implicit
  int MNW1REFPER = 1;     // last period whose starting heads are the reference heads
  double MNW1LOSSPOW = 0; // power of the non-linear loss (0 skin, 1 linear)
  double MNW1CLOSE = 0;   // head-change closure criterion of the solver in use
  double MNW1HREFMAX = 0; // largest |MNW1HREF|
  std::string MNW1PREFIX; // prefix of the per-site files
  std::array<int, 3> MNW1OUTUNIT{};  // WEL1, BYNODE, QSUM units; negative: ALLTIME
  Array<double> MNW1HREF;            // (NCOL,NROW,NLAY) default reference heads
  Array<double> MNW1WELLTAB;         // (18, mxwel2 + 1)
  std::vector<std::string> MNW1SITE; // (mxwel2), 1-based: element 0 unused

  // The line reader's state: the unit it reads (the package's file or the
  // auxiliary file), the other one, a line handed back to be read again,
  // and the place of the last line returned.
  int in_unit = 0;
  int saved_unit = 69;
  bool pushed_back = false;
  std::string pushed_line;
  InputPlace pushed_place;
  InputPlace last_place;
  // The name file's path and the REDIRECT files read: no output may be one
  // of them.
  std::string namefile;
  std::vector<std::string> redirect_files;
  // Nodes whose conductance was reset to 0 and reported.
  std::vector<char> cwc_warned;
  // The first node of the well each node belongs to (itself for a single
  // node), kept from period to period: the wells are the runs of nodes
  // with one first node, whatever values the table's rows hold.
  std::vector<int> first_of;
  // The wells of the current list: first and last node of each, in node
  // order (a single node is first = last), set with the grouping.
  struct WellNodes {
    int first, last;
  };
  std::vector<WellNodes> wells;
};

inline GridModule<MNW1DATA> MNW1SAVE;
inline MNW1DATA& mnw1() { return MNW1SAVE.get(); }

// Rows of MNW1WELLTAB.
namespace mnw1row {
inline constexpr int kCell = 1, kQdes = 2, kQ = 3, kQw = 4, kRw = 5, kSkin = 6, kLimit = 7, kRef = 8, kQwGroup = 9,
                     kHwell = 10, kCond = 11, kQwFlag = 12, kCut = 13, kRestart = 14, kQread = 15, kCp = 16,
                     kFlow = 17, kWell = 18;
}

// The unit reserved for REDIRECT files and the base of the per-site units.
inline constexpr int kMnw1AuxUnit = 69;
inline constexpr int kMnw1SiteUnitBase = 1000;
// The length of an input line and of the site names.
inline constexpr std::size_t kMnw1LineLength = 256;
inline constexpr std::size_t kMnw1SiteLength = 32;

// IN: the package's unit; the solvers' units (0 when absent); the name
// file's path (the FILEPREFIX prefix, and no output may be that file).
void GWF2MNW17AR(int IN, int IUSIP, int IUDE4, int IUZRK, int IUPCG, const std::string& NAMEFILE, int GRIDNUM);
void GWF2MNW17RP(int IUBCF, int IULPF, int IUHUF, int IUUPW, int KPER, int GRIDNUM);
void GWF2MNW17AD(int IUBCF, int IULPF, int IUHUF, int IUUPW, int GRIDNUM);
void GWF2MNW17FORM(int KITER, int IUBCF, int IULPF, int IUHUF, int IUUPW, int GRIDNUM);
void GWF2MNW17BUD(int NSTP, int KSTP, int KPER, int GRIDNUM);
void GWF2MNW17OUT(int GRIDNUM);
void GWF2MNW17DEALLOC(int GRIDNUM);
void SGWF2MNW17SAVEPTR(int GRIDNUM);
void SGWF2MNW17SETPTR(int GRIDNUM);

// ---- the input line reader and the number splitter -------------------------

// The next input line of the module's reader, cut to 256 characters:
// comment lines passed over, the text from the first "!" on blanked,
// REDIRECT lines followed into their file and its end (or a RETURN CONTROL
// line) back to the line after the REDIRECT line.  ICODE is 1 when the line
// holds "<END>" (blanked from there on), 2 when it holds "<STOP>", else 0.
// The end of the package's own file stops the run: `what` names the line
// that was expected.
std::string SGWF2MNW17LINE(MNW1DATA& m, int& ICODE, const char* what);
// The line last returned is read again by the next call.
void mnw1_unread(MNW1DATA& m, const std::string& line);

// Up to N numbers of a line: tabs, ",", ":" and "=" separate like blanks,
// a word that is not a number is passed over and counted.  A word longer
// than 99 characters stops the run, naming `where`.
struct Mnw1Numbers {
  std::array<double, 6> v{};  // v[0 .. found-1]
  int found = 0;              // numbers stored
  int skipped = 0;            // words passed over before the scan ended
  int end = 0;                // 1-based column where the scan ended
  int missing(int n) const { return n - found; }
};
Mnw1Numbers SGWF2MNW17SPLITNUM(int N, const std::string& LINE, const InputPlace& where);
// The integer nearest to x, halves away from zero.
int SGWF2MNW17ROUND(double x);

// ---- node conductance --------------------------------------------------------------

// The cell-to-well conductance of a node in cell (J, I, K) with well radius
// RW, skin, rate Q and non-linear coefficient CP, from each flow package's
// transmissivities.  With RW or a transmissivity below 1e-25 it returns
// sqrt(Tx Ty) (the callers scale it).  `node` (0: none) names the node in
// the warning when Ro/Rw is below 1 or the loss resistance is not positive:
// the conductance is then 0.
double SGWF2MNW17BCF(int J, int I, int K, double RW, double SKIN, double Q, double CP, int node = 0);
double SGWF2MNW17LPF(int J, int I, int K, double RW, double SKIN, double Q, double CP, int node = 0);
double SGWF2MNW17HUF(int J, int I, int K, double RW, double SKIN, double Q, double CP, int node = 0);
double SGWF2MNW17UPW(int J, int I, int K, double RW, double SKIN, double Q, double CP, int node = 0);

}  // namespace pel
