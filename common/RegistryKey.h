// Registry access shared by both programs: the owner of an open key, and
// string values read and written with the system's result as the answer,
// so that each program reports a failure in its own way.
#pragma once

#include <windows.h>

#include <string>

#include "UniqueAny.h"

using UniqueRegKey = UniqueAny<CloseWith<HKEY, decltype(&RegCloseKey), RegCloseKey>>;

// Opens root\path with full access, creating it when missing. Returns the
// system's result; key holds the open key only on ERROR_SUCCESS. path is
// relative to root (no leading backslash).
LONG CreateKeyWithFullAccess(HKEY root, const char* path, UniqueRegKey& key);

// Reads the string value name of key into value. Plain and expandable
// strings are both taken as written; ERROR_FILE_NOT_FOUND when there is no
// such value, ERROR_INVALID_DATATYPE for a value of another type. value is
// "" on every failure.
LONG QueryStringValue(HKEY key, const char* name, std::string& value);

// Writes name as a plain string (REG_SZ). Returns the system's result.
LONG SetStringValue(HKEY key, const char* name, const std::string& data);
