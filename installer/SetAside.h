// Files in use, and files replaced. Windows lets nobody rewrite or delete
// the file of a running program, but it lets it be renamed: such a file is
// moved aside under a name of its own (SetupRules.h) and deleted at the next
// restart, or by the next run of Setup once the program has ended. A new
// file takes an old one's place only by a rename, once it is complete.
#pragma once

#include "SetupLog.h"
#include "UniqueFile.h"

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

// The same, logged.
AsideResult SetAsideLogged(const std::string& path, const std::string& asideFolder, SetupLog& log);

// Makes a new, empty file under a fresh temporary name beside target, for
// a file that will take target's place (PutInPlace), and writes its path to
// *temporaryPath. On failure no file, *temporaryPath empty and the system's
// error in *error (ERROR_FILENAME_EXCED_RANGE when the path would be too long
// or no name could be drawn).
UniqueFile NewTemporaryFileBeside(const std::string& target, std::string* temporaryPath,
                                  unsigned long* error);

// Puts the complete file at temporaryPath (beside target) in target's
// place. A target in use (a running program) is first renamed aside in its
// folder, then the new file takes its name; only then does the copy set
// aside go, at once or at the next restart. False when the new file could
// not take its place: target is as it was (the copy set aside is put back),
// the temporary file is gone, and the log says that the former file stayed.
bool PutInPlace(const std::string& temporaryPath, const std::string& target, SetupLog& log);

// Before an installation: what earlier runs left in folder. A copy set aside
// whose file is missing (a run stopped between the two renames of a swap)
// is put back; the temporary files of an extraction that never finished
// are deleted; the other copies set aside are deleted, those still held stay
// for later. Logs each.
void RemoveAsideLeftovers(const std::string& folder, SetupLog& log);
