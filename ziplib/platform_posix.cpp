// The library's operating-system layer for POSIX hosts, where it runs under
// the tests and the tools. Paths arrive with '\' separators and are turned
// into '/' paths here; windows and keys are stood in for by test hooks.
#include "platform.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Works on a copy, so the caller's text keeps its separators: "a\b.txt" gives "a/b.txt". A
// temporary result lives to the end of the full expression, which is why callers may pass its
// c_str() straight to a system call.
std::string HostPath(const char* path) {
    std::string converted(path);
    for (char& c : converted) {
        if (c == '\\') c = '/';
    }
    return converted;
}

// NoFile turns into descriptor -1, which the system calls refuse with an error.
int Descriptor(PlatformFile file) {
    return static_cast<int>(file);
}

ProgressObserver progressObserver = nullptr;
void* progressContext = nullptr;
KeyProbe keyProbe = nullptr;
RandomSource randomSource = nullptr;

} // namespace

PlatformFile OpenFileForReading(const char* path) {
    int fd = open(HostPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? NoFile : fd;
}

PlatformFile CreateFileForWriting(const char* path, int* osError) {
    const std::string hostPath = HostPath(path);
    // O_EXCL makes the test for an existing name and the creation one step, so nothing can appear
    // in between. The umask still takes its bits from 0666.
    int fd = open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
        *osError = 0;
        return fd;
    }
    *osError = (errno == ENOENT || errno == ENOTDIR) ? PathNotFoundError
               : errno == EEXIST                     ? NameTakenError
                                                     : errno;
    return NoFile;
}

