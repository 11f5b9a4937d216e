// Loads a ".lnk" file back with the shell's link object and gives what it
// stores, so that tests check shortcuts the way the shell itself reads them.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <optional>
#include <string>

// A link is read by having the shell's COM object load the file through IPersistFile and then
// asking the same object, through IShellLinkA, for what it now holds. Nothing comes back when the
// object cannot be made or the file does not load. A query that fails leaves only its own field
// empty, so a loaded link can still have blanks.
struct StoredLink {
    std::string path;
    std::string workingFolder;
    std::string arguments;
};

inline std::optional<StoredLink> LoadShellLink(const std::string& linkPath) {
    CoInitialize(nullptr);
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link))))
        return std::nullopt;
    std::optional<StoredLink> stored;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        wchar_t wide[MAX_PATH * 2] = {};
        MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, wide, MAX_PATH * 2);
        if (SUCCEEDED(file->Load(wide, STGM_READ))) {
            char text[MAX_PATH * 2] = {};
            StoredLink s;
            // The raw form keeps environment variables in a stored path unexpanded.
            if (SUCCEEDED(link->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH))) s.path = text;
            text[0] = '\0';
            if (SUCCEEDED(link->GetWorkingDirectory(text, sizeof text))) s.workingFolder = text;
            text[0] = '\0';
            if (SUCCEEDED(link->GetArguments(text, sizeof text))) s.arguments = text;
            stored = s;
        }
        file->Release();
    }
    link->Release();
    return stored;
}
