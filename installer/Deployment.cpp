#include "Deployment.h"

#include "LongPath.h"
#include "PayloadResource.h"
#include "SetAside.h"
#include "SetupRules.h"
#include "UniqueFile.h"
#include "unzip.h"

#include <utility>

namespace {

const char TurnName[] = "Global\\BrevalisPalvexSetup";

const char NothingChanged[] = "\nRien n'a \xE9t\xE9 modifi\xE9 sur ce poste.";

std::string FolderOf(const std::string& path) {
    return path.substr(0, path.find_last_of('\\') + 1);
}

bool IsExistingFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The whole file; throws StoppedBeforeChanges when it cannot be read.
std::string ReadGivenFile(const std::string& path) {
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (file && ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) {
        if (got == 0) return bytes;
        bytes.append(chunk, got);
    }
    const DWORD error = GetLastError();
    throw StoppedBeforeChanges("Le fichier " + path + " ne peut pas \xEAtre lu (" +
                               ErrorText(error) + ")." + NothingChanged);
}

// Writes bytes into the temporary file just created for them and closes it.
bool WriteWholeFile(UniqueFile file, const std::string& bytes, DWORD* error) {
    DWORD written = 0;
    if (!file || !WriteFile(file.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr)) {
        *error = GetLastError();
        return false;
    }
    if (written != bytes.size()) {
        *error = ERROR_HANDLE_DISK_FULL;
        return false;
    }
    if (!CloseHandle(file.release())) {
        *error = GetLastError();
        return false;
    }
    return true;
}

} // namespace

GivenSettings ReadGivenSettings(const std::string& installFolder, char windowsDrive) {
    GivenSettings given;
    const std::string folder = FolderOf(OwnExecutablePath());
    if (IsSamePath(folder, installFolder)) return given;
    for (const char* name : {ServerSettingName, DrivesSettingName}) {
        const std::string source = folder + name;
        if (!IsExistingFile(source)) continue;
        const std::string bytes = ReadGivenFile(source);
        const std::string rule = BrokenSettingRule(name, bytes, windowsDrive);
        if (!rule.empty())
            throw StoppedBeforeChanges("Le fichier " + source + " n'est pas valable : " + rule +
                                       "." + NothingChanged);
        given.push_back({name, source, WithoutByteOrderMark(bytes)});
    }
    return given;
}

const GivenSetting* FindGivenSetting(const GivenSettings& given, const std::string& path) {
    const std::string name = path.substr(path.find_last_of('\\') + 1);
    for (const GivenSetting& setting : given)
        if (lstrcmpiA(setting.Name.c_str(), name.c_str()) == 0) return &setting;
    return nullptr;
}

int InstallGivenSettings(const GivenSettings& given, const std::string& installFolder,
                         SetupLog& log) {
    int failures = 0;
    for (const GivenSetting& setting : given) {
        const std::string target = installFolder + setting.Name;
        std::string temporary;
        DWORD error = 0;
        UniqueFile file = NewTemporaryFileBeside(target, &temporary, &error);
        const bool written = file && WriteWholeFile(std::move(file), setting.Bytes, &error);
        if (!written) {
            if (!temporary.empty()) DeleteFileA(temporary.c_str());
            log.Write("R\xE9glage fourni non install\xE9 : " + setting.Name + " (" +
                      ErrorText(error) + ")");
        } else if (PutInPlace(temporary, target, log)) {
            log.Write("R\xE9glage fourni install\xE9 : " + setting.Name + " (depuis " +
                      setting.Source + ")");
            continue;
        }
        ++failures;
    }
    return failures;
}

// ---- One run at a time ----------------------------------------------------------

namespace {

const char TurnLockName[] = "Palvex-Setup.lock";

std::string WindowsFolder() {
    char folder[MAX_PATH + 1] = {};
    const UINT length = GetWindowsDirectoryA(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(folder, length) : std::string();
}

// Opens the lock file with no sharing, making it when it is not there.
// INVALID_HANDLE_VALUE with the error when it cannot: a sharing violation
// while another run holds it.
HANDLE OpenTurnLock(const std::string& path, DWORD* error) {
    HANDLE lock =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    *error = lock == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    return lock;
}

// While another run holds the lock: its deletion as that run ends, or a
// file deleted on close in the short while before it goes, which refuses
// a new open as access denied.
bool HeldByAnotherRun(const std::string& path, DWORD error) {
    return error == ERROR_SHARING_VIOLATION ||
           (error == ERROR_ACCESS_DENIED &&
            GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES);
}

std::string NoWaitLine(DWORD error) {
    return "Verrou des ex\xE9"
           "cutions de Setup indisponible, ex\xE9"
           "cution sans attente (" +
           ErrorText(error) + ")";
}

} // namespace

std::string TurnLockPath() {
    return WindowsFolder() + "\\" + TurnLockName;
}

// The wait sleeps until a name changes in the Windows folder (the holder's
// lock file going is one) and then tries again; the notification is set up
// before each try, so a lock file that goes between the try and the wait
// still wakes it.
std::string SetupTurn::Take() {
    const std::string path = TurnLockPath();
    DWORD error = 0;
    Lock_.reset(OpenTurnLock(path, &error));
    if (Lock_) return std::string();
    if (!HeldByAnotherRun(path, error)) return NoWaitLine(error);
    const DWORD begun = GetTickCount();
    // The limit counts from the first wait, which is given all of it.
    bool waitedBefore = false;
    DWORD start = 0;
    for (;;) {
        const HANDLE change = FindFirstChangeNotificationA(WindowsFolder().c_str(), FALSE,
                                                           FILE_NOTIFY_CHANGE_FILE_NAME);
        if (change == INVALID_HANDLE_VALUE) return NoWaitLine(GetLastError());
        Lock_.reset(OpenTurnLock(path, &error));
        DWORD waited = WAIT_OBJECT_0;
        if (!Lock_ && HeldByAnotherRun(path, error)) {
            if (!waitedBefore) start = GetTickCount();
            const DWORD elapsed = waitedBefore ? GetTickCount() - start : 0;
            waitedBefore = true;
            waited = elapsed >= WaitLimitMs ? WAIT_TIMEOUT
                                            : WaitForSingleObject(change, WaitLimitMs - elapsed);
            if (waited == WAIT_FAILED) error = GetLastError();
        }
        FindCloseChangeNotification(change);
        if (Lock_)
            return "Attente de la fin d'une autre ex\xE9"
                   "cution de Setup : " +
                   std::to_string((GetTickCount() - begun) / 1000) + " s";
        if (waited == WAIT_TIMEOUT)
            throw StoppedBeforeChanges("Une autre ex\xE9"
                                       "cution de Setup n'a pas fini en " +
                                       std::to_string(WaitLimitMs / 60000) +
                                       " minutes : celle-ci s'arr\xEAte." + NothingChanged);
        if (waited == WAIT_FAILED || !HeldByAnotherRun(path, error)) return NoWaitLine(error);
    }
}
