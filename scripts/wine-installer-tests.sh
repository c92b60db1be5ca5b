#!/usr/bin/env bash
# The Windows installer under wine, on an Xvfb display, in a wine prefix of
# its own under build/ (wine's X11 driver, so that windows get X windows
# that xdotool finds by their titles):
#   1. a silent install; the files, the uninstall entry, the Start-menu
#      shortcut, the install log's note that the WebView2 runtime is
#      missing; the installed program started from its shortcut shows its
#      window; start at login switched on by the program's own page command
#      (through the fake WebView2 runtime); the uninstaller removes it all,
#      the start-at-login values in both forms included;
#   1b. an install into a folder shared with another program (/D=C:\Tools):
#      the uninstaller removes exactly what the install put there;
#   2. an install over a running copy: it waits for the copy to end, and
#      fails, leaving the copy as it was, when the copy keeps running;
#   3. the update: the next version's installer packed, signed and described
#      by scripts/dist.sh as `make dist-windows` does; the updater's steps
#      after the download (apply_update.exe on the updater's own code: the
#      manifest's windows-x86_64 record, the signature check, the install
#      that opens the installer with "/P /R") while the old copy ends; the
#      new version running.
# Uses the Windows program of the build when there is one (tarnwick.exe),
# else two stand-ins that show the title of either version.
#
#   scripts/wine-installer-tests.sh [WIN_BUILD_DIR] [PLUGIN_FOLDER]
set -euo pipefail
win_dir=${1:-build/windows}
root=$(cd "$(dirname "$0")/.." && pwd)
win_dir=$(cd "$win_dir" && pwd)
plugin=${2:-}
if [ -z "$plugin" ]; then
    # The bundled plug-in folder of the Linux build, else its shipped files.
    plugin=$root/build/dev/_up_/streamdeck
    [ -d "$plugin" ] || plugin=$root/streamdeck
fi
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
programs=$win_dir/tests/windows/packaging
for tool in "$wine" "$(command -v Xvfb)" "$(command -v xdotool)" "$(command -v makensis)" "$(command -v minisign)"; do
    [ -x "$tool" ] || { echo "wine64, xvfb, xdotool, nsis and minisign are needed (make test installs them)" >&2; exit 1; }
done
[ -x "$programs/apply_update.exe" ] || { echo "no $programs/apply_update.exe: build the Windows tests first" >&2; exit 1; }

# shellcheck source=lib/desktop.sh
source "$root/scripts/lib/desktop.sh"
# The real program's local server on a free port rather than its own, and
# its automatic update check sent nowhere.
SERVER_PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export SERVER_PORT TARNWICK_UPDATE_ENDPOINT=http://127.0.0.1:9/tarnwick/latest.json
mkdir -p "$root/build"
work=$(mktemp -d "$root/build/installer-test.XXXXXX")
cleanup() {
    "$wineserver" -k 2>/dev/null || true
    desktop_stop
    rm -rf "$work"
}
trap cleanup EXIT

started=$SECONDS
step() { echo "-- $* ($((SECONDS - started)) s)"; }
fail() {
    echo "FAILED: $*" >&2
    # What is on the screen, to tell a waiting dialog from a missing window.
    local window
    for window in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        echo "  window on screen: $(xdotool getwindowname "$window" 2>/dev/null)" >&2
    done
    exit 1
}
# wait_until SECONDS COMMAND...: polls the command until it succeeds.
wait_until() {
    local limit=$1
    shift
    local deadline=$((SECONDS + limit))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.2
    done
}

# The display, on a number Xvfb picks.
desktop_start_xvfb "$work" || fail "Xvfb did not start"

[ -f "$root/build/wineprefix-installer/system.reg" ] || step "making the wine prefix"
wine_prefix "$root/build/wineprefix-installer"

