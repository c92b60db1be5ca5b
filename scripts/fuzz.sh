#!/usr/bin/env bash
# Runs the libFuzzer targets (tests/fuzz/targets.txt) of a fuzz build folder:
# each first replays its committed corpus (tests/fuzz/corpus/<name>/), then
# fuzzes from it for a bounded time and/or number of runs, whichever ends
# first. New inputs go to a scratch folder, never into the committed corpus;
# an input that crashes or trips a sanitizer or a check is kept in
# <build>/fuzz-findings/<name>/.
#
#   scripts/fuzz.sh <fuzz build folder> [--seconds S] [--runs N] [target...]
#
# Prints one line of figures per target: executions, wall time and CPU time,
# executions per second of each (on a shared machine the wall-clock rate
# mostly measures the load; the CPU-time rate measures the target). The exit
# status is non-zero when a target could not run or found something, or when
# the runs were interrupted (SIGINT or SIGTERM end the current target with
# its figures so far and skip the rest).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() {
    echo "usage: scripts/fuzz.sh <fuzz build folder> [--seconds S] [--runs N] [target...]" >&2
    exit 2
}
[ $# -ge 1 ] || usage
build=$(cd "$1" 2>/dev/null && pwd) || { echo "scripts/fuzz.sh: no build folder $1" >&2; exit 2; }
shift
bound=()
while [ $# -ge 2 ]; do
    case $1 in
        --seconds) bound+=(-max_total_time="$2") ;;
        --runs) bound+=(-runs="$2") ;;
        *) break ;;
    esac
    shift 2
done
[ ${#bound[@]} -gt 0 ] || usage
wanted=("$@")

# Stack traces with function names and lines.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ]; then
    for symbolizer in llvm-symbolizer llvm-symbolizer-16 /usr/lib/llvm-16/bin/llvm-symbolizer; do
        if command -v "$symbolizer" >/dev/null; then
            ASAN_SYMBOLIZER_PATH=$(command -v "$symbolizer")
            export ASAN_SYMBOLIZER_PATH
            break
        fi
    done
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# libFuzzer stops on the same signal, prints its figures and exits with
# status 72: the figures are still shown, then nothing more runs.
interrupted=0
current=
trap 'interrupted=1; [ -z "$current" ] || kill -TERM "$current" 2>/dev/null' INT TERM
findings_root=$build/fuzz-findings
failed=0

# stat <log> <name>: a value of libFuzzer's -print_final_stats.
stat() { sed -n "s/^stat::$2: *//p" "$1" | tail -n 1; }

# children_cpu: the user + system seconds of the children waited for so far
# (the second line of bash's `times`, which must run in this shell, not in a
# command substitution's).
children_cpu() {
    times >"$scratch/times"
    sed -n 2p "$scratch/times" |
        awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } printf "%.2f", t }'
}

run_target() {
    local name=$1
    shift
    local flags=("$@")
    local program=$build/tests/fuzz/fuzz_$name
    local corpus=$root/tests/fuzz/corpus/$name
    if [ ! -x "$program" ]; then
        echo "$name: no $program (build the target fuzz_$name)"
        return 1
    fi
    local findings=$findings_root/$name
    mkdir -p "$findings" "$scratch/$name"
    local log=$scratch/$name.log
    touch "$log.start"

    # The seeds, each once: a seed that fails is a known fault come back.
    if ! (cd "$root" && "$program" "${flags[@]}" -artifact_prefix="$findings/" -runs=0 "$corpus") >"$log" 2>&1; then
        [ "$interrupted" -eq 1 ] && return 1
        echo "$name: FAILED on its committed corpus"
        tail -n 40 "$log"
        return 1
    fi
    local seeds
    seeds=$(find "$corpus" -type f | wc -l)

    # In the background, so that a signal to this script reaches the fuzzer
    # (the trap above) and the wait below returns its status after it has
    # printed its figures.
    local started=$SECONDS cpu_before cpu_after status
    children_cpu >"$scratch/cpu"
    cpu_before=$(<"$scratch/cpu")
    (cd "$root" && exec "$program" "${flags[@]}" -artifact_prefix="$findings/" -print_final_stats=1 -timeout=10 \
        "${bound[@]}" "$scratch/$name" "$corpus") >"$log" 2>&1 &
    current=$!
    wait "$current"
    status=$?
    while kill -0 "$current" 2>/dev/null; do
        wait "$current"
        status=$?
    done
    current=
    local took=$((SECONDS - started))
    local execs rate added rss cov cpu cpu_rate
    execs=$(stat "$log" number_of_executed_units)
    rate=$(stat "$log" average_exec_per_sec)
    added=$(stat "$log" new_units_added)
    rss=$(stat "$log" peak_rss_mb)
    cov=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1)
    children_cpu >"$scratch/cpu"
    cpu_after=$(<"$scratch/cpu")
    cpu=$(awk -v a="$cpu_before" -v b="$cpu_after" 'BEGIN { printf "%.0f", b - a }')
    cpu_rate=$(awk -v n="${execs:-0}" -v a="$cpu_before" -v b="$cpu_after" \
        'BEGIN { if (n > 0 && b > a) printf "%.0f", n / (b - a); else printf "?" }')
    local found
    found=$(find "$findings" -type f -newer "$log.start" 2>/dev/null | wc -l)
    printf '%-17s %10s execs in %4d s (%4s s CPU), %6s execs/s (%6s per CPU second), %d findings; %s, %d seeds + %s new inputs, peak RSS %s MB\n' \
        "$name" "${execs:-?}" "$took" "${cpu:-?}" "${rate:-?}" "$cpu_rate" "$found" "${cov:-cov: ?}" "$seeds" \
        "${added:-?}" "${rss:-?}"
    if [ "$found" -ne 0 ] || { [ "$status" -ne 0 ] && [ "$interrupted" -eq 0 ]; }; then
        echo "$name: FAILED (exit status $status); the input is in $findings/"
        grep -E '^(==[0-9]+==ERROR|SUMMARY|fuzz check failed|  [^ ]|    #[0-9]+ .* in |artifact_prefix)' "$log" |
            head -n 40
        return 1
    fi
    if [ "$interrupted" -eq 1 ]; then
        echo "$name: interrupted before its bound (${bound[*]})"
        return 1
    fi
}

echo "libFuzzer targets of $build (${bound[*]}), load average $(cut -d' ' -f1-3 /proc/loadavg)"
while read -r name flags; do
    case $name in '' | '#'*) continue ;; esac
    if [ ${#wanted[@]} -gt 0 ] && [[ ! " ${wanted[*]} " == *" $name "* ]]; then continue; fi
    # shellcheck disable=SC2086 # the flags are words
    run_target "$name" $flags || failed=1
    [ "$interrupted" -eq 0 ] || break
done <"$root/tests/fuzz/targets.txt"
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$failed"
