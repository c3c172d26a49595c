// Preconditioners and scaling of the reach-group system (see gsol.h):
// Jacobi, ILU0 and MILU0 with diagonal shifts, the dual-threshold ILUT and
// its storage estimate (one elimination serves both), the apply step, and
// the row and column scaling.
#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "swr/gsol/gsol.h"
#include "util/fformat.h"
#include "util/fformat_write.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {

namespace {

inline int row_first(const GsolCsr& m, int i) { return m.IA[i - 1]; }      // 1-based position
inline int row_end(const GsolCsr& m, int i) { return m.IA[i]; }            // one past the last

}  // namespace

// ---------------------------------------------------------------------------
// Scaling

namespace {

// The Euclidean norm of A[first .. last-1] with its entries divided by the
// largest magnitude among them (0 for zeros only; not finite when an entry
// is not).
double row_norm_rescaled(std::span<const double> A, int first, int last) {
  double big = 0.0;
  for (int k = first; k < last; ++k) {
    if (!std::isfinite(A[k])) return std::abs(A[k]) + A[k];  // inf or NaN
    big = std::max(big, std::abs(A[k]));
  }
  if (big == 0.0) return 0.0;
  double ss = 0.0;
  for (int k = first; k < last; ++k) {
    const double v = A[k] / big;
    ss += v * v;
  }
  return big * std::sqrt(ss);
}

// A scale factor the undoing can divide by: 1 in place of 0 (an infinite
// norm or diagonal), an infinity (a zero or a subnormal one) or NaN.
double usable_factor(double f) { return f > 0.0 && std::isfinite(f) ? f : 1.0; }

}  // namespace

void GSOL_SCALE(int IFLAG, int IJACSCALE, int N, std::span<const int> IA, std::span<const int> JA,
                std::span<double> A, std::span<double> X, std::span<double> B, std::span<double> SCALER,
                std::span<double> SCALEC) {
  if (N <= 0) return;
  if (IFLAG != 0) {
    for (int i = 1; i <= N; ++i) {
      const double r = 1.0 / SCALER[i - 1];
      for (int k = IA[i - 1] - 1; k < IA[i] - 1; ++k) A[k] = A[k] * r / SCALEC[JA[k] - 1];
      B[i - 1] = B[i - 1] / SCALER[i - 1];
      X[i - 1] = X[i - 1] * SCALEC[i - 1];
    }
    return;
  }
  if (IJACSCALE == 1) {
    for (int i = 1; i <= N; ++i) {
      // A zero diagonal (or a row without entries) keeps the factor 1, as a
      // zero row does under norm scaling: 1 / 0 would make every factor of
      // the system infinite.
      double f = 1.0;
      if (IA[i - 1] < IA[i]) {
        const double d = std::abs(A[IA[i - 1] - 1]);
        if (d != 0.0) f = usable_factor(1.0 / std::sqrt(d));
      }
      SCALER[i - 1] = f;
      SCALEC[i - 1] = f;
    }
    for (int i = 1; i <= N; ++i)
      for (int k = IA[i - 1] - 1; k < IA[i] - 1; ++k) A[k] = (A[k] * SCALER[i - 1]) * SCALEC[JA[k] - 1];
  } else if (IJACSCALE == 2) {
    for (int i = 1; i <= N; ++i) {
      double ss = 0.0;
      for (int k = IA[i - 1] - 1; k < IA[i] - 1; ++k) ss += A[k] * A[k];
      double nu = std::sqrt(ss);
      // Squares past the range (entries above about 1e154) or below it: the
      // norm again from the entries divided by the largest of them.
      if (!std::isfinite(nu) || nu == 0.0) nu = row_norm_rescaled(A, IA[i - 1] - 1, IA[i] - 1);
      SCALER[i - 1] = usable_factor(1.0 / nu);
      for (int k = IA[i - 1] - 1; k < IA[i] - 1; ++k) A[k] *= SCALER[i - 1];
    }
    std::fill_n(SCALEC.begin(), N, 0.0);
    for (int i = 1; i <= N; ++i)
      for (int k = IA[i - 1] - 1; k < IA[i] - 1; ++k) SCALEC[JA[k] - 1] += A[k] * A[k];
    for (int j = 0; j < N; ++j)
      SCALEC[j] = usable_factor(1.0 / std::sqrt(SCALEC[j]));
    for (int i = 1; i <= N; ++i)
      for (int k = IA[i - 1] - 1; k < IA[i] - 1; ++k) A[k] *= SCALEC[JA[k] - 1];
  } else {
    return;
  }
  for (int i = 0; i < N; ++i) {
    X[i] = X[i] / SCALEC[i];
    B[i] = B[i] * SCALER[i];
  }
}

