#!/usr/bin/env bash
# Starts the development build on its page location (make run): serves web/
# on 127.0.0.1:1420 and, without a display, starts the program under Xvfb
# on a free display. Refuses to start when another program holds port 1420,
# whose page the window would show instead. Ctrl+C ends the program, and
# then this script, cleanly (exit status 0).
set -euo pipefail
program=$1
root=$(cd "$(dirname "$0")/.." && pwd)
page_port=1420
# shellcheck source=lib/desktop.sh
source "$root/scripts/lib/desktop.sh"

work=$(mktemp -d)
trap 'desktop_stop; rm -rf "$work"' EXIT

port_taken() {
    local holder
    holder=$(ss -Hltnp "sport = :$page_port" 2>/dev/null | grep -o 'users:(("[^"]*",pid=[0-9]*' |
        sed 's/users:(("\([^"]*\)",pid=\([0-9]*\)/\1, process \2/' | head -n 1 || true)
    echo "Port $page_port is taken by another program${holder:+ ($holder)}." >&2
    echo "The development build shows the demo page from http://127.0.0.1:$page_port/; with the port" >&2
    echo "taken, its window would show that program's page instead. Stop that program, then run" >&2
    echo "make run again." >&2
    exit 1
}
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$page_port") 2>/dev/null; }

listening && port_taken
desktop_spawn python3 -m http.server "$page_port" --bind 127.0.0.1 --directory "$root/web" \
    >/dev/null 2>"$work/page-server.log"
if ! desktop_wait_for 10 "$desktop_pid" listening; then
    # The page server ends at once when it cannot bind the port.
    kill -0 "$desktop_pid" 2>/dev/null || port_taken
    echo "The demo page server did not answer on 127.0.0.1:$page_port: $(tail -n 3 "$work/page-server.log")" >&2
    exit 1
fi

if [ -z "${DISPLAY:-}" ]; then
    desktop_start_xvfb "$work"
    echo "No display found: the program runs under Xvfb on display $DISPLAY" \
        "(README.md says how to look at it)."
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    # No session bus (as under Xvfb): one of our own, ended with this script,
    # rather than an auto-launched one that would outlive the program.
    desktop_start_bus "$work"
fi

echo "Running $program; Ctrl+C ends it."
# On a terminal the program runs as a job of its own in the foreground, so
# that Ctrl+C reaches the program alone: make, which started this script,
# would otherwise take it too and report the run as failed.
# A Ctrl+C that ends the program is not this script's end: with INT
# trapped, bash does not stop itself on seeing the program end by it.
[ -t 0 ] && set -m
trap : INT
status=0
"$program" || status=$?
set +m
# Ended by Ctrl+C (SIGINT) or by SIGTERM: the usual way to stop it.
case $status in
    130 | 143) exit 0 ;;
    *) exit "$status" ;;
esac
