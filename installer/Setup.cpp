// The installer: puts the logon client and its settings files into a fixed
// folder on the Windows drive by extracting the archive it carries as a
// resource, makes the client's shortcuts and starts the activation batch;
// with "activer" it activates the workstation itself instead and makes the
// shortcuts for every account, so that no one needs to visit it.
// It has no window of its own and runs once from top to bottom; the only
// things shown are the confirmation box and, when the run cannot go on, an
// error box; with "auto" nothing waits for a person: the error box is a line
// of the log and the exit code says the rest. Where nobody can answer at all
// (the machine's own account, a window station or desktop no one sees),
// nothing is shown or started for a person (PlanRun, SetupRules.h). A
// complete run also leaves a copy of itself in the folder, which
// "Setup.exe uninstall" removes again with the rest, and the entry of "Add
// or Remove Programs" that runs it.
// Every run after the confirmation writes its steps to the log Setup.log in
// the folder; a run stopped before it changed anything writes to the Windows
// folder's Palvex-Setup.log, as no installation may exist. Settings files
// given beside Setup.exe replace the archive's and the workstation's own,
// and runs take turns on the machine (Deployment.h).
//
// Exit codes, for deployment scripts (installation and uninstall alike):
//   0  complete run, or the user answered No;
//   1  the run was stopped, by an error box or with "auto" by its line in
//      the log: before anything changed, a folder of the installation's
//      path that is a link or whose owner does not administer the machine,
//      a settings file given beside Setup.exe that fails its check or cannot
//      be read, a wait for another run of Setup that ran out, or a question
//      that nobody can answer here; later, the temporary archive written
//      neither on the root nor in the folder, no shell link object, the
//      temporary copy of a damaged file that could not be removed; an
//      uninstall that cannot list the installed files changes nothing;
//   2  done, but something was skipped or failed: installing, an entry of
//      the archive (the file already there keeps its former version), a
//      shortcut, the uninstall copy or entry, the start of the activation
//      batch file, where nobody can answer the installation panel the
//      activation that "auto" alone leaves undone, or with "activer" the
//      registration at logon; removing, a file, a shortcut, the client's
//      registration or the entry.
#include "ClientShortcuts.h"
#include "Deployment.h"
#include "DllSearch.h"
#include "FolderSecurity.h"
#include "PayloadResource.h"
#include "RunSurroundings.h"
#include "SetAside.h"
#include "SetupLog.h"
#include "SetupRules.h"
#include "Shortcut.h"
#include "TextError.h"
#include "TqUnzip.h"
#include "Uninstall.h"
#include "UninstallEntry.h"
#include "WorkstationActivation.h"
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

// What the extraction's rules see.
struct ExtractionContext {
    SetupLog& Log;
    const GivenSettings& Given;
};

// A file takes its place by a rename, after a running program's file was
// set aside.
bool PlaceInstalledFile(const std::string& temporaryPath, const std::string& target,
                        void* context) {
    return PutInPlace(temporaryPath, target, static_cast<ExtractionContext*>(context)->Log);
}

// A settings file given beside Setup.exe has taken the archive's place
// already; otherwise the workstation's settings files stay where they exist.
bool KeepsWorkstationSetting(const std::string& target, void* context) {
    if (FindGivenSetting(static_cast<ExtractionContext*>(context)->Given, target)) return true;
    return IsWorkstationSetting(target) && IsExistingFile(target);
}

