// Incomplete LU factors of a compressed-row matrix, the preconditioner of
// the GMRES solver: threshold ILU (ilut: a drop tolerance and a limit on the
// entries kept per row) and ILU by level of fill (iluk).  The matrix rows
// need not have their diagonal first nor sorted columns.
//
// Factor layout (0-based, all three arrays of the same length, the storage
// size; GMRES gives them 4 * NNZUSED):
//   ILUVAL[i], i < n      1/u(i,i), the inverted pivot of row i
//   ILUIDX[i], i <= n     start of row i's stored entries (ILUIDX[0] = n + 1),
//                         ILUIDX[n] one past the last
//   positions n+1 ...     row after row, first the row's L multipliers, then
//                         its U entries right of the diagonal: ILUVAL the
//                         value, ILUIDX the column
//   ILUDIAGPTR[i]         position of row i's first U entry
// L has a unit diagonal that is not stored; M = L U.
#pragma once

#include <span>
#include <vector>

namespace pel {

struct IluFactors {
  std::vector<double> ILUVAL;
  std::vector<int> ILUIDX;
  std::vector<int> ILUDIAGPTR;
  // Sized once for order n; every factorisation rewrites them.  Only the
  // first n values of ILUDIAGPTR are ever used.
  void allocate(std::size_t size, int n) {
    ILUVAL.assign(size, 0.0);
    ILUIDX.assign(size, 0);
    ILUDIAGPTR.assign(static_cast<std::size_t>(n) + 1, 0);
  }
};

// Work arrays of a factorisation of order n, allocated once and reused.
struct IluWork {
  std::vector<double> w;  // (n+1) the working row
  std::vector<int> jw;    // (3n) column lists, position of each column (-1 absent), levels
  std::vector<int> levs;  // (storage size) level of each stored U entry (iluk only)
  // `storage` is the factor storage size for iluk, 0 for ilut.
  void allocate(int n, std::size_t storage) {
    w.assign(static_cast<std::size_t>(n) + 1, 0.0);
    jw.assign(3 * static_cast<std::size_t>(n), 0);
    levs.assign(storage, 0);
  }
};

// A compressed-row matrix of order n: row i holds positions ROWPTR[i] ..
// ROWPTR[i+1]-1 of COLIDX (0-based columns) and MATVAL.
struct CsrView {
  int n = 0;
  std::span<const int> ROWPTR, COLIDX;
  std::span<const double> MATVAL;
};

// Factorisation codes (0 success):
//   -1 the working row of L or of U would hold more than n entries
//   -2 not enough storage for L
//   -3 not enough storage for U
//   -4 negative fill argument
//   -5 ilut: a row with no entries or all of them zero; iluk: a zero pivot
inline constexpr int kIluOk = 0;

// Threshold ILU: L multipliers kept when |fact| > droptol, U entries when
// |u| > droptol * (the row's mean absolute value), at most lfil of each per
// row (the diagonal counts among U's); a zero pivot is replaced by
// (0.0001 + droptol) times that mean.
[[nodiscard]] int ilut(const CsrView& a, int lfil, double droptol, IluFactors& f, IluWork& work);

// ILU(k): every entry up to level of fill lfil is kept (lfil = 0 keeps the
// matrix's own structure).
[[nodiscard]] int iluk(const CsrView& a, int lfil, IluFactors& f, IluWork& work);

// Reorders a[0..len) and ind[0..len) together so that the ncut entries of
// largest |a| come first (in no particular order); nothing unless
// 1 <= ncut <= len.
void split_largest(double* a, int* ind, int len, int ncut);

// z = (L U)^-1 y; y and z distinct, of length n.
void ilu_solve(int n, const IluFactors& f, std::span<const double> y, std::span<double> z);

}  // namespace pel
