#!/usr/bin/env bash
# The fault matrix: morvaup-cli against morvabox-sim with one fault at a time,
# crossed with every job and both transports; then a link fault crossed with a
# box fault ("drop-medium-in+reboot-middle"), and the operator's signals at an
# early point, in the write phase and at a late point of each job (a run that
# stops must say so, keep every file, and leave a box the next run flashes).
# Each run is judged only by what the box's flash file and the disk hold
# afterwards, and by the simulator's trace (a fault that never fired is "not
# exercised", never "survived").
#
#   scripts/faults.sh BUILD [--sample] [--jobs N] [--table | --retry]
#
# --sample runs one row per fault (jobs and transports taken in turn), for the
# test suite. --table prints the table of a matrix still running or stopped;
# --retry runs its not-exercised rows again with other seeds. Exit status 1
# on any false success, mute failure, hang, crash or lost file; 2 when the
# matrix could not be set up.
set -uo pipefail

BUILD=${1:?usage: faults.sh BUILD [--sample] [--jobs N] [--table | --retry]}
shift
SAMPLE=0
PARALLEL=
while [ $# -gt 0 ]; do
    case $1 in
    --sample) SAMPLE=1 ;;
    --jobs) PARALLEL=$2; shift ;;
    --row|--one|--table|--retry) break ;;
    *) echo "faults.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
# Runs side by side: a run mostly waits on the box's time-outs (the whole
# matrix takes about two CPU minutes per hour of its runs), so eight per core
# keep the machine far from busy and bring the matrix under 20 minutes on two
# cores. The sample runs inside the test suite, beside other tests: two per core.
if [ -z "$PARALLEL" ]; then
    if [ $SAMPLE = 1 ]; then PARALLEL=$((2 * $(nproc))); else PARALLEL=$((8 * $(nproc))); fi
fi
BUILD=$(cd "$BUILD" && pwd)
[ $SAMPLE = 1 ] && export FAULTS_SAMPLE=1
SIM=$BUILD/sim/morvabox-sim
CLI=$BUILD/cli/morvaup-cli
SELF=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
WORK=${FAULTS_WORK:-$BUILD/faults-run}

# The image: one whole 128 KiB block and a partial one, so the last-block
# paths run too, and small enough that a fault costing a time-out per frame
# still ends within minutes.
IMAGE_SIZE=$((0x21000))
BLOCK=$((0x20000))
OS_SIZE=$((0x7C0000))
# Longest a run may take before it counts as a hang: the wait for the box (10 s),
# the boot dialogue's limit (120 s), one request's seven transmissions at the
# longest reply time-out (7 x 12 s), and a margin for the job's own work.
WAIT_BOX=10
BOUND=$((WAIT_BOX + 120 + 7 * 12 + 30))
KX_PORT=19288   # the box's and the PC's UDP port
# --delay near the PC's one-second reply time-out.
DELAY_MS=800
# Frame-fault rates: low, medium, high.
RATES="low:0.01 medium:0.05 high:0.15"

# ---------------------------------------------------------------- one run

# Starts the simulator with the row's arguments and prints its pty path.
start_sim() {   # DIR ARGS...
    local dir=$1
    shift
    "$SIM" "$@" >"$dir/sim.out" 2>"$dir/sim.err" &
    echo $! >"$dir/sim.pid"
    for _ in $(seq 100); do
        grep -q '^udp ' "$dir/sim.out" 2>/dev/null && break
        sleep 0.05
    done
    awk '/^(pty|serial) /{print $2}' "$dir/sim.out"
}

stop_sim() {   # DIR
    local pid
    pid=$(cat "$1/sim.pid" 2>/dev/null) || return 0
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

model_of() { case $1 in flash-nand|restore) echo KX4020 ;; *) echo KX210 ;; esac; }

# A flash through a bench (of one box, or of three with the fault at one) is
# judged, placed and recovered as a flash.
lone_job() { local j=${1#bench-}; echo "${j#bench3-}"; }

# The command line's words for a job, and the flash state before it.
job_args() {   # JOB DIR
    case $1 in
    ping) echo "ping" ;;
    flash-erase) echo "--yes flash $WORK/image.bin" ;;
    flash) echo "--no flash $WORK/image.bin" ;;
    flash-nand) echo "flash $WORK/image.nfi" ;;
    erase) echo "--yes erase" ;;
    restore) echo "--yes restore-2nd-stage" ;;
    backup) echo "backup $2/bk/backup.bin" ;;
    verify|verify-diff) echo "verify $WORK/image.bin" ;;
    changed-only) echo "--no --changed-only flash $WORK/image.bin" ;;
    bench-flash) echo "--no --events $2/events.jsonl bench $2/bench.txt" ;;   # its line is written by the row
    esac
}

flash_before() {   # JOB -> the file the box's flash starts from
    case $1 in
    verify) echo "$WORK/holds-image-KX210.bin" ;;
    verify-diff|changed-only) echo "$WORK/one-block-off-KX210.bin" ;;
    *) echo "$WORK/base-$(model_of "$1").bin" ;;
    esac
}

