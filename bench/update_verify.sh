#!/usr/bin/env bash
# Verifies the signature of a 100 MB update archive in memory, as the
# updater does, beside sha512sum of the same file (from the page cache), and
# prints both. Usage: bench/update_verify.sh <build folder>
set -euo pipefail
build=${1:?usage: bench/update_verify.sh <build folder>}
program="$build/bench/bench_update_verify"
if [ ! -x "$program" ]; then
    cmake --build "$build" --target bench_update_verify >/dev/null
fi
work="$build/bench-update-verify"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

head -c 100000000 /dev/urandom >"$work/archive.zip"
minisign -G -W -p "$work/key.pub" -s "$work/key.key" >/dev/null
minisign -S -s "$work/key.key" -m "$work/archive.zip" >/dev/null
minisign -S -l -s "$work/key.key" -m "$work/archive.zip" -x "$work/archive.zip.legacy.minisig" >/dev/null

TARNWICK_BENCH_DIR="$work" "$program" --benchmark_format=json --benchmark_out="$work/result.json" \
    --benchmark_out_format=json >/dev/null

# sha512sum as a whole process, its file in the page cache: median of 7.
sha512sum "$work/archive.zip" >/dev/null
times=()
for _ in 1 2 3 4 5 6 7; do
    start=$(date +%s%N)
    sha512sum "$work/archive.zip" >/dev/null
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
done
median_us=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 4p)

python3 - "$work/result.json" "$median_us" <<'PY'
import json, sys
runs = {b["name"].split("/")[0]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
sha = int(sys.argv[2]) / 1000
pre, legacy = runs["BM_verify_prehashed"], runs["BM_verify_legacy"]
print("100 MB archive, in memory (mean time per verification):")
print(f"verify, prehashed (ED, BLAKE2b-512): {pre:8.1f} ms   ({100 / pre * 1000:6.0f} MB/s)")
print(f"verify, legacy (Ed, Ed25519/SHA-512): {legacy:7.1f} ms   ({100 / legacy * 1000:6.0f} MB/s)")
print(f"sha512sum of the same file:          {sha:8.1f} ms   ({100 / sha * 1000:6.0f} MB/s)")
print(f"ratio prehashed / sha512sum: {pre / sha:.2f}   legacy / sha512sum: {legacy / sha:.2f}")
PY
