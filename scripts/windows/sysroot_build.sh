#!/usr/bin/env bash
# Builds the Windows libraries of the cross-build from Debian 12's source
# packages with Debian's MinGW-w64 compiler, into the folder given (it is
# made anew), and packs them as build/windows/sysroot-qt6.4.2-mingw.tar.xz.
# Called by scripts/windows/sysroot.sh when no archive of a finished sysroot
# is at hand; about an hour on 2 cores, most of it Qt.
#
#   scripts/windows/sysroot_build.sh FOLDER
#
# What is built (shared Qt, the rest static, all release, x86_64-w64-mingw32):
#   qt6-base 6.4.2      Core Gui Widgets Network Test; platforms windows, offscreen;
#                       TLS through Schannel; no OpenGL, D-Bus, ICU or SQL
#   sqlcipher 3.4.1     on LibTomCrypt 1.18.2, Debian's compile flags
#   libsodium 1.0.18, GoogleTest (Debian's libgtest-dev sources), cpp-httplib (header)
# Debian's security patches of each package are applied. FOLDER/MANIFEST.txt
# records the versions and options.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: scripts/windows/sysroot_build.sh FOLDER" >&2; exit 2; }
cd "$(dirname "$0")/../.."
top=$PWD
sys=$(realpath -m "$1")
work=$top/build/windows/sysroot-work
X=x86_64-w64-mingw32
N="nice -n 19"
jobs=$(nproc)

# Host tools: the Qt tools of the same version, the compilers, the source lists.
scripts/deps.sh g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools qt6-base-private-dev \
    tclsh autoconf automake libtool libgtest-dev libwine-dev xz-utils dpkg-dev
aptsrc=$work/aptsrc
mkdir -p "$aptsrc/lists/partial" "$work/src"
# A deb-src list for the suite this machine runs (bookworm main), read by an
# apt of its own so that the system's lists stay as they are.
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
mirror=$(grep -rhoE 'https?://[^ ]+/debian/?' /etc/apt/sources.list /etc/apt/sources.list.d 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}
security=${mirror%/debian*}/debian-security
cat >"$aptsrc/src.list" <<LIST
deb-src $mirror $suite main
deb-src $mirror $suite-updates main
deb-src $security $suite-security main
LIST
srcapt=(apt-get -o Dir::Etc::SourceList="$aptsrc/src.list" -o Dir::Etc::SourceParts=/dev/null
    -o Dir::State::Lists="$aptsrc/lists")
"${srcapt[@]}" update -q
fetch() { (cd "$work/src" && "${srcapt[@]}" source --download-only "$@"); }

rm -rf "$sys"
mkdir -p "$sys/lib/pkgconfig" "$sys/include"
toolchain=$work/toolchain.cmake
cat >"$toolchain" <<EOF2
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER $X-gcc-posix)
set(CMAKE_CXX_COMPILER $X-g++-posix)
set(CMAKE_RC_COMPILER $X-windres)
set(CMAKE_AR /usr/bin/$X-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/$X-ranlib CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH /usr/$X $sys $sys/qt)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF2

# The Debian patches of a source package, those of its series file named.
patch_from() {
    local tree=$1 debian=$2
    shift 2
    for p in "$@"; do (cd "$tree" && patch -p1 --forward <"$debian/debian/patches/$p"); done
}

