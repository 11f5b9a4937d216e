// When an account's "Mes Documents" counts as redirected to the personal
// network drive, and the restore that only such an account may get. The
// client's restore and the installer's uninstall both ask here, so that the
// two never disagree about whose folder the shared cle.txt may be written to.
//
// Format notes: the folder is the value "Personal" of Shell Folders and of
// User Shell Folders under HKEY_CURRENT_USER (value names are not
// case-sensitive). The redirection always writes "P:\", whatever drive
// letters disques.txt names: a folder at the root of any other drive, even
// the one disques.txt gives the personal share, is the account's own.
#pragma once

#include <windows.h>

#include <string>

extern const char ShellFoldersKey[];
extern const char UserShellFoldersKey[];
// The folder that the redirection writes.
extern const char RedirectedDocumentsFolder[];

// Whether folder is "P:\", the letter in either case.
bool IsRedirectedFolder(const std::string& folder);

// Whether the current account's folder, in either key, is "P:\": a
// redirection that stopped half way counts too, so that it is undone. The
// keys are only read, never created.
bool DocumentsFolderIsRedirected();

enum class DocumentsRestore {
    Restored,      // savedPath written to both keys
    NoSavedPath,   // savedPath empty: nothing changed
    NotRedirected, // the account's folder is its own: nothing changed
    Failed,        // a key or value could not be written: status says why
};

// Writes savedPath (the first line of cle.txt) back as the account's folder,
// only for an account that DocumentsFolderIsRedirected. An empty path would
// leave the account without a documents folder, so it is no saved path.
// status holds the system's result of a failed write.
DocumentsRestore RestoreRedirectedDocumentsFolder(const std::string& savedPath, LONG& status);
