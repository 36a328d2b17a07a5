#!/usr/bin/env bash
# Prints the benchmarks' figures and their goals (met or not); never fails on them.
set -euo pipefail
BUILD=${1:-build}
# The job benchmarks run the simulated box built next to them.
export MORVABOX_SIM=${MORVABOX_SIM:-$(cd "$BUILD" && pwd)/sim/morvabox-sim}
started=$(date +%s)
found=0
for b in "$BUILD"/bench/bench_*; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  # In a network namespace of their own (where one can be made): they send to
  # loopback only, and 127.0.0.1:19288 is theirs alone, not a test's running beside them.
  bash "$(dirname "$0")/isolated-net.sh" "$b" || echo "$(basename "$b") ended with status $?"
done
[ $found -eq 1 ] || echo "no benchmarks built yet"
echo "== make bench took $(( $(date +%s) - started )) s"
