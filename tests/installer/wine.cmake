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
target_link_libraries(installer_setup_test PRIVATE brevalis_version)
add_dependencies(installer_setup_test Setup Palvex)

# Setup.exe deployed from a share with the school's settings beside it, two
# runs at once, and the activation without a visit.
brevalis_add_gtest(installer_deployment_test
    SOURCES DeploymentTest.cpp ${windriver}
    LIBS user32 advapi32 ole32 uuid shell32
    DISPLAY
    TIMEOUT 600)
target_link_libraries(installer_deployment_test PRIVATE brevalis_version)
target_compile_definitions(installer_deployment_test PRIVATE
    SETUP_EXE="$<TARGET_FILE:Setup>"
    PALVEX_EXE="$<TARGET_FILE:Palvex>"
    PAYLOAD_SERVER_FILE="${BREVALIS_SERVER_FILE}"
    PAYLOAD_SOURCE_DIR="${CMAKE_SOURCE_DIR}/payload")
add_dependencies(installer_deployment_test Setup Palvex)

# What a fault costs an installation: one table of faults, each row in a
# prefix of its own, with the real Setup.exe and client.
brevalis_add_gtest(installer_fault_test
    SOURCES FaultTest.cpp ${windriver}
    LIBS ziplib user32 advapi32
    DISPLAY
    TIMEOUT 600)
target_include_directories(installer_fault_test PRIVATE ${CMAKE_SOURCE_DIR}/ziplib)
target_compile_definitions(installer_fault_test PRIVATE
    SETUP_EXE="$<TARGET_FILE:Setup>"
    PALVEX_EXE="$<TARGET_FILE:Palvex>"
    PAYLOAD_ZIP="${CMAKE_BINARY_DIR}/installer/payload.zip")
add_dependencies(installer_fault_test Setup Palvex)

# One installation and one school day in one prefix: Setup.exe, then the
# installed client against the stand-in file server and the log-off sentinel
# of the client's end-to-end tests, whose fixture it shares.
set(e2e ${CMAKE_SOURCE_DIR}/tests/client/e2e)
if(TARGET mpr_standin AND TARGET logoff_sentinel AND EXISTS ${e2e}/PalvexHarness.cpp)
    # Its prefix has a drive P: that appears on demand.
    set(emulator_before ${CMAKE_CROSSCOMPILING_EMULATOR})
    set(CMAKE_CROSSCOMPILING_EMULATOR ${e2e}/wine-run-e2e)
    brevalis_add_gtest(installer_whole_system_test
        SOURCES WholeSystemTest.cpp ${e2e}/PalvexHarness.cpp ${e2e}/E2eHarness.cpp ${windriver}
        LIBS ole32 uuid user32 gdi32 advapi32 shell32
        DISPLAY WM openbox
        TIMEOUT 300)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${emulator_before})
    target_include_directories(installer_whole_system_test PRIVATE ${e2e})
    target_compile_definitions(installer_whole_system_test PRIVATE
        SETUP_EXE="$<TARGET_FILE:Setup>"
        BREVALIS_E2E_PALVEX="$<TARGET_FILE:Palvex>"
        BREVALIS_E2E_MPR="$<TARGET_FILE:mpr_standin>"
        BREVALIS_E2E_SENTINEL="$<TARGET_FILE:logoff_sentinel>")
    add_dependencies(installer_whole_system_test Setup Palvex mpr_standin logoff_sentinel)
endif()
