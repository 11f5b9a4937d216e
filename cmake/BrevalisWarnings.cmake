# Compiler settings shared by every target of the project.
add_library(brevalis_options INTERFACE)
target_compile_options(brevalis_options INTERFACE -Wall -Wextra)

if(WIN32)
    # Static run time: the executables must start on a bare Windows XP.
    target_link_options(brevalis_options INTERFACE -static -static-libgcc -static-libstdc++)
    target_compile_definitions(brevalis_options INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX)
    if(BREVALIS_TARGET_XP)
        target_compile_definitions(brevalis_options INTERFACE _WIN32_WINNT=0x0501 WINVER=0x0501)
        target_link_options(brevalis_options INTERFACE
            -Wl,--major-subsystem-version,5 -Wl,--minor-subsystem-version,1
            -Wl,--major-os-version,5 -Wl,--minor-os-version,1)
    else()
        target_compile_definitions(brevalis_options INTERFACE _WIN32_WINNT=0x0501 WINVER=0x0501)
    endif()
elseif(BREVALIS_SANITIZE)
    target_compile_options(brevalis_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(brevalis_options INTERFACE -fsanitize=address,undefined)
endif()