build_qt() {
    cd "$work/src"
    fetch qt6-base
    local orig=$(ls qt6-base_6.4.2*.orig.tar.xz | head -n 1) deb=$(ls qt6-base_6.4.2*.debian.tar.xz | head -n 1)
    rm -rf qtbase-everywhere-src-6.4.2 deb-qt && tar -xf "$orig" && mkdir deb-qt && tar -xf "$deb" -C deb-qt
    # Debian's security fixes; its Linux and packaging patches are left out.
    patch_from qtbase-everywhere-src-6.4.2 deb-qt \
        $(ls deb-qt/debian/patches | grep -E '^cve-' || true)
    # The dfsg tarball lacks wintab.h, which the windows platform plugin needs: wine's has it.
    cp /usr/include/wine/windows/wintab.h qtbase-everywhere-src-6.4.2/src/3rdparty/wintab/ 2>/dev/null ||
        { mkdir -p qtbase-everywhere-src-6.4.2/src/3rdparty/wintab &&
          cp /usr/include/wine/windows/wintab.h qtbase-everywhere-src-6.4.2/src/3rdparty/wintab/; }
    rm -rf "$work/qtbuild" && mkdir -p "$work/qtbuild" && cd "$work/qtbuild"
    $N ../src/qtbase-everywhere-src-6.4.2/configure \
        -prefix "$sys/qt" -release -shared -xplatform win32-g++ -qt-host-path /usr \
        -nomake examples -nomake tests \
        -no-opengl -no-dbus -schannel -no-openssl -no-icu \
        -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-harfbuzz -qt-freetype \
        -no-feature-sql -no-feature-printsupport -no-feature-concurrent -no-feature-xml \
        -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    $N ninja -j "$jobs"
    $N ninja install
}

build_sodium() {
    cd "$work/src"
    fetch libsodium
    rm -rf libsodium-1.0.18 deb-libsodium && tar -xf libsodium_1.0.18.orig.tar.gz
    mkdir deb-libsodium && tar -xf "$(ls libsodium_1.0.18-*.debian.tar.xz | head -n 1)" -C deb-libsodium
    patch_from libsodium-1.0.18 deb-libsodium $(grep -v '^#' deb-libsodium/debian/patches/series 2>/dev/null || true)
    cd libsodium-1.0.18
    $N ./autogen.sh -s # the orig tarball is a git snapshot: no configure script in it
    $N ./configure --host=$X --prefix="$sys" --disable-shared --enable-static CC=$X-gcc-posix
    $N make -j "$jobs"
    $N make install
}

build_sqlcipher() {
    cd "$work/src"
    fetch libtomcrypt sqlcipher
    rm -rf libtomcrypt-1.18.2 deb-libtomcrypt sqlcipher-3.4.1 deb-sqlcipher sqlcipher-amal
    tar -xf libtomcrypt_1.18.2.orig.tar.xz
    mkdir deb-libtomcrypt && tar -xf "$(ls libtomcrypt_1.18.2-*.debian.tar.xz | head -n 1)" -C deb-libtomcrypt
    patch_from libtomcrypt-1.18.2 deb-libtomcrypt $(grep -iE '^cve' deb-libtomcrypt/debian/patches/series || true)
    tar -xf sqlcipher_3.4.1.orig.tar.gz
    mkdir deb-sqlcipher && tar -xf "$(ls sqlcipher_3.4.1-*.debian.tar.xz | head -n 1)" -C deb-sqlcipher
    patch_from sqlcipher-3.4.1 deb-sqlcipher $(grep -v '^#' deb-sqlcipher/debian/patches/series)
    (cd libtomcrypt-1.18.2 &&
        $N make -j "$jobs" -f makefile.unix CC=$X-gcc-posix AR=$X-ar RANLIB=$X-ranlib CFLAGS=-O2 libtomcrypt.a)
    mkdir -p "$sys/include/tomcrypt"
    cp libtomcrypt-1.18.2/libtomcrypt.a "$sys/lib/"
    cp libtomcrypt-1.18.2/src/headers/*.h "$sys/include/tomcrypt/"
    # The amalgamation is generated natively (it needs tclsh); only sqlite3.c is cross-compiled.
    mkdir sqlcipher-amal && cd sqlcipher-amal
    $N ../sqlcipher-3.4.1/configure --disable-tcl --enable-tempstore=yes CFLAGS=-DSQLITE_HAS_CODEC
    $N make sqlite3.c
    # Debian's flags (debian/rules), the Windows file system layer, LibTomCrypt.
    $N $X-gcc-posix -O2 -fno-strict-aliasing \
        -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_RTREE=1 \
        -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1 \
        -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_HAS_CODEC \
        -DSQLITE_THREADSAFE=1 -DSQLITE_TEMP_STORE=2 -DSQLITE_OMIT_LOAD_EXTENSION \
        -DSQLCIPHER_CRYPTO_LIBTOMCRYPT -I"$sys/include/tomcrypt" -c sqlite3.c -o sqlite3.o
    rm -f libsqlcipher.a && $X-ar rcs libsqlcipher.a sqlite3.o
    mkdir -p "$sys/include/sqlcipher"
    cp libsqlcipher.a "$sys/lib/" && cp sqlite3.h sqlite3ext.h "$sys/include/sqlcipher/"
    cat >"$sys/lib/pkgconfig/sqlcipher.pc" <<'PC'
prefix=${pcfiledir}/../..
libdir=${prefix}/lib
includedir=${prefix}/include

Name: SQLCipher
Description: SQL database engine (static, LibTomCrypt provider, mingw-w64)
Version: 3.4.1
Libs: -L${libdir} -lsqlcipher -ltomcrypt
Cflags: -I${includedir}/sqlcipher
PC
}

build_gtest() {
    # Debian's libgtest-dev ships the GoogleTest sources in /usr/src/googletest.
    rm -rf "$work/gtest-build"
    $N cmake -S /usr/src/googletest -B "$work/gtest-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$sys" -DBUILD_GMOCK=ON
    $N ninja -C "$work/gtest-build" -j "$jobs"
    $N ninja -C "$work/gtest-build" install
}

build_httplib() {
    # Debian's binary package is split into a Linux library: the header comes
    # from the source package, with Debian's patches.
    cd "$work/src"
    fetch cpp-httplib
    local tree
    rm -rf deb-httplib && mkdir deb-httplib
    tar -xf "$(ls cpp-httplib_*.orig.tar.xz | head -n 1)"
    tar -xf "$(ls cpp-httplib_*.debian.tar.xz | head -n 1)" -C deb-httplib
    tree=$(ls -d */ | grep -i httplib | grep -v deb-httplib | head -n 1)
    patch_from "$tree" deb-httplib $(grep -v '^#' deb-httplib/debian/patches/series 2>/dev/null || true)
    mkdir -p "$sys/include/cpp-httplib" && cp "$tree/httplib.h" "$sys/include/cpp-httplib/"
    cat >"$sys/lib/pkgconfig/cpp-httplib.pc" <<'PC'
