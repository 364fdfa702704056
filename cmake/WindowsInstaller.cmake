# The Windows installer, zivore-<version>-setup.exe in the build folder, made
# with NSIS (makensis, Debian package nsis) from cmake/WindowsInstaller.nsi:
#
#   cmake --build build-windows --target installer
#
# It is part of the default build when makensis is found. It installs
# zivore-cli.exe, the README and the licence, and the window zivore.exe when
# the build has it (the target zivore), with its Start-menu shortcut and its
# registration for .obj files.

find_program(ZIVORE_MAKENSIS makensis)
if(NOT ZIVORE_MAKENSIS)
    message(STATUS "makensis was not found: no Windows installer (install the Debian package nsis)")
    return()
endif()

set(ZIVORE_INSTALLER ${CMAKE_BINARY_DIR}/zivore-${PROJECT_VERSION}-setup.exe)
set(zivore_installer_script ${PROJECT_SOURCE_DIR}/cmake/WindowsInstaller.nsi)
set(zivore_installer_files ${CMAKE_BINARY_DIR}/installer-files)
set(zivore_installer_icon ${PROJECT_SOURCE_DIR}/ui/resources/MAINICON.ico)

# The programs stripped as in the zip, beside the README and the licence.
set(zivore_installer_commands
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${zivore_installer_files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zivore_installer_files}
    COMMAND ${CMAKE_STRIP} -o ${zivore_installer_files}/zivore-cli.exe $<TARGET_FILE:zivore-cli>
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
            ${zivore_installer_files})
set(zivore_installer_defines -DVERSION=${PROJECT_VERSION} -DFILES=${zivore_installer_files}
                             -DOUTFILE=${ZIVORE_INSTALLER})
set(zivore_installer_depends zivore-cli ${zivore_installer_script} ${PROJECT_SOURCE_DIR}/README.md
                             ${PROJECT_SOURCE_DIR}/LICENSE)
if(TARGET zivore)
    list(APPEND zivore_installer_commands COMMAND ${CMAKE_STRIP} -o ${zivore_installer_files}/zivore.exe
         $<TARGET_FILE:zivore>)
    list(APPEND zivore_installer_defines -DWINDOW)
    list(APPEND zivore_installer_depends zivore)
    set(ZIVORE_INSTALLER_WINDOW ON)
else()
    set(ZIVORE_INSTALLER_WINDOW OFF)
endif()
if(EXISTS ${zivore_installer_icon})
    list(APPEND zivore_installer_defines -DICON=${zivore_installer_icon})
    list(APPEND zivore_installer_depends ${zivore_installer_icon})
endif()

# -WX: a warning of makensis fails the build, as the compiler's do.
add_custom_command(
    OUTPUT ${ZIVORE_INSTALLER}
    ${zivore_installer_commands}
    COMMAND ${ZIVORE_MAKENSIS} -V2 -WX ${zivore_installer_defines} ${zivore_installer_script}
    DEPENDS ${zivore_installer_depends}
    COMMENT "Making zivore-${PROJECT_VERSION}-setup.exe with NSIS"
    VERBATIM)
add_custom_target(installer ALL DEPENDS ${ZIVORE_INSTALLER})
