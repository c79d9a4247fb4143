#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and fuzzes the crawler's parsers and
# link lines, seeded with the test pages. Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh clang libclang-rt-14-dev
seconds=${1:-600}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQM_BUILD_FUZZERS=ON -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCHMARKS=OFF
cmake --build build/fuzz --target fuzz_crawler

corpus=build/fuzz/corpus
mkdir -p "$corpus"
mode=0
for kind in taobao tmall taobaonew tmallnew old; do
    case $kind in taobao) mode=0;; old) mode=1;; tmall) mode=2;; taobaonew) mode=3;; tmallnew) mode=4;; esac
    for page in tests/fixtures/pages/${kind}_*.html; do
        { printf "\\x$(printf %02x $mode)"; cat "$page"; } > "$corpus/$(basename "$page").$mode"
    done
done
printf '\x05http://item.taobao.com/item.htm?spm=1&id=42,t,1,2\n\nhttps://x\n' > "$corpus/links"
build/fuzz/fuzz/fuzz_crawler "$corpus" -max_total_time="$seconds" -max_len=262144 -timeout=10 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=build/fuzz/
