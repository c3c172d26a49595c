// The XMD library: incomplete-LU preconditioned Krylov solves of a
// compressed-row system whose rows hold their diagonal, optionally on the
// Schur complement of a red-black colouring.  It is the second linear
// solver of the Newton solver, and any caller may run it on a system of its
// own: every routine takes the matrix arrays and the library state
// explicitly, never stops the run, and reports through its return value.
// Error texts are appended to a log string that the caller writes where it
// wants (the Newton solver: the listing file).
//
// Steps, in run order:
//   set-up, once per structure
//     xmd_preprocess  rows laid out (diagonal first, then black columns,
//                     then red columns, each ascending), ordering (own
//                     numbering, reverse Cuthill-McKee or minimum degree),
//                     red-black colouring
//     xmd_check       diagonal first, symmetric structure, red block diagonal
//     xmd_symbolic    factor structure by level of fill (level-of-fill
//                     preconditioner only)
//   every outer iteration
//     xmd_numeric     factor values on the existing structure, or
//     xmd_droptol     structure and values together (drop-tolerance
//                     preconditioner, first outer iteration of a time step);
//                     both reduce the black right-hand side in place
//     xmd_solve       conjugate gradient, ORTHOMIN or Bi-CGSTAB on the
//                     black unknowns, then the red unknowns
//
// Numbering (all 0-based): the system's own equations 0..n-1; the new
// numbering 0..NBLACK-1 of the black equations.  LORDER[k] is the equation
// of new number k; the red equations fill LORDER from the end downwards in
// the order they were coloured (the r-th red one, r >= 1, at n - r).
// INVORD[e] is the new number of a black equation e (>= 0) and -r for the
// r-th red one.  IBLACKEND[e] is the position in COLIDX of row e's last
// black column (the diagonal's position when the row has none).
//
// Factor in L\U storage, row k at IAF[k] .. IAF[k+1]-1, columns JAF
// ascending (new numbering): before IDIAGF[k] the multipliers of the unit
// lower triangle, at IDIAGF[k] the pivot itself, after it the rest of U.
// AF stays in double precision: the factorisations compute each pivot from
// the stored U entries of the rows before it, and on a badly scaled
// Jacobian (a drying cell) a pivot left by cancellation loses every digit
// when those entries are rounded to single precision.
//
// Starting levels of fill of a row of the reduced system: 0 for the
// diagonal and the row's own black columns, 1 for a column reached only
// through a red neighbour (fill of the reduction).  Both structure builders
// use this rule.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "solvers/ilu.h"

