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
;   SOURCE        the folder holding tarnwick.exe, any DLLs and _up_\streamdeck
;   OUTFILE       the installer to write
;   ICON          the application icon
;   FILES         an include file with one INSTALL_FILE line for each file of
;                 SOURCE and one INSTALL_FOLDER line for each folder, deepest
;                 first (the script writes it)
;
; The install writes the list of what it put there (installed-files.txt):
; the uninstaller, and the next install, remove exactly those files and
; then those folders when they are empty, and nothing else, so a folder
; shared with other programs (/D=C:\Tools) keeps their files.

; A 64-bit installer, as the program is: it also runs where only 64-bit
; programs can (wine64 in the tests).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!ifndef VERSION | VERSION_QUAD | SOURCE | OUTFILE | ICON | FILES
  !error "VERSION, VERSION_QUAD, SOURCE, OUTFILE, ICON and FILES must be defined (scripts/make-windows-installer.sh)"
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
!define FILE_LIST "installed-files.txt"
!define INSTALL_LOG "install.log"
; Where the program finds the WebView2 runtime (host/win32/webview2/loader.cpp
; reads the same values): the runtime folder under each release channel.
!define RUNTIME_CLIENT_STATE "Software\Microsoft\EdgeUpdate\ClientState"
!define RUNTIME_DLL "EBWebView\x64\EmbeddedBrowserWebView.dll"
!define RUNTIME_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2/"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "StrFunc.nsh"
${UnStrLoc}
${StrLoc}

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
Var List
Var RuntimeMissing
Var FinishText

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassiveOrStarting
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ShowFinish
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!define MUI_FINISHPAGE_LINK "Open the download page of the WebView2 Runtime"
!define MUI_FINISHPAGE_LINK_LOCATION "${RUNTIME_DOWNLOAD}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Function .onInit
  StrCpy $Passive 0
  StrCpy $StartAfter 0
  StrCpy $RuntimeMissing 0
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

; The finish page's link to the runtime only when the runtime is missing.
Function ShowFinish
  ${If} $RuntimeMissing == 0
    ShowWindow $mui.FinishPage.Link ${SW_HIDE}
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

; Removes what the install named in its list: each file, then each folder
; (listed deepest first, with a closing backslash) when it is empty. A line
; that could reach outside the install folder is passed over.
!macro REMOVE_LISTED un
Function ${un}RemoveListed
  ClearErrors
  FileOpen $R1 "$INSTDIR\${FILE_LIST}" r
  ${If} ${Errors}
    Return
  ${EndIf}
  ${Do}
    ClearErrors
    FileRead $R1 $R2
    ${If} ${Errors}
      ${Break}
    ${EndIf}
    ; The line without its line break.
    ${Do}
      StrCpy $R3 $R2 1 -1
      ${If} $R3 == "$\r"
      ${OrIf} $R3 == "$\n"
        StrCpy $R2 $R2 -1
      ${Else}
        ${Break}
      ${EndIf}
    ${Loop}
    ${If} $R2 == ""
      ${Continue}
    ${EndIf}
    !if "${un}" == "un."
      ${UnStrLoc} $R3 $R2 ".." ">"
      ${UnStrLoc} $R4 $R2 ":" ">"
    !else
      ${StrLoc} $R3 $R2 ".." ">"
      ${StrLoc} $R4 $R2 ":" ">"
    !endif
    StrCpy $R5 $R2 1
    ${If} $R3 != ""
    ${OrIf} $R4 != ""
    ${OrIf} $R5 == "\"
      ${Continue}
    ${EndIf}
    StrCpy $R3 $R2 1 -1
    ${If} $R3 == "\"
      RMDir "$INSTDIR\$R2"
    ${Else}
      Delete "$INSTDIR\$R2"
    ${EndIf}
  ${Loop}
  FileClose $R1
  Delete "$INSTDIR\${FILE_LIST}"
FunctionEnd
!macroend
!insertmacro REMOVE_LISTED ""
!insertmacro REMOVE_LISTED "un."

; One file of the program's folder, installed and listed.
!macro INSTALL_FILE folder source relative
  SetOutPath "$INSTDIR${folder}"
  File "${source}"
  FileWrite $List "${relative}$\r$\n"
!macroend
; One folder, listed (after every file, deepest first).
!macro INSTALL_FOLDER relative
  FileWrite $List "${relative}\$\r$\n"
!macroend

; Looks for the WebView2 runtime where the program does; $RuntimeMissing
; is 1 when there is none. Says what to do in the details, the install log
; and on the finish page.
!macro CHECK_CHANNEL hive guid
  ${If} $RuntimeMissing == 1
    ReadRegStr $R1 ${hive} "${RUNTIME_CLIENT_STATE}\${guid}" "EBWebView"
    ; The folder is written with or without a closing backslash.
    StrCpy $R2 $R1 1 -1
    ${If} $R2 == "\"
      StrCpy $R1 $R1 -1
    ${EndIf}
    ${If} $R1 != ""
    ${AndIf} ${FileExists} "$R1\${RUNTIME_DLL}"
      StrCpy $RuntimeMissing 0
    ${EndIf}
  ${EndIf}