# A prefix made by an earlier version of this test made the program load
# a zlib1.dll beside it; the program needs none now (wine's own user32.dll
# does, and must get wine's).
"$wine" reg delete 'HKCU\Software\Wine\AppDefaults\tarnwick.exe\DllOverrides' /v zlib1 /f >/dev/null 2>&1 || true

user_dir=$WINEPREFIX/drive_c/users/$(whoami)
install_dir=$user_dir/AppData/Local/Programs/Tarnwick
shortcut_windows='C:\users\'"$(whoami)"'\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Tarnwick.lnk'
shortcut=$user_dir/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/Tarnwick.lnk
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnwick'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
approved_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run'
client_state_key='HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
runtime_download=https://developer.microsoft.com/microsoft-edge/webview2/

# A program folder and its installer for each version: the real program when
# the build has one (its title carries its own version), else the stand-ins.
title_of() {
    if [ -f "$win_dir/tarnwick.exe" ]; then echo "Tarnwick - v2.2.0"; else echo "Tarnwick - v$1"; fi
}
for version in 2.2.0 2.3.0; do
    folder=$work/program-$version
    mkdir -p "$folder/_up_"
    if [ -f "$win_dir/tarnwick.exe" ]; then
        cp "$win_dir/tarnwick.exe" "$folder/tarnwick.exe"
    else
        cp "$programs/standin_program_${version//./_}.exe" "$folder/tarnwick.exe"
    fi
    cp -r "$plugin" "$folder/_up_/streamdeck"
    "$root/scripts/make-windows-installer.sh" --folder "$folder" --version "$version" \
        --out "$work/installers-$version/tarnwick-$version-installer.exe" >/dev/null
done
step "installers built"