same_range() {   # FILE1 OFFSET1 FILE2 OFFSET2 LENGTH
    cmp -s -n "$5" "$1" "$3" "$2" "$4"
}

# Whether the flash (and the backup) hold what a successful run must leave.
state_correct() {   # JOB DIR
    local job=$1 dir=$2 f=$2/flash.bin b
    b=$(flash_before "$job")
    local size
    size=$(stat -c %s "$f")
    case $job in
    ping|verify|backup) cmp -s "$f" "$b" || return 1 ;;
    flash|flash-nand|changed-only|bench-flash|bench3-flash)
        same_range "$f" 0 "$WORK/image.bin" 0 $IMAGE_SIZE || return 1
        # the rest of the partly written block may be erased; beyond it nothing changes
        local end=$(( (IMAGE_SIZE + BLOCK - 1) / BLOCK * BLOCK ))
        same_range "$f" $end "$b" $end $((size - end)) || return 1 ;;
    flash-erase)
        same_range "$f" 0 "$WORK/image.bin" 0 $IMAGE_SIZE || return 1
        same_range "$f" $IMAGE_SIZE "$WORK/erased.bin" 0 $((OS_SIZE - IMAGE_SIZE)) || return 1
        same_range "$f" $OS_SIZE "$b" $OS_SIZE $((size - OS_SIZE)) || return 1 ;;
    erase)
        same_range "$f" 0 "$WORK/erased.bin" 0 $OS_SIZE || return 1
        same_range "$f" $OS_SIZE "$b" $OS_SIZE $((size - OS_SIZE)) || return 1 ;;
    restore) cmp -s "$f" "$WORK/restored-KX4020.bin" || return 1 ;;
    verify-diff) return 1 ;;   # the flash differs: "holds" is never right
    esac
    if [ "$job" = backup ]; then
        same_range "$dir/bk/backup.bin" 0 "$f" 0 $OS_SIZE || return 1
        [ "$(stat -c %s "$dir/bk/backup.bin")" -eq $OS_SIZE ] || return 1
    fi
    return 0
}

# The trace line that shows the fault bit.
fired() {   # FAULT DIR
    local t=$2/trace.txt
    case $1 in
    none) return 0 ;;
    *+*) fired "${1%%+*}" "$2" && fired "${1#*+}" "$2" ;;
    sig*) [ -e "$2/signalled" ] ;;
    second-run) [ -e "$2/second.rc" ] ;;
    foreign) [ -s "$2/foreign.sent" ] ;;
    drop-*-in) grep -q 'fault: dropped in' "$t" ;;
    drop-*-out) grep -q 'fault: dropped out' "$t" ;;
    corrupt-*-in) grep -q 'fault: corrupted in' "$t" ;;
    corrupt-*-out) grep -q '(fault: corrupted)' "$t" ;;
    duplicate-*-in) grep -q 'fault: duplicated in' "$t" ;;
    duplicate-*-out) grep -q '(fault: duplicate)' "$t" ;;
    delay) grep -q 'fault: frames out held' "$t" ;;
    stall-read) grep -q 'fault: serial line not read' "$t" ;;
    stall-*) grep -q 'fault: loader hangs' "$t" ;;
    reboot-*) grep -q 'fault: reboot after' "$t" ;;
    bad-crc) grep -q 'fault: calccrc32 answers' "$t" ;;
    fail-*) grep -q "fault: op=${1#fail-} answered -1" "$t" ;;
    kill) [ -e "$2/killed" ] ;;
    esac
}

# The simulator's options for a fault.
fault_options() {   # FAULT JOB TRANSPORT
    local f=$1 n
    case $f in
    none|sigpipe|second-run|foreign) ;;
    sig*) signal_pace "$2" ;;
    *+*) fault_options "${f%%+*}" "$2" "$3"; fault_options "${f#*+}" "$2" "$3" ;;
    drop-*|corrupt-*|duplicate-*)
        local kind=${f%%-*} rest=${f#*-}
        local level=${rest%-*} dir=${rest##*-} r
        for r in $RATES; do [ "${r%%:*}" = "$level" ] && echo "--$kind ${r#*:}:$dir"; done ;;
    delay) echo "--delay $DELAY_MS" ;;
    stall-read) echo "--stall-read 3000" ;;
    stall-*|reboot-*)
        n=$(request_at "${f#*-}" "$2" "$3")
        echo "--${f%%-*}-after $n" ;;
    bad-crc) echo "--bad-crc" ;;
    fail-*) echo "--fail ${f#fail-}" ;;
    kill) ;;
    esac
}

# The request count (attach first) at which an early, middle or late fault
# bites, from the fault-free run of the same job.
request_at() {   # early|middle|late JOB TRANSPORT
    local total
    total=$(cat "$WORK/requests-$(lone_job "$2")-$3")
    case $1 in
    # Early: the third request, or sooner in a short job, so that it is
    # never the last one (a fault after the last request changes nothing).
    early) local e=$((total / 4)); echo $((e < 1 ? 1 : e > 3 ? 3 : e)) ;;
    middle) echo $(((total + 1) / 2)) ;;
    late) echo $((total > 1 ? total - 1 : 1)) ;;
    esac
}

