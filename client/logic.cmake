# client_logic: the client's pure rules, portable, built natively for tests.
add_library(client_logic STATIC
    ${CMAKE_CURRENT_LIST_DIR}/KeyFilter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConnectionFailure.cpp)
target_include_directories(client_logic PUBLIC
    ${CMAKE_CURRENT_LIST_DIR}
    ${CMAKE_SOURCE_DIR}/common)
target_link_libraries(client_logic PUBLIC brevalis_common PRIVATE brevalis_options)
