// Sweeps over a grid in its natural order on the threads of the pool
// (util/threads.h), for recurrences where a cell needs the cells before it
// in its row, in the row before and in the layer before (a forward sweep),
// or those after it (a backward sweep), and gives exactly the values of the
// sweep cell by cell on any number of threads.
//
// The rows of the grid (layer-major, in the order of the sweep) are cut into
// stages, each split into pieces: a stage is a layer split into blocks of
// rows, or a block of rows split into blocks of columns.  Thread t of nt
// takes the same pieces of every stage and starts a stage once thread t-1
// (t+1 backwards) is through it: a piece then needs only pieces of earlier
// stages at its own place (its own thread) and the piece before it in its
// stage (the thread before).  A grid below the pipeline size is one piece
// (`whole`) on the calling thread.
#pragma once

#include <algorithm>
#include <cstddef>

#include "util/threads.h"

namespace pel {

struct GridTiling {
  bool whole = true;      // one stage of one piece: the whole grid in its natural order
  bool by_layer = false;  // stages are layers (pieces: blocks of rows), else blocks of rows (pieces: blocks of columns)
  int ncol = 0, nrow = 0, nlay = 0;
  std::ptrdiff_t rows = 0;        // rows of the grid, nrow * nlay
  std::ptrdiff_t stages = 1;
  std::ptrdiff_t stage_rows = 0;  // rows of a stage (not by layer)
  int pieces = 1;