requests_in() {   # TRACE: requests the box received (acknowledgements left out)
    [ -e "$1" ] || { echo 0; return; }
    grep -cE ' in (serial|udp) op=([0-24-9]|1[0-9]) ' "$1" 2>/dev/null
}

# The row's own pair of loopback addresses (the box's even, the PC's odd); the
# sample keeps apart from a whole matrix running at the same time.
row_address() {   # INDEX 2|3
    local net=$(($1 / 100 + 1))
    [ "${FAULTS_SAMPLE:-0}" = 1 ] && net=$((net + 100))
    echo 127.0.$net.$((2 * ($1 % 100) + $2))
}

# Sends the row's signal to the run once the row's point is reached: a request
# count early or late; for the write phase the box's first progress frame of
# an erase or copy, when at least one block has changed (stopping there at
# once would leave the flash partly written); "twice" sends a second once the
# run said it put the first off.
signal_at_point() {   # DIR FAULT JOB TRANSPORT PID
    local dir=$1 fault=$2 job=$3 transport=$4 pid=$5
    local name=${fault%%-*} point=${fault#*-} at=0
    name=${name#sig}
    name=${name^^}
    case $point in early|late) at=$(request_at "$point" "$job" "$transport") ;; esac
    for _ in $(seq $((BOUND * 100))); do
        [ -e "$dir/cli.done" ] && return
        case $point in
        write|twice) grep -qE ' out (serial|udp) op=14 ' "$dir/trace.txt" 2>/dev/null && break ;;
        *) [ "$(requests_in "$dir/trace.txt")" -ge "$at" ] && break ;;
        esac
        sleep 0.01
    done
    [ -e "$dir/cli.done" ] && return
    kill -s "$name" "$pid" 2>/dev/null && touch "$dir/signalled"
    [ "$point" = twice ] || return
    for _ in $(seq $((BOUND * 20))); do
        [ -e "$dir/cli.done" ] && return
        grep -q 'the flash is being written' "$dir/err.txt" && break
        sleep 0.05
    done
    kill -s "$name" "$pid" 2>/dev/null && touch "$dir/signalled-twice"
}

# A signal row's box answers each request some tens of milliseconds late and
# erases and copies at a real flash's pace, so that the run is still waiting
# on the request (or inside the write phase) the watcher saw begin. A backup's
# thousands of data frames keep it busy with a shorter hold.
signal_pace() {   # JOB
    case $1 in
    backup) echo "--delay 5" ;;
    *) echo "--delay 40 --erase-ms 300 --copy-ms 300" ;;
    esac
}

# A signal row's run: in the background, with the stop signals' default
# handling restored (a shell's background jobs, and anything started from
# one, ignore SIGINT, and the run keeps a signal ignored from its start);
# killed when it outlives the bound. Its exit status goes to DIR/rc.
run_signalled() {   # DIR FAULT JOB TRANSPORT CLI-ARGS...
    local dir=$1 fault=$2 job=$3 transport=$4
    shift 4
    env --default-signal=INT,TERM,HUP "$CLI" "$@" >"$dir/out.txt" 2>"$dir/err.txt" &
    local pid=$!
    signal_at_point "$dir" "$fault" "$job" "$transport" "$pid" &
    local watcher=$!
    (
        for _ in $(seq $((BOUND * 10))); do
            kill -0 "$pid" 2>/dev/null || exit 0
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null
    ) &
    local bound=$!
    wait "$pid"
    local rc=$?
    touch "$dir/cli.done"
    wait "$watcher" "$bound" 2>/dev/null
    echo "$rc" >"$dir/rc"
}

# After a stopped run: the box is switched off and on, and the same job run
# without any fault must then succeed and leave the flash (and backup) right.
recovers() {   # DIR JOB PTY NET-ARGS...
    local dir=$1 job=$2 pty=$3
    shift 3
    job=$(lone_job "$job")
    kill -USR1 "$(cat "$dir/sim.pid")" 2>/dev/null
    # shellcheck disable=SC2046
    timeout -k 5 $BOUND "$CLI" --port "$pty" "$@" --lang ENG --wait-box $WAIT_BOX $(job_args "$job" "$dir") \
        >"$dir/recovery.out" 2>"$dir/recovery.err"
    local rc=$?
    echo "$rc" >"$dir/recovery.rc"
    case $job in
    verify-diff) [ "$rc" = 8 ] ;;
    *) [ "$rc" = 0 ] && state_correct "$job" "$dir" ;;
    esac
}

