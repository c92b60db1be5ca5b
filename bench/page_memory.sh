#!/usr/bin/env bash
# Whether the page's web process stays flat under a long, steady flood of
# key presses: the real program under Xvfb with the demo page (web/), the
# presses posted to /streamdeck/events at RATE per second (default 5, a
# streamer hammering a key) for FLOOD_SECONDS (default 1800), then
# IDLE_SECONDS (default 600) with no press. The resident memory (VmRSS) of
# the web process is sampled every SAMPLE_SECONDS (default 60). Prints the
# samples, then the figures: RSS when the flood starts, after the first
# sample (the warm-up: caches, the list filling up to its 200 rows), at the
# end of the flood and at the end of the idle time, and the growth per
# minute from the warm-up to the end of the flood.
#
# PAGE=listening shows bench/listening_page (a page that only counts the
# presses) instead: what the delivery alone keeps. PAGE_ROOT=<folder> shows
# another page (one that loads /demo.js, or one that fetches /ready once it
# listens), for finding which part of a page keeps memory.
#
# The goal: the web process grows by less than GOAL_MB_PER_MINUTE (default
# 0.25) from the warm-up to the end of the flood, about what a page that
# draws nothing grows (the listening page: 0.16 MB a minute over 30
# minutes); the demo page was once seen growing 1.8. Exit status 0
# when met.
# The machine's load average is printed beside the figures.
#
#   bench/page_memory.sh <build folder>      (the program is <build>/tarnwick)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/bench.sh
source "$root/bench/lib/bench.sh"
build=${1:?usage: bench/page_memory.sh <build folder>}
program=$build/tarnwick
rate=${RATE:-5}
flood_seconds=${FLOOD_SECONDS:-1800}
idle_seconds=${IDLE_SECONDS:-600}
sample_seconds=${SAMPLE_SECONDS:-60}
goal=${GOAL_MB_PER_MINUTE:-0.25}
bench_choose_page
if [ -n "${PAGE_ROOT:-}" ]; then
    page_root=$(cd "$PAGE_ROOT" && pwd) page_name="page of $PAGE_ROOT"
    [ -f "$page_root/demo.js" ] && page_ready=/demo.js || page_ready=/ready
fi
bench_need_program "$program"
bench_need Xvfb python3 curl dbus-daemon
[ "$flood_seconds" -ge "$sample_seconds" ] || bench_fail "FLOOD_SECONDS must be at least SAMPLE_SECONDS"

bench_start_work

load() { cut -d' ' -f1-3 /proc/loadavg; }

desktop_start_xvfb "$work" || exit 1
desktop_start_bus "$work" || exit 1

setsid python3 "$root/tests/e2e/page_server.py" --root "$page_root" \
    --log "$work/requests.jsonl" --ports "$work/ports.json" >/dev/null 2>"$work/page_server.err" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/ports.json" ] && break; sleep 0.1; done
page_port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["127.0.0.1"])' "$work/ports.json")

server_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
desktop_home "$work/home"

env "${desktop_home_env[@]}" TARNWICK_LOG=info,tarnwick::host::startup=debug TARNWICK_LOG_STYLE=never \
    TARNWICK_DEV_URL="http://127.0.0.1:$page_port/" SERVER_PORT=$server_port \
    setsid "$program" >"$work/program.out" 2>"$work/program.err" &
program_pid=$!
pids+=($program_pid)

say_program_output() {
    echo "--- program stderr (last lines) ---" >&2
    tail -n 20 "$work/program.err" >&2 || true
}

# The endpoint answers and the page has loaded.
ready=0
for _ in $(seq 600); do
    kill -0 "$program_pid" 2>/dev/null || break
    if grep -q "\"path\": \"$page_ready" "$work/requests.jsonl" 2>/dev/null &&
        [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$server_port/nothing-here")" = 404 ]; then
        ready=1
        break
    fi
    sleep 0.1
