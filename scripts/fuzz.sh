#!/usr/bin/env bash
# make fuzz FUZZ_SECONDS=N: builds the libFuzzer targets of fuzz/ with clang,
# AddressSanitizer and UBSan, and runs each for N seconds on its seed corpus.
# New inputs go to a scratch corpus in the build folder; the seeds in the
# repository (real frames, and every fixed finding) stay as they are.
# A finding stops that target, keeps its input in the build folder and fails.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-fuzz}
SECONDS_EACH=${2:-60}

# clang and its sanitizer and libFuzzer runtimes (Debian packages).
bash scripts/install-deps.sh clang libclang-rt-dev

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DMORVAUP_FUZZ=ON "${launcher[@]}" >/dev/null
cmake --build "$BUILD" -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
failed=()
for target in $(ls fuzz/corpus); do
  work="$BUILD/fuzz/work/$target"
  findings="$BUILD/fuzz/findings/$target/"
  mkdir -p "$work" "$findings"
  echo "=== $target for ${SECONDS_EACH} s"
  # Loopback only (the datagram target), as the tests.
  if ! scripts/isolated-net.sh "$BUILD/fuzz/$target" -max_total_time="$SECONDS_EACH" -max_len=4096 \
         -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings" \
         "$work" "fuzz/corpus/$target" 2>"$BUILD/fuzz/$target.log"; then
    tail -40 "$BUILD/fuzz/$target.log"
    failed+=("$target")
  fi
  grep -E '^stat::number_of_executed_units|^Done [0-9]+ runs' "$BUILD/fuzz/$target.log" | tail -2 || true
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz findings in: ${failed[*]} (inputs under $BUILD/fuzz/findings/)"
  exit 1
fi
