#!/usr/bin/env bash
# The real program under Xvfb, with the demo page (web/) live, against
# clients that a streamer's machine may meet, on the loopback only:
#
# 1. many connections: wrk keeps CONNECTIONS (default 1,000) keep-alive
#    connections posting key presses to /streamdeck/events for LOAD_SECONDS
#    (default 60) after a 10 s warm-up. Prints errors (socket errors and
#    non-2xx answers), requests/s, and the resident memory of the main
#    process and of the web process after the warm-up, every 10 s of the
#    load, right after it and SETTLE_SECONDS (default 30) later.
# 2. slow clients (slow_clients.py): 500 connections sending a request head a
#    byte a second, 50 sending a body a byte a second; when they are cut, and
#    the latency of normal requests meanwhile.
# 3. kill -9 and restart, RESTARTS times (default 20): each start must answer
#    on its port and load the page, and nothing of the killed program may be
#    left running.
#
# PAGE=listening shows bench/listening_page (a page that only counts the key
# presses) instead of the demo page: what the delivery alone costs.
#
# The machine's load average is printed beside the figures: other work on
# the machine changes them. Exit status 0 when every goal was met.
#
#   bench/reliability.sh <build folder>      (the program is <build>/tarnwick)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/bench.sh
source "$root/bench/lib/bench.sh"
build=${1:?usage: bench/reliability.sh <build folder>}
program=$build/tarnwick
connections=${CONNECTIONS:-1000}
load_seconds=${LOAD_SECONDS:-60}
settle_seconds=${SETTLE_SECONDS:-30}
restarts=${RESTARTS:-20}
bench_choose_page
bench_need_program "$program"
bench_need Xvfb python3 wrk curl dbus-daemon

# wrk holds a descriptor per connection.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

bench_start_work
program_pid=""
bench_cleanup() { bench_more_pids=$program_pid; }

load() { cut -d' ' -f1-3 /proc/loadavg; }
failed=0

# Xvfb on a display it picks.
desktop_start_xvfb "$work" || exit 1
display=$DISPLAY

# One session bus for every start, as a desktop session has.
desktop_start_bus "$work" || exit 1
bus=$DBUS_SESSION_BUS_ADDRESS

setsid python3 "$root/tests/e2e/page_server.py" --root "$page_root" \
    --log "$work/requests.jsonl" --ports "$work/ports.json" >/dev/null 2>"$work/page_server.err" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/ports.json" ] && break; sleep 0.1; done
page_port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["127.0.0.1"])' "$work/ports.json")

server_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
desktop_home "$work/home"

# Starts the program in a session of its own; program_pid is its id.
start_program() {
    env "${desktop_home_env[@]}" DISPLAY=$display \
        DBUS_SESSION_BUS_ADDRESS=$bus \
        TARNWICK_LOG=info TARNWICK_LOG_STYLE=never \
        TARNWICK_DEV_URL="http://127.0.0.1:$page_port/" SERVER_PORT=$server_port \
        setsid "$program" >>"$work/program.out" 2>>"$work/program.err" &
    program_pid=$!
}

page_loads() {
    local n
    n=$(grep -c "\"path\": \"$page_ready" "$work/requests.jsonl" 2>/dev/null) || true
    echo "${n:-0}"
}

