# Palvex.exe: the window layer (client/ui), the form TForm1 with its layout
# and handlers, the program entry and the resources.

# client_ui: the window layer, which knows nothing of logons.
add_library(client_ui STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ui/Application.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui/Controls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui/HighContrast.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui/Window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui/XiButton.cpp)
target_include_directories(client_ui PUBLIC
    ${CMAKE_CURRENT_LIST_DIR}
    ${CMAKE_SOURCE_DIR}/common)
target_compile_definitions(client_ui PUBLIC NOMINMAX WIN32_LEAN_AND_MEAN)
target_link_libraries(client_ui PUBLIC gdi32 user32 PRIVATE brevalis_options)

add_executable(Palvex WIN32
    ${CMAKE_CURRENT_LIST_DIR}/main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Unit1.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Unit1Layout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/res/Palvex.rc)
target_link_libraries(Palvex PRIVATE client_ui client_system client_logic brevalis_options)
set_target_properties(Palvex PROPERTIES
    OUTPUT_NAME Palvex
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/client)
# The resource script is Windows-1252.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/res/Palvex.rc APPEND PROPERTY COMPILE_OPTIONS -c 1252)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/res/Palvex.rc APPEND PROPERTY OBJECT_DEPENDS
    ${CMAKE_CURRENT_LIST_DIR}/res/Palvex.ico ${CMAKE_CURRENT_LIST_DIR}/res/logo.bmp)
brevalis_check_xp_imports(Palvex)
