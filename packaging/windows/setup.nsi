; The launcher's Windows setup program.
;
; It installs launcher.exe for all users when it runs with administrator
; rights and for the current user otherwise (/AllUsers and /CurrentUser
; choose; an existing installation is upgraded where it is), with a
; Start-menu and a desktop shortcut and an entry in Add/Remove Programs.
; It writes the one settings value it owns, [Install] InstallType, and starts
; the launcher's install-notification mode. Switches:
;   /S           silent: no page and no question
;   /KXUPGRADE   started by the launcher's upgrade: close running launchers,
;                keep the settings file, start the new launcher when done
;   /AllUsers, /CurrentUser   where to install a first installation
;
; makensis -INPUTCHARSET UTF8 -DLAUNCHER_EXE=... -DLICENSE_FILE=...
;          -DCLIENT_VERSION=3000 -DDISPLAY_VERSION=3.0.0.0 -DOUTFILE=setup.exe setup.nsi

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel highest
SetCompressor /SOLID lzma
CRCCheck on

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!ifndef LAUNCHER_EXE
  !error "LAUNCHER_EXE must name the launcher.exe to install"
!endif
!ifndef LICENSE_FILE
  !error "LICENSE_FILE must name the copyright file to install"
!endif
!ifndef CLIENT_VERSION
  !error "CLIENT_VERSION must give the launcher's client version"
!endif
!ifndef DISPLAY_VERSION
  !error "DISPLAY_VERSION must give the version in four dotted numbers"
!endif
!ifndef OUTFILE
  !error "OUTFILE must name the setup program to write"
!endif

!define PRODUCT_NAME "奥洛塔恩谷"
!define PRODUCT_KEY "Quenmoor"
!define PUBLISHER "Orlo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT_KEY}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The value the launcher's "start with Windows" entry uses in the Run key.
!define RUN_VALUE "Quenmoor"
; Every launcher window has this class; its login window ends the launcher
; when it gets WM_CLOSE_LOGIN.
!define WINDOW_CLASS "ZentoFerrel"
!define WM_CLOSE_LOGIN 1225
; The launcher's per-user data folder under the roaming application data.
!define DATA_FOLDER "Orlo游戏\kdrs"
!define SETTINGS_FILE "Ferrel.ini"
; [Install] InstallType: 1 when the launcher's own upgrade installed it,
; 2 when a player or an administrator did.
!define INSTALL_TYPE_UPGRADE 1
!define INSTALL_TYPE_SETUP 2
; How long to wait for running launchers to end, in 200 ms steps.
!define CLOSE_WAIT_STEPS 50

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_KEY}"
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText "${PRODUCT_NAME} ${DISPLAY_VERSION}"

VIProductVersion "${DISPLAY_VERSION}"
VIFileVersion "${DISPLAY_VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT_NAME} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${DISPLAY_VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${DISPLAY_VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

Var AllUsers   ; 1: for all users (HKLM, Program Files), 0: the current user
Var Upgrade    ; 1: started with /KXUPGRADE

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartLauncher
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

LangString NeedsAdmin ${LANG_SIMPCHINESE} "${PRODUCT_NAME}已为所有用户安装，请以管理员身份运行安装程序。"
LangString NeedsAdmin ${LANG_ENGLISH} "${PRODUCT_NAME} is installed for all users; run the setup program as an administrator."

