; The Windows installer: per user, no administrator rights, into %LOCALAPPDATA%\Programs\Quillmar.
; Built with Debian's makensis by the target quillmar_installer:
;   makensis -DVERSION=1.0.3 -DINSTALLER_FILES=<installer-files.nsh> -DOUT_FILE=<setup.exe>
;            -DLICENSE_FILE=<LICENSE> -DICON_FILE=<quillmar.ico> installer.nsi
; INSTALLER_FILES is written from the deploy folder by the deploy step (or by hand with
; cmake/windows_file_list.cmake): the File lines and the list of what is installed, the one
; source of both.
;
; It removes only what it installed. Beside the files it writes installed-files.txt (the files,
; then their folders, deepest first); an upgrade and the uninstaller delete exactly the files
; listed there and then each listed folder only when it is empty: no wildcards, no recursive
; removal. A folder given with /D= that is not empty and holds no installation of ours gets
; \Quillmar appended. The folder is remembered (InstallLocation of the uninstall entry, HKCU) and
; an upgrade without /D= goes there.
;
; It writes no URL scheme: the client registers quillmar: itself at every start. It never
; touches Documents\quillmar, where the client keeps the user's session and captures.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "LogicLib.nsh"
!include "WinMessages.nsh"
!include "${INSTALLER_FILES}"

!define PRODUCT "Quillmar"
!define PUBLISHER "Ombrelan"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmar"
!define SCHEME_KEY "Software\Classes\quillmar"
; What an installation holds besides the deployed files; the list is also its marker.
!define FILE_LIST "installed-files.txt"
!define UNINSTALLER "uninstall.exe"
; The class Qt 6.4.2 gives its top-level windows, and the window's title.
!define WINDOW_CLASS "Qt642QWindowIcon"
!define WINDOW_TITLE "Quillmar"
; How long a running client may take to end after WM_CLOSE, in milliseconds.
!define CLOSE_TIMEOUT_MS 10000
!define SYNCHRONIZE 0x00100000
!define WAIT_OBJECT_0 0

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
; No InstallDir: $INSTDIR is empty in .onInit unless /D= gave it, which is how /D= is told apart
; from the remembered and the default folder.
Icon "${ICON_FILE}"
UninstallIcon "${ICON_FILE}"
LicenseData "${LICENSE_FILE}"
ShowInstDetails nevershow
ShowUninstDetails nevershow
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Apache License 2.0"

Page license
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Asks a running client to close (as closing its window does) and waits for its process to end,
; not only its window, as the process may still hold the files about to be replaced. Under /S a
; client that stays ends the run with status 2; otherwise the user may retry or cancel.
!macro CloseRunningClient un
Function ${un}CloseRunningClient
  retry:
  FindWindow $0 "${WINDOW_CLASS}" "${WINDOW_TITLE}"
  ${If} $0 == 0
    Return
  ${EndIf}
  StrCpy $1 0
  System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1) i'
  StrCpy $2 0
  ${If} $1 != 0
    System::Call 'kernel32::OpenProcess(i ${SYNCHRONIZE}, i 0, i r1) p .r2'
  ${EndIf}
  SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=2000
  ${If} $2 != 0
    System::Call 'kernel32::WaitForSingleObject(p r2, i ${CLOSE_TIMEOUT_MS}) i .r3'
    System::Call 'kernel32::CloseHandle(p r2)'
    ${If} $3 == ${WAIT_OBJECT_0}
      ; Ended; another client's window would be next.
      Goto retry
    ${EndIf}
  ${Else}
    ; No handle to wait on (it ended already, or may not be opened): its window then.
    StrCpy $3 0
    ${Do}
      Sleep 100
      IntOp $3 $3 + 100
      IsWindow $0 0 retry
    ${LoopUntil} $3 >= ${CLOSE_TIMEOUT_MS}
  ${EndIf}
  ${If} ${Silent}
    SetErrorLevel 2
    Quit
  ${EndIf}
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Quillmar kapatılamadı. Lütfen Quillmar'ı kapatıp yeniden deneyin." IDRETRY retry
  SetErrorLevel 2
  Quit
