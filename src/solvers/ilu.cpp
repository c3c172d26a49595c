// Threshold and level-of-fill incomplete LU factorisations, and the
// forward and backward substitution that applies them.
#include "solvers/ilu.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "solvers/ilu_pipeline.h"
#include "solvers/ilu_rows.h"
#include "util/threads.h"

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

// One step of the elimination of working row ii (ilut and iluk): fact
// times the U part u of an earlier row (positions u.first .. u.end-1, the
// entry at u.first + q in column u.base + u.cols[q]) subtracted from the
// working row, a column not yet in it added to its L part (below ii) or
// its U part (from ii on).  Levels (iluk): each entry touched takes the
// smaller of its level and jlev + (the level of the U entry) + 1, a new one
// that level.  False when a part would pass n entries.
template <bool Levels, class URow, class Value, class Level>
inline bool eliminate(const URow& u, double fact, const Value* alu, const Level* levs, int jlev, int ii, int ub,
                      int n, double* w, int* jw, int* pos, int* lev, int& lenl, int& lenu) {
  for (int k = u.first; k < u.end; ++k) {
    const double s = fact * alu[k];
    const int j = u.base + u.cols[k - u.first];
    const int p = pos[j];
    int nl = 0;
    if constexpr (Levels) nl = jlev + levs[k] + 1;
    if (p != kAbsent) {
      w[p] -= s;
      if constexpr (Levels) lev[p] = std::min(lev[p], nl);
      continue;
    }
    int q;
    if (j >= ii) {
      if (++lenu > n) return false;
      q = ub + lenu - 1;
    } else {
      if (++lenl > n) return false;
      q = lenl - 1;
    }
    jw[q] = j;
    pos[j] = q;
    w[q] = -s;
    if constexpr (Levels) lev[q] = nl;
  }
  return true;
}

// Makes positions below `need` of the factor storage (and of the iluk level
// array when `levs` is given) available: false when they are not and the
// storage may not grow.  Growth is by half the size at least, so a run
// grows a few times at most, and only in its first factorisation.  The
// columns grow along only once they are explicit.
template <class Value, class Level>
bool make_room(IluFactorsOf<Value>& f, LazyVector<Level>* levs, std::size_t need) {
  if (need <= f.capacity()) return true;
  if (!f.grow) return false;
  const std::size_t size = std::max(need, f.capacity() + f.capacity() / 2);
  f.ILUVAL.resize(size);
  if (f.explicit_columns) f.ILUIDX.resize(size);
  if (levs) levs->resize(size);
  return true;
}

// Orders a row's stored entries [0, len) by column, ascending or
// descending, their values (and iluk levels) along.  The substitutions
// take a row's entries in stored order, and the entry that waits for the
// row just solved (the nearest column) comes last: the products of the
// others are formed while it is being solved.
template <class Value, class Level>
void order_row(Value* alu, int* cols, Level* levs, int len, bool ascending) {
  for (int p = 1; p < len; ++p) {
    const int col = cols[p];
    const Value v = alu[p];
    Level l{};
    if (levs) l = levs[p];
    int q = p;
    for (; q > 0 && (ascending ? cols[q - 1] > col : cols[q - 1] < col); --q) {
      cols[q] = cols[q - 1];
      alu[q] = alu[q - 1];
      if (levs) levs[q] = levs[q - 1];
    }
    cols[q] = col;
    alu[q] = v;
    if (levs) levs[q] = l;
  }
}

std::uint32_t pattern_hash(const int* off, int len, int nl) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ (static_cast<std::uint64_t>(static_cast<std::uint32_t>(len)) << 32 |
                                             static_cast<std::uint32_t>(nl));
  for (int q = 0; q < len; ++q) h = (h ^ static_cast<std::uint32_t>(off[q])) * 0x100000001b3ull;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return static_cast<std::uint32_t>(h);
}

