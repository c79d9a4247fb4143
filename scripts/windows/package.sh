#!/usr/bin/env bash
# Makes the Windows setup file and the portable zip ("绿色版") from a finished
# cross-build, in build/windows/dist:
#
#   Quillmart-<version>-setup.exe              NSIS, installs for the current user
#                                              into %LOCALAPPDATA%\Programs\Quillmart
#   Quillmart-<version>-windows-portable.zip   the same folder plus portable.txt
#
#   scripts/windows/package.sh [--build DIR]
#
# DIR is a cross-build of scripts/windows/build.sh (default build/windows/build);
# nothing is built here. The version is the project version of that build (its
# CMakeCache.txt, else the top CMakeLists.txt). Both hold the three programs
# (stripped), the Qt DLLs and plugins they load, the MinGW runtime DLLs and
# Qt's Chinese translation. Prints the paths of the two files on standard
# output; progress goes to standard error.
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$PWD

build=build/windows/build
while [ $# -gt 0 ]; do
    case $1 in
    --build)
        [ $# -ge 2 ] || { echo "usage: scripts/windows/package.sh [--build DIR]" >&2; exit 2; }
        build=$2
        shift
        ;;
    *) echo "usage: scripts/windows/package.sh [--build DIR]" >&2; exit 2 ;;
    esac
    shift
done

fail() {
    echo "package: $*" >&2
    exit 1
}
step() { echo "package: $*" >&2; }

[ -d "$build" ] || fail "no build folder $build (make it with scripts/windows/build.sh)"
build=$(cd "$build" && pwd)
mingw=x86_64-w64-mingw32
for tool in makensis zip "$mingw-strip" "$mingw-objdump" "$mingw-g++-posix"; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/windows/deps.sh installs it)"
done

