// A substitution (or the numeric refactorisation) of incomplete LU factors
// pipelined over the threads of the pool.
//
// The rows are taken as positions 0 .. n-1 (the rows themselves for the
// lower factor, the rows from the last for the upper one), each needing
// some positions below it.  The positions fall in lines as long as the
// farthest reach of a row (on a grid in natural order: a row of the grid,
// or a layer), so that a row needs only rows of its own line and of the
// line before.  Each line is split in one block a thread; a stage of a
// thread is its blocks of a few consecutive lines, their boundaries
// shifted back line by line by the farthest forward reach into the line
// before, so that inside a stage a row needs no later thread.  Each stage
// is run in two steps: first the rows that need no later thread (most of
// them), then those that do, with the rows of the stage that need those:
// so a thread waits for the next only near the end of its stage, and the
// threads follow each other at the pace of one stage.
//
// A step waits until the other threads have finished the steps it needs,
// then takes its rows in ascending position: every row is computed from
// final values only, by the same arithmetic as the serial loop, so the
// results are the same on any number of threads.  A plan is checked when
// it is made: each row's needs are covered by the waits, and a run of the
// waits completes (a pattern that does not suit gets no plan).
#pragma once

#include <vector>

#include "solvers/ilu.h"
#include "util/threads.h"

namespace pel {


// (IluPipeline, the plan itself, is in ilu.h.)

// Plans the lower (L, rows ascending) or upper (U, rows descending)
// substitution of the factors on nt threads; false, with pl.threads = 0,
// when no plan suits the pattern.
template <class Value>
bool ilu_pipeline(int n, const IluFactorsOf<Value>& f, bool lower, int nt, IluPipeline& pl);

// Thread t's part of a planned pipeline: fn(p) for the positions of each
// step in turn, after the step's waits; progress is published as `base`
// plus the steps finished, so that two pipelines can follow each other in
// one job.
template <class F>
void ilu_run_pipeline(const IluPipeline& pl, int t, long base, Progress& progress, F&& fn) {
  for (int s = 0; s < pl.steps; ++s) {
    const int k = t * pl.steps + s;
    for (int w = pl.step_waits[k]; w < pl.step_waits[k + 1]; w += 2)
      progress.wait_for(pl.waits[w], base + pl.waits[w + 1]);
    for (int r = pl.step_ranges[k]; r < pl.step_ranges[k + 1]; r += 2)
      for (int p = pl.ranges[r]; p < pl.ranges[r + 1]; ++p) fn(p);
    progress.publish(t, base + s + 1);
  }
}

}  // namespace pel
