#!/usr/bin/env bash
# Runs the libFuzzer targets (tests/fuzz/targets.txt) of a fuzz build folder:
# each first replays its committed corpus (tests/fuzz/corpus/<name>/), then
# fuzzes from it for a bounded time or number of runs. New inputs go to a
# scratch folder, never into the committed corpus; an input that crashes or
# trips a sanitizer or a check is kept in <build>/fuzz-findings/<name>/.
#
#   scripts/fuzz.sh <fuzz build folder> --seconds S [target...]
#   scripts/fuzz.sh <fuzz build folder> --runs N [target...]
#
# Prints one line of figures per target. The exit status is non-zero when a
# target could not run or found something.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() { echo "usage: scripts/fuzz.sh <fuzz build folder> (--seconds S | --runs N) [target...]" >&2; exit 2; }
[ $# -ge 3 ] || usage
build=$(cd "$1" 2>/dev/null && pwd) || { echo "scripts/fuzz.sh: no build folder $1" >&2; exit 2; }
case $2 in
    --seconds) bound=(-max_total_time="$3") ;;
    --runs) bound=(-runs="$3") ;;
    *) usage ;;
esac
shift 3
wanted=("$@")

# Stack traces with function names and lines.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ] && command -v llvm-symbolizer >/dev/null; then
    export ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer)
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
findings_root=$build/fuzz-findings
failed=0

# stat <log> <name>: a value of libFuzzer's -print_final_stats.
stat() { sed -n "s/^stat::$2: *//p" "$1" | tail -n 1; }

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

    # The seeds, each once: a seed that fails is a known fault come back.
    if ! (cd "$root" && "$program" "${flags[@]}" -artifact_prefix="$findings/" -runs=0 "$corpus") >"$log" 2>&1; then
        echo "$name: FAILED on its committed corpus"
        tail -n 40 "$log"
        return 1
    fi
    local seeds
    seeds=$(find "$corpus" -type f | wc -l)

    local started=$SECONDS status
    (cd "$root" && "$program" "${flags[@]}" -artifact_prefix="$findings/" -print_final_stats=1 -timeout=10 \
        "${bound[@]}" "$scratch/$name" "$corpus") >"$log" 2>&1
    status=$?
    local took=$((SECONDS - started))
    local execs rate added rss cov
    execs=$(stat "$log" number_of_executed_units)
    rate=$(stat "$log" average_exec_per_sec)
    added=$(stat "$log" new_units_added)
    rss=$(stat "$log" peak_rss_mb)
    cov=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1)
    local found
    found=$(find "$findings" -type f -newer "$log.start" 2>/dev/null | wc -l)
    printf '%-17s %10s execs in %4d s, %7s execs/s, %d findings; %s, %d seeds + %s new inputs, peak RSS %s MB\n' \
        "$name" "${execs:-?}" "$took" "${rate:-?}" "$found" "${cov:-cov: ?}" "$seeds" "${added:-?}" "${rss:-?}"
    if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
        echo "$name: FAILED (exit status $status); the input is in $findings/"
        grep -E '^(==[0-9]+==ERROR|SUMMARY|fuzz check failed|  [^ ]|    #[0-9]+ .* in |artifact_prefix)' "$log" |
            head -n 40
        return 1
    fi
}

echo "libFuzzer targets of $build (${bound[*]}), load average $(cut -d' ' -f1-3 /proc/loadavg)"
while read -r name flags; do
    case $name in '' | '#'*) continue ;; esac
    if [ ${#wanted[@]} -gt 0 ] && [[ ! " ${wanted[*]} " == *" $name "* ]]; then continue; fi
    touch "$scratch/$name.log.start"
    # shellcheck disable=SC2086 # the flags are words
    run_target "$name" $flags || failed=1
done <"$root/tests/fuzz/targets.txt"
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$failed"
