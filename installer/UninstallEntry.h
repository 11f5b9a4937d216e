// The installation's entry in "Add or Remove Programs": one key under the
// machine's Uninstall key, of the same name for every version, so that an
// upgrade replaces it. A 32-bit Setup on 64-bit Windows writes it to the
// 32-bit view of the registry, where that panel looks for 32-bit programs.
#pragma once

#include "SetupLog.h"

#include <cstdint>
#include <string>
#include <vector>

// Below HKEY_LOCAL_MACHINE.
extern const char UninstallKeyPath[];

// The command lines that remove the installation, as the entry holds them:
// the installed Setup.exe, quoted, with "uninstall" (and "auto").
std::string UninstallCommand(const std::string& installFolder, bool quiet);

// Writes the entry; the system's result (ERROR_SUCCESS when every value is
// written).
long WriteUninstallEntry(const std::string& installFolder, std::uint32_t sizeKb);

// Deletes the entry; ERROR_SUCCESS also when there was none.
long DeleteUninstallEntry();

// The same, logged; each answers 1 when it failed, else 0.
int RegisterUninstallEntry(const std::string& installFolder, std::uint32_t sizeKb, SetupLog& log);
int RemoveUninstallEntry(SetupLog& log);

// ---- Shortcuts recorded -----------------------------------------------------
// The full path of every shortcut that a run of Setup made, whichever
// account's folder it lies in, so that the uninstall finds them all: the
// value "Shortcuts" of the entry (REG_MULTI_SZ, one path per string). The
// machine's part of the registry, where pupils cannot write.

// The recorded paths; none when there is no record.
std::vector<std::string> ReadRecordedShortcuts();

// Replaces the record with paths; the system's result.
long WriteRecordedShortcuts(const std::vector<std::string>& paths);
