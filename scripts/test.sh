#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test twice: once
# in release mode with warnings as errors, once with AddressSanitizer and
# UndefinedBehaviorSanitizer. Between the two it builds the Debian package
# and tries it on this machine (scripts/package_check.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_WERROR=ON
cmake --build build/test -j "$jobs"
(cd build/test && ctest --output-on-failure -j "$jobs")

# The Debian package from the same build: installed, used and removed again.
deb=$(scripts/package.sh --build build/test)
scripts/package_check.sh "$deb"

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_WERROR=ON \
    -DQM_SANITIZE=ON -DQM_BUILD_BENCHMARKS=OFF
cmake --build build/sanitize -j "$jobs"
(cd build/sanitize && ctest --output-on-failure -j "$jobs")
