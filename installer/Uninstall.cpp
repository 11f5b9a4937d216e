#include "Uninstall.h"

#include "ClientShortcuts.h"
#include "DocumentsRedirection.h"
#include "PayloadResource.h"
#include "RegistryKey.h"
#include "RunRegistration.h"
#include "SetAside.h"
#include "SetupRules.h"
#include "SettingsLines.h"
#include "TqUnzip.h"
#include "UninstallEntry.h"

#include <windows.h>

#include <set>
#include <vector>

namespace {

const char SavedPathFile[] = "cle.txt";
const char InstalledCopy[] = "Setup.exe";

std::string TempFolder() {
    char folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof folder, folder);
    std::string path(folder, length <= MAX_PATH ? length : 0);
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path;
}

// ---- Deactivation -----------------------------------------------------------

// The registration goes only when it names this installation's client; one
// that names another program, or another copy of the client, is someone
// else's and stays.
int RemoveRunValue(const std::string& installFolder, SetupLog& log) {
    const std::string program = installFolder + "Palvex.exe";
    std::string data;
    LONG status = ReadRunValue(data);
    if (status == ERROR_FILE_NOT_FOUND) {
        log.Write("Lancement \xE0 l'ouverture de session : d\xE9j\xE0 absent");
        return 0;
    }
    if ((status == ERROR_SUCCESS || status == ERROR_INVALID_DATATYPE) &&
        !RunValueNames(data, program)) {
        log.Write("Lancement \xE0 l'ouverture de session conserv\xE9 : la valeur Run BREVALIS (" +
                  data + ") ne d\xE9signe pas " + program);
        return 0;
    }
    if (status == ERROR_SUCCESS) status = DeleteRunValue();
    if (status != ERROR_SUCCESS) {
        log.Write("Lancement \xE0 l'ouverture de session non supprim\xE9 (" + ErrorText(status) +
                  ")");
        return 1;
    }
    log.Write("Lancement \xE0 l'ouverture de session supprim\xE9 (valeur Run BREVALIS)");
    return 0;
}

// The account's "Mes Documents" goes back to the path saved in cle.txt, as
// the client's deactivation does, but only while it still points at the
// personal drive: a folder the user has chosen since is left alone. Sets
// *restored when this run gave the path back: only then has cle.txt served
// and may go.
int RestoreDocumentsFolder(const std::string& installFolder, SetupLog& log, bool* restored) {
    *restored = false;
    const std::string saved =
        SettingsLine(SplitSettingsLines(ReadTextFile(installFolder + SavedPathFile)), 0);
    LONG status = ERROR_SUCCESS;
    switch (RestoreRedirectedDocumentsFolder(saved, status)) {
    case DocumentsRestore::NoSavedPath:
        log.Write("Dossier Mes Documents : aucun chemin enregistr\xE9, rien \xE0 r\xE9tablir");
        return 0;
    case DocumentsRestore::NotRedirected:
        log.Write("Dossier Mes Documents : non redirig\xE9, laiss\xE9 tel quel");
        return 0;
    case DocumentsRestore::Failed:
        log.Write("Dossier Mes Documents non r\xE9tabli (" + ErrorText(status) + ")");
        return 1;
    case DocumentsRestore::Restored:
        break;
    }
    log.Write("Dossier Mes Documents r\xE9tabli : " + saved);
    *restored = true;
    return 0;
}

// ---- Files --------------------------------------------------------------------

// A name for the archive in the temporary folder, which other accounts may
// be able to write: TemporaryArchive removes the empty file made here and
// creates its own, held while it is read.
std::string TemporaryName(const std::string& folder) {
    char path[MAX_PATH + 1] = {};
    if (GetTempFileNameA(folder.c_str(), "pvx", 0, path) == 0) throw InOutError(GetLastError());
    return path;
}

// The names of the files and folders that the installation put into its
// folder, files first, a folder after what it holds. Learnt before anything
// changes: InOutError when the archive that lists them cannot be written.
std::vector<std::string> InstalledNames(const std::string& installFolder, SetupLog& log) {
    const std::string temp = TempFolder();
    const TemporaryArchive archive(TemporaryName(temp), std::string(), nullptr);
    ArchiveEntryList entries;
    ListArchiveEntries(archive.Path(), entries);

    std::vector<std::string> files, folders;
    for (const ArchiveEntryItem& item : entries) {
        if (item.Name.empty() || !EntryNameStaysInside(item.Name) ||
            EntryNameIsDeviceOrStream(item.Name))
            continue;
        (item.Name.back() == '\\' ? folders : files).push_back(item.Name);
    }
    files.push_back(SavedPathFile);
    files.push_back(InstalledCopy);
    for (const FolderItem& item : FolderItems(installFolder))
        if (!item.IsFolder && IsAsideName(item.Name)) files.push_back(item.Name);
    log.Write("Fichiers de l'installation : " + std::to_string(files.size()));
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
        files.push_back(*folder);
    return files;
}

