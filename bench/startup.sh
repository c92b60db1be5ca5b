#!/usr/bin/env bash
# Start-up time of the program against its anchor, a bare WebKitGTK 4.1
# window made with PyGObject (startup_anchor.py), timed in the same run: from
# the start of the process to the page's first call to its host (the page
# notes Date.now() as it calls, and reports it once the call has completed;
# the program's call is a bridge call, greet). RUNS rounds (default 7), each
# starting the anchor and the program once, in turn first; every start gets a
# fresh HOME and a session bus of its own, under one Xvfb display, against
# one local page server. Prints each time, the medians, their ratio and the
# machine's load average: the machine may be shared, so only the ratio of
# the same run counts.
#
#   bench/startup.sh [build-dir]      (default build/dev)
#
# STARTUP_TRACE=1 also prints the program's own start-up steps (its debug
# lines of tarnwick::host::startup) for the last run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../scripts/lib/desktop.sh
source "$root/scripts/lib/desktop.sh"
build=${1:-$root/build/dev}
program=$build/tarnwick
runs=${RUNS:-7}
# Debian's own interpreter: python3-gi and gir1.2-webkit2-4.1 are installed
# for it, not for one of a version manager's earlier on the PATH.
anchor_python=${ANCHOR_PYTHON:-/usr/bin/python3}
[ -x "$program" ] || { echo "no program at $program: build it first" >&2; exit 1; }
"$anchor_python" -c 'import gi; gi.require_version("WebKit2", "4.1"); from gi.repository import WebKit2' 2>/dev/null ||
    { echo "bench/startup.sh: $anchor_python has no WebKit2 4.1 (python3-gi, gir1.2-webkit2-4.1)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
    desktop_stop
    for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb on a display it picks.
desktop_start_xvfb "$work" || exit 1
display=$DISPLAY

setsid python3 "$root/tests/e2e/page_server.py" --root "$root/bench/startup_page" \
    --log "$work/requests.jsonl" --ports "$work/ports.json" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/ports.json" ] && break; sleep 0.1; done
port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["127.0.0.1"])' "$work/ports.json")
url="http://127.0.0.1:$port/"

# calledAtMs of the n-th first-call report.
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

starts=0
# time_start <name> <command...>: starts the command as a streamer's desktop
# would (fresh home, own session bus), waits for the page's report, ends the
# command and sets elapsed to the milliseconds from its start to the page's
# call. (Not run in a subshell: it counts the starts.)
time_start() {
    local name=$1
    shift
    starts=$((starts + 1))
    desktop_home "$work/home-$starts"
    local start_ms
    start_ms=$(date +%s%3N)
    # A session bus of the start's own: without one the toolkit
    # auto-launches a bus that would outlive the run.
    env "${desktop_home_env[@]}" DISPLAY=$display TARNWICK_DEV_URL="$url" SERVER_PORT=0 \
        TARNWICK_UPDATE_ENDPOINT="http://127.0.0.1:9/tarnwick/latest.json" \
        setsid dbus-run-session -- "$@" >"$work/$name.out" 2>"$work/$name.err" &
    local pid=$!
    local called=""
    for _ in $(seq 600); do
        if called=$(nth_report "$starts"); then break; fi
        sleep 0.02
    done
    kill -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [ -n "$called" ] || { echo "$name: the page made no call within 12 s" >&2; tail -5 "$work/$name.err" >&2; return 1; }
    elapsed=$((called - start_ms))
    echo "$start_ms" >"$work/$name.start"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
anchor_times=()
program_times=()
for run in $(seq "$runs"); do
    # Each goes first in every other round, so neither always meets the
    # other's leftovers (page cache, a web process still ending).
    if [ $((run % 2)) -eq 1 ]; then
        time_start anchor "$anchor_python" "$root/bench/startup_anchor.py" "$url" || exit 1; a=$elapsed
        time_start program env TARNWICK_LOG=info,tarnwick::host::startup=debug "$program" || exit 1; p=$elapsed
    else
        time_start program env TARNWICK_LOG=info,tarnwick::host::startup=debug "$program" || exit 1; p=$elapsed
        time_start anchor "$anchor_python" "$root/bench/startup_anchor.py" "$url" || exit 1; a=$elapsed
    fi
    anchor_times+=("$a")
    program_times+=("$p")
    echo "round $run: anchor ${a} ms, tarnwick ${p} ms"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
ma=$(median "${anchor_times[@]}")
mp=$(median "${program_times[@]}")
echo "start-up to the first call to the host, median of ${runs}: anchor (bare PyGObject WebKitGTK 4.1 window) ${ma} ms, tarnwick ${mp} ms"
awk -v p="$mp" -v a="$ma" 'BEGIN { printf "ratio (tarnwick / anchor): %.2f\n", p / a }'
if [ -n "${STARTUP_TRACE:-}" ]; then
    echo "tarnwick's start-up steps (last run, ms after its start):"
    python3 - "$work/program.err" "$(cat "$work/program.start")" "$p" <<'PY'
import datetime, re, sys
start_ms = int(sys.argv[2])
for line in open(sys.argv[1], errors="replace"):
    m = re.match(r"\[(\S+)Z \w+ tarnwick::host::startup\] (.*)", line)
    if m:
        at = datetime.datetime.fromisoformat(m.group(1)).replace(tzinfo=datetime.timezone.utc).timestamp() * 1000
        print(f"  {at - start_ms:7.0f}  {m.group(2)}")
print(f"  {int(sys.argv[3]):7d}  the page calls the host (its clock)")
PY
fi
