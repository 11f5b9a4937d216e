// The installer: puts the logon client and its settings files into a fixed
// folder on the Windows drive by extracting the archive it carries as a
// resource, makes the client's shortcuts and starts the activation batch.
// It has no window of its own and runs once from top to bottom; the only
// things shown are the confirmation box and, when the run cannot go on, an
// error box. A complete run also leaves a copy of itself in the folder,
// which "Setup.exe uninstall" removes again with the rest, and the entry of
// "Add or Remove Programs" that runs it. Every run after the confirmation
// writes its steps to the log Setup.log in the folder.
//
// Exit codes, for deployment scripts (installation and uninstall alike):
//   0  complete run, or the user answered No;
//   1  the run was stopped by an error box (temporary archive not written,
//      no shell link object, the temporary copy of a damaged file that
//      could not be removed); an uninstall that cannot list the installed
//      files changes nothing;
//   2  done, but something was skipped or failed: installing, an entry of
//      the archive (the file already there keeps its former version), a
//      shortcut, the uninstall copy or entry, or the start of the
//      activation batch file; removing, a file, a shortcut, the client's
//      registration or the entry.
#include "ClientShortcuts.h"
#include "PayloadResource.h"
#include "SetAside.h"
#include "SetupLog.h"
#include "SetupRules.h"
#include "Shortcut.h"
#include "TextError.h"
#include "TqUnzip.h"
#include "Uninstall.h"
#include "UninstallEntry.h"
#include "unzip.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

const char ConfirmText[] = "OK pour installer ?";
const char ConfirmUninstallText[] = "OK pour d\xE9sinstaller ?";
const char ConfirmCaption[] = "BREVALIS CONNEXION POUR WINDOWS XP";
const char ErrorCaption[] = "Setup";
const char LogName[] = "Setup.log";

const int ExitComplete = 0;
const int ExitStopped = 1;
const int ExitIncomplete = 2;

std::string WindowsDrive() {
    char folder[261] = {};
    GetWindowsDirectoryA(folder, sizeof folder);
    return std::string(folder, 2);
}

std::string DriveRoot(const std::string& drive) {
    return drive + '\\';
}

