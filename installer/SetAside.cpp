#include "SetAside.h"

#include "SetupRules.h"
#include "TqUnzip.h"
#include "UniqueFile.h"

#include <windows.h>

namespace {

std::string FileNamePart(const std::string& path) {
    const auto cut = path.find_last_of("\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Aside names are tried in order; a name still taken by an earlier copy that
// runs is passed over.
const int MostAsideCopies = 1000;

struct FindTraits {
    using Type = HANDLE;
    static Type invalid() { return INVALID_HANDLE_VALUE; }
    static void close(Type search) { FindClose(search); }
};
using UniqueFind = UniqueAny<FindTraits>;

} // namespace

std::vector<FolderItem> FolderItems(const std::string& folder) {
    std::vector<FolderItem> items;
    WIN32_FIND_DATAA found{};
    UniqueFind search(FindFirstFileA((folder + "*").c_str(), &found));
    if (!search) return items;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..")
            items.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileA(search.get(), &found));
    return items;
}

bool IsInUse(const std::string& path) {
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) return false;
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

AsideResult SetAside(const std::string& path, const std::string& asideFolder) {
    const std::string name = FileNamePart(path);
    DWORD error = ERROR_FILE_EXISTS;
    for (int number = 1; number <= MostAsideCopies; ++number) {
        const std::string aside = asideFolder + AsideName(name, number);
        if (MoveFileExA(path.c_str(), aside.c_str(), 0)) {
            if (DeleteFileA(aside.c_str())) return {true, aside, false, 0};
            const bool marked =
                MoveFileExA(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
            return {true, aside, marked, marked ? 0 : GetLastError()};
        }
        error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
    }
    return {false, std::string(), false, error};
}

bool SetAsideLogged(const std::string& path, const std::string& asideFolder, SetupLog& log) {
    const AsideResult result = SetAside(path, asideFolder);
    if (!result.Moved) {
        log.Write("Fichier en cours d'utilisation, impossible \xE0 d\xE9placer : " + path + " (" +
                  ErrorText(result.Error) + ")");
        return false;
    }
    if (result.GoesAtRestart)
        log.Write("Fichier en cours d'utilisation d\xE9plac\xE9 vers " + result.AsidePath +
                  ", supprim\xE9 au prochain red\xE9marrage");
    else if (result.Error == 0)
        log.Write("Fichier d\xE9plac\xE9 puis supprim\xE9 : " + path);
    else
        log.Write("Fichier en cours d'utilisation d\xE9plac\xE9 vers " + result.AsidePath +
                  ", suppression au red\xE9marrage refus\xE9"
                  "e (" +
                  ErrorText(result.Error) + ")");
    return true;
}

void RemoveAsideLeftovers(const std::string& folder, SetupLog& log) {
    for (const FolderItem& item : FolderItems(folder)) {
        if (item.IsFolder || !IsAsideName(item.Name)) continue;
        if (DeleteFileA((folder + item.Name).c_str()))
            log.Write("Ancienne copie supprim\xE9"
                      "e : " +
                      item.Name);
        else
            log.Write("Ancienne copie encore utilis\xE9"
                      "e, laiss\xE9"
                      "e : " +
                      item.Name);
    }
}

void SetAsideFilesInUse(const std::string& archivePath, const std::string& folder, SetupLog& log) {
    ArchiveEntryList entries;
    ListArchiveEntries(archivePath, entries);
    for (const ArchiveEntryItem& item : entries) {
        if (item.Name.empty() || item.Name.back() == '\\') continue;
        if (!EntryNameStaysInside(item.Name) || EntryNameIsDeviceOrStream(item.Name)) continue;
        const std::string path = folder + item.Name;
        if (!IsInUse(path)) continue;
        SetAsideLogged(path, path.substr(0, path.find_last_of('\\') + 1), log);
    }
}
