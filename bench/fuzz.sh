#!/usr/bin/env bash
# The fuzz targets at length: each to FUZZ_RUNS executions (default
# 10,000,000) under AddressSanitizer and UndefinedBehaviorSanitizer, one after
# another at low priority, with executions, executions per second (of wall
# time and of CPU time) and findings per target and the load average around
# them. FUZZ_SECONDS, when set, also bounds each target's time: a target that
# reaches it stops short of FUZZ_RUNS and shows how far it got.
#
#   bench/fuzz.sh <fuzz build folder> [target...]
#
# The fuzz build folder is the one `make fuzz` makes (build/fuzz).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: bench/fuzz.sh <fuzz build folder> [target...]" >&2; exit 2; }
build=$1
shift
bounds=(--runs "${FUZZ_RUNS:-10000000}")
[ -z "${FUZZ_SECONDS:-}" ] || bounds+=(--seconds "$FUZZ_SECONDS")
exec nice -n 10 "$root/scripts/fuzz.sh" "$build" "${bounds[@]}" "$@"
