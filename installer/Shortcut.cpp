// Shortcut creation with the shell's link object. The destination folders
// come from the current user's "Shell Folders" values; the Start Menu
// subfolder is made one level deep only, so a Start Menu without the
// subfolder's parent gets no shortcut.
#include "Shortcut.h"

#include "UniqueAny.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <vector>

namespace {

template <typename Interface> struct ComTraits {
    using Type = Interface*;
    static Type invalid() { return nullptr; }
    static void close(Type p) { p->Release(); }
};
template <typename Interface> using UniqueCom = UniqueAny<ComTraits<Interface>>;

using UniqueRegKey = UniqueAny<CloseWith<HKEY, decltype(&RegCloseKey), RegCloseKey>>;

const char ShellFoldersKey[] =
    "Software\\MicroSoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// A string value of the key; absent or unreadable reads as empty.
std::string ReadStringValue(HKEY key, const char* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0)
        return std::string();
    std::vector<char> buffer(size + 1, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                         &size) != ERROR_SUCCESS)
        return std::string();
    return std::string(buffer.data());
}

// Opened with full access and created when missing; an invalid key when
// that fails.
UniqueRegKey OpenShellFolders() {
    UniqueRegKey key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, ShellFoldersKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return UniqueRegKey();
    return key;
}

std::string FolderPartOf(const std::string& path) {
    auto cut = path.find_last_of("\\:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// The folder that receives the link, making the Start Menu subfolder.
std::string DestinationFolder(HKEY key, const std::string& Folder, const std::string& SubFolder,
                              bool InStartMenu, bool OnDesktop) {
    if (!Folder.empty()) return Folder;
    std::string destination;
    if (OnDesktop && key) destination = ReadStringValue(key, "Desktop");
    if (InStartMenu) {
        destination = (key ? ReadStringValue(key, "Start Menu") : std::string()) + '\\' + SubFolder;
        CreateDirectoryA(destination.c_str(), nullptr);
    }
    return destination;
}

std::wstring ToWide(const std::string& text) {
    int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], length);
    wide.resize(std::size_t(length - 1));
    return wide;
}

} // namespace

void CreateShortcut(const std::string& LinkName, const std::string& Target,
                    const std::string& Arguments, const std::string& WorkingFolder,
                    const std::string& Folder, const std::string& SubFolder, bool InStartMenu,
                    bool OnDesktop) {
    CoInitialize(nullptr);

    UniqueCom<IShellLinkA> link;
    HRESULT hr =
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                         IID_IShellLinkA, reinterpret_cast<void**>(link.put()));
    if (FAILED(hr))
        throw ShortcutError("Impossible de cr\xE9"
                            "er l'objet raccourci du shell",
                            hr);
    UniqueCom<IPersistFile> file;
    hr = link.get()->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.put()));
    if (FAILED(hr)) throw ShortcutError("L'objet raccourci du shell n'offre pas IPersistFile", hr);

    link.get()->SetArguments(Arguments.c_str());
    link.get()->SetPath(Target.c_str());
    link.get()->SetWorkingDirectory(
        (WorkingFolder.empty() ? FolderPartOf(Target) : WorkingFolder).c_str());

    UniqueRegKey key = OpenShellFolders();
    const std::string linkPath =
        DestinationFolder(key.get(), Folder, SubFolder, InStartMenu, OnDesktop) + '\\' + LinkName +
        ".lnk";
    file.get()->Save(ToWide(linkPath).c_str(), FALSE);
}
