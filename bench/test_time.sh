#!/usr/bin/env bash
# Wall time of the test runs: `make quick` (build, unit and integration
# tests) and `make test` (everything), each timed as a whole, then a summary
# with the machine's core count and load. Not part of `make bench`: a full
# run takes minutes.
#
#   bench/test_time.sh [--clean] [quick|test]...   (default: quick test)
#
# --clean removes the build folders first, so the figure includes the
# configure and the full build (ccache, when configured, still serves
# objects it has seen). Without it, the figures are those of a rebuild
# with nothing to build.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
clean=0
targets=()
for arg in "$@"; do
    case $arg in
        --clean) clean=1 ;;
        quick | test) targets+=("$arg") ;;
        *) echo "usage: bench/test_time.sh [--clean] [quick|test]..." >&2; exit 2 ;;
    esac
done
[ ${#targets[@]} -gt 0 ] || targets=(quick test)

log_dir=$(mktemp -d)
summary=()
status=0
for target in "${targets[@]}"; do
    if [ "$clean" = 1 ]; then
        rm -rf build/dev build/windows build/asan build/tsan build/fuzz build/wineprefix
    fi
    echo "== make $target$([ "$clean" = 1 ] && echo ' (clean build folders)')"
    started=$(date +%s%N)
    make "$target" >"$log_dir/$target.log" 2>&1
    result=$?
    tenths=$((($(date +%s%N) - started) / 100000000))
    tail -n 3 "$log_dir/$target.log" | sed 's/^/   /'
    line=$(printf 'make %-6s %3d m %2d.%d s  %s' "$target" $((tenths / 600)) $((tenths % 600 / 10)) $((tenths % 10)) \
        "$([ $result -eq 0 ] && echo passed || echo "FAILED (exit status $result, log $log_dir/$target.log)")")
    summary+=("$line")
    [ $result -eq 0 ] || status=1
done
echo
echo "== wall time ($(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%s\n' "${summary[@]}"
exit $status
