; The Windows installer: puts tarnwick.exe and its _up_\streamdeck folder in
; the user's own programs folder (no elevation), with an uninstaller
; registered for the current user and a Start-menu shortcut.
;
; Command line, besides NSIS's own /S (silent) and /D=<folder>:
;   /P  passive: the progress page only, no questions, closes when done
;   /R  start the program once the install has succeeded
; The updater starts the installer with "/P /R" (or "/S /R") and ends its
; own program right after, so the installer waits a while for the running
; program's file to become free before it replaces it.
;
; scripts/make-windows-installer.sh builds it with makensis and these
; definitions:
;   VERSION       the program's version, as shown ("2.3.0", "2.3.0-beta.1")
;   VERSION_QUAD  the same as four numbers for the version resource ("2.3.0.0")
;   SOURCE        the folder holding tarnwick.exe, its DLLs and _up_\streamdeck
;   OUTFILE       the installer to write
;   ICON          the application icon
;   WITH_DLLS     defined when SOURCE holds DLLs to install beside the program

; A 64-bit installer, as the program is: it also runs where only 64-bit
; programs can (wine64 in the tests).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!ifndef VERSION | VERSION_QUAD | SOURCE | OUTFILE | ICON
  !error "VERSION, VERSION_QUAD, SOURCE, OUTFILE and ICON must be defined (scripts/make-windows-installer.sh)"
!endif

!define PRODUCT "Tarnwick"
!define PUBLISHER "Quenfall"
!define PROGRAM "tarnwick.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define STARTUP_APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
; How long to wait for a running copy of the program to end (steps of 250 ms).
!define FREE_FILE_TRIES 120

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An update goes where the installed copy is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

Var Passive
Var StartAfter

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassiveOrStarting
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Function .onInit
  StrCpy $Passive 0
  StrCpy $StartAfter 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/P" $1
  ${IfNot} ${Errors}
    StrCpy $Passive 1
    SetAutoClose true
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/R" $1
  ${IfNot} ${Errors}
    StrCpy $StartAfter 1
  ${EndIf}
FunctionEnd

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

Function SkipWhenPassiveOrStarting
  ${If} $Passive == 1
  ${OrIf} $StartAfter == 1
    Abort
  ${EndIf}
FunctionEnd

; Removes the program file, waiting for a running copy to end first: the
; updater's copy exits right after starting this installer. Asks to retry
; after the wait when someone can answer; otherwise the install fails.
!macro FREE_PROGRAM_FILE un
Function ${un}FreeProgramFile
  StrCpy $R0 0
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\${PROGRAM}"
      Return
    ${EndIf}
    ClearErrors
    Delete "$INSTDIR\${PROGRAM}"
    ${IfNot} ${Errors}
      Return
    ${EndIf}
    IntOp $R0 $R0 + 1
    ${If} $R0 >= ${FREE_FILE_TRIES}
      ${If} ${Silent}
      ${OrIf} $Passive == 1
        Abort "${PRODUCT} is still running: close it and run the installer again."
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is still running. Close it, then choose Retry." IDRETRY +2
      Abort "${PRODUCT} is still running."
      StrCpy $R0 0
    ${EndIf}
    Sleep 250
  ${Loop}
FunctionEnd
!macroend
!insertmacro FREE_PROGRAM_FILE ""
!insertmacro FREE_PROGRAM_FILE "un."

Section "Install"
  SetShellVarContext current
  DetailPrint "Waiting for ${PRODUCT} to close"
  Call FreeProgramFile

  SetOutPath "$INSTDIR"
  File "${SOURCE}\${PROGRAM}"
  ; The libraries the program needs that Windows lacks.
  !ifdef WITH_DLLS
    File "${SOURCE}\*.dll"
  !endif
  ; The plug-in folder is replaced whole, so a file dropped from it in this
  ; version does not linger.
  RMDir /r "$INSTDIR\_up_\streamdeck"
  SetOutPath "$INSTDIR\_up_"
  File /r "${SOURCE}\_up_\streamdeck"
  SetOutPath "$INSTDIR"

  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Function .onInstSuccess
  ${If} $StartAfter == 1
    Exec '"$INSTDIR\${PROGRAM}"'
  ${EndIf}
FunctionEnd

Function un.onInit
  StrCpy $Passive 0
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  Call un.FreeProgramFile
  Delete "$INSTDIR\*.dll"
  RMDir /r "$INSTDIR\_up_"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only what the installer put there: anything else the user keeps.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"

  ; The program's start-at-login entry, when it starts this copy: it would
  ; otherwise point at a file that is gone. The user's own data (window
  ; state, web data) in the roaming folder stays.
  ReadRegStr $0 HKCU "${RUN_KEY}" "${PRODUCT}"
  StrLen $1 "$INSTDIR\${PROGRAM}"
  StrCpy $2 $0 $1
  ${If} $2 == "$INSTDIR\${PROGRAM}"
    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
    DeleteRegValue HKCU "${STARTUP_APPROVED_KEY}" "${PRODUCT}"
  ${EndIf}

  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
