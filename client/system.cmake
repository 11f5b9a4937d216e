# client_system: the client's operations on the system (settings files,
# network drives, registry, documents folder, the desktop lock).
add_library(client_system STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ClientState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Drives.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DocumentsFolder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Registry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dWinUnit.cpp)
target_compile_definitions(client_system PRIVATE BREVALIS_SERVER_NAME="${BREVALIS_SERVER_NAME}")
target_link_libraries(client_system
    PUBLIC client_logic mpr advapi32 user32
    PRIVATE brevalis_options)
