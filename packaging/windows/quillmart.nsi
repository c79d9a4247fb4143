; The Windows setup of Quillmart: installs Qmartex, Update and qmartex-cli for
; the current user, without administrator rights, into
; %LOCALAPPDATA%\Programs\Quillmart, where Update can replace Qmartex.exe.
; A Start-menu folder with the program and its uninstaller, a desktop shortcut
; when chosen, and the entry in "Apps & features". /S installs and uninstalls
; silently. The uninstaller removes the installed files and the shortcuts and
; leaves the user's settings and data.
;
; scripts/windows/package.sh runs makensis with:
;   VERSION          x.y.z.w
;   OUTFILE          the setup file to write
;   ICON             quillmart.ico of the build
;   SIZE_KB          the size of the installed files
;   INSTALL_FILES    an include of SetOutPath/File lines for the program folder
;   UNINSTALL_FILES  an include of Delete/RMDir lines for the same files

!macro RequireDefine NAME
    !ifndef ${NAME}
        !error "${NAME} is not given: scripts/windows/package.sh runs makensis on this script"
    !endif
!macroend
!insertmacro RequireDefine VERSION
!insertmacro RequireDefine OUTFILE
!insertmacro RequireDefine ICON
!insertmacro RequireDefine SIZE_KB
!insertmacro RequireDefine INSTALL_FILES
!insertmacro RequireDefine UNINSTALL_FILES

; The 64-bit Unicode stub: the programs are 64-bit only.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define PRODUCT "Quillmart"
!define PROGRAM_LINK "Quillmart 宝贝采集"
!define UNINSTALL_LINK "卸载 Quillmart"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmart"

Name "${PRODUCT}" "${PRODUCT}"
Caption "${PRODUCT} ${VERSION} 安装"
UninstallCaption "${PRODUCT} 卸载"
BrandingText "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quillmart"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

!include "MUI2.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_WELCOMEPAGE_TEXT "将在你的电脑上安装 ${PRODUCT} ${VERSION}: 宝贝采集程序 Qmartex、在线升级程序 Update 和命令行工具 qmartex-cli。$\r$\n$\r$\n程序只为当前用户安装, 不需要管理员权限。$\r$\n$\r$\n点击 [下一步(N)] 继续。"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\Qmartex.exe"
!define MUI_FINISHPAGE_RUN_TEXT "运行 ${PROGRAM_LINK}"
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "将删除 ${PRODUCT} 的程序文件和快捷方式。$\r$\n你的设置和数据不会删除: %LOCALAPPDATA%\Quillmart、%APPDATA%\Quillmart 和数据包文件夹 %USERPROFILE%\QMDownload 都保留。"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "${PRODUCT}"

Function .onInit
    SetShellVarContext current
FunctionEnd

Section "程序文件" SecProgram
    SectionIn RO
    SetShellVarContext current
    !include "${INSTALL_FILES}"

    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The working folder of the shortcuts is the current output folder.
    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PROGRAM_LINK}.lnk" "$INSTDIR\Qmartex.exe" "" "$INSTDIR\Qmartex.exe" 0
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${UNINSTALL_LINK}.lnk" "$INSTDIR\uninstall.exe" "" "$INSTDIR\uninstall.exe" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Qmartex.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section /o "桌面快捷方式" SecDesktop
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    CreateShortcut "$DESKTOP\${PROGRAM_LINK}.lnk" "$INSTDIR\Qmartex.exe" "" "$INSTDIR\Qmartex.exe" 0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "Qmartex、Update、qmartex-cli 和它们需要的库, 以及开始菜单中的快捷方式。"
    !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "在桌面上放一个 ${PROGRAM_LINK} 的快捷方式。"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function un.onInit
    SetShellVarContext current
FunctionEnd

Section "Uninstall"
    SetShellVarContext current
    !include "${UNINSTALL_FILES}"
    ; What Update leaves beside the main program: the previous version and an
    ; unfinished download.
    Delete "$INSTDIR\Qmartex.bak"
    Delete "$INSTDIR\Qmartex.tmp~"
    Delete "$INSTDIR\Qmartex.tmp~.lock"
    Delete "$INSTDIR\uninstall.exe"
    ; Only when nothing else is left in it.
    RMDir "$INSTDIR"

    Delete "$SMPROGRAMS\${PRODUCT}\${PROGRAM_LINK}.lnk"
    Delete "$SMPROGRAMS\${PRODUCT}\${UNINSTALL_LINK}.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"
    Delete "$DESKTOP\${PROGRAM_LINK}.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"

    DetailPrint "你的设置和数据已保留: $LOCALAPPDATA\Quillmart、$APPDATA\Quillmart、$PROFILE\QMDownload。"
    IfFileExists "$INSTDIR\*.*" 0 +2
        DetailPrint "$INSTDIR 中还有不是安装程序放入的文件, 该文件夹已保留。"
SectionEnd
