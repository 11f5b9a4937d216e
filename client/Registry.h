// Registry access for the client: keys are opened with full access (created
// when missing) and closed by their owner at the end of the step; values are
// plain strings. Also the text of system errors.
#pragma once

#include <windows.h>

#include <string>

#include "ClientError.h"
#include "UniqueAny.h"

using UniqueRegKey = UniqueAny<CloseWith<HKEY, decltype(&RegCloseKey), RegCloseKey>>;

// Opens root\path with full access, creating it when missing. Returns the
// system's result; key holds the open key only on ERROR_SUCCESS. path is
// relative to root (no leading backslash).
LONG CreateKeyWithFullAccess(HKEY root, const char* path, UniqueRegKey& key);

// The same, for steps where a key that cannot be opened is an error.
UniqueRegKey OpenKeyOrThrow(HKEY root, const char* path);

// The string value name of key, "" when it does not exist. Plain and
// expandable strings are both taken as written; any other type, or a failed
// read, throws ClientError.
std::string ReadStringValue(HKEY key, const char* name);

// Writes name as a plain string (REG_SZ); throws ClientError on failure.
void WriteStringValue(HKEY key, const char* name, const std::string& data);
