#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test:
#
#   0. the floor plan of src/: no include runs up (scripts/check_floors.sh);
#   1. the Windows programs cross-built with MinGW-w64 (warnings as errors),
#      their tests under wine, the setup file and the portable zip, tried
#      under wine (scripts/windows/);
#   2. the Linux programs in release mode with warnings as errors and their
#      tests, among them the Windows qmartex-cli.exe under wine beside the
#      Linux one; clang-tidy over src/ (scripts/tidy.sh); the Debian
#      package, installed, tried and purged;
#   3. the Linux tests again with AddressSanitizer and UndefinedBehaviorSanitizer.
#
# Each part says how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
scripts/deps.sh
scripts/windows/deps.sh
jobs=$(nproc)
launcher=()
# ccache where installed; paths below the top folder count relative, so a
# clone in another folder reuses what this one compiled.
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR=$top
fi

part_start=$SECONDS
part() {
    echo "=== $1 took $((SECONDS - part_start)) s" >&2
    part_start=$SECONDS
}

# 0. The floor plan of src/ (README, "Layout")
scripts/check_floors.sh

# 1. Windows
scripts/windows/test.sh
part "Windows build and tests under wine"
mapfile -t windows_dist < <(scripts/windows/package.sh)
scripts/windows/package_check.sh "${windows_dist[0]}" "${windows_dist[1]}"
part "Windows setup file and zip"

# 2. Linux, release
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_WERROR=ON "${launcher[@]}"
cmake --build build/test -j "$jobs"
(cd build/test && QM_WINDOWS_CLI="$top/build/windows/build/src/cli/qmartex-cli.exe" \
    QM_WINE_RUN="$top/scripts/windows/wine-run.sh" QM_REQUIRE_WINDOWS=1 \
    ctest --output-on-failure -j "$jobs")
part "Linux build and tests"

# clang-tidy over src/ with the same compile commands (.clang-tidy, warnings are errors)
scripts/tidy.sh build/test
part "clang-tidy"

# The Debian package from the same build: installed, used and removed again.
deb=$(scripts/package.sh --build build/test)
scripts/package_check.sh "$deb"
part "Debian package"

# 3. Linux, sanitized
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_WERROR=ON \
    -DQM_SANITIZE=ON -DQM_BUILD_BENCHMARKS=OFF "${launcher[@]}"
cmake --build build/sanitize -j "$jobs"
(cd build/sanitize && ctest --output-on-failure -j "$jobs")
part "Linux sanitized build and tests"
