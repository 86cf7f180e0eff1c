; TEST FIXTURE, not shipped: assets/windows/installer.nsi as it was before installers kept a list
; of what they installed (commit b36ce48), unchanged below this header. The installer test builds
; it against the current deploy folder to check that an upgrade over an installation it made is
; replaced cleanly. Do not update it with installer.nsi.
; The Windows installer: per user, no administrator rights, into %LOCALAPPDATA%\Programs\Quillmar.
; Built with Debian's makensis by the target quillmar_installer:
;   makensis -DVERSION=1.0.3 -DDEPLOY_DIR=<deploy folder> -DOUT_FILE=<setup.exe>
;            -DLICENSE_FILE=<LICENSE> -DICON_FILE=<quillmar.ico> installer.nsi
; It writes no URL scheme: the client registers quillmar: itself at every start. It never
; touches Documents\quillmar, where the client keeps the user's session and captures.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "LogicLib.nsh"
!include "WinMessages.nsh"

!define PRODUCT "Quillmar"
!define PUBLISHER "Ombrelan"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmar"
!define SCHEME_KEY "Software\Classes\quillmar"
; The class Qt 6.4.2 gives its top-level windows, and the window's title.
!define WINDOW_CLASS "Qt642QWindowIcon"
!define WINDOW_TITLE "Quillmar"
; How long a running client may take to close after WM_CLOSE, in 100 ms steps.
!define CLOSE_STEPS 100

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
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

; Asks a running client to close (as closing its window does) and waits for it. Under /S a client
; that stays ends the run with status 2; otherwise the user may retry or cancel.
!macro CloseRunningClient un
Function ${un}CloseRunningClient
  retry:
  FindWindow $0 "${WINDOW_CLASS}" "${WINDOW_TITLE}"
  ${If} $0 == 0
    Return
  ${EndIf}
  SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=2000
  StrCpy $1 0
  waiting:
    Sleep 100
    IntOp $1 $1 + 1
    FindWindow $0 "${WINDOW_CLASS}" "${WINDOW_TITLE}"
    ${If} $0 == 0
      ; The window is gone; the process may still be ending its last request.
      Sleep 500
      Return
    ${EndIf}
    IntCmp $1 ${CLOSE_STEPS} 0 waiting 0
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

; Removes what an installation put into $INSTDIR, by name: the folder may be one the user chose
; with /D=, so nothing else in it is touched, and it goes only once it is empty.
!macro RemoveInstalledFiles
  Delete "$INSTDIR\quillmar.exe"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$INSTDIR\Qt6*.dll"
  Delete "$INSTDIR\libstdc++-6.dll"
  Delete "$INSTDIR\libgcc_s_seh-1.dll"
  Delete "$INSTDIR\libwinpthread-1.dll"
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\imageformats"
  RMDir /r "$INSTDIR\tls"
  RMDir /r "$INSTDIR\networkinformation"
  RMDir /r "$INSTDIR\styles"
  RMDir "$INSTDIR"
!macroend

Section "Quillmar"
  Call CloseRunningClient
  ; An upgrade replaces what the earlier version installed: none of its files stay behind.
  !insertmacro RemoveInstalledFiles
  SetOutPath "$INSTDIR"
  File /r "${DEPLOY_DIR}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\quillmar.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quillmar.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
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
  !insertmacro RemoveInstalledFiles
SectionEnd
