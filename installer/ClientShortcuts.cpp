#include "ClientShortcuts.h"

#include "LongPath.h"
#include "Shortcut.h"
#include "UninstallEntry.h"

#include <windows.h>
#include <shlobj.h>

#include <vector>

namespace {

const char StartMenuFolder[] = "Programmes\\Palvex";

struct ClientShortcut {
    const char* LinkName;
    const char* Target; // in the installation folder
    bool InStartMenu;   // otherwise on the desktop
};

const ClientShortcut Shortcuts[] = {
    {"Brevalis Connexion 2", "Palvex.exe", false},
    {"Brevalis Connexion 2", "Palvex.exe", true},
    {"Brevalis Connexion 2 Activation", "active.bat", true},
    {"Brevalis Connexion 2 D\xE9sactivation", "desactive.bat", true},
};

// Where the shortcuts go: "" for a folder the registry and the shell do not
// name, where nothing is saved.
struct ShortcutFolders {
    std::string Desktop;
    std::string StartMenu; // ending in "Programmes\Palvex"
};

// Read before COM and the shell are at work: they write their own idea of
// some Shell Folders values as they start, and the links go where the
// registry said.
ShortcutFolders FoldersFor(bool forEveryAccount) {
    if (!forEveryAccount)
        return {ShortcutFolder("", "", false, true),
                ShortcutFolder("", StartMenuFolder, true, false)};
    const std::string startMenu = CommonShellFolder("Common Start Menu", CSIDL_COMMON_STARTMENU);
    return {CommonShellFolder("Common Desktop", CSIDL_COMMON_DESKTOPDIRECTORY),
            startMenu.empty() ? std::string() : startMenu + '\\' + StartMenuFolder};
}

std::string Place(const ClientShortcut& shortcut, bool forEveryAccount) {
    const std::string place = shortcut.InStartMenu ? "menu D\xE9marrer" : "bureau";
    return forEveryAccount ? place + " de tous les utilisateurs" : place;
}

std::string FolderOf(const std::string& path) {
    return path.substr(0, path.find_last_of('\\') + 1);
}

bool Contains(const std::vector<std::string>& paths, const std::string& path) {
    for (const std::string& p : paths)
        if (lstrcmpiA(p.c_str(), path.c_str()) == 0) return true;
    return false;
}

bool EndsWithStartMenuFolder(const std::string& folder) {
    const std::string tail = std::string("\\") + StartMenuFolder;
    return folder.size() > tail.size() &&
           lstrcmpiA(folder.c_str() + folder.size() - tail.size(), tail.c_str()) == 0;
}

enum class LinkRemoval { Deleted, Absent, NotOurs, Failed };

// Deletes the shortcut at link when it leads into installFolder; a shortcut
// of the same name that leads elsewhere is someone else's and stays.
LinkRemoval RemoveLink(const std::string& link, const std::string& installFolder, SetupLog& log) {
    if (GetFileAttributesA(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return LinkRemoval::Absent;
    }
    const std::string target = ShortcutTarget(link);
    if (target.empty() || !IsSamePath(FolderOf(target), installFolder)) {
        log.Write("Raccourci conserv\xE9 (il ne m\xE8ne pas \xE0 " + installFolder + ") : " + link);
        return LinkRemoval::NotOurs;
    }
    if (DeleteFileA(link.c_str())) {
        log.Write("Raccourci supprim\xE9 : " + link);
        return LinkRemoval::Deleted;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return LinkRemoval::Absent;
    log.Write("Raccourci non supprim\xE9 : " + link + " (" + ErrorText(error) + ")");
    return LinkRemoval::Failed;
}

// Removes the links, then each Start Menu folder of ours that they leave
// empty. Answers the failures; *kept gets the links that could not be
// deleted, which stay recorded.
int RemoveLinks(const std::vector<std::string>& links, const std::string& installFolder,
                SetupLog& log, std::vector<std::string>* kept) {
    int failures = 0;
    std::vector<std::string> emptied;
    for (const std::string& link : links) {
        switch (RemoveLink(link, installFolder, log)) {
        case LinkRemoval::Failed:
            ++failures;
            if (kept) kept->push_back(link);
            break;
        case LinkRemoval::Deleted: {
            const std::string folder = link.substr(0, link.find_last_of('\\'));
            if (EndsWithStartMenuFolder(folder) && !Contains(emptied, folder))
                emptied.push_back(folder);
            break;
        }
        default:
            break;
        }
    }
    for (const std::string& folder : emptied)
        if (RemoveDirectoryA(folder.c_str()))
            log.Write("Dossier du menu D\xE9marrer supprim\xE9 : " + folder);
    return failures;
}

// The link paths of the four shortcuts in the current account's folders,
// where those folders are known.
std::vector<std::string> CurrentAccountsLinks() {
    const ShortcutFolders folders = FoldersFor(false);
    std::vector<std::string> links;
    for (const ClientShortcut& s : Shortcuts) {
        const std::string& folder = s.InStartMenu ? folders.StartMenu : folders.Desktop;
        if (!folder.empty()) links.push_back(folder + '\\' + s.LinkName + ".lnk");
    }
    return links;
}

} // namespace

int MakeClientShortcuts(const std::string& installFolder, bool forEveryAccount, SetupLog& log) {
    const ShortcutFolders folders = FoldersFor(forEveryAccount);
    // The Start Menu subfolder, one level only.
    if (!folders.StartMenu.empty()) CreateDirectoryA(folders.StartMenu.c_str(), nullptr);
    int failures = 0;
    std::vector<std::string> made, placed; // placed: where this run puts them
    for (const ClientShortcut& s : Shortcuts) {
        const std::string& folder = s.InStartMenu ? folders.StartMenu : folders.Desktop;
        const std::string link = folder + '\\' + s.LinkName + ".lnk";
        if (!folder.empty()) placed.push_back(link);
        // Without the folder's path the link would land on the root of the
        // current drive: it is not saved at all.
        const bool saved = !folder.empty() &&
                           CreateShortcut(s.LinkName, installFolder + s.Target, "", installFolder,
                                          folder, "", s.InStartMenu, !s.InStartMenu);
        log.Write(std::string(saved ? "Raccourci cr\xE9\xE9" : "Raccourci non cr\xE9\xE9") + " (" +
                  Place(s, forEveryAccount) + ") : " + s.LinkName);
        if (saved)
            made.push_back(link);
        else
            ++failures;
    }

    // A recorded link in one of this run's places that it could not save
    // again is still the former run's, and stays recorded.
    std::vector<std::string> record = made;
    for (const std::string& link : ReadRecordedShortcuts()) {
        if (Contains(made, link)) continue;
        if (!forEveryAccount || Contains(placed, link))
            record.push_back(link);
        else
            failures += RemoveLinks({link}, installFolder, log, &record);
    }
    const long status = WriteRecordedShortcuts(record);
    if (status != ERROR_SUCCESS) {
        log.Write("Raccourcis non enregistr\xE9s dans l'entr\xE9"
                  "e de l'Ajout/Suppression de programmes (" +
                  ErrorText(status) + ")");
        ++failures;
    }
    return failures;
}

int RemoveClientShortcuts(const std::string& installFolder, SetupLog& log) {
    std::vector<std::string> links = ReadRecordedShortcuts();
    // An installation made before shortcuts were recorded has those of the
    // account that made it, which may be this one.
    for (const std::string& link : CurrentAccountsLinks())
        if (!Contains(links, link)) links.push_back(link);
    return RemoveLinks(links, installFolder, log, nullptr);
}
