// The sparse linear solver library of surface-water routing: direct LU
// solvers (full and banded), preconditioners (Jacobi, ILU0, MILU0, ILUT),
// scaling, Bi-CGSTAB, PCG and restarted GMRES, and the vector kernels they
// are built from.  The reach-group Newton solution calls them on its
// Jacobian; nothing here knows of the routing model.
//
// Every routine takes its matrix, vectors, controls and work storage as
// arguments and keeps no state between calls.  The matrix is compressed-row
// with 1-based values in 0-based containers: row i (1..N) holds the entries
// IA[i-1]-1 .. IA[i]-2 of JA (1-based columns) and A, its diagonal stored
// first.  Solvers report through a result code (kGsolSolved 1, kGsolLimit 0,
// kGsolFailed -1) and write nothing; the only stop of the library is the
// preconditioner set-up's (GSOL_PCU), through the program's stop path.
//
// Work storage is owned by the caller, allocated once (the *_allocate
// helpers below) and reused: no routine here allocates during a solve.  The
// matrix-vector products and vector updates run in NCORES / NCORESV chunks
// of consecutive rows, one after another, so the counts never change a
// result.
//
// The reordering routines (reverse Cuthill-McKee, bandwidth) are in
// gsol_order.h.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace pel {

inline constexpr int kGsolSolved = 1;   // solved, or converged
inline constexpr int kGsolLimit = 0;    // iteration limit reached
inline constexpr int kGsolFailed = -1;  // failure (no usable result)

// The zero-pivot replacement of the direct solvers.
inline constexpr double kGsolTinyPivot = 1.0e-20;

// A compressed-row matrix of order N (read only).
struct GsolCsr {
  int N = 0;
  std::span<const int> IA, JA;
  std::span<const double> A;
  int nnz() const { return N > 0 ? IA[N] - 1 : 0; }
};

// ---------------------------------------------------------------------------
// Direct solvers.  Both copy the matrix into their work array (a column
// that occurs twice in a row: the later entry wins), factor it with partial
// pivoting, solve for B, and with NOUTER > 1 relax the result toward the
// incoming X: X = (1 - SOLRELAX) XOLD + SOLRELAX X.  ITER is increased by 1
// on every call.  Result: kGsolSolved, or kGsolFailed when a row holds only
// zeros (X then holds B, XOLD the incoming X, no relaxation) or when the
// solution is not finite (a singular matrix whose zero pivots were replaced
// by kGsolTinyPivot).

struct GsolLuWork {
  std::vector<double> AFULL;   // N x N by columns (full storage), or
  std::vector<double> ABAND;   // N x NBW, held by rows (banded storage)
  std::vector<double> ALOW;    // N x NHALFB multipliers, held by rows (banded storage)
  std::vector<int> IPIV;       // pivot rows
  std::vector<double> ROWSCL;  // reciprocal row maxima
};
// Sizes the work of GSOL_LUFULL (banded = false) or of GSOL_LUBAND.
void gsol_lu_allocate(GsolLuWork& w, int N, bool banded, int NBW = 0, int NHALFB = 0);

// LU by Crout's method with implicit row scaling (equal scaled candidates:
// the later row is the pivot) in full storage AFULL (N x N).
[[nodiscard]] int GSOL_LUFULL(int& ITER, int NOUTER, double SOLRELAX, const GsolCsr& m, std::span<double> AFULL,
                              std::span<double> X, std::span<const double> B, std::span<double> XOLD,
                              std::span<int> IPIV, std::span<double> ROWSCL);

// Banded LU with a pivot list (equal candidates: the earlier row stays the
// pivot) in ABAND (N x NBW, element (i, j) in band column j - i + NHALFB + 1)
// and ALOW (N x NHALFB).  A row without entries, or an entry outside the band,
// also fails (nothing is written outside the work arrays); the layout checks
// its band once with gsol_band_violation.
[[nodiscard]] int GSOL_LUBAND(int& ITER, int NOUTER, int NBW, int NHALFB, double SOLRELAX, const GsolCsr& m,
                              std::span<double> ABAND, std::span<double> ALOW, std::span<double> X,
                              std::span<const double> B, std::span<double> XOLD, std::span<int> IPIV,
                              std::span<double> ROWSCL);

