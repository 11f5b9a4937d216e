#include "Deployment.h"

#include "PayloadResource.h"
#include "SetAside.h"
#include "SetupRules.h"
#include "UniqueFile.h"
#include "unzip.h"

namespace {

const char TurnName[] = "Global\\BrevalisPalvexSetup";

const char NothingChanged[] = "\nRien n'a \xE9t\xE9 modifi\xE9 sur ce poste.";

std::string FolderOf(const std::string& path) {
    return path.substr(0, path.find_last_of('\\') + 1);
}

// The long form of an existing path, so that a short name (PROGRA~1) and
// its long name compare equal; the path itself when there is none.
std::string LongPath(const std::string& path) {
    char longPath[MAX_PATH + 1] = {};
    const DWORD length = GetLongPathNameA(path.c_str(), longPath, sizeof longPath);
    return length > 0 && length <= MAX_PATH ? std::string(longPath, length) : path;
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

bool WriteWholeFile(const std::string& path, const std::string& bytes, DWORD* error) {
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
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
    if (lstrcmpiA(LongPath(folder).c_str(), LongPath(installFolder).c_str()) == 0) return given;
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
        char temporary[MaxPathBytes + 1] = {};
        DWORD error = ERROR_FILENAME_EXCED_RANGE;
        const bool written = TemporaryPathFor(target.c_str(), temporary) &&
                             WriteWholeFile(temporary, setting.Bytes, &error);
        if (!written) {
            DeleteFileA(temporary);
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

// The mutex's security: every account may wait on it and release it when it
// holds it. The one SID is Everyone (S-1-1-0).
struct TurnSecurity {
    TurnSecurity() {
        InitializeAcl(&Acl.Head, sizeof Acl, ACL_REVISION);
        AddAccessAllowedAce(&Acl.Head, ACL_REVISION, SYNCHRONIZE | MUTEX_MODIFY_STATE, &Everyone);
        InitializeSecurityDescriptor(&Descriptor, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&Descriptor, TRUE, &Acl.Head, FALSE);
        Attributes.nLength = sizeof Attributes;
        Attributes.lpSecurityDescriptor = &Descriptor;
        Attributes.bInheritHandle = FALSE;
    }
    TurnSecurity(const TurnSecurity&) = delete;
    TurnSecurity& operator=(const TurnSecurity&) = delete;

    SID Everyone = {SID_REVISION, 1, SECURITY_WORLD_SID_AUTHORITY, {SECURITY_WORLD_RID}};
    union {
        ACL Head;
        DWORD Room[32]; // the header and one ACE for a SID of one sub-authority
    } Acl;
    SECURITY_DESCRIPTOR Descriptor;
    SECURITY_ATTRIBUTES Attributes;
};

// The mutex, made by the first run; a later run, which its security does
// not grant every access that creating asks for, opens it for waiting. It
// may go between the two calls, when its last holder ends: then it is made
// again.
HANDLE OpenTurn(DWORD* error) {
    TurnSecurity security;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (HANDLE mutex = CreateMutexA(&security.Attributes, FALSE, TurnName)) return mutex;
        *error = GetLastError();
        if (*error != ERROR_ACCESS_DENIED) return nullptr;
        if (HANDLE mutex = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, TurnName))
            return mutex;
        *error = GetLastError();
    }
    return nullptr;
}

} // namespace

std::string SetupTurn::Take() {
    DWORD error = 0;
    Mutex_ = OpenTurn(&error);
    if (!Mutex_)
        return "Verrou des ex\xE9"
               "cutions de Setup indisponible, ex\xE9"
               "cution sans attente (" +
               ErrorText(error) + ")";
    const DWORD start = GetTickCount();
    DWORD waited = WaitForSingleObject(Mutex_, 0);
    const bool anotherRuns = waited == WAIT_TIMEOUT;
    if (anotherRuns) waited = WaitForSingleObject(Mutex_, WaitLimitMs);
    error = waited == WAIT_FAILED ? GetLastError() : 0;
    const DWORD seconds = (GetTickCount() - start) / 1000;
    switch (waited) {
    case WAIT_OBJECT_0:
        Owned_ = true;
        return anotherRuns ? "Attente de la fin d'une autre ex\xE9"
                             "cution de Setup : " +
                                 std::to_string(seconds) + " s"
                           : std::string();
    case WAIT_ABANDONED:
        // The former holder ended without letting go (killed, say); what it
        // left half done is cleared up as after any interrupted run.
        Owned_ = true;
        return "Une ex\xE9"
               "cution pr\xE9"
               "c\xE9"
               "dente de Setup s'est arr\xEAt\xE9"
               "e sans finir";
    case WAIT_TIMEOUT:
        throw StoppedBeforeChanges("Une autre ex\xE9"
                                   "cution de Setup n'a pas fini en " +
                                   std::to_string(WaitLimitMs / 60000) +
                                   " minutes : celle-ci s'arr\xEAte." + NothingChanged);
    default:
        return "Attente d'une autre ex\xE9"
               "cution de Setup impossible, ex\xE9"
               "cution sans attente (" +
               ErrorText(error) + ")";
    }
}

SetupTurn::~SetupTurn() {
    if (Owned_) ReleaseMutex(Mutex_);
    if (Mutex_) CloseHandle(Mutex_);
}
