#!/usr/bin/env bash
# Load test of the local endpoint: wrk with keep-alive posts a Stream Deck key
# press to POST /streamdeck/events on the real server (bench_http_server),
# then the same load goes to nginx serving a static file of the same answer
# on this machine. Prints requests/s and latency p50/p90/p99 for both and
# the ratio. Usage: bench/http.sh <build folder>
set -euo pipefail
build=${1:?usage: bench/http.sh <build folder>}
program="$build/bench/bench_http_server"
if [ ! -x "$program" ]; then
    cmake --build "$build" --target bench_http_server >/dev/null
fi
for tool in wrk nginx python3; do
    command -v "$tool" >/dev/null || { echo "bench/http.sh: $tool is not installed" >&2; exit 1; }
done
threads=${WRK_THREADS:-2}
connections=${WRK_CONNECTIONS:-32}
duration=${WRK_DURATION:-5s}

work=$(mktemp -d)
# nginx started as root serves files as an unprivileged user.
chmod 755 "$work"
server_pid=""
nginx_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    [ -n "$nginx_pid" ] && kill -QUIT "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# One key press as the plug-in sends it.
cat >"$work/events.lua" <<'LUA'
wrk.method = "POST"
wrk.path = "/streamdeck/events"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"action":"com.quenfall.tarnwick.skip_alert","context":"4F1A1C2B9E8D7F60A1B2C3D4E5F60718",' ..
           '"device":"7C3B2A190F8E6D5C4B3A29180F7E6D5C","event":"keyDown","payload":{"coordinates":' ..
           '{"column":2,"row":1},"isInMultiAction":false,"settings":{}}}'
LUA

# The server logs each key press at info, as the program does by default.
TARNWICK_LOG=info TARNWICK_LOG_STYLE=never "$program" >"$work/port" 2>/dev/null &
server_pid=$!
for _ in $(seq 100); do
    [ -s "$work/port" ] && break
    sleep 0.05
done
server_port=$(head -n1 "$work/port")
[ -n "$server_port" ] || { echo "bench/http.sh: the server did not start" >&2; exit 1; }

# nginx on a free loopback port, answering the same POST from a static file
# (error_page turns the static module's 405 for POST into the file itself).
nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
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
for _ in $(seq 100); do
    python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $nginx_port), 0.2)" 2>/dev/null && break
    sleep 0.05
done

# Both must give the same answer before they are timed.
check() {
    local answer
    answer=$(curl -sS -X POST -H 'Content-Type: application/json' --data-binary '{}' "http://127.0.0.1:$1/streamdeck/events" -o /dev/null -w '%{http_code}') || true
    [ "$answer" = "$2" ] || { echo "bench/http.sh: port $1 answered $answer, expected $2" >&2; exit 1; }
}
check "$server_port" 400  # an empty object is no key press: the reader refuses it
check "$nginx_port" 200

run_wrk() {
    wrk -t"$threads" -c"$connections" -d"$duration" --latency -s "$work/events.lua" "http://127.0.0.1:$1" >"$work/$2.txt"
}
run_wrk "$server_port" tarnwick
run_wrk "$nginx_port" nginx

python3 - "$work/tarnwick.txt" "$work/nginx.txt" "$threads" "$connections" "$duration" <<'PY'
import re, sys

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
    return result

ours, nginx = parse(sys.argv[1]), parse(sys.argv[2])
print(f"wrk -t{sys.argv[3]} -c{sys.argv[4]} -d{sys.argv[5]}, POST /streamdeck/events with a key press, keep-alive")
for name, r in (("tarnwick", ours), ("nginx static", nginx)):
    print(f"{name:13s} {r['rps']:10.0f} req/s   p50 {r['p50']:.3f} ms   p90 {r['p90']:.3f} ms   p99 {r['p99']:.3f} ms"
          + (f"   ({r['non2xx']} non-2xx answers)" if r["non2xx"] else ""))
print(f"ratio (tarnwick / nginx): {ours['rps'] / nginx['rps']:.2f} of the throughput, "
      f"p99 {ours['p99'] / nginx['p99']:.2f}x")
PY