# Registry value data of the prefix, or nothing.
reg_value() {
    "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
windows_path() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
window_up() { xdotool search --name "^$1\$" >/dev/null 2>&1; }
window_gone() { ! window_up "$1"; }
# Closes the installed program's windows (WM_CLOSE), as the user would.
close_program() { "$wine" taskkill /IM tarnwick.exe >/dev/null 2>&1 || true; }
uninstalled() { [ ! -e "$install_dir" ]; }
check_uninstalled() {
    wait_until 60 uninstalled || fail "the install folder is still there: $(ls -R "$install_dir" 2>&1 | head)"
    [ ! -e "$shortcut" ] || fail "the Start-menu shortcut is still there"
    "$wine" reg query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstall entry is still there"
    return 0
}

step "1. silent install"
"$wine" "$work/installers-2.2.0/tarnwick-2.2.0-installer.exe" /S || fail "the silent install ended with status $?"
[ -f "$install_dir/tarnwick.exe" ] || fail "no tarnwick.exe in $install_dir"
diff -r "$plugin" "$install_dir/_up_/streamdeck" >/dev/null || fail "the plug-in folder differs from $plugin"
for dll in "$work/program-2.2.0"/*.dll; do
    [ -e "$dll" ] || continue
    cmp -s "$dll" "$install_dir/$(basename "$dll")" || fail "$(basename "$dll") is not installed beside the program"
done
[ -f "$install_dir/uninstall.exe" ] || fail "no uninstaller"
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
[ "$(reg_value "$uninstall_key" DisplayVersion)" = 2.2.0 ] || fail "the uninstall entry's version is not 2.2.0"
[ "$(reg_value "$uninstall_key" QuietUninstallString)" = '"C:\users\'"$(whoami)"'\AppData\Local\Programs\Tarnwick\uninstall.exe" /S' ] ||
    fail "the quiet uninstall command is $(reg_value "$uninstall_key" QuietUninstallString)"
# No WebView2 runtime in the prefix: a silent install says so in its log,
# with the download address.
grep -q "WebView2 Runtime.*not installed.*$runtime_download" "$install_dir/install.log" ||
    fail "the install log does not say that the runtime is missing: $(cat "$install_dir/install.log" 2>&1)"

step "1. the installed program from its shortcut"
"$wine" start /wait "$shortcut_windows" >/dev/null 2>&1 &
program=$!
wait_until 90 window_up "$(title_of 2.2.0)" || fail "no window \"$(title_of 2.2.0)\""
close_program
wait_until 30 window_gone "$(title_of 2.2.0)" || fail "the program's window did not close"
wait $program || fail "the program ended with status $?"

step "1. start at login through the program's page command"
if [ -f "$win_dir/tarnwick.exe" ]; then
    # The fake WebView2 runtime registered as the installed one; it plays
    # the page from command files (tests/windows/fake_webview2).
    "$wine" reg add "$client_state_key" /v EBWebView /reg:32 /f \
        /d "$(windows_path "$win_dir/tests/windows/fake_runtime/120.0.2210.91")" >/dev/null
    "$wine" reg add "$approved_key" /f >/dev/null
    mkdir -p "$work/fake/inbox"
    page=http://127.0.0.1:$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')/
    TARNWICK_FAKE_WEBVIEW_DIR=$(windows_path "$work/fake") TARNWICK_DEV_URL=$page \
        "$wine" "$install_dir/tarnwick.exe" >"$work/program.out" 2>"$work/program.err" &
    program=$!
    wait_until 90 window_up "$(title_of 2.2.0)" || fail "no window \"$(title_of 2.2.0)\""
    printf 'post-bridge %s\n{"kind":"invoke","id":1,"cmd":"autostart/enable","args":{}}' "$page" \
        >"$work/fake/inbox/000001.tmp"
    mv "$work/fake/inbox/000001.tmp" "$work/fake/inbox/000001.cmd"
    run_value_set() { [ -n "$(reg_value "$run_key" Tarnwick)" ]; }
    wait_until 60 run_value_set || fail "the page command wrote no start-at-login value: $(tail -5 "$work/program.err")"
    [ "$(reg_value "$run_key" Tarnwick)" = '"C:\users\'"$(whoami)"'\AppData\Local\Programs\Tarnwick\tarnwick.exe" ' ] ||
        fail "the start-at-login value is $(reg_value "$run_key" Tarnwick)"
    [ -n "$(reg_value "$approved_key" Tarnwick)" ] || fail "the page command wrote no StartupApproved value"
    close_program
    wait $program || fail "the program ended with status $?"
    "$wine" reg delete "$client_state_key" /reg:32 /f >/dev/null
else
    echo "   (no tarnwick.exe in the build: the stand-ins have no page; start at login is not checked)"
fi

step "1. silent uninstall"
"$wine" "$install_dir/uninstall.exe" /S || fail "the uninstaller ended with status $?"
check_uninstalled
[ -z "$(reg_value "$run_key" Tarnwick)" ] || fail "the start-at-login value is still there"
[ -z "$(reg_value "$approved_key" Tarnwick)" ] || fail "the StartupApproved value is still there"

step "1. the start-at-login value without quotes goes too"
# As earlier versions wrote it, and as a tool may: the path unquoted.
"$wine" "$work/installers-2.2.0/tarnwick-2.2.0-installer.exe" /S || fail "the silent install ended with status $?"
"$wine" reg add "$run_key" /v Tarnwick /d "C:\\users\\$(whoami)\\AppData\\Local\\Programs\\Tarnwick\\tarnwick.exe " /f >/dev/null
"$wine" reg add "$approved_key" /v Tarnwick /t REG_BINARY /d 020000000000000000000000 /f >/dev/null
"$wine" "$install_dir/uninstall.exe" /S || fail "the uninstaller ended with status $?"
check_uninstalled
[ -z "$(reg_value "$run_key" Tarnwick)" ] || fail "the unquoted start-at-login value is still there"
[ -z "$(reg_value "$approved_key" Tarnwick)" ] || fail "the StartupApproved value is still there"
# Another program's entry of the same name stays.
"$wine" "$work/installers-2.2.0/tarnwick-2.2.0-installer.exe" /S || fail "the silent install ended with status $?"
"$wine" reg add "$run_key" /v Tarnwick /d '"C:\Elsewhere\tarnwick.exe" ' /f >/dev/null
"$wine" "$install_dir/uninstall.exe" /S || fail "the uninstaller ended with status $?"
check_uninstalled
[ -n "$(reg_value "$run_key" Tarnwick)" ] || fail "the uninstaller removed another copy's start-at-login value"
"$wine" reg delete "$run_key" /v Tarnwick /f >/dev/null

step "1b. a folder shared with another program (/D=C:\\Tools)"
tools=$WINEPREFIX/drive_c/Tools
rm -rf "$tools"
mkdir -p "$tools/_up_/other"
echo "another program's library" >"$tools/other.dll"
echo "another program's file" >"$tools/_up_/other/keep.txt"
# With the (fake) runtime registered, the install log says it is there.
"$wine" reg add "$client_state_key" /v EBWebView /reg:32 /f \
    /d "$(windows_path "$win_dir/tests/windows/fake_runtime/120.0.2210.91")\\" >/dev/null
"$wine" "$work/installers-2.2.0/tarnwick-2.2.0-installer.exe" /S '/D=C:\Tools' || fail "the install into C:\\Tools ended with status $?"
"$wine" reg delete "$client_state_key" /reg:32 /f >/dev/null
[ -f "$tools/tarnwick.exe" ] && [ -d "$tools/_up_/streamdeck" ] || fail "nothing was installed into C:\\Tools"
grep -q "WebView2 Runtime is installed" "$tools/install.log" ||
    fail "the install log does not see the registered runtime: $(cat "$tools/install.log" 2>&1)"
"$wine" "$tools/uninstall.exe" /S || fail "the uninstaller ended with status $?"
# The uninstaller runs as a copy of itself: its entry goes last but the folder.
entry_gone() { ! "$wine" reg query "$uninstall_key" >/dev/null 2>&1; }
wait_until 60 entry_gone || fail "the uninstaller did not finish"
for gone in tarnwick.exe _up_/streamdeck installed-files.txt install.log; do
    [ ! -e "$tools/$gone" ] || fail "the uninstaller left $gone in C:\\Tools"
done
[ -f "$tools/other.dll" ] || fail "the uninstaller deleted another program's other.dll"
[ -f "$tools/_up_/other/keep.txt" ] || fail "the uninstaller deleted another program's _up_\\other"
[ ! -e "$tools/uninstall.exe" ] || fail "the uninstaller did not remove itself from C:\\Tools"
rm -rf "$tools"

step "2. install over a running copy"
"$wine" "$work/installers-2.2.0/tarnwick-2.2.0-installer.exe" /S || fail "the silent install ended with status $?"
"$wine" "$install_dir/tarnwick.exe" >/dev/null 2>&1 &
program=$!
wait_until 90 window_up "$(title_of 2.2.0)" || fail "no window \"$(title_of 2.2.0)\""
# A copy that keeps running: after its wait the installer fails (status 2)
# and leaves the installed copy as it was.
status=0
"$wine" "$work/installers-2.3.0/tarnwick-2.3.0-installer.exe" /S || status=$?
[ $status = 2 ] || fail "the install over a copy that keeps running ended with status $status, not 2"
cmp -s "$install_dir/tarnwick.exe" "$work/program-2.2.0/tarnwick.exe" || fail "the running copy's file was changed"
[ "$(reg_value "$uninstall_key" DisplayVersion)" = 2.2.0 ] || fail "the failed install changed the uninstall entry"
# A copy that ends a few seconds after the installer started: it waits.
"$wine" "$work/installers-2.3.0/tarnwick-2.3.0-installer.exe" /S &
installer=$!
sleep 3
kill -0 $installer 2>/dev/null || fail "the installer did not wait for the running copy"
close_program
wait $program || fail "the program ended with status $?"
wait $installer || fail "the install over a running copy ended with status $?"
cmp -s "$install_dir/tarnwick.exe" "$work/program-2.3.0/tarnwick.exe" || fail "tarnwick.exe was not replaced"
[ "$(reg_value "$uninstall_key" DisplayVersion)" = 2.3.0 ] || fail "the uninstall entry's version is not 2.3.0"
"$wine" "$install_dir/uninstall.exe" /S || fail "the uninstaller ended with status $?"
check_uninstalled

step "3. update: make dist-windows's archive, signature and latest.json"
minisign -G -W -f -p "$work/test.pub" -s "$work/test.key" >/dev/null
mkdir -p "$work/dist" "$work/linux-program"
# `make dist` of the same version first: latest.json then carries both entries.
echo "stand-in" >"$work/linux-program/tarnwick"
"$root/scripts/dist.sh" --folder "$work/linux-program" --version 2.3.0 \
    --url http://127.0.0.1/tarnwick/tarnwick-2.3.0-linux-x86_64.zip --key "$work/test.key" --out "$work/dist" >/dev/null
"$root/scripts/dist.sh" --platform windows-x86_64 --folder "$work/installers-2.3.0" --version 2.3.0 \
    --url http://127.0.0.1/tarnwick/tarnwick-2.3.0-windows-x86_64.zip --key "$work/test.key" --out "$work/dist" >/dev/null
archive=$work/dist/tarnwick-2.3.0-windows-x86_64.zip
minisign -V -q -p "$work/test.pub" -m "$archive" -x "$archive.sig" || fail "the archive's signature does not verify"
python3 - "$work/dist/latest.json" "$archive.sig" <<'PY' || fail "latest.json has no good windows-x86_64 entry"
import base64, json, sys
manifest = json.load(open(sys.argv[1]))
entry = manifest["platforms"]["windows-x86_64"]
assert manifest["version"] == "2.3.0"
assert base64.b64decode(entry["signature"]) == open(sys.argv[2], "rb").read()
assert entry["url"].endswith("/tarnwick-2.3.0-windows-x86_64.zip")
assert manifest["platforms"]["linux-x86_64"]["url"].endswith("/tarnwick-2.3.0-linux-x86_64.zip")
PY

step "3. update: 2.2.0 running, the updater starts the 2.3.0 installer"
"$wine" "$work/installers-2.2.0/tarnwick-2.2.0-installer.exe" /S || fail "the silent install ended with status $?"
"$wine" "$install_dir/tarnwick.exe" >/dev/null 2>&1 &
program=$!
wait_until 90 window_up "$(title_of 2.2.0)" || fail "no window \"$(title_of 2.2.0)\""
base64 -w0 "$work/test.pub" >"$work/test.pub.b64"
"$wine" "$programs/apply_update.exe" "$(windows_path "$work/dist/latest.json")" "$(windows_path "$archive")" \
    "$(windows_path "$work/test.pub.b64")" || fail "the updater's steps ended with status $?"
# The updater's program ends right after starting the installer.
close_program
wait $program || fail "the old version ended with status $?"
installed_version_is() { [ "$(reg_value "$uninstall_key" DisplayVersion)" = "$1" ]; }
wait_until 120 installed_version_is 2.3.0 ||
    fail "the update did not install 2.3.0"
wait_until 90 window_up "$(title_of 2.3.0)" || fail "the installer did not start the new version"
cmp -s "$install_dir/tarnwick.exe" "$work/program-2.3.0/tarnwick.exe" || fail "tarnwick.exe is not the new version's"
close_program
wait_until 30 window_gone "$(title_of 2.3.0)" || fail "the new version's window did not close"
"$wine" "$install_dir/uninstall.exe" /S || fail "the uninstaller ended with status $?"
check_uninstalled

step "installer tests passed"
