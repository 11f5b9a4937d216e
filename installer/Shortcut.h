// Windows shortcuts (".lnk" files) made through the shell's link object.
#pragma once

#include <string>

#include "TextError.h"

// The shell's link object cannot be created or lacks IShellLinkA or
// IPersistFile. Nothing in the installer handles it: it ends the run as an
// input/output failure does.
class ShortcutError : public TextError {
  public:
    ShortcutError(const std::string& what, long hresult) : TextError(what), HResult(hresult) {}
    long HResult;
};

// Writes LinkName + ".lnk" pointing at Target. The folder that receives it is
// Folder when given; otherwise the desktop (OnDesktop) or the Start Menu
// folder + '\' + SubFolder (InStartMenu, made one level deep; it wins when
// both flags are set), both read from the current user's Shell Folders
// without opening the key for writing; expandable values are expanded. An
// empty WorkingFolder stores Target's own folder. Returns true when the link
// was saved; a shell folder whose value is missing saves nothing (rather than
// a link on the drive's root) and answers false. Initialises COM for the
// thread on every call; the caller releases it once at its end.
bool CreateShortcut(const std::string& LinkName, const std::string& Target,
                    const std::string& Arguments, const std::string& WorkingFolder,
                    const std::string& Folder, const std::string& SubFolder, bool InStartMenu,
                    bool OnDesktop);

// The folder that receives the link, as CreateShortcut chooses it: Folder
// when given, otherwise the Start Menu folder + '\' + SubFolder or the
// desktop. Empty when the shell folder it needs is not known, and when no
// place is asked for at all. Reads the registry only.
std::string ShortcutFolder(const std::string& Folder, const std::string& SubFolder,
                           bool InStartMenu, bool OnDesktop);

// A folder of every account from the machine's Shell Folders ("Common
// Desktop", "Common Start Menu"), read as the user's are; where the value is
// missing or empty, the shell's own answer for csidl (CSIDL_COMMON_...).
// Empty when neither knows it.
std::string CommonShellFolder(const char* valueName, int csidl);

// The path a shortcut file leads to, as stored; empty when the file cannot
// be loaded as a shortcut. Initialises and releases COM around the read.
std::string ShortcutTarget(const std::string& linkPath);
