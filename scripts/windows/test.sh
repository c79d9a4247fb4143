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
# The wine folder is made once, before tests start side by side.
[ -f "$WINEPREFIX/system.reg" ] || scripts/windows/wine-run.sh cmd /c exit 0 >/dev/null 2>&1 || true
# A server kept running for the whole run: otherwise each test's last wine
# process leaves one behind that holds ctest's output open until it times out.
wineserver -p 2>/dev/null || true  # already running: kept as it is
trap 'wineserver -k 2>/dev/null || true' EXIT
(cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@")
