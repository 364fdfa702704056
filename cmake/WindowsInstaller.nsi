; The Windows installer, zivore-<version>-setup.exe, for all users of a
; 64-bit Windows. cmake/WindowsInstaller.cmake runs makensis on it with:
;
;   VERSION  the version, such as 3.0.0
;   FILES    the folder with zivore-cli.exe, README.md and LICENSE, and
;            zivore.exe when WINDOW is defined
;   WINDOW   defined when the window, zivore.exe, is installed
;   ICON     the program's icon, for the installer and the uninstaller
;   OUTFILE  the installer to write
;
; It installs into Program Files\Zivore, adds a Start-menu shortcut and an
; uninstaller that Windows lists under its installed programs, registers
; zivore.exe as a program that opens .obj files (Open With; the default
; program of .obj stays as it is), and on request adds the folder to the
; system PATH.
;
;   zivore-<version>-setup.exe /S [/ADDTOPATH] [/D=FOLDER]
;
; installs silently (/D= comes last and takes no quotes); the uninstaller
; takes /S too.

Unicode true
; A 32-bit installer does nothing on a Windows without 32-bit support.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinMessages.nsh

!define PRODUCT "Zivore"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zivore"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define CLASSES "Software\Classes"
!define PROGID "Zivore.obj"
!define APP_PATHS "Software\Microsoft\Windows\CurrentVersion\App Paths"
!ifdef WINDOW
    !define SHORTCUT "$SMPROGRAMS\Zivore.lnk"
!else
    !define SHORTCUT "$SMPROGRAMS\Zivore command line.lnk"
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Zivore"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "CompanyName" "Zivore developers"
VIAddVersionKey "LegalCopyright" "MIT License"

!ifdef ICON
    !define MUI_ICON "${ICON}"
    !define MUI_UNICON "${ICON}"
!endif
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_LICENSE "${FILES}/LICENSE"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; $R0 a list of folders as PATH holds them, $R1 a folder: gives in $R2 the
; list without the entries that name the folder (with or without a final
; backslash, in any case), every other entry and separator as it was, and
; in $R3 1 when there was such an entry, else 0.
!macro DefinePathWithout un
Function ${un}PathWithout
    Push $R4
    Push $R5
    Push $R6
    Push $R7
    Push $R8
    StrCpy $R2 ""
    StrCpy $R3 0
    StrCpy $R4 $R0 ; what is left of the list
    StrCpy $R7 0   ; an entry has been kept
    ${Do}
        ; The entry up to the next ';' or the end.
        StrCpy $R5 0
        ${Do}
            StrCpy $R6 $R4 1 $R5
            ${If} $R6 == ""
            ${OrIf} $R6 == ";"
                ${Break}
            ${EndIf}
            IntOp $R5 $R5 + 1
        ${Loop}
        StrCpy $R8 $R6 ; the separator, "" at the end
        StrCpy $R6 $R4 $R5
        ${If} $R6 == $R1
        ${OrIf} $R6 == "$R1\"
            StrCpy $R3 1
        ${ElseIf} $R7 == 1
            StrCpy $R2 "$R2;$R6"
        ${Else}
            StrCpy $R2 $R6
            StrCpy $R7 1
        ${EndIf}
        ${If} $R8 == ""
            ${Break}
        ${EndIf}
        IntOp $R5 $R5 + 1
        StrCpy $R4 $R4 "" $R5
    ${Loop}
    Pop $R8
    Pop $R7
    Pop $R6
    Pop $R5
    Pop $R4
FunctionEnd
!macroend
!insertmacro DefinePathWithout ""
!insertmacro DefinePathWithout "un."

; Reads the system PATH into $R0, unexpanded; sets the error flag when it
; cannot be read whole (NSIS strings hold ${NSIS_MAX_STRLEN} characters).
!macro ReadSystemPath
    ClearErrors
    ReadRegStr $R0 HKLM "${ENVIRONMENT_KEY}" "Path"