// Extracts the archive; answers the number of entries that failed or were
// skipped, and adds the size of the installed files to installedBytes. Each
// file takes its place only once it is complete and checked, so a file that
// fails leaves the former one; the workstation's settings files stay where
// they exist, and those given beside Setup.exe are in place already. A
// damaged entry whose partial file cannot be removed stops the run: the
// temporary archive is removed and the error box says where.
int ExtractPayload(const std::string& tempArchive, const std::string& installFolder,
                   const GivenSettings& given, SetupLog& log, std::uint64_t& installedBytes) {
    const auto logEntry = [&](const EntryReport& entry) {
        // A given file's own line says where it came from.
        if (entry.Outcome != EntryOutcome::KeptExisting ||
            !FindGivenSetting(given, entry.OutputPath))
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
    ExtractionContext context{log, given};
    ExtractionRules rules;
    rules.Place = &PlaceInstalledFile;
    rules.KeepExisting = &KeepsWorkstationSetting;
    rules.Context = &context;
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
        // The copy goes over the empty file made for it under a fresh name,
        // in the protected folder.
        DWORD error = 0;
        std::string temporary;
        // Closed at once: the copy opens it again.
        const bool made = bool(NewTemporaryFileBeside(copy, &temporary, &error));
        if (!made || !CopyFileA(own.c_str(), temporary.c_str(), FALSE)) {
            if (!temporary.empty()) error = GetLastError();
            log.Write("Programme de d\xE9sinstallation non copi\xE9 : " + copy + " (" +
                      ErrorText(error) + ")");
            if (!temporary.empty()) DeleteFileA(temporary.c_str());
            return 1;
        }
        if (!PutInPlace(temporary, copy, log)) return 1;
    }
    log.Write("Programme de d\xE9sinstallation en place : " + copy);
    installedBytes += FileSize(copy);
    return 0;
}

// The run's first lines: what it does and, when it had to, how it waited
// for its turn.
void LogStart(const std::string& what, const std::string& turnLine, bool askFirst, SetupLog& log) {
    log.Write(what + (askFirst ? "" : " (auto)"));
    if (!turnLine.empty()) log.Write(turnLine);
}

// The activation: the workstation itself with "activer"; otherwise the
// installation panel through active.bat, for a person to answer. Answers 1
// when the workstation is left unactivated by a failure or for want of
// anyone to answer the panel.
int Activate(const std::string& installFolder, const SetupCommand& command, RunPlan plan,
             SetupLog& log) {
    if (command.Activate) return ActivateWorkstation(installFolder, log);
    if (plan == RunPlan::InstallWithoutPanel) {
        log.Write("Personne ne peut r\xE9pondre ici au panneau d'installation : active.bat non "
                  "lanc\xE9, poste non activ\xE9 ; Setup.exe activer auto active le poste");
        return 1;
    }
    const bool started = StartActivationBatch(installFolder);
    log.Write(started ? "active.bat lanc\xE9" : "active.bat non lanc\xE9");
    return started ? 0 : 1;
}

int Install(const std::string& installFolder, const SetupCommand& command, RunPlan plan,
            SetupTurn& turn, SetupLog& log) {
    const bool askFirst = command.AskFirst;
    const std::string drive = WindowsDrive();
    const std::string tempArchive = DriveRoot(drive) + "TqSetup.dat";
    // Checked before anything changes: a folder on the way that a pupil
    // could have made, or a settings file that fails, stops the run here.
    CheckInstallFolder(installFolder);
    const GivenSettings given = ReadGivenSettings(installFolder, drive[0]);

    if (askFirst) {
        MakeProtectedInstallFolder(installFolder);
        if (!UserConfirms(ConfirmText)) return ExitComplete;
    }
    const std::string turnLine = turn.Take();
    const std::string protectionLine = MakeProtectedInstallFolder(installFolder);
    LogStart(std::string(command.Activate ? "Installation et activation" : "Installation") +
                 " de Brevalis Connexion " + BREVALIS_VERSION + " dans " + installFolder,
             turnLine, askFirst, log);
    if (!protectionLine.empty()) log.Write(protectionLine);
    for (const GivenSetting& setting : given)
        log.Write("R\xE9glage fourni \xE0 c\xF4t\xE9 de Setup.exe : " + setting.Source);

    RemoveAsideLeftovers(installFolder, log);
    // Whatever fails from here on is passed over, so that the rest is still
    // installed, and counted for the exit code.
    std::uint64_t installedBytes = 0;
    int failures = 0;
    {
        // Held unchangeable from its writing to the extraction's end, and
        // deleted then.
        const TemporaryArchive archive(tempArchive, installFolder, &log);
        failures += InstallGivenSettings(given, installFolder, log);
        failures += ExtractPayload(archive.Path(), installFolder, given, log, installedBytes);
    }
    failures += CopyUninstaller(installFolder, log, installedBytes);
    failures += MakeClientShortcuts(installFolder, command.Activate, log);
    failures += RegisterUninstallEntry(installFolder, KilobytesFor(installedBytes), log);
    failures += Activate(installFolder, command, plan, log);
    CoUninitialize();
    return failures == 0 ? ExitComplete : ExitIncomplete;
}

