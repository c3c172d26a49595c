// Threshold and level-of-fill incomplete LU factorisations, and the
// forward and backward substitution that applies them.
#include "solvers/ilu.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

namespace pel {

namespace {

constexpr int kAbsent = -1;

// A factor value as stored: rounded to the storage precision, a finite
// value beyond its range held at its largest (a factor of single precision
// never holds an infinity the double factorisation did not make).
template <class Value>
Value stored(double v) {
  if constexpr (std::is_same_v<Value, double>) {
    return v;
  } else {
    constexpr double big = static_cast<double>(std::numeric_limits<Value>::max());
    return static_cast<Value>(std::isfinite(v) ? std::clamp(v, -big, big) : v);
  }
}

// Row ii of A into the working row: its L part at positions 0 .. lenl-1,
// its diagonal at ub and its U part after it (lenu counts the diagonal);
// pos gives the position of each column taken.  With `lev`, every entry
// taken has level 0.
void scatter_row(const CsrView& a, int ii, int ub, double* w, int* jw, int* pos, int* lev, int& lenl, int& lenu) {
  lenl = 0;
  lenu = 1;
  jw[ub] = ii;
  w[ub] = 0;
  pos[ii] = ub;
  if (lev) lev[ub] = 0;
  for (int p = a.ROWPTR[ii]; p < a.ROWPTR[ii + 1]; ++p) {
    const int k = a.COLIDX[p];
    const double t = a.MATVAL[p];
    if (k == ii) {
      w[ub] = t;
      continue;
    }
    const int q = k < ii ? lenl++ : ub + lenu++;
    jw[q] = k;
    w[q] = t;
    if (lev) lev[q] = 0;
    pos[k] = q;
  }
}

// Moves the smallest column of jw[jj..lenl) to position jj (the first found
// on ties), keeping the values, the position index pos[col] and, when
// `lev` is given, the levels in step.
void take_smallest(int jj, int lenl, double* w, int* jw, int* pos, int* lev) {
  int jrow = jw[jj], k = jj;
  for (int j = jj + 1; j < lenl; ++j)
    if (jw[j] < jrow) {
      jrow = jw[j];
      k = j;
    }
  if (k == jj) return;
  std::swap(jw[jj], jw[k]);
  pos[jrow] = jj;
  pos[jw[k]] = k;
  std::swap(w[jj], w[k]);
  if (lev) std::swap(lev[jj], lev[k]);
}

// Makes positions below `need` of the factor storage (and of the iluk level
// array when `levs` is given) available: false when they are not and the
// storage may not grow.  Growth is by half the size at least, so a run
// grows a few times at most, and only in its first factorisation.
template <class Value, class Level>
bool make_room(IluFactorsOf<Value>& f, LazyVector<Level>* levs, std::size_t need) {
  if (need <= f.ILUIDX.size()) return true;
  if (!f.grow) return false;
  const std::size_t size = std::max(need, f.ILUIDX.size() + f.ILUIDX.size() / 2);
  f.ILUVAL.resize(size);
  f.ILUIDX.resize(size);
  if (levs) levs->resize(size);
  return true;
}

// Orders the stored entries [from, to) of a row by column, ascending or
// descending, their values (and iluk levels) along.  The substitutions
// take a row's entries in stored order, and the entry that waits for the
// row just solved (the nearest column) comes last: the products of the
// others are formed while it is being solved.
template <class Value, class Level>
void order_row(Value* alu, int* jlu, Level* levs, int from, int to, bool ascending) {
  for (int p = from + 1; p < to; ++p) {
    const int col = jlu[p];
    const Value v = alu[p];
    Level l{};
    if (levs) l = levs[p];
    int q = p;
    for (; q > from && (ascending ? jlu[q - 1] > col : jlu[q - 1] < col); --q) {
      jlu[q] = jlu[q - 1];
      alu[q] = alu[q - 1];
      if (levs) levs[q] = levs[q - 1];
    }
    jlu[q] = col;
    alu[q] = v;
    if (levs) levs[q] = l;
  }
}

}  // namespace

void split_largest(double* a, int* ind, int len, int ncut) {
  if (ncut < 1 || ncut > len) return;
  int first = 0, last = len - 1;
  const int cut = ncut - 1;
  for (;;) {
    int mid = first;
    const double key = std::abs(a[mid]);
    for (int j = first + 1; j <= last; ++j)
      if (std::abs(a[j]) > key) {
        ++mid;
        std::swap(a[mid], a[j]);
        std::swap(ind[mid], ind[j]);
      }
    std::swap(a[mid], a[first]);
    std::swap(ind[mid], ind[first]);
    if (mid == cut) return;
    if (mid > cut) last = mid - 1;
    else first = mid + 1;
  }
}

template <class Value>
int ilut(const CsrView& a, int lfil, double droptol, IluFactorsOf<Value>& f, IluWork& work) {
  const int n = a.n;
  if (lfil < 0) return -4;
  assert(work.w.size() >= 2 * static_cast<std::size_t>(n) && work.jw.size() >= 2 * static_cast<std::size_t>(n) &&
         work.pos.size() >= static_cast<std::size_t>(n));
  double* w = work.w.data();
  int* jw = work.jw.data();
  int* pos = work.pos.data();
  const int ub = n;  // working position of the diagonal, the U part after it
  if (!make_room<Value, int>(f, nullptr, static_cast<std::size_t>(n) + 1)) return -2;
  Value* alu = f.ILUVAL.data();
  int* jlu = f.ILUIDX.data();
  int* ju = f.ILUDIAGPTR.data();
  std::size_t iwk = f.ILUIDX.size();
  // Room for positions below `need`, the pointers renewed when it grew.
  auto room = [&](std::size_t need) {
    if (need <= iwk) return true;
    if (!make_room<Value, int>(f, nullptr, need)) return false;
    alu = f.ILUVAL.data();
    jlu = f.ILUIDX.data();
    iwk = f.ILUIDX.size();
    return true;
  };
  int ju0 = n + 1;
  jlu[0] = ju0;
  std::fill(pos, pos + n, kAbsent);
  for (int ii = 0; ii < n; ++ii) {
    const int j1 = a.ROWPTR[ii], j2 = a.ROWPTR[ii + 1];
    if (j2 <= j1) return -5;
    double tnorm = 0;
    for (int k = j1; k < j2; ++k) tnorm += std::abs(a.MATVAL[k]);
    if (tnorm == 0) return -5;
    tnorm /= static_cast<double>(static_cast<float>(j2 - j1));
    int lenl = 0, lenu = 0;
    scatter_row(a, ii, ub, w, jw, pos, nullptr, lenl, lenu);
    int len = 0;
    for (int jj = 0; jj < lenl; ++jj) {
      take_smallest(jj, lenl, w, jw, pos, nullptr);
      const int jrow = jw[jj];
      pos[jrow] = kAbsent;
      const double fact = w[jj] * alu[jrow];
      if (std::abs(fact) <= droptol) continue;
      for (int k = ju[jrow]; k < jlu[jrow + 1]; ++k) {
        const double s = fact * alu[k];
        const int j = jlu[k];
        const int p = pos[j];
        if (j >= ii) {
          if (p == kAbsent) {
            if (++lenu > n) return -1;
            const int q = ub + lenu - 1;
            jw[q] = j;
            pos[j] = q;
            w[q] = -s;
          } else {
            w[p] -= s;
          }
        } else {
          if (p == kAbsent) {
            if (++lenl > n) return -1;
            jw[lenl - 1] = j;
            pos[j] = lenl - 1;
            w[lenl - 1] = -s;
          } else {
            w[p] -= s;
          }
        }
      }
      w[len] = fact;
      jw[len] = jrow;
      ++len;
    }
    for (int k = 0; k < lenu; ++k) pos[jw[ub + k]] = kAbsent;
    // L part: the lfil multipliers of largest magnitude.
    lenl = len;
    len = std::min(lenl, lfil);
    split_largest(w, jw, lenl, len);
    for (int k = 0; k < len; ++k) {
      if (!room(static_cast<std::size_t>(ju0) + 1)) return -2;
      alu[ju0] = stored<Value>(w[k]);
      jlu[ju0] = jw[k];
      ++ju0;
    }
    order_row<Value, int>(alu, jlu, nullptr, jlu[ii], ju0, true);
    ju[ii] = ju0;
    // U part: entries above the scaled tolerance, the lfil - 1 largest.
    len = 0;
    for (int k = 1; k < lenu; ++k)
      if (std::abs(w[ub + k]) > droptol * tnorm) {
        ++len;
        w[ub + len] = w[ub + k];
        jw[ub + len] = jw[ub + k];
      }
    lenu = len + 1;
    len = std::min(lenu, lfil);
    split_largest(w + ub + 1, jw + ub + 1, lenu - 1, len);
    if (!room(static_cast<std::size_t>(ju0) + len + 1)) return -3;
    for (int k = ub + 1; k <= ub + len - 1; ++k) {
      jlu[ju0] = jw[k];
      alu[ju0] = stored<Value>(w[k]);
      ++ju0;
    }
    if (w[ub] == 0) w[ub] = (0.0001 + droptol) * tnorm;
    alu[ii] = stored<Value>(1.0 / w[ub]);
    order_row<Value, int>(alu, jlu, nullptr, ju[ii], ju0, false);
    jlu[ii + 1] = ju0;
  }
  return kIluOk;
}

namespace {

// ILU(k) with the levels of the stored U entries (at most lfil each) kept
// in `store`.
template <class Value, class Level>
int iluk_with(const CsrView& a, int lfil, IluFactorsOf<Value>& f, IluWork& work, LazyVector<Level>& store) {
  const int n = a.n;
  assert(work.w.size() >= 2 * static_cast<std::size_t>(n) && work.jw.size() >= 2 * static_cast<std::size_t>(n) &&
         work.pos.size() >= static_cast<std::size_t>(n) && work.lev.size() >= 2 * static_cast<std::size_t>(n));
  if (store.size() < f.ILUIDX.size()) store.resize(f.ILUIDX.size());
  double* w = work.w.data();
  int* jw = work.jw.data();
  int* pos = work.pos.data();
  int* lev = work.lev.data();
  const int ub = n;  // working position of the diagonal, the U part after it
  if (!make_room(f, &store, static_cast<std::size_t>(n) + 1)) return -2;
  Level* levs = store.data();
  Value* alu = f.ILUVAL.data();
  int* jlu = f.ILUIDX.data();
  int* ju = f.ILUDIAGPTR.data();
  std::size_t iwk = f.ILUIDX.size();
  // Room for positions below `need`, the pointers renewed when it grew.
  auto room = [&](std::size_t need) {
    if (need <= iwk) return true;
    if (!make_room(f, &store, need)) return false;
    levs = store.data();
    alu = f.ILUVAL.data();
    jlu = f.ILUIDX.data();
    iwk = f.ILUIDX.size();
    return true;
  };
  int ju0 = n + 1;
  jlu[0] = ju0;
  std::fill(f.ILUDIAGPTR.begin(), f.ILUDIAGPTR.end(), 0);
  std::fill(pos, pos + n, kAbsent);
  for (int ii = 0; ii < n; ++ii) {
    int lenl = 0, lenu = 0;
    scatter_row(a, ii, ub, w, jw, pos, lev, lenl, lenu);
    for (int jj = 0; jj < lenl; ++jj) {
      take_smallest(jj, lenl, w, jw, pos, lev);
      const int jrow = jw[jj];
      pos[jrow] = kAbsent;
      const int jlev = lev[jj];
      if (jlev > lfil) continue;
      const double fact = w[jj] * alu[jrow];
      for (int k = ju[jrow]; k < jlu[jrow + 1]; ++k) {
        const double s = fact * alu[k];
        const int j = jlu[k];
        const int p = pos[j];
        const int nl = jlev + levs[k] + 1;
        if (j >= ii) {
          if (p == kAbsent) {
            if (++lenu > n) return -1;
            const int q = ub + lenu - 1;
            jw[q] = j;
            pos[j] = q;
            w[q] = -s;
            lev[q] = nl;
          } else {
            w[p] -= s;
            lev[p] = std::min(lev[p], nl);
          }
        } else {
          if (p == kAbsent) {
            if (++lenl > n) return -1;
            jw[lenl - 1] = j;
            pos[j] = lenl - 1;
            w[lenl - 1] = -s;
            lev[lenl - 1] = nl;
          } else {
            w[p] -= s;
            lev[p] = std::min(lev[p], nl);
          }
        }
      }
      w[jj] = fact;
      jw[jj] = jrow;
    }
    for (int k = 0; k < lenu; ++k) pos[jw[ub + k]] = kAbsent;
    for (int k = 0; k < lenl; ++k) {
      if (!room(static_cast<std::size_t>(ju0) + 1)) return -2;
      if (lev[k] <= lfil) {
        alu[ju0] = stored<Value>(w[k]);
        jlu[ju0] = jw[k];
        ++ju0;
      }
    }
    // L comes out of the elimination in ascending columns already
    ju[ii] = ju0;
    for (int k = ub + 1; k < ub + lenu; ++k) {
      if (lev[k] > lfil) continue;
      if (!room(static_cast<std::size_t>(ju0) + 1)) return -3;
      jlu[ju0] = jw[k];
      alu[ju0] = stored<Value>(w[k]);
      levs[ju0] = static_cast<Level>(lev[k]);
      ++ju0;
    }
    if (w[ub] == 0) return -5;
    alu[ii] = stored<Value>(1.0 / w[ub]);
    order_row<Value, Level>(alu, jlu, levs, ju[ii], ju0, false);
    jlu[ii + 1] = ju0;
  }
  return kIluOk;
}

}  // namespace

template <class Value>
int iluk(const CsrView& a, int lfil, IluFactorsOf<Value>& f, IluWork& work) {
  if (lfil < 0) return -4;
  if (lfil <= kNarrowLevelMax) return iluk_with(a, lfil, f, work, work.levs);
  return iluk_with(a, lfil, f, work, work.wide_levs);
}

template <class Value>
void ilu_solve(int n, const IluFactorsOf<Value>& f, std::span<const double> y, std::span<double> z) {
  const Value* alu = f.ILUVAL.data();
  const int* jlu = f.ILUIDX.data();
  const int* ju = f.ILUDIAGPTR.data();
  for (int i = 0; i < n; ++i) {
    double t = y[i];
    for (int k = jlu[i]; k < ju[i]; ++k) t -= alu[k] * z[jlu[k]];
    z[i] = t;
  }
  for (int i = n - 1; i >= 0; --i) {
    double t = z[i];
    for (int k = ju[i]; k < jlu[i + 1]; ++k) t -= alu[k] * z[jlu[k]];
    z[i] = alu[i] * t;
  }
}

template int ilut(const CsrView&, int, double, IluFactorsOf<double>&, IluWork&);
template int ilut(const CsrView&, int, double, IluFactorsOf<float>&, IluWork&);
template int iluk(const CsrView&, int, IluFactorsOf<double>&, IluWork&);
template int iluk(const CsrView&, int, IluFactorsOf<float>&, IluWork&);
template void ilu_solve(int, const IluFactorsOf<double>&, std::span<const double>, std::span<double>);
template void ilu_solve(int, const IluFactorsOf<float>&, std::span<const double>, std::span<double>);

}  // namespace pel
