#!/usr/bin/env bash
# The tool's main job against the simulated box: a KX210 on a pseudo-terminal
# paced like a 115200-baud line, switched on when the tool opens the port.
# First a ping over the serial line; then, in network mode over loopback, one
# run flashes a demo image with a jffs2 start at 0x600000 (erase after the copy
# answered Yes), verifies the part of the image the erase leaves, and backs up
# the OS area. The backup must hold the image's first 0x600000 bytes and 0xFF
# from there to the end of the OS area (0x7C0000).
set -euo pipefail
BUILD=${1:-build}
CLI=$BUILD/cli/morvaup-cli
. "$(dirname "$0")/sim.sh"
[ -x "$CLI" ] || { echo "demo: $CLI is missing; run make build first" >&2; exit 1; }

BOX_IP=127.0.0.42   # its own loopback address: a test run meanwhile does not collide with it
PC_IP=127.0.0.1
KEPT=$((0x600000))  # the image's bytes before its jffs2 start: what the erase after the copy leaves
IMAGE_SIZE=$((0x620000))
OS_SIZE=$((0x7C0000))

work=$(mktemp -d)
trap 'stop_sim; rm -rf "$work"' EXIT
start=$(date +%s)

verdict() {
    echo "== demo: $1 ($(( $(date +%s) - start )) s)"
    exit "$2"
}

# A text pattern up to the jffs2 start (it never holds the magic 0x19 0x85),
# then one block that begins with the magic.
{
    head -c "$KEPT" < <(yes "MorvaUP demo image, written by make demo.")
    printf '\x19\x85'
    head -c $((IMAGE_SIZE - KEPT - 2)) < <(yes "jffs2 demo node")
} >"$work/demo.img"
head -c "$KEPT" "$work/demo.img" >"$work/demo-kept.img"

echo "== starting the simulated box (KX210, 115200 baud) on a pseudo-terminal, UDP at $BOX_IP"
start_sim "$BUILD/sim/morvabox-sim" "$work" --model KX210 --baud 115200 --box-ip "$BOX_IP" --trace "$work/trace.log"

echo "== morvaup-cli --port $SIM_TTY ping"
"$CLI" --port "$SIM_TTY" --wait-box 20 --lang ENG ping || verdict "FAILED: the ping over the serial line ended with status $?" 1

echo "== morvaup-cli --port $SIM_TTY --net --pc-ip $PC_IP --box-ip $BOX_IP --yes flash demo.img verify demo-kept.img backup backup.img"
"$CLI" --port "$SIM_TTY" --wait-box 20 --lang ENG --net --pc-ip "$PC_IP" --box-ip "$BOX_IP" --yes \
    flash "$work/demo.img" verify "$work/demo-kept.img" backup "$work/backup.img" \
    || verdict "FAILED: flash, verify and backup over UDP ended with status $?" 1

echo "== checking the backup against the image"
[ "$(stat -c %s "$work/backup.img")" -eq "$OS_SIZE" ] \
    || verdict "FAILED: the backup has $(stat -c %s "$work/backup.img") bytes, not $OS_SIZE" 1
cmp -n "$KEPT" "$work/backup.img" "$work/demo.img" \
    || verdict "FAILED: the backup's first $KEPT bytes differ from the image" 1
cmp <(tail -c +$((KEPT + 1)) "$work/backup.img") <(head -c $((OS_SIZE - KEPT)) /dev/zero | tr '\0' '\377') \
    || verdict "FAILED: the backup is not 0xFF from 0x600000 to 0x7C0000" 1
verdict "OK: pinged, flashed, verified and backed up; the backup holds the image up to 0x600000 and 0xFF after it" 0