# A signal row's outcome: exit 130 with the stopped line and a "stopped"
# box-end; no temporary file and the older backup as it was; after a single
# signal the flash either untouched or whole (a signal in the write phase
# waits for the job), after a second one partly written only when the run
# said so; and then a box the next run flashes. A signal that came after the
# job's end (exit 0, all right) did not exercise the row.
judge_signalled() {   # DIR FAULT JOB RC PTY NET-ARGS...
    local dir=$1 fault=$2 job=$3 rc=$4 pty=$5
    shift 5
    local leftovers
    leftovers=$(find "$dir/bk" -mindepth 1 ! -name backup.bin | head -1)
    if [ -n "$leftovers" ] || [ "$(cat "$dir/bk/backup.bin")" != "an older backup" ]; then
        [ "$rc" = 0 ] && [ "$job" = backup ] && state_correct backup "$dir" && { echo not-exercised; return; }
        echo lost; return
    fi
    if [ "$rc" = 0 ] || grep -qE '"event":"box-end".*"ok":true' "$dir/events.jsonl" 2>/dev/null; then
        # The job had ended: the signal came too late for the row (a run that
        # ended may still be killed by it on its way out).
        if state_correct "$job" "$dir"; then echo not-exercised; else echo false-success; fi
        return
    fi
    [ "$rc" = 130 ] || { echo wrong-exit; return; }
    grep -q ': stopped, nothing more is sent to the box.' "$dir/err.txt" || { echo mute; return; }
    grep -qE '"event":"box-end".*"reason":"stopped"' "$dir/events.jsonl" || { echo mute; return; }
    if ! cmp -s "$dir/flash.bin" "$(flash_before "$job")" && ! state_correct "$job" "$dir"; then
        # Partly written: only a second signal may leave it so, and the run must say it.
        [ "${fault#*-}" = twice ] && grep -q 'partly written' "$dir/err.txt" || { echo lost; return; }
    fi
    recovers "$dir" "$job" "$pty" "$@" || { echo lost; return; }
    echo correct
}

# A bench of three boxes with the row's fault at box A alone: B and C must be
# flashed right whatever A does, A must end right or say why, the bench must
# end 0 or 7 with a box-end for every box, and over UDP all three go through
# the one PC address. "foreign": datagrams from elsewhere to that address
# while the boxes flash.
run_bench3_row() {   # INDEX FAULT JOB TRANSPORT SEED
    local index=$1 fault=$2 job=$3 transport=$4 seed=$5
    local dir=$WORK/rows/$index-$fault-$job-$transport
    rm -rf "$dir"
    local pc
    pc=$(row_address "$index" 3)
    local box slot sub ip pty lines=() boxes=()
    for slot in A B C; do
        sub=$dir
        [ $slot = A ] || sub=$dir/$slot
        mkdir -p "$sub/bk"
        cp "$(flash_before flash)" "$sub/flash.bin"
        printf 'an older backup\n' >"$sub/bk/backup.bin"
        case $slot in A) ip=$(row_address "$index" 2) ;; B) ip=127.1.${pc#127.0.} ;; C) ip=127.2.${pc#127.0.} ;; esac
        # shellcheck disable=SC2046
        pty=$(start_sim "$sub" --model KX210 --box-ip "$ip" --flash-file "$sub/flash.bin" --trace "$sub/trace.txt" \
            --seed "$seed" $([ $slot = A ] && fault_options "$fault" "$job" "$transport"))
        if [ -z "$pty" ]; then
            echo "$fault $job $transport $seed setup 0"
            for box in "${boxes[@]}" "$sub"; do stop_sim "$box"; done
            return
        fi
        boxes+=("$sub")
        lines+=("$slot $pty $([ "$transport" = udp ] && echo "$ip" || echo -) flash $WORK/image.bin")
    done
    printf '%s\n' "${lines[@]}" >"$dir/bench.txt"
    local net=()
    [ "$transport" = udp ] && net=(--pc-ip "$pc")
    if [ "$fault" = foreign ]; then   # a stranger's datagrams at the PC address, from a port of its own
        (
            while [ ! -e "$dir/cli.done" ]; do
                printf 'not a box' >/dev/udp/"$pc"/$KX_PORT 2>/dev/null && echo >>"$dir/foreign.sent"
                sleep 0.05
            done
        ) &
    fi
    local start=$SECONDS rc
    timeout -k 5 $BOUND "$CLI" "${net[@]}" --lang ENG --wait-box $WAIT_BOX --no --events "$dir/events.jsonl" \
        bench "$dir/bench.txt" >"$dir/out.txt" 2>"$dir/err.txt"
    rc=$?
    touch "$dir/cli.done"
    local seconds=$((SECONDS - start))
    echo "$rc" >"$dir/rc"
    for box in "${boxes[@]}"; do stop_sim "$box"; done
    wait 2>/dev/null

    local outcome ends
    ends=$(grep -c '"event":"box-end"' "$dir/events.jsonl" 2>/dev/null)
    if [ "$rc" = 124 ] || [ "$rc" = 137 ] || [ $seconds -ge $BOUND ]; then
        outcome=hang
    elif [ "$rc" != 0 ] && [ "$rc" != 7 ]; then
        outcome=wrong-exit
    elif [ "$ends" != 3 ] || ! tail -1 "$dir/events.jsonl" | grep -q '"event":"bench-end"'; then
        outcome=mute
    elif ! state_correct flash "$dir/B" || ! state_correct flash "$dir/C"; then
        outcome=lost   # a healthy box paid for another's fault
    elif grep '"slot":"A"' "$dir/events.jsonl" | grep -q '"event":"box-end".*"ok":true'; then
        if state_correct flash "$dir"; then outcome=correct; else outcome=false-success; fi
    elif grep '"slot":"A"' "$dir/events.jsonl" | grep -q '"event":"box-end".*"reason":""'; then
        outcome=mute
    else
        outcome=honest
    fi
    case $outcome in
    correct|honest) fired "$fault" "$dir" || outcome=not-exercised ;;
    esac
    echo "$fault $job $transport $seed $outcome $seconds"
}

