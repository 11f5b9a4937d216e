// The library's operating-system layer on Windows: the only file of the
// library that sees <windows.h>. Files go through the Windows file API so
// that the creation error "path not found" can be told apart.
#include "platform.h"

#include "platform_win32.h"

#include <windows.h>

#include <cstring>

const Utf8PathFunctions* Utf8Paths = nullptr;

namespace {

HANDLE Handle(PlatformFile file) {
    return reinterpret_cast<HANDLE>(file);
}

PlatformFile FromHandle(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? NoFile : reinterpret_cast<PlatformFile>(handle);
}

// RtlGenRandom, exported by advapi32 since Windows XP under this name.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

} // namespace

int CreationError(unsigned long error) {
    return error == ERROR_ALREADY_EXISTS ? NameTakenError : static_cast<int>(error);
}

bool FillRandomBytes(void* buffer, std::size_t count) {
    return SystemFunction036(buffer, static_cast<ULONG>(count)) != FALSE;
}

PlatformFile OpenFileForReading(const char* path) {
    if (Utf8Paths) return Utf8Paths->OpenForReading(path);
    return FromHandle(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

PlatformFile CreateFileForWriting(const char* path, int* osError) {
    if (Utf8Paths) return Utf8Paths->CreateForWriting(path, osError);
    HANDLE handle =
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    *osError = handle == INVALID_HANDLE_VALUE ? CreationError(GetLastError()) : 0;
    return FromHandle(handle);
}

std::int32_t ReadFromFile(PlatformFile file, void* buffer, std::uint32_t count) {
    DWORD got = 0;
    if (!ReadFile(Handle(file), buffer, count, &got, nullptr)) return -1;
    return static_cast<std::int32_t>(got);
}

std::int32_t WriteToFile(PlatformFile file, const void* buffer, std::uint32_t count) {
    DWORD put = 0;
    if (!WriteFile(Handle(file), buffer, count, &put, nullptr)) return -1;
    return static_cast<std::int32_t>(put);
}

bool SeekInFile(PlatformFile file, std::int64_t offset) {
    if (offset < 0) return false;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    return SetFilePointerEx(Handle(file), distance, nullptr, FILE_BEGIN) != 0;
}

std::int64_t SizeOfFile(PlatformFile file) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(Handle(file), &size)) return -1;
    return size.QuadPart;
}

void CloseFile(PlatformFile file) {
    if (file != NoFile) CloseHandle(Handle(file));
}

bool DeleteNamedFile(const char* path) {
    if (Utf8Paths) return Utf8Paths->Delete(path);
    return DeleteFileA(path) != 0;
}

bool ReplaceNamedFile(const char* from, const char* to) {
    if (Utf8Paths) return Utf8Paths->Replace(from, to);
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

// The installer's ANSI paths keep their count of bytes, as they always had.
std::size_t PathLengthInCharacters(const char* path) {
    return Utf8Paths ? Utf16LengthOfUtf8(path) : std::strlen(path);
}

bool IsLink(const char* path) {
    const long attributes = QueryFileAttributes(path);
    return attributes != -1 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool EnterFolder(const char* path) {
    if (Utf8Paths) return Utf8Paths->Enter(path);
    return SetCurrentDirectoryA(path) != 0;
}

bool MakeFolder(const char* path) {
    if (Utf8Paths) return Utf8Paths->Make(path);
    return CreateDirectoryA(path, nullptr) != 0;
}

long QueryFileAttributes(const char* path) {
    DWORD attributes = Utf8Paths ? Utf8Paths->Attributes(path) : GetFileAttributesA(path);
    return attributes == INVALID_FILE_ATTRIBUTES ? -1 : static_cast<long>(attributes);
}

void ApplyFileAttributes(const char* path, std::uint16_t attributes) {
    const DWORD wanted = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    if (Utf8Paths) {
        Utf8Paths->SetAttributes(path, wanted);
        return;
    }
    SetFileAttributesA(path, wanted);
}

namespace {

SYSTEMTIME SystemTimeOf(const LocalDateTime& time) {
    SYSTEMTIME system = {};
    system.wYear = static_cast<WORD>(time.Year);
    system.wMonth = static_cast<WORD>(time.Month);
    system.wDay = static_cast<WORD>(time.Day);
    system.wHour = static_cast<WORD>(time.Hour);
    system.wMinute = static_cast<WORD>(time.Minute);
    system.wSecond = static_cast<WORD>(time.Second);
    return system;
}

// A SYSTEMTIME as 100-nanosecond units since 1601, whatever zone it is in;
// false for a date or time that is not on the calendar.
bool TicksOf(const SYSTEMTIME& time, std::int64_t* ticks) {
    FILETIME file;
    if (!SystemTimeToFileTime(&time, &file)) return false;
    *ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(file.dwHighDateTime) << 32) |
                                       file.dwLowDateTime);
    return true;
}

} // namespace

// TzSpecificLocalTimeToSystemTime applies the rules of the time's own date
// (LocalFileTimeToFileTime would apply today's offset to every date). Of a
// time in the hour that the clock skips it may make a moment before the
// jump (Wine reads 02:30 with summer time's offset, which gives 01:30 winter
// time): such a moment reads back earlier than the time asked for, and is
// moved on by the difference, so that it reads back as the clock after the
// jump, as mktime has it.
bool ExactOfLocalTime(const LocalDateTime& time, std::int64_t* ticks) {
    if (!IsOnTheCalendar(time)) return false;
    const SYSTEMTIME wanted = SystemTimeOf(time);
    SYSTEMTIME utc;
    SYSTEMTIME readBack;
    std::int64_t wantedTicks = 0;
    std::int64_t readBackTicks = 0;
    std::int64_t moment = 0;
    if (!TicksOf(wanted, &wantedTicks) ||
        !TzSpecificLocalTimeToSystemTime(nullptr, &wanted, &utc) || !TicksOf(utc, &moment) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &readBack) ||
        !TicksOf(readBack, &readBackTicks)) {
        return false;
    }
    if (readBackTicks < wantedTicks) moment += wantedTicks - readBackTicks;
    *ticks = moment;
    return true;
}

bool SetLastWriteTime(PlatformFile file, const LocalDateTime& time) {
    std::int64_t ticks = 0;
    if (!ExactOfLocalTime(time, &ticks)) return false;
    FILETIME utc;
    utc.dwLowDateTime = static_cast<DWORD>(ticks);
    utc.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    return SetFileTime(Handle(file), nullptr, nullptr, &utc) != 0;
}

std::uint32_t TickCount() {
    return GetTickCount();
}

void PumpThreadMessages(std::uintptr_t dialogWindow) {
    HWND dialog = reinterpret_cast<HWND>(dialogWindow);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (dialog && IsDialogMessageA(dialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void SendProgressNotification(std::uintptr_t window, std::int16_t id, std::uint16_t* percent) {
    // The id is sign-extended into wParam, as a 16-bit control id would be.
    WPARAM command = static_cast<WPARAM>(static_cast<INT_PTR>(id));
    SendMessageA(reinterpret_cast<HWND>(window), WM_COMMAND, command,
                 reinterpret_cast<LPARAM>(percent));
}

bool IsKeyDown(int virtualKey) {
    return GetAsyncKeyState(virtualKey) < 0;
}
