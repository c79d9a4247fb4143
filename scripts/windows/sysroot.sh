#!/usr/bin/env bash
# Makes the folder of Windows libraries that the cross-build links against and
# prints its path: Qt 6.4.2 (qt/), SQLCipher 3.4.1 on LibTomCrypt, libsodium,
# GoogleTest and cpp-httplib, all for x86_64-w64-mingw32, built from Debian
# 12's source packages with Debian's MinGW-w64 compiler. sysroot/MANIFEST.txt
# says which package versions and options built it.
#
#   scripts/windows/sysroot.sh            the folder, from an archive or built
#   scripts/windows/sysroot.sh --build    built from the sources even when an archive is at hand
#
# QM_WIN_SYSROOT      the folder (default build/windows/sysroot)
# QM_WIN_SYSROOT_ARCHIVE  an archive of a finished sysroot (a .tar.xz whose top
#                     folder is sysroot/); default ../shared/windows/sysroot-qt6.4.2-mingw.tar.xz
#                     beside the repository when it is there
#
# Building takes about an hour on 2 cores (most of it Qt); the result is packed
# as build/windows/sysroot-qt6.4.2-mingw.tar.xz so that it need not be built again.
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$PWD
sys=${QM_WIN_SYSROOT:-$top/build/windows/sysroot}
archive=${QM_WIN_SYSROOT_ARCHIVE:-$top/../shared/windows/sysroot-qt6.4.2-mingw.tar.xz}
force_build=false
[ "${1:-}" = --build ] && force_build=true

# Qt's Chinese texts: the .qm files are the same on every platform, so the
# Windows Qt takes Debian's (qt6-translations-l10n), as the package does.
add_translations() {
    mkdir -p "$sys/qt/translations"
    for qm in /usr/share/qt6/translations/qtbase_zh_CN.qm /usr/share/qt6/translations/qt_zh_CN.qm; do
        [ -f "$qm" ] && cp -u "$qm" "$sys/qt/translations/"
    done
    return 0
}

if [ -f "$sys/MANIFEST.txt" ] && [ -f "$sys/qt/bin/Qt6Core.dll" ] && ! $force_build; then
    add_translations
    echo "$sys"
    exit 0
fi

if [ -f "$archive" ] && ! $force_build; then
    echo "sysroot: unpacking $archive" >&2
    parent=$(mktemp -d "$(dirname "$sys")/.sysroot.XXXXXX" 2>/dev/null || { mkdir -p "$(dirname "$sys")"; mktemp -d "$(dirname "$sys")/.sysroot.XXXXXX"; })
    tar -xJf "$archive" -C "$parent"
    [ -f "$parent/sysroot/MANIFEST.txt" ] || { echo "sysroot: $archive holds no sysroot/MANIFEST.txt" >&2; exit 1; }
    rm -rf "$sys"
    mv "$parent/sysroot" "$sys"
    rmdir "$parent"
    add_translations
    echo "$sys"
    exit 0
fi

scripts/windows/sysroot_build.sh "$sys" >/dev/null
add_translations
echo "$sys"
