// The machine-wide registration that starts the client at every logon of
// every account: one value of the machine's Run key. The client's
// "INSTALLER" and Setup's activation write it by the same rule, and Setup's
// uninstall removes it only when it names the installed client, so that it
// never undoes the registration of a client installed elsewhere.
//
// Format notes: the value "BREVALIS" under
// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run, a plain string
// (REG_SZ): the client's full path in double quotes, so that a path with
// blanks starts exactly that program. "INSTALLER" writes the path the client
// runs from, which Windows may give in its short 8.3 form
// ("C:\PROGRA~1\Palvex\Palvex.exe"); both forms name the same program. A
// 32-bit program on 64-bit Windows sees the key's 32-bit view, whose values
// Windows starts at logon too.
#pragma once

#include "RegistryKey.h"

#include <windows.h>

#include <string>

extern const char RunKeyPath[]; // below HKEY_LOCAL_MACHINE
extern const char RunValueName[];

// The value's data for the program at programPath: the path in double quotes.
std::string RunValueData(const std::string& programPath);

// Opens the Run key with full access, created when missing; the system's
// result (key holds the open key only on ERROR_SUCCESS).
LONG OpenRunKey(UniqueRegKey& key);

// Writes the registration of programPath into the open Run key; the
// system's result.
LONG WriteRunValue(HKEY runKey, const std::string& programPath);

// The value's data as it stands; ERROR_FILE_NOT_FOUND when there is no such
// value (or key), ERROR_INVALID_DATATYPE for a value that is no string.
LONG ReadRunValue(std::string& data);

// Deletes the value; ERROR_FILE_NOT_FOUND when there is none.
LONG DeleteRunValue();

// True when data is the registration of programPath: one path in double
// quotes, the same as programPath once both are expanded to their long form,
// letters in any case.
bool RunValueNames(const std::string& data, const std::string& programPath);