!macroend

!macro WriteSystemPath
    WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" $R2
    ; Programs started from now on see the new PATH.
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
!macroend

Section "Zivore" SectionProgram
    SectionIn RO
    SetOutPath "$INSTDIR"
    File "${FILES}/zivore-cli.exe"
    File "${FILES}/README.md"
    File "${FILES}/LICENSE"
!ifdef WINDOW
    File "${FILES}/zivore.exe"
!endif
    WriteUninstaller "$INSTDIR\uninstall.exe"

!ifdef WINDOW
    CreateShortcut "${SHORTCUT}" "$INSTDIR\zivore.exe" "" "$INSTDIR\zivore.exe" 0 SW_SHOWNORMAL "" \
        "Rescale Wavefront OBJ models"

    ; Open With: zivore.exe as a program for .obj files, and Zivore.obj
    ; among the .obj file type's programs.
    WriteRegStr HKLM "${CLASSES}\Applications\zivore.exe" "FriendlyAppName" "${PRODUCT}"
    WriteRegStr HKLM "${CLASSES}\Applications\zivore.exe\SupportedTypes" ".obj" ""
    WriteRegStr HKLM "${CLASSES}\Applications\zivore.exe\DefaultIcon" "" "$INSTDIR\zivore.exe,0"
    WriteRegStr HKLM "${CLASSES}\Applications\zivore.exe\shell\open\command" "" '"$INSTDIR\zivore.exe" "%1"'
    WriteRegStr HKLM "${CLASSES}\${PROGID}" "" "Wavefront OBJ model"
    WriteRegStr HKLM "${CLASSES}\${PROGID}" "FriendlyTypeName" "Wavefront OBJ model"
    WriteRegStr HKLM "${CLASSES}\${PROGID}\DefaultIcon" "" "$INSTDIR\zivore.exe,0"
    WriteRegStr HKLM "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\zivore.exe" "%1"'
    WriteRegStr HKLM "${CLASSES}\.obj\OpenWithProgids" "${PROGID}" ""
    WriteRegStr HKLM "${APP_PATHS}\zivore.exe" "" "$INSTDIR\zivore.exe"
    ; Explorer reads the associations anew.
    System::Call "shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)"
!else
    ; Without the window: a command prompt in the user's folder, with
    ; zivore-cli on its PATH, that starts with zivore-cli's help.
    CreateShortcut "${SHORTCUT}" "$SYSDIR\cmd.exe" \
        '/k "cd /d "%USERPROFILE%" & set "PATH=$INSTDIR;%PATH%" & zivore-cli --help"' \
        "$SYSDIR\cmd.exe" 0 SW_SHOWNORMAL "" "Convert Wavefront OBJ models with zivore-cli"
!endif

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Zivore developers"
!ifdef WINDOW
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zivore.exe,0"
!else
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zivore-cli.exe,0"
!endif
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "Add zivore-cli to the PATH" SectionPath
SectionEnd

