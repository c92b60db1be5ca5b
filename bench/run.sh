#!/usr/bin/env bash
# Runs every benchmark against an existing build folder and prints their
# figures, one heading per benchmark, then a line per benchmark with how it
# ended. Builds nothing itself. A benchmark that fails shows its failure and
# the others still run; the exit status is non-zero if any failed.
#
#   bench/run.sh <build folder>
#
# PART_TIMEOUT (seconds, default 900) bounds each benchmark. The fuzz targets
# run last, in a section of their own, from the fuzz build folder (FUZZ_BUILD,
# default build/fuzz, made by `make fuzz`) and bounded by FUZZ_TIMEOUT
# (seconds, default 3600); SKIP_FUZZ=1 leaves them out.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: bench/run.sh <build folder>" >&2; exit 2; }
build=$(cd "$1" 2>/dev/null && pwd) || { echo "bench/run.sh: no build folder $1" >&2; exit 2; }
part_timeout=${PART_TIMEOUT:-900}

summary=()
failed=0

# part <title> <command...>: runs one benchmark under its heading, its output
# indented beneath.
part() {
    local title=$1
    shift
    echo
    echo "== $title =="
    local started=$SECONDS
    "$@" 2>&1 | sed -u 's/^/   /'
    local status=${PIPESTATUS[0]}
    local took=$((SECONDS - started))
    if [ "$status" -eq 0 ]; then
        summary+=("$(printf '%-34s ok (%d s)' "$title" "$took")")
    else
        failed=1
        echo "   FAILED (exit status $status)"
        summary+=("$(printf '%-34s FAILED, exit status %d (%d s)' "$title" "$status" "$took")")
    fi
}

skip() {
    echo
    echo "== $1 =="
    echo "   skipped: $2"
    summary+=("$(printf '%-34s skipped: %s' "$1" "$2")")
}

# The records reader's throughput for each document, beside the generic
# JSON parser on the same bytes.
records_reader() {
    local program=$build/bench/bench_records_reader
    [ -x "$program" ] || { echo "no $program: build the target bench_records_reader first"; return 1; }
    local out
    out=$(mktemp) || return 1
    # The library's context lines go to stderr: shown only on a failure.
    timeout -k 10 "$part_timeout" "$program" --benchmark_out="$out" --benchmark_out_format=json \
        >/dev/null 2>"$out.err"
    local status=$?
    [ "$status" -eq 0 ] || cat "$out.err"
    if [ "$status" -eq 0 ]; then
        python3 - "$out" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
failed = False
cases = {}
for run in runs:
    # BM_<reader>_<document>
    _, reader, document = run["name"].split("/")[0].split("_", 2)
    if run.get("error_occurred"):
        print(f"{reader} on {document}: error: {run.get('error_message', '')}")
        failed = True
        continue
    cases.setdefault(document, {})[reader] = run["bytes_per_second"] / 1e6
for document, speeds in cases.items():
    line = f"{document:14s}" + "".join(f"   {reader} {mb:8.1f} MB/s" for reader, mb in speeds.items())
    if "RecordsReader" in speeds and "GenericParse" in speeds:
        line += f"   (records reader / generic: {speeds['RecordsReader'] / speeds['GenericParse']:.2f})"
    print(line)
sys.exit(1 if failed else 0)
PY
        status=$?
    fi
    rm -f "$out" "$out.err"
    return "$status"
}

bounded() { timeout -k 10 "$part_timeout" "$@"; }

echo "Tarnwick benchmarks: $build"
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) processors, commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"

part "start-up to first bridge call" bounded bash "$root/bench/startup.sh" "$build"
part "records reader throughput" records_reader
if [ ! -f "$root/bench/http.sh" ]; then
    skip "local endpoint under load" "bench/http.sh is not there"
elif [ ! -x "$build/bench/bench_http_server" ]; then
    skip "local endpoint under load" "no $build/bench/bench_http_server"
else
    part "local endpoint under load" bounded bash "$root/bench/http.sh" "$build"
fi
part "plug-in copy" bounded bash "$root/bench/copy.sh" "$build"
part "key press to page latency" bounded bash "$root/bench/keypress_latency.sh" "$build"
part "plug-in: keyDown to the endpoint" bounded node "$root/plugin/bench/plugin-hop.mjs" "$build/_up_/streamdeck"
part "key press through the plug-in" bounded bash "$root/bench/plugin_keypress_latency.sh" "$build"
part "update archive verification" bounded bash "$root/bench/update_verify.sh" "$build"
part "update download and verification" bounded bash "$root/bench/update_download.sh" "$build"
part "update install under kill -9" bounded bash "$root/bench/update_kill.sh" "$build"
part "window state under kill -9" bounded bash "$root/bench/window_state_kill.sh" "$build"
part "endpoint reliability" bounded bash "$root/bench/reliability.sh" "$build"
part "page recovery after kills and a server outage" bounded bash "$root/bench/recovery.sh" "$build"

fuzz_build=${FUZZ_BUILD:-$root/build/fuzz}
if [ -n "${SKIP_FUZZ:-}" ]; then
    skip "fuzz targets, 10 M runs each" "SKIP_FUZZ is set"
elif [ ! -f "$fuzz_build/build.ninja" ]; then
    skip "fuzz targets, 10 M runs each" "no fuzz build in $fuzz_build (make fuzz)"
else
    part "fuzz targets, 10 M runs each" timeout -k 10 "${FUZZ_TIMEOUT:-3600}" bash "$root/bench/fuzz.sh" "$fuzz_build"
fi

echo
echo "== summary =="
printf '   %s\n' "${summary[@]}"
exit "$failed"
