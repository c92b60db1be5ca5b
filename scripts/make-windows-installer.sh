#!/usr/bin/env bash
# Builds the Windows installer (packaging/windows/tarnwick.nsi) with makensis
# from a program folder: tarnwick.exe and _up_/streamdeck, to which it adds
# the DLLs the program needs that Windows lacks. `make dist-windows`
# calls it; the installer's wine tests build their installers with it too.
#
#   scripts/make-windows-installer.sh --folder DIR --version VERSION --out SETUP.exe
set -euo pipefail
folder= version= out=
while [ $# -gt 0 ]; do
    case $1 in
        --folder) folder=$2 ;;
        --version) version=$2 ;;
        --out) out=$2 ;;
        *) echo "make-windows-installer.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift 2
done
for name in folder version out; do
    [ -n "${!name}" ] || { echo "make-windows-installer.sh: --$name is required" >&2; exit 2; }
done
command -v makensis >/dev/null || { echo "makensis is missing: install the nsis package" >&2; exit 1; }
[ -f "$folder/tarnwick.exe" ] || { echo "make-windows-installer.sh: no $folder/tarnwick.exe" >&2; exit 2; }
[ -d "$folder/_up_/streamdeck" ] || { echo "make-windows-installer.sh: no $folder/_up_/streamdeck" >&2; exit 2; }
# The version resource takes four numbers: the release's three, then 0
# (a pre-release such as 2.3.0-beta.1 shares its release's numbers).
if [[ ! $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)([-+].*)?$ ]]; then
    echo "make-windows-installer.sh: $version is not a version such as 2.3.0" >&2
    exit 2
fi
quad="${BASH_REMATCH[1]}.${BASH_REMATCH[2]}.${BASH_REMATCH[3]}.0"

root=$(cd "$(dirname "$0")/.." && pwd)
folder=$(cd "$folder" && pwd)

# The DLLs the program needs that Windows does not have (mingw-w64's zlib1.dll)
# go beside it, from the cross-compiler's folders: the installer installs
# every file of the folder. A DLL found nowhere stops the build. (zlib is
# linked into the program: today the list is empty.)
objdump=x86_64-w64-mingw32-objdump
system_dlls=" advapi32 bcrypt comctl32 comdlg32 crypt32 dbghelp dwmapi gdi32 imm32 iphlpapi kernel32 msvcrt mswsock
    ntdll ole32 oleaut32 psapi rpcrt4 secur32 setupapi shcore shell32 shlwapi user32 userenv uxtheme version winhttp
    winmm ws2_32 "
system_dlls=" $(echo $system_dlls) "  # one space between names
search=(/usr/x86_64-w64-mingw32/bin /usr/x86_64-w64-mingw32/lib /usr/lib/gcc/x86_64-w64-mingw32/*-posix)
pending=("$folder/tarnwick.exe")
while [ ${#pending[@]} -gt 0 ]; do
    file=${pending[0]}
    pending=("${pending[@]:1}")
    for dll in $("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
        name=${dll,,}
        [[ $system_dlls == *" ${name%.dll} "* || $name == api-ms-win-* ]] && continue
        [ -f "$folder/$name" ] && continue
        found=
        for dir in "${search[@]}"; do
            [ -f "$dir/$dll" ] && { found=$dir/$dll; break; }
        done
        [ -n "$found" ] || { echo "make-windows-installer.sh: tarnwick.exe needs $dll, which is nowhere here" >&2; exit 1; }
        cp "$found" "$folder/$name"
        pending+=("$folder/$name")
    done
done

mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
# The installer's file list (tarnwick.nsi's FILES): each file of the folder
# with its folder under the install folder, then each folder, deepest
# first. NSIS reads "$" as the start of a variable: it is written "$$".
files=$(mktemp "${TMPDIR:-/tmp}/tarnwick-files.XXXXXX.nsh")
trap 'rm -f "$files"' EXIT
nsis_text() { local text=${1//\$/\$\$}; printf '%s' "${text//\//\\}"; }
(
    cd "$folder"
    find . -type f | sed 's|^\./||' | LC_ALL=C sort | while IFS= read -r file; do
        dir=$(dirname "$file")
        [ "$dir" = . ] && dir= || dir="\\$(nsis_text "$dir")"
        printf '!insertmacro INSTALL_FILE "%s" "%s" "%s"\n' "$dir" "${folder//\$/\$\$}/${file//\$/\$\$}" "$(nsis_text "$file")"
    done
    find . -mindepth 1 -type d | sed 's|^\./||' | awk -F/ '{ print NF "\t" $0 }' | LC_ALL=C sort -k1,1nr -k2 |
        cut -f2- | while IFS= read -r dir; do
            printf '!insertmacro INSTALL_FOLDER "%s"\n' "$(nsis_text "$dir")"
        done
) >"$files"
makensis -V2 -NOCD \
    "-DVERSION=$version" "-DVERSION_QUAD=$quad" "-DSOURCE=$folder" "-DOUTFILE=$out" "-DFILES=$files" \
    "-DICON=$root/config/icons/icon.ico" \
    "$root/packaging/windows/tarnwick.nsi" >&2
echo "$out"