# Waits until the box has seen the middle request of the job; false when the
# run ended first.
at_middle() {   # DIR JOB TRANSPORT
    local at
    at=$(request_at middle "$2" "$3")
    for _ in $(seq $((BOUND * 20))); do
        [ -e "$1/cli.done" ] && return 1
        [ "$(requests_in "$1/trace.txt")" -ge "$at" ] && return 0
        sleep 0.05
    done
    [ ! -e "$1/cli.done" ]
}

# One row: prints "FAULT JOB TRANSPORT SEED OUTCOME SECONDS".
run_row() {   # INDEX FAULT JOB TRANSPORT SEED
    [ "$3" = bench3-flash ] && { run_bench3_row "$@"; return; }
    local index=$1 fault=$2 job=$3 transport=$4 seed=$5
    local dir=$WORK/rows/$index-$fault-$job-$transport
    rm -rf "$dir"
    mkdir -p "$dir/bk"
    local model
    model=$(model_of "$job")
    cp "$(flash_before "$job")" "$dir/flash.bin"
    printf 'an older backup\n' >"$dir/bk/backup.bin"
    local box pc
    box=$(row_address "$index" 2)
    pc=$(row_address "$index" 3)
    local net=()
    [ "$transport" = udp ] && net=(--net --pc-ip "$pc" --box-ip "$box")
    # shellcheck disable=SC2046
    local pty
    pty=$(start_sim "$dir" --model "$model" --box-ip "$box" --flash-file "$dir/flash.bin" --trace "$dir/trace.txt" \
        --seed "$seed" $(fault_options "$fault" "$job" "$transport"))
    if [ -z "$pty" ]; then
        echo "$fault $job $transport $seed setup 0"
        return
    fi
    if [ "$fault" = kill ]; then
        (
            at_middle "$dir" "$job" "$transport" || exit 0
            kill -KILL "$(cat "$dir/sim.pid")" && touch "$dir/killed"
        ) &
    fi
    if [ "$fault" = second-run ]; then   # another run on the same port while this one works
        (
            at_middle "$dir" "$job" "$transport" || exit 0
            timeout -k 5 $BOUND "$CLI" --port "$pty" --lang ENG --wait-box 1 ping >"$dir/second.out" 2>"$dir/second.err"
            echo $? >"$dir/second.rc"
        ) &
    fi
    local args=(--port "$pty" "${net[@]}")
    if [ "$job" = bench-flash ]; then   # the bench gets the box from its file, and the PC address alone
        printf 'A %s %s flash %s\n' "$pty" "$([ "$transport" = udp ] && echo "$box" || echo -)" "$WORK/image.bin" \
            >"$dir/bench.txt"
        args=()
        [ "$transport" = udp ] && args=(--pc-ip "$pc")
    elif [[ $fault == sig* ]]; then
        args+=(--events "$dir/events.jsonl")
    fi
    local start=$SECONDS rc
    # shellcheck disable=SC2046
    case $fault in
    sigpipe)   # standard output closed after its first byte
        timeout -k 5 $BOUND "$CLI" "${args[@]}" --lang ENG --wait-box $WAIT_BOX $(job_args "$job" "$dir") \
            2>"$dir/err.txt" | head -c 1 >"$dir/out.txt"
        rc=${PIPESTATUS[0]}
        touch "$dir/signalled" ;;
    sig*)
        run_signalled "$dir" "$fault" "$job" "$transport" "${args[@]}" --lang ENG --wait-box $WAIT_BOX \
            $(job_args "$job" "$dir")
        rc=$(cat "$dir/rc") ;;
    *)
        timeout -k 5 $BOUND "$CLI" "${args[@]}" --lang ENG --wait-box $WAIT_BOX $(job_args "$job" "$dir") \
            >"$dir/out.txt" 2>"$dir/err.txt"
        rc=$? ;;
    esac
    touch "$dir/cli.done"
    local seconds=$((SECONDS - start))
    echo "$rc" >"$dir/rc"
    # A stopped run's box stays on for the run that must recover it.
    [[ $fault == sig* && $fault != sigpipe ]] || stop_sim "$dir"

    local outcome
    local leftovers
    leftovers=$(find "$dir/bk" -mindepth 1 ! -name backup.bin | head -1)
    if [ "$rc" = 124 ] || [ "$rc" = 137 ] || [ $seconds -ge $BOUND ]; then
        outcome=hang
    elif [[ $fault == sig* && $fault != sigpipe ]]; then
        outcome=$(judge_signalled "$dir" "$fault" "$job" "$rc" "$pty" "${net[@]}")
    elif [ "$rc" -ge 128 ]; then
        outcome=crash
    elif [ -n "$leftovers" ] || { [ "$rc" != 0 ] && [ "$(cat "$dir/bk/backup.bin")" != "an older backup" ]; }; then
        outcome=lost
    elif [ "$rc" = 0 ]; then
        if state_correct "$job" "$dir"; then outcome=correct; else outcome=false-success; fi
    elif [ "$job" = verify-diff ] && [ "$rc" = 8 ] && grep -q 'flash differs from the image' "$dir/err.txt"; then
        outcome=correct   # the right answer for a flash that differs
    elif [ "$fault" = sigpipe ]; then
        outcome=wrong-exit   # a closed standard output must not change the job's own status
    elif [ ! -s "$dir/err.txt" ]; then
        outcome=mute
    else
        outcome=honest
    fi
    stop_sim "$dir"
    wait 2>/dev/null
    # The second run must be refused with "in use" (exit 3), sending nothing.
    if [ "$fault" = second-run ] && [ -e "$dir/second.rc" ] && [ "$(cat "$dir/second.rc")" != 3 ]; then
        outcome=wrong-exit
    fi
    case $outcome in
    correct|honest) fired "$fault" "$dir" || outcome=not-exercised ;;
    esac
    echo "$fault $job $transport $seed $outcome $seconds"
}