// Repeats short reads, so a result below count means the end of the file was reached. The result
// is signed: count must not exceed 0x7FFFFFFF, or a full read would look negative.
std::int32_t ReadFromFile(PlatformFile file, void* buffer, std::uint32_t count) {
    auto* out = static_cast<char*>(buffer);
    std::uint32_t done = 0;
    while (done < count) {
        ssize_t got = read(Descriptor(file), out + done, count - done);
        if (got < 0) {
            // A signal arrived before any byte was moved; repeating the call loses nothing.
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::uint32_t>(got);
    }
    return static_cast<std::int32_t>(done);
}

// Continues after a partial write until all of count is out. On -1 the file may already hold the
// first part of the buffer.
std::int32_t WriteToFile(PlatformFile file, const void* buffer, std::uint32_t count) {
    const auto* in = static_cast<const char*>(buffer);
    std::uint32_t done = 0;
    while (done < count) {
        ssize_t put = write(Descriptor(file), in + done, count - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += static_cast<std::uint32_t>(put);
    }
    return static_cast<std::int32_t>(done);
}

bool SeekInFile(PlatformFile file, std::int64_t offset) {
    if (offset < 0) return false;
    // lseek answers the new position, so the comparison catches both its -1 and an offset that
    // off_t could not hold.
    return lseek(Descriptor(file), static_cast<off_t>(offset), SEEK_SET) == offset;
}

std::int64_t SizeOfFile(PlatformFile file) {
    struct stat info;
    if (fstat(Descriptor(file), &info) != 0) return -1;
    return info.st_size;
}

void CloseFile(PlatformFile file) {
    if (file != NoFile) close(Descriptor(file));
}

bool DeleteNamedFile(const char* path) {
    return unlink(HostPath(path).c_str()) == 0;
}

bool ReplaceNamedFile(const char* from, const char* to) {
    return rename(HostPath(from).c_str(), HostPath(to).c_str()) == 0;
}

bool IsLink(const char* path) {
    struct stat info;
    // lstat looks at the name itself, where stat would describe the link's target. A name that
    // does not exist counts as no link.
    return lstat(HostPath(path).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool EnterFolder(const char* path) {
    return chdir(HostPath(path).c_str()) == 0;
}

bool MakeFolder(const char* path) {
    return mkdir(HostPath(path).c_str(), 0777) == 0;
}

long QueryFileAttributes(const char* path) {
    struct stat info;
    // stat follows links: a link to a folder reports a folder, and one that leads nowhere gives
    // -1.
    if (stat(HostPath(path).c_str(), &info) != 0) return -1;
    long attributes = S_ISDIR(info.st_mode) ? FolderAttribute : 0x20; // folder or archive
    // Read-only means that owner, group and others all lack write permission: a file with mode
    // 0444 gives 0x21, one with 0644 gives 0x20.
    if ((info.st_mode & 0222) == 0) attributes |= 0x01;
    return attributes;
}

void ApplyFileAttributes(const char* path, std::uint16_t attributes) {
    // Without the read-only bit the mode stays as it is; write permission is never given back
    // here.
    if ((attributes & 0x01) == 0) return;
    std::string hostPath = HostPath(path);
    struct stat info;
    if (stat(hostPath.c_str(), &info) != 0) return;
    // The mask clears the three write bits and the file type, and keeps the rest: 0644 becomes
    // 0444.
    chmod(hostPath.c_str(), info.st_mode & 07555);
}

namespace {

constexpr std::int64_t TicksPerSecond = 10000000;
// 134774 days of 86400 seconds: 369 years with 89 leap days.
constexpr std::int64_t SecondsFrom1601To1970 = 11644473600;

// The moment in seconds and nanoseconds since 1970; false when time_t
// cannot hold it (a 32-bit time_t ends in 2038).
bool UnixTimeOf(std::int64_t ticks, std::time_t* seconds, long* nanoseconds) {
    std::int64_t whole = ticks / TicksPerSecond - SecondsFrom1601To1970;
    std::int64_t rest = ticks % TicksPerSecond;
    // Division rounds toward zero, so ticks before 1601 leave a negative rest, which tv_nsec may
    // not hold. Ticks of -1 give a rest of 9999999 (999999900 ns) in the second before.
    if (rest < 0) {
        rest += TicksPerSecond;
        --whole;
    }
    *seconds = static_cast<std::time_t>(whole);
    *nanoseconds = static_cast<long>(rest * 100);
    // Casting back shows whether a narrower time_t cut the value.
    return static_cast<std::int64_t>(*seconds) == whole;
}

// The pair futimens and utimensat take: the access time left as it is, the
// last-write time the moment.
bool LastWriteOnly(std::int64_t ticks, struct timespec (&times)[2]) {
    times[0].tv_sec = 0;
    // With UTIME_OMIT the system ignores tv_sec and leaves the access time alone.
    times[0].tv_nsec = UTIME_OMIT;
    return UnixTimeOf(ticks, &times[1].tv_sec, &times[1].tv_nsec);
}

} // namespace

bool ExactOfLocalTime(const LocalDateTime& time, std::int64_t* ticks) {
    if (!IsOnTheCalendar(time)) return false;
    std::tm wanted{};
    // struct tm counts years from 1900 and months from 0: March 2024 is 124 and 2.
    wanted.tm_year = time.Year - 1900;
    wanted.tm_mon = time.Month - 1;
    wanted.tm_mday = time.Day;
    wanted.tm_hour = time.Hour;
    wanted.tm_min = time.Minute;
    wanted.tm_sec = time.Second;
    // A negative value lets mktime find out whether summer time applies on that date; 0 would put
    // summer times an hour off.
    wanted.tm_isdst = -1;
    // Only the local clock's own gaps are left to mktime to move.
    const std::time_t seconds = std::mktime(&wanted);
    // -1 is also the last second of 1969 in UTC, which no date from 1980 on can reach.
    if (seconds == static_cast<std::time_t>(-1)) return false;
    *ticks = (static_cast<std::int64_t>(seconds) + SecondsFrom1601To1970) * TicksPerSecond;
    return true;
}

bool SetLastWriteTime(PlatformFile file, const LocalDateTime& time) {
    std::int64_t ticks = 0;
    return ExactOfLocalTime(time, &ticks) && SetLastWriteTimeExact(file, ticks);
}

bool SetLastWriteTimeExact(PlatformFile file, std::int64_t ticks) {
    struct timespec times[2];
    return LastWriteOnly(ticks, times) && futimens(Descriptor(file), times) == 0;
}

// Needs no open descriptor, so it serves folders as well as files. A relative path starts at the
// current folder, and a link is followed to its target.
bool SetNamedLastWriteTime(const char* path, std::int64_t ticks) {
    struct timespec times[2];
    return LastWriteOnly(ticks, times) &&
           utimensat(AT_FDCWD, HostPath(path).c_str(), times, 0) == 0;
}

// The fraction of a second is dropped, and *local is written only on success.
bool LocalTimeOfExact(std::int64_t ticks, LocalDateTime* local) {
    std::time_t seconds;
    long nanoseconds;
    std::tm parts{};
    if (!UnixTimeOf(ticks, &seconds, &nanoseconds) || !localtime_r(&seconds, &parts)) return false;
    *local = LocalDateTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                           parts.tm_hour,        parts.tm_min,     parts.tm_sec};
    return true;
}

// Paths are bytes here: UTF-8 names need nothing.
void UseUtf8Paths() {}

// Counted as Windows would count the same name, so that a name is refused
// alike on both systems.
std::size_t PathLengthInCharacters(const char* path) {
    return Utf16LengthOfUtf8(path);
}

std::uint32_t TickCount() {
    struct timespec now;
    // As coarse as Windows' tick count, and cheaper than the precise clock.
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    // Widened before the multiplication, so that a 32-bit tv_sec cannot overflow.
    std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                       static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    // Wraps after about 49.7 days. Unsigned differences stay right across the wrap: 0x10 -
    // 0xFFFFFFF0 is 32 ms.
    return static_cast<std::uint32_t>(ms);
}

bool FillRandomBytes(void* buffer, std::size_t count) {
    if (randomSource) return randomSource(buffer, count);
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // getrandom may give fewer bytes than asked, hence the loop. Flags of 0 make it wait until
        // the system's source has been seeded.
        const ssize_t got = getrandom(out + done, count - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

void PumpThreadMessages(std::uintptr_t) {}

void SendProgressNotification(std::uintptr_t window, std::int16_t id, std::uint16_t* percent) {
    // The caller's own pointer is handed on, so an 0xFFFF stored by the observer reaches the
    // caller.
    if (progressObserver) progressObserver(window, id, percent, progressContext);
}

bool IsKeyDown(int virtualKey) {
    return keyProbe && keyProbe(virtualKey);
}

void SetProgressObserver(ProgressObserver observer, void* context) {
    progressObserver = observer;
    progressContext = context;
}

void SetKeyProbe(KeyProbe probe) {
    keyProbe = probe;
}

void SetRandomSource(RandomSource source) {
    randomSource = source;
}