namespace pel {

// Error flag values of the set-up routines.
inline constexpr int kXmdOk = 0;
inline constexpr int kXmdStructure = 3;      // structure, ordering or colouring error
inline constexpr int kXmdDiagonal = 50;      // diagonal not first
inline constexpr int kXmdNonSymmetric = -2;  // warning: non-symmetric structure

// The largest level of fill whose entry levels a structure builder keeps
// in one byte.
inline constexpr int kXmdNarrowLevelMax = 254;

// Orderings applied before colouring.
inline constexpr int kXmdOwnOrder = 0, kXmdRcm = 1, kXmdMinDegree = 2;
// Accelerators.
inline constexpr int kXmdCg = 0, kXmdOrthomin = 1, kXmdBicgstab = 2;

struct XmdLibrary {
  int n = 0;       // order of the system
  int NBLACK = 0;  // order of the system factorised
  int NJAF = 0;    // entries of the factor (0: no factor structure yet)
  std::vector<int> IPERM;  // IPERM[k]: the equation placed k-th by the ordering
  std::vector<int> LORDER, INVORD, IBLACKEND;
  std::vector<int> IAF, IDIAGF, JAF;
  std::vector<double> AF;
  // Work data sized at set-up or at the first call and reused: nothing is
  // allocated per row or per iteration once they hold their size.
  std::vector<int> gather;           // columns a row gathers, 2 * column + starting level
  std::vector<int> next, lev, mark;  // (NBLACK) linked row, levels, pattern marker
  // Level of each factor entry while a structure is built: one byte each
  // when the level of fill is at most kXmdNarrowLevelMax, else wide_levf.
  std::vector<std::uint8_t> levf;
  std::vector<int> wide_levf;
  std::vector<double> w;             // (NBLACK) dense working row
  std::vector<double> xw;            // (NBLACK) black unknowns of a solve
  std::vector<double> acc;           // accelerator vectors
  std::vector<double> dnorm;         // ORTHOMIN: squared norms of the stored products
};

// ---- set-up ----------------------------------------------------------------

// Each row's diagonal swapped to its first position and the other columns
// sorted ascending.  kXmdStructure for a row without its diagonal or with a
// column outside 0..n-1 (texts on `log`).  Values given in MATVAL move
// with their columns (the Newton solver lays its rows out before it
// assembles any value; another caller may hand its matrix in).
[[nodiscard]] int xmd_rowrg(std::span<const int> ROWPTR, std::span<int> COLIDX, int n, std::string& log,
                            std::span<double> MATVAL = {});

// The ordering of the equations (rows laid out by xmd_rowrg): IPERM[k] is
// the k-th equation.  kXmdStructure when minimum degree fails.
[[nodiscard]] int xmd_ordering(std::span<const int> ROWPTR, std::span<const int> COLIDX, int n, int norder,
                               std::vector<int>& IPERM, std::string& log);
// Reverse Cuthill-McKee, component by component from the lowest-numbered
// equation not yet numbered, each from a pseudo-peripheral root.
void xmd_rcm(std::span<const int> ROWPTR, std::span<const int> COLIDX, int n, std::vector<int>& IPERM);
// Minimum degree on the quotient graph with mass elimination and merging of
// indistinguishable equations; returns 0 or the flag of a workspace too
// small (10 n + 1) or of list cells exhausted at row i (9 n + i, i 1-based).
[[nodiscard]] int xmd_mindeg(std::span<const int> ROWPTR, std::span<const int> COLIDX, int n,
                             std::vector<int>& IPERM);

// Row layout, ordering, colouring (red equations only when `redsys`: no
// two coupled, taken in the order IPERM gives) and the regrouping of each
// row's columns into black then red; COLIDX (and MATVAL when given) is
// rewritten in place.
[[nodiscard]] int xmd_preprocess(std::span<const int> ROWPTR, std::span<int> COLIDX, int n, int norder, bool redsys,
                                 XmdLibrary& lib, std::string& log, std::span<double> MATVAL = {});

// Checks the structure as preprocessing left it: kXmdDiagonal (a row whose
// first entry is not its diagonal), kXmdStructure (a red equation coupled
// to a red one), kXmdNonSymmetric (a warning: an entry without its
// transpose, each one reported), else kXmdOk.
[[nodiscard]] int xmd_check(std::span<const int> ROWPTR, std::span<const int> COLIDX, int n, const XmdLibrary& lib,
                            std::string& log);

// The factor structure of level of fill `level` (IAF, IDIAGF, JAF, NJAF).
[[nodiscard]] int xmd_symbolic(std::span<const int> ROWPTR, std::span<const int> COLIDX, int level, XmdLibrary& lib,
                               std::string& log);

// ---- factorisation ---------------------------------------------------------

enum class XmdFailure {
  none,
  zero_pivot,         // a pivot of the factor that is zero or not a finite number
  zero_red_diagonal,  // a red equation whose diagonal is zero
  not_finite,         // a residual norm of the iteration that is not a finite number
};

struct XmdFactorStatus {
  XmdFailure failure = XmdFailure::none;
  int row = -1;  // the system's equation where it was found
  bool failed() const { return failure != XmdFailure::none; }
};

// Values of the factor on the existing structure; the black entries of b
// are replaced by the reduced right-hand side.
[[nodiscard]] XmdFactorStatus xmd_numeric(const CsrView& a, std::span<double> b, XmdLibrary& lib);
// Structure and values together: fill of level at most `level` whose size
// exceeds epsrn times the geometric mean of the two equations' diagonals;
// b reduced as by xmd_numeric.
[[nodiscard]] XmdFactorStatus xmd_droptol(const CsrView& a, std::span<double> b, double epsrn, int level,
                                          XmdLibrary& lib);

// ---- solve -----------------------------------------------------------------

struct XmdSolveControls {
  int iacl = kXmdBicgstab;
  int north = 5;  // ORTHOMIN directions kept; Bi-CGSTAB residual refresh period (at least 1)
  double hclose = 1e-4;
  double rrctol = 0;
  int iter = 50;  // largest iteration index: at most iter + 1 iterations run
};

struct XmdSolveStatus {
  bool converged = false;
  int iter = 0;        // iterations when converged, else the limit passed in
  int iterations = 0;  // iterations run
  XmdFailure failure = XmdFailure::none;
};

// Solves a x = b (b reduced by the factorisation of the same matrix) from
// the guess in the black entries of x; x returns black and red unknowns.
[[nodiscard]] XmdSolveStatus xmd_solve(const CsrView& a, std::span<const double> b, std::span<double> x,
                                       const XmdSolveControls& c, XmdLibrary& lib);

// Kernels the accelerators share.
// z = (L U)^-1 z in new numbering.
void xmd_psolve(const XmdLibrary& lib, std::span<double> z);
// y = S v, S the reduced operator, v in the black entries of x (red entries
// of x overwritten).
void xmd_redmv(const CsrView& a, const XmdLibrary& lib, std::span<double> x, std::span<double> y);
// The red unknowns from the black ones.
void xmd_redsol(const CsrView& a, const XmdLibrary& lib, std::span<const double> b, std::span<double> x);

}  // namespace pel
