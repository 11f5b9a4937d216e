// GetThreadId for the release executables, which must start on Windows XP.
//
// The run time's thread support (libgcc's gthr-win32, linked for the lock
// around the exception pool) compares threads with kernel32's GetThreadId,
// which Windows XP does not have: with the compilers of Debian 13 every
// executable imported it, and the loader refuses a program whose import is
// missing before it runs a single line. The programs never compare threads.
// Defining the import's address slot here keeps kernel32's entry out of the
// link: the slot holds a function that asks kernel32 at its first call and
// falls back, on XP, to the one thread it can name itself.
#include <windows.h>

namespace {

using GetThreadIdFunction = DWORD(WINAPI*)(HANDLE);

DWORD WINAPI GetThreadIdOnAnyWindows(HANDLE thread) {
    static GetThreadIdFunction system = nullptr;
    static bool lookedUp = false;
    if (!lookedUp) {
        lookedUp = true;
        if (HMODULE kernel = GetModuleHandleA("kernel32.dll"))
            system = reinterpret_cast<GetThreadIdFunction>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "GetThreadId")));
    }
    if (system) return system(thread);
    if (thread == GetCurrentThread()) return GetCurrentThreadId();
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
}

} // namespace

// The slot's name is the one the import library would define: decorated
// with the argument size on 32-bit x86, plain on x86_64.
#if defined(__i386__)
#define BREVALIS_GET_THREAD_ID_SLOT "__imp__GetThreadId@4"
#else
#define BREVALIS_GET_THREAD_ID_SLOT "__imp_GetThreadId"
#endif
extern "C" {
extern GetThreadIdFunction brevalisGetThreadIdSlot __asm__(BREVALIS_GET_THREAD_ID_SLOT);
GetThreadIdFunction brevalisGetThreadIdSlot = GetThreadIdOnAnyWindows;
}
