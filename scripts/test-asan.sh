#!/usr/bin/env bash
# make test-asan: the whole program and every test built with AddressSanitizer
# and UndefinedBehaviorSanitizer in a build folder of its own, then the suite.
# Any report fails the test that caused it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-asan}
JOBS=${2:-$(nproc)}

# GCC's sanitizer runtimes (Debian packages them apart from the compiler).
bash scripts/install-deps.sh libasan8 libubsan1

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVAUP_SANITIZE=ON "${launcher[@]}" >/dev/null
cmake --build "$BUILD" -j "$JOBS"

# Leaks are reported too; any sanitizer report ends the program with a failure.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$BUILD"
QT_QPA_PLATFORM=offscreen ../scripts/isolated-net.sh ctest --output-on-failure -j "$JOBS" --timeout 600
