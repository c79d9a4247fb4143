#!/usr/bin/env bash
# Builds the Debian package quillmart_<version>_amd64.deb, or with --portable
# the portable folder quillmart-<version>-portable.tar.gz, in build/dist.
#
#   scripts/package.sh [--portable] [--build DIR]
#
# DIR is a configured release build (default build/package, configured here
# when it is missing). The version is the one the built programs carry.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=deb
build=build/package
while [ $# -gt 0 ]; do
    case $1 in
    --portable) mode=portable ;;
    --build) build=$2; shift ;;
    *) echo "usage: scripts/package.sh [--portable] [--build DIR]" >&2; exit 2 ;;
    esac
    shift
done

export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-$(command -v ccache || true)}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCHMARKS=OFF >&2
fi
cmake --build "$build" -j "$(nproc)" --target Qmartex Update qmartex-cli quillmart-icons >&2

version=$("$build/src/cli/qmartex-cli" --version | awk '{print $2}')
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "no version from qmartex-cli: $version" >&2; exit 1; }
dist=build/dist
mkdir -p "$dist"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ "$mode" = portable ]; then
    name=quillmart-$version-portable
    folder=$work/$name
    mkdir -p "$folder"
    for program in Qmartex Update qmartex-cli; do
        install -m 0755 "$(find "$build/src" -type f -name "$program" -perm -u+x | head -n 1)" "$folder/$program"
    done
    cat >"$folder/portable.txt" <<'NOTE'
Quillmart 绿色版 (portable folder)

此文件在, 程序就把设置 (Qmartex.ini) 和数据 (TBData/, QMDownload/) 放在本文件夹中,
不写入本文件夹以外的任何地方. 整个文件夹可以复制到别的电脑上继续使用.
删除此文件 (且没有 Qmartex.ini) 后, 程序改用用户文件夹中的设置和数据.

While this file is here, the programs keep their settings (Qmartex.ini) and data
(TBData/, QMDownload/) in this folder and write nowhere else. Copy the whole
folder to carry the work to another machine.
NOTE
    cat >"$folder/README-系统要求.txt" <<'NOTE'
本文件夹中的程序使用系统自带的 Qt 6 和 SQLCipher, 不附带这些库.
在 Debian 12 (及以其为基础的发行版) 上先安装:

    sudo apt install libqt6widgets6 libqt6network6 libqt6gui6 libqt6core6 \
        qt6-translations-l10n libsqlcipher0 libsodium23 fonts-noto-cjk

然后运行 ./Qmartex (窗口), ./qmartex-cli help (命令行) 或 ./Update (在线升级).

The programs use the system's Qt 6 and SQLCipher; install the Debian packages
above, then run ./Qmartex, ./qmartex-cli help or ./Update.
NOTE
    tar -C "$work" --owner=0 --group=0 -czf "$dist/$name.tar.gz" "$name"
    echo "$dist/$name.tar.gz"
    exit 0
fi

stage=$work/stage
DESTDIR=$stage cmake --install "$build" --component quillmart >/dev/null
# Tells Update that the system's package manager owns these files.
: >"$stage/opt/quillmart/quillmart-packaged"

# The shared libraries the programs link, as Debian package dependencies.
mkdir -p "$work/shlibs/debian"
printf 'Source: quillmart\n\nPackage: quillmart\nArchitecture: amd64\n' >"$work/shlibs/debian/control"
depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O "$stage/opt/quillmart/Qmartex" "$stage/opt/quillmart/Update" \
    "$stage/opt/quillmart/qmartex-cli" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }

mkdir -p "$stage/DEBIAN"
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
cat >"$stage/DEBIAN/control" <<CONTROL
Package: quillmart
Version: $version
Architecture: amd64
Maintainer: Quillmart <quillmart@localhost>
Section: misc
Priority: optional
Installed-Size: $size
Depends: $depends, qt6-translations-l10n
Recommends: fonts-noto-cjk
Description: Taobao/Tmall shop item collector and data package builder
 Qmartex collects the item links of a Taobao or Tmall shop into a local
 encrypted database, where they are grouped, filtered and checked, and builds
 data packages for the Taobao Assistant listing tool. qmartex-cli does the
 same work from a terminal; Update installs newer versions.
CONTROL
package=$dist/quillmart_${version}_amd64.deb
fakeroot dpkg-deb --build -Zxz "$stage" "$package" >/dev/null
echo "$package"