  // Piece b of stage s: the rows [r0, r1) (0-based, layer-major in the
  // sweep's order) and the columns [c0, c1) (0-based).
  void piece(std::ptrdiff_t s, int b, std::ptrdiff_t& r0, std::ptrdiff_t& r1, int& c0, int& c1) const {
    if (by_layer) {
      r0 = s * nrow + std::ptrdiff_t(nrow) * b / pieces;
      r1 = s * nrow + std::ptrdiff_t(nrow) * (b + 1) / pieces;
      c0 = 0;
      c1 = ncol;
    } else {
      r0 = s * stage_rows;
      r1 = std::min(rows, r0 + stage_rows);
      c0 = static_cast<int>(std::ptrdiff_t(ncol) * b / pieces);
      c1 = static_cast<int>(std::ptrdiff_t(ncol) * (b + 1) / pieces);
    }
  }
  // Cells before piece b within its layer (by layer) or its row.
  std::ptrdiff_t offset(int b) const {
    return by_layer ? std::ptrdiff_t(nrow) * b / pieces * ncol : std::ptrdiff_t(ncol) * b / pieces;
  }
};

// Pieces a stage holds at most.
constexpr int kMaxPieces = 60;

// The tiling of a grid; grids under `pipeline_cells` cells are one piece.
inline GridTiling grid_tiling(int ncol, int nrow, int nlay, std::ptrdiff_t pipeline_cells = 32768) {
  constexpr std::ptrdiff_t kStageCells = 8192;  // so that the threads wait for one another seldom
  constexpr int kPieceColumns = 16;  // fewer pieces than threads, or a few more, leave threads idle
  GridTiling t;
  t.ncol = ncol;
  t.nrow = nrow;
  t.nlay = nlay;
  t.rows = std::ptrdiff_t(nrow) * nlay;
  const std::ptrdiff_t cells = t.rows * ncol;
  if (cells < pipeline_cells || cells == 0) {
    t.stage_rows = t.rows;
    return t;
  }
  t.whole = false;
  if (nlay >= 16 && nrow >= 8 && ncol < 512) {
    t.by_layer = true;
    t.stages = nlay;
    t.stage_rows = nrow;
    t.pieces = std::min(nrow, kMaxPieces);
  } else {
    t.stage_rows = std::clamp<std::ptrdiff_t>(kStageCells / std::max(ncol, 1), 1, std::max<std::ptrdiff_t>(1, t.rows / 32));
    t.stages = (t.rows + t.stage_rows - 1) / t.stage_rows;
    t.pieces = std::clamp(ncol / kPieceColumns, 1, kMaxPieces);
  }
  return t;
}

// Threads a pipelined sweep of `tl` runs on.
inline int pipeline_threads(const GridTiling& tl) {
  if (tl.pieces <= 1) return 1;
  const int nt = ThreadPool::get().threads_for(tl.rows * tl.ncol);
  return std::min(nt, tl.pieces);
}

// The threads of a pipelined sweep of `tl`: body(t, b0, b1, stages) on
// each thread t (0 .. nt-1, nt from pipeline_threads), which takes the
// pieces [b0, b1) of every stage; stages(g) calls g(s) on the stages in
// the sweep's order (ascending, or descending when `reverse`), each once
// the thread before is through it.  One thread runs on the caller.
template <class Body>
void run_pipeline_threads(const GridTiling& tl, bool reverse, Body&& body) {
  const int nt = pipeline_threads(tl);
  auto order = [&tl, reverse](std::ptrdiff_t k) { return reverse ? tl.stages - 1 - k : k; };
  if (nt == 1) {
    body(0, std::ptrdiff_t(0), std::ptrdiff_t(tl.pieces), [&](auto&& g) {
      for (std::ptrdiff_t k = 0; k < tl.stages; ++k) g(order(k));
    });
    return;
  }
  ThreadPool& pool = ThreadPool::get();
  Progress& prog = pool.progress();
  prog.reset(nt);
  pool.run(nt * pool.grain(), [&](int t, int) {
    std::ptrdiff_t b0, b1;
    share(tl.pieces, t, nt, b0, b1);
    const int before = reverse ? t + 1 : t - 1;  // the thread whose pieces come first in a stage
    const bool waits = before >= 0 && before < nt;
    body(t, b0, b1, [&](auto&& g) {
      for (std::ptrdiff_t k = 0; k < tl.stages; ++k) {
        if (waits) prog.wait_for(before, k + 1);
        g(order(k));
        prog.publish(t, k + 1);
      }
    });
  });
}

// Rows dealt out to the threads in turn, for the tilings by blocks of rows
// (not by layer): thread t of nt takes the rows t, t + nt, ... of the sweep's
// order, each in chunks of whole pieces (columns), and starts a chunk once
// the thread of the row before is through it.  A row then needs only its own
// chunks before it and the rows before it at the same columns, which are
// through them already, so every cell gets the values of the sweep cell by
// cell.  Each thread reads long runs of memory, a row at a time, where the
// stages of run_pipeline_threads give it short pieces of many rows.
//
// Threads a row pipeline of `tl` runs on (1 for a tiling by layer or whole).
inline int row_pipeline_threads(const GridTiling& tl) {
  if (tl.whole || tl.by_layer || tl.rows < 2 || tl.pieces < 2) return 1;
  const int nt = ThreadPool::get().threads_for(tl.rows * tl.ncol);
  return static_cast<int>(std::min<std::ptrdiff_t>({std::ptrdiff_t(nt), tl.rows, std::ptrdiff_t(tl.pieces)}));
}

// f(t, row, b0, b1) on the pieces [b0, b1) of each chunk of every row
// (0-based, layer-major in the sweep's order), the rows in the sweep's order
// (descending when `reverse`, whose chunks then run from the last column
// down).  One thread runs on the caller; nt from row_pipeline_threads.
template <class F>
void run_row_pipeline(const GridTiling& tl, bool reverse, F&& f) {
  const int nt = row_pipeline_threads(tl);
  // Two chunks per thread in a row: a row is a chunk behind the one before.
  const int chunks = std::min(tl.pieces, 2 * nt);
  auto chunk = [&](int c, int& b0, int& b1) {
    b0 = static_cast<int>(std::ptrdiff_t(tl.pieces) * c / chunks);
    b1 = static_cast<int>(std::ptrdiff_t(tl.pieces) * (c + 1) / chunks);
  };
  auto row_of = [&](std::ptrdiff_t k) { return reverse ? tl.rows - 1 - k : k; };
  if (nt == 1) {
    for (std::ptrdiff_t k = 0; k < tl.rows; ++k)
      for (int q = 0; q < chunks; ++q) {
        int b0, b1;
        chunk(reverse ? chunks - 1 - q : q, b0, b1);
        f(0, row_of(k), b0, b1);
      }
    return;
  }
  ThreadPool& pool = ThreadPool::get();
  Progress& prog = pool.progress();
  prog.reset(nt);
  pool.run(nt * pool.grain(), [&](int t, int) {
    const int before = (t + nt - 1) % nt;  // the thread of the row before
    long seen = 0;                          // its progress as last read
    for (std::ptrdiff_t k = t; k < tl.rows; k += nt) {
      for (int q = 0; q < chunks; ++q) {
        // Progress counts the chunks of the rows in the sweep's order.
        const long need = static_cast<long>(k - 1) * chunks + q + 1;
        if (k > 0 && seen < need) seen = prog.wait_for(before, need);
        int b0, b1;
        chunk(reverse ? chunks - 1 - q : q, b0, b1);
        f(t, row_of(k), b0, b1);
        prog.publish(t, static_cast<long>(k) * chunks + q + 1);
      }
    }
  });
}

// Runs f(t, r0, r1, c0, c1) on every piece of the tiling: forward, stages
// and pieces in ascending order; backward (`reverse`), both descending (f
// then walks its piece backwards too).  t is the thread (0 .. nt-1, nt from
// pipeline_threads), for results kept per thread.
template <class F>
void run_pipeline(const GridTiling& tl, bool reverse, F&& f) {
  run_pipeline_threads(tl, reverse, [&](int t, std::ptrdiff_t b0, std::ptrdiff_t b1, auto&& stages) {
    stages([&](std::ptrdiff_t s) {
      for (std::ptrdiff_t q = b0; q < b1; ++q) {
        const int b = static_cast<int>(reverse ? b1 - 1 - (q - b0) : q);
        std::ptrdiff_t r0, r1;
        int c0, c1;
        tl.piece(s, b, r0, r1, c0, c1);
        f(t, r0, r1, c0, c1);
      }
    });
  });
}

}  // namespace pel
