#!/usr/bin/env bash
# Starts the Windows Qmartex.exe of the cross-build under wine on a virtual
# screen (Xvfb) and saves a screenshot of it, to see that its window and its
# Chinese texts come out right. wine is given the CJK font of fonts-noto-cjk
# under the names Windows programs ask for (Microsoft YaHei, SimSun).
#
#   scripts/windows/screenshot.sh [OUT.png]     (default build/windows/qmartex-window.png)
#
# The program runs on a data folder and settings of its own in a temporary
# folder, in a wine folder of its own (QM_SHOT_WINEPREFIX to keep one).
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$PWD
out=$(realpath -m "${1:-build/windows/qmartex-window.png}")
build=${QM_WIN_BUILD:-build/windows/build}
program=$top/$build/src/app/Qmartex.exe
[ -f "$program" ] || { echo "no $program: build it with scripts/windows/build.sh" >&2; exit 1; }
work=$(mktemp -d)
export QM_WINEPREFIX=${QM_SHOT_WINEPREFIX:-$work/wineprefix}
export WINEPREFIX=$QM_WINEPREFIX
display=:$((90 + RANDOM % 400))
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
scripts/windows/wine-fonts.sh

home="Z:$(echo "$work/home" | tr / '\\')"
config="Z:$(echo "$work/Qmartex.ini" | tr / '\\')"
scripts/windows/wine-run.sh "$program" --home "$home" --config "$config" >/dev/null 2>&1 &
app=$!
# The main window comes after the splash: wait for a window named Quillmart.
for _ in $(seq 120); do
    xdotool search --name 'Quillmart' >/dev/null 2>&1 && break
    sleep 1
done
sleep 8
import -window root "$out"
kill "$app" 2>/dev/null || true
echo "$out"