; Closes every running launcher and waits until launcher.exe in $INSTDIR is
; no longer in use. A launcher that does not end in time keeps running from
; its renamed file, which goes at the next restart, so the new file can be
; written (Windows lets a running program's file be renamed, not replaced).
!macro CLOSE_LAUNCHERS UN
Function ${UN}CloseLaunchers
  Push $0
  Push $1
  StrCpy $0 0
  ${Do}
    FindWindow $0 "${WINDOW_CLASS}" "" 0 $0
    ${If} $0 = 0
      ${Break}
    ${EndIf}
    System::Call "user32::PostMessageW(p r0, i ${WM_CLOSE_LOGIN}, p 0, p 0)"
  ${Loop}
  ${If} ${FileExists} "$INSTDIR\launcher.exe"
    StrCpy $1 0
    ${Do}
      ClearErrors
      FileOpen $0 "$INSTDIR\launcher.exe" a
      ${IfNot} ${Errors}
        FileClose $0
        ${Break}
      ${EndIf}
      IntOp $1 $1 + 1
      ${If} $1 >= ${CLOSE_WAIT_STEPS}
        System::Call "kernel32::GetTickCount()i.r0"
        Rename "$INSTDIR\launcher.exe" "$INSTDIR\launcher.exe.$0.old"
        Delete /REBOOTOK "$INSTDIR\launcher.exe.$0.old"
        ${Break}
      ${EndIf}
      Sleep 200
    ${Loop}
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro CLOSE_LAUNCHERS ""
!insertmacro CLOSE_LAUNCHERS "un."

; Uses the shell folders and registry root of the chosen installation.
!macro USE_CONTEXT
  ${If} $AllUsers = 1
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
!macroend

!macro WRITE_UNINSTALL_VALUES ROOT
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\launcher.exe,0"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "DisplayVersion" "${DISPLAY_VERSION}"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD ${ROOT} "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD ${ROOT} "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD ${ROOT} "${UNINSTALL_KEY}" "EstimatedSize" $0
!macroend

Function .onInit
  ${GetParameters} $R0
  StrCpy $Upgrade 0
  ClearErrors
  ${GetOptions} $R0 "/KXUPGRADE" $R1
  ${IfNot} ${Errors}
    StrCpy $Upgrade 1
  ${EndIf}
  UserInfo::GetAccountType
  Pop $R2

  ; An existing installation is upgraded where it is: the current user's
  ; first, then the one for all users.
  ReadRegStr $R3 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $R4 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R3 != ""
    StrCpy $AllUsers 0
    StrCpy $INSTDIR $R3
  ${ElseIf} $R4 != ""
    ${If} $R2 != "Admin"
      MessageBox MB_ICONSTOP "$(NeedsAdmin)" /SD IDOK
      SetErrorLevel 740
      Quit
    ${EndIf}
    StrCpy $AllUsers 1
    StrCpy $INSTDIR $R4
  ${Else}
    StrCpy $AllUsers 0
    ${If} $R2 == "Admin"
      StrCpy $AllUsers 1
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/CurrentUser" $R1
    ${IfNot} ${Errors}
      StrCpy $AllUsers 0
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/AllUsers" $R1
    ${IfNot} ${Errors}
      ${If} $R2 != "Admin"
        MessageBox MB_ICONSTOP "$(NeedsAdmin)" /SD IDOK
        SetErrorLevel 740
        Quit
      ${EndIf}
      StrCpy $AllUsers 1
    ${EndIf}
    ${If} $AllUsers = 1
      StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT_KEY}"
    ${Else}
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT_KEY}"
    ${EndIf}
  ${EndIf}
FunctionEnd

; Trims blanks and tabs from both ends of the text on the stack.
Function TrimBlanks
  Exch $0
  Push $1
  ${Do}
    StrCpy $1 $0 1
    ${If} $1 == " "
    ${OrIf} $1 == "$\t"
      StrCpy $0 $0 "" 1
    ${Else}
      ${Break}
    ${EndIf}
  ${Loop}
  ${Do}
    StrCpy $1 $0 1 -1
    ${If} $1 == " "
    ${OrIf} $1 == "$\t"
      StrCpy $0 $0 -1
    ${Else}
      ${Break}
    ${EndIf}
  ${Loop}
  Pop $1
  Exch $0
FunctionEnd

; The text before the first "$1" in the text on the stack, or the whole text.
Function TextBefore
  Exch $0
  Push $2
  Push $3
  StrCpy $2 0
  ${Do}
    StrCpy $3 $0 1 $2
    ${If} $3 == ""
    ${OrIf} $3 == $1
      ${Break}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  StrCpy $0 $0 $2
  Pop $3
  Pop $2
  Exch $0
FunctionEnd

; Copies the bytes of read handle $R1 from its position up to offset $R2
; into write handle $R3.
Function CopyBytesTo
  Push $0
  Push $1
  FileSeek $R1 0 CUR $1
  ${DoWhile} $1 < $R2
    FileReadByte $R1 $0
    FileWriteByte $R3 $0
    IntOp $1 $1 + 1
  ${Loop}
  Pop $1
  Pop $0
FunctionEnd

