#!/usr/bin/env bash
# Load test of the local endpoint: wrk with keep-alive posts a Stream Deck key
# press to POST /streamdeck/events, in the same run, on
#   - the real program with its window and the demo page (web/) live, under
#     an Xvfb display of its own, logging each key press at info as it does
#     by default (to a file);
#   - the server alone, with the headless host as the page
#     (bench_http_server);
#   - nginx serving a static file of the same answer on this machine;
#   - Node's http module reading each body whole and parsing it with
#     JSON.parse (node_anchor.mjs), one process.
# ROUNDS rounds (default 3), each running the four in turn (in a rotating
# order). Prints requests/s and latency p50/p90/p99 of each round and their
# medians, the ratios to nginx, and for the program: its UI thread's share of
# a processor while under load (from /proc), its busiest threads, the web
# process's CPU and memory, and how many emits found the page's queue full.
# The machine may be shared: compare only figures of the same run.
#
#   bench/http.sh <build folder>
#
# WRK_THREADS (default 1), WRK_CONNECTIONS (32), WRK_DURATION (10s), ROUNDS.
# PAGE=listening shows bench/listening_page (a page that only counts the key
# presses) instead of the demo page: what the delivery costs without the
# demo's list and its drawing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/bench.sh
source "$root/bench/lib/bench.sh"
build=${1:?usage: bench/http.sh <build folder>}
build=$(cd "$build" && pwd)
program="$build/tarnwick"
alone="$build/bench/bench_http_server"
bench_need_program "$program"
if [ ! -x "$alone" ]; then
    cmake --build "$build" --target bench_http_server >/dev/null
fi
bench_need wrk nginx node python3 Xvfb dbus-daemon curl
threads=${WRK_THREADS:-1}
connections=${WRK_CONNECTIONS:-32}
duration=${WRK_DURATION:-10s}
rounds=${ROUNDS:-3}
bench_choose_page

bench_start_work
# nginx started as root serves files as an unprivileged user.
chmod 755 "$work"
nginx_pid=""
bench_cleanup() {
    [ -n "$nginx_pid" ] || return 0
    kill -QUIT "$nginx_pid" 2>/dev/null
    wait "$nginx_pid" 2>/dev/null || true
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_port() {
    for _ in $(seq 200); do
        python3 -c "import socket; socket.create_connection(('127.0.0.1', $1), 0.2)" 2>/dev/null && return 0
        sleep 0.05
    done
    echo "bench/http.sh: nothing listens on port $1" >&2
    return 1
}

# One key press as the plug-in sends it.
cat >"$work/events.lua" <<'LUA'
wrk.method = "POST"
wrk.path = "/streamdeck/events"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"action":"com.quenfall.tarnwick.skip_alert","context":"4F1A1C2B9E8D7F60A1B2C3D4E5F60718",' ..
           '"device":"7C3B2A190F8E6D5C4B3A29180F7E6D5C","event":"keyDown","payload":{"coordinates":' ..
           '{"column":2,"row":1},"isInMultiAction":false,"settings":{}}}'
LUA

# --- the real program, its window showing the demo page -------------------
# Xvfb on a display it picks.
desktop_start_xvfb "$work" || exit 1
display=$DISPLAY

setsid python3 "$root/tests/e2e/page_server.py" --root "$page_root" \
    --log "$work/pages.jsonl" --ports "$work/ports.json" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/ports.json" ] && break; sleep 0.1; done
page_port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["127.0.0.1"])' "$work/ports.json")

desktop_home "$work/home"
desktop_start_bus "$work" || exit 1
program_port=$(free_port)
env "${desktop_home_env[@]}" DISPLAY=$display DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
    TARNWICK_DEV_URL="http://127.0.0.1:$page_port/" SERVER_PORT=$program_port \
    TARNWICK_UPDATE_ENDPOINT="http://127.0.0.1:9/tarnwick/latest.json" TARNWICK_LOG_STYLE=never \
    setsid "$program" >"$work/program.out" 2>"$work/program.err" &
