#!/usr/bin/env bash
# The window-state file under kill -9: TRIALS times (default 100) a process
# saves the file over and over and is killed at a random moment; each time
# the file left behind must decode. The same trials with a plain
# truncate-and-write show what the atomic save prevents. Also prints the
# time of one atomic save (it waits for the disk twice).
#
#   bench/window_state_kill.sh [build-dir]      (default build/dev)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/dev}
program=$build/bench/bench_window_state_saver
trials=${TRIALS:-100}
if [ ! -x "$program" ]; then
    cmake --build "$build" --target bench_window_state_saver >/dev/null
fi
# On the build's disk, as the program's state folder would be on the user's.
work=$(mktemp -d "$build/bench-window-state.XXXXXX")
trap 'rm -rf "$work"' EXIT

# trials <mode>: prints how many of the files left behind decode, and how
# many temporary files the kills left beside them.
trials() {
    local mode=$1 good=0 left=0 saver
    for _ in $(seq "$trials"); do
        rm -rf "$work/state"
        mkdir -p "$work/state"
        "$program" save "$work/state" "$mode" &
        saver=$!
        for _ in $(seq 500); do [ -e "$work/state/ready" ] && break; sleep 0.01; done
        # 0 to 49 ms into the saves.
        sleep "0.0$(printf '%02d' $((RANDOM % 50)))"
        kill -9 "$saver"
        wait "$saver" 2>/dev/null || true
        if "$program" check "$work/state" >"$work/why"; then
            good=$((good + 1))
        fi
        left=$((left + $(find "$work/state" -name '.window-state.*' | wc -l)))
    done
    echo "$good $left"
}

read -r atomic atomic_left < <(trials atomic)
read -r in_place _ < <(trials in-place)
mkdir -p "$work/time"
per_save=$("$program" time "$work/time" 200)
echo "atomic save (temporary file, flush, rename): $atomic of $trials files decode after kill -9"
echo "  temporary files left behind by the kills:   $atomic_left"
echo "truncate and write, for contrast:            $in_place of $trials files decode after kill -9"
echo "one atomic save: $per_save µs"
[ "$atomic" -eq "$trials" ]
