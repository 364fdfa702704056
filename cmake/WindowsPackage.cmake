# The Windows installation and its zip, made by CPack in the Windows build:
#
#   cmake --build build-windows --target package     (or: cd build-windows && cpack -G ZIP)
#
# gives zivore-<version>-win64.zip with zivore-cli.exe, the Win32 window
# zivore.exe (when it is built), the README and the licence, all at the top
# of one folder.

install(TARGETS zivore-cli RUNTIME DESTINATION .)
if(TARGET zivore)
    install(TARGETS zivore RUNTIME DESTINATION .)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zivore)
set(CPACK_PACKAGE_VENDOR "Zivore developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rescale Wavefront OBJ models by a constant factor")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The installer, beside the zip.
include(${CMAKE_CURRENT_LIST_DIR}/WindowsInstaller.cmake)