!macroend
!macro CHECK_HIVE hive
  !insertmacro CHECK_CHANNEL ${hive} "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
  !insertmacro CHECK_CHANNEL ${hive} "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"
  !insertmacro CHECK_CHANNEL ${hive} "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"
  !insertmacro CHECK_CHANNEL ${hive} "{65C35B14-6C1D-4122-AC46-7148CC9D6497}"
  !insertmacro CHECK_CHANNEL ${hive} "{BE59E8FD-089A-411B-A3B0-051D9E417818}"
!macroend
Function CheckRuntime
  StrCpy $RuntimeMissing 1
  ; The runtime's updater writes its keys in the registry's 32-bit view.
  SetRegView 32
  !insertmacro CHECK_HIVE HKLM
  !insertmacro CHECK_HIVE HKCU
  SetRegView lastused
  StrCpy $FinishText "${PRODUCT} has been installed on your computer."
  FileOpen $R1 "$INSTDIR\${INSTALL_LOG}" w
  ${If} $RuntimeMissing == 1
    StrCpy $R2 "${PRODUCT} needs the Microsoft Edge WebView2 Runtime to show its page, and it is not installed on this computer. Download the Evergreen installer of the runtime from ${RUNTIME_DOWNLOAD} and run it before you start ${PRODUCT}."
    DetailPrint "$R2"
    FileWrite $R1 "$R2$\r$\n"
    StrCpy $FinishText "$FinishText$\r$\n$\r$\n$R2"
  ${Else}
    FileWrite $R1 "The Microsoft Edge WebView2 Runtime is installed.$\r$\n"
  ${EndIf}
  FileClose $R1
  StrCpy $FinishText "$FinishText$\r$\n$\r$\nClick Finish to close this wizard."
FunctionEnd

Section "Install"
  SetShellVarContext current
  DetailPrint "Waiting for ${PRODUCT} to close"
  Call FreeProgramFile

  ; What the previous install put there; an install from before the list
  ; had its plug-in folder, which is replaced whole.
  ${If} ${FileExists} "$INSTDIR\${FILE_LIST}"
    Call RemoveListed
  ${Else}
    RMDir /r "$INSTDIR\_up_\streamdeck"
  ${EndIf}

  CreateDirectory "$INSTDIR"
  FileOpen $List "$INSTDIR\${FILE_LIST}" w
  !include "${FILES}"
  FileWrite $List "${INSTALL_LOG}$\r$\n"
  FileClose $List
  SetOutPath "$INSTDIR"
  Call CheckRuntime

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
  ; Exactly what the install put there (its list); anything else in the
  ; folder, another program's or the user's, stays.
  Call un.RemoveListed
  Delete "$INSTDIR\${UNINSTALLER}"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"

  ; The program's start-at-login entry, when it starts this copy: it would
  ; otherwise point at a file that is gone. The program writes the path in
  ; quotes; earlier versions, and other tools, without. Its StartupApproved
  ; value goes with it, and also when the Run value is already gone (the
  ; program's "disable" leaves it). The user's own data (window state, web
  ; data) stays.
  ClearErrors
  ReadRegStr $0 HKCU "${RUN_KEY}" "${PRODUCT}"
  ${If} ${Errors}
    DeleteRegValue HKCU "${STARTUP_APPROVED_KEY}" "${PRODUCT}"
  ${Else}
    StrCpy $R9 0
    StrLen $1 '"$INSTDIR\${PROGRAM}"'
    StrCpy $2 $0 $1
    ${If} $2 == '"$INSTDIR\${PROGRAM}"'
      StrCpy $R9 1
    ${EndIf}
    StrLen $1 "$INSTDIR\${PROGRAM}"
    StrCpy $2 $0 $1
    StrCpy $3 $0 1 $1
    ${If} $2 == "$INSTDIR\${PROGRAM}"
    ${AndIf} $3 == ""
      StrCpy $R9 1
    ${EndIf}
    ${If} $2 == "$INSTDIR\${PROGRAM}"
    ${AndIf} $3 == " "
      StrCpy $R9 1
    ${EndIf}
    ${If} $R9 == 1
      DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
      DeleteRegValue HKCU "${STARTUP_APPROVED_KEY}" "${PRODUCT}"
    ${EndIf}
  ${EndIf}

  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; Last: the folder's going (when nothing else is in it) tells a caller
  ; waiting for the uninstaller, which runs as a copy of itself, that it is
  ; done.
  RMDir "$INSTDIR"
SectionEnd