# In a network namespace of its own with the row's PC address on loopback, so
# that UDP rows running side by side each have their own pair of addresses.
run_row_isolated() {   # INDEX FAULT JOB TRANSPORT SEED
    local pc
    pc=$(row_address "$1" 3)
    if [ "$4" = udp ]; then
        unshare -rn bash -c 'ip link set lo up && ip addr add "$1"/32 dev lo && shift && exec "$@"' \
            bash "$pc" "$SELF" "$BUILD" --row "$@"
    else
        run_row "$@"
    fi
}

# The table of the results so far, and the status: 1 on any bad outcome.
print_table() {   # SECONDS
    awk -v took="$1" '
    {
        key = sprintf("%-32s %-13s %-7s", $1, $2, $3)
        if (!(key in seen)) { seen[key] = 1; order[++n] = key; seeds[key] = $4 }
        else seeds[key] = seeds[key] "," $4
        count[key, $5]++
        total[$5]++
        rows++
    }
    END {
        split("correct honest false-success mute hang crash lost wrong-exit not-exercised", cols, " ")
        split("7 6 6 4 4 5 4 5 6", widths, " ")
        printf "%-32s %-13s %-7s %-5s %7s %6s %6s %4s %4s %5s %4s %5s %6s\n", "fault", "job", "link", "seed",
               "correct", "honest", "false", "mute", "hang", "crash", "lost", "exit", "not-ex"
        for (i = 1; i <= n; i++) {
            k = order[i]
            printf "%s %-5s", k, seeds[k]
            for (c = 1; c <= 9; c++) printf " %*d", widths[c], count[k, cols[c]]
            printf "\n"
        }
        printf "\n%d runs in %d s: %d correct successes, %d honest failures, %d false successes, %d mute failures, " \
               "%d hangs, %d crashes, %d lost files, %d wrong exit statuses, %d not exercised, %d not set up\n", rows,
               took, total["correct"], total["honest"], total["false-success"], total["mute"], total["hang"],
               total["crash"], total["lost"], total["wrong-exit"], total["not-exercised"], total["setup"]
        bad = total["false-success"] + total["mute"] + total["hang"] + total["crash"] + total["lost"] + \
              total["wrong-exit"] + total["setup"]
        exit bad > 0
    }' <(awk '{ print $4 % 1000, $0 }' "$WORK/results" | sort -s -n -k1,1 | cut -d" " -f2-)   # in row order, retries too
}

# A frame fault at a low rate may miss all of a short job's few frames: such a
# row runs again with other seeds (the table names the last one) before it
# counts as not exercised. A row's seed is its index, plus 1000 per retry.
RETRIES=2
retry_unexercised() {
    local try
    for try in $(seq $RETRIES); do
        grep -q ' not-exercised ' "$WORK/results" || return 0
        grep -v ' not-exercised ' "$WORK/results" >"$WORK/results.kept"
        awk -v k="$try" '$5 == "not-exercised" { i = $4 % 1000; print i, $1, $2, $3, i + 1000 * k }' "$WORK/results" |
            xargs -P "$PARALLEL" -L 1 "$SELF" "$BUILD" --one >>"$WORK/results.kept"
        mv "$WORK/results.kept" "$WORK/results"
    done
}

if [ "${1:-}" = --table ]; then   # the table of a matrix still running, or stopped
    print_table 0
    exit
fi
if [ "${1:-}" = --retry ]; then   # the retries alone, on a matrix that has run
    export FAULTS_WORK=$WORK
    started=$SECONDS
    retry_unexercised
    print_table $((SECONDS - started))
    exit
fi
if [ "${1:-}" = --row ]; then
    shift
    run_row "$@"
    exit 0
fi
if [ "${1:-}" = --one ]; then
    shift
    run_row_isolated "$@"
    exit 0
fi

# ---------------------------------------------------------------- set-up

