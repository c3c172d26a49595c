#!/usr/bin/env bash
# Builds the program twice (release, and with AddressSanitizer + UBSan and
# every assert on) and runs every test in both trees; then builds the
# solvers' tests once more with ThreadSanitizer (the solvers run on a pool
# of threads) and runs them.  PELAGOR_JOBS sets the
# parallel jobs of both the builds and the tests.  By default the builds take
# every processor (at most 12, and at most one per 1.5 GB of available
# memory: a sanitizer compile of a large test file takes about that much),
# and the tests at most 6 processors: the damaged-input harness times each
# of its runs, and a machine crowded with sanitizer runs would slow them
# past their limits.
set -euo pipefail
cd "$(dirname "$0")/.."
cpus=$(nproc)
if [ -n "${PELAGOR_JOBS:-}" ]; then
  build_jobs=$PELAGOR_JOBS
  test_jobs=$PELAGOR_JOBS
else
  build_jobs=$cpus
  [ "$build_jobs" -gt 12 ] && build_jobs=12
  avail_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
  if [ "${avail_kb:-0}" -gt 0 ]; then
    by_memory=$((avail_kb / 1500000))
    [ "$by_memory" -lt 1 ] && by_memory=1
    [ "$build_jobs" -gt "$by_memory" ] && build_jobs=$by_memory
  fi
  test_jobs=$cpus
  [ "$test_jobs" -gt 6 ] && test_jobs=6
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$build_jobs"
(cd build && ctest --output-on-failure -j "$test_jobs")
# The Newton, GMRES and XMD tests, and the runs under a memory limit, once
# more with each BLAS library first on the loader's path (whichever the
# system's alternatives select, the other is tried too).
for blas in /usr/lib/x86_64-linux-gnu/blas /usr/lib/x86_64-linux-gnu/openblas-pthread; do
  [ -e "$blas/libblas.so.3" ] || { echo "no BLAS library in $blas (scripts/install-deps.sh installs both)" >&2; exit 1; }
  (cd build && LD_LIBRARY_PATH="$blas${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    ctest --output-on-failure -j "$test_jobs" -R 'Newton|Gmres|GMRES|Xmd|XMD|MemoryLimit|UnderAMemoryLimit')
done
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELAGOR_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$build_jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$test_jobs")
# The solvers' tests under ThreadSanitizer, in a tree of their own with only
# those executables (and the program their whole runs start).  The whole
# runs of threads_test, which only repeat on the program what its
# in-process cases check, are left to the other trees.
solver_tests="threads_test pcg_test sip_test de4_test ilu_pattern_test newton_kernel_test newton_linear_test solvers_agree_test"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
# shellcheck disable=SC2086
cmake --build build-tsan -j "$build_jobs" --target pelagor $solver_tests
for t in $solver_tests; do
  filter="*"
  [ "$t" = threads_test ] && filter="-ThreadsRun.*"
  (cd build-tsan && TSAN_OPTIONS=halt_on_error=1:abort_on_error=1 "./$t" --gtest_filter="$filter" >"$t.tsan.log" 2>&1) || {
    cat "build-tsan/$t.tsan.log"
    echo "ThreadSanitizer run of $t failed" >&2
    exit 1
  }
  tail -n 1 "build-tsan/$t.tsan.log"
done
# One closing line for the tree: the tests its programs passed.
n=0
for t in $solver_tests; do
  k=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' "build-tsan/$t.tsan.log" | tail -n 1)
  n=$((n + ${k:-0}))
done
echo "ThreadSanitizer: $n passed, 0 failed"
