#!/usr/bin/env bash
# Builds the Windows-only platform files and their plain C++ tests with
# MinGW-w64 and runs the tests under Wine: headless, in a throw-away Wine
# prefix, with Mono and Gecko switched off so Wine asks to download nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
OUT=$BUILD/wincheck
started=$(date +%s)

bash scripts/install-deps.sh g++-mingw-w64-x86-64 wine wine64 socat

cmake -S wincheck -B "$OUT" -DCMAKE_TOOLCHAIN_FILE="$PWD/wincheck/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$OUT" -j "$(nproc)"

export WINEPREFIX WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
WINEPREFIX=$(mktemp -d)
unset DISPLAY WAYLAND_DISPLAY
WINE_LOG=$OUT/wine.log
SOCAT_PID=
cleanup() {
  [ -n "$SOCAT_PID" ] && kill "$SOCAT_PID" 2>/dev/null
  wineserver -k 2>/dev/null || true   # only the server of this prefix
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

echo "== Wine prefix in $WINEPREFIX (Wine's own messages go to $WINE_LOG)"
wine wineboot --init >"$WINE_LOG" 2>&1

# Two COM ports joined to each other: a linked pseudo-terminal pair, each end
# named as a COM port in the prefix's device folder.
PC_PORT=COM41 BOX_PORT=COM42
socat pty,raw,echo=0,link="$WINEPREFIX/pc-tty" pty,raw,echo=0,link="$WINEPREFIX/box-tty" 2>>"$WINE_LOG" &
SOCAT_PID=$!
for _ in $(seq 50); do
  [ -e "$WINEPREFIX/pc-tty" ] && [ -e "$WINEPREFIX/box-tty" ] && break
  sleep 0.1
done
ln -s "$(readlink "$WINEPREFIX/pc-tty")" "$WINEPREFIX/dosdevices/${PC_PORT,,}"
ln -s "$(readlink "$WINEPREFIX/box-tty")" "$WINEPREFIX/dosdevices/${BOX_PORT,,}"

failed=()
for exe in "$OUT"/test_*.exe; do
  name=$(basename "$exe" .exe)
  args=()
  [ "$name" = test_serial_native ] && args=("$PC_PORT" "$BOX_PORT")
  echo "== $name"
  if { [ "$name" = test_stop_signals ] || [ "$name" = test_child_group ]; } && command -v script >/dev/null; then
    # Wine raises console control events only for a program with a console:
    # a pseudo-terminal gives it one. Its output comes back as terminal
    # drawing: blanks as cursor moves, escape sequences to strip.
    timeout 120 script -qec "wine $exe" /dev/null 2>>"$WINE_LOG" </dev/null \
      | sed 's/\x1b\[K\x1b\[1C/ /g; s/\x1b\[[0-9;?]*[A-Za-z]//g; s/\r//g' \
      || failed+=("$name")
    continue
  fi
  timeout 120 wine "$exe" "${args[@]}" 2>>"$WINE_LOG" || failed+=("$name")
done

echo "== windows-check took $(( $(date +%s) - started )) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed under Wine: ${failed[*]} (Wine's messages: $WINE_LOG)" >&2
  exit 1
fi
