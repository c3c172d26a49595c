// The substitutions of the incomplete LU factors on the threads of the
// pool, pipelined or by level sets (see ilu.h and ilu_pipeline.h), and the
// planning of the pipelines.
#include <algorithm>
#include <cassert>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "solvers/ilu.h"
#include "solvers/ilu_pipeline.h"
#include "solvers/ilu_rows.h"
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

// Zeroed working memory of a plan, taken from the system and given back
// whole when the plan is made: a block the allocator handed out and took
// back would stay with the process for the rest of the run.
class PlanScratch {
 public:
  explicit PlanScratch(std::size_t count) : count_(count) {
#if defined(__linux__)
    bytes_ = count * sizeof(int);
    if (bytes_ == 0) return;
    void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<int*>(p);
#else
    store_.assign(count, 0);
    data_ = store_.data();
#endif
  }
  ~PlanScratch() {
#if defined(__linux__)
    if (data_ != nullptr) ::munmap(data_, bytes_);
#endif
  }
  PlanScratch(const PlanScratch&) = delete;
  PlanScratch& operator=(const PlanScratch&) = delete;
  int* data() { return data_; }
  int& operator[](std::size_t k) { return data_[k]; }
  std::size_t size() const { return count_; }

 private:
  std::size_t count_ = 0;
  int* data_ = nullptr;
#if defined(__linux__)
  std::size_t bytes_ = 0;
#else
  std::vector<int> store_;
#endif
};

// Rows a thread's stage aims at (its blocks of the stage's lines).
constexpr int kStageRows = 1024;
// The most (thread, step, thread) needs a plan may keep while it is made.
constexpr long kMaxPlanNeeds = 1L << 22;

}  // namespace

