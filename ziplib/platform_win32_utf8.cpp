// UTF-8 paths on Windows, through the wide file API, and the exact file
// times: what the tools need of the system beyond the installer. Built on
// Windows only; elsewhere (a build that takes every file of the library)
// it is empty.
#ifdef _WIN32
#include "platform.h"

#include "platform_win32.h"

#include <windows.h>

namespace {

// The path in UTF-16; false when it does not fit MAX_PATH or is not UTF-8.
// An empty result stands for a failure, which the callers pass on.
struct WidePath {
    explicit WidePath(const char* path) {
        const int length = MultiByteToWideChar(CP_UTF8, 0, path, -1, text, MAX_PATH);
        if (length <= 0) text[0] = L'\0';
    }
    wchar_t text[MAX_PATH];
};

PlatformFile FromHandle(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? NoFile : reinterpret_cast<PlatformFile>(handle);
}

PlatformFile OpenForReading(const char* path) {
    return FromHandle(CreateFileW(WidePath(path).text, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// As the ANSI side: created only where nothing stands at the name.
PlatformFile CreateForWriting(const char* path, int* osError) {
    HANDLE handle = CreateFileW(WidePath(path).text, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    *osError = handle == INVALID_HANDLE_VALUE ? CreationError(GetLastError()) : 0;
    return FromHandle(handle);
}

bool Delete(const char* path) {
    return DeleteFileW(WidePath(path).text) != 0;
}

bool Replace(const char* from, const char* to) {
    return MoveFileExW(WidePath(from).text, WidePath(to).text, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool Enter(const char* path) {
    return SetCurrentDirectoryW(WidePath(path).text) != 0;
}

bool Make(const char* path) {
    return CreateDirectoryW(WidePath(path).text, nullptr) != 0;
}

unsigned long Attributes(const char* path) {
    return GetFileAttributesW(WidePath(path).text);
}

void SetAttributes(const char* path, unsigned long attributes) {
    SetFileAttributesW(WidePath(path).text, attributes);
}

const Utf8PathFunctions WideFunctions = {
    &OpenForReading, &CreateForWriting, &Delete,       &Replace, &Enter,
    &Make,           &Attributes,       &SetAttributes};

FILETIME FileTimeOf(std::int64_t ticks) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks);
    time.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    return time;
}

} // namespace

void UseUtf8Paths() {
    Utf8Paths = &WideFunctions;
}

bool SetLastWriteTimeExact(PlatformFile file, std::int64_t ticks) {
    if (ticks <= 0) return false;
    const FILETIME time = FileTimeOf(ticks);
    return SetFileTime(reinterpret_cast<HANDLE>(file), nullptr, nullptr, &time) != 0;
}

// Only FILE_WRITE_ATTRIBUTES is asked for, which a read-only file grants; a
// folder opens only with backup semantics.
bool SetNamedLastWriteTime(const char* path, std::int64_t ticks) {
    if (ticks <= 0) return false;
    HANDLE handle = CreateFileW(WidePath(path).text, FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const FILETIME time = FileTimeOf(ticks);
    const bool set = SetFileTime(handle, nullptr, nullptr, &time) != 0;
    CloseHandle(handle);
    return set;
}

bool LocalTimeOfExact(std::int64_t ticks, LocalDateTime* local) {
    if (ticks <= 0) return false;
    const FILETIME time = FileTimeOf(ticks);
    SYSTEMTIME utc;
    SYSTEMTIME here;
    if (!FileTimeToSystemTime(&time, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &here)) {
        return false;
    }
    *local =
        LocalDateTime{here.wYear, here.wMonth, here.wDay, here.wHour, here.wMinute, here.wSecond};
    return true;
}

#endif // _WIN32
