#include "ClientShortcuts.h"

#include "Shortcut.h"

#include <windows.h>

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

std::string Place(const ClientShortcut& shortcut) {
    return shortcut.InStartMenu ? "menu D\xE9marrer" : "bureau";
}

} // namespace

int MakeClientShortcuts(const std::string& installFolder, SetupLog& log) {
    int missing = 0;
    for (const ClientShortcut& s : Shortcuts) {
        const bool saved =
            CreateShortcut(s.LinkName, installFolder + s.Target, "", installFolder, "",
                           s.InStartMenu ? StartMenuFolder : "", s.InStartMenu, !s.InStartMenu);
        log.Write(std::string(saved ? "Raccourci cr\xE9\xE9" : "Raccourci non cr\xE9\xE9") + " (" +
                  Place(s) + ") : " + s.LinkName);
        if (!saved) ++missing;
    }
    return missing;
}

int RemoveClientShortcuts(SetupLog& log) {
    int left = 0;
    for (const ClientShortcut& s : Shortcuts) {
        const std::string folder =
            ShortcutFolder("", s.InStartMenu ? StartMenuFolder : "", s.InStartMenu, !s.InStartMenu);
        if (folder.empty()) continue;
        const std::string link = folder + '\\' + s.LinkName + ".lnk";
        if (DeleteFileA(link.c_str())) {
            log.Write("Raccourci supprim\xE9 : " + link);
            continue;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) continue;
        log.Write("Raccourci non supprim\xE9 : " + link + " (" + ErrorText(error) + ")");
        ++left;
    }
    const std::string startMenu = ShortcutFolder("", StartMenuFolder, true, false);
    if (!startMenu.empty() && RemoveDirectoryA(startMenu.c_str()))
        log.Write("Dossier du menu D\xE9marrer supprim\xE9 : " + startMenu);
    return left;
}
