#!/usr/bin/env bash
# The whole job without a shop account: starts the local stand-in for the
# shop pages, the item relay, the picture host, the tips page and the update
# service, then Qmartex (or qmartex-cli) on a settings file and a data folder
# of their own, under build/demo. The stand-in stops when the program ends.
#
#   scripts/demo.sh                 the window
#   scripts/demo.sh cli ARGS...     qmartex-cli, for example: cli download --yes
#
# The update service offers the demo's Qmartex stamped one version higher,
# with its release statement signed with a demo key, so "在线升级" shows a
# whole update.
#
# QM_DEMO_PORT   port of the stand-in (default 18731; the Tmall shops use the next one)
# QM_DEMO_BUILD  a build folder whose programs are used as they are (no build)
# QM_DEMO_DIR    the demo's folder (default build/demo)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QM_DEMO_BUILD:-}
if [ -z "$build" ]; then
    build=build/release
    scripts/deps.sh
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCHMARKS=OFF > /dev/null
    cmake --build "$build" --target Qmartex Update qmartex-cli qm-fake-services update-sign
fi

port=${QM_DEMO_PORT:-18731}
demo=${QM_DEMO_DIR:-build/demo}
case $demo in /*) ;; *) demo=$PWD/$demo ;; esac
programs=$demo/programs
mkdir -p "$demo/home" "$demo/user" "$programs" "$demo/release" "$demo/replies"
# Packages go to the demo's own home folder (its QMDownload), not the user's.
export HOME=$demo/user
# The programs run from a folder of their own, which the update may change.
for p in Qmartex Update; do cp -f "$build/src/app/$p" "$programs/$p"; done
cp -f "$build/src/cli/qmartex-cli" "$programs/qmartex-cli"

sign=$build/tools/update_sign/update-sign
[ -f "$demo/update.key" ] || "$sign" keygen "$demo/update.key" > /dev/null
key=$("$sign" pubkey "$demo/update.key" | sed -n 's/^UpdatePublicKey=//p')
# A "newer build": the same program with the last number of its version
# marker raised (same length, so the file stays intact).
version=$(grep -a -o 'QMARTEX-PROGRAM-VERSION:[0-9.]*' "$programs/Qmartex" | head -n 1 | cut -d: -f2)
last=${version##*.}
if [ "$last" -lt 9 ]; then
    newer=${version%.*}.$((last + 1))
    tmp=$demo/release.in
    mkdir -p "$tmp"
    LC_ALL=C sed "s/QMARTEX-PROGRAM-VERSION:$version/QMARTEX-PROGRAM-VERSION:$newer/" \
        "$programs/Qmartex" > "$tmp/Qmartex"
    chmod +x "$tmp/Qmartex"
    "$sign" release "$demo/update.key" "$tmp/Qmartex" "$demo/release" > /dev/null
    "$sign" verify "$key" "$demo/release/Qmartex" > /dev/null
fi

# A settings file of an older demo named the Tmall shops 127.1:PORT; they
# have a port of their own now.
if [ -f "$demo/Qmartex.ini" ]; then
    sed -i "s/^TmallDomain=127\.1:$port\$/TmallDomain=127.0.0.1:$((port + 1))/" "$demo/Qmartex.ini"
fi
"$build/tools/fake_services/qm-fake-services" --port "$port" \
    --update-dir "$demo/release" --update-public-key "$key" --item-replies "$demo/replies" \
    --write-settings "$demo/Qmartex.ini" > "$demo/services.log" 2>&1 &
services=$!
trap 'kill "$services" 2>/dev/null; wait "$services" 2>/dev/null || true' EXIT
for _ in $(seq 300); do
    grep -q listening "$demo/services.log" 2>/dev/null && break
    kill -0 "$services" 2>/dev/null || { cat "$demo/services.log" >&2; exit 1; }
    sleep 0.1
done
echo "演示服务: http://127.0.0.1:$port  (普通C店: http://127.0.0.1:$port  天猫商城: http://127.0.0.1:$((port + 1)))" >&2

if [ "${1:-}" = cli ]; then
    shift
    "$programs/qmartex-cli" --home "$demo/home" --config "$demo/Qmartex.ini" "$@"
else
    "$programs/Qmartex" --home "$demo/home" --config "$demo/Qmartex.ini" "$@" || true
    # "在线升级" ends Qmartex and starts Update, which may start the new
    # Qmartex: the services stay up while any program of the demo runs.
    folder=$(cd "$programs" && pwd -P)
    still_running() {
        local exe
        for exe in /proc/[0-9]*/exe; do
            case $(readlink "$exe" 2>/dev/null) in
            "$folder/Qmartex"* | "$folder/Update"*) return 0 ;;
            esac
        done
        return 1
    }
    while still_running; do sleep 1; done
fi
