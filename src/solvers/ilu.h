// Incomplete LU factors of a compressed-row matrix, the preconditioner of
// the GMRES solver: threshold ILU (ilut: a drop tolerance and a limit on the
// entries kept per row) and ILU by level of fill (iluk).  The matrix rows
// need not have their diagonal first nor sorted columns.
//
// Factor layout (0-based):
//   ILUVAL[i], i < n      1/u(i,i), the inverted pivot of row i
//   ILUIDX[i], i <= n     start of row i's stored entries (ILUIDX[0] = n + 1),
//                         ILUIDX[n] one past the last
//   positions n+1 ...     row after row, first the row's L multipliers, then
//                         its U entries right of the diagonal: ILUVAL the
//                         value; the column as below
// L has a unit diagonal that is not stored; M = L U.
//
// The columns of a row are kept as its row pattern: the sequence of its
// columns in stored order as offsets from the row number (col - i), with
// the count of its L entries.  On a structured grid nearly every row shares
// one of a few patterns, so the factors keep a dictionary of the distinct
// patterns (their offsets concatenated, a start and an L count each) and
// one pattern number a row: a few bytes a row instead of a column a stored
// entry, and the position of a row's first U entry follows from its start
// and its pattern's L count.  A matrix whose rows seldom share a pattern
// (irregular structures, ILUT dropping by value) would make the dictionary
// as large as the columns themselves: once its offsets pass an eighth of
// the entries stored (past a small floor) the factorisation writes the
// rows stored so far as explicit columns and goes on with those:
//   ILUIDX[k], k > n      the column of the entry at position k
//   ILUDIAGPTR[i]         position of row i's first U entry
// Positions past n of ILUIDX and ILUDIAGPTR are touched only then.  The
// values and their order are the same either way.
//
// The factor values are stored in double (IluFactors) or single precision
// (IluFactorsSingle).  The factorisation works in double either way and
// rounds each value once as it is stored; the substitutions widen the
// stored values and compute in double, so with single-precision factors
// only the preconditioner changes, never the system solved nor the
// residual that decides convergence.  The Newton solver keeps its factors
// in single precision: half the factor memory and a third less traffic in
// each substitution.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/threads.h"

