#!/usr/bin/env bash
# Installs the Debian packages that the Windows cross-build, its tests under
# wine and its installer need, besides those of the Linux build.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec scripts/deps.sh \
    g++-mingw-w64-x86-64-posix qt6-base-dev-tools qt6-base-private-dev \
    wine wine64 nsis zip unzip xvfb xauth xdotool imagemagick fonts-noto-cjk
