#!/usr/bin/env bash
# Runs a command (the test suite) in a network namespace of its own in which
# only loopback is up: a test that aims at any address outside 127.0.0.0/8
# fails at once instead of sending off this machine. Tests that make their own
# namespaces (a veth pair into 10.213.77.0/24) still can from inside it.
# Needs root; elsewhere the command runs in the machine's network, said once.
set -euo pipefail

if [ "${MORVAUP_TEST_NETNS:-}" = 1 ]; then
    exec "$@"   # already inside
fi
if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
    exec unshare -n env MORVAUP_TEST_NETNS=1 bash -c 'ip link set lo up && exec "$@"' bash "$@"
fi
echo "note: no network namespace for the tests (needs root and unshare -n): they run in this machine's network" >&2
exec "$@"