prefix=${pcfiledir}/../..
includedir=${prefix}/include/cpp-httplib

Name: cpp-httplib
Description: header-only cpp-httplib from Debian's source package (no TLS)
Version: 0.11.4
Libs: -lws2_32
Cflags: -I${includedir}
PC
}

build_qt
build_sodium
build_sqlcipher
build_gtest
build_httplib
# Relocatable pkg-config files: the folder may be moved or packed.
sed -i "s|^prefix=$sys\$|prefix=\${pcfiledir}/../..|" "$sys"/lib/pkgconfig/*.pc

versions=$(cd "$work/src" && ls *.dsc | sed 's/\.dsc$//' | tr '\n' ' ')
cat >"$sys/MANIFEST.txt" <<MANIFEST
Windows x86-64 libraries for Quillmart, cross-built on Debian ($suite) with g++-mingw-w64-x86-64-posix
from Debian's own source packages, with Debian's security patches applied, by scripts/windows/sysroot_build.sh
on $(date -u +%Y-%m-%d).

Source packages: $versions
Qt (qt/): shared, release; Core Gui Widgets Network Test; platforms windows, offscreen; TLS: Schannel
  configure: -release -shared -xplatform win32-g++ -qt-host-path /usr -no-opengl -no-dbus -schannel
    -no-openssl -no-icu -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-harfbuzz -qt-freetype
    -no-feature-sql -no-feature-printsupport -no-feature-concurrent -no-feature-xml
SQLCipher (lib/libsqlcipher.a, include/sqlcipher): static, LibTomCrypt provider, Debian's compile flags
libsodium, LibTomCrypt, GoogleTest: static; cpp-httplib: header only
pkg-config files use \${pcfiledir}: point PKG_CONFIG_LIBDIR at lib/pkgconfig.
MANIFEST

archive=$top/build/windows/sysroot-qt6.4.2-mingw.tar.xz
tar -C "$(dirname "$sys")" -cJf "$archive" --transform "s|^$(basename "$sys")|sysroot|" "$(basename "$sys")"
echo "sysroot: packed as $archive" >&2
echo "$sys"
