# Compiler settings shared by every target of the project.
add_library(brevalis_options INTERFACE)
target_compile_options(brevalis_options INTERFACE -Wall -Wextra)

if(WIN32)
    # Static run time: the executables must start on a bare Windows XP.
    target_link_options(brevalis_options INTERFACE -static -static-libgcc -static-libstdc++)
    target_compile_definitions(brevalis_options INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX
                                                          _WIN32_WINNT=0x0501 WINVER=0x0501)
    if(BREVALIS_TARGET_XP)
        target_link_options(brevalis_options INTERFACE
            -Wl,--major-subsystem-version,5 -Wl,--minor-subsystem-version,1
            -Wl,--major-os-version,5 -Wl,--minor-os-version,1)
    endif()
endif()
if(WIN32 OR BREVALIS_RELEASE_FLAGS)
    # Small and reproducible executables, in the release and in its x86_64
    # twin that the tests run, so that what ships is what was tested:
    # optimised for size (after the build type's -O3, so it wins); each
    # function in a section of its own, so that the linker drops the unused
    # ones (data stays in one section: with -fdata-sections this compiler puts
    # zero-filled arrays in initialised data, which costs far more); no symbol
    # table; no build folder in the code. The ZIP library's decoding files
    # win back the speed of the build type (ziplib/CMakeLists.txt).
    # BREVALIS_RELEASE_FLAGS gives a host build the same compile flags, so
    # that scripts/bench measures what ships.
    target_compile_options(brevalis_options INTERFACE
        $<$<COMPILE_LANGUAGE:C,CXX>:-Os -ffunction-sections -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=>)
    target_link_options(brevalis_options INTERFACE -s -Wl,--gc-sections)
endif()
if(WIN32)
    # No link time in the PE header.
    target_link_options(brevalis_options INTERFACE -Wl,--no-insert-timestamp)
elseif(BREVALIS_SANITIZE)
    target_compile_options(brevalis_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(brevalis_options INTERFACE -fsanitize=address,undefined)
elseif(BREVALIS_SANITIZE_UNDEFINED_TRAP)
    # Undefined behaviour stops the program at once (an illegal instruction)
    # instead of calling the sanitizer's run time, which a static program
    # cannot link.
    target_compile_options(brevalis_options INTERFACE
        -fsanitize=undefined -fsanitize-undefined-trap-on-error)
endif()
