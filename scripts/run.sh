#!/usr/bin/env bash
# Installs what is needed, builds Qmartex in release mode and starts it.
# Arguments are passed to Qmartex (for example --home DIR --config FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCHMARKS=OFF
cmake --build build/release --target Qmartex qmartex-cli
exec build/release/src/app/Qmartex "$@"
