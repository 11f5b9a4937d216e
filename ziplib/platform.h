// What the library needs of the operating system. One implementation per
// system: platform_win32.cpp (Windows API) and platform_posix.cpp.
//
// Paths are handed over as the library writes them, with '\' separators; the
// POSIX side turns every '\' into '/' before it uses a path. On Windows they
// are in the ANSI code page, as the installer's are, until UseUtf8Paths. Nothing here
// raises or shows anything: failures come back as results.
#pragma once

#include <cstddef>
#include <cstdint>

// An open file: a Windows HANDLE or a POSIX descriptor, held as an integer.
using PlatformFile = std::intptr_t;
constexpr PlatformFile NoFile = -1;

// The OS error of a creation that failed because a folder on the path is
// missing (Windows' ERROR_PATH_NOT_FOUND; ENOENT and ENOTDIR natively).
constexpr int PathNotFoundError = 3;

// The OS error of a creation that failed because something already stands
// at the name (Windows' ERROR_FILE_EXISTS and ERROR_ALREADY_EXISTS; EEXIST
// natively).
constexpr int NameTakenError = 80;

// Attribute bit of a folder, as QueryFileAttributes reports it.
constexpr long FolderAttribute = 0x10;

// ---- Files ----------------------------------------------------------------

// Opens an existing file for reading only; NoFile on failure.
PlatformFile OpenFileForReading(const char* path);

// Creates the file new for writing, only if nothing stands at the name
// (CREATE_NEW, O_CREAT|O_EXCL|O_NOFOLLOW): what is there, a file or a link,
// is neither removed nor followed nor written, and the creation fails. On
// failure returns NoFile and stores the OS error in *osError
// (PathNotFoundError when a folder of the path is missing, NameTakenError
// when something stands at the name).
PlatformFile CreateFileForWriting(const char* path, int* osError);

// Bytes read (0 at the end of the file), or -1 on error.
std::int32_t ReadFromFile(PlatformFile file, void* buffer, std::uint32_t count);

// Bytes written, or -1 on error. A failure leaves nothing pending.
std::int32_t WriteToFile(PlatformFile file, const void* buffer, std::uint32_t count);

// Moves to an absolute offset; false for a negative offset or an OS error.
bool SeekInFile(PlatformFile file, std::int64_t offset);

// Size in bytes, or -1 on error.
std::int64_t SizeOfFile(PlatformFile file);

// Errors on closing are of no use to the library and are ignored.
void CloseFile(PlatformFile file);

bool DeleteNamedFile(const char* path);

// Renames the file `from` to `to`, replacing a file of that name in one step
// (MoveFileEx with MOVEFILE_REPLACE_EXISTING, rename natively); both lie in
// one folder. False, and both left as they were, on failure.
bool ReplaceNamedFile(const char* from, const char* to);

// From now on every path handed to the functions of this file is UTF-8, so
// that names of any language reach the file system unchanged: on Windows
// they go through the wide file API (present on XP); natively paths are
// bytes and UTF-8 already. For the tools, whose names come from archives.
void UseUtf8Paths();

// The length of a path as Windows counts it against MAX_PATH: UTF-16 units.
// An ANSI path (Windows before UseUtf8Paths) has one per byte; a UTF-8 path
// one per character, two for a character beyond U+FFFF.
std::size_t PathLengthInCharacters(const char* path);

// The UTF-16 units of UTF-8 text: every byte but a continuation byte starts
// a character, and a four-byte one takes a surrogate pair.
inline std::size_t Utf16LengthOfUtf8(const char* text) {
    std::size_t units = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if ((byte & 0xC0) != 0x80) ++units;
        if (byte >= 0xF0) ++units;
    }
    return units;
}

// ---- Folders and attributes -----------------------------------------------

// True when path itself is a symbolic link or, on Windows, a junction or
// another reparse point: asked of the name, never of what it points at.
bool IsLink(const char* path);

// Changes the process's current folder.
bool EnterFolder(const char* path);

// Creates one folder (its parent must exist); true on success.
bool MakeFolder(const char* path);

// The file's attributes in the Windows form (0x10 = folder), or -1 when the
// query fails.
long QueryFileAttributes(const char* path);

// Gives the named file the attributes in the Windows form; 0 means a plain
// file. Natively only the read-only bit (0x01) has a meaning: it removes the
// write permissions; every other bit is ignored. Failures are not reported.
void ApplyFileAttributes(const char* path, std::uint16_t attributes);

