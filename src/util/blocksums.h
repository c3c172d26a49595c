// Sums over the cells of a grid (or the columns of a layer) that come out
// the same on any number of threads: the items are cut into fixed blocks
// whose size depends only on their count, each block is summed in the order
// of its items on whichever thread takes it, and the blocks' sums are added
// in the order of the blocks on the calling thread.  Nothing is allocated.
#pragma once

#include <cstddef>

#include "util/threads.h"

namespace pel {

// At most this many blocks, of at least kMinSumBlock items each.
inline constexpr std::ptrdiff_t kMaxSumBlocks = 1024;
inline constexpr std::ptrdiff_t kMinSumBlock = 4096;

// The items of one block of a sum over `count` items.
inline std::ptrdiff_t sum_block_size(std::ptrdiff_t count) {
  const std::ptrdiff_t by_count = (count + kMaxSumBlocks - 1) / kMaxSumBlocks;
  return by_count > kMinSumBlock ? by_count : kMinSumBlock;
}

// Sums of `count` items on the pool (a job of `work` units decides how many
// threads take part): add(i0, i1, acc) adds the items [i0, i1) of one block,
// in order, to acc (Acc{} at the start of the block); it may also store each
// item's own result, as every item belongs to exactly one block.  Returns
// Acc{} += the blocks' sums in order (Acc has operator+=).
template <class Acc, class Add>
Acc block_sums(std::ptrdiff_t count, std::ptrdiff_t work, Add&& add) {
  if (count <= 0) return Acc{};
  const std::ptrdiff_t size = sum_block_size(count);
  const std::ptrdiff_t blocks = (count + size - 1) / size;
  Acc part[kMaxSumBlocks];
  ThreadPool::get().run_shared(work, [&](int t, int nt) {
    std::ptrdiff_t b0, b1;
    share(blocks, t, nt, b0, b1);
    for (std::ptrdiff_t b = b0; b < b1; ++b) {
      Acc acc{};
      const std::ptrdiff_t i0 = b * size;
      const std::ptrdiff_t i1 = i0 + size < count ? i0 + size : count;
      add(i0, i1, acc);
      part[b] = acc;
    }
  });
  Acc total{};
  for (std::ptrdiff_t b = 0; b < blocks; ++b) total += part[b];
  return total;
}

// Sums of inflows and outflows (magnitudes) of one budget term.
struct InOutSums {
  double in = 0.0, out = 0.0;
  InOutSums& operator+=(const InOutSums& o) {
    in += o.in;
    out += o.out;
    return *this;
  }
};

// `value` (a span's elements [0, count)) set on the pool, each thread its
// share: for clearing the large arrays of the formulate and budget steps.
template <class T>
void parallel_fill(T* data, std::ptrdiff_t count, T value) {
  parallel_ranges(count, count, [&](std::ptrdiff_t i0, std::ptrdiff_t i1) {
    for (std::ptrdiff_t i = i0; i < i1; ++i) data[i] = value;
  });
}

}  // namespace pel
