// The Windows layer's file functions for UTF-8 paths: installed by
// UseUtf8Paths (platform_win32_utf8.cpp), so that a program that never asks
// for them (the installer) carries neither them nor their imports.
#pragma once

#include "platform.h"

struct Utf8PathFunctions {
    PlatformFile (*OpenForReading)(const char* path);
    PlatformFile (*CreateForWriting)(const char* path, int* osError);
    bool (*Delete)(const char* path);
    bool (*Replace)(const char* from, const char* to);
    bool (*Enter)(const char* path);
    bool (*Make)(const char* path);
    unsigned long (*Attributes)(const char* path); // INVALID_FILE_ATTRIBUTES on failure
    void (*SetAttributes)(const char* path, unsigned long attributes);
};

// Null: paths are in the ANSI code page.
extern const Utf8PathFunctions* Utf8Paths;

// A creation's GetLastError as the library reports it: both of Windows'
// "already there" errors are NameTakenError.
int CreationError(unsigned long error);