// The forward and back substitution with the factors left by GSOL_LUBAND:
// X holds the right-hand side on entry and the solution on return.
void GSOL_BANDSUBST(int N, int NBW, int NHALFB, std::span<const double> ABAND, std::span<const double> ALOW,
                    std::span<const int> IPIV, std::span<double> X);

// The first row (1-based) with an entry outside the band of NHALFB
// sub-diagonals and NBW columns, or 0 when every entry lies inside.
[[nodiscard]] int gsol_band_violation(const GsolCsr& m, int NBW, int NHALFB);

// ---------------------------------------------------------------------------
// Scaling.  IFLAG 0 scales A, X and B in place and sets SCALER and SCALEC
// (IJACSCALE 1: by the square root of the diagonal, 2: by row and then column
// Euclidean norms); any other IFLAG undoes the scaling with the factors kept.
// A zero diagonal (mode 1), row or column (mode 2) gets the factor 1, as
// does a diagonal that is not finite; the row norms of mode 2 do not
// overflow for entries past the square root of the range.
void GSOL_SCALE(int IFLAG, int IJACSCALE, int N, std::span<const int> IA, std::span<const int> JA,
                std::span<double> A, std::span<double> X, std::span<double> B, std::span<double> SCALER,
                std::span<double> SCALEC);

// ---------------------------------------------------------------------------
// Preconditioners.  IPC 0 none, 1 Jacobi, 2 ILU0, 3 MILU0, 4 ILUT.

inline constexpr int kGsolNone = 0, kGsolJacobi = 1, kGsolIlu0 = 2, kGsolMilu0 = 3, kGsolIlut = 4;

// Storage of a preconditioner, owned by the caller.
//   IPC 0: PCALU (LENLU = 1).
//   IPC 1: PCALU[N], the inverse diagonal.
//   IPC 2, 3: PCALU[NNZ], the factors in the positions of A (position IA(i)
//     holds 1 / pivot); PCJU[N] the position of the first entry right of the
//     diagonal of row i (IA(i+1) when none), set by the caller, with the
//     entries of row i between the diagonal and PCJU(i) exactly those left of
//     the diagonal, by increasing column; PCJW[N] marks.
//   IPC 4: PCALU, PCJLU[LENLU]: 1 / pivot of row i at position i, row starts
//     in PCJLU(1 .. N+1) (PCJLU(1) = N + 2), then each row's L and U entries
//     and their columns; PCJU[N] where the U entries of row i start;
//     PCJW[2N], PCW[N+1] work.
struct GsolPrecond {
  int IPC = kGsolNone;
  int LENLU = 1;
  int NLEVELS = 0;       // ILUT: largest L entries kept per row (and U off-diagonals + 1)
  double DROPTOL = 0.0;  // ILUT drop tolerance
  std::vector<int> PCJLU, PCJU, PCJW;
  std::vector<double> PCW, PCALU;
};
// Sizes the storage for kind IPC; LENLU is read for IPC 0 and 4 only (for
// IPC 4 take it from GSOL_ILUTSIZE).  PCJU is sized but left to the caller.
void gsol_pc_allocate(GsolPrecond& pc, int IPC, int N, int NNZ, int LENLU = 1);

// Builds the preconditioner of kind pc.IPC from the current values of the
// matrix; IOUT is the listing unit.  When ILU0 or MILU0 finds no usable pivot
// with a diagonal shift up to 0.5, or ILUT fails, the run stops with the
// message of the failure.  An IPC outside 0 .. 4 does nothing.
void GSOL_PCU(int IOUT, const GsolCsr& m, GsolPrecond& pc);

