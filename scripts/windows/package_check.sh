#!/usr/bin/env bash
# Tries the Windows setup file and the portable zip under wine, as a user
# would, in a wine folder of its own:
#
# - installs the setup silently, checks the program folder
#   (%LOCALAPPDATA%\Programs\Quillmart), the Start-menu entries and the
#   uninstall entry, runs the installed qmartex-cli (version, translation,
#   DLLs from the program folder only) and Qmartex (its window starts, on
#   Xvfb), makes settings and data with qmartex-cli, uninstalls silently and
#   checks that the programs and shortcuts are gone and the settings and data
#   are still there;
# - unpacks the zip and checks portable.txt, the programs, and that
#   qmartex-cli keeps its settings and data inside the unpacked folder only.
#
#   scripts/windows/package_check.sh SETUP.exe ZIP
#
# QM_WINEPREFIX  the wine folder to make and use (it must not exist yet, or be
#                empty) and to keep afterwards; default a new one that is
#                removed at the end. wine's own messages are left out.
#
# Prints one line per check; exits 1 when a check failed.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: scripts/windows/package_check.sh SETUP.exe ZIP" >&2; exit 2; }
setup=$(realpath "$1")
zip_file=$(realpath "$2")
[ -f "$setup" ] || { echo "no file $1" >&2; exit 2; }
[ -f "$zip_file" ] || { echo "no file $2" >&2; exit 2; }

failures=0
ok() { echo "ok    $*"; }
bad() {
    echo "FAIL  $*"
    failures=$((failures + 1))
}
# A failure after which the later checks mean nothing.
fatal() {
    echo "FAIL  $*"
    echo "package check: stopped after a failure" >&2
    exit 1
}
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then ok "$what"; else bad "$what"; fi
}

version=$(basename "$setup" | sed -n 's/^Quillmart-\([0-9.]*\)-setup\.exe$/\1/p')
[ -n "$version" ] || fatal "the setup file is not named Quillmart-<version>-setup.exe: $(basename "$setup")"
portable_name=Quillmart-$version-windows-portable
[ "$(basename "$zip_file")" = "$portable_name.zip" ] ||
    fatal "the zip is not named $portable_name.zip: $(basename "$zip_file")"

if [ -n "${QM_WINEPREFIX:-}" ]; then
    prefix=$(realpath -m "$QM_WINEPREFIX")
    [ ! -e "$prefix" ] || [ -z "$(ls -A "$prefix")" ] || fatal "QM_WINEPREFIX $prefix is not empty"
    keep_prefix=true
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmart-package-check.XXXXXX")
if [ -z "${QM_WINEPREFIX:-}" ]; then
    prefix=$work/wineprefix
    keep_prefix=false
fi
mkdir -p "$prefix"

# Only what the packages bring: no Qt or MinGW folders on the search path
# (scripts/windows/wine-run.sh adds them for the build's own programs), no
# plugin path, no settings or data folders from the environment.
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM QMARTEX_HOME QMARTEX_CONFIG
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

gui_pid=
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    [ -z "$gui_pid" ] || wait "$gui_pid" 2>/dev/null || true
    $keep_prefix || rm -rf "$prefix"
    rm -rf "$work"
}
trap cleanup EXIT

echo "package check: making the wine folder $prefix" >&2
wineboot --init >/dev/null 2>&1 || fatal "wineboot could not make the wine folder $prefix"
wineserver -w

# The user's folders inside the wine folder, as Unix paths.
windows_folder() { # %NAME% -> the Unix path of that folder
    local dos
    dos=$(wine cmd /c echo "$1" 2>/dev/null | tr -d '\r')
    winepath -u "$dos" 2>/dev/null | sed 's|/$||'
}
profile=$(windows_folder %USERPROFILE%)
local_appdata=$(windows_folder %LOCALAPPDATA%)
appdata=$(windows_folder %APPDATA%)
for folder in "$profile" "$local_appdata" "$appdata"; do
    [ -d "$folder" ] || fatal "no user folder in the wine folder: '$folder'"
