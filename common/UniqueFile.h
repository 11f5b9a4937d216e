// The owner of a Windows file handle, whose "no handle" value is
// INVALID_HANDLE_VALUE rather than zero.
#pragma once

#include <windows.h>

#include "UniqueAny.h"

struct FileHandleTraits {
    using Type = HANDLE;
    static Type invalid() { return INVALID_HANDLE_VALUE; }
    static void close(Type handle) { CloseHandle(handle); }
};
using UniqueFile = UniqueAny<FileHandleTraits>;