enum class Removal { Gone, Absent, AtRestart, Failed };

// Deletes one file. One in use (a running program) is renamed aside into the
// installation folder, where a rename works since it stays on one volume,
// and the name set aside goes at the next restart; an installed name is
// never marked, so that an installation made before the restart keeps its
// files. *asideName names what goes at restart.
Removal RemoveFile(const std::string& installFolder, const std::string& name, SetupLog& log,
                   std::string* asideName) {
    const std::string path = installFolder + name;
    if (DeleteFileA(path.c_str())) {
        log.Write("Fichier supprim\xE9 : " + name);
        return Removal::Gone;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Removal::Absent;
    const AsideResult aside = SetAsideLogged(path, installFolder, log);
    if (!aside.Moved) return Removal::Failed;
    if (!aside.GoesAtRestart) return aside.Error == 0 ? Removal::Gone : Removal::Failed;
    *asideName = aside.AsidePath.substr(installFolder.size());
    return Removal::AtRestart;
}

// Answers the failures; names those marked for deletion at restart. cle.txt
// stays unless keepSavedPath is false.
int RemoveInstalledFiles(const std::string& installFolder, const std::vector<std::string>& names,
                         bool keepSavedPath, SetupLog& log, std::set<std::string>& atRestart) {
    int failures = 0;
    for (const std::string& name : names) {
        const std::string path = installFolder + name;
        if (name.back() == '\\') {
            if (RemoveDirectoryA(path.c_str())) log.Write("Dossier supprim\xE9 : " + name);
            continue;
        }
        if (keepSavedPath && lstrcmpiA(name.c_str(), SavedPathFile) == 0) {
            if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
                log.Write("Conserv\xE9 : cle.txt (ancien chemin de Mes Documents, non "
                          "r\xE9tabli par cette d\xE9sinstallation)");
            continue;
        }
        std::string asideName;
        switch (RemoveFile(installFolder, name, log, &asideName)) {
        case Removal::AtRestart:
            atRestart.insert(asideName);
            break;
        case Removal::Failed:
            ++failures;
            break;
        default:
            break;
        }
    }
    return failures;
}

// The folder goes when nothing of the user's is left in it; the log, which
// is in it, moves out first.
int RemoveFolder(const std::string& installFolder, SetupLog& log,
                 const std::set<std::string>& atRestart) {
    const std::string logName = log.Path().substr(log.Path().find_last_of('\\') + 1);
    std::vector<std::string> kept;
    bool savedPathKept = false;
    for (const FolderItem& item : FolderItems(installFolder)) {
        if (lstrcmpiA(item.Name.c_str(), logName.c_str()) == 0 || atRestart.count(item.Name))
            continue;
        if (lstrcmpiA(item.Name.c_str(), SavedPathFile) == 0)
            savedPathKept = true;
        else
            kept.push_back(item.Name);
    }
    if (!kept.empty() || savedPathKept) {
        for (const std::string& name : kept)
            log.Write("Conserv\xE9 (ajout\xE9 apr\xE8s l'installation) : " + name);
        log.Write("Dossier conserv\xE9 : " + installFolder);
        return 0;
    }
    log.MoveTo(RemovedInstallationLogPath());
    const std::string folder = installFolder.substr(0, installFolder.size() - 1);
    if (atRestart.empty() && RemoveDirectoryA(folder.c_str())) {
        log.Write("Dossier supprim\xE9 : " + installFolder);
        return 0;
    }
    if (MoveFileExA(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        log.Write("Dossier supprim\xE9 au prochain red\xE9marrage : " + installFolder);
        return 0;
    }
    log.Write("Dossier non supprim\xE9 : " + installFolder + " (" + ErrorText(GetLastError()) +
              ")");
    return 1;
}

} // namespace

std::string RemovedInstallationLogPath() {
    char folder[MAX_PATH + 1] = {};
    GetWindowsDirectoryA(folder, sizeof folder);
    return std::string(folder) + "\\Palvex-Setup.log";
}

int Uninstall(const std::string& installFolder, SetupLog& log) {
    if (!FolderExists(installFolder)) {
        log.MoveTo(RemovedInstallationLogPath());
        log.Write("Dossier d'installation absent : " + installFolder);
    }
    // Before anything changes: a failure here leaves the installation whole.
    const std::vector<std::string> names = InstalledNames(installFolder, log);
    int failures = RemoveRunValue(installFolder, log);
    bool restored = false;
    failures += RestoreDocumentsFolder(installFolder, log, &restored);
    failures += RemoveClientShortcuts(installFolder, log);
    std::set<std::string> atRestart;
    failures += RemoveInstalledFiles(installFolder, names, !restored, log, atRestart);
    failures += RemoveUninstallEntry(log);
    if (FolderExists(installFolder)) failures += RemoveFolder(installFolder, log, atRestart);
    return failures;
}