for tool in cmp unshare ip timeout; do
    command -v $tool >/dev/null || { echo "faults.sh: needs $tool (Debian: diffutils, util-linux, iproute2, coreutils)" >&2; exit 2; }
done
[ -x "$SIM" ] && [ -x "$CLI" ] || { echo "faults.sh: build morvabox-sim and morvaup-cli first (make build)" >&2; exit 2; }
if ! unshare -rn true 2>/dev/null; then
    echo "faults.sh: the UDP rows need network namespaces (unshare -rn): run as root or allow user namespaces" >&2
    exit 2
fi
export FAULTS_WORK=$WORK
rm -rf "$WORK"
mkdir -p "$WORK/rows"
started=$SECONDS

# Images: a fixed pattern with no jffs2 magic, so a NOR flash offers the erase after the copy.
LC_ALL=C awk -v n=$IMAGE_SIZE 'BEGIN { for (i = 0; i < n; i++) printf "%c", (i * 7 + int(i / 4096) + 1) % 251 + 1 }' \
    >"$WORK/image.bin"
cp "$WORK/image.bin" "$WORK/image.nfi"
head -c $OS_SIZE /dev/zero | tr '\0' '\377' >"$WORK/erased.bin"
for model in KX210 KX4020; do
    mkdir -p "$WORK/seed-$model"
    start_sim "$WORK/seed-$model" --model $model --box-ip "$(row_address 0 2)" --flash-file "$WORK/base-$model.bin" >/dev/null
    stop_sim "$WORK/seed-$model"
    [ -s "$WORK/base-$model.bin" ] || { echo "faults.sh: the simulator made no flash file" >&2; exit 2; }
done
cp "$WORK/base-KX210.bin" "$WORK/holds-image-KX210.bin"
dd if="$WORK/image.bin" of="$WORK/holds-image-KX210.bin" conv=notrunc status=none
# The image's first block with the base's bytes: one block to write again.
cp "$WORK/holds-image-KX210.bin" "$WORK/one-block-off-KX210.bin"
dd if="$WORK/base-KX210.bin" of="$WORK/one-block-off-KX210.bin" bs=$BLOCK count=1 conv=notrunc status=none

JOBS=${FAULTS_JOBS:-"ping flash-erase flash flash-nand erase restore backup verify verify-diff changed-only"}
TRANSPORTS="serial udp"

# The second stage as our own fault-free restore writes it: what every other
# restore must leave. The fault-free rows below check the run's twin.
run_row_isolated 99 none restore serial 1 >/dev/null
cp "$WORK/rows/99-none-restore-serial/flash.bin" "$WORK/restored-KX4020.bin"
rm -rf "$WORK/rows/99-none-restore-serial"   # not a row of the table: its twin below is
if cmp -s "$WORK/restored-KX4020.bin" "$WORK/base-KX4020.bin"; then
    echo "faults.sh: the fault-free second-stage restore wrote nothing" >&2
    exit 2
fi

# Fault-free runs: every job must succeed, and they give the request counts
# the early, middle and late faults are placed by.
index=0
for job in $JOBS; do
    for transport in $TRANSPORTS; do
        index=$((index + 1))
        echo "$index none $job $transport 1"
    done
done | xargs -P "$PARALLEL" -L 1 "$SELF" "$BUILD" --one >>"$WORK/results"
for job in $JOBS; do
    for transport in $TRANSPORTS; do
        requests_in "$(ls -d "$WORK"/rows/*-none-$job-$transport)/trace.txt" >"$WORK/requests-$job-$transport"
        # Faults placed at request 0 would never bite: stop rather than report them.
        if ! [ "$(cat "$WORK/requests-$job-$transport")" -ge 1 ] 2>/dev/null; then
            echo "faults.sh: the fault-free $job over $transport made no request the box saw; see $WORK/rows" >&2
            exit 2
        fi
    done
done

# ---------------------------------------------------------------- the rows

