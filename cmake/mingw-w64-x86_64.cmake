# Cross-builds Zivore for 64-bit Windows with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64-posix), and runs the built programs under Wine:
#
#   cmake -S . -B build-windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DZIVORE_BUILD_UI=OFF -DZIVORE_BUILD_BENCH=OFF
#
# The programs link their runtime statically, so zivore-cli.exe runs alone.
# Tests and try_run go through CMAKE_CROSSCOMPILING_EMULATOR: Wine with a
# prefix of the build folder's own (wineprefix/), without a display.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZIVORE_MINGW_TRIPLET x86_64-w64-mingw32)
# The -posix compilers give std::thread and std::mutex their full support.
set(CMAKE_C_COMPILER ${ZIVORE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZIVORE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZIVORE_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZIVORE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(ZIVORE_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
    find_program(ZIVORE_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
    if(ZIVORE_WINE)
        # WINEDLLOVERRIDES keeps Wine from offering to install Mono and Gecko
        # when it makes the prefix; console programs need neither.
        set(CMAKE_CROSSCOMPILING_EMULATOR
            /usr/bin/env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all DISPLAY=
            WINEDLLOVERRIDES=mscoree,mshtml= ${ZIVORE_WINE})
    endif()
endif()