// The pattern number of the row whose offsets are off[0..len) with nl L
// entries, added to the dictionary when it is new.
template <class Value>
int find_or_add_pattern(IluFactorsOf<Value>& f, IluWork& work, const int* off, int len, int nl) {
  const std::uint32_t h = pattern_hash(off, len, nl);
  std::size_t mask = work.table.size() - 1;
  std::size_t s = h & mask;
  for (;; s = (s + 1) & mask) {
    const IluWork::PatternSlot& slot = work.table[s];
    if (slot.pattern < 0) break;
    if (slot.hash != h || f.pattern_lcount[slot.pattern] != nl) continue;
    const int b = f.pattern_start[slot.pattern];
    if (f.pattern_start[slot.pattern + 1] - b == len && std::equal(off, off + len, f.pattern_offsets.data() + b))
      return slot.pattern;
  }
  const int id = static_cast<int>(f.pattern_lcount.size());
  f.pattern_offsets.insert(f.pattern_offsets.end(), off, off + len);
  f.pattern_start.push_back(static_cast<int>(f.pattern_offsets.size()));
  f.pattern_lcount.push_back(nl);
  work.table[s] = {h, id};
  if (2 * (static_cast<std::size_t>(id) + 1) > work.table.size()) {
    // Twice the slots; only a first factorisation of a structure gets here.
    work.spare_table.assign(2 * work.table.size(), IluWork::PatternSlot{});
    mask = work.spare_table.size() - 1;
    for (const IluWork::PatternSlot& old : work.table) {
      if (old.pattern < 0) continue;
      std::size_t t = old.hash & mask;
      while (work.spare_table[t].pattern >= 0) t = (t + 1) & mask;
      work.spare_table[t] = old;
    }
    work.table.swap(work.spare_table);
  }
  return id;
}

// Writes the columns of rows 0 .. last, stored by pattern, into ILUIDX with
// their diagonal pointers: the factors go on with explicit columns.
template <class Value>
void to_explicit_columns(IluFactorsOf<Value>& f, int last) {
  if (f.ILUIDX.size() < f.capacity()) {
    // The values grew while the columns were patterns: only the row
    // starts written so far are worth keeping.
    LazyVector<int> idx(f.capacity());
    std::copy(f.ILUIDX.begin(), f.ILUIDX.begin() + last + 2, idx.begin());
    f.ILUIDX.swap(idx);
  }
  int* jlu = f.ILUIDX.data();
  for (int i = 0; i <= last; ++i) {
    const int p = f.row_pattern[i];
    const int* off = f.pattern_offsets.data() + f.pattern_start[p];
    for (int k = jlu[i]; k < jlu[i + 1]; ++k) jlu[k] = i + *off++;
    f.ILUDIAGPTR[i] = jlu[i] + f.pattern_lcount[p];
  }
  f.explicit_columns = true;
  f.rows_by_pattern = last + 1;
}

// The storage side of a factorisation: room for entries, the columns of
// the row being stored (in ILUIDX once explicit, else in the work's row
// buffer until the row is done and its pattern found), and the U entries
// of the rows already stored, which the elimination reads.
template <class Value, class Level>
struct FactorStore {
  IluFactorsOf<Value>& f;
  IluWork& work;
  LazyVector<Level>* levstore;  // iluk's level array, null for ilut
  int n;
  Value* alu = nullptr;
  int* jlu = nullptr;
  Level* levs = nullptr;
  int* cols = nullptr;  // cols[0]: the column of the current row's first entry
  int start = 0;        // position of the current row's first entry

  FactorStore(IluFactorsOf<Value>& f_, IluWork& w_, LazyVector<Level>* l_, int n_)
      : f(f_), work(w_), levstore(l_), n(n_) {}

