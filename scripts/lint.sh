#!/usr/bin/env bash
# Runs the checks of .clang-tidy over every C++ source of a build folder's
# compile_commands.json (our own sources: src, tests, bench, config) and
# fails on any finding. make lint runs it over the development build.
#
#   scripts/lint.sh [build-folder] [file...]
#
# clang-tidy 19: Debian 12's clang-tidy 14 cannot read libstdc++ 12's
# <expected> (its clang lacks the conditionally trivial special members that
# std::expected is written with), and every source here uses std::expected.
# A file takes clang-tidy about 17 s of processor time (the Boost and
# WebKitGTK headers), some 20 minutes for the tree on two cores: too slow
# for make test, hence make lint.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-build/dev}
shift || true
tidy=$(command -v clang-tidy-19 || true)
if [ -z "$tidy" ]; then
    echo "clang-tidy-19 is missing: install the clang-tidy-19 package (make lint does)" >&2
    exit 1
fi
if [ ! -f "$build_dir/compile_commands.json" ]; then
    echo "no compile_commands.json in $build_dir: configure it first (make dev)" >&2
    exit 1
fi

if [ $# -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <(python3 - "$build_dir/compile_commands.json" "$root" <<'PY'
import json, os, sys
root = sys.argv[2]
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    rel = os.path.relpath(path, root)
    if rel.split(os.sep)[0] in ("src", "tests", "bench", "config") and path not in seen:
        seen.add(path)
        print(path)
PY
    )
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
started=$(date +%s)
# One clang-tidy per file, as many at once as there are cores; --quiet keeps
# the counts of suppressed warnings from system headers out of the log.
status=0
printf '%s\0' "${files[@]}" |
    xargs -0 -n 1 -P "$(nproc)" "$tidy" -p "$build_dir" --quiet >"$log" 2>&1 || status=$?
grep -v -e '^[0-9]* warnings\? generated\.$' -e '^[0-9]* warnings\? and [0-9]* errors\? generated\.$' \
    -e '^Error while processing' -e '^Suppressed [0-9]* warnings' -e '^Use -header-filter' "$log" || true
echo "lint: ${#files[@]} files in $(($(date +%s) - started)) s"
if [ "$status" -ne 0 ]; then
    echo "lint: clang-tidy found faults (above)" >&2
    exit 1
fi
