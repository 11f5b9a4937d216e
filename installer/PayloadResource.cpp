#include "PayloadResource.h"

#include "FolderSecurity.h"
#include "SetupLog.h"
#include "UniqueFile.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace {

const int ArchiveResourceId = 1;

std::string FileNamePart(const std::string& path) {
    auto cut = path.find_last_of("\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The module of our own executable, looked up by the file-name part of its
// full path.
HMODULE OwnModule() {
    return GetModuleHandleA(FileNamePart(OwnExecutablePath()).c_str());
}

struct ResourceBytes {
    const void* Data;
    DWORD Size;
};

// The archive resource; empty when it is missing.
ResourceBytes ArchiveResource() {
    HMODULE module = OwnModule();
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(ArchiveResourceId), "ZIP");
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    return {bytes, bytes ? SizeofResource(module, found) : 0};
}

// ---- What stands at the archive's name ------------------------------------------

// Removes a link itself, never what it points at: a link to a folder goes
// as a folder, one to a file as a file.
bool RemoveEntry(const std::string& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesA(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(path.c_str()) != 0
                                                   : DeleteFileA(path.c_str()) != 0;
}

// Removes a folder with what it holds; links inside are removed as links
// and never entered.
bool RemoveFolderTree(const std::string& folder) {
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            const std::string path = folder + "\\" + name;
            const DWORD attributes = found.dwFileAttributes;
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
                RemoveFolderTree(path);
            else
                RemoveEntry(path, attributes);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    return RemoveEntry(folder, GetFileAttributesA(folder.c_str()));
}

// What stood at path, in the log's words, or "" when nothing did.
std::string KindOf(DWORD attributes) {
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::string();
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return "un lien";
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? "un dossier" : "un fichier";
}

// Clears the name; false, with the error, when what stands there stays.
bool ClearName(const std::string& path, SetupLog* log, DWORD* error) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    const std::string kind = KindOf(attributes);
    if (kind.empty()) return true;
    const bool plainFolder =
        (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    const bool removed = plainFolder ? RemoveFolderTree(path) : RemoveEntry(path, attributes);
    *error = removed ? 0 : GetLastError();
    if (log)
        log->Write(removed ? "Supprim\xE9 avant l'\xE9"
                             "criture de l'archive temporaire : " +
                                 path + " (" + kind + ")"
                           : "Impossible de supprimer " + path + " (" + kind + ", " +
                                 ErrorText(*error) + ")");
    return removed;
}

// Creates the file new and writes the resource; the handle keeps write
// access and shares reading only.
UniqueFile CreateAndWrite(const std::string& path, const ResourceBytes& resource) {
    AdministratorsOnly security;
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, security.Attributes(),
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw InOutError(GetLastError());
    DWORD written = 0;
    if (!WriteFile(file.get(), resource.Data, resource.Size, &written, nullptr))
        throw InOutError(GetLastError());
    if (written != resource.Size) throw InOutError(ERROR_HANDLE_DISK_FULL);
    if (!FlushFileBuffers(file.get())) throw InOutError(GetLastError());
    return file;
}

// A handle for reading that shares reading only, taken over from the
// writing one without a moment when neither is open: a bridge that shares
// writing is opened while the writer is, the writer closed, the hold opened
// (it fails while anyone else can write) and the bridge closed. None of the
// three shares deletion, so the name stays this file throughout.
UniqueFile HoldForReading(const std::string& path, UniqueFile writer) {
    UniqueFile bridge(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!bridge) throw InOutError(GetLastError());
    if (!CloseHandle(writer.release())) throw InOutError(GetLastError());
    UniqueFile hold(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!hold) throw InOutError(GetLastError());
    return hold;
}

// True when the held file holds the resource, byte for byte: nothing wrote
// to it between the writer's close and the hold.
bool HoldsResource(HANDLE hold, const ResourceBytes& resource) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(hold, &size) || size.QuadPart != resource.Size) return false;
    std::vector<char> chunk(65536);
    const char* expected = static_cast<const char*>(resource.Data);
    DWORD offset = 0;
    while (offset < resource.Size) {
        DWORD got = 0;
        if (!ReadFile(hold, chunk.data(), DWORD(chunk.size()), &got, nullptr) || got == 0)
            return false;
        if (got > resource.Size - offset || std::memcmp(chunk.data(), expected + offset, got) != 0)
            return false;
        offset += got;
    }
    return true;
}

} // namespace

TemporaryArchive::TemporaryArchive(const std::string& path, const std::string& fallbackFolder,
                                   SetupLog* log)
    : Path_(path) {
    DWORD error = 0;
    if (!ClearName(Path_, log, &error)) {
        const std::string name = Path_.substr(Path_.find_last_of('\\') + 1);
        if (fallbackFolder.empty()) throw InOutError(error);
        Path_ = fallbackFolder + name;
        if (log)
            log->Write("Archive temporaire \xE9"
                       "crite dans " +
                       Path_);
        if (!ClearName(Path_, log, &error)) throw InOutError(error);
    }
    const ResourceBytes resource = ArchiveResource();
    try {
        Hold_ = HoldForReading(Path_, CreateAndWrite(Path_, resource));
        if (!HoldsResource(Hold_.get(), resource)) throw InOutError(ERROR_FILE_CORRUPT);
    } catch (...) {
        Hold_.reset();
        DeleteFileA(Path_.c_str());
        throw;
    }
}

TemporaryArchive::~TemporaryArchive() {
    Hold_.reset();
    DeleteFileA(Path_.c_str());
}

std::string OwnExecutablePath() {
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}