  void refresh() {
    alu = f.ILUVAL.data();
    jlu = f.ILUIDX.data();
    levs = levstore ? levstore->data() : nullptr;
    cols = f.explicit_columns ? jlu + start : work.rowcols.data();
  }
  // Readies the factors: patterns from the first row, an empty dictionary;
  // false when the storage has no room for the pivots.
  [[nodiscard]] bool begin() {
    f.explicit_columns = false;
    f.rows_by_pattern = n;
    if (!make_room(f, levstore, static_cast<std::size_t>(n) + 1)) return false;
    const std::size_t rows = static_cast<std::size_t>(n) + 1;
    if (f.ILUIDX.size() < rows) f.ILUIDX.resize(rows);
    if (f.ILUDIAGPTR.size() < rows) f.ILUDIAGPTR.resize(rows);
    if (f.row_pattern.size() < rows) f.row_pattern.resize(rows);
    if (work.rowcols.size() < rows) work.rowcols.resize(rows);
    f.pattern_offsets.clear();
    f.pattern_start.assign(1, 0);
    f.pattern_lcount.clear();
    if (work.table.empty()) work.table.resize(256);
    std::fill(work.table.begin(), work.table.end(), IluWork::PatternSlot{});
    start = n + 1;
    refresh();
    jlu[0] = n + 1;
    return true;
  }
  // Room for positions below `need`, the pointers renewed when it grew.
  [[nodiscard]] bool room(std::size_t need) {
    if (need <= f.capacity()) return true;
    if (!make_room(f, levstore, need)) return false;
    refresh();
    return true;
  }
  void begin_row(int ii) {
    start = jlu[ii];
    cols = f.explicit_columns ? jlu + start : work.rowcols.data();
  }
  void put(int p, int col) { cols[p - start] = col; }
  // Stores the entry of value v in column col at position `at`, the next
  // free one, and moves past it.
  void push(int& at, double v, int col) {
    alu[at] = stored<Value>(v);
    put(at, col);
    ++at;
  }
  void order(int from, int to, bool ascending) {
    order_row<Value, Level>(alu + from, cols + (from - start), levs ? levs + from : nullptr, to - from, ascending);
  }
  // The U entries of row jrow: positions first .. end-1, the entry at
  // first + q of column base + cols[q] (explicit columns: base 0; a row
  // pattern: the row number and the offsets after the pattern's L part).
  struct URow {
    int first, end, base;
    const int* cols;
  };
  URow u_row(int jrow) const {
    const int first = f.diag_ptr(jrow);
    const auto rc = f.row_columns(jrow);
    return {first, jlu[jrow + 1], rc.base, rc.cols + (first - jlu[jrow])};
  }
  // Closes row ii with its pivot: the inverted pivot stored, the U entries
  // (from jd to `end`) ordered, and the row ended.
  void close_row(int ii, int jd, int end, double pivot) {
    alu[ii] = stored<Value>(1.0 / pivot);
    order(jd, end, false);
    end_row(ii, jd, end);
  }
  // Ends row ii, whose U entries start at jd and whose entries end at
  // `end`: its diagonal pointer, or its pattern (and, when the dictionary
  // has outgrown its bound, the change to explicit columns).
  void end_row(int ii, int jd, int end) {
    jlu[ii + 1] = end;
    if (f.explicit_columns) {
      f.ILUDIAGPTR[ii] = jd;
      return;
    }
    const int len = end - start, nl = jd - start;
    for (int q = 0; q < len; ++q) cols[q] -= ii;
    // Neighbouring rows of a grid mostly share their pattern: the row
    // before's is tried first, without a hash.
    if (ii > 0) {
      const int prev = f.row_pattern[ii - 1];
      const int b = f.pattern_start[prev];
      if (f.pattern_lcount[prev] == nl && f.pattern_start[prev + 1] - b == len &&
          std::equal(cols, cols + len, f.pattern_offsets.data() + b)) {
        f.row_pattern[ii] = prev;
        return;
      }
    }
    f.row_pattern[ii] = find_or_add_pattern(f, work, cols, len, nl);
    const std::size_t entries = static_cast<std::size_t>(end - (n + 1));
    if (f.pattern_offsets.size() > std::max(f.pattern_floor, entries / 8)) {
      to_explicit_columns(f, ii);
      refresh();
    }
  }
};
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
  f.iluk_fill = -1;
  ++f.structure;
  const int n = a.n;
  if (lfil < 0) return -4;
  assert(work.w.size() >= 2 * static_cast<std::size_t>(n) && work.jw.size() >= 2 * static_cast<std::size_t>(n) &&
         work.pos.size() >= static_cast<std::size_t>(n));
  double* w = work.w.data();
  int* jw = work.jw.data();
  int* pos = work.pos.data();
  const int ub = n;  // working position of the diagonal, the U part after it
  FactorStore<Value, int> st(f, work, nullptr, n);
  if (!st.begin()) return -2;
  int ju0 = n + 1;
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
      const double fact = w[jj] * st.alu[jrow];
      if (std::abs(fact) <= droptol) continue;
      if (!eliminate<false>(st.u_row(jrow), fact, st.alu, st.levs, 0, ii, ub, n, w, jw, pos, nullptr, lenl, lenu))
        return -1;
      w[len] = fact;
      jw[len] = jrow;
      ++len;
    }
    for (int k = 0; k < lenu; ++k) pos[jw[ub + k]] = kAbsent;
    // L part: the lfil multipliers of largest magnitude.
    lenl = len;
    len = std::min(lenl, lfil);
    split_largest(w, jw, lenl, len);
    st.begin_row(ii);
    for (int k = 0; k < len; ++k) {
      if (!st.room(static_cast<std::size_t>(ju0) + 1)) return -2;
      st.push(ju0, w[k], jw[k]);
    }
    st.order(st.start, ju0, true);
    const int jd = ju0;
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
    if (!st.room(static_cast<std::size_t>(ju0) + len + 1)) return -3;
    for (int k = ub + 1; k <= ub + len - 1; ++k) {
      st.push(ju0, w[k], jw[k]);
    }
    if (w[ub] == 0) w[ub] = (0.0001 + droptol) * tnorm;
    st.close_row(ii, jd, ju0, w[ub]);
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
  if (store.size() < f.capacity()) store.resize(f.capacity());
  double* w = work.w.data();
  int* jw = work.jw.data();
  int* pos = work.pos.data();
  int* lev = work.lev.data();
  const int ub = n;  // working position of the diagonal, the U part after it
  FactorStore<Value, Level> st(f, work, &store, n);
  if (!st.begin()) return -2;
  int ju0 = n + 1;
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
      const double fact = w[jj] * st.alu[jrow];
      if (!eliminate<true>(st.u_row(jrow), fact, st.alu, st.levs, jlev, ii, ub, n, w, jw, pos, lev, lenl, lenu))
        return -1;
      w[jj] = fact;
      jw[jj] = jrow;
    }
    for (int k = 0; k < lenu; ++k) pos[jw[ub + k]] = kAbsent;
    st.begin_row(ii);
    for (int k = 0; k < lenl; ++k) {
      if (!st.room(static_cast<std::size_t>(ju0) + 1)) return -2;
      if (lev[k] <= lfil) {
        st.push(ju0, w[k], jw[k]);
      }
    }
    // L comes out of the elimination in ascending columns already
    const int jd = ju0;
    for (int k = ub + 1; k < ub + lenu; ++k) {
      if (lev[k] > lfil) continue;
      if (!st.room(static_cast<std::size_t>(ju0) + 1)) return -3;
      st.levs[ju0] = static_cast<Level>(lev[k]);
      st.push(ju0, w[k], jw[k]);
    }
    if (w[ub] == 0) return -5;
    st.close_row(ii, jd, ju0, w[ub]);
  }
  return kIluOk;
}

