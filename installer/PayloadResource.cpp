#include "PayloadResource.h"

#include "UniqueFile.h"

#include <windows.h>

namespace {

const int ArchiveResourceId = 1;

std::string FileNamePart(const std::string& path) {
    auto cut = path.find_last_of("\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The module of our own executable, looked up by the file-name part of its
// full path.
HMODULE OwnModule() {
    return GetModuleHandleA(FileNamePart(OwnExecutablePath()).c_str());
}

} // namespace

std::string OwnExecutablePath() {
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

void WriteArchiveResource(const std::string& path) {
    HMODULE module = OwnModule();
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(ArchiveResourceId), "ZIP");
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    DWORD size = bytes ? SizeofResource(module, found) : 0;

    UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw InOutError(GetLastError());
    DWORD written = 0;
    BOOL wrote = WriteFile(file.get(), bytes, size, &written, nullptr);
    DWORD writeError = wrote ? (written == size ? 0 : ERROR_HANDLE_DISK_FULL) : GetLastError();
    BOOL closed = CloseHandle(file.release());
    DWORD closeError = closed ? 0 : GetLastError();
    if (writeError != 0) throw InOutError(writeError);
    if (closeError != 0) throw InOutError(closeError);
}
