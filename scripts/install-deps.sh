#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test the program
# (run as root, or through sudo).
set -euo pipefail
pkgs=(g++ cmake make libgtest-dev)
# --bench: also what the benchmarks need
if [ "${1:-}" = "--bench" ]; then pkgs+=(libeigen3-dev); fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
