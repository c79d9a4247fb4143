#!/usr/bin/env bash
# The whole job without a shop account: starts the local stand-in for the
# shop pages, the item relay, the picture host, the tips page and the update
# service, then Qmartex (or qmartex-cli) on a settings file and a data folder
# of their own, under build/demo. The stand-in stops when the program ends.
#
#   scripts/demo.sh                 the window
#   scripts/demo.sh cli ARGS...     qmartex-cli, for example: cli download --yes
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCHMARKS=OFF > /dev/null
cmake --build build/release --target Qmartex qmartex-cli qm-fake-services

port=${QM_DEMO_PORT:-18731}
demo=build/demo
mkdir -p "$demo/home"
build/release/tools/fake_services/qm-fake-services --port "$port" \
    --write-settings "$demo/Qmartex.ini" > "$demo/services.log" 2>&1 &
services=$!
trap 'kill "$services" 2>/dev/null; wait "$services" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    grep -q listening "$demo/services.log" 2>/dev/null && break
    kill -0 "$services" 2>/dev/null || { cat "$demo/services.log" >&2; exit 1; }
    sleep 0.1
done
echo "演示服务: http://127.0.0.1:$port  (普通C店: http://127.0.0.1:$port  天猫商城: http://127.1:$port)" >&2

if [ "${1:-}" = cli ]; then
    shift
    build/release/src/cli/qmartex-cli --home "$demo/home" --config "$demo/Qmartex.ini" "$@"
else
    build/release/src/app/Qmartex --home "$demo/home" --config "$demo/Qmartex.ini" "$@"
fi
