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

export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko install prompts
# The first start of a prefix builds it, which takes a few seconds; wine's
# set-up chatter goes to a log rather than into the test output.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    "$wine" wineboot --init >"$WINEPREFIX/../wineprefix-init.log" 2>&1 || true
fi

# Windows need a display driver: the null one lets the tests create
# (never shown) windows, such as the single-instance hand-over window,
# without an X server. A wine server that is already running keeps the
# driver it began with, so it is stopped after the switch.
if ! grep -q '"Graphics"="null"' "$WINEPREFIX/user.reg" 2>/dev/null; then
    "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    /usr/lib/wine/wineserver -w 2>/dev/null || true
fi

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
# The wine server lingers for a few seconds after the last program; stop it
# so the run ends cleanly.
/usr/lib/wine/wineserver -k 2>/dev/null || true
exit $status
