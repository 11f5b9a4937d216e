// Shortcut creation with the shell's link object. The destination folders
// come from the current user's "Shell Folders" values, or the machine's for
// every account, read without writing anything there; the Start Menu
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

// A folder path from the key: plain strings as written, expandable ones
// with their environment variables expanded. Absent, unreadable or of
// another type reads as empty.
std::string ReadFolderValue(HKEY key, const char* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0)
        return std::string();
    std::vector<char> buffer(size + 1, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                         &size) != ERROR_SUCCESS)
        return std::string();
    const std::string value(buffer.data());
    if (type != REG_EXPAND_SZ) return value;
    // The expanded text may grow between the size query and the expansion.
    for (DWORD room = static_cast<DWORD>(value.size()) + 1;;) {
        std::vector<char> expanded(room, '\0');
        const DWORD needed = ExpandEnvironmentStringsA(value.c_str(), expanded.data(), room);
        if (needed == 0) return std::string();
        if (needed <= room) return std::string(expanded.data());
        room = needed;
    }
}

// Opened for reading only: the installer writes nothing under the shell
// folders. An invalid key when it does not exist.
UniqueRegKey OpenShellFolders(HKEY root = HKEY_CURRENT_USER) {
    UniqueRegKey key;
    if (RegOpenKeyExA(root, ShellFoldersKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return UniqueRegKey();
    return key;
}

// COM for one call, released on every path.
struct ComForThisCall {
    ComForThisCall() : Initialised(SUCCEEDED(CoInitialize(nullptr))) {}
    ~ComForThisCall() {
        if (Initialised) CoUninitialize();
    }
    ComForThisCall(const ComForThisCall&) = delete;
    ComForThisCall& operator=(const ComForThisCall&) = delete;
    bool Initialised;
};

std::string FolderPartOf(const std::string& path) {
    auto cut = path.find_last_of("\\:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// The text in UTF-16 with its terminating zero; empty text when it cannot be
// converted. A vector rather than a std::wstring: the run time's wide string
// class would come into Setup.exe whole (35 KB) for this one conversion.
std::vector<wchar_t> ToWide(const std::string& text) {
    int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) return std::vector<wchar_t>(1, L'\0');
    std::vector<wchar_t> wide(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), length);
    return wide;
}

} // namespace

std::string ShortcutFolder(const std::string& Folder, const std::string& SubFolder,
                           bool InStartMenu, bool OnDesktop) {
    if (!Folder.empty()) return Folder;
    if (!InStartMenu && !OnDesktop) return std::string();
    UniqueRegKey key = OpenShellFolders();
    if (!key) return std::string();
    if (!InStartMenu) return ReadFolderValue(key.get(), "Desktop");
    const std::string startMenu = ReadFolderValue(key.get(), "Start Menu");
    return startMenu.empty() ? std::string() : startMenu + '\\' + SubFolder;
}

bool CreateShortcut(const std::string& LinkName, const std::string& Target,
                    const std::string& Arguments, const std::string& WorkingFolder,
                    const std::string& Folder, const std::string& SubFolder, bool InStartMenu,
                    bool OnDesktop) {
    // Read before COM and the shell are at work: they write their own idea
    // of some Shell Folders values as they start, and the link goes where
    // the user's registry said.
    const std::string folder = ShortcutFolder(Folder, SubFolder, InStartMenu, OnDesktop);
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

    // Without the shell folder's path the link would land on the root of the
    // current drive: it is not saved at all.
    const bool placeAsked = !Folder.empty() || InStartMenu || OnDesktop;
    if (placeAsked && folder.empty()) return false;
    // The Start Menu subfolder, one level only.
    if (Folder.empty() && InStartMenu) CreateDirectoryA(folder.c_str(), nullptr);
    const std::string linkPath = folder + '\\' + LinkName + ".lnk";
    return SUCCEEDED(file.get()->Save(ToWide(linkPath).data(), FALSE));
}

std::string CommonShellFolder(const char* valueName, int csidl) {
    if (UniqueRegKey key = OpenShellFolders(HKEY_LOCAL_MACHINE)) {
        const std::string folder = ReadFolderValue(key.get(), valueName);
        if (!folder.empty()) return folder;
    }
    char folder[MAX_PATH + 1] = {};
    if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder)))
        return std::string();
    return folder;
}

std::string ShortcutTarget(const std::string& linkPath) {
    ComForThisCall com;
    UniqueCom<IShellLinkA> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(link.put()))))
        return std::string();
    UniqueCom<IPersistFile> file;
    if (FAILED(
            link.get()->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.put()))) ||
        FAILED(file.get()->Load(ToWide(linkPath).data(), STGM_READ)))
        return std::string();
    char target[MAX_PATH + 1] = {};
    if (FAILED(link.get()->GetPath(target, sizeof target, nullptr, SLGP_RAWPATH)))
        return std::string();
    return target;
}