namespace pel {

// An allocator whose value-less construction leaves the element
// uninitialised: a large vector sized with it takes memory pages only as
// its positions are written, so factor storage sized for the worst case
// costs what the factorisation fills.
template <class T>
struct LazyAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = LazyAllocator<U>;
  };
  LazyAllocator() = default;
  template <class U>
  LazyAllocator(const LazyAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
template <class T>
using LazyVector = std::vector<T, LazyAllocator<T>>;

// Offsets the pattern dictionary may hold whatever the entries stored: the
// bound of an eighth of them starts past this floor.
inline constexpr std::size_t kIluPatternFloor = 2048;

template <class Value>
struct IluFactorsOf {
  using value_type = Value;
  LazyVector<Value> ILUVAL;
  LazyVector<int> ILUIDX;
  LazyVector<int> ILUDIAGPTR;
  // Row patterns: the pattern number of each row, and per pattern its
  // offsets (pattern_offsets[pattern_start[p] ..], one per stored entry of
  // its rows) and L count.  Cleared, never freed, by each factorisation.
  LazyVector<int> row_pattern;
  std::vector<int> pattern_offsets;
  std::vector<int> pattern_start;
  std::vector<int> pattern_lcount;
  // Set when the last factorisation went over to explicit columns; the
  // rows before rows_by_pattern were stored by pattern first.
  bool explicit_columns = false;
  int rows_by_pattern = 0;
  // The floor of the dictionary's bound (0: explicit columns from the
  // first row that stores an entry on).
  std::size_t pattern_floor = kIluPatternFloor;
  // When set, a factorisation that needs more room than the storage has
  // grows it (and the level array of its work) instead of failing with
  // -2 or -3.
  bool grow = false;
  // The fill of the iluk that built the structure now held, -1 when the
  // structure is none of iluk's (not factorised yet, ilut, or a failed
  // factorisation): iluk_refactor may then not be used.
  int iluk_fill = -1;
  // Counts the factorisations that may have built a new structure (ilut,
  // iluk; not iluk_refactor): what the level sets of the substitutions
  // were computed for (IluLevels).
  std::uint64_t structure = 0;
  // Sized once for order n; every factorisation rewrites the positions it
  // uses and reads no other.
  void allocate(std::size_t size, int n) {
    LazyVector<Value>().swap(ILUVAL);
    LazyVector<int>().swap(ILUIDX);
    LazyVector<int>().swap(ILUDIAGPTR);
    LazyVector<int>().swap(row_pattern);
    ILUVAL.resize(size);
    ILUIDX.resize(size);
    ILUDIAGPTR.resize(static_cast<std::size_t>(n) + 1);
    row_pattern.resize(static_cast<std::size_t>(n) + 1);
  }
  // The storage size: positions of ILUVAL (and, with explicit columns,
  // of ILUIDX).
  std::size_t capacity() const { return ILUVAL.size(); }
  // Position of row i's first U entry.
  int diag_ptr(int i) const {
    if (explicit_columns) return ILUDIAGPTR[i];
    return ILUIDX[i] + pattern_lcount[row_pattern[i]];
  }
  // The columns of row i's stored entries in stored order: the entry at
  // position ILUIDX[i] + q is in column base + cols[q] (explicit columns:
  // base 0; a row pattern: the row number and the pattern's offsets).
  struct RowColumns {
    const int* cols;
    int base;
  };
  RowColumns row_columns(int i) const {
    if (explicit_columns) return {ILUIDX.data() + ILUIDX[i], 0};
    return {pattern_offsets.data() + pattern_start[row_pattern[i]], i};
  }
  // Column of the entry at position k of row i.
  int column(int i, int k) const {
    const RowColumns rc = row_columns(i);
    return rc.base + rc.cols[k - ILUIDX[i]];
  }
};
using IluFactors = IluFactorsOf<double>;
using IluFactorsSingle = IluFactorsOf<float>;

// The plan of a substitution pipelined over the threads (ilu_pipeline.h).
struct IluPipeline {
  int threads = 0;  // the threads it was planned for; 0: no plan
  int steps = 0;    // steps of each thread
  // Step s of thread t (k = t * steps + s): its position ranges
  // ranges[step_ranges[k] ..] as [begin, end) pairs, and its waits
  // waits[step_waits[k] ..] as (thread, steps that thread must have
  // finished) pairs.
  std::vector<int> step_ranges, ranges, step_waits, waits;
  // The farthest a row reaches back (in positions).
  int reach = 0;
};

// The plans of the thread counts not in use, kept by count for their next
// turn: the threads may be chosen by time and change from one iteration or
// solve to the next, and a plan takes time and working memory in
// proportion to the order while it is made, which a run should pay once
// for each count it runs, not at every change (nor for counts it never
// runs).  A plan kept empty (threads 0) records that none suits its count.
template <class... Plans>
class PlanShelf {
 public:
  void clear() { entries_.clear(); }
  // Keeps `plans` under `count`, in an entry of that count or a free one.
  void park(int count, Plans&... plans) {
    Entry* slot = nullptr;
    for (Entry& e : entries_)
      if (e.threads == count || (!slot && e.threads == 0)) slot = &e;
    if (!slot) slot = &entries_.emplace_back();
    slot->threads = count;
    swap_with(*slot, plans...);
  }
  // Takes back the plans kept under `count` into `plans` (the entry is free
  // again); false when none are kept.
  bool take(int count, Plans&... plans) {
    for (Entry& e : entries_)
      if (e.threads == count) {
        swap_with(e, plans...);
        e.threads = 0;
        return true;
      }
    return false;
  }

 private:
  struct Entry {
    int threads = 0;  // 0: free
    std::tuple<Plans...> plans;
  };
  static void swap_with(Entry& e, Plans&... plans) {
    std::apply([&](auto&... kept) { (std::swap(kept, plans), ...); }, e.plans);
  }
  std::vector<Entry> entries_;
};

// The largest fill of iluk whose levels are kept in one byte.
inline constexpr int kNarrowLevelMax = 255;

// Work arrays of a factorisation of order n, allocated once and reused.
// The working row keeps its L part from position 0 and its diagonal and U
// part from position n, so a row touches only the first pages of each
// region: of the working arrays only the position index takes memory in
// proportion to n.
struct IluWork {
  LazyVector<double> w;  // (2n) values of the working row
  LazyVector<int> jw;    // (2n) columns of the working row
  std::vector<int> pos;  // (n) working position of each column, -1 absent
  LazyVector<int> lev;   // (2n) level of each working position (iluk only)
  // Level of each stored U entry (iluk only), at most the fill: one byte
  // each for fills up to kNarrowLevelMax (storage size), else wide_levs
  // (sized by the factorisation that needs it, and freed at its end).
  LazyVector<std::uint8_t> levs;
  LazyVector<int> wide_levs;
  // (n) columns of the row being stored, then its offsets (by pattern).
  LazyVector<int> rowcols;
  // The pattern dictionary's hash table: open addressing, a power of two
  // of slots, at most half of them used; kept from one factorisation to
  // the next (cleared, not freed).
  struct PatternSlot {
    std::uint32_t hash = 0;
    int pattern = -1;  // -1: empty
  };
  std::vector<PatternSlot> table, spare_table;
  // The refactorisation on the threads (iluk_refactor): its pipeline,
  // planned once for the factors, structure and threads below (those of
  // other counts kept in refactor_parked, as IluLevels keeps its own), and
  // each thread's working row (the row's values, and plan_places ints of
  // the places of its columns in the row, by blocks of columns: some blocks
  // a row of at most plan_longest entries).
  IluPipeline refactor_plan;
  PlanShelf<IluPipeline> refactor_parked;
  const void* plan_factors = nullptr;
  std::uint64_t plan_structure = ~std::uint64_t(0);
  int plan_threads = 0, plan_row = 0, plan_longest = 0;
  std::size_t plan_places = 0;
  std::vector<double> thread_w;
  std::vector<int> thread_pos;
  // `storage` is the factor storage size for iluk, 0 for ilut.
  void allocate(int n, std::size_t storage) {
    const std::size_t two_n = 2 * static_cast<std::size_t>(n);
    LazyVector<double>().swap(w);
    LazyVector<int>().swap(jw);
    LazyVector<int>().swap(lev);
    LazyVector<std::uint8_t>().swap(levs);
    LazyVector<int>().swap(wide_levs);
    LazyVector<int>().swap(rowcols);
    w.resize(two_n);
    jw.resize(two_n);
    pos.assign(static_cast<std::size_t>(n), 0);
    lev.resize(two_n);
    levs.resize(storage);
    rowcols.resize(static_cast<std::size_t>(n) + 1);
  }
};

// A compressed-row matrix of order n: row i holds positions ROWPTR[i] ..
// ROWPTR[i+1]-1 of COLIDX (0-based columns) and MATVAL.
struct CsrView {
  int n = 0;
  std::span<const int> ROWPTR, COLIDX;
  std::span<const double> MATVAL;
};

// The factor storage to allocate for a matrix of order n with nnz entries:
// for ilut (method 1) the most its fill can keep (n pivots, at most lfil L
// multipliers and lfil - 1 U entries a row, and the two positions past the
// last row that its room test asks for), at most 16 nnz; for iluk
// (method 2) 4 nnz.  The storage takes memory only where the factors are
// written, so a bound costs nothing beyond the fill; storage that grows
// copies itself once more, and that copy would set the run's peak memory.
inline std::size_t ilu_storage_size(int method, int lfil, int n, int nnz) {
  const std::size_t rows = static_cast<std::size_t>(std::max(n, 0));
  const std::size_t entries = static_cast<std::size_t>(std::max(nnz, 0));
  if (method != 1) return 4 * entries;
  const std::size_t per_row = lfil >= 1 ? 2 * static_cast<std::size_t>(lfil) - 1 : 0;
  const std::size_t cap = std::max(16 * entries, rows + 3);
  return per_row > cap / std::max<std::size_t>(rows, 1) ? cap : std::min(cap, rows + 3 + rows * per_row);
}

// Factorisation codes (0 success):
//   -1 the working row of L or of U would hold more than n entries
//   -2 not enough storage for L (only when the factors do not grow)
//   -3 not enough storage for U (only when the factors do not grow)
//   -4 negative fill argument
//   -5 ilut: a row with no entries or all of them zero; iluk: a zero pivot
inline constexpr int kIluOk = 0;

// Threshold ILU: L multipliers kept when |fact| > droptol, U entries when
// |u| > droptol * (the row's mean absolute value), at most lfil of each per
// row (the diagonal counts among U's); a zero pivot is replaced by
// (0.0001 + droptol) times that mean.
template <class Value>
[[nodiscard]] int ilut(const CsrView& a, int lfil, double droptol, IluFactorsOf<Value>& f, IluWork& work);

// ILU(k): every entry up to level of fill lfil is kept (lfil = 0 keeps the
// matrix's own structure).
template <class Value>
[[nodiscard]] int iluk(const CsrView& a, int lfil, IluFactorsOf<Value>& f, IluWork& work);

// ILU(k) again on the structure the last iluk of these factors built
// (f.iluk_fill >= 0), for a matrix of the same order and the same
// structure (the same columns in every row; the values may differ): no
// levels, no fill search, only the updates into the stored entries.  The
// factors are those iluk would give, value for value: an entry outside the
// stored structure never takes part in an elimination nor reaches the
// factors, and every stored entry receives the same updates in the same
// order.  Codes as iluk's (-5 a zero pivot, which also makes the structure
// unusable again).  On several threads the rows are pipelined as the lower
// substitution is (ilu_pipeline.h), each row worked out as on one thread,
// so the factors are the same on any number of threads.
template <class Value>
[[nodiscard]] int iluk_refactor(const CsrView& a, IluFactorsOf<Value>& f, IluWork& work);

// Reorders a[0..len) and ind[0..len) together so that the ncut entries of
// largest |a| come first (in no particular order); nothing unless
// 1 <= ncut <= len.
void split_largest(double* a, int* ind, int len, int ncut);

// z = (L U)^-1 y, of length n; z may be y itself (each position is read
// before it is written, so the result is the same).
template <class Value>
void ilu_solve(int n, const IluFactorsOf<Value>& f, std::span<const double> y, std::span<double> z);

// The level sets of the two substitutions of a factor structure: a row's
// level is one more than the highest level of the rows it reads (L part for
// the forward substitution, U part for the backward one), so that the rows
// of one level can be computed at once.  Computed once per structure
// (ilu_levels, when f.structure or the factors changed) and kept by the
// caller.
// With them come the pipelines of the two substitutions (ilu_pipeline.h)
// for the threads a system of order n runs on, used where both could be
// planned; the level sets are made only where they are used (more than one
// thread and no pipelines).
// The plans of other thread counts for the same factors and structure are
// kept (`parked`).
struct IluLevels {
  const void* factors = nullptr;
  std::uint64_t structure = ~std::uint64_t(0);
  int n = 0, threads = 0;                    // the order and threads planned for
  std::vector<int> lower_rows, lower_start;  // rows by level, and where each level starts
  std::vector<int> upper_rows, upper_start;
  bool level_sets = false;                   // made (for these factors and structure)
  std::vector<int> level;                    // (n) work
  IluPipeline lower_pipe, upper_pipe;
  PlanShelf<IluPipeline, IluPipeline> parked;  // lower, upper
  bool allow_pipelines = true;  // false: level sets (tests of that path)
  bool pipelined() const { return lower_pipe.threads > 1 && upper_pipe.threads > 1; }
};
template <class Value>
void ilu_levels(int n, const IluFactorsOf<Value>& f, IluLevels& lv);
template <class Value>
bool ilu_levels_current(const IluFactorsOf<Value>& f, const IluLevels& lv) {
  return lv.factors == &f && lv.structure == f.structure && lv.threads == ThreadPool::get().threads_for(lv.n);
}
// ilu_solve on the threads of the pool (util/threads.h), pipelined where
// the plans exist, else by level sets: the same values as ilu_solve, row
// for row, on any number of threads (each row's sum is taken in stored
// order over final values).  Runs ilu_solve itself where the levels are
// too small to share out.
template <class Value>
void ilu_solve_levels(int n, const IluFactorsOf<Value>& f, const IluLevels& lv, std::span<const double> y,
                      std::span<double> z);

}  // namespace pel
