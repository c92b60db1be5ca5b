#!/usr/bin/env bash
# Checks every tracked C and C++ file against .clang-format and lists the
# files that differ; with --fix, formats them in place instead (make format).
set -euo pipefail
cd "$(dirname "$0")/.."
fix=0
if [ "${1:-}" = "--fix" ]; then fix=1; fi
if ! command -v clang-format >/dev/null; then
    echo "clang-format is missing: install the clang-format package (make test does)" >&2
    exit 1
fi

# The files git tracks; outside a checkout (an unpacked archive), those of
# the source folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
else
    mapfile -t files < <(find src tests bench config -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' \
        -o -name '*.h' -o -name '*.hpp' \) | sort)
fi
if [ ${#files[@]} -eq 0 ]; then
    echo "format: no C or C++ files found" >&2
    exit 1
fi
if [ "$fix" = 1 ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc)" clang-format -i
    exit 0
fi

# Many files to a clang-format run (each run takes a moment to start); the
# files it complains about are those its messages begin with.
report=$(printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc)" clang-format --dry-run -Werror 2>&1 || true)
unformatted=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' <<<"$report" | sort -u)
if [ -n "$unformatted" ]; then
    echo "These files are not formatted as .clang-format says (make format formats them):" >&2
    sed 's/^/  /' <<<"$unformatted" >&2
    exit 1
fi
if grep -q . <<<"$report"; then
    # clang-format failed in another way (a missing file, a broken .clang-format).
    echo "$report" >&2
    exit 1
fi
echo "format: ${#files[@]} files as .clang-format says"
