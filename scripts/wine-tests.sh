#!/usr/bin/env bash
# Runs the Windows test programs of a cross-build under wine, in a wine prefix
# of our own under build/, and fails when any of them fails.
set -euo pipefail
win_dir=${1:-build/windows}
root=$(cd "$(dirname "$0")/.." && pwd)
wine=/usr/lib/wine/wine64
if [ ! -x "$wine" ]; then
    echo "wine64 is missing: install the wine64 package (make test does)" >&2
    exit 1
fi

# The null display driver lets the tests create (never shown) windows, such
# as the single-instance hand-over window, without an X server.
# shellcheck source=lib/desktop.sh
source "$root/scripts/lib/desktop.sh"
wine_prefix "${WINEPREFIX:-$root/build/wineprefix}" null

status=0
shopt -s nullglob
programs=("$win_dir"/tests/windows/*_tests.exe)
if [ ${#programs[@]} -eq 0 ]; then
    echo "no Windows test programs in $win_dir/tests/windows" >&2
    exit 1
fi
for program in "${programs[@]}"; do
    echo "== $(basename "$program") under wine"
    # Run from the program's folder so relative paths mean the same as on
    # Windows; wine's own messages stay out of the output.
    (cd "$(dirname "$program")" && "$wine" "./$(basename "$program")" --gtest_color=no) || status=$?
done
# The end-to-end program for Windows with the runtime: wine has none, so
# each of its cases must be skipped with its reason, never fail or pass.
e2e=$win_dir/tests/windows/windows_e2e.exe
if [ -f "$e2e" ]; then
    echo "== windows_e2e.exe under wine (no WebView2 runtime: every case skipped)"
    e2e_out=$(cd "$(dirname "$e2e")" && "$wine" ./windows_e2e.exe --gtest_color=no 2>&1) || status=$?
    echo "$e2e_out" | grep -E '^\[  SKIPPED \] .*\(|no usable WebView2 runtime' || true
    if echo "$e2e_out" | grep -qE '^\[ +(OK|FAILED) +\]' ||
        ! echo "$e2e_out" | grep -q 'no usable WebView2 runtime is installed here'; then
        echo "windows_e2e.exe did not skip every case with its reason:" >&2
        echo "$e2e_out" >&2
        status=1
    fi
fi
# The wine server lingers for a few seconds after the last program; stop it
# so the run ends cleanly.
/usr/lib/wine/wineserver -k 2>/dev/null || true
exit $status
