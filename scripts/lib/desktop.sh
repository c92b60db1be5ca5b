# The set-up that scripts, tests and benchmarks share when they run the
# program, wine or the plug-in on a desktop of their own: an Xvfb display, a
# session bus, a fresh home folder, a wine prefix. Sourced, not run; it
# defines functions and one array, and changes nothing until called.
#
#   desktop_spawn COMMAND...   starts COMMAND in the background in a session
#                              of its own (its pid in desktop_pid), ended by
#                              desktop_stop with the helpers it starts
#   desktop_start_xvfb WORK    Xvfb on a display it picks (never a fixed
#                              number: another may be in use); exports DISPLAY
#   desktop_start_bus WORK     a session bus of its own; exports
#                              DBUS_SESSION_BUS_ADDRESS
#   desktop_home DIR           a fresh home folder; sets desktop_home_env to
#                              its HOME and XDG_* assignments, for `env`
#   desktop_stop               ends everything desktop_spawn started
#   stop_groups PID...         ends the process groups led by PID... (each
#                              started with setsid): TERM, up to 3 s, KILL
#   wine_prefix PREFIX [null]  exports WINEPREFIX and the quiet wine settings,
#                              and makes the prefix on first use; `null`
#                              selects wine's null display driver
#
# WORK is a folder of the caller's (a mktemp -d) for the display number,
# the bus socket and the helpers' logs.

desktop_pids=()
desktop_pid=
desktop_home_env=()

desktop_spawn() {
    # A session of its own: a Ctrl+C on the terminal does not reach it, and
    # desktop_stop ends its whole group (a program's helper processes too).
    setsid "$@" &
    desktop_pid=$!
    desktop_pids+=("$desktop_pid")
}

desktop_stop() {
    local pid
    for pid in "${desktop_pids[@]}"; do
        kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    done
    desktop_pids=()
}

stop_groups() {
    local pid
    # Each was started in a session of its own: its group holds its helpers
    # (a program's web and network processes).
    for pid in "$@"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
    for pid in "$@"; do
        for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL -- "-$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}

# desktop_wait_for SECONDS PID COMMAND...: polls COMMAND until it succeeds;
# fails when PID has ended first or the time is up.
desktop_wait_for() {
    local tenths=$(($1 * 10)) pid=$2
    shift 2
    until "$@"; do
        kill -0 "$pid" 2>/dev/null && [ "$tenths" -gt 0 ] || return 1
        tenths=$((tenths - 1))
        sleep 0.1
    done
}

desktop_start_xvfb() {
    local work=$1
    # -displayfd: Xvfb takes the first free display number and writes it
    # to the descriptor once it accepts clients.
    desktop_spawn Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" \
        >/dev/null 2>"$work/xvfb.log"
    if ! desktop_wait_for 30 "$desktop_pid" test -s "$work/display"; then
        echo "Xvfb gave no display: $(tail -n 3 "$work/xvfb.log")" >&2
        return 1
    fi
    DISPLAY=":$(head -n 1 "$work/display")"
    export DISPLAY
}

desktop_start_bus() {
    local work=$1
    desktop_spawn dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/bus" \
        >/dev/null 2>"$work/bus.log"
    if ! desktop_wait_for 10 "$desktop_pid" test -S "$work/bus"; then
        echo "the session bus did not start: $(tail -n 3 "$work/bus.log")" >&2
        return 1
    fi
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
    export DBUS_SESSION_BUS_ADDRESS
}

desktop_home() {
    local home=$1
    mkdir -p "$home/.config" "$home/.cache" "$home/.local/share" "$home/runtime"
    chmod 700 "$home/runtime"
    # NO_AT_BRIDGE: no accessibility bus, which would outlive the program.
    desktop_home_env=(HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
        XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/runtime" NO_AT_BRIDGE=1)
}

wine_prefix() {
    local prefix=$1 driver=${2:-}
    export WINEPREFIX=$prefix
    export WINEDEBUG=-all
    # No Mono or Gecko install prompts, and no menu entries on this machine
    # for the shortcuts an installer makes.
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    # The first start of a prefix builds it, which takes a few seconds;
    # wine's set-up chatter goes to a log beside the prefix.
    if [ ! -f "$prefix/system.reg" ]; then
        mkdir -p "$prefix"
        /usr/lib/wine/wine64 wineboot --init >"$prefix-init.log" 2>&1 || true
        /usr/lib/wine/wineserver -w 2>/dev/null || true
    fi
    # The null display driver lets programs create (never shown) windows
    # without an X server. A wine server that is already running keeps the
    # driver it began with, so it is stopped after the switch.
    if [ "$driver" = null ] && ! grep -q '"Graphics"="null"' "$prefix/user.reg" 2>/dev/null; then
        /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
        /usr/lib/wine/wineserver -k 2>/dev/null || true
        /usr/lib/wine/wineserver -w 2>/dev/null || true
    fi
}
