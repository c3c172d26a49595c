#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test the program
# (run as root, or through sudo).
set -euo pipefail
# Both BLAS libraries: the reference one the program links against, and
# OpenBLAS (threaded), which the Newton tests are run with once more.
pkgs=(g++ cmake make libgtest-dev libblas-dev libopenblas0-pthread)
# --bench: also what the benchmarks need
if [ "${1:-}" = "--bench" ]; then pkgs+=(libeigen3-dev); fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # Installing OpenBLAS makes Debian's alternatives hand it libblas.so.3 for
  # every program on the machine: keep the selection as it was.
  groups=(libblas.so.3-x86_64-linux-gnu libblas.so-x86_64-linux-gnu
          liblapack.so.3-x86_64-linux-gnu liblapack.so-x86_64-linux-gnu)
  declare -A before=()
  for g in "${groups[@]}"; do
    v=$(update-alternatives --query "$g" 2>/dev/null | awk '/^Value:/ {print $2}') || true
    [ -n "$v" ] && before[$g]=$v
  done
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  for g in "${!before[@]}"; do
    now=$(update-alternatives --query "$g" 2>/dev/null | awk '/^Value:/ {print $2}') || true
    [ "$now" = "${before[$g]}" ] || update-alternatives --set "$g" "${before[$g]}"
  done
fi