template <class Value>
bool ilu_pipeline(int n, const IluFactorsOf<Value>& f, bool lower, int nt, IluPipeline& pl) {
  pl.threads = 0;
  pl.steps = 0;
  pl.reach = 0;
  // deps(p, fn): fn(q) for every position q that position p reads.
  auto deps = [&](int p, auto&& fn) {
    const int i = lower ? p : n - 1 - p;
    each_column(f, i, lower, [&](int c) { fn(lower ? c : n - 1 - c); });
  };
  int reach = 0;
  for (int p = 0; p < n; ++p) deps(p, [&](int q) { reach = std::max(reach, p - q); });
  pl.reach = reach;
  if (nt < 2 || reach <= 0) return false;
  const int width = reach;  // line length: a row reads its own line and the one before
  const int lines = (n - 1) / width + 1;
  int forward = 0;  // farthest a row reads ahead of its column in the line before
  for (int p = 0; p < n; ++p) {
    const int line = p / width, col = p % width;
    deps(p, [&](int q) {
      if (q / width < line) forward = std::max(forward, q % width - col);
    });
  }
  const int block = std::max(width / nt, 1);
  int group = std::max(1, std::min(kStageRows / block, lines / (8 * nt)));
  if (forward > 0) group = std::min(group, std::max(1, block / (2 * forward)));
  const int stages = (lines - 1) / group + 1;
  const int steps = 2 * stages;
  if (long(nt) * steps * nt > kMaxPlanNeeds) return false;
  // Block boundaries of a line: thread t from bound(t, line) on.
  auto bound = [&](int t, int line) -> int {
    if (t <= 0) return 0;
    if (t >= nt) return width;
    const long b = long(width) * t / nt - long(line % group) * forward;
    return static_cast<int>(std::clamp<long>(b, 0, width));
  };
  auto owner = [&](int p) -> int {
    const int line = p / width, col = p % width;
    int lo = 0, hi = nt;
    while (hi - lo > 1) {
      const int mid = (lo + hi) / 2;
      if (bound(mid, line) <= col) lo = mid;
      else hi = mid;
    }
    return lo;
  };
  // Each position's thread and step (key = thread * steps + step); the
  // second step of a stage takes the rows that read a later thread or that
  // step itself.  need[(key) * nt + s]: the steps thread s must have
  // finished before the step `key`.
  PlanScratch key(static_cast<std::size_t>(n));
  PlanScratch need(static_cast<std::size_t>(nt) * steps * nt);
  for (int p = 0; p < n; ++p) {
    const int t = owner(p), stage = (p / width) / group;
    bool late = false, ok = true;
    deps(p, [&](int q) {
      const int s = key[q] / steps, sq = key[q] % steps;
      if (s > t || (s == t && sq == 2 * stage + 1)) late = true;
      if (s == t && sq > 2 * stage + 1) ok = false;
    });
    if (!ok) return false;
    const int k = t * steps + 2 * stage + (late ? 1 : 0);
    key[p] = k;
    int* nk = need.data() + static_cast<std::size_t>(k) * nt;
    deps(p, [&](int q) {
      const int s = key[q] / steps, sq = key[q] % steps;
      if (s != t) nk[s] = std::max(nk[s], sq + 1);
    });
  }
  // The ranges of each step, in ascending position.
  const int nkeys = nt * steps;
  pl.step_ranges.assign(static_cast<std::size_t>(nkeys) + 1, 0);
  for (int p = 0; p < n; ++p)
    if (p == 0 || key[p - 1] != key[p]) pl.step_ranges[key[p] + 1] += 2;
  for (int k = 0; k < nkeys; ++k) pl.step_ranges[k + 1] += pl.step_ranges[k];
  pl.ranges.assign(static_cast<std::size_t>(pl.step_ranges[nkeys]), 0);
  {
    std::vector<int> next(pl.step_ranges.begin(), pl.step_ranges.end() - 1);
    for (int p = 0; p < n;) {
      int e = p + 1;
      while (e < n && key[e] == key[p]) ++e;
      int& at = next[key[p]];
      pl.ranges[at] = p;
      pl.ranges[at + 1] = e;
      at += 2;
      p = e;
    }
  }
  // The waits of each step, leaving out what an earlier step of the same
  // thread already waited for.
  pl.step_waits.assign(static_cast<std::size_t>(nkeys) + 1, 0);
  pl.waits.clear();
  std::vector<int> ensured(static_cast<std::size_t>(nt));
  for (int t = 0; t < nt; ++t) {
    std::fill(ensured.begin(), ensured.end(), 0);
    for (int st = 0; st < steps; ++st) {
      const int k = t * steps + st;
      const int* nk = need.data() + static_cast<std::size_t>(k) * nt;
      for (int s = 0; s < nt; ++s)
        if (nk[s] > ensured[s]) {
          pl.waits.push_back(s);
          pl.waits.push_back(nk[s]);
          ensured[s] = nk[s];
        }
      pl.step_waits[k + 1] = static_cast<int>(pl.waits.size());
    }
  }
  // The waits must let every thread finish: run them (a thread goes on
  // while its next step's waits are met).
  {
    std::vector<int> done(static_cast<std::size_t>(nt), 0);
    for (bool moved = true; moved;) {
      moved = false;
      for (int t = 0; t < nt; ++t)
        for (;;) {
          if (done[t] == steps) break;
          const int k = t * steps + done[t];
          bool met = true;
          for (int w = pl.step_waits[k]; w < pl.step_waits[k + 1] && met; w += 2)
            met = done[pl.waits[w]] >= pl.waits[w + 1];
          if (!met) break;
          ++done[t];
          moved = true;
        }
    }
    for (int t = 0; t < nt; ++t)
      if (done[t] != steps) return false;
  }
  pl.threads = nt;
  pl.steps = steps;
  return true;
}


template <class Value>
void ilu_levels(int n, const IluFactorsOf<Value>& f, IluLevels& lv) {
  const int nt = ThreadPool::get().threads_for(n);
  const bool same = lv.factors == &f && lv.structure == f.structure && lv.n == n;
  if (!same) {
    lv.parked.clear();
    lv.level_sets = false;
    lv.lower_start.assign(1, 0);
    lv.upper_start.assign(1, 0);
  } else if (lv.threads > 1 && lv.threads != nt) {
    // The plans of the count before are kept for its next turn.
    lv.parked.park(lv.threads, lv.lower_pipe, lv.upper_pipe);
  }
  lv.factors = &f;
  lv.structure = f.structure;
  lv.n = n;
  lv.threads = nt;
  lv.lower_pipe.threads = lv.upper_pipe.threads = 0;
  // The plans of this count (or that none suits) known.
  const bool planned = lv.parked.take(nt, lv.lower_pipe, lv.upper_pipe);
  auto plan = [&](int count, IluPipeline& lower, IluPipeline& upper) {
    if (count > 1 && lv.allow_pipelines &&
        !(ilu_pipeline(n, f, true, count, lower) && ilu_pipeline(n, f, false, count, upper)))
      lower.threads = upper.threads = 0;
  };
  if (!planned) plan(nt, lv.lower_pipe, lv.upper_pipe);
  // Level sets only where they will be used (made once for the structure).
  if (nt <= 1 || lv.pipelined() || lv.level_sets) return;
  lv.level_sets = true;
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
  // Rows in the order of the substitution (ascending for L, descending for
  // U), each one level past the highest of the rows it reads.
  auto levels_of = [&](bool lower, std::vector<int>& rows, std::vector<int>& start) {
    for (int r = 0; r < n; ++r) {
      const int i = lower ? r : n - 1 - r;
      int l = 0;
      each_column(f, i, lower, [&](int c) { l = std::max(l, level[c] + 1); });
      level[i] = l;
    }
    place(rows, start);
  };
  levels_of(true, lv.lower_rows, lv.lower_start);
  levels_of(false, lv.upper_rows, lv.upper_start);
}

