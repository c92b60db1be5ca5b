#!/usr/bin/env bash
# The fuzz targets at length: each to FUZZ_RUNS executions (default
# 10,000,000) under AddressSanitizer and UndefinedBehaviorSanitizer, one after
# another at low priority, with executions, executions per second and
# findings per target and the load average around them.
#
#   bench/fuzz.sh <fuzz build folder> [target...]
#
# The fuzz build folder is the one `make fuzz` makes (build/fuzz).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: bench/fuzz.sh <fuzz build folder> [target...]" >&2; exit 2; }
build=$1
shift
exec nice -n 10 "$root/scripts/fuzz.sh" "$build" --runs "${FUZZ_RUNS:-10000000}" "$@"
