#!/usr/bin/env bash
# Runs a Windows program of the cross-build under wine: the Qt DLLs of the
# sysroot and the MinGW runtime DLLs are found through WINEPATH, the wine
# folder is the build's own (QM_WINEPREFIX, default build/windows/wineprefix)
# and wine's own messages are kept off unless WINEDEBUG asks for them.
#
#   scripts/windows/wine-run.sh PROGRAM.exe [ARGUMENTS...]
#
# CMake uses it as the emulator of the cross-build: every test and every built
# tool that the build runs goes through it.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
sysroot=${QM_WIN_SYSROOT:-$top/build/windows/sysroot}
export WINEPREFIX=${QM_WINEPREFIX:-$top/build/windows/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win64

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
export WINEPATH="$(windows_path "$sysroot/qt/bin");$(windows_path "$gcc_dir");$(windows_path /usr/x86_64-w64-mingw32/lib)"
export QT_PLUGIN_PATH="$(windows_path "$sysroot/qt/plugins")"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1 || true
fi
# QM_WINE_CAPTURE=1 (the test run): the program's output goes through a file.
# A console host that wine leaves behind after a killed console program
# would otherwise keep the caller's output pipe open (ctest waits for it).
if [ "${QM_WINE_CAPTURE:-}" = 1 ]; then
    output=$(mktemp)
    status=0
    # Ended a little before ctest's own time-out (900 s), so that what the
    # program printed up to then is still shown.
    limit=${QM_WINE_TIME_LIMIT:-870}
    timeout --kill-after=10 "$limit" wine "$@" >"$output" 2>&1 || status=$?
    cat "$output"
    rm -f "$output"
    if [ "$status" = 124 ] || [ "$status" = 137 ]; then
        echo "wine-run.sh: $1 was stopped after $limit s" >&2
    fi
    exit "$status"
fi
exec wine "$@"