int RemoveInstallation(const std::string& installFolder, bool askFirst, SetupTurn& turn,
                       SetupLog& log) {
    // The folder is checked as the installation checks it, before anything
    // is removed: through a link on its path, or in a folder that a pupil
    // owns, the removal would reach what they chose. Again once the turn is
    // taken, since the wait may have been long.
    CheckInstallFolder(installFolder, FolderUse::Removal);
    if (askFirst && !UserConfirms(ConfirmUninstallText)) return ExitComplete;
    const std::string turnLine = turn.Take();
    CheckInstallFolder(installFolder, FolderUse::Removal);
    LogStart(std::string("D\xE9sinstallation de Brevalis Connexion ") + BREVALIS_VERSION + " de " +
                 installFolder,
             turnLine, askFirst, log);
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

int Run(const SetupCommand& command, RunPlan plan, SetupTurn& turn, SetupLog& log) {
    if (plan == RunPlan::StopBeforeAsking)
        throw StoppedBeforeChanges("Personne ne peut r\xE9pondre ici \xE0 la question de Setup "
                                   "(compte du syst\xE8me, ou station ou bureau que personne ne "
                                   "voit) : ajoutez auto \xE0 la ligne de commande.\nRien n'a "
                                   "\xE9t\xE9 modifi\xE9 sur ce poste.");
    const std::string installFolder = InstallFolder();
    if (command.Mode == SetupMode::Uninstall)
        return RemoveInstallation(installFolder, command.AskFirst, turn, log);
    return Install(installFolder, command, plan, turn, log);
}

// Writes the end of the run to the log; answers its exit code.
int Finish(SetupLog& log, int exitCode) {
    log.Write("Fin, code de sortie " + std::to_string(exitCode));
    return exitCode;
}

// The error box's text goes to the log; the box itself only to a person
// who is there to close it.
void Stop(SetupLog& log, const std::string& text, bool showBox) {
    std::string line = text;
    for (char& c : line)
        if (c == '\n') c = ' ';
    log.Write("Arr\xEAt : " + line);
    if (showBox) ShowError(text);
}

// The DLLs that Windows loads for Setup while it runs, beyond its imports
// (WINEDEBUG=+loaddll of a run: the input method and the theme library),
// taken from the system folder before anything asks for them by their bare
// names. The theme library is not among them: loaded at the start it makes
// the shell write the account's folder values again (Wine), so that a
// Desktop value the account lacks would be there for the shortcuts.
// netapi32, for the owner check, is loaded by its full path where it is
// used.
const char* const RunTimeDlls[] = {"imm32.dll"};

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    RestrictDllSearch();
    PreloadSystemDlls(RunTimeDlls, sizeof RunTimeDlls / sizeof RunTimeDlls[0]);
    const SetupCommand command =
        ParseSetupCommand(std::vector<std::string>(__argv + (__argc > 0 ? 1 : 0), __argv + __argc));
    const RunPlan plan = PlanRun(command, ThisRunsSurroundings());
    const bool showBox = command.AskFirst && plan == RunPlan::AsAsked;
    SetupLog log(InstallFolder() + LogName);
    // Held until the run's last line is written.
    SetupTurn turn;
    try {
        const int exitCode = Run(command, plan, turn, log);
        // A declined run has written nothing, and leaves nothing.
        return log.Started() ? Finish(log, exitCode) : exitCode;
    } catch (const StoppedBeforeChanges& error) {
        log.Redirect(RemovedInstallationLogPath());
        Stop(log, error.what(), showBox);
    } catch (const InOutError& error) {
        Stop(log, StopText(error), showBox);
    } catch (const ShortcutError& error) {
        Stop(log, StopText(error), showBox);
    } catch (const std::exception& error) {
        Stop(log, error.what(), showBox);
    }
    return Finish(log, ExitStopped);
}