; Sets [Install] InstallType=$R0 in the settings file $R9, keeping every
; other byte of it. The file is read as bytes, so text in any encoding
; survives; lines end at CR, LF or CR LF, and names match without regard to
; letter case, as the launcher reads them. The first [Install] section gets
; the value: its InstallType line is replaced, or a line is added at the
; section's end; without such a section one is appended. The new file
; replaces the old one in one step; a file that cannot be read is left as
; it is.
Function SetInstallType
  ${IfNot} ${FileExists} $R9
    ClearErrors
    FileOpen $R3 $R9 w
    ${IfNot} ${Errors}
      FileWrite $R3 "[Install]$\nInstallType=$R0$\n"
      FileClose $R3
    ${EndIf}
    Return
  ${EndIf}
  ClearErrors
  FileOpen $R1 $R9 r
  ${If} ${Errors}
    Return
  ${EndIf}

  StrCpy $R4 ""   ; the line so far, non-ASCII bytes as "?"
  StrCpy $R5 0    ; offset of the line's start
  StrCpy $R6 0    ; offset of the byte being read
  StrCpy $R7 0    ; 1 inside the first [Install] section
  StrCpy $R8 0    ; 1 once that section was seen
  StrCpy $4 -1    ; where the new text goes
  StrCpy $5 -1    ; where the file's bytes go on after it
  StrCpy $6 ""    ; the file's first line break, LF when it has none
  StrCpy $7 -1    ; the previous byte
  ${Do}
    ClearErrors
    FileReadByte $R1 $0
    ${If} ${Errors}
      StrCpy $0 -1
    ${EndIf}
    ${If} $0 = 10
    ${AndIf} $7 = 13
      ; The LF of a CR LF: the line was ended by its CR.
      IntOp $R6 $R6 + 1
      StrCpy $R5 $R6
      StrCpy $7 $0
      ${If} $6 == "$\r"
        StrCpy $6 "$\r$\n"
      ${EndIf}
      ${Continue}
    ${EndIf}
    ${If} $0 = 10
    ${OrIf} $0 = 13
    ${OrIf} $0 = -1
      ${If} $6 == ""
        ${If} $0 = 10
          StrCpy $6 "$\n"
        ${ElseIf} $0 = 13
          StrCpy $6 "$\r"
        ${EndIf}
      ${EndIf}
      Push $R4
      Call TrimBlanks
      Pop $1
      StrCpy $2 $1 1
      ${If} $2 == "["
        ${If} $R7 = 1
          ; The section ends: the value goes before this header.
          StrCpy $4 $R5
          StrCpy $5 $R5
          StrCpy $3 "InstallType=$R0"
          ${Break}
        ${EndIf}
        ; The section's name: between "[" and "]", blanks trimmed.
        StrCpy $2 $1 "" 1
        StrCpy $1 "]"
        Push $2
        Call TextBefore
        Call TrimBlanks
        Pop $2
        ${If} $2 == "Install"
        ${AndIf} $R8 = 0
          StrCpy $R7 1
          StrCpy $R8 1
        ${Else}
          StrCpy $R7 0
        ${EndIf}
      ${ElseIf} $R7 = 1
        StrCpy $1 "="
        Push $R4
        Call TextBefore
        Call TrimBlanks
        Pop $2
        ${If} $2 == "InstallType"
          ; Replace the line's text; its line break stays.
          StrCpy $4 $R5
          StrCpy $5 $R6
          StrCpy $3 ""
          ${Break}
        ${EndIf}
      ${EndIf}
      ${If} $0 = -1
        ${Break}
      ${EndIf}
      StrCpy $R4 ""
      IntOp $R6 $R6 + 1
      StrCpy $R5 $R6
      StrCpy $7 $0
      ${Continue}
    ${EndIf}
    ${If} $0 < 128
      IntFmt $1 "%c" $0
      StrCpy $R4 "$R4$1"
    ${Else}
      StrCpy $R4 "$R4?"
    ${EndIf}
    IntOp $R6 $R6 + 1
    StrCpy $7 $0
  ${Loop}

  ${If} $6 == ""
    StrCpy $6 "$\n"
  ${EndIf}
  ${If} $4 = -1
    ; Nothing matched: append at the end, after a line break if the last
    ; line has none.
    FileSeek $R1 0 END $4
    StrCpy $5 $4
    StrCpy $3 ""
    ${If} $4 > 0
      IntOp $1 $4 - 1
      FileSeek $R1 $1 SET
      FileReadByte $R1 $1
      ${If} $1 <> 10
      ${AndIf} $1 <> 13
        StrCpy $3 $6
      ${EndIf}
    ${EndIf}
    ${If} $R8 = 0
      StrCpy $3 "$3[Install]$6"
    ${EndIf}
    StrCpy $3 "$3InstallType=$R0$6"
  ${ElseIf} $3 == ""
    StrCpy $3 "InstallType=$R0"
  ${Else}
    StrCpy $3 "$3$6"
  ${EndIf}

  ClearErrors
  FileOpen $R3 "$R9.setup-new" w
  ${If} ${Errors}
    FileClose $R1
    Return
  ${EndIf}
  FileSeek $R1 0 SET
  StrCpy $R2 $4
  Call CopyBytesTo
  FileWrite $R3 $3
  FileSeek $R1 0 END $R2
  FileSeek $R1 $5 SET
  Call CopyBytesTo
  FileClose $R1
  FileClose $R3
  ; MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH
  System::Call "kernel32::MoveFileExW(w '$R9.setup-new', w R9, i 9)i.r0"
  ${If} $0 = 0
    Delete "$R9.setup-new"
  ${EndIf}
