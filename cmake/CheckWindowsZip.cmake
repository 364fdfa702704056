# Makes the Windows zip with CPack and checks it:
#
#   cmake -DBUILD=build-windows -DCPACK=/usr/bin/cpack -DOBJDUMP=x86_64-w64-mingw32-objdump
#         "-DEMULATOR=wine-command|with|arguments" [-DWINDOW=ON] -P CheckWindowsZip.cmake
#
# - the zip holds one folder with zivore-cli.exe, README.md and LICENSE, and
#   with WINDOW the window zivore.exe, and nothing else;
# - the programs import no DLL beyond those every Windows has (the C and
#   C++ runtimes are linked in);
# - unpacked alone, it converts a model (under EMULATOR, whose arguments are
#   separated by "|").

foreach(variable BUILD CPACK OBJDUMP)
    if(NOT ${variable})
        message(FATAL_ERROR "${variable} is not set")
    endif()
endforeach()

set(work ${BUILD}/zip-check)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
file(GLOB old_zips ${BUILD}/zivore-*-win64.zip)
if(old_zips)
    file(REMOVE ${old_zips})
endif()

execute_process(COMMAND ${CPACK} -G ZIP WORKING_DIRECTORY ${BUILD} RESULT_VARIABLE result OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack failed (${result}):\n${output}")
endif()
file(GLOB zips ${BUILD}/zivore-*-win64.zip)
list(LENGTH zips count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one zivore-*-win64.zip in ${BUILD}, found: ${zips}")
endif()
get_filename_component(zip_name ${zips} NAME_WLE)

file(ARCHIVE_EXTRACT INPUT ${zips} DESTINATION ${work})
file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE ${work} ${work}/*)
list(SORT entries)
set(expected ${zip_name}/LICENSE ${zip_name}/README.md ${zip_name}/zivore-cli.exe)
set(programs zivore-cli.exe)
if(WINDOW)
    list(APPEND expected ${zip_name}/zivore.exe)
    list(APPEND programs zivore.exe)
endif()
list(SORT expected)
if(NOT entries STREQUAL expected)
    message(FATAL_ERROR "the zip holds\n  ${entries}\ninstead of\n  ${expected}")
endif()
set(folder ${work}/${zip_name})

# Every DLL they import must be part of Windows itself.
foreach(program ${programs})
    execute_process(COMMAND ${OBJDUMP} -p ${folder}/${program} RESULT_VARIABLE result OUTPUT_VARIABLE dump)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} could not read ${program}")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
    foreach(import ${imports})
        string(REGEX REPLACE "DLL Name: " "" dll "${import}")
        string(TOLOWER "${dll}" dll)
        if(NOT dll MATCHES
           "^(kernel32|msvcrt|shell32|user32|advapi32|ntdll|ucrtbase|gdi32|comctl32|comdlg32|api-ms-win-.*)\\.dll$")
            message(FATAL_ERROR "${program} needs ${dll}, which Windows does not have")
        endif()
    endforeach()
    if(NOT imports)
        message(FATAL_ERROR "no imports found in ${program}: not a Windows program?")
    endif()
endforeach()

if(EMULATOR)
    string(REPLACE "|" ";" emulator "${EMULATOR}")
    file(WRITE ${folder}/model.obj "v 1 2.5 -3\nf 1 1 1\n")
    execute_process(COMMAND ${emulator} ${folder}/zivore-cli.exe model.obj scaled.obj WORKING_DIRECTORY ${folder}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(NOT result EQUAL 0 OR NOT output STREQUAL "Conversion Complete\n")
        message(FATAL_ERROR "the unpacked zivore-cli.exe failed (${result}):\n${output}${errors}")
    endif()
    file(READ ${folder}/scaled.obj scaled)
    set(body "\nv 100 250 -300\nf 1 1 1\n")
    string(FIND "${scaled}" "${body}" at REVERSE)
    string(LENGTH "${scaled}" scaled_length)
    string(LENGTH "${body}" body_length)
    math(EXPR body_at "${scaled_length} - ${body_length}")
    if(at LESS 0 OR NOT at EQUAL body_at)
        message(FATAL_ERROR "the unpacked zivore-cli.exe wrote:\n${scaled}")
    endif()
endif()
message(STATUS "${zip_name}.zip: ${entries}")
