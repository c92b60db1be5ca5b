#!/usr/bin/env bash
# The update's download and signature check of a 100 MiB archive over
# loopback, as the updater does them (bench_update_download: streamed into
# a file, verified from it), beside `curl -o file` followed by
# `minisign -V` of the same file from the same server in the same run;
# and how far the updater's peak resident memory rises during it.
# Median of 5 runs each, taken in turns. Usage: bench/update_download.sh <build folder>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: bench/update_download.sh <build folder>}
program="$build/bench/bench_update_download"
[ -x "$program" ] || cmake --build "$build" --target bench_update_download >/dev/null
work="$build/bench-update-download"
rm -rf "$work"
mkdir -p "$work/staging" "$work/curl"
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

head -c $((100 << 20)) /dev/urandom >"$work/archive.zip"
minisign -G -W -p "$work/key.pub" -s "$work/key.key" >/dev/null
minisign -S -s "$work/key.key" -m "$work/archive.zip" -x "$work/archive.zip.minisig" >/dev/null
echo "{\"/archive.zip\": {\"file\": \"$work/archive.zip\"}}" >"$work/routes.json"
python3 "$root/tests/support/release_server.py" --routes "$work/routes.json" --log /dev/null \
    --ports "$work/port.json" &
server=$!
for _ in $(seq 100); do [ -s "$work/port.json" ] && break; sleep 0.05; done
port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["port"])' "$work/port.json")
url="http://127.0.0.1:$port/archive.zip"

updater_runs=()
anchor_runs=()
for _ in 1 2 3 4 5; do
    updater_runs+=("$("$program" "$url" "$work/archive.zip.minisig" "$work/key.pub" "$work/staging" 1)")
    rm -f "$work/curl/archive.zip"
    start=$(date +%s%N)
    curl -s -o "$work/curl/archive.zip" "$url"
    minisign -Vq -p "$work/key.pub" -m "$work/curl/archive.zip" -x "$work/archive.zip.minisig"
    end=$(date +%s%N)
    anchor_runs+=($(((end - start) / 1000000)))
done

python3 - "${anchor_runs[*]}" "${updater_runs[@]}" <<'PY'
import json, statistics, sys
anchor = [float(x) for x in sys.argv[1].split()]
runs = [json.loads(x) for x in sys.argv[2:]]
ms = statistics.median(r["ms"] for r in runs)
rss = max(r["rss_growth_kib"] for r in runs) / 1024
base = statistics.median(anchor)
print("100 MiB archive over loopback, median of 5 runs each:")
print(f"updater, download into a file + verify from it: {ms:8.1f} ms   ({100 / ms * 1000:6.0f} MiB/s)")
print(f"curl -o file, then minisign -V:                 {base:8.1f} ms   ({100 / base * 1000:6.0f} MiB/s)")
print(f"ratio updater / curl+minisign: {ms / base:.2f}   (goal: at most 1.30)")
print(f"peak resident memory growth during a run, largest of 5: {rss:.1f} MiB   (goal: at most 32 MiB)")
PY