program_pid=$!
pids+=($program_pid)
# The page is live once it has fetched its script (the demo page) or
# reported that it listens (the listening page) and the endpoint answers; a
# second more lets the page settle.
for _ in $(seq 300); do grep -q "\"$page_ready\"" "$work/pages.jsonl" 2>/dev/null && break; sleep 0.1; done
grep -q "\"$page_ready\"" "$work/pages.jsonl" 2>/dev/null ||
    { echo "bench/http.sh: the program did not load the $page_name" >&2; tail -5 "$work/program.err" >&2; exit 1; }
wait_port "$program_port"
sleep 1

# The port that a server started with its output in file $1 printed on its
# first line; fails naming it ($2) if none comes within 5 s.
printed_port() {
    local port=""
    for _ in $(seq 100); do [ -s "$1" ] && break; sleep 0.05; done
    port=$(head -n1 "$1" 2>/dev/null) || true
    [ -n "$port" ] || { echo "bench/http.sh: $2 did not start" >&2; return 1; }
    echo "$port"
}

# --- the server alone ------------------------------------------------------
TARNWICK_LOG=info TARNWICK_LOG_STYLE=never setsid "$alone" >"$work/alone.port" 2>/dev/null &
pids+=($!)
alone_port=$(printed_port "$work/alone.port" "the server alone") || exit 1

# --- nginx ----------------------------------------------------------------
# On a free loopback port, answering the same POST from a static file
# (error_page turns the static module's 405 for POST into the file itself).
nginx_port=$(free_port)
mkdir -p "$work/nginx/www/streamdeck" "$work/nginx/logs"
printf '{"status":"OK"}' >"$work/nginx/www/streamdeck/events"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes $(nproc);
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    default_type application/json;
    keepalive_timeout 5s;
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/nginx/www;
        location = /streamdeck/events { error_page 405 =200 \$uri; }
    }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" &
nginx_pid=$!
wait_port "$nginx_port"

# --- Node -------------------------------------------------------------------
setsid node "$root/bench/node_anchor.mjs" >"$work/node.port" 2>/dev/null &
pids+=($!)
node_port=$(printed_port "$work/node.port" "the Node anchor") || exit 1

# All must give the same answer before they are timed.
check() {
    local answer
    answer=$(curl -sS -X POST -H 'Content-Type: application/json' --data-binary '{}' "http://127.0.0.1:$1/streamdeck/events" -o /dev/null -w '%{http_code}') || true
    [ "$answer" = "$2" ] || { echo "bench/http.sh: port $1 answered $answer, expected $2" >&2; exit 1; }
}
check "$program_port" 400  # an empty object is no key press: the reader refuses it
check "$alone_port" 400
check "$nginx_port" 200
check "$node_port" 400

