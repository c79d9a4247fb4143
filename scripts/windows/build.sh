#!/usr/bin/env bash
# Cross-builds the Windows programs (Qmartex.exe, Update.exe, qmartex-cli.exe),
# the tools and the tests with MinGW-w64, in release mode with warnings as
# errors, into build/windows/build (QM_WIN_BUILD to choose another folder).
# The Windows libraries come from scripts/windows/sysroot.sh.
#
#   scripts/windows/build.sh [NINJA_ARGUMENTS...]   e.g. qmartex-cli, or -k 0
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/windows/deps.sh
sysroot=$(scripts/windows/sysroot.sh)
# What the libraries are: their package versions, from the sysroot's manifest.
echo "build: Windows libraries in $sysroot:" >&2
grep -E '^ +(qt6-base|sqlcipher|libtomcrypt|libsodium|googletest|cpp-httplib) |^Source packages' \
    "$sysroot/MANIFEST.txt" | cut -c1-72 | sed 's/^ */    /' >&2 || true
build=${QM_WIN_BUILD:-build/windows/build}

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja --toolchain "$PWD/cmake/mingw-w64.cmake" \
    -DQM_WIN_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE=Release -DQM_WERROR=ON \
    -DQM_BUILD_BENCHMARKS=OFF -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/scripts/windows/wine-run.sh" \
    "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" -- "$@"