// The whole pages inside a lazy vector's storage given back to the system
// (read again as zeros); the storage itself is kept, as freeing a large
// block would make the allocator keep later ones of its size for good.
template <class T>
void release_pages(LazyVector<T>& v) {
#if defined(__linux__)
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0 || v.empty()) return;
  const auto p = static_cast<std::size_t>(page);
  const auto begin = reinterpret_cast<std::uintptr_t>(v.data());
  const std::uintptr_t first = (begin + p - 1) / p * p, end = (begin + v.size() * sizeof(T)) / p * p;
  if (end > first) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
#else
  LazyVector<T>().swap(v);
#endif
}

}  // namespace

template <class Value>
int iluk(const CsrView& a, int lfil, IluFactorsOf<Value>& f, IluWork& work) {
  f.iluk_fill = -1;
  ++f.structure;
  if (lfil < 0) return -4;
  const int code = lfil <= kNarrowLevelMax ? iluk_with(a, lfil, f, work, work.levs)
                                           : iluk_with(a, lfil, f, work, work.wide_levs);
  if (code == kIluOk) f.iluk_fill = lfil;
  // The levels of the U entries serve only this factorisation (a
  // refactorisation keeps the structure): their pages go back to the
  // system now, and the next iluk takes them again.
  release_pages(work.levs);
  release_pages(work.wide_levs);
  return code;
}

