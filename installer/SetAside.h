// Files in use. Windows lets nobody rewrite or delete the file of a running
// program, but it lets it be renamed: such a file is moved aside under a
// name of its own (SetupRules.h) and deleted at the next restart, or by the
// next run of Setup once the program has ended.
#pragma once

#include "SetupLog.h"

#include <string>
#include <vector>

struct FolderItem {
    std::string Name;
    bool IsFolder;
};

// What folder (ending with '\') holds, without "." and "..".
std::vector<FolderItem> FolderItems(const std::string& folder);

// True when the existing file cannot be opened for writing because another
// process holds it.
bool IsInUse(const std::string& path);

struct AsideResult {
    bool Moved;            // the file left its place
    std::string AsidePath; // where it went (empty when it could not move)
    bool GoesAtRestart;    // not deleted yet: marked for deletion at restart
    unsigned long Error;   // the system's error when it could not move
};

// Moves path into asideFolder (ending with '\') under a free aside name,
// then deletes it there, or marks it for deletion at the next restart when
// it is still held.
AsideResult SetAside(const std::string& path, const std::string& asideFolder);

// The same, logged: "name: moved aside as ...". False when it could not move.
bool SetAsideLogged(const std::string& path, const std::string& asideFolder, SetupLog& log);

// Deletes the files that earlier runs set aside in folder; those still held
// stay for later. Logs each.
void RemoveAsideLeftovers(const std::string& folder, SetupLog& log);

// Before an extraction into folder: moves aside every file of the archive's
// entries that exists there and is in use, so that the new one can be
// written in its place.
void SetAsideFilesInUse(const std::string& archivePath, const std::string& folder, SetupLog& log);
