#!/usr/bin/env bash
# Builds the program twice (release, and with AddressSanitizer + UBSan and
# every assert on) and runs every test in both trees; then builds the
# solvers' tests once more with ThreadSanitizer (the solvers run on a pool
# of threads) and runs them.
#
# The steps overlap so that the processors stay busy: the release tests run
# while the sanitizer tree builds, and the sanitizer tests while the
# ThreadSanitizer tree builds and runs.  The builds that run beside tests
# are niced, so the tests (some of which time their runs) come first.  Each
# overlapped step writes its output to a log that is printed when the step
# ends; every step prints its wall and processor time.
#
# PELAGOR_JOBS sets the parallel jobs of both the builds and the tests.  By
# default the builds take every processor (at most 12, and at most one per
# 1.5 GB of available memory: a sanitizer compile of a large test file
# takes about that much), and the tests take every processor.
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
fi
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# step NAME COMMAND...: runs the command and prints its times.
step() {
  local TIMEFORMAT="== $1: %R s elapsed, %U s user + %S s system"
  shift
  time "$@"
}
# in_background NAME COMMAND...: runs the command in the background, into
# the log NAME.
declare -A pids=()
in_background() {
  "${@:2}" >"$logs/$1.log" 2>&1 &
  pids[$1]=$!
}
# finish NAME: waits for a step started in the background, prints its log
# and gives its status.
finish() {
  local rc=0
  wait "${pids[$1]}" || rc=$?
  cat "$logs/$1.log"
  [ "$rc" = 0 ] || echo "$1 failed (status $rc)" >&2
  return "$rc"
}

release_build() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j "$build_jobs"
}
release_tests() {
  (cd build && ctest --output-on-failure -j "$test_jobs")
}
asan_build() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELAGOR_SANITIZE=ON >/dev/null
  nice -n 10 cmake --build build-asan -j "$build_jobs"
}
asan_tests() {
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j "$test_jobs")
}
# The tests of what runs on the pool of threads (the solvers, the reading of
# large arrays, the units and the background writer) under ThreadSanitizer,
# in a tree of their own with only those executables (and the program their
# whole runs start), at -O1 with line tables.  The whole runs of
# threads_test and bgwrite_test, which only repeat on the program what their
# in-process cases check, are left to the other trees.
solver_tests="threads_test pcg_test sip_test de4_test ilu_pattern_test newton_kernel_test newton_linear_test solvers_agree_test"
io_tests="arrayread_test units_test bgwrite_test"
tsan_build() {
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
  # shellcheck disable=SC2086
  nice -n 10 cmake --build build-tsan -j "$build_jobs" --target pelagor $solver_tests $io_tests newton_threads_test
}
# The programs run side by side, threads_test in three parts (its two
# longest case groups each on their own), each part with a log of its own.
# The whole runs and the forked child (the sanitizer stops a child that
# starts threads after a fork) are left to the other trees.
tsan_tests() {
  local -a names=() progs=() filters=() pids=()
  local t i n=0 k rc=0
  for t in $solver_tests; do
    [ "$t" = threads_test ] && continue
    names+=("$t") progs+=("$t") filters+=("*")
  done
  names+=(threads_test.pcg threads_test.de4 threads_test) progs+=(threads_test threads_test threads_test)
  filters+=("Threads.Pcg*" "Threads.De4*" "-ThreadsRun.*:Threads.Pcg*:Threads.De4*:Threads.AChildForked*")
  names+=(arrayread_test units_test bgwrite_test) progs+=(arrayread_test units_test bgwrite_test)
  filters+=("*" "*" "BackgroundWrites.*:-BackgroundWrites.AFailedWriteStopsTheRunNamingTheFile:BackgroundWrites.AFileCutShortByItsSizeLimitHoldsTheZerosBeforeTheLimit")
  names+=(newton_threads_test) progs+=(newton_threads_test) filters+=("NewtonThreads.*")
  for i in "${!names[@]}"; do
    (cd build-tsan && TSAN_OPTIONS=halt_on_error=1:abort_on_error=1 \
      "./${progs[i]}" --gtest_filter="${filters[i]}" >"${names[i]}.tsan.log" 2>&1) &
    pids+=($!)
  done
  for i in "${!names[@]}"; do
    if wait "${pids[i]}"; then
      tail -n 1 "build-tsan/${names[i]}.tsan.log"
    else
      cat "build-tsan/${names[i]}.tsan.log"
      echo "ThreadSanitizer run of ${progs[i]} (${filters[i]}) failed" >&2
      rc=1
    fi
  done
  [ "$rc" = 0 ] || return 1
  # One closing line for the tree: the tests its programs passed.
  for i in "${!names[@]}"; do
    k=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' "build-tsan/${names[i]}.tsan.log" | tail -n 1)
    n=$((n + ${k:-0}))
  done
  echo "ThreadSanitizer: $n passed, 0 failed"
}
tsan() {
  step tsan-build tsan_build
  step tsan-tests tsan_tests
}

step release-build release_build
in_background release-tests step release-tests release_tests
in_background asan-build step asan-build asan_build
rc=0
finish release-tests || rc=1
finish asan-build || rc=1
[ "$rc" = 0 ] || exit 1
in_background asan-tests step asan-tests asan_tests
in_background tsan tsan
finish asan-tests || rc=1
finish tsan || rc=1
exit "$rc"
