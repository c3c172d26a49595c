// The substitutions of the incomplete LU factors by level sets, on the
// threads of the pool (see ilu.h).
#include <algorithm>
#include <cassert>

#include "solvers/ilu.h"
#include "util/threads.h"

namespace pel {
namespace {

// The columns of row i's stored L (lower) or U (upper) part.
template <class Value, class F>
void each_column(const IluFactorsOf<Value>& f, int i, bool lower, F&& fn) {
  const int start = f.ILUIDX[i], end = f.ILUIDX[i + 1];
  const int dp = f.diag_ptr(i);
  const auto rc = f.row_columns(i);
  const int q0 = lower ? 0 : dp - start, q1 = lower ? dp - start : end - start;
  for (int q = q0; q < q1; ++q) fn(rc.base + rc.cols[q]);
}

// Threads of a substitution: 1 where the average level is too small to be
// worth the waits between levels (under a thirty-second of the pool's grain
// a thread: 512 rows at the default grain).
int threads_for_levels(int n, std::size_t levels) {
  const ThreadPool& pool = ThreadPool::get();
  const int nt = pool.threads_for(n);
  if (nt <= 1 || levels == 0) return 1;
  return std::ptrdiff_t(n) * 32 >= std::ptrdiff_t(levels) * pool.grain() * nt ? nt : 1;
}

// A barrier for the threads of one job, spinning a little, then yielding.
class SpinBarrier {
 public:
  explicit SpinBarrier(int n) : n_(n) {}
  void wait() {
    const int g = gen_.load(std::memory_order_acquire);
    if (count_.fetch_add(1, std::memory_order_acq_rel) == n_ - 1) {
      count_.store(0, std::memory_order_relaxed);
      gen_.store(g + 1, std::memory_order_release);
      return;
    }
    int spins = 0;
    while (gen_.load(std::memory_order_acquire) == g) cpu_relax(spins);
  }

 private:
  int n_;
  alignas(64) std::atomic<int> count_{0};
  alignas(64) std::atomic<int> gen_{0};
};

}  // namespace

template <class Value>
void ilu_levels(int n, const IluFactorsOf<Value>& f, IluLevels& lv) {
  lv.level.resize(static_cast<std::size_t>(n));
  int* level = lv.level.data();
  auto place = [&](std::vector<int>& rows, std::vector<int>& start) {
    int top = -1;
    for (int i = 0; i < n; ++i) top = std::max(top, level[i]);
    start.assign(static_cast<std::size_t>(top) + 2, 0);
    for (int i = 0; i < n; ++i) ++start[static_cast<std::size_t>(level[i]) + 1];
    for (int l = 0; l <= top; ++l) start[l + 1] += start[l];
    rows.resize(static_cast<std::size_t>(n));
    // Each row to the next free place of its level (ascending within it).
    std::vector<int> next(start.begin(), start.end() - 1);
    for (int i = 0; i < n; ++i) rows[static_cast<std::size_t>(next[level[i]]++)] = i;
  };
  for (int i = 0; i < n; ++i) {
    int l = 0;
    each_column(f, i, true, [&](int c) { l = std::max(l, level[c] + 1); });
    level[i] = l;
  }
  place(lv.lower_rows, lv.lower_start);
  for (int i = n - 1; i >= 0; --i) {
    int l = 0;
    each_column(f, i, false, [&](int c) { l = std::max(l, level[c] + 1); });
    level[i] = l;
  }
  place(lv.upper_rows, lv.upper_start);
  lv.factors = &f;
  lv.structure = f.structure;
}

template <class Value>
void ilu_solve_levels(int n, const IluFactorsOf<Value>& f, const IluLevels& lv, std::span<const double> y,
                      std::span<double> z) {
  assert(ilu_levels_current(f, lv));
  const std::size_t nlower = lv.lower_start.size() - 1, nupper = lv.upper_start.size() - 1;
  const int nt = std::min(threads_for_levels(n, nlower), threads_for_levels(n, nupper));
  if (nt <= 1) {
    ilu_solve(n, f, y, z);
    return;
  }
  const Value* alu = f.ILUVAL.data();
  const int* jlu = f.ILUIDX.data();
  const double* yy = y.data();
  double* zz = z.data();
  // Row i of each substitution, as ilu_solve computes it.
  auto lower_row = [&](int i) {
    const auto rc = f.row_columns(i);
    const int start = jlu[i], nl = f.diag_ptr(i) - start;
    const Value* v = alu + start;
    double t = yy[i];
    for (int q = 0; q < nl; ++q) t -= v[q] * zz[rc.base + rc.cols[q]];
    zz[i] = t;
  };
  auto upper_row = [&](int i) {
    const auto rc = f.row_columns(i);
    const int start = jlu[i], nl = f.diag_ptr(i) - start, len = jlu[i + 1] - start;
    const Value* v = alu + start;
    double t = zz[i];
    for (int q = nl; q < len; ++q) t -= v[q] * zz[rc.base + rc.cols[q]];
    zz[i] = alu[i] * t;
  };
  SpinBarrier barrier(nt);
  ThreadPool::get().run(std::ptrdiff_t(nt) * ThreadPool::get().grain(), [&](int t, int k) {
    assert(k == nt);
    for (std::size_t l = 0; l < nlower; ++l) {
      std::ptrdiff_t r0, r1;
      const int s = lv.lower_start[l];
      share(lv.lower_start[l + 1] - s, t, k, r0, r1);
      for (std::ptrdiff_t r = r0; r < r1; ++r) lower_row(lv.lower_rows[s + r]);
      barrier.wait();
    }
    for (std::size_t l = 0; l < nupper; ++l) {
      std::ptrdiff_t r0, r1;
      const int s = lv.upper_start[l];
      share(lv.upper_start[l + 1] - s, t, k, r0, r1);
      for (std::ptrdiff_t r = r0; r < r1; ++r) upper_row(lv.upper_rows[s + r]);
      if (l + 1 < nupper) barrier.wait();
    }
  });
}

template void ilu_levels(int, const IluFactorsOf<double>&, IluLevels&);
template void ilu_levels(int, const IluFactorsOf<float>&, IluLevels&);
template void ilu_solve_levels(int, const IluFactorsOf<double>&, const IluLevels&, std::span<const double>,
                               std::span<double>);
template void ilu_solve_levels(int, const IluFactorsOf<float>&, const IluLevels&, std::span<const double>,
                               std::span<double>);

}  // namespace pel