template <class Value>
void ilu_solve_levels(int n, const IluFactorsOf<Value>& f, const IluLevels& lv, std::span<const double> y,
                      std::span<double> z) {
  assert(ilu_levels_current(f, lv));
  const std::size_t nlower = lv.lower_start.size() - 1, nupper = lv.upper_start.size() - 1;
  const int nt = lv.pipelined() ? lv.threads
                                : std::min(threads_for_levels(n, nlower), threads_for_levels(n, nupper));
  if (nt <= 1) {
    ilu_solve(n, f, y, z);
    return;
  }
  const IluRows<Value> rows(f, y.data(), z.data());
  const bool explicit_columns = f.explicit_columns;
  auto lower_row = [=](int i) {
    if (explicit_columns) rows.template lower<true>(i);
    else rows.template lower<false>(i);
  };
  auto upper_row = [=](int i) {
    if (explicit_columns) rows.template upper<true>(i);
    else rows.template upper<false>(i);
  };
  ThreadPool& pool = ThreadPool::get();
  if (lv.pipelined()) {
    // The lower pipeline, every thread past its end, then the upper one.
    Progress& progress = pool.progress();
    progress.reset(nt);
    const int last = n - 1;
    pool.run(std::ptrdiff_t(nt) * pool.grain(), [&](int t, int k) {
      assert(k == nt);
      ilu_run_pipeline(lv.lower_pipe, t, 0, progress, lower_row);
      const long base = lv.lower_pipe.steps;
      for (int s = 0; s < k; ++s)
        if (s != t) progress.wait_for(s, base);
      ilu_run_pipeline(lv.upper_pipe, t, base, progress, [&](int p) { upper_row(last - p); });
    });
    return;
  }
  JobBarrier barrier(nt);
  pool.run(std::ptrdiff_t(nt) * ThreadPool::get().grain(), [&](int t, int k) {
    assert(k == nt);
    // Level after level, thread t taking its share of each; a barrier
    // after every level but the last of the upper substitution.
    auto by_levels = [&](const std::vector<int>& rows, const std::vector<int>& start, auto&& row, bool last_wait) {
      const std::size_t levels = start.size() - 1;
      for (std::size_t l = 0; l < levels; ++l) {
        std::ptrdiff_t r0, r1;
        const int s = start[l];
        share(start[l + 1] - s, t, k, r0, r1);
        for (std::ptrdiff_t r = r0; r < r1; ++r) row(rows[s + r]);
        if (last_wait || l + 1 < levels) barrier.wait();
      }
    };
    by_levels(lv.lower_rows, lv.lower_start, lower_row, true);
    by_levels(lv.upper_rows, lv.upper_start, upper_row, false);
  });
}

template bool ilu_pipeline(int, const IluFactorsOf<double>&, bool, int, IluPipeline&);
template bool ilu_pipeline(int, const IluFactorsOf<float>&, bool, int, IluPipeline&);
template void ilu_levels(int, const IluFactorsOf<double>&, IluLevels&);
template void ilu_levels(int, const IluFactorsOf<float>&, IluLevels&);
template void ilu_solve_levels(int, const IluFactorsOf<double>&, const IluLevels&, std::span<const double>,
                               std::span<double>);
template void ilu_solve_levels(int, const IluFactorsOf<float>&, const IluLevels&, std::span<const double>,
                               std::span<double>);

}  // namespace pel
