#!/usr/bin/env bash
# The whole-run thread figures of two builds side by side, in alternating
# rounds (each round runs the first build, then the second), with the load
# average before each: e2e_bench --threads of each build's bench tree.
#
#   bench/compare_threads.sh OLD_E2E_BENCH NEW_E2E_BENCH ROUNDS [pcg|gmres] [e2e_bench options of the new build]
#
# The first build's e2e_bench runs its own counts (1, 2, 4, 8 and all);
# the options (say --counts 1,8,15,default) go to the second's only.
set -euo pipefail
old=$1 new=$2 rounds=$3 solver=${4:-pcg}
shift $(( $# < 4 ? $# : 4 ))
for ((r = 1; r <= rounds; r++)); do
  echo "=== round $r, first build, $(date -u +%T), load $(cut -d' ' -f1-4 /proc/loadavg)"
  "$old" --threads "$solver"
  echo "=== round $r, second build, $(date -u +%T), load $(cut -d' ' -f1-4 /proc/loadavg)"
  "$new" --threads "$@" "$solver"
done
echo "=== end $(date -u +%T), load $(cut -d' ' -f1-4 /proc/loadavg)"
