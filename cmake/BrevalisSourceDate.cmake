# BREVALIS_SOURCE_DATE_EPOCH: the one time stamp the build writes into what it
# makes (the modification time of every file in the installer's payload), in
# seconds since 1970-01-01 00:00 UTC. SOURCE_DATE_EPOCH when the environment
# sets it, otherwise the time of the last commit, so that two builds of one
# commit give the same bytes whenever and wherever they run.
#
# BREVALIS_SOURCE_DATE_FILE holds the same number; it is rewritten only when
# the number changes, so that what depends on it is rebuilt exactly then.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    if(NOT epoch MATCHES "^[0-9]+$")
        message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${epoch}', not a number of seconds")
    endif()
else()
    find_package(Git QUIET)
    if(Git_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
            WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
            OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE git_result ERROR_QUIET)
    endif()
    if(NOT Git_FOUND OR NOT git_result EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
        message(WARNING "No SOURCE_DATE_EPOCH and no git history: "
                        "the payload's files are dated 1980-01-01 00:00 UTC")
        set(epoch 315532800)
    endif()
endif()
set(BREVALIS_SOURCE_DATE_EPOCH ${epoch})
set(BREVALIS_SOURCE_DATE_FILE ${CMAKE_BINARY_DIR}/source-date-epoch)
file(CONFIGURE OUTPUT ${BREVALIS_SOURCE_DATE_FILE} CONTENT "${epoch}\n")
unset(epoch)
unset(git_result)