FunctionEnd

; Starts the installed launcher as the player, not with the rights the setup
; program may have been given: through the desktop shell when elevated.
Function StartLauncher
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 == "Admin"
  ${AndIf} ${FileExists} "$WINDIR\explorer.exe"
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\launcher.exe"'
  ${Else}
    Exec '"$INSTDIR\launcher.exe"'
  ${EndIf}
FunctionEnd

Section "Install"
  !insertmacro USE_CONTEXT
  SetOverwrite on
  SetOutPath "$INSTDIR"
  Call CloseLaunchers
  File "/oname=launcher.exe" "${LAUNCHER_EXE}"
  File "/oname=copyright.txt" "${LICENSE_FILE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT_NAME}.lnk" "$INSTDIR\launcher.exe" "" "$INSTDIR\launcher.exe" 0
  CreateShortcut "$DESKTOP\${PRODUCT_NAME}.lnk" "$INSTDIR\launcher.exe" "" "$INSTDIR\launcher.exe" 0

  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  ${If} $AllUsers = 1
    !insertmacro WRITE_UNINSTALL_VALUES HKLM
  ${Else}
    !insertmacro WRITE_UNINSTALL_VALUES HKCU
  ${EndIf}

  ; The settings file is the player's, in the user's own folder whoever the
  ; installation is for.
  SetShellVarContext current
  CreateDirectory "$APPDATA\${DATA_FOLDER}"
  StrCpy $R9 "$APPDATA\${DATA_FOLDER}\${SETTINGS_FILE}"
  ${If} $Upgrade = 1
    StrCpy $R0 ${INSTALL_TYPE_UPGRADE}
  ${Else}
    StrCpy $R0 ${INSTALL_TYPE_SETUP}
  ${EndIf}
  Call SetInstallType
  !insertmacro USE_CONTEXT

  Exec '"$INSTDIR\launcher.exe" /setupsucc /ShowDeskTop'
  ${If} $Upgrade = 1
    Call StartLauncher
  ${EndIf}
SectionEnd

Function un.onInit
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    StrCpy $AllUsers 0
  ${Else}
    StrCpy $AllUsers 1
  ${EndIf}
FunctionEnd

Section "Uninstall"
  !insertmacro USE_CONTEXT
  Call un.CloseLaunchers
  ; The uninstall report, before the files go.
  ${If} ${FileExists} "$INSTDIR\launcher.exe"
    ExecWait '"$INSTDIR\launcher.exe" /uninstallsucc /ShowDeskTop'
  ${EndIf}

  Delete "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
  Delete "$DESKTOP\${PRODUCT_NAME}.lnk"
  Delete "$INSTDIR\launcher.exe"
  Delete "$INSTDIR\copyright.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ${If} $AllUsers = 1
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${Else}
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}

  ; What the launcher left for this user, except the settings file: the
  ; player keeps it for a later installation.
  SetShellVarContext current
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  RMDir /r "$APPDATA\${DATA_FOLDER}\Upgrade"
  Delete "$APPDATA\${DATA_FOLDER}\${SETTINGS_FILE}.lock"
  RMDir "$APPDATA\${DATA_FOLDER}"
  RMDir "$APPDATA\Orlo游戏"
  Delete "$TEMP\InstallStat.tmp"
  Delete "$TEMP\ActiveStat.tmp"
  Delete "$TEMP\UninstallStat.tmp"
  Delete "$TEMP\OrloBrowser.tmp"
  Delete "$TEMP\ElseBrowser.tmp"
SectionEnd