// One ILU0 (IPC 2) or MILU0 (IPC 3) attempt with the diagonal shift DELTA:
// 1 when a pivot fails, else 0.
[[nodiscard]] int GSOL_ILU0(int IPC, const GsolCsr& m, std::span<const int> PCJU, std::span<int> PCJW,
                            std::span<double> PCALU, double DELTA);
void GSOL_JACOBI(const GsolCsr& m, std::span<double> PCALU);

// ILUT codes: 0 success; -1 a row's L or U part longer than N; -2 the L part
// does not fit into LENLU; -3 the U part does not fit; -4 NLEVELS < 0; -5 a row
// without entries or with only zeros.  Before -2 and -3 the needed position and
// LENLU are written to the screen.
[[nodiscard]] int GSOL_ILUT(const GsolCsr& m, int NLEVELS, double DROPTOL, std::span<double> PCALU,
                            std::span<int> PCJLU, std::span<int> PCJU, int LENLU, std::span<double> PCW,
                            std::span<int> PCJW);

// The storage length the ILUT factors need for the pattern (IA, JA) of order
// N and NLEVELS: the symbolic factorisation of a matrix of ones, through the
// same elimination as GSOL_ILUT.  LENLU is the first guess on entry (the
// layout passes N + 3 NNZ + 1) and the length on return, 2N + 1 + the number
// of off-diagonal entries the factors keep.
void GSOL_ILUTSIZE(int N, std::span<const int> JA, std::span<const int> IA, int NLEVELS, int& LENLU);

// Makes both lists NEWLEN long, keeping their first min(LEN, NEWLEN) entries
// and 0 in the rest; LEN = NEWLEN.
void GSOL_GROWLU(int& LEN, int NEWLEN, std::vector<int>& IVALS, std::vector<double>& DVALS);

// Reorders VALS[0 .. NV-1] and IDX alike so that the NCUT entries of largest
// magnitude come first (nothing when NCUT < 1 or NCUT > NV).
void GSOL_SPLITLARGEST(std::span<double> VALS, std::span<int> IDX, int NV, int NCUT);

// ZOUT = M^-1 VIN for the preconditioner pc (in place in ZOUT; VIN and ZOUT
// may not overlap).  Any other IPC leaves ZOUT unchanged.
void GSOL_PCAPPLY(const GsolCsr& m, const GsolPrecond& pc, std::span<const double> VIN, std::span<double> ZOUT);
// The ILUT sweeps of GSOL_PCAPPLY.
void GSOL_MSRSOLVE(int N, std::span<const double> VIN, std::span<double> ZOUT, std::span<const double> PCALU,
                   std::span<const int> PCJLU, std::span<const int> PCJU);

// ---------------------------------------------------------------------------
// Vector kernels, in NCORES chunks of consecutive rows: with c chunks the
// chunk length is (N - 1) / c + 1 and chunk j covers rows (j-1) m + 1 ..
// min(N, j m); the chunks run in order, so the result is that of one loop.

// Y = A X, each row summed in stored order (a row without entries gives 0).
void GSOL_MATVEC(int NCORES, const GsolCsr& m, std::span<const double> X, std::span<double> Y);
void GSOL_MVCHUNK(int first, int last, const GsolCsr& m, std::span<const double> X, std::span<double> Y);
// ZV = XV AFAC + YV (ZV may be XV or YV).
void GSOL_AXPY(int NCORESV, int N, std::span<const double> YV, double AFAC, std::span<const double> XV,
               std::span<double> ZV);
void GSOL_AXPYCHUNK(int first, int last, std::span<const double> YV, double AFAC, std::span<const double> XV,
                    std::span<double> ZV);
