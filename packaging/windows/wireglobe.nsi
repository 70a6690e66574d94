; wireglobe-setup.exe: installs wireglobe.scr for the current user alone (no
; administrator), chooses it as that user's screen saver, and registers an
; uninstaller in the installed programs. Built on Linux with makensis by
; cmake/windows_packaging.cmake, which defines:
;   VERSION      the program's version, 1.0.0
;   SCR          the .scr to install
;   LICENSE      the licence file
;   DATA_NOTICE  the coastline data's notice
;   OUTFILE      the installer to write
; /S installs (and the uninstaller's /S removes) without asking anything.

Unicode true
; 64-bit stubs: the .scr is 64-bit, and a 64-bit Windows (or wine64) runs them.
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\wireglobe"
!define DESKTOP_KEY "Control Panel\Desktop"

Name "wireglobe ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\wireglobe"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "wireglobe"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "wireglobe screen saver setup"
VIAddVersionKey "LegalCopyright" "See LICENSE.txt"

LicenseData "${LICENSE}"
Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "wireglobe"
  SetOutPath "$INSTDIR"
  File "/oname=wireglobe.scr" "${SCR}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  File "/oname=DATA-NOTICE.txt" "${DATA_NOTICE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The screen saver the user had, so that the uninstaller can give it back.
  ; Kept only on the first install: a reinstall must not record wireglobe itself.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  StrCmp $0 "" 0 chosen
  ClearErrors
  ReadRegStr $1 HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
  IfErrors 0 +2
    StrCpy $1 "<none>"
  ClearErrors
  ReadRegStr $2 HKCU "${DESKTOP_KEY}" "ScreenSaveActive"
  IfErrors 0 +2
    StrCpy $2 "<none>"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "PreviousScreenSaver" "$1"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "PreviousScreenSaveActive" "$2"
  chosen:
  WriteRegStr HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE" "$INSTDIR\wireglobe.scr"
  ; On, as the settings window turns it on: SPI_SETSCREENSAVEACTIVE (17),
  ; saved in the profile and announced (SPIF_UPDATEINIFILE | SPIF_SENDCHANGE),
  ; so it holds without logging off.
  System::Call 'user32::SystemParametersInfoW(i 17, i 1, p 0, i 3) i .r4'
  StrCmp $4 0 0 +2
    WriteRegStr HKCU "${DESKTOP_KEY}" "ScreenSaveActive" "1"

  ; Its entry in the installed programs.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "wireglobe screen saver"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\wireglobe.scr"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Gives back the screen saver setting a value held before the install:
; <none> removes it. $0: the value's name; $1: what it was.
Function un.RestoreDesktopValue
  StrCmp $1 "<none>" 0 +3
    DeleteRegValue HKCU "${DESKTOP_KEY}" "$0"
    Return
  WriteRegStr HKCU "${DESKTOP_KEY}" "$0" "$1"
FunctionEnd

Section "Uninstall"
  ; The screen saver goes back to what it was, unless the user has chosen
  ; another one since.
  ReadRegStr $3 HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
  StrCmp $3 "$INSTDIR\wireglobe.scr" 0 kept
    ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "PreviousScreenSaver"
    StrCpy $0 "SCRNSAVE.EXE"
    Call un.RestoreDesktopValue
    ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "PreviousScreenSaveActive"
    StrCpy $0 "ScreenSaveActive"
    Call un.RestoreDesktopValue
    ; An earlier 0 or 1 told to the system as the install told it its 1.
    StrCmp $1 "<none>" kept
    IntOp $1 $1 & 1
    System::Call 'user32::SystemParametersInfoW(i 17, i r1, p 0, i 3)'
  kept:
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  Delete "$INSTDIR\wireglobe.scr"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\DATA-NOTICE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
