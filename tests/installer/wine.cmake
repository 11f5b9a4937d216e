# The Windows-only tests: the shortcut routine and Setup.exe end to end.
if(NOT WIN32)
    return()
endif()

brevalis_add_gtest(installer_shortcut_test
    SOURCES ShortcutTest.cpp
    LIBS installer_shell ole32 uuid)

set(windriver ${CMAKE_SOURCE_DIR}/tests/support/WinDriver.cpp)
if(NOT TARGET Setup OR NOT EXISTS ${windriver})
    return()
endif()

brevalis_add_gtest(installer_setup_test
    SOURCES SetupTest.cpp ${windriver}
    LIBS ziplib ole32 uuid user32 advapi32
    DISPLAY
    TIMEOUT 600)
target_include_directories(installer_setup_test PRIVATE ${CMAKE_SOURCE_DIR}/ziplib)
target_compile_definitions(installer_setup_test PRIVATE
    SETUP_EXE="$<TARGET_FILE:Setup>"
    PALVEX_EXE="$<TARGET_FILE:Palvex>"
    PAYLOAD_ZIP="${CMAKE_BINARY_DIR}/installer/payload.zip"
    PAYLOAD_SERVER_FILE="${BREVALIS_SERVER_FILE}"
    PAYLOAD_SOURCE_DIR="${CMAKE_SOURCE_DIR}/payload")
add_dependencies(installer_setup_test Setup Palvex)