bool UserConfirms(const char* text) {
    return MessageBoxA(nullptr, text, ConfirmCaption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

std::string InstallFolder() {
    return WindowsDrive() + "\\program files\\Palvex\\";
}

void ShowError(const std::string& text) {
    MessageBoxA(nullptr, text.c_str(), ErrorCaption, MB_OK | MB_ICONERROR | MB_TASKMODAL);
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

std::uint64_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::string TemporaryPath(const std::string& path) {
    char temporary[MaxPathBytes + 1] = {};
    TemporaryPathFor(path.c_str(), temporary);
    return temporary;
}

// A file takes its place by a rename, after a running program's file was
// set aside (the context is the log); a workstation's settings files stay
// where they exist.
bool PlaceInstalledFile(const std::string& target, void* log) {
    return PutInPlace(TemporaryPath(target), target, *static_cast<SetupLog*>(log));
}

bool KeepsWorkstationSetting(const std::string& target, void*) {
    return IsWorkstationSetting(target) && IsExistingFile(target);
}

// Extracts the archive; answers the number of entries that failed or were
// skipped, and adds the size of the installed files to installedBytes. Each
// file takes its place only once it is complete and checked, so a file that
// fails leaves the former one; the workstation's settings files stay where
// they exist. A damaged entry whose partial file cannot be removed stops
// the run: the temporary archive is removed and the error box says where.
int ExtractPayload(const std::string& tempArchive, const std::string& installFolder, SetupLog& log,
                   std::uint64_t& installedBytes) {
    const auto logEntry = [&](const EntryReport& entry) {
        log.Write(DescribeEntry(entry.Outcome, entry.Item.Name, entry.Result));
        const bool formerStays =
            entry.Outcome == EntryOutcome::Failed && IsExistingFile(entry.OutputPath);
        if (formerStays)
            log.Write("Version pr\xE9"
                      "c\xE9"
                      "dente conserv\xE9"
                      "e : " +
                      entry.Item.Name);
        if (formerStays || entry.Outcome == EntryOutcome::Extracted ||
            entry.Outcome == EntryOutcome::KeptExisting)
            installedBytes += FileSize(entry.OutputPath);
    };
    ExtractionRules rules;
    rules.Place = &PlaceInstalledFile;
    rules.KeepExisting = &KeepsWorkstationSetting;
    rules.Context = &log;
    try {
        return ExtractArchiveToFolder(tempArchive, installFolder, logEntry, nullptr, rules);
    } catch (const ZipOutputDeleteError&) {
        DeleteFileA(tempArchive.c_str());
        throw TextError("Un fichier endommag\xE9 n'a pas pu \xEAtre supprim\xE9 dans " +
                        installFolder + ".\nL'installation est interrompue.");
    }
}

// Leaves a copy of this program in the folder for the uninstall, written
// beside the former one and put in its place (a copy that runs is set aside
// first). Answers 1 when there is none.
int CopyUninstaller(const std::string& installFolder, SetupLog& log,
                    std::uint64_t& installedBytes) {
    const std::string own = OwnExecutablePath();
    const std::string copy = installFolder + "Setup.exe";
    if (lstrcmpiA(own.c_str(), copy.c_str()) != 0) {
        const std::string temporary = TemporaryPath(copy);
        if (!CopyFileA(own.c_str(), temporary.c_str(), FALSE)) {
            log.Write("Programme de d\xE9sinstallation non copi\xE9 : " + copy + " (" +
                      ErrorText(GetLastError()) + ")");
            DeleteFileA(temporary.c_str());
            return 1;
        }
        if (!PutInPlace(temporary, copy, log)) return 1;
    }
    log.Write("Programme de d\xE9sinstallation en place : " + copy);
    installedBytes += FileSize(copy);
    return 0;
}

int Install(const std::string& installFolder, bool askFirst, SetupLog& log) {
    const std::string drive = WindowsDrive();
    const std::string tempArchive = DriveRoot(drive) + "TqSetup.dat";

    CreateFolderPath(installFolder);
    if (askFirst && !UserConfirms(ConfirmText)) return ExitComplete;
    log.Write(std::string("Installation de Brevalis Connexion ") + BREVALIS_VERSION + " dans " +
              installFolder + (askFirst ? "" : " (auto)"));

    RemoveAsideLeftovers(installFolder, log);
    WriteArchiveResource(tempArchive);
    // Whatever fails from here on is passed over, so that the rest is still
    // installed, and counted for the exit code.
    std::uint64_t installedBytes = 0;
    int failures = ExtractPayload(tempArchive, installFolder, log, installedBytes);
    DeleteFileA(tempArchive.c_str());
    failures += CopyUninstaller(installFolder, log, installedBytes);
    failures += MakeClientShortcuts(installFolder, log);
    failures += RegisterUninstallEntry(installFolder, KilobytesFor(installedBytes), log);
    const bool started = StartActivationBatch(installFolder);
    log.Write(started ? "active.bat lanc\xE9" : "active.bat non lanc\xE9");
    if (!started) ++failures;
    CoUninitialize();
    return failures == 0 ? ExitComplete : ExitIncomplete;
}

int RemoveInstallation(const std::string& installFolder, bool askFirst, SetupLog& log) {
    if (askFirst && !UserConfirms(ConfirmUninstallText)) return ExitComplete;
    log.Write(std::string("D\xE9sinstallation de Brevalis Connexion ") + BREVALIS_VERSION + " de " +
              installFolder + (askFirst ? "" : " (auto)"));
    return Uninstall(installFolder, log) == 0 ? ExitComplete : ExitIncomplete;
}

// The text of the error box for a failure that stops the run.
std::string StopText(const InOutError& error) {
    return "Erreur d'entr\xE9"
           "e/sortie " +
           std::to_string(error.Code) + ".\n" + SystemDescription(error.Code);
}

std::string StopText(const ShortcutError& error) {
    const std::string code = "0x" + Digits(static_cast<std::uint32_t>(error.HResult), 8, 16);
    return std::string(error.what()) + " (" + code + ").\n" +
           SystemDescription(DWORD(error.HResult));
}

int Run(const SetupCommand& command, SetupLog& log) {
    const std::string installFolder = InstallFolder();
    if (command.Mode == SetupMode::Uninstall)
        return RemoveInstallation(installFolder, command.AskFirst, log);
    return Install(installFolder, command.AskFirst, log);
}

// Writes the end of the run to the log; answers its exit code.
int Finish(SetupLog& log, int exitCode) {
    log.Write("Fin, code de sortie " + std::to_string(exitCode));
    return exitCode;
}

void Stop(SetupLog& log, const std::string& text) {
    std::string line = text;
    for (char& c : line)
        if (c == '\n') c = ' ';
    log.Write("Arr\xEAt : " + line);
    ShowError(text);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const SetupCommand command =
        ParseSetupCommand(std::vector<std::string>(__argv + (__argc > 0 ? 1 : 0), __argv + __argc));
    SetupLog log(InstallFolder() + LogName);
    try {
        const int exitCode = Run(command, log);
        // A declined run has written nothing, and leaves nothing.
        return log.Started() ? Finish(log, exitCode) : exitCode;
    } catch (const InOutError& error) {
        Stop(log, StopText(error));
    } catch (const ShortcutError& error) {
        Stop(log, StopText(error));
    } catch (const std::exception& error) {
        Stop(log, error.what());
    }
    return Finish(log, ExitStopped);
}
