#!/usr/bin/env bash
# Installs the Debian package on this machine, uses the installed programs as
# a user would (from /usr/bin, with temporary folders), checks the menu entry
# and removes the package again, leaving nothing under /opt/quillmart.
# Needs root (or sudo) and no network: every dependency is already installed
# by scripts/deps.sh.
#
#   scripts/package_check.sh build/dist/quillmart_<version>_amd64.deb
set -euo pipefail
deb=$(realpath "$1")
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

tmp=$(mktemp -d)
cleanup() {
    $sudo apt-get purge -y -q quillmart >/dev/null 2>&1 || true
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
    echo "package check: $*" >&2
    exit 1
}

$sudo apt-get install -y -q --no-install-recommends "$deb" >/dev/null
version=$(dpkg-query -W -f='${Version}' quillmart)

for program in Qmartex Update qmartex-cli; do
    [ -x "/opt/quillmart/$program" ] || fail "/opt/quillmart/$program is missing"
    [ "$(readlink "/usr/bin/$program")" = "/opt/quillmart/$program" ] || fail "/usr/bin/$program is no link"
done
[ -f /opt/quillmart/quillmart-packaged ] || fail "the marker quillmart-packaged is missing"
[ -f /usr/share/bash-completion/completions/qmartex-cli ] || fail "the bash completion is missing"
for size in 16x16 32x32 48x48 256x256 scalable; do
    ls /usr/share/icons/hicolor/$size/apps/quillmart.* >/dev/null || fail "no $size icon"
done
desktop-file-validate /usr/share/applications/quillmart.desktop || fail "the desktop entry is not valid"

# The command line, on temporary folders.
cli=(/usr/bin/qmartex-cli --home "$tmp/home" --config "$tmp/Qmartex.ini")
[ "$(/usr/bin/qmartex-cli --version)" = "qmartex-cli $version" ] || fail "qmartex-cli --version is not $version"
"${cli[@]}" groups add 测试 >/dev/null
info=$("${cli[@]}" info) || fail "qmartex-cli info failed: $info"
grep -qx "程序版本: $version" <<<"$info" || fail "info shows another version: $info"
grep -qx "便携版: 否" <<<"$info" || fail "the installed programs think they are portable: $info"
grep -qx "分组数: 1" <<<"$info" || fail "info: $info"

# The window program without a display: one line, a non-zero status.
set +e
message=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/Qmartex --home "$tmp/home" \
    --config "$tmp/Qmartex.ini" 2>&1 </dev/null)
status=$?
set -e
[ "$status" -ne 0 ] || fail "Qmartex without a display ended with status 0"
[ "$(printf '%s\n' "$message" | wc -l)" -eq 1 ] || fail "Qmartex without a display said: $message"

$sudo apt-get purge -y -q quillmart >/dev/null
[ ! -e /opt/quillmart ] || fail "files are left under /opt/quillmart: $(find /opt/quillmart)"
for program in Qmartex Update qmartex-cli; do
    [ ! -e "/usr/bin/$program" ] && [ ! -L "/usr/bin/$program" ] || fail "/usr/bin/$program is left"
done
echo "package check: quillmart $version installed, used and removed"