# Waits until the endpoint answers and the page has loaded $1 times in all;
# fails after 60 s or when the program ends.
wait_ready() {
    local loads=$1
    for _ in $(seq 600); do
        kill -0 "$program_pid" 2>/dev/null || return 1
        if [ "$(page_loads)" -ge "$loads" ] &&
            [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$server_port/nothing-here")" = 404 ]; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# The web process that shows the page: in the program's session.
web_pid() { pgrep -s "$program_pid" -f WebKitWebProcess | head -n1; }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

say_program_output() {
    echo "--- program stderr (last lines) ---"
    tail -n 20 "$work/program.err" || true
}

# ---------------------------------------------------------------- 1. load
echo "== $connections keep-alive connections for $load_seconds s, $page_name live =="
start_program
wait_ready 1 || { echo "the program did not come up"; say_program_output; exit 1; }
main=$program_pid
web=$(web_pid)
[ -n "$web" ] || { echo "no web process found in the program's session"; exit 1; }

cat >"$work/events.lua" <<'LUA'
wrk.method = "POST"
wrk.path = "/streamdeck/events"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"action":"com.quenfall.tarnwick.skip_alert","context":"4F1A1C2B9E8D7F60A1B2C3D4E5F60718",' ..
           '"device":"7C3B2A190F8E6D5C4B3A29180F7E6D5C","event":"keyDown","payload":{"coordinates":' ..
           '{"column":2,"row":1},"isInMultiAction":false,"settings":{}}}'
LUA
url="http://127.0.0.1:$server_port"
echo "load average before: $(load)"
wrk -t2 -c"$connections" -d10s --timeout 10s -s "$work/events.lua" "$url" >"$work/warmup.txt" 2>&1 || true
main_before=$(rss_kib "$main")
web_before=$(rss_kib "$web")
wrk -t2 -c"$connections" -d"${load_seconds}s" --timeout 10s --latency -s "$work/events.lua" "$url" >"$work/load.txt" 2>&1 &
wrk_pid=$!
# Whether the web process levels off or keeps growing.
during=()
for _ in $(seq $((load_seconds / 10))); do
    sleep 10
    kill -0 "$wrk_pid" 2>/dev/null || break
    during+=("$(($(rss_kib "$web") / 1024))")
done
wait "$wrk_pid" || true
load_during=$(load)
main_after=$(rss_kib "$main")
web_after=$(rss_kib "$web")
sleep "$settle_seconds"
main_settled=$(rss_kib "$main")
web_settled=$(rss_kib "$web")
echo "load average at the end of the load: $load_during"
echo "RSS web process every 10 s of the load: ${during[*]} MB"
python3 - "$work/load.txt" "$main_before" "$main_after" "$main_settled" "$web_before" "$web_after" "$web_settled" \
    "$settle_seconds" <<'PY' || failed=1
import re, sys
out = open(sys.argv[1]).read()
rps = re.search(r"Requests/sec:\s+([\d.]+)", out)
total = re.search(r"(\d+) requests in", out)
sock = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out)
non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
p99 = re.search(r"^\s+99%\s+(\S+)", out, re.M)
if not rps or not total:
    print("wrk gave no figures:\n" + out)
    sys.exit(1)
errors = (sum(int(x) for x in sock.groups()) if sock else 0) + (int(non2xx.group(1)) if non2xx else 0)
print(f"requests: {int(total.group(1))}, {float(rps.group(1)):.0f}/s, p99 {p99.group(1) if p99 else '?'}; "
      f"errors: {errors}" + (f" ({sock.group(0)})" if sock else "") +
      (f" (non-2xx: {non2xx.group(1)})" if non2xx else ""))
main = [int(x) for x in sys.argv[2:5]]
web = [int(x) for x in sys.argv[5:8]]
settle = sys.argv[8]
ok = errors == 0
for name, (before, after, settled) in (("main process", main), ("web process", web)):
    growth = (after - before) / before * 100 if before else float("nan")
    settled_growth = (settled - before) / before * 100 if before else float("nan")
    print(f"RSS {name}: {before / 1024:.0f} MB after warm-up, {after / 1024:.0f} MB after the load ({growth:+.1f}%), "
          f"{settled / 1024:.0f} MB {settle} s later ({settled_growth:+.1f}%)")
    ok = ok and settled_growth < 5
print("goal (0 errors, RSS growth under 5% after warm-up): " + ("met" if ok else "NOT met"))
sys.exit(0 if ok else 1)
PY

# ---------------------------------------------------------- 2. slow clients
echo
echo "== slow clients: 500 slow heads, 50 slow bodies =="
echo "load average before: $(load)"
python3 "$root/bench/slow_clients.py" --port "$server_port" --heads 500 --bodies 50 --limit 40 || failed=1
echo "load average after: $(load)"

# ------------------------------------------------------ 3. kill -9, restart
echo
echo "== kill -9 and restart, $restarts times =="
echo "load average before: $(load)"
clean=0
start_times=()
for trial in $(seq "$restarts"); do
    killed=$program_pid
    kill -KILL "$killed"
    wait "$killed" 2>/dev/null || true
    # What the killed program started must end on its own (the web and
    # network processes notice their parent is gone).
    left=1
    for _ in $(seq 50); do
        if ! pgrep -s "$killed" >/dev/null; then left=0; break; fi
        sleep 0.1
    done
    loads=$(page_loads)
    started=$(date +%s%N)
    start_program
    if wait_ready $((loads + 1)) && [ "$left" -eq 0 ]; then
        clean=$((clean + 1))
        start_times+=($((($(date +%s%N) - started) / 1000000)))
    else
        echo "restart $trial: not clean (left behind: $left; program running: $(kill -0 "$program_pid" 2>/dev/null && echo yes || echo no))"
        grep -iE 'error|fail|in use' "$work/program.err" | tail -n 3 || true
        # A start that failed leaves nothing to kill next time.
        kill -0 "$program_pid" 2>/dev/null || start_program
        wait_ready $(($(page_loads) + 1)) || true
    fi
done
echo "clean restarts: $clean of $restarts"
if [ "${#start_times[@]}" -gt 0 ]; then
    printf '%s\n' "${start_times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "time to answering and page loaded: median %d ms, max %d ms\n", a[int((NR+1)/2)], a[NR]}'
fi
echo "load average after: $(load)"
[ "$clean" -eq "$restarts" ] || failed=1
exit "$failed"
