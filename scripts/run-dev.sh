#!/usr/bin/env bash
# Starts the development build on its page location: serves web/ on
# 127.0.0.1:1420 and, without a display, starts the program under Xvfb.
set -euo pipefail
program=$1
root=$(cd "$(dirname "$0")/.." && pwd)

cleanup() { kill $(jobs -p) 2>/dev/null || true; }
trap cleanup EXIT

python3 -m http.server 1420 --bind 127.0.0.1 --directory "$root/web" >/dev/null 2>&1 &
for _ in $(seq 50); do
    (exec 3<>/dev/tcp/127.0.0.1/1420) 2>/dev/null && break
    sleep 0.1
done

if [ -z "${DISPLAY:-}" ]; then
    echo "No display found: starting the program under Xvfb (display :${XVFB_DISPLAY:-99})."
    Xvfb ":${XVFB_DISPLAY:-99}" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    export DISPLAY=":${XVFB_DISPLAY:-99}"
    sleep 1
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    # No session bus (as under Xvfb): one of our own, ended with this script,
    # rather than an auto-launched one that would outlive the program.
    bus_dir=$(mktemp -d)
    dbus-daemon --session --nofork --address="unix:path=$bus_dir/bus" >/dev/null 2>&1 &
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$bus_dir/bus"
fi
"$program"