opcodes_of() {   # JOB: the opcodes its own requests use (after the attach and its Ping)
    local dir
    dir=$(ls -d "$WORK"/rows/*-none-$1-serial)
    if [ "$1" = ping ]; then echo 4; return; fi
    grep -oE ' in serial op=[0-9]+ ' "$dir/trace.txt" | awk '{print $3}' | sed 's/op=//' |
        grep -vxE '1|3|4' | sort -un | tr '\n' ' '
}

faults_for() {   # JOB
    local f=() level dir
    for kind in drop corrupt duplicate; do
        for level in low medium high; do
            # A lost data block costs the box's 300 ms re-send: for a backup only the low rate does more than slow it.
            [ "$1" = backup ] && [ "$kind" != duplicate ] && [ $level != low ] && continue
            for dir in in out; do f+=("$kind-$level-$dir"); done
        done
    done
    [ "$1" = backup ] || f+=(delay)
    for when in early middle late; do f+=("stall-$when" "reboot-$when"); done
    f+=(stall-read kill)
    local ops
    ops=$(opcodes_of "$1")
    # A wrong checksum only matters to a job that asks for one (calccrc32).
    case " $ops " in *" 7 "*) f+=(bad-crc) ;; esac
    for op in $ops; do f+=("fail-$op"); done
    echo "${f[@]}"
}

# Two faults at once: a link fault with a box fault, for the jobs that write
# or read the whole image. A pair runs only where both its faults apply to
# the job. A backup's frame faults are at the low rate, as its single rows,
# and its box fails late: its download is one request, and a box that fails
# before it leaves the frame fault nothing to hit.
pairs_for() {   # JOB
    local level=medium when=middle single pair
    [ "$1" = backup ] && level=low when=late
    single=" $(faults_for "$1") "
    for pair in "drop-$level-in+reboot-$when" "corrupt-$level-out+stall-$when" \
                "duplicate-$level-in+fail-8" "delay+bad-crc"; do
        [[ $single == *" ${pair%%+*} "* && $single == *" ${pair#*+} "* ]] && echo "$pair"
    done
}

# The operator's signals: each of SIGINT, SIGTERM and SIGHUP, taken in turn,
# at an early point, in the write phase (jobs that write the flash) and at a
# late point; a second signal in the write phase for a flash.
signals_for() {   # JOB
    local names=(sigint sigterm sighup) turn=$2 point points=(early late)
    opcodes_of "$(lone_job "$1")" | grep -qwE '8|9' && points=(early write late)
    for point in "${points[@]}"; do
        echo "${names[turn % 3]}-$point"
        turn=$((turn + 1))
    done
    [ "$1" = flash ] && echo sigint-twice
    return 0
}

rows=()
for job in $JOBS; do
    for fault in $(faults_for $job); do
        for transport in $TRANSPORTS; do
            rows+=("$fault $job $transport")
        done
    done
done
for job in flash changed-only backup; do
    for fault in $(pairs_for $job); do
        for transport in $TRANSPORTS; do rows+=("$fault $job $transport"); done
    done
done
turn=0
for job in $JOBS bench-flash; do
    [ "$job" = verify-diff ] && continue   # the same run as verify's up to its answer
    for fault in $(signals_for $job $turn); do
        for transport in $TRANSPORTS; do rows+=("$fault $job $transport"); done
    done
    turn=$((turn + 1))
done
# Standard output closed after its first byte: the job goes on to its own end;
# and a second run on the same port, which must be refused and touch nothing.
for job in flash backup verify; do
    for transport in $TRANSPORTS; do rows+=("sigpipe $job $transport"); done
done
for job in flash-erase erase backup; do
    for transport in $TRANSPORTS; do rows+=("second-run $job $transport"); done
done
# A bench of three with one box hanging, restarting or losing frames among
# healthy ones; over UDP the relay of the one PC address under loss,
# duplication and a stranger's datagrams.
for fault in none stall-middle reboot-middle drop-medium-in drop-medium-out duplicate-medium-in duplicate-medium-out; do
    for transport in $TRANSPORTS; do rows+=("$fault bench3-flash $transport"); done
done
rows+=("foreign bench3-flash udp")
if [ $SAMPLE = 1 ]; then
    # Every fault at least once, in both directions, over the jobs and both
    # links; the faults that cost a time-out per frame on the small jobs.
    rows=(
        "drop-low-in flash-erase serial" "drop-medium-out erase udp" "drop-high-in flash serial"
        "corrupt-low-out flash-nand udp" "corrupt-medium-in restore serial" "corrupt-high-out erase udp"
        "duplicate-low-in backup serial" "duplicate-medium-out erase udp" "duplicate-high-in changed-only serial"
        "delay verify udp" "stall-early flash serial" "stall-middle backup udp" "stall-late ping serial"
        "reboot-early erase serial" "reboot-middle flash udp" "reboot-late erase udp"
        "bad-crc verify-diff udp" "bad-crc changed-only serial" "stall-read restore udp"
        "kill flash serial" "kill backup udp" "fail-4 ping serial" "fail-5 flash-nand udp" "fail-6 backup serial"
        "fail-7 verify udp" "fail-8 flash-erase udp" "fail-9 restore serial" "fail-10 erase udp"
        "drop-medium-in+reboot-middle flash udp" "duplicate-low-in+fail-8 changed-only serial"
        "sigint-write flash serial" "sigterm-early backup udp" "sighup-late verify serial" "sigint-twice flash udp"
        "sigterm-write bench-flash udp" "sigpipe flash serial" "second-run erase serial"
        "reboot-middle bench3-flash udp" "foreign bench3-flash udp"
    )
fi

index=100
for row in "${rows[@]}"; do
    index=$((index + 1))
    # Each row's own seed: its number in the list, the same in every run of the matrix.
    echo "$index $row $index"
done | xargs -P "$PARALLEL" -L 1 "$SELF" "$BUILD" --one >>"$WORK/results"
retry_unexercised

# ---------------------------------------------------------------- the table

print_table $((SECONDS - started))
status=$?
if [ $status != 0 ]; then
    echo "faults.sh: FAILED; the runs are in $WORK/rows (out.txt, err.txt, trace.txt, flash.bin)" >&2
    grep -E ' (false-success|mute|hang|crash|lost|wrong-exit|setup) ' "$WORK/results" >&2
fi
exit $status
