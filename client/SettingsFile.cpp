/*
 * Finds the client's text files and reads them whole before splitting them into lines.
 * ReadClientFile tries WorkDir first and the program's folder second; it joins folder and name
 * directly, so WorkDir must already be set and end with '\'.
 */
#include "SettingsFile.h"

#include <windows.h>

#include "ClientError.h"
#include "ClientState.h"
#include "SettingsLines.h"
#include "UniqueFile.h"

namespace {

bool IsExistingFile(const char* fileName) {
    // A failed query counts as no file, whatever the reason for the failure.
    const DWORD attributes = GetFileAttributesA(fileName);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string CannotRead(const char* fileName) {
    return std::string("Impossible de lire le fichier ") + fileName + ".";
}

} // namespace

bool ReadSettingsFile(const char* fileName, std::vector<std::string>& lines) {
    if (!IsExistingFile(fileName)) return false;

    UniqueFile file(CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw SystemError(GetLastError(), CannotRead(fileName));

    std::string bytes;
    char chunk[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr))
            throw SystemError(GetLastError(), CannotRead(fileName));
        // A successful read of zero bytes marks the end of the file.
        if (got == 0) break;
        bytes.append(chunk, got);
    }
    // Assigned only after the last read, so an exception on the way leaves the caller's lines as
    // they were.
    lines = SplitSettingsLines(bytes);
    return true;
}

bool ReadClientFile(const char* fileName, std::vector<std::string>& lines) {
    if (ReadSettingsFile((WorkDir + fileName).c_str(), lines)) return true;
    return ReadSettingsFile((ExecutableFolder() + fileName).c_str(), lines);
}

std::string RunningExecutablePath() {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) throw SystemError(GetLastError());
        // A path that does not fit is cut and reported with the full buffer size, so only a
        // smaller length is complete: 260 in a buffer of 260 means another round with 520.
        if (length < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2); // cut short: ask again with more room
    }
}

std::string ExecutableFolder() {
    const std::string path = RunningExecutablePath();
    // The + 1 keeps the backslash: "C:\client\a.exe" gives "C:\client\". Without any backslash,
    // npos + 1 wraps to 0 and the result is empty.
    return path.substr(0, path.find_last_of('\\') + 1);
}