done
inst=$local_appdata/Programs/Quillmart
start_menu=$appdata/Microsoft/Windows/Start\ Menu/Programs/Quillmart
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmart'

# What both the installed and the portable folder hold.
program_files=(
    Qmartex.exe Update.exe qmartex-cli.exe
    Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6Network.dll
    libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll
    platforms/qwindows.dll styles/qwindowsvistastyle.dll
    imageformats/qjpeg.dll imageformats/qgif.dll imageformats/qico.dll
    tls/qschannelbackend.dll translations/qtbase_zh_CN.qm
)
missing_files() { # FOLDER: prints the program files missing from it
    local file
    for file in "${program_files[@]}"; do
        [ -s "$1/$file" ] || echo "$file"
    done
}
check_program_folder() { # FOLDER WHAT
    local missing
    missing=$(missing_files "$1")
    if [ -z "$missing" ]; then
        ok "$2 holds the three programs, the Qt and runtime DLLs, the plugins and the translation"
    else
        bad "$2 lacks: ${missing//$'\n'/ }"
    fi
}

# Runs qmartex-cli.exe of FOLDER with wine's file and DLL traces and checks that
# it prints its version, loads no DLL of its own from outside FOLDER and reads
# Qt's Chinese translation from FOLDER\translations.
check_cli_runs_from() { # FOLDER WHAT
    local folder=$1 what=$2 out traced outside
    if ! out=$(WINEDEBUG=+loaddll,trace+file wine "$folder/qmartex-cli.exe" --version 2>"$work/trace"); then
        bad "$what: qmartex-cli.exe --version failed"
        return
    fi
    check "$what: qmartex-cli.exe --version prints 'qmartex-cli $version'" \
        test "$(tr -d '\r' <<<"$out")" = "qmartex-cli $version"
    # wine's traces show a Windows path with each backslash doubled.
    traced=$(winepath -w "$folder" 2>/dev/null | tr -d '\r' | sed 's/\\/\\\\/g')
    # Every DLL that is not one of wine's own comes from the folder.
    outside=$(grep -a 'Loaded L"' "$work/trace" | grep -a ': native' | grep -aviF "L\"$traced\\\\" || true)
    if [ -z "$outside" ]; then
        ok "$what: qmartex-cli.exe loads its DLLs from its own folder only"
    else
        bad "$what: qmartex-cli.exe loads DLLs from elsewhere: $(sed 's/.*Loaded //' <<<"$outside" | head -n 3)"
    fi
    check "$what: qmartex-cli.exe reads translations\\qtbase_zh_CN.qm of its own folder" \
        grep -aqiF "$traced\\\\translations\\\\qtbase_zh_CN.qm\" GENERIC_READ" "$work/trace"
}

# --- the setup file ----------------------------------------------------------

status=0
wine "$setup" /S >/dev/null 2>&1 || status=$?
wineserver -w
[ "$status" -eq 0 ] || fatal "setup /S ended with status $status"
ok "setup /S installed silently (status 0)"

[ -d "$inst" ] || fatal "nothing installed in %LOCALAPPDATA%\\Programs\\Quillmart ($inst)"
check_program_folder "$inst" "%LOCALAPPDATA%\\Programs\\Quillmart"
check "the program folder holds uninstall.exe" test -s "$inst/uninstall.exe"
check "the program folder holds no portable.txt" test ! -e "$inst/portable.txt"
inst_dos=$(winepath -w "$inst" 2>/dev/null | tr -d '\r')
check "Start menu: Quillmart\\Quillmart 宝贝采集.lnk" test -s "$start_menu/Quillmart 宝贝采集.lnk"
# The shortcut names its target and icon as UTF-16 text.
check "Start menu: the shortcut starts the installed Qmartex.exe" \
    grep -qF "$inst_dos\\Qmartex.exe" <<<"$(strings -a -e l "$start_menu/Quillmart 宝贝采集.lnk" 2>/dev/null)"
check "Start menu: Quillmart\\卸载 Quillmart.lnk" test -s "$start_menu/卸载 Quillmart.lnk"
desktop=$(windows_folder %USERPROFILE%\\Desktop)
check "no desktop shortcut unless chosen" test ! -e "$desktop/Quillmart 宝贝采集.lnk"