// (X, Y), summed in row order over the chunks.
[[nodiscard]] double GSOL_DOT(int NCORESV, int N, std::span<const double> X, std::span<const double> Y);
[[nodiscard]] double GSOL_L2NORM(int N, std::span<const double> VEC);
[[nodiscard]] double GSOL_SCLNORM(int N, std::span<const double> VEC, double FACTOR);
[[nodiscard]] double GSOL_CNSTNORM(int N, double FACTOR);
void GSOL_FILL(int N, double VALUE, std::span<double> VEC);
// (VEC(K), VEC(K+1)) = (CK VEC(K) - SK VEC(K+1), SK VEC(K) + CK VEC(K+1)), K 1-based.
void GSOL_GIVENS(int K, double CK, double SK, std::span<double> VEC);

// ---------------------------------------------------------------------------
// Krylov solvers.  They start from X, report kGsolSolved, kGsolLimit or
// (Bi-CGSTAB and PCG) kGsolFailed on a breakdown, add the iterations they
// start to ITER, update the forcing term ETA (when ETA > 0 on entry; ETA > 0
// also makes the target ETA times the first residual norm), and relax the
// result toward the incoming X when NOUTER > 1.  The residual target is
// sqrt(sum (TOLR SCALER(i))^2); Bi-CGSTAB and PCG also ask that the largest
// change of an unscaled solution value in the last iteration be below TOLS.
// A start that already meets the target returns kGsolSolved at once.  A
// result with a value that is not finite is reported as kGsolFailed by all
// three (X then holds it).

struct GsolIterControls {
  int NCORES = 1;         // chunks of the matrix-vector products
  int NCORESV = 1;        // chunks of the vector updates
  int NOUTER = 1;         // the result is relaxed when greater than 1
  int NINNER = 1;         // iteration limit (GMRES: restart length and cycle limit)
  double TOLS = 0.0;      // solution-change limit (Bi-CGSTAB, PCG)
  double TOLR = 0.0;      // residual tolerance per equation
  double SOLRELAX = 1.0;  // relaxation factor
};

struct GsolBicgstabWork {
  std::vector<double> R, RHAT, P, PHAT, S, SHAT, V, T;
};
void gsol_bicgstab_allocate(GsolBicgstabWork& w, int N);

struct GsolPcgWork {
  std::vector<double> R, P, Q, ZPC, DX;
};
void gsol_pcg_allocate(GsolPcgWork& w, int N);

struct GsolGmresWork {
  int NINNER = 0;
  std::vector<double> R, Z, Z0, W;
  std::vector<double> CS, SN;  // NINNER
  std::vector<double> G, Y;    // NINNER + 1
  std::vector<double> H;       // (NINNER + 1) x NINNER by columns
  std::vector<double> VBASIS;  // N x (NINNER + 1) by columns
};
void gsol_gmres_allocate(GsolGmresWork& w, int N, int NINNER);

[[nodiscard]] int GSOL_BICGSTAB(const GsolIterControls& c, int& ITER, double& ETA, const GsolCsr& m,
                                const GsolPrecond& pc, std::span<double> X, std::span<const double> B,
                                std::span<double> XOLD, std::span<const double> SCALER,
                                std::span<const double> SCALEC, GsolBicgstabWork& w);
[[nodiscard]] int GSOL_PCG(const GsolIterControls& c, int& ITER, double& ETA, const GsolCsr& m,
                           const GsolPrecond& pc, std::span<double> X, std::span<const double> B,
                           std::span<double> XOLD, std::span<const double> SCALER, std::span<const double> SCALEC,
                           GsolPcgWork& w);
// Restarted, left-preconditioned GMRES (restart c.NINNER, at most c.NINNER
// cycles); kGsolSolved or kGsolLimit (kGsolFailed only for a result that is
// not finite).  c.TOLS is not read; w must be sized for
// c.NINNER.
[[nodiscard]] int GSOL_GMRES(const GsolIterControls& c, int& ITER, double& ETA, const GsolCsr& m,
                             const GsolPrecond& pc, std::span<double> X, std::span<const double> B,
                             std::span<double> XOLD, std::span<const double> SCALER, GsolGmresWork& w);

}  // namespace pel
