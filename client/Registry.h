// Registry access for the client's steps, where a failure ends the step: the
// shared access of RegistryKey.h with its failures raised as ClientError.
// Also the text of system errors.
#pragma once

#include <windows.h>

#include <string>

#include "ClientError.h"
#include "RegistryKey.h"

// CreateKeyWithFullAccess, for steps where a key that cannot be opened is an error.
UniqueRegKey OpenKeyOrThrow(HKEY root, const char* path);

// The string value name of key, "" when it does not exist. Plain and
// expandable strings are both taken as written; any other type, or a failed
// read, throws ClientError.
std::string ReadStringValue(HKEY key, const char* name);

// Writes name as a plain string (REG_SZ); throws ClientError on failure.
void WriteStringValue(HKEY key, const char* name, const std::string& data);
