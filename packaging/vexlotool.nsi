; The Windows installer of Vexlo Laser Tool: the unpacked zip installed for all users under
; Program Files, a Start menu entry named in the system's language (Chinese or English), and an
; uninstaller listed in "Apps" that removes exactly the files it installed. "/S" installs and
; uninstalls silently. Built by scripts/make-installer.sh:
;   makensis -DVERSION=1.1.2 -DSTAGE=<unpacked zip> -DLISTS=<folder of the file lists>
;            -DOUTFILE=<setup.exe> vexlotool.nsi
; LISTS holds install_files.nsh (SetOutPath and File lines) and uninstall_files.nsh (Delete and
; RMDir lines, deepest folders first), both made from the unpacked zip.

; A 64-bit installer for the 64-bit programs (it runs without 32-bit support under Wine too).
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!ifndef VERSION | STAGE | LISTS | OUTFILE
  !error "VERSION, STAGE, LISTS and OUTFILE must be defined"
!endif

!define PRODUCT "Vexlo Laser Tool"
!define PUBLISHER "Vexlo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VexloLaserTool"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; An earlier installation is updated where it is, unless /D names another folder.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${STAGE}\resources\vexlotool.ico"
!define MUI_UNICON "${STAGE}\resources\vexlotool.ico"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\vexlotool.exe"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one for systems in neither language.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString ShortcutName ${LANG_ENGLISH} "Vexlo Laser Tool"
LangString ShortcutName ${LANG_SIMPCHINESE} "Vexlo 激光工具"

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Install"
  ; An earlier release is removed first, so that its files that this one no longer has do not
  ; stay behind when this one is uninstalled.
  ${If} ${FileExists} "$INSTDIR\uninstall.exe"
    ExecWait '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
    Delete "$INSTDIR\uninstall.exe"
  ${EndIf}

  !include "${LISTS}\install_files.nsh"

  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\$(ShortcutName).lnk" "$INSTDIR\vexlotool.exe" "" \
    "$INSTDIR\vexlotool.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "$(ShortcutName)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vexlotool.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  ; The uninstaller removes the shortcut by the name it was given here.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "StartMenuShortcut" "$SMPROGRAMS\$(ShortcutName).lnk"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "Uninstall"
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "StartMenuShortcut"
  ${If} $0 != ""
    Delete "$0"
  ${EndIf}

  ; Only what was installed: the users' own files (language choice, settings backups,
  ; production logs) live in their own folders and stay, and a folder keeps what it still holds.
  !include "${LISTS}\uninstall_files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