// A calendar date and time of day in local time, as an MS-DOS time stamp
// holds it.
struct LocalDateTime {
    int Year;   // 1980..2107
    int Month;  // 1..12
    int Day;    // 1..31
    int Hour;   // 0..23
    int Minute; // 0..59
    int Second; // 0..59 (0..58, even, in an MS-DOS time stamp)
};

// True for a date and time of day that the calendar has. Each system is
// asked only about these: mktime would roll 31 February over into March,
// and Wine's SystemTimeToFileTime takes 29 February of every year.
inline bool IsOnTheCalendar(const LocalDateTime& time) {
    static const int DaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (time.Month < 1 || time.Month > 12 || time.Day < 1) return false;
    const bool leap = (time.Year % 4 == 0 && time.Year % 100 != 0) || time.Year % 400 == 0;
    const int days = DaysInMonth[time.Month - 1] + (time.Month == 2 && leap ? 1 : 0);
    return time.Day <= days && time.Hour >= 0 && time.Hour < 24 && time.Minute >= 0 &&
           time.Minute < 60 && time.Second >= 0 && time.Second < 60;
}

// A local time as the exact moment it stands for here, by the rules of its
// own date (summer time or not): 100-nanosecond units since 1601-01-01 UTC.
// A time that the clock skips where summer time starts (02:30 when the clock
// goes from 02:00 to 03:00) is the time the clock shows after the jump, as
// mktime makes it (03:30). False when the date or the time of day does not
// exist on the calendar (31 February, 24:00) or the system cannot hold it.
bool ExactOfLocalTime(const LocalDateTime& time, std::int64_t* ticks);

// Sets the open file's last-write time (creation and access times stay) from
// a local time, read as ExactOfLocalTime reads it. False, and nothing
// changed, when it gives no moment.
bool SetLastWriteTime(PlatformFile file, const LocalDateTime& time);

// Sets the open file's last-write time to an exact moment: 100-nanosecond
// units since 1601-01-01 UTC (a Windows file time). False, and nothing
// changed, when the system cannot hold it.
bool SetLastWriteTimeExact(PlatformFile file, std::int64_t ticks);

// That moment as the local date and time it was here (to the second);
// false when it cannot be converted.
bool LocalTimeOfExact(std::int64_t ticks, LocalDateTime* local);

// Sets the last-write time of the file or folder at path to an exact moment,
// as SetLastWriteTimeExact does: for the tools, which give the time of an
// entry after it is in place and that of a folder after its files. On
// Windows the path is UTF-8, as after UseUtf8Paths. False, and nothing
// changed, when it cannot be opened or the system cannot hold the moment.
bool SetNamedLastWriteTime(const char* path, std::int64_t ticks);

// ---- Randomness -------------------------------------------------------------

// Fills buffer with count bytes from the system's cryptographic random
// source (RtlGenRandom on Windows, getrandom natively); false when the
// system gives none.
bool FillRandomBytes(void* buffer, std::size_t count);

// ---- Time, messages and the user ------------------------------------------

// Milliseconds since some fixed moment; wraps around like GetTickCount.
std::uint32_t TickCount();

// Dispatches every message waiting for this thread; messages of the dialog
// window (0 = none) go through its dialog handling first. Does nothing
// natively.
void PumpThreadMessages(std::uintptr_t dialogWindow);

// Tells the window that *percent of the entry is done: WM_COMMAND with the
// sign-extended id and the address of the value. The window may store 0xFFFF
// there to ask for an abort.
void SendProgressNotification(std::uintptr_t window, std::int16_t id, std::uint16_t* percent);

// True while the key with this virtual-key code is held down.
bool IsKeyDown(int virtualKey);

#if !defined(_WIN32)
// Natively there are no windows and no keyboard: tests stand in for both.
// The observer receives every notification (it may write 0xFFFF into
// *percent); the key probe answers IsKeyDown. Null restores the default
// (no observer, no key down).
using ProgressObserver = void (*)(std::uintptr_t window, std::int16_t id, std::uint16_t* percent,
                                  void* context);
void SetProgressObserver(ProgressObserver observer, void* context);

using KeyProbe = bool (*)(int virtualKey);
void SetKeyProbe(KeyProbe probe);

// The source FillRandomBytes answers from, for tests that need to know what
// it gives; null restores the system's.
using RandomSource = bool (*)(void* buffer, std::size_t count);
void SetRandomSource(RandomSource source);
#endif
