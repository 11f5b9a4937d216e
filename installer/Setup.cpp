// The installer: puts the logon client and its settings files into a fixed
// folder on the Windows drive by extracting the archive it carries as a
// resource, makes the client's shortcuts and starts the activation batch.
// It has no window of its own and runs once from top to bottom; the only
// things shown are the confirmation box and, when the run cannot go on, an
// error box.
//
// Exit codes, for deployment scripts:
//   0  complete installation, or the user answered No;
//   1  the run was stopped by an error box (temporary archive not written,
//      no shell link object, a damaged file that could not be removed);
//   2  installed, but something was skipped or failed: an entry of the
//      archive, a shortcut, or the start of the activation batch file.
#include "Shortcut.h"
#include "TqUnzip.h"
#include "UniqueFile.h"
#include "unzip.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

const char ConfirmText[] = "OK pour installer ?";
const char ConfirmCaption[] = "BREVALIS CONNEXION POUR WINDOWS XP";
const char ErrorCaption[] = "Setup";
const int ArchiveResourceId = 1;

const int ExitComplete = 0;
const int ExitStopped = 1;
const int ExitIncomplete = 2;

// A failed create, write or close of the temporary archive, with the OS
// error captured at once.
class InOutError {
  public:
    explicit InOutError(DWORD code) : Code(code) {}
    DWORD Code;
};

std::string WindowsDrive() {
    char folder[261] = {};
    GetWindowsDirectoryA(folder, sizeof folder);
    return std::string(folder, 2);
}

std::string DriveRoot(const std::string& drive) {
    return drive + '\\';
}

bool UserConfirms() {
    return MessageBoxA(nullptr, ConfirmText, ConfirmCaption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

std::string FileNamePart(const std::string& path) {
    auto cut = path.find_last_of("\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The module of our own executable, looked up by the file-name part of its
// full path.
HMODULE OwnModule() {
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return GetModuleHandleA(FileNamePart(path).c_str());
}

// Copies the archive resource to path in one write. A missing resource
// writes an empty file, in which the extraction then finds nothing.
void WriteArchiveResource(const std::string& path) {
    HMODULE module = OwnModule();
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(ArchiveResourceId), "ZIP");
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    DWORD size = bytes ? SizeofResource(module, found) : 0;

    UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw InOutError(GetLastError());
    DWORD written = 0;
    BOOL wrote = WriteFile(file.get(), bytes, size, &written, nullptr);
    DWORD writeError = wrote ? (written == size ? 0 : ERROR_HANDLE_DISK_FULL) : GetLastError();
    BOOL closed = CloseHandle(file.release());
    DWORD closeError = closed ? 0 : GetLastError();
    if (writeError != 0) throw InOutError(writeError);
    if (closeError != 0) throw InOutError(closeError);
}

std::string SystemDescription(DWORD code) {
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n'))
        text[--length] = '\0';
    return text;
}

void ShowError(const std::string& text) {
    MessageBoxA(nullptr, text.c_str(), ErrorCaption, MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

// Returns the number of shortcuts that could not be saved.
int MakeShortcuts(const std::string& installFolder) {
    const std::string client = installFolder + "Palvex.exe";
    const char startMenuFolder[] = "Programmes\\Palvex";
    const bool saved[] = {
        CreateShortcut("Brevalis Connexion 2", client, "", installFolder, "", "", false, true),
        CreateShortcut("Brevalis Connexion 2", client, "", installFolder, "", startMenuFolder, true,
                       false),
        CreateShortcut("Brevalis Connexion 2 Activation", installFolder + "active.bat", "",
                       installFolder, "", startMenuFolder, true, false),
        CreateShortcut("Brevalis Connexion 2 D\xE9sactivation", installFolder + "desactive.bat", "",
                       installFolder, "", startMenuFolder, true, false),
    };
    int missing = 0;
    for (bool ok : saved)
        if (!ok) ++missing;
    return missing;
}

bool IsExistingFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Opens the installation's own active.bat, by its full path: a bare name
// would let the shell find another folder's batch file when the extraction
// of ours failed. Returns false when it was not started.
bool StartActivationBatch(const std::string& installFolder) {
    const std::string batch = installFolder + "active.bat";
    if (!IsExistingFile(batch)) return false;
    const HINSTANCE started = ShellExecuteA(nullptr, "open", batch.c_str(), nullptr,
                                            installFolder.c_str(), SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(started) > 32;
}

// Extracts the archive; answers the number of entries that failed or were
// skipped. A damaged entry whose partial file cannot be removed stops the
// run: the temporary archive is removed and the error box says where.
int ExtractPayload(const std::string& tempArchive, const std::string& installFolder) {
    try {
        return ExtractArchiveToFolder(tempArchive, installFolder);
    } catch (const ZipOutputDeleteError&) {
        DeleteFileA(tempArchive.c_str());
        throw std::runtime_error("Un fichier endommag\xE9 n'a pas pu \xEAtre supprim\xE9 dans " +
                                 installFolder + ".\nL'installation est interrompue.");
    }
}

int Install(bool askFirst) {
    const std::string drive = WindowsDrive();
    const std::string installFolder = drive + "\\program files\\Palvex\\";
    const std::string tempArchive = DriveRoot(drive) + "TqSetup.dat";

    CreateFolderPath(installFolder);
    if (askFirst && !UserConfirms()) return ExitComplete;

    WriteArchiveResource(tempArchive);
    // Whatever fails from here on is passed over, so that the rest is still
    // installed, and counted for the exit code.
    int failures = ExtractPayload(tempArchive, installFolder);
    DeleteFileA(tempArchive.c_str());
    failures += MakeShortcuts(installFolder);
    if (!StartActivationBatch(installFolder)) ++failures;
    CoUninitialize();
    return failures == 0 ? ExitComplete : ExitIncomplete;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const bool askFirst = !(__argc > 1 && std::string(__argv[1]) == "auto");
    try {
        return Install(askFirst);
    } catch (const InOutError& error) {
        char code[32];
        std::snprintf(code, sizeof code, "%lu", static_cast<unsigned long>(error.Code));
        ShowError(std::string("Erreur d'entr\xE9"
                              "e/sortie ") +
                  code + ".\n" + SystemDescription(error.Code));
    } catch (const ShortcutError& error) {
        char code[32];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(error.HResult));
        ShowError(std::string(error.what()) + " (" + code + ").\n" +
                  SystemDescription(DWORD(error.HResult)));
    } catch (const std::exception& error) {
        ShowError(error.what());
    }
    return ExitStopped;
}