namespace {

// The place in the working row of each of its columns, for the serial
// refactorisation: a position of every column of the matrix, kAbsent but
// for the row's own.
struct DensePlaces {
  int* pos;
  void put(int c, int q) { pos[c] = q; }
  int find(int c) const { return pos[c]; }
  void clear(int c) { pos[c] = kAbsent; }
  void done() {}
};
// The same for a thread of the pipelined refactorisation, in memory by its
// rows' length rather than by their reach across the grid: the columns in
// blocks of kBlock, a directory of the blocks of all columns pointing at
// one block that holds kAbsent throughout, but for the blocks of the row's
// own columns, which get a block of places each from a few (the row has no
// more blocks than columns).  A look-up is two loads and no test, as fast
// as with a position of every column.  done() after the row's last clear
// points its blocks back at the empty one, the next row taking its blocks
// from the first again.
struct BlockPlaces {
  static constexpr int kShift = 10;
  static constexpr int kBlock = 1 << kShift;
  int* dir;     // for each block of columns, the start of its places in `blocks` (0: the empty block)
  int* blocks;  // the empty block, then those the row takes
  int* taken;   // the blocks of columns the row has taken, `ntaken` of them
  int ntaken = 0;
  // Ints a thread's places take for `n` columns and rows of at most
  // `longest` entries.
  static std::size_t ints_for(int n, int longest) {
    return std::size_t(n / kBlock + 1) + std::size_t(longest + 1) * kBlock + std::size_t(longest);
  }
  // The places laid out in `ints_for` ints: the directory, blocks all
  // kAbsent.
  static BlockPlaces over(int* p, int n, int longest) {
    const std::size_t ndir = std::size_t(n / kBlock + 1);
    std::fill(p, p + ndir, 0);
    std::fill(p + ndir, p + ndir + std::size_t(longest + 1) * kBlock, kAbsent);
    return BlockPlaces{p, p + ndir, p + ndir + std::size_t(longest + 1) * kBlock};
  }
  void put(int c, int q) {
    int& d = dir[c >> kShift];
    if (d == 0) {
      taken[ntaken] = c >> kShift;
      d = ++ntaken * kBlock;
    }
    blocks[d + (c & (kBlock - 1))] = q;
  }
  int find(int c) const { return blocks[dir[c >> kShift] + (c & (kBlock - 1))]; }
  void clear(int c) { blocks[dir[c >> kShift] + (c & (kBlock - 1))] = kAbsent; }
  void done() {
    for (int k = 0; k < ntaken; ++k) dir[taken[k]] = 0;
    ntaken = 0;
  }
};

// Row ii of iluk_refactor: its stored entries worked out in w (by their
// place in the row) and written to the factors with its inverted pivot;
// false on a zero pivot (nothing written then but the row's entries).
// `places` gives the place in the row of each of its columns, kAbsent for
// any other, and is left empty.  An entry of the matrix outside the stored
// structure is left out.  The arithmetic does not depend on how the places
// are kept.
template <class Value, class Places>
bool refactor_row(const CsrView& a, IluFactorsOf<Value>& f, int ii, double* w, Places& places) {
  Value* alu = f.ILUVAL.data();
  const int* jlu = f.ILUIDX.data();
  const int start = jlu[ii], len = jlu[ii + 1] - start;
  const int nl = f.diag_ptr(ii) - start;
  const auto rc = f.row_columns(ii);
  for (int q = 0; q < len; ++q) {
    places.put(rc.base + rc.cols[q], q);
    w[q] = 0;
  }
  double diag = 0;
  for (int p = a.ROWPTR[ii]; p < a.ROWPTR[ii + 1]; ++p) {
    const int k = a.COLIDX[p];
    if (k == ii) {
      diag = a.MATVAL[p];
    } else if (const int q = places.find(k); q != kAbsent) {
      w[q] = a.MATVAL[p];
    } else {
      assert(false && "an entry outside the structure of the factors");
    }
  }
  // L is stored in ascending columns, the order of elimination.
  for (int q = 0; q < nl; ++q) {
    const int jrow = rc.base + rc.cols[q];
    const double fact = w[q] * alu[jrow];
    const int js = jlu[jrow], first = f.diag_ptr(jrow), end = jlu[jrow + 1];
    const auto jc = f.row_columns(jrow);
    for (int k = first; k < end; ++k) {
      const int j = jc.base + jc.cols[k - js];
      const double s = fact * alu[k];
      if (j == ii) diag -= s;
      else if (const int p = places.find(j); p != kAbsent) w[p] -= s;
    }
    w[q] = fact;
  }
  for (int q = 0; q < len; ++q) {
    alu[start + q] = stored<Value>(w[q]);
    places.clear(rc.base + rc.cols[q]);
  }
  places.done();
  if (diag == 0) return false;
  alu[ii] = stored<Value>(1.0 / diag);
  return true;
}

// Plans the refactorisation of these factors on nt threads (the
// pipeline of the lower substitution: a row reads the rows of its L
// part) with each thread's working row; false when no plan suits.
template <class Value>
bool plan_refactor(int n, const IluFactorsOf<Value>& f, IluWork& work, int nt) {
  const bool same = work.plan_factors == &f && work.plan_structure == f.structure;
  if (same && work.plan_threads == nt) return work.refactor_plan.threads > 1;
  // The plan of the count before kept for its next turn (one that none
  // suits kept empty), that of this count taken back.
  if (!same) work.refactor_parked.clear();
  else work.refactor_parked.park(work.plan_threads, work.refactor_plan);
  work.plan_factors = &f;
  work.plan_structure = f.structure;
  work.plan_threads = nt;
  work.refactor_plan.threads = 0;
  if (work.refactor_parked.take(nt, work.refactor_plan)) {
    if (work.refactor_plan.threads <= 1) return false;
  } else if (!ilu_pipeline(n, f, true, nt, work.refactor_plan)) {
    return false;  // kept empty, and parked so at the next change of count
  }
  int longest = 1;
  for (int i = 0; i < n; ++i) longest = std::max(longest, f.ILUIDX[i + 1] - f.ILUIDX[i]);
  // A row's columns, and those of the U parts it reads, lie within its
  // lower reach below it and its upper reach above.
  // Each thread's rows on cache lines of their own.
  work.plan_row = (longest + 7) / 8 * 8 + 8;
  work.plan_longest = longest;
  work.plan_places = BlockPlaces::ints_for(n, longest);
  work.thread_w.assign(static_cast<std::size_t>(nt) * work.plan_row, 0.0);
  work.thread_pos.assign(static_cast<std::size_t>(nt) * work.plan_places, kAbsent);
  return work.refactor_plan.threads > 1;
}

}  // namespace

