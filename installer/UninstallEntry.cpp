/*
 * Keeps the values of one registry key under HKEY_LOCAL_MACHINE: those that describe the installed
 * program and the list of shortcut paths. Writing the entry and writing the list each create the
 * key when it is absent and otherwise add to what it holds, so neither disturbs the other's
 * values. Deleting the key takes both away, so the recorded paths have to be read first. The write
 * and delete functions return the registry's error code, which the logged variants turn into a
 * line of the log and a 0 or 1 that callers can add up.
 */
#include "UninstallEntry.h"

#include "UniqueAny.h"

#include <windows.h>

namespace {

using UniqueRegKey = UniqueAny<CloseWith<HKEY, decltype(&RegCloseKey), RegCloseKey>>;

const char DisplayName[] = "Brevalis Connexion";
const char ShortcutsValue[] = "Shortcuts";
const char Publisher[] = "Brevalis";

long SetString(HKEY key, const char* name, const std::string& value) {
    // The size of a REG_SZ value counts the terminating zero, hence the + 1.
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          DWORD(value.size() + 1));
}

long SetNumber(HKEY key, const char* name, DWORD value) {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
}

// Logs a change to the entry: "Entrée ... <done>", or "<failed>" with the
// error. Answers 1 when it failed.
int LogChange(SetupLog& log, long status, const std::string& done, const std::string& failed) {
    // The literal is split because a hex escape takes every hex digit that follows: the "e" after
    // \xE9 would become part of the number.
    const std::string entry = "Entr\xE9"
                              "e de l'Ajout/Suppression de programmes ";
    if (status != ERROR_SUCCESS) {
        log.Write(entry + failed + " (" + ErrorText(status) + ")");
        return 1;
    }
    log.Write(entry + done);
    return 0;
}

} // namespace

const char UninstallKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Palvex";

std::string UninstallCommand(const std::string& installFolder, bool quiet) {
    // installFolder must end with '\': "C:\P\" gives "C:\P\Setup.exe" in quotes, which keep a path
    // with spaces in one piece.
    return "\"" + installFolder + "Setup.exe\" uninstall" + (quiet ? " auto" : "");
}

long WriteUninstallEntry(const std::string& installFolder, std::uint32_t sizeKb) {
    UniqueRegKey key;
    long status =
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, UninstallKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS) return status;
    // Every value is attempted even after one fails; the first error in this order is returned,
    // and the values that were written stay.
    const long results[] = {
        SetString(key.get(), "DisplayName", DisplayName),
        SetString(key.get(), "DisplayVersion", BREVALIS_VERSION),
        SetString(key.get(), "Publisher", Publisher),
        SetString(key.get(), "InstallLocation", installFolder),
        SetString(key.get(), "DisplayIcon", installFolder + "Palvex.exe"),
        SetString(key.get(), "UninstallString", UninstallCommand(installFolder, false)),
        SetString(key.get(), "QuietUninstallString", UninstallCommand(installFolder, true)),
        SetNumber(key.get(), "EstimatedSize", sizeKb),
        SetNumber(key.get(), "NoModify", 1),
        SetNumber(key.get(), "NoRepair", 1),
    };
    for (long result : results)
        if (result != ERROR_SUCCESS) return result;
    return ERROR_SUCCESS;
}

long DeleteUninstallEntry() {
    const long status = RegDeleteKeyA(HKEY_LOCAL_MACHINE, UninstallKeyPath);
    return status == ERROR_FILE_NOT_FOUND ? long(ERROR_SUCCESS) : status;
}

int RegisterUninstallEntry(const std::string& installFolder, std::uint32_t sizeKb, SetupLog& log) {
    return LogChange(log, WriteUninstallEntry(installFolder, sizeKb),
                     std::string("\xE9"
                                 "crite : HKLM\\") +
                         UninstallKeyPath,
                     "non \xE9"
                     "crite");
}

int RemoveUninstallEntry(SetupLog& log) {
    return LogChange(log, DeleteUninstallEntry(),
                     "supprim\xE9"
                     "e",
                     "non supprim\xE9"
                     "e");
}

std::vector<std::string> ReadRecordedShortcuts() {
    std::vector<std::string> paths;
    UniqueRegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, UninstallKeyPath, 0, KEY_QUERY_VALUE, key.put()) !=
        ERROR_SUCCESS)
        return paths;
    // The value may grow between the size query and the read.
    std::vector<char> data;
    for (;;) {
        DWORD type = 0;
        DWORD size = 0;
        if (RegQueryValueExA(key.get(), ShortcutsValue, nullptr, &type, nullptr, &size) !=
                ERROR_SUCCESS ||
            type != REG_MULTI_SZ)
            return paths;
        // The two spare zeros end the last string and the list even when the stored data lacks
        // them: the 3 bytes A, 0, B become A, 0, B, 0, 0 and yield two paths. An empty value
        // yields none.
        data.assign(size + 2, '\0');
        const long status = RegQueryValueExA(key.get(), ShortcutsValue, nullptr, &type,
                                             reinterpret_cast<BYTE*>(data.data()), &size);
        // The value outgrew the buffer since its size was asked, so both steps start again.
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS || type != REG_MULTI_SZ) return paths;
        data.resize(size + 2, '\0'); // stored strings need not end with their zeros
        break;
    }
    // An empty string ends the list, so the step past each path and its zero stops at the closing
    // zero.
    for (const char* at = data.data(); *at; at += std::string(at).size() + 1)
        paths.emplace_back(at);
    return paths;
}

long WriteRecordedShortcuts(const std::vector<std::string>& paths) {
    UniqueRegKey key;
    const long status =
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, UninstallKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS) return status;
    std::string data;
    // Each path gets its own zero and the list one more: "a" and "bc" make 6 bytes. No path may be
    // empty, since ReadRecordedShortcuts would stop there and lose those after it.
    for (const std::string& path : paths)
        data += path + '\0';
    data += '\0';
    return RegSetValueExA(key.get(), ShortcutsValue, 0, REG_MULTI_SZ,
                          reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size()));
}
