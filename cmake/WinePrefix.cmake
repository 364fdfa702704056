# Makes the Wine prefix the tests of a Windows cross-build run in, once:
#
#   cmake -DWINE=/usr/bin/wine -DWINESERVER=/usr/bin/wineserver -DPREFIX=BUILD/wineprefix -P WinePrefix.cmake
#
# Quiet and headless: console programs need no display, no Mono and no Gecko.
if(EXISTS ${PREFIX}/system.reg)
    return()
endif()
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
set(ENV{DISPLAY} "")
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
execute_process(COMMAND ${WINE} wineboot --init RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
# wineboot returns before the server has written the registry out.
if(result EQUAL 0)
    execute_process(COMMAND ${WINESERVER} -w RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
endif()
if(NOT result EQUAL 0 OR NOT EXISTS ${PREFIX}/system.reg)
    message(FATAL_ERROR "wineboot could not make the Wine prefix ${PREFIX} (${result})")
endif()
