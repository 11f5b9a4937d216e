# brevalis_add_gtest(NAME SOURCES... [LIBS ...] [LABELS ...] [DISPLAY] [WM name] [SERIAL]
#                    [TIMEOUT s] [TIME_ZONE zone])
#
# Adds one GoogleTest program. Natively it runs under the sanitizers; in the
# win64 build it runs under Wine through CMAKE_CROSSCOMPILING_EMULATOR
# (scripts/wine-run), each test in a fresh prefix (ctest label wine); in the
# win32 build likewise, as a 32-bit program beside the release's own files
# (label i686); in the native32 build under qemu-i386-static. DISPLAY gives
# the tests a private Xvfb display, and WM (openbox) a window manager on it,
# as a desktop session has one: Wine hides a closing window through it at
# once, where without one it waits for a manager that never answers. SERIAL
# runs each test alone. TIME_ZONE (a tz database name such as Europe/Paris)
# is the zone the program, and what it starts, runs in under Wine. Tests are
# discovered at run time (PRE_TEST) so that listing a Windows program never
# happens at build time.
include(GoogleTest)

if(NOT BREVALIS_TARGET_XP OR BREVALIS_I686_TESTS)
    if(WIN32)
        # GoogleTest for mingw, built from Debian's sources.
        set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
        set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
        add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
        add_library(brevalis_gtest INTERFACE)
        target_link_libraries(brevalis_gtest INTERFACE gtest_main gmock)
        # mingw's win32 thread model has no std::mutex, which GoogleTest's
        # Notification needs: a small replacement is force-included instead.
        set(notification ${CMAKE_SOURCE_DIR}/tests/support/GtestNotification.h)
        foreach(lib gtest gtest_main gmock gmock_main)
            target_compile_options(${lib} PRIVATE -include ${notification})
            target_compile_definitions(${lib} PRIVATE GTEST_HAS_NOTIFICATION_=1)
        endforeach()
        target_compile_options(brevalis_gtest INTERFACE -include ${notification})
        target_compile_definitions(brevalis_gtest INTERFACE GTEST_HAS_NOTIFICATION_=1)
        # Wine's messages are on for a test program only, not for the
        # programs it starts.
        target_sources(brevalis_gtest INTERFACE ${CMAKE_SOURCE_DIR}/tests/support/ChildWineDebug.cpp)
    elseif(CMAKE_CROSSCOMPILING)
        # GoogleTest for the static 32-bit build, from Debian's sources.
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
        add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
        add_library(brevalis_gtest INTERFACE)
        target_link_libraries(brevalis_gtest INTERFACE gtest_main gmock)
    else()
        find_package(GTest REQUIRED)
        if(NOT TARGET GTest::gmock)
            message(FATAL_ERROR "GoogleMock is missing (Debian: libgmock-dev, which scripts/bootstrap installs)")
        endif()
        add_library(brevalis_gtest INTERFACE)
        target_link_libraries(brevalis_gtest INTERFACE GTest::gtest_main GTest::gmock)
    endif()
endif()

function(brevalis_add_gtest name)
    cmake_parse_arguments(ARG "DISPLAY;SERIAL" "TIMEOUT;WM;TIME_ZONE" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
    set_target_properties(${name} PROPERTIES BREVALIS_TEST_DRIVER ON)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} brevalis_gtest brevalis_options)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    target_compile_definitions(${name} PRIVATE
        BREVALIS_CORPUS_DIR="${BREVALIS_CORPUS_DIR}"
        BREVALIS_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    if(WIN32)
        if(BREVALIS_TARGET_XP)
            set(labels i686 ${ARG_LABELS})
        else()
            set(labels wine ${ARG_LABELS})
        endif()
        set(env "BREVALIS_TEST_BINARY_DIR=${CMAKE_CURRENT_BINARY_DIR}")
        if(ARG_DISPLAY)
            # Test discovery hands a test property only its first list item,
            # so the display request rides on the test command instead.
            get_target_property(emulator ${name} CROSSCOMPILING_EMULATOR)
            set(display BREVALIS_XVFB=1)
            if(ARG_WM)
                list(APPEND display BREVALIS_WM=${ARG_WM})
            endif()
            set_target_properties(${name} PROPERTIES
                CROSSCOMPILING_EMULATOR "/usr/bin/env;${display};${emulator}")
        endif()
        if(ARG_TIME_ZONE)
            # Wine takes a process's time zone from the TZ of the Unix
            # environment it starts in, which a Windows program cannot give
            # the programs it starts: TZ rides on the command too. (Native
            # tests set TZ themselves.)
            get_target_property(emulator ${name} CROSSCOMPILING_EMULATOR)
            set_target_properties(${name} PROPERTIES
                CROSSCOMPILING_EMULATOR "/usr/bin/env;TZ=${ARG_TIME_ZONE};${emulator}")
        endif()
    else()
        set(labels native ${ARG_LABELS})
        # Undefined behaviour is already fatal (-fno-sanitize-recover) and
        # leak detection is on by default; only one variable survives
        # discovery, so it is the one that adds stack traces.
        set(env "UBSAN_OPTIONS=print_stacktrace=1")
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(serial FALSE)
    if(ARG_SERIAL)
        set(serial TRUE)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES LABELS "${labels}" ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT}
                   RUN_SERIAL ${serial})
endfunction()

# brevalis_check_size(TARGET BYTES): in the i686 build, a test that fails when
# the executable is larger than BYTES.
function(brevalis_check_size target bytes)
    if(BREVALIS_TARGET_XP)
        add_test(NAME size_budget_${target}
            COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:${target}> -DLIMIT=${bytes}
                    -P ${CMAKE_SOURCE_DIR}/cmake/CheckFileSize.cmake)
        set_tests_properties(size_budget_${target} PROPERTIES LABELS xp)
    endif()
endfunction()

# brevalis_check_xp_imports(TARGET): in the i686 build, a test that fails when
# the executable imports anything Windows XP SP3 does not have.
function(brevalis_check_xp_imports target)
    if(BREVALIS_TARGET_XP)
        find_package(Python3 REQUIRED COMPONENTS Interpreter)
        add_test(NAME xp_imports_${target}
            COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/check_xp_imports.py
                    --objdump i686-w64-mingw32-objdump $<TARGET_FILE:${target}>)
        set_tests_properties(xp_imports_${target} PROPERTIES LABELS xp)
    endif()
endfunction()
