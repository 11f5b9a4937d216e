#include "DllSearch.h"

#include <windows.h>

#include <string>

namespace {

// LOAD_LIBRARY_SEARCH_SYSTEM32, which XP's headers may lack.
const DWORD SearchSystemFolderOnly = 0x00000800;

using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);

std::string SystemFolder() {
    char folder[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(folder, length) : std::string();
}

} // namespace

void RestrictDllSearch() {
    SetDllDirectoryA("");
    // kernel32 is always loaded, and asked for by its bare name only here.
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    const auto systemOnly =
        kernel ? reinterpret_cast<SetDefaultDllDirectoriesFunction>(
                     reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
               : nullptr;
    if (systemOnly) systemOnly(SearchSystemFolderOnly);
}

void PreloadSystemDlls(const char* const* names, std::size_t count) {
    const std::string folder = SystemFolder();
    if (folder.empty()) return;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string path = folder + '\\' + names[i];
        if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        // Kept for the life of the process, as the system would keep it.
        LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
}
