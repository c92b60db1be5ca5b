#!/usr/bin/env bash
# Times the installer's copy of a 2,000-file plug-in tree beside `cp -r` of
# the same tree on the same disk (inside the build folder) and prints the
# ratio. Usage: bench/copy.sh <build folder>
set -euo pipefail
build=${1:?usage: bench/copy.sh <build folder>}
program="$build/bench/bench_plugin_copy"
if [ ! -x "$program" ]; then
    cmake --build "$build" --target bench_plugin_copy >/dev/null
fi
work="$build/bench-copy"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
TARNWICK_BENCH_DIR="$work" "$program" --benchmark_format=json --benchmark_out="$work/result.json" \
    --benchmark_out_format=json >/dev/null
python3 - "$work/result.json" <<'PY'
import json, sys
runs = {b["name"].split("/")[0]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
ours, cp = runs["BM_copy_dir_recursive"], runs["BM_cp_r"]
print(f"copy_dir_recursive: {ours:.1f} ms per 2,000-file tree")
print(f"cp -r:              {cp:.1f} ms per 2,000-file tree")
print(f"ratio (ours / cp -r): {ours / cp:.2f}")
PY
