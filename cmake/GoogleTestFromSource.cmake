# GoogleTest built from its sources for the target system, where no built
# GoogleTest of that system is at hand (the Windows cross-build). Debian's
# googletest package ships the sources in /usr/src/googletest. Gives the same
# targets as find_package(GTest): GTest::gtest and GTest::gtest_main.

set(ZIVORE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "The GoogleTest sources for a cross-build")
if(NOT EXISTS ${ZIVORE_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${ZIVORE_GOOGLETEST_SOURCE} (Debian package googletest); "
                        "set ZIVORE_GOOGLETEST_SOURCE or -DZIVORE_BUILD_TESTS=OFF")
endif()

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_SHARED_LIBS OFF)
# GoogleTest is not held to the project's warning flags.
get_directory_property(zivore_saved_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
add_subdirectory(${ZIVORE_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${zivore_saved_options}")