# The project version: the build's own, else the sources'.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if [ -z "$version" ]; then
    version=$(sed -n 's/^project(Quillmart VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
fi
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "no version x.y.z.w in $build/CMakeCache.txt or CMakeLists.txt: '$version'"

declare -A program_file=(
    [Qmartex.exe]=$build/src/app/Qmartex.exe
    [Update.exe]=$build/src/app/Update.exe
    [qmartex-cli.exe]=$build/src/cli/qmartex-cli.exe
)
for program in Qmartex.exe Update.exe qmartex-cli.exe; do
    [ -f "${program_file[$program]}" ] ||
        fail "the build folder $build has no ${program_file[$program]#"$build"/}: finish the build first (scripts/windows/build.sh)"
done
icon=$build/packaging/icons/quillmart.ico
[ -f "$icon" ] || fail "the build folder $build has no packaging/icons/quillmart.ico (target quillmart-icons)"

# The resource types a program must carry (icon group, version, manifest):
# a build from before the Windows resources would be packed without them.
resource_types() {
    "$mingw-objdump" -p "$1" | awk '/The .rsrc Resource Directory section/ { on = 1 }
        on && /^[0-9a-f]+   Entry: ID:/ { sub(",", "", $4); print $4 }'
}
for program in Qmartex.exe Update.exe qmartex-cli.exe; do
    types=$(resource_types "${program_file[$program]}")
    for type in 0x00000e 0x000010 0x000018; do
        grep -qx "$type" <<<"$types" ||
            fail "$program has no icon, version or manifest resource: rebuild it (packaging/windows/resources.cmake)"
    done
done
for program in Qmartex.exe Update.exe; do
    headers=$("$mingw-objdump" -p "${program_file[$program]}")
    grep -q '^Subsystem.*(Windows GUI)' <<<"$headers" ||
        fail "$program is a console program: rebuild it (WIN32_EXECUTABLE)"
done

sysroot=$(scripts/windows/sysroot.sh)
qt=$sysroot/qt
gcc_dll() { "$mingw-g++-posix" -print-file-name="$1"; }
translation=/usr/share/qt6/translations/qtbase_zh_CN.qm
[ -f "$translation" ] || fail "$translation is missing (Debian package qt6-translations-l10n)"

name=Quillmart-$version-windows-portable
dist=$top/build/windows/dist
mkdir -p "$dist"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/$name
mkdir -p "$stage"

step "assembling $name"
for program in Qmartex.exe Update.exe qmartex-cli.exe; do
    "$mingw-strip" -o "$stage/$program" "${program_file[$program]}"
done
# FOLDER/FILE <- SOURCE; every DLL is stripped of its debugging symbols.
put_dll() {
    local target=$stage/$1 source=$2
    [ -f "$source" ] || fail "$source is missing"
    mkdir -p "$(dirname "$target")"
    "$mingw-strip" --strip-unneeded -o "$target" "$source"
}
for module in Core Gui Widgets Network; do
    put_dll "Qt6$module.dll" "$qt/bin/Qt6$module.dll"
done
# The TLS backend is Schannel, Windows' own; the certificate-only backend
# adds nothing beside it.
for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qjpeg.dll \
    imageformats/qgif.dll imageformats/qico.dll tls/qschannelbackend.dll; do
    put_dll "$plugin" "$qt/plugins/$plugin"
done
put_dll libstdc++-6.dll "$(gcc_dll libstdc++-6.dll)"
put_dll libgcc_s_seh-1.dll "$(gcc_dll libgcc_s_seh-1.dll)"
put_dll libwinpthread-1.dll "/usr/$mingw/lib/libwinpthread-1.dll"
mkdir -p "$stage/translations"
cp "$translation" "$stage/translations/"
# No qt.conf: when Qt6Core.dll lies beside the program (and no import library
# of a Qt installation above it), Qt 6 takes the program's folder as its
# prefix, so translations\ is found there, and plugins are looked up in the
# program's folder as well.

# Every DLL that a program or a DLL here imports is either in the folder or
# one of Windows' own: those that wine provides as well, and the API sets
# (api-ms-win-*) that the loader maps to them.
wine_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
[ -d "$wine_dlls" ] || fail "no $wine_dlls (Debian package wine64), the list of Windows' own DLLs"
system_dlls=$(find "$wine_dlls" -maxdepth 1 -printf '%f\n' | tr '[:upper:]' '[:lower:]')
own_dlls=$(find "$stage" -maxdepth 1 -name '*.dll' -printf '%f\n' | tr '[:upper:]' '[:lower:]')
while IFS= read -r -d '' file; do
    for import in $("$mingw-objdump" -p "$file" | sed -n 's/^\tDLL Name: //p' | tr '[:upper:]' '[:lower:]'); do
        [[ $import == api-ms-win-* ]] || grep -qxF "$import" <<<"$own_dlls" || grep -qxF "$import" <<<"$system_dlls" ||
            fail "${file#"$stage"/} needs $import, which is neither in the folder nor part of Windows"
    done
done < <(find "$stage" -type f \( -name '*.exe' -o -name '*.dll' \) -print0)

# The installer's lists of files, from the folder itself: what it installs and
# exactly what the uninstaller removes again.
(
    cd "$stage"
    find . -type f | sed 's|^\./||' | LC_ALL=C sort >"$work/files"
    find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort -r >"$work/folders"
)
{
    previous=
    while IFS= read -r file; do
        folder=$(dirname "$file")
        if [ "$folder" != "$previous" ]; then
            if [ "$folder" = . ]; then echo "SetOutPath \"\$INSTDIR\""; else echo "SetOutPath \"\$INSTDIR\\${folder//\//\\}\""; fi
            previous=$folder
        fi
        echo "File \"$stage/$file\""
    done <"$work/files"
} >"$work/install-files.nsh"
{
    while IFS= read -r file; do echo "Delete \"\$INSTDIR\\${file//\//\\}\""; done <"$work/files"
    while IFS= read -r folder; do echo "RMDir \"\$INSTDIR\\${folder//\//\\}\""; done <"$work/folders"
} >"$work/uninstall-files.nsh"
size_kb=$(du -sk --apparent-size "$stage" | cut -f1)

setup=$dist/Quillmart-$version-setup.exe
step "making $(basename "$setup") with makensis"
rm -f "$setup"
makensis -V2 -WX -INPUTCHARSET UTF8 \
    "-DVERSION=$version" "-DOUTFILE=$setup" "-DICON=$icon" "-DSIZE_KB=$size_kb" \
    "-DINSTALL_FILES=$work/install-files.nsh" "-DUNINSTALL_FILES=$work/uninstall-files.nsh" \
    packaging/windows/quillmart.nsi >&2 || fail "makensis failed"
[ -s "$setup" ] || fail "makensis made no $setup"

# The portable folder: portable.txt beside the programs keeps settings and
# data in the folder. UTF-8 with a byte order mark and CRLF line ends, so
# that Notepad shows it.
{
    printf '\xef\xbb\xbf'
    sed 's/$/\r/' <<'NOTE'
Quillmart 绿色版 (Windows, 免安装)

双击 Qmartex.exe 启动程序; 命令行: qmartex-cli.exe help; 在线升级: Update.exe.

此文件 (portable.txt) 在, 程序就把设置 (Qmartex.ini)、数据 (TBData\、QMXTips.txt、
Error.log) 和默认的数据包文件夹 (QMDownload\) 都放在本文件夹中, 不写入本文件夹以外
的任何地方. 整个文件夹可以复制到 U 盘或别的电脑上继续使用.
删除此文件 (且本文件夹中没有 Qmartex.ini) 后, 程序改用当前用户的设置和数据
(%LOCALAPPDATA%\Quillmart 和 %APPDATA%\Quillmart).

请把本文件夹放在自己可以写入的地方 (如桌面、文档或 U 盘), 不要放在
C:\Program Files 这类需要管理员权限才能写入的文件夹中, 否则程序无法保存设置和数据.
本文件夹已附带所需的 Qt 和运行库, 不需要另外安装任何软件 (Windows 10 或更新版本, 64 位).

Quillmart portable folder (Windows, no installation)

Start Qmartex.exe; from a command prompt: qmartex-cli.exe help; updates: Update.exe.
While this file is here, the programs keep their settings (Qmartex.ini), data
(TBData\, QMXTips.txt, Error.log) and the default package folder (QMDownload\)
in this folder and write nowhere else. Copy the whole folder to carry the work
to another machine. Keep the folder where you can write (not in C:\Program Files).
Everything the programs need is included (64-bit Windows 10 or later).
NOTE
} >"$stage/portable.txt"

zip_file=$dist/$name.zip
step "making $(basename "$zip_file")"
rm -f "$zip_file"
(cd "$work" && find "$name" | LC_ALL=C sort | zip -q -X -9 -@ "$zip_file")

echo "$setup"
echo "$zip_file"