; The PATH, after the sections are chosen: the folder is added when asked
; and not there yet. The uninstaller removes it only when this added it
; (AddedToPath); a reinstallation without the choice removes it too.
Section "-Path"
    ReadRegDWORD $3 HKLM "${UNINSTALL_KEY}" "AddedToPath"
    ${If} $3 == ""
        StrCpy $3 0
    ${EndIf}
    ${If} ${SectionIsSelected} ${SectionPath}
    ${OrIf} $3 == 1
        !insertmacro ReadSystemPath
        ${If} ${Errors}
            DetailPrint "The system PATH is too long to be changed here."
            MessageBox MB_ICONEXCLAMATION|MB_OK \
                "The system PATH could not be read whole, so it is left as it is.$\r$\n$\r$\nAdd $INSTDIR to it yourself to run zivore-cli from any folder." \
                /SD IDOK
            Return
        ${EndIf}
        StrCpy $R1 "$INSTDIR"
        Call PathWithout
    ${EndIf}
    ${If} ${SectionIsSelected} ${SectionPath}
        ${If} $R3 == 0
            StrLen $4 $R0
            StrLen $5 $R1
            IntOp $4 $4 + $5
            IntOp $4 $4 + 1
            ${If} $4 >= ${NSIS_MAX_STRLEN}
                DetailPrint "The system PATH is too long to be changed here."
                MessageBox MB_ICONEXCLAMATION|MB_OK \
                    "The system PATH is too long to be changed here, so it is left as it is.$\r$\n$\r$\nAdd $INSTDIR to it yourself to run zivore-cli from any folder." \
                    /SD IDOK
                Return
            ${EndIf}
            StrCpy $4 $R0 1 -1
            ${If} $R0 == ""
                StrCpy $R2 "$R1"
            ${ElseIf} $4 == ";"
                StrCpy $R2 "$R0$R1"
            ${Else}
                StrCpy $R2 "$R0;$R1"
            ${EndIf}
            !insertmacro WriteSystemPath
            WriteRegDWORD HKLM "${UNINSTALL_KEY}" "AddedToPath" 1
            DetailPrint "Added $INSTDIR to the system PATH."
        ${EndIf}
    ${ElseIf} $3 == 1
        ${If} $R3 == 1
            !insertmacro WriteSystemPath
            DetailPrint "Removed $INSTDIR from the system PATH."
        ${EndIf}
        DeleteRegValue HKLM "${UNINSTALL_KEY}" "AddedToPath"
    ${EndIf}
SectionEnd

Function .onInit
    SetShellVarContext all
    ; The PATH choice of an earlier installation stays, unless /ADDTOPATH
    ; asks for it now.
    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "AddedToPath"
    ${GetParameters} $1
    ClearErrors
    ${GetOptions} $1 "/ADDTOPATH" $2
    ${IfNot} ${Errors}
        StrCpy $0 1
    ${EndIf}
    ${If} $0 == 1
        !insertmacro SelectSection ${SectionPath}
    ${EndIf}
FunctionEnd

Function un.onInit
    SetShellVarContext all
FunctionEnd


Section "Uninstall"
    ReadRegDWORD $3 HKLM "${UNINSTALL_KEY}" "AddedToPath"
    ${If} $3 == 1
        !insertmacro ReadSystemPath
        ${IfNot} ${Errors}
            StrCpy $R1 "$INSTDIR"
            Call un.PathWithout
            ${If} $R3 == 1
                !insertmacro WriteSystemPath
            ${EndIf}
        ${Else}
            DetailPrint "The system PATH is too long to be changed here: remove $INSTDIR from it yourself."
        ${EndIf}
    ${EndIf}

    Delete "${SHORTCUT}"
    Delete "$INSTDIR\zivore-cli.exe"
    Delete "$INSTDIR\README.md"
    Delete "$INSTDIR\LICENSE"
!ifdef WINDOW
    Delete "$INSTDIR\zivore.exe"
!endif
    Delete "$INSTDIR\uninstall.exe"
    ; Only when empty: files of the user's own stay.
    RMDir "$INSTDIR"

!ifdef WINDOW
    DeleteRegKey HKLM "${CLASSES}\Applications\zivore.exe"
    DeleteRegKey HKLM "${CLASSES}\${PROGID}"
    DeleteRegValue HKLM "${CLASSES}\.obj\OpenWithProgids" "${PROGID}"
    ; Each only when it holds neither values nor keys: .obj may name another
    ; program as its default, or list others.
    DeleteRegKey /ifempty HKLM "${CLASSES}\.obj\OpenWithProgids"
    DeleteRegKey /ifempty HKLM "${CLASSES}\.obj"
    DeleteRegKey HKLM "${APP_PATHS}\zivore.exe"
    System::Call "shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)"
!endif
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
