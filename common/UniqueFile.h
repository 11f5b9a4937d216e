// The owners of Windows kernel handles: a file handle, whose "no handle"
// value is INVALID_HANDLE_VALUE rather than zero, and every other kind
// (tokens, processes, events), whose "no handle" is zero.
#pragma once

#include <windows.h>

#include "UniqueAny.h"

struct FileHandleTraits {
    using Type = HANDLE;
    static Type invalid() { return INVALID_HANDLE_VALUE; }
    static void close(Type handle) { CloseHandle(handle); }
};
using UniqueFile = UniqueAny<FileHandleTraits>;

struct KernelHandleTraits {
    using Type = HANDLE;
    static Type invalid() { return nullptr; }
    static void close(Type handle) { CloseHandle(handle); }
};
using UniqueHandle = UniqueAny<KernelHandleTraits>;
