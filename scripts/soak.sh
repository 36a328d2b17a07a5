#!/usr/bin/env bash
# A day at the bench, in about half an hour: the window through 200 Connect,
# Flash, Verify and Disconnect cycles in one process (its resident memory and
# open descriptors after the first, middle and last cycle), then 25 bench runs
# of 8 boxes (each run's time). Both fail when something grows or is left
# behind. `make test` runs a short form of each (test_soak_window, test_soak_bench).
set -euo pipefail
BUILD=${1:-build}
SOAK=$(cd "$BUILD" && pwd)/tests/soak
export MORVABOX_SIM=${MORVABOX_SIM:-$(cd "$BUILD" && pwd)/sim/morvabox-sim}
export QT_QPA_PLATFORM=offscreen
# A long form runs for many minutes in one test function: Qt Test's own limit (5 min) would end it.
export QTEST_FUNCTION_TIMEOUT=${QTEST_FUNCTION_TIMEOUT:-10800000}
CYCLES=${SOAK_CYCLES:-200}
RUNS=${SOAK_RUNS:-25}
BOXES=${SOAK_BOXES:-8}

# The soak's own lines and a failure's whole message; Qt Test's and the platform's chatter left out.
show() { grep -v -E '^(QWARN|QDEBUG|QINFO|QStandardPaths|Config:|\*{9}|PASS )' || true; }

status=0   # each soak runs even when the other failed
echo "== the window: $CYCLES cycles"
MORVAUP_SOAK_CYCLES=$CYCLES "$SOAK/test_soak_window" 2>&1 | show || status=1
echo "== the bench: $RUNS runs of $BOXES boxes"
MORVAUP_SOAK_RUNS=$RUNS MORVAUP_SOAK_BOXES=$BOXES "$SOAK/test_soak_bench" 2>&1 | show || status=1
exit $status
