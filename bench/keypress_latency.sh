#!/usr/bin/env bash
# Latency of a Stream Deck key press through the real program: from the POST
# of a key action to /streamdeck/events until the "streamdeck:event" handler
# of the page in the window runs. The sender (keypress_sender.py) posts
# COUNT presses (default 1000) at RATE per second (default 100) over one
# keep-alive connection and notes the wall clock before each. With
# SENDER=plugin the presses go the whole way a streamer's do instead: a fake
# Stream Deck (plugin/bench/keypress-sender.mjs) sends keyDown messages to
# the plug-in of <build>/_up_/streamdeck, which posts them; the clock is read
# before each keyDown. The page
# (keypress_page/) notes performance.timeOrigin + performance.now() in its
# handler. Both clocks are CLOCK_REALTIME of this machine. The page server
# makes the page cross-origin isolated, for which WebKit counts
# performance.now() in steps of 20 us instead of whole milliseconds (the
# step is printed); the page measures its stamps' average lag behind the
# wall clock, which moves them back onto it. Prints
# p50, p90 and p99 in ms and the events received against the presses sent;
# fails if a press was not answered 200 OK or its event never came. Then,
# as the anchor, the same figures for a chain of three bare thread wake-ups
# at the same count and rate (bench/wake_chain.cpp, when it is built): a
# press wakes three threads in turn, and this machine's wake-ups are most of
# its tail.
#
# COUNT, RATE and SENDER change the run; RAW_DIR=<folder> keeps the raw times.
#
#   bench/keypress_latency.sh <build folder>      (the program is <build>/tarnwick)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/bench.sh
source "$root/bench/lib/bench.sh"
build=${1:?usage: bench/keypress_latency.sh <build folder>}
program=$build/tarnwick
count=${COUNT:-1000}
rate=${RATE:-100}
sender=${SENDER:-http}
bench_need_program "$program"
case $sender in
    http) ;;
    plugin)
        [ -f "$build/_up_/streamdeck/bin/plugin.js" ] ||
            bench_fail "no plug-in at $build/_up_/streamdeck: build it first"
        bench_need node ;;
    *) bench_fail "SENDER is http or plugin, not $sender" ;;
esac
bench_need Xvfb python3

bench_start_work

say_program_output() {
    echo "--- program stderr (last lines) ---" >&2
    tail -n 20 "$work/program.err" >&2 || true
}

# Xvfb on a display it picks.
desktop_start_xvfb "$work" || exit 1
display=$DISPLAY

setsid python3 "$root/tests/e2e/page_server.py" --root "$root/bench/keypress_page" --isolate \
    --log "$work/requests.jsonl" --ports "$work/ports.json" >/dev/null 2>"$work/page_server.err" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/ports.json" ] && break; sleep 0.1; done
page_port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["127.0.0.1"])' "$work/ports.json")

# A port that was free a moment ago, for the program's local endpoint.
server_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')

desktop_home "$work/home"
# A session bus of the run's own: without one the toolkit auto-launches
# a bus that would outlive the run.
env "${desktop_home_env[@]}" DISPLAY=$display \
    TARNWICK_DEV_URL="http://127.0.0.1:$page_port/?count=$count" SERVER_PORT=$server_port \
    setsid dbus-run-session -- "$program" >"$work/program.out" 2>"$work/program.err" &
program_pid=$!
pids+=($program_pid)

# The body of the page's report $1, once it has arrived.
report() {
    python3 - "$work/requests.jsonl" "$1" <<'PY'
import json, sys
path, name = sys.argv[1], sys.argv[2]
try:
    lines = [json.loads(l) for l in open(path) if l.strip()]
except (FileNotFoundError, ValueError):
    sys.exit(1)
for line in lines:
    if line["method"] == "POST" and line["path"] == "/report/" + name:
        print(line["body"])
        sys.exit(0)
sys.exit(1)
PY
}

wait_report() {  # name, timeout in tenths of a second
    local body=""
    for _ in $(seq "$2"); do
        if body=$(report "$1"); then echo "$body" >"$work/$1.json"; return 0; fi
        kill -0 "$program_pid" 2>/dev/null || { echo "bench/keypress_latency.sh: the program ended" >&2; return 1; }
        sleep 0.1
    done
    echo "bench/keypress_latency.sh: no report \"$1\" from the page" >&2
    return 1
}

wait_report ready 900 || { say_program_output; exit 1; }