FunctionEnd
!macroend
!insertmacro CloseRunningClient ""
!insertmacro CloseRunningClient "un."

; Removes what the installation in $INSTDIR lists in its installed-files.txt: each listed file,
; then each listed folder (a line ending in '\') when it is empty; then the list itself and the
; uninstaller. A line that is absolute, climbs out (..), names a drive or holds a wildcard is
; skipped, so the list can never reach beyond the folder.
!macro RemoveListedFiles un
Function ${un}RemoveListedFiles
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
    ; Without its line end.
    ${Do}
      StrCpy $R3 $R2 1 -1
      ${If} $R3 == "$\n"
      ${OrIf} $R3 == "$\r"
        StrCpy $R2 $R2 -1
      ${Else}
        ${Break}
      ${EndIf}
    ${Loop}
    ${If} $R2 == ""
      ${Continue}
    ${EndIf}
    StrCpy $R3 $R2 1
    ${If} $R3 == "\"
    ${OrIf} $R3 == "/"
      ${Continue}
    ${EndIf}
    StrLen $R4 $R2
    StrCpy $R5 0
    StrCpy $R6 1
    ${DoWhile} $R5 < $R4
      StrCpy $R3 $R2 2 $R5
      StrCpy $R7 $R2 1 $R5
      ${If} $R3 == ".."
      ${OrIf} $R7 == ":"
      ${OrIf} $R7 == "*"
      ${OrIf} $R7 == "?"
        StrCpy $R6 0
        ${Break}
      ${EndIf}
      IntOp $R5 $R5 + 1
    ${Loop}
    ${If} $R6 == 0
      ${Continue}
    ${EndIf}
    StrCpy $R3 $R2 1 -1
    ${If} $R3 == "\"
      StrCpy $R2 $R2 -1
      RMDir "$INSTDIR\$R2"
    ${Else}
      Delete "$INSTDIR\$R2"
    ${EndIf}
  ${Loop}
  FileClose $R1
  Delete "$INSTDIR\${FILE_LIST}"
  Delete "$INSTDIR\${UNINSTALLER}"
FunctionEnd
!macroend
!insertmacro RemoveListedFiles ""
!insertmacro RemoveListedFiles "un."

; Writes the list of this installer's files into $INSTDIR.
!macro WriteFileList
  FileOpen $R1 "$INSTDIR\${FILE_LIST}" w
  !insertmacro QuillmarWriteFileList $R1
  FileClose $R1
!macroend

; What installers before installed-files.txt put into their folder, which was their deploy
; folder: quillmar.exe, the Qt DLLs, the plugins, the MinGW runtime and the uninstaller. Fixed for
; good: it is what those installers shipped, not what the deploy folder holds now. Written as
; such a list, so that it is removed the same way.
!macro WriteFirstInstallersFileList
  FileOpen $R1 "$INSTDIR\${FILE_LIST}" w
  FileWrite $R1 "quillmar.exe$\r$\n"
  FileWrite $R1 "Qt6Core.dll$\r$\n"
  FileWrite $R1 "Qt6Gui.dll$\r$\n"
  FileWrite $R1 "Qt6Widgets.dll$\r$\n"
  FileWrite $R1 "Qt6Network.dll$\r$\n"
  FileWrite $R1 "Qt6Concurrent.dll$\r$\n"
  FileWrite $R1 "libstdc++-6.dll$\r$\n"
  FileWrite $R1 "libgcc_s_seh-1.dll$\r$\n"
  FileWrite $R1 "libwinpthread-1.dll$\r$\n"
  FileWrite $R1 "platforms\qwindows.dll$\r$\n"
  FileWrite $R1 "imageformats\qjpeg.dll$\r$\n"
  FileWrite $R1 "imageformats\qico.dll$\r$\n"
  FileWrite $R1 "tls\qschannelbackend.dll$\r$\n"
  FileWrite $R1 "tls\qcertonlybackend.dll$\r$\n"
  FileWrite $R1 "networkinformation\qnetworklistmanager.dll$\r$\n"
  FileWrite $R1 "platforms\$\r$\n"
  FileWrite $R1 "imageformats\$\r$\n"
  FileWrite $R1 "tls\$\r$\n"
  FileWrite $R1 "networkinformation\$\r$\n"
  FileClose $R1
!macroend

; $R0 = 1 when $INSTDIR holds an installation of ours: its list, or (from installers before the
; list) both quillmar.exe and the uninstaller.
Function HoldsOurInstallation
  StrCpy $R0 0
  ${If} ${FileExists} "$INSTDIR\${FILE_LIST}"
    StrCpy $R0 1
  ${ElseIf} ${FileExists} "$INSTDIR\quillmar.exe"
  ${AndIf} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    StrCpy $R0 1
  ${EndIf}
FunctionEnd

; $R0 = 1 when $INSTDIR holds nothing (or is not there).
Function IsEmptyFolder
  StrCpy $R0 1
  ClearErrors
  FindFirst $R1 $R2 "$INSTDIR\*.*"
  ${DoUntil} ${Errors}
    ${If} $R2 != "."
    ${AndIf} $R2 != ".."
    ${AndIf} $R2 != ""
      StrCpy $R0 0
      ${Break}
    ${EndIf}
    FindNext $R1 $R2
  ${Loop}
  ${If} $R1 != ""
    FindClose $R1
  ${EndIf}
FunctionEnd

Function .onInit
  StrCpy $R9 "$LOCALAPPDATA\Programs\${PRODUCT}"
  ${If} $INSTDIR == ""
    ; No /D=: the folder of the installation already there, else the default.
    ReadRegStr $INSTDIR HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $INSTDIR == ""
      StrCpy $INSTDIR $R9
    ${EndIf}
  ${EndIf}
  ; A folder of the user's (anything but the default) that holds other things and no
  ; installation of ours gets a folder of our own inside it.
  ${If} $INSTDIR != $R9
    Call HoldsOurInstallation
    ${If} $R0 == 0
      Call IsEmptyFolder
      ${If} $R0 == 0
        StrCpy $INSTDIR "$INSTDIR\${PRODUCT}"
      ${EndIf}
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Quillmar"
  Call CloseRunningClient
  ; An upgrade removes what the earlier installation listed (an installation of the installers
  ; before the list: what they shipped), so none of its files stay behind, and nothing else.
  Call HoldsOurInstallation
  ${If} $R0 == 1
    ${IfNot} ${FileExists} "$INSTDIR\${FILE_LIST}"
      !insertmacro WriteFirstInstallersFileList
    ${EndIf}
    Call RemoveListedFiles
  ${EndIf}
  ; The list first: an install cut short still leaves what the next run needs to clean up.
  CreateDirectory "$INSTDIR"
  !insertmacro WriteFileList
  !insertmacro QuillmarInstallFiles
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\quillmar.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quillmar.exe,0"
  ; Also the remembered folder, where an upgrade without /D= goes.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Call un.CloseRunningClient
  ; The link handler goes only when it is this installation's: a copy elsewhere keeps its own.
  ReadRegStr $0 HKCU "${SCHEME_KEY}\shell\open\command" ""
  StrCpy $1 '"$INSTDIR\'
  StrLen $2 $1
  StrCpy $3 $0 $2
  ${If} $3 == $1
    DeleteRegKey HKCU "${SCHEME_KEY}"
  ${EndIf}

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; This uninstaller's own list when the folder's is gone: it installed the same files.
  ${IfNot} ${FileExists} "$INSTDIR\${FILE_LIST}"
    !insertmacro WriteFileList
  ${EndIf}
  Call un.RemoveListedFiles
  RMDir "$INSTDIR"
SectionEnd
