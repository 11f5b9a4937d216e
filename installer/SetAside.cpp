#include "SetAside.h"

#include "SetupRules.h"
#include "TqUnzip.h"
#include "UniqueAny.h"
#include "UniqueFile.h"
#include "unzip.h"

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

namespace {

using UniqueRegKey = UniqueAny<CloseWith<HKEY, decltype(&RegCloseKey), RegCloseKey>>;

// What waits for the next restart, as the session manager holds it: pairs
// of NT paths ("\??\C:\..."), each followed by its new name or an empty
// one for a deletion.
std::string PendingRestartOperations() {
    UniqueRegKey key;
    std::string operations(65536, '\0');
    DWORD size = DWORD(operations.size() - 2);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS ||
        RegQueryValueExA(key.get(), "PendingFileRenameOperations", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(&operations[0]), &size) != ERROR_SUCCESS)
        size = 0;
    operations.resize(size);
    return operations;
}

// True when the path is among the operations waiting for the restart: a
// name an earlier run set aside and marked, which a copy set aside now must
// not take, or the restart would delete it.
bool WaitsForRestart(const std::string& operations, const std::string& path) {
    const char* name = operations.c_str();
    const char* end = name + operations.size();
    for (; name < end; name += lstrlenA(name) + 1) {
        const int length = lstrlenA(name);
        if (length >= int(path.size()) && lstrcmpiA(name + length - path.size(), path.c_str()) == 0)
            return true;
    }
    return false;
}

// Renames path into asideFolder under the first free aside name that no
// earlier run marked for the restart; false, with the system's error, when
// it cannot move.
bool MoveAside(const std::string& path, const std::string& asideFolder, std::string* aside,
               DWORD* error) {
    const std::string name = FileNamePart(path);
    const std::string marked = PendingRestartOperations();
    *error = ERROR_FILE_EXISTS;
    for (int number = 1; number <= MostAsideCopies; ++number) {
        *aside = asideFolder + AsideName(name, number);
        if (WaitsForRestart(marked, *aside)) continue;
        if (MoveFileExA(path.c_str(), aside->c_str(), 0)) return true;
        *error = GetLastError();
        if (*error != ERROR_ALREADY_EXISTS && *error != ERROR_FILE_EXISTS) break;
    }
    aside->clear();
    return false;
}

// Deletes a copy set aside, or marks it for deletion at the next restart
// when it is still held.
AsideResult DeleteAside(const std::string& aside) {
    if (DeleteFileA(aside.c_str())) return {true, aside, false, 0};
    const bool marked = MoveFileExA(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
    return {true, aside, marked, marked ? 0 : GetLastError()};
}

void LogAside(const AsideResult& result, const std::string& path, SetupLog& log) {
    if (!result.GoesAtRestart && result.Error == 0) {
        log.Write("Fichier d\xE9plac\xE9 puis supprim\xE9 : " + path);
        return;
    }
    log.Write("Fichier en cours d'utilisation d\xE9plac\xE9 vers " + result.AsidePath +
              (result.GoesAtRestart ? std::string(", supprim\xE9 au prochain red\xE9marrage")
                                    : ", suppression au red\xE9marrage refus\xE9"
                                      "e (" +
                                          ErrorText(result.Error) + ")"));
}

std::string FolderPart(const std::string& path) {
    return path.substr(0, path.find_last_of('\\') + 1);
}

// The new file could not take target's place: its temporary file goes, and
// the log says that the former file stayed.
bool RefusePlace(const std::string& temporaryPath, const std::string& target, DWORD error,
                 SetupLog& log) {
    DeleteFileA(temporaryPath.c_str());
    log.Write("Fichier non remplac\xE9, l'ancien reste en place : " + target + " (" +
              ErrorText(error) + ")");
    return false;
}

} // namespace

AsideResult SetAside(const std::string& path, const std::string& asideFolder) {
    std::string aside;
    DWORD error = 0;
    if (!MoveAside(path, asideFolder, &aside, &error)) return {false, std::string(), false, error};
    return DeleteAside(aside);
}

AsideResult SetAsideLogged(const std::string& path, const std::string& asideFolder, SetupLog& log) {
    const AsideResult result = SetAside(path, asideFolder);
    if (!result.Moved)
        log.Write("Fichier en cours d'utilisation, impossible \xE0 d\xE9placer : " + path + " (" +
                  ErrorText(result.Error) + ")");
    else
        LogAside(result, path, log);
    return result;
}

UniqueFile NewTemporaryFileBeside(const std::string& target, std::string* temporaryPath,
                                  unsigned long* error) {
    char temporary[MaxPathBytes + 1] = {};
    int osError = 0;
    UniqueFile file(
        reinterpret_cast<HANDLE>(CreateTemporaryFileBeside(target.c_str(), temporary, &osError)));
    // No OS error: the path would be too long, or no name could be drawn.
    if (!file) *error = osError != 0 ? DWORD(osError) : ERROR_FILENAME_EXCED_RANGE;
    *temporaryPath = temporary;
    return file;
}

bool PutInPlace(const std::string& temporaryPath, const std::string& target, SetupLog& log) {
    if (!IsInUse(target)) {
        if (MoveFileExA(temporaryPath.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
            return true;
        return RefusePlace(temporaryPath, target, GetLastError(), log);
    }
    std::string aside;
    DWORD error = 0;
    if (!MoveAside(target, FolderPart(target), &aside, &error))
        return RefusePlace(temporaryPath, target, error, log);
    if (!MoveFileExA(temporaryPath.c_str(), target.c_str(), 0)) {
        error = GetLastError();
        MoveFileExA(aside.c_str(), target.c_str(), 0);
        return RefusePlace(temporaryPath, target, error, log);
    }
    LogAside(DeleteAside(aside), target, log);
    return true;
}

void RemoveAsideLeftovers(const std::string& folder, SetupLog& log) {
    for (const FolderItem& item : FolderItems(folder)) {
        const std::string path = folder + item.Name;
        if (item.IsFolder) continue;
        if (IsTemporaryName(item.Name.c_str())) {
            if (DeleteFileA(path.c_str()))
                log.Write("Fichier temporaire d'une ex\xE9"
                          "cution interrompue supprim\xE9 : " +
                          item.Name);
            continue;
        }
        if (!IsAsideName(item.Name)) continue;
        const std::string before = folder + NameBeforeAside(item.Name);
        // The rename fails where the file is there again: then the copy goes.
        if (MoveFileExA(path.c_str(), before.c_str(), 0))
            log.Write("Copie mise de c\xF4t\xE9 remise en place (ex\xE9"
                      "cution interrompue) : " +
                      before);
        else if (DeleteFileA(path.c_str()))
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
