# shellcheck shell=bash
# What the benches that start the real program have in common: the checks
# before a run, the page it shows, and the work folder with everything
# started for the run, which goes when the bench ends however it ends.
# Sourced by a bench with $root set; it brings scripts/lib/desktop.sh, whose
# desktop and process-group helpers it uses.

# shellcheck source=../../scripts/lib/desktop.sh
source "$root/scripts/lib/desktop.sh"

bench_name=bench/$(basename "$0")

# bench_fail TEXT...: says why the bench cannot run, and ends it.
bench_fail() {
    echo "$bench_name: $*" >&2
    exit 1
}

# bench_need_program PROGRAM: the build's program is there.
bench_need_program() {
    [ -x "$1" ] || bench_fail "no program at $1: build it first"
}

# bench_need TOOL...: each tool is installed.
bench_need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || bench_fail "$tool is not installed"
    done
}

# bench_choose_page: the page PAGE names (demo, the default, or listening):
# sets page_root (the folder served), page_ready (the request that shows it
# has loaded) and page_name (for the output).
bench_choose_page() {
    # shellcheck disable=SC2034 # read by the bench that sourced this
    case ${PAGE:-demo} in
        demo) page_root=$root/web page_ready=/demo.js page_name="demo page" ;;
        listening) page_root=$root/bench/listening_page page_ready=/ready page_name="listening page" ;;
        *) bench_fail "PAGE is demo or listening" ;;
    esac
}

# bench_start_work: makes $work, and at the end stops the desktop, the
# process groups whose leaders are in the array pids (and any in
# $bench_more_pids), runs bench_cleanup if the bench defines it, and
# removes $work.
bench_start_work() {
    work=$(mktemp -d)
    pids=()
    bench_more_pids=""
    trap bench_end EXIT
    trap 'exit 130' INT TERM HUP
}

bench_end() {
    desktop_stop
    if declare -F bench_cleanup >/dev/null; then bench_cleanup; fi
    # shellcheck disable=SC2086 # a list of process ids, or nothing
    stop_groups "${pids[@]}" $bench_more_pids
    rm -rf "$work"
}
