#!/usr/bin/env bash
# Configures and builds one build folder through its CMake preset
# (CMakePresets.json): the Makefile's way of building, and the CTest fixture
# that builds a test folder before its tests run.
#
#   scripts/build.sh <build preset> [cmake --build arguments...]
#
# The folder is configured when it has not been, and afresh (a new cache)
# whenever the presets files have changed since it last was, so that a
# changed option reaches a folder made before and a removed one does not
# linger in its cache. CMake itself notices changed CMakeLists.txt files; it
# does not watch the presets. Settings of one's own belong in
# CMakeUserPresets.json, which counts as a presets file here. The Windows
# presets fetch Debian's sources of the libraries they build into
# build/third_party first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
preset=${1:?usage: scripts/build.sh <build preset> [cmake --build arguments...]}
shift

# The build preset's configure preset names the folder (build/<name>).
configure=$(python3 - "$preset" <<'PY'
import json, sys
presets = json.load(open("CMakePresets.json"))
for build in presets["buildPresets"]:
    if build["name"] == sys.argv[1]:
        print(build["configurePreset"])
        break
else:
    sys.exit(f"scripts/build.sh: no build preset {sys.argv[1]!r} in CMakePresets.json")
PY
)
folder=build/$configure
stamp=$folder/.tarnwick-presets
wanted=$({ cat CMakePresets.json; [ ! -f CMakeUserPresets.json ] || cat CMakeUserPresets.json; } | sha256sum | cut -d' ' -f1)

case $configure in
    windows | windows-release)
        scripts/fetch-sources.sh build/third_party libzip libzstd brotli libsodium >/dev/null
        ;;
esac
if [ ! -f "$folder/build.ninja" ]; then
    cmake --preset "$configure" >/dev/null
    echo "$wanted" >"$stamp"
elif [ "$(cat "$stamp" 2>/dev/null)" != "$wanted" ]; then
    # Ninja rebuilds only what the new configuration compiles differently.
    cmake --preset "$configure" --fresh >/dev/null
    echo "$wanted" >"$stamp"
fi
exec cmake --build --preset "$preset" "$@"
