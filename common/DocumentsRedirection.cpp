/*
 * Decides from two per-user registry values whether the documents folder is redirected and, only
 * then, writes the saved path over both. The restore checks its argument, then reads the registry,
 * then writes, so both refusals change nothing and leave status at ERROR_SUCCESS. Reads need an
 * existing key, while writes create a missing one.
 */
#include "DocumentsRedirection.h"

#include "RegistryKey.h"

const char ShellFoldersKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char UserShellFoldersKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const char RedirectedDocumentsFolder[] = "P:\\";

namespace {

// The folder as keyPath names it, "" when the key or the value is missing or
// unreadable: such an account is not redirected.
std::string ReadDocumentsFolder(const char* keyPath) {
    UniqueRegKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return std::string();
    std::string folder;
    // The result can go unchecked because QueryStringValue leaves folder empty on every failure.
    QueryStringValue(key.get(), "Personal", folder);
    return folder;
}

LONG WriteDocumentsFolder(const char* keyPath, const char* valueName, const std::string& folder) {
    UniqueRegKey key;
    const LONG status = CreateKeyWithFullAccess(HKEY_CURRENT_USER, keyPath, key);
    if (status != ERROR_SUCCESS) return status;
    return SetStringValue(key.get(), valueName, folder);
}

} // namespace

bool IsRedirectedFolder(const std::string& folder) {
    // The size test comes first and keeps the indexing in range; "P:" and "P:\Docs" both fail it.
    return folder.size() == 3 && (folder[0] == 'P' || folder[0] == 'p') && folder[1] == ':' &&
           folder[2] == '\\';
}

bool DocumentsFolderIsRedirected() {
    return IsRedirectedFolder(ReadDocumentsFolder(ShellFoldersKey)) ||
           IsRedirectedFolder(ReadDocumentsFolder(UserShellFoldersKey));
}

DocumentsRestore RestoreRedirectedDocumentsFolder(const std::string& savedPath, LONG& status) {
    status = ERROR_SUCCESS;
    if (savedPath.empty()) return DocumentsRestore::NoSavedPath;
    if (!DocumentsFolderIsRedirected()) return DocumentsRestore::NotRedirected;
    status = WriteDocumentsFolder(ShellFoldersKey, "Personal", savedPath);
    // If this write fails, the first key already holds savedPath, but a "P:\" left here lets a
    // repeated call pass the check and try again.
    if (status == ERROR_SUCCESS)
        status = WriteDocumentsFolder(UserShellFoldersKey, "personal", savedPath);
    return status == ERROR_SUCCESS ? DocumentsRestore::Restored : DocumentsRestore::Failed;
}