done
[ "$ready" -eq 1 ] || { echo "bench/page_memory.sh: the program did not come up" >&2; say_program_output; exit 1; }
# The web process that shows the page: in the program's session.
web=$(pgrep -s "$program_pid" -f WebKitWebProcess | head -n1)
[ -n "$web" ] || { echo "bench/page_memory.sh: no web process in the program's session" >&2; exit 1; }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
# The page subscribes once its script has run; give it that moment.
sleep 3
# How the web process paints and how events reach the page change what it
# keeps: said beside the figures.
grep -h -o -e 'the page is painted on .*' -e '[^]]*page delivery module.*' "$work/program.err" | sed 's/^ */program: /' || true

echo "== $page_name, $rate key presses a second for $flood_seconds s, then $idle_seconds s idle =="
echo "load average before: $(load)"
started=$(date +%s)
samples=()
# Each sample is also printed as it is taken: a long run shows its course.
sample() {
    local kib
    kib=$(rss_kib "$web")
    samples+=("$1 $kib")
    echo "  $1 s: $((kib / 1024)) MB"
}
sample 0
python3 "$root/bench/keypress_sender.py" --port "$server_port" --count "$((rate * flood_seconds))" \
    --rate "$rate" --out "$work/sent.json" 2>"$work/sender.err" &
sender=$!
pids+=($sender)
next=$sample_seconds
while kill -0 "$sender" 2>/dev/null; do
    now=$(($(date +%s) - started))
    if [ "$now" -ge "$next" ]; then
        sample "$now"
        next=$((next + sample_seconds))
    fi
    sleep 1
done
wait "$sender" || { echo "bench/page_memory.sh: the sender failed" >&2; cat "$work/sender.err" >&2; exit 1; }
flood_end=$(($(date +%s) - started))
sample "$flood_end"
load_flood=$(load)
next=$((flood_end + sample_seconds))
idle_end=$((flood_end + idle_seconds))
while :; do
    now=$(($(date +%s) - started))
    [ "$now" -ge "$idle_end" ] && break
    if [ "$now" -ge "$next" ]; then
        sample "$now"
        next=$((next + sample_seconds))
    fi
    sleep 1
done
sample "$(($(date +%s) - started))"
kill -0 "$program_pid" 2>/dev/null || { echo "bench/page_memory.sh: the program ended" >&2; say_program_output; exit 1; }
echo "load average at the end of the flood: $load_flood, after the idle time: $(load)"

python3 - "$work/sent.json" "$flood_end" "$goal" "${samples[@]}" <<'PY'
import json, sys

sent = json.load(open(sys.argv[1]))
flood_end = int(sys.argv[2])
goal = float(sys.argv[3])
samples = [tuple(int(x) for x in s.split()) for s in sys.argv[4:]]
answers = sent["answers"]
print(f"key presses sent: {len(answers)}, answered 200 OK: {answers.count('OK')}")
print("RSS of the web process (s: MB): " +
      ", ".join(f"{t}: {kib / 1024:.1f}" for t, kib in samples))
start = samples[0]
warm = samples[1]
end = next(s for s in samples if s[0] == flood_end)
idle = samples[-1]
minutes = (end[0] - warm[0]) / 60
per_minute = (end[1] - warm[1]) / 1024 / minutes if minutes > 0 else float("nan")
print(f"RSS web process: {start[1] / 1024:.1f} MB when the flood started, {warm[1] / 1024:.1f} MB at {warm[0]} s, "
      f"{end[1] / 1024:.1f} MB at the end of the flood ({end[0]} s), {idle[1] / 1024:.1f} MB after "
      f"{idle[0] - end[0]} s idle")
print(f"growth from {warm[0]} s to the end of the flood: {per_minute:+.2f} MB a minute; "
      f"given back while idle: {(end[1] - idle[1]) / 1024:.1f} MB")
ok = answers.count("OK") == len(answers) and per_minute < goal
print(f"goal (every press answered, growth under {goal:g} MB a minute): " + ("met" if ok else "NOT met"))
sys.exit(0 if ok else 1)
PY
