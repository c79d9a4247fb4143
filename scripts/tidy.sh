#!/usr/bin/env bash
# clang-tidy (.clang-tidy: names in Qt's style and a few bugprone checks) over
# every source file of src/, warnings as errors, with the compile commands of
# a configured build (default build/test, or the folder given).
#
#   scripts/tidy.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
tidy=$(command -v clang-tidy || command -v clang-tidy-14)
[ -f "$build/compile_commands.json" ] || { echo "tidy.sh: no $build/compile_commands.json (configure first)" >&2; exit 1; }
# Qt's generated sources (moc) and the GB18030 tables are not ours to tidy.
find src -name '*.cpp' | sort |
    xargs -P "$(nproc)" -n 4 "$tidy" -p "$build" --quiet 2> >(grep -v "warnings generated" >&2)
echo "tidy.sh: clean"
