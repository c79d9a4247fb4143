#!/usr/bin/env bash
# Cross-builds the Windows programs and tests (scripts/windows/build.sh) and
# runs every test under wine, offscreen, against the same local servers and
# real SQLCipher files as on Linux. Arguments go to ctest (e.g. -R cli_tests).
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/windows/build.sh
build=${QM_WIN_BUILD:-build/windows/build}
export QM_WINEPREFIX=${QM_WINEPREFIX:-$PWD/build/windows/wineprefix}
export WINEPREFIX=$QM_WINEPREFIX WINEDEBUG=-all
# One wine server for the whole run, with wine's own background programs
# (services.exe and the like) started here, away from ctest: started by the
# first test they would hold its output open until ctest's time-out. This
# also makes the wine folder, once, before tests start side by side.
wineserver -p 2>/dev/null || true # already running: kept as it is
# A virtual screen for the system's own dialogs (the save dialog), which wine
# cannot show without one; the Qt windows stay offscreen.
xvfb=
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
    display=:$((500 + RANDOM % 400))
    Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    export DISPLAY=$display
fi
trap 'wineserver -k 2>/dev/null || true; [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true' EXIT
scripts/windows/wine-run.sh cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
# The window tests on wine's own screen use the font of a Chinese Windows.
scripts/windows/wine-fonts.sh
export QM_WINE_CAPTURE=1
(cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@")
