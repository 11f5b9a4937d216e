#include "DocumentsFolder.h"

#include <string>
#include <vector>

#include "ClientState.h"
#include "Registry.h"
#include "SettingsFile.h"
#include "SettingsLines.h"
#include "UniqueFile.h"

namespace {

// Paths from the root key.
constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr const char* kUserShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

constexpr const char* kRunValue = "BREVALIS";
constexpr const char* kRedirectedFolder = "P:\\";

constexpr const char* kSavedPathFile = "cle.txt";

std::string SavedPathFile() {
    return WorkDir + kSavedPathFile;
}

std::string CannotWrite(const std::string& fileName) {
    return "Impossible d'\xE9"
           "crire le fichier " +
           fileName + ".";
}

// A cle.txt cut short would later be written back as the folder path, so a
// failed write leaves no file at all.
void WriteSavedPath(const std::string& folder) {
    const std::string fileName = SavedPathFile();
    const std::string bytes = folder + "\r\n";
    UniqueFile file(CreateFileA(fileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw SystemError(GetLastError(), CannotWrite(fileName));

    DWORD written = 0;
    const BOOL ok =
        WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (ok && written != bytes.size()) error = ERROR_HANDLE_DISK_FULL;
    if (error == ERROR_SUCCESS && !CloseHandle(file.release())) error = GetLastError();
    if (error != ERROR_SUCCESS) {
        file.reset();
        DeleteFileA(fileName.c_str());
        throw SystemError(error, CannotWrite(fileName));
    }
}

// Paths compare without regard to the case of ASCII letters ("p:\" is "P:\").
bool SamePath(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

void WritePersonalFolder(const char* keyPath, const char* valueName, const std::string& folder) {
    UniqueRegKey key = OpenKeyOrThrow(HKEY_CURRENT_USER, keyPath);
    WriteStringValue(key.get(), valueName, folder);
}

// The user's documents folder as keyPath names it, "" when the key or the
// value is missing. The key is only read: an account that is looked at and
// found not redirected keeps its registry exactly as it was.
std::string ReadPersonalFolder(const char* keyPath) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
        return std::string();
    const UniqueRegKey key(opened);
    return ReadStringValue(key.get(), "Personal");
}

// Whether the current account's documents folder points at the personal
// drive, as the redirection (or the drive's own name) puts it. cle.txt may
// come from beside the program, one file for every account of the machine:
// only an account that was redirected may get the path saved there, never
// one whose folder is its own (another user's path would replace it). Either
// key saying so is enough, so that a redirection that stopped half way is
// undone as well.
bool IsRedirected() {
    std::vector<std::string> targets = {kRedirectedFolder};
    if (!UserDrive.empty()) targets.push_back(UserDrive + "\\");
    for (const char* keyPath : {kShellFolders, kUserShellFolders}) {
        const std::string folder = ReadPersonalFolder(keyPath);
        for (const std::string& target : targets)
            if (SamePath(folder, target)) return true;
    }
    return false;
}

} // namespace

void RedirectDocumentsFolder() {
    {
        UniqueRegKey shellFolders = OpenKeyOrThrow(HKEY_CURRENT_USER, kShellFolders);
        const std::string current = ReadStringValue(shellFolders.get(), "Personal");
        // Already redirected: cle.txt holds the user's own folder, which
        // saving "P:\" over it would lose for good.
        if (!SamePath(current, kRedirectedFolder)) WriteSavedPath(current);
        WriteStringValue(shellFolders.get(), "personal", kRedirectedFolder);
    }
    WritePersonalFolder(kUserShellFolders, "personal", kRedirectedFolder);
}

bool RestoreDocumentsFolder() {
    if (!IsRedirected()) return false;
    std::vector<std::string> lines;
    if (!ReadClientFile(kSavedPathFile, lines)) return false;
    const std::string folder = SettingsLine(lines, 0);
    // An empty path would leave the user without a documents folder.
    if (folder.empty()) return false;
    WritePersonalFolder(kShellFolders, "Personal", folder);
    WritePersonalFolder(kUserShellFolders, "personal", folder);
    return true;
}

void RegisterRunValue() {
    UniqueRegKey run;
    if (CreateKeyWithFullAccess(HKEY_LOCAL_MACHINE, kRunKey, run) != ERROR_SUCCESS) return;
    // Quoted, so that a path with blanks starts exactly this program.
    WriteStringValue(run.get(), kRunValue, "\"" + RunningExecutablePath() + "\"");
}

void RemoveRunValue() {
    UniqueRegKey run;
    if (CreateKeyWithFullAccess(HKEY_LOCAL_MACHINE, kRunKey, run) != ERROR_SUCCESS) return;
    RegDeleteValueA(run.get(), kRunValue);
}
