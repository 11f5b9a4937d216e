# 32-bit x86 Linux, static: the ZIP library's tests and ziptool with the
# 32-bit arithmetic and layout of the release. The kernel here runs no 32-bit
# programs; Debian's qemu-user-static runs a static one when called directly
# (no binfmt registration needed), so it is the emulator of every test.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -static")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# The host's 64-bit libraries must not be found for 32-bit programs.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
find_program(BREVALIS_QEMU_I386 qemu-i386-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${BREVALIS_QEMU_I386})
