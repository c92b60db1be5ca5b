#!/usr/bin/env bash
# Start-up time of the program: from the start of its process to the page's
# first bridge call (the page notes Date.now() as it calls greet, and reports
# it once the call has completed). Runs the program RUNS times (default 5)
# under an Xvfb display of its own, against a local page server, and prints
# each time and the median.
#
#   bench/startup.sh [build-dir]      (default build/dev)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/dev}
program=$build/tarnwick
runs=${RUNS:-5}
[ -x "$program" ] || { echo "no program at $program: build it first" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to descriptor 3.
exec 3> >(cat > "$work/display")
setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(tr -d '\n' < "$work/display")"

setsid python3 "$root/tests/e2e/page_server.py" --root "$root/bench/startup_page" \
    --log "$work/requests.jsonl" --ports "$work/ports.json" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/ports.json" ] && break; sleep 0.1; done
port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["127.0.0.1"])' "$work/ports.json")

# The report of run $1: calledAtMs of the n-th first-call report.
nth_report() {
    python3 - "$work/requests.jsonl" "$1" <<'PY'
import json, sys
path, n = sys.argv[1], int(sys.argv[2])
try:
    lines = [json.loads(l) for l in open(path) if l.strip()]
except (FileNotFoundError, ValueError):
    sys.exit(1)
reports = [l for l in lines if l["method"] == "POST" and l["path"] == "/report/first-call"]
if len(reports) < n:
    sys.exit(1)
print(json.loads(reports[n - 1]["body"])["calledAtMs"])
PY
}

times=()
for run in $(seq "$runs"); do
    home="$work/home-$run"
    mkdir -p "$home"
    start_ms=$(date +%s%3N)
    # A session bus of the run's own: without one the toolkit auto-launches
    # a bus that would outlive the run.
    DISPLAY=$display NO_AT_BRIDGE=1 HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache \
        XDG_DATA_HOME=$home/.local/share TARNWICK_DEV_URL="http://127.0.0.1:$port/" SERVER_PORT=0 \
        setsid dbus-run-session -- "$program" >/dev/null 2>&1 &
    pid=$!
    called=""
    for _ in $(seq 600); do
        if called=$(nth_report "$run"); then break; fi
        sleep 0.05
    done
    kill -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [ -n "$called" ] || { echo "run $run: the page made no bridge call within 30 s" >&2; exit 1; }
    elapsed=$((called - start_ms))
    times+=("$elapsed")
    echo "run $run: ${elapsed} ms"
done

median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}')
echo "start-up to first bridge call: median ${median} ms over ${runs} runs"