registry=$(wine reg query "$uninstall_key" 2>/dev/null | tr -d '\r' || true)
reg_value() { sed -n "s/^ *$1 *REG_[A-Z_]* *//p" <<<"$registry"; }
check "uninstall entry: DisplayName Quillmart" test "$(reg_value DisplayName)" = Quillmart
check "uninstall entry: DisplayVersion $version" test "$(reg_value DisplayVersion)" = "$version"
check "uninstall entry: Publisher Quillmart" test "$(reg_value Publisher)" = Quillmart
check "uninstall entry: InstallLocation is the program folder" test "$(reg_value InstallLocation)" = "$inst_dos"
check "uninstall entry: UninstallString" test "$(reg_value UninstallString)" = "\"$inst_dos\\uninstall.exe\""
check "uninstall entry: QuietUninstallString" test "$(reg_value QuietUninstallString)" = "\"$inst_dos\\uninstall.exe\" /S"
check "uninstall entry: DisplayIcon is Qmartex.exe" test "$(reg_value DisplayIcon)" = "$inst_dos\\Qmartex.exe,0"
size=$(reg_value EstimatedSize)
check "uninstall entry: EstimatedSize $((size)) KB" test "$((size))" -gt 10000
check "uninstall entry: NoModify and NoRepair" test "$(reg_value NoModify)$(reg_value NoRepair)" = 0x10x1

check_cli_runs_from "$inst" "installed"

