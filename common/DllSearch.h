// Where Windows may look for the DLLs a program loads while it runs. A
// program started from a downloads folder or a share that others can write
// must not pick up a DLL that someone left beside it or in the current
// folder: the search is narrowed at start, before anything loads a DLL by
// its bare name.
#pragma once

#include <cstddef>

// Takes the current folder out of the search (SetDllDirectoryA(""), XP SP1)
// and, where Windows has it (Windows 7 with its loader update, and later),
// searches the system folder only (SetDefaultDllDirectories, reached
// through GetProcAddress). On XP without the latter, the program's own
// folder still comes first for a bare name: PreloadSystemDlls covers that.
void RestrictDllSearch();

// Loads each of the named DLLs from the system folder by its full path (and
// their own imports from there too), so that a later load by the bare name
// finds the module already there and the program's own folder is never
// searched for it. A name that is not in the system folder is passed over.
void PreloadSystemDlls(const char* const* names, std::size_t count);