template <class Value>
int iluk_refactor(const CsrView& a, IluFactorsOf<Value>& f, IluWork& work) {
  const int n = a.n;
  assert(f.iluk_fill >= 0 && work.w.size() >= static_cast<std::size_t>(n) &&
         work.pos.size() >= static_cast<std::size_t>(n));
  ThreadPool& pool = ThreadPool::get();
  const int nt = pool.threads_for(n);
  if (nt > 1 && plan_refactor(n, f, work, nt)) {
    Progress& progress = pool.progress();
    progress.reset(nt);
    std::atomic<bool> zero_pivot{false};
    pool.run(std::ptrdiff_t(nt) * pool.grain(), [&](int t, int k) {
      assert(k == nt);
      double* w = work.thread_w.data() + static_cast<std::size_t>(t) * work.plan_row;
      BlockPlaces places = BlockPlaces::over(work.thread_pos.data() + static_cast<std::size_t>(t) * work.plan_places,
                                             n, work.plan_longest);
      bool ok = true;
      ilu_run_pipeline(work.refactor_plan, t, 0, progress,
                       [&](int ii) { ok = refactor_row(a, f, ii, w, places) && ok; });
      if (!ok) zero_pivot.store(true, std::memory_order_relaxed);
    });
    if (zero_pivot.load(std::memory_order_relaxed)) {
      f.iluk_fill = -1;
      return -5;
    }
    return kIluOk;
  }
  double* w = work.w.data();  // the row's stored entries, by their place in the row
  int* pos = work.pos.data();  // place in the row of each column, kAbsent elsewhere
  std::fill(pos, pos + n, kAbsent);
  DensePlaces places{pos};
  for (int ii = 0; ii < n; ++ii)
    if (!refactor_row(a, f, ii, w, places)) {
      f.iluk_fill = -1;
      return -5;
    }
  return kIluOk;
}

template <class Value>
void ilu_solve(int n, const IluFactorsOf<Value>& f, std::span<const double> y, std::span<double> z) {
  const IluRows<Value> rows(f, y.data(), z.data());
  auto both = [&](auto explicit_columns) {
    constexpr bool ex = decltype(explicit_columns)::value;
    for (int i = 0; i < n; ++i) rows.template lower<ex>(i);
    for (int i = n - 1; i >= 0; --i) rows.template upper<ex>(i);
  };
  if (f.explicit_columns) both(std::true_type{});
  else both(std::false_type{});
}

template int ilut(const CsrView&, int, double, IluFactorsOf<double>&, IluWork&);
template int ilut(const CsrView&, int, double, IluFactorsOf<float>&, IluWork&);
template int iluk(const CsrView&, int, IluFactorsOf<double>&, IluWork&);
template int iluk(const CsrView&, int, IluFactorsOf<float>&, IluWork&);
template int iluk_refactor(const CsrView&, IluFactorsOf<double>&, IluWork&);
template int iluk_refactor(const CsrView&, IluFactorsOf<float>&, IluWork&);
template void ilu_solve(int, const IluFactorsOf<double>&, std::span<const double>, std::span<double>);
template void ilu_solve(int, const IluFactorsOf<float>&, std::span<const double>, std::span<double>);

}  // namespace pel
