#!/usr/bin/env bash
# Builds the program twice (release, and with AddressSanitizer + UBSan and
# every assert on) and runs every test in both trees.  PELAGOR_JOBS sets the
# parallel jobs (default: the processors, at most 6).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${PELAGOR_JOBS:-$(nproc)}
if [ -z "${PELAGOR_JOBS:-}" ] && [ "$jobs" -gt 6 ]; then jobs=6; fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELAGOR_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$jobs")