run_wrk() {  # port, output name
    wrk -t"$threads" -c"$connections" -d"$duration" --latency -s "$work/events.lua" "http://127.0.0.1:$1" >"$work/$2.txt"
}
seconds=$(python3 -c "import re,sys; v,u=re.fullmatch(r'([\d.]+)(s|m|h)?', sys.argv[1]).groups(); print(float(v)*{'s':1,'m':60,'h':3600,None:1}[u])" "$duration")

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
targets=(program alone nginx node)
for round in $(seq "$rounds"); do
    for i in "${!targets[@]}"; do
        target=${targets[$(((i + round - 1) % ${#targets[@]}))]}
        case $target in
            program)
                python3 "$root/bench/proc_sample.py" "$program_pid" >"$work/before.json"
                started=$(date +%s.%N)
                run_wrk "$program_port" "program-$round"
                ended=$(date +%s.%N)
                python3 "$root/bench/proc_sample.py" "$program_pid" >"$work/after.json"
                python3 "$root/bench/proc_sample.py" "$program_pid" "$work/before.json" "$work/after.json" \
                    "$(python3 -c "print($ended - $started)")" >"$work/cpu-$round.json" ;;
            alone) run_wrk "$alone_port" "alone-$round" ;;
            nginx) run_wrk "$nginx_port" "nginx-$round" ;;
            node) run_wrk "$node_port" "node-$round" ;;
        esac
    done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
refused=$(grep -c "Failed to emit streamdeck event" "$work/program.err" || true)

python3 - "$work" "$rounds" "$threads" "$connections" "$duration" "$refused" "$page_name" <<'PY'
import json, re, statistics, sys

work, rounds = sys.argv[1], int(sys.argv[2])
threads, connections, duration, refused = sys.argv[3], sys.argv[4], sys.argv[5], int(sys.argv[6])
page_name = sys.argv[7]

def to_ms(text):
    value, unit = re.fullmatch(r"([\d.]+)(us|ms|s|m)", text).groups()
    return float(value) * {"us": 0.001, "ms": 1.0, "s": 1000.0, "m": 60000.0}[unit]

def parse(path):
    out = open(path).read()
    result = {"rps": float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))}
    for p in ("50", "90", "99"):
        result["p" + p] = to_ms(re.search(rf"^\s+{p}%\s+(\S+)", out, re.M).group(1))
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    result["non2xx"] = int(errors.group(1)) if errors else 0
    socket_errors = re.search(r"Socket errors: (.*)", out)
    result["socket_errors"] = socket_errors.group(1) if socket_errors else ""
    return result

names = {"program": f"tarnwick, window + {page_name}", "alone": "tarnwick server alone", "nginx": "nginx static file",
         "node": "Node http + JSON.parse"}
runs = {t: [parse(f"{work}/{t}-{r}.txt") for r in range(1, rounds + 1)] for t in names}
cpu = [json.load(open(f"{work}/cpu-{r}.json")) for r in range(1, rounds + 1)]

print(f"wrk -t{threads} -c{connections} -d{duration}, POST /streamdeck/events with a key press, keep-alive, "
      f"{rounds} rounds")
for r in range(rounds):
    print(f"round {r + 1}: " + ", ".join(f"{t} {runs[t][r]['rps']:.0f} req/s" for t in names)
          + f"; UI thread {cpu[r]['ui_thread_cpu_percent']:.0f}% CPU")
def line(t):
    rs = runs[t]
    med = {k: statistics.median(x[k] for x in rs) for k in ("rps", "p50", "p90", "p99")}
    bad = sum(x["non2xx"] for x in rs)
    sock = [x["socket_errors"] for x in rs if x["socket_errors"]]
    return med, (f"{names[t]:30s} {med['rps']:9.0f} req/s   p50 {med['p50']:.3f} ms   p90 {med['p90']:.3f} ms   "
                 f"p99 {med['p99']:.3f} ms" + (f"   ({bad} non-2xx answers)" if bad else "")
                 + (f"   (socket errors: {'; '.join(sock)})" if sock else ""))
print("medians:")
meds = {}
for t in names:
    meds[t], text = line(t)
    print("  " + text)
n = meds["nginx"]["rps"]
print(f"ratio to nginx: window + {page_name} {meds['program']['rps'] / n:.2f}, server alone {meds['alone']['rps'] / n:.2f}, "
      f"Node {meds['node']['rps'] / n:.2f}")
ui = statistics.median(c["ui_thread_cpu_percent"] for c in cpu)
print(f"program under load: UI thread {ui:.1f}% of a processor (median of rounds; "
      + ", ".join(f"{c['ui_thread_cpu_percent']:.1f}" for c in cpu) + ")")
last = cpu[-1]
print("  busiest threads (last round): " + ", ".join(f"{t['name']} {t['cpu_percent']}%" for t in last["threads"]))
for p in last["processes"]:
    print(f"  {p['name']:28s} {p['cpu_percent']:6.1f}% CPU   RSS {p['rss_mib_before']} -> {p['rss_mib_after']} MiB "
          "(last round)")
print(f"emits refused because the page's queue was full: {refused}")
PY
