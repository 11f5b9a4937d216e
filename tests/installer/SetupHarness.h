// What the Wine tests of Setup.exe share: where it installs, its exit codes
// and waits, and the helpers that make a copy of Setup.exe carrying another
// archive, wait for a run while watching for windows and end the clients a
// run started. The including target defines SETUP_EXE.
#pragma once

#include "WinDriver.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace setupharness {

inline const std::string InstallFolder = "C:\\program files\\Palvex\\";
constexpr char InstallLog[] = "C:\\program files\\Palvex\\Setup.log";
constexpr char TempArchive[] = "C:\\TqSetup.dat";
constexpr char ShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr DWORD SetupTimeoutMs = 120000;
constexpr DWORD ClientTimeoutMs = 60000;
constexpr long ExitComplete = 0;
constexpr long ExitStopped = 1;
constexpr long ExitIncomplete = 2;

inline std::string Installed(const std::string& name) {
    return InstallFolder + name;
}

// A folder of the shell (Desktop, Programs, Personal ...) as the registry
// gives it.
inline std::string ShellFolder(const char* value) {
    return windriver::ReadRegString(HKEY_CURRENT_USER, ShellFolders, value).value_or("");
}

// A copy of Setup.exe in `folder` that carries `archive` as its archive
// resource instead of the payload; answers the copy's path.
inline std::string SetupCarrying(const std::string& folder, const std::string& archive) {
    windriver::MakeFolders(folder);
    const std::string copy = windriver::JoinPath(folder, "Setup.exe");
    windriver::CopyFileTo(windriver::UnixToWindowsPath(SETUP_EXE), copy);
    HANDLE update = BeginUpdateResourceA(copy.c_str(), FALSE);
    EXPECT_NE(update, nullptr) << "cannot update " << copy;
    if (!update) return copy;
    EXPECT_TRUE(UpdateResourceA(update, "ZIP", MAKEINTRESOURCEA(1),
                                MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH),
                                const_cast<char*>(archive.data()), DWORD(archive.size())));
    EXPECT_TRUE(EndUpdateResourceA(update, FALSE));
    return copy;
}

// The run's exit code (-1 when it did not end in time); *shown tells whether
// it showed a window meanwhile.
inline long WaitWatchingForWindows(const windriver::Process& process, bool* shown) {
    const auto code = windriver::WaitForExitWatchingWindows(process, SetupTimeoutMs, shown);
    return code ? long(*code) : -1;
}

// Ends every client window's process, including one that a batch file
// started while an earlier one ended.
inline void EndEveryClient() {
    for (int round = 0; round < 3; ++round)
        for (HWND form : windriver::TopLevelWindows(0, "TForm1"))
            windriver::EndProcessOf(form);
}

} // namespace setupharness
