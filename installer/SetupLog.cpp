/*
 * Writes dated lines to a text file and words system error codes. Write stamps a text and passes
 * it to AppendToLog, which appends it or, past the limit, has LogWithLine trim the old content and
 * rewrites the file. Only Path_ and Started_ last between calls; no file stays open.
 */
#include "SetupLog.h"

#include "SetupRules.h"
#include "UniqueFile.h"

#include <windows.h>

#include <vector>

std::string ReadTextFile(const std::string& path) {
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::string();
    const DWORD size = GetFileSize(file.get(), nullptr);
    if (size == INVALID_FILE_SIZE) return std::string();
    std::string bytes(size, '\0');
    DWORD read = 0;
    if (size > 0 && !ReadFile(file.get(), &bytes[0], size, &read, nullptr)) return std::string();
    // A short read leaves only the bytes that arrived, without the zeros the string was filled
    // with.
    bytes.resize(read);
    return bytes;
}

namespace {

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    return WriteFile(file.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

// Appends in place while the file stays within its limit; otherwise writes
// it again with its newest lines only.
void AppendToLog(const std::string& path, const std::string& lines) {
    {
        UniqueFile file(CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return;
        const DWORD size = GetFileSize(file.get(), nullptr);
        if (size != INVALID_FILE_SIZE && size + lines.size() <= LogLimit) {
            DWORD written = 0;
            WriteFile(file.get(), lines.data(), DWORD(lines.size()), &written, nullptr);
            return;
        }
    }
    // The block above has closed its handle by now. ReadTextFile and WriteWholeFile share the file
    // for reading only, so both would be refused while append access was still held.
    WriteWholeFile(path, LogWithLine(ReadTextFile(path), lines));
}

LogTime Now() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

} // namespace

void SetupLog::Write(const std::string& text) {
    // Set even when the line is then lost: WinMain adds its closing line only to a run that has
    // tried to write.
    Started_ = true;
    AppendToLog(Path_, FormatLogLine(Now(), text));
}

void SetupLog::MoveTo(const std::string& newPath) {
    const std::string lines = ReadTextFile(Path_);
    // The old lines go over as one block, so the limit at newPath is applied once, to all of them.
    if (!lines.empty()) AppendToLog(newPath, lines);
    DeleteFileA(Path_.c_str());
    Path_ = newPath;
}

std::string SystemDescription(unsigned long code) {
    char text[512] = {};
    // Without the ignore flag, a message holding %1 would ask for arguments that are not passed.
    // An unknown code gives length 0 and so an empty text, which ErrorText leaves out.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n'))
        text[--length] = '\0';
    return text;
}

std::string ErrorText(unsigned long code) {
    const std::string description = SystemDescription(code);
    return "code " + std::to_string(code) + (description.empty() ? "" : " : " + description);
}
