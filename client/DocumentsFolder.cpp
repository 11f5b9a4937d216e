#include "DocumentsFolder.h"

#include <string>
#include <vector>

#include "ClientState.h"
#include "DocumentsRedirection.h"
#include "Registry.h"
#include "RunRegistration.h"
#include "SettingsFile.h"
#include "SettingsLines.h"
#include "UniqueFile.h"

namespace {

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

void WritePersonalFolder(const char* keyPath, const char* valueName, const std::string& folder) {
    UniqueRegKey key = OpenKeyOrThrow(HKEY_CURRENT_USER, keyPath);
    WriteStringValue(key.get(), valueName, folder);
}

} // namespace

void RedirectDocumentsFolder() {
    {
        UniqueRegKey shellFolders = OpenKeyOrThrow(HKEY_CURRENT_USER, ShellFoldersKey);
        const std::string current = ReadStringValue(shellFolders.get(), "Personal");
        // Already redirected: cle.txt holds the user's own folder, which
        // saving "P:\" over it would lose for good.
        if (!IsRedirectedFolder(current)) WriteSavedPath(current);
        WriteStringValue(shellFolders.get(), "personal", RedirectedDocumentsFolder);
    }
    WritePersonalFolder(UserShellFoldersKey, "personal", RedirectedDocumentsFolder);
}

bool RestoreDocumentsFolder() {
    // cle.txt may come from beside the program, one file for every account
    // of the machine: an account whose folder is its own is not even asked
    // about it, so that an unreadable file is no error for that account.
    if (!DocumentsFolderIsRedirected()) return false;
    std::vector<std::string> lines;
    if (!ReadClientFile(kSavedPathFile, lines)) return false;
    LONG status = ERROR_SUCCESS;
    const DocumentsRestore outcome =
        RestoreRedirectedDocumentsFolder(SettingsLine(lines, 0), status);
    if (outcome == DocumentsRestore::Failed) throw SystemError(static_cast<std::uint32_t>(status));
    return outcome == DocumentsRestore::Restored;
}

void RegisterRunValue() {
    UniqueRegKey run;
    if (OpenRunKey(run) != ERROR_SUCCESS) return;
    const LONG status = WriteRunValue(run.get(), RunningExecutablePath());
    if (status != ERROR_SUCCESS) throw SystemError(static_cast<std::uint32_t>(status));
}

// Whatever the value names: deactivating this workstation is what was asked.
void RemoveRunValue() {
    UniqueRegKey run;
    if (OpenRunKey(run) != ERROR_SUCCESS) return;
    RegDeleteValueA(run.get(), RunValueName);
}