if [ "$sender" = plugin ]; then
    mkdir -p "$work/plugin"
    node "$root/plugin/bench/keypress-sender.mjs" --port "$server_port" --count "$count" --rate "$rate" \
        --plugin "$build/_up_/streamdeck" --work "$work/plugin" --out "$work/sent.json" || { say_program_output; exit 1; }
else
    python3 "$root/bench/keypress_sender.py" --port "$server_port" --count "$count" --rate "$rate" \
        --out "$work/sent.json" || { say_program_output; exit 1; }
fi

wait_report latency 300 || { say_program_output; exit 1; }
# RAW_DIR=<folder> keeps the sender's and the page's raw times.
if [ -n "${RAW_DIR:-}" ]; then
    mkdir -p "$RAW_DIR" && cp "$work/sent.json" "$work/latency.json" "$work/ready.json" "$RAW_DIR/"
fi

# The machine's own floor, measured right after the presses at their count
# and rate: a chain of as many bare thread wake-ups as a press makes on its
# way to the page (bench/wake_chain.cpp). On a virtual machine the tail of a
# wake-up is the host's, and it moves from minute to minute.
chain=""
if [ -x "$build/bench/bench_wake_chain" ]; then
    chain=$("$build/bench/bench_wake_chain" 3 "$count" "$rate") || chain=""
fi

summary=0
python3 - "$work/sent.json" "$work/latency.json" "$work/ready.json" "$rate" <<'PY' || summary=$?
import json, sys

sent = json.load(open(sys.argv[1]))
received_ms = json.load(open(sys.argv[2]))["receivedAtMs"]
clock = json.load(open(sys.argv[3]))
clock_step_ms, lag_ms = clock["clockStepMs"], clock["wallMinusPageMs"]
rate = float(sys.argv[4])
sent_ms = [ns / 1e6 for ns in sent["sent_ns"]]
# The page's stamps are cut down to its clock step; its measured average lag
# behind the wall clock puts them back where they fall on average.
received_ms = [r + lag_ms for r in received_ms]
answers = sent["answers"]
ok = answers.count("OK")

def percentile(values, p):
    # Nearest rank.
    ordered = sorted(values)
    return ordered[max(0, min(len(ordered) - 1, -(-len(ordered) * p // 100) - 1))]

# One connection, one request at a time: the page sees the events in the
# order they were sent, so the n-th arrival belongs to the n-th press. If
# some were lost, each arrival is paired with the last press sent before it.
if len(received_ms) == len(sent_ms):
    latencies = [r - s for r, s in zip(received_ms, sent_ms)]
    pairing = "in order"
else:
    latencies = []
    for r in received_ms:
        before = [s for s in sent_ms if s <= r]
        if before:
            latencies.append(r - before[-1])
    pairing = "each with the last press before it (counts differ)"

span_s = (sent["sent_ns"][-1] - sent["sent_ns"][0]) / 1e9 if len(sent_ms) > 1 else 0.0
route = sent.get("route", "on one keep-alive connection (POST to page)")
print(f"key presses sent: {len(sent_ms)} at {rate:g}/s over {span_s:.1f} s {route}; "
      f"{'without the key alert' if 'route' in sent else 'answered 200 OK'}: {ok}")
print(f"events received by the page: {len(received_ms)} of {len(sent_ms)}")
if not latencies:
    print("no latencies: the page received no events")
    sys.exit(1)
print(f"{'keyDown' if sent.get('route') else 'POST'} to page handler: p50 {percentile(latencies, 50):.2f} ms   p90 {percentile(latencies, 90):.2f} ms   "
      f"p99 {percentile(latencies, 99):.2f} ms   (min {min(latencies):.2f}, max {max(latencies):.2f}; "
      f"paired {pairing})")
print(f"page clock step {clock_step_ms:.3g} ms: its stamps were moved {lag_ms:+.2f} ms to the wall clock's average")
round_trips = [(a - s) / 1e6 for a, s in zip(sent["answered_ns"], sent["sent_ns"])]
if round_trips:  # the plug-in's answers are not seen from Stream Deck's side
    print(f"HTTP answer round trip: p50 {percentile(round_trips, 50):.2f} ms   p99 {percentile(round_trips, 99):.2f} ms")
others = [a for a in answers if a != "OK"]
if others:
    print(f"other answers: {len(others)}, first: {others[0]}")
sys.exit(0 if ok == len(sent_ms) and len(received_ms) == len(sent_ms) else 1)
PY
if [ -n "$chain" ]; then
    echo "the machine itself, 3 bare thread wake-ups in a chain at the same rate: $chain"
fi
exit "$summary"