// ---------------------------------------------------------------------------
// Jacobi, ILU0, MILU0

void GSOL_JACOBI(const GsolCsr& m, std::span<double> PCALU) {
  for (int i = 1; i <= m.N; ++i) {
    double v = 0.0;
    if (row_first(m, i) < row_end(m, i)) {
      const double d = m.A[row_first(m, i) - 1];
      if (std::abs(d) > 0.0) v = 1.0 / d;
    }
    PCALU[i - 1] = v;
  }
}

int GSOL_ILU0(int IPC, const GsolCsr& m, std::span<const int> PCJU, std::span<int> PCJW, std::span<double> PCALU,
              double DELTA) {
  const int n = m.N;
  const int nnz = m.nnz();
  const double omega = IPC == kGsolMilu0 ? 1.0 : 0.0;
  std::copy_n(m.A.begin(), nnz, PCALU.begin());
  std::fill_n(PCJW.begin(), n, 0);
  for (int i = 1; i <= n; ++i) {
    const int ia = row_first(m, i), iend = row_end(m, i);
    if (ia >= iend) return 1;  // no diagonal: no pivot
    assert(PCJU[i - 1] > ia && PCJU[i - 1] <= iend);
    for (int k = ia; k < iend; ++k) PCJW[m.JA[k - 1] - 1] = k;
    double f = 0.0;  // fill dropped from the row
    for (int j = ia + 1; j < PCJU[i - 1]; ++j) {
      const int r = m.JA[j - 1];
      const double mult = PCALU[j - 1] * PCALU[row_first(m, r) - 1];
      PCALU[j - 1] = mult;
      for (int l = PCJU[r - 1]; l < row_end(m, r); ++l) {
        const int mpos = PCJW[m.JA[l - 1] - 1];
        if (mpos != 0)
          PCALU[mpos - 1] -= PCALU[l - 1] * mult;
        else
          f += PCALU[l - 1] * mult;
      }
    }
    const double c = PCALU[ia - 1];
    const double d = (1.0 + DELTA) * c - omega * f;
    // The pivot must keep the sign of the eliminated diagonal (0 counts as
    // positive); a pivot that is not a number fails too.
    const bool fails = d == 0.0 || std::isnan(c) || std::isnan(d) || ((c >= 0.0) != (d >= 0.0));
    for (int k = ia; k < iend; ++k) PCJW[m.JA[k - 1] - 1] = 0;
    if (fails) return 1;
    PCALU[ia - 1] = 1.0 / d;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// ILUT

void GSOL_SPLITLARGEST(std::span<double> VALS, std::span<int> IDX, int NV, int NCUT) {
  if (NCUT < 1 || NCUT > NV) return;
  int first = 1, last = NV;
  for (;;) {
    int mid = first;
    const double key = std::abs(VALS[mid - 1]);
    for (int j = first + 1; j <= last; ++j) {
      if (std::abs(VALS[j - 1]) > key) {
        ++mid;
        std::swap(VALS[mid - 1], VALS[j - 1]);
        std::swap(IDX[mid - 1], IDX[j - 1]);
      }
    }
    std::swap(VALS[mid - 1], VALS[first - 1]);
    std::swap(IDX[mid - 1], IDX[first - 1]);
    if (mid == NCUT) return;
    if (mid > NCUT)
      last = mid - 1;
    else
      first = mid + 1;
  }
}

void GSOL_GROWLU(int& LEN, int NEWLEN, std::vector<int>& IVALS, std::vector<double>& DVALS) {
  const std::size_t len = static_cast<std::size_t>(std::max(NEWLEN, 0));
  IVALS.resize(len, 0);
  DVALS.resize(len, 0.0);
  LEN = static_cast<int>(len);
}

namespace {

// The factor lists of GSOL_ILUT: fixed storage of LENLU positions, where a
// position past the end is an error.
struct FixedLists {
  std::span<double> alu;
  std::span<int> jlu;
  int lenlu;
  bool room(long last) { return last <= lenlu; }
};

// The factor lists of the storage estimate: grown, to exactly the length
// needed, whenever an entry is about to be stored past their end.
struct GrowingLists {
  std::vector<double> alu;
  std::vector<int> jlu;
  bool room(long last) {
    if (last > static_cast<long>(jlu.size())) {
      int len = static_cast<int>(jlu.size());
      GSOL_GROWLU(len, static_cast<int>(last), jlu, alu);
    }
    return true;
  }
};

// The dual-threshold elimination shared by GSOL_ILUT (Symbolic false) and
// the storage estimate (Symbolic true: values all 1, only exact zeros
// dropped, no U entry dropped by value, no error).  Positions in the lists
// are 1-based; w holds N + 1 values, jw 2N integers.
template <bool Symbolic, class Lists>
int ilut_eliminate(const GsolCsr& m, int p, double tau, Lists& lists, std::span<int> ju, std::span<double> w,
                   std::span<int> jw, long& needed) {
  const int n = m.N;
  if (p < 0) return -4;
  auto alu = [&](long pos) -> double& { return lists.alu[static_cast<std::size_t>(pos - 1)]; };
  auto jlu = [&](long pos) -> int& { return lists.jlu[static_cast<std::size_t>(pos - 1)]; };
  if (!lists.room(n + 1)) {
    needed = n + 1;
    return -2;
  }
  long ju0 = n + 2;  // next free position
  jlu(1) = static_cast<int>(ju0);
  std::fill(jw.begin() + n, jw.begin() + 2 * n, 0);
  auto pos_of = [&](int col) -> int& { return jw[static_cast<std::size_t>(n + col - 1)]; };
  for (int ii = 1; ii <= n; ++ii) {
    const int j1 = row_first(m, ii), j2 = row_end(m, ii) - 1;
    if (j2 < j1) {
      if constexpr (!Symbolic) return -5;
      // The estimate gives a row without entries a pivot and nothing else.
      ju[ii - 1] = static_cast<int>(ju0);
      alu(ii) = 1.0;
      jlu(ii + 1) = static_cast<int>(ju0);
      continue;
    }
    double tnorm = 1.0;
    if (!Symbolic) {
      double sum = 0.0;
      for (int k = j1; k <= j2; ++k) sum += std::abs(m.A[k - 1]);
      tnorm = sum / (j2 - j1 + 1);
      if (tnorm == 0.0) return -5;
    }
    // Unpack: left entries at 1, 2, ..., the diagonal at ii, right entries
    // at ii + 1, ...; a column given twice keeps its later value.
    int lenu = 1, lenl = 0;
    jw[ii - 1] = ii;
    w[ii - 1] = 0.0;
    pos_of(ii) = ii;
    for (int j = j1; j <= j2; ++j) {
      const int k = m.JA[j - 1];
      assert(k >= 1 && k <= n);
      const double t = Symbolic ? 1.0 : m.A[j - 1];
      if (pos_of(k) != 0) {
        w[pos_of(k) - 1] = t;
      } else if (k < ii) {
        ++lenl;
        jw[lenl - 1] = k;
        w[lenl - 1] = t;
        pos_of(k) = lenl;
      } else {
        ++lenu;
        const int jpos = ii + lenu - 1;
        jw[jpos - 1] = k;
        w[jpos - 1] = t;
        pos_of(k) = jpos;
      }
    }
    // Eliminate the left entries in increasing column order.
    int len = 0;
    for (int jj = 1; jj <= lenl; ++jj) {
      int jrow = jw[jj - 1], kmin = jj;
      for (int j = jj + 1; j <= lenl; ++j)
        if (jw[j - 1] < jrow) {
          jrow = jw[j - 1];
          kmin = j;
        }
      if (kmin != jj) {
        std::swap(jw[jj - 1], jw[kmin - 1]);
        pos_of(jw[kmin - 1]) = kmin;
        std::swap(w[jj - 1], w[kmin - 1]);
      }
      pos_of(jrow) = 0;
      const double fact = w[jj - 1] * alu(jrow);
      if (Symbolic ? fact == 0.0 : std::abs(fact) <= tau) continue;
      for (long k = ju[jrow - 1]; k < jlu(jrow + 1); ++k) {
        const double s = fact * alu(k);
        const int j = jlu(k);
        const int jpos = pos_of(j);
        if (j >= ii) {
          if (jpos == 0) {
            ++lenu;
            const int i = ii + lenu - 1;
            if (i > n) return -1;
            jw[i - 1] = j;
            pos_of(j) = i;
            w[i - 1] = -s;
          } else {
            w[jpos - 1] -= s;
          }
        } else {
          if (jpos == 0) {
            ++lenl;
            if (lenl >= ii) return -1;
            jw[lenl - 1] = j;
            pos_of(j) = lenl;
            w[lenl - 1] = -s;
          } else {
            w[jpos - 1] -= s;
          }
        }
      }
      // The kept multiplier; jj >= len + 1, so nothing unprocessed is lost.
      ++len;
      w[len - 1] = fact;
      jw[len - 1] = jrow;
    }
    for (int k = 1; k <= lenu; ++k) pos_of(jw[ii + k - 2]) = 0;

    // L part: the min(len, p) multipliers of largest magnitude.
    const int nl = std::min(len, p);
    GSOL_SPLITLARGEST(w, jw, len, nl);
    if (nl > 0 && !lists.room(ju0 + nl - 1)) {
      needed = ju0 + nl - 1;
      return -2;
    }
    for (int k = 1; k <= nl; ++k) {
      alu(ju0) = w[k - 1];
      jlu(ju0) = jw[k - 1];
      ++ju0;
    }
    ju[ii - 1] = static_cast<int>(ju0);

    // U part: the survivors of the drop test, then the len - 1 of largest
    // magnitude besides the diagonal.
    int nu = 0;
    for (int k = 1; k <= lenu - 1; ++k) {
      const double v = w[ii + k - 1];
      if (Symbolic || std::abs(v) > tau * tnorm) {
        ++nu;
        w[ii + nu - 1] = v;
        jw[ii + nu - 1] = jw[ii + k - 1];
      }
    }
    const int lenu_kept = nu + 1;
    const int lu = std::min(lenu_kept, p);
    if constexpr (Symbolic) {
      if (lu > 1) lists.room(ju0 + lu - 2);
    } else if (lu + ju0 > lists.lenlu) {
      needed = lu + ju0;
      return -3;
    }
    GSOL_SPLITLARGEST(w.subspan(ii), jw.subspan(ii), lenu_kept - 1, lu);
    for (int k = ii + 1; k <= ii + lu - 1; ++k) {
      jlu(ju0) = jw[k - 1];
      alu(ju0) = w[k - 1];
      ++ju0;
    }
    if (w[ii - 1] == 0.0) w[ii - 1] = (static_cast<double>(1.0e-4f) + (Symbolic ? 0.0 : tau)) * tnorm;
    alu(ii) = 1.0 / w[ii - 1];
    jlu(ii + 1) = static_cast<int>(ju0);
  }
  return 0;
}

}  // namespace

int GSOL_ILUT(const GsolCsr& m, int NLEVELS, double DROPTOL, std::span<double> PCALU, std::span<int> PCJLU,
              std::span<int> PCJU, int LENLU, std::span<double> PCW, std::span<int> PCJW) {
  // Never more positions than the lists hold, whatever LENLU says.
  const int len = static_cast<int>(std::min<std::size_t>({static_cast<std::size_t>(std::max(LENLU, 0)),
                                                          PCALU.size(), PCJLU.size()}));
  FixedLists lists{PCALU, PCJLU, len};
  long needed = 0;
  const int code = ilut_eliminate<false>(m, NLEVELS, DROPTOL, lists, PCJU, PCW, PCJW, needed);
  if (code == -2 || code == -3)
    fwrite_unit(units().console(),
                fstr("/,/,1X,I10,1X,I10", static_cast<int>(std::min<long>(needed, INT_MAX)), LENLU));
  return code;
}

void GSOL_ILUTSIZE(int N, std::span<const int> JA, std::span<const int> IA, int NLEVELS, int& LENLU) {
  if (N <= 0 || NLEVELS < 0) return;
  GrowingLists lists;
  const std::size_t first = static_cast<std::size_t>(std::max(LENLU, 0));
  lists.alu.assign(first, 0.0);
  lists.jlu.assign(first, 0);
  std::vector<int> ju(N, 0), jw(2 * static_cast<std::size_t>(N), 0);
  std::vector<double> w(static_cast<std::size_t>(N) + 1, 0.0);
  const GsolCsr pattern{N, IA, JA, {}};
  long needed = 0;
  const int code = ilut_eliminate<true>(pattern, NLEVELS, 0.0, lists, ju, w, jw, needed);
  assert(code == 0);
  (void)code;
  // Row starts plus one column per stored off-diagonal entry, and the N
  // pivots: 2N + 1 + the off-diagonal entries.
  const long stored = static_cast<long>(lists.jlu[N]) - (N + 2);
  LENLU = static_cast<int>(std::min<long>(2L * N + 1 + stored, INT_MAX));
}

void GSOL_MSRSOLVE(int N, std::span<const double> VIN, std::span<double> ZOUT, std::span<const double> PCALU,
                   std::span<const int> PCJLU, std::span<const int> PCJU) {
  for (int i = 1; i <= N; ++i) {
    double t = VIN[i - 1];
    for (int k = PCJLU[i - 1]; k < PCJU[i - 1]; ++k) t -= PCALU[k - 1] * ZOUT[PCJLU[k - 1] - 1];
    ZOUT[i - 1] = t;
  }
  for (int i = N; i >= 1; --i) {
    double t = ZOUT[i - 1];
    for (int k = PCJU[i - 1]; k < PCJLU[i]; ++k) t -= PCALU[k - 1] * ZOUT[PCJLU[k - 1] - 1];
    ZOUT[i - 1] = t * PCALU[i - 1];
  }
}

void GSOL_PCAPPLY(const GsolCsr& m, const GsolPrecond& pc, std::span<const double> VIN, std::span<double> ZOUT) {
  const int n = m.N;
  switch (pc.IPC) {
    case kGsolNone:
      std::copy_n(VIN.begin(), n, ZOUT.begin());
      break;
    case kGsolJacobi:
      for (int i = 0; i < n; ++i) ZOUT[i] = VIN[i] * pc.PCALU[i];
      break;
    case kGsolIlu0:
    case kGsolMilu0: {
      const double* a = pc.PCALU.data();
      const int* ja = m.JA.data();
      const int* ju = pc.PCJU.data();
      for (int i = 1; i <= n; ++i) {
        double t = VIN[i - 1];
        for (int k = m.IA[i - 1] + 1; k < ju[i - 1]; ++k) t -= a[k - 1] * ZOUT[ja[k - 1] - 1];
        ZOUT[i - 1] = t;
      }
      for (int i = n; i >= 1; --i) {
        double t = ZOUT[i - 1];
        for (int k = ju[i - 1]; k < m.IA[i]; ++k) t -= a[k - 1] * ZOUT[ja[k - 1] - 1];
        ZOUT[i - 1] = t * a[m.IA[i - 1] - 1];
      }
      break;
    }
    case kGsolIlut:
      GSOL_MSRSOLVE(n, VIN, ZOUT, pc.PCALU, pc.PCJLU, pc.PCJU);
      break;
    default:
      break;
  }
}

void gsol_pc_allocate(GsolPrecond& pc, int IPC, int N, int NNZ, int LENLU) {
  const std::size_t n = static_cast<std::size_t>(std::max(N, 0));
  const std::size_t nnz = static_cast<std::size_t>(std::max(NNZ, 0));
  pc.IPC = IPC;
  pc.PCJLU.clear();
  pc.PCJU.clear();
  pc.PCJW.clear();
  pc.PCW.clear();
  switch (IPC) {
    case kGsolJacobi:
      pc.LENLU = static_cast<int>(n);
      break;
    case kGsolIlu0:
    case kGsolMilu0:
      pc.LENLU = static_cast<int>(nnz);
      pc.PCJU.assign(n, 0);
      pc.PCJW.assign(n, 0);
      break;
    case kGsolIlut:
      pc.LENLU = std::max(LENLU, 1);
      pc.PCJLU.assign(static_cast<std::size_t>(pc.LENLU), 0);
      pc.PCJU.assign(n, 0);
      pc.PCJW.assign(2 * n, 0);
      pc.PCW.assign(n + 1, 0.0);
      break;
    default:
      pc.LENLU = std::max(LENLU, 1);
      break;
  }
  pc.PCALU.assign(static_cast<std::size_t>(std::max(pc.LENLU, 1)), 0.0);
}

namespace {

// Shifts of the ILU0 / MILU0 diagonal: 1.5 times the previous one plus
// 0.001 (a single-precision constant), up to 0.5.
constexpr double kShiftStep = static_cast<double>(0.001f);
constexpr double kShiftLimit = 0.5;

}  // namespace

void GSOL_PCU(int IOUT, const GsolCsr& m, GsolPrecond& pc) {
  switch (pc.IPC) {
    case kGsolNone: {
      const std::size_t len = std::min({static_cast<std::size_t>(std::max(pc.LENLU, 0)),
                                        static_cast<std::size_t>(m.nnz()), pc.PCALU.size()});
      std::copy_n(m.A.begin(), len, pc.PCALU.begin());
      break;
    }
    case kGsolJacobi:
      GSOL_JACOBI(m, pc.PCALU);
      break;
    case kGsolIlu0:
    case kGsolMilu0: {
      double delta = 0.0;
      while (GSOL_ILU0(pc.IPC, m, pc.PCJU, pc.PCJW, pc.PCALU, delta) != 0) {
        delta = 1.5 * delta + kShiftStep;
        if (delta > kShiftLimit) {
          const std::string text =
              "\n MATRIX IS SEVERELY NON-DIAGONALLY DOMINANT.  CHECK INPUT FILES.\n -- STOP EXECUTION (GSOL_PCU)\n";
          keep_error_text(text);
          units().output(IOUT).write(text);
          USTOPMSG("MATRIX IS SEVERELY NON-DIAGONALLY DOMINANT", kExitInputError);
        }
      }
      break;
    }
    case kGsolIlut: {
      const int code = GSOL_ILUT(m, pc.NLEVELS, pc.DROPTOL, pc.PCALU, pc.PCJLU, pc.PCJU, pc.LENLU, pc.PCW, pc.PCJW);
      if (code != 0) {
        const std::string line = fstr_field("\"ILUT ERROR: \",1X,I10", code);
        keep_error_text(line + "\n");
        units().output(IOUT).write_line(line);
        USTOPMSG(line, kExitInputError);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace pel