# The window program starts from the installed folder: Qt's Windows platform
# plugin comes from the folder and the window is still up a while later.
if command -v xvfb-run >/dev/null; then
    inst_traced=${inst_dos//\\/\\\\}
    WINEDEBUG=+loaddll xvfb-run -a wine "$inst/Qmartex.exe" >/dev/null 2>"$work/gui.log" &
    gui_pid=$!
    platform_loaded=false
    for _ in $(seq 1 120); do
        if grep -aqiF "L\"$inst_traced\\\\platforms\\\\qwindows.dll\" at" "$work/gui.log"; then
            platform_loaded=true
            break
        fi
        kill -0 "$gui_pid" 2>/dev/null || break
        sleep 1
    done
    sleep 5
    if $platform_loaded && kill -0 "$gui_pid" 2>/dev/null; then
        ok "installed Qmartex.exe starts its window with platforms\\qwindows.dll of its folder"
    else
        bad "installed Qmartex.exe did not start its window (platform plugin loaded: $platform_loaded)"
    fi
    wineserver -k >/dev/null 2>&1 || true
    wait "$gui_pid" 2>/dev/null || true
    gui_pid=
else
    echo "skip  installed Qmartex.exe window start: xvfb-run is missing"
fi

# Settings and data, as the installed programs keep them for the user.
cli=("$inst/qmartex-cli.exe")
wine "${cli[@]}" groups add 测试 >/dev/null 2>&1 || bad "installed qmartex-cli.exe groups add failed"
info=$(wine "${cli[@]}" info 2>/dev/null | tr -d '\r' || true)
check "installed qmartex-cli.exe info: 便携版: 否" grep -qx "便携版: 否" <<<"$info"
check "installed qmartex-cli.exe info: one group in the store" grep -qx "分组数: 1" <<<"$info"
settings=$local_appdata/Quillmart/Qmartex/Qmartex.ini
database=$appdata/Quillmart/Qmartex/TBData/TBDataQMX.db
check "settings file in %LOCALAPPDATA%\\Quillmart\\Qmartex\\Qmartex.ini" test -s "$settings"
check "database in %APPDATA%\\Quillmart\\Qmartex\\TBData\\TBDataQMX.db" test -s "$database"
# A package the user made earlier, in the default package folder.
mkdir -p "$profile/QMDownload"
printf 'kept\r\n' >"$profile/QMDownload/淘宝助理数据包_2601011200.csv"
settings_sum=$(sha256sum <"$settings")
database_sum=$(sha256sum <"$database")

status=0
wine "$inst/uninstall.exe" /S >/dev/null 2>&1 || status=$?
# The uninstaller copies itself to a temporary folder and runs from there:
# wait for every program of this wine folder to end.
wineserver -w
check "uninstall.exe /S ended with status 0" test "$status" -eq 0
if [ ! -e "$inst" ]; then
    ok "uninstalled: the program folder is gone"
else
    bad "uninstalled: left in the program folder: $(cd "$inst" && find . -mindepth 1 | head -n 5 | tr '\n' ' ')"
fi
check "uninstalled: the Start-menu folder is gone" test ! -e "$start_menu"
check "uninstalled: the uninstall entry is gone" bash -c "! wine reg query '$uninstall_key' >/dev/null 2>&1"
check "uninstalled: the settings file is kept unchanged" test "$(sha256sum <"$settings" 2>/dev/null)" = "$settings_sum"
check "uninstalled: the database is kept unchanged" test "$(sha256sum <"$database" 2>/dev/null)" = "$database_sum"
check "uninstalled: %USERPROFILE%\\QMDownload is kept" test -s "$profile/QMDownload/淘宝助理数据包_2601011200.csv"

# --- the portable zip --------------------------------------------------------

unpacked=$work/unzipped
mkdir -p "$unpacked"
unzip -q "$zip_file" -d "$unpacked" || fatal "unzip failed on $zip_file"
top_level=$(ls -A "$unpacked")
[ "$top_level" = "$portable_name" ] || fatal "the zip's top folder is '$top_level', not $portable_name"
ok "the zip unpacks into $portable_name"
folder=$unpacked/$portable_name
check_program_folder "$folder" "the portable folder"
note=$folder/portable.txt
if [ -s "$note" ]; then
    ok "the portable folder holds portable.txt"
    check "portable.txt is UTF-8 with a byte order mark" test "$(head -c 3 "$note" | od -An -tx1 | tr -d ' ')" = efbbbf
    check "portable.txt has CRLF line ends only" test "$(grep -c $'\r$' "$note")" -eq "$(wc -l <"$note")"
    check "portable.txt is in Chinese first" grep -q '^.*绿色版' <<<"$(head -n 1 "$note")"
else
    bad "the portable folder holds no portable.txt"
fi
check "the portable folder holds no uninstall.exe" test ! -e "$folder/uninstall.exe"

check_cli_runs_from "$folder" "portable"

# Settings and data of the portable folder stay in it: nothing under the
# user folders of the wine folder changes.
snapshot() { find "$prefix/drive_c/users" -printf '%p %s %T@\n' | LC_ALL=C sort; }
before=$(snapshot)
wine "$folder/qmartex-cli.exe" groups add 测试 >/dev/null 2>&1 || bad "portable qmartex-cli.exe groups add failed"
info=$(wine "$folder/qmartex-cli.exe" info 2>/dev/null | tr -d '\r' || true)
folder_dos=$(winepath -w "$folder" 2>/dev/null | tr -d '\r')
check "portable qmartex-cli.exe info: 便携版: 是" grep -qx "便携版: 是" <<<"$info"
check "portable qmartex-cli.exe info: the data folder is the portable folder" \
    grep -qixF "数据文件夹: $folder_dos" <<<"$info"
check "portable: Qmartex.ini is in the folder" test -s "$folder/Qmartex.ini"
check "portable: TBData\\TBDataQMX.db is in the folder" test -s "$folder/TBData/TBDataQMX.db"
changed=$(diff <(echo "$before") <(snapshot) | sed -n 's/^[<>] //p' | cut -d' ' -f1 | sort -u || true)
if [ -z "$changed" ]; then
    ok "portable: nothing written under the user folders (drive_c/users)"
else
    bad "portable: written outside the folder: $(head -n 5 <<<"$changed" | tr '\n' ' ')"
fi

if [ "$failures" -gt 0 ]; then
    echo "package check: $failures check(s) failed" >&2
    exit 1
fi
echo "package check: Quillmart $version setup and portable zip passed" >&2
